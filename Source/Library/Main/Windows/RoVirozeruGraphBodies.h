// The graph draws both hardware back ends share: where each draw tile's quad lands (at a position,
// stretched, on a free quadrangle, turned about the centre), the walk over the tiles with the paired
// tiles of a blend graph, the blend coordinates, the cut at the draw area and the quadrangle grid.
// A back end gives the device side as a policy class B with these static members:
//   int Layout()                       1 plain vertices, 2 with a blend texture, else 0
//   void Bind(const GRAPH_DRAW_PART&)   the tile's texture as the draw texture
//   void AfterBind()                   the stages after a tile's texture changed
//   void BindBlend(const GRAPH_DRAW_PART&) the blend tile's texture with its size
//   bool BlendDirty()                  the textures changed since the stages were made
//   float InvBlendWidth(), InvBlendHeight()
//   void QueuePlain(const GRAPH_QUAD&, const GRAPH_QUAD_START&)
//   void QueueBlend(const GRAPH_QUAD&, const float* bu, const float* bv, const GRAPH_QUAD_START&)
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "RoVirozeru.h"
#include "RoVirozeruDraw.h"
#include "RoVirozeruMatrix.h"
#include "RoVirozeruState.h"
#include "VzBase.h"
#include "Windows/RoVirozeruDrawFlags.h"

