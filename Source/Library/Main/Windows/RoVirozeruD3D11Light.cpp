// Direct3D 11 lights, material, matrices and fog: the front's fixed-function values cached and
// written into the shared constant buffers at the byte layouts the built-in programs read.
#include <cmath>
#include <cstring>

#include "RoVirozeruD3D11Pipeline.h"
#include "RoVirozeruLight.h"
#include "RoVirozeruMatrix.h"
#include "RoVirozeruState.h"
#include "VzGraphicsHw.h"
#include "VzMath.h"
#include "ZaDezoz.h"

namespace VuZor {

namespace {

// Keeps the fixed-function lighting, fog and transform state in D3D11State and mirrors it into
// constant buffers. A typical setter returns early if the value is unchanged and force is off,
// flushes queued draws, stores the value, then copies it into a buffer and marks that dirty.
// Light, material and global ambient changes also run Graphics_D3D11_UpdateLightConstants, since
// the ambient terms are products of several cached values. The matrix setters write straight
// through, with no comparison or flush. The functions near the end mostly adapt front calls to
// these setters.
D3D11_DEVICE_STATE& S() { return D3D11State; }

// Geometry still queued was meant for the old values, so both the vertex batch and a pending model
// draw must go out before state changes.
void FlushBatch() {
  GraphicsHw_FlushVertexBatch(0);
  if (Model_IsDrawPending()) Model_FlushPendingDraw();
}

uint8_t* Bytes(int buffer) { return Graphics_D3D11_ConstantBytes(buffer); }
void Dirty(int buffer) {
  if (S().constantBuffers[buffer]) S().constantBuffers[buffer]->dirty = 1;
}
// The offset is in bytes but n counts floats. Writing 3 floats leaves the fourth of a 16-byte row
// untouched, and the light layout stores separate scalars there.
void Put(int buffer, int offset, const float* v, int n) {
  uint8_t* p = Bytes(buffer);
  if (p) std::memcpy(p + offset, v, size_t(n) * 4);
  Dirty(buffer);
}
void PutFloat(int buffer, int offset, float v) { Put(buffer, offset, &v, 1); }

// `rows` columns of the row-major matrix, each as a row of four floats.
void PutColumns(int buffer, int offset, const float m[4][4], int rows) {
  float c[4][4];
  for (int j = 0; j < rows; ++j)
    for (int i = 0; i < 4; ++i) c[j][i] = m[i][j];
  // Only the filled rows are copied: 3 rows are 12 floats, or 48 bytes. The rest of c is never
  // set.
  Put(buffer, offset, &c[0][0], rows * 4);
}

// The view-space position (with translation) and direction (without) of light i under the view v.
void WriteLightView(int i, const float (*v)[4]) {
  const D3D11_LIGHT_CACHE& l = S().lights[i];
  float p[3], d[3];
  for (int k = 0; k < 3; ++k) {
    p[k] = l.position[0] * v[0][k] + l.position[1] * v[1][k] + l.position[2] * v[2][k] + v[3][k];
    d[k] = l.direction[0] * v[0][k] + l.direction[1] * v[1][k] + l.direction[2] * v[2][k];
  }
  const int base = D3D11_LIGHT_STRIDE * i;
  // Three floats at 16 and 32 end at 28 and 44, so the squared range and falloff stored there
  // survive a view change.
  Put(D3D11_CB_LIGHTING, base + 16, p, 3);
  Put(D3D11_CB_LIGHTING, base + 32, d, 3);
}

void Identity(float m[4][4]) {
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) m[i][j] = i == j ? 1.0f : 0.0f;
}

}  // namespace

// Writes no constant; the new value is announced through the changed flag alone.
int Graphics_D3D11_SetLightingEnable(int flag) {
  if (!Graphics_D3D11_HasDevice()) return -1;
  if (S().lightingEnable == flag && !S().force) return 0;
  FlushBatch();
  S().lightingEnable = flag;
  S().changed = 1;
  return 0;
}

