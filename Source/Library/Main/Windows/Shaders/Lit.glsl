// The lit programs: three-dimensional drawing of VTX3D_NORMAL vertices (MODEL 0) and the model
// meshes (MODEL 1), made into every entry of the three-dimensional and model tables by the digits
// of the entry's index. The packer defines every switch below (0 when it does not apply):
//   VSK   vertex kind: 1 per-vertex lighting, 2 per-pixel lighting, 3 unlit, 4 shadow-map drawing,
//         5 outline, 6 outline while drawing into a shadow map
//   PSK   pixel kind: 1 per-vertex lighting, 2 per-pixel lighting, 3 unlit, 4 shadow-map drawing,
//         5 special draw mode (view normals), 6 material types 3 to 8
//   SKIN  0 world matrix, 1 four bones, 2 eight bones; BUMP: tangent frame and normal map (slot 1)
//   FOG   0 none, 1 exp, 2 exp2, 3 linear; SHADOW: shadow maps received (slots 8 to 10)
//   LT0..LT2  types of light slots 0 to 2 for per-vertex lighting (0 none, 1 point, 2 spot,
//         3 directional); NLIGHT: lights lit per pixel
//   MAT   0 normal, 1 and 2 the toon kinds, 3..8 further types; ATEST: alpha test
//   SECOND 0 one diffuse texture, 1 blend by the second's alpha, 2 add, 3 modulate, 4 modulate x2
//   GRADMUL toon 1: the diffuse gradation modulates (else blends by its alpha)
//   SPECADD toon 1: the specular gradation adds (else blends by its alpha)
//   SPHERE toon 2: 0 none, 1 multiplies, 2 adds
//   VARIANT the blend table's pixel kind of three-dimensional drawing (-1 for models)
// Lighting is that of the fixed-function pipeline, in view space, where the back end keeps the
// lights: diffuse x N.L, ambient, Blinn specular, range, attenuation and spot cone.

struct Light {
  int type;
  vec3 position;  // 16
  float range2;
  vec3 direction;  // 32
  float falloff;
  vec3 diffuse;  // 48
  float cosOuter;
  vec3 specular;  // 64
  float invCone;
  vec4 ambient;  // 80: already times the material's ambient
  vec3 attenuation;  // 96
  float lightPad;
};

// The lighting buffer sits at vertex and pixel slot 0 alike: one block serves both stages.
layout(std140) uniform VSCB0 {
  Light Lights[6];
  vec4 MatDiffuse;       // 672
  vec4 MatSpecular;      // 688
  vec4 AmbientEmissive;  // 704: global ambient x material ambient + emissive
  vec4 PowerExt;         // 720
  vec4 FogTerms;         // 736: end / (end - start), -1 / (end - start), density, e
  vec4 FogColor;         // 752
};

// The light arriving at view position p with normal n from light i: x = N.L x attenuation x
// cone, y = attenuation x cone, z = specular term; type t given when known, else read.
vec3 LightTerms(int i, int t, vec3 p, vec3 n) {
  Light l = Lights[i];
  vec3 toLight;
  float att = 1.0;
  if (t == 3) {
    toLight = -normalize(l.direction);
  } else {
    vec3 d = l.position - p;
    float dist2 = dot(d, d);
    if (dist2 > l.range2) return vec3(0.0);
    float dist = sqrt(dist2);
    toLight = d / max(dist, 1e-20);
    float a = l.attenuation.x + l.attenuation.y * dist + l.attenuation.z * dist2;
    att = a > 0.0 ? 1.0 / a : 1.0;
    if (t == 2) {
      float rho = dot(-toLight, normalize(l.direction));
      float cone = clamp((rho - l.cosOuter) * l.invCone, 0.0, 1.0);
      att *= l.falloff == 1.0 ? cone : pow(cone, l.falloff);
    }
  }
  float ndotl = max(dot(n, toLight), 0.0);
  float s = 0.0;
  if (ndotl > 0.0) {
    vec3 h = normalize(toLight + normalize(-p));
    s = pow(max(dot(n, h), 0.0), PowerExt.x);
  }
  return vec3(ndotl * att, att, s * att);
}

#ifdef VZ_VERTEX
// ---- Vertex programs ------------------------------------------------------------------------------

layout(std140) uniform VSCB2 {
  vec4 ShadowColumns[12];  // three view-projections of the shadow maps
  vec4 TexColumns[2];      // 192: the texture transform
};
#if MODEL
// Bone i's three rows at 3i; the vertex's blend indices are stored x 3.
layout(std140) uniform VSCB3 { vec4 Bones[162]; };
#endif

out vec4 vsAmbient;   // rgb: ambient of the lights + global; a: fog factor
out vec4 vsDiffuse;   // the material's diffuse colour, or the vertex's
out vec4 vsSpecular;  // the material's specular colour, or the vertex's
out vec4 vsTex;       // coordinate sets 0 and 1
out vec4 vsViewPos;   // w: specular enable
out vec3 vsViewNormal;
#if VSK == 1
out vec4 vsLight[3];  // per light slot: diffuse x N.L x att (rgb), N.L x att
out vec4 vsSpec[3];   // specular x att (rgb), att
#endif
#if BUMP && VSK == 2
out vec3 vsViewTangent;
out vec3 vsViewBinormal;
#endif
#if SHADOW && (VSK == 1 || VSK == 2)
out vec4 vsShadow[3];
#endif