namespace VuZor {

// Drawing settings the bodies read that this front never sets: the blend graph's position (an
// offset inside the drawn graph, or with mode 1 a screen position) and the 2D-transform flag, which
// turns the draw-area clipping off. They stay 0.
struct GRAPH_DRAW_EXTRAS {
  int blendX, blendY;
  int blendPositionMode;
  int transform2D;
};
extern GRAPH_DRAW_EXTRAS GraphDrawExtras;

// One corner of a quad: where it lands, its texture coordinates and its position inside the graph.
struct GRAPH_QUAD_CORNER {
  float x, y, u, v, gx, gy;
};
struct GRAPH_QUAD {
  GRAPH_QUAD_CORNER c[4];
  bool swap = false;  // corners 1 and 2 exchanged in the triangle list
};
// What a draw reads once: the packed colour and the depth; `colorAll` asks a back end that colours
// only the first vertex of each triangle to colour all six, `rhw` one that leaves rhw as pre-filled
// to write it.
struct GRAPH_QUAD_START {
  uint32_t color;
  float z;
  bool colorAll = false;
  bool rhw = false;
};

// Corners 0 top-left, 1 top-right, 2 bottom-left, 3 bottom-right as two triangles.
constexpr int GRAPH_QUAD_ORDER[2][6] = {{0, 1, 2, 3, 2, 1}, {0, 2, 1, 3, 1, 2}};

inline DRAW_FLAGS Graphics_GraphDrawFlags(const GRAPH_RECORD* g, int transparent, bool exact) {
  DRAW_FLAGS f = static_cast<DRAW_FLAGS>(transparent) | DRAW_FLAG_TEXTURED;
  if (exact) f |= DRAW_FLAG_PIXEL_EXACT;
  if (g->Orig->Desc.Alpha) f |= DRAW_FLAG_TEX_ALPHA;
  if (g->Orig->Desc.ColorKeyTexture) f |= DRAW_FLAG_TEX_KEY;
  return f;
}

// A tile's corner: placed by the caller, its texture coordinates those of the tile's rectangle.
inline GRAPH_QUAD_CORNER Graphics_TileCorner(const GRAPH_DRAW_PART& p, int k, float x, float y) {
  return GRAPH_QUAD_CORNER{x, y, p.Vertex[k & 1][2], p.Vertex[k & 2][3], p.Vertex[k][0], p.Vertex[k][1]};
}

// 1: draw unclipped, 0: clip at the draw area, -1: wholly outside.
inline int Graphics_GraphAreaTest(int64_t x1, int64_t y1, int64_t x2, int64_t y2) {
  if (GraphDrawExtras.transform2D) return 1;
  const int* a = DrawState.drawArea;
  if (a[0] <= x1 && a[1] <= y1 && x2 <= a[2] && y2 <= a[3]) return 1;
  if (x1 >= a[2] || x2 <= a[0] || y1 >= a[3] || y2 <= a[1]) return -1;
  return 0;
}

// Where a tile corner at (gx, gy) of a graph lands on the quadrangle P1..P4 (bilinear, in doubles).
inline void Graphics_PlaceOnQuadrangle(const float p[4][2], double w, double h, float gx, float gy, float* x,
                                       float* y) {
  const double t = gy / h, s = gx / w;
  const double lx = p[0][0] + t * (double(p[2][0]) - p[0][0]), ly = p[0][1] + t * (double(p[2][1]) - p[0][1]);
  const double rx = p[1][0] + t * (double(p[3][0]) - p[1][0]), ry = p[1][1] + t * (double(p[3][1]) - p[1][1]);
  *x = static_cast<float>(lx + s * (rx - lx));
  *y = static_cast<float>(ly + s * (ry - ly));
}

// The 8 x 8 grid of a tile on a quadrangle that is no parallelogram: rows from P1-P2 to P3-P4, the
// texture range pulled in by a thousandth of a graph pixel at each end that is not a texture edge;
// the steps accumulated by addition.
inline void Graphics_FillQuadGrid(VTX2D_TEX* out, const float p[4][2], const GRAPH_DRAW_PART& tile, float z,
                                  uint32_t color) {
  const float* tl = tile.Vertex[0];
  const float* br = tile.Vertex[3];
  const float du = (br[2] - tl[2]) / (br[0] - tl[0]), dv = (br[3] - tl[3]) / (br[1] - tl[1]);
  const float uA = tl[2] + (tl[2] >= 0.000001f ? 0.001f * du : 0.0f);
  const float uB = br[2] + (br[2] <= 0.99999f ? -0.001f * du : 0.0f);
  const float vA = tl[3] + (tl[3] >= 0.000001f ? 0.001f * dv : 0.0f);
  const float vB = br[3] + (br[3] <= 0.99999f ? -0.001f * dv : 0.0f);
  const float lsx = (p[2][0] - p[0][0]) / 7.0f, lsy = (p[2][1] - p[0][1]) / 7.0f;
  const float rsx = (p[3][0] - p[1][0]) / 7.0f, rsy = (p[3][1] - p[1][1]) / 7.0f;
  const float us = (uB - uA) / 7.0f, vs = (vB - vA) / 7.0f;
  float lx = p[0][0], ly = p[0][1], rx = p[1][0], ry = p[1][1], v = vA;
  for (int r = 0; r < 8; ++r) {
    const float cx = (rx - lx) / 7.0f, cy = (ry - ly) / 7.0f;
    float x = lx, y = ly, u = uA;
    for (int c = 0; c < 8; ++c) {
      *out++ = VTX2D_TEX{x, y, z, 1.0f, color, u, v};
      x += cx;
      y += cy;
      u += us;
    }
    lx += lsx;
    ly += lsy;
    rx += rsx;
    ry += rsy;
    v += vs;
  }
}

constexpr int GRAPH_GRID_LIST_LENGTH = 1000;

// A grid of at least two columns and rows whose band fits one list and whose vertices 16-bit indices.
inline bool Graphics_GridFits(int columns, int rows) {
  return columns >= 2 && rows >= 2 && 2 * (columns + 1) <= GRAPH_GRID_LIST_LENGTH && int64_t{columns} * rows <= 65536;
}

// One triangle strip over the rows of a grid as 16-bit index lists of at most 1000, the bands joined
// by repeated indices (degenerate triangles); draw(list, length) draws each list. The grid must fit.
template <class Draw>
void Graphics_GridStrip(int columns, int rows, Draw draw) {
  uint16_t list[GRAPH_GRID_LIST_LENGTH];
  int length = 0, n = 0;
  for (int b = 0; b + 1 < rows; ++b) {
    if (length + 2 * (columns + 1) > GRAPH_GRID_LIST_LENGTH) {
      draw(list, length);
      length = 0;
    } else if (length > 0) {
      list[length++] = static_cast<uint16_t>(n + columns);
    }
    for (int c = 0; c < columns; ++c, ++n) {
      list[length++] = static_cast<uint16_t>(n + columns);
      list[length++] = static_cast<uint16_t>(n);
    }
    if (b + 2 < rows) {
      list[length] = list[length - 1];
      ++length;
    }
  }
  if (length > 0) draw(list, length);
}

// How a turned draw places the graph: its centre C lands on P, scaled, mirrored and turned.
struct GRAPH_TURN {
  float px, py, cx, cy;
  float sx, sy;
  float sine = 0.0f, cosine = 1.0f;
  bool rotated = false;
  bool shortcut = false;  // one tile: two corners turned, the other two reflected through P
  bool snap = false;
  bool oddSnap = false;
};

// A back end's placement table for turned draws: the shift of P in each of the six rows (row 0
// from the float position, the others from the integer one), and whether the mixed row pulls back
// the even side's centre (else the odd side's).
struct GRAPH_TURN_TABLE {
  float shift[6];
  bool pullEvenSide;
};

// Within 4 degrees of a right angle, or past the first turn's ends.
inline bool Graphics_NearRightAngle(double a) {
  constexpr double k4 = 0.06981317007977318;
  if (a < -k4 || a > 6.3529984772593595) return true;
  const double bounds[5][2] = {{-k4, k4},
                               {1.5009831567151235, 1.6406094968746698},
                               {3.07177948351002, 3.2114058236695664},
                               {4.642575810304916, 4.782202150464463},
                               {6.213372137099813, 6.3529984772593595}};
  for (const auto& b : bounds)
    if (a > b[0] && a < b[1]) return true;
  return false;
}

// The placement of a turned draw (first matching row), snapping and scale factors.
inline GRAPH_TURN Graphics_TurnPlacement(const GRAPH_TURN_TABLE& table, const GRAPH_RECORD* g, int x, int y, float xf,
                                         float yf, double scale, double angle, int turnX, int turnY, int intCoords) {
  GRAPH_TURN r;
  if (angle != 0.0) {
    Base_SinCosF(static_cast<float>(angle), &r.sine, &r.cosine);
    r.rotated = true;
  }
  const int w = g->Width, h = g->Height;
  const float halfW = static_cast<float>(w) * 0.5f, halfH = static_cast<float>(h) * 0.5f;
  const float fx = static_cast<float>(x), fy = static_cast<float>(y);
  const bool oddW = w % 2 != 0, oddH = h % 2 != 0;
  int row;
  if (intCoords == 0 && DrawState.samplingMode != 0) row = 0;
  else if (std::fabs(xf - fx) >= 0.00001f || std::fabs(yf - fy) >= 0.00001f) row = 1;
  else if (scale == 1.0 && !oddW && !oddH) row = 2;
  else if (scale == 1.0 && oddW && oddH) row = 3;
  else if (scale == 1.0) row = 4;
  else row = 5;
  const float shift = table.shift[row];
  r.px = (row == 0 ? xf : fx) + shift;
  r.py = (row == 0 ? yf : fy) + shift;
  r.cx = row == 0 ? g->WidthF * 0.5f : halfW;
  r.cy = row == 0 ? g->HeightF * 0.5f : halfH;
  if (row == 4) {
    const int ox = w % 2, oy = h % 2;
    r.cx -= 0.5f * static_cast<float>(table.pullEvenSide ? 1 - ox : ox);
    r.cy -= 0.5f * static_cast<float>(table.pullEvenSide ? 1 - oy : oy);
  }
  r.shortcut = row == 0 || row == 3 || row == 5;
  r.snap = row == 1;
  r.oddSnap = intCoords == 1 && !r.snap && angle != 0.0 && (oddW || oddH) && Graphics_NearRightAngle(angle);
  r.sx = static_cast<float>(scale) * (turnX == 1 ? -1.0f : 1.0f);
  r.sy = static_cast<float>(scale) * (turnY == 1 ? -1.0f : 1.0f);
  return r;
}

// The fast turn: table sine and cosine, P = the float position (shifted), C = the centre, no snapping.
inline GRAPH_TURN Graphics_FastTurnPlacement(const GRAPH_RECORD* g, float xf, float yf, float shift, float scale,
                                             float angle, int turnX, int turnY) {
  GRAPH_TURN r;
  if (angle != 0.0f) {
    Graphics_TableSinCos(angle, &r.sine, &r.cosine);
    r.rotated = true;
  }
  r.px = xf + shift, r.py = yf + shift, r.cx = g->WidthF * 0.5f, r.cy = g->HeightF * 0.5f;
  r.shortcut = true;
  r.sx = scale * (turnX == 1 ? -1.0f : 1.0f);
  r.sy = scale * (turnY == 1 ? -1.0f : 1.0f);
  return r;
}

template <class B>
class GraphBodies {
 public:
  // A graph at a position: each tile an axis-aligned rectangle shifted by (xf, yf) + shift.
  static int At(int x, int y, float xf, float yf, const GRAPH_RECORD* g, const GRAPH_RECORD* blend,
                const GRAPH_QUAD_START& s, float shift) {
    const int area = Graphics_GraphAreaTest(x, y, int64_t{x} + g->Width, int64_t{y} + g->Height);
    if (area < 0) return 0;
    const Clip clip{1.0f, 1.0f, 0.0f};
    const float ox = xf + shift, oy = yf + shift;
    return Walk(g, blend, s, area == 0 ? &clip : nullptr, [&](const GRAPH_DRAW_PART& p) {
      const float l = p.Vertex[0][0] + ox, r = p.Vertex[1][0] + ox, t = p.Vertex[0][1] + oy, b = p.Vertex[2][1] + oy;
      return GRAPH_QUAD{{Graphics_TileCorner(p, 0, l, t), Graphics_TileCorner(p, 1, r, t),
                         Graphics_TileCorner(p, 2, l, b), Graphics_TileCorner(p, 3, r, b)}};
    });
  }

