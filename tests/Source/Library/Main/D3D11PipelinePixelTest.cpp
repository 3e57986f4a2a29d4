// The Direct3D 11 pipeline's pixels on the GL device (EGL, llvmpipe): quads through the batch with
// the built-in programs, against the software renderer's picture of the same blend mode on the
// same source and target.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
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
  // With `wipe` an S x S blend graph (its bytes as the blend texture's alpha) wipes the draw with the
  // wipe's border and range; `testMode` and `testRef` are the front's alpha test.
  struct Wipe {
    const uint8_t* graph;
    int border, range;
  };
  std::vector<uint32_t> DrawOnDevice(Img& target, Img& source, bool alpha, int mode, int param, DRAW_FLAGS flags,
                                     const Wipe* wipe = nullptr, int sampling = 0, int testMode = -1,
                                     int testRef = 0) {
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
    DrawState.samplingMode = sampling;
    DrawState.alphaTestMode = testMode;
    DrawState.alphaTestRef = testRef;
    Graphics_D3D11_InitDeviceState();
    Graphics_D3D11_StateSetViewportRect(0, 0, W, H);
    MATRIX_F pixels = {{{2.0f / W, 0, 0, 0}, {0, -2.0f / H, 0, 0}, {0, 0, 1, 0}, {-1, 1, 0, 1}}};
    Graphics_D3D11_StateSetProjectionMatrix(&pixels);
    Graphics_D3D11_StateSetTexture(tex, srv);
    ID3D11Texture2D* blend = nullptr;
    ID3D11ShaderResourceView* blendView = nullptr;
    if (wipe) {
      std::vector<uint8_t> g;
      for (int i = 0; i < S * S; ++i) g.insert(g.end(), 4, wipe->graph[i]);
      blend = gpu_.Texture(S, S, DXGI_FORMAT_R8G8B8A8_UNORM, D3D11_BIND_SHADER_RESOURCE, D3D11_USAGE_DEFAULT, g.data(),
                           S * 4);
      EXPECT_EQ(gpu_.device->CreateShaderResourceView(blend, nullptr, &blendView), S_OK);
      Graphics_D3D11_SetBlendGraph(blend, blendView, S, S);
      const int params[2] = {wipe->border, wipe->range};
      Graphics_D3D11_SetBlendGraphParam(1, params);
    }
    Graphics_D3D11_PrepareDraw(flags);
    const uint32_t color = Graphics_D3D11_PackDrawColor();
    const float x0 = X, y0 = Y, x1 = X + S, y1 = Y + S;
    const float corners[6][4] = {{x0, y0, 0, 0}, {x1, y0, 1, 0}, {x0, y1, 0, 1},
                                 {x1, y0, 1, 0}, {x1, y1, 1, 1}, {x0, y1, 0, 1}};
    uint8_t* v = Graphics_D3D11_BatchReserve(6, D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
    EXPECT_NE(v, nullptr);
    for (int i = 0; v && i < 6; ++i) {
      const float* c = corners[i];
      if (wipe) {
        // The blend texture's coordinates first, the graph's second.
        const VTX2D_TEX2 q = {c[0], c[1], 0, 1, color, color, c[2], c[3], c[2], c[3]};
        std::memcpy(v + sizeof q * size_t(i), &q, sizeof q);
      } else {
        const VTX2D_TEX q = {c[0], c[1], 0, 1, color, c[2], c[3]};
        std::memcpy(v + sizeof q * size_t(i), &q, sizeof q);
      }
    }
    Graphics_D3D11_FlushVertexBatch(0, 0);
    const std::vector<uint8_t> bytes = gpu_.Read(rt);
    std::vector<uint32_t> out;
    for (int i = 0; i < W * H; ++i)
      out.push_back(uint32_t(bytes[size_t(i) * 4]) << 16 | uint32_t(bytes[size_t(i) * 4 + 1]) << 8 |
                    bytes[size_t(i) * 4 + 2]);
    Graphics_D3D11_StateSetTexture(nullptr, nullptr);
    Graphics_D3D11_SetBlendGraph(nullptr, nullptr, 0, 0);
    Graphics_D3D11_StateSetRenderTarget(nullptr, nullptr, 0);
    if (blendView) blendView->Release();
    if (blend) blend->Release();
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
  // Kind 0 also through the rows of add (2), subtract (3, drawn by row 16) and multiply (4; an alpha
  // source is not compared there: the device multiplies by the colour alone, the software by alpha too).
  const Case cases[] = {{1, 255, true}, {1, 128, true}, {1, 90, false}, {11, 200, true}, {11, 64, false},
                        {10, 160, true}, {10, 255, false}, {0, 255, true}, {2, 160, true}, {2, 255, false},
                        {3, 200, true}, {3, 90, false}, {4, 0, false}};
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
    // The software's packed subtract drops the low bit of the weighted source and sets the low
    // bits of green and red: two levels more there.
    EXPECT_LE(worst, c.mode == 3 ? 4 : 2) << "mode " << c.mode << " param " << c.param << " transparent " << c.transparent;
  }
}

