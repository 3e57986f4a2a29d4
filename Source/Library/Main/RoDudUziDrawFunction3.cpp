// Solid-colour kernels.
#include "RoDudUziDrawFunction3.h"

#include "RoDudUziBlend.h"
#include "RoDudUziFast.h"
#include "RoDudUziShapeWalk.h"

#include "VzMemory.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
#include <utility>

namespace VuZor {

namespace {

// The solid colour follows the blits' rules for a source without factors; only its brightness is
// applied beforehand, by a shift rather than the table.
template <int Depth, int Mode>
inline void SolidPixel(const MEMIMG_BLEND_CTX& c, uint32_t color, uint8_t* px) {
  // The destination pixel is read, combined and written back, so a pixel drawn twice is blended
  // twice. The shape code below goes to some length to visit each pixel once.
  MemImg_StoreDest<Depth>(
      px, MemImg_Combine<Depth, Mode, false, false>(c, MEMIMG_PX_NOFACTOR, color, 255, 0, MemImg_LoadDest<Depth>(px)));
}

// Takes a ready context so that Plotter can build one and reuse it for its many short runs.
template <int Depth, int Mode>
void SpanWith(const MEMIMG_BLEND_CTX& c, uint32_t color, uint8_t* px, int count) {
  constexpr int db = Depth / 8;
  for (int i = 0; i < count; i++, px += db) SolidPixel<Depth, Mode>(c, color, px);
}

template <int Depth, int Mode>
void Span(const MEMIMG_SOLID& solid, uint8_t* px, int count) {
  SpanWith<Depth, Mode>(MemImg_MakeBlendCtx(0), solid.color, px, count);
}

// Turns the runtime mode into a template argument once per span, keeping the choice out of the
// pixel loop. WithPlotter repeats this list of modes, so a mode added here must be added there
// too. An unlisted mode draws nothing.
template <int Depth>
void SpanModes(const MEMIMG_SOLID& solid, uint8_t* px, int count) {
  switch (solid.mode) {
    case 0: Span<Depth, 0>(solid, px, count); break;
    case 1: Span<Depth, 1>(solid, px, count); break;
    case 2: Span<Depth, 2>(solid, px, count); break;
    case 3: Span<Depth, 3>(solid, px, count); break;
    case 4: Span<Depth, 4>(solid, px, count); break;
    case 10: Span<Depth, 10>(solid, px, count); break;
    case 11: Span<Depth, 11>(solid, px, count); break;
    default: break;
  }
}

}  // namespace

// Checks whether dst can take a solid colour and fills out with the depth, the mode and the colour
// after brightness. On false the caller must draw nothing, and out may be half filled. The colour
// is expected in the destination's own pixel layout, so 16-bit callers pass 5-6-5 bits.
bool MemImg_SolidPrepare(const MEMIMG* dst, uint32_t color, MEMIMG_SOLID* out, bool lines) {
  if (!MemImg_IsValid(dst)) return false;
  const MEMIMG_STORE* ds = dst->store;
  // A store with useAlpha is refused for fills, circles and ellipses; only MemImg_DrawLine passes
  // lines as true and gets past this test.
  if (ds->usePalette || (ds->useAlpha && !lines)) return false;
  if (ds->colorType != MEMIMG_COLOR_16 && ds->colorType != MEMIMG_COLOR_32) return false;
  const MEMIMG_DRAWSTATE& state = MemImg_DrawState;
  out->depth = ds->colorType == MEMIMG_COLOR_16 ? 16 : 32;
  out->mode = MemImg_GateMode(state.blendMode, state.blendParam, false);
  // A negative mode from the gate means there is nothing to draw.
  if (out->mode < 0) return false;
  if (MemImg_BrightnessActive(state.brightness)) {
    const uint32_t kr = (state.brightness >> 16) & 0xFF, kg = (state.brightness >> 8) & 0xFF,
                   kb = state.brightness & 0xFF;
    if (out->depth == 32) {
      // Each channel is multiplied by its brightness byte and divided by 256: a red of 200 with a
      // factor of 128 becomes 100. Even a factor of 255 loses a little, as 255 becomes 254. The
      // top byte passes through unchanged.
      color = (color & 0xFF000000u) | ((((color >> 16) & 0xFF) * kr >> 8) << 16) |
              ((((color >> 8) & 0xFF) * kg >> 8) << 8) | ((color & 0xFF) * kb >> 8);
    } else {
      // The factors stay 8 bits wide while the channels have 5, 6 and 5 bits, so a full red of 31
      // with a factor of 128 becomes 15.
      color = ((((color >> 11) & 31) * kr >> 8) << 11) | ((((color >> 5) & 63) * kg >> 8) << 5) |
              ((color & 31) * kb >> 8);
    }
  }
  out->color = color;
  return true;
}

// Does no clipping: the caller guarantees that count pixels from px lie inside the image, and that
// solid came from a successful MemImg_SolidPrepare.
void MemImg_SolidSpan(const MEMIMG_SOLID& solid, uint8_t* px, int count) {
  if (solid.depth == 16) {
    SpanModes<16>(solid, px, count);
  } else {
    SpanModes<32>(solid, px, count);
  }
}

// Ignores the caller's clip rectangle by widening the shared draw state to the whole image for one
// call, then restoring it. Blend mode and brightness of the draw state still apply.
void MemImg_FillSolidRect(MEMIMG* dst, const MEMIMG_RECT* rect, uint32_t color) {
  const MEMIMG_RECT saved = MemImg_DrawState.clipRect;
  MemImg_DrawState.clipRect = MEMIMG_RECT{0, 0, dst->width, dst->height};
  MemImg_DrawSolidRect(dst, rect, color);
  MemImg_DrawState.clipRect = saved;
}

void MemImg_DrawSolidRect(MEMIMG* dst, const MEMIMG_RECT* rect, uint32_t color) {
  MEMIMG_SOLID solid;
  if (!MemImg_SolidPrepare(dst, color, &solid)) return;
  // No rectangle means the whole image. Reversed edges are swapped, so left 30 and right 10 fill
  // columns 10 to 29; right and bottom are exclusive.
  MEMIMG_RECT r = rect ? *rect : MEMIMG_RECT{0, 0, dst->width, dst->height};
  if (r.left > r.right) std::swap(r.left, r.right);
  if (r.top > r.bottom) std::swap(r.top, r.bottom);
  // The clip rectangle lies inside the destination by contract; never write outside it regardless.
  MEMIMG_RECT clip = MemImg_DrawState.clipRect;
  const MEMIMG_RECT bounds = {0, 0, dst->width, dst->height};
  Graphics_ClipRect(&clip, &bounds);
  Graphics_ClipRect(&r, &clip);
  const int w = r.right - r.left, h = r.bottom - r.top;
  if (w == 0 || h == 0) return;
  const MEMIMG_STORE* ds = dst->store;
  // The casts make the offset a pointer-sized product, so a large row times the pitch does not
  // overflow int.
  uint8_t* row = dst->pixels + ptrdiff_t(r.top) * ds->pitch + ptrdiff_t(r.left) * ds->bytesPerPixel;
  // The fast loop covers the whole rectangle or declines it. When it returns false the general
  // loop below draws everything, so it must not have touched pixels by then, or they would be
  // blended twice.
  if (solid.depth == 32 && MemImg_FastLoopsUsable() &&
      MemImg_FastSolid32(solid.mode, MemImg_DrawState.blendParam, solid.color, row, ds->pitch, w, h))
    return;
  for (int y = 0; y < h; y++, row += ds->pitch) MemImg_SolidSpan(solid, row, w);
}

// ---- Lines, circles and ellipses ----

namespace {

// One blend mode and depth per instance, so the walks decide nothing per pixel but the clip.
template <int Depth, int Mode>
struct Plotter {
  // Held by reference, so a Plotter must not outlive the MEMIMG_SOLID it was made from.
  // WithPlotter uses it only during the call.
  const MEMIMG_SOLID& solid;
  uint8_t* base;
  int pitch, bpp;
  MEMIMG_RECT clip;
  uint8_t* flags;  // fills: one byte per row, 1 once the row is drawn
  MEMIMG_BLEND_CTX c = MemImg_MakeBlendCtx(0);

