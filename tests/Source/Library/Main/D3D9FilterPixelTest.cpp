// The graph filters' Direct3D 9 programs on the hardware device, headless on EGL (Mesa's llvmpipe):
// packed under the Direct3D 9 names, reading the Direct3D 9 register layouts, drawn with the quads the
// bodies draw. Hsb in two passes through an 8-bit work texture; the Gauss blur of a 100 x 50 picture in
// a 128 x 64 texture, whose rows 50 to 63 take row 49 of the horizontal result; both against the
// references written from the rules.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "D3D9TestUtil.h"
#include "D3D11HeadlessTestUtil.h"
#include "GraphFilterReference.h"
#include "GraphFilterTestUtil.h"
#include "PrivateFolder.h"
#include "RoVirozeru.h"
#include "VzGraphFilter.h"
#include "RoVirozeruDraw.h"
#include "VzArchive_.h"
#include "VzGraphFilterSoft.h"
#include "Windows/VzGraphFilterD3D9.h"
#include "Windows/VzGraphFilterHwCommon.h"

namespace VuZor {
namespace {

constexpr int kTw = 128, kTh = 64;

class D3D9FilterPixels : public ::testing::Test {
 protected:
  void SetUp() override {
    vzplat::Gpu_SetHeadless(true);
    std::string error;
    ASSERT_TRUE(vzplat::Gpu_D3D9Script("", &error)) << error;
    ASSERT_EQ(d3d9_test::MakeBackEnd(kTw, kTh), "") << "no GL on EGL";
    ASSERT_EQ(D3D9ShaderCode.secondArchive.InUse, 1);
  }
  void TearDown() override {
    for (IUnknown* o : objects_) o->Release();
    objects_.clear();
    d3d9_test::ReleaseBackEnd();
    vzplat::Gpu_D3D9Script("");
  }
  IDirect3DPixelShader9* Program(const char* name) {
    D3D9_SHADER_CODE& c = D3D9ShaderCode;
    int position = 0, size = 0;
    if (Archive_GetFileInfo(&c.secondArchive, 32765, name, &position, &size) != 0) return nullptr;
    const auto* code = reinterpret_cast<const DWORD*>(static_cast<const uint8_t*>(Archive_GetFileImage(&c.secondArchive)) +
                                                      position);
    IDirect3DPixelShader9* shader = nullptr;
    if (D3D9Platform.Device->CreatePixelShader(code, &shader) != D3D_OK) return nullptr;
    objects_.push_back(shader);
    return shader;
  }
  // A texture of the whole size: the pixels (0xAARRGGBB) row by row; a render target when asked.
  IDirect3DTexture9* Texture(const std::vector<uint32_t>& pixels, bool target) {
    IDirect3DTexture9* t = nullptr;
    EXPECT_EQ(D3D9Platform.Device->CreateTexture(kTw, kTh, 1, target ? D3DUSAGE_RENDERTARGET : 0, D3DFMT_A8R8G8B8,
                                                 target ? D3DPOOL_DEFAULT : D3DPOOL_MANAGED, &t, nullptr),
              D3D_OK);
    objects_.push_back(t);
    if (!target) {
      D3DLOCKED_RECT r{};
      t->LockRect(0, &r, nullptr, 0);
      for (int y = 0; y < kTh; ++y)
        std::memcpy(static_cast<uint8_t*>(r.pBits) + y * r.Pitch, pixels.data() + size_t(y) * kTw, kTw * 4);
      t->UnlockRect(0);
    }
    return t;
  }
  static IDirect3DSurface9* Surface(IDirect3DTexture9* t) {
    IDirect3DSurface9* s = nullptr;
    t->GetSurfaceLevel(0, &s);
    s->Release();
    return s;
  }
  std::vector<uint32_t> Read(IDirect3DTexture9* target) {
    IDirect3DSurface9* copy = nullptr;
    D3D9Platform.Device->CreateOffscreenPlainSurface(kTw, kTh, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, &copy, nullptr);
    D3D9Platform.Device->GetRenderTargetData(Surface(target), copy);
    std::vector<uint32_t> out(size_t(kTw) * kTh);
    D3DLOCKED_RECT r{};
    copy->LockRect(&r, nullptr, D3DLOCK_READONLY);
    for (int y = 0; y < kTh; ++y)
      std::memcpy(out.data() + size_t(y) * kTw, static_cast<const uint8_t*>(r.pBits) + y * r.Pitch, kTw * 4);
    copy->UnlockRect();
    copy->Release();
    return out;
  }
  static void Target(IDirect3DTexture9* t) {
    IDirect3DDevice9* d = D3D9Platform.Device;
    d->SetRenderTarget(0, Surface(t));
    const D3DVIEWPORT9 v{0, 0, kTw, kTh, 0.0f, 1.0f};
    d->SetViewport(&v);
    d->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
    d->SetRenderState(D3DRS_ALPHATESTENABLE, FALSE);
    d->SetRenderState(D3DRS_ZENABLE, FALSE);
  }
  // One pass as the filter quad draws it: the w x h source rectangle at (0, 0) into the same place.
  static void Pass(IDirect3DPixelShader9* program, IDirect3DTexture9* from, IDirect3DTexture9* into,
                   const float (*rows)[4], int count, int w, int h, bool bilinear) {
    IDirect3DDevice9* d = D3D9Platform.Device;
    Target(into);
    d->SetTexture(0, from);
    const DWORD filter = bilinear ? D3DTEXF_LINEAR : D3DTEXF_POINT;
    d->SetSamplerState(0, D3DSAMP_MINFILTER, filter);
    d->SetSamplerState(0, D3DSAMP_MAGFILTER, filter);
    d->SetPixelShader(program);
    d->SetPixelShaderConstantF(0, &rows[0][0], UINT(count));
    struct V {
      float x, y, z, rhw;
      uint32_t diffuse, specular;
      float u, v, bu, bv;
    } quad[4];
    for (int i = 0; i < 4; ++i) {
      const float x = float(i & 1 ? w : 0), y = float(i & 2 ? h : 0);
      quad[i] = {x - 0.5f, y - 0.5f, 0.0f, 1.0f, 0xFFFFFFFFu, 0, x / kTw, y / kTh, 0.0f, 0.0f};
    }
    d->SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_SPECULAR | D3DFVF_TEX2);
    d->BeginScene();
    d->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(V));
    d->EndScene();
    d->SetPixelShader(nullptr);
  }
  std::vector<IUnknown*> objects_;
};

