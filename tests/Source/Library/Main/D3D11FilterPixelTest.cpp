// The graph filters on the Direct3D 11 back end, headless on EGL (Mesa's llvmpipe) with the library
// started as a program starts it: every kind and variant against the software filter on the same
// graphs (the software path is the same run with the shaders-ready flag down) and, for the blur and
// the tone filter, against the references written from the rules; the rescales against a CPU model;
// the registers the bodies write; the pass protocol's work graphs; a missing program.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "D3D11HeadlessTestUtil.h"
#include "GraphFilterReference.h"
#include "GraphFilterTestUtil.h"
#include "PrivateFolder.h"
#include "RoVirozeru.h"
#include "RoVirozeruD3D11Resource.h"
#include "RoVirozeruD3D11Shader.h"
#include "RoVirozeruState.h"
#include "VzBaseImage.h"
#include "VzGraphFilter.h"
#include "VzGraphFilterSoft.h"
#include "VzHandle.h"
#include "VzLogListener.h"
#include "VzWindowPublic.h"
#include "Windows/VzGraphFilterD3D11.h"
#include "Windows/VzGraphicsHw.h"
#include "Windows/VzSystemWin.h"
#include "Windows/VzWindow.h"
#include "vzplat/Gpu.h"

namespace VuZor {
namespace {

const ::testing::Environment* const g_folder = vztest::UsePrivateFolder("d3d11filterpixeltest");

using filter_test::Graph;
using filter_test::Pixels;
using filter_test::Put;
using filter_test::Read;

class D3D11Filters : public ::testing::Test {
 protected:
  void SetUp() override {
    d3d11_test::StartHeadlessLibrary(64, 48);
    if (HasFatalFailure()) return;
    ASSERT_EQ(GraphicsHw_ShadersReady(), 1);
  }
  void TearDown() override {
    D3D11Front.shadersAvailable = 1;
    System_End();
    Window_ResetState();
    Graphics_ResetModuleState();
  }

  static Pixels Random(int count, unsigned seed, bool premultiplied) {
    std::mt19937 rng(seed);
    Pixels p(static_cast<size_t>(count), 0u);
    for (uint32_t& v : p) {
      v = rng();
      if (premultiplied) v = Word(RefPremulPx(Px{int(v & 255), int(v >> 8 & 255), int(v >> 16 & 255), 255}, int(v >> 24)));
    }
    return p;
  }
  static Px P(uint32_t v) { return {int(v & 255), int(v >> 8 & 255), int(v >> 16 & 255), int(v >> 24)}; }
  // The largest difference of any channel, with where it is.
  static void ExpectNear(const Pixels& got, const Pixels& want, int w, int tolerance, const std::string& what,
                         int rows = -1) {
    ASSERT_EQ(got.size(), want.size()) << what;
    const int h = int(got.size()) / w;
    for (int y = 0; y < (rows < 0 ? h : rows); ++y)
      for (int x = 0; x < w; ++x) {
        const Px a = P(got[size_t(y) * w + x]), b = P(want[size_t(y) * w + x]);
        const int d = std::max({std::abs(a.b - b.b), std::abs(a.g - b.g), std::abs(a.r - b.r), std::abs(a.a - b.a)});
        ASSERT_LE(d, tolerance) << what << " at " << x << "," << y << ": " << a << " against " << b;
      }
  }

  // One run on the hardware and the same in software (the flag down), each into a fresh copy of
  // `dest`'s start pixels; returns both results.
  static void BothWays(const std::function<int(int dest)>& run, int w, int h, const Pixels& destStart, Pixels* hw,
                       Pixels* sw) {
    const int a = Graph(w, h, true), b = Graph(w, h, true);
    Put(a, w, h, destStart);
    Put(b, w, h, destStart);
    ASSERT_EQ(run(a), 0);
    D3D11Front.shadersAvailable = 0;
    ASSERT_EQ(GraphicsHw_ShadersReady(), 0);
    ASSERT_EQ(run(b), 0);
    D3D11Front.shadersAvailable = 1;
    *hw = Read(a);
    *sw = Read(b);
    Graphics_DeleteGraphHandle(a);
    Graphics_DeleteGraphHandle(b);
  }

