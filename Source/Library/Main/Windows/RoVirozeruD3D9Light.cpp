// Direct3D 9 lights, material, matrices and fog: each sets the fixed-function state through the cache
// and writes the registers the built-in shaders read from the same values (layer 0 of the store).
#include <cmath>
#include <cstring>

#include "RoVirozeruD3D9Pipeline.h"
#include "RoVirozeruLight.h"
#include "RoVirozeruMatrix.h"
#include "RoVirozeruState.h"

namespace VuZor {

// Graphics_D3D9_SetLightState copies one struct over the other byte for byte. The check compares
// sizes only, so the order and meaning of the fields must be kept equal by hand.
static_assert(sizeof(LIGHT_PARAMS) == sizeof(D3DLIGHT9), "the front's lights are laid out as the device's");

namespace {

D3D9_DEVICE_STATE& S() { return D3D9State; }
bool HasDevice() { return D3D9Platform.Device != nullptr; }

// Runs before a state changes, so that geometry queued under the old state is still drawn with it.
void Flush() { Graphics_D3D9_FlushBatchAndModel(); }

// SetRenderState takes a DWORD, but the float fog states expect the float's own bit pattern, not a
// converted integer: 1.0f must arrive as 0x3F800000, not as 1.
DWORD Bits(float f) {
  DWORD v;
  std::memcpy(&v, &f, 4);
  return v;
}

// Only D3D_OK counts as success; another success code would also come back as -1.
int Result(HRESULT hr) { return hr == D3D_OK ? 0 : -1; }

void Color4(const D3DCOLORVALUE& c, float out[4]) {
  out[0] = c.r;
  out[1] = c.g;
  out[2] = c.b;
  out[3] = c.a;
}

void Product(const D3DCOLORVALUE& a, const D3DCOLORVALUE& b, float out[4]) {
  out[0] = a.r * b.r;
  out[1] = a.g * b.g;
  out[2] = a.b * b.b;
  out[3] = a.a * b.a;
}

// A row vector times the matrix: with the translation row (w 1) or without it (w 0).
void Transform(const float v[3], const MATRIX_F& m, float w, float out[4]) {
  for (int j = 0; j < 3; ++j) out[j] = v[0] * m.m[0][j] + v[1] * m.m[1][j] + v[2] * m.m[2][j] + w * m.m[3][j];
  out[3] = w;
}

// The matrix's columns as registers (the rows of its transpose).
void WriteTransposed(int first, const float m[4][4]) {
  // Element m[3][0], the x translation, lands in t[3], the last component of the first register,
  // so a dot product with (x, y, z, 1) adds it.
  float t[16];
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) t[i * 4 + j] = m[j][i];
  Graphics_D3D9_SetVertexConstants(first, t, 4);
}

// The first two registers of light i's block: its position and direction in view space.
void WriteLightPlacement(int i, const MATRIX_F& positionView, const MATRIX_F& directionView) {
  const D3DLIGHT9& L = S().lights[i];
  float block[8];
  const float position[3] = {L.Position.x, L.Position.y, L.Position.z};
  const float direction[3] = {L.Direction.x, L.Direction.y, L.Direction.z};
  Transform(position, positionView, 1.0f, block);
  Transform(direction, directionView, 0.0f, block + 4);
  // The vertex side has blocks of seven registers for lights 0 to 3 (14 to 41), the pixel side for
  // lights 0 to 5 (32 to 73). Callers must keep i below 6.
  if (i < 4) Graphics_D3D9_SetVertexConstants(14 + 7 * i, block, 2);
  Graphics_D3D9_SetPixelConstants(32 + 7 * i, block, 2);
}

// Linear terms and density share one register, so a change to one of them rewrites all four floats
// from the cache. Setters must store their new value before calling this.
void WriteFogTerms() {
  const D3D9_DEVICE_STATE& s = S();
  float f[4];
  // f is uninitialised here, so this call has to supply f[0] and f[1]; the other two are filled in
  // below.
  Graphics_FogLinearTerms(s.fogStart, s.fogEnd, f);
  f[2] = s.fogDensity;
  f[3] = 2.7182817f;
  Graphics_D3D9_SetVertexConstants(10, f, 1);
}

}  // namespace

