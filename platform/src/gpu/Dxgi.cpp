// The DXGI face (factory, the one adapter, outputs, swap chains) and the entry points of "dxgi.dll"
// and "d3d11.dll". What has no meaning here is answered as a healthy machine answers: one adapter
// named after the GL renderer, the displays as its outputs, no device loss.
#include <chrono>
#include <cstring>
#include <mutex>
#include <thread>

#include "WindowInternal.h"
#include "gpu/D3D11Context.h"
#include "gpu/Dxgi.h"
#include "vzplat/WinUser.h"

namespace vzplat::gpu {

namespace {

// Each byte becomes one UTF-16 unit with no decoding, so the UTF-8 bytes C3 A9 give two units. The
// loop variable is unsigned because a signed char would sign-extend: byte E9 would become FFE9
// instead of 00E9.
std::u16string Widen(const std::string& s) {
  std::u16string out;
  for (unsigned char c : s) out += static_cast<char16_t>(c);
  return out;
}

// Headless, one virtual output holds every window.
constexpr RECT kVirtualOutput{0, 0, 16384, 16384};

// A plain value that each Output copies, so an Output goes on describing the display as it was
// when it was enumerated.
struct OutputInfo {
  std::u16string name;
  RECT rect;
  bool attached;
};

// `data` carries the address of the vector in OutputsOf. TRUE keeps the enumeration going, so a
// monitor whose info cannot be read is skipped without ending the list.
BOOL CALLBACK AddMonitor(HMONITOR monitor, HDC, LPRECT, LPARAM data) {
  MONITORINFOEXW info{};
  // GetMonitorInfoW goes by cbSize to tell the EX structure, which has szDevice, from the plain
  // one. It must be set before the call.
  info.cbSize = sizeof(info);
  if (GetMonitorInfoW(monitor, reinterpret_cast<LPMONITORINFO>(&info)))
    reinterpret_cast<std::vector<OutputInfo>*>(data)->push_back({info.szDevice, info.rcMonitor, true});
  return TRUE;
}

// The outputs of adapter `index`: the script's, the virtual one, or the displays.
std::vector<OutputInfo> OutputsOf(UINT index) {
  std::vector<OutputInfo> outputs;
  if (Record_Active()) {
    const Script& s = Record_Script();
    // A script without adapters stands for one default adapter with one output, as in AdapterCount
    // and Describe. An index past a script's list gives no outputs.
    if (s.adapters.empty()) {
      outputs.push_back({u"\\\\.\\DISPLAY1", kVirtualOutput, true});
    } else if (index < s.adapters.size()) {
      for (const ScriptOutput& o : s.adapters[index].outputs) outputs.push_back({o.name, o.rect, o.attached});
    }
    return outputs;
  }
  // Outside recording there is just adapter 0. Any other index gets an empty list, which
  // EnumOutputs turns into DXGI_ERROR_NOT_FOUND.
  if (index != 0) return outputs;
  if (!Gpu_IsHeadless()) EnumDisplayMonitors(nullptr, nullptr, AddMonitor, reinterpret_cast<LPARAM>(&outputs));
  // Covers both headless runs and an enumeration that found nothing, so outside recording adapter
  // 0 has at least one output.
  if (outputs.empty()) outputs.push_back({u"\\\\.\\DISPLAY1", kVirtualOutput, true});
  return outputs;
}

UINT AdapterCount() {
  if (Record_Active()) return Record_Script().adapters.empty() ? 1u : static_cast<UINT>(Record_Script().adapters.size());
  // The first successful probe also reads the renderer string and the driver's limits, so the name
  // is known by the time an Adapter describes itself. Later calls return on the probed flag
  // without making a context.
  return GlCore_Probe(MainWindow()) ? 1u : 0u;
}

// The frame kept by the last Present that had no window to show it in.
struct KeptFrame {
  // Guards both `frame` and `kept`: Present writes them, and the Gpu_ functions at the end read
  // and reset them, possibly from another thread.
  std::mutex lock;
  GpuFrame frame;
  bool kept = false;
};
KeptFrame& Kept() {
  // Allocated on first use and not freed, so a Present during the program's static destruction
  // still finds a live lock.
  static KeptFrame* kept = new KeptFrame;
  return *kept;
}

}  // namespace

HWND MainWindow() { return Window_First(); }

// ---- Output --------------------------------------------------------------------------------------

struct Output final : ComObject<IDXGIOutput1>, Named {
  OutputInfo info;
  explicit Output(const OutputInfo& i) : info(i) { traceName = Record_Active() ? Record_Name("Output") : "Output"; }
  bool Answers(REFIID id) override {
    if (id == IID_IDXGIOutput1) return Record_HasInterface("IDXGIOutput1", false);
    return id == IID_IDXGIOutput || id == IID_IDXGIObject;
  }
  HRESULT GetDesc(DXGI_OUTPUT_DESC* desc) override {
    HRESULT hr = S_OK;
    // When Failure_Take returns true the work is skipped and the result it left in hr is returned;
    // the other methods use the same pattern. A null desc is not an error here: the call is traced
    // and succeeds with nothing filled.
    if (!Failure_Take("OutputGetDesc", &hr) && desc) {
      std::memset(desc, 0, sizeof(*desc));
      // DeviceName holds 32 units. Stopping at 31 leaves the last one zero from the memset, so a
      // longer name is cut but still terminated.
      for (size_t i = 0; i < info.name.size() && i < 31; ++i) desc->DeviceName[i] = info.name[i];
      desc->DesktopCoordinates = info.rect;
      desc->AttachedToDesktop = info.attached ? TRUE : FALSE;
      desc->Rotation = DXGI_MODE_ROTATION_IDENTITY;
    }
    Trace(traceName, "GetDesc", "ptr", ResultText(hr));
    return hr;
  }
  // The swap interval of Present stands for the wait; alone, the nearest 60 Hz tick.
  HRESULT WaitForVBlank() override {
    HRESULT hr = S_OK;
    Failure_Take("WaitForVBlank", &hr);
    Trace(traceName, "WaitForVBlank", "", ResultText(hr));
    // A recorded run or a failed call returns at once; the sleep is for real runs.
    if (SUCCEEDED(hr) && !Record_Active()) {
      using namespace std::chrono;
      const auto period = nanoseconds(16666667);
      const auto now = steady_clock::now().time_since_epoch();
      // Ticks are counted from the steady clock's epoch, so all outputs share them. At 40,000,000
      // ns the remainder is 6,666,666, so the sleep is 10,000,001 ns and ends on 50,000,001, three
      // whole periods. Exactly on a tick it sleeps a full period, not zero.
      std::this_thread::sleep_for(period - now % period);
    }
    return hr;
  }
};

// ---- Adapter -------------------------------------------------------------------------------------

struct Adapter final : ComObject<IDXGIAdapter4>, Named {
  // Both factory methods check this against AdapterCount before they make an Adapter, which is
  // what lets Describe and GetDesc1 index the script's list directly.
  UINT index;
  explicit Adapter(UINT i) : index(i) { traceName = Record_Active() ? Record_Name("Adapter") : "Adapter"; }
  bool Answers(REFIID id) override {
    if (id == IID_IDXGIAdapter || id == IID_IDXGIObject) return true;
    if (id == IID_IDXGIAdapter1) return Record_HasInterface("IDXGIAdapter1", true);
    if (id == IID_IDXGIAdapter2) return Record_HasInterface("IDXGIAdapter2", false);
    if (id == IID_IDXGIAdapter3) return Record_HasInterface("IDXGIAdapter3", false);
    if (id == IID_IDXGIAdapter4) return Record_HasInterface("IDXGIAdapter4", false);
    return false;
  }
  HRESULT QueryInterface(REFIID id, void** out) override {
    // The base class does the lookup and the reference counting. This override adds a trace line
    // for the versioned interfaces; a query for another id leaves no line.
    HRESULT hr = ComObject<IDXGIAdapter4>::QueryInterface(id, out);
    if (id == IID_IDXGIAdapter1 || id == IID_IDXGIAdapter2 || id == IID_IDXGIAdapter3 || id == IID_IDXGIAdapter4)
      Trace(traceName, "QueryInterface",
            id == IID_IDXGIAdapter1   ? "IDXGIAdapter1"
            : id == IID_IDXGIAdapter2 ? "IDXGIAdapter2"
            : id == IID_IDXGIAdapter3 ? "IDXGIAdapter3"
                                      : "IDXGIAdapter4",
            ResultText(hr));
    return hr;
  }
  // The list is built anew on each call, so a change of displays shows in the next enumeration. A
  // program counts `i` up until DXGI_ERROR_NOT_FOUND. The new Output's first reference belongs to
  // the caller.
  HRESULT EnumOutputs(UINT i, IDXGIOutput** output) override {
    HRESULT hr = S_OK;
    *output = nullptr;
    if (!Failure_Take("EnumOutputs", &hr)) {
      std::vector<OutputInfo> outputs = OutputsOf(index);
      if (i < outputs.size()) *output = new Output(outputs[i]);
      else hr = DXGI_ERROR_NOT_FOUND;
    }
    Trace(traceName, "EnumOutputs", ArgText(i), ResultText(hr, *output));
    return hr;
  }
  HRESULT GetDesc(DXGI_ADAPTER_DESC* desc) override {
    HRESULT hr = S_OK;
    if (!Failure_Take("AdapterGetDesc", &hr) && desc) Describe(desc);
    Trace(traceName, "GetDesc", "ptr", ResultText(hr));
    return hr;
  }
  // A GL renderer that rasterizes on the processor is a software adapter.
  HRESULT GetDesc1(DXGI_ADAPTER_DESC1* desc) override {
    HRESULT hr = S_OK;
    if (!Failure_Take("AdapterGetDesc1", &hr) && desc) {
      // Describe clears and fills just the DXGI_ADAPTER_DESC part of the structure, so Flags has
      // to be written here.
      Describe(desc);
      const Script& script = Record_Script();
      // In recording the script decides, and a script without adapters counts as hardware.
      // Otherwise the GL renderer's name decides, by the words in Gpu_IsSoftwareRenderer.
      const bool software = Record_Active() ? !script.adapters.empty() && script.adapters[index].software
                                            : GlCore_IsSoftwareRasterizer();
      desc->Flags = software ? DXGI_ADAPTER_FLAG_SOFTWARE : DXGI_ADAPTER_FLAG_NONE;
    }
    Trace(traceName, "GetDesc1", "ptr", ResultText(hr));
    return hr;
  }

