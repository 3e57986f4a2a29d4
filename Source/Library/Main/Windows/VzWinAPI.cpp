// The Windows function table, its loader and unloader, the W-with-A-fallback wrappers and
// CoCreateInstance through the main thread.
#include "VzWinAPI.h"

#include <cstddef>
#include <cstring>

#include "VzASyncLoad.h"
#include "VzChar.h"
#include "VzMemory.h"
#include "vzplat/Registry.h"
#include "vzplat/WinBase.h"
#include "vzplat/WinFile.h"

namespace VuZor {

// Static storage starts zeroed, so before the first load the flag is 0 and the handles and
// function pointers are null.
WINAPI_DATA WinAPIData;

namespace {

// ---- Table layout -------------------------------------------------------------------------------

struct TableEntry {
  // 1 for a library, 0 for a function. A function belongs to the nearest library entry above it,
  // so the order of the table carries meaning.
  int IsModule;
  const char* Name;
  // Where the handle or pointer sits inside WINAPI_DATA. It lets one loop fill members of many
  // different types.
  size_t Offset;
  // For a library only: look its functions up even when it could not be loaded, with a null module
  // handle.
  int FetchWhenMissing;
};

#define VZ_WINAPI_ENTRY_MODULE(member, name, fetch) {1, name, offsetof(WINAPI_DATA, member), fetch},
// The name serves twice, as the WINAPI_DATA member and, turned into a string, as the export to
// look up. The two must therefore be spelled alike.
#define VZ_WINAPI_ENTRY_FUNC(module, result, name, params) {0, #name, offsetof(WINAPI_DATA, name), 0},
const TableEntry kEntries[] = {VZ_WINAPI_TABLE(VZ_WINAPI_ENTRY_MODULE, VZ_WINAPI_ENTRY_FUNC)};
#undef VZ_WINAPI_ENTRY_MODULE
#undef VZ_WINAPI_ENTRY_FUNC

constexpr int kEntryNum = sizeof(kEntries) / sizeof(kEntries[0]);
// A line added to VZ_WINAPI_TABLE needs the matching constant raised as well, or the build stops
// here.
static_assert(kEntryNum == WINAPI_MODULE_NUM + WINAPI_FUNCTION_NUM, "the table has 19 modules and 361 functions");

// Unload order of the libraries.
const size_t kUnloadOrder[] = {
    offsetof(WINAPI_DATA, DwmapiModule),   offsetof(WINAPI_DATA, WinmmModule),
    offsetof(WINAPI_DATA, Kernel32Module), offsetof(WINAPI_DATA, Ole32Module),
    offsetof(WINAPI_DATA, OleAut32Module), offsetof(WINAPI_DATA, Comctl32Module),
    offsetof(WINAPI_DATA, Ole32Module2),   offsetof(WINAPI_DATA, User32Module),
    offsetof(WINAPI_DATA, Gdi32Module),    offsetof(WINAPI_DATA, Advapi32Module),
    offsetof(WINAPI_DATA, Shell32Module),  offsetof(WINAPI_DATA, NtdllModule),
    offsetof(WINAPI_DATA, MfplatModule),   offsetof(WINAPI_DATA, MfreadwriteModule),
    offsetof(WINAPI_DATA, PropsysModule),  offsetof(WINAPI_DATA, Usp10Module),
    offsetof(WINAPI_DATA, ShcoreModule),   offsetof(WINAPI_DATA, Ws2_32Module),
    offsetof(WINAPI_DATA, Imm32Module),
};
// Only the number is compared. Each library must stand in the list exactly once, and a new one
// must be added here too.
static_assert(sizeof(kUnloadOrder) / sizeof(kUnloadOrder[0]) == WINAPI_MODULE_NUM, "every library is unloaded");

// The offset must be that of a library handle, as in an entry with IsModule set; nothing checks it
// here.
HMODULE* ModuleAt(size_t offset) {
  return reinterpret_cast<HMODULE*>(reinterpret_cast<unsigned char*>(&WinAPIData) + offset);
}

// Copies the bytes of the pointer because each member has a function type of its own. A null proc
// clears the member.
void SetFunctionAt(size_t offset, FARPROC proc) {
  std::memcpy(reinterpret_cast<unsigned char*>(&WinAPIData) + offset, &proc, sizeof(proc));
}

// ---- Fallback text ------------------------------------------------------------------------------

constexpr int kLocalTextBytes = 512;

// Windows passes numeric resource ids and class atoms in text pointers whose value is below 65536.
// Such a value, for example 32512, must not be read as an address. Null counts as one too.
bool IsIntResource(const void* text) { return (reinterpret_cast<uintptr_t>(text) >> 16) == 0; }

// Counts code units without the closing zero. The text must not be null, which CharText::Set rules
// out beforehand.
int WideLength(const WCHAR* text) {
  int n = 0;
  while (text[n]) ++n;
  return n;
}

// One text argument of an A call: wide text converted to the char format, in a local buffer when
// six bytes per character plus 16 fit into it, else in a tracked block.
class CharText {
 public:
  CharText() = default;
  // Copying is barred because text_ may point into the object's own local_, and two owners of
  // heap_ would free it twice.
  CharText(const CharText&) = delete;
  CharText& operator=(const CharText&) = delete;
  // The text dies with the object, so the pointer from Get must not outlive the wrapper call that
  // made it.
  ~CharText() {
    if (heap_) Memory_Free(heap_);
  }

