// Fonts of the layer against the test face's design numbers (tests/data/fonts/make_test_font.py):
// em 1000, winAscent 900, winDescent 300, line gap 100, boxes of known size, three 'kern' pairs
// and a variation sequence; and the Japanese faces the Windows names map to.
#include "vzplat/Fonts.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

using namespace vzplat;

namespace {

const char16_t kFace[] = u"VzTest Sans";

class FontsTest : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    ASSERT_TRUE(FontAddPrivateFile((VZ_TEST_DATA + "/fonts/VzTestSans.ttf").c_str()));
  }
};

TEST_F(FontsTest, TextMetricsFollowGdiFromTheCellHeight) {
  // cell = height; em = height x 1000 / 1200; ascent = height x 900 / 1200; line gap 0.1 em;
  // widest advance 1 em.
  struct Case { int height, ascent, descent, internal, external, maxWidth; };
  const Case cases[] = {{12, 9, 3, 2, 1, 10}, {24, 18, 6, 4, 2, 20}, {36, 27, 9, 6, 3, 30}, {48, 36, 12, 8, 4, 40}};
  for (const Case& c : cases) {
    PlatFont* font = FontCreate(kFace, c.height, 400, false, DEFAULT_CHARSET);
    ASSERT_NE(font, nullptr);
    FontTextMetrics m{};
    FontGetTextMetrics(font, &m);
    EXPECT_EQ(m.Height, c.height);
    EXPECT_EQ(m.Ascent, c.ascent) << c.height;
    EXPECT_EQ(m.Descent, c.descent) << c.height;
    EXPECT_EQ(m.InternalLeading, c.internal) << c.height;
    EXPECT_EQ(m.ExternalLeading, c.external) << c.height;
    EXPECT_EQ(m.MaxCharWidth, c.maxWidth) << c.height;
    EXPECT_TRUE(FontHasOutlines(font));
    EXPECT_EQ(FontFaceName(font), kFace);
    FontDelete(font);
  }
}

