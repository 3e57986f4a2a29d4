// The image module's start and end, its lookup tables and settings, the alpha-file name and the
// "SoftImage" handles.
#include <cstring>

#include "RoVirozeruCapture.h"
#include "VzBaseImage.h"
#include "VzBaseImageFile.h"
#include "VzChar.h"
#include "Windows/VzGraphicsHw.h"

namespace VuZor {

// Keeps the image module's shared state: a start flag, the settings that loads copy, and lookup
// tables for clamping, YUV conversion and alpha arithmetic. BaseImage_BuildTables can run ahead of
// BaseImage_InitManager, and the tables outlast BaseImage_TermManager. Soft images have their own
// flag: SoftImage_InitHandleType registers the handle type, and until then creating or resolving
// one fails. BaseImage_MakeAlphaFileName uses none of this state.
uint8_t BaseImage_ClampTableStore[1280];
int32_t BaseImage_YuvVToRed[256];
int32_t BaseImage_YuvUToGreen[256];
int32_t BaseImage_YuvVToGreen[256];
int32_t BaseImage_YuvUToBlue[256];
int32_t BaseImage_YuvY[256];
uint8_t BaseImage_MulTable[256][256];
uint8_t BaseImage_DivTable[256][256];

namespace {

struct ModuleState {
  int Started = 0;
  int TablesBuilt = 0;
  int SoftImageRegistered = 0;
  BASEIMAGE_MODULE_SETTINGS Settings{};
};
ModuleState g_state;

}  // namespace

BASEIMAGE_MODULE_SETTINGS& BaseImage_Settings() { return g_state.Settings; }

// Builds the tables once; premultiplication may need them before the module starts.
void BaseImage_BuildTables() {
  if (g_state.TablesBuilt) return;
  // The index is offset by 512 to take negative values: -3 is looked up at 509 and gives 0, 300 at
  // 812 and gives 255. Values outside -512 to 767 have no entry.
  for (int i = -512; i < 768; ++i)
    BaseImage_ClampTableStore[i + 512] = static_cast<uint8_t>(i < 0 ? 0 : i > 255 ? 255 : i);
  // Chroma 128 and luma 16 give 0. The green tables take 128 - v, so their terms fall as chroma
  // rises: V 228 gives 13320 * -100 = -1332000.
  for (int v = 0; v < 256; ++v) {
    BaseImage_YuvVToRed[v] = 26148 * (v - 128);
    BaseImage_YuvUToGreen[v] = 6406 * (128 - v);
    BaseImage_YuvVToGreen[v] = 13320 * (128 - v);
    BaseImage_YuvUToBlue[v] = 33062 * (v - 128);
    BaseImage_YuvY[v] = 19070 * (v - 16);
  }
  for (int c = 0; c < 256; ++c)
    for (int a = 0; a < 256; ++a) {
      // Both divisions truncate, so a round trip can lose a step: colour 200 at alpha 128 becomes
      // 100, and DivTable turns 100 back into 199. Colour above alpha is capped, 200 at alpha 100
      // giving 255 instead of 510; alpha 0 gives 0.
      BaseImage_MulTable[c][a] = static_cast<uint8_t>(c * a / 255);
      int d = a == 0 ? 0 : c * 255 / a;
      BaseImage_DivTable[c][a] = static_cast<uint8_t>(d > 255 ? 255 : d);
    }
  g_state.TablesBuilt = 1;
}

int BaseImage_InitManager() {
  if (g_state.Started) return -1;
  // Started is set last, so a start that failed here can be tried again.
  if (BaseImage_InitWIC() != 0) return -1;
  BaseImage_BuildTables();
  g_state.Started = 1;
  return 0;
}

int BaseImage_TermManager() {
  if (!g_state.Started) return -1;
  if (BaseImage_TermWIC() != 0) return -1;
  g_state.Started = 0;
  return 0;
}

// Slots from UserLoaderCount upwards are not written, so whoever reads params must stop at that
// count.
int BaseImage_InitUserLoaderParams(BASEIMAGE_LOAD_PARAMS* params, int sizeOnly) {
  const BASEIMAGE_MODULE_SETTINGS& s = g_state.Settings;
  int count = s.UserLoaderCount;
  if (count < 0) count = 0;
  if (count > BASEIMAGE_USER_LOADER_MAX) count = BASEIMAGE_USER_LOADER_MAX;
  for (int i = 0; i < count; ++i) params->UserLoaders[i] = s.UserLoaders[i];
  params->UserLoaderCount = count;
  params->SizeOnly = sizeOnly;
  return 0;
}

int BaseImage_InitLoadParams(BASEIMAGE_LOAD_PARAMS* params, int sizeOnly) {
  BaseImage_InitUserLoaderParams(params, sizeOnly);
  const BASEIMAGE_MODULE_SETTINGS& s = g_state.Settings;
  params->FileStreams = *File_GetStreamFunctions();
  params->FileLoaderStream = *File_GetHandleStreamFunctions();
  params->MemoryLoaderStream = *File_GetMemoryStreamFunctions();
  params->PremultiplyAlpha = s.PremultiplyAlpha;
  params->AlwaysDecompress = s.AlwaysDecompress;
  params->UseTransparentColor = s.UseTransparentColor;
  params->TransparentColor = s.TransparentColor;
  return 0;
}

// Puts "_a" before the extension: pic.png becomes pic_a.png, and pic without a dot becomes pic_a.
// outSize is in bytes. The result is 0 even when the name was cut short, so it tells the caller
// nothing about truncation.
int BaseImage_MakeAlphaFileName(const char16_t* path, char16_t* out, size_t outSize) {
  const int format = Char_GetCurrentWideFormat();
  const int unit = Char_GetUnitSize(format);
  if (unit <= 0 || outSize < static_cast<size_t>(unit)) return 0;
  // The last '.' anywhere in the path, also one in a folder name.
  const uint8_t* text = reinterpret_cast<const uint8_t*>(path);
  const uint8_t* dot = nullptr;
  for (const uint8_t* p = text;;) {
    int len;
    uint32_t code = Char_ReadCode(p, format, &len);
    if (code == 0 || len <= 0) break;
    if (code == '.') dot = p;
    p += len;
  }
  uint8_t* o = reinterpret_cast<uint8_t*>(out);
  const size_t room = outSize - static_cast<size_t>(unit);  // the terminator always fits
  size_t written = 0;
  auto put = [&](uint32_t code) {
    int n = Char_WriteCode(code, format, o + written, room - written);
    written += static_cast<size_t>(n);
    return n > 0;
  };
  bool full = false;
  // Both passes step by the same character lengths, so p lands exactly on dot; without a dot the
  // copy runs to the terminator.
  const uint8_t* p = text;
  for (;;) {
    int len;
    uint32_t code = Char_ReadCode(p, format, &len);
    if (code == 0 || len <= 0 || p == dot) break;
    if (!put(code)) {
      full = true;
      break;
    }
    p += len;
  }
  if (!full && put('_') && put('a') && dot != nullptr) {
    for (p = dot;;) {
      int len;
      uint32_t code = Char_ReadCode(p, format, &len);
      if (code == 0 || len <= 0 || !put(code)) break;
      p += len;
    }
  }
  std::memset(o + written, 0, static_cast<size_t>(unit));
  return 0;
}

// ---- Soft images ----------------------------------------------------------------------------------

int SoftImage_DeleteCallback(HANDLE_HEADER* record) {
  BaseImage_Release(&reinterpret_cast<SOFTIMAGE_RECORD*>(record)->Image);
  return 0;
}

namespace {
int SoftImageInit(HANDLE_HEADER*) { return 0; }

SOFTIMAGE_RECORD* Resolve(int handle) {
  if (!g_state.SoftImageRegistered || handle < 0) return nullptr;
  return reinterpret_cast<SOFTIMAGE_RECORD*>(Handle_Resolve(handle, HANDLE_TYPE_SOFTIMAGE));
}
}  // namespace

int SoftImage_InitHandleType() {
  if (g_state.SoftImageRegistered) return -1;
  if (Handle_InitType(HANDLE_TYPE_SOFTIMAGE, sizeof(SOFTIMAGE_RECORD), SOFTIMAGE_MAX_HANDLES, SoftImageInit,
                      SoftImage_DeleteCallback, nullptr, u"SoftImage") != 0)
    return -1;
  g_state.SoftImageRegistered = 1;
  return 0;
}

int SoftImage_Terminate() {
  if (!g_state.SoftImageRegistered) return -1;
  // Cleared before the type is torn down, so Resolve already refuses handles while Handle_TermType
  // runs.
  g_state.SoftImageRegistered = 0;
  Handle_TermType(HANDLE_TYPE_SOFTIMAGE);
  return 0;
}

int SoftImage_Create(int width, int height) {
  if (!g_state.SoftImageRegistered) return -1;
  int handle = Handle_Add(HANDLE_TYPE_SOFTIMAGE, 0, -1);
  if (handle == -1) return -1;
  SOFTIMAGE_RECORD* record = reinterpret_cast<SOFTIMAGE_RECORD*>(Handle_Lookup(handle));
  if (record == nullptr || BaseImage_MakeXRGB8(width, height, &record->Image) != 0) {
    // The handle exists before its image, so a failure to make the image must give the handle
    // back.
    Handle_Delete(handle);
    return -1;
  }
  return handle;
}

int SoftImage_Delete(int handle) {
  if (Resolve(handle) == nullptr) return -1;
  return Handle_Delete(handle) == 0 ? 0 : -1;
}

int SoftImage_DeleteAll() {
  if (!g_state.SoftImageRegistered) return 0;
  return Handle_DeleteAll(HANDLE_TYPE_SOFTIMAGE, nullptr);
}

int SoftImage_GetDrawScreen(int x1, int y1, int x2, int y2, int handle) {
  SOFTIMAGE_RECORD* record = Resolve(handle);
  if (record == nullptr) return -1;
  return Graphics_CopyScreenToBaseImage(x1, y1, x2, y2, &record->Image);
}

// The pointer leads into the handle's own record: it is borrowed and must not be used after the
// handle is deleted.
BASEIMAGE* SoftImage_GetBaseImage(int handle) {
  SOFTIMAGE_RECORD* record = Resolve(handle);
  return record == nullptr ? nullptr : &record->Image;
}

}  // namespace VuZor