// Does not flush, so callers must have done so before changing the values multiplied here.
void Graphics_D3D11_UpdateLightConstants() {
  if (!Graphics_D3D11_HasDevice()) return;
  D3D11_DEVICE_STATE& s = S();
  for (int i = 0; i <= s.highestLight && i < 6; ++i) {
    // A disabled light keeps its old ambient bytes; enabling it runs this function again and fills
    // them in.
    if (!s.lightEnable[i]) continue;
    float a[4];
    for (int k = 0; k < 4; ++k) a[k] = s.lights[i].ambient[k] * s.material.ambient[k];
    Put(D3D11_CB_LIGHTING, D3D11_LIGHT_STRIDE * i + 80, a, 4);
  }
  float g[4];
  // Per channel, a global ambient of 0.5, material ambient of 0.4 and emissive of 0.1 give 0.5 *
  // 0.4 + 0.1 = 0.3.
  for (int k = 0; k < 4; ++k) g[k] = s.globalAmbient[k] * s.material.ambient[k] + s.material.emissive[k];
  Put(D3D11_CB_LIGHTING, D3D11_LIGHTING_AMBIENT_EMISSIVE, g, 4);
}

int Graphics_D3D11_StateSetLightEnable(int index, int flag) {
  if (!Graphics_D3D11_HasDevice()) return -1;
  if (index < 0 || index > 5) return -1;
  D3D11_DEVICE_STATE& s = S();
  if (s.lightEnable[index] == flag && !s.force) return 0;
  FlushBatch();
  // Must be stored before the search below, which reads this entry to step past the light just
  // turned off.
  s.lightEnable[index] = flag;
  if (flag == 1 && index > s.highestLight) s.highestLight = index;
  // With lights 0 and 3 on, turning 3 off walks down through 2 and 1 to 0. The search stops at 0
  // even if that light is off, and the constant update then skips it.
  if (flag != 1 && index == s.highestLight)
    while (s.highestLight > 0 && !s.lightEnable[s.highestLight]) --s.highestLight;
  s.changed = 1;
  Graphics_D3D11_UpdateLightConstants();
  return 0;
}

int Graphics_D3D11_StateSetLightParams(int index, const LIGHT_PARAMS* p) {
  if (!Graphics_D3D11_HasDevice()) return -1;
  if (index < 0 || index > 5 || !p) return -1;
  // Starts zeroed so the byte comparison with the cached light does not meet leftover values in
  // members that are not assigned.
  D3D11_LIGHT_CACHE l = {};
  l.type = p->type;
  std::memcpy(l.diffuse, p->diffuse, sizeof l.diffuse);
  std::memcpy(l.specular, p->specular, sizeof l.specular);
  std::memcpy(l.ambient, p->ambient, sizeof l.ambient);
  std::memcpy(l.position, p->position, sizeof l.position);
  std::memcpy(l.direction, p->direction, sizeof l.direction);
  l.range = p->range;
  l.falloff = p->falloff;
  l.attenuation[0] = p->attenuation0;
  l.attenuation[1] = p->attenuation1;
  l.attenuation[2] = p->attenuation2;
  l.theta = p->theta;
  l.phi = p->phi;
  D3D11_DEVICE_STATE& s = S();
  if (std::memcmp(&s.lights[index], &l, sizeof l) == 0 && !s.force) return 0;
  FlushBatch();
  s.lights[index] = l;
  const int base = D3D11_LIGHT_STRIDE * index;
  uint8_t* b = Bytes(D3D11_CB_LIGHTING);
  if (b) {
    // Clears the whole slot so nothing of the previous light remains; the Put calls below mark the
    // buffer dirty.
    std::memset(b + base, 0, D3D11_LIGHT_STRIDE);
    std::memcpy(b + base, &l.type, 4);
  }
  // The front's current view, also when it has not been sent yet.
  WriteLightView(index, TransformState.viewF.m);
  // Stored squared, so a range of 100 is written as 10000.
  PutFloat(D3D11_CB_LIGHTING, base + 28, l.range * l.range);
  PutFloat(D3D11_CB_LIGHTING, base + 44, l.falloff);
  Put(D3D11_CB_LIGHTING, base + 48, l.diffuse, 3);
  Put(D3D11_CB_LIGHTING, base + 64, l.specular, 3);
  // Raw ambient for now; for an enabled light the final update overwrites the same offset with the
  // product of light and material ambient.
  Put(D3D11_CB_LIGHTING, base + 80, l.ambient, 4);
  Put(D3D11_CB_LIGHTING, base + 96, l.attenuation, 3);
  // theta and phi are full cone angles in radians, so half of each is measured from the light's
  // axis.
  const float ci = std::cos(l.theta / 2.0f), co = std::cos(l.phi / 2.0f);
  PutFloat(D3D11_CB_LIGHTING, base + 60, co);
  // Scale for the fade between the two cones. With theta 60 and phi 90 degrees, 1 / (0.866 -
  // 0.707) is about 6.29. Equal cones would divide by zero, so they get a very steep 100000
  // instead.
  PutFloat(D3D11_CB_LIGHTING, base + 76, std::fabs(ci - co) < 1e-7f ? 100000.0f : 1.0f / (ci - co));
  Graphics_D3D11_UpdateLightConstants();
  return 0;
}

