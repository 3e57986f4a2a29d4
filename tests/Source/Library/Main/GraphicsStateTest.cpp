// The drawing state: clamping, the software renderer's mirror after each setter, the blend graph,
// the reset, the snapshot and the blend substitution.
#include "GraphicsTestUtil.h"
#include "VzBaseImage.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

using namespace VuZor;
using VzTest::Mock;

namespace {

using DrawStateTest = VzTest::GraphicsTest;

// Each value is read straight from the state, so a new field with a start value needs its own line
// here. The software renderer's copy in MemImg_DrawState is checked beside DrawState because the
// reset has to bring both back.
TEST_F(DrawStateTest, ResetLeavesTheStartValues) {
  // A second reset, over changed settings, leaves the same.
  Graphics_SetBlendMode(2, 100);
  Graphics_SetDrawBrightness(1, 2, 3);
  // The setting is written through the returned reference, so the reset has to clear the creation
  // settings too, not only the drawing state.
  Graphics_CreateSettings().BitDepth = 16;
  Graphics_ResetDrawState();
  EXPECT_EQ(MemImg_DrawState.blendMode, 0);
  EXPECT_EQ(MemImg_DrawState.blendParam, 0);
  EXPECT_EQ(Graphics_CreateSettings().BitDepth, 0);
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
  // Three address modes of 3 sum to 9 for each of the 16 samplers.
  for (int i = 0; i < 16; ++i) EXPECT_EQ(DrawState.addressU[i] + DrawState.addressV[i] + DrawState.addressW[i], 9);
  EXPECT_EQ(Graphics_GetDrawTarget(), DRAW_SCREEN_FRONT);
  EXPECT_EQ(DrawState.softTarget, Graphics_GetSoftScreenImage());
  // Elements 2 and 3 are the right and bottom edges, so the start area reaches to 640 by 480.
  EXPECT_EQ(DrawState.drawArea[2], 640);
  EXPECT_EQ(DrawState.drawArea[3], 480);
  EXPECT_EQ(Graphics_CreateSettings().ColorKeyTexture, 1);
  EXPECT_EQ(MemImg_DrawState.brightness, 0xFFFFFFu);
  // Every matrix is identity until the next target or area change rebuilds them.
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) {
      EXPECT_EQ(TransformState.view.m[r][c], r == c ? 1.0 : 0.0);
      EXPECT_EQ(TransformState.projection.m[r][c], r == c ? 1.0 : 0.0);
    }
  // The default light and the material.
  const LIGHT_RECORD* light = Graphics_GetLightRecord(LightState.defaultLight);
  ASSERT_NE(light, nullptr);
  EXPECT_EQ(light->params.type, LIGHT_TYPE_DIRECTIONAL);
  // 0.57735 is 1 / sqrt(3), the size of each component of a unit vector whose three components are
  // equally large.
  EXPECT_NEAR(light->params.direction[0], 0.57735, 1e-5);
  EXPECT_NEAR(light->params.direction[1], -0.57735, 1e-5);
  // Both changed flags stay raised after the reset, so the new light and material still count as
  // changes.
  EXPECT_EQ(LightState.lightListChanged, 1);
  EXPECT_EQ(LightState.materialChanged, 1);
  EXPECT_FLOAT_EQ(LightState.material.diffuse[0], 0.8f);
  EXPECT_FLOAT_EQ(LightState.material.power, 20.0f);
}

TEST_F(DrawStateTest, ResetOnTheHardwarePathTellsTheBackEndOnlyOfWhatItSets) {
  // With the argument 2 the mock's log entries start with "11"; with 1, as in the last test, they
  // start with "9".
  UseHardware(2);
  Graphics_SetAdditiveTint(1, 2, 3);
  // The log is emptied after the setup, so the call made by the additive tint setter above cannot
  // be counted against the reset.
  Mock().calls.clear();
  Graphics_ResetDrawState();
  // Fog, brightness and the target; the zeroed additive colour is not sent again.
  EXPECT_EQ(Mock().Calls("11 SetFog"),
            (std::vector<std::string>{"11 SetFogMode 3", "11 SetFogColor 4294967295", "11 SetFogStartEnd 0.000000 1500.000000"}));
  EXPECT_TRUE(Mock().Calls("11 SetDrawAddColor").empty());
  EXPECT_EQ(Mock().Calls("11 UpdateDiffuseColor").size(), 1u);
  EXPECT_EQ(Mock().Calls("11 SetDrawScreen").size(), 1u);
  // The tint was 1, 2, 3 before the reset, so the zero shows that the stored colour was cleared
  // although no call was logged for it.
  EXPECT_EQ(DrawState.addColor[0], 0);
}

