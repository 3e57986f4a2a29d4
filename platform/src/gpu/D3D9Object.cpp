// The Direct3D 9 object ("d3d9.dll": Direct3DCreate9, and Direct3DCreate9Ex when a script offers it)
// with one adapter per display, and the DirectDraw 7 object that CoCreateInstance makes for
// vertical-blank waits.
#include <algorithm>
#include <cstring>
#include <vector>

#include "WindowInternal.h"
#include "gpu/D3D9Objects.h"
#include "vzplat/WinBase.h"
#include "vzplat/WinUser.h"

namespace vzplat::gpu {

namespace {

// The cast sends the format to ArgText as an int, so traces show its number.
std::string FormatArg(D3DFORMAT f) { return ArgText(static_cast<int>(f)); }

// As on Windows, each display is an adapter of its own, in the order the displays are listed; all
// of them draw on the one device. Adapter 0 stands also without a display (headless).
std::vector<HMONITOR> AdapterMonitors() {
  // The list is gathered afresh on each call, so adapter numbers follow the displays as they stand
  // now and none should be kept as a lasting key.
  std::vector<HMONITOR> monitors;
  EnumDisplayMonitors(
      nullptr, nullptr,
      [](HMONITOR m, HDC, LPRECT, LPARAM list) -> BOOL {
        // The lambda captures nothing, as it must to pass as a plain callback, so the vector
        // travels through the LPARAM.
        reinterpret_cast<std::vector<HMONITOR>*>(list)->push_back(m);
        // TRUE keeps the enumeration going; FALSE would end it after the first display.
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&monitors));
  return monitors;
}

// With no display the list is empty but the count is still 1, so Known(0) holds while
// AdapterMonitors()[0] does not exist. Code that indexes the list must check its size, not Known.
UINT AdapterCount() { return std::max<UINT>(1, static_cast<UINT>(AdapterMonitors().size())); }
bool Known(UINT adapter) { return adapter < AdapterCount(); }

// The adapter's display mode: the script's, else its display's size at 60 Hz in X8R8G8B8.
D3DDISPLAYMODE Desktop(UINT adapter) {
  D3DDISPLAYMODE m = Script9_Current().desktop;
  // One zero dimension is enough to drop the script's size, and then both are replaced. The
  // refresh rate and format stay as the script or its defaults set them.
  if (m.Width == 0 || m.Height == 0) {
    // The primary screen's size stands in when the adapter has no monitor or its information
    // cannot be had.
    int w = GetSystemMetrics(SM_CXSCREEN), h = GetSystemMetrics(SM_CYSCREEN);
    const std::vector<HMONITOR> monitors = AdapterMonitors();
    MONITORINFO info{};
    // GetMonitorInfoW requires the size to be set before the call.
    info.cbSize = sizeof info;
    if (adapter < monitors.size() && GetMonitorInfoW(monitors[adapter], &info)) {
      // The rectangle is in virtual desktop coordinates, so the size is a difference: a second
      // display from 1920 to 3840 is 1920 wide.
      w = info.rcMonitor.right - info.rcMonitor.left;
      h = info.rcMonitor.bottom - info.rcMonitor.top;
    }
    // The last resort, when neither source gave a positive size, is 1920 x 1080, so a mode with a
    // zero side is not returned.
    m.Width = w > 0 ? static_cast<UINT>(w) : 1920;
    m.Height = h > 0 ? static_cast<UINT>(h) : 1080;
  }
  return m;
}

UINT ModeCount(D3DFORMAT format) {
  const Script9& s = Script9_Current();
  auto it = s.modeCounts.find(static_cast<int>(format));
  // A count from the script wins even when it is 0, which takes a format's modes away.
  if (it != s.modeCounts.end()) return it->second;
  // Unscripted, these three formats have one mode each, the desktop's, and other formats have
  // none.
  return format == D3DFMT_X8R8G8B8 || format == D3DFMT_R5G6B5 || format == D3DFMT_X1R5G5B5 ? 1 : 0;
}

std::string ParamsText(const D3DPRESENT_PARAMETERS* p) {
  if (!p) return "null";
  return std::string("{") + ArgText(p->BackBufferWidth) + "x" + ArgText(p->BackBufferHeight) + " format " +
         FormatArg(p->BackBufferFormat) + " count " + ArgText(p->BackBufferCount) + " multisample " +
         ArgText(static_cast<int>(p->MultiSampleType)) + " swap " + ArgText(static_cast<int>(p->SwapEffect)) +
         " windowed " + ArgText(p->Windowed) + " depth " + ArgText(p->EnableAutoDepthStencil) + " flags " +
         Hex9(p->Flags) + " rate " + ArgText(p->FullScreen_RefreshRateInHz) + " interval " +
         Hex9(p->PresentationInterval) + "}";
}

// One class serves both interfaces: `ex` decides whether the object answers to IDirect3D9Ex. The
// queries share a pattern: Failure_Take may replace the result and skip the work, then the call is
// traced whether it succeeded or not.
struct Direct3D9 final : ComObject<IDirect3D9Ex>, Named {
  bool ex;
  // The mode is read once, here, and handed to the devices this object makes, so an object and its
  // devices agree on it.
  bool gl;
  explicit Direct3D9(bool exObject) : ex(exObject), gl(!Record_Active()) { traceName = Record_Name("Direct3D9"); }
  bool Answers(REFIID id) override { return id == IID_IDirect3D9 || (ex && id == IID_IDirect3D9Ex); }

