// The span tables of thick circle and ellipse outlines: per row the outer extent and the inner
// pixels nearest the centre column, limited to the draw area's rows.
#include "RoVirozeruScreen.h"
#include "RoVirozeruState.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <vector>

using namespace VuZor;

namespace {

struct Row {
  int outerLeft, outerRight, innerLeft, innerRight;  // -99: not set
};

class Spans : public ::testing::Test {
 protected:
  void SetUp() override { SetArea(0, 0, 64, 64); }
  void TearDown() override { Graphics_FreeShapeBuffers(); }
  static void SetArea(int left, int top, int right, int bottom) {
    DrawState.drawArea[0] = left;
    DrawState.drawArea[1] = top;
    DrawState.drawArea[2] = right;
    DrawState.drawArea[3] = bottom;
  }
  // The touched rows of a built table.
  static std::map<int, Row> Rows(const THICK_SPAN_ROW* t) {
    std::map<int, Row> rows;
    for (int y = 0; y < DrawState.drawArea[3]; ++y) {
      const THICK_SPAN_ROW& r = t[y];
      if (!r.flags) continue;
      const bool inner = (r.flags & 0xC) == 0xC;
      rows[y] = Row{r.outerLeft, r.outerRight, inner ? r.innerLeft : -99, inner ? r.innerRight : -99};
    }
    return rows;
  }
  static void Expect(const std::map<int, Row>& got, int y, Row want) {
    auto it = got.find(y);
    ASSERT_NE(it, got.end()) << "row " << y;
    EXPECT_EQ(it->second.outerLeft, want.outerLeft) << "row " << y;
    EXPECT_EQ(it->second.outerRight, want.outerRight) << "row " << y;
    EXPECT_EQ(it->second.innerLeft, want.innerLeft) << "row " << y;
    EXPECT_EQ(it->second.innerRight, want.innerRight) << "row " << y;
  }
};

TEST_F(Spans, ThickCircleRows) {
  THICK_SPAN_ROW* t = Graphics_PrepareSpanTable();
  ASSERT_NE(t, nullptr);
  ASSERT_EQ(Graphics_FillOvalThicknessSpans(20, 20, 10, 3, t), 0);
  const std::map<int, Row> rows = Rows(t);
  EXPECT_EQ(rows.begin()->first, 9);
  EXPECT_EQ(rows.rbegin()->first, 31);
  EXPECT_EQ(rows.size(), 23u);
  Expect(rows, 20, {9, 31, 11, 29});
  Expect(rows, 11, {14, 26, 20, 20});
  for (int y : {9, 10, 30, 31}) Expect(rows, y, {rows.at(y).outerLeft, rows.at(y).outerRight, -99, -99});

  // An even thickness keeps the ring that wide: radii 11 and 10 (an odd 3 gave 11 and 9).
  t = Graphics_PrepareSpanTable();
  Graphics_FillOvalThicknessSpans(20, 20, 10, 2, t);
  Expect(Rows(t), 20, {9, 31, 10, 30});

  // The area's rows bound the table: 15 to 24 only; a circle above it touches none.
  SetArea(0, 15, 64, 25);
  t = Graphics_PrepareSpanTable();
  Graphics_FillOvalThicknessSpans(20, 20, 10, 3, t);
  std::map<int, Row> clipped = Rows(t);
  EXPECT_EQ(clipped.begin()->first, 15);
  EXPECT_EQ(clipped.rbegin()->first, 24);
  t = Graphics_PrepareSpanTable();
  Graphics_FillOvalThicknessSpans(20, 0, 5, 3, t);
  EXPECT_TRUE(Rows(t).empty());
}

TEST_F(Spans, ThinAndInvertedCircleRingsDrawOneRunWhereTheInnerSidesMeet) {
  // Thickness 1: inner and outer circles are one; the top row's two sides meet.
  THICK_SPAN_ROW* t = Graphics_PrepareSpanTable();
  Graphics_FillOvalThicknessSpans(20, 20, 5, 1, t);
  std::map<int, Row> rows = Rows(t);
  Expect(rows, 15, {18, 22, 20, 20});  // the top row: one run
  Expect(rows, 20, {15, 25, 15, 25});  // the sides: the boundary pixels only
  // Thickness 0: the inner circle (radius 6) lies outside the outer one (radius 5), so its top and
  // bottom rows have inner points only; they have no ring to draw.
  t = Graphics_PrepareSpanTable();
  Graphics_FillOvalThicknessSpans(20, 20, 5, 0, t);
  for (int y : {14, 26}) EXPECT_EQ(t[y].flags, THICK_SPAN_INNER_LEFT | THICK_SPAN_INNER_RIGHT) << y;
  EXPECT_EQ(t[20].innerLeft, 14);
  EXPECT_EQ(t[20].innerRight, 26);
}

TEST_F(Spans, ThickEllipseRows) {
  THICK_SPAN_ROW* t = Graphics_PrepareSpanTable();
  ASSERT_EQ(Graphics_GetOvalThicknessSpans(32, 32, 10, 5, 1, t), 0);
  std::map<int, Row> rows = Rows(t);
  EXPECT_EQ(rows.begin()->first, 27);
  EXPECT_EQ(rows.rbegin()->first, 37);
  const Row wide[] = {{30, 34, 32, 32}, {26, 38, 29, 35}, {24, 40, 25, 39},
                      {23, 41, 24, 40}, {22, 42, 23, 41}, {22, 42, 22, 42}};
  for (int i = 0; i < 6; ++i) {
    Expect(rows, 27 + i, wide[i]);
    Expect(rows, 37 - i, wide[i]);
  }

  t = Graphics_PrepareSpanTable();
  ASSERT_EQ(Graphics_GetOvalThicknessSpans(32, 32, 6, 9, 3, t), 0);
  rows = Rows(t);
  EXPECT_EQ(rows.begin()->first, 22);
  EXPECT_EQ(rows.rbegin()->first, 42);
  const std::map<int, Row> tall = {{22, {30, 34, -99, -99}}, {23, {29, 35, -99, -99}}, {24, {28, 36, 31, 33}},
                                   {25, {27, 37, 30, 34}},   {26, {27, 37, 29, 35}},   {27, {26, 38, 28, 36}},
                                   {28, {26, 38, 28, 36}}};
  for (const auto& [y, r] : tall) {
    Expect(rows, y, r);
    Expect(rows, 64 - y, r);
  }
  for (int y = 29; y <= 35; ++y) Expect(rows, y, {25, 39, 27, 37});

  // Thickness 2: outer radii 11 and 6, inner 10 and 5 (the first example's outline).
  t = Graphics_PrepareSpanTable();
  ASSERT_EQ(Graphics_GetOvalThicknessSpans(32, 32, 10, 5, 2, t), 0);
  Expect(Rows(t), 32, {21, 43, 22, 42});

  // Inner radii 5 - 4 and 3 - 4: refused without touching the table.
  t = Graphics_PrepareSpanTable();
  EXPECT_EQ(Graphics_GetOvalThicknessSpans(32, 32, 5, 3, 9, t), -1);
  EXPECT_TRUE(Rows(t).empty());
}

// Whatever the proportions, the traced outline stays within a pixel of the true ellipse.
TEST_F(Spans, EllipseOutlinesFollowTheEllipse) {
  SetArea(0, 0, 200, 200);
  const int radii[][2] = {{1, 1}, {2, 1}, {10, 5}, {5, 10}, {20, 3}, {3, 20}, {15, 14}, {14, 15}, {40, 39},
                          {39, 40}, {60, 7}, {7, 60}, {33, 33}};
  for (const auto& r : radii) {
    THICK_SPAN_ROW* t = Graphics_PrepareSpanTable();
    ASSERT_EQ(Graphics_GetOvalThicknessSpans(100, 100, r[0], r[1], 1, t), 0);
    const std::map<int, Row> rows = Rows(t);
    EXPECT_EQ(rows.begin()->first, 100 - r[1]) << r[0] << "x" << r[1];
    EXPECT_EQ(rows.rbegin()->first, 100 + r[1]) << r[0] << "x" << r[1];
    for (const auto& [y, row] : rows) {
      // The row's outermost pixel lies on the curve: |F| / |grad F| approximates its distance.
      const double a = r[0], b = r[1], x = row.outerRight - 100, yy = y - 100;
      const double f = x * x / (a * a) + yy * yy / (b * b) - 1.0;
      const double g = std::hypot(2 * x / (a * a), 2 * yy / (b * b));
      EXPECT_LT(std::fabs(f) / g, 1.5) << r[0] << "x" << r[1] << " row " << y << " x " << x;
      EXPECT_EQ(row.outerLeft - 100, 100 - row.outerRight) << r[0] << "x" << r[1] << " row " << y;
    }
  }
}

TEST_F(Spans, RowsAreDrawnAsOneOrTwoRuns) {
  MEMIMG image{};
  ASSERT_EQ(MemImg_CreateDefault(&image, 64, 64, MEMIMG_COLOR_32), 0);
  MemImg_InitManager();
  const MEMIMG_RECT all{0, 0, 64, 64};
  MemImg_SetDrawArea(&all);
  MemImg_SetDrawBlend(0, 255);
  MemImg_SetTintLevels(0xFFFFFF);
  MemImg_Clear(&image, nullptr, 0);
  MEMIMG* saved = DrawState.softTarget;
  DrawState.softTarget = &image;
  ASSERT_EQ(Graphics_DrawOvalThicknessSoft(32, 32, 10, 5, 0xFFFFFF, 1), 0);
  DrawState.softTarget = saved;
  auto lit = [&](int x, int y) {
    return (*reinterpret_cast<const uint32_t*>(image.pixels + y * image.store->pitch + x * 4) & 0xFFFFFF) != 0;
  };
  // Row 28: runs 26..29 and 35..38.
  for (int x = 20; x < 45; ++x) EXPECT_EQ(lit(x, 28), (x >= 26 && x <= 29) || (x >= 35 && x <= 38)) << x;
  // Row 27: one run 30..34.
  for (int x = 20; x < 45; ++x) EXPECT_EQ(lit(x, 27), x >= 30 && x <= 34) << x;
  // A row of inner points only draws nothing (not a run from the unset outer values at x = 0).
  MemImg_Clear(&image, nullptr, 0);
  DrawState.softTarget = &image;
  ASSERT_EQ(Graphics_DrawCircleThicknessSoft(20, 20, 5, 0xFFFFFF, 0), 0);
  DrawState.softTarget = saved;
  EXPECT_FALSE(lit(0, 14));
  EXPECT_FALSE(lit(0, 26));
  MemImg_Release(&image);
}

}  // namespace
