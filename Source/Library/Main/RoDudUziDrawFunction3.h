// Solid-colour drawing: one colour preparation and one set of per-pixel rules, shared by the
// filled rectangle and the other shape kernels.
#pragma once

#include "RoDudUzi.h"

#include <cstdint>

namespace VuZor {

struct MEMIMG_SOLID {
  int depth;       // 16 or 32
  int mode;        // after the parameter gate
  uint32_t color;  // prepared: brightness applied
};

// Decides a solid-colour call: false when nothing is to be drawn (palette, alpha or single-channel
// destination, or a mode or parameter that draws nothing).
// lines: the line kernels do not test the alpha flag.
bool MemImg_SolidPrepare(const MEMIMG* dst, uint32_t color, MEMIMG_SOLID* out, bool lines = false);

// Writes count pixels of one row from px on.
void MemImg_SolidSpan(const MEMIMG_SOLID& solid, uint8_t* px, int count);

// The filled rectangle within the image itself, whatever the draw area: the fill of a graph, not a
// draw.
void MemImg_FillSolidRect(MEMIMG* dst, const MEMIMG_RECT* rect, uint32_t color);

}  // namespace VuZor