int Channel(uint32_t p, int shift) { return int((p >> shift) & 255); }

// The largest channel difference of two pictures, over the pixels `compare` accepts.
template <class F>
int Worst(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b, F compare) {
  int worst = 0;
  for (int i = 0; i < W * H; ++i)
    if (compare(i))
      for (int shift : {0, 8, 16}) worst = std::max(worst, std::abs(Channel(a[size_t(i)], shift) - Channel(b[size_t(i)], shift)));
  return worst;
}

// An opaque 32-bit source and a random target, and the blend graph of a wipe: a sweep over the
// values with the border's neighbours and 255 among them.
struct WipeScene {
  Img target{W, H, MEMIMG_COLOR_32};
  Img colours{S, S, MEMIMG_COLOR_32};
  Img graph{S, S, MEMIMG_COLOR_GRAY8};
  std::vector<uint32_t> before;
  WipeScene(std::mt19937& rng, int border) {
    target.fillRandom(rng);
    colours.fillRandom(rng);
    for (int y = 0; y < S; ++y)
      for (int x = 0; x < S; ++x) colours.set(x, y, colours.px(x, y) & 0xFFFFFF);
    for (int i = 0; i < S * S; ++i) graph.set(i % S, i / S, uint32_t(i * 4));
    graph.set(0, 0, uint32_t(std::max(border - 1, 0)));
    graph.set(1, 0, uint32_t(border));
    graph.set(2, 0, uint32_t(std::min(border + 1, 255)));
    graph.set(S - 1, S - 1, 255);
    before = target.pixelsCopy();
  }
  std::vector<uint8_t> GraphBytes() {
    std::vector<uint8_t> g;
    for (int i = 0; i < S * S; ++i) g.push_back(uint8_t(graph.px(i % S, i / S)));
    return g;
  }
  // The blend-graph byte under target pixel i, or -1 outside the drawn square.
  int GraphAt(int i) {
    const int x = i % W - X, y = i / W - Y;
    return x >= 0 && x < S && y >= 0 && y < S ? int(graph.px(x, y)) : -1;
  }
  // The software renderer's picture of the wipe (blend mode 0 with the blend graph).
  std::vector<uint32_t> Software(int border, int range) {
    memimg_test::SetState(0, 255, 0xFFFFFF, MEMIMG_RECT{0, 0, W, H});
    MemImg_SetBlendGraphParam(border, range);
    MemImg_DrawPlain(target.get(), colours.get(), X, Y, 0, graph.get());
    std::vector<uint32_t> out = target.pixelsCopy();
    for (int i = 0; i < W * H; ++i) target.set(i % W, i / W, before[size_t(i)]);
    return out;
  }
};

