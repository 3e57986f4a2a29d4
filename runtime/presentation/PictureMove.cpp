// Moving and erasing pictures, their property queries (the mouse test among them) and the
// per-frame update of one picture: its delayed commands, typing, effect timers, movie and move.
#include <algorithm>
#include <cmath>

#include "DebugWindow.h"
#include "Globals.h"
#include "PictureInternal.h"
#include "RoVirozeruLoad.h"
#include "TextUtil.h"
#include "shell/GameInput.h"
#include "interpreter/CommandInterpreter.h"

using namespace picture_detail;

namespace {

// Movement is held as pairs of From and To values with framesLeft out of framesTotal; commands
// write the pairs and the counter, and the value shown in between is interpolated from them. A
// command with a delay is parked in the picture's queue, and Picture_UpdateFrame counts it down
// and runs it through RunParked, which calls the same entry points with delay 0. The update runs
// due commands first and steps framesLeft last, so a move started from the queue already takes its
// first step in that frame. Picture_GetProperty reads the same pairs, while its mouse test works
// on the drawn box or corners.
constexpr double kPi = 3.1415926535;

// A new move starts from what the picture shows now (the running move first advanced a step).
void Rebase(Game_Picture& p) {
  // The step comes before the comparison, so a move with 1 frame left and a frame factor of 1
  // reaches 0 here and counts as finished.
  p.framesLeft = FramesLeftAfterStep(p.framesLeft);
  const int32_t l = p.framesLeft, t = p.framesTotal;
  if (l < 1) {
    // With the move over, the targets are copied exactly, without interpolation, so no rounding
    // creeps in and framesTotal, which may be 0, is not used.
    p.xFrom = p.xTo;
    p.yFrom = p.yTo;
    for (int i = 0; i < 4; ++i) {
      p.cornerXFrom[i] = p.cornerXTo[i];
      p.cornerYFrom[i] = p.cornerYTo[i];
    }
    p.patternFrom = p.patternTo;
    p.opacityFrom = p.opacityTo;
    p.zoomXFrom = p.zoomXTo;
    p.zoomYFrom = p.zoomYTo;
    p.blendFrom = p.blendTo;
    p.angleFrom = p.angleTo;
    for (int i = 0; i < 3; ++i) p.tintFrom[i] = p.tintTo[i];
  } else {
    // Positions and corners restart from whole pixels. The pattern and blend have no in-between
    // value, so this branch leaves their From values as they are.
    p.xFrom = Trunc(Picture_LerpD(p.xTo, p.xFrom, l, t));
    p.yFrom = Trunc(Picture_LerpD(p.yTo, p.yFrom, l, t));
    for (int i = 0; i < 4; ++i) {
      p.cornerXFrom[i] = Trunc(Picture_LerpD(p.cornerXTo[i], p.cornerXFrom[i], l, t));
      p.cornerYFrom[i] = Trunc(Picture_LerpD(p.cornerYTo[i], p.cornerYFrom[i], l, t));
    }
    p.angleFrom = Picture_Lerp(p.angleTo, p.angleFrom, l, t);
    p.opacityFrom = Picture_Lerp(p.opacityTo, p.opacityFrom, l, t);
    p.zoomXFrom = Picture_LerpD(p.zoomXTo, p.zoomXFrom, l, t);
    p.zoomYFrom = Picture_LerpD(p.zoomYTo, p.zoomYFrom, l, t);
    for (int i = 0; i < 3; ++i) p.tintFrom[i] = Picture_Lerp(p.tintTo[i], p.tintFrom[i], l, t);
  }
  // The anchor is not interpolated; its target takes effect in both cases.
  p.anchorFrom = p.anchorTo;
}

// Step 4 of a move: the new settings, keep values left out (the zoom only when both are given).
void SetMoveTargets(Game_Picture& p, int32_t pattern, int32_t opacity, int32_t blend, int32_t zoomX, int32_t zoomY,
                    int32_t angle, int32_t colour) {
  // Each setting has its own way of saying "keep": Picture_Keep for most, 15 for the blend, and a
  // flag tested inside the colour value.
  if (pattern != Picture_Keep) p.patternTo = pattern;
  if (opacity != Picture_Keep) p.opacityTo = opacity;
  if (blend != 15) p.blendTo = blend;
  if (zoomX != Picture_Keep && zoomY != Picture_Keep) {
    p.zoomXTo = zoomX;
    p.zoomYTo = zoomY;
  }
  if (angle != Picture_Keep) p.angleTo = angle;
  if (!(colour & Picture_KeepColour)) {
    // The colour packs three percentages, one to a byte. For example 6566400 is 100 * 65536 + 50 *
    // 256 + 0 and splits into 100, 50 and 0.
    p.tintTo[0] = Picture_TintFromPercent(colour / 65536);
    p.tintTo[1] = Picture_TintFromPercent((colour & 0xFFFF) / 256);
    p.tintTo[2] = Picture_TintFromPercent(colour & 0xFF);
  }
}

// Step 6: a pattern past the cells ends the command before its frames are set.
bool CellFits(const Game_Picture& p) {
  // String and window pictures, and those without a cell list, have no cells to compare against,
  // so every pattern passes.
  if (p.isStringPicture || p.isWindowPicture || p.cellGraphs.empty()) return true;
  // The count itself is still allowed: with 12 cells pattern 12 passes and 13 is refused. The
  // caller has already stored patternTo by then; a refusal just keeps it from setting the new
  // frame counts.
  if (p.patternTo <= static_cast<int64_t>(p.cellGraphs.size())) return true;
  Report(Text_Format(Msg(u"ｴﾗｰ【ピクチャ】パターン番号が大きすぎます！ >ID%d パターン%d(Max%d)"),
                     {p.number, p.patternTo, static_cast<int>(p.cellGraphs.size())}),
         Msg(u"※ディレイが設定されていた場合は、↓の位置とは異なります"), Location());
  return false;
}

// Reads past the end give 0, so an entry with fewer integers than its command takes is read as if
// padded with zeros.
int32_t Arg(const std::vector<int32_t>& e, size_t i) { return i < e.size() ? e[i] : 0; }

// Runs a parked command with delay 0.
void RunParked(Game_Picture& p, const std::vector<int32_t>& e, const std::string& text) {
  // The first two integers of an entry are its delay and kind, so argument 0 of the command sits
  // at index 2. The order of the arguments must match the list given to Park when the command was
  // parked.
  auto a = [&](size_t i) { return Arg(e, i + 2); };
  switch (Arg(e, 1)) {
    case kShow:
    case kShowWindow:
      // Both kinds share one argument layout; the kind is handed on so that Picture_Show can tell
      // them apart. The literal 0 before a(13) is the delay, which keeps the command from being
      // parked again.
      Picture_Show(p, a(0), a(1), a(2), a(3), a(4), a(5), a(6), a(7), a(8), a(9), a(10), a(11), a(12), 0, a(13),
                   Arg(e, 1), text);
      break;
    case kShowString:
      Picture_ShowString(p, a(0), a(1), a(2), a(3), a(4), a(5), a(6), a(7), a(8), a(9), a(10), 0, a(11), text);
      break;
    case kMove:
      Picture_Move(p, a(0), a(1), a(2), a(3), a(4), a(5), a(6), a(7), a(8), a(9), 0, a(10));
      break;
    case kErase: Picture_Erase(p, a(0), 0, a(1)); break;
    case kShowFree: {
      // The corners do not come first here as they do in kMoveFree: two other arguments stand
      // before them.
      const int32_t corners[8] = {a(2), a(3), a(4), a(5), a(6), a(7), a(8), a(9)};
      Picture_ShowFreeTransform(p, a(0), a(1), corners, a(10), a(11), a(12), a(13), a(14), a(15), a(16), a(17),
                                a(18), 0, a(19), kShowFree, text);
      break;
    }
    case kMoveFree: {
      const int32_t corners[8] = {a(0), a(1), a(2), a(3), a(4), a(5), a(6), a(7)};
      Picture_MoveFreeTransform(p, corners, a(8), a(9), a(10), a(11), a(12), a(13), a(14), a(15), 0, a(16));
      break;
    }
    default: break;
  }
}

// The angle at the mouse between two vertices; a vertex within a pixel of the mouse makes no
// angle of its own (its vector has no length) and is answered by the caller.
double AngleBetween(double ax, double ay, double bx, double by) {
  // The lengths are cut to whole pixels, which can push the quotient past 1: two vectors (1.5, 0)
  // give 2.25 / (1 * 1) = 2.25. The clamp brings it back into the range acos accepts, here giving
  // an angle of 0.
  const double la = std::trunc(std::hypot(ax, ay)), lb = std::trunc(std::hypot(bx, by));
  return std::acos(std::clamp((ax * bx + ay * by) / (la * lb), -1.0, 1.0));
}

// The sum of the angles at (mx, my) between successive vertices of the polygon; -1 when the
// mouse lies on a vertex.
double AngleSum(const double* xs, const double* ys, int n, double mx, double my) {
  // This has to run over the whole polygon before the summing, because a length that truncates to
  // 0 would make AngleBetween divide by zero.
  for (int i = 0; i < n; ++i)
    if (std::trunc(std::hypot(xs[i] - mx, ys[i] - my)) == 0) return -1;
  double sum = 0;
  for (int i = 0; i < n; ++i) {
    // The index wraps so that the last vertex pairs with the first and the outline is closed.
    const int j = (i + 1) % n;
    sum += AngleBetween(xs[i] - mx, ys[i] - my, xs[j] - mx, ys[j] - my);
  }
  return sum;
}

// Seen from inside a convex polygon the angles add up to a full turn, about 6.283185, and from
// outside to less. The limit lies 0.05 below the full turn because the truncated lengths make the
// sum inexact.
constexpr double kInsideSum = 6.233185307;

// Returns 1 when the mouse is on the picture. Rotated and free-transformed pictures are tested by
// the sum of angles, the others by an upright box; data versions below 230 and window pictures
// always get the box.
int32_t PointsAt(Game_Picture& p) {
  if (p.dead) return 0;
  // The draw call comes first because the tests below read drawnRect and drawnCorners.
  Picture_Draw(p, false);
  const double mx = Game_InputState.mouseX, my = Game_InputState.mouseY;
  const int32_t l = p.framesLeft, t = p.framesTotal;
  const int32_t shift = Effect_Shown(p.angleShiftTo, p.angleShiftFrom, p.angleShiftLeft, p.angleShiftTotal);
  // Angles are in tenths of a degree: 900 * pi / 1800 is a quarter turn. The effect's shift is
  // added to the picture's own angle.
  const double theta = shift * kPi / 1800 + Picture_Lerp(p.angleTo, p.angleFrom, l, t) * kPi / 1800;
  if (Interp_DataVersionWord() >= 230 && !p.isWindowPicture && (p.freeTransform || theta != 0)) {
    if (p.freeTransform) {
      // Vertices top-left, top-right, bottom-right, bottom-left.
      const double* c = p.drawnCorners;
      // drawnCorners holds the four x values and then the four y values, with bottom-left before
      // bottom-right. The last two are swapped here so that the vertices go round the outline
      // instead of crossing it.
      const double px[4] = {c[0], c[1], c[3], c[2]}, py[4] = {c[4], c[5], c[7], c[6]};
      // These are the four triangles that four corners can form, covering both ways of cutting the
      // shape along a diagonal. The largest sum decides, so being inside one of them is enough.
      static const int kTriangles[4][3] = {{0, 2, 3}, {0, 1, 2}, {1, 2, 3}, {3, 0, 1}};
      double best = 0;
      for (const auto& tri : kTriangles) {
        const double xs[3] = {px[tri[0]], px[tri[1]], px[tri[2]]}, ys[3] = {py[tri[0]], py[tri[1]], py[tri[2]]};
        const double sum = AngleSum(xs, ys, 3, mx, my);
        // A negative sum means the mouse is on a vertex, which counts as a hit.
        if (sum < 0) return 1;
        best = std::max(best, sum);
      }
      return best > kInsideSum ? 1 : 0;
    }
    const double* r = p.drawnRect;
    // The box is turned about its own centre, cut to whole pixels.
    const double cx = Trunc((r[0] + r[1]) / 2), cy = Trunc((r[2] + r[3]) / 2);
    const double bx[4] = {r[0], r[1], r[1], r[0]}, by[4] = {r[2], r[2], r[3], r[3]};
    double xs[4], ys[4];
    for (int i = 0; i < 4; ++i) {
      // An offset of (10, 0) from the centre becomes about (0, 10) at a quarter turn, which is
      // clockwise on a screen whose y grows downward.
      xs[i] = std::cos(theta) * (bx[i] - cx) - std::sin(theta) * (by[i] - cy) + cx;
      ys[i] = std::sin(theta) * (bx[i] - cx) + std::cos(theta) * (by[i] - cy) + cy;
    }
    const double sum = AngleSum(xs, ys, 4, mx, my);
    return sum < 0 || sum > kInsideSum ? 1 : 0;
  }
  double left, right, top, bottom;
  if (p.freeTransform) {
    const double* c = p.drawnCorners;
    // The upright box around the corners stands in for the real outline, so a point beside a
    // slanted edge can still count as a hit.
    left = Trunc(std::min({c[0], c[1], c[2], c[3]}));
    right = Trunc(std::max({c[0], c[1], c[2], c[3]}));
    top = Trunc(std::min({c[4], c[5], c[6], c[7]}));
    bottom = Trunc(std::max({c[4], c[5], c[6], c[7]}));
  } else {
    // The smaller and larger edge are picked out because drawnRect may hold a pair in either
    // order, and a reversed pair would never contain the mouse.
    left = std::min(p.drawnRect[0], p.drawnRect[1]);
    right = std::max(p.drawnRect[0], p.drawnRect[1]);
    top = std::min(p.drawnRect[2], p.drawnRect[3]);
    bottom = std::max(p.drawnRect[2], p.drawnRect[3]);
  }
  // The edges belong to the picture: a box from 10 to 20 is hit at both 10 and 20.
  return mx >= left && mx <= right && my >= top && my <= bottom ? 1 : 0;
}

}  // namespace