  static const float* Registers() { return reinterpret_cast<const float*>(Graphics_D3D11_ConstantBytes(6)); }
};

struct Case {
  std::string name;
  bool premultiplied;
  std::function<int(int source, int dest)> run;
};

TEST_F(D3D11Filters, EveryColourFilterAgreesWithItsSoftwareForm) {
  constexpr int w = 64, h = 32;
  const int map = Graph(100, 1, false);
  Put(map, 100, 1, Random(100, 7, false));
  std::vector<Case> cases = {
      {"Mono", false, [](int s, int d) { return GraphFilter_Blt(s, d, 0, 40, -120); }},
      {"Invert", false, [](int s, int d) { return GraphFilter_Blt(s, d, 6); }},
      {"PremultipliedAlpha", false, [](int s, int d) { return GraphFilter_Blt(s, d, 11); }},
      {"InterpolatedAlpha", true, [](int s, int d) { return GraphFilter_Blt(s, d, 12); }},
  };
  for (int premul = 0; premul < 2; ++premul) {
    const int o = premul ? 18 : 0;  // ids 21-28 are ids 3-10 on premultiplied images
    const std::string tag = premul ? " premultiplied" : "";
    for (int kind : {2, 5})
      for (int fill = 0; fill < 2; ++fill)
        cases.push_back({"BrightClip " + std::to_string(kind) + " fill " + std::to_string(fill) + tag, bool(premul),
                         [=](int s, int d) { return GraphFilter_Blt(s, d, 3 + o, kind, 120, fill, 0x336699, 200); }});
    cases.push_back({"BrightnessScale" + tag, bool(premul), [=](int s, int d) { return GraphFilter_Blt(s, d, 4 + o, 40, 200); }});
    cases.push_back({"BrightnessScale equal" + tag, bool(premul),
                     [=](int s, int d) { return GraphFilter_Blt(s, d, 4 + o, 100, 100); }});
    for (int mode = 0; mode < 2; ++mode) {
      cases.push_back({"Hsb mode " + std::to_string(mode) + tag, bool(premul),
                       [=](int s, int d) { return GraphFilter_Blt(s, d, 5 + (premul ? 18 : 0), mode, 75, 60, -40); }});
      cases.push_back({"Hsb strong " + std::to_string(mode) + tag, bool(premul),
                       [=](int s, int d) { return GraphFilter_Blt(s, d, 5 + (premul ? 18 : 0), mode, 300, -200, 90); }});
    }
    cases.push_back({"Invert" + tag, bool(premul), [=](int s, int d) { return GraphFilter_Blt(s, d, 6 + (premul ? 18 : 0)); }});
    cases.push_back({"Level" + tag, bool(premul), [=](int s, int d) { return GraphFilter_Blt(s, d, 7 + o, 30, 220, 160, 10, 240); }});
    cases.push_back({"Level gamma 1" + tag, bool(premul), [=](int s, int d) { return GraphFilter_Blt(s, d, 7 + o, 0, 255, 100, 0, 255); }});
    cases.push_back({"Level empty range" + tag, bool(premul), [=](int s, int d) { return GraphFilter_Blt(s, d, 7 + o, 90, 90, 70, 0, 255); }});
    cases.push_back({"TwoColor" + tag, bool(premul),
                     [=](int s, int d) { return GraphFilter_Blt(s, d, 8 + o, 128, 0x102030, 90, 0xF0E0D0, 250); }});
    for (int reverse = 0; reverse < 2; ++reverse)
      cases.push_back({"GradientMap reverse " + std::to_string(reverse) + tag, bool(premul),
                       [=](int s, int d) { return GraphFilter_Blt(s, d, 9 + o, map, reverse); }});
    cases.push_back({"Replacement" + tag, bool(premul), [=](int s, int d) {
                       // The target is the source's own first pixel (written below), so that some pixels match.
                       return GraphFilter_Blt(s, d, 10 + o, 0x12, 0x34, 0x56, 0xFF, 1, 2, 3, 4);
                     }});
  }
  for (const Case& c : cases) {
    Pixels source = Random(w * h, 11, c.premultiplied);
    for (int i = 0; i < w * h; i += 5) source[size_t(i)] = 0xFF123456u;  // red 0x12, green 0x34, blue 0x56
    const int s = Graph(w, h, false);
    Put(s, w, h, source);
    Pixels hw, sw;
    BothWays([&](int d) { return c.run(s, d); }, w, h, Random(w * h, 3, false), &hw, &sw);
    ExpectNear(hw, sw, w, 0, c.name);
    Graphics_DeleteGraphHandle(s);
  }
}

TEST_F(D3D11Filters, TheToneFilterMatchesTheIntegerModelAndRunsInPlace) {
  constexpr int w = 32, h = 16;
  const Pixels source = Random(w * h, 5, false);
  for (int mode = 0; mode < 2; ++mode) {
    const int g = Graph(w, h, true);
    Put(g, w, h, source);
    // In place: through work slot 1, copied back by the finish step.
    ASSERT_EQ(GraphFilter_Apply(g, 5, mode, 120, 80, -30), 0);
    const Pixels got = Read(g);
    Pixels want(source.size());
    for (size_t i = 0; i < source.size(); ++i) want[i] = Word(RefHsbPublic(P(source[i]), mode, 120, 80, -30));
    ExpectNear(got, want, w, 0, "hsb mode " + std::to_string(mode));
    Graphics_DeleteGraphHandle(g);
  }
  // Slot 1 of the 32 x 16 class holds the in-place result; slot 0 was not needed.
  const int entry = 1 + 2 * (4 + 18 * 5);
  EXPECT_GE(FilterWorkGraphTable_D3D11[entry], 0);
  EXPECT_EQ(FilterWorkGraphTable_D3D11[entry - 1], -1);
}

TEST_F(D3D11Filters, TheBlurMatchesTheSoftwareAndKeepsItsOwnBottomRows) {
  for (int width : {8, 16, 32}) {
    // A whole square texture: every row and column as the software has it.
    constexpr int w = 64, h = 64;
    const Pixels source = Random(w * h, unsigned(width), false);
    const int s = Graph(w, h, false);
    Put(s, w, h, source);
    Pixels hw, sw;
    BothWays([&](int d) { return GraphFilter_Blt(s, d, 1, width, 250); }, w, h, Pixels(w * h, 0), &hw, &sw);
    ExpectNear(hw, sw, w, 0, "gauss " + std::to_string(width));
    // The reference of the rule, from the fixed-point weights.
    std::vector<int32_t> weights;
    const int n = width <= 8 ? 4 : width <= 16 ? 8 : 16;
    const float* table = GraphFilterSoft_GaussWeights(width, 2.5f);
    for (int k = 0; k < n; ++k) weights.push_back(int32_t(table[k] * 65536.0f));
    std::vector<Px> in;
    for (uint32_t v : source) in.push_back(P(v));
    const std::vector<Px> ref = RefGauss(in, w, h, weights);
    Pixels want;
    for (const Px& p : ref) want.push_back(Word(p));
    ExpectNear(hw, want, w, 0, "gauss reference " + std::to_string(width));
    Graphics_DeleteGraphHandle(s);
  }
  {
    // Into a larger graph at another place: the first pass stays in a work graph as large as the
    // source's texture, the second reads it from there.
    const Pixels source = Random(32 * 32, 9, false);
    const int s = Graph(32, 32, false);
    Put(s, 32, 32, source);
    Pixels hw, sw;
    BothWays([&](int d) { return GraphFilter_RectBlt(s, d, 0, 0, 32, 32, 40, 20, 1, 16, 250); }, 80, 60,
             Pixels(80 * 60, 0x20406080u), &hw, &sw);
    ExpectNear(hw, sw, 80, 0, "gauss moved into a larger graph");
  }
  // 64 x 50 in a 64 x 64 texture: below the horizontal result lies the source's unblurred last row.
  constexpr int w = 64, h = 50, th = 64;
  const Pixels source = Random(w * h, 77, false);
  const int s = Graph(w, h, false), d = Graph(w, h, true);
  Put(s, w, h, source);
  ASSERT_EQ(GraphFilter_Blt(s, d, 1, 8, 150), 0);
  const Pixels got = Read(d);
  std::vector<int32_t> weights;
  const float* table = GraphFilterSoft_GaussWeights(8, 1.5f);
  for (int k = 0; k < 4; ++k) weights.push_back(int32_t(table[k] * 65536.0f));
  // The horizontal pass over the graph's rows; below them, to the texture's bottom, the source's last
  // row as it is.
  auto sourceAt = [&](int x, int y) { return P(source[size_t(y) * w + std::clamp(x, 0, w - 1)]); };
  std::vector<Px> across(size_t(w) * th);
  for (int y = 0; y < th; ++y)
    for (int x = 0; x < w; ++x) {
      Px out = sourceAt(x, std::min(y, h - 1));
      if (y < h)
        for (int ch = 0; ch < 4; ++ch) {
          auto c = [&](int dx) {
            Px p = sourceAt(x + dx, y);
            return Channel(p, ch);
          };
          int sum = 0;
          for (int k = 1; k < 4; ++k) sum += weights[k] * (c(-(2 * k - 1)) + c(-2 * k) + c(2 * k - 1) + c(2 * k));
          Channel(out, ch) = (c(0) * weights[0] + sum / 2) >> 16;
        }
      across[size_t(y) * w + x] = out;
    }
  Pixels want(size_t(w) * h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      Px out{};
      for (int ch = 0; ch < 4; ++ch) {
        auto c = [&](int dy) { return Channel(across[size_t(std::clamp(y + dy, 0, th - 1)) * w + x], ch); };
        int sum = 0;
        for (int k = 1; k < 4; ++k) sum += weights[k] * (c(-(2 * k - 1)) + c(-2 * k) + c(2 * k - 1) + c(2 * k));
        Channel(out, ch) = (c(0) * weights[0] + sum / 2) >> 16;
      }
      want[size_t(y) * w + x] = Word(out);
    }
  ExpectNear(got, want, w, 0, "gauss of 64 x 50");
}

TEST_F(D3D11Filters, DownScaleYuvAndBlendsAgreeWithTheSoftware) {
  constexpr int w = 64, h = 32;
  const Pixels source = Random(w * h, 21, false);
  const int s = Graph(w, h, false);
  Put(s, w, h, source);
  for (int divisor : {2, 4, 8}) {
    Pixels hw, sw;
    BothWays([&](int d) { return GraphFilter_Blt(s, d, 2, divisor); }, w, h, Pixels(w * h, 0x80808080u), &hw, &sw);
    ExpectNear(hw, sw, w, 0, "down-scale " + std::to_string(divisor));
  }
  // Luminance and a quarter-size chroma graph held in colour graphs (luminance in blue, U and V in
  // blue and green): the software's full-range arithmetic; then the alpha from the right half.
  const int chroma = Graph(w / 2, h / 2, false);
  Put(chroma, w / 2, h / 2, Random(w * h / 4, 23, false));
  Pixels hw, sw;
  BothWays([&](int d) { return GraphFilter_Blt(s, d, 14, chroma); }, w, h, Pixels(w * h, 0), &hw, &sw);
  ExpectNear(hw, sw, w, 0, "yuv with chroma");
  BothWays([&](int d) { return GraphFilter_RectBlt(s, d, 0, 0, w / 2, h, 0, 0, 16, chroma); }, w, h,
           Pixels(w * h, 0), &hw, &sw);
  ExpectNear(hw, sw, w, 0, "yuv with the alpha in the right half");

  // The planes movie players make (one and two channels of 8 bits, video-range samples) convert with
  // the players' own factors.
  auto plane = [&](int channels, int pw, int ph, std::vector<uint8_t>* bytes, unsigned seed) {
    GRAPH_CREATE_PARAMS p;
    Graphics_InitGraphCreateParamsBasic(&p, 32, 0, 0);
    p.ChannelCount = channels;
    p.ChannelBits = 8;
    const int g = Graphics_MakeGraphHandle(&p, pw, ph, 0, 0, 0, 0, nullptr);
    bytes->resize(size_t(pw) * ph * channels);
    std::mt19937 rng(seed);
    for (uint8_t& b : *bytes) b = uint8_t(rng());
    BASEIMAGE image{};
    image.Format.ChannelCount = uint8_t(channels);
    image.Format.ChannelBits = 8;
    image.Format.BytesPerPixel = uint8_t(channels);
    image.Format.BitDepth = uint8_t(8 * channels);
    image.Width = pw;
    image.Height = ph;
    image.Pitch = pw * channels;
    image.Pixels = bytes->data();
    const RECT_I rect{0, 0, pw, ph};
    EXPECT_EQ(Graphics_BltBaseImageToGraph(&rect, 0, 0, g, &image, nullptr, 0, 0, 0, nullptr), 0);
    return g;
  };
  std::vector<uint8_t> ys, uvs;
  const int luma = plane(1, w, h, &ys, 22), uvPlane = plane(2, w / 2, h / 2, &uvs, 23);
  const int d = Graph(w, h, true);
  ASSERT_EQ(GraphFilter_Blt(luma, d, 14, uvPlane), 0);
  const Pixels got = Read(d);
  Pixels want(size_t(w) * h);
  auto byte = [](float v) { return std::clamp(int(v), 0, 255); };
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const float yy = float(ys[size_t(y) * w + x] - 16) * 1.164f;
      const uint8_t* uv = &uvs[(size_t(y / 2) * (w / 2) + x / 2) * 2];
      const float u = float(uv[0] - 128), v = float(uv[1] - 128);
      want[size_t(y) * w + x] =
          Word(Px{byte(u * 2.018f + yy), byte(yy - u * 0.391f - v * 0.813f), byte(v * 1.596f + yy), 255});
    }
  ExpectNear(got, want, w, 1, "yuv planes");
  Graphics_DeleteGraphHandle(d);

