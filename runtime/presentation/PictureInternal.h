// What the picture modules share among themselves and no one else needs.
#pragma once

#include <cmath>
#include <algorithm>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>

#include <new>
#include <stdexcept>
#include <utility>

#include "Picture.h"
#include "ScriptBudget.h"

namespace picture_detail {

// A double truncated toward zero into an int32; out-of-range values and NaN saturate instead of
// being undefined.
inline int32_t Trunc(double v) {
  if (!(v == v)) return 0;
  if (v >= 2147483647.0) return std::numeric_limits<int32_t>::max();
  if (v <= -2147483648.0) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(v);
}
inline int32_t Sat(int64_t v) {
  if (v > std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
  if (v < std::numeric_limits<int32_t>::min()) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(v);
}

int32_t FrameFactor();
// The frames left after one more step of the running move; wide, as a show's or move's frame
// count may be the least int32.
inline int32_t FramesLeftAfterStep(int32_t framesLeft) {
  return static_cast<int32_t>(std::max<int64_t>(int64_t{framesLeft} - FrameFactor(), -1));
}
int32_t ScreenScale();
bool TestPlay();
// The test-play debug level is 1 or more while the debug window is in use.
bool DebugLevelOn();
// Sends the report with the pending saves flushed.
void Report(const std::string& line1, const std::string& line2, const std::string& line3);
std::string Msg(const char16_t* japanese);
std::string Location();

// The map scroll in game pixels (quarter pixels / 4, truncated toward zero).
int32_t ScrollX();
int32_t ScrollY();

// The BGM master volume of the system state, in percent.
int32_t BgmMasterVolume();
// The movie volume on the library's 0..10000 scale for a percentage (100 gives 10000, 0 gives 0).
int32_t MovieVolumeScale(int32_t percent);

// The guards of a division count: false (reported, the picture dead) for 10,000 cells or more or
// past the graph budget; counts below 1 are raised to 1 (reported in test play).
bool CheckDivisions(Game_Picture& p, int32_t& cellsX, int32_t& cellsY);

// Image-cache internals the filters and the reload need.
void DeleteGraph(int32_t graph);
void DeriveCells(std::vector<int32_t>& cells, int32_t graph, int32_t columns, int32_t rows, int32_t cellWidth,
                 int32_t cellHeight);
// The cache's tables emptied; with deleteHandles their graphs are deleted first.
void ClearImageCache(bool deleteHandles);

// One frame of the effect block's timers.
void CountDownEffects(Game_Picture& p);
// The unrotated box of an image picture (left, right, top, bottom) from positions that already
// carry the placement offset; roundFar rounds the right and bottom edges to the nearest integer.
void UnrotatedBox(const Game_Picture& p, double xTo, double xFrom, double yTo, double yFrom, double zoomXTo,
                  double zoomXFrom, double zoomYTo, double zoomYFrom, bool roundFar, double out[4]);

// The delayed-command kinds.
enum DelayKind { kShow = 0, kShowString = 1, kMove = 2, kErase = 3, kShowWindow = 4, kShowFree = 5, kMoveFree = 6 };
// Parks a delayed command: its integers (after delay and kind) and its name or text, plus the
// watch line when the picture is watched. Past the limits of the running list's delayed commands
// it is reported (once a frame) and dropped.
void Park(Game_Picture& p, int32_t delay, int32_t kind, std::initializer_list<int32_t> values,
          const std::string& text, int32_t watchAction);
// Whether that many more delayed commands with that many bytes of strings fit the limits; when
// not, the refusal is reported once a frame with the picture's number.
bool MayPark(const Game_Picture& p, int64_t commands, int64_t bytes);
// Counts delayed commands added to the running list (or taken from it, with negative values).
void CountParked(int64_t commands, int64_t bytes);
// The count from the list itself, at each per-frame update; the refusal may be reported again.
void RecountParked(const Game_PictureList& list);
int64_t ParkedBytes(const std::vector<std::string>& strings);

// ---- What pictures hold against the script budget ----------------------------------------------

// What the picture holds besides its parked commands: the record, its names and text, its lists
// and its own filter image. Costs no more than a look at each of them.
int64_t HeldBytes(const Game_Picture& p);
// What one parked command holds: its integers, its strings and their lists.
int64_t ParkedEntryBytes(size_t integers, const std::vector<std::string>& strings);
// What one filter entry of a picture holds.
int64_t FilterEntryBytes();
// What the picture's own filter image holds, made or to be made: its pixels and its cells.
int64_t FilterImageBytes(const Game_Picture& p);
// Takes bytes from the script budget for the running list, for the picture of that number;
// false, nothing taken, when that would pass the budget: the refusal is reported (once a frame)
// and the command that asked fails.
bool Charge(int64_t bytes, int32_t number);
// Gives back bytes a Charge took that the command did not use after all.
void Uncharge(int64_t bytes);
// What a show is charged before it runs for the name or text it is given: the picture may keep it
// in up to four strings.
inline int64_t ShowBytes(const std::string& name) { return 4 * (static_cast<int64_t>(name.size()) + 32); }
// Settles a charge taken before a command with what the command made the picture hold (grown):
// the rest is given back, or what it needed beyond is charged; false when the budget refuses that.
bool Settle(int64_t grown, int64_t charged, int32_t number);

// A picture's name in reports ("ID12"), made without the heap: it serves when memory is short.
struct PictureName {
  explicit PictureName(int32_t number);
  char data[16];
};

// Runs one picture's part of the frame (its update, its draw): an allocation that fails inside it
// is reported with the picture's number, made only then, and the frame goes on with the others.
template <class Work>
void FailsAlone(const Game_Picture& p, Work&& work) {
  try {
    std::forward<Work>(work)();
  } catch (const std::bad_alloc&) {
    ScriptBudget_Refuse(ScriptBudget_Cause::Memory, PictureName(p.number).data);
  } catch (const std::length_error&) {
    ScriptBudget_Refuse(ScriptBudget_Cause::Memory, PictureName(p.number).data);
  }
}

// Whether the program is about to end: a loop over a count a script gives stops at once.
bool EndPending();

// While one lives (one command over many pictures), an image file that failed to load is not read
// (nor reported) again for the other pictures of the command: they fail alike.
class LoadFailureScope {
 public:
  LoadFailureScope();
  ~LoadFailureScope();
  LoadFailureScope(const LoadFailureScope&) = delete;
  LoadFailureScope& operator=(const LoadFailureScope&) = delete;

 private:
  bool outermost_;
};

// Gives the copies of a filtered picture filter images of their own made from the source's: the
// pixels the source shows, in one pass a copy whatever the number of its filters.
class FilterImageCopier {
 public:
  explicit FilterImageCopier(int32_t sourceFilterGraph);
  ~FilterImageCopier();
  FilterImageCopier(const FilterImageCopier&) = delete;
  FilterImageCopier& operator=(const FilterImageCopier&) = delete;
  // False, the copy left without a filter image, when none can be had.
  bool Copy(Game_Picture& copy);

 private:
  struct Pixels;
  int32_t source_;
  std::unique_ptr<Pixels> pixels_;  // read at the first copy that needs them
};

}  // namespace picture_detail
