// The filter front on graphs of a started library (software renderer, headless): parameters as the
// public forms take them, clipping, the run's failures and its stop at the program's end, the
// in-place down-scale, reading graphs, and the write-back to the screen.
#include <gtest/gtest.h>

#include <unistd.h>

#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string>

#include "GraphFilterReference.h"
#include "RoVirozeru.h"
#include "RoVirozeruScreen.h"
#include "RoVirozeruState.h"
#include "TempFolder.h"
#include "VzBase.h"
#include "VzBaseImage.h"
#include "VzGraphFilter.h"
#include "VzGraphFilterSoft.h"
#include "VzSystemWin.h"
#include "VzWindowPublic.h"
#include "vzplat/WinUser.h"

using namespace VuZor;

namespace {

// Runs the filter entry points that take graph handles and checks both their result and the pixels
// left behind. The fixture starts the library afresh for each test; a test then fills small graphs
// through Put, filters them by Apply, Blt, RectBlt or Run, and compares what Read or At brings
// back. A Px lists blue, green, red, alpha, the order of the bytes in memory. A result of 0 means
// that a run took place, not that pixels changed, so tests that expect nothing to happen look at
// the pixels too.
class FilterFront : public ::testing::Test {
 protected:
  // The window and screen settings come before System_Init, which starts the library with them. If
  // an ASSERT fails here, gtest skips the test body but still calls TearDown.
  void SetUp() override {
    ASSERT_TRUE(dir_.Make("vz-filter-test") && dir_.Enter());
    // Replaces any inherited value, and does so before the library starts, so the lock folder lies
    // inside this test's own temporary folder.
    setenv("VZ_LOCK_DIR", (dir_ / "locks").c_str(), 1);
    Window_ChangeWindowMode(1);
    Window_SetAlwaysRunFlag(1);
    Graphics_SetScreenMode(320, 240, 32, 60);
    ASSERT_EQ(System_Init(), 0);
  }
  void TearDown() override {
    // The library ends first, because its lock folder lies inside the folder removed next.
    System_End();
    dir_.Remove();
  }

  // A 32-bit graph with alpha holding the pixels given row by row.
  int MakeGraph(int w, int h, const std::vector<Px>& pixels) {
    GRAPH_CREATE_PARAMS p;
    Graphics_InitGraphCreateParamsBasic(&p, 32, 1, 0);
    const int g = Graphics_MakeGraphHandle(&p, w, h, 0, 0, 0, 0, nullptr);
    EXPECT_GE(g, 0);
    Put(g, w, h, pixels);
    return g;
  }
  int MakeUniform(int w, int h, Px v) { return MakeGraph(w, h, std::vector<Px>(static_cast<size_t>(w) * h, v)); }
  // Needs at least w * h pixels, in rows from the top. It returns void because the ASSERT macros
  // can only be used in such functions; a failed ASSERT leaves Put, not the calling test.
  void Put(int g, int w, int h, const std::vector<Px>& pixels) {
    BASEIMAGE im{};
    ASSERT_EQ(BaseImage_MakeARGB8(w, h, &im), 0);
    for (int i = 0; i < w * h; ++i) {
      // Rows are Pitch bytes apart, which need not be w * 4. With w = 4, i = 5 is row 1, column 1:
      // Pitch + 4 bytes from the start.
      uint8_t* q = static_cast<uint8_t*>(im.Pixels) + (i / w) * im.Pitch + (i % w) * 4;
      const Px& v = pixels[static_cast<size_t>(i)];
      // The casts keep the low 8 bits, so a channel outside 0..255 would wrap instead of
      // saturating; the tests must hand in byte values.
      q[0] = static_cast<uint8_t>(v.b);
      q[1] = static_cast<uint8_t>(v.g);
      q[2] = static_cast<uint8_t>(v.r);
      q[3] = static_cast<uint8_t>(v.a);
    }
    const RECT_I rect{0, 0, w, h};
    EXPECT_EQ(Graphics_BltBaseImageToGraph(&rect, 0, 0, g, &im, nullptr, 0, 0, 0, nullptr), 0);
    BaseImage_Release(&im);
  }
  // Returns the pixels row by row, the order MakeGraph takes them in, so a graph can be compared
  // directly with the vector it was made from. A null rect reads the whole graph. The image is
  // filled by the call and has to be released here.
  std::vector<Px> Read(int g, const BASEIMAGE_RECT* rect = nullptr) {
    BASEIMAGE im{};
    EXPECT_EQ(GraphFilter_ReadGraphImage(g, &im, rect), 0);
    std::vector<Px> out;
    for (int y = 0; y < im.Height; ++y)
      for (int x = 0; x < im.Width; ++x) {
        const uint8_t* q = static_cast<const uint8_t*>(im.Pixels) + y * im.Pitch + x * 4;
        out.push_back({q[0], q[1], q[2], q[3]});
      }
    BaseImage_Release(&im);
    return out;
  }
  Px At(int g, int x, int y) {
    // Right and bottom are exclusive, so adding 1 to each gives a single pixel.
    const BASEIMAGE_RECT r{x, y, x + 1, y + 1};
    return Read(g, &r)[0];
  }

