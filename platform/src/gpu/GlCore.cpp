// The GL core under the device's faces: the OpenGL 3.3 core context (headless on EGL without a
// display, or in the program's SDL window), what the driver offers, and how each DXGI format lives
// in GL.
#include <algorithm>
#include <epoxy/egl.h>

#include <atomic>
#include <cctype>
#include <cstring>
#include <mutex>
#include <string_view>
#include <thread>

#include "SdlLoad.h"
#include "WindowInternal.h"
#include "gpu/GpuInternal.h"

namespace vzplat::gpu {

namespace {

constexpr UINT kSampled = D3D11_FORMAT_SUPPORT_TEXTURE2D | D3D11_FORMAT_SUPPORT_TEXTURE3D |
                          D3D11_FORMAT_SUPPORT_TEXTURECUBE | D3D11_FORMAT_SUPPORT_SHADER_LOAD |
                          D3D11_FORMAT_SUPPORT_SHADER_SAMPLE | D3D11_FORMAT_SUPPORT_MIP |
                          D3D11_FORMAT_SUPPORT_CPU_LOCKABLE;
constexpr UINT kRendered = kSampled | D3D11_FORMAT_SUPPORT_RENDER_TARGET | D3D11_FORMAT_SUPPORT_BLENDABLE |
                           D3D11_FORMAT_SUPPORT_MULTISAMPLE_RENDERTARGET |
                           D3D11_FORMAT_SUPPORT_MULTISAMPLE_RESOLVE;
constexpr UINT kShown = kRendered | D3D11_FORMAT_SUPPORT_DISPLAY;
constexpr UINT kVertex = D3D11_FORMAT_SUPPORT_BUFFER | D3D11_FORMAT_SUPPORT_IA_VERTEX_BUFFER;
constexpr UINT kIndex = D3D11_FORMAT_SUPPORT_BUFFER | D3D11_FORMAT_SUPPORT_IA_INDEX_BUFFER;
constexpr UINT kCompressed = D3D11_FORMAT_SUPPORT_TEXTURE2D | D3D11_FORMAT_SUPPORT_TEXTURECUBE |
                             D3D11_FORMAT_SUPPORT_SHADER_SAMPLE | D3D11_FORMAT_SUPPORT_SHADER_LOAD |
                             D3D11_FORMAT_SUPPORT_MIP | D3D11_FORMAT_SUPPORT_CPU_LOCKABLE;

// Every format the device has; anything else is unsupported.
const GlFormat kFormats[] = {
    {DXGI_FORMAT_R8G8B8A8_UNORM, GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE, 4, false, false, kShown | kVertex, nullptr, 4, true},
    {DXGI_FORMAT_B8G8R8A8_UNORM, GL_RGBA8, GL_BGRA, GL_UNSIGNED_BYTE, 4, false, false, kShown | kVertex, nullptr, 4, true},
    {DXGI_FORMAT_B8G8R8X8_UNORM, GL_RGB8, GL_BGRA, GL_UNSIGNED_BYTE, 4, false, false, kRendered, nullptr, 4, true},
    {DXGI_FORMAT_B5G6R5_UNORM, GL_RGB565, GL_RGB, GL_UNSIGNED_SHORT_5_6_5, 2, false, false, kRendered, nullptr, 0, false},
    {DXGI_FORMAT_B5G5R5A1_UNORM, GL_RGB5_A1, GL_BGRA, GL_UNSIGNED_SHORT_1_5_5_5_REV, 2, false, false, kRendered, nullptr, 0, false},
    {DXGI_FORMAT_B4G4R4A4_UNORM, GL_RGBA4, GL_BGRA, GL_UNSIGNED_SHORT_4_4_4_4_REV, 2, false, false, kRendered, nullptr, 0, false},
    {DXGI_FORMAT_R16G16B16A16_UNORM, GL_RGBA16, GL_RGBA, GL_UNSIGNED_SHORT, 8, false, false, kRendered | kVertex, nullptr, 4, true},
    {DXGI_FORMAT_R16G16B16A16_FLOAT, GL_RGBA16F, GL_RGBA, GL_HALF_FLOAT, 8, false, false, kRendered | kVertex, nullptr, 4, false},
    {DXGI_FORMAT_R32G32B32A32_FLOAT, GL_RGBA32F, GL_RGBA, GL_FLOAT, 16, false, false, kRendered | kVertex, nullptr, 4, false},
    {DXGI_FORMAT_R32G32B32_FLOAT, 0, GL_RGB, GL_FLOAT, 12, false, false, kVertex, nullptr, 3, false},
    {DXGI_FORMAT_R8_UNORM, GL_R8, GL_RED, GL_UNSIGNED_BYTE, 1, false, false, kRendered, nullptr, 1, true},
    {DXGI_FORMAT_R8G8_UNORM, GL_RG8, GL_RG, GL_UNSIGNED_BYTE, 2, false, false, kRendered, nullptr, 2, true},
    {DXGI_FORMAT_R16_UNORM, GL_R16, GL_RED, GL_UNSIGNED_SHORT, 2, false, false, kRendered, nullptr, 1, true},
    {DXGI_FORMAT_R16G16_UNORM, GL_RG16, GL_RG, GL_UNSIGNED_SHORT, 4, false, false, kRendered | kVertex, nullptr, 2, true},
    {DXGI_FORMAT_R16_FLOAT, GL_R16F, GL_RED, GL_HALF_FLOAT, 2, false, false, kRendered, nullptr, 1, false},
    {DXGI_FORMAT_R16G16_FLOAT, GL_RG16F, GL_RG, GL_HALF_FLOAT, 4, false, false, kRendered | kVertex, nullptr, 2, false},
    {DXGI_FORMAT_R32_FLOAT, GL_R32F, GL_RED, GL_FLOAT, 4, false, false, kRendered | kVertex, nullptr, 1, false},
    {DXGI_FORMAT_R32G32_FLOAT, GL_RG32F, GL_RG, GL_FLOAT, 8, false, false, kRendered | kVertex, nullptr, 2, false},
    {DXGI_FORMAT_R8G8B8A8_UINT, 0, GL_RGBA_INTEGER, GL_UNSIGNED_BYTE, 4, false, false, kVertex, nullptr, 4, false},
    {DXGI_FORMAT_R16_UINT, 0, GL_RED_INTEGER, GL_UNSIGNED_SHORT, 2, false, false, kIndex, nullptr, 1, false},
    {DXGI_FORMAT_R32_UINT, 0, GL_RED_INTEGER, GL_UNSIGNED_INT, 4, false, false, kIndex, nullptr, 1, false},
    {DXGI_FORMAT_BC1_UNORM, GL_COMPRESSED_RGBA_S3TC_DXT1_EXT, 0, 0, 8, true, false, kCompressed, "GL_EXT_texture_compression_s3tc", 0, false},
    {DXGI_FORMAT_BC2_UNORM, GL_COMPRESSED_RGBA_S3TC_DXT3_EXT, 0, 0, 16, true, false, kCompressed, "GL_EXT_texture_compression_s3tc", 0, false},
    {DXGI_FORMAT_BC3_UNORM, GL_COMPRESSED_RGBA_S3TC_DXT5_EXT, 0, 0, 16, true, false, kCompressed, "GL_EXT_texture_compression_s3tc", 0, false},
    {DXGI_FORMAT_BC7_UNORM, GL_COMPRESSED_RGBA_BPTC_UNORM, 0, 0, 16, true, false, kCompressed, "GL_ARB_texture_compression_bptc", 0, false},
    {DXGI_FORMAT_BC7_UNORM_SRGB, GL_COMPRESSED_SRGB_ALPHA_BPTC_UNORM, 0, 0, 16, true, false, kCompressed, "GL_ARB_texture_compression_bptc", 0, false},
    {DXGI_FORMAT_D16_UNORM, GL_DEPTH_COMPONENT16, GL_DEPTH_COMPONENT, GL_UNSIGNED_SHORT, 2, false, true,
     D3D11_FORMAT_SUPPORT_TEXTURE2D | D3D11_FORMAT_SUPPORT_DEPTH_STENCIL | D3D11_FORMAT_SUPPORT_MULTISAMPLE_RENDERTARGET,
     nullptr, 0, false},
};

struct CoreState {
  std::recursive_mutex lock;
  int users = 0;
  // Headless: one EGL display and context for the process.
  EGLDisplay display = EGL_NO_DISPLAY;
  EGLContext eglContext = EGL_NO_CONTEXT;
  // Window: the SDL GL context of the window it was made in.
  SDL_GLContext sdlContext = nullptr;
  SDL_Window* sdlWindow = nullptr;
  bool keeper = false;  // sdlWindow is the hidden window the context moved to
  // The thread that made the context current for a device: the one that draws with it.
  std::thread::id owner;
  // Deletions that could not bind the context because another thread held it current; `anyQueued`
  // lets the holder's draws skip the lock while there are none.
  std::vector<GlName> queued;
  std::atomic<bool> anyQueued{false};
  bool probed = false;
  std::string renderer;
  bool clipControl = false;
  bool copyImage = false;
  bool forceNoClipControl = false;
  int maxSamples = 1;
  int maxTextureSize = 0;     // the driver's largest texture side
  int forcedTextureSize = 0;  // a test's smaller one, 0 none
};

CoreState& Core() {
  static CoreState* core = new CoreState;
  return *core;
}

bool MakeEglContext(CoreState& c) {
  if (c.eglContext != EGL_NO_CONTEXT) {
    return eglMakeCurrent(c.display, EGL_NO_SURFACE, EGL_NO_SURFACE, c.eglContext) == EGL_TRUE;
  }
  if (!epoxy_has_egl_extension(EGL_NO_DISPLAY, "EGL_MESA_platform_surfaceless")) return false;
  c.display = eglGetPlatformDisplayEXT(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
  if (c.display == EGL_NO_DISPLAY) return false;
  EGLint major = 0, minor = 0;
  if (!eglInitialize(c.display, &major, &minor)) {
    c.display = EGL_NO_DISPLAY;
    return false;
  }
  if (!epoxy_has_egl_extension(c.display, "EGL_KHR_surfaceless_context") ||
      !epoxy_has_egl_extension(c.display, "EGL_KHR_no_config_context") || !eglBindAPI(EGL_OPENGL_API)) {
    eglTerminate(c.display);
    c.display = EGL_NO_DISPLAY;
    return false;
  }
  const EGLint attributes[] = {EGL_CONTEXT_MAJOR_VERSION, 3, EGL_CONTEXT_MINOR_VERSION, 3,
                               EGL_CONTEXT_OPENGL_PROFILE_MASK, EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT, EGL_NONE};
  c.eglContext = eglCreateContext(c.display, EGL_NO_CONFIG_KHR, EGL_NO_CONTEXT, attributes);
  if (c.eglContext == EGL_NO_CONTEXT) {
    eglTerminate(c.display);
    c.display = EGL_NO_DISPLAY;
    return false;
  }
  return eglMakeCurrent(c.display, EGL_NO_SURFACE, EGL_NO_SURFACE, c.eglContext) == EGL_TRUE;
}

// The context SDL makes next: OpenGL 3.3 core, double-buffered.
void AskForCoreContext() {
  VZ_SDL(SDL_GL_SetAttribute)(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
  VZ_SDL(SDL_GL_SetAttribute)(SDL_GL_CONTEXT_MINOR_VERSION, 3);
  VZ_SDL(SDL_GL_SetAttribute)(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
  VZ_SDL(SDL_GL_SetAttribute)(SDL_GL_DOUBLEBUFFER, 1);
}

// `sdl` is the window's GL window (GlWindowFor), made before the core's lock was taken.
bool MakeWindowContext(CoreState& c, SDL_Window* sdl) {
  if (c.sdlContext) return VZ_SDL(SDL_GL_MakeCurrent)(c.sdlWindow, c.sdlContext) == 0;
  if (!sdl) return false;
  AskForCoreContext();
  c.sdlContext = VZ_SDL(SDL_GL_CreateContext)(sdl);
  if (!c.sdlContext) return false;
  c.sdlWindow = sdl;
  return VZ_SDL(SDL_GL_MakeCurrent)(sdl, c.sdlContext) == 0;
}

// What the first context tells of the driver.
void ReadDriver(CoreState& c) {
  if (c.probed) return;
  c.probed = true;
  const char* renderer = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
  c.renderer = renderer ? renderer : "OpenGL";
  c.clipControl = epoxy_gl_version() >= 45 || epoxy_has_gl_extension("GL_ARB_clip_control");
  c.copyImage = epoxy_gl_version() >= 43 || epoxy_has_gl_extension("GL_ARB_copy_image");
  GLint samples = 1;
  glGetIntegerv(GL_MAX_SAMPLES, &samples);
  c.maxSamples = samples < 1 ? 1 : samples;
  GLint side = 0;
  glGetIntegerv(GL_MAX_TEXTURE_SIZE, &side);
  c.maxTextureSize = side;
}

bool MakeCurrent(CoreState& c, SDL_Window* sdl) {
  bool ok = Gpu_IsHeadless() ? MakeEglContext(c) : MakeWindowContext(c, sdl);
  if (ok) {
    c.owner = std::this_thread::get_id();
    ReadDriver(c);
  }
  return ok;
}

// The window's SDL window made again with GL when no context exists yet. The window module is
// asked without the core's lock: a window's end forgets the context with the window table's lock
// held, so the core never waits for that lock while it holds its own.
SDL_Window* GlWindowFor(CoreState& c, HWND window) {
  if (Gpu_IsHeadless() || !window) return nullptr;
  {
    std::lock_guard<std::recursive_mutex> lock(c.lock);
    if (c.sdlContext) return nullptr;
  }
  return Window_EnsureGlWindow(window);
}

// Whether the context is the calling thread's current one.
bool IsCurrentHere(const CoreState& c) {
  if (c.eglContext != EGL_NO_CONTEXT && eglGetCurrentContext() == c.eglContext) return true;
  return c.sdlContext && VZ_SDL(SDL_GL_GetCurrentContext)() == c.sdlContext;
}

// With the context current on this thread.
void DeleteNow(const GlName& n) {
  switch (n.kind) {
    case GlKind::kTexture: glDeleteTextures(1, &n.name); break;
    case GlKind::kRenderbuffer: glDeleteRenderbuffers(1, &n.name); break;
    case GlKind::kBuffer: glDeleteBuffers(1, &n.name); break;
    case GlKind::kFramebuffer: glDeleteFramebuffers(1, &n.name); break;
    case GlKind::kVertexArray: glDeleteVertexArrays(1, &n.name); break;
    case GlKind::kSampler: glDeleteSamplers(1, &n.name); break;
    case GlKind::kProgram: glDeleteProgram(n.name); break;
    case GlKind::kShader: glDeleteShader(n.name); break;
  }
}

// With the core's lock held and the context current on this thread.
void DeleteQueuedHere(CoreState& c) {
  if (!c.anyQueued.load(std::memory_order_relaxed)) return;
  for (const GlName& n : c.queued) DeleteNow(n);
  c.queued.clear();
  c.anyQueued.store(false, std::memory_order_relaxed);
}

// The context is gone, and its names with it. With the core's lock held.
void ForgetQueued(CoreState& c) {
  c.queued.clear();
  c.anyQueued.store(false, std::memory_order_relaxed);
}

}  // namespace

const GlFormat* Gl_Format(DXGI_FORMAT format) {
  for (const GlFormat& f : kFormats)
    if (f.dxgi == format) return &f;
  return nullptr;
}

UINT Gl_FormatSupport(DXGI_FORMAT format, bool recording) {
  const GlFormat* f = Gl_Format(format);
  if (!f) return 0;
  if (!recording && f->extension && !GlCore_HasExtension(f->extension)) return 0;
  return f->support;
}

UINT Gl_RowBytes(const GlFormat& f, UINT width) {
  return f.compressed ? (width + 3) / 4 * static_cast<UINT>(f.bytes) : width * static_cast<UINT>(f.bytes);
}

UINT Gl_Rows(const GlFormat& f, UINT height) { return f.compressed ? (height + 3) / 4 : height; }

bool Gl_OutOfMemory() {
  bool out = false;
  // A lost context answers its own error for ever: a bounded number are taken.
  for (int i = 0; i < 16; ++i) {
    const GLenum e = glGetError();
    if (e == GL_NO_ERROR) break;
    out = out || e == GL_OUT_OF_MEMORY;
  }
  return out;
}

bool GlCore_Acquire(HWND window) {
  CoreState& c = Core();
  SDL_Window* sdl = GlWindowFor(c, window);
  std::lock_guard<std::recursive_mutex> lock(c.lock);
  if (!MakeCurrent(c, sdl)) return false;
  DeleteQueuedHere(c);
  ++c.users;
  return true;
}

void GlCore_Release() {
  CoreState& c = Core();
  std::lock_guard<std::recursive_mutex> lock(c.lock);
  if (c.users > 0) --c.users;
  if (c.users == 0 && c.sdlContext) {
    VZ_SDL(SDL_GL_MakeCurrent)(c.sdlWindow, nullptr);
    VZ_SDL(SDL_GL_DeleteContext)(c.sdlContext);
    ForgetQueued(c);
    if (c.keeper) VZ_SDL(SDL_DestroyWindow)(c.sdlWindow);
    c.sdlContext = nullptr;
    c.sdlWindow = nullptr;
    c.keeper = false;
  }
}

bool GlCore_Current() {
  CoreState& c = Core();
  return c.eglContext != EGL_NO_CONTEXT || c.sdlContext != nullptr;
}

GlBound::GlBound() {
  CoreState& c = Core();
  lock_ = std::unique_lock<std::recursive_mutex>(c.lock);
  if (IsCurrentHere(c)) {
    bound_ = true;
    DeleteQueuedHere(c);
    return;
  }
  if (c.eglContext != EGL_NO_CONTEXT) {
    previous_[0] = eglGetCurrentDisplay();
    previous_[1] = eglGetCurrentContext();
    previous_[2] = eglGetCurrentSurface(EGL_DRAW);
    previous_[3] = eglGetCurrentSurface(EGL_READ);
    bound_ = eglMakeCurrent(c.display, EGL_NO_SURFACE, EGL_NO_SURFACE, c.eglContext) == EGL_TRUE;
  } else if (c.sdlContext) {
    previous_[0] = VZ_SDL(SDL_GL_GetCurrentWindow)();
    previous_[1] = VZ_SDL(SDL_GL_GetCurrentContext)();
    bound_ = VZ_SDL(SDL_GL_MakeCurrent)(c.sdlWindow, c.sdlContext) == 0;
  }
  // The thread that draws keeps the context; any other gets back what it had, so that the context
  // is free for the drawing thread again.
  restore_ = bound_ && std::this_thread::get_id() != c.owner;
  if (bound_) DeleteQueuedHere(c);
}

GlBound::~GlBound() {
  if (!restore_) return;
  CoreState& c = Core();
  if (c.eglContext != EGL_NO_CONTEXT) {
    if (previous_[1] != EGL_NO_CONTEXT)
      eglMakeCurrent(previous_[0], previous_[2], previous_[3], previous_[1]);
    else
      eglMakeCurrent(c.display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
  } else if (c.sdlContext) {
    Gpu_RestoreBinding(static_cast<SDL_Window*>(previous_[0]), previous_[1]);
  }
}

void Gl_Delete(std::span<const GlName> names) {
  bool any = false;
  for (const GlName& n : names) any = any || n.name;
  if (!any) return;
  CoreState& c = Core();
  GlBound bound;
  for (const GlName& n : names) {
    if (!n.name) continue;
    if (bound) DeleteNow(n);
    else if (GlCore_Current()) c.queued.push_back(n);  // held by another thread: its names wait
  }
  c.anyQueued.store(!c.queued.empty(), std::memory_order_release);
}

void GlCore_DeleteQueued() {
  CoreState& c = Core();
  if (!c.anyQueued.load(std::memory_order_acquire)) return;
  std::lock_guard<std::recursive_mutex> lock(c.lock);
  if (IsCurrentHere(c)) DeleteQueuedHere(c);
}

const std::string& GlCore_Renderer() { return Core().renderer; }

bool GlCore_IsSoftwareRasterizer() { return Gpu_IsSoftwareRenderer(Core().renderer); }

namespace {

// Without a context yet, a window system's renderer is learnt in a hidden window of the probe's
// own where one can be made: the program's window is made again with GL only for a device, not for
// a choice that then draws without one. Called with the core's lock held.
bool ProbeInHiddenWindow(CoreState& c) {
  if (!Video_IsVideoThread()) return false;
  SDL_Window* probe = VZ_SDL(SDL_CreateWindow)("", 0, 0, 1, 1, SDL_WINDOW_HIDDEN | SDL_WINDOW_OPENGL);
  if (!probe) return false;
  SDL_Window* const previousWindow = VZ_SDL(SDL_GL_GetCurrentWindow)();
  const SDL_GLContext previous = VZ_SDL(SDL_GL_GetCurrentContext)();
  AskForCoreContext();
  const SDL_GLContext context = VZ_SDL(SDL_GL_CreateContext)(probe);
  const bool ok = context && VZ_SDL(SDL_GL_MakeCurrent)(probe, context) == 0;
  if (ok) ReadDriver(c);
  if (context) {
    VZ_SDL(SDL_GL_MakeCurrent)(previousWindow, previous);
    VZ_SDL(SDL_GL_DeleteContext)(context);
  }
  VZ_SDL(SDL_DestroyWindow)(probe);
  return ok;
}

}  // namespace

bool GlCore_Probe(HWND window) {
  CoreState& c = Core();
  {
    std::lock_guard<std::recursive_mutex> lock(c.lock);
    if (c.probed) return true;
    if (!Gpu_IsHeadless() && !c.sdlContext && window && ProbeInHiddenWindow(c)) return true;
  }
  SDL_Window* sdl = GlWindowFor(c, window);
  std::lock_guard<std::recursive_mutex> lock(c.lock);
  if (c.probed) return true;
  if (!MakeCurrent(c, sdl)) return false;
  if (c.users == 0) {
    ++c.users;
    GlCore_Release();
  }
  return true;
}

void GlCore_ForgetWindow(SDL_Window* window) {
  CoreState& c = Core();
  std::lock_guard<std::recursive_mutex> lock(c.lock);
  if (!c.sdlContext || c.sdlWindow != window || c.keeper) return;
  SDL_Window* keeper = VZ_SDL(SDL_CreateWindow)("", 0, 0, 1, 1, SDL_WINDOW_HIDDEN | SDL_WINDOW_OPENGL);
  if (!keeper) return;
  VZ_SDL(SDL_GL_MakeCurrent)(keeper, c.sdlContext);
  c.sdlWindow = keeper;
  c.keeper = true;
}

bool GlCore_HasClipControl() { return Core().clipControl && !Core().forceNoClipControl; }
bool GlCore_HasCopyImage() { return Core().copyImage; }
bool GlCore_HasExtension(const char* name) { return GlCore_Current() && epoxy_has_gl_extension(name); }
int GlCore_MaxSamples() { return Core().maxSamples; }
int GlCore_MaxTextureSize() {
  const CoreState& c = Core();
  return c.forcedTextureSize > 0 ? std::min(c.forcedTextureSize, c.maxTextureSize) : c.maxTextureSize;
}
void GlCore_ForceMaxTextureSize(int side) { Core().forcedTextureSize = side; }
void GlCore_ForceNoClipControl(bool force) { Core().forceNoClipControl = force; }

void GlCore_SwapWindow(HWND window, int interval) {
  CoreState& c = Core();
  if (!c.sdlContext || Window_SdlWindowOf(window) != c.sdlWindow) return;
  VZ_SDL(SDL_GL_SetSwapInterval)(interval);
  VZ_SDL(SDL_GL_SwapWindow)(c.sdlWindow);
}

void GlCore_WindowSize(HWND window, int* width, int* height) {
  *width = *height = 0;
  CoreState& c = Core();
  if (c.sdlContext && Window_SdlWindowOf(window) == c.sdlWindow)
    VZ_SDL(SDL_GL_GetDrawableSize)(c.sdlWindow, width, height);
}

GLuint Gl_Compile(GLenum stage, const std::string& source) {
  GLuint shader = glCreateShader(stage);
  const char* text = source.c_str();
  glShaderSource(shader, 1, &text, nullptr);
  glCompileShader(shader);
  GLint ok = 0;
  glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
  if (!ok) {
    char log[2048] = {};
    glGetShaderInfoLog(shader, sizeof(log) - 1, nullptr, log);
    std::fprintf(stderr, "GLSL %s shader does not compile: %s\n",
                 stage == GL_VERTEX_SHADER ? "vertex" : stage == GL_GEOMETRY_SHADER ? "geometry" : "pixel", log);
    glDeleteShader(shader);
    return 0;
  }
  return shader;
}

void Gl_SinglePixelPoints() {
  glDisable(GL_PROGRAM_POINT_SIZE);
  glPointSize(1.0f);
}

}  // namespace vzplat::gpu

namespace vzplat {
void Gpu_TestWithoutClipControl(bool without) { gpu::GlCore_ForceNoClipControl(without); }
void Gpu_TestWithMaxTextureSize(int side) { gpu::GlCore_ForceMaxTextureSize(side); }
}  // namespace vzplat

namespace vzplat {

void Gpu_ForgetWindow(SDL_Window* window) { gpu::GlCore_ForgetWindow(window); }

// Under the core's lock: while another thread has the context bound for a deletion, the binding
// waits until that thread gave it back. Binding the core's context is a use of it.
void Gpu_RestoreBinding(SDL_Window* window, void* context) {
  gpu::CoreState& c = gpu::Core();
  std::lock_guard<std::recursive_mutex> lock(c.lock);
  if (VZ_SDL(SDL_GL_MakeCurrent)(window, context) == 0 && context && context == c.sdlContext)
    gpu::DeleteQueuedHere(c);
}

// Renderers that rasterize on the processor, by a word of their GL renderer string: Mesa's
// llvmpipe (also lavapipe's Vulkan device under zink, "zink (llvmpipe (LLVM ...))", and a virgl
// guest's host renderer when it is one), softpipe, swrast ("Software Rasterizer" in older Mesa),
// and Microsoft's basic render driver, which Mesa's D3D12 driver reports on a virtual machine
// whose host has no GPU: "D3D12 (Microsoft Basic Render Driver)". A word, not the driver: virgl,
// SVGA3D and D3D12 name the host's GPU otherwise.
bool Gpu_IsSoftwareRenderer(const std::string& renderer) {
  static constexpr std::string_view kWords[] = {"llvmpipe", "softpipe", "swrast", "software rasterizer",
                                                "basic render driver"};
  std::string name = renderer;
  for (char& ch : name) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  for (std::string_view word : kWords)
    if (name.find(word) != std::string::npos) return true;
  return false;
}

}  // namespace vzplat