  // A stretched graph: corners at the float rectangle's origin + shift + graph position x stretch;
  // a cut draw is cut at the draw area with `shift` on each side.
  static int Stretch(int x1, int y1, int x2, int y2, float x1f, float y1f, float x2f, float y2f,
                     const GRAPH_RECORD* g, const GRAPH_RECORD* blend, const GRAPH_QUAD_START& s, float shift) {
    const int area =
        Graphics_GraphAreaTest(std::min(x1, x2), std::min(y1, y2), std::max(x1, x2), std::max(y1, y2));
    if (area < 0) return 0;
    const float sx = (x2f - x1f) / g->WidthF, sy = (y2f - y1f) / g->HeightF;
    const Clip clip{sx, sy, shift};
    const float ox = x1f + shift, oy = y1f + shift;
    return Walk(g, blend, s, area == 0 ? &clip : nullptr, [&](const GRAPH_DRAW_PART& p) {
      GRAPH_QUAD q;
      for (int k = 0; k < 4; ++k)
        q.c[k] = Graphics_TileCorner(p, k, ox + p.Vertex[k][0] * sx, oy + p.Vertex[k][1] * sy);
      return q;
    });
  }

  // The quadrangle with integer corners, its frames' origins shifted: the upper-left half mapped from
  // the top-left corner, the lower-right half from the bottom-right one; they meet on the
  // anti-diagonal.
  static int QuadInt(int x1, int y1, int x2, int y2, int x3, int y3, int x4, int y4, const GRAPH_RECORD* g,
                     const GRAPH_RECORD* blend, const GRAPH_QUAD_START& s, float shift) {
    auto f = [](int64_t v) { return static_cast<float>(v); };
    const float w = g->WidthF, h = g->HeightF;
    const float ax = f(int64_t{x2} - x1) / w, ay = f(int64_t{y2} - y1) / w;
    const float bx = f(int64_t{x3} - x1) / h, by = f(int64_t{y3} - y1) / h;
    const float cx = f(int64_t{x4} - x3) / w, cy = f(int64_t{y4} - y3) / w;
    const float dx = f(int64_t{x4} - x2) / h, dy = f(int64_t{y4} - y2) / h;
    const float o1x = static_cast<float>(x1) + shift, o1y = static_cast<float>(y1) + shift;
    const float o4x = static_cast<float>(x4) + shift, o4y = static_cast<float>(y4) + shift;
    return Walk(g, blend, s, nullptr, [&](const GRAPH_DRAW_PART& p) {
      GRAPH_QUAD q;
      for (int k = 0; k < 4; ++k) {
        const float gx = p.Vertex[k][0], gy = p.Vertex[k][1];
        GRAPH_QUAD_CORNER& c = q.c[k];
        c = GRAPH_QUAD_CORNER{0, 0, p.Vertex[k][2], p.Vertex[k][3], gx, gy};
        if (p.AboveDiagonal[k]) {
          c.x = gx * ax + gy * bx + o1x;
          c.y = gx * ay + gy * by + o1y;
        } else {
          c.x = (gx - w) * cx + (gy - h) * dx + o4x;
          c.y = (gx - w) * cy + (gy - h) * dy + o4y;
        }
      }
      const float cross =
          (q.c[1].x - q.c[0].x) * (q.c[2].y - q.c[0].y) - (q.c[2].x - q.c[0].x) * (q.c[1].y - q.c[0].y);
      q.swap = !(cross > 0.0f);
      return q;
    });
  }

