// Value-code expansion on a small game: value codes, database codes and display codes as a table
// of texts and their expansions, with the reports that malformed codes make.
#include <string>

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

}  // namespace