// With a delay the command is only queued and the picture's current move is untouched. Otherwise
// the new move replaces the running one, starting from the values shown at this point.
void Picture_Move(Game_Picture& p, int32_t x, int32_t y, int32_t pattern, int32_t opacity, int32_t blend,
                  int32_t frames, int32_t zoomX, int32_t zoomY, int32_t angle, int32_t colour, int32_t delay,
                  int32_t relative) {
  if (delay >= 1) {
    Park(p, delay, kMove, {x, y, pattern, opacity, blend, frames, zoomX, zoomY, angle, colour, relative ? 1 : 0},
         std::string(), 1);
    return;
  }
  // This must come before the targets are written, since it reads the old ones, and relative
  // positions below are added to the From values it sets.
  Rebase(p);
  if (!p.freeTransform) {
    // A relative move counts from the shown position, not from the old target: stopped halfway
    // from 0 to 100, an x of 10 leads to 60.
    p.xTo = relative ? x + p.xFrom : x;
    p.yTo = relative ? y + p.yFrom : y;
  } else {
    double dx = x, dy = y;
    if (!relative) {
      // An absolute position places the centre of the four corners. With corner x values 0, 100,
      // 0, 100 the centre is 50, so an x of 200 shifts every corner by 150 and the shape is kept.
      const double cx = Trunc((p.cornerXFrom[0] + p.cornerXFrom[1] + p.cornerXFrom[2] + p.cornerXFrom[3]) * 0.25);
      const double cy = Trunc((p.cornerYFrom[0] + p.cornerYFrom[1] + p.cornerYFrom[2] + p.cornerYFrom[3]) * 0.25);
      dx = x - cx;
      dy = y - cy;
    }
    for (int i = 0; i < 4; ++i) {
      p.cornerXTo[i] = p.cornerXFrom[i] + dx;
      p.cornerYTo[i] = p.cornerYFrom[i] + dy;
    }
  }
  SetMoveTargets(p, pattern, opacity, blend, zoomX, zoomY, angle, colour);
  // The size of a string picture comes from measuring its laid-out text rather than from an image.
  if (p.isStringPicture) Text_Measure(p.textLayout, &p.widthTo, &p.heightTo);
  if (!CellFits(p)) return;
  // Both counters start equal, so the move begins at its From values. With 0 frames there is
  // nothing to interpolate and the targets apply.
  p.framesLeft = p.framesTotal = frames;
}

