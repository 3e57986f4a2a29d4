// The rotated blit: placement, scaling and turning of the walk, and its pixel rules against the
// scalar reference and the worked values.
#include "MemImgTestUtil.h"
#include "RoDudUziFast.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

using namespace memimg_test;

namespace {

// Gives the 256 palette entries random colours, 16 or 32 bits wide to match the store's colour
// type. An image without a palette returns before any rng() call, so the random sequence that
// follows differs between source kinds.
void RandomPalette(Img& img, std::mt19937& rng) {
  if (!img->store->usePalette) return;
  for (int i = 0; i < 256; i++) {
    if (img->store->colorType == MEMIMG_COLOR_16) {
      static_cast<uint16_t*>(img->store->palette)[i] = static_cast<uint16_t>(rng());
    } else {
      static_cast<uint32_t*>(img->store->palette)[i] = static_cast<uint32_t>(rng());
    }
  }
}

// Sources drawn with keys, alpha 0 and 255 and the key value itself among their pixels.
void Salt(Img& src, std::mt19937& rng) {
  // The random fill has to come first: the loops below overwrite chosen pixels, and a later fill
  // would wipe out the key and alpha values they plant.
  src.fillRandom(rng);
  RandomPalette(src, rng);
  // A 16-bit alpha pixel keeps its colour in bits 0 to 15 and its alpha in bits 16 to 23; a 32-bit
  // one has its alpha in bits 24 to 31.
  const uint32_t alphaShift = src->store->colorType == MEMIMG_COLOR_16 ? 16 : 24;
  for (int y = 0; y < src->height; y++) {
    for (int x = 0; x < src->width; x++) {
      if (rng() % 5 == 0) src.set(x, y, src->store->colorKey);
      // This runs after the key is set, so a pixel can hold the key colour under alpha 0 or 255.
      // About one pixel in six gets each extreme, and the rest keep the alpha they had.
      if (src->store->useAlpha && rng() % 3 == 0) {
        const uint32_t v = src.px(x, y) & ~(0xFFu << alphaShift);
        src.set(x, y, v | ((rng() % 2) ? 0xFFu << alphaShift : 0));
      }
    }
  }
}

// At angle 0 and scale 1 each source pixel (c, r) lands on (x - w/2 + c, y - h/2 + r): every
// combination of kind, mode, graph, brightness and key against the scalar rules.
TEST(DrawRotate, UnturnedPixelsFollowTheScalarRules) {
  InitTables();
  std::mt19937 rng(2);
  ForEachArm([&](const Arm& arm) {
    // Drawn about (6, 5), the 6 x 4 source covers columns 3 to 8 and rows 3 to 6 of the 12 x 10
    // destination. That leaves a border on all four sides in which a stray write shows up.
    Img src(6, 4, arm.colorType(), arm.kind == MEMIMG_SRC_ALPHA, arm.kind == MEMIMG_SRC_PALETTE, 0, 0x5);
    Salt(src, rng);
    // The graph is one column and one row larger than the source, so it has to be walked by its
    // own pitch and not by the source's.
    Img dst(12, 10, arm.colorType()), g(7, 5, MEMIMG_COLOR_32, 0, 1);
    dst.fillRandom(rng);
    g.fillRandom(rng);
    const int p = SetArmState(arm, rng, {0, 0, 12, 10});
    // Taken before the draw, because blending modes need the old destination value and skipped
    // pixels must still equal it.
    const std::vector<uint32_t> before = dst.pixelsCopy();
    MemImg_DrawRotate(dst.get(), src.get(), 6, 5, 0.0f, 1.0f, 1.0f, arm.key, 0, 0, arm.graph ? g.get() : nullptr);
    for (int y = 0; y < 10; y++) {
      for (int x = 0; x < 12; x++) {
        uint32_t want = before[size_t(y * 12 + x)];
        // The source's top left corner is at 6 - 6/2 = 3 and 5 - 4/2 = 3, which turns (x, y) back
        // into source column and row.
        const int c = x - 3, r = y - 3;
        if (c >= 0 && c < 6 && r >= 0 && r < 4) {
          const uint8_t gb = g->pixels[int64_t(r) * g->store->pitch + c];
          uint32_t out;
          // RefPixel returning false means that the rules leave this pixel alone, and want then
          // stays at the old destination value.
          if (RefPixel(MEMIMG_FAMILY_ROTATE, src.get(), src.at(c, r), gb, arm.graph, arm.key, false, want, &out)) {
            want = out;
          }
        }
        ASSERT_EQ(dst.px(x, y), want) << "depth " << arm.depth << " kind " << arm.kind << " mode " << arm.mode
                                      << " graph " << arm.graph << " bright " << arm.bright << " key " << arm.key
                                      << " p " << p << " at " << x << "," << y;
      }
    }
  });
}

// Unturned, the rotated blit is the plain blit at scale 1 and the stretched blit at scale 2, for
// every source without alpha; with alpha the families part only where their rules say (the plain
// blit copies in mode 0 without the key, the stretched blit skips alpha 0 in every mode).
TEST(DrawRotate, UnturnedEqualsThePlainAndTheStretchedBlit) {
  InitTables();
  std::mt19937 rng(5);
  ForEachArm([&](const Arm& arm) {
    Img src(6, 4, arm.colorType(), arm.kind == MEMIMG_SRC_ALPHA, arm.kind == MEMIMG_SRC_PALETTE, 0, 0x5);
    Salt(src, rng);
    Img g(6, 4, MEMIMG_COLOR_32, 0, 1);
    g.fillRandom(rng);
    SetArmState(arm, rng, {0, 0, 20, 16});
    const MEMIMG* graph = arm.graph ? g.get() : nullptr;
    for (int scale : {1, 2}) {
      // Skips the two places where the rules differ for alpha sources. At scale 1, mode 0 without
      // the key is a copy in the plain blit but a blend here: WorkedValues expects 0xFE for an
      // opaque 0xFF over 0. At scale 2 with the key and a mode from 4 up, this blit still draws
      // alpha 0 pixels, as in the worked mode 4 case that turns 0x12345678 into 0x12000000.
      if (arm.kind == MEMIMG_SRC_ALPHA && (scale == 1 ? arm.mode == 0 && !arm.key : arm.key && arm.mode >= 4)) continue;
      Img a(20, 16, arm.colorType()), b(20, 16, arm.colorType());
      a.fillRandom(rng);
      // Both destinations must start with the same pixels, or blended and skipped pixels would
      // differ for reasons that have nothing to do with the blits.
      std::memcpy(b->pixels, a->pixels, size_t(a->store->pitch) * 16);
      MemImg_DrawRotate(a.get(), src.get(), 10, 8, 0.0f, float(scale), float(scale), arm.key, 0, 0, graph);
      if (scale == 1) {
        // The rotated blit takes a centre and the plain one a corner: 10 - 6/2 = 7 and 8 - 4/2 =
        // 6.
        MemImg_DrawPlain(b.get(), src.get(), 7, 6, arm.key, graph);
      } else {
        // At scale 2 the source measures 12 x 8, so about (10, 8) it spans 10 - 6 = 4 to 16 across
        // and 8 - 4 = 4 to 12 down, with the right and bottom edges exclusive.
        const MEMIMG_RECT r = {4, 4, 16, 12};
        MemImg_DrawExtend(b.get(), src.get(), &r, arm.key, graph);
      }
      ASSERT_EQ(a.pixelsCopy(), b.pixelsCopy()) << "depth " << arm.depth << " kind " << arm.kind << " mode "
                                                << arm.mode << " graph " << arm.graph << " bright " << arm.bright
                                                << " key " << arm.key << " scale " << scale;
    }
  });
}

TEST(DrawRotate, ScaleTwoCoversBlocksAndOddSizesCentreOnTheLowerHalf) {
  InitTables();
  SetState(0, 0, 0xFFFFFF, {0, 0, 40, 40});
  Img src(5, 3, 1), dst(40, 40, 1);
  // Each source pixel gets its own nonzero value, so a destination pixel tells which column and
  // row it came from and cannot be mistaken for the cleared background.
  for (int r = 0; r < 3; r++)
    for (int c = 0; c < 5; c++) src.set(c, r, 0x100u + uint32_t(r * 5 + c));
  MemImg_Clear(dst.get(), nullptr, 0);
  MemImg_DrawRotate(dst.get(), src.get(), 20, 20, 0.0f, 1.0f, 1.0f, 0, 0, 0, nullptr);
  // Column w >> 1 lands on x, row h >> 1 on y.
  EXPECT_EQ(dst.px(20, 20), 0x100u + 7);
  // Checks two opposite corners and the pixel just past each. The five columns lie on x = 18 to 22
  // and the three rows on y = 19 to 21, so (22, 21) holds column 4 of row 2, value 2 * 5 + 4 = 14.
  EXPECT_EQ(dst.px(18, 19), 0x100u);
  EXPECT_EQ(dst.px(17, 19), 0u);
  EXPECT_EQ(dst.px(22, 21), 0x100u + 14);
  EXPECT_EQ(dst.px(23, 21), 0u);
  Img even(4, 2, 1);
  for (int r = 0; r < 2; r++)
    for (int c = 0; c < 4; c++) even.set(c, r, 0x200u + uint32_t(r * 4 + c));
  MemImg_Clear(dst.get(), nullptr, 0);
  MemImg_DrawRotate(dst.get(), even.get(), 20, 20, 0.0f, 2.0f, 2.0f, 0, 0, 0, nullptr);
  for (int y = 0; y < 40; y++) {
    for (int x = 0; x < 40; x++) {
      // The 4 x 2 source becomes 8 x 4 about (20, 20), starting at (16, 18). Halving the distance
      // from that corner gives the source pixel, so columns 16 and 17 both show column 0.
      const int c = (x - 16) >> 1, r = (y - 18) >> 1;
      const bool in = x >= 16 && x < 24 && y >= 18 && y < 22;
      ASSERT_EQ(dst.px(x, y), in ? 0x200u + uint32_t(r * 4 + c) : 0u) << x << "," << y;
    }
  }
  // A quarter turn clockwise: source (c, r) offsets (px, py) go to (-py, px).
  MemImg_Clear(dst.get(), nullptr, 0);
  // Offsets are counted from source pixel (2, 1), which lands on (20, 20). Pixel (0, 0) has offset
  // (-2, -1), turns to (1, -2) and lands on (21, 18), which is where c = y - 18 and r = 21 - x are
  // both 0.
  MemImg_DrawRotate(dst.get(), even.get(), 20, 20, float(M_PI / 2), 1.0f, 1.0f, 0, 0, 0, nullptr);
  for (int y = 0; y < 40; y++) {
    for (int x = 0; x < 40; x++) {
      const int c = y - 18, r = 21 - x;
      const bool in = c >= 0 && c < 4 && r >= 0 && r < 2;
      ASSERT_EQ(dst.px(x, y), in ? 0x200u + uint32_t(r * 4 + c) : 0u) << x << "," << y;
    }
  }
}

TEST(DrawRotate, RefusalsClipsAndFarOffDraws) {
  InitTables();
  std::mt19937 rng(4);
  Img src(8, 8, 1), dst(30, 30, 1), d16(30, 30, 0), pal(30, 30, 1, 0, 1), alpha(30, 30, 1, 1);
  src.fillRandom(rng);
  SetState(0, 0, 0xFFFFFF, {0, 0, 30, 30});
  // A 32-bit source is refused by a 16-bit destination, by one with a palette and by one with
  // alpha. The second call changes only the ninth argument and must be refused as well.
  for (Img* d : {&d16, &pal, &alpha}) {
    MemImg_Clear(d->get(), nullptr, 0);
    MemImg_DrawRotate(d->get(), src.get(), 15, 15, 0.3f, 1.0f, 1.0f, 0, 0, 0, nullptr);
    MemImg_DrawRotate(d->get(), src.get(), 15, 15, 0.3f, 1.0f, 1.0f, 0, 1, 0, nullptr);
    for (uint32_t p : d->pixelsCopy()) ASSERT_EQ(p, 0u);
  }
  const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
  // The image is cleared once here and checked once after the small graph below. A failure there
  // can therefore come from any of the draws in between: bad scales, far-off centres, modes that
  // draw nothing, or the graph.
  MemImg_Clear(dst.get(), nullptr, 0);
  // Each value is tried on one axis at a time with the other at 1, so neither axis can rely on the
  // other's check.
  for (float s : {0.0f, 1e-6f, -1e-6f, nan, inf, -inf, 1e30f}) {
    MemImg_DrawRotate(dst.get(), src.get(), 15, 15, 0.5f, s, 1.0f, 0, 0, 0, nullptr);
    MemImg_DrawRotate(dst.get(), src.get(), 15, 15, 0.5f, 1.0f, s, 0, 0, 0, nullptr);
  }
  // At scale 3 the 8 x 8 source is 24 pixels wide and about 34 across its diagonal, so none of
  // these centres brings it near the image. The INT32 limits also put the arithmetic around the
  // centre under strain.
  for (int x : {INT32_MIN, -100000, 100000, INT32_MAX}) {
    MemImg_DrawRotate(dst.get(), src.get(), x, 15, 0.5f, 3.0f, 3.0f, 0, 0, 0, nullptr);
    MemImg_DrawRotate(dst.get(), src.get(), 15, x, 0.5f, 3.0f, 3.0f, 0, 0, 0, nullptr);
  }
  for (int mode : {5, 7, 9, 12, -1}) {
    SetState(mode, 128, 0xFFFFFF, {0, 0, 30, 30});
    MemImg_DrawRotate(dst.get(), src.get(), 15, 15, 0.5f, 1.0f, 1.0f, 0, 0, 0, nullptr);
  }
  // A graph smaller than the source is refused, never read beyond its end.
  Img small(7, 8, 1, 0, 1);
  SetState(0, 0, 0xFFFFFF, {0, 0, 30, 30});
  // The graph is 7 pixels wide against the source's 8, so one missing column is enough for the
  // call to draw nothing.
  MemImg_DrawRotate(dst.get(), src.get(), 15, 15, 0.5f, 1.0f, 1.0f, 0, 0, 0, small.get());
  for (uint32_t p : dst.pixelsCopy()) ASSERT_EQ(p, 0u);
  // A huge scale about a far-off centre fills exactly the clip rectangle.
  Img white(4, 4, 1);
  MemImg_Clear(white.get(), nullptr, 0xFFFFFF);
  SetState(0, 0, 0xFFFFFF, {3, 4, 20, 25});
  // The white source grows to 8000 x 8000, reaching 4000 from its centre along each of its own
  // axes. The clip's corner (3, 4) is about 1997 away on both, at most about 2354 after the 0.2
  // turn, so the whole clip lies inside the picture.
  MemImg_DrawRotate(dst.get(), white.get(), 2000, 2000, 0.2f, 2000.0f, 2000.0f, 0, 0, 0, nullptr);
  for (int y = 0; y < 30; y++)
    for (int x = 0; x < 30; x++)
      ASSERT_EQ(dst.px(x, y), (x >= 3 && x < 20 && y >= 4 && y < 25) ? 0xFFFFFFu : 0u) << x << "," << y;
}

// Worked values of the rules, each as a 1 x 1 source drawn over a 1 x 1 destination.
TEST(DrawRotate, WorkedValues) {
  InitTables();
  // One row of the table is one draw. In mode 2 the row 0x00640064 over 0x00C802C8 sums to
  // 0x012C032C; the two bytes that overflow become FF while their carries stay in the bytes above,
  // giving 0x01FF03FF. In 16-bit mode 1 at 128, white over black gives fields 15, 31, 15 and black
  // over white 16, 32, 16, so rounding depends on the direction.
  struct Case {
    int depth, kind, mode, param, key;
    uint32_t brightness, src, dst, want;
    int graphWeight;  // -1: no graph
  } cases[] = {
      // 32-bit: P = 254 over 0 with an opaque alpha pixel: 253 with the key in force, 252 without.
      {32, MEMIMG_SRC_ALPHA, 1, 254, 1, 0xFFFFFF, 0xFF0000FF, 0x00000000, 0x000000FD, -1},
      {32, MEMIMG_SRC_ALPHA, 1, 254, 0, 0xFFFFFF, 0xFF0000FF, 0x00000000, 0x000000FC, -1},
      {32, MEMIMG_SRC_ALPHA, 0, 0, 1, 0xFFFFFF, 0xFF0000FF, 0x00000000, 0xFF0000FF, -1},
      {32, MEMIMG_SRC_ALPHA, 0, 0, 0, 0xFFFFFF, 0xFF0000FF, 0x00000000, 0x000000FE, -1},
      {32, MEMIMG_SRC_DIRECT, 2, 255, 0, 0xFFFFFF, 0x00640064, 0x00C802C8, 0x01FF03FF, -1},
      {32, MEMIMG_SRC_DIRECT, 2, 255, 0, 0xFFFFFF, 0x00FFFFFF, 0x00000000, 0x00FDFDFD, 255},
      {32, MEMIMG_SRC_DIRECT, 3, 255, 0, 0xFFFFFF, 0x00414141, 0x00404040, 0x00010000, -1},
      {32, MEMIMG_SRC_PALETTE, 3, 0, 0, 0xFFFFFF, 0x00FFFFFF, 0xFF808080, 0x00818180, -1},
      {32, MEMIMG_SRC_DIRECT, 4, 0, 0, 0xFFFFFF, 0x00FFFFFF, 0x00FF00FF, 0x00FE00FE, -1},
      {32, MEMIMG_SRC_ALPHA, 4, 0, 1, 0xFFFFFF, 0x00FFFFFF, 0x12345678, 0x12000000, -1},
      {32, MEMIMG_SRC_DIRECT, 0, 0, 0, 0xFFFFFF, 0x000000FF, 0x00000000, 0x000000FE, 255},
      {32, MEMIMG_SRC_DIRECT, 3, 0, 0, 0xFFFFFF, 0x00FFFFFF, 0x12345678, 0x12345678, -1},
      // 16-bit.
      {16, MEMIMG_SRC_DIRECT, 1, 128, 0, 0xFFFFFF, 0xFFFF, 0x0000, 0x7BEF, -1},
      {16, MEMIMG_SRC_DIRECT, 1, 128, 0, 0xFFFFFF, 0x0000, 0xFFFF, 0x8410, -1},
      {16, MEMIMG_SRC_DIRECT, 0, 0, 0, 0xFFFFFF, 0xFFFF, 0x0000, 0xF7DE, 255},
      {16, MEMIMG_SRC_DIRECT, 1, 254, 0, 0xFFFFFF, 0xFFFF, 0x0000, 0xF7DE, 255},
      {16, MEMIMG_SRC_ALPHA, 0, 0, 1, 0xFFFFFF, 0xFF0000 | 0xFFFF, 0x0000, 0xFFFF, -1},
      {16, MEMIMG_SRC_ALPHA, 0, 0, 0, 0xFFFFFF, 0xFF0000 | 0xFFFF, 0x0000, 0xF7DE, -1},
      {16, MEMIMG_SRC_DIRECT, 4, 0, 0, 0xFFFFFF, 0xFFFF, 0xFFFF, (30u << 11) | (62u << 5) | 30u, -1},
      {16, MEMIMG_SRC_DIRECT, 4, 0, 0, 0xFFFFFF, 0xFFFF, 0xFFFF, (29u << 11) | (61u << 5) | 29u, 255},
      {16, MEMIMG_SRC_PALETTE, 3, 0, 0, 0xFFFFFF, 0x0000, 0x1234, 0x1A14, -1},
      {16, MEMIMG_SRC_DIRECT, 3, 255, 0, 0xFFFFFF, 0xFFFF, 0xFFFF, 0x0800, -1},
      {16, MEMIMG_SRC_DIRECT, 2, 255, 0, 0xFFFFFF, 0x0001, 0x001F, 0x003F, -1},
      {16, MEMIMG_SRC_DIRECT, 2, 255, 0, 0xFFFFFF, (1u << 11) | (2u << 5) | 1u, (15u << 11) | (31u << 5) | 15u,
       (15u << 11) | (33u << 5) | 16u, -1},
      {16, MEMIMG_SRC_DIRECT, 0, 0, 0, 0x808080, 0xFFFF, 0x0000, 0x7BEF, -1},
      {16, MEMIMG_SRC_DIRECT, 0, 0, 0, 0xFFFFFFFF, 0xFFFF, 0x0000, 0xFFFF, -1},
      {16, MEMIMG_SRC_ALPHA, 11, 255, 0, 0xFFFFFF, 0xFF0000 | (1u << 5), 63u << 5, 1u << 5, -1},
      {16, MEMIMG_SRC_ALPHA, 11, 255, 0, 0xFFFFFE, 0xFF0000 | (1u << 5), 63u << 5, 0u, -1},
      {16, MEMIMG_SRC_DIRECT, 11, 255, 0, 0xFFFFFF, (16u << 11) | (32u << 5) | 16u, (16u << 11) | (32u << 5) | 16u,
       (8u << 11) | (16u << 5) | 8u, -1},
      {16, MEMIMG_SRC_DIRECT, 10, 255, 0, 0xFFFFFF, 0x0000, 0x1234, 0xFFFF, -1},
      {16, MEMIMG_SRC_DIRECT, 1, 128, 0, 0xFFFFFF, 0x0000, 31u << 11, 16u << 11, -1},
      {16, MEMIMG_SRC_DIRECT, 0, 0, 0, 0xFFFFFF, 0x0000, 31u << 11, 0u, 255},
  };
  for (const Case& k : cases) {
    const int type = k.depth == 16 ? 0 : 1;
    Img src(1, 1, type, k.kind == MEMIMG_SRC_ALPHA, k.kind == MEMIMG_SRC_PALETTE, 0, 0x99999);
    Img dst(1, 1, type), g(1, 1, MEMIMG_COLOR_32, 0, 1);
    // For a palette source the table's src column is the colour after lookup: the pixel holds
    // index 7 and the colour goes into entry 7, in the width of the depth.
    if (k.kind == MEMIMG_SRC_PALETTE) {
      src.set(0, 0, 7);
      if (k.depth == 16) {
        static_cast<uint16_t*>(src->store->palette)[7] = static_cast<uint16_t>(k.src);
      } else {
        static_cast<uint32_t*>(src->store->palette)[7] = k.src;
      }
    } else {
      src.set(0, 0, k.src);
    }
    dst.set(0, 0, k.dst);
    g.set(0, 0, 9);
    // The graph's pixel is an index into this global table and not a weight itself. The graph
    // holds 9, so entry 9 is rewritten for each case before its draw; without a graph it is set to
    // 0 and a null graph is passed.
    MemImg_DrawState.blendGraphTable[9] = static_cast<uint8_t>(k.graphWeight < 0 ? 0 : k.graphWeight);
    SetState(k.mode, k.param, k.brightness, {0, 0, 1, 1});
    MemImg_DrawRotate(dst.get(), src.get(), 0, 0, 0.0f, 1.0f, 1.0f, k.key, 0, 0, k.graphWeight < 0 ? nullptr : g.get());
    EXPECT_EQ(dst.px(0, 0), k.want) << k.depth << " kind " << k.kind << " mode " << k.mode << std::hex << " src "
                                    << k.src << " dst " << k.dst;
  }
}

// Turned and scaled draws of an alpha source with the key, the pictures' usual case, which the
// vector walk takes: whole screens the same with the vector loops on and off, across angles,
// scales, group boundaries, clips and far-off corners.
TEST(DrawRotate, TurnedAlphaDrawsAreTheSameWithTheVectorLoopsOnAndOff) {
  InitTables();
  std::mt19937 rng(11);
  for (int round = 0; round < 300; round++) {
    // Sizes run from 1 to 40 on each axis, so sources smaller than one vector group and rows that
    // end partway through a group both occur.
    const int sw = 1 + static_cast<int>(rng() % 40), sh = 1 + static_cast<int>(rng() % 40);
    Img src(sw, sh, MEMIMG_COLOR_32, 1, 0, 0, 0x5);
    Salt(src, rng);
    const float angle = static_cast<float>(rng() % 6284) / 1000.0f;
    // Scales run from 0.2 to 3.19, and about two rounds in three use the same scale on both axes.
    const float sx = 0.2f + static_cast<float>(rng() % 300) / 100.0f, sy = rng() % 3 ? sx : 0.2f + static_cast<float>(rng() % 300) / 100.0f;
    // Centres range from -30 to 89 and from -20 to 69 about a 70 x 50 image, so many draws are cut
    // at an edge or miss the clip altogether.
    const int x = static_cast<int>(rng() % 120) - 30, y = static_cast<int>(rng() % 90) - 20;
    const MEMIMG_RECT clip = rng() % 2 ? MEMIMG_RECT{0, 0, 70, 50} : MEMIMG_RECT{5, 3, 61, 44};
    Img fast(70, 50, MEMIMG_COLOR_32), plain(70, 50, MEMIMG_COLOR_32);
    fast.fillRandom(rng);
    // The second image starts as a copy of the first, since skipped and blended pixels keep part
    // of what was there.
    for (int j = 0; j < 50; j++)
      for (int i = 0; i < 70; i++) plain.set(i, j, fast.px(i, j));
    SetState(0, 255, 0xFFFFFF, clip);
    MemImg_DrawRotate(fast.get(), src.get(), x, y, angle, sx, sy, 1, 0, 0, nullptr);
    // MemImg_SetFastLoops returns the setting it replaces. That setting is put back before the
    // assertion, because a failing ASSERT leaves the test at once and would otherwise leave the
    // vector loops off for the tests after it.
    const bool old = MemImg_SetFastLoops(false);
    MemImg_DrawRotate(plain.get(), src.get(), x, y, angle, sx, sy, 1, 0, 0, nullptr);
    MemImg_SetFastLoops(old);
    ASSERT_EQ(fast.pixelsCopy(), plain.pixelsCopy()) << "round " << round << " source " << sw << "x" << sh << " angle "
                                                     << angle << " scale " << sx << "," << sy << " at " << x << "," << y;
  }
}

}  // namespace
