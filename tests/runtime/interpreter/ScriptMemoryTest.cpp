// A game's script short of memory: refusals past the budget and allocations that fail inside a
// command are that command's failure, told in the player's words, and the game goes on.
#include <sys/statvfs.h>

#include <algorithm>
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
#include "vzplat/TestHooks.h"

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

// What a file of `bytes` takes on the file system of the current folder: whole blocks, at least one.
int64_t OnDisk(int64_t bytes) {
  struct statvfs disk {};
  EXPECT_EQ(statvfs(".", &disk), 0);
  const int64_t block = static_cast<int64_t>(disk.f_frsize);
  return (std::max<int64_t>(bytes, 1) + block - 1) / block * block;
}

// The files a script writes count against what a game may write, not against its memory, by what
// lands on the disk: a file written again counts what it holds now, each folder made on the way
// takes a block, twins a game ships count apart, and a write that would pass the bound is neither
// counted nor made, its folders included.
TEST_F(ScriptMemoryTest, TextWritesCountWhatLandsAgainstWhatAGameMayWrite) {
  Load({Event({Wait(0, 100)}, 0)});
  ScriptBudget_ForgetFiles();
  const int64_t mib = int64_t{1} << 20;
  ScriptBudget_SetDiskLimit(OnDisk(1) + 2 * OnDisk(mib));
  const int64_t start = ScriptBudget_Used();
  Var_WriteString(S(1), nullptr, std::string(size_t{1} << 20, 'w'));
  const int64_t text = ScriptBudget_Used() - start;
  Game_CommandInterpreter runner;
  Game_EventCommand command;
  auto write = [&](const std::string& path) {
    command = Cmd(0, {122, S(1), 0x600, 0}, {path});
    runner.current = &command;
    Interp_CmdString(runner);
  };
  for (int i = 0; i < 3; ++i) write("out/a.txt");
  write("out/b.txt");
  EXPECT_TRUE(VzRun_TakeReports().empty());
  write("out/c.txt");  // the folder and two files of 1 MiB: the third does not fit
  EXPECT_EQ(std::filesystem::file_size("out/a.txt"), size_t{1} << 20);
  EXPECT_TRUE(std::filesystem::exists("out/b.txt"));
  EXPECT_FALSE(std::filesystem::exists("out/c.txt"));
  EXPECT_EQ(VzRun_TakeReports().size(), 1u);
  EXPECT_EQ(ScriptBudget_DiskUsed(), OnDisk(1) + 2 * OnDisk(mib));
  EXPECT_LT(ScriptBudget_Used() - start - text, 4096);  // the table of files alone
  // Twins the game ships are files of their own: the second no longer fits.
  std::ofstream("twin.txt") << "";
  std::ofstream("TWIN.txt") << "";
  Var_WriteString(S(1), nullptr, std::string(size_t{1} << 20, 't'));
  ScriptBudget_ForgetFiles();
  ScriptBudget_SetDiskLimit(OnDisk(mib) + OnDisk(mib) / 2);
  write("twin.txt");
  write("TWIN.txt");
  EXPECT_EQ(VzRun_TakeReports().size(), 1u);
  EXPECT_EQ(std::filesystem::file_size("TWIN.txt"), 0u);
  EXPECT_EQ(ScriptBudget_DiskUsed(), OnDisk(mib));
  // A hundred folders deep takes a hundred blocks: past the bound not one of them is made.
  ScriptBudget_ForgetFiles();
  ScriptBudget_SetDiskLimit(50 * OnDisk(1));
  std::string deep;
  for (int i = 0; i < 100; ++i) {
    deep += 'd';
    deep += std::to_string(i);
    deep += '/';
  }
  Var_WriteString(S(1), nullptr, "x");
  write(deep + "x.txt");
  std::vector<std::string> reports = VzRun_TakeReports();
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].substr(0, reports[0].find('\n')),
            "【ファイル】" + deep + "x.txt は書き込まれません：ゲームが書き出せる量（0 MiB）を超えます。");
  EXPECT_FALSE(std::filesystem::exists("d0"));
  EXPECT_EQ(ScriptBudget_DiskUsed(), 0);
  ScriptBudget_SetDiskLimit(-1);
  write(deep + "x.txt");
  EXPECT_TRUE(std::filesystem::exists(deep + "x.txt"));
  EXPECT_EQ(ScriptBudget_DiskUsed(), 101 * OnDisk(1));
  ScriptBudget_ForgetFiles();
  Var_Reset(Var_Running);
  EXPECT_EQ(ScriptBudget_Used(), start);
}