  // false when the tracked block could not be had.
  bool Set(const WCHAR* text) {
    if (!text || IsIntResource(text)) {  // null and resource ids pass through
      text_ = reinterpret_cast<const char*>(text);
      return true;
    }
    // 82 characters need 82 * 6 + 16 = 508 bytes and stay in the 512-byte local buffer; 83 need
    // 514 and go to a tracked block.
    size_t bytes = static_cast<size_t>(WideLength(text)) * 6 + 16;
    char* buffer = local_;
    if (bytes > sizeof(local_)) {
      // Set is meant to be called once per object, since a second long text would replace heap_
      // without freeing the first block.
      heap_ = static_cast<char*>(Memory_Alloc(bytes, "VzWinAPI", __LINE__));
      // text_ stays null here, which an A function would read as an argument left out. Callers
      // must therefore check the result before using Get.
      if (!heap_) return false;
      buffer = heap_;
    }
    // Makes the buffer a valid empty string before the conversion writes to it.
    buffer[0] = 0;
    Char_ConvertString(text, -1, Char_GetCurrentWideFormat(), buffer, bytes, Char_GetCurrentCharFormat());
    text_ = buffer;
    return true;
  }

  const char* Get() const { return text_; }
  bool OnHeap() const { return heap_ != nullptr; }

