#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "CommandInterpreter.h"
#include "ErrorReport.h"
#include "EscapedText.h"
#include "Globals.h"
#include "RuntimeSystem.h"
#include "presentation/SystemState.h"
#include "shell/App.h"
#include "shell/GameInput.h"
#include "SystemInfo.h"
#include "runtime/interpreter/ScratchFolder.h"

namespace {

// What the fake screen saw.
struct Screen {
  std::vector<std::string> calls;  // font, blend, box and brightness steps in order
  struct Text {
    int x, y;
    std::string text;
  };
  std::vector<Text> texts;
  int presents = 0;
  int pumps = 0;
  int polls = 0;
  int waits = 0;
  int functionKeys = 0;
  int flushes = 0;
  int maskOff = 0;
  int fontSize = 0;
  int pumpEndsAt = -1;   // the pump call (1-based) that reports the end
  int closePosted = 0;
  int maskInUse = 0;
  int widthPerByte = 1;  // the fake font's width of one byte
  long long measured = 0;  // bytes measured, all widths asked for
  // Input per poll (1-based); polls beyond the script see nothing pressed.
  std::vector<GameInput_StateRecord> script;
};
Screen* g_screen = nullptr;

int IsClosePosted() { return g_screen->closePosted; }
int MaskInUse() { return g_screen->maskInUse; }
void SetMaskEnabled(bool on) { g_screen->maskOff += on ? 0 : 1; }
void FlushSaves() { ++g_screen->flushes; }
void SetFontName(const char* f) { g_screen->calls.push_back(std::string("font ") + f); }
void SetFontSize(int s) {
  g_screen->fontSize = s;
  g_screen->calls.push_back("size " + std::to_string(s));
}
void SetFontType(int t) { g_screen->calls.push_back("type " + std::to_string(t)); }
void SetFontThickness(int t) { g_screen->calls.push_back("thick " + std::to_string(t)); }
uint32_t ScreenColor(int r, int g, int b) { return static_cast<uint32_t>(r << 16 | g << 8 | b); }
void SetBlendMode(int m, int p) {
  g_screen->calls.push_back("blend " + std::to_string(m) + " " + std::to_string(p));
}
void DrawBox(int x1, int y1, int x2, int y2, uint32_t c, int fill) {
  char buf[96];
  snprintf(buf, sizeof buf, "box %d %d %d %d %06x %d", x1, y1, x2, y2, c, fill);
  g_screen->calls.push_back(buf);
}
void SetDrawBrightness(int r, int g, int b) {
  g_screen->calls.push_back("bright " + std::to_string(r) + " " + std::to_string(g) + " " +
                            std::to_string(b));
}
int StringWidth(const char*, int length) {
  g_screen->measured += length;
  return length * g_screen->widthPerByte;
}
int LineHeight() { return 13; }
void DrawString(int x, int y, const char* text, uint32_t color) {
  EXPECT_EQ(color, 0xFFFFFFu);
  g_screen->texts.push_back({x, y, text});
}
void Present() { ++g_screen->presents; }
int ProcessMessages() {
  ++g_screen->pumps;
  return g_screen->pumps == g_screen->pumpEndsAt ? -1 : 0;
}
void PollInput() {
  ++g_screen->polls;
  const size_t i = static_cast<size_t>(g_screen->polls - 1);
  Game_InputState = i < g_screen->script.size() ? g_screen->script[i] : GameInput_StateRecord();
}
void HandleFunctionKeys() { ++g_screen->functionKeys; }
void WaitMilliseconds(int ms) {
  EXPECT_EQ(ms, 16);
  ++g_screen->waits;
}
int BaseFontSize() { return 18; }

GameInput_StateRecord Held() {
  GameInput_StateRecord s;
  s.decideHeld = true;
  return s;
}
GameInput_StateRecord Pressed() {
  GameInput_StateRecord s;
  s.decideHeld = s.decidePressed = true;
  return s;
}

std::string ReadFile(const char* path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class ErrorReportTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(folder_.Enter("vz-report-test"));
    Runtime_ConstructGlobals();
    Util_ClearErrorLog();  // the log's kept copy would carry an earlier test's lines into this folder
    Interp_ResetLocation();
    RtSys_SetDisplayLanguage(0);
    SystemInfo.sceneState = 1;
    App_ScreenWidth = 640;
    App_ScreenHeight = 480;
    App_ScreenScale = 1;
    screen_ = Screen();
    screen_.script.assign(1, Pressed());
    g_screen = &screen_;
    const ErrorReport_Services fake = {
        IsClosePosted, MaskInUse,    SetMaskEnabled,    FlushSaves,       SetFontName,
        SetFontSize,   SetFontType,  SetFontThickness,  ScreenColor,      SetBlendMode,
        DrawBox,       SetDrawBrightness, StringWidth,  DrawString,       Present,
        nullptr,       ProcessMessages, PollInput,      HandleFunctionKeys, WaitMilliseconds,
        BaseFontSize,  nullptr,      LineHeight};
    ErrorReport_SetServices(&fake);
  }
  void TearDown() override {
    ErrorReport_SetServices(nullptr);
    g_screen = nullptr;
    Game_InputState = GameInput_StateRecord();
    Runtime_DestroyGlobals();
    Interp_ResetLocation();
    folder_.Leave();
  }
  Screen screen_;
  vztest::ScratchFolder folder_;
};

}  // namespace