// Below the floor a game's write is refused with its own line, naming the room (or the room for
// files) the player keeps free and what would have to be freed for it, and the earlier file stays.
TEST_F(ScriptMemoryTest, AWriteBelowTheFloorIsRefusedAndTheFileStays) {
  Load({Event({Wait(0, 100)}, 0)});
  struct FloorBack {
    ~FloorBack() {
      ScriptBudget_SetDiskFloor(0, 0);
      vzplat::File_SetDiskSize(-1, -1, -1, -1);
    }
  } back;
  struct statvfs disk {};
  ASSERT_EQ(statvfs(".", &disk), 0);
  if (disk.f_frsize != 4096) GTEST_SKIP() << "the figures below are for blocks of 4 KiB";
  std::ofstream("kept.txt") << "old";
  Var_WriteString(S(1), nullptr, "new");
  Game_CommandInterpreter runner;
  Game_EventCommand command = Cmd(0, {122, S(1), 0x600, 0}, {"kept.txt"});
  runner.current = &command;
  // A disk of 64 MiB and 10,000 inodes keeps 15 % free: 10,066,320 bytes and 1,500 inodes.
  ScriptBudget_SetDiskFloor(-1, -1);
  struct Case {
    long long freeBytes, freeInodes;
    const char* line;
  };
  const Case cases[] = {
      // 9 MiB free: the file's block would leave 633,232 bytes (0.604 MiB) too few, said rounded up.
      {9 << 20, 5000,
       "【ファイル】kept.txt は書き込まれません：ディスクに残す空き（9.6 MiB）を下回ります。"
       "そのディスクの空きをあと 0.7 MiB 増やすと書き込めます。"},
      // A floor a byte short of 3 MiB on a disk that has 3 MiB free: 4,095 bytes too few.
      {3 << 20, 5000, nullptr},
      // Short of both: room is what to free first.
      {9 << 20, 1500,
       "【ファイル】kept.txt は書き込まれません：ディスクに残す空き（9.6 MiB）を下回ります。"
       "そのディスクの空きをあと 0.7 MiB 増やすと書き込めます。"},
      {58 << 20, 1500,
       "【ファイル】kept.txt は書き込まれません：ディスクに残す、ファイル 1500 個を置ける空きを下回ります。"
       "そのディスクのファイルをあと 1 個減らすと書き込めます。"},
  };
  for (const Case& c : cases) {
    vzplat::File_SetDiskSize(int64_t{64} << 20, c.freeBytes, 10000, c.freeInodes);
    if (!c.line) ScriptBudget_SetDiskFloor((int64_t{3} << 20) - 1, 0);
    Interp_CmdString(runner);
    ScriptBudget_SetDiskFloor(-1, -1);
    const std::vector<std::string> reports = VzRun_TakeReports();
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].substr(0, reports[0].find('\n')),
              c.line ? std::string(c.line)
                     : "【ファイル】kept.txt は書き込まれません：ディスクに残す空き（3.0 MiB）を下回ります。"
                       "そのディスクの空きをあと 0.1 MiB 増やすと書き込めます。");
    std::ifstream in("kept.txt");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "old");
  }
  ScriptBudget_SetDiskFloor(0, 0);
  Interp_CmdString(runner);
  EXPECT_TRUE(VzRun_TakeReports().empty());
  std::ifstream again("kept.txt");
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(again), {}), "new");
}