// Needs a non-null material, as the comparison reads it straight away.
int Graphics_D3D11_StateSetMaterial(const D3D11_MATERIAL_CACHE* m) {
  if (!Graphics_D3D11_HasDevice()) return -1;
  D3D11_DEVICE_STATE& s = S();
  if (std::memcmp(&s.material, m, sizeof *m) == 0 && !s.force) return 0;
  FlushBatch();
  s.material = *m;
  Put(D3D11_CB_LIGHTING, D3D11_LIGHTING_MATERIAL_DIFFUSE, m->diffuse, 4);
  Put(D3D11_CB_LIGHTING, D3D11_LIGHTING_MATERIAL_SPECULAR, m->specular, 4);
  // Zero, negative and NaN powers all become 1e-11. The cache keeps the caller's own value, so
  // repeating the same material still counts as unchanged.
  PutFloat(D3D11_CB_LIGHTING, D3D11_LIGHTING_POWER, m->power > 1e-11f ? m->power : 1e-11f);
  Put(D3D11_CB_LIGHTING, D3D11_LIGHTING_POWER + 4, m->extension, 3);
  s.changed = 1;
  // The material's ambient and emissive colours reach the buffer only through this call.
  Graphics_D3D11_UpdateLightConstants();
  return 0;
}

namespace {
// Shared by the three switches below, which differ only in the cached field and the buffer offset.
// A nonzero flag is written as 1.0, whatever its value.
int SetTransformSwitch(int* field, int flag, int offset) {
  if (!Graphics_D3D11_HasDevice()) return -1;
  if (*field == flag && !S().force) return 0;
  FlushBatch();
  *field = flag;
  PutFloat(D3D11_CB_TRANSFORM, offset, flag ? 1.0f : 0.0f);
  S().changed = 1;
  return 0;
}
}  // namespace

int Graphics_D3D11_StateSetSpecularEnable(int flag) {
  return SetTransformSwitch(&S().specularEnable, flag, D3D11_TRANSFORM_SPECULAR_ENABLE);
}
int Graphics_D3D11_StateSetDiffuseFromVertex(int flag) {
  return SetTransformSwitch(&S().diffuseFromVertex, flag, D3D11_TRANSFORM_DIFFUSE_FROM_VERTEX);
}
int Graphics_D3D11_StateSetSpecularFromVertex(int flag) {
  return SetTransformSwitch(&S().specularFromVertex, flag, D3D11_TRANSFORM_SPECULAR_FROM_VERTEX);
}

int Graphics_D3D11_StateSetFogEnable(int flag) {
  if (!Graphics_D3D11_HasDevice()) return -1;
  if (S().fogEnable == flag && !S().force) return 0;
  FlushBatch();
  S().fogEnable = flag;
  S().changed = 1;
  return 0;
}

