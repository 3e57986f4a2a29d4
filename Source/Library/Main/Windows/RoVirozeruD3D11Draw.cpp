// Direct3D 11 draw preparation and the 2D vertex batch: the drawing state turned into cached device
// state, the pixel pipeline chosen from it, and the one mapped vertex buffer that the 2D draws
// append to and that one Draw empties.
#include <cstring>

#include "RoVirozeruD3D11Pipeline.h"
#include "RoVirozeruD3D11Resource.h"
#include "RoVirozeruLight.h"
#include "RoVirozeruMatrix.h"
#include "RoVirozeruState.h"
#include "VzASyncLoad.h"
#include "VzGraphicsHw.h"
#include "VzLog.h"
#include "VzSystemWin.h"
#include "ZaDezoz.h"

namespace VuZor {

// The wanted drawing settings. Setters compare against them, flush queued vertices, store the new
// value and raise pipelineDirty or pipelineDirty2, which PrepareDraw answers with ApplyBlendState.
D3D11_DRAW_SETTINGS D3D11DrawSettings;
// The 2D batch: one dynamic buffer, the address it is mapped at, the write position and the number
// of vertices waiting. It stays mapped between draws and is unmapped for each Draw.
D3D11_VERTEX_BATCH D3D11Batch;
// Buffers shared by draws that bring their own vertices or indices, such as StretchCopy. They grow
// on request, and their contents do not survive growth.
D3D11_COMMON_BUFFERS D3D11CommonBuffers;

namespace {
constexpr DXGI_FORMAT F4 = DXGI_FORMAT_R32G32B32A32_FLOAT, F3 = DXGI_FORMAT_R32G32B32_FLOAT,
                      F2 = DXGI_FORMAT_R32G32_FLOAT, C = DXGI_FORMAT_R8G8B8A8_UNORM;
constexpr D3D11_INPUT_CLASSIFICATION V = D3D11_INPUT_PER_VERTEX_DATA;
}  // namespace

// Indexed by vertex type: the shader file, the stride in bytes and the input elements with their
// byte offsets. The last element must end at the stride, as in the 28-byte row where TEXCOORD
// starts at 20 and takes 8. BatchReserve steps by this stride, so the vertex structures written by
// callers must match it.
const D3D11_VERTEX_TYPE_RECORD D3D11_VertexTypes[VTX_TYPE_COUNT] = {
    {"Base_VERTEX_NOTEX_2D.vso", 20, {{"POSITION", 0, F4, 0, 0, V, 0}, {"COLOR", 0, C, 0, 16, V, 0}}},
    {"Base_VERTEX2D.vso",
     28,
     {{"POSITION", 0, F4, 0, 0, V, 0}, {"COLOR", 0, C, 0, 16, V, 0}, {"TEXCOORD", 0, F2, 0, 20, V, 0}}},
    {"Base_VERTEX_BLENDTEX_2D.vso",
     40,
     {{"POSITION", 0, F4, 0, 0, V, 0},
      {"COLOR", 0, C, 0, 16, V, 0},
      {"COLOR", 1, C, 0, 20, V, 0},
      {"TEXCOORD", 0, F2, 0, 24, V, 0},
      {"TEXCOORD", 1, F2, 0, 32, V, 0}}},
    {"Base_VERTEX_NOTEX_3D.vso", 16, {{"POSITION", 0, F3, 0, 0, V, 0}, {"COLOR", 0, C, 0, 12, V, 0}}},
    {"Base_VERTEX_3D.vso",
     24,
     {{"POSITION", 0, F3, 0, 0, V, 0}, {"COLOR", 0, C, 0, 12, V, 0}, {"TEXCOORD", 0, F2, 0, 16, V, 0}}},
    {"Base_VERTEX3D.vso",
     48,
     {{"POSITION", 0, F3, 0, 0, V, 0},
      {"NORMAL", 0, F3, 0, 12, V, 0},
      {"COLOR", 0, C, 0, 24, V, 0},
      {"COLOR", 1, C, 0, 28, V, 0},
      {"TEXCOORD", 0, F2, 0, 32, V, 0},
      {"TEXCOORD", 1, F2, 0, 40, V, 0}}},
    {"Base_VERTEX3DSHADER.vso",
     88,
     {{"POSITION", 0, F3, 0, 0, V, 0},
      {"POSITION", 1, F4, 0, 12, V, 0},
      {"NORMAL", 0, F3, 0, 28, V, 0},
      {"TANGENT", 0, F3, 0, 40, V, 0},
      {"BINORMAL", 0, F3, 0, 52, V, 0},
      {"COLOR", 0, C, 0, 64, V, 0},
      {"COLOR", 1, C, 0, 68, V, 0},
      {"TEXCOORD", 0, F2, 0, 72, V, 0},
      {"TEXCOORD", 1, F2, 0, 80, V, 0}}},
};

namespace {


D3D11_DRAW_SETTINGS& DS() { return D3D11DrawSettings; }

// Setters call this before they store a new value, so that vertices and models already queued are
// drawn with the old one.
void FlushBatch() {
  GraphicsHw_FlushVertexBatch(0);
  if (Model_IsDrawPending()) Model_FlushPendingDraw();
}

// The offset is in bytes, the count in floats. The values go into the CPU-side bytes of the
// constant buffer and mark it dirty; if there are no bytes to write to, the call does nothing.
void WriteFloats(int buffer, int offset, const float* v, int n) {
  uint8_t* p = Graphics_D3D11_ConstantBytes(buffer);
  if (!p) return;
  std::memcpy(p + offset, v, size_t(n) * 4);
  D3D11State.constantBuffers[buffer]->dirty = 1;
}

// Maps the batch buffer with discard when it is not mapped; a failure leaves the batch unusable
// until the next flush maps it again, and is logged once.
void MapBatch() {
  D3D11_VERTEX_BATCH& b = D3D11Batch;
  // A buffer that is still mapped is left so, and the call then merely rewinds the write position
  // below.
  if (b.buffer && !b.mapped) {
    D3D11_MAPPED_SUBRESOURCE mapped = {};
    if (Graphics_D3D11_ContextMapAsync(b.buffer, 0, D3D11_MAP_WRITE_DISCARD, 0, &mapped, 0) == 0 && mapped.pData) {
      b.mapped = static_cast<uint8_t*>(mapped.pData);
      b.mapFailed = 0;
    } else {
      b.mapped = nullptr;
      b.mapFailed = 1;
      // The latch is reset in CreateVertexBuffers, so a lasting failure does not fill the log at
      // every flush.
      if (!b.mapFailLogged) {
        Log_AddTextUtf16(u"標準描画用の頂点バッファのマップに失敗しました\n");
        b.mapFailLogged = 1;
      }
    }
  }
  // After a failed map this is null, which BatchReserve checks before handing out memory. Vertices
  // still counted would be overwritten from here on, so callers draw or drop them first.
  b.writePos = b.mapped;
}

// Converts the cached Direct3D cull mode to the numbering of DrawState.cullMode, so that
// PrepareDraw can compare the two.
int CullToLibrary(int cull) { return cull == D3D11_CULL_FRONT ? 2 : cull == D3D11_CULL_BACK ? 1 : 0; }

}  // namespace

// ---- Draw settings --------------------------------------------------------------------------------

int Graphics_D3D11_SetUserBlendInfo(const int values[10]) {
  if (!Graphics_D3D11_HasDevice()) return -1;
  // Equal values cost no flush. The force flag defeats this test, which lets ReapplyUserBlendState
  // send the same values again.
  if (std::memcmp(DS().userBlend, values, sizeof DS().userBlend) == 0 && !D3D11State.force) return 0;
  FlushBatch();
  std::memcpy(DS().userBlend, values, sizeof DS().userBlend);
  // Two marks are needed: changed makes PrepareDrawIfNeeded run at all, and pipelineDirty makes
  // PrepareDraw choose shader and blend state again.
  D3D11State.changed = 1;
  DS().pipelineDirty = 1;
  return 0;
}

// Mode -1 means that the caller asks for no alpha test; ApplyBlendState then picks one to suit the
// blend mode and texture flags.
int Graphics_D3D11_SetAlphaTest(int mode, int ref) {
  if (!Graphics_D3D11_HasDevice()) return -1;
  if (DS().alphaTestMode == mode && DS().alphaTestRef == ref && !D3D11State.force) return 0;
  FlushBatch();
  DS().alphaTestMode = mode;
  DS().alphaTestRef = ref;
  D3D11State.changed = 1;
  DS().pipelineDirty = 1;
  return 0;
}

int Graphics_D3D11_StateSetTexture(ID3D11Texture2D* texture, ID3D11ShaderResourceView* view) {
  if (!Graphics_D3D11_HasDevice()) return -1;
  if (DS().texture == texture && DS().textureView == view && !D3D11State.force) return 0;
  // A new view of the same texture does not flush here; ApplyBlendState draws the waiting vertices
  // before it binds the view.
  if (DS().texture != texture && !D3D11State.force) FlushBatch();
  // Shader choice depends on whether there is a texture, not on which one, so this mark is raised
  // on a change between null and non-null.
  if ((DS().texture == nullptr) != (texture == nullptr)) DS().pipelineDirty = 1;
  DS().texture = texture;
  DS().textureView = view;
  D3D11State.changed = 1;
  DS().pipelineDirty2 = 1;
  return 0;
}

int Graphics_D3D11_SetBlendGraph(ID3D11Texture2D* texture, ID3D11ShaderResourceView* view, int width, int height) {
  if (!Graphics_D3D11_HasDevice()) return -1;
  if (DS().blendTexture == texture && DS().blendTextureView == view && !D3D11State.force) return 0;
  if (DS().blendTexture != texture && !D3D11State.force) FlushBatch();
  if ((DS().blendTexture == nullptr) != (texture == nullptr)) DS().pipelineDirty = 1;
  DS().blendTexture = texture;
  DS().blendTextureView = view;
  // Without a texture the last sizes stay as they were.
  if (texture) {
    DS().blendWidth = float(width);
    DS().blendHeight = float(height);
    // A zero size gives 0 instead of a division by zero; a width of 256 gives 0.00390625.
    DS().blendInvWidth = width ? 1.0f / float(width) : 0.0f;
    DS().blendInvHeight = height ? 1.0f / float(height) : 0.0f;
  }
  D3D11State.changed = 1;
  DS().pipelineDirty2 = 1;
  return 0;
}

int Graphics_D3D11_SetBlendGraphParam(int kind, const int* params) {
  if (!Graphics_D3D11_HasDevice()) return -1;
  D3D11_DRAW_SETTINGS& d = DS();
  // Equality covers just the parameters its kind uses: kind 0 reads params[0], kind 1 reads
  // params[0] and params[1], and other kinds never touch params.
  bool equal = d.blendKind == kind;
  if (equal && kind == 0) equal = d.blendRatio == params[0];
  if (equal && kind == 1) equal = d.wipeBorder == params[0] && d.wipeRange == params[1];
  if (equal && !D3D11State.force) return 0;
  if (!D3D11State.force) FlushBatch();
  d.blendKind = kind;
  if (kind == 0) d.blendRatio = params[0];
  if (kind == 1) {
    d.wipeBorder = params[0];
    d.wipeRange = params[1];
  }
  D3D11State.changed = 1;
  d.pipelineDirty = 1;
  return 0;
}

namespace {
// The four switches flush even when forced.
int SetSwitch(int* field, int flag) {
  if (!Graphics_D3D11_HasDevice()) return -1;
  // Returning 0 for an unchanged value means the callers below still write their constant or mark
  // each time.
  if (*field == flag && !D3D11State.force) return 0;
  FlushBatch();
  *field = flag;
  DS().pipelineDirty = 1;
  return 0;
}
}  // namespace

// The flag goes to two places: into the constants as three equal floats, and into pixelVariant,
// which ApplyBlendState uses as a table index. It has to be 0 or 1, since 2 would select the
// shaders of the next kind.
int Graphics_D3D11_SetPixelVariantFlag(int flag) {
  const int r = SetSwitch(&DS().pixelVariant, flag);
  if (r == 0) {
    const float v[3] = {flag ? 1.0f : 0.0f, flag ? 1.0f : 0.0f, flag ? 1.0f : 0.0f};
    WriteFloats(D3D11_CB_PIXEL, D3D11_PIXEL_VARIANT, v, 3);
  }
  return r;
}
int Graphics_D3D11_SetOpaqueSourceFlag(int flag) {
  const int r = SetSwitch(&DS().opaqueSource, flag);
  if (r == 0) {
    const float v = flag ? 1.0f : 0.0f;
    WriteFloats(D3D11_CB_PIXEL, D3D11_PIXEL_OPAQUE, &v, 1);
  }
  return r;
}
int Graphics_D3D11_SetPixelIntegerFlag(int flag) {
  const int r = SetSwitch(&DS().integerSwitch, flag);
  if (r == 0) {
    uint8_t* p = Graphics_D3D11_ConstantBytes(D3D11_CB_PIXEL);
    if (p) {
      // This constant is an integer in the shader's buffer, so its bits are copied as an int and
      // WriteFloats cannot serve.
      const int v = flag ? 1 : 0;
      std::memcpy(p + D3D11_PIXEL_INTEGER, &v, 4);
      D3D11State.constantBuffers[D3D11_CB_PIXEL]->dirty = 1;
    }
  }
  return r;
}
// No constant is written here; the value reaches the device as the last entry of the list
// ApplyBlendState gives to StateSetBlendMode.
int Graphics_D3D11_SetKeepDestAlpha(int flag) {
  const int r = SetSwitch(&DS().keepDestAlpha, flag);
  if (r == 0) D3D11State.changed = 1;
  return r;
}

int Graphics_D3D11_ApplyBlendGraph(GRAPH_RECORD* graph, int type, int param1, int param2) {
  if (!Graphics_D3D11_HasDevice()) return -1;
  GRAPH_ORIG_IMAGE* image = graph ? graph->Orig : nullptr;
  // Only the first tile of the image is used as the blend texture. An image that is not in
  // hardware or has no tile is treated like a null graph and switches blending with a second
  // texture off.
  if (image && image->Desc.IsHardware && image->TileCount > 0 && image->Tiles[0].BackEnd) {
    const auto* t = static_cast<const D3D11_ORIG_TEXTURE*>(image->Tiles[0].BackEnd);
    Graphics_D3D11_SetBlendGraph(t->texture, t->view, image->Tiles[0].TexWidth, image->Tiles[0].TexHeight);
    // For type 0 the first value is the ratio; for type 1 they are the wipe border and range.
    const int params[2] = {param1, param2};
    return Graphics_D3D11_SetBlendGraphParam(type, params) < 0 ? -1 : 0;
  }
  DrawState.blendGraph = -1;
  if (DS().blendTexture) {
    if (!D3D11State.force) FlushBatch();
    DS().pipelineDirty = 1;
  }
  DS().blendTexture = nullptr;
  DS().blendTextureView = nullptr;
  DS().pipelineDirty2 = 1;
  D3D11State.changed = 1;
  return 0;
}

// ---- Draw preparation -----------------------------------------------------------------------------

void Graphics_D3D11_PrepareDrawIfNeeded(DRAW_FLAGS flags) {
  // Preparation is skipped when the flags equal those of the last one and neither the device cache
  // nor the drawing state has been marked since.
  if (flags != DS().lastFlags || D3D11State.changed || DrawState.deviceStateDirty) Graphics_D3D11_PrepareDraw(flags);
}

// Compares each wanted setting with the cached device state and calls a setter for those that
// differ, so repeated draws with one state cost little.
void Graphics_D3D11_PrepareDraw(DRAW_FLAGS flags) {
  D3D11_DEVICE_STATE& s = D3D11State;
  DRAW_STATE& ds = DrawState;
  // Cleared at the start, not the end: steps below may raise changed again, and that mark must
  // survive to make the next check prepare once more.
  s.changed = 0;
  ds.deviceStateDirty = 0;

  // Lighting.
  if ((flags & DRAW_FLAG_LIGHTING) && !LightState.lightingOff) {
    // A changed light list takes the refresh path in place of the plain lighting switch.
    if (LightState.lightListChanged)
      Graphics_RefreshLightList();
    else if (s.lightingEnable != 1)
      Graphics_D3D11_SetLightingEnable(1);
  } else if (s.lightingEnable != 0) {
    Graphics_D3D11_SetLightingEnable(0);
  }
  if (LightState.materialChanged) {
    LightState.materialChanged = 0;
    D3D11_MATERIAL_CACHE m = {};
    const MATERIAL_PARAMS& p = LightState.material;
    std::memcpy(m.diffuse, p.diffuse, sizeof m.diffuse);
    std::memcpy(m.ambient, p.ambient, sizeof m.ambient);
    std::memcpy(m.specular, p.specular, sizeof m.specular);
    std::memcpy(m.emissive, p.emissive, sizeof m.emissive);
    m.power = p.power;
    Graphics_D3D11_StateSetMaterial(&m);
  }
  // The front takes the diffuse and specular colours from the vertices always.
  if (s.diffuseFromVertex != 1) Graphics_D3D11_StateSetDiffuseFromVertex(1);
  if (s.specularFromVertex != 1) Graphics_D3D11_StateSetSpecularFromVertex(1);
  const int specular = (flags & DRAW_FLAG_SPECULAR) ? 1 : 0;
  if (s.specularEnable != specular) Graphics_D3D11_StateSetSpecularEnable(specular);

  // Depth.
  const bool depth3D = (flags & DRAW_FLAG_DEPTH_3D) != 0;
  // 2D and 3D draws keep separate depth settings, and the flag selects the whole set.
  const int enable = depth3D ? ds.zEnable3D : ds.zEnable2D;
  const int write = depth3D ? ds.zWrite3D : ds.zWrite2D;
  const int func = depth3D ? ds.zFunc3D : ds.zFunc2D;
  const int bias = depth3D ? ds.depthBias3D : ds.depthBias2D;
  // With depth off, writing is turned off as well, while the comparison and bias keep their last
  // values.
  if (enable) {
    if (!s.depthStencilDesc.DepthEnable) Graphics_D3D11_StateSetDepthEnable(1);
    if ((s.depthStencilDesc.DepthWriteMask == D3D11_DEPTH_WRITE_MASK_ALL) != (write != 0))
      Graphics_D3D11_StateSetDepthWrite(write);
    // Direct3D comparison functions run from 1 to 8; a value outside that range leaves the current
    // one in place.
    if (func >= 1 && func <= 8 && int(s.depthStencilDesc.DepthFunc) != func) Graphics_D3D11_StateSetDepthFunc(func);
    if (s.rasterizerDesc.DepthBias != bias) Graphics_D3D11_StateSetDepthBias(bias);
  } else {
    if (s.depthStencilDesc.DepthEnable) Graphics_D3D11_StateSetDepthEnable(0);
    if (s.depthStencilDesc.DepthWriteMask != D3D11_DEPTH_WRITE_MASK_ZERO) Graphics_D3D11_StateSetDepthWrite(0);
  }

  const int fill = ds.fillMode == D3D11_FILL_WIREFRAME ? D3D11_FILL_WIREFRAME : D3D11_FILL_SOLID;
  if (int(s.rasterizerDesc.FillMode) != fill) Graphics_D3D11_StateSetFillMode(fill);

  const int fog = (flags & DRAW_FLAG_FOG) ? ds.fogEnable : 0;
  if (s.fogEnable != fog) Graphics_D3D11_StateSetFogEnable(fog);

  // With this flag the blend mode, alpha test and pixel shader are left exactly as bound.
  if (!(flags & DRAW_FLAG_KEEP_PIPELINE)) {
    int alphaFlag = 0, keyFlag = 0;
    if ((flags & DRAW_FLAG_TEXTURED) && (flags & DRAW_FLAG_TRANS) && (flags & (DRAW_FLAG_TEX_ALPHA | DRAW_FLAG_TEX_KEY))) {
      // The exact texture flags pass through for blend modes 0 and 8 when the draw is pixel-exact
      // or the sampling mode is not 1. A colour-keyed texture in mode 0 with sampling mode 0 gives
      // keyFlag 1 and alphaFlag 0; with blend mode 1 the same texture gives keyFlag 0 and
      // alphaFlag 1.
      if ((ds.blendMode == 0 || ds.blendMode == 8) && ((flags & DRAW_FLAG_PIXEL_EXACT) || ds.samplingMode != 1)) {
        alphaFlag = (flags & DRAW_FLAG_TEX_ALPHA) ? 1 : 0;
        keyFlag = (flags & DRAW_FLAG_TEX_KEY) ? 1 : 0;
      } else {
        alphaFlag = 1;
      }
    }
    // The front has no pixel-variant or keep-destination-alpha switch: both stay 0.
    if (DS().pixelVariant != 0) Graphics_D3D11_SetPixelVariantFlag(0);
    if (DS().keepDestAlpha != 0) Graphics_D3D11_SetKeepDestAlpha(0);
    // ApplyBlendState reads entry 0 as the mode, 8 as the key flag and 9 as the alpha flag.
    const int user[10] = {ds.blendMode, 0, 0, 0, 0, 0, 0, 0, keyFlag, alphaFlag};
    Graphics_D3D11_SetUserBlendInfo(user);
    Graphics_D3D11_SetAlphaTest(ds.alphaTestMode, ds.alphaTestRef);
    // Besides the dirty marks, a pixel shader bound by someone else forces a new choice, or this
    // draw would run with it.
    if (DS().pipelineDirty || DS().pipelineDirty2 || (D3D11Front.shadersAvailable && !s.pixelShaderOwned))
      Graphics_D3D11_ApplyBlendState();
  }

  if (ds.samplingMode >= 0 && ds.samplingMode <= 2 && s.samplingMode != ds.samplingMode)
    Graphics_D3D11_StateSetSamplingMode(ds.samplingMode);
  if (ds.maxAnisotropy > 0 && s.maxAnisotropyAll != ds.maxAnisotropy)
    Graphics_D3D11_StateSetMaxAnisotropy(ds.maxAnisotropy, -1);

  const int cull = (flags & DRAW_FLAG_CULL) ? ds.cullMode : 0;
  if (CullToLibrary(s.rasterizerDesc.CullMode) != cull) Graphics_D3D11_StateSetCullMode(cull);

  TRANSFORM_STATE& t = TransformState;
  // The texture transform is sent once after each change; whoever alters it must clear
  // textureTransformSent.
  if (!t.textureTransformSent) {
    Graphics_D3D11_StateSetTextureTransform(t.textureTransformUse, &t.textureTransform);
    t.textureTransformSent = 1;
    s.changed = 1;
  }

  if (flags & DRAW_FLAG_SAMPLER_ADDRESS) {
    // Covers all 16 sampler slots of a Direct3D 11 shader stage, and equal modes go out in one
    // call instead of two.
    for (int i = 0; i < 16; ++i) {
      const int u = ds.addressU[i], v = ds.addressV[i];
      const D3D11_SAMPLER_DESC& d = s.samplerDesc[i];
      if (u == v) {
        if (int(d.AddressU) != u || int(d.AddressV) != v) Graphics_D3D11_StateSetAddressAll(u, i);
      } else {
        if (int(d.AddressU) != u) Graphics_D3D11_StateSetAddressU(u, i);
        if (int(d.AddressV) != v) Graphics_D3D11_StateSetAddressV(v, i);
      }
    }
  } else {
    // Draws without the flag get clamping on the first four slots; the others keep what they had.
    for (int i = 0; i < 4; ++i)
      if (s.samplerDesc[i].AddressU != D3D11_TEXTURE_ADDRESS_CLAMP ||
          s.samplerDesc[i].AddressV != D3D11_TEXTURE_ADDRESS_CLAMP)
        Graphics_D3D11_StateSetAddressAll(D3D11_TEXTURE_ADDRESS_CLAMP, i);
  }
  DS().lastFlags = flags;
}

// Turns border (0 to 255) and range into shader factors. A range of 1 or less gives a hard edge
// made by the alpha test alone, with the border as reference, or 1 when the border is 0 and the
// texture needs alpha. Wider ranges disable that test and use factor[2] as gain and factor[3] as
// offset.
void Graphics_D3D11_WipeFactor(int border, int range, int alphaFlag, float factor[4], int* alphaTest, int* testRef) {
  factor[0] = factor[1] = 0.0f;
  if (range <= 1) {
    *alphaTest = 1;
    *testRef = (border == 0 && alphaFlag) ? 1 : border;
    factor[2] = 1.0f;
    factor[3] = 0.0f;
    return;
  }
  *alphaTest = 0;
  *testRef = 0;
  int scale, span, knee, up;
  // In each branch span equals knee plus scale, so the offset reaches -1 at one end of the border
  // range and up / 255 at the other.
  if (range <= 64) {
    factor[2] = 4.0f;
    span = 1280, knee = 1024, up = 64;
    scale = 256;
  } else if (range <= 128) {
    factor[2] = 2.0f;
    span = 768, knee = 512, up = 128;
    scale = 256;
  } else {
    factor[2] = 1.0f;
    span = 512, knee = 256, up = 255;
    scale = 256;
  }
  // Range 64 and border 128: q = 128 * 1280 / 255 = 642 and x = 638, below the knee of 1024. Then
  // 638 * 255 / 1024 = 158, and the offset is (255 - 158) / -255, about -0.38. Border 0 gives x =
  // 1280 and 256 * 64 / 256 = 64, an offset of about 0.25; border 255 gives x = 0 and -1.
  const int q = border * span / 255;
  const int x = span - q;
  if (x < knee)
    factor[3] = float(255 - x * 255 / knee) / -255.0f;
  else
    factor[3] = float((x - knee) * up / scale) / 255.0f;
}

// Derives the blend mode, alpha test, shader and views from the settings, then hands them to the
// state cache. The shader is bound last, directly on the context.
int Graphics_D3D11_ApplyBlendState() {
  if (!Graphics_D3D11_HasDevice()) return -1;
  D3D11_DRAW_SETTINGS& d = DS();
  D3D11_VERTEX_BATCH& b = D3D11Batch;
  // The choice binds views and a pixel program and writes the batch from its start again: vertices
  // still queued (a caller's own pixel program was bound, only a view changed) draw first.
  if (b.count > 0) FlushBatch();
  d.pipelineDirty = 0;
  d.pipelineDirty2 = 0;
  D3D11State.changed = 1;
  const int keyFlag = d.userBlend[8], alphaFlag = d.userBlend[9];

  // Mode 3 is replaced by row 16. Mode 0 becomes 14 on a target with alpha and 0 otherwise, then 1
  // when the texture needs blending. A key flag without a blend texture does not count as such a
  // need; the alpha test handles it.
  int m = d.userBlend[0] == 3 ? 16 : d.userBlend[0];
  if (d.userBlend[0] == 0) {
    m = D3D11Front.targetHasAlpha ? 14 : 0;
    if (d.texture) {
      if (d.blendTexture) {
        if (d.blendKind == 1 || keyFlag || alphaFlag) m = 1;
      } else if (alphaFlag) {
        m = 1;
      }
    }
  }
  if (m < 0 || m > 32) m = 0;
  // Kind and row are fixed here, so the hard wipe that later sets m to 0 changes the blend mode
  // sent but not the shader chosen.
  const int kind = D3D11_BlendModeTable[m].kind;
  const D3D11_BLEND_MODE_ROW& row = D3D11_BlendModeTable[m];

  // Bit picks between the two forms of a shader: 0 when the alpha comparison is 5 or no test is
  // made, 1 for another comparison.
  int test = 0, func = 5, ref = 0, bit = 0;
  bool factorSet = false;
  float factor[4] = {};
  ID3D11PixelShader* shader = nullptr;
  ID3D11ShaderResourceView* views[16] = {};
  int viewCount = 0;
  auto stored = [&]() {
    test = 1;
    func = d.alphaTestMode;
    ref = d.alphaTestRef;
    bit = func != 5;
  };
  if (!d.texture) {
    b.skip = 0;
    if (d.alphaTestMode != -1) stored();
    // Two shaders per kind: kind 3 with bit 1 is entry 7.
    shader = D3D11Shaders.pixelNoTex[2 * kind + bit];
    b.textureCount = 0;
    MapBatch();
  } else {
    // The opaque form needs both flags clear and, in addition, either depth testing off or a
    // second texture.
    const int opaque = (!keyFlag && !alphaFlag && (!D3D11State.depthStencilDesc.DepthEnable || d.blendTexture)) ? 1 : 0;
    b.textureCount = d.blendTexture ? 2 : 1;
    // Maps the buffer if needed and starts writing at its beginning; the flush at the top has
    // already emptied the batch.
    MapBatch();
    views[0] = d.textureView;
    viewCount = 1;
    if (d.blendTexture) views[viewCount++] = d.blendTextureView;
    int table = 0;
    if (!d.blendTexture) {
      b.skip = 0;
      // The caller's own test comes first, then the colour key with reference 16, then the zero
      // test that the blend row may ask for.
      if (d.alphaTestMode != -1) {
        stored();
      } else if (keyFlag) {
        test = 1, func = 5, ref = 16;
      } else if (row.enable && row.zeroAlphaTest) {
        test = 1, func = 5, ref = 0;
      }
      table = 0;
    } else if (d.blendKind == 0) {
      b.skip = 0;
      if (d.alphaTestMode != -1) {
        test = 1, func = d.alphaTestMode, ref = d.alphaTestRef;
      } else if (keyFlag || row.enable || alphaFlag) {
        test = 1, func = 5, ref = 0;
      }
      bit = test && func != 5;
      factor[0] = factor[1] = factor[2] = 1.0f;
      // The ratio becomes the alpha of the factor colour: 51 gives 0.2.
      factor[3] = float(d.blendRatio) / 255.0f;
      factorSet = true;
      table = 1;
    } else if (d.blendKind == 1) {
      // At border 255 the drawing is suppressed: FlushVertexBatch sees skip and drops the
      // vertices.
      b.skip = d.wipeBorder == 255 ? 1 : 0;
      int wipeTest = 0, wipeRef = 0;
      Graphics_D3D11_WipeFactor(d.wipeBorder, d.wipeRange, keyFlag || alphaFlag, factor, &wipeTest, &wipeRef);
      if (wipeTest) {
        // A hard wipe needs the alpha test for its edge, so it takes precedence over the test the
        // caller set.
        test = 1, func = 7, ref = wipeRef, bit = 1;
        m = 0;
      }
      factorSet = true;
      table = 2;
    } else {
      b.skip = 0;
      if (d.alphaTestMode != -1) {
        stored();
      } else if (row.enable) {
        test = 1, func = 5, ref = 0;
      }
      table = 3;
    }
    // Eight shaders per kind, ordered by variant, opaque and bit. Kind 2, variant 0, opaque 1, bit
    // 1 is ((4 + 0) * 2 + 1) * 2 + 1 = 19.
    shader = D3D11Shaders.pixelTex[table][((2 * kind + d.pixelVariant) * 2 + opaque) * 2 + bit];
  }
  d.alphaTestBit = bit;

  if (DrawState.shadowMapSlotCount > 0) {
    for (int i = 0; i < 3; ++i) {
      if (DrawState.shadowMapSlot[i] <= 0) continue;
      // The shadow pass writes its depths into the colour texture: that is the view the 3D programs
      // sample (the depth texture itself is bound for depth only).
      const D3D11_SHADOWMAP_TEXTURE* t =
          Graphics_D3D11_ShadowMapTexture(Graphics_GetShadowMapRecord(DrawState.shadowMapSlot[i], 0));
      if (!t) continue;
      views[8 + i] = t->view;
      Graphics_D3D11_StateSetAddressAll(D3D11_TEXTURE_ADDRESS_CLAMP, 8 + i);
      Graphics_D3D11_StateSetSampleFilter(D3D11_FILTER_MIN_MAG_MIP_LINEAR, 8 + i);
      // The count must reach up to this slot, so the null entries between go out as well. A map in
      // the last slot alone sends 11 views, of which 8 and 9 are null.
      viewCount = 9 + i;
    }
  }
  if (viewCount > 0) Graphics_D3D11_StateSetPSResources(0, viewCount, views);
  if (test) {
    Graphics_D3D11_StateSetAlphaTestRef(ref);
    Graphics_D3D11_StateSetAlphaTestFunc(func);
  } else {
    // Reference -1 marks that no alpha test is wanted.
    Graphics_D3D11_StateSetAlphaTestRef(-1);
    Graphics_D3D11_StateSetAlphaTestFunc(5);
  }
  if (factorSet) Graphics_D3D11_StateSetFactorColor(factor);
  const int values[9] = {m, d.userBlend[1], d.userBlend[2], d.userBlend[3], d.userBlend[4],
                         d.userBlend[5], d.userBlend[6], d.userBlend[7], d.keepDestAlpha};
  Graphics_D3D11_StateSetBlendMode(values);
  d.chosenPixelShader = shader;
  // Bound again even when the pointer matches if the cache does not count the shader as its own.
  if (shader != D3D11State.pixelShader || !D3D11State.pixelShaderOwned) {
    D3D11State.pixelShader = shader;
    D3D11State.pixelShaderOwned = 1;
    Graphics_D3D11_ContextPSSetShader(shader, nullptr, 0);
  }
  return 0;
}

// Sends the whole state once more, with force raised so that equality tests in the setters do not
// stop it. The flag must be lowered at the end, or every later setter would skip its shortcut.
int Graphics_D3D11_ReapplyUserBlendState() {
  Graphics_D3D11_StateReapplyAll();
  D3D11State.force = 1;
  // A copy is needed because the setter writes into userBlend with memcpy, whose source and
  // destination must not overlap.
  int values[10];
  std::memcpy(values, DS().userBlend, sizeof values);
  Graphics_D3D11_SetUserBlendInfo(values);
  Graphics_D3D11_PrepareDraw(0);
  D3D11State.force = 0;
  return 0;
}

// ---- The vertex batch -----------------------------------------------------------------------------

int Graphics_D3D11_CreateVertexBuffers() {
  Log_AddTextUtf16(u"標準描画用の頂点バッファの作成.... ");
  // Dynamic usage with CPU write access is what mapping with discard requires.
  D3D11_BUFFER_DESC d = {D3D11_BATCH_BYTES, D3D11_USAGE_DYNAMIC, D3D11_BIND_VERTEX_BUFFER, D3D11_CPU_ACCESS_WRITE, 0, 0};
  // An existing buffer is kept. Mapping is left to the first flush or ApplyBlendState.
  if (!D3D11Batch.buffer && Graphics_D3D11_DeviceCreateBuffer(&d, nullptr, &D3D11Batch.buffer) != 0) {
    D3D11Batch.buffer = nullptr;
    Log_AddTextUtf16(u"失敗\n");
    return -1;
  }
  D3D11Batch.mapFailLogged = 0;
  Log_AddTextUtf16(u"成功\n");
  return 0;
}

namespace {
// The head must stay the first member, since FlushRequest casts its address back to the whole
// structure.
struct FLUSH_REQUEST {
  ASYNCLOAD_MAIN_REQUEST head;
  int variant;
};
int FlushRequest(ASYNCLOAD_MAIN_REQUEST* request) {
  return Graphics_D3D11_FlushVertexBatch(reinterpret_cast<FLUSH_REQUEST*>(request)->variant, 0);
}
}  // namespace

// With async set, the flush is handed to the main thread and comes back here with async 0. The
// request lives in this stack frame, so it must be finished with before the call returns. Without
// a device the result is -1.
int Graphics_D3D11_FlushVertexBatch(int variant, int async) {
  if (async) {
    FLUSH_REQUEST request = {};
    request.head.Function = FlushRequest;
    request.variant = variant;
    return ASyncLoad_RequestMainThread(&request.head);
  }
  if (!Graphics_D3D11_HasDevice()) return -1;
  D3D11_VERTEX_BATCH& b = D3D11Batch;
  // When any of these tests fails nothing is drawn, yet the count is still reset below, so the
  // vertices are dropped rather than kept for later.
  if (b.count > 0 && !System_IsQuitRequested() && !b.skip && !b.mapFailed) {
    const int type = Graphics_D3D11_BatchVertexType();
    if (b.mapped) {
      // Direct3D 11 does not allow drawing from a buffer that is mapped.
      Graphics_D3D11_ContextUnmapAsync(b.buffer, 0, 0);
      b.mapped = nullptr;
    }
    if (D3D11State.topology != b.topology) Graphics_D3D11_StateSetTopology(b.topology);
    if (D3D11State.inputLayout != D3D11Shaders.layouts[type]) Graphics_D3D11_StateSetInputLayout(D3D11Shaders.layouts[type]);
    if (D3D11State.vertexShader != D3D11Shaders.vertex[type] || !D3D11State.vertexShaderOwned)
      Graphics_D3D11_StateSetVertexShader(D3D11Shaders.vertex[type], 1);
    if (D3D11State.geometryShader) Graphics_D3D11_StateClearGeometryShader();
    const int stride = D3D11_VertexTypes[type].stride;
    if (D3D11State.vertexBuffer != b.buffer || D3D11State.vertexStride != stride)
      Graphics_D3D11_StateSetVertexBuffer(b.buffer, stride);
    Graphics_D3D11_StateApplyObjects();
    Graphics_D3D11_ContextDraw(UINT(b.count), 0);
    ++D3D11Front.drawCalls;
  }
  // Stored after the draw, because the new variant belongs to the vertices that follow; -1 keeps
  // the current one.
  if (variant != -1) b.variant = variant;
  b.count = 0;
  if (b.buffer && b.mapped) {
    // Still mapped (nothing drawn): the next vertices start at its beginning again.
    b.writePos = b.mapped;
  } else {
    // After a draw this maps the buffer afresh with discard; after a failed map it is the retry.
    MapBatch();
  }
  return 0;
}

// Returns room for n vertices of the current type, already counted as queued, so the caller must
// fill all of them before the next flush. Null means that they are to be dropped.
uint8_t* Graphics_D3D11_BatchReserve(int n, int topology) {
  D3D11_VERTEX_BATCH& b = D3D11Batch;
  if (Model_IsDrawPending()) Model_FlushPendingDraw();
  const int type = Graphics_D3D11_BatchVertexType();
  // More vertices than the buffer holds have nowhere to go.
  if (n > Graphics_D3D11_BatchCapacity(type)) return nullptr;
  // The comparison includes equality: with a capacity of 1000, 990 waiting and 10 more, the batch
  // is drawn first and then holds 10.
  if (b.variant != 0 || b.topology != topology || b.count + n >= Graphics_D3D11_BatchCapacity(type) || b.mapFailed) {
    // The flush draws the old vertices with the old topology, so the new one is stored after it.
    Graphics_D3D11_FlushVertexBatch(0, 0);
    b.topology = topology;
  }
  // Without a mapping the vertices have nowhere to go: they are dropped, never written through null.
  if (!b.mapped || !b.writePos) return nullptr;
  uint8_t* p = b.writePos;
  b.writePos += size_t(n) * size_t(D3D11_VertexTypes[type].stride);
  b.count += n;
  return p;
}

// ---- Common caller-vertex buffers -----------------------------------------------------------------

namespace {
// Grows one of the common buffers to hold `bytes` (and 16 KiB more, in whole 16-byte rows); a buffer
// that cannot be made leaves none, size 0, for the next request to try again.
int GrowCommonBuffer(ID3D11Buffer** buffer, int* size, int bytes, UINT bind, const char16_t* message) {
  // A request for 100 bytes gives (100 + 16384 + 15) / 16 * 16 = 16496, leaving room for slightly
  // larger requests without another creation.
  const int grown = (bytes + 16384 + 15) / 16 * 16;
  D3D11_BUFFER_DESC d = {UINT(grown), D3D11_USAGE_DYNAMIC, bind, D3D11_CPU_ACCESS_WRITE, 0, 0};
  if (Graphics_D3D11_DeviceCreateBuffer(&d, nullptr, buffer) != 0) {
    *buffer = nullptr;
    *size = 0;
    Log_AddFormatUtf16(message, grown);
    return -1;
  }
  *size = grown;
  return 0;
}
}  // namespace

// Returns 0 when at least the given number of bytes is available, -1 when creation failed. The old
// contents are lost on growth, so callers fill the buffer afterwards.
int Graphics_D3D11_EnsureCommonVertexBuffer(int bytes) {
  D3D11_COMMON_BUFFERS& c = D3D11CommonBuffers;
  if (c.vertexBuffer && c.vertexSize >= bytes) return 0;
  if (c.vertexBuffer) {
    // The cache must let go of the buffer before its release, or it would keep a dangling pointer.
    if (D3D11State.vertexBuffer == c.vertexBuffer) Graphics_D3D11_StateSetVertexBuffer(nullptr, 0);
    Graphics_D3D11_ReleaseBuffer(c.vertexBuffer);
    c.vertexBuffer = nullptr;
    c.vertexSize = 0;
  }
  return GrowCommonBuffer(&c.vertexBuffer, &c.vertexSize, bytes, D3D11_BIND_VERTEX_BUFFER,
                          u"汎用描画用の頂点バッファの作成に失敗しました( サイズ %d byte )\n");
}

int Graphics_D3D11_ReleaseCommonIndexBuffer() {
  D3D11_COMMON_BUFFERS& c = D3D11CommonBuffers;
  // The cache entry is cleared by hand, with the index format put back to 16 bits; without a
  // device the entry is left alone.
  if (c.indexBuffer && D3D11State.indexBuffer == c.indexBuffer && Graphics_D3D11_HasDevice()) {
    D3D11State.indexBuffer = nullptr;
    D3D11State.indexFormat = DXGI_FORMAT_R16_UINT;
  }
  if (c.indexBuffer) Graphics_D3D11_ReleaseBuffer(c.indexBuffer);
  c.indexBuffer = nullptr;
  c.indexSize = 0;
  return 0;
}

int Graphics_D3D11_EnsureCommonIndexBuffer(int bytes) {
  D3D11_COMMON_BUFFERS& c = D3D11CommonBuffers;
  if (c.indexBuffer && c.indexSize >= bytes) return 0;
  // Handles a missing buffer too, and leaves the slot null and the size 0 before a larger one is
  // made.
  Graphics_D3D11_ReleaseCommonIndexBuffer();
  return GrowCommonBuffer(&c.indexBuffer, &c.indexSize, bytes, D3D11_BIND_INDEX_BUFFER,
                          u"汎用描画用のインデックスバッファの作成に失敗しました( サイズ %d byte )\n");
}

void Graphics_D3D11_ReleaseBatchBuffers() {
  D3D11_COMMON_BUFFERS& c = D3D11CommonBuffers;
  if (c.vertexBuffer) {
    if (D3D11State.vertexBuffer == c.vertexBuffer) Graphics_D3D11_StateSetVertexBuffer(nullptr, 0);
    Graphics_D3D11_ReleaseBuffer(c.vertexBuffer);
    c.vertexBuffer = nullptr;
    c.vertexSize = 0;
  }
  Graphics_D3D11_ReleaseCommonIndexBuffer();
  D3D11_VERTEX_BATCH& b = D3D11Batch;
  if (b.buffer) {
    // The mapping ends before the buffer is released, and the pointers into it are nulled below so
    // that BatchReserve hands out nothing.
    if (b.mapped) Graphics_D3D11_ContextUnmapAsync(b.buffer, 0, 0);
    Graphics_D3D11_ReleaseBuffer(b.buffer);
  }
  b.buffer = nullptr;
  b.mapped = b.writePos = nullptr;
  b.count = 0;
  // A failure belonged to the old buffer and must not block drawing from the next one.
  b.mapFailed = 0;
}

}  // namespace VuZor
