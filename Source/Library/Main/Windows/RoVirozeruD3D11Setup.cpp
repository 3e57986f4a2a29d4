// The Direct3D 11 platform brought up and down: "d3d11.dll" and "dxgi.dll" loaded at run time, the
// DXGI factory from the newest creation function there is, the adapter table listed once per
// process, the adapter that shows the main window, and the device with its immediate context.
#include <cstring>

#include "RoDudUzi.h"
#include "RoVirozeruD3D11.h"
#include "RoVirozeruScreen.h"
#include "VzLog.h"
#include "VzWindow.h"
#include "vzplat/Registry.h"

namespace VuZor {

// Loads the two system libraries, makes a DXGI factory, records adapters and their outputs in this
// table, and creates a device on the adapter under the main window. MakeDevice needs "d3d11.dll"
// loaded and a factory made beforehand, and it reads the table through ChooseAdapter without
// filling it. Handles and interfaces sit in the shared D3D11Platform, and the release functions
// null what they release, so they can be called again. The listing can also run before any of
// this, with a temporary library and factory of its own.
D3D11_ADAPTER_TABLE D3D11Adapters;

namespace {

void LogOutcome(bool success) { Log_AddTextUtf16(success ? u"成功\n" : u"失敗\n"); }

// Taking the pointer by reference clears the caller's own field, so a second release of that field
// finds null and does nothing.
template <class T>
void ReleaseAndForget(T*& object) {
  if (!object) return;
  Graphics_ReleaseComObject(object);
  object = nullptr;
}

void* DxgiProc(const char* name) {
  return D3D11Platform.DxgiLibrary ? reinterpret_cast<void*>(vzplat::GetProcAddress(D3D11Platform.DxgiLibrary, name))
                                   : nullptr;
}

// Adapter `index` as the listing gets it: by high-performance preference through factory 6 when
// there is one, else in the factory's own order.
HRESULT GetAdapter(UINT index, IDXGIAdapter** adapter) {
  *adapter = nullptr;
  // LogAdapters and MakeDevice both number adapters through this choice, so an index into the
  // table names the same adapter when the device is made.
  if (D3D11Platform.Factory6)
    return Graphics_D3D11_Factory6EnumAdapterByGpuPreference(index, DXGI_GPU_PREFERENCE_HIGH_PERFORMANCE,
                                                             IID_IDXGIAdapter, reinterpret_cast<void**>(adapter));
  return Graphics_D3D11_FactoryEnumAdapters(index, adapter);
}

bool Contains(const RECT& output, const RECT& client) {
  // Edges may touch, but the window must fit whole: x from 100 to 740 fits an output spanning 0 to
  // 1920, x from 1800 to 2440 does not.
  return client.left >= output.left && client.right <= output.right && client.top >= output.top &&
         client.bottom <= output.bottom;
}

// Outputs are tested one at a time, so a window spread over two monitors of this adapter is not
// contained. The index must already be within AdapterCount.
bool AdapterContains(int index, const RECT& client) {
  const D3D11_ADAPTER_INFO& a = D3D11Adapters.Adapters[index];
  for (int i = 0; i < a.OutputCount; ++i)
    if (Contains(a.Outputs[i].DesktopCoordinates, client)) return true;
  return false;
}

// The adapter that shows the main window: the chosen one while it still does, else the first
// that does, else the one whose attached output overlaps the window most.
int ChooseAdapter(const RECT& client) {
  const int count = D3D11Adapters.AdapterCount;
  int chosen = D3D11Adapters.ChosenAdapter;
  // The range test comes first because AdapterContains indexes the table unchecked. With an empty
  // table the stored number is returned unchanged.
  if (chosen >= 0 && chosen < count && AdapterContains(chosen, client)) return chosen;
  for (int i = 0; i < count; ++i)
    if (AdapterContains(i, client)) return i;
  long long best = 0;
  for (int i = 0; i < count; ++i) {
    const D3D11_ADAPTER_INFO& a = D3D11Adapters.Adapters[i];
    MEMIMG_RECT area{0, 0, 0, 0};
    for (int o = 0; o < a.OutputCount; ++o)
      if (a.Outputs[o].AttachedToDesktop) {
        const RECT& r = a.Outputs[o].DesktopCoordinates;
        area = MEMIMG_RECT{r.left, r.top, r.right, r.bottom};
      }
    MEMIMG_RECT clipped{client.left, client.top, client.right, client.bottom};
    Graphics_ClipRect(&clipped, &area);
    // Widened before multiplying, since an area such as 65536 by 65536 would overflow 32 bits.
    const long long product =
        static_cast<long long>(clipped.right - clipped.left) * static_cast<long long>(clipped.bottom - clipped.top);
    // The strict comparison gives a tie to the lower index, and if no product is above zero the
    // earlier choice stands.
    if (product > best) {
      best = product;
      chosen = i;
    }
  }
  return chosen;
}

// Releases the device, its context and the adapter interfaces, each only when present.
void ReleaseDeviceObjects() {
  // Serves the failure path of MakeDevice: the factory is kept, while ReleaseDevice gives that up
  // too.
  ReleaseAndForget(D3D11Platform.Context);
  ReleaseAndForget(D3D11Platform.Device);
  ReleaseAndForget(D3D11Platform.Adapter);
  ReleaseAndForget(D3D11Platform.Adapter1);
  ReleaseAndForget(D3D11Platform.Adapter2);
  ReleaseAndForget(D3D11Platform.Adapter3);
  ReleaseAndForget(D3D11Platform.Adapter4);
  ReleaseAndForget(D3D11Platform.DxgiDevice);
}

// Asks `from` for the next adapter interface, with its log line; null when it has none.
template <class To, class From>
To* QueryAdapter(From* from, const IID& id, const char16_t* text) {
  // A null source passes down the chain without a log line, so after the first missing interface
  // the later ones stay null. A non-null result carries its own reference.
  if (!from) return nullptr;
  Log_AddTextUtf16(text);
  To* to = nullptr;
  if (FAILED(from->QueryInterface(id, reinterpret_cast<void**>(&to)))) to = nullptr;
  LogOutcome(to != nullptr);
  return to;
}

}  // namespace

// ---- Libraries -----------------------------------------------------------------------------------

int Graphics_D3D11_LoadD3D11Library() {
  Log_AddTextUtf16(u"d3d11.dll の読み込み.... ");
  D3D11Platform.D3D11Library = vzplat::LoadLibraryW(reinterpret_cast<LPCWSTR>(u"d3d11.dll"));
  LogOutcome(D3D11Platform.D3D11Library != nullptr);
  return D3D11Platform.D3D11Library ? 0 : -1;
}

int Graphics_D3D11_FreeD3D11Library() {
  if (D3D11Platform.D3D11Library) {
    Log_AddTextUtf16(u"d3d11.dll の解放 1\n");
    vzplat::FreeLibrary(D3D11Platform.D3D11Library);
    D3D11Platform.D3D11Library = nullptr;
  }
  return 0;
}

int Graphics_D3D11_LoadDxgiLibrary(int log) {
  if (log == 1) Log_AddTextUtf16(u"dxgi.dll の読み込み.... ");
  D3D11Platform.DxgiLibrary = vzplat::LoadLibraryW(reinterpret_cast<LPCWSTR>(u"dxgi.dll"));
  if (!D3D11Platform.DxgiLibrary) {
    // Without DXGI the Direct3D library is dropped as well, so a later MakeDevice stops at its
    // first check.
    if (D3D11Platform.D3D11Library) vzplat::FreeLibrary(D3D11Platform.D3D11Library);
    D3D11Platform.D3D11Library = nullptr;
    if (log == 1) LogOutcome(false);
    return -1;
  }
  if (log == 1) LogOutcome(true);
  return 0;
}

int Graphics_D3D11_FreeDxgiLibrary(int log) {
  // The factory's code lives in this library, so the factory must be released before the library
  // is freed, as LogAdapters does.
  if (D3D11Platform.DxgiLibrary) {
    if (log == 1) Log_AddTextUtf16(u"dxgi.dll の解放 1\n");
    vzplat::FreeLibrary(D3D11Platform.DxgiLibrary);
    D3D11Platform.DxgiLibrary = nullptr;
  }
  return 0;
}

// ---- Factory -------------------------------------------------------------------------------------

namespace {

// One rung of the factory ladder: fetches `proc` from "dxgi.dll" and makes the factory with it,
// logging both steps. Null when the function is missing or made nothing.
void* MakeFactory(int log, const char16_t* fetchText, const char16_t* makeText, const char* proc, const IID& id) {
  if (log == 1) Log_AddTextUtf16(fetchText);
  void* create = DxgiProc(proc);
  if (log == 1) LogOutcome(create != nullptr);
  if (!create) return nullptr;
  if (log == 1) Log_AddTextUtf16(makeText);
  void* factory = nullptr;
  // CreateDXGIFactory2 takes a flags argument ahead of the interface id, here 0, while the two
  // older functions share one signature. The name therefore decides the cast; the wrong type would
  // shift the arguments.
  const HRESULT hr = std::strcmp(proc, "CreateDXGIFactory2") == 0
                         ? reinterpret_cast<PFN_CREATE_DXGI_FACTORY2>(create)(0, id, &factory)
                         : reinterpret_cast<PFN_CREATE_DXGI_FACTORY>(create)(id, &factory);
  if (FAILED(hr)) factory = nullptr;
  if (log == 1) LogOutcome(factory != nullptr);
  return factory;
}

}  // namespace

int Graphics_D3D11_CreateDxgiFactory(int log) {
  D3D11_PLATFORM_OBJECTS& p = D3D11Platform;
  if (p.Factory) Graphics_D3D11_ReleaseDxgiFactory();
  // Every factory interface here is the first base of the next, so one address serves them all.
  if (void* f = MakeFactory(log, u"API CreateDXGIFactory2 のアドレスを取得します.... ", u"IDXGIFactory2 を作成します.... ",
                            "CreateDXGIFactory2", IID_IDXGIFactory2)) {
    // Factory2 and Factory share a single reference, which ReleaseDxgiFactory gives back through
    // Factory.
    p.Factory2 = static_cast<IDXGIFactory2*>(f);
    p.Factory = p.Factory2;
  } else if (void* f1 = MakeFactory(log, u"API CreateDXGIFactory1 のアドレスを取得します.... ",
                                    u"IDXGIFactory1 を作成します.... ", "CreateDXGIFactory1", IID_IDXGIFactory1)) {
    p.Factory1 = static_cast<IDXGIFactory1*>(f1);
    p.Factory = p.Factory1;
  } else {
    p.Factory = static_cast<IDXGIFactory*>(MakeFactory(log, u"API CreateDXGIFactory のアドレスを取得します.... ",
                                                       u"IDXGIFactory を作成します.... ", "CreateDXGIFactory",
                                                       IID_IDXGIFactory));
    if (!p.Factory) return -1;
  }

  if (log == 1) Log_AddTextUtf16(u"API CreateDXGIFactory6 のアドレスを取得します.... ");
  IDXGIFactory6* factory6 = nullptr;
  // Success adds a separate reference. Failure is no error, since GetAdapter then falls back to
  // the factory's own order.
  if (FAILED(p.Factory->QueryInterface(IID_IDXGIFactory6, reinterpret_cast<void**>(&factory6)))) factory6 = nullptr;
  p.Factory6 = factory6;
  if (log == 1) LogOutcome(factory6 != nullptr);
  return 0;
}

int Graphics_D3D11_ReleaseDxgiFactory() {
  ReleaseAndForget(D3D11Platform.Factory);
  // These pointed at the object just released through Factory, so they are cleared without a
  // release. Factory6 has its own reference and needs one.
  D3D11Platform.Factory1 = nullptr;
  D3D11Platform.Factory2 = nullptr;
  ReleaseAndForget(D3D11Platform.Factory6);
  return 0;
}

// ---- Adapters ------------------------------------------------------------------------------------

int Graphics_D3D11_LogAdapters() {
  D3D11_ADAPTER_TABLE& t = D3D11Adapters;
  // While Listed is set the table stays as it is, so monitors moved or connected after the listing
  // do not show in it.
  if (t.Listed) return 0;
  bool madeHere = false;
  if (!D3D11Platform.Factory) {
    if (Graphics_D3D11_LoadDxgiLibrary(1) < 0) return -1;
    if (Graphics_D3D11_CreateDxgiFactory(1) < 0) return -1;
    madeHere = true;
  }
  Log_AddTextUtf16(u"IDXGIAdapter を列挙\n");
  t.AdapterCount = 0;
  // AdapterCount is both the slot and the enumeration index, and rises once the entry is filled.
  // The loop ends at the table's limit or when DXGI has no adapter at that index.
  while (t.AdapterCount < D3D11_MAX_ADAPTERS) {
    IDXGIAdapter* adapter = nullptr;
    if (FAILED(GetAdapter(static_cast<UINT>(t.AdapterCount), &adapter)) || !adapter) break;
    D3D11_ADAPTER_INFO& info = t.Adapters[t.AdapterCount];
    // Zeroing starts OutputCount at 0 for the loop below, and leaves Flags at 0, read as not
    // software, when IDXGIAdapter1 is missing.
    std::memset(&info, 0, sizeof(info));
    Graphics_D3D11_AdapterGetDesc(adapter, &info.Desc);
    info.Desc.Description[127] = 0;
    // The shift turns bytes into megabytes: 8589934592 bytes are logged as 8192MB.
    Log_AddFormatUtf16(u"\tAdapter No.%d Desc:%s  VRAM:%dMB", t.AdapterCount, info.Desc.Description,
                       static_cast<int>(info.Desc.DedicatedVideoMemory >> 20));
    IDXGIAdapter1* adapter1 = nullptr;
    if (SUCCEEDED(adapter->QueryInterface(IID_IDXGIAdapter1, reinterpret_cast<void**>(&adapter1))) && adapter1) {
      DXGI_ADAPTER_DESC1 desc1{};
      if (SUCCEEDED(Graphics_D3D11_Adapter1GetDesc1(adapter1, &desc1))) info.Flags = desc1.Flags;
      Graphics_ReleaseComObject(adapter1);
    }
    while (info.OutputCount < D3D11_MAX_ADAPTER_OUTPUTS) {
      IDXGIOutput* output = nullptr;
      if (FAILED(Graphics_D3D11_AdapterEnumOutputs(adapter, static_cast<UINT>(info.OutputCount), &output)) ||
          !output)
        break;
      DXGI_OUTPUT_DESC& o = info.Outputs[info.OutputCount];
      Graphics_D3D11_OutputGetDesc(output, &o);
      o.DeviceName[31] = 0;
      Log_AddFormatUtf16(u"\t\tOutput Device No.%d Name:%s ( %d, %d )-( %d, %d )", info.OutputCount, o.DeviceName,
                         o.DesktopCoordinates.left, o.DesktopCoordinates.top, o.DesktopCoordinates.right,
                         o.DesktopCoordinates.bottom);
      Graphics_ReleaseComObject(output);
      ++info.OutputCount;
    }
    // The table keeps copied descriptions and no interfaces, so it stays valid after the factory
    // and library are gone.
    Graphics_ReleaseComObject(adapter);
    ++t.AdapterCount;
  }
  if (madeHere) {
    Graphics_D3D11_ReleaseDxgiFactory();
    Graphics_D3D11_FreeDxgiLibrary(1);
  }
  // Set last, so a listing that failed earlier is tried again by the next call.
  t.Listed = 1;
  return 0;
}

int Graphics_D3D11_AdapterIsSoftware() {
  if (Graphics_D3D11_LogAdapters() < 0 || D3D11Adapters.AdapterCount == 0) return 0;
  // The choice is not stored, so asking this question does not change ChosenAdapter. Failure, an
  // empty table and an index out of range all answer 0.
  const int index = ChooseAdapter(WindowState.ClientRect);
  if (index < 0 || index >= D3D11Adapters.AdapterCount) return 0;
  return (D3D11Adapters.Adapters[index].Flags & DXGI_ADAPTER_FLAG_SOFTWARE) ? 1 : 0;
}

// ---- Device --------------------------------------------------------------------------------------

int Graphics_D3D11_MakeDevice() {
  D3D11_PLATFORM_OBJECTS& p = D3D11Platform;
  if (!p.D3D11Library) return -1;
  if (WindowState.WindowModeFlag || Graphics_GetFullScreenModeInEffect() == 0) Window_SetAeroEnable(1);

  Log_AddTextUtf16(u"API D3D11CreateDevice のアドレスを取得します.... ");
  auto create = reinterpret_cast<PFN_D3D11_CREATE_DEVICE>(
      reinterpret_cast<void*>(vzplat::GetProcAddress(p.D3D11Library, "D3D11CreateDevice")));
  LogOutcome(create != nullptr);
  if (!create) return -1;

  Log_AddTextUtf16(u"IDXGIAdapter を取得します.... ");
  // Storing the choice makes later calls prefer this adapter for as long as it still contains the
  // window.
  D3D11Adapters.ChosenAdapter = ChooseAdapter(WindowState.ClientRect);
  auto fail = [] {
    LogOutcome(false);
    ReleaseDeviceObjects();
    return -1;
  };
  // The factory is tested before GetAdapter, which would call through it.
  if (!p.Factory || FAILED(GetAdapter(static_cast<UINT>(D3D11Adapters.ChosenAdapter), &p.Adapter)) || !p.Adapter) {
    p.Adapter = nullptr;
    return fail();
  }
  LogOutcome(true);

  p.Adapter1 = QueryAdapter<IDXGIAdapter1>(p.Adapter, IID_IDXGIAdapter1, u"IDXGIAdapter1 を取得します.... ");
  p.Adapter2 = QueryAdapter<IDXGIAdapter2>(p.Adapter1, IID_IDXGIAdapter2, u"IDXGIAdapter2 を取得します.... ");
  p.Adapter3 = QueryAdapter<IDXGIAdapter3>(p.Adapter2, IID_IDXGIAdapter3, u"IDXGIAdapter3 を取得します.... ");
  p.Adapter4 = QueryAdapter<IDXGIAdapter4>(p.Adapter3, IID_IDXGIAdapter4, u"IDXGIAdapter4 を取得します.... ");

  Log_AddTextUtf16(u"Direct3D 11 FeatureLevel 11_0 以上を対象とします\n");
  static const D3D_FEATURE_LEVEL kLevels[] = {D3D_FEATURE_LEVEL_11_1, D3D_FEATURE_LEVEL_11_0};
  Log_AddTextUtf16(u"ID3D11Device オブジェクトを取得します.... ");
  // With an explicit adapter the driver type must be UNKNOWN, or Direct3D rejects the call. The
  // single-threaded flag drops the runtime's locking, so calls on this device must not overlap
  // between threads.
  HRESULT hr = create(p.Adapter, D3D_DRIVER_TYPE_UNKNOWN, nullptr, D3D11_CREATE_DEVICE_SINGLETHREADED, kLevels, 2,
                      D3D11_SDK_VERSION, &p.Device, &p.FeatureLevel, &p.Context);
  if (hr != S_OK) return fail();
  LogOutcome(true);

  Log_AddTextUtf16(u"IDXGIDevice1 を取得します.... ");
  IDXGIDevice1* dxgiDevice = nullptr;
  if (FAILED(p.Device->QueryInterface(IID_IDXGIDevice1, reinterpret_cast<void**>(&dxgiDevice)))) dxgiDevice = nullptr;
  p.DxgiDevice = dxgiDevice;
  LogOutcome(dxgiDevice != nullptr);
  if (dxgiDevice) {
    // At most one frame may be queued ahead, which shortens input delay. Without IDXGIDevice1 this
    // is skipped and the device still counts as made.
    dxgiDevice->SetMaximumFrameLatency(1);
    Log_AddTextUtf16(u"IDXGIDevice1->SetMaximunFrameLatency( 1 ); を実行しました\n");
  }
  return 0;
}

int Graphics_D3D11_ReleaseDevice() {
  D3D11_PLATFORM_OBJECTS& p = D3D11Platform;
  // ClearState drops the context's references to bound objects and Flush lets their delayed
  // destruction happen, so both must run while the context still exists.
  if (p.Context) {
    p.Context->ClearState();
    p.Context->Flush();
    ReleaseAndForget(p.Context);
  }
  ReleaseAndForget(p.DxgiDevice);
  ReleaseAndForget(p.Device);
  ReleaseAndForget(p.Adapter);
  ReleaseAndForget(p.Adapter1);
  ReleaseAndForget(p.Adapter2);
  ReleaseAndForget(p.Adapter3);
  ReleaseAndForget(p.Adapter4);
  // The factory goes too, so CreateDxgiFactory has to run again before another MakeDevice. The
  // libraries stay loaded.
  Graphics_D3D11_ReleaseDxgiFactory();
  return 0;
}

}  // namespace VuZor