TEST_F(DrawStateTest, SettersClampAndMirrorIntoTheSoftwareRenderer) {
  // The parameter is limited to 0..255 whatever the mode: 300 becomes 255 and -5 becomes 0, while
  // 100 and 255 pass unchanged.
  struct Case {
    int mode, param, wantParam;
  } blends[] = {{1, 300, 255}, {1, -5, 0}, {7, 100, 100}, {2, 255, 255}};
  for (const Case& c : blends) {
    EXPECT_EQ(Graphics_SetBlendMode(c.mode, c.param), 0);
    // Neither -9 is a value the setter could have stored, so the getter must write both outputs
    // for the checks to pass.
    int mode = -9, param = -9;
    Graphics_GetBlendMode(&mode, &param);
    EXPECT_EQ(mode, c.mode);
    EXPECT_EQ(param, c.wantParam);
    EXPECT_EQ(MemImg_DrawState.blendMode, c.mode);
    EXPECT_EQ(MemImg_DrawState.blendParam, c.wantParam);
  }

  // Each channel is clamped first and then packed with red in the high byte: 300, -1, 128 become
  // 255, 0, 128, which is 0xFF0080.
  struct Bright {
    int r, g, b;
    int want;
  } brights[] = {{300, -1, 128, 0xFF0080}, {1, 2, 3, 0x010203}, {255, 255, 255, 0xFFFFFF}};
  for (const Bright& c : brights) {
    Graphics_SetDrawBrightness(c.r, c.g, c.b);
    EXPECT_EQ(DrawState.brightness, c.want);
    EXPECT_EQ(MemImg_DrawState.brightness, static_cast<uint32_t>(c.want));
  }

  // Unlike the brightness, the additive tint is not clamped: 300 comes back as 300, and its float
  // form is 300 / 255, about 1.18, so it can exceed 1.
  Graphics_SetAdditiveTint(300, 0, 7);
  int r = 0, g = 0, b = 0;
  Graphics_GetAdditiveTint(&r, &g, &b);
  EXPECT_EQ(r, 300);
  EXPECT_EQ(b, 7);
  EXPECT_FLOAT_EQ(DrawState.addColorF[0], 300.0f / 255.0f);

  // The mode is stored as given, but the reference value is limited to 255.
  Graphics_SetAlphaTest(5, 999);
  EXPECT_EQ(DrawState.alphaTestMode, 5);
  EXPECT_EQ(DrawState.alphaTestRef, 255);
}

