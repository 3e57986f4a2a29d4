#include "ScriptBudget.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <cstdint>
#include <thread>
#include <vector>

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

// The files a game writes count by name against a bound of their own, each at what it holds now
// with its name's length: a file written again counts only its growth, however often, and the name
// table counts against the budget. A new game forgets both.
TEST(ScriptBudget, WrittenFilesCountByNameAgainstABoundOfTheirOwn) {
  BudgetLimit limit(1 << 20);
  ScriptBudget_SetDiskLimit(1000);
  ScriptBudget_ForgetFiles();
  const int64_t start = ScriptBudget_Used();
  ScriptBudget_Cause cause = ScriptBudget_Cause::Memory;
  const std::string a = "/game/out/a.txt";  // 15 characters
  EXPECT_TRUE(ScriptBudget_CountFileBytes(a, 0, &cause));
  EXPECT_EQ(ScriptBudget_DiskUsed(), 15);
  for (int i = 0; i < 1000; ++i) ASSERT_TRUE(ScriptBudget_CountFileBytes(a, 400, &cause)) << i;
  EXPECT_TRUE(ScriptBudget_CountFileBytes("\\GAME\\OUT\\A.TXT", 400, &cause));  // the same file
  EXPECT_EQ(ScriptBudget_DiskUsed(), 415);
  const int64_t entry = ScriptBudget_Used() - start;
  EXPECT_GT(entry, 15);  // the name and its place in the table, once
  EXPECT_LT(entry, 1000);
  // Past the bound: refused for the disk, nothing counted.
  EXPECT_FALSE(ScriptBudget_CountFileBytes("/game/b.txt", 575, &cause));
  EXPECT_EQ(cause, ScriptBudget_Cause::Disk);
  EXPECT_EQ(ScriptBudget_DiskUsed(), 415);
  EXPECT_EQ(ScriptBudget_Used() - start, entry);
  EXPECT_TRUE(ScriptBudget_CountFileBytes("/game/b.txt", 574, &cause));
  EXPECT_EQ(ScriptBudget_DiskUsed(), 1000);
  // A file that shrinks gives its bytes back; one that grows past the bound keeps what it held.
  EXPECT_TRUE(ScriptBudget_CountFileBytes(a, 100, &cause));
  EXPECT_EQ(ScriptBudget_DiskUsed(), 700);
  EXPECT_FALSE(ScriptBudget_CountFileBytes(a, 401, &cause));
  EXPECT_EQ(ScriptBudget_DiskUsed(), 700);
  // A name the budget cannot take is refused for memory.
  ScriptBudget_SetLimit(ScriptBudget_Used());
  EXPECT_FALSE(ScriptBudget_CountFileBytes("/game/c.txt", 0, &cause));
  EXPECT_EQ(cause, ScriptBudget_Cause::Budget);
  ScriptBudget_SetLimit(1 << 20);
  ScriptBudget_ForgetFiles();
  EXPECT_EQ(ScriptBudget_DiskUsed(), 0);
  EXPECT_EQ(ScriptBudget_Used(), start);
  EXPECT_TRUE(ScriptBudget_CountFileBytes("/game/b.txt", 985, &cause));
  ScriptBudget_ForgetFiles();
  // A long name takes its length from the budget, beside its place in the table.
  const std::string longName = "/game/" + std::string(600, 'n');
  EXPECT_TRUE(ScriptBudget_CountFileBytes(longName, 0, &cause));
  EXPECT_GT(ScriptBudget_Used() - start, 606);
  ScriptBudget_ForgetFiles();
  ScriptBudget_SetDiskLimit(-1);
  EXPECT_EQ(ScriptBudget_DiskLimit(), ScriptBudget_DefaultDiskLimit);
}

}  // namespace
