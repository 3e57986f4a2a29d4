// The integer walks of circles and ellipses, shared by the software renderer's kernels and the
// hardware back ends: a circle's midpoint walk taken only where it can meet the clip, and an
// ellipse's accumulator walk.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <utility>
#include <vector>

namespace VuZor {

// The clip as offsets from a shape's centre, each end included.
struct SHAPE_WALK_CLIP {
  int64_t left, right, top, bottom;
};

namespace shape_walk {

using Wide = __int128;

inline uint64_t SquareRoot(Wide m) {  // the largest s with s * s <= m, m >= 0
  auto s = static_cast<uint64_t>(std::sqrt(static_cast<long double>(m)));
  while (s > 0 && Wide{s} * s > m) --s;
  while (Wide{s + 1} * (s + 1) <= m) ++s;
  return s;
}

// The two decision points of a step at column c and row y: 2(c + 1)^2 + y^2 + (y - 1)^2 - 2r^2.
inline Wide CircleDecision(int64_t r, int64_t c, int64_t y) {
  return 2 * Wide{c + 1} * (c + 1) + Wide{y} * y + Wide{y - 1} * (y - 1) - 2 * Wide{r} * r;
}

}  // namespace shape_walk

// The row the midpoint walk of radius r stands on at column c while c is at most that row: the
// largest y with y^2 + (y - 1)^2 < 2 (r^2 - c^2), or 0 when no row of 1 or more qualifies. (Each
// step keeps its row exactly when the row still qualifies at the next column, and one step never
// drops two rows while the column stays below the row.)
inline int64_t Shape_CircleRow(int64_t r, int64_t c) {
  const shape_walk::Wide n = shape_walk::Wide{r} * r - shape_walk::Wide{c} * c;
  if (n < 1) return 0;
  return static_cast<int64_t>((shape_walk::SquareRoot(4 * n - 2) + 1) / 2);
}

// The last column at which the walk of radius r stands on row v or above (v of 1 or more), -1 when
// there is none.
inline int64_t Shape_CircleLastColumn(int64_t r, int64_t v) {
  using shape_walk::Wide;
  const Wide q = 2 * Wide{r} * r - Wide{v} * v - Wide{v - 1} * (v - 1) - 1;
  return q < 0 ? -1 : static_cast<int64_t>(shape_walk::SquareRoot(q / 2));
}

// The midpoint walk of a circle of radius r >= 0 (|r| below 2^31): visit(cx, cy, narrow) for its first
// step (0, r) and, in the walk's order, for every later step whose points or spans can meet the
// clip; `narrow`: the decision value is 0 or more at this step, so cy goes down after it. A step's
// points are (+-cy, +-cx) and (+-cx, +-cy); a fill's spans the rows +-cx from -cy to cy and, when
// narrow, the rows +-cy from -cx to cx. The steps left out put nothing inside the clip, so what
// meets it is what the whole walk puts there, at a cost that follows the clip instead of the radius.
template <class Visit>
void Shape_WalkCircle(int64_t r, const SHAPE_WALK_CLIP& clip, bool fill, Visit&& visit) {
  visit(int64_t{0}, r, 3 - 2 * r >= 0);
  if (r < 2) return;  // the walk ends after its first step
  // The walk runs while the column is at most the row: up to `last`.
  int64_t last = 1;
  for (int64_t hi = r; last < hi;) {
    const int64_t mid = last + (hi - last + 1) / 2;
    if (Shape_CircleRow(r, mid) >= mid) {
      last = mid;
    } else {
      hi = mid - 1;
    }
  }
  auto walk = [&](int64_t from, int64_t to) {
    int64_t cy = Shape_CircleRow(r, from);
    auto d = static_cast<int64_t>(shape_walk::CircleDecision(r, from, cy));
    for (int64_t cx = from; cx <= to; ++cx) {
      visit(cx, cy, d >= 0);
      if (d >= 0) {
        --cy;
        d -= 4 * cy;
      }
      d += 4 * cx + 6;
    }
  };
  const int64_t L = clip.left, R = clip.right, T = clip.top, B = clip.bottom;
  if (L > R || T > B || r < L || -r > R || r < T || -r > B) return;  // wholly outside
  if (-r >= L && r <= R && -r >= T && r <= B) {
    walk(1, last);  // wholly inside: every step puts something there
    return;
  }
  using Range = std::pair<int64_t, int64_t>;
  constexpr int64_t kFar = int64_t{1} << 40;  // beyond every offset of an int clip from an int centre
  std::vector<Range> steps;
  auto add = [&](Range a, Range b) {
    const int64_t from = std::max({a.first, b.first, int64_t{1}}), to = std::min({a.second, b.second, last});
    if (from <= to) steps.emplace_back(from, to);
  };
  // The columns whose row lies in [lo, hi].
  auto atRows = [&](int64_t lo, int64_t hi) -> Range {
    if (hi < 1) return {1, 0};
    return {Shape_CircleLastColumn(r, hi + 1) + 1, lo <= 1 ? last : Shape_CircleLastColumn(r, lo)};
  };
  const Range rows[2] = {{T, B}, {-B, -T}}, columns[2] = {{L, R}, {-R, -L}};
  if (!fill) {
    for (const Range& a : rows)
      for (const Range& b : columns) add(a, atRows(b.first, b.second));  // (+-cy, +-cx)
    for (const Range& a : columns)
      for (const Range& b : rows) add(a, atRows(b.first, b.second));  // (+-cx, +-cy)
  } else {
    const int64_t reach = std::max(L, -R);  // a span from -w to w meets the clip's columns for w >= reach
    for (const Range& a : rows) add(a, atRows(reach, kFar));
    // Narrow spans: row v ends its run at the last column that reaches it.
    const int64_t lowest = std::max<int64_t>(Shape_CircleRow(r, last) - 1, 1);
    for (const Range& a : rows) {
      for (int64_t v = std::max(a.first, lowest); v <= std::min(a.second, r); ++v) {
        const int64_t c = Shape_CircleLastColumn(r, v);
        add({c, c}, {reach, kFar});
      }
    }
  }
  std::sort(steps.begin(), steps.end());
  int64_t next = 1;  // the first column not walked yet
  for (const Range& s : steps) {
    const int64_t from = std::max(s.first, next);
    if (from > s.second) continue;
    walk(from, s.second);
    next = s.second + 1;
  }
}

// The walk of an ellipse: a quarter circle of its major radius a, walked from the end of the major
// axis, whose steps along the minor axis must each be paid for by an accumulator (b per attempt
// against a price of a * a / b); u is the major offset (a down to 0), v the minor one.
struct SHAPE_OVAL_WALK {
  int64_t a, b, K, d, e, s = 0, u, v = 0;
  bool moved = false, advanced = false;  // by the last step: the point moved; v went up

