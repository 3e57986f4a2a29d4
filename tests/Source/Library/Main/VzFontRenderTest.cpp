// The text renderer's layout: measured lines, kerning, spacing and line advances, and where the
// glyphs of a texture-cached font land through the graphics front (recorded) in every placement:
// integer, float, scaled, vertical, rotated, with edges, image glyphs and the mask.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "FontTestUtil.h"

using namespace VuZor;
using namespace fonttest;

namespace {

const std::vector<Glyph> kGlyphs = {
    {'A', 1, 2, 7, {"###", "#.#", "###", "#.#"}},
    {'V', 0, 5, 6, {"#.", ".#"}},
    {'B', 0, 0, 5, {"#"}},
};
const std::vector<FONT_KERNING_PAIR> kKerning = {{'A', 'V', -2, 0}};

class Render : public FontManagerTest {
 protected:
  void SetUp() override {
    FontManagerTest::SetUp();
    DrawState.brightness = 0xFFFFFF;
    DrawState.blendGraph = -1;
    DrawState.blendMode = 0;
    DrawState.drawAreaEmpty = 0;
    const int area[4] = {0, 0, 640, 480};
    std::copy(area, area + 4, DrawState.drawArea);
  }
  // A font data font (height 18, cell 18) with a texture cache behind the recorder, or in memory.
  int Make(bool texture, int edge = 0, int sizeAdjust = 0) {
    if (texture) FrontRecorder::Install();
    FontDataMetrics m;
    m.SizeAdjustHeight = sizeAdjust;
    Data = MakeFontData(1, 0, kGlyphs, kKerning, m);
    int h = Font_CreateFromFontData(nullptr, Data.data(), int(Data.size()), edge, -1, 0);
    EXPECT_GT(h, 0);
    EXPECT_EQ(Record(h)->TextureCache, texture ? 1 : 0);
    return h;
  }
  int Measure(int h, const char16_t* text, int vertical = 0, int* size = nullptr) {
    return Font_RenderString(0, 0, 0, 0, 0, 1, 0, 1, 1, 0, 0, 0, 0, text, 0, nullptr, nullptr, Record(h), 0, -1,
                             vertical, size);
  }
  std::vector<uint8_t> Data;
};

TEST_F(Render, MeasuresLinesKerningAndSpacing) {
  const int h = Make(false);
  FONT_RECORD* f = Record(h);
  ASSERT_EQ(f->Height, 18);
  EXPECT_EQ(Font_GetStringWidthWide(u"AV", 0, -1, h, 0), 7 + 6 - 2);
  EXPECT_EQ(Font_GetStringWidthWide(u"VA", 0, -1, h, 0), 13);  // no (V, A) pair
  EXPECT_EQ(Font_GetStringWidthWide(u"AVB", 0, 2, h, 0), 11);  // at most two units
  int size[2];
  EXPECT_EQ(Measure(h, u"A\nBB", 0, size), 10);  // the wider of the two lines
  EXPECT_EQ(size[0], 10);
  EXPECT_EQ(size[1], 18 + 18);  // one line advance plus one line
  EXPECT_EQ(Measure(h, u"A\nBB", 1, size), 10);
  EXPECT_EQ(size[0], 36);  // vertical: (lines, along)
  EXPECT_EQ(size[1], 10);
  Font_SetLineSpacing(30, h);
  Measure(h, u"A\nB", 0, size);
  EXPECT_EQ(size[1], 30 + 18);
  // Spacing after every character; a character without a glyph advances by the spacing alone.
  Font_SetSpacing(3, h);
  EXPECT_EQ(Font_GetStringWidthWide(u"AV", 0, -1, h, 0), 10 - 2 + 9);
  EXPECT_EQ(Font_GetStringWidthWide(u"AZ", 0, -1, h, 0), 10 + 3);
  EXPECT_EQ(Font_GetStringWidthWide(u"A", 0, -1, -5, 0), -1);
  EXPECT_EQ(Font_RenderString(0, 0, 0, 0, 0, 1, 0, 1, 1, 0, 0, 0, 0, u"AV", 0, nullptr, nullptr, f, 0, 0, 0, nullptr),
            0);  // length 0
  // A memory cache cannot scale.
  EXPECT_EQ(Font_GetStringWidthScaledWide(2.0, u"AV", 0, -1, h, 0), -1);
  const int t = Make(true);
  EXPECT_EQ(Font_GetStringWidthScaledWide(2.0, u"AV", 0, -1, t, 0), 22);
}

TEST_F(Render, IntegerFloatAndScaledPlacements) {
  const int h = Make(true);
  FONT_RECORD* f = Record(h);
  const int cell = f->CellSize, g = f->CacheGraph;
  const std::string gs = " g" + std::to_string(g);
  const std::string v = " from 1 " + std::to_string(cell + 1);  // V takes the second slot, below A
  FrontRecorder::Calls().clear();
  ASSERT_EQ(Font_DrawStringWide(10, 20, u"AV", -1, 0xFFFFFF, h, 0, 0), 0);
  EXPECT_EQ(FrontRecorder::Matching("Part"),
            (std::vector<std::string>{"Part 11 22 from 1 1 3x4" + gs, "Part 15 25" + v + " 2x2" + gs}));
  EXPECT_EQ(FrontRecorder::Matching("Upload").size(), 1u);  // one upload for the batch of two

  FrontRecorder::Calls().clear();
  Font_RenderString(1, 0, 0, 10.5f, 20.25f, 0, 0, 1, 1, 0, 0, 0, 0, u"A", 0xFFFFFF, nullptr, nullptr, f, 0, -1, 0,
                    nullptr);
  EXPECT_EQ(FrontRecorder::Matching("PartF"), (std::vector<std::string>{"PartF 10.5 21.25 from 0 0 5x6" + gs}));

  FrontRecorder::Calls().clear();
  Font_DrawStringScaledWide(10, 20, 2.0, 3.0, u"AV", -1, 0xFFFFFF, h, 0, 0);
  EXPECT_EQ(FrontRecorder::Matching("StretchPart"),
            (std::vector<std::string>{"StretchPart 10 23 20 41 from 0 0 5x6" + gs,
                                      "StretchPart 18 32 26 44 from 0 " + std::to_string(cell) + " 4x4" + gs}));

  // Rotation by 0 at scale 1 puts the glyph where the float placement does, less the centre.
  FrontRecorder::Calls().clear();
  Font_DrawStringRotatedWide(10, 20, 1.0, 1.0, 2.0, 3.0, 0.0, 0xFFFFFF, h, 0, 0, u"A", -1);
  const float u1 = 5.0f / 512, v1 = 6.0f / 512;
  EXPECT_EQ(FrontRecorder::Matching("QuadList"),
            (std::vector<std::string>{"QuadList g" + std::to_string(g) + " 8,18,0,0 13,18," + FrontRecorder::F(u1) +
                                      ",0 8,24,0," + FrontRecorder::F(v1) + " 13,24," + FrontRecorder::F(u1) + "," +
                                      FrontRecorder::F(v1)}));
}

TEST_F(Render, VerticalLinesStandLeftOfEachOther) {
  const int h = Make(true);
  FONT_RECORD* f = Record(h);
  const int g = f->CacheGraph;
  // Unscaled at an integer pen: the whole texture turned, its corner placed so that the glyph
  // lands in its box; the draw area narrowed around the box meanwhile.
  FrontRecorder::Calls().clear();
  Font_DrawStringWide(100, 20, u"A\nA", -1, 0xFFFFFF, h, 0, 1);
  // Line 1: right = 100 + (18 - 2) = 116, top = 20 + 1; line 2 one line advance (18) to the left.
  EXPECT_EQ(FrontRecorder::Matching("Quad "),
            (std::vector<std::string>{"Quad 117,20 117,532 -395,532 -395,20 g" + std::to_string(g),
                                      "Quad 99,20 99,532 -413,532 -413,20 g" + std::to_string(g)}));
  EXPECT_EQ(FrontRecorder::Matching("Clip"),
            (std::vector<std::string>{"Clip 111 21 117 24", "Clip 0 0 640 480", "Clip 93 21 99 24", "Clip 0 0 640 480"}));
  // Scaled or at a float pen: a graph derived from the bordered cell, drawn into the bordered box.
  FrontRecorder::Calls().clear();
  Font_DrawStringScaledWideF(100.0f, 20.0f, 1.0, 1.0, u"A\nA", -1, 0xFFFFFF, h, 0, 1);
  EXPECT_EQ(FrontRecorder::Matching("Quad "),
            (std::vector<std::string>{"Quad 117,20 117,25 111,25 111,20 g7", "Quad 99,20 99,25 93,25 93,20 g7"}));
  EXPECT_EQ(FrontRecorder::Matching("Derive ").size(), 2u);
  EXPECT_EQ(FrontRecorder::Matching("Delete 7").size(), 2u);
}

TEST_F(Render, EdgesImageGlyphsBrightnessAndTheBlendGraph) {
  const int h = Make(true, 1);
  FONT_RECORD* f = Record(h);
  ASSERT_GE(f->EdgeCacheGraph, 0);
  FrontRecorder::Calls().clear();
  DrawState.blendGraph = 9;
  DrawState.blendGraphBorder = 10;
  DrawState.blendGraphRange = 20;
  Font_DrawStringWide(10, 20, u"B", -1, 0xFF0000, h, 0x0000FF, 0);
  // The outline first in the edge colour, then the body in the text colour, the blend graph off
  // meanwhile; the brightness back afterwards.
  const std::vector<std::string> want = {
      "BlendGraph -1 0 0",
      "Bright 0000FF",
      "Part 10 20 from 1 1 3x3 g" + std::to_string(f->EdgeCacheGraph),
      "Bright FF0000",
      "Part 10 20 from 1 1 3x3 g" + std::to_string(f->CacheGraph),
      "BlendGraph 9 10 20",
      "Bright FFFFFF",
  };
  std::vector<std::string> drawn;
  for (const std::string& c : FrontRecorder::Calls())
    if (c.rfind("Upload", 0) != 0) drawn.push_back(c);
  EXPECT_EQ(drawn, want);
  DrawState.blendGraph = -1;
  // An image glyph is the graph whole, at the pen plus its offsets.
  Font_AddImageGlyphWide(h, u"I", 55, 2, 3, 9);
  FrontRecorder::Calls().clear();
  Font_DrawStringWide(10, 20, u"IB", -1, 0xFFFFFF, h, 0xFFFFFF, 0);
  EXPECT_EQ(FrontRecorder::Matching("Image"), (std::vector<std::string>{"Image 12 23 g55"}));
  EXPECT_EQ(FrontRecorder::Matching("Part 19 20").size(), 2u);  // B after the image's advance
}

TEST_F(Render, SizeAdjustmentRaisesTheFirstLine) {
  const int h = Make(true, 0, 6);
  FrontRecorder::Calls().clear();
  Font_DrawStringWide(10, 20, u"A\nA", -1, 0xFFFFFF, h, 0, 0);
  // 3 pixels higher; the line advance is the height less the adjustment.
  EXPECT_EQ(FrontRecorder::Matching("Part"),
            (std::vector<std::string>{"Part 11 19 from 1 1 3x4 g" + std::to_string(Record(h)->CacheGraph),
                                      "Part 11 31 from 1 1 3x4 g" + std::to_string(Record(h)->CacheGraph)}));
}

TEST_F(Render, TheMaskBracketsOneLineAndRefusesStartsRightOfTheArea) {
  const int h = Make(true, 0, 6);
  FontGraphicsFront.MaskInUse = [] { return 1; };
  FrontRecorder::Calls().clear();
  EXPECT_EQ(Font_DrawStringWide(600, 20, u"A", -1, 0xFFFFFF, h, 0, 0), 0);
  EXPECT_EQ(Font_DrawStringWide(10, 470, u"A", -1, 0xFFFFFF, h, 0, 1), 0);
  EXPECT_EQ(Font_DrawStringWide(640, 20, u"A", -1, 0xFFFFFF, h, 0, 0), 0);  // nothing drawn
  EXPECT_EQ(FrontRecorder::Matching("Mask"),
            (std::vector<std::string>{"MaskBegin 600 17 640 41", "MaskEnd", "MaskBegin 13 470 37 480", "MaskEnd"}));
  EXPECT_EQ(FrontRecorder::Matching("Part").size(), 1u);
  EXPECT_EQ(FrontRecorder::Matching("Quad ").size(), 1u);
  EXPECT_EQ(Font_DrawStringWide(0, 0, u"A", -1, 0, 12345, 0, 0), -1);  // a bad handle
}

}  // namespace
