// Format-aware string functions: the listed edge cases in single-byte, double-byte and UTF-16 text.
#include "VzChar.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>

using namespace VuZor;

namespace {

TEST(CharString, BoundedCopiesAndConcatenation) {
  char16_t wide[8];
  memset(wide, 0x55, sizeof(wide));
  Char_StrCpyS(1200, wide, 6, u"abcdef");
  EXPECT_EQ(std::u16string(wide), u"ab");
  Char_StrCpyS(1200, wide, 1, u"x");  // below one unit: untouched
  EXPECT_EQ(std::u16string(wide), u"ab");

  char narrow[8] = "abcdef";
  Char_StrCatS(932, narrow, 7, "x");  // already size - 1 bytes long: unchanged
  EXPECT_STREQ(narrow, "abcdef");
  char small[6] = "ab";
  Char_StrCatS(932, small, 6, "cdef");
  EXPECT_STREQ(small, "abcde");
  char unterminated[4] = {'a', 'b', 'c', 'd'};
  Char_StrCatS(932, unterminated, 4, "x");  // no terminator within the buffer: left alone
  EXPECT_EQ(std::string(unterminated, 4), "abcd");

  char n[6] = "zzzzz";
  Char_StrNCpy(932, n, "ab", 3);
  EXPECT_EQ(std::string(n, 5), std::string("ab\0zz", 5));
  memcpy(n, "zzzzz", 6);
  Char_StrNCpy(932, n, "abcd", 3);
  EXPECT_EQ(std::string(n, 5), "abczz");  // no terminator after n units
  memcpy(n, "zzzzz", 6);
  Char_StrNCpyS(932, n, 2, "abcd", 5);  // n limited to the size
  EXPECT_EQ(std::string(n, 5), "abzzz");
  Char_StrNCpy(932, n, "q", 0);
  EXPECT_EQ(n[0], 'a');

  char16_t cat[10] = u"ab";
  Char_StrCat(1200, cat, u"cd");
  EXPECT_EQ(std::u16string(cat), u"abcd");
  Char_StrCpy(1201, cat, u"\u3000x");  // units copied as they are in any byte order
  EXPECT_EQ(std::u16string(cat), u"\u3000x");
}

TEST(CharString, LengthsComparisonsAndSearches) {
  EXPECT_EQ(Char_StrLen(932, "a\x82\xa0"), 3);  // code units
  EXPECT_EQ(Char_StrLen(1200, u"a\U0001F600"), 3);
  EXPECT_EQ(Char_StrLen(437, "abc"), 0);
  EXPECT_EQ(Char_StrCmp(932, "a\x82", "a\x41"), 1);  // unsigned units
  EXPECT_EQ(Char_StrCmp(1200, u"\u0100", u"\u00ff"), 1);
  EXPECT_EQ(Char_StrCmp(1201, "\x01\x00\0", "\x00\xff\0"), 1);  // big-endian units
  EXPECT_EQ(Char_StrCmp(437, "a", "b"), 0);
  EXPECT_EQ(Char_StrNCmp(932, "abcx", "abcy", 3), 0);
  EXPECT_EQ(Char_StrNCmp(932, "ab", "abc", 3), -1);
  EXPECT_EQ(Char_StrCmpAscii(1200, u"abc", "abc"), 0);
  EXPECT_EQ(Char_StrCmpAscii(1200, u"ab", "abc"), -1);

  struct ICase {
    int format;
    const void* a;
    const void* b;
    int result;
  } icases[] = {
      {932, "ABC", "abc", 0},  {932, "a", "B", -1},      {932, "b", "A", 1},
      {932, "\x82\xa0", "a", 1},  // the character of fewer bytes orders first
      {1200, u"Zeta", u"zETA", 0}, {1200, u"\u00e9", u"\u00c9", 1},  // only a-z fold
      {65001, "\xc1\x81", "a", 0},  // overlong 'A': each string steps by its own character
  };
  for (const ICase& c : icases) EXPECT_EQ(Char_StrICmp(c.format, c.a, c.b), c.result) << c.format;

  const char* sjis = "\x82\x41" "A";
  EXPECT_EQ(Char_StrChr(932, sjis, 'A'), sjis + 2);  // not inside the double-byte character
  EXPECT_EQ(Char_StrChr(932, sjis, 0x8241), sjis);
  EXPECT_EQ(Char_StrChr(932, sjis, 0), nullptr);
  EXPECT_EQ(Char_StrChr(932, sjis, 'z'), nullptr);
  const char16_t* w = u"a\U0001F600b";
  EXPECT_EQ(Char_StrChr(1200, w, 0x1F600), w + 1);

  const char* hay = "abcabd";
  EXPECT_EQ(Char_StrStr(932, hay, "abd"), hay + 3);
  EXPECT_EQ(Char_StrStr(932, hay, ""), hay);
  EXPECT_EQ(Char_StrStr(932, "", "a"), nullptr);
  EXPECT_EQ(Char_StrStr(932, hay, "abx"), nullptr);
  EXPECT_EQ(Char_StrStr(932, sjis, "A"), sjis + 1);  // unit-wise: may match on a trail byte
}

TEST(CharString, CaseChanges) {
  char text[] = "aB\x82\x61z";
  Char_StrUpr(932, text);
  EXPECT_STREQ(text, "AB\x82\x61Z");  // the trail byte 0x61 stays
  Char_StrLwr(932, text);
  EXPECT_STREQ(text, "ab\x82\x61z");
  char16_t wide[] = u"mIx\u00e9";
  EXPECT_EQ(Char_StrUpr(1201, wide), wide);
  EXPECT_EQ(std::u16string(wide), u"mIx\u00e9");  // read big-endian these are no ASCII letters
  char16_t le[] = u"mIx\u00e9";
  Char_StrUpr(1200, le);
  EXPECT_EQ(std::u16string(le), u"MIX\u00e9");
  // The letters' edges in a text longer than a vector; a lone high surrogate keeps the unit after it.
  char16_t edges[] = u"`az{@AZ[/path/to/file.dat";
  Char_StrUpr(1200, edges);
  EXPECT_EQ(std::u16string(edges), u"`AZ{@AZ[/PATH/TO/FILE.DAT");
  Char_StrLwr(1200, edges);
  EXPECT_EQ(std::u16string(edges), u"`az{@az[/path/to/file.dat");
  char16_t lone[] = u"ab\xD800" u"cd/efghijklmnop";
  Char_StrUpr(1200, lone);
  EXPECT_EQ(std::u16string(lone), u"AB\xD800" u"cD/EFGHIJKLMNOP");
}

TEST(CharString, NumberParsing) {
  struct Case {
    const char* text;
    int value;
  } cases[] = {
      {" -42x", -42},         {"\t\n+17", 17},        {"99999999999", INT_MAX}, {"-99999999999", INT_MIN},
      {"2147483647", INT_MAX}, {"-2147483648", INT_MIN}, {"2147483646", 2147483646},
      {"+", 0},               {"abc", 0},             {"- 5", 0},
      {"0000000000000000000000000000042", 42},  // leading zeros do not saturate
  };
  for (const Case& c : cases) EXPECT_EQ(Char_AtoI(932, c.text), c.value) << c.text;
  EXPECT_EQ(Char_AtoI(932, nullptr), 0);
  EXPECT_EQ(Char_AtoI(1200, u" 123"), 123);
  std::string longText(6000, '1');  // beyond the stack work area
  EXPECT_EQ(Char_AtoI(932, longText.c_str()), INT_MAX);

  EXPECT_EQ(Char_AtoI64(932, "-1099511627776"), -1099511627776LL);
  EXPECT_EQ(Char_AtoI64(932, "18446744073709551617"), 1);  // wraps
  EXPECT_EQ(Char_AtoI64(932, std::string(300, '7').c_str()), -1);
  EXPECT_EQ(Char_AtoI64(932, std::string(255, '0').c_str()), 0);
}

TEST(CharString, IntegerText) {
  struct Case {
    int value, radix;
    const char* text;
  } cases[] = {{INT_MIN, 10, "-2147483648"}, {255, 16, "ff"}, {0, 10, "0"}, {-5, 2, "-101"}, {35, 36, "z"},
               {7, 1, ""}, {7, 37, ""}};
  for (const Case& c : cases) {
    char out[40];
    memset(out, 'x', sizeof(out));
    EXPECT_EQ(Char_ItoA(932, c.value, out, c.radix), out);
    EXPECT_STREQ(out, c.text) << c.value << " radix " << c.radix;
  }
  char16_t wide[40];
  Char_ItoA(1200, -123, wide, 10);
  EXPECT_EQ(std::u16string(wide), u"-123");
  char32_t big[8];
  Char_ItoA(32767, 42, big, 10);
  EXPECT_EQ(big[0], char32_t(0x34000000));
  EXPECT_EQ(big[2], char32_t(0));
}

}  // namespace
