/*
 * Turns Windows module and procedure names into addresses, first from the built-in module tables,
 * then from a short list of shared libraries opened with dlopen. A module handle is therefore the
 * address of either a ModuleTable or an OutsideModule, and g_outsideModules tells which, so it
 * must be asked before a handle is cast. Hidden names are checked at lookup time, which makes a
 * module or procedure seem absent without unloading anything. The hidden names and the loaded
 * libraries have a lock each, and no path here holds both at once.
 */
#include "vzplat/Registry.h"

#include <dlfcn.h>

#include <map>
#include <mutex>
#include <set>
#include <string>
#include <strings.h>

namespace vzplat {

namespace {

std::mutex g_hiddenLock;
std::set<std::string> g_hidden;  // "module" or "module!proc", lower case

// Changes only A to Z, whatever the locale; null gives an empty string.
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

// Libraries of outside vendors that programs load by their Windows names: each is the vendor's
// build for this system, found by the system's search under its own name.
struct OutsideLibrary {
  const char* windowsName;
  const char* soname;
};
const OutsideLibrary kOutside[] = {
    {"live2dcubismcore.dll", "libLive2DCubismCore.so"},
};

// A loaded outside library: its handle is the address of this record, counted per load.
struct OutsideModule {
  void* library;
  int loads;
};
std::mutex g_outsideLock;
// Holds the same records as g_outsideModules; both change together under g_outsideLock. This one
// finds a record by lower-case name, the set recognises a handle without dereferencing it.
std::map<std::string, OutsideModule*> g_outsideByName;
std::set<const void*> g_outsideModules;
std::string g_outsideFolder;

const char* OutsideSoname(const std::string& lowerName) {
  for (const OutsideLibrary& o : kOutside)
    if (lowerName == o.windowsName) return o.soname;
  return nullptr;
}

HMODULE LoadOutside(const char* name) {
  const std::string key = Lower(name);
  const char* soname = OutsideSoname(key);
  // Checked before the loaded records, so a hidden library is refused even while loaded; handles
  // already given out keep working.
  if (!soname || IsHidden(key)) return nullptr;
  std::lock_guard<std::mutex> lock(g_outsideLock);
  auto it = g_outsideByName.find(key);
  if (it != g_outsideByName.end()) {
    // A repeated load returns the same handle and raises the count, so two loads need two
    // FreeLibrary calls before the library closes.
    ++it->second->loads;
    return reinterpret_cast<HMODULE>(it->second);
  }
  // Without a folder the bare file name goes to dlopen, which then searches the system's places; a
  // name with a slash is opened as that path only.
  const std::string file = g_outsideFolder.empty() ? soname : g_outsideFolder + "/" + soname;
  // RTLD_NOW makes unresolved functions fail here, not at their first call; RTLD_LOCAL keeps the
  // library's symbols from resolving those of libraries loaded later.
  void* library = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!library) return nullptr;
  auto* m = new OutsideModule{library, 1};
  g_outsideByName[key] = m;
  g_outsideModules.insert(m);
  return reinterpret_cast<HMODULE>(m);
}

bool IsOutside(HMODULE module) {
  std::lock_guard<std::mutex> lock(g_outsideLock);
  return g_outsideModules.count(module) != 0;
}

}  // namespace

// Affects only libraries not yet loaded; a loaded one is found by name before the folder is looked
// at. Null goes back to the system's search.
void Registry_SetOutsideLibraryFolder(const char* folder) {
  std::lock_guard<std::mutex> lock(g_outsideLock);
  g_outsideFolder = folder ? folder : "";
}

// Counts distinct libraries, not loads: one library loaded twice gives 1.
int Registry_OutsideLibrariesLoaded() {
  std::lock_guard<std::mutex> lock(g_outsideLock);
  return static_cast<int>(g_outsideModules.size());
}

void Registry_HideModule(const char* module, bool hidden) {
  std::lock_guard<std::mutex> lock(g_hiddenLock);
  if (hidden) g_hidden.insert(Lower(module)); else g_hidden.erase(Lower(module));
}

void Registry_HideProc(const char* module, const char* proc, bool hidden) {
  std::lock_guard<std::mutex> lock(g_hiddenLock);
  // Only the module part is lowered; the procedure keeps its case, because GetProcAddress matches
  // procedure names exactly and builds its key the same way.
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
  if (const ModuleTable* table = Find(name)) return reinterpret_cast<HMODULE>(const_cast<ModuleTable*>(table));
  return LoadOutside(name);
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
  if (!module || !name) return nullptr;
  if (IsOutside(module)) return reinterpret_cast<FARPROC>(dlsym(reinterpret_cast<OutsideModule*>(module)->library, name));
  const ModuleTable* table = reinterpret_cast<const ModuleTable*>(module);
  for (size_t i = 0; i < table->count; ++i) {
    if (std::string(table->procs[i].name) == name) {
      if (IsHidden(Lower(table->name) + "!" + name)) return nullptr;
      // An entry may carry a check of whether it is available, asked at each lookup; without one
      // it counts as available.
      if (table->procs[i].present && !table->procs[i].present()) return nullptr;
      return reinterpret_cast<FARPROC>(table->procs[i].proc);
    }
  }
  return nullptr;
}

BOOL FreeLibrary(HMODULE module) {
  if (!module) return FALSE;
  std::lock_guard<std::mutex> lock(g_outsideLock);
  // Table modules are not counted, so releasing one succeeds and changes nothing.
  if (!g_outsideModules.count(module)) return TRUE;
  auto* m = reinterpret_cast<OutsideModule*>(module);
  if (--m->loads > 0) return TRUE;
  // The record does not know its name, so its map entry is found by pointer. Both containers must
  // drop it before the delete, or a later load would return a dead handle.
  for (auto it = g_outsideByName.begin(); it != g_outsideByName.end(); ++it)
    if (it->second == m) {
      g_outsideByName.erase(it);
      break;
    }
  g_outsideModules.erase(m);
  dlclose(m->library);
  delete m;
  return TRUE;
}

}  // namespace vzplat
