// Drawing pictures: each picture's running move, anchor, zoom, angle, corners, effects, map
// scroll, tint and screen tone turned into draws of the graphics front, in four number layers.
// The same placement runs without drawing to give the mouse test the picture's box.
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "PictureInternal.h"
#include "RichText.h"
#include "RoVirozeru.h"
#include "RoVirozeruDraw.h"
#include "RoVirozeruState.h"
#include "presentation/GameMask.h"
#include "shell/App.h"
#include "SystemState.h"
#include "VeRiru.h"
#include "VzBaseImage.h"
#include "interpreter/CommandInterpreter.h"
#include "map/CurrentMap.h"

using namespace picture_detail;

namespace {

// The literal multiplied with the angle in the older rotated draw is this value divided by 1800,
// so a change here would leave that branch behind.
constexpr double kPi = 3.1415926535;
// Positions are lifted by this much while they are placed, so that truncation rounds downward
// for every position above -10,000.
constexpr double kLift = 10000.0;

// The share of the picture's box that lies left of and above its position: the near edge is the
// position minus this share times the zoomed size. With {0.5, 1.0} the position is the middle of
// the bottom edge.
struct Anchor {
  double x, y;
};
Anchor AnchorOf(int32_t anchor) {
  switch (anchor) {
    case 1: return {0.5, 0.5};
    case 2: return {0.0, 1.0};
    case 3: return {1.0, 0.0};
    case 4: return {1.0, 1.0};
    case 5: return {0.5, 0.0};
    case 6: return {0.5, 1.0};
    default: return {0.0, 0.0};
  }
}
// The offset of the rotated draw's centre from the position, in boxes (anchors 5 and 6 are off
// by half a box; the draw compensates).
Anchor CentreOffsetOf(int32_t anchor) {
  switch (anchor) {
    case 1: return {0.0, 0.0};
    case 2: return {0.5, -0.5};
    case 3: return {-0.5, 0.5};
    case 4: return {-0.5, -0.5};
    case 5: return {0.5, 0.0};
    case 6: return {0.5, -1.0};
    default: return {0.5, 0.5};
  }
}

int32_t FrontBlendMode(int32_t blend) {
  switch (blend) {
    case 1: return 2;
    case 2: return 3;
    case 3: return 11;
    case 4: return 10;
    default: return 1;  // 0, and what the table does not name, draws normally
  }
}

// Channel 0 is the top byte, 1 the middle and 2 the low one, so 6579300 (100 * 65536 + 100 * 256 +
// 100) unpacks to 100, 100, 100.
int32_t Channel(int32_t packed, int c) { return c == 0 ? packed / 65536 : c == 1 ? (packed / 256) % 256 : packed % 256; }
// Effect colours are percentages with 100 as neutral: 100 gives 0, 200 gives 255 and 0 gives -255,
// a signed amount to add to a brightness.
double Unit(int32_t packed, int c) { return (Channel(packed, c) - 100) * 2.55; }
// Clamps while the value is still wide, since narrowing first would wrap it.
int32_t Sat128(__int128 v) {
  constexpr __int128 kLow = std::numeric_limits<int32_t>::min(), kHigh = std::numeric_limits<int32_t>::max();
  return static_cast<int32_t>(std::clamp(v, kLow, kHigh));
}
// The value of an effect that counts down: left equal to total gives from, left 0 gives to. From 0
// to 100 with 3 of 10 frames left is 100 - 300 / 10 = 70. A total below 1 is taken as 1, so the
// division always has a divisor.
int32_t GroupValue(int32_t to, int32_t from, int32_t left, int32_t total) {
  return Sat(to - (int64_t{to} - from) * left / std::max(total, 1));
}

// The kind decides which placement fields of Work hold the result: String uses ox and oy, Window
// and Unrotated use l, r, t and b, Free uses fx and fy, Rotated uses cx and cy.
enum class Kind { String, Window, Free, Unrotated, Rotated };

// What one draw works on: integer copies of the positions and corners, the zooms, angles and
// opacities with the effects applied for this draw only, and the placement.
struct Work {
  // Frames left of the running move and its length. In the fields below a final T marks the value
  // at the move's end (left 0) and a final F the one at its start (left equal to total).
  int32_t left = 0, total = 1;
  double xT = 0, xF = 0, yT = 0, yF = 0;  // integer values
  double cxT[4] = {}, cxF[4] = {}, cyT[4] = {}, cyF[4] = {};
  double zxT = 100, zxF = 100, zyT = 100, zyF = 100;
  // Angles are in tenths of a degree, 3600 to a full turn, hence the factor kPi / 1800 wherever
  // one becomes radians.
  int32_t angleT = 0, angleF = 0;
  int32_t opacityT = 0, opacityF = 0;
  int32_t colour[3] = {0, 0, 0};
  // The sum of shift and shake in unscaled pixels. It is added after the point zoom, so that zoom
  // does not enlarge it.
  double sx = 0, sy = 0;
  // The fixed point of the point zoom and its percentage; 100 leaves the placement where it is.
  int32_t pa = 0, pb = 0, pz = 100;
  Kind kind = Kind::Unrotated;
  double l = 0, r = 0, t = 0, b = 0;  // box edges (integers)
  double cx = 0, cy = 0;              // rotated centre (integers)
  double fx[4] = {}, fy[4] = {};      // free-transform corners (integers)
  double ox = 0, oy = 0;              // string origin (screen pixels)
};

// Adds flash, glow, effect tint and blink into one signed amount per channel, where 0 changes
// nothing. The running sum is truncated after each effect that applies, so reordering them can
// change the result by one.
void EffectColour(const Game_Picture& p, Work& w) {
  for (int c = 0; c < 3; ++c) {
    double v = 0;
    // A flash starts at twice its colour and fades evenly: a channel of 200 with 5 of 10 frames
    // left adds 2 * 255 * 5 / 10 = 255.
    if (p.flashLeft > 0) v = Trunc(2 * Unit(p.flashColour, c) * p.flashLeft / std::max(p.flashTotal, 1));
    if (p.glowLeft > 0) {
      // A glow of one frame has no half period and adds nothing.
      const int32_t half = p.glowTotal / 2;
      // The factor rises and falls once over the glow: with a total of 20 it is 0 at 20 frames
      // left, 1 at 10, and back near 0 at the end.
      if (half > 0) v = Trunc(Unit(p.glowColour, c) * (half - std::abs(p.glowLeft - half)) / half + v);
    }
    const int32_t k = p.effectTintLeft < 1 ? Channel(p.effectTintTo, c)
                                           : GroupValue(Channel(p.effectTintTo, c), Channel(p.effectTintFrom, c),
                                                        p.effectTintLeft, p.effectTintTotal);
    // The effect tint counts double, so 150 already adds 255 and 50 takes 255 away.
    v = Trunc(2 * (k - 100) * 2.55 + v);
    // Mode 0 is strongest at phase 0, gone at phase = period and full again at twice the period;
    // mode 1 only falls from full at phase 0 to nothing at phase = period. Other modes add
    // nothing. The period is a divisor, hence the test for more than 0.
    if (p.blinkPeriod > 0 && (p.blinkMode == 0 || p.blinkMode == 1)) {
      // A saved phase may lie anywhere: the distance is taken in 64 bits.
      const int64_t f = p.blinkMode == 0 ? std::llabs(int64_t{p.blinkPhase} - p.blinkPeriod)
                                         : int64_t{p.blinkPeriod} - p.blinkPhase;
      v = Trunc(2 * Unit(p.blinkColour, c) * f / p.blinkPeriod + v);
    }
    w.colour[c] = static_cast<int32_t>(v);
  }
}

// Applies the geometric effects and the opacity shift to the copies in Work, never to the picture,
// so nothing piles up from frame to frame. It must run before the placement, which reads these
// zooms, angles and positions.
void EffectOffsets(const Game_Picture& p, Work& w) {
  w.sx = GroupValue(p.shiftXTo, p.shiftXFrom, p.shiftLeft, p.shiftTotal);
  w.sy = GroupValue(p.shiftYTo, p.shiftYFrom, p.shiftLeft, p.shiftTotal);
  if (p.shakeCount > 0) {
    // The side of the swing follows the parity of the remaining count, so successive swings go
    // opposite ways.
    const int64_t d = p.shakeCount % 2 != 0 ? 1 : -1;
    const int64_t period = std::max(p.shakePeriod, 1), phase = p.shakePhase;
    // One swing goes out during the first period and returns during the second. With a reach of 8
    // and a period of 4, phase 2 gives 4, phase 4 gives 8, phase 6 gives 4 and phase 8 gives 0.
    if (phase < period) {
      w.sx += static_cast<double>(phase * p.shakeX / period * d);
      w.sy += static_cast<double>(phase * p.shakeY / period * d);
    } else {
      w.sx += static_cast<double>((p.shakeX - (phase - period) * p.shakeX / period) * d);
      w.sy += static_cast<double>((p.shakeY - (phase - period) * p.shakeY / period) * d);
    }
  }
  // With both ends at 100 the defaults in Work stay, and PointZoomAndShift then adds only the
  // shift.
  if (p.pointZoomTo != 100 || p.pointZoomFrom != 100) {
    if (p.pointZoomLeft < 1) {
      w.pa = p.zoomPointXTo, w.pb = p.zoomPointYTo, w.pz = p.pointZoomTo;
    } else {
      w.pa = GroupValue(p.zoomPointXTo, p.zoomPointXFrom, p.pointZoomLeft, p.pointZoomTotal);
      w.pb = GroupValue(p.zoomPointYTo, p.zoomPointYFrom, p.pointZoomLeft, p.pointZoomTotal);
      w.pz = GroupValue(p.pointZoomTo, p.pointZoomFrom, p.pointZoomLeft, p.pointZoomTotal);
    }
  }
  // These are percentages of the picture's own zoom, so they multiply: a scale of 50 turns a zoom
  // of 200 into 100. Both ends get the same factor, which keeps the running move in step.
  if (p.zoomScaleOn) {
    const double fx = GroupValue(p.zoomScaleXTo, p.zoomScaleXFrom, p.zoomScaleLeft, p.zoomScaleTotal);
    const double fy = GroupValue(p.zoomScaleYTo, p.zoomScaleYFrom, p.zoomScaleLeft, p.zoomScaleTotal);
    w.zxT *= fx / 100, w.zxF *= fx / 100;
    w.zyT *= fy / 100, w.zyF *= fy / 100;
  }
  // The pulse adds percentage points instead of multiplying. Its strength climbs to the full
  // amount at phase = period and is gone at twice the period: an amount of 20 with period 10 and
  // phase 5 adds 10. A negative phase adds nothing.
  if (p.zoomPulsePeriod != 0 && p.zoomPulsePhase >= 0) {
    const int64_t period = p.zoomPulsePeriod;
    const int64_t k = period - std::llabs(p.zoomPulsePhase - period);
    // A saved phase and period may lie anywhere: the product is taken in 128 bits.
    auto pulse = [&](int32_t amount) { return Sat128(static_cast<__int128>(amount) * k / period); };
    const double dx = pulse(p.zoomPulseX), dy = pulse(p.zoomPulseY);
    w.zxT += dx, w.zxF += dx;
    w.zyT += dy, w.zyF += dy;
  }
  if (p.angleOpacityShiftOn) {
    const int32_t a = GroupValue(p.angleShiftTo, p.angleShiftFrom, p.angleShiftLeft, p.angleShiftTotal);
    const int32_t o = GroupValue(p.opacityShiftTo, p.opacityShiftFrom, p.opacityShiftLeft, p.opacityShiftTotal);
    // Both ends get the same shift, so a picture that was not turning stays so. A shift that is no
    // whole turn still sends it to the rotated placement, as Picture_Draw chooses the kind from
    // these shifted angles.
    w.angleT = Sat(int64_t{w.angleT} + a), w.angleF = Sat(int64_t{w.angleF} + a);
    w.opacityT = Sat(int64_t{w.opacityT} + o), w.opacityF = Sat(int64_t{w.opacityF} + o);
  }
  // An opacity shift can carry the opacity anywhere; the front takes 0..255.
  w.opacityT = std::clamp(w.opacityT, 0, 255);
  w.opacityF = std::clamp(w.opacityF, 0, 255);
  // The offset runs along the picture's own axes, scaled by its zoom and turned with its angle: 10
  // to the right at zoom 200 and a quarter turn (900) becomes 20 downward. It comes last because
  // it needs the zoom and angle with every other effect already in them.
  if (p.localOffsetOn) {
    const double theta = Picture_Lerp(w.angleT, w.angleF, w.left, w.total) * kPi / 1800;
    const double zx = Picture_LerpD(w.zxT, w.zxF, w.left, w.total), zy = Picture_LerpD(w.zyT, w.zyF, w.left, w.total);
    const double a = GroupValue(p.localOffsetXTo, p.localOffsetXFrom, p.localOffsetLeft, p.localOffsetTotal);
    const double b = GroupValue(p.localOffsetYTo, p.localOffsetYFrom, p.localOffsetLeft, p.localOffsetTotal);
    const double dx = Trunc((-std::sin(theta) * b * zy + std::cos(theta) * a * zx) / 100);
    const double dy = Trunc((std::sin(theta) * a * zx + std::cos(theta) * b * zy) / 100);
    w.xT += dx, w.xF += dx, w.yT += dy, w.yF += dy;
    // The free placement reads only the corners, not the position, so they need the same offset.
    if (p.freeTransform)
      for (int i = 0; i < 4; ++i) w.cxT[i] += dx, w.cxF[i] += dx, w.cyT[i] += dy, w.cyF[i] += dy;
  }
}

// Finds where the text's top left corner lies once its box has turned about its centre. Unlike the
// other placements it keeps fractions, uses no lift and gives screen pixels.
void PlaceString(const Game_Picture& p, Work& w) {
  const double theta = Picture_Lerp(w.angleT, w.angleF, w.left, w.total) * kPi / 1800;
  const double c = std::cos(theta), s = std::sin(theta);
  const Anchor aT = AnchorOf(p.anchorTo), aF = AnchorOf(p.anchorFrom);
  const double wT = p.widthTo * w.zxT / 100, hT = p.heightTo * w.zyT / 100;
  const double wF = p.widthFrom * w.zxF / 100, hF = p.heightFrom * w.zyF / 100;
  const double tlxT = w.xT - aT.x * wT, tlyT = w.yT - aT.y * hT;
  const double tlxF = w.xF - aF.x * wF, tlyF = w.yF - aF.y * hF;
  // The way from the box's unturned top left corner to the place that corner has after the turn. A
  // box of 100 by 20 turned by half a turn gives 100 and 20, its former bottom right.
  auto turn = [&](double bw, double bh, double* dx, double* dy) {
    *dx = bw / 2 - (bw / 2 * c - bh / 2 * s);
    *dy = bh / 2 - (bw / 2 * s + bh / 2 * c);
  };
  double x, y;
  // With one anchor, each end's turned corner is worked out and then blended; with two, the box
  // size is blended first and a single turn is taken from it.
  if (p.anchorTo == p.anchorFrom) {
    double dxT, dyT, dxF, dyF;
    turn(wT, hT, &dxT, &dyT);
    turn(wF, hF, &dxF, &dyF);
    x = Picture_LerpD(tlxT + dxT, tlxF + dxF, w.left, w.total);
    y = Picture_LerpD(tlyT + dyT, tlyF + dyF, w.left, w.total);
  } else {
    double dx, dy;
    turn(Picture_LerpD(wT, wF, w.left, w.total), Picture_LerpD(hT, hF, w.left, w.total), &dx, &dy);
    x = Picture_LerpD(tlxT, tlxF, w.left, w.total) + dx;
    y = Picture_LerpD(tlyT, tlyF, w.left, w.total) + dy;
  }
  w.ox = x * ScreenScale();
  w.oy = y * ScreenScale();
}

// For windows and shapes, cellsX and cellsY are the box size before zoom, the same at both ends of
// the move; only position, anchor and zoom change it.
void PlaceWindow(const Game_Picture& p, Work& w) {
  const double bw = p.cellsX, bh = p.cellsY;
  const Anchor aT = AnchorOf(p.anchorTo), aF = AnchorOf(p.anchorFrom);
  const double lT = w.xT + kLift - aT.x * bw * w.zxT / 100, lF = w.xF + kLift - aF.x * bw * w.zxF / 100;
  const double tT = w.yT + kLift - aT.y * bh * w.zyT / 100, tF = w.yF + kLift - aF.y * bh * w.zyF / 100;
  const double zx = Picture_LerpD(w.zxT, w.zxF, w.left, w.total), zy = Picture_LerpD(w.zyT, w.zyF, w.left, w.total);
  const double left = Trunc(Picture_LerpD(lT, lF, w.left, w.total));
  const double top = Trunc(Picture_LerpD(tT, tF, w.left, w.total));
  double right, bottom;
  // Where the anchor puts the position on the right edge, that edge is taken from the position
  // itself. Adding a width to the truncated left edge could miss it by a pixel. Only the target's
  // anchor decides here, also while the anchor is changing.
  if (p.anchorTo == 3 || p.anchorTo == 4)
    right = Picture_Lerp(Trunc(w.xT), Trunc(w.xF), w.left, w.total) + kLift;
  else
    right = Trunc(left + bw * zx / 100 + (p.anchorTo == 0 || p.anchorTo == 2 ? 0.5 : 0.0));
  // The same for the bottom edge. The half pixel added to a computed edge depends on the anchor:
  // from left edge 10, width 15 at zoom 50 ends at 18 for anchor 0 but at 17 for anchor 5.
  if (p.anchorTo == 2 || p.anchorTo == 4 || p.anchorTo == 6)
    bottom = Picture_Lerp(Trunc(w.yT), Trunc(w.yF), w.left, w.total) + kLift;
  else
    bottom = Trunc(top + bh * zy / 100 + (p.anchorTo == 0 ? 0.5 : 0.0));
  w.l = left - kLift, w.r = right - kLift, w.t = top - kLift, w.b = bottom - kLift;
  // The nine-cell window needs ordered edges, which a negative zoom turns round. Shapes keep
  // theirs, as the gradient reads its direction from the order of the edges.
  if (p.shapeKind == -1) {
    if (w.l > w.r) std::swap(w.l, w.r);
    if (w.t > w.b) std::swap(w.t, w.b);
  }
}

// Blends the four corners, turns them about their mean and then zooms from that mean. The turn
// comes first, so the zoom stretches along the screen's axes and not the picture's. Anchors play
// no part.
void PlaceFree(Work& w) {
  const double theta = Picture_Lerp(w.angleT, w.angleF, w.left, w.total) * kPi / 1800;
  const double zx = Picture_LerpD(w.zxT, w.zxF, w.left, w.total), zy = Picture_LerpD(w.zyT, w.zyF, w.left, w.total);
  double x[4], y[4];
  int64_t sumX = 0, sumY = 0;
  for (int i = 0; i < 4; ++i) {
    // A local offset can carry a corner past the int32 range: it stays at the range's end.
    x[i] = Picture_Lerp(Trunc(w.cxT[i]), Trunc(w.cxF[i]), w.left, w.total) + kLift;
    y[i] = Picture_Lerp(Trunc(w.cyT[i]), Trunc(w.cyF[i]), w.left, w.total) + kLift;
    sumX += static_cast<int64_t>(x[i]);
    sumY += static_cast<int64_t>(y[i]);
  }
  // The mean is cut to a whole number while still lifted, and each later step truncates as well;
  // the lift comes off only at the end.
  const double cx = static_cast<double>(sumX / 4), cy = static_cast<double>(sumY / 4);
  const double c = std::cos(theta), s = std::sin(theta);
  for (int i = 0; i < 4; ++i) {
    const double rx = Trunc(c * (x[i] - cx) - s * (y[i] - cy) + cx);
    const double ry = Trunc(s * (x[i] - cx) + c * (y[i] - cy) + cy);
    w.fx[i] = Trunc((rx - cx) * zx / 100 + cx) - kLift;
    w.fy[i] = Trunc((ry - cy) * zy / 100 + cy) - kLift;
  }
}

// Finds the point the rotated draw works from: for anchor 0 at x 50, width 100 and zoom 200 it is
// 50 + 0.5 * 100 * 2 = 150. For anchors 5 and 6 this is not yet the true centre.
void PlaceRotated(const Game_Picture& p, Work& w) {
  const Anchor oT = CentreOffsetOf(p.anchorTo), oF = CentreOffsetOf(p.anchorFrom);
  const double cxT = w.xT + kLift + oT.x * p.widthTo * w.zxT / 100;
  const double cxF = w.xF + kLift + oF.x * p.widthFrom * w.zxF / 100;
  const double cyT = w.yT + kLift + oT.y * p.heightTo * w.zyT / 100;
  const double cyF = w.yF + kLift + oF.y * p.heightFrom * w.zyF / 100;
  w.cx = Trunc(Picture_LerpD(cxT, cxF, w.left, w.total)) - kLift;
  w.cy = Trunc(Picture_LerpD(cyT, cyF, w.left, w.total)) - kLift;
}

// Adds d to every x (or y) coordinate of the placement.
void ShiftX(Work& w, double d) {
  // Moves the fields of every box kind without asking which is in use. The string origin is left
  // out because it is in screen pixels and needs the scaled distance.
  w.l += d, w.r += d, w.cx += d;
  for (double& v : w.fx) v += d;
}
void ShiftY(Work& w, double d) {
  w.t += d, w.b += d, w.cy += d;
  for (double& v : w.fy) v += d;
}

// A map-following picture scrolls with the map and, on a looping map, wraps by the map's size.
void FollowMap(Game_Picture& p, Work& w) {
  // The offsets are rebuilt on each call and collect only the wraps by the map's size, not the
  // scroll.
  p.offsetX = p.offsetY = 0;
  const double scale = ScreenScale();
  const double sx = ScrollX(), sy = ScrollY();
  if (w.kind == Kind::String) {
    w.ox -= sx * scale;
    w.oy -= sy * scale;
  } else {
    ShiftX(w, -sx);
    ShiftY(w, -sy);
  }
  // The coordinate that decides on a wrap: the near edge of a box, the centre of a rotated
  // picture, the mean of the corners of a free one, the origin of a string.
  auto edge = [&](bool vertical) -> double {
    if (w.kind == Kind::String) return vertical ? w.oy : w.ox;
    if (w.kind == Kind::Free) {
      const double* v = vertical ? w.fy : w.fx;
      return static_cast<double>(static_cast<int64_t>(v[0] + v[1] + v[2] + v[3]) / 4);
    }
    if (w.kind == Kind::Rotated) return vertical ? w.cy : w.cx;
    return vertical ? w.t : w.l;
  };
  for (int axis = 0; axis < 2; ++axis) {
    const bool vertical = axis == 1;
    if (!(vertical ? CurrentMap.loopY : CurrentMap.loopX)) continue;
    const int64_t m = int64_t{vertical ? CurrentMap_GetHeight() : CurrentMap_GetWidth()} * App_TileSize;
    const int64_t screen = (vertical ? App_ScreenHeight : App_ScreenWidth) / ScreenScale();
    // On a map smaller than the screen the low limit moves out by half the spare room: a screen of
    // 320 and a map of 240 give -40. On a larger map the limit is 0.
    const int64_t half = (screen - m) / 2;
    const double limit = half < 0 ? 0 : static_cast<double>(-half);
    // The second pass takes back a wrap that overshoots. With a map of 640 and a screen of 320, a
    // left edge of -10 first goes to 630, which is past the screen, and then returns to -10,
    // leaving an offset of 0. An edge of -400 goes to 240 and stays.
    for (int pass = 0; pass < 2; ++pass) {
      const double e = edge(vertical);
      const bool low = vertical && w.kind == Kind::Free ? e <= -limit : e < limit;
      double d = 0;
      if (low)
        d = static_cast<double>(m);
      else if (e > static_cast<double>(screen))
        d = -static_cast<double>(m);
      if (d == 0) continue;
      if (w.kind == Kind::String)
        (vertical ? w.oy : w.ox) += d * scale;
      else if (vertical)
        ShiftY(w, d);
      else
        ShiftX(w, d);
      (vertical ? p.offsetY : p.offsetX) += static_cast<int32_t>(d);
    }
  }
}

// Moves the placement away from or towards the zoom point, then adds shift and shake. With point
// 100 and zoom 150 an edge at 140 goes to 140 + 40 * 50 / 100 = 160. For rotated pictures and
// strings only the centre or origin moves here; their size takes the point zoom in DrawPass.
void PointZoomAndShift(Work& w) {
  // The zoom's distance from 100 % in double: a zoom of -2^31 is no overflow.
  const double z = static_cast<double>(w.pz) - 100;
  auto zoom = [&](double v, int32_t a, double s) { return Trunc((v - a) * z / 100 + v + s); };
  if (w.kind == Kind::String) {
    const double scale = ScreenScale();
    w.ox = (w.ox - w.pa * scale) * z / 100 + w.ox + scale * w.sx;
    w.oy = (w.oy - w.pb * scale) * z / 100 + w.oy + scale * w.sy;
    return;
  }
  if (w.kind == Kind::Free) {
    for (int i = 0; i < 4; ++i) {
      w.fx[i] = zoom(w.fx[i], w.pa, w.sx);
      w.fy[i] = zoom(w.fy[i], w.pb, w.sy);
    }
    return;
  }
  w.l = zoom(w.l, w.pa, w.sx), w.r = zoom(w.r, w.pa, w.sx), w.cx = zoom(w.cx, w.pa, w.sx);
  w.t = zoom(w.t, w.pb, w.sy), w.b = zoom(w.b, w.pb, w.sy), w.cy = zoom(w.cy, w.pb, w.sy);
}

// A gradient shape: one filled box per screen-scale step from the start colour towards the end
// colour, then one box from the last step to the far edge in the end colour. Only the bands that
// meet the draw area are drawn, each in the colour of its own index, and every edge is held to the
// area: a width or zoom from game data costs what the screen shows, and the pixels are those of
// the whole run of bands.
void DrawGradient(int l, int t, int r, int b, int s, int64_t param, bool vertical) {
  // The parameter holds six decimal digits, three for the start colour and three for the end. Each
  // is multiplied by 29 and held to 255, so 8 gives 232 and 9 gives 255: 900009 runs from pure red
  // to pure blue.
  auto digit = [&](int64_t mod, int64_t div) { return std::clamp<int64_t>((param % mod) / div * 29, 0, 255); };
  const int64_t from[3] = {digit(1000000, 100000), digit(100000, 10000), digit(10000, 1000)};
  const int64_t to[3] = {digit(1000, 100), digit(100, 10), digit(10, 1)};
  const int64_t a = vertical ? t : l, z = vertical ? b : r;
  // Edges in reverse order, as a negative zoom leaves them, make the bands run backwards from the
  // start edge.
  const int64_t dir = z >= a ? 1 : -1;
  // Only whole steps count; the closing box covers what is left over. The step s is a divisor here
  // and must be at least 1.
  const int64_t n = std::llabs(z - a) / s;
  VuZor::RECT_I area{};
  VuZor::Graphics_GetDrawArea(&area);
  const int64_t lo = vertical ? area.top : area.left, hi = vertical ? area.bottom : area.right;
  const int64_t acrossLo = vertical ? area.left : area.top, acrossHi = vertical ? area.right : area.bottom;
  if (lo >= hi || acrossLo >= acrossHi) return;
  auto hold = [](int64_t v, int64_t low, int64_t high) { return static_cast<int>(std::clamp(v, low, high)); };
  const int across1 = hold(vertical ? l : t, acrossLo, acrossHi), across2 = hold(vertical ? r : b, acrossLo, acrossHi);
  auto band = [&](int64_t x1, int64_t x2, const int64_t* c) {
    const uint32_t colour =
        VuZor::BaseImage_GetScreenColor(static_cast<int>(c[0]), static_cast<int>(c[1]), static_cast<int>(c[2]));
    const int e1 = hold(x1, lo, hi), e2 = hold(x2, lo, hi);
    if (vertical)
      VuZor::Graphics_DrawBox(across1, e1, across2, e2, colour, 1);
    else
      VuZor::Graphics_DrawBox(e1, across1, e2, across2, colour, 1);
  };
  // The band that holds pixel x (band i spans a + i * step to a + (i + 1) * step, either way).
  auto bandAt = [&](int64_t x) {
    // Running backwards, band 0 covers the pixels a - 1 down to a - s, hence the extra 1. Pixels
    // before the start get a negative index, rounded away from 0 so that they never count as band
    // 0.
    const int64_t d = dir > 0 ? x - a : a - 1 - x;
    return d >= 0 ? d / s : -((-d + s - 1) / s);
  };
  const int64_t first = std::max<int64_t>(std::min(bandAt(lo), bandAt(hi - 1)), 0);
  // With n at 0 this is at most -1, so the loop does not run and its division by n is never
  // reached.
  const int64_t last = std::min<int64_t>(std::max(bandAt(lo), bandAt(hi - 1)), n - 1);
  for (int64_t i = first; i <= last; ++i) {
    int64_t c[3];
    // With 10 bands from 255 to 0, band 5 gets 255 - 1275 / 10 = 128.
    for (int k = 0; k < 3; ++k) c[k] = from[k] - (i * (from[k] - to[k])) / n;
    band(a + i * s * dir, a + (i + 1) * s * dir, c);
  }
  // Starts where the last band starts, so it paints over that band and the remainder. For a box
  // shorter than one step it is the whole fill.
  band(a + std::max<int64_t>(n - 1, 0) * s * dir, z, to);
}

// The draw of one pass (step 15 of the drawing).
void DrawPass(Game_Picture& p, const Work& w, int32_t graph) {
  // Placement is in unscaled pixels, except for strings, and is multiplied by the screen scale at
  // each draw. Picture_Draw may call this twice with other brightness and blending, and both calls
  // must cover the same pixels.
  const double s = ScreenScale();
  const double angle = Picture_Lerp(w.angleT, w.angleF, w.left, w.total) * kPi / 1800;
  if (p.isWindowPicture) {
    const double L = w.l, T = w.t, R = w.r, B = w.b;
    if (p.shapeKind == -1) {
      // For a window these are the size of one skin cell, not of the window. Cells are numbered
      // row by row from 0 at the top left to 8 at the bottom right.
      const double pw = p.widthTo, ph = p.heightTo;
      auto cell = [&](size_t n) { return n < p.cellGraphs.size() ? p.cellGraphs[n] : -1; };
      auto stretch = [&](size_t n, double x1, double y1, double x2, double y2) {
        // A skin too small for nine cells lacks some of them; a missing cell draws nothing.
        if (cell(n) == -1) return;
        VuZor::Graphics_DrawStretchGraphF(static_cast<float>(x1 * s), static_cast<float>(y1 * s),
                                          static_cast<float>(x2 * s), static_cast<float>(y2 * s), cell(n), 1);
      };
      // The corners keep the cell size whatever the window's zoom; only the parts between them
      // stretch or repeat.
      stretch(0, L, T, L + pw, T + ph);
      stretch(2, R - pw, T, R, T + ph);
      stretch(6, L, B - ph, L + pw, B);
      stretch(8, R - pw, B - ph, R, B);
      const struct {
        size_t n;
        double x1, y1, x2, y2;
      } parts[5] = {{3, L, T + ph, L + pw, B - ph},
                    {5, R - pw, T + ph, R, B - ph},
                    {1, L + pw, T, R - pw, T + ph},
                    {4, L + pw, T + ph, R - pw, B - ph},
                    {7, L + pw, B - ph, R - pw, B}};
      for (const auto& part : parts) {
        if (!p.tiledWindowParts) {
          stretch(part.n, part.x1, part.y1, part.x2, part.y2);
          continue;
        }
        if (cell(part.n) == -1) continue;
        const bool across = part.n == 1 || part.n == 4 || part.n == 7;
        const bool down = part.n == 3 || part.n == 4 || part.n == 5;
        // The span includes one cell besides the middle part, and its remainder over two cells,
        // halved, is the tile offset. With cells of 16 and edges 0 and 100 it is 84 % 32 / 2 = 10.
        // A cell size of 0 would divide by 0, so the offset is then 0.
        const int64_t spanX = static_cast<int64_t>(R - pw - L), spanY = static_cast<int64_t>(B - ph - T);
        const int64_t cycleX = 2 * static_cast<int64_t>(pw), cycleY = 2 * static_cast<int64_t>(ph);
        const int ox = across && cycleX > 0 ? static_cast<int>((spanX % cycleX) / 2) : 0;
        const int oy = down && cycleY > 0 ? static_cast<int>((spanY % cycleY) / 2) : 0;
        VuZor::Graphics_DrawTiledGraph(Trunc(part.x1 * s), Trunc(part.y1 * s), Trunc(part.x2 * s), Trunc(part.y2 * s),
                                       ox, oy, s, part.n == 4 ? angle : 0.0, cell(part.n), 1);
      }
      return;
    }
    // Box, line, oval and triangle are drawn in white; their tint reaches the front only as the
    // draw brightness that Picture_Draw has set.
    const uint32_t white = VuZor::BaseImage_GetScreenColor(255, 255, 255);
    const int l = Trunc(L * s), t = Trunc(T * s), r = Trunc(R * s), b = Trunc(B * s);
    const int filled = p.shapeFilled;
    // The middle and the half span of two edges, taken in 64 bits: edges far apart overflow an
    // int, while the results fit one again.
    auto mid = [](int u, int v) { return static_cast<int>((int64_t{u} + v) / 2); };
    auto halfSpan = [](int u, int v) { return static_cast<int>(std::llabs(int64_t{v} - u) / 2); };
    switch (p.shapeKind) {
      case 0: VuZor::Graphics_DrawBox(l, t, r, b, white, filled); break;
      case 1: VuZor::Graphics_DrawLine(l, t, r, b, white, filled); break;
      case 2: VuZor::Graphics_DrawOval(mid(l, r), mid(t, b), halfSpan(l, r), halfSpan(t, b), white, filled, 1); break;
      case 3:
        // The parameter picks where the tip points: 1 down, 2 left, 3 right, 4 up. The opposite
        // side of the box is the base.
        switch (p.shapeParam) {
          case 1: VuZor::Graphics_DrawTriangle(l, t, r, t, mid(l, r), b, white, filled); break;
          case 2: VuZor::Graphics_DrawTriangle(r, t, r, b, l, mid(t, b), white, filled); break;
          case 3: VuZor::Graphics_DrawTriangle(l, t, l, b, r, mid(t, b), white, filled); break;
          case 4: VuZor::Graphics_DrawTriangle(l, b, r, b, mid(l, r), t, white, filled); break;
          default: break;
        }
        break;
      case 4:
      case 5: DrawGradient(l, t, r, b, static_cast<int>(s), p.shapeParam, p.shapeKind == 5); break;
      default: break;
    }
    return;
  }
  if (p.isStringPicture) {
    // PointZoomAndShift has moved only the origin, so the text's size takes the point zoom here:
    // zoom 200 with point zoom 150 draws at factor 3.
    const double z = w.pz / 100.0;
    const double zx = Picture_LerpD(w.zxT, w.zxF, w.left, w.total), zy = Picture_LerpD(w.zyT, w.zyF, w.left, w.total);
    Text_DrawRich(p.textLayout, true, angle, zx / 100 * z, zy / 100 * z);
    return;
  }
  if (w.kind == Kind::Free) {
    // Corners go to the front in the order 0, 1, 3, 2. Passing them in index order would describe
    // a different quad.
    VuZor::Graphics_DrawQuadGraphF(static_cast<float>(w.fx[0] * s), static_cast<float>(w.fy[0] * s),
                                   static_cast<float>(w.fx[1] * s), static_cast<float>(w.fy[1] * s),
                                   static_cast<float>(w.fx[3] * s), static_cast<float>(w.fy[3] * s),
                                   static_cast<float>(w.fx[2] * s), static_cast<float>(w.fy[2] * s), graph, 1);
  } else if (w.kind == Kind::Unrotated) {
    VuZor::Graphics_DrawStretchGraph(Trunc(w.l * s), Trunc(w.t * s), Trunc(w.r * s), Trunc(w.b * s), graph, 1);
  } else if (Interp_DataVersionWord() < 230) {
    // Data below version 230 has a single scale for both axes: the horizontal zoom, unless it is
    // exactly 100, in which case the vertical one. Zooms of 100 and 150 draw at 150, zooms of 120
    // and 150 at 120.
    auto zoomOf = [&](double zx, double zy) { return (zx == 100.0 ? zy : zx) * w.pz / 100; };
    const double zT = zoomOf(w.zxT, w.zyT), zF = zoomOf(w.zxF, w.zyF);
    const double scale = ((zF - zT) * w.left / w.total + zT) * 0.01 * s;
    const double turn = Picture_Lerp(w.angleT, w.angleF, w.left, w.total) * 0.0017453292519444446;
    VuZor::Graphics_DrawRotatedGraphF(static_cast<float>(w.cx * s), static_cast<float>(w.cy * s), scale, turn, graph,
                                      1, 0, 0);
  } else {
    const double zx = Picture_LerpD(w.zxT, w.zxF, w.left, w.total), zy = Picture_LerpD(w.zyT, w.zyF, w.left, w.total);
    const double ex = zx * 0.01 * s * w.pz / 100, ey = zy * 0.01 * s * w.pz / 100;
    int dx = 0, dy = 0;
    // Brings the point from CentreOffsetOf to the true centre. For anchor 5 with a picture of 100
    // by 60 at full size, that point is 50 right of the position; moving it by -50 and +30 puts it
    // right below the position.
    if (p.anchorTo == 5 || p.anchorTo == 6) {
      dx = Trunc(-static_cast<double>(p.widthTo) * ex * 0.5);
      dy = Trunc(p.heightTo * ey * 0.5);
    }
    const int32_t x = Sat(int64_t{Trunc(w.cx * s)} + dx), y = Sat(int64_t{Trunc(w.cy * s)} + dy);
    VuZor::Graphics_DrawRotatedGraphCenteredFast(x, y, p.widthTo / 2, p.heightTo / 2, static_cast<float>(ex),
                                                 static_cast<float>(ey), static_cast<float>(angle), graph, 1, 0, 0);
  }
}

}  // namespace

