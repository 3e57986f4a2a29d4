#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "MsgCatalogue.h"
#include "MsgCatalogueTable.h"

namespace {

class MsgCatalogueTest : public ::testing::Test {
 protected:
  void SetUp() override { Msg_DisplayLanguage = 1; }
  void TearDown() override { Msg_DisplayLanguage = 1; }
};

const MsgRow& Row(int n) { return kMsgRows[n - 1]; }

std::u16string EnglishOf(int n) {
  return Row(n).english != nullptr ? Row(n).english : Row(n).key;
}

std::string Utf8(std::u16string_view text) {
  std::string out;
  for (char16_t c : text) {
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out += static_cast<char>(0xE0 | (c >> 12));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

// The conversions of a format, each as its length modifier and conversion
// letter (flags, width and precision may differ between languages). "%%" is no
// conversion; a '%' that starts none is kept as "?" plus the next character, so that a
// stray '%' in an English text cannot pass unnoticed.
std::vector<std::u16string> Conversions(std::u16string_view f) {
  std::vector<std::u16string> out;
  const std::u16string_view letters = u"diouxXeEfFgGaAcCsSpn";
  const std::u16string_view lengths[] = {u"I64", u"I32", u"ll", u"hh", u"l", u"h", u"L", u"z", u"j", u"t", u"w"};
  for (size_t i = 0; i < f.size(); ++i) {
    if (f[i] != u'%') continue;
    size_t j = i + 1;
    if (j < f.size() && f[j] == u'%') {
      i = j;
      continue;
    }
    while (j < f.size() && std::u16string_view(u"-+ #0").find(f[j]) != std::u16string_view::npos) ++j;
    while (j < f.size() && ((f[j] >= u'0' && f[j] <= u'9') || f[j] == u'*')) ++j;
    if (j < f.size() && f[j] == u'.') {
      ++j;
      while (j < f.size() && ((f[j] >= u'0' && f[j] <= u'9') || f[j] == u'*')) ++j;
    }
    std::u16string length;
    for (auto l : lengths) {
      if (f.substr(j, l.size()) == l) {
        length = l;
        j += l.size();
        break;
      }
    }
    if (j < f.size() && letters.find(f[j]) != std::u16string_view::npos) {
      out.push_back(length + f[j]);
      i = j;
    } else {
      out.push_back(u"?" + std::u16string(f.substr(i + 1, 1)));
    }
  }
  return out;
}

TEST(MsgConversionsTest, ReadsPrintfSpecifications) {
  using V = std::vector<std::u16string>;
  EXPECT_EQ(Conversions(u"■V%d-%.2i:%5d(%s)"), (V{u"d", u"i", u"d", u"s"}));
  EXPECT_EQ(Conversions(u"=%I64d.%I64dms"), (V{u"I64d", u"I64d"}));
  EXPECT_EQ(Conversions(u"%.2f %2dms 100%% [%]"), (V{u"f", u"d", u"?]"}));
}

// Every English text carries its key's conversions in order (or a leading part of them),
// since the caller passes the key's arguments; and the caption tags survive.
TEST_F(MsgCatalogueTest, EveryEnglishTextKeepsItsKeysConversionsAndTags) {
  for (int n = 1; n <= kMsgRowCount; ++n) {
    SCOPED_TRACE("row " + std::to_string(n));
    ASSERT_NE(Row(n).key, nullptr);
    std::u16string english = EnglishOf(n);
    EXPECT_FALSE(english.empty());
    auto key = Conversions(Row(n).key);
    auto eng = Conversions(english);
    ASSERT_LE(eng.size(), key.size());
    EXPECT_TRUE(std::equal(eng.begin(), eng.end(), key.begin()));
    for (std::u16string_view tag : {u"<TITLE>", u"<TITLE_PLUS>", u"<SOFT>", u"<GUAGE>"}) {
      if (std::u16string_view(Row(n).key).find(tag) != std::u16string_view::npos) {
        EXPECT_NE(english.find(tag), std::u16string::npos);
      }
    }
  }
}

// Both maps over the whole table: Japanese gives every key back, English every row's own
// text (the arrows excepted), so no key collides with another or went missing.
TEST_F(MsgCatalogueTest, EveryRowAnswersInBothLanguages) {
  for (int n = 1; n <= kMsgRowCount; ++n) {
    SCOPED_TRACE("row " + std::to_string(n));
    bool arrow = n >= 131 && n <= 134;
    Msg_DisplayLanguage = 0;
    EXPECT_EQ(std::u16string(Msg_TranslateWide(Row(n).key)), Row(n).key);
    EXPECT_EQ(std::string(Msg_Translate(Row(n).key)), Utf8(Row(n).key));
    Msg_DisplayLanguage = 1;
    std::u16string expected = arrow ? Row(n).key : EnglishOf(n);
    EXPECT_EQ(std::u16string(Msg_TranslateWide(Row(n).key)), expected);
    EXPECT_EQ(std::string(Msg_Translate(Row(n).key)), Utf8(expected));
  }
}

TEST_F(MsgCatalogueTest, EnglishTextsThatOtherCodeDependsOn) {
  struct Case {
    const char16_t* key;
    const char* english;
  } cases[] = {
      {u"エラー", "Error"},
      {u"左Shift", "Left Shift"},
      {u"←", "←"},
      {u"↑", "↑"},
      {u"→", "→"},
      {u"↓", "↓"},
      {u"右Alt", "Right Alt"},
      {u"<TITLE><TITLE_PLUS>　 <SOFT>　 F4:画面変更 / F8:情報変更",
       "<TITLE><TITLE_PLUS>   <SOFT>   F4:Change Display / F8:Change Info"},
      {u"□ ", "|"},
      {u"■ ", "/"},
      {u"Meiryo", "MS Gothic"},
      {u"ＭＳ ゴシック", "MS UI Gothic"},
      {u"処理地点:【", "Process mark:["},
      {u"マップEv %d ", "MapEv %d "},
      {u"コモンEv %d ", "CommonEv %d "},
      {u"行 %d 】", "Live %d] "},
      {u"ｺﾓﾝ%d/", "Common%d/"},
      {u"%d行]", "%dline]"},
      {u"なし", "No"},
      {u"# PictureWatch=> %d <%s>", "# PictureWatch=> %d <%s>"},
      {u"Delete", "Delete"},
      {u";", ";"},
      {u"比較シード保存 %d", "比較シード保存 %d"},
      {u"%sの書き込み成功\n", "%sの書き込み成功\n"},
      {u"■ファイル %s (分割 %d,%d)が見つかりません\n", "File Read Error"},
      {u"BasicData\\MapTree.datのファイルが破損しています/Start",
       "The file BasicData\\MapTree.dat is damaged/Start"},
      {u"コモンイベントファイル \"%s\"が破損しています。\r\nコモンイベント %d 番まで復旧できました。\r\n\r\n"
       u"破損ファイルは\"%s.bak\"にファイル名変更されました。\r\n\r\n手動で再起動して下さい。",
       "Exception : \"%s\" is broken.\r\nIt restored the common event to %dth."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.english);
    EXPECT_STREQ(Msg_Translate(c.key), c.english);
  }
}

TEST_F(MsgCatalogueTest, OptionsFileTemplateDiffersOnlyInItsComment) {
  const char16_t* key = Row(433).key;
  Msg_DisplayLanguage = 0;
  std::string japanese = Msg_Translate(key);
  Msg_DisplayLanguage = 1;
  std::string english = Msg_Translate(key);
  for (const std::string* text : {&japanese, &english}) {
    EXPECT_EQ(text->rfind("[DEFAULT]\r\nStart=%d\n", 0), 0u);
    EXPECT_EQ(text->back(), '\n');
    EXPECT_EQ(text->find('\r', 10), std::string::npos);
  }
  EXPECT_NE(english.find("SEandBGM=%d  # 0:No Sound 1:Only SE 2:Only BGM 3:SE+BGM ON\nFrameSkip=%d\n"),
            std::string::npos);
  auto withoutComment = [](std::string s) {
    size_t from = s.find("  # ");
    return s.erase(from, s.find('\n', from) - from);
  };
  EXPECT_EQ(withoutComment(japanese), withoutComment(english));
}

TEST_F(MsgCatalogueTest, UnknownKeyOrLanguageYieldsErrorString) {
  for (int language : {0, 1}) {
    Msg_DisplayLanguage = language;
    EXPECT_STREQ(Msg_Translate(u"エラー "), "<ERROR STRING>");
    EXPECT_STREQ(Msg_Translate(u"ｴﾗｰ"), "<ERROR STRING>");
    EXPECT_EQ(std::u16string(Msg_TranslateWide(u"エラー ")), u"<ERROR STRING>");
  }
  for (int language : {2, -1}) {
    Msg_DisplayLanguage = language;
    EXPECT_STREQ(Msg_Translate(u"エラー"), "<ERROR STRING>");
    EXPECT_EQ(std::u16string(Msg_TranslateWide(u"エラー")), u"<ERROR STRING>");
  }
}

// A result lives through 29 further successful calls and its slot is reused by the 30th;
// failed lookups do not move the ring.
TEST_F(MsgCatalogueTest, RingKeepsThirtyResults) {
  const char* first = Msg_Translate(u"エラー");
  EXPECT_STREQ(first, "Error");
  EXPECT_STREQ(Msg_Translate(u"no such key"), "<ERROR STRING>");
  std::vector<const char*> results;
  for (int i = 0; i < 29; ++i) results.push_back(Msg_Translate(i % 2 ? u"デバッグ" : u"確認"));
  EXPECT_STREQ(first, "Error");
  for (int i = 0; i < 29; ++i) EXPECT_STREQ(results[i], i % 2 ? "Debug" : "Confirm");
  const char* thirtieth = Msg_Translate(u"なし");
  EXPECT_EQ(thirtieth, first);
  EXPECT_STREQ(first, "No");
}

// A language change shows at the next call of each operation; texts already handed out stay
// as they were (the maps of both languages are kept, so nothing is freed by the change).
TEST_F(MsgCatalogueTest, LanguageChangeTakesEffectAtNextCall) {
  const char16_t* wideEnglish = Msg_TranslateWide(u"エラー");
  const char* english = Msg_Translate(u"エラー");
  Msg_DisplayLanguage = 0;
  EXPECT_STREQ(Msg_Translate(u"エラー"), "エラー");
  EXPECT_EQ(std::u16string(Msg_TranslateWide(u"エラー")), u"エラー");
  EXPECT_EQ(std::u16string(wideEnglish), u"Error");
  EXPECT_STREQ(english, "Error");
  Msg_DisplayLanguage = 1;
  EXPECT_STREQ(Msg_Translate(u"エラー"), "Error");
  EXPECT_EQ(std::u16string(Msg_TranslateWide(u"←")), u"←");
}

TEST(MsgLocaleTest, JapaneseOnlyWhenTheLocaleNamesIt) {
  struct Case {
    const char* name;
    bool japanese;
  } cases[] = {
      {"ja_JP.UTF-8", true}, {"ja", true},        {"ja_JP.eucJP", true}, {"JA_jp", true},
      {"Japanese_Japan.932", true}, {"ja@x", true}, {"en_US.UTF-8", false}, {"C", false},
      {"POSIX", false},      {"jam_XX", false},   {"", false},           {nullptr, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name ? c.name : "(null)");
    EXPECT_EQ(Msg_LocaleNamesJapanese(c.name), c.japanese);
  }
}

TEST(MsgLocaleTest, FirstSetVariableDecides) {
  setenv("LANG", "ja_JP.UTF-8", 1);
  setenv("LC_MESSAGES", "", 1);
  setenv("LC_ALL", "en_GB.UTF-8", 1);
  EXPECT_EQ(Msg_LocaleDisplayLanguage(), 1);
  setenv("LC_ALL", "", 1);
  EXPECT_EQ(Msg_LocaleDisplayLanguage(), 0);
  setenv("LC_MESSAGES", "C", 1);
  EXPECT_EQ(Msg_LocaleDisplayLanguage(), 1);
  unsetenv("LC_ALL");
  unsetenv("LC_MESSAGES");
  unsetenv("LANG");
  EXPECT_EQ(Msg_LocaleDisplayLanguage(), 1);
}

}  // namespace