int Graphics_D3D11_StateSetFogMode(int mode) {
  if (!Graphics_D3D11_HasDevice()) return -1;
  if (S().fogMode == mode && !S().force) return 0;
  FlushBatch();
  S().fogMode = mode;
  S().changed = 1;
  return 0;
}

// The top byte takes part in the comparison but not in the colour: 0x00FF8000 becomes 1.0, 0.502,
// 0.0 with a fixed alpha of 1.
int Graphics_D3D11_StateSetFogColor(uint32_t color) {
  if (!Graphics_D3D11_HasDevice()) return -1;
  if (S().fogColor == color && !S().force) return 0;
  FlushBatch();
  S().fogColor = color;
  const float c[4] = {float((color >> 16) & 255) / 255.0f, float((color >> 8) & 255) / 255.0f,
                      float(color & 255) / 255.0f, 1.0f};
  Put(D3D11_CB_LIGHTING, D3D11_LIGHTING_FOG_COLOR, c, 4);
  S().changed = 1;
  return 0;
}

// Rewrites all four fog floats together from the cache, so the cached start, end and density must
// be current before the call.
int Graphics_D3D11_StateWriteFogConstants() {
  if (!Graphics_D3D11_HasDevice()) return -1;
  const D3D11_DEVICE_STATE& s = S();
  float f[4];
  Graphics_FogLinearTerms(s.fogStart, s.fogEnd, f);
  f[2] = s.fogDensity;
  // Euler's number, the base for exponential fog.
  f[3] = 2.7182817f;
  Put(D3D11_CB_LIGHTING, D3D11_LIGHTING_FOG, f, 4);
  return 0;
}

int Graphics_D3D11_StateSetFogStartEnd(float start, float end) {
  if (!Graphics_D3D11_HasDevice()) return -1;
  // Flushes even when both values stay the same; only the constant write depends on a difference
  // or on force.
  FlushBatch();
  D3D11_DEVICE_STATE& s = S();
  const bool changed = s.fogStart != start || s.fogEnd != end;
  s.fogStart = start;
  s.fogEnd = end;
  if (changed || s.force) Graphics_D3D11_StateWriteFogConstants();
  s.changed = 1;
  return 0;
}

int Graphics_D3D11_StateSetFogDensity(float density) {
  if (!Graphics_D3D11_HasDevice()) return -1;
  if (S().fogDensity == density && !S().force) return 0;
  FlushBatch();
  S().fogDensity = density;
  Graphics_D3D11_StateWriteFogConstants();
  S().changed = 1;
  return 0;
}

int Graphics_D3D11_StateSetGlobalAmbient(const float ambient[4]) {
  if (!Graphics_D3D11_HasDevice()) return -1;
  // Compares 16 bytes, so the caller must supply four floats.
  if (std::memcmp(S().globalAmbient, ambient, 16) == 0 && !S().force) return 0;
  FlushBatch();
  std::memcpy(S().globalAmbient, ambient, 16);
  Graphics_D3D11_UpdateLightConstants();
  S().changed = 1;
  return 0;
}

int Graphics_D3D11_StateSetTextureTransform(int mode, const MATRIX_F* m) {
  if (!Graphics_D3D11_HasDevice()) return -1;
  D3D11_DEVICE_STATE& s = S();
  // Only a repeated mode 0 can be skipped. With any other mode the matrix may have changed while
  // the mode stayed the same.
  if (s.textureTransformMode == 0 && mode == 0 && !s.force) return 0;
  FlushBatch();
  s.textureTransformMode = mode;
  // Any mode other than 1, or a missing matrix, falls back to identity.
  if (mode == 1 && m)
    std::memcpy(s.textureTransform, m->m, sizeof s.textureTransform);
  else
    Identity(s.textureTransform);
  // Two columns are enough to produce the new u and v.
  PutColumns(D3D11_CB_SHADOW, D3D11_SHADOW_TEXTURE_TRANSFORM, s.textureTransform, 2);
  return 0;
}

