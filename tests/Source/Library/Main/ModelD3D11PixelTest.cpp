// Model meshes drawn on Direct3D 11, on the hardware device headless on EGL with the library started
// as a program starts it: flat faces against ambient plus diffuse x N.L computed here (per-vertex and
// per-pixel lighting), a strip bent 90 degrees by its bone matrices on every skinning path, and a
// toon cube's outline.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "PrivateFolder.h"
#include "RoVirozeru.h"
#include "RoVirozeruCapture.h"
#include "RoVirozeruD3D11Pipeline.h"
#include "RoVirozeruLight.h"
#include "RoVirozeruMatrix.h"
#include "RoVirozeruScreen.h"
#include "RoVirozeruState.h"
#include "RoVirozeruD3D11Resource.h"
#include "VzHandle.h"
#include "VzMemory.h"
#include "VzWindowPublic.h"
#include "Windows/VzSystemWin.h"
#include "Windows/VzGraphicsHw.h"
#include "Windows/VzWindow.h"
#include "Windows/ZaDezozD3D11.h"
#include "Windows/ZaDezozD3D11Draw.h"
#include "ZaDezoz.h"
#include "ModelD3D11TestModel.h"
#include "ModelTestBuilder.h"
#include "vzplat/Gpu.h"

namespace VuZor {

int Graphics_D3D11_SetLightingEnable(int flag);

namespace {

using model_test::TestModel;
using model_test::Vertex;
using model_test::Quad;
using model_test::Strip;
using model_test::kQuadIndices;

const ::testing::Environment* const g_folder = vztest::UsePrivateFolder("modeld3d11pixeltest");

constexpr int W = 640, H = 480;
// The orthographic view: x -4..4, y -3..3, z 0..10 (80 pixels a unit).
int PixelX(float x) { return int(std::lround((x / 4.0f * 0.5f + 0.5f) * W)); }
int PixelY(float y) { return int(std::lround((0.5f - y / 3.0f * 0.5f) * H)); }

class ModelD3D11Pixels : public ::testing::Test {
 protected:
  void SetUp() override {
    Window_ResetState();
    Graphics_ResetModuleState();
    vzplat::Gpu_SetHeadless(true);
    Window_ChangeWindowMode(1);
    Window_SetAlwaysRunFlag(1);
    Graphics_SetScreenMode(W, H, 32, 60);
    ASSERT_EQ(System_Init(), 0);
    ASSERT_EQ(Graphics_GetApiType(), 2) << "no GL on EGL";
    Graphics_SetDrawTarget(DRAW_SCREEN_BACK);
  }
  void TearDown() override {
    System_End();
    Window_ResetState();
    Graphics_ResetModuleState();
  }