std::vector<uint32_t> Random(unsigned seed, bool premultiplied) {
  std::mt19937 rng(seed);
  std::vector<uint32_t> out(size_t(kTw) * kTh);
  for (uint32_t& v : out) {
    Px p{int(rng() & 0xFF), int(rng() & 0xFF), int(rng() & 0xFF), int(rng() & 0xFF)};
    if (premultiplied) p = RefPremulPx(p, p.a);
    v = Word(p);
  }
  return out;
}

Px P(uint32_t v) { return {int(v & 0xFF), int((v >> 8) & 0xFF), int((v >> 16) & 0xFF), int(v >> 24)}; }

TEST_F(D3D9FilterPixels, HsbTakesTwoPassesThroughAByteTextureAndAgreesWithTheRule) {
  constexpr int w = 32, h = 16;
  // Values the programs turn into whole units: hue 192 of 1536, saturation 320 (x 5), brightness -96.
  float r[3][4];
  GraphFilter_HsbRegisters(0.75f, 0.25f, -0.375f, r);
  for (int premultiplied = 0; premultiplied < 2; ++premultiplied)
    for (int mode = 0; mode < 2; ++mode) {
      SCOPED_TRACE(::testing::Message() << "premultiplied " << premultiplied << " hue mode " << mode);
      const std::vector<uint32_t> source = Random(7u + unsigned(premultiplied), premultiplied != 0);
      IDirect3DTexture9* from = Texture(source, false);
      IDirect3DTexture9* work = Texture({}, true);
      IDirect3DTexture9* into = Texture({}, true);
      const std::string pma = premultiplied ? "_PMA" : "";
      if (mode == 0) {
        IDirect3DPixelShader9* first = Program(("Hsb_RGB_TO_HSB" + pma + ".pso").c_str());
        IDirect3DPixelShader9* second = Program(("Hsb_HSB_TO_RGB" + pma + ".pso").c_str());
        ASSERT_NE(first, nullptr);
        ASSERT_NE(second, nullptr);
        Pass(first, from, work, r, 3, w, h, false);
        Pass(second, work, into, r, 3, w, h, false);
      } else {
        IDirect3DPixelShader9* one = Program(("Hsb_HSB_HLOCK" + pma + ".pso").c_str());
        ASSERT_NE(one, nullptr);
        Pass(one, from, into, r, 3, w, h, false);
      }
      const std::vector<uint32_t> got = Read(into);
      int bad = 0;
      std::string first;
      for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
          const Px want = RefHsb(P(source[size_t(y) * kTw + x]), mode, 192, 320, -96, premultiplied != 0);
          const uint32_t g = got[size_t(y) * kTw + x];
          if (g != Word(want) && bad++ == 0)
            first = std::to_string(x) + "," + std::to_string(y) + ": " + std::to_string(g) + " not " +
                    std::to_string(Word(want));
        }
      EXPECT_EQ(bad, 0) << first;
    }
}