int Graphics_D3D11_StateSetOutlineWidth(float width) {
  if (!Graphics_D3D11_HasDevice()) return -1;
  if (S().outlineWidth == width && !S().force) return 0;
  FlushBatch();
  S().outlineWidth = width;
  const float v[4] = {width, width, width, width};
  Put(D3D11_CB_TRANSFORM, D3D11_TRANSFORM_OUTLINE, v, 4);
  return 0;
}

int Graphics_D3D11_SetWorldMatrix(const MATRIX_F* m) {
  if (!Graphics_D3D11_HasDevice()) return -1;
  // Vectors are rows here, so the fourth column of an affine matrix is 0, 0, 0, 1 and need not be
  // sent.
  PutColumns(D3D11_CB_TRANSFORM, D3D11_TRANSFORM_WORLD, m->m, 3);
  return 0;
}

// Besides storing the matrix, this recomputes the view-space lights from their cached positions
// and directions, so lights set earlier follow the new view.
int Graphics_D3D11_SetViewMatrix(const MATRIX_F* m) {
  if (!Graphics_D3D11_HasDevice()) return -1;
  // Disabled lights move too, so enabling one later needs no new view matrix.
  for (int i = 0; i < 6; ++i) WriteLightView(i, m->m);
  PutColumns(D3D11_CB_TRANSFORM, D3D11_TRANSFORM_VIEW, m->m, 3);
  return 0;
}

int Graphics_D3D11_SetWorldMatrixEntry(const MATRIX_F* m) { return Graphics_D3D11_SetWorldMatrix(m) < 0 ? -1 : 0; }
int Graphics_D3D11_SetViewMatrixEntry(const MATRIX_F* m) { return Graphics_D3D11_SetViewMatrix(m) < 0 ? -1 : 0; }

int Graphics_D3D11_StateSetViewportMatrix(const MATRIX_F* m) {
  if (!Graphics_D3D11_HasDevice()) return -1;
  PutColumns(D3D11_CB_TRANSFORM, D3D11_TRANSFORM_VIEWPORT, m->m, 4);
  return 0;
}

// All four columns go out, because a perspective projection puts its w term in the fourth.
int Graphics_D3D11_StateSetProjectionMatrix(const MATRIX_F* m) {
  if (!Graphics_D3D11_HasDevice()) return -1;
  PutColumns(D3D11_CB_TRANSFORM, D3D11_TRANSFORM_PROJECTION, m->m, 4);
  return 0;
}

// Ignores its argument and asks Graphics_DeviceProjection for the matrix; the area's viewport
// matrix is sent along with it.
int Graphics_D3D11_ApplyProjectionMatrix(const MATRIX_F*) {
  if (!Graphics_D3D11_HasDevice()) return -1;
  MATRIX_F p;
  Graphics_DeviceProjection(&p);
  Graphics_D3D11_StateSetViewportMatrix(&TransformState.areaViewportF);
  Graphics_D3D11_StateSetProjectionMatrix(&p);
  return 0;
}

int Graphics_D3D11_SetLightEnable(int index, int flag) { return Graphics_D3D11_StateSetLightEnable(index, flag); }
int Graphics_D3D11_SetLightState(int index, const LIGHT_PARAMS* params) {
  return Graphics_D3D11_StateSetLightParams(index, params);
}
// Reports success even when the setter fails for want of a device.
int Graphics_D3D11_SetFogColor(uint32_t color) {
  Graphics_D3D11_StateSetFogColor(color);
  return 0;
}
int Graphics_D3D11_SetFogEnable(int flag) {
  if (!Graphics_D3D11_HasDevice()) return 0;
  Graphics_D3D11_StateSetFogEnable(flag);
  return 0;
}
int Graphics_D3D11_SetFogMode(int mode) {
  if (!Graphics_D3D11_HasDevice()) return 0;
  Graphics_D3D11_StateSetFogMode(mode);
  return 0;
}
int Graphics_D3D11_SetFogStartEnd(float start, float end) {
  Graphics_D3D11_StateSetFogStartEnd(start, end);
  return 0;
}
int Graphics_D3D11_ApplyFogEnable() {
  // Brings the device side in line with the front's fog switch and does nothing when they already
  // agree.
  if (Graphics_D3D11_HasDevice() && S().fogEnable != DrawState.fogEnable)
    Graphics_D3D11_StateSetFogEnable(DrawState.fogEnable);
  return 0;
}

