// Steps of putting images into graph textures that the hardware back ends share.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

#include "RoVirozeru.h"

namespace VuZor {

// A face's source rectangle converted into `into` at (0, 0).
void Graphics_ConvertTextureFace(void* into, int pitch, const COLOR_FORMAT* format, const GRAPH_ORIG_IMAGE* image,
                                 const BASEIMAGE* color, const BASEIMAGE* alpha, int face, const RECT_I* srcRect,
                                 int conversion, int transparent);
// Mip levels made for an image that holds only its first: in two work planes (each of
// Graphics_MipPlaneBytes) whose sides are the texture rectangle's rounded up to powers of two, per
// face level 0 is converted and each further level halved from the one before. `write`(face, level)
// sends a level, whose rectangle in the texture is texRect >> level (at least one pixel), and
// answers < 0 to stop; then the result is -1, else 0.
struct GRAPH_MIP_LEVEL {
  int level;
  const uint8_t* pixels;
  int pitch;
  int width, height;  // of the level's pixels in the plane
  RECT_I rect;
};
size_t Graphics_MipPlaneBytes(const RECT_I* texRect, const COLOR_FORMAT* format);
int Graphics_MakeMipLevels(uint8_t* planes, const GRAPH_ORIG_IMAGE* image, const RECT_I* srcRect, const RECT_I* texRect,
                           int faces, int mips, const BASEIMAGE* color, const BASEIMAGE* alpha,
                           const COLOR_FORMAT* format, int conversion, int transparent,
                           const std::function<int(int face, const GRAPH_MIP_LEVEL& level)>& write);

}  // namespace VuZor
