// The picture list's range machinery: the effect-family command over a range of numbers, copying
// one picture to a range, the per-frame update that advances every picture and removes the
// finished ones, and the watch line of test play.
#include <algorithm>
#include <cstdlib>
#include <new>
#include <stdexcept>

#include "Globals.h"
#include "PictureInternal.h"
#include "ScriptBudget.h"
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
  const LoadFailureScope scope;
  for (auto it = list.At(static_cast<size_t>(PictureList_FindIndex(first))); it != list.end(); ++it) {
    if (it->number > last || EndPending()) break;
    if (it->number < first) continue;
    // A filter the budget refuses ends the command: the rest of the range stays as it was.
    if (!Picture_SetEffect(*it, code, p1, p2, p3, frames)) break;
  }
}

namespace {

// The source's parked commands, taken out of it while it serves as the template of the copies
// and given back however the copying ends.
struct BorrowedQueue {
  explicit BorrowedQueue(Game_Picture& p)
      : owner(p), commands(std::move(p.delayCommands)), strings(std::move(p.delayStrings)) {
    p.delayCommands.clear();
    p.delayStrings.clear();
  }
  ~BorrowedQueue() {
    owner.delayCommands = std::move(commands);
    owner.delayStrings = std::move(strings);
  }
  BorrowedQueue(const BorrowedQueue&) = delete;
  BorrowedQueue& operator=(const BorrowedQueue&) = delete;
  Game_Picture& owner;
  std::vector<std::vector<int32_t>> commands;
  std::vector<std::vector<std::string>> strings;
};

}  // namespace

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
  // The list holds each picture at its own address: the source stays where it is while copies
  // are put in front of and behind it.
  Game_Picture& original = list[at];
  // The copies are made from the source without its parked commands, which go only into the
  // copies the limits take: a long queue costs what is kept, not the number of copies.
  const BorrowedQueue queue(original);
  Game_Picture copy = original;
  int64_t queueStringBytes = 0, queueHeld = 0;
  for (size_t i = 0; i < queue.commands.size(); ++i) {
    static const std::vector<std::string> kNone;
    const std::vector<std::string>& strings = i < queue.strings.size() ? queue.strings[i] : kNone;
    queueStringBytes += ParkedBytes(strings);
    queueHeld += ParkedEntryBytes(queue.commands[i].size(), strings);
  }
  const int64_t queueCount = static_cast<int64_t>(queue.commands.size());
  // The copies show the filters as the source does; their images are made from the source's own
  // before an erase lets it go.
  std::unique_ptr<FilterImageCopier> filtered;
  if (copy.filterGraph != -1) {
    filtered = std::make_unique<FilterImageCopier>(copy.filterGraph);
    copy.graph = copy.filterGraph2;
    copy.cellGraphs = copy.filterImages;
    copy.filterImages.clear();
    copy.filterGraph = copy.filterGraph2 = -1;
  }
  const int64_t copyHeld = HeldBytes(copy);
  if (erase) Picture_Erase(original, 0, 0, Picture_KeepColour);
  const LoadFailureScope scope;
  // A range given downward is copied upward from its lower end: the list stays in order.
  const int32_t low = std::min(first, last), high = std::max(first, last);
  int64_t k = 0;
  size_t p = static_cast<size_t>(std::max(PictureList_FindIndex(low) - 1, 0));
  while (count > 0 && p <= list.size()) {
    if (EndPending()) return;
    const int32_t number = static_cast<int32_t>(low + k);
    const bool replaces = p < list.size() && list[p].number == number;
    if (!replaces && p < list.size() && list[p].number <= high && list[p].number < low) {
      ++p;
      continue;
    }
    // What the copy holds is charged before it is made; its parked commands come along while the
    // running list's limits take them.
    copy.number = number;
    const bool withQueue = queueCount > 0 && MayPark(copy, queueCount, queueStringBytes);
    const int64_t filterHeld = filtered ? FilterImageBytes(copy) : 0;
    if (!Charge(copyHeld + filterHeld + (withQueue ? queueHeld : 0), number)) return;
    if (replaces) Picture_Erase(list[p], 0, 0, Picture_KeepColour);
    Game_Picture& made = list.insert(p, copy);
    p += replaces ? 2 : 1;
    if (withQueue) {
      made.delayCommands = queue.commands;
      made.delayStrings = queue.strings;
      CountParked(queueCount, queueStringBytes);
    }
    Picture_StampLocation(made.shownAt);
    // A copy whose image cannot be had shows the plain image, as its filters applied again would.
    if (filtered && !filtered->Copy(made)) Uncharge(filterHeld);
    ++k;
    --count;
  }
}

void PictureList_Update() {
  IndexedSeq<Game_Picture>& list = PictureList.pictures;
  const TextMeasureScope measures;
  for (Game_Picture& p : list) {
    // A close or a signal ends the frame at once; the pictures left wait for a frame to come.
    if (EndPending()) break;
    // A parked command that cannot get memory fails alone, as it would have as a command.
    FailsAlone(p, [&] { Picture_UpdateFrame(p); });
  }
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