 private:
  char local_[kLocalTextBytes];
  char* heap_ = nullptr;
  const char* text_ = nullptr;
};

// Char-format text returned by an A function, into the caller's wide buffer of units code units.
void ToWide(const char* text, WCHAR* dest, size_t units) {
  // A null destination or one without room is left alone, so the wrappers can pass on optional
  // buffers unchecked.
  if (!dest || units == 0) return;
  dest[0] = 0;
  // The converter takes the size in bytes while units counts code units: 260 units are passed as
  // 520 bytes.
  Char_ConvertString(text, -1, Char_GetCurrentCharFormat(), dest, units * sizeof(WCHAR), Char_GetCurrentWideFormat());
}

// The A and W records share their numeric fields and differ in the two names. Those are converted
// within the sizes of the W arrays.
void FindDataToWide(const WIN32_FIND_DATAA& a, WIN32_FIND_DATAW* w) {
  w->dwFileAttributes = a.dwFileAttributes;
  w->ftCreationTime = a.ftCreationTime;
  w->ftLastAccessTime = a.ftLastAccessTime;
  w->ftLastWriteTime = a.ftLastWriteTime;
  w->nFileSizeHigh = a.nFileSizeHigh;
  w->nFileSizeLow = a.nFileSizeLow;
  w->dwReserved0 = a.dwReserved0;
  w->dwReserved1 = a.dwReserved1;
  ToWide(a.cFileName, w->cFileName, sizeof(w->cFileName) / sizeof(WCHAR));
  ToWide(a.cAlternateFileName, w->cAlternateFileName, sizeof(w->cAlternateFileName) / sizeof(WCHAR));
}

// Decides between the W and A functions in the wrappers below. They do not load the table
// themselves, so WinAPI_Load or WinAPI_LoadOnFirstUse must have run before the first of them is
// called.
bool Unicode() { return WinAPIData.UnicodeAvailable != 0; }

}  // namespace

// ---- Load and unload ----------------------------------------------------------------------------

int WinAPI_Load() {
  if (WinAPIData.LoadedFlag) return 0;

  HMODULE module = nullptr;
  bool fetch = false;
  // One pass over the table: a library entry sets module and fetch, and the function entries after
  // it use them until the next library entry.
  for (int i = 0; i < kEntryNum; ++i) {
    const TableEntry& entry = kEntries[i];
    if (entry.IsModule) {
      HMODULE* handle = ModuleAt(entry.Offset);
      if (*handle) {  // already loaded: its entries stay as they are
        fetch = false;
        continue;
      }
      *handle = vzplat::LoadLibraryA(entry.Name);
      module = *handle;
      // When the library is missing and its entry does not ask for fetching, the functions below
      // keep their null pointers. Code that can do without them tests the pointer first.
      fetch = module != nullptr || entry.FetchWhenMissing;
      continue;
    }
    // The lookup result is stored unchecked, so one missing export does not fail the load.
    if (fetch) SetFunctionAt(entry.Offset, vzplat::GetProcAddress(module, entry.Name));
  }

  // The Unicode test: a system without the Unicode API leaves the buffer untouched.
  WinAPIData.UnicodeAvailable = 0;
  if (WinAPIData.GetCurrentDirectoryW) {
    WCHAR buffer[1024];
    // 0xFFFF is not a character a path can begin with, so finding it still there after the call
    // shows that nothing was written. Without the function at all the flag stays 0.
    buffer[0] = 0xFFFF;
    WinAPIData.GetCurrentDirectoryW(1024, buffer);
    WinAPIData.UnicodeAvailable = buffer[0] != 0xFFFF ? 1 : 0;
  }

  WinAPIData.LoadedFlag = 1;
  return 0;
}

// Afterwards the function pointers of the freed libraries are null, so neither the wrappers nor
// direct table calls may be used until the table is loaded again. A second call returns at once.
int WinAPI_Unload() {
  if (!WinAPIData.LoadedFlag) return 0;
  for (size_t offset : kUnloadOrder) {
    HMODULE* handle = ModuleAt(offset);
    if (!*handle) continue;
    vzplat::FreeLibrary(*handle);
    *handle = nullptr;
    // Finds the table entry of the freed library. The search has no end test: it relies on every
    // offset in kUnloadOrder belonging to a library entry.
    int i = 0;
    while (!(kEntries[i].IsModule && kEntries[i].Offset == offset)) ++i;
    // Clears the functions that follow the library, up to the next library entry, so that no
    // pointer into freed code remains.
    for (++i; i < kEntryNum && !kEntries[i].IsModule; ++i) SetFunctionAt(kEntries[i].Offset, nullptr);
  }
  WinAPIData.LoadedFlag = 0;
  return 0;
}

// The entry point for code that may run before the library's start. After the first call it costs
// one flag test, which is why callers can afford it at the top of each function.
int WinAPI_LoadOnFirstUse() {
  if (WinAPIData.LoadedFlag) return 0;
  WinAPI_Load();
  // Only newer systems have this function, hence the test. It is called right after the load
  // because the awareness has to be set before the process makes windows. A direct WinAPI_Load
  // does not set it.
  if (WinAPIData.SetProcessDpiAwareness) WinAPIData.SetProcessDpiAwareness(1);  // system DPI aware
  return 0;
}

// For Ntdll functions that are wanted by name. Null means that the library, the name or the export
// is missing; the caller casts the result to the right signature.
void* WinAPI_GetNtdllFunction(const char* name) {
  WinAPI_LoadOnFirstUse();
  if (!WinAPIData.NtdllModule || !name) return nullptr;
  return reinterpret_cast<void*>(vzplat::GetProcAddress(WinAPIData.NtdllModule, name));
}

// ---- Wrappers -----------------------------------------------------------------------------------

DWORD WinAPI_CharLowerBuff(LPWSTR text, DWORD length) {
  // Both ways work in place on length code units. The system function also lowers letters beyond
  // A-Z, so results can differ for them.
  if (Unicode()) return WinAPIData.CharLowerBuffW(text, length);
  // The char layer's rule: only A-Z change.
  for (DWORD i = 0; text && i < length; ++i)
    if (text[i] >= u'A' && text[i] <= u'Z') text[i] = static_cast<WCHAR>(text[i] + 32);
  return length;
}

HDC WinAPI_CreateDC(LPCWSTR driver, LPCWSTR device, LPCWSTR output, const struct _devicemodeW* mode) {
  if (Unicode()) return WinAPIData.CreateDCW(driver, device, output, mode);
  if (mode) return nullptr;  // the display mode record has no char-format twin here
  CharText a, b, c;
  // The first failed conversion ends the call, and the destructors free whatever blocks the others
  // already hold.
  if (!a.Set(driver) || !b.Set(device) || !c.Set(output)) return nullptr;
  return WinAPIData.CreateDCA(a.Get(), b.Get(), c.Get(), nullptr);
}

// Only the name differs between the two functions; the security record, the flags and the template
// handle pass through unchanged.
HANDLE WinAPI_CreateFile(LPCWSTR fileName, DWORD access, DWORD shareMode, struct _SECURITY_ATTRIBUTES* security,
                         DWORD creation, DWORD flags, HANDLE templateFile) {
  if (Unicode()) return WinAPIData.CreateFileW(fileName, access, shareMode, security, creation, flags, templateFile);
  CharText name;
  if (!name.Set(fileName)) return INVALID_HANDLE_VALUE;  // a failure the caller recognises
  return WinAPIData.CreateFileA(name.Get(), access, shareMode, security, creation, flags, templateFile);
}

HFONT WinAPI_CreateFont(int height, int width, int escapement, int orientation, int weight, DWORD italic,
                        DWORD underline, DWORD strikeOut, DWORD charSet, DWORD outPrecision, DWORD clipPrecision,
                        DWORD quality, DWORD pitchAndFamily, LPCWSTR faceName) {
  if (Unicode())
    return WinAPIData.CreateFontW(height, width, escapement, orientation, weight, italic, underline, strikeOut,
                                  charSet, outPrecision, clipPrecision, quality, pitchAndFamily, faceName);
  CharText face;
  if (!face.Set(faceName)) return nullptr;
  return WinAPIData.CreateFontA(height, width, escapement, orientation, weight, italic, underline, strikeOut, charSet,
                                outPrecision, clipPrecision, quality, pitchAndFamily, face.Get());
}

HWND WinAPI_CreateWindowEx(DWORD exStyle, LPCWSTR className, LPCWSTR windowName, DWORD style, int x, int y,
                           int width, int height, HWND parent, HMENU menu, HINSTANCE instance, LPVOID param) {
  if (Unicode())
    return WinAPIData.CreateWindowExW(exStyle, className, windowName, style, x, y, width, height, parent, menu,
                                      instance, param);
  CharText cls, name;
  // The class may be given as an atom instead of a name. CharText passes such a small value
  // through unconverted.
  if (!cls.Set(className) || !name.Set(windowName)) return nullptr;
  return WinAPIData.CreateWindowExA(exStyle, cls.Get(), name.Get(), style, x, y, width, height, parent, menu,
                                    instance, param);
}

LRESULT WinAPI_DefWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  return Unicode() ? WinAPIData.DefWindowProcW(window, message, wParam, lParam)
                   : WinAPIData.DefWindowProcA(window, message, wParam, lParam);
}