TEST_F(ErrorReportTest, ShowsLogsAndWaitsForAcknowledgement) {
  Game_FolderPath = "/games/quest/";
  App_WriteFolderPath = "./";  // the log goes where the program writes, here the test's folder
  Interp_CurrentLocation = {3, 7, 12};
  screen_.maskInUse = 1;
  App_ShowErrorMessage(true, "file missing: /games/quest/Data/a.png", "x /games/quest/",
                       "/games/quest/Data/b.txt");

  EXPECT_EQ(screen_.maskOff, 1);
  EXPECT_EQ(screen_.flushes, 1);
  // The log keeps the lines whole (it may lie apart from the game, in the write folder); on the
  // screen line 1 keeps only what follows the folder, lines 2 and 3 lose it only at their start.
  EXPECT_EQ(ReadFile("Game_ErrorLog.txt"),
            "file missing: /games/quest/Data/a.png\r\nx /games/quest/\r\n/games/quest/Data/b.txt\r\n--------------------\r\n");
  const std::vector<std::string> steps = {
      "font Meiryo", "size 11", "type 2", "thick 5", "blend 1 240", "box 0 192 640 288 003200 1",
      "blend 0 255", "bright 255 255 255", "size 18"};
  EXPECT_EQ(screen_.calls, steps);
  ASSERT_EQ(screen_.texts.size(), 3u);
  EXPECT_EQ(screen_.texts[0].y, 200);
  EXPECT_EQ(screen_.texts[0].text, "Data/a.png");
  EXPECT_EQ(screen_.texts[1].y, 234);
  EXPECT_EQ(screen_.texts[2].y, 260);
  EXPECT_EQ(screen_.texts[2].x, 10);
  EXPECT_EQ(screen_.presents, 1);
  EXPECT_EQ(SystemInfo.lastErrorText, "Data/a.png\nx /games/quest/\nData/b.txt");
  // The debug text is in the game's code page (932 here).
  EXPECT_EQ(Debug_Text,
            "Data/a.png\r\nx /games/quest/\r\nData/b.txt -->[MapEv3/\xBA\xD3\xDD" "7/12\x8D\x73]\r\n");
  // A fresh press ends the report at the first poll, after the two pumps.
  EXPECT_EQ(screen_.polls, 1);
  EXPECT_EQ(screen_.pumps, 2);
  EXPECT_EQ(screen_.waits, 0);
}

