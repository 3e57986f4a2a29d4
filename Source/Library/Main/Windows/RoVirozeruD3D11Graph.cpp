// Direct3D 11 graph draws: a graph at a position, stretched, mapped onto a free quadrangle and
// rotated about its centre. Each draw tile of the graph becomes one quad of the 2D batch with its
// own texture (and the paired tile of a blend graph); a quadrangle tile that is no parallelogram is
// an 8 x 8 grid drawn at once. No pixel-centre offset: corners land on pixel edges.
#include <cstdint>
#include <cstring>

#include "RoVirozeru.h"
#include "RoVirozeruD3D11Bodies.h"
#include "RoVirozeruD3D11Resource.h"
#include "RoVirozeruDraw.h"
#include "RoVirozeruState.h"
#include "Windows/RoVirozeruGraphBodies.h"
#include "Windows/VzGraphicsHw.h"
#include "ZaDezoz.h"

namespace VuZor {

// Draws graphs in three forms: placed or stretched, mapped onto four free corners, and turned
// about a point. An entry point checks the device, has CommonStart bind the first tile's texture
// and prepare the pipeline, then hands the geometry to GraphBodies. That template calls back into
// D3D11Side to bind tiles and queue six vertices per quad in the shared batch. Free quadrangles go
// tile by tile through Graphics_D3D11_DrawQuadTile, which may leave the batch and draw a vertex
// grid directly. CommonStart must come before queueing, because the queue functions write only
// when the batch already has the matching vertex type.
GRAPH_DRAW_EXTRAS GraphDrawExtras;
// Scratch space for one 8 x 8 grid, refilled for each tile that needs it, so a draw must be
// finished with the vertices before the next tile overwrites them.
VTX2D_TEX D3D11GridVertices[64];

namespace {

constexpr int kTriangleList = D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST;

D3D11_DRAW_SETTINGS& DS() { return D3D11DrawSettings; }

// May yield null, so callers test the result before reading the texture or view from it.
const D3D11_ORIG_TEXTURE* PartTexture(const GRAPH_DRAW_PART& p) { return Graphics_D3D11_TileTexture(p.Tile); }

// The device side of the shared graph bodies.
struct D3D11Side {
  // Gives 1 for single-texture vertices, 2 for vertices with a second texture coordinate pair and
  // 0 for any other batch type.
  static int Layout() {
    const int type = Graphics_D3D11_BatchVertexType();
    return type == VTX2D_TEX_TYPE ? 1 : type == VTX2D_TEX2_TYPE ? 2 : 0;
  }
  static void Bind(const GRAPH_DRAW_PART& p) {
    const D3D11_ORIG_TEXTURE* t = PartTexture(p);
    Graphics_D3D11_StateSetTexture(t ? t->texture : nullptr, t ? t->view : nullptr);
  }
  static void AfterBind() { Graphics_D3D11_ApplyBlendState(); }
  static void BindBlend(const GRAPH_DRAW_PART& p) {
    const D3D11_ORIG_TEXTURE* t = PartTexture(p);
    Graphics_D3D11_SetBlendGraph(t ? t->texture : nullptr, t ? t->view : nullptr, p.Tile->TexWidth, p.Tile->TexHeight);
  }
  static bool BlendDirty() { return DS().pipelineDirty2 != 0; }
  static float InvBlendWidth() { return DS().blendInvWidth; }
  static float InvBlendHeight() { return DS().blendInvHeight; }
  static void QueuePlain(const GRAPH_QUAD& q, const GRAPH_QUAD_START& s) {
    // The reserve call takes a vertex count but no size, so the batch's current type has to match
    // the struct copied below; otherwise nothing is queued.
    if (Graphics_D3D11_BatchVertexType() != VTX2D_TEX_TYPE) return;
    uint8_t* p = Graphics_D3D11_BatchReserve(6, kTriangleList);
    if (!p) return;
    for (int i = 0; i < 6; ++i) {
      // Six list vertices are picked from four corners, two of them shared by both triangles;
      // q.swap selects which corner order is used.
      const GRAPH_QUAD_CORNER& c = q.c[GRAPH_QUAD_ORDER[q.swap][i]];
      const VTX2D_TEX v{c.x, c.y, s.z, 1.0f, s.color, c.u, c.v};
      std::memcpy(p + i * sizeof v, &v, sizeof v);
    }
  }
  static void QueueBlend(const GRAPH_QUAD& q, const float* bu, const float* bv, const GRAPH_QUAD_START& s) {
    if (Graphics_D3D11_BatchVertexType() != VTX2D_TEX2_TYPE) return;
    uint8_t* p = Graphics_D3D11_BatchReserve(6, kTriangleList);
    if (!p) return;
    for (int i = 0; i < 6; ++i) {
      // The corner index is kept because the blend coordinates are stored per corner too and must
      // follow the same order.
      const int k = GRAPH_QUAD_ORDER[q.swap][i];
      const GRAPH_QUAD_CORNER& c = q.c[k];
      // The blend coordinates fill the first texture pair and the graph's own u and v the second.
      const VTX2D_TEX2 v{c.x, c.y, s.z, 1.0f, s.color, 0xFFFFFFFFu, bu[k], bv[k], c.u, c.v};
      std::memcpy(p + i * sizeof v, &v, sizeof v);
    }
  }
};
using Bodies = GraphBodies<D3D11Side>;

// Unshifted rows: an unscaled graph at an integer position has its corners on whole coordinates.
constexpr GRAPH_TURN_TABLE kTurnTable = {{0.0f, 0.5f, 0.0f, -0.5f, 0.0f, 0.0f}, false};

GRAPH_QUAD_START CommonStart(const GRAPH_RECORD* g, DRAW_FLAGS flags) {
  if (g->PartCount > 0) {
    const D3D11_ORIG_TEXTURE* t = PartTexture(g->Parts[0]);
    // Binds only when the texture differs from the current one. A graph without parts skips the
    // binding but still gets its pipeline prepared.
    if ((t ? t->texture : nullptr) != DS().texture) D3D11Side::Bind(g->Parts[0]);
  }
  Graphics_D3D11_PrepareDrawIfNeeded(flags);
  return GRAPH_QUAD_START{D3D11Batch.drawColor, DrawState.drawZ};
}

}  // namespace

// ---- At a position and stretched ----------------------------------------------------------------

int Graphics_D3D11_DrawImageAt(int x, int y, float xf, float yf, GRAPH_RECORD* g, GRAPH_RECORD* blend, int transparent,
                               int intCoords) {
  if (!Graphics_D3D11_HasDevice()) return -1;
  const GRAPH_QUAD_START s = CommonStart(g, Graphics_GraphDrawFlags(g, transparent, intCoords != 0));
  return Bodies::At(x, y, xf, yf, g, blend, s, 0.0f);
}

int Graphics_D3D11_DrawStretchGraph(int x1, int y1, int x2, int y2, float x1f, float y1f, float x2f, float y2f,
                                    GRAPH_RECORD* g, GRAPH_RECORD* blend, int transparent, int intCoords) {
  if (!Graphics_D3D11_HasDevice()) return -1;
  // The integer corners decide, even if the float ones differ: x1 = x2 = 10 fails although x1f is
  // 10.2 and x2f is 10.8. Mirrored spans with x1 > x2 pass.
  if (x1 == x2 || y1 == y2) return -1;
  // Integer coordinates count for the flags only while the sampling mode is not 1.
  const GRAPH_QUAD_START s =
      CommonStart(g, Graphics_GraphDrawFlags(g, transparent, intCoords && DrawState.samplingMode != 1));
  return Bodies::Stretch(x1, y1, x2, y2, x1f, y1f, x2f, y2f, g, blend, s, 0.0f);
}

// ---- Free quadrangles -------------------------------------------------------------------------

int Graphics_D3D11_DrawQuadGraph(float x1, float y1, float x2, float y2, float x3, float y3, float x4, float y4,
                                 GRAPH_RECORD* g, GRAPH_RECORD* blend, int transparent, int flag) {
  if (!Graphics_D3D11_HasDevice()) return -1;
  const float p[4][2] = {{x1, y1}, {x2, y2}, {x3, y3}, {x4, y4}};
  // Quadrangle receives only the corners and the graph; the callbacks capture the blend graph,
  // transparency and flag for the paths that need them.
  return Bodies::Quadrangle(
      p, g,
      [&](const int* c) {
        return Graphics_D3D11_DrawQuadGraphInt(c[0], c[1], c[2], c[3], c[4], c[5], c[6], c[7], g, blend, transparent,
                                               flag);
      },
      [&] { CommonStart(g, Graphics_GraphDrawFlags(g, transparent, false)); },
      [](const float (*c)[2], const GRAPH_DRAW_PART& part) {
        Graphics_D3D11_DrawQuadTile(c[0][0], c[0][1], c[1][0], c[1][1], c[2][0], c[2][1], c[3][0], c[3][1], &part);
      });
}

void Graphics_D3D11_DrawQuadTile(float x1, float y1, float x2, float y2, float x3, float y3, float x4, float y4,
                                 const GRAPH_DRAW_PART* tile) {
  D3D11Side::Bind(*tile);
  // Tested after the binding, so a change caused by the new texture is applied before anything is
  // queued.
  if (DS().pipelineDirty2) Graphics_D3D11_ApplyBlendState();
  const GRAPH_QUAD_START s{D3D11Batch.drawColor, DrawState.drawZ};
  const float p[4][2] = {{x1, y1}, {x2, y2}, {x3, y3}, {x4, y4}};
  // Two triangles map a texture evenly onto a parallelogram. On other shapes they would bend it
  // along the shared diagonal, hence the finer grid below.
  if (Bodies::ParallelogramTile(p, *tile, s)) return;
  Graphics_FillQuadGrid(D3D11GridVertices, p, *tile, s.z, s.color);
  Graphics_D3D11_DrawVertexGrid(D3D11GridVertices, 8, 8);
}

int Graphics_D3D11_DrawVertexGrid(const VTX2D_TEX* vertices, int columns, int rows) {
  if (!Graphics_D3D11_HasDevice()) return 0;
  if (!Graphics_GridFits(columns, rows)) return -1;
  // The grid is drawn at once, so queued quads and models must go out first or they would land on
  // top of it.
  GraphicsHw_FlushVertexBatch(0);
  if (Model_IsDrawPending()) Model_FlushPendingDraw();
  // Indices are 16 bits wide, which is why the grid size is checked above. Each call passes the
  // whole vertex array with its own index list.
  Graphics_GridStrip(columns, rows, [&](const uint16_t* list, int length) {
    Graphics_D3D11_DrawUserIndexedVertices(VTX2D_TEX_TYPE, D3D11_PRIMITIVE_TOPOLOGY_TRIANGLESTRIP, vertices,
                                           columns * rows, list, length, DXGI_FORMAT_R16_UINT, 1);
  });
  return 0;
}

int Graphics_D3D11_DrawQuadGraphInt(int x1, int y1, int x2, int y2, int x3, int y3, int x4, int y4,
                                    GRAPH_RECORD* g, GRAPH_RECORD* blend, int transparent, int) {
  // Corners run in rows, not around the edge: (0,0), (64,0), (0,32), (64,32) is upright and
  // becomes a stretch from corner 1 to corner 4, here (0,0) to (64,32). A zero width or height
  // then fails there with -1.
  if (x1 == x3 && x2 == x4 && y1 == y2 && y3 == y4)
    return Graphics_D3D11_DrawStretchGraph(x1, y1, x4, y4, static_cast<float>(x1), static_cast<float>(y1),
                                           static_cast<float>(x4), static_cast<float>(y4), g, blend, transparent, 1);
  if (!Graphics_D3D11_HasDevice()) return -1;
  const GRAPH_QUAD_START s = CommonStart(g, Graphics_GraphDrawFlags(g, transparent, true));
  return Bodies::QuadInt(x1, y1, x2, y2, x3, y3, x4, y4, g, blend, s, 0.0f);
}

// Does no device check or pipeline setup of its own; the caller passes in a finished start value.
int Graphics_D3D11_QueueQuadList(const DRAW_QUAD_LIST* list, const GRAPH_DRAW_PART& part, const GRAPH_RECORD* blend,
                                  const GRAPH_QUAD_START& s) {
  return Bodies::QuadList(list, part, blend, s);
}

// ---- Rotated ------------------------------------------------------------------------------------

int Graphics_D3D11_DrawRotatedGraph(int x, int y, float xf, float yf, double scale, double angle, GRAPH_RECORD* g,
                                    GRAPH_RECORD* blend, int transparent, int turnX, int turnY, int intCoords) {
  if (!Graphics_D3D11_HasDevice()) return -1;
  // Rejected before any texture is bound, so a failed call leaves the draw state alone.
  if (scale == 0.0) return -1;
  const GRAPH_QUAD_START s = CommonStart(g, Graphics_GraphDrawFlags(g, transparent, false));
  const GRAPH_TURN r = Graphics_TurnPlacement(kTurnTable, g, x, y, xf, yf, scale, angle, turnX, turnY, intCoords);
  return Bodies::Turned(g, blend, s, r);
}

// Uses only the float position; the integer position and the integer-coordinate switch are
// accepted but ignored.
int Graphics_D3D11_DrawRotatedGraphFast(int, int, float xf, float yf, float scale, float angle, GRAPH_RECORD* g,
                                        GRAPH_RECORD* blend, int transparent, int turnX, int turnY, int) {
  if (!Graphics_D3D11_HasDevice()) return -1;
  if (scale == 0.0f) return -1;
  const GRAPH_QUAD_START s = CommonStart(g, Graphics_GraphDrawFlags(g, transparent, false));
  return Bodies::Turned(g, blend, s, Graphics_FastTurnPlacement(g, xf, yf, 0.0f, scale, angle, turnX, turnY));
}

}  // namespace VuZor
