/*
 * Each function first makes sure the Windows function table is loaded, then forwards one call
 * through it and turns the system's answer into the module's own 0 or -1, count or length.
 */
#include "VzCharWin.h"

#include "VzWinAPI.h"

namespace VuZor {

namespace {
constexpr DWORD kMbErrInvalidChars = 0x00000008;
}

int CharWin_CodePageToUtf16(int codePage, const char* text, char16_t* out, int outUnits) {
  WinAPI_LoadOnFirstUse();
  if (!WinAPIData.MultiByteToWideChar) return 0;
  return WinAPIData.MultiByteToWideChar(static_cast<UINT>(codePage), kMbErrInvalidChars, text, -1, out, outUnits);
}

unsigned CharWin_GetOEMCP() {
  WinAPI_LoadOnFirstUse();
  return WinAPIData.GetOEMCP ? WinAPIData.GetOEMCP() : 0;
}

int CharWin_SetCurrentDirectory(const char16_t* path) {
  WinAPI_LoadOnFirstUse();
  return WinAPI_SetCurrentDirectory(path) ? 0 : -1;
}

unsigned CharWin_GetCurrentDirectory(char16_t* out, unsigned outUnits) {
  WinAPI_LoadOnFirstUse();
  // With no units there is no room even for the terminator the next line writes.
  if (outUnits == 0) return 0;
  out[0] = 0;
  DWORD length = WinAPI_GetCurrentDirectory(outUnits, out);
  if (length >= outUnits) {  // did not fit: Windows reports the size needed and leaves the buffer
    out[0] = 0;
    return 0;
  }
  out[length] = 0;
  return length;
}

}  // namespace VuZor
