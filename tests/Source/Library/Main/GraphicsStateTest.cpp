// The drawing state: clamping, the software renderer's mirror after each setter, the blend graph and
// the snapshot.
#include "RoVirozeru.h"
#include "RoVirozeruState.h"
#include "VzBaseImage.h"
#include "VzStandIns_Graphics.h"

#include <gtest/gtest.h>

using namespace VuZor;

namespace {

class DrawStateTest : public ::testing::Test {
 protected:
  void SetUp() override {
    MemImg_InitManager();
    Graphics_StandInState() = GRAPHICS_STANDIN_STATE{};
    Graphics_ResetModuleState();
    Graphics_CreateSettings() = GRAPH_CREATE_SETTINGS{};
    DrawState = DRAW_STATE{};
    ASSERT_EQ(Graphics_InitGraphHandles(), 0);
    Graphics_ResetDrawState();
  }
  void TearDown() override {
    Graphics_TermGraphHandles();
    Graphics_StandInState() = GRAPHICS_STANDIN_STATE{};
    Graphics_ResetModuleState();
    DrawState = DRAW_STATE{};
  }
};

TEST_F(DrawStateTest, ResetLeavesTheStartValues) {
  EXPECT_EQ(DrawState.blendMode, 0);
  EXPECT_EQ(DrawState.blendParam, 0);
  EXPECT_EQ(DrawState.blendGraph, -1);
  EXPECT_EQ(DrawState.alphaTestMode, -1);
  EXPECT_EQ(DrawState.brightness, 0xFFFFFF);
  EXPECT_EQ(DrawState.fogMode, 3);
  EXPECT_EQ(DrawState.fogColor, 0xFFFFFFFFu);
  EXPECT_FLOAT_EQ(DrawState.fogEnd, 1500.0f);
  EXPECT_FLOAT_EQ(DrawState.drawZ, 0.2f);
  EXPECT_EQ(DrawState.zFunc2D, 4);
  EXPECT_EQ(DrawState.fillMode, 3);
  EXPECT_EQ(DrawState.maxAnisotropy, 1);
  for (int i = 0; i < 16; ++i) EXPECT_EQ(DrawState.addressU[i] + DrawState.addressV[i] + DrawState.addressW[i], 9);
  EXPECT_EQ(Graphics_GetDrawTarget(), GRAPH_SCREEN_BACK);
  EXPECT_EQ(Graphics_CreateSettings().ColorKeyTexture, 1);
  EXPECT_EQ(MemImg_DrawState.brightness, 0xFFFFFFu);
}

TEST_F(DrawStateTest, SettersClampAndMirrorIntoTheSoftwareRenderer) {
  struct Case {
    int mode, param, wantParam;
  } blends[] = {{1, 300, 255}, {1, -5, 0}, {7, 100, 100}, {2, 255, 255}};
  for (const Case& c : blends) {
    EXPECT_EQ(Graphics_SetBlendMode(c.mode, c.param), 0);
    int mode = -9, param = -9;
    Graphics_GetBlendMode(&mode, &param);
    EXPECT_EQ(mode, c.mode);
    EXPECT_EQ(param, c.wantParam);
    EXPECT_EQ(MemImg_DrawState.blendMode, c.mode);
    EXPECT_EQ(MemImg_DrawState.blendParam, c.wantParam);
  }

  struct Bright {
    int r, g, b;
    int want;
  } brights[] = {{300, -1, 128, 0xFF0080}, {1, 2, 3, 0x010203}, {255, 255, 255, 0xFFFFFF}};
  for (const Bright& c : brights) {
    Graphics_SetDrawBrightness(c.r, c.g, c.b);
    EXPECT_EQ(DrawState.brightness, c.want);
    EXPECT_EQ(MemImg_DrawState.brightness, static_cast<uint32_t>(c.want));
  }

  Graphics_SetAdditiveTint(300, 0, 7);
  int r = 0, g = 0, b = 0;
  Graphics_GetAdditiveTint(&r, &g, &b);
  EXPECT_EQ(r, 300);
  EXPECT_EQ(b, 7);
  EXPECT_FLOAT_EQ(DrawState.addColorF[0], 300.0f / 255.0f);

  Graphics_SetAlphaTest(5, 999);
  EXPECT_EQ(DrawState.alphaTestMode, 5);
  EXPECT_EQ(DrawState.alphaTestRef, 255);
}

TEST_F(DrawStateTest, TransparentKeyReachesGraphCreationAndTheImageModule) {
  EXPECT_EQ(Graphics_SetTransparentKey(0x1ff, 2, 3), 0);
  EXPECT_EQ(DrawState.transparentColor, 0xFF0203);
  EXPECT_EQ(BaseImage_Settings().TransparentColor, 0xFF0203u);
  GRAPH_CREATE_PARAMS p;
  Graphics_InitGraphCreateParams(&p);
  EXPECT_EQ(p.TransColor, 0xFF0203);
  int r = 0, g = 0, b = 0;
  EXPECT_EQ(Graphics_GetTransparentKey(&r, &g, &b), 0);
  EXPECT_EQ(r, 255);
  EXPECT_EQ(b, 3);

  GraphicsScreen.colorDepth = 8;
  EXPECT_EQ(Graphics_SetTransparentKey(9, 9, 9), 0);
  EXPECT_EQ(DrawState.transparentColor, 0xFF0203);
  EXPECT_EQ(Graphics_GetTransparentKey(&r, &g, &b), -1);
}

TEST_F(DrawStateTest, BlendGraphPointsIntoItsImageUntilThatImageGoes) {
  const int graph = Graphics_MakeEmptyGraph(8, 8, 0);
  ASSERT_GE(graph, 0);
  EXPECT_EQ(Graphics_SetBlendGraph(graph, 3), -1);
  EXPECT_EQ(Graphics_SetBlendGraph(graph + 1, 1, 0, 0), -1);
  EXPECT_EQ(Graphics_SetBlendGraph(graph, 1, 300, -4), 0);
  EXPECT_EQ(DrawState.blendGraph, graph);
  EXPECT_EQ(DrawState.blendGraphBorder, 255);
  EXPECT_EQ(DrawState.blendGraphRange, 0);
  EXPECT_EQ(DrawState.softBlendGraph, &Graphics_GetGraphRecord(graph)->Orig->Image);
  EXPECT_EQ(Graphics_CheckBlendGraphSize(Graphics_GetGraphRecord(graph)), 0);

  // A derived graph keeps the image alive; the last delete frees it and the state lets go.
  const int part = Graphics_DeriveGraph(0, 0, 4, 4, graph);
  Graphics_DeleteGraphHandle(graph, 0);
  EXPECT_NE(DrawState.softBlendGraph, nullptr);
  Graphics_DeleteGraphHandle(part, 0);
  EXPECT_EQ(DrawState.softBlendGraph, nullptr);
  EXPECT_EQ(DrawState.blendGraph, -1);

  const int other = Graphics_MakeEmptyGraph(8, 8, 0);
  Graphics_SetBlendGraph(other, 2);
  EXPECT_EQ(Graphics_SetBlendGraph(0, 1, 10, 20), 0);
  EXPECT_EQ(DrawState.blendGraph, -1);
  EXPECT_EQ(DrawState.softBlendGraph, nullptr);
}

TEST_F(DrawStateTest, TextureAddressModesPerSamplerOrAll) {
  EXPECT_EQ(Graphics_SetTextureAddressMode(1, 1, 16), 0);
  EXPECT_EQ(DrawState.addressU[0], 3);
  Graphics_SetTextureAddressMode(1, 2, 4);
  EXPECT_EQ(DrawState.addressU[4], 1);
  EXPECT_EQ(DrawState.addressV[4], 2);
  EXPECT_EQ(DrawState.addressU[5], 3);
  Graphics_SetTextureAddressMode(4, 4, -1);
  for (int i = 0; i < 16; ++i) EXPECT_EQ(DrawState.addressU[i] * 10 + DrawState.addressV[i], 44);
  EXPECT_EQ(DrawState.addressW[3], 3);
}

TEST_F(DrawStateTest, SnapshotPutsBackWhatItSaved) {
  Graphics_SetBlendMode(1, 128);
  Graphics_SetSamplingMode(2);
  Graphics_SetTextureAddressMode(1, 2, 7);
  DrawState.cullMode = 2;
  DrawState.backgroundColor[1] = 40;
  Graphics_StandInState().DrawTarget = 12345;
  DRAW_STATE_SNAPSHOT snap;
  Graphics_SaveDrawState(&snap);
  EXPECT_EQ(snap.drawTarget, 12345);
  EXPECT_EQ(snap.blendParam, 128);

  Graphics_SetBlendMode(0, 0);
  Graphics_SetSamplingMode(0);
  Graphics_SetTextureAddressMode(3, 3, -1);
  DrawState.cullMode = 0;
  DrawState.backgroundColor[1] = 0;
  Graphics_SetDrawTarget(GRAPH_SCREEN_BACK);

  Graphics_RestoreDrawState(&snap);
  EXPECT_EQ(DrawState.blendMode, 1);
  EXPECT_EQ(DrawState.blendParam, 128);
  EXPECT_EQ(MemImg_DrawState.blendParam, 128);
  EXPECT_EQ(DrawState.samplingMode, 2);
  EXPECT_EQ(DrawState.addressU[7], 1);
  EXPECT_EQ(DrawState.addressV[7], 2);
  EXPECT_EQ(DrawState.addressU[6], 3);
  EXPECT_EQ(DrawState.cullMode, 2);
  EXPECT_EQ(DrawState.backgroundColor[1], 40);
  EXPECT_EQ(DrawState.backgroundColorSet, 1);
  EXPECT_EQ(Graphics_GetDrawTarget(), 12345);
}

}  // namespace
