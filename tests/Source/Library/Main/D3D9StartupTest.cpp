// The Direct3D 9 back end's life on the device's recording mode: the library started on it as a
// program starts it, the ladder of fall-back settings and the Ex fall-back, the desktop's depth, the
// full-screen formats, the depth surface's size, the circle-span test's outcomes, a scripted device
// loss that makes every handle's object again, and a restore whose restart fails. On a virtual clock
// with a scripted display: the vertical-blank period measurement and the wait; and the flip's
// destination in a maximised window.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "PrivateFolder.h"
#include "RoVirozeru.h"
#include "RoVirozeruD3D9Pipeline.h"
#include "RoVirozeruLight.h"
#include "RoVirozeruMatrix.h"
#include "RoVirozeruScreen.h"
#include "RoVirozeruState.h"
#include "VzHandle.h"
#include "Windows/VzGraphicsHw.h"
#include "Windows/VzGraphicsHwDisplay.h"
#include "Windows/VzSystemWin.h"
#include "Windows/VzWinAPI.h"
#include "Windows/VzWindow.h"
#include "VzWindowPublic.h"
#include "vzplat/Gpu.h"
#include "vzplat/TestHooks.h"
#include "vzplat/WinUser.h"

namespace VuZor {
namespace {

const ::testing::Environment* const g_folder = vztest::UsePrivateFolder("d3d9startuptest");

std::string LogText() {
  std::ifstream in("Log.txt", std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The index of the first trace line from `from` that holds every piece, or npos.
size_t Find(const std::vector<std::string>& trace, std::initializer_list<std::string> pieces, size_t from = 0) {
  for (size_t i = from; i < trace.size(); ++i) {
    bool all = true;
    for (const std::string& p : pieces) all = all && trace[i].find(p) != std::string::npos;
    if (all) return i;
  }
  return std::string::npos;
}

size_t CountLines(const std::vector<std::string>& trace, const std::string& piece) {
  return static_cast<size_t>(
      std::count_if(trace.begin(), trace.end(), [&](const std::string& l) { return l.find(piece) != std::string::npos; }));
}

std::string LinesOf(const std::vector<std::string>& trace) {
  std::string all;
  for (const std::string& line : trace) all += line + "\n";
  return all;
}

class D3D9Library : public ::testing::Test {
 protected:
  void SetUp() override {
    Window_ResetState();
    Graphics_ResetModuleState();
    D3D9Platform.NoEx = 0;
  }
  // The library started as a program starts it on the recording device, Direct3D 9 chosen as
  // "Old_DirectX_Use" chooses it (type 1, no Ex) or with the Ex interface allowed (type 2).
  void Start(const std::string& script, int backendType = 1, int width = 640, int height = 480) {
    std::string error;
    ASSERT_TRUE(vzplat::GpuRecord_Start(script, &error)) << error;
    Window_ChangeWindowMode(1);
    Window_SetAlwaysRunFlag(1);
    GraphicsHw_SetBackendType(backendType);
    Graphics_SetScreenMode(width, height, 32, 60);
    logFrom_ = LogText().size();
    ASSERT_EQ(System_Init(), 0);
  }
  void TearDown() override {
    System_End();
    vzplat::Gpu_ClearFailures();
    vzplat::GpuRecord_Stop();
    Window_ResetState();
    Graphics_ResetModuleState();
    D3D9PixelCentreRead = nullptr;
    D3D9Platform.NoEx = 0;
  }
  std::string NewLog() const { return LogText().substr(std::min(logFrom_, LogText().size())); }
  size_t logFrom_ = 0;
};

TEST_F(D3D9Library, StartsInItsOrderWithAPowerOfTwoDepthSurface) {
  Start("");
  ASSERT_EQ(Graphics_GetApiType(), 1);
  EXPECT_EQ(Graphics_HardwarePath(), 1);
  const std::vector<std::string> t = vzplat::GpuRecord_Trace();
  // DirectDraw, the plain Direct3D object (no Ex without the Ex interface allowed), the device, the
  // period measurement's waits, the depth surface of the next powers of two.
  const size_t steps[] = {Find(t, {"CoCreateInstance"}), Find(t, {"Direct3DCreate9("}),
                          Find(t, {"CreateDevice(", "640x480", "windowed 1"}), Find(t, {"WaitForVerticalBlank"}),
                          Find(t, {"CreateDepthStencilSurface(1024, 512"})};
  for (size_t i = 0; i < std::size(steps); ++i) {
    ASSERT_NE(steps[i], std::string::npos) << i << "\n" << LinesOf(t);
    if (i) {
      EXPECT_LT(steps[i - 1], steps[i]) << i;
    }
  }
  EXPECT_EQ(Find(t, {"Direct3DCreate9Ex"}), std::string::npos);
  EXPECT_EQ(Find(t, {"CreateDeviceEx"}), std::string::npos);
  // Four clears and three presents alternate before the swap chain is taken.
  const size_t device = steps[2], chain = Find(t, {"GetSwapChain"}, device);
  ASSERT_NE(chain, std::string::npos);
  const std::vector<std::string> between(t.begin() + static_cast<long>(device), t.begin() + static_cast<long>(chain));
  EXPECT_EQ(CountLines(between, "Present("), 3u);
  EXPECT_EQ(CountLines(between, ".Clear("), 4u);
  const std::string log = NewLog();
  EXPECT_NE(log.find("DirectX 9"), std::string::npos);
  EXPECT_NE(log.find("Ｚバッファを作成します.... 成功"), std::string::npos);
  EXPECT_EQ(D3D9DeviceInfo.DepthWidth, 1024);
  EXPECT_EQ(D3D9DeviceInfo.DepthHeight, 512);
}

TEST_F(D3D9Library, DepthSurfaceOf800x600Is1024Square) {
  Start("", 1, 800, 600);
  EXPECT_NE(Find(vzplat::GpuRecord_Trace(), {"CreateDepthStencilSurface(1024, 1024"}), std::string::npos);
}

TEST_F(D3D9Library, ExFailingOnEveryRungFallsBackToAPlainObjectFromTheChangedSettings) {
  Start("d3d9ex yes\nfail CreateDeviceEx *", 2);
  ASSERT_EQ(Graphics_GetApiType(), 1);
  const std::vector<std::string> t = vzplat::GpuRecord_Trace();
  // Two attempts a rung, four rungs; the last one asked for 1024 x 768.
  EXPECT_EQ(CountLines(t, "CreateDeviceEx("), 8u) << LinesOf(t);
  const size_t lastEx = Find(t, {"CreateDeviceEx(", "1024x768"});
  ASSERT_NE(lastEx, std::string::npos);
  const size_t plain = Find(t, {"Direct3DCreate9("}, lastEx);
  ASSERT_NE(plain, std::string::npos);
  EXPECT_NE(Find(t, {"CreateDevice(", "1024x768"}, plain), std::string::npos);
  EXPECT_EQ(D3D9Platform.NoEx, 1);
  int w = 0, h = 0;
  Graphics_GetConfiguredScreenSize(&w, &h);
  EXPECT_EQ(w, 1024);
  EXPECT_EQ(h, 768);
  EXPECT_NE(NewLog().find("Direct3DDevice9Ex の作成に失敗しました"), std::string::npos);
}

TEST_F(D3D9Library, AnExDeviceTakesTheExPath) {
  Start("d3d9ex yes", 2);
  const std::vector<std::string> t = vzplat::GpuRecord_Trace();
  EXPECT_NE(Find(t, {"Direct3DCreate9Ex"}), std::string::npos);
  EXPECT_NE(Find(t, {"CreateDeviceEx(", "640x480"}), std::string::npos);
  EXPECT_EQ(Find(t, {"CreateDevice("}), std::string::npos);
  EXPECT_NE(D3D9Platform.DeviceEx, nullptr);
}

TEST_F(D3D9Library, ASixteenBitDesktopGivesASixteenBitScreen) {
  Start("d3d9-desktop R5G6B5 1920 1080");
  EXPECT_EQ(GraphicsScreen.colorDepth, 16);
  EXPECT_EQ(MemImg_DrawState.defaultColorType, 0);
  EXPECT_NE(Find(vzplat::GpuRecord_Trace(), {"CreateDevice(", "format 23"}), std::string::npos);
}

TEST_F(D3D9Library, FullScreenFormatsFollowTheDisplayModesDepth) {
  Start("d3d9-modes R5G6B5 0");
  vzplat::TestDisplay display;
  display.bounds = RECT{0, 0, 1280, 960};
  display.modes = {{640, 480, 24, 60}, {640, 480, 16, 60}, {640, 480, 32, 60}};
  vzplat::Window_SetTestDisplays({display});
  struct Case {
    int depth;
    const char* format;  // of the device made
    bool unsupported;    // logged, then the ladder's 32 bits
  };
  for (const Case& c : {Case{24, "format 22", true}, Case{16, "format 24", false}}) {
    WindowState.WindowModeFlag = 0;
    GraphicsScreen.requestedFullScreenMode = 2;
    GraphicsScreen.colorDepth = c.depth;
    Graphics_SetScreenSizeRaw(640, 480);
    vzplat::GpuRecord_ClearTrace();
    logFrom_ = LogText().size();
    ASSERT_EQ(Graphics_D3D9_RestoreOrChangeSetup(0, -1, -1, -1, -1), 0) << c.depth;
    const std::vector<std::string> t = vzplat::GpuRecord_Trace();
    EXPECT_NE(Find(t, {"CreateDevice(", c.format, "windowed 0"}), std::string::npos) << c.depth << "\n" << LinesOf(t);
    EXPECT_EQ(NewLog().find("非対応のバックバッファービット深度が指定されました") != std::string::npos, c.unsupported);
    if (c.unsupported) {
      EXPECT_EQ(GraphicsScreen.colorDepth, 32);
    }
  }
  WindowState.WindowModeFlag = 1;
  vzplat::Window_SetTestDisplays({});
}

// A full screen at a display mode of its own on the second display: the device is made on that
// display's adapter, whose monitor rectangle places the mouse; the adapter's driver and description
// become the library's. In a window the rectangle stays as it was.
TEST_F(D3D9Library, AFullScreenOnTheSecondDisplayTakesItsRectangleAndTheAdaptersTexts) {
  Start("");
  vzplat::TestDisplay primary, second;
  primary.bounds = RECT{0, 0, 1280, 1024};
  second.bounds = RECT{1280, 100, 2304, 868};
  primary.modes = second.modes = {{640, 480, 32, 60}};
  vzplat::Window_SetTestDisplays({primary, second});
  GraphicsHw_FreeDisplayInfo();
  ASSERT_EQ(Graphics_SetDisplayIndex(1), 0);
  GraphicsScreen.displayOrigin = RECT_I{};
  WindowState.GraphicsDeviceName[0] = WindowState.GraphicsDriverName[0] = 0;
  struct Case {
    int windowed;
    RECT_I origin;
  };
  for (const Case& c : {Case{1, RECT_I{}}, Case{0, RECT_I{1280, 100, 2304, 868}}}) {
    WindowState.WindowModeFlag = c.windowed;
    GraphicsScreen.requestedFullScreenMode = FULLSCREEN_RES_NATIVE;
    Graphics_SetScreenSizeRaw(640, 480);
    vzplat::GpuRecord_ClearTrace();
    ASSERT_EQ(Graphics_D3D9_RestoreOrChangeSetup(0, -1, -1, -1, -1), 0) << c.windowed;
    const std::vector<std::string> t = vzplat::GpuRecord_Trace();
    EXPECT_NE(Find(t, {"CreateDevice(1, "}), std::string::npos) << LinesOf(t);
    EXPECT_EQ(GraphicsScreen.displayOrigin.left, c.origin.left) << c.windowed;
    EXPECT_EQ(GraphicsScreen.displayOrigin.top, c.origin.top) << c.windowed;
    EXPECT_EQ(GraphicsScreen.displayOrigin.right, c.origin.right) << c.windowed;
    EXPECT_EQ(GraphicsScreen.displayOrigin.bottom, c.origin.bottom) << c.windowed;
    EXPECT_STREQ(WindowState.GraphicsDriverName, "vzplat OpenGL 3.3");
    EXPECT_STREQ(WindowState.GraphicsDeviceName, "Recording Adapter");
  }
  // The mouse at (1380, 150) on the desktop stands at (100, 50) of the screen shown on that display.
  int x = -1, y = -1;
  EXPECT_EQ(Window_ScreenToDrawPos(1380, 150, &x, &y), 0);
  EXPECT_EQ(x, 100);
  EXPECT_EQ(y, 50);
  WindowState.WindowModeFlag = 1;
  GraphicsScreen.displayOrigin = RECT_I{};
  vzplat::Window_SetTestDisplays({});
  GraphicsHw_FreeDisplayInfo();
  GraphicsDisplay.chosenIndex = GraphicsDisplay.chosenSet = 0;
}

TEST_F(D3D9Library, CircleSpanOffsetsFollowTheTestPixels) {
  Start("");
  struct Case {
    std::vector<uint32_t> pixels;  // left, right of the first test, then of the second
    float left;
    size_t reads;
  };
  const Case cases[] = {
      {{0, 1}, -0.5f, 2},          // left clear, right set: as placed
      {{1, 1, 0, 1}, -0.1f, 4},    // the first test's left pixel set, the second as placed
      {{1, 1, 1, 1}, 0.0f, 4},     // set both times
      {{0, 0, 0, 0}, 0.0f, 4},     // right unset both times
  };
  static std::vector<uint32_t> script;
  static size_t reads = 0;
  D3D9PixelCentreRead = [](int, int) { return reads < script.size() ? script[reads++] : 0u; };
  for (const Case& c : cases) {
    script = c.pixels;
    reads = 0;
    EXPECT_EQ(Graphics_D3D9_AfterStartup(), 0);
    EXPECT_EQ(D3D9DeviceInfo.CircleSpanLeft, c.left) << c.pixels.size();
    EXPECT_EQ(D3D9DeviceInfo.CircleSpanRight, -0.5f);
    EXPECT_EQ(reads, c.reads);
  }
}

TEST_F(D3D9Library, AWindowedFlipCopiesTheSubBackBufferAndPresentsItsRectangle) {
  Start("");
  vzplat::GpuRecord_ClearTrace();
  ASSERT_EQ(Graphics_D3D9_ScreenFlip(), 0);
  std::vector<std::string> t = vzplat::GpuRecord_Trace();
  const size_t copy = Find(t, {"StretchRect("});
  ASSERT_NE(copy, std::string::npos) << LinesOf(t);
  EXPECT_NE(Find(t, {"SwapChain9", "Present(", "0 0 640 480"}, copy), std::string::npos) << LinesOf(t);
  EXPECT_EQ(Find(t, {"WaitForVerticalBlank"}), std::string::npos);
  // Minimised, kept running, with vertical sync: no present, one wait for the blank instead.
  WindowState.Minimized = 1;
  vzplat::GpuRecord_ClearTrace();
  ASSERT_EQ(Graphics_D3D9_ScreenFlip(), 0);
  t = vzplat::GpuRecord_Trace();
  EXPECT_EQ(Find(t, {"Present("}), std::string::npos) << LinesOf(t);
  EXPECT_EQ(CountLines(t, "WaitForVerticalBlank"), 1u);
  WindowState.Minimized = 0;
}

int g_restores = 0;

TEST_F(D3D9Library, AScriptedLossRestoresEveryHandleObject) {
  Start("");
  g_restores = 0;
  Graphics_SetRestoreHook([] { ++g_restores; });
  const int graph = Graphics_MakeEmptyGraph(32, 16, 0);
  ASSERT_NE(graph, -1);
  // A vertex buffer, an index buffer and a pixel shader handle as their parts keep them.
  const int vb = Handle_Add(HANDLE_TYPE_VERTEX_BUFFER, 0, -1);
  const int ib = Handle_Add(HANDLE_TYPE_INDEX_BUFFER, 0, -1);
  const int sh = Handle_Add(HANDLE_TYPE_SHADER, 0, -1);
  ASSERT_GE(vb, 0);
  ASSERT_GE(ib, 0);
  ASSERT_GE(sh, 0);
  static uint8_t vertices[36 * 4] = {};
  static uint16_t indices[6] = {0, 1, 2, 2, 1, 3};
  auto* v = reinterpret_cast<BUFFER_HANDLE_RECORD*>(Handle_Resolve(vb, HANDLE_TYPE_VERTEX_BUFFER));
  v->elementFormat = 0;
  v->elementSize = 36;
  v->elementCount = 4;
  v->elements = vertices;
  auto* i = reinterpret_cast<BUFFER_HANDLE_RECORD*>(Handle_Resolve(ib, HANDLE_TYPE_INDEX_BUFFER));
  i->elementFormat = 0;
  i->elementSize = 2;
  i->elementCount = 6;
  i->elements = indices;
  // ps_2_0, then an end token: the face takes GLSL, so creation answers what it answers; the call is
  // what this test looks for.
  static DWORD code[2] = {0xFFFF0200u, 0x0000FFFFu};
  auto* s = reinterpret_cast<SHADER_RECORD*>(Handle_Resolve(sh, HANDLE_TYPE_SHADER));
  s->kind = SHADER_KIND_PIXEL;
  s->code = code;
  s->codeSize = sizeof code;

  vzplat::GpuRecord_ClearTrace();
  vzplat::Gpu_FailCall("TestCooperativeLevel", 1, D3DERR_DEVICELOST);
  EXPECT_EQ(GraphicsHw_RestoreIfDeviceLost(), 0);
  const std::vector<std::string> t = vzplat::GpuRecord_Trace();
  const size_t device = Find(t, {"CreateDevice("});
  ASSERT_NE(device, std::string::npos) << LinesOf(t);
  EXPECT_LT(Find(t, {"TestCooperativeLevel"}), device);
  EXPECT_NE(Find(t, {"CreateTexture(32, 16"}, device), std::string::npos) << LinesOf(t);
  EXPECT_NE(Find(t, {"CreateVertexBuffer(", "144"}, device), std::string::npos);
  EXPECT_NE(Find(t, {"CreateIndexBuffer(", "12"}, device), std::string::npos);
  EXPECT_NE(Find(t, {"CreatePixelShader"}, device), std::string::npos);
  EXPECT_EQ(g_restores, 1);
  EXPECT_EQ(GraphicsSystem.deviceReady, 1);
  EXPECT_NE(Graphics_D3D9_HasDevice(), 0);
  EXPECT_NE(*static_cast<IUnknown**>(v->backendData), nullptr);

  // No loss: nothing happens.
  vzplat::GpuRecord_ClearTrace();
  EXPECT_EQ(GraphicsHw_RestoreIfDeviceLost(), 0);
  EXPECT_EQ(Find(vzplat::GpuRecord_Trace(), {"CreateDevice("}), std::string::npos);
  EXPECT_EQ(g_restores, 1);

  // (The buffers' own part releases their device objects with the handle.)
  for (void* area : {v->backendData, i->backendData, s->backendData}) {
    IUnknown*& object = *static_cast<IUnknown**>(area);
    if (object) object->Release();
    object = nullptr;
  }
  v->elements = i->elements = nullptr;
  s->code = nullptr;
  Graphics_SetRestoreHook(nullptr);
}

// The camera's viewport matrix through a restore: the restore sets the draw screen again (which puts
// the camera back to the screen's own), hands the front's matrices down, the second projection as
// the viewport matrix it is, runs the restore hook and then sets the camera of before the loss.
MATRIX_D g_hookViewport;

TEST_F(D3D9Library, ARestoreKeepsTheCamerasViewportMatrix) {
  Start("");
  const MATRIX_D screens = TransformState.cameraViewport;
  Graphics_SetCameraLookAtD({0.0, 0.0, -100.0}, {0.0, 0.0, 0.0}, {0.0, 1.0, 0.0});
  Graphics_SetCameraScreenCenterD(200.0, 100.0);
  const MATRIX_D viewport = TransformState.cameraViewport, projection = TransformState.projection;
  const VECTOR_D point = Graphics_ProjectToScreen({10.0, 20.0, 30.0});
  EXPECT_NEAR(Graphics_ProjectToScreen({0.0, 0.0, 0.0}).x, 200.0, 1e-9);
  g_hookViewport = MATRIX_D{};
  Graphics_SetRestoreHook([] { g_hookViewport = TransformState.cameraViewport; });
  vzplat::Gpu_FailCall("TestCooperativeLevel", 1, D3DERR_DEVICELOST);
  ASSERT_EQ(GraphicsHw_RestoreIfDeviceLost(), 0);
  Graphics_SetRestoreHook(nullptr);
  for (int i = 0; i < 16; ++i) {
    const int r = i / 4, c = i % 4;
    EXPECT_EQ(g_hookViewport.m[r][c], screens.m[r][c]) << i;
    EXPECT_EQ(TransformState.cameraViewport.m[r][c], viewport.m[r][c]) << i;
    EXPECT_EQ(TransformState.projection.m[r][c], projection.m[r][c]) << i;
  }
  const VECTOR_D after = Graphics_ProjectToScreen({10.0, 20.0, 30.0});
  EXPECT_NEAR(after.x, point.x, 1e-9);
  EXPECT_NEAR(after.y, point.y, 1e-9);
}

TEST_F(D3D9Library, ARestoreWhoseRestartFailsStopsAndSaysSo) {
  Start("");
  g_restores = 0;
  Graphics_SetRestoreHook([] { ++g_restores; });
  vzplat::Gpu_FailCall("CreateDevice", 0, E_FAIL);
  logFrom_ = LogText().size();
  EXPECT_EQ(Graphics_D3D9_RestoreOrChangeSetup(0, -1, -1, -1, -1), -1);
  EXPECT_EQ(GraphicsSystem.deviceReady, 0);
  EXPECT_EQ(Graphics_D3D9_HasDevice(), 0);
  EXPECT_EQ(g_restores, 0);
  EXPECT_NE(NewLog().find("Direct3D 9 の再初期化に失敗しました"), std::string::npos);
  Graphics_SetRestoreHook(nullptr);
}

// ---- The vertical blank on a virtual clock --------------------------------------------------------

constexpr uint64_t kMs = 1000000;

// A display whose blanks come at scripted intervals (ms) of the virtual clock; the first wait meets
// a blank at once.
struct ScriptedDisplay final : IDirectDraw7 {
  std::vector<double> intervals;
  size_t next = 0;
  bool started = false;
  uint64_t lastBlank = 0;
  std::vector<uint64_t> calledAt;  // clock when each wait was asked for
  HRESULT QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
  ULONG AddRef() override { return 1; }
  ULONG Release() override { return 1; }
  HRESULT Initialize(GUID*) override { return S_OK; }
  HRESULT SetCooperativeLevel(HWND, DWORD) override { return S_OK; }
  HRESULT WaitForVerticalBlank(DWORD, HANDLE) override {
    const uint64_t now = vzplat::Clock_NowNanoseconds();
    calledAt.push_back(now);
    uint64_t blank = now;
    if (started) {
      const double ms = next < intervals.size() ? intervals[next++] : intervals.back();
      blank = lastBlank + static_cast<uint64_t>(ms * static_cast<double>(kMs) + 0.5);
    }
    started = true;
    if (blank > now) vzplat::Clock_Advance(blank - now);
    lastBlank = std::max(blank, now);
    return S_OK;
  }
};

class VBlank : public ::testing::Test {
 protected:
  void SetUp() override {
    WinAPI_LoadOnFirstUse();
    vzplat::Clock_UseVirtual(1000 * kMs, true);
    System_SetupPerformanceCounter();
    ASSERT_EQ(System_MsToPerformanceCount(1), static_cast<int64_t>(kMs));  // counter ticks are nanoseconds
    VBlankWait = VBLANK_WAIT_STATE{};
    VBlankWait.DirectDraw = &display;
  }
  void TearDown() override {
    VBlankWait = VBLANK_WAIT_STATE{};
    vzplat::Clock_UseReal();
  }
  ScriptedDisplay display;
};

TEST_F(VBlank, PeriodIsTheMeanOfTenAgreeingIntervals) {
  struct Case {
    std::vector<double> intervals;
    int64_t period;  // ns; -1 none
    size_t waits;    // of the measurement, the first included
  };
  std::vector<double> alternating, missed, disagreeing;
  for (int i = 0; i < 80; ++i) alternating.push_back(i % 2 ? 16.7 : 16.6);
  // A missed blank after four good intervals: it resets the run, and so does the one after it.
  missed = {16.7, 16.7, 16.7, 16.7, 16.7, 33.4};
  for (int i = 0; i < 30; ++i) missed.push_back(16.7);
  for (int i = 0; i < 80; ++i) disagreeing.push_back(i % 2 ? 20.0 : 10.0);
  const Case cases[] = {
      // The first interval meets 0 and is not taken; the next ten are: 16.7, 16.6, ... (five each).
      {alternating, 16650000, 12},
      {missed, 16700000, 18},
      {disagreeing, -1, 61},
  };
  for (const Case& c : cases) {
    display = ScriptedDisplay{};
    display.intervals = c.intervals;
    VBlankWait.DirectDraw = &display;
    VBlankWait.LastBlank = 0;
    Graphics_DirectDrawMeasureVBlank();
    EXPECT_EQ(VBlankWait.Period, c.period) << c.waits;
    // The measurement's own waits, then the wait it ends with.
    EXPECT_EQ(display.calledAt.size(), c.waits + 1) << c.waits;
  }
}

TEST_F(VBlank, WaitSleepsUntilShortlyBeforeTheExpectedBlank) {
  struct Case {
    int64_t period;     // -1: not measured
    double sinceBlank;  // ms between the last blank and the wait
    double waitsFrom;   // ms after the last blank the display is asked (within 1 ms)
  };
  const Case cases[] = {
      {16700000, 10.0, 13.7},  // 1 ms sleeps to the margin, then the blank
      {16700000, 20.0, 20.0},  // past the margin: at once
      {-1, 2.0, 4.0},          // no period: the margin is 4 ms
  };
  for (const Case& c : cases) {
    display = ScriptedDisplay{};
    display.intervals = {16.7};
    VBlankWait.DirectDraw = &display;
    VBlankWait.Period = c.period;
    VBlankWait.LastBlank = System_GetPerformanceCount();
    vzplat::Clock_Advance(static_cast<uint64_t>(c.sinceBlank * kMs));
    const uint64_t blank = static_cast<uint64_t>(VBlankWait.LastBlank);
    Graphics_DirectDrawWaitVBlank();
    ASSERT_EQ(display.calledAt.size(), 1u);
    const double at = static_cast<double>(display.calledAt[0] - blank) / kMs;
    EXPECT_GE(at, c.waitsFrom) << c.sinceBlank;
    EXPECT_LT(at, c.waitsFrom + 1.0) << c.sinceBlank;
    EXPECT_EQ(VBlankWait.LastBlank, System_GetPerformanceCount());
  }
}

TEST_F(VBlank, WithoutDirectDrawNothingWaitsAndNoPeriodIsMeasured) {
  VBlankWait.DirectDraw = nullptr;
  VBlankWait.Period = 5;
  const uint64_t before = vzplat::Clock_NowNanoseconds();
  Graphics_DirectDrawMeasureVBlank();
  Graphics_DirectDrawWaitVBlank();
  EXPECT_EQ(VBlankWait.Period, -1);
  EXPECT_EQ(vzplat::Clock_NowNanoseconds(), before);
}

// ---- The flip's destination -------------------------------------------------------------------------

TEST(D3D9Flip, AMaximisedFixedSizeWindowShowsTheScreenCentred) {
  Window_ResetState();
  Graphics_ResetModuleState();
  Graphics_SetScreenSizeRaw(640, 480);
  WINDOW_STATE& w = WindowState;
  w.WindowModeFlag = 1;
  struct Case {
    int maximised, keepsScale, clientW, clientH;
    double scale;
    RECT dest;
  };
  const Case cases[] = {
      {1, 0, 1920, 1080, 1.0, {640, 300, 1280, 780}},
      {1, 0, 1921, 1080, 1.0, {640, 300, 1280, 780}},  // integer halving
      {1, 0, 641, 481, 1.0, {0, 0, 641, 481}},         // edges within 2 pixels of the client's go onto them
      {1, 0, 1280, 1024, 1.998, {0, 32, 1280, 991}},   // the scale that fits, as the window gives it
      {1, 1, 1920, 1080, 1.0, {0, 0, 640, 480}},       // sizing keeps the scale: at the origin
      {0, 0, 1920, 1080, 2.0, {0, 0, 1280, 960}},
  };
  for (const Case& c : cases) {
    w.Maximized = c.maximised;
    w.SizingKeepsScale = c.keepsScale;
    w.MaxClientRect = RECT{0, 0, c.clientW, c.clientH};
    const RECT d = Graphics_D3D9_FlipDestRect(c.scale, c.scale);
    EXPECT_EQ(d.left, c.dest.left) << c.clientW << " " << c.scale;
    EXPECT_EQ(d.top, c.dest.top) << c.clientW << " " << c.scale;
    EXPECT_EQ(d.right, c.dest.right) << c.clientW << " " << c.scale;
    EXPECT_EQ(d.bottom, c.dest.bottom) << c.clientW << " " << c.scale;
  }
  Window_ResetState();
  Graphics_ResetModuleState();
}

}  // namespace
}  // namespace VuZor
