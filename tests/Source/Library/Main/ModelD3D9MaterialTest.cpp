// The Direct3D 9 model drawing's material and stage set-up (the library started on the recording
// device): blending and the texture factor, the refusal of transparent meshes, specular and lighting,
// the shader selection's arithmetic, and the stages of the programmable and the fixed-function path
// and of the outline.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "ModelD3D9TestLibrary.h"
#include "ModelTestBuilder.h"
#include "PrivateFolder.h"
#include "RoVirozeruD3D9Pipeline.h"
#include "RoVirozeruLight.h"
#include "RoVirozeruState.h"
#include "Windows/ZaDezozD3D9.h"

namespace VuZor {
namespace {

// Runs the steps that prepare a model draw one by one and reads what they leave in the draw info,
// in D3D9State and in the shader constant layers, not in recorded device calls. The fixture builds
// a toon cube with numbered textures; a test then changes material, mesh or frame fields and calls
// the steps. Model_D3D9_PrepareMeshDraw comes first and fills the info that
// Model_D3D9_SetupMeshStates goes on with, and an outline runs Model_D3D9_BeginOutline before
// Model_D3D9_SetupOutlineStates. Where a test skips the preparation it fills the needed info
// fields by hand. The back end, light, model and draw states are globals, so values that matter
// are set before each call and several are put back afterwards.
const ::testing::Environment* const g_folder = vztest::UsePrivateFolder("modeld3d9materialtest");

// FreshInfo puts this in the operation and argument fields of its stages. It equals none of the
// codes below, so a field that the stage set-up skipped prints as 65535 and cannot pass for an
// expected operation.
constexpr uint16_t L = 0xFFFF;
// Arguments and operations of the stage records.
enum : uint16_t { DIF = 0, CUR = 1, TEX = 2, TFA = 3, SPE = 4, TMP = 5 };
// The values are Direct3D's D3DTOP codes, and those above its D3DTA argument codes. BTA, BFA and
// BCA mix their two arguments by the alpha of the texture, of the texture factor and of the
// current colour: first x alpha + second x (1 - alpha).
enum : uint16_t { DISABLE = 1, SEL1 = 2, MOD = 4, MOD2X = 5, ADD = 7, BTA = 13, BFA = 14, BCA = 16 };

// A stage record's operations as text: "alphaOp(a1,a2) colorOp(c1,c2)".
std::string OpsOf(const MDL_D3D9_STAGE& s) {
  // A modulate of texture and diffuse for both halves reads "4(2,0) 4(2,0)", alpha first. The
  // texture, the coordinate set and the result target are not in the text, so tests compare those
  // separately.
  return std::to_string(s.alphaOp) + "(" + std::to_string(s.alphaArg1) + "," + std::to_string(s.alphaArg2) + ") " +
         std::to_string(s.colorOp) + "(" + std::to_string(s.colorArg1) + "," + std::to_string(s.colorArg2) + ")";
}
// Goes through OpsOf, so the expected and the actual text share one format and a mismatch can only
// come from the numbers. The argument order is alpha then colour, the order of the text.
std::string Ops(uint16_t alphaOp, uint16_t a1, uint16_t a2, uint16_t colorOp, uint16_t c1, uint16_t c2) {
  MDL_D3D9_STAGE s{};
  s.alphaOp = alphaOp, s.alphaArg1 = a1, s.alphaArg2 = a2, s.colorOp = colorOp, s.colorArg1 = c1, s.colorArg2 = c2;
  return OpsOf(s);
}

// An info whose fields all say "leave" or hold a marker, as a drawing might hand it over.
MDL_D3D9_MESH_DRAW_INFO FreshInfo() {
  // The markers must be written after the zeroing. What has no marker starts at 0, so a test
  // expecting 0 there cannot tell a written value from a skipped one.
  MDL_D3D9_MESH_DRAW_INFO info;
  std::memset(&info, 0, sizeof info);
  // 77 is no Direct3D blend factor or operation, so finding it afterwards proves that the field
  // was left alone.
  info.alphaBlendEnable = 77, info.srcBlend = 77, info.destBlend = 77, info.blendOp = 77;
  for (MDL_D3D9_STAGE& s : info.stages) {
    // -1 rather than 0 here, because coordinate set 0 and "not to the temporary register" are real
    // results that tests expect.
    s.texture = 0, s.texCoordIndex = -1, s.resultToTemp = -1;
    s.alphaArg1 = s.alphaArg2 = s.alphaOp = s.colorArg1 = s.colorArg2 = s.colorOp = L;
  }
  return info;
}

// Each kind of constant has four layers in a row and this reads the third. A register is four
// floats or 16 bytes, so register 88 starts at byte 1408. The pointer looks into the live layer,
// not at a copy: reading eight floats from it covers two registers, and a later upload changes
// what it shows.
const float* Layer2(int kind, int reg) {
  return reinterpret_cast<const float*>(D3D9ShaderConstants.layers[kind * 4 + 2].values + reg * 16);
}

// Owns one model and its base through b_. mesh_ and m_ only point into that model, so they are
// valid from a Rebuild to the next Drop, and a test that rebuilds must read them again.
class ModelD3D9Material : public mdltest::D3D9Library {
 protected:
  void SetUp() override {
    D3D9Library::SetUp();
    Start();
    // A failed ASSERT inside Start returns from Start alone, so without this check the set-up
    // would go on to build a model on a library that did not start.
    if (HasFatalFailure()) return;
    // Three textures whose graphs are told apart by number.
    spec_ = mdltest::ToonCube();
    // Indexes 0 to 3 become valid for the material's texture references; Rebuild numbers them 1001
    // to 1004.
    spec_.textures.resize(4);
    Rebuild();
  }
  // The model goes before the base class ends its part. The globals are cleared here and not only
  // in the tests, because a failed ASSERT leaves a test before its own clean-up.
  void TearDown() override {
    Drop();
    ModelState.UseUserShaders = 0;
    for (int& slot : DrawState.userShaderTexture) slot = 0;
    DrawState.shadowMapDrawing = 0;
    DrawState.shadowMapSlot[0] = 0;
    D3D9Library::TearDown();
  }
  void Drop() {
    if (b_.model >= 0) Handle_Delete(b_.model);
    if (b_.base >= 0) Handle_Delete(b_.base);
    // Forgets the deleted handles, so that the Drop in TearDown after one in Rebuild does not
    // delete them twice.
    b_ = {};
  }
  void Rebuild() {
    Drop();
    b_ = mdltest::Build(spec_);
    ASSERT_GE(b_.model, 0);
    // Plain numbers, not graphs that exist: they only have to turn up again in the stage records,
    // where 1003 means texture index 2.
    for (int i = 0; i < b_.B->TextureCount; ++i) b_.B->Textures[i].Graph = 1001 + i;
    mesh_ = &b_.M->Meshes[0];
    // The effective values are written by hand in these tests. The opacity scales the alpha of the
    // texture factor, so anything below 1 would add a fading stage to the fixed-function path.
    mesh_->Effective.Opacity = 1.0f;
    m_ = mesh_->Material;
  }
  MDL_MESH* mesh_ = nullptr;
  MDL_MATERIAL* m_ = nullptr;
  // Kept so that Rebuild can produce the unchanged model again after a test has altered the built
  // one.
  mdltest::ModelSpec spec_;
  mdltest::Built b_;
};

// ---- Material, blending and factor ---------------------------------------------------------------------

TEST_F(ModelD3D9Material, BlendModesTakeTheirFactorsOnTheSurfaceAndOnTheOutline) {
  // The outline columns show two differences from the surface: multiply-alpha does not turn its
  // source factor into ONE (mode 1 stays 5, 6, D3D's source alpha and inverse source alpha), and
  // modes 3 and 14 leave its fields alone. Mode 0 copies the current 9, 8, 4 with blending off,
  // while modes 7 and 15 write nothing for either.
  struct Case {
    int mode, mul, shadow;
    int enable, src, dst, op;  // 77: left as it was
    int outlineEnable, outlineSrc, outlineDst, outlineOp;
  } cases[] = {
      {0, 0, 0, 0, 9, 8, 4, 0, 9, 8, 4},
      {1, 0, 0, 1, D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA, D3DBLENDOP_ADD, 1, 5, 6, 1},
      {1, 1, 0, 1, D3DBLEND_ONE, D3DBLEND_INVSRCALPHA, D3DBLENDOP_ADD, 1, 5, 6, 1},
      {2, 1, 0, 1, D3DBLEND_ONE, D3DBLEND_ONE, D3DBLENDOP_ADD, 1, 5, 2, 1},
      {3, 0, 0, 1, D3DBLEND_SRCALPHA, D3DBLEND_ONE, D3DBLENDOP_REVSUBTRACT, 77, 77, 77, 77},
      {4, 0, 0, 1, D3DBLEND_ZERO, D3DBLEND_SRCCOLOR, D3DBLENDOP_ADD, 1, 1, 3, 1},
      {11, 1, 0, 1, D3DBLEND_ZERO, D3DBLEND_SRCCOLOR, D3DBLENDOP_ADD, 1, 1, 3, 1},
      {10, 1, 0, 1, D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA, D3DBLENDOP_ADD, 1, 5, 6, 1},
      {14, 0, 0, 1, D3DBLEND_ONE, D3DBLEND_ZERO, D3DBLENDOP_ADD, 77, 77, 77, 77},
      {7, 0, 0, 77, 77, 77, 77, 77, 77, 77, 77},
      {15, 0, 0, 77, 77, 77, 77, 77, 77, 77, 77},
      {1, 0, 1, 0, 9, 8, 4, 1, 5, 6, 1},  // into a shadow map: no blending
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("mode " + std::to_string(c.mode) + " mul " + std::to_string(c.mul) + " shadow " +
                 std::to_string(c.shadow));
    m_->BlendMode = c.mode;
    b_.M->MulAlphaToColor = static_cast<uint8_t>(c.mul);
    DrawState.shadowMapDrawing = c.shadow;
    // The back end's current blend, which mode 0 keeps.
    D3D9State.srcBlend = 9, D3D9State.destBlend = 8, D3D9State.blendOp = 4;
    D3D9_MODEL_SHADER_SELECTION sel{};
    MDL_D3D9_MESH_DRAW_INFO info = FreshInfo();
    int specular = -1;
    // A value other than 0, so that the 0 expected while drawing into a shadow map must come from
    // the preparation.
    b_.B->Meshes[0].CullMode = 2;
    ASSERT_TRUE(Model_D3D9_PrepareMeshDraw(&sel, &info, mesh_, &specular));
    // Cleared before the outline begins, which is why the shadow row still expects its outline to
    // be blended with 5, 6, 1.
    DrawState.shadowMapDrawing = 0;
    EXPECT_EQ(D3D9State.cullMode, c.shadow ? 0 : 2);  // no culling into a shadow map
    EXPECT_EQ(info.alphaBlendEnable, c.enable);
    EXPECT_EQ(info.srcBlend, c.src);
    EXPECT_EQ(info.destBlend, c.dst);
    EXPECT_EQ(info.blendOp, c.op);
    EXPECT_EQ(info.separateAlphaBlendEnable, 0);
    // FreshInfo zeroed these two, so -1 shows that the preparation wrote them.
    EXPECT_EQ(info.srcBlendAlpha, -1);
    EXPECT_EQ(info.blendOpAlpha, -1);
    MDL_D3D9_MESH_DRAW_INFO outline = FreshInfo();
    // Set again so that mode 0 finds the same 9, 8, 4 for the outline, whatever the surface's
    // preparation did to the state.
    D3D9State.srcBlend = 9, D3D9State.destBlend = 8, D3D9State.blendOp = 4;
    Model_D3D9_BeginOutline(&outline, mesh_, 0.5f);
    EXPECT_EQ(outline.alphaBlendEnable, c.outlineEnable);
    EXPECT_EQ(outline.srcBlend, c.outlineSrc);
    EXPECT_EQ(outline.destBlend, c.outlineDst);
    EXPECT_EQ(outline.blendOp, c.outlineOp);
  }
}

TEST_F(ModelD3D9Material, TheTextureFactorCarriesTheBlendParameterTimesTheOpacity) {
  // An override of -1 means the material's own parameter; 128 replaces the 255 and gives the alpha
  // byte 0x80. The three colour bytes stay 0xFF. Opacity 0 gives alpha 0 but is not refused: the
  // refusal looks at the diffuse alpha, not at the opacity.
  struct Case {
    int param, override;
    float opacity;
    uint32_t factor;
  } cases[] = {
      {255, -1, 1.0f, 0xFFFFFFFFu},
      {255, -1, 0.5f, 0x7FFFFFFFu},  // 127.5 truncated
      {255, 128, 1.0f, 0x80FFFFFFu},
      {100, -1, 0.0f, 0x00FFFFFFu},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.param) + " " + std::to_string(c.override) + " " + std::to_string(c.opacity));
    m_->BlendParam = c.param;
    mesh_->BlendParamOverride = c.override;
    mesh_->Effective.Opacity = c.opacity;
    m_->AlphaTestEnable = 1, m_->AlphaTestFunc = D3DCMP_GREATER, m_->AlphaTestRef = 12;
    D3D9_MODEL_SHADER_SELECTION sel{};
    MDL_D3D9_MESH_DRAW_INFO info = FreshInfo();
    int specular = 0;
    ASSERT_TRUE(Model_D3D9_PrepareMeshDraw(&sel, &info, mesh_, &specular));
    EXPECT_EQ(static_cast<uint32_t>(info.textureFactor), c.factor);
    EXPECT_EQ(info.alphaTestEnable, 1);
    EXPECT_EQ(info.alphaFunc, D3DCMP_GREATER);
    EXPECT_EQ(info.alphaRef, 12);
    MDL_D3D9_MESH_DRAW_INFO outline = FreshInfo();
    Model_D3D9_BeginOutline(&outline, mesh_, 1.0f);
    EXPECT_EQ(static_cast<uint32_t>(outline.textureFactor), c.factor);
  }
}

