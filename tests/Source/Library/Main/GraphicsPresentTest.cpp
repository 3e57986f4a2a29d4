// The library started headless (SDL's dummy driver): the six presents of the graphics start, the
// settings that refuse once it runs, the software present into the window (unscaled, scaled by
// the window and scaled into the full-screen rectangle), the front screen's present timer, the
// draw-target lock, and screen-mode changes with their fallbacks.
#include "PrivateFolder.h"
#include "RoVirozeru.h"
#include "RoVirozeruScreen.h"
#include "RoVirozeruState.h"
#include "VzBaseImage.h"
#include "Windows/VzGraphicsHw.h"
#include "Windows/VzSystemWin.h"
#include "Windows/VzWindow.h"
#include "vzplat/Present.h"
#include "vzplat/WinUser.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <thread>

using namespace VuZor;

namespace {

const auto* const g_folder = vztest::UsePrivateFolder("vz-present-test");

std::map<std::string, int> g_results;

// SDL's codes of the streaming texture's layouts.
constexpr uint32_t kFormatRgb565 = 0x15151002u;
constexpr uint32_t kFormatXrgb8888 = 0x16161804u;

int Fail(const char* name, int neutral) {
  auto it = g_results.find(name);
  return it == g_results.end() ? neutral : it->second;
}

class Presenting : public ::testing::Test {
 protected:
  void SetUp() override {
    Window_ResetState();
    Window_ChangeWindowMode(1);
    Graphics_ResetModuleState();
    g_results.clear();
    System_SetTraceHook(Fail);
    vzplat::Present_SetCapture(true);
  }
  void TearDown() override {
    System_End();
    vzplat::Window_SetTestDisplays({});
    GraphicsHw_FreeDisplayInfo();
    vzplat::Present_SetCapture(false);
    System_SetTraceHook(nullptr);
    Window_ResetState();
    Graphics_ResetModuleState();
  }
  // A pattern in the software screen: four quadrants of pure colours.
  static void PaintQuadrants() {
    MEMIMG* s = Graphics_GetSoftScreenImage();
    const int w = s->width, h = s->height;
    const uint32_t c16[4] = {0xF800, 0x07E0, 0x001F, 0xFFFF}, c32[4] = {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFFFF};
    for (int q = 0; q < 4; ++q) {
      const MEMIMG_RECT r{q % 2 ? w / 2 : 0, q / 2 ? h / 2 : 0, q % 2 ? w : w / 2, q / 2 ? h : h / 2};
      MemImg_Clear(s, &r, s->store->colorType == MEMIMG_COLOR_16 ? c16[q] : c32[q]);
    }
  }
  static uint32_t Quadrant(int x, int y, int w, int h) {
    const uint32_t c[4] = {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFFFF};
    return c[(x >= w / 2 ? 1 : 0) + (y >= h / 2 ? 2 : 0)];
  }
};

TEST_F(Presenting, StartPresentsSixTimesAndLaterSelectionsAreRefused) {
  const int before = vzplat::Present_LastRecord().count, flips = GraphicsPresent.presentCount;
  ASSERT_EQ(System_Init(), 0);
  // Six passes of the graphics start, and the front screen shown once more when the library's
  // start moves drawing to the back screen.
  EXPECT_EQ(GraphicsPresent.presentCount - flips, 1);
  EXPECT_EQ(vzplat::Present_LastRecord().count - before, 6 + 1);
  const vzplat::PresentRecord r = vzplat::Present_LastRecord();
  EXPECT_EQ(r.format, kFormatRgb565);
  EXPECT_TRUE(r.vsync);
  // The start cleared to the background colour: black.
  ASSERT_FALSE(r.pixels.empty());
  EXPECT_EQ(r.pixels[0] & 0xFFFFFF, 0u);

  const GRAPHICS_SYSTEM_STATE flags = GraphicsSystem;
  EXPECT_EQ(Graphics_SetHardwareWanted(0), -1);
  EXPECT_EQ(GraphicsHw_SetUseDirect3D11(0), -1);
  EXPECT_EQ(GraphicsHw_SetBackendType(3), -1);
  EXPECT_EQ(GraphicsHw_SetUseHardware(0), -1);
  EXPECT_EQ(GraphicsHw_SetUseSoftwareAdapter(0), -1);
  EXPECT_EQ(Graphics_SetVsyncWait(0), -1);
  EXPECT_EQ(Graphics_SetEmulation320x240(1), -1);
  EXPECT_EQ(GraphicsSystem.notUseHardware, flags.notUseHardware);
  EXPECT_EQ(GraphicsSystem.forbidDirect3D11, flags.forbidDirect3D11);
  EXPECT_EQ(GraphicsSystem.refuseSoftwareAdapter, flags.refuseSoftwareAdapter);
  EXPECT_EQ(Graphics_IsWaitForVsync(), 1);
  EXPECT_EQ(Graphics_UsesHardware(), 0);  // software once running, whatever was wanted
}

TEST_F(Presenting, SoftwarePresentFillsTheWindowAndScalesWithIt) {
  ASSERT_EQ(Graphics_SetScreenMode(64, 48, 32, 0), 0);
  ASSERT_EQ(Graphics_SetVsyncWait(0), 0);
  ASSERT_EQ(System_Init(), 0);
  PaintQuadrants();
  ASSERT_EQ(Graphics_PresentScreen(), 0);
  vzplat::PresentRecord r = vzplat::Present_LastRecord();
  EXPECT_EQ(r.format, kFormatXrgb8888);
  EXPECT_FALSE(r.vsync);
  EXPECT_EQ(r.destination.left, 0);
  EXPECT_EQ(r.destination.right, 64);
  EXPECT_EQ(r.destination.bottom, 48);
  ASSERT_EQ(r.width, 64);
  ASSERT_EQ(r.height, 48);
  for (int y = 0; y < 48; ++y)
    for (int x = 0; x < 64; ++x)
      ASSERT_EQ(r.pixels[y * 64 + x] & 0xFFFFFF, Quadrant(x, y, 64, 48)) << x << "," << y;

  // A window twice the size shows every screen pixel as two by two.
  Window_SetSizeScale(2.0, 2.0);
  for (int i = 0; i < 10; ++i) System_ProcessMessages();
  ASSERT_EQ(Graphics_PresentScreen(), 0);
  r = vzplat::Present_LastRecord();
  EXPECT_EQ(r.destination.left, 0);
  EXPECT_EQ(r.destination.top, 0);
  EXPECT_EQ(r.destination.right, 128);
  EXPECT_EQ(r.destination.bottom, 96);
  ASSERT_EQ(r.width, 128);
  for (int y = 0; y < 96; ++y)
    for (int x = 0; x < 128; ++x)
      ASSERT_EQ(r.pixels[y * 128 + x] & 0xFFFFFF, Quadrant(x / 2, y / 2, 64, 48)) << x << "," << y;

  // Not started, or ending: nothing is shown.
  System_RequestQuit();
  EXPECT_EQ(Graphics_PresentScreen(), -1);
}

TEST_F(Presenting, UnscaledPresentCopiesEveryPixelOfOddSizedRows) {
  // 49 pixels: rows of 196 bytes in the window, the screen's padded to 208, so each row is copied
  // apart, ends off the copy's 16-byte steps and starts off their alignment every other row.
  ASSERT_EQ(Graphics_SetScreenMode(49, 30, 32, 0), 0);
  ASSERT_EQ(Graphics_SetVsyncWait(0), 0);
  ASSERT_EQ(System_Init(), 0);
  MEMIMG* s = Graphics_GetSoftScreenImage();
  ASSERT_EQ(s->width, 49);
  auto pattern = [](int x, int y) { return uint32_t(x * 0x050301 + y * 0x010709) & 0xFFFFFF; };
  for (int y = 0; y < 30; ++y)
    for (int x = 0; x < 49; ++x) {
      const uint32_t v = pattern(x, y);
      std::memcpy(s->pixels + y * s->store->pitch + x * 4, &v, 4);
    }
  ASSERT_EQ(Graphics_PresentScreen(), 0);
  const vzplat::PresentRecord r = vzplat::Present_LastRecord();
  ASSERT_EQ(r.width, 49);
  ASSERT_EQ(r.height, 30);
  int wrong = 0;
  for (int y = 0; y < 30; ++y)
    for (int x = 0; x < 49; ++x) wrong += (r.pixels[y * 49 + x] & 0xFFFFFF) != pattern(x, y);
  EXPECT_EQ(wrong, 0);
}

TEST_F(Presenting, FullScreenShowsTheScreenScaledIntoTheDisplay) {
  ASSERT_EQ(System_Init(), 0);
  Window_ChangeWindowMode(0);
  for (int i = 0; i < 10; ++i) System_ProcessMessages();
  PaintQuadrants();
  ASSERT_EQ(Graphics_PresentScreen(), 0);
  const vzplat::PresentRecord r = vzplat::Present_LastRecord();
  const RECT_I want = Graphics_ComputeScalingRect(640, 480, vzplat::GetSystemMetrics(SM_CXSCREEN),
                                                  vzplat::GetSystemMetrics(SM_CYSCREEN));
  EXPECT_EQ(r.destination.left, want.left);
  EXPECT_EQ(r.destination.top, want.top);
  EXPECT_EQ(r.destination.right, want.right);
  EXPECT_EQ(r.destination.bottom, want.bottom);
  // The border is black, the picture's corners keep their colours.
  ASSERT_EQ(r.width, vzplat::GetSystemMetrics(SM_CXSCREEN));
  EXPECT_EQ(r.pixels[0] & 0xFFFFFF, want.left > 0 || want.top > 0 ? 0u : 0xFF0000u);
  EXPECT_EQ(r.pixels[want.top * r.width + want.left] & 0xFFFFFF, 0xFF0000u);
  EXPECT_EQ(r.pixels[(want.bottom - 1) * r.width + want.right - 1] & 0xFFFFFF, 0xFFFFFFu);
}

TEST_F(Presenting, FrontScreenTimerPresentsUntilTheTargetChanges) {
  ASSERT_EQ(System_Init(), 0);
  DrawState.renderTarget[0] = -4;
  DrawState.renderTargetSurface[0] = 0;
  int count = vzplat::Present_LastRecord().count;
  GraphicsHw_PresentTimerProc(Window_GetMainWindowHandle(), WM_TIMER, GRAPHICS_PRESENT_TIMER_ID, 0);
  EXPECT_EQ(vzplat::Present_LastRecord().count, count + 1);
  auto pumpFor = [](int ms) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < end) {
      System_ProcessMessages();
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  };
  count = vzplat::Present_LastRecord().count;
  pumpFor(150);
  EXPECT_GE(vzplat::Present_LastRecord().count, count + 2);
  // Another target: the next tick stops the timer without presenting.
  DrawState.renderTarget[0] = -2;
  pumpFor(50);
  count = vzplat::Present_LastRecord().count;
  pumpFor(150);
  EXPECT_EQ(vzplat::Present_LastRecord().count, count);
}

