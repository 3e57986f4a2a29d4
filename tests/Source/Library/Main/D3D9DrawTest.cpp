// The Direct3D 9 draw bodies on the device's recording mode: where graph and shape vertices land in
// the system-memory batch (half a pixel up and left of Direct3D 11, colour in each triangle's first
// vertex), the immediate draws in the trace, and the inline emptying of the batch.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "D3D9TestUtil.h"
#include "PrivateFolder.h"
#include "RoVirozeru.h"
#include "RoVirozeruD3D9Bodies.h"
#include "RoVirozeruDraw.h"
#include "RoVirozeruScreen.h"
#include "Windows/RoVirozeruGraphBodies.h"
#include "Windows/VzGraphicsHw.h"

namespace VuZor {
// The bodies, as the dispatch list declares them for the dispatchers.
int Graphics_D3D9_DrawImageAt(int, int, float, float, GRAPH_RECORD*, GRAPH_RECORD*, int, int);
int Graphics_D3D9_DrawStretchGraph(int, int, int, int, float, float, float, float, GRAPH_RECORD*, GRAPH_RECORD*, int,
                                   int);
int Graphics_D3D9_DrawQuadGraph(float, float, float, float, float, float, float, float, GRAPH_RECORD*, GRAPH_RECORD*,
                                int, int);
int Graphics_D3D9_DrawRotatedGraph(int, int, float, float, double, double, GRAPH_RECORD*, GRAPH_RECORD*, int, int, int,
                                   int);
int Graphics_D3D9_DrawRotatedGraphFast(int, int, float, float, float, float, GRAPH_RECORD*, GRAPH_RECORD*, int, int,
                                       int, int);
int Graphics_D3D9_DrawGraphQuadList(const DRAW_QUAD_LIST*, GRAPH_RECORD*, GRAPH_RECORD*);
int Graphics_D3D9_LineBody(int, int, int, int, uint32_t);
int Graphics_D3D9_DrawFilledBox(int, int, int, int, uint32_t);
int Graphics_D3D9_TriangleBody(int, int, int, int, int, int, uint32_t, int);
int Graphics_D3D9_DrawQuadrangle(float, float, float, float, float, float, float, float, uint32_t, int);
int Graphics_D3D9_CircleBody(int, int, int, uint32_t, int, int, int);
int Graphics_D3D9_DrawCircleThickness(int, int, int, uint32_t, int);
int Graphics_D3D9_OvalBody(int, int, int, int, uint32_t, int, int, int);
int Graphics_D3D9_DrawPrimitives(VERTEX_2D*, int, int, GRAPH_RECORD*, int, int, int, int, int);

namespace {

const ::testing::Environment* const g_folder = vztest::UsePrivateFolder("d3d9drawtest");

std::vector<std::string> Calls(const char* method) { return vzplat::GpuRecord_Calls(method); }
// The argument list of a traced call, e.g. "(5, 0, 64, 122, 101, 28)".
std::string ArgsOf(const std::string& call) {
  const size_t open = call.find('('), close = call.find(')', open);
  return call.substr(open, close - open + 1);
}

constexpr uint32_t kOld = 0x01020304;  // a colour the batch held before
constexpr float kOldRhw = 2.0f;       // and an rhw no body may write

// A graph of one row of tiles over square textures of `tex` texels, each tile w x h.
struct TestGraph {
  GRAPH_RECORD g{};
  GRAPH_ORIG_IMAGE orig{};
  GRAPH_TEXTURE_TILE tiles[2]{};
  IDirect3DTexture9* tex[2]{};
  D3D9_ORIG_TEXTURE device[2]{};

