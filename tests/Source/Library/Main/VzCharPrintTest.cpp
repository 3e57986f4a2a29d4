// Print engine: the house number style and its differences from C printf as tables of
// format / value / expected text; buffers, string and character arguments across formats.
// Scan engine: every conversion, bounded string targets and the stop rules.
#include "VzChar.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdarg>
#include <cstring>
#include <limits>
#include <string>

using namespace VuZor;

namespace {

// UTF-8 output, narrow caller: s/c in UTF-8, S/C in UTF-16LE.
std::string P(const char* format, ...) {
  char buffer[4096];
  // The filler makes a missing or misplaced terminator visible: strlen then no longer agrees with
  // the returned count.
  memset(buffer, 'X', sizeof(buffer));
  va_list args;
  va_start(args, format);
  // The numbers are the format of the output and format string, then a switch (0: s and c take the
  // narrow format, 1: the wide one), then the narrow and the wide format.
  int n = Char_VFormat(65001, 0, 65001, 1200, buffer, sizeof(buffer), format, args);
  va_end(args);
  // The return value counts code units without the terminator, so a three-byte UTF-8 character
  // adds 3.
  EXPECT_EQ(n, static_cast<int>(strlen(buffer))) << format;
  return buffer;
}

TEST(Print, Integers) {
  // The value goes through the varargs as an int, so the size modifiers work on that: %hd keeps
  // the low 16 bits of 65535 and prints -1. Unlike C, %.0d of 0 prints "0", and the 0 flag also
  // pads characters.
  struct Case {
    const char* format;
    int value;
    const char* expected;
  } cases[] = {
      {"%5d", 42, "   42"},     {"%-5d|", 42, "42   |"},    {"%05d", -42, "-0042"},   {"%.3d", 7, "007"},
      {"%.0d", 0, "0"},         {"%d", 0, "0"},            {"%#x", 255, "0xff"},     {"%#X", 255, "0XFF"},
      {"%#o", 8, "010"},        {"%+d", 5, "+5"},          {"% d", 5, " 5"},         {"% +d", 5, "+5"},
      {"%+u", 5, "5"},          {"%#d", 5, "5"},           {"%u", -1, "4294967295"}, {"%x", -1, "ffffffff"},
      {"%hd", 65535, "-1"},     {"%hu", -1, "65535"},      {"%-+5d|", 3, "+3   |"},  {"%+05d", 3, "+0003"},
      {"%5.3d", 7, "  007"},    {"%05.3d", 7, "  007"},    {"%-05d|", 7, "7    |"},  {"%i", -2147483647 - 1, "-2147483648"},
      {"%ld", 12, "12"},        {"%wd", 12, "12"},         {"%I32d", 12, "12"},      {"%Id", 12, "12"},
      {"%c", 'A', "A"},         {"%3c", 'A', "  A"},       {"%-3c|", 'A', "A  |"},   {"%03c", 'A', "00A"},
      {"%.5c", 'A', "A"},
  };
  for (const Case& c : cases) EXPECT_EQ(P(c.format, c.value), c.expected) << c.format;
  EXPECT_EQ(P("%lld", 1LL << 40), "1099511627776");
  EXPECT_EQ(P("%I64d", -5LL), "-5");
  EXPECT_EQ(P("%I64x", 0x123456789abLL), "123456789ab");
  EXPECT_EQ(P("%llu", std::numeric_limits<unsigned long long>::max()), "18446744073709551615");
  // A star takes its number from the arguments before the value: width 4 for 1, then width 3,
  // left-aligned, for 2.
  EXPECT_EQ(P("%*d|%-*d|", 4, 1, 3, 2), "   1|2  |");
  EXPECT_EQ(P("%.*d", 4, 3), "0003");
  // Pointers print as 16 upper-case hex digits without a 0x prefix.
  EXPECT_EQ(P("%p", reinterpret_cast<void*>(0xABCDEF)), "0000000000ABCDEF");
}

TEST(Print, HouseFloatStyle) {
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    const char* format;
    double value;
    const char* expected;
  } cases[] = {
      // three-digit exponents
      {"%e", 1.5, "1.500000e+000"},   {"%E", 12345.678, "1.234568E+004"}, {"%e", 0.0, "0.000000e+000"},
      {"%e", -1e-300, "-1.000000e-300"}, {"%.2e", 9.999, "1.00e+001"},      {"%#.0e", 2.0, "2.e+000"},
      // an exact half is not rounded up
      {"%.0e", 1.5, "1e+000"},        {"%.0e", 2.5, "2e+000"},           {"%.0f", 0.5, "0"},
      {"%.0f", 0.6, "1"},             {"%.1f", 0.25, "0.2"},             {"%.2f", 2.675, "2.67"},
      {"%f", 1.5, "1.500000"},        {"%f", 1e20, "100000000000000000000.000000"}, {"%#.0f", 3.0, "3."},
      {"%f", -0.0, "0.000000"},       {"%8.2f|", 3.14159, "    3.14|"},  {"%-8.2f|", -3.14159, "-3.14   |"},
      {"%08.2f", -3.14159, "-0003.14"}, {"%+.1f", 2.0, "+2.0"},           {"% .1f", 2.0, " 2.0"},
      {"%g", 100000, "100000"},       {"%g", 1000000, "1e+006"},         {"%g", 0.0001, "0.0001"},
      {"%g", 0.00001, "1e-005"},      {"%g", 0.0, "0"},                  {"%#g", 1.0, "1.00000"},
      {"%g", 123.456, "123.456"},     {"%G", 1e-10, "1E-010"},           {"%.3g", 3.14159, "3.14"},
      {"%g", 1.5, "1.5"},             {"%.0g", 25.0, "2e+001"},          {"%#g", 1e10, "1.00000e+010"},
      {"%a", 1.0, "0x1.000000p+0"},   {"%A", 3.0, "0x1.800000P+1"},      {"%.1a", 1.0, "0x1.0p+0"},
      {"%a", 0.0, "0x0.000000p+0"},   {"%a", 0.5, "0x1.000000p-1"},      {"%.0a", 1.0, "0x1p+0"},
      // the special values
      {"%f", inf, "1.#INF00"},        {"%.2f", inf, "1.#J"},             {"%e", nan, "1.#QNAN0e+000"},
      {"%f", -inf, "-1.#INF00"},      {"%g", inf, "1.#INF"},             {"%g", nan, "1.#QNAN"},
      {"%.0f", inf, "10"},             {"%#.0f", inf, "1."},              {"%.3f", inf, "1.#IO"},
      {"%.1e", nan, "1.$e+000"},      {"%.4f", nan, "1.#QNB"},           {"%.3e", nan, "1.#QOe+000"},
      {"%E", inf, "1.#INF00E+000"},   {"%a", inf, "0x1.#INF00p+0"},      {"%10f|", inf, "  1.#INF00|"},
      {"%+f", nan, "+1.#QNAN0"},      {"%-10f|", -inf, "-1.#INF00 |"},   {"%010f", -inf, "-01.#INF00"},
      {"%.3g", inf, "1.#J"},          {"%.0g", nan, "1"},
  };
  for (const Case& c : cases) EXPECT_EQ(P(c.format, c.value), c.expected) << c.format << " of " << c.value;
}

