// The mask blends: the work surface (slot 0) drawn back onto the draw target where the mask
// (slot 1) lets it through, as the software mask keeps the new pixels where the mask byte is not 0.
// CHANNEL -1 reads the mask screen's single channel; 0..3 read alpha, red, green or blue of a mask
// graph. REVERSE lets the new pixels through where the mask is 0 instead.

// The coordinate sets are vec2 on Direct3D 11 and vec4 on Direct3D 9.
#ifndef VZ_MASK_COORDS
#define VZ_MASK_COORDS vec2
#endif
in VZ_MASK_COORDS vsTex0;
in VZ_MASK_COORDS vsTex1;
uniform sampler2D PSTex0;
uniform sampler2D PSTex1;
layout(location = 0) out vec4 Target0;

void main() {
  vec4 m = texture(PSTex1, vsTex1.xy);
#if CHANNEL == 0
  float v = m.a;
#elif CHANNEL == 2
  float v = m.g;
#elif CHANNEL == 3
  float v = m.b;
#else
  float v = m.r;
#endif
  bool open = v * 255.0 >= 0.5;
#if REVERSE
  open = !open;
#endif
  if (!open) discard;
  Target0 = texture(PSTex0, vsTex0.xy);
}
