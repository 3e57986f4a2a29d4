#include "ScriptBudget.h"

#include <gtest/gtest.h>

#include <atomic>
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

}  // namespace
