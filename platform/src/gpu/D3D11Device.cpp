// The Direct3D 11 face's device: resources, views, shaders, input layouts and state objects, on GL
// or, in the recording mode, in memory.
#include <algorithm>
#include <cstring>
#include <new>

#include "gpu/D3D11Context.h"
#include "gpu/D3D11Objects.h"

namespace vzplat::gpu {

namespace {

// Builds Direct3D objects on a GL object, a memory copy or both, and caches the GL programs and
// framebuffers made from sets of shaders and views. The public create methods run through
// Creation, which wraps a checking and making lambda with injected failures, cleanup and the trace
// line. The device's `gl` flag chooses between GL and memory. Children hold a reference to the
// device, and a dying shader or view calls ForgetShader or ForgetView to drop the cache entries
// keyed by its address. One lock, cacheLock, guards both caches, and GL names taken from them are
// deleted after it is let go.
std::string Hex(UINT v) {
  char b[16];
  std::snprintf(b, sizeof(b), "0x%x", v);
  return b;
}

// The DescText overloads turn a description into one line of trace text. Flag fields go through
// Hex so that combined bits stay readable: render target plus shader resource prints as bind 0x28.
std::string DescText(const D3D11_BUFFER_DESC& d) {
  return "{bytes " + ArgText(d.ByteWidth) + " usage " + ArgText(static_cast<int>(d.Usage)) + " bind " +
         Hex(d.BindFlags) + " cpu " + Hex(d.CPUAccessFlags) + " misc " + Hex(d.MiscFlags) + "}";
}

std::string DescText(const D3D11_TEXTURE2D_DESC& d) {
  return "{" + ArgText(d.Width) + "x" + ArgText(d.Height) + " mips " + ArgText(d.MipLevels) + " array " +
         ArgText(d.ArraySize) + " format " + ArgText(static_cast<int>(d.Format)) + " samples " +
         ArgText(d.SampleDesc.Count) + "/" + ArgText(d.SampleDesc.Quality) + " usage " +
         ArgText(static_cast<int>(d.Usage)) + " bind " + Hex(d.BindFlags) + " cpu " + Hex(d.CPUAccessFlags) +
         " misc " + Hex(d.MiscFlags) + "}";
}

std::string DescText(const D3D11_TEXTURE3D_DESC& d) {
  return "{" + ArgText(d.Width) + "x" + ArgText(d.Height) + "x" + ArgText(d.Depth) + " mips " +
         ArgText(d.MipLevels) + " format " + ArgText(static_cast<int>(d.Format)) + " usage " +
         ArgText(static_cast<int>(d.Usage)) + " bind " + Hex(d.BindFlags) + " cpu " + Hex(d.CPUAccessFlags) + "}";
}

// Takes loose numbers because the three kinds of view have different description types. The caller
// picks the fields that go into a to d, and a render target view, which has one fewer, passes 0
// for the last.
std::string ViewDescText(DXGI_FORMAT format, int dimension, UINT a, UINT b, UINT c, UINT d) {
  return "{format " + ArgText(static_cast<int>(format)) + " dim " + ArgText(dimension) + " " + ArgText(a) + " " +
         ArgText(b) + " " + ArgText(c) + " " + ArgText(d) + "}";
}

std::string DescText(const D3D11_BLEND_DESC& d) {
  std::string s = "{a2c " + ArgText(d.AlphaToCoverageEnable) + " independent " + ArgText(d.IndependentBlendEnable);
  // Without independent blending Direct3D applies entry 0 to all eight targets and ignores the
  // other seven, so printing them would put meaningless values in the trace.
  const int targets = d.IndependentBlendEnable ? 8 : 1;
  for (int i = 0; i < targets; ++i) {
    const D3D11_RENDER_TARGET_BLEND_DESC& r = d.RenderTarget[i];
    s += " rt" + ArgText(i) + " " + ArgText(r.BlendEnable) + " " + ArgText(static_cast<int>(r.SrcBlend)) + " " +
         ArgText(static_cast<int>(r.DestBlend)) + " " + ArgText(static_cast<int>(r.BlendOp)) + " " +
         ArgText(static_cast<int>(r.SrcBlendAlpha)) + " " + ArgText(static_cast<int>(r.DestBlendAlpha)) + " " +
         ArgText(static_cast<int>(r.BlendOpAlpha)) + " " + Hex(r.RenderTargetWriteMask);
  }
  return s + "}";
}

std::string DescText(const D3D11_DEPTH_STENCIL_DESC& d) {
  return "{depth " + ArgText(d.DepthEnable) + " write " + ArgText(static_cast<int>(d.DepthWriteMask)) + " func " +
         ArgText(static_cast<int>(d.DepthFunc)) + " stencil " + ArgText(d.StencilEnable) + " " +
         Hex(d.StencilReadMask) + " " + Hex(d.StencilWriteMask) + "}";
}

std::string DescText(const D3D11_RASTERIZER_DESC& d) {
  return "{fill " + ArgText(static_cast<int>(d.FillMode)) + " cull " + ArgText(static_cast<int>(d.CullMode)) +
         " ccw " + ArgText(d.FrontCounterClockwise) + " bias " + ArgText(d.DepthBias) + " " +
         ArgText(d.DepthBiasClamp) + " " + ArgText(d.SlopeScaledDepthBias) + " clip " + ArgText(d.DepthClipEnable) +
         " scissor " + ArgText(d.ScissorEnable) + " ms " + ArgText(d.MultisampleEnable) + " aa " +
         ArgText(d.AntialiasedLineEnable) + "}";
}

std::string DescText(const D3D11_SAMPLER_DESC& d) {
  return "{filter " + Hex(static_cast<UINT>(d.Filter)) + " address " + ArgText(static_cast<int>(d.AddressU)) + " " +
         ArgText(static_cast<int>(d.AddressV)) + " " + ArgText(static_cast<int>(d.AddressW)) + " bias " +
         ArgText(d.MipLODBias) + " aniso " + ArgText(d.MaxAnisotropy) + " compare " +
         ArgText(static_cast<int>(d.ComparisonFunc)) + " border " + ArgText(d.BorderColor[0]) + " " +
         ArgText(d.BorderColor[1]) + " " + ArgText(d.BorderColor[2]) + " " + ArgText(d.BorderColor[3]) + " lod " +
         ArgText(d.MinLOD) + " " + ArgText(d.MaxLOD) + "}";
}

// The trace line of a creation and its injected failure, told once.
template <class Make>
HRESULT Creation(Device* device, const char* method, const std::string& args, void** out, Make make) {
  // `make` stores its object in `made` as soon as the object exists and may still fail afterwards.
  // That lets a creation simply return an error from any later check and leave the cleanup to this
  // function.
  HRESULT hr = S_OK;
  IUnknown* made = nullptr;
  // Cleared before anything can fail, so the caller finds null after a refused argument, a lack of
  // memory or an injected failure alike.
  if (out) *out = nullptr;
  // When an injected failure is taken, `make` does not run at all and the code left in `hr`
  // becomes the result.
  if (!Failure_Take(method, &hr)) {
    // What a creation cannot allocate (a buffer's memory copy) is memory the device lacks.
    try {
      hr = make(&made);
    } catch (const std::bad_alloc&) {
      hr = E_OUTOFMEMORY;
    }
  }
  // A half-made object already holds references, and perhaps a GL name. Releasing it lets its
  // destructor give those back, so the lambdas need no cleanup of their own.
  if (FAILED(hr) && made) {
    made->Release();
    made = nullptr;
  }
  if (out && made) {
    *out = made;
  } else if (made) {
    made->Release();  // a call without an address only checks the arguments
    // The object may be gone by now, so the pointer is cleared before the trace line below is
    // given it.
    made = nullptr;
  }
  Trace(device->traceName, method, args, ResultText(hr, made));
  return hr;
}

// Counts the top level and then one more for each halving of the largest side until it reaches 1.
// A 256x64 texture gives 256, 128, 64 and so on down to 1, which is 9 levels; a largest side of 5
// gives 5, 2, 1, which is 3.
UINT FullMipCount(UINT w, UINT h, UINT d) {
  UINT levels = 1, largest = std::max(w, std::max(h, d));
  while (largest > 1) {
    largest >>= 1;
    ++levels;
  }
  return levels;
}

// True where memory is the only storage: without GL, and for staging textures, which get no GL
// texture. Dynamic textures have both a memory copy and a GL texture, so callers test for that
// usage separately.
bool MemoryBacked(bool gl, D3D11_USAGE usage) { return !gl || usage == D3D11_USAGE_STAGING; }

// False when the memory cannot be had: the creation answers E_OUTOFMEMORY, as a device short of
// memory does.
bool AllocateMemory(TextureData& t, const D3D11_SUBRESOURCE_DATA* initial) {
  // All the memory is taken before any data is copied. If one subresource cannot be had, the whole
  // set is cleared, and no texture is left with only some of its levels.
  try {
    t.memory.resize(t.SubresourceCount());
    for (UINT s = 0; s < t.SubresourceCount(); ++s) {
      // Subresources run through the levels of one layer before the next layer begins. With 3
      // levels, s = 4 is level 1 of layer 1. Memory depends on the level only, so the layer is not
      // needed here.
      const UINT level = s % t.levels;
      const UINT rows = Gl_Rows(*t.format, t.LevelHeight(level)), pitch = t.RowPitch(level);
      // Widened before multiplying because the size can pass 32 bits: a 16384x16384 level at 16
      // bytes a pixel is exactly 2^32 bytes, which would wrap to 0. The zeros are also what a
      // subresource without initial data keeps.
      t.memory[s].assign(static_cast<size_t>(pitch) * rows * t.LevelDepth(level), 0);
    }
  } catch (const std::bad_alloc&) {
    t.memory.clear();
    return false;
  }
  for (UINT s = 0; s < t.SubresourceCount(); ++s) {
    const UINT level = s % t.levels;
    const UINT rows = Gl_Rows(*t.format, t.LevelHeight(level)), pitch = t.RowPitch(level);
    const UINT slices = t.LevelDepth(level);
    if (!initial || !initial[s].pSysMem) continue;
    // The source rows may be padded by the caller's pitches while the copy is tight, so rows move
    // one at a time. Only `pitch` bytes are read from each, so the last source row needs no
    // padding after it.
    for (UINT z = 0; z < slices; ++z)
      for (UINT y = 0; y < rows; ++y)
        std::memcpy(t.memory[s].data() + (static_cast<size_t>(z) * rows + y) * pitch,
                    static_cast<const uint8_t*>(initial[s].pSysMem) + z * initial[s].SysMemSlicePitch +
                        static_cast<size_t>(y) * initial[s].SysMemPitch,
                    pitch);
  }
  return true;
}

// A kind that is neither of the two named here counts as a fragment shader. MakeShader passes one
// of three fixed strings, so in practice that is the pixel shader.
GLenum ShaderStage(const char* kind) {
  if (std::strcmp(kind, "VertexShader") == 0) return GL_VERTEX_SHADER;
  if (std::strcmp(kind, "GeometryShader") == 0) return GL_GEOMETRY_SHADER;
  return GL_FRAGMENT_SHADER;
}

// The declared `in` variables of a vertex program: "in vec4 POSITION0;" at file scope.
std::vector<std::string> DeclaredInputs(const std::string& source) {
  std::string text;
  // Comments and preprocessor lines out.
  for (size_t i = 0; i < source.size();) {
    // The newline that ends a comment or a directive is not skipped. It reaches the text on the
    // next pass and keeps the lines on either side apart.
    if (source.compare(i, 2, "//") == 0 || (source[i] == '#' && (i == 0 || source[i - 1] == '\n'))) {
      while (i < source.size() && source[i] != '\n') ++i;
    } else if (source.compare(i, 2, "/*") == 0) {
      // A block comment that is never closed takes the rest of the source with it.
      size_t end = source.find("*/", i + 2);
      i = end == std::string::npos ? source.size() : end + 2;
      text += ' ';
    } else {
      text += source[i++];
    }
  }
  std::vector<std::string> inputs;
  // Counts open braces so that only semicolons at file scope end a statement. Locals in functions
  // and members of uniform blocks are passed over.
  int depth = 0;
  size_t statement = 0;
  for (size_t i = 0; i <= text.size(); ++i) {
    // One semicolon is supplied past the end of the text, so a last statement without its own is
    // still looked at.
    const char c = i < text.size() ? text[i] : ';';
    if (c == '{') ++depth;
    // The next statement starts after the brace. Otherwise a function's body would be joined to
    // the declaration that follows it.
    if (c == '}') {
      --depth;
      statement = i + 1;
    }
    if (c != ';' || depth != 0) continue;
    // Words of the statement, layout(...) dropped.
    std::string s = text.substr(statement, i - statement);
    statement = i + 1;
    size_t layout = s.find("layout");
    if (layout != std::string::npos) {
      size_t close = s.find(')', layout);
      if (close != std::string::npos) s.erase(layout, close - layout + 1);
    }
    std::vector<std::string> words;
    std::string word;
    // The added space ends the last word, which would otherwise stay in `word` and be lost.
    for (char ch : s + " ") {
      if (std::isalnum(static_cast<unsigned char>(ch)) || ch == '_') {
        word += ch;
      } else if (!word.empty()) {
        words.push_back(word);
        word.clear();
      }
    }
    // At least a type and a name must follow `in`, so the search stops two words before the end,
    // and the size test keeps that range valid. "in vec4 POSITION0" finds it at word 0 and "flat
    // in ivec4 INDEX0" at word 1; the last word is the name.
    if (words.size() >= 3 && std::find(words.begin(), words.end() - 2, "in") != words.end() - 2) inputs.push_back(words.back());
  }
  return inputs;
}

}  // namespace

// ---- Children ------------------------------------------------------------------------------------

template <class Interface>
Child<Interface>::Child(Device* d, const char* kind) : device(d) {
  // Every child keeps its device alive. ~Child gives the reference back after the derived
  // destructor's body has run, so those bodies can still call ForgetView or ForgetShader on the
  // device.
  device->AddRef();
  traceName = Record_Active() ? Record_Name(kind) : kind;
}

template <class Interface>
Child<Interface>::~Child() {
  device->Release();
}

// The order decides for buffers with several bind flags: constant comes before index, and index
// before vertex. A buffer made for both vertices and indices answers GL_ELEMENT_ARRAY_BUFFER.
GLenum Buffer::Target() const {
  if (desc.BindFlags & D3D11_BIND_CONSTANT_BUFFER) return GL_UNIFORM_BUFFER;
  if (desc.BindFlags & D3D11_BIND_INDEX_BUFFER) return GL_ELEMENT_ARRAY_BUFFER;
  return GL_ARRAY_BUFFER;
}

// Objects may be released after something else took the thread's binding, or on another thread:
// each deletion binds the context first, or waits for the thread that holds it (Gl_Delete).
Buffer::~Buffer() { Gl_Delete(GlKind::kBuffer, gl); }

Texture2D::~Texture2D() { Gl_Delete(GlKind::kTexture, data.gl); }

// The level count in this description was filled in at creation. A caller who asked for 0 levels
// on a 256x256 texture reads back 9.
void Texture2D::GetDesc(D3D11_TEXTURE2D_DESC* out) {
  Trace(traceName, "GetDesc", "ptr");
  *out = desc;
}

Texture3D::~Texture3D() { Gl_Delete(GlKind::kTexture, data.gl); }

// Finds the GL side of a resource whichever texture kind it is. Null and buffers both fail the two
// casts and answer nullptr, so callers need just one test.
TextureData* TextureOf(ID3D11Resource* resource) {
  if (auto* t = dynamic_cast<Texture2D*>(resource)) return &t->data;
  if (auto* t = dynamic_cast<Texture3D*>(resource)) return &t->data;
  return nullptr;
}

ShaderResourceView::ShaderResourceView(Device* d, ID3D11Resource* r)
    : Child(d, "ShaderResourceView"), resource(r) {
  resource->AddRef();
}
ShaderResourceView::~ShaderResourceView() {
  device->ForgetView(this);
  resource->Release();
}
// The caller gets a reference of its own and has to release it, as with other COM getters. The
// same goes for the two other views.
void ShaderResourceView::GetResource(ID3D11Resource** out) {
  resource->AddRef();
  *out = resource;
}

RenderTargetView::RenderTargetView(Device* d, ID3D11Resource* r) : Child(d, "RenderTargetView"), resource(r) {
  resource->AddRef();
}
RenderTargetView::~RenderTargetView() {
  // Cached framebuffers are keyed by view addresses and have the texture attached. They have to
  // leave the cache before this address can be given to a new view, which would otherwise be
  // matched with the old framebuffer.
  device->ForgetView(this);
  resource->Release();
}
void RenderTargetView::GetResource(ID3D11Resource** out) {
  resource->AddRef();
  *out = resource;
}

DepthStencilView::DepthStencilView(Device* d, ID3D11Resource* r) : Child(d, "DepthStencilView"), resource(r) {
  resource->AddRef();
}
DepthStencilView::~DepthStencilView() {
  device->ForgetView(this);
  resource->Release();
}
void DepthStencilView::GetResource(ID3D11Resource** out) {
  resource->AddRef();
  *out = resource;
}

namespace {
// The flipped variant is compiled only when ProgramFor needs it, so its name may still be 0 here.
void DeleteShader(ShaderCode& code) {
  const GlName names[] = {{GlKind::kShader, code.compiled}, {GlKind::kShader, code.flipped}};
  Gl_Delete(names);
}
}  // namespace

VertexShader::~VertexShader() {
  // Programs linked from this shader leave the cache first, while its address still belongs to it.
  // A shader created later at the same address must not find them. The pixel and geometry shaders
  // follow the same order.
  device->ForgetShader(this);
  DeleteShader(code);
}
PixelShader::~PixelShader() {
  device->ForgetShader(this);
  DeleteShader(code);
}
GeometryShader::~GeometryShader() {
  device->ForgetShader(this);
  DeleteShader(code);
}
SamplerState::~SamplerState() { Gl_Delete(GlKind::kSampler, gl); }

// The bodies of Child's constructor and destructor are in this source file, so the other sources
// that use them depend on these instantiations. A new kind of child needs its line here, or it
// will not link.
template struct Child<ID3D11Buffer>;
template struct Child<ID3D11Texture2D>;
template struct Child<ID3D11Texture3D>;
template struct Child<ID3D11ShaderResourceView>;
template struct Child<ID3D11RenderTargetView>;
template struct Child<ID3D11DepthStencilView>;
template struct Child<ID3D11VertexShader>;
template struct Child<ID3D11PixelShader>;
template struct Child<ID3D11GeometryShader>;
template struct Child<ID3D11InputLayout>;
template struct Child<ID3D11BlendState>;
template struct Child<ID3D11DepthStencilState>;
template struct Child<ID3D11RasterizerState>;
template struct Child<ID3D11SamplerState>;

// ---- Device --------------------------------------------------------------------------------------

Device::Device() { traceName = Record_Active() ? Record_Name("Device") : "Device"; }

Device::~Device() {
  // Without GL the device made no GL names and has no hold on the GL core to give back.
  if (!gl) return;
  std::vector<GlName> names{{GlKind::kFramebuffer, scratchFramebuffers[0]},
                            {GlKind::kFramebuffer, scratchFramebuffers[1]},
                            {GlKind::kVertexArray, vertexArray},
                            {GlKind::kSampler, defaultSampler}};
  {
    // Only the names are collected under the lock. The deletion, which may wait for another
    // thread, comes after the block has ended.
    std::lock_guard<std::mutex> lock(cacheLock);
    for (auto& [key, program] : programs) names.push_back({GlKind::kProgram, program.gl});
    for (auto& [key, framebuffer] : framebuffers) names.push_back({GlKind::kFramebuffer, framebuffer});
  }
  // The names go first, while this device still has its hold on the GL core.
  Gl_Delete(names);
  GlCore_Release();
}

bool Device::Answers(REFIID id) { return id == IID_ID3D11Device; }

HRESULT Device::QueryInterface(REFIID id, void** out) {
  // IDXGIDevice1 is a separate object here, not another face of this one. Each query makes a new
  // DxgiDevice, whose own reference keeps this device alive. The recording side can deny the
  // interface, and then the caller gets null and E_NOINTERFACE.
  if (out && id == IID_IDXGIDevice1) {
    *out = nullptr;
    HRESULT hr = E_NOINTERFACE;
    if (Record_HasInterface("IDXGIDevice1", false)) {
      *out = static_cast<IDXGIDevice1*>(new DxgiDevice(this));
      hr = S_OK;
    }
    Trace(traceName, "QueryInterface", "IDXGIDevice1", ResultText(hr));
    return hr;
  }
  return ComObject<ID3D11Device>::QueryInterface(id, out);
}

HRESULT Device::CreateBuffer(const D3D11_BUFFER_DESC* desc, const D3D11_SUBRESOURCE_DATA* data,
                             ID3D11Buffer** out) {
  return Creation(this, "CreateBuffer", Args(desc ? DescText(*desc) : "null", ArgText(data)),
                  reinterpret_cast<void**>(out), [&](IUnknown** made) -> HRESULT {
                    if (!desc || desc->ByteWidth == 0) return E_INVALIDARG;
                    // Direct3D sizes constant buffers in whole 16-byte registers: 64 bytes pass
                    // and 20 are refused.
                    if ((desc->BindFlags & D3D11_BIND_CONSTANT_BUFFER) && desc->ByteWidth % 16) return E_INVALIDARG;
                    auto* b = new Buffer(this);
                    *made = b;
                    b->desc = *desc;
                    // With GL, only a default-usage buffer goes without a memory copy. The
                    // dynamic, immutable and staging ones keep their bytes here as well, and
                    // without GL every buffer does.
                    const bool memory = !gl || desc->Usage != D3D11_USAGE_DEFAULT;
                    if (memory) {
                      b->memory.assign(desc->ByteWidth, 0);
                      if (data && data->pSysMem) std::memcpy(b->memory.data(), data->pSysMem, desc->ByteWidth);
                    }
                    // Staging buffers live in memory alone. A dynamic buffer therefore ends up
                    // with both a memory copy and a GL buffer, which start with the same bytes
                    // when data is given.
                    if (gl && desc->Usage != D3D11_USAGE_STAGING) {
                      glGenBuffers(1, &b->gl);
                      // The copy target is used because it disturbs nothing. Binding to
                      // GL_ELEMENT_ARRAY_BUFFER would change the index buffer of whatever vertex
                      // array is bound at this moment.
                      glBindBuffer(GL_COPY_WRITE_BUFFER, b->gl);
                      glBufferData(GL_COPY_WRITE_BUFFER, desc->ByteWidth, data ? data->pSysMem : nullptr,
                                   desc->Usage == D3D11_USAGE_DYNAMIC ? GL_DYNAMIC_DRAW : GL_STATIC_DRAW);
                    }
                    return S_OK;
                  });
}

bool Device::CreateGlTexture(TextureData& t, bool cube, const D3D11_SUBRESOURCE_DATA* initial) {
  const GlFormat& f = *t.format;
  // The answer is dropped on purpose. An out-of-memory error left over from earlier GL work must
  // not be counted against this texture by the checks further down.
  Gl_OutOfMemory();
  glGenTextures(1, &t.gl);
  glActiveTexture(GL_TEXTURE0);
  glBindTexture(t.target, t.gl);
  // A multisample texture has one level, which SetUpTexture makes sure of, and GL cannot fill it
  // from memory. It leaves before the level limits are set, and any initial data is not used.
  if (t.samples > 1) {
    glTexImage2DMultisample(t.target, static_cast<GLsizei>(t.samples), f.internal, static_cast<GLsizei>(t.width),
                            static_cast<GLsizei>(t.height), GL_TRUE);
    glBindTexture(t.target, 0);
    return !Gl_OutOfMemory();
  }
  glTexParameteri(t.target, GL_TEXTURE_BASE_LEVEL, 0);
  // GL's default for this limit is 1000. A 256x256 texture with only 3 levels would then count as
  // incomplete under a mipmap filter, and sampling it would not give its contents.
  glTexParameteri(t.target, GL_TEXTURE_MAX_LEVEL, static_cast<GLint>(t.levels) - 1);
  // These two fields repeat what GL now holds for the texture. BindTexture compares against them
  // to leave out calls, so whoever changes the GL values has to change these too.
  t.baseLevel = 0;
  t.maxLevel = static_cast<GLint>(t.levels) - 1;
  const GLenum format = f.depth ? GL_DEPTH_COMPONENT : f.format;
  for (UINT level = 0; level < t.levels; ++level) {
    const GLsizei w = static_cast<GLsizei>(t.LevelWidth(level)), h = static_cast<GLsizei>(t.LevelHeight(level));
    // The byte size of one layer at this level. The compressed array call below wants the size of
    // all layers together and multiplies it.
    const GLsizei size = static_cast<GLsizei>(t.DepthPitch(level));
    if (t.target == GL_TEXTURE_3D) {
      const GLsizei d = static_cast<GLsizei>(t.LevelDepth(level));
      glTexImage3D(t.target, static_cast<GLint>(level), static_cast<GLint>(f.internal), w, h, d, 0, format, f.type,
                   nullptr);
    } else if (t.target == GL_TEXTURE_2D_ARRAY) {
      if (f.compressed)
        glCompressedTexImage3D(t.target, static_cast<GLint>(level), f.internal, w, h,
                               static_cast<GLsizei>(t.layers), 0, size * static_cast<GLsizei>(t.layers), nullptr);
      else
        glTexImage3D(t.target, static_cast<GLint>(level), static_cast<GLint>(f.internal), w, h,
                     static_cast<GLsizei>(t.layers), 0, format, f.type, nullptr);
    } else {
      // The six cube targets have consecutive values in the same face order as Direct3D's array
      // slices, so adding the face number to the positive X target reaches each of them.
      for (UINT face = 0; face < (cube ? 6u : 1u); ++face) {
        const GLenum target = cube ? GL_TEXTURE_CUBE_MAP_POSITIVE_X + face : t.target;
        if (f.compressed)
          glCompressedTexImage2D(target, static_cast<GLint>(level), f.internal, w, h, 0, size, nullptr);
        else
          glTexImage2D(target, static_cast<GLint>(level), static_cast<GLint>(f.internal), w, h, 0, format, f.type,
                       nullptr);
      }
    }
  }
  glBindTexture(t.target, 0);
  // The driver's storage is memory too: a texture it cannot hold is a device short of memory.
  if (Gl_OutOfMemory()) return false;
  // The storage is made empty and filled only after the memory check, so nothing is uploaded into
  // a texture the driver could not hold. A subresource without a pointer is skipped.
  if (initial)
    for (UINT s = 0; s < t.SubresourceCount(); ++s)
      if (initial[s].pSysMem)
        UploadSubresource(t, s, nullptr, initial[s].pSysMem, initial[s].SysMemPitch, initial[s].SysMemSlicePitch);
  return true;
}

void Device::UploadSubresource(TextureData& t, UINT subresource, const D3D11_BOX* box, const void* data,
                               UINT rowPitch, UINT depthPitch) {
  const GlFormat& f = *t.format;
  // Takes the subresource number apart again: with 4 levels, number 9 is level 9 % 4 = 1 of layer
  // 9 / 4 = 2. For a cube the layer is the face.
  const UINT level = subresource % t.levels, layer = subresource / t.levels;
  D3D11_BOX whole{0, 0, 0, t.LevelWidth(level), t.LevelHeight(level), t.LevelDepth(level)};
  const D3D11_BOX& b = box ? *box : whole;
  // An empty or reversed box copies nothing, as in Direct3D. The test must come before the
  // subtractions, since the sizes are unsigned and would wrap to huge values.
  if (b.right <= b.left || b.bottom <= b.top || b.back <= b.front) return;
  const UINT w = b.right - b.left, h = b.bottom - b.top, d = b.back - b.front;
  const UINT rows = Gl_Rows(f, h), rowBytes = Gl_RowBytes(f, w);
  // A pitch of 0 stands for tight data. The row pitch is settled first because the slice pitch is
  // worked out from it.
  if (!rowPitch) rowPitch = rowBytes;
  if (!depthPitch) depthPitch = rowPitch * rows;
  // GL expects rows to start on 4-byte boundaries by default. A tight row of 3 bytes would then be
  // read as 4, and the picture would slant.
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
  // With a buffer bound here GL would take the data pointer as an offset into that buffer.
  glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
  glActiveTexture(GL_TEXTURE0);
  glBindTexture(t.target, t.gl);
  const GLenum format = f.depth ? GL_DEPTH_COMPONENT : f.format;
  const GLint lv = static_cast<GLint>(level), x = static_cast<GLint>(b.left);
  const GLsizei gw = static_cast<GLsizei>(w);
  // `count` tight rows (rows of blocks in a compressed format) from row `first` of slice `z`.
  auto put = [&](UINT z, UINT first, UINT count, const uint8_t* pixels) {
    // One stored row of a compressed format covers 4 pixel rows. In a box 10 pixels high, stored
    // row 2 starts at pixel row 8, and its height is min(4, 10 - 8) = 2, because GL allows a
    // partial block only at the edge of the level.
    const UINT high = f.compressed ? 4 : 1;
    const GLint y = static_cast<GLint>(b.top + first * high);
    const GLsizei gh = static_cast<GLsizei>(std::min(count * high, h - first * high));
    const GLsizei size = static_cast<GLsizei>(static_cast<size_t>(count) * rowBytes);
    if (t.target == GL_TEXTURE_3D || t.target == GL_TEXTURE_2D_ARRAY) {
      // A volume counts its slices from the front of the box. In an array the layer comes from the
      // subresource number instead.
      const GLint gz = t.target == GL_TEXTURE_3D ? static_cast<GLint>(b.front + z) : static_cast<GLint>(layer);
      if (f.compressed)
        glCompressedTexSubImage3D(t.target, lv, x, y, gz, gw, gh, 1, f.internal, size, pixels);
      else
        glTexSubImage3D(t.target, lv, x, y, gz, gw, gh, 1, format, f.type, pixels);
    } else {
      const GLenum target = t.target == GL_TEXTURE_CUBE_MAP ? GL_TEXTURE_CUBE_MAP_POSITIVE_X + layer : t.target;
      if (f.compressed)
        glCompressedTexSubImage2D(target, lv, x, y, gw, gh, f.internal, size, pixels);
      else
        glTexSubImage2D(target, lv, x, y, gw, gh, format, f.type, pixels);
    }
  };
  // GL takes tight rows (a pitch need not be a whole number of pixels): other rows go through a
  // band of a bounded size, never a copy of the whole image.
  constexpr size_t kBandBytes = size_t{1} << 20;
  // At least one row, and no more than the image has. Rows of 4096 bytes give 1048576 / 4096 = 256
  // of them in a band; a row longer than the band divides to 0 and is raised to 1. The inner max
  // keeps the division away from zero.
  const UINT bandRows = static_cast<UINT>(std::clamp<size_t>(kBandBytes / std::max<UINT>(rowBytes, 1), 1, rows));
  std::vector<uint8_t> band;
  for (UINT z = 0; z < d; ++z) {
    const uint8_t* slice = static_cast<const uint8_t*>(data) + static_cast<size_t>(z) * depthPitch;
    // Tight source rows are already laid out as GL wants them, so the slice goes up in one call
    // with no copy.
    if (rowPitch == rowBytes) {
      put(z, 0, rows, slice);
      continue;
    }
    band.resize(static_cast<size_t>(bandRows) * rowBytes);
    for (UINT first = 0; first < rows; first += bandRows) {
      // The last band may be short: 600 rows in bands of 256 go as 256, 256 and 88.
      const UINT count = std::min(bandRows, rows - first);
      for (UINT y = 0; y < count; ++y)
        std::memcpy(band.data() + static_cast<size_t>(y) * rowBytes,
                    slice + static_cast<size_t>(first + y) * rowPitch, rowBytes);
      put(z, first, count, band.data());
    }
  }
  glBindTexture(t.target, 0);
}

// Reads a box of pixels by attaching each slice to a scratch framebuffer and calling glReadPixels,
// which can write with the caller's pitch. False means that this route does not serve the texture
// and the caller needs another one.
bool Device::ReadBox(TextureData& t, UINT subresource, const D3D11_BOX& b, uint8_t* out, size_t pitch,
                     size_t slicePitch) {
  const GlFormat& f = *t.format;
  // Compressed, depth and multisample textures cannot be read as plain colour pixels. GL also
  // gives the row length in pixels, so the pitch must divide evenly: 1024 bytes at 4 bytes a pixel
  // is 256, while 1030 leaves a remainder and is refused.
  if (f.compressed || f.depth || t.samples > 1 || f.bytes <= 0 || pitch % static_cast<size_t>(f.bytes) != 0)
    return false;
  const UINT level = subresource % t.levels, layer = subresource / t.levels;
  const GLint lv = static_cast<GLint>(level);
  glBindFramebuffer(GL_READ_FRAMEBUFFER, scratchFramebuffers[0]);
  glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glPixelStorei(GL_PACK_ROW_LENGTH, static_cast<GLint>(pitch / static_cast<size_t>(f.bytes)));
  bool read = true;
  // The loop ends at the first slice that cannot be read. Slices before it have been written to
  // `out` by then.
  for (UINT z = b.front; z < b.back && read; ++z) {
    if (t.target == GL_TEXTURE_CUBE_MAP)
      glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_CUBE_MAP_POSITIVE_X + layer, t.gl,
                             lv);
    else if (t.target == GL_TEXTURE_3D || t.target == GL_TEXTURE_2D_ARRAY)
      glFramebufferTextureLayer(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, t.gl, lv,
                                static_cast<GLint>(t.target == GL_TEXTURE_3D ? z : layer));
    else
      glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, t.target, t.gl, lv);
    glReadBuffer(GL_COLOR_ATTACHMENT0);
    // Formats GL cannot draw into cannot be read this way.
    read = glCheckFramebufferStatus(GL_READ_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
    if (read)
      glReadPixels(static_cast<GLint>(b.left), static_cast<GLint>(b.top), static_cast<GLsizei>(b.right - b.left),
                   static_cast<GLsizei>(b.bottom - b.top), f.format, f.type,
                   out + static_cast<size_t>(z - b.front) * slicePitch);
  }
  // Detached so that the scratch framebuffer does not keep the texture's storage alive after the
  // texture itself is deleted.
  glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, 0, 0);
  // The row length belongs to the whole context, so a value left here would change the layout of
  // later reads that do not set it.
  glPixelStorei(GL_PACK_ROW_LENGTH, 0);
  glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
  return read;
}