TEST_F(ModelD3D9Material, MaterialColoursScaledAndATransparentMeshRefusedBeforeAnyState) {
  // Halving a float is exact, so the scaled values can be compared for equality, 0.8 giving 0.4
  // included.
  const float diffuse[4] = {0.5f, 0.25f, 1.0f, 0.8f};
  std::memcpy(m_->Diffuse, diffuse, 16);
  m_->Specular[0] = 0.5f;
  m_->Power = 7;
  m_->TypeParam[0] = 11, m_->TypeParam[3] = -4;
  mesh_->Effective.ColorScaleSet = 1;
  for (float& s : mesh_->Effective.ColorScale) s = 0.5f;
  D3D9_MODEL_SHADER_SELECTION sel{};
  MDL_D3D9_MESH_DRAW_INFO info = FreshInfo();
  int specular = 0;
  // Cleared first, so the 1 checked below must come from this preparation, which tells the
  // lighting code that the material is new.
  LightState.materialChanged = 0;
  ASSERT_TRUE(Model_D3D9_PrepareMeshDraw(&sel, &info, mesh_, &specular));
  const D3DMATERIAL9& d = D3D9State.material;
  EXPECT_EQ(std::vector<float>({d.Diffuse.r, d.Diffuse.g, d.Diffuse.b, d.Diffuse.a}),
            std::vector<float>({0.25f, 0.125f, 0.5f, 0.4f}));
  EXPECT_EQ(d.Specular.r, 0.25f);
  EXPECT_EQ(d.Power, 7.0f);
  EXPECT_EQ(D3D9State.materialExtension[0], 11u);
  EXPECT_EQ(D3D9State.materialExtension[3], static_cast<uint32_t>(-4));
  EXPECT_EQ(LightState.materialChanged, 1);
  EXPECT_EQ(D3D9State.cullMode, mesh_->Base->CullMode);
  // Diffuse alpha x scale at 1e-7 or below: refused with nothing set.
  struct Case {
    int scaled;
    float scale, alpha;
  } refused[] = {{1, 1e-7f, 1.0f}, {1, 1.0f, 0.0f}, {0, 1.0f, 1e-7f}, {0, 5.0f, 0.0f}};
  for (const Case& c : refused) {
    SCOPED_TRACE(std::to_string(c.scaled) + " " + std::to_string(c.scale) + " " + std::to_string(c.alpha));
    mesh_->Effective.ColorScaleSet = static_cast<uint8_t>(c.scaled);
    mesh_->Effective.ColorScale[3] = c.scale;
    m_->Diffuse[3] = c.alpha;
    const D3DMATERIAL9 before = D3D9State.material;
    // Set to a value the mesh does not use, so that a cull mode written before the refusal would
    // show.
    D3D9State.cullMode = 5;
    MDL_D3D9_MESH_DRAW_INFO untouched = FreshInfo();
    // The members are filled in the order V, P, B, Q, so P starts at 2 and must still be 2 after
    // the refusal.
    D3D9_MODEL_SHADER_SELECTION s{1, 2, 3, 4};
    EXPECT_FALSE(Model_D3D9_PrepareMeshDraw(&s, &untouched, mesh_, &specular));
    EXPECT_EQ(std::memcmp(&before, &D3D9State.material, sizeof before), 0);
    EXPECT_EQ(D3D9State.cullMode, 5);
    EXPECT_EQ(untouched.srcBlend, 77);
    EXPECT_EQ(s.P, 2);
  }
}