  UINT GetAdapterCount() override { return AdapterCount(); }

  HRESULT GetAdapterIdentifier(UINT adapter, DWORD flags, D3DADAPTER_IDENTIFIER9* out) override {
    HRESULT hr = D3D_OK;
    // When Failure_Take returns true, the body is skipped and hr is returned as it left it; the
    // output is then not written.
    if (!Failure_Take("GetAdapterIdentifier", &hr)) {
      if (!Known(adapter) || !out) {
        hr = D3DERR_INVALIDCALL;
      } else {
        // Clearing first leaves the identifier's fields that are not set below at zero instead of
        // stale memory.
        std::memset(out, 0, sizeof *out);
        // The probe goes before the renderer's name is read on the next line.
        if (gl) GlCore_Probe(Window_First());
        // An empty renderer name also falls back to this text in the GL mode.
        const std::string description = gl && !GlCore_Renderer().empty() ? GlCore_Renderer() : "Recording Adapter";
        std::snprintf(out->Driver, sizeof out->Driver, "%s", "vzplat OpenGL 3.3");
        std::snprintf(out->Description, sizeof out->Description, "%s", description.c_str());
        // Adapters count from 0 and display names from 1: adapter 0 is \\.\DISPLAY1.
        std::snprintf(out->DeviceName, sizeof out->DeviceName, "\\\\.\\DISPLAY%u", adapter + 1);
      }
    }
    VZ_TRACE9(traceName, "GetAdapterIdentifier", Args(ArgText(adapter), Hex9(flags)), ResultText(hr));
    return hr;
  }

  UINT GetAdapterModeCount(UINT adapter, D3DFORMAT format) override {
    // An unknown adapter has 0 modes; for known ones the count depends on the format alone.
    const UINT n = Known(adapter) ? ModeCount(format) : 0;
    VZ_TRACE9(traceName, "GetAdapterModeCount", Args(ArgText(adapter), FormatArg(format)), ArgText(n));
    return n;
  }

  HRESULT EnumAdapterModes(UINT adapter, D3DFORMAT format, UINT mode, D3DDISPLAYMODE* out) override {
    HRESULT hr = D3D_OK;
    if (!Failure_Take("EnumAdapterModes", &hr)) {
      // Valid indices run from 0 to the count less one: with one mode only index 0 passes, and
      // with none every index is refused. A scripted count of 3 yields the same desktop mode three
      // times.
      if (!Known(adapter) || !out || mode >= ModeCount(format)) {
        hr = D3DERR_INVALIDCALL;
      } else {
        *out = Desktop(adapter);
        // Desktop brings its own format, so the one asked for is put in its place.
        out->Format = format;
      }
    }
    VZ_TRACE9(traceName, "EnumAdapterModes", Args(ArgText(adapter), FormatArg(format), ArgText(mode)), ResultText(hr));
    return hr;
  }

  HRESULT GetAdapterDisplayMode(UINT adapter, D3DDISPLAYMODE* out) override {
    HRESULT hr = D3D_OK;
    if (!Failure_Take("GetAdapterDisplayMode", &hr)) {
      if (!Known(adapter) || !out) hr = D3DERR_INVALIDCALL;
      else *out = Desktop(adapter);
    }
    // The mode is added to the trace only on success, since `out` may be null or unwritten after a
    // failure.
    VZ_TRACE9(traceName, "GetAdapterDisplayMode", ArgText(adapter),
              ResultText(hr) + (SUCCEEDED(hr) ? std::string(" ") + ArgText(out->Width) + "x" + ArgText(out->Height) +
                                                    " " + FormatArg(out->Format)
                                              : ""));
    return hr;
  }

