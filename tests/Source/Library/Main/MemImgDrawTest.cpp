// The plain and stretched blits and the filled rectangle: worked examples, random whole-pixel
// comparisons of every loop with the scalar rules, and clipped draws against unclipped ones.
#include "MemImgTestUtil.h"
#include "RoDudUziFast.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <tuple>

using namespace VuZor;
using namespace memimg_test;

namespace {

const int kModes[] = {0, 1, 2, 3, 4, 10, 11, 5, 7, 12, -1};

// A source of the given depth and kind with random pixels; alpha sources get many 0 and 255.
void RandomSource(Img& src, std::mt19937& rng) {
  src.fillRandom(rng);
  const MEMIMG_STORE* s = src->store;
  if (s->usePalette) {
    for (int i = 0; i < 256; i++) {
      if (s->colorType == 0) static_cast<uint16_t*>(s->palette)[i] = static_cast<uint16_t>(rng());
      if (s->colorType == 1) static_cast<uint32_t*>(s->palette)[i] = rng();
    }
  }
  for (int y = 0; y < src->height; y++) {
    for (int x = 0; x < src->width; x++) {
      uint32_t v = src.px(x, y);
      const int r = static_cast<int>(rng() % 8);
      if (s->useAlpha) {
        const uint32_t a = r == 0 ? 0 : (r == 1 ? 255 : v >> 24);
        v = s->colorType == 0 ? ((v & 0xFF00FFFF) | (a << 16)) : ((v & 0x00FFFFFF) | (a << 24));
      } else if (r == 0) {
        v = s->colorKey;  // the key is common enough to be seen
      }
      src.set(x, y, v);
    }
  }
}

struct Combo {
  int depth, kind, mode;
  bool graph, bright, key, runs;
};

// Random draws of one combination through the kernel and through the scalar rules.
void CheckPlain(const Combo& c, std::mt19937& rng) {
  const int type = c.depth == 16 ? 0 : 1;
  const uint32_t keyValue = c.kind == MEMIMG_SRC_PALETTE ? 17 : (c.depth == 16 ? 0x1234 : 0x00FF00FF);
  for (int round = 0; round < 6; round++) {
    const int sw = 1 + static_cast<int>(rng() % 70), sh = 1 + static_cast<int>(rng() % 6);
    Img src(sw, sh, type, c.kind == MEMIMG_SRC_ALPHA, c.kind == MEMIMG_SRC_PALETTE, 1, keyValue);
    RandomSource(src, rng);
    if (c.runs) {
      ASSERT_EQ(MemImg_BuildRunTable(src.get()), 0);
    }
    Img graph(sw + 3, sh + 2, 2);
    graph.fillRandom(rng);
    Img dst(60, 12, type), expect(60, 12, type);
    dst.fillRandom(rng);
    for (int y = 0; y < 12; y++)
      for (int x = 0; x < 60; x++) expect.set(x, y, dst.px(x, y));
    SetState(c.mode, static_cast<int>(rng() % 4 == 0 ? (rng() % 2) * 255 : rng() % 256),
             c.bright ? (rng() | 0xFF000000u) : 0xFFFFFFu, {2, 1, 57, 11});
    MemImg_SetBlendGraphParam(static_cast<int>(rng() % 256), static_cast<int>(rng() % 256));
    // The run table needs the whole source visible; otherwise anywhere, clipped or not.
    const int x = c.runs ? 3 + static_cast<int>(rng() % 3) : static_cast<int>(rng() % 90) - 20;
    const int y = c.runs ? 2 : static_cast<int>(rng() % 16) - 5;
    const bool runs = c.runs && x + sw <= 57 && y + sh <= 11;
    const MEMIMG* g = c.graph ? graph.get() : nullptr;
    MemImg_DrawPlain(dst.get(), src.get(), x, y, c.key, g);
    RefDrawPlain(expect.get(), src.get(), x, y, c.key, g, runs);
    for (int j = 0; j < 12; j++) {
      for (int i = 0; i < 60; i++) {
        ASSERT_EQ(dst.px(i, j), expect.px(i, j))
            << "depth " << c.depth << " kind " << c.kind << " mode " << c.mode << " graph " << c.graph << " bright "
            << c.bright << " key " << c.key << " runs " << runs << " at " << i << "," << j << " param "
            << MemImg_DrawState.blendParam;
      }
    }
  }
}

class PlainLoops : public testing::TestWithParam<std::tuple<int, int, bool>> {};

TEST_P(PlainLoops, EveryCombinationMatchesTheScalarRules) {
  const int depth = std::get<0>(GetParam()), kind = std::get<1>(GetParam());
  const bool fast = std::get<2>(GetParam());
  const bool old = MemImg_SetFastLoops(fast);
  std::mt19937 rng(depth * 10 + kind);
  for (int mode : kModes)
    for (int f = 0; f < 16; f++) {
      const bool runs = f & 8;
      if (runs && !(f & 1)) continue;  // the run table serves the transparent flag only
      CheckPlain({depth, kind, mode, (f & 4) != 0, (f & 2) != 0, (f & 1) != 0, runs}, rng);
    }
  MemImg_SetFastLoops(old);
}

INSTANTIATE_TEST_SUITE_P(Kinds, PlainLoops,
                         testing::Combine(testing::Values(16, 32),
                                          testing::Values(MEMIMG_SRC_DIRECT, MEMIMG_SRC_ALPHA, MEMIMG_SRC_PALETTE),
                                          testing::Bool()));

// Tile-sized alpha draws (a quarter, a tile, a character) take their own vector path: every width
// across the group boundaries, odd and even heights (rows go in pairs), from a view into a wider
// sheet, with blocks that are all clear, all opaque, striped by rows or mixed.
TEST(DrawPlain, SmallAlphaBlocksMatchTheScalarRules) {
  std::mt19937 rng(46);
  Img sheet(48, 8, 1, 1, 0, 0, 0x00FF00FF);
  for (int step = 0; step < 8; step++) {
    const int fill = step % 4;
    const bool oldWide = MemImg_SetWideLoops(step < 4);  // the 16-pixel loops, then the 8-pixel ones
    RandomSource(sheet, rng);
    for (int y = 0; y < 8; y++)
      for (int x = 0; x < 48; x++) {
        const uint32_t v = sheet.px(x, y) & 0x00FFFFFF;
        if (fill == 0) sheet.set(x, y, v);                                             // clear
        if (fill == 1) sheet.set(x, y, v | 0xFF000000u);                               // opaque
        if (fill == 2) sheet.set(x, y, y % 3 == 2 ? sheet.px(x, y) : v | (y % 3 ? 0xFF000000u : 0));  // rows
      }
    for (int w = 1; w <= 40; w++)
      for (int h = 1; h <= 5; h++) {
        MEMIMG view{};
        MemImg_Derive(&view, sheet.get(), 3, 2, w, h);
        Img dst(64, 12, 1), expect(64, 12, 1);
        dst.fillRandom(rng);
        for (int y = 0; y < 12; y++)
          for (int x = 0; x < 64; x++) expect.set(x, y, dst.px(x, y));
        SetState(0, 255, 0xFFFFFF, {0, 0, 64, 12});
        const int x = 1 + static_cast<int>(rng() % static_cast<unsigned>(64 - w)), y = 1 + static_cast<int>(rng() % 6);
        MemImg_DrawPlain(dst.get(), &view, x, y, 1, nullptr);
        RefDrawPlain(expect.get(), &view, x, y, 1, nullptr, false);
        MemImg_Release(&view);
        ASSERT_EQ(dst.pixelsCopy(), expect.pixelsCopy()) << "fill " << fill << " size " << w << "x" << h;
      }
    MemImg_SetWideLoops(oldWide);
  }
}

// The alpha blocks tell a group that needs mixing from one of only clear and opaque pixels: alpha 1
// and 254, the ends of the mixed range, alone among clear pixels, among opaque ones and among both,
// in groups of every block path (narrow rows in pairs, quarters, a row a group, whole groups and a
// rest). Every channel of the mixed pixel is darker than the destination's, so that even alpha 1
// changes it.
TEST(DrawPlain, AlphaBlocksMixTheEndsOfTheAlphaRangeAlone) {
  std::mt19937 rng(47);
  for (const int around : {0, 1, 2})  // clear, opaque, both
    for (const uint32_t alpha : {1u, 254u})
      for (const int w : {3, 8, 16, 21})
        for (int at = 0; at < 2 * w; at += 3) {
          Img src(w, 2, 1, 1, 0, 0, 0x00FF00FF);
          RandomSource(src, rng);
          for (int i = 0; i < 2 * w; i++) {
            const uint32_t rgb = src.px(i % w, i / w) & 0x00FFFFFF;
            const bool opaque = around == 1 || (around == 2 && i % 3);
            src.set(i % w, i / w, i == at ? (rgb & 0x007F7F7F) | alpha << 24 : opaque ? rgb | 0xFF000000u : rgb);
          }
          Img dst(32, 4, 1), expect(32, 4, 1);
          dst.fillRandom(rng);
          for (int y = 0; y < 4; y++)
            for (int x = 0; x < 32; x++) {
              dst.set(x, y, dst.px(x, y) | 0x00808080);
              expect.set(x, y, dst.px(x, y));
            }
          SetState(0, 255, 0xFFFFFF, {0, 0, 32, 4});
          MemImg_DrawPlain(dst.get(), src.get(), 1, 1, 1, nullptr);
          RefDrawPlain(expect.get(), src.get(), 1, 1, 1, nullptr, false);
          ASSERT_EQ(dst.pixelsCopy(), expect.pixelsCopy())
              << "alpha " << alpha << " around " << around << " width " << w << " at " << at;
        }
}

// A w x h view of the sheet (from row 1) copied plainly onto fresh random pixels of dst at (x, y)
// by the library and by the reference: the same image, or what differed.
testing::AssertionResult PlainCopyMatches(Img& sheet, int sheetX, int w, int h, Img& dst, Img& expect, int x, int y,
                                          std::mt19937& rng) {
  MEMIMG view{};
  MemImg_Derive(&view, sheet.get(), sheetX, 1, w, h);
  dst.fillRandom(rng);
  for (int row = 0; row < dst->height; row++)
    for (int col = 0; col < dst->width; col++) expect.set(col, row, dst.px(col, row));
  SetState(0, 255, 0xFFFFFF, {0, 0, dst->width, dst->height});
  MemImg_DrawPlain(dst.get(), &view, x, y, 0, nullptr);
  RefDrawPlain(expect.get(), &view, x, y, 0, nullptr, false);
  MemImg_Release(&view);
  if (dst.pixelsCopy() == expect.pixelsCopy()) return testing::AssertionSuccess();
  return testing::AssertionFailure() << "pitch " << dst->store->pitch << " size " << w << "x" << h << " at " << x;
}

// Plain copies of short rows go a whole destination line a store, with the bytes before the first
// line boundary and after the last in pieces: every width around the piece sizes and the line,
// every start within a line, onto rows whose pitch keeps that start (a multiple of 64 bytes) or
// moves it row by row, from a view into a wider sheet; nothing outside the rectangle changes.
TEST(DrawPlain, CopiedRowsOfEveryWidthAndStart) {
  std::mt19937 rng(64);
  Img sheet(530, 5, 1);
  sheet.fillRandom(rng);
  std::vector<int> widths;
  for (int w = 1; w <= 72; w++) widths.push_back(w);
  for (int w : {127, 128, 129, 255, 300, 511}) widths.push_back(w);
  for (const bool wide : {true, false}) {
    const bool oldWide = MemImg_SetWideLoops(wide);
    for (const int dstWidth : {528, 531}) {  // pitches 2112 (33 lines) and 2128
      Img dst(dstWidth, 6, 1), expect(dstWidth, 6, 1);
      for (const int w : widths)
        for (int h = 1; h <= 3; h++) {
          const int sheetX = static_cast<int>(rng() % 16);
          const int x = static_cast<int>(rng() % 17), y = static_cast<int>(rng() % 3);
          ASSERT_TRUE(PlainCopyMatches(sheet, sheetX, w, h, dst, expect, x, y, rng)) << "wide " << wide;
        }
    }
    MemImg_SetWideLoops(oldWide);
  }
}

// The tiles of a map (16, 32 and 48 pixels wide) and eight-pixel graphs have loops of their own
// for each start within a line: every start, one row and several, onto a pitch of whole lines and
// one that is not, from a sheet whose rows are no multiple of a line; nothing else changes.
TEST(DrawPlain, TileWidthsAtEveryStart) {
  std::mt19937 rng(48);
  Img sheet(203, 9, 1);
  sheet.fillRandom(rng);
  for (const bool wide : {true, false}) {
    const bool oldWide = MemImg_SetWideLoops(wide);
    for (const int dstWidth : {528, 531}) {
      Img dst(dstWidth, 9, 1), expect(dstWidth, 9, 1);
      for (const int w : {8, 16, 32, 48})
        for (const int h : {1, 7})
          for (int x = 0; x <= 16; x++) {
            const int sheetX = static_cast<int>(rng() % 150);
            ASSERT_TRUE(PlainCopyMatches(sheet, sheetX, w, h, dst, expect, x, 1, rng)) << "wide " << wide;
          }
    }
    MemImg_SetWideLoops(oldWide);
  }
}

// A part of an image drawn onto the same image where the two overlap goes row by row, each row
// whole (as if read before it is written), in the order of the rows: tile widths and others, one
// row and several, shifted each way by a pixel.
TEST(DrawPlain, OverlappingPartOfTheSameImageGoesRowByRow) {
  std::mt19937 rng(7);
  struct Shift {
    int w, h, dx, dy;
  };
  std::vector<Shift> shifts;
  for (const int w : {32, 13})
    for (const int h : {1, 4})
      for (const int dy : {-1, 0, 1})
        for (const int dx : {-1, 0, 1}) shifts.push_back({w, h, dx, dy});
  for (const Shift& c : shifts) {
    Img img(528, 8, 1);
    img.fillRandom(rng);
    std::vector<std::vector<uint32_t>> expect(8, std::vector<uint32_t>(528));
    for (int y = 0; y < 8; y++)
      for (int x = 0; x < 528; x++) expect[y][x] = img.px(x, y);
    const int sx = 20, sy = 2;
    for (int r = 0; r < c.h; r++) {
      const std::vector<uint32_t> row(expect[sy + r].begin() + sx, expect[sy + r].begin() + sx + c.w);
      std::copy(row.begin(), row.end(), expect[sy + c.dy + r].begin() + sx + c.dx);
    }
    MEMIMG part{};
    MemImg_Derive(&part, img.get(), sx, sy, c.w, c.h);
    SetState(0, 255, 0xFFFFFF, {0, 0, 528, 8});
    MemImg_DrawPlain(img.get(), &part, sx + c.dx, sy + c.dy, 0, nullptr);
    MemImg_Release(&part);
    for (int y = 0; y < 8; y++)
      for (int x = 0; x < 528; x++)
        ASSERT_EQ(img.px(x, y), expect[y][x])
            << c.w << "x" << c.h << " shifted " << c.dx << "," << c.dy << " at " << x << "," << y;
  }
}

TEST(DrawPlain, RefusesPairsItCannotDraw) {
  InitTables();
  SetState(0, 255, 0xFFFFFF, {0, 0, 8, 8});
  struct Case {
    int srcType, dstType, dstPalette, dstAlpha, mode, param;
  } cases[] = {{1, 0, 0, 0, 0, 0}, {0, 1, 0, 0, 0, 0}, {1, 1, 1, 0, 0, 0}, {1, 1, 0, 1, 0, 0}, {2, 2, 0, 0, 0, 0},
               {3, 3, 0, 0, 0, 0}, {1, 1, 0, 0, 1, 0}, {1, 1, 0, 0, 2, 0}, {1, 1, 0, 0, 6, 9}, {1, 1, 0, 0, 3, 0}};
  for (const Case& k : cases) {
    Img src(4, 4, k.srcType), dst(8, 8, k.dstType, k.dstAlpha, k.dstPalette);
    MemImg_Clear(src.get(), nullptr, 0x00ABCDEF);
    MemImg_Clear(dst.get(), nullptr, 0x11111111);
    const std::vector<uint32_t> before = dst.pixelsCopy();
    MemImg_SetDrawBlend(k.mode, k.param);
    MemImg_DrawPlain(dst.get(), src.get(), 1, 1, 0, nullptr);
    EXPECT_EQ(dst.pixelsCopy(), before) << k.srcType << " onto " << k.dstType << " mode " << k.mode;
  }
}

TEST(DrawPlain, ClippingStartsAtTheMatchingSourcePixelAndGraphByte) {
  InitTables();
  Img src(6, 3, 1), dst(5, 4, 1), graph(6, 3, 2);
  for (int y = 0; y < 3; y++)
    for (int x = 0; x < 6; x++) {
      src.set(x, y, 0x00FF0000u | uint32_t(y * 16 + x));
      graph.set(x, y, x < 3 ? 0 : 255);
    }
  MemImg_Clear(dst.get(), nullptr, 0);
  SetState(0, 0, 0xFFFFFF, {0, 0, 5, 4});
  MemImg_SetBlendGraphParam(128, 0);  // byte 0 keeps the destination, 255 mixes by 255
  MemImg_DrawPlain(dst.get(), src.get(), -3, 1, 0, graph.get());
  auto mix255 = [](uint32_t v) {
    uint32_t out = 0;
    for (int sh = 0; sh < 24; sh += 8) out |= (((v >> sh) & 0xFF) * 255 / 256) << sh;
    return out;
  };
  // Source columns 3.. land at 0..; the graph's first three columns are skipped with them.
  for (int x = 0; x < 3; x++) {
    EXPECT_EQ(dst.px(x, 1), mix255(src.px(x + 3, 0))) << x;
    EXPECT_EQ(dst.px(x, 3), mix255(src.px(x + 3, 2))) << x;
  }
  EXPECT_EQ(dst.px(3, 1), 0u);
  EXPECT_EQ(dst.px(0, 0), 0u);
}

TEST(DrawPlain, RunTableSkipsAlphaZeroWhereThePixelWalkDarkens) {
  InitTables();
  Img src(4, 1, 1, 1, 0, 1);
  src.set(0, 0, 0x00FFFFFF);
  for (int x = 1; x < 4; x++) src.set(x, 0, 0xFF808080);
  ASSERT_EQ(MemImg_BuildRunTable(src.get()), 0);
  Img dst(8, 1, 1);
  SetState(4, 0, 0xFFFFFF, {0, 0, 8, 1});
  MemImg_Clear(dst.get(), nullptr, 0x00FFFFFF);
  MemImg_DrawPlain(dst.get(), src.get(), 0, 0, 1, nullptr);
  EXPECT_EQ(dst.px(0, 0), 0x00FFFFFFu);  // by the run table
  MemImg_Clear(dst.get(), nullptr, 0x00FFFFFF);
  MemImg_DrawPlain(dst.get(), src.get(), 5, 0, 1, nullptr);  // partly clipped: pixel by pixel
  EXPECT_EQ(dst.px(5, 0), 0x00000000u);
  EXPECT_EQ(dst.px(6, 0), 0x007F7F7Fu);

  // The table, not the pixel, decides: a pixel made opaque after the table was built still mixes
  // by its alpha in a blend run, and one made clear is still drawn.
  Img stale(16, 1, 1, 1, 0, 1);
  for (int x = 0; x < 16; x++) stale.set(x, 0, 0x80FFFFFF);
  ASSERT_EQ(MemImg_BuildRunTable(stale.get()), 0);
  for (int x = 0; x < 16; x++) stale.set(x, 0, (x < 8 || x % 2) ? 0xFFFFFFFF : 0x00FFFFFF);
  Img wide(16, 1, 1);
  SetState(0, 0, 0xFFFFFF, {0, 0, 16, 1});
  MemImg_Clear(wide.get(), nullptr, 0x11000000);
  MemImg_DrawPlain(wide.get(), stale.get(), 0, 0, 1, nullptr);
  for (int x = 0; x < 16; x++) EXPECT_EQ(wide.px(x, 0), (x < 8 || x % 2) ? 0x11FEFEFEu : 0x11000000u) << x;

  // A colour key off in the store lets key-coloured pixels through.
  Img keyed(2, 1, 1, 0, 0, 0, 0x00FF00FF);
  keyed.set(0, 0, 0x00FF00FF);
  keyed.set(1, 0, 0x00000001);
  SetState(0, 0, 0xFFFFFF, {0, 0, 8, 1});
  MemImg_Clear(dst.get(), nullptr, 0);
  MemImg_DrawPlain(dst.get(), keyed.get(), 0, 0, 1, nullptr);
  EXPECT_EQ(dst.px(0, 0), 0u);
  keyed->store->useColorKey = 0;
  MemImg_DrawPlain(dst.get(), keyed.get(), 0, 0, 1, nullptr);
  EXPECT_EQ(dst.px(0, 0), 0x00FF00FFu);
}

// ---- Stretched blit ----

// The stretched blit by its closed form: destination column i from the unclipped left shows source
// column floor(i x 65536 / step), counted from the right when mirrored.
void RefDrawExtend(MEMIMG* dst, const MEMIMG* src, MEMIMG_RECT rect, int transparent, const MEMIMG* graph) {
  int64_t l = rect.left, r = rect.right, t = rect.top, b = rect.bottom;
  const bool mx = l > r, my = t > b;
  if (mx) std::swap(l, r);
  if (my) std::swap(t, b);
  if (r - l == 0 || b - t == 0) return;
  const int64_t stepX = ((r - l) << 16) / src->width, stepY = ((b - t) << 16) / src->height;
  const MEMIMG_RECT& c = MemImg_DrawState.clipRect;
  const int sb = src->store->bytesPerPixel, db = dst->store->bytesPerPixel;
  for (int64_t y = std::max<int64_t>(t, c.top); y < std::min<int64_t>(b, c.bottom); y++) {
    for (int64_t x = std::max<int64_t>(l, c.left); x < std::min<int64_t>(r, c.right); x++) {
      int64_t sx = ((x - l) << 16) / stepX, sy = ((y - t) << 16) / stepY;
      if (mx) sx = src->width - 1 - sx;
      if (my) sy = src->height - 1 - sy;
      const uint8_t* sp = src->pixels + sy * src->store->pitch + sx * sb;
      uint8_t* dp = dst->pixels + y * dst->store->pitch + x * db;
      uint32_t d = 0, out;
      std::memcpy(&d, dp, static_cast<size_t>(db));
      const uint8_t gb = graph ? graph->pixels[sy * graph->store->pitch + sx] : 0;
      if (RefPixel(MEMIMG_FAMILY_EXTEND, src, sp, gb, graph != nullptr, transparent, false, d, &out)) {
        std::memcpy(dp, &out, static_cast<size_t>(db));
      }
    }
  }
}

class ExtendLoops : public testing::TestWithParam<std::tuple<int, int, bool>> {};

TEST_P(ExtendLoops, EveryCombinationMatchesTheScalarRules) {
  const int depth = std::get<0>(GetParam()), kind = std::get<1>(GetParam());
  const bool old = MemImg_SetFastLoops(std::get<2>(GetParam()));
  const int type = depth == 16 ? 0 : 1;
  const uint32_t keyValue = kind == MEMIMG_SRC_PALETTE ? 17 : (depth == 16 ? 0x1234 : 0x00FF00FF);
  std::mt19937 rng(depth * 7 + kind);
  for (int mode : kModes) {
    for (int f = 0; f < 8; f++) {
      for (int round = 0; round < 4; round++) {
        const int sw = 1 + static_cast<int>(rng() % 9), sh = 1 + static_cast<int>(rng() % 5);
        Img src(sw, sh, type, kind == MEMIMG_SRC_ALPHA, kind == MEMIMG_SRC_PALETTE, 0, keyValue);
        RandomSource(src, rng);
        Img graph(sw, sh, 2);
        graph.fillRandom(rng);
        Img dst(40, 20, type), expect(40, 20, type);
        dst.fillRandom(rng);
        for (int y = 0; y < 20; y++)
          for (int x = 0; x < 40; x++) expect.set(x, y, dst.px(x, y));
        SetState(mode, static_cast<int>(rng() % 4 == 0 ? (rng() % 2) * 255 : rng() % 256),
                 (f & 2) ? (rng() | 0xFF000000u) : 0xFFFFFFu, {3, 2, 37, 18});
        MemImg_SetBlendGraphParam(static_cast<int>(rng() % 256), static_cast<int>(rng() % 256));
        const int x1 = static_cast<int>(rng() % 50) - 5, y1 = static_cast<int>(rng() % 26) - 3;
        const int x2 = static_cast<int>(rng() % 50) - 5, y2 = static_cast<int>(rng() % 26) - 3;
        const MEMIMG_RECT rect = {x1, y1, x2, y2};
        const MEMIMG* g = (f & 4) ? graph.get() : nullptr;
        MemImg_DrawExtend(dst.get(), src.get(), &rect, f & 1, g);
        if (std::abs(x2 - x1) == sw && std::abs(y2 - y1) == sh && x2 > x1 && y2 > y1) {
          RefDrawPlain(expect.get(), src.get(), x1, y1, f & 1, g, false);  // handed to the plain blit
        } else {
          RefDrawExtend(expect.get(), src.get(), rect, f & 1, g);
        }
        for (int j = 0; j < 20; j++)
          for (int i = 0; i < 40; i++)
            ASSERT_EQ(dst.px(i, j), expect.px(i, j)) << "mode " << mode << " flags " << f << " rect " << x1 << ","
                                                     << y1 << "," << x2 << "," << y2 << " source " << sw << "x" << sh;
      }
    }
  }
  MemImg_SetFastLoops(old);
}

INSTANTIATE_TEST_SUITE_P(Kinds, ExtendLoops,
                         testing::Combine(testing::Values(16, 32),
                                          testing::Values(MEMIMG_SRC_DIRECT, MEMIMG_SRC_ALPHA, MEMIMG_SRC_PALETTE),
                                          testing::Bool()));

// A 32-bit alpha source stretched in mode 0 or 1 without graph or brightness (window skins, zoomed
// sprites) takes the row loops: wide, mirrored and clipped rectangles, opacities near both ends,
// rows of one pixel.
TEST(DrawExtend, AlphaSourceRowsMatchTheScalarRules) {
  std::mt19937 rng(41);
  const int params[] = {1, 2, 128, 230, 254, 255};
  for (bool wideLoops : {true, false})
    for (int mode : {0, 1})
      for (int key = 0; key < 2; key++)
        for (int param : params)
          for (int round = 0; round < 6; round++) {
            const int sw = 1 + static_cast<int>(rng() % 13), sh = 1 + static_cast<int>(rng() % 5);
            Img src(sw, sh, 1, 1, 0, 0, 0x00FF00FF);
            RandomSource(src, rng);
            if (round == 5)
              for (int x = 1; x < sw; x++) src.set(x, 0, src.px(0, 0));  // a plain row, as a skin's centre
            Img dst(80, 24, 1), expect(80, 24, 1);
            dst.fillRandom(rng);
            for (int y = 0; y < 24; y++)
              for (int x = 0; x < 80; x++) expect.set(x, y, dst.px(x, y));
            SetState(mode, param, 0xFFFFFFu, {1, 1, 77, 23});
            int x1 = static_cast<int>(rng() % 20) - 6, x2 = x1 + 9 + static_cast<int>(rng() % 70);
            int y1 = static_cast<int>(rng() % 8) - 3, y2 = y1 + 1 + static_cast<int>(rng() % 20);
            if (round % 3 == 1) std::swap(x1, x2);
            if (round % 3 == 2) std::swap(y1, y2);
            const MEMIMG_RECT rect = {x1, y1, x2, y2};
            const bool oldWide = MemImg_SetWideLoops(wideLoops);  // the sixteen-pixel loops, then the eight-pixel ones
            MemImg_DrawExtend(dst.get(), src.get(), &rect, key, nullptr);
            MemImg_SetWideLoops(oldWide);
            RefDrawExtend(expect.get(), src.get(), rect, key, nullptr);
            for (int j = 0; j < 24; j++)
              for (int i = 0; i < 80; i++)
                ASSERT_EQ(dst.px(i, j), expect.px(i, j)) << "wide " << wideLoops << " mode " << mode << " key " << key
                                                         << " param " << param << " at " << i << "," << j;
          }
}

std::vector<uint32_t> Row(Img& img, int y) {
  std::vector<uint32_t> v;
  for (int x = 0; x < img->width; x++) v.push_back(img.px(x, y));
  return v;
}

TEST(DrawExtend, ColumnsFollowTheStep) {
  InitTables();
  struct Case {
    int sw, left, right;
    std::vector<uint32_t> want;
  } cases[] = {
      {2, 0, 4, {0, 0, 1, 1, 99}}, {4, 0, 2, {0, 2, 99, 99, 99}}, {3, 0, 5, {0, 0, 1, 1, 2}},
      {3, 3, 0, {2, 1, 0, 99, 99}},  // mirrored: the leftmost column shows the rightmost
      {2, 5, 1, {99, 1, 1, 0, 0}},
  };
  for (const Case& k : cases) {
    Img src(k.sw, 1, 1), dst(5, 1, 1);
    for (int x = 0; x < k.sw; x++) src.set(x, 0, uint32_t(x));
    MemImg_Clear(dst.get(), nullptr, 99);
    SetState(0, 0, 0xFFFFFF, {0, 0, 5, 1});
    const MEMIMG_RECT r = {k.left, 0, k.right, 1};
    MemImg_DrawExtend(dst.get(), src.get(), &r, 0, nullptr);
    EXPECT_EQ(Row(dst, 0), k.want) << k.sw << " into " << k.left << ".." << k.right;
  }
}

// A clipped draw equals the same region of an unclipped one, for every clip edge position.
TEST(DrawExtend, ClippedDrawsShowWhatTheUnclippedDrawShows) {
  InitTables();
  std::mt19937 rng(3);
  Img src(7, 5, 1);
  src.fillRandom(rng);
  const MEMIMG_RECT rects[] = {{2, 1, 21, 14}, {20, 13, 3, 2}, {1, 1, 6, 4}, {0, 0, 7, 5}};
  for (const MEMIMG_RECT& rect : rects) {
    Img full(24, 16, 1);
    MemImg_Clear(full.get(), nullptr, 0);
    SetState(1, 200, 0xFFFFFF, {0, 0, 24, 16});
    MemImg_DrawExtend(full.get(), src.get(), &rect, 0, nullptr);
    for (int edge = 0; edge < 24; edge++) {
      const MEMIMG_RECT clips[] = {{edge, 0, 24, 16}, {0, 0, edge, 16}, {0, edge % 16, 24, 16}, {0, 0, 24, edge % 16}};
      for (const MEMIMG_RECT& clip : clips) {
        Img part(24, 16, 1);
        MemImg_Clear(part.get(), nullptr, 0);
        SetState(1, 200, 0xFFFFFF, clip);
        MemImg_DrawExtend(part.get(), src.get(), &rect, 0, nullptr);
        MemImg_DrawPlain(part.get(), src.get(), rect.left - 30, rect.top, 0, nullptr);  // outside: nothing
        for (int y = 0; y < 16; y++)
          for (int x = 0; x < 24; x++) {
            const bool inside = x >= clip.left && x < clip.right && y >= clip.top && y < clip.bottom;
            ASSERT_EQ(part.px(x, y), inside ? full.px(x, y) : 0u) << x << "," << y << " edge " << edge;
          }
      }
    }
  }
}

TEST(DrawPlain, ClippedDrawsShowWhatTheUnclippedDrawShows) {
  InitTables();
  std::mt19937 rng(4);
  Img src(9, 6, 1, 1);
  src.fillRandom(rng);
  Img base(20, 12, 1);
  base.fillRandom(rng);
  auto draw = [&](Img& out, MEMIMG_RECT clip) {
    for (int y = 0; y < 12; y++)
      for (int x = 0; x < 20; x++) out.set(x, y, base.px(x, y));
    SetState(2, 180, 0x80FF40, clip);
    MemImg_DrawPlain(out.get(), src.get(), 5, 3, 1, nullptr);
  };
  Img full(20, 12, 1);
  draw(full, {0, 0, 20, 12});
  for (int edge = 0; edge <= 20; edge++) {
    const MEMIMG_RECT clips[] = {{edge, 0, 20, 12}, {0, 0, edge, 12}, {0, edge % 13, 20, 12}, {0, 0, 20, edge % 13}};
    for (const MEMIMG_RECT& clip : clips) {
      Img part(20, 12, 1);
      draw(part, clip);
      for (int y = 0; y < 12; y++)
        for (int x = 0; x < 20; x++) {
          const bool inside = x >= clip.left && x < clip.right && y >= clip.top && y < clip.bottom;
          ASSERT_EQ(part.px(x, y), inside ? full.px(x, y) : base.px(x, y)) << x << "," << y << " edge " << edge;
        }
    }
  }
}

// Each case draws a 1 x 1 source into a 2 x 1 rectangle; both pixels show the result.
TEST(DrawExtend, SixteenBitVectors) {
  InitTables();
  struct Case {
    int palette, alpha, key;
    uint32_t colorKey, pixel, paletteEntry;
    int mode, param;
    uint32_t brightness, dest, want;
    int graphValue;  // -1 none, else the table value
  } cases[] = {
      {1, 0, 1, 7, 7, 0x1234, 0, 0, 0xFFFFFF, 0x5555, 0x5555, -1},
      {1, 0, 1, 7, 6, 0x1234, 0, 0, 0xFFFFFF, 0x5555, 0x1234, -1},
      {1, 0, 1, 263, 7, 0x1234, 0, 0, 0xFFFFFF, 0x5555, 0x1234, -1},
      {0, 0, 1, 0x1234, 0x1234, 0, 0, 0, 0xFFFFFF, 0x5555, 0x5555, -1},
      {0, 0, 1, 0x11234, 0x1234, 0, 0, 0, 0xFFFFFF, 0x5555, 0x1234, -1},
      {0, 1, 0, 0, 0xFFFFFF, 0, 0, 0, 0xFFFFFF, 0x0000, 0xF7DE, -1},
      {0, 1, 0, 0, 0x00FFFF, 0, 0, 0, 0xFFFFFF, 0x1111, 0x1111, -1},
      {0, 1, 1, 0, 0xFFFFFF, 0, 0, 0, 0xFFFFFF, 0x0000, 0xFFFF, -1},
      {0, 1, 1, 0, 0x00FFFF, 0, 0, 0, 0xFFFFFF, 0x1111, 0x1111, -1},
      {0, 1, 1, 0, 0x80FFFF, 0, 0, 0, 0xFFFFFF, 0x0000, 0x7BEF, -1},
      {0, 1, 1, 0, 0x00FFFF, 0, 4, 0, 0xFFFFFF, 0x8410, 0x8410, -1},
      {0, 1, 0, 0, 0x00FFFF, 0, 4, 0, 0xFFFFFF, 0x8410, 0x0000, -1},
      {0, 1, 1, 0, 0xFFFFFF, 0, 4, 0, 0xFFFFFF, 0x8410, 0x7BEF, -1},
      {0, 1, 0, 0, 0xFF0020, 0, 11, 255, 0xFFFFFF, 0x07E0, 0x0020, -1},
      {0, 1, 1, 0, 0xFF0020, 0, 11, 255, 0xFFFFFF, 0x07E0, 0x0000, -1},
      {0, 1, 0, 0, 0xFF0020, 0, 11, 255, 0xFEFFFE, 0x07E0, 0x0000, -1},
      {1, 0, 0, 0, 3, 0x0000, 3, 0, 0xFFFFFF, 0x1234, 0x1A14, -1},
      {0, 0, 0, 0, 0x0000, 0, 3, 0, 0xFFFFFF, 0x1234, 0x1234, -1},
      {1, 0, 0, 0, 3, 0x001F, 2, 255, 0xFFFFFF, 0x0001, 0x003F, -1},
      {1, 0, 0, 0, 3, 0x001F, 1, 128, 0xFFFFFF, 0x0000, 0x000F, -1},
      {1, 0, 0, 0, 3, 0x0000, 1, 128, 0xFFFFFF, 0x001F, 0x0010, -1},
      {1, 0, 0, 0, 3, 0xF800, 0, 0, 0xFFFFFF, 0x0000, 0x7800, 128},
      {1, 0, 0, 0, 3, 0xFFFF, 0, 0, 0x808080, 0x0000, 0x7BEF, -1},
      {1, 0, 0, 0, 3, 0xFFFF, 10, 255, 0xFFFFFF, 0x1234, 0x0000, -1},
      {1, 0, 0, 0, 3, 0x0000, 10, 255, 0xFFFFFF, 0x1234, 0xFFFF, -1},
  };
  for (const Case& k : cases) {
    Img src(1, 1, 0, k.alpha, k.palette, 0, k.colorKey), dst(2, 1, 0), graph(1, 1, 2);
    src.set(0, 0, k.pixel);
    if (k.palette) static_cast<uint16_t*>(src->store->palette)[k.pixel] = static_cast<uint16_t>(k.paletteEntry);
    MemImg_Clear(dst.get(), nullptr, k.dest);
    SetState(k.mode, k.param, k.brightness, {0, 0, 2, 1});
    MemImg_SetBlendGraphParam(128, 255);
    MemImg_Clear(graph.get(), nullptr, static_cast<uint32_t>(k.graphValue));
    const MEMIMG_RECT r = {0, 0, 2, 1};
    MemImg_DrawExtend(dst.get(), src.get(), &r, k.key, k.graphValue >= 0 ? graph.get() : nullptr);
    EXPECT_EQ(dst.px(0, 0), k.want) << std::hex << "pixel " << k.pixel << " mode " << std::dec << k.mode;
    EXPECT_EQ(dst.px(1, 0), k.want);
  }
}

TEST(DrawExtend, ThirtyTwoBitVectors) {
  InitTables();
  struct Case {
    int palette, alpha, key;
    uint32_t colorKey, pixel, paletteEntry;
    int mode, param;
    uint32_t dest, want;
  } cases[] = {
      {1, 0, 1, 5, 5, 0x01020304, 0, 0, 0xAAAAAAAA, 0xAAAAAAAA},
      {1, 0, 1, 5, 6, 0x01020304, 0, 0, 0xAAAAAAAA, 0x01020304},
      {1, 0, 1, 261, 5, 0x01020304, 0, 0, 0xAAAAAAAA, 0x01020304},
      {0, 0, 1, 0x12345678, 0x12345678, 0, 0, 0, 0xAAAAAAAA, 0xAAAAAAAA},
      {0, 0, 1, 0x12345678, 0x13345678, 0, 0, 0, 0xAAAAAAAA, 0x13345678},
      {0, 1, 0, 0, 0xFFFFFFFF, 0, 0, 0, 0x11000000, 0x11FEFEFE},
      {0, 1, 0, 0, 0x00FFFFFF, 0, 0, 0, 0x11223344, 0x11223344},
      {0, 1, 1, 0, 0xFF123456, 0, 0, 0, 0x11000000, 0xFF123456},
      {0, 1, 1, 0, 0x00FFFFFF, 0, 0, 0, 0x11223344, 0x11223344},
      {0, 1, 1, 0, 0x80FFFFFF, 0, 0, 0, 0x11000000, 0x117F7F7F},
      {0, 1, 1, 0, 0x00FFFFFF, 0, 4, 0, 0x11223344, 0x11223344},
      {0, 1, 0, 0, 0x00FFFFFF, 0, 4, 0, 0x11223344, 0x11000000},
      {1, 0, 0, 0, 9, 0x00000000, 3, 0, 0xFF123456, 0x00133556},
      {0, 0, 0, 0, 0x00000000, 0, 3, 0, 0xFF123456, 0xFF123456},
  };
  for (const Case& k : cases) {
    Img src(1, 1, 1, k.alpha, k.palette, 0, k.colorKey), dst(2, 1, 1);
    src.set(0, 0, k.pixel);
    if (k.palette) static_cast<uint32_t*>(src->store->palette)[k.pixel] = k.paletteEntry;
    MemImg_Clear(dst.get(), nullptr, k.dest);
    SetState(k.mode, k.param, 0xFFFFFF, {0, 0, 2, 1});
    const MEMIMG_RECT r = {0, 0, 2, 1};
    MemImg_DrawExtend(dst.get(), src.get(), &r, k.key, nullptr);
    EXPECT_EQ(dst.px(0, 0), k.want) << std::hex << "pixel " << k.pixel << " mode " << std::dec << k.mode;
    EXPECT_EQ(dst.px(1, 0), k.want);
  }
}

TEST(DrawExtend, HugeZoomsEndAndDrawTheirVisiblePart) {
  InitTables();
  Img src(1, 1, 1), dst(50, 2, 1);
  src.set(0, 0, 0x00123456);
  SetState(0, 0, 0xFFFFFF, {0, 0, 50, 2});
  // 65,536 pixels wide: its 16.16 step no longer fits 32 bits.
  const MEMIMG_RECT rects[] = {{0, 0, 65536, 1}, {INT_MIN, INT_MIN, INT_MAX, INT_MAX}, {INT_MAX, 0, INT_MIN, 2}};
  for (const MEMIMG_RECT& r : rects) {
    MemImg_Clear(dst.get(), nullptr, 0);
    MemImg_DrawExtend(dst.get(), src.get(), &r, 0, nullptr);
    EXPECT_EQ(dst.px(0, 0), 0x00123456u);
    EXPECT_EQ(dst.px(49, 0), 0x00123456u);
  }
  // A source far wider than the rectangle has no step: nothing is drawn, nothing loops.
  Img wide(16384, 1, 1);
  MemImg_Clear(wide.get(), nullptr, 0x00FFFFFF);
  MemImg_Clear(dst.get(), nullptr, 0);
  const MEMIMG_RECT tiny = {0, 0, 1, 1};
  MemImg_DrawExtend(dst.get(), wide.get(), &tiny, 0, nullptr);  // step 4 in 16.16: drawn
  EXPECT_EQ(dst.px(0, 0), 0x00FFFFFFu);
}

// ---- Filled rectangle ----

TEST(DrawSolidRect, FillsTheNormalisedClippedRectangle) {
  InitTables();
  Img img(100, 50, 1);
  auto count = [&](uint32_t v) {
    int n = 0;
    for (uint32_t p : img.pixelsCopy()) n += p == v;
    return n;
  };
  SetState(0, 0, 0xFFFFFF, {0, 0, 100, 50});
  MemImg_Clear(img.get(), nullptr, 0);
  MemImg_DrawSolidRect(img.get(), nullptr, 7);
  EXPECT_EQ(count(7), 5000);
  SetState(0, 0, 0xFFFFFF, {10, 10, 20, 20});
  MemImg_Clear(img.get(), nullptr, 0);
  MemImg_DrawSolidRect(img.get(), nullptr, 7);
  EXPECT_EQ(count(7), 100);
  SetState(0, 0, 0xFFFFFF, {0, 0, 100, 50});
  MemImg_Clear(img.get(), nullptr, 0);
  const MEMIMG_RECT reversed = {30, 40, 10, 20};
  MemImg_DrawSolidRect(img.get(), &reversed, 9);
  EXPECT_EQ(count(9), 400);
  EXPECT_EQ(img.px(10, 20), 9u);
  EXPECT_EQ(img.px(29, 39), 9u);
  EXPECT_EQ(img.px(30, 39), 0u);
  const MEMIMG_RECT empty[] = {{5, 5, 5, 9}, {200, 0, 300, 10}};
  for (const MEMIMG_RECT& r : empty) {
    MemImg_DrawSolidRect(img.get(), &r, 11);
    EXPECT_EQ(count(11), 0);
  }
  for (int mode : {0, 1, 2, 3, 4, 10, 11}) {
    for (int palette = 0; palette < 2; palette++) {
      Img bad(4, 4, 1, !palette, palette);
      MemImg_Clear(bad.get(), nullptr, 0x01010101);
      SetState(mode, 128, 0xFFFFFF, {0, 0, 4, 4});
      MemImg_DrawSolidRect(bad.get(), nullptr, 0x00FFFFFF);
      for (uint32_t p : bad.pixelsCopy()) EXPECT_EQ(p, palette ? 0x01u : 0x01010101u);
    }
  }
}

TEST(DrawSolidRect, WorkedColours) {
  InitTables();
  struct Case {
    int depth, mode, param;
    uint32_t brightness, dest, color, want;
  } cases[] = {
      {32, 1, 255, 0xFFFFFF, 0x11223344, 0xAB102030, 0xAB102030},
      {32, 1, 254, 0xFFFFFF, 0x11000000, 0xABFFFFFF, 0x11FDFDFD},
      {32, 7, 255, 0xFFFFFF, 0x11223344, 0xAB102030, 0x11223344},
      {32, 12, 255, 0xFFFFFF, 0x11223344, 0xAB102030, 0x11223344},
      {32, 2, 255, 0xFFFFFF, 0x00C802C8, 0x00640064, 0x01FF03FF},
      {32, 2, 255, 0xFFFFFF, 0x00000000, 0x00000000, 0x00000000},
      {32, 2, 255, 0xFFFFFF, 0x00000000, 0x00010101, 0x00010101},  // odd channels on black stay odd
      {32, 2, 255, 0xFFFFFF, 0x00010101, 0x00000000, 0x00010101},
      {32, 3, 255, 0xFFFFFF, 0xAB102030, 0x00000000, 0x00112130},
      {16, 3, 255, 0xFFFFFF, 0xFFFF, 0xFFFF, 0x0800},
      {32, 0, 0, 0xFF80FF, 0x00000000, 0xABC8C8C8, 0xABC764C7},
      {32, 0, 0, 0xFFFFFF, 0x00000000, 0xABC8C8C8, 0xABC8C8C8},
      {32, 0, 0, 0x01FFFFFF, 0x00000000, 0xABC8C8C8, 0xABC8C8C8},
      {32, 4, 0, 0xFFFFFF, 0x55FFFFFF, 0x00808080, 0x557F7F7F},
      {32, 1, 128, 0xFFFFFF, 0x00000000, 0x000000FF, 0x0000007F},
      {16, 1, 128, 0xFFFFFF, 0x0000, 0x001F, 0x000F},
      {32, 10, 0, 0xFFFFFF, 0x12345678, 0x00FFFFFF, 0x12345678},
      {32, 11, 0, 0xFFFFFF, 0x12345678, 0x00000000, 0x12345678},
      {16, 0, 0, 0x808080, 0x0000, 0xFFFF, 0x7BEF},
      {16, 0, 0, 0x40FF80, 0x0000, 0xFFFF, 0x3FCF},
  };
  for (const Case& k : cases) {
    Img img(3, 2, k.depth == 16 ? 0 : 1);
    MemImg_Clear(img.get(), nullptr, k.dest);
    SetState(k.mode, k.param, k.brightness, {0, 0, 3, 2});
    MemImg_DrawSolidRect(img.get(), nullptr, k.color);
    for (uint32_t p : img.pixelsCopy()) EXPECT_EQ(p, k.want) << std::hex << k.color << " mode " << std::dec << k.mode;
  }
}

// The additive box (mode 2 at full strength, as a tone draws it) on every loop, for every value of
// each channel on both sides and both states of the saturation below it, against the channel-by-
// channel rule. Row k varies channel k; the right half saturates the channel below; the fourth byte
// of the screen is random and must not survive.
TEST(DrawSolidRect, AdditiveBoxMatchesThePackedAddForEveryChannelValue) {
  InitTables();
  struct Loops {
    bool fast, wide;
  } loops[] = {{false, false}, {true, false}, {true, true}};
  std::mt19937 rng(3);
  for (const Loops& l : loops) {
    const bool oldFast = MemImg_SetFastLoops(l.fast), oldWide = MemImg_SetWideLoops(l.wide);
    for (uint32_t v = 0; v < 256; v++) {
      // Odd clip start: the wide loops' first and last pixels go through masked lanes.
      Img img(515, 3, 1);
      for (int k = 0; k < 3; k++)
        for (int x = 0; x < 512; x++) {
          uint32_t d = static_cast<uint32_t>(rng()) & ~(0xFFu << 8 * k);
          d |= static_cast<uint32_t>(x & 255) << 8 * k;
          if (k > 0) d = (d & ~(0xFFu << 8 * (k - 1))) | (x >= 256 ? 0xFFu : 0u) << 8 * (k - 1);
          img.set(x + 3, k, d);
        }
      const std::vector<uint32_t> before = img.pixelsCopy();
      // The colour's fourth byte is dropped as the screen colour's is.
      const uint32_t colour = v * 0x00010101u | static_cast<uint32_t>(rng()) << 24;
      SetState(2, 255, 0xFFFFFF, {3, 0, 515, 3});
      MemImg_DrawSolidRect(img.get(), nullptr, colour);
      for (int k = 0; k < 3; k++)
        for (int x = 3; x < 515; x++) {
          const uint32_t d = before[static_cast<size_t>(k * 515 + x)];
          ASSERT_EQ(img.px(x, k), MemImg_RefPackedAdd(32, d, colour & 0x00FFFFFFu))
              << "fast " << l.fast << " wide " << l.wide << std::hex << " colour " << colour << " screen " << d;
        }
    }
    MemImg_SetFastLoops(oldFast);
    MemImg_SetWideLoops(oldWide);
  }
}

// A box larger than the near caches is walked four rows at a time, a quarter of the box apart:
// rows left over, and quarters that start at different places in a cache line, so that any of them
// can have one whole line more than another, at every clip start within a line.
TEST(DrawSolidRect, ScreenSizedAdditiveBoxMatchesThePackedAdd) {
  InitTables();
  std::mt19937 rng(39);
  Img img(1043, 519, 1);  // rows 4,176 bytes apart; 129 rows (a quarter): a quarter of a line
  const uint32_t colours[] = {0x00281808u, 0x00FFFFFFu, 0x7F01FF80u};
  for (int left = 0; left < 16; left++) {
    const uint32_t colour = colours[left % 3];
    img.fillRandom(rng);
    const std::vector<uint32_t> before = img.pixelsCopy();
    SetState(2, 255, 0xFFFFFF, {left, 0, left + 1027, 519});
    MemImg_DrawSolidRect(img.get(), nullptr, colour);
    const std::vector<uint32_t> after = img.pixelsCopy();
    for (size_t i = 0; i < after.size(); i++) {
      const int x = static_cast<int>(i % 1043);
      const uint32_t want =
          x < left || x >= left + 1027 ? before[i] : MemImg_RefPackedAdd(32, before[i], colour & 0x00FFFFFFu);
      ASSERT_EQ(after[i], want) << std::hex << "colour " << colour << std::dec << " left " << left << " at " << x
                                << "," << i / 1043;
    }
  }
}

// The filled rectangle against the scalar rules: its colour is prepared by a shift, then blended
// as a source without factors.
TEST(DrawSolidRect, RandomFillsMatchTheScalarRules) {
  InitTables();
  std::mt19937 rng(11);
  for (int depth : {16, 32}) {
    for (int mode : kModes) {
      for (int round = 0; round < 20; round++) {
        Img img(9, 5, depth == 16 ? 0 : 1);
        img.fillRandom(rng);
        const std::vector<uint32_t> before = img.pixelsCopy();
        const int p = static_cast<int>(rng() % 4 == 0 ? (rng() % 2) * 255 : rng() % 256);
        const uint32_t brightness = rng() % 3 == 0 ? 0xFFFFFF : rng();
        uint32_t color = rng();
        if (depth == 16) color &= 0xFFFF;
        SetState(mode, p, brightness, {0, 0, 9, 5});
        const MEMIMG_RECT r = {static_cast<int>(rng() % 12) - 2, static_cast<int>(rng() % 8) - 2,
                               static_cast<int>(rng() % 12) - 2, static_cast<int>(rng() % 8) - 2};
        MemImg_DrawSolidRect(img.get(), &r, color);
        uint32_t prepared = color;
        if (MemImg_BrightnessActive(brightness)) {
          const int shifts16[3] = {11, 5, 0}, widths16[3] = {5, 6, 5}, shifts32[3] = {16, 8, 0};
          prepared = depth == 16 ? 0 : (color & 0xFF000000u);
          for (int c = 0; c < 3; c++) {
            const uint32_t k = (brightness >> (16 - 8 * c)) & 0xFF;
            const int sh = depth == 16 ? shifts16[c] : shifts32[c];
            const uint32_t m = depth == 16 ? (1u << widths16[c]) - 1 : 255;
            prepared |= ((((color >> sh) & m) * k) / 256) << sh;
          }
        }
        const int gated = MemImg_GateMode(mode, p, false);
        MEMIMG_REF_CALL call{MEMIMG_FAMILY_PLAIN, depth, MEMIMG_SRC_DIRECT, gated, p, 0xFFFFFF, 0, 0, 0};
        const int l = std::min(r.left, r.right), rr = std::max(r.left, r.right);
        const int t = std::min(r.top, r.bottom), b = std::max(r.top, r.bottom);
        for (int y = 0; y < 5; y++) {
          for (int x = 0; x < 9; x++) {
            const uint32_t d = before[static_cast<size_t>(y * 9 + x)];
            const bool inside = x >= l && x < rr && y >= t && y < b && gated >= 0;
            const uint32_t want = inside ? MemImg_RefCombine(call, MEMIMG_PX_NOFACTOR, prepared, 255, 0, d) : d;
            ASSERT_EQ(img.px(x, y), want) << "depth " << depth << " mode " << mode << " p " << p << " at " << x << ","
                                          << y << std::hex << " colour " << color << " brightness " << brightness;
          }
        }
      }
    }
  }
}

// Rows that end where their buffer ends: the last pixels of a row are read and written within it.
TEST(DrawPlain, RowsEndingAtTheBufferEnd) {
  InitTables();
  std::mt19937 rng(5);
  for (int mode : {0, 1, 2, 3, 4, 10, 11}) {
    for (int kind : {MEMIMG_SRC_DIRECT, MEMIMG_SRC_ALPHA}) {
      std::vector<uint32_t> srcBits(13 * 3), dstBits(13 * 3), want;
      for (uint32_t& v : srcBits) v = rng();
      for (uint32_t& v : dstBits) v = rng();
      MEMIMG src{}, dst{}, ref{};
      ASSERT_EQ(MemImg_Create(&src, 13, 3, 52, 0, 1, 0, kind == MEMIMG_SRC_ALPHA, 0, srcBits.data()), 0);
      ASSERT_EQ(MemImg_Create(&dst, 13, 3, 52, 0, 1, 0, 0, 0, dstBits.data()), 0);
      std::vector<uint32_t> refBits = dstBits;
      ASSERT_EQ(MemImg_Create(&ref, 13, 3, 52, 0, 1, 0, 0, 0, refBits.data()), 0);
      SetState(mode, 77, 0xFFFFFF, {0, 0, 13, 3});
      MemImg_DrawPlain(&dst, &src, 0, 0, 1, nullptr);
      RefDrawPlain(&ref, &src, 0, 0, 1, nullptr, false);
      EXPECT_EQ(dstBits, refBits) << "mode " << mode << " kind " << kind;
      MemImg_Release(&src);
      MemImg_Release(&dst);
      MemImg_Release(&ref);
    }
  }
}

}  // namespace