TEST_F(ModelD3D9Material, SpecularVertexColoursAndLightingByMaterialType) {
  // Specular turns on when red, green or blue is above 1e-5: 2e-5 passes, 1e-5 does not, and an
  // alpha of 1 does not count. Taking it from the vertices turns it on for type 0 even with a
  // black colour. Types 1 and 2 without shaders turn it off and read both colours from the
  // vertices. Only type 0 keeps the lighting on.
  struct Case {
    int type, shadersReady, fromVertex;
    int channel;  // of the specular colour given the value
    float value;
    int specular, diffuseSource, specularSource, lighting;
  } cases[] = {
      {0, 1, 0, 0, 0.0f, 0, 0, 0, 1},  {0, 1, 0, 0, 2e-5f, 1, 0, 0, 1}, {0, 1, 0, 0, 1e-5f, 0, 0, 0, 1},
      {0, 1, 0, 1, 2e-5f, 1, 0, 0, 1}, {0, 1, 0, 2, 2e-5f, 1, 0, 0, 1}, {0, 1, 0, 3, 1.0f, 0, 0, 0, 1},
      {0, 1, 1, 0, 0.0f, 1, 0, 1, 1},  {1, 1, 0, 0, 0.5f, 1, 0, 0, 0},  {1, 0, 0, 0, 0.5f, 0, 1, 1, 0},
      {2, 0, 1, 0, 0.0f, 0, 1, 1, 0},  {5, 0, 0, 0, 0.5f, 1, 0, 0, 0},  {8, 1, 0, 0, 0.0f, 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.type) + " ready " + std::to_string(c.shadersReady) + " channel " +
                 std::to_string(c.channel) + " " + std::to_string(c.value));
    m_->Base->Type = c.type;
    for (float& v : m_->Specular) v = 0.0f;
    m_->Specular[c.channel] = c.value;
    // Turned on before every row, so the 0 expected for the other types is written by the
    // preparation and not left from the row before.
    Graphics_D3D9_SetLightingEnable(1);
    b_.B->Meshes[0].SpecularFromVertex = c.fromVertex;
    // With the mesh not asking for vertex diffuse, a diffuse source of 1 can only come from the
    // material type and the absent shaders.
    b_.B->Meshes[0].DiffuseFromVertex = 0;
    D3D9Front.shadersAvailable = c.shadersReady;
    D3D9_MODEL_SHADER_SELECTION sel{};
    MDL_D3D9_MESH_DRAW_INFO info = FreshInfo();
    int specular = -1;
    ASSERT_TRUE(Model_D3D9_PrepareMeshDraw(&sel, &info, mesh_, &specular));
    // Put back before the checks, since this flag is global and the fixture's TearDown does not
    // restore it.
    D3D9Front.shadersAvailable = 1;
    EXPECT_EQ(specular, c.specular);
    EXPECT_EQ(D3D9State.specularEnable, c.specular);
    EXPECT_EQ(D3D9State.diffuseFromVertex, c.diffuseSource);
    EXPECT_EQ(D3D9State.specularFromVertex, c.specularSource);
    EXPECT_EQ(D3D9State.lighting, c.lighting);
  }
}

