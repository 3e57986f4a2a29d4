// Stand-ins for the graphics module's operations that are not built yet: the drawing front, screen
// reads, masks and the display list. Each does nothing and returns the neutral result; the Part that
// builds the real function removes it from here. The built module's headers are included for the
// callers of this one.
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

// Drawing that the runtime's screen transition uses.
int Graphics_DrawBox(int x1, int y1, int x2, int y2, uint32_t color, int fill);
int Graphics_DrawImageAt(int x, int y, int graph, int transparent);
int Graphics_DrawGraphWithBlendImage(int x, int y, int graph, int transparent, int blendGraph,
                                     int border, int borderRange);

// ---- Displays (the window module and the screen modes read them) -----------------------------------

typedef void (*GRAPHICS_RESTORE_HOOK)();

int Graphics_GetAllow16BitOn32BitModes();  // a 16-bit screen may run on a 32-bit display mode
int Graphics_D3D11_SetFullscreenState(int fullScreen);

// ---- The drawing front -------------------------------------------------------------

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
// Raised by the font module for the length of one string.
extern int Graphics_TextDrawingFlag;
int Graphics_WideStrLen(const char16_t* text);

// 1 once the back end has made its built-in shaders; never without a Direct3D back end.
int GraphicsHw_ShadersReady();

// What the stand-ins above answer; tests set it. The graphics module replaces it with its own state.
struct GRAPHICS_STANDIN_STATE {
  int Allow16On32 = 0;
};
GRAPHICS_STANDIN_STATE& Graphics_StandInState();

}  // namespace VuZor

// The graphics module's start, screen and present functions that the callers of this file use.
#include "RoVirozeruScreen.h"
