/*
 * Measures the internal and drawing frame rates, advances the play time and shows the results in
 * the window caption and a debug overlay. Debug_CountFrame sums two half-second windows, while
 * Debug_DrawStatus counts its own calls and has UpdateCaption write the title. A change of window
 * scale first puts a countdown into the caption, which holds back the rest of the drawing call.
 * Two memory structs keep the state between calls and take their start times on first use, so a
 * reset simply replaces them with fresh ones.
 */
#include "FrameCounter.h"

#include <algorithm>
#include <cstdio>

#include "BasicData.h"
#include "CurrentMap.h"
#include "DebugWindow.h"
#include "FunctionKeys.h"
#include "GameIni.h"
#include "GameInput.h"
#include "GraphicCache.h"
#include "Picture.h"
#include "Random.h"
#include "RoVirozeru.h"
#include "RoVirozeruDraw.h"
#include "RoVirozeruState.h"
#include "RuntimeSystem.h"
#include "Startup.h"
#include "interpreter/CommandInterpreter.h"
#include "presentation/SoundManager.h"
#include "shell/App.h"
#include "SystemInfo.h"
#include "TextUtil.h"
#include "VzBaseImage.h"
#include "VzFont.h"
#include "VzInput.h"
#include "interpreter/Variables.h"
#include "presentation/SystemState.h"