TEST_F(Presenting, DrawTargetLockGivesAViewOfTheGraph) {
  ASSERT_EQ(Graphics_SetScreenMode(64, 48, 32, 0), 0);
  ASSERT_EQ(System_Init(), 0);
  const int graph = Graphics_MakeEmptyGraph(16, 8, 0);
  ASSERT_NE(graph, -1);
  const MEMIMG& image = Graphics_GetGraphRecord(graph)->Image;
  BASEIMAGE view{};
  const RECT_I whole{0, 0, 16, 8}, wide{0, 0, 17, 8}, empty{3, 2, 3, 5}, part{2, 3, 10, 8};
  EXPECT_EQ(Graphics_LockDrawTargetRect(&whole, &view, graph, -1, -1, 1, 0), 0);
  EXPECT_EQ(Graphics_UnlockDrawTarget(), 0);
  EXPECT_EQ(Graphics_LockDrawTargetRect(&wide, &view, graph, -1, -1, 1, 0), -1);
  EXPECT_EQ(Graphics_LockDrawTargetRect(&empty, &view, graph, -1, -1, 1, 0), -1);
  ASSERT_EQ(Graphics_LockDrawTargetRect(&part, &view, graph, -1, -1, 1, 0), 0);
  EXPECT_EQ(view.Width, 8);
  EXPECT_EQ(view.Height, 5);
  EXPECT_EQ(view.Pitch, image.store->pitch);
  EXPECT_EQ(view.Format.BitDepth, 32);
  EXPECT_EQ(view.Pixels, image.pixels + 3 * image.store->pitch + 2 * 4);
  EXPECT_EQ(GraphicsPresent.drawTargetLocked, 1);
  Graphics_UnlockDrawTarget();
  EXPECT_EQ(GraphicsPresent.drawTargetLocked, 0);
}

