// The Direct3D 11 draw bodies on the device's recording mode: the vertices each graph, quadrangle,
// rotated and shape draw queues or draws, read from the batch and the scratch chunk, and the draw
// calls in the trace.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "D3D11PipelineTestUtil.h"
#include "MemImgTestUtil.h"
#include "PrivateFolder.h"
#include "RoVirozeru.h"
#include "RoVirozeruD3D11Bodies.h"
#include "RoVirozeruD3D11Pipeline.h"
#include "RoVirozeruDraw.h"
#include "RoVirozeruScreen.h"
#include "RoVirozeruState.h"
#include "Windows/VzGraphicsHw.h"
#include "platform/GpuTestUtil.h"
#include "vzplat/Gpu.h"

namespace VuZor {
// The bodies, as the dispatch list declares them for the dispatchers.
int Graphics_D3D11_DrawImageAt(int, int, float, float, GRAPH_RECORD*, GRAPH_RECORD*, int, int);
int Graphics_D3D11_DrawStretchGraph(int, int, int, int, float, float, float, float, GRAPH_RECORD*, GRAPH_RECORD*, int,
                                    int);
int Graphics_D3D11_DrawQuadGraph(float, float, float, float, float, float, float, float, GRAPH_RECORD*, GRAPH_RECORD*,
                                 int, int);
int Graphics_D3D11_DrawRotatedGraph(int, int, float, float, double, double, GRAPH_RECORD*, GRAPH_RECORD*, int, int, int,
                                    int);
int Graphics_D3D11_DrawRotatedGraphFast(int, int, float, float, float, float, GRAPH_RECORD*, GRAPH_RECORD*, int, int,
                                        int, int);
int Graphics_D3D11_DrawGraphQuadList(const DRAW_QUAD_LIST*, GRAPH_RECORD*, GRAPH_RECORD*);
int Graphics_D3D11_DrawLine(int, int, int, int, uint32_t);
int Graphics_D3D11_DrawFilledBox(int, int, int, int, uint32_t);
int Graphics_D3D11_DrawOutlineBox(int, int, int, int, uint32_t);
int Graphics_D3D11_DrawCircle(int, int, int, uint32_t, int, int, int);
int Graphics_D3D11_DrawCircleThickness(int, int, int, uint32_t, int);
int Graphics_D3D11_DrawOval(int, int, int, int, uint32_t, int, int, int);
int Graphics_D3D11_DrawPrimitives(VERTEX_2D*, int, int, GRAPH_RECORD*, int, int, int, int, int);

namespace {

const ::testing::Environment* const g_folder = vztest::UsePrivateFolder("d3d11drawtest");

std::vector<std::string> Draws() {
  std::vector<std::string> out;
  for (const std::string& c : vzplat::GpuRecord_Trace()) {
    const size_t at = c.find(".Draw");
    if (at != std::string::npos) out.push_back(c.substr(at + 1));
  }
  return out;
}

// A graph made of tiles over square textures of `tex` texels, `cols` x `rows` tiles of w x h each.
struct TestGraph {
  GRAPH_RECORD g{};
  GRAPH_ORIG_IMAGE orig{};
  GRAPH_TEXTURE_TILE tiles[4]{};
  D3D11_ORIG_TEXTURE tex[4]{};

  void Make(int w, int h, int cols, int rows, int texSize) {
    orig.Desc.Alpha = 1;
    g.Orig = &orig;
    g.Width = w * cols;
    g.Height = h * rows;
    g.WidthF = float(g.Width);
    g.HeightF = float(g.Height);
    g.PartCount = cols * rows;
    for (int i = 0; i < g.PartCount; ++i) {
      D3D11_TEXTURE2D_DESC d = {UINT(texSize), UINT(texSize), 1, 1, DXGI_FORMAT_R8G8B8A8_UNORM, {1, 0},
                                D3D11_USAGE_DEFAULT, D3D11_BIND_SHADER_RESOURCE, 0, 0};
      ASSERT_EQ(Graphics_D3D11_DeviceCreateTexture2D(&d, nullptr, &tex[i].texture), S_OK);
      ASSERT_EQ(Graphics_D3D11_DeviceCreateShaderResourceView(tex[i].texture, nullptr, &tex[i].view), S_OK);
      tiles[i] = GRAPH_TEXTURE_TILE{&tex[i], 0, 0, w, h, texSize, texSize};
      GRAPH_DRAW_PART& p = g.Parts[i];
      p.Tile = &tiles[i];
      const float x0 = float(i % cols * w), y0 = float(i / cols * h);
      for (int k = 0; k < 4; ++k) {
        const float x = x0 + (k & 1 ? float(w) : 0.0f), y = y0 + (k & 2 ? float(h) : 0.0f);
        p.Vertex[k][0] = x;
        p.Vertex[k][1] = y;
        p.Vertex[k][2] = k & 1 ? float(w) / float(texSize) : 0.0f;
        p.Vertex[k][3] = k & 2 ? float(h) / float(texSize) : 0.0f;
        p.AboveDiagonal[k] = y <= g.HeightF - x * g.HeightF / g.WidthF;
      }
    }
  }
  void Release() {
    for (int i = 0; i < g.PartCount; ++i) {
      if (tex[i].view) Graphics_D3D11_ReleaseShaderResourceView(tex[i].view);
      if (tex[i].texture) Graphics_D3D11_ReleaseTexture2D(tex[i].texture);
    }
  }
};

class D3D11Draw : public d3d11_test::RecordingPipeline {
 protected:
  void SetUp() override {
    Start("", 1024, 1024);
    if (HasFatalFailure()) return;
    SetArea(0, 0, 640, 480);
    DrawState.drawZ = 0.25f;
    DrawState.samplingMode = 0;
    DrawState.blendGraph = 0;
    D3D11DrawExtras = D3D11_DRAW_EXTRAS{};
    GraphicsSystem.deviceReady = 1;  // colour codes unpacked as the hardware path's 0xRRGGBB
    vzplat::GpuRecord_ClearTrace();
  }
  void TearDown() override {
    Graphics_D3D11_FlushVertexBatch(0, 0);
    Graphics_D3D11_SetBlendGraph(nullptr, nullptr, 0, 0);
    Graphics_D3D11_StateSetTexture(nullptr, nullptr);
    for (TestGraph* t : {&a_, &b_}) t->Release();
    GraphicsSystem.deviceReady = 0;
    RecordingPipeline::TearDown();
  }
  static void SetArea(int l, int t, int r, int b) {
    const int a[4] = {l, t, r, b};
    for (int i = 0; i < 4; ++i) {
      DrawState.drawArea[i] = a[i];
      DrawState.drawAreaF[i] = float(a[i]);
    }
  }
  // The queued vertices of the batch.
  template <class V>
  static std::vector<V> Queued() {
    std::vector<V> out(size_t(D3D11Batch.count));
    if (D3D11Batch.count > 0) std::memcpy(out.data(), D3D11Batch.mapped, out.size() * sizeof(V));
    return out;
  }
  // The last chunk an immediate shape drew.
  static const VTX2D_COLOR* Chunk() { return static_cast<const VTX2D_COLOR*>(GraphicsSystem.tempBuffer[0].data); }