namespace picture_detail {

// Gives left, right, top and bottom in that order. The far edges start from the already truncated
// near ones and use the target's size, so position and size are rounded apart. Left edge 10 with
// width 15 at zoom 50 ends at 17, or at 18 with roundFar.
void UnrotatedBox(const Game_Picture& p, double xTo, double xFrom, double yTo, double yFrom, double zoomXTo,
                  double zoomXFrom, double zoomYTo, double zoomYFrom, bool roundFar, double out[4]) {
  const int32_t l = p.framesLeft, t = std::max(p.framesTotal, 1);
  const Anchor aT = AnchorOf(p.anchorTo), aF = AnchorOf(p.anchorFrom);
  const double lT = xTo + kLift - static_cast<float>(aT.x * p.widthTo) * zoomXTo / 100;
  const double lF = xFrom + kLift - static_cast<float>(aF.x * p.widthFrom) * zoomXFrom / 100;
  const double tT = yTo + kLift - static_cast<float>(aT.y * p.heightTo) * zoomYTo / 100;
  const double tF = yFrom + kLift - static_cast<float>(aF.y * p.heightFrom) * zoomYFrom / 100;
  const double left = Trunc(Picture_LerpD(lT, lF, l, t));
  const double top = Trunc(Picture_LerpD(tT, tF, l, t));
  // A negative count of frames left is taken as 0, so the zoom of a finished move rests on its
  // target.
  const double ll = l < 0 ? 0 : l;
  // The narrowing to float is part of the result: a far edge close to a whole number can land a
  // pixel away if this is done in double.
  const float zx = static_cast<float>(zoomXTo + (zoomXFrom - zoomXTo) * ll / t);
  const float zy = static_cast<float>(zoomYTo + (zoomYFrom - zoomYTo) * ll / t);
  const double farX = left + static_cast<double>(zx) * p.widthTo / 100;
  const double farY = top + static_cast<double>(zy) * p.heightTo / 100;
  out[0] = left - kLift;
  out[1] = (roundFar ? std::floor(farX + 0.5) : Trunc(farX)) - kLift;
  out[2] = top - kLift;
  out[3] = (roundFar ? std::floor(farY + 0.5) : Trunc(farY)) - kLift;
}

}  // namespace picture_detail

