// The control-unit routines on their own: the code scanner in both modes, the upgrade of older
// units, the stripping of display units and the unescaping of backslashes.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "HangGuard.h"
#include "presentation/TextCodes.h"

namespace {

using Pairs = std::vector<std::pair<int32_t, int32_t>>;

Pairs Scan(const std::string& text, bool valueOnly = false) {
  const Text_CodeList list = Text_ScanCodes(text, valueOnly ? 1 : 0);
  Pairs out;
  for (size_t i = 0; i < list.tokens.size(); ++i) out.emplace_back(list.tokens[i], list.positions[i]);
  return out;
}

TEST(TextScanCodes, TokensAndPositionsTable) {
  const struct {
    std::string text;
    bool valueOnly;
    Pairs expected;
  } rows[] = {
      {"", false, {}},
      {"ab\\Ecd", false, {{105, 2}}},
      {"ab\\Ecd", true, {}},
      {"\\v[\\v[1]]", false, {{10, 0}, {10, 3}}},
      {"\\\\v[1]", false, {{1, 0}}},
      {"\\\\v[1]", true, {}},
      {"\\q", false, {{2, 0}}},
      {"\\sx", false, {}},
      {"\\v0[1]", false, {}},
      {"\\S[1]", false, {{2, 0}}},  // upper case S starts no code
      {"ab\\", false, {{2, 2}}},
      {"\\v[", false, {}},           // \v[ needs one more character
      {"\\v[1", false, {{10, 0}}},   // reported without its "]"
      {"\\pic[", false, {}},
      {std::string("\x01\x02\x05", 3) + "\\E", false, {{105, 3}}},
      {"<C>", false, {{124, 0}}},
      {"<L><R>", false, {{123, 0}, {125, 3}}},
      {"<C", false, {}},
      {"<X>", false, {}},
      {"a\r\n", false, {{100, 1}}},
      {"a\r\n", true, {}},
      {"\\v5[2]\\self[1]\\cself[7]\\sysS[3]\\sys[4]\\s[9]", true,
       {{15, 0}, {30, 6}, {31, 14}, {41, 23}, {40, 31}, {20, 38}}},
      {"\\udb[1]\\cdb[2]\\sdb[3]", true, {{50, 0}, {51, 7}, {52, 14}}},
      {"\\c[1]\\font[2]\\f[3]\\f+[4]\\m[5]\\mx[6]", false,
       {{101, 0}, {102, 5}, {103, 13}, {147, 18}, {104, 24}, {130, 29}}},
      {"\\img[a]\\imgS[b]\\i[1]\\iS[2]\\isize[3]", false,
       {{127, 0}, {142, 7}, {126, 15}, {137, 20}, {145, 26}}},
      {"\\A+\\A-\\sh+\\sh-\\>\\<\\.\\!\\^\\N", false,
       {{132, 0}, {133, 3}, {148, 6}, {149, 10}, {112, 14}, {113, 16}, {116, 18}, {117, 20},
        {120, 22}, {106, 24}}},
      {"\\-[1]\\r[a]\\wE[1]\\cE[1]\\cS[1]\\bx[1]\\ax[1]\\ay[1]\\my[1]\\pic[1]", false,
       {{107, 0}, {108, 5}, {143, 10}, {141, 16}, {144, 22}, {146, 28}, {135, 34}, {136, 40},
        {131, 46}, {150, 52}}},
      {"\\\xE3\x81\x82", false, {{2, 0}}},  // a backslash before a non-ASCII character
  };
  for (const auto& row : rows) EXPECT_EQ(Scan(row.text, row.valueOnly), row.expected) << row.text;
}

TEST(TextScanCodes, DamagedUnitLengthsAlwaysAdvanceAndStop) {
  // Length bytes of 0, negative and past the end: every scan ends and finds what follows. (A
  // length byte of 1 is itself a lead byte, whose unit runs past the end.)
  for (int length : {0, 1, -1, -128, 100}) {
    std::string text = std::string("\x01", 1) + static_cast<char>(length) + "\\E";
    const Pairs found = Scan(text);
    if (length < 1) {
      EXPECT_EQ(found, (Pairs{{105, 2}})) << length;
    } else {
      EXPECT_TRUE(found.empty()) << length;
    }
  }
  EXPECT_TRUE(Scan(std::string("\x01", 1)).empty());
}

TEST(TextUnits, UpgradeStripAndUnescape) {
  // The older "\f[n]" unit gains its length byte; the text after it is untouched.
  const std::string older = std::string("\x01\x03", 2) + "\x0E\x20\x01" + "x\x01\x1F";
  EXPECT_EQ(Text_UpgradeEscapeUnits(older),
            std::string("\x01\x05\x03\x0E\x20\x01x\x01\x05\x1F", 10));
  EXPECT_EQ(Text_UpgradeEscapeUnits("plain"), "plain");
  EXPECT_EQ(Text_UpgradeEscapeUnits(""), "");

  EXPECT_EQ(Text_StripDisplayCodes(std::string("a\x01\x02\x15" "b", 5)), "a<R>^b");
  EXPECT_EQ(Text_StripDisplayCodes(std::string("a\x01\x05\x16\x0E\x0E\x0E" "b", 8)), "ab");
  const std::string colour = std::string("\x01\x06\x02\x0E\x0E\x11\x01", 7);
  EXPECT_EQ(Text_StripDisplayCodes(colour), colour);
  EXPECT_EQ(Text_StripDisplayCodes(std::string("\x01\x02\x10\x01\x02\x01", 6)),
            std::string("\x01\x02\x10", 3) + "\\");
  EXPECT_EQ(Text_StripDisplayCodes(std::string("\x01\x05\x04\x0E\x0E\x01", 6)),
            std::string("\x01\x05\x04\x0E\x0E\x01", 6));
  EXPECT_EQ(Text_StripDisplayCodes(""), "");

  EXPECT_EQ(Text_UnescapeBackslashes(std::string("a\x01\x02\x01" "b", 5)), "a\\b");
  EXPECT_EQ(Text_UnescapeBackslashes("a\\b"), "a\\b");
}

// The upgrade and the stripping as they were first written: every change moves the text behind
// it, and the stripping searches again from the start after each.
std::string ReferenceUpgrade(std::string text) {
  static const uint8_t kOlder[] = {0x01, 0x02, 0x11, 0x03, 0x04, 0x05, 0x06, 0x07, 0x09, 0x20, 0x0B, 0x0C, 0x0E, 0x0F,
                                   0x10, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17, 0x18, 0x19, 0x1A, 0x1B, 0x1D, 0x1E, 0x1F};
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\x01' || i + 1 >= text.size()) continue;
    const uint8_t code = static_cast<uint8_t>(text[i + 1]);
    if (std::find(std::begin(kOlder), std::end(kOlder), code) == std::end(kOlder)) continue;
    text.insert(i + 1, 1, static_cast<char>(Text_UnitLength(code)));
    i += Text_UnitLength(code);
  }
  return text;
}
std::string ReferenceStrip(std::string text) {
  static const std::pair<uint8_t, const char*> kTexts[] = {
      {0x01, "\\"},    {0x05, "\\E"},    {0x06, "\\N"},  {0x09, "\\r["},  {0x0B, "\\<"},     {0x0E, "\\."},
      {0x0F, "\\!"},   {0x13, "<L>"},    {0x14, "<C>"},  {0x15, "<R>^"},  {0x17, "\\img["},  {0x1A, "\\A+"},
      {0x1B, "\\A-"},  {0x20, "\\>"},    {0x22, "\\imgS["}, {0x28, "\\sh+"}, {0x29, "\\sh-"}};
  static const uint8_t kRemoved[] = {0x03, 0x16, 0x18, 0x19, 0x1D, 0x1E, 0x1F, 0x21, 0x23, 0x24};
  for (size_t from = 0;;) {
    const size_t at = text.find(std::string("\x01\x02", 2), from);
    if (at == std::string::npos) break;
    const char* with = nullptr;
    for (const auto& t : kTexts)
      if (at + 2 < text.size() && t.first == static_cast<uint8_t>(text[at + 2])) with = t.second;
    if (with) text.replace(at, 3, with), from = 0;
    else from = at + 3;
  }
  for (size_t from = 0;;) {
    const size_t at = text.find(std::string("\x01\x05", 2), from);
    if (at == std::string::npos) break;
    const bool removed = at + 2 < text.size() && std::find(std::begin(kRemoved), std::end(kRemoved),
                                                           static_cast<uint8_t>(text[at + 2])) != std::end(kRemoved);
    if (removed) text.erase(at, std::min<size_t>(6, text.size() - at)), from = 0;
    else from = at + 6;
  }
  return text;
}