namespace {

// ---- Frame counter -------------------------------------------------------------------------------

struct CounterMemory {
  bool started = false;
  int32_t halfSecondStart = 0;
  int32_t frames = 0;
  // Frame counts of the two latest finished half-second windows; their sum is the internal rate, 0
  // until the first window closes.
  int32_t slots[2] = {0, 0};
  int32_t slot = 0;
};
CounterMemory g_counter;

// ---- Status line ---------------------------------------------------------------------------------

struct StatusMemory {
  bool started = false;
  int32_t calls = 0;
  int32_t drawRate = 0;
  int32_t secondStart = 0;
  double lastScale = 1.0;
  int32_t noticeDeadline = 0;
  // Last whole second written to the caption; 0 when no countdown is left to clear, -1 after a
  // mode change cut the notice short.
  int32_t noticeSeconds = 0;
  int32_t lastCaptionMode = -1;
  int32_t lastDrawRate = 60;
  int32_t lastInternalRate = 60;
  int32_t lastRateMode = -1;
  int32_t commandSamples[5] = {};
  int32_t sampleIndex = 0;
};
StatusMemory g_status;

int32_t Now() { return SysValue_GetServices().milliseconds(); }
// The millisecond count has 31 bits and wraps: differences are taken across the wrap.
int32_t Since(int32_t now, int32_t then) {
  // With `then` at 0x7FFFFFFE and `now` at 3 the result is 5. It is never negative: a `now`
  // slightly before `then` comes out as a huge value.
  return static_cast<int32_t>((static_cast<uint32_t>(now) - static_cast<uint32_t>(then)) & 0x7FFFFFFFu);
}
int32_t Later(int32_t then, int32_t ms) {
  return static_cast<int32_t>((static_cast<uint32_t>(then) + static_cast<uint32_t>(ms)) & 0x7FFFFFFFu);
}

void SetTitle(const std::string& text) {
  if (Debug_GetServices().setTitle) Debug_GetServices().setTitle(text.c_str());
  App_CaptionReplaced();
}

std::string BasicString(size_t n) { return n < BasicData.strings.size() ? BasicData.strings[n] : std::string(); }
int32_t Setting(size_t n) { return n < BasicData.settingBytes.size() ? BasicData.settingBytes[n] : 0; }

// The catalogue's text with the 64-bit directives in the form the formatter reads.
std::string Msg64(std::u16string_view key) { return Util_ReplaceAll(RtSys_Msg(key), "%I64d", "%lld"); }

std::string LockState() { return SystemInfo.cursorClipSwitch == 1 ? "ON" : "OFF"; }

std::string PlainCaption() {
  const std::string soft = SoftModeFlag >= 1 ? RtSys_Msg(u"【ソフトウェアモード】") : std::string();
  if (SystemInfo.cursorClipEnabled)
    return Text_Format(RtSys_Msg(u"%s%s 　%s　 F4:画面変更 / F8:情報変更 / F9:カーソルロック[%s]"),
                       {BasicString(0), BasicString(8), soft, LockState()});
  return Text_Format(RtSys_Msg(u"%s%s 　%s　 F4:画面変更 / F8:情報変更"), {BasicString(0), BasicString(8), soft});
}

std::string RateCaption(int32_t internalRate) {
  const int32_t mode = SystemState.frameSkipLevel;
  const std::string label = RtSys_Msg(mode == 0   ? u"高スペック用/なめらか"
                                      : mode == 1 ? u"中スペック用/ノーマル"
                                                  : u"低スペック用/ガクガク");
  const std::string hint = Setting(23) >= 1 ? RtSys_Msg(u"(F5で変更)") : std::string();
  if (SystemInfo.cursorClipEnabled)
    return Text_Format(RtSys_Msg(u"[描画FPS%d/内部FPS%d] [%s%s]　 F8:情報変更 / F9:カーソルロック[%s]"),
                       {g_status.drawRate, internalRate, label, hint, LockState()});
  return Text_Format(RtSys_Msg(u"[描画FPS%d/内部FPS%d] [%s%s]　 F8:情報変更"),
                     {g_status.drawRate, internalRate, label, hint});
}

std::string DetailCaption() {
  int64_t u = 0;
  for (int i = 0; i < 5; ++i) u = std::max(u, SystemInfo.frameTimings[i]);
  const int64_t draw = SystemInfo.frameTimings[5];
  // Each call stores one sample in a ring of five and the largest is shown, so a short peak stays
  // readable for several updates. A peak of 12345 commands prints as 12.3k.
  g_status.commandSamples[g_status.sampleIndex] = SystemInfo.commandCounter;
  g_status.sampleIndex = (g_status.sampleIndex + 1) % 5;
  int32_t c = 0;
  for (int32_t v : g_status.commandSamples) c = std::max(c, v);
  const int32_t mode = SystemState.frameSkipLevel;
  int mx = 0, my = 0;
  VuZor::Input_GetMousePosition(&mx, &my);
  const int m = App_ScreenScale >= 2 ? App_ScreenScale : 1;
  return Text_Format(Msg64(u"FPS[描画%d=%I64d.%I64dms<%s>/内部%d]ﾏｳｽX%d Y%d/ｽﾌﾟﾗｲﾄ%d枚 [(%d.%dk)Ev処理]=%s"),
                     {g_status.drawRate, static_cast<long long>(draw / 1000),
                      static_cast<long long>(draw % 1000 / 100),
                      mode == 0 ? "NoSkip" : mode == 1 ? "Skipx2" : "Skipx3", Debug_CountFrame(false), mx / m,
                      my / m, VuZor::Graphics_GetGraphCount(), c / 1000, c % 1000 / 100,
                      Debug_UpdateTimeText(u)});
}

void UpdateCaption() {
  // A reference, so request values are settled in place: -10 forces the plain caption and becomes
  // 0, and -11 becomes 1 in test play.
  int32_t& mode = SystemInfo.captionMode;
  if ((mode == 0 && g_status.lastCaptionMode != 0) || mode == -10) {
    SetTitle(PlainCaption());
    mode = 0;
  } else if (mode == 1 || mode == -11) {
    if (App_TestPlay) {
      mode = 1;
      // The detail text is rebuilt only when the call count is a multiple of five, which also sets
      // the pace at which command samples are taken.
      if (g_status.calls % 5 == 0) SetTitle(DetailCaption());
    } else {
      const int32_t internalRate = Debug_CountFrame(false);
      const int32_t rateMode = SystemState.frameSkipLevel;
      if (mode != g_status.lastCaptionMode || g_status.drawRate != g_status.lastDrawRate ||
          internalRate != g_status.lastInternalRate || rateMode != g_status.lastRateMode) {
        g_status.lastDrawRate = g_status.drawRate;
        g_status.lastInternalRate = internalRate;
        g_status.lastRateMode = rateMode;
        SetTitle(RateCaption(internalRate));
      }
    }
  }
}

// 1 while the notice after a window-scale change holds the caption (the rest of the call is
// skipped).
bool ScaleNotice(int32_t now) {
  const double z = SysValue_GetServices().getSizeScale(nullptr, nullptr);
  if (z != g_status.lastScale) {
    g_status.noticeDeadline = Later(now, 3500);
    g_status.lastScale = z;
  }
  // Before the deadline the time left is under 3.5 s; after it the difference wraps to a large one.
  const int32_t left = Since(g_status.noticeDeadline, now);
  if (left > 0 && left <= 3500 && z != 1.0) {
    if (SystemInfo.captionMode != g_status.lastCaptionMode) {
      // A caption mode changed during the notice ends it: the deadline no longer lies ahead, and
      // the -1 sends the next call to the reset below, which has the normal caption written again.
      g_status.noticeDeadline = now;
      g_status.noticeSeconds = -1;
      return false;
    }
    const int32_t sec = left / 1000;
    if (sec != g_status.noticeSeconds) {
      g_status.noticeSeconds = sec;
      // In full screen (or the maximised frameless window) F11 is the way back to a window.
      const bool fullScreen = WindowModeFlag != 1 || Debug_Window.virtualFullScreenFlag == 1;
      SetTitle(Text_Format(
          RtSys_Msg(fullScreen
                        ? u"画面が停止した場合は「F4:元サイズ」か「F11：ウィンドウ化」を押してプレイを続けてください。[消去まで %d 秒]"
                        : u"画面が停止した場合は「F4:元サイズ」か「F11：全画面化」を押してプレイを続けてください。[消去まで %d 秒]"),
          {sec}));
    }
    // With 3500 down to 1000 ms left `sec` goes 3, 2, 1 and the caller skips its remaining work.
    // Under 1000 ms it is 0, and the -1 lets UpdateCaption replace the notice.
    if (g_status.noticeSeconds >= 1) return true;
    if (g_status.noticeSeconds == 0) g_status.lastCaptionMode = -1;
    return false;
  }
  // Reached with a value left over when the notice was cancelled, the scale went back to 1.0
  // during it, or no call fell into its last second.
  if (g_status.noticeSeconds != 0) {
    g_status.noticeSeconds = 0;
    g_status.lastCaptionMode = -1;
  }
  return false;
}

uint32_t Colour(int r, int g, int b) { return VuZor::BaseImage_GetScreenColor(r, g, b); }

void Print(int x, int y, uint32_t colour, const std::string& text) {
  VuZor::Font_DrawStringDefault(x, y, text.c_str(), colour, 0);
}

// The main runner and its first children in turn, four to a text line.
int DrawCallChain(int y) {
  const uint32_t white = Colour(255, 255, 255);
  const Game_CommandInterpreter* r = &SystemState.mainRunner;
  std::string line;
  int x = 120, inLine = 0;
  if (r->commands) {
    for (; r; r = r->children.empty() ? nullptr : &r->children.front()) {
      const bool ev = r->mapEventId != -1, common = r->commonEventId != -1;
      const bool child = !r->children.empty();
      // A runner without children is the innermost one and shows its line number as it is; those
      // above it show one less.
      line += Text_Format(RtSys_Msg(u"<%s%s%s%s %d行>"),
                          {ev ? "Ev" : "", ev ? std::to_string(r->mapEventId) : std::string(),
                           common ? RtSys_Msg(u" ｺﾓﾝ") : std::string(),
                           common ? std::to_string(r->commonEventId) : std::string(), child ? r->line - 1 : r->line});
      if (!child) break;
      line += " -> ";
      // After each fourth entry the text is printed and the next row starts at x 10, 12 pixels
      // lower. The returned `y` is that of the last row, so the caller can place its next heading
      // below a chain of any length.
      if (++inLine % 4 == 0) {
        Print(x, y, white, line);
        line.clear();
        x = 10;
        y += 12;
      }
    }
  }
  Print(x, y, white, line);
  return y;
}

void DrawOverlay() {
  const uint32_t red = Colour(255, 120, 120), white = Colour(255, 255, 255);
  VuZor::Graphics_SetDrawBrightness(255, 255, 255);
  VuZor::Graphics_SetBlendMode(1, 180);
  VuZor::Graphics_DrawBox(0, 0, App_ScreenWidth, App_ScreenHeight, Colour(0, 0, 0), 1);
  VuZor::Graphics_SetBlendMode(0, 255);
  VuZor::Font_SetDefaultFontName(RtSys_Msg(u"Meiryo").c_str(), -1);
  VuZor::Font_SetDefaultSize(11);
  VuZor::Font_SetDefaultType(2);
  VuZor::Font_SetDefaultThickness(5);

  std::vector<std::string> soundNames, soundFiles;
  GameSound_LoadedNames(&soundNames, &soundFiles);
  Print(0, 0, white,
        Text_Format(RtSys_Msg(u"[デバッグデータ]　　[ピクチャ %d(画像数%d)] ｽﾌﾟﾗｲﾄ数 %d / [音声数 %d]/ 現在マップ %d"),
                    {static_cast<long long>(PictureList.pictures.size()), Picture_CachedImageCount(),
                     VuZor::Graphics_GetGraphCount(), static_cast<long long>(soundNames.size()), CurrentMap.mapId}));

  int y = 22;
  Print(0, y, red, RtSys_Msg(u"[実行中並列コモン]"));
  int x = 120;
  for (const Game_CommonRunnerEntry& entry : CurrentMap.commonRunners) {
    for (const Game_CommandInterpreter& r : entry.runners) {
      if (!r.commands) continue;
      Print(x, y, white, Text_Format("%d(%d),", {entry.commonIndex, r.line}));
      x += 60;
    }
    // The width is checked after a whole entry, so the runners of one entry stay on one row;
    // continued rows start at x 0 instead of 120.
    if (x > App_ScreenWidth - 50) {
      x = 0;
      y += 12;
    }
  }
  y += 15;
  Print(0, y, red, RtSys_Msg(u"[実行中イベント]"));
  y = DrawCallChain(y) + 22;
  Print(0, y, red, RtSys_Msg(u"[読込ピクチャ]"));
  for (const std::string& name : Picture_CachedImageNames()) Print(0, y += 12, white, name);
  y += 12;
  Print(0, y, red, RtSys_Msg(u"[読込サウンド]"));
  for (const std::string& name : soundNames) Print(0, y += 12, white, name);
  for (const std::string& name : soundFiles) Print(0, y += 12, white, name);
  Print(320, 62, red, RtSys_Msg(u"[読込スプライト]"));
  y = 76;
  for (const auto& entry : GraphicCache.nameIndex) {
    Print(320, y, white, entry.first);
    y += 12;
  }
  // A second dark layer from y 300 down dims whatever the lists above drew there, which keeps the
  // picture numbers legible.
  VuZor::Graphics_SetBlendMode(1, 120);
  VuZor::Graphics_DrawBox(0, 300, App_ScreenWidth, App_ScreenHeight, Colour(0, 0, 0), 1);
  VuZor::Graphics_SetBlendMode(0, 255);
  x = 0;
  y = 322;
  const IndexedSeq<Game_Picture>& pictures = PictureList.pictures;
  for (size_t i = 0; i < pictures.size(); ++i) {
    Print(x, y, white, Text_Format("%d,", {pictures[i].number}));
    x += 60;
    // Index 10 still goes on the first row, so a full first row has eleven numbers and later ones
    // have ten.
    if (i >= 1 && i % 10 == 0) {
      x = 0;
      y += 12;
    }
  }
}

}  // namespace

