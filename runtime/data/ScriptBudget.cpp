#include "ScriptBudget.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "Globals.h"
#include "RuntimeSystem.h"
#include "TextUtil.h"
#include "VzFileHold.h"
#include "interpreter/ErrorReport.h"

namespace {

std::atomic<int64_t> g_used{0};
std::atomic<int64_t> g_limit{ScriptBudget_DefaultLimit};
// What a ScriptBudget_Alone leaves out of the measure: the bytes held when it began.
std::atomic<int64_t> g_heldBefore{0};
// The floor that refused the last write below it, and what the player would have to free for it,
// for its message (a short side 0).
std::atomic<int64_t> g_refusedFloorBytes{0}, g_refusedFloorInodes{0};
std::atomic<int64_t> g_refusedShortBytes{0}, g_refusedShortInodes{0};

}  // namespace

bool ScriptBudget_Take(int64_t bytes) {
  if (bytes <= 0) return true;
  int64_t used = g_used.load(std::memory_order_relaxed);
  do {
    if (bytes > g_limit.load(std::memory_order_relaxed) + g_heldBefore.load(std::memory_order_relaxed) - used)
      return false;
  } while (!g_used.compare_exchange_weak(used, used + bytes, std::memory_order_relaxed));
  return true;
}

void ScriptBudget_Give(int64_t bytes) {
  if (bytes <= 0) return;
  // A holding given back twice must not leave the budget below nothing.
  int64_t used = g_used.load(std::memory_order_relaxed);
  while (!g_used.compare_exchange_weak(used, used > bytes ? used - bytes : 0, std::memory_order_relaxed)) {
  }
}

bool ScriptBudget_Resize(int64_t from, int64_t to) {
  if (to > from) return ScriptBudget_Take(to - from);
  ScriptBudget_Give(from - to);
  return true;
}

void ScriptBudget_TakeAnyway(int64_t bytes) {
  if (bytes > 0) g_used.fetch_add(bytes, std::memory_order_relaxed);
}

int64_t ScriptBudget_Used() { return g_used.load(std::memory_order_relaxed); }
int64_t ScriptBudget_Limit() { return g_limit.load(std::memory_order_relaxed); }

const VuZor::FileHold_Account& ScriptBudget_Account() {
  static const VuZor::FileHold_Account account = {ScriptBudget_Take, ScriptBudget_Give, ScriptBudget_Limit,
                                                  "a game may hold"};
  return account;
}

void ScriptBudget_SetLimit(int64_t bytes) {
  g_limit.store(bytes < 0 ? ScriptBudget_DefaultLimit : bytes, std::memory_order_relaxed);
}

ScriptBudget_Alone::ScriptBudget_Alone() : outer_(g_heldBefore.load(std::memory_order_relaxed)) {
  g_heldBefore.store(ScriptBudget_Used(), std::memory_order_relaxed);
}

ScriptBudget_Alone::~ScriptBudget_Alone() { g_heldBefore.store(outer_, std::memory_order_relaxed); }

namespace {

// Bytes as MiB with one decimal, rounded up: a floor or a need is never said smaller than it is.
std::string MiBText(int64_t bytes) {
  bytes = std::max<int64_t>(bytes, 0);
  const int64_t tenths = (bytes >> 20) * 10 + (((bytes & ((1 << 20) - 1)) * 10 + (1 << 20) - 1) >> 20);
  return std::to_string(tenths / 10) + "." + std::to_string(tenths % 10);
}

// The report itself found no memory: a line made of nothing new, and the game goes on.
void ReportWithoutMemory() {
  std::fputs("[Memory] A command could not get memory and did not run. Memory may be short.\n", stderr);
}

}  // namespace

