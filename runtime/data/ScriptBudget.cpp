#include "ScriptBudget.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <mutex>
#include <unordered_map>

#include "RuntimeSystem.h"
#include "TextUtil.h"
#include "interpreter/ErrorReport.h"

namespace {

std::atomic<int64_t> g_used{0};
std::atomic<int64_t> g_limit{ScriptBudget_DefaultLimit};
// What a ScriptBudget_Alone leaves out of the measure: the bytes held when it began.
std::atomic<int64_t> g_heldBefore{0};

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

void ScriptBudget_SetLimit(int64_t bytes) {
  g_limit.store(bytes < 0 ? ScriptBudget_DefaultLimit : bytes, std::memory_order_relaxed);
}

ScriptBudget_Alone::ScriptBudget_Alone() : outer_(g_heldBefore.load(std::memory_order_relaxed)) {
  g_heldBefore.store(ScriptBudget_Used(), std::memory_order_relaxed);
}

ScriptBudget_Alone::~ScriptBudget_Alone() { g_heldBefore.store(outer_, std::memory_order_relaxed); }

namespace {

// The report itself found no memory: a line made of nothing new, and the game goes on.
void ReportWithoutMemory() {
  std::fputs("[Memory] A command could not get memory and did not run. Memory may be short.\n", stderr);
}

}  // namespace

void ScriptBudget_Refuse(ScriptBudget_Cause cause, const char* what) {
  try {
    const std::string name = what ? std::string(what) : RtSys_Msg(u"このコマンド");
    const std::string line1 =
        cause == ScriptBudget_Cause::Budget
            ? Text_Format(RtSys_Msg(u"【メモリ】%s は実行されません：ゲームが保持できる量（%d MiB）を超えます。メモリ不足の疑いがあります。"),
                          {name, ScriptBudget_Limit() >> 20})
        : cause == ScriptBudget_Cause::Disk
            ? Text_Format(RtSys_Msg(u"【ファイル】%s は書き込まれません：ゲームが書き出せる量（%d MiB）を超えます。"),
                          {name, ScriptBudget_DiskLimit() >> 20})
            : Text_Format(RtSys_Msg(u"【メモリ】%s はメモリを確保できなかったため、実行されませんでした。メモリ不足の疑いがあります。"),
                          {name});
    App_ShowErrorMessage(true, line1, Interp_FormatEventLocation(), std::string());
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

// What each file the game wrote holds, by its name as the game folder's file layer finds it
// (letter case and separators aside); what the names and their bytes count on the disk, and what
// the table of names takes from the budget.
struct WrittenFiles {
  std::mutex lock;
  std::unordered_map<std::string, int64_t> bytesByName;
  int64_t diskBytes = 0;
  int64_t heldBytes = 0;
};
WrittenFiles& Written() {
  static WrittenFiles* files = new WrittenFiles;  // never destroyed: writes may come at exit
  return *files;
}

std::atomic<int64_t> g_diskLimit{ScriptBudget_DefaultDiskLimit};

// What one name takes in the table beside its characters (its node, its bucket, the allocator's
// share), near enough for a table that a script can fill with names.
constexpr int64_t kNameEntryBytes = 64;

std::string FileKey(const std::string& path) {
  std::string key = path;
  for (char& c : key) {
    if (c == '\\') c = '/';
    else if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return key;
}

// What the disk holds beside the file named `key`, were it not written: a name counts its own
// length once, beside what its file holds.
int64_t OthersOnDisk(const WrittenFiles& w, const std::string& key, bool* known) {
  const auto found = w.bytesByName.find(key);
  *known = found != w.bytesByName.end();
  return w.diskBytes - (*known ? found->second + static_cast<int64_t>(key.size()) : 0);
}

}  // namespace

bool ScriptBudget_CountFileBytes(const std::string& path, int64_t bytes, ScriptBudget_Cause* refused) {
  WrittenFiles& w = Written();
  std::lock_guard<std::mutex> guard(w.lock);
  int64_t entry = 0;
  try {
    const std::string key = FileKey(path);
    const int64_t name = static_cast<int64_t>(key.size());
    bool known = false;
    bytes = std::max<int64_t>(bytes, 0);
    const int64_t disk = OthersOnDisk(w, key, &known) + bytes + name;
    if (disk > g_diskLimit.load(std::memory_order_relaxed)) {
      *refused = ScriptBudget_Cause::Disk;
      return false;
    }
    if (!ScriptBudget_Take(known ? 0 : name + kNameEntryBytes)) {
      *refused = ScriptBudget_Cause::Budget;
      return false;
    }
    entry = known ? 0 : name + kNameEntryBytes;
    w.bytesByName[key] = bytes;
    w.heldBytes += entry;
    w.diskBytes = disk;
    return true;
  } catch (const std::bad_alloc&) {
  } catch (const std::length_error&) {
  }
  ScriptBudget_Give(entry);
  *refused = ScriptBudget_Cause::Memory;
  return false;
}

bool ScriptBudget_TakeFileBytes(const std::string& path, int64_t bytes, const char* what) {
  ScriptBudget_Cause refused;
  if (ScriptBudget_CountFileBytes(path, bytes, &refused)) return true;
  ScriptBudget_Refuse(refused, what);
  return false;
}

int64_t ScriptBudget_FileRoom(const std::string& path) {
  WrittenFiles& w = Written();
  std::lock_guard<std::mutex> guard(w.lock);
  const std::string key = FileKey(path);
  bool known = false;
  return g_diskLimit.load(std::memory_order_relaxed) - OthersOnDisk(w, key, &known) - static_cast<int64_t>(key.size());
}

void ScriptBudget_ForgetFiles() {
  WrittenFiles& w = Written();
  std::lock_guard<std::mutex> guard(w.lock);
  w.bytesByName.clear();
  ScriptBudget_Give(w.heldBytes);
  w.heldBytes = 0;
  w.diskBytes = 0;
}

int64_t ScriptBudget_DiskUsed() {
  WrittenFiles& w = Written();
  std::lock_guard<std::mutex> guard(w.lock);
  return w.diskBytes;
}

int64_t ScriptBudget_FileNamesHeld() {
  WrittenFiles& w = Written();
  std::lock_guard<std::mutex> guard(w.lock);
  return w.heldBytes;
}

int64_t ScriptBudget_DiskLimit() { return g_diskLimit.load(std::memory_order_relaxed); }

void ScriptBudget_SetDiskLimit(int64_t bytes) {
  g_diskLimit.store(bytes < 0 ? ScriptBudget_DefaultDiskLimit : bytes, std::memory_order_relaxed);
}
