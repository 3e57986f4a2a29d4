// The hardware device's inside: the recorder (script, trace, failure injection), the GL core
// (context, formats, helpers) and the COM object base that the Direct3D 11 and DXGI faces share.
// The GL core knows nothing of Direct3D 11, so that other faces can stand on it.
#pragma once

#include <epoxy/gl.h>

#include <cstdio>
#include <map>
#include <mutex>
#include <span>
#include <string>
#include <vector>

#include "vzplat/D3D11.h"
#include "vzplat/Gpu.h"

namespace vzplat::gpu {

// ---- Recorder ------------------------------------------------------------------------------------

struct ScriptOutput {
  std::u16string name;
  RECT rect;
  bool attached;
};
struct ScriptAdapter {
  std::u16string description;
  SIZE_T videoMemory;
  std::vector<ScriptOutput> outputs;
  bool software = false;  // DXGI's software flag
};
struct Script {
  D3D_FEATURE_LEVEL featureLevel = D3D_FEATURE_LEVEL_11_1;
  int factoryLevel = 2;
  std::map<std::string, bool> interfaces;  // absent: present
  std::vector<ScriptAdapter> adapters;
  std::map<int, UINT> formats;
  std::map<std::pair<int, int>, UINT> multisample;
};

// The Direct3D 9 face's statements of a device script ("d3d9..."): `known` tells whether the words
// are one; false with a reason for one that cannot be read. Reset forgets them all.
bool Script9_Line(const std::vector<std::string>& words, bool* known, std::string* error);
void Script9_Reset();

bool Record_Active();
const Script& Record_Script();
// Whether the optional interface exists: in recording mode as the script says, else `glAnswer`.
bool Record_HasInterface(const char* name, bool glAnswer);
// A new object's name in the trace: "Texture2D#3".
std::string Record_Name(const char* kind);
void Record_Line(const std::string& line);
// The injected failure of this call of `method`, if any (counts the call).
bool Failure_Take(const char* method, HRESULT* result);

// Trace argument text.
std::string ArgText(int v);
std::string ArgText(unsigned v);
std::string ArgText(long v);
std::string ArgText(unsigned long v);
std::string ArgText(float v);
std::string ArgText(const void* p);
std::string ResultText(HRESULT hr);

// The name an object carries in the trace.
struct Named {
  std::string traceName;
  virtual ~Named() = default;
};
std::string ObjText(IUnknown* object);
// A call's result, followed by the object it made when it made one.
std::string ResultText(HRESULT hr, IUnknown* made);

template <class... A>
std::string Args(const A&... a) {
  std::string out;
  ((out += (out.empty() ? "" : ", ") + a), ...);
  return out;
}
// One trace line (recording mode only): "Object.Method(args)" with " -> result" when given.
void Trace(const std::string& object, const char* method, const std::string& args, const std::string& result = "");
inline bool Tracing() { return Record_Active(); }

// ---- GL core -------------------------------------------------------------------------------------

// How a DXGI format lives in GL.
struct GlFormat {
  DXGI_FORMAT dxgi;
  GLenum internal;
  GLenum format;  // of uploads and read-backs
  GLenum type;
  int bytes;        // per pixel; per 4 x 4 block when compressed
  bool compressed;
  bool depth;
  UINT support;     // D3D11_FORMAT_SUPPORT bits
  const char* extension;  // needed beyond GL 3.3, or null
  // Vertex input: components, normalised.
  int components;
  bool normalized;
};
const GlFormat* Gl_Format(DXGI_FORMAT format);
// What the device supports of a format: the table's bits when GL has it (all of them in recording
// mode, where no GL is asked), else 0.
UINT Gl_FormatSupport(DXGI_FORMAT format, bool recording);
// Bytes of one row of `width` pixels (of blocks for compressed formats) and the row count.
UINT Gl_RowBytes(const GlFormat& f, UINT width);
UINT Gl_Rows(const GlFormat& f, UINT height);
// Takes the errors GL has recorded: true when one said it is out of memory.
bool Gl_OutOfMemory();

// The context. A device holds it from creation to release; the headless (EGL) context outlives
// devices, a window's goes with the last device.
bool GlCore_Acquire(HWND window);
void GlCore_Release();
bool GlCore_Current();
// The context current on the calling thread for the life of the scope, for code that may run when
// something else took the thread's binding (a release after a window's own GL use) or on another
// thread (a back end ended from there). False when it cannot be had (none exists, or another
// thread holds it): the caller then calls no GL. The thread that drew with the context keeps it
// afterwards; another gets back what it had. The core's lock is held for the scope: another thread
// that ends objects waits for the context. Deletions queued for the holder are made on binding.
class GlBound {
 public:
  GlBound();
  ~GlBound();
  GlBound(const GlBound&) = delete;
  GlBound& operator=(const GlBound&) = delete;
  explicit operator bool() const { return bound_; }

