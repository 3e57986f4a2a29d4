// The graphics module's start and end, the back-end choice, the screen settings, the full-screen
// display mode, the scaling rectangle and the fallbacks of a screen-mode change.
#include "PrivateFolder.h"
#include "RoVirozeru.h"
#include "RoVirozeruD3D11.h"
#include "RoVirozeruScreen.h"
#include "RoVirozeruState.h"
#include "VzBaseImage.h"
#include "VzHandle.h"
#include "Windows/VzGraphicsHw.h"
#include "Windows/VzSystemWin.h"
#include "Windows/VzWindow.h"
#include "vzplat/Gpu.h"
#include "vzplat/Present.h"
#include "vzplat/WinUser.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

using namespace VuZor;

namespace {

// The choice's log lines are read from the program's own "Log.txt".
const ::testing::Environment* const g_folder = vztest::UsePrivateFolder("graphicsscreentest");

// Reads the whole log in the private folder, or gives an empty string when there is no file yet.
// Binary mode keeps the size equal to the bytes on disk, so a caller can note the size before a
// start and afterwards look only at what was appended.
std::string LogText() {
  std::ifstream in("Log.txt", std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Names kept by Record, in call order. They outlive a test, and Tried does not empty them, so
// SetUp and the looping tests clear them.
std::vector<std::string> g_calls;
std::map<std::string, int> g_results;

// The back-end starts tried and the display-mode changes asked for.
int Record(const char* name, int neutral) {
  const std::string n = name;
  // All other traced names pass through with their neutral result. Keeping them out of g_calls
  // lets the tests compare the whole list that Tried returns with an exact expected list.
  if (n.find("InitEntry") == std::string::npos && n.find("ChangeDisplayMode") == std::string::npos) return neutral;
  g_calls.push_back(name);
  auto it = g_results.find(name);
  return it == g_results.end() ? neutral : it->second;
}

// The back ends tried, in order, by the Direct3D objects and devices they asked for (the recording
// device refuses every one), the others by their trace.
std::vector<std::string> Tried() {
  // Two sources are merged: the device recorder's trace first, then g_calls. The order holds
  // within each source but not between them. Each matching trace line adds an entry, so a back end
  // that asked twice would show up twice and fail an exact comparison.
  std::vector<std::string> tried;
  for (const std::string& line : vzplat::GpuRecord_Trace()) {
    if (line.rfind("D3D11CreateDevice(", 0) == 0) tried.push_back("Graphics_D3D11_InitEntry");
    if (line.rfind("d3d9.Direct3DCreate9(", 0) == 0) tried.push_back("Graphics_D3D9_InitEntry");
  }
  tried.insert(tried.end(), g_calls.begin(), g_calls.end());
  // Emptied so that the next call reports only later attempts; g_calls stays as it is.
  vzplat::GpuRecord_ClearTrace();
  return tried;
}

// Each test begins with a stopped module, default settings and a recorder that refuses the
// Direct3D devices, so a start that gets through ends on the software renderer. The tests can then
// check which back ends were asked without needing a graphics card.
class GraphicsModule : public ::testing::Test {
 protected:
  void SetUp() override {
    // A module left running by an earlier test has to go first, since a second start does nothing.
    // On a stopped module the call is harmless and returns 0.
    Graphics_Shutdown();
    Graphics_ResetModuleState();
    g_calls.clear();
    g_results.clear();
    System_SetTraceHook(Record);
    // One rule a line: the first refuses Direct3D 11 devices, the second those made through
    // CreateDevice. If the recorder does not start, the assertion keeps the test body from
    // running, but TearDown still runs.
    ASSERT_TRUE(vzplat::GpuRecord_Start("fail D3D11CreateDevice *\nfail CreateDevice *"));
  }
  // The module is shut down while the recorder and the trace hook are still in place, and only
  // then are they taken away.
  void TearDown() override {
    Graphics_Shutdown();
    vzplat::GpuRecord_Stop();
    System_SetTraceHook(nullptr);
    Graphics_ResetModuleState();
  }
};

TEST_F(GraphicsModule, StartsWithDefaultsRegistersItsHandleTypesAndEndsTwice) {
  // The refused devices are no error for the start: it falls through to the software renderer and
  // still returns 0.
  ASSERT_EQ(Graphics_Startup(), 0);
  EXPECT_EQ(Graphics_IsStarted(), 1);
  int w = 0, h = 0, depth = 0;
  Graphics_QueryScreenState(&w, &h, &depth);
  EXPECT_EQ(w, 640);
  EXPECT_EQ(h, 480);
  EXPECT_EQ(depth, 16);
  EXPECT_EQ(GRAPHICS_API_TYPE, 0);
  EXPECT_EQ(Graphics_HardwarePath(), 0);
  // Direct3D 11 was tried first, then Direct3D 9, then the software renderer took over.
  EXPECT_EQ(Tried(), (std::vector<std::string>{"Graphics_D3D11_InitEntry", "Graphics_D3D9_InitEntry"}));

  struct Type {
    int type, max;
    const char16_t* name;
  } types[] = {{HANDLE_TYPE_GRAPH, 262144, u"Graph"},
               {HANDLE_TYPE_SHADER, 4096, u"Shader"},
               {HANDLE_TYPE_SHADER_CONSTANT_BUFFER, 32768, u"ShaderConstantBuffer"},
               {HANDLE_TYPE_VERTEX_BUFFER, 16384, u"VertexBuffer"},
               {HANDLE_TYPE_INDEX_BUFFER, 16384, u"IndexBuffer"},
               {HANDLE_TYPE_SHADOWMAP, 8192, u"ShadowMap"}};
  // The start registers the handle types itself, each with its own limit and name; the same table
  // is used after the shutdown to see that all six are gone.
  for (const Type& t : types) {
    HANDLE_TYPE_MANAGER* m = Handle_GetManager(t.type);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->InitializeFlag, 1) << t.type;
    EXPECT_EQ(m->MaxNum, t.max) << t.type;
    EXPECT_EQ(std::u16string(m->Name), t.name);
  }
  // A second start does nothing; the software screen is the draw target's image.
  EXPECT_EQ(Graphics_Startup(), 0);
  EXPECT_EQ(DrawState.softTarget, Graphics_GetSoftScreenImage());
  // Made only to be looked up again after the shutdown, where its record must be gone.
  const int graph = Graphics_MakeEmptyGraph(8, 8, 0);
  EXPECT_NE(graph, -1);

  EXPECT_EQ(Graphics_Shutdown(), 0);
  EXPECT_EQ(Graphics_IsStarted(), 0);
  EXPECT_EQ(Graphics_GetGraphRecord(graph), nullptr);
  for (const Type& t : types) EXPECT_EQ(Handle_GetManager(t.type)->InitializeFlag, 0) << t.type;
  EXPECT_FALSE(MemImg_IsValid(Graphics_GetSoftScreenImage()));
  // Ending a stopped module is allowed and reports success, which SetUp and TearDown rely on.
  EXPECT_EQ(Graphics_Shutdown(), 0);
  EXPECT_EQ(Graphics_IsStarted(), 0);
}

TEST_F(GraphicsModule, BackEndChoiceFollowsTheSelection) {
  // Each selection is a lambda without captures, so it converts to a plain function pointer and
  // can run after the reset inside the loop. An empty list means that no Direct3D was asked for at
  // all.
  struct Case {
    void (*select)();
    std::vector<std::string> tried;
  } cases[] = {
      {[] {}, {"Graphics_D3D11_InitEntry", "Graphics_D3D9_InitEntry"}},
      {[] { GraphicsHw_SetUseDirect3D11(0); }, {"Graphics_D3D9_InitEntry"}},
      {[] { GraphicsHw_SetBackendType(1); }, {"Graphics_D3D9_InitEntry"}},
      {[] { GraphicsHw_SetUseHardware(0); }, {"Graphics_D3D9_InitEntry"}},  // ends with hardware on
      {[] { Graphics_SetHardwareWanted(0); }, {}},
  };
  for (const Case& c : cases) {
    // The reset comes before the selection, because otherwise a case would inherit the choice of
    // the one before it.
    Graphics_ResetModuleState();
    c.select();
    g_calls.clear();
    vzplat::GpuRecord_ClearTrace();
    ASSERT_EQ(Graphics_Startup(), 0);
    EXPECT_EQ(Tried(), c.tried);
    EXPECT_EQ(GRAPHICS_API_TYPE, 0);
    // Without this the next case's start would find the module running, do nothing and leave the
    // list of attempts empty.
    Graphics_Shutdown();
  }
}

// Where the choice refuses a software adapter, an adapter that rasterizes on the processor is no
// hardware: neither Direct3D is tried and the log says why; any other adapter, or a choice that
// takes it, goes down the ladder. The log names what draws.
TEST_F(GraphicsModule, ASoftwareAdapterIsNoHardwareWhereTheChoiceRefusesIt) {
  // Adapter descriptions for the recorder's script; the trailing word marks the one that
  // rasterizes on the processor. They are put before the two refusal rules, so even an accepted
  // adapter ends on the software renderer.
  const std::string software = "adapter \"llvmpipe\" 0 software\n", gpu = "adapter \"GPU\" 128\n";
  const std::vector<std::string> ladder = {"Graphics_D3D11_InitEntry", "Graphics_D3D9_InitEntry"};
  struct Case {
    const char* what;
    std::string adapter;
    int useSoftwareAdapter;
    bool direct3D9;  // as "Old_DirectX_Use=1" asks
    std::vector<std::string> tried;
  } cases[] = {{"refused", software, 0, false, {}},
               {"refused, from Direct3D 9", software, 0, true, {}},
               {"taken", software, 1, false, ladder},
               {"a GPU", gpu, 0, false, ladder}};
  for (const Case& c : cases) {
    Graphics_ResetModuleState();
    // The adapter table is a global of its own, emptied here so that each case starts without the
    // previous case's entries.
    D3D11Adapters = D3D11_ADAPTER_TABLE{};
    ASSERT_TRUE(vzplat::GpuRecord_Start(c.adapter + "fail D3D11CreateDevice *\nfail CreateDevice *"));
    EXPECT_EQ(GraphicsHw_SetUseSoftwareAdapter(c.useSoftwareAdapter), 0);
    if (c.direct3D9) GraphicsHw_SetBackendType(1);
    g_calls.clear();
    // Remembers where the log ends now, so that messages from earlier cases cannot satisfy or
    // spoil the searches below.
    const size_t from = LogText().size();
    ASSERT_EQ(Graphics_Startup(), 0) << c.what;
    EXPECT_EQ(Tried(), c.tried) << c.what;
    EXPECT_EQ(GRAPHICS_API_TYPE, 0) << c.what;
    const std::string log = LogText().substr(from);
    // The message that the drawing adapter is a software one must appear exactly when nothing was
    // tried, so its absence is checked for the other cases too.
    EXPECT_EQ(log.find("描画に使うアダプタはソフトウェアアダプタです") != std::string::npos, c.tried.empty())
        << c.what << "\n" << log;
    // The line naming the software renderer is expected in all four cases, because the devices are
    // refused wherever the ladder is tried.
    EXPECT_NE(log.find("描画には ソフトウェアレンダラー を使用します"), std::string::npos) << c.what << "\n" << log;
    Graphics_Shutdown();
  }
  D3D11Adapters = D3D11_ADAPTER_TABLE{};
}

TEST_F(GraphicsModule, BackEndTypesBeforeTheLibraryRuns) {
  GRAPHICS_SYSTEM_STATE& g = GraphicsSystem;
  // Type 3 leaves both Direct3D versions open, type 0 forbids Direct3D 11 and turns the Ex variant
  // of Direct3D 9 off, and type 2 turns that variant on.
  EXPECT_EQ(GraphicsHw_SetBackendType(3), 0);
  EXPECT_EQ(g.notUseHardware, 0);
  EXPECT_EQ(g.forbidDirect3D11, 0);
  EXPECT_EQ(GraphicsHw_SetBackendType(0), 0);
  EXPECT_EQ(g.notUseHardware, 0);
  EXPECT_EQ(g.forbidDirect3D11, 1);
  EXPECT_EQ(Graphics_D3D9_GetUseEx(), 0);
  EXPECT_EQ(GraphicsHw_SetBackendType(2), 0);
  EXPECT_EQ(Graphics_D3D9_GetUseEx(), 1);
  // Puts the Direct3D 11 flag back to 0 first, so the check after the two refused types can show
  // that they changed nothing.
  GraphicsHw_SetBackendType(3);
  EXPECT_EQ(GraphicsHw_SetBackendType(4), -1);
  EXPECT_EQ(GraphicsHw_SetBackendType(-1), -1);
  EXPECT_EQ(g.forbidDirect3D11, 0);
  EXPECT_EQ(Graphics_SetHardwareWanted(0), 0);
  EXPECT_EQ(Graphics_UsesHardware(), 0);
  EXPECT_EQ(Graphics_SetHardwareWanted(1), 0);
  EXPECT_EQ(Graphics_UsesHardware(), 1);  // what will be tried
}

TEST_F(GraphicsModule, ScratchBuffersGrowOnlyAndTheStandardFormats) {
  // Only indices 0 to 2 name a buffer; the neighbours on both sides are refused.
  EXPECT_EQ(Graphics_EnsureTempBuffer(3, 16), -1);
  EXPECT_EQ(Graphics_EnsureTempBuffer(-1, 16), -1);
  ASSERT_EQ(Graphics_EnsureTempBuffer(1, 64), 0);
  void* first = GraphicsSystem.tempBuffer[1].data;
  // A smaller request succeeds but keeps both the address and the capacity of 64. The request for
  // 100 then grows the buffer to exactly 100, without rounding up.
  EXPECT_EQ(Graphics_EnsureTempBuffer(1, 32), 0);
  EXPECT_EQ(GraphicsSystem.tempBuffer[1].data, first);
  EXPECT_EQ(GraphicsSystem.tempBuffer[1].capacity, 64u);
  EXPECT_EQ(Graphics_EnsureTempBuffer(1, 100), 0);
  EXPECT_EQ(GraphicsSystem.tempBuffer[1].capacity, 100u);

  EXPECT_EQ(Graphics_GetStandardColorFormat(5), nullptr);
  // Red, green and blue masks by index. Formats 0 to 2 have 16 bits: 5-6-5, then 5-5-5 with the
  // lowest bit spare, then 5-5-5 with the highest bit spare. Formats 3 and 4 have 32 bits and
  // differ in whether red or blue sits in the lowest byte. None has an alpha mask, and index 5
  // gives null.
  const uint32_t masks[5][3] = {{0xF800, 0x07E0, 0x001F}, {0xF800, 0x07C0, 0x003E}, {0x7C00, 0x03E0, 0x001F},
                                {0xFF, 0xFF00, 0xFF0000}, {0xFF0000, 0xFF00, 0xFF}};
  for (int i = 0; i < 5; ++i) {
    const COLOR_FORMAT* f = Graphics_GetStandardColorFormat(i);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->BitDepth, i < 3 ? 16 : 32);
    EXPECT_EQ(f->RedMask, masks[i][0]);
    EXPECT_EQ(f->GreenMask, masks[i][1]);
    EXPECT_EQ(f->BlueMask, masks[i][2]);
    EXPECT_EQ(f->AlphaMask, 0u);
  }
}

TEST_F(GraphicsModule, SoftwareScreensTakeTheDepthAndTheBackgroundColour) {
  for (int depth : {16, 32}) {
    ASSERT_EQ(Graphics_SetScreenMode(64, 48, depth, 0), 0);
    ASSERT_EQ(Graphics_Startup(), 0);
    // All four software images share the screen's size and colour type; of these, the font's alpha
    // image is checked for its alpha flag as well.
    const MEMIMG* screens[] = {&GraphicsSoftScreens.screen, &GraphicsSoftScreens.aux, &GraphicsSoftScreens.fontColor,
                               &GraphicsSoftScreens.fontAlpha};
    for (const MEMIMG* m : screens) {
      ASSERT_TRUE(MemImg_IsValid(m));
      EXPECT_EQ(m->width, 64);
      EXPECT_EQ(m->height, 48);
      EXPECT_EQ(m->store->colorType, depth == 16 ? MEMIMG_COLOR_16 : MEMIMG_COLOR_32);
    }
    EXPECT_EQ(GraphicsSoftScreens.fontAlpha.store->useAlpha, 1);
    // The start clears to the background colour, and so does every clear of the draw target.
    DrawState.backgroundColor[0] = 255;
    DrawState.backgroundColor[1] = 0;
    DrawState.backgroundColor[2] = 255;
    EXPECT_EQ(Graphics_ClearTargetAll(), 0);
    const MEMIMG& s = GraphicsSoftScreens.screen;
    // Full red and blue without green: at 16 bits that is 0xF800 | 0x001F = 0xF81F.
    const uint32_t magenta = depth == 16 ? 0xF81F : 0xFF00FF;
    // The four corners, so a clear that stops short of the last row or column is noticed.
    for (int y : {0, 47})
      for (int x : {0, 63}) {
        // Rows are stepped by the pitch and not by width times pixel size, because a row may be
        // padded.
        const uint8_t* p = s.pixels + y * s.store->pitch + x * s.store->bytesPerPixel;
        // At 32 bits the top byte carries no colour and is masked off before comparing.
        const uint32_t v = depth == 16 ? *reinterpret_cast<const uint16_t*>(p) : *reinterpret_cast<const uint32_t*>(p) & 0xFFFFFF;
        EXPECT_EQ(v, magenta) << depth << " " << x << "," << y;
      }
    Graphics_Shutdown();
    Graphics_ResetModuleState();
  }
}

TEST_F(GraphicsModule, AScreenTooLargeForItsImagesFailsTheStart) {
  // Before the start the size is only stored, so even one pixel more than an image side can have
  // is accepted here. The failure comes from the start, which must then leave the graph handle
  // type unregistered.
  ASSERT_EQ(Graphics_SetScreenMode(MEMIMG_MAX_SIDE + 1, 100, 32, 0), 0);
  EXPECT_EQ(Graphics_Startup(), -1);
  EXPECT_EQ(Graphics_IsStarted(), 0);
  EXPECT_EQ(Handle_GetManager(HANDLE_TYPE_GRAPH)->InitializeFlag, 0);
}

TEST(ScreenSettings, SetScreenModeBeforeTheLibraryRuns) {
  Graphics_ResetModuleState();
  // Refused are a depth of 24 and a width of 0. A depth of 0 is accepted and reads back as 16
  // bits.
  EXPECT_EQ(Graphics_SetScreenMode(640, 480, 24, 0), -1);
  EXPECT_EQ(Graphics_SetScreenMode(0, 480, 16, 0), -1);
  EXPECT_EQ(Graphics_SetScreenMode(800, 600, 0, 75), 0);
  int w = 0, h = 0, depth = 0;
  Graphics_QueryScreenState(&w, &h, &depth);
  EXPECT_EQ(w, 800);
  EXPECT_EQ(h, 600);
  EXPECT_EQ(depth, 16);
  EXPECT_EQ(Graphics_GetConfiguredRefreshRate(), 75);
  // The emulation makes any size 320 x 240 and point-samples the stretch.
  EXPECT_EQ(Graphics_SetEmulation320x240(1), 0);
  EXPECT_EQ(Graphics_SetScreenMode(1024, 768, 32, 0), 0);
  Graphics_GetConfiguredScreenSize(&w, &h);
  EXPECT_EQ(w, 320);
  EXPECT_EQ(h, 240);
  EXPECT_EQ(GraphicsScreen.fullScreenFilterMode, 1);
  Graphics_ResetModuleState();
  Graphics_GetConfiguredScreenSize(&w, &h);
  EXPECT_EQ(w, 640);  // effective size of an unset screen
  EXPECT_EQ(Graphics_GetScreenBitDepth(), 16);
}

TEST(ScreenSettings, ScalingRectangleKeepsTheProportions) {
  struct Case {
    int w, h, dw, dh;
    RECT_I want;
  } cases[] = {
      {640, 480, 1920, 1080, {240, 0, 1680, 1080}},
      {640, 480, 1280, 1024, {0, 32, 1280, 992}},
      {640, 480, 640, 480, {0, 0, 640, 480}},
      {800, 600, 1366, 768, {171, 0, 1195, 768}},
      {320, 240, 1000, 1000, {0, 125, 1000, 875}},
  };
  // The smaller of the two ratios sets the scale and the rest is split into equal borders. For 640
  // x 480 on 1920 x 1080 the ratios are 3 and 2.25, so the picture is 1440 x 1080 with (1920 -
  // 1440) / 2 = 240 on the left and its right edge at 1680. Right and bottom are exclusive.
  for (const Case& c : cases) {
    const RECT_I r = Graphics_ComputeScalingRect(c.w, c.h, c.dw, c.dh);
    EXPECT_EQ(r.left, c.want.left) << c.w << "x" << c.h << " on " << c.dw << "x" << c.dh;
    EXPECT_EQ(r.top, c.want.top);
    EXPECT_EQ(r.right, c.want.right);
    EXPECT_EQ(r.bottom, c.want.bottom);
  }
}

TEST(ScreenSettings, FallbackChainOfAScreenModeChange) {
  SCREEN_MODE_ATTEMPT a[SCREEN_MODE_MAX_ATTEMPTS];
  // The first four values are the mode asked for, the next four the one to return to. The attempts
  // are the request, the previous mode, then 640 x 480 at 16 and at 32 bits; the array needs room
  // for SCREEN_MODE_MAX_ATTEMPTS entries.
  ASSERT_EQ(Graphics_ScreenModeAttempts(800, 600, 32, 60, 1024, 768, 16, 0, a), 4);
  // Columns: width, height, depth, refresh rate, emulation.
  const int want[4][5] = {{800, 600, 32, 60, 0}, {1024, 768, 16, 0, 0}, {640, 480, 16, 0, 0}, {640, 480, 32, 0, 0}};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(a[i].width, want[i][0]) << i;
    EXPECT_EQ(a[i].height, want[i][1]) << i;
    EXPECT_EQ(a[i].depth, want[i][2]) << i;
    EXPECT_EQ(a[i].refreshRate, want[i][3]) << i;
    EXPECT_EQ(a[i].emulation, want[i][4]) << i;
  }
  // A 320 x 240 screen first tries the emulation at 640 x 480.
  ASSERT_EQ(Graphics_ScreenModeAttempts(320, 240, 16, 0, 640, 480, 16, 0, a), 5);
  EXPECT_EQ(a[1].width, 640);
  EXPECT_EQ(a[1].emulation, 1);
}

