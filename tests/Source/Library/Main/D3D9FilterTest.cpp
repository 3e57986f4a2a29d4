// The graph filters' Direct3D 9 pass machinery on the recording device: the pass counts of the begin
// step, the work-graph pool's index, the program names, and the drawing state after a run as before
// it.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "D3D9TestUtil.h"
#include "RoVirozeru.h"
#include "VzGraphFilter.h"
#include "Windows/VzGraphFilterD3D9.h"
#include "Windows/VzGraphFilterHw.h"
#include "vzplat/Gpu.h"

namespace VuZor {
namespace {

// Runs the filter back end on a recording device, so that pass planning, pool indexing, program
// lookup and state handling are checked through return values and global state rather than through
// pixels. The fixture starts the recorder, builds a 64 x 32 back end on it and takes both down in
// reverse order. Tests that begin a run fill in the run info and parameters, call the begin step,
// inspect what it wrote there or into the shared drawing state, then call the end step. The
// drawing state is global, so each successful begin needs its end before the next run.
class D3D9Filter : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    ASSERT_TRUE(vzplat::GpuRecord_Start("", &error)) << error;
    ASSERT_EQ(d3d9_test::MakeBackEnd(64, 32), "");
    // Drops the calls recorded while the back end was made, so the trace starts empty for the test
    // body.
    vzplat::GpuRecord_ClearTrace();
  }
  void TearDown() override {
    // The back end's objects belong to the recording device, so they go before the recorder stops.
    d3d9_test::ReleaseBackEnd();
    vzplat::GpuRecord_Stop();
  }
};

TEST_F(D3D9Filter, BeginStepCountsPassesAndAlwaysGoesThroughWorkGraphs) {
  struct Case {
    // shaders is both written to the front's flag and expected back from GraphicsHw_ShadersReady;
    // passes is the expected PassCount.
    int type, blend, hueMode, shaders, passes;
  } cases[] = {
      {VZ_GRAPH_FILTER_HSB, 0, 0, 1, 2},    // Hsb in two passes
      {23, 0, 0, 1, 2},                     // and its premultiplied form
      {VZ_GRAPH_FILTER_HSB, 0, 1, 1, 1},    // a fixed hue in one
      {VZ_GRAPH_FILTER_GAUSS, 0, 0, 1, 2},
      {VZ_GRAPH_FILTER_INVERT, 0, 0, 1, 1},
      {VZ_GRAPH_FILTER_GAUSS, 1, 0, 1, 1},  // a blend run
      {VZ_GRAPH_FILTER_GAUSS, 0, 0, 0, 1},  // below shader model 2.0 the software does it in one call
      {VZ_GRAPH_FILTER_HSB, 0, 0, 0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "type " << c.type << " blend " << c.blend << " hue " << c.hueMode
                                      << " shaders " << c.shaders);
    D3D9Front.shadersAvailable = c.shaders;
    EXPECT_EQ(GraphicsHw_ShadersReady(), c.shaders);
    FILTER_RUN_INFO info{};
    FILTER_RUN_PARAMS params{};
    info.Type = c.type;
    info.BlendRun = c.blend;
    info.SourceLeft = info.DestLeft = 3;
    params.Hsb.HueMode = c.hueMode;
    // A failed begin leaves the test here, so the end step runs only after a begin that succeeded.
    ASSERT_EQ(GraphFilterHw_BeginRectBlt(&info, &params), 0);
    EXPECT_EQ(info.PassCount, c.passes);
    EXPECT_EQ(info.WorkGraphFlag, 1);
    // Puts the drawing state back, so the next case does not begin from the state this run set.
    GraphFilterHw_EndRectBlt();
  }
}

