// The Direct3D 9 face on EGL without a display (Mesa's llvmpipe): Direct3D 9's pixel centres, flat
// shading, the alpha test, every blend factor and operation, each format's way through a lock, the
// device and back, sampling of the formats that GL holds in other channels, and the copies.
#include <epoxy/egl.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <random>
#include <thread>
#include <vector>

#include "GlNamesTestUtil.h"
#include "GpuD3D9TestUtil.h"

using vztest::Gpu9;
using vztest::Quad9;
using vztest::Vertex9;

namespace {

uint8_t Channel(uint32_t c, int shift) { return static_cast<uint8_t>((c >> shift) & 0xFF); }

class GpuD3D9Test : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    vzplat::Gpu_SetHeadless(true);
    vzplat::Gpu_TestWithoutClipControl(GetParam());
    ASSERT_EQ(gpu.Make(64, 48), D3D_OK) << "no GL on EGL";
    device = gpu.device;
    vztest::SelectVertexColour(device);
    device->SetRenderState(D3DRS_LIGHTING, FALSE);
    ASSERT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0), D3D_OK);
  }
  void TearDown() override { vzplat::Gpu_TestWithoutClipControl(false); }

  uint32_t At(const std::vector<uint32_t>& p, int x, int y) { return p[static_cast<size_t>(y) * 64 + x]; }

  Gpu9 gpu;
  IDirect3DDevice9* device = nullptr;
};

INSTANTIATE_TEST_SUITE_P(ClipControl, GpuD3D9Test, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Flipping" : "ClipControl"; });

TEST_P(GpuD3D9Test, PretransformedQuadFromHalfPixelsCoversWholePixels) {
  // Direct3D 9's pixel centres are integer: a quad from (9.5, 19.5) to (19.5, 29.5) covers exactly the
  // pixels 10 to 19 and rows 20 to 29.
  Quad9(device, 9.5f, 19.5f, 19.5f, 29.5f, 0xFFFFFFFF);
  const std::vector<uint32_t> p = gpu.Pixels();
  ASSERT_EQ(p.size(), 64u * 48u);
  for (int y = 16; y < 34; ++y)
    for (int x = 6; x < 24; ++x) {
      const bool inside = x >= 10 && x <= 19 && y >= 20 && y <= 29;
      EXPECT_EQ(At(p, x, y) & 0xFFFFFF, inside ? 0xFFFFFFu : 0u) << x << "," << y;
    }
}

TEST_P(GpuD3D9Test, EdgesThroughPixelCentresFollowTheTopLeftRule) {
  // A quad on whole coordinates has its edges through pixel centres: the top and left edges take
  // their pixels, the bottom and right ones not, so (10, 20)-(20, 30) covers 10 to 19 and 20 to 29.
  Quad9(device, 10.0f, 20.0f, 20.0f, 30.0f, 0xFFFFFFFF);
  const std::vector<uint32_t> p = gpu.Pixels();
  ASSERT_EQ(p.size(), 64u * 48u);
  for (int y = 16; y < 34; ++y)
    for (int x = 6; x < 24; ++x) {
      const bool inside = x >= 10 && x <= 19 && y >= 20 && y <= 29;
      EXPECT_EQ(At(p, x, y) & 0xFFFFFF, inside ? 0xFFFFFFu : 0u) << x << "," << y;
    }
}

TEST_P(GpuD3D9Test, APointListLightsOnePixelPerPointAboutItsIntegerCentre) {
  // A point covers the pixel whose integer centre lies within half a pixel of it; every point is
  // one pixel, and a point given twice is drawn twice.
  struct Point {
    float x, y;
    int px, py;
  };
  const Point points[] = {{3.0f, 4.0f, 3, 4},   {10.4f, 7.0f, 10, 7}, {19.6f, 7.0f, 20, 7},
                          {30.0f, 12.4f, 30, 12}, {40.0f, 19.6f, 40, 20}, {63.0f, 47.0f, 63, 47}};
  std::vector<Vertex9> v;
  for (const Point& p : points) v.push_back({p.x, p.y, 0, 1, 0xFFFFFFFF, 0, 0});
  v.push_back({50.0f, 30.0f, 0, 1, 0x80FFFFFF, 0, 0});
  v.push_back({50.0f, 30.0f, 0, 1, 0x80FFFFFF, 0, 0});
  device->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
  device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
  device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
  device->SetFVF(vztest::kVertex9Fvf);
  ASSERT_EQ(device->DrawPrimitiveUP(D3DPT_POINTLIST, static_cast<UINT>(v.size()), v.data(), sizeof(Vertex9)), D3D_OK);
  const std::vector<uint32_t> p = gpu.Pixels();
  ASSERT_EQ(p.size(), 64u * 48u);
  int lit = 0;
  for (int y = 0; y < 48; ++y)
    for (int x = 0; x < 64; ++x) lit += (At(p, x, y) & 0xFFFFFF) != 0;
  EXPECT_EQ(lit, 7);
  for (const Point& q : points) EXPECT_EQ(At(p, q.px, q.py) & 0xFFFFFF, 0xFFFFFFu) << q.x << "," << q.y;
  // Twice at alpha 128 over black: 128, then 128 + 128 x (1 - 128/255).
  EXPECT_NEAR(Channel(At(p, 50, 30), 16), 128 + 128 * (127.0 / 255.0), 2);
}

TEST_P(GpuD3D9Test, FlatShadingTakesTheFirstVertexAndGouraudBlends) {
  const Vertex9 v[3] = {{0.5f, 0.5f, 0, 1, 0xFFFF0000, 0, 0},
                        {40.5f, 0.5f, 0, 1, 0xFF00FF00, 0, 0},
                        {0.5f, 40.5f, 0, 1, 0xFF0000FF, 0, 0}};
  device->SetFVF(vztest::kVertex9Fvf);
  device->SetRenderState(D3DRS_SHADEMODE, D3DSHADE_FLAT);
  device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, v, sizeof(Vertex9));
  std::vector<uint32_t> p = gpu.Pixels();
  for (int y = 1; y < 30; y += 7)
    for (int x = 1; x < 30 - y; x += 7) EXPECT_EQ(At(p, x, y), 0xFFFF0000u) << x << "," << y;
  device->SetRenderState(D3DRS_SHADEMODE, D3DSHADE_GOURAUD);
  device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, v, sizeof(Vertex9));
  p = gpu.Pixels();
  // Halfway along the top edge red and green meet.
  const uint32_t mid = At(p, 20, 1);
  EXPECT_NEAR(Channel(mid, 16), 128, 8);
  EXPECT_NEAR(Channel(mid, 8), 128, 8);
}