// `out` receives tight rows and must have room for the whole subresource. It takes no pitch,
// unlike ReadBox.
void Device::ReadSubresource(TextureData& t, UINT subresource, void* out) {
  const GlFormat& f = *t.format;
  const UINT level = subresource % t.levels, layer = subresource / t.levels;
  // One layer of an array is read as a picture: glGetTexImage reads every layer.
  const D3D11_BOX whole{0, 0, 0, t.LevelWidth(level), t.LevelHeight(level), 1};
  if (t.target == GL_TEXTURE_2D_ARRAY &&
      ReadBox(t, subresource, whole, static_cast<uint8_t*>(out), t.RowPitch(level), t.DepthPitch(level)))
    return;
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glPixelStorei(GL_PACK_ROW_LENGTH, 0);
  glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
  glActiveTexture(GL_TEXTURE0);
  glBindTexture(t.target, t.gl);
  const GLint lv = static_cast<GLint>(level);
  const GLenum format = f.depth ? GL_DEPTH_COMPONENT : f.format;
  if (t.target == GL_TEXTURE_2D_ARRAY) {
    // The way for array layers that ReadBox turned down, compressed ones for example. It fetches
    // all layers of the level and copies one out: layer 2 starts at size * 2.
    const size_t size = t.DepthPitch(level);
    // Without the memory for every layer the read leaves `out` as it was.
    std::vector<uint8_t> all;
    try {
      all.resize(size * t.layers);
    } catch (const std::bad_alloc&) {
      glBindTexture(t.target, 0);
      return;
    }
    if (f.compressed) glGetCompressedTexImage(t.target, lv, all.data());
    else glGetTexImage(t.target, lv, format, f.type, all.data());
    std::memcpy(out, all.data() + size * layer, size);
  } else {
    const GLenum target = t.target == GL_TEXTURE_CUBE_MAP ? GL_TEXTURE_CUBE_MAP_POSITIVE_X + layer : t.target;
    if (f.compressed) glGetCompressedTexImage(target, lv, out);
    else glGetTexImage(target, lv, format, f.type, out);
  }
  glBindTexture(t.target, 0);
}

