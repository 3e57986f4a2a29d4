// Text drawn in software: the pixels each font type writes into the software screen and the scratch
// images, blending through the scratch, clipping, vertical, scaled and rotated text, the char-format
// entry points, and Japanese and English text in the installed faces.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cmath>
#include <string>
#include <vector>

#include "FontTestUtil.h"
#include "VzMemory.h"

using namespace VuZor;
using namespace fonttest;

namespace {

constexpr int kW = 96, kH = 48;
constexpr uint32_t kBack = 0x00102030;

// 'A' is a 3 x 4 ring, 'B' a single pixel, both one row below the line top.
const std::vector<Glyph> kMono = {
    {'A', 1, 1, 5, {"###", "#.#", "#.#", "###"}},
    {'B', 0, 1, 2, {"#"}},
};

class Soft : public FontManagerTest {
 protected:
  void SetUp() override {
    FontManagerTest::SetUp();
    Graphics_SetScreenSizeRaw(kW, kH);
    Make32(&Screen, 0);
    Make32(&GraphicsSoftScreens.fontColor, 0);
    Make32(&GraphicsSoftScreens.fontAlpha, 1);
    MemImg_Clear(&Screen, nullptr, kBack);
    DrawState.softTarget = &Screen;
    DrawState.softBlendGraph = nullptr;
    DrawState.brightness = 0xFFFFFF;
    MemImg_SetTintLevels(0xFFFFFF);
    DrawState.blendGraph = -1;
    SetBlend(0, 255);
    SetArea({0, 0, kW, kH});
  }
  void TearDown() override {
    DrawState.softTarget = nullptr;
    for (MEMIMG* m : {&Screen, &GraphicsSoftScreens.fontColor, &GraphicsSoftScreens.fontAlpha}) MemImg_Release(m);
    FontManagerTest::TearDown();
  }
  void Make32(MEMIMG* m, int alpha) {
    *m = MEMIMG{};
    ASSERT_EQ(MemImg_Create(m, kW, kH, -1, 0, MEMIMG_COLOR_32, 0, alpha, 0, nullptr), 0);
  }
  static void SetBlend(int mode, int param) {
    DrawState.blendMode = mode, DrawState.blendParam = param;
    MemImg_SetDrawBlend(mode, param);
  }
  static void SetArea(MEMIMG_RECT r) {
    DrawState.drawArea[0] = r.left, DrawState.drawArea[1] = r.top, DrawState.drawArea[2] = r.right,
    DrawState.drawArea[3] = r.bottom;
    DrawState.drawAreaEmpty = 0;
    MemImg_SetDrawArea(&r);
  }
  static uint32_t Px(const MEMIMG& m, int x, int y) {
    uint32_t v;
    std::memcpy(&v, m.pixels + y * m.store->pitch + x * 4, 4);
    return v;
  }
  int Data(int pixelType, const std::vector<Glyph>& glyphs, int edge = 0) {
    Image = MakeFontData(1, pixelType, glyphs);
    int h = Font_CreateFromFontData(nullptr, Image.data(), int(Image.size()), edge, -1, 0);
    EXPECT_GT(h, 0);
    return h;
  }
  // Ink of a '#' glyph at (x, y) = the glyph's top-left: colour inside, the background elsewhere.
  void ExpectGlyph(const std::vector<std::string>& rows, int x, int y, uint32_t ink) {
    for (int gy = -1; gy <= int(rows.size()); ++gy)
      for (int gx = -1; gx <= int(rows[0].size()); ++gx) {
        const bool on = gy >= 0 && gx >= 0 && gy < int(rows.size()) && gx < int(rows[0].size()) && rows[gy][gx] == '#';
        EXPECT_EQ(Px(Screen, x + gx, y + gy), on ? ink : kBack) << gx << "," << gy;
      }
  }
  MEMIMG Screen{};
  std::vector<uint8_t> Image;
};

TEST_F(Soft, MonochromeTextIsWrittenStraightAndClipped) {
  const int h = Data(0, kMono);
  ASSERT_EQ(Font_DrawStringWide(10, 5, u"AB", -1, 0xFFFF0000, h, 0, 0), 0);
  ExpectGlyph(kMono[0].Rows, 11, 6, 0x00FF0000);  // the alpha byte of a 32-bit screen stays 0
  EXPECT_EQ(Px(Screen, 15, 6), 0x00FF0000u);       // 'B' after the advance of 5
  // Positions and spacing at the ends of the int range draw nothing and measure as far as an int goes.
  MemImg_Clear(&Screen, nullptr, kBack);
  Font_DrawStringWide(INT_MAX - 2, INT_MIN + 1, u"AB\nA", -1, 0xFFFF0000, h, 0, 0);
  Font_DrawStringWide(INT_MIN + 1, INT_MAX, u"AB\nA", -1, 0xFFFF0000, h, 0, 1);
  Font_DrawStringScaledWideF(3e30f, -3e30f, 1e30, 1e30, u"AB", -1, 0xFFFF0000, h, 0, 0);
  Font_SetSpacing(INT_MAX, h);
  EXPECT_EQ(Font_GetStringWidthWide(u"AB", 0, -1, h, 0), INT_MAX);
  Font_DrawStringWide(10, 5, u"AB", -1, 0xFFFF0000, h, 0, 0);
  Font_SetSpacing(0, h);
  ExpectGlyph(kMono[0].Rows, 11, 6, 0x00FF0000);  // only the first character lands on the screen
  EXPECT_EQ(Px(Screen, 15, 6), kBack);
  // A glyph half outside the draw area is drawn only inside it, in both directions.
  MemImg_Clear(&Screen, nullptr, kBack);
  SetArea({0, 0, 12, 8});
  Font_DrawStringWide(10, 5, u"A", -1, 0xFFFF0000, h, 0, 0);
  EXPECT_EQ(Px(Screen, 11, 6), 0x00FF0000u);
  EXPECT_EQ(Px(Screen, 11, 7), 0x00FF0000u);
  EXPECT_EQ(Px(Screen, 12, 6), kBack);
  EXPECT_EQ(Px(Screen, 11, 8), kBack);
  // Edges: body 1 in the text colour, outline 2 in the edge colour.
  MemImg_Clear(&Screen, nullptr, kBack);
  SetArea({0, 0, kW, kH});
  const int e = Data(0, kMono, 1);
  Font_DrawStringWide(20, 5, u"B", -1, 0xFFFF0000, e, 0xFF0000FF, 0);
  EXPECT_EQ(Px(Screen, 21, 7), 0x00FF0000u);  // the body sits one edge in
  for (auto [x, y] : {std::pair{20, 7}, {22, 7}, {21, 6}, {21, 8}}) EXPECT_EQ(Px(Screen, x, y), 0x000000FFu);
  EXPECT_EQ(Px(Screen, 20, 6), kBack);
}

TEST_F(Soft, BlendedTextGoesThroughTheScratchImage) {
  const int h = Data(0, kMono);
  SetBlend(1, 128);
  Font_DrawStringWide(10, 5, u"A", -1, 0xFFFF0000, h, 0, 0);
  // Half of the way from the background to red.
  const uint32_t p = Px(Screen, 11, 6);
  EXPECT_NEAR(int(p >> 16 & 255), 0x10 + (255 - 0x10) * 128 / 255, 1);
  EXPECT_NEAR(int(p >> 8 & 255), 0x20 * 127 / 255, 1);
  EXPECT_EQ(Px(Screen, 12, 7), kBack);  // the ring's hole
  // Black text equals the scratch's colour key 0: the key moves so the text still shows.
  GraphicsSoftScreens.fontColor.store->colorKey = 0;
  MemImg_Clear(&Screen, nullptr, kBack);
  Font_DrawStringWide(10, 5, u"A", -1, 0xFF000000, h, 0xFFFFFFFF, 0);
  EXPECT_NE(GraphicsSoftScreens.fontColor.store->colorKey, 0u);
  EXPECT_LT(Px(Screen, 11, 6) & 255, 0x30u);
  // So does text the brightness turns black.
  GraphicsSoftScreens.fontColor.store->colorKey = 0;
  MemImg_Clear(&Screen, nullptr, kBack);
  DrawState.brightness = 0;
  MemImg_SetTintLevels(0);
  Font_DrawStringWide(10, 5, u"A", -1, 0xFFFF0000, h, 0xFFFFFFFF, 0);
  EXPECT_LT(Px(Screen, 11, 6) & 255, 0x30u);
  EXPECT_EQ(DrawState.brightness, 0);  // put back
  // The brightness is applied once: half-bright red blended at half strength.
  MemImg_Clear(&Screen, nullptr, kBack);
  DrawState.brightness = 0x808080;
  MemImg_SetTintLevels(0x808080);
  Font_DrawStringWide(10, 5, u"A", -1, 0xFFFF0000, h, 0, 0);
  EXPECT_NEAR(int(Px(Screen, 11, 6) >> 16 & 255), 0x10 + (0x80 - 0x10) * 128 / 255, 1);
}

TEST_F(Soft, AntialiasedLevelsAndTheEdgeBlend) {
  // A 4-bit font: full coverage is alpha 240 in the scratch image, a full body of an edge font 255.
  const std::vector<Glyph> levels = {{'A', 0, 0, 4, {"f8", "00"}}};
  const int h = Data(1, levels);
  Font_DrawStringWide(10, 5, u"A", -1, 0xFFFF0000, h, 0, 0);
  EXPECT_EQ(Px(GraphicsSoftScreens.fontAlpha, 0, 0), 0xF0FF0000u);
  EXPECT_EQ(Px(GraphicsSoftScreens.fontAlpha, 1, 0), uint32_t(16 * 8) << 24 | 0xFF0000u);  // nibble 8: level 9, stored 8
  EXPECT_NEAR(int(Px(Screen, 10, 5) >> 16 & 255), 0x10 + (255 - 0x10) * 240 / 255, 2);
  const int e = Data(1, levels, 1);
  Font_DrawStringWide(10, 5, u"A", -1, 0xFFFF0000, e, 0xFF0000FF, 0);
  EXPECT_EQ(Px(GraphicsSoftScreens.fontAlpha, 1, 1), 0xFFFF0000u);  // the full body, one edge in
  // The half-covered body beside it over its outline: alpha 16 B + (15 - B) E, colour between.
  const int b = 8, o = 15, a = 16 * b + (15 - b) * o, f = b * 4096 / a;
  const uint32_t want = uint32_t(a) << 24 | uint32_t(0 + ((255 - 0) * f >> 8)) << 16 | uint32_t(255 + ((0 - 255) * f >> 8));
  EXPECT_EQ(Px(GraphicsSoftScreens.fontAlpha, 2, 1), want);
  EXPECT_EQ(Px(GraphicsSoftScreens.fontAlpha, 1, 0), 0xF00000FFu);  // outline only: the edge colour at 16 E
}

TEST_F(Soft, VerticalTextThroughTheScratchKeepsItsFirstColumnAtX) {
  const std::vector<Glyph> bar = {{'I', 0, 0, 4, {"ff", "ff", "ff"}}};  // 2 wide, 3 tall
  const int h = Data(1, bar);  // anti-aliased: drawn through the scratch
  Font_DrawStringWide(40, 5, u"I\nI", -1, 0xFFFF0000, h, 0, 1);
  // Turned a quarter clockwise: each line is a column 3 wide, 2 tall; the first line stands in the
  // line cell from x to x + height (18), its right edge there; the second a line advance to the left.
  std::vector<int> inkColumns;
  for (int x = 0; x < kW; ++x)
    if (Px(Screen, x, 5) != kBack) inkColumns.push_back(x);
  EXPECT_EQ(inkColumns, (std::vector<int>{37, 38, 39, 55, 56, 57}));
  EXPECT_NE(Px(Screen, 55, 6), kBack);
  EXPECT_EQ(Px(Screen, 55, 7), kBack);
}

TEST_F(Soft, ScaledAndRotatedTextIsStretchedFromTheScratch) {
  const int h = Data(0, kMono);
  Font_DrawStringScaledWide(10, 5, 2.0, 2.0, u"A", -1, 0xFFFF0000, h, 0, 0);
  // The 3 x 4 ring at (1, 1) of the text, doubled: about a 6 x 8 ring from (12, 7) (the whole
  // scratch is stretched three pixels wider than the scale, so a pixel may move by one).
  int left = kW, top = kH, right = -1, bottom = -1, ink = 0;
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x)
      if (Px(Screen, x, y) == 0x00FF0000u) {
        left = std::min(left, x), right = std::max(right, x), top = std::min(top, y), bottom = std::max(bottom, y);
        ++ink;
      }
  EXPECT_NEAR(left, 12, 1);
  EXPECT_NEAR(top, 7, 1);
  EXPECT_EQ(right - left + 1, 6);
  EXPECT_EQ(bottom - top + 1, 8);
  EXPECT_EQ(ink, 48 - 8);  // less the 2 x 4 hole
  // Turned by 0 at scale 1 the centre point lands on the position.
  MemImg_Clear(&Screen, nullptr, kBack);
  Font_DrawStringRotatedWide(30, 20, 1.0, 1.0, 2.0, 3.0, 0.0, 0xFFFF0000, h, 0, 0, u"A", -1);
  ExpectGlyph(kMono[0].Rows, 29, 18, 0x00FF0000);
  // A half turn about the text's centre: the ring lands mirrored in both directions around it.
  MemImg_Clear(&Screen, nullptr, kBack);
  Font_DrawStringRotatedWide(30, 20, 1.0, 1.0, 2.5, 9.0, 3.14159265358979, 0xFFFF0000, h, 0, 0, u"A", -1);
  ink = 0;
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) ink += Px(Screen, x, y) == 0x00FF0000u;
  EXPECT_EQ(ink, 10);
}