  const int blend = Graph(w, h, false);
  for (int premul = 0; premul < 2; ++premul) {
    const Pixels src = Random(w * h, 31, premul), other = Random(w * h, 37, premul);
    Put(s, w, h, src);
    Put(blend, w, h, other);
    for (int op = 0; op < 17; ++op) {
      if (op == 1) continue;
      const int type = op + 17 * premul;
      BothWays([&](int d) { return GraphFilter_Run(1, s, blend, d, 200, type, 0, 0, w, h, 0, 0, 0, 0, 0, 0, 0, 0); },
               w, h, Pixels(w * h, 0), &hw, &sw);
      ExpectNear(hw, sw, w, 0, "blend " + std::to_string(type));
    }
    // The channel mix in each family: prebuilt, one channel, straight, swapped, general and out of range.
    const int mixes[][4] = {{0, 1, 2, 3}, {4, 5, 6, 7}, {2, 0, 3, 1}, {2, 2, 2, 5}, {6, 6, 6, 3}, {0, 1, 2, 5},
                            {4, 5, 6, 0}, {0, 9, 2, 3}, {-4, 1, 2, 300}, {7, 0, 4, 1}};
    for (const auto& m : mixes) {
      BothWays([&](int d) {
        return GraphFilter_Run(1, s, blend, d, 255, 1 + 17 * premul, 0, 0, w, h, 0, 0, 0, 0, 0, 0, 0, 0, m[0], m[1],
                               m[2], m[3]);
      }, w, h, Pixels(w * h, 0), &hw, &sw);
      ExpectNear(hw, sw, w, 0,
                 "mix " + std::to_string(m[0]) + std::to_string(m[1]) + std::to_string(m[2]) + std::to_string(m[3]));
    }
  }
}

// A prebuilt channel-mix program that cannot be made says so in its own words and draws nothing.
TEST_F(D3D11Filters, AChannelMixProgramThatCannotBeMadeSaysSo) {
  constexpr int w = 8, h = 8;
  const int s = Graph(w, h, false), blend = Graph(w, h, false), d = Graph(w, h, true);
  Put(d, w, h, Pixels(w * h, 0x11223344u));
  std::vector<std::u16string> lines;
  Log_SetListener([](const char16_t* text, void* user) { static_cast<std::vector<std::u16string>*>(user)->push_back(text); },
                  &lines);
  vzplat::Gpu_FailCall("CreatePixelShader", 0, E_FAIL);
  GraphFilter_Run(1, s, blend, d, 255, 1, 0, 0, w, h, 0, 0, 0, 0, 0, 0, 0, 0, 2, 1, 0, 3);
  vzplat::Gpu_ClearFailures();
  Log_SetListener(nullptr, nullptr);
  EXPECT_NE(std::find(lines.begin(), lines.end(), u"RGBAMixS フィルター用シェーダーの作成に失敗しました"), lines.end());
  for (uint32_t v : Read(d)) ASSERT_EQ(v, 0x11223344u);
}

TEST_F(D3D11Filters, RescalesFollowTheirKernels) {
  filter_test::ExpectRescalesFollowTheirKernels(false);
  const GRAPHICS_DEVICE_CAPS caps = GraphicsDeviceCaps;
  GraphicsDeviceCaps.Pow2Required = 1;
  GraphicsDeviceCaps.NonPow2Conditional = 0;
  filter_test::ExpectRescalesFollowTheirKernels(true);
  GraphicsDeviceCaps = caps;
}

TEST_F(D3D11Filters, RescalesThroughAWorkGraphLandAsInADrawableGraph) {
  filter_test::ExpectRescalesThroughAWorkGraphLandAsInADrawableGraph();
}

TEST_F(D3D11Filters, BodiesWriteTheirRegisters) {
  const int s = Graph(16, 16, false), d = Graph(16, 16, true);
  Put(s, 16, 16, Random(256, 1, false));
  ASSERT_EQ(GraphFilter_Blt(s, d, 8, 128, 0, 255, 0xFFFFFF, 255), 0);
  EXPECT_NEAR(Registers()[3], 0.50196f, 1e-5f);
  // Target red with alpha 128: r0.
  ASSERT_EQ(GraphFilter_Blt(s, d, 10, 255, 0, 0, 128, 1, 2, 3, 4), 0);
  EXPECT_NEAR(Registers()[0], 1.0f, 1e-6f);
  EXPECT_EQ(Registers()[1], 0.0f);
  EXPECT_EQ(Registers()[2], 0.0f);
  EXPECT_NEAR(Registers()[3], 0.50196f, 1e-5f);
  // YuvToRgb without chroma or right half writes nothing.
  float* bytes = reinterpret_cast<float*>(Graphics_D3D11_ConstantBytes(6));
  std::fill(bytes, bytes + 8, 42.0f);
  ASSERT_EQ(GraphFilter_Blt(s, d, 13), 0);
  for (int i = 0; i < 8; ++i) EXPECT_EQ(Registers()[i], 42.0f) << i;
  // The kernel-8 blur: four weights, the rest 0; tap k at (2k - 0.5) / 16 across in the last pass
  // (the vertical one) as (0, o).
  ASSERT_EQ(GraphFilter_Blt(s, d, 1, 8, 100), 0);
  const float* w = GraphFilterSoft_GaussWeights(8, 1.0f);
  for (int k = 0; k < 16; ++k) EXPECT_EQ(Registers()[k], k < 4 ? w[k] : 0.0f) << k;
  for (int k = 0; k < 16; ++k) {
    const float o = k == 0 ? 0.0f : (2.0f * k - 0.5f) / 16.0f;
    EXPECT_EQ(Registers()[16 + 2 * k], 0.0f) << k;
    EXPECT_FLOAT_EQ(Registers()[17 + 2 * k], o) << k;
  }
  // The ambient-occlusion kernel: lengths 0.1 + 0.9 (i / 64)^2, its first vectors as fixed.
  const float (*kernel)[4] = GraphFilter_D3D11_SsaoKernel();
  for (int i = 0; i < 64; ++i) {
    const float length = std::sqrt(kernel[i][0] * kernel[i][0] + kernel[i][1] * kernel[i][1] + kernel[i][2] * kernel[i][2]);
    EXPECT_NEAR(length, 0.1f + 0.9f * (i / 64.0f) * (i / 64.0f), 2e-5f) << i;
    EXPECT_GT(kernel[i][2], 0.0f) << i;
    EXPECT_EQ(kernel[i][3], 1.0f);
  }
  EXPECT_EQ(kernel[0][0], -0.079099f);
  EXPECT_EQ(kernel[1][1], 0.096703f);
  EXPECT_EQ(kernel[2][2], 0.001288f);
}

TEST(D3D11FilterTables, NamesAndChannelMixChoices) {
  struct Name {
    int entry;
    const char* name;
  };
  const Name names[] = {{50 + 17, "BasBF_Normal_PMA.pso"}, {0, "Gauss_08Pixel_PS.pso"},
                        {10, "BrightClipFillGreater_PMA.pso"}, {14, "DownScaleX4.pso"}, {19, "Hsb_HSB_HLOCK_PMA.pso"},
                        {20, nullptr}, {22, "Mono.pso"}, {27, nullptr}, {34, "GradientMapRev_PMA.pso"},
                        {40, "Y2uv1ToRgb.pso"}, {47, "SSAO_MIX.pso"}, {48, nullptr}, {49, "FloatColorScale.pso"},
                        {51, nullptr}, {85, "RGBAMix_Base_PMA.pso"}};
  for (const Name& n : names) {
    const char* got = GraphFilter_D3D11_EntryName(n.entry);
    EXPECT_EQ(std::string(got ? got : "null"), std::string(n.name ? n.name : "null")) << n.entry;
  }
  int named = 0;
  for (const char* n : GraphFilter_D3D11_ShaderNames) named += n && std::strlen(n) > 4;
  EXPECT_EQ(named, 79);

  struct Mix {
    int sel[4], premultiplied, entry, swap;
    const char* name;
    int after[4];
  };
  const Mix mixes[] = {
      {{4, 5, 6, 7}, 0, 180, 1, "", {0, 1, 2, 3}},
      {{0, 1, 2, 3}, 0, 180, 0, "", {0, 1, 2, 3}},
      {{2, 2, 2, 5}, 0, 112, 0, "RGBAMix_SBSBSBBG.pso", {2, 2, 2, 5}},
      {{0, 1, 2, 5}, 0, 88, 0, "RGBAMix_SRSGSBBG.pso", {0, 1, 2, 5}},
      {{0, 1, 2, 7}, 1, 93, 0, "RGBAMix_SRSGSBBA_PMA.pso", {0, 1, 2, 7}},
      {{1, 1, 1, 7}, 0, 86 + 2 * (7 + 4), 0, "RGBAMix_SGSGSGBA.pso", {1, 1, 1, 7}},
      {{6, 6, 6, 3}, 0, 86 + 2 * (7 + 8), 1, "RGBAMix_SBSBSBBA.pso", {2, 2, 2, 7}},
      {{4, 5, 6, 1}, 0, 78 + 2 * 5, 1, "RGBAMix_SRSGSBBG.pso", {0, 1, 2, 5}},
      {{0, 9, 2, 3}, 0, 84, 0, "", {0, 9, 2, 3}},
      {{0, 1, 2, 16}, 1, 85, 0, "", {0, 1, 2, 16}},
      {{-1, 1, 2, 3}, 0, 84, 0, "", {-1, 1, 2, 3}},
      {{3, 3, 3, 4}, 0, 84, 0, "", {3, 3, 3, 4}},
  };
  for (const Mix& m : mixes) {
    int sel[4] = {m.sel[0], m.sel[1], m.sel[2], m.sel[3]}, swap = -1;
    char name[65];
    EXPECT_EQ(GraphFilter_D3D11_ChannelMixEntry(sel, m.premultiplied, &swap, name), m.entry) << m.name;
    EXPECT_EQ(swap, m.swap) << m.name;
    EXPECT_STREQ(name, m.name);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(sel[i], m.after[i]) << m.name << " " << i;
  }
}

TEST_F(D3D11Filters, WorkGraphsPassesAndTheirFailures) {
  // Work graphs by power-of-two class; a deleted one is made anew.
  const int big = GraphFilter_D3D11_GetWorkGraph(0, 300, 200, 0);
  int tw = 0, th = 0;
  ASSERT_GE(big, 0);
  Graphics_QueryGraphSize(big, &tw, &th);
  EXPECT_EQ(tw * 1000 + th, 512 * 1000 + 256);
  EXPECT_EQ(GraphFilter_D3D11_GetWorkGraph(0, 257, 129, 0), big);
  const int one = GraphFilter_D3D11_GetWorkGraph(1, 1, 1, 1);
  Graphics_QueryGraphSize(one, &tw, &th);
  EXPECT_EQ(tw * 1000 + th, 1001);
  Graphics_DeleteGraphHandle(big);
  const int again = GraphFilter_D3D11_GetWorkGraph(0, 300, 200, 0);
  EXPECT_GE(again, 0);
  EXPECT_NE(Graphics_GetGraphRecord(again), nullptr);

  // Where each pass renders: a blur into a drawable graph goes through work slot 0 to the destination;
  // ambient occlusion goes to the destination, slot 0 and the destination again; a run in place to slot 1.
  const int s = Graph(64, 32, false), d = Graph(64, 32, true);
  auto passes = [&](int type, int source, int dest) {
    FILTER_RUN_INFO info{};
    info.Type = type;
    info.SourceGraph = source;
    info.DestGraph = dest;
    info.SourceRight = 64;
    info.SourceBottom = 32;
    GraphFilter_D3D11_BeginRectBlt(&info, nullptr);
    std::vector<int> out;
    for (int pass = 0; pass < info.PassCount; ++pass) {
      info.PassIndex = pass;
      int from = source, to = dest;
      EXPECT_EQ(GraphFilter_D3D11_PrepareWorkScreen(&info, &from, &to), 0);
      out.push_back(to);
    }
    return out;
  };
  const int slot0 = GraphFilter_D3D11_GetWorkGraph(0, 64, 32, 0), slot1 = GraphFilter_D3D11_GetWorkGraph(0, 64, 32, 1);
  EXPECT_EQ(passes(VZ_GRAPH_FILTER_GAUSS, s, d), (std::vector<int>{slot0, d}));
  EXPECT_EQ(passes(VZ_GRAPH_FILTER_SSAO, s, d), (std::vector<int>{d, slot0, d}));
  EXPECT_EQ(passes(VZ_GRAPH_FILTER_INVERT, d, d), (std::vector<int>{slot1}));
  EXPECT_EQ(passes(VZ_GRAPH_FILTER_INVERT, s, d), (std::vector<int>{d}));
  EXPECT_EQ(passes(VZ_GRAPH_FILTER_GAUSS, d, d), (std::vector<int>{slot0, slot1}));
  // The three occlusion programs are made and run (no failure logged).
  std::vector<std::u16string> lines;
  Log_SetListener([](const char16_t* text, void* user) { static_cast<std::vector<std::u16string>*>(user)->push_back(text); },
                  &lines);
  EXPECT_EQ(GraphFilter_Blt(s, d, VZ_GRAPH_FILTER_SSAO, s, 0.5, 0.01, 1.0, 0.0, 0x000000, 1.0), 0);
  Log_SetListener(nullptr, nullptr);
  for (int pass = 0; pass < 3; ++pass) EXPECT_GE(FilterShaderTable.Handle[45 + pass], 0) << pass;
  for (const std::u16string& l : lines) EXPECT_EQ(l.find(u"失敗"), std::u16string::npos);

  // A source split over several textures is assembled first.
  constexpr int w = 100, h = 40;
  const Pixels source = Random(w * h, 51, false);
  const int split = Graph(w, h, false, 32);
  ASSERT_GT(Graphics_GetGraphRecord(split)->Orig->TileCount, 1);
  Put(split, w, h, source);
  Pixels hw, sw;
  BothWays([&](int d) { return GraphFilter_Blt(split, d, 6); }, w, h, Pixels(w * h, 0), &hw, &sw);
  ExpectNear(hw, sw, w, 0, "invert of a split graph");
  // In place, through work slot 1 and copied back: the plain bright clip keeps the pixels it clips.
  BothWays([&](int d) { return GraphFilter_Apply(d, 3, 2, 120, 0, 0, 0); }, w, h, source, &hw, &sw);
  ExpectNear(hw, sw, w, 0, "bright clip in place");
  BothWays([&](int d) { return GraphFilter_RectBlt(d, d, 10, 5, 60, 30, 30, 8, 6); }, w, h, source, &hw, &sw);
  ExpectNear(hw, sw, w, 0, "invert of a rectangle in place, moved");

  // A missing program logs its name and leaves the destination as it was.
  lines.clear();
  Log_SetListener([](const char16_t* text, void* user) { static_cast<std::vector<std::u16string>*>(user)->push_back(text); },
                  &lines);
  // The program made by the runs above goes, so that the next run loads it again.
  ASSERT_GE(FilterShaderTable.Handle[23], 0);
  Handle_Delete(FilterShaderTable.Handle[23]);
  ASSERT_EQ(FilterShaderTable.Handle[23], -1);
  ARCHIVE_CONTEXT& archive = D3D11ShaderCode.filterArchive;
  const int inUse = archive.InUse;
  archive.InUse = 0;
  const int target = Graph(w, h, true);
  Put(target, w, h, Pixels(w * h, 0x11223344u));
  EXPECT_EQ(GraphFilter_Blt(split, target, 6), 0);
  archive.InUse = inUse;
  Log_SetListener(nullptr, nullptr);
  bool logged = false;
  for (const std::u16string& l : lines) logged |= l.find(u"フィルター用シェーダーの作成に失敗しました Invert.pso") != std::u16string::npos;
  EXPECT_TRUE(logged);
  for (uint32_t v : Read(target)) ASSERT_EQ(v, 0x11223344u);
  // The next run makes the program after all.
  ASSERT_EQ(GraphFilter_Blt(split, target, 6), 0);
  EXPECT_EQ(Read(target)[0], source[0] ^ 0x00FFFFFFu);
}

}  // namespace
}  // namespace VuZor
