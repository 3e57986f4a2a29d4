// The input lock (code 125) and input enable (code 126) commands on the input state's flags.
#include "InterpTestUtil.h"
#include "interpreter/CommandHandlers.h"
#include "shell/GameInput.h"

using namespace interptest;

namespace {

// Each test hands one command straight to its handler, without running frames, and then checks the
// flags the handler left in Game_InputState. That record is a global shared by all tests, so SetUp
// and TearDown both reset it. Within a test, flags carry over from one command to the next unless
// the test resets the record itself.
class InputCommandTest : public GameTest {
 protected:
  void SetUp() override {
    GameTest::SetUp();
    Load({Event({Wait(0, 100)}, 0)});
    Game_InputState = GameInput_StateRecord();
  }
  void TearDown() override {
    Game_InputState = GameInput_StateRecord();
    GameTest::TearDown();
  }
  void Lock(std::vector<int32_t> args) { Run(125, std::move(args)); }
  void Enable(std::vector<int32_t> args) { Run(126, std::move(args)); }
  // The code goes in as args[0], so the word with the group and bits is args[1]. The command is
  // kept in a member because runner_.current holds only a pointer to it.
  void Run(int32_t code, std::vector<int32_t> args) {
    args.insert(args.begin(), code);
    command_ = Cmd(0, std::move(args));
    runner_.current = &command_;
    EXPECT_TRUE(code == 125 ? Interp_CmdInputLock(runner_) : Interp_CmdInputEnable(runner_));
  }
  // The group sits in the top four bits: Group(1) is 0x10000000. Shifting as unsigned keeps groups
  // of 8 and above from overflowing a signed value.
  static constexpr int32_t Group(int32_t g) { return static_cast<int32_t>(static_cast<uint32_t>(g) << 28); }

  Game_CommandInterpreter runner_;
  Game_EventCommand command_;
};

TEST_F(InputCommandTest, LockSetsFlagsAndNeverClears) {
  GameInput_StateRecord& in = Game_InputState;
  // Bits 0, 1, 2, 7, 4, 5, 6 are the basic items in order; bit 3 is nothing.
  const struct {
    // Item -1 matches no index, so for bit 3 the loop expects every flag to be 0, while
    // lockPending is still set.
    int bit, item;
  } basic[] = {{0, 0}, {1, 1}, {2, 2}, {7, 3}, {4, 4}, {5, 5}, {6, 6}, {3, -1}};
  for (const auto& b : basic) {
    in = GameInput_StateRecord();
    Lock({1 << b.bit});
    for (int item = 0; item < GameInput_ItemCount; ++item)
      EXPECT_EQ(in.basicLock[item], item == b.item ? 1 : 0) << b.bit << " " << item;
    EXPECT_EQ(in.lockPending, 1);
  }
  in.basicLock[2] = 1;
  Lock({0});
  EXPECT_EQ(in.basicLock[2], 1);  // a clear bit leaves the flag

  const struct {
    int32_t code, index;
  } keys[] = {{99, 0}, {100, 0}, {144, 44}, {355, 255}, {400, 255}};
  for (const auto& k : keys) {
    in = GameInput_StateRecord();
    Lock({Group(1), k.code});
    EXPECT_EQ(in.keyLock[k.index], 1) << k.code;
    EXPECT_EQ(std::count(in.keyLock, in.keyLock + 256, 1), 1);
  }
  // A key code read from a variable.
  Var_Running.variableSets[0][4] = 145;
  in = GameInput_StateRecord();
  Lock({Group(1), V(4)});
  EXPECT_EQ(in.keyLock[45], 1);

  in = GameInput_StateRecord();
  // These values are stored as they are, without taking off 100, and the first also lands in
  // otherLockFlagValue.
  Lock({Group(2) | 0x1F, 17, V(4)});
  EXPECT_TRUE(in.otherLock[0] && in.otherLock[1] && in.otherLock[2] && in.otherLockFlag);
  EXPECT_EQ(in.otherLockValues[0], 17);
  EXPECT_EQ(in.otherLockValues[1], 145);
  EXPECT_EQ(in.otherLockFlagValue, 17);
  in = GameInput_StateRecord();
  Lock({Group(3) | 0xFF, 5});
  EXPECT_EQ(in.lockPending, 1);
  EXPECT_EQ(std::count(in.basicLock, in.basicLock + GameInput_ItemCount, 1), 0);
}

TEST_F(InputCommandTest, EnableBasicItemsInThreeStates) {
  GameInput_StateRecord& in = Game_InputState;
  const int32_t all = 0xF7;  // bits 0-2 and 4-7
  // Bits 8 and 9 choose the state: 0x200 clears both flags, 0x100 sets only the first, and neither
  // bit sets both.
  Enable({all | 0x200});
  for (int item = 0; item < GameInput_ItemCount; ++item) EXPECT_TRUE(!in.enabled[item] && !in.walkEnabled[item]);
  Enable({1 << 7 | 0x100});  // up: first flag only
  EXPECT_EQ(in.enabled[GameInput_Up], 1);
  EXPECT_EQ(in.walkEnabled[GameInput_Up], 0);
  EXPECT_EQ(in.enabled[GameInput_Down], 0);
  Enable({1 << 4 | 1 << 0});  // down and decide: both flags
  EXPECT_TRUE(in.enabled[GameInput_Down] && in.walkEnabled[GameInput_Down]);
  EXPECT_TRUE(in.enabled[GameInput_Decide] && in.walkEnabled[GameInput_Decide]);
  EXPECT_EQ(in.walkEnabled[GameInput_Up], 0);
  Enable({1 << 1 | 0x300});
  EXPECT_EQ(in.enabled[GameInput_Cancel], 0);
}

TEST_F(InputCommandTest, EnableKeysAndDevices) {
  GameInput_StateRecord& in = Game_InputState;
  Enable({Group(1) | 0x100, -1});  // -1 as written: every key
  EXPECT_EQ(std::count(in.keyEnabled, in.keyEnabled + 256, 0), 256);
  Var_Running.variableSets[0][3] = -1;
  // The variable's -1 is treated as a key code, so -101 is raised to 0.
  Enable({Group(1), V(3)});  // a variable holding -1: key index 0 only
  EXPECT_EQ(in.keyEnabled[0], 1);
  EXPECT_EQ(std::count(in.keyEnabled, in.keyEnabled + 256, 1), 1);
  Enable({Group(1), 400});
  EXPECT_EQ(in.keyEnabled[255], 1);
  Enable({Group(1) | 1 | 0x100});
  EXPECT_EQ(in.mouseEnabled, 0);
  EXPECT_EQ(in.padEnabled, 1);
  Enable({Group(1) | 2 | 0x100});
  EXPECT_EQ(in.padEnabled, 0);
  Enable({Group(1) | 3});
  EXPECT_EQ(std::count(in.keyEnabled, in.keyEnabled + 256, 1), 256);
  EXPECT_TRUE(in.mouseEnabled && in.padEnabled);
  // Had selection 4 acted like selection 0, the -1 would have cleared all 256 keys.
  Enable({Group(1) | 4 | 0x100, -1});  // no such selection
  EXPECT_EQ(std::count(in.keyEnabled, in.keyEnabled + 256, 1), 256);
}

}  // namespace
