// The draw target and its slots: what may be a target, the refusal that changes nothing, the present
// of the front screen, the software target image, the mask screen, the view reset and the slots.
#include "GraphicsTestUtil.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

using namespace VuZor;
using VzTest::Mock;
using VzTest::TraceCalls;

namespace {

using DrawTarget = VzTest::GraphicsTest;

int MakeGraph(int width, int height, int alpha = 0, int blend = 0) {
  GRAPH_CREATE_PARAMS p;
  Graphics_InitGraphCreateParams(&p);
  p.Alpha = alpha;
  p.BlendImage = blend;
  return Graphics_MakeGraphHandle(&p, width, height, 0, 0, 0, 0, nullptr);
}

TEST_F(DrawTarget, RefusesWhatCannotBeDrawnInto) {
  const int live = MakeGraph(16, 16);
  const int staleLive = live ^ (0x80 << HANDLE_CHECK_SHIFT);  // its slot with another check byte
  const int blendImage = MakeGraph(16, 16, 0, 1);
  const int deleted = MakeGraph(16, 16);
  Graphics_DeleteGraphHandle(deleted, 0);
  for (int target : {-1, -5, 0, blendImage, deleted, staleLive, 12345})
    EXPECT_EQ(Graphics_SetDrawTarget(target), -1) << target;
  EXPECT_EQ(Graphics_GetDrawTarget(), DRAW_SCREEN_FRONT);
  for (int target : {-2, -3, -16, -4, live}) EXPECT_EQ(Graphics_SetDrawTarget(target), 0) << target;

  GraphicsSystem.started = 0;
  EXPECT_EQ(Graphics_SetDrawTarget(DRAW_SCREEN_BACK), -1);
  EXPECT_EQ(Graphics_GetDrawTarget(), live);
}

TEST_F(DrawTarget, OnTheHardwarePathOnlyRenderTargetsAreTargets) {
  UseHardware(2);
  const int image = Graphics_MakeEmptyGraph(32, 32, 0);
  const int target = Graphics_MakeRenderTarget(32, 32, 0);
  ASSERT_GE(image, 0);
  ASSERT_GE(target, 0);
  EXPECT_EQ(Graphics_SetDrawTarget(image), -1);
  Mock().calls.clear();
  const int presents = GraphicsPresent.presentCount;
  EXPECT_EQ(Graphics_SetDrawTarget(target), 0);
  const GRAPH_RECORD* rec = Graphics_GetGraphRecord(target);
  // The front screen is shown before drawing leaves it; the back end gets the new target with the
  // old slot's surface and mip level.
  EXPECT_EQ(Mock().Calls("11 EnsureSubBackBuffer").size(), 1u);
  EXPECT_EQ(GraphicsPresent.presentCount, presents + 1);
  EXPECT_EQ(Mock().Calls("11 SetDrawScreen"),
            std::vector<std::string>{"11 SetDrawScreen " + std::to_string(target) + " 0 0 " + VzTest::MockArg(rec) +
                                     " null null null"});
  EXPECT_EQ(Mock().Calls("11 AfterSetDrawScreen"),
            std::vector<std::string>{"11 AfterSetDrawScreen " + std::to_string(target)});
  EXPECT_EQ(Mock().Calls("11 SetDrawArea"), std::vector<std::string>{"11 SetDrawArea 0 0 32 32"});
}

// The software kernels cannot draw into an image with alpha: refused before anything changes.
TEST_F(DrawTarget, AnAlphaGraphIsRefusedWithNothingChanged) {
  const int alpha = MakeGraph(64, 64, 1);
  const int plain = MakeGraph(320, 200);
  ASSERT_GE(alpha, 0);
  ASSERT_EQ(Graphics_SetDrawTarget(plain), 0);
  Graphics_SetClipArea(5, 5, 100, 100);
  ASSERT_EQ(Mask_Initialize(), 0);
  ASSERT_EQ(Mask_MakeScreen(), 0);
  TraceCalls().clear();
  const DRAW_STATE state = DrawState;
  const TRANSFORM_STATE transform = TransformState;
  const MEMIMG_DRAWSTATE soft = MemImg_DrawState;
  EXPECT_EQ(Graphics_SetDrawTarget(alpha), -1);
  EXPECT_EQ(std::memcmp(&state, &DrawState, sizeof state), 0);
  EXPECT_EQ(std::memcmp(&transform, &TransformState, sizeof transform), 0);
  EXPECT_EQ(std::memcmp(&soft.clipRect, &MemImg_DrawState.clipRect, sizeof soft.clipRect), 0);
  EXPECT_TRUE(TraceCalls().empty());
  EXPECT_EQ(MaskState.maskWidth, 640);  // the mask screen did not grow for the refused target
  EXPECT_EQ(MaskState.inEffect, 1);
}

TEST_F(DrawTarget, TheFrontScreenIsPresentedBeforeDrawingLeavesIt) {
  const int presents = GraphicsPresent.presentCount;
  EXPECT_EQ(Graphics_SetDrawTarget(DRAW_SCREEN_BACK), 0);
  EXPECT_EQ(GraphicsPresent.presentCount, presents + 1);
  EXPECT_EQ(Graphics_SetDrawTarget(DRAW_SCREEN_FRONT), 0);
  EXPECT_EQ(GraphicsPresent.presentCount, presents + 1);
  EXPECT_EQ(Graphics_SetDrawTarget(DRAW_SCREEN_FRONT), 0);
  EXPECT_EQ(GraphicsPresent.presentCount, presents + 2);
}

TEST_F(DrawTarget, SoftwareTargetsAndTheViewOfANewTarget) {
  const int graph = MakeGraph(800, 600);
  ASSERT_EQ(Mask_Initialize(), 0);
  ASSERT_EQ(Mask_MakeScreen(), 0);
  ASSERT_EQ(Mask_SetEnabled(0), 0);
  ASSERT_EQ(Graphics_SetDrawTarget(graph), 0);
  EXPECT_EQ(MaskState.maskWidth, 800);  // the mask screen grew to cover the new target
  EXPECT_EQ(MaskState.maskHeight, 600);
  EXPECT_EQ(DrawState.softTarget, &Graphics_GetGraphRecord(graph)->Image);
  EXPECT_EQ(DrawState.targetWidth, 800);
  EXPECT_EQ(DrawState.targetHeight, 600);
  EXPECT_EQ(MemImg_DrawState.clipRect.right, 800);
  EXPECT_EQ(MemImg_DrawState.clipRect.bottom, 600);

  ASSERT_EQ(Graphics_SetDrawTarget(DRAW_SCREEN_BACK), 0);
  EXPECT_EQ(DrawState.softTarget, Graphics_GetSoftScreenImage());
  const TRANSFORM_STATE& t = TransformState;
  const double d = 240.0 / std::tan(3.14159265358979323846 / 6);  // 415.69...
  EXPECT_NEAR(t.cameraPosition.x, 320.0, 1e-9);
  EXPECT_NEAR(t.cameraPosition.y, 240.0, 1e-9);
  EXPECT_NEAR(t.cameraPosition.z, -d, 1e-3);
  EXPECT_NEAR(t.cameraTarget.z, 1.0 - d, 1e-3);
  EXPECT_NEAR(t.nearZ, 41.569, 1e-3);
  EXPECT_NEAR(t.farZ, 20415.69, 1e-2);
  RECT_I area;
  EXPECT_EQ(Graphics_GetClipArea(&area), 0);
  EXPECT_EQ(area.right, 640);
  EXPECT_EQ(area.bottom, 480);

  // A screen code the front cannot size keeps the previous size and area.
  ASSERT_EQ(Graphics_SetDrawTarget(-3), 0);
  EXPECT_EQ(DrawState.targetWidth, 640);
  EXPECT_EQ(DrawState.drawArea[2], 640);
  EXPECT_EQ(DrawState.softTarget, Graphics_GetSoftScreenImage());
}

// An odd-sized target: the camera distance takes half the height rounded down, the centres the exact
// halves; the draw area's viewport maps the device square onto the clamped area.
TEST_F(DrawTarget, TheViewOfAnOddSizedTargetAndItsAreaViewport) {
  const int graph = MakeGraph(101, 51);
  ASSERT_EQ(Graphics_SetDrawTarget(graph), 0);
  const TRANSFORM_STATE& t = TransformState;
  const float d = 25.0f / 0.57735026f;
  EXPECT_DOUBLE_EQ(t.cameraPosition.x, 50.5);
  EXPECT_DOUBLE_EQ(t.cameraPosition.y, 25.5);
  EXPECT_DOUBLE_EQ(t.cameraPosition.z, -d);
  EXPECT_DOUBLE_EQ(t.cameraTarget.z, 1.0f - d);
  EXPECT_DOUBLE_EQ(t.nearZ, d * 0.1f);
  EXPECT_DOUBLE_EQ(t.farZ, d + 20000.0f);
  EXPECT_DOUBLE_EQ(t.screenCentreX, 50.5);
  EXPECT_DOUBLE_EQ(t.cameraViewport.m[0][0], 50.5);
  EXPECT_DOUBLE_EQ(t.cameraViewport.m[1][1], -25.5);

  ASSERT_EQ(Graphics_SetClipArea(10, 20, 110, 70), 0);  // clamped to (10, 20, 101, 51)
  struct Entry {
    int r, c;
    double want;
  } entries[] = {{0, 0, 45.5}, {1, 1, -15.5}, {2, 2, 1.0}, {3, 0, 55.5}, {3, 1, 35.5}, {3, 3, 1.0}, {0, 1, 0.0}};
  for (const Entry& e : entries) {
    EXPECT_DOUBLE_EQ(t.areaViewport.m[e.r][e.c], e.want) << e.r << e.c;
    EXPECT_FLOAT_EQ(t.areaViewportF.m[e.r][e.c], static_cast<float>(e.want)) << e.r << e.c;
  }
  EXPECT_NEAR(t.areaViewportInverse.m[0][0], 1.0 / 45.5, 1e-12);
  EXPECT_NEAR(t.areaViewportInverse.m[3][1], 35.5 / 15.5, 1e-12);
}

TEST_F(DrawTarget, AnEmptyAreaReachesTheSoftwareRendererButNotTheDevice) {
  UseHardware(1);
  EXPECT_EQ(Graphics_SetClipArea(30, 30, 30, 200), 0);
  EXPECT_EQ(DrawState.drawAreaEmpty, 1);
  EXPECT_EQ(MemImg_DrawState.clipRect.bottom, 200);
  EXPECT_TRUE(Mock().Calls("9 SetDrawArea").empty());
  EXPECT_EQ(Graphics_SetClipArea(100, 50, 10, 5), 0);
  EXPECT_EQ(Mock().Calls("9 SetDrawArea"), std::vector<std::string>{"9 SetDrawArea 10 5 100 50"});
  EXPECT_EQ(Mock().Calls("9 FlushVertexBatch").size(), 2u);  // always first, changed or not
}

TEST_F(DrawTarget, RenderTargetSlots) {
  const int graph = MakeGraph(100, 60);
  EXPECT_EQ(Graphics_SetRenderTargetSlot(1, graph, 0, 0), -1);  // software: only the plain slot 0
  EXPECT_EQ(Graphics_SetRenderTargetSlot(0, graph, 0, 1), -1);
  EXPECT_EQ(Graphics_SetRenderTargetSlot(0, graph, 0, 0), 0);
  EXPECT_EQ(Graphics_GetDrawTarget(), graph);

  UseHardware(2);
  GraphicsDeviceCaps.RenderTargetSlots = 4;
  const int target = Graphics_MakeRenderTarget(100, 60, 0);
  EXPECT_EQ(Graphics_SetRenderTargetSlot(4, target, 0, 0), -1);
  EXPECT_EQ(Graphics_SetRenderTargetSlot(-1, target, 0, 0), -1);
  Mock().calls.clear();
  EXPECT_EQ(Graphics_SetRenderTargetSlot(0, target, 0, 2), 0);
  EXPECT_EQ(DrawState.targetWidth, 25);
  EXPECT_EQ(DrawState.targetHeight, 15);
  EXPECT_EQ(DrawState.drawArea[2], 25);  // the view of the new target at its mip level
  EXPECT_EQ(Mock().Calls("11 SetShaderRenderTarget"),
            std::vector<std::string>{"11 SetShaderRenderTarget 0 " + std::to_string(target) + " 0 2"});
  EXPECT_EQ(Graphics_SetRenderTargetSlot(2, target, 3, 0), 0);
  EXPECT_EQ(DrawState.renderTargetSurface[2], 3);
  Mock().answers["11 SetShaderRenderTarget"] = -1;
  EXPECT_EQ(Graphics_SetRenderTargetSlot(3, target, 0, 0), -1);
  EXPECT_EQ(DrawState.renderTarget[3], target);  // the slot keeps what it was given

  // Deleting the graph frees its slots: the draw target becomes the front screen.
  Mock().answers.clear();
  Mock().calls.clear();
  Graphics_DeleteGraphHandle(target, 0);
  EXPECT_EQ(Graphics_GetDrawTarget(), DRAW_SCREEN_FRONT);
  EXPECT_EQ(DrawState.renderTarget[2], -1);
  EXPECT_EQ(DrawState.renderTarget[3], -1);
  EXPECT_EQ(Mock().Calls("11 SetShaderRenderTarget"),
            (std::vector<std::string>{"11 SetShaderRenderTarget 2 -1 0 0", "11 SetShaderRenderTarget 3 -1 0 0"}));
}

}  // namespace
