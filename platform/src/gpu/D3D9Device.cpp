// The Direct3D 9 face's device: creation of resources, the copies between them, and every state the
// back end sets, kept as Direct3D 9 keeps it and sent to GL at each draw (D3D9Draw.cpp).
#include <algorithm>
#include <cstring>
#include <new>

#include "gpu/D3D9Objects.h"
#include "vzplat/D3D9Binding.h"

namespace vzplat::gpu {

namespace {

// Points a slot at `value` and moves the reference count with it. The new object gains its
// reference before the old one loses its own, so setting a slot to the object it already holds
// cannot drop the count to zero in between. Null empties the slot. The callers cast `nullptr` to
// the slot's pointer type because `T` cannot be deduced from a bare one.
template <class T>
void Hold(T*& slot, T* value) {
  if (value) value->AddRef();
  if (slot) slot->Release();
  slot = value;
}

// Reads a 32-bit word as the float whose bits it holds, without converting the number: 0x3f800000
// gives 1.0, not 1065353216.0. The `memcpy` keeps this clear of the aliasing rules a pointer cast
// would break.
float AsFloat(DWORD v) {
  float f;
  std::memcpy(&f, &v, 4);
  return f;
}

// A creation: failure injection, the object, the trace line.
// `args` gives the trace's argument text, asked for only while recording.
template <class Object, class ArgsText, class Make>
HRESULT Created(const std::string& device, const char* method, ArgsText args, Object** out, Make make) {
  // Order matters here: a null `out` is refused before failure injection is asked, and `make` runs
  // when neither of them has settled the result.
  HRESULT hr = D3D_OK;
  Object* made = nullptr;
  if (!out) {
    hr = D3DERR_INVALIDCALL;
  } else if (!Failure_Take(method, &hr)) {
    // What a creation cannot allocate (a buffer's bytes) is memory the device lacks.
    try {
      // `make` stores its object through this pointer as soon as it exists and may still return a
      // failure afterwards, for example when the storage cannot be made. The clean-up for that
      // case is below, so the makers simply return.
      hr = make(&made);
    } catch (const std::bad_alloc&) {
      // The exception stops here and becomes a result code, as a caller of a COM method expects an
      // HRESULT.
      hr = E_OUTOFMEMORY;
    }
  }
  // A half-made object still carries the reference it was born with; releasing it here destroys
  // it. `made` is then cleared so that neither `out` nor the trace can name a dead object.
  if (FAILED(hr) && made) {
    made->Release();
    made = nullptr;
  }
  // On failure the caller's pointer is set to null, not left as it was. On success the object's
  // first reference passes to the caller, with no extra AddRef.
  if (out) *out = SUCCEEDED(hr) ? made : nullptr;
  VZ_TRACE9(device, method, args(), ResultText(hr, SUCCEEDED(hr) ? made : nullptr));
  return hr;
}

// An unchecked downcast: the pointer must come from this face. Null stays null, so callers test
// the result and not the argument.
Surface9* AsSurface(IDirect3DSurface9* s) { return static_cast<Surface9*>(s); }

// Reads the surface's size, so the surface must not be null; callers with an optional surface test
// it first and use an empty RECT instead.
RECT Whole(Surface9* s) { return RECT{0, 0, static_cast<LONG>(s->Width()), static_cast<LONG>(s->Height())}; }

// Right and bottom are exclusive: on a 64 x 64 surface {0, 0, 64, 64} is inside and {0, 0, 65, 64}
// is not. Empty and reversed rectangles fail too, which lets the copies divide by a rectangle's
// width and height. The sign tests come first so that the casts to UINT see no negative number.
bool Inside(const RECT& r, Surface9* s) {
  return r.left >= 0 && r.top >= 0 && r.right > r.left && r.bottom > r.top &&
         static_cast<UINT>(r.right) <= s->Width() && static_cast<UINT>(r.bottom) <= s->Height();
}

std::string ColorText(D3DCOLOR c) { return Hex9(c); }

}  // namespace

// ---- The device ---------------------------------------------------------------------------------

Device9::Device9(bool glMode, bool exDevice, HWND focus, const D3DPRESENT_PARAMETERS& p)
    : gl(glMode), ex(exDevice), window(p.hDeviceWindow ? p.hDeviceWindow : focus), params(p) {
  traceName = Record_Name("Device9");
  // The second argument is true in the recording mode, so the capabilities are filled in according
  // to the mode.
  Caps9_Fill(&caps, !gl);
  for (auto& file : registers) file.clear();
  // Six register files, in the order SetRegisters is given them: vertex float, int, bool, then
  // pixel float, int, bool. Float and int registers take four words and bool registers one. The
  // writes copy into these vectors without growing them, so the sizes must agree with the counts
  // the SetXxxShaderConstant methods pass.
  registers[0].assign(VZ_D3D9_VS_FLOAT_REGISTERS * 4, 0);
  registers[1].assign(16 * 4, 0);
  registers[2].assign(16, 0);
  registers[3].assign(VZ_D3D9_PS_FLOAT_REGISTERS * 4, 0);
  registers[4].assign(16 * 4, 0);
  registers[5].assign(16, 0);
}

// Gives up every reference the state setters took, then the device's own objects, and the GL side
// last, so that whatever dies here still finds the GL core held.
Device9::~Device9() {
  for (auto*& t : textures) Hold(t, static_cast<IDirect3DBaseTexture9*>(nullptr));
  for (auto*& t : targets) Hold(t, static_cast<Surface9*>(nullptr));
  Hold(depthStencil, static_cast<Surface9*>(nullptr));
  Hold(declaration, static_cast<VertexDeclaration9*>(nullptr));
  Hold(vertexShader, static_cast<VertexShader9*>(nullptr));
  Hold(pixelShader, static_cast<PixelShader9*>(nullptr));
  for (auto*& b : streams) Hold(b, static_cast<VertexBuffer9*>(nullptr));
  Hold(indices, static_cast<IndexBuffer9*>(nullptr));
  // This is the reference from `new` in Start. Target slot 0 had a separate one, dropped in the
  // loop above. The pointer may be null when Start failed before making the buffer.
  if (backBuffer) backBuffer->Release();
  // Deleted directly: the swap chain's Release forwards to this device and would never free the
  // chain itself.
  delete swapChain;
  if (gl) {
    // The device's GL names go before the hold on the GL core, since deleting names needs the
    // context.
    ReleaseGl();
    GlCore_Release();
  }
}

// The Ex interface is admitted only by a device created as one; a plain device denies it, so a
// caller can tell the two apart by asking.
bool Device9::Answers(REFIID id) {
  return id == IID_IDirect3DDevice9 || (ex && id == IID_IDirect3DDevice9Ex);
}

// The second half of construction, for the steps that can fail. GL comes first because the window
// size and the back buffer's storage depend on it; the defaults come last because they use the
// final back buffer size and bind the buffer as target 0. False means the device is not usable.
bool Device9::Start() {
  if (gl) {
    if (!GlCore_Acquire(window)) return false;
    // Without clip control the picture's origin cannot be moved in GL, so the device has to flip y
    // itself. With it, the upper-left origin and the 0 to 1 depth range of Direct3D are set once
    // here.
    flipY = !GlCore_HasClipControl();
    // The context is shared: a flipping device puts back the origin an earlier device may have moved.
    if (!flipY) glClipControl(GL_UPPER_LEFT, GL_ZERO_TO_ONE);
    else if (epoxy_gl_version() >= 45 || epoxy_has_gl_extension("GL_ARB_clip_control"))
      glClipControl(GL_LOWER_LEFT, GL_NEGATIVE_ONE_TO_ONE);
    glGenVertexArrays(1, &vertexArray);
    glGenBuffers(1, &streamBuffer);
    glGenBuffers(1, &indexBuffer);
    // Twenty: sixteen for the pixel stage and four for the vertex stage, numbered as SamplerSlot
    // returns them.
    glGenSamplers(20, samplers);
    glGenFramebuffers(2, framebuffers);
  }
  // One missing dimension replaces both: 800 x 0 does not keep its 800. The window's size is used
  // in the GL mode; a recording device, or a window reporting zero, gets 640 x 480.
  if (params.BackBufferWidth == 0 || params.BackBufferHeight == 0) {
    int w = 0, h = 0;
    if (gl) GlCore_WindowSize(window, &w, &h);
    params.BackBufferWidth = w > 0 ? static_cast<UINT>(w) : 640;
    params.BackBufferHeight = h > 0 ? static_cast<UINT>(h) : 480;
  }
  // The defaults are written back into `params`, so later readers see the format and count in use
  // and not the zeros the caller passed.
  if (params.BackBufferFormat == D3DFMT_UNKNOWN) params.BackBufferFormat = D3DFMT_X8R8G8B8;
  if (params.BackBufferCount == 0) params.BackBufferCount = 1;
  // A format that is unknown or cannot be rendered to stops the start before a surface exists.
  const Format9* f = Format9_Of(params.BackBufferFormat);
  if (!f || !f->renderable) return false;
  // The member is set before the storage is made, so a failed Make leaves the surface for the
  // destructor to release.
  backBuffer = new Surface9(this);
  backBuffer->traceName = Record_Name("Surface9");
  backBuffer->pool = D3DPOOL_DEFAULT;
  backBuffer->usage = D3DUSAGE_RENDERTARGET;
  // A back buffer may be locked only when the caller asked for it in the presentation flags.
  backBuffer->lockable = (params.Flags & D3DPRESENTFLAG_LOCKABLE_BACKBUFFER) != 0;
  if (!backBuffer->store.Make(f, GL_TEXTURE_2D, params.BackBufferWidth, params.BackBufferHeight, 1, 1, 1, gl))
    return false;
  swapChain = new SwapChain9(this);
  SetDefaults();
  return true;
}

// Puts the device into its starting state: render, stage and sampler states, matrices, viewport,
// scissor rectangle and target 0. It reads the back buffer's size from `params`, so Start must
// have filled in any zero size before.
void Device9::SetDefaults() {
  // Values are raw DWORDs, as SetRenderState takes them. Float states therefore hold bit patterns:
  // 0x3f800000, for the fog end and density, is 1.0.
  static const std::pair<int, DWORD> kStates[] = {
      {D3DRS_ZENABLE, 0}, {D3DRS_FILLMODE, D3DFILL_SOLID}, {D3DRS_SHADEMODE, D3DSHADE_GOURAUD},
      {D3DRS_ZWRITEENABLE, 1}, {D3DRS_ALPHATESTENABLE, 0}, {D3DRS_SRCBLEND, D3DBLEND_ONE},
      {D3DRS_DESTBLEND, D3DBLEND_ZERO}, {D3DRS_CULLMODE, D3DCULL_CCW}, {D3DRS_ZFUNC, D3DCMP_LESSEQUAL},
      {D3DRS_ALPHAREF, 0}, {D3DRS_ALPHAFUNC, D3DCMP_ALWAYS}, {D3DRS_ALPHABLENDENABLE, 0}, {D3DRS_FOGENABLE, 0},
      {D3DRS_SPECULARENABLE, 0}, {D3DRS_FOGCOLOR, 0}, {D3DRS_FOGTABLEMODE, D3DFOG_NONE}, {D3DRS_FOGSTART, 0},
      {D3DRS_FOGEND, 0x3f800000}, {D3DRS_FOGDENSITY, 0x3f800000}, {D3DRS_TEXTUREFACTOR, 0xFFFFFFFF},
      {D3DRS_LIGHTING, 1}, {D3DRS_AMBIENT, 0}, {D3DRS_FOGVERTEXMODE, D3DFOG_NONE}, {D3DRS_COLORVERTEX, 1},
      {D3DRS_DIFFUSEMATERIALSOURCE, D3DMCS_COLOR1}, {D3DRS_SPECULARMATERIALSOURCE, D3DMCS_COLOR2},
      {D3DRS_AMBIENTMATERIALSOURCE, D3DMCS_MATERIAL}, {D3DRS_EMISSIVEMATERIALSOURCE, D3DMCS_MATERIAL},
      {D3DRS_LOCALVIEWER, 1}, {D3DRS_NORMALIZENORMALS, 0},
      {D3DRS_COLORWRITEENABLE, 0xF}, {D3DRS_BLENDOP, D3DBLENDOP_ADD}, {D3DRS_SCISSORTESTENABLE, 0},
      {D3DRS_DEPTHBIAS, 0}, {D3DRS_SEPARATEALPHABLENDENABLE, 0}, {D3DRS_SRCBLENDALPHA, D3DBLEND_ONE},
      {D3DRS_DESTBLENDALPHA, D3DBLEND_ZERO}, {D3DRS_BLENDOPALPHA, D3DBLENDOP_ADD}};
  for (auto& [state, value] : kStates) renderStates[state] = value;
  for (DWORD stage = 0; stage < 8; ++stage) {
    DWORD* s = stageStates[stage];
    // Stage 0 multiplies the texture with the incoming colour and takes alpha from the texture
    // alone. The other seven start disabled, so the texture chain ends after stage 0 until the
    // back end enables more.
    s[D3DTSS_COLOROP] = stage == 0 ? D3DTOP_MODULATE : D3DTOP_DISABLE;
    s[D3DTSS_ALPHAOP] = stage == 0 ? D3DTOP_SELECTARG1 : D3DTOP_DISABLE;
    s[D3DTSS_COLORARG1] = s[D3DTSS_ALPHAARG1] = D3DTA_TEXTURE;
    s[D3DTSS_COLORARG2] = s[D3DTSS_ALPHAARG2] = D3DTA_CURRENT;
    // Stage n reads coordinate set n until told otherwise.
    s[D3DTSS_TEXCOORDINDEX] = stage;
    s[D3DTSS_TEXTURETRANSFORMFLAGS] = D3DTTFF_DISABLE;
    s[D3DTSS_RESULTARG] = D3DTA_CURRENT;
  }
  // Covers the pixel and the vertex samplers alike: wrapped addresses, nearest texel, no mip
  // levels.
  for (auto& s : samplerStates) {
    s[D3DSAMP_ADDRESSU] = s[D3DSAMP_ADDRESSV] = s[D3DSAMP_ADDRESSW] = D3DTADDRESS_WRAP;
    s[D3DSAMP_MAGFILTER] = s[D3DSAMP_MINFILTER] = D3DTEXF_POINT;
    s[D3DSAMP_MIPFILTER] = D3DTEXF_NONE;
    s[D3DSAMP_MAXANISOTROPY] = 1;
  }
  // The braces zero the whole matrix; the loop then needs to set the diagonal only.
  D3DMATRIX identity{};
  for (int i = 0; i < 4; ++i) identity.m[i][i] = 1.0f;
  world = view = projection = identity;
  for (auto& m : textureMatrix) m = identity;
  // Viewport and scissor both cover the whole back buffer, the same as SetRenderTarget does for a
  // new target 0.
  viewport = {0, 0, params.BackBufferWidth, params.BackBufferHeight, 0.0f, 1.0f};
  scissor = {0, 0, static_cast<LONG>(params.BackBufferWidth), static_cast<LONG>(params.BackBufferHeight)};
  material = {};
  // The slot takes a reference of its own beside the one the device keeps in `backBuffer`, so
  // replacing target 0 later does not destroy the back buffer.
  Hold(targets[0], backBuffer);
}

// Answers D3D_OK unless a failure has been injected under this name. There is no work to skip, so
// Failure_Take's return value is not used, just the `hr` it may have written.
HRESULT Device9::TestCooperativeLevel() {
  HRESULT hr = D3D_OK;
  Failure_Take("TestCooperativeLevel", &hr);
  VZ_TRACE9(traceName, "TestCooperativeLevel", "", ResultText(hr));
  return hr;
}

// Copies out the capabilities filled in by the constructor; they are not worked out again at each
// call.
HRESULT Device9::GetDeviceCaps(D3DCAPS9* out) {
  HRESULT hr = D3D_OK;
  if (!Failure_Take("GetDeviceCaps", &hr)) {
    if (out) *out = caps;
    else hr = D3DERR_INVALIDCALL;
  }
  VZ_TRACE9(traceName, "GetDeviceCaps", "ptr", ResultText(hr));
  return hr;
}

// There is one swap chain, so any index but 0 is an invalid call.
HRESULT Device9::GetSwapChain(UINT index, IDirect3DSwapChain9** out) {
  HRESULT hr = D3D_OK;
  if (!Failure_Take("GetSwapChain", &hr)) hr = index == 0 && out ? D3D_OK : D3DERR_INVALIDCALL;
  // A failed call still clears the caller's pointer. On success the AddRef reaches the device,
  // because SwapChain9 forwards its count: holding the chain keeps the device alive.
  if (out) {
    *out = SUCCEEDED(hr) ? swapChain : nullptr;
    if (*out) (*out)->AddRef();
  }
  VZ_TRACE9(traceName, "GetSwapChain", ArgText(index), ResultText(hr, SUCCEEDED(hr) ? *out : nullptr));
  return hr;
}

// Answers for chain 0, buffer 0 alone, whatever count the presentation parameters ask for. `type`
// goes to the trace and does not affect the result.
HRESULT Device9::GetBackBuffer(UINT chain, UINT index, D3DBACKBUFFER_TYPE type, IDirect3DSurface9** out) {
  HRESULT hr = D3D_OK;
  if (!Failure_Take("GetBackBuffer", &hr)) hr = chain == 0 && index == 0 && out ? D3D_OK : D3DERR_INVALIDCALL;
  if (out) {
    *out = SUCCEEDED(hr) ? backBuffer : nullptr;
    // The caller gets a reference of its own and has to release it.
    if (*out) (*out)->AddRef();
  }
  VZ_TRACE9(traceName, "GetBackBuffer", Args(ArgText(chain), ArgText(index), ArgText(static_cast<int>(type))),
            ResultText(hr, SUCCEEDED(hr) ? *out : nullptr));
  return hr;
}

// The mode is not stored; the call leaves its trace line and the result, which failure injection
// can change.
HRESULT Device9::SetDialogBoxMode(BOOL enable) {
  HRESULT hr = D3D_OK;
  Failure_Take("SetDialogBoxMode", &hr);
  VZ_TRACE9(traceName, "SetDialogBoxMode", ArgText(enable), ResultText(hr));
  return hr;
}

// Like SetDialogBoxMode, the value is traced and not kept.
HRESULT Device9::SetMaximumFrameLatency(UINT latency) {
  HRESULT hr = D3D_OK;
  Failure_Take("SetMaximumFrameLatency", &hr);
  VZ_TRACE9(traceName, "SetMaximumFrameLatency", ArgText(latency), ResultText(hr));
  return hr;
}

// ---- Creation -----------------------------------------------------------------------------------

namespace {

// How many levels a chain of `levels` (0: all) has down to 1 x 1.
UINT LevelCount(UINT levels, UINT w, UINT h, UINT d = 1) {
  // Counts the halvings of the largest dimension down to 1. 256 x 64 gives 256, 128, 64, 32, 16,
  // 8, 4, 2, 1: nine levels. Asking for 0 or 12 then yields 9, and asking for 3 yields 3.
  UINT all = 1;
  for (UINT m = std::max({w, h, d}); m > 1; m >>= 1) ++all;
  return levels == 0 || levels > all ? all : levels;
}

// One argument layout for the three texture creations; the cube passes its edge as both width and
// height, and the volume appends its depth.
std::string TextureArgs(UINT w, UINT h, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool) {
  return Args(ArgText(w), ArgText(h), ArgText(levels), Hex9(usage), ArgText(static_cast<int>(format)),
              ArgText(static_cast<int>(pool)));
}

// Whether a resource of this pool, usage and format can be made; on the device the format must be
// offered, in memory only known.
HRESULT CheckMake(const Format9* f, D3DPOOL pool, DWORD usage, D3DRESOURCETYPE type, bool recording) {
  // An unknown format arrives here as null. Callers rely on this test: they use `f` freely only
  // after this function has succeeded.
  if (!f) return D3DERR_INVALIDCALL;
  // Memory pools take any known format, but nothing the GPU would draw into.
  if (pool == D3DPOOL_SYSTEMMEM || pool == D3DPOOL_SCRATCH)
    return (usage & (D3DUSAGE_RENDERTARGET | D3DUSAGE_DEPTHSTENCIL)) ? D3DERR_INVALIDCALL : D3D_OK;
  // Managed resources cannot be render targets, depth surfaces or dynamic.
  if (pool == D3DPOOL_MANAGED && (usage & (D3DUSAGE_RENDERTARGET | D3DUSAGE_DEPTHSTENCIL | D3DUSAGE_DYNAMIC)))
    return D3DERR_INVALIDCALL;
  // Just the two usage bits that say how the GPU writes to the resource reach the format query;
  // others, such as D3DUSAGE_DYNAMIC, do not count against the format. A format not offered
  // answers D3DERR_NOTAVAILABLE, so callers can tell it from a malformed request.
  return Format9_Supported(f->format, usage & (D3DUSAGE_RENDERTARGET | D3DUSAGE_DEPTHSTENCIL), type, recording)
             ? D3D_OK
             : D3DERR_NOTAVAILABLE;
}

// Decides whether a resource gets a GL object. System-memory and scratch resources stay in memory
// even in the GL mode, and in the recording mode everything does.
bool OnDevicePool(D3DPOOL pool, bool gl) { return gl && (pool == D3DPOOL_DEFAULT || pool == D3DPOOL_MANAGED); }

}  // namespace

// The checks run before the texture is allocated. Once it is, it is handed to Created at once, so
// a storage failure after that point releases it.
HRESULT Device9::CreateTexture(UINT width, UINT height, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                               IDirect3DTexture9** out, HANDLE*) {
  return Created(traceName, "CreateTexture", [&] { return TextureArgs(width, height, levels, usage, format, pool); },
                 out,
                 [&](IDirect3DTexture9** made) -> HRESULT {
                   const Format9* f = Format9_Of(format);
                   if (width == 0 || height == 0) return D3DERR_INVALIDCALL;
                   HRESULT hr = CheckMake(f, pool, usage, D3DRTYPE_TEXTURE, !gl);
                   if (FAILED(hr)) return hr;
                   auto* t = new Texture9(this);
                   *made = t;
                   t->pool = pool;
                   t->usage = usage;
                   // With automatic mipmaps the texture is made with one level, and the `levels`
                   // argument is not used.
                   const UINT count = (usage & D3DUSAGE_AUTOGENMIPMAP) ? 1 : LevelCount(levels, width, height);
                   return t->store.Make(f, GL_TEXTURE_2D, width, height, 1, count, 1, OnDevicePool(pool, gl))
                              ? D3D_OK
                              : D3DERR_OUTOFVIDEOMEMORY;
                 });
}

// Works as CreateTexture does, with depth as a third dimension and two more refusals: render
// targets and compressed formats.
HRESULT Device9::CreateVolumeTexture(UINT width, UINT height, UINT depth, UINT levels, DWORD usage, D3DFORMAT format,
                                     D3DPOOL pool, IDirect3DVolumeTexture9** out, HANDLE*) {
  return Created(traceName, "CreateVolumeTexture",
                 [&] { return TextureArgs(width, height, levels, usage, format, pool) + ", depth " + ArgText(depth); },
                 out,
                 [&](IDirect3DVolumeTexture9** made) -> HRESULT {
                   const Format9* f = Format9_Of(format);
                   if (width == 0 || height == 0 || depth == 0 || (usage & D3DUSAGE_RENDERTARGET))
                     return D3DERR_INVALIDCALL;
                   HRESULT hr = CheckMake(f, pool, usage, D3DRTYPE_VOLUMETEXTURE, !gl);
                   if (FAILED(hr)) return hr;
                   // Must follow CheckMake, which has by now ruled out a null format.
                   if (f->compressed) return D3DERR_INVALIDCALL;
                   auto* t = new VolumeTexture9(this);
                   *made = t;
                   t->pool = pool;
                   t->usage = usage;
                   // Depth counts towards the mip chain: 32 x 32 x 64 has seven levels, from the
                   // 64 down to 1.
                   return t->store.Make(f, GL_TEXTURE_3D, width, height, depth, LevelCount(levels, width, height, depth),
                                        1, OnDevicePool(pool, gl))
                              ? D3D_OK
                              : D3DERR_OUTOFVIDEOMEMORY;
                 });
}

// A cube is square, so one edge stands for both dimensions. Its storage has six faces, each with
// the full mip chain; UpdateTexture numbers the subresources face by face.
HRESULT Device9::CreateCubeTexture(UINT edge, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                                   IDirect3DCubeTexture9** out, HANDLE*) {
  return Created(traceName, "CreateCubeTexture", [&] { return TextureArgs(edge, edge, levels, usage, format, pool); },
                 out,
                 [&](IDirect3DCubeTexture9** made) -> HRESULT {
                   const Format9* f = Format9_Of(format);
                   if (edge == 0) return D3DERR_INVALIDCALL;
                   HRESULT hr = CheckMake(f, pool, usage, D3DRTYPE_CUBETEXTURE, !gl);
                   if (FAILED(hr)) return hr;
                   auto* t = new CubeTexture9(this);
                   *made = t;
                   t->pool = pool;
                   t->usage = usage;
                   return t->store.Make(f, GL_TEXTURE_CUBE_MAP, edge, edge, 1, LevelCount(levels, edge, edge), 6,
                                        OnDevicePool(pool, gl))
                              ? D3D_OK
                              : D3DERR_OUTOFVIDEOMEMORY;
                 });
}

namespace {

// The part that vertex and index buffers share. `target` is the GL binding point used to create
// the storage, and the new buffer stays bound there on return. A zero length is refused before
// anything is made, leaving `*made` untouched; that is why the callers start from a null pointer
// and test it.
template <class Buffer>
HRESULT MakeBuffer(Device9* d, UINT length, DWORD usage, D3DPOOL pool, Buffer** made, GLenum target) {
  if (length == 0) return D3DERR_INVALIDCALL;
  auto* b = new Buffer(d);
  *made = b;
  b->pool = pool;
  b->usage = usage;
  // The bytes are kept in memory for all pools, zeroed, beside any GL buffer.
  b->bytes.assign(length, 0);
  if (OnDevicePool(pool, d->gl)) {
    glGenBuffers(1, &b->gl);
    glBindBuffer(target, b->gl);
    // Reserves the GL storage without contents. The usage hint follows D3DUSAGE_DYNAMIC, so a
    // buffer meant to be rewritten often is announced as such to the driver.
    glBufferData(target, length, nullptr, (usage & D3DUSAGE_DYNAMIC) ? GL_DYNAMIC_DRAW : GL_STATIC_DRAW);
  }
  return D3D_OK;
}

}  // namespace

// `fvfCode` is stored with the buffer and does not change the device's own vertex format, which
// SetFVF sets.
HRESULT Device9::CreateVertexBuffer(UINT length, DWORD usage, DWORD fvfCode, D3DPOOL pool, IDirect3DVertexBuffer9** out,
                                    HANDLE*) {
  return Created(traceName, "CreateVertexBuffer",
                 [&] { return Args(ArgText(length), Hex9(usage), Hex9(fvfCode), ArgText(static_cast<int>(pool))); },
                 out,
                 [&](IDirect3DVertexBuffer9** made) -> HRESULT {
                   // A local of the concrete type is needed because MakeBuffer fills a pointer to
                   // VertexBuffer9, which a pointer to the interface pointer cannot stand in for.
                   VertexBuffer9* b = nullptr;
                   HRESULT hr = MakeBuffer(this, length, usage, pool, &b, GL_ARRAY_BUFFER);
                   *made = b;
                   // Null when the length was zero.
                   if (b) {
                     b->traceName = Record_Name("VertexBuffer9");
                     b->fvf = fvfCode;
                   }
                   return hr;
                 });
}

HRESULT Device9::CreateIndexBuffer(UINT length, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                                   IDirect3DIndexBuffer9** out, HANDLE*) {
  return Created(traceName, "CreateIndexBuffer",
                 [&] {
                   return Args(ArgText(length), Hex9(usage), ArgText(static_cast<int>(format)),
                               ArgText(static_cast<int>(pool)));
                 },
                 out, [&](IDirect3DIndexBuffer9** made) -> HRESULT {
                   // Index buffers hold 16-bit or 32-bit indices. The draws pass this stored
                   // format on to DrawGl, so no other value may get in.
                   if (format != D3DFMT_INDEX16 && format != D3DFMT_INDEX32) return D3DERR_INVALIDCALL;
                   IndexBuffer9* b = nullptr;
                   if (gl) glBindVertexArray(0);  // the face's vertex array keeps its own index binding
                   HRESULT hr = MakeBuffer(this, length, usage, pool, &b, GL_ELEMENT_ARRAY_BUFFER);
                   *made = b;
                   if (b) {
                     b->traceName = Record_Name("IndexBuffer9");
                     b->indexFormat = format;
                   }
                   return hr;
                 });
}

namespace {

// The common maker behind render targets, depth surfaces and plain surfaces; the three differ in
// the pool and usage they pass. It leaves `lockable` alone, which CreateRenderTarget sets
// afterwards.
HRESULT MakeSurface(Device9* d, UINT w, UINT h, D3DFORMAT format, D3DPOOL pool, DWORD usage, Surface9** made) {
  const Format9* f = Format9_Of(format);
  if (w == 0 || h == 0) return D3DERR_INVALIDCALL;
  HRESULT hr = CheckMake(f, pool, usage, D3DRTYPE_SURFACE, !d->gl);
  if (FAILED(hr)) return hr;
  auto* s = new Surface9(d);
  *made = s;
  s->traceName = Record_Name("Surface9");
  s->pool = pool;
  s->usage = usage;
  const bool gpu = OnDevicePool(pool, d->gl);
  // Depth formats live in a renderbuffer and colour formats in a one-level 2D texture. `f` is
  // known to be set here, since CheckMake refuses null.
  return s->store.Make(f, f->depth ? GL_RENDERBUFFER : GL_TEXTURE_2D, w, h, 1, 1, 1, gpu) ? D3D_OK
                                                                                       : D3DERR_OUTOFVIDEOMEMORY;
}

}  // namespace

// A render target is in the default pool by definition, so no pool is asked for. The multisample
// type and quality go to the trace; MakeSurface receives neither.
HRESULT Device9::CreateRenderTarget(UINT width, UINT height, D3DFORMAT format, D3DMULTISAMPLE_TYPE multisample,
                                    DWORD quality, BOOL lockableFlag, IDirect3DSurface9** out, HANDLE*) {
  return Created(traceName, "CreateRenderTarget",
                 [&] {
                   return Args(ArgText(width), ArgText(height), ArgText(static_cast<int>(format)),
                               ArgText(static_cast<int>(multisample)), ArgText(quality), ArgText(lockableFlag));
                 },
                 out, [&](IDirect3DSurface9** made) -> HRESULT {
                   Surface9* s = nullptr;
                   HRESULT hr = MakeSurface(this, width, height, format, D3DPOOL_DEFAULT, D3DUSAGE_RENDERTARGET, &s);
                   *made = s;
                   // The surface is null when the request was refused, so the flag is set under a
                   // test.
                   if (s) s->lockable = lockableFlag != 0;
                   return hr;
                 });
}

// The same path as CreateRenderTarget with depth usage, which makes CheckMake ask for a depth
// format. Multisampling, quality and the discard flag are recorded in the trace alone.
HRESULT Device9::CreateDepthStencilSurface(UINT width, UINT height, D3DFORMAT format, D3DMULTISAMPLE_TYPE multisample,
                                           DWORD quality, BOOL discard, IDirect3DSurface9** out, HANDLE*) {
  return Created(traceName, "CreateDepthStencilSurface",
                 [&] {
                   return Args(ArgText(width), ArgText(height), ArgText(static_cast<int>(format)),
                               ArgText(static_cast<int>(multisample)), ArgText(quality), ArgText(discard));
                 },
                 out, [&](IDirect3DSurface9** made) -> HRESULT {
                   Surface9* s = nullptr;
                   HRESULT hr = MakeSurface(this, width, height, format, D3DPOOL_DEFAULT, D3DUSAGE_DEPTHSTENCIL, &s);
                   *made = s;
                   return hr;
                 });
}

HRESULT Device9::CreateOffscreenPlainSurface(UINT width, UINT height, D3DFORMAT format, D3DPOOL pool,
                                             IDirect3DSurface9** out, HANDLE*) {
  return Created(traceName, "CreateOffscreenPlainSurface",
                 [&] {
                   return Args(ArgText(width), ArgText(height), ArgText(static_cast<int>(format)),
                               ArgText(static_cast<int>(pool)));
                 },
                 out, [&](IDirect3DSurface9** made) -> HRESULT {
                   // Refused here because CheckMake would let a managed surface with no usage bits
                   // through.
                   if (pool == D3DPOOL_MANAGED) return D3DERR_INVALIDCALL;
                   Surface9* s = nullptr;
                   HRESULT hr = MakeSurface(this, width, height, format, pool, 0, &s);
                   *made = s;
                   return hr;
                 });
}

// Turns the element array into named attributes that can be matched by text. The first bad element
// fails the whole creation, and Created then releases the part-filled declaration.
HRESULT Device9::CreateVertexDeclaration(const D3DVERTEXELEMENT9* elements, IDirect3DVertexDeclaration9** out) {
  return Created(traceName, "CreateVertexDeclaration", [] { return std::string("ptr"); }, out,
                 [&](IDirect3DVertexDeclaration9** made) -> HRESULT {
    if (!elements) return D3DERR_INVALIDCALL;
    // Indexed by the D3DDECLUSAGE value, so the order must not change: 0 is POSITION, 5 is
    // TEXCOORD, 13 is SAMPLE.
    static const char* const kUsages[14] = {"POSITION", "BLENDWEIGHT", "BLENDINDICES", "NORMAL",   "PSIZE",
                                            "TEXCOORD", "TANGENT",     "BINORMAL",     "TESSFACTOR", "POSITIONT",
                                            "COLOR",    "FOG",         "DEPTH",        "SAMPLE"};
    auto* d = new VertexDeclaration9();
    *made = d;
    // The list ends at the element whose stream is 0xFF, as D3DDECL_END writes it. The limit of 64
    // stops the walk when that end mark is absent.
    for (int i = 0; i < 64 && elements[i].Stream != 0xFF; ++i) {
      const D3DVERTEXELEMENT9& e = elements[i];
      // The usage test guards the lookup in the name table, and the stream test keeps to the
      // sixteen slots SetStreamSource accepts. Types numbered above UBYTE4N are refused as well.
      if (e.Usage > 13 || e.Type > D3DDECLTYPE_UBYTE4N || e.Stream >= 16) return D3DERR_INVALIDCALL;
      // The name joins usage and index: usage 5 with index 1 becomes "TEXCOORD1".
      d->elements.push_back({std::string(kUsages[e.Usage]) + std::to_string(e.UsageIndex), e.Stream, e.Offset, e.Type});
    }
    return D3D_OK;
  });
}

namespace {

// Takes GLSL source behind the DWORD pointer of the Direct3D signature. In the GL mode the text is
// compiled right away, so a broken shader fails at creation and not at its first draw.
template <class Shader>
HRESULT MakeShader(Device9* d, const DWORD* code, bool vertex, Shader** made) {
  if (!code) return D3DERR_INVALIDCALL;
  auto* s = new Shader(d);
  *made = s;
  // Read as a C string, so the text must end in a zero byte.
  s->shader.source = reinterpret_cast<const char*>(code);
  s->shader.vertex = vertex;
  // Tells GLSL from anything else, such as Direct3D byte code, by its version line. The recording
  // mode compiles nothing, so there this is the one test the contents must pass.
  if (s->shader.source.find("#version") == std::string::npos) return D3DERR_INVALIDCALL;
  // The texture-coordinate sets a vertex program hands on: a fixed-function pixel program reads no others.
  for (int set = 0; set < 8; ++set)
    if (s->shader.source.find("vsTex" + std::to_string(set)) != std::string::npos) s->shader.outputs.push_back(set);
  // The recording mode has no compiler to ask and accepts the text here.
  if (d->gl && !CompileShader9(d, s->shader, false)) return D3DERR_INVALIDCALL;
  return D3D_OK;
}

}  // namespace

// The trace notes whether code was given, not the code itself.
HRESULT Device9::CreateVertexShader(const DWORD* code, IDirect3DVertexShader9** out) {
  return Created(traceName, "CreateVertexShader", [&] { return std::string(code ? "code" : "null"); }, out,
                 [&](IDirect3DVertexShader9** made) -> HRESULT {
                   VertexShader9* s = nullptr;
                   HRESULT hr = MakeShader(this, code, true, &s);
                   *made = s;
                   return hr;
                 });
}

// The same as CreateVertexShader with the vertex flag false, which marks the shader's stage for
// the compilation.
HRESULT Device9::CreatePixelShader(const DWORD* code, IDirect3DPixelShader9** out) {
  return Created(traceName, "CreatePixelShader", [&] { return std::string(code ? "code" : "null"); }, out,
                 [&](IDirect3DPixelShader9** made) -> HRESULT {
                   PixelShader9* s = nullptr;
                   HRESULT hr = MakeShader(this, code, false, &s);
                   *made = s;
                   return hr;
                 });
}

// ---- Copies -------------------------------------------------------------------------------------

HRESULT Device9::UpdateSurface(IDirect3DSurface9* source, const RECT* sourceRect, IDirect3DSurface9* dest,
                               const POINT* destPoint) {
  // Copies a rectangle from system memory to the default pool without scaling or conversion.
  HRESULT hr = D3D_OK;
  if (!Failure_Take("UpdateSurface", &hr)) {
    // Copies through memory: without it, the answer of a device short of memory.
    try {
      Surface9* s = AsSurface(source);
      Surface9* d = AsSurface(dest);
      // With no source and no rectangle this gives an empty RECT, which avoids reading a null
      // surface; the test below then refuses the call.
      const RECT r = sourceRect ? *sourceRect : (s ? Whole(s) : RECT{});
      const POINT at = destPoint ? *destPoint : POINT{0, 0};
      // The destination has the source rectangle's size, moved to the given point: {8, 8, 24, 16}
      // copied to (4, 0) covers {4, 0, 20, 8}.
      const RECT to{at.x, at.y, at.x + (r.right - r.left), at.y + (r.bottom - r.top)};
      // The null tests stand first because the rest of the condition reads both surfaces. Formats
      // are compared by pointer.
      if (!s || !d || s->pool != D3DPOOL_SYSTEMMEM || d->pool != D3DPOOL_DEFAULT ||
          s->Store().format != d->Store().format || !Inside(r, s) || !Inside(to, d)) {
        hr = D3DERR_INVALIDCALL;
      } else {
        Storage9& from = s->Store();
        std::vector<uint8_t>& m = from.Memory(s->sub);
        const Format9& f = *from.format;
        // Compressed formats are stored in rows of 4 x 4 blocks, so the pixel row is divided by 4:
        // top 8 starts at block row 2.
        const UINT top = f.compressed ? static_cast<UINT>(r.top) / 4 : static_cast<UINT>(r.top);
        // The source pointer is moved to the rectangle's first byte: whole rows down by the pitch,
        // then across by the bytes that `left` pixels take. The full pitch goes along so that
        // Write can step from row to row.
        d->Store().Write(d->sub, to,
                         m.data() + static_cast<size_t>(top) * from.Pitch(s->Level()) +
                             Format9_RowBytes(f, static_cast<UINT>(r.left)),
                         from.Pitch(s->Level()));
      }
    } catch (const std::bad_alloc&) {
      hr = E_OUTOFMEMORY;
    }
  }
  VZ_TRACE9(traceName, "UpdateSurface", Args(ObjText(source), RectText(sourceRect), ObjText(dest),
                                             destPoint ? ArgText(destPoint->x) + " " + ArgText(destPoint->y) : "null"),
            ResultText(hr));
  return hr;
}

// Copies the subresources the destination has, level n to level n. The source may have more levels
// than the destination but not fewer, and both must agree in kind, format and size.
HRESULT Device9::UpdateTexture(IDirect3DBaseTexture9* source, IDirect3DBaseTexture9* dest) {
  HRESULT hr = D3D_OK;
  if (!Failure_Take("UpdateTexture", &hr)) {
    try {
      Resource9* s = ResourceOf(source);
      Resource9* d = ResourceOf(dest);
      // GetType is called after both null tests. Equal types also mean equal face counts, which
      // the loop depends on as it takes them from the destination.
      if (!s || !d || source->GetType() != dest->GetType() || s->pool != D3DPOOL_SYSTEMMEM ||
          d->pool != D3DPOOL_DEFAULT || s->store.format != d->store.format || s->store.width != d->store.width ||
          s->store.height != d->store.height || s->store.depth != d->store.depth || s->store.levels < d->store.levels) {
        hr = D3DERR_INVALIDCALL;
      } else {
        for (UINT face = 0; face < d->store.faces; ++face)
          for (UINT level = 0; level < d->store.levels; ++level) {
            // Each side is indexed with its own level count. With five source levels and three
            // destination levels, face 2, level 1 is 11 in the source and 7 in the destination.
            const UINT from = face * s->store.levels + level, to = face * d->store.levels + level;
            std::vector<uint8_t>& m = s->store.Memory(from);
            // Volumes, and textures without a GL object, take the level as a whole: the bytes
            // replace the destination's memory copy, and for a volume on the device Upload then
            // sends them to GL.
            if (d->store.target == GL_TEXTURE_3D || !d->store.OnDevice()) {
              d->store.Memory(to) = m;
              // `current` says that the memory copy holds the latest contents; GetRenderTargetData
              // reads back from GL when it is false. Without a GL object memory is the contents,
              // so it is true at once. On the device it turns true after the upload.
              d->store.current[to] = !d->store.OnDevice();
              d->store.Upload(to, nullptr);
              if (d->store.OnDevice()) d->store.current[to] = true;
            } else {
              const RECT whole{0, 0, static_cast<LONG>(d->store.LevelWidth(level)),
                               static_cast<LONG>(d->store.LevelHeight(level))};
              // 2D and cube levels go through Write with a rectangle covering the whole level, as
              // UpdateSurface does for a part of one.
              d->store.Write(to, whole, m.data(), s->store.Pitch(level));
            }
          }
      }
    } catch (const std::bad_alloc&) {
      hr = E_OUTOFMEMORY;
    }
  }
  VZ_TRACE9(traceName, "UpdateTexture", Args(ObjText(source), ObjText(dest)), ResultText(hr));
  return hr;
}

// Brings a surface's pixels into system memory. Size and format must match, because the bytes are
// copied as one block with no conversion.
HRESULT Device9::GetRenderTargetData(IDirect3DSurface9* renderTarget, IDirect3DSurface9* dest) {
  HRESULT hr = D3D_OK;
  if (!Failure_Take("GetRenderTargetData", &hr)) {
    try {
      Surface9* s = AsSurface(renderTarget);
      Surface9* d = AsSurface(dest);
      if (!s || !d || d->pool != D3DPOOL_SYSTEMMEM || s->Width() != d->Width() || s->Height() != d->Height() ||
          s->Store().format != d->Store().format) {
        hr = D3DERR_INVALIDCALL;
      } else {
        Storage9& from = s->Store();
        // GL may have drawn since memory was last filled. The read-back is skipped when the memory
        // copy is up to date, since it makes the CPU wait for the GPU.
        if (from.OnDevice() && !from.current[s->sub]) from.ReadBack(s->sub);
        d->Store().Memory(d->sub) = from.Memory(s->sub);
      }
    } catch (const std::bad_alloc&) {
      hr = E_OUTOFMEMORY;
    }
  }
  VZ_TRACE9(traceName, "GetRenderTargetData", Args(ObjText(renderTarget), ObjText(dest)), ResultText(hr));
  return hr;
}

// Copies between two default-pool surfaces, scaling when the rectangles differ in size. The GL
// mode blits; the recording mode copies pixels in memory and ignores the filter. Depth and
// compressed surfaces are refused in both.
HRESULT Device9::StretchRect(IDirect3DSurface9* source, const RECT* sourceRect, IDirect3DSurface9* dest,
                             const RECT* destRect, D3DTEXTUREFILTERTYPE filter) {
  HRESULT hr = D3D_OK;
  if (!Failure_Take("StretchRect", &hr)) {
    try {
      Surface9* s = AsSurface(source);
      Surface9* d = AsSurface(dest);
      const RECT from = sourceRect ? *sourceRect : (s ? Whole(s) : RECT{});
      const RECT to = destRect ? *destRect : (d ? Whole(d) : RECT{});
      if (!s || !d || s->pool != D3DPOOL_DEFAULT || d->pool != D3DPOOL_DEFAULT || !Inside(from, s) || !Inside(to, d) ||
          (d->usage & D3DUSAGE_DEPTHSTENCIL) || (s->usage & D3DUSAGE_DEPTHSTENCIL) ||
          (s->Store().format->compressed || d->Store().format->compressed)) {
        hr = D3DERR_INVALIDCALL;
      } else if (gl) {
        // Read and draw framebuffers are bound separately so that one blit can join the two
        // surfaces.
        if (!BindSurface(GL_READ_FRAMEBUFFER, s) || !BindSurface(GL_DRAW_FRAMEBUFFER, d)) {
          hr = D3DERR_INVALIDCALL;
        } else {
          // GL clips a blit to the scissor box of the draw framebuffer, so a box left on would cut
          // the copy.
          glDisable(GL_SCISSOR_TEST);
          // Copies of equal size use nearest sampling whatever the filter says, which keeps the
          // pixels exact. Linear is used when the size changes and the caller asked for it.
          const bool same =
              from.right - from.left == to.right - to.left && from.bottom - from.top == to.bottom - to.top;
          glBlitFramebuffer(from.left, from.top, from.right, from.bottom, to.left, to.top, to.right, to.bottom,
                            GL_COLOR_BUFFER_BIT, same || filter != D3DTEXF_LINEAR ? GL_NEAREST : GL_LINEAR);
          // Reported after GL has written to the subresource, as ColorFill and Clear do too,
          // because the memory copy no longer matches.
          d->Store().Touched(d->sub);
        }
      } else {
        // In memory: nearest-pixel copy between surfaces of one format.
        if (s->Store().format != d->Store().format) {
          // The pixels are moved as raw bytes, so a difference in format cannot be bridged here,
          // while the GL blit converts.
          hr = D3DERR_INVALIDCALL;
        } else {
          Storage9& a = s->Store();
          Storage9& b = d->Store();
          // A copy on purpose, not a reference: source and destination may be the same surface,
          // and the loop must not read pixels it has already overwritten.
          const std::vector<uint8_t> m = a.Memory(s->sub);
          std::vector<uint8_t>& out = b.Memory(d->sub);
          const int bytes = a.format->bytes;
          const int w = to.right - to.left, h = to.bottom - to.top;
          for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
              // Scales by integer division, rounding down. Eight source pixels onto four take 0,
              // 2, 4, 6; two onto four take 0, 0, 1, 1. `w` and `h` are at least 1 because Inside
              // refuses empty rectangles.
              const int sx = from.left + x * (from.right - from.left) / w;
              const int sy = from.top + y * (from.bottom - from.top) / h;
              // Each side steps with the pitch of its own level, since the two surfaces can differ
              // in width.
              std::memcpy(out.data() + static_cast<size_t>(to.top + y) * b.Pitch(d->Level()) + (to.left + x) * bytes,
                          m.data() + static_cast<size_t>(sy) * a.Pitch(s->Level()) + sx * bytes, bytes);
            }
        }
      }
    } catch (const std::bad_alloc&) {
      hr = E_OUTOFMEMORY;
    }
  }
  VZ_TRACE9(traceName, "StretchRect",
            Args(ObjText(source), RectText(sourceRect), ObjText(dest), RectText(destRect),
                 ArgText(static_cast<int>(filter))),
            ResultText(hr));
  return hr;
}

