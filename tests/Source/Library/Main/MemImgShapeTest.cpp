// Lines, circles and ellipses: the worked pixel sets, write counts, clipping and the pixel rules.
#include "MemImgTestUtil.h"

#include "VzMemory.h"

#include <gtest/gtest.h>

#include <climits>
#include <map>
#include <set>
#include <utility>

using namespace memimg_test;

namespace {

using Counts = std::map<std::pair<int, int>, int>;

// Draws into a zeroed 32-bit image with saturating add of 1: each pixel's blue byte counts its writes.
template <typename F>
Counts CountWrites(int w, int h, MEMIMG_RECT clip, F&& draw) {
  // The counting rests on the zeroed image and on mode 2 at 255, which adds the colour 1 for each
  // write: a pixel visited twice reads 2. Pixels still at 0 get no entry, so comparing two maps
  // compares both the set of pixels and the number of writes to each.
  Img img(w, h, 1);
  MemImg_Clear(img.get(), nullptr, 0);
  SetState(2, 255, 0xFFFFFF, clip);
  draw(img.get(), 1u);
  Counts c;
  for (int y = 0; y < h; y++)
    for (int x = 0; x < w; x++)
      if (img.px(x, y)) c[{x, y}] = static_cast<int>(img.px(x, y));
  return c;
}

// Expected sets written as row spans: {row, first x, last x, writes}.
struct RowSpan {
  // Both ends are inclusive, so {10, 90, 99, 1} stands for ten pixels; a span whose last x lies
  // before its first adds nothing.
  int y, x0, x1, n;
};
Counts FromSpans(std::initializer_list<RowSpan> spans) {
  Counts c;
  // Counts are added and not assigned, so spans that overlap in a row describe pixels written more
  // than once.
  for (const RowSpan& s : spans)
    for (int x = s.x0; x <= s.x1; x++) c[{x, s.y}] += s.n;
  return c;
}
Counts FromPoints(std::initializer_list<std::pair<int, int>> pts, int n = 1) {
  Counts c;
  for (auto p : pts) c[p] += n;
  return c;
}
// The first map is taken by value and serves as the result, so the caller's own map stays as it
// was.
Counts Merge(Counts a, const Counts& b) {
  for (auto& [k, v] : b) a[k] += v;
  return a;
}

// Larger than every image drawn in these tests, so this clip does not cut a shape by itself.
const MEMIMG_RECT kWide = {0, 0, 1000, 1000};

Counts Line(int x1, int y1, int x2, int y2, MEMIMG_RECT clip = kWide) {
  return CountWrites(120, 120, clip, [&](MEMIMG* d, uint32_t c) { MemImg_DrawLine(d, x1, y1, x2, y2, c); });
}

TEST(DrawLine, WorkedExamples) {
  // The start is drawn and the end is not, so a run from 0 to 10 writes x = 0 to 9. The same line
  // drawn backwards writes 10 to 1, and a line whose ends coincide writes nothing.
  Counts row0;
  for (int x = 0; x < 10; x++) row0[{x, 0}] = 1;
  EXPECT_EQ(Line(0, 0, 10, 0), row0);
  Counts back;
  for (int x = 1; x <= 10; x++) back[{x, 0}] = 1;
  EXPECT_EQ(Line(10, 0, 0, 0), back);
  EXPECT_TRUE(Line(3, 3, 3, 3).empty());
  // Three steps along x with one along y: the row is (1 + k) / 3 rounded down, which gives 0, 0
  // and 1 for k = 0, 1 and 2.
  EXPECT_EQ(Line(0, 0, 3, 1), FromPoints({{0, 0}, {1, 0}, {2, 1}}));
  EXPECT_EQ(Line(5, 5, 2, 2), FromPoints({{5, 5}, {4, 4}, {3, 3}}));
  EXPECT_EQ(Line(0, 0, 10, 5),
            FromPoints({{0, 0}, {1, 1}, {2, 1}, {3, 2}, {4, 2}, {5, 3}, {6, 3}, {7, 4}, {8, 4}, {9, 5}}));
  // With y as the major axis x is (5 + k) / 10, so the column changes exactly at the fifth step.
  Counts steep;
  for (int y = 0; y < 10; y++) steep[{y < 5 ? 0 : 1, y}] = 1;
  EXPECT_EQ(Line(0, 0, 1, 10), steep);
  EXPECT_EQ(Line(90, 10, 110, 10, {0, 0, 100, 100}), FromSpans({{10, 90, 99, 1}}));
  EXPECT_EQ(Line(-10, 5, 5, -10, {0, 0, 100, 100}), FromPoints({{0, 0}}));
  // The clip ends the line without bending it. The row offset is (50 + 3k) / 100, which becomes 1
  // at k = 17 and would become 2 at k = 50, so row 9 holds x = 17 to 49 and the later pixels fall
  // below the clip.
  EXPECT_EQ(Line(0, 8, 100, 11, {0, 0, 100, 10}), FromSpans({{8, 0, 16, 1}, {9, 17, 49, 1}}));
  EXPECT_TRUE(Line(-20, 3, -5, 40).empty());
}

// Pixel k of an unclipped line: k steps along the major axis, floor((floor(n/2) + k*m)/n) along the minor.
Counts RefLine(int x1, int y1, int x2, int y2) {
  Counts c;
  const int dx = x2 - x1, dy = y2 - y1, ax = std::abs(dx), ay = std::abs(dy);
  const int sx = dx < 0 ? -1 : 1, sy = dy < 0 ? -1 : 1;
  // When both ends coincide n is 0, the loop does not run and the division by n is not reached.
  // Otherwise k stops at n - 1, which leaves out the end point.
  const int n = std::max(ax, ay), m = std::min(ax, ay);
  for (int k = 0; k < n; k++) {
    const int minor = (n / 2 + k * m) / n;
    // A tie counts as x major. The choice makes no difference there, because with m equal to n the
    // minor offset is exactly k.
    if (ax >= ay) {
      c[{x1 + sx * k, y1 + sy * minor}]++;
    } else {
      c[{x1 + sx * minor, y1 + sy * k}]++;
    }
  }
  return c;
}

TEST(DrawLine, RandomLinesFollowTheStepRuleAndStayInTheClip) {
  std::mt19937 rng(21);
  for (int i = 0; i < 300; i++) {
    // Coordinates stay within 0 to 59 on a 120 x 120 image, so nothing is clipped and the whole
    // line can be compared with RefLine.
    const int x1 = int(rng() % 60), y1 = int(rng() % 60), x2 = int(rng() % 60), y2 = int(rng() % 60);
    ASSERT_EQ(Line(x1, y1, x2, y2), RefLine(x1, y1, x2, y2)) << x1 << "," << y1 << " " << x2 << "," << y2;
  }
  // Clipped and far-off lines: each pixel written once, inside the clip, and no more than the whole line.
  const int big[] = {INT_MIN, -1000000000, -70, 0, 55, 1000000000, INT_MAX};
  for (int i = 0; i < 400; i++) {
    // About one coordinate in three comes from the list of extremes and the rest lie between -40
    // and 99, which mixes lines crossing the clip with lines whose differences do not fit in an
    // int.
    auto pick = [&] { return rng() % 3 == 0 ? big[rng() % 7] : int(rng() % 140) - 40; };
    const int x1 = pick(), y1 = pick(), x2 = pick(), y2 = pick();
    const MEMIMG_RECT clip = {5, 7, 50, 40};
    const Counts got = Line(x1, y1, x2, y2, clip);
    for (auto& [p, n] : got) {
      ASSERT_EQ(n, 1);
      ASSERT_TRUE(p.first >= 5 && p.first < 50 && p.second >= 7 && p.second < 40) << p.first << "," << p.second;
    }
  }
}

TEST(DrawLine, BoxOutlineListBlendsEachPixelOnce) {
  Img img(30, 30, 1);
  MemImg_Clear(img.get(), nullptr, 0);
  SetState(1, 128, 0xFFFFFF, kWide);
  const int x1 = 3, y1 = 4, x2 = 20, y2 = 15;
  // Each side starts where the previous one ends, and since a line omits its end point every
  // corner is written by one side only. The last field of the entries takes unrelated values to
  // show that it does not affect the result.
  const MEMIMG_LINE box[] = {{x1, y1, x2 - 1, y1, 0xFF, 77},
                             {x2 - 1, y1, x2 - 1, y2 - 1, 0xFF, -1},
                             {x2 - 1, y2 - 1, x1, y2 - 1, 0xFF, 0},
                             {x1, y2 - 1, x1, y1, 0xFF, 12345}};
  // A count of 0, a negative count and a null list must all leave the image untouched, which is
  // checked before the real draw.
  MemImg_DrawLineSet(img.get(), box, 0);
  MemImg_DrawLineSet(img.get(), box, -1);
  MemImg_DrawLineSet(img.get(), nullptr, 4);
  for (uint32_t p : img.pixelsCopy()) ASSERT_EQ(p, 0u);
  MemImg_DrawLineSet(img.get(), box, 4);
  for (int y = 0; y < 30; y++) {
    for (int x = 0; x < 30; x++) {
      const bool edge = x >= x1 && x < x2 && y >= y1 && y < y2 && (x == x1 || x == x2 - 1 || y == y1 || y == y2 - 1);
      // Half of 0xFF over 0 gives 0x7F. A second write would blend again and raise the value, so a
      // corner drawn twice would fail here.
      ASSERT_EQ(img.px(x, y), edge ? 0x7Fu : 0u) << x << "," << y;
    }
  }
}

// Every mode and depth against the scalar rules; the line does not refuse an alpha destination.
TEST(DrawLine, PixelsFollowTheSolidRules) {
  std::mt19937 rng(3);
  for (int depth : {16, 32}) {
    for (int alpha : {0, 1}) {
      for (int mode : {0, 1, 2, 3, 4, 7, 10, 11}) {
        Img img(12, 12, depth == 16 ? 0 : 1, alpha);
        img.fillRandom(rng);
        const std::vector<uint32_t> before = img.pixelsCopy();
        const int p = mode == 1 ? 100 : 200;
        uint32_t color = rng();
        // A 16-bit image takes its colour in the low 16 bits, and the reference is handed the same
        // value, so the random upper bits are dropped first.
        if (depth == 16) color &= 0xFFFF;
        SetState(mode, p, 0xFFFFFF, kWide);
        MemImg_DrawLine(img.get(), 1, 2, 11, 9, color);
        // The line from (1, 2) towards (11, 9) stays inside the 12 x 12 image, so the unclipped
        // reference gives exactly the pixels to expect.
        const Counts on = RefLine(1, 2, 11, 9);
        // The gate turns mode and parameter into the mode that is really drawn. A negative result
        // means that the call draws nothing, and the image must then equal its old contents.
        const int gated = MemImg_GateMode(mode, p, false);
        MEMIMG_REF_CALL call{MEMIMG_FAMILY_PLAIN, depth, MEMIMG_SRC_DIRECT, gated, p, 0xFFFFFF, 0, 0, 0};
        // A 16-bit image with 4 bytes per pixel carries more than colour, and a line must keep
        // those upper 16 bits. In the other layouts nothing is kept and the combined value
        // replaces the whole pixel.
        const uint32_t keep = img.bpp() == 4 && depth == 16 ? 0xFFFF0000u : 0;
        for (int y = 0; y < 12; y++) {
          for (int x = 0; x < 12; x++) {
            const uint32_t d = before[size_t(y * 12 + x)];
            const uint32_t dc = depth == 16 ? d & 0xFFFF : d;
            const uint32_t want = on.count({x, y}) && gated >= 0
                                      ? (d & keep) | MemImg_RefCombine(call, MEMIMG_PX_NOFACTOR, color, 255, 0, dc)
                                      : d;
            ASSERT_EQ(img.px(x, y), want) << depth << " alpha " << alpha << " mode " << mode << " at " << x << "," << y;
          }
        }
      }
    }
  }
}

Counts Circle(int x, int y, int r, int fill, int fx = 0, int gy = 0, MEMIMG_RECT clip = kWide) {
  return CountWrites(40, 40, clip, [&](MEMIMG* d, uint32_t c) { MemImg_DrawCircle(d, x, y, r, c, fill, fx, gy); });
}

TEST(DrawCircle, WorkedExamples) {
  // At radius 0 a fill writes the centre once, while the outline writes its four mirrored points
  // onto the same pixel, which makes four writes.
  EXPECT_EQ(Circle(10, 10, 0, 1), FromPoints({{10, 10}}));
  EXPECT_EQ(Circle(10, 10, 0, 0), FromPoints({{10, 10}}, 4));
  EXPECT_EQ(Circle(10, 10, 1, 1), FromSpans({{9, 10, 10, 1}, {10, 9, 11, 1}, {11, 10, 10, 1}}));
  EXPECT_EQ(Circle(10, 10, 1, 0), FromPoints({{9, 10}, {11, 10}, {10, 11}, {10, 9}}));
  EXPECT_EQ(Circle(10, 10, 2, 1), FromSpans({{8, 9, 11, 1}, {9, 8, 12, 1}, {10, 8, 12, 1}, {11, 8, 12, 1}, {12, 9, 11, 1}}));
  // With fx at 1 the right end of each row moves in by one, so the width falls from 5 to 4. With
  // gy at 1 the lower half moves up a row, so the height falls from 5 to 4.
  EXPECT_EQ(Circle(10, 10, 2, 1, 1),
            FromSpans({{8, 9, 10, 1}, {9, 8, 11, 1}, {10, 8, 11, 1}, {11, 8, 11, 1}, {12, 9, 10, 1}}));
  EXPECT_EQ(Circle(10, 10, 2, 1, 0, 1), FromSpans({{8, 9, 11, 1}, {9, 8, 12, 1}, {10, 8, 12, 1}, {11, 9, 11, 1}}));
  Counts r2;
  for (int k = 9; k <= 11; k++) r2[{8, k}] = r2[{12, k}] = r2[{k, 8}] = r2[{k, 12}] = 1;
  EXPECT_EQ(Circle(10, 10, 2, 0), r2);
  const Counts r3 = Circle(10, 10, 3, 0);
  int writes = 0;
  for (auto& [p, n] : r3) writes += n;
  // The outline touches 16 pixels in 20 writes, because the four diagonal points are reached from
  // both neighbouring octants and are written twice: 12 + 4 * 2 = 20.
  EXPECT_EQ(r3.size(), 16u);
  EXPECT_EQ(writes, 20);
  for (auto p : {std::pair{8, 8}, {12, 8}, {8, 12}, {12, 12}}) EXPECT_EQ(r3.at(p), 2);
  EXPECT_EQ(Circle(10, 10, 5, 1), FromSpans({{5, 8, 12, 1},
                                             {15, 8, 12, 1},
                                             {6, 7, 13, 1},
                                             {14, 7, 13, 1},
                                             {7, 6, 14, 1},
                                             {13, 6, 14, 1},
                                             {8, 5, 15, 1},
                                             {9, 5, 15, 1},
                                             {10, 5, 15, 1},
                                             {11, 5, 15, 1},
                                             {12, 5, 15, 1}}));
  const MEMIMG_RECT c20 = {0, 0, 20, 20};
  // The centre is on the last row of the clip, so only the upper half and the middle row remain.
  EXPECT_EQ(Circle(10, 19, 3, 1, 0, 0, c20),
            FromSpans({{16, 9, 11, 1}, {17, 8, 12, 1}, {18, 7, 13, 1}, {19, 7, 13, 1}}));
  const Counts outline = Circle(10, 19, 3, 0, 0, 0, c20);
  EXPECT_TRUE(outline.count({7, 19}) && outline.count({13, 19}));
  for (auto& [p, n] : outline) EXPECT_LT(p.second, 20);
  // The centre lies outside the clip. The circle reaches back to x = 19, the last visible column,
  // and only in its three widest rows.
  EXPECT_EQ(Circle(22, 10, 3, 1, 0, 0, c20), FromSpans({{9, 19, 19, 1}, {10, 19, 19, 1}, {11, 19, 19, 1}}));
  EXPECT_TRUE(Circle(10, 10, 3, 1, 0, 0, {0, 0, 20, 0}).empty());
  EXPECT_TRUE(Circle(10, 10, 3, 0, 0, 0, {0, 0, 20, 0}).empty());
  // With the even-width flag only r = 0 leaves nothing: r = 1 still draws its centre span.
  EXPECT_EQ(Circle(10, 10, 1, 1, 1), FromSpans({{10, 9, 10, 1}}));
  // At radius 0 the flag moves the right end to 9 while the left stays at 10, which leaves an
  // empty span.
  EXPECT_TRUE(Circle(10, 10, 0, 1, 1).empty());
}

// The disc by distance: a fill covers the same rows as its outline, and each pixel once.
TEST(DrawCircle, FillsCoverTheirOutlinesOnce) {
  for (int r = 0; r < 18; r++) {
    const Counts fill = Circle(19, 19, r, 1), line = Circle(19, 19, r, 0);
    for (auto& [p, n] : fill) ASSERT_EQ(n, 1) << r;
    for (auto& [p, n] : line) ASSERT_TRUE(fill.count(p)) << "r " << r << " at " << p.first << "," << p.second;
    // Collects the leftmost and rightmost outline pixel of each row. try_emplace starts a row with
    // its first pixel, and later ones can only widen it.
    std::map<int, std::pair<int, int>> rows;
    for (auto& [p, n] : line) {
      auto [it, fresh] = rows.try_emplace(p.second, p.first, p.first);
      it->second.first = std::min(it->second.first, p.first);
      it->second.second = std::max(it->second.second, p.first);
    }
    Counts spans;
    for (auto& [y, lr] : rows)
      for (int x = lr.first; x <= lr.second; x++) spans[{x, y}] = 1;
    // Comparing whole maps covers both directions: the fill has no pixel outside its outline's
    // extent, leaves no gap within a row, and writes each pixel once.
    ASSERT_EQ(fill, spans) << r;
  }
}

TEST(DrawCircle, FarOffAndHugeCirclesEndAtOnce) {
  Img img(16, 16, 1);
  SetState(0, 0, 0xFFFFFF, {0, 0, 16, 16});
  MemImg_Clear(img.get(), nullptr, 0);
  // Here centre plus or minus radius does not fit in an int, so the bounds need wider arithmetic
  // before they are compared with the clip.
  MemImg_DrawCircle(img.get(), INT_MIN, INT_MAX, INT_MAX, 5, 1, 0, 0);
  MemImg_DrawCircle(img.get(), 1000000, 5, 40000, 5, 0, 0, 0);
  MemImg_DrawOval(img.get(), 1000000, 5, 46340, 1, 5, 0, 0, 0);
  // Radii count by their magnitude, and that of INT_MIN does not fit in an int. With the centre
  // 8,000,000 rows down and a height radius of 3, nothing can reach the image.
  MemImg_DrawOval(img.get(), 8, 8000000, INT_MIN, 3, 5, 1, 0, 0);
  for (uint32_t p : img.pixelsCopy()) EXPECT_EQ(p, 0u);
  // A huge circle about the image covers it.
  MemImg_DrawCircle(img.get(), 8, 8, INT_MAX, 5, 1, 0, 0);
  for (uint32_t p : img.pixelsCopy()) EXPECT_EQ(p, 5u);
}

Counts Oval(int x, int y, int rx, int ry, int fill, int sx = 0, int sy = 0, MEMIMG_RECT clip = kWide) {
  return CountWrites(40, 40, clip, [&](MEMIMG* d, uint32_t c) { MemImg_DrawOval(d, x, y, rx, ry, c, fill, sx, sy); });
}

TEST(DrawOval, WorkedExamples) {
  // A zero radius on either axis draws nothing at all, unlike a circle of radius 0, which still
  // marks its centre.
  EXPECT_TRUE(Oval(10, 10, 0, 4, 1).empty());
  EXPECT_TRUE(Oval(10, 10, 4, 0, 0).empty());
  // The sign of a radius is ignored, both for outlines and for fills.
  EXPECT_EQ(Oval(10, 10, -5, 3, 0), Oval(10, 10, 5, 3, 0));
  EXPECT_EQ(Oval(10, 10, -5, 3, 1), Oval(10, 10, 5, 3, 1));
  EXPECT_EQ(Oval(10, 10, 1, 1, 0), FromPoints({{9, 10}, {11, 10}, {10, 9}, {10, 11}}));
  EXPECT_EQ(Oval(10, 10, 1, 1, 1), FromPoints({{9, 10}, {11, 10}, {10, 9}, {10, 11}, {10, 10}}));
  // Until the walk makes its first minor step, the points above and below the axis are the same
  // pixels, so (9, 10) and (11, 10) are written twice. The four axis ends are written once.
  EXPECT_EQ(Oval(10, 10, 2, 1, 0), Merge(FromPoints({{8, 10}, {12, 10}, {10, 9}, {10, 11}}), FromPoints({{9, 10}, {11, 10}}, 2)));
  EXPECT_EQ(Oval(10, 10, 2, 1, 1), FromSpans({{9, 10, 10, 1}, {10, 8, 12, 1}, {11, 10, 10, 1}}));
  EXPECT_EQ(Oval(10, 10, 1, 2, 0), Merge(FromPoints({{10, 8}, {10, 12}, {9, 10}, {11, 10}}), FromPoints({{10, 9}, {10, 11}}, 2)));
  EXPECT_EQ(Oval(10, 10, 5, 3, 1),
            FromSpans({{7, 8, 12, 1}, {8, 6, 14, 1}, {12, 6, 14, 1}, {9, 5, 15, 1}, {10, 5, 15, 1}, {11, 5, 15, 1}, {13, 8, 12, 1}}));
  EXPECT_EQ(Oval(10, 10, 5, 3, 0), FromSpans({{7, 8, 12, 1},
                                              {8, 6, 7, 1},
                                              {8, 13, 14, 1},
                                              {9, 5, 6, 1},
                                              {9, 14, 15, 1},
                                              {10, 5, 5, 1},
                                              {10, 15, 15, 1},
                                              {11, 5, 6, 1},
                                              {11, 14, 15, 1},
                                              {12, 6, 7, 1},
                                              {12, 13, 14, 1},
                                              {13, 8, 12, 1}}));
  EXPECT_EQ(Oval(10, 10, 3, 5, 1), FromSpans({{5, 9, 11, 1},
                                              {15, 9, 11, 1},
                                              {6, 8, 12, 1},
                                              {7, 8, 12, 1},
                                              {13, 8, 12, 1},
                                              {14, 8, 12, 1},
                                              {8, 7, 13, 1},
                                              {9, 7, 13, 1},
                                              {10, 7, 13, 1},
                                              {11, 7, 13, 1},
                                              {12, 7, 13, 1}}));
  Counts tall = FromSpans({{5, 9, 11, 1}, {6, 8, 9, 1}, {6, 11, 12, 1}, {7, 8, 8, 1}, {7, 12, 12, 1}, {13, 8, 8, 1},
                           {13, 12, 12, 1}, {14, 8, 9, 1}, {14, 11, 12, 1}, {15, 9, 11, 1}});
  for (int y = 8; y <= 12; y++) tall[{7, y}] = tall[{13, y}] = 1;
  EXPECT_EQ(Oval(10, 10, 3, 5, 0), tall);
  Counts round = FromSpans({{6, 9, 11, 1}, {7, 7, 8, 1}, {7, 12, 13, 1}, {8, 7, 7, 1}, {8, 13, 13, 1}, {12, 7, 7, 1},
                            {12, 13, 13, 1}, {13, 7, 8, 1}, {13, 12, 13, 1}, {14, 9, 11, 1}});
  for (int y = 9; y <= 11; y++) round[{6, y}] = round[{14, y}] = 1;
  EXPECT_EQ(Oval(10, 10, 4, 4, 0), round);
  // A flatter case of the same effect: the minor step comes only at the very end, so all the
  // pixels between the centre and the two tips on the middle row are written twice.
  EXPECT_EQ(Oval(10, 10, 6, 1, 0),
            Merge(FromPoints({{10, 9}, {10, 11}, {4, 10}, {16, 10}}), FromSpans({{10, 5, 9, 2}, {10, 11, 15, 2}})));
  EXPECT_EQ(Oval(10, 10, 6, 1, 1), FromSpans({{9, 10, 10, 1}, {10, 4, 16, 1}, {11, 10, 10, 1}}));
  EXPECT_EQ(Oval(20, 10, 8, 4, 1), FromSpans({{6, 18, 22, 1},
                                              {14, 18, 22, 1},
                                              {7, 15, 25, 1},
                                              {13, 15, 25, 1},
                                              {8, 13, 27, 1},
                                              {12, 13, 27, 1},
                                              {9, 12, 28, 1},
                                              {10, 12, 28, 1},
                                              {11, 12, 28, 1}}));
  // With the vertical shift the lower half moves up a row and the middle row is no longer drawn by
  // itself. Rows 6 to 13 then mirror in pairs, 9 with 10 and 6 with 13, for an even height of 8.
  EXPECT_EQ(Oval(20, 10, 8, 4, 1, 0, 1), FromSpans({{6, 18, 22, 1},
                                                    {7, 15, 25, 1},
                                                    {8, 13, 27, 1},
                                                    {9, 12, 28, 1},
                                                    {10, 12, 28, 1},
                                                    {11, 13, 27, 1},
                                                    {12, 15, 25, 1},
                                                    {13, 18, 22, 1}}));
  Counts shifted = FromSpans({{6, 18, 21, 1}, {7, 15, 17, 1}, {7, 22, 24, 1}, {8, 13, 14, 1}, {8, 25, 26, 1},
                              {9, 12, 13, 1}, {9, 26, 27, 1}, {10, 12, 12, 1}, {10, 27, 27, 1}});
  // Mirrors rows 6 to 9 about row 10, so row 6 becomes row 14. The loop runs over a copy because
  // it adds entries to the map, and the additions would otherwise be visited too.
  for (auto [p, n] : Counts(shifted))
    if (p.second < 10) shifted[{p.first, 20 - p.second}] = 1;
  EXPECT_EQ(Oval(20, 10, 8, 4, 0, 1, 0), shifted);
  const MEMIMG_RECT c20 = {0, 0, 20, 20};
  EXPECT_EQ(Oval(10, 19, 5, 3, 1, 0, 0, c20), FromSpans({{16, 8, 12, 1}, {17, 6, 14, 1}, {18, 5, 15, 1}, {19, 5, 15, 1}}));
  const Counts bottom = Oval(10, 19, 5, 3, 0, 0, 0, c20);
  EXPECT_TRUE(bottom.count({5, 19}) && bottom.count({15, 19}));
  EXPECT_EQ(Oval(22, 10, 3, 3, 1, 0, 0, c20), FromPoints({{19, 9}, {19, 10}, {19, 11}}));
}

// The ellipse walk as it reads, one step at a time: what it writes inside the clip.
Counts RefOval(int x, int y, int rx, int ry, int fill, int sx, int sy, MEMIMG_RECT clip) {
  Counts c;
  std::set<int64_t> filled;
  auto point = [&](int64_t px, int64_t py) {
    if (px >= clip.left && px < clip.right && py >= clip.top && py < clip.bottom) c[{int(px), int(py)}]++;
  };
  // A row is filled at most once: the first span that writes in it wins and later ones are
  // dropped. Without this, rows reached again, such as both mirrored spans meeting on the middle
  // row, would be blended twice. A span wholly outside the clip does not mark its row.
  auto span = [&](int64_t py, int64_t l, int64_t r) {
    if (py < clip.top || py >= clip.bottom || l > clip.right - 1 || r < clip.left || filled.count(py)) return;
    l = std::max<int64_t>(l, clip.left);
    r = std::min<int64_t>(r, clip.right - 1);
    if (r < l) return;
    for (int64_t px = l; px <= r; px++) c[{int(px), int(py)}]++;
    filled.insert(py);
  };
  const int64_t X = x, Y = y, SX = sx, SY = sy, ax = std::abs(rx), ay = std::abs(ry);
  const bool wide = ax >= ay;
  // The walk is that of a circle with the larger radius a; u falls from a along the major axis.
  // The minor offset v is slowed to fit b: it rises once for each K collected in portions of b,
  // about every (a / b) squared portions. For 5 x 3, K is 25 / 3 = 8, so sums of 3, 6 and 9 give
  // the first rise on the third portion and carry over 1.
  const int64_t a = wide ? ax : ay, b = wide ? ay : ax, K = a * a / b;
  int64_t d = 3 - 2 * a, e = 3 - 4 * a, s = 0, u = a, v = 0;
  bool moved = false, advanced = false;
  // One call can raise v by at most 1, because b is no larger than a and so no larger than K;
  // after the subtraction s is below K again.
  auto buy = [&] {
    s += b;
    if (s >= K) s -= K, v++, advanced = true;
  };
  // Takes one step and reports it through two flags: moved when u or v changed, advanced when v
  // rose. The error terms are updated with the new u and v, so the changes must come before the
  // sums.
  auto step = [&] {
    moved = advanced = false;
    if (d < 0) {
      buy();
      moved = advanced;
      d += 4 * v + 2;
      e += 4 * v;
    } else {
      u--;
      moved = true;
      if (e >= 0) {
        d -= 4 * u;
        e += 2 - 4 * u;
      } else {
        buy();
        d += 4 * (v - u) + 2;
        e += 4 * (v - u) + 2;
      }
    }
  };
  if (!fill) {
    // The tips of the major axis are drawn before the walk, since its first step already leaves
    // them. A vertical shift drops them here, whichever axis is the major one.
    if (SY == 0) {
      point(wide ? X - a : X, wide ? Y : Y - a);
      point(wide ? X + a - SX : X, wide ? Y : Y + a);
    }
    // (Loops of while: the step changes u, which a for loop's analysis cannot see.)
    step();
    while (u > 0) {
      // Points are written only after a step that changed something. A flat ellipse has long runs
      // of steps that do not, and writing on those would raise the counts.
      if (moved && wide) {
        point(X - u, Y + v - SY), point(X + u - SX, Y + v - SY), point(X - u, Y - v), point(X + u - SX, Y - v);
      } else if (moved) {
        point(X + v - SX, Y - u), point(X + v - SX, Y + u - SY), point(X - v, Y - u), point(X - v, Y + u - SY);
      }
      step();
    }
    // The loop ends when u reaches 0, so the two ends of the minor axis are drawn here, once v has
    // its final value.
    if (SX == 0) {
      point(wide ? X : X - v, wide ? Y - v : Y);
      point(wide ? X : X + v, wide ? Y + v - SY : Y);
    }
  } else if (wide) {
    if (SY == 0) span(Y, X - a, X + a - SX);
    step();
    while (u >= 0) {
      // In a wide ellipse v selects the row, so a row is due only when v has just risen. At that
      // moment u is the largest it will be for this row, which gives the full width.
      if (advanced) span(Y + v - SY, X - u, X + u - SX), span(Y - v, X - u, X + u - SX);
      step();
    }
  } else {
    do {
      // In a tall ellipse u selects the row. It is about to drop when d is not negative, so v is
      // then at its widest for the row and the span must be written before the step.
      if (d >= 0) span(Y - u, X - v, X + v - SX), span(Y + u - SY, X - v, X + v - SX);
      step();
    } while (u >= 0);
  }
  return c;
}

// Flat ellipses take many steps that move nothing; the kernel may take them as it likes, but its
// pixels are those of the walk taken step by step, also with shifts either way and off the clip.
TEST(DrawOval, FlatEllipsesDrawWhatTheStepwiseWalkDraws) {
  std::mt19937 rng(2022);
  // Zero is listed three times so that unshifted ellipses stay common. A negative shift pushes the
  // right or lower side outwards instead of inwards.
  const int shifts[] = {0, 0, 0, 1, 2, -1, -25};
  for (int i = 0; i < 260; i++) {
    int rx, ry;
    // The first eight rounds use fixed large or very flat radii; the others are random, with the
    // second radius up to 40 times smaller but at least 1, and half of them are swapped to make
    // tall shapes.
    if (i < 8) {
      const int big[8][2] = {{1500, 1}, {1, 1400}, {1200, 2}, {3, 900}, {700, 5}, {640, 640}, {300, 299}, {2, 1000}};
      rx = big[i][0], ry = big[i][1];
    } else {
      rx = 1 + int(rng() % 300);
      ry = 1 + int(rng() % std::max(1, rx / (1 + int(rng() % 40))));
      if (rng() % 2) std::swap(rx, ry);
    }
    const int x = int(rng() % 140) - 40, y = int(rng() % 140) - 40, fill = int(rng() % 2);
    const int sx = shifts[rng() % 7], sy = shifts[rng() % 7];
    // The clip starts at 0 to 9 and ends at 54 to 63, inside the 64 x 64 image, so the clip does
    // the cutting and not the image's edge.
    const MEMIMG_RECT clip = {int(rng() % 10), int(rng() % 10), 54 + int(rng() % 10), 54 + int(rng() % 10)};
    const Counts got = CountWrites(64, 64, clip, [&](MEMIMG* d, uint32_t c) {
      MemImg_DrawOval(d, x, y, rx, ry, c, fill, sx, sy);
    });
    ASSERT_EQ(got, RefOval(x, y, rx, ry, fill, sx, sy, clip))
        << rx << "x" << ry << " at " << x << "," << y << " fill " << fill << " shifts " << sx << "," << sy;
  }
}

// Radii 46,340 and 1 about the middle of a small clip: the walk buys its one minor step on its very
// last step (about 2 * 10^9 steps as written), so the middle row is all the ellipse shows.
TEST(DrawOval, TheFlattestEllipseAcrossTheClip) {
  const MEMIMG_RECT clip = {0, 0, 40, 40};
  // The square of 46,340 is 2,147,395,600, which still fits in a signed 32-bit int; the square of
  // 46,341 does not. K is that large here, so v rises only once u is down to 0, which leaves a
  // single pixel above and one below the full middle row.
  EXPECT_EQ(Oval(20, 20, 46340, 1, 1, 0, 0, clip), FromSpans({{19, 20, 20, 1}, {20, 0, 39, 1}, {21, 20, 20, 1}}));
  const Counts wide = Oval(20, 20, 46340, 1, 0, 0, 0, clip);
  // The middle row is written twice on each side, as v is 0 there, but its centre (20, 20) stays
  // empty: the outline loop stops before u = 0, and the poles end up on rows 19 and 21.
  EXPECT_EQ(wide, FromSpans({{19, 20, 20, 1}, {20, 0, 19, 2}, {20, 21, 39, 2}, {21, 20, 20, 1}}));
  // Swapping x and y in the wide result gives what the tall ellipse must draw, write counts
  // included.
  Counts turned;
  for (auto& [p, n] : wide) turned[{p.second, p.first}] = n;
  EXPECT_EQ(Oval(20, 20, 1, 46340, 0, 0, 0, clip), turned);
  // The tall fill is a single column, one pixel wide on each row except the middle one, where v
  // has reached 1 and the span runs from 19 to 21.
  Counts column = FromSpans({{20, 19, 21, 1}});
  for (int y = 0; y < 40; y++)
    if (y != 20) column[{20, y}] = 1;
  EXPECT_EQ(Oval(20, 20, 1, 46340, 1, 0, 0, clip), column);
}

TEST(DrawOval, FillsBlendEachPixelOnceAndRefusedCallsFreeTheirBuffer) {
  for (auto [rx, ry] : {std::pair{5, 3}, {3, 5}, {8, 4}, {12, 2}, {2, 12}, {9, 9}, {15, 1}}) {
    for (auto& [p, n] : Oval(19, 19, rx, ry, 1)) ASSERT_EQ(n, 1) << rx << "x" << ry;
  }
  Img img(20, 20, 1);
  MemImg_Clear(img.get(), nullptr, 0x123);
  // Counted after the image has been made, so that only what the two draws allocate can change the
  // number.
  const int before = Memory_GetAllocCount();
  // Mode 7 draws nothing. Both fills must leave the pixels at 0x123 and the allocation count where
  // it was, so a row buffer taken before the mode is rejected has to be given back.
  SetState(7, 128, 0xFFFFFF, {0, 0, 20, 20});
  MemImg_DrawOval(img.get(), 10, 10, 5, 3, 0xFF, 1, 0, 0);
  MemImg_DrawCircle(img.get(), 10, 10, 5, 0xFF, 1, 0, 0);
  for (uint32_t p : img.pixelsCopy()) ASSERT_EQ(p, 0x123u);
  EXPECT_EQ(Memory_GetAllocCount(), before);
}

}  // namespace