// Leaves `unit` as the active texture unit and the texture bound there. `base` and `max` are the
// range of levels that sampling may use.
void Device::BindTexture(TextureData& t, GLenum target, GLuint unit, GLint base, GLint max) {
  glActiveTexture(GL_TEXTURE0 + unit);
  glBindTexture(target, t.gl);
  // A multisample texture has just one level, and CreateGlTexture set no level limits for it
  // either.
  if (t.samples > 1) return;
  // In GL the range of levels belongs to the texture and not to the view. Two views of one texture
  // with different levels change it back and forth, and the remembered values save the calls when
  // it already fits.
  if (t.baseLevel != base) {
    glTexParameteri(target, GL_TEXTURE_BASE_LEVEL, base);
    t.baseLevel = base;
  }
  if (t.maxLevel != max) {
    glTexParameteri(target, GL_TEXTURE_MAX_LEVEL, max);
    t.maxLevel = max;
  }
}

namespace {

// Checks and fills the texture record shared by both texture kinds; E_INVALIDARG when the device
// cannot make it.
HRESULT SetUpTexture(TextureData& t, bool gl, DXGI_FORMAT format, UINT width, UINT height, UINT depth, UINT mips,
                     UINT layers, UINT samples, D3D11_USAGE usage, UINT bind) {
  // View creation later compares these format pointers to check that a view and its texture agree,
  // so one format must keep giving the same pointer.
  t.format = Gl_Format(format);
  if (!t.format || !t.format->internal || width == 0 || height == 0 || depth == 0 || layers == 0) return E_INVALIDARG;
  const UINT support = Gl_FormatSupport(format, !gl);
  if (!(support & D3D11_FORMAT_SUPPORT_TEXTURE2D)) return E_INVALIDARG;
  if ((bind & D3D11_BIND_RENDER_TARGET) && !(support & D3D11_FORMAT_SUPPORT_RENDER_TARGET)) return E_INVALIDARG;
  // The format's own record decides this one: a depth binding needs a format marked as depth,
  // whatever the support bits say.
  if ((bind & D3D11_BIND_DEPTH_STENCIL) && !t.format->depth) return E_INVALIDARG;
  // These are Direct3D 11's limits: 16384 for the sides of a 2D texture and 2048 for the depth of
  // a volume.
  if (width > 16384 || height > 16384 || depth > 2048) return E_INVALIDARG;
  t.width = width;
  t.height = height;
  t.depth = depth;
  // 0 asks for the full chain. From here on `levels` is the real count, and the subresource
  // numbering relies on it.
  t.levels = mips ? mips : FullMipCount(width, height, depth);
  t.layers = layers;
  // A count of 0 is taken as 1, so `samples > 1` is the only test for multisampling needed
  // elsewhere.
  t.samples = samples ? samples : 1;
  t.usage = usage;
  // Tested after the level count is settled: a 256x256 request with 4 samples and 0 levels has
  // become 9 levels by now and is refused. The driver is asked for its sample limit only when
  // there is one.
  if (t.samples > 1 && (t.levels != 1 || (gl && t.samples > static_cast<UINT>(GlCore_MaxSamples()))))
    return E_INVALIDARG;
  // One flag for each subresource, all unmapped. The count depends on the levels and layers, so
  // this has to follow them.
  t.mapped.assign(t.SubresourceCount(), false);
  return S_OK;
}

}  // namespace

