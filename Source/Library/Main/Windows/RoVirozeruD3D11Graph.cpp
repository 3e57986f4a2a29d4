// Direct3D 11 graph draws: a graph at a position, stretched, mapped onto a free quadrangle and
// rotated about its centre. Each draw tile of the graph becomes one quad of the 2D batch with its
// own texture (and the paired tile of a blend graph); a quadrangle tile that is no parallelogram is
// an 8 x 8 grid drawn at once.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "RoVirozeru.h"
#include "RoVirozeruD3D11Bodies.h"
#include "RoVirozeruD3D11Resource.h"
#include "RoVirozeruDraw.h"
#include "RoVirozeruMatrix.h"
#include "RoVirozeruState.h"
#include "VzBase.h"
#include "VzStandIns_Modules.h"
#include "Windows/VzGraphicsHw.h"

namespace VuZor {

D3D11_DRAW_EXTRAS D3D11DrawExtras;
VTX2D_TEX D3D11GridVertices[64];

namespace {

constexpr int kTriangleList = D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST;
constexpr int kGridListLength = 1000;
constexpr int kOrder[2][6] = {{0, 1, 2, 3, 2, 1}, {0, 2, 1, 3, 1, 2}};

// One corner of a quad: where it lands, its texture coordinates and its position inside the graph.
struct Corner {
  float x, y, u, v, gx, gy;
};
struct Quad {
  Corner c[4];
  bool swap = false;  // corners 1 and 2 exchanged in the triangle list
};

// What the common start reads once for the whole draw.
struct Start {
  uint32_t color;
  float z;
};

D3D11_DRAW_SETTINGS& DS() { return D3D11DrawSettings; }

DRAW_FLAGS GraphFlags(const GRAPH_RECORD* g, int transparent, bool exact) {
  DRAW_FLAGS f = static_cast<DRAW_FLAGS>(transparent) | DRAW_FLAG_TEXTURED;
  if (exact) f |= DRAW_FLAG_PIXEL_EXACT;
  if (g->Orig->Desc.Alpha) f |= DRAW_FLAG_TEX_ALPHA;
  if (g->Orig->Desc.ColorKeyTexture) f |= DRAW_FLAG_TEX_KEY;
  return f;
}

const D3D11_ORIG_TEXTURE* PartTexture(const GRAPH_DRAW_PART& p) { return Graphics_D3D11_TileTexture(p.Tile); }

void BindPart(const GRAPH_DRAW_PART& p) {
  const D3D11_ORIG_TEXTURE* t = PartTexture(p);
  Graphics_D3D11_StateSetTexture(t ? t->texture : nullptr, t ? t->view : nullptr);
}

Start CommonStart(const GRAPH_RECORD* g, DRAW_FLAGS flags) {
  if (g->PartCount > 0) {
    const D3D11_ORIG_TEXTURE* t = PartTexture(g->Parts[0]);
    if ((t ? t->texture : nullptr) != DS().texture) BindPart(g->Parts[0]);
  }
  Graphics_D3D11_PrepareDrawIfNeeded(flags);
  return Start{D3D11Batch.drawColor, DrawState.drawZ};
}

// Tile i of the graph goes with tile i of a blend graph of as many tiles, else with its first.
const GRAPH_DRAW_PART* BlendPart(const GRAPH_RECORD* g, const GRAPH_RECORD* blend, int i) {
  if (!blend || blend->PartCount <= 0) return nullptr;
  return &blend->Parts[blend->PartCount == g->PartCount ? i : 0];
}

void QueuePlain(const Quad& q, const Start& s) {
  if (Graphics_D3D11_BatchVertexType() != VTX2D_TEX_TYPE) return;
  uint8_t* p = Graphics_D3D11_BatchReserve(6, kTriangleList);
  if (!p) return;
  for (int i = 0; i < 6; ++i) {
    const Corner& c = q.c[kOrder[q.swap][i]];
    const VTX2D_TEX v{c.x, c.y, s.z, 1.0f, s.color, c.u, c.v};
    std::memcpy(p + i * sizeof v, &v, sizeof v);
  }
}

void QueueBlend(const Quad& q, const float* bu, const float* bv, const Start& s) {
  if (Graphics_D3D11_BatchVertexType() != VTX2D_TEX2_TYPE) return;
  uint8_t* p = Graphics_D3D11_BatchReserve(6, kTriangleList);
  if (!p) return;
  for (int i = 0; i < 6; ++i) {
    const int k = kOrder[q.swap][i];
    const Corner& c = q.c[k];
    const VTX2D_TEX2 v{c.x, c.y, s.z, 1.0f, s.color, 0xFFFFFFFFu, bu[k], bv[k], c.u, c.v};
    std::memcpy(p + i * sizeof v, &v, sizeof v);
  }
}

// The blend texture's coordinates of the corners: following the graph (an offset inside it), or
// fixed on the screen (mode 1, from the positions before any clipping).
void BlendCoords(const Quad& q, const GRAPH_DRAW_PART& blendPart, float* bu, float* bv) {
  const D3D11_DRAW_EXTRAS& e = D3D11DrawExtras;
  const float bx0 = blendPart.Vertex[0][0], by0 = blendPart.Vertex[0][1];
  const float px = static_cast<float>(e.blendX), py = static_cast<float>(e.blendY);
  for (int k = 0; k < 4; ++k) {
    const Corner& c = q.c[k];
    if (e.blendPositionMode == 1) {
      bu[k] = (c.x - bx0 - px) * DS().blendInvWidth;
      bv[k] = (c.y - by0 - py) * DS().blendInvHeight;
    } else {
      bu[k] = (c.gx - bx0 + px) * DS().blendInvWidth;
      bv[k] = (c.gy - by0 + py) * DS().blendInvHeight;
    }
  }
}

// The stretch of a quad cut at the draw area: its corners clamped one by one, the texture moving
// by 1 / (texture size x stretch) per pixel cut and the blend texture by its reciprocal size.
struct Clip {
  float sx, sy;
};

void ClipQuad(Quad* q, float* bu, float* bv, const GRAPH_DRAW_PART& part, const Clip& clip) {
  const float* a = DrawState.drawAreaF;
  const float su = 1.0f / (static_cast<float>(part.Tile->TexWidth) * clip.sx);
  const float sv = 1.0f / (static_cast<float>(part.Tile->TexHeight) * clip.sy);
  const float ibw = DS().blendInvWidth, ibh = DS().blendInvHeight;
  // One coordinate clamped to [lo, hi], its texture coordinate t and blend coordinate b moved along.
  auto cut = [](float* p, float* t, float* b, float lo, float hi, float step, float blendStep) {
    const float d = *p < lo ? lo - *p : *p > hi ? hi - *p : 0.0f;
    if (d == 0.0f) return;
    *t += d * step;
    if (b) *b += d * blendStep;
    *p = d > 0.0f ? lo : hi;
  };
  for (int k = 0; k < 4; ++k) {
    Corner& c = q->c[k];
    cut(&c.x, &c.u, bu ? &bu[k] : nullptr, a[0], a[2], su, ibw);
    cut(&c.y, &c.v, bv ? &bv[k] : nullptr, a[1], a[3], sv, ibh);
  }
}

// Every tile of the graph as one quad, the layout following the batch's vertex type: plain, or with
// the blend texture's coordinates. make(part) gives a tile's quad; a clip cuts it at the draw area.
template <class MakeQuad>
int WalkTiles(const GRAPH_RECORD* g, const GRAPH_RECORD* blend, const Start& s, const Clip* clip, MakeQuad make) {
  const int type = Graphics_D3D11_BatchVertexType();
  if (type == VTX2D_TEX_TYPE) {
    for (int i = 0; i < g->PartCount; ++i) {
      const GRAPH_DRAW_PART& part = g->Parts[i];
      if (i > 0) {
        BindPart(part);
        Graphics_D3D11_ApplyBlendState();
      }
      Quad q = make(part);
      if (clip) ClipQuad(&q, nullptr, nullptr, part, *clip);
      QueuePlain(q, s);
    }
    return 0;
  }
  // A blend batch without a blend graph draws nothing.
  if (type != VTX2D_TEX2_TYPE || !blend) return 0;
  for (int i = 0; i < g->PartCount; ++i) {
    const GRAPH_DRAW_PART& part = g->Parts[i];
    const GRAPH_DRAW_PART* blendPart = BlendPart(g, blend, i);
    if (!blendPart) return 0;
    BindPart(part);
    const D3D11_ORIG_TEXTURE* t = PartTexture(*blendPart);
    Graphics_D3D11_SetBlendGraph(t ? t->texture : nullptr, t ? t->view : nullptr, blendPart->Tile->TexWidth,
                                 blendPart->Tile->TexHeight);
    if (DS().pipelineDirty2) Graphics_D3D11_ApplyBlendState();
    Quad q = make(part);
    float bu[4], bv[4];
    BlendCoords(q, *blendPart, bu, bv);
    if (clip) ClipQuad(&q, bu, bv, part, *clip);
    QueueBlend(q, bu, bv, s);
  }
  return 0;
}

// 1: draw unclipped, 0: clip at the draw area, -1: wholly outside.
int AreaTest(int64_t x1, int64_t y1, int64_t x2, int64_t y2) {
  if (D3D11DrawExtras.transform2D) return 1;
  const int* a = DrawState.drawArea;
  if (a[0] <= x1 && a[1] <= y1 && x2 <= a[2] && y2 <= a[3]) return 1;
  if (x1 >= a[2] || x2 <= a[0] || y1 >= a[3] || y2 <= a[1]) return -1;
  return 0;
}

// A tile's corner: placed by the caller, its texture coordinates those of the tile's rectangle.
Corner TileCorner(const GRAPH_DRAW_PART& p, int k, float x, float y) {
  return Corner{x, y, p.Vertex[k & 1][2], p.Vertex[k & 2][3], p.Vertex[k][0], p.Vertex[k][1]};
}

}  // namespace

// ---- At a position and stretched ----------------------------------------------------------------

int Graphics_D3D11_DrawImageAt(int x, int y, float xf, float yf, GRAPH_RECORD* g, GRAPH_RECORD* blend, int transparent,
                               int intCoords) {
  if (!Graphics_D3D11_HasDevice()) return -1;
  const Start s = CommonStart(g, GraphFlags(g, transparent, intCoords != 0));
  const int area = AreaTest(x, y, int64_t{x} + g->Width, int64_t{y} + g->Height);
  if (area < 0) return 0;
  const Clip clip{1.0f, 1.0f};
  return WalkTiles(g, blend, s, area == 0 ? &clip : nullptr, [&](const GRAPH_DRAW_PART& p) {
    const float l = p.Vertex[0][0] + xf, r = p.Vertex[1][0] + xf, t = p.Vertex[0][1] + yf, b = p.Vertex[2][1] + yf;
    return Quad{{TileCorner(p, 0, l, t), TileCorner(p, 1, r, t), TileCorner(p, 2, l, b), TileCorner(p, 3, r, b)}};
  });
}

int Graphics_D3D11_DrawStretchGraph(int x1, int y1, int x2, int y2, float x1f, float y1f, float x2f, float y2f,
                                    GRAPH_RECORD* g, GRAPH_RECORD* blend, int transparent, int intCoords) {
  if (!Graphics_D3D11_HasDevice()) return -1;
  if (x1 == x2 || y1 == y2) return -1;
  const Start s = CommonStart(g, GraphFlags(g, transparent, intCoords && DrawState.samplingMode != 1));
  const int area = AreaTest(std::min(x1, x2), std::min(y1, y2), std::max(x1, x2), std::max(y1, y2));
  if (area < 0) return 0;
  const float sx = (x2f - x1f) / g->WidthF, sy = (y2f - y1f) / g->HeightF;
  const Clip clip{sx, sy};
  return WalkTiles(g, blend, s, area == 0 ? &clip : nullptr, [&](const GRAPH_DRAW_PART& p) {
    Quad q;
    for (int k = 0; k < 4; ++k) q.c[k] = TileCorner(p, k, x1f + p.Vertex[k][0] * sx, y1f + p.Vertex[k][1] * sy);
    return q;
  });
}

// ---- Free quadrangles -------------------------------------------------------------------------

int Graphics_D3D11_DrawQuadGraph(float x1, float y1, float x2, float y2, float x3, float y3, float x4, float y4,
                                 GRAPH_RECORD* g, GRAPH_RECORD* blend, int transparent, int flag) {
  if (!Graphics_D3D11_HasDevice()) return -1;
  // Only the integer-corner body writes blend coordinates.
  if (DrawState.blendGraph > 0) {
    auto t = [](float v) { return Graphics_SaturateFloat(v); };
    return Graphics_D3D11_DrawQuadGraphInt(t(x1), t(y1), t(x2), t(y2), t(x3), t(y3), t(x4), t(y4), g, blend,
                                           transparent, flag);
  }
  CommonStart(g, GraphFlags(g, transparent, false));
  if (g->PartCount == 1) {
    Graphics_D3D11_DrawQuadTile(x1, y1, x2, y2, x3, y3, x4, y4, &g->Parts[0]);
    return 0;
  }
  // Each tile placed by bilinear interpolation over the quadrangle.
  const double w = g->WidthF, h = g->HeightF;
  for (int i = 0; i < g->PartCount; ++i) {
    const GRAPH_DRAW_PART& p = g->Parts[i];
    float c[4][2];
    for (int k = 0; k < 4; ++k) {
      const double t = p.Vertex[k][1] / h, s = p.Vertex[k][0] / w;
      const double lx = x1 + t * (double(x3) - x1), ly = y1 + t * (double(y3) - y1);
      const double rx = x2 + t * (double(x4) - x2), ry = y2 + t * (double(y4) - y2);
      c[k][0] = static_cast<float>(lx + s * (rx - lx));
      c[k][1] = static_cast<float>(ly + s * (ry - ly));
    }
    Graphics_D3D11_DrawQuadTile(c[0][0], c[0][1], c[1][0], c[1][1], c[2][0], c[2][1], c[3][0], c[3][1], &p);
  }
  return 0;
}

void Graphics_D3D11_DrawQuadTile(float x1, float y1, float x2, float y2, float x3, float y3, float x4, float y4,
                                 const GRAPH_DRAW_PART* tile) {
  BindPart(*tile);
  if (DS().pipelineDirty2) Graphics_D3D11_ApplyBlendState();
  const float c1 = (y3 - y1) * (x2 - x1) - (y2 - y1) * (x3 - x1);
  const float c2 = (x3 - x4) * (y2 - y4) - (x2 - x4) * (y3 - y4);
  const bool parallelogram = std::fabs((x2 - x1) - (x4 - x3)) < 1.0f && std::fabs((y2 - y1) - (y4 - y3)) < 1.0f &&
                             std::fabs((x3 - x1) - (x4 - x2)) < 1.0f && std::fabs((y3 - y1) - (y4 - y2)) < 1.0f;
  const Start s{D3D11Batch.drawColor, DrawState.drawZ};
  const float texW = static_cast<float>(tile->Tile->TexWidth), texH = static_cast<float>(tile->Tile->TexHeight);
  const float* tl = tile->Vertex[0];
  if (parallelogram) {
    // The texture pulled in by 1/16 texel on every side: the sampler never reaches the next texel.
    const float u0 = tl[2] + 0.0625f / texW, u1 = tile->Vertex[1][2] - 0.0625f / texW;
    const float v0 = tl[3] + 0.0625f / texH, v1 = tile->Vertex[2][3] - 0.0625f / texH;
    Quad q{{{x1, y1, u0, v0, 0, 0}, {x2, y2, u1, v0, 0, 0}, {x3, y3, u0, v1, 0, 0}, {x4, y4, u1, v1, 0, 0}}};
    q.swap = !(c1 > 0.0f || c2 > 0.0f);
    QueuePlain(q, s);
    return;
  }
  // The grid's texture range, pulled in by a thousandth of a graph pixel at each end that is not an
  // edge of the texture.
  const float* br = tile->Vertex[3];
  const float du = (br[2] - tl[2]) / (br[0] - tl[0]), dv = (br[3] - tl[3]) / (br[1] - tl[1]);
  const float uA = tl[2] + (tl[2] >= 0.000001f ? 0.001f * du : 0.0f);
  const float uB = br[2] + (br[2] <= 0.99999f ? -0.001f * du : 0.0f);
  const float vA = tl[3] + (tl[3] >= 0.000001f ? 0.001f * dv : 0.0f);
  const float vB = br[3] + (br[3] <= 0.99999f ? -0.001f * dv : 0.0f);
  const float lsx = (x3 - x1) / 7.0f, lsy = (y3 - y1) / 7.0f, rsx = (x4 - x2) / 7.0f, rsy = (y4 - y2) / 7.0f;
  const float us = (uB - uA) / 7.0f, vs = (vB - vA) / 7.0f;
  float lx = x1, ly = y1, rx = x2, ry = y2, v = vA;
  VTX2D_TEX* out = D3D11GridVertices;
  for (int r = 0; r < 8; ++r) {
    const float cx = (rx - lx) / 7.0f, cy = (ry - ly) / 7.0f;
    float x = lx, y = ly, u = uA;
    for (int c = 0; c < 8; ++c) {
      *out++ = VTX2D_TEX{x, y, s.z, 1.0f, s.color, u, v};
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
  Graphics_D3D11_DrawVertexGrid(D3D11GridVertices, 8, 8);
}

int Graphics_D3D11_DrawVertexGrid(const VTX2D_TEX* vertices, int columns, int rows) {
  if (!Graphics_D3D11_HasDevice()) return 0;
  if (columns < 2 || rows < 2) return -1;
  // A band must fit one list and every vertex a 16-bit index.
  if (2 * (columns + 1) > kGridListLength || int64_t{columns} * rows > 65536) return -1;
  GraphicsHw_FlushVertexBatch(0);
  if (Model_IsDrawPending()) Model_FlushPendingDraw();
  // One triangle strip over all rows; the bands are joined by repeated indices (degenerate
  // triangles), and a list that would pass its length is drawn and started anew.
  uint16_t list[kGridListLength];
  int length = 0, n = 0;
  auto draw = [&] {
    Graphics_D3D11_DrawUserIndexedVertices(VTX2D_TEX_TYPE, D3D11_PRIMITIVE_TOPOLOGY_TRIANGLESTRIP, vertices,
                                           columns * rows, list, length, DXGI_FORMAT_R16_UINT, 1);
    length = 0;
  };
  for (int b = 0; b + 1 < rows; ++b) {
    if (length + 2 * (columns + 1) > kGridListLength) draw();
    else if (length > 0) list[length++] = static_cast<uint16_t>(n + columns);
    for (int c = 0; c < columns; ++c, ++n) {
      list[length++] = static_cast<uint16_t>(n + columns);
      list[length++] = static_cast<uint16_t>(n);
    }
    if (b + 2 < rows) {
      list[length] = list[length - 1];
      ++length;
    }
  }
  if (length > 0) draw();
  return 0;
}

int Graphics_D3D11_DrawQuadGraphInt(int x1, int y1, int x2, int y2, int x3, int y3, int x4, int y4,
                                    GRAPH_RECORD* g, GRAPH_RECORD* blend, int transparent, int) {
  if (x1 == x3 && x2 == x4 && y1 == y2 && y3 == y4)
    return Graphics_D3D11_DrawStretchGraph(x1, y1, x4, y4, static_cast<float>(x1), static_cast<float>(y1),
                                           static_cast<float>(x4), static_cast<float>(y4), g, blend, transparent, 1);
  if (!Graphics_D3D11_HasDevice()) return -1;
  const Start s = CommonStart(g, GraphFlags(g, transparent, true));
  auto f = [](int64_t v) { return static_cast<float>(v); };
  const float w = g->WidthF, h = g->HeightF;
  // Two affine frames: the upper-left half from the top-left corner, the lower-right half from the
  // bottom-right one; they meet on the anti-diagonal.
  const float ax = f(int64_t{x2} - x1) / w, ay = f(int64_t{y2} - y1) / w;
  const float bx = f(int64_t{x3} - x1) / h, by = f(int64_t{y3} - y1) / h;
  const float cx = f(int64_t{x4} - x3) / w, cy = f(int64_t{y4} - y3) / w;
  const float dx = f(int64_t{x4} - x2) / h, dy = f(int64_t{y4} - y2) / h;
  return WalkTiles(g, blend, s, nullptr, [&](const GRAPH_DRAW_PART& p) {
    Quad q;
    for (int k = 0; k < 4; ++k) {
      const float gx = p.Vertex[k][0], gy = p.Vertex[k][1];
      Corner& c = q.c[k];
      c = Corner{0, 0, p.Vertex[k][2], p.Vertex[k][3], gx, gy};
      if (p.AboveDiagonal[k]) {
        c.x = gx * ax + gy * bx + static_cast<float>(x1);
        c.y = gx * ay + gy * by + static_cast<float>(y1);
      } else {
        c.x = (gx - w) * cx + (gy - h) * dx + static_cast<float>(x4);
        c.y = (gx - w) * cy + (gy - h) * dy + static_cast<float>(y4);
      }
    }
    const float cross = (q.c[1].x - q.c[0].x) * (q.c[2].y - q.c[0].y) - (q.c[2].x - q.c[0].x) * (q.c[1].y - q.c[0].y);
    q.swap = !(cross > 0.0f);
    return q;
  });
}

// ---- Rotated ------------------------------------------------------------------------------------

namespace {

// How a rotated draw places the graph: its centre C lands on P, scaled, mirrored and turned.
struct Placement {
  float px, py, cx, cy;
  float sx, sy;
  float sine = 0.0f, cosine = 1.0f;
  bool rotated = false;
  bool shortcut = false;  // one tile: two corners turned, the other two reflected through P
  bool snap = false;
  bool oddSnap = false;
};

// Where corner k of a tile lands.
Corner Place(const Placement& r, const GRAPH_DRAW_PART& p, int k, float* offX, float* offY) {
  const float dx = (p.Vertex[k][0] - r.cx) * r.sx, dy = (p.Vertex[k][1] - r.cy) * r.sy;
  const float ox = r.rotated ? dx * r.cosine - dy * r.sine : dx;
  const float oy = r.rotated ? dx * r.sine + dy * r.cosine : dy;
  if (offX) *offX = ox, *offY = oy;
  return TileCorner(p, k, ox + r.px, oy + r.py);
}

bool Near(float a, float b) { return std::fabs(a - b) < 0.01f; }
bool OnWhole(float v) {
  const float f = std::fabs(v - std::trunc(v));
  return f < 0.001f || f > 0.999f;
}

// Corners within 0.01 of each other on an axis are moved half a pixel, so that a nearly upright
// edge falls on one column (with `whole`, only when it lies on a whole coordinate).
void Snap(Quad* q, bool snapX, bool snapY, bool whole) {
  Corner* c = q->c;
  if (snapX && (Near(c[0].x, c[2].x) || Near(c[0].x, c[1].x)) && (!whole || OnWhole(c[0].x)))
    for (int k = 0; k < 4; ++k) c[k].x -= 0.5f;
  if (snapY && (Near(c[0].y, c[2].y) || Near(c[0].y, c[1].y)) && (!whole || OnWhole(c[0].y)))
    for (int k = 0; k < 4; ++k) c[k].y -= 0.5f;
}

int DrawPlaced(const GRAPH_RECORD* g, const GRAPH_RECORD* blend, const Start& s, const Placement& r) {
  const bool blendLayout = Graphics_D3D11_BatchVertexType() == VTX2D_TEX2_TYPE;
  const bool oddW = g->Width % 2 != 0, oddH = g->Height % 2 != 0;
  return WalkTiles(g, blend, s, nullptr, [&](const GRAPH_DRAW_PART& p) {
    Quad q;
    if (r.shortcut && g->PartCount == 1) {
      float x0, y0, x1, y1;
      q.c[0] = Place(r, p, 0, &x0, &y0);
      q.c[1] = Place(r, p, 1, &x1, &y1);
      q.c[3] = TileCorner(p, 3, r.px - x0, r.py - y0);
      q.c[2] = TileCorner(p, 2, r.px - x1, r.py - y1);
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

// Within 4 degrees of a right angle, or past the first turn's ends.
bool NearRightAngle(double a) {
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

}  // namespace

int Graphics_D3D11_DrawRotatedGraph(int x, int y, float xf, float yf, double scale, double angle, GRAPH_RECORD* g,
                                    GRAPH_RECORD* blend, int transparent, int turnX, int turnY, int intCoords) {
  if (!Graphics_D3D11_HasDevice()) return -1;
  if (scale == 0.0) return -1;
  const Start s = CommonStart(g, GraphFlags(g, transparent, false));
  Placement r;
  if (angle != 0.0) {
    Base_SinCosF(static_cast<float>(angle), &r.sine, &r.cosine);
    r.rotated = true;
  }
  const int w = g->Width, h = g->Height;
  const float halfW = static_cast<float>(w) * 0.5f, halfH = static_cast<float>(h) * 0.5f;
  const float fx = static_cast<float>(x), fy = static_cast<float>(y);
  const bool oddW = w % 2 != 0, oddH = h % 2 != 0;
  // With these rows an unscaled graph at an integer position has its corners on whole coordinates,
  // the pixel edges.
  if (intCoords == 0 && DrawState.samplingMode != 0) {
    r.px = xf, r.py = yf, r.cx = g->WidthF * 0.5f, r.cy = g->HeightF * 0.5f;
    r.shortcut = true;
  } else if (std::fabs(xf - fx) >= 0.00001f || std::fabs(yf - fy) >= 0.00001f) {
    r.px = fx + 0.5f, r.py = fy + 0.5f, r.cx = halfW, r.cy = halfH;
    r.snap = true;
  } else if (scale == 1.0 && !oddW && !oddH) {
    r.px = fx, r.py = fy, r.cx = halfW, r.cy = halfH;
  } else if (scale == 1.0 && oddW && oddH) {
    r.px = fx - 0.5f, r.py = fy - 0.5f, r.cx = halfW, r.cy = halfH;
    r.shortcut = true;
  } else if (scale == 1.0) {
    r.px = fx, r.py = fy;
    r.cx = halfW - 0.5f * static_cast<float>(w % 2);
    r.cy = halfH - 0.5f * static_cast<float>(h % 2);
  } else {
    r.px = fx, r.py = fy, r.cx = halfW, r.cy = halfH;
    r.shortcut = true;
  }
  r.oddSnap = intCoords == 1 && !r.snap && angle != 0.0 && (oddW || oddH) && NearRightAngle(angle);
  r.sx = static_cast<float>(scale) * (turnX == 1 ? -1.0f : 1.0f);
  r.sy = static_cast<float>(scale) * (turnY == 1 ? -1.0f : 1.0f);
  return DrawPlaced(g, blend, s, r);
}

int Graphics_D3D11_DrawRotatedGraphFast(int, int, float xf, float yf, float scale, float angle, GRAPH_RECORD* g,
                                        GRAPH_RECORD* blend, int transparent, int turnX, int turnY, int) {
  if (!Graphics_D3D11_HasDevice()) return -1;
  if (scale == 0.0f) return -1;
  const Start s = CommonStart(g, GraphFlags(g, transparent, false));
  Placement r;
  if (angle != 0.0f) {
    Graphics_TableSinCos(angle, &r.sine, &r.cosine);
    r.rotated = true;
  }
  r.px = xf, r.py = yf, r.cx = g->WidthF * 0.5f, r.cy = g->HeightF * 0.5f;
  r.shortcut = true;
  r.sx = scale * (turnX == 1 ? -1.0f : 1.0f);
  r.sy = scale * (turnY == 1 ? -1.0f : 1.0f);
  return DrawPlaced(g, blend, s, r);
}

}  // namespace VuZor
