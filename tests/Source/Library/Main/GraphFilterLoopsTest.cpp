// The software filter loops against per-pixel references written from the filters' arithmetic, on
// random images, and the worked examples of that arithmetic.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <random>
#include <vector>

#include "VzBaseImage.h"
#include "GraphFilterReference.h"
#include "VzGraphFilter.h"
#include "VzGraphFilterSoft.h"

using namespace VuZor;

namespace {

// Calls the filter loops directly on images in memory, with the image manager set up but without
// starting the library. A typical test fills a source from a seeded generator, runs one loop, and
// has ExpectImage compare the result with a lambda that works out the same pixel from the source.
// The worked examples pin down roundings and limits that random pixels might miss. Luminances,
// limits and thresholds are in units of 4096 a level, and premul cases undo the alpha before the
// arithmetic. Tests that switch the vector loops put the former setting back.
struct Image {
  BASEIMAGE im{};
  // EXPECT, because the ASSERT macros return from the function and cannot be used in a
  // constructor.
  Image(int w, int h) { EXPECT_EQ(BaseImage_MakeARGB8(w, h, &im), 0); }
  ~Image() { BaseImage_Release(&im); }
  // The destructor releases the pixels, so a copy would release the same ones a second time.
  Image(const Image&) = delete;
  int W() const { return im.Width; }
  int H() const { return im.Height; }
  uint8_t* At(int x, int y) const { return static_cast<uint8_t*>(im.Pixels) + y * im.Pitch + x * 4; }
  Px Get(int x, int y) const {
    const uint8_t* p = At(x, y);
    return {p[0], p[1], p[2], p[3]};
  }
  void Set(int x, int y, Px v) {
    uint8_t* p = At(x, y);
    p[0] = static_cast<uint8_t>(v.b);
    p[1] = static_cast<uint8_t>(v.g);
    p[2] = static_cast<uint8_t>(v.r);
    p[3] = static_cast<uint8_t>(v.a);
  }
  void Fill(Px v) {
    for (int y = 0; y < H(); ++y)
      for (int x = 0; x < W(); ++x) Set(x, y, v);
  }
  // Row by row, so that pixel (x, y) is at index y * W() + x, as the Gauss reference expects.
  std::vector<Px> Pixels() const {
    std::vector<Px> out;
    for (int y = 0; y < H(); ++y)
      for (int x = 0; x < W(); ++x) out.push_back(Get(x, y));
    return out;
  }
  // Random bytes, with alpha 0 and 255, grey pixels and runs of one pixel often enough to reach their
  // branches.
  void Randomise(std::mt19937& rng) {
    std::uniform_int_distribution<int> byte(0, 255), pick(0, 9);
    for (int y = 0; y < H(); ++y)
      for (int x = 0; x < W(); ++x) {
        Px p{byte(rng), byte(rng), byte(rng), byte(rng)};
        // One draw picks at most one special case, each in about a tenth of the pixels, and half
        // stay plain random. Alpha 0 is where undoing a premultiplication would divide by zero,
        // and equal green and red can tie for the largest channel, a tie the hue code has to
        // settle.
        const int k = pick(rng);
        if (k == 0) p.a = 0;
        if (k == 1) p.a = 255;
        if (k == 2) p.g = p.r = p.b;
        if (k == 3) p.r = p.g;
        if (k == 4 && x > 0) p = Get(x - 1, y);
        Set(x, y, p);
      }
  }
};

// Every pixel of got against the reference's pixel at the same place; reports the first mismatch.
void ExpectImage(const Image& got, const std::function<Px(int, int)>& want, const char* what) {
  for (int y = 0; y < got.H(); ++y)
    for (int x = 0; x < got.W(); ++x) {
      const Px w = want(x, y);
      if (!(got.Get(x, y) == w)) {
        ADD_FAILURE() << what << " at (" << x << ", " << y << "): got " << got.Get(x, y) << " want " << w;
        return;
      }
    }
}

class FilterLoops : public ::testing::Test {
 protected:
  void SetUp() override { BaseImage_InitManager(); }
  // gtest builds a new fixture for each test, so the sequence starts over and a failure repeats
  // whichever tests ran before. Adding a draw changes the images drawn after it in the same test.
  std::mt19937 rng{12345};
  int Rand(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); }
};

// ---- Per-pixel filters -------------------------------------------------------------------------------

TEST_F(FilterLoops, MonoAddsChromaOffsetsToTheLuminance) {
  Image src(19, 7), dst(19, 7);
  for (int round = 0; round < 4; ++round) {
    src.Randomise(rng);
    // 1000000 / 4096 is about 244 levels, far enough to push sums past both ends of 0..255.
    const int off[3] = {Rand(-1000000, 1000000), Rand(-1000000, 1000000), Rand(-1000000, 1000000)};
    GraphFilterSoft_Mono(&src.im, &dst.im, off[0], off[1], off[2]);
    ExpectImage(dst, [&](int x, int y) {
      const Px p = src.Get(x, y);
      const int l = RefLum(p);
      // Division in C++ cuts towards zero, so a negative remainder takes one more off to round
      // down like a shift: -5000 gives -1, then -2, and the clamp makes it 0.
      auto c = [&](int o) { return std::clamp((l + o) / 4096 - ((l + o) % 4096 < 0 ? 1 : 0), 0, 255); };
      // The offsets are passed as red, green, blue while Px starts with blue, hence the reversed
      // indices.
      return Px{c(off[2]), c(off[1]), c(off[0]), p.a};
    }, "mono");
  }
}