// A wipe with a range of 0 or 1 is a hard edge: the device draws the graph where the blend graph is
// at least the border (an alpha test, greater-or-equal) and nothing elsewhere; border 255 draws
// nothing. The software renderer's table agrees wherever its factor is 0 or 255; at the border value
// (and with range 1 at one neighbour of it) its table gives a partial factor, as its own rules fix.
TEST_F(D3D11Pixels, AWipeWithAHardEdgeDrawsFromTheBorderOn) {
  memimg_test::InitTables();
  std::mt19937 rng(571);
  for (int range : {0, 1})
    for (int border : {0, 1, 100, 128, 254, 255}) {
      WipeScene scene(rng, border);
      const std::vector<uint32_t> soft = scene.Software(border, range);
      const std::vector<uint8_t> g = scene.GraphBytes();
      const Wipe wipe = {g.data(), border, range};
      const std::vector<uint32_t> hard =
          DrawOnDevice(scene.target, scene.colours, false, 0, 255, DRAW_FLAG_TEXTURED | DRAW_FLAG_PIXEL_EXACT, &wipe);
      // The hardware rule, computed here.
      std::vector<uint32_t> rule = scene.before;
      for (int i = 0; i < W * H; ++i) {
        const int v = scene.GraphAt(i);
        if (v >= 0 && border != 255 && v >= border)
          rule[size_t(i)] = scene.colours.px(i % W - X, i / W - Y);
      }
      EXPECT_LE(Worst(hard, rule, [](int) { return true; }), 1) << "border " << border << " range " << range;
      std::vector<int> partial;
      const int worst = Worst(hard, soft, [&](int i) {
        const int v = scene.GraphAt(i);
        if (v < 0) return true;
        const int factor = MemImg_DrawState.blendGraphTable[v];
        if (factor == 0 || factor == 255) return true;
        partial.push_back(v);
        return false;
      });
      EXPECT_LE(worst, 2) << "border " << border << " range " << range;
      for (int v : partial)
        EXPECT_LE(std::abs(v - border), range) << "border " << border << " value " << v;
    }
}

// A wipe with a wider range is a soft edge: the blend graph's alpha moved by the factor's w and
// scaled by its z (4, 2 or 1) weighs the graph over the target, by the integer steps that choose w.
TEST_F(D3D11Pixels, AWipeWithASoftEdgeFollowsItsRange) {
  std::mt19937 rng(572);
  for (int range : {64, 100, 200})
    for (int border : {0, 100, 128, 200}) {
      WipeScene scene(rng, border);
      const std::vector<uint8_t> g = scene.GraphBytes();
      const Wipe wipe = {g.data(), border, range};
      const std::vector<uint32_t> hard =
          DrawOnDevice(scene.target, scene.colours, false, 0, 255, DRAW_FLAG_TEXTURED | DRAW_FLAG_PIXEL_EXACT, &wipe);
      int z, steps, knee, up;
      if (range <= 64) z = 4, steps = 1280, knee = 1024, up = 64;
      else if (range <= 128) z = 2, steps = 768, knee = 512, up = 128;
      else z = 1, steps = 512, knee = 256, up = 255;
      const int x = steps - border * steps / 255;
      const double w = x < knee ? (255 - x * 255 / knee) / -255.0 : ((x - knee) * up / 256) / 255.0;
      std::vector<uint32_t> rule = scene.before;
      for (int i = 0; i < W * H; ++i) {
        const int v = scene.GraphAt(i);
        if (v < 0) continue;
        const double a = std::clamp(z * std::clamp(v / 255.0 + w, 0.0, 1.0), 0.0, 1.0);
        const uint32_t src = scene.colours.px(i % W - X, i / W - Y), dst = scene.before[size_t(i)];
        uint32_t out = 0;
        for (int shift : {0, 8, 16})
          out |= uint32_t(std::lround(Channel(src, shift) * a + Channel(dst, shift) * (1 - a))) << shift;
        rule[size_t(i)] = out;
      }
      EXPECT_LE(Worst(hard, rule, [](int) { return true; }), 1) << "border " << border << " range " << range;
    }
}

