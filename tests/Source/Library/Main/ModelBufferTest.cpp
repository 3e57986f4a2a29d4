// Model vertex buffers on Direct3D 11 (the library started on the recording device): groups and
// their limits, the vertex layout written into them, packed copies, failures, release and rebuild,
// and the shape update of the per-model buffers; the vertex writer and the upload scratch buffer.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "ModelTestBuilder.h"
#include "ModelTestBytes.h"
#include "PrivateFolder.h"
#include "RoVirozeruD3D11.h"
#include "RoVirozeruScreen.h"
#include "RoVirozeruState.h"
#include "VzMemory.h"
#include "VzWindowPublic.h"
#include "Windows/VzGraphicsHw.h"
#include "Windows/VzSystemWin.h"
#include "Windows/VzWindow.h"
#include "Windows/ZaDezozD3D11.h"
#include "vzplat/Gpu.h"

namespace VuZor {
namespace {

// Builds small models from specs, has the library turn their triangle lists into device buffers,
// and checks both the group bookkeeping and the bytes that reached the device. Lists of one layout
// are packed into shared groups, each with a vertex and an index buffer, and a list remembers its
// group and offsets. Shaped meshes also get a buffer per model, refreshed later by the shape
// update. The fixture starts the library on the recorder and notes the live buffers and memory
// blocks, and Drop compares against those counts. Call counts come from the recorder's trace,
// which has to be cleared just before the call being counted.
const ::testing::Environment* const g_folder = vztest::UsePrivateFolder("modelbuffertest");

// Counts buffers across the whole back end, the library's own included, so tests compare with a
// number noted after start-up and not with zero.
int LiveBuffers() { return D3D11ObjectCounts.Count[D3D11_OBJECT_BUFFER]; }

// The bytes of a device buffer, through a staging copy.
std::vector<uint8_t> BufferBytes(ID3D11Buffer* buffer, UINT bytes) {
  // A failure on the way returns an empty vector, so callers assert the size before they index
  // into the bytes.
  std::vector<uint8_t> out;
  if (!buffer) return out;
  // Only a staging resource with read access can be mapped for reading here. CopyResource needs
  // both buffers to have the same size, so the caller must pass the full byte width of the source
  // and not a part of it.
  D3D11_BUFFER_DESC s = {bytes, D3D11_USAGE_STAGING, 0, D3D11_CPU_ACCESS_READ, 0, 0};
  ID3D11Buffer* staging = nullptr;
  if (Graphics_D3D11_DeviceCreateBuffer(&s, nullptr, &staging) != S_OK) return out;
  Graphics_D3D11_ContextCopyResource(staging, buffer);
  D3D11_MAPPED_SUBRESOURCE m{};
  if (Graphics_D3D11_ContextMap(staging, 0, D3D11_MAP_READ, 0, &m) == S_OK) {
    out.assign(static_cast<uint8_t*>(m.pData), static_cast<uint8_t*>(m.pData) + bytes);
    Graphics_D3D11_ContextUnmapAsync(staging, 0, 0);
  }
  Graphics_D3D11_ReleaseBuffer(staging);
  return out;
}

using mdltest::At;
using mdltest::Bytes;
using mdltest::Floats;

class ModelBuffers : public ::testing::Test {
 protected:
  void SetUp() override {
    // State left by an earlier test goes first, and the recorder must run before System_Init,
    // since that is where the library creates its device. The window and screen settings are
    // likewise made before the start.
    Window_ResetState();
    Graphics_ResetModuleState();
    std::string error;
    ASSERT_TRUE(vzplat::GpuRecord_Start("", &error)) << error;
    Window_ChangeWindowMode(1);
    Window_SetAlwaysRunFlag(1);
    Graphics_SetScreenMode(320, 240, 32, 60);
    ASSERT_EQ(System_Init(), 0);
    ASSERT_EQ(Graphics_GetApiType(), 2);
    // Noted after start-up, so that Drop measures what the models added and not what the library
    // itself holds.
    buffers_ = LiveBuffers();
    blocks_ = Memory_GetAllocCount();
  }
  void TearDown() override {
    // The library shuts down while the recorder still runs, so its last releases have a device to
    // go to. Clearing the failures keeps an injected one from reaching the next test.
    System_End();
    vzplat::Gpu_ClearFailures();
    vzplat::GpuRecord_Stop();
    Window_ResetState();
    Graphics_ResetModuleState();
  }
  // Deletes the model and its base; every buffer and block they made must be gone.
  void Drop(const mdltest::Built& b) {
    // Both counts cover the whole library, so a test with a second model must delete that one
    // before it calls this.
    Handle_Delete(b.model);
    Handle_Delete(b.base);
    EXPECT_EQ(LiveBuffers(), buffers_);
    EXPECT_EQ(Memory_GetAllocCount(), blocks_);
  }
  int buffers_ = 0;
  int blocks_ = 0;
};

// One mesh vertex used by every list vertex: lists of any length for the group limits.
mdltest::ModelSpec Lists(std::vector<int> vertexCounts, int16_t kind = MDL_VERTEX_RIGID) {
  mdltest::ModelSpec s;
  s.frames.resize(1);
  s.materials.resize(1);
  mdltest::MeshSpec mesh;
  mesh.vertices.resize(1);
  for (int count : vertexCounts) {
    mdltest::ListSpec l;
    l.kind = kind;
    l.vertices.assign(static_cast<size_t>(count), 0);
    // One triangle is enough, because the groups are filled by vertex count. Each list vertex
    // names mesh vertex 0 and is still stored separately, so 60,000 entries cost 60,000 vertices
    // but 3 indices.
    l.indices = {0, 0, 0};
    mesh.lists.push_back(l);
  }
  s.meshes.push_back(mesh);
  return s;
}

TEST_F(ModelBuffers, ListsOfOneLayoutShareGroupsUpToTheLimits) {
  // Seven lists of 60,000 vertices: six fill 360,000; the seventh would pass 393,216.
  mdltest::Built b = mdltest::Build(Lists(std::vector<int>(7, 60000)));
  ASSERT_GE(b.model, 0);
  ASSERT_EQ(Model_HwSetupVertexBuffers(b.base, 1, 0), 0);
  // The first argument follows the layout: 0 for rigid lists as here, 1 for 4-bone and 2 for
  // 8-bone lists.
  const int n = Model_GroupListNumber(0, 0, 2);
  EXPECT_EQ(b.B->GroupCount[n], 2);
  EXPECT_EQ(b.B->GroupTotal, 2);
  MDL_VERTEX_BUFFER* first = b.B->GroupFirst[n];
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->VertexCount, 360000);
  EXPECT_EQ(first->IndexCount, 18);
  EXPECT_EQ(first->Stride, 64);
  EXPECT_EQ(b.B->GroupLast[n], first->Next);
  EXPECT_EQ(first->Next->Prev, first);
  EXPECT_EQ(first->Next->VertexCount, 60000);
  for (int i = 0; i < 6; ++i) {
    // Lists lie one behind the other in their group: list 2 starts at vertex 120,000 and index 6.
    // The offsets count from the start of the group, so the seventh list, first in the second
    // group, is back at 0.
    EXPECT_EQ(b.B->TriangleLists[i].Group, first);
    EXPECT_EQ(b.B->TriangleLists[i].FirstVertex, 60000 * i);
    EXPECT_EQ(b.B->TriangleLists[i].FirstIndex, 3 * i);
  }
  EXPECT_EQ(b.B->TriangleLists[6].Group, first->Next);
  EXPECT_EQ(b.B->TriangleLists[6].FirstVertex, 0);
  EXPECT_EQ(b.B->BuffersSetUp, 1);
  EXPECT_EQ(b.B->SetupRequest, 1);
  // Both groups have their buffers, the system copies are gone.
  EXPECT_NE(first->Device->VertexBuffer11, nullptr);
  EXPECT_NE(first->Next->Device->IndexBuffer11, nullptr);
  EXPECT_EQ(first->VertexData, nullptr);
  // Two groups with one vertex and one index buffer each.
  EXPECT_EQ(LiveBuffers(), buffers_ + 4);
  // A second call builds nothing.
  vzplat::GpuRecord_ClearTrace();
  EXPECT_EQ(Model_HwSetupVertexBuffers(b.base, 1, 0), 0);
  EXPECT_TRUE(vzplat::GpuRecord_Calls("CreateBuffer").empty());
  Drop(b);
}

TEST_F(ModelBuffers, AListThatAlonePassesALimitTakesAGroupOfItsOwn) {
  // Left as written, the first list would leave an empty first group whose buffer cannot be made.
  mdltest::Built b = mdltest::Build(Lists({400000, 10, 20}));
  ASSERT_GE(b.model, 0);
  ASSERT_EQ(Model_HwSetupVertexBuffers(b.base, 1, 0), 0);
  const int n = Model_GroupListNumber(0, 0, 2);
  // 400,000 is more than the limit of 393,216, yet the list is stored whole and not split. The two
  // small lists then share the second group, at vertices 0 and 10, for 30 in all.
  ASSERT_EQ(b.B->GroupCount[n], 2);
  EXPECT_EQ(b.B->GroupFirst[n]->VertexCount, 400000);
  EXPECT_EQ(b.B->GroupLast[n]->VertexCount, 30);
  EXPECT_EQ(b.B->TriangleLists[1].FirstVertex, 0);
  EXPECT_EQ(b.B->TriangleLists[2].FirstVertex, 10);
  Drop(b);
  // Behind a list with nothing to store, the big list still goes into that same group.
  mdltest::ModelSpec spec = Lists({0, 400000});
  spec.meshes[0].lists[0].indices.clear();
  mdltest::Built c = mdltest::Build(spec);
  ASSERT_GE(c.model, 0);
  ASSERT_EQ(Model_HwSetupVertexBuffers(c.base, 1, 0), 0);
  EXPECT_EQ(c.B->GroupCount[n], 1);
  EXPECT_EQ(c.B->TriangleLists[0].Group, c.B->TriangleLists[1].Group);
  Drop(c);
}

TEST_F(ModelBuffers, AFailedSetUpLeavesNoGroupAndNoListPointingAtOne) {
  // Two groups with two buffers each make four creations, and the loop fails each of them in turn,
  // from nothing built yet to all but the last.
  for (int nth : {1, 2, 3, 4}) {
    SCOPED_TRACE(nth);
    mdltest::Built b = mdltest::Build(Lists({100, 100}, MDL_VERTEX_4BONE));
    ASSERT_GE(b.model, 0);
    // Two layouts, so the failure can come after a first group stands.
    b.B->TriangleLists[1].VertexKind = MDL_VERTEX_RIGID;
    vzplat::Gpu_FailCall("CreateBuffer", nth, E_OUTOFMEMORY);
    EXPECT_EQ(Model_HwSetupVertexBuffers(b.base, 1, 0), -1);
    vzplat::Gpu_ClearFailures();
    EXPECT_EQ(b.B->BuffersSetUp, 0);
    EXPECT_EQ(b.B->GroupTotal, 0);
    // Looks at each group list and not just the two in use, because a pointer left in any of them
    // could lead to a group that is already gone.
    for (int n = 0; n < MDL_GROUP_LIST_COUNT; ++n) {
      EXPECT_EQ(b.B->GroupFirst[n], nullptr);
      EXPECT_EQ(b.B->GroupCount[n], 0);
    }
    EXPECT_EQ(b.B->TriangleLists[0].Group, nullptr);
    EXPECT_EQ(b.B->TriangleLists[1].Group, nullptr);
    // The next try builds it.
    EXPECT_EQ(Model_HwSetupVertexBuffers(b.base, 1, 0), 0);
    EXPECT_EQ(b.B->GroupTotal, 2);
    Drop(b);
  }
}

TEST_F(ModelBuffers, EmptyBasesAndListsWithoutIndices) {
  mdltest::ModelSpec none;
  none.frames.resize(1);
  mdltest::Built b = mdltest::Build(none);
  ASSERT_GE(b.base, 0);
  EXPECT_EQ(Model_HwSetupVertexBuffers(b.base, 1, 0), 0);
  // Having nothing to build counts as done, not as a failure.
  EXPECT_EQ(b.B->BuffersSetUp, 1);
  EXPECT_EQ(b.B->GroupTotal, 0);
  Drop(b);
  // A list whose triangles were all removed, alone in its layout: its group is dropped.
  mdltest::ModelSpec spec = Lists({4, 4});
  spec.meshes[0].lists[1].indices.clear();
  spec.meshes[0].lists[1].kind = MDL_VERTEX_8BONE;
  spec.meshes[0].lists.push_back(spec.meshes[0].lists[0]);
  spec.meshes[0].lists[2].kind = 7;  // no layout: no group, left as it is
  mdltest::Built c = mdltest::Build(spec);
  ASSERT_GE(c.model, 0);
  EXPECT_EQ(Model_HwSetupVertexBuffers(c.base, 1, 0), 0);
  EXPECT_EQ(c.B->GroupTotal, 1);
  EXPECT_NE(c.B->TriangleLists[0].Group, nullptr);
  // Nothing else uses the 8-bone layout, so its group would have no indices to put in a buffer.
  // When a list with triangles shares the layout, the empty list keeps its group, as the test of
  // oversized lists shows.
  EXPECT_EQ(c.B->TriangleLists[1].Group, nullptr);
  EXPECT_EQ(c.B->GroupCount[Model_GroupListNumber(2, 0, 2)], 0);
  EXPECT_EQ(c.B->TriangleLists[2].Group, nullptr);
  Drop(c);
  EXPECT_EQ(Model_HwSetupVertexBuffers(-1, 1, 0), -1);
  EXPECT_EQ(Model_HwTerminateVertexBuffers(-1), -1);
}

TEST_F(ModelBuffers, VerticesCarryTheDirect3D11Layout) {
  // The common part is 64 bytes: position 12, normal 12, two colours 8, two texture coordinate
  // sets of 16. Normal maps add 24 for tangent and binormal, four bones add 20 (4 index bytes and
  // 4 floats), and eight bones add 40. So 8-bone with normal maps is 64 + 24 + 40 = 128.
  struct Case {
    int16_t kind;
    int uvSets;
    int normalMaps;
    int stride;
  } cases[] = {
      {MDL_VERTEX_RIGID, 1, 0, 64},  {MDL_VERTEX_RIGID, 0, 0, 64},  {MDL_VERTEX_RIGID, 2, 1, 88},
      {MDL_VERTEX_4BONE, 1, 0, 84},  {MDL_VERTEX_4BONE, 1, 1, 108}, {MDL_VERTEX_8BONE, 2, 0, 104},
      {MDL_VERTEX_8BONE, 1, 1, 128}, {MDL_VERTEX_FREEBONE, 1, 0, 64},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.kind) + " uv " + std::to_string(c.uvSets) + " nm " + std::to_string(c.normalMaps));
    mdltest::ModelSpec spec = mdltest::TwoBoneStrip();
    spec.meshes[0].uvSets = c.uvSets;
    spec.materials[0].normalMaps = c.normalMaps;
    mdltest::ListSpec& list = spec.meshes[0].lists[0];
    list.kind = c.kind;
    list.outline = {1, 0, 2};
    mdltest::Vertex& v = spec.meshes[0].vertices[3];  // list vertex 3 (x = 1, y = 1)
    const uint8_t diffuse[4] = {0x10, 0x20, 0x30, 0x40};
    std::memcpy(v.diffuse, diffuse, 4);
    v.specular[0] = 0x01, v.specular[2] = 0x03;
    v.uv[0][0] = 0.25f, v.uv[0][1] = 0.5f, v.uv[1][0] = 0.75f, v.uv[1][1] = 1.5f;
    v.bones[0] = 90;  // stored as 270 mod 256
    v.bones[4] = 5;
    mdltest::Built b = mdltest::Build(spec);
    ASSERT_GE(b.model, 0);
    ASSERT_EQ(Model_HwSetupVertexBuffers(b.base, 1, 0), 0);
    MDL_VERTEX_BUFFER* g = b.B->TriangleLists[0].Group;
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(g->Stride, c.stride);
    const std::vector<uint8_t> vb = BufferBytes(g->Device->VertexBuffer11, g->VertexCount * g->Stride);
    ASSERT_EQ(vb.size(), static_cast<size_t>(10 * c.stride));
    const size_t at = static_cast<size_t>(3 * c.stride);
    EXPECT_EQ(Floats(vb, at, 3), (std::vector<float>{1, 1, 0}));
    EXPECT_EQ(Floats(vb, at + 12, 3), (std::vector<float>{0, 0, -1}));
    // The first and third bytes of each colour change places on the way into the buffer: 10 20 30
    // 40 becomes 30 20 10 40. The specular colour follows in the same order.
    EXPECT_EQ(Bytes(vb, at + 24, 8), (std::vector<int>{0x30, 0x20, 0x10, 0x40, 0x03, 0, 0x01, 0}));
    const std::vector<float> uv0 = c.uvSets ? std::vector<float>{0.25f, 0.5f, 1, 1} : std::vector<float>{0, 0, 1, 1};
    // Both coordinate sets are present in the layout whatever the mesh has. A missing second set
    // repeats the first, a mesh without any gets zeros, and the last two floats are 1.
    const std::vector<float> uv1 = c.uvSets == 2 ? std::vector<float>{0.75f, 1.5f, 1, 1} : uv0;
    EXPECT_EQ(Floats(vb, at + 32, 4), uv0);
    EXPECT_EQ(Floats(vb, at + 48, 4), uv1);
    size_t blend = at + 64;
    if (c.normalMaps) {
      EXPECT_EQ(Floats(vb, at + 64, 6), (std::vector<float>{1, 0, 0, 0, 1, 0}));
      // The blend data comes after tangent and binormal, so its offset moves by their 24 bytes.
      blend += 24;
    }
    if (c.kind == MDL_VERTEX_4BONE || c.kind == MDL_VERTEX_8BONE) {
      EXPECT_EQ(Bytes(vb, blend, 4), (std::vector<int>{14, 3, 0, 0}));
      EXPECT_EQ(Floats(vb, blend + 4, 4), (std::vector<float>{0.75f, 0.25f, 0, 0}));
    }
    if (c.kind == MDL_VERTEX_8BONE) {
      // The fifth bone's index is written, 5 times 3, although its weight is 0.
      EXPECT_EQ(Bytes(vb, blend + 20, 4), (std::vector<int>{15, 0, 0, 0}));
      EXPECT_EQ(Floats(vb, blend + 24, 4), (std::vector<float>{0, 0, 0, 0}));
    }
    // Surface indices, then outline indices, relative to the list's first vertex.
    const std::vector<uint8_t> ib = BufferBytes(g->Device->IndexBuffer11, g->IndexCount * 2);
    ASSERT_EQ(ib.size(), 2u * (24 + 3));
    EXPECT_EQ(At<uint16_t>(ib, 2 * 5), 3);
    // The outline indices sit behind the 24 surface indices in the same buffer, so an outline draw
    // has to start from this offset.
    EXPECT_EQ(b.B->TriangleLists[0].FirstOutlineIndex, 24);
    EXPECT_EQ(At<uint16_t>(ib, 2 * 24), 1);
    EXPECT_EQ(At<uint16_t>(ib, 2 * 26), 2);
    Drop(b);
  }
}