BOOL WinAPI_DeleteFile(LPCWSTR fileName) {
  if (Unicode()) return WinAPIData.DeleteFileW(fileName);
  CharText name;
  if (!name.Set(fileName)) return FALSE;
  return WinAPIData.DeleteFileA(name.Get());
}

LRESULT WinAPI_DispatchMessage(const MSG* message) {
  return Unicode() ? WinAPIData.DispatchMessageW(message) : WinAPIData.DispatchMessageA(message);
}

// A null fileName asks for a length or, with index 0xFFFFFFFF, for the number of files. In the
// fallback a returned length counts chars of the A text, not wide code units.
UINT WinAPI_DragQueryFile(HDROP drop, UINT index, LPWSTR fileName, UINT length) {
  if (Unicode()) return WinAPIData.DragQueryFileW(drop, index, fileName, length);
  if (!fileName) return WinAPIData.DragQueryFileA(drop, index, nullptr, 0);
  char local[256];
  // Keeps the buffer a valid string even when the call writes nothing, as when only the number of
  // files is asked for.
  local[0] = 0;
  UINT result = WinAPIData.DragQueryFileA(drop, index, local, sizeof(local));
  ToWide(local, fileName, length);
  return result;
}

BOOL WinAPI_EnumDisplayDevices(LPCWSTR device, DWORD index, struct _DISPLAY_DEVICEW* displayDevice, DWORD flags) {
  if (Unicode()) return WinAPIData.EnumDisplayDevicesW(device, index, displayDevice, flags);
  return FALSE;  // the display-device record has no char-format twin here
}

BOOL WinAPI_EnumDisplaySettings(LPCWSTR device, DWORD modeNum, struct _devicemodeW* mode) {
  if (Unicode()) return WinAPIData.EnumDisplaySettingsW(device, modeNum, mode);
  return FALSE;  // the display mode record has no char-format twin here
}

int WinAPI_EnumFontFamiliesEx(HDC dc, struct tagLOGFONTW* logFont, FONTENUMPROCW proc, LPARAM lParam, DWORD flags) {
  if (Unicode()) return WinAPIData.EnumFontFamiliesExW(dc, logFont, proc, lParam, flags);
  // The callback takes W records, which the A function cannot deliver, so it is not called at all
  // and -1 reports that.
  return -1;
}

HANDLE WinAPI_FindFirstFile(LPCWSTR fileName, struct _WIN32_FIND_DATAW* findData) {
  if (Unicode()) return WinAPIData.FindFirstFileW(fileName, findData);
  CharText name;
  if (!name.Set(fileName)) return INVALID_HANDLE_VALUE;  // a failure the caller recognises
  WIN32_FIND_DATAA a;
  std::memset(&a, 0, sizeof(a));
  HANDLE find = WinAPIData.FindFirstFileA(name.Get(), &a);
  // The caller's record is written only when a file was found; after a failure it keeps its old
  // contents.
  if (find != INVALID_HANDLE_VALUE && find && findData) FindDataToWide(a, findData);
  return find;
}

