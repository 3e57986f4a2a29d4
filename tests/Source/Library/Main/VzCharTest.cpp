// Character-code formats: code-page tables against the committed vectors, conversion of every
// format to every other, the listed edge cases and the readers at a cut-off character.
#include "VzBase.h"
#include "VzChar.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

using namespace VuZor;

namespace {

typedef std::vector<uint8_t> Bytes;

Bytes B(std::initializer_list<int> v) {
  Bytes b;
  for (int x : v) b.push_back(static_cast<uint8_t>(x));
  return b;
}

// ---- Code-page tables ---------------------------------------------------------------------------

struct TableCase {
  int format;
  const char* file;
};

// Parameterised tests lose their environment in the test discovery, so the pages are a loop.
void CheckTable(const TableCase& c) {
  SCOPED_TRACE(c.file);
  const CODEPAGE_TABLE* t = Char_GetCodePageTable(c.format);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->Built, 1);
  std::ifstream file(std::string(VZ_TEST_DATA) + "/codepages/" + c.file);
  ASSERT_TRUE(file.good());
  std::string line;
  int checked = 0;
  while (std::getline(file, line)) {
    std::istringstream in(line);
    std::string kind, from, to;
    in >> kind >> from >> to;
    if (kind != "d") continue;
    unsigned code = std::stoul(from, nullptr, 16);
    // ISO 8859-15 keeps code page 1252's meanings of 0x80-0x9F.
    if (c.format == CHAR_CODE_FORMAT_ISO_8859_15 && code >= 0x80 && code <= 0x9F) continue;
    // Single bytes that the size rule of 936, 949 and 950 reads as lead bytes get no entry.
    if ((c.format == 936 || c.format == 949 || c.format == 950) && code >= 0x80 && code <= 0xFF) continue;
    if (to == "-") {
      EXPECT_EQ(t->Forward[code], 0) << std::hex << code;
      continue;
    }
    unsigned unit = std::stoul(to, nullptr, 16);
    EXPECT_EQ(t->Forward[code], unit) << std::hex << code;
    if (unit != 0) {
      EXPECT_GE(t->Reverse[unit], code) << std::hex << unit;
      EXPECT_EQ(t->Forward[t->Reverse[unit]], unit) << std::hex << unit;
    }
    ++checked;
  }
  EXPECT_GT(checked, 100);
}

TEST(CodePageTables, ForwardFromVectorsAndReverseKeepsHighestCode) {
  for (const TableCase& c : {TableCase{932, "cp932.txt"}, TableCase{936, "cp936.txt"}, TableCase{949, "cp949.txt"},
                             TableCase{950, "cp950.txt"}, TableCase{1252, "cp1252.txt"},
                             TableCase{32764, "cp28605.txt"}})
    CheckTable(c);
}

TEST(CodePageTables, SpecialEntries) {
  const CODEPAGE_TABLE* iso = Char_GetCodePageTable(CHAR_CODE_FORMAT_ISO_8859_15);
  EXPECT_EQ(iso->Forward[0xA4], 0x20AC);
  EXPECT_EQ(iso->Reverse[0x20AC], 0xA4);
  EXPECT_EQ(iso->Reverse[0x00A4], 0xA4);  // 1252's reverse entries stay
  EXPECT_EQ(iso->Forward[0x80], 0x20AC);  // and so do its 0x80-0x9F meanings
  const CODEPAGE_TABLE* sjis = Char_GetCodePageTable(CHAR_CODE_FORMAT_SHIFTJIS);
  EXPECT_EQ(sjis->Reverse[0x2252], 0x8790);  // NEC row 13 (0x8790) beats 0x81E0: highest code kept
  EXPECT_EQ(sjis->Forward[0x82], 0);         // a lone lead byte is no character
  // 0x80 is a single byte (U+20AC) on the platform but a lead byte by the size rule of 936: neither
  // the byte alone nor a "pair" that converts into two characters becomes an entry.
  const CODEPAGE_TABLE* gb = Char_GetCodePageTable(CHAR_CODE_FORMAT_GB2312);
  EXPECT_EQ(gb->Forward[0x80], 0);
  EXPECT_EQ(gb->Forward[0x8041], 0);
  EXPECT_EQ(gb->Forward[0x8000], 0);
  EXPECT_EQ(gb->Reverse[0x20AC], 0);
  EXPECT_EQ(gb->Forward[0xB0A1], 0x554A);
  EXPECT_EQ(Char_GetCodePageTable(CHAR_CODE_FORMAT_UTF8), nullptr);
}

// ---- Every format to every other ----------------------------------------------------------------

