#include "ScriptBudget.h"

#include <gtest/gtest.h>
#include <sys/statvfs.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <string>
#include <cstdint>
#include <thread>
#include <vector>

#include "DataTestUtil.h"
#include "EscapedText.h"

namespace {

struct BudgetLimit {
  explicit BudgetLimit(int64_t bytes) { ScriptBudget_SetLimit(bytes); }
  ~BudgetLimit() {
    ScriptBudget_Give(ScriptBudget_Used());
    ScriptBudget_SetLimit(-1);
  }
};

TEST(ScriptBudget, TakesUpToTheLimitAndRefusesPastItWithNothingTaken) {
  BudgetLimit limit(100);
  EXPECT_TRUE(ScriptBudget_Take(60));
  EXPECT_FALSE(ScriptBudget_Take(41));
  EXPECT_EQ(ScriptBudget_Used(), 60);
  EXPECT_TRUE(ScriptBudget_Take(40));
  EXPECT_FALSE(ScriptBudget_Take(1));
  EXPECT_FALSE(ScriptBudget_Resize(10, 11));
  EXPECT_TRUE(ScriptBudget_Resize(50, 20));
  EXPECT_EQ(ScriptBudget_Used(), 70);
  EXPECT_FALSE(ScriptBudget_Take(INT64_MAX));
  ScriptBudget_Give(1000);
  EXPECT_EQ(ScriptBudget_Used(), 0);
  ScriptBudget_SetLimit(-1);
  EXPECT_EQ(ScriptBudget_Limit(), ScriptBudget_DefaultLimit);
}

TEST(ScriptBudget, ThreadsTakingAtOnceNeverPassTheLimit) {
  BudgetLimit limit(1000);
  std::vector<std::thread> threads;
  std::atomic<int> taken{0};
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 1000; ++i) {
        if (ScriptBudget_Take(3)) taken.fetch_add(1);
      }
    });
  }
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(taken.load(), 333);
  EXPECT_EQ(ScriptBudget_Used(), 999);
}

// What a file of `bytes` takes on the file system of the current folder: whole blocks, at least one,
// as the system tells its block.
int64_t OnDisk(int64_t bytes) {
  struct statvfs fs {};
  EXPECT_EQ(statvfs(".", &fs), 0);
  const int64_t block = static_cast<int64_t>(fs.f_frsize);
  return (std::max<int64_t>(bytes, 1) + block - 1) / block * block;
}

// A fresh game folder (the current one) with nothing counted and no floor (a test program keeps
// none), the bound and the floor put back after.
class WrittenFilesTest : public datatest::DataTest {
 protected:
  void SetUp() override {
    DataTest::SetUp();
    Game_FolderPath = dir_.generic_string() + "/";
    ScriptBudget_ForgetFiles();
    ScriptBudget_SetDiskFloor(0, 0);
  }
  void TearDown() override {
    ScriptBudget_ForgetFiles();
    ScriptBudget_SetDiskLimit(-1);
    ScriptBudget_SetDiskFloor(0, 0);
    Game_FolderPath.clear();
    DataTest::TearDown();
  }
  // Writes `bytes` bytes at `name` (in the game folder) as a game's write does: counted first, its
  // folders and the file made only once it may be. False with the cause when it was refused.
  static bool Write(const std::string& name, size_t bytes, ScriptBudget_Cause* refused = nullptr) {
    ScriptBudget_DiskWrite counted(Game_FolderPath + name, static_cast<int64_t>(bytes));
    ScriptBudget_Cause cause = ScriptBudget_Cause::Memory;
    if (!counted.Take(&cause)) {
      if (refused) *refused = cause;
      return false;
    }
    Util_MakeDirectoryPath(name, Game_FolderPath);
    return RtSys_WriteWholeFile(Game_FolderPath + name, std::string(bytes, 'x'));
  }
};