std::string ScriptBudget_RefusalText(ScriptBudget_Cause cause, const char* what) {
  const std::string name = what ? std::string(what) : RtSys_Msg(u"このコマンド");
  return cause == ScriptBudget_Cause::Budget
            ? Text_Format(RtSys_Msg(u"【メモリ】%s は実行されません：ゲームが保持できる量（%d MiB）を超えます。メモリ不足の疑いがあります。"),
                          {name, ScriptBudget_Limit() >> 20})
        : cause == ScriptBudget_Cause::Disk
            ? Text_Format(RtSys_Msg(u"【ファイル】%s は書き込まれません：ゲームが書き出せる量（%d MiB）を超えます。"),
                          {name, ScriptBudget_DiskLimit() >> 20})
        // What the player can free on that disk: room when room is short, else files.
        : cause == ScriptBudget_Cause::Floor && g_refusedShortInodes.load() > 0 && g_refusedShortBytes.load() <= 0
            ? Text_Format(RtSys_Msg(u"【ファイル】%s は書き込まれません：ディスクに残す、ファイル %d 個を置ける空きを下回ります。そのディスクのファイルをあと %d 個減らすと書き込めます。"),
                          {name, g_refusedFloorInodes.load(), g_refusedShortInodes.load()})
        : cause == ScriptBudget_Cause::Floor
            ? Text_Format(RtSys_Msg(u"【ファイル】%s は書き込まれません：ディスクに残す空き（%s MiB）を下回ります。そのディスクの空きをあと %s MiB 増やすと書き込めます。"),
                          {name, MiBText(g_refusedFloorBytes.load()), MiBText(g_refusedShortBytes.load())})
            : Text_Format(RtSys_Msg(u"【メモリ】%s はメモリを確保できなかったため、実行されませんでした。メモリ不足の疑いがあります。"),
                          {name});
}

void ScriptBudget_Refuse(ScriptBudget_Cause cause, const char* what) {
  try {
    App_ShowErrorMessage(true, ScriptBudget_RefusalText(cause, what), Interp_FormatEventLocation(), std::string());
  } catch (const std::bad_alloc&) {
    ReportWithoutMemory();
  } catch (const std::length_error&) {
    ReportWithoutMemory();
  }
}

void ScriptBudget_Refuse(ScriptBudget_Cause cause, const char16_t* what) {
  try {
    ScriptBudget_Refuse(cause, RtSys_Msg(what).c_str());
  } catch (const std::bad_alloc&) {
    ReportWithoutMemory();
  } catch (const std::length_error&) {
    ReportWithoutMemory();
  }
}

bool ScriptBudget_TakeOrRefuse(int64_t bytes, const char* what) {
  if (ScriptBudget_Take(bytes)) return true;
  ScriptBudget_Refuse(ScriptBudget_Cause::Budget, what);
  return false;
}

bool ScriptBudget_ResizeOrRefuse(int64_t from, int64_t to, const char* what) {
  if (ScriptBudget_Resize(from, to)) return true;
  ScriptBudget_Refuse(ScriptBudget_Cause::Budget, what);
  return false;
}