void Graphics_D3D9_WriteBaseConstants() {
  const float vertex[4] = {0.0f, 1.0f, 0.0f, 0.0f};
  const float pixel[4] = {0.0f, 0.5f, 1.0f, 2.0f};
  Graphics_D3D9_SetVertexConstants(0, vertex, 1);
  Graphics_D3D9_SetPixelConstants(0, pixel, 1);
}

// The shaders get light ambient times material ambient ready multiplied, so this must run again
// after a light, its enable flag, the material or the global ambient changes. For light 2 the
// product goes to vertex register 32 and to pixel registers 17 and 50.
void Graphics_D3D9_StateUpdateAmbientConstants() {
  D3D9_DEVICE_STATE& s = S();
  // highestLight falls back to 0 when the last light goes off, so slot 0 is visited even then and
  // the enable test has to reject it.
  for (int i = 0; i <= s.highestLight && i < 256; ++i) {
    if (!s.lightEnable[i]) continue;
    float product[4];
    Product(s.lights[i].Ambient, s.material.Ambient, product);
    if (i < 4) {
      Graphics_D3D9_SetVertexConstants(18 + 7 * i, product, 1);
      Graphics_D3D9_SetPixelConstants(11 + 3 * i, product, 1);
    }
    if (i < 6) Graphics_D3D9_SetPixelConstants(36 + 7 * i, product, 1);
  }
  const D3DMATERIAL9& m = s.material;
  // The part that belongs to no light: global ambient times material ambient, plus emissive.
  const float global[4] = {s.ambient[0] * m.Ambient.r + m.Emissive.r, s.ambient[1] * m.Ambient.g + m.Emissive.g,
                           s.ambient[2] * m.Ambient.b + m.Emissive.b, s.ambient[3] * m.Ambient.a + m.Emissive.a};
  Graphics_D3D9_SetVertexConstants(1, global, 1);
  Graphics_D3D9_SetPixelConstants(1, global, 1);
}

int Graphics_D3D9_StateSetAmbient(uint32_t color) {
  if (!HasDevice()) return 0;
  Flush();
  // The colour is packed as 0xAARRGGBB and stored as red, green, blue, alpha: 0xFF8000FF becomes
  // about 0.502, 0, 1, 1.
  S().ambient[0] = static_cast<float>((color >> 16) & 0xFF) / 255.0f;
  S().ambient[1] = static_cast<float>((color >> 8) & 0xFF) / 255.0f;
  S().ambient[2] = static_cast<float>(color & 0xFF) / 255.0f;
  S().ambient[3] = static_cast<float>(color >> 24) / 255.0f;
  Graphics_D3D9_StateUpdateAmbientConstants();
  return Result(Graphics_D3D9_DeviceSetRenderState(D3DRS_AMBIENT, color));
}

int Graphics_D3D9_StateSetMaterial(const D3DMATERIAL9* material) {
  if (!HasDevice()) return 0;
  // The extension words come from LightState rather than the argument, so they must be set there
  // before the call. A change in them alone is enough to send the material again.
  const uint32_t* extension = LightState.materialExtension;
  const bool same = std::memcmp(&S().material, material, sizeof *material) == 0 &&
                    std::memcmp(S().materialExtension, extension, sizeof S().materialExtension) == 0;
  if (same && !S().force) return 0;
  // Under force an identical material is sent again, and the batch is not flushed first.
  if (!S().force) Flush();
  S().material = *material;
  std::memcpy(S().materialExtension, extension, sizeof S().materialExtension);
  float registers[12];
  Color4(material->Diffuse, registers);
  Color4(material->Specular, registers + 4);
  registers[8] = material->Power;
  // The three extension words are copied as raw bits, not converted to float, and fill the
  // register that starts with Power.
  for (int i = 0; i < 3; ++i) std::memcpy(&registers[9 + i], &extension[i], 4);
  Graphics_D3D9_SetVertexConstants(11, registers, 3);
  Graphics_D3D9_SetPixelConstants(2, registers, 3);
  // Has to follow the store of the new material, because the products are computed from the cached
  // one.
  Graphics_D3D9_StateUpdateAmbientConstants();
  return Result(Graphics_D3D9_DeviceSetMaterial(material));
}