// Each file counts by what it is on the disk, whatever name reaches it: a name in another letter
// case that finds it counts once, a twin that is a file of its own counts apart, a rename keeps its
// count, and every folder a write makes takes a block. A file written again counts only its growth.
TEST_F(WrittenFilesTest, EachFileCountsByWhatItIsOnTheDisk) {
  const int64_t start = ScriptBudget_Used();
  const int64_t block = OnDisk(1);
  ASSERT_TRUE(Write("a.txt", 1));
  EXPECT_EQ(ScriptBudget_DiskUsed(), block);
  ASSERT_TRUE(Write("a.txt", static_cast<size_t>(block) + 1));
  EXPECT_EQ(ScriptBudget_DiskUsed(), 2 * block);
  ASSERT_TRUE(Write("A.TXT", 10));  // the same file, written smaller
  EXPECT_FALSE(std::filesystem::exists("A.TXT"));
  EXPECT_EQ(ScriptBudget_DiskUsed(), block);
  // Twins a game ships are two files: each counts what it is written to hold.
  datatest::WriteText("twin.bin", "");
  datatest::WriteText("TWIN.bin", "");
  ASSERT_TRUE(Write("twin.bin", static_cast<size_t>(block)));
  ASSERT_TRUE(Write("TWIN.bin", static_cast<size_t>(block)));
  EXPECT_EQ(ScriptBudget_DiskUsed(), 3 * block);
  // A file set aside keeps its count, and the new one at its name counts beside it.
  std::filesystem::rename("a.txt", "a.txt.broken");
  ASSERT_TRUE(Write("a.txt", 1));
  EXPECT_EQ(ScriptBudget_DiskUsed(), 4 * block);
  // Three folders made on the way, a block each.
  ASSERT_TRUE(Write("d/e/f/g.txt", 1));
  EXPECT_EQ(ScriptBudget_DiskUsed(), 8 * block);
  // Past the bound: refused, nothing counted and nothing made, not even a folder.
  ScriptBudget_SetDiskLimit(ScriptBudget_DiskUsed() + 3 * block);
  ScriptBudget_Cause cause = ScriptBudget_Cause::Memory;
  EXPECT_FALSE(Write("h/i/j/k.txt", 1, &cause));
  EXPECT_EQ(cause, ScriptBudget_Cause::Disk);
  EXPECT_FALSE(std::filesystem::exists("h"));
  EXPECT_EQ(ScriptBudget_DiskUsed(), 8 * block);
  EXPECT_TRUE(Write("h/i/j.txt", 1));
  EXPECT_EQ(ScriptBudget_DiskUsed(), ScriptBudget_DiskLimit());
  ScriptBudget_SetDiskLimit(-1);
  // A path no write can take (a file where a folder would be) is told as none, and counts as a file
  // alone until its write fails.
  RtSys_DiskPlace place;
  EXPECT_FALSE(RtSys_GetDiskPlace(Game_FolderPath + "a.txt/b.txt", &place));
  {
    ScriptBudget_DiskWrite file(Game_FolderPath + "a.txt/b.txt", 1);
    ScriptBudget_DiskWrite folder(Game_FolderPath + "a.txt/c", 0, ScriptBudget_DiskWrite::Folder);
    ASSERT_TRUE(file.Take(&cause) && folder.Take(&cause));
    EXPECT_EQ(ScriptBudget_DiskUsed(), 11 * block + 4096);  // at the block of a disk that tells none
  }
  EXPECT_FALSE(Write("a.txt/b.txt", 1));
  EXPECT_EQ(ScriptBudget_DiskUsed(), 11 * block);
  // The table of files is memory of the game's: one entry a file, a name the budget cannot take
  // refused for it, and all given back with the count.
  EXPECT_EQ(ScriptBudget_WrittenFilesHeld(), ScriptBudget_Used() - start);
  EXPECT_GT(ScriptBudget_WrittenFilesHeld(), 0);
  ScriptBudget_SetLimit(ScriptBudget_Used());
  EXPECT_FALSE(Write("m.txt", 1, &cause));
  EXPECT_EQ(cause, ScriptBudget_Cause::Budget);
  EXPECT_FALSE(std::filesystem::exists("m.txt"));
  ScriptBudget_SetLimit(-1);
  ScriptBudget_ForgetFiles();
  EXPECT_EQ(ScriptBudget_DiskUsed(), 0);
  EXPECT_EQ(ScriptBudget_Used(), start);
}