TEST_F(D3D9FilterPixels, GaussOfA100By50PictureFillsTheRowsBelowFromItsLastBlurredRow) {
  constexpr int w = 100, h = 50;
  std::vector<uint32_t> source = Random(11u, false);
  // The columns right of the picture repeat its last one, as an upload leaves them; the rows below
  // hold a colour far from the picture's, which the fill must keep out of the vertical pass.
  for (int y = 0; y < kTh; ++y)
    for (int x = 0; x < kTw; ++x) {
      uint32_t& v = source[size_t(y) * kTw + x];
      if (y >= h) v = 0xFFFFFFFFu;
      else if (x >= w) v = source[size_t(y) * kTw + w - 1];
    }
  constexpr int kernel = 16;
  const float* weights = GraphFilterSoft_GaussWeights(kernel, 3.0f);
  IDirect3DTexture9* from = Texture(source, false);
  IDirect3DTexture9* work = Texture({}, true);
  IDirect3DTexture9* into = Texture({}, true);
  IDirect3DPixelShader9* program = Program("Gauss_16Pixel_PS.pso");
  ASSERT_NE(program, nullptr);

  float r[22][4];
  GraphFilter_D3D9_GaussRegisters(0, kernel, weights, kTw, kTh, 1, r);
  EXPECT_FLOAT_EQ(r[5 + 3][0], 5.5f / kTw);
  EXPECT_EQ(r[5 + 3][1], 0.0f);
  Pass(program, from, work, r, 22, w, h, true);
  // The fill: the work texture's row 49 stretched down over rows 50 to 63, drawn from itself.
  VERTEX_2D strip[4];
  ASSERT_TRUE(GraphFilter_D3D9_GaussFillStrip(0, 0, w, h, kTw, kTh, strip));
  EXPECT_EQ(strip[0].y, 49.5f);
  EXPECT_EQ(strip[3].y, 63.5f);
  EXPECT_FLOAT_EQ(strip[3].v, 49.0f / kTh);
  IDirect3DDevice9* d = D3D9Platform.Device;
  Target(work);
  d->SetTexture(0, work);
  d->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_POINT);
  d->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_POINT);
  d->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
  d->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
  d->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
  d->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
  d->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_DISABLE);
  d->SetTextureStageState(1, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
  d->SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1);
  d->BeginScene();
  d->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, strip, sizeof(VERTEX_2D));
  d->EndScene();
  const std::vector<uint32_t> across = Read(work);
  for (int y = h; y < kTh; ++y)
    for (int x = 0; x < w; x += 9) ASSERT_EQ(across[size_t(y) * kTw + x], across[size_t(h - 1) * kTw + x]) << x << "," << y;

  GraphFilter_D3D9_GaussRegisters(1, kernel, weights, kTw, kTh, 1, r);
  EXPECT_EQ(r[5 + 3][0], 0.0f);
  EXPECT_FLOAT_EQ(r[5 + 3][1], 5.5f / kTh);
  Pass(program, work, into, r, 22, w, h, true);

  std::vector<Px> picture;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) picture.push_back(P(source[size_t(y) * kTw + x]));
  std::vector<int32_t> fixed;
  for (int k = 0; k < kernel / 2; ++k) fixed.push_back(int32_t(weights[k] * 65536.0f));
  const std::vector<Px> want = RefGauss(picture, w, h, fixed);
  const std::vector<uint32_t> got = Read(into);
  int bad = 0;
  std::string first;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      if (got[size_t(y) * kTw + x] != Word(want[size_t(y) * w + x]) && bad++ == 0)
        first = std::to_string(x) + "," + std::to_string(y);
  EXPECT_EQ(bad, 0) << first;
}

}  // namespace
}  // namespace VuZor

// ---- Whole runs, with the library started on Direct3D 9 ----------------------------------------------

