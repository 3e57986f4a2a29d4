// The shape draws both hardware back ends share: the shape colour, the corners of boxes and
// triangles, and circles and ellipses stepped in integers into single points or one span a row,
// handed to the back end in chunks of 2,000 vertices. Where the points and spans stand on the pixel
// grid is the back end's (SHAPE_PLACEMENT).
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "RoDudUzi.h"
#include "RoDudUziShapeWalk.h"
#include "RoVirozeru.h"
#include "RoVirozeruDraw.h"
#include "RoVirozeruScreen.h"
#include "RoVirozeruState.h"
#include "VzBaseImage.h"
#include "VzLog.h"
#include "Windows/RoVirozeruDrawFlags.h"
#include "Windows/VzGraphicsHw.h"

namespace VuZor {

constexpr int SHAPE_CHUNK_VERTICES = 2000;
constexpr int SHAPE_POINT_LIST = 1;  // the platforms' point and line list numbers
constexpr int SHAPE_LINE_LIST = 2;

// The call's colour weighted by the draw brightness of the packed draw colour, its alpha kept;
// `argb`: vertex colours packed 0xAARRGGBB, else 0xAABBGGRR.
inline uint32_t Graphics_ShapeColor(uint32_t code, uint32_t packed, bool argb) {
  int r, g, b;
  BaseImage_UnpackScreenColor(code, &r, &g, &b);
  const uint32_t p = packed;
  const uint32_t pr = argb ? (p >> 16) & 0xFF : p & 0xFF, pb = argb ? p & 0xFF : (p >> 16) & 0xFF;
  const uint32_t pg = (p >> 8) & 0xFF;
  const uint32_t cr = pr * uint32_t(r) / 255, cg = pg * uint32_t(g) / 255, cb = pb * uint32_t(b) / 255;
  return (p & 0xFF000000u) | (argb ? cr << 16 | cg << 8 | cb : cb << 16 | cg << 8 | cr);
}

// A filled box's corners ordered and, unless the 2D transform is on, cut at the draw area; false when
// nothing is left.
inline bool Graphics_FilledBoxRect(int x1, int y1, int x2, int y2, int transform2D, MEMIMG_RECT* r) {
  *r = MEMIMG_RECT{std::min(x1, x2), std::min(y1, y2), std::max(x1, x2), std::max(y1, y2)};
  if (transform2D) return true;
  const MEMIMG_RECT area{DrawState.drawArea[0], DrawState.drawArea[1], DrawState.drawArea[2], DrawState.drawArea[3]};
  Graphics_ClipRect(r, &area);
  return r->left != r->right && r->top != r->bottom;
}

// The six corners of a box's two triangles.
inline void Graphics_BoxTriangles(float l, float t, float r, float b, float (*v)[2]) {
  const float q[6][2] = {{l, t}, {r, t}, {l, b}, {r, b}, {l, b}, {r, t}};
  std::memcpy(v, q, sizeof q);
}

// An outline box as four one-pixel strips: top, right, left, bottom, each border pixel once.
inline void Graphics_OutlineBoxTriangles(int x1, int y1, int x2, int y2, float (*v)[2]) {
  const float l = static_cast<float>(std::min(x1, x2)), r = static_cast<float>(std::max(x1, x2));
  const float t = static_cast<float>(std::min(y1, y2)), b = static_cast<float>(std::max(y1, y2));
  const float strips[4][4] = {{l, t, r, t + 1}, {r - 1, t + 1, r, b}, {l, t + 1, l + 1, b}, {l + 1, b - 1, r - 1, b}};
  for (int s = 0; s < 4; ++s) Graphics_BoxTriangles(strips[s][0], strips[s][1], strips[s][2], strips[s][3], v + s * 6);
}

// A triangle's corners: an outline as three lines (6 vertices), a filled one in the winding the cull
// mode keeps (3 vertices; the sign in 32-bit arithmetic). Returns the vertex count.
inline int Graphics_TriangleCorners(int x1, int y1, int x2, int y2, int x3, int y3, int fill, float (*v)[2]) {
  const float p1[2] = {float(x1), float(y1)}, p2[2] = {float(x2), float(y2)}, p3[2] = {float(x3), float(y3)};
  if (!fill) {
    const float o[6][2] = {{p1[0], p1[1]}, {p2[0], p2[1]}, {p2[0], p2[1]},
                           {p3[0], p3[1]}, {p3[0], p3[1]}, {p1[0], p1[1]}};
    std::memcpy(v, o, sizeof o);
    return 6;
  }
  const int32_t s = static_cast<int32_t>(static_cast<uint32_t>(x2 - x1) * static_cast<uint32_t>(y3 - y1) -
                                         static_cast<uint32_t>(x3 - x1) * static_cast<uint32_t>(y2 - y1));
  const int cull = DrawState.cullMode;
  const bool swap = (cull == 1 && s <= 0) || (cull == 2 && s >= 0);
  const float f[3][2] = {{p1[0], p1[1]}, {swap ? p3[0] : p2[0], swap ? p3[1] : p2[1]},
                         {swap ? p2[0] : p3[0], swap ? p2[1] : p3[1]}};
  std::memcpy(v, f, sizeof f);
  return 3;
}

// Where the vertices of a point and of a span's ends stand: a point (px, py) at (px + pointX,
// py + pointY), a span of row y from xl to xr at (xl + spanLeft, y + spanY) and (xr + 1 + spanRight,
// y + spanY).
struct SHAPE_PLACEMENT {
  float pointX, pointY;
  float spanLeft, spanRight, spanY;
};

// The immediate shapes' vertex chunk in scratch buffer 0; draw(topology, vertices, count) draws it
// each time it reaches 2,000 vertices.
template <class Draw>
class ShapeChunk {
 public:
  ShapeChunk(int topology, uint32_t color, Draw draw)
      : v_(static_cast<VTX2D_COLOR*>(GraphicsSystem.tempBuffer[0].data)), topology_(topology), color_(color),
        z_(DrawState.drawZ), draw_(draw) {}
  void Add(float x, float y) { v_[n_++] = VTX2D_COLOR{x, y, z_, 1.0f, color_}; }
  void Check() {
    if (n_ >= SHAPE_CHUNK_VERTICES) Flush();
  }
  void Flush() {
    if (n_ > 0) draw_(topology_, v_, n_);
    n_ = 0;
  }