TEST_F(FilterLoops, BrightClipFillsOrKeepsClippedPixels) {
  Image src(23, 9), dst(23, 9), before(23, 9);
  for (int kind : {2, 5})
    for (int fill : {0, 1})
      for (int premul : {0, 1}) {
        src.Randomise(rng);
        before.Randomise(rng);
        // Without a fill the loop leaves clipped pixels untouched, so the destination gets known
        // contents first. Copying whole pitches relies on images of equal size having equal
        // pitches.
        std::memcpy(dst.im.Pixels, before.im.Pixels, static_cast<size_t>(dst.im.Pitch) * dst.H());
        const int limit = Rand(0, 255 * 4096);
        const Px fillPx{Rand(0, 255), Rand(0, 255), Rand(0, 255), Rand(0, 255)};
        GraphFilterSoft_BrightClip(&src.im, &dst.im, kind, limit, fill, Word(fillPx), premul);
        ExpectImage(dst, [&](int x, int y) {
          const Px p = src.Get(x, y);
          // With premul the limit applies to the plain colour, but a pixel that is kept is copied
          // as stored.
          const int l = RefLum(premul ? RefUnpremulPx(p) : p);
          // Both comparisons are strict: a pixel whose luminance equals the limit is kept by
          // either kind.
          const bool clipped = kind == 5 ? l > limit : l < limit;
          // The fill is written as given; it is not multiplied by its alpha, even with premul.
          return !clipped ? p : fill ? fillPx : before.Get(x, y);
        }, "bright clip");
      }
  // Limit 0 above: everything with any luminance is filled, black is copied.
  src.Fill({0, 0, 0, 9});
  src.Set(1, 0, {0, 1, 0, 9});
  GraphFilterSoft_BrightClip(&src.im, &dst.im, 5, 0, 1, Word({7, 7, 7, 7}), 0);
  EXPECT_EQ(dst.Get(0, 0), (Px{0, 0, 0, 9}));
  EXPECT_EQ(dst.Get(1, 0), (Px{7, 7, 7, 7}));
}

TEST_F(FilterLoops, InvertTwiceRestoresAPlainImage) {
  Image src(17, 5), once(17, 5), twice(17, 5);
  src.Randomise(rng);
  GraphFilterSoft_Invert(&src.im, &once.im, 0);
  GraphFilterSoft_Invert(&once.im, &twice.im, 0);
  ExpectImage(once, [&](int x, int y) {
    const Px p = src.Get(x, y);
    return Px{255 - p.b, 255 - p.g, 255 - p.r, p.a};
  }, "invert");
  ExpectImage(twice, [&](int x, int y) { return src.Get(x, y); }, "invert twice");
  GraphFilterSoft_Invert(&src.im, &once.im, 1);
  ExpectImage(once, [&](int x, int y) {
    const Px p = src.Get(x, y);
    // The alpha has to be undone before inverting, since 255 - v of a premultiplied value could
    // exceed what its alpha allows. Premultiplying loses fractions, so inverting twice is not
    // expected to restore the image here.
    auto c = [&](int v) { return RefPremul(255 - RefUnpremul(v, p.a), p.a); };
    return Px{c(p.b), c(p.g), c(p.r), p.a};
  }, "invert premultiplied");
}

TEST_F(FilterLoops, TwoColorSplitsByLuminance) {
  Image src(21, 6), dst(21, 6);
  const Px low{10, 20, 30, 40}, high{200, 210, 220, 230};
  for (int premul : {0, 1}) {
    src.Randomise(rng);
    const int threshold = Rand(0, 255 * 4096);
    GraphFilterSoft_TwoColor(&src.im, &dst.im, threshold, Word(low), Word(high), premul);
    ExpectImage(dst, [&](int x, int y) {
      const Px p = src.Get(x, y);
      // The chosen colour replaces the whole pixel, alpha included, and is not premultiplied.
      return RefLum(premul ? RefUnpremulPx(p) : p) < threshold ? low : high;
    }, "two colour");
  }
  // Threshold 255 x 4096 is above even white's luminance (4094 x 255).
  src.Fill({255, 255, 255, 255});
  GraphFilterSoft_TwoColor(&src.im, &dst.im, 255 * 4096, Word(low), Word(high), 0);
  EXPECT_EQ(dst.Get(0, 0), low);
  GraphFilterSoft_TwoColor(&src.im, &dst.im, 0, Word(low), Word(high), 0);
  EXPECT_EQ(dst.Get(0, 0), high);
}

TEST_F(FilterLoops, GradientMapPicksTheEntryOfTheLuminance) {
  Image src(16, 16), dst(16, 16);
  std::vector<uint32_t> table(256);
  // Entry i carries i in its top byte, alpha, and 255 - i in its lowest, blue, so the picked index
  // can be read from either channel.
  for (int i = 0; i < 256; ++i) table[i] = 0x01000000u * static_cast<uint32_t>(i) + static_cast<uint32_t>(255 - i);
  for (int premul : {0, 1}) {
    src.Randomise(rng);
    GraphFilterSoft_GradientMap(&src.im, &dst.im, table.data(), premul);
    ExpectImage(dst, [&](int x, int y) {
      const Px p = src.Get(x, y);
      // The shift drops the fraction of a level; the entry found is then written as stored, with
      // premul or without.
      const int i = RefLum(premul ? RefUnpremulPx(p) : p) >> 12;
      return Px{255 - i, 0, 0, i};
    }, "gradient map");
  }
  src.Fill({255, 255, 255, 255});
  GraphFilterSoft_GradientMap(&src.im, &dst.im, table.data(), 0);
  EXPECT_EQ(dst.Get(3, 3).a, 254) << "white maps to entry 254";
}