int32_t Debug_CountFrame(bool counted) {
  const int32_t now = Now();
  if (!g_counter.started) {
    g_counter.started = true;
    g_counter.halfSecondStart = now;
    SystemInfo.secondStart = now;
  }
  // Calls with false read the rate without adding a frame, yet they still advance the play time
  // below.
  if (counted) {
    ++g_counter.frames;
    if (Since(now, g_counter.halfSecondStart) >= 500) {
      g_counter.slots[g_counter.slot] = g_counter.frames;
      g_counter.slot = (g_counter.slot + 1) % 2;
      g_counter.frames = 0;
      g_counter.halfSecondStart = now;
    }
  }
  if (Since(now, SystemInfo.secondStart) >= 1000) {
    // Only whole seconds are moved over: after 2350 ms the play time grows by 2, the start moves
    // on by 2000 ms, and the remaining 350 become the millisecond part, so no time is lost between
    // calls.
    const int32_t n = Since(now, SystemInfo.secondStart) / 1000;
    SystemState.playTimeSeconds += n;
    SystemInfo.secondStart = Later(SystemInfo.secondStart, n * 1000);
  }
  SystemState.playTimeMilliseconds = Since(now, SystemInfo.secondStart);
  SystemState.internalFps = g_counter.slots[0] + g_counter.slots[1];
  return SystemState.internalFps;
}