// No write leaves its file system with less free room or fewer free inodes than the floor: past
// either it is refused with nothing made, and the file it would replace stays.
TEST_F(WrittenFilesTest, NoWriteGoesBelowTheFloorOfRoomOrInodes) {
  ASSERT_TRUE(Write("kept.txt", 3));
  struct statvfs fs {};
  ASSERT_EQ(statvfs(".", &fs), 0);
  const int64_t freeBytes = static_cast<int64_t>(fs.f_bavail * fs.f_frsize);
  const int64_t freeInodes = static_cast<int64_t>(fs.f_favail);
  const int64_t used = ScriptBudget_DiskUsed();
  struct Case {
    const char* what;
    int64_t bytes, inodes;
  } cases[] = {{"room", freeBytes + (int64_t{1} << 30), 0}, {"inodes", 0, freeInodes + 1000}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScriptBudget_SetDiskFloor(c.bytes, c.inodes);
    ScriptBudget_Cause cause = ScriptBudget_Cause::Memory;
    EXPECT_FALSE(Write("kept.txt", 5, &cause));
    EXPECT_EQ(cause, ScriptBudget_Cause::Floor);
    EXPECT_FALSE(Write("new/file.txt", 5, &cause));
    EXPECT_EQ(cause, ScriptBudget_Cause::Floor);
    EXPECT_EQ(datatest::ReadText("kept.txt"), "xxx");
    EXPECT_FALSE(std::filesystem::exists("new"));
    EXPECT_EQ(ScriptBudget_DiskUsed(), used);
  }
  // The floor is weighed with the write landed: one that would cross it from above is refused,
  // one that stays above goes. The margin leaves room for what others write meanwhile.
  const int64_t margin = std::min<int64_t>(freeBytes / 2, int64_t{1} << 30);
  ScriptBudget_SetDiskFloor(freeBytes - margin, 0);
  ScriptBudget_SetDiskLimit(int64_t{1} << 50);
  {
    ScriptBudget_DiskWrite crossing(Game_FolderPath + "big.bin", 2 * margin);  // counted, never written
    ScriptBudget_Cause cause = ScriptBudget_Cause::Memory;
    EXPECT_FALSE(crossing.Take(&cause));
    EXPECT_EQ(cause, ScriptBudget_Cause::Floor);
  }
  EXPECT_EQ(ScriptBudget_DiskUsed(), used);
  EXPECT_TRUE(Write("small.txt", 1));
  ScriptBudget_SetDiskLimit(-1);
  // The system journal's share: 15%, at most 4 GiB and one inode for each 4 KiB of that.
  ScriptBudget_SetDiskFloor(-1, -1);
  const int64_t gib = int64_t{1} << 30;
  struct Share {
    int64_t totalBytes, totalInodes, bytes, inodes;
  } shares[] = {
      {10 * gib, 1000000, 10 * gib / 100 * 15, 150000},
      {252 * gib, 16777216, 4 * gib, 1048576},
      {0, 0, 0, 0},
  };
  for (const Share& s : shares) {
    int64_t bytes = -1, inodes = -1;
    ScriptBudget_DiskFloor(s.totalBytes, s.totalInodes, &bytes, &inodes);
    EXPECT_EQ(bytes, s.bytes) << s.totalBytes;
    EXPECT_EQ(inodes, s.inodes) << s.totalInodes;
  }
  // On a disk that has the share free and more, a write goes.
  const int64_t share = std::min(static_cast<int64_t>(fs.f_blocks * fs.f_frsize) / 100 * 15, int64_t{4} << 30);
  if (freeBytes > share + (int64_t{1} << 30)) {
    EXPECT_TRUE(Write("kept.txt", 5));
  }
}

// An empty file takes a block and an inode as any other: it counts against the bound and the floor.
TEST_F(WrittenFilesTest, AnEmptyFileTakesABlockAndAnInode) {
  ASSERT_TRUE(Write("empty.txt", 0));
  EXPECT_EQ(ScriptBudget_DiskUsed(), OnDisk(0));
  ScriptBudget_Cause cause = ScriptBudget_Cause::Memory;
  ScriptBudget_SetDiskLimit(ScriptBudget_DiskUsed());
  EXPECT_FALSE(Write("bound.txt", 0, &cause));
  EXPECT_EQ(cause, ScriptBudget_Cause::Disk);
  ScriptBudget_SetDiskLimit(-1);
  struct statvfs fs {};
  ASSERT_EQ(statvfs(".", &fs), 0);
  ScriptBudget_SetDiskFloor(0, static_cast<int64_t>(fs.f_favail) + 1000);
  cause = ScriptBudget_Cause::Memory;
  EXPECT_FALSE(Write("floor.txt", 0, &cause));
  EXPECT_EQ(cause, ScriptBudget_Cause::Floor);
  EXPECT_FALSE(std::filesystem::exists("bound.txt") || std::filesystem::exists("floor.txt"));
  EXPECT_EQ(ScriptBudget_DiskUsed(), OnDisk(0));
}