  void Make(int w, int h, int count, int texSize) {
    orig.Desc.Alpha = 1;
    g.Orig = &orig;
    g.Width = w * count;
    g.Height = h;
    g.WidthF = float(g.Width);
    g.HeightF = float(g.Height);
    g.PartCount = count;
    for (int i = 0; i < count; ++i) {
      ASSERT_EQ(D3D9Platform.Device->CreateTexture(UINT(texSize), UINT(texSize), 1, 0, D3DFMT_A8R8G8B8,
                                                   D3DPOOL_MANAGED, &tex[i], nullptr),
                D3D_OK);
      device[i].texture = tex[i];
      tiles[i] = GRAPH_TEXTURE_TILE{&device[i], 0, 0, w, h, texSize, texSize};
      GRAPH_DRAW_PART& p = g.Parts[i];
      p.Tile = &tiles[i];
      for (int k = 0; k < 4; ++k) {
        const float x = float(i * w) + (k & 1 ? float(w) : 0.0f), y = k & 2 ? float(h) : 0.0f;
        p.Vertex[k][0] = x;
        p.Vertex[k][1] = y;
        p.Vertex[k][2] = k & 1 ? float(w) / float(texSize) : 0.0f;
        p.Vertex[k][3] = k & 2 ? float(h) / float(texSize) : 0.0f;
        p.AboveDiagonal[k] = y <= g.HeightF - x * g.HeightF / g.WidthF;
      }
    }
  }
  void Release() {
    for (IDirect3DTexture9*& t : tex)
      if (t) t->Release(), t = nullptr;
  }
};

class D3D9Draw : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    ASSERT_TRUE(vzplat::GpuRecord_Start("", &error)) << error;
    ASSERT_EQ(d3d9_test::MakeBackEnd(640, 480), "");
    SetArea(0, 0, 640, 480);
    DrawState.drawZ = 0.25f;
    DrawState.blendGraph = 0;
    GraphDrawExtras = GRAPH_DRAW_EXTRAS{};
    GraphicsSystem.deviceReady = 1;  // colour codes unpacked as the hardware path's 0xRRGGBB
    Graphics_D3D9_FlushVertexBatch(0);
    MarkArrays();
    vzplat::GpuRecord_ClearTrace();
  }
  void TearDown() override {
    Graphics_D3D9_FlushVertexBatch(0);
    Graphics_D3D9_SetBlendTexture(nullptr, 0, 0);
    Graphics_D3D9_SetDrawTexture(nullptr);
    a_.Release();
    GraphicsSystem.deviceReady = 0;
    d3d9_test::ReleaseBackEnd();
    vzplat::GpuRecord_Stop();
  }
  static void SetArea(int l, int t, int r, int b) {
    const int a[4] = {l, t, r, b};
    for (int i = 0; i < 4; ++i) {
      DrawState.drawArea[i] = a[i];
      DrawState.drawAreaF[i] = float(a[i]);
    }
  }
  // Colour and rhw of the first vertices of every 2D array set to values no body writes.
  static void MarkArrays() {
    for (int column = 0; column < 3; ++column) {
      const int stride = D3D9_BatchStrides[column];
      for (int i = 0; i < 64; ++i) {
        uint8_t* v = D3D9Batch.starts[0][column] + size_t(i) * size_t(stride);
        std::memcpy(v + 12, &kOldRhw, 4);
        std::memcpy(v + 16, &kOld, 4);
      }
    }
  }
  // The queued vertices of the batch.
  template <class V>
  static std::vector<V> Queued() {
    std::vector<V> out(size_t(D3D9Batch.count));
    if (!out.empty()) std::memcpy(out.data(), D3D9Batch.starts[0][D3D9Batch.column], out.size() * sizeof(V));
    return out;
  }
  // The last chunk an immediate shape drew.
  static const VTX2D_COLOR* Chunk() { return static_cast<const VTX2D_COLOR*>(GraphicsSystem.tempBuffer[0].data); }

  TestGraph a_;
};

// ---- Graphs ----