TEST_F(ModelD3D9Material, TheShaderSelectionGainsAndLosesItsDigitsByTheMaterial) {
  // V digits from the lowest: 2, 20, 4, 2, 12 (at 320), 3 (at 3840); P: 2, 10; Q: 2, 84.
  const int V0 = 1 + 2 * 13 + 40 * 3 + 160 * 1 + 320 * 7 + 3840 * 2 + 11520 * 1;
  // With V0 = 21747, these are P0 = 1 + 18 + 100 = 119 and Q0 = 1 + 166 + 504 = 671. Each digit is
  // multiplied by the product of the ranges below it, so a material feature adds a fixed amount
  // and the rows can write their results as sums. The unlit row removes digits instead: V drops to
  // 2240 + 11520 = 13760.
  const int P0 = 1 + 2 * 9 + 20 * 5, Q0 = 1 + 2 * 83 + 168 * 3, B0 = 6;
  struct Case {
    const char* name;
    int type;
    // A plain function pointer, which lambdas convert to only without captures. That is why the
    // material and its base come in as arguments, after Rebuild has replaced them.
    void (*setup)(MDL_MATERIAL* m, MDL_MATERIAL_BASE* mb);
    int V, P, B, Q;
  } cases[] = {
      {"unlit type 5: lighting digits stripped", 5, [](MDL_MATERIAL*, MDL_MATERIAL_BASE*) {},
       320 * 7 + 11520, 1 + 20 * 5 + 230400 * 5, B0, 1 + 168 * 3},
      {"type 0 plain", 0, [](MDL_MATERIAL*, MDL_MATERIAL_BASE*) {}, V0, P0, B0, Q0},
      {"toon 1, diffuse blend 2, specular blend 1 with specular", 1,
       [](MDL_MATERIAL* m, MDL_MATERIAL_BASE*) {
         // P becomes 119 + 1920 + 160 + 80 + 1 = 2280. In the next row the specular blend type is
         // still 1 but the specular colour is not set, and P gains only the 1920 of the toon type.
         m->ToonDiffuseBlendType = 2, m->ToonSpecularBlendType = 1, m->Specular[1] = 1.0f;
       },
       V0 + 1, P0 + 1920 + 160 + 80 + 1, B0, Q0 + 161280 + 1344 + 672 + 1},
      {"toon 1, specular blend 1 without specular", 1,
       [](MDL_MATERIAL* m, MDL_MATERIAL_BASE*) { m->ToonSpecularBlendType = 1; }, V0, P0 + 1920, B0, Q0 + 161280},
      {"toon 2, sphere multiply", 2,
       [](MDL_MATERIAL* m, MDL_MATERIAL_BASE*) { m->SphereMapTexture = 2, m->SphereMapBlendType = 2; }, V0,
       P0 + 2880 + 320, B0, Q0 + 169344 + 2688},
      {"toon 2, sphere add", 2,
       [](MDL_MATERIAL* m, MDL_MATERIAL_BASE*) { m->SphereMapTexture = 2, m->SphereMapBlendType = 1; }, V0,
       P0 + 2880 + 640, B0, Q0 + 169344 + 5376},
      {"toon 2, no sphere", 2, [](MDL_MATERIAL* m, MDL_MATERIAL_BASE*) { m->SphereMapBlendType = 1; }, V0, P0 + 2880,
       B0, Q0 + 169344},
      {"second texture modulate x2, normal map, specular map", 0,
       [](MDL_MATERIAL* m, MDL_MATERIAL_BASE* mb) {
         // Blend type 3 counts as 4 x 3840 in P, and type 0 in the next row as 1 x 3840: type + 1,
         // which leaves 0 for no second texture.
         m->DiffuseTextureCount = 2, m->DiffuseTexture = 0, m->SecondTexture = 1, m->SecondBlendType = 3;
         mb->NormalMapCount = 1, mb->NormalMapTexture = 2;
         m->SpecularMapCount = 1, m->SpecularMapTexture = 3;
       },
       V0 + 160, P0 + 3840 * 4 + 20 + 40, B0 + 4, Q0 + 16128 * 4 + 168 + 336},
      {"second texture by alpha", 0,
       [](MDL_MATERIAL* m, MDL_MATERIAL_BASE*) {
         m->DiffuseTextureCount = 2, m->DiffuseTexture = 0, m->SecondTexture = 1, m->SecondBlendType = 0;
       },
       V0, P0 + 3840, B0, Q0 + 16128},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The setups change the material and its base, so without a new model the features of earlier
    // rows would add up.
    Rebuild();
    m_->Base->Type = c.type;
    // Set before the row's setup, which may choose a sphere map. The row without one shows that a
    // sphere blend type alone adds nothing.
    m_->SphereMapTexture = -1;
    c.setup(m_, m_->Base);
    D3D9_MODEL_SHADER_SELECTION sel{V0, P0, B0, Q0};
    MDL_D3D9_MESH_DRAW_INFO info = FreshInfo();
    int specular = 0;
    ASSERT_TRUE(Model_D3D9_PrepareMeshDraw(&sel, &info, mesh_, &specular));
    EXPECT_EQ(sel.V, c.V);
    EXPECT_EQ(sel.P, c.P);
    EXPECT_EQ(sel.B, c.B);
    EXPECT_EQ(sel.Q, c.Q);
  }
}