namespace VuZor {
namespace {

const ::testing::Environment* const g_folder = vztest::UsePrivateFolder("d3d9filterpixeltest");

using filter_test::Graph;
using filter_test::Put;
using filter_test::Read;

class D3D9FilterRuns : public ::testing::Test {
 protected:
  // The library started on Direct3D 9 headless on EGL, the device's capabilities changed by `script`.
  void Start(const std::string& script = "") {
    std::string error;
    ASSERT_TRUE(vzplat::Gpu_D3D9Script(script, &error)) << error;
    d3d11_test::StartHeadlessLibrary(64, 48, 1);
    std::fill(std::begin(FilterWorkGraphTable_D3D9), std::end(FilterWorkGraphTable_D3D9), -1);
  }
  void TearDown() override {
    System_End();
    vzplat::Gpu_D3D9Script("");
    Window_ResetState();
    Graphics_ResetModuleState();
  }
  static std::vector<uint32_t> Picture(int w, int h, unsigned seed) {
    std::mt19937 rng(seed);
    std::vector<uint32_t> out(size_t(w) * h);
    for (uint32_t& v : out) v = rng() | 0xFF000000u;
    return out;
  }
  // Pixels of an in-place Hsb run that differ from the rule's.
  static int HsbMismatches(int w, int h, int mode, const std::vector<uint32_t>& source) {
    const int g = Graph(w, h, true);
    Put(g, w, h, source);
    EXPECT_EQ(GraphFilter_Apply(g, 5, mode, 120, 80, -30), 0);
    const std::vector<uint32_t> got = Read(g);
    Graphics_DeleteGraphHandle(g);
    int bad = 0;
    for (size_t i = 0; i < source.size(); ++i)
      if (got[i] != Word(RefHsbPublic(P(source[i]), mode, 120, 80, -30))) ++bad;
    return bad;
  }
};

TEST_F(D3D9FilterRuns, HsbInPlaceTakesTwoPassesThroughWorkGraphsAndCopiesBack) {
  Start();
  ASSERT_EQ(GraphicsHw_ShadersReady(), 1);
  constexpr int w = 32, h = 16;
  const std::vector<uint32_t> source = Picture(w, h, 5);
  for (int mode = 0; mode < 2; ++mode) {
    std::fill(std::begin(FilterWorkGraphTable_D3D9), std::end(FilterWorkGraphTable_D3D9), -1);
    EXPECT_EQ(HsbMismatches(w, h, mode, source), 0) << "hue mode " << mode;
    // Two passes: the first into slot 0, the last into slot 1, copied back; one pass uses slot 1 only.
    const int entry = GraphFilter_D3D9_WorkGraphEntry(0, 8, w, h, 0);
    EXPECT_EQ(FilterWorkGraphTable_D3D9[entry] >= 0, mode == 0) << "hue mode " << mode;
    EXPECT_GE(FilterWorkGraphTable_D3D9[entry + 1], 0) << "hue mode " << mode;
  }
}

TEST_F(D3D9FilterRuns, RescalesThroughAWorkGraphLandAsInADrawableGraph) {
  Start();
  ASSERT_EQ(GraphicsHw_ShadersReady(), 1);
  filter_test::ExpectRescalesThroughAWorkGraphLandAsInADrawableGraph();
}

// The device puts Direct3D 9's pixel centres a 256th of a pixel below the middle of their rows (its
// rule for edges on pixel centres): a rescale samples each row there.
constexpr double kRowShift = 1.0 / 256;

TEST_F(D3D9FilterRuns, RescalesFollowTheirKernels) {
  Start();
  ASSERT_EQ(GraphicsHw_ShadersReady(), 1);
  filter_test::ExpectRescalesFollowTheirKernels(false, kRowShift);
}

TEST_F(D3D9FilterRuns, RescalesFollowTheirKernelsFromPowerOfTwoTextures) {
  Start("d3d9-caps TextureCaps " +
        std::to_string(D3DPTEXTURECAPS_PERSPECTIVE | D3DPTEXTURECAPS_POW2 | D3DPTEXTURECAPS_ALPHA |
                       D3DPTEXTURECAPS_CUBEMAP | D3DPTEXTURECAPS_VOLUMEMAP | D3DPTEXTURECAPS_MIPMAP) +
        "\n");
  ASSERT_EQ(GraphicsHw_ShadersReady(), 1);
  filter_test::ExpectRescalesFollowTheirKernels(true, kRowShift);
}

TEST_F(D3D9FilterRuns, YuvWithTheAlphaInTheRightHalfAgreesWithTheSoftware) {
  Start();
  ASSERT_EQ(GraphicsHw_ShadersReady(), 1);
  // Luminance in blue of a colour graph, the alpha's luminance in its right half, a quarter-size
  // chroma graph (U, V in blue and green).
  constexpr int w = 64, h = 32;
  const int s = Graph(w, h, false), chroma = Graph(w / 2, h / 2, false);
  Put(s, w, h, Picture(w, h, 11));
  Put(chroma, w / 2, h / 2, Picture(w / 2, h / 2, 12));
  std::vector<uint32_t> results[2];
  for (int hardware : {1, 0}) {
    D3D9Front.shadersAvailable = hardware;
    ASSERT_EQ(GraphicsHw_ShadersReady(), hardware);
    const int d = Graph(w / 2, h, true);
    Put(d, w / 2, h, std::vector<uint32_t>(size_t(w / 2) * h, 0));
    ASSERT_EQ(GraphFilter_RectBlt(s, d, 0, 0, w / 2, h, 0, 0, 16, chroma), 0);
    results[hardware] = Read(d);
    Graphics_DeleteGraphHandle(d);
  }
  D3D9Front.shadersAvailable = 1;
  int bad = 0;
  for (size_t i = 0; i < results[0].size(); ++i)
    if (results[1][i] != results[0][i] && ++bad <= 3)
      ADD_FAILURE() << "at " << i % (w / 2) << "," << i / (w / 2) << ": 0x" << std::hex << results[1][i] << " not 0x"
                    << results[0][i];
  EXPECT_EQ(bad, 0);
}

TEST_F(D3D9FilterRuns, BelowShaderModel2TheFiltersStayInSoftware) {
  Start("d3d9-caps VertexShaderVersion 1.1\nd3d9-caps PixelShaderVersion 1.1\n");
  EXPECT_EQ(GraphicsHw_ShadersReady(), 0);
  EXPECT_EQ(HsbMismatches(16, 8, 0, Picture(16, 8, 3)), 0);
  // No pass went through the hardware: no work graph was made.
  EXPECT_EQ(std::count_if(std::begin(FilterWorkGraphTable_D3D9), std::end(FilterWorkGraphTable_D3D9),
                          [](int32_t e) { return e >= 0; }),
            0);
}

TEST_F(D3D9FilterRuns, GaussOfA100By50GraphIntoItselfGoesThrough128By64WorkGraphs) {
  Start();
  ASSERT_EQ(GraphicsHw_ShadersReady(), 1);
  constexpr int w = 100, h = 50, kernel = 8;
  const std::vector<uint32_t> source = Picture(w, h, 9);
  const int g = Graph(w, h, true);
  Put(g, w, h, source);
  ASSERT_EQ(GraphFilter_Apply(g, 1, kernel, 300), 0);
  const int entry = GraphFilter_D3D9_WorkGraphEntry(0, 8, w, h, 0);
  ASSERT_GE(FilterWorkGraphTable_D3D9[entry], 0);
  int ww = 0, wh = 0;
  Graphics_QueryGraphSize(FilterWorkGraphTable_D3D9[entry], &ww, &wh);
  EXPECT_EQ(ww, 128);
  EXPECT_EQ(wh, 64);
  // Rows 50 to 63 of the first pass's work graph repeat its row 49.
  const std::vector<uint32_t> first = Read(FilterWorkGraphTable_D3D9[entry]);
  for (int y = h; y < 64; ++y)
    for (int x = 0; x < w; x += 7) ASSERT_EQ(first[size_t(y) * 128 + x], first[size_t(h - 1) * 128 + x]) << x << "," << y;
  // The blur against the rule, away from the right edge (there the horizontal taps read the texture
  // beyond the graph); the bottom rows read the filled rows and match the rule's repeated last row.
  std::vector<Px> picture;
  for (uint32_t v : source) picture.push_back(P(v));
  std::vector<int32_t> fixed;
  const float* weights = GraphFilterSoft_GaussWeights(kernel, 3.0f);
  for (int k = 0; k < kernel / 2; ++k) fixed.push_back(int32_t(weights[k] * 65536.0f));
  const std::vector<Px> want = RefGauss(picture, w, h, fixed);
  const std::vector<uint32_t> got = Read(g);
  int bad = 0;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w - 2 * kernel; ++x)
      if (got[size_t(y) * w + x] != Word(want[size_t(y) * w + x])) ++bad;
  EXPECT_EQ(bad, 0);
  Graphics_DeleteGraphHandle(g);
}

}  // namespace
}  // namespace VuZor
