#include "vzplat/Registry.h"

#include <mutex>
#include <set>
#include <string>
#include <strings.h>

namespace vzplat {

namespace {

std::mutex g_hiddenLock;
std::set<std::string> g_hidden;  // "module" or "module!proc", lower case

std::string Lower(const char* s) {
  std::string r;
  for (; s && *s; ++s) r += static_cast<char>((*s >= 'A' && *s <= 'Z') ? *s + 32 : *s);
  return r;
}

bool IsHidden(const std::string& key) {
  std::lock_guard<std::mutex> lock(g_hiddenLock);
  return g_hidden.count(key) != 0;
}

const ModuleTable* Find(const char* name) {
  size_t count = 0;
  const ModuleTable* const* modules = Registry_Modules(&count);
  for (size_t i = 0; i < count; ++i)
    if (strcasecmp(modules[i]->name, name) == 0) return IsHidden(Lower(name)) ? nullptr : modules[i];
  return nullptr;
}

}  // namespace

void Registry_HideModule(const char* module, bool hidden) {
  std::lock_guard<std::mutex> lock(g_hiddenLock);
  if (hidden) g_hidden.insert(Lower(module)); else g_hidden.erase(Lower(module));
}

void Registry_HideProc(const char* module, const char* proc, bool hidden) {
  std::lock_guard<std::mutex> lock(g_hiddenLock);
  std::string key = Lower(module) + "!" + proc;
  if (hidden) g_hidden.insert(key); else g_hidden.erase(key);
}

void Registry_ResetHidden() {
  std::lock_guard<std::mutex> lock(g_hiddenLock);
  g_hidden.clear();
}

// A module handle is the address of its table; Windows never promises more than an opaque value.
HMODULE LoadLibraryA(LPCSTR name) {
  if (!name) return nullptr;
  return reinterpret_cast<HMODULE>(const_cast<ModuleTable*>(Find(name)));
}

HMODULE LoadLibraryW(LPCWSTR name) {
  if (!name) return nullptr;
  std::string narrow;
  for (; *name; ++name) {
    if (*name > 0x7F) return nullptr;  // module names are ASCII
    narrow += static_cast<char>(*name);
  }
  return LoadLibraryA(narrow.c_str());
}

FARPROC GetProcAddress(HMODULE module, LPCSTR name) {
  const ModuleTable* table = reinterpret_cast<const ModuleTable*>(module);
  if (!table || !name) return nullptr;
  for (size_t i = 0; i < table->count; ++i) {
    if (std::string(table->procs[i].name) == name) {
      if (IsHidden(Lower(table->name) + "!" + name)) return nullptr;
      if (table->procs[i].present && !table->procs[i].present()) return nullptr;
      return reinterpret_cast<FARPROC>(table->procs[i].proc);
    }
  }
  return nullptr;
}

BOOL FreeLibrary(HMODULE module) { return module ? TRUE : FALSE; }

}  // namespace vzplat
