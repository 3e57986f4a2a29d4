// Graphs for the hardware filter tests: made, filled from 32-bit pixels and read back through the
// library's own calls, whichever back end is in use.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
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