 private:
  VTX2D_COLOR* v_;
  int n_ = 0;
  int topology_;
  uint32_t color_;
  float z_;
  Draw draw_;
};

// Single points of an outline, inside the draw area.
template <class Draw>
class ShapePointSink {
 public:
  ShapePointSink(uint32_t color, const SHAPE_PLACEMENT& at, Draw draw)
      : chunk_(SHAPE_POINT_LIST, color, draw), at_(at) {
    const int* a = DrawState.drawArea;
    l_ = a[0], t_ = a[1], r_ = a[2], b_ = a[3];
  }
  void Point(int64_t x, int64_t y) {
    if (x < l_ || x >= r_ || y < t_ || y >= b_) return;
    chunk_.Add(static_cast<float>(x) + at_.pointX, static_cast<float>(y) + at_.pointY);
    chunk_.Check();
  }
  void Finish() { chunk_.Flush(); }

 private:
  ShapeChunk<Draw> chunk_;
  SHAPE_PLACEMENT at_;
  int l_, t_, r_, b_;
};

// One span a row of a filled shape; the row table keeps a row from being drawn twice.
template <class Draw>
class ShapeSpanSink {
 public:
  ShapeSpanSink(uint32_t color, uint8_t* rows, const SHAPE_PLACEMENT& at, Draw draw)
      : chunk_(SHAPE_LINE_LIST, color, draw), rows_(rows), at_(at) {
    const int* a = DrawState.drawArea;
    l_ = a[0], t_ = a[1], r_ = a[2], b_ = a[3];
  }
  void Span(int64_t row, int64_t xl, int64_t xr) {
    if (row < t_ || row >= b_ || rows_[row] || xr < l_ || xl >= r_) return;
    const float y = static_cast<float>(row) + at_.spanY;
    chunk_.Add(static_cast<float>(std::max<int64_t>(xl, l_)) + at_.spanLeft, y);
    chunk_.Add(static_cast<float>(std::min<int64_t>(xr, r_ - 1) + 1) + at_.spanRight, y);
    rows_[row] = 1;
    chunk_.Check();
  }
  void Finish() { chunk_.Flush(); }