// FALSE marks the end of the listing as well as an error, and findData is then left as it was.
BOOL WinAPI_FindNextFile(HANDLE find, struct _WIN32_FIND_DATAW* findData) {
  if (Unicode()) return WinAPIData.FindNextFileW(find, findData);
  WIN32_FIND_DATAA a;
  std::memset(&a, 0, sizeof(a));
  BOOL result = WinAPIData.FindNextFileA(find, &a);
  if (result && findData) FindDataToWide(a, findData);
  return result;
}

// A null class or window name matches any. It stays null through CharText, so that meaning
// survives the fallback.
HWND WinAPI_FindWindow(LPCWSTR className, LPCWSTR windowName) {
  if (Unicode()) return WinAPIData.FindWindowW(className, windowName);
  CharText cls, name;
  if (!cls.Set(className) || !name.Set(windowName)) return nullptr;
  return WinAPIData.FindWindowA(cls.Get(), name.Get());
}

DWORD WinAPI_GetCharacterPlacement(HDC dc, LPCWSTR text, int count, int maxExtent, struct tagGCP_RESULTSW* results,
                                   DWORD flags) {
  if (Unicode()) return WinAPIData.GetCharacterPlacementW(dc, text, count, maxExtent, results, flags);
  // The system call reports failure with 0. This -1 is not 0, so callers must test for it
  // separately.
  return static_cast<DWORD>(-1);
}

DWORD WinAPI_GetCurrentDirectory(DWORD bufferLength, LPWSTR buffer) {
  if (Unicode()) return WinAPIData.GetCurrentDirectoryW(bufferLength, buffer);
  char local[1024];
  local[0] = 0;
  DWORD result = WinAPIData.GetCurrentDirectoryA(sizeof(local), local);
  ToWide(local, buffer, bufferLength);
  return result * 2;
}

DWORD WinAPI_GetGlyphOutline(HDC dc, UINT character, UINT format, struct _GLYPHMETRICS* metrics, DWORD bufferSize,
                             LPVOID buffer, const struct _MAT2* matrix) {
  if (Unicode()) return WinAPIData.GetGlyphOutlineW(dc, character, format, metrics, bufferSize, buffer, matrix);
  // The A function takes the character as a code in the char format, so the wide code is converted
  // first. The metrics, buffer and matrix have one form for both functions.
  UINT code = Char_ConvertCode(character, Char_GetCurrentWideFormat(), Char_GetCurrentCharFormat());
  return WinAPIData.GetGlyphOutlineA(dc, code, format, metrics, bufferSize, buffer, matrix);
}

BOOL WinAPI_GetMenuItemInfo(HMENU menu, UINT item, BOOL byPosition, struct tagMENUITEMINFOW* info) {
  if (Unicode()) return WinAPIData.GetMenuItemInfoW(menu, item, byPosition, info);
  return FALSE;  // the menu item record has no char-format twin here
}

// A null name asks for the module of the program itself and reaches the A function as null.
HMODULE WinAPI_GetModuleHandle(LPCWSTR moduleName) {
  if (Unicode()) return WinAPIData.GetModuleHandleW(moduleName);
  CharText name;
  if (!name.Set(moduleName)) return nullptr;
  return WinAPIData.GetModuleHandleA(name.Get());
}

BOOL WinAPI_GetMonitorInfo(HMONITOR monitor, struct tagMONITORINFO* info) {
  if (Unicode()) return WinAPIData.GetMonitorInfoW(monitor, info);
  return FALSE;  // the extended monitor record has no char-format twin here
}

UINT WinAPI_GetTempFileName(LPCWSTR path, LPCWSTR prefix, UINT unique, LPWSTR tempFileName) {
  if (Unicode()) return WinAPIData.GetTempFileNameW(path, prefix, unique, tempFileName);
  CharText a, b;
  if (!a.Set(path) || !b.Set(prefix)) return 0;
  // MAX_PATH * 6 is 1560 bytes, room for a full path with six bytes per character.
  char local[MAX_PATH * 6];
  local[0] = 0;
  UINT result = WinAPIData.GetTempFileNameA(a.Get(), b.Get(), unique, local);
  // The caller's buffer must hold MAX_PATH code units, as the system function demands too; no
  // length comes in to check it.
  ToWide(local, tempFileName, MAX_PATH);
  return result;
}

// bufferLength counts code units, the closing zero included. In the fallback the result is the
// length of the char text, which can differ from that of the wide text.
DWORD WinAPI_GetTempPath(DWORD bufferLength, LPWSTR buffer) {
  if (Unicode()) return WinAPIData.GetTempPathW(bufferLength, buffer);
  char local[MAX_PATH * 6];
  local[0] = 0;
  DWORD result = WinAPIData.GetTempPathA(sizeof(local), local);
  ToWide(local, buffer, bufferLength);
  return result;
}

