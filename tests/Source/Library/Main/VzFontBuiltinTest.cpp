// The built-in font: a glyph for every code up to 127, ink only from 0x21 to 0x7E, within the
// cell's columns 1 to 5, and the picture that holds them cell by cell.
#include "VzFontBuiltin.h"

#include <gtest/gtest.h>

using namespace VuZor;

namespace {

TEST(VzFontBuiltin, GlyphsOfTheAsciiCodes) {
  uint8_t rows[16];
  for (uint32_t code = 0; code < 128; ++code) {
    ASSERT_TRUE(Font_BuiltinGlyph(code, rows)) << code;
    int ink = 0;
    for (uint8_t row : rows) {
      ink += row != 0;
      EXPECT_EQ(row & 0x83, 0) << code;  // columns 0, 6 and 7 stay clear between characters
    }
    EXPECT_EQ(ink > 0, code >= 0x21 && code <= 0x7E) << code;
  }
  EXPECT_FALSE(Font_BuiltinGlyph(128, rows));
  EXPECT_FALSE(Font_BuiltinGlyph(0x3042, rows));

  // 'A' as drawn: a rounded top, the bar at the fourth row, each row above the baseline doubled.
  const uint8_t a[16] = {0, 0x38, 0x38, 0x44, 0x44, 0x44, 0x44, 0x7C, 0x7C, 0x44, 0x44, 0x44, 0x44, 0x44, 0x44, 0};
  ASSERT_TRUE(Font_BuiltinGlyph('A', rows));
  for (int r = 0; r < 16; ++r) EXPECT_EQ(rows[r], a[r]) << r;
  // 'g' reaches below the baseline; '_' lies only there.
  ASSERT_TRUE(Font_BuiltinGlyph('g', rows));
  EXPECT_NE(rows[15], 0);
  ASSERT_TRUE(Font_BuiltinGlyph('_', rows));
  for (int r = 0; r < 15; ++r) EXPECT_EQ(rows[r], 0) << r;
  EXPECT_EQ(rows[15], 0x7C);
}

TEST(VzFontBuiltin, PictureHoldsEachCodeInItsCell) {
  std::vector<uint8_t> bmp = Font_MakeBuiltinPicture();
  ASSERT_EQ(bmp.size(), 62u + 16u * 256u);
  auto u32 = [&](size_t at) { return uint32_t(bmp[at]) | uint32_t(bmp[at + 1]) << 8 | uint32_t(bmp[at + 2]) << 16 | uint32_t(bmp[at + 3]) << 24; };
  EXPECT_EQ(bmp[0], 'B');
  EXPECT_EQ(bmp[1], 'M');
  EXPECT_EQ(u32(2), bmp.size());
  EXPECT_EQ(u32(10), 62u);
  EXPECT_EQ(u32(18), 128u);
  EXPECT_EQ(u32(22), 256u);  // bottom-up
  EXPECT_EQ(bmp[28], 1);     // one bit per pixel
  // Colour 0 magenta, colour 1 white, each blue, green, red, 0.
  const uint8_t palette[8] = {255, 0, 255, 0, 255, 255, 255, 0};
  for (int i = 0; i < 8; ++i) EXPECT_EQ(bmp[54 + i], palette[i]) << i;
  uint8_t rows[16];
  for (int y = 0; y < 256; ++y) {
    const uint8_t* line = bmp.data() + 62 + (255 - y) * 16;
    for (int cellX = 0; cellX < 16; ++cellX) {
      uint32_t code = (y / 16) * 16 + cellX;
      uint8_t expected = 0;
      if (code < 128 && Font_BuiltinGlyph(code, rows)) expected = rows[y % 16];
      ASSERT_EQ(line[cellX], expected) << "row " << y << " cell " << cellX;
    }
  }
}

}  // namespace