// A file replaced while another hard link keeps its bytes on the disk keeps its count, and the new
// one counts beside it: the bound sees both, before the write as after it.
TEST_F(WrittenFilesTest, AReplacedFileThatAnotherLinkKeepsStaysCounted) {
  const int64_t block = OnDisk(1);
  ASSERT_TRUE(Write("a.txt", 1));
  std::filesystem::create_hard_link("a.txt", "kept.txt");
  ScriptBudget_Cause cause = ScriptBudget_Cause::Memory;
  ScriptBudget_SetDiskLimit(2 * block - 1);
  EXPECT_FALSE(Write("a.txt", 1, &cause));
  EXPECT_EQ(cause, ScriptBudget_Cause::Disk);
  ScriptBudget_SetDiskLimit(-1);
  ASSERT_TRUE(Write("a.txt", 1));
  EXPECT_EQ(ScriptBudget_DiskUsed(), 2 * block);
  // Its last name replaced, a file gives its count to the one that takes its place.
  ASSERT_TRUE(Write("a.txt", 1));
  EXPECT_EQ(ScriptBudget_DiskUsed(), 2 * block);
}

// A restart carries the count: the program it starts takes over the total and the files it knows,
// so a file written again there counts only its growth, and a new file counts beside the rest. What
// exceeds the variable's share of files goes on in the total; a spoilt text takes what reads of it.
TEST_F(WrittenFilesTest, ACountCarriedOverARestartGoesOn) {
  ASSERT_TRUE(Write("a.txt", 1));
  ASSERT_TRUE(Write("sub/b.txt", 10000));
  const int64_t used = ScriptBudget_DiskUsed();
  const int64_t held = ScriptBudget_WrittenFilesHeld();
  const std::string carried = ScriptBudget_DiskCountToCarry();
  ScriptBudget_ForgetFiles();
  ScriptBudget_TakeOverDiskCount(carried.c_str());
  EXPECT_EQ(ScriptBudget_DiskUsed(), used);
  EXPECT_EQ(ScriptBudget_WrittenFilesHeld(), held);
  ASSERT_TRUE(Write("sub/b.txt", 10000));
  EXPECT_EQ(ScriptBudget_DiskUsed(), used);
  ASSERT_TRUE(Write("c.txt", 1));
  EXPECT_EQ(ScriptBudget_DiskUsed(), used + OnDisk(1));

  // More files than a variable carries by name: the total still goes on whole.
  for (int i = 0; i < 1030; ++i) ASSERT_TRUE(Write("many/" + std::to_string(i), static_cast<size_t>(8 * i)));
  const int64_t many = ScriptBudget_DiskUsed();
  const std::string big = ScriptBudget_DiskCountToCarry();
  EXPECT_LT(big.size(), size_t{128} << 10);
  ScriptBudget_ForgetFiles();
  ScriptBudget_TakeOverDiskCount(big.c_str());
  EXPECT_EQ(ScriptBudget_DiskUsed(), many);
  // The largest are known by name: written again as they are, they count nothing more.
  ASSERT_TRUE(Write("many/1029", 8 * 1029));
  ASSERT_TRUE(Write("sub/b.txt", 10000));
  EXPECT_EQ(ScriptBudget_DiskUsed(), many);

  struct Spoilt {
    const char* text;
    int64_t counted;
  } spoilt[] = {
      {"", 0}, {"x12", 0}, {"12x 5:6:7", 12}, {"12 5:6", 12}, {"12 5:6:7 8", 19}, {"12 5::7", 12}, {"12 :6:7", 12},
      {"99999999999999999999999999", int64_t{1} << 56},
  };
  for (const Spoilt& s : spoilt) {
    SCOPED_TRACE(s.text);
    ScriptBudget_ForgetFiles();
    ScriptBudget_TakeOverDiskCount(s.text);
    EXPECT_EQ(ScriptBudget_DiskUsed(), s.counted);
  }
  // Files at the most a number may count, enough of them to pass 2^63: the total stays at the
  // most it can be, and a byte more is refused as after one of them.
  for (int files : {1, 127, 128, 300}) {
    SCOPED_TRACE(files);
    std::string text = "72057594037927936";
    for (int i = 1; i <= files; ++i) text += " 1:" + std::to_string(i) + ":72057594037927936";
    ScriptBudget_ForgetFiles();
    ScriptBudget_TakeOverDiskCount(text.c_str());
    EXPECT_EQ(ScriptBudget_DiskUsed(), files < 127 ? (files + 1) * (int64_t{1} << 56) : INT64_MAX);
    ScriptBudget_Cause cause = ScriptBudget_Cause::Memory;
    EXPECT_FALSE(Write("one.txt", 1, &cause));
    EXPECT_EQ(cause, ScriptBudget_Cause::Disk);
  }
  EXPECT_FALSE(std::filesystem::exists("one.txt"));
  ScriptBudget_ForgetFiles();
  ScriptBudget_TakeOverDiskCount(nullptr);
  EXPECT_EQ(ScriptBudget_DiskUsed(), 0);
}

}  // namespace