  // The model's states, then the test's camera, lights and depth over them, then the mesh.
  struct Light {
    int type;
    float diffuse[3], ambient[3], direction[3];
  };
  void Draw(TestModel& m, const std::vector<Light>& lights, const float globalAmbient[3], bool depth = false,
            int fogMode = 0) {
    Draw(&m.model, &m.mesh, lights, globalAmbient, depth, fogMode);
  }
  void Draw(MDL_MODEL* model, MDL_MESH* mesh, const std::vector<Light>& lights, const float globalAmbient[3],
            bool depth = false, int fogMode = 0) {
    model->DepthEnable = depth;
    model->DepthWrite = depth;
    model->DepthFunc = 4;
    Model_HwSetMeshRenderState(model);
    MATRIX_F view, projection;
    Math_MatrixSetIdentity(&view);
    Math_MatrixSetIdentity(&projection);
    projection.m[0][0] = 1.0f / 4.0f;
    projection.m[1][1] = 1.0f / 3.0f;
    projection.m[2][2] = 1.0f / 10.0f;
    Graphics_D3D11_SetViewMatrix(&view);
    Graphics_D3D11_StateSetProjectionMatrix(&projection);
    for (int i = 0; i < 6; ++i) Graphics_D3D11_StateSetLightEnable(i, 0);
    for (size_t i = 0; i < lights.size(); ++i) {
      LIGHT_PARAMS p = {};
      p.type = lights[i].type;
      std::memcpy(p.diffuse, lights[i].diffuse, 12);
      std::memcpy(p.ambient, lights[i].ambient, 12);
      std::memcpy(p.direction, lights[i].direction, 12);
      p.range = 1000.0f;
      p.attenuation0 = 1.0f;
      Graphics_D3D11_StateSetLightParams(int(i), &p);
      Graphics_D3D11_StateSetLightEnable(int(i), 1);
    }
    LightState.enabledCount = int(lights.size());
    Graphics_D3D11_SetLightingEnable(lights.empty() ? 0 : 1);
    const float ambient[4] = {globalAmbient[0], globalAmbient[1], globalAmbient[2], 1.0f};
    Graphics_D3D11_StateSetGlobalAmbient(ambient);
    Graphics_D3D11_StateSetFogEnable(fogMode != 0);
    if (fogMode) {
      Graphics_D3D11_StateSetFogMode(fogMode);
      Graphics_D3D11_StateSetFogColor(0x0000FF);
      Graphics_D3D11_StateSetFogStartEnd(0.0f, 10.0f);
      Graphics_D3D11_StateSetFogDensity(0.1f);
    }
    Model_D3D11_DrawMesh(mesh, -1);
    Model_HwResetWorldMatrix();
    GraphicsHw_FlushVertexBatch(0);
  }
  static void Save(const char* name) {
    if (const char* folder = std::getenv("VZ_TEST_PICTURES"))
      Graphics_SaveScreenImage(0, 0, W, H, (std::string(folder) + "/" + name + ".png").c_str(), 2, 0, 0, 0);
  }
  static void Rgb(int x, int y, int out[3]) {
    const int c = Graphics_GetPixelColor(x, y);
    out[0] = (c >> 16) & 255, out[1] = (c >> 8) & 255, out[2] = c & 255;
  }
};

TEST_F(ModelD3D11Pixels, FlatFacesShowAmbientPlusDiffuseTimesNDotL) {
  const float md[3] = {1.0f, 0.8f, 0.6f}, ma = 0.3f, ga = 0.1f, la = 0.2f;
  // Light coming in at N.L 0.8; its colour split over four lights for per-pixel lighting.
  const float ld[3] = {0.5f, 0.75f, 1.0f};
  const float dir[3] = {0.6f, 0.0f, 0.8f};
  for (int lights : {1, 4}) {
    for (int kind : {0, 1, 3}) {
      SCOPED_TRACE("lights " + std::to_string(lights) + " kind " + std::to_string(kind));
      Graphics_D3D11_ClearDrawScreen(nullptr);
      TestModel m;
      std::memcpy(m.material.Diffuse, md, 12);
      m.material.Ambient[0] = m.material.Ambient[1] = m.material.Ambient[2] = ma;
      m.Build(kind, Quad(-2, -2, 2, 2), kQuadIndices);
      std::vector<Light> l;
      for (int i = 0; i < lights; ++i)
        l.push_back({3, {ld[0] / lights, ld[1] / lights, ld[2] / lights}, {la / lights, la / lights, la / lights},
                     {dir[0], dir[1], dir[2]}});
      const float global[3] = {ga, ga, ga};
      Draw(m, l, global);
      if (kind == 0) Save(lights == 1 ? "flat-per-vertex" : "flat-per-pixel");
      const float ndotl = 0.8f;
      for (const auto& at : {std::pair{-1.5f, -1.5f}, {0.0f, 0.0f}, {1.2f, 0.7f}}) {
        int got[3];
        Rgb(PixelX(at.first), PixelY(at.second), got);
        for (int c = 0; c < 3; ++c) {
          const float expected = std::fmin(1.0f, md[c] * ld[c] * ndotl + la * ma + ga * ma);
          EXPECT_NEAR(got[c], expected * 255.0f, 3.0f) << "channel " << c;
        }
      }
      // Outside the quad: the cleared screen.
      int outside[3];
      Rgb(PixelX(3.0f), PixelY(0.0f), outside);
      EXPECT_EQ(outside[0] + outside[1] + outside[2], 0);
    }
  }
}

TEST_F(ModelD3D11Pixels, SkinnedStripBentNinetyDegreesLandsWhereItsBonesPutIt) {
  for (int kind : {1, 2, 3}) {
    SCOPED_TRACE("kind " + std::to_string(kind));
    Graphics_D3D11_ClearDrawScreen(nullptr);
    TestModel m;
    // Bone 1: turn 90 degrees about z around (1, 0): (x, y) -> (1 - y, x - 1).
    MDL_MATRIX& b = m.bones[1];
    std::memset(&b, 0, sizeof b);
    b.f.m[0][0] = 0, b.f.m[0][1] = -1, b.f.m[0][3] = 1;
    b.f.m[1][0] = 1, b.f.m[1][1] = 0, b.f.m[1][3] = -1;
    b.f.m[2][2] = 1;
    m.Build(kind, Strip(kind), {0, 2, 1, 1, 2, 3, 2, 4, 3, 3, 4, 5});
    const float none[3] = {0, 0, 0};
    Draw(m, {}, none);
    Save(kind == 1 ? "strip-4bone" : kind == 2 ? "strip-8bone" : "strip-freebone");
    int c[3];
    // The first half lies along x.
    Rgb(PixelX(0.5f), PixelY(0.0f), c);
    EXPECT_EQ(c[0] + c[1] + c[2], 3 * 255);
    // The bent half: from (1, +-0.25) up to (0.75 .. 1.25, 1).
    Rgb(PixelX(1.0f), PixelY(0.75f), c);
    EXPECT_EQ(c[0] + c[1] + c[2], 3 * 255);
    Rgb(PixelX(0.9f), PixelY(0.5f), c);
    EXPECT_EQ(c[0] + c[1] + c[2], 3 * 255);
    // Nothing where the unbent strip would lie.
    Rgb(PixelX(1.75f), PixelY(0.0f), c);
    EXPECT_EQ(c[0] + c[1] + c[2], 0);
    Rgb(PixelX(1.0f), PixelY(1.2f), c);
    EXPECT_EQ(c[0] + c[1] + c[2], 0);
  }
}

// The special draw mode: the per-pixel pair is forced and shows view-space normals, unblended.
TEST_F(ModelD3D11Pixels, SpecialDrawModeShowsViewNormals) {
  Graphics_D3D11_ClearDrawScreen(nullptr);
  TestModel m;
  m.Build(1, model_test::Quad(-1, -1, 1, 1), model_test::kQuadIndices);
  m.material.BlendMode = 2;  // overridden: blending off
  m.material.BlendParam = 10;
  ModelState.SpecialDrawMode = 1;
  const float none[3] = {0, 0, 0};
  Draw(m, {}, none);
  ModelState.SpecialDrawMode = 0;
  int c[3];
  Rgb(PixelX(0.0f), PixelY(0.0f), c);
  // The normal (0, 0, -1) as n x 0.5 + 0.5.
  EXPECT_NEAR(c[0], 128, 1);
  EXPECT_NEAR(c[1], 128, 1);
  EXPECT_NEAR(c[2], 0, 1);
}

// A shadow map received: its depth texture holds 0 on the left half (everything behind it is in
// shadow) and 1 on the right; the light's diffuse drops out on the left half only.
TEST_F(ModelD3D11Pixels, ShadowMapsTakeTheLightAwayBehindTheirDepth) {
  const int handle = Handle_Add(HANDLE_TYPE_SHADOWMAP, 0, -1);
  ASSERT_GE(handle, 0);
  SHADOWMAP_RECORD* r = Graphics_GetShadowMapRecord(handle, 0);
  ASSERT_NE(r, nullptr);
  r->width = r->height = 16;
  // World x and y -2..2 onto the map, every point at depth 0.5.
  Math_MatrixSetIdentity(&r->lightViewProjection);
  r->lightViewProjection.m[0][0] = 0.5f;
  r->lightViewProjection.m[1][1] = 0.5f;
  r->lightViewProjection.m[2][2] = 0.0f;
  r->lightViewProjection.m[3][2] = 0.5f;
  ASSERT_EQ(Graphics_D3D11_CreateShadowMapTextures(r, 0), 0);
  D3D11_SHADOWMAP_TEXTURE* t = Graphics_D3D11_ShadowMapTexture(r);
  ASSERT_NE(t->view, nullptr);
  std::vector<float> depth(16 * 16);
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 16; ++x) depth[size_t(y * 16 + x)] = x < 8 ? 0.0f : 1.0f;
  Graphics_D3D11_ContextUpdateSubresource(t->texture, 0, nullptr, depth.data(), 16 * 4, 0);
  DrawState.shadowMapSlot[0] = handle;
  DrawState.shadowMapSlotCount = 1;
  Graphics_D3D11_ApplyShadowMapConstants();
  Graphics_D3D11_ApplyShadowMapMatrices();
  for (int lights : {1, 4}) {
    SCOPED_TRACE(lights);
    Graphics_D3D11_ClearDrawScreen(nullptr);
    TestModel m;
    m.material.Ambient[0] = m.material.Ambient[1] = m.material.Ambient[2] = 1.0f;
    m.Build(0, model_test::Quad(-2, -2, 2, 2), model_test::kQuadIndices);
    std::vector<Light> l(size_t(lights), Light{3, {0.6f / lights, 0.6f / lights, 0.6f / lights}, {0, 0, 0}, {0, 0, 1}});
    const float global[3] = {0.2f, 0.2f, 0.2f};
    Draw(m, l, global);
    int c[3];
    Rgb(PixelX(-1.0f), PixelY(0.5f), c);
    // Per pixel, lights 3 and above cast no shadow of the map.
    const float left = lights == 1 ? 0.2f : 0.2f + 0.6f / 4;
    EXPECT_NEAR(c[0], left * 255.0f, 3.0f);
    Rgb(PixelX(1.0f), PixelY(0.5f), c);
    EXPECT_NEAR(c[0], 0.8f * 255.0f, 3.0f);
  }
  DrawState.shadowMapSlot[0] = 0;
  DrawState.shadowMapSlotCount = 0;
  Handle_Delete(handle);
}

// Fog by view depth: at z 5 linear fog from 0 to 10 is half, exp fog with density 0.1 is e^-0.5.
TEST_F(ModelD3D11Pixels, FogMixesTheFogColourByDepth) {
  for (int mode : {3, 1}) {
    SCOPED_TRACE(mode);
    Graphics_D3D11_ClearDrawScreen(nullptr);
    TestModel m;
    m.Build(0, model_test::Quad(-1, -1, 1, 1), model_test::kQuadIndices);
    const float none[3] = {0, 0, 0};
    Draw(m, {}, none, false, mode);
    const float f = mode == 3 ? 0.5f : std::exp(-0.5f);
    int c[3];
    Rgb(PixelX(0.0f), PixelY(0.0f), c);
    EXPECT_NEAR(c[0], 255.0f * f, 2.0f);
    EXPECT_NEAR(c[2], 255.0f, 2.0f);
  }
}

// Toon type 1 on a flat face: the diffuse at full brightness in the hue of material x light (the
// volume texture's rule), modulated by the grey gradation at the brightest lit channel.
TEST_F(ModelD3D11Pixels, ToonDiffuseTakesMaximumBrightnessAndTheGradation) {
  Graphics_D3D11_ClearDrawScreen(nullptr);
  TestModel m;
  m.materialBase.Type = MDL_MATERIAL_TOON1;
  const float md[3] = {1.0f, 0.5f, 0.25f};
  std::memcpy(m.material.Diffuse, md, 12);
  m.material.Ambient[0] = m.material.Ambient[1] = m.material.Ambient[2] = 0.5f;
  m.material.ToonDiffuseTexture = -2;  // the grey gradation
  m.material.ToonDiffuseBlendType = 2;  // modulates
  m.Build(0, model_test::Quad(-2, -2, 2, 2), model_test::kQuadIndices);
  // N.L 0.5: light diffuse x N.L x material = (0.5, 0.25, 0.125); ambient 0.4 x 0.5 = 0.2.
  const float c60 = 0.5f, s60 = std::sqrt(0.75f);
  const float global[3] = {0.4f, 0.4f, 0.4f};
  Draw(m, {{3, {1, 1, 1}, {0, 0, 0}, {s60, 0.0f, c60}}}, global);
  Save("toon-flat");
  uint8_t kr, kg, kb;
  Graphics_FillMaxBrightnessTable(128, 64, 32, &kr, &kg, &kb);
  const float k[3] = {kr / 255.0f, kg / 255.0f, kb / 255.0f};
  const float gradation = 0.7f;  // u = 0.5 + 0.2
  int c[3];
  Rgb(PixelX(0.3f), PixelY(0.2f), c);
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(c[i], md[i] * k[i] * gradation * 255.0f, 4.0f) << i;
}

// The model tests' stock meshes, built as handles with their vertex-buffer groups made by the
// back end's set-up, drawn by the mesh drawing.
TEST_F(ModelD3D11Pixels, StockMeshesDrawWhereAndHowTheyShould) {
  auto translation = [](MDL_MATRIX* m, float x, float y, float z) {
    std::memset(m, 0, sizeof *m);
    m->f.m[0][0] = m->f.m[1][1] = m->f.m[2][2] = 1.0f;
    m->f.m[0][3] = x, m->f.m[1][3] = y, m->f.m[2][3] = z;
  };
  auto covered = [](float x, float y) {
    int c[3];
    Rgb(PixelX(x), PixelY(y), c);
    return c[0] + c[1] + c[2] > 0;
  };
  const float none[3] = {0, 0, 0};
  {
    // The lit cube, its face toward the camera at N.L 0.8.
    mdltest::ModelSpec spec = mdltest::LitCube();
    spec.frames[0].world[2][3] = 5.0f;
    spec.frames[0].neverCull = 1;
    mdltest::Built b = mdltest::Build(spec);
    ASSERT_GE(b.model, 0);
    ASSERT_EQ(Model_HwSetupVertexBuffers(b.base, 1, 0), 0);
    Graphics_D3D11_ClearDrawScreen(nullptr);
    translation(&b.M->Frames[0].World, 0, 0, 5);
    Model_RefreshDrawState(nullptr, &b.M->Meshes[0]);
    Draw(b.M, &b.M->Meshes[0], {{3, {0.5f, 0.75f, 1.0f}, {0, 0, 0}, {0.6f, 0.0f, 0.8f}}}, none, true);
    Save("stock-lit-cube");
    int c[3];
    Rgb(PixelX(0.2f), PixelY(-0.3f), c);
    EXPECT_NEAR(c[0], 0.5f * 0.8f * 255.0f, 3.0f);
    EXPECT_NEAR(c[1], 0.75f * 0.8f * 255.0f, 3.0f);
    EXPECT_NEAR(c[2], 1.0f * 0.8f * 255.0f, 3.0f);
    EXPECT_FALSE(covered(1.2f, 0.0f));
    Handle_Delete(b.model);
    Handle_Delete(b.base);
  }
  // The strips: bone 1 one unit above bone 0, weights blending along x (y + x / 4 at the end).
  for (const auto& [name, spec] : {std::pair{"4bone", mdltest::TwoBoneStrip()}, {"8bone", mdltest::EightBoneStrip()},
                                   {"freebone", mdltest::FreeBoneStrip()}}) {
    SCOPED_TRACE(name);
    mdltest::Built b = mdltest::Build(spec);
    ASSERT_GE(b.model, 0);
    ASSERT_EQ(Model_HwSetupVertexBuffers(b.base, 1, 0), 0);
    const int bones = spec.matrices;
    translation(&b.M->Matrices[0], -2, 0, 5);
    for (int k = 1; k < bones; ++k) translation(&b.M->Matrices[k], -2, 1, 5);
    Graphics_D3D11_ClearDrawScreen(nullptr);
    Model_RefreshDrawState(nullptr, &b.M->Meshes[0]);
    Draw(b.M, &b.M->Meshes[0], {}, none);
    Save((std::string("stock-strip-") + name).c_str());
    EXPECT_TRUE(covered(-1.9f, 0.5f));
    EXPECT_TRUE(covered(1.9f, 1.8f));
    EXPECT_FALSE(covered(1.9f, 0.3f));
    EXPECT_FALSE(covered(0.0f, 1.6f));
    Handle_Delete(b.model);
    Handle_Delete(b.base);
  }
  {
    // Three packed copies side by side in one batch.
    mdltest::Built b = mdltest::Build(mdltest::PackedQuad(3));
    ASSERT_GE(b.model, 0);
    ASSERT_EQ(Model_HwSetupVertexBuffers(b.base, 1, 0), 0);
    b.M->QueuedCopies = 3;
    for (int c = 0; c < 3; ++c) {
      float* m = b.M->PackedMatrices + 12 * c;
      std::memset(m, 0, 48);
      m[0] = m[5] = m[10] = 1.0f;
      m[3] = -2.5f + 2.5f * float(c);
      m[11] = 5.0f;
    }
    Graphics_D3D11_ClearDrawScreen(nullptr);
    Model_RefreshDrawState(nullptr, &b.M->Meshes[0]);
    Draw(b.M, &b.M->Meshes[0], {}, none);
    Save("stock-packed");
    for (float x : {-2.5f, 0.0f, 2.5f}) EXPECT_TRUE(covered(x, 0.0f)) << x;
    for (float x : {-1.25f, 1.25f, 3.75f}) EXPECT_FALSE(covered(x, 0.0f)) << x;
    Handle_Delete(b.model);
    Handle_Delete(b.base);
  }
  {
    // Half-transparent white over black.
    mdltest::Built b = mdltest::Build(mdltest::SemiTransparentQuad());
    ASSERT_GE(b.model, 0);
    ASSERT_EQ(Model_HwSetupVertexBuffers(b.base, 1, 0), 0);
    translation(&b.M->Frames[0].World, 0, 0, 5);
    Graphics_D3D11_ClearDrawScreen(nullptr);
    Model_RefreshDrawState(nullptr, &b.M->Meshes[0]);
    Draw(b.M, &b.M->Meshes[0], {}, none);
    int c[3];
    Rgb(PixelX(0.0f), PixelY(0.0f), c);
    EXPECT_NEAR(c[1], 128, 2);
    Handle_Delete(b.model);
    Handle_Delete(b.base);
  }
}

// A cube of side 2 at z 5 with corner normals, drawn toon with an orange outline: the surface in
// the middle, the outline in a ring around it.
TEST_F(ModelD3D11Pixels, ToonCubeOutline) {
  std::vector<Vertex> v;
  for (int i = 0; i < 8; ++i) {
    const float x = i & 1 ? 1.0f : -1.0f, y = i & 2 ? 1.0f : -1.0f, z = i & 4 ? 1.0f : -1.0f;
    const float s = 1.0f / std::sqrt(3.0f);
    v.push_back(Vertex{{x, y, 5.0f + z}, {x * s, y * s, z * s}, {0}, {1.0f}});
  }
  // Faces wound clockwise seen from outside.
  const std::vector<uint16_t> faces = {0, 2, 1, 1, 2, 3,  // z -1 (facing the camera)
                                       4, 5, 6, 6, 5, 7,  // z +1
                                       0, 1, 4, 4, 1, 5,  // y -1
                                       2, 6, 3, 3, 6, 7,  // y +1
                                       0, 4, 2, 2, 4, 6,  // x -1
                                       1, 3, 5, 5, 3, 7};  // x +1
  Graphics_D3D11_ClearDrawScreen(nullptr);
  TestModel m;
  m.materialBase.Type = MDL_MATERIAL_TOON1;
  m.material.OutlineWidth = 0.6f;
  m.material.OutlineColor[0] = 1.0f;
  m.material.OutlineColor[1] = 0.5f;
  m.material.OutlineColor[2] = 0.0f;
  m.material.Ambient[0] = m.material.Ambient[1] = m.material.Ambient[2] = 0.5f;
  m.meshBase.CullMode = 1;
  m.Build(0, v, faces, faces);
  const float dir[3] = {0.0f, 0.0f, 1.0f};
  const float global[3] = {0.2f, 0.2f, 0.2f};
  Draw(m, {{3, {0.8f, 0.8f, 0.8f}, {0, 0, 0}, {dir[0], dir[1], dir[2]}}}, global, true);
  Save("toon-cube-outline");
  int c[3];
  Rgb(PixelX(1.15f), PixelY(0.0f), c);
  EXPECT_NEAR(c[0], 255, 1);
  EXPECT_NEAR(c[1], 128, 1);
  EXPECT_NEAR(c[2], 0, 1);
  Rgb(PixelX(0.0f), PixelY(-1.15f), c);
  EXPECT_NEAR(c[1], 128, 1);
  // The face itself is the surface, not the outline.
  Rgb(PixelX(0.0f), PixelY(0.0f), c);
  EXPECT_GT(c[2], 0);
  // Far outside: nothing.
  Rgb(PixelX(2.5f), PixelY(0.0f), c);
  EXPECT_EQ(c[0] + c[1] + c[2], 0);
}

// Three-dimensional drawing of VTX3D_NORMAL vertices through the three-dimensional table: lit by
// one directional light per vertex and by four per pixel, the same colour.
TEST_F(ModelD3D11Pixels, LitThreeDimensionalVerticesShowAmbientPlusDiffuse) {
  struct V3 {
    float p[3], n[3];
    uint32_t diffuse, specular;
    float uv[4];
  };
  const uint32_t colour = 0xFFFFCC99;  // vertex diffuse (1, 0.8, 0.6)
  std::vector<V3> v;
  for (const auto& c : {std::pair{-2.0f, 2.0f}, {2.0f, 2.0f}, {-2.0f, -2.0f}, {2.0f, -2.0f}})
    v.push_back(V3{{c.first, c.second, 5.0f}, {0, 0, -1}, colour, 0xFF000000u, {0.5f, 0.5f, 0.5f, 0.5f}});
  const uint16_t indices[6] = {0, 1, 2, 2, 1, 3};
  const float md[3] = {1.0f, 0.8f, 0.6f}, ld[3] = {0.5f, 0.75f, 1.0f}, ma = 0.3f, ga = 0.1f, la = 0.2f;
  for (int lights : {1, 4}) {
    SCOPED_TRACE(lights);
    Graphics_D3D11_ClearDrawScreen(nullptr);
    TestModel m;  // only for the camera and light set-up of Draw
    std::vector<Light> l;
    for (int i = 0; i < lights; ++i)
      l.push_back({3, {ld[0] / lights, ld[1] / lights, ld[2] / lights}, {la / lights, la / lights, la / lights},
                   {0.6f, 0.0f, 0.8f}});
    const float global[3] = {ga, ga, ga};
    Draw(m, l, global);
    D3D11_MATERIAL_CACHE material = {};
    material.diffuse[3] = 1.0f;
    material.ambient[0] = material.ambient[1] = material.ambient[2] = ma;
    Graphics_D3D11_StateSetMaterial(&material);
    Graphics_D3D11_StateSetDiffuseFromVertex(1);
    Graphics_D3D11_StateSetSpecularEnable(0);
    MATRIX_F identity;
    Math_MatrixSetIdentity(&identity);
    Graphics_D3D11_SetWorldMatrix(&identity);
    ID3D11ShaderResourceView* white = Model_D3D11_GetNoTextureView();
    ASSERT_NE(white, nullptr);
    Graphics_D3D11_StateSetPSResources(0, 1, &white);
    ASSERT_EQ(Graphics_D3D11_DrawUserIndexedVertices(VTX3D_NORMAL_TYPE, D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST, v.data(), 4,
                                                     indices, 6, DXGI_FORMAT_R16_UINT, 1),
              0);
    if (lights == 1) Save("three-dimensional");
    int got[3];
    Rgb(PixelX(0.5f), PixelY(-0.5f), got);
    for (int c = 0; c < 3; ++c)
      EXPECT_NEAR(got[c], std::fmin(1.0f, md[c] * ld[c] * 0.8f + la * ma + ga * ma) * 255.0f, 3.0f) << c;
  }
}

}  // namespace
}  // namespace VuZor