TEST_F(ModelBuffers, PackedCopiesRepeatVerticesAndIndicesPerCopy) {
  mdltest::Built b = mdltest::Build(mdltest::PackedQuad(3));
  ASSERT_GE(b.model, 0);
  ASSERT_EQ(Model_HwSetupVertexBuffers(b.base, 1, 0), 0);
  MDL_VERTEX_BUFFER* g = b.B->TriangleLists[0].Group;
  ASSERT_NE(g, nullptr);
  EXPECT_EQ(b.B->GroupFirst[Model_GroupListNumber(1, 0, 2)], g);  // rigid lists take the 4-bone layout
  EXPECT_EQ(g->VertexCount, 12);
  EXPECT_EQ(g->IndexCount, 18);
  const std::vector<uint8_t> vb = BufferBytes(g->Device->VertexBuffer11, g->VertexCount * g->Stride);
  ASSERT_EQ(vb.size(), 12u * 84);
  for (int v = 0; v < 12; ++v) {
    // A copy differs from the first in its blend index alone: vertices 0 to 3 carry 0, 4 to 7
    // carry 3, 8 to 11 carry 6. With full weight on that index, each copy can follow a matrix of
    // its own while the positions repeat.
    EXPECT_EQ(Bytes(vb, 84 * v + 64, 4), (std::vector<int>{3 * (v / 4), 0, 0, 0})) << v;
    EXPECT_EQ(Floats(vb, 84 * v + 68, 4), (std::vector<float>{1, 0, 0, 0})) << v;
    EXPECT_EQ(Floats(vb, 84 * v, 3), Floats(vb, 84 * (v % 4), 3)) << v;
  }
  const std::vector<uint8_t> ib = BufferBytes(g->Device->IndexBuffer11, g->IndexCount * 2);
  const uint16_t quad[6] = {0, 2, 1, 1, 2, 3};
  for (int k = 0; k < 3; ++k) {
    // Each copy has 4 vertices of its own, so its indices rise by 4 per copy: the second quad
    // reads 4, 6, 5, 5, 6, 7.
    for (int i = 0; i < 6; ++i) EXPECT_EQ(At<uint16_t>(ib, 2 * (6 * k + i)), quad[i] + 4 * k) << k << " " << i;
  }
  // A skinned packed list raises its blend indices by the bone count per copy.
  mdltest::ModelSpec spec = mdltest::TwoBoneStrip();
  spec.packedDraw = 1;
  spec.meshes[0].lists[0].packedCopies = 2;
  mdltest::Built s = mdltest::Build(spec);
  ASSERT_EQ(Model_HwSetupVertexBuffers(s.base, 1, 0), 0);
  const std::vector<uint8_t> sb = BufferBytes(s.B->TriangleLists[0].Group->Device->VertexBuffer11, 20 * 84);
  ASSERT_EQ(sb.size(), 20u * 84);
  EXPECT_EQ(Bytes(sb, 84 * 3 + 64, 2), (std::vector<int>{0, 3}));
  // Vertex 13 is vertex 3 of the second copy, at 10 vertices a copy. The model has two bones and
  // indices are stored times 3, so 0 and 3 rise by 6.
  EXPECT_EQ(Bytes(sb, 84 * 13 + 64, 2), (std::vector<int>{6, 9}));
  Handle_Delete(s.model);
  Handle_Delete(s.base);
  Drop(b);
}

