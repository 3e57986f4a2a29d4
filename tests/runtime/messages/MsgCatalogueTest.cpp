#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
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

// The wide literals of a source file, each with its line: adjacent literals joined (as the
// compiler joins them), escapes decoded, UTF-8 read as UTF-16.
std::vector<std::pair<int, std::u16string>> WideLiterals(const std::string& source) {
  std::vector<std::pair<int, std::u16string>> out;
  int line = 1;
  bool joining = false;
  for (size_t i = 0; i < source.size(); ++i) {
    const char c = source[i];
    if (c == '\n') ++line;
    if (c == '/' && i + 1 < source.size() && source[i + 1] == '/') {
      while (i < source.size() && source[i] != '\n') ++i;
      --i;
      continue;
    }
    if (c == '"' && i > 0 && source[i - 1] != 'u' && source[i - 1] != '\'') {  // a narrow literal: skipped
      for (++i; i < source.size() && source[i] != '"'; ++i)
        if (source[i] == '\\') ++i;
      joining = false;
      continue;
    }
    if (c == 'u' && i + 1 < source.size() && source[i + 1] == '"' && (i == 0 || !std::isalnum(static_cast<unsigned char>(source[i - 1])))) {
      std::u16string text;
      for (i += 2; i < source.size() && source[i] != '"'; ++i) {
        unsigned char b = static_cast<unsigned char>(source[i]);
        if (b == '\\') {
          const char e = source[++i];
          text += e == 'n' ? u'\n' : e == 'r' ? u'\r' : e == 't' ? u'\t' : e == '0' ? u'\0' : static_cast<char16_t>(e);
        } else if (b < 0x80) {
          text += static_cast<char16_t>(b);
        } else {
          const int extra = b >= 0xF0 ? 3 : b >= 0xE0 ? 2 : 1;
          uint32_t code = b & (0x3F >> extra);
          for (int k = 0; k < extra; ++k) code = code << 6 | (static_cast<unsigned char>(source[++i]) & 0x3F);
          if (code >= 0x10000) {
            text += static_cast<char16_t>(0xD800 + ((code - 0x10000) >> 10));
            text += static_cast<char16_t>(0xDC00 + ((code - 0x10000) & 0x3FF));
          } else {
            text += static_cast<char16_t>(code);
          }
        }
      }
      if (joining && !out.empty())
        out.back().second += text;
      else
        out.emplace_back(line, text);
      joining = true;
      continue;
    }
    if (!std::isspace(static_cast<unsigned char>(c))) joining = false;
  }
  return out;
}

// Every message the runtime shows is written in Japanese where it is shown: each such text of
// its sources is a key of the table with an English text of its own, so that no text a player
// meets stays Japanese (or becomes "<ERROR STRING>") where the locale is not Japanese.
TEST_F(MsgCatalogueTest, EveryJapaneseTextOfTheRuntimeHasItsEnglishRow) {
  // Templates completed before the lookup ("?" stands for a letter the code puts in).
  const std::u16string templates[] = {u"エラー：\\?dbの「]」が見つかりません", u"エラー：\\v?の「]」が見つかりません"};
  int checked = 0;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(VZ_RUNTIME_DIR)) {
    const std::string path = entry.path().string();
    if (!entry.is_regular_file() || path.find("MsgCatalogueTable") != std::string::npos) continue;
    if (entry.path().extension() != ".cpp" && entry.path().extension() != ".h") continue;
    std::ifstream in(entry.path(), std::ios::binary);
    const std::string source((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    for (const auto& [line, text] : WideLiterals(source)) {
      if (std::all_of(text.begin(), text.end(), [](char16_t c) { return c < 0x80; })) continue;
      if (std::find(std::begin(templates), std::end(templates), text) != std::end(templates)) continue;
      SCOPED_TRACE(path + ":" + std::to_string(line) + ": " + Utf8(text));
      ++checked;
      Msg_DisplayLanguage = 1;
      const std::u16string english = Msg_TranslateWide(text);
      EXPECT_NE(english, u"<ERROR STRING>");
      // Symbols ("←", "×NoData", "■V%d") are their own English; a text in Japanese script has a
      // translation.
      const bool japanese = std::any_of(text.begin(), text.end(), [](char16_t c) {
        return (c >= 0x3040 && c <= 0x30FF) || (c >= 0x3400 && c <= 0x9FFF) || (c >= 0xFF66 && c <= 0xFF9F);
      });
      if (japanese) {
        EXPECT_NE(english, text);
      }
    }
  }
  EXPECT_GT(checked, 300);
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