const int kFormats[] = {932, 936, 949, 950, 1252, 32764, 32765, 1200, 1201, 32766, 32767, 65001};

bool IsCodePageFormat(int f) { return f == 932 || f == 936 || f == 949 || f == 950 || f == 1252 || f == 32764; }
bool IsUnicodeFormat(int f) { return f == 1200 || f == 1201 || f == 32766 || f == 32767 || f == 65001; }

// The character's code in a format, 0 when the format cannot hold it.
uint32_t CodeIn(uint32_t c, int f) {
  if (IsUnicodeFormat(f)) return c;
  if (f == 32765) return c < 256 ? c : 0;
  return c > 0xFFFF ? 0 : Char_GetCodePageTable(f)->Reverse[c];
}

Bytes Encode(uint32_t code, int f) {
  Bytes b(8);
  b.resize(Char_PutCode(code, f, b.data(), b.size()));
  return b;
}

TEST(ConvertString, EveryFormatToEveryOther) {
  const uint32_t kText[] = {'A', 'b', '1', 0xE9, 0x20AC, 0x3042, 0x4E2D, 0x1F600};
  for (int src : kFormats) {
    for (int dst : kFormats) {
      Bytes input, expected;
      for (uint32_t c : kText) {
        uint32_t code = CodeIn(c, src);
        if (code == 0) continue;
        Bytes e = Encode(code, src);
        input.insert(input.end(), e.begin(), e.end());
        uint32_t out;
        if (src == dst) out = code;
        else if (src == 32765) out = code;  // ASCII source: the code unchanged
        else if (dst == 32765 && IsCodePageFormat(src) && src != 932) out = code < 256 ? code : 0;  // raw code
        else out = CodeIn(c, dst);
        if (out == 0) continue;
        Bytes o = Encode(out, dst);
        expected.insert(expected.end(), o.begin(), o.end());
      }
      int unit = Char_GetUnitSizeOf(src);
      input.insert(input.end(), unit, 0);
      int dunit = Char_GetUnitSizeOf(dst);
      expected.insert(expected.end(), dunit, 0);

      Bytes out(64, 0xCC);
      int n = Char_ConvertString(input.data(), -1, src, out.data(), out.size(), dst);
      out.resize(n > 0 ? n : 0);
      EXPECT_EQ(out, expected) << src << " -> " << dst;
      EXPECT_EQ(Char_ConvertString(input.data(), -1, src, nullptr, 0x7fffffff, dst), static_cast<int>(expected.size()))
          << "measure " << src << " -> " << dst;
    }
  }
}

// ---- Listed cases -------------------------------------------------------------------------------

TEST(ConvertString, RoomAndLimits) {
  char16_t out[4];
  EXPECT_EQ(Char_ConvertString("ab", -1, 65001, out, 6, 1200), 6);
  EXPECT_EQ(std::u16string(out), u"ab");
  EXPECT_EQ(Char_ConvertString("ab", -1, 65001, out, 4, 1200), 4);  // 'b' does not fit with the terminator
  EXPECT_EQ(std::u16string(out), u"a");
  EXPECT_EQ(Char_ConvertString("ab", -1, 65001, out, 1, 1200), 0);
  EXPECT_EQ(Char_ConvertString("ab", 0, 65001, out, 8, 1200), 2);  // unit limit 0: terminator only
  EXPECT_EQ(out[0], 0);
  EXPECT_EQ(Char_ConvertString("abc", 2, 65001, out, 8, 1200), 6);
  // Direct routines skip a character that does not fit and go on with a shorter one.
  char bytes[3];
  EXPECT_EQ(Char_ConvertString(u"\u3042b", -1, 1200, bytes, 3, 65001), 2);
  EXPECT_STREQ(bytes, "b");
  // General path (936) stops at the first character that does not fit.
  EXPECT_EQ(Char_ConvertString(u"\u4e2db", -1, 1200, bytes, 2, 936), 1);
  EXPECT_STREQ(bytes, "");
  // Same format: units are copied; a double-byte character may be cut.
  EXPECT_EQ(Char_ConvertString("a\x82\xa0", -1, 932, bytes, 3, 932), 3);
  EXPECT_EQ(Bytes(bytes, bytes + 3), B({'a', 0x82, 0}));
  char16_t wide[3];
  EXPECT_EQ(Char_ConvertString(u"abcd", -1, 1200, wide, 5, 1200), 4);  // odd size: never past the buffer
  EXPECT_EQ(std::u16string(wide), u"a");
  // Text longer than a vector: cut at the room, or whole with its terminator.
  char narrow[8];
  EXPECT_EQ(Char_ConvertString(u"abcdefghijklmnopqrstuvwxyz", -1, 1200, narrow, 8, 65001), 8);
  EXPECT_STREQ(narrow, "abcdefg");
  EXPECT_EQ(Char_ConvertString(u"abcdefgh", -1, 1200, narrow, 8, 65001), 8);  // one unit more than the room
  EXPECT_STREQ(narrow, "abcdefg");
  EXPECT_EQ(Char_ConvertString(u"ABCDEFG", -1, 1200, narrow, 8, 65001), 8);  // exactly the room
  EXPECT_STREQ(narrow, "ABCDEFG");
  char path[40];
  EXPECT_EQ(Char_ConvertString(u"FOLDER12\\FILE345.DAT/more/and/more", -1, 1200, path, 40, 32765), 35);
  EXPECT_STREQ(path, "FOLDER12\\FILE345.DAT/more/and/more");
}

