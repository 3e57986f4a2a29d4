// The glyph rasteriser's numbers: level conversions into memory and texture caches, the outline
// stamps, oversampled blocks, blanks, the ring of slots and the wide list, and glyphs larger than
// their cell.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "FontTestUtil.h"
#include "Windows/VzGraphicsHw.h"

using namespace VuZor;
using namespace fonttest;

namespace {

class Raster : public FontManagerTest {
 protected:
  // A font of the test face; texture: with a texture cache behind the recording graphics front.
  FONT_RECORD* Make(int type, int edge, bool texture, int size = 16) {
    if (texture) FrontRecorder::Install();
    else FontGraphicsFront = Font_DefaultGraphicsFront();
    int h = Font_Create(nullptr, u"VzTest Sans", size, 4, type, 0, edge, 0, -1, 0);
    EXPECT_GT(h, 0);
    FONT_RECORD* f = Record(h);
    EXPECT_EQ(f->TextureCache, texture ? 1 : 0);
    return f;
  }
  static uint32_t TexturePixel(const FONT_RECORD* f, int x, int y) {
    const uint8_t* p = static_cast<const uint8_t*>(f->CacheImage.Pixels) + y * f->CacheImage.Pitch +
                       x * f->CacheImage.Format.BytesPerPixel;
    return f->CacheImage.Format.BytesPerPixel == 2 ? uint32_t(p[0] | p[1] << 8)
                                                   : uint32_t(p[0] | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24);
  }
  static const uint8_t* MemCell(const FONT_RECORD* f, const FONT_GLYPH_ENTRY* e) {
    return f->MemCacheImage + size_t(e->SlotIndex) * f->CellSize * f->MemCachePitch;
  }
};

TEST_F(Raster, LevelsInMemoryAndTextureCaches) {
  // One row of levels: 65-level source into a texture (alpha 4v - 1), 17-level into memory (v - 1).
  FONT_RECORD* tex = Make(VZ_FONTTYPE_ANTIALIASING, 0, true);
  ASSERT_EQ(tex->TextureBitDepth, 32);
  const uint8_t row65[4] = {64, 1, 0, 32};
  FONT_GLYPH_ENTRY* e = &tex->GlyphEntries[0];
  ASSERT_EQ(Font_RasterizeGlyph(tex, e, 'x', 0, 0, 7, row65, 4, 1, 4, 0, 0, 5, 1), 0);
  const uint32_t alphas[4] = {255, 3, 0, 127};
  for (int x = 0; x < 4; ++x) EXPECT_EQ(TexturePixel(tex, 1 + x, 1), alphas[x] << 24 | 0xFFFFFF) << x;
  EXPECT_EQ(tex->CacheDirty, 1);
  EXPECT_EQ(tex->DirtyRect[2], tex->CellSize);

  FONT_RECORD* mem = Make(VZ_FONTTYPE_ANTIALIASING, 0, false);
  const uint8_t row17[4] = {16, 1, 0, 8};
  e = &mem->GlyphEntries[0];
  ASSERT_EQ(Font_RasterizeGlyph(mem, e, 'x', 0, 0, 6, row17, 4, 1, 4, 0, 0, 5, 1), 0);
  const uint8_t stored[4] = {15, 0, 0, 7};
  for (int x = 0; x < 4; ++x) EXPECT_EQ(MemCell(mem, e)[x], stored[x]) << x;
  // Font data levels: a nibble n becomes n + 1 in memory, 64 n / 15 in a texture; bytes 16 v / 255.
  const uint8_t nibbles[2] = {0x1F, 0x80};
  ASSERT_EQ(Font_RasterizeGlyph(mem, e, 'x', 0, 0, 4, nibbles, 3, 1, 2, 0, 0, 5, 1), 0);
  EXPECT_EQ(MemCell(mem, e)[0], 1);   // n = 1: level 2
  EXPECT_EQ(MemCell(mem, e)[1], 15);  // n = 15: level 16
  EXPECT_EQ(MemCell(mem, e)[2], 8);   // n = 8, the last byte's high nibble: level 9
  const uint8_t bytes[3] = {255, 16, 15};
  ASSERT_EQ(Font_RasterizeGlyph(mem, e, 'x', 0, 0, 8, bytes, 3, 1, 3, 0, 0, 5, 1), 0);
  EXPECT_EQ(MemCell(mem, e)[0], 15);
  EXPECT_EQ(MemCell(mem, e)[1], 0);  // 16 x 16 / 255 = 1: invisible
  EXPECT_EQ(MemCell(mem, e)[2], 0);
  ASSERT_EQ(Font_RasterizeGlyph(tex, &tex->GlyphEntries[0], 'x', 0, 0, 4, nibbles, 3, 1, 2, 0, 0, 5, 1), 0);
  EXPECT_EQ(TexturePixel(tex, 1, 1) >> 24, 4u * 4 - 1);  // 64 x 1 / 15 = 4
  // A source type a cache cannot take fails and leaves the slot unlinked.
  FONT_RECORD* mono = Make(VZ_FONTTYPE_NORMAL, 0, false);
  e = &mono->GlyphEntries[0];
  ASSERT_EQ(Font_RasterizeGlyph(mono, e, 'y', 0, 0, 0, nibbles, 1, 1, 1, 0, 0, 5, 1), 0);
  EXPECT_EQ(mono->CodeTable[u'y'].Entry, e);
  EXPECT_EQ(Font_RasterizeGlyph(mono, e, 'z', 0, 0, 6, row17, 4, 1, 4, 0, 0, 5, 1), -1);
  EXPECT_EQ(e->InUse, 0);
  EXPECT_EQ(mono->CodeTable[u'y'].Cached, 0u);
  EXPECT_EQ(mono->CodeTable[u'z'].Cached, 0u);
}

TEST_F(Raster, OversampledBlocksStartAtTheLineGrid) {
  // 8 x 8 oversampling, top offset 13: DrawY 1, the first block row takes 5 blank rows above the
  // bitmap, so an 8 x 11 block of ink counts 24 then 64 set bits.
  std::vector<uint8_t> ink(11, 0xFF);
  FONT_RECORD* tex = Make(VZ_FONTTYPE_ANTIALIASING_8X8, 0, true);
  FONT_GLYPH_ENTRY* e = &tex->GlyphEntries[0];
  ASSERT_EQ(Font_RasterizeGlyph(tex, e, 'x', 0, 0, 2, ink.data(), 8, 11, 1, 4, 13, 50, 1), 0);
  EXPECT_EQ(e->DrawY, 1);
  EXPECT_EQ(e->DrawX, 0);    // (4 + 2) / 8
  EXPECT_EQ(e->Advance, 6);  // (50 + 2) / 8
  EXPECT_EQ(e->Width, 1);
  EXPECT_EQ(e->Height, 2);
  EXPECT_EQ(TexturePixel(tex, 1, 1) >> 24, 4u * 24 - 1);
  EXPECT_EQ(TexturePixel(tex, 1, 2) >> 24, 255u);
  FONT_RECORD* mem = Make(VZ_FONTTYPE_ANTIALIASING_8X8, 0, false);
  e = &mem->GlyphEntries[0];
  ASSERT_EQ(Font_RasterizeGlyph(mem, e, 'x', 0, 0, 2, ink.data(), 8, 11, 1, 4, 13, 50, 1), 0);
  EXPECT_EQ(MemCell(mem, e)[0], 24 / 4 - 1);
  EXPECT_EQ(MemCell(mem, e)[mem->MemCachePitch], 15);
  // 4 x 4 and 16 x 16: 16 counts 16 (kept in memory, 64 in a texture), 256 is 255 in a texture.
  std::vector<uint8_t> wide(16 * 2, 0xFF);
  FONT_RECORD* four = Make(VZ_FONTTYPE_ANTIALIASING_4X4, 0, false);
  ASSERT_EQ(Font_RasterizeGlyph(four, &four->GlyphEntries[0], 'x', 0, 0, 1, wide.data(), 4, 4, 2, 0, 0, 4, 1), 0);
  EXPECT_EQ(MemCell(four, &four->GlyphEntries[0])[0], 15);
  FONT_RECORD* sixteen = Make(VZ_FONTTYPE_ANTIALIASING_16X16, 0, true);
  ASSERT_EQ(Font_RasterizeGlyph(sixteen, &sixteen->GlyphEntries[0], 'x', 0, 0, 3, wide.data(), 16, 16, 2, 0, 0, 16, 1),
            0);
  EXPECT_EQ(TexturePixel(sixteen, 1, 1) >> 24, 255u);
}

TEST_F(Raster, OutlineStamps) {
  // One body pixel: the outline covers the stamp around it. Size 1 in a texture is the eight
  // neighbours, in memory the four; sizes 2 to 4 are the tables (less the body pixel itself).
  struct Case { bool texture; int edge, outline; };
  const Case cases[] = {{true, 1, 8}, {false, 1, 4}, {false, 2, 20}, {true, 2, 20}, {false, 3, 28},
                        {false, 4, 68}, {true, 4, 68}};
  const uint8_t dot = 0x80;
  for (const Case& c : cases) {
    FONT_RECORD* f = Make(VZ_FONTTYPE_EDGE, c.edge, c.texture);
    FONT_GLYPH_ENTRY* e = &f->GlyphEntries[1];
    ASSERT_EQ(Font_RasterizeGlyph(f, e, 'x', 0, 0, 0, &dot, 1, 1, 1, 0, 0, 3, 1), 0);
    EXPECT_EQ(e->Width, 1 + 2 * c.edge);
    EXPECT_EQ(e->Advance, 3 + 2 * c.edge);
    int body = 0, outline = 0;
    for (int y = 0; y < e->Height; ++y)
      for (int x = 0; x < e->Width; ++x) {
        if (c.texture) {
          const int cx = e->CellX * f->CellSize + 1 + x, cy = e->CellY * f->CellSize + 1 + y;
          body += TexturePixel(f, cx, cy) >> 15 & 1;  // A1R5G5B5
          outline += TexturePixel(f, cx + f->CacheWidth, cy) >> 15 & 1;
        } else {
          const uint8_t v = MemCell(f, e)[y * f->MemCachePitch + x];
          body += v == 1;
          outline += v == 2;
        }
      }
    EXPECT_EQ(body, 1) << c.edge << " " << c.texture;
    EXPECT_EQ(outline, c.outline) << c.edge << " " << c.texture;
  }
  // Anti-aliased edges in a texture: 65 levels; a full body covers its outline, a partial body shows
  // 4 B - 1, the outline grows by (64 - e) v / 64 from each body pixel it reaches.
  FONT_RECORD* aa = Make(VZ_FONTTYPE_ANTIALIASING_EDGE, 1, true);
  const uint8_t pair[2] = {64, 32};
  FONT_GLYPH_ENTRY* ae = &aa->GlyphEntries[0];
  ASSERT_EQ(Font_RasterizeGlyph(aa, ae, 'x', 0, 0, 7, pair, 2, 1, 2, 0, 0, 4, 1), 0);
  const int plane = aa->CacheWidth;
  EXPECT_EQ(TexturePixel(aa, 2, 2) >> 24, 255u);                 // body 64
  EXPECT_EQ(TexturePixel(aa, 2 + plane, 2) >> 24, 0u);           // no outline under a full body
  EXPECT_EQ(TexturePixel(aa, 3, 2) >> 24, 4u * 32 - 1);          // body 32
  EXPECT_EQ(TexturePixel(aa, 3 + plane, 2) >> 24, 4u * 64 - 1);  // its outline from the full one
  EXPECT_EQ(TexturePixel(aa, 4 + plane, 1) >> 24, 4u * 32 - 1);  // reached by the 32 only
  EXPECT_EQ(TexturePixel(aa, 3 + plane, 1) >> 24, 4u * 64 - 1);  // 64, then 64 + 0 x 32 / 64
  // Anti-aliased edges in memory: body level - 1 in the low nibble, the outline's in the high one.
  FONT_RECORD* f = Make(VZ_FONTTYPE_ANTIALIASING_EDGE_16X16, 1, false);
  std::vector<uint8_t> block(16 * 2, 0xFF);
  FONT_GLYPH_ENTRY* e = &f->GlyphEntries[0];
  ASSERT_EQ(Font_RasterizeGlyph(f, e, 'x', 0, 0, 3, block.data(), 16, 16, 2, 0, 0, 16, 1), 0);
  const uint8_t* cell = MemCell(f, e);
  EXPECT_EQ(cell[1 * f->MemCachePitch + 1], 0x0F);  // the body, no outline under it
  EXPECT_EQ(cell[0 * f->MemCachePitch + 1], 0xF0);  // above it
  EXPECT_EQ(cell[1 * f->MemCachePitch + 0], 0xF0);
  EXPECT_EQ(cell[0], 0x00);  // the corner is not in the size-1 stamp
}

// A large glyph with a wide edge is stamped with the shortcut for runs of one value; the result is
// what stamping every body pixel in turn gives, with the stamp read off a one-pixel glyph.
TEST_F(Raster, WideEdgesOfLargeGlyphsMatchStampingEveryPixel) {
  constexpr int kW = 26, kH = 19;
  // Runs of full pixels with partial ones at their ends, holes and single pixels.
  auto level = [](int x, int y) {
    if ((x - 12) * (x - 12) + (y - 9) * (y - 9) < 9) return 0;
    if (x < 3 || y < 2 || x > 22 || y > 16) return (x * 7 + y * 3) % 5 == 0 ? 40 : 0;
    return x == 3 || x == 22 ? 24 : 64;
  };
  for (int edge : {2, 6}) {  // a table stamp and an image stamp
    SCOPED_TRACE(edge);
    // The texture's 65 levels, where each stamp adds to what is there: order matters.
    FONT_RECORD* f = Make(VZ_FONTTYPE_ANTIALIASING_EDGE, edge, true, 64);
    ASSERT_GE(f->CellSize - 2 * edge - 2, kW);
    FONT_GLYPH_ENTRY* e = &f->GlyphEntries[0];
    const uint8_t dot = 32;  // a partial body shows its own outline too
    ASSERT_EQ(Font_RasterizeGlyph(f, e, 'x', 0, 0, 7, &dot, 1, 1, 1, 0, 0, 2, 1), 0);
    const int plane = f->CacheWidth, cx = e->CellX * f->CellSize + 1, cy = e->CellY * f->CellSize + 1;
    std::vector<std::pair<int, int>> stamp;
    for (int y = -edge; y <= edge; ++y)
      for (int x = -edge; x <= edge; ++x)
        if (TexturePixel(f, cx + plane + edge + x, cy + edge + y) >> 24) stamp.emplace_back(x, y);
    ASSERT_GT(stamp.size(), 8u);
    std::vector<uint8_t> glyph(kW * kH);
    for (int y = 0; y < kH; ++y)
      for (int x = 0; x < kW; ++x) glyph[y * kW + x] = static_cast<uint8_t>(level(x, y));
    ASSERT_EQ(Font_RasterizeGlyph(f, e, 'x', 0, 0, 7, glyph.data(), kW, kH, kW, 0, 0, kW, 1), 0);
    const int aw = kW + 2 * edge, ah = kH + 2 * edge;
    std::vector<int> body(aw * ah, 0), outline(aw * ah, 0);
    for (int y = 0; y < kH; ++y)
      for (int x = 0; x < kW; ++x) {
        const int v = glyph[y * kW + x];
        if (!v) continue;
        body[(y + edge) * aw + x + edge] = v;
        for (auto [dx, dy] : stamp) {
          int& o = outline[(y + edge + dy) * aw + x + edge + dx];
          o += (64 - o) * v / 64;
        }
      }
    int differences = 0;
    for (int y = 0; y < ah; ++y)
      for (int x = 0; x < aw; ++x) {
        const int b = body[y * aw + x], o = outline[y * aw + x];
        const uint32_t want = b == 64 ? 0 : o >= 1 ? 4 * o - 1 : 0;
        differences += (TexturePixel(f, cx + plane + x, cy + y) >> 24) != want;
      }
    EXPECT_EQ(differences, 0);

    // Memory, one bit: outline where any body pixel's stamp reaches and no body is.
    FONT_RECORD* m = Make(VZ_FONTTYPE_EDGE, edge + 1, false, 64);
    FONT_GLYPH_ENTRY* me = &m->GlyphEntries[0];
    const uint8_t bit = 0x80;
    ASSERT_EQ(Font_RasterizeGlyph(m, me, 'x', 0, 0, 0, &bit, 1, 1, 1, 0, 0, 2, 1), 0);
    const int me1 = edge + 1;
    std::vector<std::pair<int, int>> dots;
    for (int y = -me1; y <= me1; ++y)
      for (int x = -me1; x <= me1; ++x)
        if (MemCell(m, me)[(me1 + y) * m->MemCachePitch + me1 + x] == 2) dots.emplace_back(x, y);
    const int pitch = (kW + 7) / 8;
    std::vector<uint8_t> bits(pitch * kH, 0);
    for (int y = 0; y < kH; ++y)
      for (int x = 0; x < kW; ++x)
        if (level(x, y)) bits[y * pitch + x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
    ASSERT_EQ(Font_RasterizeGlyph(m, me, 'x', 0, 0, 0, bits.data(), kW, kH, pitch, 0, 0, kW, 1), 0);
    const int bw = kW + 2 * me1, bh = kH + 2 * me1;
    std::vector<int> want(bw * bh, 0);
    for (int y = 0; y < kH; ++y)
      for (int x = 0; x < kW; ++x) {
        if (!level(x, y)) continue;
        for (auto [dx, dy] : dots) {
          int& w = want[(y + me1 + dy) * bw + x + me1 + dx];
          if (w != 1) w = 2;
        }
        want[(y + me1) * bw + x + me1] = 1;
      }
    differences = 0;
    for (int y = 0; y < bh; ++y)
      for (int x = 0; x < bw; ++x) differences += MemCell(m, me)[y * m->MemCachePitch + x] != want[y * bw + x];
    EXPECT_EQ(differences, 0);
  }
}

TEST_F(Raster, BlanksKeepTheCellAndCarryTheAdvance) {
  FONT_RECORD* f = Make(VZ_FONTTYPE_EDGE, 2, false);
  FONT_GLYPH_ENTRY* e = &f->GlyphEntries[0];
  uint8_t* cell = f->MemCacheImage;
  cell[0] = 0x5A;
  for (uint32_t code : {0x20u, 0x3000u}) {
    ASSERT_EQ(Font_RasterizeGlyph(f, e, code, 0, 1, 0, nullptr, 0, 0, 0, 0, 0, 9, 0), 0);
    EXPECT_EQ(e->Width, 0);
    EXPECT_EQ(e->Height, 0);
    EXPECT_EQ(e->Advance, 9 + 4);
    EXPECT_EQ(cell[0], 0x5A);
    EXPECT_EQ(Font_FindGlyph(f, code, 0, 1, 0), e);
  }
  // Glyphs of the face: the space and U+3000 of the test face are empty with their advances.
  f = Make(VZ_FONTTYPE_EDGE, 2, false);
  const char16_t text[] = u" \x3000";
  Font_PrecacheString(f, text, -1, nullptr, nullptr, nullptr);
  FONT_GLYPH_ENTRY* space = Font_FindGlyph(f, 0x20, 0, 1, 0);
  FONT_GLYPH_ENTRY* ideographic = Font_FindGlyph(f, 0x3000, 0, 1, 0);
  EXPECT_EQ(space->Width + space->Height + ideographic->Width + ideographic->Height, 0);
  EXPECT_NEAR(ideographic->Advance - 4, 4 * (space->Advance - 4), 3);  // 1000 and 250 units
  EXPECT_GT(space->Advance - 4, 0);
}

TEST_F(Raster, GlyphsLargerThanTheCellAreClampedToIt) {
  std::vector<uint8_t> big(200 * 25, 0xFF);  // 200 x 200 pixels, 25 bytes a row
  for (bool texture : {false, true}) {
    FONT_RECORD* f = Make(VZ_FONTTYPE_EDGE, 3, texture);
    FONT_GLYPH_ENTRY* e = &f->GlyphEntries[f->SlotCount - 1];
    ASSERT_EQ(Font_RasterizeGlyph(f, e, 'x', 0, 0, 0, big.data(), 200, 200, 25, 0, 0, 200, 1), 0);
    EXPECT_EQ(e->Width, f->CellSize - (texture ? 2 : 0));
    EXPECT_EQ(e->Height, f->CellSize - (texture ? 2 : 0));
  }
}

TEST_F(Raster, SlotsAreARingAndTheWideListKeeps1024) {
  Font_SetCacheCharCount(3);
  std::vector<uint8_t> data = MakeFontData(1, 0,
                                           {{'A', 0, 0, 5, {"#"}},
                                            {'B', 0, 0, 5, {"#"}},
                                            {'C', 0, 0, 5, {"#"}},
                                            {'D', 0, 0, 5, {"#"}}});
  int h = Font_CreateFromFontData(nullptr, data.data(), int(data.size()), 0, -1, 0);
  FONT_RECORD* f = Record(h);
  ASSERT_EQ(f->SlotCount, 3);
  const char16_t text[] = u"ABC";
  Font_PrecacheString(f, text, -1, nullptr, nullptr, nullptr);
  for (char16_t c : {u'A', u'B', u'C'}) EXPECT_EQ(f->CodeTable[c].Cached, 1u) << char(c);
  FONT_GLYPH_ENTRY* d = Font_FindGlyph(f, 'D', 0, 1, 0);
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->SlotIndex, 0);  // the glyph cached first gave its slot
  EXPECT_EQ(f->CodeTable[u'A'].Cached, 0u);
  EXPECT_EQ(f->CodeTable[u'B'].Cached, 1u);

  Font_SetCacheCharCount(1100);
  FONT_RECORD* g = Record(Font_Create(nullptr, u"VzTest Sans", 16, 4, 0, 0, 0, 0, -1, 0));
  ASSERT_EQ(g->SlotCount, 1100);
  for (int i = 0; i < 1025; ++i)
    ASSERT_EQ(Font_RasterizeGlyph(g, &g->GlyphEntries[i], 0x10000 + i, 0, 1, 0, nullptr, 0, 0, 0, 0, 0, 8, 0), 0);
  EXPECT_EQ(g->WideCount, 1024);
  EXPECT_EQ(g->GlyphEntries[0].InUse, 0);  // the oldest was dropped
  EXPECT_EQ(g->WideList[0], &g->GlyphEntries[1]);
  EXPECT_EQ(g->WideList[1023], &g->GlyphEntries[1024]);
  // A selector puts even a narrow code into the wide list.
  ASSERT_EQ(Font_RasterizeGlyph(g, &g->GlyphEntries[1050], 0x845B, 0xE0100, 1, 0, nullptr, 0, 0, 0, 0, 0, 8, 0), 0);
  EXPECT_EQ(g->CodeTable[0x845B].Cached, 0u);
  EXPECT_EQ(Font_FindGlyph(g, 0x845B, 0xE0100, 1, 0), &g->GlyphEntries[1050]);
}

TEST_F(Raster, FacesWithoutOutlinesAreDrawnThroughTextOut) {
  // A face taken as one without outlines: its anti-aliased type turns monochrome and each glyph is
  // the picture TextOut leaves in the cell, from the pen at the line top, as wide as its advance.
  FONT_RECORD* f = Make(VZ_FONTTYPE_ANTIALIASING, 0, false, 20);
  f->WinData.NoOutline = 1;
  FONT_CREATE_PARAMS params{};
  ASSERT_EQ(FontWin_CreateGlyphDib(&params, f), 0);
  EXPECT_EQ(f->FontType, VZ_FONTTYPE_NORMAL);
  ASSERT_NE(f->WinData.GlyphDib, nullptr);
  FONT_GLYPH_ENTRY* a = Font_FindGlyph(f, 'A', 0, 1, 0);
  FONT_GLYPH_ENTRY* w = Font_FindGlyph(f, 'W', 0, 1, 0);
  ASSERT_NE(a, nullptr);
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(a->DrawX, 0);
  EXPECT_EQ(a->DrawY, 0);
  EXPECT_EQ(a->Width, a->Advance);  // 600 units
  EXPECT_EQ(a->Height, std::min<int>(f->WinData.FaceMetrics.Height, f->CellSize));
  EXPECT_GT(w->Advance, a->Advance);
  // 'A' is a box 500 x 700 units from the pen on the baseline: ink in the columns left of 500 / 600
  // of the advance, none right of it.
  const uint8_t* cell = MemCell(f, a);
  int inkLeft = 0, inkRight = 0;
  for (int y = 0; y < a->Height; ++y)
    for (int x = 0; x < a->Width; ++x) {
      const bool ink = (cell[y * f->MemCachePitch + x / 8] >> (7 - x % 8)) & 1;
      (x * 600 < 490 * a->Width ? inkLeft : inkRight) += ink;
    }
  EXPECT_GT(inkLeft, 20);
  EXPECT_EQ(inkRight, 0);
  // It stands on the baseline, the ascent below the line top.
  const int ascent = f->WinData.FaceMetrics.Ascent;
  auto rowInk = [&](int y) { return cell[y * f->MemCachePitch] >> 7; };
  EXPECT_EQ(rowInk(ascent - 1), 1);
  for (int y = ascent; y < a->Height; ++y) EXPECT_EQ(rowInk(y), 0) << y;
}

TEST_F(Raster, VariationSelectorsPickTheFacesVariant) {
  // U+845B is a tall box in the test face; with U+E0100 a low bar of its own.
  FONT_RECORD* f = Make(VZ_FONTTYPE_NORMAL, 0, false, 40);
  const char16_t text[] = u"\x845B\x845B\xDB40\xDD00";
  uint32_t codes[4], selectors[4];
  int count = 0;
  ASSERT_EQ(Font_PrecacheString(f, text, -1, codes, selectors, &count), 0);
  ASSERT_EQ(count, 2);
  EXPECT_EQ(selectors[0], 0u);
  EXPECT_EQ(selectors[1], 0xE0100u);
  FONT_GLYPH_ENTRY* plain = Font_FindGlyph(f, 0x845B, 0, 1, 0);
  FONT_GLYPH_ENTRY* variant = Font_FindGlyph(f, 0x845B, 0xE0100, 1, 0);
  ASSERT_NE(plain, nullptr);
  ASSERT_NE(variant, nullptr);
  EXPECT_NE(plain, variant);
  EXPECT_GT(plain->Height, 4 * variant->Height);
}

}  // namespace