// Makes a texture without going through Creation, so there is no trace line and no injected
// failure.
HRESULT Device::MakeTexture2D(const D3D11_TEXTURE2D_DESC& desc, Texture2D** out) {
  return MakeTexture2DWith(desc, nullptr, out);
}

HRESULT Device::MakeTexture2DWith(const D3D11_TEXTURE2D_DESC& desc, const D3D11_SUBRESOURCE_DATA* data,
                                  Texture2D** out) {
  // The texture is handed out before it is checked. After a failure the caller still holds it and
  // must release it, which Creation does for CreateTexture2D.
  auto* t = new Texture2D(this);
  *out = t;
  t->desc = desc;
  const bool cube = (desc.MiscFlags & D3D11_RESOURCE_MISC_TEXTURECUBE) != 0;
  HRESULT hr = SetUpTexture(t->data, gl, desc.Format, desc.Width, desc.Height, 1, desc.MipLevels, desc.ArraySize,
                            desc.SampleDesc.Count, desc.Usage, desc.BindFlags);
  if (FAILED(hr)) return hr;
  // A cube here is exactly one set of six square faces; arrays of cubes are refused.
  if (cube && (desc.ArraySize != 6 || desc.Width != desc.Height)) return E_INVALIDARG;
  t->desc.MipLevels = t->data.levels;
  TextureData& d = t->data;
  // The order matters. A cube has 6 layers and would be taken for an array if that were tested
  // first.
  d.target = d.samples > 1    ? GL_TEXTURE_2D_MULTISAMPLE
             : cube           ? GL_TEXTURE_CUBE_MAP
             : d.layers > 1   ? GL_TEXTURE_2D_ARRAY
                              : GL_TEXTURE_2D;
  // Memory is filled for textures that live there alone and also for dynamic ones, which get their
  // GL texture in the next step. Other textures on GL skip this.
  if ((MemoryBacked(gl, desc.Usage) || desc.Usage == D3D11_USAGE_DYNAMIC) && !AllocateMemory(d, data))
    return E_OUTOFMEMORY;
  if (gl && desc.Usage != D3D11_USAGE_STAGING && !CreateGlTexture(d, cube, data)) return E_OUTOFMEMORY;
  return S_OK;
}