  HRESULT CheckDeviceFormat(UINT adapter, D3DDEVTYPE type, D3DFORMAT adapterFormat, DWORD usage,
                            D3DRESOURCETYPE resourceType, D3DFORMAT format) override {
    HRESULT hr = D3D_OK;
    if (!Failure_Take("CheckDeviceFormat", &hr)) {
      if (gl) GlCore_Probe(Window_First());
      // The vertex texture bit is asked about apart from the other usage bits, and both answers
      // must be yes. A render target with vertex texturing makes two queries: one with
      // D3DUSAGE_RENDERTARGET, one with D3DUSAGE_QUERY_VERTEXTEXTURE. The device type and adapter
      // format are only traced.
      hr = Known(adapter) && Format9_Supported(format, usage & ~D3DUSAGE_QUERY_VERTEXTEXTURE, resourceType, !gl) &&
                   (!(usage & D3DUSAGE_QUERY_VERTEXTEXTURE) ||
                    Format9_Supported(format, D3DUSAGE_QUERY_VERTEXTEXTURE, resourceType, !gl))
               ? D3D_OK
               : D3DERR_NOTAVAILABLE;
    }
    VZ_TRACE9(traceName, "CheckDeviceFormat",
              Args(ArgText(adapter), ArgText(static_cast<int>(type)), FormatArg(adapterFormat), Hex9(usage),
                   ArgText(static_cast<int>(resourceType)), FormatArg(format)),
              ResultText(hr));
    return hr;
  }

  HRESULT CheckDeviceMultiSampleType(UINT adapter, D3DDEVTYPE type, D3DFORMAT format, BOOL windowed,
                                     D3DMULTISAMPLE_TYPE multisample, DWORD* quality) override {
    HRESULT hr = D3D_OK;
    DWORD levels = 0;
    if (!Failure_Take("CheckDeviceMultiSampleType", &hr)) {
      const Script9& s = Script9_Current();
      auto it = s.multisample.find({static_cast<int>(format), static_cast<int>(multisample)});
      // A scripted entry replaces the rules below; its 0 levels end as D3DERR_NOTAVAILABLE.
      if (it != s.multisample.end()) {
        levels = static_cast<DWORD>(it->second);
      } else {
        const Format9* f = Format9_Of(format);
        // Multisampling needs a format that GL can hold (internal is not 0) and that can be drawn
        // to, as colour or as depth.
        const bool renders = f && f->internal && (f->renderable || f->depth);
        // Recording has a fixed limit of 8, so its answers do not hang on a GL driver.
        const int highest = gl ? GlCore_MaxSamples() : 8;
        const int n = static_cast<int>(multisample);
        // Types 0 and 1 (none and nonmaskable) pass for such a format; above them the count must
        // be a power of two within the limit. With a limit of 8, 4 passes (4 & 3 is 0), 6 fails (6
        // & 5 is 4) and 16 is too high. A pass gives one quality level.
        if (Known(adapter) && renders && (n <= 1 || ((n & (n - 1)) == 0 && n <= highest))) levels = 1;
      }
      hr = levels ? D3D_OK : D3DERR_NOTAVAILABLE;
    }
    // `quality` is optional, and is set to 0 on refusal.
    if (quality) *quality = SUCCEEDED(hr) ? levels : 0;
    VZ_TRACE9(traceName, "CheckDeviceMultiSampleType",
              Args(ArgText(adapter), ArgText(static_cast<int>(type)), FormatArg(format), ArgText(windowed),
                   ArgText(static_cast<int>(multisample))),
              ResultText(hr) + " " + ArgText(static_cast<unsigned>(levels)));
    return hr;
  }

  HRESULT CheckDepthStencilMatch(UINT adapter, D3DDEVTYPE type, D3DFORMAT adapterFormat, D3DFORMAT targetFormat,
                                 D3DFORMAT depthFormat) override {
    HRESULT hr = D3D_OK;
    if (!Failure_Take("CheckDepthStencilMatch", &hr)) {
      const Format9* d = Format9_Of(depthFormat);
      const Format9* t = Format9_Of(targetFormat);
      // Any known depth format goes with any known format that is not depth; the adapter format
      // plays no part.
      hr = Known(adapter) && d && d->depth && t && !t->depth ? D3D_OK : D3DERR_NOTAVAILABLE;
    }
    VZ_TRACE9(traceName, "CheckDepthStencilMatch",
              Args(ArgText(adapter), ArgText(static_cast<int>(type)), FormatArg(adapterFormat), FormatArg(targetFormat),
                   FormatArg(depthFormat)),
              ResultText(hr));
    return hr;
  }