namespace {

// A file as the disk knows it, whatever names reach it.
struct FileId {
  uint64_t device, inode;
  bool operator==(const FileId& o) const { return device == o.device && inode == o.inode; }
};
struct FileIdHash {
  size_t operator()(const FileId& id) const { return std::hash<uint64_t>()(id.inode * 0x9E3779B97F4A7C15ull ^ id.device); }
};

// What the game wrote that is on the disk: each file it wrote at its count; the folders its writes
// made and the files a restart carried without their entry as one sum; what writes under way took
// and have not settled. `diskBytes` is all of it, `heldBytes` what the table takes of the budget.
struct WrittenFiles {
  std::mutex lock;
  std::unordered_map<FileId, int64_t, FileIdHash> files;
  int64_t loose = 0;
  int64_t pending = 0;
  int64_t diskBytes = 0;
  int64_t heldBytes = 0;
};
WrittenFiles& Written() {
  static WrittenFiles* files = new WrittenFiles;  // never destroyed: writes may come at exit
  return *files;
}

std::atomic<int64_t> g_diskLimit{ScriptBudget_DefaultDiskLimit};
// The floor kept (negative: the share of each file system); none until a program says which.
std::atomic<int64_t> g_floorBytes{0}, g_floorInodes{0};

// What one file takes in the table (its node, its bucket, the allocator's share), near enough for
// a table that a script can fill with files.
constexpr int64_t kEntryBytes = 64;
// The block of a file system that does not tell its own.
constexpr int64_t kDefaultBlock = 4096;
// No size a count meets comes near this. A restart may carry any number of counts this large: the
// total they make stops at INT64_MAX (AddSaturated) and is compared without adding to it.
constexpr int64_t kMostBytes = int64_t{1} << 56;

int64_t AddSaturated(int64_t a, int64_t b) {
  int64_t sum = 0;
  return __builtin_add_overflow(a, b, &sum) ? (b > 0 ? INT64_MAX : INT64_MIN) : sum;
}

int64_t BlockOf(const RtSys_DiskPlace& place) { return place.block > 0 ? std::min(place.block, kMostBytes) : kDefaultBlock; }

// What a file of `bytes` takes: whole blocks, at least one.
int64_t FileCost(int64_t bytes, int64_t block) {
  bytes = std::clamp<int64_t>(bytes, 1, kMostBytes);
  return (bytes + block - 1) / block * block;
}

// The folders a write of `kind` at a place makes: the names not there, but for a file's own.
int64_t FoldersToMake(const RtSys_DiskPlace& place, ScriptBudget_DiskWrite::Kind kind) {
  return std::max<int64_t>(place.missing - (kind == ScriptBudget_DiskWrite::File ? 1 : 0), 0);
}

FileId IdOf(const RtSys_DiskPlace& place) { return {place.device, place.inode}; }

// Whether `bytes` and `inodes` more on the place's file system leave it at least its floor free.
bool AboveFloor(const RtSys_DiskPlace& place, int64_t bytes, int64_t inodes) {
  int64_t floorBytes = 0, floorInodes = 0;
  ScriptBudget_DiskFloor(place.totalBytes, place.totalInodes, &floorBytes, &floorInodes);
  // A file system that tells nothing of its size (or of its inodes) is not held to it.
  const bool roomLeft = place.totalBytes <= 0 || place.freeBytes - bytes >= floorBytes;
  const bool inodesLeft = place.totalInodes <= 0 || place.freeInodes - inodes >= floorInodes;
  if (roomLeft && inodesLeft) return true;
  g_refusedFloorBytes = floorBytes;
  g_refusedFloorInodes = floorInodes;
  g_refusedShortBytes = roomLeft ? 0 : AddSaturated(floorBytes, bytes) - place.freeBytes;
  g_refusedShortInodes = inodesLeft ? 0 : AddSaturated(floorInodes, inodes) - place.freeInodes;
  return false;
}

// Counts `bytes` more (or fewer) on the disk; under the lock.
void AddOnDisk(WrittenFiles& w, int64_t* into, int64_t bytes) {
  *into = AddSaturated(*into, bytes);
  w.diskBytes = AddSaturated(w.diskBytes, bytes);
}

}  // namespace

ScriptBudget_DiskWrite::ScriptBudget_DiskWrite(std::string path, int64_t bytes, Kind kind)
    : path_(std::move(path)), bytes_(std::max<int64_t>(bytes, 0)), kind_(kind) {}

namespace {

// Where the write lands as the disk tells it: false when the path cannot be found there, or (with
// *short set) when finding it found no memory.
bool Measure(const std::string& path, RtSys_DiskPlace* place, bool* shortOfMemory) {
  *shortOfMemory = false;
  try {
    return RtSys_GetDiskPlace(path, place);
  } catch (const std::bad_alloc&) {
  } catch (const std::length_error&) {
  }
  *shortOfMemory = true;
  *place = RtSys_DiskPlace();
  return false;
}

}  // namespace

bool ScriptBudget_DiskWrite::Take(ScriptBudget_Cause* refused) {
  if (taken_) return true;
  // A place that cannot be found takes no write either: the write fails on its own, and what it
  // would make is counted as a file alone.
  bool shortOfMemory = false;
  if (!Measure(path_, &before_, &shortOfMemory)) before_ = RtSys_DiskPlace();
  if (shortOfMemory) {
    *refused = ScriptBudget_Cause::Memory;
    return false;
  }
  const int64_t block = BlockOf(before_);
  const int64_t folders = FoldersToMake(before_, kind_);
  const int64_t made = folders * block + (kind_ == File ? FileCost(bytes_, block) : 0);
  const int64_t inodes = folders + (kind_ == File ? 1 : 0);
  WrittenFiles& w = Written();
  std::lock_guard<std::mutex> guard(w.lock);
  // A file that replaces one the table knows at its last name takes over its count and its entry;
  // any other (one whose bytes another hard link keeps on the disk included) needs its own.
  int64_t had = 0;
  if (kind_ == File && before_.kind == RtSys_DiskPlace::File && before_.links <= 1) {
    const auto found = w.files.find(IdOf(before_));
    if (found != w.files.end()) had = found->second;
  }
  const int64_t entry = kind_ == File && had == 0 ? kEntryBytes : 0;
  // What the write adds; a file written smaller gives back once it has landed.
  const int64_t growth = std::max<int64_t>(made - had, 0);
  if (growth > g_diskLimit.load(std::memory_order_relaxed) - w.diskBytes) {
    *refused = ScriptBudget_Cause::Disk;
    return false;
  }
  // The new file stands beside the old one until it takes its place.
  if (made > 0 && !AboveFloor(before_, made, inodes)) {
    *refused = ScriptBudget_Cause::Floor;
    return false;
  }
  if (!ScriptBudget_Take(entry)) {
    *refused = ScriptBudget_Cause::Budget;
    return false;
  }
  entry_ = entry;
  AddOnDisk(w, &w.pending, growth);
  pending_ = growth;
  taken_ = true;
  return true;
}