HRESULT Device::CreateTexture2D(const D3D11_TEXTURE2D_DESC* desc, const D3D11_SUBRESOURCE_DATA* data,
                                ID3D11Texture2D** out) {
  return Creation(this, "CreateTexture2D", Args(desc ? DescText(*desc) : "null", ArgText(data)),
                  reinterpret_cast<void**>(out), [&](IUnknown** made) -> HRESULT {
                    if (!desc) return E_INVALIDARG;
                    Texture2D* t = nullptr;
                    HRESULT hr = MakeTexture2DWith(*desc, data, &t);
                    *made = t;
                    return hr;
                  });
}

HRESULT Device::CreateTexture3D(const D3D11_TEXTURE3D_DESC* desc, const D3D11_SUBRESOURCE_DATA* data,
                                ID3D11Texture3D** out) {
  return Creation(this, "CreateTexture3D", Args(desc ? DescText(*desc) : "null", ArgText(data)),
                  reinterpret_cast<void**>(out), [&](IUnknown** made) -> HRESULT {
                    if (!desc) return E_INVALIDARG;
                    auto* t = new Texture3D(this);
                    *made = t;
                    t->desc = *desc;
                    HRESULT hr = SetUpTexture(t->data, gl, desc->Format, desc->Width, desc->Height, desc->Depth,
                                              desc->MipLevels, 1, 1, desc->Usage, desc->BindFlags);
                    // The result is tested first because after a failure the format pointer may be
                    // null. Compressed and depth formats are refused because CreateGlTexture makes
                    // volumes with plain colour storage calls only.
                    if (FAILED(hr) || t->data.format->compressed || t->data.format->depth) return E_INVALIDARG;
                    t->desc.MipLevels = t->data.levels;
                    t->data.target = GL_TEXTURE_3D;
                    if ((MemoryBacked(gl, desc->Usage) || desc->Usage == D3D11_USAGE_DYNAMIC) &&
                        !AllocateMemory(t->data, data))
                      return E_OUTOFMEMORY;
                    if (gl && desc->Usage != D3D11_USAGE_STAGING && !CreateGlTexture(t->data, false, data))
                      return E_OUTOFMEMORY;
                    return S_OK;
                  });
}

HRESULT Device::CreateShaderResourceView(ID3D11Resource* resource, const D3D11_SHADER_RESOURCE_VIEW_DESC* desc,
                                         ID3D11ShaderResourceView** out) {
  std::string args = ObjText(resource) + ", ";
  if (desc)
    args += ViewDescText(desc->Format, desc->ViewDimension, desc->Texture2DArray.MostDetailedMip,
                         desc->Texture2DArray.MipLevels, desc->Texture2DArray.FirstArraySlice,
                         desc->Texture2DArray.ArraySize);
  else
    args += "null";
  return Creation(this, "CreateShaderResourceView", args, reinterpret_cast<void**>(out),
                  [&](IUnknown** made) -> HRESULT {
                    TextureData* t = resource ? TextureOf(resource) : nullptr;
                    // TextureOf answers null for a buffer, so views of buffers stop here. A
                    // staging texture has no GL texture that a shader could sample.
                    if (!t || t->usage == D3D11_USAGE_STAGING || t->format->depth) return E_INVALIDARG;
                    auto* v = new ShaderResourceView(this, resource);
                    *made = v;
                    if (desc) {
                      v->desc = *desc;
                    } else {
                      // One of the two casts must succeed, because TextureOf has already found the
                      // resource to be one of these kinds.
                      v->desc.Format = dynamic_cast<Texture2D*>(resource) ? dynamic_cast<Texture2D*>(resource)->desc.Format
                                                                          : dynamic_cast<Texture3D*>(resource)->desc.Format;
                      v->desc.ViewDimension = t->target == GL_TEXTURE_3D               ? D3D11_SRV_DIMENSION_TEXTURE3D
                                              : t->target == GL_TEXTURE_CUBE_MAP         ? D3D11_SRV_DIMENSION_TEXTURECUBE
                                              : t->target == GL_TEXTURE_2D_MULTISAMPLE   ? D3D11_SRV_DIMENSION_TEXTURE2DMS
                                              : t->target == GL_TEXTURE_2D_ARRAY ? D3D11_SRV_DIMENSION_TEXTURE2DARRAY
                                                                                 : D3D11_SRV_DIMENSION_TEXTURE2D;
                      // The default view covers all levels and all layers. The array member of the
                      // union is filled because it is the widest, and its first two fields lie
                      // where the other kinds keep their level range.
                      v->desc.Texture2DArray = {0, t->levels, 0, t->layers};
                    }
                    // Formats of a view must be the resource's own: GL has no reinterpreting views here.
                    if (Gl_Format(v->desc.Format) != t->format) return E_INVALIDARG;
                    // The level range sits at the same place in the union for 2D, array, cube and
                    // volume views, so reading it as Texture2D serves them all. As a reference, it
                    // also puts the worked-out count back into the stored description.
                    UINT& mips = v->desc.Texture2D.MipLevels;
                    if (v->desc.ViewDimension != D3D11_SRV_DIMENSION_TEXTURE2DMS) {
                      // Checked first so that the subtraction in the next step cannot go below
                      // zero.
                      if (v->desc.Texture2D.MostDetailedMip >= t->levels) return E_INVALIDARG;
                      // Both values ask for all levels from the first one down: in a texture with
                      // 9 levels, a view that starts at level 2 gets 7.
                      if (mips == 0xffffffffu || mips == 0) mips = t->levels - v->desc.Texture2D.MostDetailedMip;
                      if (v->desc.Texture2D.MostDetailedMip + mips > t->levels) return E_INVALIDARG;
                    }
                    return S_OK;
                  });
}

HRESULT Device::CreateRenderTargetView(ID3D11Resource* resource, const D3D11_RENDER_TARGET_VIEW_DESC* desc,
                                       ID3D11RenderTargetView** out) {
  std::string args = ObjText(resource) + ", ";
  if (desc)
    args += ViewDescText(desc->Format, desc->ViewDimension, desc->Texture2DArray.MipSlice,
                         desc->Texture2DArray.FirstArraySlice, desc->Texture2DArray.ArraySize, 0);
  else
    args += "null";
  return Creation(this, "CreateRenderTargetView", args, reinterpret_cast<void**>(out),
                  [&](IUnknown** made) -> HRESULT {
                    auto* tex = dynamic_cast<Texture2D*>(resource);
                    // A null resource and a volume both fail the cast, so this one test turns them
                    // away together with textures not made for rendering.
                    if (!tex || !(tex->desc.BindFlags & D3D11_BIND_RENDER_TARGET)) return E_INVALIDARG;
                    TextureData& t = tex->data;
                    auto* v = new RenderTargetView(this, resource);
                    *made = v;
                    if (desc) {
                      v->desc = *desc;
                    } else {
                      v->desc.Format = tex->desc.Format;
                      v->desc.ViewDimension = t.samples > 1 ? D3D11_RTV_DIMENSION_TEXTURE2DMS
                                              : t.layers > 1 ? D3D11_RTV_DIMENSION_TEXTURE2DARRAY
                                                             : D3D11_RTV_DIMENSION_TEXTURE2D;
                      v->desc.Texture2DArray = {0, 0, t.layers};
                    }
                    if (Gl_Format(v->desc.Format) != t.format) return E_INVALIDARG;
                    // MipSlice is the first field in the union for plain and array views alike, so
                    // one test serves both. A multisample view has no such field.
                    if (v->desc.ViewDimension != D3D11_RTV_DIMENSION_TEXTURE2DMS &&
                        v->desc.Texture2D.MipSlice >= t.levels)
                      return E_INVALIDARG;
                    // FramebufferFor attaches this very slice, so it has to exist.
                    if (v->desc.ViewDimension == D3D11_RTV_DIMENSION_TEXTURE2DARRAY &&
                        v->desc.Texture2DArray.FirstArraySlice >= t.layers)
                      return E_INVALIDARG;
                    return S_OK;
                  });
}