TEST(Print, LargePrecisionsFitTheirWorkBuffer) {
  std::string big = P("%.1000f", 1e308);
  // 1e308 has 309 digits before the point, which puts the point at index 309.
  ASSERT_EQ(big.size(), 309u + 1 + 1000);
  EXPECT_EQ(big[0], '1');
  EXPECT_EQ(big[309], '.');
  std::string exp = P("%.2000e", 1.0);
  // "1." is 2 characters and "e+000" is 5. The result must also stay below the 4096 bytes of the
  // buffer in P.
  ASSERT_EQ(exp.size(), 2u + 2000 + 5);
  EXPECT_EQ(exp.substr(exp.size() - 7), "00e+000");
  EXPECT_EQ(P("%.1500g", 0.5).substr(0, 3), "0.5");
  EXPECT_EQ(P("%.1200d", 5).size(), 1200u);
}

// Rounding the largest doubles up would carry them past the largest double; the text still
// ends (it used to scale an infinite value forever) and shows the carried digit.
TEST(Print, RoundingPastTheLargestDouble) {
  // At four places the maximum, about 1.79769e308, becomes 1.7977e308, which no double can hold.
  // %e with its six places rounds down instead and serves as the counterexample. In hex the
  // maximum is just below 2 to the power 1024, so six digits carry into the exponent.
  const double max = std::numeric_limits<double>::max();
  struct Case {
    const char* format;
    double value;
    const char* expected;
  } cases[] = {
      {"%.0e", 1.6e308, "2e+308"},   {"%.4e", max, "1.7977e+308"},     {"%.1g", 1.6e308, "2e+308"},
      {"%a", max, "0x1.000000p+1024"}, {"%.0A", max, "0x1P+1024"},      {"%e", max, "1.797693e+308"},
  };
  for (const Case& c : cases) EXPECT_EQ(P(c.format, c.value), c.expected) << c.format << " of " << c.value;
}