// A string drawn through the scratch is kept and blitted when drawn again: after any change that
// shows in the pixels, the draw must equal a fresh one made with nothing kept.
TEST_F(Soft, KeptTextIsReusedOnlyWhileNothingThatShowsChanged) {
  const std::vector<Glyph> glyphs = {{'A', 0, 0, 4, {"f8", "4f"}}, {'B', 0, 1, 3, {"8f", "f0"}}};
  const std::vector<Glyph> other = {{'A', 0, 0, 4, {"0f", "f0"}}, {'B', 0, 1, 3, {"ff", "08"}}};
  const int plain = Data(1, glyphs);
  int edged = Data(1, glyphs, 1);
  struct Draw {
    const char* change;
    int font;
    const char16_t* text;
    uint32_t color, edge, brightness;
    int vertical, spacing;
  };
  auto render = [&](const Draw& d) {
    MemImg_Clear(&Screen, nullptr, kBack);
    DrawState.brightness = d.brightness;
    MemImg_SetTintLevels(d.brightness);
    Font_SetSpacing(d.spacing, d.font);
    Font_DrawStringWide(10, 5, d.text, -1, d.color, d.font, d.edge, d.vertical);
    DrawState.brightness = 0xFFFFFF;
    MemImg_SetTintLevels(0xFFFFFF);
    return std::vector<uint8_t>(Screen.pixels, Screen.pixels + kH * Screen.store->pitch);
  };
  const Draw first = {"none", edged, u"AB", 0xFFFF0000, 0xFF0000FF, 0xFFFFFF, 0, 0};
  const std::vector<uint8_t> firstImage = render(first);
  EXPECT_TRUE(render(first) == firstImage);
  const Draw changes[] = {
      {"text", edged, u"BA", 0xFFFF0000, 0xFF0000FF, 0xFFFFFF, 0, 0},
      {"colour", edged, u"AB", 0xFF00FF00, 0xFF0000FF, 0xFFFFFF, 0, 0},
      {"edge colour", edged, u"AB", 0xFFFF0000, 0xFFFFFF00, 0xFFFFFF, 0, 0},
      {"font", plain, u"AB", 0xFFFF0000, 0xFF0000FF, 0xFFFFFF, 0, 0},
      {"brightness", edged, u"AB", 0xFFFF0000, 0xFF0000FF, 0x806040, 0, 0},
      {"vertical", edged, u"AB", 0xFFFF0000, 0xFF0000FF, 0xFFFFFF, 1, 0},
      {"spacing", edged, u"AB", 0xFFFF0000, 0xFF0000FF, 0xFFFFFF, 0, 3},
  };
  for (const Draw& d : changes) {
    render(first);
    const std::vector<uint8_t> kept = render(d);
    Font_ForgetKeptText();
    const std::vector<uint8_t> fresh = render(d);
    EXPECT_TRUE(fresh != firstImage) << d.change;  // the change shows at all
    EXPECT_TRUE(kept == fresh) << d.change;
  }
  // After a present the strings are tried in the last frame's order first: a changed string in
  // the place of an old one is not taken for it.
  for (const Draw& d : changes) {
    Font_NoteFrameBegun();
    render(first);
    render(first);
    Font_NoteFrameBegun();
    render(first);
    const std::vector<uint8_t> kept = render(d);
    Font_ForgetKeptText();
    EXPECT_TRUE(kept == render(d)) << "in order: " << d.change;
  }
  // A font deleted and another made in its place, with other glyphs.
  render(first);
  Font_DeleteHandle(edged);
  edged = Data(1, other, 1);
  const Draw remade = {"remade font", edged, u"AB", 0xFFFF0000, 0xFF0000FF, 0xFFFFFF, 0, 0};
  const std::vector<uint8_t> kept = render(remade);
  Font_ForgetKeptText();
  EXPECT_TRUE(kept == render(remade));
  EXPECT_TRUE(kept != firstImage);
}

