// The Direct3D 9 stage set-up: blend modes, alpha handling, colour and alpha modulation and the three
// blend-graph effects become the alpha-test and blend states, the texture factor, the stage
// textures, and a built-in pixel shader or a fixed-function stage program.
#include <cstring>

#include "RoVirozeru.h"
#include "RoVirozeruD3D9Pipeline.h"
#include "RoVirozeruLight.h"
#include "RoVirozeruState.h"

namespace VuZor {

// src, dst, op, srcAlpha, dstAlpha, opAlpha, kind, blend, separate, textured alpha test.
const D3D9_BLEND_ROW D3D9_BlendTable[33] = {
    {-1, -1, 1, -1, -1, 1, 0, 0, 0, 1},  // 0
    {5, 6, 1, 5, 6, 1, 0, 1, 0, 1},      // 1
    {5, 2, 1, 5, 2, 1, 0, 1, 0, 1},      // 2
    {10, 1, 1, 8, 1, 1, 0, 1, 0, 1},     // 3
    {1, 3, 1, 1, 5, 1, 0, 1, 0, 0},      // 4
    {5, 2, 1, 5, 2, 1, 0, 1, 0, 1},      // 5
    {-1, -1, 1, -1, -1, 1, 0, 0, 0, 1},  // 6
    {-1, -1, 1, -1, -1, 1, 0, 0, 0, 1},  // 7
    {1, 2, 1, 1, 2, 1, 0, 1, 0, 0},      // 8
    {10, 1, 1, 8, 1, 1, 0, 1, 0, 0},     // 9
    {5, 6, 1, 5, 6, 1, 2, 1, 0, 1},      // 10
    {1, 3, 1, 1, 5, 1, 1, 1, 0, 1},      // 11
    {5, 6, 1, 5, 6, 1, 3, 1, 0, 1},      // 12
    {5, 2, 1, 5, 2, 1, 3, 1, 0, 1},      // 13
    {2, 1, 1, 2, 1, 1, 0, 1, 0, 0},      // 14
    {2, 6, 1, 2, 6, 1, 0, 1, 0, 0},      // 15
    {5, 2, 3, 5, 2, 3, 0, 1, 0, 1},      // 16
    {2, 6, 1, 2, 6, 1, 4, 1, 0, 1},      // 17
    {2, 2, 1, 2, 2, 1, 4, 1, 0, 1},      // 18
    {2, 2, 3, 2, 2, 3, 4, 1, 0, 1},      // 19
    {2, 6, 1, 2, 6, 1, 5, 1, 0, 1},      // 20
    {2, 6, 1, 2, 6, 1, 6, 1, 0, 1},      // 21
    {2, 2, 1, 2, 2, 1, 6, 1, 0, 1},      // 22
    {1, 1, 1, 1, 1, 1, 0, 1, 0, 0},      // 23
    {2, 6, 1, 2, 6, 1, 0, 1, 0, 0},      // 24
    {2, 2, 1, 1, 2, 1, 0, 1, 0, 0},      // 25
    {9, 6, 1, 1, 2, 1, 0, 1, 1, 0},      // 26
    {1, 4, 1, 1, 6, 1, 0, 1, 1, 0},      // 27
    {5, 6, 1, 2, 6, 1, 0, 1, 1, 0},      // 28
    {5, 2, 1, 2, 2, 1, 0, 1, 1, 0},      // 29
    {9, 6, 1, 6, 6, 1, 0, 1, 1, 0},      // 30
    {2, 4, 1, 4, 4, 1, 0, 1, 1, 0},      // 31
    {5, 6, 1, 5, 6, 1, 0, 1, 0, 0},      // 32: the custom values
};

// Custom blend values index this table, and its order differs from D3DBLEND's own numbering: index
// 4 gives D3DBLEND_SRCALPHA, which is 5, while index 6 gives D3DBLEND_DESTCOLOR, which is 9.
const int D3D9_BlendFactors[11] = {D3DBLEND_ZERO,      D3DBLEND_ONE,        D3DBLEND_SRCCOLOR,  D3DBLEND_INVSRCCOLOR,
                                   D3DBLEND_SRCALPHA,  D3DBLEND_INVSRCALPHA, D3DBLEND_DESTCOLOR, D3DBLEND_INVDESTCOLOR,
                                   D3DBLEND_DESTALPHA, D3DBLEND_INVDESTALPHA, D3DBLEND_SRCALPHASAT};

// Returns the texture of the first tile only, or null for a missing image, a software image or one
// without a device block. The pointer is copied without AddRef, so the caller borrows it and must
// not release it.
IDirect3DBaseTexture9* Graphics_D3D9_ImageTexture(const GRAPH_ORIG_IMAGE* image) {
  if (!image || !image->Desc.IsHardware || image->TileCount <= 0 || !image->Tiles[0].BackEnd) return nullptr;
  // A tile's device block starts with its texture.
  IDirect3DBaseTexture9* texture = nullptr;
  std::memcpy(&texture, image->Tiles[0].BackEnd, sizeof texture);
  return texture;
}

IDirect3DBaseTexture9* Graphics_D3D9_GraphTexture(int graphHandle) {
  GRAPH_RECORD* graph = Graphics_GetGraphRecord(graphHandle, 0);
  return graph ? Graphics_D3D9_ImageTexture(graph->Orig) : nullptr;
}

IDirect3DBaseTexture9* Graphics_D3D9_ShadowMapTexture(int shadowMapHandle) {
  SHADOWMAP_RECORD* record = Graphics_GetShadowMapRecord(shadowMapHandle, 0);
  if (!record) return nullptr;
  // The shadow map's device part starts with its texture.
  IDirect3DBaseTexture9* texture = nullptr;
  std::memcpy(&texture, record->backendArea, sizeof texture);
  return texture;
}

namespace {

D3D9_DEVICE_STATE& S() { return D3D9State; }
D3D9_DRAW_SETTINGS& DS() { return D3D9DrawSettings; }

// Serves blend factors and blend operations alike: indices 0 to 4 yield 1 to 5, which are also the
// values of D3DBLENDOP_ADD to D3DBLENDOP_MAX. An index outside the table yields -1, which
// SetBlendRS takes as "leave this state alone".
int Factor(int value) { return value >= 0 && value <= 10 ? D3D9_BlendFactors[value] : -1; }

// Binds a texture unless the cache says it is already there; force sends it regardless. Direct3D 9
// has four vertex texture samplers, so stages 0 to 3 are mirrored to them and the one cache entry
// stands for both bindings.
void SetStageTexture(int stage, IDirect3DBaseTexture9* texture) {
  if (!S().force && S().stages[stage].texture == texture) return;
  Graphics_D3D9_DeviceSetTexture(static_cast<DWORD>(stage), texture);
  if (stage < 4) Graphics_D3D9_DeviceSetTexture(D3DVERTEXTEXTURESAMPLER0 + static_cast<DWORD>(stage), texture);
  S().stages[stage].texture = texture;
}

// The cache must match what the device holds, because an equal value is not sent. Code that sets
// one of these states directly has to update the cache as well, or a later change may be dropped.
void SetRS(int& cache, int value, D3DRENDERSTATETYPE state) {
  if (!S().force && cache == value) return;
  Graphics_D3D9_DeviceSetRenderState(state, static_cast<DWORD>(value));
  cache = value;
}

// A blend factor or operation of the description: -1 leaves it, though under force a cached value
// other than the first is sent again.
void SetBlendRS(int& cache, int value, D3DRENDERSTATETYPE state) {
  if (value == -1) {
    if (S().force && cache > 1) Graphics_D3D9_DeviceSetRenderState(state, static_cast<DWORD>(cache));
    return;
  }
  SetRS(cache, value, state);
}

// A value of -1 marks an argument the operation does not read, such as the second argument of
// SELECTARG1, so the device keeps whatever it had there.
void SetTSS(int16_t& cache, int value, int stage, D3DTEXTURESTAGESTATETYPE type) {
  if (value == -1) return;
  if (!S().force && cache == value) return;
  Graphics_D3D9_DeviceSetTextureStageState(static_cast<DWORD>(stage), type, static_cast<DWORD>(value));
  cache = static_cast<int16_t>(value);
}

// The textures of the draw settings on their stages, nothing else.
void RebindTextures() {
  // The stage choice here must agree with the full set-up in Graphics_D3D9_StateApplyDrawStages,
  // since the stage program already on the device stays in force and samples from these same
  // stages.
  const D3D9_DRAW_SETTINGS& d = DS();
  if (!d.blendTexture) {
    SetStageTexture(0, d.mainTexture);
  } else if (d.blendGraphType == 0) {
    SetStageTexture(0, d.blendTexture);
    SetStageTexture(1, d.mainTexture);
    SetStageTexture(3, d.mainTexture);
  } else if (d.blendGraphType == 1) {
    SetStageTexture(0, d.blendTexture);
    SetStageTexture(d.alphaChannel ? 2 : 1, d.mainTexture);
  } else {
    SetStageTexture(0, d.mainTexture);
    SetStageTexture(1, d.blendTexture);
  }
}

// The stage's pointer field carries an int handle in its first bytes, not an address. The handle
// is tried as a graph first and as a shadow map second, and null comes back when neither yields a
// texture.
IDirect3DBaseTexture9* ResolveHandle(void* word) {
  int handle = 0;
  std::memcpy(&handle, &word, sizeof handle);
  if (IDirect3DBaseTexture9* t = Graphics_D3D9_GraphTexture(handle)) return t;
  return Graphics_D3D9_ShadowMapTexture(handle);
}

}  // namespace

// Turns a wipe's border and range into either an alpha test (hard edge) or a factor alpha plus two
// alpha operations (soft edge). The soft edge has only three widths, because the slope comes from
// MODULATE, MODULATE2X or MODULATE4X.
D3D9_WIPE Graphics_D3D9_WipeValues(int border, int range, int alphaFlag) {
  D3D9_WIPE w{-1, -1, 0, 0, 0, 0};
  if (range <= 1) {
    w.alphaTest = 1;
    // The caller tests with GREATEREQUAL, which a reference of 0 would let every pixel pass.
    // Raising it to 1 when alpha is in use still drops the fully transparent pixels at border 0.
    w.testRef = border == 0 && alphaFlag ? 1 : border;
    w.blend = 0;
    w.factorAlpha = 0;
    return w;
  }
  w.blend = 1;
  int m, span, knee;
  if (range <= 64) {
    // The span is the knee plus 256: below the knee the factor is subtracted from the blend
    // texture's alpha, above it the factor is added.
    m = 4, span = 1280, knee = 1024;
  } else if (range <= 128) {
    m = 2, span = 768, knee = 512;
  } else {
    m = 1, span = 512, knee = 256;
  }
  w.stage1AlphaOp = m == 4 ? D3DTOP_MODULATE4X : m == 2 ? D3DTOP_MODULATE2X : D3DTOP_MODULATE;
  // Border 0 gives t = span and border 255 gives t = 0. With range 64 and border 128, t = 1280 -
  // 642 = 638, below the knee of 1024, so the factor is 255 - 158 = 97. A mask alpha of 97 then
  // becomes 0 and one of 161 becomes 64 * 4, which saturates: an edge 64 levels wide.
  const int t = span - border * span / 255;
  if (t < knee) {
    w.stage0AlphaOp = D3DTOP_SUBTRACT;
    w.factorAlpha = 255 - t * 255 / knee;
  } else {
    w.stage0AlphaOp = D3DTOP_ADD;
    // The addition is scaled down by the later multiplication: at border 0 it reaches 64, 128 or
    // 255, which after times 4, 2 or 1 makes even a mask alpha of 0 practically opaque.
    w.factorAlpha = (t - knee) * (m == 4 ? 64 : m == 2 ? 128 : 255) / 256;
  }
  return w;
}

// Works from an explicit setup or, when that is null, from the draw settings. Returns 0 after
// applying something and -1 when there is no device or nothing has changed. With texturesOnly the
// alpha and blend states are still sent; the pixel shader and the stage operations are not.
int Graphics_D3D9_StateApplyDrawStages(const D3D9_STAGE_SETUP* setup, int texturesOnly, int resolveHandles,
                                       int builtinPixelShader) {
  if (!D3D9Platform.Device) return -1;
  D3D9_DEVICE_STATE& s = S();
  D3D9_DRAW_SETTINGS& d = DS();
  const bool shaderPath = D3D9Front.shadersAvailable && builtinPixelShader && !d.blendTexture;
  int alphaTest = 0, alphaRef = s.alphaRef, alphaFunc = s.alphaFunc, blend = 0, separate = 0;
  uint32_t factor = 0xFFFFFFFF;
  int src = -1, dst = -1, op = -1, srcAlpha = -1, dstAlpha = -1, opAlpha = -1;
  int stageCount = 0;
  IDirect3DBaseTexture9* textures[16] = {};
  D3D9_STAGE_PROGRAM program{};
  IDirect3DPixelShader9* pixelShader = nullptr;

  if (setup) {
    alphaTest = setup->alphaTestEnable;
    alphaRef = setup->alphaRef;
    alphaFunc = setup->alphaFunc;
    blend = setup->alphaBlendEnable;
    separate = setup->separateAlphaBlendEnable;
    factor = static_cast<uint32_t>(setup->textureFactor);
    src = setup->srcBlend, dst = setup->destBlend, op = setup->blendOp;
    srcAlpha = setup->srcBlendAlpha, dstAlpha = setup->destBlendAlpha, opAlpha = setup->blendOpAlpha;
    // The count is clamped to 0 to 16, but the loop below copies all 16 stages, because the record
    // just after the last counted stage is applied too and ends the cascade.
    stageCount = setup->stageCount < 0 ? 0 : setup->stageCount > 16 ? 16 : setup->stageCount;
    program.count = stageCount;
    for (int k = 0; k < 16; ++k) {
      const D3D9_STAGE_SETUP_STAGE& st = setup->stages[k];
      textures[k] = resolveHandles ? ResolveHandle(st.texture) : static_cast<IDirect3DBaseTexture9*>(st.texture);
      D3D9_STAGE_RECORD& r = program.records[k];
      r.texCoordIndex = st.texCoordIndex;
      r.resultTemp = st.resultTemp;
      r.alphaArg1 = st.alphaArg1, r.alphaArg2 = st.alphaArg2, r.alphaOp = st.alphaOp;
      r.colorArg1 = st.colorArg1, r.colorArg2 = st.colorArg2, r.colorOp = st.colorOp;
    }
  } else {
    // The short path: when the program still fits, only the textures are bound again and the blend
    // states stay untouched. Anything that alters the needed program must therefore set
    // programNeeded, not just texturesChanged.
    if (!s.force && !d.programNeeded) {
      if (!d.texturesChanged) return -1;
      RebindTextures();
      d.texturesChanged = 0;
      s.changed = 1;
      return 0;
    }
    d.programNeeded = 0;
    d.texturesChanged = 0;
    s.changed = 1;

    // The blend row.
    int row = d.blendMode >= 0 && d.blendMode <= 32 ? d.blendMode : 0;
    // Row 0 means no blending. A target with alpha takes row 14 instead, which blends with ONE and
    // ZERO and so writes the source unchanged. A main texture whose alpha matters moves either
    // case to row 1, ordinary alpha blending.
    if (row == 0) {
      row = D3D9Front.targetHasAlpha ? 14 : 0;
      const bool alphaUse = d.blendTexture ? (d.blendGraphType == 1 || d.alphaChannel || d.transparentColor)
                                           : d.alphaChannel != 0;
      if (d.mainTexture && alphaUse) row = 1;
    } else if (row == 3 && D3D9DeviceInfo.BlendOp) {
      // Row 16 uses D3DBLENDOP_REVSUBTRACT, giving target minus source times alpha. Without blend
      // operation support, row 3 stays and approximates this with an INVDESTCOLOR factor.
      row = 16;
    }
    const D3D9_BLEND_ROW& r = D3D9_BlendTable[row];
    if (row == 32) {
      // Element 0 is the blend enable, taken as it is; elements 1 to 3 are source, target and
      // operation for colour, and 4 to 6 the same for alpha, each translated through Factor.
      const int* c = d.customBlend;
      blend = c[0];
      src = Factor(c[1]), dst = Factor(c[2]), op = Factor(c[3]);
      srcAlpha = Factor(c[4]), dstAlpha = Factor(c[5]), opAlpha = Factor(c[6]);
    } else {
      blend = r.blend;
      separate = r.separate;
      src = r.src, dst = r.dst, op = r.op, srcAlpha = r.srcAlpha, dstAlpha = r.dstAlpha, opAlpha = r.opAlpha;
    }
    const int kind = r.kind;

    if (!d.mainTexture) {
      Graphics_D3D9_BatchSelect(0, 0);
      alphaTest = 0;
      if (shaderPath) {
        stageCount = 0;
        pixelShader = D3D9Shaders.pixelNoTex[D3D9_NoTexSlot(kind, 0)];
        program.count = 0;
        program.records[0].alphaOp = program.records[0].colorOp = D3DTOP_DISABLE;
      } else {
        int white = 0;
        D3D9_UntexturedProgram(kind, d.blendMode == 3 && !D3D9DeviceInfo.BlendOp, &program, &white);
        stageCount = program.count;
        if (white) {
          // Kinds 3 and 6 multiply the vertex colour by a texture with MODULATE4X, so without a
          // main texture a white one has to stand at stage 0 to leave just the factor of four.
          textures[0] = Graphics_D3D9_GraphTexture(Graphics_GetWhiteTexture());
          Graphics_D3D9_BeginSceneIfNeeded();
        }
      }
    } else {
      // bt picks the program family: 0 no blend texture, 1 cross-fade, 2 border wipe, 3 alpha
      // mask.
      const int bt = d.blendTexture ? d.blendGraphType + 1 : 0;
      // h is how texture alpha takes part: 0 ignores it, 1 is a real alpha channel, 2 a
      // transparent colour. Without a blend texture, z buffering also selects 2, so that texture
      // alpha reaches the output.
      const int h = d.alphaChannel ? 1 : d.transparentColor ? 2 : (s.zEnable == 1 && !d.blendTexture) ? 2 : 0;
      if (!d.blendTexture) {
        Graphics_D3D9_BatchSelect(0, 1);
        if (shaderPath) {
          stageCount = 1;
          pixelShader = D3D9Shaders.pixelTex[D3D9_TexSlot(0, kind, d.ignoreTextureColor, h == 0 ? 1 : 0, 0)];
          program.count = 1;
          // Record 1 is switched off because the stage loop below stops at stage 2 once it sees
          // that.
          program.records[1].alphaOp = program.records[1].colorOp = D3DTOP_DISABLE;
        } else {
          program = D3D9_StagePrograms[D3D9_StageProgramIndex(kind, 0, d.colorModulate, d.alphaModulate, h)];
          if (d.ignoreTextureColor) D3D9_IgnoreTextureColor(&program, 0, 0);
          stageCount = program.count;
        }
        if (d.transparentColor) {
          // Only alpha of 17 and above passes here, whereas the plain blend case below drops just
          // alpha 0. That case depends on the row: row 4 multiplies the target by the source
          // colour, so a pixel with alpha 0 still counts and its flag is 0.
          alphaTest = 1, alphaRef = 16, alphaFunc = D3DCMP_GREATER;
        } else if (blend == 1 && r.textureAlphaTest) {
          alphaTest = 1, alphaRef = 0, alphaFunc = D3DCMP_GREATER;
        }
        textures[0] = d.mainTexture;
      } else {
        Graphics_D3D9_BatchSelect(0, 2);
        program = D3D9_StagePrograms[D3D9_StageProgramIndex(kind, bt, d.colorModulate, d.alphaModulate, h)];
        stageCount = program.count;
        if (d.blendGraphType == 2) {
          if (blend == 1) alphaTest = 1, alphaRef = 0, alphaFunc = D3DCMP_GREATER;
          textures[0] = d.mainTexture;
          textures[1] = d.blendTexture;
          if (d.ignoreTextureColor) D3D9_IgnoreTextureColor(&program, bt, 0);
        } else if (d.blendGraphType == 1) {
          const int border = d.blendGraphBorder;
          // In a soft wipe, border 255 subtracts the full 255 from the mask alpha and leaves
          // nothing to see. Any other border clears the flag again.
          D3D9Batch.skip = border == 255 ? 1 : 0;
          textures[0] = d.blendTexture;
          // With an alpha channel the wipe program has an extra stage 1 that multiplies the mask
          // by the specular alpha, which pushes the main texture to stage 2.
          textures[d.alphaChannel ? 2 : 1] = d.mainTexture;
          const D3D9_WIPE w = Graphics_D3D9_WipeValues(border, d.blendGraphRange, d.alphaChannel || d.transparentColor);
          if (w.alphaTest) {
            alphaTest = 1, alphaRef = w.testRef, alphaFunc = D3DCMP_GREATEREQUAL;
            blend = 0;
            factor = 0x00FFFFFF;
          } else {
            blend = 1;
            // The count checks matter because kind 1 with a blend texture has an empty program,
            // whose first record is the terminator and must stay D3DTOP_DISABLE.
            if (program.count > 1) program.records[1].alphaOp = static_cast<int16_t>(w.stage1AlphaOp);
            if (program.count > 0) program.records[0].alphaOp = static_cast<int16_t>(w.stage0AlphaOp);
            factor = static_cast<uint32_t>(w.factorAlpha) << 24 | 0xFFFFFF;
          }
          if (d.ignoreTextureColor) D3D9_IgnoreTextureColor(&program, bt, d.alphaChannel ? 2 : 1);
        } else {
          if (d.transparentColor || blend == 1 || d.alphaChannel) alphaTest = 1, alphaRef = 0, alphaFunc = D3DCMP_GREATER;
          // The fade value goes into the factor's alpha byte, so 128 gives 0x80FFFFFF. Where the
          // program uses BLENDFACTORALPHA, 255 shows only the blend texture and 0 only the main
          // texture.
          factor = static_cast<uint32_t>(d.blendGraphValue & 0xFF) << 24 | 0xFFFFFF;
          textures[0] = d.blendTexture;
          textures[1] = d.mainTexture;
          // The cross-fades of kinds 3 and 6 add the main texture back at stage 3, where the
          // textures-only rebinding puts it too.
          if (program.count > 3) textures[3] = d.mainTexture;
          if (d.ignoreTextureColor) D3D9_IgnoreTextureColor(&program, bt, 0);
        }
      }
    }
  }

  // Common adjustments.
  if (stageCount != s.stagesInUse) {
    s.stagesInUse = stageCount;
    const int wasForced = s.force;
    // Force makes the two setters send their values again although the caches already hold them.
    // The former value is put back afterwards, so a force raised by the caller survives. Draw mode
    // 3, set by the shadow branch below, is not replayed.
    s.force = 1;
    if (s.drawMode >= 0 && s.drawMode <= 2) Graphics_D3D9_StateSetDrawMode(s.drawMode);
    if (s.maxAnisotropyAll > 0) Graphics_D3D9_StateSetMaxAnisotropy(s.maxAnisotropyAll, -1);
    s.force = wasForced;
  }
  // One more than the stage count, so that the terminating record is sent as well.
  int applied = stageCount + 1 > 16 ? 16 : stageCount + 1;
  // A test function in the draw settings overrides whatever was chosen above, including the values
  // of an explicit setup.
  if (d.alphaTestFunc != -1) alphaTest = 1, alphaFunc = d.alphaTestFunc, alphaRef = d.alphaTestRef;
  bool shadows = false;
  for (int i = 0; i < 3; ++i) shadows = shadows || DrawState.shadowMapSlot[i] != 0;
  if (shadows) {
    for (int i = 0; i < 3; ++i) {
      const int stage = 8 + i;
      textures[stage] = DrawState.shadowMapSlot[i] ? Graphics_D3D9_ShadowMapTexture(DrawState.shadowMapSlot[i]) : nullptr;
      Graphics_D3D9_DeviceSetSamplerState(static_cast<DWORD>(stage), D3DSAMP_ADDRESSU, D3DTADDRESS_CLAMP);
      Graphics_D3D9_DeviceSetSamplerState(static_cast<DWORD>(stage), D3DSAMP_ADDRESSV, D3DTADDRESS_CLAMP);
      Graphics_D3D9_DeviceSetSamplerState(static_cast<DWORD>(stage), D3DSAMP_ADDRESSW, D3DTADDRESS_CLAMP);
      Graphics_D3D9_DeviceSetSamplerState(static_cast<DWORD>(stage), D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
      Graphics_D3D9_DeviceSetSamplerState(static_cast<DWORD>(stage), D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
      Graphics_D3D9_DeviceSetSamplerState(static_cast<DWORD>(stage), D3DSAMP_MIPFILTER, D3DTEXF_LINEAR);
      // The sampler states above went straight to the device, so the caches are brought into line
      // by hand.
      s.addressU[stage] = s.addressV[stage] = s.addressW[stage] = D3DTADDRESS_CLAMP;
      s.minFilter[stage] = s.magFilter[stage] = s.mipFilter[stage] = D3DTEXF_LINEAR;
    }
    s.drawMode = 3;
    s.changed = 1;
    // Shadow maps sit at stages 8 to 10; with a smaller limit the stage loop would bind null over
    // them.
    if (applied < 11) applied = 11;
  }
  if (d.keepDestAlpha) {
    separate = 1;
    // ZERO and ONE with ADD make the resulting alpha 0 * source + 1 * target, the target's own
    // alpha.
    srcAlpha = D3DBLEND_ZERO, dstAlpha = D3DBLEND_ONE, opAlpha = D3DBLENDOP_ADD;
  }

  // Apply.
  SetRS(s.alphaFunc, alphaFunc, D3DRS_ALPHAFUNC);
  SetRS(s.alphaRef, alphaRef, D3DRS_ALPHAREF);
  SetRS(s.alphaTestEnable, alphaTest, D3DRS_ALPHATESTENABLE);
  SetRS(s.alphaBlendEnable, blend, D3DRS_ALPHABLENDENABLE);
  if (!shaderPath && (s.force || s.textureFactor != factor)) {
    Graphics_D3D9_DeviceSetRenderState(D3DRS_TEXTUREFACTOR, factor);
    s.textureFactor = factor;
  }
  // The factor as floats, its bytes from the lowest up.
  const float floats[4] = {static_cast<float>(factor & 0xFF) / 255.0f, static_cast<float>((factor >> 8) & 0xFF) / 255.0f,
                           static_cast<float>((factor >> 16) & 0xFF) / 255.0f, static_cast<float>(factor >> 24) / 255.0f};
  if (s.force || std::memcmp(s.factorFloats, floats, sizeof floats) != 0) {
    std::memcpy(s.factorFloats, floats, sizeof floats);
    // Shaders read the factor from this constant rather than from D3DRS_TEXTUREFACTOR. The lowest
    // byte comes first, so the order is blue, green, red, alpha.
    Graphics_D3D9_SetPixelConstants(5, floats, 1);
  }
  SetBlendRS(s.srcBlend, src, D3DRS_SRCBLEND);
  SetBlendRS(s.destBlend, dst, D3DRS_DESTBLEND);
  SetBlendRS(s.blendOp, op, D3DRS_BLENDOP);
  SetRS(s.separateAlphaBlendEnable, separate, D3DRS_SEPARATEALPHABLENDENABLE);
  SetBlendRS(s.srcBlendAlpha, srcAlpha, D3DRS_SRCBLENDALPHA);
  SetBlendRS(s.destBlendAlpha, dstAlpha, D3DRS_DESTBLENDALPHA);
  SetBlendRS(s.blendOpAlpha, opAlpha, D3DRS_BLENDOPALPHA);

  const int deviceStages = D3D9DeviceInfo.MaxTextureBlendStages;
  const bool temp = D3D9DeviceInfo.TempRegister != 0;
  if (!texturesOnly) {
    if (shaderPath) Graphics_D3D9_StateSetPixelShader(pixelShader, 1);
    else Graphics_D3D9_StateSetPixelShader(nullptr, 0);
  }
  int k = 0;
  for (; k < 16; ++k) {
    // A disabled stage ends the cascade, so later stages need no operations. Stages 0 and 1 are
    // visited regardless, and shadow maps or texturesOnly force a pass over all 16.
    if (k >= 2 && !shadows && !texturesOnly && program.records[k - 1].alphaOp == D3DTOP_DISABLE) break;
    const bool inRecords = k < applied;
    SetStageTexture(k, inRecords ? textures[k] : nullptr);
    D3D9_STAGE_STATE& c = s.stages[k];
    const D3D9_STAGE_RECORD& r = program.records[k];
    if (!shaderPath && k < deviceStages) {
      // The coordinate index is sent even with texturesOnly; -1 leaves it, and stages past the
      // applied ones return to set 0.
      const int index = inRecords ? r.texCoordIndex : 0;
      if (index != -1 && (s.force || c.texCoordIndex != index)) {
        Graphics_D3D9_DeviceSetTextureStageState(static_cast<DWORD>(k), D3DTSS_TEXCOORDINDEX, static_cast<DWORD>(index));
        c.texCoordIndex = index;
      }
    }
    if (texturesOnly || shaderPath) continue;
    if (inRecords && k < deviceStages) {
      if (temp && r.resultTemp != -1 && (s.force || c.resultTemp != (r.resultTemp ? 1 : 0))) {
        Graphics_D3D9_DeviceSetTextureStageState(static_cast<DWORD>(k), D3DTSS_RESULTARG,
                                                 r.resultTemp ? D3DTA_TEMP : D3DTA_CURRENT);
        c.resultTemp = r.resultTemp ? 1 : 0;
      }
      SetTSS(c.alphaOp, r.alphaOp, k, D3DTSS_ALPHAOP);
      SetTSS(c.alphaArg1, r.alphaArg1, k, D3DTSS_ALPHAARG1);
      SetTSS(c.alphaArg2, r.alphaArg2, k, D3DTSS_ALPHAARG2);
      SetTSS(c.colorOp, r.colorOp, k, D3DTSS_COLOROP);
      SetTSS(c.colorArg1, r.colorArg1, k, D3DTSS_COLORARG1);
      SetTSS(c.colorArg2, r.colorArg2, k, D3DTSS_COLORARG2);
    } else {
      // Stages past the program go back to writing D3DTA_CURRENT and are disabled, so nothing from
      // a longer program lingers.
      if (temp && (s.force || c.resultTemp != 0)) {
        Graphics_D3D9_DeviceSetTextureStageState(static_cast<DWORD>(k), D3DTSS_RESULTARG, D3DTA_CURRENT);
        c.resultTemp = 0;
      }
      SetTSS(c.alphaOp, D3DTOP_DISABLE, k, D3DTSS_ALPHAOP);
      SetTSS(c.alphaArg1, 0, k, D3DTSS_ALPHAARG1);
      SetTSS(c.alphaArg2, 0, k, D3DTSS_ALPHAARG2);
      SetTSS(c.colorOp, D3DTOP_DISABLE, k, D3DTSS_COLOROP);
      SetTSS(c.colorArg1, 0, k, D3DTSS_COLORARG1);
      SetTSS(c.colorArg2, 0, k, D3DTSS_COLORARG2);
    }
  }
  // Runs only after an early stop above and unbinds what an earlier program left on the remaining
  // stages.
  for (; k < 16; ++k) {
    if (s.stages[k].texture) {
      Graphics_D3D9_DeviceSetTexture(static_cast<DWORD>(k), nullptr);
      s.stages[k].texture = nullptr;
    }
    if (k < 4) Graphics_D3D9_DeviceSetTexture(D3DVERTEXTEXTURESAMPLER0 + static_cast<DWORD>(k), nullptr);
  }
  return 0;
}

int Graphics_D3D9_StateSetUserBlendStages(const D3D9_STAGE_SETUP* setup, int texturesOnly, int resolveHandles,
                                          int builtinPixelShader) {
  // Queued geometry has to be drawn first, while the states it was queued under are still on the
  // device.
  Graphics_D3D9_FlushBatchAndModel();
  Graphics_D3D9_StateApplyDrawStages(setup, texturesOnly, resolveHandles, builtinPixelShader);
  // The device no longer matches the draw settings, so the next ordinary set-up must rebuild
  // everything instead of taking the short path.
  DS().programNeeded = 1;
  DS().texturesChanged = 1;
  S().changed = 1;
  return 0;
}

}  // namespace VuZor