TEST_F(FilterLoops, ReplacementMatchesAllFourBytes) {
  Image src(13, 11), dst(13, 11);
  for (int premul : {0, 1}) {
    src.Randomise(rng);
    const Px target = src.Get(4, 4), repl{1, 2, 3, 99};
    // The loop expects the colour to look for in plain form, so with premul the sampled pixel is
    // converted first.
    const Px targetPlain = premul ? RefUnpremulPx(target) : target;
    src.Set(7, 2, target);
    Px near = target;
    // Differs from the target in the lowest alpha bit alone, to catch a comparison that looks at
    // the colours but not at alpha.
    near.a ^= 1;
    src.Set(8, 2, near);
    GraphFilterSoft_Replacement(&src.im, &dst.im, Word(targetPlain), Word(repl), premul);
    ExpectImage(dst, [&](int x, int y) {
      const Px p = src.Get(x, y);
      const bool match = premul ? RefUnpremulPx(p) == targetPlain : p == target;
      // With premul the replacement is multiplied by its own alpha of 99, not by that of the pixel
      // it replaces.
      return match ? (premul ? RefPremulPx(repl, repl.a) : repl) : p;
    }, "replacement");
    EXPECT_EQ(dst.Get(7, 2), premul ? RefPremulPx(repl, repl.a) : repl);
  }
}

TEST_F(FilterLoops, AlphaConversions) {
  Image src(15, 8), pre(15, 8), back(15, 8);
  src.Randomise(rng);
  GraphFilterSoft_PremultipliedAlpha(&src.im, &pre.im);
  GraphFilterSoft_InterpolatedAlpha(&src.im, &back.im);
  ExpectImage(pre, [&](int x, int y) {
    const Px p = src.Get(x, y);
    return Px{p.b * p.a / 256, p.g * p.a / 256, p.r * p.a / 256, p.a};
  }, "premultiplied alpha");
  ExpectImage(back, [&](int x, int y) {
    const Px p = src.Get(x, y);
    // Alpha 0 leaves no colour to recover and would be a division by zero, so the pixel becomes
    // transparent black.
    return p.a == 0 ? Px{0, 0, 0, 0} : RefUnpremulPx(p);
  }, "interpolated alpha");
  // Opaque white loses a level to the division by 256, and keeps it on the way back.
  src.Fill({255, 255, 255, 255});
  GraphFilterSoft_PremultipliedAlpha(&src.im, &pre.im);
  GraphFilterSoft_InterpolatedAlpha(&pre.im, &back.im);
  EXPECT_EQ(pre.Get(0, 0), (Px{254, 254, 254, 255}));
  EXPECT_EQ(back.Get(0, 0), (Px{254, 254, 254, 255}));
}

// ---- Gauss ---------------------------------------------------------------------------------------------

std::vector<int32_t> FixedWeights(int pixelWidth, float spread) {
  const float* w = GraphFilterSoft_GaussWeights(pixelWidth, spread);
  const int n = pixelWidth <= 8 ? 4 : pixelWidth <= 16 ? 8 : 16;
  std::vector<int32_t> out(n);
  for (int j = 0; j < n; ++j) out[j] = static_cast<int32_t>(w[j] * 65536.0f);
  return out;
}

TEST_F(FilterLoops, GaussWeightsOfSpreadOneAndTheirLoss) {
  const std::vector<int32_t> w = FixedWeights(8, 1.0f);
  EXPECT_EQ(w, (std::vector<int32_t>{26152, 15862, 3539, 290}));
  // The weights sum to 65534: a uniform 255 loses a level in each pass, 1 becomes 0.
  Image src(9, 9), work(9, 9), dst(9, 9);
  // The centre counts once and the others twice: 26152 + 2 * (15862 + 3539 + 290) = 65534. An
  // alpha of 1 therefore gives 65534 >> 16 = 0 in the first pass, whose result stays in work.
  src.Fill({255, 255, 255, 1});
  ASSERT_EQ(GraphFilterSoft_Gauss(&src.im, &work.im, &dst.im, 4, w.data()), 0);
  EXPECT_EQ(work.Get(4, 4), (Px{254, 254, 254, 0}));
  EXPECT_EQ(dst.Get(4, 4), (Px{253, 253, 253, 0}));
}