void Picture_MoveFreeTransform(Game_Picture& p, const int32_t corners[8], int32_t pattern, int32_t opacity,
                               int32_t blend, int32_t frames, int32_t zoomX, int32_t zoomY, int32_t angle,
                               int32_t colour, int32_t delay, int32_t relative) {
  if (delay >= 1) {
    Park(p, delay, kMoveFree,
         {corners[0], corners[1], corners[2], corners[3], corners[4], corners[5], corners[6], corners[7], pattern,
          opacity, blend, frames, zoomX, zoomY, angle, colour, relative ? 1 : 0},
         std::string(), 1);
    return;
  }
  // These kinds have no free corners, so the first corner serves as the position of an ordinary
  // move and the other three are ignored.
  if (p.isStringPicture || p.isWindowPicture) {
    Picture_Move(p, corners[0], corners[1], pattern, opacity, blend, frames, zoomX, zoomY, angle, colour, delay,
                 relative);
    return;
  }
  if (!p.freeTransform) {
    // The corners start at the picture's current box.
    double box[4];
    UnrotatedBox(p, Trunc(p.xTo), Trunc(p.xFrom), Trunc(p.yTo), Trunc(p.yFrom), p.zoomXTo, p.zoomXFrom, p.zoomYTo,
                 p.zoomYFrom, ScreenScale() == 1, box);
    std::copy(box, box + 4, p.drawnRect);
    // The box comes as left, right, top, bottom and is spread into corners in the order top-left,
    // top-right, bottom-left, bottom-right. A box of 10, 50, 20, 80 gives x values 10, 50, 10, 50
    // and y values 20, 20, 80, 80.
    const double xs[4] = {box[0], box[1], box[0], box[1]}, ys[4] = {box[2], box[2], box[3], box[3]};
    for (int i = 0; i < 4; ++i) {
      p.cornerXTo[i] = xs[i];
      p.cornerYTo[i] = ys[i];
    }
  }
  Rebase(p);
  for (int i = 0; i < 4; ++i) {
    // The array alternates x and y, so corner 2, the bottom-left, is read from indices 4 and 5.
    // When relative, each corner has its own offset and the shape may change.
    p.cornerXTo[i] = relative ? p.cornerXFrom[i] + corners[2 * i] : corners[2 * i];
    p.cornerYTo[i] = relative ? p.cornerYFrom[i] + corners[2 * i + 1] : corners[2 * i + 1];
  }
  SetMoveTargets(p, pattern, opacity, blend, zoomX, zoomY, angle, colour);
  if (!CellFits(p)) return;
  p.framesLeft = p.framesTotal = frames;
  // Set last, so that a plain picture whose pattern is refused stays a plain one.
  p.freeTransform = 1;
}