// The test face under another family name (its four-letter second word replaced), with bytes
// changed at the given offsets: 'hhea' starts at 244 (the widest advance at +10), 'hmtx' at 408.
std::string PatchedFace(const char* word, std::vector<std::pair<size_t, uint16_t>> words) {
  std::ifstream in(VZ_TEST_DATA + "/fonts/VzTestSans.ttf", std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const std::string ascii = "Sans", wide = std::string("\0S\0a\0n\0s", 8);
  for (size_t at; (at = bytes.find(ascii)) != std::string::npos;) bytes.replace(at, 4, word);
  std::string wideWord;
  for (int i = 0; i < 4; ++i) wideWord += std::string(1, '\0') + word[i];
  for (size_t at; (at = bytes.find(wide)) != std::string::npos;) bytes.replace(at, 8, wideWord);
  for (auto [offset, value] : words) {
    bytes[offset] = static_cast<char>(value >> 8);
    bytes[offset + 1] = static_cast<char>(value & 0xFF);
  }
  const std::string path = (std::filesystem::temp_directory_path() / ("vz-font-" + std::string(word) + ".ttf")).string();
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
  return path;
}

TEST_F(FontsTest, TheWidestAdvanceComesFromTheGlyphsAndStaysWithinTwoEm) {
  // The header claims 65,535 units while no glyph is wider than 1 em; then 'W' itself claims it.
  struct Case { const char* word; std::vector<std::pair<size_t, uint16_t>> words; const char16_t* face; int maxWidth; };
  const Case cases[] = {{"Wide", {{254, 0xFFFF}}, u"VzTest Wide", 20},
                        {"Huge", {{254, 0xFFFF}, {424, 0xFFFF}}, u"VzTest Huge", 40}};
  for (const Case& c : cases) {
    const std::string path = PatchedFace(c.word, c.words);
    ASSERT_TRUE(FontAddPrivateFile(path.c_str()));
    PlatFont* font = FontCreate(c.face, 24, 400, false, DEFAULT_CHARSET);  // em 20 pixels
    ASSERT_NE(font, nullptr) << c.word;
    EXPECT_EQ(FontFaceName(font), c.face);
    FontTextMetrics m{};
    FontGetTextMetrics(font, &m);
    EXPECT_EQ(m.MaxCharWidth, c.maxWidth) << c.word;
    FontDelete(font);
    std::remove(path.c_str());
  }
}

// Fonts of one file share it: one deleted leaves another drawing; a file replaced at its path is
// read anew (its widest glyph measured anew).
TEST_F(FontsTest, FontsOfOneFileShareItUntilItIsReplaced) {
  PlatFont* a = FontCreate(kFace, 24, 400, false, DEFAULT_CHARSET);
  PlatFont* b = FontCreate(kFace, 30, 400, false, DEFAULT_CHARSET);
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  FontDelete(a);
  FontGlyphMetrics gm{};
  EXPECT_GT(FontGetGlyph(b, 'A', GGO_GRAY8_BITMAP, &gm, 0, nullptr), 0u);
  FontDelete(b);

  const std::string path = PatchedFace("Swap", {{254, 0xFFFF}});
  ASSERT_TRUE(FontAddPrivateFile(path.c_str()));
  auto widest = [] {
    PlatFont* font = FontCreate(u"VzTest Swap", 24, 400, false, DEFAULT_CHARSET);  // em 20 pixels
    FontTextMetrics m{};
    if (font) FontGetTextMetrics(font, &m);
    FontDelete(font);
    return m.MaxCharWidth;
  };
  EXPECT_EQ(widest(), 20);
  EXPECT_EQ(widest(), 20);
  const std::string wider = PatchedFace("Swa2", {{254, 0xFFFF}, {424, 0xFFFF}});  // 'W' claims it
  ASSERT_EQ(std::rename(wider.c_str(), path.c_str()), 0);
  EXPECT_EQ(widest(), 40);
  std::remove(path.c_str());
}

TEST_F(FontsTest, GlyphBitmapsInTheThreeFormats) {
  PlatFont* font = FontCreate(kFace, 24, 400, false, DEFAULT_CHARSET);  // em 20 pixels
  ASSERT_NE(font, nullptr);
  // 'A' is 10 x 14 pixels standing on the baseline, advancing 12.
  struct Case { unsigned format; uint32_t pitch; int full; };
  const Case cases[] = {{GGO_BITMAP, 4, -1}, {GGO_GRAY4_BITMAP, 12, 16}, {GGO_GRAY8_BITMAP, 12, 64}};
  for (const Case& c : cases) {
    FontGlyphMetrics gm{};
    uint32_t size = FontGetGlyph(font, 'A', c.format, &gm, 0, nullptr);
    ASSERT_EQ(size, c.pitch * 14) << c.format;
    EXPECT_EQ(gm.BlackBoxX, 10u);
    EXPECT_EQ(gm.BlackBoxY, 14u);
    EXPECT_EQ(gm.OriginX, 0);
    EXPECT_EQ(gm.OriginY, 14);
    EXPECT_EQ(gm.CellIncX, 12);
    std::vector<uint8_t> bits(size, 0xCC);
    ASSERT_EQ(FontGetGlyph(font, 'A', c.format, &gm, size, bits.data()), size);
    for (uint32_t y = 0; y < 14; ++y) {
      const uint8_t* row = bits.data() + y * c.pitch;
      if (c.full < 0) {
        EXPECT_EQ(row[0], 0xFF);
        EXPECT_EQ(row[1], 0xC0);  // ten set bits, then zero padding
        EXPECT_EQ(row[2] | row[3], 0);
      } else {
        for (uint32_t x = 0; x < c.pitch; ++x) EXPECT_EQ(row[x], x < 10 ? c.full : 0) << x;
      }
    }
    EXPECT_EQ(FontGetGlyph(font, 'A', c.format, &gm, size - 1, bits.data()), GDI_ERROR);
  }
  // Blanks have no bitmap but their advance: space 0.25 em, U+3000 a full em.
  FontGlyphMetrics gm{};
  EXPECT_EQ(FontGetGlyph(font, ' ', GGO_GRAY8_BITMAP, &gm, 0, nullptr), 0u);
  EXPECT_EQ(gm.CellIncX, 5);
  EXPECT_EQ(FontGetGlyph(font, 0x3000, GGO_BITMAP, &gm, 0, nullptr), 0u);
  EXPECT_EQ(gm.CellIncX, 20);
  EXPECT_EQ(FontGetGlyph(font, 'A', 2, &gm, 0, nullptr), GDI_ERROR);  // not a bitmap format
  FontDelete(font);
}

TEST_F(FontsTest, GreyLevelsAreQuantisedTo17And65) {
  // U+4E00 is a bar from 0.3 to 0.4 em: at em 25 (height 30) its edges cover half pixels.
  PlatFont* font = FontCreate(kFace, 30, 400, false, DEFAULT_CHARSET);
  ASSERT_NE(font, nullptr);
  for (unsigned format : {GGO_GRAY4_BITMAP, GGO_GRAY8_BITMAP}) {
    unsigned top = format == GGO_GRAY4_BITMAP ? 16 : 64;
    FontGlyphMetrics gm{};
    uint32_t size = FontGetGlyph(font, 0x4E00, format, &gm, 0, nullptr);
    ASSERT_GT(size, 0u);
    std::vector<uint8_t> bits(size);
    FontGetGlyph(font, 0x4E00, format, &gm, size, bits.data());
    bool partial = false;
    for (uint8_t v : bits) {
      EXPECT_LE(v, top);
      partial |= v > 0 && v < top;
    }
    EXPECT_TRUE(partial) << format;
  }
  FontDelete(font);
}

TEST_F(FontsTest, KerningPairsInPixels) {
  PlatFont* font = FontCreate(kFace, 24, 400, false, DEFAULT_CHARSET);  // em 20
  ASSERT_NE(font, nullptr);
  std::vector<FontKerningPair> pairs = FontGetKerningPairs(font);
  ASSERT_EQ(pairs.size(), 3u);
  auto amount = [&](uint32_t a, uint32_t b) {
    for (const FontKerningPair& p : pairs)
      if (p.First == a && p.Second == b) return p.Amount;
    return 999;
  };
  EXPECT_EQ(amount('A', 'B'), -2);
  EXPECT_EQ(amount('B', 'A'), -1);
  EXPECT_EQ(amount('A', 'A'), 1);
  FontDelete(font);
}

TEST_F(FontsTest, VariationSelectorsPickTheirGlyph) {
  PlatFont* font = FontCreate(kFace, 24, 400, false, DEFAULT_CHARSET);
  ASSERT_NE(font, nullptr);
  uint32_t plain = FontGlyphIndex(font, 0x845B, 0);
  uint32_t variant = FontGlyphIndex(font, 0x845B, 0xE0100);
  EXPECT_NE(plain, 0u);
  EXPECT_NE(variant, 0u);
  EXPECT_NE(plain, variant);
  EXPECT_EQ(FontGlyphIndex(font, 0x845B, 0xE0101), 0u);
  // Drawn by index, the variant is the low bar: 0.8 x 0.1 em.
  FontGlyphMetrics gm{};
  ASSERT_GT(FontGetGlyph(font, variant, GGO_GRAY8_BITMAP | GGO_GLYPH_INDEX, &gm, 0, nullptr), 0u);
  EXPECT_EQ(gm.BlackBoxX, 16u);
  EXPECT_EQ(gm.BlackBoxY, 2u);
  FontDelete(font);
}

// Every printable ASCII character of the Japanese Gothic faces (the error band, the status line and
// the debug screens draw with them) has ink at every small size in grey: a stroke thinner than a
// pixel, as the underscore's, is never hinted away. The underscore keeps its place at the baseline
// and, in the fixed-pitch face, the advance every other character has.
TEST_F(FontsTest, NoCharacterOfTheGothicFacesLosesItsInkAtSmallSizes) {
  for (const char16_t* face : {u"MS Gothic", u"Meiryo"}) {
    for (int height = 8; height <= 24; ++height) {
      PlatFont* font = FontCreate(face, height, 400, false, DEFAULT_CHARSET);
      ASSERT_NE(font, nullptr);
      for (char16_t c = 0x21; c < 0x7F; ++c) {
        FontGlyphMetrics gm{};
        const uint32_t size = FontGetGlyph(font, c, GGO_GRAY8_BITMAP, &gm, 0, nullptr);
        ASSERT_NE(size, GDI_ERROR);
        std::vector<uint8_t> bits(size);
        if (size > 0) FontGetGlyph(font, c, GGO_GRAY8_BITMAP, &gm, size, bits.data());
        uint8_t ink = 0;
        for (uint8_t v : bits) ink = std::max(ink, v);
        EXPECT_GT(ink, 0) << "'" << static_cast<char>(c) << "' at " << height << " pixels in "
                          << (face[1] == u'S' ? "MS Gothic" : "Meiryo");
        if (c != '_') continue;
        EXPECT_LE(gm.OriginY, 1) << height;
        FontGlyphMetrics a{};
        FontGetGlyph(font, 'a', GGO_GRAY8_BITMAP, &a, 0, nullptr);
        if (face[1] == u'S') {
          EXPECT_EQ(gm.CellIncX, a.CellIncX) << height;
        }
      }
      FontDelete(font);
    }
  }
}

TEST_F(FontsTest, WindowsFaceNamesMapToInstalledJapaneseFaces) {
  struct Case { const char16_t* face; int charSet; bool installed; };
  const Case cases[] = {
      {u"ＭＳ ゴシック", SHIFTJIS_CHARSET, true}, {u"ＭＳ 明朝", SHIFTJIS_CHARSET, true},
      {u"MS UI Gothic", DEFAULT_CHARSET, true},   {u"ＭＳ Ｐゴシック", DEFAULT_CHARSET, true},
      {u"Meiryo", SHIFTJIS_CHARSET, true},        {u"VzTest Sans", DEFAULT_CHARSET, true},
      {u"vztest  SANS", DEFAULT_CHARSET, true},    // case and blanks ignored
      {u"VzTest Sans", SHIFTJIS_CHARSET, false},  // covers no Japanese
      {u"@ＭＳ ゴシック", SHIFTJIS_CHARSET, false}, {u"No Such Face", DEFAULT_CHARSET, false},
      {u"", DEFAULT_CHARSET, false},
  };
  for (size_t i = 0; i < std::size(cases); ++i)
    EXPECT_EQ(FontIsFaceInstalled(cases[i].face, cases[i].charSet), cases[i].installed) << "case " << i;
  EXPECT_EQ(FontCreate(u"No Such Face", 16, 400, false, DEFAULT_CHARSET), nullptr);

  // The default face is the Japanese Gothic and draws kana.
  PlatFont* font = FontCreate(nullptr, 16, 600, false, SHIFTJIS_CHARSET);
  ASSERT_NE(font, nullptr);
  EXPECT_EQ(FontFaceName(font), u"");
  FontGlyphMetrics gm{};
  EXPECT_GT(FontGetGlyph(font, 0x3042, GGO_GRAY8_BITMAP, &gm, 0, nullptr), 0u);  // あ
  EXPECT_GT(gm.CellIncX, 10);
  FontDelete(font);

  std::vector<std::u16string> japanese = FontListFaces(true, DEFAULT_CHARSET, nullptr);
  EXPECT_FALSE(japanese.empty());
  for (const std::u16string& name : japanese) EXPECT_NE(name, u"VzTest Sans");
  EXPECT_EQ(FontListFaces(false, DEFAULT_CHARSET, u"VzTest Sans").size(), 1u);
}

}  // namespace
