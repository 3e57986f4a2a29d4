// The message and choice text commands, the debug-text command, the string conditions and the
// key-input reader, each on a runner of a small game with the input record set by the test.
#include "InterpTestUtil.h"
#include "DebugWindow.h"
#include "interpreter/CommandHandlers.h"
#include "presentation/SystemState.h"
#include "shell/GameInput.h"

using namespace interptest;

namespace {

constexpr int32_t S(int32_t n) { return 3000000 + n; }

class MessageCommandTest : public GameTest {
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
  // Runs one command on the test's runner (its list holds just that command at line 0).
  bool Run(std::vector<int32_t> args, std::vector<std::string> strings = {}) {
    list_ = {Cmd(0, std::move(args), std::move(strings))};
    runner_.commands = &list_;
    runner_.line = 0;
    runner_.current = &list_[0];
    switch (list_[0].args[0]) {
      case 101: return Interp_CmdMessage(runner_);
      case 106: return Interp_CmdDebugText(runner_);
      case 112: return Interp_CmdConditionString(runner_);
      default: return Interp_CmdKeyInput(runner_);
    }
  }
  // A key-input command reading into V[1] now; its result.
  int32_t Key(int32_t flags, int32_t operand3 = 0) {
    Var_WriteInt(V(1), -99, nullptr);
    Run({123, V(1), flags, operand3});
    return Get(1);
  }

