// A game's script short of memory: refusals past the budget and allocations that fail inside a
// command are that command's failure, told in the player's words, and the game goes on.
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <new>
#include <string>

#include "InterpTestUtil.h"
#include "ScriptBudget.h"
#include "ShortOfMemory.h"
#include "VzLog.h"
#include "VzLogListener.h"
#include "VzMemory.h"
#include "interpreter/CommandHandlers.h"

using namespace interptest;

using vztest::ShortOfMemory;

namespace {

constexpr int32_t S(int32_t n) { return 3000000 + n; }
constexpr size_t kBig = size_t{9} << 20;

const char kShortJa[] = "メモリ不足の疑いがあります";

bool AnyReportHolds(const std::vector<std::string>& reports, const std::string& part) {
  for (const std::string& r : reports)
    if (r.find(part) != std::string::npos) return true;
  return false;
}

class ScriptMemoryTest : public GameTest {
 protected:
  void TearDown() override {
    ScriptBudget_Give(ScriptBudget_Used());
    ScriptBudget_SetLimit(-1);
    ScriptBudget_SetDiskLimit(-1);
    GameTest::TearDown();
  }
};

// A command whose allocation fails is reported and skipped; the commands after it run in the
// same frame, and the one after the failure again the next frame.
TEST_F(ScriptMemoryTest, CommandWhoseAllocationFailsIsReportedAndTheEventGoesOn) {
  Load({Event({Cmd(0, {122, S(1), 0, 0}, {std::string(kBig, 'x')}), SetVar(0, V(1), V(1), 1, 0, 0),
               Wait(0, 0)})});
  {
    ShortOfMemory fail(size_t{8} << 20);
    Frames(2);
  }
  EXPECT_EQ(Get(1), 2);
  EXPECT_TRUE(Var_ReadString(S(1), nullptr).empty());
  const std::vector<std::string> reports = VzRun_TakeReports();
  ASSERT_FALSE(reports.empty());
  EXPECT_NE(reports.front().find("このコマンド はメモリを確保できなかったため"), std::string::npos) << reports.front();
  EXPECT_TRUE(AnyReportHolds(reports, kShortJa));
  // With memory back the same command stores its text.
  Frames(1);
  EXPECT_EQ(Var_ReadString(S(1), nullptr).size(), kBig);
  EXPECT_EQ(Get(1), 3);
}

// A take past the budget is refused with nothing taken and reported with the thing's name and the
// budget; one that fits is taken without a word.
TEST_F(ScriptMemoryTest, RefusalPastTheBudgetNamesWhatAndTheLimit) {
  Load({Event({Wait(0, 100)}, 0)});
  // What the game's databases hold stays counted beside the takes.
  const int64_t held = ScriptBudget_Used();
  ScriptBudget_SetLimit(int64_t{3} << 20);
  EXPECT_TRUE(ScriptBudget_TakeOrRefuse(int64_t{2} << 20, "S1"));
  EXPECT_TRUE(VzRun_TakeReports().empty());
  EXPECT_FALSE(ScriptBudget_TakeOrRefuse(int64_t{2} << 20, "S2"));
  EXPECT_FALSE(ScriptBudget_ResizeOrRefuse(int64_t{2} << 20, int64_t{4} << 20, "S1"));
  EXPECT_EQ(ScriptBudget_Used(), held + (int64_t{2} << 20));
  const std::vector<std::string> reports = VzRun_TakeReports();
  ASSERT_EQ(reports.size(), 2u);
  EXPECT_EQ(reports[0].substr(0, reports[0].find('\n')),
            "【メモリ】S2 は実行されません：ゲームが保持できる量（3 MiB）を超えます。メモリ不足の疑いがあります。");
  EXPECT_TRUE(ScriptBudget_ResizeOrRefuse(int64_t{2} << 20, 0, "S1"));
  EXPECT_EQ(ScriptBudget_Used(), held);
}

// The report of short memory, itself without memory, still says so and returns.
TEST_F(ScriptMemoryTest, ReportWithoutAnyMemoryStillTellsAndReturns) {
  Load({Event({Wait(0, 100)}, 0)});
  testing::internal::CaptureStderr();
  {
    ShortOfMemory fail(0);
    ScriptBudget_Refuse(ScriptBudget_Cause::Memory, "X");
  }
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("Memory may be short"), std::string::npos) << err;
}

