// Clipboard text through the Windows function table, with the main window as the owner; the
// system's hash.
#include "VzBaseWin.h"

#include "VzBase.h"
#include "VzWinAPI.h"
#include "vzplat/Registry.h"

#include <cstring>

namespace VuZor {

HWND Window_GetMainWindowHandle();  // window module

namespace {
constexpr UINT kUnicodeText = 13;  // CF_UNICODETEXT
constexpr UINT kMoveable = 0x0002;  // GMEM_MOVEABLE
}  // namespace

int System_GetClipboardText(char16_t* buffer) {
  WinAPI_LoadOnFirstUse();
  if (!WinAPIData.OpenClipboard || !WinAPIData.OpenClipboard(Window_GetMainWindowHandle())) return -1;
  if (!WinAPIData.IsClipboardFormatAvailable(kUnicodeText)) {
    WinAPIData.CloseClipboard();
    return -1;
  }
  HANDLE block = WinAPIData.GetClipboardData(kUnicodeText);
  const char16_t* text = block ? static_cast<const char16_t*>(WinAPIData.GlobalLock(block)) : nullptr;
  if (!text) {
    WinAPIData.CloseClipboard();
    return -1;
  }
  SIZE_T size = WinAPIData.GlobalSize(block);
  int result = 0;
  if (!buffer) {
    result = static_cast<int>(size + 1);
  } else {
    // The caller sized the buffer by a first call: block size + 1 bytes. Copy within both.
    SIZE_T units = (size + 1) / sizeof(char16_t);
    SIZE_T n = 0;
    while (n + 1 < units && n < size / sizeof(char16_t) && text[n] != 0) ++n;
    memcpy(buffer, text, n * sizeof(char16_t));
    buffer[n] = 0;
  }
  WinAPIData.GlobalUnlock(block);
  WinAPIData.CloseClipboard();
  return result;
}

int System_SetClipboardText(const char16_t* text) {
  WinAPI_LoadOnFirstUse();
  if (!WinAPIData.GlobalAlloc || !WinAPIData.OpenClipboard) return 0;
  SIZE_T length = 0;
  while (text[length] != 0) ++length;
  SIZE_T size = (length + 1) * sizeof(char16_t);
  HGLOBAL block = WinAPIData.GlobalAlloc(kMoveable, size);
  if (!block) return 0;
  void* memory = WinAPIData.GlobalLock(block);
  if (!memory) {
    WinAPIData.GlobalFree(block);
    return 0;
  }
  memcpy(memory, text, size);
  WinAPIData.GlobalUnlock(block);
  if (WinAPIData.OpenClipboard(Window_GetMainWindowHandle())) {
    WinAPIData.EmptyClipboard();
    if (!WinAPIData.SetClipboardData(kUnicodeText, block)) WinAPIData.GlobalFree(block);
    WinAPIData.CloseClipboard();
  } else {
    WinAPIData.GlobalFree(block);
  }
  return 0;
}

// The public forms live here too, so that only a program that uses the clipboard needs the
// window module.
int Base_GetClipboardText(char16_t* buffer) { return System_GetClipboardText(buffer); }
int Base_SetClipboardText(const char16_t* text) { return System_SetClipboardText(text); }

// A file opened with the desktop's program for it, the main window as the owner: 0, or -1 when
// the system could not open it.
// The shell's function is looked up by name: it is not one of the table's.
int Base_OpenWithDefaultProgram(const char* path) {
  typedef HINSTANCE(WINAPI * ShellExecuteAFunction)(HWND, LPCSTR, LPCSTR, LPCSTR, LPCSTR, INT);
  WinAPI_LoadOnFirstUse();
  if (!WinAPIData.Shell32Module || !path) return -1;
  const auto open = reinterpret_cast<ShellExecuteAFunction>(
      reinterpret_cast<void*>(vzplat::GetProcAddress(WinAPIData.Shell32Module, "ShellExecuteA")));
  if (!open) return -1;
  const uintptr_t r = reinterpret_cast<uintptr_t>(
      open(Window_GetMainWindowHandle(), nullptr, path, "", nullptr, 1));
  return r > 32 ? 0 : -1;
}

// The layer's hash is looked up by name: it is not one of the table's.
int Base_Sha256(const void* bytes, size_t size, uint8_t* digest) {
  typedef BOOL(WINAPI * HashSha256Function)(const void*, ULONGLONG, BYTE*);
  WinAPI_LoadOnFirstUse();
  if (!WinAPIData.Kernel32Module || !digest || (!bytes && size > 0)) return -1;
  const auto hash = reinterpret_cast<HashSha256Function>(
      reinterpret_cast<void*>(vzplat::GetProcAddress(WinAPIData.Kernel32Module, "VzHashSha256")));
  return hash && hash(bytes, size, digest) ? 0 : -1;
}

}  // namespace VuZor
