// The mask's hardware dispatchers. The Direct3D bodies come with the Direct3D back ends; until then
// every back-end type answers as a configuration without one: nothing is done and 0 is returned.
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