TEST(ScreenSettings, FullScreenDisplayModeChoice) {
  DISPLAY_INFO desktop{};
  desktop.Width = 1920;
  desktop.Height = 1080;
  desktop.ColorBits = 32;
  desktop.RefreshRate = 60;
  // Has no 640 x 480 entry; 800 x 600 is no whole multiple of it, while 1280 x 960 is and comes in
  // both depths, so the screen's depth has to decide.
  const std::vector<DISPLAY_MODE> noNative = {{800, 600, 32, 60}, {1280, 960, 16, 60}, {1280, 960, 32, 60},
                                                   {1920, 1440, 32, 60}};
  const std::vector<DISPLAY_MODE> native = {{1280, 960, 32, 60}, {640, 480, 32, 75}, {640, 480, 32, 60}};
  // The largest size exists at 32 bits only, so a 16-bit request shows that size wins over depth.
  const std::vector<DISPLAY_MODE> deep = {{1920, 1080, 16, 60}, {2560, 1440, 32, 60}, {1280, 720, 32, 60}};
  struct Case {
    int requested;
    int w, h, depth, rate;
    const DISPLAY_INFO* display;
    const std::vector<DISPLAY_MODE>* modes;
    DISPLAY_MODE want;
    // The mode reported back, which differs from the requested one after a fallback: mode 2
    // without an exact 640 x 480 entry takes 1280 x 960 and reports 3.
    int inEffect;
  } cases[] = {
      {0, 640, 480, 32, 0, &desktop, &noNative, {1920, 1080, 32, 60}, 0},
      {1, 640, 480, 32, 0, &desktop, &noNative, {1920, 1080, 32, 60}, 1},
      // A display smaller than the screen: the largest mode instead.
      {1, 2000, 1200, 32, 0, &desktop, &noNative, {1920, 1440, 32, 60}, 3},
      // No 640 x 480 mode: the double at the screen's depth, scaled.
      {2, 640, 480, 32, 0, &desktop, &noNative, {1280, 960, 32, 60}, 3},
      // An exact mode keeps the native mode; the refresh rate picks among equals.
      {2, 640, 480, 32, 60, &desktop, &native, {640, 480, 32, 60}, 2},
      {2, 640, 480, 32, 0, &desktop, &native, {640, 480, 32, 75}, 2},
      // No multiple at all: as mode 1.
      {2, 700, 500, 32, 0, &desktop, &noNative, {1920, 1080, 32, 60}, 1},
      // The largest mode, preferring the screen's depth only when it is as large.
      {3, 640, 480, 32, 0, &desktop, &deep, {2560, 1440, 32, 60}, 3},
      {3, 640, 480, 16, 0, &desktop, &deep, {2560, 1440, 32, 60}, 3},
      {4, 640, 480, 16, 0, &desktop, &deep, {-1, -1, -1, -1}, 4},
      {1, 640, 480, 16, 0, nullptr, &deep, {-1, -1, -1, -1}, 3},
  };
  for (const Case& c : cases) {
    // A value no case expects, so a choice that forgets to write its result fails the comparison.
    int inEffect = -9;
    // Without display information the mode table is null and its count 0; the answer is then -1 in
    // every field of the mode.
    const DISPLAY_MODE m = Graphics_ChooseDisplayMode(c.requested, c.w, c.h, c.depth, c.rate, c.display,
                                                           c.display ? c.modes->data() : nullptr,
                                                           c.display ? static_cast<int>(c.modes->size()) : 0, &inEffect);
    EXPECT_EQ(m.Width, c.want.Width) << c.requested << " " << c.w;
    EXPECT_EQ(m.Height, c.want.Height) << c.requested << " " << c.w;
    EXPECT_EQ(m.ColorBitDepth, c.want.ColorBitDepth) << c.requested << " " << c.w;
    EXPECT_EQ(m.RefreshRate, c.want.RefreshRate) << c.requested << " " << c.w;
    EXPECT_EQ(inEffect, c.inEffect) << c.requested << " " << c.w;
  }
}