TEST_F(D3D9Draw, GraphAtAPositionIsHalfAPixelUpLeftAndColouredInEachTrianglesFirstVertex) {
  a_.Make(16, 8, 1, 32);
  D3D9Batch.drawColor = 0xFF804020;
  ASSERT_EQ(Graphics_D3D9_DrawImageAt(10, 20, 10.0f, 20.0f, &a_.g, nullptr, 1, 1), 0);
  EXPECT_EQ(D3D9DrawSettings.lastFlags,
            DRAW_FLAG_TRANS | DRAW_FLAG_PIXEL_EXACT | DRAW_FLAG_TEXTURED | DRAW_FLAG_TEX_ALPHA);
  ASSERT_EQ(D3D9Batch.column, 1);
  std::vector<VTX2D_TEX> v = Queued<VTX2D_TEX>();
  ASSERT_EQ(v.size(), 6u);
  const float want[6][4] = {{9.5f, 19.5f, 0, 0},        {25.5f, 19.5f, 0.5f, 0},  {9.5f, 27.5f, 0, 0.25f},
                            {25.5f, 27.5f, 0.5f, 0.25f}, {9.5f, 27.5f, 0, 0.25f}, {25.5f, 19.5f, 0.5f, 0}};
  for (int i = 0; i < 6; ++i) {
    EXPECT_EQ(v[i].x, want[i][0]) << i;
    EXPECT_EQ(v[i].y, want[i][1]) << i;
    EXPECT_EQ(v[i].u, want[i][2]) << i;
    EXPECT_EQ(v[i].v, want[i][3]) << i;
    EXPECT_EQ(v[i].z, 0.25f);
    EXPECT_EQ(v[i].rhw, kOldRhw) << i;
    EXPECT_EQ(v[i].color, i == 0 || i == 3 ? 0xFF804020u : kOld) << i;
  }
  Graphics_D3D9_FlushVertexBatch(0);

  // Across the left edge at 20: a graph at a position is cut at the edge itself, a stretched one at
  // the edge minus half a pixel.
  SetArea(20, 0, 640, 480);
  ASSERT_EQ(Graphics_D3D9_DrawImageAt(12, 20, 12.0f, 20.0f, &a_.g, nullptr, 1, 1), 0);
  v = Queued<VTX2D_TEX>();
  ASSERT_EQ(v.size(), 6u);
  EXPECT_EQ(v[0].x, 20.0f);
  EXPECT_FLOAT_EQ(v[0].u, 8.5f / 32.0f);
  EXPECT_EQ(v[1].x, 27.5f);
  Graphics_D3D9_FlushVertexBatch(0);
  ASSERT_EQ(Graphics_D3D9_DrawStretchGraph(12, 20, 28, 28, 12, 20, 28, 28, &a_.g, nullptr, 1, 1), 0);
  v = Queued<VTX2D_TEX>();
  ASSERT_EQ(v.size(), 6u);
  EXPECT_EQ(v[0].x, 19.5f);
  EXPECT_FLOAT_EQ(v[0].u, 8.0f / 32.0f);
  EXPECT_EQ(v[1].x, 27.5f);
}

// The stages modulate by the vertex colour only when the preparation saw a brightness other than
// white: a brightness that needs them empties the batch drawn so far and prepares the next draw
// again, so the graphs before keep their white and the graph after takes the colour.
TEST_F(D3D9Draw, ABrightnessThatNeedsTheVertexColourPreparesTheNextDrawAgain) {
  a_.Make(16, 8, 1, 32);
  DrawState.brightness = 0xFFFFFF;
  Graphics_D3D9_UpdateDiffuseColor();
  ASSERT_EQ(Graphics_D3D9_DrawImageAt(10, 20, 10.0f, 20.0f, &a_.g, nullptr, 1, 1), 0);
  ASSERT_EQ(Graphics_D3D9_DrawImageAt(30, 20, 30.0f, 20.0f, &a_.g, nullptr, 1, 1), 0);
  EXPECT_EQ(D3D9DrawSettings.colorModulate, 0);
  EXPECT_EQ(D3D9Batch.count, 12);
  DrawState.brightness = 0xFF0000;
  Graphics_D3D9_UpdateDiffuseColor();
  ASSERT_EQ(Graphics_D3D9_DrawImageAt(10, 40, 10.0f, 40.0f, &a_.g, nullptr, 1, 1), 0);
  EXPECT_EQ(D3D9DrawSettings.colorModulate, 1);
  ASSERT_EQ(Calls("DrawPrimitiveUP").size(), 1u);
  EXPECT_EQ(ArgsOf(Calls("DrawPrimitiveUP")[0]).substr(0, 6), "(4, 4,");  // the two white graphs
  EXPECT_EQ(D3D9Batch.count, 6);
}