// The index is slot + 2 * (height class + 18 * (width class + 18 * kind)), where a class is the
// exponent of the side rounded up to a power of two. For 300 x 200 the classes are 9 and 8, which
// gives 340 for kind 0 and slot 0.
TEST_F(D3D9Filter, WorkGraphsArePooledByKindPowerOfTwoSizeAndSlot) {
  // 300 x 200 and 257 x 129 share the 512 x 256 class; 1 x 1 is class 0; the kinds are 0, 2 and 3.
  EXPECT_EQ(GraphFilter_D3D9_WorkGraphEntry(0, 8, 300, 200, 0), 2 * (8 + 18 * 9));
  EXPECT_EQ(GraphFilter_D3D9_WorkGraphEntry(0, 8, 257, 129, 1), 1 + 2 * (8 + 18 * 9));
  EXPECT_EQ(GraphFilter_D3D9_WorkGraphEntry(0, 8, 1, 1, 0), 0);
  // 100 x 50 rounds up to 128 x 64, classes 7 and 6; with kind 2 and slot 1 the index is 1561.
  EXPECT_EQ(GraphFilter_D3D9_WorkGraphEntry(1, 16, 100, 50, 1), 1 + 2 * (6 + 18 * (7 + 18 * 2)));
  // 131072 is 2 to the 17th, the highest of the 18 classes. With kind 3 and slot 1 this is 1 + 2 *
  // (17 + 18 * 71) = 2591, so the pool must hold exactly 2592 entries.
  EXPECT_EQ(GraphFilter_D3D9_WorkGraphEntry(1, 32, 131072, 131072, 1), GRAPH_FILTER_D3D9_WORK_GRAPHS - 1);
}

TEST_F(D3D9Filter, ShaderTableEntriesNameTheDirect3D9Programs) {
  EXPECT_STREQ(GraphFilter_D3D9_EntryName(16), "Hsb_RGB_TO_HSB.pso");
  EXPECT_STREQ(GraphFilter_D3D9_EntryName(19), "Hsb_HSB_TO_RGB_PMA.pso");
  EXPECT_STREQ(GraphFilter_D3D9_EntryName(21), "Hsb_HSB_HLOCK_PMA.pso");
  EXPECT_STREQ(GraphFilter_D3D9_EntryName(44), "Lanczos3.pso");
  // A number without a program gives null instead of a name, so a caller has to check before using
  // the string.
  EXPECT_EQ(GraphFilter_D3D9_EntryName(45), nullptr);
  EXPECT_EQ(GraphFilter_D3D9_EntryName(49), nullptr);
  EXPECT_STREQ(GraphFilter_D3D9_EntryName(67), "BasBF_Normal_PMA.pso");
  EXPECT_EQ(GraphFilter_D3D9_EntryName(51), nullptr);
  EXPECT_STREQ(GraphFilter_D3D9_EntryName(83), "BasBF_Multiple_AOnly_PMA.pso");
  EXPECT_STREQ(GraphFilter_D3D9_EntryName(85), "RGBAMix_Base_PMA.pso");
  EXPECT_STREQ(GraphFilter_D3D9_ShaderNames[80], "R");
}