// String variables count their places and bytes: a text that would pass the budget is refused
// with the report and nothing stored, one written shorter gives its bytes back, and a reset gives
// back all.
TEST_F(ScriptMemoryTest, StringVariablesCountAgainstTheBudget) {
  Load({Event({Wait(0, 100)}, 0)});
  const int64_t limit = int64_t{4} << 20;
  ScriptBudget_SetLimit(limit);
  const int64_t start = ScriptBudget_Used();
  const std::string three(size_t{3} << 20, 'a');
  Var_WriteString(S(1), nullptr, three);
  EXPECT_EQ(ScriptBudget_Used() - start, int64_t{2} * 32 + static_cast<int64_t>(three.size()));
  EXPECT_TRUE(VzRun_TakeReports().empty());
  Var_WriteString(S(2), nullptr, std::string(three));
  EXPECT_TRUE(Var_ReadString(S(2), nullptr).empty());
  std::vector<std::string> reports = VzRun_TakeReports();
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].substr(0, reports[0].find('\n')),
            "【メモリ】文字列の格納（格納先 3000002） は実行されません：ゲームが保持できる量（4 MiB）を超えます。"
            "メモリ不足の疑いがあります。");
  // The last string variable alone would take a million places.
  Var_WriteString(S(999999), nullptr, "x");
  EXPECT_EQ(Var_Running.stringVars.size(), 2u);
  EXPECT_EQ(VzRun_TakeReports().size(), 1u);
  Var_WriteString(S(1), nullptr, "short");
  Var_WriteString(S(2), nullptr, std::string(three));
  EXPECT_EQ(Var_ReadString(S(2), nullptr).size(), three.size());
  EXPECT_EQ(ScriptBudget_Used() - start, Var_TextBytes(Var_Running));
  EXPECT_LE(ScriptBudget_Used(), limit);
  Var_Reset(Var_Running);
  EXPECT_EQ(ScriptBudget_Used(), start);
}

// The files a script writes count by name against what a game may write, not against its memory:
// a file written again counts what it holds now, and one that would pass the bound is neither
// counted nor written.
TEST_F(ScriptMemoryTest, TextWritesCountByFileAgainstWhatAGameMayWrite) {
  Load({Event({Wait(0, 100)}, 0)});
  ScriptBudget_SetDiskLimit((int64_t{2} << 20) + 4096);
  const int64_t start = ScriptBudget_Used();
  Var_WriteString(S(1), nullptr, std::string(size_t{1} << 20, 'w'));
  const int64_t text = ScriptBudget_Used() - start;
  Game_CommandInterpreter runner;
  Game_EventCommand command;
  auto write = [&](const char* path) {
    command = Cmd(0, {122, S(1), 0x600, 0}, {path});
    runner.current = &command;
    Interp_CmdString(runner);
  };
  for (int i = 0; i < 3; ++i) write("out/a.txt");
  write("out/b.txt");
  EXPECT_TRUE(VzRun_TakeReports().empty());
  write("out/c.txt");  // two files of 1 MiB and their names: the third does not fit
  EXPECT_EQ(std::filesystem::file_size("out/a.txt"), size_t{1} << 20);
  EXPECT_TRUE(std::filesystem::exists("out/b.txt"));
  EXPECT_FALSE(std::filesystem::exists("out/c.txt"));
  EXPECT_EQ(VzRun_TakeReports().size(), 1u);
  EXPECT_LE(ScriptBudget_DiskUsed(), (int64_t{2} << 20) + 4096);
  EXPECT_LT(ScriptBudget_Used() - start - text, 4096);  // the names alone
  ScriptBudget_ForgetFiles();
  ScriptBudget_SetDiskLimit(-1);
  Var_Reset(Var_Running);
  EXPECT_EQ(ScriptBudget_Used(), start);
}

// A file's count whose own memory fails (its name's key, its place in the table) is refused for
// memory with nothing counted, on the disk or against the budget, and throws nothing: a download's
// worker counts its file off the game's thread.
TEST_F(ScriptMemoryTest, AFileCountShortOfMemoryIsRefusedWithNothingCounted) {
  ScriptBudget_ForgetFiles();
  const int64_t used = ScriptBudget_Used();
  const std::string path = "/game/out/a file named long enough to be allocated.txt";
  ScriptBudget_Cause cause = ScriptBudget_Cause::Disk;
  bool counted = false;
  for (long n = 0; !counted; ++n) {
    SCOPED_TRACE(n);
    ASSERT_LT(n, 20);
    {
      const vztest::FailingAllocation fail(n);
      EXPECT_NO_THROW(counted = ScriptBudget_CountFileBytes(path, 100, &cause));
      EXPECT_EQ(counted, !vztest::FailingAllocation::Reached());
    }
    if (counted) break;
    EXPECT_EQ(cause, ScriptBudget_Cause::Memory);
    EXPECT_EQ(ScriptBudget_DiskUsed(), 0);
    EXPECT_EQ(ScriptBudget_Used(), used);
  }
  EXPECT_EQ(ScriptBudget_DiskUsed(), 100 + static_cast<int64_t>(path.size()));
  ScriptBudget_ForgetFiles();
  EXPECT_EQ(ScriptBudget_Used(), used);
}