  HRESULT GetDeviceCaps(UINT adapter, D3DDEVTYPE type, D3DCAPS9* caps) override {
    HRESULT hr = D3D_OK;
    if (!Failure_Take("GetDeviceCaps", &hr)) {
      // Caps9_Fill takes a recording flag, the reverse of `gl`.
      if (!Known(adapter) || !caps) hr = D3DERR_INVALIDCALL;
      else Caps9_Fill(caps, !gl);
    }
    VZ_TRACE9(traceName, "GetDeviceCaps", Args(ArgText(adapter), ArgText(static_cast<int>(type))), ResultText(hr));
    return hr;
  }

  HMONITOR GetAdapterMonitor(UINT adapter) override {
    const std::vector<HMONITOR> monitors = AdapterMonitors();
    // Adapter 0 without a display gives null here although Known accepts it.
    HMONITOR m = adapter < monitors.size() ? monitors[adapter] : nullptr;
    VZ_TRACE9(traceName, "GetAdapterMonitor", ArgText(adapter), m ? "monitor" : "null");
    return m;
  }

  // Both creation methods end here; `method` is the name used for the scripted failure and the
  // trace, and `exDevice` tells the device which kind it is.
  HRESULT MakeDevice(const char* method, UINT adapter, D3DDEVTYPE type, HWND focus, DWORD flags,
                     D3DPRESENT_PARAMETERS* params, bool exDevice, IDirect3DDevice9Ex** out) {
    HRESULT hr = D3D_OK;
    Device9* device = nullptr;
    // Arguments are checked before Failure_Take, so an invalid call does not reach the scripted
    // failures.
    if (!out || !params || !Known(adapter)) {
      hr = D3DERR_INVALIDCALL;
    } else if (!Failure_Take(method, &hr)) {
      device = new Device9(gl, exDevice, focus, *params);
      // Construction alone is not enough: Start makes the GL objects, back buffer and swap chain,
      // and can fail. Only after it succeeds are the device's parameters copied back to the
      // caller.
      if (!device->Start()) {
        hr = D3DERR_NOTAVAILABLE;
      } else {
        *params = device->params;
      }
    }
    // A device that did not start gives up its reference here, and the pointer is cleared so that
    // neither `out` nor the trace below uses it.
    if (FAILED(hr) && device) {
      device->Release();
      device = nullptr;
    }
    if (out) *out = device;
    // The parameters are formatted after the copy back, so on success the trace shows the device's
    // values, not the caller's.
    VZ_TRACE9(traceName, method,
              Args(ArgText(adapter), ArgText(static_cast<int>(type)), ArgText(static_cast<const void*>(focus)),
                   Hex9(flags),
                   ParamsText(params)),
              ResultText(hr) + (device ? std::string(" ") + device->traceName : std::string()));
    return hr;
  }

  HRESULT CreateDevice(UINT adapter, D3DDEVTYPE type, HWND focus, DWORD flags, D3DPRESENT_PARAMETERS* params,
                       IDirect3DDevice9** out) override {
    // A pointer to an Ex pointer does not convert to a pointer to a base pointer, so the device
    // lands in a local first and is converted on assignment.
    IDirect3DDevice9Ex* device = nullptr;
    HRESULT hr = MakeDevice("CreateDevice", adapter, type, focus, flags, params, false, &device);
    if (out) *out = device;
    return hr;
  }

