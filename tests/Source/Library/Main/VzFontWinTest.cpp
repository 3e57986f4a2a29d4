// The font back end's rules as tables of their numbers, and fonts made from the test face
// (tests/data/fonts/make_test_font.py: em 1000, winAscent 900, winDescent 300, line gap 100).
#include "VzFontWin.h"

#include <gtest/gtest.h>

#include <iterator>
#include <memory>
#include <string>

#include "VzFontInternal.h"
#include "VzLog.h"
#include "VzMemory.h"

#include "vzplat/Fonts.h"

using namespace VuZor;

namespace {

TEST(VzFontWin, LeadingAdjustment) {
  struct Case { int size, faceHeight, leading, height; };
  // Leading is compensated by dividing the size by 1 - leading / faceHeight. The last three rows
  // keep the size as it is: leading 16 of 16 would make the divisor zero, 20 would make it
  // negative, and -2 would shrink the font to 14.
  const Case cases[] = {
      {16, 16, 3, 19},     // 16 / (1 - 3/16) = 19.69, truncated
      {24, 24, 4, 28},     // 28.8
      {128, 128, 16, 146}, // 146.29
      {12, 12, 3, 16},     // exactly 16
      {16, 16, 0, 16},     // no leading
      {16, 16, 16, 16},    // degenerate: leading as large as the height
      {16, 16, 20, 16},
      {16, 16, -2, 16},
  };
  for (size_t i = 0; i < std::size(cases); ++i)
    EXPECT_EQ(FontWin_AdjustedHeight(cases[i].size, cases[i].faceHeight, cases[i].leading), cases[i].height) << i;
}

TEST(VzFontWin, LineMetrics) {
  struct Case {
    FONT_FACE_METRICS face;
    int firstHeight, scale;
    bool italic;
    int sizeAdjust, cellSize, height, baseLine;
  };
  // Every expected value comes from the face's numbers divided by the scale. In the first row the
  // cell is the widest glyph plus 4 (20 + 4 = 24) and the height is the face's plus 1 (16 + 1 =
  // 17). Size adjust is the face height less firstHeight: 19 - 16 = 3, and 152 / 8 - 128 / 8 = 3
  // at scale 8. Italic widens the padded cell, 1.35 x 24 = 32.4, cut to 32.
  const Case cases[] = {
      {{16, 13, 3, 0, 20}, 16, 1, false, 0, 24, 17, 14},
      {{16, 13, 3, 0, 20}, 16, 1, true, 0, 32, 17, 14},     // 1.35 x 20 + 5.4
      {{19, 15, 3, 0, 20}, 16, 1, false, 3, 24, 20, 16},
      {{152, 116, 20, 0, 160}, 128, 8, false, 3, 24, 20, 15},  // 116 / 8 = 14 remainder 4: rounds up
      {{152, 115, 20, 0, 160}, 128, 8, false, 3, 24, 20, 14},  // remainder 3: stays
      {{152, 116, 20, 0, 160}, 128, 8, true, 3, 32, 20, 15},   // (21600 / 8 + 540) / 100
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    FONT_LINE_METRICS m = FontWin_LineMetrics(c.face, c.firstHeight, c.scale, c.italic);
    EXPECT_EQ(m.SizeAdjustHeight, c.sizeAdjust) << i;
    EXPECT_EQ(m.CellSize, c.cellSize) << i;
    EXPECT_EQ(m.Height, c.height) << i;
    EXPECT_EQ(m.BaseLine, c.baseLine) << i;
  }
}

// The second argument is the number of pairs already in the array, so the caller keeps the count
// and must leave room for one more. Order is by First, then Second. The fourth insert finds A-A,
// A-B, B-A and lands at index 1, which pushes the older A-B pair to index 2.
TEST(VzFontWin, KerningPairsAreKeptSortedInArrivalOrder) {
  FONT_KERNING_PAIR pairs[4] = {};
  FontWin_InsertKerningPair(pairs, 0, 'B', 'A', 1);
  FontWin_InsertKerningPair(pairs, 1, 'A', 'B', 2);
  FontWin_InsertKerningPair(pairs, 2, 'A', 'A', 3);
  FontWin_InsertKerningPair(pairs, 3, 'A', 'B', 4);  // an equal key goes in front
  const uint32_t expected[4][3] = {{'A', 'A', 3}, {'A', 'B', 4}, {'A', 'B', 2}, {'B', 'A', 1}};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(pairs[i].First, expected[i][0]) << i;
    EXPECT_EQ(pairs[i].Second, expected[i][1]) << i;
    EXPECT_EQ(pairs[i].Amount, static_cast<int>(expected[i][2])) << i;
  }
}

