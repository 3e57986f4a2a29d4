// The Direct3D 9 face's objects, on the GL core. As the Direct3D 11 face, each object is the same in
// both modes: with GL names in the GL mode, with memory only in the recording mode. Resources of the
// system-memory and scratch pools live in memory in both.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "gpu/GpuInternal.h"
#include "vzplat/D3D9.h"
#include "vzplat/D3D9Stages.h"

namespace vzplat::gpu {

// ---- Formats and the answers of the device --------------------------------------------------------

struct Format9 {
  D3DFORMAT format;
  const char* name;
  int bytes;  // per pixel; per 4 x 4 block when compressed
  bool compressed;
  bool depth;
  // GL: internal format (0: memory only), upload format and type, swizzle (0 = as is, -1 = zero).
  GLenum internal, glFormat, type;
  GLint swizzle[4];
  bool renderable;
  const char* extension;  // needed beyond GL 3.3, or null
};
const Format9* Format9_Of(D3DFORMAT format);
UINT Format9_RowBytes(const Format9& f, UINT width);
UINT Format9_Rows(const Format9& f, UINT height);
// Whether the device offers the format for a use (usage bits, resource type); the script may answer.
bool Format9_Supported(D3DFORMAT format, DWORD usage, D3DRESOURCETYPE type, bool recording);

// What the device reports; the defaults of the device, then the D3D9 script's statements.
struct Script9 {
  bool ex = false;                 // "d3d9.dll" offers Direct3DCreate9Ex
  std::map<std::string, DWORD> caps;  // field name -> value
  std::map<std::pair<int, DWORD>, bool> formats;  // (format, usage bits or ~0 for all) -> offered
  std::map<std::pair<int, int>, int> multisample;  // (format, type) -> quality levels (0: refused)
  D3DDISPLAYMODE desktop{0, 0, 60, D3DFMT_X8R8G8B8};
  std::map<int, UINT> modeCounts;  // format -> number of display modes
};
const Script9& Script9_Current();
void Caps9_Fill(D3DCAPS9* caps, bool recording);

// ---- Trace ------------------------------------------------------------------------------------------

// One trace line, its texts formatted only while recording: formatting them costs more than most of
// the calls they describe.
#define VZ_TRACE9(...) (::vzplat::gpu::Tracing() ? ::vzplat::gpu::Trace(__VA_ARGS__) : void())

std::string Hex9(DWORD v);
std::string RectText(const RECT* r);

struct Device9;

// ---- Storage ------------------------------------------------------------------------------------

// The pixels of a texture (its levels and faces) or of a surface of its own: a GL object when the
// resource lives on the device, and a memory copy per subresource (face x levels + level) for locks
// and for the resources that live in memory.
struct Storage9 {
  const Format9* format = nullptr;
  GLenum target = 0;  // GL_TEXTURE_2D, GL_TEXTURE_CUBE_MAP, GL_TEXTURE_3D, GL_RENDERBUFFER; 0: memory only
  GLuint gl = 0;
  UINT width = 0, height = 0, depth = 1, levels = 1, faces = 1;
  std::vector<std::vector<uint8_t>> memory;
  std::vector<bool> current;  // the memory copy holds what the GL object holds
  std::vector<RECT> locked;   // the locked rectangle of a subresource, or right 0 when unlocked
  std::vector<DWORD> lockFlags;

  UINT LevelWidth(UINT l) const { return width >> l ? width >> l : 1; }
  UINT LevelHeight(UINT l) const { return height >> l ? height >> l : 1; }
  UINT LevelDepth(UINT l) const { return depth >> l ? depth >> l : 1; }
  UINT Pitch(UINT l) const { return Format9_RowBytes(*format, LevelWidth(l)); }
  UINT Rows(UINT l) const { return Format9_Rows(*format, LevelHeight(l)); }
  UINT Slice(UINT l) const { return Pitch(l) * Rows(l); }
  UINT Subresources() const { return levels * faces; }
  bool OnDevice() const { return gl != 0; }

