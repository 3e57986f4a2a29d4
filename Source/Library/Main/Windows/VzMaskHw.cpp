#include "VzMaskHw.h"

namespace VuZor {

int MaskHw_CreateScreenStage1(int, int) { return 0; }
int MaskHw_CreateScreenStage2(int, int) { return 0; }
int MaskHw_ReleaseScreenSurfaces() { return 0; }
int MaskHw_ReleaseAll() { return 0; }
int MaskHw_BeginMaskedDraw(const RECT_I*) { return 0; }
int MaskHw_DrawMaskedScreen(const RECT_I*) { return 0; }
int MaskHw_SelectDrawTarget() { return 0; }
int MaskHw_FillScreen(int) { return 0; }
int MaskHw_UpdateTexture(const RECT_I*) { return 0; }

}  // namespace VuZor
