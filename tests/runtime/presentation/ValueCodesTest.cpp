// Value-code expansion on a small game: value codes, database codes and display codes as a table
// of texts and their expansions, with the reports that malformed codes make.
#include <algorithm>
#include <chrono>
#include <random>
#include <string>

#include "EscapedText.h"
#include "HangGuard.h"
#include "TextUtil.h"
#include "presentation/TextCodes.h"
#include "runtime/interpreter/InterpTestUtil.h"

using namespace interptest;

namespace {

std::string U(std::initializer_list<int> bytes) {
  std::string s;
  for (int b : bytes) s += static_cast<char>(b);
  return s;
}

class ValueCodesTest : public GameTest {
 protected:
  void SetUp() override {
    GameTest::SetUp();
    Load({Event({Wait(0, 100)}, 0), Event({Wait(0, 100)}, 0)});
    // User type 0 gets a text item beside its number item.
    Game_DbTypeData& t = Db_UserDb.typeData[0];
    t.itemKinds = {1000, 2000};
    for (Game_DbDataRow& row : t.rows) {
      row.ints = {11};
      row.strings = {"\\v[1]"};
    }
    Db_UserDb.typeDefs[0].dataNames = {"Sword", "Shield\\v[1]", "Bow"};
  }
  static std::string Expand(const std::string& text, bool valueOnly = false) {
    return Text_ExpandValueCodes(text, -1, 1, 0, valueOnly ? 1 : 0, 0, nullptr, nullptr, 0);
  }
  static std::string FirstLine(const std::string& report) { return report.substr(0, report.find('\n')); }
};

TEST_F(ValueCodesTest, ExpansionsTable) {
  Var_Running.variableSets[0][1] = 7;
  Var_Running.variableSets[0][3] = 33;
  Var_Running.variableSets[0][5] = -3;
  Var_Running.variableSets[0][7] = 42;
  Var_Running.variableSets[1][2] = 12;
  Var_WriteString(3000001, nullptr, "\\v[1]");
  Var_WriteString(15000107, nullptr, "seven");
  Var_WriteInt(15000103, 103, nullptr);
  const struct {
    const char* what;
    std::string text;
    bool valueOnly;
    std::string expected;
  } rows[] = {
      {"a number", "HP\\v[5]", false, "HP-3"},
      {"value-only too", "HP\\v[5]", true, "HP-3"},
      {"nested", "\\v[\\v[1]]", false, "42"},
      {"a spare set", "\\v1[2]", false, "12"},
      {"a string stays as written", "\\s[1]", false, "\\v[1]"},
      {"common self text", "\\cself[7]", false, "seven"},
      {"common self number", "\\cself[3]", false, "103"},
      {"type name", "\\udb[0]", false, "Goods"},
      {"a later colon is not the code's", "\\udb[0] : 5", false, "Goods : 5"},
      {"data name, expanded in a second pass", "\\udb[0:1]", false, "Shield7"},
      {"number cell", "\\udb[0:2:0]", false, "11"},
      {"text cell, expanded in a second pass", "\\udb[0:2:1]", false, "7"},
      {"more colons: the third number after the second", "\\udb[0:2:1:0]", false, "7"},
      {"numbers read back over a long argument with a code in it",
       "\\udb[0:" + std::string(1100, ' ') + "\\v[9]2]", false, "Bow"},
      {"value-only keeps display codes", "\\E\\\\x", true, "\\E\\\\x"},
      {"value-only keeps pictures", "\\pic[1]", true, "\\pic[1]"},
      {"picture name", "\\pic[1]", false, "<<NotFound>>"},
      {"CR LF becomes LF", "a\r\nb", false, "a\nb"},
      {"escaped backslash", "\\\\", false, U({1, 2, 1})},
      {"lone backslash", "\\q", false, U({1, 2, 1}) + "q"},
      {"code after an escaped backslash is text", "\\\\E", false, U({1, 2, 1}) + "E"},
      {"\\E", "a\\Eb", false, std::string("a").append(U({1, 2, 5})).append("b")},
      {"alignment", "<C>x", false, U({1, 2, 0x14}) + "x"},
      {"ruby opener only", "\\r[ab]", false, U({1, 2, 9}) + "ab]"},
      {"image opener only", "\\imgS[p]", false, U({1, 2, 0x22}) + "p]"},
      {"colour below 0", "\\c[-4]", false, U({1, 6, 2, 14, 14, 14, 1})},
      {"font size limited", "\\f[1000]", false, U({1, 5, 3, 15 + 14, 39 + 14, 1})},
      {"line gap limited", "\\-[150]", false, U({1, 3, 7, 220})},
      {"speed 0", "\\sp[0]", false, U({1, 6, 0x0C, 15 + 14, 63 + 14, 63 + 14, 1})},
      {"space", "\\space[5]", false, U({1, 4, 0x12, 15 + 14, 45 + 14})},
      {"move limited", "\\mx[-6000]", false, U({1, 5, 0x18, 14, 14, 1})},
      {"wE limited", "\\wE[9]", false, U({1, 5, 0x23, 14, 5 + 14, 1})},
      {"cE plus one", "\\cE[-1]", false, U({1, 5, 0x21, 14, 14, 14})},
      {"icon", "\\i[65]", false, U({1, 5, 0x16, 14, 15, 15})},
  };
  for (const auto& row : rows) EXPECT_EQ(Expand(row.text, row.valueOnly), row.expected) << row.what;
  EXPECT_TRUE(VzRun_TakeReports().empty());
}

TEST_F(ValueCodesTest, MalformedCodesAreReported) {
  Var_Running.variableSets[0][3] = 33;
  EXPECT_EQ(Expand("\\v[3"), "33[3");
  EXPECT_EQ(Expand("\\udb[0"), "\\udb[0");  // a database code stays
  EXPECT_EQ(Expand("\\c[12000]"), U({1, 6, 2, 2 + 14, 28 + 14, 15 + 14, 1}));
  // An out-of-range font slot is reported and stored as a real slot.
  EXPECT_EQ(Expand("\\font[7]"), U({1, 4, 0x11, 3 + 14, 1}));
  EXPECT_EQ(Expand("\\font[-13]"), U({1, 4, 0x11, 14, 1}));
  const auto reports = VzRun_TakeReports();
  ASSERT_EQ(reports.size(), 5u);
  EXPECT_EQ(FirstLine(reports[0]), "エラー：\\v[の「]」が見つかりません");
  EXPECT_EQ(FirstLine(reports[1]), "エラー：\\?dbの「]」が見つかりません");
  EXPECT_EQ(reports[2].substr(0, reports[2].rfind('\n')),
            "エラー：\\cの[]内は9999以下までしか受け付けません\n指定色 > 12000");
  EXPECT_EQ(FirstLine(reports[3]), "エラー：\\fontの[ ]内の値が0～3の範囲を超えています");

  // The line-gap report belongs to test play.
  App_TestPlay = 1;
  Expand("\\-[150]");
  EXPECT_EQ(FirstLine(VzRun_TakeReports().at(0)), "エラー：\\-の数値が-100～100の範囲を超えています");
}

TEST_F(ValueCodesTest, AtLineAndWrap) {
  auto atLine = [](const std::string& text) {
    return Text_ExpandValueCodes(text, -1, -1, 0, 0, 0, nullptr, nullptr, 1);
  };
  EXPECT_EQ(atLine("@12\nHello"), "Hello");
  EXPECT_EQ(Var_ReadInt(9000000, nullptr), 12);
  EXPECT_EQ(atLine("@1234567890\nX"), "X");
  EXPECT_EQ(Var_ReadInt(9000000, nullptr), 0);
  EXPECT_EQ(FirstLine(VzRun_TakeReports().at(0)), "＠後に数字だけでなく、文字が入っている可能性があります");
  Var_WriteInt(9000000, 4, nullptr);
  EXPECT_EQ(atLine("@5"), "");
  EXPECT_EQ(Var_ReadInt(9000000, nullptr), 4);
  const std::string before = "<", after = ">\\v[1]";
  Var_Running.variableSets[0][1] = 9;
  EXPECT_EQ(Text_ExpandValueCodes("m", -1, -1, 0, 1, 1, &before, &after, 0), "<m>9");
}

// A result longer than a variable may hold comes back one byte longer than that, so that its
// store refuses it. On the way the text may pass that length, since a code still to come can
// bring it back, up to twice that length.
TEST_F(ValueCodesTest, LongResultsAreCutOneBytePastWhatAVariableHolds) {
  const size_t bound = Var_MaxStringLength;
  Var_Running.variableSets[0][0] = 9;
  Var_Running.variableSets[0][1] = 123;
  const std::string a(bound - 3, 'a');
  Var_WriteString(3000001, nullptr, a);
  EXPECT_TRUE(SameText(Expand("\\v[1]\\s[1]"), "123" + a)) << "the bound, passed until \\v[1] is replaced";
  EXPECT_TRUE(SameText(Expand("\\s[1]bcd"), a + "bcd")) << "the bound";
  EXPECT_TRUE(SameText(Expand("\\s[1]bcdef"), a + "bcde")) << "two bytes past it";
  // An outer code takes in two inserted texts: with its brackets the text reaches twice the bound
  // on the way, or one byte more.
  Var_WriteString(3000002, nullptr, std::string(bound - 2, 'a'));
  Var_WriteString(3000003, nullptr, std::string(bound - 1, 'a'));
  EXPECT_EQ(Expand("\\v[\\s[2]\\s[2]]"), "9");
  const std::string stopped = Expand("\\v[\\s[2]\\s[3]]");
  EXPECT_TRUE(SameText(stopped, "\\v[" + std::string(bound - 2, 'a'))) << "stopped past twice the bound";
  EXPECT_TRUE(VzRun_TakeReports().empty());
}

// The expansion as it was first written, for the codes the random texts below hold: each code is
// replaced where it stands, moving the text behind it, and finds its "]" by searching that text.
// Its reports go where the expansion's go.
class ReferenceExpansion {
 public:
  std::string Expand(std::string t, bool valueOnly) {
    passes_ = 1;
    for (int pass = 0; pass < passes_ && pass < 2; ++pass) {
      const Text_CodeList codes = Text_ScanCodes(t, valueOnly ? 1 : 0);
      for (size_t i = codes.tokens.size(); i-- > 0;) Handle(t, codes.tokens[i], static_cast<size_t>(codes.positions[i]));
    }
    return t;
  }