TEST_F(Presenting, ScreenModeChangesRestartTheModuleAndFallBack) {
  ASSERT_EQ(System_Init(), 0);
  const int graph = Graphics_MakeEmptyGraph(8, 8, 0);
  EXPECT_EQ(Graphics_SetScreenMode(800, 600, 32, 0), 0);
  EXPECT_EQ(Graphics_IsStarted(), 1);
  EXPECT_EQ(Graphics_GetGraphRecord(graph), nullptr);  // every handle goes with a restart
  EXPECT_EQ(GraphicsSoftScreens.screen.width, 800);
  EXPECT_EQ(GraphicsSoftScreens.screen.store->colorType, MEMIMG_COLOR_32);
  // A screen the software images cannot hold: the previous settings come back.
  EXPECT_EQ(Graphics_SetScreenMode(MEMIMG_MAX_SIDE + 1, 100, 32, 0), -1);
  int w = 0, h = 0, depth = 0;
  Graphics_QueryScreenState(&w, &h, &depth);
  EXPECT_EQ(w, 800);
  EXPECT_EQ(depth, 32);
  EXPECT_EQ(Graphics_IsStarted(), 1);
  // Asking for what is in effect changes nothing.
  EXPECT_EQ(Graphics_ChangeScreenMode(-1, -1, -1, 0, -1, 0), 0);
  EXPECT_EQ(Graphics_IsScreenChanging(), 0);
}