vec3 Rows(vec4 r0, vec4 r1, vec4 r2, vec4 p) { return vec3(dot(p, r0), dot(p, r1), dot(p, r2)); }

void main() {
  vec3 pos = POSITION0;
  vec3 nrm = NORMAL0;
#if VSK == 5 || VSK == 6
  // The outline: the surface pushed out along its normal.
  pos += nrm * OutlineWidth.x;
#endif
  vec4 p = vec4(pos, 1.0);
  vec4 n = vec4(nrm, 0.0);
#if MODEL && SKIN >= 1
  // The first weight 1.0 takes its bone alone.
  uvec4 i0 = BLENDINDICES0;
  vec4 w0 = BLENDWEIGHT0;
  vec4 m0, m1, m2;
  if (w0.x == 1.0) {
    m0 = Bones[i0.x];
    m1 = Bones[i0.x + 1u];
    m2 = Bones[i0.x + 2u];
  } else {
    m0 = vec4(0.0);
    m1 = vec4(0.0);
    m2 = vec4(0.0);
    for (int k = 0; k < 4; ++k) {
      m0 += w0[k] * Bones[i0[k]];
      m1 += w0[k] * Bones[i0[k] + 1u];
      m2 += w0[k] * Bones[i0[k] + 2u];
    }
#if SKIN == 2
    uvec4 i1 = BLENDINDICES1;
    vec4 w1 = BLENDWEIGHT1;
    for (int k = 0; k < 4; ++k) {
      m0 += w1[k] * Bones[i1[k]];
      m1 += w1[k] * Bones[i1[k] + 1u];
      m2 += w1[k] * Bones[i1[k] + 2u];
    }
#endif
  }
  vec3 world = Rows(m0, m1, m2, p);
  vec3 worldNormal = Rows(m0, m1, m2, n);
#if BUMP
  vec3 worldTangent = Rows(m0, m1, m2, vec4(TANGENT0, 0.0));
  vec3 worldBinormal = Rows(m0, m1, m2, vec4(BINORMAL0, 0.0));
#endif
#else
  vec3 world = Rows(WorldColumns[0], WorldColumns[1], WorldColumns[2], p);
  vec3 worldNormal = Rows(WorldColumns[0], WorldColumns[1], WorldColumns[2], n);
#if BUMP
  vec3 worldTangent = Rows(WorldColumns[0], WorldColumns[1], WorldColumns[2], vec4(TANGENT0, 0.0));
  vec3 worldBinormal = Rows(WorldColumns[0], WorldColumns[1], WorldColumns[2], vec4(BINORMAL0, 0.0));
#endif
#endif
  vec4 w = vec4(world, 1.0);
  vec3 view = Rows(ViewColumns[0], ViewColumns[1], ViewColumns[2], w);
  vec3 viewNormal = Rows(ViewColumns[0], ViewColumns[1], ViewColumns[2], vec4(worldNormal, 0.0));
  float len = length(viewNormal);
  viewNormal = len > 0.0 ? viewNormal / len : viewNormal;
  vec4 v = vec4(view, 1.0);
  gl_Position = vec4(dot(v, ProjectionColumns[0]), dot(v, ProjectionColumns[1]), dot(v, ProjectionColumns[2]),
                     dot(v, ProjectionColumns[3]));

#if MODEL
  vec4 t0 = TEXCOORD0;
  vsTex = vec4(dot(t0, TexColumns[0]), dot(t0, TexColumns[1]), TEXCOORD1.xy);
#else
  vec4 t0 = vec4(TEXCOORD0, 1.0, 1.0);
  vsTex = vec4(dot(t0, TexColumns[0]), dot(t0, TexColumns[1]), TEXCOORD1);
#endif
  vsViewPos = vec4(view, SpecularEnable);
  vsViewNormal = viewNormal;
#if BUMP && VSK == 2
  vsViewTangent = Rows(ViewColumns[0], ViewColumns[1], ViewColumns[2], vec4(worldTangent, 0.0));
  vsViewBinormal = Rows(ViewColumns[0], ViewColumns[1], ViewColumns[2], vec4(worldBinormal, 0.0));
#endif
#if VSK == 5 || VSK == 6
  // The outline's colour is the outline material's diffuse.
  vsDiffuse = MatDiffuse;
#else
  vsDiffuse = DiffuseFromVertex != 0.0 ? COLOR0 : MatDiffuse;
#endif
  vsSpecular = SpecularFromVertex != 0.0 ? COLOR1 : MatSpecular;

  // Fog by view depth.
  float fog = 1.0;
#if FOG == 1
  fog = pow(FogTerms.w, -view.z * FogTerms.z);
#elif FOG == 2
  fog = pow(FogTerms.w, -(view.z * FogTerms.z) * (view.z * FogTerms.z));
#elif FOG == 3
  fog = FogTerms.x + view.z * FogTerms.y;
#endif
  vsAmbient = vec4(AmbientEmissive.rgb, clamp(fog, 0.0, 1.0));

#if SHADOW && (VSK == 1 || VSK == 2)
  for (int s = 0; s < 3; ++s)
    vsShadow[s] = vec4(dot(w, ShadowColumns[4 * s]), dot(w, ShadowColumns[4 * s + 1]), dot(w, ShadowColumns[4 * s + 2]),
                       dot(w, ShadowColumns[4 * s + 3]));
#endif

#if VSK == 1
  const int types[3] = int[3](LT0, LT1, LT2);
  for (int i = 0; i < 3; ++i) {
    vsLight[i] = vec4(0.0);
    vsSpec[i] = vec4(0.0);
    if (types[i] == 0) continue;
    vec3 l = LightTerms(i, types[i], view, viewNormal);
    vsLight[i] = vec4(Lights[i].diffuse * l.x, l.x);
    vsSpec[i] = vec4(Lights[i].specular * l.z * SpecularEnable, l.y);
    vsAmbient.rgb += Lights[i].ambient.rgb * l.y;
  }
#endif
}

