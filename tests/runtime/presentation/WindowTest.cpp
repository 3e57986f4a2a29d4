// The message and choice windows driven by the message and choice commands of a small game, frame
// by frame as vzrun runs it, with keys from the scripted keyboard and the mouse set in the input
// record: opening, typing, pauses and key waits, closing, the choice keys and codes, disabled
// choices, the mouse, and the frame, cursors and text drawn with the skins of tests/data/windows.
#include <algorithm>
#include <filesystem>

#include "TextTestUtil.h"
#include "VzBaseImageFile.h"
#include "VzInputString.h"
#include "VzRunGame.h"
#include "presentation/ChoiceWindow.h"
#include "presentation/MessageWindow.h"
#include "shell/GameInput.h"

using namespace texttest;
using interptest::Cmd;

namespace {

class WindowTest : public TextTest {
 protected:
  struct CursorInk {
    bool cursorDrawn;
  };
  // Whether the cursor's colour (red 250) shows at its top-left corner.
  static CursorInk InkAt(const Game_ChoiceWindow& w) {
    return {Pixel(w.windowX - 4, w.windowY - 3 + 6) >> 16 > 120};
  }
  // Loads a game of one parallel common event running `commands` once, then holding; the
  // windows get the test skins and fast, undelayed typing.
  void Start(std::vector<Game_EventCommand> commands, std::vector<Game_CommonEvent> others = {}) {
    commands.push_back(interptest::Wait(0, 1000000));
    others.insert(others.begin(), interptest::Event(commands, 0x03));
    Load(others);
    ASSERT_FALSE(HasFatalFailure());
    for (int i = 3; i <= 6; ++i) BasicData.strings[static_cast<size_t>(i)] = kFace;
    BasicData.settingBytes[10] = BasicData.settingBytes[11] = BasicData.settingBytes[12] = 0;
    BasicData.settingBytes[14] = 1;
    GameFont_SetupFallbacks();
    SetColors(kColors);
    std::filesystem::create_directories("Data/SystemFile");
    for (const char* f : {"Window.png", "Cursor.png", "Pause.png"})
      std::filesystem::copy_file((VZ_TEST_DATA + "/windows/") + f, std::string("Data/SystemFile/") + f,
                                 std::filesystem::copy_options::overwrite_existing);
    Game_DbTypeData& skins = Db_SystemDb.typeData.at(10);
    skins.itemKinds = {2000, 1000};
    skins.rows.assign(3, Game_DbDataRow());
    const char* files[3] = {"SystemFile/Pause.png", "SystemFile/Window.png", "SystemFile/Cursor.png"};
    for (int i = 0; i < 3; ++i) {
      skins.rows[static_cast<size_t>(i)].strings = {files[i]};
      skins.rows[static_cast<size_t>(i)].ints = {2};
    }
    Game_SystemState& s = SystemState;
    s.baseFontSize = 24;
    s.messageSpeed = 240;
    s.messageWait = 0;
    MsgWin_LoadSkin(*MsgWin_Current);
    ChoiceWin_LoadSkin(*ChoiceWin_Current);
  }
  // One frame with these keys held (VzRun_Key...), drawn as the frame draws; a key counts as
  // pressed in the frame it goes down.
  static void Step(uint32_t keys = 0) {
    VzRun_SetInput(keys);
    VzRun_Frame();
    Draw();
  }
  static void Press(uint32_t keys) {
    Step(keys);
    Step();
  }
  static Game_CommandInterpreter& Runner() { return VzRun_CommonRunners().at(0).runners.at(0); }
  static Game_MessageWindow& Msg() { return *MsgWin_Current; }
  static Game_ChoiceWindow& Choice() { return *ChoiceWin_Current; }
  static void Draw() {
    Clear();
    MsgWin_Draw(Msg());
    ChoiceWin_Draw(Choice());
  }
  static Game_EventCommand Message(const std::string& text) { return Cmd(0, {101}, {text}); }
  // Choices with the cancel result `cancel` (-1: none) and the option bits.
  static Game_EventCommand Choices(std::vector<std::string> texts, int cancel = -1, int flags = 0) {
    const int32_t a = static_cast<int32_t>(texts.size()) | (cancel + 2) << 4 | flags << 8;
    return Cmd(0, {102, a}, std::move(texts));
  }
};

TEST_F(WindowTest, MessageOpensTypesWaitsForTheKeyAndReleasesTheRunner) {
  Start({Message("ABCDEFGHIJKLMNOPQRST"), interptest::Let(0, interptest::V(1), 1)});
  Step();
  Game_TextLayout& l = Msg().layout;
  ASSERT_EQ(Msg().isOpen, 1);
  EXPECT_TRUE(Runner().waitWindow);
  EXPECT_EQ(SystemInfo.windowOnScreen, 1);
  // Placed at the default position: x = 640 / 2 / 20, y = 480 x 9.5 / 15.
  EXPECT_EQ(l.originX, 16.0f);
  EXPECT_EQ(l.originY, 304.0f);
  EXPECT_EQ(l.typedCount, 0.0);
  Step();
  EXPECT_EQ(l.typedCount, 8.0);  // 240 / 30 units a frame
  Step(VzRun_KeyOk);  // a key while typing does nothing
  EXPECT_EQ(Msg().isOpen, 1);
  Step();
  EXPECT_EQ(SystemInfo.windowByte, 1);  // complete
  EXPECT_EQ(Msg().showCursor, 1);
  for (int i = 0; i < 5; ++i) Step();
  EXPECT_EQ(Get(1), 0);
  EXPECT_EQ(Msg().isOpen, 1);
  Step(VzRun_KeyCancel);
  EXPECT_EQ(Msg().isOpen, 0);
  EXPECT_FALSE(Runner().waitWindow);
  EXPECT_EQ(SystemInfo.messagePendingText, "");
  Step();
  EXPECT_EQ(Get(1), 1);
  EXPECT_EQ(SystemInfo.windowOnScreen, 0);
}

TEST_F(WindowTest, KeyWaitHoldsTypingAndTheReleasingKeyDoesNotClose) {
  Start({Message("A\\!B")});
  Step();
  Step();  // the draw pass finds the key wait
  ASSERT_EQ(Msg().layout.waitingForKey, 1);
  const double typed = Msg().layout.typedCount;
  Step();
  EXPECT_EQ(Msg().layout.typedCount, typed);
  EXPECT_EQ(Msg().showCursor, 1);
  Step(VzRun_KeyOk);
  EXPECT_EQ(Msg().layout.waitingForKey, 0);
  EXPECT_EQ(Msg().isOpen, 1);
  Step();
  Step();
  EXPECT_EQ(Msg().isOpen, 1);
  Step(VzRun_KeyOk);
  EXPECT_EQ(Msg().isOpen, 0);
}

TEST_F(WindowTest, CloseCodeAndCloseCommandNeedNoKey) {
  Start({Message("A\\^")});
  Step();
  Step();
  Step();
  EXPECT_EQ(Msg().isOpen, 0);
  EXPECT_FALSE(Runner().waitWindow);
  // Code 105 asks the open message to close.
  Start({Message("ABC"), interptest::Let(0, interptest::V(1), 1)});
  Step();
  SystemInfo.closeWhenFinished = 1;
  Step();
  EXPECT_EQ(Msg().isOpen, 0);
  Step();
  EXPECT_EQ(Get(1), 1);
}

TEST_F(WindowTest, OpenDelayAndPauseCountFrames) {
  Start({Message("A\\.B")});
  SystemState.messageWait = 3;
  Step();
  EXPECT_EQ(Msg().openDelay, 3);
  Step();
  Step();
  EXPECT_EQ(Msg().layout.typedCount, 0.0);
  Step();
  EXPECT_EQ(Msg().openDelay, 0);
  Step();
  Draw();
  EXPECT_EQ(Msg().layout.pauseFrames, 16);
  for (int i = 0; i < 15; ++i) Step();
  EXPECT_EQ(Msg().layout.pauseFrames, 1);
  const double held = Msg().layout.typedCount;
  Step();
  EXPECT_EQ(Msg().layout.typedCount, held);
  Step();
  EXPECT_GT(Msg().layout.typedCount, held);
}

TEST_F(WindowTest, ChoiceKeysSkipEmptyChoicesAndWriteTheCode) {
  struct Row {
    const char* what;
    std::vector<uint32_t> keys;
    int32_t branch;
  };
  const std::vector<Row> rows = {
      {"confirm the first", {VzRun_KeyOk}, 2},
      {"down skips the empty second", {VzRun_KeyDown, VzRun_KeyOk}, 4},
      {"up wraps to the last", {VzRun_KeyUp, VzRun_KeyOk}, 4},
      {"down twice wraps to the first", {VzRun_KeyDown, VzRun_KeyDown, VzRun_KeyOk}, 2},
      {"cancel gives the cancel result", {VzRun_KeyCancel}, 7 + 2},
      {"confirm and cancel at once: the confirmed choice", {VzRun_KeyOk | VzRun_KeyCancel}, 2},
      {"left leaves with 98", {VzRun_KeyLeft}, 98 + 2},
      {"right leaves with 99", {VzRun_KeyRight}, 99 + 2},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    Start({Choices({"Yes", "", "No"}, 7, 3)});
    Step();
    ASSERT_EQ(Choice().isOpen, 1);
    for (int i = 0; i < 4; ++i) Step();  // the open delay
    EXPECT_EQ(SystemInfo.choiceCursor, -1);
    Step();
    EXPECT_EQ(SystemInfo.choiceCursor, 0);
    for (uint32_t k : row.keys) Press(k);
    EXPECT_EQ(Choice().isOpen, 0);
    EXPECT_FALSE(Runner().waitWindow);
    EXPECT_EQ(Runner().branchState[0], row.branch);
    EXPECT_EQ(SystemInfo.choicePendingText, "");
  }
}

// The key that closes an error band is the band's: a choice open under it is not answered by it.
TEST_F(WindowTest, TheKeyThatClosesAnErrorBandAnswersNoChoice) {
  App_TestPlay = 1;  // calling a common event that is not there is then reported
  Start({Choices({"Yes", "No"}, 1)}, {interptest::Event({interptest::Wait(0, 8), Cmd(0, {210, 500009, 0}), interptest::Wait(0, 1000000)})});
  for (int i = 0; i < 12; ++i) Step();
  App_TestPlay = 0;
  ASSERT_FALSE(VzRun_TakeReports().empty());
  EXPECT_EQ(Choice().isOpen, 1);
  EXPECT_TRUE(Runner().waitWindow);
  Press(VzRun_KeyDown);
  Press(VzRun_KeyOk);
  EXPECT_EQ(Choice().isOpen, 0);
  EXPECT_EQ(Runner().branchState[0], 1 + 2);
}

TEST_F(WindowTest, ChoiceWithoutCancelIgnoresCancelAndStartsOnTheInitialCursor) {
  Start({Choices({"Yes", "No", "Maybe"})});
  SystemState.nextChoiceInitial = 5;  // beyond the choices: the last
  Step();
  EXPECT_EQ(SystemState.nextChoiceInitial, 0);
  for (int i = 0; i < 5; ++i) Step();
  EXPECT_EQ(SystemInfo.choiceCursor, 2);
  Press(VzRun_KeyCancel);
  Press(VzRun_KeyLeft);
  EXPECT_EQ(Choice().isOpen, 1);
  Press(VzRun_KeyOk);
  EXPECT_EQ(Runner().branchState[0], 4);
}

TEST_F(WindowTest, EmptyChoicesNeverOpen) {
  // All texts empty: the runner takes the cancel value at once and does not wait.
  Start({Choices({"", ""}, 3), interptest::Let(0, interptest::V(1), 1)});
  Step();
  EXPECT_EQ(Choice().isOpen, 0);
  EXPECT_EQ(Runner().branchState[0], 5);
  EXPECT_EQ(Get(1), 1);
  // A choice count of 0 with texts: no line can be chosen; the window closes with the cancel result.
  Start({Cmd(0, {102, 0 | (4 + 2) << 4}, {"A", "B"})});
  Step();
  EXPECT_EQ(Choice().isOpen, 0);
  EXPECT_FALSE(Runner().waitWindow);
  EXPECT_EQ(Runner().branchState[0], 6);
}

TEST_F(WindowTest, ChoiceAfterAMessageWaitsForItAndClosesIt) {
  Start({Message("ABCDEFGHIJKLMNOPQRST"), Choices({"Yes", "No"})});
  Step();
  EXPECT_EQ(SystemInfo.choiceWithMessage, 1);
  EXPECT_EQ(Choice().isOpen, 0);
  Step(VzRun_KeyOk);  // the message is still typing: no key counts
  EXPECT_EQ(SystemInfo.choiceCursor, -1);
  EXPECT_EQ(Msg().isOpen, 1);
  for (int i = 0; i < 3; ++i) Step();
  ASSERT_EQ(Choice().isOpen, 1);
  EXPECT_EQ(Msg().showCursor, 0);  // no wait cursor under a choice
  for (int i = 0; i < 4; ++i) Step();
  Press(VzRun_KeyDown);
  Step(VzRun_KeyOk);
  EXPECT_EQ(Runner().branchState[0], 3);
  EXPECT_EQ(Msg().isOpen, 0);  // its update comes after the choice's in the same frame
  EXPECT_FALSE(Runner().waitWindow);
}

TEST_F(WindowTest, MouseHoverPicksAndClicksDecide) {
  SystemState.mouseForMessages = 1;
  Start({Choices({"Yes", "No", "Maybe"}, 5)});
  SystemState.mouseForMessages = 1;
  Step();
  for (int i = 0; i < 4; ++i) Step();
  int32_t r[4];
  ASSERT_TRUE(ChoiceWin_CursorRect(Choice(), 2, true, r));
  GameInput_StateRecord& in = Game_InputState;
  VzRun_SetInput(0);
  in.mouseX = (r[0] + r[2]) / 2;
  in.mouseY = (r[1] + r[3]) / 2;
  VzRun_Frame();
  EXPECT_EQ(SystemInfo.choiceCursor, 2);
  // On the edge of the rectangle is outside.
  VzRun_SetInput(0);
  int32_t first[4];
  ChoiceWin_CursorRect(Choice(), 0, true, first);
  in.mouseX = first[0];
  in.mouseY = first[1] + 1;
  VzRun_Frame();
  EXPECT_EQ(SystemInfo.choiceCursor, 2);
  VzRun_SetInput(0);
  in.mouseX = (first[0] + first[2]) / 2;
  in.mouseY = first[1] + 1;
  in.mouseRightPressed = 1;
  VzRun_Frame();
  EXPECT_EQ(Runner().branchState[0], 7);  // right click: the cancel result
}

// The frame's nine cells, the cursor's cells blended by the blink and the text, each pixel
// computed from the skin's solid cells (window cell k: (20k, 200 - 10k, 40); cursor frame 0 cell
// k: (250, 10k, 0)).
TEST_F(WindowTest, ChoiceWindowDrawsFrameCursorAndText) {
  Start({Choices({"AB", "A"})});
  SystemState.showChoiceWindow = 1;  // the frame fades in
  SystemState.choiceMarginX = 10;
  SystemState.choiceMarginY = 6;
  SystemState.choiceCursorMode = 0;  // alpha blend
  Step();
  Game_ChoiceWindow& w = Choice();
  ASSERT_EQ(w.windowLoaded, 1);
  ASSERT_EQ(w.cursorLoaded, 1);
  EXPECT_EQ(w.windowCellWidth, 8);
  EXPECT_EQ(w.cursorCellHeight, 4);
  for (int i = 0; i < 4; ++i) Step();  // the open delay
  EXPECT_EQ(w.alpha, 0);
  for (int i = 0; i < 3; ++i) Step();
  EXPECT_EQ(w.alpha, 192);  // +64 a frame
  EXPECT_EQ(InkAt(w).cursorDrawn, false);
  Step();
  EXPECT_EQ(w.alpha, 255);
  EXPECT_EQ(w.textWidth, Width("A", 24) + Width("B", 24));
  EXPECT_EQ(w.textHeight, 48);
  Draw();
  auto window = [](int k) { return static_cast<uint32_t>((20 * k) << 16 | (200 - 10 * k) << 8 | 40); };
  const int x1 = w.windowX - 10, y1 = w.windowY, x2 = w.windowX + 10 + w.textWidth, y2 = w.windowY + 12 + 48;
  EXPECT_EQ(Pixel(x1, y1), window(1));
  EXPECT_EQ(Pixel(x2 - 1, y1), window(3));
  EXPECT_EQ(Pixel(x1, y2 - 1), window(7));
  EXPECT_EQ(Pixel(x2 - 1, y2 - 1), window(9));
  EXPECT_EQ(Pixel(x1 + 8, y1), window(2));
  EXPECT_EQ(Pixel(x1, y2 - 9), window(4));
  EXPECT_EQ(Pixel(x1 - 1, y1), 0u);
  EXPECT_EQ(Pixel(x2, y2), 0u);
  // The cursor over line 0 (d = 4, e = 3): its top-left cell of the animation frame shown,
  // blended by the blink over the frame's top-left cell.
  EXPECT_TRUE(InkAt(w).cursorDrawn);
  const int cx = w.windowX - 4, cy = w.windowY - 3 + 6;
  const int a = w.blinkAlpha, green = (w.cursorAnimCounter / 5) * 100 + 10;
  auto mix = [a](int over, int under) { return (over * a + under * (255 - a)) / 255; };
  const uint32_t got = Pixel(cx, cy);
  EXPECT_NEAR(static_cast<int>(got >> 16), mix(250, 20), 2);
  EXPECT_NEAR(static_cast<int>(got >> 8 & 255), mix(green, 190), 2);
  EXPECT_NEAR(static_cast<int>(got & 255), mix(0, 40), 2);
  EXPECT_EQ(Pixel(x1 + 9, y2 - 9), window(5));  // the centre cell, away from the cursor
  // The text in colour 0 (white) inside the frame.
  bool white = false;
  for (int y = w.windowY + 6; y < w.windowY + 6 + 24 && !white; ++y)
    for (int x = w.windowX; x < w.windowX + w.textWidth && !white; ++x) white = Pixel(x, y) == 0xFFFFFFu;
  EXPECT_TRUE(white);
}

TEST_F(WindowTest, MessageDrawsTheWaitCursorAnimated) {
  Start({Message("A")});
  SystemState.pauseCursorX = 320;
  Step();
  Step();
  ASSERT_EQ(Msg().showCursor, 1);
  ASSERT_EQ(Msg().cursorLoaded, 1);
  // Cell = counter / 5: red for the first five frames of the cycle, then blue.
  const int y = static_cast<int>(480 * 14.2 / 15.0);  // the cursor row at message y -1
  EXPECT_EQ(y, 454);
  for (int frame = 0; frame < 10; ++frame) {
    Draw();
    const uint32_t expected = Msg().cursorAnimCounter / 5 == 0 ? 0xFF0000u : 0x0000FFu;
    EXPECT_EQ(Pixel(320 - 5, y), expected);
    EXPECT_EQ(Pixel(320 + 4, y + 5), expected);
    EXPECT_EQ(Pixel(320 - 6, y), 0u);
    EXPECT_EQ(Pixel(320, y + 6), 0u);
    Step();
  }
}

// A runner chain's text-input field is drawn at the system values' position times the screen
// scale, only for the innermost runner, in the colours of system database type 12 rows 10 - 12.
TEST_F(WindowTest, TextInputFieldOfTheInnermostRunner) {
  Start({});
  std::vector<Rgb> colors(13, Rgb{0, 0, 0});
  colors[10] = {-5, 255, 0};  // below 0 counts as 0
  colors[11] = colors[12] = {0, 255, 0};
  SetColors(colors);
  const int field = VuZor::InputString_CreateField(20, 1, 0, 0, 0, 0);
  ASSERT_GT(field, 0);
  VuZor::InputString_SetText("WWWW", field);
  VuZor::InputString_SetActive(field);
  SystemState.stringInputX = 50;
  SystemState.stringInputY = 60;
  Game_CommandInterpreter caller;
  caller.children.resize(1);
  caller.inputHandle = field;  // the caller's own field does not count
  Clear();
  Interp_DrawStringInput(caller);
  for (int y = 0; y < kScreenH; ++y)
    for (int x = 0; x < kScreenW; ++x) ASSERT_EQ(Pixel(x, y), 0u) << x << "," << y;
  caller.inputHandle = 0;
  caller.children[0].inputHandle = field;
  Interp_DrawStringInput(caller);
  int left = kScreenW, top = kScreenH;
  uint32_t ink = 0;
  for (int y = 0; y < kScreenH; ++y)
    for (int x = 0; x < kScreenW; ++x)
      if (const uint32_t p = Pixel(x, y)) {
        left = std::min(left, x), top = std::min(top, y);
        ink |= p;
      }
  EXPECT_GE(left, 50);
  EXPECT_GE(top, 60);
  EXPECT_LT(left, 60);
  EXPECT_EQ(ink & 0xFF00FFu, 0u);  // green only: red -5 drew as 0
  caller.children[0].inputHandle = 0;
  VuZor::InputString_DeleteInputHandle(field);
}

// A Japanese message and a choice in the game's default face for its language (the installed CJK
// face behind the Japanese default face): every character leaves ink in its own cell. With
// VZ_LOOK_DIR set the screen is written there as windows.png to be looked at.
TEST_F(WindowTest, JapaneseTextShowsInTheInstalledFace) {
  Start({Message("ようこそ、旅の方。\\c[1]村へ\\c[0]！"), Choices({"はい", "いいえ"})});
  for (int i = 3; i <= 6; ++i) BasicData.strings[static_cast<size_t>(i)] = "";
  GameFont_SetupFallbacks();
  for (int i = 0; i < 12; ++i) Step();
  ASSERT_EQ(Choice().isOpen, 1);
  const Game_TextLayout& l = Msg().layout;
  ASSERT_EQ(l.lineWidths.size(), 1u);
  const int cell = l.lineWidths[0] / 12;
  EXPECT_GE(cell, 16);  // wide characters at size 24
  for (int i = 0; i < 12; ++i) {
    bool ink = false;
    for (int y = 304; y < 304 + 24 && !ink; ++y)
      for (int x = 16 + i * cell; x < 16 + (i + 1) * cell && !ink; ++x) ink = Pixel(x, y) != 0;
    EXPECT_TRUE(ink) << "character " << i;
  }
  if (const char* dir = std::getenv("VZ_LOOK_DIR")) {
    const VuZor::MEMIMG* screen = VuZor::Graphics_GetSoftScreenImage();
    VuZor::BASEIMAGE view{};
    view.Format = *screen->store->format;
    view.Width = screen->width;
    view.Height = screen->height;
    view.Pitch = screen->store->pitch;
    view.Pixels = screen->pixels;
    VuZor::CLib_SavePNG(nullptr, (std::string(dir) + "/windows.png").c_str(), &view, 6);
  }
}

}  // namespace