// Texels of the transparent colour (zero alpha in the texture) and the front's alpha test: the device
// draws what the software renderer draws of the same source with those pixels left out.
TEST_F(D3D11Pixels, KeyAndAlphaTestLeaveOutWhatTheSoftwareRendererSkips) {
  memimg_test::InitTables();
  std::mt19937 rng(573);
  const uint32_t key = 0xFF00FF;
  // The keyed draw: pixel-exact with point sampling (an alpha test, greater than 16) and bilinear
  // without pixel-exact placement (alpha blending of the zero-alpha texels).
  for (int bilinear : {0, 1}) {
    Img target(W, H, MEMIMG_COLOR_32);
    Img source(S, S, MEMIMG_COLOR_32, 0, 0, 0, key);
    target.fillRandom(rng);
    source.fillRandom(rng);
    Img texels(S, S, MEMIMG_COLOR_32, 1);  // the uploaded texture: the key as zero alpha
    for (int y = 0; y < S; ++y)
      for (int x = 0; x < S; ++x) {
        const uint32_t c = (x + y) % 3 == 0 ? key : source.px(x, y) & 0xFFFFFF;
        source.set(x, y, c);
        texels.set(x, y, c == key ? c : c | 0xFF000000u);
      }
    const std::vector<uint32_t> before = target.pixelsCopy();
    memimg_test::SetState(0, 255, 0xFFFFFF, MEMIMG_RECT{0, 0, W, H});
    MemImg_DrawPlain(target.get(), source.get(), X, Y, 1, nullptr);
    const std::vector<uint32_t> soft = target.pixelsCopy();
    for (int i = 0; i < W * H; ++i) target.set(i % W, i / W, before[size_t(i)]);
    DRAW_FLAGS flags = DRAW_FLAG_TEXTURED | DRAW_FLAG_TRANS | DRAW_FLAG_TEX_KEY;
    if (!bilinear) flags |= DRAW_FLAG_PIXEL_EXACT;
    const std::vector<uint32_t> hard = DrawOnDevice(target, texels, true, 0, 255, flags, nullptr, bilinear);
    EXPECT_LE(Worst(hard, soft, [](int) { return true; }), 1) << "bilinear " << bilinear;
  }
  // The front's alpha test on an alpha-blended draw; alphas at the reference and beside it occur.
  struct Test {
    int func, ref;
    bool (*passes)(int a, int r);
  };
  const Test tests[] = {{5, 128, [](int a, int r) { return a > r; }},
                        {7, 128, [](int a, int r) { return a >= r; }},
                        {2, 100, [](int a, int r) { return a < r; }},
                        {6, 200, [](int a, int r) { return a != r; }}};
  for (const Test& t : tests) {
    Img target(W, H, MEMIMG_COLOR_32);
    Img source(S, S, MEMIMG_COLOR_32, 1);
    target.fillRandom(rng);
    source.fillRandom(rng);
    for (int i = 0; i < 3; ++i) {
      const uint32_t c = source.px(i, 0) & 0xFFFFFF;
      source.set(i, 0, c | uint32_t(t.ref - 1 + i) << 24);
    }
    // What the test leaves: the pixels it fails become zero alpha, which the software skips.
    Img kept(S, S, MEMIMG_COLOR_32, 1);
    for (int y = 0; y < S; ++y)
      for (int x = 0; x < S; ++x) {
        const uint32_t p = source.px(x, y);
        kept.set(x, y, t.passes(int(p >> 24), t.ref) ? p : p & 0xFFFFFF);
      }
    const std::vector<uint32_t> before = target.pixelsCopy();
    memimg_test::SetState(1, 255, 0xFFFFFF, MEMIMG_RECT{0, 0, W, H});
    MemImg_DrawPlain(target.get(), kept.get(), X, Y, 1, nullptr);
    const std::vector<uint32_t> soft = target.pixelsCopy();
    for (int i = 0; i < W * H; ++i) target.set(i % W, i / W, before[size_t(i)]);
    const std::vector<uint32_t> hard = DrawOnDevice(target, source, true, 1, 255,
                                                    DRAW_FLAG_TEXTURED | DRAW_FLAG_TRANS | DRAW_FLAG_TEX_ALPHA |
                                                        DRAW_FLAG_PIXEL_EXACT,
                                                    nullptr, 0, t.func, t.ref);
    EXPECT_LE(Worst(hard, soft, [](int) { return true; }), 2) << "function " << t.func << " reference " << t.ref;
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
