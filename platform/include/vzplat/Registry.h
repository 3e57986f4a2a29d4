// The layer's registry of the functions it implements, by Windows module and function name.
// LoadLibrary/GetProcAddress resolve here; a name the layer lacks resolves to nothing.
#pragma once

#include "vzplat/WinTypes.h"

namespace vzplat {

struct ProcEntry {
  const char* name;
  void* proc;
  bool (*present)() = nullptr;  // when set, the function exists only while it answers true
};

// One table row: a function of namespace vzplat under its own (Windows) name.
#define VZ_PROC(name) ::vzplat::ProcEntry{#name, reinterpret_cast<void*>(&::vzplat::name)}

struct ModuleTable {
  const char* name;  // "kernel32.dll"; matched without regard to letter case
  const ProcEntry* procs;
  size_t count;
};

// Every module the layer provides. Each module's table lives in src/modules/<Module>.cpp.
const ModuleTable* const* Registry_Modules(size_t* count);

// Test hooks: hide a whole module or one function, as on a system that lacks them.
void Registry_HideModule(const char* module, bool hidden);
void Registry_HideProc(const char* module, const char* proc, bool hidden);
void Registry_ResetHidden();
// Test hooks: outside vendors' libraries (loaded by their Windows names, as the vendor's build for
// this system) are opened from this folder only; empty or null: by the system's search. And how
// many of them are loaded now.
void Registry_SetOutsideLibraryFolder(const char* folder);
int Registry_OutsideLibrariesLoaded();

HMODULE LoadLibraryA(LPCSTR name);
HMODULE LoadLibraryW(LPCWSTR name);
FARPROC GetProcAddress(HMODULE module, LPCSTR name);
BOOL FreeLibrary(HMODULE module);

}  // namespace vzplat
