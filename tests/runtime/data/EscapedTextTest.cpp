#include <sys/stat.h>

#include <chrono>
#include <random>

#include "DataTestUtil.h"
#include "EscapedText.h"
#include "HangGuard.h"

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

// The search, the erase-all and the replace-all as they were first written: each search walks
// the text again, and each change moves everything behind it.
int32_t ReferenceFind(const std::string& text, const std::string& needle, int32_t start) {
  if (needle.empty()) return -1;
  if (start < 0) start = 0;
  const size_t len = text.size(), nlen = needle.size();
  if (static_cast<size_t>(start) >= len) return -1;
  if (nlen > 3) {
    const size_t at = text.find(needle, static_cast<size_t>(start));
    return at == std::string::npos ? -1 : static_cast<int32_t>(at);
  }
  for (size_t pos = static_cast<size_t>(start); pos + nlen <= len;) {
    if (text[pos] == '\x01' && needle[0] != '\x01' && pos + 1 < len) {
      const int n = static_cast<signed char>(text[pos + 1]);
      if (n >= 2 && pos + static_cast<size_t>(n) < len) {
        pos += static_cast<size_t>(n) + 1;
        continue;
      }
    }
    if (text.compare(pos, nlen, needle) == 0) return static_cast<int32_t>(pos);
    ++pos;
  }
  return -1;
}
std::string ReferenceRemoveAll(std::string t, const std::string& needle) {
  if (!needle.empty())
    for (int32_t at; (at = ReferenceFind(t, needle, 0)) >= 0;) t.erase(static_cast<size_t>(at), needle.size());
  return t;
}
std::string ReferenceReplaceAll(std::string t, const std::string& needle, const std::string& with, size_t limit) {
  if (needle.empty()) return t;
  for (int32_t at = 0; (at = ReferenceFind(t, needle, at)) >= 0;) {
    t.replace(static_cast<size_t>(at), needle.size(), with);
    at += static_cast<int32_t>(with.size());
    if (t.size() > limit) break;
  }
  return t;
}

// Short texts of pieces that make units whole, cut and broken, backslashes, brackets, digits and
// characters of two and three bytes; needles of one to six pieces, some taken from the text.
class RandomTexts {
 public:
  explicit RandomTexts(uint32_t seed) : gen_(seed) {}
  std::string Text(int maxPieces) {
    static const char* const kPieces[] = {"a", "b", "ab", "\\", "[", "]", "1", "0", "\x01", "\x02", "\x03",
                                          "\x05", "\x7F", "\x80", "\xC3\xA9", "\xE3\x81\x82", ","};
    std::string t;
    const int n = Below(maxPieces + 1);
    for (int i = 0; i < n; ++i) {
      const int pick = Below(20);
      if (pick < 17) t += kPieces[pick];
      else if (pick == 17) t += std::string("\x01\x02\x01", 3);  // the backslash unit
      else if (pick == 18) t += std::string("\x01\x04\x16\x0E", 4) + "a]";  // a unit running past "a"
      else t += '\0';
    }
    return t;
  }
  std::string Needle(const std::string& text) {
    if (!text.empty() && Below(3) == 0) {
      const size_t at = static_cast<size_t>(Below(static_cast<int>(text.size())));
      return text.substr(at, 1 + static_cast<size_t>(Below(5)));
    }
    return Text(3);
  }
  int Below(int n) { return static_cast<int>(gen_() % static_cast<uint32_t>(n)); }

 private:
  std::mt19937 gen_;
};

