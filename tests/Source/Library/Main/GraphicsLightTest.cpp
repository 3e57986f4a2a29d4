// Lights, user shaders, buffer handles and shadow maps: their handles, the device light list a
// refresh hands out, the shader selection and the shadow map's light axes.
#include "GraphicsTestUtil.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

using namespace VuZor;
using VzTest::Mock;

namespace {

using Lights = VzTest::GraphicsTest;

int MakePointLight() {
  const int h = Graphics_AllocLight();
  Graphics_GetLightRecord(h)->params.type = LIGHT_TYPE_POINT;
  return h;
}

TEST_F(Lights, HandlesCarryTheirSlotAndCheckByte) {
  const int def = LightState.defaultLight;
  ASSERT_GE(def, 0);
  EXPECT_EQ(def >> 26, 11);
  EXPECT_EQ(def & HANDLE_SLOT_MASK, 0);
  const int a = Graphics_AllocLight();
  EXPECT_EQ(a & HANDLE_SLOT_MASK, 1);
  // The start values of the parameter block the device is handed.
  const LIGHT_RECORD* rec = Graphics_GetLightRecord(a);
  ASSERT_NE(rec, nullptr);
  const LIGHT_PARAMS& p = rec->params;
  const float want[] = {1, 1, 1, 1, 1, 1, 1, 1, 0.33f, 0.33f, 0.33f, 0.33f};
  const float* colors = p.diffuse;  // diffuse, specular and ambient lie one after another
  for (int i = 0; i < 12; ++i) EXPECT_FLOAT_EQ(colors[i], want[i]) << i;
  EXPECT_FLOAT_EQ(p.range, 2000.0f);
  EXPECT_FLOAT_EQ(p.falloff, 1.0f);
  EXPECT_FLOAT_EQ(p.attenuation0, 0.1f);
  EXPECT_FLOAT_EQ(p.attenuation1 + p.attenuation2, 0.0f);
  EXPECT_FLOAT_EQ(p.theta, 2.0f);
  EXPECT_FLOAT_EQ(p.phi, 2.0f);
  EXPECT_EQ(rec->deviceIndex, -1);
  EXPECT_EQ(rec->enabled + rec->changed, 2);
  EXPECT_NE((a >> 18) & 0xff, (def >> 18) & 0xff);
  EXPECT_EQ(Graphics_GetLightRecord(a ^ (1 << 18)), nullptr);  // another check byte
  EXPECT_EQ(Graphics_DeleteLight(a ^ (1 << 18)), -1);
  EXPECT_EQ(Graphics_DeleteLight(12345), -1);
  // The check counter runs 0..254.
  LightState.lightCheckCounter = 254;
  const int b = Graphics_AllocLight();
  EXPECT_EQ((b >> 18) & 0xff, 254);
  EXPECT_EQ(LightState.lightCheckCounter, 0);
}

TEST_F(Lights, TheAreaEndFallsPastTrailingEmptySlots) {
  const int a = Graphics_AllocLight(), b = Graphics_AllocLight(), c = Graphics_AllocLight();
  EXPECT_EQ(LightState.lightAreaEnd, 4);
  Graphics_DeleteLight(b);
  EXPECT_EQ(LightState.lightAreaEnd, 4);
  Graphics_DeleteLight(c);
  EXPECT_EQ(LightState.lightAreaEnd, 2);  // past c's slot and b's empty one
  Graphics_DeleteAllLights();             // all but the default light
  EXPECT_EQ(Graphics_GetLightRecord(a), nullptr);
  EXPECT_EQ(LightState.lightCount, 1);
  EXPECT_EQ(LightState.lightAreaEnd, 1);
  Graphics_DeleteLight(LightState.defaultLight);
  EXPECT_EQ(LightState.lightAreaEnd, 0);
  EXPECT_EQ(LightState.lightCount, 0);
  // A full table still finds a freed slot below its end.
  LightState.lightAreaEnd = LIGHT_MAX;
  EXPECT_EQ(Graphics_AllocLight() & HANDLE_SLOT_MASK, 0);
}

TEST_F(Lights, RefreshGivesDirectionalLightsTheLowestDeviceIndices) {
  UseHardware(2);
  const int point = MakePointLight();
  const int def = LightState.defaultLight;
  Graphics_RefreshLightList();
  EXPECT_EQ(Graphics_GetLightRecord(def)->deviceIndex, 0);
  EXPECT_EQ(Graphics_GetLightRecord(point)->deviceIndex, 1);
  EXPECT_EQ(LightState.enabledCount, 2);
  EXPECT_EQ(LightState.highestDeviceIndex, 1);
  EXPECT_EQ(Mock().Calls("11 SetLightEnable"), (std::vector<std::string>{"11 SetLightEnable 0 1", "11 SetLightEnable 1 1"}));
  EXPECT_EQ(Mock().Calls("11 SetLightState").size(), 2u);
  EXPECT_EQ(Mock().Calls("11 ApplyShadowMapConstants").size(), 1u);

  // Nothing changed: only the lighting switch is sent.
  Mock().calls.clear();
  Graphics_RefreshLightList();
  EXPECT_EQ(Mock().calls, std::vector<std::string>{"11 SetLightingEnable 1"});

  // Without the directional light the point light moves to index 0 and device light 1 goes off.
  Graphics_DeleteLight(def);
  Mock().calls.clear();
  Graphics_RefreshLightList();
  EXPECT_EQ(Graphics_GetLightRecord(point)->deviceIndex, 0);
  EXPECT_EQ(Mock().Calls("11 SetLightEnable"), (std::vector<std::string>{"11 SetLightEnable 0 1", "11 SetLightEnable 1 0"}));

  // After a device restore every enabled light is sent again.
  LightState.forceResend = 1;
  Mock().calls.clear();
  Graphics_RefreshLightList();
  EXPECT_EQ(Mock().Calls("11 SetLightState").size(), 1u);
  EXPECT_EQ(LightState.forceResend, 0);
  Mock().calls.clear();
  Graphics_SetLightingEnable(0);
  EXPECT_EQ(Mock().calls, std::vector<std::string>{"11 SetLightingEnable 0"});
  EXPECT_EQ(LightState.lightingOff, 1);
  EXPECT_EQ(LightState.lightListChanged, 1);
}

// A shader of the wrong kind keeps the previous selection; a handle of 0 or below clears it.
TEST_F(Lights, ShaderSelectionChecksTheKind) {
  UseHardware(1);
  GraphicsDeviceCaps.UserShadersAvailable = 1;
  Mock().answers["9 HasDevice"] = 1;
  const uint8_t code[4] = {1, 2, 3, 4};
  const int pixel = Graphics_CreatePixelShaderFromBytes(code, 4);
  const int vertex = Graphics_CreateShaderFromBytes(SHADER_KIND_VERTEX, code, 4, 0, 0, 0);
  ASSERT_GE(pixel, 0);
  ASSERT_GE(vertex, 0);
  Graphics_GetShaderRecord(pixel, 1)->kind = SHADER_KIND_PIXEL;  // the back end keeps the kind
  Graphics_GetShaderRecord(vertex, 1)->kind = SHADER_KIND_VERTEX;
  EXPECT_EQ(Mock().Calls("9 CreateUserShader").size(), 2u);
  EXPECT_EQ(Graphics_SetUserPixelShader(pixel), 0);
  EXPECT_EQ(DrawState.userPixelShader, pixel);
  EXPECT_EQ(Graphics_SetUserPixelShader(vertex), -1);
  EXPECT_EQ(DrawState.userPixelShader, pixel);
  EXPECT_EQ(Graphics_SetUserVertexShader(vertex), 0);
  // Deleting a selected shader clears its selection.
  Handle_Delete(pixel);
  EXPECT_EQ(DrawState.userPixelShader, 0);
  EXPECT_EQ(Mock().Calls("9 ReleaseUserShader").size(), 1u);
  EXPECT_EQ(Graphics_SetUserVertexShader(0), 0);
  EXPECT_EQ(DrawState.userVertexShader, 0);

  // A refused creation leaves no handle; without shader support nothing is made.
  Mock().answers["9 CreateUserShader"] = -1;
  EXPECT_EQ(Graphics_CreatePixelShaderFromBytes(code, 4), -1);
  EXPECT_EQ(Handle_GetManager(HANDLE_TYPE_SHADER)->Num, 1);
  Mock().answers.erase("9 CreateUserShader");
  GraphicsDeviceCaps.UserShadersAvailable = 0;
  EXPECT_EQ(Graphics_CreatePixelShaderFromBytes(code, 4), -1);
  GraphicsSystem.started = 0;
  GraphicsDeviceCaps.UserShadersAvailable = 1;
  EXPECT_EQ(Graphics_CreatePixelShaderFromBytes(code, 4), -1);
}

TEST_F(Lights, ShaderTextureSlots) {
  const int graph = Graphics_MakeEmptyGraph(4, 4, 0);
  EXPECT_EQ(Graphics_SetShaderTexture(16, graph), -1);
  EXPECT_EQ(Graphics_SetShaderTexture(-1, graph), -1);
  EXPECT_EQ(Graphics_SetShaderTexture(3, 777), -1);
  EXPECT_EQ(Graphics_SetShaderTexture(0, graph), 0);
  EXPECT_EQ(DrawState.userShaderTexture[0], graph);
  const int shadowMap = Handle_Add(HANDLE_TYPE_SHADOWMAP, 0, -1);
  EXPECT_EQ(Graphics_SetShaderTexture(15, shadowMap), 0);
  EXPECT_EQ(Graphics_SetShaderTexture(0, -1), 0);
  EXPECT_EQ(DrawState.userShaderTexture[0], 0);
}

TEST_F(Lights, BufferWritesStayInsideTheElements) {
  UseHardware(2);
  const int handle = Handle_Add(HANDLE_TYPE_VERTEX_BUFFER, 0, -1);
  auto* rec = reinterpret_cast<BUFFER_HANDLE_RECORD*>(Handle_Lookup(handle));
  ASSERT_NE(rec, nullptr);
  EXPECT_EQ(rec->backendData, rec->backendArea);
  rec->elementSize = 4;
  rec->elementCount = 12;
  rec->elements = Memory_AllocZero(48, "test", __LINE__);
  const uint32_t data[5] = {1, 2, 3, 4, 5};
  EXPECT_EQ(Graphics_WriteVertexBuffer(10, data, 5, handle), -1);
  EXPECT_EQ(Graphics_WriteVertexBuffer(8, data, 5, handle), -1);  // one past the last element
  EXPECT_EQ(Graphics_WriteVertexBuffer(-1, data, 1, handle), -1);
  EXPECT_EQ(Graphics_WriteIndexBuffer(0, data, 1, handle), -1);  // not an index buffer
  EXPECT_TRUE(Mock().Calls("11 WriteBufferHandle").empty());
  EXPECT_EQ(static_cast<uint32_t*>(rec->elements)[10], 0u);
  EXPECT_EQ(Graphics_WriteVertexBuffer(7, data, 5, handle), 0);
  EXPECT_EQ(static_cast<uint32_t*>(rec->elements)[11], 5u);
  EXPECT_EQ(Mock().Calls("11 WriteBufferHandle").size(), 1u);
  Mock().answers["11 WriteBufferHandle"] = -1;
  EXPECT_EQ(Graphics_WriteVertexBuffer(0, data, 1, handle), -1);
  Handle_Delete(handle);
  EXPECT_EQ(Mock().Calls("11 ReleaseBufferHandle").size(), 1u);
}

TEST_F(Lights, ShadowMapLightAxes) {
  const int handle = Handle_Add(HANDLE_TYPE_SHADOWMAP, 0, -1);
  SHADOWMAP_RECORD* rec = Graphics_GetShadowMapRecord(handle, 0);
  ASSERT_NE(rec, nullptr);
  EXPECT_EQ(rec->width, -1);
  EXPECT_FLOAT_EQ(rec->bias, 0.002f);
  EXPECT_EQ(rec->backendData, rec->backendArea);
  // The start direction (0, -1, 0) takes the fallback side vector, (0, 0, -1).
  EXPECT_FLOAT_EQ(rec->lightView.m[2][0], -1.0f);
  ASSERT_EQ(Graphics_SetShadowMapLightDirection(handle, 0, 2, 0), 0);
  // Straight up: side (0, 0, 1), up = d x side = (1, 0, 0), direction (0, 1, 0) in the columns.
  const float want[3][3] = {{0, 1, 0}, {0, 0, 1}, {1, 0, 0}};
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) {
      EXPECT_FLOAT_EQ(rec->lightView.m[r][c], want[r][c]) << r << c;
      EXPECT_FLOAT_EQ(rec->lightRotation.m[r][c], want[r][c]) << r << c;
    }
  EXPECT_FLOAT_EQ(rec->lightDirection.y, 2.0f);
  ASSERT_EQ(Graphics_SetShadowMapLightDirection(handle, 1, 0, 0), 0);
  EXPECT_FLOAT_EQ(rec->lightView.m[2][0], -1.0f);  // side (0, 0, -1)
  EXPECT_FLOAT_EQ(rec->lightView.m[0][2], 1.0f);   // direction along x
  EXPECT_EQ(Graphics_SetShadowMapLightDirection(handle + 1, 0, 1, 0), -1);