// Widths measured through the char entry are kept too: after a change that shows in the width, a
// measure must equal a fresh one made with nothing kept.
TEST_F(Soft, KeptWidthsFollowTheTextTheFontItsSpacingAndItsCharFormat) {
  const int mono = Data(0, kMono);  // advances: 'A' 5, 'B' 2
  const int wide = Data(0, {{'A', 0, 1, 7, {"#"}}, {'B', 0, 1, 3, {"#"}}});
  struct Measure {
    const char* change;
    int font;
    const char* text;
    int length, spacing, format;
  };
  auto width = [](const Measure& m) {
    Font_SetSpacing(m.spacing, m.font);
    Font_SetHandleCharFormat(m.format, m.font);
    return Font_GetStringWidth(m.text, m.length, m.font, 0);
  };
  const Measure first = {"none", mono, "AB", -1, 0, 65001};
  EXPECT_EQ(width(first), 7);
  EXPECT_EQ(width(first), 7);
  const Measure changes[] = {
      {"text", mono, "AA", -1, 0, 65001},       {"length", mono, "AB", 1, 0, 65001},
      {"font", wide, "AB", -1, 0, 65001},       {"spacing", mono, "AB", -1, 3, 65001},
      {"char format", mono, "AB\0", -1, 0, 1200},  // one UTF-16 unit, not in the font
  };
  for (const Measure& m : changes) {
    width(first);
    const int kept = width(m);
    Font_ForgetKeptText();
    const int fresh = width(m);
    EXPECT_NE(fresh, 7) << m.change;  // the change shows at all
    EXPECT_EQ(kept, fresh) << m.change;
  }
  // After a frame begins the widths are tried in the last frame's order first: a changed text in
  // the place of an old one is not taken for it.
  for (const Measure& m : changes) {
    Font_NoteFrameBegun();
    width(first);
    width(first);
    Font_NoteFrameBegun();
    width(first);
    const int kept = width(m);
    Font_ForgetKeptText();
    EXPECT_EQ(kept, width(m)) << "in order: " << m.change;
  }
}