HRESULT Device::CreateDepthStencilView(ID3D11Resource* resource, const D3D11_DEPTH_STENCIL_VIEW_DESC* desc,
                                       ID3D11DepthStencilView** out) {
  std::string args = ObjText(resource) + ", ";
  if (desc)
    args += ViewDescText(desc->Format, desc->ViewDimension, desc->Texture2DArray.MipSlice,
                         desc->Texture2DArray.FirstArraySlice, desc->Texture2DArray.ArraySize, desc->Flags);
  else
    args += "null";
  return Creation(this, "CreateDepthStencilView", args, reinterpret_cast<void**>(out),
                  [&](IUnknown** made) -> HRESULT {
                    auto* tex = dynamic_cast<Texture2D*>(resource);
                    if (!tex || !(tex->desc.BindFlags & D3D11_BIND_DEPTH_STENCIL)) return E_INVALIDARG;
                    auto* v = new DepthStencilView(this, resource);
                    *made = v;
                    if (desc) {
                      v->desc = *desc;
                    } else {
                      v->desc.Format = tex->desc.Format;
                      // A depth view without a description is multisample or plain 2D; the array
                      // form has to be asked for.
                      v->desc.ViewDimension =
                          tex->data.samples > 1 ? D3D11_DSV_DIMENSION_TEXTURE2DMS : D3D11_DSV_DIMENSION_TEXTURE2D;
                    }
                    if (Gl_Format(v->desc.Format) != tex->data.format) return E_INVALIDARG;
                    if (v->desc.ViewDimension == D3D11_DSV_DIMENSION_TEXTURE2D &&
                        v->desc.Texture2D.MipSlice >= tex->data.levels)
                      return E_INVALIDARG;
                    return S_OK;
                  });
}

HRESULT Device::CreateInputLayout(const D3D11_INPUT_ELEMENT_DESC* elements, UINT count, const void* code,
                                  SIZE_T codeSize, ID3D11InputLayout** out) {
  std::string args = "[";
  // The trace text is built before any argument is checked, so it has to cope by itself with a
  // null array and with null names.
  for (UINT i = 0; elements && i < count; ++i)
    args += (i ? ", " : "") + std::string(elements[i].SemanticName ? elements[i].SemanticName : "?") +
            ArgText(elements[i].SemanticIndex) + " " + ArgText(static_cast<int>(elements[i].Format)) + " " +
            ArgText(elements[i].InputSlot) + " " + ArgText(elements[i].AlignedByteOffset);
  args += "], " + ArgText(count) + ", code, " + ArgText(static_cast<unsigned long>(codeSize));
  return Creation(this, "CreateInputLayout", args, reinterpret_cast<void**>(out), [&](IUnknown** made) -> HRESULT {
    // 32 is the most elements Direct3D 11 takes in one layout.
    if (!elements || count == 0 || count > 32 || !code) return E_INVALIDARG;
    auto* layout = new InputLayout(this);
    *made = layout;
    // The next free byte in each slot, counted apart because each slot is a separate buffer. A
    // 12-byte element followed by an appended 8-byte one in the same slot gives offsets 0 and 12,
    // and the next appended one lands at 20.
    UINT next[16] = {};
    for (UINT i = 0; i < count; ++i) {
      const D3D11_INPUT_ELEMENT_DESC& e = elements[i];
      const GlFormat* f = Gl_Format(e.Format);
      // The slot is checked here, before it is used as an index into `next`. Per-instance data is
      // refused.
      if (!e.SemanticName || !f || !(f->support & D3D11_FORMAT_SUPPORT_IA_VERTEX_BUFFER) || e.InputSlot >= 16 ||
          e.InputSlotClass != D3D11_INPUT_PER_VERTEX_DATA)
        return E_INVALIDARG;
      std::string name = e.SemanticName;
      // Direct3D ignores case in semantic names but GLSL does not. Upper case plus the index gives
      // one spelling to match against: "Position" with index 0 becomes POSITION0.
      for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
      const UINT offset = e.AlignedByteOffset == D3D11_APPEND_ALIGNED_ELEMENT ? next[e.InputSlot] : e.AlignedByteOffset;
      next[e.InputSlot] = offset + static_cast<UINT>(f->bytes);
      layout->elements.push_back({name + std::to_string(e.SemanticIndex), e.Format, e.InputSlot, offset});
    }
    // Every input the program declares needs an element.
    for (const std::string& input : DeclaredInputs(std::string(static_cast<const char*>(code), codeSize))) {
      bool found = false;
      for (const LayoutElement& e : layout->elements) found = found || e.name == input;
      if (!found) return E_INVALIDARG;
    }
    return S_OK;
  });
}

namespace {

// The program text with Direct3D's clip space turned into GL's by the stage itself: y flipped, z
// from 0..w to -w..w. For drivers without clip control.
std::string Flipped(const std::string& source, GLenum stage) {
  // GLSL wants #version ahead of other code, so the additions go in after that line.
  size_t version = source.find("#version");
  size_t lineEnd = version == std::string::npos ? 0 : source.find('\n', version);
  lineEnd = lineEnd == std::string::npos ? source.size() : lineEnd + 1;
  // With w = 1, a Direct3D depth of 0 becomes -1, 0.5 becomes 0 and 1 stays 1, which spans GL's
  // range.
  const char* fix = "gl_Position.y = -gl_Position.y; gl_Position.z = 2.0 * gl_Position.z - gl_Position.w;";
  // A geometry shader sends out its vertices one by one, so each needs the change just before it
  // leaves. The macro wraps EmitVertex, and the name inside it is not expanded again, so it still
  // means the built-in.
  if (stage == GL_GEOMETRY_SHADER)
    return source.substr(0, lineEnd) + "#define EmitVertex() { " + fix + " EmitVertex(); }\n" +
           source.substr(lineEnd);
  // The shader's own main is renamed and called from a new one, so the change is applied even when
  // the original returns early. The #undef lets the new function carry the real name.
  return source.substr(0, lineEnd) + "#define main vz_main\n" + source.substr(lineEnd) +
         "\n#undef main\nvoid main() { vz_main(); " + fix + " }\n";
}

// Shared by the three shader creators. The text is kept after compiling because ProgramFor may
// need it later to compile the flipped variant.
template <class Shader>
HRESULT MakeShader(Device* device, const char* method, const char* kind, const void* code, SIZE_T codeSize,
                   ID3D11ClassLinkage* linkage, Shader** out) {
  return Creation(device, method, Args(std::string("code"), ArgText(static_cast<unsigned long>(codeSize)), ArgText(linkage)),
                  reinterpret_cast<void**>(out), [&](IUnknown** made) -> HRESULT {
                    if (!code || codeSize == 0) return E_INVALIDARG;
                    auto* shader = new Shader(device);
                    *made = shader;
                    const char* text = static_cast<const char*>(code);
                    // The text ends at the first zero byte or at codeSize, whichever comes first,
                    // so callers may count a terminator or leave it out.
                    shader->code.source.assign(text, strnlen(text, codeSize));
                    shader->code.stage = ShaderStage(kind);
                    // Without GL the text is kept but not compiled, so errors in the shader go
                    // unnoticed in that mode.
                    if (device->gl) {
                      shader->code.compiled = Gl_Compile(shader->code.stage, shader->code.source);
                      if (!shader->code.compiled) return E_INVALIDARG;
                    }
                    return S_OK;
                  });
}

}  // namespace

HRESULT Device::CreateVertexShader(const void* code, SIZE_T codeSize, ID3D11ClassLinkage* linkage,
                                   ID3D11VertexShader** out) {
  return MakeShader<VertexShader>(this, "CreateVertexShader", "VertexShader", code, codeSize, linkage,
                                  reinterpret_cast<VertexShader**>(out));
}

HRESULT Device::CreateGeometryShader(const void* code, SIZE_T codeSize, ID3D11ClassLinkage* linkage,
                                     ID3D11GeometryShader** out) {
  return MakeShader<GeometryShader>(this, "CreateGeometryShader", "GeometryShader", code, codeSize, linkage,
                                    reinterpret_cast<GeometryShader**>(out));
}

HRESULT Device::CreatePixelShader(const void* code, SIZE_T codeSize, ID3D11ClassLinkage* linkage,
                                  ID3D11PixelShader** out) {
  return MakeShader<PixelShader>(this, "CreatePixelShader", "PixelShader", code, codeSize, linkage,
                                 reinterpret_cast<PixelShader**>(out));
}

HRESULT Device::CreateBlendState(const D3D11_BLEND_DESC* desc, ID3D11BlendState** out) {
  return Creation(this, "CreateBlendState", desc ? DescText(*desc) : "null", reinterpret_cast<void**>(out),
                  [&](IUnknown** made) -> HRESULT {
                    if (!desc) return E_INVALIDARG;
                    // GL has no object for blend state, so only the description is kept. The same
                    // holds for the depth-stencil and rasterizer states below; samplers do have a
                    // GL object.
                    auto* s = new BlendState(this);
                    *made = s;
                    s->desc = *desc;
                    return S_OK;
                  });
}

HRESULT Device::CreateDepthStencilState(const D3D11_DEPTH_STENCIL_DESC* desc, ID3D11DepthStencilState** out) {
  return Creation(this, "CreateDepthStencilState", desc ? DescText(*desc) : "null", reinterpret_cast<void**>(out),
                  [&](IUnknown** made) -> HRESULT {
                    if (!desc) return E_INVALIDARG;
                    auto* s = new DepthStencilState(this);
                    *made = s;
                    s->desc = *desc;
                    return S_OK;
                  });
}

HRESULT Device::CreateRasterizerState(const D3D11_RASTERIZER_DESC* desc, ID3D11RasterizerState** out) {
  return Creation(this, "CreateRasterizerState", desc ? DescText(*desc) : "null", reinterpret_cast<void**>(out),
                  [&](IUnknown** made) -> HRESULT {
                    if (!desc) return E_INVALIDARG;
                    auto* s = new RasterizerState(this);
                    *made = s;
                    s->desc = *desc;
                    return S_OK;
                  });
}