TEST_F(ModelBuffers, ReleasingAndRebuildingAroundADeviceLoss) {
  mdltest::Built b = mdltest::Build(mdltest::ShapeQuad());
  mdltest::Built c = mdltest::Build(mdltest::LitCube());
  ASSERT_GE(c.model, 0);
  ASSERT_EQ(Model_SetupAllVertexBuffers(0), 0);
  EXPECT_EQ(b.B->BuffersSetUp, 1);
  EXPECT_EQ(c.B->BuffersSetUp, 1);
  // The shape mesh got its own buffer and is marked for its first upload.
  EXPECT_NE(b.M->TriangleLists[0].Slot[1], nullptr);
  EXPECT_EQ(b.M->ShapeUpdate, 1);
  EXPECT_EQ(c.M->TriangleLists[0].Slot[1], nullptr);
  // A vertex and an index buffer for each of the two models, and one more for the shaped mesh.
  EXPECT_EQ(LiveBuffers(), buffers_ + 5);
  EXPECT_EQ(Model_ReleaseAllVertexBuffers(), 0);
  EXPECT_EQ(LiveBuffers(), buffers_);
  EXPECT_EQ(b.B->BuffersSetUp, 0);
  EXPECT_EQ(b.B->TriangleLists[0].Group, nullptr);
  EXPECT_EQ(b.M->TriangleLists[0].Slot[1], nullptr);
  EXPECT_EQ(Model_HwTerminateVertexBuffers(b.base), 0);  // not set up: nothing to walk
  // Lowered by hand to show that the rebuild raises it again. The new buffer still needs its
  // shaped vertices, and without the flag the update would pass over it.
  b.M->ShapeUpdate = 0;
  EXPECT_EQ(Model_SetupAllVertexBuffers(0), 0);
  EXPECT_EQ(LiveBuffers(), buffers_ + 5);
  EXPECT_EQ(b.M->ShapeUpdate, 1);
  // The back end's in-place rebuild releases them with the device and makes them again.
  ASSERT_EQ(GraphicsHw_RestoreOrChangeSetup(0, -1, -1, -1, -1), 0);
  EXPECT_EQ(b.B->BuffersSetUp, 1);
  EXPECT_EQ(c.B->BuffersSetUp, 1);
  ASSERT_NE(b.B->TriangleLists[0].Group, nullptr);
  EXPECT_NE(b.B->TriangleLists[0].Group->Device->VertexBuffer11, nullptr);
  EXPECT_NE(b.M->TriangleLists[0].Slot[1], nullptr);
  // The rebuild may leave the library with another number of buffers than SetUp noted, so the base
  // for Drop is taken afresh, less the five that belong to the two models.
  buffers_ = LiveBuffers() - 5;  // the rebuilt library's own buffers
  Handle_Delete(c.model);
  Handle_Delete(c.base);
  Drop(b);
}