TEST_P(GpuD3D9Test, CullingDropsTheTrianglesOfTheWindingItNames) {
  // Two triangles, clockwise on the screen (y down) on the left, counter-clockwise on the right.
  const Vertex9 cw[3] = {{2.5f, 2.5f, 0, 1, 0xFFFF0000, 0, 0},
                         {20.5f, 2.5f, 0, 1, 0xFFFF0000, 0, 0},
                         {2.5f, 20.5f, 0, 1, 0xFFFF0000, 0, 0}};
  const Vertex9 ccw[3] = {{30.5f, 2.5f, 0, 1, 0xFF00FF00, 0, 0},
                          {30.5f, 20.5f, 0, 1, 0xFF00FF00, 0, 0},
                          {48.5f, 2.5f, 0, 1, 0xFF00FF00, 0, 0}};
  device->SetFVF(vztest::kVertex9Fvf);
  // Per cull mode: is the clockwise triangle drawn, is the counter-clockwise one.
  const struct {
    DWORD mode;
    bool clockwise, counterClockwise;
  } cases[] = {{D3DCULL_NONE, true, true}, {D3DCULL_CW, false, true}, {D3DCULL_CCW, true, false}};
  for (const auto& c : cases) {
    device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
    device->SetRenderState(D3DRS_CULLMODE, c.mode);
    device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, cw, sizeof(Vertex9));
    device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, ccw, sizeof(Vertex9));
    const std::vector<uint32_t> p = gpu.Pixels();
    EXPECT_EQ(At(p, 6, 6) == 0xFFFF0000u, c.clockwise) << "cull mode " << c.mode;
    EXPECT_EQ(At(p, 34, 6) == 0xFF00FF00u, c.counterClockwise) << "cull mode " << c.mode;
  }
}

TEST_P(GpuD3D9Test, AlphaTestComparesTheEightBitAlphaWithTheReference) {
  device->SetRenderState(D3DRS_ALPHATESTENABLE, TRUE);
  device->SetRenderState(D3DRS_ALPHAREF, 128);
  // Per function (rows) alpha 127, 128 and 129 (columns): drawn or not.
  const bool expected[9][3] = {{},
                               {false, false, false},  // NEVER
                               {true, false, false},   // LESS
                               {false, true, false},   // EQUAL
                               {true, true, false},    // LESSEQUAL
                               {false, false, true},   // GREATER
                               {true, false, true},    // NOTEQUAL
                               {false, true, true},    // GREATEREQUAL
                               {true, true, true}};    // ALWAYS
  for (int f = 1; f <= 8; ++f) {
    device->SetRenderState(D3DRS_ALPHAFUNC, static_cast<DWORD>(f));
    for (int a = 0; a < 3; ++a) {
      const float x = static_cast<float>(a * 4) - 0.5f, y = static_cast<float>(f * 4) - 0.5f;
      Quad9(device, x, y, x + 2, y + 2, static_cast<uint32_t>(127 + a) << 24 | 0xFFFFFF);
    }
  }
  const std::vector<uint32_t> p = gpu.Pixels();
  for (int f = 1; f <= 8; ++f)
    for (int a = 0; a < 3; ++a)
      EXPECT_EQ((At(p, a * 4, f * 4) & 0xFFFFFF) != 0, expected[f][a]) << "function " << f << " alpha " << 127 + a;
}

