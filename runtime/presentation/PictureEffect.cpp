// Picture effects: what the effect command stores in a picture's effect block, and the per-frame
// count of the block's timers. The drawing turns the block into colour, offsets and zoom.
#include <algorithm>
#include <cstdlib>

#include "PictureInternal.h"
#include "RoVirozeru.h"
#include "RoVirozeruLoad.h"

using namespace picture_detail;

namespace {

// Three signed arguments (100 is a full step) as a packed colour of percentages 0..200.
int32_t PackColour(int32_t r, int32_t g, int32_t b) {
  // Halving comes first, so even the largest argument cannot overflow: 100 gives 150, -100 gives
  // 50, and anything from 200 up gives 200.
  auto k = [](int32_t v) { return std::clamp(v / 2 + 100, 0, 200); };
  // No channel exceeds 200, so each fits its 256 step without carrying into the next; three zeros
  // pack as 100, 100, 100.
  return k(r) * 65536 + k(g) * 256 + k(b);
}

// Undoes PackColour. The top channel is not reduced, so a stored value outside the packed range
// can give more than 255 or a negative number; the tint case clamps for that.
int32_t Channel(int32_t packed, int c) { return c == 0 ? packed / 65536 : c == 1 ? (packed / 256) % 256 : packed % 256; }

}  // namespace

// The value on the way from `from` to `to` with `left` of `total` frames to go: 0 to 100 with 3 of
// 4 left is 100 - 100 * 3 / 4 = 25. With none left it is exactly `to`, whatever the total, and a
// total of 0 divides by 1.
int32_t Effect_Shown(int32_t to, int32_t from, int32_t left, int32_t total) {
  return Sat(to - (int64_t{to} - from) * left / std::max(total, 1));
}

