// Scroll, shake, the view effect and the per-frame map update.
#include <algorithm>
#include <cmath>

#include "CurrentMap.h"
#include "MapInternal.h"
#include "shell/App.h"
#include "SystemInfo.h"

void CurrentMap_StartScroll(int32_t dx, int32_t dy, int32_t speed) {
  Game_CurrentMap& m = CurrentMap;
  m.scrollDirectionX = dx > 0 ? 6 : 4;
  m.scrollDirectionY = dy > 0 ? 2 : 8;
  const int64_t ax = std::llabs(int64_t{dx}), ay = std::llabs(int64_t{dy});
  m.scrollRemainingX = Map_Sat(ax);
  m.scrollRemainingY = Map_Sat(ay);
  const double dist = std::sqrt(static_cast<double>(ax) * ax + static_cast<double>(ay) * ay);
  const int64_t cell = 2 * int64_t{Map_TileSize()};
  double bx, by;
  if (speed == 8) {
    bx = static_cast<double>(std::min<int64_t>(ax, 2000000000 / cell) * cell);
    by = static_cast<double>(std::min<int64_t>(ay, 2000000000 / cell) * cell);
  } else {
    const int32_t e = std::clamp(speed < 8 ? speed + 1 : speed, 0, 40);
    bx = by = std::ldexp(1.0, e);
  }
  // A zero distance would divide by zero: both steps are 1 then.
  auto step = [&](double b, int64_t a) {
    if (dist <= 0) return 1;
    const double s = std::trunc(b * (static_cast<double>(a) / dist));
    return s < 1 ? 1 : s > 2e9 ? 2000000000 : static_cast<int32_t>(s);
  };
  m.scrollStepX = step(bx, ax);
  m.scrollStepY = step(by, ay);
}

namespace {

void ScrollAxis(int32_t& scroll, int32_t direction, int32_t& remaining, int32_t stepSize,
                bool loop, int64_t size, int64_t view) {
  if (remaining <= 0) return;
  const int64_t step = std::min<int64_t>(stepSize, remaining);
  const int64_t t = Map_TileSize();
  const int64_t m = size * t * 4;
  if (direction == 4 || direction == 8) {
    if (!loop) {
      int64_t s = scroll - step;
      if (s < 1) s = 0;
      scroll = Map_Sat(s);
    } else {
      scroll = Map_Sat(Map_Wrap(m - step + scroll, m));
    }
  } else {
    const int64_t s = int64_t{scroll} + step;
    scroll = Map_Sat(loop ? s : std::clamp<int64_t>(s, 0, std::max<int64_t>(0, (size * t - view) * 4)));
  }
  remaining = static_cast<int32_t>(std::max<int64_t>(int64_t{remaining} - stepSize, 0));
}

void ShakeAxis(int32_t amplitude, int32_t speed, int32_t& framesLeft, int32_t& offset,
               int32_t& direction) {
  if (framesLeft <= 0 && offset == 0) return;
  // The product reaches 2^36 for the largest nibbles: 64-bit, and the offset stays bounded.
  const int64_t step =
      int64_t{speed} * amplitude * direction * 64 / std::max(1, App_FrameFactor) / 10;
  const int64_t o = offset;
  const int64_t sum = o + step;
  const bool reachesRest = o == 0 || sum == 0 || (sum < 0) != (o < 0);
  int64_t next = (framesLeft <= 1 && reachesRest) ? 0 : sum;
  const int64_t bound = int64_t{amplitude} * 128;
  if (next > bound) direction = -1;
  if (next < -bound) direction = 1;
  next = std::clamp<int64_t>(next, -(int64_t{1} << 40), int64_t{1} << 40);
  offset = Map_Sat(next);
  if (framesLeft >= 1 && framesLeft <= 99999) --framesLeft;
}

}  // namespace

void CurrentMap_UpdateScrollTimers() {
  Game_CurrentMap& m = CurrentMap;
  ShakeAxis(m.shakeAmplitudeX, m.shakeSpeedX, m.shakeFramesX, m.shakeOffsetX, m.shakeDirectionX);
  ShakeAxis(m.shakeAmplitudeY, m.shakeSpeedY, m.shakeFramesY, m.shakeOffsetY, m.shakeDirectionY);
}

void CurrentMap_Update() {
  Game_CurrentMap& m = CurrentMap;
  SystemInfo.commandCounter = 0;
  if (m.refreshRequested) CurrentMap_RefreshEvents();
  const int32_t scale = std::max(1, App_ScreenScale);
  ScrollAxis(m.scrollX, m.scrollDirectionX, m.scrollRemainingX, m.scrollStepX, m.loopX, m.width,
             App_ScreenWidth / scale);
  ScrollAxis(m.scrollY, m.scrollDirectionY, m.scrollRemainingY, m.scrollStepY, m.loopY, m.height,
             App_ScreenHeight / scale);
  CurrentMap_UpdateScrollTimers();
  const int64_t tile = Map_TileSize();
  m.shakePixelX = Map_Sat(tile * m.shakeOffsetX / 2048);
  m.shakePixelY = Map_Sat(tile * m.shakeOffsetY / 2048);
  if (m.viewFramesLeft < 1) {
    m.viewA = m.viewTargetA;
    m.viewB = m.viewTargetB;
    m.viewC = m.viewTargetC;
  } else {
    --m.viewFramesLeft;
    if (m.viewFramesLeft < 1) m.viewStartC = m.viewTargetC;
    // A total loaded from a save can be 0.
    const int64_t total = std::max(1, m.viewTotalFrames);
    auto at = [&](int64_t target, int64_t start) {
      return Map_Sat(target - (target - start) * m.viewFramesLeft / total);
    };
    m.viewA = at(m.viewTargetA, m.viewStartA);
    m.viewB = at(m.viewTargetB, m.viewStartB);
    m.viewC = at(m.viewTargetC, m.viewStartC);
  }
  for (size_t i = 0; i < m.events.size(); ++i) {
    Event_UpdateAutonomous(m.events[i]);
    if (Interp_LoadedThisFrame) return;
  }
  m.frameCounter = (m.frameCounter + 1) % 2400000;
}