// Fills a rectangle of a default-pool colour surface. In the GL mode this is done as a scissored
// clear, which needs no shader or vertex data.
HRESULT Device9::ColorFill(IDirect3DSurface9* surface, const RECT* rect, D3DCOLOR color) {
  HRESULT hr = D3D_OK;
  if (!Failure_Take("ColorFill", &hr)) {
    Surface9* s = AsSurface(surface);
    const RECT r = rect ? *rect : (s ? Whole(s) : RECT{});
    if (!s || s->pool != D3DPOOL_DEFAULT || (s->usage & D3DUSAGE_DEPTHSTENCIL) || !Inside(r, s) ||
        s->Store().format->compressed) {
      hr = D3DERR_INVALIDCALL;
    } else if (gl) {
      if (!BindSurface(GL_DRAW_FRAMEBUFFER, s)) {
        hr = D3DERR_INVALIDCALL;
      } else {
        // glClearBufferfv has no rectangle of its own but obeys the scissor box and the colour
        // mask. The box therefore limits the fill, and the mask is opened so that all four
        // channels are written.
        glEnable(GL_SCISSOR_TEST);
        glScissor(r.left, r.top, r.right - r.left, r.bottom - r.top);
        glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        // D3DCOLOR packs alpha, red, green and blue from the top byte down; GL wants red first.
        // 0x80FF0000 becomes red 1.0, green 0, blue 0, alpha 128/255, about 0.5.
        const float c[4] = {((color >> 16) & 0xFF) / 255.0f, ((color >> 8) & 0xFF) / 255.0f, (color & 0xFF) / 255.0f,
                            (color >> 24) / 255.0f};
        glClearBufferfv(GL_COLOR, 0, c);
        glDisable(GL_SCISSOR_TEST);
        s->Store().Touched(s->sub);
      }
    }
  }
  VZ_TRACE9(traceName, "ColorFill", Args(ObjText(surface), RectText(rect), ColorText(color)), ResultText(hr));
  return hr;
}