TEST(EscapedText, SearchesAndReplacementsAgreeWithTheFirstWrittenOnRandomTexts) {
  RandomTexts r(122);
  for (int i = 0; i < 40000; ++i) {
    const std::string text = r.Text(14), needle = r.Needle(text), with = r.Text(3);
    const int32_t start = r.Below(static_cast<int>(text.size()) + 3) - 1;
    ASSERT_EQ(Text_FindInEscaped(text, needle, start), ReferenceFind(text, needle, start));
    std::string removed = text;
    Text_RemoveAllInEscaped(removed, needle);
    ASSERT_EQ(removed, ReferenceRemoveAll(text, needle)) << i;
    const size_t limit = r.Below(4) == 0 ? static_cast<size_t>(r.Below(40)) : SIZE_MAX;
    std::string replaced = text;
    const bool changed = Text_ReplaceAllInEscaped(replaced, needle, with, limit);
    ASSERT_EQ(replaced, ReferenceReplaceAll(text, needle, with, limit)) << i;
    ASSERT_EQ(changed, ReferenceFind(text, needle, 0) >= 0);
  }
  // Removals that join the text around them into new occurrences, over and over.
  const struct {
    std::string text, needle, left;
  } joins[] = {
      {"aabb", "ab", ""},
      {"aaabbbc", "ab", "c"},
      {"xaabcbcy", "abc", "xy"},
      // The unit is stepped over whole, until a removal before it cuts it off.
      {std::string("\x01\x02\x01\x01", 4), "\x02\x01", std::string("\x01\x02\x01\x01", 4)},
      {"\x01xx\x02\x01yy", "xx", "\x01\x02\x01yy"},  // the removal makes a unit whole
      {"aaaaabbbbbc", "aabb", "abc"},
  };
  for (const auto& j : joins) {
    std::string t = j.text;
    Text_RemoveAllInEscaped(t, j.needle);
    EXPECT_EQ(t, j.left) << j.text;
    EXPECT_EQ(t, ReferenceRemoveAll(j.text, j.needle));
  }
}