// Direct3D 9's blend factors of a source and destination colour, each channel 0 to 1.
float Factor(int f, const float s[4], const float d[4], int channel) {
  switch (f) {
    case D3DBLEND_ZERO: return 0;
    case D3DBLEND_ONE: return 1;
    case D3DBLEND_SRCCOLOR: return s[channel];
    case D3DBLEND_INVSRCCOLOR: return 1 - s[channel];
    case D3DBLEND_SRCALPHA: return s[3];
    case D3DBLEND_INVSRCALPHA: return 1 - s[3];
    case D3DBLEND_DESTALPHA: return d[3];
    case D3DBLEND_INVDESTALPHA: return 1 - d[3];
    case D3DBLEND_DESTCOLOR: return d[channel];
    case D3DBLEND_INVDESTCOLOR: return 1 - d[channel];
    case D3DBLEND_SRCALPHASAT: return channel == 3 ? 1 : std::min(s[3], 1 - d[3]);
  }
  return 0;
}

float Operation(int op, float a, float b) {
  switch (op) {
    case D3DBLENDOP_ADD: return std::min(1.0f, a + b);
    case D3DBLENDOP_SUBTRACT: return std::max(0.0f, a - b);
    case D3DBLENDOP_REVSUBTRACT: return std::max(0.0f, b - a);
    case D3DBLENDOP_MIN: return std::min(a, b);
    case D3DBLENDOP_MAX: return std::max(a, b);
  }
  return 0;
}

TEST_P(GpuD3D9Test, EveryBlendFactorAndOperationGivesDirect3DsArithmetic) {
  const uint32_t dest = 0x60A04020, source = 0xC0306090;
  const float s[4] = {0x30 / 255.0f, 0x60 / 255.0f, 0x90 / 255.0f, 0xC0 / 255.0f};
  const float d[4] = {0xA0 / 255.0f, 0x40 / 255.0f, 0x20 / 255.0f, 0x60 / 255.0f};
  struct Case {
    int src, dst, op, srcA, dstA, opA;
  };
  std::vector<Case> cases;
  for (int a = 1; a <= 11; ++a)
    for (int b = 1; b <= 11; ++b) cases.push_back({a, b, D3DBLENDOP_ADD, 0, 0, 0});
  for (int op = 2; op <= 5; ++op) cases.push_back({D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA, op, 0, 0, 0});
  // Separate alpha factors and operation.
  cases.push_back({D3DBLEND_SRCALPHA, D3DBLEND_ONE, D3DBLENDOP_ADD, D3DBLEND_ZERO, D3DBLEND_ONE, D3DBLENDOP_ADD});
  cases.push_back({D3DBLEND_ONE, D3DBLEND_ONE, D3DBLENDOP_REVSUBTRACT, D3DBLEND_ONE, D3DBLEND_ONE, D3DBLENDOP_MAX});
  ASSERT_LE(cases.size(), 8u * 16u);
  device->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
  for (size_t i = 0; i < cases.size(); ++i) {
    const float x = static_cast<float>(i % 16 * 4) - 0.5f, y = static_cast<float>(i / 16 * 4) - 0.5f;
    device->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
    Quad9(device, x, y, x + 2, y + 2, dest);
    device->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    const Case& c = cases[i];
    device->SetRenderState(D3DRS_SRCBLEND, c.src);
    device->SetRenderState(D3DRS_DESTBLEND, c.dst);
    device->SetRenderState(D3DRS_BLENDOP, c.op);
    device->SetRenderState(D3DRS_SEPARATEALPHABLENDENABLE, c.srcA ? TRUE : FALSE);
    if (c.srcA) {
      device->SetRenderState(D3DRS_SRCBLENDALPHA, c.srcA);
      device->SetRenderState(D3DRS_DESTBLENDALPHA, c.dstA);
      device->SetRenderState(D3DRS_BLENDOPALPHA, c.opA);
    }
    Quad9(device, x, y, x + 2, y + 2, source);
  }
  const std::vector<uint32_t> p = gpu.Pixels();
  for (size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    const uint32_t got = At(p, static_cast<int>(i % 16 * 4), static_cast<int>(i / 16 * 4));
    static const int shifts[4] = {16, 8, 0, 24};
    for (int ch = 0; ch < 4; ++ch) {
      const bool alpha = ch == 3 && c.srcA;
      const float fs = Factor(alpha ? c.srcA : c.src, s, d, ch), fd = Factor(alpha ? c.dstA : c.dst, s, d, ch);
      const int op = alpha ? c.opA : c.op;
      const float v = op == D3DBLENDOP_MIN || op == D3DBLENDOP_MAX ? Operation(op, s[ch], d[ch])
                                                                    : Operation(op, s[ch] * fs, d[ch] * fd);
      EXPECT_NEAR(Channel(got, shifts[ch]), std::lround(v * 255), 1)
          << "case " << i << " (" << c.src << ", " << c.dst << ", " << c.op << ") channel " << ch;
    }
  }
}

