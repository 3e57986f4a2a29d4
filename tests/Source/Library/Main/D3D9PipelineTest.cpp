// The Direct3D 9 back end's shader-constant store, model variant arithmetic, declarations, the
// register map of lights and fog, and the stage set-up, on the device's recording mode.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "D3D9TestUtil.h"
#include "PrivateFolder.h"

namespace VuZor {
namespace {

const ::testing::Environment* const g_folder = vztest::UsePrivateFolder("d3d9pipelinetest");

std::vector<std::string> Calls(const char* method) { return vzplat::GpuRecord_Calls(method); }
size_t Count(const char* method) { return Calls(method).size(); }

class D3D9Pipeline : public ::testing::Test {
 protected:
  void SetUp() override { Start(""); }
  void Start(const std::string& script) {
    std::string error;
    ASSERT_TRUE(vzplat::GpuRecord_Start(script, &error)) << error;
    ASSERT_EQ(d3d9_test::MakeBackEnd(64, 32), "");
    vzplat::GpuRecord_ClearTrace();
  }
  void Restart(const std::string& script) {
    TearDown();
    Start(script);
  }
  void TearDown() override {
    d3d9_test::ReleaseBackEnd();
    vzplat::GpuRecord_Stop();
  }
  // The floats of a store register as the device holds them.
  const float* DeviceFloat(int kind, int reg) {
    return reinterpret_cast<const float*>(D3D9ShaderConstants.device[kind].values + reg * 16);
  }
  int DeviceBool(int reg) {
    int v;
    std::memcpy(&v, D3D9ShaderConstants.device[D3D9_CONST_VS_BOOL].values + reg * 4, 4);
    return v;
  }
};

// ---- The constant store -------------------------------------------------------------------------

TEST(D3D9Ranges, AddingAndRemovingKeepRangesApartAndUntouched) {
  struct Step {
    int add, first, count;
  };
  struct Case {
    const char* what;
    std::vector<std::pair<int, int>> start;
    Step step;
    std::vector<std::pair<int, int>> after;
  };
  const Case cases[] = {
      {"a range that fills a gap joins both", {{0, 4}, {6, 8}}, {1, 4, 2}, {{0, 8}}},
      {"removing the middle splits", {{0, 8}}, {0, 2, 1}, {{0, 2}, {3, 8}}},
      {"before all", {{6, 8}}, {1, 0, 2}, {{0, 2}, {6, 8}}},
      {"touching the end extends", {{0, 4}}, {1, 4, 2}, {{0, 6}}},
      {"over several merges them", {{0, 2}, {4, 6}, {8, 10}}, {1, 1, 8}, {{0, 10}}},
      {"removing across two", {{0, 4}, {6, 10}}, {0, 2, 6}, {{0, 2}, {8, 10}}},
      {"removing outside changes nothing", {{4, 6}}, {0, 0, 4}, {{4, 6}}},
      {"a count of 0 changes nothing", {{0, 4}}, {1, 5, 0}, {{0, 4}}},
      {"up to the last register", {{250, 252}}, {1, 252, 4}, {{250, 256}}},
  };
  for (const Case& c : cases) {
    D3D9_CONSTANT_LAYER b{};
    for (auto [first, end] : c.start) Graphics_D3D9_ShaderConstMarkRange(&b, 1, first, end - first);
    Graphics_D3D9_ShaderConstMarkRange(&b, c.step.add, c.step.first, c.step.count);
    ASSERT_EQ(b.rangeCount, static_cast<int>(c.after.size())) << c.what;
    for (size_t i = 0; i < c.after.size(); ++i) {
      EXPECT_EQ(b.ranges[i][0], c.after[i].first) << c.what;
      EXPECT_EQ(b.ranges[i][1], c.after[i].second) << c.what;
    }
  }
}

TEST_F(D3D9Pipeline, LayersDecideWhatTheDeviceHolds) {
  D3D9_SHADER_CONSTANTS& s = D3D9ShaderConstants;
  const float a[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  const float b[8] = {10, 20, 30, 40, 50, 60, 70, 80};
  // Layer 1 is not active: it keeps its values, the device sees none.
  vzplat::GpuRecord_ClearTrace();
  Graphics_D3D9_ShaderConstSet(&s, D3D9_CONST_VS_FLOAT, 1, 120, b, 2, 1);
  EXPECT_EQ(Count("SetVertexShaderConstantF"), 0u);
  Graphics_D3D9_ShaderConstSet(&s, D3D9_CONST_VS_FLOAT, 0, 120, a, 2, 1);
  EXPECT_EQ(DeviceFloat(0, 120)[0], 1.0f);
  // Activating layer 1 sends its marked registers over layer 0's.
  vzplat::GpuRecord_ClearTrace();
  Graphics_D3D9_ShaderConstSetLayerMask(&s, 3);
  ASSERT_EQ(Count("SetVertexShaderConstantF"), 1u);
  EXPECT_NE(Calls("SetVertexShaderConstantF")[0].find("SetVertexShaderConstantF(120, [10 20 30 40 50 60 70 80], 2)"),
            std::string::npos);
  // Layer 0 written under an owning layer 1 is kept but not sent.
  vzplat::GpuRecord_ClearTrace();
  const float c[4] = {9, 9, 9, 9};
  Graphics_D3D9_ShaderConstSet(&s, D3D9_CONST_VS_FLOAT, 0, 121, c, 1, 1);
  EXPECT_EQ(DeviceFloat(0, 121)[0], 50.0f);
  // Layer 1 set a register layer 0 never held; clearing layer 1 falls back and sends zero there.
  Graphics_D3D9_ShaderConstSet(&s, D3D9_CONST_VS_FLOAT, 1, 122, b, 1, 1);
  vzplat::GpuRecord_ClearTrace();
  Graphics_D3D9_ShaderConstClear(&s, D3D9_CONST_VS_FLOAT, 1, 120, 3);
  ASSERT_EQ(Count("SetVertexShaderConstantF"), 1u);
  EXPECT_NE(Calls("SetVertexShaderConstantF")[0].find("(120, [1 2 3 4 9 9 9 9 0 0 0 0], 3)"), std::string::npos)
      << Calls("SetVertexShaderConstantF")[0];
  // The same mask again sends nothing.
  vzplat::GpuRecord_ClearTrace();
  Graphics_D3D9_ShaderConstSetLayerMask(&s, 3);
  EXPECT_EQ(vzplat::GpuRecord_Trace().size(), 0u);
}

TEST_F(D3D9Pipeline, AMaskChangeSendsRunsUpToTheLastRegister) {
  D3D9_SHADER_CONSTANTS& s = D3D9ShaderConstants;
  float v[24];
  for (int i = 0; i < 24; ++i) v[i] = static_cast<float>(i);
  Graphics_D3D9_ShaderConstSet(&s, D3D9_CONST_VS_FLOAT, 3, 250, v, 6, 1);
  vzplat::GpuRecord_ClearTrace();
  Graphics_D3D9_ShaderConstSetLayerMask(&s, 9);
  ASSERT_EQ(Count("SetVertexShaderConstantF"), 1u);
  EXPECT_NE(Calls("SetVertexShaderConstantF")[0].find("SetVertexShaderConstantF(250, [0 1 2"), std::string::npos);
  EXPECT_NE(Calls("SetVertexShaderConstantF")[0].find("23], 6)"), std::string::npos);
}

TEST_F(D3D9Pipeline, WithoutShadersTheStoreKeepsValuesAndTheMaskStillSends) {
  Restart("d3d9-caps PixelShaderVersion 1.1\nd3d9-caps VertexShaderVersion 1.1\n");
  ASSERT_EQ(D3D9Front.shadersAvailable, 0);
  D3D9_SHADER_CONSTANTS& s = D3D9ShaderConstants;
  const float v[4] = {3, 4, 5, 6};
  vzplat::GpuRecord_ClearTrace();
  Graphics_D3D9_ShaderConstSet(&s, D3D9_CONST_PS_FLOAT, 0, 40, v, 1, 1);
  EXPECT_EQ(Count("SetPixelShaderConstantF"), 0u);
  EXPECT_EQ(DeviceFloat(3, 40)[3], 6.0f);
  Graphics_D3D9_ShaderConstSet(&s, D3D9_CONST_PS_FLOAT, 2, 41, v, 1, 1);
  Graphics_D3D9_ShaderConstSetLayerMask(&s, 5);
  EXPECT_EQ(Count("SetPixelShaderConstantF"), 1u);
}

// ---- Model variants and declarations --------------------------------------------------------------

TEST_F(D3D9Pipeline, ModelVariantBasesAndSlots) {
  // Lights 0 and 1 directional, light 2 a point light: types (3, 3, 1), T3 number of (3, 3, 1).
  D3DLIGHT9 light{};
  light.Type = D3DLIGHT_DIRECTIONAL;
  Graphics_D3D9_StateSetLight(0, &light);
  Graphics_D3D9_StateSetLight(1, &light);
  light.Type = D3DLIGHT_POINT;
  Graphics_D3D9_StateSetLight(2, &light);
  for (int i = 0; i < 3; ++i) Graphics_D3D9_StateSetLightEnable(i, 1);
  Graphics_D3D9_SetLightingEnable(1);
  Graphics_D3D9_StateSetFogVertexMode(D3DFOG_LINEAR);
  Graphics_D3D9_StateSetFogEnable(1);
  // Non-increasing triples of 0..3 numbered with the first code slowest: (3, 3, 1) is number 17,
  // (2, 2, 1) of the 0..2 triples number 8, and (3, 3, 1, 0, 0, 0) of the sixes number 28 + 21 + 1
  // (the sixes below 3, those of 3 then below 3, and (3, 3, 0, 0, 0, 0)).
  EXPECT_EQ(D3D9Front.modelVertexBase, 2 * (17 + 20 * 3));
  EXPECT_EQ(D3D9Front.modelPixelLightVertexBase, 2 * 8);
  EXPECT_EQ(D3D9Front.modelFogBase, 3);
  EXPECT_EQ(D3D9Front.modelPixelLightPixelBase, 2 * 50);
  EXPECT_EQ(D3D9Front.pixelLightingNeeded, 0);
  // Slots: every decoded digit moves the slot by its weight.
  struct Case {
    int code, sm3, slot;
  };
  for (const Case& c : {Case{0, 0, 0}, Case{2 * 5 + 1, 0, 27 + 1 + 2 * 5}, Case{3840, 0, 12},
                        Case{2 * 3840 + 320 + 40, 0, 15 + 1 + 4}, Case{2 * 5 + 1920, 1, 27 + 2 * (5 + 20 * 4 * 12)}})
    EXPECT_EQ(Graphics_D3D9_ModelVertexSlot(c.code, c.sm3), c.slot) << c.code;
  for (const Case& c : {Case{3 * 230400, 0, 3}, Case{76800, 0, 9}, Case{2 * 76800, 0, 22}, Case{3840 * 2, 0, 29},
                        Case{2 * 3 + 20, 0, 7712 + 2 * (3 + 10)}, Case{1920 + 160, 0, 24}})
    EXPECT_EQ(Graphics_D3D9_ModelPixelSlot(c.code, c.sm3), c.slot) << c.code;
  EXPECT_EQ(Graphics_D3D9_ModelPixelLightPixelSlot(161280 + 2 * 4), 6720 + 2 * 4);
  // Every slot the decoding reaches holds a program: a lit vertex code and the outline's pixel code bind.
  EXPECT_EQ(Graphics_D3D9_SetupModelShader(2, -1, 0, -1), 1);
  EXPECT_EQ(Graphics_D3D9_SetupModelShader(-1, -1, -1, -1), 1);
}

TEST(D3D9Layouts, ElementsFollowEachOtherWithoutGaps) {
  D3DVERTEXELEMENT9 e[32];
  // Kind 0, no skinning, two coordinate sets.
  ASSERT_EQ(Graphics_D3D9_ModelLayoutElements(0, 0, 2, e), 7);
  const int offsets[6] = {0, 12, 24, 28, 32, 48};
  const int usages[6] = {D3DDECLUSAGE_POSITION, D3DDECLUSAGE_NORMAL, D3DDECLUSAGE_COLOR,
                         D3DDECLUSAGE_COLOR,    D3DDECLUSAGE_TEXCOORD, D3DDECLUSAGE_TEXCOORD};
  for (int i = 0; i < 6; ++i) {
    EXPECT_EQ(e[i].Offset, offsets[i]) << i;
    EXPECT_EQ(e[i].Usage, usages[i]) << i;
  }
  EXPECT_EQ(e[6].Stream, 0xFF);
  // Two skinning sets and the tangent frame: normal at 12 + 8 + 32 + 24.
  Graphics_D3D9_ModelLayoutElements(1, 2, 0, e);
  EXPECT_EQ(e[5].Usage, D3DDECLUSAGE_TANGENT);
  EXPECT_EQ(e[7].Offset, 76);
  // The library's id 9: eight coordinate sets from 20 to 76.
  ASSERT_EQ(Graphics_D3D9_LibraryLayoutElements(9, e), 11);
  EXPECT_EQ(e[9].Offset, 76);
  EXPECT_EQ(e[9].UsageIndex, 7);
}

// ---- The register map -----------------------------------------------------------------------------

TEST_F(D3D9Pipeline, LightsWriteTheirBlocksAndFlags) {
  D3DLIGHT9 light{};
  light.Type = D3DLIGHT_DIRECTIONAL;
  Graphics_D3D9_StateSetLight(2, &light);
  EXPECT_EQ(DeviceBool(11), 0);
  EXPECT_EQ(DeviceBool(12), 0);
  light.Type = D3DLIGHT_SPOT;
  light.Theta = light.Phi = 1.0f;
  light.Range = 3.0f;
  Graphics_D3D9_StateSetLight(2, &light);
  EXPECT_EQ(DeviceBool(11), 1);
  EXPECT_EQ(DeviceBool(12), 1);
  // Light 2's block is VF 28-34: range squared, then theta equal to phi gives 100000.
  EXPECT_EQ(DeviceFloat(0, 33)[0], 9.0f);
  EXPECT_EQ(DeviceFloat(0, 34)[2], 100000.0f);
  EXPECT_FLOAT_EQ(DeviceFloat(0, 34)[1], std::cos(0.5f));
  // Light 4 only its pixel block PF 60-66; light 6 only the device's light.
  vzplat::GpuRecord_ClearTrace();
  Graphics_D3D9_StateSetLight(4, &light);
  EXPECT_EQ(Count("SetVertexShaderConstantB"), 0u);
  EXPECT_EQ(DeviceFloat(3, 65)[0], 9.0f);
  vzplat::GpuRecord_ClearTrace();
  Graphics_D3D9_StateSetLight(6, &light);
  EXPECT_EQ(Count("SetPixelShaderConstantF") + Count("SetVertexShaderConstantF"), 0u);
  EXPECT_EQ(Count("SetLight"), 1u);
}

TEST_F(D3D9Pipeline, TheHighestEnabledLightFallsBackAndIndex300OnlyCallsTheDevice) {
  Graphics_D3D9_StateSetLightEnable(1, 1);
  Graphics_D3D9_StateSetLightEnable(5, 1);
  EXPECT_EQ(D3D9State.highestLight, 5);
  Graphics_D3D9_StateSetLightEnable(5, 0);
  EXPECT_EQ(D3D9State.highestLight, 1);
  Graphics_D3D9_StateSetLightEnable(1, 0);
  EXPECT_EQ(D3D9State.highestLight, 0);
  vzplat::GpuRecord_ClearTrace();
  Graphics_D3D9_StateSetLightEnable(300, 1);
  EXPECT_EQ(Count("LightEnable"), 1u);
  EXPECT_EQ(D3D9State.highestLight, 0);
}

TEST_F(D3D9Pipeline, FogTermsIncludingAnEmptyRange) {
  Graphics_D3D9_StateSetFogDensity(0.5f);
  Graphics_D3D9_StateSetFogStartEnd(0.0f, 1.0f);
  const float* f = DeviceFloat(0, 10);
  EXPECT_EQ(f[0], 1.0f);
  EXPECT_EQ(f[1], -1.0f);
  EXPECT_EQ(f[2], 0.5f);
  EXPECT_FLOAT_EQ(f[3], 2.7182817f);
  // End equal to start: a step at the start, full colour before it and fog beyond it.
  Graphics_D3D9_StateSetFogStartEnd(5.0f, 5.0f);
  EXPECT_TRUE(std::isfinite(f[0]) && std::isfinite(f[1]));
  EXPECT_GT(f[0] + 4.9f * f[1], 1.0f);
  EXPECT_LT(f[0] + 5.1f * f[1], 0.0f);
  // Fog enable is VB 3, written over the fourth vertex-mode flag.
  Graphics_D3D9_StateSetFogVertexMode(D3DFOG_EXP);
  EXPECT_EQ(DeviceBool(1), 1);
  EXPECT_EQ(DeviceBool(3), 1);
  Graphics_D3D9_StateSetFogEnable(1);
  Graphics_D3D9_StateSetFogEnable(0);
  EXPECT_EQ(DeviceBool(3), 0);
}

// ---- The stage set-up ---------------------------------------------------------------------------

TEST(D3D9Wipe, BorderWipeArithmetic) {
  struct Case {
    int border, range, alphaFlag;
    D3D9_WIPE want;
  };
  const Case cases[] = {
      // 768 - 128 x 768 / 255 = 383, below 512: subtract, 255 - 383 x 255 / 512 = 65.
      {128, 100, 0, {D3DTOP_SUBTRACT, D3DTOP_MODULATE2X, 65, 0, 0, 1}},
      {0, 100, 0, {D3DTOP_ADD, D3DTOP_MODULATE2X, (768 - 512) * 128 / 256, 0, 0, 1}},
      {255, 30, 0, {D3DTOP_SUBTRACT, D3DTOP_MODULATE4X, 255, 0, 0, 1}},
      {10, 200, 0, {D3DTOP_ADD, D3DTOP_MODULATE, (512 - 10 * 512 / 255 - 256) * 255 / 256, 0, 0, 1}},
      // Ranges of 1: the alpha test does it, at least 1 with an alpha flag at border 0.
      {128, 1, 0, {-1, -1, 0, 1, 128, 0}},
      {0, 1, 1, {-1, -1, 0, 1, 1, 0}},
      {0, 1, 0, {-1, -1, 0, 1, 0, 0}},
  };
  for (const Case& c : cases) {
    const D3D9_WIPE w = Graphics_D3D9_WipeValues(c.border, c.range, c.alphaFlag);
    EXPECT_EQ(w.stage0AlphaOp, c.want.stage0AlphaOp) << c.border << " " << c.range;
    EXPECT_EQ(w.stage1AlphaOp, c.want.stage1AlphaOp) << c.border << " " << c.range;
    EXPECT_EQ(w.factorAlpha, c.want.factorAlpha) << c.border << " " << c.range;
    EXPECT_EQ(w.alphaTest, c.want.alphaTest);
    EXPECT_EQ(w.testRef, c.want.testRef);
    EXPECT_EQ(w.blend, c.want.blend);
  }
}

TEST_F(D3D9Pipeline, BlendModeThreeSubtractsWhereTheDeviceCan) {
  for (int blendop = 0; blendop < 2; ++blendop) {
    Restart(blendop ? "" : "d3d9-caps PrimitiveMiscCaps 0x400\nd3d9-caps PixelShaderVersion 1.1\n");
    DrawState.blendMode = 3;
    vzplat::GpuRecord_ClearTrace();
    Graphics_D3D9_PrepareDraw(0);
    EXPECT_EQ(D3D9State.blendOp, blendop ? D3DBLENDOP_REVSUBTRACT : D3DBLENDOP_ADD);
    EXPECT_EQ(D3D9State.srcBlend, blendop ? D3DBLEND_SRCALPHA : D3DBLEND_INVDESTCOLOR);
    if (!blendop) {
      // The fixed program: diffuse colour and alpha.
      EXPECT_EQ(D3D9State.stages[0].colorOp, D3DTOP_SELECTARG1);
      EXPECT_EQ(D3D9State.stages[0].colorArg1, D3DTA_DIFFUSE);
    }
  }
}

TEST_F(D3D9Pipeline, TexturedStagesTakeTheKeyTestAndTheBlendTexture) {
  IDirect3DTexture9* main = d3d9_test::SolidTexture(0xFFFFFFFF);
  IDirect3DTexture9* blend = d3d9_test::SolidTexture(0x80808080);
  Graphics_D3D9_SetDrawTexture(main);
  // The transparent colour tests alpha greater than 16, whatever the blend mode.
  DrawState.blendMode = 2;
  D3D9DrawSettings.programNeeded = 1;
  const int custom[7] = {};
  Graphics_D3D9_SetUserBlendInfo(2, custom, 1, 0);
  Graphics_D3D9_StateApplyDrawStages(nullptr, 0, 0, 1);
  EXPECT_EQ(D3D9State.alphaTestEnable, 1);
  EXPECT_EQ(D3D9State.alphaRef, 16);
  EXPECT_EQ(D3D9State.alphaFunc, D3DCMP_GREATER);
  // Kind 1 (blend mode 11) with a blend texture has no program: nothing beyond stage 0 runs.
  Graphics_D3D9_SetUserBlendInfo(11, custom, 0, 0);
  Graphics_D3D9_SetBlendTexture(blend, 1, 1);
  const int params[1] = {100};
  Graphics_D3D9_SetBlendGraphParam(0, params);
  Graphics_D3D9_StateApplyDrawStages(nullptr, 0, 0, 1);
  EXPECT_EQ(D3D9State.stagesInUse, 0);
  EXPECT_EQ(D3D9State.stages[0].colorOp, D3DTOP_DISABLE);
  // The cross-fade of kind 3 (blend mode 12) adds the main texture back at stage 3: it is bound there.
  Graphics_D3D9_SetUserBlendInfo(12, custom, 0, 0);
  Graphics_D3D9_StateApplyDrawStages(nullptr, 0, 0, 1);
  EXPECT_EQ(D3D9State.stages[0].texture, blend);
  EXPECT_EQ(D3D9State.stages[1].texture, main);
  EXPECT_EQ(D3D9State.stages[3].colorOp, D3DTOP_ADD);
  EXPECT_EQ(D3D9State.stages[3].texture, main);
  // Changing only the main texture rebinds stage 0 and its vertex sampler, nothing else.
  Graphics_D3D9_SetBlendTexture(nullptr, 0, 0);
  Graphics_D3D9_SetUserBlendInfo(0, custom, 0, 0);
  Graphics_D3D9_StateApplyDrawStages(nullptr, 0, 0, 1);
  Graphics_D3D9_SetDrawTexture(blend);
  vzplat::GpuRecord_ClearTrace();
  EXPECT_EQ(Graphics_D3D9_StateApplyDrawStages(nullptr, 0, 0, 1), 0);
  const std::vector<std::string> trace = vzplat::GpuRecord_Trace();
  ASSERT_EQ(trace.size(), 2u);
  EXPECT_NE(trace[0].find("SetTexture(0, Texture9"), std::string::npos);
  EXPECT_NE(trace[1].find("SetTexture(257, Texture9"), std::string::npos);
  // Nothing marked: nothing to redo.
  EXPECT_EQ(Graphics_D3D9_StateApplyDrawStages(nullptr, 0, 0, 1), -1);
  Graphics_D3D9_SetDrawTexture(nullptr);
  Graphics_D3D9_StateApplyDrawStages(nullptr, 0, 0, 1);
  main->Release();
  blend->Release();
}

TEST_F(D3D9Pipeline, ShadowMapsTakeStagesEightToTen) {
  IDirect3DTexture9* main = d3d9_test::SolidTexture(0xFFFFFFFF);
  Graphics_D3D9_SetDrawTexture(main);
  DrawState.shadowMapSlot[0] = 12345;  // no such handle: its stage stays empty
  D3D9DrawSettings.programNeeded = 1;
  vzplat::GpuRecord_ClearTrace();
  Graphics_D3D9_StateApplyDrawStages(nullptr, 0, 0, 0);
  bool linear = false;
  for (const std::string& l : Calls("SetSamplerState")) linear = linear || l.find("SetSamplerState(10, 6, 2)") != std::string::npos;
  EXPECT_TRUE(linear);
  EXPECT_EQ(D3D9State.drawMode, 3);
  EXPECT_EQ(D3D9State.minFilter[9], D3DTEXF_LINEAR);
  EXPECT_EQ(D3D9State.addressU[10], D3DTADDRESS_CLAMP);
  DrawState.shadowMapSlot[0] = 0;
  Graphics_D3D9_SetDrawTexture(nullptr);
  Graphics_D3D9_StateApplyDrawStages(nullptr, 0, 0, 0);
  main->Release();
}

}  // namespace
}  // namespace VuZor