// On the hardware path each setter flushes the vertex batch or not, marks the device state or not and
// tells the back end its own way; given the stored value again it does nothing at all.
TEST_F(DrawStateTest, SettersTellTheBackEndTheirOwnWayAndOnlyOfChanges) {
  UseHardware(2);
  // A setter that flushes the batch itself logs this entry ahead of its own call. The setters
  // without it in the table log only their back end call.
  const std::string flush = "11 FlushVertexBatch -1 0";
  // The calls field is the complete expected log in order, so an extra call fails the case just as
  // a missing one does. The dirty field is the expected deviceStateDirty after the first call.
  struct Case {
    const char* what;
    std::function<void()> set;
    std::vector<std::string> calls;
    int dirty;
  } cases[] = {
      {"blend mode", [] { Graphics_SetBlendMode(1, 128); }, {"11 UpdateDiffuseColor"}, 1},
      {"blend parameter alone", [] { Graphics_SetBlendMode(1, 200); }, {"11 UpdateDiffuseColor"}, 0},
      {"brightness", [] { Graphics_SetDrawBrightness(1, 2, 3); }, {"11 UpdateDiffuseColor"}, 0},
      {"additive colour", [] { Graphics_SetAdditiveTint(4, 5, 6); }, {"11 SetDrawAddColor 4 5 6"}, 0},
      {"alpha test", [] { Graphics_SetAlphaTest(2, 77); }, {"11 UpdateDiffuseColor"}, 1},
      {"sampling", [] { Graphics_SetSamplingMode(1); }, {"11 SetDrawMode 1"}, 1},
      {"one sampler", [] { Graphics_SetTextureAddressMode(1, 2, 5); }, {flush, "11 SetTextureAddressModeUV 1 2 5"}, 1},
      {"all samplers", [] { Graphics_SetTextureAddressMode(4, 4, -1); }, {flush, "11 SetTextureAddressModeUV 4 4 -1"}, 1},
      {"fog", [] { Graphics_EnableFog(1); }, {flush, "11 SetFogEnable 1"}, 1},
      {"depth test", [] { Graphics_SetZBufferEnable(1); }, {flush}, 1},
  };
  // The cases run in order and share one state. The second relies on mode 1 left by the first, so
  // that only the parameter changes from 128 to 200 and the device state stays unmarked. Moving it
  // would change its expected values.
  for (const Case& c : cases) {
    Mock().calls.clear();
    // The flag is cleared by hand before each call; otherwise a 1 left by an earlier case would
    // hide a setter that fails to raise it.
    DrawState.deviceStateDirty = 0;
    c.set();
    EXPECT_EQ(Mock().calls, c.calls) << c.what;
    EXPECT_EQ(DrawState.deviceStateDirty, c.dirty) << c.what;
    Mock().calls.clear();
    DrawState.deviceStateDirty = 0;
    // The same lambda runs a second time with the values just stored, which must cause neither a
    // call nor a mark.
    c.set();
    EXPECT_TRUE(Mock().calls.empty()) << c.what << " again";
    EXPECT_EQ(DrawState.deviceStateDirty, 0) << c.what << " again";
  }
  // The software renderer's brightness is left alone while a device draws.
  EXPECT_EQ(MemImg_DrawState.brightness, 0xFFFFFFu);

  // A blend graph goes to the back end with its clamped parameters.
  const int graph = Graphics_MakeEmptyGraph(8, 8, 0);
  ASSERT_GE(graph, 0);
  Mock().calls.clear();
  EXPECT_EQ(Graphics_SetBlendGraph(graph, 1, 300, 20), 0);
  // The last argument is left to its default, which reaches the back end as 0, and -9 is raised to
  // 0, hence the logged "0 0 0".
  EXPECT_EQ(Graphics_SetBlendGraph(graph, 0, -9), 0);
  // MockArg gives the text the mock logs for a pointer, so the expected entries can name the very
  // record that must be passed.
  const std::string record = VzTest::MockArg(Graphics_GetGraphRecord(graph));
  EXPECT_EQ(Mock().calls, (std::vector<std::string>{"11 ApplyBlendGraph " + record + " 1 255 20",
                                                     "11 ApplyBlendGraph " + record + " 0 0 0"}));
  // While a device draws, the software renderer's image pointer stays null; on the software path
  // the same setter fills it, as a later test shows.
  EXPECT_EQ(DrawState.softBlendGraph, nullptr);
}

