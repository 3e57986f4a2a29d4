// The drawing front: every 2D draw of a graph through one draw template, and the shape draws, each
// to the hardware dispatcher or to the software kernels on the software target.
#pragma once

#include "RoVirozeru.h"

#include <algorithm>
#include <cstdint>

namespace VuZor {

// A position computed beyond the int range stands at its end: far off every screen either way.
inline int Graphics_SaturateInt(int64_t v) { return static_cast<int>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); }
// The same for a position computed in floating point (whose conversion outside the int range would
// be undefined); NaN stands at 0.
inline int Graphics_SaturateFloat(double v) {
  if (!(v == v)) return 0;
  return v >= 2147483647.0 ? INT32_MAX : v <= -2147483648.0 ? INT32_MIN : static_cast<int>(v);
}

// A list of textured quads of one graph: four corners per quad, each x, y, u, v (texture coordinates
// 0..1), upper-left, upper-right, lower-left, lower-right.
struct DRAW_QUAD_LIST {
  int QuadCount;
  float* Corners;
  int Graph;
  int Transparent;
};

// Tiled fills of more tiles a side than this are refused: a tiny scale would make millions.
constexpr int TILED_GRAPH_MAX_TILES_PER_SIDE = 2048;

// ---- Image draws ----
int Graphics_DrawImageAt(int x, int y, int graph, int transparent);
int Graphics_DrawImageAtF(float x, float y, int graph, int transparent);
// Graphics_DrawImageAt for each place in turn, the checks that hold for the whole list made once.
struct GRAPH_PLACE {
  int x, y, graph;
};
void Graphics_DrawImagesAt(const GRAPH_PLACE* places, int count, int transparent);
int Graphics_DrawStretchGraph(int x1, int y1, int x2, int y2, int graph, int transparent);
int Graphics_DrawStretchGraphF(float x1, float y1, float x2, float y2, int graph, int transparent);
int Graphics_DrawGraphTurned(int x, int y, int graph, int transparent, int turnX, int turnY);
int Graphics_DrawGraphTurnedF(float x, float y, int graph, int transparent, int turnX, int turnY);
int Graphics_DrawGraphPart(int x, int y, int srcX, int srcY, int width, int height, int graph, int transparent,
                           int turnX, int turnY);
int Graphics_DrawGraphPartF(float x, float y, int srcX, int srcY, int width, int height, int graph, int transparent,
                            int turnX, int turnY);
int Graphics_DrawStretchGraphPart(float x1, float y1, float x2, float y2, int srcX, int srcY, int width, int height,
                                  int graph, int transparent);
int Graphics_DrawRotatedGraphF(float x, float y, double scale, double angle, int graph, int transparent, int turnX,
                               int turnY);
int Graphics_DrawRotatedGraphFastF(float x, float y, float scale, float angle, int graph, int transparent, int turnX,
                                   int turnY);
int Graphics_DrawRotatedGraphCentered(int x, int y, int cx, int cy, double scaleX, double scaleY, double angle,
                                      int graph, int transparent, int turnX, int turnY);
int Graphics_DrawRotatedGraphCenteredFast(int x, int y, int cx, int cy, float scaleX, float scaleY, float angle,
                                          int graph, int transparent, int turnX, int turnY);
int Graphics_DrawRotatedGraphCenteredF(float x, float y, float cx, float cy, double scaleX, double scaleY,
                                       double angle, int graph, int transparent, int turnX, int turnY,
                                       int intCoords);
int Graphics_DrawRotatedGraphCenteredFastF(float x, float y, float cx, float cy, float scaleX, float scaleY,
                                           float angle, int graph, int transparent, int turnX, int turnY,
                                           int intCoords);
// Corners: upper-left, upper-right, lower-right, lower-left.
int Graphics_DrawQuadGraphF(float x1, float y1, float x2, float y2, float x3, float y3, float x4, float y4, int graph,
                            int transparent);
int Graphics_DrawQuadGraphBase(float x1, float y1, float x2, float y2, float x3, float y3, float x4, float y4,
                               int graph, int transparent, int intCoords);
int Graphics_DrawGraphQuadList(const DRAW_QUAD_LIST* list);
int Graphics_DrawTiledGraph(int x1, int y1, int x2, int y2, int scrollX, int scrollY, double scale, double angle,
                            int graph, int transparent);
int Graphics_DrawGraphWithBlendImage(int x, int y, int graph, int transparent, int blendGraph, int border,
                                     int borderRange);

// ---- Shapes ----

// The vertex of the primitive draws: position, colour (blue, green, red, alpha), texture coordinate.
struct VERTEX_2D {
  float x, y, z, rhw;
  uint8_t b, g, r, a;
  float u, v;
};
static_assert(sizeof(VERTEX_2D) == 28);

int Graphics_DrawLine(int x1, int y1, int x2, int y2, uint32_t color, int thickness);
int Graphics_DrawThickLine(int x1, int y1, int x2, int y2, uint32_t color, int thickness);
int Graphics_DrawBox(int x1, int y1, int x2, int y2, uint32_t color, int fill);
int Graphics_DrawFilledBox(int x1, int y1, int x2, int y2, uint32_t color);
int Graphics_DrawOutlineBox(int x1, int y1, int x2, int y2, uint32_t color);
int Graphics_DrawCircle(int x, int y, int radius, uint32_t color, int fill, int thickness);
int Graphics_DrawOval(int x, int y, int radiusX, int radiusY, uint32_t color, int fill, int thickness);
int Graphics_DrawTriangle(int x1, int y1, int x2, int y2, int x3, int y3, uint32_t color, int fill);
// graph -5: no graph.
int Graphics_DrawPrimitives(const VERTEX_2D* vertices, int count, int primitiveType, int graph, int transparent);
int Graphics_FillGraphRect(int graph, int x, int y, int width, int height, int red, int green, int blue, int alpha);
// Frees the primitives' colour copies (the graphics end).
void Graphics_FreePrimitiveBuffer();
// The 16-bit units of a UTF-16 text before its terminator (0 for null).
int Graphics_WideStrLen(const char16_t* text);

}  // namespace VuZor
