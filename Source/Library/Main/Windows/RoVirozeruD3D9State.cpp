// The Direct3D 9 device-state cache: one setter per state the back end touches, which sends only what
// differs (everything under the force flag) and draws the queued vertices before a real change; the
// start values, the re-apply of everything and the restore after a reset.
#include <cstring>

#include "RoVirozeruD3D9Pipeline.h"
#include "RoVirozeruLight.h"
#include "RoVirozeruMatrix.h"
#include "RoVirozeruScreen.h"
#include "RoVirozeruState.h"
#include "VzGraphFilter.h"
#include "VzLog.h"
#include "ZaDezoz.h"

namespace VuZor {

// Each setter here compares a request with D3D9State, has the queued vertices drawn under the old
// state where that matters, then sends the new value, stores it and usually raises `changed`. A
// cache that disagrees with the device makes later calls skip needed changes, so start-up fills
// both together and Graphics_D3D9_StateForgetObjects drops pointers of a device that is gone.
// Graphics_D3D9_StateReapplyAll and Graphics_D3D9_StateRestoreAfterReset raise `force`, which
// sends values even when they match the cache. Both clear it before they return, and ordinary
// calls are filtered again.
D3D9_DEVICE_STATE D3D9State;
D3D9_FRONT_FLAGS D3D9Front;

namespace {

D3D9_DEVICE_STATE& S() { return D3D9State; }
bool HasDevice() { return D3D9Platform.Device != nullptr; }

// Two queues can hold undrawn work, the vertex batch and a pending model draw. Both must go out
// before a state they depend on changes.
void Flush() { Graphics_D3D9_FlushBatchAndModel(); }
// Under force the cached values are only being sent again, and a flush in the middle would draw
// with half of them in place.
void FlushUnlessForced() {
  if (!S().force) Flush();
}

// Turns the device's result into 0 or -1, as the setters return it.
int RS(D3DRENDERSTATETYPE state, DWORD value) {
  return Graphics_D3D9_DeviceSetRenderState(state, value) == D3D_OK ? 0 : -1;
}
int SS(int sampler, D3DSAMPLERSTATETYPE type, DWORD value) {
  return Graphics_D3D9_DeviceSetSamplerState(static_cast<DWORD>(sampler), type, value) == D3D_OK ? 0 : -1;
}
int TSS(int stage, D3DTEXTURESTAGESTATETYPE type, DWORD value) {
  return Graphics_D3D9_DeviceSetTextureStageState(static_cast<DWORD>(stage), type, value) == D3D_OK ? 0 : -1;
}

// Render states take floats as raw bits in a DWORD: 1.0f is sent as 0x3F800000. A plain cast would
// send the integer 1.
DWORD Bits(float f) {
  DWORD v;
  std::memcpy(&v, &f, 4);
  return v;
}

// A simple cached render state: no device -> `none`; equal and not forced -> 0; else flush unless
// forced, send, cache, raise the changed flag. `result` passes the device call's failure on.
template <class T>
int CachedState(T& cache, T value, D3DRENDERSTATETYPE state, DWORD sent, int none, bool result) {
  if (!HasDevice()) return none;
  if (!S().force && cache == value) return 0;
  FlushUnlessForced();
  const int r = RS(state, sent);
  // Stored whatever the device answered, so the same value is not sent again until it changes or
  // force is set.
  cache = value;
  S().changed = 1;
  return result ? r : 0;
}

// The back end's own numbering: 0 draws both sides, 2 culls clockwise faces, and any other value
// culls counter-clockwise ones.
int CullValue(int mode) { return mode == 0 ? D3DCULL_NONE : mode == 2 ? D3DCULL_CW : D3DCULL_CCW; }

// The address modes of one sampler (0-15) or of all (-1); `which` bit 0 U, 1 V, 2 W.
int SetAddress(int which, int mode, int sampler) {
  // The caches, the equality test and the sending all follow the bits of `which`: 1, 2 and 4
  // handle one axis each, 7 all three. The flush covers the whole group, so three axes cost one
  // flush.
  if (!HasDevice()) return 0;
  if (sampler > 15) return -1;
  int* caches[3] = {S().addressU, S().addressV, S().addressW};
  static const D3DSAMPLERSTATETYPE kTypes[3] = {D3DSAMP_ADDRESSU, D3DSAMP_ADDRESSV, D3DSAMP_ADDRESSW};
  // True only when each selected axis of the sampler already has the mode; one differing axis is
  // enough to send them all.
  auto holds = [&](int s) {
    for (int i = 0; i < 3; ++i)
      if ((which >> i & 1) && caches[i][s] != mode) return false;
    return true;
  };
  auto send = [&](int s) {
    int r = 0;
    for (int i = 0; i < 3; ++i)
      if (which >> i & 1) r |= SS(s, kTypes[i], static_cast<DWORD>(mode));
    return r;
  };
  if (sampler >= 0) {
    if (!S().force && holds(sampler)) return 0;
    // This flush also happens under force. The restore empties the batch before it gets here, so
    // no vertices of the old device are drawn.
    Flush();
    for (int i = 0; i < 3; ++i)
      if (which >> i & 1) caches[i][sampler] = mode;
    S().changed = 1;
    return send(sampler);
  }
  // The call for all samplers is skipped only when all sixteen match; a single difference sends
  // the mode to each of them.
  bool all = true;
  for (int s = 0; s < 16; ++s) all = all && holds(s);
  if (all && !S().force) return 0;
  Flush();
  for (int s = 0; s < 16; ++s)
    for (int i = 0; i < 3; ++i)
      if (which >> i & 1) caches[i][s] = mode;
  S().changed = 1;
  // Only sampler 0's result is reported; failures of the other fifteen are dropped.
  const int first = send(0);
  for (int s = 1; s < 16; ++s) send(s);
  return first;
}

// Ends an open scene before the viewport or the scissor rectangle changes.
void EndSceneForTargetArea() {
  // Clearing the flag along with the EndScene tells later code that a scene has to be begun before
  // drawing goes on.
  if (D3D9Platform.Direct3D && D3D9SceneOpen) {
    Graphics_D3D9_DeviceEndScene();
    D3D9SceneOpen = 0;
  }
}


}  // namespace

// The vertex batch goes first and the pending model after it.
void Graphics_D3D9_FlushBatchAndModel() {
  Graphics_D3D9_FlushVertexBatch(0);
  if (Model_IsDrawPending()) Model_FlushPendingDraw();
}

// ---- Rasteriser, depth, lighting switches ---------------------------------------------------------

int Graphics_D3D9_StateSetCullMode(int mode) {
  // The cache keeps the caller's number and CullValue translates it only for the device, so a
  // re-apply can pass the cached value straight back in.
  return CachedState(S().cullMode, mode, D3DRS_CULLMODE, static_cast<DWORD>(CullValue(mode)), 0, false);
}

int Graphics_D3D9_StateSetDepthBias(uint32_t bias) {
  // The bias arrives as the bit pattern of a float, the form the render state expects, so it is
  // sent and compared without conversion.
  return CachedState(S().depthBias, bias, D3DRS_DEPTHBIAS, bias, -1, false);
}

int Graphics_D3D9_StateSetFillMode(int mode) {
  return CachedState(S().fillMode, mode, D3DRS_FILLMODE, static_cast<DWORD>(mode), -1, false);
}

int Graphics_D3D9_StateSetShadeMode(int mode) {
  return CachedState(S().shadeMode, mode, D3DRS_SHADEMODE, static_cast<DWORD>(mode), 0, true);
}

int Graphics_D3D9_StateSetSpecularEnable(int flag) {
  return CachedState(S().specularEnable, flag, D3DRS_SPECULARENABLE, static_cast<DWORD>(flag), 0, true);
}

namespace {
// VF 43: the two material-source switches as the shaders read them.
void WriteMaterialSources() {
  // A switch equal to 1 becomes 1.0 and anything else 0.0: diffuse 1 with specular 0 writes (1, 0,
  // 0, 0).
  const float v[4] = {S().diffuseFromVertex == 1 ? 1.0f : 0.0f, S().specularFromVertex == 1 ? 1.0f : 0.0f, 0.0f, 0.0f};
  Graphics_D3D9_SetVertexConstants(43, v, 1);
}

int MaterialSource(int& cache, int flag, D3DRENDERSTATETYPE state, DWORD fromVertex) {
  if (!HasDevice()) return 0;
  if (!S().force && cache == flag) return 0;
  FlushUnlessForced();
  // The cache must be set before WriteMaterialSources, which reads both switches from it; the
  // other way round the shaders would get the old value.
  cache = flag;
  WriteMaterialSources();
  const int r = RS(state, flag ? fromVertex : DWORD{D3DMCS_MATERIAL});
  S().changed = 1;
  return r;
}
}  // namespace

int Graphics_D3D9_StateSetDiffuseFromVertex(int flag) {
  return MaterialSource(S().diffuseFromVertex, flag, D3DRS_DIFFUSEMATERIALSOURCE, D3DMCS_COLOR1);
}

int Graphics_D3D9_StateSetSpecularFromVertex(int flag) {
  return MaterialSource(S().specularFromVertex, flag, D3DRS_SPECULARMATERIALSOURCE, D3DMCS_COLOR2);
}

int Graphics_D3D9_StateSetDepthEnable(int value) {
  // Only the value 1 turns depth testing on. Other values are cached as given but sent as off.
  return CachedState(S().zEnable, value, D3DRS_ZENABLE, value == 1 ? 1u : 0u, -1, false);
}

int Graphics_D3D9_StateSetDepthFunc(int func) {
  return CachedState(S().zFunc, func, D3DRS_ZFUNC, static_cast<DWORD>(func), -1, false);
}

int Graphics_D3D9_StateSetDepthWrite(int flag) {
  return CachedState(S().zWrite, flag, D3DRS_ZWRITEENABLE, static_cast<DWORD>(flag), -1, false);
}

int Graphics_D3D9_SetLightingEnable(int flag) {
  if (!HasDevice()) return 0;
  if (!S().force && S().lighting == flag) return 0;
  S().lighting = flag;
  Graphics_D3D9_RefreshModelShaderIndex();
  const int r = RS(D3DRS_LIGHTING, static_cast<DWORD>(flag));
  S().changed = 1;
  return r;
}

// ---- Samplers -----------------------------------------------------------------------------------

int Graphics_D3D9_StateSetDrawMode(int mode) {
  if (!HasDevice()) return -1;
  // Mode 3 is refused here: it is the cache's mark for filters set one by one, not a mode to ask
  // for.
  if (mode < 0 || mode > 2) return -1;
  if (!S().force && S().drawMode == mode) return 0;
  FlushUnlessForced();
  // Mode 0 is point filtering throughout and mode 1 linear. Mode 2 uses the anisotropic filter
  // only for minification and keeps linear for the other two.
  const int mag = mode == 0 ? D3DTEXF_POINT : D3DTEXF_LINEAR;
  const int min = mode == 0 ? D3DTEXF_POINT : mode == 1 ? D3DTEXF_LINEAR : D3DTEXF_ANISOTROPIC;
  const int mip = mode == 0 ? D3DTEXF_POINT : D3DTEXF_LINEAR;
  const int samplers = S().stagesInUse > 16 ? S().stagesInUse : 16;
  for (int s = 0; s < samplers && s < 16; ++s) {
    // Each filter is compared by itself, because Graphics_D3D9_StateSetSamplerFilter can leave the
    // samplers different from one another.
    if (S().force || S().magFilter[s] != mag) SS(s, D3DSAMP_MAGFILTER, static_cast<DWORD>(mag));
    if (S().force || S().minFilter[s] != min) SS(s, D3DSAMP_MINFILTER, static_cast<DWORD>(min));
    if (S().force || S().mipFilter[s] != mip) SS(s, D3DSAMP_MIPFILTER, static_cast<DWORD>(mip));
    S().magFilter[s] = mag;
    S().minFilter[s] = min;
    S().mipFilter[s] = mip;
  }
  S().drawMode = mode;
  S().changed = 1;
  return 0;
}

int Graphics_D3D9_StateSetSamplerFilter(int sampler, int kind, int value) {
  if (!HasDevice()) return 0;
  // Kinds 16, 17 and 18 select the magnification, minification and mip filter; taking off 16 gives
  // the index into both tables below.
  if (sampler < 0 || sampler > 15 || kind < 16 || kind > 18) return 0;
  int* caches[3] = {S().magFilter, S().minFilter, S().mipFilter};
  static const D3DSAMPLERSTATETYPE kTypes[3] = {D3DSAMP_MAGFILTER, D3DSAMP_MINFILTER, D3DSAMP_MIPFILTER};
  if (caches[kind - 16][sampler] != value) {
    SS(sampler, kTypes[kind - 16], static_cast<DWORD>(value));
    caches[kind - 16][sampler] = value;
  }
  // One sampler may now differ from the others, so no common mode holds. With 3 cached, the next
  // Graphics_D3D9_StateSetDrawMode cannot be skipped as equal.
  S().drawMode = 3;
  S().changed = 1;
  return 0;
}

int Graphics_D3D9_StateSetMaxAnisotropy(int value, int sampler) {
  if (!HasDevice()) return 0;
  if (sampler >= 16) return 0;
  const int highest = static_cast<int>(D3D9DeviceInfo.Caps.MaxAnisotropy);
  // Clamped to between 1 and the device's limit before the comparison: with a limit of 16, a
  // request for 20 becomes 16 and finds 16 cached.
  if (value < 1) value = 1;
  if (value > highest) value = highest;
  if (sampler >= 0) {
    if (!S().force && S().maxAnisotropy[sampler] == value) return 0;
    SS(sampler, D3DSAMP_MAXANISOTROPY, static_cast<DWORD>(value));
    S().maxAnisotropy[sampler] = value;
    // The samplers no longer share one value. -1 can never equal a clamped request, so the next
    // call for all samplers goes through.
    S().maxAnisotropyAll = -1;
    S().changed = 1;
    return 0;
  }
  if (!S().force && S().maxAnisotropyAll == value) return 0;
  Flush();
  // Covers the samplers in use, at least four and at most sixteen: three stages in use still give
  // four, twenty give sixteen.
  const int samplers = S().stagesInUse > 4 ? S().stagesInUse : 4;
  for (int s = 0; s < samplers && s < 16; ++s) {
    if (S().maxAnisotropy[s] == value) continue;  // even under force only differing samplers
    SS(s, D3DSAMP_MAXANISOTROPY, static_cast<DWORD>(value));
    S().maxAnisotropy[s] = value;
  }
  S().maxAnisotropyAll = value;
  S().changed = 1;
  return 0;
}

int Graphics_D3D9_StateSetAddressU(int mode, int sampler) { return SetAddress(1, mode, sampler); }
int Graphics_D3D9_StateSetAddressV(int mode, int sampler) { return SetAddress(2, mode, sampler); }
int Graphics_D3D9_StateSetAddressW(int mode, int sampler) { return SetAddress(4, mode, sampler); }
int Graphics_D3D9_StateSetTextureAddress(int mode, int sampler) { return SetAddress(7, mode, sampler); }

// All three axes are set whatever happens, but the result is that of the W call alone.
int Graphics_D3D9_StateSetAddressUVW(int u, int v, int w, int sampler) {
  Graphics_D3D9_StateSetAddressU(u, sampler);
  Graphics_D3D9_StateSetAddressV(v, sampler);
  return Graphics_D3D9_StateSetAddressW(w, sampler);
}

// ---- Stages -------------------------------------------------------------------------------------

int Graphics_D3D9_StateSetTextureTransform(int use, const D3DMATRIX* matrix, int stage) {
  // Stage -1 means the first four stages, set without comparing. A null matrix leaves the cached
  // matrices as they are.
  if (stage == -1) {
    Flush();
    for (int k = 0; k < 4; ++k) {
      if (use == 1) {
        TSS(k, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_COUNT3);
        Graphics_D3D9_DeviceSetTransform(static_cast<D3DTRANSFORMSTATETYPE>(D3DTS_TEXTURE0 + k), matrix);
      } else {
        TSS(k, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_DISABLE);
      }
      S().textureTransformUse[k] = use;
      if (matrix) S().textureTransform[k] = *matrix;
    }
    return 0;
  }
  // Nothing is done when the transform was off and stays off, which spares the flush. Direct3D 9
  // has eight texture transforms, and the device may offer fewer stages.
  if (stage >= 0 && stage < 8 && stage < D3D9DeviceInfo.MaxTextureBlendStages &&
      (S().textureTransformUse[stage] != 0 || use != 0)) {
    Flush();
    if (use != 1) {
      TSS(stage, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_DISABLE);
    } else {
      if (S().textureTransformUse[stage] == 0) TSS(stage, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_COUNT3);
      Graphics_D3D9_DeviceSetTransform(static_cast<D3DTRANSFORMSTATETYPE>(D3DTS_TEXTURE0 + stage), matrix);
    }
    S().textureTransformUse[stage] = use;
    if (matrix) S().textureTransform[stage] = *matrix;
  }
  return 0;
}

// Puts each stage back on the coordinate set of its own number; Graphics_D3D9_StateApplyBaseStates
// leaves stages 2 and 3 on sets 1 and 0.
int Graphics_D3D9_StateResetTexCoordIndex() {
  for (int s = 0; s < D3D9DeviceInfo.MaxTextureBlendStages && s < 16; ++s) {
    if (!S().force && S().stages[s].texCoordIndex == s) continue;
    TSS(s, D3DTSS_TEXCOORDINDEX, static_cast<DWORD>(s));
    S().stages[s].texCoordIndex = s;
  }
  return 0;
}

// ---- Pipeline objects ---------------------------------------------------------------------------

int Graphics_D3D9_StateSetFvf(DWORD fvf) {
  if (!HasDevice()) return -1;
  // A vertex format code and a declaration exclude each other on the device, so a bound
  // declaration is taken off before the format is set.
  if (S().declaration || S().force) Graphics_D3D9_DeviceSetVertexDeclaration(nullptr);
  S().declaration = nullptr;
  if (fvf || S().force) Graphics_D3D9_DeviceSetFVF(fvf);
  S().fvf = fvf;
  S().changed = 1;
  return 0;
}

int Graphics_D3D9_StateSetVertexDecl(IDirect3DVertexDeclaration9* declaration) {
  if (!HasDevice()) return -1;
  if (!S().force && S().declaration == declaration) return 0;
  Graphics_D3D9_DeviceSetVertexDeclaration(declaration);
  S().declaration = declaration;
  // Setting a declaration replaces the format code on the device, so the cached code must not be
  // taken as still in force.
  S().fvf = 0;
  S().changed = 1;
  return 0;
}

int Graphics_D3D9_StateSetVertexDeclByType(int kind, int variant, int count) {
  // The table holds 2 kinds of 3 variants with 9 counts each, 54 entries. The highest valid
  // arguments, 1, 2 and 8, give 27 + 18 + 8 = 53, the last one.
  if (kind < 0 || kind > 1 || variant < 0 || variant > 2 || count < 0 || count > 8) return -1;
  return Graphics_D3D9_StateSetVertexDecl(D3D9Shaders.modelDeclarations[kind * 27 + variant * 9 + count]);
}

int Graphics_D3D9_StateSetVertexShader(IDirect3DVertexShader9* shader, int kind) {
  if (!HasDevice()) return -1;
  // The kind is part of the comparison. Shaders set by handle have kind 0, and the clear functions
  // treat the other kinds as built-in.
  if (!S().force && S().vertexShader == shader && S().vertexShaderKind == kind) return 0;
  const int r = Graphics_D3D9_DeviceSetVertexShader(shader) == D3D_OK ? 0 : -1;
  S().vertexShader = shader;
  S().vertexShaderKind = kind;
  S().changed = 1;
  return r;
}

int Graphics_D3D9_StateSetPixelShader(IDirect3DPixelShader9* shader, int kind) {
  if (!HasDevice()) return -1;
  if (!S().force && S().pixelShader == shader && S().pixelShaderKind == kind) return 0;
  const int r = Graphics_D3D9_DeviceSetPixelShader(shader) == D3D_OK ? 0 : -1;
  S().pixelShader = shader;
  S().pixelShaderKind = kind;
  // Only a pixel shader of kind 0 raises the changed flag; switching between built-in ones does
  // not.
  if (kind == 0) S().changed = 1;
  return r;
}

// A handle without a record or with a shader of another kind is refused with -1, and the current
// shader stays.
int Graphics_D3D9_StateSetVertexShaderHandle(int handle) {
  SHADER_RECORD* r = Graphics_GetShaderRecord(handle, 0);
  if (!r || r->kind != SHADER_KIND_VERTEX) return -1;
  return Graphics_D3D9_StateSetVertexShader(Graphics_ShaderDeviceObject<IDirect3DVertexShader9>(r), 0);
}

int Graphics_D3D9_StateSetPixelShaderHandle(int handle) {
  SHADER_RECORD* r = Graphics_GetShaderRecord(handle, 0);
  if (!r || r->kind != SHADER_KIND_PIXEL) return -1;
  return Graphics_D3D9_StateSetPixelShader(Graphics_ShaderDeviceObject<IDirect3DPixelShader9>(r), 0);
}

// With keepBuiltin set a built-in shader stays bound and the call answers 0. Otherwise the
// declaration goes with the shader and the cached format becomes 0, so the next draw has to choose
// its vertex format itself.
int Graphics_D3D9_StateClearVertexShader(int keepBuiltin) {
  if (keepBuiltin && S().vertexShaderKind != 0 && !S().force) return 0;
  if (!S().vertexShader && !S().force) return 0;
  if (!HasDevice()) return -1;
  if (S().vertexShader || S().force) Graphics_D3D9_DeviceSetVertexShader(nullptr);
  if (S().declaration || S().force) Graphics_D3D9_DeviceSetVertexDeclaration(nullptr);
  S().vertexShader = nullptr;
  S().declaration = nullptr;
  S().vertexShaderKind = 0;
  S().fvf = 0;
  S().changed = 1;
  return 0;
}

// Works like the vertex version but leaves the vertex format and the declaration alone.
int Graphics_D3D9_StateClearPixelShader(int keepBuiltin) {
  if (keepBuiltin && S().pixelShaderKind != 0 && !S().force) return 0;
  if (!S().pixelShader && !S().force) return 0;
  if (!HasDevice()) return -1;
  Graphics_D3D9_DeviceSetPixelShader(nullptr);
  S().pixelShader = nullptr;
  S().pixelShaderKind = 0;
  S().changed = 1;
  return 0;
}

int Graphics_D3D9_StateSetVertexBuffer(IDirect3DVertexBuffer9* buffer, int stride) {
  if (!HasDevice()) return -1;
  if (!S().force && S().vertexBuffer == buffer && S().vertexStride == stride) return 0;
  // A null buffer is only noted in the cache and the device keeps its old stream. The next real
  // buffer then differs from the cache and is bound.
  if (buffer) Graphics_D3D9_DeviceSetStreamSource(0, buffer, 0, static_cast<UINT>(stride));
  S().vertexBuffer = buffer;
  S().vertexStride = stride;
  return 0;
}

int Graphics_D3D9_StateSetIndexBuffer(IDirect3DIndexBuffer9* buffer) {
  if (!HasDevice()) return -1;
  if (!S().force && S().indexBuffer == buffer) return 0;
  if (buffer) Graphics_D3D9_DeviceSetIndices(buffer);
  S().indexBuffer = buffer;
  return 0;
}

int Graphics_D3D9_StateSetRenderTarget(IDirect3DSurface9* surface, int index) {
  if (!HasDevice() || index < 0 || index > 7) return -1;
  if (!S().force && S().renderTargets[index] == surface) return 0;
  FlushUnlessForced();
  Graphics_D3D9_DeviceSetRenderTarget(static_cast<DWORD>(index), surface);
  S().renderTargets[index] = surface;
  // Direct3D sets the viewport to the whole surface when target 0 changes. Setting the same
  // rectangle here brings the cache into line with it.
  if (index == 0 && surface) {
    D3DSURFACE_DESC desc{};
    Graphics_D3D9_SurfaceGetDesc(surface, &desc);
    Graphics_D3D9_StateSetViewportRect(0, 0, static_cast<int>(desc.Width), static_cast<int>(desc.Height));
  }
  return 0;
}

int Graphics_D3D9_StateSetViewport(const D3DVIEWPORT9* v) {
  if (!HasDevice()) return -1;
  const D3DVIEWPORT9& c = S().viewport;
  // Only the rectangle is compared. Graphics_D3D9_StateSetViewportRect passes the depth range 0 to
  // 1 each time.
  if (!S().force && c.X == v->X && c.Y == v->Y && c.Width == v->Width && c.Height == v->Height) return 0;
  FlushUnlessForced();
  EndSceneForTargetArea();
  const HRESULT hr = Graphics_D3D9_DeviceSetViewport(v);
  // On failure the cache keeps the old viewport, so the same request is sent again next time
  // instead of being skipped.
  if (hr != D3D_OK) {
    // The log line's result is no failure code: the failure is reported as one.
    Log_AddFormatUtf16(u"ビューポートのセットに失敗しました ErrorCode %x\n", static_cast<unsigned>(hr));
    return -1;
  }
  S().viewport = *v;
  S().changed = 1;
  return 0;
}

int Graphics_D3D9_StateSetViewportRect(int left, int top, int right, int bottom) {
  // Right and bottom are exclusive edges: left 10 and right 110 give a width of 100.
  const D3DVIEWPORT9 v{static_cast<DWORD>(left), static_cast<DWORD>(top), static_cast<DWORD>(right - left),
                       static_cast<DWORD>(bottom - top), 0.0f, 1.0f};
  return Graphics_D3D9_StateSetViewport(&v);
}

int Graphics_D3D9_StateSetScissorRect(const RECT* rect) {
  if (!HasDevice()) return -1;
  const RECT& c = S().scissor;
  if (!S().force && c.left == rect->left && c.top == rect->top && c.right == rect->right && c.bottom == rect->bottom)
    return 0;
  FlushUnlessForced();
  EndSceneForTargetArea();
  Graphics_D3D9_DeviceSetScissorRect(rect);
  S().scissor = *rect;
  return 0;
}

// Touches only the cache and makes no device call, so it can run with or without a device. The
// render targets and the shader kinds are left as they are.
void Graphics_D3D9_StateForgetObjects() {
  S().vertexShader = nullptr;
  S().declaration = nullptr;
  S().pixelShader = nullptr;
  S().fvf = 0;
  S().indexBuffer = nullptr;
  S().vertexBuffer = nullptr;
  S().vertexStride = 0;
}

// ---- Bulk operations ----------------------------------------------------------------------------

int Graphics_D3D9_StateApplyBaseStates() {
  if (!HasDevice()) return -1;
  FlushUnlessForced();
  for (int s = 0; s < 4; ++s) {
    SS(s, D3DSAMP_ADDRESSU, static_cast<DWORD>(S().addressU[s]));
    SS(s, D3DSAMP_ADDRESSV, static_cast<DWORD>(S().addressV[s]));
  }
  // Stages 1 and 2 read the second coordinate set, stages 0 and 3 the first. The cache records
  // this, so Graphics_D3D9_StateResetTexCoordIndex knows which stages to change back.
  static const int kIndices[4] = {0, 1, 1, 0};
  for (int s = 0; s < 4; ++s) {
    TSS(s, D3DTSS_TEXCOORDINDEX, static_cast<DWORD>(kIndices[s]));
    S().stages[s].texCoordIndex = kIndices[s];
  }
  // RESULTARG is touched only on devices with a temporary register; there each stage is put back
  // to writing the current one.
  if (D3D9DeviceInfo.TempRegister)
    for (int s = 0; s < 4; ++s) {
      TSS(s, D3DTSS_RESULTARG, D3DTA_CURRENT);
      S().stages[s].resultTemp = 0;
    }
  RS(D3DRS_SHADEMODE, static_cast<DWORD>(S().shadeMode));
  RS(D3DRS_LIGHTING, static_cast<DWORD>(S().lighting));
  // Neither touches the cache: the next re-apply sends the cached cull mode again.
  RS(D3DRS_CULLMODE, D3DCULL_NONE);
  RS(D3DRS_DITHERENABLE, 0);
  Graphics_D3D9_WriteBaseConstants();
  // The argument 0 clears built-in shaders as well.
  Graphics_D3D9_StateClearVertexShader(0);
  if (S().force || S().pixelShader) {
    Graphics_D3D9_DeviceSetPixelShader(nullptr);
    S().pixelShader = nullptr;
    S().pixelShaderKind = 0;
  }
  // The buffers are only forgotten here, not unbound, so the next draw sends its own again even if
  // they are the same ones.
  S().vertexBuffer = nullptr;
  S().vertexStride = 0;
  S().indexBuffer = nullptr;
  return 0;
}

int Graphics_D3D9_InitDeviceState() {
  GraphFilter_ResetShaderHandles();
  // The batch arrays and their table.
  Graphics_D3D9_ResetDrawSettings();
  DRAW_STATE& ds = DrawState;
  for (int s = 0; s < 16; ++s) {
    // Direct3D's address modes start at 1, so 0 can only mean that none was chosen yet, and
    // clamping becomes the default.
    if (ds.addressU[s] == 0) ds.addressU[s] = D3DTADDRESS_CLAMP;
    if (ds.addressV[s] == 0) ds.addressV[s] = D3DTADDRESS_CLAMP;
    if (ds.addressW[s] == 0) ds.addressW[s] = D3DTADDRESS_CLAMP;
  }
  for (int s = 0; s < 16; ++s) {
    SS(s, D3DSAMP_ADDRESSU, static_cast<DWORD>(ds.addressU[s]));
    SS(s, D3DSAMP_ADDRESSV, static_cast<DWORD>(ds.addressV[s]));
    SS(s, D3DSAMP_ADDRESSW, static_cast<DWORD>(ds.addressW[s]));
    switch (S().drawMode) {
      case 0: S().magFilter[s] = S().minFilter[s] = S().mipFilter[s] = D3DTEXF_POINT; break;
      case 1: S().magFilter[s] = S().minFilter[s] = S().mipFilter[s] = D3DTEXF_LINEAR; break;
      case 2:
        S().magFilter[s] = S().minFilter[s] = D3DTEXF_ANISOTROPIC;
        S().mipFilter[s] = D3DTEXF_LINEAR;
        break;
      // Mode 3 keeps the filters cached for each sampler, and the calls below send them as they
      // stand.
      default: break;
    }
    SS(s, D3DSAMP_MAGFILTER, static_cast<DWORD>(S().magFilter[s]));
    SS(s, D3DSAMP_MINFILTER, static_cast<DWORD>(S().minFilter[s]));
    SS(s, D3DSAMP_MIPFILTER, static_cast<DWORD>(S().mipFilter[s]));
    // Not sent, because 1 is already the value a new device starts with.
    S().maxAnisotropy[s] = 1;
  }
  for (int s = 0; s < 4; ++s) {
    // The four vertex-texture samplers have numbers far above 15, outside the cache arrays, so
    // their states are sent directly and not remembered.
    const int sampler = static_cast<int>(D3DVERTEXTEXTURESAMPLER0) + s;
    SS(sampler, D3DSAMP_ADDRESSU, D3DTADDRESS_CLAMP);
    SS(sampler, D3DSAMP_ADDRESSV, D3DTADDRESS_CLAMP);
    SS(sampler, D3DSAMP_ADDRESSW, D3DTADDRESS_CLAMP);
    SS(sampler, D3DSAMP_MAGFILTER, D3DTEXF_POINT);
    SS(sampler, D3DSAMP_MINFILTER, D3DTEXF_POINT);
    SS(sampler, D3DSAMP_MIPFILTER, D3DTEXF_NONE);
  }
  RS(D3DRS_CULLMODE, D3DCULL_NONE);
  RS(D3DRS_LIGHTING, 1);
  RS(D3DRS_SHADEMODE, D3DSHADE_FLAT);
  RS(D3DRS_DITHERENABLE, 0);
  RS(D3DRS_SPECULARENABLE, 1);
  RS(D3DRS_AMBIENTMATERIALSOURCE, D3DMCS_MATERIAL);
  RS(D3DRS_NORMALIZENORMALS, 1);
  RS(D3DRS_FOGENABLE, 0);
  RS(D3DRS_FOGVERTEXMODE, D3DFOG_NONE);
  RS(D3DRS_FOGCOLOR, 0);
  RS(D3DRS_FOGSTART, Bits(0.0f));
  RS(D3DRS_FOGEND, Bits(1.0f));
  // Reads the device's own starting material, so that the re-apply below has a filled one to send.
  if (HasDevice()) Graphics_D3D9_DeviceGetMaterial(&S().material);
  S().alphaTestEnable = S().alphaRef = S().alphaFunc = S().alphaBlendEnable = S().separateAlphaBlendEnable = 0;
  S().textureFactor = 0;
  // Zero is no valid Direct3D blend factor or operation, so the first real blend setting differs
  // from the cache and is certain to be sent.
  S().srcBlend = S().destBlend = S().blendOp = S().srcBlendAlpha = S().destBlendAlpha = S().blendOpAlpha = 0;
  S().stagesInUse = 0;
  for (int s = 0; s < 16; ++s) {
    D3D9_STAGE_STATE& st = S().stages[s];
    st = D3D9_STAGE_STATE{};
    st.alphaArg1 = st.colorArg1 = D3DTA_TEXTURE;
    st.alphaArg2 = st.colorArg2 = D3DTA_DIFFUSE;
    st.alphaOp = st.colorOp = D3DTOP_DISABLE;
    // The device starts with other arguments (the second is CURRENT): the cache holds only what was
    // sent, or a set-up that wants DIFFUSE there would find it cached and leave CURRENT.
    if (s < D3D9DeviceInfo.MaxTextureBlendStages) {
      TSS(s, D3DTSS_COLOROP, D3DTOP_DISABLE);
      TSS(s, D3DTSS_COLORARG1, D3DTA_TEXTURE);
      TSS(s, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
      TSS(s, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
      TSS(s, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
      TSS(s, D3DTSS_ALPHAARG2, D3DTA_DIFFUSE);
    }
  }
  S().lighting = 1;
  S().maxAnisotropyAll = 1;
  S().shadeMode = D3DSHADE_FLAT;
  // The depth and fill values here have not been sent yet; Graphics_D3D9_StateReapplyAll sends
  // them further down under force. A change to a start value therefore belongs here.
  S().zEnable = 1;
  S().zWrite = 0;
  S().zFunc = D3DCMP_LESSEQUAL;
  S().depthBias = 0;
  S().fillMode = D3DFILL_SOLID;
  S().cullMode = 0;
  S().specularEnable = 1;
  S().fogEnable = 0;
  S().fogColor = 0;
  S().fogVertexMode = 0;
  S().fogStart = 0.0f;
  S().fogEnd = 1.0f;
  std::memcpy(S().addressU, ds.addressU, sizeof S().addressU);
  std::memcpy(S().addressV, ds.addressV, sizeof S().addressV);
  std::memcpy(S().addressW, ds.addressW, sizeof S().addressW);
  S().viewport = {0, 0, static_cast<DWORD>(GraphicsScreen.effectiveWidth),
                  static_cast<DWORD>(GraphicsScreen.effectiveHeight), 0.0f, 1.0f};
  // With no common mode cached, the first Graphics_D3D9_StateSetDrawMode goes through, and the
  // re-apply below leaves the filters sent above alone.
  S().drawMode = 3;
  // A new device already draws to its back buffer, so the cache only has to record it.
  S().renderTargets[0] = D3D9DeviceInfo.BackBuffer;
  Graphics_D3D9_ResetDrawSettings();
  Graphics_D3D9_StateReapplyAll();
  // Comes after the re-apply, because setting the viewport and the scissor rectangle there ends a
  // scene that was open.
  if (D3D9Platform.Direct3D && !D3D9SceneOpen) {
    Graphics_D3D9_DeviceBeginScene();
    D3D9SceneOpen = 1;
    D3D9DrawSettings.lastFlags = 0;
  }
  Graphics_D3D9_PrepareDraw(0);
  // One point at (0, 0, 0) in the untextured array, which the untextured set-up selected.
  D3D9_VERTEX_BATCH& b = D3D9Batch;
  b.dimension = 0;
  b.count = 0;
  b.primitiveType = D3DPT_POINTLIST;
  b.writePos = b.starts[0][b.column];
  VTX2D_COLOR* point = reinterpret_cast<VTX2D_COLOR*>(b.writePos);
  point->x = point->y = point->z = 0.0f;
  // The write position and the count must move together: the next vertex goes one stride further,
  // and the count tells the flush how many there are.
  b.writePos += D3D9_BatchStrides[b.column];
  b.count = 1;
  return 0;
}

// Sends the cached values to the device without changing what the game chose. Without a device it
// does nothing and answers 0.
int Graphics_D3D9_StateReapplyAll() {
  if (!HasDevice()) return 0;
  D3D9_DEVICE_STATE& s = S();
  // From here the setters no longer skip equal values, and those that use FlushUnlessForced leave
  // the queued vertices alone.
  s.force = 1;
  s.changed = 1;
  Graphics_D3D9_StateSetFogEnable(s.fogEnable);
  // Passed as a copy, because the setter writes to the very field the value comes from.
  const D3DVIEWPORT9 viewport = s.viewport;
  Graphics_D3D9_StateSetViewport(&viewport);
  const RECT scissor = s.scissor;
  Graphics_D3D9_StateSetScissorRect(&scissor);
  Graphics_D3D9_SetDrawTexture(D3D9DrawSettings.mainTexture);
  Graphics_D3D9_StateApplyBaseStates();
  const int drawMode = s.drawMode;
  // Mode 3 is passed over because the setter refuses it.
  if (drawMode >= 0 && drawMode <= 2) Graphics_D3D9_StateSetDrawMode(drawMode);
  Graphics_D3D9_StateApplyDrawStages(nullptr, 0, 0, 0);
  Graphics_D3D9_StateApplyDrawStages(nullptr, 0, 0, 1);
  Graphics_D3D9_StateSetDepthEnable(s.zEnable);
  Graphics_D3D9_StateSetDepthWrite(s.zWrite);
  Graphics_D3D9_StateSetDepthFunc(s.zFunc);
  Graphics_D3D9_StateSetDepthBias(s.depthBias);
  Graphics_D3D9_StateSetFillMode(s.fillMode);
  // Has to follow Graphics_D3D9_StateApplyBaseStates, which turned culling off on the device
  // without telling the cache.
  Graphics_D3D9_StateSetCullMode(s.cullMode);
  Graphics_D3D9_StateSetShadeMode(s.shadeMode);
  const D3DMATERIAL9 material = s.material;
  Graphics_D3D9_StateSetMaterial(&material);
  Graphics_D3D9_StateSetSpecularEnable(s.specularEnable);
  Graphics_D3D9_StateSetDiffuseFromVertex(s.diffuseFromVertex);
  Graphics_D3D9_StateSetSpecularFromVertex(s.specularFromVertex);
  if (HasDevice()) {
    // Layers 0 to 2 hold the vertex shader's float, integer and boolean constants, layers 3 to 5
    // the pixel shader's. The counts are registers: 256 float registers are 1024 floats.
    const D3D9_CONSTANT_LAYER* d = D3D9ShaderConstants.device;
    Graphics_D3D9_DeviceSetVertexShaderConstantF(0, reinterpret_cast<const float*>(d[0].values), 256);
    Graphics_D3D9_DeviceSetVertexShaderConstantI(0, reinterpret_cast<const int*>(d[1].values), 16);
    Graphics_D3D9_DeviceSetVertexShaderConstantB(0, reinterpret_cast<const BOOL*>(d[2].values), 16);
    Graphics_D3D9_DeviceSetPixelShaderConstantF(0, reinterpret_cast<const float*>(d[3].values), 224);
    Graphics_D3D9_DeviceSetPixelShaderConstantI(0, reinterpret_cast<const int*>(d[4].values), 16);
    Graphics_D3D9_DeviceSetPixelShaderConstantB(0, reinterpret_cast<const BOOL*>(d[5].values), 16);
  }
  // Left at 1, this would make each later setter call go to the device and skip its flush.
  s.force = 0;
  return 0;
}

// Sends the cache to a device that has just been made, group by group: blending, samplers, fog,
// depth, matrices, material, lights and draw area, with a full re-apply at the end.
int Graphics_D3D9_StateRestoreAfterReset() {
  if (!HasDevice()) return -1;
  D3D9_DEVICE_STATE& s = S();
  RS(D3DRS_DITHERENABLE, 0);
  s.force = 1;
  s.changed = 1;
  // The texture pointer and the queued vertices date from before the reset. They are dropped
  // first, so that a flush in one of the calls below has no old vertices to draw.
  D3D9DrawSettings.mainTexture = nullptr;
  D3D9Batch.count = 0;
  D3D9_DRAW_SETTINGS& d = D3D9DrawSettings;
  // A copy, so that the call can rewrite the draw settings while it still reads its arguments.
  const int custom[7] = {d.customBlend[0], d.customBlend[1], d.customBlend[2], d.customBlend[3],
                         d.customBlend[4], d.customBlend[5], d.customBlend[6]};
  Graphics_D3D9_SetUserBlendInfo(d.blendMode, custom, d.transparentColor, d.alphaChannel);
  Graphics_D3D9_SetIgnoreTextureColor(d.ignoreTextureColor);
  Graphics_D3D9_SetKeepDestAlpha(d.keepDestAlpha);
  Graphics_D3D9_StateSetCullMode(s.cullMode);
  if (s.drawMode >= 0 && s.drawMode <= 2) Graphics_D3D9_StateSetDrawMode(s.drawMode);
  Graphics_D3D9_StateSetShadeMode(s.shadeMode);
  Graphics_D3D9_StateSetMaxAnisotropy(s.maxAnisotropyAll, -1);
  Graphics_D3D9_StateSetCullMode(s.cullMode);
  for (int i = 0; i < 8; ++i)
    Graphics_D3D9_StateSetAddressUVW(s.addressU[i], s.addressV[i], s.addressW[i], i);
  for (int i = 0; i < 8; ++i) {
    const D3DMATRIX m = s.textureTransform[i];
    Graphics_D3D9_StateSetTextureTransform(s.textureTransformUse[i], &m, i);
  }
  Graphics_D3D9_StateSetFogEnable(s.fogEnable);
  Graphics_D3D9_StateSetFogVertexMode(s.fogVertexMode);
  Graphics_D3D9_StateSetFogColor(s.fogColor);
  Graphics_D3D9_StateSetFogStartEnd(s.fogStart, s.fogEnd);
  Graphics_D3D9_StateSetFogDensity(s.fogDensity);
  // These states go straight to the device: the cache already holds the values, and only the
  // device has to catch up.
  RS(D3DRS_ZENABLE, s.zEnable == 1 ? 1u : 0u);
  RS(D3DRS_ZWRITEENABLE, static_cast<DWORD>(s.zWrite));
  RS(D3DRS_ZFUNC, static_cast<DWORD>(s.zFunc));
  RS(D3DRS_DEPTHBIAS, s.depthBias);
  RS(D3DRS_FILLMODE, static_cast<DWORD>(s.fillMode));
  TRANSFORM_STATE& t = TransformState;
  Graphics_SetWorldMatrixD(&t.world);
  Graphics_SetViewMatrixD(&t.view);
  Graphics_SetProjectionMatrixD(&t.projection);
  Graphics_SetProjectionMatrixAltD(&t.cameraViewport);
  const D3DMATERIAL9 material = s.material;
  Graphics_D3D9_StateSetMaterial(&material);
  RS(D3DRS_SPECULARENABLE, static_cast<DWORD>(s.specularEnable));
  Graphics_D3D9_StateSetDiffuseFromVertex(s.diffuseFromVertex);
  Graphics_D3D9_StateSetSpecularFromVertex(s.specularFromVertex);
  // The fractions back to bytes, truncated.
  uint32_t ambient = 0;
  // The shifts put red, green, blue and alpha into ARGB order: {1, 0.5, 0, 1} gives the bytes 255,
  // 127, 0 and 255, which is 0xFFFF7F00.
  static const int kShifts[4] = {16, 8, 0, 24};
  for (int i = 0; i < 4; ++i) ambient |= static_cast<uint32_t>(static_cast<int>(s.ambient[i] * 255.0f)) << kShifts[i];
  Graphics_D3D9_StateSetAmbient(ambient);
  Graphics_D3D9_RefreshModelShaderIndex();
  RS(D3DRS_LIGHTING, static_cast<DWORD>(s.lighting));
  for (int i = 0; i < 256; ++i) {
    // Direct3D's light types start at 1, so type 0 marks a slot that was never set and has nothing
    // to send.
    if (s.lights[i].Type == 0) continue;
    const D3DLIGHT9 light = s.lights[i];
    Graphics_D3D9_StateSetLight(i, &light);
    // Enabled after its properties are set, since Direct3D gives a light that is enabled without
    // any a default one.
    Graphics_D3D9_StateSetLightEnable(i, s.lightEnable[i]);
  }
  const int* area = DrawState.drawArea;
  // Puts back the draw area, since binding target 0 before this restore set the viewport to the
  // whole surface.
  Graphics_D3D9_StateSetViewportRect(area[0], area[1], area[2], area[3]);
  const RECT scissor{area[0], area[1], area[2], area[3]};
  Graphics_D3D9_StateSetScissorRect(&scissor);
  // Each stage starts on its own coordinate set. The re-apply below then gives the first four
  // their base sets again.
  for (int i = 0; i < D3D9DeviceInfo.MaxTextureBlendStages && i < 16; ++i) {
    TSS(i, D3DTSS_TEXCOORDINDEX, static_cast<DWORD>(i));
    s.stages[i].texCoordIndex = i;
  }
  Graphics_D3D9_StateApplyDrawStages(nullptr, 0, 0, 0);
  Graphics_D3D9_StateApplyDrawStages(nullptr, 0, 0, 1);
  // Comes last so that it sends the cache as the calls above have left it; it also clears force
  // itself.
  Graphics_D3D9_StateReapplyAll();
  s.force = 0;
  return 0;
}

}  // namespace VuZor
