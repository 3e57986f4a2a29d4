// The 2D pixel programs: one text, made into the 14 untextured and the 224 textured entries by the
// defines UNTEX, KIND (the blend table's pixel kind 0..6), BT (0 no blend texture, 1 ratio, 2 wipe,
// 3 plain blend texture), PV (the pixel-variant switch: the graph texture's colour counts as white),
// OPAQUE (the texture's alpha is not used) and ATEST (the general alpha comparison).
//
// Each stage below is the fixed-function texture stage it stands for: texture, vertex colour and
// factor colour combined with the same operations and the same saturation, vertex colour always
// modulating colour and alpha. Slot 0 is the graph texture, slot 1 the blend texture; with a blend
// texture its coordinates come first in the vertex and the graph's second.

in vec4 vsColor0;
in vec2 vsTex0;
in vec2 vsTex1;
#if !UNTEX
uniform sampler2D PSTex0;
#if BT != 0
uniform sampler2D PSTex1;
#endif
#endif

layout(location = 0) out vec4 Target0;

vec3 Sat3(vec3 v) { return clamp(v, 0.0, 1.0); }
float Sat(float v) { return clamp(v, 0.0, 1.0); }

// The stage that colours the graph texel by the vertex colour: plain, inverted or times four.
vec3 GraphColor(vec3 t, vec3 d) {
#if KIND == 2 || KIND == 5
  return (1.0 - t) * d;
#elif KIND == 3 || KIND == 6
  return Sat3(4.0 * t * d);
#else
  return t * d;
#endif
}

// The comparison of an 8-bit alpha with an 8-bit reference, as the device's alpha test makes it.
bool AlphaPasses(float alpha) {
  float a = floor(alpha * 255.0 + 0.5);
  float r = floor(AlphaTestRef * 255.0 + 0.5);
#if ATEST
  switch (AlphaTestFunc) {
    case 1: return false;
    case 2: return a < r;
    case 3: return a == r;
    case 4: return a <= r;
    case 5: return a > r;
    case 6: return a != r;
    case 7: return a >= r;
    default: return true;
  }
#else
  return a > r;
#endif
}

void main() {
  vec4 d = vsColor0;
  vec3 c;
  float a;
#if UNTEX
  // One stage of the vertex colour, white standing for the factor.
#if KIND == 0
  c = d.rgb;
#elif KIND == 1
  c = d.rgb * d.a + vec3(1.0) * (1.0 - d.a);
#elif KIND == 2
  c = 1.0 - d.rgb;
#elif KIND == 3
  c = Sat3(4.0 * d.rgb);
#elif KIND == 4
  c = d.rgb * d.a;
#elif KIND == 5
  c = (1.0 - d.rgb) * d.a;
#else
  c = Sat3(4.0 * d.rgb) * d.a;
#endif
  a = d.a;
#else
#if BT == 0
  vec4 t = texture(PSTex0, vsTex0);
#else
  vec4 t = texture(PSTex0, vsTex1);
  vec4 b = texture(PSTex1, vsTex0);
  vec4 f = FactorColor;
#endif
#if PV
  t.rgb = vec3(1.0);
#endif

#if BT == 0
  // Stage 0 samples the graph; the texture's alpha is used unless OPAQUE.
  c = GraphColor(t.rgb, d.rgb);
#if OPAQUE
  a = d.a;
#else
  a = t.a * d.a;
#endif
#if KIND == 1
  c = c * a + vec3(1.0) * (1.0 - a);
#elif KIND >= 4
  c = c * d.a;
#endif

#elif KIND == 1
  // Multiply-weighted drawing has no stage program with a blend texture: the vertex colour alone.
  c = d.rgb;
  a = d.a;

#elif BT == 1
  // Ratio: the blend texture faded over the graph by the factor's alpha.
#if KIND == 3 || KIND == 6
  vec4 cur = b;
  cur = clamp(cur - t, 0.0, 1.0);
  cur = cur * f;
  cur = clamp(cur + t, 0.0, 1.0);
  c = Sat3(4.0 * cur.rgb * d.rgb);
  a = cur.a * d.a;
#if KIND == 6
  c = c * d.a;
#endif
#else
  vec4 cur = b * f.a + t * (1.0 - f.a);
#if KIND == 0 || KIND == 4
  c = cur.rgb * d.rgb;
#else
  c = (1.0 - cur.rgb) * d.rgb;
#endif
  a = cur.a * d.a;
#if KIND == 4 || KIND == 5
  c = c * d.a;
#endif
#endif

#elif BT == 2
  // Wipe: the blend texture's alpha moved by the factor's w, scaled by its z; the alpha test or
  // the blending then keeps the part of the graph on the drawn side of the border.
  float wipe = Sat(b.a + f.w);
  c = GraphColor(t.rgb, d.rgb);
#if OPAQUE
  a = Sat(f.z * d.a * wipe);
#if KIND >= 4
  c = c * d.a;
#endif
#else
  wipe = Sat(f.z * wipe);
  a = t.a * wipe * d.a;
#if KIND >= 4
  c = c * d.a;
#endif
#endif

#else
  // Plain blend texture: its alpha masks the graph.
#if KIND == 0
  c = t.rgb * d.rgb;
#elif KIND == 4
  c = t.rgb * d.a * d.rgb;
#elif KIND == 2 || KIND == 5
  c = (1.0 - t.rgb) * d.rgb;
#else
  c = Sat3(4.0 * t.rgb * d.rgb);
#endif
  a = t.a * b.a * d.a;
#if KIND == 5 || KIND == 6
  c = c * d.a;
#endif
#endif
#endif

  if (!AlphaPasses(a)) discard;
  c = Sat3(c + AddColor.rgb);
  if (MulAlphaToColor != 0.0) c = c * a;
  Target0 = vec4(c, a);
}