void Picture_Erase(Game_Picture& p, int32_t frames, int32_t delay, int32_t colour) {
  if (delay > 0) {
    Park(p, delay, kErase, {frames, colour}, std::string(), 2);
    return;
  }
  // A second erase is ignored while the first is under way; otherwise it would restart the
  // countdown.
  if (p.erasing) return;
  p.framesLeft = p.framesTotal = frames;
  // Rebase is not called here: the position, zoom and angle pairs are left alone, and the tint
  // starts from its old target.
  for (int i = 0; i < 3; ++i) p.tintFrom[i] = p.tintTo[i];
  if (!(colour & Picture_KeepColour)) {
    p.tintTo[0] = Picture_TintFromPercent(colour / 65536);
    p.tintTo[1] = Picture_TintFromPercent((colour & 0xFFFF) / 256);
    p.tintTo[2] = Picture_TintFromPercent(colour & 0xFF);
  }
  p.erasing = 1;
  // An erase at once retires the image like the end of a fade, so the cache lets it go when no
  // other picture shows it.
  if (frames <= 0) Picture_RetireImage(p);
}

// Answers a query by its numeric code, mostly with the value at the current point of the move.
// Size and pattern are answered from their targets at once, and unknown codes give -1.
int32_t Picture_GetProperty(Game_Picture& p, int32_t code) {
  const int32_t l = p.framesLeft, t = p.framesTotal;
  // The scroll is subtracted just for pictures that follow the map, turning map positions into
  // screen positions.
  const int32_t scrollX = p.followsMap ? ScrollX() : 0, scrollY = p.followsMap ? ScrollY() : 0;
  auto cornerSum = [&](const double* to, const double* from) {
    int64_t sum = 0;
    // Each corner is truncated before it is added, and the sum is 64 bits wide because four int32
    // values can exceed the int32 range.
    for (int i = 0; i < 4; ++i) sum += Trunc(Picture_LerpD(to[i], from[i], l, t));
    return static_cast<int32_t>(sum / 4);
  };
  auto corner = [&](int i, bool y) -> int32_t {
    // Without a free transform there are no corners to report and the answer is -1, which a real
    // corner can also have as its coordinate.
    if (!p.freeTransform) return -1;
    return y ? Trunc(Picture_LerpD(p.cornerYTo[i], p.cornerYFrom[i], l, t)) - scrollY
             : Trunc(Picture_LerpD(p.cornerXTo[i], p.cornerXFrom[i], l, t)) - scrollX;
  };
  const double zoomX = Picture_LerpD(p.zoomXTo, p.zoomXFrom, l, t);
  const double zoomY = Picture_LerpD(p.zoomYTo, p.zoomYFrom, l, t);
  switch (code) {
    case 0:
      // The sum is formed in 64 bits and saturated, so extreme positions and offsets stop at the
      // int32 limits instead of overflowing.
      if (p.freeTransform) return Sat(int64_t{cornerSum(p.cornerXTo, p.cornerXFrom)} + p.offsetX - scrollX);
      return Sat(int64_t{Trunc(Picture_LerpD(p.xTo, p.xFrom, l, t))} - scrollX + p.offsetX);
    case 1:
      if (p.freeTransform) return Sat(int64_t{cornerSum(p.cornerYTo, p.cornerYFrom)} + p.offsetY - scrollY);
      return Sat(int64_t{Trunc(Picture_LerpD(p.yTo, p.yFrom, l, t))} - scrollY + p.offsetY);
    // A window's size follows from its cell values and target zoom: 320 at 50 percent gives 160.
    case 2: return p.isWindowPicture ? Trunc(p.cellsX * p.zoomXTo / 100) : p.widthTo;
    case 3: return p.isWindowPicture ? Trunc(p.cellsY * p.zoomYTo / 100) : p.heightTo;
    case 4: return p.patternTo;
    case 5: return Picture_Lerp(p.opacityTo, p.opacityFrom, l, t);
    case 6: return Picture_Lerp(p.angleTo, p.angleFrom, l, t);
    // One number has to stand for two zooms: the horizontal one is given unless it is exactly 100,
    // in which case the vertical one is.
    case 7: return Trunc(zoomX == 100.0 ? zoomY : zoomX);
    case 8: return PointsAt(p);
    // An erased picture still counts as present while its fade has frames left.
    case 9: return p.dead || (p.erasing && p.framesLeft < 1) ? 0 : 1;
    case 10: {
      if (!p.isStringPicture) return -1;
      const Game_TextLayout& layout = p.textLayout;
      // One frame's typing is taken off, so the answer turns to 1 later than the count alone would
      // suggest. With 20 bytes of text and 2 typed a frame, 21 typed and skipped bytes are needed:
      // 21 - 2 + 1 = 20.
      const double typed = std::trunc(layout.typedCount) + layout.skippedBytes -
                           FrameFactor() * layout.typingSpeed / 30 + 1;
      return typed >= static_cast<double>(layout.sourceText.size()) ? 1 : 0;
    }
    case 11: return Trunc(zoomX);
    case 12: return Trunc(zoomY);
    case 13: case 14: case 15: case 16: case 17: case 18: case 19: case 20:
      // The codes run in x, y pairs: code 16 gives (16 - 13) / 2 = 1 and remainder 1, the y of the
      // top-right corner.
      return corner((code - 13) / 2, (code - 13) % 2 == 1);
    case 21:
    case 22: {
      int64_t frameTime = VuZor::Graphics_GetGraphMovieFrameTime(p.graph);
      if (frameTime <= 0) frameTime = 1;
      const int64_t at = VuZor::Graphics_GetGraphMovieFrame(p.graph) * frameTime / 1000;
      if (code == 22) return Sat(at);
      const int64_t position = VuZor::Graphics_TellGraphMovie(p.graph);
      // A stopped movie that ended up to 24 short of the computed time reports that time: with
      // 3000, a position of 2980 is answered as 3000, but 2900 stays 2900.
      if (p.moviePlaying == 0 && at > 0) return Sat(at - position <= 24 ? at : position);
      return Sat(position);
    }
    default: return -1;
  }
}