TEST_F(FilterLoops, GaussWeightTableIsKeptWhileTheSpreadStays) {
  const float first = GraphFilterSoft_GaussWeights(8, 1.0f)[1];
  // A change of 0.0001 is too small to rebuild the table, so the weights come back identical;
  // 0.001 is enough to rebuild it. Results thus depend slightly on the spread used before.
  const float kept = GraphFilterSoft_GaussWeights(8, 1.0001f)[1];
  EXPECT_EQ(kept, first);
  const float moved = GraphFilterSoft_GaussWeights(8, 1.001f)[1];
  EXPECT_NE(moved, first);
  // The kernel size follows the pixel width: reach 6, 14, 30.
  struct Case {
    int width, n;
  } cases[] = {{1, 4}, {8, 4}, {9, 8}, {16, 8}, {17, 16}, {1000, 16}};
  for (const Case& c : cases) {
    const float* t = GraphFilterSoft_GaussWeights(c.width, 50.0f);
    // The table holds the centre and one side, so the other entries count twice. The sum must be 1
    // even at spread 50, where the curve is still high at the kernel's edge and the cut-off tails
    // have to be made up for.
    float total = t[0];
    for (int j = 1; j < c.n; ++j) total += 2 * t[j];
    EXPECT_NEAR(total, 1.0f, 1e-5f) << c.width;
  }
}

TEST_F(FilterLoops, GaussLoopsMatchTheTapSumsAtEveryKernelSize) {
  // Besides ordinary sizes there is an image one pixel wide under a reach of 30, one of a single
  // row, and a spread of almost nothing, so taps fall outside the image on both sides at once.
  struct Case {
    int width, w, h;
    float spread;
  } cases[] = {{8, 37, 23, 2.5f}, {16, 31, 20, 9.0f}, {32, 70, 41, 60.0f}, {32, 1, 40, 30.0f}, {8, 5, 1, 1.0f},
               {8, 21, 6, 0.01f}};
  for (bool vector : {true, false}) {
    for (const Case& c : cases) {
      // The switch outlives the test, so the former value is kept and put back for the tests that
      // follow.
      const bool old = GraphFilterSoft_SetVectorLoops(vector);
      Image src(c.w, c.h), work(c.w, c.h), dst(c.w, c.h);
      src.Randomise(rng);
      const std::vector<int32_t> w = FixedWeights(c.width, c.spread);
      ASSERT_EQ(GraphFilterSoft_Gauss(&src.im, &work.im, &dst.im, static_cast<int>(w.size()), w.data()), 0);
      // The reference gets the same fixed-point weights as the loop, so both lose the same
      // fractions and can be compared exactly.
      const std::vector<Px> ref = RefGauss(src.Pixels(), c.w, c.h, w);
      ExpectImage(dst, [&](int x, int y) { return ref[static_cast<size_t>(y) * c.w + x]; },
                  vector ? "gauss (vector)" : "gauss");
      GraphFilterSoft_SetVectorLoops(old);
    }
  }
}

// ---- Down-scale and YUV ------------------------------------------------------------------------------

TEST_F(FilterLoops, DownScaleAveragesWholeBlocks) {
  for (int d : {2, 4, 8}) {
    // For d = 4 the source is 23 x 13 and the result 5 x 3: three columns and one row belong to no
    // whole block and must not count.
    const int w = 5 * d + d / 2 + 1, h = 3 * d + 1;
    Image src(w, h), dst(w / d, h / d);
    src.Randomise(rng);
    GraphFilterSoft_DownScale(&src.im, &dst.im, d);
    ExpectImage(dst, [&](int x, int y) {
      int s[4] = {0, 0, 0, 0};
      for (int j = 0; j < d; ++j)
        for (int i = 0; i < d; ++i)
          for (int ch = 0; ch < 4; ++ch) s[ch] += src.At(x * d + i, y * d + j)[ch];
      return Px{s[0] / (d * d), s[1] / (d * d), s[2] / (d * d), s[3] / (d * d)};
    }, "down-scale");
  }
  Image half(2, 2), out(1, 1);
  half.Fill({0, 0, 0, 0});
  // Two of the four alphas are 255, and 510 / 4 = 127.5 is cut to 127.
  half.Set(1, 0, {0, 0, 0, 255});
  half.Set(1, 1, {0, 0, 0, 255});
  GraphFilterSoft_DownScale(&half.im, &out.im, 2);
  EXPECT_EQ(out.Get(0, 0).a, 127);
}

// Takes a channel in units of 32768 a level. The bounds are tested before the shift, so what is
// shifted lies between 0 and 255 levels.
int RefYuvByte(int v) { return v < 0 ? 0 : v > 255 * 32768 ? 255 : v >> 15; }

