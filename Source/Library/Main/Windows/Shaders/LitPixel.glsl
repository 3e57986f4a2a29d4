// The pixel half of the lit programs (see Lit.glsl for the switches).

// ---- Pixel programs -------------------------------------------------------------------------------

#ifndef VZ_D3D9
layout(std140) uniform PSCB2 { vec4 ShadowParams[6]; };  // per map: bias, bias, light enables x 3
#endif

in vec4 vsAmbient;
in vec4 vsDiffuse;
in vec4 vsSpecular;
in vec4 vsTex;
in vec4 vsViewPos;
in vec3 vsViewNormal;
#if PSK == 1
in vec4 vsLight[3];
in vec4 vsSpec[3];
#endif
#if BUMP && PSK == 2
in vec3 vsViewTangent;
in vec3 vsViewBinormal;
#endif
#if SHADOW && (PSK == 1 || PSK == 2)
in vec4 vsShadow[3];
#endif
#if defined(VZ_D3D9) && PSK == 1
in vec4 vsLight3;
in vec4 vsSpec3;
in vec3 vsLightColor;
flat in float vsMode;
#endif

uniform sampler2D PSTex0;  // first diffuse texture (white without one)
#if MODEL
uniform sampler2D PSTex1;  // normal map
uniform sampler2D PSTex2;  // specular map (white without one)
uniform sampler2D PSTex3;  // toon diffuse gradation
uniform sampler2D PSTex4;  // toon specular gradation
uniform sampler2D PSTex5;  // sphere map
uniform sampler3D PSTex6;  // colour -> its maximum-brightness colour
uniform sampler2D PSTex7;  // second diffuse texture
#endif
#if SHADOW
uniform sampler2D PSTex8;
uniform sampler2D PSTex9;
uniform sampler2D PSTex10;
#endif

layout(location = 0) out vec4 Target0;

vec3 Sat3(vec3 c) { return clamp(c, 0.0, 1.0); }
// The specular switch: the vertex program's, or on Direct3D 9 the per-pixel program's own digit.
float SpecularOn() {
#if defined(VZ_D3D9) && PSK == 2
  return float(SPEC);
#else
  return vsViewPos.w;
#endif
}
float MaxOf(vec3 c) { return max(c.r, max(c.g, c.b)); }

#if SHADOW && (PSK == 1 || PSK == 2)
// The share of the map's four texels around uv that do not lie in front of depth z, weighted as linear
// filtering weighs them. The depths are compared before they are weighed: a depth weighed between a
// near and a far texel would put a receiver behind it in full shadow along every shadow's edge.
float ShadowLit(sampler2D map, vec2 uv, float z) {
  ivec2 size = textureSize(map, 0);
  vec2 t = uv * vec2(size) - 0.5;
  vec2 w = fract(t);
  ivec2 first = ivec2(floor(t));
  float lit[4];
  for (int k = 0; k < 4; ++k) {
    ivec2 at = clamp(first + ivec2(k & 1, k >> 1), ivec2(0), size - 1);
    lit[k] = z > texelFetch(map, at, 0).r ? 0.0 : 1.0;
  }
  return mix(mix(lit[0], lit[1], w.x), mix(lit[2], lit[3], w.x), w.y);
}
#endif

// How far light slot j (0..2) reaches past the shadow maps: 1 lit, 0 shadowed.
vec3 ShadowFactors() {
  vec3 f = vec3(1.0);
#if SHADOW && (PSK == 1 || PSK == 2)
  for (int s = 0; s < 3; ++s) {
    vec4 c = vsShadow[s];
    if (c.w <= 0.0) continue;  // an empty slot's matrix puts every point behind it
    vec3 ndc = c.xyz / c.w;
    vec2 uv = vec2(ndc.x * 0.5 + 0.5, 0.5 - ndc.y * 0.5);
    vec4 a = ShadowParams[2 * s], b = ShadowParams[2 * s + 1];
    float z = ndc.z - a.x;
    float lit = s == 0 ? ShadowLit(PSTex8, uv, z) : s == 1 ? ShadowLit(PSTex9, uv, z) : ShadowLit(PSTex10, uv, z);
    f *= vec3(1.0) - vec3(a.z, a.w, b.x) * (1.0 - lit);
  }
#endif
  return f;
}

#if MODEL
// The maximum-brightness colour of c through the volume texture (texel (x, y, z) holds the colour
// (2x, 2y, 2z)).
vec3 MaxBrightness(vec3 c) {
  vec3 v = clamp(c, 0.0, 1.0) * 255.0;
#ifdef VZ_D3D9
  return texture(PSTex6, (v * 0.5 + 0.5) / 128.0).rgb;
#else
  // The volume keeps blue in its first byte, red in its third.
  return texture(PSTex6, (v * 0.5 + 0.5) / 128.0).bgr;
#endif
}
#endif

