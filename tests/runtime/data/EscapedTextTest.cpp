#include "DataTestUtil.h"
#include "EscapedText.h"

using namespace datatest;

namespace {
const std::string kBackslash = std::string("\x01\x02\x01", 3);
std::string Unit(int code, const std::string& rest = "") {
  std::string u = "\x01";
  u += static_cast<char>(2 + rest.size());
  u += static_cast<char>(code);
  return u + rest;
}
}  // namespace

TEST(EscapedText, FindSkipsUnitsForShortNeedles) {
  const std::string text = "a" + kBackslash + "b\\c";
  struct Case {
    std::string needle;
    int32_t start;
    int32_t at;
  } cases[] = {
      {"\\", 0, 5},         // the backslash unit is skipped as one unit
      {"b", 0, 4},
      {"a", 1, -1},
      {kBackslash, 0, 1},   // a needle that begins with 0x01 matches the unit itself
      {"", 0, -1},
      {"c", 7, -1},         // start at or beyond the end
      {"c", 99, -1},
  };
  for (const Case& c : cases) EXPECT_EQ(Text_FindInEscaped(text, c.needle, c.start), c.at) << c.needle;
  // A needle of four or more bytes is found even when it begins inside a unit.
  const std::string inside = std::string("x").append(Unit(5, "abcd")).append("y");
  EXPECT_EQ(Text_FindInEscaped(inside, "abcd", 0), 4);
  EXPECT_EQ(Text_FindInEscaped(inside, "abc", 0), -1);
  // Broken units never make the walk read past the text.
  EXPECT_EQ(Text_FindInEscaped(std::string("\x01\x7F" "a", 3), "a", 0), 2);
  EXPECT_EQ(Text_FindInEscaped(std::string("\x01", 1), "a", 0), -1);
}

TEST(EscapedText, DecodeTable) {
  struct Case {
    std::string text;
    std::string plain;
  } cases[] = {
      {"a" + kBackslash + "b", "a\\b"},
      {Unit(9) + "abc,def]xyz", "abcxyz"},
      {Unit(9) + "abc", "abc"},                           // no comma: the rest as is
      {Unit(9) + "a" + kBackslash + "b", "a" + kBackslash + "b"},
      {std::string("p").append(Unit(23)).append("arg]q"), "pq"},
      {std::string("p").append(Unit(34)).append("arg]q"), "pq"},
      {std::string("p").append(Unit(23)).append("no close"), "p"},  // drops the rest of the text
      {std::string("p").append(Unit(7, "zz")).append("q"), "pq"},   // other codes: the unit drops
      {std::string("a\x01", 2), "a"},                      // cut units read nothing past the end
      {std::string("a\x01\x05\x07", 4), "a"},
      {std::string("a\x01\x00" "b", 4), "ab"},
  };
  for (const Case& c : cases) EXPECT_EQ(Text_DecodeEscaped(c.text), c.plain);
}

class EscapedFiles : public DataTest {};

TEST_F(EscapedFiles, MakeDirectoryPathBuildsByPathAndLeavesTheCurrentFolder) {
  std::filesystem::create_directories("base");
  const std::string base = (dir_ / "base").string() + "//";
  EXPECT_EQ(Util_MakeDirectoryPath("file.txt", base), "file.txt");
  EXPECT_EQ(Util_MakeDirectoryPath("one\\two/file.sav", base), "file.sav");
  EXPECT_TRUE(std::filesystem::is_directory("base/one/two"));
  EXPECT_EQ(Util_MakeDirectoryPath("../../up/x", base), "x");  // ".." is removed
  EXPECT_TRUE(std::filesystem::is_directory("base/up"));
  EXPECT_EQ(std::filesystem::current_path(), dir_);
}

TEST_F(EscapedFiles, ErrorLogLinesEndWithOneCrLf) {
  EXPECT_TRUE(Util_AppendErrorLog("line one"));
  EXPECT_TRUE(Util_AppendErrorLog(""));
  EXPECT_TRUE(Util_AppendErrorLog("\xE3\x81\x82"));
  EXPECT_EQ(ReadText("Game_ErrorLog.txt"), "line one\r\n\r\n\xE3\x81\x82\r\n");
}

// The log rolls over at its bound: the newest lines are in "Game_ErrorLog.txt", the ones before
// them in "Game_ErrorLog_old.txt", and neither grows past the bound.
TEST_F(EscapedFiles, TheErrorLogRollsOverAtItsBound) {
  // Each line rewrites the whole file: long lines make three bounds' worth in few writes.
  const std::string line(100000, 'x');
  for (int i = 0; i < 31; ++i) Util_AppendErrorLog((line + std::to_string(i)).c_str());
  const auto size = [](const char* name) { return static_cast<int64_t>(std::filesystem::file_size(name)); };
  EXPECT_LE(size("Game_ErrorLog.txt"), Util_ErrorLogLimit);
  EXPECT_LE(size("Game_ErrorLog_old.txt"), Util_ErrorLogLimit);
  EXPECT_GT(size("Game_ErrorLog.txt") + size("Game_ErrorLog_old.txt"), Util_ErrorLogLimit);
  EXPECT_NE(ReadText("Game_ErrorLog.txt").find(line + "30\r\n"), std::string::npos);
}