bool ScriptBudget_DiskWrite::TakeOrRefuse(const char* what) {
  ScriptBudget_Cause refused;
  if (Take(&refused)) return true;
  ScriptBudget_Refuse(refused, refused == ScriptBudget_Cause::Floor ? ScriptBudget_FloorName(path_, what).c_str() : what);
  return false;
}

std::string ScriptBudget_FloorName(const std::string& path, const char* what) {
  const std::string& game = Game_FolderPath;
  const bool inGame = !game.empty() && path.compare(0, game.size(), game) == 0;
  return inGame && what ? std::string(what) : path;
}

void ScriptBudget_DiskWrite::Settle() {
  if (!taken_) return;
  taken_ = false;
  RtSys_DiskPlace after;
  bool shortOfMemory = false;
  const bool seen = Measure(path_, &after, &shortOfMemory);
  const int64_t block = BlockOf(seen ? after : before_);
  WrittenFiles& w = Written();
  std::lock_guard<std::mutex> guard(w.lock);
  AddOnDisk(w, &w.pending, -pending_);
  // What landed cannot be told without memory: what was counted for it stays counted.
  const int64_t counted = pending_;
  pending_ = 0;
  if (shortOfMemory) {
    AddOnDisk(w, &w.loose, counted);
    ScriptBudget_Give(entry_);
    entry_ = 0;
    return;
  }
  // The folders made on the way are those missing before and there now.
  if (seen) AddOnDisk(w, &w.loose, std::max<int64_t>(FoldersToMake(before_, kind_) - FoldersToMake(after, kind_), 0) * block);
  if (kind_ == File && seen && after.kind == RtSys_DiskPlace::File) {
    const FileId now = IdOf(after);
    const bool wasFile = before_.kind == RtSys_DiskPlace::File;
    const int64_t cost = FileCost(after.size, block);
    if (!wasFile || !(IdOf(before_) == now)) {
      // Another file stands at the name: the one it replaced goes with its count (and its entry)
      // where the name was its last, and the new one counts whole.
      const auto old = w.files.find(IdOf(before_));
      if (wasFile && before_.links <= 1 && old != w.files.end()) {
        w.diskBytes -= old->second;
        w.files.erase(old);
        w.heldBytes -= kEntryBytes;
        entry_ += kEntryBytes;
      }
      try {
        auto [at, added] = w.files.try_emplace(now, 0);
        w.diskBytes += cost - at->second;
        at->second = cost;
        if (added) {
          // Its entry as taken, else (what it was to replace is gone another way) held anyway.
          if (entry_ < kEntryBytes) ScriptBudget_TakeAnyway(kEntryBytes - entry_);
          entry_ = std::max<int64_t>(entry_ - kEntryBytes, 0);
          w.heldBytes += kEntryBytes;
        }
      } catch (const std::bad_alloc&) {
        // No room in the table: the file counts on in the sum, as one a restart carried.
        AddOnDisk(w, &w.loose, cost);
      }
    } else if (const auto same = w.files.find(now); same != w.files.end()) {
      // Written where it stood: its count follows what it holds now.
      w.diskBytes += cost - same->second;
      same->second = cost;
    }
  }
  ScriptBudget_Give(entry_);
  entry_ = 0;
}

void ScriptBudget_ForgetFiles() {
  WrittenFiles& w = Written();
  std::lock_guard<std::mutex> guard(w.lock);
  w.files.clear();
  ScriptBudget_Give(w.heldBytes);
  w.heldBytes = 0;
  w.loose = 0;
  w.diskBytes = w.pending;
}

int64_t ScriptBudget_DiskUsed() {
  WrittenFiles& w = Written();
  std::lock_guard<std::mutex> guard(w.lock);
  return w.diskBytes;
}