  // Makes the GL object (gpu) and the memory; false when GL refuses the format.
  bool Make(const Format9* f, GLenum glTarget, UINT w, UINT h, UINT d, UINT levelCount, UINT faceCount, bool gpu);
  void Free();
  std::vector<uint8_t>& Memory(UINT sub);
  // Brings the memory copy up to date from the GL object.
  void ReadBack(UINT sub);
  // Sends a rectangle (or all) of the memory copy to the GL object.
  void Upload(UINT sub, const RECT* rect);
  // Writes pixels (tight or with a pitch) into a rectangle of the GL object and of a current memory copy.
  void Write(UINT sub, const RECT& rect, const uint8_t* data, UINT pitch);
  // The GL object was drawn into or copied into: memory copies are stale.
  void Touched(UINT sub) {
    if (sub < current.size()) current[sub] = false;
  }
  void TouchedAll() { current.assign(current.size(), false); }
  HRESULT Lock(UINT sub, const RECT* rect, DWORD flags, INT* pitch, void** bits);
  HRESULT Unlock(UINT sub);
};

// A use of the GL context: objects with GL names keep it until they are gone (the device holds
// references to what is bound to it, so objects do not hold the device).
struct GlUse9 {
  bool glMode;
  explicit GlUse9(bool gl);
  ~GlUse9();
  GlUse9(const GlUse9&) = delete;
  GlUse9& operator=(const GlUse9&) = delete;
};

// A number no other object of the process has: caches are keyed by it, not by GL names or addresses,
// which come back after a deletion.
uint64_t Serial9();

// What every resource has: its pool and usage, and the pixels of textures and surfaces. `device` is
// the device that made it, valid while the device lives.
struct Resource9 : GlUse9 {
  Device9* device = nullptr;
  uint64_t serial;
  D3DPOOL pool = D3DPOOL_DEFAULT;
  DWORD usage = 0;
  Storage9 store;
  explicit Resource9(Device9* d);
  virtual ~Resource9();
  // Whether the application may lock the pixels.
  bool Lockable() const;
};

struct Surface9;

template <class Interface>
struct Object9 : ComObject<Interface>, Named {};

struct Texture9 final : Object9<IDirect3DTexture9>, Resource9 {
  std::vector<Surface9*> surfaces;  // one per level, made on first request
  explicit Texture9(Device9* d);
  ~Texture9() override;
  bool Answers(REFIID id) override {
    return id == IID_IDirect3DTexture9 || id == IID_IDirect3DBaseTexture9 || id == IID_IDirect3DResource9;
  }
  D3DRESOURCETYPE GetType() override { return D3DRTYPE_TEXTURE; }
  DWORD GetLevelCount() override { return store.levels; }
  HRESULT GetLevelDesc(UINT level, D3DSURFACE_DESC* desc) override;
  HRESULT GetSurfaceLevel(UINT level, IDirect3DSurface9** surface) override;
  HRESULT LockRect(UINT level, D3DLOCKED_RECT* locked, const RECT* rect, DWORD flags) override;
  HRESULT UnlockRect(UINT level) override;
};

struct CubeTexture9 final : Object9<IDirect3DCubeTexture9>, Resource9 {
  std::vector<Surface9*> surfaces;  // face x levels + level
  explicit CubeTexture9(Device9* d);
  ~CubeTexture9() override;
  bool Answers(REFIID id) override {
    return id == IID_IDirect3DCubeTexture9 || id == IID_IDirect3DBaseTexture9 || id == IID_IDirect3DResource9;
  }
  D3DRESOURCETYPE GetType() override { return D3DRTYPE_CUBETEXTURE; }
  DWORD GetLevelCount() override { return store.levels; }
  HRESULT GetLevelDesc(UINT level, D3DSURFACE_DESC* desc) override;
  HRESULT GetCubeMapSurface(D3DCUBEMAP_FACES face, UINT level, IDirect3DSurface9** surface) override;
  HRESULT LockRect(D3DCUBEMAP_FACES face, UINT level, D3DLOCKED_RECT* locked, const RECT* rect, DWORD flags) override;
  HRESULT UnlockRect(D3DCUBEMAP_FACES face, UINT level) override;
};

struct VolumeTexture9 final : Object9<IDirect3DVolumeTexture9>, Resource9 {
  explicit VolumeTexture9(Device9* d);
  bool Answers(REFIID id) override {
    return id == IID_IDirect3DVolumeTexture9 || id == IID_IDirect3DBaseTexture9 || id == IID_IDirect3DResource9;
  }
  D3DRESOURCETYPE GetType() override { return D3DRTYPE_VOLUMETEXTURE; }
  DWORD GetLevelCount() override { return store.levels; }
  HRESULT LockBox(UINT level, D3DLOCKED_BOX* locked, const D3DBOX* box, DWORD flags) override;
  HRESULT UnlockBox(UINT level) override;
};

// A surface: of its own (render target, depth buffer, plain surface, back buffer), or one level
// and face of a texture, whose references it shares as Direct3D 9's do.
struct Surface9 final : Object9<IDirect3DSurface9>, Resource9 {
  IUnknown* container = nullptr;  // the texture, or null
  Resource9* owner = nullptr;     // whose store holds the pixels: the container or the surface
  UINT sub = 0;                   // the subresource in the owner's store
  bool lockable = false;          // render targets made lockable
  explicit Surface9(Device9* d);
  bool Answers(REFIID id) override { return id == IID_IDirect3DSurface9 || id == IID_IDirect3DResource9; }
  ULONG AddRef() override;
  ULONG Release() override;
  D3DRESOURCETYPE GetType() override { return D3DRTYPE_SURFACE; }
  HRESULT GetDesc(D3DSURFACE_DESC* desc) override;
  HRESULT LockRect(D3DLOCKED_RECT* locked, const RECT* rect, DWORD flags) override;
  HRESULT UnlockRect() override;
  Storage9& Store() { return owner->store; }
  UINT Level() const { return sub % owner->store.levels; }
  UINT Face() const { return sub / owner->store.levels; }
  UINT Width() const { return owner->store.LevelWidth(Level()); }
  UINT Height() const { return owner->store.LevelHeight(Level()); }
};
// The resource behind a texture of any kind.
Resource9* ResourceOf(IDirect3DBaseTexture9* texture);
Surface9* MakeLevelSurface(Device9* d, IUnknown* container, Resource9* owner, UINT sub);

template <class Interface>
struct Buffer9 final : Object9<Interface>, Resource9 {
  std::vector<uint8_t> bytes;
  GLuint gl = 0;
  DWORD fvf = 0;
  D3DFORMAT indexFormat = D3DFMT_UNKNOWN;
  bool locked = false;
  DWORD lockFlags = 0;
  UINT dirtyFrom = 0, dirtyTo = 0;
  explicit Buffer9(Device9* d) : Resource9(d) {}
  ~Buffer9() override;
  bool Answers(REFIID id) override;
  D3DRESOURCETYPE GetType() override;
  HRESULT Lock(UINT offset, UINT size, void** data, DWORD flags) override;
  HRESULT Unlock() override;
  // The GL buffer with every locked byte sent.
  GLuint Sync();
};
using VertexBuffer9 = Buffer9<IDirect3DVertexBuffer9>;
using IndexBuffer9 = Buffer9<IDirect3DIndexBuffer9>;

struct Element9 {
  std::string name;  // usage and index: "TEXCOORD1"
  int stream, offset, type;
};
struct VertexDeclaration9 final : Object9<IDirect3DVertexDeclaration9> {
  std::vector<Element9> elements;
  VertexDeclaration9();
  bool Answers(REFIID id) override { return id == IID_IDirect3DVertexDeclaration9; }
};
// The elements of a flexible vertex format and its stride.
std::vector<Element9> FvfElements(DWORD fvf, int* stride);

struct Shader9 {
  uint64_t serial = Serial9();
  std::string source;
  bool vertex = false;
  // Each compiled variant: by shading (flat) and, for vertex programs, by the device's flip.
  std::map<int, GLuint> compiled;
  std::vector<int> outputs;  // the vsTex sets a vertex program writes
};
struct VertexShader9 final : Object9<IDirect3DVertexShader9>, GlUse9 {
  Shader9 shader;
  explicit VertexShader9(Device9* d);
  ~VertexShader9() override;
  bool Answers(REFIID id) override { return id == IID_IDirect3DVertexShader9; }
};
struct PixelShader9 final : Object9<IDirect3DPixelShader9>, GlUse9 {
  Shader9 shader;
  explicit PixelShader9(Device9* d);
  ~PixelShader9() override;
  bool Answers(REFIID id) override { return id == IID_IDirect3DPixelShader9; }
};

struct SwapChain9 final : Object9<IDirect3DSwapChain9> {
  Device9* device;
  explicit SwapChain9(Device9* d);
  bool Answers(REFIID id) override { return id == IID_IDirect3DSwapChain9; }
  ULONG AddRef() override;
  ULONG Release() override;
  HRESULT Present(const RECT* source, const RECT* dest, HWND window, const RGNDATA* dirty, DWORD flags) override;
  HRESULT GetBackBuffer(UINT index, D3DBACKBUFFER_TYPE type, IDirect3DSurface9** surface) override;
};

// ---- Device -------------------------------------------------------------------------------------

// A linked program and where its uniforms are.
struct Program9 {
  GLuint gl = 0;
  struct Input {
    GLint location;
    bool integer;
  };
  std::map<std::string, Input> inputs;
  GLint registers[6] = {-1, -1, -1, -1, -1, -1};  // VSF VSI VSB PSF PSI PSB
  GLint registerCount[6] = {};
  uint64_t registerVersion[6] = {};
  GLint halfPixel = -1, alphaFunc = -1, alphaRef = -1, factor = -1, fogColor = -1, viewport = -1, fog = -1;
  GLint worldViewProjection = -1, worldView = -1, textureMatrix = -1, normalMatrix = -1, lighting = -1;
};

// What the last draw attached to a framebuffer: (serial, subresource) per attachment.
struct Attached9 {
  uint64_t serial[5] = {};
  UINT sub[5] = {};
};

struct Device9 final : ComObject<IDirect3DDevice9Ex>, Named {
  bool gl = false;
  bool ex = false;
  bool flipY = false;
  HWND window = nullptr;
  D3DPRESENT_PARAMETERS params{};
  D3DCAPS9 caps{};
  SwapChain9* swapChain = nullptr;  // lives with the device
  Surface9* backBuffer = nullptr;
  bool inScene = false;