// Bytes of a test pattern that every format holds exactly: random bits, with floats kept finite.
std::vector<uint8_t> Pattern(D3DFORMAT format, size_t size, std::mt19937& random) {
  std::vector<uint8_t> b(size);
  for (auto& v : b) v = static_cast<uint8_t>(random());
  if (format == D3DFMT_R16F || format == D3DFMT_G16R16F || format == D3DFMT_A16B16G16R16F)
    for (size_t i = 1; i < size; i += 2) b[i] = static_cast<uint8_t>((b[i] & 0x83) | (1 + random() % 28) << 2);
  if (format == D3DFMT_R32F || format == D3DFMT_G32R32F || format == D3DFMT_A32B32G32R32F)
    for (size_t i = 3; i < size; i += 4) b[i] = static_cast<uint8_t>((b[i] & 0x80) | (0x30 + random() % 16));
  return b;
}

// The bits a format stores, per 32-bit word of the pattern (X channels read back as anything).
uint32_t Kept(D3DFORMAT format) {
  switch (format) {
    case D3DFMT_X8R8G8B8:
    case D3DFMT_X8B8G8R8: return 0x00FFFFFF;
    case D3DFMT_X1R5G5B5: return 0x7FFF7FFF;
    case D3DFMT_X4R4G4B4: return 0x0FFF0FFF;
    default: return 0xFFFFFFFF;
  }
}

TEST_P(GpuD3D9Test, EveryFormatGoesThroughALockTheDeviceAndBack) {
  const D3DFORMAT formats[] = {D3DFMT_A8R8G8B8,  D3DFMT_X8R8G8B8,     D3DFMT_R5G6B5,      D3DFMT_X1R5G5B5,
                               D3DFMT_A1R5G5B5,  D3DFMT_A4R4G4B4,     D3DFMT_X4R4G4B4,    D3DFMT_A2B10G10R10,
                               D3DFMT_A8B8G8R8,  D3DFMT_X8B8G8R8,     D3DFMT_G16R16,      D3DFMT_A2R10G10B10,
                               D3DFMT_A16B16G16R16, D3DFMT_L8,        D3DFMT_A8L8,        D3DFMT_L16,
                               D3DFMT_A8,        D3DFMT_R16F,         D3DFMT_G16R16F,     D3DFMT_A16B16G16R16F,
                               D3DFMT_R32F,      D3DFMT_G32R32F,      D3DFMT_A32B32G32R32F, D3DFMT_DXT1,
                               D3DFMT_DXT3,      D3DFMT_DXT5};
  std::mt19937 random(9);
  for (D3DFORMAT format : formats) {
    SCOPED_TRACE(static_cast<int>(format));
    // 12 x 8 pixels and every level, down to those of two rows and of one (shorter than a block):
    // a system-memory texture filled through locks, sent with UpdateTexture to a dynamic device
    // texture, and read back from GL by a lock of that one.
    constexpr UINT kLevels = 4;
    IDirect3DTexture9 *system = nullptr, *onDevice = nullptr;
    ASSERT_EQ(device->CreateTexture(12, 8, kLevels, 0, format, D3DPOOL_SYSTEMMEM, &system, nullptr), D3D_OK);
    ASSERT_EQ(device->CreateTexture(12, 8, kLevels, D3DUSAGE_DYNAMIC, format, D3DPOOL_DEFAULT, &onDevice, nullptr),
              D3D_OK);
    std::vector<std::vector<uint8_t>> written;
    for (UINT level = 0; level < kLevels; ++level) {
      D3DLOCKED_RECT r{};
      ASSERT_EQ(system->LockRect(level, &r, nullptr, 0), D3D_OK);
      const UINT rows = format >= D3DFMT_DXT1 ? (8u >> level) / 4 : 8u >> level;
      written.push_back(Pattern(format, static_cast<size_t>(r.Pitch) * (rows ? rows : 1), random));
      std::memcpy(r.pBits, written.back().data(), written.back().size());
      ASSERT_EQ(system->UnlockRect(level), D3D_OK);
    }
    ASSERT_EQ(device->UpdateTexture(system, onDevice), D3D_OK);
    for (UINT level = 0; level < kLevels; ++level) {
      D3DLOCKED_RECT r{};
      ASSERT_EQ(onDevice->LockRect(level, &r, nullptr, D3DLOCK_READONLY), D3D_OK);
      const std::vector<uint8_t>& w = written[level];
      const uint32_t kept = Kept(format);
      for (size_t i = 0; i + 4 <= w.size(); i += 4) {
        uint32_t a, b;
        std::memcpy(&a, w.data() + i, 4);
        std::memcpy(&b, static_cast<uint8_t*>(r.pBits) + i, 4);
        ASSERT_EQ(a & kept, b & kept) << "level " << level << " byte " << i;
      }
      ASSERT_EQ(onDevice->UnlockRect(level), D3D_OK);
    }
    system->Release();
    onDevice->Release();
  }
}