TEST(Print, StringsAndCharacters) {
  EXPECT_EQ(P("%s%d", static_cast<const char*>(nullptr), 5), "5");  // null writes nothing, consumes
  // The 0 flag pads strings with zeros too.
  EXPECT_EQ(P("%5s|%-5s|%05s", "ab", "ab", "ab"), "   ab|ab   |000ab");
  EXPECT_EQ(P("%.1s", "\xe3\x81\x82"), "\xe3");  // cut inside the character: units
  EXPECT_EQ(P("%.2s|", "abc"), "ab|");
  EXPECT_EQ(P("%S", u"日本"), "日本");  // wide argument converted
  EXPECT_EQ(P("%C", 0x3042), "\xe3\x81\x82");
  EXPECT_EQ(P("%c", 0x1E3), "\xc3\xa3");  // c takes 8 bits in a byte format (0xE3 as a code)

  char16_t wide[32];
  // With the switch at 1 the roles turn round: s and c read UTF-16, S and C read Shift-JIS. The 6
  // counts UTF-16 units.
  EXPECT_EQ(Char_SNPrintf(1200, 1, 932, 1200, wide, 32, u"%s=%S,%c%C", u"k", "\x82\xa0", u'x', 'y'), 6);
  EXPECT_EQ(std::u16string(wide), u"k=\u3042,xy");
  char sjis[16];
  // Width is measured in output units: the two-byte character in a field of 3 gets one space,
  // giving 2 + 1 + 3 = 6 bytes.
  EXPECT_EQ(Char_SPrintf(932, 0, 932, 1200, sjis, "%S|%3s", u"\u3042", "\x82\xa0"), 6);
  EXPECT_STREQ(sjis, "\x82\xa0| \x82\xa0");
  // A character the output format cannot hold is left out, not written as a terminator.
  EXPECT_EQ(Char_SPrintf(932, 0, 932, 1200, sjis, "a%Cb|%2C|%-2C|", 0xE9, 0xE9, 0xE9), 7);
  // The omitted character still uses up one position of the width, so a field of 2 shows one space
  // on either side.
  EXPECT_STREQ(sjis, "ab| | |");
  char32_t wide32[16];
  // In UTF-32 the emoji is a single unit, so the result is "12" plus one.
  EXPECT_EQ(Char_SNPrintf(32766, 1, 65001, 32766, wide32, 16, U"%d%s", 12, U"\U0001F600"), 3);
  EXPECT_EQ(std::u32string(wide32), U"12\U0001F600");
}

TEST(Print, ParsingAndAbandonedSpecifications) {
  // These rows are printed without arguments, so none may hold a conversion that reads one. The
  // character that breaks a specification is printed as text and what was collected before it is
  // dropped: in "%5-d" the minus comes after the width, which leaves "-d".
  struct Case {
    const char* format;
    const char* expected;
  } cases[] = {
      {"%y", "y"},       {"%-5.2y", "y"},  {"a%", "a"},       {"%%", "%"},      {"%5%", "%"},
      {"%n%Z!", "!"},    {"%h5d", "5d"},   {"%5-d", "-d"},    {"%.2.3d", ".3d"}, {"%I6d", "6d"},
  };
  for (const Case& c : cases) EXPECT_EQ(P(c.format), c.expected) << c.format;
  EXPECT_EQ(P("%n%d", 7), "7");  // %n consumes no argument
  EXPECT_EQ(P("%y%d", 7), "y7");
}