 private:
  void Describe(DXGI_ADAPTER_DESC* desc) {
    std::memset(desc, 0, sizeof(*desc));
    std::u16string text;
    if (Record_Active()) {
      const Script& s = Record_Script();
      text = s.adapters.empty() ? u"Recording Adapter" : s.adapters[index].description;
      // The default is a fixed 268,435,456 bytes, not a figure asked of the driver. The shift is
      // done in SIZE_T.
      desc->DedicatedVideoMemory = s.adapters.empty() ? SIZE_T{256} << 20 : s.adapters[index].videoMemory;
    } else {
      text = Widen(GlCore_Renderer());
      desc->DedicatedVideoMemory = SIZE_T{256} << 20;
    }
    // Description holds 128 units; the last stays zero as the terminator.
    for (size_t i = 0; i < text.size() && i < 127; ++i) desc->Description[i] = text[i];
    // Adding one gives each adapter its own LUID and keeps adapter 0 from having an all-zero one.
    desc->AdapterLuid = {index + 1, 0};
  }
};

// ---- Swap chain ----------------------------------------------------------------------------------

struct SwapChain final : ComObject<IDXGISwapChain1>, Named {
  // A counted reference, taken in the constructor and dropped last in the destructor.
  Device* device;
  DXGI_SWAP_CHAIN_DESC desc{};
  // One texture serves as the back buffer whatever BufferCount says. It is null after a MakeBuffer
  // that failed; Present then does nothing beyond its trace line and GetBuffer refuses.
  Texture2D* buffer = nullptr;
  bool fullscreen = false;

