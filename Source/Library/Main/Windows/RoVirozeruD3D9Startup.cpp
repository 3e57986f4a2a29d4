// The life of the Direct3D 9 back end: start-up with its ladder of fall-back screen settings, the
// screen's depth buffer, the second stage with the circle-span test, the device-loss check, the
// release of every device object and the restore that starts the back end again and makes the
// handles' objects anew, and the end. The device is never reset in place.
#include <cstring>

#include "RoVirozeru.h"
#include "RoVirozeruCapture.h"
#include "RoVirozeruD3D9Pipeline.h"
#include "RoVirozeruDraw.h"
#include "RoVirozeruLight.h"
#include "RoVirozeruMatrix.h"
#include "RoVirozeruScreen.h"
#include "RoVirozeruState.h"
#include "VeRiru.h"
#include "VzBaseImage.h"
#include "VzChar.h"
#include "VzGraphicsHw.h"
#include "VzGraphicsHwDisplay.h"
#include "VzHandle.h"
#include "VzInput.h"
#include "VzLog.h"
#include "VzMovie.h"
#include "VzSystemWin.h"
#include "VzWinAPI.h"
#include "VzWindow.h"
#include "ZaDezozD3D9.h"
#include "vzplat/Registry.h"

namespace VuZor {

namespace {

// Graphics_D3D9_Startup builds the back end in a fixed order (library, DirectDraw, Direct3D
// object, device, depth buffer, shaders), and its fail path undoes whatever part was made. Device
// creation reports a failed Ex device with a code of its own, which sends Startup round once more
// with a plain Direct3D object. A restore or a change of screen settings releases everything, runs
// the same Startup and then fills new device objects from the copies the handles keep. The steps
// share D3D9Platform, D3D9DeviceInfo, GraphicsScreen and the state cache D3D9State.
// Graphics_D3D9_AfterStartup draws, so it needs a finished start.
bool InWindow() { return WindowState.WindowModeFlag == 1; }
// Full-screen mode 0 answers false here, so CreateDevice gives it a windowed device at the size of
// the chosen display mode instead of switching the display.
bool FullScreenWithMode() { return !InWindow() && Graphics_GetFullScreenModeInEffect() != 0; }

// The device object of a buffer or shader handle: the first thing of its back-end area.
IUnknown*& DeviceObject(void* backendData) { return *static_cast<IUnknown**>(backendData); }

// Takes the pointer by reference, so the owner's field is null afterwards and a second release
// does nothing. The fail path and ReleaseAll rely on this when only some objects exist.
template <class T>
void ReleaseAndForget(T*& object) {
  if (object) Graphics_ReleaseComObject(object);
  object = nullptr;
}

}  // namespace

// Falls back to adapter 0, the default one, when no choice was made or the chosen index is
// negative.
UINT Graphics_D3D9_ChosenAdapter() {
  const GRAPHICS_DISPLAY_STATE& d = GraphicsDisplay;
  return d.chosenSet && d.chosenIndex >= 0 ? static_cast<UINT>(d.chosenIndex) : 0u;
}

// An optional reader for the circle test in PixelCentreProbe; while it is null the probe reads
// through Graphics_GetPixelColor.
uint32_t (*D3D9PixelCentreRead)(int x, int y) = nullptr;

// ---- Start-up -----------------------------------------------------------------------------------

int Graphics_D3D9_SetUseEx(int flag) {
  // The choice only counts before the system starts; afterwards the call changes nothing and
  // answers -1.
  if (System_IsInitialized()) return -1;
  GraphicsHw_SetUseHardware(1);
  GraphicsHw_SetUseDirect3D11(0);
  // Kept inverted: flag 0 sets NoEx. CreateDevice sets the same field when an Ex device cannot be
  // made, so Graphics_D3D9_GetUseEx can answer 0 after Ex was asked for.
  D3D9Platform.NoEx = flag == 0;
  return 0;
}

int Graphics_D3D9_GetUseEx() { return D3D9Platform.NoEx ? 0 : 1; }

// The constants are reset only after a successful start. A restore calls Graphics_D3D9_Startup
// directly and so passes this reset by.
int Graphics_D3D9_InitEntry() {
  Model_D3D9_RegisterBodies();
  if (Graphics_D3D9_Startup() != 0) return -1;
  Graphics_D3D9_ShaderConstReset(&D3D9ShaderConstants);
  Graphics_D3D9_ShaderConstSetLayerMask(&D3D9ShaderConstants, 1);
  return 0;
}

// Marks the back end as not ready first and sets deviceReady again only at the very end, so a
// start that fails at any step leaves it at 0.
int Graphics_D3D9_Startup() {
  GraphicsSystem.deviceReady = 0;
  D3D9_DEVICE_INFO& info = D3D9DeviceInfo;
  // The ladder changes the screen settings as it goes; a start that fails for good gives them back,
  // so that the next back end starts the screen the game asked for.
  const GRAPHICS_SCREEN_STATE asked = GraphicsScreen;
  const int asked32 = MemImg_DrawState.defaultColorType;
  // Releases in dependency order: surfaces, then the device, then the Direct3D object, and only
  // then the library that holds their code. It works from any step because fields not yet filled
  // are null.
  auto fail = [&] {
    GRAPHICS_SCREEN_STATE& s = GraphicsScreen;
    Graphics_SetScreenSizeRaw(asked.screenWidth, asked.screenHeight);
    s.colorDepth = asked.colorDepth;
    MemImg_SetScreen32Bit(asked32);
    ReleaseAndForget(info.DepthSurface);
    // The capability set-up took the back buffer: without it the device would outlive the release.
    ReleaseAndForget(info.BackBuffer);
    Graphics_D3D9_ReleaseDevice();
    D3D9SceneOpen = 0;
    Graphics_D3D9_ReleaseDirect3D();
    Graphics_D3D9_FreeLibrary();
    Graphics_DirectDrawRelease();
    return -1;
  };
  if (Graphics_D3D9_LoadLibrary() < 0) return fail();
  if (Graphics_DirectDrawCreate() < 0) return fail();
  // Goes round again only for -2. By then NoEx is set, CreateDirect3D leaves Direct3DEx null, and
  // CreateDevice's plain branch can only answer 0 or -1, so there are at most two turns.
  for (;;) {
    if (Graphics_D3D9_CreateDirect3D() < 0) return fail();
    const int r = Graphics_D3D9_CreateAndSetupDevice();
    if (r == -2) continue;  // the no-Ex flag is set now: a plain Direct3D object next
    if (r < 0) return fail();
    break;
  }
  if (Graphics_D3D9_CreateDepthBuffer() < 0) return fail();
  Graphics_D3D9_CreateBaseShaders();
  // Missing shaders do not fail the start: the declarations, the brightness volume and the sub
  // back buffer are left out and the back end still becomes ready.
  if (D3D9Front.shadersAvailable) {
    Graphics_D3D9_CreateVertexDeclarations();
    Graphics_D3D9_CreateMaxBrightnessVolumeTexture();
    if (FullScreenWithMode()) Graphics_D3D9_CreateSubBackBuffer();
  }
  GraphicsSystem.deviceReady = 1;
  return 0;
}

// Fills Direct3D, and Direct3DEx as well when the Ex interface is allowed and can be had. An Ex
// failure is no error here; only the lack of a plain object returns -1.
int Graphics_D3D9_CreateDirect3D() {
  D3D9_PLATFORM_OBJECTS& p = D3D9Platform;
  Graphics_D3D9_ReleaseDirect3D();
  p.Direct3DEx = nullptr;
  if (!p.NoEx) {
    Log_AddTextUtf16(u"IDirect3D9Ex オブジェクトを取得します.... ");
    auto createEx = reinterpret_cast<PFN_Direct3DCreate9Ex>(
        reinterpret_cast<void*>(vzplat::GetProcAddress(p.Library, "Direct3DCreate9Ex")));
    IDirect3D9Ex* ex = nullptr;
    // Systems without the Ex entry point give a null address, which simply leads on to the plain
    // object below.
    if (createEx && createEx(D3D_SDK_VERSION, &ex) == D3D_OK && ex) {
      // Both fields name one object, since IDirect3D9Ex derives from IDirect3D9. Code that needs
      // no Ex call uses Direct3D and works with either kind.
      p.Direct3DEx = ex;
      p.Direct3D = ex;
    }
  }
  if (!p.Direct3D) {
    Log_AddTextUtf16(u"IDirect3D9 オブジェクトを取得します.... ");
    auto create = reinterpret_cast<PFN_Direct3DCreate9>(
        reinterpret_cast<void*>(vzplat::GetProcAddress(p.Library, "Direct3DCreate9")));
    if (!create) {
      Log_AddTextUtf16(u"Direct3DCreate9 APIのアドレス取得に失敗しました\n");
      return -1;
    }
    p.Direct3D = create(D3D_SDK_VERSION);
    if (!p.Direct3D) {
      Log_AddTextUtf16(u"IDirect3D9 オブジェクトの取得に失敗しました\n");
      return -1;
    }
  }
  Log_AddTextUtf16(u"成功\n");
  return 0;
}

// Makes one attempt with the current screen settings: 0 for success, -1 for failure, -2 when the
// Ex device failed and a plain Direct3D object should be tried. The caller changes the settings
// between attempts.
int Graphics_D3D9_CreateDevice() {
  WinAPI_LoadOnFirstUse();
  D3D9_PLATFORM_OBJECTS& p = D3D9Platform;
  D3D9_DEVICE_INFO& info = D3D9DeviceInfo;
  GRAPHICS_SCREEN_STATE& gs = GraphicsScreen;
  const UINT adapter = Graphics_D3D9_ChosenAdapter();
  HWND drawWindow = Window_GetDrawWindowHandle();
  D3DPRESENT_PARAMETERS pp{};
  D3DDISPLAYMODEEX mode{};
  const bool fullScreenMode = FullScreenWithMode();
  if (fullScreenMode) {
    Graphics_ChooseFullScreenMode();
    const DISPLAY_MODE& chosen = gs.chosenDisplayMode;
    D3DFORMAT format = D3DFMT_UNKNOWN;
    // A 16-bit screen prefers 5-6-5 and takes 5-5-5 when the adapter lists no 5-6-5 mode. Depths
    // other than 16 and 32 fail here, and the next rung of the ladder then asks for 32.
    if (chosen.ColorBitDepth == 16)
      format = p.Direct3D->GetAdapterModeCount(adapter, D3DFMT_R5G6B5) != 0 ? D3DFMT_R5G6B5 : D3DFMT_X1R5G5B5;
    else if (chosen.ColorBitDepth == 32)
      format = D3DFMT_X8R8G8B8;
    else {
      Log_AddTextUtf16(u"非対応のバックバッファービット深度が指定されました\n");
      return -1;
    }
    // The structure's own size, which Direct3D requires: six 4-byte fields make 24.
    mode.Size = 24;
    mode.Width = static_cast<UINT>(chosen.Width);
    mode.Height = static_cast<UINT>(chosen.Height);
    mode.RefreshRate = static_cast<UINT>(chosen.RefreshRate);
    mode.Format = format;
    mode.ScanLineOrdering = D3DSCANLINEORDERING_PROGRESSIVE;
    Log_AddFormatUtf16(u"画面解像度を %u x %u  リフレッシュレートを %dHz に変更します", mode.Width, mode.Height,
                       chosen.RefreshRate);
    Window_SetAeroEnable(0);
    if (WinAPIData.DwmEnableComposition) Log_AddTextUtf16(u"Desktop Window Manager を無効にしました\n");
    pp.BackBufferWidth = mode.Width;
    pp.BackBufferHeight = mode.Height;
    pp.BackBufferFormat = format;
    pp.SwapEffect = D3DSWAPEFFECT_DISCARD;
    pp.Windowed = FALSE;
    pp.FullScreen_RefreshRateInHz = mode.RefreshRate;
  } else {
    // A windowed device does not change the display mode, so its back buffer takes the desktop's
    // format.
    D3DDISPLAYMODE desktop{};
    p.Direct3D->GetAdapterDisplayMode(0, &desktop);
    int width = 0, height = 0;
    // A real window uses the configured screen size. Full screen without a mode switch uses the
    // chosen display mode's size although the device is windowed.
    if (InWindow()) {
      Graphics_GetConfiguredScreenSize(&width, &height);
    } else {
      Graphics_ChooseFullScreenMode();
      width = gs.chosenDisplayMode.Width;
      height = gs.chosenDisplayMode.Height;
    }
    // The screen's colour depth follows the desktop here and overrides what was asked for; a
    // desktop format outside these four leaves both settings as they were.
    if (desktop.Format == D3DFMT_X8R8G8B8) {
      gs.colorDepth = 32;
      MemImg_SetScreen32Bit(1);
    } else if (desktop.Format == D3DFMT_R5G6B5 || desktop.Format == D3DFMT_X1R5G5B5 ||
               desktop.Format == D3DFMT_A1R5G5B5) {
      gs.colorDepth = 16;
      MemImg_SetScreen32Bit(0);
    }
    Window_SetAeroEnable(1);
    pp.BackBufferWidth = static_cast<UINT>(width);
    pp.BackBufferHeight = static_cast<UINT>(height);
    pp.BackBufferFormat = desktop.Format;
    // D3DSWAPEFFECT_COPY allows just one back buffer, which the count of 1 set below for both
    // branches respects.
    pp.SwapEffect = D3DSWAPEFFECT_COPY;
    pp.Windowed = TRUE;
  }
  pp.BackBufferCount = 1;
  pp.MultiSampleType = D3DMULTISAMPLE_NONE;
  pp.MultiSampleQuality = 0;
  pp.hDeviceWindow = drawWindow;
  // No automatic depth surface: Graphics_D3D9_CreateDepthBuffer makes one later with sizes of its
  // own.
  pp.EnableAutoDepthStencil = FALSE;
  // A lockable back buffer must be single-sampled, so this flag and D3DMULTISAMPLE_NONE above
  // belong together.
  pp.Flags = D3DPRESENTFLAG_LOCKABLE_BACKBUFFER;
  pp.PresentationInterval = Graphics_IsWaitForVsync() ? D3DPRESENT_INTERVAL_ONE : D3DPRESENT_INTERVAL_IMMEDIATE;

  D3DCAPS9 caps{};
  Graphics_D3D9_Direct3DGetDeviceCaps(adapter, D3DDEVTYPE_HAL, &caps);
  info.AdapterVertexShaderVersion = caps.VertexShaderVersion;
  // The low word holds the version: shader model 3.0 gives 0x300, 1.4 gives 0x104. Both kinds must
  // reach 0x200, so vertex 3.0 with pixel 1.4 counts as no hardware shaders.
  info.HardwareShader =
      (caps.VertexShaderVersion & 0xFFFF) >= 0x200 && (caps.PixelShaderVersion & 0xFFFF) >= 0x200 ? 1 : 0;

  HWND focus = WindowState.MainWindow;
  DWORD flags = 0;
  if (p.Direct3DEx) {
    Log_AddTextUtf16(u"IDirect3DDevice9Ex オブジェクトを取得します.... ");
    D3DDISPLAYMODEEX* exMode = fullScreenMode ? &mode : nullptr;
    IDirect3DDevice9Ex* device = nullptr;
    flags = info.HardwareShader ? D3DCREATE_MIXED_VERTEXPROCESSING : D3DCREATE_SOFTWARE_VERTEXPROCESSING;
    // Each attempt gets a fresh copy, because Direct3D may write into the parameters and the
    // second try must start from the intended ones.
    D3DPRESENT_PARAMETERS tried = pp;
    if (p.Direct3DEx->CreateDeviceEx(adapter, D3DDEVTYPE_HAL, focus, flags, &tried, exMode, &device) != D3D_OK) {
      // Falling back to software vertex processing also gives up hardware shaders. Later code,
      // such as RestoreHandleResources, reads this field to decide what to create.
      info.HardwareShader = 0;
      flags = D3DCREATE_SOFTWARE_VERTEXPROCESSING;
      tried = pp;
      device = nullptr;
      if (p.Direct3DEx->CreateDeviceEx(adapter, D3DDEVTYPE_HAL, focus, flags, &tried, exMode, &device) != D3D_OK) {
        // Set before returning -2, so that the next CreateDirect3D skips the Ex interface; without
        // it Startup would loop on the same failure.
        p.NoEx = 1;
        Log_AddTextUtf16(u"Direct3DDevice9Ex の作成に失敗しました\n");
        return -2;
      }
    }
    p.DeviceEx = device;
    p.Device = device;
    // Lets only one frame queue up ahead of the display, which shortens the delay between input
    // and picture.
    device->SetMaximumFrameLatency(1);
  } else {
    Log_AddTextUtf16(u"IDirect3DDevice9 オブジェクトを取得します.... ");
    IDirect3DDevice9* device = nullptr;
    flags = info.HardwareShader ? D3DCREATE_MIXED_VERTEXPROCESSING : D3DCREATE_SOFTWARE_VERTEXPROCESSING;
    D3DPRESENT_PARAMETERS tried = pp;
    if (p.Direct3D->CreateDevice(adapter, D3DDEVTYPE_HAL, focus, flags, &tried, &device) != D3D_OK) {
      info.HardwareShader = 0;
      flags = D3DCREATE_SOFTWARE_VERTEXPROCESSING;
      tried = pp;
      device = nullptr;
      if (p.Direct3D->CreateDevice(adapter, D3DDEVTYPE_HAL, focus, flags, &tried, &device) != D3D_OK) {
        Log_AddTextUtf16(u"Direct3DDevice9 の作成に失敗しました\n");
        return -1;
      }
    }
    p.Device = device;
    p.DeviceEx = nullptr;
  }
  Log_AddTextUtf16(flags == D3DCREATE_MIXED_VERTEXPROCESSING ? u"ハードウエア頂点演算を使用します\n"
                                                             : u"ソフトウエア頂点演算を使用します\n");

  // The first picture is black unless the game runs in a window or in full-screen mode 2. There
  // the background is packed as ARGB from red, green, blue, alpha: {255, 128, 0, 0} gives
  // 0x00FF8000.
  D3DCOLOR clear = 0;
  if (InWindow() || Graphics_GetFullScreenModeInEffect() == 2) {
    const int* bg = DrawState.backgroundColor;
    clear = static_cast<D3DCOLOR>((bg[3] & 0xFF) << 24 | (bg[0] & 0xFF) << 16 | (bg[1] & 0xFF) << 8 | (bg[2] & 0xFF));
  }
  Graphics_D3D9_DeviceSetRenderState(D3DRS_ZENABLE, TRUE);
  // Three clears are presented and the fourth is not, so the buffer that drawing starts on is
  // cleared too.
  for (int i = 0; i < 4; ++i) {
    Graphics_D3D9_DeviceClear(0, nullptr, D3DCLEAR_TARGET, clear, 1.0f, 0);
    if (i < 3) p.Device->Present(nullptr, nullptr, drawWindow, nullptr);
  }
  // GetSwapChain hands out a counted reference, so this field owns one that has to be released
  // along with the device.
  p.Device->GetSwapChain(0, &p.SwapChain);
  Char_ConvertString("DirectX 9", -1, CHAR_CODE_FORMAT_ASCII, WindowState.GraphicsApiName,
                     sizeof WindowState.GraphicsApiName, Char_GetCurrentCharFormat());
  Log_AddTextUtf16(u"グラフィックス API : DirectX 9\n");
  return 0;
}

// A ladder of up to four attempts: the settings as asked, 32-bit colour, 800x600, then 1024x768.
// Each rung keeps the changes of the earlier ones, and the last rung's result is returned, so -2
// gets out only when all four failed.
int Graphics_D3D9_CreateAndSetupDevice() {
  WinAPI_LoadOnFirstUse();
  if (!Graphics_D3D9_HasDirect3D()) return -1;
  ReleaseAndForget(D3D9DeviceInfo.BackBuffer);
  Graphics_D3D9_ReleaseDevice();
  D3D9SceneOpen = 0;
  // (The front keeps no screen multisample settings: the screen is single-sampled on both back ends.)
  int r = Graphics_D3D9_CreateDevice();
  if (r != 0) {
    GraphicsScreen.colorDepth = 32;
    MemImg_SetScreen32Bit(1);
    r = Graphics_D3D9_CreateDevice();
  }
  if (r != 0) {
    Graphics_SetScreenSizeRaw(800, 600);
    r = Graphics_D3D9_CreateDevice();
  }
  if (r != 0) {
    Graphics_SetScreenSizeRaw(1024, 768);
    r = Graphics_D3D9_CreateDevice();
  }
  if (r != 0) return r;
  Graphics_DirectDrawMeasureVBlank();
  // The cached pointers belong to the old device. A new object could get the same address, and the
  // setters would then skip binding it.
  Graphics_D3D9_StateForgetObjects();
  if (Graphics_D3D9_SetupCapabilities() != 0) return -1;
  return 0;
}

// Replaces the screen's depth surface by one whose sides are rounded up to powers of two, then
// binds and clears it. DepthWidth and DepthHeight record the rounded size, not the screen's.
int Graphics_D3D9_CreateDepthBuffer() {
  if (!Graphics_D3D9_HasDevice()) return -1;
  D3D9_DEVICE_INFO& info = D3D9DeviceInfo;
  ReleaseAndForget(info.DepthSurface);
  Log_AddTextUtf16(u"Ｚバッファを作成します.... ");
  int width = 0, height = 0;
  Graphics_GetConfiguredScreenSize(&width, &height);
  // Doubles from 1 until the side covers the screen: 640x480 becomes 1024x512, and an exact power
  // of two stays as it is.
  int w = 1, h = 1;
  while (w < width) w <<= 1;
  while (h < height) h <<= 1;
  info.DepthWidth = w;
  info.DepthHeight = h;
  info.DepthBits = 16;
  if (Graphics_D3D9_DeviceCreateDepthStencilSurface(static_cast<UINT>(w), static_cast<UINT>(h), info.DepthFormats[0],
                                                    D3DMULTISAMPLE_NONE, 0, TRUE, &info.DepthSurface,
                                                    nullptr) != D3D_OK) {
    info.DepthSurface = nullptr;
    Log_AddTextUtf16(u"Ｚバッファの作成に失敗しました\n");
    return -1;
  }
  Graphics_D3D9_DeviceSetDepthStencilSurface(info.DepthSurface);
  // A new surface has undefined contents; 1.0 is the farthest depth, so the first draws pass a
  // less-or-equal test.
  Graphics_D3D9_DeviceClear(0, nullptr, D3DCLEAR_ZBUFFER, 0, 1.0f, 0);
  Log_AddTextUtf16(u"成功\n");
  return 0;
}

// Answers 300 only when both shader kinds reach 3.0, and 200 when at least one reaches 2.0: vertex
// 3.0 with pixel 2.0 gives 200. No device, no shaders or a failed query gives 0.
int Graphics_D3D9_GetShaderVersion() {
  if (!Graphics_D3D9_HasDevice() || !D3D9Front.shadersAvailable) return 0;
  D3DCAPS9 caps{};
  if (Graphics_D3D9_Direct3DGetDeviceCaps(Graphics_D3D9_ChosenAdapter(), D3DDEVTYPE_HAL, &caps) != D3D_OK) return 0;
  const DWORD vs = caps.VertexShaderVersion & 0xFFFF, ps = caps.PixelShaderVersion & 0xFFFF;
  if (vs >= 0x300 && ps >= 0x300) return 300;
  if (vs >= 0x200 || ps >= 0x200) return 200;
  return 0;
}

// ---- The second stage: where circle spans land ---------------------------------------------------

namespace {

// Draws the test circle and reads its two edge pixels (non-zero: set), then covers the test area.
void PixelCentreProbe(int* left, int* right) {
  // With centre 16 and radius 10 the span should cover x = 6 to 26. Pixel 5 lies just outside and
  // should stay clear, while pixel 26 is the last one inside and should be set.
  Graphics_DrawCircle(16, 16, 10, BaseImage_GetScreenColor(255, 255, 255), 1, 1);
  uint32_t (*read)(int, int) = D3D9PixelCentreRead;
  *left = read ? static_cast<int>(read(5, 16)) : Graphics_GetPixelColor(5, 16);
  *right = read ? static_cast<int>(read(26, 16)) : Graphics_GetPixelColor(26, 16);
  const int* bg = DrawState.backgroundColor;
  Graphics_DrawBox(5, 5, 28, 28, BaseImage_GetScreenColor(bg[0], bg[1], bg[2]), 1);
}

}  // namespace

// Finds the left span offset by trial: -0.5 first, -0.1 if the edge pixels are wrong, and 0.0 if
// they still are. The last value is taken without another test, and the right offset stays at
// -0.5.
int Graphics_D3D9_AfterStartup() {
  // The probe's drawing goes through the state cache, so the device must hold the cached states
  // before the circle is drawn.
  Graphics_D3D9_StateReapplyAll();
  D3D9_DEVICE_INFO& info = D3D9DeviceInfo;
  info.CircleSpanLeft = info.CircleSpanRight = -0.5f;
  int left = 0, right = 0;
  PixelCentreProbe(&left, &right);
  if (left != 0 || right == 0) info.CircleSpanLeft = -0.1f;
  // The exact opposite of the condition above: the edges are right and -0.5 stays.
  if (left == 0 && right != 0) return 0;
  PixelCentreProbe(&left, &right);
  if (left != 0 || right == 0) info.CircleSpanLeft = 0.0f;
  return 0;
}

// ---- Device loss ----------------------------------------------------------------------------------

int Graphics_D3D9_RestoreIfDeviceLost() {
  // Answers 0 both for a healthy device and for none at all. The scene is closed before the test,
  // and any answer but 0 rebuilds the whole device.
  if (!Graphics_D3D9_HasDevice()) return 0;
  Graphics_D3D9_EndSceneIfOpen();
  if (Graphics_D3D9_DeviceTestCooperativeLevel() == 0) return 0;
  return Graphics_RestoreDevice();
}

int Graphics_D3D9_SetDialogBoxMode(int flag) {
  if (!Graphics_D3D9_HasDevice()) return 0;
  // Direct3D accepts the dialog-box mode only outside a scene.
  Graphics_D3D9_EndSceneIfOpen();
  Graphics_D3D9_DeviceSetDialogBoxMode(flag ? TRUE : FALSE);
  return 0;
}

// ---- Release and end --------------------------------------------------------------------------------

int Graphics_D3D9_ReleaseDeviceObjects() {
  // The mask screen and the handles' objects go first, while the device that made them still
  // exists; ReleaseAll then takes the device itself.
  Mask_ReleaseScreen();
  Graphics_D3D9_ReleaseHandleResources();
  Graphics_D3D9_ReleaseAll();
  return 0;
}

// Frees only the device objects. The handles, their element copies and their shader code stay, and
// Graphics_D3D9_RestoreHandleResources makes new objects from them.
int Graphics_D3D9_ReleaseHandleResources() {
  GraphicsHw_ReleaseGraphAndShadowMapObjects();
  for (int type : {HANDLE_TYPE_VERTEX_BUFFER, HANDLE_TYPE_INDEX_BUFFER})
    Handle_ForEachRecord<BUFFER_HANDLE_RECORD>(type, [](BUFFER_HANDLE_RECORD* b) {
      // A load still running could otherwise store a device object in the record after this
      // release.
      Handle_WaitASyncLoad(b->header.Handle);
      ReleaseAndForget(DeviceObject(b->backendData));
    });
  Handle_ForEachRecord<SHADER_RECORD>(HANDLE_TYPE_SHADER, [](SHADER_RECORD* s) {
    Handle_WaitASyncLoad(s->header.Handle);
    ReleaseAndForget(DeviceObject(s->backendData));
  });
  Graphics_D3D9_ReleaseSysMemCacheObjects();
  return 0;
}

// Ends with no device, no Direct3D object and no library. The objects made from the device are let
// go before it, since each can keep it alive.
int Graphics_D3D9_ReleaseAll() {
  WinAPI_LoadOnFirstUse();
  Model_ReleaseAllVertexBuffers();
  Graphics_D3D9_ReleaseVertexDeclarations();
  Graphics_D3D9_ReleaseBaseShaders();
  GRAPHICS_DISPLAY_STATE& display = GraphicsDisplay;
  if (display.displayModeChanged) {
    display.displayModeChanged = 0;
    // A null mode with flags 0 puts the desktop back to the settings stored in the registry.
    if (WinAPIData.ChangeDisplaySettingsW) WinAPIData.ChangeDisplaySettingsW(nullptr, 0);
  }
  D3D9_DEVICE_INFO& info = D3D9DeviceInfo;
  ReleaseAndForget(info.DepthSurface);
  ReleaseAndForget(info.SubBackBuffer);
  ReleaseAndForget(info.SubBackBufferTexture);
  ReleaseAndForget(info.BackBuffer);
  ReleaseAndForget(info.BrightnessVolume);
  Graphics_D3D9_ReleaseDevice();
  D3D9SceneOpen = 0;
  Graphics_D3D9_ReleaseDirect3D();
  Graphics_DirectDrawRelease();
  Graphics_D3D9_FreeLibrary();
  // The device's objects are gone: nothing the cache remembers is bound any more.
  Graphics_D3D9_StateForgetObjects();
  // Graphics_D3D9_StateForgetObjects leaves the render targets alone, so they are cleared here; a
  // stale pointer could match a new surface and stop it from being bound.
  for (IDirect3DSurface9*& target : D3D9State.renderTargets) target = nullptr;
  GraphicsHw_FreeDisplayInfo();
  return 0;
}

// A restore goes through ReleaseDeviceObjects instead and keeps the cache, because it sends the
// cached values to the new device.
void Graphics_D3D9_Shutdown() {
  Graphics_D3D9_ReleaseAll();
  Graphics_D3D9_FreeShaderCode();
  // The next start makes a new device: a cache of this one's states (lights left enabled, above all)
  // would make the state setters skip what the new device never got.
  D3D9State = D3D9_DEVICE_STATE{};
}

// ---- Restore ------------------------------------------------------------------------------------------

int Graphics_D3D9_RestoreOrChangeSetup(int change, int width, int height, int colorBitDepth, int refreshRate) {
  // Everything is released while the old settings still stand; only then are the new ones stored.
  GraphicsHw_ReleaseDeviceObjects();
  GRAPHICS_SCREEN_STATE& s = GraphicsScreen;
  if (change == 1) {
    Graphics_SetScreenSizeRaw(width, height);
    s.refreshRate = refreshRate;
    s.colorDepth = colorBitDepth;
    MemImg_SetScreen32Bit(colorBitDepth == 32 ? 1 : 0);
  } else {
    Input_Terminate();
    Input_Initialize();
  }
  // Must come before Startup, which picks the windowed or full-screen path by the mode in effect.
  s.fullScreenModeInEffect = s.requestedFullScreenMode;
  if (Graphics_D3D9_Startup() != 0) {
    // Every later step needs a device: the back end stays down and every device operation answers -1.
    GraphicsSystem.deviceReady = 0;
    Log_AddTextUtf16(u"Direct3D 9 の再初期化に失敗しました\n");
    return -1;
  }
  // The handles' textures and surfaces must exist again before the render-target calls below can
  // bind them.
  Graphics_D3D9_RestoreHandleResources();
  Mask_RecreateScreen();
  TRANSFORM_STATE& t = TransformState;
  // Taken early because Graphics_D3D9_StateRestoreAfterReset calls the matrix setters; a plain
  // restore sends these copies again at the end.
  const MATRIX_D view = t.view, projection = t.projection, second = t.cameraViewport;
  const DRAW_STATE& d = DrawState;
  // Setting target 0 resets the device's viewport to the whole surface, so it comes before the
  // state restore, which puts the draw area back.
  Graphics_SetRenderTargetSlot(0, d.renderTarget[0], d.renderTargetSurface[0], 0);
  Graphics_D3D9_StateRestoreAfterReset();
  Graphics_DeleteMarkedGraphs();
  Graphics_RunRestoreHook();
  Graphics_D3D9_StateReapplyAll();
  Model_SetupAllVertexBuffers(0);
  LightState.forceResend = 1;
  // The requested clip area and the matrices are set again only by a plain restore, not after a
  // change of settings.
  if (change != 1) {
    Graphics_SetClipArea(d.requestedArea[0], d.requestedArea[1], d.requestedArea[2], d.requestedArea[3]);
    const MATRIX_D world = t.world;
    Graphics_SetWorldMatrixD(&world);
    Graphics_SetViewMatrixD(&view);
    Graphics_SetProjectionMatrixD(&projection);
    Graphics_SetProjectionMatrixAltD(&second);
  }
  // Slot 0 was bound above. With four slots on the device this covers 1 to 3, and it never goes
  // past slot 7.
  for (int slot = 1; slot < GraphicsDeviceCaps.RenderTargetSlots && slot < 8; ++slot)
    Graphics_SetRenderTargetSlot(slot, d.renderTarget[slot], d.renderTargetSurface[slot], 0);
  return 0;
}

// Makes each handle's device object again from its system-memory copy. One that fails is logged or
// passed over and keeps a null object while the rest go on, so the result is 0 in any case.
int Graphics_D3D9_RestoreHandleResources() {
  Graphics_D3D9_RecreateSysMemCacheObjects();
  Handle_ForEachRecord<GRAPH_RECORD>(HANDLE_TYPE_GRAPH, [](GRAPH_RECORD* g) {
    if (g->Orig) GraphicsHw_CreateOrigImageTexture(g->Orig, 0);
  });
  Handle_ForEachRecord<SHADOWMAP_RECORD>(HANDLE_TYPE_SHADOWMAP,
                            [](SHADOWMAP_RECORD* s) { Graphics_D3D9_CreateShadowMapTextures(s, 0); });
  const D3D9_DEVICE_INFO& info = D3D9DeviceInfo;
  // Without hardware shaders or vertex shader 2.0 support no buffer objects are made and the
  // handles keep only their element copies.
  if (info.HardwareShader || info.VertexShader20) {
    Handle_ForEachRecord<BUFFER_HANDLE_RECORD>(HANDLE_TYPE_VERTEX_BUFFER, [](BUFFER_HANDLE_RECORD* b) {
      if (b->elementFormat != 0 && b->elementFormat != 1) return;
      // Format 0 is described by a vertex format code. Format 1 has none, so drawing from it needs
      // a vertex declaration.
      const DWORD fvf = b->elementFormat == 0 ? (D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_DIFFUSE | D3DFVF_SPECULAR |
                                                 D3DFVF_TEX2)
                                              : 0;
      IDirect3DVertexBuffer9* buffer = nullptr;
      if (Graphics_D3D9_DeviceCreateVertexBufferAsync(static_cast<UINT>(b->elementCount * b->elementSize),
                                                      D3DUSAGE_WRITEONLY, fvf, D3DPOOL_DEFAULT, &buffer, 0) != 0) {
        Log_AddTextUtf16(u"頂点バッファの作成に失敗しました\n");
        return;
      }
      // Stored before the write, which finds the buffer through the handle. Buffers in the default
      // pool lose their contents with the device, so all elements are written again.
      DeviceObject(b->backendData) = buffer;
      Graphics_WriteVertexBuffer(0, b->elements, b->elementCount, b->header.Handle);
    });
    Handle_ForEachRecord<BUFFER_HANDLE_RECORD>(HANDLE_TYPE_INDEX_BUFFER, [](BUFFER_HANDLE_RECORD* b) {
      IDirect3DIndexBuffer9* buffer = nullptr;
      if (Graphics_D3D9_DeviceCreateIndexBufferAsync(static_cast<UINT>(b->elementCount * b->elementSize),
                                                     D3DUSAGE_WRITEONLY,
                                                     b->elementFormat == 1 ? D3DFMT_INDEX32 : D3DFMT_INDEX16,
                                                     D3DPOOL_DEFAULT, &buffer, 0) != 0) {
        Log_AddTextUtf16(u"インデックスバッファの作成に失敗しました\n");
        return;
      }
      DeviceObject(b->backendData) = buffer;
      Graphics_WriteIndexBuffer(0, b->elements, b->elementCount, b->header.Handle);
    });
  }
  Handle_ForEachRecord<SHADER_RECORD>(HANDLE_TYPE_SHADER, [](SHADER_RECORD* s) {
    // A record without kept code has nothing to build from and is passed over.
    if (!s->code) return;
    const DWORD* code = static_cast<const DWORD*>(s->code);
    if (s->kind == SHADER_KIND_VERTEX)
      Graphics_D3D9_DeviceCreateVertexShader(code, reinterpret_cast<IDirect3DVertexShader9**>(&DeviceObject(s->backendData)));
    else if (s->kind == SHADER_KIND_PIXEL)
      Graphics_D3D9_DeviceCreatePixelShader(code, reinterpret_cast<IDirect3DPixelShader9**>(&DeviceObject(s->backendData)));
  });
  return 0;
}

}  // namespace VuZor
