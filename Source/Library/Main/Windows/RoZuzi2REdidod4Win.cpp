// The Live2D module's Windows part: the vendor's core library loaded by its Windows name and its
// entry points resolved by name (the platform finds the library under its own system's name).
#include "RoZuzi2REdidod4.h"

#include "VzLog.h"
#include "vzplat/Registry.h"

namespace VuZor {

// Loads the Live2D Cubism core library at run time and fills the entry table in Live2DState, so
// nothing here links against it. Live2D_LoadCoreLibrary stores the handle, then walks this table
// to look up each name; Live2D_UnloadCoreLibrary gives the handle back and clears the pointers. A
// row's index is also its slot in Live2DState.Entries, so the order here must stay in step with
// whatever reads those slots. Names are looked up undecorated, while the messages show the stdcall
// form, whose @8 means eight bytes of arguments.
const LIVE2D_ENTRY_POINT Live2D_EntryPoints[LIVE2D_ENTRY_COUNT] = {
    {"csmGetVersion", u"Error : Live2D API _csmGetVersion@0\t\t\t\t\tを取得できませんでした\n"},
    {"csmGetLatestMocVersion", u"Error : Live2D API _csmGetLatestMocVersion@0\t\t\tを取得できませんでした\n"},
    {"csmGetMocVersion", u"Error : Live2D API _csmGetMocVersion@8\t\t\t\tを取得できませんでした\n"},
    {"csmGetLogFunction", u"Error : Live2D API _csmGetLogFunction@0\t\t\t\tを取得できませんでした\n"},
    {"csmSetLogFunction", u"Error : Live2D API _csmSetLogFunction@4\t\t\t\tを取得できませんでした\n"},
    {"csmReviveMocInPlace", u"Error : Live2D API _csmReviveMocInPlace@8\t\t\t\tを取得できませんでした\n"},
    {"csmGetSizeofModel", u"Error : Live2D API _csmGetSizeofModel@4\t\t\t\tを取得できませんでした\n"},
    {"csmInitializeModelInPlace", u"Error : Live2D API _csmInitializeModelInPlace@12\t\tを取得できませんでした\n"},
    {"csmUpdateModel", u"Error : Live2D API _csmUpdateModel@4\t\t\t\t\tを取得できませんでした\n"},
    {"csmReadCanvasInfo", u"Error : Live2D API _csmReadCanvasInfo@16\t\t\t\tを取得できませんでした\n"},
    {"csmGetParameterCount", u"Error : Live2D API _csmGetParameterCount@4\t\t\tを取得できませんでした\n"},
    {"csmGetParameterIds", u"Error : Live2D API _csmGetParameterIds@4\t\t\t\tを取得できませんでした\n"},
    {"csmGetParameterMinimumValues", u"Error : Live2D API _csmGetParameterMinimumValues@4\tを取得できませんでした\n"},
    {"csmGetParameterMaximumValues", u"Error : Live2D API _csmGetParameterMaximumValues@4\tを取得できませんでした\n"},
    {"csmGetParameterDefaultValues", u"Error : Live2D API _csmGetParameterDefaultValues@4\tを取得できませんでした\n"},
    {"csmGetParameterValues", u"Error : Live2D API _csmGetParameterValues@4\t\t\tを取得できませんでした\n"},
    {"csmGetPartCount", u"Error : Live2D API _csmGetPartCount@4\t\t\t\t\tを取得できませんでした\n"},
    {"csmGetPartIds", u"Error : Live2D API _csmGetPartIds@4\t\t\t\t\tを取得できませんでした\n"},
    {"csmGetPartOpacities", u"Error : Live2D API _csmGetPartOpacities@4\t\t\t\tを取得できませんでした\n"},
    {"csmGetPartParentPartIndices", u"Error : Live2D API _csmGetPartParentPartIndices@4\t\tを取得できませんでした\n"},
    {"csmGetDrawableCount", u"Error : Live2D API _csmGetDrawableCount@4\t\t\t\tを取得できませんでした\n"},
    {"csmGetDrawableIds", u"Error : Live2D API _csmGetDrawableIds@4\t\t\t\tを取得できませんでした\n"},
    {"csmGetDrawableConstantFlags", u"Error : Live2D API _csmGetDrawableConstantFlags@4\t\tを取得できませんでした\n"},
    {"csmGetDrawableDynamicFlags", u"Error : Live2D API _csmGetDrawableDynamicFlags@4\t\tを取得できませんでした\n"},
    {"csmGetDrawableTextureIndices", u"Error : Live2D API _csmGetDrawableTextureIndices@4\tを取得できませんでした\n"},
    {"csmGetDrawableDrawOrders", u"Error : Live2D API _csmGetDrawableDrawOrders@4\t\tを取得できませんでした\n"},
    {"csmGetDrawableRenderOrders", u"Error : Live2D API _csmGetDrawableRenderOrders@4\t\tを取得できませんでした\n"},
    {"csmGetDrawableOpacities", u"Error : Live2D API _csmGetDrawableOpacities@4\t\t\tを取得できませんでした\n"},
    {"csmGetDrawableMaskCounts", u"Error : Live2D API _csmGetDrawableMaskCounts@4\t\tを取得できませんでした\n"},
    {"csmGetDrawableMasks", u"Error : Live2D API _csmGetDrawableMasks@4\t\t\t\tを取得できませんでした\n"},
    {"csmGetDrawableVertexCounts", u"Error : Live2D API _csmGetDrawableVertexCounts@4\t\tを取得できませんでした\n"},
    {"csmGetDrawableVertexPositions", u"Error : Live2D API _csmGetDrawableVertexPositions@4\tを取得できませんでした\n"},
    {"csmGetDrawableVertexUvs", u"Error : Live2D API _csmGetDrawableVertexUvs@4\t\t\tを取得できませんでした\n"},
    {"csmGetDrawableIndexCounts", u"Error : Live2D API _csmGetDrawableIndexCounts@4\t\tを取得できませんでした\n"},
    {"csmGetDrawableIndices", u"Error : Live2D API _csmGetDrawableIndices@4\t\t\tを取得できませんでした\n"},
    {"csmResetDrawableDynamicFlags", u"Error : Live2D API _csmResetDrawableDynamicFlags@4\tを取得できませんでした\n"},
};

// Returns -1 when the library cannot be loaded or an entry point is missing. The handle is stored
// before the lookups start, and the missing-entry path leaves it in place.
int Live2D_LoadCoreLibrary() {
  LIVE2D_MODULE_STATE& s = Live2DState;
  // A held handle ends the call early, so repeated calls take one reference on the library, which
  // the single FreeLibrary in the unload balances.
  if (s.CoreLibrary) return 0;
  // An empty path string selects the default file name, which is then left to the platform's
  // library search.
  const bool pathSet = s.CoreLibraryPath[0] != 0;
  HMODULE library =
      vzplat::LoadLibraryW(reinterpret_cast<LPCWSTR>(pathSet ? s.CoreLibraryPath : u"Live2DCubismCore.dll"));
  if (!library) {
    // Only a path that was set explicitly logs a failed load; when the default name is not found,
    // the return value alone tells the caller.
    if (pathSet) Log_AddTextUtf16(u"Live2DCubismCore.dll の読み込みに失敗しました\n");
    return -1;
  }
  s.CoreLibrary = library;
  Log_AddTextUtf16(u"Live2DCubismCore.dll の読み込みに成功しました\n");
  // All slots are filled before any is checked, so a missing name does not stop the later ones
  // from being resolved.
  for (int i = 0; i < LIVE2D_ENTRY_COUNT; ++i)
    s.Entries[i] = reinterpret_cast<void*>(vzplat::GetProcAddress(library, Live2D_EntryPoints[i].Name));
  // Only the first gap in table order is logged: with rows 3 and 7 both missing, the message of
  // row 3 appears and row 7 goes unmentioned.
  for (int i = 0; i < LIVE2D_ENTRY_COUNT; ++i) {
    if (!s.Entries[i]) {
      Log_AddTextUtf16(Live2D_EntryPoints[i].MissingMessage);
      return -1;
    }
  }
  return 0;
}

// Can be called with nothing loaded: the free is skipped, the slots are cleared again and the
// result is still 0.
int Live2D_UnloadCoreLibrary() {
  LIVE2D_MODULE_STATE& s = Live2DState;
  if (s.CoreLibrary) {
    vzplat::FreeLibrary(static_cast<HMODULE>(s.CoreLibrary));
    // A null handle is what lets a later Live2D_LoadCoreLibrary get past its early return and load
    // afresh.
    s.CoreLibrary = nullptr;
  }
  // The addresses point into the library's image, which may be unmapped once it is freed, so none
  // may be called after this.
  for (void*& entry : s.Entries) entry = nullptr;
  return 0;
}

}  // namespace VuZor
