// Font handles and the manager: creation settings, the default font and its replacement, image
// glyphs, re-creation under the same handle values, font data images (both versions, and damaged
// ones), the built-in font and the installed-face lists.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "FontTestUtil.h"
#include "VzChar.h"

using namespace VuZor;
using namespace fonttest;

namespace {

class Fonts : public FontManagerTest {};

// Out-of-range settings are corrected, not refused: every case must still give a valid handle, and
// the expected values are read back from the record. Negative sizes, thicknesses and types fall to
// 16, 6 and 0, while a size of 5000 is cut to 1024.
TEST_F(Fonts, NegativeSettingsTakeTheirDefaultsAndEdgesFollowTheType) {
  struct Case { int size, thickness, type, edge, wantSize, wantThickness, wantType, wantEdge, edgeImageSide; };
  // Last column: the edge image is 2 * edge + 1 pixels wide, so edge 5 gives 11 and the capped
  // edge 64 gives 129. It is 0 where no image is built, for edges up to 4.
  const Case cases[] = {
      {-1, -1, -1, -1, 16, 6, 0, 0, 0},    {-7, -3, -2, 5, 16, 6, 0, 0, 0},  // type 0 has no edge
      {20, 3, 1, -1, 20, 3, 1, 1, 0},      {20, 3, 1, 4, 20, 3, 1, 4, 0},    // stamps up to 4 are tables
      {20, 3, 1, 5, 20, 3, 1, 5, 11},      {20, 3, 3, 200, 20, 3, 3, 64, 129},  // capped at 64
      {5000, 3, 0, 0, 1024, 3, 0, 0, 0},
  };
  for (const Case& c : cases) {
    int h = Font_Create(nullptr, u"VzTest Sans", c.size, c.thickness, c.type, 0, c.edge, 0, -1, 0);
    ASSERT_GT(h, 0) << c.size;
    FONT_RECORD* f = Record(h);
    EXPECT_EQ(f->Size, c.wantSize);
    EXPECT_EQ(f->Thickness, c.wantThickness);
    EXPECT_EQ(f->FontType, c.wantType);
    EXPECT_EQ(f->EdgeSize, c.wantEdge);
    EXPECT_EQ(f->EdgeImage.Width, c.edgeImageSide);
    EXPECT_EQ(f->TextureCache, 0);  // the software renderer draws
    EXPECT_EQ(Font_DeleteHandle(h), 0);
  }
}

// -2 stands for whatever the default font is at the moment of the call, so it stays usable while
// the real handle behind it changes.
TEST_F(Fonts, HandleMinusTwoIsTheDefaultFontAndFollowsItsSettings) {
  EXPECT_EQ(Font_IsValidHandle(-2), 1);
  const int first = Font_GetDefaultFontHandle();
  ASSERT_GT(first, 0);
  EXPECT_EQ(Font_GetSize(-2), 16);
  EXPECT_EQ(Font_SetDefaultSize(24), 0);
  // A changed default setting makes a new font with a new handle value and the old value goes
  // invalid, so a handle from Font_GetDefaultFontHandle must not be held across a settings change.
  const int second = Font_GetDefaultFontHandle();
  EXPECT_NE(second, first);
  EXPECT_EQ(Font_IsValidHandle(first), 0);
  EXPECT_EQ(Font_GetSize(-2), 24);
  // Unchanged settings keep the font.
  Font_SetDefaultSize(24);
  EXPECT_EQ(Font_GetDefaultFontHandle(), second);
  // A face of the settings that cannot be made falls back to the built-in font.
  Font_SetDefaultFontNameWide(u"No Such Face", 0);
  // The fallback has its own fixed metrics: its size is 16 although the default size was set to 24
  // above, and its name is not the one asked for.
  FONT_RECORD* builtin = Record(Font_GetDefaultFontHandle());
  ASSERT_NE(builtin, nullptr);
  EXPECT_EQ(builtin->IsFontFile, 1);
  EXPECT_EQ(builtin->ImageGlyphCount, 128);
  EXPECT_EQ(std::u16string(builtin->FontName), u"ＭＳ ゴシック");
  EXPECT_EQ(builtin->Size, 16);
  EXPECT_EQ(builtin->Height, 18);
  EXPECT_EQ(builtin->CellSize, 40);
  EXPECT_EQ(builtin->BaseLine, 15);
}

TEST_F(Fonts, BuiltInFontIsCutAgainAfterItsGraphsWereDeleted) {
  static int cuts;
  // The callbacks are plain function pointers, so their lambdas cannot capture and the counter has
  // to be static. It is cleared here because a static keeps its value when the test is run again
  // in the same process.
  cuts = 0;
  FontGraphicsFront.CreateTiledGraphsFromFileImage = [](const void* image, int size, int count, int across, int down,
                                                         int w, int h, int* handles, int, int, const void*, int) {
    // The picture: a 1-bit Windows bitmap of 128 x 256, cut into 8 x 16 cells, 16 across.
    EXPECT_EQ(std::memcmp(image, "BM", 2), 0);
    // One bit per pixel makes 128 * 256 / 8 = 4096 bytes of pixels; the file image must be larger
    // than that because the bitmap headers come on top.
    EXPECT_GT(size, 128 * 256 / 8);
    EXPECT_EQ(count, 128);
    EXPECT_EQ(across * 8, 128);
    EXPECT_EQ(down, 8);
    // Checks both cell sides in one number: 8 * 10 + 16 = 96.
    EXPECT_EQ(w * 10 + h, 96);
    // Handles that run on from 1000 let the glyph checks below tell which cell a character was
    // given.
    for (int i = 0; i < count; ++i) handles[i] = 1000 + i;
    ++cuts;
    return 0;
  };
  FontGraphicsFront.QueryGraphSize = [](int, int* w, int* h) {
    *w = 8, *h = 16;
    return 0;
  };
  Font_SetDefaultFontNameWide(u"No Such Face", 0);
  FONT_RECORD* font = Record(Font_GetDefaultFontHandle());
  ASSERT_NE(font, nullptr);
  EXPECT_EQ(cuts, 1);
  // Both ends of the 128 codes and two between them. 'A' + 0u is there for its type: a braced list
  // in a range-for needs all its elements to be of one type.
  for (uint32_t code : {0u, 0x20u, 'A' + 0u, 0x7Fu}) {
    FONT_GLYPH_ENTRY* e = Font_FindGlyph(font, code, 0, 1, 0);
    ASSERT_NE(e, nullptr) << code;
    EXPECT_EQ(e->IsImage, 1);
    // An image glyph keeps its graph handle in SlotIndex, not a cache slot: 'A' is 0x41, so it
    // holds 1065.
    EXPECT_EQ(e->SlotIndex, int(1000 + code));
    EXPECT_EQ(e->Advance, 8);
    EXPECT_EQ(e->Width * 100 + e->Height, 816);
  }
  EXPECT_EQ(Font_FindGlyph(font, 0x80, 0, 1, 0), nullptr);  // the font data has no glyphs
  // Kept while the graphs exist; made again once the first one was deleted.
  const int handle = Font_GetDefaultFontHandle();
  Font_EnsureDefaultFont();
  EXPECT_EQ(Font_GetDefaultFontHandle(), handle);
  // Marks the first graph as gone without deleting it; that one entry is enough to make
  // Font_EnsureDefaultFont cut the whole picture again.
  Font_Manager().BuiltinGraphs[0] = -1;
  Font_EnsureDefaultFont();
  EXPECT_EQ(cuts, 2);
}

TEST_F(Fonts, ImageGlyphsAreOverwrittenAndAtMost256) {
  // The size reported depends on the graph handle, so a glyph's width and height show which graph
  // it was measured from: graph 6 gives 6 x 12.
  FontGraphicsFront.QueryGraphSize = [](int graph, int* w, int* h) {
    *w = graph, *h = 2 * graph;
    return 0;
  };
  int h = Font_Create(nullptr, u"VzTest Sans", 16, 4, 0, 0, 0, 0, -1, 0);
  ASSERT_GT(h, 0);
  EXPECT_EQ(Font_AddImageGlyphWide(h, u"A", 5, 1, 2, 9), 0);
  EXPECT_EQ(Font_AddImageGlyphWide(h, u"AB", 6, 3, 4, 10), 0);  // only the first character counts
  FONT_RECORD* f = Record(h);
  ASSERT_EQ(f->ImageGlyphCount, 1);
  EXPECT_EQ(f->ImageGlyphs[0].SlotIndex, 6);
  EXPECT_EQ(f->ImageGlyphs[0].Width, 6);
  EXPECT_EQ(f->ImageGlyphs[0].Height, 12);
  EXPECT_EQ(f->ImageGlyphs[0].Advance, 10);
  // A character in the library's char format: the surrogate pair is one character.
  EXPECT_EQ(Font_AddImageGlyph(h, "\xF0\x9F\x98\x80", 7, 0, 0, 8), 0);
  EXPECT_EQ(f->ImageGlyphs[1].Code, 0x1F600u);
  // Starts at 2 because 'A' and U+1F600 already hold two entries; the 254 added here bring the
  // table to exactly 256, so the next new character is refused while a known one can still be
  // replaced.
  for (int i = 2; i < 256; ++i) {
    const char16_t text[2] = {char16_t(0x4E00 + i), 0};
    ASSERT_EQ(Font_AddImageGlyphWide(h, text, 1, 0, 0, 8), 0) << i;
  }
  EXPECT_EQ(Font_AddImageGlyphWide(h, u"Z", 1, 0, 0, 8), -1);
  EXPECT_EQ(Font_AddImageGlyphWide(h, u"A", 1, 0, 0, 8), 0);  // overwriting still works
}

TEST_F(Fonts, ReloadKeepsHandleValuesAndSettings) {
  // Starts at a value the library is not expected to write, so that the 0 set on registration and
  // the 1 set on deletion are both seen to be writes.
  int notify = -5;
  int gdi = Font_Create(nullptr, u"VzTest Sans", 20, 4, 1, 0, 2, 0, -1, 0);
  std::vector<uint8_t> data = MakeFontData(1, 0, {{'A', 0, 0, 5, {"#.", ".#"}}});
  int file = Font_CreateFromFontData(nullptr, data.data(), int(data.size()), 0, -1, 0);
  ASSERT_GT(gdi, 0);
  ASSERT_GT(file, 0);
  Font_SetSpacing(3, gdi);
  Font_SetLineSpacing(30, gdi);
  Font_SetHandleCharFormat(932, file);
  EXPECT_EQ(Font_SetDeleteNotify(gdi, &notify), 0);
  EXPECT_EQ(notify, 0);
  data.assign(data.size(), 0);  // the font keeps its own copy
  // Fonts are deleted and made again under the same handle values. The records are therefore
  // looked up after this call, and a set notify flag does not mean that the handle value has
  // stopped working.
  ASSERT_EQ(Font_ReloadAll(), 0);
  EXPECT_EQ(notify, 1);  // the old handle was deleted
  FONT_RECORD* g = Record(gdi);
  FONT_RECORD* f = Record(file);
  ASSERT_NE(g, nullptr);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(g->Size, 20);
  EXPECT_EQ(g->EdgeSize, 2);
  EXPECT_EQ(g->Spacing, 3);
  EXPECT_EQ(g->LineSpacingValid, 1);
  EXPECT_EQ(g->LineSpacing, 30);
  EXPECT_EQ(f->IsFontFile, 1);
  EXPECT_EQ(Font_GetHandleCharFormat(file), 932);
  EXPECT_NE(Font_FindGlyph(f, 'A', 0, 1, 0), nullptr);
  // Re-initialising drops every font and makes the default one again.
  Font_Reinitialize();
  // Unlike a reload, this does not bring the fonts back: the old handle values are dead and only
  // the default font exists.
  EXPECT_EQ(Font_IsValidHandle(gdi), 0);
  EXPECT_EQ(Font_IsValidHandle(file), 0);
  EXPECT_EQ(Font_IsValidHandle(-2), 1);
}

TEST_F(Fonts, DataImagesOfBothVersionsGiveTheSameFont) {
  const std::vector<Glyph> glyphs = {
      {'A', 1, 2, 7, {"##..", "#..#", "####"}},
      {'B', 0, 1, 6, {"#", "#"}, true},
      {0x1F600, 0, 0, 9, {"##", "##"}},
      {'A', 0, 0, 3, {"#"}},  // a later record of the same code wins
  };
  // Only the version 1 image is given these pairs, so the version 0 font must report none.
  const std::vector<FONT_KERNING_PAIR> kerning = {{'A', 'B', -2, 0}, {'B', 'A', 1, 0}};
  std::vector<uint8_t> v0 = MakeFontData(0, 0, glyphs);
  std::vector<uint8_t> v1 = MakeFontData(1, 0, glyphs, kerning);
  int h0 = Font_CreateFromFontData(nullptr, v0.data(), int(v0.size()), 0, -1, 0);
  int h1 = Font_CreateFromFontData(nullptr, v1.data(), int(v1.size()), 2, -1, 0);
  ASSERT_GT(h0, 0);
  ASSERT_GT(h1, 0);
  FONT_RECORD* f0 = Record(h0);
  FONT_RECORD* f1 = Record(h1);
  EXPECT_EQ(f0->KerningPairCount, 0u);
  ASSERT_EQ(f1->KerningPairCount, 2u);
  EXPECT_EQ(f1->KerningPairs[0].Amount, -2);
  EXPECT_EQ(f0->FontType, VZ_FONTTYPE_NORMAL);
  EXPECT_EQ(f1->FontType, VZ_FONTTYPE_EDGE);
  for (FONT_RECORD* f : {f0, f1}) {
    EXPECT_EQ(std::u16string(f->FontName), u"Test Data");
    EXPECT_EQ(f->Size, 16);
    EXPECT_EQ(f->BaseLine, 14);
    EXPECT_EQ(f->Thickness, 4);
  }
  // An edge adds its size on both sides, to the advance as well as the width, and leaves DrawX
  // alone. With an edge of 2 the winning 'A' record goes from advance 3 and width 1 to 7 and 5.
  const int edge = f1->EdgeSize;
  for (uint32_t code : {uint32_t('A'), uint32_t('B'), 0x1F600u}) {
    FONT_GLYPH_ENTRY* a = Font_FindGlyph(f0, code, 0, 1, 0);
    FONT_GLYPH_ENTRY* b = Font_FindGlyph(f1, code, 0, 1, 0);
    ASSERT_NE(a, nullptr) << code;
    ASSERT_NE(b, nullptr) << code;
    EXPECT_EQ(a->Advance + 2 * edge, b->Advance) << code;
    EXPECT_EQ(a->Width + 2 * edge, b->Width) << code;
    EXPECT_EQ(a->DrawX, b->DrawX) << code;
  }
  EXPECT_EQ(Font_FindGlyph(f0, 'A', 0, 1, 0)->Advance, 3);
  EXPECT_EQ(Font_FindGlyph(f0, 'C', 0, 1, 0), nullptr);
  EXPECT_EQ(Font_FindGlyph(f0, 'A', 0xE0100, 1, 0), nullptr);  // font data has no variants
  // The same pixels in both: 'B' unpacked from its LZ block, one column of two rows.
  FONT_GLYPH_ENTRY* b0 = Font_FindGlyph(f0, 'B', 0, 1, 0);
  // A slot is CellSize rows of MemCachePitch bytes. This font stores one bit per pixel with the
  // leftmost in the top bit, so a single column reads 0x80 in each of its two rows and 0 in the
  // row after them.
  const uint8_t* cell = f0->MemCacheImage + size_t(b0->SlotIndex) * f0->CellSize * f0->MemCachePitch;
  EXPECT_EQ(cell[0], 0x80);
  EXPECT_EQ(cell[f0->MemCachePitch], 0x80);
  EXPECT_EQ(cell[2 * f0->MemCachePitch], 0);
}

TEST_F(Fonts, DamagedDataImagesAreRefused) {
  const std::vector<uint8_t> good =
      MakeFontData(1, 0, {{'A', 0, 0, 5, {"##", "##"}}, {'B', 0, 0, 5, {"#"}, true}, {0x20000, 0, 0, 5, {"#"}}});
  // The undamaged image has to load first; otherwise the refusals below could come from something
  // other than the damage.
  ASSERT_GT(Font_CreateFromFontData(nullptr, good.data(), int(good.size()), 0, -1, 0), 0);
  // Reads only the low two bytes of the four-byte offset, which is enough while the packed header
  // stays under 64 KB.
  const uint32_t dataOffset = good[8] | good[9] << 8;
  struct Damage {
    const char* what;
    std::vector<uint8_t> image;
  };
  std::vector<Damage> cases;
  // Copies the good image and overwrites the given number of bytes at one place, lowest byte
  // first, so that each case carries a single fault.
  auto with = [&](const char* what, size_t at, uint32_t value, int bytes) {
    std::vector<uint8_t> v = good;
    for (int i = 0; i < bytes; ++i) v[at + i] = uint8_t(value >> (8 * i));
    cases.push_back({what, v});
  };
  with("magic", 0, 'X', 1);
  with("version 2", 4, 2, 4);
  with("data offset past the end", 8, uint32_t(good.size() + 1), 4);
  with("glyph count beyond the header", 16, 1000, 4);
  with("glyph count huge", 16, 0x7FFFFFFF, 4);
  with("more wide glyphs than stored", 20, 0, 4);  // the one wide glyph has no room
  with("unpack buffer huge", 12, 0xFFFFFFF0u, 4);
  with("unpack buffer too small for the packed glyph", 12, 0, 4);
  with("header block size beyond the image", 28, 0x100000, 4);
  // The packed header starts at byte 24, so 30 bytes leave only its first six.
  cases.push_back({"cut short", std::vector<uint8_t>(good.begin(), good.begin() + 30)});
  cases.push_back({"cut inside the glyph data", std::vector<uint8_t>(good.begin(), good.begin() + dataOffset + 1)});
  // Glyph records whose pixels lie outside the image.
  auto glyphDamage = [&](const char* what, size_t field, uint32_t value) {
    std::vector<Glyph> gs = {{'A', 0, 0, 5, {"##", "##"}}};
    std::vector<uint8_t> v = MakeFontData(1, 0, gs);
    // Rebuild with the field changed: unpack, patch, pack.
    std::vector<uint8_t> header(388 + 32, 0);
    // The unpacked header is 388 bytes followed by a 32-byte record for each glyph, here just one.
    // A failed assertion leaves only this lambda, so that case would not be added and the test
    // would go on.
    ASSERT_EQ(Archive_DecodeLz(v.data() + 24, header.data()), int64_t(header.size()));
    for (int i = 0; i < 4; ++i) header[388 + field + i] = uint8_t(value >> (8 * i));
    std::vector<uint8_t> lz = tavo::EncodeLz(header.data(), header.size());
    std::vector<uint8_t> out(v.begin(), v.begin() + 24);
    // The packed size may differ after the change, so the data offset is set to where the pixel
    // data now begins.
    Put32(out, 8, uint32_t(24 + lz.size()));
    out.insert(out.end(), lz.begin(), lz.end());
    out.insert(out.end(), v.begin() + (v[8] | v[9] << 8), v.end());
    cases.push_back({what, out});
  };
  glyphDamage("pixel offset past the data", 16, 100);
  glyphDamage("pitch narrower than the width", 20, 0);
  // Width and height share this field, width in the low 16 bits: 0x0064 is 100 rows, 0x0002 is 2
  // columns.
  glyphDamage("height beyond the data", 12, 0x00640002);  // width 2, height 100
  for (const Damage& d : cases)
    EXPECT_EQ(Font_CreateFromFontData(nullptr, d.image.data(), int(d.image.size()), 0, -1, 0), -1) << d.what;
  EXPECT_EQ(Font_CreateFromFontData(nullptr, nullptr, 0, 0, -1, 0), -1);
}

TEST_F(Fonts, InstalledFacesAndTheirLists) {
  struct Case { const char* face; int charSet, installed; };
  // Names match without regard to case. A character set of -1 accepts the face whatever it covers,
  // while 1 asks for Japanese, which the test face lacks.
  const Case cases[] = {
      {"VzTest Sans", -1, 1},  {"vztest sans", 0, 1},   {"VzTest Sans", 1, 0},  // no Japanese in it
      {"@VzTest Sans", -1, 0}, {"No Such Face", -1, 0}, {"ＭＳ ゴシック", 1, 1},
      {"ＭＳ 明朝", -1, 1},    {"MS UI Gothic", 1, 1},
  };
  for (const Case& c : cases) EXPECT_EQ(Font_IsFaceNameInstalled(c.face, c.charSet), c.installed) << c.face;
  char16_t names[256][64];
  const int all = Font_EnumFontNamesWide(names, 256, 0, 0, 0, nullptr, 0);
  // With no buffer the maximum of 0 is not a limit. The two counts agree as long as no more than
  // 256 faces are listed, since the filling call stops at its maximum.
  EXPECT_EQ(Font_EnumFontNamesWide(nullptr, 0, 0, 0, 0, nullptr, 0), all);  // counting only
  bool test = false, windows = false;
  for (int i = 0; i < all; ++i) {
    test |= std::u16string(names[i]) == u"VzTest Sans";
    windows |= std::u16string(names[i]) == u"ＭＳ ゴシック";
    // Names that start with '@' are the Windows variants for vertical writing, which this list
    // leaves out.
    EXPECT_NE(names[i][0], u'@');
  }
  EXPECT_TRUE(test);
  EXPECT_TRUE(windows);
  const int japanese = Font_EnumFontNamesWide(names, 256, 1, 0, 0, nullptr, 0);
  EXPECT_GT(japanese, 0);
  for (int i = 0; i < japanese; ++i) EXPECT_NE(std::u16string(names[i]), u"VzTest Sans");
  EXPECT_EQ(Font_EnumFontNamesWide(names, 2, 0, 0, 0, nullptr, 0), 2);  // stops at the maximum
  char narrow[4][64];
  ASSERT_EQ(Font_EnumFontNames(narrow, 4, 0, 1, 0, "VzTest Sans", 0), 1);
  EXPECT_STREQ(narrow[0], "VzTest Sans");
}

}  // namespace