TEST_F(ModelD3D9Material, TheMaterialsAdditiveColourKeepsTheModelsMultiplyAlphaFlagInItsRegister) {
  b_.M->MulAlphaToColor = 1;
  m_->AddColor[0] = 10, m_->AddColor[1] = 20, m_->AddColor[2] = 30;
  Graphics_SetAdditiveTint(0, 0, 0);
  const float expected[4] = {1.0f, 10 / 255.0f, 20 / 255.0f, 30 / 255.0f};
  // This is the first layer of the pixel constants, not the one Layer2 reads. The flag is the
  // first float and the colour, divided by 255, the other three, so writing the colour without the
  // flag would lose the multiply-alpha setting.
  const float* reg = reinterpret_cast<const float*>(D3D9ShaderConstants.layers[D3D9_CONST_PS_FLOAT * 4].values + 22 * 16);
  ASSERT_EQ(Model_HwSetMeshRenderState(b_.M), 0);
  D3D9_MODEL_SHADER_SELECTION sel{};
  MDL_D3D9_MESH_DRAW_INFO info = FreshInfo();
  int specular = 0;
  ASSERT_TRUE(Model_D3D9_PrepareMeshDraw(&sel, &info, mesh_, &specular));
  EXPECT_EQ(std::vector<float>(reg, reg + 4), std::vector<float>(expected, expected + 4));
  // Clearing the tint again makes the outline write the material's colour itself; otherwise the
  // values from the surface would pass the check.
  Graphics_SetAdditiveTint(0, 0, 0);
  Model_D3D9_BeginOutline(&info, mesh_, 0.5f);
  EXPECT_EQ(std::vector<float>(reg, reg + 4), std::vector<float>(expected, expected + 4));
  Graphics_SetAdditiveTint(0, 0, 0);
}

// ---- Stages --------------------------------------------------------------------------------------------

TEST_F(ModelD3D9Material, ProgrammableStagesOfAToonMesh) {
  m_->SphereMapTexture = 2, m_->SphereMapBlendType = 1;
  m_->DiffuseTextureCount = 2, m_->DiffuseTexture = 0, m_->SecondTexture = 1;
  m_->OutlineWidth = 0.25f;
  // Mirrored along one axis only, here U and for the normal map V, so that a swap of the axes
  // would be noticed.
  b_.M->Textures[2].AddressU = D3DTADDRESS_MIRROR;
  b_.M->Textures[2].FilterMode = 2;
  m_->Base->NormalMapCount = 1, m_->Base->NormalMapTexture = 3;
  b_.M->Textures[3].AddressV = D3DTADDRESS_MIRROR;
  b_.M->Textures[3].FilterMode = 0;
  DrawState.shadowMapSlot[0] = 4321;
  D3D9_MODEL_SHADER_SELECTION sel{};
  MDL_D3D9_MESH_DRAW_INFO info = FreshInfo();
  int specular = 0;
  ASSERT_TRUE(Model_D3D9_PrepareMeshDraw(&sel, &info, mesh_, &specular));
  Model_D3D9_SetupMeshStates(b_.B, &info, mesh_, 1, specular);
  EXPECT_EQ(info.stageCount, 11);
  const int toonRamp = Model_GetDefaultToonTexture(-1), gradation = Model_GetDefaultToonTexture(-2);
  // By stage: first texture, normal map, graph A for the absent specular map, the two gradations,
  // sphere map, an empty record for the brightness volume, second texture, shadow map and two
  // empty ones. The volume is no graph, so it is looked for in D3D9State below.
  const int expected[11] = {1001, 1004, ModelState.NoTextureGraphA, gradation, toonRamp, 1003, 0, 1002, 4321, 0, 0};
  for (int k = 0; k < 11; ++k) EXPECT_EQ(info.stages[k].texture, expected[k]) << k;
  for (int k = 0; k < 6; ++k) EXPECT_EQ(info.stages[k].texCoordIndex, k) << k;
  EXPECT_EQ(info.stages[7].texCoordIndex, 0);
  EXPECT_EQ(info.stages[9].texCoordIndex, 0);
  // The sphere map's sampler: mirror in U, clamp in W, anisotropic with linear mips.
  EXPECT_EQ(D3D9State.addressU[5], D3DTADDRESS_MIRROR);
  EXPECT_EQ(D3D9State.addressW[5], D3DTADDRESS_CLAMP);
  EXPECT_EQ(D3D9State.minFilter[5], D3DTEXF_ANISOTROPIC);
  EXPECT_EQ(D3D9State.magFilter[5], D3DTEXF_LINEAR);
  EXPECT_EQ(D3D9State.mipFilter[5], D3DTEXF_LINEAR);
  // The normal map's sampler: mirror in V, point filtering; the first texture's: linear without mips.
  EXPECT_EQ(D3D9State.addressV[1], D3DTADDRESS_MIRROR);
  EXPECT_EQ(D3D9State.minFilter[1], D3DTEXF_POINT);
  EXPECT_EQ(D3D9State.magFilter[1], D3DTEXF_POINT);
  EXPECT_EQ(D3D9State.minFilter[0], D3DTEXF_LINEAR);
  EXPECT_EQ(D3D9State.mipFilter[0], D3DTEXF_NONE);
  // Sampler 6 (the brightness volume): clamped, and linear in all three filters.
  EXPECT_EQ(D3D9State.minFilter[6], D3DTEXF_LINEAR);
  EXPECT_EQ(D3D9State.magFilter[6], D3DTEXF_LINEAR);
  EXPECT_EQ(D3D9State.mipFilter[6], D3DTEXF_LINEAR);
  EXPECT_EQ(D3D9State.addressV[6], D3DTADDRESS_CLAMP);
  EXPECT_EQ(D3D9State.addressW[6], D3DTADDRESS_CLAMP);
  EXPECT_EQ(D3D9State.addressU[8], D3DTADDRESS_CLAMP);
  // The brightness volume on sampler 6, the outline colour and 1 / width in pixel registers 6-7.
  EXPECT_EQ(D3D9State.stages[6].texture, reinterpret_cast<IDirect3DBaseTexture9*>(D3D9DeviceInfo.BrightnessVolume));
  // Eight floats from register 6: the outline colour, then 1 / 0.25 = 4 in all four components of
  // register 7.
  EXPECT_EQ(std::vector<float>(Layer2(D3D9_CONST_PS_FLOAT, 6), Layer2(D3D9_CONST_PS_FLOAT, 6) + 8),
            std::vector<float>({1.0f, 0.5f, 0.0f, 1.0f, 4.0f, 4.0f, 4.0f, 4.0f}));
  // Vertex registers 88 and 89 hold the texture coordinate transform, the identity here since
  // neither a scale nor a frame matrix is set.
  EXPECT_EQ(std::vector<float>(Layer2(D3D9_CONST_VS_FLOAT, 88), Layer2(D3D9_CONST_VS_FLOAT, 88) + 8),
            std::vector<float>({1, 0, 0, 0, 0, 1, 0, 0}));
  // A user-shader texture in slot 12 widens the count to 13.
  ModelState.UseUserShaders = 1;
  // The first 11 stages are counted in any case; a used slot beyond them raises the count to its
  // index + 1, and the unused stage 11 between stays empty.
  DrawState.userShaderTexture[12] = 5555;
  Model_D3D9_SetupMeshStates(b_.B, &info, mesh_, 1, specular);
  EXPECT_EQ(info.stageCount, 13);
  EXPECT_EQ(info.stages[12].texture, 5555);
  EXPECT_EQ(info.stages[11].texture, 0);
}