// ---- Shapes -------------------------------------------------------------------------------------------

TEST_F(ModelBuffers, ShapesMoveTheModelsOwnVerticesByTheirWeights) {
  // Shape 0 moves vertex 1 by 2 in x, and shape 1 moves vertices 1 and 3 by 1 in z. A fixed weight
  // of 0.5 takes x from 1 to 2. A fixed shape ignores the animation, while an animated one adds
  // it: 0.25 + 0.5 * 0.5 is 0.5 again. Tiny and negative weights move nothing.
  struct Case {
    const char* name;
    int mode0;
    float weight0, weight1;
    float vertex1[3];
    float vertex3[3];
  } cases[] = {
      {"fixed 0.5", MDL_SHAPE_FIXED, 0.5f, 0.0f, {2, -1, 0}, {1, 1, 0}},
      {"below the threshold", MDL_SHAPE_FIXED, 0.00000005f, 0.0f, {1, -1, 0}, {1, 1, 0}},
      {"negative", MDL_SHAPE_FIXED, -1.0f, 0.0f, {1, -1, 0}, {1, 1, 0}},
      {"both add up", MDL_SHAPE_FIXED, 1.0f, 1.0f, {3, -1, 1}, {1, 1, 1}},
      {"animated: 0.25 + 0.5 x 0.5", MDL_SHAPE_ANIMATED, 0.25f, 0.0f, {2, -1, 0}, {1, 1, 0}},
      {"mode 2 ignored", 2, 1.0f, 0.0f, {1, -1, 0}, {1, 1, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    mdltest::Built b = mdltest::Build(mdltest::ShapeQuad());
    ASSERT_GE(b.model, 0);
    MDL_FRAME& frame = b.M->Frames[0];
    frame.Shapes[0].Mode = c.mode0;
    frame.Shapes[0].Weight = c.weight0;
    frame.Shapes[1].Weight = c.weight1;
    // One attach slot whose animation gives shape 0 a weight of 0.5 at blend rate 0.5, and a
    // second, suspended one that would add more.
    float weights[2] = {0.5f, 0.5f};
    b.M->AttachSlotCount = 2;
    b.M->AttachSlots = static_cast<MDL_ANIM_ATTACH*>(VZ_ALLOC_ZERO("test", 2 * sizeof(MDL_ANIM_ATTACH)));
    // Were this slot counted, the animated case would reach a weight of 0.75 and put vertex 1 at x
    // 2.5 instead of 2.
    b.M->AttachSlots[1].Suspended = 1;
    b.M->FrameLinks = mdltest::detail::Take<MDL_ANIM_FRAME_LINK>(b.B, 2);
    // The links point at the local weights array, so the model has to be deleted before this pass
    // of the loop ends.
    b.M->FrameLinks[0] = {1, 0.5f, weights};
    b.M->FrameLinks[1] = {1, 0.5f, weights};
    ASSERT_EQ(Model_HwSetupVertexBuffers(b.base, 1, 0), 0);
    ASSERT_NE(b.M->TriangleLists[0].Slot[1], nullptr);
    vzplat::GpuRecord_ClearTrace();
    EXPECT_EQ(Model_HwUpdateVertexBuffer(b.model), 0);
    EXPECT_EQ(b.M->ShapeUpdate, 0);
    EXPECT_EQ(frame.ShapeChanged, 0);
    EXPECT_EQ(vzplat::GpuRecord_Calls("UpdateSubresource").size(), 1u);
    const std::vector<uint8_t> vb = BufferBytes(static_cast<ID3D11Buffer*>(b.M->TriangleLists[0].Slot[1]), 4 * 64);
    ASSERT_EQ(vb.size(), 4u * 64);
    EXPECT_EQ(Floats(vb, 64 * 1, 3), std::vector<float>(c.vertex1, c.vertex1 + 3));
    EXPECT_EQ(Floats(vb, 64 * 3, 3), std::vector<float>(c.vertex3, c.vertex3 + 3));
    EXPECT_EQ(Floats(vb, 64 * 0, 3), (std::vector<float>{-1, -1, 0}));
    EXPECT_EQ(Floats(vb, 64 * 1 + 32, 4), (std::vector<float>{1, 1, 1, 1}));  // the rest from the base
    Handle_Delete(b.model);
    Handle_Delete(b.base);
  }
}

TEST_F(ModelBuffers, TheShapeUpdateRunsOnlyForFlaggedModelsAndFrames) {
  mdltest::Built b = mdltest::Build(mdltest::ShapeQuad());
  ASSERT_GE(b.model, 0);
  MDL_FRAME& frame = b.M->Frames[0];
  frame.Shapes[0].Weight = 1.0f;
  ASSERT_EQ(Model_HwSetupVertexBuffers(b.base, 1, 0), 0);
  ASSERT_EQ(Model_HwUpdateVertexBuffer(b.model), 0);
  auto* own = static_cast<ID3D11Buffer*>(b.M->TriangleLists[0].Slot[1]);
  // Byte 64 is the x of vertex 1, since the stride is 64. Full weight takes it from 1 to 3, and
  // the later checks read the same float to tell shaped from unshaped.
  EXPECT_EQ(Floats(BufferBytes(own, 4 * 64), 64, 1), (std::vector<float>{3}));
  // Weights changed but nobody raised the flags: nothing happens.
  frame.Shapes[0].Weight = 0.0f;
  vzplat::GpuRecord_ClearTrace();
  // The update before this one lowered both flags, and the weights themselves are not watched.
  // Code that changes a weight must raise the model's flag and the frame's flag too.
  EXPECT_EQ(Model_HwUpdateVertexBuffer(b.model), 0);
  EXPECT_TRUE(vzplat::GpuRecord_Calls("UpdateSubresource").empty());
  // The model flag alone is not enough: the frame's flag picks the meshes.
  b.M->ShapeUpdate = 1;
  EXPECT_EQ(Model_HwUpdateVertexBuffer(b.model), 0);
  EXPECT_TRUE(vzplat::GpuRecord_Calls("UpdateSubresource").empty());
  // Shapes disabled: the base positions go up.
  b.M->ShapeUpdate = 1;
  frame.ShapeChanged = 1;
  frame.Shapes[0].Weight = 1.0f;
  b.M->ShapesDisabled = 1;
  EXPECT_EQ(Model_HwUpdateVertexBuffer(b.model), 0);
  EXPECT_EQ(Floats(BufferBytes(own, 4 * 64), 64, 1), (std::vector<float>{1}));
  EXPECT_EQ(Model_HwUpdateVertexBuffer(b.base), -1);  // not a Model handle
  // Through the pending draw of a model whose base has shapes.
  b.M->ShapesDisabled = 0;
  b.M->ShapeUpdate = 1;
  frame.ShapeChanged = 1;
  // Puts the model in as the pending draw by hand. The flush that draws it also brings its shaped
  // vertices up to date, without a direct call to the update.
  ModelState.Pending = b.M;
  Graphics_FlushPrimitives();
  EXPECT_EQ(Floats(BufferBytes(own, 4 * 64), 64, 1), (std::vector<float>{3}));
  // (The draw made the drawing's own lasting objects: no count of blocks here.)
  Handle_Delete(b.model);
  Handle_Delete(b.base);
}

TEST_F(ModelBuffers, FreeBoneListsKeepTheirShapedPositionsInMemory) {
  mdltest::ModelSpec spec = mdltest::ShapeQuad();
  spec.meshes[0].lists[0].kind = MDL_VERTEX_FREEBONE;
  spec.meshes[0].lists[0].maxWeights = 1;
  mdltest::Built b = mdltest::Build(spec);
  ASSERT_GE(b.model, 0);
  b.M->Frames[0].Shapes[0].Weight = 0.5f;
  ASSERT_EQ(Model_HwSetupVertexBuffers(b.base, 1, 0), 0);
  // For this kind, slot 0 holds plain positions in memory and slot 1, the device buffer of the
  // other kinds, stays empty.
  auto* positions = static_cast<float*>(b.M->TriangleLists[0].Slot[0]);
  ASSERT_NE(positions, nullptr);
  EXPECT_EQ(b.M->TriangleLists[0].Slot[1], nullptr);
  vzplat::GpuRecord_ClearTrace();
  ASSERT_EQ(Model_HwUpdateVertexBuffer(b.model), 0);
  EXPECT_TRUE(vzplat::GpuRecord_Calls("UpdateSubresource").empty());  // nothing goes to the device
  // Positions are packed at three floats each, so vertex 1 starts at float 3. Half of shape 0's
  // move of 2 takes its x from 1 to 2.
  EXPECT_EQ(std::vector<float>(positions + 3, positions + 6), (std::vector<float>{2, -1, 0}));
  EXPECT_EQ(std::vector<float>(positions, positions + 3), (std::vector<float>{-1, -1, 0}));
  Drop(b);
}

// ---- Vertex writer and scratch buffer ------------------------------------------------------------------

TEST_F(ModelBuffers, TheScratchBufferGrowsWithHeadroomAndIsFreedAtTheEnd) {
  // A request is rounded up to 16 bytes and gets 16,384 more: 17,000 becomes 17,008 and then
  // 33,392. The buffer grows only when the request exceeds its size, so 16,400 still fits, a later
  // 5 does not shrink it, and 0 allocates nothing.
  struct Step {
    int request, size;
  } steps[] = {{0, 0}, {1, 16400}, {16, 16400}, {16400, 16400}, {17000, 33392}, {5, 33392}};
  // The buffer is a global, so it is dropped first to make the sizes independent of earlier use.
  Model_D3D11_Terminate();
  for (const Step& s : steps) {
    EXPECT_EQ(Model_D3D11_SetupCommonBuffer(s.request), 0) << s.request;
    EXPECT_EQ(ModelD3D11CommonBuffer.Size, s.size) << s.request;
  }
  Model_D3D11_Terminate();
  EXPECT_EQ(Model_D3D11_SetupCommonBuffer(17), 0);
  EXPECT_EQ(ModelD3D11CommonBuffer.Size, 16416);
  EXPECT_EQ(Model_HwTerminate(), 0);
  // Ending twice is allowed; the second call finds nothing left and still succeeds.
  EXPECT_EQ(Model_HwTerminate(), 0);
  EXPECT_EQ(ModelD3D11CommonBuffer.Data, nullptr);
  EXPECT_EQ(ModelD3D11CommonBuffer.Size, 0);
}

TEST(ModelVertexWriter, WritesTheFieldsItIsGivenInLayoutOrder) {
  const float p[3] = {1, 2, 3}, n[3] = {4, 5, 6}, t0[2] = {0.5f, 0.25f}, tan[3] = {7, 8, 9}, bin[3] = {10, 11, 12};
  const uint8_t d[4] = {0x10, 0x20, 0x30, 0x40}, s[4] = {1, 2, 3, 4}, idx[4] = {53, 85, 86, 0};
  const float w[4] = {0.5f, 0.5f, 0, 0};
  std::vector<uint8_t> out(128, 0xEE);
  uint8_t* cursor = out.data();
  Model_D3D11_WriteVertex(&cursor, p, n, d, s, t0, nullptr, tan, bin, idx, w, nullptr, nullptr);
  // The common 64 bytes, 24 for tangent and binormal, and 20 for one set of four bones. The second
  // set was null and takes no room, and the 0xEE filler at byte 108 proves that nothing was
  // written past the cursor.
  EXPECT_EQ(cursor - out.data(), 108);
  EXPECT_EQ(Floats(out, 48, 4), (std::vector<float>{0.5f, 0.25f, 1, 1}));  // set 1 repeats set 0
  EXPECT_EQ(Bytes(out, 24, 8), (std::vector<int>{0x30, 0x20, 0x10, 0x40, 3, 2, 1, 4}));
  EXPECT_EQ(Floats(out, 64, 6), (std::vector<float>{7, 8, 9, 10, 11, 12}));
  // 53 and 85 times 3 still fit a byte as 159 and 255, but 86 gives 258 and wraps to 2.
  EXPECT_EQ(Bytes(out, 88, 4), (std::vector<int>{159, 255, 2, 0}));  // times 3, modulo 256
  EXPECT_EQ(Floats(out, 92, 4), (std::vector<float>{0.5f, 0.5f, 0, 0}));
  EXPECT_EQ(out[108], 0xEE);
  cursor = out.data();
  // Null coordinates still take their room and get defaults, whereas a null tangent, binormal or
  // bone set is left out, so 64 bytes is the shortest vertex.
  Model_D3D11_WriteVertex(&cursor, p, n, d, s, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
  EXPECT_EQ(cursor - out.data(), 64);
  EXPECT_EQ(Floats(out, 32, 8), (std::vector<float>{0, 0, 1, 1, 0, 0, 1, 1}));
  EXPECT_EQ(Model_D3D11_GetVertexStride(0, 3), 64);
  EXPECT_EQ(Model_D3D11_GetVertexStride(1, 2), 128);
  // A kind without bones in its layout adds no blend bytes, and neither does an unknown one like
  // 7: 64 and the 24 for normal maps.
  EXPECT_EQ(Model_D3D11_GetVertexStride(1, 7), 88);
}

}  // namespace
}  // namespace VuZor