TEST_P(GpuD3D9Test, SamplingExpandsEachFormatAsDirect3D9Does) {
  // One texel, point-sampled over a 2 x 2 quad, and the colour Direct3D 9 reads from it.
  struct Case {
    D3DFORMAT format;
    uint32_t texel;  // the stored bytes, little-endian
    uint32_t color;  // what sampling gives, 0xAARRGGBB
  };
  const Case cases[] = {
      {D3DFMT_A8R8G8B8, 0x80112233, 0x80112233}, {D3DFMT_X8R8G8B8, 0x00112233, 0xFF112233},
      {D3DFMT_R5G6B5, 0xF800, 0xFFFF0000},       {D3DFMT_X1R5G5B5, 0x001F, 0xFF0000FF},
      {D3DFMT_A1R5G5B5, 0x03E0, 0x0000FF00},     {D3DFMT_A4R4G4B4, 0x8F00, 0x88FF0000},
      {D3DFMT_L8, 0x40, 0xFF404040},             {D3DFMT_A8L8, 0x8020, 0x80202020},
      {D3DFMT_A8, 0x90, 0x90000000},             {D3DFMT_G16R16, 0xFFFF0000, 0xFF00FFFF},
  };
  device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
  device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
  device->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
  device->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
  int i = 0;
  for (const Case& c : cases) {
    IDirect3DTexture9* t = nullptr;
    ASSERT_EQ(device->CreateTexture(1, 1, 1, 0, c.format, D3DPOOL_MANAGED, &t, nullptr), D3D_OK) << c.format;
    D3DLOCKED_RECT r{};
    ASSERT_EQ(t->LockRect(0, &r, nullptr, 0), D3D_OK);
    std::memcpy(r.pBits, &c.texel, 4 > r.Pitch ? r.Pitch : 4);
    t->UnlockRect(0);
    device->SetTexture(0, t);
    const float x = static_cast<float>(i * 4) - 0.5f;
    Quad9(device, x, -0.5f, x + 2, 1.5f, 0xFFFFFFFF);
    device->SetTexture(0, nullptr);
    t->Release();
    ++i;
  }
  const std::vector<uint32_t> p = gpu.Pixels();
  i = 0;
  for (const Case& c : cases) {
    const uint32_t got = At(p, i * 4, 0);
    for (int shift = 0; shift < 32; shift += 8)
      EXPECT_NEAR(Channel(got, shift), Channel(c.color, shift), 1) << "format " << c.format << " shift " << shift;
    ++i;
  }
}

TEST_P(GpuD3D9Test, BlendTextureAlphaWeighsItsArgumentsByTheStagesTextureAlpha) {
  // Two texels of alpha 0x40 and 0xC0; the stage mixes the diffuse colour (argument 1) and the factor
  // (argument 2) by them, in colour and in alpha: arg1 x alpha + arg2 x (1 - alpha).
  IDirect3DTexture9* t = nullptr;
  ASSERT_EQ(device->CreateTexture(2, 1, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &t, nullptr), D3D_OK);
  D3DLOCKED_RECT r{};
  ASSERT_EQ(t->LockRect(0, &r, nullptr, 0), D3D_OK);
  const uint32_t texels[2] = {0x40123456, 0xC0FEDCBA};
  std::memcpy(r.pBits, texels, sizeof texels);
  t->UnlockRect(0);
  device->SetTexture(0, t);
  device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_BLENDTEXTUREALPHA);
  device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
  device->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_TFACTOR);
  device->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_BLENDTEXTUREALPHA);
  device->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_DIFFUSE);
  device->SetTextureStageState(0, D3DTSS_ALPHAARG2, D3DTA_TFACTOR);
  const uint32_t diffuse = 0xFFF08010, factor = 0x2010A0FF;
  device->SetRenderState(D3DRS_TEXTUREFACTOR, factor);
  Quad9(device, -0.5f, -0.5f, 3.5f, 1.5f, diffuse);
  device->SetTexture(0, nullptr);
  t->Release();
  const std::vector<uint32_t> p = gpu.Pixels();
  for (int texel = 0; texel < 2; ++texel) {
    const double a = (texels[texel] >> 24) / 255.0;
    const uint32_t got = At(p, texel * 2, 0);
    for (int shift = 0; shift < 32; shift += 8) {
      const double want = Channel(diffuse, shift) * a + Channel(factor, shift) * (1 - a);
      EXPECT_NEAR(Channel(got, shift), want, 1.0) << "texel " << texel << " shift " << shift;
    }
  }
}

