/*
 * Serves the function keys once per pass of the frame loop, after the game frame, from the input
 * state polled earlier in that pass. Library and window calls that tests may want to replace go
 * through two tables of function pointers, while the rest call the library directly. Some keys act
 * at once, such as the window size; others leave flags, scene states or caption modes for the
 * frame loop and the status line to pick up. The screenshot is served last and may hold the game
 * in a small loop of its own, from which the key handler can be entered once more.
 */
#include "FunctionKeys.h"

#include <cmath>
#include <cstdio>

#include "BasicData.h"
#include "CommonEvent.h"
#include "DebugLog.h"
#include "DebugWindow.h"
#include "GameFont.h"
#include "Globals.h"
#include "GameIni.h"
#include "GameInput.h"
#include "GraphicCache.h"
#include "Picture.h"
#include "RoVirozeru.h"
#include "RoVirozeruCapture.h"
#include "RoVirozeruDraw.h"
#include "RoVirozeruScreen.h"
#include "RoVirozeruState.h"
#include "RuntimeSystem.h"
#include "shell/App.h"
#include "shell/Download.h"
#include "SystemInfo.h"
#include "TestPlay.h"
#include "TextUtil.h"
#include "VzBaseImage.h"
#include "VzFont.h"
#include "VzInput.h"
#include "VzSystemWin.h"
#include "VzWindowPublic.h"
#include "interpreter/Variables.h"
#include "presentation/SystemState.h"

