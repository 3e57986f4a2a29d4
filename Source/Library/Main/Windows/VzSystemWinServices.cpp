// System services in plain values for callers beyond the Windows side: message boxes without an
// owner, termination signals and whether the end is at hand, the version record, the memory
// figures and the process's private fonts.
#include "VzSystemWin.h"

#include "VzWinAPI.h"
#include "VzWindow.h"
#include "vzplat/Registry.h"
#include "vzplat/WinSysInfo.h"
#include "vzplat/WinUser.h"

namespace VuZor {

// A null text or caption gives -1 here, before any box is tried. WinAPI_MessageBox then picks the
// W or the A function, and its 0 for a box that could not be made comes back unchanged.
int System_MessageBox(const char16_t* text, const char16_t* caption, uint32_t type) {
  WinAPI_LoadOnFirstUse();
  if (!WinAPIData.MessageBoxW || !text || !caption) return -1;
  return WinAPI_MessageBox(nullptr, text, caption, type);
}

void System_HandleTerminationSignals() { vzplat::Process_HandleTerminationSignals(); }

int System_GetTerminationSignal() { return vzplat::Process_TerminationSignal(); }

int System_IsQuitPending() {
  // Before the start and after the end the quit flags say nothing of what comes.
  if (!System_IsInitialized()) return vzplat::Process_TerminationSignal() != 0 ? 1 : 0;
  // The checks go from cheap to dear: the flags in memory come first, and the window system is
  // asked about a waiting close only when none of them is set.
  const WINDOW_STATE& w = WindowState;
  if (System_IsQuitRequested() || w.QuitRequested == 1 || w.ClosePosted == 1) return 1;
  return vzplat::Window_ClosePending(w.MainWindow) ? 1 : 0;
}

int System_IsEndPending() { return vzplat::Process_EndPending() ? 1 : 0; }

// The record goes to the system as it came, so its size field must be filled before the call. A
// null record gives -1.
int System_GetVersionRecordA(void* record) {
  WinAPI_LoadOnFirstUse();
  if (!record || !WinAPIData.GetVersionExA) return -1;
  return WinAPIData.GetVersionExA(static_cast<struct _OSVERSIONINFOA*>(record)) ? 0 : -1;
}

namespace {
// Looks the function up by name at run time, so a system lacking it yields a null pointer, which
// the callers below answer with -1, instead of a program that does not start.
void* Kernel32Function(const char* name) {
  return reinterpret_cast<void*>(vzplat::GetProcAddress(vzplat::LoadLibraryA("Kernel32.dll"), name));
}
}  // namespace

int64_t System_GetAvailablePhysicalMemory() {
  typedef BOOL(WINAPI * STATUS_EX)(MEMORYSTATUSEX*);
  auto statusEx = reinterpret_cast<STATUS_EX>(Kernel32Function("GlobalMemoryStatusEx"));
  MEMORYSTATUSEX m{};
  // GlobalMemoryStatusEx fails unless the record carries its own size, so this must come before
  // the call.
  m.dwLength = sizeof(m);
  if (!statusEx || !statusEx(&m)) return -1;
  return static_cast<int64_t>(m.ullAvailPhys);
}

int64_t System_GetWorkingSetSize() {
  typedef BOOL(WINAPI * MEMORY_INFO)(HANDLE, PROCESS_MEMORY_COUNTERS*, DWORD);
  // The K32 name is the one exported by Kernel32 itself, so Psapi.dll need not be loaded.
  auto info = reinterpret_cast<MEMORY_INFO>(Kernel32Function("K32GetProcessMemoryInfo"));
  PROCESS_MEMORY_COUNTERS c{};
  c.cb = sizeof(c);
  // The handle value -1 is the pseudo handle of the current process, the one GetCurrentProcess
  // returns. It needs no closing.
  if (!info || !info(reinterpret_cast<HANDLE>(-1), &c, sizeof(c))) return -1;
  return static_cast<int64_t>(c.WorkingSetSize);
}

namespace {
// FR_PRIVATE: other processes neither see nor can use the font, and the system drops it when this
// process ends.
constexpr DWORD kFrPrivate = 0x10;
void* Gdi32Function(const char* name) {
  return reinterpret_cast<void*>(vzplat::GetProcAddress(vzplat::LoadLibraryA("Gdi32.dll"), name));
}
}  // namespace

// A null path and a missing system function both give 0, the same answer as a file from which no
// font was added.
int System_AddPrivateFont(const char16_t* path) {
  typedef int(WINAPI * ADD_FONT)(LPCWSTR, DWORD, PVOID);
  auto add = reinterpret_cast<ADD_FONT>(Gdi32Function("AddFontResourceExW"));
  if (!add || !path) return 0;
  return add(reinterpret_cast<LPCWSTR>(path), kFrPrivate, nullptr);
}

// The system matches a removal by path and flags, so both must equal those of
// System_AddPrivateFont; hence the shared kFrPrivate.
int System_RemovePrivateFont(const char16_t* path) {
  typedef BOOL(WINAPI * REMOVE_FONT)(LPCWSTR, DWORD, PVOID);
  auto remove = reinterpret_cast<REMOVE_FONT>(Gdi32Function("RemoveFontResourceExW"));
  if (!remove || !path) return 0;
  return remove(reinterpret_cast<LPCWSTR>(path), kFrPrivate, nullptr) ? 1 : 0;
}

// Nothing here releases the module again: it stays loaded for whoever holds functions from it. A
// null name gives null.
void* System_LoadModule(const char16_t* name) {
  return name ? reinterpret_cast<void*>(vzplat::LoadLibraryW(reinterpret_cast<LPCWSTR>(name))) : nullptr;
}

// The pointer comes back untyped. The caller must cast it to the exact signature and calling
// convention before the call.
void* System_GetModuleFunction(void* module, const char* name) {
  if (!module || !name) return nullptr;
  return reinterpret_cast<void*>(vzplat::GetProcAddress(static_cast<HMODULE>(module), name));
}

}  // namespace VuZor