TEST_F(Presenting, FullScreenDisplayFailuresFallBackTo640x480) {
  WindowState.WindowModeFlag = 0;
  GraphicsScreen.requestedFullScreenMode = GraphicsScreen.fullScreenModeInEffect = 3;
  vzplat::TestDisplay display;
  display.bounds = RECT{0, 0, 1024, 768};
  display.modes = {{1024, 768, 32, 60}};
  vzplat::Window_SetTestDisplays({display});
  GraphicsHw_FreeDisplayInfo();
  ASSERT_EQ(Graphics_SetScreenMode(800, 600, 32, 0), 0);
  ASSERT_EQ(System_Init(), 0);
  // Then a 24-bit desktop offering 16-bit modes only: a 32-bit screen finds no display mode.
  display.bitsPerPixel = 24;
  display.modes = {{1024, 768, 16, 60}, {800, 600, 16, 60}, {640, 480, 16, 60}};
  vzplat::Window_SetTestDisplays({display});
  EXPECT_EQ(Graphics_SetScreenMode(1024, 768, 32, 0), -2);
  int w = 0, h = 0, depth = 0, rate = -1;
  Graphics_QueryScreenState(&w, &h, &depth);
  rate = Graphics_GetConfiguredRefreshRate();
  EXPECT_EQ(w, 640);
  EXPECT_EQ(h, 480);
  EXPECT_EQ(depth, 16);
  EXPECT_EQ(rate, 0);
  // Nothing starts at all: the module stays down.
  display.modes.clear();
  vzplat::Window_SetTestDisplays({display});
  EXPECT_EQ(Graphics_ChangeScreenMode(1024, 768, 32, 0, 0, 0), -1);
  EXPECT_EQ(Graphics_IsStarted(), 0);
  EXPECT_EQ(Graphics_IsScreenChanging(), 0);
  vzplat::Window_SetTestDisplays({});
}

}  // namespace
