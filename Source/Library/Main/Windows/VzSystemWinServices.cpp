// System services in plain values for callers beyond the Windows side: message boxes without an
// owner and the version record.
#include "VzSystemWin.h"

#include "VzWinAPI.h"
#include "vzplat/Registry.h"
#include "vzplat/WinUser.h"

namespace VuZor {

int System_MessageBox(const char16_t* text, const char16_t* caption, uint32_t type) {
  WinAPI_LoadOnFirstUse();
  if (!WinAPIData.MessageBoxW || !text || !caption) return -1;
  return WinAPI_MessageBox(nullptr, text, caption, type);
}

void System_HandleTerminationSignals() { vzplat::Process_HandleTerminationSignals(); }

int System_GetTerminationSignal() { return vzplat::Process_TerminationSignal(); }

int System_GetVersionRecordA(void* record) {
  WinAPI_LoadOnFirstUse();
  if (!record || !WinAPIData.GetVersionExA) return -1;
  return WinAPIData.GetVersionExA(static_cast<struct _OSVERSIONINFOA*>(record)) ? 0 : -1;
}

void* System_LoadModule(const char16_t* name) {
  return name ? reinterpret_cast<void*>(vzplat::LoadLibraryW(reinterpret_cast<LPCWSTR>(name))) : nullptr;
}

void* System_GetModuleFunction(void* module, const char* name) {
  if (!module || !name) return nullptr;
  return reinterpret_cast<void*>(vzplat::GetProcAddress(static_cast<HMODULE>(module), name));
}

}  // namespace VuZor
