// The Direct3D 11 face's objects. Each is the same object in both modes: with GL names in the GL
// mode, with memory only in the recording mode; staging resources live in memory in both, and
// dynamic ones keep a memory copy that Unmap uploads.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <tuple>

#include "gpu/GpuInternal.h"

namespace vzplat::gpu {

struct Device;

// A device child: holds a reference to its device, so the GL context outlives it.
template <class Interface>
struct Child : ComObject<Interface>, Named {
  Device* device;
  Child(Device* d, const char* kind);
  ~Child() override;
};

struct Buffer final : Child<ID3D11Buffer> {
  D3D11_BUFFER_DESC desc{};
  GLuint gl = 0;
  std::vector<uint8_t> memory;  // staging, dynamic copy, recording
  bool mapped = false;
  Buffer(Device* d) : Child(d, "Buffer") {}
  ~Buffer() override;
  bool Answers(REFIID id) override {
    return id == IID_ID3D11Buffer || id == IID_ID3D11Resource;
  }
  GLenum Target() const;
};

// What a 2D texture and a 3D texture share: levels, layers and where each subresource lives.
struct TextureData {
  const GlFormat* format = nullptr;
  UINT width = 0, height = 0, depth = 1, levels = 1, layers = 1, samples = 1;
  D3D11_USAGE usage = D3D11_USAGE_DEFAULT;
  GLenum target = 0;
  GLuint gl = 0;
  std::vector<std::vector<uint8_t>> memory;  // per subresource, when memory-backed
  std::vector<bool> mapped;
  GLint baseLevel = 0, maxLevel = -1;  // as last set on the GL texture
  UINT LevelWidth(UINT level) const { return width >> level ? width >> level : 1; }
  UINT LevelHeight(UINT level) const { return height >> level ? height >> level : 1; }
  UINT LevelDepth(UINT level) const { return depth >> level ? depth >> level : 1; }
  UINT RowPitch(UINT level) const { return Gl_RowBytes(*format, LevelWidth(level)); }
  UINT DepthPitch(UINT level) const { return RowPitch(level) * Gl_Rows(*format, LevelHeight(level)); }
  UINT SubresourceCount() const { return levels * layers; }
};

struct Texture2D final : Child<ID3D11Texture2D> {
  D3D11_TEXTURE2D_DESC desc{};
  TextureData data;
  Texture2D(Device* d) : Child(d, "Texture2D") {}
  ~Texture2D() override;
  bool Answers(REFIID id) override { return id == IID_ID3D11Texture2D || id == IID_ID3D11Resource; }
  void GetDesc(D3D11_TEXTURE2D_DESC* out) override;
};

struct Texture3D final : Child<ID3D11Texture3D> {
  D3D11_TEXTURE3D_DESC desc{};
  TextureData data;
  Texture3D(Device* d) : Child(d, "Texture3D") {}
  ~Texture3D() override;
  bool Answers(REFIID id) override { return id == IID_ID3D11Texture3D || id == IID_ID3D11Resource; }
};

TextureData* TextureOf(ID3D11Resource* resource);

struct ShaderResourceView final : Child<ID3D11ShaderResourceView> {
  ID3D11Resource* resource;
  D3D11_SHADER_RESOURCE_VIEW_DESC desc{};
  ShaderResourceView(Device* d, ID3D11Resource* r);
  ~ShaderResourceView() override;
  bool Answers(REFIID id) override { return id == IID_ID3D11ShaderResourceView || id == IID_ID3D11View; }
  void GetResource(ID3D11Resource** out) override;
};

struct RenderTargetView final : Child<ID3D11RenderTargetView> {
  ID3D11Resource* resource;
  D3D11_RENDER_TARGET_VIEW_DESC desc{};
  RenderTargetView(Device* d, ID3D11Resource* r);
  ~RenderTargetView() override;
  bool Answers(REFIID id) override { return id == IID_ID3D11RenderTargetView || id == IID_ID3D11View; }
  void GetResource(ID3D11Resource** out) override;
  void GetDesc(D3D11_RENDER_TARGET_VIEW_DESC* out) override { *out = desc; }
};

struct DepthStencilView final : Child<ID3D11DepthStencilView> {
  ID3D11Resource* resource;
  D3D11_DEPTH_STENCIL_VIEW_DESC desc{};
  DepthStencilView(Device* d, ID3D11Resource* r);
  ~DepthStencilView() override;
  bool Answers(REFIID id) override { return id == IID_ID3D11DepthStencilView || id == IID_ID3D11View; }
  void GetResource(ID3D11Resource** out) override;
};

// A shader: its GLSL text, compiled at creation in the GL mode.
struct ShaderCode {
  std::string source;
  GLenum stage = 0;
  GLuint compiled = 0;  // as written
  GLuint flipped = 0;   // with the y flip, for drivers without clip control
};

struct VertexShader final : Child<ID3D11VertexShader> {
  ShaderCode code;
  VertexShader(Device* d) : Child(d, "VertexShader") {}
  ~VertexShader() override;
  bool Answers(REFIID id) override { return id == IID_ID3D11VertexShader; }
};
struct PixelShader final : Child<ID3D11PixelShader> {
  ShaderCode code;
  PixelShader(Device* d) : Child(d, "PixelShader") {}
  ~PixelShader() override;
  bool Answers(REFIID id) override { return id == IID_ID3D11PixelShader; }
};
struct GeometryShader final : Child<ID3D11GeometryShader> {
  ShaderCode code;
  GeometryShader(Device* d) : Child(d, "GeometryShader") {}
  ~GeometryShader() override;
  bool Answers(REFIID id) override { return id == IID_ID3D11GeometryShader; }
};

struct LayoutElement {
  std::string name;  // semantic and index: "TEXCOORD1"
  DXGI_FORMAT format;
  UINT slot;
  UINT offset;
};
struct InputLayout final : Child<ID3D11InputLayout> {
  std::vector<LayoutElement> elements;
  InputLayout(Device* d) : Child(d, "InputLayout") {}
  bool Answers(REFIID id) override { return id == IID_ID3D11InputLayout; }
};

struct BlendState final : Child<ID3D11BlendState> {
  D3D11_BLEND_DESC desc{};
  BlendState(Device* d) : Child(d, "BlendState") {}
  bool Answers(REFIID id) override { return id == IID_ID3D11BlendState; }
};
struct DepthStencilState final : Child<ID3D11DepthStencilState> {
  D3D11_DEPTH_STENCIL_DESC desc{};
  DepthStencilState(Device* d) : Child(d, "DepthStencilState") {}
  bool Answers(REFIID id) override { return id == IID_ID3D11DepthStencilState; }
};
struct RasterizerState final : Child<ID3D11RasterizerState> {
  D3D11_RASTERIZER_DESC desc{};
  RasterizerState(Device* d) : Child(d, "RasterizerState") {}
  bool Answers(REFIID id) override { return id == IID_ID3D11RasterizerState; }
};
struct SamplerState final : Child<ID3D11SamplerState> {
  D3D11_SAMPLER_DESC desc{};
  GLuint gl = 0;
  SamplerState(Device* d) : Child(d, "SamplerState") {}
  ~SamplerState() override;
  bool Answers(REFIID id) override { return id == IID_ID3D11SamplerState; }
};

// A linked vertex / geometry / pixel program and what the device learnt of it.
struct Program {
  GLuint gl = 0;
  struct Input {
    GLint location;
    bool integer;
  };
  std::map<std::string, Input> inputs;  // by semantic name and index
  std::vector<int> textureSlots;        // PSTex<n> present
  std::map<int, GLenum> textureKinds;   // slot -> sampler target
};

struct Context;

struct DxgiDevice final : ComObject<IDXGIDevice1>, Named {
  Device* device;
  explicit DxgiDevice(Device* d);
  ~DxgiDevice() override;
  bool Answers(REFIID id) override;
  HRESULT SetMaximumFrameLatency(UINT latency) override;
};

struct Device final : ComObject<ID3D11Device>, Named {
  bool gl = false;  // false: recording mode
  HWND window = nullptr;
  D3D_FEATURE_LEVEL level = D3D_FEATURE_LEVEL_11_0;
  Context* context = nullptr;  // weak: the context holds the device
  bool flipY = false;          // no clip control: the device flips in the last vertex stage
  GLuint vertexArray = 0;
  GLuint defaultSampler = 0;
  GLuint scratchFramebuffers[2] = {0, 0};
  // The drawing thread adds to these while objects released on another thread (a back end's end)
  // take their entries out: every use holds cacheLock.
  std::mutex cacheLock;
  std::map<std::tuple<const void*, const void*, const void*>, Program> programs;
  std::map<std::vector<const void*>, GLuint> framebuffers;

