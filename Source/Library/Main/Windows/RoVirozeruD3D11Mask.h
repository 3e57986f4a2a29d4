// The mask's Direct3D 11 bodies, reached through the MaskHw_ dispatchers.
#pragma once

#include "RoVirozeruD3D11Resource.h"

namespace VuZor {

struct RECT_I;

struct D3D11_MASK_OBJECTS {
  ID3D11Texture2D* image;  // the mask screen's bytes, R8 at its exact size
  ID3D11ShaderResourceView* imageView;
  int width, height;
  D3D11_MASK_DRAW_SURFACE saved;  // the drawing texture before the mask screen grew
  D3D11_MASK_DRAW_SURFACE real;   // the target a masked draw goes back to
};
extern D3D11_MASK_OBJECTS D3D11Mask;

int Mask_D3D11_CreateScreenStage1(int width, int height);
int Mask_D3D11_CreateScreenStage2(int oldWidth, int oldHeight);
int Mask_D3D11_ReleaseScreenSurfaces();
int Mask_D3D11_ReleaseAll();
int Mask_D3D11_BeginMaskedDraw(const RECT_I* rect);
int Mask_D3D11_DrawMaskedScreen(const RECT_I* rect);
int Mask_D3D11_SelectDrawTarget();
int Mask_D3D11_FillScreen(int flag);
int Mask_D3D11_UpdateTexture(const RECT_I* rect);

}  // namespace VuZor
