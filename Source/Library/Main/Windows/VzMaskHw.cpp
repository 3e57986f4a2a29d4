/*
 * Forwards the mask operations to the Direct3D 9 or Direct3D 11 functions according to
 * GRAPHICS_API_TYPE, holding no state of its own.
 */
#include "VzMaskHw.h"

#include "RoVirozeruD3D11Mask.h"
#include "RoVirozeruD3D9Mask.h"
#include "VzGraphicsHw.h"

namespace VuZor {

// Contains the return statement and pastes the call onto both prefixes, so an operation added here
// needs a function of the same name and arguments in both back ends.
#define VZ_MASK_DISPATCH(call) \
  return GRAPHICS_API_TYPE == 1 ? Mask_D3D9_##call : GRAPHICS_API_TYPE == 2 ? Mask_D3D11_##call : 0

int MaskHw_CreateScreenStage1(int width, int height) { VZ_MASK_DISPATCH(CreateScreenStage1(width, height)); }
int MaskHw_CreateScreenStage2(int oldWidth, int oldHeight) {
  VZ_MASK_DISPATCH(CreateScreenStage2(oldWidth, oldHeight));
}
int MaskHw_ReleaseScreenSurfaces() { VZ_MASK_DISPATCH(ReleaseScreenSurfaces()); }
int MaskHw_ReleaseAll() { VZ_MASK_DISPATCH(ReleaseAll()); }
int MaskHw_BeginMaskedDraw(const RECT_I* rect) { VZ_MASK_DISPATCH(BeginMaskedDraw(rect)); }
int MaskHw_DrawMaskedScreen(const RECT_I* rect) { VZ_MASK_DISPATCH(DrawMaskedScreen(rect)); }
int MaskHw_SelectDrawTarget() { VZ_MASK_DISPATCH(SelectDrawTarget()); }
int MaskHw_FillScreen(int flag) { VZ_MASK_DISPATCH(FillScreen(flag)); }
int MaskHw_UpdateTexture(const RECT_I* rect) { VZ_MASK_DISPATCH(UpdateTexture(rect)); }

#undef VZ_MASK_DISPATCH

}  // namespace VuZor