// Unscaled and unturned at (x, y): the corners on half-integers by the placement table.
TEST_F(D3D9Draw, TurnedGraphCornersFollowTheHalfPixelTable) {
  struct Case {
    int w, h;
    float left, right;
  };
  const Case cases[] = {{5, 5, -2.5f, 2.5f}, {5, 4, -2.5f, 2.5f}, {4, 4, -2.5f, 1.5f}, {4, 5, -1.5f, 2.5f}};
  for (const Case& c : cases) {
    a_.Release();
    a_ = TestGraph{};
    a_.Make(c.w, c.h, 1, 8);
    ASSERT_EQ(Graphics_D3D9_DrawRotatedGraph(100, 50, 100.0f, 50.0f, 1.0, 0.0, &a_.g, nullptr, 0, 0, 0, 1), 0);
    const std::vector<VTX2D_TEX> v = Queued<VTX2D_TEX>();
    ASSERT_EQ(v.size(), 6u);
    float lo = 1e9f, hi = -1e9f;
    for (const VTX2D_TEX& q : v) lo = std::min(lo, q.x), hi = std::max(hi, q.x);
    EXPECT_EQ(lo, 100.0f + c.left) << c.w << " x " << c.h;
    EXPECT_EQ(hi, 100.0f + c.right) << c.w << " x " << c.h;
    Graphics_D3D9_FlushVertexBatch(0);
  }
  // The fast turn: P half a pixel up and left of the float position.
  ASSERT_EQ(Graphics_D3D9_DrawRotatedGraphFast(0, 0, 100.0f, 50.0f, 1.0f, 0.0f, &a_.g, nullptr, 0, 0, 0, 0), 0);
  const std::vector<VTX2D_TEX> v = Queued<VTX2D_TEX>();
  ASSERT_EQ(v.size(), 6u);
  EXPECT_EQ(v[0].x, 97.5f);
  EXPECT_EQ(v[0].y, 47.0f);
}

TEST_F(D3D9Draw, QuadranglesFloatCornersUnshiftedIntegerCornersShiftedTrapeziumAnIndexedGrid) {
  a_.Make(16, 16, 1, 32);
  D3D9Batch.drawColor = 0xFF00FF00;
  ASSERT_EQ(Graphics_D3D9_DrawQuadGraph(10, 10, 26, 12, 14, 26, 30, 28, &a_.g, nullptr, 0, 0), 0);
  std::vector<VTX2D_TEX> v = Queued<VTX2D_TEX>();
  ASSERT_EQ(v.size(), 6u);
  EXPECT_EQ(v[0].x, 10.0f);
  EXPECT_EQ(v[0].y, 10.0f);
  EXPECT_EQ(v[1].color, kOld);
  Graphics_D3D9_FlushVertexBatch(0);
  MarkArrays();
  // The integer-corner path (the one a blend graph takes) moves both frames half a pixel and colours
  // all six vertices.
  ASSERT_EQ(Graphics_D3D9_DrawQuadGraphInt(10, 10, 26, 12, 14, 26, 30, 28, &a_.g, nullptr, 0, 0), 0);
  v = Queued<VTX2D_TEX>();
  ASSERT_EQ(v.size(), 6u);
  EXPECT_EQ(v[0].x, 9.5f);
  EXPECT_EQ(v[0].y, 9.5f);
  EXPECT_EQ(v[3].x, 29.5f);
  for (const VTX2D_TEX& q : v) EXPECT_EQ(q.color, 0xFF00FF00u);

  // A trapezium: what was queued is drawn first, then one indexed strip of 8 x 8 vertices: 124
  // indices, 122 primitives.
  vzplat::GpuRecord_ClearTrace();
  ASSERT_EQ(Graphics_D3D9_DrawQuadGraph(10, 10, 40, 10, 20, 30, 30, 30, &a_.g, nullptr, 0, 0), 0);
  const std::vector<std::string> up = Calls("DrawPrimitiveUP"), indexed = Calls("DrawIndexedPrimitiveUP");
  ASSERT_EQ(up.size(), 1u);
  ASSERT_EQ(indexed.size(), 1u);
  EXPECT_EQ(ArgsOf(indexed[0]), "(5, 0, 64, 122, 101, 28)");
  EXPECT_NEAR(D3D9GridVertices[63].x, 30.0f, 1e-4f);
  EXPECT_EQ(D3D9GridVertices[63].rhw, 1.0f);
  EXPECT_EQ(D3D9GridVertices[9].color, 0xFF00FF00u);
}

