// The graphics front's use of Windows objects: bitmaps seen as base images.
#pragma once

namespace VuZor {

struct BASEIMAGE;
struct COLOR_FORMAT;

// The bitmap's pixels, in the given layout, as a base image that borrows them (rows padded to
// four bytes); -1 when the bitmap cannot be read.
int GraphicsWin_WrapBitmap(const COLOR_FORMAT* format, void* bitmap, BASEIMAGE* out);

}  // namespace VuZor