#else
// ---- Pixel programs -------------------------------------------------------------------------------

layout(std140) uniform PSCB2 { vec4 ShadowParams[6]; };  // per map: bias, bias, light enables x 3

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
float MaxOf(vec3 c) { return max(c.r, max(c.g, c.b)); }

// How far light slot j (0..2) reaches past the shadow maps: 1 lit, 0 shadowed.
vec3 ShadowFactors() {
  vec3 f = vec3(1.0);
#if SHADOW && (PSK == 1 || PSK == 2)
  for (int s = 0; s < 3; ++s) {
    vec4 c = vsShadow[s];
    if (c.w <= 0.0) continue;  // an empty slot's matrix puts every point behind it
    vec3 ndc = c.xyz / c.w;
    vec2 uv = vec2(ndc.x * 0.5 + 0.5, 0.5 - ndc.y * 0.5);
    float depth = s == 0 ? texture(PSTex8, uv).r : s == 1 ? texture(PSTex9, uv).r : texture(PSTex10, uv).r;
    vec4 a = ShadowParams[2 * s], b = ShadowParams[2 * s + 1];
    float lit = ndc.z - a.x > depth ? 0.0 : 1.0;
    f *= vec3(1.0) - vec3(a.z, a.w, b.x) * (1.0 - lit);
  }
#endif
  return f;
}

#if MODEL
// The maximum-brightness colour of c through the volume texture (texel x holds the colour 2x).
vec3 MaxBrightness(vec3 c) {
  vec3 v = clamp(c, 0.0, 1.0) * 255.0;
  return texture(PSTex6, (v * 0.5 + 0.5) / 128.0).rgb;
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
  a *= FactorColor.a;
  AlphaTest(a);
  c = Sat3(c + AddColor.rgb);
#if FOG != 0
  c = mix(FogColor.rgb, c, vsAmbient.a);
#endif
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
  vec3 specMap = texture(PSTex2, vsTex.xy).rgb;
#if MAT == 1
  // Toon 1: the diffuse at full brightness in the lights' hue, shaded by the gradation at the
  // brightest lit channel; the specular likewise through its own gradation.
  vec3 c = t.rgb * md.rgb * MaxBrightness(D);
  float u = MaxOf(D + A);
  vec4 g = texture(PSTex3, vec2(u, u));
#if GRADMUL
  c = g.rgb * c;
#else
  c = g.rgb * g.a + c * (1.0 - g.a);
#endif
  if (vsViewPos.w != 0.0) {
    float us = MaxOf(S);
    vec4 gs = texture(PSTex4, vec2(us, us));
    vec3 sc = ms.rgb * MaxBrightness(S) * specMap;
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

void main() {
#if PSK == 4
  // Into a shadow map: the depth, through the alpha test.
  float a = vsDiffuse.a * texture(PSTex0, vsTex.xy).a * FactorColor.a;
  AlphaTest(a);
  Target0 = vec4(gl_FragCoord.z, gl_FragCoord.z, gl_FragCoord.z, 1.0);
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
  vec3 sh = ShadowFactors();
  vec3 D = vec3(0.0), S = vec3(0.0), Dc = vec3(0.0);
  float L = 0.0;
  for (int i = 0; i < 3; ++i) {
    D += vsLight[i].rgb * sh[i];
    S += vsSpec[i].rgb * sh[i];
    L += vsLight[i].a * sh[i];
  }
#if MODEL && MAT == 2
  const int kinds[3] = int[3](LT0, LT1, LT2);
  for (int i = 0; i < 3; ++i)
    if (kinds[i] != 0) Dc += Lights[i].diffuse;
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
    S += Lights[i].specular * l.z * f * vsViewPos.w;
    L += l.x * f;
    A += Lights[i].ambient.rgb * l.y;
    Dc += Lights[i].diffuse;
  }
  Lit(D, S, A, L, Dc, n);
#endif
}
#endif