 private:
  static int32_t Id(int64_t v) { return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(v))); }
  static int32_t Number(const std::string& t, size_t at) {
    while (at < t.size() && std::string(" \t\n\r\v\f").find(t[at]) != std::string::npos) ++at;
    bool negative = false;
    if (at < t.size() && (t[at] == '+' || t[at] == '-')) negative = t[at++] == '-';
    int64_t v = 0;
    for (; at < t.size() && t[at] >= '0' && t[at] <= '9'; ++at) v = std::min<int64_t>(v * 10 + (t[at] - '0'), int64_t{1} << 32);
    return static_cast<int32_t>(std::clamp<int64_t>(negative ? -v : v, INT32_MIN, INT32_MAX));
  }
  static std::string Unit(int code, const std::string& payload = "", bool end = false) {
    return std::string{'\x01', static_cast<char>(Text_UnitLength(static_cast<uint8_t>(code))), static_cast<char>(code)} +
           payload + (end ? "\x01" : "");
  }
  static void Report(const std::string& a, const std::string& b, const std::string& c) { App_ShowErrorMessage(true, a, b, c); }
  std::string Value(int32_t token, int32_t n) {
    switch (token) {
      case 10: return std::to_string(Var_ReadInt(Id(2000000 + int64_t{n}), nullptr));
      case 11: return std::to_string(Var_ReadInt(Id(2100000 + int64_t{n}), nullptr));
      case 20: return Var_ReadString(Id(3000000 + int64_t{n}), nullptr);
      case 101:
        if (n > 9999)
          Report(RtSys_Msg(u"エラー：\\cの[]内は9999以下までしか受け付けません"), Text_Format(RtSys_Msg(u"指定色 > %d"), {n}),
                 Interp_FormatEventLocation());
        return Unit(2, Text_EncodeDigits(std::clamp(n, 0, 9999), 3), true);
      default:  // 107; out of range it is reported in test play only
        return Unit(7, std::string(1, static_cast<char>(std::clamp(n, -100, 100) + 120)));
    }
  }
  std::string Database(const std::string& t, size_t open, size_t close) {
    std::vector<size_t> colons;
    for (size_t i = open + 1; i < close && colons.size() < 2; ++i)
      if (t[i] == ':') colons.push_back(i);
    const int32_t type = Number(t, open + 1);
    if (colons.empty()) return Db_GetTypeName(Db_UserDb, type);
    const int32_t data = Number(t, colons[0] + 1);
    if (colons.size() == 1) {
      passes_ = 2;
      return Db_GetDataName(Db_UserDb, type, data, 0);
    }
    const int32_t id = Id(1000000000 + int64_t{type} * 1000000 + int64_t{data} * 100 + Number(t, colons[1] + 1));
    const std::string text = Var_ReadString(id, nullptr);
    if (text == "<<ERROR>>") return std::to_string(Var_ReadInt(id, nullptr));
    passes_ = 2;
    return text;
  }
  void Handle(std::string& t, int32_t token, size_t pos) {
    if (pos >= t.size()) return;
    if (token == 100) {
      t.erase(pos, 1);
      return;
    }
    static const struct {
      int32_t token;
      size_t length;
      int code;
    } kPlain[] = {{1, 2, 1},    {2, 1, 1},    {105, 2, 5},  {108, 3, 9},  {112, 2, 0x20},
                  {113, 2, 0x0B}, {123, 3, 0x13}, {124, 3, 0x14}, {125, 3, 0x15}};
    for (const auto& p : kPlain)
      if (p.token == token) {
        t.replace(pos, std::min(p.length, t.size() - pos), Unit(p.code));
        return;
      }
    static const struct {
      int32_t token;
      size_t open;
      const char16_t* message;
    } kBracketed[] = {{10, 2, u"エラー：\\v[の「]」が見つかりません"}, {11, 3, u"エラー：\\v?の「]」が見つかりません"},
                      {20, 2, u"エラー：\\sの「]」が見つかりません"},  {50, 4, u"エラー：\\?dbの「]」が見つかりません"},
                      {101, 2, u"エラー：\\cの「]」が見つかりません"}, {107, 2, u"エラー：\\-の「]」が見つかりません"}};
    for (const auto& b : kBracketed) {
      if (b.token != token) continue;
      const size_t open = pos + b.open, close = t.find(']', pos);
      if (close == std::string::npos) {
        Report(RtSys_Msg(b.message), Interp_FormatEventLocation(), "");
        if (token != 50) t.replace(pos, std::min<size_t>(2, t.size() - pos), Value(token, Number(t, open + 1)));
        return;
      }
      const std::string value = token == 50 ? Database(t, open, close) : Value(token, Number(t, open + 1));
      t.replace(pos, close - pos + 1, value);
      return;
    }
    ADD_FAILURE() << "no reference for token " << token;
  }

  int passes_ = 1;
};