void Picture_UpdateFrame(Game_Picture& p) {
  if (!p.delayCommands.empty()) {
    // One pass over the queue, taken out of the picture: the waiting entries close up in order
    // behind the due ones, which run in queue order, so that many commands due together cost
    // their count and not its square. A command never parks again with delay 0; what one might
    // park would come after the waiting ones.
    std::vector<std::vector<int32_t>> queue = std::move(p.delayCommands);
    std::vector<std::vector<std::string>> strings = std::move(p.delayStrings);
    // A moved-from vector has no guaranteed content. Clearing both lists gives commands parked
    // during this pass an empty place to collect.
    p.delayCommands.clear();
    p.delayStrings.clear();
    // The two lists are used by the same index, so they must be equally long; entries without
    // strings get an empty list.
    strings.resize(queue.size());
    size_t kept = 0;
    // Once the program is about to end the commands not yet reached stay as they are.
    bool ending = false;
    for (size_t i = 0; i < queue.size(); ++i) {
      std::vector<int32_t>& e = queue[i];
      if (!ending) ending = EndPending();
      if (ending || (!e.empty() && e[0] >= 1)) {
        // An entry is counted down in one frame and run in a later one: with a factor of 1, a
        // delay of 3 waits through three updates and runs in the fourth.
        if (!ending) e[0] -= FrameFactor();
        // When nothing has been removed yet the entry is already in place, and moving a vector
        // onto itself could lose its contents.
        if (kept != i) {
          queue[kept] = std::move(e);
          strings[kept] = std::move(strings[i]);
        }
        ++kept;
        continue;
      }
      const std::vector<std::string> s = std::move(strings[i]);
      CountParked(-1, -ParkedBytes(s));
      // What the entry held goes with it; what its command makes the picture hold is charged as
      // for the command given at once, which past the budget fails.
      Uncharge(ParkedEntryBytes(e.size(), s));
      static const std::string kNoText;
      const std::string& text = s.empty() ? kNoText : s[0];
      // Measured after the entry's own bytes are given back and before the command runs, so the
      // difference below is what the command alone added.
      const int64_t before = HeldBytes(p), asked = ShowBytes(text);
      // A refused command is dropped for good: kept does not advance, and its watch line is not
      // written either.
      if (!Charge(asked, p.number)) continue;
      RunParked(p, e, text);
      // For a text of 10 bytes 4 * (10 + 32) = 168 was charged. If the picture grew by 100, 68
      // goes back; if by 200, another 32 is charged.
      Settle(HeldBytes(p) - before, asked, p.number);
      if (DebugLevelOn() && s.size() > 1 && !s[1].empty()) Interp_AppendDebugLine(s[1]);
    }
    queue.resize(kept);
    strings.resize(kept);
    // The room of the commands that ran goes with them once most of the queue has run.
    if (queue.capacity() > 2 * kept + 16) {
      queue.shrink_to_fit();
      strings.shrink_to_fit();
    }
    // Commands parked while the queue was taken out go behind the waiting ones.
    queue.insert(queue.end(), std::make_move_iterator(p.delayCommands.begin()),
                 std::make_move_iterator(p.delayCommands.end()));
    strings.insert(strings.end(), std::make_move_iterator(p.delayStrings.begin()),
                   std::make_move_iterator(p.delayStrings.end()));
    p.delayCommands = std::move(queue);
    p.delayStrings = std::move(strings);
  }
  if (p.isStringPicture) {
    Game_TextLayout& layout = p.textLayout;
    // Saved before typing advances, so the old and new counts show what this frame added.
    layout.previousTypedCount = layout.typedCount;
    if (!layout.waitingForKey && layout.pauseFrames <= 0)
      layout.typedCount = std::min(50000000.0, layout.typedCount + FrameFactor() * layout.typingSpeed / 30);
    // Lowered after the check above, so the frame that uses up the pause still types nothing and
    // typing resumes in the next.
    if (layout.pauseFrames >= 1) layout.pauseFrames -= FrameFactor();
  }
  CountDownEffects(p);
  if (p.movieRestorePending == 1) {
    // The flag is cleared so that the restore happens once. It has to precede the movie block
    // below, which overwrites moviePosition and moviePlaying with the movie's present state.
    p.movieRestorePending = 0;
    VuZor::Graphics_SeekGraphMovie(p.graph, p.moviePosition);
    VuZor::Graphics_SetGraphMovieRate(p.graph, p.movieRate * 0.01);
    // The picture's volume is scaled by the BGM master volume: 80 and 50 percent give 40. The
    // product is 64 bits wide to avoid overflow.
    VuZor::Graphics_SetGraphMovieVolume(MovieVolumeScale(Sat(int64_t{p.movieVolume} * BgmMasterVolume() / 100)),
                                        p.graph);
    if (p.moviePlaying == 1)
      VuZor::Graphics_PlayGraphMovie(p.graph, 1, 0);
    else
      VuZor::Graphics_PauseGraphMovie(p.graph, 0);
  }
  if (p.isMovie) {
    // The old state is kept to detect the change from playing to stopped, which is what triggers a
    // loop. A movie that was already paused or stopped is not restarted.
    const int32_t wasPlaying = p.moviePlaying;
    p.moviePosition = VuZor::Graphics_TellGraphMovie(p.graph);
    p.moviePlaying = VuZor::Graphics_GetGraphMovieState(p.graph);
    if (p.movieLoop == 1 && wasPlaying == 1 && p.moviePlaying == 0) {
      VuZor::Graphics_SeekGraphMovie(p.graph, 0);
      p.moviePosition = 0;
      VuZor::Graphics_PlayGraphMovie(p.graph, 1, 0);
      p.moviePlaying = 1;
    }
  }
  // Wide arithmetic, because framesLeft may already be the least int32 and a further subtraction
  // would overflow.
  const int64_t left = int64_t{p.framesLeft} - FrameFactor();
  if (p.erasing) {
    // An erasing picture keeps counting below zero down to a floor of -1000000, and its image is
    // retired again in every such frame, not just the first.
    p.framesLeft = static_cast<int32_t>(std::max<int64_t>(left, -1000000));
    if (p.framesLeft <= 0) Picture_RetireImage(p);
  } else {
    p.framesLeft = static_cast<int32_t>(std::max<int64_t>(left, -1));
  }
}

// Drops the waiting commands without running them. The strings are counted before the lists are
// emptied, so the list-wide totals can be lowered by the same amounts.
void Picture_CancelDelayed(Game_Picture& p) {
  int64_t bytes = 0;
  for (const std::vector<std::string>& strings : p.delayStrings) bytes += ParkedBytes(strings);
  // The size is cast to a signed type before it is negated; negating the unsigned value would wrap
  // around.
  CountParked(-static_cast<int64_t>(p.delayCommands.size()), -bytes);
  // Emptied with their room: a long queue dropped leaves nothing held.
  p.delayCommands = {};
  p.delayStrings = {};
}
