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
// The Direct3D 9 model programs (VZ_D3D9) read the same values from the device's constant registers
// and widen a few switches: SKIN -1 skins when the declaration has blend elements, FOG -1 takes the
// fog mode from the bool registers, SPECMAP says a specular map is bound, LT3..LT5 type the lights
// lit per pixel, and the vertex program tells its pixel program how it lit (vsMode).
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

#ifdef VZ_D3D9
// Direct3D 9 keeps these in constant registers: LoadRegisters() copies them in.
Light Lights[6];
vec4 MatDiffuse, MatSpecular, AmbientEmissive, PowerExt, FogTerms, FogColor;
#else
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
#endif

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
      att *= cone <= 0.0 ? 0.0 : l.falloff == 1.0 ? cone : pow(cone, l.falloff);
    }
  }
  float ndotl = max(dot(n, toLight), 0.0);
  float s = 0.0;
  if (ndotl > 0.0) {
    vec3 h = normalize(toLight + normalize(-p));
    float nh = max(dot(n, h), 0.0);
    s = nh > 0.0 ? pow(nh, PowerExt.x) : 0.0;
  }
  return vec3(ndotl * att, att, s * att);
}