// Texts of up to `most` random pieces, in both modes, expanded and by the first-written
// expansion: the texts and the reports agree.
void AgreeOnRandomTexts(const std::vector<std::string>& pieces, uint32_t seed, int texts, size_t most) {
  std::mt19937 gen(seed);
  ReferenceExpansion reference;
  // Thousands of reports, each of which would rewrite the error log.
  struct LogOff {
    LogOff() { Util_SetErrorLogEnabled(false); }
    ~LogOff() { Util_SetErrorLogEnabled(true); }
  } logOff;
  for (int i = 0; i < texts; ++i) {
    std::string text;
    for (size_t n = gen() % most; n > 0; --n) text += pieces[gen() % pieces.size()];
    const bool valueOnly = gen() % 3 == 0;
    const std::string got = Text_ExpandValueCodes(text, -1, 1, 0, valueOnly ? 1 : 0, 0, nullptr, nullptr, 0);
    const std::vector<std::string> reports = VzRun_TakeReports();
    ASSERT_EQ(got, reference.Expand(text, valueOnly)) << i << " " << text;
    ASSERT_EQ(reports, VzRun_TakeReports()) << i << " " << text;
  }
}

// Random texts of codes, nested, unclosed and broken, brackets, colons, digits, blanks, units and
// characters of two and three bytes.
TEST_F(ValueCodesTest, ExpansionsAgreeWithTheFirstWrittenOnRandomTexts) {
  for (int k = 0; k < 10; ++k) Var_Running.variableSets[0][static_cast<size_t>(k)] = (k * 7) % 10;
  Var_Running.variableSets[0][9] = -2;
  Var_Running.variableSets[1][1] = 4;
  Var_WriteString(3000000, nullptr, "\\v[1]");
  Var_WriteString(3000001, nullptr, "a]b");
  Var_WriteString(3000003, nullptr, "[2");
  AgreeOnRandomTexts({"\\", "\\", "v[", "v1[", "s[", "c[", "udb[", "E", "r[", "-[", "]", "]", "[", ":", "1", "2", "0",
                      "9", "-", " ", "\r", "\n", "<C>", "<", ">", "x", "a", "\xC3\xA9", "\xE3\x81\x82", "\x01\x02\x05",
                      "\x01\x05\x16\x0E\x0E\x0E", "\x01"},
                     9102, 20000, 15);
}

