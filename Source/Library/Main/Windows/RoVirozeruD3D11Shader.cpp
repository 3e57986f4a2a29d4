// The Direct3D 11 built-in shader objects and input layouts: the standard, mask and copy programs
// made at device start-up, the three-dimensional choice made on first use, and the indexed draw of
// caller vertices.
#include <cstring>

#include "RoVirozeruD3D11Pipeline.h"
#include "RoVirozeruLight.h"
#include "RoVirozeruState.h"
#include "VzLog.h"

namespace VuZor {

// Turns unpacked shader code into Direct3D 11 objects and input layouts, and draws vertices handed
// over by the caller. The base code must be unpacked, as CreateBaseShaders does, before
// CreateBaseInputLayouts reads it. Shaders for three-dimensional drawing are chosen from the
// current light, fog, blend and shadow state and cached here by index when first needed. A user
// draw grows and fills the common buffers, binds layout and shaders, applies the pending state and
// then draws. D3D11State mirrors what is bound, so a bind that would change nothing is skipped
// unless its force flag is set.
D3D11_SHADER_OBJECTS D3D11Shaders;

namespace {

template <class T>
void ReleaseArray(T** objects, int count, ULONG (*release)(T*)) {
  // Empty slots are skipped, so an array left half filled by a failed creation can be released the
  // same way as a full one.
  for (int i = 0; i < count; ++i)
    if (objects[i]) {
      release(objects[i]);
      objects[i] = nullptr;
    }
}

}  // namespace

// Failure is returned as -1 - i, which keeps index 0 apart from success: a failure at index 3
// gives -4, and CreateBaseShaders gets 3 back with -1 - r. Objects made before the failure stay in
// the array.
int Graphics_D3D11_CreateVertexShaders(const SHADER_CODE_ENTRY* code, ID3D11VertexShader** objects, int count) {
  for (int i = 0; i < count; ++i) {
    if (Graphics_D3D11_DeviceCreateVertexShader(code[i].code, SIZE_T(code[i].size), nullptr, &objects[i]) != 0) {
      objects[i] = nullptr;
      return -1 - i;
    }
  }
  return 0;
}

// Uses the same return code as the vertex version, so CreateBaseShaders can decode both in one
// place.
int Graphics_D3D11_CreatePixelShaders(const SHADER_CODE_ENTRY* code, ID3D11PixelShader** objects, int count) {
  for (int i = 0; i < count; ++i) {
    if (Graphics_D3D11_DeviceCreatePixelShader(code[i].code, SIZE_T(code[i].size), nullptr, &objects[i]) != 0) {
      objects[i] = nullptr;
      return -1 - i;
    }
  }
  return 0;
}

int Graphics_D3D11_CreateBaseShaders() {
  // Releasing first keeps a repeated call from overwriting live pointers. With no device it
  // returns -1, which is ignored here.
  Graphics_D3D11_ReleaseBaseShaders();
  Log_AddTextUtf16(u"シェーダーコード関係の初期化.... ");
  D3D11Front.shadersAvailable = 1;
  if (!Graphics_D3D11_UnpackBaseShaderCode()) {
    Log_AddTextUtf16(u"シェーダーコードを展開するメモリ領域の確保に失敗しました\n");
    D3D11Front.shadersAvailable = 0;
    return -1;
  }
  const SHADER_CODE_ENTRY* base = D3D11ShaderCode.base;
  D3D11_SHADER_OBJECTS& o = D3D11Shaders;
  // One run of neighbouring entries in the base code and the array that receives its objects.
  // Exactly one of vertex and pixel is set, and the loop below picks the creating function by
  // testing vertex.
  struct Group {
    int first, count;
    ID3D11VertexShader** vertex;
    ID3D11PixelShader** pixel;
    const char16_t* message;
  };
  const Group groups[] = {
      {D3D11_BASE_VERTEX, 7, o.vertex, nullptr,
       u"標準描画用の複雑な処理を行わない頂点シェーダーオブジェクト No.%d の作成に失敗しました\n"},
      {D3D11_BASE_PIXEL_NOTEX, 14, nullptr, o.pixelNoTex,
       u"固定機能パイプライン互換のピクセルシェーダーオブジェクト( テクスチャなし ) No.%d の作成に失敗しました\n"},
      {D3D11_BASE_PIXEL_TEX, 224, nullptr, &o.pixelTex[0][0],
       u"固定機能パイプライン互換のピクセルシェーダーオブジェクト( テクスチャあり ) No.%d の作成に失敗しました\n"},
      {D3D11_BASE_MASK, 1, nullptr, &o.mask, u"マスク処理用のピクセルシェーダーオブジェクト No.%d の作成に失敗しました\n"},
      {D3D11_BASE_MASK_REVERSE, 1, nullptr, &o.maskReverse,
       u"反転効果マスク処理用のピクセルシェーダーオブジェクト No.%d の作成に失敗しました\n"},
      {D3D11_BASE_MASK_CHANNEL, 4, nullptr, o.maskChannel,
       u"マスク処理用のピクセルシェーダーオブジェクト No.%d の作成に失敗しました\n"},
      {D3D11_BASE_MASK_CHANNEL_REVERSE, 4, nullptr, o.maskChannelReverse,
       u"反転効果マスク処理用のピクセルシェーダーオブジェクト No.%d の作成に失敗しました\n"},
      {D3D11_BASE_COPY_VERTEX, 1, &o.copyVertex, nullptr,
       u"単純転送用の頂点シェーダーオブジェクト No.%d の作成に失敗しました\n"},
      {D3D11_BASE_COPY_VERTEX8, 1, &o.copyVertex8, nullptr,
       u"テクスチャ座標8個の単純転送用の頂点シェーダーオブジェクト No.%d の作成に失敗しました\n"},
      {D3D11_BASE_COPY_PIXEL, 1, nullptr, &o.copyPixel,
       u"単純転送用のピクセルシェーダーオブジェクト No.%d の作成に失敗しました\n"},
  };
  for (const Group& g : groups) {
    const int r = g.vertex ? Graphics_D3D11_CreateVertexShaders(base + g.first, g.vertex, g.count)
                           : Graphics_D3D11_CreatePixelShaders(base + g.first, g.pixel, g.count);
    // The first failure ends the loop and marks the shaders unavailable. Objects already made stay
    // until ReleaseBaseShaders runs.
    if (r < 0) {
      Log_AddFormatUtf16(g.message, -1 - r);
      D3D11Front.shadersAvailable = 0;
      return -1;
    }
  }
  Log_AddTextUtf16(u"成功\n");
  return 0;
}

int Graphics_D3D11_ReleaseBaseShaders() {
  if (!Graphics_D3D11_HasDevice()) return -1;
  // Both shader stages are unbound before anything is released, so the state record does not go on
  // comparing against pointers to freed objects.
  Graphics_D3D11_StateClearVertexShader(0);
  if (D3D11State.pixelShader || D3D11State.force) {
    Graphics_D3D11_ContextPSSetShader(nullptr, nullptr, 0);
    D3D11State.pixelShader = nullptr;
    D3D11State.pixelShaderOwned = 0;
    D3D11State.changed = 1;
  }
  D3D11_SHADER_OBJECTS& o = D3D11Shaders;
  ReleaseArray(o.vertex, VTX_TYPE_COUNT, Graphics_D3D11_ReleaseVertexShader);
  ReleaseArray(o.pixelNoTex, 14, Graphics_D3D11_ReleasePixelShader);
  ReleaseArray(&o.pixelTex[0][0], 224, Graphics_D3D11_ReleasePixelShader);
  ReleaseArray(&o.mask, 1, Graphics_D3D11_ReleasePixelShader);
  ReleaseArray(&o.maskReverse, 1, Graphics_D3D11_ReleasePixelShader);
  ReleaseArray(o.maskChannel, 4, Graphics_D3D11_ReleasePixelShader);
  ReleaseArray(o.maskChannelReverse, 4, Graphics_D3D11_ReleasePixelShader);
  ReleaseArray(&o.copyVertex, 1, Graphics_D3D11_ReleaseVertexShader);
  ReleaseArray(&o.copyVertex8, 1, Graphics_D3D11_ReleaseVertexShader);
  ReleaseArray(&o.copyPixel, 1, Graphics_D3D11_ReleasePixelShader);
  // The three-dimensional and model shaders are not made by CreateBaseShaders, yet they are
  // released with its set. The nulled slots make the code that creates them on demand build them
  // again.
  ReleaseArray(o.normal3DVertex, D3D11_NORMAL3D_SHADER_COUNT, Graphics_D3D11_ReleaseVertexShader);
  ReleaseArray(o.normal3DPixel, D3D11_NORMAL3D_SHADER_COUNT, Graphics_D3D11_ReleasePixelShader);
  ReleaseArray(o.modelVertex, D3D11_MODEL_SHADER_COUNT, Graphics_D3D11_ReleaseVertexShader);
  ReleaseArray(o.modelPixel, D3D11_MODEL_SHADER_COUNT, Graphics_D3D11_ReleasePixelShader);
  return 0;
}

// The condition groups as (flag && mode != 5), so mode 5 gives 0 even when the flag is set.
int Graphics_D3D11_AlphaTestModeActive(int flag, int mode) { return flag && mode != 5 ? 1 : 0; }

// Packs the drawing state into two indices, vs and ps, into the normal3D code, creates a shader
// whose slot is still empty, and binds it if it differs from the current one. Returns 1 on success
// and 0 on failure, the reverse of the 0 and -1 used by most functions here.
int Graphics_D3D11_Shader_Normal3DDraw_Setup() {
  // The code sizes and the light tables read below come from this unpacking, so it has to succeed
  // first.
  if (!Graphics_D3D11_UnpackNormal3DShaderCode()) return 0;
  const D3D11_DEVICE_STATE& s = D3D11State;
  const D3D11_DRAW_SETTINGS& d = D3D11DrawSettings;
  const int opaque = (!d.userBlend[8] && !d.userBlend[9] && !s.depthStencilDesc.DepthEnable) ? 1 : 0;
  if (opaque != d.opaqueSource) Graphics_D3D11_SetOpaqueSourceFlag(opaque);
  int row = d.userBlend[0];
  // The later test wins: with alpha in the target and a texture whose userBlend[9] is 1, row
  // becomes 14 and then 1.
  if (row == 0) {
    if (D3D11Front.targetHasAlpha) row = 14;
    if (d.texture && d.userBlend[9] == 1) row = 1;
  } else if (row == 3) {
    row = 16;
  }
  // Row indexes the blend table directly, so a value outside 0 to 32 falls back to row 0.
  if (row < 0 || row > 32) row = 0;
  const int variant = D3D11_BlendModeTable[row].kind;
  const int shadow = DrawState.shadowMapSlotCount > 0 ? 1 : 0;  // shadow maps applied to this drawing
  const int a = d.alphaTestBit;
  // The mask keeps fog within 0 to 3, so fog + 4 * shadow gives eight distinct values, 0 to 7.
  const int fog = s.fogEnable ? (s.fogMode & 3) : 0;
  const LIGHT_COMBINATION_TABLES& t = D3D11ShaderCode.lights;
  int vs, ps;
  // Drawing into a shadow map ignores lights, fog and blending; only the alpha test bit selects
  // between pixel shaders.
  if (DrawState.shadowMapDrawing) {
    vs = D3D11_3D_SHADOWMAP_VS;
    ps = D3D11_3D_SHADOWMAP_PS + a;
  } else if (!s.lightingEnable) {
    vs = D3D11_3D_UNLIT_VS + fog;
    // The alpha test bit is the lowest place and variant the next: variant 3 with the bit set
    // gives offset 7.
    ps = D3D11_3D_UNLIT_PS + variant * 2 + a;
  } else {
    int types[6], kinds[3], enabled = 0;
    for (int i = 0; i < 6; ++i) {
      types[i] = s.lightEnable[i] ? s.lights[i].type & 3 : 0;
      if (s.lightEnable[i]) ++enabled;
    }
    // Reduces four type values to three kinds for the pixel side: 3 becomes 2, 1 and 2 become 1,
    // and 0 stays 0.
    for (int i = 0; i < 3; ++i) kinds[i] = types[i] == 3 ? 2 : types[i] ? 1 : 0;
    // Six types of two bits each form an index from 0 to 4095. Types 1, 3, 0, 0, 0, 0 give 1024 +
    // 768 = 1792.
    const int six = t.sixLight[types[0] * 1024 + types[1] * 256 + types[2] * 64 + types[3] * 16 + types[4] * 4 + types[5]];
    const int perPixelVs = D3D11_3D_PIXEL_LIGHT_VS + fog + 4 * shadow;
    // Mixed places, from the lowest: alpha test bit, variant (7 values), six, shadow. With shadow
    // 1, six 10, variant 2 and the bit set, the offset is ((84 + 10) * 7 + 2) * 2 + 1 = 1321.
    const int perPixelPs = D3D11_3D_PIXEL_LIGHT_PS + ((shadow * 84 + six) * 7 + variant) * 2 + a;
    const SHADER_CODE_ENTRY* code = D3D11ShaderCode.normal3D;
    // Per-pixel lighting needs more than three enabled lights and code for both shaders. Otherwise
    // the other branch runs, and its indices take in the first three lights alone.
    if (enabled > 3 && code[perPixelVs].size > 0 && code[perPixelPs].size > 0) {
      vs = perPixelVs;
      ps = perPixelPs;
    } else {
      // Types 1, 3, 0 look up entry 16 + 12 = 28. Fog 2 with shadow 1 then adds 20 * 6 = 120 to
      // the value found there.
      vs = D3D11_3D_VERTEX_LIGHT_VS + t.threeLight[types[0] * 16 + types[1] * 4 + types[2]] + 20 * (fog + 4 * shadow);
      ps = D3D11_3D_VERTEX_LIGHT_PS + ((t.threeKind[kinds[0] * 9 + kinds[1] * 3 + kinds[2]] + 10 * shadow) * 7 + variant) * 2 + a;
    }
  }
  D3D11_SHADER_OBJECTS& o = D3D11Shaders;
  const SHADER_CODE_ENTRY* code = D3D11ShaderCode.normal3D;
  // A filled slot skips creation. On failure the slot is nulled again, so the next draw makes
  // another attempt instead of binding a bad pointer.
  if (!o.normal3DVertex[vs] &&
      (code[vs].size == 0 ||
       Graphics_D3D11_DeviceCreateVertexShader(code[vs].code, SIZE_T(code[vs].size), nullptr, &o.normal3DVertex[vs]) != 0)) {
    o.normal3DVertex[vs] = nullptr;
    Log_AddTextUtf16(u"Graphics_D3D11_Shader_Normal3DDraw_Setup で頂点シェーダーの作成に失敗しました\n");
    return 0;
  }
  if ((D3D11State.vertexShader != o.normal3DVertex[vs] || D3D11State.force) && Graphics_D3D11_HasDevice()) {
    Graphics_D3D11_ContextVSSetShader(o.normal3DVertex[vs], nullptr, 0);
    D3D11State.vertexShader = o.normal3DVertex[vs];
    D3D11State.vertexShaderOwned = 0;
    D3D11State.changed = 1;
  }
  // A geometry shader left from an earlier draw would sit between the two stages chosen here, so
  // it is removed.
  if (D3D11State.geometryShader) Graphics_D3D11_StateClearGeometryShader();
  if (!o.normal3DPixel[ps] &&
      (code[ps].size == 0 ||
       Graphics_D3D11_DeviceCreatePixelShader(code[ps].code, SIZE_T(code[ps].size), nullptr, &o.normal3DPixel[ps]) != 0)) {
    o.normal3DPixel[ps] = nullptr;
    Log_AddTextUtf16(u"Graphics_D3D11_Shader_Normal3DDraw_Setup でピクセルシェーダーの作成に失敗しました\n");
    return 0;
  }
  if ((D3D11State.pixelShader != o.normal3DPixel[ps] || D3D11State.force) && Graphics_D3D11_HasDevice()) {
    Graphics_D3D11_ContextPSSetShader(o.normal3DPixel[ps], nullptr, 0);
    D3D11State.pixelShader = o.normal3DPixel[ps];
    D3D11State.pixelShaderOwned = 0;
    D3D11State.changed = 1;
  }
  return 1;
}

// ---- Input layouts --------------------------------------------------------------------------------

namespace {
// The list ends at the first entry without a semantic name. The limit covers a table that is full
// and has no such entry.
int CountElements(const D3D11_INPUT_ELEMENT_DESC* e, int max) {
  int n = 0;
  while (n < max && e[n].SemanticName) ++n;
  return n;
}
}  // namespace

int Graphics_D3D11_CreateBaseInputLayouts() {
  Graphics_D3D11_ReleaseBaseInputLayouts();
  Log_AddTextUtf16(u"各種 ID3D11InputLayout の作成.... ");
  const SHADER_CODE_ENTRY* base = D3D11ShaderCode.base;
  for (int t = 0; t < VTX_TYPE_COUNT; ++t) {
    // The elements are copied so that the colour format can be changed for this device without
    // touching the shared table.
    D3D11_INPUT_ELEMENT_DESC e[11];
    const int n = CountElements(D3D11_VertexTypes[t].elements, 11);
    std::memcpy(e, D3D11_VertexTypes[t].elements, sizeof(e[0]) * size_t(n));
    if (D3D11Front.vertexColorBgra)
      for (int i = 0; i < n; ++i)
        if (std::strcmp(e[i].SemanticName, "COLOR") == 0) e[i].Format = DXGI_FORMAT_B8G8R8A8_UNORM;
    const SHADER_CODE_ENTRY& vs = base[D3D11_BASE_VERTEX + t];
    // Direct3D checks the elements against the input signature in the vertex shader code, so each
    // type is paired with the code at its own offset from D3D11_BASE_VERTEX.
    if (Graphics_D3D11_DeviceCreateInputLayout(e, UINT(n), vs.code, SIZE_T(vs.size), &D3D11Shaders.layouts[t]) != 0) {
      D3D11Shaders.layouts[t] = nullptr;
      Log_AddTextUtf16(u"標準描画用の ID3D11InputLayout の作成に失敗\n");
      return -1;
    }
  }
  const DXGI_FORMAT f2 = DXGI_FORMAT_R32G32_FLOAT;
  const D3D11_INPUT_ELEMENT_DESC copy[3] = {{"POSITION", 0, f2, 0, 0, D3D11_INPUT_PER_VERTEX_DATA, 0},
                                            {"TEXCOORD", 0, f2, 0, 8, D3D11_INPUT_PER_VERTEX_DATA, 0},
                                            {"TEXCOORD", 1, f2, 0, 16, D3D11_INPUT_PER_VERTEX_DATA, 0}};
  const SHADER_CODE_ENTRY& cv = base[D3D11_BASE_COPY_VERTEX];
  if (Graphics_D3D11_DeviceCreateInputLayout(copy, 3, cv.code, SIZE_T(cv.size), &D3D11Shaders.copyLayout) != 0) {
    D3D11Shaders.copyLayout = nullptr;
    Log_AddTextUtf16(u"単純転送用の ID3D11InputLayout の作成に失敗\n");
    return -1;
  }
  D3D11_INPUT_ELEMENT_DESC copy8[9];
  copy8[0] = {"POSITION", 0, f2, 0, 0, D3D11_INPUT_PER_VERTEX_DATA, 0};
  // After the 8-byte position the coordinates follow in steps of 8 bytes: index 0 lies at offset 8
  // and index 7 at 64, for a 72-byte vertex.
  for (int i = 0; i < 8; ++i) copy8[1 + i] = {"TEXCOORD", UINT(i), f2, 0, UINT(8 + 8 * i), D3D11_INPUT_PER_VERTEX_DATA, 0};
  const SHADER_CODE_ENTRY& cv8 = base[D3D11_BASE_COPY_VERTEX8];
  if (Graphics_D3D11_DeviceCreateInputLayout(copy8, 9, cv8.code, SIZE_T(cv8.size), &D3D11Shaders.copyLayout8) != 0) {
    D3D11Shaders.copyLayout8 = nullptr;
    Log_AddTextUtf16(u"テクスチャ座標8個の単純転送用の ID3D11InputLayout の作成に失敗\n");
    return -1;
  }
  Log_AddTextUtf16(u"成功\n");
  return 0;
}

int Graphics_D3D11_ReleaseBaseInputLayouts() {
  if (!Graphics_D3D11_HasDevice()) return -1;
  ReleaseArray(D3D11Shaders.layouts, VTX_TYPE_COUNT, Graphics_D3D11_ReleaseInputLayout);
  ReleaseArray(&D3D11Shaders.copyLayout, 1, Graphics_D3D11_ReleaseInputLayout);
  ReleaseArray(&D3D11Shaders.copyLayout8, 1, Graphics_D3D11_ReleaseInputLayout);
  return 0;
}

// Writes the elements in memory order and returns their number, from 6 up to 12, so the caller's
// array must hold 12. The offsets must match the model vertices byte for byte.
int Graphics_D3D11_ModelLayoutElements(int bump, int skinning, D3D11_INPUT_ELEMENT_DESC* e) {
  const D3D11_INPUT_CLASSIFICATION v = D3D11_INPUT_PER_VERTEX_DATA;
  int n = 0;
  e[n++] = {"POSITION", 0, DXGI_FORMAT_R32G32B32_FLOAT, 0, 0, v, 0};
  e[n++] = {"NORMAL", 0, DXGI_FORMAT_R32G32B32_FLOAT, 0, 12, v, 0};
  e[n++] = {"COLOR", 0, DXGI_FORMAT_R8G8B8A8_UNORM, 0, 24, v, 0};
  e[n++] = {"COLOR", 1, DXGI_FORMAT_R8G8B8A8_UNORM, 0, 28, v, 0};
  e[n++] = {"TEXCOORD", 0, DXGI_FORMAT_R32G32B32A32_FLOAT, 0, 32, v, 0};
  e[n++] = {"TEXCOORD", 1, DXGI_FORMAT_R32G32B32A32_FLOAT, 0, 48, v, 0};
  if (bump) {
    e[n++] = {"TANGENT", 0, DXGI_FORMAT_R32G32B32_FLOAT, 0, 64, v, 0};
    e[n++] = {"BINORMAL", 0, DXGI_FORMAT_R32G32B32_FLOAT, 0, 76, v, 0};
  }
  // The fixed part ends at byte 64. Tangent and binormal add 12 bytes each, which moves the blend
  // data to 88.
  const UINT c = bump ? 88 : 64;
  if (skinning == 1 || skinning == 2) {
    e[n++] = {"BLENDINDICES", 0, DXGI_FORMAT_R8G8B8A8_UINT, 0, c, v, 0};
    e[n++] = {"BLENDWEIGHT", 0, DXGI_FORMAT_R32G32B32A32_FLOAT, 0, c + 4, v, 0};
  }
  // One set of indices and weights takes 4 + 16 bytes, so the second starts 20 further on. With
  // bump its weights lie at 88 + 24 = 112 and end at 128.
  if (skinning == 2) {
    e[n++] = {"BLENDINDICES", 1, DXGI_FORMAT_R8G8B8A8_UINT, 0, c + 20, v, 0};
    e[n++] = {"BLENDWEIGHT", 1, DXGI_FORMAT_R32G32B32A32_FLOAT, 0, c + 24, v, 0};
  }
  return n;
}

int Graphics_D3D11_InputLayout_Model_Create(int bump, int skinning) {
  if (!Graphics_D3D11_HasDevice()) return -1;
  if (bump < 0 || bump > 1 || skinning < 0 || skinning > 2) return -1;
  // Gives slots 0 to 5, matching the six released in ReleaseModelInputLayouts; the range check
  // above keeps the index inside them.
  const int slot = bump * 3 + skinning;
  if (D3D11Shaders.modelLayouts[slot]) return 0;
  if (!Graphics_D3D11_UnpackModelShaderCode()) return -1;
  D3D11_INPUT_ELEMENT_DESC e[12];
  const int n = Graphics_D3D11_ModelLayoutElements(bump, skinning, e);
  // The first entry of the 80-entry sub-group in the 960-entry group (the 14th group).
  const int group = 1 + 1 + 48 + 192 + 72 + 240 + 18 + 1 + 5 + 24 + 1 + 5 + 24;
  // The sum above is 632. Bump 1 with skinning 2 selects sub-group 5, so the index is 632 + 400 =
  // 1032.
  const int index = group + (bump + 2 * skinning) * 80;
  const SHADER_CODE_ENTRY& code = D3D11ShaderCode.model[index];
  // The shader object is cached in modelVertex as well, where ReleaseBaseShaders frees it. The
  // layout itself is checked against the code bytes.
  if (!D3D11Shaders.modelVertex[index] &&
      (code.size == 0 || Graphics_D3D11_DeviceCreateVertexShader(code.code, SIZE_T(code.size), nullptr,
                                                                 &D3D11Shaders.modelVertex[index]) != 0)) {
    D3D11Shaders.modelVertex[index] = nullptr;
    Log_AddTextUtf16(u"Graphics_D3D11_InputLayout_Model_Create で頂点シェーダーの作成に失敗しました\n");
    return -1;
  }
  if (Graphics_D3D11_DeviceCreateInputLayout(e, UINT(n), code.code, SIZE_T(code.size), &D3D11Shaders.modelLayouts[slot]) != 0) {
    D3D11Shaders.modelLayouts[slot] = nullptr;
    return -1;
  }
  return 0;
}

int Graphics_D3D11_ReleaseModelInputLayouts() {
  if (!Graphics_D3D11_HasDevice()) return -1;
  ReleaseArray(D3D11Shaders.modelLayouts, 6, Graphics_D3D11_ReleaseInputLayout);
  return 0;
}

// ---- Draws of caller vertices ---------------------------------------------------------------------

namespace {

// Copies caller bytes into a common buffer (already grown) with a discarding Map.
int FillCommonBuffer(ID3D11Buffer* buffer, const void* bytes, int size) {
  D3D11_MAPPED_SUBRESOURCE m = {};
  // Discarding gives fresh memory while the GPU may still be reading the previous contents, so the
  // old bytes are lost and the whole draw must be written again.
  if (Graphics_D3D11_ContextMap(buffer, 0, D3D11_MAP_WRITE_DISCARD, 0, &m) != 0 || !m.pData) return -1;
  if (size > 0) std::memcpy(m.pData, bytes, size_t(size));
  Graphics_D3D11_ContextUnmapAsync(buffer, 0, 0);
  return 0;
}

// The topology, input layout and vertex shader of a caller-vertex draw, and the common vertex buffer.
int BindUserVertices(int type, int topology, int bindShader) {
  if (Graphics_D3D11_HasDevice()) {
    if (D3D11State.topology != topology || D3D11State.force) {
      Graphics_D3D11_ContextIASetPrimitiveTopology(static_cast<D3D11_PRIMITIVE_TOPOLOGY>(topology));
      D3D11State.topology = topology;
    }
    ID3D11InputLayout* layout = D3D11Shaders.layouts[type];
    if (D3D11State.inputLayout != layout || D3D11State.force) {
      if (layout) Graphics_D3D11_ContextIASetInputLayout(layout);
      D3D11State.inputLayout = layout;
      D3D11State.changed = 1;
    }
  }
  // With bindShader 0 the shaders already bound are kept, and the caller must have set ones that
  // fit this vertex layout.
  if (bindShader) {
    // This type needs shaders picked from the current state; the others have one fixed vertex
    // shader per type.
    if (type == VTX3D_NORMAL_TYPE) {
      if (!Graphics_D3D11_Shader_Normal3DDraw_Setup()) return -1;
    } else {
      Graphics_D3D11_StateSetVertexShader(D3D11Shaders.vertex[type], 1);
    }
  }
  Graphics_D3D11_StateSetVertexBuffer(D3D11CommonBuffers.vertexBuffer, D3D11_VertexTypes[type].stride);
  return 0;
}

}  // namespace

int Graphics_D3D11_DrawUserVertices(int type, int topology, const void* vertices, int count, int bindShader) {
  if (type < 0 || type >= VTX_TYPE_COUNT || count < 0) return -1;
  const int bytes = count * D3D11_VertexTypes[type].stride;
  // A buffer that cannot grow is not written: the draw is skipped.
  if (Graphics_D3D11_EnsureCommonVertexBuffer(bytes) < 0) return -1;
  // Filling comes before binding, so a failed copy leaves the bound state as it was.
  if (FillCommonBuffer(D3D11CommonBuffers.vertexBuffer, vertices, bytes) != 0) return -1;
  if (BindUserVertices(type, topology, bindShader) != 0) return -1;
  Graphics_D3D11_StateApplyObjects();
  Graphics_D3D11_ContextDraw(UINT(count), 0);
  ++D3D11Front.drawCalls;
  return 0;
}

int Graphics_D3D11_DrawUserIndexedVertices(int type, int topology, const void* vertices, int vertexCount,
                                           const void* indices, int indexCount, int indexFormat, int bindShader) {
  if (type < 0 || type >= VTX_TYPE_COUNT) return -1;
  // The index size follows the format: six 16-bit indices need 12 bytes, six 32-bit ones 24.
  const int indexSize = indexFormat == DXGI_FORMAT_R32_UINT ? 4 : indexFormat == DXGI_FORMAT_R16_UINT ? 2 : 0;
  const int vertexBytes = vertexCount * D3D11_VertexTypes[type].stride;
  const int indexBytes = indexCount * indexSize;
  // Held by reference, so the buffer pointers used further down are the ones in place after the
  // Ensure calls.
  D3D11_COMMON_BUFFERS& c = D3D11CommonBuffers;
  // A buffer that cannot grow leaves none: the draw is skipped rather than copied through null.
  if (Graphics_D3D11_EnsureCommonVertexBuffer(vertexBytes) < 0 || Graphics_D3D11_EnsureCommonIndexBuffer(indexBytes) < 0)
    return -1;
  if (FillCommonBuffer(c.vertexBuffer, vertices, vertexBytes) != 0 || FillCommonBuffer(c.indexBuffer, indices, indexBytes) != 0)
    return -1;
  if (BindUserVertices(type, topology, bindShader) != 0) return -1;
  // Normal3DDraw_Setup already clears the geometry shader for its own type, so this handles the
  // remaining types.
  if (bindShader && type != VTX3D_NORMAL_TYPE && D3D11State.geometryShader) Graphics_D3D11_StateClearGeometryShader();
  // The format is compared along with the buffer, because the same common buffer can hold 16-bit
  // indices in one draw and 32-bit ones in the next.
  if (D3D11State.indexBuffer != c.indexBuffer || int(D3D11State.indexFormat) != indexFormat || D3D11State.force) {
    Graphics_D3D11_ContextIASetIndexBuffer(c.indexBuffer, static_cast<DXGI_FORMAT>(indexFormat), 0);
    D3D11State.indexBuffer = c.indexBuffer;
    D3D11State.indexFormat = static_cast<DXGI_FORMAT>(indexFormat);
  }
  Graphics_D3D11_StateApplyObjects();
  Graphics_D3D11_ContextDrawIndexed(UINT(indexCount), 0, 0);
  ++D3D11Front.drawCalls;
  return 0;
}

}  // namespace VuZor