  uint8_t* at(int x, int y) const { return base + ptrdiff_t(y) * pitch + ptrdiff_t(x) * bpp; }
  // Writes without a clip test, for the line walk, which keeps its pixels inside the clip itself.
  // Circles and ellipses go through point or span instead.
  void put(uint8_t* p) const { SolidPixel<Depth, Mode>(c, solid.color, p); }
  [[gnu::always_inline]] void point(int64_t x, int64_t y) const {
    if (x >= clip.left && x < clip.right && y >= clip.top && y < clip.bottom) put(at(int(x), int(y)));
  }
  // Draws one row with both ends inclusive, at most once per fill. The first span that draws in a
  // row fixes its width, so callers must offer the final width first. It needs flags, which are
  // null for lines and outlines.
  void span(int64_t y, int64_t left, int64_t right) const {
    // The row tests must come before flags[y], since they keep y within the array.
    if (y < clip.top || y >= clip.bottom || left > clip.right - 1 || right < clip.left || flags[y]) return;
    const int64_t l = std::max<int64_t>(left, clip.left), r = std::min<int64_t>(right, clip.right - 1);
    // An inverted span, such as 10 to 9 from an even-width cap, draws nothing and leaves its row
    // unmarked for a later span.
    if (r < l) return;
    SpanWith<Depth, Mode>(c, solid.color, at(int(l), int(y)), int(r - l + 1));
    flags[y] = 1;
  }
};

// Calls f once with the Plotter matching the depth and mode of solid, or not at all for an
// unlisted mode. The body of f is compiled for each combination, so it has to be a generic lambda.
template <typename F>
void WithPlotter(const MEMIMG_SOLID& solid, MEMIMG* dst, const MEMIMG_RECT& clip, uint8_t* flags, F&& f) {
  const MEMIMG_STORE* ds = dst->store;
  // The depth and mode travel as types, whose value member supplies the template arguments.
  auto go = [&](auto depth, auto mode) {
    f(Plotter<decltype(depth)::value, decltype(mode)::value>{solid, dst->pixels, ds->pitch, ds->bytesPerPixel, clip,
                                                            flags});
  };
  using I16 = std::integral_constant<int, 16>;
  using I32 = std::integral_constant<int, 32>;
  auto modes = [&](auto depth) {
    switch (solid.mode) {
      case 0: go(depth, std::integral_constant<int, 0>{}); break;
      case 1: go(depth, std::integral_constant<int, 1>{}); break;
      case 2: go(depth, std::integral_constant<int, 2>{}); break;
      case 3: go(depth, std::integral_constant<int, 3>{}); break;
      case 4: go(depth, std::integral_constant<int, 4>{}); break;
      case 10: go(depth, std::integral_constant<int, 10>{}); break;
      case 11: go(depth, std::integral_constant<int, 11>{}); break;
      default: break;
    }
  };
  if (solid.depth == 16) {
    modes(I16{});
  } else {
    modes(I32{});
  }
}

// The draw state's clip rectangle, kept inside the destination whatever the caller set.
MEMIMG_RECT ShapeClip(const MEMIMG* dst) {
  MEMIMG_RECT clip = MemImg_DrawState.clipRect;
  const MEMIMG_RECT bounds = {0, 0, dst->width, dst->height};
  Graphics_ClipRect(&clip, &bounds);
  return clip;
}

// Clipped coordinates are computed in double; far-off end points must not make the conversion
// undefined, and every value beyond the int range clips the same as the range's end.
int TruncClamp(double v) {
  // Written as a negated comparison so that NaN also lands here rather than reaching the cast.
  if (!(v > -2147483648.0)) return std::numeric_limits<int>::min();
  if (v >= 2147483647.0) return std::numeric_limits<int>::max();
  return static_cast<int>(v);
}

// Row flags for a fill: one byte per row from 0 to the clip bottom.
uint8_t* AllocRowFlags(const MEMIMG_RECT& clip, int line) {
  // Rows are indexed by their absolute y, so a clip from row 100 to 200 takes 200 bytes and leaves
  // the first 100 unused. The zeroed memory means no row is drawn yet.
  return static_cast<uint8_t*>(Memory_AllocZero(size_t(std::max(clip.bottom, 1)), "RoDudUziDrawFunction3", line));
}

}  // namespace

// Draws from the first point up to but not including the second, so joined segments do not blend
// their shared point twice. Both ends are clipped first, then an integer error-term walk steps
// along the longer axis.
void MemImg_DrawLine(MEMIMG* dst, int x1, int y1, int x2, int y2, uint32_t color) {
  MEMIMG_SOLID solid;
  if (!MemImg_SolidPrepare(dst, color, &solid, true)) return;
  const MEMIMG_RECT clip = ShapeClip(dst);
  const int L = clip.left, T = clip.top, R = clip.right, B = clip.bottom;
  if (L >= R || T >= B) return;
  // Drops lines wholly to one side of the clip. This also means a vertical or horizontal line
  // never needs the slope that was set to 0 below.
  if (std::min(x1, x2) >= R || std::min(y1, y2) >= B || std::max(x1, x2) < L || std::max(y1, y2) < T) return;
  const double fx1 = x1, fy1 = y1, fx2 = x2, fy2 = y2;
  const double kx = y1 == y2 ? 0.0 : (fx2 - fx1) / (fy2 - fy1);
  const double ky = x1 == x2 ? 0.0 : (fy2 - fy1) / (fx2 - fx1);
  // Slopes and intercepts come from the unclipped end points, so every clipping step below works
  // on the same original line.
  const double by = fy1 - fx1 * ky, bx = fx1 - fy1 * kx;
  // The start is moved to the nearest column inside the clip, L or R - 1, because its pixel is
  // drawn.
  if (x1 < L) {
    x1 = L, y1 = TruncClamp(L * ky + by);
  } else if (x1 >= R) {
    x1 = R - 1, y1 = TruncClamp((R - 1) * ky + by);
  }
  // The end is moved one column outside, to L - 1 or R, because it is exclusive; stopping at R - 1
  // would lose the last visible column.
  if (x2 < L) {
    x2 = L - 1, y2 = TruncClamp((L - 1) * ky + by);
  } else if (x2 >= R) {
    x2 = R, y2 = TruncClamp(R * ky + by);
  }
  if (y1 < T) {
    y1 = T, x1 = TruncClamp(T * kx + bx);
  } else if (y1 >= B) {
    y1 = B - 1, x1 = TruncClamp((B - 1) * kx + bx);
  }
  if (y2 < T) {
    y2 = T - 1, x2 = TruncClamp((T - 1) * kx + bx);
  } else if (y2 >= B) {
    y2 = B, x2 = TruncClamp(B * kx + bx);
  }
  // Rounding, or a line passing a corner, can leave a coordinate out of range after the steps
  // above. The start must be inside, since the walk writes it untested.
  x1 = std::clamp(x1, L, R - 1);
  y1 = std::clamp(y1, T, B - 1);
  x2 = std::clamp(x2, L - 1, R);
  y2 = std::clamp(y2, T - 1, B);
  const int dx = x2 - x1, dy = y2 - y1;
  if (dx == 0 && dy == 0) return;
  const int ax = dx < 0 ? -dx : dx, ay = dy < 0 ? -dy : dy;
  const int sx = dx < 0 ? -1 : 1, sy = dy < 0 ? -1 : 1;
  WithPlotter(solid, dst, clip, nullptr, [&](const auto& p) {
    const ptrdiff_t stepX = ptrdiff_t(sx) * p.bpp, stepY = ptrdiff_t(sy) * p.pitch;
    uint8_t* px = p.at(x1, y1);
    // The minor axis may reach one step outside the clip on the end point's side: the walk ends
    // there, since every later pixel lies outside as well.
    if (ax >= ay) {
      // The error starts at half the long axis to centre the steps. From 0,0 to 5,2 e starts at 2
      // and the pixels are 0,0 1,0 2,1 3,1 4,2; the end 5,2 is left out.
      int e = ax / 2, y = y1;
      for (int k = 0; k < ax; k++) {
        p.put(px);
        px += stepX;
        e += ay;
        if (e >= ax) {
          e -= ax;
          y += sy;
          if (y < T || y >= B) break;
          px += stepY;
        }
      }
    } else {
      int e = ay / 2, x = x1;
      for (int k = 0; k < ay; k++) {
        p.put(px);
        px += stepY;
        e += ax;
        if (e >= ay) {
          e -= ay;
          x += sx;
          if (x < L || x >= R) break;
          px += stepX;
        }
      }
    }
  });
}

// Lines are drawn in array order, each prepared and clipped on its own, so one that is rejected
// does not stop the rest.
void MemImg_DrawLineSet(MEMIMG* dst, const MEMIMG_LINE* entries, int count) {
  if (!entries) return;
  for (int i = 0; i < count; i++) {
    const MEMIMG_LINE& e = entries[i];
    MemImg_DrawLine(dst, e.x1, e.y1, e.x2, e.y2, e.color);
  }
}

void MemImg_DrawCircle(MEMIMG* dst, int x, int y, int r, uint32_t color, int fill, int evenWidth, int evenHeight) {
  if (!MemImg_IsValid(dst) || r < 0) return;
  const MEMIMG_RECT clip = ShapeClip(dst);
  // A circle that misses the clip is not walked, nor its row flags allocated.
  if (clip.left >= clip.right || clip.top >= clip.bottom || int64_t(x) + r < clip.left ||
      int64_t(x) - r >= clip.right || int64_t(y) + r < clip.top || int64_t(y) - r >= clip.bottom) {
    return;
  }
  uint8_t* flags = nullptr;
  if (fill) {
    // One allocation serves the whole fill and is released at the end, also when
    // MemImg_SolidPrepare refuses the image.
    flags = AllocRowFlags(clip, 1357);
    if (!flags) return;
  }
  MEMIMG_SOLID solid;
  if (MemImg_SolidPrepare(dst, color, &solid)) {
    // An even size pulls the right or lower half in by one pixel. With X 10 and R 3 the columns
    // run from 7 to 13, or from 7 to 12 when evenWidth is set.
    const int64_t fx = evenWidth ? 1 : 0, gy = evenHeight ? 1 : 0;
    const int64_t X = x, Y = y, R = r;
    // The shortened halves reach one pixel further into the clip.
    const SHAPE_WALK_CLIP walkClip{clip.left - X, clip.right - X, clip.top - Y, clip.bottom - Y};
    WithPlotter(solid, dst, clip, flags, [&](const auto& p) {
      // The walk works in offsets from the centre; the callback mirrors each offset pair into the
      // eight octants.
      Shape_WalkCircle(R, walkClip, fill != 0, [&](int64_t cx, int64_t cy, bool narrow) {
        // On the axes the eight mirrored points fall together in pairs, so they are drawn here
        // once each. With an even height the centre row is skipped, because the lower half at cx 1
        // already lands on row Y; an even width treats the centre column likewise.
        if (cx == 0) {
          if (fill) {
            if (gy == 0) p.span(Y, X - R, X + R - fx);
            if (narrow) {
              p.span(Y + R - gy, X, X - fx);
              p.span(Y - R, X, X - fx);
            }
          } else {
            if (gy == 0) {
              p.point(X - R, Y);
              p.point(X + R - fx, Y);
            }
            if (fx == 0) {
              p.point(X, Y + R - gy);
              p.point(X, Y - R);
            }
          }
          return;
        }
        // Rows at distance cx have half-width cy, and rows at distance cy have half-width cx. The
        // latter are offered only when the walk reports narrow, because span would otherwise hold
        // a row to the first width it was given.
        if (fill) {
          p.span(Y + cx - gy, X - cy, X + cy - fx);
          p.span(Y - cx, X - cy, X + cy - fx);
          if (narrow) {
            p.span(Y + cy - gy, X - cx, X + cx - fx);
            p.span(Y - cy, X - cx, X + cx - fx);
          }
          return;
        }
        p.point(X - cy, Y + cx - gy);
        p.point(X + cy - fx, Y + cx - gy);
        p.point(X - cy, Y - cx);
        p.point(X + cy - fx, Y - cx);
        p.point(X - cx, Y + cy - gy);
        p.point(X + cx - fx, Y + cy - gy);
        p.point(X - cx, Y - cy);
        p.point(X + cx - fx, Y - cy);
      });
    });
  }
  Memory_Free(flags);
}

void MemImg_DrawOval(MEMIMG* dst, int x, int y, int rx, int ry, uint32_t color, int fill, int sx, int sy) {
  if (rx == 0 || ry == 0 || !MemImg_IsValid(dst)) return;
  // Negative radii count by their size. Widening before taking the absolute value keeps the
  // smallest int from overflowing.
  const int64_t arx = std::min<int64_t>(std::llabs(int64_t(rx)), MEMIMG_MAX_RADIUS);
  const int64_t ary = std::min<int64_t>(std::llabs(int64_t(ry)), MEMIMG_MAX_RADIUS);
  const MEMIMG_RECT clip = ShapeClip(dst);
  // An ellipse that misses the clip would still walk up to a * a / b steps.
  const int64_t X = x, Y = y, SX = sx, SY = sy;
  // The shifts move the right and lower halves by any amount, either way.
  if (clip.left >= clip.right || clip.top >= clip.bottom || X + arx + std::max<int64_t>(-SX, 0) < clip.left ||
      X - arx - std::max<int64_t>(SX, 0) >= clip.right || Y + ary + std::max<int64_t>(-SY, 0) < clip.top ||
      Y - ary - std::max<int64_t>(SY, 0) >= clip.bottom) {
    return;
  }
  const bool wide = arx >= ary;
  // The walk always runs along the longer half-axis: u belongs to a and v to b. For a wide ellipse
  // u is horizontal, for a tall one vertical, so the plotting below swaps their roles.
  const int64_t a = wide ? arx : ary, b = wide ? ary : arx;
  uint8_t* flags = nullptr;
  if (fill) {
    flags = AllocRowFlags(clip, 2022);
    if (!flags) return;
  }
  MEMIMG_SOLID solid;
  if (MemImg_SolidPrepare(dst, color, &solid)) {
    WithPlotter(solid, dst, clip, flags, [&](const auto& p) {
      SHAPE_OVAL_WALK w(a, b);
      // References into the walk, so u and v show the new state after every Step.
      const int64_t& u = w.u;
      const int64_t& v = w.v;
      if (!fill) {
        if (wide) {
          // At the tips the upper and lower mirrored points coincide, so they are drawn once
          // outside the loop to avoid blending them twice.
          if (SY == 0) {
            p.point(X - a, Y);
            p.point(X + a - SX, Y);
          }
        } else if (SY == 0) {
          p.point(X, Y - a);
          p.point(X, Y + a);
        }
        for (;;) {
          w.Step();
          // Stops before u reaches the centre, where left and right mirrors coincide; the code
          // after the loop draws that pair using the last v.
          if (u <= 0) break;
          if (!w.moved) continue;
          if (wide) {
            p.point(X - u, Y + v - SY);
            p.point(X + u - SX, Y + v - SY);
            p.point(X - u, Y - v);
            p.point(X + u - SX, Y - v);
          } else {
            p.point(X + v - SX, Y - u);
            p.point(X + v - SX, Y + u - SY);
            p.point(X - v, Y - u);
            p.point(X - v, Y + u - SY);
          }
        }
        if (wide) {
          if (SX == 0) {
            p.point(X, Y - v);
            p.point(X, Y + v - SY);
          }
        } else if (SX == 0) {
          p.point(X - v, Y);
          p.point(X + v, Y);
        }
      } else if (wide) {
        if (SY == 0) p.span(Y, X - a, X + a - SX);
        for (;;) {
          w.Step();
          // Unlike the outline, the fill still handles u equal to 0, since the row flags already
          // stop a row from being drawn twice.
          if (u < 0) break;
          if (w.advanced) {
            p.span(Y + v - SY, X - u, X + u - SX);
            p.span(Y - v, X - u, X + u - SX);
          }
        }
      } else {
        for (;;) {
          // Here u is the row distance and the span is taken from the state before Step, so the
          // starting position is considered too. At u 0 without a vertical shift both spans name
          // row Y, and the second is dropped by its flag.
          if (w.d >= 0) {
            p.span(Y - u, X - v, X + v - SX);
            p.span(Y + u - SY, X - v, X + v - SX);
          }
          w.Step();
          if (u < 0) break;
        }
      }
    });
  }
  Memory_Free(flags);
}

}  // namespace VuZor
