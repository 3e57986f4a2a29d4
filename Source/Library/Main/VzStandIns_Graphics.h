// Stand-ins for the graphics module's operations that the core library calls before the graphics
// module exists. Each does nothing and returns the neutral result; the graphics module replaces
// this file.
#pragma once

namespace VuZor {

struct RECT_I {
  int left, top, right, bottom;
};

// 1 when the compact 4x4c matrices are kept in double precision, 0 for float.
int Graphics_GetMatrixDoublePrecision();

// The back-end in use (GRAPHICS_API_TYPE): 0 software, 1 Direct3D 9, 2 Direct3D 11.
int Graphics_GetApiType();

// The back-end object the on-screen log tests; null while the screen is not ready.
void* GraphicsHw_GetDirectDraw();

// 1 when the Direct3D 11 device exists.
int Graphics_D3D11_HasDevice();

// The configured screen size (640 x 480 when unset).
void Graphics_GetConfiguredScreenSize(int* width, int* height);

// The drawing area of the current draw target; empty while unset.
void Graphics_GetDrawArea(RECT_I* area);

}  // namespace VuZor