// The player's own messages name their files inside a sentence: the band takes only the folder's
// text out wherever a path starts with it (not inside another path), and the log keeps the lines
// whole.
TEST_F(ErrorReportTest, TheOwnSentencesKeepTheirStartAndLoseOnlyTheFolder) {
  Game_FolderPath = "/games/quest/";
  App_WriteFolderPath = "./";
  screen_.script.assign(3, Pressed());
  const std::string line1 = "The save data /games/quest/Save/SaveData01.sav is damaged and was renamed "
                            "/games/quest/Save/SaveData01.sav.broken. It was not loaded.";
  App_ShowErrorSentence(true, line1, "in /games/quest/", "/elsewhere/games/quest/x");
  EXPECT_EQ(SystemInfo.lastErrorText,
            "The save data Save/SaveData01.sav is damaged and was renamed Save/SaveData01.sav.broken. It was not "
            "loaded.\nin \n/elsewhere/games/quest/x");
  EXPECT_EQ(ReadFile("Game_ErrorLog.txt"),
            line1 + "\r\nin /games/quest/\r\n/elsewhere/games/quest/x\r\n--------------------\r\n");
  // An error that may come before the scene runs is one of these as well.
  App_ShowErrorAnyTime("Read Error", true, "The file /games/quest/Data/a.dat may have been damaged.", "", "");
  EXPECT_EQ(SystemInfo.lastErrorText, "The file Data/a.dat may have been damaged.\n\n");
  // The game's own messages keep the rule they always had: line 1 from the folder on.
  App_ShowErrorMessage(true, "The map /games/quest/Data/m.mps is damaged", "", "");
  EXPECT_EQ(SystemInfo.lastErrorText, "Data/m.mps is damaged\n\n");
}

// A read error told in a box is logged with its paths whole, and the box ends with where the log
// is; where nothing is logged (a tool), the box says nothing of a log.
TEST_F(ErrorReportTest, AReadErrorToldInABoxIsLoggedWholeAndSaysWhere) {
  Game_FolderPath = "/games/quest/";
  App_WriteFolderPath = "./";
  RtSys_ClearShownMessageBoxes();
  const std::string text = "ファイル /games/quest/Data/x.dat がありません";
  App_ShowErrorBox(text, "読み込みエラー", RtSys_MB_OK);
  Util_SetErrorLogEnabled(false);
  App_ShowErrorBox("not logged", "", RtSys_MB_OK);
  Util_SetErrorLogEnabled(true);
  EXPECT_EQ(ReadFile("Game_ErrorLog.txt"), text + "\r\n\r\n\r\n--------------------\r\n");
  size_t count = 0;
  const RtSys_MessageBoxRecord* box = RtSys_ShownMessageBoxes(&count);
  ASSERT_EQ(count, 2u);
  EXPECT_EQ(box[0].text, text + "\n（エラーログ: ./Game_ErrorLog.txt）");
  EXPECT_EQ(box[0].caption, "読み込みエラー");
  EXPECT_EQ(box[1].text, "not logged");
}

TEST_F(ErrorReportTest, EmptyLinesAndTheBandWidth) {
  App_ScreenWidth = 801;
  App_ScreenScale = 2;
  App_ShowErrorMessage(false, "only", "", "");
  EXPECT_EQ(screen_.flushes, 0);
  EXPECT_EQ(ReadFile("Game_ErrorLog.txt"), "only\r\n\r\n\r\n--------------------\r\n");
  EXPECT_EQ(Debug_Text, "only\r\n\r\n -->[0\x8D\x73]\r\n");
  EXPECT_EQ(screen_.calls[5], "box 0 192 800 288 003200 1");
}