TEST_F(FilterLoops, YuvToRgbOverEveryChromaLayout) {
  // Luminance size, chroma size, then the expected steps, which are whole quotients: 9 x 7 over 4
  // x 3 gives 2 and 2, and 13 over 3 gives 4. A quarter both ways has no layout and yields 0, 0.
  struct Case {
    int gw, gh, cw, ch, sx, sy;
  } cases[] = {{8, 6, 8, 6, 1, 1}, {9, 7, 4, 3, 2, 2}, {10, 5, 5, 5, 2, 1}, {6, 9, 6, 4, 1, 2}, {13, 4, 3, 4, 4, 1},
               {12, 8, 3, 2, 0, 0}};
  for (const Case& c : cases) {
    const YUV_CHROMA_LAYOUT layout = GraphFilterSoft_ChromaLayout(c.gw, c.gh, c.cw, c.ch);
    EXPECT_EQ(layout.stepX, c.sx) << c.gw << "x" << c.gh << " / " << c.cw << "x" << c.ch;
    EXPECT_EQ(layout.stepY, c.sy);
    for (int rightHalf : {0, 1}) {
      // With the alpha in the right half, the picture is just the left half of the luminance
      // image.
      const int outW = rightHalf ? c.gw / 2 : c.gw;
      Image lum(c.gw, c.gh), chroma(c.cw, c.ch), dst(outW, c.gh);
      lum.Randomise(rng);
      chroma.Randomise(rng);
      GraphFilterSoft_YuvToRgb(&lum.im, &chroma.im, &dst.im, layout, rightHalf ? outW : 0);
      ExpectImage(dst, [&](int x, int y) {
        // Pixels past the last whole chroma step become transparent black: with 9 x 7 and steps of
        // 2, column 8 and row 6. The test for a step of 0 has to come first, as the others divide
        // by it.
        if (c.sx == 0 || x >= outW / c.sx * c.sx || y >= c.gh / c.sy * c.sy) return Px{0, 0, 0, 0};
        auto uv = [&](int px) { return chroma.Get(std::min(px / c.sx, c.cw - 1), y / c.sy); };
        const int yy = lum.Get(x, y).b * 32768, u = uv(x).b - 128, v = uv(x).g - 128;
        int a = 255;
        // The alpha is what the red formula gives for the matching pixel of the right half, so
        // that half's second chroma value takes part as well.
        if (rightHalf) a = RefYuvByte(lum.Get(x + outW, y).b * 32768 + (uv(x + outW).g - 128) * 45940);
        return Px{RefYuvByte(yy + u * 58064), RefYuvByte(yy - u * 11272 - v * 23396), RefYuvByte(yy + v * 45940), a};
      }, "yuv");
    }
  }
}

TEST_F(FilterLoops, YuvEveryChromaPair) {
  Image lum(256, 256), chroma(256, 256), dst(256, 256);
  lum.Randomise(rng);
  // The column is the first chroma value and the row the second, so the 65536 pixels cover the
  // 65536 pairs, each with a random luminance.
  for (int v = 0; v < 256; ++v)
    for (int u = 0; u < 256; ++u) chroma.Set(u, v, {u, v, 0, 0});
  GraphFilterSoft_YuvToRgb(&lum.im, &chroma.im, &dst.im, {1, 1}, 0);
  ExpectImage(dst, [&](int x, int y) {
    const int yy = lum.Get(x, y).b * 32768, u = x - 128, v = y - 128;
    return Px{RefYuvByte(yy + u * 58064), RefYuvByte(yy - u * 11272 - v * 23396), RefYuvByte(yy + v * 45940), 255};
  }, "yuv pairs");
}

TEST_F(FilterLoops, YuvExamples) {
  struct Case {
    int y, u, v;
    Px want;
  } cases[] = {{255, 128, 128, {255, 255, 255, 255}}, {0, 128, 128, {0, 0, 0, 255}}, {76, 85, 255, {0, 0, 254, 255}}};
  for (const Case& c : cases) {
    Image lum(1, 1), chroma(1, 1), dst(1, 1);
    lum.Set(0, 0, {c.y, 0, 0, 0});
    chroma.Set(0, 0, {c.u, c.v, 0, 0});
    GraphFilterSoft_YuvToRgb(&lum.im, &chroma.im, &dst.im, {1, 1}, 0);
    EXPECT_EQ(dst.Get(0, 0), c.want) << c.y << " " << c.u << " " << c.v;
  }
}

// ---- Blends --------------------------------------------------------------------------------------------

int RefLightMix(int s, int b) { return std::min(255, ((((256 - b) * s + b * 256) * 2) >> 8) - 255); }

// Gives one channel at full strength, before the blend alpha and ratio fade it in. Operations 1
// and 14 to 16 have no channel rule and are dealt with in RefBlend, so -1 is not reached from
// there.
int RefChannel(int op, int s, int b) {
  switch (op) {
    case 0: return b;
    case 2: return b * s / 256;
    case 3: return std::max(0, s - b);
    case 4: return std::min(255, s + b);
    case 5: return std::min(255, 255 - (255 - b) * (255 - s) / 256);
    case 6: return s < 128 ? 2 * s * b / 256 : RefLightMix(s, b);
    // A blend value of 255 would make the divisor 0, so it is answered beforehand.
    case 7: return b == 255 ? 255 : std::min(255, s * 256 / (255 - b));
    // Adding 1 keeps the divisor above 0. For s = b = 0 the value is -65280 + 255, which the limit
    // brings up to 0.
    case 8: return std::max(0, (s - 255) * 256 / (b + 1) + 255);
    case 9: return std::min(s, b);
    case 10: return std::max(s, b);
    case 11: {
      // The exponent falls from 2 at b = 0 to 0.5 at b = 255. Single precision is kept throughout,
      // because the result is cut to a whole number and other rounding could shift it by a level.
      const float e = b < 128 ? 2.0f * (1.0f - b / 255.0f) : 0.5f / (b / 255.0f);
      return std::clamp(static_cast<int>(std::pow(s / 255.0f, e) * 255.0f), 0, 255);
    }
    case 12: return b < 128 ? 2 * s * b / 256 : RefLightMix(s, b);
    case 13: return std::min(255, (((128 - b) * s + b * 128) * 2) >> 8);
  }
  return -1;
}

