// The Direct3D 11 pipeline's pixels on the GL device (EGL, llvmpipe): quads through the batch with
// the built-in programs, against the software renderer's picture of the same blend mode on the
// same source and target.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include "D3D11PipelineTestUtil.h"
#include "MemImgTestUtil.h"
#include "PrivateFolder.h"
#include "RoVirozeruD3D11Pipeline.h"
#include "RoVirozeruState.h"
#include "VzMath.h"
#include "Windows/VzGraphicsHw.h"
#include "platform/GpuTestUtil.h"

namespace VuZor {
namespace {

using memimg_test::Img;

const ::testing::Environment* const g_folder = vztest::UsePrivateFolder("d3d11pixeltest");

constexpr int W = 16, H = 16, S = 8, X = 4, Y = 4;

// ARGB words as the RGBA bytes of an R8G8B8A8 texture.
std::vector<uint8_t> Rgba(Img& img, bool alpha) {
  std::vector<uint8_t> out;
  for (int y = 0; y < img->height; ++y)
    for (int x = 0; x < img->width; ++x) {
      const uint32_t p = img.px(x, y);
      out.push_back(uint8_t(p >> 16));
      out.push_back(uint8_t(p >> 8));
      out.push_back(uint8_t(p));
      out.push_back(alpha ? uint8_t(p >> 24) : 255);
    }
  return out;
}

class D3D11Pixels : public ::testing::Test {
 protected:
  void SetUp() override {
    vzplat::Gpu_SetHeadless(true);
    ASSERT_EQ(gpu_.Make(), S_OK);
    D3D11Platform.Device = gpu_.device;
    D3D11Platform.Context = gpu_.context;
    D3D11Platform.FeatureLevel = gpu_.level;
    d3d11_test::MakePipeline();
  }
  void TearDown() override {
    d3d11_test::ReleasePipeline();
    D3D11Platform.Device = nullptr;
    D3D11Platform.Context = nullptr;
    vzplat::Gpu_SetHeadless(false);
  }

  // Draws `source` at (X, Y) on `target` through the batch; returns the target's pixels as ARGB.
  std::vector<uint32_t> DrawOnDevice(Img& target, Img& source, bool alpha, int mode, int param, DRAW_FLAGS flags) {
    const std::vector<uint8_t> t = Rgba(target, false), s = Rgba(source, alpha);
    ID3D11Texture2D* rt = gpu_.Texture(W, H, DXGI_FORMAT_R8G8B8A8_UNORM, D3D11_BIND_RENDER_TARGET | D3D11_BIND_SHADER_RESOURCE,
                                       D3D11_USAGE_DEFAULT, t.data(), W * 4);
    ID3D11Texture2D* tex = gpu_.Texture(S, S, DXGI_FORMAT_R8G8B8A8_UNORM, D3D11_BIND_SHADER_RESOURCE,
                                        D3D11_USAGE_DEFAULT, s.data(), S * 4);
    ID3D11RenderTargetView* rtv = nullptr;
    ID3D11ShaderResourceView* srv = nullptr;
    EXPECT_EQ(gpu_.device->CreateRenderTargetView(rt, nullptr, &rtv), S_OK);
    EXPECT_EQ(gpu_.device->CreateShaderResourceView(tex, nullptr, &srv), S_OK);
    D3D11Front.mainTarget = rt;
    D3D11Front.mainTargetView = rtv;
    DrawState.blendMode = mode;
    DrawState.blendParam = param;
    DrawState.brightness = 0xFFFFFF;
    DrawState.samplingMode = 0;
    DrawState.alphaTestMode = -1;
    Graphics_D3D11_InitDeviceState();
    Graphics_D3D11_StateSetViewportRect(0, 0, W, H);
    MATRIX_F pixels = {{{2.0f / W, 0, 0, 0}, {0, -2.0f / H, 0, 0}, {0, 0, 1, 0}, {-1, 1, 0, 1}}};
    Graphics_D3D11_StateSetProjectionMatrix(&pixels);
    Graphics_D3D11_StateSetTexture(tex, srv);
    Graphics_D3D11_PrepareDraw(flags);
    const uint32_t color = Graphics_D3D11_PackDrawColor();
    auto* v = reinterpret_cast<VTX2D_TEX*>(Graphics_D3D11_BatchReserve(6, D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST));
    EXPECT_NE(v, nullptr);
    if (v) {
      const float x0 = X, y0 = Y, x1 = X + S, y1 = Y + S;
      const VTX2D_TEX q[6] = {{x0, y0, 0, 1, color, 0, 0}, {x1, y0, 0, 1, color, 1, 0}, {x0, y1, 0, 1, color, 0, 1},
                              {x1, y0, 0, 1, color, 1, 0}, {x1, y1, 0, 1, color, 1, 1}, {x0, y1, 0, 1, color, 0, 1}};
      std::memcpy(v, q, sizeof q);
    }
    Graphics_D3D11_FlushVertexBatch(0, 0);
    const std::vector<uint8_t> bytes = gpu_.Read(rt);
    std::vector<uint32_t> out;
    for (int i = 0; i < W * H; ++i)
      out.push_back(uint32_t(bytes[size_t(i) * 4]) << 16 | uint32_t(bytes[size_t(i) * 4 + 1]) << 8 |
                    bytes[size_t(i) * 4 + 2]);
    Graphics_D3D11_StateSetTexture(nullptr, nullptr);
    Graphics_D3D11_StateSetRenderTarget(nullptr, nullptr, 0);
    srv->Release();
    rtv->Release();
    tex->Release();
    rt->Release();
    return out;
  }

