/*
 * Reads the current draw target back as one pixel value, a rectangle in a base image or a
 * rectangle in a graph. The single pixel comes from the device on the hardware path and from a
 * memory image otherwise. Base-image copies go through a locked view, while graph captures are
 * passed on with the target's surface and mip level.
 */
#include "RoVirozeruCapture.h"

#include "RoVirozeru.h"
#include "RoVirozeruScreen.h"
#include "RoVirozeruState.h"
#include "VzBaseImage.h"
#include "Windows/VzGraphicsHw.h"

#include <cstring>

namespace VuZor {

MEMIMG* Graphics_GetDrawTargetImage() {
  if (GRAPH_RECORD* g = Graphics_GetGraphRecord(DrawState.renderTarget[0])) return &g->Image;
  return Graphics_GetSoftScreenImage();
}

int Graphics_GetPixelColor(int x, int y) {
  const DRAW_STATE& s = DrawState;
  if (x < 0 || y < 0 || x >= s.targetWidth || y >= s.targetHeight) return -1;
  if (Graphics_HardwarePath()) return static_cast<int>(GraphicsHw_GetPixel(x, y));
  const MEMIMG* image = Graphics_GetDrawTargetImage();
  if (!MemImg_IsValid(image) || x >= image->width || y >= image->height) return -1;
  const int bytes = image->store->bytesPerPixel;
  // Widened before multiplying, so that a row offset past the int range still forms the right
  // address.
  const uint8_t* p = image->pixels + static_cast<int64_t>(y) * image->store->pitch + static_cast<int64_t>(x) * bytes;
  const int depth = Graphics_GetScreenBitDepth();
  if (depth == 16 && bytes == 2) {
    uint16_t v;
    std::memcpy(&v, p, 2);
    return v;
  }
  if (depth == 32 && bytes == 4) {
    // The top byte carries no colour: without it a white pixel would read as the failure value.
    uint32_t v;
    std::memcpy(&v, p, 4);
    return static_cast<int>(v & 0xFFFFFFu);
  }
  return -1;
}

int Graphics_CopyScreenToBaseImage(int x1, int y1, int x2, int y2, BASEIMAGE* image) {
  return Graphics_CopyScreenToBaseImageAt(x1, y1, x2, y2, image, 0, 0);
}

int Graphics_CopyScreenToBaseImageAt(int x1, int y1, int x2, int y2, BASEIMAGE* image, int destX, int destY) {
  // A negative destination would be written outside the image.
  if (!image || x1 < 0 || y1 < 0 || x1 >= x2 || y1 >= y2 || destX < 0 || destY < 0) return -1;
  // Columns 10 to 110 placed at destX 20 need a width of at least 120; the 64-bit sums cannot
  // wrap.
  if (image->Width < int64_t{x2} - x1 + destX || image->Height < int64_t{y2} - y1 + destY) return -1;
  const RECT_I rect{x1, y1, x2, y2};
  BASEIMAGE view{};
  if (Graphics_LockDrawTargetRect(&rect, &view, -1, -1, -1, 1, 0) < 0) return -1;
  // The view's pixels are copied while the lock is held, and the unlock follows only a lock that
  // succeeded.
  BaseImage_BltAll(destX, destY, &view, image);
  Graphics_UnlockDrawTarget();
  return 0;
}

int Graphics_CaptureScreenToGraph(int x1, int y1, int x2, int y2, int graph) {
  const GRAPH_RECORD* g = Graphics_GetGraphRecord(graph);
  if (!g) return -1;
  // The rectangle lands at 0, 0 and must match the graph's size exactly.
  if (g->Width != int64_t{x2} - x1 || g->Height != int64_t{y2} - y1) return -1;
  const DRAW_STATE& s = DrawState;
  return Graphics_CopyScreenRectToGraph(s.renderTarget[0], s.renderTargetSurface[0], s.renderTargetMip[0], x1, y1, x2,
                                        y2, 0, 0, graph);
}

}  // namespace VuZor
