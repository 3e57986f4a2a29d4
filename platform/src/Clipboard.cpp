// Global memory blocks and the clipboard over SDL's clipboard text.
//
// A block handed to SetClipboardData belongs to the clipboard from then on, as on Windows; the
// block GetClipboardData returns belongs to the clipboard as well and lives until the clipboard is
// emptied or read again. Only Unicode text crosses to SDL; without SDL video (no display) the
// clipboard reads empty.
#include "vzplat/Clipboard.h"

#include "vzplat/CodePages.h"
#include "vzplat/WinBase.h"

#include "SdlLoad.h"

#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <new>
#include <string>

namespace vzplat {

namespace {

// Keeps a table of heap blocks keyed by handle and builds a one-slot text clipboard on it. Setting
// text converts the caller's UTF-16 block to UTF-8 for SDL, and reading converts SDL's text back
// into a fresh block. Apart from the availability query and the reset, clipboard calls work only
// between a successful open and the matching close. Clipboard code calls the block functions while
// holding its own mutex, so the order is g_clipboardLock, then g_globalLock.
constexpr uint32_t kBlockMagic = 0x4B4C4247;  // "GBLK"

// The alignment pads the header to a multiple of 16 bytes, so the data right behind it is as well
// aligned for 16 as the header.
struct alignas(16) GlobalBlock {
  uint32_t magic;
  UINT flags;
  SIZE_T size;
  LONG locks;
};

std::mutex g_globalLock;
std::map<void*, GlobalBlock*> g_blocks;  // handle -> block

void* DataOf(GlobalBlock* b) { return b + 1; }

// The caller must hold g_globalLock. The handle is looked up before anything is read through it,
// so null or an unknown handle gives nullptr.
GlobalBlock* FindBlock(HGLOBAL handle) {
  auto it = g_blocks.find(handle);
  return it == g_blocks.end() ? nullptr : it->second;
}

std::mutex g_clipboardLock;
bool g_open = false;
HGLOBAL g_unicodeText = nullptr;  // what the clipboard holds (set by us or read from SDL)

bool HasDisplay() { return SDL_WasInit(SDL_INIT_VIDEO) != 0; }

// Call with g_clipboardLock held but not g_globalLock, which GlobalFree takes itself.
void DropHeldText() {
  if (g_unicodeText) GlobalFree(g_unicodeText);
  g_unicodeText = nullptr;
}

}  // namespace

HGLOBAL WINAPI GlobalAlloc(UINT flags, SIZE_T bytes) {
  // The cap of 2^40 bytes also keeps the header size added below from wrapping around.
  if (bytes > (SIZE_T(1) << 40)) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  void* raw = (flags & GMEM_ZEROINIT) ? calloc(1, sizeof(GlobalBlock) + bytes) : malloc(sizeof(GlobalBlock) + bytes);
  if (!raw) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  GlobalBlock* b = new (raw) GlobalBlock{kBlockMagic, flags, bytes, 0};
  // A fixed block's handle is its memory; a moveable block's handle is only a handle.
  void* handle = (flags & GMEM_MOVEABLE) ? static_cast<void*>(b) : DataOf(b);
  std::lock_guard<std::mutex> lock(g_globalLock);
  g_blocks[handle] = b;
  return handle;
}

LPVOID WINAPI GlobalLock(HGLOBAL memory) {
  std::lock_guard<std::mutex> lock(g_globalLock);
  GlobalBlock* b = FindBlock(memory);
  if (!b) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  // Only moveable blocks count locks; a fixed block stays at zero.
  if (b->flags & GMEM_MOVEABLE) ++b->locks;
  return DataOf(b);
}

BOOL WINAPI GlobalUnlock(HGLOBAL memory) {
  std::lock_guard<std::mutex> lock(g_globalLock);
  GlobalBlock* b = FindBlock(memory);
  if (!b) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  if (b->locks > 0) --b->locks;
  // FALSE has two meanings, told apart by the last error. After two locks, the first unlock
  // returns TRUE (one left) and the second FALSE with ERROR_SUCCESS; a bad handle gives FALSE with
  // ERROR_INVALID_HANDLE.
  SetLastError(ERROR_SUCCESS);
  return b->locks > 0 ? TRUE : FALSE;
}

// Returns null on success and the handle itself on failure. A block is freed even while its lock
// count is above zero.
HGLOBAL WINAPI GlobalFree(HGLOBAL memory) {
  std::lock_guard<std::mutex> lock(g_globalLock);
  auto it = g_blocks.find(memory);
  if (it == g_blocks.end()) {
    SetLastError(ERROR_INVALID_HANDLE);
    return memory;
  }
  GlobalBlock* b = it->second;
  g_blocks.erase(it);
  b->magic = 0;
  free(b);
  return nullptr;
}

SIZE_T WINAPI GlobalSize(HGLOBAL memory) {
  std::lock_guard<std::mutex> lock(g_globalLock);
  GlobalBlock* b = FindBlock(memory);
  if (!b) {
    SetLastError(ERROR_INVALID_HANDLE);
    return 0;
  }
  return b->size;
}

BOOL WINAPI OpenClipboard(HWND) {
  std::lock_guard<std::mutex> lock(g_clipboardLock);
  // Opens do not nest: a second one fails until CloseClipboard, whoever makes it.
  if (g_open) return FALSE;
  g_open = true;
  return TRUE;
}

BOOL WINAPI CloseClipboard() {
  std::lock_guard<std::mutex> lock(g_clipboardLock);
  if (!g_open) return FALSE;
  g_open = false;
  return TRUE;
}

BOOL WINAPI EmptyClipboard() {
  std::lock_guard<std::mutex> lock(g_clipboardLock);
  if (!g_open) return FALSE;
  DropHeldText();
  if (HasDisplay()) SDL_SetClipboardText("");
  return TRUE;
}

HANDLE WINAPI SetClipboardData(UINT format, HANDLE memory) {
  std::lock_guard<std::mutex> lock(g_clipboardLock);
  if (!g_open || format != CF_UNICODETEXT || !memory) return nullptr;
  const WCHAR* text = static_cast<const WCHAR*>(GlobalLock(memory));
  if (!text) return nullptr;
  // Bounds the scan for the terminator, so text that fills its block without one is still read
  // correctly.
  SIZE_T units = GlobalSize(memory) / sizeof(WCHAR);
  SIZE_T length = 0;
  while (length < units && text[length]) ++length;
  std::string utf8;
  // WideCharToMultiByte rejects a zero length, so empty text skips it and leaves utf8 empty.
  if (length > 0) {
    int bytes = WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(length), nullptr, 0, nullptr, nullptr);
    utf8.resize(bytes);
    WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(length), utf8.data(), bytes, nullptr, nullptr);
  }
  GlobalUnlock(memory);
  // Setting the block already held must not free it.
  if (memory != g_unicodeText) DropHeldText();
  g_unicodeText = memory;
  if (HasDisplay()) SDL_SetClipboardText(utf8.c_str());
  return memory;
}