// The texel of the diffuse textures: the first, and the second combined by its blend type.
vec4 DiffuseTexel() {
  vec4 t = texture(PSTex0, vsTex.xy);
#if MODEL && SECOND != 0
  vec4 u = texture(PSTex7, vsTex.zw);
#if SECOND == 1
  t.rgb = u.rgb * u.a + t.rgb * (1.0 - u.a);
#elif SECOND == 2
  t.rgb = Sat3(t.rgb + u.rgb);
#elif SECOND == 3
  t.rgb = t.rgb * u.rgb;
#else
  t.rgb = Sat3(2.0 * t.rgb * u.rgb);
#endif
#endif
  return t;
}

void AlphaTest(float a) {
#if ATEST
  float r = floor(AlphaTestRef * 255.0 + 0.5);
#if MODEL
  if (!(floor(a * 255.0 + 0.5) > r)) discard;
#else
  float v = floor(a * 255.0 + 0.5);
  bool pass;
  switch (AlphaTestFunc) {
    case 1: pass = false; break;
    case 2: pass = v < r; break;
    case 3: pass = v == r; break;
    case 4: pass = v <= r; break;
    case 5: pass = v > r; break;
    case 6: pass = v != r; break;
    case 7: pass = v >= r; break;
    default: pass = true; break;
  }
  if (!pass) discard;
#endif
#endif
}

// The last steps every lit or unlit surface takes: alpha test, additive colour, fog.
void Finish(vec3 c, float a) {
#if MODEL
  // The mesh's blend parameter and opacity come as the factor colour's alpha.
  a *= FactorColor.a;
#endif
  AlphaTest(a);
  c = Sat3(c + AddColor.rgb);
  // The pixel programs have no fog digit: the vertex programs hand over 1 without fog.
  c = mix(FogColor.rgb, c, vsAmbient.a);
  if (MulAlphaToColor != 0.0) c *= a;
  Target0 = vec4(c, a);
}

#if !MODEL
// The blend table's pixel kind on a lit texel: plain, toward white, inverted, x4, and those
// weighted by alpha.
vec3 Variant(vec3 t, vec3 d, float a) {
#if VARIANT == 2 || VARIANT == 5
  vec3 c = (1.0 - t) * d;
#elif VARIANT == 3 || VARIANT == 6
  vec3 c = Sat3(4.0 * t * d);
#else
  vec3 c = t * d;
#endif
#if VARIANT == 1
  c = c * a + vec3(1.0) * (1.0 - a);
#elif VARIANT >= 4
  c = c * a;
#endif
  return c;
}
#endif

// The lit surface from the light sums: D (light diffuse x N.L), S (light specular), A (ambient,
// global included), L (N.L sum) and Dc (the lights' own diffuse colours, for toon type 2).
void Lit(vec3 D, vec3 S, vec3 A, float L, vec3 Dc, vec3 normal) {
  vec4 t = DiffuseTexel();
  vec4 md = vsDiffuse;
  vec4 ms = vsSpecular;
  float alpha = md.a * t.a;
#if !MODEL
  vec3 lit = Sat3(md.rgb * D + A);
  vec3 c = Variant(t.rgb, lit, alpha);
  c = Sat3(c + Sat3(ms.rgb * S));
  Finish(c, alpha);
#else
#if defined(VZ_D3D9) && !SPECMAP
  vec3 specMap = vec3(1.0);  // no map bound
#else
  vec3 specMap = texture(PSTex2, vsTex.xy).rgb;
#endif
#if MAT == 1
  // Toon 1: the diffuse at full brightness in the lights' hue, shaded by the gradation at the
  // brightest lit channel; the specular likewise through its own gradation.
  // The lights' colours count times the material's, as the fixed-function toon lighting takes them.
  vec3 dm = md.rgb * D;
  vec3 c = t.rgb * md.rgb * MaxBrightness(dm);
  float u = MaxOf(dm + A);
  vec4 g = texture(PSTex3, vec2(u, u));
#if GRADMUL
  c = g.rgb * c;
#else
  c = g.rgb * g.a + c * (1.0 - g.a);
#endif
  if (SpecularOn() != 0.0) {
    vec3 sm = ms.rgb * S;
    float us = MaxOf(sm);
    vec4 gs = texture(PSTex4, vec2(us, us));
    vec3 sc = ms.rgb * MaxBrightness(sm) * specMap;
#if SPECADD
    c = Sat3(c + gs.rgb * sc);
#else
    float k = gs.a * ms.a;
    c = gs.rgb * sc * k + c * (1.0 - k);
#endif
  }
#elif MAT == 2
  // Toon 2: the lights' colours over the ambient, the gradation at the summed N.L.
  vec3 c = t.rgb * Sat3(md.rgb * Dc + A);
#if SPHERE != 0
  vec2 suv = vec2(normal.x * 0.5 + 0.5, 0.5 - normal.y * 0.5);
  vec3 sphere = texture(PSTex5, suv).rgb;
#if SPHERE == 2
  c = Sat3(c + sphere);
#else
  c = c * sphere;
#endif
#endif
  c = c * texture(PSTex3, vec2(L, L)).rgb;
  c = Sat3(c + Sat3(ms.rgb * S) * specMap);
#else
  vec3 c = t.rgb * Sat3(md.rgb * D + A);
  c = Sat3(c + Sat3(ms.rgb * S) * specMap);
#endif
  Finish(c, alpha);
#endif
}