namespace {

constexpr int kStyleFramed = 7;
constexpr int kStyleFrameless = 2;
constexpr unsigned kScRestore = 0xF120;
constexpr unsigned kScMaximize = 0xF030;
constexpr int kProgramIcon = 100;
constexpr int32_t kStopAllCommands = 5000000;
// Indexed by the frame skip level. Scene_Pace adds the factor on every pass and lets a pass draw
// once the sum reaches 1: starting from 0, a factor of 0.25 gets there on the fourth pass.
constexpr double kDrawingRateFactors[3] = {1.0, 0.5, 0.25};

// ---- The library as the services ---------------------------------------------------------------

void LibSetTitle(const char* text) { VuZor::Window_SetTitleTextAlias(text); }
void LibSetIcon(int id) { VuZor::Window_SetIconId(id); }
// The notices and lists wait for a key asleep, as the frame loop waits.
void LibWait(int ms) { RtSys_IdleWait(ms); }
void LibPresent() { VuZor::Graphics_PresentScreen(); }
// Only a return of exactly 1 counts as down; every other value is reported as 0.
int LibPrintScreenDown() { return VuZor::Input_CheckKey(GameInput_KeyPrintScreen) == 1 ? 1 : 0; }
// Fills six ints in the order Debug_ScreenshotName takes them.
void LibLocalTime(int f[6]) {
  VuZor::DATE_TIME t{};
  VuZor::System_GetDateTime(&t);
  f[0] = t.Year, f[1] = t.Month, f[2] = t.Day, f[3] = t.Hour, f[4] = t.Minute, f[5] = t.Second;
}
void LibOpenTextWindow() { Debug_ShowTextWindow(nullptr); }
void LibCloseTextWindow() { Debug_CloseTextWindow(); }

// Filled by position, so the entries must stay in the order of the members of Debug_Services.
const Debug_Services kLibrary = {
    LibSetTitle,          LibSetIcon,        VuZor::System_ProcessMessages, GameInput_Poll,
    LibWait,              LibPresent,        LibPrintScreenDown,            LibLocalTime,
    LibOpenTextWindow,    LibCloseTextWindow, Debug_ShowPictureList,        Debug_ShowVariableList,
    App_ReloadAllGraphics, Debug_CopyPointedText, CommonEvent_Reload,
};
Debug_Services g_services = kLibrary;

// Both tables are looked up again at each call, so a replaced one takes effect immediately.
const SysValue_Services& Win() { return SysValue_GetServices(); }
const Debug_Services& Svc() { return g_services; }

// The Windows-key latch: 1 from a Windows-key press until the graphics were reloaded.
int32_t g_windowsKeyLatch = 0;
// Set while the screenshot's notice runs: its nested call for F11 and F12 takes no new notice.
bool g_inScreenshot = false;

// A permission byte of the game's settings: not 0 allows the key.
bool Allowed(size_t n) { return n < BasicData.settingBytes.size() && BasicData.settingBytes[n] != 0; }

// Goes through a scale 0.001 too large first, so the final call always differs from the one before
// it: for 2 it sets 2.001, then 2.
void SetScaleTwice(double scale) {
  Win().setStyleMode(kStyleFramed);
  Win().setSizeScale(scale + 0.001, scale + 0.001);
  Win().setStyleMode(kStyleFramed);
  Win().setSizeScale(scale, scale);
}

// A window whose top edge went above the screen comes back down to it.
void FixTopEdge() {
  int x = 0, y = 0;
  Win().getWindowPosition(&x, &y);
  if (y < 0) Win().setWindowPosition(x, 0);
}

// In window mode each call takes the next whole scale that fits, then the maximised frameless
// window, then scale 1 again. A 640x480 game on a 1920x1080 client area goes from 1 to 2, since
// 2.01 x 480 = 964.8 fits; from 2 it is maximised, since 3.01 x 640 = 1926.4 does not. In any
// other mode only the scale is put back to 1.
void StepWindowSize() {
  if (WindowModeFlag != 1) {
    Win().setSizeScale(1.0, 1.0);
    FixTopEdge();
  } else {
    int sw = 0, sh = 0;
    Win().fullScreenClientSize(&sw, &sh);
    // The small addition keeps a scale stored slightly low from being cut to the number below:
    // 1.995 still counts as 2.
    const int k = static_cast<int>(Win().getSizeScale(nullptr, nullptr) + 0.01);
    if (Debug_Window.virtualFullScreenFlag == 1) {
      Win().sysCommand(kScRestore);
      SetScaleTwice(1.0);
      Svc().setIcon(kProgramIcon);
      FixTopEdge();
    } else if ((k + 1.01) * App_ScreenWidth <= sw && (k + 1.01) * App_ScreenHeight <= sh) {
      Win().sysCommand(kScRestore);
      SetScaleTwice(k + 1);
      Svc().setIcon(kProgramIcon);
      FixTopEdge();
    } else {
      Win().setStyleMode(kStyleFrameless);
      Win().sysCommand(kScMaximize);
    }
    SysValue_ApplyPointerVisibility();
  }
  SysInfo_ClipCursor(-1);
}

// All three branches leave WindowModeFlag at 1, so this never returns to the mode with flag 0.
// From there it first switches to a window; after that, calls alternate between the maximised
// frameless window and the framed one at scale 1, as virtualFullScreenFlag tells.
void ToggleWindowMode() {
  if (WindowModeFlag <= 0) {
    Win().changeWindowMode(1);
    Win().setDrawTarget(-2);
    // Only this branch changes the window mode, and the graphics are reloaded after that change,
    // not before it.
    Svc().reloadAllGraphics();
    SysValue_ApplyPointerVisibility();
    SetScaleTwice(1.0);
    WindowModeFlag = 1;
    Svc().setIcon(kProgramIcon);
  } else if (Debug_Window.virtualFullScreenFlag == 1) {
    Win().sysCommand(kScRestore);
    SetScaleTwice(1.0);
    WindowModeFlag = 1;
    Svc().setIcon(kProgramIcon);
  } else {
    Win().setStyleMode(kStyleFrameless);
    Win().sysCommand(kScMaximize);
    WindowModeFlag = 1;
  }
}

uint32_t Colour(int r, int g, int b) { return VuZor::BaseImage_GetScreenColor(r, g, b); }

// A black box over the whole game pixels of the screen.
void DarkenScreen() {
  // A scale of 0 or less counts as 1, which also keeps the divisions below from dividing by zero.
  // A width of 641 at scale 2 gives a box 640 wide.
  const int s = App_ScreenScale > 0 ? App_ScreenScale : 1;
  VuZor::Graphics_DrawBox(0, 0, App_ScreenWidth / s * s, App_ScreenHeight / s * s, Colour(0, 0, 0), 1);
}

void ReloadData() {
  // The blend applies to the dark box alone; it is set back to 255 before the text is drawn.
  VuZor::Graphics_SetBlendMode(1, 180);
  VuZor::Font_SetDefaultSize(10);
  DarkenScreen();
  VuZor::Graphics_SetBlendMode(1, 255);
  static const struct {
    int y;
    const char16_t* text;
  } kLines[] = {
      {150, u"【注意】テストプレイ時はShiftを押しながらF11で全画面化になります（【非テストプレイ時】ならF11だけで全画面化です！）"},
      {168, u"・マップファイル"},
      {186, u"・タイルセット設定"},
      {204, u"・ユーザデータベース・システムデータベース"},
      {222, u"・コモンイベント"},
      {249, u"以上のファイルを最新版に更新しています。"},
      {294, u"※可変データベースは更新されませんのでご注意下さい。"},
  };
  for (const auto& line : kLines)
    VuZor::Font_DrawStringDefault(50, line.y, RtSys_Msg(line.text).c_str(), Colour(200, 200, 255), 0);
  // The notice must be on the screen before the reload starts, as nothing else is presented until
  // that call returns.
  Svc().present();
  Svc().reloadGameData();
  SystemInfo.titleResetFlag = 1;
  SystemInfo.dataReloadRequest = 1;
  // Undoes the size 10 set for the notice, which later default-font drawing would otherwise
  // inherit.
  VuZor::Font_SetDefaultSize(SystemState.baseFontSize);
}

// Blackens the screen before the graphics go, then clears them, the fonts and the picture list.
// Scene state 0 makes Scene_RunMainLoop clear the windows, stop the sound and return once the key
// handler is done.
void ResetToTitle() {
  App_ResetHistory = 1;
  DarkenScreen();
  Svc().present();
  Net_Abort();
  Gfx_ReleaseGraphics();
  VuZor::Font_Reinitialize();
  GameFont_Delete();
  PictureList_Clear(true);
  Text_BuildIconList();
  SystemInfo.sceneState = 0;
  SystemInfo.titleResetFlag = 1;
}

// The latch is tested before it is set, so a press is served on the next pass at the earliest. It
// stays set until the window is active and the mode flag is 0.
void RecoverFromWindowsKey() {
  if (g_windowsKeyLatch == 1 && Win().getActiveFlag() && WindowModeFlag == 0) {
    Win().setSizeScale(1.0, 1.0);
    Svc().reloadAllGraphics();
    SysValue_ApplyPointerVisibility();
    g_windowsKeyLatch = 0;
  }
  if (Game_InputState.windowsKeyPressed) g_windowsKeyLatch = 1;
}

bool ScreenshotWanted() {
  if (!Win().getActiveFlag() || ScreenShotFlag == 0 || !Allowed(27)) return false;
  return Game_InputState.printHeld ||
         (Svc().printScreenDown() && Game_InputState.keyEnabled[GameInput_KeyPrintScreen]);
}

// Here x is the middle of the text: a width of 100 at x 320 starts at 270.
void DrawCentred(int font, const std::string& text, int x, int y) {
  const int width = VuZor::Font_GetStringWidth(text.c_str(), static_cast<int>(text.size()), font, 0);
  VuZor::Font_DrawString(x - width / 2, y, text.c_str(), Colour(255, 255, 255), font, 0, 0);
}

// The notice over the screen after a screenshot, with the file name; a further line below at the
// same distance, the band reaching that far lower so that the line keeps the margin the second
// has.
void DrawScreenshotNotice(const std::string& name) {
  const int font = VuZor::Font_CreateByName(nullptr, 12, -1, -1, -1, -1, 0, -1);
  const int s = App_ScreenScale > 0 ? App_ScreenScale : 1;
  const int hs = App_ScreenHeight / s, ws = App_ScreenWidth / s;
  const int d = App_TileSize == 16 ? (s >= 2 ? -20 : -10) : 0;
  const int x = s * (ws / 2);
  // The two lines lie just above and below the middle. With a height of 480 at scale 2, hs is 240:
  // the quotients are cut to -114 and -126, giving 228 and 252 before the shift d.
  const int first = d - s * static_cast<int>(std::trunc(hs / -2.1));
  const int second = d - s * static_cast<int>(std::trunc(hs / -1.9));
  const std::vector<std::string> lines = Debug_ScreenshotNoticeLines(name);
  // In the same example a third line comes 24 below the second, at 276, and the band ends at 312
  // instead of 288.
  const int further = lines.size() > 2 ? static_cast<int>(lines.size() - 2) * (second - first) : 0;
  VuZor::Graphics_SetBlendMode(1, 180);
  VuZor::Graphics_DrawBox(0, static_cast<int>(hs * 0.4 * s), ws * s, static_cast<int>(hs * 0.6 * s) + further,
                          Colour(0, 90, 0), 1);
  VuZor::Graphics_SetBlendMode(0, 255);
  for (size_t i = 0; i < lines.size(); ++i)
    DrawCentred(font, lines[i], x, i == 0 ? first : second + static_cast<int>(i - 1) * (second - first));
  VuZor::Font_DeleteHandle(font);
  Svc().present();
}

}  // namespace

