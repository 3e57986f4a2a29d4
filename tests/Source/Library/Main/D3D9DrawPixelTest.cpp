// The Direct3D 9 draw bodies' pixels on the device (llvmpipe without a display), with the built-in
// pixel shaders (shader model 3.0) and with the fixed-function stages (below 2.0): the half-pixel
// offsets put graphs, boxes, circle spans, points and turned graphs on exactly the pixels they cover.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "D3D9TestUtil.h"
#include "RoVirozeru.h"
#include "RoVirozeruD3D9Bodies.h"
#include "RoVirozeruScreen.h"

namespace VuZor {
int Graphics_D3D9_DrawImageAt(int, int, float, float, GRAPH_RECORD*, GRAPH_RECORD*, int, int);
int Graphics_D3D9_DrawStretchGraph(int, int, int, int, float, float, float, float, GRAPH_RECORD*, GRAPH_RECORD*, int,
                                   int);
int Graphics_D3D9_DrawRotatedGraph(int, int, float, float, double, double, GRAPH_RECORD*, GRAPH_RECORD*, int, int, int,
                                   int);
int Graphics_D3D9_LineBody(int, int, int, int, uint32_t);
int Graphics_D3D9_DrawFilledBox(int, int, int, int, uint32_t);
int Graphics_D3D9_DrawOutlineBox(int, int, int, int, uint32_t);
int Graphics_D3D9_CircleBody(int, int, int, uint32_t, int, int, int);
int Graphics_D3D9_DrawPrimitives(VERTEX_2D*, int, int, GRAPH_RECORD*, int, int, int, int, int);

namespace {

constexpr int kW = 64, kH = 32;

// A white graph of w x h in the corner of an 8 x 8 texture.
struct WhiteGraph {
  GRAPH_RECORD g{};
  GRAPH_ORIG_IMAGE orig{};
  GRAPH_TEXTURE_TILE tile{};
  IDirect3DTexture9* tex = nullptr;
  D3D9_ORIG_TEXTURE device{};

