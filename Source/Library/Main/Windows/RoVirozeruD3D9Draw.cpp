// Direct3D 9 draw preparation and the system-memory vertex batch: the draw settings (the back end's
// copy of what decides how pixels are made), the preparation that turns a draw-flag word and the
// front's drawing state into device states, and one DrawPrimitiveUP per run of queued vertices.
#include <cstring>

#include "RoVirozeruD3D9Bodies.h"
#include "RoVirozeruD3D9Pipeline.h"
#include "RoVirozeruLight.h"
#include "RoVirozeruMatrix.h"
#include "RoVirozeruPost.h"
#include "RoVirozeruState.h"
#include "VzSystemWin.h"
#include "Windows/VzGraphicsHw.h"

namespace VuZor {

// Turns the front's drawing state into Direct3D 9 device states and draws vertices queued in
// system memory. The setters compare a new value with the stored one, flush what is queued under
// the old value, then store it and raise flags that ask for new stages. PrepareDraw reads a flag
// word and the front's state, calls the setters for what differs, and rebuilds the stages when
// those flags ask for it. PrepareShaderDraw builds on it for the user's own shaders and leaves the
// flags raised, so the next built-in draw prepares again. ResetDrawSettings must run before the
// batch is used, since it sets the array starts and fills in constant vertex fields.
D3D9_DRAW_SETTINGS D3D9DrawSettings;
D3D9_VERTEX_BATCH D3D9Batch;

namespace {

D3D9_DEVICE_STATE& S() { return D3D9State; }
D3D9_DRAW_SETTINGS& DS() { return D3D9DrawSettings; }
bool HasDevice() { return D3D9Platform.Device != nullptr; }

void Flush() { Graphics_D3D9_FlushBatchAndModel(); }

// A draw-settings value changed: the queued vertices are drawn first, the stage program is rebuilt.
template <class T>
int SetSetting(T& field, T value) {
  if (!HasDevice()) return -1;
  // While force is set, equal values go through as well; ReapplyUserBlendState uses this to send
  // everything again.
  if (!S().force && field == value) return 0;
  // The flush has to come before the store, because the queued vertices belong to the old value.
  Flush();
  field = value;
  S().changed = 1;
  DS().programNeeded = 1;
  return 0;
}

D3DMATERIAL9 FrontMaterial() {
  const MATERIAL_PARAMS& p = LightState.material;
  D3DMATERIAL9 m;
  // The colours are copied as raw bytes, so the front's arrays must match the layout of
  // D3DCOLORVALUE: four floats in the order r, g, b, a.
  std::memcpy(&m.Diffuse, p.diffuse, sizeof p.diffuse);
  std::memcpy(&m.Ambient, p.ambient, sizeof p.ambient);
  std::memcpy(&m.Specular, p.specular, sizeof p.specular);
  std::memcpy(&m.Emissive, p.emissive, sizeof p.emissive);
  m.Power = p.power;
  return m;
}

}  // namespace

// ---- Draw settings ------------------------------------------------------------------------------

int Graphics_D3D9_SetUserBlendInfo(int mode, const int custom[7], int transparentColor, int alphaChannel) {
  if (!HasDevice()) return -1;
  D3D9_DRAW_SETTINGS& d = DS();
  // The four values are compared as a group, so a change of several costs one flush.
  const bool same = d.blendMode == mode && std::memcmp(d.customBlend, custom, sizeof d.customBlend) == 0 &&
                    d.transparentColor == transparentColor && d.alphaChannel == alphaChannel;
  if (same && !S().force) return 0;
  Flush();
  d.blendMode = mode;
  std::memcpy(d.customBlend, custom, sizeof d.customBlend);
  d.transparentColor = transparentColor;
  d.alphaChannel = alphaChannel;
  S().changed = 1;
  d.programNeeded = 1;
  return 0;
}

int Graphics_D3D9_SetAlphaTest(int func, int ref) {
  if (!HasDevice()) return -1;
  if (!S().force && DS().alphaTestFunc == func && DS().alphaTestRef == ref) return 0;
  Flush();
  DS().alphaTestFunc = func;
  DS().alphaTestRef = ref;
  S().changed = 1;
  DS().programNeeded = 1;
  return 0;
}

int Graphics_D3D9_SetColorModulate(int flag) { return SetSetting(DS().colorModulate, flag); }
int Graphics_D3D9_SetAlphaModulate(int flag) { return SetSetting(DS().alphaModulate, flag); }
int Graphics_D3D9_SetIgnoreTextureColor(int flag) { return SetSetting(DS().ignoreTextureColor, flag); }
int Graphics_D3D9_SetKeepDestAlpha(int flag) { return SetSetting(DS().keepDestAlpha, flag); }

int Graphics_D3D9_SetBlendGraphParam(int type, const int* params) {
  if (!HasDevice()) return -1;
  D3D9_DRAW_SETTINGS& d = DS();
  bool same = d.blendGraphType == type;
  // Only the parameters the type uses are compared and stored: one for type 0, two for type 1. For
  // other types params is not read.
  if (same && type == 0) same = d.blendGraphValue == params[0];
  if (same && type == 1) same = d.blendGraphBorder == params[0] && d.blendGraphRange == params[1];
  if (same && !S().force) return 0;
  if (!S().force) Flush();
  d.blendGraphType = type;
  if (type == 0) d.blendGraphValue = params[0];
  if (type == 1) {
    d.blendGraphBorder = params[0];
    d.blendGraphRange = params[1];
  }
  S().changed = 1;
  d.programNeeded = 1;
  return 0;
}

namespace {
// A texture of the draw settings: only the stage textures are redone, the whole program when one
// comes where there was none or goes.
int SetTexture(IDirect3DBaseTexture9*& field, IDirect3DBaseTexture9* texture) {
  if (!HasDevice()) return -1;
  if (!S().force && field == texture) return 0;
  if (!S().force) Flush();
  // Going from one texture to another needs only new stage textures; going from null to a texture,
  // or back, changes the stage program itself.
  if ((field == nullptr) != (texture == nullptr)) DS().programNeeded = 1;
  field = texture;
  DS().texturesChanged = 1;
  S().changed = 1;
  return 0;
}
}  // namespace

int Graphics_D3D9_SetDrawTexture(IDirect3DBaseTexture9* texture) { return SetTexture(DS().mainTexture, texture); }

int Graphics_D3D9_SetBlendTexture(IDirect3DBaseTexture9* texture, int width, int height) {
  const int r = SetTexture(DS().blendTexture, texture);
  // SetTexture also returns 0 for an unchanged texture, so the size is refreshed even then. The
  // inverses turn pixels into texture coordinates: at width 256, pixel 64 becomes 64 / 256 = 0.25.
  // A zero size gives 0 instead of a division by zero.
  if (r == 0 && texture) {
    DS().blendWidth = static_cast<float>(width);
    DS().blendHeight = static_cast<float>(height);
    DS().blendInvWidth = width ? 1.0f / static_cast<float>(width) : 0.0f;
    DS().blendInvHeight = height ? 1.0f / static_cast<float>(height) : 0.0f;
  }
  return r;
}

int Graphics_D3D9_SetBlendGraph(GRAPH_RECORD* graph, int type, int param1, int param2) {
  if (!HasDevice()) return -1;
  GRAPH_ORIG_IMAGE* image = graph ? graph->Orig : nullptr;
  if (IDirect3DBaseTexture9* texture = Graphics_D3D9_ImageTexture(image)) {
    Graphics_D3D9_SetBlendTexture(texture, image->Tiles[0].TexWidth, image->Tiles[0].TexHeight);
    const int params[2] = {param1, param2};
    return Graphics_D3D9_SetBlendGraphParam(type, params) < 0 ? -1 : 0;
  }
  // Without a texture the blend graph is switched off in the front's state as well as here, and
  // the call still counts as a success.
  DrawState.blendGraph = -1;
  SetTexture(DS().blendTexture, nullptr);
  return 0;
}

int Graphics_D3D9_SetVertexFormatByType(int id) {
  static const DWORD kFormats[10] = {0x144, 0x44, 0x144, 0x2C4, 0x2C4, 0x42, 0x142, 0x2D2, 0x2D2, 0x844};
  // An id outside the table is refused before the device state is touched.
  if (id < 0 || id > 9) return -1;
  return Graphics_D3D9_StateSetFvf(kFormats[id]);
}

// ---- The batch ----------------------------------------------------------------------------------

int Graphics_D3D9_BatchCapacity(int type) {
  const int bytes = type == 0 ? D3D9_BATCH_COLOR_BYTES : D3D9_BATCH_BYTES;
  // The division rounds down, so a partial vertex at the end of the array is not counted.
  return bytes / D3D9_BatchStrides[type];
}

// Moves the write position to the chosen array but leaves count alone. Queued vertices must be
// flushed before the switch, or the next flush would draw that count from the new array with the
// new stride.
void Graphics_D3D9_BatchSelect(int dimension, int column) {
  D3D9_VERTEX_BATCH& b = D3D9Batch;
  b.dimension = dimension;
  b.column = column;
  b.writePos = b.starts[dimension][column];
  b.skip = 0;
}

void Graphics_D3D9_ResetDrawSettings() {
  D3D9_VERTEX_BATCH& b = D3D9Batch;
  // Depth and rhw are filled in once for the whole array, so code that queues 2D vertices can
  // leave rhw alone, as the graph draws do for plain quads.
  for (int i = 0; i < Graphics_D3D9_BatchCapacity(0); ++i) {
    auto* v = reinterpret_cast<VTX2D_COLOR*>(b.colorArray) + i;
    v->z = 0.0f;
    v->rhw = 1.0f;
  }
  for (int i = 0; i < Graphics_D3D9_BatchCapacity(1); ++i) {
    auto* v = reinterpret_cast<VTX2D_TEX*>(b.texArray) + i;
    v->z = 0.0f;
    v->rhw = 1.0f;
  }
  for (int i = 0; i < Graphics_D3D9_BatchCapacity(2); ++i) {
    auto* v = reinterpret_cast<VTX2D_TEX2*>(b.tex2Array) + i;
    v->z = 0.0f;
    v->rhw = 1.0f;
    v->color2 = 0xFFFFFFFF;
  }
  b.starts[0][0] = b.colorArray;
  b.starts[0][1] = b.texArray;
  b.starts[0][2] = b.tex2Array;
  // The three 3D columns share one array, so only one of them can hold queued vertices at a time.
  b.starts[1][0] = b.starts[1][1] = b.starts[1][2] = b.array3D;
  b.drawColor = 0xFFFFFFFF;
  b.skip = 0;
  D3D9SceneOpen = 0;
  b.count = 0;
  b.dimension = 0;
  b.column = 1;
  // The write position must agree with the dimension and column just set: 2D, column 1, the
  // single-texture array.
  b.writePos = b.starts[0][1];
  D3D9_DRAW_SETTINGS& d = DS();
  S().changed = 1;
  d.blendMode = 0;
  d.alphaChannel = d.transparentColor = 0;
  d.alphaTestFunc = -1;
  d.alphaTestRef = 0;
  // Together with changed, this makes the next draw prepare and build its stages, whatever flags
  // it has.
  d.programNeeded = 1;
  d.texturesChanged = 0;
  d.colorModulate = d.alphaModulate = 0;
  d.blendGraphType = 0;
  d.blendGraphBorder = -1;
  d.mainTexture = d.blendTexture = nullptr;
}

namespace {
struct PostedFlush {
  ASYNCLOAD_MAIN_REQUEST Request;
};
// Passes 0, so the posted call does the flush itself instead of posting again.
int FlushPosted(ASYNCLOAD_MAIN_REQUEST*) { return Graphics_D3D9_FlushVertexBatch(0); }
}  // namespace

int Graphics_D3D9_FlushVertexBatch(int posted) {
  if (posted) {
    // The request lives in this stack frame and is valid only until the function returns.
    PostedFlush request{{&FlushPosted, 0, 0}};
    return ASyncLoad_RequestMainThread(&request.Request);
  }
  if (!HasDevice()) return -1;
  D3D9_VERTEX_BATCH& b = D3D9Batch;
  // Dimension and column form one index: 2D gives 0 to 2, 3D gives 3 to 5, so 3D with column 1 is
  // 1 * 3 + 1 = 4.
  const int type = b.dimension * 3 + b.column;
  // Type 5 is not drawn from here. Whenever this test fails, the queued vertices are dropped,
  // since count is reset below either way.
  if (b.count > 0 && !System_IsQuitRequested() && !b.skip && type < 5) {
    Graphics_D3D9_BeginSceneIfNeeded();
    const int primitives = Graphics_D3D9_PrimitiveCount(b.primitiveType, b.count);
    Graphics_D3D9_SetVertexFormatByType(D3D9_BatchFormatIds[type]);
    Graphics_D3D9_DeviceDrawPrimitiveUP(static_cast<D3DPRIMITIVETYPE>(b.primitiveType), static_cast<UINT>(primitives),
                                        b.starts[b.dimension][b.column],
                                        static_cast<UINT>(D3D9_BatchStrides[type]));
    ++D3D9Front.drawCalls;
  }
  b.count = 0;
  b.writePos = b.starts[b.dimension][b.column];
  return 0;
}

int Graphics_D3D9_ReapplyUserBlendState() {
  if (!HasDevice()) return -1;
  Graphics_D3D9_StateReapplyAll();
  S().force = 1;
  // A copy is needed: SetUserBlendInfo copies the custom values into the live settings, and
  // passing it the live array would make source and destination of that memcpy the same.
  const D3D9_DRAW_SETTINGS d = DS();
  Graphics_D3D9_SetUserBlendInfo(d.blendMode, d.customBlend, d.transparentColor, d.alphaChannel);
  Graphics_D3D9_PrepareDraw(0);
  // Force must be lowered again, or the setters would go on treating each equal value as a change.
  S().force = 0;
  return 0;
}

// ---- Draw preparation ---------------------------------------------------------------------------

void Graphics_D3D9_PrepareDraw(DRAW_FLAGS f) {
  D3D9_DEVICE_STATE& s = S();
  const DRAW_STATE& ds = DrawState;
  // Cleared before the setters run, not after, so a change they make can leave it raised and the
  // next draw checks the states once more.
  s.changed = 0;
  DrawState.deviceStateDirty = 0;
  if (!(f & DRAW_FLAG_KEEP_VERTEX_SHADER)) {
    Graphics_D3D9_StateClearVertexShader(1);
    Graphics_D3D9_StateClearPixelShader(1);
  }
  // DrawPrimitiveUP and its indexed form leave no stream source or index buffer bound, so the
  // records must not name one either.
  s.indexBuffer = nullptr;
  s.vertexBuffer = nullptr;
  s.vertexStride = 0;

  // Lighting. The front takes the diffuse and specular colours from the vertices always.
  if ((f & DRAW_FLAG_LIGHTING) && !LightState.lightingOff) {
    if (LightState.lightListChanged) Graphics_RefreshLightList();
    else if (s.lighting != 1) Graphics_D3D9_SetLightingEnable(1);
    // The flag is taken down as the material is sent, so later lit draws skip this until the front
    // changes its material again.
    if (LightState.materialChanged) {
      LightState.materialChanged = 0;
      // The front's own material has no extension values (a model's material left its own).
      std::memset(LightState.materialExtension, 0, sizeof LightState.materialExtension);
      const D3DMATERIAL9 m = FrontMaterial();
      Graphics_D3D9_StateSetMaterial(&m);
    }
    if (s.diffuseFromVertex != 1) Graphics_D3D9_StateSetDiffuseFromVertex(1);
    if (s.specularFromVertex != 1) Graphics_D3D9_StateSetSpecularFromVertex(1);
  } else if (s.lighting != 0) {
    Graphics_D3D9_SetLightingEnable(0);
  }

  const int specular = (f & DRAW_FLAG_SPECULAR) ? 1 : 0;
  if (s.specularEnable != specular) Graphics_D3D9_StateSetSpecularEnable(specular);

  // Depth: the 3D set or the 2D one.
  const bool depth3D = (f & DRAW_FLAG_DEPTH_3D) != 0;
  const int enable = depth3D ? ds.zEnable3D : ds.zEnable2D;
  const int write = depth3D ? ds.zWrite3D : ds.zWrite2D;
  const int func = depth3D ? ds.zFunc3D : ds.zFunc2D;
  // The bias is compared as a 32-bit pattern, the form in which render states are passed to the
  // device.
  const uint32_t bias = static_cast<uint32_t>(depth3D ? ds.depthBias3D : ds.depthBias2D);
  if (enable) {
    if (s.zEnable != enable) Graphics_D3D9_StateSetDepthEnable(enable);
    if (s.zWrite != write) Graphics_D3D9_StateSetDepthWrite(write);
    if (s.zFunc != func) Graphics_D3D9_StateSetDepthFunc(func);
    if (s.depthBias != bias) Graphics_D3D9_StateSetDepthBias(bias);
  } else {
    if (s.zEnable != 0) Graphics_D3D9_StateSetDepthEnable(0);
    // Direct3D 9 writes no depth while the depth test is off, so for the 3D set the write state
    // can stay as it was. Function and bias are left alone too, and are compared again once depth
    // is enabled.
    if (!depth3D && s.zWrite != 0) Graphics_D3D9_StateSetDepthWrite(0);
  }

  // A fill mode of 0 in the front means no choice, and the device keeps its current one.
  if (ds.fillMode && s.fillMode != ds.fillMode) Graphics_D3D9_StateSetFillMode(ds.fillMode);

  const int fog = (f & DRAW_FLAG_FOG) ? ds.fogEnable : 0;
  if (s.fogEnable != fog) Graphics_D3D9_StateSetFogEnable(fog);

  const bool shaders = D3D9Front.shadersAvailable != 0;
  // Only a 3D draw with specular asks for 0 here; other draws ask for 1.
  const int builtinPixelShader = depth3D && specular ? 0 : 1;
  // The bound shader kind is unfit only when it is 0 and 1 is wanted, or the reverse. A kind with
  // another value does not force a rebuild.
  const bool choiceUnfit = shaders && ((s.pixelShaderKind == 0 && builtinPixelShader == 1) ||
                                       (s.pixelShaderKind == 1 && builtinPixelShader == 0));
  if (!(f & DRAW_FLAG_KEEP_PIPELINE)) {
    int alphaChannel = 0, transparentColor = 0;
    if ((f & DRAW_FLAG_TEXTURED) && (f & DRAW_FLAG_TRANS) && (f & (DRAW_FLAG_TEX_ALPHA | DRAW_FLAG_TEX_KEY))) {
      // The colour key is kept only for unblended drawing that is pixel exact or does not use
      // sampling mode 1. A keyed texture with blend mode 0 thus gets transparentColor 1 in
      // sampling mode 0, but alphaChannel 1 in mode 1 without the pixel-exact flag.
      if ((ds.blendMode == 0 || ds.blendMode == 8) && ((f & DRAW_FLAG_PIXEL_EXACT) || ds.samplingMode != 1)) {
        transparentColor = (f & DRAW_FLAG_TEX_KEY) ? 1 : 0;
        alphaChannel = (f & DRAW_FLAG_TEX_ALPHA) ? 1 : 0;
      } else {
        // A keyed texture that is blended or filtered is drawn as an alpha texture.
        alphaChannel = 1;
      }
    }
    // Vertex colours must be multiplied in when the front asks for them, when brightness is not
    // full white, or when a colour is added. Only the low 24 bits of brightness count, so
    // 0xFF808080 switches it on and 0x00FFFFFF does not.
    const int colorModulate = (f & DRAW_FLAG_VERTEX_COLOR) || (ds.brightness & 0xFFFFFF) != 0xFFFFFF ||
                                      ds.addColor[0] || ds.addColor[1] || ds.addColor[2]
                                  ? 1
                                  : 0;
    const int alphaModulate = (f & DRAW_FLAG_VERTEX_ALPHA) || ds.blendMode != 0 ? 1 : 0;
    if (DS().colorModulate != colorModulate) Graphics_D3D9_SetColorModulate(colorModulate);
    if (DS().alphaModulate != alphaModulate) Graphics_D3D9_SetAlphaModulate(alphaModulate);
    // The front has no ignore-texture-colour or keep-destination-alpha switch: both stay 0.
    if (DS().ignoreTextureColor != 0) Graphics_D3D9_SetIgnoreTextureColor(0);
    if (DS().keepDestAlpha != 0) Graphics_D3D9_SetKeepDestAlpha(0);
    // Nor custom blend values: they stay 0.
    static const int kCustom[7] = {};
    // Called without a check here because it compares all its values itself and returns early when
    // nothing differs.
    Graphics_D3D9_SetUserBlendInfo(ds.blendMode, kCustom, transparentColor, alphaChannel);
    if (DS().alphaTestFunc != ds.alphaTestMode || DS().alphaTestRef != ds.alphaTestRef)
      Graphics_D3D9_SetAlphaTest(ds.alphaTestMode, ds.alphaTestRef);
    if (DS().programNeeded || DS().texturesChanged || choiceUnfit)
      Graphics_D3D9_StateApplyDrawStages(nullptr, 0, 0, builtinPixelShader);
  } else if (choiceUnfit) {
    // Even when the pipeline is to be kept, a shader of the wrong kind has to be replaced.
    Graphics_D3D9_StateApplyDrawStages(nullptr, 0, 0, builtinPixelShader);
  }

  const int shade = (f & DRAW_FLAG_GOURAUD) ? D3DSHADE_GOURAUD : D3DSHADE_FLAT;
  if (s.shadeMode != shade) Graphics_D3D9_StateSetShadeMode(shade);

  if (ds.samplingMode >= 0 && ds.samplingMode <= 2 && s.drawMode != ds.samplingMode)
    Graphics_D3D9_StateSetDrawMode(ds.samplingMode);
  if (s.maxAnisotropyAll != ds.maxAnisotropy) Graphics_D3D9_StateSetMaxAnisotropy(ds.maxAnisotropy, -1);

  if (f & DRAW_FLAG_CULL) {
    if (s.cullMode != ds.cullMode) Graphics_D3D9_StateSetCullMode(ds.cullMode);
  } else if (s.cullMode != 0) {
    // This path talks to the device directly, so it has to do the flush, the record and the
    // changed flag itself.
    if (!s.force) Flush();
    Graphics_D3D9_DeviceSetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    s.cullMode = 0;
    s.changed = 1;
  }

  TRANSFORM_STATE& t = TransformState;
  // The front clears this flag to ask for a new texture transform; it is sent once and then marked
  // as done.
  if (!t.textureTransformSent) {
    Graphics_D3D9_StateSetTextureTransform(t.textureTransformUse, reinterpret_cast<const D3DMATRIX*>(&t.textureTransform),
                                           -1);
    t.textureTransformSent = 1;
    s.changed = 1;
  }

  if (f & DRAW_FLAG_SAMPLER_ADDRESS) {
    for (int i = 0; i < 8; ++i)
      if (s.addressU[i] != ds.addressU[i]) Graphics_D3D9_StateSetAddressU(ds.addressU[i], i);
    for (int i = 0; i < 8; ++i)
      if (s.addressV[i] != ds.addressV[i]) Graphics_D3D9_StateSetAddressV(ds.addressV[i], i);
  } else {
    // Without the address flag the first four stages go back to clamping, so wrapping set for an
    // earlier draw does not carry over to them.
    for (int i = 0; i < 4; ++i)
      if (s.addressU[i] != D3DTADDRESS_CLAMP || s.addressV[i] != D3DTADDRESS_CLAMP)
        Graphics_D3D9_StateSetAddressUVW(D3DTADDRESS_CLAMP, D3DTADDRESS_CLAMP, D3DTADDRESS_CLAMP, i);
  }
  // Kept so that later draws with the same flags and no raised change flag can skip the
  // preparation.
  DS().lastFlags = f;
}

int Graphics_D3D9_PrepareShaderDraw(DRAW_FLAGS f, int vertexType, int twoDimensional, int layer) {
  D3D9_DEVICE_STATE& s = S();
  const DRAW_STATE& ds = DrawState;
  if (DS().mainTexture && HasDevice()) {
    if (!s.force) Flush();
    DS().programNeeded = 1;
    DS().texturesChanged = 1;
    // Forgetting the main texture makes the next graph draw see a difference and bind its own
    // again, since the user's textures replace it on the stages.
    DS().mainTexture = nullptr;
    s.changed = 1;
  }
  f |= 0x7500;
  // Uses the same test as PrepareDrawIfNeeded, but on the widened flags, which are also what
  // lastFlags then holds.
  if (DrawState.deviceStateDirty || s.changed || f != DS().lastFlags) Graphics_D3D9_PrepareDraw(f);
  // Bit i of the mask stands for layer i, so 3 activates layers 0 and 1, and 9 activates layers 0
  // and 3.
  Graphics_D3D9_ShaderConstSetLayerMask(&D3D9ShaderConstants, layer ? 3 : 9);
  if (s.declaration || s.force) Graphics_D3D9_DeviceSetVertexDeclaration(nullptr);
  s.declaration = nullptr;
  s.fvf = 0;
  s.changed = 1;

  D3D9_STAGE_SETUP setup{};
  setup.alphaTestEnable = 1;
  // With no alpha test chosen by the front, "greater than 0" is used, which drops only fully
  // transparent pixels.
  if (ds.alphaTestMode == -1) {
    setup.alphaRef = 0;
    setup.alphaFunc = D3DCMP_GREATER;
  } else {
    setup.alphaRef = ds.alphaTestRef;
    setup.alphaFunc = ds.alphaTestMode;
  }
  setup.textureFactor = -1;
  // A mode outside 0 to 32 uses row 0, so the table is not read past its end.
  const int mode = ds.blendMode >= 0 && ds.blendMode <= 32 ? ds.blendMode : 0;
  const D3D9_BLEND_ROW& row = D3D9_BlendTable[mode];
  setup.alphaBlendEnable = row.blend;
  setup.separateAlphaBlendEnable = row.separate;
  setup.srcBlend = row.src;
  setup.destBlend = row.dst;
  setup.blendOp = row.op;
  setup.srcBlendAlpha = row.srcAlpha;
  setup.destBlendAlpha = row.dstAlpha;
  setup.blendOpAlpha = row.opAlpha;
  // Reverse subtraction takes source times alpha from the destination: 0.8 on the target and 0.5
  // at alpha 1 give 0.3. Devices without blend operations keep the table's row.
  if (mode == 3 && D3D9DeviceInfo.BlendOp) {
    setup.srcBlend = D3DBLEND_SRCALPHA;
    setup.destBlend = D3DBLEND_ONE;
    setup.blendOp = D3DBLENDOP_REVSUBTRACT;
  }
  for (int k = 0; k < 16; ++k) {
    D3D9_STAGE_SETUP_STAGE& st = setup.stages[k];
    const intptr_t handle = ds.userShaderTexture[k];
    // The front holds the texture as an integer handle; its bits are copied unchanged into the
    // pointer field, so the two must have the same size.
    std::memcpy(&st.texture, &handle, sizeof handle);
    st.texCoordIndex = k;
    st.resultTemp = -1;
    st.alphaArg1 = st.alphaArg2 = st.alphaOp = st.colorArg1 = st.colorArg2 = st.colorOp = -1;
    // The count reaches the highest stage in use, gaps included: textures on 0 and 3 give 4.
    if (ds.userShaderTexture[k] > 0) setup.stageCount = k + 1;
  }
  Flush();
  Graphics_D3D9_StateApplyDrawStages(&setup, 1, 1, 1);
  // The stages now serve the user's shader, so the next built-in preparation has to rebuild
  // program and textures.
  DS().programNeeded = 1;
  DS().texturesChanged = 1;
  s.changed = 1;
  // Each stage reads the coordinate set of its own number, up to the device's stage limit and at
  // most 16. Stages already recorded that way are skipped unless force is set.
  for (int k = 0; k < D3D9DeviceInfo.MaxTextureBlendStages && k < 16; ++k) {
    if (!s.force && s.stages[k].texCoordIndex == k) continue;
    Graphics_D3D9_DeviceSetTextureStageState(static_cast<DWORD>(k), D3DTSS_TEXCOORDINDEX, static_cast<DWORD>(k));
    s.stages[k].texCoordIndex = k;
  }
  // A negative vertex type means no user vertex shader: the vertices are described by a format
  // code instead of a declaration.
  if (vertexType < 0) {
    Graphics_D3D9_StateClearVertexShader(1);
    Graphics_D3D9_StateSetFvf(twoDimensional ? 0x2C4 : 0x2D2);
  } else {
    const int id = 10 + vertexType;
    // Only vertex types 0 and 1 get a declaration here; for higher types the one cleared above
    // stays unset.
    if (id < 12) Graphics_D3D9_StateSetVertexDecl(D3D9Shaders.declarations[id]);
    Graphics_D3D9_StateSetVertexShaderHandle(ds.userVertexShader);
  }
  return Graphics_D3D9_StateSetPixelShaderHandle(ds.userPixelShader);
}

}  // namespace VuZor