// Lines are wrapped at the band's width less its margins of 10 pixels, after a blank or a '/'
// where one lies in the row, else after the last whole character that fits; a line's own breaks
// start rows. Rows lie a font's line apart, a line that takes more rows pushes the next ones down,
// and the band reaches 8 pixels below the last.
TEST_F(ErrorReportTest, LongLinesWrapInsideTheBandAndPushTheRestDown) {
  screen_.widthPerByte = 10;  // 62 bytes a row
  const std::string a = "\xE3\x81\x82";  // 3 bytes, 30 pixels: 20 a row
  std::string as;
  for (int i = 0; i < 50; ++i) as += a;
  App_ShowErrorMessage(true,
                       "first row\r\nIt was renamed /home/player/Downloads/The Meadow Collectors Edition v1.2/"
                       "Data/BasicData/TileSetData.dat.broken.",
                       as, "x");
  auto repeat = [&](int n) {
    std::string t;
    for (int i = 0; i < n; ++i) t += a;
    return t;
  };
  const std::vector<std::pair<int, std::string>> want = {
      {200, "first row"},
      {213, "It was renamed /home/player/Downloads/The Meadow Collectors"},
      {226, "Edition v1.2/Data/BasicData/TileSetData.dat.broken."},
      {239, repeat(20)},
      {252, repeat(20)},
      {265, repeat(10)},
      {278, "x"}};
  ASSERT_EQ(screen_.texts.size(), want.size());
  for (size_t i = 0; i < want.size(); ++i) {
    EXPECT_EQ(screen_.texts[i].x, 10) << i;
    EXPECT_EQ(screen_.texts[i].y, want[i].first) << i;
    EXPECT_EQ(screen_.texts[i].text, want[i].second) << i;
  }
  EXPECT_EQ(screen_.calls[5], "box 0 192 640 299 003200 1");
}

// Where a row may break: after a '/' when the row holds no blank (a path is not cut mid-name), and
// at a blank that follows the row's last character that fits (the row is not taken back further).
TEST_F(ErrorReportTest, RowsBreakAfterASlashAndAtABlankJustPastTheirEnd) {
  screen_.widthPerByte = 10;  // 62 bytes a row
  const std::string path = "Data/BasicData/VeryLongFolderNameNumberOne/VeryLongFolderNameNumberTwo/File.png";
  const std::string words = std::string(30, 'a') + " " + std::string(31, 'b') + " ccc";
  App_ShowErrorMessage(false, path, words, "");
  const std::vector<std::string> want = {"Data/BasicData/VeryLongFolderNameNumberOne/",
                                         "VeryLongFolderNameNumberTwo/File.png", std::string(30, 'a') + " " + std::string(31, 'b'),
                                         "ccc"};
  ASSERT_EQ(screen_.texts.size(), want.size());
  for (size_t i = 0; i < want.size(); ++i) EXPECT_EQ(screen_.texts[i].text, want[i]) << i;
}

// The line on standard error: the caption, then the lines with every run of blanks and breaks
// made one space, also where a line is empty or starts with a blank.
TEST_F(ErrorReportTest, TheLineOnStandardErrorHasOneBlankBetweenItsParts) {
  screen_.script.assign(2, Pressed());
  ErrorReport_EchoToStandardError(true);
  testing::internal::CaptureStderr();
  App_ShowCaptionedErrorMessage("Read Error", false, "", " \r\nsecond  line\r\n", "  third");
  App_ShowErrorMessage(false, "  first", "", "");
  const std::string said = testing::internal::GetCapturedStderr();
  ErrorReport_EchoToStandardError(false);
  EXPECT_EQ(said.rfind("Game: Read Error: second line third ", 0), 0u) << said;
  EXPECT_NE(said.find("\nGame: first "), std::string::npos) << said;
}

// The rows a line can take stop at what the screen holds: the band then rises to end at the
// screen's foot, and a huge line is measured no further than the rows drawn.
TEST_F(ErrorReportTest, AHugeLineFillsTheScreenAndNoMore) {
  screen_.widthPerByte = 10;
  const std::string huge(1000000, 'a');
  App_ShowErrorMessage(false, huge, "", "");
  const size_t rows = (480 - 76) / 13;  // the screen less the band's fixed part, in rows
  ASSERT_EQ(screen_.texts.size(), rows);
  EXPECT_EQ(screen_.texts.front().text, std::string(62, 'a'));
  const int bottom = 200 + static_cast<int>(rows) * 13 + 8, shift = bottom - 480;
  EXPECT_EQ(screen_.texts.front().y, 200 - shift);
  EXPECT_EQ(screen_.texts.back().y, 200 - shift + static_cast<int>(rows - 1) * 13);
  EXPECT_EQ(screen_.calls[5], "box 0 " + std::to_string(192 - shift) + " 640 480 003200 1");
  EXPECT_LT(screen_.measured, static_cast<long long>(huge.size()) / 10);
}