// The inline emptying follows the regular flush: a set skip flag draws nothing; and the first draw
// of a scene prepares again although its flag word is the last one.
TEST_F(D3D9Draw, InlineEmptyingHonoursTheSkipFlagAndANewSceneRepreparesTheDraw) {
  ASSERT_EQ(Graphics_D3D9_LineBody(1, 1, 5, 9, 0xFFFFFF), 0);
  ASSERT_EQ(D3D9Batch.count, 2);
  D3D9Batch.skip = 1;
  D3D9State.changed = 0;  // no preparation (which would choose the array anew) before the box
  DrawState.deviceStateDirty = 0;
  ASSERT_EQ(Graphics_D3D9_DrawFilledBox(0, 0, 4, 4, 0xFFFFFF), 0);
  EXPECT_EQ(Calls("DrawPrimitiveUP").size(), 0u);
  EXPECT_EQ(D3D9Batch.count, 6);
  EXPECT_EQ(D3D9Batch.primitiveType, D3DPT_TRIANGLELIST);
  D3D9Batch.skip = 0;
  // Another primitive type draws the six queued vertices.
  ASSERT_EQ(Graphics_D3D9_LineBody(1, 1, 5, 9, 0xFFFFFF), 0);
  ASSERT_EQ(Calls("DrawPrimitiveUP").size(), 1u);
  EXPECT_EQ(ArgsOf(Calls("DrawPrimitiveUP")[0]).substr(0, 7), "(4, 2, ");

  Graphics_D3D9_FlushVertexBatch(0);
  Graphics_D3D9_EndSceneIfOpen();
  vzplat::GpuRecord_ClearTrace();
  ASSERT_EQ(D3D9DrawSettings.lastFlags, DRAW_FLAG_VERTEX_COLOR);
  D3D9State.changed = 0;
  DrawState.deviceStateDirty = 0;
  ASSERT_EQ(Graphics_D3D9_LineBody(1, 1, 5, 9, 0xFFFFFF), 0);
  EXPECT_EQ(Calls("BeginScene").size(), 1u);
  EXPECT_EQ(D3D9DrawSettings.lastFlags, DRAW_FLAG_VERTEX_COLOR);  // set again by the preparation
}

TEST_F(D3D9Draw, QuadListQueuesItsCornersColouredInEveryVertex) {
  a_.Make(16, 8, 1, 32);
  D3D9Batch.drawColor = 0xFF204060;
  float corners[32];
  for (int q = 0; q < 2; ++q)
    for (int k = 0; k < 4; ++k) {
      float* c = corners + q * 16 + k * 4;
      c[0] = float(10 * q + (k & 1) * 4), c[1] = float((k >> 1) * 4), c[2] = (k & 1) * 0.25f, c[3] = (k >> 1) * 0.5f;
    }
  const DRAW_QUAD_LIST list{2, corners, 0, 1};
  ASSERT_EQ(Graphics_D3D9_DrawGraphQuadList(&list, &a_.g, nullptr), 0);
  EXPECT_EQ(D3D9DrawSettings.lastFlags, DRAW_FLAG_TRANS | DRAW_FLAG_TEXTURED | DRAW_FLAG_TEX_ALPHA);
  const std::vector<VTX2D_TEX> v = Queued<VTX2D_TEX>();
  ASSERT_EQ(v.size(), 12u);
  const int order[6] = {0, 1, 2, 3, 2, 1};
  for (int i = 0; i < 12; ++i) {
    const float* c = corners + (i / 6) * 16 + order[i % 6] * 4;
    EXPECT_EQ(v[i].x, c[0]) << i;
    EXPECT_EQ(v[i].y, c[1]) << i;
    EXPECT_EQ(v[i].u, c[2]) << i;
    EXPECT_EQ(v[i].color, 0xFF204060u) << i;
  }
  // A graph over two textures is refused.
  TestGraph two;
  two.Make(8, 8, 2, 8);
  EXPECT_EQ(Graphics_D3D9_DrawGraphQuadList(&list, &two.g, nullptr), -1);
  two.Release();
}