int Graphics_D3D9_StateSetLightEnable(int index, int flag) {
  if (!HasDevice()) return 0;
  Flush();
  D3D9_DEVICE_STATE& s = S();
  if (index >= 0 && index < 256) {
    s.lightEnable[index] = flag;
    // Only a flag of exactly 1 can raise highestLight. Switching off the highest light searches
    // downwards for the next enabled one: with 0, 2 and 5 on, disabling 5 passes 4 and 3 and stops
    // at 2.
    if (flag == 1 && index > s.highestLight) {
      s.highestLight = index;
    } else if (flag != 1 && index == s.highestLight) {
      s.highestLight = 0;
      for (int i = index - 1; i >= 0; --i)
        if (s.lightEnable[i]) {
          s.highestLight = i;
          break;
        }
    }
    // The update skips disabled lights, so a light that has just been enabled gets its current
    // ambient product here.
    Graphics_D3D9_StateUpdateAmbientConstants();
  }
  // Each light has three boolean registers from 4 on: enabled, has a position, is a spot. Light 3
  // takes 13 to 15.
  if (D3D9Front.shadersAvailable && index >= 0 && index < 4) Graphics_D3D9_SetVertexBool(4 + 3 * index, flag);
  Graphics_D3D9_RefreshModelShaderIndex();
  return Result(Graphics_D3D9_DeviceLightEnable(static_cast<DWORD>(index), flag));
}

int Graphics_D3D9_StateSetLight(int index, const D3DLIGHT9* light) {
  if (!HasDevice()) return 0;
  Flush();
  D3D9_DEVICE_STATE& s = S();
  if (index >= 0 && index < 256) s.lights[index] = *light;
  if (index >= 0 && index < 6) {
    const D3DLIGHT9& L = *light;
    // Seven registers in order: position, direction, diffuse, specular, ambient product, then two
    // of packed scalars. WriteLightPlacement later rewrites only the first two, so they must stay
    // in front.
    float block[28];
    const float position[3] = {L.Position.x, L.Position.y, L.Position.z};
    const float direction[3] = {L.Direction.x, L.Direction.y, L.Direction.z};
    // Uses the view current at this moment; Graphics_D3D9_SetViewMatrix recomputes both registers
    // when the view changes.
    Transform(position, TransformState.viewF, 1.0f, block);
    Transform(direction, TransformState.viewF, 0.0f, block + 4);
    Color4(L.Diffuse, block + 8);
    Color4(L.Specular, block + 12);
    Product(L.Ambient, s.material.Ambient, block + 16);
    block[20] = L.Range * L.Range;
    block[21] = L.Falloff;
    block[22] = L.Attenuation0;
    block[23] = L.Attenuation1;
    // Phi and Theta are full cone angles, so the cosines are taken of their halves.
    const float outer = std::cos(L.Phi / 2.0f), inner = std::cos(L.Theta / 2.0f);
    block[24] = L.Attenuation2;
    block[25] = outer;
    // Reciprocal width of the band between the two cones: Phi 90 and Theta 60 degrees give 1 /
    // (0.866 - 0.707), about 6.29. Equal cones would divide by zero, so they get a large fixed
    // slope instead.
    block[26] = std::fabs(inner - outer) < 1e-7f ? 100000.0f : 1.0f / (inner - outer);
    block[27] = 0.0f;
    if (index < 4) {
      Graphics_D3D9_SetVertexConstants(14 + 7 * index, block, 7);
      // The shorter pixel group takes only the three colours, which start at float 8 of the block.
      Graphics_D3D9_SetPixelConstants(9 + 3 * index, block + 8, 3);
    }
    Graphics_D3D9_SetPixelConstants(32 + 7 * index, block, 7);
    Graphics_D3D9_StateUpdateAmbientConstants();
  }
  if (index >= 0 && index < 4) {
    // A directional light leaves this flag and the next one false.
    Graphics_D3D9_SetVertexBool(5 + 3 * index, light->Type == D3DLIGHT_POINT || light->Type == D3DLIGHT_SPOT);
    Graphics_D3D9_SetVertexBool(6 + 3 * index, light->Type == D3DLIGHT_SPOT);
  }
  Graphics_D3D9_RefreshModelShaderIndex();
  return Result(Graphics_D3D9_DeviceSetLight(static_cast<DWORD>(index), light));
}

// ---- Fog ----------------------------------------------------------------------------------------