  vztest::TempFolder dir_;
};

// ---- The parameters of the public forms ----

TEST_F(FilterFront, WorkedExamplesThroughThePublicForms) {
  const Px red{0, 0, 255, 255};
  int g = MakeUniform(4, 4, red);
  // The hue is given in degrees here. The result is the pixel that HsbExamples gets from the loop
  // with a turn of 768, half of its circle of 1536.
  EXPECT_EQ(GraphFilter_Apply(g, VZ_GRAPH_FILTER_HSB, 0, 180, 0, 0), 0);
  EXPECT_EQ(At(g, 1, 1), (Px{253, 253, 0, 255})) << "hue 180 turns red into cyan at lightness 127";

  g = MakeUniform(4, 4, {255, 255, 255, 255});
  // White loses a level: 255 * 256 / 255 = 256 is clamped to table entry 255, and 255 * 255 >> 8 =
  // 254.
  EXPECT_EQ(GraphFilter_Apply(g, VZ_GRAPH_FILTER_LEVEL, 0, 255, 100, 0, 255), 0);
  EXPECT_EQ(At(g, 0, 0), (Px{254, 254, 254, 255}));

  g = MakeUniform(16, 16, {255, 255, 255, 255});
  // Fixed-point weights that sum to 65534 instead of 65536 explain the loss: 255 * 65534 >> 16 =
  // 254, then 254 becomes 253. Alpha is blurred like the colours and drops too.
  EXPECT_EQ(GraphFilter_Apply(g, VZ_GRAPH_FILTER_GAUSS, 8, 100), 0);
  EXPECT_EQ(At(g, 8, 8), (Px{253, 253, 253, 253})) << "one pass blurs both ways, each losing a level";

  // Cb 255 lifts blue by 225 and green by 43 above the grey (0.5 x 1.772 x 255 and 0.5 x 0.34414 x 255).
  g = MakeUniform(2, 2, {20, 20, 20, 77});
  EXPECT_EQ(GraphFilter_Apply(g, VZ_GRAPH_FILTER_MONO, 255, 0), 0);
  // 19, not 20: the luminance weights of a grey add up to 4094, and 81880 >> 12 cuts the fraction
  // off.
  const int grey = (4094 * 20) >> 12;
  const Px mono = At(g, 0, 0);
  EXPECT_EQ(mono.r, grey);
  // The offset is about 225.9 and the grey has itself lost a fraction of 0.99, so the cut-off sum
  // may land on either neighbour. The same holds for green with about 43.9.
  EXPECT_TRUE(mono.b == grey + 225 || mono.b == grey + 226) << mono;
  EXPECT_TRUE(mono.g == grey + 43 || mono.g == grey + 44) << mono;
  EXPECT_EQ(mono.a, 77);
}

TEST_F(FilterFront, GaussWithSpreadZeroCopies) {
  std::vector<Px> pixels;
  // No two pixels are alike, so a copy that shifted or swapped pixels would not compare equal.
  for (int i = 0; i < 36; ++i) pixels.push_back({i * 7, i * 3, 255 - i, i});
  const int g = MakeGraph(6, 6, pixels);
  EXPECT_EQ(GraphFilter_Apply(g, VZ_GRAPH_FILTER_GAUSS, 16, 0), 0);
  EXPECT_EQ(Read(g), pixels);
  // A negative spread counts as none: the run succeeds and copies, it is not refused.
  EXPECT_EQ(GraphFilter_Apply(g, VZ_GRAPH_FILTER_GAUSS, 16, -5), 0);
  EXPECT_EQ(Read(g), pixels);
}

// A filter of a huge graph takes long: once the program is to end (a termination signal here, the
// window's close alike) a filter stops, or does not begin, and its graph stays as it was; so does
// the blur's own loop, which a large image keeps busy longest.
TEST_F(FilterFront, TheProgramsEndStopsAFilterAndLeavesItsGraphAsItWas) {
  std::vector<Px> pixels;
  // The image must not be uniform, or the blur at the end of the test could leave it equal to the
  // original and prove nothing.
  for (int i = 0; i < 64 * 64; ++i) pixels.push_back({i % 64 * 4, i / 64 * 4, (i * 7) & 255, 255});
  const int g = MakeGraph(64, 64, pixels);
  BASEIMAGE src{}, work{}, dst{};
  ASSERT_EQ(BaseImage_MakeARGB8(64, 64, &src), 0);
  ASSERT_EQ(BaseImage_MakeARGB8(64, 64, &work), 0);
  ASSERT_EQ(BaseImage_MakeARGB8(64, 64, &dst), 0);
  // The centre weight counts once and the others twice: 30000 + 2 * 17000 = 64000, below 65536, so
  // no sum can pass 255. The blurred values themselves are not checked.
  const int32_t weights[4] = {30000, 12000, 4000, 1000};
  vzplat::Process_SetTerminationSignalForTest(SIGTERM);
  // (A run answers for its passes, not for what its body did.)
  GraphFilter_Apply(g, VZ_GRAPH_FILTER_GAUSS, 16, 100);
  GraphFilter_Apply(g, VZ_GRAPH_FILTER_INVERT);
  EXPECT_EQ(GraphFilterSoft_Gauss(&src, &work, &dst, 4, weights), -1);
  // Taken back before the reading and the repeated calls. That the same calls now succeed and
  // change the graph shows that the signal was what stopped them.
  vzplat::Process_SetTerminationSignalForTest(0);
  EXPECT_EQ(Read(g), pixels);
  EXPECT_EQ(GraphFilterSoft_Gauss(&src, &work, &dst, 4, weights), 0);
  EXPECT_EQ(GraphFilter_Apply(g, VZ_GRAPH_FILTER_GAUSS, 16, 100), 0);
  EXPECT_NE(Read(g), pixels);
  BaseImage_Release(&src);
  BaseImage_Release(&work);
  BaseImage_Release(&dst);
}

TEST_F(FilterFront, TwoColorAndGradientMapByLuminance) {
  const int g = MakeUniform(2, 1, {255, 255, 255, 255});
  // Threshold 255: even white is below it.
  EXPECT_EQ(GraphFilter_Apply(g, VZ_GRAPH_FILTER_TWO_COLOR, 255, BaseImage_GetScreenColor(10, 20, 30), 40,
                              BaseImage_GetScreenColor(200, 210, 220), 230),
            0);
  // BaseImage_GetScreenColor takes red, green, blue while Px starts with blue, so 10, 20, 30 reads
  // back as 30, 20, 10. The alpha is the separate argument 40.
  EXPECT_EQ(At(g, 0, 0), (Px{30, 20, 10, 40}));
  const int h = MakeUniform(2, 1, {0, 0, 0, 255});
  // The comparison is strict: black has luminance 0, which is not below a threshold of 0, so it
  // takes the second colour.
  EXPECT_EQ(GraphFilter_Apply(h, VZ_GRAPH_FILTER_TWO_COLOR, 0, BaseImage_GetScreenColor(10, 20, 30), 40,
                              BaseImage_GetScreenColor(200, 210, 220), 230),
            0);
  EXPECT_EQ(At(h, 1, 0), (Px{220, 210, 200, 230}));
  // Thresholds far outside 0..255 saturate: everything below the highest, nothing below the lowest.
  for (const int threshold : {INT_MAX, 256, INT_MIN}) {
    // The loop compares in units of 4096 a level, and INT_MAX times 4096 does not fit an int, so
    // the threshold has to be bounded before it is scaled.
    const int t = MakeUniform(1, 1, {255, 255, 255, 255});
    EXPECT_EQ(GraphFilter_Apply(t, VZ_GRAPH_FILTER_TWO_COLOR, threshold, BaseImage_GetScreenColor(10, 20, 30), 40,
                                BaseImage_GetScreenColor(200, 210, 220), 230),
              0);
    EXPECT_EQ(At(t, 0, 0), threshold > 0 ? (Px{30, 20, 10, 40}) : (Px{220, 210, 200, 230})) << threshold;
  }

  std::vector<Px> ramp;
  // Entry i holds i in blue and 255 - i in green, so a mapped pixel tells which entry was picked
  // and from which end.
  for (int i = 0; i < 256; ++i) ramp.push_back({i, 255 - i, 0, 255});
  const int map = MakeGraph(256, 1, ramp);
  const int w = MakeUniform(1, 1, {255, 255, 255, 255});
  EXPECT_EQ(GraphFilter_Apply(w, VZ_GRAPH_FILTER_GRADIENT_MAP, map, 0), 0);
  // 4094 * 255 >> 12 = 254, so even white does not reach the last entry. Reversed, the entry is
  // 255 - 254 = 1.
  EXPECT_EQ(At(w, 0, 0), (Px{254, 1, 0, 255})) << "white maps to entry 254";
  const int r = MakeUniform(1, 1, {255, 255, 255, 255});
  EXPECT_EQ(GraphFilter_Apply(r, VZ_GRAPH_FILTER_GRADIENT_MAP, map, 1), 0);
  EXPECT_EQ(At(r, 0, 0), (Px{1, 254, 0, 255})) << "reversed";
  const int none = MakeUniform(1, 1, {9, 9, 9, 9});
  EXPECT_EQ(GraphFilter_Apply(none, VZ_GRAPH_FILTER_GRADIENT_MAP, 12345, 0), 0);
  EXPECT_EQ(At(none, 0, 0), (Px{9, 9, 9, 9})) << "an unreadable map graph changes nothing";
}

TEST_F(FilterFront, LevelWithAnEmptyInputRangeIsAStep) {
  const int g = MakeGraph(3, 1, {{99, 100, 101, 255}, {0, 0, 0, 255}, {255, 255, 255, 255}});
  // With no range to divide by, values up to 100 give the lowest output and those above it the
  // highest: 100 becomes 0 and 101 becomes 254.
  EXPECT_EQ(GraphFilter_Apply(g, VZ_GRAPH_FILTER_LEVEL, 100, 100, 100, 0, 255), 0);
  EXPECT_EQ(Read(g), (std::vector<Px>{{0, 0, 254, 255}, {0, 0, 0, 255}, {254, 254, 254, 255}}));
  const int h = MakeGraph(2, 1, {{150, 50, 200, 255}, {0, 255, 120, 255}});
  // 150 and 120 lie between the two bounds and come out as 254, which places the step at 100; a
  // step at 200 would have made them 0.
  EXPECT_EQ(GraphFilter_Apply(h, VZ_GRAPH_FILTER_LEVEL, 200, 100, 100, 0, 255), 0);
  EXPECT_EQ(Read(h), (std::vector<Px>{{254, 0, 254, 255}, {0, 254, 254, 255}}))
      << "InLow above InHigh: a step at InHigh";
}

TEST_F(FilterFront, BrightClipWithoutFillInPlaceChangesNothing) {
  std::vector<Px> pixels;
  for (int i = 0; i < 16; ++i) pixels.push_back({i * 16, i * 8, i * 4, 200});
  const int g = MakeGraph(4, 4, pixels);
  // Without a fill, clipped pixels keep what the destination held. In place that is the source
  // itself, so clipped and unclipped pixels look the same afterwards.
  EXPECT_EQ(GraphFilter_Apply(g, VZ_GRAPH_FILTER_BRIGHT_CLIP, 5, 60, 0), 0);
  EXPECT_EQ(Read(g), pixels);
  EXPECT_EQ(GraphFilter_Apply(g, VZ_GRAPH_FILTER_BRIGHT_CLIP, 5, 0, 1, BaseImage_GetScreenColor(1, 2, 3), 4), 0);
  const std::vector<Px> got = Read(g);
  EXPECT_EQ(got[0], pixels[0]) << "black is not above 0";
  EXPECT_EQ(got[5], (Px{3, 2, 1, 4}));
  EXPECT_EQ(GraphFilter_Apply(g, VZ_GRAPH_FILTER_BRIGHT_CLIP, 4, 0, 0), 0) << "a run whose body refuses is still run";
}

// ---- YUV --------------------------------------------------------------------------------------------------

TEST_F(FilterFront, YuvWithAChromaGraph) {
  const int lum = MakeUniform(4, 2, {76, 0, 0, 255});
  const int chroma = MakeUniform(2, 1, {85, 255, 0, 255});
  const int out = MakeUniform(4, 2, {1, 2, 3, 4});
  // Chroma is halved both ways. Red is 76 + 127 * 45940 / 32768 = 254.05, cut to 254; green comes
  // to 0.11 and blue to -0.19, both giving 0.
  EXPECT_EQ(GraphFilter_Blt(lum, out, VZ_GRAPH_FILTER_YUV_TO_RGB_UV, chroma), 0);
  EXPECT_EQ(At(out, 3, 1), (Px{0, 0, 254, 255}));

  const int lum6 = MakeUniform(6, 2, {76, 0, 0, 255});
  const int third = MakeUniform(2, 2, {0, 0, 0, 0});
  EXPECT_EQ(GraphFilter_Blt(lum6, out, VZ_GRAPH_FILTER_YUV_TO_RGB_UV, third), -1) << "a third of the width";
  const int big = MakeUniform(8, 8, {76, 0, 0, 255});
  const int quarter = MakeUniform(2, 2, {85, 255, 0, 255});
  const int out8 = MakeUniform(8, 8, {1, 2, 3, 4});
  EXPECT_EQ(GraphFilter_Blt(big, out8, VZ_GRAPH_FILTER_YUV_TO_RGB_UV, quarter), 0) << "accepted by the front";
  EXPECT_EQ(At(out8, 5, 5), (Px{0, 0, 0, 0})) << "no software layout: transparent black";

  // The alpha half must be the whole left half; the whole graph as rectangle fails in the body.
  const int sbs = MakeGraph(4, 1, {{76, 0, 0, 0}, {76, 0, 0, 0}, {255, 0, 0, 0}, {0, 0, 0, 0}});
  // 128 is neutral chroma, so in the right half the alpha is the plain luminance: 255 for the
  // first pixel and 0 for the second.
  const int uv = MakeGraph(4, 1, {{85, 255, 0, 0}, {85, 255, 0, 0}, {128, 128, 0, 0}, {128, 128, 0, 0}});
  const int dst = MakeUniform(2, 1, {5, 5, 5, 5});
  EXPECT_EQ(GraphFilter_RectBlt(sbs, dst, 0, 0, 2, 1, 0, 0, VZ_GRAPH_FILTER_YUV_TO_RGB_UV_RH, uv), 0);
  EXPECT_EQ(Read(dst), (std::vector<Px>{{0, 0, 254, 255}, {0, 0, 254, 0}}));
  const int dst4 = MakeUniform(4, 1, {5, 5, 5, 5});
  EXPECT_EQ(GraphFilter_Blt(sbs, dst4, VZ_GRAPH_FILTER_YUV_TO_RGB_UV_RH, uv), 0);
  EXPECT_EQ(At(dst4, 0, 0), (Px{5, 5, 5, 5}));
}

// ---- Blends -----------------------------------------------------------------------------------------------

TEST_F(FilterFront, BlendRunsMixASecondGraphIn) {
  const int src = MakeUniform(2, 2, {0, 0, 0, 255});
  const int blend = MakeUniform(2, 2, {255, 255, 255, 255});
  const int dst = MakeUniform(2, 2, {9, 9, 9, 9});
  // 254 shows that the public ratio 255 counts as a full 256 in the loop: 255 * 255 * 256 >> 16 =
  // 254, whereas an unscaled 255 would give 253.
  EXPECT_EQ(GraphFilter_Run(1, src, blend, dst, 255, VZ_GRAPH_BLEND_NORMAL, 0, 0, 2, 2, 0, 0, 0, 0, 0, 0, 0, 0), 0);
  EXPECT_EQ(At(dst, 1, 1), (Px{254, 254, 254, 255}));

  const int half = MakeUniform(2, 2, {0, 0, 0, 128});
  const int opaque = MakeUniform(2, 2, {10, 20, 30, 255});
  // The colours stay those of the source; its alpha is multiplied by the second graph's: 255 * 128
  // / 256 = 127.
  EXPECT_EQ(GraphFilter_Run(1, opaque, half, dst, 255, VZ_GRAPH_BLEND_MULTIPLE_A_ONLY, 0, 0, 2, 2, 0, 0, 0, 0, 0, 0, 0,
                            0),
            0);
  EXPECT_EQ(At(dst, 0, 0), (Px{10, 20, 30, 127}));

  // Selectors 4, 5, 6 take red, green and blue from the second graph and 3 takes the source's
  // alpha. The ratio of 0 plays no part.
  EXPECT_EQ(GraphFilter_Run(1, opaque, blend, dst, 0, VZ_GRAPH_BLEND_RGBA_MIX, 0, 0, 2, 2, 0, 0, 0, 0, 0, 0, 0, 0, 4, 5,
                            6, 3),
            0);
  EXPECT_EQ(At(dst, 0, 1), (Px{255, 255, 255, 255}));
  EXPECT_EQ(GraphFilter_Run(1, src, blend, dst, 0, 34, 0, 0, 2, 2, 0, 0, 0, 0, 0, 0, 0, 0), -1);
  // An invalid blend graph fails the run, unlike an invalid map graph in the gradient map, which
  // returns 0 and leaves the pixels alone.
  EXPECT_EQ(GraphFilter_Run(1, src, 777, dst, 0, 0, 0, 0, 2, 2, 0, 0, 0, 0, 0, 0, 0, 0), -1);
}

// ---- Clipping, failures and what runs without a device -----------------------------------------------------

TEST_F(FilterFront, ClippingMovesTheOtherSide) {
  std::vector<Px> pixels;
  // Blue holds the pixel's index, y * 8 + x, so an inverted result tells which source pixel landed
  // there.
  for (int i = 0; i < 64; ++i) pixels.push_back({i, 0, 0, 255});
  const int src = MakeGraph(8, 8, pixels);
  const Px fill{7, 7, 7, 7};
  // A source rectangle starting 2 left and 1 above the source: the destination moves right and down.
  int dst = MakeUniform(8, 8, fill);
  // Cutting 2 columns and 1 row leaves source (0,0) to (3,3) and moves the destination to (2,1).
  // Source (2,2), index 18, therefore lands at (4,3).
  EXPECT_EQ(GraphFilter_RectBlt(src, dst, -2, -1, 3, 3, 0, 0, VZ_GRAPH_FILTER_INVERT), 0);
  std::vector<Px> got = Read(dst);
  EXPECT_EQ(got[1 * 8 + 2], (Px{255, 255, 255, 255}));
  EXPECT_EQ(got[3 * 8 + 4], (Px{255 - 18, 255, 255, 255}));
  EXPECT_EQ(got[0 * 8 + 2], fill);
  EXPECT_EQ(got[1 * 8 + 1], fill);
  EXPECT_EQ(got[1 * 8 + 5], fill) << "the rectangle ends at source x 3";
  // A destination position left of and above the destination cuts the source instead.
  dst = MakeUniform(8, 8, fill);
  // Cutting 3 columns and 2 rows leaves one column and two rows of the source, so (3,2), index 19,
  // lands at (0,0) and the pixel to its right stays as it was.
  EXPECT_EQ(GraphFilter_RectBlt(src, dst, 0, 0, 4, 4, -3, -2, VZ_GRAPH_FILTER_INVERT), 0);
  got = Read(dst);
  EXPECT_EQ(got[0], (Px{255 - (2 * 8 + 3), 255, 255, 255}));
  EXPECT_EQ(got[1 * 8 + 0], (Px{255 - (3 * 8 + 3), 255, 255, 255}));
  EXPECT_EQ(got[0 * 8 + 1], fill);
  // Clipped away entirely: 0 and nothing changed; right and bottom past the source are cut.
  dst = MakeUniform(8, 8, fill);
  EXPECT_EQ(GraphFilter_RectBlt(src, dst, 0, 0, 4, 4, 8, 0, VZ_GRAPH_FILTER_INVERT), 0);
  EXPECT_EQ(GraphFilter_RectBlt(src, dst, -5, 0, -1, 4, 0, 0, VZ_GRAPH_FILTER_INVERT), 0);
  EXPECT_EQ(Read(dst), std::vector<Px>(64, fill));
  EXPECT_EQ(GraphFilter_RectBlt(src, dst, 6, 6, 100, 100, 0, 0, VZ_GRAPH_FILTER_INVERT), 0);
  EXPECT_EQ(At(dst, 1, 1), (Px{255 - 63, 255, 255, 255}));
  EXPECT_EQ(At(dst, 2, 0), fill);
}

TEST_F(FilterFront, RunsThatFailAndRunsThatDoNothing) {
  const Px v{1, 2, 3, 4};
  const int g = MakeUniform(4, 4, v);
  EXPECT_EQ(GraphFilter_Apply(g, 29), -1);
  EXPECT_EQ(GraphFilter_Apply(g, -1), -1);
  EXPECT_EQ(GraphFilter_Apply(123456, VZ_GRAPH_FILTER_INVERT), -1);
  EXPECT_EQ(GraphFilter_Blt(g, 123456, VZ_GRAPH_FILTER_INVERT), -1);
  // A rectangle that is empty or inverted as given is an error, while a proper one that clipping
  // leaves nothing of returns 0.
  EXPECT_EQ(GraphFilter_RectBlt(g, g, 2, 0, 2, 4, 0, 0, VZ_GRAPH_FILTER_INVERT), -1) << "empty rectangle";
  EXPECT_EQ(GraphFilter_RectBlt(g, g, 0, 3, 4, 1, 0, 0, VZ_GRAPH_FILTER_INVERT), -1) << "inverted rectangle";
  // The scalers, Ssao and the float colour scale need the device's shaders.
  EXPECT_EQ(GraphFilter_Apply(g, VZ_GRAPH_FILTER_BICUBIC_SCALE, 8, 8), 0);
  EXPECT_EQ(GraphFilter_Apply(g, VZ_GRAPH_FILTER_LANCZOS3_SCALE, 8, 8), 0);
  EXPECT_EQ(GraphFilter_Apply(g, VZ_GRAPH_FILTER_SSAO, g, 1.0, 2.0, 3.0, 4.0, 0, 5.0), 0);
  EXPECT_EQ(GraphFilter_Apply(g, VZ_GRAPH_FILTER_FLOAT_COLOR_SCALE, 1.0, 1.0, 1.0, 1.0, 0.0, 0.0, 0.0, 0.0), 0);
  EXPECT_EQ(Read(g), std::vector<Px>(16, v));
}

TEST_F(FilterFront, DownScaleInPlaceKeepsTheReducedImageAndClearsTheRest) {
  std::vector<Px> pixels;
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x) pixels.push_back({x * 30, y * 30, 100, 255});
  // The divisor goes up to the next block size of 2, 4 or 8 and stops at 8: 3 becomes 4, 100
  // becomes 8 and 0 becomes 2.
  struct Case {
    int divisor, reduced;
  } cases[] = {{0, 2}, {1, 2}, {2, 2}, {3, 4}, {4, 4}, {100, 8}};
  for (const Case& c : cases) {
    const int g = MakeGraph(8, 8, pixels);
    EXPECT_EQ(GraphFilter_Apply(g, VZ_GRAPH_FILTER_DOWN_SCALE, c.divisor), 0);
    const std::vector<Px> got = Read(g);
    const int d = c.reduced, side = 8 / d;
    // The first block's averages are worked out by hand. For d = 2 blue sums to 0 + 30 + 0 + 30 =
    // 60, and 60 / 4 = 15; for d = 4 it is 720 / 16 = 45.
    int sb = 0, sg = 0;
    for (int j = 0; j < d; ++j)
      for (int i = 0; i < d; ++i) {
        sb += i * 30;
        sg += j * 30;
      }
    EXPECT_EQ(got[0], (Px{sb / (d * d), sg / (d * d), 100, 255})) << "divisor " << c.divisor;
    // The right end of the reduced image's last row: for d = 2, side is 4 and index 31 is pixel
    // (7,3).
    EXPECT_EQ(got[static_cast<size_t>(side * 8 - 1)], (Px{0, 0, 0, 0})) << "right of the reduced image";
    EXPECT_EQ(got[63], (Px{0, 0, 0, 0}));
  }
  // A rectangle smaller than one block reduces to nothing and changes nothing.
  const int tiny = MakeUniform(1, 1, {5, 6, 7, 8});
  EXPECT_EQ(GraphFilter_Apply(tiny, VZ_GRAPH_FILTER_DOWN_SCALE, 2), 0);
  EXPECT_EQ(At(tiny, 0, 0), (Px{5, 6, 7, 8}));
}

