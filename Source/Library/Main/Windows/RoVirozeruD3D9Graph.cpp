// Direct3D 9 graph draws: a graph at a position, stretched, on a free quadrangle and turned, queued
// into the system-memory batch half a pixel up and left of the Direct3D 11 places (pixel edges lie
// on half-integers here), flat-shaded with the colour in the first vertex of each triangle.
#include <cstdint>
#include <cstring>

#include "RoVirozeru.h"
#include "RoVirozeruD3D9Bodies.h"
#include "RoVirozeruDraw.h"
#include "RoVirozeruState.h"
#include "Windows/RoVirozeruGraphBodies.h"
#include "Windows/VzGraphicsHw.h"
#include "ZaDezoz.h"

namespace VuZor {

VTX2D_TEX D3D9GridVertices[64];

namespace {

bool HasDevice() { return D3D9Platform.Device != nullptr; }
D3D9_DRAW_SETTINGS& DS() { return D3D9DrawSettings; }

// Writes the shared head of a vertex (position and depth; rhw stays as pre-filled) and the colour
// where it is asked for.
template <class V>
void Head(V* v, const GRAPH_QUAD_CORNER& c, const GRAPH_QUAD_START& s, int i) {
  v->x = c.x;
  v->y = c.y;
  v->z = s.z;
  // Flat shading takes a triangle's colour from its first vertex: 0 and 3.
  if (s.colorAll || i == 0 || i == 3) v->color = s.color;
}

// The device side of the shared graph bodies.
struct D3D9Side {
  static int Layout() {
    const int column = D3D9Batch.column;
    return column == 1 ? 1 : column == 2 ? 2 : 0;
  }
  static void Bind(const GRAPH_DRAW_PART& p) { Graphics_D3D9_SetDrawTexture(Graphics_D3D9_PartTexture(p)); }
  static void AfterBind() { Graphics_D3D9_StateApplyDrawStages(nullptr, 0, 1, 1); }
  static void BindBlend(const GRAPH_DRAW_PART& p) {
    Graphics_D3D9_SetBlendTexture(Graphics_D3D9_PartTexture(p), p.Tile->TexWidth, p.Tile->TexHeight);
  }
  static bool BlendDirty() { return DS().texturesChanged != 0; }
  static float InvBlendWidth() { return DS().blendInvWidth; }
  static float InvBlendHeight() { return DS().blendInvHeight; }
  static void QueuePlain(const GRAPH_QUAD& q, const GRAPH_QUAD_START& s) {
    if (D3D9Batch.column != 1) return;
    auto* v = reinterpret_cast<VTX2D_TEX*>(Graphics_D3D9_BatchAppend(6, D3DPT_TRIANGLELIST));
    if (!v) return;
    for (int i = 0; i < 6; ++i) {
      const GRAPH_QUAD_CORNER& c = q.c[GRAPH_QUAD_ORDER[q.swap][i]];
      Head(&v[i], c, s, i);
      v[i].u = c.u;
      v[i].v = c.v;
    }
  }
  static void QueueBlend(const GRAPH_QUAD& q, const float* bu, const float* bv, const GRAPH_QUAD_START& s) {
    if (D3D9Batch.column != 2) return;
    auto* v = reinterpret_cast<VTX2D_TEX2*>(Graphics_D3D9_BatchAppend(6, D3DPT_TRIANGLELIST));
    if (!v) return;
    for (int i = 0; i < 6; ++i) {
      const int k = GRAPH_QUAD_ORDER[q.swap][i];
      const GRAPH_QUAD_CORNER& c = q.c[k];
      Head(&v[i], c, s, i);
      if (s.rhw) v[i].rhw = 1.0f;
      v[i].u = bu[k];
      v[i].v = bv[k];
      v[i].u2 = c.u;
      v[i].v2 = c.v;
    }
  }
};
using Bodies = GraphBodies<D3D9Side>;

constexpr float kShift = -0.5f;
// With these rows an unscaled graph at an integer position has its corners on half-integers, the
// pixel edges here; the mixed row pulls back the even side's centre.
constexpr GRAPH_TURN_TABLE kTurnTable = {{-0.5f, 0.0f, -0.5f, 0.0f, 0.0f, -0.5f}, true};

// The scene opened (the first draw of a scene prepares again), the first tile's texture bound and the
// draw prepared.
GRAPH_QUAD_START CommonStart(const GRAPH_RECORD* g, DRAW_FLAGS flags, bool colorAll = false) {
  Graphics_D3D9_BeginSceneIfNeeded();
  if (g->PartCount > 0) {
    IDirect3DBaseTexture9* t = Graphics_D3D9_PartTexture(g->Parts[0]);
    if (t != DS().mainTexture) Graphics_D3D9_SetDrawTexture(t);
  }
  Graphics_D3D9_PrepareDrawIfNeeded(flags);
  GRAPH_QUAD_START s{D3D9Batch.drawColor, DrawState.drawZ};
  s.colorAll = colorAll;
  return s;
}

}  // namespace

void Graphics_D3D9_PrepareDrawIfNeeded(DRAW_FLAGS flags) {
  if (DrawState.deviceStateDirty || D3D9State.changed || flags != DS().lastFlags) Graphics_D3D9_PrepareDraw(flags);
}

// ---- At a position and stretched ----------------------------------------------------------------

int Graphics_D3D9_DrawImageAt(int x, int y, float xf, float yf, GRAPH_RECORD* g, GRAPH_RECORD* blend, int transparent,
                              int intCoords) {
  if (!HasDevice()) return -1;
  const GRAPH_QUAD_START s = CommonStart(g, Graphics_GraphDrawFlags(g, transparent, intCoords != 0));
  return Bodies::At(x, y, xf, yf, g, blend, s, kShift);
}

int Graphics_D3D9_DrawStretchGraph(int x1, int y1, int x2, int y2, float x1f, float y1f, float x2f, float y2f,
                                   GRAPH_RECORD* g, GRAPH_RECORD* blend, int transparent, int intCoords) {
  if (!HasDevice()) return -1;
  if (x1 == x2 || y1 == y2) return -1;
  const GRAPH_QUAD_START s =
      CommonStart(g, Graphics_GraphDrawFlags(g, transparent, intCoords && DrawState.samplingMode != 1));
  return Bodies::Stretch(x1, y1, x2, y2, x1f, y1f, x2f, y2f, g, blend, s, kShift);
}

// ---- Free quadrangles -------------------------------------------------------------------------

int Graphics_D3D9_DrawQuadGraph(float x1, float y1, float x2, float y2, float x3, float y3, float x4, float y4,
                                GRAPH_RECORD* g, GRAPH_RECORD* blend, int transparent, int flag) {
  if (!HasDevice()) return -1;
  // Float corners are used as they are.
  const float p[4][2] = {{x1, y1}, {x2, y2}, {x3, y3}, {x4, y4}};
  return Bodies::Quadrangle(
      p, g,
      [&](const int* c) {
        return Graphics_D3D9_DrawQuadGraphInt(c[0], c[1], c[2], c[3], c[4], c[5], c[6], c[7], g, blend, transparent,
                                              flag);
      },
      [&] { CommonStart(g, Graphics_GraphDrawFlags(g, transparent, false)); },
      [](const float (*c)[2], const GRAPH_DRAW_PART& part) {
        Graphics_D3D9_DrawQuadTile(c[0][0], c[0][1], c[1][0], c[1][1], c[2][0], c[2][1], c[3][0], c[3][1], &part);
      });
}

void Graphics_D3D9_DrawQuadTile(float x1, float y1, float x2, float y2, float x3, float y3, float x4, float y4,
                                const GRAPH_DRAW_PART* tile) {
  D3D9Side::Bind(*tile);
  D3D9Side::AfterBind();
  const GRAPH_QUAD_START s{D3D9Batch.drawColor, DrawState.drawZ};
  const float p[4][2] = {{x1, y1}, {x2, y2}, {x3, y3}, {x4, y4}};
  if (Bodies::ParallelogramTile(p, *tile, s)) return;
  Graphics_FillQuadGrid(D3D9GridVertices, p, *tile, s.z, s.color);
  Graphics_D3D9_DrawVertexGrid(D3D9GridVertices, 8, 8);
}

int Graphics_D3D9_DrawVertexGrid(const VTX2D_TEX* vertices, int columns, int rows) {
  if (!HasDevice()) return 0;
  if (!Graphics_GridFits(columns, rows)) return -1;
  GraphicsHw_FlushVertexBatch(0);
  if (Model_IsDrawPending()) Model_FlushPendingDraw();
  Graphics_GridStrip(columns, rows, [&](const uint16_t* list, int length) {
    Graphics_D3D9_SetVertexFormatByType(D3D9_BatchFormatIds[VTX2D_TEX_TYPE]);
    Graphics_D3D9_DeviceDrawIndexedPrimitiveUP(D3DPT_TRIANGLESTRIP, 0, static_cast<UINT>(columns * rows),
                                               static_cast<UINT>(length - 2), list, D3DFMT_INDEX16, vertices,
                                               sizeof(VTX2D_TEX));
    ++D3D9Front.drawCalls;
  });
  return 0;
}

int Graphics_D3D9_DrawQuadGraphInt(int x1, int y1, int x2, int y2, int x3, int y3, int x4, int y4,
                                   GRAPH_RECORD* g, GRAPH_RECORD* blend, int transparent, int) {
  if (x1 == x3 && x2 == x4 && y1 == y2 && y3 == y4)
    return Graphics_D3D9_DrawStretchGraph(x1, y1, x4, y4, static_cast<float>(x1), static_cast<float>(y1),
                                          static_cast<float>(x4), static_cast<float>(y4), g, blend, transparent, 1);
  if (!HasDevice()) return -1;
  GraphicsHw_FlushVertexBatch(0);
  if (Model_IsDrawPending()) Model_FlushPendingDraw();
  // The quads of this body carry the colour in all six vertices.
  const GRAPH_QUAD_START s = CommonStart(g, Graphics_GraphDrawFlags(g, transparent, true), true);
  return Bodies::QuadInt(x1, y1, x2, y2, x3, y3, x4, y4, g, blend, s, kShift);
}

// ---- Turned -------------------------------------------------------------------------------------

int Graphics_D3D9_DrawRotatedGraph(int x, int y, float xf, float yf, double scale, double angle, GRAPH_RECORD* g,
                                   GRAPH_RECORD* blend, int transparent, int turnX, int turnY, int intCoords) {
  if (!HasDevice()) return -1;
  if (scale == 0.0) return -1;
  const GRAPH_QUAD_START s = CommonStart(g, Graphics_GraphDrawFlags(g, transparent, false));
  const GRAPH_TURN r = Graphics_TurnPlacement(kTurnTable, g, x, y, xf, yf, scale, angle, turnX, turnY, intCoords);
  return Bodies::Turned(g, blend, s, r);
}

int Graphics_D3D9_DrawRotatedGraphFast(int, int, float xf, float yf, float scale, float angle, GRAPH_RECORD* g,
                                       GRAPH_RECORD* blend, int transparent, int turnX, int turnY, int) {
  if (!HasDevice()) return -1;
  if (scale == 0.0f) return -1;
  const GRAPH_QUAD_START s = CommonStart(g, Graphics_GraphDrawFlags(g, transparent, false));
  return Bodies::Turned(g, blend, s, Graphics_FastTurnPlacement(g, xf, yf, kShift, scale, angle, turnX, turnY));
}

// ---- Quad lists ---------------------------------------------------------------------------------

int Graphics_D3D9_DrawGraphQuadList(const DRAW_QUAD_LIST* list, GRAPH_RECORD* graph, GRAPH_RECORD* blend) {
  if (!HasDevice()) return -1;
  if (graph->PartCount != 1) return -1;
  if (!D3D9SceneOpen) Graphics_D3D9_BeginSceneIfNeeded();
  const GRAPH_DRAW_PART& part = graph->Parts[0];
  IDirect3DBaseTexture9* t = Graphics_D3D9_PartTexture(part);
  if (t != DS().mainTexture) Graphics_D3D9_SetDrawTexture(t);
  Graphics_D3D9_PrepareDrawIfNeeded(Graphics_GraphDrawFlags(graph, list->Transparent, false));
  // The quad list colours every vertex, and its blend form writes rhw as well.
  GRAPH_QUAD_START s{D3D9Batch.drawColor, DrawState.drawZ};
  s.colorAll = true;
  s.rhw = true;
  return Bodies::QuadList(list, part, blend, s);
}

}  // namespace VuZor
