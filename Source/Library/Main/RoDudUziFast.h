// Vector loops for the most used plain-blit cases onto 32-bit images. Each gives exactly the
// result of the general loops; a case they do not serve is left to those.
#pragma once

#include "RoDudUziBlend.h"

#include <cstddef>

namespace VuZor {

// true when the case was drawn here.
bool MemImg_FastPlain32(bool is32, int kind, int mode, bool graph, bool bright, bool key, const uint8_t* src,
                        ptrdiff_t srcPitch, uint8_t* dst, ptrdiff_t dstPitch, int width, int height,
                        const MEMIMG_BLEND_CTX& c);

// Turns the vector loops off (tests compare them with the general loops); returns the old value.
bool MemImg_SetFastLoops(bool on);

}  // namespace VuZor