  // A turned graph.
  static int Turned(const GRAPH_RECORD* g, const GRAPH_RECORD* blend, const GRAPH_QUAD_START& s, const GRAPH_TURN& r) {
    const bool blendLayout = B::Layout() == 2;
    const bool oddW = g->Width % 2 != 0, oddH = g->Height % 2 != 0;
    return Walk(g, blend, s, nullptr, [&](const GRAPH_DRAW_PART& p) {
      GRAPH_QUAD q;
      if (r.shortcut && g->PartCount == 1) {
        float x0, y0, x1, y1;
        q.c[0] = Place(r, p, 0, &x0, &y0);
        q.c[1] = Place(r, p, 1, &x1, &y1);
        q.c[3] = Graphics_TileCorner(p, 3, r.px - x0, r.py - y0);
        q.c[2] = Graphics_TileCorner(p, 2, r.px - x1, r.py - y1);
        if (!blendLayout && r.rotated && r.oddSnap) Snap(&q, oddW, oddH, false);
        return q;
      }
      for (int k = 0; k < 4; ++k) q.c[k] = Place(r, p, k, nullptr, nullptr);
      if (!blendLayout && r.rotated) {
        if (r.snap) Snap(&q, true, true, true);
        else if (r.oddSnap) Snap(&q, oddW, oddH, true);
      }
      return q;
    });
  }