// ---- Targets and scenes -------------------------------------------------------------------------

HRESULT Device9::SetRenderTarget(DWORD index, IDirect3DSurface9* surface) {
  // Binds one of four colour targets. Slots 1 to 3 may be emptied with null; slot 0 must have a
  // surface, which is why the size can be read below without a further test.
  HRESULT hr = D3D_OK;
  if (!Failure_Take("SetRenderTarget", &hr)) {
    Surface9* s = AsSurface(surface);
    if (index >= 4 || (index == 0 && !s) || (s && !(s->usage & D3DUSAGE_RENDERTARGET))) {
      hr = D3DERR_INVALIDCALL;
    } else {
      Hold(targets[index], s);
      // Direct3D 9 sets the viewport (and the scissor rectangle) to a new target 0.
      if (index == 0) {
        // Any viewport or scissor set earlier is lost here, so callers have to set theirs after
        // the target, not before.
        viewport = {0, 0, s->Width(), s->Height(), 0.0f, 1.0f};
        scissor = Whole(s);
      }
    }
  }
  VZ_TRACE9(traceName, "SetRenderTarget", Args(ArgText(index), ObjText(surface)), ResultText(hr));
  return hr;
}

// Null is valid and detaches the depth buffer; a surface without depth usage is refused and leaves
// the old one bound.
HRESULT Device9::SetDepthStencilSurface(IDirect3DSurface9* surface) {
  HRESULT hr = D3D_OK;
  if (!Failure_Take("SetDepthStencilSurface", &hr)) {
    Surface9* s = AsSurface(surface);
    if (s && !(s->usage & D3DUSAGE_DEPTHSTENCIL)) hr = D3DERR_INVALIDCALL;
    else Hold(depthStencil, s);
  }
  VZ_TRACE9(traceName, "SetDepthStencilSurface", ObjText(surface), ResultText(hr));
  return hr;
}