// The blend alpha and the ratio r, 0 to 256, together weigh the second pixel. Operations up to 13
// keep the source's alpha, 16 changes nothing but the alpha, and 14 and 15 work out a new one.
// With premul, both inputs are made plain first and the result is multiplied again.
Px RefBlend(int op, Px sp, Px bp, int r, bool premul) {
  const int sa = sp.a, ba = bp.a;
  int s[3] = {sp.b, sp.g, sp.r}, b[3] = {bp.b, bp.g, bp.r}, c[3];
  if (premul)
    for (int i = 0; i < 3; ++i) {
      s[i] = RefUnpremul(s[i], sa);
      b[i] = RefUnpremul(b[i], ba);
    }
  int alpha = sa;
  if (op <= 13) {
    if (op == 1) return {0, 0, 0, 0};
    for (int i = 0; i < 3; ++i) {
      // Fades from the source towards the channel rule by ba * r out of 65536. The most that can
      // be is 255 * 256 = 65280, so the rule's own value is not quite reached: 0 towards 255 stops
      // at 254.
      const int64_t v = (int64_t{RefChannel(op, s[i], b[i]) - s[i]} * ba * r + int64_t{s[i]} * 65536);
      c[i] = static_cast<int>(v >> 16);
    }
  } else if (op == 16) {
    // For sa = 255, ba = 128 and r = 256, m is 127, and (-128 * 256 * 255 + 255 * 65536) >> 16 =
    // 127.
    const int m = ba * sa / 256;
    alpha = static_cast<int>((int64_t{m - sa} * r * 255 + sa * 65536) >> 16);
    for (int i = 0; i < 3; ++i) c[i] = s[i];
  } else {
    const int bw = ba * r / 256;
    // The alpha of the two pixels laid over one another, in units of 256 a level. It is 0 only if
    // both weights are 0, and that case is answered before dividing by it.
    const int a = sa * (256 - bw) + bw * 256;
    if (op == 14) {
      if (a == 0) return {0, 0, 0, 0};
      for (int i = 0; i < 3; ++i) c[i] = (s[i] * sa * (256 - bw) + b[i] * bw * 256) / a;
      alpha = a / 256;
    } else {
      if (a / 256 == 0) return {0, 0, 0, 0};
      // The source enters at its full alpha, not reduced by the blend's share as in operation 14,
      // so the sum can exceed a channel: two opaque whites give 130050 / 255 = 510 and need the
      // limit.
      for (int i = 0; i < 3; ++i) c[i] = std::min(255, (b[i] * bw + s[i] * sa) / (a / 256));
      alpha = a / 256;
    }
  }
  if (premul)
    for (int i = 0; i < 3; ++i) c[i] = RefPremul(c[i], alpha);
  return {c[0], c[1], c[2], alpha};
}

TEST_F(FilterLoops, EveryBlendOperationMatchesItsChannelRule) {
  Image src(29, 11), blend(29, 11), dst(29, 11);
  for (int premul : {0, 1})
    for (int op = 0; op <= 16; ++op) {
      src.Randomise(rng);
      blend.Randomise(rng);
      // A third of the operations run at exactly 256, which a random draw would seldom hit.
      const int r = op % 3 == 0 ? 256 : Rand(0, 256);
      GraphFilterSoft_Blend(&src.im, &blend.im, &dst.im, op, r, premul);
      // The joined name is a temporary string; it lives until the whole call has returned, so the
      // pointer to it stays valid.
      ExpectImage(dst, [&](int x, int y) { return RefBlend(op, src.Get(x, y), blend.Get(x, y), r, premul); },
                  (std::string("blend ") + std::to_string(op) + (premul ? " premultiplied" : "")).c_str());
    }
}

TEST_F(FilterLoops, BlendExamples) {
  struct Case {
    int op;
    Px s, b;
    int r;
    Px want;
  } cases[] = {
      {0, {0, 0, 0, 255}, {255, 255, 255, 255}, 256, {254, 254, 254, 255}},  // full ratio stops at 254
      {0, {9, 9, 9, 255}, {255, 255, 255, 255}, 0, {9, 9, 9, 255}},          // ratio 0 keeps the source
      {7, {10, 10, 10, 255}, {255, 255, 255, 255}, 256, {254, 254, 254, 255}},  // dodge by 255 gives 255, faded
      {8, {0, 0, 0, 255}, {0, 0, 0, 255}, 256, {0, 0, 0, 255}},                 // burn: negative rounds to 0
      {14, {5, 5, 5, 0}, {7, 7, 7, 0}, 256, {0, 0, 0, 0}},                      // both transparent
      {16, {1, 2, 3, 255}, {0, 0, 0, 128}, 256, {1, 2, 3, 127}},                // alpha scaled by the blend alpha
  };
  // The dodge row traced: the rule gives 255, and (245 * 255 * 256 + 10 * 65536) >> 16 = 254.
  for (const Case& c : cases) {
    Image src(1, 1), blend(1, 1), dst(1, 1);
    src.Set(0, 0, c.s);
    blend.Set(0, 0, c.b);
    GraphFilterSoft_Blend(&src.im, &blend.im, &dst.im, c.op, c.r, 0);
    EXPECT_EQ(dst.Get(0, 0), c.want) << "operation " << c.op;
  }
}

