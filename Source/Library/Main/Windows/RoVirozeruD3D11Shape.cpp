// Direct3D 11 shape draws: lines, boxes, triangles and quadrangles go through the 2D batch; circles
// and ellipses are stepped in integers into single points or one span a row and drawn at once in
// chunks; caller vertices and quad lists of one graph.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "RoDudUzi.h"
#include "RoVirozeru.h"
#include "RoVirozeruD3D11Bodies.h"
#include "RoVirozeruD3D11Resource.h"
#include "RoVirozeruDraw.h"
#include "RoVirozeruScreen.h"
#include "RoVirozeruState.h"
#include "VzBaseImage.h"
#include "VzLog.h"
#include "Windows/RoVirozeruShapeBodies.h"
#include "Windows/VzGraphicsHw.h"
#include "ZaDezoz.h"

namespace VuZor {

namespace {

constexpr int kLineList = D3D11_PRIMITIVE_TOPOLOGY_LINELIST;
constexpr int kTriangleList = D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST;
constexpr DRAW_FLAGS kShapeFlags = DRAW_FLAG_VERTEX_COLOR;
// Points and spans a tenth of a pixel in, spans of a filled shape at row + 0.2.
constexpr SHAPE_PLACEMENT kRoundAt = {0.1f, 0.1f, 0.1f, 0.1f, 0.2f};
constexpr SHAPE_PLACEMENT kThickAt = {0.1f, 0.1f, 0.1f, 0.1f, 0.1f};

void UnbindTexture() {
  if (D3D11DrawSettings.texture) Graphics_D3D11_StateSetTexture(nullptr, nullptr);
}

// The common opening of the shapes: no texture, the untextured pipeline, the one colour.
uint32_t StartShape(uint32_t code) {
  UnbindTexture();
  Graphics_D3D11_PrepareDrawIfNeeded(kShapeFlags);
  return Graphics_ShapeColor(code, D3D11Batch.drawColor, D3D11Front.vertexColorBgra != 0);
}

// Appends corner positions as coloured vertices to the batch.
void Append(const float (*xy)[2], int n, int topology, uint32_t color) {
  uint8_t* p = Graphics_D3D11_BatchReserve(n, topology);
  if (!p) return;
  const float z = DrawState.drawZ;
  for (int i = 0; i < n; ++i) {
    const VTX2D_COLOR v{xy[i][0], xy[i][1], z, 1.0f, color};
    std::memcpy(p + size_t(i) * sizeof v, &v, sizeof v);
  }
}

// A chunk of an immediate shape through the common vertex buffer.
void DrawChunk(int topology, const VTX2D_COLOR* v, int n) {
  Graphics_D3D11_DrawUserVertices(VTX2D_COLOR_TYPE, topology, v, n, 1);
}

// The opening of the immediate shapes: the batch drawn, the scratch chunk made. `refuse` (a zero
// radius) fails after the device test.
int StartImmediate(bool refuse = false) {
  GraphicsHw_FlushVertexBatch(0);
  if (Model_IsDrawPending()) Model_FlushPendingDraw();
  if (!Graphics_D3D11_HasDevice() || refuse) return -1;
  return Graphics_ShapeChunkReady();
}

THICK_SPAN_ROW* ThickTable(uint32_t code, uint32_t* color) {
  if (StartImmediate() != 0) return nullptr;
  *color = StartShape(code);
  return Graphics_ShapeThickTable();
}

void BindTile(const GRAPH_DRAW_PART& p) {
  const D3D11_ORIG_TEXTURE* t = Graphics_D3D11_TileTexture(p.Tile);
  ID3D11Texture2D* texture = t ? t->texture : nullptr;
  if (texture != D3D11DrawSettings.texture) Graphics_D3D11_StateSetTexture(texture, t ? t->view : nullptr);
}

}  // namespace

// ---- Batched shapes -------------------------------------------------------------------------------

int Graphics_D3D11_DrawLine(int x1, int y1, int x2, int y2, uint32_t code) {
  if (!Graphics_D3D11_HasDevice()) return -1;
  if (x1 == x2 && y1 == y2) return 0;
  const uint32_t color = StartShape(code);
  float v[2][2] = {{static_cast<float>(x1) + 0.5f, static_cast<float>(y1) + 0.5f},
                   {static_cast<float>(x2) + 0.5f, static_cast<float>(y2) + 0.5f}};
  // The end points are pulled back a tenth so that the last pixel of an axis-aligned line is not drawn.
  if (x1 == x2) {
    const float d = y1 < y2 ? -0.1f : 0.1f;
    v[0][1] += d;
    v[1][1] += d;
  } else if (y1 == y2) {
    const float d = x1 < x2 ? -0.1f : 0.1f;
    v[0][0] += d;
    v[1][0] += d;
  }
  Append(v, 2, kLineList, color);
  return 0;
}

int Graphics_D3D11_DrawFilledBox(int x1, int y1, int x2, int y2, uint32_t code) {
  if (!Graphics_D3D11_HasDevice()) return -1;
  MEMIMG_RECT r;
  if (!Graphics_FilledBoxRect(x1, y1, x2, y2, D3D11DrawExtras.transform2D, &r)) return 0;
  const uint32_t color = StartShape(code);
  float v[6][2];
  Graphics_BoxTriangles(float(r.left), float(r.top), float(r.right), float(r.bottom), v);
  Append(v, 6, kTriangleList, color);
  return 0;
}

int Graphics_D3D11_DrawOutlineBox(int x1, int y1, int x2, int y2, uint32_t code) {
  if (!Graphics_D3D11_HasDevice()) return -1;
  const uint32_t color = StartShape(code);
  float v[24][2];
  Graphics_OutlineBoxTriangles(x1, y1, x2, y2, v);
  Append(v, 24, kTriangleList, color);
  return 0;
}

int Graphics_D3D11_DrawTriangle(int x1, int y1, int x2, int y2, int x3, int y3, uint32_t code, int fill) {
  if (!Graphics_D3D11_HasDevice()) return -1;
  const uint32_t color = StartShape(code);
  float v[6][2];
  const int n = Graphics_TriangleCorners(x1, y1, x2, y2, x3, y3, fill, v);
  Append(v, n, fill ? kTriangleList : kLineList, color);
  return 0;
}

int Graphics_D3D11_DrawQuadrangle(float x1, float y1, float x2, float y2, float x3, float y3, float x4, float y4,
                                  uint32_t code, int fill) {
  if (!Graphics_D3D11_HasDevice()) return -1;
  const uint32_t color = StartShape(code);
  const float p[4][2] = {{x1, y1}, {x2, y2}, {x3, y3}, {x4, y4}};
  if (!fill) {
    for (int i = 0; i < 4; ++i) {
      const float v[2][2] = {{p[i][0], p[i][1]}, {p[(i + 1) % 4][0], p[(i + 1) % 4][1]}};
      Append(v, 2, kLineList, color);
    }
    return 0;
  }
  const float v[6][2] = {{x1, y1}, {x2, y2}, {x4, y4}, {x3, y3}, {x4, y4}, {x2, y2}};
  Append(v, 6, kTriangleList, color);
  return 0;
}

// ---- Circles and ellipses -------------------------------------------------------------------------

namespace {

// A circle or an ellipse (step(point, fill, spans) runs its stepping); `refuse`: a zero radius.
template <class Step>
int Round(uint32_t code, int fill, bool refuse, Step step) {
  if (StartImmediate(refuse) != 0) return -1;
  return Graphics_DrawRoundShape(StartShape(code), fill, kRoundAt, DrawChunk, step);
}

// A thick circle or ellipse; spans(table) fills the span table, negative when it refuses the shape.
template <class Spans>
int Thick(uint32_t code, int thickness, Spans spans) {
  if (thickness < 2) return -1;
  uint32_t color = 0;
  THICK_SPAN_ROW* table = ThickTable(code, &color);
  if (!table || spans(table) < 0) return -1;
  return Graphics_DrawThickRows(color, table, kThickAt, DrawChunk);
}

}  // namespace

int Graphics_D3D11_DrawCircle(int x, int y, int r, uint32_t code, int fill, int, int) {
  return Round(code, fill, false,
               [&](auto&& point, bool filled, auto* spans) { Graphics_StepCircle(x, y, r, point, filled, spans); });
}

int Graphics_D3D11_DrawOval(int x, int y, int rx, int ry, uint32_t code, int fill, int, int) {
  return Round(code, fill, rx == 0 || ry == 0, [&](auto&& point, bool filled, auto* spans) {
    Graphics_StepEllipse(x, y, rx, ry, point, filled, spans);
  });
}

int Graphics_D3D11_DrawCircleThickness(int x, int y, int r, uint32_t code, int thickness) {
  return Thick(code, thickness, [&](THICK_SPAN_ROW* table) {
    Graphics_FillOvalThicknessSpans(x, y, r, thickness, table);
    return 0;
  });
}

int Graphics_D3D11_DrawOvalThickness(int x, int y, int rx, int ry, uint32_t code, int thickness) {
  return Thick(code, thickness,
               [&](THICK_SPAN_ROW* table) { return Graphics_GetOvalThicknessSpans(x, y, rx, ry, thickness, table); });
}

// ---- Caller vertices and quad lists ---------------------------------------------------------------

int Graphics_D3D11_DrawPrimitives(VERTEX_2D* vertices, int count, int primitiveType, GRAPH_RECORD* graph,
                                  int transparent, int threeD, int, int, int tile) {
  if (!Graphics_D3D11_HasDevice()) return -1;
  GraphicsHw_FlushVertexBatch(0);
  if (Model_IsDrawPending()) Model_FlushPendingDraw();
  DRAW_FLAGS w = static_cast<DRAW_FLAGS>(transparent) | DRAW_FLAG_CULL | DRAW_FLAG_SAMPLER_ADDRESS;
  if (threeD) w |= DRAW_FLAG_FOG | DRAW_FLAG_DEPTH_3D;
  if (graph) {
    if (tile < 0 || tile >= graph->PartCount) return -1;
    w |= Graphics_GraphDrawFlags(graph, 0, false);
    BindTile(graph->Parts[tile]);
  } else {
    UnbindTexture();
  }
  Graphics_D3D11_PrepareDrawIfNeeded(w);
  // The vertex colours are already in the device's order on this back end: the array is not touched.
  return Graphics_D3D11_DrawUserVertices(VTX2D_TEX_TYPE, primitiveType, vertices, count, 1) < 0 ? -1 : 0;
}

int Graphics_D3D11_DrawGraphQuadList(const DRAW_QUAD_LIST* list, GRAPH_RECORD* graph, GRAPH_RECORD* blend) {
  if (!Graphics_D3D11_HasDevice()) return -1;
  if (graph->PartCount != 1) return -1;
  const GRAPH_DRAW_PART& part = graph->Parts[0];
  BindTile(part);
  Graphics_D3D11_PrepareDrawIfNeeded(Graphics_GraphDrawFlags(graph, list->Transparent, false));
  return Graphics_D3D11_QueueQuadList(list, part, blend, GRAPH_QUAD_START{D3D11Batch.drawColor, DrawState.drawZ});
}

}  // namespace VuZor