// Short texts of heads, codes that are stripped, removed or kept, and other bytes, whole units
// and cut ones: a removal often joins a 0x01 before it to a 0x05 behind it.
TEST(TextUnits, UpgradeAndStripAgreeWithTheFirstWrittenOnRandomTexts) {
  static const char kBytes[] = {'\x01', '\x01', '\x01', '\x02', '\x05', '\x05', '\x03', '\x16', '\x10', '\x15',
                                '\x04', '\x0E', '\x1F', '\x22', '\x07', 'a', '\\', '\x00'};
  std::mt19937 gen(9101);
  for (int i = 0; i < 100000; ++i) {
    std::string text;
    const size_t n = gen() % 24;
    for (size_t k = 0; k < n; ++k) text += kBytes[gen() % sizeof kBytes];
    ASSERT_EQ(Text_StripDisplayCodes(text), ReferenceStrip(text)) << i;
    ASSERT_EQ(Text_UpgradeEscapeUnits(text), ReferenceUpgrade(text)) << i;
  }
  // A removal behind a kept unit that ends in 0x01 joins nothing: the search goes on after that
  // unit. Before a removed one, it makes the next head.
  const std::string kept("\x01\x05\x04\x0E\x0E\x01", 6), removed("\x01\x05\x16\x0E\x0E\x0E", 6);
  const std::pair<std::string, std::string> rows[] = {
      {kept + removed + "\x05\x16zzz", kept + "\x05\x16zzz"},
      {"\x01" + removed + "\x05\x16zzzz", "z"},
      {"\x01" + removed + "\x05\x04zzzz", std::string("\x01\x05\x04zzzz", 7)},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(Text_StripDisplayCodes(row.first), row.second);
    EXPECT_EQ(ReferenceStrip(row.first), row.second);
  }
}