  vztest::GpuDevice gpu_;
};

// Kinds 0, 1 and 2 (alpha blend, multiply weighted by the parameter, inverted colour), each with the
// texture's alpha used (transparent draw of an alpha image) and not.
TEST_F(D3D11Pixels, BlendKindsMatchTheSoftwareRenderer) {
  memimg_test::InitTables();
  struct Case {
    int mode, param;
    bool transparent;
  };
  const Case cases[] = {{1, 255, true}, {1, 128, true}, {1, 90, false}, {11, 200, true},
                        {11, 64, false}, {10, 160, true}, {10, 255, false}, {0, 255, true}};
  std::mt19937 rng(57);
  for (const Case& c : cases) {
    Img target(W, H, MEMIMG_COLOR_32);
    Img source(S, S, MEMIMG_COLOR_32, 1);
    target.fillRandom(rng);
    source.fillRandom(rng);
    const std::vector<uint32_t> before = target.pixelsCopy();
    memimg_test::SetState(c.mode, c.param, 0xFFFFFF, MEMIMG_RECT{0, 0, W, H});
    // An opaque draw leaves the texture's alpha out: the software draws the colours alone.
    Img colours(S, S, MEMIMG_COLOR_32);
    for (int y = 0; y < S; ++y)
      for (int x = 0; x < S; ++x) colours.set(x, y, source.px(x, y) & 0xFFFFFF);
    MemImg_DrawPlain(target.get(), c.transparent ? source.get() : colours.get(), X, Y, c.transparent ? 1 : 0, nullptr);
    const std::vector<uint32_t> soft = target.pixelsCopy();
    // The device starts from the same target.
    for (int i = 0; i < W * H; ++i) target.set(i % W, i / W, before[size_t(i)]);
    DRAW_FLAGS flags = DRAW_FLAG_TEXTURED | DRAW_FLAG_PIXEL_EXACT;
    if (c.transparent) flags |= DRAW_FLAG_TRANS | DRAW_FLAG_TEX_ALPHA;
    const std::vector<uint32_t> hard = DrawOnDevice(target, source, true, c.mode, c.param, flags);
    int worst = 0;
    for (int i = 0; i < W * H; ++i)
      for (int shift : {0, 8, 16}) {
        const int d = std::abs(int((soft[size_t(i)] >> shift) & 255) - int((hard[size_t(i)] >> shift) & 255));
        worst = std::max(worst, d);
      }
    EXPECT_LE(worst, 2) << "mode " << c.mode << " param " << c.param << " transparent " << c.transparent;
  }
}

// The formats the report chooses on llvmpipe: the 32-bit kinds get 32-bit formats, the mask R8.
TEST_F(D3D11Pixels, FormatTablesOnTheGlDevice) {
  ASSERT_EQ(Graphics_D3D11_ReportCapabilities(), 0);
  const int* t = D3D11_TEXTURE_FORMAT_TABLE;
  EXPECT_EQ(t[7], DXGI_FORMAT_B8G8R8X8_UNORM);
  EXPECT_EQ(t[9], DXGI_FORMAT_R8G8B8A8_UNORM);
  EXPECT_EQ(t[36], DXGI_FORMAT_B8G8R8X8_UNORM);
  EXPECT_EQ(t[37], DXGI_FORMAT_R8G8B8A8_UNORM);
  EXPECT_EQ(t[27], DXGI_FORMAT_R8_UNORM);
  EXPECT_EQ(t[50], DXGI_FORMAT_R8_UNORM);
  for (int i = 0; i <= 18; ++i) EXPECT_NE(t[i], 0) << i;
  for (int i = 24; i <= 48; ++i) EXPECT_NE(t[i], 0) << i;
  EXPECT_EQ(D3D11_DEPTH_FORMAT_TABLE[0][2], DXGI_FORMAT_D16_UNORM);
  GraphicsDeviceCaps = GRAPHICS_DEVICE_CAPS{};
}

}  // namespace
}  // namespace VuZor
