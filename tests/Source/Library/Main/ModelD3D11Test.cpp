// The Direct3D 11 model drawing's pieces that need no model: the shader choice against the programs
// the model table holds, the light configurations, the common buffer, the vertex writer, the CPU
// skinning of free bones and the matrices in the constant buffers.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "D3D11PipelineTestUtil.h"
#include "ModelD3D11TestModel.h"
#include "PrivateFolder.h"
#include "RoVirozeruD3D11Pipeline.h"
#include "RoVirozeruLight.h"
#include "RoVirozeruMatrix.h"
#include "VzMath.h"
#include "Windows/ZaDezozD3D11.h"
#include "Windows/ZaDezozD3D11Draw.h"
#include "vzplat/Gpu.h"

namespace VuZor {
namespace {

const ::testing::Environment* const g_folder = vztest::UsePrivateFolder("modeld3d11test");

std::string Text(int entry) {
  const SHADER_CODE_ENTRY& e = D3D11ShaderCode.model[entry];
  return std::string(reinterpret_cast<const char*>(e.code), size_t(e.size));
}
bool Defines(int entry, const std::string& name, int value) {
  return Text(entry).find("#define " + name + " " + std::to_string(value) + "\n") != std::string::npos;
}

class ModelShaderChoice : public ::testing::Test {
 protected:
  void SetUp() override {
    Graphics_D3D11_BuildLightCombinationTables(&D3D11ShaderCode.lights);
    ASSERT_EQ(Graphics_D3D11_UnpackModelShaderCode(), 1);
  }
  void TearDown() override { Graphics_D3D11_FreeModelShaderCode(); }
};

TEST_F(ModelShaderChoice, LightConfigurations) {
  // Directional, point, none.
  EXPECT_EQ(MDL_D3D11_VertexLightConfig(3, 1, 0), 11);
  EXPECT_EQ(MDL_D3D11_PixelLightConfig(3, 1, 0), 5);
  EXPECT_EQ(MDL_D3D11_VertexLightConfig(3, 3, 3), 19);
  EXPECT_EQ(MDL_D3D11_PixelLightConfig(3, 3, 3), 9);
  EXPECT_EQ(MDL_D3D11_PixelLightConfig(2, 1, 0), MDL_D3D11_PixelLightConfig(1, 1, 0));
  // Out of the non-increasing order: 0.
  EXPECT_EQ(MDL_D3D11_VertexLightConfig(1, 3, 0), 0);
}

TEST_F(ModelShaderChoice, SecondTextureDigitStaysInItsRun) {
  EXPECT_EQ(MDL_D3D11_SecondTextureDigit(1, 2), 0);
  EXPECT_EQ(MDL_D3D11_SecondTextureDigit(2, 0), 1);
  EXPECT_EQ(MDL_D3D11_SecondTextureDigit(2, 1), 2);
  EXPECT_EQ(MDL_D3D11_SecondTextureDigit(2, 3), 4);
  EXPECT_EQ(MDL_D3D11_SecondTextureDigit(3, 9), 1);
  EXPECT_EQ(MDL_D3D11_SecondTextureDigit(2, -5), 1);
}

// Every choice lands on programs built for exactly the key's digits.
TEST_F(ModelShaderChoice, ChosenEntriesHoldTheProgramsOfTheirDigits) {
  int checked = 0;
  for (int outline = 0; outline < 2; ++outline)
    for (int shadowDrawing = 0; shadowDrawing < 2; ++shadowDrawing)
      for (int lighting = 0; lighting < 2; ++lighting)
        for (int K = 0; K < 4; ++K)
          for (int T : {0, 1, 2, 5, 9})
            for (int S = 0; S < 2; ++S) {
              MDL_D3D11_SHADER_KEY k = {};
              k.outline = outline, k.shadowDrawing = shadowDrawing, k.lighting = lighting;
              k.K = K, k.T = T, k.S = S, k.N = (K + T) % 2, k.A = S, k.F = (K + 1) % 4, k.Y = T % 5, k.G = K % 2,
              k.H = S, k.C = T == 2 ? 2 : 0, k.P = K + 1, k.VL = 11, k.PL = 5;
              MDL_D3D11_SHADER_PAIR standard, perPixel;
              int forced = 0;
              MDL_D3D11_ChooseShaders(k, &standard, &perPixel, &forced);
              ASSERT_GE(standard.vertex, 0);
              ASSERT_GT(D3D11ShaderCode.model[standard.vertex].size, 0);
              ASSERT_GT(D3D11ShaderCode.model[standard.pixel].size, 0);
              const int skin = K == 3 ? 0 : K;
              EXPECT_TRUE(Defines(standard.vertex, "SKIN", skin));
              EXPECT_TRUE(Defines(standard.vertex, "BUMP", k.N));
              EXPECT_TRUE(Defines(standard.pixel, "ATEST", k.A));
              const int vsk = outline ? (shadowDrawing ? 6 : 5)
                              : shadowDrawing ? 4
                              : T >= 3 && T <= 8 ? 3
                              : lighting ? 1 : 3;
              EXPECT_TRUE(Defines(standard.vertex, "VSK", vsk)) << outline << shadowDrawing << lighting << T;
              // Fog counts except into shadow maps and for types 3 to 8.
              if (vsk == 5 || vsk == 1 || (vsk == 3 && !(T >= 3 && T <= 8))) {
                EXPECT_TRUE(Defines(standard.vertex, "FOG", k.F));
              }
              if (vsk == 1) {
                EXPECT_TRUE(Defines(standard.vertex, "SHADOW", S));
                EXPECT_TRUE(Defines(standard.vertex, "LT0", 3) && Defines(standard.vertex, "LT1", 1) &&
                            Defines(standard.vertex, "LT2", 0));
                EXPECT_TRUE(Defines(standard.pixel, "MAT", T == 1 || T == 2 ? T : 0));
                EXPECT_TRUE(Defines(standard.pixel, "SHADOW", S));
                ASSERT_GE(perPixel.pixel, 0);
                EXPECT_TRUE(Defines(perPixel.vertex, "VSK", 2) && Defines(perPixel.vertex, "SKIN", skin));
                EXPECT_TRUE(Defines(perPixel.pixel, "NLIGHT", k.P));
                EXPECT_TRUE(Defines(perPixel.pixel, "PSK", 2));
              } else {
                EXPECT_EQ(perPixel.vertex, -1);
              }
              if (vsk == 4) {
                EXPECT_TRUE(Defines(standard.pixel, "PSK", 4));
              }
              if (T >= 3 && T <= 8 && !outline && !shadowDrawing) {
                EXPECT_TRUE(Defines(standard.pixel, "MAT", T));
              }
              ++checked;
            }
  EXPECT_EQ(checked, 320);
}

TEST_F(ModelShaderChoice, RulesOfPrecedence) {
  MDL_D3D11_SHADER_KEY k = {};
  MDL_D3D11_SHADER_PAIR a, b, c, d;
  int forced = 0;
  // A free-bone list takes a rigid list's entries.
  k.lighting = 1, k.T = 1, k.P = 2;
  MDL_D3D11_ChooseShaders(k, &a, &b, &forced);
  k.K = 3;
  MDL_D3D11_ChooseShaders(k, &c, &d, &forced);
  EXPECT_EQ(a.vertex, c.vertex);
  EXPECT_EQ(a.pixel, c.pixel);
  EXPECT_EQ(b.vertex, d.vertex);
  // Special draw mode wins over shadow-map drawing and the material type, not over the outline.
  k.specialMode = 1, k.shadowDrawing = 1, k.T = 4;
  MDL_D3D11_ChooseShaders(k, &a, &b, &forced);
  EXPECT_EQ(forced, 1);
  EXPECT_EQ(b.pixel, MDL_D3D11_RUN_SPECIAL_PS + k.N);
  EXPECT_TRUE(Defines(b.pixel, "PSK", 5));
  k.outline = 1;
  MDL_D3D11_ChooseShaders(k, &a, &b, &forced);
  EXPECT_EQ(forced, 0);
  EXPECT_EQ(a.vertex, MDL_D3D11_RUN_OUTLINE_SHADOW_VS);
  EXPECT_EQ(a.pixel, MDL_D3D11_RUN_SINGLE_PS);
  // Lighting on with no enabled light: no per-pixel pair.
  k = {};
  k.lighting = 1, k.P = 0;
  MDL_D3D11_ChooseShaders(k, &a, &b, &forced);
  EXPECT_EQ(b.vertex, -1);
  // Types 3 to 8 ignore fog and lights.
  k.T = 8, k.F = 3, k.P = 4;
  MDL_D3D11_ChooseShaders(k, &a, &b, &forced);
  EXPECT_EQ(a.vertex, MDL_D3D11_RUN_UNLIT_VS);
  EXPECT_EQ(a.pixel, MDL_D3D11_RUN_TYPE_PS + 16);
  EXPECT_EQ(b.vertex, -1);
}

// The entries no choice reaches hold no program; every other entry does.
TEST_F(ModelShaderChoice, UnreachedEntriesAreEmpty) {
  const int run12[] = {4, 5, 6, 7, 8, 9, 10, 11, 14, 15, 18, 19, 22, 23};
  for (int i : run12) EXPECT_EQ(D3D11ShaderCode.model[MDL_D3D11_RUN_SHADOW_TOON_PS + i].size, 0) << i;
  EXPECT_EQ(D3D11ShaderCode.model[MDL_D3D11_RUN_SINGLE_PS + 8].size, 0);
  EXPECT_EQ(D3D11ShaderCode.model[MDL_D3D11_RUN_SINGLE_PS + 9].size, 0);
  for (int t = 0; t < 3; ++t) EXPECT_EQ(D3D11ShaderCode.model[MDL_D3D11_RUN_TYPE_PS + 2 * t].size, 0);
  int empty = 0;
  for (const SHADER_CODE_ENTRY& e : D3D11ShaderCode.model) empty += e.size == 0;
  EXPECT_EQ(empty, 14 + 2 + 6);
}

TEST(ModelD3D11Buffers, CommonBufferGrowsWithHeadroom) {
  struct Case {
    int request, capacity;
  } cases[] = {{0, 0}, {1, 16400}, {16, 16400}, {17, 16416}};
  for (const Case& c : cases) {
    Model_D3D11_Terminate();
    EXPECT_EQ(Model_D3D11_SetupCommonBuffer(c.request), 0);
    EXPECT_EQ(ModelD3D11CommonBuffer.Size, c.capacity) << c.request;
    EXPECT_EQ(ModelD3D11CommonBuffer.Data != nullptr, c.capacity > 0);
  }
  uint8_t* kept = ModelD3D11CommonBuffer.Data;
  EXPECT_EQ(Model_D3D11_SetupCommonBuffer(16416), 0);
  EXPECT_EQ(ModelD3D11CommonBuffer.Data, kept);
  EXPECT_EQ(Model_D3D11_SetupCommonBuffer(16417), 0);
  EXPECT_EQ(ModelD3D11CommonBuffer.Size, (16417 + 16399) / 16 * 16);
  Model_D3D11_Terminate();
  EXPECT_EQ(ModelD3D11CommonBuffer.Size, 0);
}

TEST(ModelD3D11Vertices, WriterLaysOutTheModelFormats) {
  const float pos[3] = {1, 2, 3}, nrm[3] = {0, 0, 1}, uv0[2] = {0.25f, 0.75f}, tan[3] = {1, 0, 0}, bin[3] = {0, 1, 0};
  const uint8_t diffuse[4] = {0x10, 0x20, 0x30, 0x40}, specular[4] = {1, 2, 3, 4};
  const uint8_t idx[4] = {53, 0, 1, 90}, idx2[4] = {4, 5, 6, 7};
  const float w[4] = {0.5f, 0.5f, 0, 0};
  for (int bump = 0; bump < 2; ++bump)
    for (int kind = 0; kind < 4; ++kind) {
      uint8_t buffer[160] = {};
      uint8_t* cursor = buffer;
      Model_D3D11_WriteVertex(&cursor, pos, nrm, diffuse, specular, uv0, nullptr, bump ? tan : nullptr,
                              bump ? bin : nullptr, kind == 1 || kind == 2 ? idx : nullptr,
                              kind == 1 || kind == 2 ? w : nullptr, kind == 2 ? idx2 : nullptr,
                              kind == 2 ? w : nullptr);
      ASSERT_EQ(cursor - buffer, Model_D3D11_GetVertexStride(bump, kind)) << bump << kind;
      // Colours come out red first.
      EXPECT_EQ(buffer[24], 0x30);
      EXPECT_EQ(buffer[25], 0x20);
      EXPECT_EQ(buffer[26], 0x10);
      EXPECT_EQ(buffer[27], 0x40);
      float tc[8];
      std::memcpy(tc, buffer + 32, sizeof tc);
      EXPECT_EQ(tc[0], 0.25f);
      EXPECT_EQ(tc[2], 1.0f);
      EXPECT_EQ(tc[4], 0.25f);  // set 1 repeats set 0
      EXPECT_EQ(tc[5], 0.75f);
      EXPECT_EQ(tc[7], 1.0f);
      const int c = bump ? 88 : 64;
      if (kind == 1 || kind == 2) {
        EXPECT_EQ(buffer[c], 159);  // the last bone of a full buffer
        EXPECT_EQ(buffer[c + 3], 14);  // 270 in eight bits
      }
      if (kind == 2) {
        EXPECT_EQ(buffer[c + 20 + 3], 21);
      }
    }
  EXPECT_EQ(Model_D3D11_GetVertexStride(1, 3), 88);
  // Without coordinates: zeros, then 1.0 and 1.0.
  uint8_t buffer[64];
  uint8_t* cursor = buffer;
  Model_D3D11_WriteVertex(&cursor, pos, nrm, diffuse, specular, nullptr, nullptr, nullptr, nullptr, nullptr,
                          nullptr, nullptr, nullptr);
  float tc[8];
  std::memcpy(tc, buffer + 32, sizeof tc);
  const float expected[8] = {0, 0, 1, 1, 0, 0, 1, 1};
  for (int i = 0; i < 8; ++i) EXPECT_EQ(tc[i], expected[i]);
}

TEST(ModelD3D11Vertices, ColorToMaxBrightness) {
  struct Case {
    float in[3], out[3];
  } cases[] = {{{0.2f, 0.4f, 0.1f}, {0.5f, 1, 0.25f}}, {{0.3f, 0.3f, 0.3f}, {1, 1, 1}}, {{0, 0, 0}, {1, 1, 1}}};
  for (const Case& c : cases) {
    float r, g, b;
    Math_ColorToMaxBrightness(c.in[0], c.in[1], c.in[2], &r, &g, &b);
    EXPECT_FLOAT_EQ(r, c.out[0]);
    EXPECT_FLOAT_EQ(g, c.out[1]);
    EXPECT_FLOAT_EQ(b, c.out[2]);
  }
}

MDL_MATRIX Translation(float x, float y, float z) {
  MDL_MATRIX m;
  std::memset(&m, 0, sizeof m);
  m.f.m[0][0] = m.f.m[1][1] = m.f.m[2][2] = 1;
  m.f.m[0][3] = x, m.f.m[1][3] = y, m.f.m[2][3] = z;
  return m;
}

TEST(ModelD3D11Skinning, FreeBoneWeights) {
  MDL_MATRIX a = Translation(10, 0, 0), b = Translation(0, 20, 0);
  a.f.m[0][0] = 2;  // scales x
  const MDL_MATRIX* table[2] = {&a, &b};
  const float p[3] = {1, 1, 1}, n[3] = {1, 0, 0};
  float op[3], on[3];
  // A first weight of 1.0 takes that bone alone, whatever follows.
  const int32_t bones1[2] = {0, 1};
  const float w1[2] = {1.0f, 0.5f};
  Model_SkinPoint(table, 2, bones1, w1, 2, p, n, op, on);
  EXPECT_FLOAT_EQ(op[0], 12);
  EXPECT_FLOAT_EQ(op[1], 1);
  EXPECT_FLOAT_EQ(on[0], 2);
  // 0.5 and then bone -1: half the first matrix.
  const int32_t bones2[2] = {0, -1};
  const float w2[2] = {0.5f, 0.5f};
  Model_SkinPoint(table, 2, bones2, w2, 2, p, n, op, on);
  EXPECT_FLOAT_EQ(op[0], 6);
  EXPECT_FLOAT_EQ(op[1], 0.5f);
  EXPECT_FLOAT_EQ(on[0], 1);
  // Blended: 0.25 of a, 0.75 of b; the pair count limits the pairs read.
  const int32_t bones3[3] = {0, 1, 0};
  const float w3[3] = {0.25f, 0.75f, 5.0f};
  Model_SkinPoint(table, 2, bones3, w3, 2, p, n, op, on);
  EXPECT_FLOAT_EQ(op[0], 0.25f * 12 + 0.75f * 1);
  EXPECT_FLOAT_EQ(op[1], 0.25f * 1 + 0.75f * 21);
}

// The matrices in the constant buffers, on the device's recording mode.
class ModelD3D11Matrices : public d3d11_test::RecordingPipeline {
 protected:
  void SetUp() override { Start("", 16, 16); }
  void TearDown() override {
    Graphics_DoubleMatrixMode = 0;
    RecordingPipeline::TearDown();
  }
  static const float* Floats(int buffer, int offset) {
    return reinterpret_cast<const float*>(Graphics_D3D11_ConstantBytes(buffer) + offset);
  }
};

TEST_F(ModelD3D11Matrices, SinglePrecisionCopiesTheRows) {
  MDL_MATRIX w = Translation(1, 2, 3);
  D3D11State.constantBuffers[D3D11_CB_TRANSFORM]->dirty = 0;
  ASSERT_EQ(Model_D3D11_SetWorldMatrix(&w, 0), 0);
  EXPECT_EQ(std::memcmp(Floats(D3D11_CB_TRANSFORM, D3D11_TRANSFORM_WORLD), w.f.m, 48), 0);
  EXPECT_EQ(D3D11State.constantBuffers[D3D11_CB_TRANSFORM]->dirty, 1);
  std::vector<MDL_MATRIX> bones(55);
  std::vector<const MDL_MATRIX*> table;
  for (int i = 0; i < 55; ++i) {
    bones[size_t(i)] = Translation(float(i), 0, 0);
    table.push_back(&bones[size_t(i)]);
  }
  // The buffer holds 54: more are refused and nothing is written.
  EXPECT_EQ(Model_D3D11_WriteBoneMatrices(table.data(), 55, 0), -1);
  EXPECT_EQ(Floats(D3D11_CB_MODEL, 48 + 12)[0], 0.0f);
  ASSERT_EQ(Model_D3D11_WriteBoneMatrices(table.data(), 54, 0), 0);
  EXPECT_EQ(Floats(D3D11_CB_MODEL, 48 * 53 + 12)[0], 53.0f);
}

TEST_F(ModelD3D11Matrices, DoublePrecisionTakesTheViewUnlessKept) {
  Graphics_DoubleMatrixMode = 1;
  MATRIX_D view;
  Math_MatrixSetIdentityD(&view);
  view.m[3][0] = -1000000.0;  // a camera far from the origin
  view.m[3][1] = 5.0;
  TransformState.view = view;
  MDL_MATRIX w;
  std::memset(&w, 0, sizeof w);
  w.d.m[0][0] = w.d.m[1][1] = w.d.m[2][2] = 1;
  w.d.m[0][3] = 1000000.5;
  ASSERT_EQ(Model_D3D11_SetWorldMatrix(&w, 0), 0);
  // World then view in doubles: the camera's offset gone before the rounding.
  EXPECT_EQ(Floats(D3D11_CB_TRANSFORM, D3D11_TRANSFORM_WORLD)[3], 0.5f);
  EXPECT_EQ(Floats(D3D11_CB_TRANSFORM, D3D11_TRANSFORM_WORLD)[7], 5.0f);
  // The device view is the identity until the caller puts the front's back.
  const float* viewRows = Floats(D3D11_CB_TRANSFORM, D3D11_TRANSFORM_VIEW);
  EXPECT_EQ(viewRows[3], 0.0f);
  EXPECT_EQ(viewRows[0], 1.0f);
  // Kept view: the rows rounded as they are.
  ASSERT_EQ(Model_D3D11_SetWorldMatrix(&w, 1), 0);
  EXPECT_EQ(Floats(D3D11_CB_TRANSFORM, D3D11_TRANSFORM_WORLD)[3], 1000000.5f);
  const MDL_MATRIX* table[1] = {&w};
  Graphics_D3D11_SetViewMatrix(&TransformState.viewF);
  ASSERT_EQ(Model_D3D11_WriteBoneMatrices(table, 1, 0), 0);
  EXPECT_EQ(Floats(D3D11_CB_MODEL, 12)[0], 0.5f);
  EXPECT_EQ(Floats(D3D11_CB_TRANSFORM, D3D11_TRANSFORM_VIEW)[0], 1.0f);
  // Also with no bones the view becomes the identity.
  TransformState.viewF.m[0][0] = 2.0f;
  Graphics_D3D11_SetViewMatrix(&TransformState.viewF);
  ASSERT_EQ(Model_D3D11_WriteBoneMatrices(table, 0, 0), 0);
  EXPECT_EQ(Floats(D3D11_CB_TRANSFORM, D3D11_TRANSFORM_VIEW)[0], 1.0f);
}

}  // namespace
}  // namespace VuZor