// The matrix setters send the stored matrices through their entries; the 2D/3D switch sends only what
// the other kind of draw left out of the device.
TEST_F(DrawStateTest, MatricesReachTheDeviceOnlyWhenTheKindOfDrawChanges) {
  UseHardware(2);
  TRANSFORM_STATE& t = TransformState;
  const std::string flush = "11 FlushVertexBatch -1 0";
  auto arg = [](const void* p) { return VzTest::MockArg(p); };
  MATRIX_D m;
  Math_MatrixSetIdentityD(&m);
  // The offset makes the matrix differ from the identity that the reset leaves in the stored
  // matrices.
  m.m[3][0] = 7.0;
  Mock().calls.clear();
  Graphics_SetWorldMatrixD(&m);
  Graphics_SetViewMatrixD(&m);
  EXPECT_EQ(Mock().calls, (std::vector<std::string>{flush, "11 SetWorldMatrixEntry " + arg(&t.worldF), flush,
                                                     "11 SetViewMatrixEntry " + arg(&t.viewF)}));
  // The two flags are summed, so 2 means that both the world and the view are recorded as sent.
  EXPECT_EQ(t.worldSent + t.viewSent, 2);
  Mock().calls.clear();
  Graphics_SetProjectionMatrixD(&m);
  EXPECT_EQ(Mock().Calls("11 ApplyProjectionMatrix").size(), 1u);
  // Only the flush is pinned to a place here: it must come first, so that vertices already batched
  // are drawn with the old projection.
  EXPECT_EQ(Mock().calls.front(), flush);
  EXPECT_EQ(t.projectionSent, 1);

  Mock().calls.clear();
  Graphics_Enter2DMatrices();
  // The second call must add nothing to the log, since the device already holds the 2D screen
  // matrix.
  Graphics_Enter2DMatrices();
  EXPECT_EQ(Mock().calls, (std::vector<std::string>{flush, "11 ApplyProjectionMatrix " + arg(&t.screen2D)}));
  // The screen matrix has replaced the stored projection in the device, so the flag drops and the
  // next switch to 3D has to send the projection again.
  EXPECT_EQ(t.projectionSent, 0);

  MATRIX_F direct;
  Math_MatrixSetIdentity(&direct);
  Mock().calls.clear();
  // The caller's matrix goes to the device without passing through worldF. The device then no
  // longer matches the stored world, which is why the 3D switch below sends worldF again.
  Graphics_SetWorldMatrixDirect(&direct);
  EXPECT_EQ(Mock().calls, (std::vector<std::string>{flush, "11 SetWorldMatrix " + arg(&direct)}));
  // Back to 3D: the stored world again, the view stays, the projection and the texture transform.
  Mock().calls.clear();
  // The view is missing from the expected log because neither the 2D switch nor the direct world
  // matrix replaced it. The repeated call must log nothing.
  Graphics_Enter3DMatrices(0);
  Graphics_Enter3DMatrices(0);
  EXPECT_EQ(Mock().calls,
            (std::vector<std::string>{"11 SetWorldMatrix " + arg(&t.worldF), flush,
                                      "11 ApplyProjectionMatrix " + arg(&t.projectionF),
                                      "11 SetTextureTransform 0 " + arg(&t.textureTransform) + " -1"}));
  EXPECT_EQ(t.in3D, 1);
  EXPECT_EQ(t.in2D, 0);
}

TEST_F(DrawStateTest, TransparentKeyReachesGraphCreationAndTheImageModule) {
  // A red of 0x1ff is stored as 0xFF, giving the packed key 0xFF0203.
  EXPECT_EQ(Graphics_SetTransparentKey(0x1ff, 2, 3), 0);
  EXPECT_EQ(DrawState.transparentColor, 0xFF0203);
  EXPECT_EQ(BaseImage_Settings().TransparentColor, 0xFF0203u);
  // The parameters are initialised after the key was set, and they take the key from the current
  // state.
  GRAPH_CREATE_PARAMS p;
  Graphics_InitGraphCreateParams(&p);
  EXPECT_EQ(p.TransColor, 0xFF0203);
  int r = 0, g = 0, b = 0;
  EXPECT_EQ(Graphics_GetTransparentKey(&r, &g, &b), 0);
  EXPECT_EQ(r, 255);
  EXPECT_EQ(b, 3);

  // At a colour depth of 8 the setter still returns 0 but leaves the old key in place, while the
  // getter reports -1.
  GraphicsScreen.colorDepth = 8;
  EXPECT_EQ(Graphics_SetTransparentKey(9, 9, 9), 0);
  EXPECT_EQ(DrawState.transparentColor, 0xFF0203);
  EXPECT_EQ(Graphics_GetTransparentKey(&r, &g, &b), -1);
}