  SHAPE_OVAL_WALK(int64_t major, int64_t minor)
      : a(major), b(minor), K(major * major / minor), d(3 - 2 * major), e(3 - 4 * major), u(major) {}

  void Step() {
    moved = advanced = false;
    if (d < 0) {
      // A flat ellipse pays for its minor steps over about a * a / b such steps (2 * 10^9 for
      // radii 46,340 and 1): the run that neither reaches d >= 0 nor buys a minor step moves
      // nothing and writes nothing, so a long one is taken in one go.
      const int64_t inc = 4 * v + 2;
      if (d + 4 * inc < 0 && s + 4 * b < K) {
        const int64_t run = std::min((-d + inc - 1) / inc, (K - 1 - s) / b);
        s += run * b;
        d += run * inc;
        e += run * 4 * v;
        return;
      }
      s += b;
      if (s >= K) s -= K, v++, advanced = moved = true;
      d += 4 * v + 2;
      e += 4 * v;
      return;
    }
    u--;
    moved = true;
    if (e >= 0) {
      d -= 4 * u;
      e += 2 - 4 * u;
    } else {
      s += b;
      if (s >= K) s -= K, v++, advanced = true;
      const int64_t t = 4 * (v - u) + 2;
      d += t;
      e += t;
    }
  }
};

}  // namespace VuZor