TEST(VzFontWin, TypeAndCharSetTables) {
  // The bool passed to FontWin_GlyphRequest selects between the format/source columns and the
  // format32/source32 columns. Only types 2 and 3 answer differently for it. Type 4, the last row,
  // gets scale 1 with format and source 0.
  struct Type { int type, scale; unsigned format; int source, format32, source32; };
  const Type types[] = {
      {0, 1, 1, 0, 1, 0},   {1, 1, 1, 0, 1, 0},   {2, 1, 5, 6, 6, 7},   {3, 1, 5, 6, 6, 7},
      {18, 4, 1, 1, 1, 1},  {19, 4, 1, 1, 1, 1},  {34, 8, 1, 2, 1, 2},  {35, 8, 1, 2, 1, 2},
      {50, 16, 1, 3, 1, 3}, {51, 16, 1, 3, 1, 3}, {4, 1, 0, 0, 0, 0},
  };
  for (const Type& t : types) {
    EXPECT_EQ(FontWin_RenderScale(t.type), t.scale) << t.type;
    unsigned format;
    int source;
    FontWin_GlyphRequest(t.type, false, &format, &source);
    EXPECT_EQ(format, t.format) << t.type;
    EXPECT_EQ(source, t.source) << t.type;
    FontWin_GlyphRequest(t.type, true, &format, &source);
    EXPECT_EQ(format, static_cast<unsigned>(t.format32)) << t.type;
    EXPECT_EQ(source, t.source32) << t.type;
  }
  const int gdi[] = {1, 128, 129, 136, 134, 0, 0, 1};
  const int codePages[] = {0xFFFF, 932, 949, 950, 936, 1252, 32764, 65001};
  for (int i = 0; i < 8; ++i) {
    EXPECT_EQ(FontWin_GdiCharSet(i), gdi[i]);
    EXPECT_EQ(Font_CharSetCodePage(i), codePages[i]);
  }
  // Character sets run from 0 to 7; a value on either side of the table gives -1, not a
  // neighbouring entry.
  EXPECT_EQ(Font_CharSetCodePage(8), -1);
  EXPECT_EQ(Font_CharSetCodePage(-1), -1);
}