// On a screen lower than the band the band rises no further than the screen's top: its first row
// stays on the screen, below the band's padding.
TEST_F(ErrorReportTest, OnAScreenLowerThanTheBandItsFirstRowStaysOnTheScreen) {
  for (const int height : {60, 95, 96, 200}) {
    SCOPED_TRACE(height);
    App_ScreenHeight = height;
    screen_ = Screen();
    screen_.script.assign(1, Pressed());
    App_ShowErrorMessage(false, "first", "second", "third");
    ASSERT_FALSE(screen_.texts.empty());
    // The band is 96 pixels high (192 to 288 on a full screen), its first row 8 below its top.
    const int top = std::max(height - 96, 0);
    EXPECT_EQ(screen_.calls[5], "box 0 " + std::to_string(top) + " 640 " + std::to_string(top + 96) + " 003200 1");
    EXPECT_EQ(screen_.texts.front().y, top + 8);
  }
}

TEST_F(ErrorReportTest, AcknowledgementByHoldPressAndFunctionKeys) {
  // Held from before the band (the press that chose what failed): however long it is held, the
  // band waits; once let go, a hold made while the band shows ends it on its eleventh poll.
  screen_.script.assign(40, Held());
  screen_.script.push_back(GameInput_StateRecord());
  screen_.script.resize(60, Held());
  App_ShowErrorMessage(true, "a", "", "");
  EXPECT_EQ(screen_.polls, 41 + 11);
  EXPECT_EQ(screen_.waits, 40 + 11);
  EXPECT_EQ(screen_.pumps, 2 + 2 * (40 + 11));

  // The same with the left button held through and then the confirm key held; and a release
  // within the new hold starts its count again.
  screen_ = Screen();
  GameInput_StateRecord button;
  button.mouseLeftHeld = true;
  screen_.script = {button, button, GameInput_StateRecord(), Held(), Held(), GameInput_StateRecord()};
  screen_.script.resize(30, Held());
  App_ShowErrorMessage(true, "b", "", "");
  EXPECT_EQ(screen_.polls, 6 + 11);

  // A key held through and then pressed anew ends it at once.
  screen_ = Screen();
  screen_.script = {Held(), Held(), GameInput_StateRecord(), Pressed()};
  App_ShowErrorMessage(true, "b2", "", "");
  EXPECT_EQ(screen_.polls, 4);

  // The left mouse button counts as the confirm key. The press that ends the report is the
  // report's: what runs on after it sees the key or button held, not newly pressed.
  for (const bool mouse : {true, false}) {
    screen_ = Screen();
    GameInput_StateRecord click = Pressed();
    click.decidePressed = click.decideLivePressed = !mouse;
    click.mouseLeftHeld = click.mouseLeftPressed = mouse;
    click.enterHeld = click.enterPressed = click.textInputEnd = !mouse;
    click.decideRepeatTick = 1;
    click.decideHeldFrames = 30;
    click.keys[GameInput_KeyEnter] = 1;
    screen_.script = {GameInput_StateRecord(), click};
    App_ShowErrorMessage(true, mouse ? "c" : "c2", "", "");
    EXPECT_EQ(screen_.polls, 2);
    EXPECT_EQ(screen_.waits, 1);
    const GameInput_StateRecord& after = Game_InputState;
    EXPECT_FALSE(after.decidePressed || after.decideLivePressed || after.mouseLeftPressed || after.enterPressed ||
                 after.textInputEnd || after.decideRepeatTick);
    EXPECT_EQ(after.decideHeldFrames, 0);
    EXPECT_EQ(after.previousKeys[GameInput_KeyEnter], 1);
    EXPECT_TRUE(after.decideHeld);
    EXPECT_EQ(after.mouseLeftHeld, mouse);
  }

  // F11 or F12 runs the function-key handler once and ends the report.
  for (int key = 11; key <= 12; ++key) {
    screen_ = Screen();
    GameInput_StateRecord f;
    (key == 11 ? f.f11Pressed : f.f12Pressed) = true;
    screen_.script = {f};
    App_ShowErrorMessage(true, key == 11 ? "d" : "e", "", "");  // each its own cause
    EXPECT_EQ(screen_.functionKeys, 1);
    EXPECT_FALSE(Game_InputState.f11Pressed || Game_InputState.f12Pressed);  // the frame runs them no more
    EXPECT_EQ(screen_.polls, 1);
    EXPECT_EQ(screen_.fontSize, 18);
  }
}

