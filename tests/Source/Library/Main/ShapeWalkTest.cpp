// The circle walk that takes only the steps which can meet the clip: what it puts inside the clip
// is what the whole midpoint walk puts there, and its steps follow the clip, not the radius.
#include "RoDudUziShapeWalk.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdint>
#include <tuple>
#include <vector>

using namespace VuZor;

namespace {

// A point (kind 0: x, y) or a span cut at the clip (kind 1: row, left, right), about the centre.
using Put = std::tuple<int, int64_t, int64_t, int64_t>;

struct Emit {
  const SHAPE_WALK_CLIP& clip;
  std::vector<Put>* out;
  void Point(int64_t x, int64_t y) const {
    if (clip.left > clip.right || clip.top > clip.bottom) return;  // an empty clip shows nothing
    if (x >= clip.left && x <= clip.right && y >= clip.top && y <= clip.bottom) out->emplace_back(0, x, y, 0);
  }
  void Span(int64_t row, int64_t left, int64_t right) const {
    if (clip.left > clip.right || clip.top > clip.bottom) return;
    if (row < clip.top || row > clip.bottom || right < clip.left || left > clip.right) return;
    out->emplace_back(1, row, std::max(left, clip.left), std::min(right, clip.right));
  }
};

// The whole walk, step by step: the circle stepping as the back ends describe it.
std::vector<Put> WholeWalk(int64_t r, const SHAPE_WALK_CLIP& clip, bool fill) {
  std::vector<Put> out;
  const Emit e{clip, &out};
  if (fill) {
    e.Span(0, -r, r);
  } else {
    e.Point(-r, 0), e.Point(r, 0), e.Point(0, r), e.Point(0, -r);
  }
  int64_t cy = r, d = 3 - 2 * r;
  if (d >= 0) {
    if (fill) e.Span(cy, 0, 0), e.Span(-cy, 0, 0);
    --cy;
    d -= 4 * cy;
  }
  d += 6;
  for (int64_t cx = 1; cx <= cy; ++cx) {
    if (fill) {
      e.Span(cx, -cy, cy), e.Span(-cx, -cy, cy);
    } else {
      e.Point(-cy, cx), e.Point(cy, cx), e.Point(cx, cy), e.Point(-cx, cy);
      e.Point(cy, -cx), e.Point(-cy, -cx), e.Point(cx, -cy), e.Point(-cx, -cy);
    }
    if (d >= 0) {
      if (fill) e.Span(cy, -cx, cx), e.Span(-cy, -cx, cx);
      --cy;
      d -= 4 * cy;
    }
    d += 4 * cx + 6;
  }
  return out;
}

// The same emitted from the clipped walk; `steps` counts the steps it took.
std::vector<Put> ClippedWalk(int64_t r, const SHAPE_WALK_CLIP& clip, bool fill, int64_t* steps = nullptr) {
  std::vector<Put> out;
  const Emit e{clip, &out};
  int64_t n = 0;
  Shape_WalkCircle(r, clip, fill, [&](int64_t cx, int64_t cy, bool narrow) {
    ++n;
    if (cx == 0) {
      if (fill) {
        e.Span(0, -r, r);
        if (narrow) e.Span(r, 0, 0), e.Span(-r, 0, 0);
      } else {
        e.Point(-r, 0), e.Point(r, 0), e.Point(0, r), e.Point(0, -r);
      }
      return;
    }
    if (fill) {
      e.Span(cx, -cy, cy), e.Span(-cx, -cy, cy);
      if (narrow) e.Span(cy, -cx, cx), e.Span(-cy, -cx, cx);
    } else {
      e.Point(-cy, cx), e.Point(cy, cx), e.Point(cx, cy), e.Point(-cx, cy);
      e.Point(cy, -cx), e.Point(-cy, -cx), e.Point(cx, -cy), e.Point(-cx, -cy);
    }
  });
  if (steps) *steps = n;
  return out;
}

// Clips about the circle of radius r: every edge of the circle, its diagonals, inside and outside,
// thin rows and columns.
std::vector<SHAPE_WALK_CLIP> ClipsAbout(int64_t r) {
  const int64_t s = std::llround(double(r) / std::sqrt(2.0));
  std::vector<SHAPE_WALK_CLIP> clips = {
      {-r - 5, r + 5, -r - 5, r + 5},    // the whole circle
      {-r + 3, r - 3, -r + 3, r - 3},    // its middle
      {r - 4, r + 9, -6, 7},             // across the right end
      {-8, 5, -r - 2, -r + 6},           // across the top
      {-r, -r + 2, -r, r},               // the left end, two columns wide
      {s - 5, s + 5, -s - 5, -s + 5},    // across the upper-right diagonal
      {-s - 3, -s + 4, s - 2, s + 6},    // across the lower-left diagonal
      {0, r, 0, 0},                      // one row through the centre
      {r / 2, r / 2, -r, r},             // one column
      {r + 1, r + 40, -r, r},            // right of it
      {-r / 3, r / 3, -r / 3, r / 3},    // inside the disc
      {3, 2, 0, 5},                      // empty
  };
  return clips;
}

TEST(CircleWalk, PutsInsideTheClipWhatTheWholeWalkPutsThere) {
  for (int64_t r = 0; r <= 300; ++r)
    for (const SHAPE_WALK_CLIP& c : ClipsAbout(r))
      for (const bool fill : {false, true})
        ASSERT_EQ(ClippedWalk(r, c, fill), WholeWalk(r, c, fill))
            << "radius " << r << " fill " << fill << " clip " << c.left << ".." << c.right << ", " << c.top << ".."
            << c.bottom;
  for (const int64_t r : {46341, 1000003})
    for (const SHAPE_WALK_CLIP& c : ClipsAbout(r))
      for (const bool fill : {false, true}) ASSERT_EQ(ClippedWalk(r, c, fill), WholeWalk(r, c, fill)) << r;
}

TEST(CircleWalk, RowsAndLastColumnsAgreeWithTheSteps) {
  for (const int64_t r : {2, 3, 7, 100, 4097}) {
    int64_t cy = r, d = 3 - 2 * r, cx = 0;
    for (;;) {
      if (d >= 0) {
        // The step where the row goes down is the last column of the row.
        EXPECT_EQ(Shape_CircleLastColumn(r, cy), cx) << r << " row " << cy;
        --cy;
        d -= 4 * cy;
      }
      d += 4 * cx + 6;
      if (++cx > cy) break;
      ASSERT_EQ(Shape_CircleRow(r, cx), cy) << r << " column " << cx;
    }
  }
  EXPECT_EQ(Shape_CircleLastColumn(5, 6), -1);
  EXPECT_EQ(Shape_CircleRow(5, 5), 0);
}

// A radius of 2^31 - 1 takes about 1.5 * 10^9 steps whole: the clipped walk takes a few for every
// row and column of a 640 x 480 clip, wherever the circle crosses it, and none inside or outside.
TEST(CircleWalk, HugeRadiiTakeTheStepsTheClipShows) {
  const int64_t r = INT_MAX, s = std::llround(double(r) / std::sqrt(2.0));
  struct Case {
    SHAPE_WALK_CLIP clip;
    bool drawn;
  };
  const Case cases[] = {{{-320, 319, -r - 100, -r + 379}, true},     // the top of the circle
                        {{s - 320, s + 319, -s - 240, -s + 239}, true},  // across the diagonal
                        {{r - 600, r + 39, -240, 239}, true},       // the right end
                        {{-320, 319, -240, 239}, false},            // about the centre: inside the disc
                        {{r + 1, r + 640, -240, 239}, false}};      // beyond the right end
  for (const Case& c : cases)
    for (const bool fill : {false, true}) {
      int64_t steps = 0;
      const std::vector<Put> put = ClippedWalk(r, c.clip, fill, &steps);
      EXPECT_LE(steps, 4 * (640 + 480)) << c.clip.left << " fill " << fill;
      // A fill about the centre covers every row of the clip.
      EXPECT_EQ(!put.empty(), c.drawn || (fill && c.clip.left == -320 && c.clip.top == -240))
          << c.clip.left << ", " << c.clip.top << " fill " << fill;
    }
}

}  // namespace