 private:
  std::unique_lock<std::recursive_mutex> lock_;
  bool bound_ = false;
  bool restore_ = false;
  void* previous_[4] = {};  // the thread's display, context and surfaces (or window and context)
};
// The kinds of GL object the device makes, and one object to delete.
enum class GlKind { kTexture, kRenderbuffer, kBuffer, kFramebuffer, kVertexArray, kSampler, kProgram, kShader };
struct GlName {
  GlKind kind;
  GLuint name;
};
// Deletes GL objects (zero names are skipped), binding the context for it (GlBound). Where another
// thread holds the context (the drawing thread keeps it while a back end ends on another thread),
// the names wait for that thread, which deletes them at its next use of the context.
void Gl_Delete(std::span<const GlName> names);
inline void Gl_Delete(GlKind kind, GLuint name) {
  const GlName one{kind, name};
  Gl_Delete(std::span<const GlName>(&one, 1));
}
// Makes the deletions queued for the thread that holds the context, when it is current here. Every
// draw, clear, flush and present of the faces calls it; so do binding and making a device.
void GlCore_DeleteQueued();
// The renderer string, from the first context made; empty when none could be made.
const std::string& GlCore_Renderer();
// Whether that renderer rasterizes on the processor (see Gpu_IsSoftwareRenderer).
bool GlCore_IsSoftwareRasterizer();
// Makes a context just to learn the renderer (adapters are listed before the device exists).
bool GlCore_Probe(HWND window);
bool GlCore_HasClipControl();
bool GlCore_HasCopyImage();
bool GlCore_HasExtension(const char* name);
int GlCore_MaxSamples();
// The largest texture side the driver takes (GL_MAX_TEXTURE_SIZE), once a context was made.
int GlCore_MaxTextureSize();
void GlCore_ForceMaxTextureSize(int side);
// The window the context draws in (null when headless); swaps its buffers.
void GlCore_SwapWindow(HWND window, int interval);
void GlCore_WindowSize(HWND window, int* width, int* height);
// Compiles GLSL text for a stage; 0 with the driver's message on standard error when it does not.
GLuint Gl_Compile(GLenum stage, const std::string& source);
// Test hook: behave as a driver without clip control (the device then flips itself).
void GlCore_ForceNoClipControl(bool force);
// The primitive mode of a topology the device has no GL mode for: GL_POINTS is 0, the value of
// GL_NONE, so "none" needs a value of its own.
inline constexpr GLenum kGlNoMode = ~GLenum(0);
// Points as Direct3D rasterises them: one pixel, whatever the program writes.
void Gl_SinglePixelPoints();

// ---- COM objects ---------------------------------------------------------------------------------

// Reference counting and interface queries for a single-inheritance chain of interfaces.
template <class Interface>
struct ComObject : Interface {
  ULONG refs = 1;
  std::string name;

  virtual ~ComObject() = default;
  // Whether the object answers the interface (a base of Interface).
  virtual bool Answers(REFIID id) = 0;

  HRESULT QueryInterface(REFIID id, void** out) override {
    if (!out) return E_POINTER;
    if (IsEqualGUID(id, IID_IUnknown) || Answers(id)) {
      AddRef();
      *out = static_cast<Interface*>(this);
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return ++refs; }
  ULONG Release() override {
    ULONG left = --refs;
    if (left == 0) delete this;
    return left;
  }
};

}  // namespace vzplat::gpu