namespace picture_detail {

// One frame of the effect timers.
void CountDownEffects(Game_Picture& p) {
  if (p.flashLeft > 0) --p.flashLeft;
  if (p.glowLeft > 0) --p.glowLeft;
  if (p.effectTintLeft > 0) --p.effectTintLeft;
  if (p.shiftLeft > 0) --p.shiftLeft;
  // The count drops once per 2 * shakePeriod frames: a count of 3 with period 5 lasts 30 frames.
  // An endless one alternates, 100000 to 100001 and back, and so never runs out.
  if (p.shakeCount > 0) {
    --p.shakePhase;
    if (p.shakePhase <= 0) {
      // An endless shake (a count of 100,000 or more) climbs back by two before it counts down
      // by one, both in one step, so that the largest count does not overflow.
      p.shakeCount += p.shakeCount >= 100000 && p.shakeCount % 2 == 0 ? 1 : -1;
      p.shakePhase = 2 * p.shakePeriod;
    }
  }
  // The decrement sits behind the test, so a finished timer stays at 0 and the start value is
  // settled once, on the frame the zoom arrives.
  if (p.pointZoomLeft > 0 && --p.pointZoomLeft == 0) p.pointZoomFrom = p.pointZoomTo;
  if (p.blinkPeriod > 0) {
    // With a period of 10 the phase runs 0 to 9 in mode 1 and 0 to 19 otherwise.
    const int64_t cycle = p.blinkMode == 1 ? p.blinkPeriod : int64_t{p.blinkPeriod} * 2;
    p.blinkPhase = static_cast<int32_t>((int64_t{p.blinkPhase} + 1) % cycle);
  }
  // A saved phase, wait or cell may lie anywhere: each step is taken in 64 bits.
  if (p.zoomPulsePeriod > 0) {
    const int64_t phase = int64_t{p.zoomPulsePhase} - 1;
    // The phase falls from twice the period, and the pause is spent at 0 and below: period 10 and
    // pause 5 run from 20 to -4, then start again, 25 frames in all.
    p.zoomPulsePhase = phase <= -int64_t{p.zoomPulsePause} ? Sat(2 * int64_t{p.zoomPulsePeriod}) : Sat(phase);
  }
  // The wait is counted inside the condition, and a cell step happens only when it lands exactly
  // on 0. An interval of 0 stops the animation.
  if (p.cellAnimInterval > 0 && (p.cellAnimWait = Sat(int64_t{p.cellAnimWait} - 1)) == 0) {
    const int64_t d = int64_t{p.cellAnimLast} - p.cellAnimFirst;
    // The step is the sign of the range, so cells may run backwards: 5 to 2 gives -1. The divisor
    // is at least 1 because a range of one cell would divide by zero.
    const int32_t s = static_cast<int32_t>(d / std::max<int64_t>(std::llabs(d), 1));
    switch (p.cellAnimMode) {
      case 0:
        if (p.cellAnimCell == p.cellAnimLast) {
          // Runs once: clearing the interval ends the animation one full wait after the last cell
          // was reached. The cells were written to patternTo, which keeps the last one.
          p.cellAnimInterval = 0;
        } else {
          p.cellAnimWait = p.cellAnimInterval;
          p.cellAnimCell = Sat(int64_t{p.cellAnimCell} + s);
          p.patternTo = p.cellAnimCell;
        }
        break;
      case 1:
        p.cellAnimWait = p.cellAnimInterval;
        p.cellAnimCell = p.cellAnimCell == p.cellAnimLast ? p.cellAnimFirst : Sat(int64_t{p.cellAnimCell} + s);
        break;
      case 2:
        p.cellAnimWait = p.cellAnimInterval;
        if (p.cellAnimCell == p.cellAnimLast) {
          // The sign of the mode holds the direction. The turn steps away at once, so an end cell
          // is not held twice: 0, 1, 2, 1, 0, 1.
          p.cellAnimMode = -2;
          p.cellAnimCell = Sat(int64_t{p.cellAnimCell} - s);
        } else {
          p.cellAnimCell = Sat(int64_t{p.cellAnimCell} + s);
        }
        break;
      case -2:
        p.cellAnimWait = p.cellAnimInterval;
        if (p.cellAnimCell == p.cellAnimFirst) {
          p.cellAnimMode = 2;
          p.cellAnimCell = Sat(int64_t{p.cellAnimCell} + s);
        } else {
          p.cellAnimCell = Sat(int64_t{p.cellAnimCell} - s);
        }
        break;
      default: break;
    }
  }
  if (p.localOffsetOn) {
    if (p.localOffsetLeft > 0 && --p.localOffsetLeft == 0) {
      p.localOffsetXFrom = p.localOffsetXTo;
      p.localOffsetYFrom = p.localOffsetYTo;
    }
    // The block switches off only once the move is over and its target is neutral; an offset that
    // is not zero must stay on after its timer ends.
    if (p.localOffsetLeft <= 0 && p.localOffsetXTo == 0 && p.localOffsetYTo == 0) p.localOffsetOn = 0;
  }
  if (p.zoomScaleOn) {
    if (p.zoomScaleLeft > 0 && --p.zoomScaleLeft == 0) {
      p.zoomScaleXFrom = p.zoomScaleXTo;
      p.zoomScaleYFrom = p.zoomScaleYTo;
    }
    if (p.zoomScaleLeft <= 0 && p.zoomScaleXTo == 100 && p.zoomScaleYTo == 100) p.zoomScaleOn = 0;
  }
  if (p.angleOpacityShiftOn) {
    if (p.angleShiftLeft > 0 && --p.angleShiftLeft == 0) p.angleShiftFrom = p.angleShiftTo;
    if (p.opacityShiftLeft > 0 && --p.opacityShiftLeft == 0) p.opacityShiftFrom = p.opacityShiftTo;
    // Angle and opacity have separate timers but share one switch, so both must be finished and
    // back at 0 before it is cleared.
    if (p.angleShiftLeft <= 0 && p.opacityShiftLeft <= 0 && p.angleShiftTo == 0 && p.opacityShiftTo == 0)
      p.angleOpacityShiftOn = 0;
  }
}

}  // namespace picture_detail

