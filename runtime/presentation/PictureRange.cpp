// The picture list's range machinery: the effect-family command over a range of numbers, copying
// one picture to a range, the per-frame update that advances every picture and removes the
// finished ones, and the watch line of test play.
#include <algorithm>
#include <cstdlib>

#include "Globals.h"
#include "PictureInternal.h"
#include "TextUtil.h"
#include "interpreter/CommandInterpreter.h"

using namespace picture_detail;

void Picture_RunEffectCommand(const int32_t& first, const int32_t& last, const int32_t& code, const int32_t& p1,
                              const int32_t& p2, const int32_t& p3, const int32_t& frames) {
  if (code == 15 || code == 16) {
    Picture_CopyToRange(first, last, p1, code == 16);
    return;
  }
  IndexedSeq<Game_Picture>& list = PictureList.pictures;
  if (code == 1001 || code == 1002) {
    PictureList.scratchIndex = PictureList_FindIndex(first);
    list.ForEachInRange(static_cast<size_t>(PictureList.scratchIndex), first, last,
                        [&](Game_Picture& p) { p.maskMode = code == 1001 ? 1 : 0; });
    return;
  }
  for (auto it = list.At(static_cast<size_t>(PictureList_FindIndex(first))); it != list.end(); ++it) {
    if (it->number > last) break;
    if (it->number < first) continue;
    Picture_SetEffect(*it, code, p1, p2, p3, frames);
  }
}

void Picture_CopyToRange(const int32_t& first, const int32_t& last, const int32_t& source, bool erase) {
  IndexedSeq<Game_Picture>& list = PictureList.pictures;
  if (list.empty()) return;
  const size_t at = std::min(static_cast<size_t>(PictureList_FindIndex(source)), list.size() - 1);
  if (list[at].number != source) return;
  if (source == first && source == last) return;
  int64_t count = std::llabs(int64_t{last} - first) + 1;
  if (count > Picture_RangeLimit) {
    Report(Msg(u"[ピクチャ表示] 10000枚以上のピクチャを同時表示しようとしています！　クラッシュの危険性があります！"),
           Text_Format("%d - %d", {first, last}), Location());
    return;
  }
  Game_Picture copy = list[at];
  int64_t copyBytes = 0;
  for (const std::vector<std::string>& strings : copy.delayStrings) copyBytes += ParkedBytes(strings);
  const int64_t copyParked = static_cast<int64_t>(copy.delayCommands.size());
  if (erase) Picture_Erase(list[at], 0, 0, Picture_KeepColour);
  // The copies show the shared image and make their own filter image from it: a copy of the
  // filtered image filtered again would show every filter twice.
  if (copy.filterGraph != -1) {
    copy.graph = copy.filterGraph2;
    copy.cellGraphs = copy.filterImages;
    copy.filterImages.clear();
    copy.filterGraph2 = -1;
  }
  // A range given downward is copied upward from its lower end: the list stays in order.
  const int32_t low = std::min(first, last), high = std::max(first, last);
  int64_t k = 0;
  size_t p = static_cast<size_t>(std::max(PictureList_FindIndex(low) - 1, 0));
  while (count > 0 && p <= list.size()) {
    const int32_t number = static_cast<int32_t>(low + k);
    size_t inserted;
    if (p < list.size() && list[p].number == number) {
      Picture_Erase(list[p], 0, 0, Picture_KeepColour);
      inserted = p;
      p += 2;
    } else if (p == list.size() || list[p].number > high || list[p].number >= low) {
      inserted = p;
      p += 1;
    } else {
      ++p;
      continue;
    }
    Game_Picture& made = list.insert(inserted, copy);
    made.number = number;
    // The copy's delayed commands count against the running list's limits like any parked.
    if (copyParked > 0) {
      if (MayPark(made, copyParked, copyBytes)) {
        CountParked(copyParked, copyBytes);
      } else {
        made.delayCommands.clear();
        made.delayStrings.clear();
      }
    }
    if (made.filterGraph != -1) {
      made.filterGraph = -1;
      for (const std::vector<int32_t>& f : made.filters) Picture_ApplyFilter(made, f);
    }
    Picture_StampLocation(made.shownAt);
    ++k;
    --count;
  }
}

void PictureList_Update() {
  IndexedSeq<Game_Picture>& list = PictureList.pictures;
  for (Game_Picture& p : list) Picture_UpdateFrame(p);
  list.erase_if([](const Game_Picture& p) { return p.dead && p.delayCommands.empty(); });
  RecountParked(PictureList);
  PictureList_RebuildIndex(PictureList);
  Picture_SweepImageCache();
}

std::string Picture_LogWatch(const Game_Picture& p, int32_t action) {
  if (!DebugLevelOn() || !Debug_PictureWatchSet.count(p.number)) return std::string();
  static const char16_t* const kWords[3] = {u"New", u"Move", u"Delete"};
  const std::string word = Msg(kWords[std::clamp(action, 0, 2)]) + "/" + Msg(u"D");
  const Interp_Location& at = Interp_CurrentLocation;
  return Text_Format(Msg(u"# PictureWatch=> %d <%s>"), {p.number, word}) +
         Interp_WatchLocation(at.mapEventId, at.commonEventId, at.line);
}