// The same with long runs of text and long variables among the pieces: what a code reads, its
// number, its colons and its "]", may lie far behind it in a text inserted or written there, and
// a "]" inserted by a code still closes an earlier one.
TEST_F(ValueCodesTest, ExpansionsWithLongTextsAgreeWithTheFirstWritten) {
  for (int k = 0; k < 10; ++k) Var_Running.variableSets[0][static_cast<size_t>(k)] = k * 3;
  Var_Running.variableSets[0][12] = 5;
  Var_WriteString(3000004, nullptr, std::string(1030, 'p') + "]" + std::string(1100, 'q'));
  Var_WriteString(3000005, nullptr, std::string(2048, 'r'));
  Var_WriteString(3000006, nullptr, std::string(1100, ' ') + "12]" + std::string(1500, 'q') + "]");
  Var_WriteString(3000007, nullptr, "1" + std::string(1200, ':') + "2]");
  Var_WriteString(3000008, nullptr, std::string(1024, 'x') + "\\v[3]");
  AgreeOnRandomTexts({"\\", "v[", "s[", "udb[", "c[", "]", "[", ":", "1", "2", " ", "x", "\\s[4]", "\\s[5]", "\\s[6]",
                      "\\s[7]", "\\s[8]", "\\v[", std::string(1500, 'y'), std::string(1100, '7') + "]",
                      std::string(1030, ':'), "\xE3\x81\x82", "\x01\x05\x16\x0E\x0E\x0E"},
                     2024, 3000, 12);
}