TEST_F(ErrorReportTest, EndOfTheProgramEndsTheReport) {
  // A close already posted: logged, not drawn, the run ends.
  screen_.closePosted = 1;
  App_ShowErrorMessage(true, "a", "b", "c");
  EXPECT_TRUE(screen_.calls.empty());
  EXPECT_EQ(SystemInfo.commandCounter, 5000000);
  EXPECT_EQ(SystemInfo.sceneState, -1);
  EXPECT_NE(ReadFile("Game_ErrorLog.txt").find("a\r\nb\r\nc\r\n"), std::string::npos);

  // The end reported by the second pump during the wait: the font size stays at 11.
  SystemInfo.sceneState = 1;
  SystemInfo.commandCounter = 0;
  screen_ = Screen();
  screen_.script.assign(5, GameInput_StateRecord());
  screen_.pumpEndsAt = 4;
  App_ShowErrorMessage(true, "a", "", "");
  EXPECT_EQ(screen_.polls, 1);
  EXPECT_EQ(screen_.fontSize, 11);
  EXPECT_EQ(SystemInfo.sceneState, -1);
  EXPECT_EQ(SystemInfo.commandCounter, 5000000);
}

TEST_F(ErrorReportTest, DroppedWhileReturningToTheTitleOrEnding) {
  for (int variant = 0; variant < 3; ++variant) {
    SystemInfo.sceneState = variant == 0 ? 0 : variant == 1 ? -1 : 1;
    SystemInfo.titleResetFlag = variant == 2 ? 1 : 0;
    App_ShowErrorMessage(true, "a", "b", "c");
  }
  EXPECT_FALSE(std::filesystem::exists("Game_ErrorLog.txt"));
  EXPECT_EQ(screen_.polls, 0);
  EXPECT_EQ(screen_.flushes, 0);
  EXPECT_TRUE(SystemInfo.lastErrorText.empty());
}

TEST_F(ErrorReportTest, WithoutAScreenTheReportIsOnlyLogged) {
  ErrorReport_SetServices(nullptr);
  App_ShowErrorMessage(true, "a", "b", "c");
  EXPECT_EQ(ReadFile("Game_ErrorLog.txt"), "a\r\nb\r\nc\r\n--------------------\r\n");
  EXPECT_EQ(SystemInfo.lastErrorText, "a\nb\nc");
  EXPECT_EQ(screen_.polls, 0);
}