// D3DERR_NOTFOUND is the answer when no depth surface is bound, and also for a null `out`. On
// success the caller owns the added reference.
HRESULT Device9::GetDepthStencilSurface(IDirect3DSurface9** out) {
  HRESULT hr = D3D_OK;
  if (!Failure_Take("GetDepthStencilSurface", &hr)) hr = out && depthStencil ? D3D_OK : D3DERR_NOTFOUND;
  if (out) {
    *out = SUCCEEDED(hr) ? depthStencil : nullptr;
    if (*out) (*out)->AddRef();
  }
  VZ_TRACE9(traceName, "GetDepthStencilSurface", "", ResultText(hr));
  return hr;
}

// Scenes do not nest: a second BeginScene before EndScene is an invalid call and leaves the open
// scene as it was.
HRESULT Device9::BeginScene() {
  HRESULT hr = D3D_OK;
  if (!Failure_Take("BeginScene", &hr)) {
    if (inScene) hr = D3DERR_INVALIDCALL;
    else inScene = true;
  }
  VZ_TRACE9(traceName, "BeginScene", "", ResultText(hr));
  return hr;
}

// Fails when no scene is open. The flag ends up false in either case, so the next BeginScene
// works.
HRESULT Device9::EndScene() {
  HRESULT hr = D3D_OK;
  if (!Failure_Take("EndScene", &hr)) {
    if (!inScene) hr = D3DERR_INVALIDCALL;
    inScene = false;
  }
  VZ_TRACE9(traceName, "EndScene", "", ResultText(hr));
  return hr;
}