  void Make(int w, int h) {
    ASSERT_EQ(D3D9Platform.Device->CreateTexture(8, 8, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &tex, nullptr), D3D_OK);
    D3DLOCKED_RECT r{};
    ASSERT_EQ(tex->LockRect(0, &r, nullptr, 0), D3D_OK);
    for (int y = 0; y < 8; ++y) std::memset(static_cast<uint8_t*>(r.pBits) + y * r.Pitch, 0xFF, 32);
    tex->UnlockRect(0);
    g.Orig = &orig;
    g.Width = w, g.Height = h, g.WidthF = float(w), g.HeightF = float(h);
    g.PartCount = 1;
    device.texture = tex;
    tile = GRAPH_TEXTURE_TILE{&device, 0, 0, w, h, 8, 8};
    GRAPH_DRAW_PART& p = g.Parts[0];
    p.Tile = &tile;
    for (int k = 0; k < 4; ++k) {
      p.Vertex[k][0] = k & 1 ? float(w) : 0.0f;
      p.Vertex[k][1] = k & 2 ? float(h) : 0.0f;
      p.Vertex[k][2] = p.Vertex[k][0] / 8.0f;
      p.Vertex[k][3] = p.Vertex[k][1] / 8.0f;
      p.AboveDiagonal[k] = 1;
    }
  }
};

class D3D9DrawPixel : public ::testing::Test {
 protected:
  void Make(const std::string& script) {
    vzplat::Gpu_SetHeadless(true);
    std::string error;
    ASSERT_TRUE(vzplat::Gpu_D3D9Script(script, &error)) << error;
    ASSERT_EQ(d3d9_test::MakeBackEnd(kW, kH), "") << "no GL on EGL";
    for (int i = 0; i < 4; ++i) DrawState.drawAreaF[i] = float(DrawState.drawArea[i]);
    GraphicsSystem.deviceReady = 1;
    // The spans of the pixel-centre outcome that sets both edges half a pixel in.
    D3D9DeviceInfo.CircleSpanLeft = D3D9DeviceInfo.CircleSpanRight = -0.5f;
  }
  void TearDown() override {
    Graphics_D3D9_SetDrawTexture(nullptr);
    for (WhiteGraph* g : {&a_, &b_})
      if (g->tex) g->tex->Release(), g->tex = nullptr;
    GraphicsSystem.deviceReady = 0;
    d3d9_test::ReleaseBackEnd();
    vzplat::Gpu_D3D9Script("");
  }
  // The scene, and which pixels it lit.
  std::vector<bool> Draw() {
    // The point the start-up queues goes before the clear, as the front's clear draws the batch first.
    Graphics_D3D9_FlushVertexBatch(0);
    Graphics_D3D9_DeviceClear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
    a_.Make(6, 4);
    b_.Make(5, 3);
    Graphics_D3D9_DrawImageAt(2, 2, 2.0f, 2.0f, &a_.g, nullptr, 0, 1);
    Graphics_D3D9_DrawStretchGraph(2, 10, 14, 14, 2, 10, 14, 14, &a_.g, nullptr, 0, 1);
    Graphics_D3D9_DrawRotatedGraph(40, 4, 40.0f, 4.0f, 1.0, 0.0, &b_.g, nullptr, 0, 0, 0, 1);
    Graphics_D3D9_DrawFilledBox(20, 2, 26, 6, 0xFFFFFF);
    Graphics_D3D9_DrawOutlineBox(2, 20, 8, 26, 0xFFFFFF);
    Graphics_D3D9_CircleBody(30, 4, 1, 0xFFFFFF, 1, 0, 0);
    Graphics_D3D9_LineBody(20, 20, 26, 20, 0xFFFFFF);
    Graphics_D3D9_CircleBody(40, 20, 2, 0xFFFFFF, 0, 0, 0);
    VERTEX_2D points[3] = {{50, 20, 0, 1, 255, 255, 255, 255, 0, 0},
                           {52, 22, 0, 1, 255, 255, 255, 255, 0, 0},
                           {63, 31, 0, 1, 255, 255, 255, 255, 0, 0}};
    Graphics_D3D9_DrawPrimitives(points, 3, 1, nullptr, 0, 0, 0, 0, 0);
    Graphics_D3D9_FlushVertexBatch(0);
    const std::vector<uint32_t> p = d3d9_test::BackBufferPixels();
    std::vector<bool> lit(p.size());
    for (size_t i = 0; i < p.size(); ++i) lit[i] = (p[i] & 0xFFFFFF) != 0;
    return lit;
  }
  // The pixels each draw covers by its own rule.
  static std::vector<bool> Expected() {
    std::vector<bool> e(size_t(kW) * kH);
    auto fill = [&](int l, int t, int r, int b) {
      for (int y = t; y < b; ++y)
        for (int x = l; x < r; ++x) e[size_t(y) * kW + x] = true;
    };
    fill(2, 2, 8, 6);      // the graph at (2, 2)
    fill(2, 10, 14, 14);   // stretched into (2, 10)-(14, 14)
    fill(38, 3, 43, 6);    // 5 x 3 centred on (40, 4): corners at 37.5 and 42.5, 2.5 and 5.5
    fill(20, 2, 26, 6);    // the filled box
    fill(2, 20, 8, 21), fill(2, 25, 8, 26), fill(2, 20, 3, 26), fill(7, 20, 8, 26);  // its outline
    fill(29, 4, 32, 5), fill(30, 3, 31, 4), fill(30, 5, 31, 6);  // a plus sign of radius 1
    fill(20, 20, 26, 21);  // the line leaves its last pixel
    fill(38, 19, 39, 22), fill(42, 19, 43, 22), fill(39, 18, 42, 19), fill(39, 22, 42, 23);  // outline of radius 2
    fill(50, 20, 51, 21), fill(52, 22, 53, 23), fill(63, 31, 64, 32);  // the caller's points
    return e;
  }
  void Compare(const std::vector<bool>& lit, const char* what) {
    const std::vector<bool> want = Expected();
    ASSERT_EQ(lit.size(), want.size()) << what;
    int wrong = 0;
    for (int y = 0; y < kH; ++y)
      for (int x = 0; x < kW; ++x)
        if (lit[size_t(y) * kW + x] != want[size_t(y) * kW + x] && ++wrong <= 8)
          ADD_FAILURE() << what << ": pixel (" << x << ", " << y << ") " << (want[size_t(y) * kW + x] ? "not lit" : "lit");
    EXPECT_EQ(wrong, 0) << what;
  }

  WhiteGraph a_, b_;
};

TEST_F(D3D9DrawPixel, GraphsAndShapesCoverTheirPixelsWithShadersAndWithout) {
  Make("");
  ASSERT_EQ(D3D9Front.shadersAvailable, 1);
  Compare(Draw(), "shader model 3.0");
  TearDown();
  Make("d3d9-caps VertexShaderVersion 1.1\nd3d9-caps PixelShaderVersion 1.1\n");
  ASSERT_EQ(D3D9Front.shadersAvailable, 0);
  Compare(Draw(), "fixed-function stages");
}

}  // namespace
}  // namespace VuZor
