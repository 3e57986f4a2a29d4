// The vertex half of the lit programs (see Lit.glsl for the switches).

// ---- Vertex programs ------------------------------------------------------------------------------

#ifndef VZ_D3D9
layout(std140) uniform VSCB2 {
  vec4 ShadowColumns[12];  // three view-projections of the shadow maps
  vec4 TexColumns[2];      // 192: the texture transform
};
#if MODEL
// Bone i's three rows at 3i; the vertex's blend indices are stored x 3.
layout(std140) uniform VSCB3 { vec4 Bones[162]; };
#define BONE(i) Bones[i]
#endif
#endif

out vec4 vsAmbient;   // rgb: ambient of the lights + global; a: fog factor
out vec4 vsDiffuse;   // the material's diffuse colour, or the vertex's
out vec4 vsSpecular;  // the material's specular colour, or the vertex's
out vec4 vsTex;       // coordinate sets 0 and 1
out vec4 vsViewPos;   // w: specular enable
out vec3 vsViewNormal;
#if VSK == 1 || defined(VZ_D3D9)
out vec4 vsLight[3];  // per light slot: diffuse x N.L x att (rgb), N.L x att
out vec4 vsSpec[3];   // specular x att (rgb), att
#endif
#if BUMP && VSK == 2
out vec3 vsViewTangent;
out vec3 vsViewBinormal;
#endif
#if (SHADOW && (VSK == 1 || VSK == 2)) || defined(VZ_D3D9)
out vec4 vsShadow[3];
#endif
#ifdef VZ_D3D9
out vec4 vsLight3;      // light slot 3, lit by its bool registers (no shadow map reaches it)
out vec4 vsSpec3;
out vec3 vsLightColor;  // the lit slots' own diffuse colours, for toon type 2
flat out float vsMode;  // 0 unlit, 1 lit per vertex, 2 lit per pixel, 3 into a shadow map
#endif

vec3 Rows(vec4 r0, vec4 r1, vec4 r2, vec4 p) { return vec3(dot(p, r0), dot(p, r1), dot(p, r2)); }

void main() {
#ifdef VZ_D3D9
  LoadRegisters();
  vsMode = VSK == 1 ? 1.0 : VSK == 2 ? 2.0 : VSK == 4 ? 3.0 : 0.0;
  vsLightColor = vec3(0.0);
  vsLight3 = vec4(0.0);
  vsSpec3 = vec4(0.0);
  for (int i = 0; i < 3; ++i) {
    vsLight[i] = vec4(0.0);
    vsSpec[i] = vec4(0.0);
    vsShadow[i] = vec4(0.0, 0.0, 0.0, -1.0);
  }
#endif
  vec3 pos = POSITION0;
  vec3 nrm = NORMAL0;
#if VSK == 5 || VSK == 6
  // The outline: the surface pushed out along its normal.
  pos += nrm * OutlineWidth.x;
#endif
  vec4 p = vec4(pos, 1.0);
  vec4 n = vec4(nrm, 0.0);
#if MODEL && SKIN != 0
  // The first weight 1.0 takes its bone alone.
  uvec4 i0 = uvec4(BLENDINDICES0);
  vec4 w0 = BLENDWEIGHT0;
  vec4 m0, m1, m2;
#if SKIN < 0
  // Without blend elements in the declaration the inputs read (0, 0, 0, 1): an index 1 that no
  // skinned vertex holds (indices are stored x 3). Such a vertex takes the world matrix.
  if (BLENDINDICES0.w == 1.0) {
    m0 = WorldColumns[0];
    m1 = WorldColumns[1];
    m2 = WorldColumns[2];
  } else
#endif
  if (w0.x == 1.0) {
    m0 = BONE(i0.x);
    m1 = BONE(i0.x + 1u);
    m2 = BONE(i0.x + 2u);
  } else {
    m0 = vec4(0.0);
    m1 = vec4(0.0);
    m2 = vec4(0.0);
    for (int k = 0; k < 4; ++k) {
      m0 += w0[k] * BONE(i0[k]);
      m1 += w0[k] * BONE(i0[k] + 1u);
      m2 += w0[k] * BONE(i0[k] + 2u);
    }
#if SKIN == 2 || SKIN < 0
    uvec4 i1 = uvec4(BLENDINDICES1);
    vec4 w1 = BLENDWEIGHT1;
#if SKIN < 0
    if (BLENDINDICES1.w != 1.0)
#endif
    for (int k = 0; k < 4; ++k) {
      m0 += w1[k] * BONE(i1[k]);
      m1 += w1[k] * BONE(i1[k] + 1u);
      m2 += w1[k] * BONE(i1[k] + 2u);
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
#elif FOG < 0
  if (FogMode == 1)
    fog = pow(FogTerms.w, -view.z * FogTerms.z);
  else if (FogMode == 2)
    fog = pow(FogTerms.w, -(view.z * FogTerms.z) * (view.z * FogTerms.z));
  else if (FogMode == 3)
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
#ifdef VZ_D3D9
    vsLightColor += Lights[i].diffuse;
#endif
  }
#ifdef VZ_D3D9
  // The light digits type slots 0-2; slot 3 is lit as its bool registers say (enabled, point or
  // spot, spot).
  if (VSB[13]) {
    int type3 = VSB[15] ? 2 : VSB[14] ? 1 : 3;
    vec3 l = LightTerms(3, type3, view, viewNormal);
    vsLight3 = vec4(Lights[3].diffuse * l.x, l.x);
    vsSpec3 = vec4(Lights[3].specular * l.z * SpecularEnable, l.y);
    vsAmbient.rgb += Lights[3].ambient.rgb * l.y;
    vsLightColor += Lights[3].diffuse;
  }
#endif
#endif
}