TEST_F(ModelD3D9Material, TheFirstTexturesScaleBeyondATenThousandthTransformsTheCoordinates) {
  m_->DiffuseTextureCount = 1, m_->DiffuseTexture = 0;
  // 1.00005 is only 0.00005 away from 1 and counts as no scale, while 1.0002 and 0.9998 are 0.0002
  // away and do. A frame matrix is used either way, alone when the scale is too near 1. In the
  // last row V gets 3 x 0.5 = 1.5.
  struct Case {
    float scaleU, scaleV;
    bool scaled, frameMatrix;
  } cases[] = {{1.00005f, 1.0f, false, false}, {1.0002f, 1.0f, true, false}, {0.9998f, 1.0f, true, false},
               {1.00005f, 0.99995f, false, true}, {1.0002f, 0.5f, true, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.scaleU) + " " + std::to_string(c.scaleV) + (c.frameMatrix ? " matrix" : ""));
    b_.M->Textures[0].ScaleU = c.scaleU;
    b_.M->Textures[0].ScaleV = c.scaleV;
    MDL_FRAME& frame = b_.M->Frames[0];
    frame.TexCoordMatrixSet = c.frameMatrix ? 1 : 0;
    Math_MatrixSetIdentity(&frame.TexCoordMatrix);
    // The 7 is a translation in the matrix's last row.
    if (c.frameMatrix) frame.TexCoordMatrix.m[0][0] = 2, frame.TexCoordMatrix.m[1][1] = 3, frame.TexCoordMatrix.m[3][0] = 7;
    const float su = c.scaled ? c.scaleU : 1.0f, sv = c.scaled ? c.scaleV : 1.0f;
    const float m00 = c.frameMatrix ? 2.0f : 1.0f, m11 = c.frameMatrix ? 3.0f : 1.0f;
    MDL_D3D9_MESH_DRAW_INFO info = FreshInfo();
    info.textureFactor = -1;
    Model_D3D9_SetupMeshStates(b_.B, &info, mesh_, 1, 0);
    // Each register holds a column of the matrix, so the translation lands in the fourth float of
    // the first one. It stays 7 in the scaled row as well, because the scale applies to the
    // coordinates before the matrix.
    EXPECT_EQ(std::vector<float>(Layer2(D3D9_CONST_VS_FLOAT, 88), Layer2(D3D9_CONST_VS_FLOAT, 88) + 8),
              std::vector<float>({m00 * su, 0, 0, c.frameMatrix ? 7.0f : 0.0f, 0, m11 * sv, 0, 0}));
    Model_D3D9_SetupMeshStates(b_.B, &info, mesh_, 0, 0);
    for (int k = 0; k < 4; ++k) {
      // The fixed-function path puts the same transform on the first four stages and turns it off
      // again where neither a scale nor a matrix applies, which the order of the rows relies on.
      EXPECT_EQ(D3D9State.textureTransformUse[k], c.scaled || c.frameMatrix ? 1 : 0) << k;
      if (c.scaled || c.frameMatrix) {
        EXPECT_EQ(D3D9State.textureTransform[k].m[0][0], m00 * su) << k;
        EXPECT_EQ(D3D9State.textureTransform[k].m[1][1], m11 * sv) << k;
      }
    }
  }
  b_.M->Frames[0].TexCoordMatrixSet = 0;
}

// ops gives the expected stage count by its length, and results must hold an entry for each of its
// stages since it is read by the same index. The five numbers are plain ints with the specular
// blend type before the diffuse one, so swapped values would compile.
struct FixedCase {
  const char* name;
  int type, temp, specularBlend, diffuseBlend, opaque;
  std::vector<std::string> ops;  // per stage up to the terminating one
  std::vector<int> results;      // result-to-temporary per stage
};

// GoogleTest finds this by the type's namespace and prints the name for a failing case.
void PrintTo(const FixedCase& c, std::ostream* os) { *os << c.name; }

class ModelD3D9FixedFunction : public ModelD3D9Material, public ::testing::WithParamInterface<FixedCase> {};

TEST_P(ModelD3D9FixedFunction, StagesFollowTheMaterialType) {
  const FixedCase& c = GetParam();
  m_->Base->Type = c.type;
  m_->ToonSpecularBlendType = c.specularBlend;
  m_->ToonDiffuseBlendType = c.diffuseBlend;
  if (c.type == 0) m_->DiffuseTextureCount = 2, m_->DiffuseTexture = 0, m_->SecondTexture = 1, m_->SecondBlendType = 3;
  if (c.type == 2) m_->SphereMapTexture = 2, m_->SphereMapBlendType = 1;
  // Has to come before the preparation, which works the opacity into the texture factor that
  // decides on the fading stage.
  if (!c.opaque) mesh_->Effective.Opacity = 0.5f;
  D3D9DeviceInfo.TempRegister = c.temp;
  D3D9_MODEL_SHADER_SELECTION sel{};
  MDL_D3D9_MESH_DRAW_INFO info = FreshInfo();
  int specular = 0;
  ASSERT_TRUE(Model_D3D9_PrepareMeshDraw(&sel, &info, mesh_, &specular));
  Model_D3D9_SetupMeshStates(b_.B, &info, mesh_, 0, specular);
  ASSERT_EQ(info.stageCount, static_cast<int>(c.ops.size()));
  for (size_t k = 0; k < c.ops.size(); ++k) {
    EXPECT_EQ(OpsOf(info.stages[k]), c.ops[k]) << k;
    EXPECT_EQ(info.stages[k].resultToTemp, c.results[k]) << k;
  }
  EXPECT_EQ(D3D9State.specularEnable, 0);
}

