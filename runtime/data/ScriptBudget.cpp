#include "ScriptBudget.h"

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

// What each file the script wrote holds, by its name as the game folder's file layer finds it
// (letter case and separators aside), and what the names and their bytes took from the budget.
struct WrittenFiles {
  std::mutex lock;
  std::unordered_map<std::string, int64_t> bytesByName;
  int64_t heldBytes = 0;
};
WrittenFiles& Written() {
  static WrittenFiles* files = new WrittenFiles;  // never destroyed: writes may come at exit
  return *files;
}

std::string FileKey(const std::string& path) {
  std::string key = path;
  for (char& c : key) {
    if (c == '\\') c = '/';
    else if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return key;
}

}  // namespace

bool ScriptBudget_TakeFileBytes(const std::string& path, int64_t bytes, const char* what) {
  WrittenFiles& w = Written();
  {
    std::lock_guard<std::mutex> guard(w.lock);
    const std::string key = FileKey(path);
    const auto found = w.bytesByName.find(key);
    // A name counts its own bytes once, beside what its file holds.
    const int64_t before = found == w.bytesByName.end() ? 0 : found->second + static_cast<int64_t>(key.size());
    const int64_t after = bytes + static_cast<int64_t>(key.size());
    if (ScriptBudget_Resize(w.heldBytes, w.heldBytes - before + after)) {
      w.heldBytes += after - before;
      w.bytesByName[key] = bytes;
      return true;
    }
  }
  // Told outside the lock: the report waits for the player.
  ScriptBudget_Refuse(ScriptBudget_Cause::Budget, what);
  return false;
}

void ScriptBudget_ForgetFiles() {
  WrittenFiles& w = Written();
  std::lock_guard<std::mutex> guard(w.lock);
  w.bytesByName.clear();
  ScriptBudget_Give(w.heldBytes);
  w.heldBytes = 0;
}
