// The Direct3D 9 model drawing's CPU side, without a device: the software vertex copy and the
// outline buffer, shaped positions, skinning of 4-bone, 8-bone and free-bone lists in single and
// double precision, the toon colours (against a reference of the lighting equations written here)
// and the outline vertices.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <iterator>
#include <vector>

#include "ModelTestBuilder.h"
#include "RoVirozeruD3D9Pipeline.h"
#include "RoVirozeruLight.h"
#include "RoVirozeruMatrix.h"
#include "Windows/ZaDezozD3D9.h"

namespace VuZor {
namespace {

using mdltest::ModelSpec;
using mdltest::Vertex;

// ---- Reading the copy ----------------------------------------------------------------------------

struct Soft {
  // The first 32 bytes of a copied vertex: position at 0, normal at 12, diffuse at 24, specular at
  // 28.
  float pos[3], normal[3];
  uint8_t diffuse[4], specular[4];  // B, G, R, A
  // Up to four coordinate sets of four floats, from byte 32 on. Sets that the list's stride has no
  // room for read as zero here, so a zero in a high set does not by itself prove that the set
  // exists.
  float set[4][4];
};

// Reads vertex i of the software copy back by raw byte offsets, so the tests pin the memory layout
// itself. The copy must already have been made, and i must be below the list's VertexCount.
Soft SoftVertex(const MDL_TRIANGLE_LIST_BASE* list, int i) {
  Soft s{};
  const uint8_t* v = static_cast<const uint8_t*>(list->ApiA.SoftwareVertices) + size_t(i) * list->SoftwareStride;
  std::memcpy(s.pos, v, 12);
  std::memcpy(s.normal, v + 12, 12);
  std::memcpy(s.diffuse, v + 24, 4);
  std::memcpy(s.specular, v + 28, 4);
  // The stride tells how many sets follow the fixed 32 bytes: (80 - 32) / 16 = 3 and (64 - 32) /
  // 16 = 2. The copy below is capped at four sets so that it cannot run past Soft::set.
  const int sets = (list->SoftwareStride - 32) / 16;
  std::memcpy(s.set, v + 32, size_t(16 * (sets < 4 ? sets : 4)));
  return s;
}

struct OutlineVertex {
  float pos[3];
  uint32_t color;
};

OutlineVertex Outline(const MDL_TRIANGLE_LIST_BASE* list, int i) {
  // The outline records start at the first 16-byte boundary at or after ApiB: 0x1004 becomes
  // 0x1010, while 0x1010 stays as it is. ApiB itself remains the address to free.
  const uintptr_t a = (reinterpret_cast<uintptr_t>(list->ApiB) + 15) & ~uintptr_t(15);
  OutlineVertex o;
  std::memcpy(&o, reinterpret_cast<const uint8_t*>(a) + 16 * size_t(i), 16);
  return o;
}

// ---- Matrices and lights -----------------------------------------------------------------------

// Three-row layout: row r gives output component r from (x, y, z, 1).
void SetRows(MDL_MATRIX* m, const double rows[3][4]) {
  // Graphics_DoubleMatrixMode picks the member that is written, so a test must set the mode before
  // it fills matrices; changing it afterwards would leave the other precision's values unset.
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 4; ++c) {
      if (Graphics_DoubleMatrixMode) m->d.m[r][c] = rows[r][c];
      else m->f.m[r][c] = static_cast<float>(rows[r][c]);
    }
}

// A uniform scale with the move in the fourth column, so a point p becomes s * p + t. Normals take
// the scale too, which is how the renormalising test gets normals of a chosen length.
void Scaled(MDL_MATRIX* m, double s, double tx = 0, double ty = 0, double tz = 0) {
  const double rows[3][4] = {{s, 0, 0, tx}, {0, s, 0, ty}, {0, 0, s, tz}};
  SetRows(m, rows);
}

D3DLIGHT9 Directional(float x, float y, float z) {
  D3DLIGHT9 l{};
  l.Type = D3DLIGHT_DIRECTIONAL;
  l.Direction = {x, y, z};
  return l;
}

D3DLIGHT9 PointLight(float x, float y, float z, float a0, float a1, float a2) {
  D3DLIGHT9 l{};
  l.Type = D3DLIGHT_POINT;
  l.Position = {x, y, z};
  l.Attenuation0 = a0, l.Attenuation1 = a1, l.Attenuation2 = a2;
  return l;
}

// Alpha is fixed at 1.
void Color(D3DCOLORVALUE* c, float r, float g, float b) { *c = {r, g, b, 1.0f}; }

// What the back end keeps for a light: its record and, for lights 0-3, the register block.
void PutLight(int i, const D3DLIGHT9& l) {
  D3D9State.lights[i] = l;
  // Four blocks of seven registers fill 14 to 41. A light with index 4 or more exists only as its
  // record.
  if (i >= 4) return;
  // The ambient product is formed now, so D3D9State.material.Ambient has to be set before this
  // call; a later change of the material would not reach the block.
  const D3DCOLORVALUE& m = D3D9State.material.Ambient;
  // Seven registers of four floats. The first two hold constants and not the light's position and
  // direction, which are passed only through the record stored above.
  const float block[28] = {0, 0, 0, 1, 0, 0, 0, 0,
                           l.Diffuse.r, l.Diffuse.g, l.Diffuse.b, l.Diffuse.a,
                           l.Specular.r, l.Specular.g, l.Specular.b, l.Specular.a,
                           l.Ambient.r * m.r, l.Ambient.g * m.g, l.Ambient.b * m.b, l.Ambient.a * m.a,
                           l.Range * l.Range, l.Falloff, l.Attenuation0, l.Attenuation1,
                           l.Attenuation2, 0, 0, 0};
  // Light 0 starts at register 14, light 1 at 21, light 2 at 28 and light 3 at 35.
  Graphics_D3D9_SetVertexConstants(14 + 7 * i, block, 7);
}

// Registers 1, 11, 12 and 13 of the material.
void PutMaterial(const float global[4], const float diffuse[4], const float specular[4], float power) {
  Graphics_D3D9_SetVertexConstants(1, global, 1);
  Graphics_D3D9_SetVertexConstants(11, diffuse, 1);
  Graphics_D3D9_SetVertexConstants(12, specular, 1);
  // The specular power travels in the first component; the other three are zero.
  const float p[4] = {power, 0, 0, 0};
  Graphics_D3D9_SetVertexConstants(13, p, 1);
}

class ModelD3D9Soft : public ::testing::Test {
 protected:
  // Both handle types must exist before Make can build anything. The rest puts the global state
  // that the tests write to into a known condition: cleared constants, zeroed device state, no
  // enabled lights and an identity view.
  void SetUp() override {
    ASSERT_EQ(Handle_InitType(HANDLE_TYPE_MODELBASE, sizeof(MDL_MODEL_BASE), 64, nullptr, Model_DeleteBaseHandle,
                              nullptr, u"ModelBase"),
              0);
    ASSERT_EQ(Handle_InitType(HANDLE_TYPE_MODEL, sizeof(MDL_MODEL), 64, nullptr, Model_DeleteModelHandle, nullptr,
                              u"Model"),
              0);
    Graphics_D3D9_ShaderConstReset(&D3D9ShaderConstants);
    std::memset(&D3D9State, 0, sizeof D3D9State);
    LightState.enabledCount = 0;
    Math_MatrixSetIdentity(&TransformState.viewF);
  }
  // Releases in dependency order: the lists' blocks, then each model before the base it was built
  // on, then the tests' own blocks, and the handle types last, once no handle of theirs is left.
  void TearDown() override {
    for (const mdltest::Built& b : built_) {
      for (int i = 0; i < b.B->TriangleListCount; ++i) {
        MDL_TRIANGLE_LIST_BASE& l = b.B->TriangleLists[i];
        VZ_FREE(l.ApiA.SoftwareVertices);
        VZ_FREE(l.ApiB);
        // Cleared after freeing so that the list holds no stale address when the base's handle is
        // deleted just below.
        l.ApiA.SoftwareVertices = l.ApiB = nullptr;
      }
      Handle_Delete(b.model);
      Handle_Delete(b.base);
    }
    // Freed after the models, since a model list's Positions may point into one of these blocks.
    for (void* p : blocks_) VZ_FREE(p);
    Handle_TermType(HANDLE_TYPE_MODEL);
    Handle_TermType(HANDLE_TYPE_MODELBASE);
    // Some tests end in double mode; without this reset the next one would write and read its
    // matrices in the wrong precision.
    Graphics_DoubleMatrixMode = 0;
    LightState.enabledCount = 0;
    Graphics_D3D9_ShaderConstReset(&D3D9ShaderConstants);
  }
  // Builds a model and remembers it for TearDown. Only a successful build is recorded, so TearDown
  // never follows the pointers of a failed one. It returns a value, which is why it uses EXPECT: a
  // gtest ASSERT needs a void function.
  mdltest::Built Make(const ModelSpec& spec) {
    mdltest::Built b = mdltest::Build(spec);
    EXPECT_GE(b.model, 0);
    if (b.model >= 0) built_.push_back(b);
    return b;
  }
  // A block of the test's own, freed at the end.
  void* Block(size_t bytes) {
    void* p = VZ_ALLOC_ZERO("ModelD3D9SoftTest", bytes);
    blocks_.push_back(p);
    return p;
  }
  std::vector<mdltest::Built> built_;
  std::vector<void*> blocks_;
};

// ---- The copy and the outline buffer ------------------------------------------------------------

TEST_F(ModelD3D9Soft, CopyOfARigidListHoldsPositionsNormalsColoursAndUvSetsAtEightyBytes) {
  ModelSpec spec = mdltest::LitCube();
  spec.materials[0].outlineWidth = 0.25f;
  // One vertex gets eight different bytes, so swapped channels, or diffuse exchanged with
  // specular, cannot pass unnoticed.
  Vertex& special = spec.meshes[0].vertices[5];
  const uint8_t diffuse[4] = {0x10, 0x20, 0x30, 0x40}, specular[4] = {1, 2, 3, 4};
  std::memcpy(special.diffuse, diffuse, 4);
  std::memcpy(special.specular, specular, 4);
  mdltest::Built b = Make(spec);
  MDL_TRIANGLE_LIST_BASE* list = &b.B->TriangleLists[0];

  ASSERT_TRUE(Model_D3D9_CreateSoftwareVertices(list));
  // 32 fixed bytes and three sets of 16.
  EXPECT_EQ(list->SoftwareStride, 80);
  for (int i = 0; i < list->VertexCount; ++i) {
    SCOPED_TRACE(i);
    const Vertex& x = spec.meshes[0].vertices[size_t(i)];
    const Soft s = SoftVertex(list, i);
    for (int k = 0; k < 3; ++k) {
      EXPECT_EQ(s.pos[k], x.pos[k]);
      EXPECT_EQ(s.normal[k], x.normal[k]);
    }
    EXPECT_EQ(0, std::memcmp(s.diffuse, x.diffuse, 4));
    EXPECT_EQ(0, std::memcmp(s.specular, x.specular, 4));
    EXPECT_EQ(s.set[0][0], x.uv[0][0]);
    EXPECT_EQ(s.set[0][1], x.uv[0][1]);
    // The source gives two coordinates per set; the copy fills the other two floats with 1.0.
    EXPECT_EQ(s.set[0][2], 1.0f);
    EXPECT_EQ(s.set[0][3], 1.0f);
  }
  EXPECT_EQ(0, std::memcmp(SoftVertex(list, 5).diffuse, diffuse, 4));

  // No width is passed here: the material's outlineWidth of 0.25 set above is what pushes each
  // position along its normal.
  ASSERT_TRUE(Model_D3D9_CreateOutlineVertices(list));
  for (int i = 0; i < list->VertexCount; ++i) {
    const Vertex& x = spec.meshes[0].vertices[size_t(i)];
    const OutlineVertex o = Outline(list, i);
    for (int k = 0; k < 3; ++k) EXPECT_FLOAT_EQ(o.pos[k], x.pos[k] + x.normal[k] * 0.25f) << i;
  }

  // Second calls keep what they made.
  void* copy = list->ApiA.SoftwareVertices;
  void* outline = list->ApiB;
  // Taken after both blocks exist. The pointer checks show that the list still holds the first
  // blocks, and the unchanged count shows that no further block was allocated and lost on the way.
  const int blocks = Memory_GetAllocCount();
  EXPECT_TRUE(Model_D3D9_CreateSoftwareVertices(list));
  EXPECT_TRUE(Model_D3D9_CreateOutlineVertices(list));
  EXPECT_EQ(list->ApiA.SoftwareVertices, copy);
  EXPECT_EQ(list->ApiB, outline);
  EXPECT_EQ(Memory_GetAllocCount(), blocks);
}

TEST_F(ModelD3D9Soft, ListsThatCannotHaveTheirBlocksAreRefused) {
  mdltest::Built b = Make(mdltest::TwoBoneStrip());
  MDL_TRIANGLE_LIST_BASE* list = &b.B->TriangleLists[0];
  MDL_MESH* mesh = &b.M->Meshes[0];
  // Kept so that the real count can be put back for the last check, where the refusal then has to
  // come from the vertex kind and not from the size.
  const int count = list->VertexCount;
  list->VertexCount = 0x7FFFFFFF;  // more than memory gives
  EXPECT_FALSE(Model_D3D9_CreateSoftwareVertices(list));
  EXPECT_FALSE(Model_D3D9_CreateOutlineVertices(list));
  // The preparing and building calls make their blocks on demand, so an allocation failure has to
  // come back through them as false as well.
  EXPECT_FALSE(Model_D3D9_PrepareSkinnedSoftVertices(mesh, list, &b.M->TriangleLists[0], &b.M->Frames[0]));
  EXPECT_FALSE(Model_D3D9_BuildOutlineVertices(mesh, list, &b.M->TriangleLists[0], &b.M->Frames[0], 1.0f));
  // A failed call leaves both pointers null, so a later call can try again and nothing half made
  // is left for TearDown.
  EXPECT_EQ(list->ApiA.SoftwareVertices, nullptr);
  EXPECT_EQ(list->ApiB, nullptr);
  list->VertexCount = count;
  // A kind outside 0-3 has no preparation.
  list->VertexKind = 4;
  EXPECT_FALSE(Model_D3D9_PrepareSkinnedSoftVertices(mesh, list, &b.M->TriangleLists[0], &b.M->Frames[0]));
  EXPECT_EQ(list->ApiA.SoftwareVertices, nullptr);
}

// ---- Skinning ------------------------------------------------------------------------------------

// One vertex per list at (1, 1, 1) with normal (1, 0, 0). The model's matrices: 0 scales x by 2 and
// moves by (10, 0, 0); 1 moves by (0, 20, 0); 2 moves by (0, 0, 30). The frame's used bones are
// matrices {1, 2, 0} and the 4/8-bone lists' bone table {2, 0, 1}, so bone b of a 4/8-bone list is
// matrix b, while a free-bone pair's bone b is matrix {1, 2, 0}[b].
struct SkinCase {
  const char* name;
  int16_t kind;
  int maxWeights;
  // Bone numbers as the vertex stores them. They are looked up differently by kind: through the
  // list's bone table for 4-bone and 8-bone lists, directly in the frame's used bones for
  // free-bone lists.
  int bones[8];
  float weights[8];
  // The expected position and normal. Weights are not brought to a sum of 1, so a vertex whose
  // weights add up to 0.5 ends at half of the moved position.
  float pos[3];
  float normal[3];
};

const SkinCase kSkinCases[] = {
    {"first weight 1.0 alone", MDL_VERTEX_4BONE, 4, {0, 1, 2, 1}, {1.0f, 0.7f, 0.3f, 0.5f}, {12, 1, 1}, {2, 0, 0}},
    {"first weight just below 1.0 blends", MDL_VERTEX_4BONE, 4, {0, 1, 2, 1}, {0.9995f, 0.0005f, 0, 0},
     {11.9945f, 1.01f, 1}, {1.9995f, 0, 0}},
    {"zero weight skipped", MDL_VERTEX_4BONE, 4, {0, 1, 2, 1}, {0.5f, 0, 0.5f, 0}, {6.5f, 1, 16}, {1.5f, 0, 0}},
    {"zero first weight counts as zero", MDL_VERTEX_4BONE, 4, {0, 1, 2, 0}, {0, 0.5f, 0, 0}, {0.5f, 10.5f, 0.5f},
     {0.5f, 0, 0}},
    {"8-bone second group", MDL_VERTEX_8BONE, 8, {0, 0, 0, 0, 0, 2, 0, 0}, {0.25f, 0, 0, 0, 0, 0.75f, 0, 0},
     {3.75f, 1, 23.5f}, {1.25f, 0, 0}},
    {"free-bone pair -1 ends", MDL_VERTEX_FREEBONE, 3, {2, -1, 0}, {0.5f, 0.5f, 0.5f}, {6, 0.5f, 0.5f}, {1, 0, 0}},
    {"free-bone one pair at most", MDL_VERTEX_FREEBONE, 1, {2, 0}, {0.5f, 0.5f}, {6, 0.5f, 0.5f}, {1, 0, 0}},
    {"free-bone blend", MDL_VERTEX_FREEBONE, 2, {0, 1}, {0.5f, 0.5f}, {1, 11, 16}, {1, 0, 0}},
};

// Puts every case into one mesh, one list of one vertex each, so list i of the built model belongs
// to kSkinCases[i].
ModelSpec SkinSpec() {
  ModelSpec s;
  s.frames.resize(1);
  s.frames[0].usedBones = {1, 2, 0};
  s.matrices = 3;
  s.materials.resize(1);
  mdltest::MeshSpec mesh;
  for (const SkinCase& c : kSkinCases) {
    Vertex v = mdltest::V(1, 1, 1, 1, 0, 0);
    std::memcpy(v.bones, c.bones, sizeof v.bones);
    std::memcpy(v.weights, c.weights, sizeof v.weights);
    mdltest::ListSpec list;
    list.kind = c.kind;
    list.maxWeights = c.maxWeights;
    // The size before the push below is the index this vertex is about to get, so this line must
    // stay ahead of it.
    list.vertices = {static_cast<int>(mesh.vertices.size())};
    list.indices = {0, 0, 0};
    // Traced for bone 0: the table gives 2, and used bone 2 is matrix 0. Bone 1 gives 0 and then
    // matrix 1; bone 2 gives 1 and then matrix 2. A lookup that skips either step picks a
    // different matrix.
    list.boneTable = {2, 0, 1};
    mesh.vertices.push_back(v);
    mesh.lists.push_back(list);
  }
  s.meshes.push_back(mesh);
  return s;
}

void SetSkinMatrices(MDL_MODEL* m) {
  Scaled(&m->Matrices[0], 1, 10, 0, 0);
  // Scaled can only scale uniformly, so the x factor is overwritten alone, in the precision in
  // use. The uneven scale makes a normal along x show which matrices were blended.
  if (Graphics_DoubleMatrixMode) m->Matrices[0].d.m[0][0] = 2;
  else m->Matrices[0].f.m[0][0] = 2;
  Scaled(&m->Matrices[1], 1, 0, 20, 0);
  Scaled(&m->Matrices[2], 1, 0, 0, 30);
}

TEST_F(ModelD3D9Soft, SkinningFollowsWeightsBonesAndPairsInBothPrecisions) {
  for (int dbl : {0, 1}) {
    // Set before the matrices are written, since SetRows chooses their precision by it. A fresh
    // model is built for each mode.
    Graphics_DoubleMatrixMode = dbl;
    mdltest::Built b = Make(SkinSpec());
    SetSkinMatrices(b.M);
    // The one-pair list's record has room for a second pair: one that must not be read.
    {
      // Index 6 is the "free-bone one pair at most" row of kSkinCases and has to follow it if rows
      // are added or moved.
      const MDL_TRIANGLE_LIST_BASE& one = b.B->TriangleLists[6];
      // The second pair takes bytes 40 to 47, so the record must be at least 48 bytes long for the
      // writes below to stay inside it.
      ASSERT_GE(one.SourceStride, 48);
      auto* record = reinterpret_cast<uint8_t*>((reinterpret_cast<uintptr_t>(one.SourceVertices) + 15) & ~uintptr_t(15));
      // A valid pair: used bone 0 is matrix 1. If it were read, it would add 0.5 x (1, 21, 1) and
      // turn the expected (6, 0.5, 0.5) into (6.5, 11, 1).
      const int32_t bone = 0;
      const float weight = 0.5f;
      std::memcpy(record + 40, &bone, 4);
      std::memcpy(record + 44, &weight, 4);
    }
    for (size_t i = 0; i < std::size(kSkinCases); ++i) {
      const SkinCase& c = kSkinCases[i];
      SCOPED_TRACE(testing::Message() << c.name << (dbl ? " (double)" : ""));
      MDL_TRIANGLE_LIST_BASE* list = &b.B->TriangleLists[i];
      ASSERT_TRUE(Model_D3D9_PrepareSkinnedSoftVertices(&b.M->Meshes[0], list, &b.M->TriangleLists[i], &b.M->Frames[0]));
      const Soft s = SoftVertex(list, 0);
      for (int k = 0; k < 3; ++k) {
        // The tolerance is 2e-6 absolute for values up to 1 and grows with the value above that,
        // as float rounding does.
        EXPECT_NEAR(s.pos[k], c.pos[k], 2e-6 * std::max(1.0f, std::fabs(c.pos[k]))) << k;
        EXPECT_NEAR(s.normal[k], c.normal[k], 2e-6 * std::max(1.0f, std::fabs(c.normal[k]))) << k;
      }
    }
  }
}

TEST_F(ModelD3D9Soft, DoublePrecisionSkinningKeepsLargeTranslations) {
  // 0.25 of a move by 1234567890.3 and 0.75 of a move by -1234567800.1 in x: single precision (of the
  // matrices, of each product or of the sum) is tens of units off.
  ModelSpec spec = mdltest::TwoBoneStrip();
  // Every vertex gets the same weights, so the same large translations nearly cancel for all of
  // them.
  for (Vertex& v : spec.meshes[0].vertices) v.weights[0] = 0.25f, v.weights[1] = 0.75f;
  Graphics_DoubleMatrixMode = 1;
  mdltest::Built b = Make(spec);
  Scaled(&b.M->Matrices[0], 1, 1234567890.3, 0, 0);
  Scaled(&b.M->Matrices[1], 1, -1234567800.1, 0, 0);
  MDL_TRIANGLE_LIST_BASE* list = &b.B->TriangleLists[0];
  ASSERT_TRUE(Model_D3D9_PrepareSkinnedSoftVertices(&b.M->Meshes[0], list, &b.M->TriangleLists[0], &b.M->Frames[0]));
  for (int i = 0; i < list->VertexCount; ++i) {
    const double x = spec.meshes[0].vertices[size_t(i)].pos[0];
    // The translations sum to 308641972.575 - 925925850.075 = -617283877.5. Floats of that size
    // are 64 apart, so the exact comparison below holds only if the sum was made in double and
    // rounded once at the end.
    const double expected = 0.25 * (x + 1234567890.3) + 0.75 * (x - 1234567800.1);
    EXPECT_EQ(SoftVertex(list, i).pos[0], static_cast<float>(expected)) << i;
  }
}

TEST_F(ModelD3D9Soft, SkinnedListsReadTheModelsShapedCopyWhileShapesMoveTheMesh) {
  const ModelSpec spec = mdltest::TwoBoneStrip();
  mdltest::Built b = Make(spec);
  MDL_TRIANGLE_LIST_BASE* list = &b.B->TriangleLists[0];
  MDL_TRIANGLE_LIST* modelList = &b.M->TriangleLists[0];
  // Only the second bone's matrix moves the strip, and only in z, so z shows the skinning while y
  // shows the shape.
  Scaled(&b.M->Matrices[1], 1, 0, 0, 5);
  // The shaped copy: the base's records with every position raised by 1 in y, from an unaligned start.
  const size_t bytes = size_t(48) * size_t(list->VertexCount);
  // The 32 spare bytes cover the offset of 4 and up to 15 bytes lost to rounding up.
  auto* raw = static_cast<uint8_t*>(Block(bytes + 32));
  // The same rounding as the reader applies to Positions, so the records are written exactly where
  // they will be looked for.
  uint8_t* shaped = reinterpret_cast<uint8_t*>((reinterpret_cast<uintptr_t>(raw + 4) + 15) & ~uintptr_t(15));
  const uint8_t* source =
      reinterpret_cast<const uint8_t*>((reinterpret_cast<uintptr_t>(list->SourceVertices) + 15) & ~uintptr_t(15));
  std::memcpy(shaped, source, bytes);
  for (int i = 0; i < list->VertexCount; ++i) {
    float y;
    // The position's y lies at byte 20 of a record. It goes through memcpy because the buffer is
    // raw bytes.
    std::memcpy(&y, shaped + 48 * i + 20, 4);
    y += 1;
    std::memcpy(shaped + 48 * i + 20, &y, 4);
  }
  // The unaligned address is handed over on purpose: the preparation has to round it up itself, or
  // it would read from the wrong byte.
  modelList->Positions = reinterpret_cast<float*>(raw + 4);
  // This flag makes the preparation read the model's copy in place of the base's records.
  b.B->Meshes[0].ShapeVertices = 1;
  ASSERT_TRUE(Model_D3D9_PrepareSkinnedSoftVertices(&b.M->Meshes[0], list, modelList, &b.M->Frames[0]));
  for (int i = 0; i < list->VertexCount; ++i) {
    const Vertex& v = spec.meshes[0].vertices[size_t(i)];
    const Soft s = SoftVertex(list, i);
    EXPECT_FLOAT_EQ(s.pos[1], v.pos[1] + 1) << i;
    // The weights blend a z of 0 under the first bone with a z of 5 under the second.
    EXPECT_FLOAT_EQ(s.pos[2], 5 * v.weights[1]) << i;
  }
}

TEST_F(ModelD3D9Soft, RigidListsTakeTheirShapedPositionsAndKeepTheirNormals) {
  ModelSpec spec = mdltest::ShapeQuad();
  mdltest::Built b = Make(spec);
  MDL_TRIANGLE_LIST_BASE* list = &b.B->TriangleLists[0];
  MDL_TRIANGLE_LIST* modelList = &b.M->TriangleLists[0];
  // Four records of eight floats, position first and normal from the fifth float, with the same
  // spare room for an offset start.
  auto* raw = static_cast<uint8_t*>(Block(32 * 4 + 32));
  auto* shaped = reinterpret_cast<float*>((reinterpret_cast<uintptr_t>(raw + 4) + 15) & ~uintptr_t(15));
  for (int i = 0; i < 4; ++i) {
    shaped[8 * i + 0] = 100.0f + i;
    shaped[8 * i + 1] = 200.0f;
    shaped[8 * i + 2] = 300.0f;
    shaped[8 * i + 4] = 9.0f;  // a normal the copy must not take
  }
  modelList->Positions = reinterpret_cast<float*>(raw + 4);
  ASSERT_TRUE(Model_D3D9_PrepareRigidSoftVertices(&b.M->Meshes[0], list, modelList, &b.M->Frames[0]));
  for (int i = 0; i < 4; ++i) {
    const Soft s = SoftVertex(list, i);
    EXPECT_EQ(s.pos[0], 100.0f + i);
    EXPECT_EQ(s.pos[2], 300.0f);
    // The base's normal (0, 0, -1) has survived, although the shaped records hold 9 and zeros in
    // that place.
    EXPECT_EQ(s.normal[2], -1.0f);
    EXPECT_EQ(s.normal[0], 0.0f);
  }
  // Without the shape flag the base positions stay.
  b.B->Meshes[0].ShapeVertices = 0;
  // An existing copy is kept and not made again, so the old one, which holds the shaped positions,
  // has to go before the base positions can be seen.
  VZ_FREE(list->ApiA.SoftwareVertices);
  list->ApiA.SoftwareVertices = nullptr;
  ASSERT_TRUE(Model_D3D9_PrepareRigidSoftVertices(&b.M->Meshes[0], list, modelList, &b.M->Frames[0]));
  EXPECT_EQ(SoftVertex(list, 1).pos[0], 1.0f);
}

TEST_F(ModelD3D9Soft, AToonMeshWithoutUvSetsKeepsItsToonCoordinatesInsideEachVertex) {
  // Sets 0 and 1 only (64 bytes a vertex): set 2 would be the next vertex's position.
  ModelSpec spec = mdltest::ToonCube();
  spec.meshes[0].uvSets = 0;
  mdltest::Built b = Make(spec);
  const float white[4] = {1, 1, 1, 1}, none[4] = {0, 0, 0, 0};
  PutMaterial(none, white, none, 0);
  D3DLIGHT9 light = Directional(0, 0, 1);
  Color(&light.Diffuse, 1, 1, 1);
  // By the equations in ReferenceToon a power of 0 turns the specular term into 1, so type 1 has a
  // non-zero value for set 2, and writing it past the vertex would show up in the next position.
  Color(&light.Specular, 1, 1, 1);
  PutLight(0, light);
  LightState.enabledCount = 1;
  MDL_TRIANGLE_LIST_BASE* list = &b.B->TriangleLists[0];
  ASSERT_TRUE(Model_D3D9_PrepareRigidSoftVertices(&b.M->Meshes[0], list, &b.M->TriangleLists[0], &b.M->Frames[0]));
  // 32 + 2 x 16: a third set would begin at byte 64, which is already the next vertex.
  ASSERT_EQ(list->SoftwareStride, 64);
  for (int i = 0; i < list->VertexCount; ++i) {
    const Vertex& x = spec.meshes[0].vertices[size_t(i)];
    const Soft s = SoftVertex(list, i);
    for (int k = 0; k < 3; ++k) EXPECT_EQ(s.pos[k], x.pos[k]) << i;
    // For the face turned against the light N.L is 1, and with white diffuse and no ambient set 1
    // becomes 1.
    if (x.normal[2] == -1.0f) {
      EXPECT_FLOAT_EQ(s.set[1][0], 1.0f) << i;
    }
  }
}

TEST_F(ModelD3D9Soft, FreeBonePairsPastTheSourceStrideAreNotRead) {
  // Two pairs fit the 48-byte records; a maximum of 4 would read the next record's position as pairs.
  ModelSpec spec = SkinSpec();
  // The second position is chosen to look like a usable pair: 0.0f has the bits of bone 0 and 0.5f
  // is a plausible weight. An over-read would therefore visibly shift the first vertex.
  spec.meshes[0].vertices = {mdltest::V(1, 1, 1, 1, 0, 0), mdltest::V(0, 0.5f, 0, 1, 0, 0)};
  for (Vertex& v : spec.meshes[0].vertices) {
    const int bones[8] = {0, 1};
    const float weights[8] = {0.5f, 0.5f};
    std::memcpy(v.bones, bones, sizeof bones);
    std::memcpy(v.weights, weights, sizeof weights);
  }
  mdltest::ListSpec list;
  list.kind = MDL_VERTEX_FREEBONE;
  list.maxWeights = 2;
  list.vertices = {0, 1};
  list.indices = {0, 1, 0};
  spec.meshes[0].lists = {list};
  mdltest::Built b = Make(spec);
  SetSkinMatrices(b.M);
  MDL_TRIANGLE_LIST_BASE* l = &b.B->TriangleLists[0];
  ASSERT_EQ(l->SourceStride, 48);
  // Raised only after the build, so the records keep their 48 bytes while the list claims four
  // pairs. The stride has to win over MaxWeights.
  l->MaxWeights = 4;
  ASSERT_TRUE(Model_D3D9_PrepareSkinnedSoftVertices(&b.M->Meshes[0], l, &b.M->TriangleLists[0], &b.M->Frames[0]));
  // Used bones 0 and 1 are matrices 1 and 2: half of each.
  const Soft first = SoftVertex(l, 0), second = SoftVertex(l, 1);
  EXPECT_FLOAT_EQ(first.pos[0], 1);
  EXPECT_FLOAT_EQ(first.pos[1], 11);
  EXPECT_FLOAT_EQ(first.pos[2], 16);
  EXPECT_FLOAT_EQ(second.pos[0], 0);
  EXPECT_FLOAT_EQ(second.pos[1], 10.5f);
  EXPECT_FLOAT_EQ(second.pos[2], 15);
}

// ---- Outline vertices ----------------------------------------------------------------------------

TEST_F(ModelD3D9Soft, OutlineVerticesPushTheCopyAlongItsNormalsInTheTruncatedOutlineColour) {
  mdltest::Built cube = Make(mdltest::ToonCube());  // outline colour (1, 0.5, 0)
  MDL_TRIANGLE_LIST_BASE* list = &cube.B->TriangleLists[0];
  // Called without an earlier preparation, so it has to provide the software copy itself. The
  // width is the last argument here.
  ASSERT_TRUE(Model_D3D9_BuildOutlineVertices(&cube.M->Meshes[0], list, &cube.M->TriangleLists[0],
                                              &cube.M->Frames[0], 0.5f));
  for (int i = 0; i < list->VertexCount; ++i) {
    const Soft s = SoftVertex(list, i);
    const OutlineVertex o = Outline(list, i);
    // The colour is packed as A, R, G, B from the top byte. 0.5 x 255 = 127.5 is cut to 127
    // (0x7F); rounding would give 0x80.
    EXPECT_EQ(o.color, 0xFFFF7F00u) << i;
    for (int k = 0; k < 3; ++k) EXPECT_FLOAT_EQ(o.pos[k], s.pos[k] + s.normal[k] * 0.5f) << i;
  }

  // A skinned list: from its last skinning, in world space.
  ModelSpec spec = mdltest::TwoBoneStrip();
  spec.materials[0].outlineColor[0] = 0.2f;
  spec.materials[0].outlineColor[2] = 1.5f;  // past 1: the byte stays 255
  mdltest::Built strip = Make(spec);
  // Both bones carry the same move, so every vertex lands at z = 3 however its weights are split.
  Scaled(&strip.M->Matrices[0], 1, 0, 0, 3);
  Scaled(&strip.M->Matrices[1], 1, 0, 0, 3);
  MDL_TRIANGLE_LIST_BASE* sl = &strip.B->TriangleLists[0];
  ASSERT_TRUE(Model_D3D9_PrepareSkinnedSoftVertices(&strip.M->Meshes[0], sl, &strip.M->TriangleLists[0],
                                                    &strip.M->Frames[0]));
  ASSERT_TRUE(Model_D3D9_BuildOutlineVertices(&strip.M->Meshes[0], sl, &strip.M->TriangleLists[0],
                                              &strip.M->Frames[0], 2.0f));
  for (int i = 0; i < sl->VertexCount; ++i) {
    const OutlineVertex o = Outline(sl, i);
    // Red is 0.2 x 255 = 51 = 0x33, and blue is 1.5 held at 0xFF, so nothing spills into the
    // neighbouring byte.
    EXPECT_EQ(o.color, 0xFF3300FFu) << i;
    EXPECT_FLOAT_EQ(o.pos[2], 3.0f - 2.0f) << i;  // moved to z 3, normal (0, 0, -1)
  }
}

// ---- Toon colours --------------------------------------------------------------------------------

// One 4-bone vertex facing -z under a directional light along +z (N.L = the normal's length):
// set 1's coordinate is N.L, so it shows whether the normal was renormalised.
struct RenormaliseCase {
  const char* name;
  int16_t kind;
  double usedScale;   // the matrix the vertex uses
  double otherScale;  // a used bone the vertex does not use (outside a 4-bone list's table)
  // Equal to usedScale where the normal is left alone, and 1 where it is brought back to unit
  // length.
  float expected;
};

TEST_F(ModelD3D9Soft, RenormalisingFollowsTheRowLengthsOfTheRelevantMatrices) {
  // The rows pin the limit on both sides: a scale that is off by 0.0004 is left alone, one that is
  // off by 0.0006 is renormalised. For a 4-bone list only the bones in its table count; for a
  // free-bone list one scaled used bone is enough, even if no vertex refers to it.
  const RenormaliseCase cases[] = {
      {"scale 2", MDL_VERTEX_4BONE, 2.0, 1.0, 1.0f},
      {"inside the band", MDL_VERTEX_4BONE, 1.0004, 1.0, 1.0004f},
      {"above the band", MDL_VERTEX_4BONE, 1.0006, 1.0, 1.0f},
      {"below the band", MDL_VERTEX_4BONE, 0.9994, 1.0, 1.0f},
      {"inside, below", MDL_VERTEX_4BONE, 0.9996, 1.0, 0.9996f},
      {"a bone outside the list's table", MDL_VERTEX_4BONE, 1.0004, 2.0, 1.0004f},
      {"free-bone: every used bone", MDL_VERTEX_FREEBONE, 1.0004, 2.0, 1.0f},
      {"free-bone inside", MDL_VERTEX_FREEBONE, 1.0004, 1.0, 1.0004f},
  };
  const float white[4] = {1, 1, 1, 1}, none[4] = {0, 0, 0, 0};
  PutMaterial(none, white, none, 0);
  D3DLIGHT9 light = Directional(0, 0, 1);
  Color(&light.Diffuse, 1, 1, 1);
  PutLight(0, light);
  LightState.enabledCount = 1;
  const int count = static_cast<int>(std::size(cases));
  // run % count picks the row and run / count the precision. With eight rows, run 9 is row 1 in
  // double precision.
  for (int run = 0; run < 2 * count; ++run) {  // single, then double precision
    const RenormaliseCase& c = cases[run % count];
    const int dbl = run / count;
    SCOPED_TRACE(testing::Message() << c.name << (dbl ? " (double)" : ""));
    Graphics_DoubleMatrixMode = dbl;
    ModelSpec spec = mdltest::ToonCube();
    spec.frames[0].usedBones = {0, 1};
    spec.matrices = 2;
    mdltest::MeshSpec& mesh = spec.meshes[0];
    mesh.vertices = {mdltest::V(0, 0, 0, 0, 0, -1)};
    mesh.lists[0].kind = c.kind;
    mesh.lists[0].vertices = {0};
    // The cube's outline indices are replaced as well, since they would point past the single
    // vertex left in the list.
    mesh.lists[0].indices = mesh.lists[0].outline = {0, 0, 0};
    // Leaves used bone 1, and with it otherScale, outside the table of the 4-bone list.
    mesh.lists[0].boneTable = {0};
    mesh.lists[0].maxWeights = 1;
    mdltest::Built b = Make(spec);
    Scaled(&b.M->Matrices[0], c.usedScale);
    Scaled(&b.M->Matrices[1], c.otherScale);
    MDL_TRIANGLE_LIST_BASE* list = &b.B->TriangleLists[0];
    ASSERT_TRUE(Model_D3D9_PrepareSkinnedSoftVertices(&b.M->Meshes[0], list, &b.M->TriangleLists[0], &b.M->Frames[0]));
    const Soft s = SoftVertex(list, 0);
    // The tolerance is far below 0.0004, so a normal left at 1.0004 cannot be mistaken for a
    // renormalised one.
    EXPECT_NEAR(s.set[1][0], c.expected, 2e-6);
    EXPECT_EQ(s.set[1][0], s.set[1][1]);
  }
}

TEST_F(ModelD3D9Soft, ToonColoursOfAHeadOnLightWorkedByHand) {
  // Type 1: material diffuse (1, 0.5, 1) -> bytes (255, 127, 255); light diffuse (0.8, 0.4, 0.2) at
  // N.L 1 gives the brightness factors (1, 0.5, 0.25): diffuse (255, 63, 63). Set 1 = the largest of
  // diffuse + ambient (0.1) + register 1 (0.05) = 0.95. No specular light: factors 1, so the
  // material's specular bytes (51, 102, 153) stay; set 2 = 0.
  ModelSpec spec = mdltest::ToonCube();
  spec.meshes[0].uvSets = 1;
  mdltest::Built b = Make(spec);
  const float global[4] = {0.05f, 0.05f, 0.05f, 0}, diffuse[4] = {1, 0.5f, 1, 0.5f}, specular[4] = {0.2f, 0.4f, 0.6f, 1};
  PutMaterial(global, diffuse, specular, 0);
  D3DLIGHT9 light = Directional(0, 0, 1);
  Color(&light.Diffuse, 0.8f, 0.4f, 0.2f);
  Color(&light.Ambient, 0.1f, 0.1f, 0.1f);
  // Has to come before PutLight, which multiplies the light's ambient by it.
  D3D9State.material.Ambient = {1, 1, 1, 1};
  PutLight(0, light);
  LightState.enabledCount = 1;
  MDL_TRIANGLE_LIST_BASE* list = &b.B->TriangleLists[0];
  ASSERT_TRUE(Model_D3D9_PrepareRigidSoftVertices(&b.M->Meshes[0], list, &b.M->TriangleLists[0], &b.M->Frames[0]));
  EXPECT_EQ(b.M->Frames[0].DeviceMatrixCached, 1);
  int facing = 0;
  for (int i = 0; i < list->VertexCount; ++i) {
    const Soft s = SoftVertex(list, i);
    if (s.normal[2] != -1.0f) continue;  // the face towards the light
    ++facing;
    // In B, G, R, A order. Green is 127 x 0.5 = 63.5 and blue 255 x 0.25 = 63.75, both cut to 63;
    // alpha is the material's 0.5 x 255 cut to 127, untouched by the light.
    const uint8_t d[4] = {63, 63, 255, 127}, sp[4] = {153, 102, 51, 255};
    EXPECT_EQ(0, std::memcmp(s.diffuse, d, 4)) << int(s.diffuse[0]) << " " << int(s.diffuse[1]) << " "
                                               << int(s.diffuse[2]) << " " << int(s.diffuse[3]);
    EXPECT_EQ(0, std::memcmp(s.specular, sp, 4));
    EXPECT_FLOAT_EQ(s.set[1][0], 0.95f);
    EXPECT_FLOAT_EQ(s.set[1][1], 0.95f);
    EXPECT_EQ(s.set[2][0], 0.0f);
    EXPECT_EQ(s.set[0][2], 1.0f);  // the mesh's own set keeps its 1.0s
  }
  // Guards the loop itself: if no normal matched the filter, none of its checks would have run.
  EXPECT_EQ(facing, 4);

  // Type 2 with vertex colours (B, G, R) = (50, 100, 200): D = the light's diffuse, base = (A +
  // register 1) x 255 = (0.15, 0.15, 0.15) x 255 = 38.25: R = 200 x 0.8 + 38.25 = 198, G = 100 x 0.4
  // + 38.25 = 78, B = 50 x 0.2 + 38.25 = 48; set 1 = the summed N.L = 1; with a sphere map set 2 =
  // (Nx 0.5 + 0.5, 0.5 - Ny 0.5) of the view normal.
  ModelSpec two = mdltest::ToonCube();
  two.materials[0].type = MDL_MATERIAL_TOON2;
  two.materials[0].sphereMap = 0;
  two.meshes[0].diffuseFromVertex = 1;
  for (Vertex& v : two.meshes[0].vertices) {
    const uint8_t c[4] = {50, 100, 200, 77};
    std::memcpy(v.diffuse, c, 4);
  }
  mdltest::Built t = Make(two);
  // The view turns the world's -z normal towards +y: (0, 0, -1) -> (0, 1, 0).
  MATRIX_F& view = TransformState.viewF;
  Math_MatrixSetIdentity(&view);
  // Row-vector layout: (0, 0, -1) picks the negated third row, which is (0, 1, 0).
  view.m[1][1] = 0, view.m[1][2] = 1, view.m[2][1] = -1, view.m[2][2] = 0;
  MDL_TRIANGLE_LIST_BASE* tl = &t.B->TriangleLists[0];
  ASSERT_TRUE(Model_D3D9_PrepareRigidSoftVertices(&t.M->Meshes[0], tl, &t.M->TriangleLists[0], &t.M->Frames[0]));
  for (int i = 0; i < tl->VertexCount; ++i) {
    const Soft s = SoftVertex(tl, i);
    if (s.normal[2] != -1.0f) continue;
    // The sums 48.25, 78.25 and 198.25 are truncated, and alpha comes straight from the vertex.
    const uint8_t d[4] = {48, 78, 198, 77};
    EXPECT_EQ(0, std::memcmp(s.diffuse, d, 4)) << int(s.diffuse[0]) << " " << int(s.diffuse[1]) << " "
                                               << int(s.diffuse[2]) << " " << int(s.diffuse[3]);
    EXPECT_FLOAT_EQ(s.set[1][0], 1.0f);
    EXPECT_FLOAT_EQ(s.set[2][0], 0.5f);
    // The view normal has y = 1, so the second coordinate is 0.5 - 0.5 = 0. A version without the
    // flip would give 1.
    EXPECT_FLOAT_EQ(s.set[2][1], 0.0f);
  }
}

// ---- The toon colours against a reference ----------------------------------------------------------

// The lighting equations of the toon colours, in double precision, for one vertex of the copy.
struct ToonScene {
  int type = MDL_MATERIAL_TOON1;
  bool sphere = false;
  // Both are row-vector matrices with the move in the fourth row, unlike the three-row layout of
  // MDL_MATRIX.
  MATRIX_F world, view;
  std::vector<D3DLIGHT9> lights;
  D3DCOLORVALUE materialAmbient = {1, 1, 1, 1};
  float global[4], diffuse[4], specular[4];
  float power = 1;
  bool diffuseFromVertex = false, specularFromVertex = false;
};

struct ToonResult {
  int diffuse[4], specular[4];  // R, G, B, A
  double set1[2], set2[2];
  // False for type 2 without a sphere map. set2 is filled in that case too, so callers must look
  // at this flag before comparing it.
  bool set2Written;
  int spotBetween;  // lights whose cone factor fell strictly between 0 and 1
};

using V3 = std::array<double, 3>;
// A row vector times the matrix. w is 1 for points, which takes in the move, and 0 for directions,
// which leaves it out.
V3 Times(const V3& v, const MATRIX_F& m, double w) {
  V3 o;
  for (int j = 0; j < 3; ++j) o[j] = v[0] * m.m[0][j] + v[1] * m.m[1][j] + v[2] * m.m[2][j] + w * m.m[3][j];
  return o;
}
double Dot3(const V3& a, const V3& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
// A zero vector comes back unchanged, which avoids dividing by zero.
V3 Unit(const V3& v) {
  const double l = std::sqrt(Dot3(v, v));
  return l > 0 ? V3{v[0] / l, v[1] / l, v[2] / l} : v;
}
int TruncByte(double v) { return v <= 0 ? 0 : v >= 255 ? 255 : static_cast<int>(v); }
// Keeps the hue of a light colour and drops its strength, by dividing by the largest channel:
// (0.8, 0.4, 0.2) gives (1, 0.5, 0.25). Dark or grey input gives factors of 1, so the material's
// colour stays as it is, and no division by zero can occur.
void MaxBrightness(const double c[3], double out[3]) {
  const double hi = std::max({c[0], c[1], c[2]}), lo = std::min({c[0], c[1], c[2]});
  for (int k = 0; k < 3; ++k) out[k] = (c[0] + c[1] + c[2] < 1e-5 || hi - lo < 1e-5) ? 1.0 : c[k] / hi;
}

// Works out one vertex from its model-space data: transform, sum over the lights, then form the
// bytes and coordinates by material type. It shares no arithmetic with the code under test, so an
// error there is not repeated here.
ToonResult ReferenceToon(const ToonScene& sc, const Vertex& x) {
  ToonResult r{};
  const V3 P = Times({x.pos[0], x.pos[1], x.pos[2]}, sc.world, 1);
  const V3 N = Unit(Times({x.normal[0], x.normal[1], x.normal[2]}, sc.world, 0));
  const V3 pv = Times(P, sc.view, 1);
  // The eye is the origin of view space, so the direction to it is the negated view position.
  const V3 E = Unit({-pv[0], -pv[1], -pv[2]});
  const V3 Nv = Times(N, sc.view, 0);
  double sum = 0, D[3] = {}, A[3] = {}, Dsum[3] = {}, T[3] = {}, S[3] = {};
  for (const D3DLIGHT9& L : sc.lights) {
    const double diffuse[3] = {L.Diffuse.r, L.Diffuse.g, L.Diffuse.b};
    const double specular[3] = {L.Specular.r, L.Specular.g, L.Specular.b};
    const double ambient[3] = {L.Ambient.r * sc.materialAmbient.r, L.Ambient.g * sc.materialAmbient.g,
                               L.Ambient.b * sc.materialAmbient.b};
    V3 v;
    double a = 1, f = 1;
    if (L.Type == D3DLIGHT_DIRECTIONAL) {
      v = {L.Direction.x, L.Direction.y, L.Direction.z};
    } else {
      // Points from the light to the vertex, like a directional light's Direction, so the same
      // negated dot product serves every light type. The division below needs a light that does
      // not sit exactly on a vertex.
      const V3 d3 = {P[0] - L.Position.x, P[1] - L.Position.y, P[2] - L.Position.z};
      const double d = std::sqrt(Dot3(d3, d3));
      v = {d3[0] / d, d3[1] / d, d3[2] / d};
      a = 1 / (L.Attenuation0 + L.Attenuation1 * d + L.Attenuation2 * d * d);
      if (L.Type == D3DLIGHT_SPOT) {
        const double c = Dot3(v, {L.Direction.x, L.Direction.y, L.Direction.z});
        const double outer = std::cos(L.Phi / 2.0), inner = std::cos(L.Theta / 2.0);
        // A linear ramp between the cone cosines. With Theta 0.4 and Phi 1.2 they are about 0.980
        // and 0.825, so c = 0.9 gives about 0.48. Where both cones coincide, the first two tests
        // decide all but the exact edge, and the 1e-7 keeps that from being 0 / 0.
        f = c < outer ? 0 : c > inner ? 1 : (c - outer) / (std::fabs(inner - outer) < 1e-7 ? 1e-7 : inner - outer);
        if (f > 0 && f < 1) ++r.spotBetween;
      }
    }
    const double nl = std::max(0.0, -Dot3(v, N));
    for (int k = 0; k < 3; ++k) {
      if (sc.type == MDL_MATERIAL_TOON2) {
        // Type 2 adds the lights' colours without angle, distance or cone; those act only through
        // the N.L sum in set 1. Type 1 weights every term by them.
        D[k] += diffuse[k];
        A[k] += ambient[k];
      } else {
        Dsum[k] += diffuse[k] * nl * a * f;
        // The ambient part is not multiplied by N.L, but it does fade with distance and cone. This
        // sum feeds set 1, while Dsum without ambient gives the colour factors.
        T[k] += (diffuse[k] * nl + ambient[k]) * a * f;
      }
    }
    sum += nl * a * f;
    const V3 lv = Times(v, sc.view, 0);
    const V3 H = Unit({E[0] - lv[0], E[1] - lv[1], E[2] - lv[2]});
    // The highlight does not depend on N.L. A negative base with an odd power gives a negative
    // result, and with a fractional power a NaN; the comparison on the next line turns both into
    // 0.
    const double p = std::pow(Dot3(H, Nv), sc.power);
    const double s = p > 0 ? p : 0;
    for (int k = 0; k < 3; ++k) S[k] += specular[k] * s * a * f;
  }
  int din[4], sin[4];
  for (int k = 0; k < 4; ++k) {
    din[k] = TruncByte(sc.diffuse[k] * 255.0f);
    sin[k] = TruncByte(sc.specular[k] * 255.0f);
    const int c = k == 3 ? 3 : 2 - k;  // the vertex's bytes are B, G, R, A
    if (sc.diffuseFromVertex) din[k] = x.diffuse[c];
    if (sc.specularFromVertex) sin[k] = x.specular[c];
  }
  r.diffuse[3] = din[3];
  r.specular[3] = sin[3];
  if (sc.type == MDL_MATERIAL_TOON2) {
    for (int k = 0; k < 3; ++k) {
      // The limit just under 255 means that a saturated type 2 channel ends at 254, not 255.
      r.diffuse[k] = TruncByte(std::min(254.9999, din[k] * D[k] + (A[k] + sc.global[k]) * 255));
      r.specular[k] = TruncByte(std::min(254.9999, sin[k] * S[k]));
    }
    r.set1[0] = r.set1[1] = sum;
    r.set2Written = sc.sphere;
    r.set2[0] = Nv[0] * 0.5 + 0.5;
    r.set2[1] = 0.5 - Nv[1] * 0.5;
  } else {
    double kd[3], ks[3];
    MaxBrightness(Dsum, kd);
    MaxBrightness(S, ks);
    for (int k = 0; k < 3; ++k) {
      r.diffuse[k] = TruncByte(din[k] * kd[k]);
      r.specular[k] = TruncByte(sin[k] * ks[k]);
    }
    // Type 1 passes the brightness on as a coordinate: the largest channel of the lit sum after
    // register 1 has been added.
    r.set1[0] = r.set1[1] = std::max({T[0] + sc.global[0], T[1] + sc.global[1], T[2] + sc.global[2]});
    r.set2Written = true;
    r.set2[0] = r.set2[1] = std::max({S[0], S[1], S[2]});
  }
  return r;
}

D3DLIGHT9 Spot(float x, float y, float z, float dx, float dy, float dz, float theta, float phi) {
  D3DLIGHT9 l = PointLight(x, y, z, 1, 0, 0);
  l.Type = D3DLIGHT_SPOT;
  // ReferenceToon compares the dot product with cosines directly, so the direction must have unit
  // length.
  const float n = std::sqrt(dx * dx + dy * dy + dz * dz);
  l.Direction = {dx / n, dy / n, dz / n};
  l.Theta = theta, l.Phi = phi;
  return l;
}

// Five lights (directional, point, a spot with a soft edge, a spot whose cones coincide, and a fifth
// light that has no register block), a placed, turned and scaled cube, a turned and moved view.
ToonScene Scene(int type) {
  ToonScene sc;
  sc.type = type;
  const double a = 0.5236;  // 30 degrees about y, scale 1.5, moved to (0.5, -0.25, 3)
  Math_MatrixSetIdentity(&sc.world);
  // The scale of 1.5 lies far outside the band in which normals are left alone, so the reference
  // may always use a unit normal.
  sc.world.m[0][0] = float(1.5 * std::cos(a)), sc.world.m[0][2] = float(-1.5 * std::sin(a));
  sc.world.m[1][1] = 1.5f;
  sc.world.m[2][0] = float(1.5 * std::sin(a)), sc.world.m[2][2] = float(1.5 * std::cos(a));
  sc.world.m[3][0] = 0.5f, sc.world.m[3][1] = -0.25f, sc.world.m[3][2] = 3.0f;
  const double b = 0.3;  // the view: about x, then moved
  Math_MatrixSetIdentity(&sc.view);
  sc.view.m[1][1] = float(std::cos(b)), sc.view.m[1][2] = float(std::sin(b));
  sc.view.m[2][1] = float(-std::sin(b)), sc.view.m[2][2] = float(std::cos(b));
  sc.view.m[3][0] = 0.2f, sc.view.m[3][1] = -0.1f, sc.view.m[3][2] = 8.0f;

  // 0.9899495 is the length of (0.3, -0.5, 0.8), so the direction is a unit vector.
  D3DLIGHT9 l0 = Directional(0.3f / 0.9899495f, -0.5f / 0.9899495f, 0.8f / 0.9899495f);
  Color(&l0.Diffuse, 0.9f, 0.7f, 0.5f), Color(&l0.Specular, 0.6f, 0.6f, 0.6f), Color(&l0.Ambient, 0.1f, 0.2f, 0.1f);
  D3DLIGHT9 l1 = PointLight(2, 1, -3, 0.5f, 0.1f, 0.02f);
  Color(&l1.Diffuse, 0.4f, 0.8f, 0.3f), Color(&l1.Specular, 0.2f, 0.3f, 0.9f), Color(&l1.Ambient, 0.05f, 0.05f, 0.1f);
  // Position plus direction is (0.5, -0.25, 3), the cube's centre, so the vertices spread around
  // the cone's axis and some fall on the soft edge.
  D3DLIGHT9 l2 = Spot(-1, 2, -4, 1.5f, -2.25f, 7, 0.4f, 1.2f);
  Color(&l2.Diffuse, 0.7f, 0.2f, 0.9f), Color(&l2.Specular, 0.5f, 0.1f, 0.1f), Color(&l2.Ambient, 0.02f, 0.1f, 0.02f);
  D3DLIGHT9 l3 = Spot(0, 0, -5, 0, 0, 1, 0.3f, 0.3f);
  Color(&l3.Diffuse, 0.3f, 0.3f, 0.3f), Color(&l3.Specular, 0.1f, 0.4f, 0.2f);
  D3DLIGHT9 l4 = PointLight(-2, -1, -2, 0.8f, 0.05f, 0.01f);
  Color(&l4.Diffuse, 0.2f, 0.5f, 0.6f), Color(&l4.Specular, 0.3f, 0.3f, 0.1f), Color(&l4.Ambient, 0.2f, 0.1f, 0.3f);
  sc.lights = {l0, l1, l2, l3, l4};
  sc.materialAmbient = {0.5f, 0.6f, 0.7f, 1};
  const float g[4] = {0.05f, 0.04f, 0.03f, 0}, d[4] = {0.8f, 0.6f, 0.9f, 0.7f}, s[4] = {0.5f, 0.9f, 0.3f, 1};
  std::memcpy(sc.global, g, 16), std::memcpy(sc.diffuse, d, 16), std::memcpy(sc.specular, s, 16);
  // An odd power keeps the sign of a negative dot product, so the clamping of highlights is
  // exercised too.
  sc.power = 5;
  return sc;
}

// Brings a scene into the global state that the preparation reads. The material's ambient goes
// first because PutLight multiplies it into the register blocks.
void PutScene(const ToonScene& sc) {
  D3D9State.material.Ambient = sc.materialAmbient;
  for (size_t i = 0; i < sc.lights.size(); ++i) PutLight(int(i), sc.lights[i]);
  LightState.enabledCount = int(sc.lights.size());
  PutMaterial(sc.global, sc.diffuse, sc.specular, sc.power);
  TransformState.viewF = sc.view;
}

TEST_F(ModelD3D9Soft, ToonColoursOfEveryVertexMatchTheLightingEquations) {
  const struct {
    int type;
    bool sphere;
  } kinds[] = {{MDL_MATERIAL_TOON1, false}, {MDL_MATERIAL_TOON2, true}, {MDL_MATERIAL_TOON2, false}};
  for (const auto& kind : kinds) {
    const int type = kind.type;
    SCOPED_TRACE(testing::Message() << type << (kind.sphere ? " sphere" : ""));
    ToonScene sc = Scene(type);
    ModelSpec spec = mdltest::ToonCube();
    spec.materials[0].type = type;
    // With two sets of its own the mesh has a real set 1, whose first two floats the toon code
    // replaces, and a set 2 whose content depends on the material type.
    spec.meshes[0].uvSets = 2;
    // Type 1 takes its diffuse from the vertices, type 2 its specular.
    sc.diffuseFromVertex = type == MDL_MATERIAL_TOON1;
    sc.specularFromVertex = type == MDL_MATERIAL_TOON2;
    sc.sphere = kind.sphere;
    spec.materials[0].sphereMap = sc.sphere ? 0 : -1;
    spec.meshes[0].diffuseFromVertex = sc.diffuseFromVertex;
    int n = 0;
    for (Vertex& v : spec.meshes[0].vertices) {
      // The bytes differ from vertex to vertex and channel to channel, so a wrong index or order
      // shows. With 24 vertices the largest is 40 + 9 x 23 = 247, so nothing wraps.
      const uint8_t c[4] = {uint8_t(40 + 9 * n), uint8_t(200 - 5 * n), uint8_t(90 + 6 * n), uint8_t(100 + n)};
      std::memcpy(v.diffuse, c, 4);
      const uint8_t sp[4] = {uint8_t(250 - 7 * n), uint8_t(30 + 8 * n), uint8_t(120), uint8_t(10 * n)};
      std::memcpy(v.specular, sp, 4);
      ++n;
    }
    mdltest::Built b = Make(spec);
    // Set on the built mesh directly, before the preparation reads it.
    b.B->Meshes[0].SpecularFromVertex = sc.specularFromVertex;
    // The frame's world in three rows: row r is column r of the row-vector matrix.
    for (int r = 0; r < 3; ++r)
      for (int c = 0; c < 4; ++c) b.M->Frames[0].World.f.m[r][c] = sc.world.m[c][r];
    PutScene(sc);
    MDL_TRIANGLE_LIST_BASE* list = &b.B->TriangleLists[0];
    ASSERT_TRUE(Model_D3D9_PrepareRigidSoftVertices(&b.M->Meshes[0], list, &b.M->TriangleLists[0], &b.M->Frames[0]));
    int between = 0;
    for (int i = 0; i < list->VertexCount; ++i) {
      SCOPED_TRACE(i);
      const Vertex& x = spec.meshes[0].vertices[size_t(i)];
      const ToonResult want = ReferenceToon(sc, x);
      between += want.spotBetween;
      const Soft got = SoftVertex(list, i);
      for (int k = 0; k < 4; ++k) {
        const int c = k == 3 ? 3 : 2 - k;
        // One step of slack: where a product lies next to a whole number, single and double
        // precision can truncate to neighbouring bytes.
        EXPECT_NEAR(got.diffuse[c], want.diffuse[k], 1) << "diffuse " << k;
        EXPECT_NEAR(got.specular[c], want.specular[k], 1) << "specular " << k;
      }
      for (int k = 0; k < 2; ++k) {
        EXPECT_NEAR(got.set[1][k], want.set1[k], 1e-4 * std::max(1.0, std::fabs(want.set1[k])));
        // Without a sphere map set 2 (a spare set of a mesh with two) keeps the zero it was made with.
        const double set2 = want.set2Written ? want.set2[k] : 0.0;
        EXPECT_NEAR(got.set[2][k], set2, 1e-4 * std::max(1.0, std::fabs(set2)));
        EXPECT_EQ(got.set[1][2 + k], 1.0f);  // the mesh's set 1 keeps its third and fourth floats
      }
      EXPECT_EQ(got.set[0][0], x.uv[0][0]);
    }
    EXPECT_GT(between, 0);  // the soft spot edge was crossed
  }
}

}  // namespace
}  // namespace VuZor
