// A load short of memory at any allocation: the game is the saved one whole, or the one that ran
// before the load, and the runner that asked for the load is touched no more once the game it
// belonged to is gone.
#include <string>
#include <vector>

#include "InterpTestUtil.h"
#include "Random.h"
#include "SaveBudgetGame.h"
#include "ShortOfMemory.h"
#include "interpreter/CommandInterpreter.h"
#include "presentation/Picture.h"
#include "shell/Save.h"

using namespace interptest;

namespace {

using savebudget::C;
using savebudget::S;

class SaveMemoryTest : public savebudget::SaveBudgetGame {};

struct Game {
  int32_t variable = 0, cell = 0, random = 0;
  std::string text, picture;
  bool operator==(const Game& o) const {
    return variable == o.variable && cell == o.cell && random == o.random && text == o.text && picture == o.picture;
  }
};

Game Now() {
  Game g;
  g.variable = Var_ReadInt(V(3), nullptr);
  g.cell = Var_ReadInt(C(0, 2, 0), nullptr);
  g.random = Util_NextRandomValue(1, 0);
  g.text = Var_ReadString(S(1), nullptr);
  g.picture = PictureList.pictures.size() == 1 ? PictureList.pictures[0].fileName : "(none)";
  return g;
}

void Make(const Game& g) {
  Var_WriteInt(V(3), g.variable, nullptr);
  Var_WriteInt(C(0, 2, 0), g.cell, nullptr);
  Var_WriteString(S(1), nullptr, g.text);
  Util_NextRandomValue(2, g.random);
  PictureList_Clear(false);
  Game_Picture p;
  p.number = 4;
  p.fileName = g.picture;
  PictureList.pictures.push_back(p);
  PictureList_RebuildIndex(PictureList);
}

// The load command run by a map event's runner, failing at allocation `failAt`: the allocations
// left before it, -1 when it was reached.
long LoadFromAnEvent(long failAt) {
  SystemInfo.titleResetFlag = 0;
  Interp_LoadedThisFrame = 0;
  std::vector<Game_CommandInterpreter>& runners = CurrentMap.events[0].childRunners;
  runners.clear();
  runners.emplace_back();
  StartOwnRunner(runners[0], {Cmd(0, {220, 1, 1})});
  const vztest::FailingAllocation fail(failAt);
  Interp_Run(runners[0]);
  return vztest::g_failIn;
}

TEST_F(SaveMemoryTest, ALoadShortOfMemoryAnywhereIsWholeOrNothing) {
  const Game saved{10, 99, 12345, "saved", "Saved.png"}, running{44, 55, 777, "running", "Running.png"};
  Make(saved);
  ASSERT_TRUE(Save_ToSlot(1, "Save/SaveData"));
  Make(running);
  // The allocations of one load, counted.
  const long allocations = (1L << 40) - LoadFromAnEvent(1L << 40);
  ASSERT_EQ(Now(), saved);
  ASSERT_EQ(Interp_LoadedThisFrame, 1);
  ASSERT_GT(allocations, 100);
  // Every allocation of the last part (the load completing, the transition after it), and a
  // spread of the earlier ones.
  const long dense = std::min(allocations, 400L);
  std::vector<long> failAt;
  for (long n = 0; n < allocations - dense; n += std::max(1L, (allocations - dense) / 100)) failAt.push_back(n);
  for (long n = allocations - dense; n < allocations; ++n) failAt.push_back(n);
  int applied = 0, keptRunning = 0;
  for (long n : failAt) {
    SCOPED_TRACE(n);
    Make(running);
    LoadFromAnEvent(n);
    if (Interp_LoadedThisFrame) {
      ++applied;
      const Game now = Now();
      EXPECT_EQ(now.variable, saved.variable);
      EXPECT_EQ(now.cell, saved.cell);
      EXPECT_EQ(now.text, saved.text);
      EXPECT_EQ(now.random, saved.random) << "the game's random numbers go on from the save's";
      // Short of memory as the load completes, a picture may stay without its image, never gone.
      EXPECT_EQ(now.picture, saved.picture);
    } else {
      ++keptRunning;
      EXPECT_EQ(Now(), running);
    }
  }
  EXPECT_GT(applied, 0);
  EXPECT_GT(keptRunning, 0);
}

}  // namespace
