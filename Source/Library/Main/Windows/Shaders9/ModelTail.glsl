
// Light i's block of seven registers from `at`: view position, view direction, diffuse, specular,
// ambient x material ambient, (range squared, falloff, attenuation 0, 1), (attenuation 2,
// cos(phi / 2), 1 / (cos(theta / 2) - cos(phi / 2))).
Light LightFrom(vec4 r[7], int type) {
  Light l;
  l.type = type;
  l.position = r[0].xyz;
  l.direction = r[1].xyz;
  l.diffuse = r[2].rgb;
  l.specular = r[3].rgb;
  l.ambient = r[4];
  l.range2 = r[5].x;
  l.falloff = r[5].y;
  l.attenuation = vec3(r[5].z, r[5].w, r[6].x);
  l.cosOuter = r[6].y;
  l.invCone = r[6].z;
  l.lightPad = 0.0;
  return l;
}

void LoadRegisters() {
  const int types[6] = int[6](LT0, LT1, LT2, LT3, LT4, LT5);
#ifdef VZ_VERTEX
  for (int i = 0; i < 4; ++i) ProjectionColumns[i] = VSF[2 + i];
  for (int i = 0; i < 3; ++i) {
    ViewColumns[i] = VSF[6 + i];
    WorldColumns[i] = VSF[94 + i];
  }
  FogTerms = VSF[10];
  MatDiffuse = VSF[11];
  MatSpecular = VSF[12];
  PowerExt = VSF[13];
  AmbientEmissive = VSF[1];
  OutlineWidth = VSF[42];
  DiffuseFromVertex = VSF[43].x;
  SpecularFromVertex = VSF[43].y;
  SpecularEnable = float(SPEC);
  for (int i = 0; i < 12; ++i) ShadowColumns[i] = VSF[44 + i];
  TexColumns[0] = VSF[88];
  TexColumns[1] = VSF[89];
  FogMode = !VSB[3] ? 0 : VSB[0] ? 3 : VSB[1] ? 1 : VSB[2] ? 2 : 0;
  for (int i = 0; i < 6; ++i) {
    vec4 r[7];
    for (int k = 0; k < 7; ++k) r[k] = i < 4 ? VSF[14 + 7 * i + k] : vec4(0.0);
    Lights[i] = LightFrom(r, i < 4 ? types[i] : 0);
  }
#else
  MatDiffuse = PSF[2];
  MatSpecular = PSF[3];
  PowerExt = PSF[4];
  AmbientEmissive = PSF[1];
  FogColor = PSF[8];
  FactorColor = PSF[5];
  AddColor = vec4(PSF[22].yzw, 0.0);
  MulAlphaToColor = PSF[22].x;
  float p[16];
  for (int i = 0; i < 4; ++i)
    for (int k = 0; k < 4; ++k) p[4 * i + k] = PSF[23 + i][k];
  for (int s = 0; s < 3; ++s) {
    ShadowParams[2 * s] = vec4(p[5 * s], p[5 * s + 1], p[5 * s + 2], p[5 * s + 3]);
    ShadowParams[2 * s + 1] = vec4(p[5 * s + 4], 0.0, 0.0, 0.0);
  }
  for (int i = 0; i < 6; ++i) {
    vec4 r[7];
    for (int k = 0; k < 7; ++k) r[k] = PSF[32 + 7 * i + k];
    Lights[i] = LightFrom(r, types[i]);
  }
#endif
}