int Graphics_D3D9_StateSetFogEnable(int flag) {
  if (!HasDevice()) return 0;
  // A repeated value returns before the flush, so it does not break up the batch; force sends it
  // regardless.
  if (!S().force && S().fogEnable == flag) return 0;
  Flush();
  S().fogEnable = flag;
  S().changed = 1;
  Graphics_D3D9_RefreshModelShaderIndex();
  Graphics_D3D9_SetVertexBool(3, flag != 0);
  return Result(Graphics_D3D9_DeviceSetRenderState(D3DRS_FOGENABLE, static_cast<DWORD>(flag)));
}

int Graphics_D3D9_StateSetFogVertexMode(int mode) {
  if (!HasDevice()) return 0;
  if (!S().force && S().fogVertexMode == mode) return 0;
  Flush();
  if (D3D9Front.shadersAvailable) {
    // One flag per fog formula, and a last one for any fog at all: D3DFOG_LINEAR gives 1, 0, 0, 1.
    const BOOL flags[4] = {mode == D3DFOG_LINEAR, mode == D3DFOG_EXP, mode == D3DFOG_EXP2, mode != D3DFOG_NONE};
    Graphics_D3D9_ShaderConstSet(&D3D9ShaderConstants, D3D9_CONST_VS_BOOL, 0, 0, flags, 4, 1);
  }
  S().fogVertexMode = mode;
  Graphics_D3D9_RefreshModelShaderIndex();
  return Result(Graphics_D3D9_DeviceSetRenderState(D3DRS_FOGVERTEXMODE, static_cast<DWORD>(mode)));
}

int Graphics_D3D9_StateSetFogColor(uint32_t color) {
  if (!HasDevice()) return 0;
  if (!S().force && S().fogColor == color) return 0;
  Flush();
  // The register gets alpha 1 whatever the top byte holds, while the cache and the device keep the
  // full colour.
  const float c[4] = {static_cast<float>((color >> 16) & 0xFF) / 255.0f, static_cast<float>((color >> 8) & 0xFF) / 255.0f,
                      static_cast<float>(color & 0xFF) / 255.0f, 1.0f};
  Graphics_D3D9_SetPixelConstants(8, c, 1);
  S().fogColor = color;
  return Result(Graphics_D3D9_DeviceSetRenderState(D3DRS_FOGCOLOR, color));
}

int Graphics_D3D9_StateSetFogStartEnd(float start, float end) {
  if (!HasDevice()) return 0;
  Flush();
  // Start and end are compared separately. If both change, the first write of the terms still uses
  // the old end and the second one replaces it.
  if (S().fogStart != start || S().force) {
    S().fogStart = start;
    Graphics_D3D9_DeviceSetRenderState(D3DRS_FOGSTART, Bits(start));
    WriteFogTerms();
  }
  if (S().fogEnd != end || S().force) {
    S().fogEnd = end;
    Graphics_D3D9_DeviceSetRenderState(D3DRS_FOGEND, Bits(end));
    WriteFogTerms();
  }
  return 0;
}

int Graphics_D3D9_StateSetFogDensity(float density) {
  if (!HasDevice()) return 0;
  if (!S().force && S().fogDensity == density) return 0;
  Flush();
  S().fogDensity = density;
  WriteFogTerms();
  return Result(Graphics_D3D9_DeviceSetRenderState(D3DRS_FOGDENSITY, Bits(density)));
}

// ---- Matrices -----------------------------------------------------------------------------------

int Graphics_D3D9_SetViewMatrix(const MATRIX_F* m) {
  if (!HasDevice()) return 0;
  Graphics_D3D9_DeviceSetTransform(D3DTS_VIEW, reinterpret_cast<const D3DMATRIX*>(m));
  // The light registers hold view-space values, so they are recomputed with each new view.
  // Positions go through TransformState.viewF and not m, so viewF must be up to date before this
  // call.
  WriteTransposed(6, m->m);
  // Every shader light, enabled or not, moves with the view.
  for (int i = 0; i < 6; ++i) WriteLightPlacement(i, TransformState.viewF, *m);
  return 0;
}

int Graphics_D3D9_SetViewMatrixEntry(const MATRIX_F* m) { return Graphics_D3D9_SetViewMatrix(m); }

int Graphics_D3D9_SetWorldMatrix(const MATRIX_F* m) {
  if (!HasDevice()) return 0;
  Graphics_D3D9_DeviceSetTransform(D3DTS_WORLD, reinterpret_cast<const D3DMATRIX*>(m));
  WriteTransposed(94, m->m);
  return 0;
}