TEST(ConvertString, ListedCharacters) {
  struct Case {
    Bytes in;
    int src, dst;
    Bytes out;
  } cases[] = {
      {B({0xF0, 0x9F, 0x98, 0x80, 0}), 65001, 1200, B({0x3D, 0xD8, 0x00, 0xDE, 0, 0})},
      {B({0xF0, 0x9F, 0x98, 0x80, 0}), 65001, 32767, B({0, 1, 0xF6, 0, 0, 0, 0, 0})},
      {B({0xF0, 0x9F, 0x98, 0x80, 'x', 0}), 65001, 932, B({'x', 0})},
      {B({0x42, 0x30, 0, 0}), 1200, 932, B({0x82, 0xA0, 0})},
      {B({0x82, 0xA0, 0}), 932, 65001, B({0xE3, 0x81, 0x82, 0})},
      {B({'A', 0}), 65001, 936, B({0x41, 0})},
      {B({0xA4, 0}), 32764, 1200, B({0xAC, 0x20, 0, 0})},
      {B({0xAC, 0x20, 0, 0}), 1200, 32764, B({0xA4, 0})},
      {B({0xB1, 'x', 0}), 932, 32765, B({'x', 0})},  // U+FF71 is above 255: left out
      {B({0x85, 0x40, 'x', 0}), 932, 1200, B({0, 0, 'x', 0, 0, 0})},  // unmapped Shift-JIS: code 0
      {B({0xFF, 0xFE, 'a', 0, 0, 0}), 1200, 65001, B({0xEF, 0xBB, 0xBF, 'a', 0})},  // no signature handling
      // One character above 0x7F late in a text longer than a vector.
      {B({'a', 0, 'b', 0, 'c', 0, 'd', 0, 'e', 0, 'f', 0, 'g', 0, 'h', 0, 'i', 0, 'j', 0, 0xE9, 0, 0, 0}), 1200, 65001,
       B({'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h', 'i', 'j', 0xC3, 0xA9, 0})},
      {B({'a', 0, 'b', 0, 'c', 0, 'd', 0, 'e', 0, 'f', 0, 'g', 0, 'h', 0, 'i', 0, 'j', 0, 0x41, 0x01, 0, 0}), 1200, 65001,
       B({'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h', 'i', 'j', 0xC5, 0x81, 0})},
      {B({'a', 0, 'b', 0, 'c', 0, 'd', 0, 'e', 0, 'f', 0, 'g', 0, 'h', 0, 'i', 0, 'j', 0, 0xE9, 0, 0, 0}), 1200, 32765,
       B({'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h', 'i', 'j', 0xE9, 0})},
  };
  for (const Case& c : cases) {
    Bytes out(32, 0xCC);
    int n = Char_ConvertString(c.in.data(), -1, c.src, out.data(), out.size(), c.dst);
    out.resize(n > 0 ? n : 0);
    EXPECT_EQ(out, c.out) << c.src << " -> " << c.dst;
  }
  EXPECT_EQ(Char_ConvertCode(0xB1, 932, 32765), 0xB1u);  // the raw code
  EXPECT_EQ(Char_ConvertCode(0x3042, 65001, 932), 0x82A0u);
  EXPECT_EQ(Char_ConvertCode(0x1F600, 65001, 932), 0u);
}

