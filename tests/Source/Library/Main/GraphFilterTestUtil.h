// Graphs for the hardware filter tests: made, filled from 32-bit pixels and read back through the
// library's own calls, whichever back end is in use.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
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

}  // namespace filter_test