 private:
  ShapeChunk<Draw> chunk_;
  uint8_t* rows_;
  SHAPE_PLACEMENT at_;
  int l_, t_, r_, b_;
};

// The opening of the immediate shapes after the device test: the scratch chunk made.
inline int Graphics_ShapeChunkReady() {
  return Graphics_EnsureTempBuffer(0, SHAPE_CHUNK_VERTICES * sizeof(VTX2D_COLOR)) != 0 ? -1 : 0;
}

// The row table in scratch buffer 1: one zeroed byte per screen row down to the draw area's bottom.
inline uint8_t* Graphics_ShapeRowTable() {
  const int rows = std::max(DrawState.drawArea[3], 0);
  if (Graphics_EnsureTempBuffer(1, size_t(std::max(rows, 1))) != 0) {
    Log_AddTextUtf16(u"メモリの確保に失敗しました in G_D3D_DrawCircle");
    return nullptr;
  }
  auto* t = static_cast<uint8_t*>(GraphicsSystem.tempBuffer[1].data);
  std::memset(t, 0, size_t(rows));
  return t;
}

// The span table of a thick outline in scratch buffer 1, zeroed; null when it cannot be grown.
inline THICK_SPAN_ROW* Graphics_ShapeThickTable() {
  const int rows = std::max(DrawState.drawArea[3], 0);
  const size_t bytes = size_t(rows) * sizeof(THICK_SPAN_ROW);
  if (Graphics_EnsureTempBuffer(1, std::max<size_t>(bytes, 1)) != 0) return nullptr;
  auto* t = static_cast<THICK_SPAN_ROW*>(GraphicsSystem.tempBuffer[1].data);
  std::memset(t, 0, bytes);
  return t;
}

// The draw area as offsets from a shape's centre.
inline SHAPE_WALK_CLIP Graphics_ShapeWalkClip(int64_t x, int64_t y) {
  const int* a = DrawState.drawArea;
  return SHAPE_WALK_CLIP{a[0] - x, a[2] - 1 - x, a[1] - y, a[3] - 1 - y};
}

// Midpoint stepping of a circle: points for an outline, spans for a filled one; only the steps that
// can reach the draw area are taken.
template <class Point, class Spans>
void Graphics_StepCircle(int64_t x, int64_t y, int64_t r, Point&& point, bool fill, Spans* spans) {
  Shape_WalkCircle(r, Graphics_ShapeWalkClip(x, y), fill, [&](int64_t cx, int64_t cy, bool narrow) {
    if (cx == 0) {
      if (fill) {
        spans->Span(y, x - r, x + r);
        if (narrow) {
          spans->Span(y + r, x, x);
          spans->Span(y - r, x, x);
        }
      } else {
        point(x - r, y);
        point(x + r, y);
        point(x, y + r);
        point(x, y - r);
      }
      return;
    }
    if (fill) {
      spans->Span(y + cx, x - cy, x + cy);
      spans->Span(y - cx, x - cy, x + cy);
      if (narrow) {
        spans->Span(y + cy, x - cx, x + cx);
        spans->Span(y - cy, x - cx, x + cx);
      }
      return;
    }
    point(x - cy, y + cx);
    point(x + cy, y + cx);
    point(x + cx, y + cy);
    point(x - cx, y + cy);
    point(x + cy, y - cx);
    point(x - cy, y - cx);
    point(x + cx, y - cy);
    point(x - cx, y - cy);
  });
}

// An ellipse's walk, stepped in integers along its major axis (j) with the minor axis (k) advanced
// by the accumulator. Radii beyond the software renderer's limit are drawn as that limit, as it
// draws them; an ellipse that misses the draw area is not walked.
template <class Point, class Spans>
void Graphics_StepEllipse(int64_t x, int64_t y, int64_t rx, int64_t ry, Point&& point, bool fill, Spans* spans) {
  const int64_t a = std::min<int64_t>(std::llabs(rx), MEMIMG_MAX_RADIUS);
  const int64_t b = std::min<int64_t>(std::llabs(ry), MEMIMG_MAX_RADIUS);
  const SHAPE_WALK_CLIP clip = Graphics_ShapeWalkClip(x, y);
  if (clip.left > clip.right || clip.top > clip.bottom || a < clip.left || -a > clip.right || b < clip.top ||
      -b > clip.bottom)
    return;
  const bool tall = a < b;
  SHAPE_OVAL_WALK s(tall ? b : a, tall ? a : b);
  if (fill && tall) {
    do {
      if (s.d >= 0) {
        spans->Span(y - s.u, x - s.v, x + s.v);
        spans->Span(y + s.u, x - s.v, x + s.v);
      }
      s.Step();
    } while (s.u >= 0);
    return;
  }
  if (fill) {
    spans->Span(y, x - s.a, x + s.a);
    s.Step();
    bool pending = s.advanced;
    while (s.u >= 0) {
      if (pending) {
        spans->Span(y + s.v, x - s.u, x + s.u);
        spans->Span(y - s.v, x - s.u, x + s.u);
      }
      s.Step();
      pending = s.advanced;
    }
    return;
  }
  if (tall) {
    point(x, y - s.a);
    point(x, y + s.a);
  } else {
    point(x - s.a, y);
    point(x + s.a, y);
  }
  s.Step();
  bool pending = s.moved;
  while (s.u > 0) {
    if (pending) {
      if (tall) {
        point(x + s.v, y - s.u);
        point(x + s.v, y + s.u);
        point(x - s.v, y - s.u);
        point(x - s.v, y + s.u);
      } else {
        point(x - s.u, y + s.v);
        point(x + s.u, y + s.v);
        point(x - s.u, y - s.v);
        point(x + s.u, y - s.v);
      }
    }
    s.Step();
    pending = s.moved;
  }
  if (tall) {
    point(x - s.v, y + s.u);
    point(x + s.v, y - s.u);
  } else {
    point(x + s.u, y - s.v);
    point(x - s.u, y + s.v);
  }
}

// A circle or an ellipse, one-pixel outline or filled; step(point, fill, spans) runs the stepping.
// -1 when the row table of a filled shape cannot be grown (after its message).
template <class Draw, class Step>
int Graphics_DrawRoundShape(uint32_t color, int fill, const SHAPE_PLACEMENT& at, Draw draw, Step step) {
  if (!fill) {
    ShapePointSink<Draw> points(color, at, draw);
    ShapeSpanSink<Draw>* none = nullptr;
    step([&](int64_t px, int64_t py) { points.Point(px, py); }, false, none);
    points.Finish();
    return 0;
  }
  uint8_t* rows = Graphics_ShapeRowTable();
  if (!rows) return -1;
  ShapeSpanSink<Draw> spans(color, rows, at, draw);
  step([](int64_t, int64_t) {}, true, &spans);
  spans.Finish();
  return 0;
}

// A thick outline: the front's span table, one or two spans a row, each cut at the draw area.
template <class Draw>
int Graphics_DrawThickRows(uint32_t color, const THICK_SPAN_ROW* table, const SHAPE_PLACEMENT& at, Draw draw) {
  const int* a = DrawState.drawArea;
  ShapeChunk<Draw> chunk(SHAPE_LINE_LIST, color, draw);
  auto span = [&](int row, int left, int right) {
    const float y = static_cast<float>(row) + at.spanY;
    chunk.Add(static_cast<float>(std::max(left, a[0])) + at.spanLeft, y);
    chunk.Add(static_cast<float>(std::min(right, a[2] - 1) + 1) + at.spanRight, y);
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
  chunk.Flush();
  return 0;
}

}  // namespace VuZor