  TestGraph a_, b_;
};

// ---- Graph at a position and stretched ----

TEST_F(D3D11Draw, GraphAtAPositionLandsOnTileCornersAndIsClippedAtTheArea) {
  a_.Make(16, 8, 1, 1, 32);
  ASSERT_EQ(Graphics_D3D11_DrawImageAt(10, 20, 10.0f, 20.0f, &a_.g, nullptr, 1, 1), 0);
  EXPECT_EQ(D3D11DrawSettings.lastFlags,
            DRAW_FLAG_TRANS | DRAW_FLAG_PIXEL_EXACT | DRAW_FLAG_TEXTURED | DRAW_FLAG_TEX_ALPHA);
  std::vector<VTX2D_TEX> v = Queued<VTX2D_TEX>();
  ASSERT_EQ(v.size(), 6u);
  // Corners 0, 1, 2, 3, 2, 1.
  const float want[6][4] = {{10, 20, 0, 0}, {26, 20, 0.5f, 0}, {10, 28, 0, 0.25f},
                            {26, 28, 0.5f, 0.25f}, {10, 28, 0, 0.25f}, {26, 20, 0.5f, 0}};
  for (int i = 0; i < 6; ++i) {
    EXPECT_EQ(v[i].x, want[i][0]) << i;
    EXPECT_EQ(v[i].y, want[i][1]) << i;
    EXPECT_EQ(v[i].u, want[i][2]) << i;
    EXPECT_EQ(v[i].v, want[i][3]) << i;
    EXPECT_EQ(v[i].rhw, 1.0f);
    EXPECT_EQ(v[i].z, 0.25f);
    EXPECT_EQ(v[i].color, D3D11Batch.drawColor);
  }
  Graphics_D3D11_FlushVertexBatch(0, 0);

  // Wholly outside: nothing.
  EXPECT_EQ(Graphics_D3D11_DrawImageAt(-100, 20, -100.0f, 20.0f, &a_.g, nullptr, 1, 1), 0);
  EXPECT_EQ(D3D11Batch.count, 0);
  // Across the left edge at 20: the left corners move to the edge, u by the cut over the texture's width.
  SetArea(20, 0, 640, 480);
  EXPECT_EQ(Graphics_D3D11_DrawImageAt(12, 20, 12.0f, 20.0f, &a_.g, nullptr, 1, 1), 0);
  v = Queued<VTX2D_TEX>();
  ASSERT_EQ(v.size(), 6u);
  EXPECT_EQ(v[0].x, 20.0f);
  EXPECT_FLOAT_EQ(v[0].u, 8.0f / 32.0f);
  EXPECT_EQ(v[1].x, 28.0f);
  EXPECT_EQ(v[1].u, 0.5f);
  Graphics_D3D11_FlushVertexBatch(0, 0);
  // Stretched twice as wide: the texture moves half as fast.
  EXPECT_EQ(Graphics_D3D11_DrawStretchGraph(12, 20, 44, 28, 12, 20, 44, 28, &a_.g, nullptr, 1, 1), 0);
  v = Queued<VTX2D_TEX>();
  ASSERT_EQ(v.size(), 6u);
  EXPECT_EQ(v[0].x, 20.0f);
  EXPECT_FLOAT_EQ(v[0].u, 8.0f / 64.0f);
  Graphics_D3D11_FlushVertexBatch(0, 0);
  // Under a 2D transform nothing is clipped.
  D3D11DrawExtras.transform2D = 1;
  EXPECT_EQ(Graphics_D3D11_DrawImageAt(-100, 20, -100.0f, 20.0f, &a_.g, nullptr, 1, 1), 0);
  v = Queued<VTX2D_TEX>();
  ASSERT_EQ(v.size(), 6u);
  EXPECT_EQ(v[0].x, -100.0f);
}

TEST_F(D3D11Draw, StretchedRightToLeftMirrorsAndAZeroWidthTouchesNothing) {
  a_.Make(16, 8, 1, 1, 16);
  ASSERT_EQ(Graphics_D3D11_DrawStretchGraph(50, 10, 10, 30, 50, 10, 10, 30, &a_.g, nullptr, 0, 1), 0);
  const std::vector<VTX2D_TEX> v = Queued<VTX2D_TEX>();
  ASSERT_EQ(v.size(), 6u);
  EXPECT_EQ(v[0].x, 50.0f);  // u 0 on the right
  EXPECT_EQ(v[0].u, 0.0f);
  EXPECT_EQ(v[1].x, 10.0f);
  EXPECT_EQ(v[1].u, 1.0f);
  EXPECT_EQ(v[3].y, 30.0f);
  Graphics_D3D11_FlushVertexBatch(0, 0);

  const DRAW_FLAGS before = D3D11DrawSettings.lastFlags;
  Graphics_D3D11_StateSetTexture(nullptr, nullptr);
  EXPECT_EQ(Graphics_D3D11_DrawStretchGraph(10, 10, 10, 30, 10, 10, 10, 30, &a_.g, nullptr, 1, 0), -1);
  EXPECT_EQ(D3D11DrawSettings.texture, nullptr);
  EXPECT_EQ(D3D11DrawSettings.lastFlags, before);
  EXPECT_EQ(D3D11Batch.count, 0);
}

TEST_F(D3D11Draw, FourTexturesGiveFourQuadsWithFlushesBetween) {
  a_.Make(8, 8, 2, 2, 8);
  ASSERT_EQ(Graphics_D3D11_DrawImageAt(0, 0, 0.0f, 0.0f, &a_.g, nullptr, 0, 1), 0);
  EXPECT_EQ(Draws(), (std::vector<std::string>{"Draw(6, 0)", "Draw(6, 0)", "Draw(6, 0)"}));
  const std::vector<VTX2D_TEX> v = Queued<VTX2D_TEX>();
  ASSERT_EQ(v.size(), 6u);
  EXPECT_EQ(v[0].x, 8.0f);  // the last tile, lower right
  EXPECT_EQ(v[0].y, 8.0f);
  EXPECT_EQ(D3D11DrawSettings.texture, a_.tex[3].texture);
}

// Tile i goes with blend tile i when the counts agree, else with the blend graph's first tile.
TEST_F(D3D11Draw, BlendTilesPairByIndexOrWithTheFirst) {
  a_.Make(8, 8, 2, 2, 8);
  for (int blendTiles : {4, 1}) {
    b_.Release();
    b_ = TestGraph{};
    if (blendTiles == 4) b_.Make(8, 8, 2, 2, 8);
    else b_.Make(16, 16, 1, 1, 16);
    Graphics_D3D11_SetBlendGraph(b_.tex[0].texture, b_.tex[0].view, 16, 16);
    ASSERT_EQ(Graphics_D3D11_DrawImageAt(0, 0, 0.0f, 0.0f, &a_.g, &b_.g, 0, 1), 0);
    ASSERT_EQ(D3D11Batch.textureCount, 2);
    const std::vector<VTX2D_TEX2> v = Queued<VTX2D_TEX2>();
    ASSERT_EQ(v.size(), 6u);
    // The last tile's top-left corner at graph (8, 8): its own blend tile starts there, the first at 0.
    const int last = blendTiles == 4 ? 3 : 0;
    EXPECT_EQ(D3D11DrawSettings.blendTexture, b_.tex[last].texture) << blendTiles;
    const float bu = (8.0f - b_.g.Parts[last].Vertex[0][0]) / float(b_.tiles[last].TexWidth);
    EXPECT_FLOAT_EQ(v[0].u, bu) << blendTiles;
    EXPECT_EQ(v[0].u2, 0.0f);
    Graphics_D3D11_FlushVertexBatch(0, 0);
  }
}

// ---- Quadrangles ----

TEST_F(D3D11Draw, ParallelogramIsOneInsetQuadAndATrapeziumAGridInOneIndexedDraw) {
  a_.Make(16, 16, 1, 1, 32);
  ASSERT_EQ(Graphics_D3D11_DrawQuadGraph(10, 10, 26, 12, 14, 26, 30, 28, &a_.g, nullptr, 0, 0), 0);
  std::vector<VTX2D_TEX> v = Queued<VTX2D_TEX>();
  ASSERT_EQ(v.size(), 6u);
  EXPECT_EQ(v[0].x, 10.0f);
  EXPECT_FLOAT_EQ(v[0].u, 0.0625f / 32);
  EXPECT_FLOAT_EQ(v[1].u, 0.5f - 0.0625f / 32);
  EXPECT_FLOAT_EQ(v[2].v, 0.5f - 0.0625f / 32);
  EXPECT_EQ(v[1].x, 26.0f);  // order 0, 1, 2
  EXPECT_EQ(D3D11DrawSettings.lastFlags & DRAW_FLAG_PIXEL_EXACT, 0);

  // Given mirrored (both orientation values negative), corners 1 and 2 swap.
  Graphics_D3D11_FlushVertexBatch(0, 0);
  ASSERT_EQ(Graphics_D3D11_DrawQuadGraph(50, 10, 10, 10, 50, 40, 10, 40, &a_.g, nullptr, 0, 0), 0);
  v = Queued<VTX2D_TEX>();
  ASSERT_EQ(v.size(), 6u);
  const float order[6][2] = {{50, 10}, {50, 40}, {10, 10}, {10, 40}, {10, 10}, {50, 40}};
  for (int i = 0; i < 6; ++i) EXPECT_TRUE(v[i].x == order[i][0] && v[i].y == order[i][1]) << i;

  // A trapezium: what was queued is drawn first, then 124 indices over 64 vertices in one call.
  vzplat::GpuRecord_ClearTrace();
  ASSERT_EQ(Graphics_D3D11_DrawQuadGraph(10, 10, 40, 10, 18, 30, 32, 30, &a_.g, nullptr, 0, 0), 0);
  EXPECT_EQ(Draws(), (std::vector<std::string>{"Draw(6, 0)", "DrawIndexed(124, 0, 0)"}));
  const VTX2D_TEX* g = D3D11GridVertices;
  EXPECT_EQ(g[0].x, 10.0f);
  EXPECT_NEAR(g[63].x, 32.0f, 1e-4);
  EXPECT_NEAR(g[63].y, 30.0f, 1e-4);
  EXPECT_NEAR(g[7].x, 40.0f, 1e-4);
  // The range pulled in by a thousandth of a graph pixel at the inner ends only.
  EXPECT_EQ(g[0].u, 0.0f);
  EXPECT_NEAR(g[63].u, 0.5f - 0.001f / 32, 1e-6);
}

TEST_F(D3D11Draw, GridIndexListJoinsBandsWithRepeatedIndices) {
  VTX2D_TEX grid[64] = {};
  ASSERT_EQ(Graphics_D3D11_DrawVertexGrid(grid, 8, 8), 0);
  EXPECT_EQ(Draws(), std::vector<std::string>{"DrawIndexed(124, 0, 0)"});
  EXPECT_EQ(Graphics_D3D11_DrawVertexGrid(grid, 1, 8), -1);
  EXPECT_EQ(Graphics_D3D11_DrawVertexGrid(grid, 8, 1), -1);
  // Two rows of three: one band, 3 x 2 indices.
  vzplat::GpuRecord_ClearTrace();
  ASSERT_EQ(Graphics_D3D11_DrawVertexGrid(grid, 3, 2), 0);
  EXPECT_EQ(Draws(), std::vector<std::string>{"DrawIndexed(6, 0, 0)"});
}

TEST_F(D3D11Draw, BlendQuadrangleThatIsARectangleGoesToTheStretchedDraw) {
  a_.Make(16, 16, 1, 1, 16);
  b_.Make(16, 16, 1, 1, 16);
  DrawState.blendGraph = 1;
  DrawState.samplingMode = 1;  // the stretched draw leaves pixel-exact out here, the integer-corner one never
  Graphics_D3D11_SetBlendGraph(b_.tex[0].texture, b_.tex[0].view, 16, 16);
  ASSERT_EQ(Graphics_D3D11_DrawQuadGraph(10.7f, 10, 42, 10, 10, 26, 42, 26, &a_.g, &b_.g, 0, 0), 0);
  EXPECT_EQ(D3D11DrawSettings.lastFlags & DRAW_FLAG_PIXEL_EXACT, 0);
  std::vector<VTX2D_TEX2> v = Queued<VTX2D_TEX2>();
  ASSERT_EQ(v.size(), 6u);
  EXPECT_EQ(v[0].x, 10.0f);
  EXPECT_EQ(v[3].x, 42.0f);
  Graphics_D3D11_FlushVertexBatch(0, 0);
  // Not a rectangle: the integer-corner body, the lower-right corner from the bottom-right frame.
  ASSERT_EQ(Graphics_D3D11_DrawQuadGraph(10, 10, 42, 12, 10, 26, 40, 30, &a_.g, &b_.g, 0, 0), 0);
  EXPECT_NE(D3D11DrawSettings.lastFlags & DRAW_FLAG_PIXEL_EXACT, 0);
  v = Queued<VTX2D_TEX2>();
  ASSERT_EQ(v.size(), 6u);
  EXPECT_EQ(v[1].x, 42.0f);
  EXPECT_EQ(v[1].y, 12.0f);
  EXPECT_EQ(v[3].x, 40.0f);
  EXPECT_EQ(v[3].y, 30.0f);
  EXPECT_EQ(v[3].u, 1.0f);  // the blend coordinate follows the graph position
}

// ---- Rotation ----

struct Box {
  float left, right;
};
Box XRange(const std::vector<VTX2D_TEX>& v) {
  Box b{1e9f, -1e9f};
  for (const VTX2D_TEX& x : v) b.left = std::min(b.left, x.x), b.right = std::max(b.right, x.x);
  return b;
}

TEST_F(D3D11Draw, UnrotatedPlacementPutsCornersOnPixelEdges) {
  struct Case {
    int w, h;
    float left, right;
  };
  const Case cases[] = {{5, 5, -3, 2}, {5, 4, -2, 3}, {4, 4, -2, 2}, {4, 5, -2, 2}};
  for (const Case& c : cases) {
    a_.Release();
    a_ = TestGraph{};
    a_.Make(c.w, c.h, 1, 1, 8);
    ASSERT_EQ(Graphics_D3D11_DrawRotatedGraph(100, 100, 100.0f, 100.0f, 1.0, 0.0, &a_.g, nullptr, 0, 0, 0, 1), 0);
    const Box b = XRange(Queued<VTX2D_TEX>());
    EXPECT_EQ(b.left, 100 + c.left) << c.w << "x" << c.h;
    EXPECT_EQ(b.right, 100 + c.right) << c.w << "x" << c.h;
    Graphics_D3D11_FlushVertexBatch(0, 0);
  }
  EXPECT_EQ(Graphics_D3D11_DrawRotatedGraph(100, 100, 100.0f, 100.0f, 0.0, 1.0, &a_.g, nullptr, 0, 0, 0, 1), -1);
  // Scale 2, angle exactly 0: the graph scaled about its centre, exact.
  ASSERT_EQ(Graphics_D3D11_DrawRotatedGraph(100, 100, 100.0f, 100.0f, 2.0, 0.0, &a_.g, nullptr, 0, 0, 0, 1), 0);
  std::vector<VTX2D_TEX> v = Queued<VTX2D_TEX>();
  EXPECT_EQ(v[0].x, 96.0f);
  EXPECT_EQ(v[0].y, 95.0f);
  EXPECT_EQ(v[3].x, 104.0f);
  EXPECT_EQ(v[3].y, 105.0f);
  Graphics_D3D11_FlushVertexBatch(0, 0);
  // Turn-X: mirrored about the centre, u 0 on the right.
  ASSERT_EQ(Graphics_D3D11_DrawRotatedGraph(100, 100, 100.0f, 100.0f, 1.0, 0.0, &a_.g, nullptr, 0, 1, 0, 1), 0);
  v = Queued<VTX2D_TEX>();
  EXPECT_EQ(v[0].x, 102.0f);
  EXPECT_EQ(v[0].u, 0.0f);
  EXPECT_EQ(v[1].x, 98.0f);
}

TEST_F(D3D11Draw, QuarterTurnOfAnOddGraphSnapsHalfAPixel) {
  a_.Make(5, 5, 1, 1, 8);
  ASSERT_EQ(Graphics_D3D11_DrawRotatedGraph(100, 100, 100.0f, 100.0f, 1.0, M_PI / 2, &a_.g, nullptr, 0, 0, 0, 1), 0);
  const std::vector<VTX2D_TEX> v = Queued<VTX2D_TEX>();
  ASSERT_EQ(v.size(), 6u);
  // The centre at (99.5, 99.5); corner 0 (-2.5, -2.5) turns to (+2.5, -2.5), corner 1 to (+2.5, +2.5):
  // X0 = X1 and Y0 = Y2, so both axes move half a pixel back.
  const float want[4][2] = {{101.5f, 96.5f}, {101.5f, 101.5f}, {96.5f, 96.5f}, {96.5f, 101.5f}};
  const int corner[6] = {0, 1, 2, 3, 2, 1};
  for (int i = 0; i < 6; ++i) {
    EXPECT_NEAR(v[i].x, want[corner[i]][0], 1e-4) << i;
    EXPECT_NEAR(v[i].y, want[corner[i]][1], 1e-4) << i;
  }
  Graphics_D3D11_FlushVertexBatch(0, 0);
  // From a float position the same turn is placed at (x + 0.5, y + 0.5) and snapped on whole values.
  ASSERT_EQ(Graphics_D3D11_DrawRotatedGraph(100, 100, 100.25f, 100.0f, 1.0, M_PI / 2, &a_.g, nullptr, 0, 0, 0, 0), 0);
  const std::vector<VTX2D_TEX> f = Queued<VTX2D_TEX>();
  EXPECT_NEAR(f[0].x, 102.5f, 1e-4);  // 103 - 0.5: X0 = X1 and a whole value
  EXPECT_NEAR(f[0].y, 97.5f, 1e-4);   // 98 - 0.5: Y0 = Y2 and a whole value
}

TEST_F(D3D11Draw, FastRotationReflectsCornersThroughTheCentre) {
  a_.Make(6, 4, 1, 1, 8);
  ASSERT_EQ(Graphics_D3D11_DrawRotatedGraphFast(0, 0, 50.5f, 60.25f, 1.5f, 0.3f, &a_.g, nullptr, 0, 0, 0, 0), 0);
  const std::vector<VTX2D_TEX> v = Queued<VTX2D_TEX>();
  ASSERT_EQ(v.size(), 6u);
  // Corner order 0, 1, 2, 3: corner 3 = P - (corner 0 - P), corner 2 = P - (corner 1 - P).
  EXPECT_NEAR(v[3].x, 2 * 50.5f - v[0].x, 1e-4);
  EXPECT_NEAR(v[3].y, 2 * 60.25f - v[0].y, 1e-4);
  EXPECT_NEAR(v[2].x, 2 * 50.5f - v[1].x, 1e-4);
  EXPECT_NEAR(v[2].y, 2 * 60.25f - v[1].y, 1e-4);
  // Corner 0 is (-4.5, -3) turned by 0.3 radians.
  const double c = std::cos(0.3), s = std::sin(0.3);
  EXPECT_NEAR(v[0].x, 50.5 + (-4.5 * c + 3 * s), 1e-2);
  EXPECT_NEAR(v[0].y, 60.25 + (-4.5 * s - 3 * c), 1e-2);
}

// ---- Shapes ----

TEST_F(D3D11Draw, LineEndsAreMovedForTheDiamondRule) {
  struct Case {
    int x1, y1, x2, y2;
    float a[2], b[2];
  };
  const Case cases[] = {{10, 20, 15, 20, {10.4f, 20.5f}, {15.4f, 20.5f}},
                        {15, 20, 10, 20, {15.6f, 20.5f}, {10.6f, 20.5f}},
                        {3, 4, 3, 9, {3.5f, 4.4f}, {3.5f, 9.4f}},
                        {1, 2, 4, 8, {1.5f, 2.5f}, {4.5f, 8.5f}}};
  for (const Case& c : cases) {
    ASSERT_EQ(Graphics_D3D11_DrawLine(c.x1, c.y1, c.x2, c.y2, 0xFFFFFF), 0);
    const std::vector<VTX2D_COLOR> v = Queued<VTX2D_COLOR>();
    ASSERT_EQ(v.size(), 2u);
    EXPECT_FLOAT_EQ(v[0].x, c.a[0]);
    EXPECT_FLOAT_EQ(v[0].y, c.a[1]);
    EXPECT_FLOAT_EQ(v[1].x, c.b[0]);
    EXPECT_FLOAT_EQ(v[1].y, c.b[1]);
    EXPECT_EQ(D3D11Batch.topology, D3D11_PRIMITIVE_TOPOLOGY_LINELIST);
    Graphics_D3D11_FlushVertexBatch(0, 0);
  }
  EXPECT_EQ(D3D11DrawSettings.lastFlags, DRAW_FLAG_VERTEX_COLOR);
}

TEST_F(D3D11Draw, ShapeColourIsWeightedByTheBrightness) {
  D3D11Batch.drawColor = 0x40808080u;
  ASSERT_EQ(Graphics_D3D11_DrawLine(0, 0, 5, 5, 0xFF0000), 0);
  EXPECT_EQ(Queued<VTX2D_COLOR>()[0].color, 0x40800000u);
  Graphics_D3D11_FlushVertexBatch(0, 0);
  D3D11Front.vertexColorBgra = 0;
  D3D11Batch.drawColor = 0x40FF80C0u;  // red C0, green 80, blue FF in 0xAABBGGRR
  ASSERT_EQ(Graphics_D3D11_DrawLine(0, 0, 5, 5, 0x804020), 0);
  // red 0xC0 * 0x80 / 255, green 0x80 * 0x40 / 255, blue 0xFF * 0x20 / 255
  EXPECT_EQ(Queued<VTX2D_COLOR>()[0].color, 0x40000000u | 0x20u << 16 | 0x20u << 8 | 0x60u);
  D3D11Front.vertexColorBgra = 1;
}

// The pixels a list of axis-aligned rectangles (triangle pairs) covers, each counted.
std::map<std::pair<int, int>, int> Covered(const std::vector<VTX2D_COLOR>& v) {
  std::map<std::pair<int, int>, int> out;
  for (size_t q = 0; q + 6 <= v.size(); q += 6) {
    float l = 1e9f, r = -1e9f, t = 1e9f, b = -1e9f;
    for (size_t i = q; i < q + 6; ++i) l = std::min(l, v[i].x), r = std::max(r, v[i].x), t = std::min(t, v[i].y),
                                    b = std::max(b, v[i].y);
    for (int y = int(t); y < int(b); ++y)
      for (int x = int(l); x < int(r); ++x) ++out[{x, y}];
  }
  return out;
}

TEST_F(D3D11Draw, BoxesCoverTheirPixelsOnceInAnyCornerOrder) {
  std::map<std::pair<int, int>, int> border;
  for (int x = 10; x < 20; ++x) border[{x, 10}] = border[{x, 14}] = 1;
  for (int y = 11; y < 14; ++y) border[{10, y}] = border[{19, y}] = 1;
  ASSERT_EQ(border.size(), 26u);
  const int orders[3][4] = {{10, 10, 20, 15}, {20, 15, 10, 10}, {20, 10, 10, 15}};
  for (const auto& o : orders) {
    ASSERT_EQ(Graphics_D3D11_DrawOutlineBox(o[0], o[1], o[2], o[3], 0xFFFFFF), 0);
    EXPECT_EQ(Covered(Queued<VTX2D_COLOR>()), border) << o[0] << "," << o[1];
    Graphics_D3D11_FlushVertexBatch(0, 0);
  }
  // Filled: reversed corners the same rectangle; clipped to nothing, no preparation at all.
  ASSERT_EQ(Graphics_D3D11_DrawFilledBox(30, 40, 20, 35, 0xFFFFFF), 0);
  std::map<std::pair<int, int>, int> filled;
  for (int y = 35; y < 40; ++y)
    for (int x = 20; x < 30; ++x) filled[{x, y}] = 1;
  EXPECT_EQ(Covered(Queued<VTX2D_COLOR>()), filled);
  Graphics_D3D11_FlushVertexBatch(0, 0);
  D3D11DrawSettings.lastFlags = DRAW_FLAG_FOG;
  EXPECT_EQ(Graphics_D3D11_DrawFilledBox(5, 5, 5, 9, 0xFFFFFF), 0);
  EXPECT_EQ(D3D11DrawSettings.lastFlags, DRAW_FLAG_FOG);
  EXPECT_EQ(D3D11Batch.count, 0);
}

TEST_F(D3D11Draw, OutlineCirclesAreChunkedPointLists) {
  SetArea(0, 0, 1000, 1000);
  struct Case {
    int r;
    std::vector<std::string> draws;
  };
  const Case cases[] = {{3, {"Draw(20, 0)"}},
                        {5, {"Draw(28, 0)"}},
                        {0, {"Draw(4, 0)"}},
                        {400, {"Draw(2000, 0)", "Draw(268, 0)"}},
                        {350, {"Draw(1980, 0)"}}};
  for (const Case& c : cases) {
    vzplat::GpuRecord_ClearTrace();
    ASSERT_EQ(Graphics_D3D11_DrawCircle(500, 500, c.r, 0xFFFFFF, 0, 0, 0), 0);
    EXPECT_EQ(Draws(), c.draws) << c.r;
  }
  // Radius 3: (+-2, +-2) twice each, every point at its pixel + 0.1.
  vzplat::GpuRecord_ClearTrace();
  ASSERT_EQ(Graphics_D3D11_DrawCircle(500, 500, 3, 0xFFFFFF, 0, 0, 0), 0);
  std::map<std::pair<int, int>, int> points;
  for (int i = 0; i < 20; ++i) {
    EXPECT_NEAR(Chunk()[i].x - std::floor(Chunk()[i].x), 0.1f, 1e-4) << i;
    ++points[{int(std::floor(Chunk()[i].x)) - 500, int(std::floor(Chunk()[i].y)) - 500}];
  }
  EXPECT_EQ(points.size(), 16u);
  EXPECT_EQ((points[{2, 2}]), 2);
  EXPECT_EQ((points[{-2, -2}]), 2);
  // Points outside the area are left out.
  SetArea(500, 0, 1000, 1000);
  vzplat::GpuRecord_ClearTrace();
  ASSERT_EQ(Graphics_D3D11_DrawCircle(500, 500, 5, 0xFFFFFF, 0, 0, 0), 0);
  EXPECT_EQ(Draws(), std::vector<std::string>{"Draw(15, 0)"});
}

// The filled rows of an ellipse or circle centred at (50, 50), as left..right relative to the centre.
std::map<int, std::pair<int, int>> FilledRows(int count) {
  std::map<int, std::pair<int, int>> rows;
  const VTX2D_COLOR* v = static_cast<const VTX2D_COLOR*>(GraphicsSystem.tempBuffer[0].data);
  for (int i = 0; i + 1 < count; i += 2) {
    EXPECT_FLOAT_EQ(v[i].y, v[i + 1].y);
    const int row = int(std::floor(v[i].y)) - 50;
    EXPECT_EQ(rows.count(row), 0u) << "row " << row << " twice";
    rows[row] = {int(std::lround(v[i].x - 0.1f)) - 50, int(std::lround(v[i + 1].x - 1.1f)) - 50};
  }
  return rows;
}

TEST_F(D3D11Draw, FilledEllipseRowsFollowTheStepping) {
  using Rows = std::map<int, std::pair<int, int>>;
  auto symmetric = [](std::initializer_list<int> halfWidths) {
    Rows r;
    const int n = int(halfWidths.size()) / 2;
    int row = -n;
    for (int w : halfWidths) r[row++] = {-w, w};
    return r;
  };
  struct Case {
    int rx, ry;
    Rows rows;
  };
  const Case cases[] = {{5, 3, symmetric({2, 4, 5, 5, 5, 4, 2})},
                        {3, 5, symmetric({1, 2, 2, 3, 3, 3, 3, 3, 2, 2, 1})},
                        {1, 1, symmetric({0, 1, 0})},
                        {10, 4, symmetric({2, 7, 9, 10, 10, 10, 9, 7, 2})}};
  for (const Case& c : cases) {
    vzplat::GpuRecord_ClearTrace();
    ASSERT_EQ(Graphics_D3D11_DrawOval(50, 50, c.rx, c.ry, 0xFFFFFF, 1, 0, 0), 0);
    const std::vector<std::string> d = Draws();
    ASSERT_EQ(d.size(), 1u);
    EXPECT_EQ(FilledRows(int(c.rows.size() * 2)), c.rows) << c.rx << "x" << c.ry;
  }
  // A filled circle of radius 1 is a plus sign; the outline ellipse 2 x 1 eight points.
  ASSERT_EQ(Graphics_D3D11_DrawCircle(50, 50, 1, 0xFFFFFF, 1, 0, 0), 0);
  EXPECT_EQ(FilledRows(6), symmetric({0, 1, 0}));
  vzplat::GpuRecord_ClearTrace();
  ASSERT_EQ(Graphics_D3D11_DrawOval(50, 50, 2, 1, 0xFFFFFF, 0, 0, 0), 0);
  EXPECT_EQ(Draws(), std::vector<std::string>{"Draw(8, 0)"});
  // Partly above the area: no rows above it, the spans clamped to it.
  SetArea(48, 48, 640, 480);
  ASSERT_EQ(Graphics_D3D11_DrawOval(50, 50, 5, 3, 0xFFFFFF, 1, 0, 0), 0);
  const Rows clipped = FilledRows(10);
  EXPECT_EQ(clipped, (Rows{{-2, {-2, 4}}, {-1, {-2, 5}}, {0, {-2, 5}}, {1, {-2, 5}}, {2, {-2, 4}}}));
  EXPECT_EQ(Graphics_D3D11_DrawOval(50, 50, 0, 3, 0xFFFFFF, 1, 0, 0), -1);
}

// Radii of about 2^31 take only the steps the draw area shows: a circle about the area puts no
// point in it and fills each of its rows once; one whose top crosses it puts a point on each of its
// columns. Ellipses are walked with radii of at most 46,340, the software renderer's.
TEST_F(D3D11Draw, HugeCirclesAndEllipsesDrawWhatTheAreaShows) {
  SetArea(0, 0, 640, 480);
  ASSERT_EQ(Graphics_D3D11_DrawCircle(320, 240, INT_MAX, 0xFFFFFF, 0, 0, 0), 0);
  EXPECT_TRUE(Draws().empty());
  ASSERT_EQ(Graphics_D3D11_DrawCircle(320, 240, INT_MAX, 0xFFFFFF, 1, 0, 0), 0);
  EXPECT_EQ(Draws(), std::vector<std::string>{"Draw(960, 0)"});
  for (int i = 0; i < 960; i += 2) {
    EXPECT_FLOAT_EQ(Chunk()[i].x, 0.1f);
    EXPECT_FLOAT_EQ(Chunk()[i + 1].x, 640.1f);
  }
  vzplat::GpuRecord_ClearTrace();
  ASSERT_EQ(Graphics_D3D11_DrawCircle(320, INT_MAX - 90, INT_MAX - 100, 0xFFFFFF, 0, 0, 0), 0);
  EXPECT_EQ(Draws(), std::vector<std::string>{"Draw(640, 0)"});
  std::set<int> columns;
  for (int i = 0; i < 640; ++i) {
    EXPECT_FLOAT_EQ(Chunk()[i].y, 10.1f);
    columns.insert(int(std::floor(Chunk()[i].x)));
  }
  EXPECT_EQ(columns.size(), 640u);

  vzplat::GpuRecord_ClearTrace();
  ASSERT_EQ(Graphics_D3D11_DrawOval(320, 240, 46340, 1, 0xFFFFFF, 1, 0, 0), 0);
  ASSERT_EQ(Graphics_D3D11_DrawOval(320, 240, INT_MAX, 3, 0xFFFFFF, 1, 0, 0), 0);
  const std::vector<std::string> d = Draws();
  ASSERT_EQ(d.size(), 2u);
  EXPECT_EQ(d[1], "Draw(14, 0)");  // rows 237 to 243
  EXPECT_FLOAT_EQ(Chunk()[0].x, 0.1f);  // the middle row across the area
  EXPECT_FLOAT_EQ(Chunk()[1].x, 640.1f);
}

// Circles across the edges of a 96 x 64 area, radii up to 2^31 - 101: the pixels of the points and
// spans drawn, each as often as it is drawn, are the software renderer's writes.
TEST_F(D3D11Draw, CirclesAcrossTheAreaAreTheSoftwareRenderersPixels) {
  using Counts = std::map<std::pair<int, int>, int>;
  SetArea(0, 0, 96, 64);
  const MEMIMG_RECT area{0, 0, 96, 64};
  struct Circle {
    int x, y, r;
  };
  const Circle circles[] = {{-8, 20, 25},       {90, 58, 14},        {48, -3, 9},     {95, 0, 1},
                            {0, 63, 0},         {-2121272, 2121352, 3000000},     {48, INT_MAX - 90, INT_MAX - 100},
                            {-1518500210, 1518500280, INT_MAX}};
  for (const Circle& c : circles)
    for (const int fill : {0, 1}) {
      SCOPED_TRACE(std::to_string(c.x) + ", " + std::to_string(c.y) + " radius " + std::to_string(c.r) +
                   (fill ? " filled" : ""));
      vzplat::GpuRecord_ClearTrace();
      ASSERT_EQ(Graphics_D3D11_DrawCircle(c.x, c.y, c.r, 0xFFFFFF, fill, 0, 0), 0);
      const std::vector<std::string> d = Draws();
      ASSERT_LE(d.size(), 1u);
      const int n = d.empty() ? 0 : std::stoi(d[0].substr(5));
      Counts drawn;
      for (int i = 0; i < n; i += fill ? 2 : 1) {
        const int y = int(std::floor(Chunk()[i].y));
        if (!fill) {
          ++drawn[{int(std::floor(Chunk()[i].x)), y}];
          continue;
        }
        for (int x = int(std::floor(Chunk()[i].x)); x < int(std::floor(Chunk()[i + 1].x)); ++x) ++drawn[{x, y}];
      }
      memimg_test::Img soft(96, 64, MEMIMG_COLOR_32);
      MemImg_Clear(soft.get(), nullptr, 0);
      memimg_test::SetState(2, 255, 0xFFFFFF, area);  // adding 1: each pixel counts its writes
      MemImg_DrawCircle(soft.get(), c.x, c.y, c.r, 1, fill, 0, 0);
      Counts written;
      for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 96; ++x)
          if (soft.px(x, y)) written[{x, y}] = int(soft.px(x, y));
      EXPECT_EQ(drawn, written);
      EXPECT_FALSE(written.empty() && c.r > 1);
    }
}

TEST_F(D3D11Draw, RefusedShapesDrawNothing) {
  a_.Make(8, 8, 2, 1, 8);
  vzplat::GpuRecord_ClearTrace();
  EXPECT_EQ(Graphics_D3D11_DrawCircleThickness(50, 50, 10, 0xFFFFFF, 1), -1);
  float corners[16] = {};
  const DRAW_QUAD_LIST list{1, corners, 0, 0};
  EXPECT_EQ(Graphics_D3D11_DrawGraphQuadList(&list, &a_.g, nullptr), -1);
  EXPECT_EQ(Graphics_D3D11_DrawLine(4, 4, 4, 4, 0xFFFFFF), 0);
  EXPECT_EQ(D3D11Batch.count, 0);
  EXPECT_TRUE(Draws().empty());
}

TEST_F(D3D11Draw, ThickCircleDrawsOneOrTwoSpansARow) {
  vzplat::GpuRecord_ClearTrace();
  ASSERT_EQ(Graphics_D3D11_DrawCircleThickness(50, 50, 10, 0xFFFFFF, 3), 0);
  const std::vector<std::string> d = Draws();
  ASSERT_EQ(d.size(), 1u);
  // Every span sits at row + 0.1 and ends one past its last pixel.
  const VTX2D_COLOR* v = Chunk();
  const int count = std::stoi(d[0].substr(5));
  ASSERT_GT(count, 0);
  std::map<int, int> spansPerRow;
  for (int i = 0; i < count; i += 2) {
    EXPECT_NEAR(v[i].y - std::floor(v[i].y), 0.1f, 1e-4);
    EXPECT_GT(v[i + 1].x, v[i].x);
    ++spansPerRow[int(std::floor(v[i].y))];
  }
  EXPECT_EQ(spansPerRow[50], 2);  // the middle row: both sides of the ring
  EXPECT_EQ(spansPerRow[40], 1);  // the top: one span
}

TEST_F(D3D11Draw, CallerVerticesGoAsTheyAreInOneDraw) {
  VERTEX_2D v[3] = {{1, 2, 0, 1, 0x10, 0x20, 0x30, 0x40, 0, 0}, {5, 2, 0, 1, 1, 2, 3, 4, 1, 0}, {1, 9, 0, 1, 9, 8, 7, 6, 0, 1}};
  VERTEX_2D before[3];
  std::memcpy(before, v, sizeof v);
  ASSERT_EQ(Graphics_D3D11_DrawPrimitives(v, 3, D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST, nullptr, 1, 0, 0, 0, 0), 0);
  EXPECT_EQ(std::memcmp(before, v, sizeof v), 0);
  EXPECT_EQ(Draws(), std::vector<std::string>{"Draw(3, 0)"});
  EXPECT_EQ(D3D11DrawSettings.lastFlags, DRAW_FLAG_TRANS | DRAW_FLAG_CULL | DRAW_FLAG_SAMPLER_ADDRESS);
}

}  // namespace
}  // namespace VuZor