const std::string kMod = Ops(MOD, TEX, DIF, MOD, TEX, DIF);
const std::string kEnd = Ops(DISABLE, TEX, DIF, DISABLE, TEX, DIF);
// Multiplies the alpha by the texture factor's and passes the colour on unchanged. It comes just
// before the end, and only when the factor is not opaque.
const std::string kFade = Ops(MOD, CUR, TFA, SEL1, CUR, DIF);
// With the temporary register, toon 1 keeps the shaded colour there at stage 1, builds the
// specular part in the current register at stage 2 and joins the two at stage 3. Without it there
// is a single running colour, so the second gradation is blended straight onto it and the specular
// colour takes no part. Diffuse blend type 2 modulates and specular blend type 1 adds, where type
// 0 blends by alpha.
INSTANTIATE_TEST_SUITE_P(
    Paths, ModelD3D9FixedFunction,
    ::testing::Values(
        FixedCase{"toon1_temp_blend0_opaque", 1, 1, 0, 0, 1,
                  {kMod, Ops(SEL1, CUR, CUR, BTA, TEX, CUR), Ops(MOD, TEX, SPE, MOD, TEX, SPE),
                   Ops(SEL1, TMP, CUR, BCA, CUR, TMP), kEnd},
                  {0, 1, 0, 0, 0}},
        FixedCase{"toon1_temp_blend0_faded", 1, 1, 0, 0, 0,
                  {kMod, Ops(SEL1, CUR, CUR, BTA, TEX, CUR), Ops(MOD, TEX, SPE, MOD, TEX, SPE),
                   Ops(SEL1, TMP, CUR, BCA, CUR, TMP), kFade, kEnd},
                  {0, 1, 0, 0, 0, 0}},
        FixedCase{"toon1_temp_blend1", 1, 1, 1, 2, 1,
                  {kMod, Ops(SEL1, CUR, CUR, MOD, TEX, CUR), Ops(SEL1, CUR, CUR, MOD, TEX, SPE),
                   Ops(SEL1, TMP, CUR, ADD, TMP, CUR), kEnd},
                  {0, 1, 0, 0, 0}},
        FixedCase{"toon1_no_temp_blend0", 1, 0, 0, 0, 1,
                  {kMod, Ops(SEL1, CUR, CUR, BTA, TEX, CUR), Ops(SEL1, CUR, CUR, BTA, TEX, CUR), kEnd}, {0, 0, 0, 0}},
        FixedCase{"toon2_sphere_add", 2, 1, 0, 0, 1,
                  {kMod, Ops(SEL1, CUR, CUR, ADD, TEX, CUR), Ops(SEL1, CUR, CUR, BTA, TEX, CUR),
                   Ops(SEL1, CUR, CUR, ADD, SPE, CUR), kEnd},
                  {0, 0, 0, 0, 0}},
        FixedCase{"normal_second_texture_faded", 0, 1, 0, 0, 0,
                  {kMod, Ops(SEL1, CUR, CUR, MOD2X, TEX, CUR), kFade, kEnd}, {0, 0, 0, 0}},
        FixedCase{"normal_second_texture_opaque", 0, 1, 0, 0, 1, {kMod, Ops(SEL1, CUR, CUR, MOD2X, TEX, CUR), kEnd},
                  {0, 0, 0}}),
    [](const ::testing::TestParamInfo<FixedCase>& info) { return std::string(info.param.name); });

TEST_F(ModelD3D9Material, ProgrammableStagesOfASecondKindToonMesh) {
  // Compared with the first kind, absent maps do not shorten the list: the programs read fixed
  // stages, so the count stays 11.
  m_->Base->Type = 2;
  m_->ToonDiffuseTexture = -2;
  D3D9_MODEL_SHADER_SELECTION sel{};
  MDL_D3D9_MESH_DRAW_INFO info = FreshInfo();
  int specular = 0;
  ASSERT_TRUE(Model_D3D9_PrepareMeshDraw(&sel, &info, mesh_, &specular));
  Model_D3D9_SetupMeshStates(b_.B, &info, mesh_, 1, specular);
  // No specular map: graph A on stage 2; a negative diffuse gradation: graph A on stage 3 (white, not the
  // default gradation of the first kind); no sphere map: stage 5 empty.
  EXPECT_EQ(info.stages[2].texture, ModelState.NoTextureGraphA);
  EXPECT_EQ(info.stages[3].texture, ModelState.NoTextureGraphA);
  EXPECT_EQ(info.stages[4].texture, Model_GetDefaultToonTexture(-1));
  EXPECT_EQ(info.stages[5].texture, 0);
  EXPECT_EQ(info.stageCount, 11);
  // No brightness volume for the second kind.
  EXPECT_EQ(D3D9State.stages[6].texture, nullptr);
}