// A character cut by the terminator must not lead any reader past it; exact-size heap buffers let
// the address sanitizer see any overread.
TEST(ConvertString, CutCharactersEndTheText) {
  struct Case {
    Bytes text;
    int format;
  } cases[] = {
      {B({'a', 0, 0x00, 0xD8, 0, 0}), 1200},  // high surrogate, then the terminator
      {B({0, 'a', 0xD8, 0x00, 0, 0}), 1201},
      {B({'a', 0xE3, 0x81, 0}), 65001},    // three-byte lead, one trail, terminator
      {B({'a', 0xF0, 0}), 65001},
      {B({'a', 0x82, 0}), 932},            // lead byte, terminator
      {B({'a', 0xC4, 0}), 936},
  };
  for (Case& c : cases) {
    Bytes text = c.text;  // exact size
    std::vector<uint32_t> codes(8);
    EXPECT_EQ(Char_CountChars(text.data(), c.format), 1) << c.format;
    EXPECT_EQ(Char_DecodeToCodes(text.data(), c.format, codes.data()), 8) << c.format;
    EXPECT_EQ(codes[0], 'a');
    EXPECT_EQ(codes[1], 0u);
    EXPECT_EQ(Char_GetCharPointer(text.data(), c.format, 2), nullptr);
    int len = -1;
    const uint8_t* second = static_cast<const uint8_t*>(Char_GetCharPointer(text.data(), c.format, 1));
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(Char_ReadCode(second, c.format, &len), 0u);
    EXPECT_EQ(len, 0);
    for (int dst : kFormats) {
      Bytes out(16);
      int n = Char_ConvertString(text.data(), -1, c.format, out.data(), out.size(), dst);
      int unit = Char_GetUnitSizeOf(dst);
      if (c.format == dst) continue;  // same format copies units, which is fine
      EXPECT_EQ(n, 2 * unit) << c.format << " -> " << dst;  // 'a' and the terminator
    }
  }
}

TEST(CharRules, SizesReadsAndWrites) {
  EXPECT_EQ(Char_GetUnitSizeOf(932), 1);
  EXPECT_EQ(Char_GetUnitSizeOf(1201), 2);
  EXPECT_EQ(Char_GetUnitSizeOf(32766), 4);
  EXPECT_EQ(Char_GetUnitSizeOf(437), -1);
  struct Case {
    Bytes text;
    int format;
    int bytes;
    uint32_t code;
  } cases[] = {
      {B({0x82, 0xA0, 0}), 932, 2, 0x82A0},       {B({0xA0, 0}), 932, 1, 0xA0},
      {B({0x80, 0x41, 0}), 936, 2, 0x8041},       {B({0xFD, 0xBF, 0xBF, 0xBF, 0xBF, 0xBF, 0}), 65001, 6, 0x7FFFFFFF},
      {B({0xC1, 0x81, 0}), 65001, 2, 0x41},       {B({0x80, 0}), 65001, -1, 0},
      {B({0xFE, 0}), 65001, -1, 0},               {B({0x00, 0xDC, 0, 0}), 1200, 2, 0xDC00},
      {B({0x3D, 0xD8, 0x41, 0x00, 0, 0}), 1200, 4, 0x10000 + (0x3D << 10) + 0x41},  // partner not checked
      {B({0, 0, 0xF6, 0x01, 0, 0, 0, 0}), 32767, 4, 0xF601},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Char_GetCharBytesAt(c.text.data(), c.format), c.bytes) << c.format;
    int len = -1;
    EXPECT_EQ(Char_ReadCode(c.text.data(), c.format, &len), c.code) << c.format;
    EXPECT_EQ(len, c.bytes < 0 ? 0 : c.bytes) << c.format;
  }
  int counter = 5, len = 0;
  EXPECT_EQ(Char_ReadCodeCounted(u"\U0001F600", 1200, &len, &counter), 0x1F600u);
  EXPECT_EQ(counter, 7);
  EXPECT_EQ(Char_ReadCode("", 932, &len), 0u);
  EXPECT_EQ(len, 1);  // the terminator's size

  uint8_t buffer[8];
  EXPECT_EQ(Char_PutCode(0x7FFFFFFF, 65001, buffer, 8), 6);
  EXPECT_EQ(Char_PutCode(0x80000000, 65001, buffer, 8), 0);
  EXPECT_EQ(Char_PutCode(0x110000, 1200, buffer, 8), 0);
  EXPECT_EQ(Char_PutCode(0x1F600, 1201, buffer, 3), 0);  // no room
  EXPECT_EQ(Char_PutCode(0x1F600, 1201, nullptr, 4), 4);  // measures
  EXPECT_EQ(Char_PutCode(0x1F600, 1201, buffer, 4), 4);
  EXPECT_EQ(Bytes(buffer, buffer + 4), B({0xD8, 0x3D, 0xDE, 0x00}));
  EXPECT_EQ(Char_PutCode(0x1234, 1252, buffer, 1), 1);
  EXPECT_EQ(buffer[0], 0x34);
  EXPECT_EQ(Char_WriteCode(0x82A0, 932, buffer, 2), 2);
  EXPECT_EQ(Char_PutCodeUnbounded(0x82A0, 932, nullptr), 2);
  EXPECT_EQ(Char_PutCode('a', 437, buffer, 8), 0);
}

