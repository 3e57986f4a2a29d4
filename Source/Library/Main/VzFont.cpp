// The font manager: the "Font" handle type, the creation settings, the default font and its
// settings, re-creation after a device restore, and the per-handle setters and queries.
#include <algorithm>
#include <cstring>

#include "RoVirozeruScreen.h"
#include "VzASyncLoad.h"
#include "VzBase.h"
#include "VzChar.h"
#include "VzFontInternal.h"
#include "VzLog.h"
#include "VzMemory.h"
#include "Windows/VzGraphicsHw.h"
#include "Windows/VzWindow.h"

namespace VuZor {

namespace {

const char kModule[] = "VzFont";
// Font settings made before the start are written straight into this object and marked by the
// SetEarly flags, so Font_InitFontManager can tell them from values it still has to fill in.
FONT_MANAGER g_manager;

int CharFormat() { return Char_GetCurrentCharFormat(); }
int WideFormat() { return Char_GetCurrentWideFormat(); }

// Needs room for 256 units. The whole buffer is cleared first and at most 255 units are copied, so
// the result is terminated, and a null face gives an empty name. The clear comes before the copy,
// so face must not point into dest.
void CopyFace(char16_t* dest, const char16_t* face) {
  std::memset(dest, 0, sizeof(char16_t) * 256);
  if (!face) return;
  for (int i = 0; i < 255 && face[i]; ++i) dest[i] = face[i];
}

// Compares unit by unit, so a difference in case counts as a different face. Units after the
// common terminator are not looked at.
bool SameFace(const char16_t* a, const char16_t* b) {
  for (int i = 0; i < 256; ++i) {
    if (a[i] != b[i]) return false;
    if (!a[i]) return true;
  }
  return true;
}

// The default settings as a font would be made from them.
struct DEFAULT_AS_MADE {
  int Type, Size, Thickness, EdgeSize;
};
// Applies the fallbacks and size limits before Font_EnsureDefaultFont compares the settings with a
// finished record. Without the clamp, a DefaultSize above kFontMaxSize would never equal the
// stored size, and the default font would be remade on each call.
DEFAULT_AS_MADE DefaultAsMade() {
  const FONT_MANAGER& m = g_manager;
  DEFAULT_AS_MADE d;
  d.Type = m.DefaultType < 0 ? VZ_FONTTYPE_NORMAL : m.DefaultType;
  d.Size = m.DefaultSize < 0 ? 16 : std::min(m.DefaultSize, kFontMaxSize);
  d.Thickness = m.DefaultThickness < 0 ? 6 : m.DefaultThickness;
  // The edge setting counts only when bit 0 of the type is set. With DefaultEdgeSize 3, a type
  // with the bit gives 3; a type without it gives -1 here and 1 after the next line.
  d.EdgeSize = (d.Type & 1) ? m.DefaultEdgeSize : -1;
  if (d.EdgeSize < 0) d.EdgeSize = 1;
  d.EdgeSize = std::min(d.EdgeSize, kFontMaxEdgeSize);
  return d;
}

// Runs the set-up that CreateOnHandle queued. The reads must keep the order of its writes:
// parameter struct, handle, face, then seven integers. Changing one side means changing the other.
void SetupAsyncBody(ASYNCLOAD_DATA* data) {
  int off = 0;
  // The packed parameters need not be aligned: copied out.
  FONT_CREATE_PARAMS copy;
  std::memcpy(&copy, ASyncLoad_GetStruct(data->Data, &off), sizeof(copy));
  const FONT_CREATE_PARAMS* params = &copy;
  int handle = ASyncLoad_GetInt(data->Data, &off);
  const char16_t* face = ASyncLoad_GetString(data->Data, &off);
  int v[7];
  for (int& value : v) value = ASyncLoad_GetInt(data->Data, &off);
  int result = Font_Setup(params, handle, face, v[0], v[1], v[2], v[3], v[4], v[5]);
  // The handle is looked up again after the set-up, and the result is recorded only if it still
  // exists.
  if (HANDLE_HEADER* h = Handle_Lookup(handle)) {
    h->ASyncLoadResult = result;
    if (result != 0) h->DeleteRequestFlag = 1;  // a failed set-up leaves no handle behind
  }
  // Balances the Handle_IncASyncCount made before queueing. It comes last, once the result and the
  // delete request are stored.
  Handle_DecASyncCount(handle);
}

// The body of Font_Create once the handle exists.
int CreateOnHandle(const FONT_CREATE_PARAMS* params, const char16_t* face, int size, int thickness, int type,
                   int charSet, int edgeSize, int italic, int handle, int async) {
  // The packet is built in two passes with the same sequence of calls: with a null destination
  // they only add up the bytes, then they write into the allocated block. A value added to one
  // pass must be added to the other, or the block size will not match.
  if (async) {
    const int settings[7] = {size, thickness, type, charSet, edgeSize, italic, 0};
    int bytes = 0;
    ASyncLoad_PutStruct(nullptr, &bytes, params, sizeof(*params));
    ASyncLoad_PutInt(nullptr, &bytes, handle);
    ASyncLoad_PutString(nullptr, &bytes, face);
    for (int value : settings) ASyncLoad_PutInt(nullptr, &bytes, value);
    ASYNCLOAD_DATA* data = ASyncLoad_AllocData(bytes);
    if (!data) {
      // Font_Create has already made the handle, so each failure path here has to delete it before
      // returning -1.
      Handle_Delete(handle);
      return -1;
    }
    int off = 0;
    ASyncLoad_PutStruct(data->Data, &off, params, sizeof(*params));
    ASyncLoad_PutInt(data->Data, &off, handle);
    ASyncLoad_PutString(data->Data, &off, face);
    for (int value : settings) ASyncLoad_PutInt(data->Data, &off, value);
    data->ProcessFunction = SetupAsyncBody;
    // Raised before the data is queued, because SetupAsyncBody lowers the count and may run as
    // soon as the entry is added.
    Handle_IncASyncCount(handle, -1);
    int index = ASyncLoad_AddData(data);
    if (index < 0) {
      // The queue did not take the block, so it is still owned here. The count and the handle are
      // then undone in the reverse order of their making.
      Memory_Free(data);
      Handle_DecASyncCount(handle);
      Handle_Delete(handle);
      return -1;
    }
    Handle_SetASyncDataNumber(handle, index);
    // In the asynchronous case the handle is returned before its font is set up. A later failure
    // shows in the handle's ASyncLoadResult, not in this return value.
    return handle;
  }
  if (Font_Setup(params, handle, face, size, thickness, type, charSet, edgeSize, italic) != 0) {
    Handle_Delete(handle);
    return -1;
  }
  return handle;
}

void RegisterDefaultOwner() {
  // The handle manager keeps the address of the variable itself, which stays valid because
  // g_manager is static. The test skips the -1 left by a failed creation.
  if (g_manager.DefaultHandle > 0) Handle_SetDeleteFlagPtr(g_manager.DefaultHandle, &g_manager.DefaultHandle);
}

const char16_t* TypeName(int type) {
  switch (type) {
    case VZ_FONTTYPE_NORMAL: return u"VZ_FONTTYPE_NORMAL";
    case VZ_FONTTYPE_EDGE: return u"VZ_FONTTYPE_EDGE";
    case VZ_FONTTYPE_ANTIALIASING: return u"VZ_FONTTYPE_ANTIALIASING";
    case VZ_FONTTYPE_ANTIALIASING_EDGE: return u"VZ_FONTTYPE_ANTIALIASING_EDGE";
    case VZ_FONTTYPE_ANTIALIASING_4X4: return u"VZ_FONTTYPE_ANTIALIASING_4X4";
    case VZ_FONTTYPE_ANTIALIASING_EDGE_4X4: return u"VZ_FONTTYPE_ANTIALIASING_EDGE_4X4";
    case VZ_FONTTYPE_ANTIALIASING_8X8: return u"VZ_FONTTYPE_ANTIALIASING_8X8";
    case VZ_FONTTYPE_ANTIALIASING_EDGE_8X8: return u"VZ_FONTTYPE_ANTIALIASING_EDGE_8X8";
    case VZ_FONTTYPE_ANTIALIASING_16X16: return u"VZ_FONTTYPE_ANTIALIASING_16X16";
    case VZ_FONTTYPE_ANTIALIASING_EDGE_16X16: return u"VZ_FONTTYPE_ANTIALIASING_EDGE_16X16";
    default: return u"Null";
  }
}

// A setter of the default settings: before the start it only records that its value was set.
int AfterDefaultSet(int* setEarly) {
  if (!g_manager.Initialized) {
    *setEarly = 1;
    return 0;
  }
  // After the start a new value takes effect at once, since the default font is remade if it no
  // longer matches. The outcome is not passed on: the setters return 0 either way.
  Font_EnsureDefaultFont();
  return 0;
}

}  // namespace

FONT_MANAGER& Font_Manager() { return g_manager; }

void Font_BuildLevelTables(FONT_LEVEL_TABLES* t) {
  for (int i = 0; i < 256; ++i) {
    int bits = 0;
    // Adds up the set bits, so 0xB0 gives 3.
    for (int b = i; b; b >>= 1) bits += b & 1;
    t->BitCount[i] = static_cast<uint8_t>(bits);
    // Scales 0..255 to 0..16, rounding down: 128 gives 2048 / 255 = 8, and only 255 reaches 16.
    t->Level255To16[i] = static_cast<uint8_t>(16 * i / 255);
    t->Level255To64[i] = static_cast<uint8_t>(64 * i / 255);
  }
  for (int i = 0; i < 16; ++i) {
    // Stretches sixteen levels over 0..16 by skipping 1: level 0 stays 0, level 1 becomes 2 and
    // level 15 becomes 16, so both ends are exact.
    t->Level4To16[i] = static_cast<uint8_t>(i == 0 ? 0 : i + 1);
    // Rounds down as well: level 7 gives 448 / 15 = 29 and level 15 gives 64.
    t->Level4To64[i] = static_cast<uint8_t>(64 * i / 15);
  }
}

// Draws the filled circle used for wide edges. Sizes up to 4 return success with the image
// untouched, so a caller must test for more than 4 before using or releasing it, as Font_Setup and
// Font_DeleteHandleData do.
int Font_MakeEdgeImage(int edgeSize, BASEIMAGE* image) {
  if (edgeSize <= 4) return 0;
  if (edgeSize > kFontMaxEdgeSize) edgeSize = kFontMaxEdgeSize;
  // The odd side leaves a true centre pixel: edge size 5 gives an 11 by 11 image with its centre
  // at 5, 5.
  int side = 2 * edgeSize + 1;
  if (BaseImage_MakePAL8(side, side, image, 0) != 0) return -1;
  for (COLOR_PALETTE_ENTRY& entry : image->Format.Palette) entry = COLOR_PALETTE_ENTRY{};
  image->Format.Palette[1].Blue = image->Format.Palette[1].Green = image->Format.Palette[1].Red = 255;
  BaseImage_Fill(image, 0, 0, 0, 0);
  if (BaseImage_DrawCircle(image, edgeSize, edgeSize, edgeSize, 255, 255, 255, 255, 1) != 0) {
    BaseImage_Release(image);
    return -1;
  }
  return 0;
}

// Indexed by the character set, so 1 gives 932; outside 0..7 the result is -1.
// Font_RecordCharFormat treats 0xFFFF as having no code page of its own.
int Font_CharSetCodePage(int charSet) {
  static const int kCodePages[8] = {0xFFFF, 932, 949, 950, 936, 1252, 32764, 65001};
  return charSet >= 0 && charSet < 8 ? kCodePages[charSet] : -1;
}

// Holds up font creation while the window is inactive. While ActivationBusy is set it returns at
// once instead of waiting.
void Font_WaitIfInactive() {
  if (!WindowState.ActiveFlag && !WindowState.ActivationBusy) Window_WaitWhileInactive();
}

// ---- The manager -------------------------------------------------------------------------------

int Font_InitFontManager() {
  FONT_MANAGER& m = g_manager;
  if (m.Initialized) return -1;
  m.Initialized = 1;
  // The type has to be registered before Font_RebuildFonts below, which adds the first font
  // handle.
  Handle_InitType(HANDLE_TYPE_FONT, sizeof(FONT_RECORD), HANDLE_MAX_FONT, Font_InitHandleData, Font_DeleteHandleData,
                  Font_DumpHandle, u"Font");
  // Compared with decoded code points, so the char format's units never stand in for it.
  m.IdeographicSpace = FONT_IDEOGRAPHIC_SPACE;
  // From here on, each setting gets its standard value only if no setter supplied one before the
  // start.
  if (!m.FaceSetEarly) CopyFace(m.DefaultFace, nullptr);
  if (!m.TypeSetEarly) m.DefaultType = VZ_FONTTYPE_NORMAL;
  if (!m.SizeSetEarly) m.DefaultSize = 16;
  if (!m.ThicknessSetEarly) m.DefaultThickness = 6;
  if (!m.CharSetSetEarly) {
    m.DefaultCharSet = Base_GetCharSet();
    m.CharSetChanged = 1;
  }
  if (!m.EdgeSetEarly) m.DefaultEdgeSize = 1;
  if (!m.ItalicSetEarly) m.DefaultItalic = 0;
  if (!m.SpacingSetEarly) m.DefaultSpacing = 0;
  // The flags are used up here, so a start after Font_Terminate goes back to the standard values
  // unless the setters are called again in between.
  m.FaceSetEarly = m.TypeSetEarly = m.SizeSetEarly = m.ThicknessSetEarly = m.CharSetSetEarly = m.EdgeSetEarly =
      m.ItalicSetEarly = m.SpacingSetEarly = 0;
  Font_BuildLevelTables(&m.Levels);
  Font_RebuildFonts(0);
  return 0;
}

int Font_Terminate() {
  FONT_MANAGER& m = g_manager;
  if (!m.Initialized) return -1;
  // The fonts are deleted while their handle type is still registered, and the built-in data is
  // released only after the fonts are gone.
  Font_RebuildFonts(1);
  Handle_TermType(HANDLE_TYPE_FONT);
  Font_ReleaseBuiltin();
  m.Initialized = 0;
  m.DefaultHandle = -1;
  m.DefaultIsBuiltin = 0;
  return 0;
}

int Font_Reinitialize() { return Font_RebuildFonts(0); }

// Deletes all font handles and, unless ending is set, makes a new default font. Other fonts are
// not brought back, so their handles are dead afterwards; Font_ReloadAll is the call that keeps
// them.
int Font_RebuildFonts(int ending) {
  FONT_MANAGER& m = g_manager;
  Log_AddTextUtf16(u"フォントの初期化を行います\n");
  Log_Indent();
  char16_t face[256];
  DEFAULT_AS_MADE made = DefaultAsMade();
  int charSet = m.DefaultCharSet, italic = m.DefaultItalic;
  CopyFace(face, m.DefaultFace);
  // A live default font takes precedence over the stored settings. Its values are copied out now
  // because Handle_DeleteAll destroys the record.
  if (FONT_RECORD* def = Font_GetRecord(m.DefaultHandle)) {
    CopyFace(face, def->FontName);
    made.Thickness = def->Thickness;
    made.Size = def->Size;
    made.Type = def->FontType;
    charSet = def->CharSet;
    made.EdgeSize = def->EdgeSize;
    italic = def->Italic;
  }
  Handle_DeleteAll(HANDLE_TYPE_FONT, nullptr);
  if (!ending) {
    FONT_CREATE_PARAMS params;
    Font_InitCreateParams(&params);
    // Created synchronously, with the last argument 0, so the font is ready when the handle is
    // stored. On failure DefaultHandle becomes -1.
    m.DefaultHandle = Font_Create(&params, face, made.Size, made.Thickness, made.Type, charSet, made.EdgeSize, italic,
                                  -1, 0);
    m.DefaultIsBuiltin = 0;
    RegisterDefaultOwner();
  }
  Log_Unindent();
  Log_AddTextUtf16(u"フォントの初期化は正常に終了しました\n");
  return 0;
}

// Remakes each font under its old handle number, so handles held by callers keep working. A font
// whose set-up fails loses its handle, and the loop goes on with the next slot.
int Font_ReloadAll() {
  HANDLE_TYPE_MANAGER* manager = Handle_GetManager(HANDLE_TYPE_FONT);
  if (!manager || !manager->InitializeFlag) return -1;
  FONT_CREATE_PARAMS params;
  Font_InitCreateParams(&params);
  for (int slot = manager->AreaMin; manager->Num > 0 && slot <= manager->AreaMax; ++slot) {
    HANDLE_HEADER* block = manager->Handle[slot];
    if (!block) continue;
    FONT_RECORD* font = reinterpret_cast<FONT_RECORD*>(block);
    const int handle = block->Handle;
    // Everything needed later goes into locals, because the Handle_Delete below ends the life of
    // this record.
    const int spacing = font->Spacing, lineValid = font->LineSpacingValid, line = font->LineSpacing;
    const int format = font->CharCodeFormat, edge = font->EdgeSize;
    uint8_t* copy = nullptr;
    int copySize = 0;
    char16_t face[256];
    int size = 0, thickness = 0, type = 0, charSet = 0, italic = 0;
    if (font->IsFontFile) {
      copySize = font->FontFileImageSize;
      // A file font is rebuilt from its own image, which Font_DeleteHandleData frees, so the bytes
      // must be duplicated first. If memory runs out, the font is left as it was.
      copy = static_cast<uint8_t*>(Memory_Alloc(static_cast<size_t>(copySize), kModule, __LINE__));
      if (!copy) {
        Log_AddTextUtf16(u"フォントファイルイメージを一時的に保存するメモリ領域の確保に失敗しました\n");
        continue;
      }
      std::memcpy(copy, font->FontFileImage, static_cast<size_t>(copySize));
    } else {
      CopyFace(face, font->FontName);
      size = font->Size, thickness = font->Thickness, type = font->FontType;
      charSet = font->CharSet, italic = font->Italic;
    }
    Handle_Delete(handle);
    Font_WaitIfInactive();
    // Asks for the very number just released; any other result counts as failure and the set-up is
    // skipped.
    if (Handle_Add(HANDLE_TYPE_FONT, 0, handle) == handle) {
      int result = copy ? Font_SetupFromFontData(&params, handle, copy, copySize, edge)
                        : Font_Setup(&params, handle, face, size, thickness, type, charSet, edge, italic);
      if (result != 0) Handle_Delete(handle);
    }
    Memory_Free(copy);
    // The record is a new one, so it is fetched again. Font_Setup resets spacing, line spacing and
    // character format, which is why they are put back after it.
    if (FONT_RECORD* again = Font_GetRecord(handle)) {
      again->Spacing = spacing;
      if (lineValid) {
        again->LineSpacingValid = 1;
        again->LineSpacing = line;
      }
      again->CharCodeFormat = format;
    }
  }
  return 0;
}

// Hands out a copy of the shared settings, so Font_SetCacheCharCount affects parameters
// initialised later and not those already taken.
void Font_InitCreateParams(FONT_CREATE_PARAMS* params) {
  if (params) *params = g_manager.Settings;
}

int Font_SetCacheCharCount(int count) {
  g_manager.Settings.CacheCharCount = count;
  return 0;
}

// ---- The default font --------------------------------------------------------------------------

int Font_SetDefaultFontNameWide(const char16_t* face, int charSet) {
  FONT_MANAGER& m = g_manager;
  CopyFace(m.DefaultFace, face);
  if (m.DefaultCharSet != charSet) m.CharSetChanged = 1;
  m.DefaultCharSet = charSet;
  // This setter supplies two values, the face and the character set. AfterDefaultSet marks only
  // the face, so the character set is marked here.
  if (!m.Initialized) m.CharSetSetEarly = 1;
  return AfterDefaultSet(&m.FaceSetEarly);
}

int Font_SetDefaultFontName(const char* face, int charSet) {
  char16_t wide[256] = {};
  if (face) Char_ConvertString(face, -1, CharFormat(), wide, sizeof(wide), WideFormat());
  // A null face is passed on as null and empties the stored default name.
  return Font_SetDefaultFontNameWide(face ? wide : nullptr, charSet);
}

int Font_SetDefaultType(int type) {
  g_manager.DefaultType = type < 0 ? VZ_FONTTYPE_NORMAL : type;
  return AfterDefaultSet(&g_manager.TypeSetEarly);
}

int Font_SetDefaultSize(int size) {
  g_manager.DefaultSize = size < 0 ? 16 : size;
  return AfterDefaultSet(&g_manager.SizeSetEarly);
}

int Font_SetDefaultThickness(int thickness) {
  g_manager.DefaultThickness = thickness < 0 ? 6 : thickness;
  return AfterDefaultSet(&g_manager.ThicknessSetEarly);
}

int Font_SetDefaultSpacing(int pixels) {
  FONT_MANAGER& m = g_manager;
  m.DefaultSpacing = pixels;
  if (!m.Initialized) {
    m.SpacingSetEarly = 1;
    return 0;
  }
  Font_EnsureDefaultFont();
  // Spacing plays no part in making the font, so it is written into the live record without a
  // rebuild.
  if (FONT_RECORD* def = Font_GetRecord(m.DefaultHandle)) def->Spacing = pixels;
  return 0;
}

int Font_SetDefaultState(const char16_t* face, int size, int thickness, int type, int charSet, int edgeSize,
                         int italic) {
  FONT_MANAGER& m = g_manager;
  CopyFace(m.DefaultFace, face);
  m.DefaultSize = size < 0 ? 16 : size;
  m.DefaultThickness = thickness < 0 ? 6 : thickness;
  m.DefaultType = type < 0 ? VZ_FONTTYPE_NORMAL : type;
  if (m.DefaultCharSet != charSet) m.CharSetChanged = 1;
  m.DefaultCharSet = charSet;
  m.DefaultEdgeSize = edgeSize < 0 ? 1 : edgeSize;
  // An edge wider than 1 turns on the edge bit: edge size 3 with a plain type becomes an edged
  // type. Edge size 1 leaves the type as given.
  if (m.DefaultEdgeSize > 1) m.DefaultType |= 1;
  m.DefaultItalic = italic;
  if (!m.Initialized) {
    m.FaceSetEarly = m.SizeSetEarly = m.ThicknessSetEarly = m.TypeSetEarly = m.CharSetSetEarly = m.EdgeSetEarly =
        m.ItalicSetEarly = 1;
    return 0;
  }
  return Font_EnsureDefaultFont();
}

// Keeps the current default font if it still matches the settings; otherwise it deletes it and
// makes another, falling back to the built-in font. A call can therefore change DefaultHandle, so
// read the handle after the call, not before.
int Font_EnsureDefaultFont() {
  FONT_MANAGER& m = g_manager;
  if (!m.Initialized) return -1;
  DEFAULT_AS_MADE made = DefaultAsMade();
  if (FONT_RECORD* def = Font_GetRecord(m.DefaultHandle)) {
    bool keep;
    // A built-in default is kept for as long as its graphs exist, without comparing the settings.
    if (m.DefaultIsBuiltin) {
      keep = Font_BuiltinGraphsExist();
    } else {
      // An empty DefaultFace accepts whatever face the record has. The edge size is compared only
      // for edged types, because Font_Setup stores 0 for the others while DefaultAsMade gives 1.
      keep = (m.DefaultFace[0] == 0 || SameFace(m.DefaultFace, def->FontName)) && made.Type == def->FontType &&
             made.Size == def->Size && made.Thickness == def->Thickness && !m.CharSetChanged &&
             (!(made.Type & 1) || made.EdgeSize == def->EdgeSize) && m.DefaultItalic == def->Italic;
    }
    if (keep) return 0;
    Handle_Delete(m.DefaultHandle);
  }
  // Cleared before the new attempt, so a failure cannot leave the deleted handle behind.
  m.DefaultHandle = -1;
  m.DefaultIsBuiltin = 0;
  FONT_CREATE_PARAMS params;
  Font_InitCreateParams(&params);
  Font_WaitIfInactive();
  int handle = Handle_Add(HANDLE_TYPE_FONT, 0, -1);
  int result = -1;
  if (handle != -1) {
    result = Font_Setup(&params, handle, m.DefaultFace, made.Size, made.Thickness, made.Type, m.DefaultCharSet,
                        made.EdgeSize, m.DefaultItalic);
    if (result != 0) Handle_Delete(handle);
  }
  // The change counts as handled even if the set-up failed, so one change of character set forces
  // one attempt and not one per call.
  m.CharSetChanged = 0;
  if (result == 0) {
    // Font_Setup has just set the spacing to 0, so the default spacing must be applied after it.
    Font_GetRecord(handle)->Spacing = m.DefaultSpacing;
    m.DefaultHandle = handle;
    RegisterDefaultOwner();
    return 0;
  }
  return Font_MakeBuiltinFont();
}

int Font_GetDefaultFontHandle() {
  Font_EnsureDefaultFont();
  return g_manager.DefaultHandle;
}

// ---- Creation ----------------------------------------------------------------------------------

int Font_Create(const FONT_CREATE_PARAMS* params, const char16_t* face, int size, int thickness, int type,
                int charSet, int edgeSize, int italic, int handle, int async) {
  Font_WaitIfInactive();
  // Here -1 asks for a new handle, while a given number asks for that same handle again.
  int made = Handle_Add(HANDLE_TYPE_FONT, 0, handle);
  if (made == -1) return -1;
  FONT_CREATE_PARAMS defaults;
  // The local defaults need to live only until CreateOnHandle returns, since the asynchronous path
  // copies them into its packet.
  if (!params) {
    Font_InitCreateParams(&defaults);
    params = &defaults;
  }
  return CreateOnHandle(params, face, size, thickness, type, charSet, edgeSize, italic, made, async);
}

int Font_CreateByName(const char* face, int size, int thickness, int type, int charSet, int edgeSize, int italic,
                      int handle) {
  char16_t wide[256] = {};
  if (face) Char_ConvertString(face, -1, CharFormat(), wide, sizeof(wide), WideFormat());
  FONT_CREATE_PARAMS params;
  Font_InitCreateParams(&params);
  // With the asynchronous flag on, this returns before the font is set up.
  return Font_Create(&params, face ? wide : nullptr, size, thickness, type, charSet, edgeSize, italic, handle,
                     System_GetAsyncLoadFlag());
}

int Font_DeleteHandle(int handle) {
  // Uses Font_GetRecord, which does not translate FONT_DEFAULT_HANDLE into the default font's
  // handle.
  if (!Font_GetRecord(handle)) return -1;
  return Handle_Delete(handle);
}

int Font_Setup(const FONT_CREATE_PARAMS* params, int handle, const char16_t* face, int size, int thickness, int type,
               int charSet, int edgeSize, int italic) {
  // Fills an existing handle: settings first, then the platform font, then the cache. On failure
  // it returns -1 and leaves the handle in place, so each caller must delete it or request its
  // deletion.
  FONT_RECORD* font = reinterpret_cast<FONT_RECORD*>(Handle_Lookup(handle));
  if (!font) return -1;
  Font_ForgetKeptText();
  if (type < 0) type = VZ_FONTTYPE_NORMAL;
  int checkFace = 0;
  // Character sets 1 to 7 get their own code page, so 1 stores 932. Set 0 stores the marker
  // 0xFFFF. Any other value takes the library's current set and asks FontWin_CreateFont to check
  // the face.
  if (charSet >= 1 && charSet <= 7) {
    font->CharSet = static_cast<uint16_t>(charSet);
    font->CodePage = static_cast<uint16_t>(Font_CharSetCodePage(charSet));
  } else if (charSet == 0) {
    font->CharSet = 0;
    font->CodePage = 0xFFFF;
  } else {
    font->CharSet = static_cast<uint16_t>(Base_GetCharSet());
    font->CodePage = 0xFFFF;
    checkFace = 1;
  }
  // On an 8-bit screen bit 1 of the type is dropped, so type 3 is made as type 1.
  if (Graphics_GetScreenBitDepth() == 8) type &= ~2;
  font->Size = static_cast<uint16_t>(size < 0 ? 16 : std::min(size, kFontMaxSize));
  font->Thickness = static_cast<uint16_t>(thickness < 0 ? 6 : std::min(thickness, 0xFFFF));
  font->Italic = italic ? 1 : 0;
  font->FontType = type;
  // Stored as 0 for types without an edge, which also keeps them out of the tests for more than 4
  // that guard EdgeImage.
  font->EdgeSize = (type & 1) ? (edgeSize < 0 ? 1 : std::min(edgeSize, kFontMaxEdgeSize)) : 0;
  font->Spacing = 0;
  font->LineSpacingValid = 0;
  font->LineSpacing = 0;
  font->CharCodeFormat = -1;
  font->DeleteNotify = nullptr;
  font->IsFontFile = 0;
  // The name must be in the record before FontWin_CreateFont, which receives the record but no
  // separate face.
  CopyFace(font->FontName, face);
  if (font->EdgeSize > 4 && Font_MakeEdgeImage(font->EdgeSize, &font->EdgeImage) != 0) return -1;
  if (FontWin_CreateFont(params, font, checkFace) != 0) return -1;
  std::memset(font->FontNameChar, 0, sizeof(font->FontNameChar));
  // The narrow copy is made after the platform font, from FontName as it stands by then.
  Char_ConvertString(font->FontName, -1, WideFormat(), font->FontNameChar, sizeof(font->FontNameChar), CharFormat());
  if (Font_SetupCache(params, font) != 0) {
    FontWin_ReleaseFont(font);
    return -1;
  }
  return 0;
}

int Font_InitHandleData(HANDLE_HEADER* block) {
  FONT_RECORD* font = reinterpret_cast<FONT_RECORD*>(block);
  font->PlatformData = &font->WinData;
  // -1 means no graph. Font_DeleteHandleData deletes any value from 0 up, so a handle deleted
  // before its set-up must not hold 0 here.
  font->CacheGraph = -1;
  font->EdgeCacheGraph = -1;
  return 0;
}

// Must also cope with a record whose set-up stopped halfway, as the failure paths of the creation
// functions delete such handles.
int Font_DeleteHandleData(HANDLE_HEADER* block) {
  FONT_RECORD* font = reinterpret_cast<FONT_RECORD*>(block);
  Font_ForgetKeptText();
  FontWin_ReleaseHandleData(font);
  Memory_Free(font->MemCacheImage);
  font->MemCacheImage = nullptr;
  Memory_Free(font->WorkBuffer);
  font->WorkBuffer = nullptr;
  if (font->CacheGraph >= 0) FontGraphicsFront.DeleteGraphHandle(font->CacheGraph, 0);
  if (font->EdgeCacheGraph >= 0) FontGraphicsFront.DeleteGraphHandle(font->EdgeCacheGraph, 0);
  font->CacheGraph = font->EdgeCacheGraph = -1;
  Memory_Free(font->CacheImage.Pixels);
  font->CacheImage.Pixels = nullptr;
  // For a file font the kerning pairs are not freed on their own; only the pointer is dropped.
  if (!font->IsFontFile) Memory_Free(font->KerningPairs);
  font->KerningPairs = nullptr;
  Memory_Free(font->FontFileImage);
  font->FontFileImage = nullptr;
  if (font->EdgeSize > 4) BaseImage_Release(&font->EdgeImage);
  // Writes to the caller's variable given to Font_SetDeleteNotify, so that variable must outlive
  // the font.
  if (font->DeleteNotify) *font->DeleteNotify = 1;
  return 0;
}

int Font_DumpHandle(HANDLE_HEADER* block) {
  FONT_RECORD* font = reinterpret_cast<FONT_RECORD*>(block);
  if (font->IsFontFile && font->FontFileHeader) {
    const uint8_t* h = font->FontFileHeader + 24;
    // Joins two bytes, low byte first: 0x10 followed by 0x01 gives 0x0110, or 272. The shift binds
    // tighter than the OR, so no inner parentheses are needed.
    auto u16 = [&](int at) { return int(h[at] | h[at + 1] << 8); };
    char16_t face[129] = {};
    // Reads 128 units into a zeroed array of 129, so the name is terminated even when it fills the
    // whole field.
    for (int i = 0; i < 128; ++i) face[i] = static_cast<char16_t>(u16(2 * i));
    Log_AddFormatLine(u"Handle:0x%08x IsFontFile:true  FontName:%s FontType:%s Size:%d Thickness:%d Height:%d",
                      block->Handle, face, TypeName(font->FontType), u16(258), u16(256), u16(260));
    return 0;
  }
  Log_AddFormatLine(u"Handle:0x%08x IsFontFile:false FontName:%s FontType:%s Size:%d Thickness:%d Height:%d",
                    block->Handle, font->FontName, TypeName(font->FontType), int(font->Size), int(font->Thickness),
                    int(font->Height));
  return 0;
}

// ---- Per handle ----------------------------------------------------------------------------------

FONT_RECORD* Font_GetRecord(int handle) {
  if (handle < 0) return nullptr;
  return reinterpret_cast<FONT_RECORD*>(Handle_Resolve(handle, HANDLE_TYPE_FONT));
}

// Lookup for the per-handle calls, which accept FONT_DEFAULT_HANDLE. With that value even a plain
// query may delete and remake the default font, so do not hold an earlier record pointer across
// it.
FONT_RECORD* Font_ResolveHandle(int handle) {
  if (handle == FONT_DEFAULT_HANDLE) {
    Font_EnsureDefaultFont();
    handle = g_manager.DefaultHandle;
  }
  return Font_GetRecord(handle);
}

int Font_IsValidHandle(int handle) { return Font_ResolveHandle(handle) ? 1 : 0; }

int Font_UsesTextureCache(int handle) {
  FONT_RECORD* font = Font_ResolveHandle(handle);
  return font ? font->TextureCache : -1;
}

int Font_GetSize(int handle) {
  FONT_RECORD* font = Font_ResolveHandle(handle);
  return font ? font->Size : -1;
}

int Font_GetLineAdvance(int handle) {
  FONT_RECORD* font = Font_ResolveHandle(handle);
  if (!font) return -1;
  // A line spacing that was set wins, even if it is 0. Otherwise a height of 20 with an adjustment
  // of 4 gives 16.
  return font->LineSpacingValid ? font->LineSpacing : font->Height - font->SizeAdjustHeight;
}

int Font_GetSpacing(int handle) {
  FONT_RECORD* font = Font_ResolveHandle(handle);
  // -1 stands for a bad handle but is also a spacing that Font_SetSpacing accepts, so it does not
  // prove an error.
  return font ? font->Spacing : -1;
}

int Font_GetFontInfo(char16_t* face, int* size, int* thickness, int handle, int* type, int* charSet, int* edgeSize,
                     int* italic) {
  FONT_RECORD* font = Font_ResolveHandle(handle);
  if (!font) return -1;
  // Copies the whole array and not just the name, so the caller's buffer must be as large as
  // FontName, which CopyFace fills with 256 units.
  if (face) std::memcpy(face, font->FontName, sizeof(font->FontName));
  if (size) *size = font->Size;
  if (thickness) *thickness = font->Thickness;
  if (type) *type = font->FontType;
  if (charSet) *charSet = font->CharSet;
  if (edgeSize) *edgeSize = font->EdgeSize;
  if (italic) *italic = font->Italic;
  return 0;
}

// A format set on the handle comes first, then the font's code page, then the library's current
// format. A font made with character set 1 and no format of its own gives 932.
int Font_RecordCharFormat(const FONT_RECORD* font) {
  if (font->CharCodeFormat >= 0) return font->CharCodeFormat;
  if (font->CodePage != 0xFFFF) return font->CodePage;
  return CharFormat();
}

int Font_GetHandleCharFormat(int handle) {
  FONT_RECORD* font = Font_ResolveHandle(handle);
  return font ? Font_RecordCharFormat(font) : -1;
}

int Font_SetSpacing(int pixels, int handle) {
  FONT_RECORD* font = Font_ResolveHandle(handle);
  if (!font) return -1;
  font->Spacing = pixels;
  return 0;
}

int Font_SetLineSpacing(int pixels, int handle) {
  FONT_RECORD* font = Font_ResolveHandle(handle);
  if (!font) return -1;
  font->LineSpacing = pixels;
  font->LineSpacingValid = 1;
  return 0;
}

int Font_SetHandleCharFormat(int format, int handle) {
  FONT_RECORD* font = Font_ResolveHandle(handle);
  if (!font) return -1;
  // A negative format removes the override, and Font_RecordCharFormat chooses again.
  font->CharCodeFormat = format;
  return 0;
}

int Font_SetDeleteNotify(int handle, int* notify) {
  FONT_RECORD* font = Font_ResolveHandle(handle);
  if (!font) return -1;
  font->DeleteNotify = notify;
  // Cleared at once, so a later 1 can only mean that the font was deleted after this call or that
  // the caller wrote it. Passing null ends the notification.
  if (notify) *notify = 0;
  return 0;
}

int Font_AddImageGlyphWide(int handle, const char16_t* text, int graph, int drawX, int drawY, int advance) {
  FONT_RECORD* font = Font_ResolveHandle(handle);
  if (!font || !text) return -1;
  int bytes = 0;
  uint32_t code = Char_ReadCode(text, WideFormat(), &bytes);
  FONT_GLYPH_ENTRY* entry = nullptr;
  // A character that already has an image reuses its entry, so it can be replaced even when the
  // table is full.
  for (int i = 0; i < font->ImageGlyphCount && !entry; ++i)
    if (font->ImageGlyphs[i].Code == code) entry = &font->ImageGlyphs[i];
  if (!entry) {
    if (font->ImageGlyphCount >= FONT_MAX_IMAGE_GLYPHS) return -1;
    entry = &font->ImageGlyphs[font->ImageGlyphCount++];
  }
  Font_ForgetKeptText();
  int width = 0, height = 0;
  FontGraphicsFront.QueryGraphSize(graph, &width, &height);
  *entry = FONT_GLYPH_ENTRY{};
  entry->Code = code;
  entry->InUse = 1;
  entry->IsImage = 1;
  entry->DrawX = static_cast<int16_t>(drawX);
  entry->DrawY = static_cast<int16_t>(drawY);
  entry->Advance = static_cast<int16_t>(advance);
  entry->Width = static_cast<uint16_t>(width);
  entry->Height = static_cast<uint16_t>(height);
  // For an image glyph this field holds the graph handle.
  entry->SlotIndex = graph;
  return 0;
}

int Font_AddImageGlyph(int handle, const char* text, int graph, int drawX, int drawY, int advance) {
  int format = Font_GetHandleCharFormat(handle);
  if (format < 0 || !text) return -1;
  char16_t wide[8] = {};
  // Only the first character counts: convert just that much.
  int bytes = Char_GetCharBytesAt(text, format);
  int unit = Char_GetUnitSize(format);
  if (bytes <= 0 || unit <= 0) return -1;
  // The length is given in units, not bytes: a 4-byte character in a format with 2-byte units
  // counts as 2.
  Char_ConvertString(text, bytes / unit, format, wide, sizeof(wide), WideFormat());
  return Font_AddImageGlyphWide(handle, wide, graph, drawX, drawY, advance);
}

// ---- Installed faces -------------------------------------------------------------------------------

int Font_EnumFontNamesWide(char16_t (*names)[64], int max, int japaneseOnly, int perCharSet, int charSet,
                           const char16_t* face, int checkOnly) {
  FONT_ENUM_CONTEXT context{};
  context.Face = face;
  // The Japanese-only filter is ignored when names are listed by character set.
  context.JapaneseOnly = perCharSet ? 0 : japaneseOnly;
  // A check fills no list: it returns the Found mark for the face and leaves names and max unused.
  if (checkOnly) {
    FontWin_EnumFontNames(&context, 1, charSet);
    return context.Found;
  }
  // Counting without a list goes through a list of the callee's own.
  char16_t (*temporary)[64] = nullptr;
  if (!names) {
    temporary = static_cast<char16_t (*)[64]>(Memory_Alloc(sizeof(char16_t[64]) * 4096, kModule, __LINE__));
    if (!temporary) return -1;
    // Without a caller's list the count stops at the size of the temporary one: max 0 becomes
    // 4096, while 100 stays 100.
    max = max <= 0 || max > 4096 ? 4096 : max;
  }
  context.Names = names ? names : temporary;
  context.Max = max;
  FontWin_EnumFontNames(&context, perCharSet, charSet);
  Memory_Free(temporary);
  return context.Count;
}

int Font_EnumFontNames(char (*names)[64], int max, int japaneseOnly, int perCharSet, int charSet, const char* face,
                       int checkOnly) {
  char16_t wideFace[256] = {};
  if (face) Char_ConvertString(face, -1, CharFormat(), wideFace, sizeof(wideFace), WideFormat());
  if (checkOnly || !names)
    return Font_EnumFontNamesWide(nullptr, max, japaneseOnly, perCharSet, charSet, face ? wideFace : nullptr, checkOnly);
  // With max at 0 or below, up to 4096 names may be written, so the caller's array needs that many
  // rows.
  int count = max > 0 ? max : 4096;
  char16_t (*wide)[64] = static_cast<char16_t (*)[64]>(Memory_AllocZero(sizeof(char16_t[64]) * size_t(count), kModule,
                                                                         __LINE__));
  if (!wide) return -1;
  int found = Font_EnumFontNamesWide(wide, count, japaneseOnly, perCharSet, charSet, face ? wideFace : nullptr, 0);
  // A failed listing returns -1, so the loop does not run and the -1 is passed on.
  for (int i = 0; i < found; ++i) {
    std::memset(names[i], 0, 64);
    Char_ConvertString(wide[i], 64, WideFormat(), names[i], 64, CharFormat());
  }
  Memory_Free(wide);
  return found;
}

int Font_EnumFontNamesOfCharSet(char16_t (*names)[64], int max, const char16_t* face, int charSet) {
  return Font_EnumFontNamesWide(names, max, 0, 1, charSet, face, 0);
}

int Font_IsFaceNameInstalled(const char* face, int charSet) {
  return Font_EnumFontNames(nullptr, 0, 0, 1, charSet, face, 1);
}

}  // namespace VuZor