  // A graph on a quadrangle with float corners, after the device test: with a blend graph set the
  // corners truncated to the integer-corner body (only it writes blend coordinates),
  // toInt(corners[8]); else start() and each tile onto its place, tile(corners, part) (one tile takes
  // the corners as they are).
  template <class ToInt, class Start, class Tile>
  static int Quadrangle(const float p[4][2], const GRAPH_RECORD* g, ToInt toInt, Start start, Tile tile) {
    if (DrawState.blendGraph > 0) {
      int c[8];
      for (int k = 0; k < 8; ++k) c[k] = Graphics_SaturateFloat(p[k / 2][k % 2]);
      return toInt(c);
    }
    start();
    if (g->PartCount == 1) {
      tile(p, g->Parts[0]);
      return 0;
    }
    for (int i = 0; i < g->PartCount; ++i) {
      const GRAPH_DRAW_PART& part = g->Parts[i];
      float c[4][2];
      for (int k = 0; k < 4; ++k)
        Graphics_PlaceOnQuadrangle(p, g->WidthF, g->HeightF, part.Vertex[k][0], part.Vertex[k][1], &c[k][0], &c[k][1]);
      tile(c, part);
    }
    return 0;
  }

  // A parallelogram tile as one quad, the texture pulled in by 1/16 texel on every side so that the
  // sampler never reaches the next texel; corners 1 and 2 exchanged when both orientation values are
  // 0 or below. false: not a parallelogram (the caller draws a grid).
  static bool ParallelogramTile(const float p[4][2], const GRAPH_DRAW_PART& tile, const GRAPH_QUAD_START& s) {
    const float x1 = p[0][0], y1 = p[0][1], x2 = p[1][0], y2 = p[1][1];
    const float x3 = p[2][0], y3 = p[2][1], x4 = p[3][0], y4 = p[3][1];
    const bool parallelogram = std::fabs((x2 - x1) - (x4 - x3)) < 1.0f && std::fabs((y2 - y1) - (y4 - y3)) < 1.0f &&
                               std::fabs((x3 - x1) - (x4 - x2)) < 1.0f && std::fabs((y3 - y1) - (y4 - y2)) < 1.0f;
    if (!parallelogram) return false;
    const float c1 = (y3 - y1) * (x2 - x1) - (y2 - y1) * (x3 - x1);
    const float c2 = (x3 - x4) * (y2 - y4) - (x2 - x4) * (y3 - y4);
    const float texW = static_cast<float>(tile.Tile->TexWidth), texH = static_cast<float>(tile.Tile->TexHeight);
    const float* tl = tile.Vertex[0];
    const float u0 = tl[2] + 0.0625f / texW, u1 = tile.Vertex[1][2] - 0.0625f / texW;
    const float v0 = tl[3] + 0.0625f / texH, v1 = tile.Vertex[2][3] - 0.0625f / texH;
    GRAPH_QUAD q{{{x1, y1, u0, v0, 0, 0}, {x2, y2, u1, v0, 0, 0}, {x3, y3, u0, v1, 0, 0}, {x4, y4, u1, v1, 0, 0}}};
    q.swap = !(c1 > 0.0f || c2 > 0.0f);
    B::QueuePlain(q, s);
    return true;
  }