TEST(Print, BuffersAndTruncation) {
  char buffer[8];
  // The size includes the terminator. Unlike C snprintf, the result is the number of units
  // written, not the length the full text would have had.
  EXPECT_EQ(Char_SNPrintf(932, 0, 932, 1200, buffer, 4, "abcdef"), 3);
  EXPECT_STREQ(buffer, "abc");
  EXPECT_EQ(Char_SNPrintf(932, 0, 932, 1200, buffer, 4, "%d", 123456), 3);  // cut conversion piece
  EXPECT_STREQ(buffer, "123");
  // After 'a' and the terminator 2 bytes are left, and the character needs 3.
  EXPECT_EQ(Char_SNPrintf(65001, 0, 65001, 1200, buffer, 4, "a\xe3\x81\x82"), 1);  // whole characters only
  EXPECT_STREQ(buffer, "a");
  buffer[0] = 'q';
  EXPECT_EQ(Char_SNPrintf(932, 0, 932, 1200, buffer, 0, "abc"), 0);
  EXPECT_EQ(buffer[0], 'q');  // not even the terminator fits
  EXPECT_EQ(Char_SNPrintf(932, 0, 932, 1200, buffer, 1, "abc"), 0);
  EXPECT_EQ(buffer[0], 0);
  char16_t wide[3];
  // The size counts UTF-16 units here, not bytes: the pair and a terminator would need 3. Format
  // text drops a character that does not fit, while a %s argument is cut between units and can
  // leave half a pair.
  EXPECT_EQ(Char_SNPrintf(1200, 1, 932, 1200, wide, 2, u"\U0001F600"), 0);  // the pair does not fit
  EXPECT_EQ(wide[0], 0);
  EXPECT_EQ(Char_SNPrintf(1200, 1, 932, 1200, wide, 2, u"%s", u"\U0001F600"), 1);  // %s counts units: cut
  EXPECT_EQ(wide[0], 0xD83D);
  EXPECT_EQ(wide[1], 0);
  // An unsupported output format gives 0.
  EXPECT_EQ(Char_SNPrintf(437, 0, 932, 1200, buffer, 8, "x"), 0);
  std::string huge(10000, 'z');  // format text beyond the stack work area
  std::string out(10001, '\0');
  // The text has no percent sign, so it can serve as the format itself; 10001 bytes hold it with
  // its terminator.
  EXPECT_EQ(Char_SNPrintf(932, 0, 932, 1200, out.data(), out.size(), huge.c_str()), 10000);
}

// ---- Scan ---------------------------------------------------------------------------------------

int S(const char* input, const char* format, ...) {
  // The s, S and [ conversions take two arguments, the target and its size as a size_t; numbers
  // and characters take only the target. A suppressed conversion takes neither.
  va_list args;
  va_start(args, format);
  int n = Char_VScanf(65001, 0, 65001, 1200, input, format, args);
  va_end(args);
  return n;
}

TEST(Scan, Integers) {
  int a = 0, b = 0;
  EXPECT_EQ(S("VID_045E&PID_0001", "VID_%4X", &a), 1);
  EXPECT_EQ(a, 0x045E);
  EXPECT_EQ(S("12 -34", "%d %d", &a, &b), 2);
  EXPECT_EQ(a, 12);
  EXPECT_EQ(b, -34);
  // Only %i understands the 0x prefix: %x reads the 0 of "0x1f" and stops at the x. A sign counts
  // towards the width, so "-5" with %1d has no digit left. Literal text need not match: the y of
  // "y5" is passed over for the x of the format.
  struct Case {
    const char* input;
    const char* format;
    int count, value;
  } cases[] = {
      {"ff", "%x", 1, 255},     {"0x1f", "%x", 1, 0},   {"17", "%o", 1, 15},     {"0x1f", "%i", 1, 31},
      {"017", "%i", 1, 15},     {"-12", "%i", 1, -12},  {"0", "%i", 1, 0},       {"  42x", "%u", 1, 42},
      {"12345", "%2d", 1, 12},  {"-5", "%1d", 0, -1},   {"abc", "%d", 0, -1},    {"", "%d", 0, -1},
      {"-", "%d", 0, -1},       {"y5", "x%d", 1, 5},    {"1 2", "%*d %d", 1, 2}, {"%7", "%%%d", 1, 7},
      {"5", "%0d", 0, -1},      {"4294967295", "%u", 1, -1},
  };
  for (const Case& c : cases) {
    // The start value shows that a failed conversion leaves its target alone. The %u row also ends
    // at -1, but there the count is 1.
    int v = -1;
    EXPECT_EQ(S(c.input, c.format, &v), c.count) << c.input << " / " << c.format;
    EXPECT_EQ(v, c.value) << c.input << " / " << c.format;
  }
  int16_t h = 0;
  // %hd writes two bytes and keeps the low 16 bits: 70000 - 65536 = 4464.
  EXPECT_EQ(S("70000", "%hd", &h), 1);
  EXPECT_EQ(h, static_cast<int16_t>(70000));
  int64_t big = 0;
  EXPECT_EQ(S("-1099511627776", "%I64d", &big), 1);
  EXPECT_EQ(big, -1099511627776LL);
  EXPECT_EQ(S("5", "%d%d", &a, &b), 1);  // the end of the input stops the next conversion
  EXPECT_EQ(S("q5", "%q%d", &a), 2);    // an unknown letter counts and is matched as text
  EXPECT_EQ(a, 5);
}