// Into a shadow map: the depth, through the alpha test. The alpha goes out with it for the device's
// own alpha test (Direct3D 9 tests there); the map keeps only the depth.
void Depth() {
  float a = vsDiffuse.a * texture(PSTex0, vsTex.xy).a;
#if MODEL
  a *= FactorColor.a;
#endif
  AlphaTest(a);
  Target0 = vec4(gl_FragCoord.z, gl_FragCoord.z, gl_FragCoord.z, a);
}

void main() {
#ifdef VZ_D3D9
  LoadRegisters();
#endif
#if PSK == 4
  Depth();
#elif PSK == 5
  vec3 n = normalize(vsViewNormal);
  Target0 = vec4(n * 0.5 + 0.5, 1.0);
#elif PSK == 3 || PSK == 6
  vec4 t = DiffuseTexel();
  vec4 d = vsDiffuse;
#if MODEL
  Finish(t.rgb * d.rgb, t.a * d.a);
#else
  Finish(Variant(t.rgb, d.rgb, t.a * d.a), t.a * d.a);
#endif
#elif PSK == 1
#ifdef VZ_D3D9
  // The vertex program says how it lit: its digits are not all in this program's.
  if (vsMode == 3.0) {
    Depth();
    return;
  }
  if (vsMode == 0.0) {
    vec4 t = DiffuseTexel();
    Finish(t.rgb * vsDiffuse.rgb, t.a * vsDiffuse.a);
    return;
  }
#endif
  vec3 sh = ShadowFactors();
  vec3 D = vec3(0.0), S = vec3(0.0), Dc = vec3(0.0);
  float L = 0.0;
  for (int i = 0; i < 3; ++i) {
    D += vsLight[i].rgb * sh[i];
    S += vsSpec[i].rgb * sh[i];
    L += vsLight[i].a * sh[i];
  }
#ifdef VZ_D3D9
  D += vsLight3.rgb;
  S += vsSpec3.rgb;
  L += vsLight3.a;
#endif
#if MODEL && MAT == 2
#ifdef VZ_D3D9
  Dc = vsLightColor;
#else
  const int kinds[3] = int[3](LT0, LT1, LT2);
  for (int i = 0; i < 3; ++i)
    if (kinds[i] != 0) Dc += Lights[i].diffuse;
#endif
#endif
  Lit(D, S, vsAmbient.rgb, L, Dc, normalize(vsViewNormal));
#else
  // Per pixel: the same sums at every pixel, with the normal map when there is one.
  vec3 n = normalize(vsViewNormal);
#if BUMP
  vec3 m = texture(PSTex1, vsTex.xy).rgb * 2.0 - 1.0;
  n = normalize(normalize(vsViewTangent) * m.x + normalize(vsViewBinormal) * m.y + n * m.z);
#endif
  vec3 sh = ShadowFactors();
  vec3 D = vec3(0.0), S = vec3(0.0), A = vsAmbient.rgb, Dc = vec3(0.0);
  float L = 0.0;
  for (int i = 0; i < NLIGHT; ++i) {
    int type = Lights[i].type;
    if (type < 1 || type > 3) continue;
    vec3 l = LightTerms(i, type, vsViewPos.xyz, n);
    float f = i < 3 ? sh[i] : 1.0;
    D += Lights[i].diffuse * l.x * f;
    S += Lights[i].specular * l.z * f * SpecularOn();
    L += l.x * f;
    A += Lights[i].ambient.rgb * l.y;
    Dc += Lights[i].diffuse;
  }
  Lit(D, S, A, L, Dc, n);
#endif
}