// The table is copied, so the caller's need not outlive the call; null brings the library's back.
void Debug_SetServices(const Debug_Services* services) { g_services = services ? *services : kLibrary; }
const Debug_Services& Debug_GetServices() { return g_services; }

// Leaves the service table as it is; Debug_SetServices with null resets that.
void Debug_ResetFunctionKeys() {
  g_windowsKeyLatch = 0;
  g_inScreenshot = false;
}

// All but the year are padded to two digits: month 3 and day 5 become 0305. The buffer holds even
// six ints of full width.
std::string Debug_ScreenshotName(int year, int month, int day, int hour, int minute, int second) {
  char name[96];
  std::snprintf(name, sizeof name, "ScreenShot_%d_%02d%02d_%02d_%02d_%02d.png", year, month, day, hour, minute,
                second);
  return name;
}

std::vector<std::string> Debug_ScreenshotNoticeLines(const std::string& name) {
  std::vector<std::string> lines = {RtSys_Msg(u"スクリーンショットを撮影しました"), name};
  // Beside the game the player finds it; in a folder of its own the player is told where.
  if (!App_WriteFolderPath.empty() && App_WriteFolderPath != Game_FolderPath)
    lines.push_back(Text_FormatOne(RtSys_Msg(u"保存先：%s"), App_WriteFolderPath));
  return lines;
}