// Clears the chosen buffers within the viewport. The arguments are validated in both modes; pixels
// are touched in the GL mode. Asking for depth or stencil without a depth surface fails the whole
// call, colour included.
HRESULT Device9::Clear(DWORD count, const D3DRECT* rects, DWORD flags, D3DCOLOR color, float z, DWORD stencil) {
  HRESULT hr = D3D_OK;
  if (!Failure_Take("Clear", &hr)) {
    if ((flags & (D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL)) && !depthStencil) hr = D3DERR_INVALIDCALL;
    else if (count && !rects) hr = D3DERR_INVALIDCALL;
  }
  // A null surface stands for the device's current set of targets, where the copies above name a
  // single one.
  if (SUCCEEDED(hr) && gl && BindSurface(GL_DRAW_FRAMEBUFFER, nullptr)) {
    // The viewport, and the scissor rectangle when it is on, bound what is cleared.
    RECT area{static_cast<LONG>(viewport.X), static_cast<LONG>(viewport.Y),
              static_cast<LONG>(viewport.X + viewport.Width), static_cast<LONG>(viewport.Y + viewport.Height)};
    // Overlap of the two rectangles: a viewport from 0 to 640 and a scissor from 100 to 700 leave
    // 100 to 640.
    if (renderStates[D3DRS_SCISSORTESTENABLE]) {
      area.left = std::max(area.left, scissor.left);
      area.top = std::max(area.top, scissor.top);
      area.right = std::min(area.right, scissor.right);
      area.bottom = std::min(area.bottom, scissor.bottom);
    }
    // One piece per rectangle, each cut to the area, or the area itself when none are given. A
    // rectangle outside the area yields a piece whose right is not beyond its left, which the loop
    // below skips.
    std::vector<RECT> pieces;
    if (count == 0) pieces.push_back(area);
    for (DWORD i = 0; i < count; ++i)
      pieces.push_back({std::max(area.left, rects[i].x1), std::max(area.top, rects[i].y1),
                        std::min(area.right, rects[i].x2), std::min(area.bottom, rects[i].y2)});
    const float c[4] = {((color >> 16) & 0xFF) / 255.0f, ((color >> 8) & 0xFF) / 255.0f, (color & 0xFF) / 255.0f,
                        (color >> 24) / 255.0f};
    // As in ColorFill, GL clears through the scissor box and the write masks. Each piece is set as
    // the box, and the masks are opened because the last draw may have left them closed.
    glEnable(GL_SCISSOR_TEST);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glDepthMask(GL_TRUE);
    glStencilMask(0xFF);
    for (const RECT& r : pieces) {
      // A negative width or height would be an error in glScissor.
      if (r.right <= r.left || r.bottom <= r.top) continue;
      glScissor(r.left, r.top, r.right - r.left, r.bottom - r.top);
      if (flags & D3DCLEAR_TARGET)
        for (int i = 0; i < 4; ++i)
          if (targets[i]) glClearBufferfv(GL_COLOR, i, c);
      // Depth and stencil together take the one GL call that writes both; clearing just one of
      // them leaves the other's values alone.
      if ((flags & D3DCLEAR_ZBUFFER) && (flags & D3DCLEAR_STENCIL))
        glClearBufferfi(GL_DEPTH_STENCIL, 0, z, static_cast<GLint>(stencil));
      else if (flags & D3DCLEAR_ZBUFFER)
        glClearBufferfv(GL_DEPTH, 0, &z);
      else if (flags & D3DCLEAR_STENCIL) {
        const GLint s = static_cast<GLint>(stencil);
        glClearBufferiv(GL_STENCIL, 0, &s);
      }
    }
    glDisable(GL_SCISSOR_TEST);
    // The clear went to GL alone, so the memory copies of the bound targets are out of date.
    for (Surface9* t : targets)
      if (t && (flags & D3DCLEAR_TARGET)) t->Store().Touched(t->sub);
  }
  VZ_TRACE9(traceName, "Clear", Args(ArgText(count), Hex9(flags), ColorText(color), ArgText(z), ArgText(stencil)),
            ResultText(hr));
  return hr;
}