// ---- Reading graphs --------------------------------------------------------------------------------------

TEST_F(FilterFront, ReadGraphImageTakesTheRectangleOrTheWholeGraph) {
  std::vector<Px> pixels;
  for (int y = 0; y < 50; ++y)
    for (int x = 0; x < 100; ++x) pixels.push_back({x, y, 0, 255});
  const int g = MakeGraph(100, 50, pixels);
  BASEIMAGE im{};
  ASSERT_EQ(GraphFilter_ReadGraphImage(g, &im, nullptr), 0);
  EXPECT_EQ(im.Width, 100);
  EXPECT_EQ(im.Height, 50);
  BaseImage_Release(&im);
  const BASEIMAGE_RECT r{10, 10, 20, 20};
  const std::vector<Px> part = Read(g, &r);
  ASSERT_EQ(part.size(), 100u);
  EXPECT_EQ(part[0], (Px{10, 10, 0, 255}));
  EXPECT_EQ(part[99], (Px{19, 19, 0, 255}));
  EXPECT_EQ(GraphFilter_ReadGraphImage(SoftImage_Create(4, 4), &im, nullptr), -1) << "another handle type";
  const int gone = MakeUniform(2, 2, {0, 0, 0, 0});
  Graphics_DeleteGraphHandle(gone);
  EXPECT_EQ(GraphFilter_ReadGraphImage(gone, &im, nullptr), -1);
  // After the failed reads no pixels may be left in the image, so the caller has nothing to
  // release.
  EXPECT_EQ(im.Pixels, nullptr);
}

// ---- The screen as destination ---------------------------------------------------------------------------

TEST_F(FilterFront, WriteBackToTheScreenOverwritesAndRestoresTheBlendMode) {
  const int g = MakeUniform(4, 3, {10, 20, 30, 40});
  Graphics_SetDrawTarget(-2);
  Graphics_SetBlendMode(1, 128);
  EXPECT_EQ(GraphFilter_RectBlt(g, DRAW_SCREEN_BACK, 0, 0, 4, 3, 5, 6, VZ_GRAPH_FILTER_INVERT), 0);
  // Starting from -1, a getter that wrote nothing could not pass for a restored mode.
  int mode = -1, param = -1;
  Graphics_GetBlendMode(&mode, &param);
  EXPECT_EQ(mode, 1);
  EXPECT_EQ(param, 128);
  const BASEIMAGE_RECT r{5, 6, 9, 9};
  for (const Px& p : Read(DRAW_SCREEN_BACK, &r)) EXPECT_EQ(p, (Px{245, 235, 225, 255})) << "copied, not mixed";
}

}  // namespace