// Returns the picture's file name, or an empty string if no screenshot was wanted.
std::string Debug_TakeScreenshot() {
  if (!ScreenshotWanted()) return std::string();
  const bool nested = g_inScreenshot;
  Svc().setTitle(RtSys_Msg(u"スクリーンショット撮影中です、しばらくお待ち下さい").c_str());
  int t[6];
  Svc().localTime(t);
  const std::string name = Debug_ScreenshotName(t[0], t[1], t[2], t[3], t[4], t[5]);
  // The screen is copied before the notice is drawn, so the notice is not in the picture.
  const int target = VuZor::Graphics_MakeRenderTarget(App_ScreenWidth, App_ScreenHeight, 0);
  if (target > 0) {
    VuZor::Graphics_CaptureScreenToGraph(0, 0, App_ScreenWidth, App_ScreenHeight, target);
    // A failed write is not reported: the notice says the screenshot was taken all the same. The
    // picture is written beside its name and put there whole.
    RtSys_WriteInPlace(App_WritePath(name), [target](const std::string& temporary) {
      return VuZor::Graphics_SaveGraphAsPng(target, 0, 0, App_ScreenWidth, App_ScreenHeight, temporary.c_str(), 6) == 0;
    });
    VuZor::Graphics_DeleteGraphHandle(target);
  }
  // A key held while the notice is up runs the keys once more from inside it; that nested pass
  // saves its picture but opens no notice of its own.
  if (nested) return name;
  DrawScreenshotNotice(name);
  // While the notice waits for a key, the caption says what it says.
  Svc().setTitle(RtSys_Msg(u"スクリーンショットを撮影しました").c_str());
  g_inScreenshot = true;
  // The frame loop stands still meanwhile, so this loop must pump messages and poll input itself;
  // without the poll no key would ever end it.
  for (;;) {
    Svc().processMessages();
    if (Svc().processMessages() != 0) {
      SystemInfo.commandCounter = kStopAllCommands;
      // Any state but 1 ends Scene_RunMainLoop after this pass, through the branch that clears the
      // windows and stops the sound.
      SystemInfo.sceneState = -1;
      break;
    }
    Svc().pollInput();
    const GameInput_StateRecord& in = Game_InputState;
    if (in.f12Held || in.f11Held) {
      // Runs with g_inScreenshot still set, and the notice closes afterwards whatever the keys
      // did.
      Debug_HandleFunctionKeys();
      break;
    }
    if (in.decidePressed || in.escapePressed || in.mouseLeftPressed || in.mouseRightPressed) {
      SystemInfo.captionMode = App_TestPlay ? -11 : -10;
      break;
    }
    Svc().waitMilliseconds(16);
  }
  g_inScreenshot = false;
  return name;
}