namespace VuZor {
namespace {

using model_test::TestModel;

// The device calls of mesh draws, on the recording mode.
class ModelD3D11Trace : public d3d11_test::RecordingPipeline {
 protected:
  void SetUp() override { Start("", 64, 32); }
  void TearDown() override {
    Graphics_DoubleMatrixMode = 0;
    RecordingPipeline::TearDown();
  }
  // The trace's calls of the given methods, in order.
  static std::vector<std::string> Calls(std::initializer_list<const char*> methods) {
    std::vector<std::string> out;
    for (const std::string& line : vzplat::GpuRecord_Trace())
      for (const char* m : methods)
        if (line.find(std::string(".") + m + (std::strchr(m, '(') ? "" : "(")) != std::string::npos) out.push_back(m);
    return out;
  }
};

size_t Count(const std::string& text) {
  size_t n = 0;
  for (const std::string& line : vzplat::GpuRecord_Trace()) n += line.find(text) != std::string::npos;
  return n;
}

const std::vector<uint16_t> kStripIndices = {0, 2, 1, 1, 2, 3, 2, 4, 3, 3, 4, 5};

// A toon strip on free bones with an outline: one upload per draw, the surface then the outline
// with front faces culled.
TEST_F(ModelD3D11Trace, SurfaceAndOutlinePassesTransformFreeBonesOnce) {
  TestModel m;
  m.materialBase.Type = MDL_MATERIAL_TOON1;
  m.material.OutlineWidth = 0.1f;
  m.Build(3, model_test::Strip(3), kStripIndices, {0, 2, 1});
  vzplat::GpuRecord_ClearTrace();
  Model_D3D11_DrawMesh(&m.mesh, -1);
  EXPECT_EQ(Calls({"DrawIndexed", "UpdateSubresource(Buffer#9"}),
            (std::vector<std::string>{"UpdateSubresource(Buffer#9", "DrawIndexed", "DrawIndexed"}));
  EXPECT_EQ(Count("DrawIndexed(12, 0, 0)"), 1u);
  EXPECT_EQ(Count("DrawIndexed(3, 12, 0)"), 1u);
  EXPECT_EQ(Count("{0 0 0 384 1 1}"), 1u);
  EXPECT_EQ(Count("cull 2"), 1u);
  EXPECT_EQ(D3D11State.rasterizerDesc.CullMode, D3D11_CULL_FRONT);
  // The next draw of the mesh transforms again.
  Model_D3D11_DrawMesh(&m.mesh, -1);
  EXPECT_EQ(Count("{0 0 0 384 1 1}"), 2u);
  // Skipping the surface: the outline alone, the transform made there.
  vzplat::GpuRecord_ClearTrace();
  m.model.SkipSurface = 1;
  Model_D3D11_DrawMesh(&m.mesh, -1);
  EXPECT_EQ(Calls({"DrawIndexed", "UpdateSubresource(Buffer#9"}),
            (std::vector<std::string>{"UpdateSubresource(Buffer#9", "DrawIndexed"}));
  EXPECT_EQ(Count("DrawIndexed(3, 12, 0)"), 1u);
}

TEST_F(ModelD3D11Trace, RefusedMeshesAndListsSetNothing) {
  // A fully transparent mesh: alpha 0.5 x 1e-7 is not above 1e-7.
  TestModel m;
  m.Build(0, model_test::Quad(-1, -1, 1, 1), model_test::kQuadIndices);
  m.mesh.Effective.ColorScaleSet = 1;
  for (float& c : m.mesh.Effective.ColorScale) c = 1.0f;
  m.mesh.Effective.ColorScale[3] = 0.5f;
  m.material.Diffuse[3] = 1e-7f;
  vzplat::GpuRecord_ClearTrace();
  Model_D3D11_DrawMesh(&m.mesh, -1);
  EXPECT_EQ(Calls({"DrawIndexed", "VSSetShader", "PSSetShader", "UpdateSubresource"}).size(), 0u);
  // A four-bone list with more bones than the buffer holds, and a list without its device buffers.
  TestModel big;
  big.Build(1, model_test::Strip(1), kStripIndices);
  std::vector<int> table(MDL_DRAW_MATRIX_MAX + 1, 0);
  big.list.BoneTable = table.data();
  big.list.BoneCount = MDL_DRAW_MATRIX_MAX + 1;
  TestModel bare;
  bare.Build(0, model_test::Quad(-1, -1, 1, 1), model_test::kQuadIndices);
  Graphics_D3D11_ReleaseBuffer(bare.group.DeviceData.IndexBuffer11);
  bare.group.DeviceData.IndexBuffer11 = nullptr;
  vzplat::GpuRecord_ClearTrace();
  Model_D3D11_DrawMesh(&big.mesh, -1);
  Model_D3D11_DrawMesh(&bare.mesh, -1);
  EXPECT_EQ(Calls({"DrawIndexed", "VSSetShader"}).size(), 0u);
  big.list.BoneCount = MDL_DRAW_MATRIX_MAX;
  Model_D3D11_DrawMesh(&big.mesh, -1);
  EXPECT_EQ(Count("DrawIndexed(12, 0, 0)"), 1u);
}

// A rigid list of a packed base: batches of at most the list's copies per draw, each batch's
// matrices from the start of the bone buffer, drawn through the four-bone programs.
TEST_F(ModelD3D11Trace, PackedCopiesDrawInBatches) {
  TestModel m;
  m.Build(0, model_test::Quad(-1, -1, 1, 1), model_test::kQuadIndices);
  m.base.PackedDraw = 1;
  m.base.MatricesPerCopy = 1;
  m.list.PackedCopies = 2;
  m.model.QueuedCopies = 3;
  std::vector<float> packed(3 * 12, 0.0f);
  for (int c = 0; c < 3; ++c) packed[size_t(12 * c + 3)] = 10.0f * float(c + 1);
  m.model.PackedMatrices = packed.data();
  vzplat::GpuRecord_ClearTrace();
  Model_D3D11_DrawMesh(&m.mesh, -1);
  EXPECT_EQ(Count("DrawIndexed(12, 0, 0)"), 1u);
  EXPECT_EQ(Count("DrawIndexed(6, 0, 0)"), 1u);
  EXPECT_EQ(Count("DrawIndexed"), 2u);
  // The last batch's one matrix: the third copy's.
  const float* bones = reinterpret_cast<const float*>(Graphics_D3D11_ConstantBytes(D3D11_CB_MODEL));
  EXPECT_EQ(bones[3], 30.0f);
  // The four-bone layout: blend indices and weights expected by the programs.
  EXPECT_EQ(Count("BLENDINDICES0"), 1u);
  // No queued copies: nothing.
  m.model.QueuedCopies = 0;
  vzplat::GpuRecord_ClearTrace();
  Model_D3D11_DrawMesh(&m.mesh, -1);
  EXPECT_EQ(Count("DrawIndexed"), 0u);
}

// The factor colour's alpha, the blend value and the texture transform of a mesh.
TEST_F(ModelD3D11Trace, MaterialFactorBlendAndTextureScale) {
  TestModel m;
  m.Build(0, model_test::Quad(-1, -1, 1, 1), model_test::kQuadIndices);
  MDL_TEXTURE_BASE textureBase{};
  MDL_TEXTURE texture{};
  texture.Base = &textureBase;
  texture.ScaleU = 1.00005f;
  texture.ScaleV = 1.0f;
  m.model.Textures = &texture;
  m.material.DiffuseTextureCount = 1;
  m.material.BlendMode = 1;
  m.material.BlendParam = 40;
  m.mesh.BlendParamOverride = 128;
  m.model.MulAlphaToColor = 1;
  const float* factor =
      reinterpret_cast<const float*>(Graphics_D3D11_ConstantBytes(D3D11_CB_PIXEL) + D3D11_PIXEL_FACTOR);
  ASSERT_TRUE(Model_D3D11_SetMeshMaterial(&m.mesh));
  EXPECT_FLOAT_EQ(factor[3], 128.0f / 255.0f);
  EXPECT_EQ(D3D11State.blendValues[0], 17);  // alpha blending with colour already times alpha
  m.mesh.BlendParamOverride = -1;
  m.mesh.BlendModeOverride = 7;  // leaves the blend state
  ASSERT_TRUE(Model_D3D11_SetMeshMaterial(&m.mesh));
  EXPECT_FLOAT_EQ(factor[3], 40.0f / 255.0f);
  EXPECT_EQ(D3D11State.blendValues[0], 17);
  // A scale within 1e-4 of 1 is no scale: no texture transform.
  Model_D3D11_SetMeshTextures(&m.mesh);
  EXPECT_EQ(D3D11State.textureTransformMode, 0);
  texture.ScaleU = 1.0002f;
  Model_D3D11_SetMeshTextures(&m.mesh);
  EXPECT_EQ(D3D11State.textureTransformMode, 1);
  EXPECT_FLOAT_EQ(D3D11State.textureTransform[0][0], 1.0002f);
  EXPECT_FLOAT_EQ(D3D11State.textureTransform[1][1], 1.0f);
}

// One directional light: both pairs exist, and the standard one is bound unless more than three
// lights are on or the back end's per-pixel-lighting flag is raised.
TEST_F(ModelD3D11Trace, ThePixelLightingFlagTakesThePerPixelPairWithFewLights) {
  TestModel m;
  m.Build(0, model_test::Quad(-1, -1, 1, 1), model_test::kQuadIndices);
  D3D11State.lightingEnable = 1;
  D3D11State.lightEnable[0] = 1;
  D3D11State.lights[0].type = 3;
  LightState.enabledCount = 1;
  MDL_D3D11_SHADER_KEY k = {};
  k.lighting = 1;
  k.P = 1;
  k.VL = MDL_D3D11_VertexLightConfig(3, 0, 0);
  k.PL = MDL_D3D11_PixelLightConfig(3, 0, 0);
  MDL_D3D11_SHADER_PAIR standard, perPixel;
  int forced = 0;
  MDL_D3D11_ChooseShaders(k, &standard, &perPixel, &forced);
  ASSERT_GE(perPixel.vertex, 0);
  ASSERT_EQ(Graphics_D3D11_UnpackModelShaderCode(), 1);
  ASSERT_GT(D3D11ShaderCode.model[perPixel.vertex].size, 0);
  ASSERT_GT(D3D11ShaderCode.model[perPixel.pixel].size, 0);
  for (int flag : {0, 1}) {
    SCOPED_TRACE(flag);
    D3D11State.pixelLighting = flag;
    const MDL_D3D11_SHADER_PAIR want = flag ? perPixel : standard;
    ASSERT_EQ(MDL_D3D11_ShaderSetup(&m.mesh, 0, 0), 1);
    ASSERT_NE(D3D11Shaders.modelVertex[want.vertex], nullptr);
    EXPECT_EQ(D3D11State.vertexShader, D3D11Shaders.modelVertex[want.vertex]);
    EXPECT_EQ(D3D11State.pixelShader, D3D11Shaders.modelPixel[want.pixel]);
  }
  LightState.enabledCount = 0;
}

// A free-bone record of 40 bytes holds one pair: the bytes after it (the next record's position)
// are no pair, whatever the list's most. Mesh-vertex and normal numbers outside their arrays name
// nothing: that vertex's colours and coordinates stay zero and the others are as written.
TEST_F(ModelD3D11Trace, FreeBoneRecordsAndIndicesAreReadWithinTheirArrays) {
  TestModel m;
  m.Build(3, model_test::Strip(3), kStripIndices);
  const int n = m.list.VertexCount;
  // Nothing after the last record: a read past it is a read past the block.
  std::vector<uint8_t> records(size_t(n) * 40);
  uint8_t* s = records.data();
  ASSERT_EQ(reinterpret_cast<uintptr_t>(s) % 16, 0u);
  for (int i = 0; i < n; ++i) {
    const float p[3] = {float(i), 0.25f, 5.0f}, normal[3] = {0, 0, -1};
    const int32_t bone = 0;
    const float weight = 0.5f;
    std::memcpy(s + 40 * i, p, 12);
    std::memcpy(s + 40 * i + 16, normal, 12);
    std::memcpy(s + 40 * i + 32, &bone, 4);
    std::memcpy(s + 40 * i + 36, &weight, 4);
  }
  m.list.SourceVertices = s;
  m.list.SourceStride = 40;
  m.list.MaxWeights = 4;
  m.meshVertexIndex[1] = n;  // one past the mesh's vertices
  MDL_MESH_VERTEX mv;
  std::memcpy(&mv, m.meshVertices.data() + 2 * size_t(m.meshBase.MeshVertexSize), sizeof mv);
  mv.NormalIndex = n;  // one past the frame's normals
  std::memcpy(m.meshVertices.data() + 2 * size_t(m.meshBase.MeshVertexSize), &mv, sizeof mv);
  ASSERT_EQ(Model_D3D11_SkinFreeBoneVertices(&m.frameBase, &m.list, &m.frame, &m.modelList), 0);
  const uint8_t* image = static_cast<const uint8_t*>(m.list.ApiB);
  const int stride = m.group.Stride;
  for (int i = 0; i < n; ++i) {
    SCOPED_TRACE(i);
    float position[3], uv[2];
    std::memcpy(position, image + size_t(stride) * i, 12);
    EXPECT_FLOAT_EQ(position[0], 0.5f * float(i));
    EXPECT_FLOAT_EQ(position[2], 2.5f);
    std::memcpy(uv, image + size_t(stride) * i + 32, 8);
    EXPECT_EQ(image[size_t(stride) * i + 24], i == 1 ? 0 : 255);
    EXPECT_FLOAT_EQ(uv[0], i == 1 ? 0.0f : 0.5f);
  }
}

// Double precision without a shadow map: world x view goes to the device with the view the
// identity, and the front's float view comes back after the draw; free-bone draws leave the view.
TEST_F(ModelD3D11Trace, DoubleModeFoldsTheViewAroundRigidDraws) {
  Graphics_DoubleMatrixMode = 1;
  TestModel m;
  std::memset(&m.frame.World, 0, sizeof m.frame.World);
  m.frame.World.d.m[0][0] = m.frame.World.d.m[1][1] = m.frame.World.d.m[2][2] = 1.0;
  m.frame.World.d.m[0][3] = 100000.25;
  for (MDL_MATRIX& b : m.bones) {
    std::memset(&b, 0, sizeof b);
    b.d.m[0][0] = b.d.m[1][1] = b.d.m[2][2] = 1.0;
  }
  Math_MatrixSetIdentityD(&TransformState.view);
  TransformState.view.m[3][0] = -100000.0;
  Math_MatrixSetIdentity(&TransformState.viewF);
  TransformState.viewF.m[3][0] = -100000.0f;
  const float* view = reinterpret_cast<const float*>(Graphics_D3D11_ConstantBytes(D3D11_CB_TRANSFORM) +
                                                     D3D11_TRANSFORM_VIEW);
  const float* world = reinterpret_cast<const float*>(Graphics_D3D11_ConstantBytes(D3D11_CB_TRANSFORM) +
                                                      D3D11_TRANSFORM_WORLD);
  MATRIX_F other;
  Math_MatrixSetIdentity(&other);
  other.m[3][0] = 7.0f;
  Graphics_D3D11_SetViewMatrix(&other);
  m.Build(0, model_test::Quad(-1, -1, 1, 1), model_test::kQuadIndices);
  vzplat::GpuRecord_ClearTrace();
  Model_D3D11_DrawMesh(&m.mesh, -1);
  EXPECT_EQ(world[3], 0.25f);  // the camera's offset taken out in doubles
  EXPECT_EQ(view[3], -100000.0f);  // the front's view back after the draw
  // The constants the draw itself used: the transform buffer's upload before the draw held the
  // identity view.
  EXPECT_EQ(Count("DrawIndexed(6, 0, 0)"), 1u);
  // Free bones: the view stays as it was.
  TestModel f;
  for (MDL_MATRIX& b : f.bones) {
    std::memset(&b, 0, sizeof b);
    b.d.m[0][0] = b.d.m[1][1] = b.d.m[2][2] = 1.0;
  }
  f.Build(3, model_test::Strip(3), kStripIndices);
  Graphics_D3D11_SetViewMatrix(&other);
  Model_D3D11_DrawMesh(&f.mesh, -1);
  EXPECT_EQ(view[3], 7.0f);
  // With a shadow map in use the matrices are only rounded and the view is not touched.
  DrawState.shadowMapSlot[0] = 1;
  Model_D3D11_DrawMesh(&m.mesh, -1);
  EXPECT_EQ(view[3], 7.0f);
  EXPECT_EQ(world[3], 100000.25f);
  DrawState.shadowMapSlot[0] = 0;
}

}  // namespace
}  // namespace VuZor