// Has no cached copy to compare with, so each call flushes. The fourth component is 0, and
// negative inputs stay negative.
int Graphics_D3D11_SetDrawAddColor(int red, int green, int blue) {
  if (!Graphics_D3D11_HasDevice()) return -1;
  FlushBatch();
  const float c[4] = {float(red) / 255.0f, float(green) / 255.0f, float(blue) / 255.0f, 0.0f};
  Put(D3D11_CB_PIXEL, D3D11_PIXEL_ADD_COLOR, c, 4);
  return 0;
}

uint32_t Graphics_D3D11_PackDrawColor() {
  const DRAW_STATE& d = DrawState;
  // Without a blend mode the colour is fully opaque. The parameter is masked, not clamped, so 256
  // would give 0.
  const uint32_t a = d.blendMode != 0 ? uint32_t(d.blendParam & 255) : 255u;
  const uint32_t r = (uint32_t(d.brightness) >> 16) & 255, g = (uint32_t(d.brightness) >> 8) & 255,
                 b = uint32_t(d.brightness) & 255;
  // Brightness 0xFF8040 with no blending packs to 0xFFFF8040 in BGRA order and to 0xFF4080FF
  // otherwise.
  return D3D11Front.vertexColorBgra ? (a << 24 | r << 16 | g << 8 | b) : (a << 24 | b << 16 | g << 8 | r);
}

// Needed after a change of brightness, blend mode or blend parameter, since quads copy this packed
// colour when they are started.
int Graphics_D3D11_UpdateDiffuseColor() {
  D3D11Batch.drawColor = Graphics_D3D11_PackDrawColor();
  return 0;
}

int Graphics_D3D11_SetDrawMode(int mode) {
  Graphics_D3D11_StateSetSamplingMode(mode);
  return 0;
}

int Graphics_D3D11_SetTextureAddressModeUV(int u, int v, int sampler) {
  Graphics_D3D11_StateSetAddressU(u, sampler);
  Graphics_D3D11_StateSetAddressV(v, sampler);
  return 0;
}

int Graphics_D3D11_SetTextureTransform(int use, const MATRIX_F* m, int) {
  Graphics_D3D11_StateSetTextureTransform(use, m);
  return 0;
}

// Returns the version times 100, or 0 without a device or for an unlisted feature level.
int Graphics_D3D11_GetShaderVersion() {
  if (!Graphics_D3D11_HasDevice()) return 0;
  switch (int(D3D11Platform.FeatureLevel)) {
    case 0x9100:  // levels 9_1, 9_2 and 9_3
    case 0x9200:
    case 0x9300: return 200;
    case D3D_FEATURE_LEVEL_10_0:
    case D3D_FEATURE_LEVEL_10_1: return 400;
    case D3D_FEATURE_LEVEL_11_0:
    case D3D_FEATURE_LEVEL_11_1: return 500;
    default: return 0;
  }
}

// Ignores both arguments and raises the two dirty flags; no device object is touched here.
int Graphics_D3D11_InvalidateShaderState(int, int) {
  D3D11DrawSettings.pipelineDirty = 1;
  D3D11State.changed = 1;
  return 0;
}

// Clears cached values only: constant buffers keep their bytes, and the material, fog and matrices
// are left as they are. With highestLight at 0 and each light off, the next ambient update writes
// just the global term.
void Graphics_D3D11_ResetLightCache() {
  D3D11_DEVICE_STATE& s = S();
  std::memset(s.lights, 0, sizeof s.lights);
  std::memset(s.lightEnable, 0, sizeof s.lightEnable);
  std::memset(s.globalAmbient, 0, sizeof s.globalAmbient);
  s.lightingEnable = 0;
  s.highestLight = 0;
}

}  // namespace VuZor