TEST_F(DrawStateTest, BlendGraphPointsIntoItsImageUntilThatImageGoes) {
  const int graph = Graphics_MakeEmptyGraph(8, 8, 0);
  ASSERT_GE(graph, 0);
  EXPECT_EQ(Graphics_SetBlendGraph(graph, 3), -1);
  // No graph was made for this handle, so the call is refused.
  EXPECT_EQ(Graphics_SetBlendGraph(graph + 1, 1, 0, 0), -1);
  EXPECT_EQ(Graphics_SetBlendGraph(graph, 1, 300, -4), 0);
  EXPECT_EQ(DrawState.blendGraph, graph);
  EXPECT_EQ(DrawState.blendGraphBorder, 255);
  EXPECT_EQ(DrawState.blendGraphRange, 0);
  // The pointer goes to the image inside Orig, which derived graphs share, and not to a copy. It
  // is therefore valid only as long as that image lives.
  EXPECT_EQ(DrawState.softBlendGraph, &Graphics_GetGraphRecord(graph)->Orig->Image);
  EXPECT_EQ(Graphics_CheckBlendGraphSize(Graphics_GetGraphRecord(graph)), 0);
  // The software renderer got the clamped border and range: its table is the one they make.
  uint8_t table[256];
  std::memcpy(table, MemImg_DrawState.blendGraphTable, sizeof table);
  // Another border and range are set first, so that the table is really rebuilt by the next call
  // and the comparison cannot pass on leftover contents.
  MemImg_SetBlendGraphParam(0, 128);
  MemImg_SetBlendGraphParam(255, 0);
  EXPECT_EQ(std::memcmp(table, MemImg_DrawState.blendGraphTable, sizeof table), 0);

  // A derived graph keeps the image alive; the last delete frees it and the state lets go.
  const int part = Graphics_DeriveGraph(0, 0, 4, 4, graph);
  Graphics_DeleteGraphHandle(graph, 0);
  // The handle given to the setter is gone, but the derived graph still holds the image, so the
  // software renderer's pointer must survive this delete.
  EXPECT_NE(DrawState.softBlendGraph, nullptr);
  Graphics_DeleteGraphHandle(part, 0);
  EXPECT_EQ(DrawState.softBlendGraph, nullptr);
  EXPECT_EQ(DrawState.blendGraph, -1);

  const int other = Graphics_MakeEmptyGraph(8, 8, 0);
  Graphics_SetBlendGraph(other, 2);
  // Passing 0 as the graph succeeds and switches the blend graph off: the handle returns to -1 and
  // the image pointer to null.
  EXPECT_EQ(Graphics_SetBlendGraph(0, 1, 10, 20), 0);
  EXPECT_EQ(DrawState.blendGraph, -1);
  EXPECT_EQ(DrawState.softBlendGraph, nullptr);
}

TEST_F(DrawStateTest, TextureAddressModesPerSamplerOrAll) {
  // The samplers are numbered 0 to 15, so 16 is one past the last. The call still returns 0, and
  // sampler 0 keeps its 3.
  EXPECT_EQ(Graphics_SetTextureAddressMode(1, 1, 16), 0);
  EXPECT_EQ(DrawState.addressU[0], 3);
  Graphics_SetTextureAddressMode(1, 2, 4);
  EXPECT_EQ(DrawState.addressU[4], 1);
  EXPECT_EQ(DrawState.addressV[4], 2);
  EXPECT_EQ(DrawState.addressU[5], 3);
  Graphics_SetTextureAddressMode(4, 4, -1);
  // Multiplying U by 10 checks both modes in one number: 4 * 10 + 4 is 44.
  for (int i = 0; i < 16; ++i) EXPECT_EQ(DrawState.addressU[i] * 10 + DrawState.addressV[i], 44);
  // The call takes only U and V, so the W mode keeps its start value even when all samplers are
  // set.
  EXPECT_EQ(DrawState.addressW[3], 3);
}