// ---- Shapes ----

TEST_F(D3D9Draw, AxisAlignedLinesPullOnlyTheEndPointBack) {
  struct Case {
    int x1, y1, x2, y2;
    float want[2][2];
  };
  const Case cases[] = {{10, 20, 15, 20, {{10, 20}, {14.9f, 20}}},
                        {15, 20, 10, 20, {{15, 20}, {10.1f, 20}}},
                        {3, 4, 3, 9, {{3, 4}, {3, 8.9f}}},
                        {3, 9, 3, 4, {{3, 9}, {3, 4.1f}}},
                        {1, 2, 7, 5, {{1, 2}, {7, 5}}}};
  D3D9Batch.drawColor = 0xFF808080;
  for (const Case& c : cases) {
    ASSERT_EQ(Graphics_D3D9_LineBody(c.x1, c.y1, c.x2, c.y2, 0xFF0000), 0);
    const std::vector<VTX2D_COLOR> v = Queued<VTX2D_COLOR>();
    ASSERT_GE(v.size(), 2u);
    const VTX2D_COLOR* last = &v[v.size() - 2];
    for (int i = 0; i < 2; ++i) {
      EXPECT_FLOAT_EQ(last[i].x, c.want[i][0]) << c.x1 << "," << c.y1;
      EXPECT_FLOAT_EQ(last[i].y, c.want[i][1]) << c.x1 << "," << c.y1;
      EXPECT_EQ(last[i].color, 0xFF800000u);  // red weighted by the brightness, in both vertices
    }
  }
  EXPECT_EQ(D3D9Batch.primitiveType, D3DPT_LINELIST);
}

TEST_F(D3D9Draw, FilledShapesColourOnlyTheFirstVertexOfEachTriangle) {
  ASSERT_EQ(Graphics_D3D9_TriangleBody(0, 0, 10, 0, 0, 10, 0x00FF00, 1), 0);
  ASSERT_EQ(Graphics_D3D9_DrawFilledBox(20, 20, 10, 10, 0x0000FF), 0);
  const std::vector<VTX2D_COLOR> v = Queued<VTX2D_COLOR>();
  ASSERT_EQ(v.size(), 9u);
  const uint32_t want[9] = {0xFF00FF00, kOld, kOld, 0xFF0000FF, kOld, kOld, 0xFF0000FF, kOld, kOld};
  for (int i = 0; i < 9; ++i) EXPECT_EQ(v[i].color, want[i]) << i;
  // The box on its ordered integer corners.
  EXPECT_EQ(v[3].x, 10.0f);
  EXPECT_EQ(v[3].y, 10.0f);
  EXPECT_EQ(v[6].x, 20.0f);
  EXPECT_EQ(v[6].y, 20.0f);
}