  Device();
  ~Device() override;
  bool Answers(REFIID id) override;
  HRESULT QueryInterface(REFIID id, void** out) override;

  HRESULT CreateBuffer(const D3D11_BUFFER_DESC* desc, const D3D11_SUBRESOURCE_DATA* data,
                       ID3D11Buffer** buffer) override;
  HRESULT CreateTexture2D(const D3D11_TEXTURE2D_DESC* desc, const D3D11_SUBRESOURCE_DATA* data,
                          ID3D11Texture2D** texture) override;
  HRESULT CreateTexture3D(const D3D11_TEXTURE3D_DESC* desc, const D3D11_SUBRESOURCE_DATA* data,
                          ID3D11Texture3D** texture) override;
  HRESULT CreateShaderResourceView(ID3D11Resource* resource, const D3D11_SHADER_RESOURCE_VIEW_DESC* desc,
                                   ID3D11ShaderResourceView** view) override;
  HRESULT CreateRenderTargetView(ID3D11Resource* resource, const D3D11_RENDER_TARGET_VIEW_DESC* desc,
                                 ID3D11RenderTargetView** view) override;
  HRESULT CreateDepthStencilView(ID3D11Resource* resource, const D3D11_DEPTH_STENCIL_VIEW_DESC* desc,
                                 ID3D11DepthStencilView** view) override;
  HRESULT CreateInputLayout(const D3D11_INPUT_ELEMENT_DESC* elements, UINT count, const void* code, SIZE_T codeSize,
                            ID3D11InputLayout** layout) override;
  HRESULT CreateVertexShader(const void* code, SIZE_T codeSize, ID3D11ClassLinkage* linkage,
                             ID3D11VertexShader** shader) override;
  HRESULT CreateGeometryShader(const void* code, SIZE_T codeSize, ID3D11ClassLinkage* linkage,
                               ID3D11GeometryShader** shader) override;
  HRESULT CreatePixelShader(const void* code, SIZE_T codeSize, ID3D11ClassLinkage* linkage,
                            ID3D11PixelShader** shader) override;
  HRESULT CreateBlendState(const D3D11_BLEND_DESC* desc, ID3D11BlendState** state) override;
  HRESULT CreateDepthStencilState(const D3D11_DEPTH_STENCIL_DESC* desc, ID3D11DepthStencilState** state) override;
  HRESULT CreateRasterizerState(const D3D11_RASTERIZER_DESC* desc, ID3D11RasterizerState** state) override;
  HRESULT CreateSamplerState(const D3D11_SAMPLER_DESC* desc, ID3D11SamplerState** state) override;
  HRESULT CheckFormatSupport(DXGI_FORMAT format, UINT* support) override;
  HRESULT CheckMultisampleQualityLevels(DXGI_FORMAT format, UINT sampleCount, UINT* levels) override;

