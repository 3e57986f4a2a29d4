// The textured-triangle kernel and the four-corner blit: worked rows, far-off vertices, and every
// arm against the scalar rules at the texels the walk picks.
#include "MemImgTestUtil.h"

#include <gtest/gtest.h>

#include <array>
#include <climits>

using namespace memimg_test;

namespace {

TEST(DrawPolygon, PlainColourTriangleRows) {
  InitTables();
  Img img(10, 10, 1);
  MemImg_Clear(img.get(), nullptr, 0);
  SetState(0, 0, 0xFFFFFF, {0, 0, 10, 10});
  const MEMIMG_POLY_VERTEX v[3] = {{0, 0, 0, 0}, {4, 0, 0, 0}, {0, 4, 0, 0}};
  MemImg_DrawPolygon(img.get(), nullptr, v, 0, nullptr, 7);
  for (int y = 0; y < 10; y++)
    for (int x = 0; x < 10; x++) ASSERT_EQ(img.px(x, y), (y < 4 && x <= 4 - y) ? 7u : 0u) << x << "," << y;
  // Collinear or coincident vertices draw nothing.
  MemImg_Clear(img.get(), nullptr, 0);
  const MEMIMG_POLY_VERTEX flat[2][3] = {{{0, 0, 0, 0}, {4, 4, 0, 0}, {8, 8, 0, 0}}, {{2, 2, 0, 0}, {2, 2, 0, 0}, {6, 9, 0, 0}}};
  for (auto& f : flat) MemImg_DrawPolygon(img.get(), nullptr, f, 0, nullptr, 7);
  for (uint32_t p : img.pixelsCopy()) ASSERT_EQ(p, 0u);
}

// A top vertex above row 0 with a bending left edge: rows land one lower down to the middle
// vertex, whose row is drawn twice.
TEST(DrawPolygon, TopVertexAboveRowZero) {
  InitTables();
  Img img(12, 14, 1);
  MemImg_Clear(img.get(), nullptr, 0);
  SetState(2, 255, 0xFFFFFF, {0, 0, 12, 14});
  const MEMIMG_POLY_VERTEX v[3] = {{5, -1, 0, 0}, {0, 4, 0, 0}, {8, 10, 0, 0}};
  MemImg_DrawPolygon(img.get(), nullptr, v, 0, nullptr, 1);
  int twice = 0, rowsDrawn = 0;
  for (int y = 0; y < 14; y++) {
    bool any = false;
    for (int x = 0; x < 12; x++) {
      twice += img.px(x, y) == 2;
      EXPECT_LE(img.px(x, y), y == 4 ? 2u : 1u) << x << "," << y;
      any |= img.px(x, y) != 0;
    }
    rowsDrawn += any;
  }
  EXPECT_GT(twice, 0);
  EXPECT_EQ(rowsDrawn, 10);  // rows 0 to 9
  EXPECT_NE(img.px(5, 0), 0u);
}

TEST(DrawPolygon, TexturedRowAndItsMirror) {
  InitTables();
  Img src(4, 4, 1), img(12, 6, 1);
  for (int r = 0; r < 4; r++)
    for (int c = 0; c < 4; c++) src.set(c, r, 0x100u + uint32_t(r * 4 + c));
  SetState(0, 0, 0xFFFFFF, {0, 0, 12, 6});
  MemImg_Clear(img.get(), nullptr, 0);
  const MEMIMG_POLY_VERTEX v[3] = {{0, 0, 0, 0}, {8, 0, 4, 0}, {0, 4, 0, 4}};
  MemImg_DrawPolygon(img.get(), src.get(), v, 0, nullptr, 0);
  for (int x = 0; x < 8; x++) EXPECT_EQ(img.px(x, 0), 0x100u + uint32_t(x / 2)) << x;
  EXPECT_EQ(img.px(8, 0), 0u);
  // Mirrored, the texture position starts at the first vertex's own value (no half-pixel step), so
  // the columns come out 3, 3, 2, 2, 1, 1, 0, 0 at x = 1 to 8 and x = 0 stays untouched: one pixel
  // right of the unmirrored row, as the renderer draws it.
  MemImg_Clear(img.get(), nullptr, 0);
  const MEMIMG_POLY_VERTEX m[3] = {{8, 0, 0, 0}, {0, 0, 4, 0}, {8, 4, 0, 4}};
  MemImg_DrawPolygon(img.get(), src.get(), m, 0, nullptr, 0);
  EXPECT_EQ(img.px(0, 0), 0u);
  for (int x = 1; x <= 8; x++) EXPECT_EQ(img.px(x, 0), 0x100u + uint32_t((8 - x) / 2)) << x;
}

TEST(DrawPolygon, FarOffVerticesAndRefusals) {
  InitTables();
  Img src(4, 4, 1), img(16, 16, 1), big(8192, 1, 1), smallGraph(3, 4, 1, 0, 1);
  MemImg_Clear(src.get(), nullptr, 0xABCDEF);
  MemImg_Clear(img.get(), nullptr, 0);
  SetState(0, 0, 0xFFFFFF, {0, 0, 16, 16});
  const MEMIMG_POLY_VERTEX outside[3] = {{INT_MIN, INT_MIN, 0, 0}, {INT_MIN + 5, INT_MIN, 4, 0}, {INT_MIN, -20, 0, 4}};
  MemImg_DrawPolygon(img.get(), src.get(), outside, 0, nullptr, 0);
  MemImg_DrawPolygon(img.get(), big.get(), outside, 0, nullptr, 0);
  const MEMIMG_POLY_VERTEX in[3] = {{0, 0, 0, 0}, {8, 0, 4, 0}, {0, 8, 0, 4}};
  MemImg_DrawPolygon(img.get(), big.get(), in, 0, nullptr, 0);
  MemImg_DrawPolygon(img.get(), src.get(), in, 0, smallGraph.get(), 0);
  for (uint32_t p : img.pixelsCopy()) ASSERT_EQ(p, 0u);
  // A huge triangle about the image: every pixel reached, each once, in a bounded time.
  const MEMIMG_POLY_VERTEX huge[3] = {{-1000000000, -1000000000, 0, 0}, {INT_MAX, -5, 0, 0}, {-5, INT_MAX, 0, 0}};
  MemImg_DrawPolygon(img.get(), nullptr, huge, 0, nullptr, 9);
  for (uint32_t p : img.pixelsCopy()) ASSERT_EQ(p, 9u);
  // Huge texture gradients sample nothing outside the source.
  const MEMIMG_POLY_VERTEX steep[3] = {{0, 0, 0, 0}, {1, 0, INT_MAX, 0}, {0, 15, 0, INT_MIN}};
  MemImg_DrawPolygon(img.get(), src.get(), steep, 0, nullptr, 0);
}

// A long strip, past 8,192 and at the most a picture has a side, drawn twice as wide as it is high
// as two triangles, lying down (turned a quarter) and standing: each pixel shows the texel the exact
// mapping gives (along the strip y, across it x / 2), through the plain walk and the keyed alpha one.
TEST(DrawPolygon, AStripLongerThan8192IsDrawn) {
  InitTables();
  for (const int length : {9000, 16384})
    for (const bool lying : {true, false})
      for (const bool keyed : {false, true}) {
        SCOPED_TRACE(std::to_string(length) + (lying ? " lying" : " standing") + (keyed ? " keyed alpha" : " plain"));
        Img src(lying ? length : 2, lying ? 2 : length, 1, keyed ? 1 : 0, 0, 0, 0x3), dst(4, length, 1);
        for (int along = 0; along < length; along++)
          for (int across = 0; across < 2; across++)
            src.set(lying ? along : across, lying ? across : along, 0xFF000000u | uint32_t(across << 16) | uint32_t(along));
        MemImg_Clear(dst.get(), nullptr, 0);
        SetState(0, 0, 0xFFFFFF, {0, 0, 4, length});
        // (u, v) at the corners: along the strip down the screen, across it to the right.
        auto corner = [&](int x, int y) {
          const int along = y, across = x / 2;
          return MEMIMG_POLY_VERTEX{x, y, lying ? along : across, lying ? across : along};
        };
        const MEMIMG_POLY_VERTEX a[3] = {corner(0, 0), corner(4, 0), corner(0, length)};
        const MEMIMG_POLY_VERTEX b[3] = {corner(4, 0), corner(0, length), corner(4, length)};
        MemImg_DrawPolygon(dst.get(), src.get(), a, keyed ? 1 : 0, nullptr, 0);
        MemImg_DrawPolygon(dst.get(), src.get(), b, keyed ? 1 : 0, nullptr, 0);
        for (int y = 0; y < length; y++)
          for (int x = 0; x < 4; x++)
            ASSERT_EQ(dst.px(x, y) & 0xFFFFFF, uint32_t((x / 2) << 16) | uint32_t(y)) << x << "," << y;
      }
}

// Each texel the walk picks, found by drawing a source whose pixels name their own position, then
// every arm against the scalar rules at those texels.
TEST(DrawPolygon, EveryArmMatchesTheScalarRulesOverRandomTriangles) {
  InitTables();
  std::mt19937 rng(12);
  Img ident(9, 7, 1);
  for (int r = 0; r < 7; r++)
    for (int c = 0; c < 9; c++) ident.set(c, r, 0x01000000u | uint32_t(r << 8) | uint32_t(c));
  for (int round = 0; round < 8; round++) {
    MEMIMG_POLY_VERTEX v[3];
    // Rows at y >= 0: above row 0 the bending left edge draws the middle row twice.
    for (auto& p : v) p = {int(rng() % 30) - 4, int(rng() % 26), int(rng() % 13) - 2, int(rng() % 11) - 2};
    Img where(24, 24, 1);
    MemImg_Clear(where.get(), nullptr, 0);
    SetState(0, 0, 0xFFFFFF, {1, 2, 23, 21});
    MemImg_DrawPolygon(where.get(), ident.get(), v, 0, nullptr, 0);
    ForEachArm([&](const Arm& arm) {
      Img src(9, 7, arm.colorType(), arm.kind == MEMIMG_SRC_ALPHA, arm.kind == MEMIMG_SRC_PALETTE, 0, 0x3);
      src.fillRandom(rng);
      for (int i = 0; i < 12; i++) src.set(int(rng() % 9), int(rng() % 7), rng() % 2 ? 0x3u : 0xFF000000u);
      if (arm.kind == MEMIMG_SRC_PALETTE) {
        for (int i = 0; i < 256; i++) {
          if (arm.depth == 16) {
            static_cast<uint16_t*>(src->store->palette)[i] = static_cast<uint16_t>(rng());
          } else {
            static_cast<uint32_t*>(src->store->palette)[i] = static_cast<uint32_t>(rng());
          }
        }
      }
      Img dst(24, 24, arm.colorType()), g(9, 7, 1, 0, 1);
      dst.fillRandom(rng);
      g.fillRandom(rng);
      SetArmState(arm, rng, {1, 2, 23, 21});
      const std::vector<uint32_t> before = dst.pixelsCopy();
      MemImg_DrawPolygon(dst.get(), src.get(), v, arm.key, arm.graph ? g.get() : nullptr, 0);
      for (int y = 0; y < 24; y++) {
        for (int x = 0; x < 24; x++) {
          uint32_t want = before[size_t(y * 24 + x)];
          const uint32_t at = where.px(x, y);
          if (at) {
            const int c = at & 0xFF, r = (at >> 8) & 0xFF;
            const uint8_t gb = g->pixels[int64_t(r) * g->store->pitch + c];
            uint32_t out;
            if (RefPixel(MEMIMG_FAMILY_ROTATE, src.get(), src.at(c, r), gb, arm.graph, arm.key, false, want, &out)) {
              want = out;
            }
          }
          ASSERT_EQ(dst.px(x, y), want) << "round " << round << " depth " << arm.depth << " kind " << arm.kind
                                        << " mode " << arm.mode << " graph " << arm.graph << " bright " << arm.bright
                                        << " key " << arm.key << " at " << x << "," << y << " texel " << std::hex
                                        << where.px(x, y);
        }
      }
    });
  }
}

TEST(DrawTransform, CornersRejectionAndTheMirroredRotation) {
  InitTables();
  Img src(6, 4, 1), img(20, 20, 1);
  for (int r = 0; r < 4; r++)
    for (int c = 0; c < 6; c++) src.set(c, r, 0x100u + uint32_t(r * 6 + c));
  SetState(0, 0, 0xFFFFFF, {0, 0, 20, 20});
  MemImg_Clear(img.get(), nullptr, 0);
  const int straight[8] = {0, 0, 6, 0, 0, 4, 6, 4};
  int copy[8];
  std::memcpy(copy, straight, sizeof(copy));
  MemImg_DrawTransform(img.get(), src.get(), copy, 0, nullptr);
  EXPECT_EQ(0, std::memcmp(copy, straight, sizeof(copy)));
  for (int y = 0; y < 20; y++)
    for (int x = 0; x < 20; x++)
      ASSERT_EQ(img.px(x, y), (x < 6 && y < 4) ? 0x100u + uint32_t(y * 6 + x) : 0u) << x << "," << y;
  MemImg_Clear(img.get(), nullptr, 0);
  const int mirrored[8] = {6, 0, 0, 0, 6, 4, 0, 4};
  MemImg_DrawTransform(img.get(), src.get(), mirrored, 0, nullptr);
  EXPECT_EQ(img.px(1, 0), 0x100u + 5);
  EXPECT_EQ(img.px(6, 3), 0x100u + 18);
  // Boxes just outside the clip: nothing drawn, and an empty clip draws nothing at all.
  MemImg_Clear(img.get(), nullptr, 0);
  SetState(0, 0, 0xFFFFFF, {0, 0, 20, 0});
  MemImg_DrawTransform(img.get(), src.get(), straight, 0, nullptr);
  for (uint32_t p : img.pixelsCopy()) ASSERT_EQ(p, 0u);
  // The rotated blit's mirrored draws are these four-corner draws.
  SetState(0, 0, 0xFFFFFF, {0, 0, 20, 20});
  for (int turn = 1; turn < 4; turn++) {
    Img a(20, 20, 1), b(20, 20, 1);
    MemImg_Clear(a.get(), nullptr, 0);
    MemImg_Clear(b.get(), nullptr, 0);
    MemImg_DrawRotate(a.get(), src.get(), 10, 10, 0.0f, 1.0f, 1.0f, 0, turn & 1, turn & 2, nullptr);
    const int tl[2] = {7, 8}, tr[2] = {13, 8}, bl[2] = {7, 12}, br[2] = {13, 12};
    const int* order[3][4] = {{tr, tl, br, bl}, {bl, br, tl, tr}, {br, bl, tr, tl}};
    int pts[8];
    for (int k = 0; k < 4; k++) pts[2 * k] = order[turn - 1][k][0], pts[2 * k + 1] = order[turn - 1][k][1];
    MemImg_DrawTransform(b.get(), src.get(), pts, 0, nullptr);
    EXPECT_EQ(a.pixelsCopy(), b.pixelsCopy()) << turn;
    int drawn = 0;
    for (uint32_t p : a.pixelsCopy()) drawn += p != 0;
    EXPECT_GT(drawn, 10) << turn;
  }
}

// The widened box against a 640 x 480 clip: 2 pixels of margin left and above, 4 right and below.
TEST(DrawTransform, RejectBoundaries) {
  const MEMIMG_RECT clip = {0, 0, 640, 480};
  // A quad spanning 10 pixels from (x, y) to the right and down.
  auto quad = [](int64_t x, int64_t y) {
    return std::array<int, 8>{int(x), int(y), int(x + 10), int(y), int(x), int(y + 10), int(x + 10), int(y + 10)};
  };
  struct Case {
    int64_t x, y;
    bool meets;
  } cases[] = {
      {-14, 100, false}, {-13, 100, true},  // largest x -4 and -3
      {642, 100, false}, {641, 100, true},  // smallest x 642 and 641
      {100, -14, false}, {100, -13, true},  // largest y -4 and -3
      {100, 482, false}, {100, 481, true},  // smallest y 482 and 481
      {INT_MAX - 10, 100, false}, {INT_MIN, INT_MIN, false}, {300, 200, true},
  };
  for (const Case& c : cases) EXPECT_EQ(MemImg_TransformMeetsClip(quad(c.x, c.y).data(), clip), c.meets) << c.x << "," << c.y;
  const int point[8] = {100, 100, 100, 100, 100, 100, 100, 100};
  EXPECT_TRUE(MemImg_TransformMeetsClip(point, clip));
  EXPECT_FALSE(MemImg_TransformMeetsClip(quad(300, 200).data(), MEMIMG_RECT{0, 0, 640, 0}));
  EXPECT_FALSE(MemImg_TransformMeetsClip(quad(300, 200).data(), MEMIMG_RECT{320, 0, 320, 480}));
}

}  // namespace