TEST_F(D3D9Draw, CircleSpansTakeTheMeasuredEdgeOffsetsThickSpansNone) {
  // Row 7 of a filled circle about (6, 7) of radius 5 runs 1..11, cut to 3..9 by the draw area.
  SetArea(3, 0, 10, 480);
  for (float left : {-0.5f, -0.1f}) {
    D3D9DeviceInfo.CircleSpanLeft = left;
    D3D9DeviceInfo.CircleSpanRight = -0.5f;
    vzplat::GpuRecord_ClearTrace();
    ASSERT_EQ(Graphics_D3D9_CircleBody(6, 7, 5, 0xFFFFFF, 1, 0, 0), 0);
    const std::vector<std::string> draws = Calls("DrawPrimitiveUP");
    ASSERT_EQ(draws.size(), 1u);
    EXPECT_EQ(ArgsOf(draws[0]).substr(0, 8), "(2, 11, ");  // 11 rows, one line each
    const VTX2D_COLOR* c = Chunk();
    int found = 0;
    for (int i = 0; i < 22; i += 2) {
      if (c[i].y != 7.0f) continue;
      ++found;
      EXPECT_EQ(c[i].x, 3.0f + left);
      EXPECT_EQ(c[i + 1].x, 9.5f);
      EXPECT_EQ(c[i + 1].y, 7.0f);
    }
    EXPECT_EQ(found, 1);
  }
  // An outline point stands on its pixel.
  SetArea(0, 0, 640, 480);
  ASSERT_EQ(Graphics_D3D9_CircleBody(50, 40, 5, 0xFFFFFF, 0, 0, 0), 0);
  EXPECT_EQ(Chunk()[0].x, 45.0f);
  EXPECT_EQ(Chunk()[0].y, 40.0f);

  // A thick circle's spans run from left to right + 1 on the row, as the front's span table says.
  ASSERT_EQ(Graphics_D3D9_DrawCircleThickness(50, 40, 10, 0xFFFFFF, 4), 0);
  std::vector<THICK_SPAN_ROW> table(480);
  Graphics_FillOvalThicknessSpans(50, 40, 10, 4, table.data());
  int row = 0;
  while (table[size_t(row)].flags == 0) ++row;
  const THICK_SPAN_ROW& t = table[size_t(row)];
  const int right = (t.flags & 0xC) == 0 || t.innerRight <= t.innerLeft ? t.outerRight : t.innerLeft;
  EXPECT_EQ(Chunk()[0].x, float(t.outerLeft));
  EXPECT_EQ(Chunk()[0].y, float(row));
  EXPECT_EQ(Chunk()[1].x, float(right + 1));
  // Row 7 at the top of a ring about (6, 27), cut to 3..9: the line (3, 7)-(10, 7).
  SetArea(3, 0, 10, 480);
  ASSERT_EQ(Graphics_D3D9_DrawCircleThickness(6, 27, 20, 0xFFFFFF, 2), 0);
  bool row7 = false;
  for (int i = 0; i < 8 && !row7; i += 2)
    if (Chunk()[i].y == 7.0f) {
      row7 = true;
      EXPECT_EQ(Chunk()[i].x, 3.0f);
      EXPECT_EQ(Chunk()[i + 1].x, 10.0f);
      EXPECT_EQ(Chunk()[i + 1].y, 7.0f);
    }
  EXPECT_TRUE(row7);
  EXPECT_EQ(Graphics_D3D9_DrawCircleThickness(50, 40, 10, 0xFFFFFF, 1), -1);
  EXPECT_EQ(Graphics_D3D9_OvalBody(50, 40, 0, 3, 0xFFFFFF, 1, 0, 0), -1);
}

TEST_F(D3D9Draw, QuadrangleIsDrawnAtOnceAsAStripOrAClosedLine) {
  ASSERT_EQ(Graphics_D3D9_LineBody(1, 1, 5, 9, 0xFFFFFF), 0);
  ASSERT_EQ(Graphics_D3D9_DrawQuadrangle(0, 0, 10, 0, 10, 10, 0, 10, 0xFFFFFF, 1), 0);
  ASSERT_EQ(Graphics_D3D9_DrawQuadrangle(0, 0, 10, 0, 10, 10, 0, 10, 0xFFFFFF, 0), 0);
  const std::vector<std::string> draws = Calls("DrawPrimitiveUP");
  ASSERT_EQ(draws.size(), 3u);  // the queued line first
  EXPECT_EQ(ArgsOf(draws[1]).substr(0, 7), "(5, 2, ");
  EXPECT_EQ(ArgsOf(draws[2]).substr(0, 7), "(3, 4, ");
  EXPECT_NE(ArgsOf(draws[2]).find(", 20)"), std::string::npos);
  EXPECT_EQ(D3D9Batch.count, 0);
}

// ---- Caller vertices ----