// ---- States -------------------------------------------------------------------------------------

namespace {

// Writes the sixteen values row by row for the trace. Null is handled because SetTransform traces
// refused calls too.
std::string MatrixText(const D3DMATRIX* m) {
  if (!m) return "null";
  std::string s = "[";
  for (int i = 0; i < 16; ++i) s.append(i ? " " : "").append(ArgText(m->m[i / 4][i % 4]));
  return s + "]";
}

}  // namespace

// Stores the matrix by value, so the caller's copy may change afterwards. Accepted are world,
// view, projection and the eight texture matrices, with D3DTS_TEXTURE0 + 3 going to entry 3. Other
// states, among them further world matrices, are refused.
HRESULT Device9::SetTransform(D3DTRANSFORMSTATETYPE state, const D3DMATRIX* matrix) {
  HRESULT hr = D3D_OK;
  if (!Failure_Take("SetTransform", &hr)) {
    if (!matrix) hr = D3DERR_INVALIDCALL;
    else if (state == D3DTS_WORLD) world = *matrix;
    else if (state == D3DTS_VIEW) view = *matrix;
    else if (state == D3DTS_PROJECTION) projection = *matrix;
    else if (state >= D3DTS_TEXTURE0 && state < D3DTS_TEXTURE0 + 8) textureMatrix[state - D3DTS_TEXTURE0] = *matrix;
    else hr = D3DERR_INVALIDCALL;
  }
  VZ_TRACE9(traceName, "SetTransform", Args(ArgText(static_cast<int>(state)), MatrixText(matrix)), ResultText(hr));
  return hr;
}

// An empty viewport is refused and the old one stays. The rectangle is not compared with the size
// of the target.
HRESULT Device9::SetViewport(const D3DVIEWPORT9* v) {
  HRESULT hr = D3D_OK;
  if (!Failure_Take("SetViewport", &hr)) {
    if (!v || v->Width == 0 || v->Height == 0) hr = D3DERR_INVALIDCALL;
    else viewport = *v;
  }
  VZ_TRACE9(traceName, "SetViewport",
            v ? Args(ArgText(v->X), ArgText(v->Y), ArgText(v->Width), ArgText(v->Height), ArgText(v->MinZ),
                     ArgText(v->MaxZ))
              : "null",
            ResultText(hr));
  return hr;
}

// The whole material is copied; the trace shows just the diffuse red and the power.
HRESULT Device9::SetMaterial(const D3DMATERIAL9* m) {
  HRESULT hr = D3D_OK;
  if (!Failure_Take("SetMaterial", &hr)) {
    if (m) material = *m;
    else hr = D3DERR_INVALIDCALL;
  }
  VZ_TRACE9(traceName, "SetMaterial", m ? ArgText(m->Diffuse.r) + " " + ArgText(m->Power) : "null", ResultText(hr));
  return hr;
}