  SwapChain(Device* d, const DXGI_SWAP_CHAIN_DESC& description) : device(d), desc(description) {
    device->AddRef();
    traceName = Record_Active() ? Record_Name("SwapChain") : "SwapChain";
  }
  ~SwapChain() override {
    // The window leaves full screen first, because ShowFullscreen reads device->gl and so needs
    // the device still held.
    if (fullscreen) ShowFullscreen(false);
    if (buffer) buffer->Release();
    device->Release();
  }
  // Full-screen state is SDL's desktop full screen of the window the device draws in.
  void ShowFullscreen(bool full) {
    if (device->gl && !Gpu_IsHeadless()) Window_SetSwapChainFullscreen(desc.OutputWindow, full);
  }
  // Headless or recording, the presented picture is kept where tests can read it.
  void KeepFrame(UINT interval) {
    const TextureData& t = buffer->data;
    // The picture is read into a local vector before the lock is taken, so a slow read back from
    // GL does not hold up a thread asking for the kept frame.
    std::vector<unsigned char> pixels(static_cast<size_t>(t.RowPitch(0)) * t.height);
    if (device->gl) device->ReadSubresource(buffer->data, 0, pixels.data());
    else if (!t.memory.empty()) pixels = t.memory[0];
    KeptFrame& k = Kept();
    std::lock_guard<std::mutex> lock(k.lock);
    k.frame.pixels.swap(pixels);
    k.frame.width = static_cast<int>(t.width);
    k.frame.height = static_cast<int>(t.height);
    k.frame.format = static_cast<int>(t.format->dxgi);
    // Counts kept presents since the last Gpu_ForgetPresentedFrame. Pictures shown in a window do
    // not add to it.
    ++k.frame.presents;
    k.frame.interval = static_cast<int>(interval);
    k.kept = true;
  }
  bool Answers(REFIID id) override {
    if (id == IID_IDXGISwapChain1) return Record_HasInterface("IDXGISwapChain1", true);
    return id == IID_IDXGISwapChain || id == IID_IDXGIObject;
  }
  HRESULT MakeBuffer() {
    // The old texture is released before the new one is made, so a failure leaves no buffer rather
    // than the old one. The size in desc must be final by now: both callers run SizeFromWindow
    // first.
    if (buffer) buffer->Release();
    buffer = nullptr;
    D3D11_TEXTURE2D_DESC t{};
    t.Width = desc.BufferDesc.Width;
    t.Height = desc.BufferDesc.Height;
    t.MipLevels = 1;
    t.ArraySize = 1;
    t.Format = desc.BufferDesc.Format;
    // One sample is enough because Make refuses a description that asks for more.
    t.SampleDesc = {1, 0};
    t.Usage = D3D11_USAGE_DEFAULT;
    t.BindFlags = D3D11_BIND_RENDER_TARGET | D3D11_BIND_SHADER_RESOURCE;
    Texture2D* made = nullptr;
    HRESULT hr = device->MakeTexture2D(t, &made);
    if (FAILED(hr)) {
      if (made) made->Release();
      return hr;
    }
    buffer = made;
    return S_OK;
  }
  // A zero size takes the window's client size, as DXGI does.
  void SizeFromWindow() {
    // Each side is filled on its own: a request of 0x300 for a window with an 800x600 client area
    // becomes 800x300.
    if (desc.BufferDesc.Width && desc.BufferDesc.Height) return;
    RECT c{};
    GetClientRect(desc.OutputWindow, &c);
    // An empty client area gives 1, so the texture never gets a zero side.
    if (!desc.BufferDesc.Width) desc.BufferDesc.Width = static_cast<UINT>(c.right > c.left ? c.right - c.left : 1);
    if (!desc.BufferDesc.Height) desc.BufferDesc.Height = static_cast<UINT>(c.bottom > c.top ? c.bottom - c.top : 1);
  }