namespace {

GLenum AddressMode(D3D11_TEXTURE_ADDRESS_MODE mode) {
  switch (mode) {
    case D3D11_TEXTURE_ADDRESS_WRAP: return GL_REPEAT;
    case D3D11_TEXTURE_ADDRESS_MIRROR: return GL_MIRRORED_REPEAT;
    case D3D11_TEXTURE_ADDRESS_BORDER: return GL_CLAMP_TO_BORDER;
    case D3D11_TEXTURE_ADDRESS_MIRROR_ONCE:
      // The mirrored clamp is part of core GL from version 4.4. Older contexts fall back to the
      // plain clamp, which gives a different result for negative coordinates.
      return epoxy_gl_version() >= 44 ? GL_MIRROR_CLAMP_TO_EDGE : GL_CLAMP_TO_EDGE;
    default: return GL_CLAMP_TO_EDGE;
  }
}

}  // namespace

// The table is indexed by Direct3D's own values, which run from 1 to 8: 4, less-or-equal, gives
// GL_LEQUAL. Entry 0 only fills the gap, and a value outside the range answers GL_ALWAYS without
// touching the table.
GLenum CompareFunc(D3D11_COMPARISON_FUNC f) {
  static const GLenum kFuncs[] = {GL_ALWAYS, GL_NEVER,   GL_LESS,     GL_EQUAL,
                                  GL_LEQUAL, GL_GREATER, GL_NOTEQUAL, GL_GEQUAL, GL_ALWAYS};
  return f >= 1 && f <= 8 ? kFuncs[f] : GL_ALWAYS;
}

void ApplySampler(GLuint sampler, const D3D11_SAMPLER_DESC& d) {
  // The filter value is a set of bits, one each for linear minifying, magnifying and mip
  // selection. 0x15 has all three and becomes GL_LINEAR_MIPMAP_LINEAR; 0x14 lacks the last and
  // becomes GL_LINEAR_MIPMAP_NEAREST. An anisotropic filter counts as linear in all three.
  const UINT filter = static_cast<UINT>(d.Filter);
  const bool anisotropic = (filter & 0x40) != 0;
  const bool minLinear = anisotropic || (filter & 0x10), magLinear = anisotropic || (filter & 0x4),
             mipLinear = anisotropic || (filter & 0x1);
  // The filter is always one of the mipmap kinds, so even a texture with one level depends on the
  // level limit set when it was made.
  glSamplerParameteri(sampler, GL_TEXTURE_MIN_FILTER,
                      minLinear ? (mipLinear ? GL_LINEAR_MIPMAP_LINEAR : GL_LINEAR_MIPMAP_NEAREST)
                                : (mipLinear ? GL_NEAREST_MIPMAP_LINEAR : GL_NEAREST_MIPMAP_NEAREST));
  glSamplerParameteri(sampler, GL_TEXTURE_MAG_FILTER, magLinear ? GL_LINEAR : GL_NEAREST);
  glSamplerParameteri(sampler, GL_TEXTURE_WRAP_S, static_cast<GLint>(AddressMode(d.AddressU)));
  glSamplerParameteri(sampler, GL_TEXTURE_WRAP_T, static_cast<GLint>(AddressMode(d.AddressV)));
  glSamplerParameteri(sampler, GL_TEXTURE_WRAP_R, static_cast<GLint>(AddressMode(d.AddressW)));
  glSamplerParameterf(sampler, GL_TEXTURE_LOD_BIAS, d.MipLODBias);
  // Callers commonly pass the largest float to mean no limit. GL's own defaults are -1000 and
  // 1000, so cutting to that range keeps the meaning.
  glSamplerParameterf(sampler, GL_TEXTURE_MIN_LOD, std::max(d.MinLOD, -1000.0f));
  glSamplerParameterf(sampler, GL_TEXTURE_MAX_LOD, std::min(d.MaxLOD, 1000.0f));
  glSamplerParameterfv(sampler, GL_TEXTURE_BORDER_COLOR, d.BorderColor);
  // Anisotropy is core only from GL 4.6 and an extension before that; without either the sampler
  // stays trilinear. GL refuses values below 1, so a count of 0 is raised to 1.
  if (anisotropic && (epoxy_gl_version() >= 46 || epoxy_has_gl_extension("GL_EXT_texture_filter_anisotropic")))
    glSamplerParameterf(sampler, GL_TEXTURE_MAX_ANISOTROPY_EXT, static_cast<float>(std::clamp(d.MaxAnisotropy, 1u, 16u)));
  // This bit marks the comparison filters: 0x95 is the trilinear 0x15 with comparison added.
  if (filter & 0x80) {
    glSamplerParameteri(sampler, GL_TEXTURE_COMPARE_MODE, GL_COMPARE_REF_TO_TEXTURE);
    glSamplerParameteri(sampler, GL_TEXTURE_COMPARE_FUNC, static_cast<GLint>(CompareFunc(d.ComparisonFunc)));
  } else {
    glSamplerParameteri(sampler, GL_TEXTURE_COMPARE_MODE, GL_NONE);
  }
}

HRESULT Device::CreateSamplerState(const D3D11_SAMPLER_DESC* desc, ID3D11SamplerState** out) {
  return Creation(this, "CreateSamplerState", desc ? DescText(*desc) : "null", reinterpret_cast<void**>(out),
                  [&](IUnknown** made) -> HRESULT {
                    if (!desc) return E_INVALIDARG;
                    auto* s = new SamplerState(this);
                    *made = s;
                    s->desc = *desc;
                    if (gl) {
                      glGenSamplers(1, &s->gl);
                      ApplySampler(s->gl, *desc);
                    }
                    return S_OK;
                  });
}

HRESULT Device::CheckFormatSupport(DXGI_FORMAT format, UINT* support) {
  HRESULT hr = S_OK;
  UINT bits = 0;
  if (!Failure_Take("CheckFormatSupport", &hr)) {
    bits = Gl_FormatSupport(format, !gl);
    // In the recording mode an entry in the script replaces the built-in answer, and an entry of 0
    // makes the format unsupported.
    if (!gl) {
      auto it = Record_Script().formats.find(static_cast<int>(format));
      if (it != Record_Script().formats.end()) bits = it->second;
    }
    hr = bits ? S_OK : E_FAIL;
  }
  // The failed call writes 0. The trace line below reads the value back through the pointer, so
  // this has to come first.
  if (support) *support = SUCCEEDED(hr) ? bits : 0;
  Trace(traceName, "CheckFormatSupport", ArgText(static_cast<int>(format)),
        ResultText(hr) + " " + Hex(support ? *support : 0));
  return hr;
}

HRESULT Device::CheckMultisampleQualityLevels(DXGI_FORMAT format, UINT count, UINT* levels) {
  HRESULT hr = S_OK;
  UINT answer = 0;
  if (!Failure_Take("CheckMultisampleQualityLevels", &hr)) {
    const UINT support = Gl_FormatSupport(format, !gl);
    const bool renders = (support & (D3D11_FORMAT_SUPPORT_RENDER_TARGET | D3D11_FORMAT_SUPPORT_DEPTH_STENCIL)) != 0;
    // Without a driver to ask, the recording mode allows up to 8 samples.
    const UINT highest = gl ? static_cast<UINT>(GlCore_MaxSamples()) : 8u;
    // One sample only needs the format to be supported at all. More need a format that can be
    // rendered to and a power of two: 4 & 3 is 0 and passes, 6 & 5 is 4 and does not. An answer of
    // 1 means that quality level 0 is the only one.
    if (count == 1) answer = support ? 1 : 0;
    else if (renders && (count & (count - 1)) == 0 && count <= highest) answer = 1;
    if (!gl) {
      auto it = Record_Script().multisample.find({static_cast<int>(format), static_cast<int>(count)});
      if (it != Record_Script().multisample.end()) answer = it->second;
    }
  }
  if (levels) *levels = SUCCEEDED(hr) ? answer : 0;
  Trace(traceName, "CheckMultisampleQualityLevels", Args(ArgText(static_cast<int>(format)), ArgText(count)),
        ResultText(hr) + " " + ArgText(levels ? *levels : 0u));
  return hr;
}

// ---- Programs and framebuffers -------------------------------------------------------------------

