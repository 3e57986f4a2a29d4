// The draw-flag word a draw body hands to the draw preparation, the vertex types of the 2D and 3D
// batches, and the arithmetic the two back ends share.
#pragma once

#include <cstdint>

namespace VuZor {

typedef uint32_t DRAW_FLAGS;
enum : uint32_t {
  DRAW_FLAG_TRANS = 0x1,
  DRAW_FLAG_PIXEL_EXACT = 0x2,
  DRAW_FLAG_GOURAUD = 0x8,
  DRAW_FLAG_VERTEX_COLOR = 0x20,
  DRAW_FLAG_VERTEX_ALPHA = 0x40,
  DRAW_FLAG_FOG = 0x80,
  DRAW_FLAG_KEEP_PIPELINE = 0x100,
  DRAW_FLAG_LIGHTING = 0x200,
  DRAW_FLAG_SPECULAR = 0x400,
  DRAW_FLAG_DEPTH_3D = 0x800,
  DRAW_FLAG_SAMPLER_ADDRESS = 0x1000,
  DRAW_FLAG_KEEP_VERTEX_SHADER = 0x2000,
  DRAW_FLAG_CULL = 0x4000,
  DRAW_FLAG_TEXTURED = 0x8000,
  DRAW_FLAG_TEX_ALPHA = 0x10000,
  DRAW_FLAG_TEX_KEY = 0x20000,
};

enum : int {
  VTX2D_COLOR_TYPE = 0,
  VTX2D_TEX_TYPE = 1,
  VTX2D_TEX2_TYPE = 2,
  VTX3D_COLOR_TYPE = 3,
  VTX3D_TEX_TYPE = 4,
  VTX3D_NORMAL_TYPE = 5,
  VTX3D_TANGENT_TYPE = 6,
  VTX_TYPE_COUNT = 7
};
struct VTX2D_COLOR {
  float x, y, z, rhw;
  uint32_t color;
};
struct VTX2D_TEX {
  float x, y, z, rhw;
  uint32_t color;
  float u, v;
};
struct VTX2D_TEX2 {
  float x, y, z, rhw;
  uint32_t color, color2;
  float u, v;  // the blend texture's coordinates
  float u2, v2;  // the graph texture's
};
struct VTX3D_COLOR {
  float x, y, z;
  uint32_t color;
};
struct VTX3D_TEX {
  float x, y, z;
  uint32_t color;
  float u, v;
};

// The vertex fog's linear terms (f0 + depth x f1 is the fraction of colour kept) of both back ends.
// An empty range would divide by zero: it is a step at the start instead, the colour kept before it
// and none beyond it, through a slope steep enough for any depth.
inline void Graphics_FogLinearTerms(float start, float end, float out[2]) {
  if (end == start) {
    const float steep = 1e20f;
    out[0] = start * steep;
    out[1] = -steep;
  } else {
    out[0] = end / (end - start);
    out[1] = -1.0f / (end - start);
  }
}

}  // namespace VuZor