  HRESULT CreateDeviceEx(UINT adapter, D3DDEVTYPE type, HWND focus, DWORD flags, D3DPRESENT_PARAMETERS* params,
                         D3DDISPLAYMODEEX*, IDirect3DDevice9Ex** out) override {
    return MakeDevice("CreateDeviceEx", adapter, type, focus, flags, params, true, out);
  }
};

// ---- DirectDraw 7 -------------------------------------------------------------------------------

struct DirectDraw7 final : ComObject<IDirectDraw7>, Named {
  DirectDraw7() { traceName = Record_Name("DirectDraw7"); }
  bool Answers(REFIID id) override { return id == IID_IDirectDraw7; }
  HRESULT Initialize(GUID* driver) override {
    HRESULT hr = D3D_OK;
    // The return value is not needed, as there is no work to skip: hr stays D3D_OK unless
    // Failure_Take changes it.
    Failure_Take("Initialize", &hr);
    VZ_TRACE9(traceName, "Initialize", driver ? "guid" : "null", ResultText(hr));
    return hr;
  }
  HRESULT SetCooperativeLevel(HWND window, DWORD flags) override {
    HRESULT hr = D3D_OK;
    Failure_Take("SetCooperativeLevel", &hr);
    VZ_TRACE9(traceName, "SetCooperativeLevel", Args(ArgText(static_cast<const void*>(window)), Hex9(flags)),
              ResultText(hr));
    return hr;
  }
  // The display's blanks come every 1/60 s of the platform's clock.
  HRESULT WaitForVerticalBlank(DWORD flags, HANDLE) override {
    HRESULT hr = D3D_OK;
    Failure_Take("WaitForVerticalBlank", &hr);
    VZ_TRACE9(traceName, "WaitForVerticalBlank", Hex9(flags), ResultText(hr));
    // Recording does not wait, so a recorded run is not slowed to the display's rate; a failed
    // call returns at once too.
    if (SUCCEEDED(hr) && !Record_Active()) {
      // One sixtieth of a second in nanoseconds, which takes the performance counter to count
      // nanoseconds.
      constexpr LONGLONG kPeriod = 16666667;
      LARGE_INTEGER now;
      QueryPerformanceCounter(&now);
      // Blanks lie on multiples of the period, so callers share one beat however late each
      // arrives. At 40000000 the division gives 2, and the wait ends at 3 periods, 50000001. The +
      // 1 means a call made exactly on a blank waits for the next.
      VzSleepUntilPerformanceCount((now.QuadPart / kPeriod + 1) * kPeriod);
    }
    return hr;
  }
};

}  // namespace

}  // namespace vzplat::gpu

namespace vzplat {

IDirect3D9* Direct3DCreate9(UINT sdkVersion) {
  if (sdkVersion != D3D_SDK_VERSION) return nullptr;
  // Outside recording the object exists only if GL can be probed; recording skips the probe and
  // needs no GL. This entry point has no HRESULT, so null is the whole report of a failure.
  if (!gpu::Record_Active() && !gpu::GlCore_Probe(Window_First())) return nullptr;
  auto* object = new gpu::Direct3D9(false);
  VZ_TRACE9("d3d9", "Direct3DCreate9", gpu::ArgText(sdkVersion), object->traceName);
  return object;
}

HRESULT Direct3DCreate9Ex(UINT sdkVersion, IDirect3D9Ex** out) {
  HRESULT hr = D3D_OK;
  // A null `out`, another SDK version and a script that does not offer the Ex object all get the
  // same answer.
  if (!out || sdkVersion != D3D_SDK_VERSION || !gpu::Script9_Current().ex) hr = D3DERR_NOTAVAILABLE;
  else if (!gpu::Failure_Take("Direct3DCreate9Ex", &hr)) *out = new gpu::Direct3D9(true);
  // This must come before the trace, which reads *out and would otherwise follow whatever the
  // caller had left there.
  if (out && FAILED(hr)) *out = nullptr;
  VZ_TRACE9("d3d9", "Direct3DCreate9Ex", gpu::ArgText(sdkVersion),
            gpu::ResultText(hr) + (out && *out ? " " + static_cast<gpu::Direct3D9*>(*out)->traceName : ""));
  return hr;
}

HRESULT CoCreateInstance(REFCLSID clsid, IUnknown* outer, DWORD context, REFIID iid, void** object) {
  if (!object) return E_POINTER;
  *object = nullptr;
  // DirectDraw 7 is the one class served; others are answered as not registered, and these early
  // returns leave no trace line.
  if (clsid != CLSID_DirectDraw7) return REGDB_E_CLASSNOTREG;
  // Aggregation into an outer object is refused.
  if (outer) return E_NOINTERFACE;
  HRESULT hr = S_OK;
  if (!gpu::Failure_Take("CoCreateInstance", &hr)) {
    auto* dd = new gpu::DirectDraw7();
    // QueryInterface gives the caller a reference of its own, and the Release after it drops the
    // one from creation. If the interface is refused, that Release is what frees the object.
    hr = dd->QueryInterface(iid, object);
    dd->Release();
  }
  VZ_TRACE9("ole32", "CoCreateInstance", gpu::Hex9(context), gpu::ResultText(hr));
  return hr;
}

}  // namespace vzplat