// A text too long to keep is refused before it is made, whatever would make it: with no block of
// 16 MiB to be had, each command still says the text is too long, and how long (a join without a
// code as the expansion would cut it, a byte past the bound), never that memory ran out, and its
// destination keeps what it held.
TEST_F(ScriptMemoryTest, TextsTooLongToKeepAreRefusedBeforeTheyAreMade) {
  const size_t bound = Var_MaxStringLength;
  std::ofstream("over.bin", std::ios::binary) << std::string(bound / 4 * 3 + 1, 'b');
  const struct {
    const char* what;
    Game_EventCommand command;
    long long size;
  } cases[] = {
      {"a text doubled", Cmd(0, {122, S(1), 0x100 | 1, S(1)}), 16777218},
      {"a variable operation's join", SetVar(0, S(1), S(1), 0, 1, 0), 16777217},
      {"a database cell's append", Cmd(0, {250, 0, 1, 1, 2 | 1 << 4 | 2 << 8, 0}, {std::string(bound / 2, 'y')}),
       16777217},
      {"a file as Base64", Cmd(0, {122, S(3), 0xE00, 0}, {"over.bin"}), 16777220},
  };
  std::vector<Game_EventCommand> commands;
  std::vector<std::string> expected;
  for (const auto& c : cases) {
    commands.push_back(c.command);
    expected.push_back(std::string(c.what) + ": 文字列が長すぎるため格納できませんでした（" + std::to_string(c.size) +
                       " バイト、上限 16777216 バイト）");
  }
  commands.push_back(Wait(0, 100));
  Load({Event(commands)});
  const std::string half(bound / 2 + 1, 'x');
  Var_WriteString(S(1), nullptr, half);
  Game_DbTypeData& user = Db_UserDb.typeData[0];
  user.itemKinds = {1000, 2000};
  for (Game_DbDataRow& row : user.rows) row.strings = {std::string(bound / 2 + 1, 'c')};
  VzRun_TakeReports();
  {
    ShortOfMemory fail(size_t{16} << 20);
    Frames(1);  // the commands in turn, each reporting once
  }
  std::vector<std::string> lines;
  const std::vector<std::string> reports = VzRun_TakeReports();
  for (size_t i = 0; i < reports.size(); ++i)
    lines.push_back(std::string(i < std::size(cases) ? cases[i].what : "more") + ": " +
                    reports[i].substr(0, reports[i].find('\n')));
  EXPECT_EQ(lines, expected);
  EXPECT_TRUE(Var_ReadString(S(1), nullptr) == half);
  EXPECT_TRUE(Var_ReadString(S(3), nullptr).empty());
  EXPECT_EQ(Db_ReadString(Db_UserDb, 0, 1, 1).size(), bound / 2 + 1);
}

// The dump of the live blocks that a request the heaps cannot serve writes asks for no block of
// its own: with only small requests served (the log's own file handling makes a few), it still
// tells every block and returns.
std::atomic<int> g_dumpedBlocks{0};
void CountDumpedBlocks(const char16_t* text, void*) {
  static const char16_t kName[] = u"ShortMemoryTest";
  for (const char16_t* at = text; *at; ++at) {
    size_t n = 0;
    while (kName[n] && at[n] == kName[n]) ++n;
    if (!kName[n]) g_dumpedBlocks.fetch_add(1);
  }
}

TEST_F(ScriptMemoryTest, DumpOfLiveBlocksAsksForNoMemory) {
  std::vector<void*> blocks;
  // Blocks of the large heap: the small one hands out much of its memory through the threads' caches.
  for (int i = 0; i < 300; ++i)
    blocks.push_back(VuZor::Memory_Alloc(static_cast<size_t>(70000 + 16 * i), "ShortMemoryTest", i));
  VuZor::Log_AddTextUtf16(u"\n");  // the log's file is open before memory runs short
  g_dumpedBlocks = 0;
  VuZor::Log_SetListener(CountDumpedBlocks, nullptr);
  void* refused = &blocks;
  {
    ShortOfMemory fail(4096);
    refused = VuZor::Memory_Alloc(VuZor::MEMORY_MAX_REQUEST + 1, "ShortMemoryTest", 0);
  }
  VuZor::Log_SetListener(nullptr, nullptr);
  EXPECT_EQ(refused, nullptr);
  EXPECT_GE(g_dumpedBlocks.load(), 300);
  for (void* b : blocks) VuZor::Memory_Free(b);
}

}  // namespace