// One cause reported again and again within a frame is shown and logged once, and the frame's
// end logs the count; past 256 causes a frame's further reports are only counted. The next frame
// starts anew.
TEST_F(ErrorReportTest, RepeatsWithinAFrameAreCollapsedWithACount) {
  screen_.script.assign(400, Pressed());
  App_ShowErrorMessage(true, "a", "b", "before");  // outside a frame nothing is collapsed
  ErrorReport_BeginFrame();
  for (int i = 0; i < 1000; ++i) App_ShowErrorMessage(true, "a", "b", "at " + std::to_string(i));
  App_ShowErrorMessage(true, "a", "other", "c");
  EXPECT_EQ(screen_.presents, 3);
  ErrorReport_EndFrame();
  EXPECT_EQ(ReadFile("Game_ErrorLog.txt"),
            "a\r\nb\r\nbefore\r\n--------------------\r\na\r\nb\r\nat 0\r\n--------------------\r\na\r\nother\r\nc\r\n--------------------\r\n"
            "a\r\n（このフレームで同じエラーがさらに 999 回）\r\n--------------------\r\n");
  ErrorReport_BeginFrame();
  App_ShowErrorMessage(true, "a", "b", "c");
  EXPECT_EQ(screen_.presents, 4);
  ErrorReport_EndFrame();
  ErrorReport_BeginFrame();
  for (int i = 0; i < 300; ++i) App_ShowErrorMessage(true, "cause", std::to_string(i), "");
  EXPECT_EQ(screen_.presents, 4 + 256);
  ErrorReport_EndFrame();
  const std::string log = ReadFile("Game_ErrorLog.txt");
  EXPECT_NE(log.find("（このフレームでほかのエラーがさらに 44 回）\r\n--------------------\r\n"), std::string::npos);
  EXPECT_EQ(log.find("さらに 999 回", log.find("さらに 999 回") + 1), std::string::npos);
}

// ---- Event location and call chain ------------------------------------------------------------

TEST_F(ErrorReportTest, LocationOfTheRunnerAndItsCallers) {
  Game_CommandInterpreter grandparent;
  grandparent.mapEventId = 3;
  grandparent.commonEventId = -1;
  grandparent.line = 11;
  grandparent.children.resize(1);
  Game_CommandInterpreter& parent = grandparent.children[0];
  parent.parent = &grandparent;
  parent.mapEventId = 3;
  parent.commonEventId = 7;
  parent.line = 5;
  parent.children.resize(1);
  Game_CommandInterpreter& child = parent.children[0];
  child.parent = &parent;
  child.mapEventId = -1;
  child.commonEventId = 20;
  child.line = 2;

  Interp_CurrentRunner = &child;
  EXPECT_EQ(Interp_FormatEventLocation(),
            "処理地点:【コモンEv 20 行 2 】       <=[ Ev3 Common7 line4 <- Ev3  line10 ]");
  EXPECT_EQ(Interp_FormatCallStack(&child, false),
            "Ev3  line10 -> \r\nEv3 Common7 line4 -> \r\nCommon20 line2");
  EXPECT_EQ(Interp_FormatCallStack(&child, true),
            "Common20 line2 <- \r\nEv3 Common7 line4 <- \r\nEv3  line10");
  EXPECT_EQ(Interp_FormatCallStack(nullptr, true), "");

  Interp_CurrentRunner = &grandparent;
  EXPECT_EQ(Interp_FormatEventLocation(), "処理地点:【マップEv 3 行 11 】");

  // No runner: the current location values.
  Interp_CurrentRunner = nullptr;
  Interp_CurrentLocation = {-1, 4, 9};
  EXPECT_EQ(Interp_FormatEventLocation(), "処理地点:【コモンEv 4 行 9 】");
}

// The game's services come from the media library, the shell and the presentation.
TEST_F(ErrorReportTest, ScreenServicesInstall) {
  ErrorReport_UseScreenServices();
  const ErrorReport_Services* s = ErrorReport_GetServices();
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->screenColor(0, 50, 0), (50u / 4) << 5);  // R5G6B5: the graphics stand-in's 16-bit software screen
  EXPECT_EQ(s->maskInUse(), 0);
  // The font size a report leaves behind: the base font size of system value 8.
  for (int32_t size : {12, 27}) {
    SystemState.baseFontSize = size;
    EXPECT_EQ(s->baseFontSize(), size);
  }
  ErrorReport_SetServices(nullptr);
  EXPECT_EQ(ErrorReport_GetServices(), nullptr);
}