bool Picture_SetEffect(Game_Picture& p, int32_t code, int32_t p1, int32_t p2, int32_t p3, int32_t frames) {
  // Durations of 0 and 1 pass unscaled, so that a single frame is not divided down to nothing.
  const int32_t f = frames >= 2 ? frames / FrameFactor() : frames;
  switch (code) {
    case 0:
      p.flashColour = PackColour(p1, p2, p3);
      p.flashTotal = p.flashLeft = f;
      break;
    case 1: {
      int32_t k[3];
      for (int c = 0; c < 3; ++c) {
        // A new tint starts from the colour reached so far, worked out per channel because
        // blending the packed number would carry between channels. From 100 to 150 with 5 of 10
        // frames left, the new start is 125.
        const int32_t to = Channel(p.effectTintTo, c), from = Channel(p.effectTintFrom, c);
        k[c] = std::clamp(p.effectTintLeft < 1 ? to : Effect_Shown(to, from, p.effectTintLeft, p.effectTintTotal), 0, 200);
      }
      p.effectTintFrom = k[0] * 65536 + k[1] * 256 + k[2];
      p.effectTintTo = PackColour(p1, p2, p3);
      p.effectTintTotal = p.effectTintLeft = f;
      break;
    }
    case 2:
      // Both starts must be taken before the targets and the shared timer are overwritten, or the
      // picture would jump instead of moving on from where it is. The later moves keep the same
      // order.
      p.shiftXFrom = Effect_Shown(p.shiftXTo, p.shiftXFrom, p.shiftLeft, p.shiftTotal);
      p.shiftYFrom = Effect_Shown(p.shiftYTo, p.shiftYFrom, p.shiftLeft, p.shiftTotal);
      p.shiftXTo = p1;
      p.shiftYTo = p2;
      p.shiftTotal = p.shiftLeft = f;
      break;
    case 3:
      p.shakeX = p1;
      p.shakeY = p2;
      p.shakeCount = p3;
      p.shakePeriod = std::max(f, 1);
      p.shakePhase = Sat(2 * int64_t{p.shakePeriod});
      break;
    case 4: {
      const int32_t z = Effect_Shown(p.pointZoomTo, p.pointZoomFrom, p.pointZoomLeft, p.pointZoomTotal);
      // At zoom 100 the centre starts directly at the new point; at any other zoom it glides there
      // from the point reached so far.
      if (z == 100) {
        p.zoomPointXFrom = p1;
        p.zoomPointYFrom = p2;
      } else {
        p.zoomPointXFrom = Effect_Shown(p.zoomPointXTo, p.zoomPointXFrom, p.pointZoomLeft, p.pointZoomTotal);
        p.zoomPointYFrom = Effect_Shown(p.zoomPointYTo, p.zoomPointYFrom, p.pointZoomLeft, p.pointZoomTotal);
      }
      p.pointZoomFrom = z;
      p.zoomPointXTo = p1;
      p.zoomPointYTo = p2;
      p.pointZoomTo = p3;
      p.pointZoomTotal = p.pointZoomLeft = f;
      break;
    }
    case 5:
    case 6:
      p.blinkColour = PackColour(p1, p2, p3);
      p.blinkPeriod = f;
      p.blinkPhase = 0;
      p.blinkMode = code == 5 ? 0 : 1;
      break;
    case 7:
      p.zoomPulseX = p1;
      p.zoomPulseY = p2;
      p.zoomPulsePause = p3;
      p.zoomPulsePeriod = f;
      p.zoomPulsePhase = Sat(2 * int64_t{f});
      break;
    case 8:
    case 9:
    case 10:
      p.cellAnimFirst = p1;
      p.cellAnimLast = p2;
      p.cellAnimWait = p.cellAnimInterval = f;
      // Gives 0 for once, 1 for a loop and 2 for back and forth; -2 is entered only by the frame
      // count.
      p.cellAnimMode = code - 8;
      p.cellAnimCell = p1;
      break;
    case 11:
      p.localOffsetXFrom = Effect_Shown(p.localOffsetXTo, p.localOffsetXFrom, p.localOffsetLeft, p.localOffsetTotal);
      p.localOffsetYFrom = Effect_Shown(p.localOffsetYTo, p.localOffsetYFrom, p.localOffsetLeft, p.localOffsetTotal);
      p.localOffsetXTo = p1;
      p.localOffsetYTo = p2;
      p.localOffsetTotal = p.localOffsetLeft = f;
      // Set even for a target of 0, 0: the timer is counted only while this is on, and
      // CountDownEffects clears it on arrival.
      p.localOffsetOn = 1;
      break;
    case 12:
      p.zoomScaleXFrom = Effect_Shown(p.zoomScaleXTo, p.zoomScaleXFrom, p.zoomScaleLeft, p.zoomScaleTotal);
      p.zoomScaleYFrom = Effect_Shown(p.zoomScaleYTo, p.zoomScaleYFrom, p.zoomScaleLeft, p.zoomScaleTotal);
      p.zoomScaleXTo = p1;
      p.zoomScaleYTo = p2;
      p.zoomScaleTotal = p.zoomScaleLeft = f;
      p.zoomScaleOn = 1;
      break;
    case 13:
      p.angleShiftFrom = Effect_Shown(p.angleShiftTo, p.angleShiftFrom, p.angleShiftLeft, p.angleShiftTotal);
      p.angleShiftTo = p1;
      p.angleShiftTotal = p.angleShiftLeft = f;
      p.angleOpacityShiftOn = 1;
      break;
    case 14:
      p.opacityShiftFrom = Effect_Shown(p.opacityShiftTo, p.opacityShiftFrom, p.opacityShiftLeft, p.opacityShiftTotal);
      p.opacityShiftTo = p1;
      p.opacityShiftTotal = p.opacityShiftLeft = f;
      p.angleOpacityShiftOn = 1;
      break;
    case 17:
      p.glowColour = PackColour(p1, p2, p3);
      p.glowTotal = p.glowLeft = f;
      break;
    case 18:
      if (p1 > 0) {
        VuZor::Graphics_SetGraphMovieRate(p.graph, p1 * 0.01);
        VuZor::Graphics_PlayGraphMovie(p.graph, 1, 0);
        p.movieRate = p1;
        p.moviePlaying = 1;
      } else {
        VuZor::Graphics_PauseGraphMovie(p.graph, 0);
        p.movieRate = 0;
        p.moviePlaying = 0;
      }
      break;
    case 19:
      VuZor::Graphics_SeekGraphMovie(p.graph, p1);
      p.moviePosition = p1;
      break;
    case 20:
      // The picture's volume is a percentage of the master volume: 50 of 80 plays at 40. The field
      // keeps the 50, without the master.
      VuZor::Graphics_SetGraphMovieVolume(MovieVolumeScale(Sat(int64_t{p1} * BgmMasterVolume() / 100)), p.graph);
      p.movieVolume = p1;
      break;
    case 21:
    case 22:
    case 23:
    case 24:
    case 26: {
      if (p.isStringPicture || p.shapeKind >= 0 || p.isMovie == 1) break;
      // The entry and, for the first filter, the picture's own image count against the budget.
      const int64_t charged = FilterEntryBytes() + (p.filterGraph == -1 ? FilterImageBytes(p) : 0);
      if (!Charge(charged, p.number)) return false;
      // The first number is the filter kind Picture_ApplyFilter switches on, 0 to 3 or 5. The
      // entry is kept because image reloads replay the list on a new copy.
      p.filters.push_back({code - 21, p1, p2, p3, f});
      const bool hadImage = p.filterGraph != -1;
      Picture_ApplyFilter(p, p.filters.back());
      // If no private copy could be made, only the image's share of the charge is returned; the
      // entry stays listed and charged.
      if (!hadImage && p.filterGraph == -1) Uncharge(charged - FilterEntryBytes());
      break;
    }
    // Assigning through the base class resets the effect block alone and leaves the picture's
    // other members as they are.
    case 25: static_cast<Game_PictureEffects&>(p) = Game_PictureEffects(); break;
    case 27:
      if (p.filterGraph == -1) break;
      Picture_ReleaseFilterImages(p);
      // DeriveCells appends, so it runs only when the release handed back no cells.
      if (p.cellGraphs.empty()) DeriveCells(p.cellGraphs, p.graph, p.cellsX, p.cellsY, p.widthTo, p.heightTo);
      break;
    default: break;
  }
  return true;
}
