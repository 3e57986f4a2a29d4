// Graphs for the hardware filter tests: made, filled from 32-bit pixels and read back through the
// library's own calls, whichever back end is in use.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "RoVirozeru.h"
#include "VzBaseImage.h"
#include "VzGraphFilter.h"

namespace filter_test {

using Pixels = std::vector<uint32_t>;

// A graph of w x h, drawable or not, its tiles at most `maxTile` on a side when given.
inline int Graph(int w, int h, bool drawable, int maxTile = 0) {
  using namespace VuZor;
  GRAPH_CREATE_PARAMS p;
  if (drawable)
    Graphics_InitGraphCreateParamsEx(&p, 32, 1);
  else
    Graphics_InitGraphCreateParamsBasic(&p, 32, 1, 0);
  if (maxTile) p.MaxTileSize = maxTile;
  return Graphics_MakeGraphHandle(&p, w, h, 0, 0, 0, 0, nullptr);
}

// The graph's pixels from w x h ARGB words.
inline void Put(int graph, int w, int h, const Pixels& pixels) {
  using namespace VuZor;
  BASEIMAGE image{};
  BaseImage_MakeColorFormatARGB8(&image.Format);
  image.Width = w;
  image.Height = h;
  image.Pitch = w * 4;
  image.Pixels = const_cast<uint32_t*>(pixels.data());
  const RECT_I whole{0, 0, w, h};
  ASSERT_EQ(Graphics_BltBaseImageToGraph(&whole, 0, 0, graph, &image, nullptr, 0, 0, 0, nullptr), 0);
}

// The graph's pixels as ARGB words, row by row.
inline Pixels Read(int graph) {
  using namespace VuZor;
  BASEIMAGE image{};
  EXPECT_EQ(GraphFilter_ReadGraphImage(graph, &image, nullptr), 0);
  Pixels out(size_t(image.Width) * image.Height);
  for (int y = 0; y < image.Height; ++y)
    std::memcpy(&out[size_t(y) * image.Width], static_cast<uint8_t*>(image.Pixels) + y * image.Pitch,
                size_t(image.Width) * 4);
  BaseImage_Release(&image);
  return out;
}

// The rescales (17 bicubic, Keys' kernel with a = -0.5; 18 Lanczos-3, its weights normalised) against
// a model of the rule: the result's pixel centres spread over the whole texture that holds the source,
// each interpolated from the texels around it, clamped at the texture's edges. The sizes put samples on
// texel centres (whole multiples and fractions, the same size), where the taps lie on texel edges; odd
// and one-pixel sides. Where the texture is larger than the graph, pixels that weigh a texel beyond the
// graph are not compared (the texture holds there what its upload left); `powerOfTwo`: the device wants
// power-of-two sides, so that the graphs lie in corners of larger textures; `rowShift`: how far below
// the middle of its row (in result pixels) the device puts a pixel's centre.
inline void ExpectRescalesFollowTheirKernels(bool powerOfTwo, double rowShift = 0) {
  using namespace VuZor;
  struct Case {
    int w, h, W, H;
  };
  const Case cases[] = {{20, 14, 60, 40}, {21, 15, 7, 5}, {13, 7, 13, 7}, {5, 3, 17, 11},
                        {1, 5, 3, 15},    {16, 16, 40, 24}, {20, 14, 96, 48}};
  auto bicubic = [](double x) {
    x = std::fabs(x);
    return x < 1 ? (1.5 * x - 2.5) * x * x + 1 : x < 2 ? ((-0.5 * x + 2.5) * x - 4) * x + 2 : 0.0;
  };
  auto lanczos = [](double x) {
    x = std::fabs(x);
    if (x < 1e-9) return 1.0;
    if (x >= 3) return 0.0;
    const double p = 3.14159265358979323846 * x;
    return 3 * std::sin(p) * std::sin(p / 3) / (p * p);
  };
  // Pixel centre c of n result pixels over a texture side of t texels, in texels from the first texel's
  // centre, kept exact where the centre is the middle of its pixel: its whole texel and the fraction
  // beyond it.
  auto place = [](int c, int n, int t, double shift, int* texel, double* fraction) {
    if (shift != 0) {
      const double at = (c + 0.5 + shift) * t / n - 0.5;
      *texel = int(std::floor(at));
      *fraction = at - *texel;
      return;
    }
    const long long num = (2LL * c + 1) * t - n, den = 2LL * n;
    long long q = num / den;
    if (num % den != 0 && num < 0) --q;
    *texel = int(q);
    *fraction = double(num - q * den) / double(den);
  };
  std::mt19937 rng(41);
  for (const Case& c : cases) {
    Pixels source(size_t(c.w) * c.h);
    for (uint32_t& v : source) v = rng();
    const int s = Graph(c.w, c.h, false);
    Put(s, c.w, c.h, source);
    int tw = 0, th = 0;
    Graphics_QueryGraphTextureSize(s, &tw, &th);
    auto side = [&](int n) {
      int p = 1;
      while (p < n) p *= 2;
      return powerOfTwo ? p : n;
    };
    EXPECT_EQ(tw, side(c.w));
    EXPECT_EQ(th, side(c.h));
    for (int kind : {17, 18}) {
      SCOPED_TRACE(std::string(kind == 17 ? "bicubic " : "lanczos3 ") + std::to_string(c.w) + " x " +
                   std::to_string(c.h) + " in " + std::to_string(tw) + " x " + std::to_string(th) + " to " +
                   std::to_string(c.W) + " x " + std::to_string(c.H));
      const int d = Graph(c.W, c.H, true);
      ASSERT_EQ(GraphFilter_Blt(s, d, kind, c.W, c.H), 0);
      const Pixels got = Read(d);
      Graphics_DeleteGraphHandle(d);
      const int reach = kind == 17 ? 2 : 3;
      auto weight = [&](double x) { return kind == 17 ? bicubic(x) : lanczos(x); };
      int compared = 0, bad = 0;
      for (int y = 0; y < c.H; ++y)
        for (int x = 0; x < c.W; ++x) {
          int ix, iy;
          double fx, fy;
          place(x, c.W, tw, 0, &ix, &fx);
          place(y, c.H, th, rowShift, &iy, &fy);
          double sum[4] = {}, total = 0;
          bool known = true;
          for (int j = 1 - reach; j <= reach && known; ++j)
            for (int i = 1 - reach; i <= reach; ++i) {
              const double k = weight(i - fx) * weight(j - fy);
              const int sx = std::clamp(ix + i, 0, tw - 1), sy = std::clamp(iy + j, 0, th - 1);
              if (sx >= c.w || sy >= c.h) {
                if (std::fabs(k) > 1e-9) known = false;
                continue;
              }
              const uint32_t p = source[size_t(sy) * c.w + sx];
              for (int ch = 0; ch < 4; ++ch) sum[ch] += k * double(p >> (8 * ch) & 255);
              total += k;
            }
          if (!known) continue;
          ++compared;
          const uint32_t g = got[size_t(y) * c.W + x];
          for (int ch = 0; ch < 4; ++ch) {
            const int want = std::clamp(int(std::lround(sum[ch] / (kind == 17 ? 1.0 : total))), 0, 255);
            if (std::abs(int(g >> (8 * ch) & 255) - want) > 1) {
              if (++bad <= 3)
                ADD_FAILURE() << "at " << x << "," << y << " channel " << ch << ": " << int(g >> (8 * ch) & 255)
                              << " not " << want;
              break;
            }
          }
        }
      EXPECT_EQ(bad, 0);
      if (powerOfTwo)
        EXPECT_GT(compared, 0);
      else
        EXPECT_EQ(compared, c.W * c.H);
    }
    Graphics_DeleteGraphHandle(s);
  }
}

// A rescale's result lands at the destination's origin at its own size. Into a graph that cannot be
// drawn into, or in place, it goes through a work graph; there too the whole result arrives, cut to
// the destination, and the rest of the destination keeps its own pixels, not what an earlier run
// left in the work graph. The result drawn into a drawable graph of its size is the reference.
inline void ExpectRescalesThroughAWorkGraphLandAsInADrawableGraph() {
  using namespace VuZor;
  std::mt19937 rng(43);
  auto picture = [&](int count) {
    Pixels p(static_cast<size_t>(count));
    for (uint32_t& v : p) v = rng();
    return p;
  };
  constexpr int w = 16, h = 16;
  const Pixels source = picture(w * h);
  const int s = Graph(w, h, false), other = Graph(w, h, true);
  Put(s, w, h, source);
  struct Size {
    int W, H;
  };
  for (int kind : {17, 18})
    for (const Size r : {Size{40, 24}, Size{10, 6}})
      for (const bool inPlace : {false, true}) {
        SCOPED_TRACE(std::string(kind == 17 ? "bicubic" : "lanczos3") + " to " + std::to_string(r.W) + " x " +
                     std::to_string(r.H) + (inPlace ? " in place" : " into a plain graph"));
        const int reference = Graph(r.W, r.H, true);
        ASSERT_EQ(GraphFilter_Blt(s, reference, kind, r.W, r.H), 0);
        const Pixels result = Read(reference);
        Graphics_DeleteGraphHandle(reference);
        // Another graph inverted in place leaves its pixels in the work graphs of this size.
        Put(other, w, h, picture(w * h));
        ASSERT_EQ(GraphFilter_Apply(other, 6), 0);
        const int dw = inPlace ? w : r.W + 6, dh = inPlace ? h : r.H + 4;
        const Pixels start = inPlace ? source : picture(dw * dh);
        const int d = Graph(dw, dh, inPlace);
        Put(d, dw, dh, start);
        ASSERT_EQ(inPlace ? GraphFilter_Apply(d, kind, r.W, r.H) : GraphFilter_Blt(s, d, kind, r.W, r.H), 0);
        Pixels want = start;
        for (int y = 0; y < std::min(r.H, dh); ++y)
          for (int x = 0; x < std::min(r.W, dw); ++x) want[size_t(y) * dw + x] = result[size_t(y) * r.W + x];
        const Pixels got = Read(d);
        Graphics_DeleteGraphHandle(d);
        ASSERT_EQ(got.size(), want.size());
        int bad = 0;
        for (size_t i = 0; i < got.size(); ++i) {
          int worst = 0;
          for (int c = 0; c < 32; c += 8) worst = std::max(worst, std::abs(int(got[i] >> c & 255) - int(want[i] >> c & 255)));
          if (worst > 1 && ++bad <= 3)
            ADD_FAILURE() << "at " << i % dw << "," << i / dw << ": 0x" << std::hex << got[i] << " not 0x" << want[i];
        }
        EXPECT_EQ(bad, 0);
      }
  Graphics_DeleteGraphHandle(s);
  Graphics_DeleteGraphHandle(other);
}

}  // namespace filter_test