  DWORD renderStates[256]{};
  DWORD stageStates[8][33]{};
  DWORD samplerStates[20][14]{};  // 0-15 pixel samplers, 16-19 vertex samplers
  IDirect3DBaseTexture9* textures[20]{};
  D3DMATRIX world{}, view{}, projection{}, textureMatrix[8]{};
  D3DVIEWPORT9 viewport{};
  RECT scissor{};
  D3DMATERIAL9 material{};
  std::map<DWORD, D3DLIGHT9> lights;
  std::map<DWORD, BOOL> lightEnabled;
  Surface9* targets[4]{};
  Surface9* depthStencil = nullptr;
  DWORD fvf = 0;
  VertexDeclaration9* declaration = nullptr;
  VertexShader9* vertexShader = nullptr;
  PixelShader9* pixelShader = nullptr;
  VertexBuffer9* streams[16]{};
  UINT streamOffsets[16]{}, streamStrides[16]{};
  IndexBuffer9* indices = nullptr;
  // Register files: VSF, VSI, VSB, PSF, PSI, PSB, 4 words a register (one for the bools).
  std::vector<uint32_t> registers[6];
  uint64_t registerVersion[6]{};

  // GL objects of the face.
  GLuint vertexArray = 0, streamBuffer = 0, indexBuffer = 0;
  GLuint samplers[20]{};
  GLuint framebuffers[2]{};  // draw, read
  Attached9 attached[2];
  uint32_t enabledInputs = 0;
  std::map<std::string, GLuint> fixedShaders;  // generated stages, compiled, by their key
  std::map<std::string, Program9> programs;    // linked programs, by the keys of their stages