// Effects go into a Work copy, the placement fills the fields of its kind, map scroll and point
// zoom move it, and the box is stored in the picture. Only then come the tests that can end the
// call, so the box is current even for a picture that turns out not to be drawn.
void Picture_Draw(Game_Picture& p, bool draw) {
  if (p.dead || p.fresh) return;
  // An erasing picture stands still: its start is set to its target, and the frames left then
  // serve only the fade-out below.
  if (p.erasing) {
    for (int i = 0; i < 4; ++i) {
      p.cornerXFrom[i] = p.cornerXTo[i];
      p.cornerYFrom[i] = p.cornerYTo[i];
    }
    p.xFrom = p.xTo;
    p.yFrom = p.yTo;
    p.zoomXFrom = p.zoomXTo;
    p.zoomYFrom = p.zoomYTo;
    p.angleFrom = p.angleTo;
  }
  // The total is a divisor in the blends that follow, and the corrected value is kept in the
  // picture.
  if (p.framesTotal < 1) p.framesTotal = 1;
  Work w;
  w.left = std::max(p.framesLeft, 0);
  w.total = p.framesTotal;
  w.xT = Trunc(p.xTo), w.xF = Trunc(p.xFrom), w.yT = Trunc(p.yTo), w.yF = Trunc(p.yFrom);
  for (int i = 0; i < 4; ++i) {
    w.cxT[i] = Trunc(p.cornerXTo[i]), w.cxF[i] = Trunc(p.cornerXFrom[i]);
    w.cyT[i] = Trunc(p.cornerYTo[i]), w.cyF[i] = Trunc(p.cornerYFrom[i]);
  }
  w.zxT = p.zoomXTo, w.zxF = p.zoomXFrom, w.zyT = p.zoomYTo, w.zyF = p.zoomYFrom;
  w.angleT = p.angleTo, w.angleF = p.angleFrom;
  w.opacityT = p.opacityTo, w.opacityF = p.opacityFrom;
  EffectColour(p, w);
  EffectOffsets(p, w);

  if (p.isWindowPicture) {
    w.kind = Kind::Window;
    PlaceWindow(p, w);
  } else if (p.isStringPicture) {
    w.kind = Kind::String;
    PlaceString(p, w);
  } else if (p.freeTransform) {
    w.kind = Kind::Free;
    // A move between two different whole turns, such as 0 to 3600, is still rotated because it
    // turns on the way. Only equal ends at a multiple of 3600 take the plain box.
    PlaceFree(w);
  } else if (w.angleT == w.angleF && w.angleT % 3600 == 0) {
    w.kind = Kind::Unrotated;
    double box[4];
    UnrotatedBox(p, w.xT, w.xF, w.yT, w.yF, w.zxT, w.zxF, w.zyT, w.zyF, false, box);
    w.l = box[0], w.r = box[1], w.t = box[2], w.b = box[3];
  } else {
    w.kind = Kind::Rotated;
    PlaceRotated(p, w);
  }
  // Map scroll comes before the point zoom, so the zoom point is a place on the screen and not on
  // the map.
  if (p.followsMap) FollowMap(p, w);
  PointZoomAndShift(w);

  // Corners are stored with the four x values first and the four y values after them; the
  // rectangle is left, right, top, bottom.
  if (w.kind == Kind::Free) {
    for (int i = 0; i < 4; ++i) {
      p.drawnCorners[i] = w.fx[i];
      p.drawnCorners[4 + i] = w.fy[i];
    }
  } else if (w.kind == Kind::Window || w.kind == Kind::Unrotated) {
    p.drawnRect[0] = w.l, p.drawnRect[1] = w.r, p.drawnRect[2] = w.t, p.drawnRect[3] = w.b;
  } else {
    // Strings and rotated pictures have no box edges of their own, so they store the unturned box,
    // moved by shift and shake.
    double box[4];
    UnrotatedBox(p, w.xT, w.xF, w.yT, w.yF, w.zxT, w.zxF, w.zyT, w.zyF, false, box);
    p.drawnRect[0] = box[0] + w.sx, p.drawnRect[1] = box[1] + w.sx;
    p.drawnRect[2] = box[2] + w.sy, p.drawnRect[3] = box[3] + w.sy;
  }
  if (w.kind == Kind::String) {
    p.textLayout.originX = static_cast<float>(w.ox);
    p.textLayout.originY = static_cast<float>(w.oy);
  }

  int32_t graph = -1;
  if (!p.isStringPicture && !p.isWindowPicture) {
    int64_t n = p.patternTo;
    // A running cell animation overrides the pattern and stops at the last cell. Cell numbers
    // start at 1, the list at 0.
    if (p.cellAnimInterval > 0) n = std::min<int64_t>(p.cellAnimCell, static_cast<int64_t>(p.cellGraphs.size()));
    // No cell below 1, and none past the cells (a pattern set by a save or an animation).
    if (n < 1 || n > static_cast<int64_t>(p.cellGraphs.size())) return;
    graph = p.cellGraphs[static_cast<size_t>(n - 1)];
  }
  if (Picture_Lerp(w.opacityT, w.opacityF, w.left, w.total) < 1) return;
  if (w.kind == Kind::Unrotated) {
    // Only plain boxes are tested against the screen. A negative zoom can swap the edges, hence
    // min and max; at the top a picture is skipped only once it ends more than 10 pixels above the
    // screen.
    const int32_t scale = ScreenScale();
    if (std::min(w.l, w.r) > App_ScreenWidth / scale || std::min(w.t, w.b) > App_ScreenHeight / scale ||
        std::max(w.l, w.r) < 0 || std::max(w.t, w.b) < -10)
      return;
  }
  // A call without drawing ends here, before any state of the front is touched; drawnOpacity keeps
  // the value of the last real draw.
  if (!draw) return;

  // A mask mode other than -1, 0 or 1 leaves the mask as the picture before it did.
  if (ScreenMask_InUseFlag()) {
    if (p.maskMode == -1 || p.maskMode == 0) VuZor::Mask_SetEnabled(0);
    if (p.maskMode == 1) VuZor::Mask_SetEnabled(1);
  }
  if (p.nearestSampling == 1) VuZor::Graphics_SetSamplingMode(0);
  // The library's draw state is given back however the draw ends: a picture whose text cannot get
  // memory leaves the next ones drawn as ever.
  struct Restore {
    int32_t cut;  // a cut shows a rectangle of the cell through a graph made for this draw
    bool sampling;
    ~Restore() {
      if (cut != -1) VuZor::Graphics_DeleteGraphHandle(cut, 0);
      VuZor::Graphics_SetBlendMode(0, 255);
      VuZor::Graphics_SetDrawBrightness(255, 255, 255);
      if (sampling) VuZor::Graphics_SetSamplingMode(App_DefaultSamplingMode);
    }
  } restore{-1, p.nearestSampling == 1};
  const int32_t mode = FrontBlendMode(p.blendTo);
  int32_t opacity = Trunc(w.opacityT + static_cast<double>(w.opacityF - w.opacityT) * w.left / w.total);
  VuZor::Graphics_SetBlendMode(mode, opacity);
  p.drawnOpacity = opacity;
  // The fade replaces the blended opacity with the target's share of the frames left: 200 with 3
  // of 10 left gives 60.
  if (p.erasing && !p.dead) {
    opacity = Trunc(static_cast<double>(w.left) * w.opacityT / w.total);
    VuZor::Graphics_SetBlendMode(mode, opacity);
    p.drawnOpacity = opacity;
  }
  int32_t tone[3] = {255, 255, 255};
  // The screen tone touches only pictures with negative numbers, in data from version 306 on, and
  // here it only darkens: -55 gives 200, any positive tone stays at 255.
  if (p.number < 0 && Interp_DataVersionWord() >= 306)
    for (int c = 0; c < 3; ++c) tone[c] = SystemState.toneCurrent[c] <= 0 ? 255 + SystemState.toneCurrent[c] : 255;
  int32_t tint[3], bright[3];
  for (int c = 0; c < 3; ++c) {
    tint[c] = Picture_Lerp(p.tintTo[c], p.tintFrom[c], w.left, w.total);
    // Brightness is capped at 255 before the tone scales it: a tint of -100 under a tone of 204
    // gives 155 * 204 / 255 = 124. What the cap cuts off is left to the second pass.
    bright[c] = static_cast<int32_t>(std::min<int64_t>(255, int64_t{tint[c]} + 255 + w.colour[c]) * tone[c] / 255);
  }
  VuZor::Graphics_SetDrawBrightness(bright[0], bright[1], bright[2]);

  // The cut graph is handed to the guard at once and lives until the function ends, as the second
  // pass draws it again.
  if (graph != -1 && p.cutEnabled)
    restore.cut = graph = VuZor::Graphics_DeriveGraph(p.cutX, p.cutY, p.cutWidth, p.cutHeight, graph);
  DrawPass(p, w, graph);
  // A positive sum at either end of the tint move is enough, so the second pass runs during the
  // whole move. It draws only the part above neutral: a channel at +80 gets 255 and then 80, one
  // at -40 gets 215 and then 0.
  bool brighten = false;
  for (int c = 0; c < 3; ++c)
    if (int64_t{p.tintTo[c]} + w.colour[c] > 0 || int64_t{p.tintFrom[c]} + w.colour[c] > 0) brighten = true;
  if (brighten) {
    for (int c = 0; c < 3; ++c) bright[c] = static_cast<int32_t>(std::max<int64_t>(0, int64_t{tint[c]} + w.colour[c]));
    VuZor::Graphics_SetDrawBrightness(bright[0], bright[1], bright[2]);
    VuZor::Graphics_SetBlendMode(2, opacity);
    DrawPass(p, w, graph);
  }
}

// The four ranges do not overlap and leave no number out, so a picture belongs to exactly one
// layer; an unknown layer holds none.
bool Picture_InLayer(int32_t n, int32_t layer) {
  switch (layer) {
    case 0: return n >= 0 && n <= 99999;
    case 1: return n >= 100000;
    case -1: return n >= -99999 && n <= -1;
    case -2: return n <= -100000;
    default: return false;
  }
}

// Pictures are drawn in list order, so within a layer a later one covers an earlier one.
void PictureList_DrawLayer(int32_t layer) {
  for (Game_Picture& p : PictureList.pictures) {
    if (!Picture_InLayer(p.number, layer)) continue;
    // A close or a signal ends the frame at once: tens of thousands of pictures hold up no end.
    if (EndPending()) break;
    FailsAlone(p, [&] { Picture_Draw(p, true); });
  }
  // The last picture may have left the mask on; it is turned off here also when the loop was cut
  // short.
  if (ScreenMask_InUseFlag()) VuZor::Mask_SetEnabled(0);
}
