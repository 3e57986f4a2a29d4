// The log file's bytes: byte-order mark, stamps from the test clock, indents, CR LF, continuation,
// the switch, the folder fixed at first use, and lines written after the log was closed.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "VzBase.h"
#include "VzChar.h"
#include "VzLog.h"
#include "TempFolder.h"
#include "vzplat/TestHooks.h"

using namespace VuZor;

namespace {

const uint64_t kMs = 1000000;

std::string g_folder;  // where this process's log lives (fixed at first use)
std::vector<std::unique_ptr<vztest::TempFolder>> g_made;  // temporary folders, removed when the tests end

std::string MakeFolder(const char* prefix) {
  g_made.push_back(std::make_unique<vztest::TempFolder>(prefix));
  return g_made.back()->string();
}

class RemoveFolders : public ::testing::Environment {
 public:
  void TearDown() override { g_made.clear(); }
};
const ::testing::Environment* const g_cleanup = ::testing::AddGlobalTestEnvironment(new RemoveFolders);

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::string("<missing>");
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string LogPath() { return g_folder + "/Log.txt"; }

// Every test runs in the same folder and clock; it reopens the log (a new start time, indent 0) and
// looks only at the bytes it appended.
class LogTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (!g_folder.empty()) return;
    g_folder = MakeFolder("vzlogtest");
    ASSERT_FALSE(g_folder.empty());
    ASSERT_EQ(chdir(g_folder.c_str()), 0);
  }
  void SetUp() override {
    vzplat::Clock_UseVirtual(7000 * kMs, false);
    Log_SetLogDisabled(1);
    Log_CloseFile();
    ASSERT_EQ(Log_OpenFile(), 0);
    before_ = ReadFile(LogPath());
    if (before_ == "<missing>") before_.clear();
  }
  void TearDown() override { vzplat::Clock_UseReal(); }
  std::string Appended() {
    std::string all = ReadFile(LogPath());
    return all.size() >= before_.size() ? all.substr(before_.size()) : all;
  }
  std::string before_;
};

}  // namespace

TEST_F(LogTest, FileStartsWithByteOrderMark) {
  Log_AddTextUtf16(u"x\n");
  EXPECT_EQ(ReadFile(LogPath()).substr(0, 3), "\xEF\xBB\xBF");
}

TEST_F(LogTest, StampIndentAndLineEnd) {
  vzplat::Clock_Advance(1234 * kMs);
  Log_Indent();
  Log_Indent();
  EXPECT_EQ(Log_AddTextUtf16(u"abc\n"), 0);
  Log_Unindent();
  vzplat::Clock_Advance(5 * kMs);
  Log_AddTextUtf16(u"def\n");
  Log_Unindent();
  Log_Unindent();  // at 0 it stays 0
  Log_AddTextUtf16(u"g\n");
  EXPECT_EQ(Appended(), "1234:\t\tabc\r\n1239:\tdef\r\n1239:g\r\n");
}

TEST_F(LogTest, ContinuedLineHasOneStamp) {
  vzplat::Clock_Advance(3 * kMs);
  Log_AddTextUtf16(u"first half, ");
  vzplat::Clock_Advance(3 * kMs);
  Log_AddTextUtf16(u"second half\n");
  Log_AddTextUtf16(u"next\n");
  EXPECT_EQ(Appended(), "3:first half, second half\r\n6:next\r\n");
}

TEST_F(LogTest, LineFeedsBecomeCrLfUntilTheFirstCrLf) {
  Log_AddTextUtf16(u"\na\nb\r\nc\nd\n");
  EXPECT_EQ(Appended(), "0:\r\na\r\nb\r\nc\nd\n");
}

TEST_F(LogTest, EncodingsAndFormats) {
  Base_SetCharFormat(CHAR_CODE_FORMAT_UTF8);
  Log_AddText("UTF-8 \xE3\x83\xAD\xE3\x82\xB0\n");  // two katakana
  Log_AddTextAnsi("SJIS \x83\x8D\x83\x4F\n");         // the same two in code page 932
  Log_AddTextWide(u"wide \u30ED\u30B0\n");
  Log_AddFormatUtf16(u"%s=%d", u"count", 42);
  Log_AddFormatAnsi("%s:%03d", "ansi", 7);
  Log_AddFormatLine(u"line %d", -1);
  EXPECT_EQ(Appended(),
            "0:UTF-8 \xE3\x83\xAD\xE3\x82\xB0\r\n"
            "0:SJIS \xE3\x83\xAD\xE3\x82\xB0\r\n"
            "0:wide \xE3\x83\xAD\xE3\x82\xB0\r\n"
            "0:count=42\r\n"
            "0:ansi:007\r\n"
            "0:line -1\r\n");
}

TEST_F(LogTest, ErrorCodesAndFailures) {
  EXPECT_EQ(Log_AddTextWithErrorCode(0, u"ok\n"), 0);
  EXPECT_EQ(Log_AddTextWithErrorCode(0x1010001, u"bad\n"), -1);
  EXPECT_EQ(Log_AddFormatWithErrorCode(3, u"code %d", 3), -1);
  EXPECT_EQ(Log_AddTextFail("fail\n"), -1);
  EXPECT_EQ(Appended(), "0:ok\r\n0:bad\r\n0:code 3\r\n0:fail\r\n");
}