  HRESULT Present(UINT interval, UINT flags) override {
    HRESULT hr = S_OK;
    // The return value can be ignored here because hr alone tells whether to go on. A failed
    // Present neither shows nor keeps the picture.
    Failure_Take("Present", &hr);
    Trace(traceName, "Present", Args(ArgText(interval), ArgText(flags)), ResultText(hr));
    if (FAILED(hr) || !buffer) return hr;
    // GL names that other threads could not delete are waiting in a queue. They are deleted here
    // if the context is current on this thread.
    if (device->gl) GlCore_DeleteQueued();
    int w = 0, h = 0;
    if (device->gl) GlCore_WindowSize(desc.OutputWindow, &w, &h);
    // The size stays 0x0 without GL, when headless, and when the context belongs to a window other
    // than this chain's. All these cases keep the frame instead of showing it.
    if (w <= 0 || h <= 0) {
      KeepFrame(interval);
      // No swap follows on this path, so the flush is what sends the pending GL commands on their
      // way.
      if (device->gl) glFlush();
    } else {
      // The window's own framebuffer counts rows from the bottom: the copy turns the picture over.
      glBindFramebuffer(GL_READ_FRAMEBUFFER, device->scratchFramebuffers[0]);
      glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, buffer->data.gl, 0);
      glReadBuffer(GL_COLOR_ATTACHMENT0);
      glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
      glDrawBuffer(GL_BACK);
      // A blit obeys the scissor test, so a rectangle left from earlier drawing would clip the
      // presented picture.
      glDisable(GL_SCISSOR_TEST);
      glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
      const GLint bw = static_cast<GLint>(buffer->data.width), bh = static_cast<GLint>(buffer->data.height);
      // The destination runs from y = h down to 0, which puts the buffer's row 0 at the top of the
      // window. Equal sizes copy pixel for pixel; a 1280x720 buffer in a 1920x1080 window is
      // scaled with linear filtering.
      glBlitFramebuffer(0, 0, bw, bh, 0, h, w, 0, GL_COLOR_BUFFER_BIT, bw == w && bh == h ? GL_NEAREST : GL_LINEAR);
      glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
      GlCore_SwapWindow(desc.OutputWindow, static_cast<int>(interval));
    }
    return hr;
  }
  HRESULT GetBuffer(UINT index, REFIID id, void** surface) override {
    HRESULT hr = S_OK;
    *surface = nullptr;
    if (!Failure_Take("GetBuffer", &hr)) {
      // There is just buffer 0, whatever BufferCount says. QueryInterface adds a reference for the
      // caller, and ResizeBuffers is refused until that reference is released.
      if (index != 0 || !buffer) hr = DXGI_ERROR_INVALID_CALL;
      else hr = buffer->QueryInterface(id, surface);
    }
    Trace(traceName, "GetBuffer", ArgText(index),
          ResultText(hr, static_cast<IUnknown*>(*surface)));
    return hr;
  }
  HRESULT SetFullscreenState(BOOL full, IDXGIOutput* target) override {
    HRESULT hr = S_OK;
    Failure_Take("SetFullscreenState", &hr);
    Trace(traceName, "SetFullscreenState", Args(ArgText(full), ObjText(target)), ResultText(hr));
    // Asking for the state the chain is already in succeeds without touching the window. The
    // target output is traced but has no effect on where the window goes.
    if (SUCCEEDED(hr) && fullscreen != (full != FALSE)) {
      fullscreen = full != FALSE;
      ShowFullscreen(fullscreen);
    }
    return hr;
  }
  HRESULT GetDesc(DXGI_SWAP_CHAIN_DESC* out) override {
    Trace(traceName, "GetDesc", "ptr", "S_OK");
    *out = desc;
    // Reported from the live flag, since desc.Windowed still holds the value from creation after
    // SetFullscreenState.
    out->Windowed = fullscreen ? FALSE : TRUE;
    return S_OK;
  }
  HRESULT ResizeBuffers(UINT count, UINT width, UINT height, DXGI_FORMAT format, UINT flags) override {
    HRESULT hr = S_OK;
    if (!Failure_Take("ResizeBuffers", &hr)) {
      // Direct3D refuses while a buffer is still held elsewhere.
      if (buffer && buffer->refs > 1) {
        hr = DXGI_ERROR_INVALID_CALL;
      } else {
        // A count of zero and an unknown format keep the old values. Width and height are stored
        // even when zero, because zero tells SizeFromWindow to take the client size.
        if (count) desc.BufferCount = count;
        desc.BufferDesc.Width = width;
        desc.BufferDesc.Height = height;
        if (format != DXGI_FORMAT_UNKNOWN) desc.BufferDesc.Format = format;
        desc.Flags = flags;
        SizeFromWindow();
        hr = MakeBuffer();
      }
    }
    Trace(traceName, "ResizeBuffers",
          Args(ArgText(count), ArgText(width), ArgText(height), ArgText(static_cast<int>(format)), ArgText(flags)),
          ResultText(hr));
    return hr;
  }
  HRESULT GetContainingOutput(IDXGIOutput** output) override {
    HRESULT hr = S_OK;
    *output = nullptr;
    if (!Failure_Take("GetContainingOutput", &hr)) {
      RECT window{};
      GetWindowRect(desc.OutputWindow, &window);
      std::vector<OutputInfo> outputs = OutputsOf(0);
      // The output holding the window's centre, else the first.
      const LONG cx = (window.left + window.right) / 2, cy = (window.top + window.bottom) / 2;
      size_t chosen = 0;
      // Right and bottom edges are exclusive, so a point on a shared border belongs to one
      // display. A window from x = 1800 to 2200 has its centre at 2000 and is placed on a display
      // spanning 1920 to 3840.
      for (size_t i = 0; i < outputs.size(); ++i)
        if (cx >= outputs[i].rect.left && cx < outputs[i].rect.right && cy >= outputs[i].rect.top &&
            cy < outputs[i].rect.bottom) {
          chosen = i;
          break;
        }
      // Only a script can lead here, by giving adapter 0 no outputs.
      if (outputs.empty()) hr = DXGI_ERROR_NOT_FOUND;
      else *output = new Output(outputs[chosen]);
    }
    Trace(traceName, "GetContainingOutput", "", ResultText(hr, *output));
    return hr;
  }
};