TEST_P(GpuD3D9Test, CopiesFillStretchAndReadBack) {
  IDirect3DSurface9 *a = nullptr, *b = nullptr, *system = nullptr;
  ASSERT_EQ(device->CreateRenderTarget(8, 8, D3DFMT_A8R8G8B8, D3DMULTISAMPLE_NONE, 0, FALSE, &a, nullptr), D3D_OK);
  ASSERT_EQ(device->CreateRenderTarget(16, 16, D3DFMT_A8R8G8B8, D3DMULTISAMPLE_NONE, 0, FALSE, &b, nullptr), D3D_OK);
  ASSERT_EQ(device->CreateOffscreenPlainSurface(4, 4, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, &system, nullptr), D3D_OK);
  EXPECT_EQ(device->ColorFill(a, nullptr, 0xFF102030), D3D_OK);
  const RECT corner{0, 0, 4, 4};
  EXPECT_EQ(device->ColorFill(a, &corner, 0x80405060), D3D_OK);
  // The 8 x 8 target doubled into the 16 x 16 one: the corner covers 8 x 8 pixels there.
  EXPECT_EQ(device->StretchRect(a, nullptr, b, nullptr, D3DTEXF_POINT), D3D_OK);
  std::vector<uint32_t> p = gpu.Pixels(b);
  ASSERT_EQ(p.size(), 256u);
  EXPECT_EQ(p[7 * 16 + 7], 0x80405060u);
  EXPECT_EQ(p[8 * 16 + 8], 0xFF102030u);
  // A system-memory surface sent to a part of the target.
  D3DLOCKED_RECT r{};
  ASSERT_EQ(system->LockRect(&r, nullptr, 0), D3D_OK);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x) static_cast<uint32_t*>(r.pBits)[y * r.Pitch / 4 + x] = 0xFF000000u | (y * 4 + x);
  system->UnlockRect();
  const POINT at{10, 12};
  EXPECT_EQ(device->UpdateSurface(system, nullptr, b, &at), D3D_OK);
  p = gpu.Pixels(b);
  EXPECT_EQ(p[12 * 16 + 10], 0xFF000000u);
  EXPECT_EQ(p[15 * 16 + 13], 0xFF00000Fu);
  // A render target is locked only when made lockable; the back buffer here is.
  EXPECT_EQ(a->LockRect(&r, nullptr, D3DLOCK_READONLY), D3DERR_INVALIDCALL);
  ASSERT_EQ(gpu.target->LockRect(&r, nullptr, D3DLOCK_READONLY), D3D_OK);
  gpu.target->UnlockRect();
  a->Release();
  b->Release();
  system->Release();
}

}  // namespace

