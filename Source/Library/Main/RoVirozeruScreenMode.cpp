// The screen: its size, depth and refresh rate, changed at run time by restarting the graphics
// module with a chain of fallbacks; the full-screen display mode and the scaling rectangle; and the
// mapping of positions between the display and the screen.
#include "RoVirozeruScreen.h"
#include "RoVirozeruState.h"
#include "VzFont.h"
#include "VzLog.h"
#include "VzMath.h"
#include "Windows/VzGraphicsHw.h"
#include "Windows/VzSystemWin.h"
#include "Windows/VzWindow.h"
#include "ZaDezoz.h"

#include <cstdint>
#include <vector>

namespace VuZor {

// Keeps the screen's size, depth and refresh rate in one shared state and changes them by shutting
// the graphics module down and starting it again with one setting after another until a start
// succeeds. Requests made before the library runs are only stored; later ones go through the
// restart, and the setter compares the state before and after to learn which setting was taken.
// For full screen, a display mode is chosen from the display's list, and the mode in effect then
// decides how the picture is scaled and how positions map. The requested full-screen mode and the
// one in effect are kept apart because the choice can fall back.
GRAPHICS_SCREEN_STATE GraphicsScreen{0, 0, 640, 480, 0, 0, 0, 0, 0, 0, 0, {-1, -1, -1, -1}, {}, {}, 0, 0, 0, 0};

namespace {

int LibraryRunning() { return System_IsInitialized(); }
int FullScreen() { return Window_GetWindowModeFlag() == 0; }

// The settings one start of the module is tried with.
struct ScreenSetting {
  int width, height, depth, refreshRate;
};

// Stores the four values together with what is derived from them: the effective size, the matrix
// module's size and the 32-bit flag of the software images. A depth of 8 or 16 clears that flag.
void ApplySetting(const ScreenSetting& s) {
  GRAPHICS_SCREEN_STATE& g = GraphicsScreen;
  Graphics_SetScreenSizeRaw(s.width, s.height);
  g.refreshRate = s.refreshRate;
  g.colorDepth = s.depth;
  MemImg_SetScreen32Bit(s.depth == 32 ? 1 : 0);
}

ScreenSetting Current() {
  const GRAPHICS_SCREEN_STATE& g = GraphicsScreen;
  return ScreenSetting{g.screenWidth, g.screenHeight, g.colorDepth, g.refreshRate};
}

bool Same(const ScreenSetting& a, const ScreenSetting& b) {
  return a.width == b.width && a.height == b.height && a.depth == b.depth && a.refreshRate == b.refreshRate;
}

// The default font, kept over a restart of the module (which deletes every font handle).
struct SavedFont {
  bool saved = false;
  char16_t face[256] = {};
  int size = 0, thickness = 0, type = 0, charSet = 0, edgeSize = 0, italic = 0, spacing = 0;
};

// Has to run before the module shuts down, while the handle can still be queried. If the module is
// not started, the handle is invalid or the query fails, saved stays false and RestoreDefaultFont
// does nothing.
SavedFont SaveDefaultFont() {
  SavedFont f;
  if (!GraphicsSystem.started || !Font_IsValidHandle(Font_GetDefaultFontHandle())) return f;
  if (Font_GetFontInfo(f.face, &f.size, &f.thickness, -2, &f.type, &f.charSet, &f.edgeSize, &f.italic) < 0) return f;
  f.spacing = Font_GetSpacing(-2);
  f.saved = true;
  return f;
}

void RestoreDefaultFont(const SavedFont& f) {
  if (!f.saved) return;
  Font_SetDefaultState(f.face, f.size, f.thickness, f.type, f.charSet, f.edgeSize, f.italic);
  Font_SetDefaultSpacing(f.spacing);
}

// Writes 640 and 480 into the state in place of zeros, not just into the returned width. The
// position mapping relies on this when it divides by the screen size.
int ScreenWidthForScaling() {
  GRAPHICS_SCREEN_STATE& g = GraphicsScreen;
  if (g.screenWidth == 0) g.screenWidth = 640;
  if (g.screenHeight == 0) g.screenHeight = 480;
  return g.screenWidth;
}

void SystemScreenMetrics(int* width, int* height, int* bits, int* refresh) {
  WinAPI_LoadOnFirstUse();
  *width = WinAPIData.GetSystemMetrics ? WinAPIData.GetSystemMetrics(SM_CXSCREEN) : 0;
  *height = WinAPIData.GetSystemMetrics ? WinAPIData.GetSystemMetrics(SM_CYSCREEN) : 0;
  if (bits) *bits = 0;
  if (refresh) *refresh = 0;
  if (!bits && !refresh) return;
  if (HDC dc = WinAPIData.GetDC ? WinAPIData.GetDC(nullptr) : nullptr) {
    // The depth is bits per pixel times planes, so 32 bits on 1 plane give 32.
    if (bits) *bits = WinAPIData.GetDeviceCaps(dc, BITSPIXEL) * WinAPIData.GetDeviceCaps(dc, PLANES);
    if (refresh) *refresh = WinAPIData.GetDeviceCaps(dc, VREFRESH);
    WinAPIData.ReleaseDC(nullptr, dc);
  }
}

// The display the full screen uses: the chosen one, else the primary; false without a list.
bool FullScreenDisplay(DISPLAY_INFO* entry, int* index) {
  // The list must be set up before the current index and its entry are read; on failure neither
  // output is written.
  if (GraphicsHw_SetupDisplayInfo() < 0) return false;
  *index = Graphics_GetCurrentDisplayIndex();
  return Graphics_GetDisplayInfo(*index, entry) == 0;
}

}  // namespace

// ---- Settings ----

int Graphics_SetScreenSizeRaw(int width, int height) {
  // The raw size keeps a 0 as given, while the effective size replaces it: 0 x 600 is stored as
  // such but takes effect as 640 x 600. The matrices get the effective size.
  GRAPHICS_SCREEN_STATE& g = GraphicsScreen;
  g.screenWidth = width;
  g.screenHeight = height;
  g.effectiveWidth = width == 0 ? 640 : width;
  g.effectiveHeight = height == 0 ? 480 : height;
  Math_MatrixSetScreenSize(g.effectiveWidth, g.effectiveHeight);
  return 0;
}

// Returns 0 if the request was taken, -2 if the change ended on the 640 x 480 fallback, and -1 for
// bad arguments or any other outcome. A depth of 0 means 16.
int Graphics_SetScreenMode(int width, int height, int colorBitDepth, int refreshRate) {
  GRAPHICS_SCREEN_STATE& g = GraphicsScreen;
  if (colorBitDepth == 0) colorBitDepth = 16;
  if (colorBitDepth != 8 && colorBitDepth != 16 && colorBitDepth != 32) return -1;
  // With the emulation on, the size passed in is ignored, so even a zero or negative one is
  // accepted.
  if (g.emulation320x240) {
    width = 320;
    height = 240;
  } else if (width <= 0 || height <= 0) {
    return -1;
  }
  // There is no running module to restart yet, so the setting is only stored.
  if (!LibraryRunning()) {
    ApplySetting(ScreenSetting{width, height, colorBitDepth, refreshRate});
    return 0;
  }
  // The change also succeeds when a fallback setting started, so its return value is not enough;
  // comparing the state before and after shows what really happened.
  const ScreenSetting before = Current();
  Graphics_ChangeScreenMode(width, height, colorBitDepth, 0, refreshRate, 0);
  const ScreenSetting now = Current();
  const bool sizeTaken = now.width == width && now.height == height;
  // In full screen with a resolution mode other than 0 the size alone decides; otherwise depth and
  // refresh rate must match as well.
  if (sizeTaken && (Graphics_IsFullScreenWithResMode() || (now.depth == colorBitDepth && now.refreshRate == refreshRate)))
    return 0;
  // An unchanged state means the old setting was started again, which counts as refused. Asking
  // for 1024 x 768 from 800 x 600 and ending at 800 x 600 gives -1; ending at 640 x 480, 16 bits,
  // rate 0 gives -2.
  if (Same(now, before) || now.width != 640 || now.height != 480) return -1;
  if (Graphics_IsFullScreenWithResMode() || (now.depth == 16 && now.refreshRate == 0)) return -2;
  return -1;
}

int Graphics_SetFullScreenResMode(int mode) {
  GRAPHICS_SCREEN_STATE& g = GraphicsScreen;
  if (mode == g.requestedFullScreenMode) return 0;
  // Both are set, so queries see the new mode at once; a later choice may replace the one in
  // effect with a fallback.
  g.requestedFullScreenMode = g.fullScreenModeInEffect = mode;
  if (FullScreen()) {
    Window_ApplyStyle();
    // The -1 values keep the current setting, which would normally end the change early; the last
    // argument forces the restart regardless.
    Graphics_ChangeScreenMode(-1, -1, -1, 0, -1, 1);
  }
  return 0;
}

int Graphics_SetFullScreenFilterMode(int mode, int extra) {
  GraphicsScreen.fullScreenFilterMode = mode;
  GraphicsScreen.fullScreenFilterExtra = extra;
  return 0;
}

// Can be switched only while the library is not running. The nested call therefore just stores 320
// x 240 without a restart. Switching it off leaves the size and the filter as they are.
int Graphics_SetEmulation320x240(int flag) {
  GRAPHICS_SCREEN_STATE& g = GraphicsScreen;
  if (LibraryRunning()) return -1;
  g.emulation320x240 = flag;
  if (flag) {
    Graphics_SetScreenMode(320, 240, g.colorDepth, g.refreshRate);
    g.fullScreenFilterMode = 1;
    g.fullScreenFilterExtra = 0;
  }
  return 0;
}

// ---- Queries ----

int Graphics_GetScreenBitDepth() { return GraphicsScreen.colorDepth == 0 ? 16 : GraphicsScreen.colorDepth; }

// Gives the effective size, in which a stored 0 has become 640 or 480.
int Graphics_GetConfiguredScreenSize(int* width, int* height) {
  if (width) *width = GraphicsScreen.effectiveWidth;
  if (height) *height = GraphicsScreen.effectiveHeight;
  return 0;
}

// Gives the stored values, which can be 0 before anything was set; Graphics_GetScreenBitDepth
// reports 16 for such a depth.
int Graphics_QueryScreenState(int* width, int* height, int* colorBitDepth) {
  if (width) *width = GraphicsScreen.screenWidth;
  if (height) *height = GraphicsScreen.screenHeight;
  if (colorBitDepth) *colorBitDepth = GraphicsScreen.colorDepth;
  return 0;
}

int Graphics_GetConfiguredRefreshRate() { return GraphicsScreen.refreshRate; }
int Graphics_GetAllow16BitOn32BitModes() { return GraphicsScreen.allow16BitOn32BitModes; }
int Graphics_GetFullScreenModeInEffect() { return GraphicsScreen.fullScreenModeInEffect; }
int Graphics_IsFullScreenWithResMode() { return FullScreen() && GraphicsScreen.fullScreenModeInEffect != 0 ? 1 : 0; }
int Graphics_IsScreenChanging() { return GraphicsScreen.screenModeChanging; }

int Graphics_GetPreviousScreenSize(int* width, int* height) {
  if (width) *width = GraphicsScreen.previousScreenWidth;
  if (height) *height = GraphicsScreen.previousScreenHeight;
  return 0;
}

int Graphics_ApplyDepthBuffer() { return GraphicsHw_ApplyDepthBuffer(); }

// ---- Changing the screen mode ----

int Graphics_ScreenModeAttempts(int width, int height, int depth, int refreshRate, int savedWidth, int savedHeight,
                                int savedDepth, int savedRefreshRate, SCREEN_MODE_ATTEMPT* out) {
  // Writes four entries, or five for 320 x 240, in the order they are to be tried. From 800 x 600
  // x 32, a request for 320 x 240 x 16 gives that, 640 x 480 x 16 with emulation, 800 x 600 x 32,
  // 640 x 480 x 16 and 640 x 480 x 32. Duplicates are kept and simply tried again.
  int n = 0;
  out[n++] = SCREEN_MODE_ATTEMPT{width, height, depth, refreshRate, 0};
  if (width == 320 && height == 240) out[n++] = SCREEN_MODE_ATTEMPT{640, 480, depth, refreshRate, 1};
  out[n++] = SCREEN_MODE_ATTEMPT{savedWidth, savedHeight, savedDepth, savedRefreshRate, 0};
  out[n++] = SCREEN_MODE_ATTEMPT{640, 480, 16, 0, 0};
  out[n++] = SCREEN_MODE_ATTEMPT{640, 480, 32, 0, 0};
  return n;
}

// A value of -1 keeps the current one, and either force flag restarts even when nothing differs.
// Returns 0 as soon as any attempt starts, so a caller that needs the exact setting must read the
// state afterwards.
int Graphics_ChangeScreenMode(int width, int height, int colorBitDepth, int forceA, int refreshRate, int forceB) {
  GRAPHICS_SCREEN_STATE& g = GraphicsScreen;
  // Every return below has to reset this flag.
  g.screenModeChanging = 1;
  // Queued vertices and model draws go out while the old module is still there to draw them.
  GraphicsHw_FlushVertexBatch(0);
  Model_FlushPendingDraw();

  const ScreenSetting old = Current();
  ScreenSetting want{width == -1 ? old.width : width, height == -1 ? old.height : height,
                     colorBitDepth == -1 ? old.depth : colorBitDepth, refreshRate == -1 ? old.refreshRate : refreshRate};
  if (Same(want, old) && !forceA && !forceB) {
    g.screenModeChanging = 0;
    return 0;
  }
  Log_AddTextUtf16(u"画面モード変更処理を開始します\n");
  Log_Indent();
  const SavedFont font = SaveDefaultFont();
  g.previousScreenWidth = old.width;
  g.previousScreenHeight = old.height;
  // With the library neither running nor starting, the wanted setting is dropped and the stored
  // one stays.
  if (!LibraryRunning() && !System_IsStarting()) {
    Log_Unindent();
    g.screenModeChanging = 0;
    return 0;
  }
  if (GraphicsSystem.started) Graphics_Shutdown();

  SCREEN_MODE_ATTEMPT attempts[SCREEN_MODE_MAX_ATTEMPTS];
  const int count = Graphics_ScreenModeAttempts(want.width, want.height, want.depth, want.refreshRate, old.width,
                                                old.height, old.depth, old.refreshRate, attempts);
  bool started = false;
  for (int i = 0; i < count && !started; ++i) {
    const SCREEN_MODE_ATTEMPT& a = attempts[i];
    ApplySetting(ScreenSetting{a.width, a.height, a.depth, a.refreshRate});
    // An earlier choice may have left a fallback in effect, so the first attempt begins with the
    // requested mode again.
    if (i == 0) g.fullScreenModeInEffect = g.requestedFullScreenMode;
    // While the library still starts this turns the emulation on (a 320 x 240 screen again);
    // once it runs it refuses and the screen stays 640 x 480.
    if (a.emulation) Graphics_SetEmulation320x240(1);
    // Once is enough: this sets the default font's properties, not a handle, so they hold for the
    // later attempts too.
    if (i == 0) RestoreDefaultFont(font);
    started = Graphics_Startup() == 0;
  }
  // At this point the module is down and the state holds the last attempt, 640 x 480 x 32, not the
  // old setting.
  if (!started) {
    Log_AddTextUtf16(u"予期せぬ画面モード変更不能現象が起きました2\n");
    Log_Unindent();
    g.screenModeChanging = 0;
    return -1;
  }

  if (!FullScreen() || g.fullScreenModeInEffect == 0) Window_ApplyStyle();
  Log_Unindent();
  Log_AddTextUtf16(u"画面モード変更処理は正常に終了しました\n");
  // Window messages caused by the change are handled while the changing flag is still set.
  System_ProcessMessagesUnlocked();

  DRAW_STATE& s = DrawState;
  // Slot 0 is set again from the recorded target, because the restart replaced the device behind
  // it.
  Graphics_SetRenderTargetSlot(0, s.renderTarget[0], s.renderTargetSurface[0], s.renderTargetMip[0]);
  if (GraphicsSystem.deviceReady) {
    // The further slots are emptied both in the state and on the device; a device with 4 slots has
    // slots 1 to 3 cleared.
    for (int slot = 1; slot < GraphicsDeviceCaps.RenderTargetSlots && slot < 8; ++slot) {
      s.renderTarget[slot] = -1;
      s.renderTargetSurface[slot] = s.renderTargetMip[slot] = 0;
      GraphicsHw_UpdateDrawScreenFlag();
      GraphicsHw_SetShaderRenderTarget(slot, -1, 0, 0);
    }
  }
  Window_ApplyDragAcceptFiles();
  g.screenModeChanging = 0;
  return 0;
}

// ---- Full-screen display mode ----

DISPLAY_MODE Graphics_ChooseDisplayMode(int requested, int screenWidth, int screenHeight, int depth,
                                             int refreshRate, const DISPLAY_INFO* display,
                                             const DISPLAY_MODE* modes, int modeCount, int* inEffect) {
  // The choice depends on the arguments alone, not on the shared state. This value, all -1, means
  // that no mode was found.
  const DISPLAY_MODE none{-1, -1, -1, -1};
  *inEffect = requested;
  // The unsigned cast turns negative modes into large numbers, so one comparison rejects both ends
  // of the range.
  if (static_cast<unsigned>(requested) > 3) return none;
  int mode = requested;
  // A rule that cannot be met passes on to the next: native to desktop-if-large to maximum. It
  // never goes back and maximum always returns, so the loop ends.
  for (;;) {
    switch (mode) {
      case FULLSCREEN_RES_DESKTOP:
        if (!display) return none;  // the caller fills in the system metrics
        return DISPLAY_MODE{display->Width, display->Height, display->ColorBits, display->RefreshRate};
      case FULLSCREEN_RES_DESKTOP_IF_LARGE:
        // Both sides must fit: a 1280 x 720 screen on a 1024 x 768 display fails on the width and
        // goes on to the maximum mode.
        if (!display || display->Width < screenWidth || display->Height < screenHeight) {
          mode = *inEffect = FULLSCREEN_RES_MAXIMUM;
          continue;
        }
        return DISPLAY_MODE{display->Width, display->Height, display->ColorBits, display->RefreshRate};
      case FULLSCREEN_RES_NATIVE: {
        // The smallest whole multiple of the screen: any depth, the screen's depth, and that with
        // its refresh rate too.
        int best[3] = {-1, -1, -1};
        int factor[3] = {0, 0, 0};
        // Stops early at a full match of factor 1, since no smaller factor exists.
        for (int i = 0; i < modeCount && !(best[2] >= 0 && factor[2] == 1); ++i) {
          const DISPLAY_MODE& m = modes[i];
          // The size test comes first to keep the remainders from dividing by 0. For a 640 x 480
          // screen 1920 x 1080 drops out here, as 1080 leaves 120.
          if (screenWidth <= 0 || screenHeight <= 0 || m.Width % screenWidth || m.Height % screenHeight) continue;
          const int k = m.Width / screenWidth;
          // Both factors must agree: 1280 x 480 divides evenly by 640 x 480, but as 2 and 1, which
          // would distort the picture.
          if (k < 1 || m.Height / screenHeight != k) continue;
          const bool depthMatch = m.ColorBitDepth == depth;
          // A refresh rate of 0 accepts any rate.
          const bool rateMatch = depthMatch && (refreshRate == 0 || m.RefreshRate == refreshRate);
          const bool take[3] = {true, depthMatch, rateMatch};
          for (int c = 0; c < 3; ++c)
            if (take[c] && (best[c] < 0 || k < factor[c])) {
              // Only a smaller factor replaces an entry, so the first of equal modes in the list
              // wins.
              best[c] = i;
              factor[c] = k;
            }
        }
        // A match of depth and rate is preferred even to a smaller factor without them. Only
        // factor 1 stays native, because native positions map one to one; a larger factor needs
        // the scaling rectangle.
        if (best[2] >= 0) {
          *inEffect = factor[2] == 1 ? FULLSCREEN_RES_NATIVE : FULLSCREEN_RES_MAXIMUM;
          return modes[best[2]];
        }
        for (int c = 1; c >= 0; --c)
          if (best[c] >= 0) {
            *inEffect = FULLSCREEN_RES_MAXIMUM;
            return modes[best[c]];
          }
        mode = *inEffect = FULLSCREEN_RES_DESKTOP_IF_LARGE;
        continue;
      }
      default: {
        // Looks for the largest area twice, over all modes and over those of the screen's depth,
        // in 64 bits so that the product cannot overflow.
        int largest = -1, largestDepth = -1;
        int64_t area = -1, areaDepth = -1;
        for (int i = 0; i < modeCount; ++i) {
          const int64_t a = int64_t(modes[i].Width) * modes[i].Height;
          if (a > area) {
            area = a;
            largest = i;
          }
          if (modes[i].ColorBitDepth == depth && a > areaDepth) {
            areaDepth = a;
            largestDepth = i;
          }
        }
        // The screen's depth wins only at the full area. With depth 16, a 1920 x 1080 mode in both
        // depths gives the 16-bit one, but if 16 bits end at 1024 x 768 the 32-bit mode is taken.
        // An empty list gives none.
        if (largestDepth >= 0 && areaDepth >= area) return modes[largestDepth];
        return largest >= 0 ? modes[largest] : none;
      }
    }
  }
}

int Graphics_ChooseFullScreenMode() {
  GRAPHICS_SCREEN_STATE& g = GraphicsScreen;
  // One missing side resets both, so 0 x 600 becomes 640 x 480.
  if (g.screenWidth == 0 || g.screenHeight == 0) Graphics_SetScreenSizeRaw(640, 480);
  DISPLAY_INFO display{};
  int index = 0;
  const bool haveList = FullScreenDisplay(&display, &index);
  // The depth must be settled before the choice, which compares it with each mode's depth.
  if (g.colorDepth == 0) {
    g.colorDepth = 16;
    MemImg_SetScreen32Bit(0);
  }
  std::vector<DISPLAY_MODE> modes;
  if (haveList) {
    const int count = Graphics_GetDisplayModeCount(index);
    for (int i = 0; i < count; ++i) {
      DISPLAY_MODE m{};
      Graphics_GetDisplayModeInfo(&m, i, index);
      modes.push_back(m);
    }
  }
  g.chosenDisplayMode =
      Graphics_ChooseDisplayMode(g.requestedFullScreenMode, g.screenWidth, g.screenHeight, g.colorDepth, g.refreshRate,
                                 haveList ? &display : nullptr, modes.data(), static_cast<int>(modes.size()),
                                 &g.fullScreenModeInEffect);
  // Without a list the desktop rule returned no mode, so the system metrics supply it; other modes
  // keep the -1 values.
  if (!haveList && g.fullScreenModeInEffect == FULLSCREEN_RES_DESKTOP) {
    DISPLAY_MODE& m = g.chosenDisplayMode;
    SystemScreenMetrics(&m.Width, &m.Height, &m.ColorBitDepth, &m.RefreshRate);
  }
  return 0;
}

// ---- Scaling and position mapping ----

RECT_I Graphics_ComputeScalingRect(int screenWidth, int screenHeight, int displayWidth, int displayHeight) {
  // Fits the screen into the display with its proportions kept, and centres it. For 640 x 480 on
  // 1920 x 1080 the full height gives a width of 1440, leaving 240 on each side: 240, 0, 1680,
  // 1080.
  if (screenWidth <= 0 || screenHeight <= 0) return RECT_I{0, 0, displayWidth, displayHeight};
  int64_t w = int64_t(screenWidth) * displayHeight / screenHeight;
  int64_t dw, dh;
  if (w < displayWidth) {
    dw = w;
    dh = displayHeight;
  } else {
    // The width limits here: 1280 x 720 on 1024 x 768 would need a width of 1365, so it becomes
    // 1024 x 576 with 96 rows above and below.
    dw = displayWidth;
    dh = int64_t(screenHeight) * displayWidth / screenWidth;
  }
  const int left = static_cast<int>((displayWidth - dw) / 2);
  const int top = static_cast<int>((displayHeight - dh) / 2);
  return RECT_I{left, top, left + static_cast<int>(dw), top + static_cast<int>(dh)};
}

int Graphics_UpdateFullScreenScaling() {
  GRAPHICS_SCREEN_STATE& g = GraphicsScreen;
  const int mode = g.fullScreenModeInEffect;
  // In the native mode the rectangle is left as it was, since the mapping does not use it.
  if (mode != 0 && mode != 1 && mode != 3) return 0;
  int dw = 0, dh = 0;
  // Mode 3 scales to the chosen display mode, the others to the display's listed size.
  if (mode == 3) {
    dw = g.chosenDisplayMode.Width;
    dh = g.chosenDisplayMode.Height;
  } else {
    DISPLAY_INFO display{};
    int index = 0;
    if (FullScreenDisplay(&display, &index)) {
      dw = display.Width;
      dh = display.Height;
    } else {
      SystemScreenMetrics(&dw, &dh, nullptr, nullptr);
    }
  }
  // Must come before screenHeight is read below, as it also replaces a height of 0.
  const int w = ScreenWidthForScaling();
  g.scalingRect = Graphics_ComputeScalingRect(w, g.screenHeight, dw, dh);
  return 0;
}

int Graphics_ScreenToClientPos(int x, int y, int* xOut, int* yOut) {
  GRAPHICS_SCREEN_STATE& g = GraphicsScreen;
  x -= g.displayOrigin.left;
  y -= g.displayOrigin.top;
  const int mode = g.fullScreenModeInEffect;
  if (mode == FULLSCREEN_RES_NATIVE) {
    if (xOut) *xOut = x;
    if (yOut) *yOut = y;
  } else if (mode == 0 || mode == 1 || mode == 3) {
    // Recomputed on each call, so the mapping follows a changed mode or display.
    Graphics_UpdateFullScreenScaling();
    const RECT_I& r = g.scalingRect;
    // An empty rectangle (no display size known) maps one to one.
    const int64_t w = r.right - r.left, h = r.bottom - r.top;
    // With the rectangle 240 to 1680 and a 640 wide screen, x 960 gives 720 * 640 / 1440 = 320.
    // Positions in the side bars fall outside the screen: x 0 gives -106.
    if (xOut) *xOut = w == 0 ? x : static_cast<int>((int64_t(x) - r.left) * g.screenWidth / w);
    if (yOut) *yOut = h == 0 ? y : static_cast<int>((int64_t(y) - r.top) * g.screenHeight / h);
  }
  return 0;
}

int Graphics_ClientToScreenPos(int x, int y, int* xOut, int* yOut) {
  GRAPHICS_SCREEN_STATE& g = GraphicsScreen;
  const int mode = g.fullScreenModeInEffect;
  if (mode == FULLSCREEN_RES_NATIVE) {
    if (xOut) *xOut = x;
    if (yOut) *yOut = y;
  } else if (mode == 0 || mode == 1 || mode == 3) {
    Graphics_UpdateFullScreenScaling();
    const RECT_I& r = g.scalingRect;
    // With the same figures x 320 gives 1440 * 320 / 640 + 240 = 960. The divisors cannot be 0,
    // because the scaling update has just replaced zeros.
    if (xOut) *xOut = static_cast<int>(int64_t(r.right - r.left) * x / g.screenWidth + r.left);
    if (yOut) *yOut = static_cast<int>(int64_t(r.bottom - r.top) * y / g.screenHeight + r.top);
  }
  return 0;
}

}  // namespace VuZor
