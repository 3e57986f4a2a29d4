// The graphics module's start and end, the screen settings and screen modes, the software screens
// with the thick circle and ellipse span tables, and the present.
#pragma once

#include "RoDudUzi.h"
#include "Windows/VzGraphicsHwDisplay.h"

#include <cstddef>
#include <cstdint>

namespace VuZor {

struct BASEIMAGE;
struct COLOR_FORMAT;
struct HANDLE_HEADER;

// ---- Start-up, shutdown and the back-end choice ------------------------------------------------------

// The program's routine that reloads what it drew after a device restore or a screen-mode change.
typedef void (*GRAPHICS_RESTORE_HOOK)();

struct GRAPHICS_TEMP_BUFFER {
  void* data;
  size_t capacity;
};

struct GRAPHICS_SYSTEM_STATE {
  int started;
  int shuttingDown;
  int notUseHardware;
  int forbidDirect3D11;
  int refuseSoftwareAdapter;  // an adapter that rasterizes on the processor counts as no hardware
  int keepGdiUsable;
  int deviceReady;  // a Direct3D back end has its device: the hardware path
  int presenting;
  GRAPHICS_TEMP_BUFFER tempBuffer[3];
};
extern GRAPHICS_SYSTEM_STATE GraphicsSystem;

int Graphics_Startup();
int Graphics_Shutdown();
int Graphics_IsStarted();
// 1 while the hardware path is in use (deviceReady).
int Graphics_HardwarePath();
int Graphics_UsesHardware();
int Graphics_SetHardwareWanted(int flag);
int Graphics_GetHardwareWanted();
int GraphicsHw_SetUseDirect3D11(int flag);
// With 0, the choice takes the software renderer where the adapter that would draw is a software
// adapter (a GL rasterizer on the processor costs far more than the software renderer for the same
// picture); with 1 (the default) the hardware back ends are tried on any adapter. Refused with -1
// once the library runs.
int GraphicsHw_SetUseSoftwareAdapter(int flag);
int GraphicsHw_SetBackendType(int type);
int GraphicsHw_SetUseHardware(int flag);
int GraphicsHw_SetUseGdi(int flag);
int GraphicsHw_GetUseGdi();
int GraphicsHw_Initialize();
int GraphicsHw_AfterStartup();
int GraphicsHw_Terminate();
int Graphics_EnsureTempBuffer(int index, size_t size);
const COLOR_FORMAT* Graphics_GetStandardColorFormat(int index);
int Graphics_IsPresenting();
// Puts the module's settings and flags back to their load-time values and frees its screens (tests;
// a started module is ended with Graphics_Shutdown first).
void Graphics_ResetModuleState();

// ---- Screen settings, screen modes and scaling -------------------------------------------------------

enum FULLSCREEN_RES_MODE : int {
  FULLSCREEN_RES_DESKTOP = 0,
  FULLSCREEN_RES_DESKTOP_IF_LARGE = 1,
  FULLSCREEN_RES_NATIVE = 2,
  FULLSCREEN_RES_MAXIMUM = 3,
};

struct GRAPHICS_SCREEN_STATE {
  int screenWidth, screenHeight;        // as set; 0 = not set
  int effectiveWidth, effectiveHeight;  // 640 x 480 for unset values
  int colorDepth;                       // 0 = not set
  int refreshRate;
  int emulation320x240;
  int requestedFullScreenMode;
  int fullScreenModeInEffect;
  int fullScreenFilterMode;
  int fullScreenFilterExtra;
  DISPLAY_MODE chosenDisplayMode;
  RECT_I scalingRect;
  RECT_I displayOrigin;
  int screenModeChanging;
  int previousScreenWidth, previousScreenHeight;
  // A 16-bit screen may run in full screen on a 32-bit display mode; no setting raises it here.
  int allow16BitOn32BitModes;
};
extern GRAPHICS_SCREEN_STATE GraphicsScreen;

int Graphics_SetScreenMode(int width, int height, int colorBitDepth, int refreshRate);
int Graphics_SetScreenSizeRaw(int width, int height);
int Graphics_ChangeScreenMode(int width, int height, int colorBitDepth, int forceA, int refreshRate, int forceB);
int Graphics_SetFullScreenResMode(int mode);
int Graphics_SetFullScreenFilterMode(int mode, int extra);
int Graphics_SetEmulation320x240(int flag);
int Graphics_ChooseFullScreenMode();
int Graphics_UpdateFullScreenScaling();
int Graphics_ScreenToClientPos(int x, int y, int* xOut, int* yOut);
int Graphics_ClientToScreenPos(int x, int y, int* xOut, int* yOut);
int GraphicsHw_RestoreOrChangeSetup(int mode, int width, int height, int colorBitDepth, int refreshRate);
int Graphics_GetScreenBitDepth();
int Graphics_GetConfiguredScreenSize(int* width, int* height);
int Graphics_QueryScreenState(int* width, int* height, int* colorBitDepth);
int Graphics_GetFullScreenModeInEffect();
int Graphics_IsFullScreenWithResMode();
int Graphics_GetConfiguredRefreshRate();
int Graphics_GetAllow16BitOn32BitModes();
int Graphics_IsScreenChanging();
int Graphics_GetPreviousScreenSize(int* width, int* height);
int Graphics_ApplyDepthBuffer();

// The settings a screen-mode change tries in turn until the module starts: the new ones, the
// 320 x 240 emulation shown at 640 x 480 (for a 320 x 240 screen only), the previous ones, then
// 640 x 480 at 16 and at 32 bits.
struct SCREEN_MODE_ATTEMPT {
  int width, height, depth, refreshRate;
  int emulation;
};
constexpr int SCREEN_MODE_MAX_ATTEMPTS = 5;
int Graphics_ScreenModeAttempts(int width, int height, int depth, int refreshRate, int savedWidth, int savedHeight,
                                int savedDepth, int savedRefreshRate, SCREEN_MODE_ATTEMPT* out);

// The display mode of a full-screen resolution mode (display null: no display list), and the mode
// that is in effect after the choice.
DISPLAY_MODE Graphics_ChooseDisplayMode(int requested, int screenWidth, int screenHeight, int depth,
                                             int refreshRate, const DISPLAY_INFO* display,
                                             const DISPLAY_MODE* modes, int modeCount, int* inEffect);

// The scaling rectangle of a W x H screen on a DW x DH display: the largest rectangle of the
// screen's proportions, centred.
RECT_I Graphics_ComputeScalingRect(int screenWidth, int screenHeight, int displayWidth, int displayHeight);

// ---- Software screens and span tables ----------------------------------------------------------------

struct GRAPHICS_SOFT_SCREENS {
  MEMIMG screen;     // the back screen every software draw targets
  MEMIMG aux;        // work image of the flip
  MEMIMG fontColor;  // work images of the font drawing
  MEMIMG fontAlpha;
};
extern GRAPHICS_SOFT_SCREENS GraphicsSoftScreens;

int Graphics_CreateSoftwareScreens();
int Graphics_ReleaseSoftwareScreens();
MEMIMG* Graphics_GetSoftScreenImage();
// The font drawing's work images: alpha 1 the one with an alpha channel.
MEMIMG* Graphics_GetFontScratchMemImg(int alpha);

struct THICK_SPAN_ROW {
  int16_t outerLeft;
  int16_t outerRight;
  int16_t innerLeft;
  int16_t innerRight;
  int16_t flags;
};
static_assert(sizeof(THICK_SPAN_ROW) == 10);

constexpr int THICK_SPAN_OUTER_LEFT = 0x1;
constexpr int THICK_SPAN_OUTER_RIGHT = 0x2;
constexpr int THICK_SPAN_INNER_LEFT = 0x4;
constexpr int THICK_SPAN_INNER_RIGHT = 0x8;

// The process's one span table: grown to (draw area bottom) rows and zeroed; null when it cannot
// be grown.
THICK_SPAN_ROW* Graphics_PrepareSpanTable();
int Graphics_FillOvalThicknessSpans(int cx, int cy, int radius, int thickness, THICK_SPAN_ROW* table);
int Graphics_GetOvalThicknessSpans(int cx, int cy, int radiusX, int radiusY, int thickness, THICK_SPAN_ROW* table);
// Draws the rows of a built table into the software target.
void Graphics_DrawSpanRows(const THICK_SPAN_ROW* table, uint32_t color);
int Graphics_DrawCircleThicknessSoft(int x, int y, int radius, uint32_t color, int thickness);
int Graphics_DrawOvalThicknessSoft(int x, int y, int radiusX, int radiusY, uint32_t color, int thickness);
// Frees the shape drawing's work buffers (the span table); the graphics shutdown calls it.
void Graphics_FreeShapeBuffers();

// ---- Present, flip and device loss -------------------------------------------------------------------

struct GRAPHICS_PRESENT_STATE {
  int screenLogDrawing;
  int notWaitVsync;
  GRAPHICS_RESTORE_HOOK restoreHook;
  int drawTargetLocked;
  int blackBorderCountdown;
  int presentCount;  // flips that reached the back end or the window
  int startupPresents;  // set while the start's clear-and-present passes run: they skip the vertical blank
};
extern GRAPHICS_PRESENT_STATE GraphicsPresent;

int Graphics_PresentScreen();
int Graphics_FlipAfterFlush();
int Graphics_ScreenFlip();
int GraphicsHw_ScreenFlip();
int Graphics_SetVsyncWait(int flag);
int Graphics_IsWaitForVsync();
int Graphics_LockDrawTargetRect(const RECT_I* rect, BASEIMAGE* image, int target, int surface, int mip, int flagA,
                                int flagB);
int Graphics_UnlockDrawTarget();
int Graphics_SetRestoreHook(GRAPHICS_RESTORE_HOOK hook);
int Graphics_HasScreenRestoreHook();
int Graphics_RestoreDevice();
int Graphics_RunRestoreHook();
int GraphicsHw_RestoreIfDeviceLost();
int GraphicsHw_ReleaseDeviceObjects();
int GraphicsHw_PurgeSysMemCaches();
int GraphicsHw_SetDialogBoxMode(int flag);
int GraphicsHw_ReapplyUserBlendState();

int Graphics_ClearTarget(const RECT_I* rect);
int Graphics_ClearTargetAll();

// The DirectDraw object of the vertical-blank waits (the Direct3D 9 back end's); the front's
// GetDirectDraw answers the software path's own pacing object too.
int Graphics_DirectDrawCreate();
int Graphics_DirectDrawRelease();
int Graphics_DirectDrawMeasureVBlank();
int Graphics_DirectDrawWaitVBlank();
void* GraphicsHw_GetDirectDraw();

}  // namespace VuZor