namespace {

size_t Calls(const char* method) { return vzplat::GpuRecord_Calls(method).size(); }

TEST(GpuD3D9Record, ScriptAnswersCapabilitiesFormatsAndTheExEntry) {
  std::string error;
  ASSERT_TRUE(vzplat::GpuRecord_Start("d3d9-caps PixelShaderVersion 1.1\n"
                                      "d3d9-caps MaxTextureBlendStages 4\n"
                                      "d3d9-format DXT1 no\n"
                                      "d3d9-format A8R8G8B8 no rendertarget\n",
                                      &error))
      << error;
  HMODULE d3d9 = vzplat::LoadLibraryA("d3d9.dll");
  EXPECT_EQ(vzplat::GetProcAddress(d3d9, "Direct3DCreate9Ex"), nullptr);  // not offered
  IDirect3D9* d3d = vztest::CreateDirect3D9();
  ASSERT_NE(d3d, nullptr);
  D3DCAPS9 caps{};
  ASSERT_EQ(d3d->GetDeviceCaps(0, D3DDEVTYPE_HAL, &caps), D3D_OK);
  EXPECT_EQ(caps.PixelShaderVersion, D3DPS_VERSION(1, 1));
  EXPECT_EQ(caps.VertexShaderVersion, D3DVS_VERSION(3, 0));
  EXPECT_EQ(caps.MaxTextureBlendStages, 4u);
  EXPECT_EQ(d3d->CheckDeviceFormat(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, 0, D3DRTYPE_TEXTURE, D3DFMT_DXT1),
            D3DERR_NOTAVAILABLE);
  EXPECT_EQ(d3d->CheckDeviceFormat(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, 0, D3DRTYPE_TEXTURE, D3DFMT_A8R8G8B8), D3D_OK);
  EXPECT_EQ(d3d->CheckDeviceFormat(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, D3DUSAGE_RENDERTARGET, D3DRTYPE_TEXTURE,
                                   D3DFMT_A8R8G8B8),
            D3DERR_NOTAVAILABLE);
  // The trace holds the calls with their arguments.
  ASSERT_EQ(Calls("CheckDeviceFormat"), 3u);
  EXPECT_NE(vzplat::GpuRecord_Calls("CheckDeviceFormat")[0].find("827611204) -> 0x8876086a"), std::string::npos)
      << vzplat::GpuRecord_Calls("CheckDeviceFormat")[0];
  d3d->Release();
  vzplat::GpuRecord_Stop();

  ASSERT_TRUE(vzplat::GpuRecord_Start("d3d9ex yes\nfail CreateDeviceEx 1\n", &error)) << error;
  auto createEx = reinterpret_cast<PFN_Direct3DCreate9Ex>(
      reinterpret_cast<void*>(vzplat::GetProcAddress(d3d9, "Direct3DCreate9Ex")));
  ASSERT_NE(createEx, nullptr);
  IDirect3D9Ex* ex = nullptr;
  ASSERT_EQ(createEx(D3D_SDK_VERSION, &ex), D3D_OK);
  D3DPRESENT_PARAMETERS p{};
  p.BackBufferWidth = 32;
  p.BackBufferHeight = 16;
  p.Windowed = TRUE;
  IDirect3DDevice9Ex* device = nullptr;
  EXPECT_EQ(ex->CreateDeviceEx(0, D3DDEVTYPE_HAL, nullptr, 0, &p, nullptr, &device), E_FAIL);
  EXPECT_EQ(device, nullptr);
  ASSERT_EQ(ex->CreateDeviceEx(0, D3DDEVTYPE_HAL, nullptr, 0, &p, nullptr, &device), D3D_OK);
  // A windowed device without a format takes the desktop's.
  EXPECT_EQ(p.BackBufferFormat, D3DFMT_X8R8G8B8);
  EXPECT_EQ(device->SetRenderState(D3DRS_ZENABLE, 1), D3D_OK);
  EXPECT_EQ(vzplat::GpuRecord_Calls("SetRenderState").back(), "Device9#1.SetRenderState(7, 1) -> S_OK");
  device->Release();
  ex->Release();
  vzplat::GpuRecord_Stop();
}

TEST(GpuD3D9Record, DirectDrawIsTheOnlyClassCoCreateInstanceMakes) {
  ASSERT_TRUE(vzplat::GpuRecord_Start(""));
  HMODULE ole32 = vzplat::LoadLibraryA("ole32.dll");
  using Create = HRESULT (*)(REFCLSID, IUnknown*, DWORD, REFIID, void**);
  auto create = reinterpret_cast<Create>(reinterpret_cast<void*>(vzplat::GetProcAddress(ole32, "CoCreateInstance")));
  ASSERT_NE(create, nullptr);
  void* object = nullptr;
  EXPECT_EQ(create(IID_IDirect3D9, nullptr, CLSCTX_ALL, IID_IUnknown, &object), REGDB_E_CLASSNOTREG);
  EXPECT_EQ(object, nullptr);
  ASSERT_EQ(create(CLSID_DirectDraw7, nullptr, CLSCTX_ALL, IID_IDirectDraw7, &object), S_OK);
  auto* dd = static_cast<IDirectDraw7*>(object);
  EXPECT_EQ(dd->Initialize(nullptr), S_OK);
  EXPECT_EQ(dd->SetCooperativeLevel(nullptr, DDSCL_NORMAL), S_OK);
  EXPECT_EQ(dd->WaitForVerticalBlank(DDWAITVB_BLOCKBEGIN, nullptr), S_OK);
  EXPECT_EQ(Calls("WaitForVerticalBlank"), 1u);
  dd->Release();
  vzplat::GpuRecord_Stop();
}

}  // namespace

