// Glyph cache sizing as tables of its numbers, and codes read from UTF-16 text.
#include "VzFontCache.h"

#include <gtest/gtest.h>

#include <iterator>

using namespace VuZor;

namespace {

TEST(VzFontCache, CellAndLineRounding) {
  struct Case { int cell, height; bool edge; int edgeSize, cellOut, heightOut; };
  const Case cases[] = {
      {21, 17, false, 0, 24, 18}, {24, 25, false, 0, 26, 26},  // a taller line widens the cell off the 8s
      {16, 16, false, 0, 16, 16}, {21, 17, true, 2, 32, 22},   // the edge on both sides
      {1, 1, false, 0, 8, 2},      {0, 0, false, 0, 8, 0},  // an empty cell from font data
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    int cell = cases[i].cell, height = cases[i].height;
    Font_AdjustCellSize(&cell, &height, cases[i].edge, cases[i].edgeSize);
    EXPECT_EQ(cell, cases[i].cellOut) << i;
    EXPECT_EQ(height, cases[i].heightOut) << i;
  }
}

TEST(VzFontCache, TextureCacheSize) {
  struct Case { int cell; bool edge; int sw, sh, maxTex, wanted, w, h, slots; };
  const Case cases[] = {
      {24, false, 640, 480, 4096, 0, 512, 512, 441},    // 85% of the screen is 261,120 pixels
      {24, true, 640, 480, 4096, 0, 512, 512, 441},
      {24, false, 640, 480, 256, 0, 256, 256, 100},     // the largest texture stops the growth
      {24, true, 640, 480, 256, 0, 128, 256, 50},       // two planes side by side
      {16, false, 640, 480, 4096, 20, 128, 64, 32},     // 8x8, 16x8, 16x16, 32x16 ... until 20 fit
      {8, false, 1920, 1080, 8192, 0, 512, 256, 2024},  // 2,048 cells are capped at 2024 slots
      {200, false, 64, 64, 4096, 0, 1024, 512, 10},     // at least 10 cells
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    FONT_CACHE_SIZE s = Font_TextureCacheSize(c.cell, c.edge, c.sw, c.sh, c.maxTex, c.wanted);
    EXPECT_EQ(s.Width, c.w) << i;
    EXPECT_EQ(s.Height, c.h) << i;
    EXPECT_EQ(s.Slots, c.slots) << i;
    EXPECT_EQ(s.Rows, c.h / c.cell) << i;
  }
}

TEST(VzFontCache, MemoryCacheSlots) {
  struct Case { int cell, wanted, slots; };
  const Case cases[] = {{16, 0, 1280}, {128, 0, 20}, {300, 0, 20}, {8, 0, 2024}, {16, 100, 100}, {16, 5000, 2024}};
  for (const Case& c : cases) EXPECT_EQ(Font_MemoryCacheSlots(c.cell, c.wanted), c.slots) << c.cell << " " << c.wanted;
}

TEST(VzFontCache, CharCodes) {
  struct Case { char16_t text[3]; uint32_t code, bytes; };
  const Case cases[] = {
      {{u'A', 0, 0}, 'A', 2},          {{0, 0, 0}, 0, 2},
      {{0xD83D, 0xDE00, 0}, 0x1F600, 4}, {{0xD83D, u'A', 0}, 0xD83D, 2},  // a lone high surrogate stands alone
      {{0xD83D, 0, 0}, 0xD83D, 2},      {{0xDE00, 0xD83D, 0}, 0xDE00, 2},
      {{0x3000, 0, 0}, 0x3000, 2},
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    uint32_t bytes = 0;
    EXPECT_EQ(Font_GetCharCode(cases[i].text, 1200, &bytes), cases[i].code) << i;
    EXPECT_EQ(bytes, cases[i].bytes) << i;
    // The same text big-endian.
    uint8_t be[6];
    for (int k = 0; k < 3; ++k) be[2 * k] = uint8_t(cases[i].text[k] >> 8), be[2 * k + 1] = uint8_t(cases[i].text[k]);
    EXPECT_EQ(Font_GetCharCode(be, 1201, &bytes), cases[i].code) << i;
    EXPECT_EQ(bytes, cases[i].bytes) << i;
  }
}

}  // namespace