TEST_F(DrawStateTest, SnapshotPutsBackWhatItSaved) {
  const int target = Graphics_MakeEmptyGraph(320, 200, 0);
  ASSERT_EQ(Graphics_SetDrawTarget(target), 0);
  Graphics_SetClipArea(10, 20, 300, 150);
  Graphics_SetBlendMode(1, 128);
  Graphics_SetSamplingMode(2);
  Graphics_SetTextureAddressMode(1, 2, 7);
  // The cull mode and the background colour are written into the state directly. The background
  // getter below therefore still reports 0, as no colour has been stored through a setter.
  DrawState.cullMode = 2;
  DrawState.backgroundColor[1] = 40;
  EXPECT_EQ(Graphics_GetBackgroundColor(nullptr, nullptr, nullptr), 0);  // none stored yet
  MATRIX_D world;
  Math_MatrixSetIdentityD(&world);
  world.m[3][0] = 5.0;
  Graphics_SetWorldMatrixD(&world);
  TransformState.projectionMode = 1;
  TransformState.orthoSize = 300.0;
  TransformState.nearZ = 2.0;
  // The projection fields above were written directly, so the matrix has to be recomputed before
  // it is copied for the later comparison.
  Graphics_RecomputeProjection();
  const MATRIX_D projection = TransformState.projection, view = TransformState.view;
  const MATRIX_D viewport = TransformState.cameraViewport;
  DRAW_STATE_SNAPSHOT snap;
  Graphics_SaveDrawState(&snap);
  EXPECT_EQ(snap.drawTarget, target);
  EXPECT_EQ(snap.blendParam, 128);
  EXPECT_EQ(snap.drawArea[1], 20);
  EXPECT_EQ(snap.worldMatrix[3][0], 5.0);
  EXPECT_EQ(snap.projectionMode, 1);

  // Everything saved is now overwritten with different values, so that a field the restore leaves
  // out shows up in the checks below.
  Graphics_SetBlendMode(0, 0);
  Graphics_SetSamplingMode(0);
  Graphics_SetTextureAddressMode(3, 3, -1);
  DrawState.cullMode = 0;
  DrawState.backgroundColor[1] = 0;
  Graphics_SetDrawTarget(DRAW_SCREEN_BACK);
  // Only the parameter is changed, with no recompute. The restore has to bring back 300 and then
  // rebuild the projection from it.
  TransformState.orthoSize = 1.0;

  Graphics_RestoreDrawState(&snap);
  EXPECT_EQ(DrawState.blendMode, 1);
  EXPECT_EQ(DrawState.blendParam, 128);
  // The restored blend parameter must reach the software renderer's mirror as well, not just
  // DrawState.
  EXPECT_EQ(MemImg_DrawState.blendParam, 128);
  EXPECT_EQ(DrawState.samplingMode, 2);
  EXPECT_EQ(DrawState.addressU[7], 1);
  EXPECT_EQ(DrawState.addressV[7], 2);
  // Sampler 6 had 3 when the snapshot was taken while sampler 7 had 1 and 2, so the address modes
  // must be saved per sampler.
  EXPECT_EQ(DrawState.addressU[6], 3);
  EXPECT_EQ(DrawState.cullMode, 2);
  EXPECT_EQ(DrawState.backgroundColor[1], 40);
  int red = -1, green = -1, blue = -1;
  // After the restore the getter reports a stored colour, although it returned 0 before the save:
  // restoring counts as storing one.
  EXPECT_EQ(Graphics_GetBackgroundColor(&red, &green, &blue), 1);
  EXPECT_EQ(green, 40);
  EXPECT_EQ(red, 0);
  EXPECT_EQ(Graphics_GetDrawTarget(), target);
  EXPECT_EQ(DrawState.softTarget, &Graphics_GetGraphRecord(target)->Image);
  EXPECT_EQ(DrawState.drawArea[0], 10);
  EXPECT_EQ(DrawState.drawArea[3], 150);
  EXPECT_EQ(MemImg_DrawState.clipRect.right, 300);
  EXPECT_EQ(TransformState.world.m[3][0], 5.0);
  EXPECT_EQ(TransformState.orthoSize, 300.0);
  EXPECT_EQ(TransformState.nearZ, 2.0);
  // The projection is rebuilt from its mode and parameters, the same as before.
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) {
      // The matrices are compared within 1e-12 because a rebuilt matrix may differ from the saved
      // one by rounding.
      EXPECT_NEAR(TransformState.projection.m[r][c], projection.m[r][c], 1e-12) << r << c;
      EXPECT_NEAR(TransformState.view.m[r][c], view.m[r][c], 1e-12) << r << c;
      EXPECT_NEAR(TransformState.cameraViewport.m[r][c], viewport.m[r][c], 1e-12) << r << c;
    }
}