HRESULT Device9::GetMaterial(D3DMATERIAL9* m) {
  HRESULT hr = D3D_OK;
  if (!Failure_Take("GetMaterial", &hr)) {
    if (m) *m = material;
    else hr = D3DERR_INVALIDCALL;
  }
  VZ_TRACE9(traceName, "GetMaterial", "ptr", ResultText(hr));
  return hr;
}

// Describes a light without switching it on. Any index is accepted, since lights are looked up by
// key and not by a fixed slot. Calling it after LightEnable replaces the default light made there.
HRESULT Device9::SetLight(DWORD index, const D3DLIGHT9* light) {
  HRESULT hr = D3D_OK;
  if (!Failure_Take("SetLight", &hr)) {
    if (light) lights[index] = *light;
    else hr = D3DERR_INVALIDCALL;
  }
  VZ_TRACE9(traceName, "SetLight", Args(ArgText(index), light ? ArgText(static_cast<int>(light->Type)) : "null"),
            ResultText(hr));
  return hr;
}

// Switches a light on or off and makes sure that the index has a light behind it, so an enabled
// index can be looked up.
HRESULT Device9::LightEnable(DWORD index, BOOL enable) {
  HRESULT hr = D3D_OK;
  if (!Failure_Take("LightEnable", &hr)) {
    lightEnabled[index] = enable;
    // A light enabled before it was set shines white along +z.
    if (!lights.count(index)) {
      // The braces zero the remaining fields, so this light has no ambient or specular part.
      D3DLIGHT9 white{};
      white.Type = D3DLIGHT_DIRECTIONAL;
      white.Diffuse = {1.0f, 1.0f, 1.0f, 0.0f};
      white.Direction = {0.0f, 0.0f, 1.0f};
      lights[index] = white;
    }
  }
  VZ_TRACE9(traceName, "LightEnable", Args(ArgText(index), ArgText(enable)), ResultText(hr));
  return hr;
}

// Stores the raw value without checking that it suits the state; the bound is the size of the
// table. No GL call is made here.
HRESULT Device9::SetRenderState(D3DRENDERSTATETYPE state, DWORD value) {
  HRESULT hr = D3D_OK;
  if (!Failure_Take("SetRenderState", &hr)) {
    if (static_cast<DWORD>(state) < 256) renderStates[state] = value;
    else hr = D3DERR_INVALIDCALL;
  }
  VZ_TRACE9(traceName, "SetRenderState", Args(ArgText(static_cast<int>(state)), ArgText(value)), ResultText(hr));
  return hr;
}

namespace {

// Samplers 0-15 of the pixel stage, then the four of the vertex stage.
int SamplerSlot(DWORD sampler) {
  // Maps Direct3D's two sampler ranges onto one array of twenty: 5 stays 5, and
  // D3DVERTEXTEXTURESAMPLER0 + 2 becomes 18. Anything else gives -1, which callers must test
  // before indexing.
  if (sampler < 16) return static_cast<int>(sampler);
  if (sampler >= D3DVERTEXTEXTURESAMPLER0 && sampler < D3DVERTEXTEXTURESAMPLER0 + 4)
    return 16 + static_cast<int>(sampler - D3DVERTEXTEXTURESAMPLER0);
  return -1;
}

}  // namespace

// Null empties the slot. The device holds a reference, so the caller may release a texture that is
// still bound.
HRESULT Device9::SetTexture(DWORD stage, IDirect3DBaseTexture9* texture) {
  HRESULT hr = D3D_OK;
  if (!Failure_Take("SetTexture", &hr)) {
    const int slot = SamplerSlot(stage);
    if (slot < 0) hr = D3DERR_INVALIDCALL;
    else Hold(textures[slot], texture);
  }
  VZ_TRACE9(traceName, "SetTexture", Args(ArgText(stage), ObjText(texture)), ResultText(hr));
  return hr;
}

HRESULT Device9::SetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD value) {
  HRESULT hr = D3D_OK;
  if (!Failure_Take("SetTextureStageState", &hr)) {
    // Type 32 is still valid, so the row of each stage needs 33 entries.
    if (stage >= 8 || static_cast<DWORD>(type) > 32) hr = D3DERR_INVALIDCALL;
    else stageStates[stage][type] = value;
  }
  VZ_TRACE9(traceName, "SetTextureStageState", Args(ArgText(stage), ArgText(static_cast<int>(type)), ArgText(value)),
            ResultText(hr));
  return hr;
}

HRESULT Device9::SetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE type, DWORD value) {
  HRESULT hr = D3D_OK;
  if (!Failure_Take("SetSamplerState", &hr)) {
    const int slot = SamplerSlot(sampler);
    // The slot is tested before it is used as an index, and the type must lie below 14, the length
    // used for a sampler's row.
    if (slot < 0 || static_cast<DWORD>(type) >= 14) hr = D3DERR_INVALIDCALL;
    else samplerStates[slot][type] = value;
  }
  VZ_TRACE9(traceName, "SetSamplerState", Args(ArgText(sampler), ArgText(static_cast<int>(type)), ArgText(value)),
            ResultText(hr));
  return hr;
}

// Kept even while the scissor test is off; D3DRS_SCISSORTESTENABLE decides whether Clear takes it
// into account.
HRESULT Device9::SetScissorRect(const RECT* rect) {
  HRESULT hr = D3D_OK;
  if (!Failure_Take("SetScissorRect", &hr)) {
    if (rect) scissor = *rect;
    else hr = D3DERR_INVALIDCALL;
  }
  VZ_TRACE9(traceName, "SetScissorRect", RectText(rect), ResultText(hr));
  return hr;
}

// A declaration and an FVF code are two ways of describing vertices, and the later one wins: a
// real declaration clears the code. Setting null empties the slot and keeps the code.
HRESULT Device9::SetVertexDeclaration(IDirect3DVertexDeclaration9* decl) {
  HRESULT hr = D3D_OK;
  if (!Failure_Take("SetVertexDeclaration", &hr)) {
    Hold(declaration, static_cast<VertexDeclaration9*>(decl));
    if (decl) fvf = 0;
  }
  VZ_TRACE9(traceName, "SetVertexDeclaration", ObjText(decl), ResultText(hr));
  return hr;
}

// The counterpart of SetVertexDeclaration: a code other than 0 drops the declaration, while 0
// leaves it bound.
HRESULT Device9::SetFVF(DWORD code) {
  HRESULT hr = D3D_OK;
  if (!Failure_Take("SetFVF", &hr)) {
    fvf = code;
    if (code) Hold(declaration, static_cast<VertexDeclaration9*>(nullptr));
  }
  VZ_TRACE9(traceName, "SetFVF", Hex9(code), ResultText(hr));
  return hr;
}

// Null unbinds the shader. The reference held here keeps a bound shader alive after the caller's
// release.
HRESULT Device9::SetVertexShader(IDirect3DVertexShader9* shader) {
  HRESULT hr = D3D_OK;
  if (!Failure_Take("SetVertexShader", &hr)) Hold(vertexShader, static_cast<VertexShader9*>(shader));
  VZ_TRACE9(traceName, "SetVertexShader", ObjText(shader), ResultText(hr));
  return hr;
}

HRESULT Device9::SetPixelShader(IDirect3DPixelShader9* shader) {
  HRESULT hr = D3D_OK;
  if (!Failure_Take("SetPixelShader", &hr)) Hold(pixelShader, static_cast<PixelShader9*>(shader));
  VZ_TRACE9(traceName, "SetPixelShader", ObjText(shader), ResultText(hr));
  return hr;
}

namespace {

// Register writes: `words` 32-bit words a register, into file `file` of the device.
HRESULT SetRegisters(Device9* d, const char* method, int file, UINT registerCount, UINT words, UINT first,
                     const void* data, UINT count) {
  HRESULT hr = D3D_OK;
  if (!Failure_Take(method, &hr)) {
    // The range must end within the file: of 16 registers, first 14 with count 2 fits, and first
    // 15 with count 2 is refused. Nothing is written in part.
    if (!data || first + count > registerCount) {
      hr = D3DERR_INVALIDCALL;
    } else if (count) {
      // Offsets go by register: first 5 with four words each starts at word 20, and a count of 2
      // copies 32 bytes.
      std::memcpy(d->registers[file].data() + static_cast<size_t>(first) * words, data,
                  static_cast<size_t>(count) * words * 4);
      // Counts the writes to this file, so that a reader can tell a change by comparing numbers
      // instead of registers. It rises even if the new values equal the old; an empty or refused
      // write leaves it alone.
      ++d->registerVersion[file];
    }
  }
  // Building this text takes a string per word, so it is done only while tracing.
  if (Tracing()) {
    std::string values;
    const uint32_t* w = static_cast<const uint32_t*>(data);
    for (UINT i = 0; data && i < count * words; ++i) {
      std::string v;
      // Files 0 and 3 hold floats and their bits are printed as such; the int and bool files are
      // printed as integers.
      if (file == 0 || file == 3) v = ArgText(AsFloat(w[i]));
      else v = ArgText(static_cast<int>(w[i]));
      values += (i ? " " : "") + v;
    }
    VZ_TRACE9(d->traceName, method, Args(ArgText(first), "[" + values + "]", ArgText(count)), ResultText(hr));
  }
  return hr;
}

}  // namespace

// The six setters differ in the file number, the register count and the words per register. These
// must match the sizes the constructor gave the files.
HRESULT Device9::SetVertexShaderConstantF(UINT first, const float* data, UINT count) {
  return SetRegisters(this, "SetVertexShaderConstantF", 0, VZ_D3D9_VS_FLOAT_REGISTERS, 4, first, data, count);
}
HRESULT Device9::SetVertexShaderConstantI(UINT first, const int* data, UINT count) {
  return SetRegisters(this, "SetVertexShaderConstantI", 1, 16, 4, first, data, count);
}
// One word a register: a BOOL is a 32-bit integer, so its array can be copied like the others.
HRESULT Device9::SetVertexShaderConstantB(UINT first, const BOOL* data, UINT count) {
  return SetRegisters(this, "SetVertexShaderConstantB", 2, 16, 1, first, data, count);
}
HRESULT Device9::SetPixelShaderConstantF(UINT first, const float* data, UINT count) {
  return SetRegisters(this, "SetPixelShaderConstantF", 3, VZ_D3D9_PS_FLOAT_REGISTERS, 4, first, data, count);
}
HRESULT Device9::SetPixelShaderConstantI(UINT first, const int* data, UINT count) {
  return SetRegisters(this, "SetPixelShaderConstantI", 4, 16, 4, first, data, count);
}
HRESULT Device9::SetPixelShaderConstantB(UINT first, const BOOL* data, UINT count) {
  return SetRegisters(this, "SetPixelShaderConstantB", 5, 16, 1, first, data, count);
}

