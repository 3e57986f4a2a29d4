// The mask's Direct3D 9 bodies, reached through the MaskHw_ dispatchers.
#pragma once

#include "RoVirozeruD3D9.h"

namespace VuZor {

struct RECT_I;

struct D3D9_MASK_OBJECTS {
  IDirect3DTexture9* image;           // the mask bytes in the alpha of the mask alpha format
  IDirect3DTexture9* drawing;         // masked drawing lands here
  IDirect3DSurface9* drawingSurface;  // its level 0 (one reference held)
  int textureWidth, textureHeight;    // powers of two
  // The objects before the mask screen grew, kept until stage 2 copied them.
  IDirect3DTexture9* savedImage;
  IDirect3DTexture9* savedDrawing;
  IDirect3DSurface9* savedSurface;
  // The target a masked draw goes back to, and the drawing surface of that moment.
  IDirect3DSurface9* realSurface;
  IDirect3DSurface9* realDrawingSurface;
};
extern D3D9_MASK_OBJECTS D3D9Mask;

// The two formats the device set-up chose: the render-target format at screen depth for the drawing
// texture, and the alpha-test format at screen depth (A8R8G8B8, A1R5G5B5 or A4R4G4B4) for the image;
// D3DFMT_UNKNOWN when there is none.
D3DFORMAT Graphics_D3D9_MaskColorFormat();
D3DFORMAT Graphics_D3D9_MaskAlphaFormat();
// The surface drawing goes to without masking: the draw target graph's (or shadow map's) surface, or
// for a screen the sub back buffer when there is one, else the back buffer. No reference is held.
IDirect3DSurface9* Graphics_D3D9_DrawTargetSurface();

int Mask_D3D9_CreateScreenStage1(int width, int height);
int Mask_D3D9_CreateScreenStage2(int oldWidth, int oldHeight);
int Mask_D3D9_ReleaseScreenSurfaces();
int Mask_D3D9_ReleaseAll();
int Mask_D3D9_BeginMaskedDraw(const RECT_I* rect);
int Mask_D3D9_DrawMaskedScreen(const RECT_I* rect);
int Mask_D3D9_SelectDrawTarget();
int Mask_D3D9_FillScreen(int flag);
int Mask_D3D9_UpdateTexture(const RECT_I* rect);

}  // namespace VuZor
