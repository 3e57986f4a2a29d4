/*
 * Answers font calls as if no font could be made: creating, deleting and sizing a handle fail with
 * -1, while changes to the defaults are accepted with 0 and have no effect. Text widths are 0.
 * Only the parameter defaults and the delete notification write through a pointer, and both accept
 * null.
 */
#include "VzStandIns_Window.h"

namespace VuZor {

void Font_InitCreateParams(FONT_CREATE_PARAMS* params) {
  if (!params) return;
  params->FontName = nullptr;
  params->Size = 16;
  params->Thickness = 4;
  params->FontType = 1;
  params->CharSet = -1;
  params->EdgeSize = -1;
  params->Italic = 0;
}

int Font_Create(const FONT_CREATE_PARAMS*) { return -1; }

int Font_DeleteHandle(int) { return -1; }

int Font_SetDeleteNotify(int, int* notify) {
  // Cleared although the call fails, so the caller's flag holds no stale value.
  if (notify) *notify = 0;
  return -1;
}

int Font_GetSize(int) { return -1; }

int Font_DrawStringWide(int, int, const char16_t*, int, uint32_t, int, uint32_t, int) { return -1; }

int Font_GetStringWidthWide(const char16_t*, int, int, int, int) { return 0; }
int Font_GetStringWidthScaledWide(double, const char16_t*, int, int, int) { return 0; }
int Font_DrawStringScaledWide(int, int, double, const char16_t*, int, uint32_t, int, uint32_t, int) { return -1; }
// Differs from the -1 of a failed create, yet Font_IsValidHandle answers 0 for it too.
int Font_GetDefaultFontHandle() { return -2; }
int Font_SetDefaultFontName(const char*, int) { return 0; }
int Font_SetDefaultSize(int) { return 0; }
int Font_SetDefaultType(int) { return 0; }
int Font_SetDefaultThickness(int) { return 0; }
int Font_DrawStringDefault(int, int, const char*, uint32_t) { return 0; }
int Font_GetStringWidthDefault(const char*, int, int) { return 0; }
int Font_InitFontManager() { return 0; }
int Font_Terminate() { return 0; }
int Font_ReloadAll() { return 0; }
int Font_IsValidHandle(int) { return 0; }
// Leaves the output arguments unwritten, so callers must check the result before reading them.
int Font_GetFontInfo(char16_t*, int*, int*, int, int*, int*, int*, int*) { return -1; }
int Font_GetSpacing(int) { return 0; }
int Font_SetDefaultState(const char16_t*, int, int, int, int, int, int) { return 0; }
int Font_SetDefaultSpacing(int) { return 0; }

}  // namespace VuZor