TEST(Scan, Floats) {
  float f = 0;
  double d = 0;
  // Without a modifier the target is a float; l and L make it a double. The conversion letter, f,
  // g or E, does not restrict how the number may be written.
  EXPECT_EQ(S("3.25", "%f", &f), 1);
  EXPECT_EQ(f, 3.25f);
  EXPECT_EQ(S("-1.5e3", "%lf", &d), 1);
  EXPECT_EQ(d, -1500.0);
  EXPECT_EQ(S(".5", "%g", &f), 1);
  EXPECT_EQ(f, 0.5f);
  EXPECT_EQ(S("25e-1x", "%LE", &d), 1);
  EXPECT_DOUBLE_EQ(d, 2.5);
  EXPECT_EQ(S("1.25", "%3f", &f), 1);  // width: "1.2"
  EXPECT_FLOAT_EQ(f, 1.2f);
  // An exponent without digits before it is no number.
  EXPECT_EQ(S("e5", "%f", &f), 0);
}

TEST(Scan, BoundedStringTargets) {
  char small[4], rest[16];
  // The second %s finds "world" only because the "lo" that did not fit was read and thrown away.
  EXPECT_EQ(S("hello world", "%s %s", small, sizeof(small), rest, sizeof(rest)), 2);
  EXPECT_STREQ(small, "hel");  // cut to the target, the field still consumed
  EXPECT_STREQ(rest, "world");
  char exact[2];
  // One byte is free beside the terminator and the character needs three, yet the conversion
  // counts.
  EXPECT_EQ(S("\xe3\x81\x82x", "%s", exact, sizeof(exact)), 1);
  EXPECT_STREQ(exact, "");  // cut at a whole character
  char16_t wide[8];
  EXPECT_EQ(S("日本 語", "%S", wide, sizeof(wide)), 1);
  EXPECT_EQ(std::u16string(wide), u"日本");
  // A width, unlike a small target, ends the reading itself, so "def" stays for the next
  // conversion.
  EXPECT_EQ(S("abcdef", "%3s%s", small, sizeof(small), rest, sizeof(rest)), 2);
  EXPECT_STREQ(small, "abc");
  EXPECT_STREQ(rest, "def");
  EXPECT_EQ(S("abc def", "%*s %s", rest, sizeof(rest)), 1);
  EXPECT_STREQ(rest, "def");

  char c[4] = {'x', 'x', 'x', 'x'};
  EXPECT_EQ(S(" x", "%c", c), 1);  // no whitespace skipping
  EXPECT_EQ(c[0], ' ');
  EXPECT_EQ(S("abcd", "%3c", c), 1);
  EXPECT_EQ(std::string(c, 4), "abcx");  // no terminator
  // The second unit is a marker: it must survive, since %C writes one unit and no terminator.
  char16_t wc[2] = {0, 0x7777};
  EXPECT_EQ(S("\xe3\x81\x82", "%C", wc), 1);
  EXPECT_EQ(wc[0], u'\u3042');
  EXPECT_EQ(wc[1], 0x7777);

  EXPECT_EQ(S("abcd", "%[a-c]", rest, sizeof(rest)), 1);
  EXPECT_STREQ(rest, "abc");
  // The set stops in front of the comma, and the comma in the format then steps over it.
  EXPECT_EQ(S("ab,cd", "%[^,],%s", small, sizeof(small), rest, sizeof(rest)), 2);
  EXPECT_STREQ(small, "ab");
  EXPECT_STREQ(rest, "cd");
  // Sets are cut to the target as %s is: three letters and a terminator in 4 bytes.
  EXPECT_EQ(S("aaaaaa", "%[a]", small, sizeof(small)), 1);
  EXPECT_STREQ(small, "aaa");
  EXPECT_EQ(S("abc", "%2[abc]", rest, sizeof(rest)), 1);
  EXPECT_STREQ(rest, "ab");
  EXPECT_EQ(S("abc", "%[abc", rest, sizeof(rest)), 0);   // no closing bracket
  EXPECT_EQ(S("abc", "%h[abc]", rest, sizeof(rest)), 0);  // modifier not allowed
  // The cast matters: a plain 0 would pass an int where a size_t is read.
  EXPECT_EQ(S("abc", "%s", rest, static_cast<size_t>(0)), 1);  // no room at all: nothing written
}

}  // namespace