// A tool or benchmark may end the library from the destructor of a static object made before the
// fonts' stores of kept widths and texts: the end empties them after every static object made later
// is gone, so they must still be there.
TEST(FontStores, OutliveAStaticObjectThatEndsTheLibrary) {
  EXPECT_EXIT(
      {
        std::atexit([] { Font_Terminate(); });
        Log_SetLogDisabled(0);
        Graphics_ResetModuleState();
        GraphicsScreen.colorDepth = 32;
        Base_SetWideCharFormat(1200);
        Base_SetCharFormat(65001);
        MemImg_InitManager();
        if (Font_InitFontManager() != 0) std::exit(2);
        const std::vector<uint8_t> image = MakeFontData(1, 0, kMono);
        const int font = Font_CreateFromFontData(nullptr, image.data(), int(image.size()), 0, -1, 0);
        for (const char* text : {"A", "AB", "BA", "ABA"}) Font_GetStringWidth(text, -1, font, 0);
        std::exit(0);
      },
      testing::ExitedWithCode(0), "");
}

TEST_F(Soft, CharFormatEntryPointsMeasureAndConvert) {
  const int h = Data(0, kMono);
  EXPECT_EQ(Font_GetStringWidth("ABAB", 3, h, 0), 5 + 2 + 5);  // the first three bytes only
  EXPECT_EQ(Font_GetStringWidth("ABAB", -1, h, 0), 14);
  EXPECT_EQ(Font_GetStringWidth("ABAB", 9, h, 0), 14);  // cut where the text ends
  ASSERT_EQ(Font_DrawString(10, 5, "AB", 0xFFFF0000, h, 0, 0), 0);
  ExpectGlyph(kMono[0].Rows, 11, 6, 0x00FF0000);
  EXPECT_EQ(Font_DrawString(10, 5, "AB", 0xFFFF0000, 12345, 0, 0), -1);
  EXPECT_EQ(Font_GetStringWidth("AB", -1, 12345, 0), -1);
  // Texts of a font's own char format: Shift-JIS bytes drawn with a font set to code page 932.
  Font_SetHandleCharFormat(932, h);
  EXPECT_EQ(Font_GetStringWidth("\x82\xA0" "A", -1, h, 0), 5);  // U+3042 has no glyph here
}