// Binds a buffer with its offset and stride. Null unbinds the stream, though the offset and stride
// are stored all the same. The draws from buffers pass the stride of stream 0 to DrawGl.
HRESULT Device9::SetStreamSource(UINT stream, IDirect3DVertexBuffer9* buffer, UINT offset, UINT stride) {
  HRESULT hr = D3D_OK;
  if (!Failure_Take("SetStreamSource", &hr)) {
    if (stream >= 16) {
      hr = D3DERR_INVALIDCALL;
    } else {
      Hold(streams[stream], static_cast<VertexBuffer9*>(buffer));
      streamOffsets[stream] = offset;
      streamStrides[stream] = stride;
    }
  }
  VZ_TRACE9(traceName, "SetStreamSource", Args(ArgText(stream), ObjText(buffer), ArgText(offset), ArgText(stride)),
            ResultText(hr));
  return hr;
}

// Null unbinds. The index format belongs to the buffer, so the indexed draw reads it from there.
HRESULT Device9::SetIndices(IDirect3DIndexBuffer9* buffer) {
  HRESULT hr = D3D_OK;
  if (!Failure_Take("SetIndices", &hr)) Hold(indices, static_cast<IndexBuffer9*>(buffer));
  VZ_TRACE9(traceName, "SetIndices", ObjText(buffer), ResultText(hr));
  return hr;
}

// ---- Draws --------------------------------------------------------------------------------------

UINT VertexCount9(D3DPRIMITIVETYPE type, UINT n) {
  // Lists use separate vertices, while strips and fans share them: 5 triangles take 15 vertices as
  // a list and 7 as a strip. No primitives means no vertices, so the strips must not add their
  // extra one or two then. An unknown type gives 0.
  switch (type) {
    case D3DPT_POINTLIST: return n;
    case D3DPT_LINELIST: return n * 2;
    case D3DPT_LINESTRIP: return n ? n + 1 : 0;
    case D3DPT_TRIANGLELIST: return n * 3;
    case D3DPT_TRIANGLESTRIP:
    case D3DPT_TRIANGLEFAN: return n ? n + 2 : 0;
    default: return 0;
  }
}

// An unknown type needs a marker of its own, as 0 is already GL_POINTS.
GLenum Mode9(D3DPRIMITIVETYPE type) {
  switch (type) {
    case D3DPT_POINTLIST: return GL_POINTS;
    case D3DPT_LINELIST: return GL_LINES;
    case D3DPT_LINESTRIP: return GL_LINE_STRIP;
    case D3DPT_TRIANGLELIST: return GL_TRIANGLES;
    case D3DPT_TRIANGLESTRIP: return GL_TRIANGLE_STRIP;
    case D3DPT_TRIANGLEFAN: return GL_TRIANGLE_FAN;
    default: return kGlNoMode;
  }
}

// Draws from the bound streams. A bad type or an empty stream 0 is refused; a count of zero
// succeeds and draws nothing.
HRESULT Device9::DrawPrimitive(D3DPRIMITIVETYPE type, UINT start, UINT count) {
  HRESULT hr = D3D_OK;
  if (!Failure_Take("DrawPrimitive", &hr)) {
    const UINT n = VertexCount9(type, count);
    // The null data pointer tells DrawGl to use the bound streams. `start` serves as the base
    // vertex, and `start + n` is one past the last vertex read: start 6 with two listed triangles
    // gives 12.
    if (Mode9(type) == kGlNoMode || !streams[0]) hr = D3DERR_INVALIDCALL;
    else if (n && gl)
      DrawGl(type, n, nullptr, streamStrides[0], start + n, nullptr, D3DFMT_UNKNOWN, 0, static_cast<INT>(start));
  }
  VZ_TRACE9(traceName, "DrawPrimitive", Args(ArgText(static_cast<int>(type)), ArgText(start), ArgText(count)),
            ResultText(hr));
  return hr;
}

// `minIndex + vertices` is one past the highest index the caller promises to use, before
// `baseVertex` is added. The start index travels in the pointer argument as a plain number, not an
// address; the UP variant passes a real pointer there.
HRESULT Device9::DrawIndexedPrimitive(D3DPRIMITIVETYPE type, INT baseVertex, UINT minIndex, UINT vertices,
                                      UINT startIndex, UINT count) {
  HRESULT hr = D3D_OK;
  if (!Failure_Take("DrawIndexedPrimitive", &hr)) {
    const UINT n = VertexCount9(type, count);
    if (Mode9(type) == kGlNoMode || !streams[0] || !indices) hr = D3DERR_INVALIDCALL;
    else if (n && gl)
      DrawGl(type, n, nullptr, streamStrides[0], minIndex + vertices, reinterpret_cast<const void*>(uintptr_t(startIndex)),
             indices->indexFormat, n, baseVertex);
  }
  VZ_TRACE9(traceName, "DrawIndexedPrimitive",
            Args(ArgText(static_cast<int>(type)), ArgText(baseVertex), ArgText(minIndex), ArgText(vertices),
                 ArgText(startIndex), ArgText(count)),
            ResultText(hr));
  return hr;
}

// Draws from the caller's memory, which is handed to DrawGl with its stride in place of a stream.
// No buffer has to be bound. Stream 0 is emptied after a refused call as well, so callers must
// bind it again.
HRESULT Device9::DrawPrimitiveUP(D3DPRIMITIVETYPE type, UINT count, const void* data, UINT stride) {
  HRESULT hr = D3D_OK;
  if (!Failure_Take("DrawPrimitiveUP", &hr)) {
    const UINT n = VertexCount9(type, count);
    if (Mode9(type) == kGlNoMode || !data || stride == 0) hr = D3DERR_INVALIDCALL;
    else if (n && gl) DrawGl(type, n, static_cast<const uint8_t*>(data), stride, n, nullptr, D3DFMT_UNKNOWN, 0, 0);
    // Direct3D 9 forgets stream 0 after a draw from caller memory.
    Hold(streams[0], static_cast<VertexBuffer9*>(nullptr));
  }
  VZ_TRACE9(traceName, "DrawPrimitiveUP", Args(ArgText(static_cast<int>(type)), ArgText(count), ArgText(data),
                                               ArgText(stride)),
            ResultText(hr));
  return hr;
}

// As DrawPrimitiveUP, with indices from caller memory too. The index format must be named because
// there is no buffer to read it from.
HRESULT Device9::DrawIndexedPrimitiveUP(D3DPRIMITIVETYPE type, UINT minIndex, UINT vertices, UINT count,
                                        const void* indexData, D3DFORMAT indexFormat, const void* data, UINT stride) {
  HRESULT hr = D3D_OK;
  if (!Failure_Take("DrawIndexedPrimitiveUP", &hr)) {
    const UINT n = VertexCount9(type, count);
    if (Mode9(type) == kGlNoMode || !data || !indexData || stride == 0 ||
        (indexFormat != D3DFMT_INDEX16 && indexFormat != D3DFMT_INDEX32))
      hr = D3DERR_INVALIDCALL;
    else if (n && gl)
      DrawGl(type, n, static_cast<const uint8_t*>(data), stride, minIndex + vertices, indexData, indexFormat, n, 0);
    // Both the vertex stream and the index buffer were replaced by caller memory, so both bindings
    // are dropped.
    Hold(streams[0], static_cast<VertexBuffer9*>(nullptr));
    Hold(indices, static_cast<IndexBuffer9*>(nullptr));
  }
  VZ_TRACE9(traceName, "DrawIndexedPrimitiveUP",
            Args(ArgText(static_cast<int>(type)), ArgText(minIndex), ArgText(vertices), ArgText(count),
                 ArgText(static_cast<int>(indexFormat)), ArgText(stride)),
            ResultText(hr));
  return hr;
}

// The device and its swap chain present through the same PresentTo; they differ in the name their
// trace line carries. The dirty region is ignored.
HRESULT Device9::Present(const RECT* source, const RECT* dest, HWND overrideWindow, const RGNDATA*) {
  HRESULT hr = D3D_OK;
  if (!Failure_Take("Present", &hr)) hr = PresentTo(source, dest, overrideWindow);
  VZ_TRACE9(traceName, "Present", Args(RectText(source), RectText(dest),
                                       ArgText(static_cast<const void*>(overrideWindow))),
            ResultText(hr));
  return hr;
}

// ---- The swap chain -----------------------------------------------------------------------------

SwapChain9::SwapChain9(Device9* d) : device(d) { traceName = Record_Name("SwapChain9"); }
// The implicit swap chain lives as long as its device.
ULONG SwapChain9::AddRef() { return device->AddRef(); }
// Forwarding both calls means the chain has no count of its own: a reference to it is a reference
// to the device, whose destructor deletes it.
ULONG SwapChain9::Release() { return device->Release(); }

// `flags` is written to the trace and not passed on to PresentTo.
HRESULT SwapChain9::Present(const RECT* source, const RECT* dest, HWND window, const RGNDATA*, DWORD flags) {
  HRESULT hr = D3D_OK;
  if (!Failure_Take("Present", &hr)) hr = device->PresentTo(source, dest, window);
  VZ_TRACE9(traceName, "Present",
            Args(RectText(source), RectText(dest), ArgText(static_cast<const void*>(window)),
                 Hex9(flags)), ResultText(hr));
  return hr;
}

// Hands the call to the device as chain 0, so the failure injection, the added reference and the
// trace line are the device's.
HRESULT SwapChain9::GetBackBuffer(UINT index, D3DBACKBUFFER_TYPE type, IDirect3DSurface9** surface) {
  return device->GetBackBuffer(0, index, type, surface);
}

}  // namespace vzplat::gpu