  // A quad list of one graph's single tile: each quad's corners (x, y, u, v) as given; with a blend
  // texture the blend graph's first tile bound and each corner's blend coordinates.
  static int QuadList(const DRAW_QUAD_LIST* list, const GRAPH_DRAW_PART& part, const GRAPH_RECORD* blend,
                      const GRAPH_QUAD_START& s) {
    const int layout = B::Layout();
    // A blend batch without a blend graph draws nothing.
    if (layout != 1 && (layout != 2 || !blend || blend->PartCount <= 0)) return 0;
    const GRAPH_DRAW_PART* bp = layout == 2 ? &blend->Parts[0] : nullptr;
    if (bp) {
      B::Bind(part);
      B::BindBlend(*bp);
      if (B::BlendDirty()) B::AfterBind();
    }
    const GRAPH_DRAW_EXTRAS& e = GraphDrawExtras;
    const float px = static_cast<float>(e.blendX), py = static_cast<float>(e.blendY);
    for (int n = 0; n < list->QuadCount; ++n) {
      const float* c = list->Corners + size_t(n) * 16;
      GRAPH_QUAD q;
      for (int k = 0; k < 4; ++k)
        q.c[k] = GRAPH_QUAD_CORNER{c[k * 4], c[k * 4 + 1], c[k * 4 + 2], c[k * 4 + 3], part.Vertex[k][0],
                                   part.Vertex[k][1]};
      if (!bp) {
        B::QueuePlain(q, s);
        continue;
      }
      // Screen mode from the quad's corners, else from the two tiles' corners (the same for every quad).
      float bu[4], bv[4];
      for (int k = 0; k < 4; ++k) {
        const bool screen = e.blendPositionMode == 1;
        bu[k] = (screen ? q.c[k].x - bp->Vertex[0][0] - px : part.Vertex[k][0] - bp->Vertex[k][0] + px) *
                B::InvBlendWidth();
        bv[k] = (screen ? q.c[k].y - bp->Vertex[0][1] - py : part.Vertex[k][1] - bp->Vertex[k][1] + py) *
                B::InvBlendHeight();
      }
      B::QueueBlend(q, bu, bv, s);
    }
    return 0;
  }

 private:
  // A cut at the draw area: the stretch and the shift of the area's sides.
  struct Clip {
    float sx, sy, shift;
  };

  // Tile i of the graph goes with tile i of a blend graph of as many tiles, else with its first.
  static const GRAPH_DRAW_PART* BlendPart(const GRAPH_RECORD* g, const GRAPH_RECORD* blend, int i) {
    if (!blend || blend->PartCount <= 0) return nullptr;
    return &blend->Parts[blend->PartCount == g->PartCount ? i : 0];
  }

  // The blend texture's coordinates of the corners: following the graph (an offset inside it), or
  // fixed on the screen (mode 1, from the positions before any clipping).
  static void BlendCoords(const GRAPH_QUAD& q, const GRAPH_DRAW_PART& blendPart, float* bu, float* bv) {
    const GRAPH_DRAW_EXTRAS& e = GraphDrawExtras;
    const float bx0 = blendPart.Vertex[0][0], by0 = blendPart.Vertex[0][1];
    const float px = static_cast<float>(e.blendX), py = static_cast<float>(e.blendY);
    for (int k = 0; k < 4; ++k) {
      const GRAPH_QUAD_CORNER& c = q.c[k];
      if (e.blendPositionMode == 1) {
        bu[k] = (c.x - bx0 - px) * B::InvBlendWidth();
        bv[k] = (c.y - by0 - py) * B::InvBlendHeight();
      } else {
        bu[k] = (c.gx - bx0 + px) * B::InvBlendWidth();
        bv[k] = (c.gy - by0 + py) * B::InvBlendHeight();
      }
    }
  }