TEST_F(Soft, ConversionBuffersMoveToTheHeapAt505Units) {
  // The glyph draws report how many blocks are live while the text is drawn.
  FrontRecorder::Install();
  static int live;
  FontGraphicsFront.DrawGraphPart = [](int, int, int, int, int, int, int, int, int, int) {
    live = Memory_GetAllocCount();
    return 0;
  };
  const int h = Data(0, kMono);
  std::string text(504, 'B');
  text[0] = 'A';
  Font_DrawString(0, 0, text.c_str(), 0xFFFFFF, h, 0, 0);
  const int onStack = live;
  text += 'B';
  Font_DrawString(0, 0, text.c_str(), 0xFFFFFF, h, 0, 0);
  EXPECT_EQ(live, onStack + 1);
}

TEST_F(Soft, PrintfTextIsCutAt2048Bytes) {
  FrontRecorder::Install();
  static int chars;
  chars = 0;
  FontGraphicsFront.DrawGraphPart = [](int, int, int, int, int, int, int, int, int, int) {
    ++chars;
    return 0;
  };
  std::string long_(3000, 'x');
  // A texture-cached default font is needed for the recorder to see each glyph.
  Font_Reinitialize();
  ASSERT_EQ(Font_DrawPrintfText(0, 0, 0xFFFFFF, "%s|%d", long_.c_str(), 5), 0);
  EXPECT_EQ(chars, 2047);
}