// The back end ends after something else took the thread's GL binding (a window's own drawing
// does), or on another thread: the device binds its context for every deletion (a GL call without
// it ends the process in libepoxy), the drawing thread keeps the context, another gets back what
// it had, nothing is left in the context, and a device made afterwards draws. A thread that cannot
// have the context (the drawing thread holds it) leaves its names to the holder, which deletes them
// at its next use of the context (a clear here) and at its device's end.
TEST(GpuD3D9Context, ObjectsAreReleasedWithoutTheContextCurrent) {
  vzplat::Gpu_SetHeadless(true);
  enum Where { kThisThread, kAnotherThread, kAnotherThreadWhileHeld };
  for (Where where : {kThisThread, kAnotherThread, kAnotherThreadWhileHeld}) {
    SCOPED_TRACE(where == kThisThread ? "this thread" : where == kAnotherThread ? "another thread" : "held here");
    Gpu9 gpu;
    ASSERT_EQ(gpu.Make(16, 16), D3D_OK) << "no GL on EGL";
    IDirect3DDevice9* device = gpu.device;
    IDirect3DTexture9* texture = nullptr;
    IDirect3DSurface9* target = nullptr;
    IDirect3DSurface9* depth = nullptr;
    IDirect3DVertexBuffer9* vertices = nullptr;
    auto makeAndDraw = [&] {
      ASSERT_EQ(device->CreateTexture(2, 2, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture, nullptr), D3D_OK);
      ASSERT_EQ(device->CreateRenderTarget(8, 8, D3DFMT_A8R8G8B8, D3DMULTISAMPLE_NONE, 0, FALSE, &target, nullptr),
                D3D_OK);
      ASSERT_EQ(device->CreateDepthStencilSurface(16, 16, D3DFMT_D16, D3DMULTISAMPLE_NONE, 0, TRUE, &depth, nullptr),
                D3D_OK);
      ASSERT_EQ(device->CreateVertexBuffer(4 * sizeof(Vertex9), 0, vztest::kVertex9Fvf, D3DPOOL_DEFAULT, &vertices,
                                           nullptr),
                D3D_OK);
      // Drawn with, so that the device made its stage program and framebuffers too.
      device->SetTexture(0, texture);
      device->SetDepthStencilSurface(depth);
      device->BeginScene();
      Quad9(device, 0, 0, 8, 8, 0xFFFFFFFF);
      device->EndScene();
      device->SetTexture(0, nullptr);
      device->SetDepthStencilSurface(nullptr);
    };
    if (where == kAnotherThreadWhileHeld) {
      // What the device keeps of a draw (its program, the names it binds first there) is made by a
      // first round, so that only the resources' names are new afterwards.
      makeAndDraw();
      for (IUnknown* r : std::initializer_list<IUnknown*>{vertices, depth, target, texture}) r->Release();
    }
    const std::set<std::string> before = GlNamesAlive();
    makeAndDraw();
    const EGLContext context = eglGetCurrentContext();
    ASSERT_NE(context, EGL_NO_CONTEXT);
    const EGLDisplay display = eglGetCurrentDisplay();
    // Each release after something else took the thread's binding (unless the thread holds it).
    auto drop = [&] {
      if (where != kAnotherThreadWhileHeld) eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    };
    auto releaseResources = [&] {
      drop(), vertices->Release();
      drop(), depth->Release();
      drop(), target->Release();
      drop(), texture->Release();
    };
    auto releaseDevice = [&] {
      drop(), gpu.target->Release();
      gpu.target = nullptr;
      drop(), gpu.device->Release();
      gpu.device = nullptr;
    };
    auto there = [&](const std::function<void()>& part) {
      EXPECT_TRUE(RunsElsewhereLeavingNoBinding(part)) << "the other thread kept the context";
    };
    if (where == kThisThread) {
      releaseResources();
      releaseDevice();
      EXPECT_EQ(eglGetCurrentContext(), context) << "the drawing thread lost its context";
    } else if (where == kAnotherThread) {
      drop();
      there([&] {
        releaseResources();
        releaseDevice();
      });
      eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, context);
    } else {
      there(releaseResources);
      EXPECT_EQ(eglGetCurrentContext(), context);
      EXPECT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0), D3D_OK);
      EXPECT_EQ(GlNamesLeftSince(before), std::vector<std::string>{}) << "left by the holder's clear";
      releaseDevice();
    }
    EXPECT_EQ(GlNamesLeftSince(before), std::vector<std::string>{}) << "deleted without the context";
  }
  Gpu9 again;
  ASSERT_EQ(again.Make(8, 8), D3D_OK);
  vztest::SelectVertexColour(again.device);
  again.device->SetRenderState(D3DRS_LIGHTING, FALSE);
  again.device->BeginScene();
  Quad9(again.device, 0, 0, 8, 8, 0xFF336699);
  again.device->EndScene();
  const std::vector<uint32_t> pixels = again.Pixels();
  ASSERT_EQ(pixels.size(), 64u);
  EXPECT_EQ(pixels[27], 0xFF336699u);
}
