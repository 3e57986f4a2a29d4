// Stand-ins for the graphics module's operations that the core library calls before the graphics
// module exists. Each does nothing and returns the neutral result; the graphics module replaces
// this file.
#pragma once

#include <cstdint>
#include <vector>

struct HMONITOR__;

namespace VuZor {
struct BASEIMAGE;
struct COLOR_FORMAT;
struct MEMIMG;
}

namespace VuZor {

struct RECT_I {
  int left, top, right, bottom;
};

// 1 when the compact 4x4c matrices are kept in double precision, 0 for float.
int Graphics_GetMatrixDoublePrecision();

// The back-end in use (GRAPHICS_API_TYPE): 0 software, 1 Direct3D 9, 2 Direct3D 11.
int Graphics_GetApiType();

// The back-end object the on-screen log tests; null while the screen is not ready.
void* GraphicsHw_GetDirectDraw();

// 1 when the Direct3D 11 device exists.
int Graphics_D3D11_HasDevice();

// The configured screen size (640 x 480 when unset).
void Graphics_GetConfiguredScreenSize(int* width, int* height);

// The drawing area of the current draw target; empty while unset.
void Graphics_GetDrawArea(RECT_I* area);

// Graph handles and drawing that the runtime's screen transition uses.
int Graphics_DeleteGraphHandle(int graph, int logFlag);  // -1 for an invalid handle
int Graphics_MakeEmptyGraph(int width, int height, int flag);  // a graph, or -1
int Graphics_LoadBlendImage(const char* fileName);  // a graph, or -1
int Graphics_SetDrawBrightness(int red, int green, int blue);
int Graphics_SetBlendMode(int mode, int parameter);
int Graphics_DrawBox(int x1, int y1, int x2, int y2, uint32_t color, int fill);
// The current draw area (clip rectangle); the stand-in gives the 640 x 480 screen.
int Graphics_GetClipArea(int* left, int* top, int* right, int* bottom);
// A client position as a screen position in full screen; -1 when it cannot be converted.
int Graphics_ClientToScreenPos(int x, int y, int* screenX, int* screenY);
// Shows the back buffer.
int Graphics_PresentScreen();
int Graphics_DrawImageAt(int x, int y, int graph, int transparent);
int Graphics_DrawGraphWithBlendImage(int x, int y, int graph, int transparent, int blendGraph,
                                     int border, int borderRange);
int Graphics_CaptureScreenToGraph(int x1, int y1, int x2, int y2, int graph, int flag);
// Copies [x1, x2) x [y1, y2) of the draw screen into the image at (0, 0); -1 when it cannot.
int Graphics_CopyScreenToBaseImage(int x1, int y1, int x2, int y2, BASEIMAGE* image);

// The mask screen and mask handles; -1 while the mask module has not been started.
int Mask_DeleteScreen();
int Mask_DeleteAll();

// ---- Start, end, screen modes and presentation (library start-up, end, pump, window module) -------

struct DISPLAY_MODE_INFO {
  int Width;
  int Height;
  int ColorBitDepth;
  int RefreshRate;
};

// One entry of the display list as the window module reads it.
struct DISPLAY_INFO_ENTRY {
  int IsPrimary;
  ::HMONITOR__* Monitor;  // the display's HMONITOR
  int DpiX, DpiY;
  RECT_I MonitorRect;
  int Width, Height;                // resolution
  int DesktopWidth, DesktopHeight;  // desktop resolution
  int BitsPerPixel;
  int RefreshRate;
  char16_t DeviceName[32];
};

typedef void (*GRAPHICS_RESTORE_HOOK)();

int Graphics_Startup();  // negative on failure
int Graphics_Shutdown();
int Graphics_SetScreenMode(int width, int height, int colorBitDepth, int refreshRate);
int Graphics_GetScreenBitDepth();        // 16 when unset
int Graphics_GetConfiguredRefreshRate();
int Graphics_GetFullScreenModeInEffect();  // 0: full screen at the desktop's own mode
int Graphics_GetAllow16BitOn32BitModes();  // a 16-bit screen may run on a 32-bit display mode
int GraphicsHw_SetupDisplayInfo();         // -1 when the display list cannot be set up
int Graphics_GetDisplayInfo(int index, DISPLAY_INFO_ENTRY* entry);  // -1 for no such entry
int Graphics_GetCurrentDisplayIndex();      // the selected display, else the default one
int Graphics_GetDisplayModeCount(int display);
int Graphics_GetDisplayModeInfo(DISPLAY_MODE_INFO* info, int mode, int display);
int Graphics_ChooseFullScreenMode(int* width, int* height);  // the chosen display size
int Graphics_ChangeScreenMode(int width, int height, int colorBitDepth, int windowModeChange, int refreshRate, int flag);
int Graphics_SetRestoreHook(GRAPHICS_RESTORE_HOOK hook);  // null installs the default routine
int Graphics_HasScreenRestoreHook();
int Graphics_SetDrawTarget(int target);
int Graphics_GetDrawTarget();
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
int Graphics_GetBackgroundColor(int* red, int* green, int* blue);  // 1 when a colour is set
int Graphics_IsWaitForVsync();
int Graphics_SetVsyncWait(int flag);
int Mask_IsEnabled();
int Mask_SetEnabled(int flag);

// ---- What the font module draws with ---------------------------------------------------------------

// A list of textured quads of one graph: four corners per quad, each x, y, u, v (texture coordinates
// 0..1), upper-left, upper-right, lower-left, lower-right.
struct DRAW_QUAD_LIST {
  int QuadCount;
  float* Corners;
  int Graph;
  int Transparent;
};

int Graphics_GetMaxTextureSize();  // the back end's largest texture side; 0 without one
// The texture format of those options.
const COLOR_FORMAT* Graphics_GetTexColorFormat(int alpha, int colorKey, int bit32, int renderTarget);
int Graphics_GetHardwareWanted();
int Graphics_SetHardwareWanted(int flag);
int Graphics_BltBaseImageToGraphAt(const BASEIMAGE* image, const BASEIMAGE* alpha, const RECT_I* source, int x, int y,
                                   int graph, int colorKey, void* asyncRequest);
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
// Cuts an image file in memory into count graphs, row by row; -1 on failure.
int Graphics_CreateTiledGraphsFromFileImage(const void* image, int size, int count, int across, int down, int width,
                                            int height, int* handles, int ignored, int mirror, const void* alphaImage,
                                            int alphaSize);
int Graphics_CanSubtractBlend();  // the back end draws blend mode 3 itself
int Graphics_BlendSubstitutionBegin(const RECT_I* rect);
int Graphics_BlendSubstitutionEnd(const RECT_I* rect);
int Mask_BeginDraw(int left, int top, int right, int bottom);
int Mask_EndDraw(int left, int top, int right, int bottom);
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
// Copies a rectangle of the image into the graph at (x, y), converting the colour format.
int Graphics_BltBaseImageToGraph(const RECT_I* srcRect, int destX, int destY, int graph, const BASEIMAGE* image,
                                 const BASEIMAGE* alphaImage, int blendImage, int colorKey, int wholeImage,
                                 void* asyncRequest);
int Graphics_MakeGraphFromBitmap(const COLOR_FORMAT* format, void* bitmap, void* alphaBitmap, int useBitmaps,
                                 const BASEIMAGE* image, const BASEIMAGE* alphaImage, int x, int y, int graph);
// Draws the image at (x, y) on the draw target; 0 whatever happened.
int Graphics_BlitBaseImageToScreen(int x, int y, const BASEIMAGE* image);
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
  int DisplayInfoResult = -1;
  std::vector<DISPLAY_INFO_ENTRY> Displays;  // the display list when DisplayInfoResult is 0
  int CurrentDisplay = 0;
  std::vector<DISPLAY_MODE_INFO> Modes;  // the modes of the current display
  int HasRestoreHook = 0;
  int DrawTarget = -2;
  int StartupResult = 0;
  int UsesHardware = 0;  // what Graphics_UsesHardware answers
  MEMIMG* FontScratch[2] = {nullptr, nullptr};  // what Graphics_GetFontScratchMemImg answers
};
GRAPHICS_STANDIN_STATE& Graphics_StandInState();

}  // namespace VuZor