BOOL WinAPI_GetTextExtentPoint32(HDC dc, LPCWSTR text, int length, LPSIZE size) {
  if (Unicode()) return WinAPIData.GetTextExtentPoint32W(dc, text, length, size);
  CharText t;
  if (!t.Set(text)) return FALSE;
  // The converted text may have another number of bytes than length, so it is measured anew up to
  // its closing zero. The text must therefore end with a zero here, and null text counts as 0.
  return WinAPIData.GetTextExtentPoint32A(dc, t.Get(), t.Get() ? static_cast<int>(std::strlen(t.Get())) : 0, size);
}

BOOL WinAPI_GetTextMetrics(HDC dc, struct tagTEXTMETRICW* metrics) {
  if (Unicode()) return WinAPIData.GetTextMetricsW(dc, metrics);
  // The metrics are not filled in, so the caller must check the result before reading them.
  return FALSE;  // the metrics record has no char-format twin here
}

BOOL WinAPI_GetVersionEx(struct _OSVERSIONINFOW* info) {
  if (Unicode()) return WinAPIData.GetVersionExW(info);
  return FALSE;  // the version record has no char-format twin here
}

LONG WinAPI_GetWindowLong(HWND window, int index) {
  return Unicode() ? WinAPIData.GetWindowLongW(window, index) : WinAPIData.GetWindowLongA(window, index);
}

BOOL WinAPI_IsDialogMessage(HWND dialog, MSG* message) {
  return Unicode() ? WinAPIData.IsDialogMessageW(dialog, message) : WinAPIData.IsDialogMessageA(dialog, message);
}

// The name is only cast, not converted. In the fallback it must be a numeric id such as IDC_ARROW
// (32512), not a text.
HCURSOR WinAPI_LoadCursor(HINSTANCE instance, LPCWSTR name) {
  return Unicode() ? WinAPIData.LoadCursorW(instance, name)
                   : WinAPIData.LoadCursorA(instance, reinterpret_cast<LPCSTR>(name));
}

// As with WinAPI_LoadCursor, the fallback accepts numeric ids only.
HICON WinAPI_LoadIcon(HINSTANCE instance, LPCWSTR name) {
  return Unicode() ? WinAPIData.LoadIconW(instance, name)
                   : WinAPIData.LoadIconA(instance, reinterpret_cast<LPCSTR>(name));
}

// The W or A choice rests on a flag set at load time, so a message taken here is dispatched by
// WinAPI_DispatchMessage in the same form.
BOOL WinAPI_PeekMessage(MSG* message, HWND window, UINT filterMin, UINT filterMax, UINT remove) {
  return Unicode() ? WinAPIData.PeekMessageW(message, window, filterMin, filterMax, remove)
                   : WinAPIData.PeekMessageA(message, window, filterMin, filterMax, remove);
}

BOOL WinAPI_PostMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  return Unicode() ? WinAPIData.PostMessageW(window, message, wParam, lParam)
                   : WinAPIData.PostMessageA(window, message, wParam, lParam);
}

// wParam and lParam pass unchanged. For a message that carries text, lParam must already point to
// text in the form of the function chosen.
LRESULT WinAPI_SendMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  return Unicode() ? WinAPIData.SendMessageW(window, message, wParam, lParam)
                   : WinAPIData.SendMessageA(window, message, wParam, lParam);
}

DWORD WinAPI_SetClassLong(HWND window, int index, LONG value) {
  return Unicode() ? WinAPIData.SetClassLongW(window, index, value) : WinAPIData.SetClassLongA(window, index, value);
}

LONG WinAPI_SetWindowLong(HWND window, int index, LONG value) {
  return Unicode() ? WinAPIData.SetWindowLongW(window, index, value)
                   : WinAPIData.SetWindowLongA(window, index, value);
}

// pvParam is not converted either, so for actions that take or return text its form follows the
// Unicode flag.
BOOL WinAPI_SystemParametersInfo(UINT action, UINT uiParam, PVOID pvParam, UINT winIni) {
  return Unicode() ? WinAPIData.SystemParametersInfoW(action, uiParam, pvParam, winIni)
                   : WinAPIData.SystemParametersInfoA(action, uiParam, pvParam, winIni);
}

int WinAPI_TranslateAccelerator(HWND window, HACCEL accelerators, MSG* message) {
  return Unicode() ? WinAPIData.TranslateAcceleratorW(window, accelerators, message)
                   : WinAPIData.TranslateAcceleratorA(window, accelerators, message);
}