  // The corners clamped one by one, the texture moving by 1 / (texture size x stretch) per pixel cut
  // and the blend texture by its reciprocal size.
  static void ClipQuad(GRAPH_QUAD* q, float* bu, float* bv, const GRAPH_DRAW_PART& part, const Clip& clip) {
    const float* f = DrawState.drawAreaF;
    const float a[4] = {f[0] + clip.shift, f[1] + clip.shift, f[2] + clip.shift, f[3] + clip.shift};
    const float su = 1.0f / (static_cast<float>(part.Tile->TexWidth) * clip.sx);
    const float sv = 1.0f / (static_cast<float>(part.Tile->TexHeight) * clip.sy);
    const float ibw = B::InvBlendWidth(), ibh = B::InvBlendHeight();
    auto cut = [](float* p, float* t, float* b, float lo, float hi, float step, float blendStep) {
      const float d = *p < lo ? lo - *p : *p > hi ? hi - *p : 0.0f;
      if (d == 0.0f) return;
      *t += d * step;
      if (b) *b += d * blendStep;
      *p = d > 0.0f ? lo : hi;
    };
    for (int k = 0; k < 4; ++k) {
      GRAPH_QUAD_CORNER& c = q->c[k];
      cut(&c.x, &c.u, bu ? &bu[k] : nullptr, a[0], a[2], su, ibw);
      cut(&c.y, &c.v, bv ? &bv[k] : nullptr, a[1], a[3], sv, ibh);
    }
  }

  // Every tile of the graph as one quad, the layout following the batch: plain, or with the blend
  // texture's coordinates. make(part) gives a tile's quad; a clip cuts it at the draw area.
  template <class MakeQuad>
  static int Walk(const GRAPH_RECORD* g, const GRAPH_RECORD* blend, const GRAPH_QUAD_START& s, const Clip* clip,
                  MakeQuad make) {
    const int layout = B::Layout();
    if (layout == 1) {
      for (int i = 0; i < g->PartCount; ++i) {
        const GRAPH_DRAW_PART& part = g->Parts[i];
        if (i > 0) {
          B::Bind(part);
          B::AfterBind();
        }
        GRAPH_QUAD q = make(part);
        if (clip) ClipQuad(&q, nullptr, nullptr, part, *clip);
        B::QueuePlain(q, s);
      }
      return 0;
    }
    // A blend batch without a blend graph draws nothing.
    if (layout != 2 || !blend) return 0;
    for (int i = 0; i < g->PartCount; ++i) {
      const GRAPH_DRAW_PART& part = g->Parts[i];
      const GRAPH_DRAW_PART* blendPart = BlendPart(g, blend, i);
      if (!blendPart) return 0;
      B::Bind(part);
      B::BindBlend(*blendPart);
      if (B::BlendDirty()) B::AfterBind();
      GRAPH_QUAD q = make(part);
      float bu[4], bv[4];
      BlendCoords(q, *blendPart, bu, bv);
      if (clip) ClipQuad(&q, bu, bv, part, *clip);
      B::QueueBlend(q, bu, bv, s);
    }
    return 0;
  }

  // Where corner k of a tile lands.
  static GRAPH_QUAD_CORNER Place(const GRAPH_TURN& r, const GRAPH_DRAW_PART& p, int k, float* offX, float* offY) {
    const float dx = (p.Vertex[k][0] - r.cx) * r.sx, dy = (p.Vertex[k][1] - r.cy) * r.sy;
    const float ox = r.rotated ? dx * r.cosine - dy * r.sine : dx;
    const float oy = r.rotated ? dx * r.sine + dy * r.cosine : dy;
    if (offX) *offX = ox, *offY = oy;
    return Graphics_TileCorner(p, k, ox + r.px, oy + r.py);
  }

  static bool Near(float a, float b) { return std::fabs(a - b) < 0.01f; }
  static bool OnWhole(float v) {
    const float f = std::fabs(v - std::trunc(v));
    return f < 0.001f || f > 0.999f;
  }

  // Corners within 0.01 of each other on an axis are moved half a pixel, so that a nearly upright
  // edge falls on one column (with `whole`, only when it lies on a whole coordinate).
  static void Snap(GRAPH_QUAD* q, bool snapX, bool snapY, bool whole) {
    GRAPH_QUAD_CORNER* c = q->c;
    if (snapX && (Near(c[0].x, c[2].x) || Near(c[0].x, c[1].x)) && (!whole || OnWhole(c[0].x)))
      for (int k = 0; k < 4; ++k) c[k].x -= 0.5f;
    if (snapY && (Near(c[0].y, c[2].y) || Near(c[0].y, c[1].y)) && (!whole || OnWhole(c[0].y)))
      for (int k = 0; k < 4; ++k) c[k].y -= 0.5f;
  }
};

}  // namespace VuZor