// Texts as long as a variable holds, with millions of occurrences, and a needle of megabytes that
// almost matches everywhere: each operation ends, with the result worked out on its own.
TEST(EscapedText, LongTextsAreSearchedAndChangedInOnePass) {
  const vztest::HangGuard guard("the long escaped-text operations", std::chrono::seconds(300));
  const size_t length = size_t{16} << 20;
  std::string t(length, 'a');
  Text_RemoveAllInEscaped(t, "a");
  EXPECT_TRUE(t.empty());
  // Every removal joins an "a" and a "b" into the next occurrence.
  t = std::string(length / 2, 'a') + std::string(length / 2, 'b');
  Text_RemoveAllInEscaped(t, "ab");
  EXPECT_TRUE(t.empty());
  t = std::string(length / 2, 'a') + std::string(length / 2, 'b');
  Text_RemoveAllInEscaped(t, "aaabbb");
  EXPECT_EQ(t, "aabb");
  // Between units that the walk steps over as one: the units stay, every "x" goes.
  const std::string unit = std::string("\x01\x05\x16", 3) + "xxx";
  t.clear();
  for (size_t i = 0; i < length / 8; ++i) t += unit + "xx";
  Text_RemoveAllInEscaped(t, "x");
  std::string units;
  for (size_t i = 0; i < length / 8; ++i) units += unit;
  EXPECT_TRUE(t == units);

  t.assign(length, 'a');
  EXPECT_TRUE(Text_ReplaceAllInEscaped(t, "a", "b", length));
  EXPECT_TRUE(t == std::string(length, 'b'));
  t.assign(length / 4, 'a');
  EXPECT_TRUE(Text_ReplaceAllInEscaped(t, "aa", "bbbbbb", length));
  EXPECT_TRUE(t == std::string(length * 3 / 4, 'b'));
  // Growing past the limit stops behind the replacement that passed it.
  t.assign(length, 'a');
  EXPECT_TRUE(Text_ReplaceAllInEscaped(t, "aaaa", "bbbbb", length + 2));
  EXPECT_TRUE(t == std::string(15, 'b') + std::string(length - 12, 'a'));

  const std::string needle = std::string(length / 2, 'a') + "b";
  t.assign(length, 'a');
  EXPECT_EQ(Text_FindInEscaped(t, needle, 0), -1);
  t += "b";
  EXPECT_EQ(Text_FindInEscaped(t, needle, 0), static_cast<int32_t>(length / 2));
  EXPECT_TRUE(Text_ReplaceAllInEscaped(t, needle, "c", length));
  EXPECT_TRUE(t == std::string(length / 2, 'a') + "c");
  t.assign(length, 'a');
  Text_RemoveAllInEscaped(t, std::string(length / 2 - 1, 'a'));
  EXPECT_EQ(t, "aa");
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

class EscapedFiles : public DataTest {
 protected:
  void SetUp() override {
    DataTest::SetUp();
    Util_ClearErrorLog();  // what the log knows of its file is an earlier test's, of another folder
  }
};

TEST_F(EscapedFiles, MakeDirectoryPathBuildsByPathAndLeavesTheCurrentFolder) {
  std::filesystem::create_directories("base");
  const std::string base = (dir_ / "base").string() + "//";
  EXPECT_EQ(Util_MakeDirectoryPath("file.txt", base), "file.txt");
  EXPECT_EQ(Util_MakeDirectoryPath("one\\two/file.sav", base), "file.sav");
  EXPECT_TRUE(std::filesystem::is_directory("base/one/two"));
  EXPECT_EQ(Util_MakeDirectoryPath("../../up/x", base), "x");  // ".." is removed
  EXPECT_TRUE(std::filesystem::is_directory("base/up"));
  // A run of dots keeps one dot when it is odd, none when even.
  EXPECT_EQ(Util_MakeDirectoryPath("a...b/..../c.....d", base), "c.d");
  EXPECT_TRUE(std::filesystem::is_directory("base/a.b"));
  EXPECT_EQ(Util_MakeDirectoryPath("/", base), "/");
  // Levels deep below the base are made in one walk, each inside the last.
  std::string deep;
  for (int i = 0; i < 600; ++i) deep += "d/";
  EXPECT_EQ(Util_MakeDirectoryPath(deep + "f.txt", base), "f.txt");
  EXPECT_TRUE(std::filesystem::is_directory("base/" + deep));
  EXPECT_FALSE(std::filesystem::exists("base/" + deep + "d"));
  EXPECT_EQ(std::filesystem::current_path(), dir_);
}

TEST_F(EscapedFiles, ErrorLogLinesEndWithOneCrLf) {
  EXPECT_TRUE(Util_AppendErrorLog("line one"));
  EXPECT_TRUE(Util_AppendErrorLog(""));
  EXPECT_TRUE(Util_AppendErrorLog("\xE3\x81\x82"));
  EXPECT_EQ(ReadText("Game_ErrorLog.txt"), "line one\r\n\r\n\xE3\x81\x82\r\n");
}

// A log that has another name (a hard link, which may be a file outside the folder) is never
// appended through: the line goes into a log of its own, and the other file stays as it was.
TEST_F(EscapedFiles, TheErrorLogIsNotAppendedThroughAHardLink) {
  WriteText("elsewhere.txt", "kept\r\n");
  std::filesystem::create_hard_link("elsewhere.txt", "Game_ErrorLog.txt");
  EXPECT_FALSE(Util_AppendErrorLog("line"));
  EXPECT_EQ(ReadText("elsewhere.txt"), "kept\r\n");
  EXPECT_EQ(ReadText("Game_ErrorLog.txt"), "line\r\n");
  EXPECT_EQ(Util_ErrorLogPath(), App_WritePath("Game_ErrorLog.txt"));
}

// The log rolls over at its bound: the newest lines are in "Game_ErrorLog.txt", the ones before
// them in "Game_ErrorLog_old.txt", and neither grows past the bound.
TEST_F(EscapedFiles, TheErrorLogRollsOverAtItsBound) {
  // Ten lines of 100,003 or 100,004 bytes fit the bound of 1 MiB, the eleventh does not: the
  // files turn over before lines 10, 20 and 30.
  ASSERT_EQ(Util_ErrorLogLimit, 1048576);
  const std::string line(100000, 'x');
  for (int i = 0; i < 31; ++i) Util_AppendErrorLog((line + std::to_string(i)).c_str());
  std::string before;
  for (int i = 20; i < 30; ++i) before += line + std::to_string(i) + "\r\n";
  EXPECT_TRUE(ReadText("Game_ErrorLog_old.txt") == before);
  EXPECT_EQ(ReadText("Game_ErrorLog.txt"), line + "30\r\n");
}

// A start clears what earlier runs left in the log, not what it said itself before: those lines
// begin the new log and the next ones follow them. Lines that went to the old log with a rollover
// are not written again.
TEST_F(EscapedFiles, TheStartClearsTheEarlierLogAndKeepsItsOwnLines) {
  std::ofstream("Game_ErrorLog.txt", std::ios::binary) << "an earlier run\r\n";
  EXPECT_TRUE(Util_AppendErrorLog("said at this start"));
  Util_ClearEarlierErrorLog();
  EXPECT_EQ(ReadText("Game_ErrorLog.txt"), "said at this start\r\n");
  EXPECT_TRUE(Util_AppendErrorLog("then"));
  Util_ClearEarlierErrorLog();  // a second clear keeps both
  EXPECT_EQ(ReadText("Game_ErrorLog.txt"), "said at this start\r\nthen\r\n");
  EXPECT_EQ(Util_ErrorLogPath(), App_WritePath("Game_ErrorLog.txt"));

  // Nothing said yet: the file goes.
  Util_ClearErrorLog();
  std::ofstream("Game_ErrorLog.txt", std::ios::binary) << "an earlier run\r\n";
  Util_ClearEarlierErrorLog();
  EXPECT_FALSE(std::filesystem::exists("Game_ErrorLog.txt"));

  // What went to the log of another folder is that folder's.
  Util_AppendErrorLog("in the game folder");
  std::filesystem::create_directories("saves");
  App_WriteFolderPath = (dir_ / "saves").string() + "/";
  Util_ClearEarlierErrorLog();  // the log moved before the clear: nothing follows it there
  EXPECT_FALSE(std::filesystem::exists("saves/Game_ErrorLog.txt"));
  EXPECT_EQ(ReadText("Game_ErrorLog.txt"), "in the game folder\r\n");
  Util_AppendErrorLog("in the write folder");
  Util_ClearEarlierErrorLog();
  EXPECT_EQ(ReadText("saves/Game_ErrorLog.txt"), "in the write folder\r\n");
  App_WriteFolderPath.clear();
  Util_ClearErrorLog();

  const std::string line(600000, 'x');
  Util_AppendErrorLog((line + "1").c_str());
  Util_AppendErrorLog((line + "2").c_str());  // rolls the first over
  Util_ClearEarlierErrorLog();
  EXPECT_TRUE(ReadText("Game_ErrorLog.txt") == line + "2\r\n");
  EXPECT_TRUE(ReadText("Game_ErrorLog_old.txt") == line + "1\r\n");
}

// What the file held before this process wrote to it counts toward the bound, and a log removed
// while the game runs is made anew by the next line.
TEST_F(EscapedFiles, TheErrorLogCountsWhatItHeldAndComesBackWhenRemoved) {
  const std::string held(static_cast<size_t>(Util_ErrorLogLimit) - 4, 'y');
  std::ofstream("Game_ErrorLog.txt", std::ios::binary) << held;
  EXPECT_TRUE(Util_AppendErrorLog("a"));  // 3 bytes more: fits exactly
  EXPECT_EQ(std::filesystem::file_size("Game_ErrorLog.txt"), static_cast<uintmax_t>(Util_ErrorLogLimit) - 1);
  EXPECT_TRUE(Util_AppendErrorLog("b"));
  EXPECT_TRUE(ReadText("Game_ErrorLog_old.txt") == held + "a\r\n");
  EXPECT_EQ(ReadText("Game_ErrorLog.txt"), "b\r\n");
  std::filesystem::remove("Game_ErrorLog.txt");
  EXPECT_TRUE(Util_AppendErrorLog("c"));
  EXPECT_EQ(ReadText("Game_ErrorLog.txt"), "c\r\n");
}

// A line longer than the bound goes into an empty log whole: the old log, the lines before the last
// turn, is kept. A name the append cannot write to (a pipe here) is taken by a log made anew.
TEST_F(EscapedFiles, AHugeLineKeepsTheOldLogAndALogThatRefusesIsMadeAnew) {
  std::ofstream("Game_ErrorLog_old.txt", std::ios::binary) << "old lines\r\n";
  const std::string huge(static_cast<size_t>(Util_ErrorLogLimit) + 10, 'h');
  EXPECT_TRUE(Util_AppendErrorLog(huge.c_str()));
  EXPECT_EQ(ReadText("Game_ErrorLog_old.txt"), "old lines\r\n");
  EXPECT_TRUE(ReadText("Game_ErrorLog.txt") == huge + "\r\n");

  Util_ClearErrorLog();
  ASSERT_EQ(mkfifo("Game_ErrorLog.txt", 0644), 0);
  EXPECT_FALSE(Util_AppendErrorLog("first")) << "the pipe took no line";
  ASSERT_TRUE(std::filesystem::is_regular_file("Game_ErrorLog.txt"));
  EXPECT_EQ(ReadText("Game_ErrorLog.txt"), "first\r\n");
  EXPECT_TRUE(Util_AppendErrorLog("second"));
  EXPECT_EQ(ReadText("Game_ErrorLog.txt"), "first\r\nsecond\r\n");
}
