// Scroll, shake, the view effect and the per-frame map update.
#include <algorithm>
#include <cmath>
#include <unordered_map>
#include <vector>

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

// Where the events stand while they update in a frame. Each of them steps in its own update and
// asks what stands where it goes; a walk over every event for every step made the frame of a
// crowded map grow with the square of its events. While the events update only the one updating
// moves, or changes whether it passes through, and the variable writes that move characters say
// so (CurrentMap_EventChanged): the one updating is asked about wherever it stands now, and put
// where it stands after its update.
class EventGrid {
 public:
  void Build(const std::vector<Game_Event>& events, int64_t w2, int64_t h2) {
    cells_.clear();
    places_.assign(events.size(), Places());
    base_ = events.data();
    count_ = events.size();
    w2_ = w2;
    h2_ = h2;
    live_ = w2 > 0 && h2 > 0;
    updating_ = count_;
    for (size_t i = 0; live_ && i < count_; ++i) Place(i, events[i]);
  }
  void End() { live_ = false; }
  void Updating(size_t i) { updating_ = i; }
  bool Live(const std::vector<Game_Event>& events) const {
    return live_ && events.data() == base_ && events.size() == count_;
  }

  // Event i is put where it stands now.
  void Update(size_t i, const Game_Event& e) {
    if (!live_ || i >= count_) return;
    Places& p = places_[i];
    const Places now = PlacesOf(e);
    if (now.in[0] == p.in[0] && now.in[1] == p.in[1] && now.key[0] == p.key[0] && now.key[1] == p.key[1]) return;
    for (int k = 0; k < 2; ++k)
      if (p.in[k]) Remove(i, p.key[k], p.slot[k]);
    p = Places();
    Place(i, e);
  }

  int Near(const std::vector<Game_Event>& events, int64_t x, int64_t y,
           const std::function<bool(const Game_Event&)>& blocks) const {
    if (!Live(events)) return -1;
    const int64_t row = Map_Wrap(y, h2_);
    int64_t columns[3] = {Map_Wrap(x - 1, w2_), Map_Wrap(x, w2_), Map_Wrap(x + 1, w2_)};
    for (int c = 0; c < 3; ++c) {
      if ((c > 0 && columns[c] == columns[0]) || (c > 1 && columns[c] == columns[1])) continue;
      const auto cell = cells_.find(Key(columns[c], row));
      if (cell == cells_.end()) continue;
      for (const int32_t i : cell->second)
        if (blocks(events[static_cast<size_t>(i)])) return 1;
    }
    return updating_ < count_ && blocks(events[updating_]) ? 1 : 0;
  }

 private:
  // An event stands in its own cell and, when tall, also in the cell of the row above.
  struct Places {
    bool in[2] = {false, false};
    uint64_t key[2] = {0, 0};
    size_t slot[2] = {0, 0};
  };

  static uint64_t Key(int64_t column, int64_t row) {
    return (static_cast<uint64_t>(column) << 32) ^ static_cast<uint64_t>(row);
  }

  Places PlacesOf(const Game_Event& e) const {
    Places p;
    if (e.passThrough) return p;
    const int64_t column = Map_Wrap(e.halfX, w2_);
    for (int k = 0; k < (e.tallHitBox ? 2 : 1); ++k) {
      p.in[k] = true;
      p.key[k] = Key(column, Map_Wrap(int64_t{e.halfY} - k, h2_));
    }
    return p;
  }

  void Place(size_t i, const Game_Event& e) {
    Places& p = places_[i];
    p = PlacesOf(e);
    for (int k = 0; k < 2; ++k) {
      if (!p.in[k]) continue;
      std::vector<int32_t>& cell = cells_[p.key[k]];
      p.slot[k] = cell.size();
      cell.push_back(static_cast<int32_t>(i));
    }
  }

  void Remove(size_t i, uint64_t key, size_t slot) {
    std::vector<int32_t>& cell = cells_[key];
    const int32_t last = cell.back();
    cell[slot] = last;
    cell.pop_back();
    if (static_cast<size_t>(last) != i) {
      Places& moved = places_[static_cast<size_t>(last)];
      for (int k = 0; k < 2; ++k)
        if (moved.in[k] && moved.key[k] == key) moved.slot[k] = slot;
    }
    if (cell.empty()) cells_.erase(key);
  }

  bool live_ = false;
  const Game_Event* base_ = nullptr;
  size_t count_ = 0;
  size_t updating_ = 0;  // the event updating, whose place may be old; count_ when none
  int64_t w2_ = 0, h2_ = 0;
  std::unordered_map<uint64_t, std::vector<int32_t>> cells_;
  std::vector<Places> places_;
};

EventGrid g_eventGrid;

}  // namespace

int Map_EventsNearBlock(int64_t x, int64_t y, const std::function<bool(const Game_Event&)>& blocks) {
  return g_eventGrid.Near(CurrentMap.events, x, y, blocks);
}

void CurrentMap_EventChanged(const Game_Event& e) {
  const std::vector<Game_Event>& events = CurrentMap.events;
  if (!g_eventGrid.Live(events)) return;
  const std::less<const Game_Event*> before;
  if (before(&e, events.data()) || !before(&e, events.data() + events.size())) return;
  g_eventGrid.Update(static_cast<size_t>(&e - events.data()), e);
}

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
  g_eventGrid.Build(m.events, 2 * int64_t{m.width}, 2 * int64_t{m.height});
  for (size_t i = 0; i < m.events.size(); ++i) {
    g_eventGrid.Updating(i);
    Event_UpdateAutonomous(m.events[i]);
    if (Interp_LoadedThisFrame) {
      g_eventGrid.End();
      return;
    }
    g_eventGrid.Update(i, m.events[i]);
  }
  g_eventGrid.End();
  m.frameCounter = (m.frameCounter + 1) % 2400000;
}