int WinAPI_MessageBox(HWND window, LPCWSTR text, LPCWSTR caption, UINT type) {
  if (Unicode()) return WinAPIData.MessageBoxW(window, text, caption, type);
  CharText t, c;
  // 0 is also what the system returns when it cannot show a box; the buttons have numbers from 1
  // up.
  if (!t.Set(text) || !c.Set(caption)) return 0;
  return WinAPIData.MessageBoxA(window, t.Get(), c.Get(), type);
}

void WinAPI_OutputDebugString(LPCWSTR text) {
  if (Unicode()) {
    WinAPIData.OutputDebugStringW(text);
    return;
  }
  CharText t;
  // Debug text that cannot be converted is dropped, as there is nobody to report it to.
  if (t.Set(text)) WinAPIData.OutputDebugStringA(t.Get());
}

// nameLength counts code units. The name is set to an empty text even when the call fails, so the
// end of the listing must be read from the returned code.
LSTATUS WinAPI_RegEnumKey(HKEY key, DWORD index, LPWSTR name, DWORD nameLength) {
  if (Unicode()) return WinAPIData.RegEnumKeyW(key, index, name, nameLength);
  char local[MAX_PATH * 6];
  local[0] = 0;
  LSTATUS result = WinAPIData.RegEnumKeyA(key, index, local, sizeof(local));
  ToWide(local, name, nameLength);
  return result;
}

LSTATUS WinAPI_RegOpenKeyEx(HKEY key, LPCWSTR subKey, DWORD options, REGSAM desired, HKEY* result) {
  if (Unicode()) return WinAPIData.RegOpenKeyExW(key, subKey, options, desired, result);
  CharText sub;
  // No key was opened and result was not written, so the caller must not close it.
  if (!sub.Set(subKey)) return ERROR_NOT_ENOUGH_MEMORY;  // not ERROR_SUCCESS
  return WinAPIData.RegOpenKeyExA(key, sub.Get(), options, desired, result);
}

LSTATUS WinAPI_RegOpenKey(HKEY key, LPCWSTR subKey, HKEY* result) {
  if (Unicode()) return WinAPIData.RegOpenKeyW(key, subKey, result);
  CharText sub;
  if (!sub.Set(subKey)) return ERROR_NOT_ENOUGH_MEMORY;  // not ERROR_SUCCESS
  return WinAPIData.RegOpenKeyA(key, sub.Get(), result);
}

// Only the value's name is converted. The data arrives as the chosen function delivers it, with
// dataSize in bytes, so a string value is char text in the fallback.
LSTATUS WinAPI_RegQueryValueEx(HKEY key, LPCWSTR valueName, LPDWORD reserved, LPDWORD type, LPBYTE data,
                               LPDWORD dataSize) {
  if (Unicode()) return WinAPIData.RegQueryValueExW(key, valueName, reserved, type, data, dataSize);
  CharText name;
  if (!name.Set(valueName)) return ERROR_NOT_ENOUGH_MEMORY;  // not ERROR_SUCCESS
  return WinAPIData.RegQueryValueExA(key, name.Get(), reserved, type, data, dataSize);
}

// The atom 0 is the system's own sign of failure, so callers need no separate test for the
// fallback.
ATOM WinAPI_RegisterClassEx(const struct tagWNDCLASSEXW* windowClass) {
  if (Unicode()) return WinAPIData.RegisterClassExW(windowClass);
  return 0;  // the window class record has no char-format twin here
}

BOOL WinAPI_SetCurrentDirectory(LPCWSTR path) {
  if (Unicode()) return WinAPIData.SetCurrentDirectoryW(path);
  CharText p;
  if (!p.Set(path)) return FALSE;
  return WinAPIData.SetCurrentDirectoryA(p.Get());
}

BOOL WinAPI_SetWindowText(HWND window, LPCWSTR text) {
  if (Unicode()) return WinAPIData.SetWindowTextW(window, text);
  CharText t;
  if (!t.Set(text)) return FALSE;
  return WinAPIData.SetWindowTextA(window, t.Get());
}

BOOL WinAPI_TextOut(HDC dc, int x, int y, LPCWSTR text, int length) {
  if (Unicode()) return WinAPIData.TextOutW(dc, x, y, text, length);
  CharText t;
  if (!t.Set(text)) return FALSE;
  // Measures the converted text as WinAPI_GetTextExtentPoint32 does, so that the drawn and the
  // measured text match. Again length is not used and the text must end with a zero.
  return WinAPIData.TextOutA(dc, x, y, t.Get(), t.Get() ? static_cast<int>(std::strlen(t.Get())) : 0);
}

BOOL WinAPI_UnregisterClass(LPCWSTR className, HINSTANCE instance) {
  if (Unicode()) return WinAPIData.UnregisterClassW(className, instance);
  // An atom in place of the name passes through unconverted, as in WinAPI_CreateWindowEx.
  CharText cls;
  if (!cls.Set(className)) return FALSE;
  return WinAPIData.UnregisterClassA(cls.Get(), instance);
}