TEST_F(D3D9Filter, TheDrawingStateAfterARunIsAsBeforeIt) {
  D3D9Front.shadersAvailable = 1;
  GraphicsDeviceCaps.RenderTargetSlots = 4;
  IDirect3DSurface9* depth = nullptr;
  ASSERT_EQ(D3D9Platform.Device->CreateDepthStencilSurface(64, 32, D3DFMT_D24S8, D3DMULTISAMPLE_NONE, 0, TRUE, &depth,
                                                           nullptr),
            D3D_OK);
  Graphics_D3D9_DeviceSetDepthStencilSurface(depth);
  IDirect3DSurface9* second = nullptr;
  ASSERT_EQ(D3D9Platform.Device->CreateRenderTarget(64, 32, D3DFMT_A8R8G8B8, D3DMULTISAMPLE_NONE, 0, FALSE, &second,
                                                    nullptr),
            D3D_OK);
  Graphics_D3D9_StateSetRenderTarget(D3D9DeviceInfo.BackBuffer, 0);
  Graphics_D3D9_StateSetRenderTarget(second, 1);
  DrawState.drawArea[0] = 4;
  DrawState.drawArea[1] = 2;
  DrawState.drawArea[2] = 40;
  DrawState.drawArea[3] = 30;
  Graphics_D3D9_StateSetViewportRect(4, 2, 40, 30);
  // Each value from here to the lighting flag, except the alpha reference, differs from the one
  // checked during the run, so a field that the begin step leaves alone or the end step fails to
  // restore shows up.
  DrawState.blendMode = 1;
  DrawState.blendParam = 128;
  DrawState.samplingMode = 2;
  DrawState.alphaTestMode = 5;
  DrawState.alphaTestRef = 40;
  DrawState.zEnable3D = 1;
  DrawState.fogEnable = 1;
  LightState.lightingOff = 0;
  // Copies by value, taken after the last setup call and before the begin step changes the
  // globals.
  const DRAW_STATE before = DrawState;
  const D3DVIEWPORT9 viewport = D3D9State.viewport;

  FILTER_RUN_INFO info{};
  FILTER_RUN_PARAMS params{};
  info.Type = VZ_GRAPH_FILTER_GAUSS;
  ASSERT_EQ(GraphFilterHw_BeginRectBlt(&info, &params), 0);
  // During the run: the output replaces the target, every pixel passes, nothing else is bound.
  EXPECT_EQ(DrawState.blendMode, 14);
  EXPECT_EQ(DrawState.blendParam, 255);
  EXPECT_EQ(DrawState.samplingMode, 1);
  EXPECT_EQ(DrawState.alphaTestMode, 8);
  EXPECT_EQ(DrawState.zEnable3D, 0);
  EXPECT_EQ(DrawState.fogEnable, 0);
  EXPECT_EQ(LightState.lightingOff, 1);
  EXPECT_EQ(D3D9State.renderTargets[1], nullptr);
  IDirect3DSurface9* during = nullptr;
  D3D9Platform.Device->GetDepthStencilSurface(&during);
  EXPECT_EQ(during, nullptr);
  // GetDepthStencilSurface adds a reference to the surface it returns, so one that is unexpectedly
  // bound must still be released.
  if (during) during->Release();
  // A pass's changes the end step puts back.
  Graphics_D3D9_StateSetViewportRect(0, 0, 8, 8);
  // 0 is neither the run's mode 1 nor the earlier mode 2, so the end step must restore from its
  // saved copy.
  Graphics_SetSamplingMode(0);
  GraphFilterHw_EndRectBlt();

  EXPECT_EQ(DrawState.blendMode, before.blendMode);
  EXPECT_EQ(DrawState.blendParam, before.blendParam);
  EXPECT_EQ(DrawState.samplingMode, before.samplingMode);
  EXPECT_EQ(DrawState.alphaTestMode, before.alphaTestMode);
  EXPECT_EQ(DrawState.alphaTestRef, before.alphaTestRef);
  EXPECT_EQ(DrawState.zEnable3D, before.zEnable3D);
  EXPECT_EQ(DrawState.fogEnable, before.fogEnable);
  // Compared with the literal set above, because the snapshot covers DrawState and not LightState.
  EXPECT_EQ(LightState.lightingOff, 0);
  EXPECT_EQ(D3D9State.renderTargets[0], D3D9DeviceInfo.BackBuffer);
  EXPECT_EQ(D3D9State.renderTargets[1], second);
  // D3DVIEWPORT9 is six four-byte members without padding, so comparing bytes is exact.
  EXPECT_EQ(std::memcmp(&D3D9State.viewport, &viewport, sizeof viewport), 0);
  IDirect3DSurface9* after = nullptr;
  D3D9Platform.Device->GetDepthStencilSurface(&after);
  EXPECT_EQ(after, depth);
  if (after) after->Release();
  // The end step also empties its save slot, so no depth surface pointer is left over from the
  // finished run.
  EXPECT_EQ(FilterDrawStateSave_D3D9.depthStencil, nullptr);
  // Slot 1 and the depth surface are unbound before their release, so the tracked state keeps no
  // pointer to a destroyed surface.
  Graphics_D3D9_StateSetRenderTarget(nullptr, 1);
  Graphics_D3D9_DeviceSetDepthStencilSurface(nullptr);
  second->Release();
  depth->Release();
  // The capabilities are global too; resetting them keeps the four target slots out of later
  // tests.
  GraphicsDeviceCaps = GRAPHICS_DEVICE_CAPS{};
}

}  // namespace
}  // namespace VuZor