TEST_F(ModelD3D9Material, FixedFunctionTexturesAndCoordinateSets) {
  // Toon 1 on a device with the temporary register: diffuse on set 0, the gradations on sets 1 and 2, the
  // combining stage on set 0.
  D3D9DeviceInfo.TempRegister = 1;
  m_->ToonDiffuseTexture = 3;  // a gradation texture of its own, clamped here whatever its addressing
  b_.M->Textures[3].AddressU = D3DTADDRESS_MIRROR;
  MDL_D3D9_MESH_DRAW_INFO toon = FreshInfo();
  // Equal to 0xFFFFFFFF, an opaque factor. The zero from FreshInfo would count as faded and add a
  // stage to the five expected.
  toon.textureFactor = -1;
  // The programmable set-up runs first to turn specular on, so the 0 after the fixed-function one
  // is a real change.
  Model_D3D9_SetupMeshStates(b_.B, &toon, mesh_, 1, 1);
  EXPECT_EQ(D3D9State.specularEnable, 1);
  Model_D3D9_SetupMeshStates(b_.B, &toon, mesh_, 0, 1);
  EXPECT_EQ(D3D9State.specularEnable, 0);  // the toon stages add the specular colour themselves
  EXPECT_EQ(D3D9State.addressU[1], D3DTADDRESS_CLAMP);
  ASSERT_EQ(toon.stageCount, 5);
  const int toonSets[4] = {0, 1, 2, 0};
  const int toonTextures[4] = {ModelState.NoTextureGraphA, 1004, Model_GetDefaultToonTexture(-1), 0};
  for (int k = 0; k < 4; ++k) {
    EXPECT_EQ(toon.stages[k].texCoordIndex, toonSets[k]) << k;
    EXPECT_EQ(toon.stages[k].texture, toonTextures[k]) << k;
  }
  // Toon 2 with a sphere map: diffuse texture, sphere map on set 2, the default gradation on set 1,
  // the specular stage leaving its set.
  m_->ToonDiffuseTexture = -2;
  m_->Base->Type = 2;
  m_->DiffuseTextureCount = 1, m_->DiffuseTexture = 0;
  m_->SphereMapTexture = 2, m_->SphereMapBlendType = 2;
  b_.M->Textures[2].AddressU = D3DTADDRESS_MIRROR;
  MDL_D3D9_MESH_DRAW_INFO info = FreshInfo();
  info.textureFactor = -1;
  Model_D3D9_SetupMeshStates(b_.B, &info, mesh_, 0, 1);
  EXPECT_EQ(info.stageCount, 5);
  const int expected[4] = {1001, 1003, Model_GetDefaultToonTexture(-2), 0};
  // The last entry is the -1 that FreshInfo wrote, meaning the specular stage did not choose a
  // coordinate set.
  const int sets[4] = {0, 2, 1, -1};
  for (int k = 0; k < 4; ++k) {
    EXPECT_EQ(info.stages[k].texture, expected[k]) << k;
    EXPECT_EQ(info.stages[k].texCoordIndex, sets[k]) << k;
  }
  EXPECT_EQ(D3D9State.addressU[1], D3DTADDRESS_CLAMP);  // the sphere map is clamped here
  // A sphere map without an image multiplies by white.
  b_.B->Textures[2].NoImage = 1;
  Model_D3D9_SetupMeshStates(b_.B, &info, mesh_, 0, 1);
  EXPECT_EQ(info.stages[1].texture, ModelState.NoTextureGraphA);
  // Blend type 3 takes no sphere stage.
  m_->SphereMapBlendType = 3;
  Model_D3D9_SetupMeshStates(b_.B, &info, mesh_, 0, 1);
  // One stage fewer, and the gradation on set 1 moves up to stage 1 where the sphere map was.
  EXPECT_EQ(info.stageCount, 4);
  EXPECT_EQ(info.stages[1].texCoordIndex, 1);
}

TEST_F(ModelD3D9Material, TheOutlineTakesItsColourWidthAndStages) {
  // Given a value so that the zero specular colour of the outline's material must have been
  // written by the outline pass.
  m_->Specular[0] = 1.0f;
  D3D9_MODEL_SHADER_SELECTION sel{};
  MDL_D3D9_MESH_DRAW_INFO info = FreshInfo();
  int specular = 0;
  ASSERT_TRUE(Model_D3D9_PrepareMeshDraw(&sel, &info, mesh_, &specular));
  Model_D3D9_SetupMeshStates(b_.B, &info, mesh_, 1, specular);
  Graphics_D3D9_SetLightingEnable(1);
  EXPECT_EQ(Model_D3D9_BeginOutline(&info, mesh_, 0.125f), 0);
  const D3DMATERIAL9& d = D3D9State.material;
  EXPECT_EQ(std::vector<float>({d.Diffuse.r, d.Diffuse.g, d.Diffuse.b, d.Diffuse.a}),
            std::vector<float>({1.0f, 0.5f, 0.0f, 1.0f}));
  EXPECT_EQ(d.Specular.r, 0.0f);
  EXPECT_EQ(d.Power, 0.0f);
  EXPECT_EQ(std::vector<float>(Layer2(D3D9_CONST_VS_FLOAT, 42), Layer2(D3D9_CONST_VS_FLOAT, 42) + 4),
            std::vector<float>(4, 0.125f));
  EXPECT_EQ(D3D9State.cullMode, 2);
  EXPECT_EQ(D3D9State.specularEnable, 0);
  EXPECT_EQ(D3D9State.lighting, 0);
  // Beginning the outline cuts the 11 stages of the surface to 1; the outline's own set-up then
  // sets the count it needs.
  EXPECT_EQ(info.stageCount, 1);
  Model_D3D9_SetupOutlineStates(b_.B, &info, mesh_, 1);
  EXPECT_EQ(info.stageCount, 3);
  EXPECT_EQ(info.stages[0].texture, ModelState.NoTextureGraphA);
  // Fixed function: the texture factor below opaque adds its stage before the end.
  mesh_->Effective.Opacity = 0.5f;
  for (int mode : {1, 11}) {
    SCOPED_TRACE(mode);
    m_->BlendMode = mode;
    Model_D3D9_BeginOutline(&info, mesh_, 0.125f);
    Model_D3D9_SetupOutlineStates(b_.B, &info, mesh_, 0);
    EXPECT_EQ(info.stageCount, 3);
    EXPECT_EQ(OpsOf(info.stages[0]), kMod);
    // Mode 11 multiplies the target by the source colour, so fading the alpha would do nothing.
    // The colour is moved towards the factor's white instead: at about half opacity black becomes
    // mid grey, and full white would leave the target as it is.
    EXPECT_EQ(OpsOf(info.stages[1]), mode == 11 ? Ops(SEL1, CUR, DIF, BFA, CUR, TFA) : kFade);
    EXPECT_EQ(OpsOf(info.stages[2]), kEnd);
  }
  mesh_->Effective.Opacity = 1.0f;
  // Begun again because the texture factor is worked out here; with the faded one still in the
  // info, the extra stage would stay.
  Model_D3D9_BeginOutline(&info, mesh_, 0.125f);
  Model_D3D9_SetupOutlineStates(b_.B, &info, mesh_, 0);
  EXPECT_EQ(info.stageCount, 2);
  EXPECT_EQ(OpsOf(info.stages[1]), kEnd);
}

}  // namespace
}  // namespace VuZor