TEST_F(FilterLoops, RgbaMixCopiesTheChannelsItsSelectorsName) {
  Image src(9, 4), blend(9, 4), dst(9, 4);
  src.Randomise(rng);
  blend.Randomise(rng);
  // The selectors are listed as red, green, blue, alpha. The last row mixes in 9 and -1, which
  // name no channel and give 0, and crosses the source's alpha and red.
  const int selectors[][4] = {{4, 5, 6, 3}, {0, 1, 2, 7}, {3, 9, -1, 0}};
  for (const auto& sel : selectors) {
    GraphFilterSoft_RgbaMix(&src.im, &blend.im, &dst.im, sel);
    ExpectImage(dst, [&](int x, int y) {
      auto pick = [&](int s) {
        if (s < 0 || s > 7) return 0;
        const Px p = s < 4 ? src.Get(x, y) : blend.Get(x, y);
        const int v[4] = {p.r, p.g, p.b, p.a};
        // 0 to 3 name the source's red, green, blue and alpha, and 4 to 7 the blend's: 5 is the
        // blend's green.
        return v[s % 4];
      };
      return Px{pick(sel[2]), pick(sel[1]), pick(sel[0]), pick(sel[3])};
    }, "rgba mix");
  }
}

// ---- HSL and levels --------------------------------------------------------------------------------------

TEST_F(FilterLoops, HsbMatchesTheIntegerHslModel) {
  Image src(31, 13), dst(31, 13);
  for (bool vector : {true, false}) {
    const bool old = GraphFilterSoft_SetVectorLoops(vector);
    for (int premul : {0, 1})
      for (int mode : {0, 1, 2})
        for (int round = 0; round < 3; ++round) {
          src.Randomise(rng);
          // In mode 0 the hue is a turn either way, up to half the circle of 1536; in the other
          // modes it is drawn as a position on that circle.
          const int h = mode == 0 ? Rand(-768, 768) : Rand(0, 1535), s = Rand(-256, 1280);
          // One round each for unchanged, raised and lowered lightness, so none of the three is
          // left to chance.
          const int l = round == 0 ? 0 : round == 1 ? Rand(1, 256) : Rand(-256, -1);
          GraphFilterSoft_Hsb(&src.im, &dst.im, mode, h, s, l, premul);
          ExpectImage(dst, [&](int x, int y) { return RefHsb(src.Get(x, y), mode, h, s, l, premul); },
                      vector ? "hsb (vector)" : "hsb");
        }
    GraphFilterSoft_SetVectorLoops(old);
  }
}

TEST_F(FilterLoops, HsbOverEveryColourOfACube) {
  // Every seventeenth level of each channel: the vector and the general loop against the model.
  Image src(16 * 16, 16), dst(16 * 16, 16);
  // 15 * 17 = 255, so the sixteen levels include both ends. Red and green share the column and
  // blue is the row, giving 4096 different colours.
  for (int r = 0; r < 16; ++r)
    for (int g = 0; g < 16; ++g)
      for (int b = 0; b < 16; ++b) src.Set(r * 16 + g, b, {b * 17, g * 17, r * 17, 255});
  for (bool vector : {true, false}) {
    const bool old = GraphFilterSoft_SetVectorLoops(vector);
    for (int mode : {0, 1}) {
      GraphFilterSoft_Hsb(&src.im, &dst.im, mode, mode ? 700 : -300, 100, -30, 0);
      ExpectImage(dst, [&](int x, int y) { return RefHsb(src.Get(x, y), mode, mode ? 700 : -300, 100, -30, false); },
                  vector ? "hsb cube (vector)" : "hsb cube");
    }
    GraphFilterSoft_SetVectorLoops(old);
  }
}

TEST_F(FilterLoops, HsbExamples) {
  struct Case {
    Px in;
    int mode, h, s, l;
    Px want;
  } cases[] = {
      {{100, 100, 100, 255}, 0, 0, 0, 0, {100, 100, 100, 255}},  // grey with nothing to do stays
      {{0, 0, 255, 255}, 0, 768, 0, 0, {253, 253, 0, 255}},      // red turned half way is cyan at lightness 127
      {{40, 90, 200, 7}, 0, 0, -256, 0, {120, 120, 120, 7}},      // no saturation: the grey of its lightness
      {{50, 50, 50, 255}, 1, 512, 0, 0, {50, 50, 50, 255}},      // a set hue leaves greys grey
      {{255, 255, 0, 255}, 0, 768, 0, 0, {0, 0, 253, 255}},      // cyan turned half way comes round to red
  };
  // Nine pixels: eight for the vector loop, one for the general loop after it.
  for (const Case& c : cases) {
    Image src(9, 1), dst(9, 1);
    src.Fill(c.in);
    // The third case shows the lightness rule: it is halfway between the largest and smallest
    // channel, (200 + 40) / 2 = 120.
    GraphFilterSoft_Hsb(&src.im, &dst.im, c.mode, c.h, c.s, c.l, 0);
    EXPECT_EQ(dst.Get(0, 0), c.want) << c.in;
    EXPECT_EQ(dst.Get(8, 0), c.want) << c.in;
  }
}