  Game_CommandInterpreter runner_;
  std::vector<Game_EventCommand> list_;
};

TEST_F(MessageCommandTest, StringConditionsByOperator) {
  Var_WriteString(S(1), nullptr, "Hello world");
  Var_WriteString(S(2), nullptr, "world");
  auto word = [](int32_t op, int32_t left, bool rightIsVariable) {
    return static_cast<int32_t>(static_cast<uint32_t>(op) << 28 | (rightIsVariable ? 1u << 24 : 0u) |
                                static_cast<uint32_t>(left));
  };
  const struct {
    const char* what;
    int32_t op;
    std::string right;
    int32_t expected;
  } rows[] = {
      {"equal", 0, "Hello world", 1},     {"equal, other text", 0, "Hello", 0},
      {"differ", 1, "Hello", 1},          {"differ, same text", 1, "Hello world", 0},
      {"contains", 2, "o w", 1},          {"contains, absent", 2, "xyz", 0},
      {"contains the empty text", 2, "", 1}, {"begins with", 3, "Hello", 1},
      {"begins with, later", 3, "world", 0}, {"begins with the empty text", 3, "", 1},
      {"unknown operator", 4, "Hello world", 0},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    runner_.branchState[0] = -7;
    Run({112, 1, word(row.op, S(1), false)}, {row.right});
    EXPECT_EQ(runner_.branchState[0], row.expected);
  }
  // The first of several that holds; the right side from a variable; none at all gives 0.
  Run({112, 3, word(0, S(1), false), word(2, S(1), true), word(3, S(1), false), 0, S(2), 0}, {"no", "", "Hello"});
  EXPECT_EQ(runner_.branchState[0], 2);
  Run({112, 0});
  EXPECT_EQ(runner_.branchState[0], 0);
}

TEST_F(MessageCommandTest, MessageHandsItsTextToTheWindow) {
  EXPECT_TRUE(Run({101}, {"Hi \\v[1]"}));
  EXPECT_TRUE(runner_.waitWindow);
  EXPECT_EQ(SystemInfo.messagePendingText, "Hi 0");
  EXPECT_EQ(SystemInfo.messageWindowText, "Hi 0");
  EXPECT_EQ(SystemInfo.windowState[0], 1);
  EXPECT_EQ(Interp_MessageOwner, &runner_);
  // While a text is pending, another message waits.
  EXPECT_FALSE(Run({101}, {"Next"}));
  SystemInfo.messagePendingText.clear();
  // An empty text still opens the window with one blank.
  EXPECT_TRUE(Run({101}, {""}));
  EXPECT_EQ(SystemInfo.messagePendingText, " ");
  EXPECT_EQ(SystemInfo.messageWindowText, "");
}

TEST_F(MessageCommandTest, MessageTakesTheChoiceThatFollows) {
  list_ = {Cmd(0, {101}, {"Question"}), Cmd(2, {102, 2 | 3 << 4 | 1 << 8}, {"Yes", "No"})};
  runner_.commands = &list_;
  runner_.line = 0;
  runner_.current = &list_[0];
  EXPECT_TRUE(Interp_CmdMessage(runner_));
  EXPECT_EQ(runner_.line, 1);
  EXPECT_EQ(SystemInfo.choiceWithMessage, 1);
  EXPECT_EQ(SystemInfo.choicePendingText, "Yes\nNo\n");
  EXPECT_EQ(SystemInfo.choiceTexts[1], "No");
  EXPECT_EQ(SystemInfo.windowState[2], 2);
  EXPECT_EQ(SystemInfo.windowState[3], 1);
  EXPECT_EQ(SystemInfo.windowState[4], 1);
  EXPECT_EQ(SystemInfo.windowState[5], 2);
  EXPECT_EQ(Interp_ChoiceOwner, &runner_);
  // Choices that expand to nothing: the message shows alone and the runner does not wait for it.
  SystemInfo.messagePendingText.clear();
  SystemInfo.choicePendingText.clear();
  list_[1].strings = {"", ""};
  runner_.line = 0;
  EXPECT_TRUE(Interp_CmdMessage(runner_));
  EXPECT_EQ(SystemInfo.choiceWithMessage, 0);
  EXPECT_EQ(SystemInfo.forceClose, 1);
  EXPECT_FALSE(runner_.waitWindow);
  EXPECT_EQ(runner_.branchState[2], 3);
  EXPECT_EQ(SystemInfo.messagePendingText, "Question");
}

TEST_F(MessageCommandTest, DebugTextWatchesAndWritesTheDebugWindow) {
  runner_.commonEventId = 7;
  Run({106}, {"PictureWatch:ON=\\v[1]"});
  Var_WriteInt(V(1), 12, nullptr);
  Run({106}, {"PictureWatch:ON=\\v[1]"});
  EXPECT_EQ(Debug_PictureWatchSet, (std::set<int32_t>{0, 12}));
  Run({106}, {"PictureWatch:12"});  // neither ON= nor OFF=: off
  EXPECT_EQ(Debug_PictureWatchSet, (std::set<int32_t>{0}));
  Run({106}, {"ValWatch:ON=1600003"});
  EXPECT_EQ(Debug_VariableWatchSet.count(15000703), 1u);
  Run({106}, {"ValWatch:OFF=1600003"});
  EXPECT_EQ(Debug_VariableWatchSet.count(15000703), 0u);
  // A map event's self variable without a map event is reported and watches nothing.
  Run({106}, {"ValWatch:ON=1100005"});
  EXPECT_TRUE(Debug_VariableWatchSet.empty());
  EXPECT_EQ(VzRun_TakeReports().size(), 1u);
  // Plain text reaches the debug text only while the window is open, with where it was written.
  Debug_Text.clear();
  Run({106}, {"quiet"});
  EXPECT_EQ(Debug_Text, "");
  Debug_Window.openFlag = 1;
  Run({106}, {"a\nb"});
  EXPECT_NE(Debug_Text.find("a\r\nb -->["), std::string::npos);
  EXPECT_EQ(Debug_Text.substr(Debug_Text.size() - 2), "\r\n");
  Debug_Window.openFlag = 0;
}

TEST_F(MessageCommandTest, KeyInputReadsEachDevice) {
  GameInput_StateRecord& in = Game_InputState;
  in.decideHeld = 1;
  EXPECT_EQ(Key(0x10), 10);
  EXPECT_EQ(Key(0x20), 0);
  in.decideHeld = 0;
  in.subHeld = 1;
  EXPECT_EQ(Key(0x70), 12);
  in.fourWay = 6;
  in.eightWay = 9;
  in.up = 1;
  const int32_t directions[][2] = {{1, 6}, {2, 9}, {3, 8}, {4, 0}, {9, 0}};
  for (const auto& d : directions) EXPECT_EQ(Key(d[0]), d[1]) << "selector " << d[0];
  in.mouseX = 123;
  in.mouseRightHeld = 1;
  EXPECT_EQ(Key(0x300 | 1), 123);
  EXPECT_EQ(Key(0x300 | 0x10), 0);  // left only
  EXPECT_EQ(Key(0x300 | 0x70), 21);
  const int32_t sticks[][3] = {{1000, 0, 0}, {0, -1000, 2700}, {-1000, 0, 1800}, {0, 1000, 900}, {0, 0, 0}};
  for (const auto& s : sticks) {
    in.padX = s[0];
    in.padY = s[1];
    EXPECT_EQ(Key(0x400 | 3), s[2]) << s[0] << "," << s[1];
  }
  in.padX = 3;
  in.padY = 4;
  EXPECT_EQ(Key(0x400 | 4), 5);
  in.leftTrigger = 255;
  EXPECT_EQ(Key(0x400 | 9), 1000);
  const int32_t hats[][3] = {{4500, 2, 9}, {4500, 3, 8}, {4500, 6, 6}, {13500, 7, 2}, {31500, 8, 4}, {-1, 3, 0}};
  for (const auto& h : hats) {
    in.hatRaw = h[0];
    EXPECT_EQ(Key(0x500 | h[1]), h[2]) << h[0] << " selector " << h[1];
  }
  EXPECT_EQ(Key(0x600 | 1, 0), -1);  // no touch
  EXPECT_EQ(Key(0x700), 0);
}

TEST_F(MessageCommandTest, WaitingKeyInputHoldsUntilAResult) {
  GameInput_StateRecord& in = Game_InputState;
  Run({123, V(1), 0x80 | 0x300 | 1});  // wait for the mouse x
  EXPECT_TRUE(runner_.waitKey);
  runner_.line = 1;  // the runner has moved past the command
  Var_WriteInt(V(1), -99, nullptr);
  Interp_ReadKeyInput(runner_);
  EXPECT_TRUE(runner_.waitKey);
  EXPECT_EQ(Get(1), -99);
  in.mouseX = 40;
  Interp_ReadKeyInput(runner_);
  EXPECT_FALSE(runner_.waitKey);
  EXPECT_EQ(Get(1), 40);
  // Decide with its repeat on: each repeat beat counts while decide is held, directions do not.
  SystemState.decideRepeat = 1;
  Run({123, V(1), 0x80 | 0x10 | 1});
  runner_.line = 1;
  in.decideHeld = 1;
  in.fourWayRepeat = 8;
  Interp_ReadKeyInput(runner_);
  EXPECT_TRUE(runner_.waitKey);
  in.decideRepeatTick = 1;
  Interp_ReadKeyInput(runner_);
  EXPECT_FALSE(runner_.waitKey);
  EXPECT_EQ(Get(1), 10);
}

}  // namespace