// ---- Factory -------------------------------------------------------------------------------------

struct Factory final : ComObject<IDXGIFactory6>, Named {
  int made;  // 0 CreateDXGIFactory, 1 CreateDXGIFactory1, 2 CreateDXGIFactory2
  explicit Factory(int m) : made(m) { traceName = Record_Active() ? Record_Name("Factory") : "Factory"; }
  bool Answers(REFIID id) override {
    if (id == IID_IDXGIFactory || id == IID_IDXGIObject) return true;
    // The entry point that made the factory limits what it answers: one from CreateDXGIFactory
    // refuses IDXGIFactory1 and IDXGIFactory2. IDXGIFactory6 does not depend on `made`.
    if (id == IID_IDXGIFactory1) return made >= 1;
    if (id == IID_IDXGIFactory2) return made >= 2 && Record_HasInterface("IDXGIFactory2", false);
    if (id == IID_IDXGIFactory6) return Record_HasInterface("IDXGIFactory6", false);
    return false;
  }
  HRESULT QueryInterface(REFIID id, void** out) override {
    HRESULT hr = ComObject<IDXGIFactory6>::QueryInterface(id, out);
    if (id == IID_IDXGIFactory6) Trace(traceName, "QueryInterface", "IDXGIFactory6", ResultText(hr));
    return hr;
  }
  HRESULT EnumAdapters(UINT index, IDXGIAdapter** adapter) override {
    HRESULT hr = S_OK;
    *adapter = nullptr;
    if (!Failure_Take("EnumAdapters", &hr)) {
      if (index < AdapterCount()) *adapter = new Adapter(index);
      else hr = DXGI_ERROR_NOT_FOUND;
    }
    Trace(traceName, "EnumAdapters", ArgText(index), ResultText(hr, *adapter));
    return hr;
  }
  HRESULT EnumAdapterByGpuPreference(UINT index, DXGI_GPU_PREFERENCE preference, REFIID id, void** out) override {
    HRESULT hr = S_OK;
    *out = nullptr;
    if (!Failure_Take("EnumAdapterByGpuPreference", &hr)) {
      if (index < AdapterCount()) {
        // QueryInterface takes the caller's reference and Release drops the one from `new`. If the
        // id is not answered, that Release destroys the adapter. The preference is traced but does
        // not change the order.
        auto* adapter = new Adapter(index);
        hr = adapter->QueryInterface(id, out);
        adapter->Release();
      } else {
        hr = DXGI_ERROR_NOT_FOUND;
      }
    }
    Trace(traceName, "EnumAdapterByGpuPreference", Args(ArgText(index), ArgText(static_cast<int>(preference))),
          ResultText(hr, static_cast<IUnknown*>(*out)));
    return hr;
  }
  HRESULT MakeWindowAssociation(HWND, UINT flags) override {
    HRESULT hr = S_OK;
    Failure_Take("MakeWindowAssociation", &hr);
    Trace(traceName, "MakeWindowAssociation", Args(std::string("window"), ArgText(flags)), ResultText(hr));
    return hr;
  }
  // The shared path of both creation methods: check the arguments, settle the size, make the
  // buffer, then switch to full screen. `*out` stays null on every failure.
  HRESULT Make(IUnknown* unknown, const DXGI_SWAP_CHAIN_DESC& d, IDXGISwapChain** out) {
    *out = nullptr;
    // The cast yields null both for a null pointer and for an object that is not this library's
    // Device, so one test refuses both.
    auto* device = dynamic_cast<Device*>(unknown);
    if (!device || !d.OutputWindow || d.SampleDesc.Count != 1) return E_INVALIDARG;
    auto* chain = new SwapChain(device, d);
    chain->SizeFromWindow();
    HRESULT hr = chain->MakeBuffer();
    if (FAILED(hr)) {
      // Destroys the chain, which gives back its device reference. `fullscreen` is still false at
      // this point, so the window is not touched.
      chain->Release();
      return hr;
    }
    chain->fullscreen = !d.Windowed;
    if (chain->fullscreen) chain->ShowFullscreen(true);
    *out = chain;
    return S_OK;
  }
  HRESULT CreateSwapChain(IUnknown* device, DXGI_SWAP_CHAIN_DESC* desc, IDXGISwapChain** out) override {
    HRESULT hr = S_OK;
    *out = nullptr;
    if (!Failure_Take("CreateSwapChain", &hr)) hr = desc ? Make(device, *desc, out) : E_INVALIDARG;
    // Shows the description as the program passed it: a 0x0 request is traced as 0x0, because the
    // client size is filled into the chain's own copy.
    Trace(traceName, "CreateSwapChain",
          Args(ObjText(device), desc ? std::string("{") + ArgText(desc->BufferDesc.Width) + "x" + ArgText(desc->BufferDesc.Height) +
                                           " format " + ArgText(static_cast<int>(desc->BufferDesc.Format)) +
                                           " buffers " + ArgText(desc->BufferCount) + " windowed " +
                                           ArgText(desc->Windowed) + " flags " + ArgText(desc->Flags) + "}"
                                     : std::string("null")),
          ResultText(hr, *out));
    return hr;
  }
  HRESULT CreateSwapChainForHwnd(IUnknown* device, HWND window, const DXGI_SWAP_CHAIN_DESC1* d,
                                 const DXGI_SWAP_CHAIN_FULLSCREEN_DESC* full, IDXGIOutput* restrict,
                                 IDXGISwapChain1** out) override {
    HRESULT hr = S_OK;
    *out = nullptr;
    if (!Failure_Take("CreateSwapChainForHwnd", &hr)) {
      if (!d) {
        hr = E_INVALIDARG;
      } else {
        DXGI_SWAP_CHAIN_DESC desc{};
        desc.BufferDesc.Width = d->Width;
        desc.BufferDesc.Height = d->Height;
        desc.BufferDesc.Format = d->Format;
        // Without a full-screen description the refresh rate stays zero and the chain starts
        // windowed.
        if (full) desc.BufferDesc.RefreshRate = full->RefreshRate;
        desc.SampleDesc = d->SampleDesc;
        desc.BufferUsage = d->BufferUsage;
        desc.BufferCount = d->BufferCount;
        desc.OutputWindow = window;
        desc.Windowed = full ? full->Windowed : TRUE;
        desc.SwapEffect = d->SwapEffect;
        desc.Flags = d->Flags;
        IDXGISwapChain* chain = nullptr;
        // Make creates nothing but SwapChain objects, so the downcast that follows is valid, and a
        // null from a failure stays null.
        hr = Make(device, desc, &chain);
        *out = static_cast<SwapChain*>(chain);
      }
    }
    Trace(traceName, "CreateSwapChainForHwnd",
          Args(ObjText(device), std::string("window"),
               d ? std::string("{") + ArgText(d->Width) + "x" + ArgText(d->Height) + " format " +
                       ArgText(static_cast<int>(d->Format)) + " buffers " + ArgText(d->BufferCount) + " flags " +
                       ArgText(d->Flags) + "}"
                 : std::string("null"),
               ArgText(full), ObjText(restrict)),
          ResultText(hr, *out));
    return hr;
  }
};