HANDLE WINAPI GetClipboardData(UINT format) {
  std::lock_guard<std::mutex> lock(g_clipboardLock);
  if (!g_open || format != CF_UNICODETEXT || !HasDisplay() || !SDL_HasClipboardText()) return nullptr;
  char* utf8 = SDL_GetClipboardText();
  if (!utf8) return nullptr;
  // Empty text needs one unit, the terminator, which GMEM_ZEROINIT supplies. Otherwise the length
  // -1 makes the count include it: "ab" gives 3 units.
  int units = 1;
  if (utf8[0]) units = MultiByteToWideChar(CP_UTF8, 0, utf8, -1, nullptr, 0);
  HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, static_cast<SIZE_T>(units) * sizeof(WCHAR));
  if (block) {
    WCHAR* text = static_cast<WCHAR*>(GlobalLock(block));
    if (utf8[0]) MultiByteToWideChar(CP_UTF8, 0, utf8, -1, text, units);
    GlobalUnlock(block);
    // Dropped only once the new block exists, so a failed allocation keeps the old one. Handles
    // from earlier reads end here.
    DropHeldText();
    g_unicodeText = block;
  }
  SDL_free(utf8);
  return block;
}

BOOL WINAPI IsClipboardFormatAvailable(UINT format) {
  if (format != CF_UNICODETEXT || !HasDisplay()) return FALSE;
  return SDL_HasClipboardText() ? TRUE : FALSE;
}

// Works whether or not the clipboard is open, and leaves SDL's own text alone.
void Clipboard_Reset() {
  std::lock_guard<std::mutex> lock(g_clipboardLock);
  g_open = false;
  DropHeldText();
}

}  // namespace vzplat