TEST_F(D3D9Draw, CallerVerticesGoAtOnceAndTheFilterDrawFillsQuadsFromTheFirstTile) {
  a_.Make(16, 8, 1, 32);
  Graphics_D3D9_SetBlendTexture(a_.tex[0], 32, 32);
  VERTEX_2D v[12]{};
  ASSERT_EQ(Graphics_D3D9_DrawPrimitives(v, 4, D3DPT_TRIANGLESTRIP, &a_.g, 1, 0, 0, 0, 0), 0);
  EXPECT_EQ(D3D9DrawSettings.blendTexture, nullptr);
  EXPECT_EQ(D3D9DrawSettings.mainTexture, a_.tex[0]);
  EXPECT_EQ(D3D9DrawSettings.lastFlags, 0x5078u | DRAW_FLAG_TRANS | DRAW_FLAG_TEXTURED | DRAW_FLAG_TEX_ALPHA);
  ASSERT_EQ(Calls("DrawPrimitiveUP").size(), 1u);
  EXPECT_EQ(ArgsOf(Calls("DrawPrimitiveUP")[0]).substr(0, 7), "(5, 2, ");

  // Texture-coordinate mode 1, mirrored left to right: both quads from the first tile.
  ASSERT_EQ(Graphics_D3D9_DrawGraphPrimitive2D(v, 12, D3DPT_TRIANGLELIST, &a_.g, 0, 1, 0, 1, 0, 0, 0), 0);
  EXPECT_EQ(D3D9DrawSettings.lastFlags, 0x1000u | DRAW_FLAG_TEXTURED | DRAW_FLAG_TEX_ALPHA);
  for (int q = 0; q < 12; q += 6) {
    const float u[6] = {0.5f, 0, 0.5f, 0, 0.5f, 0}, vv[6] = {0, 0, 0.25f, 0.25f, 0.25f, 0};
    for (int i = 0; i < 6; ++i) {
      EXPECT_EQ(v[q + i].u, u[i]) << q + i;
      EXPECT_EQ(v[q + i].v, vv[i]) << q + i;
    }
  }
  EXPECT_EQ(ArgsOf(Calls("DrawPrimitiveUP")[1]).substr(0, 7), "(4, 4, ");
}

TEST_F(D3D9Draw, WithoutADeviceEveryBodyRefusesAndTheGridAnswers0) {
  a_.Make(16, 8, 1, 32);
  IDirect3DDevice9* device = D3D9Platform.Device;
  D3D9Platform.Device = nullptr;
  VERTEX_2D v[4]{};
  const DRAW_QUAD_LIST list{0, nullptr, 0, 0};
  const int results[] = {
      Graphics_D3D9_DrawImageAt(0, 0, 0, 0, &a_.g, nullptr, 0, 1),
      Graphics_D3D9_DrawStretchGraph(0, 0, 4, 4, 0, 0, 4, 4, &a_.g, nullptr, 0, 1),
      Graphics_D3D9_DrawQuadGraph(0, 0, 4, 0, 0, 4, 4, 4, &a_.g, nullptr, 0, 0),
      Graphics_D3D9_DrawRotatedGraph(0, 0, 0, 0, 1.0, 0.5, &a_.g, nullptr, 0, 0, 0, 1),
      Graphics_D3D9_DrawGraphQuadList(&list, &a_.g, nullptr),
      Graphics_D3D9_LineBody(0, 0, 4, 4, 0),
      Graphics_D3D9_DrawQuadrangle(0, 0, 4, 0, 4, 4, 0, 4, 0, 1),
      Graphics_D3D9_CircleBody(9, 9, 3, 0, 1, 0, 0),
      Graphics_D3D9_DrawPrimitives(v, 4, D3DPT_TRIANGLESTRIP, nullptr, 0, 0, 0, 0, 0),
      Graphics_D3D9_DrawGraphPrimitive2D(v, 4, D3DPT_TRIANGLESTRIP, &a_.g, 0, 0, 0, 0, 0, 0, 0),
  };
  D3D9Platform.Device = device;
  for (int r : results) EXPECT_EQ(r, -1);
  D3D9Platform.Device = nullptr;
  EXPECT_EQ(Graphics_D3D9_DrawVertexGrid(D3D9GridVertices, 8, 8), 0);
  D3D9Platform.Device = device;
  EXPECT_EQ(Calls("DrawPrimitiveUP").size(), 0u);
  EXPECT_EQ(Calls("BeginScene").size(), 0u);
}

}  // namespace
}  // namespace VuZor