HRESULT CreateFactory(int made, REFIID id, void** out) {
  // Refused before Failure_Take is asked, and no line is recorded for it.
  if (!out) return E_POINTER;
  *out = nullptr;
  HRESULT hr = S_OK;
  const char* name = made == 2 ? "CreateDXGIFactory2" : made == 1 ? "CreateDXGIFactory1" : "CreateDXGIFactory";
  if (!Failure_Take(name, &hr)) {
    // The same exchange of references as in EnumAdapterByGpuPreference: the caller ends up with
    // the sole one, or the factory is destroyed when the id is not answered.
    auto* factory = new Factory(made);
    hr = factory->QueryInterface(id, out);
    factory->Release();
  }
  if (Record_Active()) Record_Line(std::string(name) + "() -> " + ResultText(hr, static_cast<IUnknown*>(*out)));
  return hr;
}

}  // namespace vzplat::gpu

namespace vzplat {

using namespace gpu;

HRESULT WINAPI CreateDXGIFactory(REFIID id, void** factory) { return CreateFactory(0, id, factory); }
HRESULT WINAPI CreateDXGIFactory1(REFIID id, void** factory) { return CreateFactory(1, id, factory); }
HRESULT WINAPI CreateDXGIFactory2(UINT, REFIID id, void** factory) { return CreateFactory(2, id, factory); }

bool Dxgi_HasFactory2() { return Record_Active() && Record_Script().factoryLevel >= 2; }
bool Dxgi_HasFactory1() { return !Record_Active() || Record_Script().factoryLevel >= 1; }

namespace {

// Whether a driver of textures up to `side` can be a device of the level.
bool LevelFits(D3D_FEATURE_LEVEL level, int side) {
  // With a largest side of 8192, 10_1 fits and 11_0 does not.
  return side >= (level >= D3D_FEATURE_LEVEL_11_0 ? 16384 : 8192);
}

}  // namespace

// Picks a level, makes the device, binds the GL context and sets its fixed state, then hands out
// the pointers. The adapter is traced but plays no part in the choice.
HRESULT WINAPI D3D11CreateDevice(IDXGIAdapter* adapter, D3D_DRIVER_TYPE, HMODULE, UINT flags,
                                 const D3D_FEATURE_LEVEL* levels, UINT levelCount, UINT sdkVersion,
                                 ID3D11Device** deviceOut, D3D_FEATURE_LEVEL* levelOut,
                                 ID3D11DeviceContext** contextOut) {
  if (deviceOut) *deviceOut = nullptr;
  if (contextOut) *contextOut = nullptr;
  HRESULT hr = S_OK;
  const bool recording = Record_Active();
  D3D_FEATURE_LEVEL chosen = D3D_FEATURE_LEVEL_11_0;
  Device* device = nullptr;
  if (!Failure_Take("D3D11CreateDevice", &hr)) {
    // The levels the device offers: up to the script's in recording, 11_1 on GL 3.3.
    const D3D_FEATURE_LEVEL highest = recording ? Record_Script().featureLevel : D3D_FEATURE_LEVEL_11_1;
    static const D3D_FEATURE_LEVEL kDefault[] = {D3D_FEATURE_LEVEL_11_0, D3D_FEATURE_LEVEL_10_1,
                                                 D3D_FEATURE_LEVEL_10_0};
    // The count is replaced along with the list, so a call that passed null is recorded with 3
    // levels.
    if (!levels) {
      levels = kDefault;
      levelCount = 3;
    }
    // Stands if the list is empty or every level in it is above `highest`.
    hr = E_INVALIDARG;
    for (UINT i = 0; i < levelCount; ++i)
      if (levels[i] <= highest) {
        chosen = levels[i];
        hr = S_OK;
        break;
      }
    // Overrides a level found above, so a wrong SDK version fails before a device is made.
    if (sdkVersion != D3D11_SDK_VERSION) hr = E_INVALIDARG;
    if (SUCCEEDED(hr)) {
      device = new Device();
      device->level = chosen;
      // A recording device has no GL, so the context and the whole setup below are skipped for it.
      device->gl = !recording;
      if (device->gl) {
        device->window = MainWindow();
        if (!GlCore_Acquire(device->window)) {
          device->gl = false;  // nothing of GL to release
          hr = DXGI_ERROR_UNSUPPORTED;
        } else if (!LevelFits(chosen, GlCore_MaxTextureSize())) {
          // A level promises its texture side (16384 at 11_x, 8192 at 10_x): the first level asked
          // for that the driver holds, else none.
          hr = DXGI_ERROR_UNSUPPORTED;
          // With a largest side of 8192 and the list {11_0, 10_0}, 11_0 was chosen first and does
          // not fit, so the device is made at 10_0.
          for (UINT i = 0; i < levelCount; ++i)
            if (LevelFits(levels[i], GlCore_MaxTextureSize())) {
              chosen = device->level = levels[i];
              hr = S_OK;
              break;
            }
        }
        if (SUCCEEDED(hr)) {
          // With clip control GL takes Direct3D's upper-left origin and 0 to 1 depth; without it
          // flipY is set instead. Devices share one context, so when clip control is forced off on
          // a driver that has it, GL's own convention is restored in case an earlier device
          // changed it.
          device->flipY = !GlCore_HasClipControl();
          if (!device->flipY) glClipControl(GL_UPPER_LEFT, GL_ZERO_TO_ONE);
          else if (epoxy_gl_version() >= 45 || epoxy_has_gl_extension("GL_ARB_clip_control"))
            glClipControl(GL_LOWER_LEFT, GL_NEGATIVE_ONE_TO_ONE);
          // A core profile context does not draw without a vertex array bound.
          glGenVertexArrays(1, &device->vertexArray);
          // Present uses the first of the two to read the back buffer.
          glGenFramebuffers(2, device->scratchFramebuffers);
          glGenSamplers(1, &device->defaultSampler);
          // These are the values Direct3D documents for its default sampler state.
          D3D11_SAMPLER_DESC d{D3D11_FILTER_MIN_MAG_MIP_LINEAR, D3D11_TEXTURE_ADDRESS_CLAMP, D3D11_TEXTURE_ADDRESS_CLAMP,
                               D3D11_TEXTURE_ADDRESS_CLAMP, 0.0f, 1, D3D11_COMPARISON_NEVER, {1, 1, 1, 1},
                               -D3D11_FLOAT32_MAX, D3D11_FLOAT32_MAX};
          ApplySampler(device->defaultSampler, d);
          // Direct3D 11 filters across the edges of cube faces; GL does so only with this enabled.
          glEnable(GL_TEXTURE_CUBE_MAP_SEAMLESS);
        }
      }
    }
  }
  if (FAILED(hr) && device) {
    device->Release();
    device = nullptr;
  }
  if (Record_Active())
    Record_Line("D3D11CreateDevice(" + ObjText(adapter) + ", " + ArgText(flags) + ", " + ArgText(levelCount) + ") -> " +
                ResultText(hr) + (device ? " " + device->traceName : ""));
  // A failed call leaves `*levelOut` untouched, while the two object pointers were already cleared
  // at the top.
  if (!device) return hr;
  if (levelOut) *levelOut = chosen;
  // The context is made even when nobody asks for it. Each object's first reference goes to the
  // caller or, where the matching pointer is null, is dropped at once, so a call may pass neither
  // and just learn the level.
  auto* context = new Context(device);
  if (contextOut) *contextOut = context;
  else context->Release();
  if (deviceOut) *deviceOut = device;
  else device->Release();
  return hr;
}

}  // namespace vzplat

namespace vzplat {

// The frame is copied under the lock, so a later Present does not change what the caller holds. A
// null pointer just asks whether a frame is kept.
bool Gpu_PresentedFrame(GpuFrame* frame) {
  gpu::KeptFrame& k = gpu::Kept();
  std::lock_guard<std::mutex> lock(k.lock);
  if (!k.kept) return false;
  if (frame) *frame = k.frame;
  return true;
}

void Gpu_ForgetPresentedFrame() {
  gpu::KeptFrame& k = gpu::Kept();
  std::lock_guard<std::mutex> lock(k.lock);
  // Frees the pixels and resets the count of presents with them, so the next kept frame starts a
  // new count.
  k.frame = GpuFrame{};
  k.kept = false;
}

}  // namespace vzplat