int64_t ScriptBudget_WrittenFilesHeld() {
  WrittenFiles& w = Written();
  std::lock_guard<std::mutex> guard(w.lock);
  return w.heldBytes;
}

int64_t ScriptBudget_DiskLimit() { return g_diskLimit.load(std::memory_order_relaxed); }

void ScriptBudget_SetDiskLimit(int64_t bytes) {
  g_diskLimit.store(bytes < 0 ? ScriptBudget_DefaultDiskLimit : bytes, std::memory_order_relaxed);
}

void ScriptBudget_DiskFloor(int64_t totalBytes, int64_t totalInodes, int64_t* bytes, int64_t* inodes) {
  const auto floor = [](const std::atomic<int64_t>& set, int64_t total, int64_t most) {
    const int64_t fixed = set.load(std::memory_order_relaxed);
    return fixed >= 0 ? fixed : std::min(std::max<int64_t>(total, 0) / 100 * ScriptBudget_FloorPercent, most);
  };
  *bytes = floor(g_floorBytes, totalBytes, ScriptBudget_FloorMostBytes);
  *inodes = floor(g_floorInodes, totalInodes, ScriptBudget_FloorMostInodes);
}

void ScriptBudget_SetDiskFloor(int64_t bytes, int64_t inodes) {
  g_floorBytes.store(bytes < 0 ? -1 : bytes, std::memory_order_relaxed);
  g_floorInodes.store(inodes < 0 ? -1 : inodes, std::memory_order_relaxed);
}

namespace {
// The files a restart carries by name: enough for every save and file a game keeps writing, and a
// variable of well under the system's bound on one (128 KiB).
constexpr size_t kCarriedFiles = 1024;
}  // namespace

std::string ScriptBudget_DiskCountToCarry() {
  WrittenFiles& w = Written();
  std::lock_guard<std::mutex> guard(w.lock);
  std::vector<std::pair<FileId, int64_t>> files(w.files.begin(), w.files.end());
  const size_t kept = std::min(files.size(), kCarriedFiles);
  std::partial_sort(files.begin(), files.begin() + static_cast<long>(kept), files.end(),
                    [](const auto& a, const auto& b) { return a.second > b.second; });
  int64_t loose = w.diskBytes;
  std::string text;
  for (size_t i = 0; i < kept; ++i) {
    loose -= files[i].second;
    text += ' ' + std::to_string(files[i].first.device) + ':' + std::to_string(files[i].first.inode) + ':' +
            std::to_string(files[i].second);
  }
  return std::to_string(loose) + text;
}

void ScriptBudget_TakeOverDiskCount(const char* carried) {
  if (!carried) return;
  // Numbers alone, each in its range: a text cut short or spoilt takes what reads of it.
  const auto number = [&carried](uint64_t most, uint64_t* value) {
    const char* at = carried;
    uint64_t n = 0;
    for (; *at >= '0' && *at <= '9'; ++at) {
      const uint64_t digit = static_cast<uint64_t>(*at - '0');
      n = n > (most - digit) / 10 ? most : n * 10 + digit;
    }
    if (at == carried) return false;
    carried = at;
    *value = n;
    return true;
  };
  WrittenFiles& w = Written();
  std::lock_guard<std::mutex> guard(w.lock);
  uint64_t loose = 0;
  if (!number(kMostBytes, &loose)) return;
  AddOnDisk(w, &w.loose, static_cast<int64_t>(loose));
  for (uint64_t device = 0, inode = 0, bytes = 0; *carried == ' ';) {
    ++carried;
    if (!number(UINT64_MAX, &device) || *carried++ != ':' || !number(UINT64_MAX, &inode) ||
        *carried++ != ':' || !number(kMostBytes, &bytes))
      return;
    try {
      auto [at, added] = w.files.try_emplace(FileId{device, inode}, 0);
      w.diskBytes = AddSaturated(w.diskBytes, static_cast<int64_t>(bytes) - at->second);
      at->second = static_cast<int64_t>(bytes);
      if (added) {
        ScriptBudget_TakeAnyway(kEntryBytes);
        w.heldBytes += kEntryBytes;
      }
    } catch (const std::bad_alloc&) {
      AddOnDisk(w, &w.loose, static_cast<int64_t>(bytes));  // counted on, if not by name
    }
  }
}
