// The log's file side: "Log.txt" created with its byte-order mark, lines appended as UTF-8.
#include "VzChar.h"
#include "VzFileOps.h"
#include "VzLog.h"
#include "VzMemory.h"
#include "VzWinAPI.h"
#include "vzplat/WinFile.h"

namespace VuZor {

namespace {
const char kModule[] = "VzLogWin";
}

// Made anew in one step (a new file renamed over the name): a second name of the old file keeps
// what it held, and the lines go to the new one.
int Log_CreateFile(const char16_t* path) {
  static const BYTE kBom[3] = {0xEF, 0xBB, 0xBF};
  File_ReplaceFile(path, kBom, sizeof kBom, 0, 0);
  return 0;
}

// Every line opens and closes the file, so the log survives a crash up to its last line.
int Log_AppendToFile(const char16_t* path, const char16_t* line) {
  WinAPI_LoadOnFirstUse();
  HANDLE file = WinAPI_CreateFile(path, GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE || !file) return 0;
  if (WinAPIData.SetFilePointer) WinAPIData.SetFilePointer(file, 0, nullptr, FILE_END);

  int wide = Char_GetCurrentWideFormat();
  size_t units = 0;
  while (line[units]) ++units;
  size_t size = units * 8 + 8;
  char* utf8 = static_cast<char*>(Memory_Alloc(size, kModule, __LINE__));
  if (!utf8) {
    if (WinAPIData.CloseHandle) WinAPIData.CloseHandle(file);
    return -1;
  }
  int bytes = Char_ConvertString(line, -1, wide, utf8, size, CHAR_CODE_FORMAT_UTF8);
  DWORD written = 0;
  if (bytes > 1 && WinAPIData.WriteFile) WinAPIData.WriteFile(file, utf8, static_cast<DWORD>(bytes - 1), &written, nullptr);
  Memory_Free(utf8);
  WinAPI_OutputDebugString(reinterpret_cast<LPCWSTR>(line));
  if (WinAPIData.CloseHandle) WinAPIData.CloseHandle(file);
  return 0;
}

}  // namespace VuZor