  // Sizes answer through the graph queries; the end of a drawing that never began is refused.
  rec->width = 256;
  rec->height = 128;
  int w = 0, h = 0;
  EXPECT_EQ(Graphics_QueryGraphSize(handle, &w, &h), 0);
  EXPECT_EQ(w, 256);
  EXPECT_EQ(Graphics_EndShadowMapDraw(), -1);
  int deleted = 0;
  rec->deletedFlag = &deleted;
  Handle_Delete(handle);
  EXPECT_EQ(deleted, 1);
}

TEST_F(Lights, FittingTheProjectionToTheBox) {
  const int handle = Handle_Add(HANDLE_TYPE_SHADOWMAP, 0, -1);
  SHADOWMAP_RECORD* rec = Graphics_GetShadowMapRecord(handle, 0);
  Graphics_SetShadowMapLightDirection(handle, 0, 0, 1);  // looking along z: the rotation is identity
  for (int i = 0; i < 8; ++i) rec->defaultBox[i] = {i & 1 ? 10.0f : -30.0f, i & 2 ? 8.0f : 4.0f, i & 4 ? 50.0f : 0.0f};
  Graphics_FitShadowMapProjection(rec);
  EXPECT_FLOAT_EQ(rec->lightView.m[3][0], 10.0f);
  EXPECT_FLOAT_EQ(rec->lightView.m[3][1], -6.0f);
  EXPECT_FLOAT_EQ(rec->lightView.m[3][2], 0.0f);
  EXPECT_FLOAT_EQ(rec->lightProjection.m[0][0], 2.0f / 40.0f);
  EXPECT_FLOAT_EQ(rec->lightProjection.m[1][1], 0.5f);
  EXPECT_FLOAT_EQ(rec->lightProjection.m[2][2], 1.0f / 50.0f);
  EXPECT_EQ(TransformState.projectionMode, 2);
  EXPECT_FLOAT_EQ(static_cast<float>(TransformState.projection.m[0][0]), 2.0f / 40.0f);
  EXPECT_DOUBLE_EQ(TransformState.view.m[3][1], -6.0);
  Handle_Delete(handle);
}

}  // namespace