// Entries stay where they are while others come and go (a map's), so a program found here may be
// used after the lock is let go: its shaders are bound, so no release takes it out meanwhile.
Program* Device::ProgramFor(VertexShader* vs, GeometryShader* gs, PixelShader* ps) {
  // The key is made of addresses, with null for a missing stage. It stays valid because each
  // shader's destructor calls ForgetShader before its address can be used again.
  auto key = std::make_tuple(static_cast<const void*>(vs), static_cast<const void*>(gs), static_cast<const void*>(ps));
  std::lock_guard<std::mutex> lock(cacheLock);
  auto it = programs.find(key);
  if (it != programs.end()) return it->second.gl ? &it->second : nullptr;
  // The entry is made before the work, so each early return below leaves one without a program.
  // The lookup above then answers null at once, and a set of shaders that does not link is not
  // tried again on every draw.
  Program& p = programs[key];
  if (!vs || !ps) return nullptr;
  // Without clip control the last vertex stage flips.
  auto variant = [](ShaderCode& code, bool flip) -> GLuint {
    if (!flip) return code.compiled;
    // Compiled at first need and kept with the shader, so other programs that use the same shader
    // share it.
    if (!code.flipped) code.flipped = Gl_Compile(code.stage, Flipped(code.source, code.stage));
    return code.flipped;
  };
  // With a geometry shader bound, only that stage flips. If the vertex stage did so as well, the
  // two changes in y would cancel out.
  GLuint v = variant(vs->code, flipY && !gs), g = gs ? variant(gs->code, flipY) : 0, f = ps->code.compiled;
  if (!v || !f || (gs && !g)) return nullptr;
  GLuint program = glCreateProgram();
  glAttachShader(program, v);
  if (g) glAttachShader(program, g);
  glAttachShader(program, f);
  // Output names take effect only at linking, so this must come before it. Target2 then writes to
  // colour attachment 2, where FramebufferFor puts the view in slot 2.
  for (int i = 0; i < 8; ++i) glBindFragDataLocation(program, static_cast<GLuint>(i), ("Target" + std::to_string(i)).c_str());
  glLinkProgram(program);
  GLint ok = 0;
  glGetProgramiv(program, GL_LINK_STATUS, &ok);
  if (!ok) {
    char log[2048] = {};
    glGetProgramInfoLog(program, sizeof(log) - 1, nullptr, log);
    std::fprintf(stderr, "GLSL program does not link: %s\n", log);
    glDeleteProgram(program);
    return nullptr;
  }
  p.gl = program;
  GLint count = 0;
  glGetProgramiv(program, GL_ACTIVE_ATTRIBUTES, &count);
  for (GLint i = 0; i < count; ++i) {
    char name[128] = {};
    GLint size = 0;
    GLenum type = 0;
    glGetActiveAttrib(program, static_cast<GLuint>(i), sizeof(name) - 1, nullptr, &size, &type, name);
    // Integer inputs have to be fed with glVertexAttribIPointer, since the ordinary call turns the
    // values into floats. The flag keeps that choice with the input's location.
    const bool integer = type == GL_INT || type == GL_INT_VEC2 || type == GL_INT_VEC3 || type == GL_INT_VEC4 ||
                         type == GL_UNSIGNED_INT || type == GL_UNSIGNED_INT_VEC2 || type == GL_UNSIGNED_INT_VEC3 ||
                         type == GL_UNSIGNED_INT_VEC4;
    p.inputs[name] = {glGetAttribLocation(program, name), integer};
  }
  glGetProgramiv(program, GL_ACTIVE_UNIFORM_BLOCKS, &count);
  for (GLint i = 0; i < count; ++i) {
    char name[128] = {};
    glGetActiveUniformBlockName(program, static_cast<GLuint>(i), sizeof(name) - 1, nullptr, name);
    int slot = -1;
    // The slot is read from the block's name. The range tests keep vertex blocks on bindings 0 to
    // 13 and pixel blocks on 14 to 27, so the stages cannot collide. Blocks with other names are
    // left alone.
    if (std::sscanf(name, "VSCB%d", &slot) == 1 && slot >= 0 && slot < 14)
      glUniformBlockBinding(program, static_cast<GLuint>(i), static_cast<GLuint>(slot));
    else if (std::sscanf(name, "PSCB%d", &slot) == 1 && slot >= 0 && slot < 14)
      glUniformBlockBinding(program, static_cast<GLuint>(i), static_cast<GLuint>(14 + slot));
  }
  // glUniform1i below acts on the program in use, so this one has to be made current first.
  glUseProgram(program);
  glGetProgramiv(program, GL_ACTIVE_UNIFORMS, &count);
  for (GLint i = 0; i < count; ++i) {
    char name[128] = {};
    GLint size = 0;
    GLenum type = 0;
    glGetActiveUniform(program, static_cast<GLuint>(i), sizeof(name) - 1, nullptr, &size, &type, name);
    int slot = -1;
    if (std::sscanf(name, "PSTex%d", &slot) != 1 || slot < 0 || slot >= 128) continue;
    glUniform1i(glGetUniformLocation(program, name), slot);
    p.textureSlots.push_back(slot);
    // The sampler's type in the shader tells which GL target the slot needs. Types not listed here
    // are treated as plain 2D.
    p.textureKinds[slot] = type == GL_SAMPLER_3D             ? GL_TEXTURE_3D
                           : type == GL_SAMPLER_CUBE         ? GL_TEXTURE_CUBE_MAP
                           : type == GL_SAMPLER_2D_ARRAY     ? GL_TEXTURE_2D_ARRAY
                           : type == GL_SAMPLER_2D_MULTISAMPLE ? GL_TEXTURE_2D_MULTISAMPLE
                                                             : GL_TEXTURE_2D;
  }
  // The glUseProgram above changed GL without the context knowing, so its record of the bound
  // program no longer holds.
  if (context) context->ForgetProgram();
  return &p;
}

// The names are deleted after the cache's lock is let go: a deletion may wait for another thread's
// binding, and the drawing thread's next draw must not wait with it.
void Device::ForgetShader(const void* shader) {
  std::vector<GlName> names;
  {
    std::lock_guard<std::mutex> lock(cacheLock);
    for (auto it = programs.begin(); it != programs.end();) {
      auto& [vs, gs, ps] = it->first;
      // One shader can be part of several programs, in any of the three places, so the whole cache
      // is searched.
      if (vs == shader || gs == shader || ps == shader) {
        names.push_back({GlKind::kProgram, it->second.gl});
        it = programs.erase(it);
      } else {
        ++it;
      }
    }
  }
  Gl_Delete(names);
  // GL may give a deleted program's number to a new one. If the context still remembered that
  // number, the new program would seem to be bound already.
  if (context) context->ForgetProgram();
}

// Attaches to whichever framebuffer is bound for drawing, which FramebufferFor has just seen to. A
// cube is tested before layers because its faces are reached through targets of their own.
void AttachView(GLenum attachment, ID3D11Resource* resource, UINT level, UINT layer, bool layered) {
  TextureData* t = TextureOf(resource);
  // A resource without a GL texture leaves the attachment point empty.
  if (!t || !t->gl) return;
  if (t->target == GL_TEXTURE_2D_MULTISAMPLE)
    glFramebufferTexture2D(GL_DRAW_FRAMEBUFFER, attachment, t->target, t->gl, 0);
  else if (t->target == GL_TEXTURE_CUBE_MAP)
    glFramebufferTexture2D(GL_DRAW_FRAMEBUFFER, attachment, GL_TEXTURE_CUBE_MAP_POSITIVE_X + layer, t->gl,
                           static_cast<GLint>(level));
  else if (layered || t->target == GL_TEXTURE_2D_ARRAY)
    glFramebufferTextureLayer(GL_DRAW_FRAMEBUFFER, attachment, t->gl, static_cast<GLint>(level),
                              static_cast<GLint>(layer));
  else
    glFramebufferTexture2D(GL_DRAW_FRAMEBUFFER, attachment, t->target, t->gl, static_cast<GLint>(level));
}

GLuint Device::FramebufferFor(const std::vector<const void*>& key, ID3D11RenderTargetView* const* views, UINT count,
                              ID3D11DepthStencilView* depth) {
  // Every draw and clear comes here first.
  GlCore_DeleteQueued();
  // On a hit only the key is looked at, and the views passed along are not. The caller has to
  // build the key from the same views, or it will draw into another set of targets.
  std::lock_guard<std::mutex> lock(cacheLock);
  auto it = framebuffers.find(key);
  if (it != framebuffers.end()) {
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, it->second);
    return it->second;
  }
  GLuint framebuffer = 0;
  glGenFramebuffers(1, &framebuffer);
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, framebuffer);
  // Empty slots get GL_NONE and the others keep their number, so a view in slot 2 still receives
  // output 2 when slot 1 is empty.
  GLenum buffers[8];
  for (UINT i = 0; i < 8; ++i) {
    buffers[i] = GL_NONE;
    auto* v = i < count ? static_cast<RenderTargetView*>(views[i]) : nullptr;
    if (!v) continue;
    const D3D11_RENDER_TARGET_VIEW_DESC& d = v->desc;
    const bool array = d.ViewDimension == D3D11_RTV_DIMENSION_TEXTURE2DARRAY;
    AttachView(GL_COLOR_ATTACHMENT0 + i, v->resource, d.ViewDimension == D3D11_RTV_DIMENSION_TEXTURE2DMS ? 0 : d.Texture2D.MipSlice,
               array ? d.Texture2DArray.FirstArraySlice : 0, array);
    buffers[i] = GL_COLOR_ATTACHMENT0 + i;
  }
  // GL stores this list in the framebuffer object, so it is set once here, and a later hit only
  // has to bind.
  glDrawBuffers(8, buffers);
  if (auto* v = static_cast<DepthStencilView*>(depth)) {
    const bool array = v->desc.ViewDimension == D3D11_DSV_DIMENSION_TEXTURE2DARRAY;
    AttachView(GL_DEPTH_ATTACHMENT, v->resource,
               v->desc.ViewDimension == D3D11_DSV_DIMENSION_TEXTURE2DMS ? 0 : v->desc.Texture2D.MipSlice,
               array ? v->desc.Texture2DArray.FirstArraySlice : 0, array);
  }
  framebuffers[key] = framebuffer;
  return framebuffer;
}

void Device::ForgetView(const void* view) {
  std::vector<GlName> names;
  {
    std::lock_guard<std::mutex> lock(cacheLock);
    for (auto it = framebuffers.begin(); it != framebuffers.end();) {
      // The key is a flat list of addresses, so this finds the view wherever it stands in the
      // list.
      if (std::find(it->first.begin(), it->first.end(), view) != it->first.end()) {
        names.push_back({GlKind::kFramebuffer, it->second});
        it = framebuffers.erase(it);
      } else {
        ++it;
      }
    }
  }
  // As in ForgetShader, the deletion waits until the lock is free.
  Gl_Delete(names);
}

// ---- DXGI device -------------------------------------------------------------------------------

DxgiDevice::DxgiDevice(Device* d) : device(d) {
  // This object is not a Child, but it keeps the same rule: it holds the device from here until
  // its destructor.
  device->AddRef();
  traceName = Record_Active() ? Record_Name("DxgiDevice") : "DxgiDevice";
}
DxgiDevice::~DxgiDevice() { device->Release(); }
bool DxgiDevice::Answers(REFIID id) {
  // The interfaces that IDXGIDevice1 builds on are answered as well, so a caller may ask for the
  // older device or the plain object.
  return id == IID_IDXGIDevice1 || id == IID_IDXGIDevice || id == IID_IDXGIObject;
}
HRESULT DxgiDevice::SetMaximumFrameLatency(UINT latency) {
  HRESULT hr = S_OK;
  // The latency is only traced. The answer is S_OK unless an injected failure puts its own code
  // into `hr`.
  Failure_Take("SetMaximumFrameLatency", &hr);
  Trace(traceName, "SetMaximumFrameLatency", ArgText(latency), ResultText(hr));
  return hr;
}

}  // namespace vzplat::gpu