TEST(VzFontWin, LevelTables) {
  FONT_LEVEL_TABLES t;
  Font_BuildLevelTables(&t);
  struct Case { int index, bits, from255To16, from255To64; };
  // The 255-based levels are index x 16 / 255 and index x 64 / 255, truncated: 15 x 16 / 255 =
  // 0.94 gives 0, while 16 gives 1. Only 255 reaches the full 16 or 64; 254 stops at 15 and 63.
  const Case cases[] = {{0, 0, 0, 0}, {1, 1, 0, 0}, {3, 2, 0, 0}, {15, 4, 0, 3}, {16, 1, 1, 4},
                        {128, 1, 8, 32}, {254, 7, 15, 63}, {255, 8, 16, 64}};
  for (const Case& c : cases) {
    EXPECT_EQ(t.BitCount[c.index], c.bits) << c.index;
    EXPECT_EQ(t.Level255To16[c.index], c.from255To16) << c.index;
    EXPECT_EQ(t.Level255To64[c.index], c.from255To64) << c.index;
  }
  // The two 4-bit tables round in opposite directions. To 16 rounds up, so level 1 (16 / 15 =
  // 1.07) becomes 2 and no level but 0 maps to 0; to 64 truncates, so level 3 (12.8) becomes 12.
  const int to16[16] = {0, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
  const int to64[16] = {0, 4, 8, 12, 17, 21, 25, 29, 34, 38, 42, 46, 51, 55, 59, 64};
  for (int i = 0; i < 16; ++i) {
    EXPECT_EQ(t.Level4To16[i], to16[i]) << i;
    EXPECT_EQ(t.Level4To64[i], to64[i]) << i;
  }
}

TEST(VzFontWin, EdgeImageIsAFilledCircle) {
  // An edge size of 4 succeeds but makes no image, so callers must check Pixels as well as the
  // result.
  BASEIMAGE none{};
  EXPECT_EQ(Font_MakeEdgeImage(4, &none), 0);
  EXPECT_EQ(none.Pixels, nullptr);
  struct Case { int edge, side; };
  // The side is twice the edge size plus a centre pixel: 5 gives 11, and 1000 is cut to 64 and
  // gives 129.
  for (Case c : {Case{5, 11}, Case{9, 19}, Case{1000, 129}}) {  // the size is capped at 64
    BASEIMAGE image{};
    ASSERT_EQ(Font_MakeEdgeImage(c.edge, &image), 0);
    ASSERT_EQ(image.Width, c.side);
    ASSERT_EQ(image.Height, c.side);
    EXPECT_EQ(image.Format.Palette[1].Red, 255);
    EXPECT_EQ(image.Format.Palette[0].Red, 0);
    int r = c.side / 2;
    // Each pixel is one byte holding a palette index, 0 or 1. Rows are stepped by Pitch, which
    // need not equal Width.
    auto at = [&](int x, int y) { return static_cast<const uint8_t*>(image.Pixels)[y * image.Pitch + x]; };
    for (int y = 0; y < c.side; ++y)
      for (int x = 0; x < c.side; ++x) {
        int dx = x - r, dy = y - r;
        uint8_t v = at(x, y);
        EXPECT_LE(v, 1);
        EXPECT_EQ(v, at(c.side - 1 - x, y));  // symmetric both ways
        EXPECT_EQ(v, at(x, c.side - 1 - y));
        // Pixels near the rim are left unchecked, so the exact rounding of the circle stays free.
        // For radius 5, squared distances up to 20 must be set and those from 35 must be clear.
        if (dx * dx + dy * dy <= r * r - r) {
          EXPECT_EQ(v, 1) << x << "," << y;  // well inside
        }
        if (dx * dx + dy * dy >= r * r + 2 * r) {
          EXPECT_EQ(v, 0) << x << "," << y;  // well outside
        }
      }
    // Both ends of this row lie at squared distance r * r, inside the unchecked band above, so
    // they are tested here.
    for (int x = 0; x < c.side; ++x) EXPECT_EQ(at(x, r), 1);  // the middle row spans the square
    BaseImage_Release(&image);
  }
}

class VzFontWinFace : public testing::Test {
 protected:
  // Runs once before the first test of the fixture, since the face has to be registered before any
  // font can be made from it by name.
  static void SetUpTestSuite() {
    Log_SetLogDisabled(0);  // no log file in the test's folder
    ASSERT_TRUE(vzplat::FontAddPrivateFile((VZ_TEST_DATA + "/fonts/VzTestSans.ttf").c_str()));
  }
};

// A record as the font manager fills it before the back end makes the face.
std::unique_ptr<FONT_RECORD> Record(const char16_t* face, int size, int type, int charSet) {
  // make_unique zeroes the record, which supplies the name's terminator and the empty name left by
  // a null face. An empty name asks for the default face.
  auto record = std::make_unique<FONT_RECORD>();
  for (int i = 0; face && face[i]; ++i) record->FontName[i] = face[i];
  record->Size = static_cast<uint16_t>(size);
  record->Thickness = 4;
  record->FontType = type;
  record->CharSet = static_cast<uint16_t>(charSet);
  return record;
}

TEST_F(VzFontWinFace, SizeTwelveIsMadeAgainWithoutItsLeading) {
  // At a cell of 12 the em is 10: leading 2 + 1; made again at 16 (em 13, ascent 12, widest 13).
  FONT_CREATE_PARAMS params{};
  auto data = Record(u"VzTest Sans", 12, VZ_FONTTYPE_NORMAL, 0);
  ASSERT_EQ(FontWin_CreateFont(&params, data.get(), 0), 0);
  // Leading 3 in a cell of 12 gives 12 / (1 - 3/12) = 16. The rest follows from the second face:
  // adjust 16 - 12 = 4, cell 13 + 4 = 17, height 16 + 1 = 17, baseline 12 + 1 = 13.
  EXPECT_EQ(data->WinData.FaceMetrics.Height, 16);
  EXPECT_EQ(data->SizeAdjustHeight, 4);
  EXPECT_EQ(data->CellSize, 17);
  EXPECT_EQ(data->Height, 17);
  EXPECT_EQ(data->BaseLine, 13);
  EXPECT_EQ(data->WinData.NoOutline, 0);
  EXPECT_EQ(std::u16string(data->FontName), u"VzTest Sans");
  // -1.3, -0.65 and 0.65 pixels, rounded; sorted by first then second.
  ASSERT_EQ(data->KerningPairCount, 3u);
  const int expected[3][3] = {{'A', 'A', 1}, {'A', 'B', -1}, {'B', 'A', -1}};
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(data->KerningPairs[i].First, static_cast<uint32_t>(expected[i][0]));
    EXPECT_EQ(data->KerningPairs[i].Second, static_cast<uint32_t>(expected[i][1]));
    EXPECT_EQ(data->KerningPairs[i].Amount, expected[i][2]) << i;
  }
  // Releasing the handle data leaves the kerning array alone; it is freed separately, and before
  // the record that holds its pointer is replaced.
  FontWin_ReleaseHandleData(data.get());
  Memory_Free(data->KerningPairs);
  // Without the adjustment the cell stays at 12.
  params.NoSizeAdjust = 1;
  data = Record(u"VzTest Sans", 12, VZ_FONTTYPE_NORMAL, 0);
  ASSERT_EQ(FontWin_CreateFont(&params, data.get(), 0), 0);
  EXPECT_EQ(data->WinData.FaceMetrics.Height, 12);
  EXPECT_EQ(data->SizeAdjustHeight, 0);
  EXPECT_EQ(data->Height, 13);
  FontWin_ReleaseHandleData(data.get());
  Memory_Free(data->KerningPairs);
}

