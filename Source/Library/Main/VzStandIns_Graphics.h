// Stand-ins for the graphics module's operations that are not built yet: start-up, screen modes,
// presentation, the drawing front, loading graphs, masks and the software screens. Each does nothing
// and returns the neutral result; the Part that builds the real function removes it from here. The
// built module's headers are included for the callers of this one.
#pragma once

#include <cstdint>
#include <vector>

#include "RoVirozeru.h"
#include "RoVirozeruLoad.h"
#include "RoVirozeruMatrix.h"
#include "RoVirozeruState.h"
#include "Windows/VzGraphicsHw.h"
#include "Windows/VzGraphicsHwDisplay.h"
#include "RoVirozeruCapture.h"
#include "VeRiru.h"

struct HWND__;

namespace VuZor {

// The back-end object the on-screen log tests; null while the screen is not ready.
void* GraphicsHw_GetDirectDraw();

// The configured screen size (640 x 480 when unset).
void Graphics_GetConfiguredScreenSize(int* width, int* height);

// Drawing that the runtime's screen transition uses.
int Graphics_DrawBox(int x1, int y1, int x2, int y2, uint32_t color, int fill);
// A client position as a screen position in full screen; -1 when it cannot be converted.
int Graphics_ClientToScreenPos(int x, int y, int* screenX, int* screenY);
// Shows the back buffer.
int Graphics_PresentScreen();
int Graphics_DrawImageAt(int x, int y, int graph, int transparent);
int Graphics_DrawGraphWithBlendImage(int x, int y, int graph, int transparent, int blendGraph,
                                     int border, int borderRange);

// ---- Start, end, screen modes and presentation (library start-up, end, pump, window module) -------

typedef void (*GRAPHICS_RESTORE_HOOK)();

int Graphics_Startup();  // negative on failure
int Graphics_Shutdown();
int Graphics_SetScreenMode(int width, int height, int colorBitDepth, int refreshRate);
int Graphics_GetScreenBitDepth();        // 16 when unset
int Graphics_GetConfiguredRefreshRate();
int Graphics_GetFullScreenModeInEffect();  // 0: full screen at the desktop's own mode
int Graphics_GetAllow16BitOn32BitModes();  // a 16-bit screen may run on a 32-bit display mode
int Graphics_ChooseFullScreenMode(int* width, int* height);  // the chosen display size
int Graphics_ChangeScreenMode(int width, int height, int colorBitDepth, int windowModeChange, int refreshRate, int flag);
int Graphics_SetRestoreHook(GRAPHICS_RESTORE_HOOK hook);  // null installs the default routine
int Graphics_HasScreenRestoreHook();
int Graphics_FlipAfterFlush();
int GraphicsHw_PurgeSysMemCaches();
int GraphicsHw_RestoreIfDeviceLost();
int Graphics_RestoreDevice();
int GraphicsHw_ReleaseDeviceObjects();
int Graphics_D3D11_SetFullscreenState(int fullScreen);
int GraphicsHw_SetUseGdi(int flag);
int GraphicsHw_GetUseGdi();
int Graphics_QueryScreenState(int* width, int* height, int* colorBitDepth);
int Graphics_ScreenToClientPos(int x, int y, int* xOut, int* yOut);  // -1 when it cannot
int Graphics_UsesHardware();
int Graphics_IsPresenting();      // PresentingFlag
int Graphics_IsScreenChanging();  // ScreenChanging
int Graphics_GetPreviousScreenSize(int* width, int* height);  // kept while the screen changes
int Graphics_IsWaitForVsync();
int Graphics_SetVsyncWait(int flag);

// ---- What the draw target, the drawing state and graph textures call ------------------------------

// 1 from the moment the back end is up until the end of the graphics shutdown.
int Graphics_IsStarted();
// The software screen image that stands for the screen while the software renderer draws; null
// while it is not made.
MEMIMG* Graphics_GetSoftScreenImage();
// Presents the screen; the draw target's change presents the front screen before it leaves it.
int Graphics_ScreenFlip();
// The main window's timer procedure that presents the front screen by itself.
void GraphicsHw_PresentTimerProc(::HWND__* window, uint32_t message, uintptr_t id, uint32_t time);
// The hardware wish before the library starts (0: draw in software); -1 once it has started.
int Graphics_SetHardwareWanted(int flag);
// Fills a rectangle of a graph with one colour; 0, or -1 for a bad graph or rectangle.
int Graphics_FillGraphRect(int graph, int x, int y, int width, int height, int red, int green, int blue,
                           int alpha);

// ---- What the font module draws with ---------------------------------------------------------------

// A list of textured quads of one graph: four corners per quad, each x, y, u, v (texture coordinates
// 0..1), upper-left, upper-right, lower-left, lower-right.
struct DRAW_QUAD_LIST {
  int QuadCount;
  float* Corners;
  int Graph;
  int Transparent;
};

int Graphics_GetHardwareWanted();
int Graphics_DrawImageAtF(float x, float y, int graph, int transparent);
int Graphics_DrawStretchGraphF(float x1, float y1, float x2, float y2, int graph, int transparent);
int Graphics_DrawGraphPart(int x, int y, int srcX, int srcY, int width, int height, int graph, int transparent,
                           int turnX, int turnY);
int Graphics_DrawGraphPartF(float x, float y, int srcX, int srcY, int width, int height, int graph, int transparent,
                            int turnX, int turnY);
int Graphics_DrawStretchGraphPart(float x1, float y1, float x2, float y2, int srcX, int srcY, int width, int height,
                                  int graph, int transparent);
int Graphics_DrawQuadGraphF(float x1, float y1, float x2, float y2, float x3, float y3, float x4, float y4, int graph,
                            int transparent);
int Graphics_DrawGraphQuadList(const DRAW_QUAD_LIST* list);
// The scratch images of text drawn in software: alpha 1 for anti-aliased fonts, 0 for monochrome.
MEMIMG* Graphics_GetFontScratchMemImg(int alpha);
// Raised by the font module for the length of one string.
extern int Graphics_TextDrawingFlag;
int Graphics_WideStrLen(const char16_t* text);

// ---- What the graph filters read and write of graphs and the screen ---------------------------------

// Opens direct pixel access to a rectangle of a graph or of the screen as a view; -1 when refused.
int Graphics_LockDrawTargetRect(const RECT_I* rect, BASEIMAGE* view, int target, int surface, int mipLevel,
                                int flagA, int flagB);
int Graphics_UnlockDrawTarget();
// 1 once the back end has made its built-in shaders; never without a Direct3D back end.
int GraphicsHw_ShadersReady();

// What the stand-ins above answer; tests set it. The graphics module replaces it with its own state.
struct GRAPHICS_STANDIN_STATE {
  int ScreenWidth = 640;
  int ScreenHeight = 480;
  int ColorBitDepth = 16;
  int RefreshRate = 60;
  int FullScreenMode = 0;
  int Allow16On32 = 0;
  int HasRestoreHook = 0;
  int DrawTarget = -2;
  int StartupResult = 0;
  int UsesHardware = 0;  // what Graphics_UsesHardware answers
  int Started = 0;       // what Graphics_IsStarted answers
  MEMIMG* SoftScreen = nullptr;  // what Graphics_GetSoftScreenImage answers
  MEMIMG* FontScratch[2] = {nullptr, nullptr};  // what Graphics_GetFontScratchMemImg answers
};
GRAPHICS_STANDIN_STATE& Graphics_StandInState();

}  // namespace VuZor