// Texts as long as a variable holds, of millions of codes: each finishes, with the result worked
// out on its own.
TEST_F(ValueCodesTest, LongTextsOfManyCodesAreExpandedInOnePass) {
  const vztest::HangGuard guard("the long expansions", std::chrono::seconds(600));
  const size_t length = size_t{16} << 20;
  Var_Running.variableSets[0][1] = 7;
  const size_t codes = length / 5;
  std::string text;
  for (size_t i = 0; i < codes; ++i) text += "\\v[1]";
  EXPECT_TRUE(SameText(Expand(text), std::string(codes, '7')));
  EXPECT_TRUE(SameText(Expand(text, true), std::string(codes, '7')));
  // Each escaped backslash becomes a unit of three bytes: the result is cut one byte past the
  // bound.
  std::string units;
  for (size_t i = 0; i < length / 2; ++i) units.append("\x01\x02\x01", 3);
  units.resize(Var_MaxStringLength + 1);
  EXPECT_TRUE(SameText(Expand(std::string(length, '\\')), units));
  std::string lines;
  for (size_t i = 0; i < length / 2; ++i) lines += "a\r";
  EXPECT_TRUE(SameText(Expand(lines), std::string(length / 2, 'a')));
  // Codes without their "]", each one reported; within a frame a report of the same cause is
  // counted on the first.
  const std::string piece = "\\v[1" + std::string(60, 'x');
  std::string open, opened;
  for (size_t i = 0; i < length / piece.size(); ++i) open += piece, opened += "7[1" + std::string(60, 'x');
  ErrorReport_BeginFrame();
  const std::string got = Expand(open);
  ErrorReport_EndFrame();
  EXPECT_TRUE(SameText(got, opened));
  const std::vector<std::string> reports = VzRun_TakeReports();
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_NE(reports[0].find(std::to_string(length / piece.size() - 1)), std::string::npos) << reports[0];
}

}  // namespace
