// Direct3D 9 built-in shaders and vertex declarations: the packed code expanded once, the 2D vertex
// shader and 247 pixel shaders made at every device set-up, the model variants made on first use
// with their index arithmetic, and the 66 declarations.
#include <cstdint>
#include <cstring>

#include "RoVirozeruD3D9Pipeline.h"
#include "RoVirozeruState.h"
#include "VzChar.h"
#include "VzLog.h"
#include "VzMemory.h"

namespace VuZor {

// Owns the expanded blocks and the two archives opened on them. The pointers ArchiveCode hands out
// lead into the base archive's image, so they end when Graphics_D3D9_FreeShaderCode closes it.
D3D9_SHADER_CODE D3D9ShaderCode;
// Device objects, kept apart from the code they are made from: a device set-up can release and
// remake them without expanding the code again. A null slot means not made yet, or making it
// failed.
D3D9_SHADER_OBJECTS D3D9Shaders;
D3D9_MODEL_SHADER_CODE_TABLE D3D9ModelShaderCode;

namespace {

// The order matters: Graphics_D3D9_UnpackShaderCode takes the blocks by index, 0 for the base
// archive, 1 for the size-checked table and 2 for the second archive.
PACKED_SHADER_BLOCK g_blocks[3] = {{D3D9_ShaderCode_Base, 0, 0}, {D3D9_ShaderCode_Table, 0, 0},
                                   {D3D9_ShaderCode_Second, 0, 0}};

// Clears the owner's pointer as well, so that a later expansion starts from null.
void FreeBlock(void** memory) {
  Memory_Free(*memory);
  *memory = nullptr;
}

// Looks a shader up by file name in the base archive and returns its address inside the archive's
// image, or null when the name is not found. The size is dropped because Direct3D 9 shader
// bytecode carries its own end token.
const DWORD* ArchiveCode(const char* name) {
  D3D9_SHADER_CODE& c = D3D9ShaderCode;
  int position = 0, size = 0;
  if (Archive_GetFileInfo(&c.baseArchive, CHAR_CODE_FORMAT_ASCII, name, &position, &size) != 0) return nullptr;
  return reinterpret_cast<const DWORD*>(static_cast<const uint8_t*>(Archive_GetFileImage(&c.baseArchive)) + position);
}

// Releases the filled slots and nulls them, so a repeated call finds nothing left to release.
// Single objects pass through it too, as an array of one.
template <class T>
void ReleaseSlots(T** slots, size_t count) {
  for (size_t i = 0; i < count; ++i)
    if (slots[i]) {
      Graphics_ReleaseComObject(slots[i]);
      slots[i] = nullptr;
    }
}

}  // namespace

// ---- Code ---------------------------------------------------------------------------------------

int Graphics_D3D9_UnpackShaderCode() {
  // The three blocks are expanded in a chain where `ok` stops the later steps after a failure.
  // `expanded` is set at the very end, so a failed run returns 0 and the next call tries again
  // from the start.
  D3D9_SHADER_CODE& c = D3D9ShaderCode;
  if (c.expanded) return 1;
  // Built before the blocks and not undone on failure; Graphics_D3D9_RefreshModelShaderIndex reads
  // these tables to turn light types into variant numbers.
  Graphics_D3D11_BuildLightCombinationTables(&c.lights);
  int64_t baseSize = 0, tableSize = 0, secondSize = 0;
  bool ok = false;
  c.baseMemory = Graphics_D3D11_ExpandShaderBlock(&g_blocks[0], &baseSize);
  if (c.baseMemory) {
    Archive_Clear(&c.baseArchive);
    ok = Archive_OpenFromMemory(&c.baseArchive, c.baseMemory, uint64_t(baseSize), 0, 1, nullptr, nullptr) == 0;
  }
  if (ok) {
    c.tableMemory = Graphics_D3D11_ExpandShaderBlock(&g_blocks[1], &tableSize);
    // The sizes of the table must lie inside its block.
    ok = c.tableMemory && Graphics_D3D11_CarveShaderTable(c.tableMemory, tableSize, D3D9_CODE_TABLE_COUNT, c.table);
  }
  if (ok) {
    c.secondMemory = Graphics_D3D11_ExpandShaderBlock(&g_blocks[2], &secondSize);
    if (c.secondMemory) {
      Archive_Clear(&c.secondArchive);
      ok = Archive_OpenFromMemory(&c.secondArchive, c.secondMemory, uint64_t(secondSize), 0, 1, nullptr, nullptr) == 0;
    } else {
      ok = false;
    }
  }
  if (!ok) {
    // The archive was opened on baseMemory, so it is closed before that memory is freed. The
    // second archive needs no closing here, since opening it is the last step that can fail.
    if (c.baseArchive.InUse) Archive_CloseAndClear(&c.baseArchive);
    FreeBlock(&c.baseMemory);
    FreeBlock(&c.tableMemory);
    FreeBlock(&c.secondMemory);
    std::memset(c.table, 0, sizeof c.table);
    return 0;
  }
  c.expanded = 1;
  return 1;
}

int Graphics_D3D9_FreeShaderCode() {
  D3D9_SHADER_CODE& c = D3D9ShaderCode;
  // Nothing is held unless the expansion finished, because a failed one has already cleaned up
  // after itself.
  if (!c.expanded) return 1;
  if (c.baseArchive.InUse) Archive_CloseAndClear(&c.baseArchive);
  if (c.secondArchive.InUse) Archive_CloseAndClear(&c.secondArchive);
  FreeBlock(&c.baseMemory);
  FreeBlock(&c.tableMemory);
  FreeBlock(&c.secondMemory);
  std::memset(c.table, 0, sizeof c.table);
  // The code kept for the model variants goes with the blocks; it is dropped before `expanded`
  // falls to 0 and allows a new expansion.
  Graphics_D3D9_FreeModelShaderCode();
  c.expanded = 0;
  return 1;
}

// ---- Built-in shaders ---------------------------------------------------------------------------

void Graphics_D3D9_CreateBaseShaders() {
  // Releasing first empties the slots, so the objects of an earlier set-up are not overwritten
  // while still held.
  Graphics_D3D9_ReleaseBaseShaders();
  D3D9Front.shadersAvailable = 0;
  const D3D9_DEVICE_INFO& info = D3D9DeviceInfo;
  // Both stages must offer the same model: 2.0 with 2.0 or 3.0 with 3.0. A device with vertex
  // shaders 3.0 but pixel shaders of 2.0 alone passes only if it also reports vertex shaders 2.0.
  const bool model2 = (info.VertexShader20 && info.PixelShader20) || (info.VertexShader30 && info.PixelShader30);
  bool created = false;
  if (model2) {
    D3D9Front.shadersAvailable = 1;
    D3D9_SHADER_OBJECTS& o = D3D9Shaders;
    if (!Graphics_D3D9_UnpackShaderCode()) {
      Log_AddTextUtf16(u"シェーダーコードを展開するメモリ領域の確保に失敗しました\n");
    } else if (const DWORD* code = ArchiveCode("Base2DVertexShader.vso");
               code && Graphics_D3D9_DeviceCreateVertexShader(code, &o.base2DVertex) != D3D_OK) {
      Log_AddTextUtf16(u"２Ｄ描画用基本頂点シェーダーオブジェクトの作成に失敗しました\n");
    } else {
      char name[96];
      bool failed = false;
      // Works on whatever `name` holds at the moment, so the name must be formatted just before
      // the call. A name missing from the archive leaves its slot null without counting as a
      // failure; only a refusal by the device sets `failed` and ends the loops.
      auto make = [&](IDirect3DPixelShader9** slot) {
        const DWORD* pixel = ArchiveCode(name);
        if (pixel && Graphics_D3D9_DeviceCreatePixelShader(pixel, slot) != D3D_OK) failed = true;
      };
      // Seven kinds by two alpha settings give the 14 slots without a texture. The next loops give
      // 4 * 7 * 2 * 2 * 2 = 224 with one, and the mask shaders add 1 + 4 + 4.
      for (int kind = 0; kind < 7 && !failed; ++kind)
        for (int alpha = 0; alpha < 2 && !failed; ++alpha) {
          std::snprintf(name, sizeof name, "ps_nonetex_type%d_ach%d.pso", kind, alpha);
          make(&o.pixelNoTex[D3D9_NoTexSlot(kind, alpha)]);
        }
      for (int b = 0; b < 4 && !failed; ++b)
        for (int t = 0; t < 7 && !failed; ++t)
          for (int c = 0; c < 2 && !failed; ++c)
            for (int g = 0; g < 2 && !failed; ++g)
              for (int a = 0; a < 2 && !failed; ++a) {
                std::snprintf(name, sizeof name, "ps_blend%d_type%d_igcolor%d_igtalpha%d_ach%d.pso", b, t, c, g, a);
                make(&o.pixelTex[D3D9_TexSlot(b, t, c, g, a)]);
              }
      if (failed) {
        Log_AddTextUtf16(u"基本シェーダーオブジェクトの作成に失敗しました\n");
      } else {
        std::snprintf(name, sizeof name, "ps_mask_blend.pso");
        make(&o.maskBlend);
        static const char kChannels[4] = {'a', 'r', 'g', 'b'};
        for (int i = 0; i < 4 && !failed; ++i) {
          std::snprintf(name, sizeof name, "ps_mask_blend_use_grhandle_ch%c.pso", kChannels[i]);
          make(&o.maskChannel[i]);
          std::snprintf(name, sizeof name, "ps_mask_blend_use_grhandle_ch%c_reverse.pso", kChannels[i]);
          if (!failed) make(&o.maskChannelReverse[i]);
        }
        if (failed) {
          Log_AddTextUtf16(u"マスク処理用シェーダーオブジェクトの作成に失敗しました\n");
        } else {
          Log_AddTextUtf16(u"プログラマブルシェーダーを使用します\n");
          created = true;
        }
      }
    }
    // Shaders made so far stay until the next release.
    if (!created) D3D9Front.shadersAvailable = 0;
  }
  if (!created) Log_AddTextUtf16(u"プログラマブルシェーダーを使用しません\n");
  // Reached on both outcomes, with or without usable shaders.
  Graphics_D3D9_WriteBaseConstants();
}

int Graphics_D3D9_ReleaseBaseShaders() {
  // Without a device the slots are left untouched, since the unbinding below needs one.
  if (!D3D9Platform.Device) return 0;
  D3D9_DEVICE_STATE& s = D3D9State;
  Graphics_D3D9_StateClearVertexShader(0);
  // Both stages are unbound before their objects are released. The device call is skipped when the
  // cached state already says no pixel shader, unless `force` says the cache can't be relied on.
  if (s.force || s.pixelShader) {
    Graphics_D3D9_DeviceSetPixelShader(nullptr);
    s.pixelShader = nullptr;
    s.pixelShaderKind = 0;
    s.changed = 1;
  }
  D3D9_SHADER_OBJECTS& o = D3D9Shaders;
  ReleaseSlots(&o.base2DVertex, 1);
  ReleaseSlots(o.pixelNoTex, 14);
  ReleaseSlots(o.pixelTex, 224);
  ReleaseSlots(&o.maskBlend, 1);
  ReleaseSlots(o.maskChannel, 4);
  ReleaseSlots(o.maskChannelReverse, 4);
  // The model variants go as well; they come back one by one through ModelShader when they are
  // next asked for.
  ReleaseSlots(o.modelPixelLightVertex, D3D9_MODEL_PIXEL_LIGHT_VS);
  ReleaseSlots(o.modelVertex, D3D9_MODEL_VS);
  ReleaseSlots(o.modelPixel, D3D9_MODEL_PS);
  ReleaseSlots(o.modelPixelLightPixel, D3D9_MODEL_PIXEL_LIGHT_PS);
  ReleaseSlots(o.further, D3D9_FURTHER_SLOTS);
  return 0;
}

// ---- Model variants -----------------------------------------------------------------------------

void Graphics_D3D9_RefreshModelShaderIndex() {
  if (!D3D9Front.shadersAvailable) return;
  const D3D9_DEVICE_STATE& s = D3D9State;
  int t[6] = {};
  // With lighting off, or for a disabled light, the type stays 0. Direct3D numbers point, spot and
  // directional lights 1, 2 and 3, so a type fits in two bits, a base-4 digit of the table indices
  // below.
  if (s.lighting)
    for (int i = 0; i < 6; ++i) t[i] = s.lightEnable[i] ? static_cast<int>(s.lights[i].Type) & 3 : 0;
  // The plain vertex index below has room for lights 0 to 2 alone, so a light in places 3 to 5
  // calls for the per-pixel pair, whose pixel index covers six.
  D3D9Front.pixelLightingNeeded = s.lightEnable[3] || s.lightEnable[4] || s.lightEnable[5];
  int shadow = 0;
  for (int i = 0; i < 3; ++i) shadow = shadow || DrawState.shadowMapSlot[i] != 0;
  // Adding 4 while a shadow map is being drawn moves the vertex code by 4 * 960 = 3840, exactly
  // the digit that Graphics_D3D9_ModelVertexSlot tests first as `k`.
  const int h = DrawState.shadowMapDrawing ? shadow + 4 : shadow;
  const int fog = s.fogEnable ? s.fogVertexMode : 0;
  const LIGHT_COMBINATION_TABLES& l = D3D9ShaderCode.lights;
  // Point and spot lights share kind 1; no light is 0 and directional is 2. Types 3, 1, 0
  // therefore read threeKind at 2 * 9 + 1 * 3 + 0 = 21, but threeLight at 3 * 16 + 1 * 4 + 0 = 52.
  auto kind = [](int type) { return type == 3 ? 2 : type == 0 ? 0 : 1; };
  // The bases are even, which leaves the lowest digit free. Combination 5 with fog mode 3 and no
  // shadow gives 2 * (5 + 20 * 3) = 130, which the slot function splits back into level 5 and q 3.
  D3D9Front.modelVertexBase = 2 * (l.threeLight[t[0] * 16 + t[1] * 4 + t[2]] + 20 * (fog + 24 * h));
  D3D9Front.modelPixelLightVertexBase = 2 * (l.threeKind[kind(t[0]) * 9 + kind(t[1]) * 3 + kind(t[2])] + 9600 * h);
  D3D9Front.modelFogBase = fog + 24 * shadow;
  D3D9Front.modelPixelLightPixelBase =
      2 * (l.sixLight[t[0] * 1024 + t[1] * 256 + t[2] * 64 + t[3] * 16 + t[4] * 4 + t[5]] + 40320 * shadow);
}

// Splits a mixed-radix code into its digits and packs them into a slot, dropping digits a group
// does not use. Slots 0 to 11 hold level 0, 12 to 14 k 1, 15 to 26 k 2, and the rest start at 27.
// `v` must not be negative.
int Graphics_D3D9_ModelVertexSlot(int v, int sm3) {
  const int k = (v / 3840) % 3, m = (v / 320) % 3, q = (v / 40) % 4;
  if (k == 1) return 12 + m;
  if (k == 2) return 15 + q + 4 * m;
  const int level = (v / 2) % 20;
  if (level == 0) return q + 4 * m;
  const int r = sm3 ? 1 : (v / 1920) % 2, s = (v / 960) % 2, t = (v / 160) % 2, u = v % 2;
  // With k 0 this equals 27 + v, except that sm3 forces digit r to 1. So v = 1003 gives slot 1030,
  // and 1030 + 1920 = 2950 under shader model 3.
  return 27 + u + 2 * (level + 20 * (q + 4 * (t + 2 * m + 6 * (s + 2 * r))));
}

// Same scheme for pixel shaders. The tests go from the most special case down, and each group
// ignores the digits it has no variants for: g counts only when h1 is 0, while n, k, l and h count
// only when it is 1.
int Graphics_D3D9_ModelPixelSlot(int x, int sm3) {
  const int a = (x / 230400) % 9, b = (x / 76800) % 3, c = sm3 ? 1 : (x / 38400) % 2, d = (x / 19200) % 2;
  const int e = (x / 40) % 2, f = (x / 20) % 2, level = (x / 2) % 10, u = x % 2, h1 = (x / 1920) % 2;
  const int h = (x / 960) % 2, k = (x / 160) % 2, l = (x / 80) % 2, n = (x / 320) % 3, g = (x / 3840) % 5;
  // Groups in order: 9, 1, 12, 1, 4, 5, 7680, 1600.
  if (a >= 3) return a;
  if (b == 1) return h1 == 0 ? 9 : 10 + k + 2 * (n + 3 * h);
  if (b == 2) return 22;
  // The 1600 group lies last, from 7712 to 9311, although it is chosen before the 7680 group,
  // which fills 32 to 7711.
  if (h1 == 0) return level == 0 ? 27 + g : 7712 + u + 2 * (level + 10 * (f + 2 * e + 4 * g + 20 * (d + 2 * c)));
  if (level == 0) return 23 + k + 2 * h;
  // For x = 1923, u, level and h1 are 1 and the rest 0, giving 32 + 1 + 2 = 35. Under shader model
  // 3, c becomes 1 and adds half the group, 3840, giving 3875.
  return 32 + u + 2 * (level + 10 * (f + 2 * (e + 2 * (l + 2 * (k + 2 * (n + 3 * (h + 2 * (d + 2 * c))))))));
}

// The digit worth 161280 picks one of two groups. When it is 0, y4 counts and the z digits are
// dropped, filling slots 0 to 6719; when it is 1, the z digits count and y4 is dropped. For
// example, y = 16128 gives 672 and y = 161280 + 672 gives 7392.
int Graphics_D3D9_ModelPixelLightPixelSlot(int y) {
  const int y0 = y % 2, level = (y / 2) % 84, y2 = (y / 168) % 2, y3 = (y / 336) % 2, y5 = (y / 80640) % 2;
  if ((y / 161280) % 2 == 0) {
    const int y4 = (y / 16128) % 5;
    return y0 + 2 * (level + 84 * (y2 + 2 * (y3 + 2 * (y4 + 5 * y5))));
  }
  const int z1 = (y / 672) % 2, z2 = (y / 1344) % 2, z3 = (y / 2688) % 3, z4 = (y / 8064) % 2;
  return 6720 + y0 + 2 * (level + 84 * (y2 + 2 * (y3 + 2 * (z1 + 2 * (z2 + 2 * (z3 + 3 * (z4 + 2 * y5)))))));
}

namespace {

// Returns the cached shader, or makes it from its code on first use. Null with `failed` unset
// means there is no code for the slot; null with it set means the device refused. The slot is
// cleared on a refusal, so a later call tries again.
template <class Shader>
Shader* ModelShader(Shader** slots, int group, int slot, bool* failed) {
  const DWORD* code = slots[slot] ? nullptr : Graphics_D3D9_ModelShaderCode(group, slot);
  if (code) {
    HRESULT hr;
    if constexpr (std::is_same_v<Shader, IDirect3DVertexShader9>)
      hr = Graphics_D3D9_DeviceCreateVertexShader(code, &slots[slot]);
    else
      hr = Graphics_D3D9_DeviceCreatePixelShader(code, &slots[slot]);
    if (hr != D3D_OK) {
      slots[slot] = nullptr;
      *failed = true;
    }
  }
  return slots[slot];
}

}  // namespace

// Tries the per-pixel pair first when it is needed, then the plain variants, then the pair as a
// fallback. A negative code leaves that stage as it is. Returns 1 when the requested shaders are
// set and 0 when no route worked.
int Graphics_D3D9_SetupModelShader(int vertexCode, int pixelLightVertex, int pixelCode, int pixelLightPixel) {
  if (!D3D9Front.shadersAvailable) return 0;
  D3D9_SHADER_OBJECTS& o = D3D9Shaders;
  const bool vs3 = D3D9DeviceInfo.VertexShader30 != 0, ps3 = D3D9DeviceInfo.PixelShader30 != 0;
  const int vertexSlot = vertexCode >= 0 ? Graphics_D3D9_ModelVertexSlot(vertexCode, vs3) : -1;
  const int pixelSlot = pixelCode >= 0 ? Graphics_D3D9_ModelPixelSlot(pixelCode, ps3) : -1;
  const int lightPixelSlot = pixelLightPixel >= 0 ? Graphics_D3D9_ModelPixelLightPixelSlot(pixelLightPixel) : -1;
  // Reads the same digits as the slot functions: group 0 with a level other than 0. The per-pixel
  // pair stands in for such variants alone.
  const bool vertexLit = vertexCode >= 0 && (vertexCode / 3840) % 3 == 0 && (vertexCode / 2) % 20 != 0;
  const bool pixelLit = pixelCode >= 0 && (pixelCode / 76800) % 3 == 0 && (pixelCode / 2) % 10 != 0;
  // The range check comes before the code lookup that uses the number as an index. Both stages
  // must qualify together, since the two shaders of the pair are bound as a set.
  const bool pairPossible = pixelLightVertex >= 0 && pixelLightVertex < D3D9_MODEL_PIXEL_LIGHT_VS && vs3 && vertexLit &&
                            Graphics_D3D9_ModelShaderCode(D3D9_MODEL_GROUP_PIXEL_LIGHT_VERTEX, pixelLightVertex) &&
                            lightPixelSlot >= 0 && ps3 && pixelLit &&
                            Graphics_D3D9_ModelShaderCode(D3D9_MODEL_GROUP_PIXEL_LIGHT_PIXEL, lightPixelSlot);
  bool failed = false;
  auto bindPair = [&]() -> int {
    if (vertexCode >= 0) {
      IDirect3DVertexShader9* v = ModelShader(o.modelPixelLightVertex, D3D9_MODEL_GROUP_PIXEL_LIGHT_VERTEX, pixelLightVertex, &failed);
      if (failed || !v) return 0;
      Graphics_D3D9_StateSetVertexShader(v, 2);
    }
    if (pixelCode >= 0) {
      IDirect3DPixelShader9* p = ModelShader(o.modelPixelLightPixel, D3D9_MODEL_GROUP_PIXEL_LIGHT_PIXEL, lightPixelSlot, &failed);
      if (failed || !p) return 0;
      Graphics_D3D9_StateSetPixelShader(p, 2);
    }
    return 1;
  };
  if (pairPossible && D3D9Front.pixelLightingNeeded) return bindPair();
  // Both plain shaders are made before either is bound, so a failure in one does not leave a mixed
  // pair before the fallback runs.
  IDirect3DVertexShader9* v = vertexSlot >= 0 ? ModelShader(o.modelVertex, D3D9_MODEL_GROUP_VERTEX, vertexSlot, &failed) : nullptr;
  IDirect3DPixelShader9* p = pixelSlot >= 0 ? ModelShader(o.modelPixel, D3D9_MODEL_GROUP_PIXEL, pixelSlot, &failed) : nullptr;
  if (failed || (vertexSlot >= 0 && !v) || (pixelSlot >= 0 && !p)) {
    // Reset because bindPair shares this flag and would otherwise give up over the plain variant's
    // failure.
    failed = false;
    return pairPossible ? bindPair() : 0;
  }
  if (v) Graphics_D3D9_StateSetVertexShader(v, 2);
  if (p) Graphics_D3D9_StateSetPixelShader(p, 2);
  return 1;
}

// ---- Vertex declarations ------------------------------------------------------------------------

namespace {

// The end marker Direct3D 9 expects after the last element: stream 0xFF with an unused type.
constexpr D3DVERTEXELEMENT9 End() { return {0xFF, 0, D3DDECLTYPE_UNUSED, 0, 0, 0}; }

// Appends elements to stream 0 with a running byte offset, so they lie packed in the order of the
// calls. `out` belongs to the caller and must have room for the end marker too, which Done
// includes in the count it returns.
struct LayoutBuilder {
  D3DVERTEXELEMENT9* out;
  int count = 0;
  int offset = 0;
  void Add(int type, int usage, int index, int bytes) {
    out[count++] = {0, static_cast<WORD>(offset), static_cast<BYTE>(type), D3DDECLMETHOD_DEFAULT,
                    static_cast<BYTE>(usage), static_cast<BYTE>(index)};
    offset += bytes;
  }
  int Done() {
    out[count++] = End();
    return count;
  }
};

}  // namespace

// The order of the calls fixes the byte offsets and must match the vertex data. Kind 1, variant 1
// with two texture sets gives 10 elements over 108 bytes, so 11 is returned. The largest layout,
// kind 1, variant 2 with eight sets, takes 19 entries.
int Graphics_D3D9_ModelLayoutElements(int kind, int variant, int count, D3DVERTEXELEMENT9* out) {
  LayoutBuilder b{out};
  b.Add(D3DDECLTYPE_FLOAT3, D3DDECLUSAGE_POSITION, 0, 12);
  if (variant >= 1) b.Add(D3DDECLTYPE_UBYTE4, D3DDECLUSAGE_BLENDINDICES, 0, 4);
  // Both index sets come before both weight sets: in variant 2 the indices stand at offsets 12 and
  // 16, the weights at 20 and 36.
  if (variant == 2) b.Add(D3DDECLTYPE_UBYTE4, D3DDECLUSAGE_BLENDINDICES, 1, 4);
  if (variant >= 1) b.Add(D3DDECLTYPE_FLOAT4, D3DDECLUSAGE_BLENDWEIGHT, 0, 16);
  if (variant == 2) b.Add(D3DDECLTYPE_FLOAT4, D3DDECLUSAGE_BLENDWEIGHT, 1, 16);
  if (kind == 1) {
    b.Add(D3DDECLTYPE_FLOAT3, D3DDECLUSAGE_TANGENT, 0, 12);
    b.Add(D3DDECLTYPE_FLOAT3, D3DDECLUSAGE_BINORMAL, 0, 12);
  }
  b.Add(D3DDECLTYPE_FLOAT3, D3DDECLUSAGE_NORMAL, 0, 12);
  b.Add(D3DDECLTYPE_D3DCOLOR, D3DDECLUSAGE_COLOR, 0, 4);
  b.Add(D3DDECLTYPE_D3DCOLOR, D3DDECLUSAGE_COLOR, 1, 4);
  for (int i = 0; i < count; ++i) b.Add(D3DDECLTYPE_FLOAT4, D3DDECLUSAGE_TEXCOORD, i, 16);
  return b.Done();
}

namespace {

// One element of a library layout: declaration type, usage, usage index and size in bytes.
struct LAYOUT_ELEMENT {
  uint8_t type, usage, index, bytes;
};
constexpr LAYOUT_ELEMENT kPosition4{D3DDECLTYPE_FLOAT4, D3DDECLUSAGE_POSITION, 0, 16};
constexpr LAYOUT_ELEMENT kPosition3{D3DDECLTYPE_FLOAT3, D3DDECLUSAGE_POSITION, 0, 12};
constexpr LAYOUT_ELEMENT kPosition1{D3DDECLTYPE_FLOAT4, D3DDECLUSAGE_POSITION, 1, 16};
constexpr LAYOUT_ELEMENT kNormal{D3DDECLTYPE_FLOAT3, D3DDECLUSAGE_NORMAL, 0, 12};
constexpr LAYOUT_ELEMENT kTangent{D3DDECLTYPE_FLOAT3, D3DDECLUSAGE_TANGENT, 0, 12};
constexpr LAYOUT_ELEMENT kBinormal{D3DDECLTYPE_FLOAT3, D3DDECLUSAGE_BINORMAL, 0, 12};
constexpr LAYOUT_ELEMENT kColor0{D3DDECLTYPE_D3DCOLOR, D3DDECLUSAGE_COLOR, 0, 4};
constexpr LAYOUT_ELEMENT kColor1{D3DDECLTYPE_D3DCOLOR, D3DDECLUSAGE_COLOR, 1, 4};
constexpr LAYOUT_ELEMENT kTex0{D3DDECLTYPE_FLOAT2, D3DDECLUSAGE_TEXCOORD, 0, 8};
constexpr LAYOUT_ELEMENT kTex1{D3DDECLTYPE_FLOAT2, D3DDECLUSAGE_TEXCOORD, 1, 8};

// The elements of library vertex-format ids 0 to 11, in order; id 9 is followed by texture
// coordinate sets 2 to 7 as well.
struct LIBRARY_LAYOUT {
  // The entries past `count` are zero-filled, and zeros would read as a one-float position, so
  // loops must stop at `count`.
  int count;
  LAYOUT_ELEMENT elements[9];
};
constexpr LIBRARY_LAYOUT kLibraryLayouts[12] = {
    {3, {kPosition4, kColor0, kTex0}},
    {2, {kPosition4, kColor0}},
    {3, {kPosition4, kColor0, kTex0}},
    {5, {kPosition4, kColor0, kColor1, kTex0, kTex1}},
    {5, {kPosition4, kColor0, kColor1, kTex0, kTex1}},
    {2, {kPosition3, kColor0}},
    {3, {kPosition3, kColor0, kTex0}},
    {6, {kPosition3, kNormal, kColor0, kColor1, kTex0, kTex1}},
    {9, {kPosition3, kPosition1, kNormal, kTangent, kBinormal, kColor0, kColor1, kTex0, kTex1}},
    {4, {kPosition4, kColor0, kTex0, kTex1}},
    {6, {kPosition3, kNormal, kColor0, kColor1, kTex0, kTex1}},
    {9, {kPosition3, kPosition1, kNormal, kTangent, kBinormal, kColor0, kColor1, kTex0, kTex1}},
};

}  // namespace

int Graphics_D3D9_LibraryLayoutElements(int id, D3DVERTEXELEMENT9* out) {
  LayoutBuilder b{out};
  // Ids outside the table take id 9's layout, as the last case always has.
  const bool known = id >= 0 && id < 12;
  const LIBRARY_LAYOUT& layout = kLibraryLayouts[known ? id : 9];
  for (int i = 0; i < layout.count; ++i) {
    const LAYOUT_ELEMENT& e = layout.elements[i];
    b.Add(e.type, e.usage, e.index, e.bytes);
  }
  // Id 9 has four elements in the table, 36 bytes; the six sets added here bring it to 84 bytes
  // and 11 entries with the end marker.
  if (!known || id == 9)
    for (int i = 2; i < 8; ++i) b.Add(D3DDECLTYPE_FLOAT2, D3DDECLUSAGE_TEXCOORD, i, 8);
  return b.Done();
}

void Graphics_D3D9_CreateVertexDeclarations() {
  Graphics_D3D9_ReleaseVertexDeclarations();
  // Room enough for the largest model layout, 19 entries, and reused for each declaration in turn.
  D3DVERTEXELEMENT9 elements[32];
  for (int kind = 0; kind < 2; ++kind)
    for (int variant = 0; variant < 3; ++variant)
      for (int count = 0; count < 9; ++count) {
        Graphics_D3D9_ModelLayoutElements(kind, variant, count, elements);
        // Two kinds, three variants and 0 to 8 texture sets make 54 slots; the last is 27 + 2 * 9
        // + 8 = 53.
        IDirect3DVertexDeclaration9*& slot = D3D9Shaders.modelDeclarations[kind * 27 + variant * 9 + count];
        // A refused declaration leaves a null slot and the loop goes on, so one unsupported layout
        // does not cost the others.
        if (Graphics_D3D9_DeviceCreateVertexDeclaration(elements, &slot) != D3D_OK) slot = nullptr;
      }
  for (int id = 0; id < 12; ++id) {
    Graphics_D3D9_LibraryLayoutElements(id, elements);
    IDirect3DVertexDeclaration9*& slot = D3D9Shaders.declarations[id];
    if (Graphics_D3D9_DeviceCreateVertexDeclaration(elements, &slot) != D3D_OK) slot = nullptr;
  }
}

int Graphics_D3D9_ReleaseVertexDeclarations() {
  // Only the unbinding depends on the device; unlike in Graphics_D3D9_ReleaseBaseShaders, the
  // slots below are released without one too.
  if (D3D9Platform.Device) {
    D3D9_DEVICE_STATE& s = D3D9State;
    Graphics_D3D9_StateClearVertexShader(0);
    if (s.force || s.pixelShader) {
      Graphics_D3D9_DeviceSetPixelShader(nullptr);
      s.pixelShader = nullptr;
      s.pixelShaderKind = 0;
      s.changed = 1;
    }
  }
  ReleaseSlots(D3D9Shaders.modelDeclarations, 54);
  ReleaseSlots(D3D9Shaders.declarations, 12);
  return 0;
}

}  // namespace VuZor
