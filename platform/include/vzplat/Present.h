// The software present: a window shows a device-independent bitmap through an SDL renderer, whose
// streaming texture is updated from the bitmap and copied, scaled by the renderer, into the
// destination rectangle; what lies outside it is black.
#pragma once

#include "vzplat/WinTypes.h"

#include <cstdint>
#include <vector>

namespace vzplat {

// gdi32.dll: SetDIBitsToDevice and StretchDIBits into a window's device context come here
// (vzplat/WinBitmap.h); Rectangle fills with the brush selected into it.
BOOL Rectangle(HDC dc, int left, int top, int right, int bottom);

// The next present of the calling thread waits for the display's vertical blank (the renderer's
// vsync); a present not asked to wait does not.
void Present_WaitForVerticalBlank();

// Tests: what the last present showed. With capture on, the next presents keep the pixels of the
// rendered frame (0x00RRGGBB, rows top to bottom) before they go to the screen.
struct PresentRecord {
  int count;          // presents so far
  RECT destination;   // where the bitmap went, in client pixels
  uint32_t format;    // the streaming texture's SDL pixel format
  int width, height;  // the rendered frame's size
  bool vsync;
  std::vector<uint32_t> pixels;
};
void Present_SetCapture(bool on);
PresentRecord Present_LastRecord();

}  // namespace vzplat