TEST_F(Soft, JapaneseAndEnglishInTheInstalledFaces) {
  // The default face (the Windows Gothic name, an installed Japanese face here) at size 24.
  Font_SetDefaultSize(24);
  Font_SetDefaultType(VZ_FONTTYPE_ANTIALIASING_EDGE);
  const int h = Font_GetDefaultFontHandle();
  FONT_RECORD* f = Record(h);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->IsFontFile, 0);
  const char16_t* text = u"日本語 Text";
  const int width = Font_GetStringWidthWide(text, 0, -1, h, 0);
  int sum = 0;
  for (const char16_t* c = text; *c; ++c) sum += Font_FindGlyph(f, *c, 0, 1, 0)->Advance;
  EXPECT_EQ(width, sum);
  EXPECT_GT(width, 3 * 24);
  MEMIMG big{};
  ASSERT_EQ(MemImg_Create(&big, 320, 64, -1, 0, MEMIMG_COLOR_32, 0, 0, 0, nullptr), 0);
  MemImg_Clear(&big, nullptr, 0);
  const MEMIMG_RECT clip = {0, 0, 320, 64};
  Font_RenderString(1, 4, 4, 0, 0, 1, 0, 1, 1, 0, 0, 0, 0, text, 0x00FFFFFF, &big, &clip, f, 0x000000FF, -1, 0,
                    nullptr);
  // Every character shows ink in its own advance; the blank between the words shows none.
  int x = 4;
  for (const char16_t* c = text; *c; ++c) {
    FONT_GLYPH_ENTRY* e = Font_FindGlyph(f, *c, 0, 1, 0);
    int ink = 0;
    for (int y = 0; y < 64; ++y)
      for (int i = x + e->DrawX; i < x + e->DrawX + e->Width; ++i) ink += (Px(big, i, y) >> 24) != 0;
    if (*c == u' ') EXPECT_EQ(ink, 0);
    else EXPECT_GT(ink, 20) << int(*c);
    x += e->Advance;
  }
  MemImg_Release(&big);
}