// A machine with one display of that size.
void UseDisplay(int width, int height) {
  vzplat::TestDisplay d;
  d.bounds = RECT{0, 0, width, height};
  vzplat::Window_SetTestDisplays({d});
  // Drops the display information gathered earlier, so that the new display is the one looked at.
  GraphicsHw_FreeDisplayInfo();
}

TEST(ScreenSettings, PositionsBetweenDisplayAndScreen) {
  Graphics_ResetModuleState();
  UseDisplay(1920, 1080);
  GRAPHICS_SCREEN_STATE& s = GraphicsScreen;
  Graphics_SetScreenSizeRaw(640, 480);
  // Only left and top are given: the display's offset on the desktop, which the conversion to
  // screen positions subtracts.
  s.displayOrigin = RECT_I{100, 50, 0, 0};
  struct Case {
    // First the desktop position, then the expected screen position, then what converting back
    // gives. In the scaled case (790 - 100 - 240) / 2.25 = 200 and (590 - 50) / 2.25 = 240; back,
    // 200 * 2.25 + 240 = 690 and 240 * 2.25 = 540, with the display's offset not added again.
    int mode, x, y, sx, sy, cx, cy;
  } cases[] = {
      // Mode 0 on 1920 x 1080: the picture is (240, 0)-(1680, 1080), 2.25 pixels a screen pixel.
      {0, 100 + 240 + 450, 50 + 540, 200, 240, 690, 540},
      // Native: the origin only, and back unchanged.
      {2, 130, 70, 30, 20, 30, 20},
  };
  for (const Case& c : cases) {
    s.fullScreenModeInEffect = c.mode;
    int x = -1, y = -1;
    EXPECT_EQ(Graphics_ScreenToClientPos(c.x, c.y, &x, &y), 0);
    EXPECT_EQ(x, c.sx) << c.mode;
    EXPECT_EQ(y, c.sy) << c.mode;
    EXPECT_EQ(Graphics_ClientToScreenPos(c.sx, c.sy, &x, &y), 0);
    EXPECT_EQ(x, c.cx) << c.mode;
    EXPECT_EQ(y, c.cy) << c.mode;
  }
  // A display of no size gives an empty rectangle: positions map one to one.
  UseDisplay(0, 0);
  s.fullScreenModeInEffect = 0;
  int x = -1, y = -1;
  // The offset is still taken off, 300 - 100 = 200 and 200 - 50 = 150, but there is no scaling by
  // a rectangle without width or height.
  EXPECT_EQ(Graphics_ScreenToClientPos(300, 200, &x, &y), 0);
  EXPECT_EQ(x, 200);
  EXPECT_EQ(y, 150);
  // Another mode writes nothing.
  s.fullScreenModeInEffect = 7;
  // The call before has written both values, so they are set again to tell an untouched output
  // from an old one.
  x = y = -1;
  Graphics_ScreenToClientPos(300, 200, &x, &y);
  EXPECT_EQ(x, -1);
  // These tests have no fixture to tidy up, so the test displays, the display information and the
  // module's settings are put back here for whatever runs next in the process.
  vzplat::Window_SetTestDisplays({});
  GraphicsHw_FreeDisplayInfo();
  Graphics_ResetModuleState();
}

}  // namespace
