#include "ScriptBudget.h"

#include <atomic>

namespace {

std::atomic<int64_t> g_used{0};
std::atomic<int64_t> g_limit{ScriptBudget_DefaultLimit};

}  // namespace

bool ScriptBudget_Take(int64_t bytes) {
  if (bytes <= 0) return true;
  int64_t used = g_used.load(std::memory_order_relaxed);
  do {
    if (bytes > g_limit.load(std::memory_order_relaxed) - used) return false;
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

int64_t ScriptBudget_Used() { return g_used.load(std::memory_order_relaxed); }
int64_t ScriptBudget_Limit() { return g_limit.load(std::memory_order_relaxed); }

void ScriptBudget_SetLimit(int64_t bytes) {
  g_limit.store(bytes < 0 ? ScriptBudget_DefaultLimit : bytes, std::memory_order_relaxed);
}