std::string Debug_UpdateTimeText(int64_t u) {
  char head[48];
  std::snprintf(head, sizeof head, "%lld.%lld", static_cast<long long>(u / 1000),
                static_cast<long long>(u % 1000 / 100));
  std::string text = std::string(head) + "ms";
  int marks = 0;
  // One step per full millisecond: a bar for each of the first ten, then a square at 12, 15, 18,
  // 21 and 24, then a star at every fifth from 30, up to 21 marks. For `u` = 16700 the text is
  // "16.7ms" with ten bars and two squares.
  for (int64_t i = 0; i < u / 1000 && marks < 21; ++i) {
    if (i < 10) {
      text += "|";
      ++marks;
    } else if (i <= 25 && i % 3 == 0) {
      text += RtSys_Msg(u"■");
      ++marks;
    } else if (i >= 26 && i % 5 == 0) {
      text += RtSys_Msg(u"★");
      ++marks;
    }
  }
  return text;
}

std::string Debug_ReplayClockText(int32_t f) {
  char text[32];
  // Counts 60 frames to the second, thus 3600 to the minute and 216000 to the hour: 223330 frames
  // give "01:02:02". The leftover 10 frames are dropped.
  std::snprintf(text, sizeof text, "%.2i:%.2i:%.2i", f / 216000, f % 216000 / 3600, f % 3600 / 60);
  return text;
}

void Debug_DrawStatus() {
  const int32_t now = Now();
  if (!g_status.started) {
    g_status.started = true;
    g_status.secondStart = now;
  }
  ++g_status.calls;
  if (!ScaleNotice(now)) {
    if (Since(now, g_status.secondStart) >= 1000) {
      g_status.drawRate = g_status.calls;
      g_status.calls = 0;
      g_status.secondStart = now;
    }
    if (Replay_PlaybackOn)
      Print(530, 460, Colour(235, 235, 255), Debug_ReplayClockText(Replay_Live.playedFrames));
    UpdateCaption();
    if (App_TestPlay && Game_InputState.f8Held) DrawOverlay();
    // Taken after UpdateCaption, which may have turned -10 into 0; the next call then sees no
    // change and leaves the plain title alone.
    g_status.lastCaptionMode = SystemInfo.captionMode;
    SystemState.drawingFps = g_status.drawRate;
  }
}

void Debug_ResetFrameCounter() {
  // With `started` false again, the next Debug_CountFrame also sets SystemInfo.secondStart anew,
  // so the time since the last count is not added to the play time. The seconds already gathered
  // in SystemState stay.
  g_counter = CounterMemory();
  g_status = StatusMemory();
}