// The argument is ignored: the matrix sent to the device and to vertex registers 2 to 5 is the one
// Graphics_DeviceProjection fills in.
int Graphics_D3D9_ApplyProjectionMatrix(const MATRIX_F*) {
  if (!HasDevice()) return 0;
  MATRIX_F p;
  Graphics_DeviceProjection(&p);
  Graphics_D3D9_DeviceSetTransform(D3DTS_PROJECTION, reinterpret_cast<const D3DMATRIX*>(&p));
  WriteTransposed(2, p.m);
  return 0;
}

// ---- The front's dispatcher bodies ----------------------------------------------------------------

int Graphics_D3D9_SetLightEnable(int index, int flag) { return Graphics_D3D9_StateSetLightEnable(index, flag); }

int Graphics_D3D9_SetLightState(int index, const LIGHT_PARAMS* params) {
  D3DLIGHT9 light;
  std::memcpy(&light, params, sizeof light);
  return Graphics_D3D9_StateSetLight(index, &light);
}

// Drops the device's result and returns 0, as the other fog wrappers do; the two light wrappers
// pass theirs on.
int Graphics_D3D9_SetFogColor(uint32_t color) {
  Graphics_D3D9_StateSetFogColor(color);
  return 0;
}

int Graphics_D3D9_SetFogEnable(int flag) {
  Graphics_D3D9_StateSetFogEnable(flag);
  return 0;
}

int Graphics_D3D9_ApplyFogEnable() {
  // Brings the cached flag in line with DrawState. When the two agree the setter is not called,
  // even under force.
  if (HasDevice() && S().fogEnable != DrawState.fogEnable) Graphics_D3D9_StateSetFogEnable(DrawState.fogEnable);
  return 0;
}

int Graphics_D3D9_SetFogMode(int mode) {
  Graphics_D3D9_StateSetFogVertexMode(mode);
  return 0;
}

int Graphics_D3D9_SetFogStartEnd(float start, float end) {
  Graphics_D3D9_StateSetFogStartEnd(start, end);
  return 0;
}

int Graphics_D3D9_SetMaxAnisotropy(int value) {
  Graphics_D3D9_StateSetMaxAnisotropy(value, -1);
  return 0;
}

int Graphics_D3D9_SetTextureAddressModeUV(int u, int v, int sampler) {
  Graphics_D3D9_StateSetAddressU(u, sampler);
  Graphics_D3D9_StateSetAddressV(v, sampler);
  return 0;
}

int Graphics_D3D9_SetTextureTransform(int use, const MATRIX_F* m, int stage) {
  Graphics_D3D9_StateSetTextureTransform(use, reinterpret_cast<const D3DMATRIX*>(m), stage);
  return 0;
}

int Graphics_D3D9_SetDrawAddColor(int, int, int) {
  if (!HasDevice()) return 0;
  if (!S().force) Flush();
  // The arguments are unused, so addColorF must be set before the call. The colour sits in the
  // last three components, after a 0.
  const float c[4] = {0.0f, DrawState.addColorF[0], DrawState.addColorF[1], DrawState.addColorF[2]};
  Graphics_D3D9_SetPixelConstants(22, c, 1);
  return 0;
}

int Graphics_D3D9_SetDrawMode(int mode) {
  Graphics_D3D9_StateSetDrawMode(mode);
  return 0;
}

int Graphics_D3D9_UpdateDiffuseColor() {
  const DRAW_STATE& d = DrawState;
  // Without a blend mode the alpha is opaque whatever blendParam holds. With one, blendParam 128
  // and brightness 0xFF8040 give 0x80FF8040.
  const uint32_t a = d.blendMode != 0 ? static_cast<uint32_t>(d.blendParam & 255) : 255u;
  D3D9Batch.drawColor = a << 24 | (static_cast<uint32_t>(d.brightness) & 0xFFFFFF);
  // The stages read the vertex colour only when the draw preparation saw a brightness other than
  // white; a brightness that needs them prepares the next draw again, which empties the batch
  // before the stages change.
  if ((d.brightness & 0xFFFFFF) != 0xFFFFFF && !D3D9DrawSettings.colorModulate) DrawState.deviceStateDirty = 1;
  return 0;
}

}  // namespace VuZor