TEST(CharRules, UnknownFormats) {
  EXPECT_EQ(Char_ConvertString("a", -1, 437, nullptr, 100, 437), -1);
  EXPECT_EQ(Char_ConvertString("a", -1, 437, nullptr, 100, 65001), 0);
  EXPECT_EQ(Char_ConvertString("a", -1, 65001, nullptr, 100, 437), 0);
  EXPECT_EQ(Char_ConvertCode('a', 437, 65001), 0u);
  EXPECT_EQ(Char_GetCharBytesAt("a", 437), -1);
}

TEST(CharRules, CharacterPointersAndCounts) {
  const char* text = "a\x82\xa0" "b";
  EXPECT_EQ(Char_CountChars(text, 932), 3);
  EXPECT_EQ(Char_GetCharPointer(text, 932, 2), text + 3);
  EXPECT_EQ(Char_GetCharPointer(text, 932, 3), text + 4);  // the terminator is reachable
  EXPECT_EQ(Char_GetCharPointer(text, 932, 4), nullptr);
  EXPECT_EQ(Char_CountChars("a\x80z", 65001), 1);  // invalid lead byte ends the count
  EXPECT_EQ(Char_GetCharPointer("\x80z", 65001, 1), nullptr);  // an invalid character comes first
  EXPECT_EQ(Char_DecodeToCodes(u"a\U0001F600", 1200, nullptr), 12);
}

TEST(CharRules, CurrentFolderInTheWideFormat) {
  std::string saved = std::filesystem::current_path().string();
  Base_ResetFormats();
  Base_SetCharFormat(65001);
  Base_SetWideCharFormat(1201);  // the folder comes and goes in the wide format, whatever it is
  char16_t path[16];
  Char_ConvertString("/tmp", -1, 65001, path, sizeof(path), 1201);
  EXPECT_EQ(Char_SetCurrentDirectoryWide(path), 0);
  EXPECT_EQ(std::filesystem::current_path().string(), std::filesystem::canonical("/tmp").string());
  char16_t got[512];
  EXPECT_EQ(Char_GetCurrentDirectoryWide(got, sizeof(got)), got);
  char back[1024];
  Char_ConvertString(got, -1, 1201, back, sizeof(back), 65001);
  EXPECT_EQ(std::string(back), std::filesystem::current_path().string());
  Char_ConvertString("/no/such/folder", -1, 65001, path, sizeof(path), 1201);
  EXPECT_EQ(Char_SetCurrentDirectoryWide(path), -1);
  std::filesystem::current_path(saved);
  Base_ResetFormats();
}

// ---- Default formats ----------------------------------------------------------------------------

TEST(DefaultFormats, FromTheOemCodePageOnce) {
  const char* saved = getenv("LANG");
  std::string savedValue = saved ? saved : "";
  unsetenv("LC_ALL");
  unsetenv("LC_CTYPE");
  struct Case {
    const char* lang;
    int format, index;
  } cases[] = {{"ru_RU.UTF-8", 932, 1}, {"zh_TW.UTF-8", 950, 3}, {"ko_KR", 949, 2},
               {"zh_CN", 936, 4},       {"en_GB", 1252, 5},     {"de_DE@euro", 32764, 6}};
  for (const Case& c : cases) {
    Base_ResetFormats();
    setenv("LANG", c.lang, 1);
    Char_SetDefaultFormats();
    EXPECT_EQ(Base_GetCharFormat(), c.format) << c.lang;
    EXPECT_EQ(Base_GetCharSet(), c.index) << c.lang;
    EXPECT_EQ(Base_GetWideCharFormat(), 1200);
  }
  Base_ResetFormats();
  Base_SetCharFormat(65001);  // what the runtime stores before the library starts
  setenv("LANG", "ja_JP", 1);
  Char_SetDefaultFormats();
  EXPECT_EQ(Base_GetCharFormat(), 65001);
  EXPECT_EQ(Base_GetCharSet(), 7);
  Base_ResetFormats();
  EXPECT_EQ(Char_GetCurrentWideFormat(), 1200);  // lazily applied
  EXPECT_EQ(Char_GetCurrentCharFormat(), 932);
  if (saved) setenv("LANG", savedValue.c_str(), 1);
  else unsetenv("LANG");
  Base_ResetFormats();
}

}  // namespace
