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
#include "VzStandIns_Modules.h"
#include "Windows/VzGraphicsHw.h"

namespace VuZor {

namespace {

constexpr int kPointList = D3D11_PRIMITIVE_TOPOLOGY_POINTLIST;
constexpr int kLineList = D3D11_PRIMITIVE_TOPOLOGY_LINELIST;
constexpr int kTriangleList = D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST;
constexpr int kChunk = 2000;
constexpr DRAW_FLAGS kShapeFlags = DRAW_FLAG_VERTEX_COLOR;

void UnbindTexture() {
  if (D3D11DrawSettings.texture) Graphics_D3D11_StateSetTexture(nullptr, nullptr);
}

// The call's colour weighted by the draw brightness of the packed draw colour, its alpha kept.
uint32_t ShapeColor(uint32_t code) {
  int r, g, b;
  BaseImage_UnpackScreenColor(code, &r, &g, &b);
  const uint32_t p = D3D11Batch.drawColor;
  const bool argb = D3D11Front.vertexColorBgra != 0;
  const uint32_t pr = argb ? (p >> 16) & 0xFF : p & 0xFF, pb = argb ? p & 0xFF : (p >> 16) & 0xFF;
  const uint32_t pg = (p >> 8) & 0xFF;
  const uint32_t cr = pr * uint32_t(r) / 255, cg = pg * uint32_t(g) / 255, cb = pb * uint32_t(b) / 255;
  return (p & 0xFF000000u) | (argb ? cr << 16 | cg << 8 | cb : cb << 16 | cg << 8 | cr);
}

// The common opening of the shapes: no texture, the untextured pipeline, the one colour.
uint32_t StartShape(uint32_t code) {
  UnbindTexture();
  Graphics_D3D11_PrepareDrawIfNeeded(kShapeFlags);
  return ShapeColor(code);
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

// The immediate shapes' vertex chunk in scratch buffer 0, drawn each time it reaches 2,000 vertices.
class Chunk {
 public:
  Chunk(int topology, uint32_t color)
      : v_(static_cast<VTX2D_COLOR*>(GraphicsSystem.tempBuffer[0].data)), topology_(topology), color_(color),
        z_(DrawState.drawZ) {}
  void Add(float x, float y) { v_[n_++] = VTX2D_COLOR{x, y, z_, 1.0f, color_}; }
  void Check() {
    if (n_ >= kChunk) Draw();
  }
  void Draw() {
    if (n_ > 0) Graphics_D3D11_DrawUserVertices(VTX2D_COLOR_TYPE, topology_, v_, n_, 1);
    n_ = 0;
  }

 private:
  VTX2D_COLOR* v_;
  int n_ = 0;
  int topology_;
  uint32_t color_;
  float z_;
};

// The opening of the immediate shapes: the batch drawn, the scratch chunk made. `refuse` (a zero
// radius) fails after the device test.
int StartImmediate(bool refuse = false) {
  GraphicsHw_FlushVertexBatch(0);
  if (Model_IsDrawPending()) Model_FlushPendingDraw();
  if (!Graphics_D3D11_HasDevice() || refuse) return -1;
  if (Graphics_EnsureTempBuffer(0, kChunk * sizeof(VTX2D_COLOR)) != 0) return -1;
  return 0;
}

// Single points of an outline, inside the draw area.
class PointSink {
 public:
  explicit PointSink(uint32_t color) : chunk_(kPointList, color) {
    const int* a = DrawState.drawArea;
    l_ = a[0], t_ = a[1], r_ = a[2], b_ = a[3];
  }
  void Point(int64_t x, int64_t y) {
    if (x < l_ || x >= r_ || y < t_ || y >= b_) return;
    chunk_.Add(static_cast<float>(x) + 0.1f, static_cast<float>(y) + 0.1f);
    chunk_.Check();
  }
  void Finish() { chunk_.Draw(); }

 private:
  Chunk chunk_;
  int l_, t_, r_, b_;
};

// One span a row of a filled shape; the row table keeps a row from being drawn twice.
class SpanSink {
 public:
  SpanSink(uint32_t color, uint8_t* rows) : chunk_(kLineList, color), rows_(rows) {
    const int* a = DrawState.drawArea;
    l_ = a[0], t_ = a[1], r_ = a[2], b_ = a[3];
  }
  void Span(int64_t row, int64_t xl, int64_t xr) {
    if (row < t_ || row >= b_ || rows_[row] || xr < l_ || xl >= r_) return;
    const float y = static_cast<float>(row) + 0.2f;
    chunk_.Add(static_cast<float>(std::max<int64_t>(xl, l_)) + 0.1f, y);
    chunk_.Add(static_cast<float>(std::min<int64_t>(xr, r_ - 1) + 1) + 0.1f, y);
    rows_[row] = 1;
    chunk_.Check();
  }
  void Finish() { chunk_.Draw(); }

 private:
  Chunk chunk_;
  uint8_t* rows_;
  int l_, t_, r_, b_;
};

// The row table in scratch buffer 1: one zeroed byte per screen row down to the draw area's bottom.
uint8_t* RowTable() {
  const int rows = std::max(DrawState.drawArea[3], 0);
  if (Graphics_EnsureTempBuffer(1, size_t(std::max(rows, 1))) != 0) {
    Log_AddTextUtf16(u"メモリの確保に失敗しました in G_D3D_DrawCircle");
    return nullptr;
  }
  auto* t = static_cast<uint8_t*>(GraphicsSystem.tempBuffer[1].data);
  std::memset(t, 0, size_t(rows));
  return t;
}

// Midpoint stepping of a circle: points for an outline, spans for a filled one.
template <class Sink>
void StepCircle(int64_t x, int64_t y, int64_t r, Sink&& point, bool fill, SpanSink* spans) {
  if (fill) spans->Span(y, x - r, x + r);
  else {
    point(x - r, y);
    point(x + r, y);
    point(x, y + r);
    point(x, y - r);
  }
  int64_t cx = 0, cy = r, d = 3 - 2 * r;
  if (d >= 0) {
    if (fill) {
      spans->Span(y + cy, x, x);
      spans->Span(y - cy, x, x);
    }
    --cy;
    d -= 4 * cy;
  }
  d += 6;
  for (cx = 1; cx <= cy; ++cx) {
    if (fill) {
      spans->Span(y + cx, x - cy, x + cy);
      spans->Span(y - cx, x - cy, x + cy);
    } else {
      point(x - cy, y + cx);
      point(x + cy, y + cx);
      point(x + cx, y + cy);
      point(x - cx, y + cy);
      point(x + cy, y - cx);
      point(x - cy, y - cx);
      point(x + cx, y - cy);
      point(x - cx, y - cy);
    }
    if (d >= 0) {
      if (fill) {
        spans->Span(y + cy, x - cx, x + cx);
        spans->Span(y - cy, x - cx, x + cx);
      }
      --cy;
      d -= 4 * cy;
    }
    d += 4 * cx + 6;
  }
}

// Integer stepping of an ellipse along its major axis (j) with the minor axis (k) advanced by an
// accumulator.
struct EllipseStepper {
  int64_t M, m, K, j, k = 0, acc = 0, d1, d2;
  bool advanced = false, major = false;
  EllipseStepper(int64_t major_, int64_t minor_)
      : M(major_), m(minor_), K(static_cast<int32_t>(major_ * major_ / minor_)), j(major_), d1(3 - 2 * major_),
        d2(3 - 4 * major_) {}
  void AdvanceMinor() {
    acc += m;
    advanced = acc >= K;
    if (advanced) {
      ++k;
      acc -= K;
    }
  }
  void Step() {
    advanced = false;
    major = d1 >= 0;
    if (!major) {
      AdvanceMinor();
      d1 += 4 * k + 2;
      d2 += 4 * k;
      return;
    }
    --j;
    if (d2 < 0) {
      AdvanceMinor();
      d1 += 4 * (k - j) + 2;
      d2 += 4 * (k - j) + 2;
    } else {
      d1 -= 4 * j;
      d2 += 2 - 4 * j;
    }
  }
};

template <class Point>
void StepEllipse(int64_t x, int64_t y, int64_t rx, int64_t ry, Point&& point, bool fill, SpanSink* spans) {
  const int64_t a = std::llabs(rx), b = std::llabs(ry);
  const bool tall = a < b;
  EllipseStepper s(tall ? b : a, tall ? a : b);
  if (fill && tall) {
    do {
      if (s.d1 >= 0) {
        spans->Span(y - s.j, x - s.k, x + s.k);
        spans->Span(y + s.j, x - s.k, x + s.k);
      }
      s.Step();
    } while (s.j >= 0);
    return;
  }
  if (fill) {
    spans->Span(y, x - s.M, x + s.M);
    s.Step();
    bool pending = s.advanced;
    while (s.j >= 0) {
      if (pending) {
        spans->Span(y + s.k, x - s.j, x + s.j);
        spans->Span(y - s.k, x - s.j, x + s.j);
      }
      s.Step();
      pending = s.advanced;
    }
    return;
  }
  if (tall) {
    point(x, y - s.M);
    point(x, y + s.M);
  } else {
    point(x - s.M, y);
    point(x + s.M, y);
  }
  s.Step();
  bool pending = s.major || s.advanced;
  while (s.j > 0) {
    if (pending) {
      if (tall) {
        point(x + s.k, y - s.j);
        point(x + s.k, y + s.j);
        point(x - s.k, y - s.j);
        point(x - s.k, y + s.j);
      } else {
        point(x - s.j, y + s.k);
        point(x + s.j, y + s.k);
        point(x - s.j, y - s.k);
        point(x + s.j, y - s.k);
      }
    }
    s.Step();
    pending = s.major || s.advanced;
  }
  if (tall) {
    point(x - s.k, y + s.j);
    point(x + s.k, y - s.j);
  } else {
    point(x + s.j, y - s.k);
    point(x - s.j, y + s.k);
  }
}

// A circle or an ellipse, one-pixel outline or filled.
template <class Step>
int DrawRound(uint32_t code, int fill, Step step) {
  const uint32_t color = StartShape(code);
  if (!fill) {
    PointSink points(color);
    step([&](int64_t px, int64_t py) { points.Point(px, py); }, false, nullptr);
    points.Finish();
    return 0;
  }
  uint8_t* rows = RowTable();
  if (!rows) return -1;
  SpanSink spans(color, rows);
  step([](int64_t, int64_t) {}, true, &spans);
  spans.Finish();
  return 0;
}

// A thick outline: the front's span table, one or two spans a row.
int DrawThickRows(uint32_t color, const THICK_SPAN_ROW* table) {
  const int* a = DrawState.drawArea;
  Chunk chunk(kLineList, color);
  auto span = [&](int row, int left, int right) {
    const float y = static_cast<float>(row) + 0.1f;
    chunk.Add(static_cast<float>(std::max(left, a[0])) + 0.1f, y);
    chunk.Add(static_cast<float>(std::min(right, a[2] - 1) + 1) + 0.1f, y);
    chunk.Check();
  };
  for (int row = std::max(a[1], 0); row < a[3]; ++row) {
    const THICK_SPAN_ROW& t = table[row];
    if (t.flags == 0) continue;
    if ((t.flags & 0xC) == 0 || t.innerRight <= t.innerLeft) {
      span(row, t.outerLeft, t.outerRight);
    } else {
      span(row, t.outerLeft, t.innerLeft);
      span(row, t.innerRight, t.outerRight);
    }
  }
  chunk.Draw();
  return 0;
}

THICK_SPAN_ROW* ThickTable(uint32_t code, uint32_t* color) {
  if (StartImmediate() != 0) return nullptr;
  *color = StartShape(code);
  const int rows = std::max(DrawState.drawArea[3], 0);
  const size_t bytes = size_t(rows) * sizeof(THICK_SPAN_ROW);
  if (Graphics_EnsureTempBuffer(1, std::max<size_t>(bytes, 1)) != 0) return nullptr;
  auto* t = static_cast<THICK_SPAN_ROW*>(GraphicsSystem.tempBuffer[1].data);
  std::memset(t, 0, bytes);
  return t;
}

DRAW_FLAGS ImageFlags(const GRAPH_RECORD* g) {
  DRAW_FLAGS f = DRAW_FLAG_TEXTURED;
  if (g->Orig->Desc.Alpha) f |= DRAW_FLAG_TEX_ALPHA;
  if (g->Orig->Desc.ColorKeyTexture) f |= DRAW_FLAG_TEX_KEY;
  return f;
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
  MEMIMG_RECT r{std::min(x1, x2), std::min(y1, y2), std::max(x1, x2), std::max(y1, y2)};
  if (!D3D11DrawExtras.transform2D) {
    const MEMIMG_RECT area{DrawState.drawArea[0], DrawState.drawArea[1], DrawState.drawArea[2], DrawState.drawArea[3]};
    Graphics_ClipRect(&r, &area);
    if (r.left == r.right || r.top == r.bottom) return 0;
  }
  const uint32_t color = StartShape(code);
  const float l = static_cast<float>(r.left), t = static_cast<float>(r.top), rr = static_cast<float>(r.right),
              b = static_cast<float>(r.bottom);
  const float v[6][2] = {{l, t}, {rr, t}, {l, b}, {rr, b}, {l, b}, {rr, t}};
  Append(v, 6, kTriangleList, color);
  return 0;
}

int Graphics_D3D11_DrawOutlineBox(int x1, int y1, int x2, int y2, uint32_t code) {
  if (!Graphics_D3D11_HasDevice()) return -1;
  const uint32_t color = StartShape(code);
  const float l = static_cast<float>(std::min(x1, x2)), r = static_cast<float>(std::max(x1, x2));
  const float t = static_cast<float>(std::min(y1, y2)), b = static_cast<float>(std::max(y1, y2));
  // Four one-pixel strips: top, right, left, bottom, each border pixel once.
  const float strips[4][4] = {{l, t, r, t + 1}, {r - 1, t + 1, r, b}, {l, t + 1, l + 1, b}, {l + 1, b - 1, r - 1, b}};
  float v[24][2];
  for (int s = 0; s < 4; ++s) {
    const float a = strips[s][0], c = strips[s][1], e = strips[s][2], f = strips[s][3];
    const float q[6][2] = {{a, c}, {e, c}, {a, f}, {e, f}, {a, f}, {e, c}};
    std::memcpy(v[s * 6], q, sizeof q);
  }
  Append(v, 24, kTriangleList, color);
  return 0;
}

int Graphics_D3D11_DrawTriangle(int x1, int y1, int x2, int y2, int x3, int y3, uint32_t code, int fill) {
  if (!Graphics_D3D11_HasDevice()) return -1;
  const uint32_t color = StartShape(code);
  const float p1[2] = {float(x1), float(y1)}, p2[2] = {float(x2), float(y2)}, p3[2] = {float(x3), float(y3)};
  if (!fill) {
    const float v[6][2] = {{p1[0], p1[1]}, {p2[0], p2[1]}, {p2[0], p2[1]},
                           {p3[0], p3[1]}, {p3[0], p3[1]}, {p1[0], p1[1]}};
    Append(v, 6, kLineList, color);
    return 0;
  }
  // The winding the cull mode keeps: 32-bit arithmetic, as the stored sign.
  const int32_t s = static_cast<int32_t>(static_cast<uint32_t>(x2 - x1) * static_cast<uint32_t>(y3 - y1) -
                                         static_cast<uint32_t>(x3 - x1) * static_cast<uint32_t>(y2 - y1));
  const int cull = DrawState.cullMode;
  const bool swap = (cull == 1 && s <= 0) || (cull == 2 && s >= 0);
  const float v[3][2] = {{p1[0], p1[1]}, {swap ? p3[0] : p2[0], swap ? p3[1] : p2[1]},
                         {swap ? p2[0] : p3[0], swap ? p2[1] : p3[1]}};
  Append(v, 3, kTriangleList, color);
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

int Graphics_D3D11_DrawCircle(int x, int y, int r, uint32_t code, int fill, int, int) {
  if (StartImmediate() != 0) return -1;
  return DrawRound(code, fill, [&](auto&& point, bool filled, SpanSink* spans) {
    StepCircle(x, y, r, point, filled, spans);
  });
}

int Graphics_D3D11_DrawOval(int x, int y, int rx, int ry, uint32_t code, int fill, int, int) {
  if (StartImmediate(rx == 0 || ry == 0) != 0) return -1;
  return DrawRound(code, fill, [&](auto&& point, bool filled, SpanSink* spans) {
    StepEllipse(x, y, rx, ry, point, filled, spans);
  });
}

int Graphics_D3D11_DrawCircleThickness(int x, int y, int r, uint32_t code, int thickness) {
  if (thickness < 2) return -1;
  uint32_t color = 0;
  THICK_SPAN_ROW* table = ThickTable(code, &color);
  if (!table) return -1;
  Graphics_FillOvalThicknessSpans(x, y, r, thickness, table);
  return DrawThickRows(color, table);
}

int Graphics_D3D11_DrawOvalThickness(int x, int y, int rx, int ry, uint32_t code, int thickness) {
  if (thickness < 2) return -1;
  uint32_t color = 0;
  THICK_SPAN_ROW* table = ThickTable(code, &color);
  if (!table) return -1;
  if (Graphics_GetOvalThicknessSpans(x, y, rx, ry, thickness, table) < 0) return -1;
  return DrawThickRows(color, table);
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
    w |= ImageFlags(graph);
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
  Graphics_D3D11_PrepareDrawIfNeeded(static_cast<DRAW_FLAGS>(list->Transparent) | ImageFlags(graph));
  const uint32_t color = D3D11Batch.drawColor;
  const float z = DrawState.drawZ;
  constexpr int kOrder[6] = {0, 1, 2, 3, 2, 1};
  const int textures = D3D11Batch.textureCount;
  if (textures == 1) {
    for (int q = 0; q < list->QuadCount; ++q) {
      const float* c = list->Corners + size_t(q) * 16;
      uint8_t* p = Graphics_D3D11_BatchReserve(6, kTriangleList);
      if (!p) return 0;
      for (int i = 0; i < 6; ++i) {
        const float* k = c + kOrder[i] * 4;
        const VTX2D_TEX v{k[0], k[1], z, 1.0f, color, k[2], k[3]};
        std::memcpy(p + size_t(i) * sizeof v, &v, sizeof v);
      }
    }
    return 0;
  }
  if (textures != 2 || !blend || blend->PartCount <= 0) return 0;
  const D3D11_ORIG_TEXTURE* t = Graphics_D3D11_TileTexture(part.Tile);
  Graphics_D3D11_StateSetTexture(t ? t->texture : nullptr, t ? t->view : nullptr);
  const GRAPH_DRAW_PART& bp = blend->Parts[0];
  const D3D11_ORIG_TEXTURE* bt = Graphics_D3D11_TileTexture(bp.Tile);
  Graphics_D3D11_SetBlendGraph(bt ? bt->texture : nullptr, bt ? bt->view : nullptr, bp.Tile->TexWidth,
                               bp.Tile->TexHeight);
  if (D3D11DrawSettings.pipelineDirty2) Graphics_D3D11_ApplyBlendState();
  const D3D11_DRAW_EXTRAS& e = D3D11DrawExtras;
  const float px = static_cast<float>(e.blendX), py = static_cast<float>(e.blendY);
  const float ibw = D3D11DrawSettings.blendInvWidth, ibh = D3D11DrawSettings.blendInvHeight;
  for (int q = 0; q < list->QuadCount; ++q) {
    const float* c = list->Corners + size_t(q) * 16;
    uint8_t* p = Graphics_D3D11_BatchReserve(6, kTriangleList);
    if (!p) return 0;
    for (int i = 0; i < 6; ++i) {
      const int n = kOrder[i];
      const float* k = c + n * 4;
      float bu, bv;
      if (e.blendPositionMode == 1) {
        bu = (k[0] - bp.Vertex[0][0] - px) * ibw;
        bv = (k[1] - bp.Vertex[0][1] - py) * ibh;
      } else {
        bu = (part.Vertex[n][0] - bp.Vertex[n][0] + px) * ibw;
        bv = (part.Vertex[n][1] - bp.Vertex[n][1] + py) * ibh;
      }
      const VTX2D_TEX2 v{k[0], k[1], z, 1.0f, color, 0xFFFFFFFFu, bu, bv, k[2], k[3]};
      std::memcpy(p + size_t(i) * sizeof v, &v, sizeof v);
    }
  }
  return 0;
}

}  // namespace VuZor