// The runtime's error band draws its lines in the default font at size 11, antialiased, in the
// Gothic faces (the fixed-pitch one in English, the proportional one in Japanese): every underscore
// of a path shows as ink in its own advance, at the foot of the line.
TEST_F(Soft, TheErrorBandsFontDrawsEveryUnderscoreOfAPath) {
  for (const char* face : {"MS Gothic", "Meiryo"}) {
    SCOPED_TRACE(face);
    Font_SetDefaultFontName(face, -1);
    Font_SetDefaultSize(11);
    Font_SetDefaultType(VZ_FONTTYPE_ANTIALIASING);
    Font_SetDefaultThickness(5);
    FONT_RECORD* f = Record(Font_GetDefaultFontHandle());
    ASSERT_NE(f, nullptr);
    MEMIMG line{};
    ASSERT_EQ(MemImg_Create(&line, 200, 32, -1, 0, MEMIMG_COLOR_32, 0, 0, 0, nullptr), 0);
    MemImg_Clear(&line, nullptr, 0);
    const MEMIMG_RECT clip = {0, 0, 200, 32};
    const char16_t* text = u"dmg_a_b";
    Font_RenderString(1, 4, 4, 0, 0, 1, 0, 1, 1, 0, 0, 0, 0, text, 0x00FFFFFF, &line, &clip, f, 0, -1, 0, nullptr);
    int x = 4;
    const int lowest = 4 + Font_FindGlyph(f, 'b', 0, 1, 0)->DrawY + Font_FindGlyph(f, 'b', 0, 1, 0)->Height;
    for (const char16_t* c = text; *c; ++c) {
      FONT_GLYPH_ENTRY* e = Font_FindGlyph(f, *c, 0, 1, 0);
      if (*c == u'_') {
        int ink = 0, top = 32;
        for (int y = 0; y < 32; ++y)
          for (int i = x; i < x + e->Advance; ++i)
            if ((Px(line, i, y) >> 24) != 0) ++ink, top = std::min(top, y);
        EXPECT_GE(ink, e->Advance / 2) << "at " << x;
        EXPECT_GE(top, lowest - 1) << "at " << x;  // on the baseline of 'b' or below it
      }
      x += e->Advance;
    }
    MemImg_Release(&line);
  }
}

}  // namespace