  // A texture made for the face itself (a swap chain's buffer), without a trace line.
  HRESULT MakeTexture2D(const D3D11_TEXTURE2D_DESC& desc, Texture2D** out);
  HRESULT MakeTexture2DWith(const D3D11_TEXTURE2D_DESC& desc, const D3D11_SUBRESOURCE_DATA* data, Texture2D** out);
  // GL helpers of the face.
  Program* ProgramFor(VertexShader* vs, GeometryShader* gs, PixelShader* ps);
  void ForgetShader(const void* shader);
  GLuint FramebufferFor(const std::vector<const void*>& key, ID3D11RenderTargetView* const* views, UINT count,
                        ID3D11DepthStencilView* depth);
  void ForgetView(const void* view);
  // Makes a texture's storage in GL, with the initial data when given.
  // False when the driver has no memory for the storage.
  bool CreateGlTexture(TextureData& t, bool cube, const D3D11_SUBRESOURCE_DATA* initial);
  void UploadSubresource(TextureData& t, UINT subresource, const D3D11_BOX* box, const void* data, UINT rowPitch,
                         UINT depthPitch);
  void ReadSubresource(TextureData& t, UINT subresource, void* out);
  // The box of a subresource read by GL straight into `out` (rows `pitch` bytes apart, slices
  // `slicePitch`), with no copy of the whole: false, nothing read, for a format GL cannot read so.
  bool ReadBox(TextureData& t, UINT subresource, const D3D11_BOX& box, uint8_t* out, size_t pitch, size_t slicePitch);
  // Binds the texture to GL_TEXTURE0 + unit with its view's level range.
  void BindTexture(TextureData& t, GLenum target, GLuint unit, GLint base, GLint max);
};

GLenum CompareFunc(D3D11_COMPARISON_FUNC f);
void ApplySampler(GLuint sampler, const D3D11_SAMPLER_DESC& d);

// Attaches one view's subresource to the bound draw framebuffer.
void AttachView(GLenum attachment, ID3D11Resource* resource, UINT level, UINT layer, bool layered);

}  // namespace vzplat::gpu
