#include "VzStandIns_Graphics.h"

namespace VuZor {

int Graphics_GetMatrixDoublePrecision() { return 0; }

int Graphics_GetApiType() { return 0; }

void* GraphicsHw_GetDirectDraw() { return nullptr; }

int Graphics_D3D11_HasDevice() { return 0; }

void Graphics_GetConfiguredScreenSize(int* width, int* height) {
  if (width) *width = 640;
  if (height) *height = 480;
}

void Graphics_GetDrawArea(RECT_I* area) {
  if (area) area->left = area->top = area->right = area->bottom = 0;
}

}  // namespace VuZor