void Debug_HandleFunctionKeys() {
  const GameInput_StateRecord& in = Game_InputState;
  if (SelectedText_to_ClipBoard_F2 == 1 && in.f2Pressed) Svc().copyPointedText();
  if (App_TestPlay && in.f3Pressed) {
    if (!Debug_Window.openFlag)
      Svc().openTextWindow();
    else
      Svc().closeTextWindow();
  }
  // Keys with a number here need that settings byte; if the settings are too short to hold it, the
  // key is off.
  if (in.f4Pressed && Allowed(22)) StepWindowSize();
  if (in.f5Pressed && Allowed(23)) {
    // Steps 0, 1, 2 and back to 0. A level below -1 can leave a negative remainder, which becomes
    // 0 (-5 gives -1, then 0), so the factor index stays in range.
    int32_t mode = (SystemState.frameSkipLevel + 1) % 3;
    if (mode < 0 || mode > 2) mode = mode < 0 ? 0 : 2;
    SystemState.frameSkipLevel = mode;
    FrameSkip = mode;
    SystemState.drawingRateFactor = static_cast<float>(kDrawingRateFactors[mode]);
  }
  if (in.f8Pressed && Allowed(24)) SystemInfo.captionMode = (SystemInfo.captionMode + 1) % 2;
  if (App_TestPlay && in.f7Pressed) Svc().showPictureList();
  if (in.f9Pressed) {
    // F9 has two independent uses: it flips the cursor clip between 0 and 1 where clipping is
    // enabled, and in test play it opens the variable list as well.
    if (SystemInfo.cursorClipEnabled) {
      SystemInfo.cursorClipSwitch = 1 - SystemInfo.cursorClipSwitch;
      SysInfo_ClipCursor(SystemInfo.cursorClipSwitch);
      SystemInfo.captionMode = -10;
    }
    if (App_TestPlay) Svc().showVariableList(true);
  }
  if (in.f11Pressed) {
    // In test play F11 needs Shift to switch the window and reloads the data without it; otherwise
    // F11 alone switches, if byte 25 allows.
    if (App_TestPlay ? in.shiftHeld != 0 : Allowed(25))
      ToggleWindowMode();
    else if (App_TestPlay)
      ReloadData();
  }
  if (in.f12Pressed && F12_Reset != 0 && Allowed(26)) ResetToTitle();
  RecoverFromWindowsKey();
  // Last, because the notice polls input anew and so changes the state that the tests above read
  // through the reference.
  Debug_TakeScreenshot();
}
