// The mask's hardware dispatchers: the Direct3D 9 bodies for back-end type 1, the Direct3D 11 ones
// for type 2; any other type answers as a configuration without one (nothing done, 0).
#pragma once

namespace VuZor {

struct RECT_I;

int MaskHw_CreateScreenStage1(int width, int height);
int MaskHw_CreateScreenStage2(int oldWidth, int oldHeight);
int MaskHw_ReleaseScreenSurfaces();
int MaskHw_ReleaseAll();
int MaskHw_BeginMaskedDraw(const RECT_I* rect);
int MaskHw_DrawMaskedScreen(const RECT_I* rect);
int MaskHw_SelectDrawTarget();
int MaskHw_FillScreen(int flag);
int MaskHw_UpdateTexture(const RECT_I* rect);

}  // namespace VuZor