TEST_F(VzFontWinFace, DefaultAndUnknownFaces) {
  FONT_CREATE_PARAMS params{};
  auto data = Record(u"No Such Face", 16, VZ_FONTTYPE_NORMAL, 1);
  // A name that can't be found is an error rather than a silent switch to another face. No GDI
  // font is left behind, so this record is dropped without a release.
  EXPECT_EQ(FontWin_CreateFont(&params, data.get(), 0), -1);
  EXPECT_EQ(data->WinData.GdiFont, nullptr);
  // The default face is made and keeps an empty name; metrics are divided back by the scale.
  data = Record(nullptr, 16, VZ_FONTTYPE_ANTIALIASING_8X8, 1);
  ASSERT_EQ(FontWin_CreateFont(&params, data.get(), 0), 0);
  EXPECT_EQ(data->FontName[0], 0);
  // Which face is the default depends on the machine, so only a range is tested. At 8 times scale
  // an undivided height would be 128 or more.
  EXPECT_GE(data->Height, 17);
  EXPECT_LE(data->Height, 24);
  FontWin_ReleaseHandleData(data.get());
  Memory_Free(data->KerningPairs);
}

TEST_F(VzFontWinFace, AFaceMissingFromTheCharSetFallsBackToTheDefaultSet) {
  // The test face covers no Japanese: asked for in Shift-JIS with the check, it is made in the
  // default set; the Japanese faces' Windows names are found in it.
  FONT_CREATE_PARAMS params{};
  auto data = Record(u"VzTest Sans", 16, VZ_FONTTYPE_NORMAL, 1);
  // The last argument turns the character set check on. The set really used is written back to the
  // record, so CharSet changes from 1 to 0 here and stays 1 for the Japanese face below.
  ASSERT_EQ(FontWin_CreateFont(&params, data.get(), 1), 0);
  EXPECT_EQ(data->CharSet, 0);
  FontWin_ReleaseHandleData(data.get());
  Memory_Free(data->KerningPairs);
  data = Record(u"ＭＳ ゴシック", 16, VZ_FONTTYPE_NORMAL, 1);
  ASSERT_EQ(FontWin_CreateFont(&params, data.get(), 1), 0);
  EXPECT_EQ(data->CharSet, 1);
  FontWin_ReleaseHandleData(data.get());
  Memory_Free(data->KerningPairs);
}

}  // namespace