  Device9(bool glMode, bool exDevice, HWND focus, const D3DPRESENT_PARAMETERS& p);
  ~Device9() override;
  bool Answers(REFIID id) override;
  bool Start();  // GL objects, the back buffer and the swap chain; false when the context cannot be had

  HRESULT TestCooperativeLevel() override;
  HRESULT GetDeviceCaps(D3DCAPS9* caps) override;
  HRESULT GetSwapChain(UINT index, IDirect3DSwapChain9** swapChain) override;
  HRESULT GetBackBuffer(UINT swapChain, UINT index, D3DBACKBUFFER_TYPE type, IDirect3DSurface9** surface) override;
  HRESULT SetDialogBoxMode(BOOL enable) override;
  HRESULT CreateTexture(UINT width, UINT height, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                        IDirect3DTexture9** texture, HANDLE* shared) override;
  HRESULT CreateVolumeTexture(UINT width, UINT height, UINT depth, UINT levels, DWORD usage, D3DFORMAT format,
                              D3DPOOL pool, IDirect3DVolumeTexture9** texture, HANDLE* shared) override;
  HRESULT CreateCubeTexture(UINT edge, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                            IDirect3DCubeTexture9** texture, HANDLE* shared) override;
  HRESULT CreateVertexBuffer(UINT length, DWORD usage, DWORD fvf, D3DPOOL pool, IDirect3DVertexBuffer9** buffer,
                             HANDLE* shared) override;
  HRESULT CreateIndexBuffer(UINT length, DWORD usage, D3DFORMAT format, D3DPOOL pool, IDirect3DIndexBuffer9** buffer,
                            HANDLE* shared) override;
  HRESULT CreateRenderTarget(UINT width, UINT height, D3DFORMAT format, D3DMULTISAMPLE_TYPE multisample,
                             DWORD quality, BOOL lockable, IDirect3DSurface9** surface, HANDLE* shared) override;
  HRESULT CreateDepthStencilSurface(UINT width, UINT height, D3DFORMAT format, D3DMULTISAMPLE_TYPE multisample,
                                    DWORD quality, BOOL discard, IDirect3DSurface9** surface,
                                    HANDLE* shared) override;
  HRESULT UpdateSurface(IDirect3DSurface9* source, const RECT* sourceRect, IDirect3DSurface9* dest,
                        const POINT* destPoint) override;
  HRESULT UpdateTexture(IDirect3DBaseTexture9* source, IDirect3DBaseTexture9* dest) override;
  HRESULT GetRenderTargetData(IDirect3DSurface9* renderTarget, IDirect3DSurface9* dest) override;
  HRESULT StretchRect(IDirect3DSurface9* source, const RECT* sourceRect, IDirect3DSurface9* dest,
                      const RECT* destRect, D3DTEXTUREFILTERTYPE filter) override;
  HRESULT ColorFill(IDirect3DSurface9* surface, const RECT* rect, D3DCOLOR color) override;
  HRESULT CreateOffscreenPlainSurface(UINT width, UINT height, D3DFORMAT format, D3DPOOL pool,
                                      IDirect3DSurface9** surface, HANDLE* shared) override;
  HRESULT SetRenderTarget(DWORD index, IDirect3DSurface9* surface) override;
  HRESULT SetDepthStencilSurface(IDirect3DSurface9* surface) override;
  HRESULT GetDepthStencilSurface(IDirect3DSurface9** surface) override;
  HRESULT BeginScene() override;
  HRESULT EndScene() override;
  HRESULT Clear(DWORD count, const D3DRECT* rects, DWORD flags, D3DCOLOR color, float z, DWORD stencil) override;
  HRESULT SetTransform(D3DTRANSFORMSTATETYPE state, const D3DMATRIX* matrix) override;
  HRESULT SetViewport(const D3DVIEWPORT9* viewport) override;
  HRESULT SetMaterial(const D3DMATERIAL9* material) override;
  HRESULT GetMaterial(D3DMATERIAL9* material) override;
  HRESULT SetLight(DWORD index, const D3DLIGHT9* light) override;
  HRESULT LightEnable(DWORD index, BOOL enable) override;
  HRESULT SetRenderState(D3DRENDERSTATETYPE state, DWORD value) override;
  HRESULT SetTexture(DWORD stage, IDirect3DBaseTexture9* texture) override;
  HRESULT SetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD value) override;
  HRESULT SetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE type, DWORD value) override;
  HRESULT SetScissorRect(const RECT* rect) override;
  HRESULT DrawPrimitive(D3DPRIMITIVETYPE type, UINT start, UINT count) override;
  HRESULT DrawIndexedPrimitive(D3DPRIMITIVETYPE type, INT baseVertex, UINT minIndex, UINT vertices, UINT startIndex,
                               UINT count) override;
  HRESULT DrawPrimitiveUP(D3DPRIMITIVETYPE type, UINT count, const void* data, UINT stride) override;
  HRESULT DrawIndexedPrimitiveUP(D3DPRIMITIVETYPE type, UINT minIndex, UINT vertices, UINT count,
                                 const void* indices, D3DFORMAT indexFormat, const void* data, UINT stride) override;
  HRESULT CreateVertexDeclaration(const D3DVERTEXELEMENT9* elements, IDirect3DVertexDeclaration9** decl) override;
  HRESULT SetVertexDeclaration(IDirect3DVertexDeclaration9* decl) override;
  HRESULT SetFVF(DWORD fvf) override;
  HRESULT CreateVertexShader(const DWORD* code, IDirect3DVertexShader9** shader) override;
  HRESULT SetVertexShader(IDirect3DVertexShader9* shader) override;
  HRESULT SetVertexShaderConstantF(UINT first, const float* data, UINT count) override;
  HRESULT SetVertexShaderConstantI(UINT first, const int* data, UINT count) override;
  HRESULT SetVertexShaderConstantB(UINT first, const BOOL* data, UINT count) override;
  HRESULT SetStreamSource(UINT stream, IDirect3DVertexBuffer9* buffer, UINT offset, UINT stride) override;
  HRESULT SetIndices(IDirect3DIndexBuffer9* buffer) override;
  HRESULT CreatePixelShader(const DWORD* code, IDirect3DPixelShader9** shader) override;
  HRESULT SetPixelShader(IDirect3DPixelShader9* shader) override;
  HRESULT SetPixelShaderConstantF(UINT first, const float* data, UINT count) override;
  HRESULT SetPixelShaderConstantI(UINT first, const int* data, UINT count) override;
  HRESULT SetPixelShaderConstantB(UINT first, const BOOL* data, UINT count) override;
  HRESULT Present(const RECT* source, const RECT* dest, HWND window, const RGNDATA* dirty) override;
  HRESULT SetMaximumFrameLatency(UINT latency) override;

  // The face's work (D3D9Draw.cpp).
  void SetDefaults();
  // Draws `count` vertices (or indices) of the bound state from GL buffers already filled.
  void DrawGl(D3DPRIMITIVETYPE type, UINT vertices, const uint8_t* vertexData, UINT stride, UINT vertexCount,
              const void* indexData, D3DFORMAT indexFormat, UINT indexCount, INT baseVertex);
  // Binds a framebuffer of the surface (draw or read) and returns false when it cannot.
  bool BindSurface(GLenum which, Surface9* surface);
  void ReleaseGl();
  HRESULT PresentTo(const RECT* source, const RECT* dest, HWND window);
};

// Compiles the shading variant of a program (flat or Gouraud colours) with the device's wrapping:
// Direct3D 9's pixel centres and clip space for vertex programs, the alpha test for pixel programs.
GLuint CompileShader9(Device9* device, Shader9& shader, bool flat);

// Vertices of a primitive count.
UINT VertexCount9(D3DPRIMITIVETYPE type, UINT primitives);
GLenum Mode9(D3DPRIMITIVETYPE type);

}  // namespace vzplat::gpu