// Keeps the hue and saturation of a colour, maps its lightness from lo..hi to 0..255, and mixes
// the channels anew from the pure colour of that hue. lo and hi must differ, as their difference
// is a divisor; lo above hi turns the scale round.
Px RefBrightnessScale(Px p, int lo, int hi, bool premul) {
  const Px q = premul ? RefUnpremulPx(p) : p;
  const int c[3] = {q.r, q.g, q.b};
  const RefHsl a(c[0], c[1], c[2]);
  // A grey has no hue, and its spread of 0 could not be divided by, so it keeps red as a stand-by
  // colour.
  int pure[3] = {255, 0, 0};
  if (a.d != 0) {
    int qv[3];
    // How far the channel lies below the largest, in 256ths of the spread: 0 for the largest
    // itself. For yellow the three values are 0, 0 and 256.
    for (int i = 0; i < 3; ++i) qv[i] = (a.max - c[i]) * 256 / a.d;
    // Equal channels are settled in the order red, green, blue, so for yellow red counts as the
    // largest and green gets 256 - 0 = 256.
    const int m = c[0] == a.max ? 0 : c[1] == a.max ? 1 : 2;
    const int n1 = (m + 1) % 3, n2 = (m + 2) % 3;
    pure[m] = 255;
    // the channel after the maximum gets the difference when the one before it is further away
    if (qv[n2] > qv[n1]) {
      pure[n1] = qv[n2] - qv[n1];
      pure[n2] = 0;
    } else {
      pure[n2] = qv[n1] - qv[n2];
      pure[n1] = 0;
    }
  }
  // 1044480 is 255 * 4096, so k is the stretch for one level in units of 4096: for 200 to 40 it is
  // -6528, and lightness 120 becomes 522240 / 4096 = 127.
  const int k = 1044480 / (hi - lo);
  int t = (a.l - lo) * k;
  // Rounds negative values down instead of towards zero; the clamp then takes them to 0.
  t = t < 0 ? -((-t + 4095) / 4096) : t / 4096;
  t = std::clamp(t, 0, 255);
  Px out{RefTone(pure[2], a.s, t), RefTone(pure[1], a.s, t), RefTone(pure[0], a.s, t), p.a};
  return premul ? RefPremulPx(out, p.a) : out;
}

TEST_F(FilterLoops, BrightnessScaleStretchesTheLightness) {
  Image src(27, 12), dst(27, 12);
  const int ranges[][2] = {{0, 255}, {100, 101}, {30, 200}, {200, 40}};
  for (int premul : {0, 1})
    for (const auto& r : ranges) {
      src.Randomise(rng);
      GraphFilterSoft_BrightnessScale(&src.im, &dst.im, r[0], r[1], premul);
      ExpectImage(dst, [&](int x, int y) { return RefBrightnessScale(src.Get(x, y), r[0], r[1], premul); },
                  "brightness scale");
    }
  // Yellow at lightness 128 is a pure colour with two channels of 256: it saturates at 255.
  Image one(1, 1), out(1, 1);
  one.Set(0, 0, {0, 255, 255, 255});
  // 1044480 / 252 = 4144, and 127 * 4144 / 4096 = 128, so the lightness rises by one level, just
  // enough for the 256 of the pure colour to tell.
  GraphFilterSoft_BrightnessScale(&one.im, &out.im, 0, 252, 0);
  EXPECT_EQ(out.Get(0, 0), (Px{0, 255, 255, 255}));
}

TEST_F(FilterLoops, LevelMapsThroughRangeGammaAndOutput) {
  Image src(33, 9), dst(33, 9);
  // The rows cover the identity, a general mapping, an empty input range, and an empty output
  // range, where every input must come out as 50.
  struct Case {
    float gamma;
    int lo, range, outLo, outRange;
  } cases[] = {{1.0f, 0, 255, 0, 255}, {2.2f, 30, 170, 10, 200}, {0.4f, 200, 0, 0, 255}, {0.001f, 0, 1, 50, 0}};
  for (int premul : {0, 1})
    for (const Case& c : cases) {
      int32_t table[256];
      GraphFilterSoft_MakeGammaTable(c.gamma, table);
      for (int i = 0; i < 256; ++i) {
        const float v = std::pow(i / 255.0f, 1.0f / c.gamma) * 255.0f;
        // The table is checked first, because the reference below reads it too and would repeat
        // its errors.
        ASSERT_EQ(table[i], v > 255.0f ? 255 : static_cast<int>(v)) << i;
      }
      src.Randomise(rng);
      GraphFilterSoft_Level(&src.im, &dst.im, table, c.lo, c.range, c.outLo, c.outRange, premul);
      ExpectImage(dst, [&](int x, int y) {
        const Px p = src.Get(x, y);
        const Px q = premul ? RefUnpremulPx(p) : p;
        auto map = [&](int v) {
          int g;
          if (c.range == 0) {
            g = v <= c.lo ? table[0] : table[255];
          } else {
            // Scales by 256, not 255, so the top of the range gives 256 and relies on the clamp.
            // With lo = 30 and a range of 170, the value 115 gives 85 * 256 / 170 = 128.
            const int t = (v - c.lo) * 256 / c.range;
            g = table[std::clamp(t, 0, 255)];
          }
          // Dividing by 256 leaves the top a level short: for an output of 10 to 210, entry 255
          // gives (51000 + 2560) >> 8 = 209.
          return (g * c.outRange + c.outLo * 256) >> 8;
        };
        const Px out{map(q.b), map(q.g), map(q.r), p.a};
        return premul ? RefPremulPx(out, p.a) : out;
      }, "level");
    }
  Image white(1, 1), out(1, 1);
  white.Fill({255, 255, 255, 255});
  int32_t table[256];
  GraphFilterSoft_MakeGammaTable(1.0f, table);
  GraphFilterSoft_Level(&white.im, &out.im, table, 0, 255, 0, 255, 0);
  EXPECT_EQ(out.Get(0, 0), (Px{254, 254, 254, 255}));
}

}  // namespace