BOOL WinAPI_VerifyVersionInfo(struct _OSVERSIONINFOEXW* info, DWORD typeMask, DWORDLONG conditionMask) {
  if (Unicode()) return WinAPIData.VerifyVersionInfoW(info, typeMask, conditionMask);
  return FALSE;  // the version record has no char-format twin here
}

int WinAPI_lstrcmp(LPCWSTR a, LPCWSTR b) {
  if (Unicode()) return WinAPIData.lstrcmpW(a, b);
  return Char_StrCmp(Char_GetCurrentWideFormat(), a, b);
}

// Neither way is told the size of dest, so it must have room for src and its closing zero.
// WinAPI_lstrcpyn is the bounded form.
LPWSTR WinAPI_lstrcpy(LPWSTR dest, LPCWSTR src) {
  if (Unicode()) return WinAPIData.lstrcpyW(dest, src);
  Char_StrCpy(Char_GetCurrentWideFormat(), dest, src);
  return dest;
}

LPWSTR WinAPI_lstrcpyn(LPWSTR dest, LPCWSTR src, int maxLength) {
  if (Unicode()) return WinAPIData.lstrcpynW(dest, src, maxLength);
  // Without room even for the closing zero dest stays untouched; a negative length must not reach
  // the cast to size_t below.
  if (maxLength <= 0) return dest;
  // maxLength counts code units with the closing zero, while the copy wants bytes: 16 units become
  // 32 bytes.
  Char_StrCpyS(Char_GetCurrentWideFormat(), dest, static_cast<size_t>(maxLength) * sizeof(WCHAR), src);
  return dest;
}

int WinAPI_lstrlen(LPCWSTR text) {
  if (Unicode()) return WinAPIData.lstrlenW(text);
  return Char_StrLen(Char_GetCurrentWideFormat(), text);
}

// ---- COM objects on the main thread -------------------------------------------------------------

namespace {

// Carries the arguments of one CoCreateInstance call from a loader thread to the main thread. The
// ids are held by value, the result pointer still points into the caller's memory.
struct CoCreateRequest {
  ASYNCLOAD_MAIN_REQUEST Request;  // first: the service sees only this part
  CLSID ClassId;
  IID InterfaceId;
  struct IUnknown* Outer;
  DWORD Context;
  LPVOID* Result;
};

HRESULT CoCreate(const CLSID& classId, struct IUnknown* outer, DWORD context, const IID& interfaceId,
                 LPVOID* result) {
  WinAPI_LoadOnFirstUse();
  if (!WinAPIData.CoCreateInstance) {
    // Clears the caller's pointer so that a failure does not leave an old or unset value looking
    // like an object.
    if (result) *result = nullptr;
    return E_FAIL;
  }
  return WinAPIData.CoCreateInstance(classId, outer, context, interfaceId, result);
}

}  // namespace

// Runs on the main thread when the request is served. The cast back is valid because Request is
// the first member of CoCreateRequest, and the HRESULT travels through the int result unchanged.
int WinAPI_CoCreateInstanceOnMain(ASYNCLOAD_MAIN_REQUEST* request) {
  CoCreateRequest* call = reinterpret_cast<CoCreateRequest*>(request);
  return static_cast<int>(CoCreate(call->ClassId, call->Outer, call->Context, call->InterfaceId, call->Result));
}

// Off the loader threads the object is created at once on the calling thread. With
// fromLoaderThread set, the call is handed to the main thread. Both ways read classId and
// interfaceId without a test, so neither may be null.
HRESULT WinAPI_CoCreateInstanceAsync(const CLSID* classId, struct IUnknown* outer, DWORD context,
                                     const IID* interfaceId, LPVOID* result, int fromLoaderThread) {
  if (!fromLoaderThread) return CoCreate(*classId, outer, context, *interfaceId, result);
  // The request lives on this stack, so it must be finished by the time
  // ASyncLoad_RequestMainThread returns. The value that call returns is taken as the HRESULT.
  CoCreateRequest call;
  // Clears the fields of Request that are not set here, so that the service does not read
  // leftovers from the stack.
  std::memset(&call, 0, sizeof(call));
  call.Request.Function = WinAPI_CoCreateInstanceOnMain;
  std::memcpy(&call.ClassId, classId, sizeof(CLSID));
  std::memcpy(&call.InterfaceId, interfaceId, sizeof(IID));
  call.Outer = outer;
  call.Context = context;
  call.Result = result;
  return static_cast<HRESULT>(ASyncLoad_RequestMainThread(&call.Request));
}

}  // namespace VuZor