TEST_F(LogTest, LongTextUsesAHeapBuffer) {
  std::u16string text(3000, u'z');
  text += u"\n";
  Log_Indent();
  Log_AddTextUtf16(text.c_str());
  Log_AddText((std::string(3000, 'z') + "\n").c_str());  // converted through a heap buffer
  std::string line = "0:\t" + std::string(3000, 'z') + "\r\n";
  EXPECT_EQ(Appended(), line + line);
}

TEST_F(LogTest, TurnedOffWritesNothing) {
  Log_SetLogDisabled(0);
  EXPECT_EQ(Log_AddTextUtf16(u"hidden\n"), 0);
  EXPECT_EQ(Log_AddTextWithErrorCode(5, u"hidden\n"), -1);
  EXPECT_EQ(Log_AddFormatUtf16(u"hidden %d", 1), 0);
  Log_SetLogDisabled(1);
  EXPECT_EQ(Appended(), "");
}

TEST(LogOff, NoFileIsCreatedWhileOff) {
  std::string pattern = MakeFolder("vzlogoff");
  ASSERT_FALSE(pattern.empty());
  if (g_folder.empty()) {
    ASSERT_EQ(chdir(pattern.c_str()), 0);  // a fresh process: the log would land here
  }
  Log_SetLogDisabled(0);
  Log_CloseFile();
  EXPECT_EQ(Log_OpenFile(), 0);
  EXPECT_EQ(Log_AddTextUtf16(u"nothing\n"), 0);
  EXPECT_EQ(ReadFile(pattern + "/Log.txt"), "<missing>");
  Log_SetLogDisabled(1);
}

TEST_F(LogTest, FolderIsFixedAtFirstUse) {
  std::string other = MakeFolder("vzlogmove");
  ASSERT_EQ(chdir(other.c_str()), 0);
  Log_AddTextUtf16(u"still here\n");
  ASSERT_EQ(chdir(g_folder.c_str()), 0);
  EXPECT_EQ(ReadFile(other + "/Log.txt"), "<missing>");
  EXPECT_EQ(Appended(), "0:still here\r\n");
  char16_t path[600];
  Log_GetFilePath(path, sizeof(path));
  std::u16string expected(g_folder.begin(), g_folder.end());
  EXPECT_EQ(std::u16string(path), expected + u"\\Log.txt");
}

// A folder named for the log takes it from the next line on, a new file there; the same folder again
// keeps the file; an empty name goes back to the folder current at the next use.
TEST_F(LogTest, ANamedFolderTakesTheLogFromTheNextLine) {
  const std::string named = MakeFolder("vzlognamed");
  const std::u16string wide(named.begin(), named.end());
  Log_AddTextUtf16(u"before\n");
  ASSERT_EQ(Log_SetFolder(wide.c_str()), 0);
  vzplat::Clock_Advance(4 * kMs);
  Log_AddTextUtf16(u"there\n");
  ASSERT_EQ(Log_SetFolder((wide + u"/").c_str()), 0);  // another spelling: the file starts again
  Log_AddTextUtf16(u"again\n");
  ASSERT_EQ(Log_SetFolder((wide + u"/").c_str()), 0);
  Log_AddTextUtf16(u"kept\n");
  EXPECT_EQ(ReadFile(named + "/Log.txt"), "\xEF\xBB\xBF" "0:again\r\n0:kept\r\n");
  char16_t path[600];
  Log_GetFilePath(path, sizeof(path));
  EXPECT_EQ(std::u16string(path), wide + u"/Log.txt");
  EXPECT_EQ(Log_SetFolder(std::u16string(LOG_FOLDER_BYTES / 2, u'd').c_str()), -1);
  Log_GetFilePath(path, sizeof(path));
  EXPECT_EQ(std::u16string(path), wide + u"/Log.txt");
  // The folder current at the next use: this test's, whose file the first line went to.
  ASSERT_EQ(Log_SetFolder(u""), 0);
  EXPECT_EQ(Appended(), "0:before\r\n");
  Log_AddTextUtf16(u"back\n");
  EXPECT_EQ(ReadFile(LogPath()), "\xEF\xBB\xBF" "0:back\r\n");
}

TEST_F(LogTest, WriteAfterCloseAppendsInsteadOfWiping) {
  Log_AddTextUtf16(u"before close\n");
  Log_CloseFile();
  vzplat::Clock_Advance(10 * kMs);
  Log_AddTextUtf16(u"after close\n");  // opens the log again: a new start, the old lines kept
  EXPECT_EQ(Appended(), "0:before close\r\n0:after close\r\n");
  EXPECT_EQ(ReadFile(LogPath()).substr(0, 3), "\xEF\xBB\xBF");
}

TEST(ScreenLog, NotReadyWithoutWindowAndNeverDrawn) {
  EXPECT_EQ(Log_IsScreenReady(), 0);
  EXPECT_EQ(Log_InitScreenLog(), -1);
  EXPECT_EQ(Log_GetScreenLogState(), 0);
  EXPECT_EQ(Log_EndScreenLog(), 0);
}