// A CSV export is built no further than any text may hold and charged to the budget while it is
// held: past the text bound it is refused before it grows past it (with the program's memory held
// to a little more than that, it still says why), past the budget it is refused for memory, and a
// file past what a game may write is not made. Within all three it writes every row, and written
// again it counts once.
TEST_F(ScriptMemoryTest, ACsvExportIsBuiltWithinTheTextBoundAndTheBudget) {
  Load({Event({Wait(0, 100)}, 0)});
  struct Back {
    ~Back() {
      ScriptBudget_ForgetFiles();
      ScriptBudget_SetDiskLimit(-1);
      ScriptBudget_SetLimit(-1);
    }
  } back;
  const size_t cell = size_t{1} << 20;
  Game_DbTypeData& user = Db_UserDb.typeData[0];
  user.itemKinds = {1000, 2000};
  user.rows.assign(24, Game_DbDataRow{{7}, {std::string(cell, 'c')}});
  Db_UserDb.typeDefs.resize(1);
  Db_UserDb.typeDefs[0].itemNames = {"n", "t"};
  Game_CommandInterpreter runner;
  Game_EventCommand command;
  auto exportRows = [&](int32_t rows) {
    command = Cmd(0, {251, 0, 0, 0, 1 << 12 | 2 << 8, rows}, {"big.csv"});
    runner.current = &command;
    Interp_CmdDatabaseCsv(runner);
    std::vector<std::string> lines;
    for (const std::string& r : VzRun_TakeReports()) lines.push_back(r.substr(0, r.find('\n')));
    return lines;
  };
  {
    const vztest::MemoryCap cap(vztest::g_liveBytes + (size_t{17} << 20));
    EXPECT_EQ(exportRows(24), std::vector<std::string>{
                                  "【CSV出力】big.csv は書き出されません：テキストが長すぎます（上限 16777216 バイト）。"});
  }
  EXPECT_FALSE(std::filesystem::exists("big.csv"));
  ScriptBudget_SetLimit(ScriptBudget_Used() + static_cast<int64_t>(cell));
  const std::vector<std::string> memory = exportRows(2);
  ASSERT_EQ(memory.size(), 1u);
  EXPECT_EQ(memory[0].rfind("【メモリ】big.csv は実行されません", 0), 0u) << memory[0];
  EXPECT_FALSE(std::filesystem::exists("big.csv"));
  ScriptBudget_SetLimit(-1);
  ScriptBudget_ForgetFiles();
  ScriptBudget_SetDiskLimit(int64_t{2} << 20);
  EXPECT_EQ(exportRows(3), std::vector<std::string>{"【ファイル】big.csv は書き込まれません：ゲームが書き出せる量（2 MiB）を超えます。"});
  EXPECT_FALSE(std::filesystem::exists("big.csv"));
  EXPECT_EQ(ScriptBudget_DiskUsed(), 0);
  ScriptBudget_SetDiskLimit(int64_t{24} << 20);
  const int64_t held = ScriptBudget_Used();
  {
    // Held once at its size: no room grown twice over while it is built.
    const vztest::MemoryCap cap(vztest::g_liveBytes + (size_t{16} << 20));
    EXPECT_TRUE(exportRows(15).empty());
  }
  EXPECT_EQ(ScriptBudget_Used(), held + ScriptBudget_WrittenFilesHeld());
  // Its mark and head line ("n","t",), then each row: the number and the quoted text.
  const size_t row = 2 + 1 + cell + 2 + 2;
  EXPECT_EQ(std::filesystem::file_size("big.csv"), 3 + 2 * 4 + 2 + 15 * row);
  const int64_t used = ScriptBudget_DiskUsed();
  EXPECT_EQ(used, OnDisk(static_cast<int64_t>(3 + 2 * 4 + 2 + 15 * row)));
  std::filesystem::resize_file("big.csv", 0);
  EXPECT_TRUE(exportRows(15).empty());
  EXPECT_EQ(ScriptBudget_DiskUsed(), used);
  std::filesystem::remove("big.csv");
}

// A write's count that finds no memory (finding its place, its entry in the table) is refused for
// memory with nothing counted, on the disk or against the budget, and throws nothing: a download's
// worker counts its file off the game's thread. Settled short of memory, it throws nothing either
// and keeps no more counted than it had taken.
TEST_F(ScriptMemoryTest, AFileCountShortOfMemoryIsRefusedWithNothingCounted) {
  Load({Event({Wait(0, 100)}, 0)});
  ScriptBudget_ForgetFiles();
  const int64_t used = ScriptBudget_Used();
  const std::string path = Game_FolderPath + "out/a file named long enough to be allocated.txt";
  const int64_t taken = 2 * OnDisk(1);  // its folder and itself
  // Each allocation fails in turn (some the file layer does without, asking again).
  ScriptBudget_Cause cause = ScriptBudget_Cause::Disk;
  int refusals = 0;
  for (long n = 0;; ++n) {
    SCOPED_TRACE(n);
    ASSERT_LT(n, 500);
    ScriptBudget_ForgetFiles();
    ScriptBudget_DiskWrite write(path, 100);
    bool counted = false, reached = false;
    {
      const vztest::FailingAllocation fail(n);
      EXPECT_NO_THROW(counted = write.Take(&cause));
      reached = vztest::FailingAllocation::Reached();
    }
    if (counted) {
      EXPECT_EQ(ScriptBudget_DiskUsed(), taken);
    } else {
      ++refusals;
      EXPECT_EQ(cause, ScriptBudget_Cause::Memory);
      EXPECT_EQ(ScriptBudget_DiskUsed(), 0);
      EXPECT_EQ(ScriptBudget_Used(), used);
    }
    if (!reached) break;
  }
  EXPECT_GT(refusals, 0);
  for (long n = 0;; ++n) {
    SCOPED_TRACE(n);
    ASSERT_LT(n, 500);
    ScriptBudget_ForgetFiles();
    ScriptBudget_DiskWrite write(path, 100);
    ASSERT_TRUE(write.Take(&cause));
    bool reached = false;
    {
      const vztest::FailingAllocation fail(n);
      EXPECT_NO_THROW(write.Settle());
      reached = vztest::FailingAllocation::Reached();
    }
    // Nothing was made: measured, that counts nothing; unmeasured, what was taken stays.
    EXPECT_TRUE(ScriptBudget_DiskUsed() == 0 || ScriptBudget_DiskUsed() == taken) << ScriptBudget_DiskUsed();
    EXPECT_EQ(ScriptBudget_Used(), used);
    if (!reached) {
      EXPECT_EQ(ScriptBudget_DiskUsed(), 0);
      break;
    }
  }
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