// Texts as long as a variable holds, of millions of units: the results, worked out on their own.
TEST(TextUnits, LongTextsAreUpgradedAndStrippedInOnePass) {
  const vztest::HangGuard guard("the long unit operations", std::chrono::seconds(300));
  const size_t count = (size_t{16} << 20) / 3;
  std::string text, expected;
  for (size_t i = 0; i < count; ++i) text.append("\x01\x02\x15", 3), expected += "<R>^";
  EXPECT_TRUE(Text_StripDisplayCodes(text) == expected);
  // Each removal joins the 0x01 before it and the 0x05 behind it into the next unit.
  const size_t nested = (size_t{16} << 20) / 6;
  text.assign(nested, '\x01');
  for (size_t i = 0; i < nested; ++i) text.append("\x05\x16\x0E\x0E\x0E", 5);
  EXPECT_TRUE(Text_StripDisplayCodes(text).empty());

  text.clear();
  expected.clear();
  for (size_t i = 0; i < (size_t{8} << 20); ++i) text.append("\x01\x05", 2), expected.append("\x01\x02\x05", 3);
  EXPECT_TRUE(Text_UpgradeEscapeUnits(text) == expected);
}

TEST(TextUnits, DigitsRoundTripAndAvoidForbiddenBytes) {
  for (int32_t v : {0, 1, 63, 64, 999, 4095, 4096, 9999, 10000, 65535}) {
    const int digits = v > 10000 ? 3 : (v >= 4096 ? 3 : 2);
    const std::string d = Text_EncodeDigits(v, digits);
    EXPECT_EQ(Text_DecodeDigits(d, 0, digits), v);
    for (char ch : d) {
      EXPECT_NE(ch, '\0');
      EXPECT_NE(ch, '\x01');
      EXPECT_NE(ch, '\r');
    }
  }
  EXPECT_EQ(Text_EncodeDigits(10000, 2), std::string("\xAA\x1E", 2));
}

}  // namespace