// Here the target is the front screen, a special value and not a graph handle as in the test
// before, and nothing changes between save and restore.
TEST_F(DrawStateTest, SavingAndRestoringWithNoChangeLeavesEverythingAsItWas) {
  Graphics_SetClipArea(1, 2, 3, 4);
  TransformState.projectionMode = 0;
  Graphics_RecomputeProjection();
  const MATRIX_D projection = TransformState.projection;
  DRAW_STATE_SNAPSHOT snap;
  Graphics_SaveDrawState(&snap);
  Graphics_RestoreDrawState(&snap);
  EXPECT_EQ(Graphics_GetDrawTarget(), DRAW_SCREEN_FRONT);
  EXPECT_EQ(DrawState.drawArea[2], 3);
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) EXPECT_NEAR(TransformState.projection.m[r][c], projection.m[r][c], 1e-12);
}

// Blend mode 3 without a device subtraction: the white box inverts the rectangle before and after
// the caller's draw, which is drawn in mode 5 with the caller's parameter.
TEST_F(DrawStateTest, BlendSubstitutionInvertsAddsAndInvertsAgain) {
  UseHardware(1);
  Graphics_SetBlendMode(3, 90);
  Graphics_SetDrawBrightness(10, 20, 30);
  Mock().calls.clear();
  const RECT_I rect = {5, 6, 70, 80};
  // Inverting, adding and inverting again amounts to a subtraction. At full strength, a
  // destination of 200 and a source of 50 give 255 - 200 = 55, then 55 + 50 = 105, then 255 - 105
  // = 150, which is 200 - 50. The rectangle must cover the caller's draw, and the same one goes to
  // the end call.
  Graphics_BlendSubstitutionBegin(&rect);
  EXPECT_EQ(DrawState.blendMode, 5);
  EXPECT_EQ(DrawState.blendParam, 90);
  EXPECT_EQ(DrawState.brightness, 0x0A141E);
  // A marker in the log stands for the caller's draw, so the comparison can prove that one box
  // comes before it and one after it.
  Mock().calls.push_back("the caller's draw");
  Graphics_BlendSubstitutionEnd(&rect);
  EXPECT_EQ(DrawState.blendMode, 3);
  EXPECT_EQ(DrawState.blendParam, 90);
  EXPECT_EQ(DrawState.brightness, 0x0A141E);
  // Unlike the brightness, the blend mode is passed on to the software renderer even while a
  // device draws.
  EXPECT_EQ(MemImg_DrawState.blendMode, 3);
  // The mock logs the fill colour as an unsigned decimal number, hence the conversion of
  // 0xFFFFFFFF.
  const std::string box = "9 DrawFilledBox 5 6 70 80 " + std::to_string(0xFFFFFFFFu);
  const std::vector<std::string> want = {
      "9 UpdateDiffuseColor",  // brightness white
      "9 UpdateDiffuseColor",  // mode 3 with 255
      box,
      "9 UpdateDiffuseColor",  // brightness back
      "9 UpdateDiffuseColor",  // mode 5
      "the caller's draw",
      "9 UpdateDiffuseColor",
      "9 UpdateDiffuseColor",
      box,
      "9 UpdateDiffuseColor",
      "9 UpdateDiffuseColor"};
  // Brightness and blend changes log the same text, so the log proves their number and their place
  // around the boxes; the state checks above cover the values.
  EXPECT_EQ(Mock().calls, want);
}

}  // namespace
