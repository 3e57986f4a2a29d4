// Model vertex buffers on Direct3D 9 (the library started on the recording device): the layouts and
// flexible vertex formats of the groups, what is built without shaders, packed copies, failures, the
// per-model buffers and the shape update through the device or into the model's position copy; and
// the Direct3D 9 row of the model dispatch.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "ModelD3D9TestLibrary.h"
#include "ModelTestBuilder.h"
#include "ModelTestBytes.h"
#include "PrivateFolder.h"
#include "RoVirozeruD3D9Pipeline.h"
#include "RoVirozeruMatrix.h"
#include "RoVirozeruState.h"
#include "VeRiru.h"
#include "VzMemory.h"
#include "Windows/ZaDezozD3D9.h"
#include "vzplat/Gpu.h"

namespace VuZor {
namespace {

const ::testing::Environment* const g_folder = vztest::UsePrivateFolder("modeld3d9buffertest");

// A template so that it takes vertex and index buffers alike. Locking with offset and size 0 maps
// the whole buffer, so the caller's byte count must not exceed the length the buffer was created
// with. A null buffer or a refused lock gives an empty vector, which is why callers compare the
// size before they index into it. The read is itself a Lock call on the device, so a test that
// counts locks has to fetch them before it calls this.
template <class B>
std::vector<uint8_t> BufferBytes(B* buffer, size_t bytes) {
  std::vector<uint8_t> out;
  void* data = nullptr;
  if (!buffer || buffer->Lock(0, 0, &data, D3DLOCK_READONLY) != D3D_OK) return out;
  out.assign(static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + bytes);
  buffer->Unlock();
  return out;
}

// The arguments of the last creation of a method in the trace: "(length, usage, format, pool)".
std::string LastCreation(const char* method) {
  // Takes the newest matching line of the trace and cuts it from the first '(' to the ')' after
  // it, both included. Ten vertices of 64 bytes come out as "(640, 0x8, 0xa02d2, 0)". A method
  // that was not called gives an empty string, and a line without a '(' is returned whole.
  const std::vector<std::string> calls = vzplat::GpuRecord_Calls(method);
  if (calls.empty()) return "";
  const std::string& line = calls.back();
  const size_t open = line.find('(');
  const size_t close = line.find(')', open);
  return open == std::string::npos ? line : line.substr(open, close - open + 1);
}

// A device object another reference holds: 0 once its owner let it go.
ULONG Held(IUnknown* object) { return object ? object->Release() : 99; }

using mdltest::At;
using mdltest::Bytes;
using mdltest::Floats;

// A rigid cube and a four-bone strip: two layouts.
mdltest::ModelSpec CubeAndStrip() {
  // The strip's mesh is taken out of its own specification, so the bones it needs have to be
  // declared again on the cube's frame: two used bones and two matrices for the bone numbers 0 and
  // 1.
  mdltest::ModelSpec spec = mdltest::LitCube();
  spec.meshes.push_back(mdltest::TwoBoneStrip().meshes[0]);
  spec.frames[0].usedBones = {0, 1};
  spec.matrices = 2;
  return spec;
}

class ModelD3D9Buffers : public mdltest::D3D9Library {
 protected:
  // Deletes the model first and the base data it was built on second, then expects the allocation
  // count to be back at blocks_. The count covers everything that is still alive, so a test with
  // several models has to delete the others before it calls this for the last one.
  void Drop(const mdltest::Built& b) {
    Handle_Delete(b.model);
    Handle_Delete(b.base);
    EXPECT_EQ(Memory_GetAllocCount(), blocks_);
  }
};

TEST_F(ModelD3D9Buffers, TheBackEndsStartFillsItsRowOfTheDispatch) {
  Start();
  // Row 1 of the dispatch is the Direct3D 9 one. Its reset and terminate entries are null, and the
  // two calls through the dispatch below still return 0, so an empty entry counts as success and
  // is not called.
  const MDL_HW_BODIES& row = ModelHwBodies[1];
  EXPECT_EQ(row.SetupVertexBuffers, Model_D3D9_SetupVertexBuffers);
  EXPECT_EQ(row.DrawMesh, Model_D3D9_DrawMesh);
  EXPECT_EQ(row.ResetWorldMatrix, nullptr);
  EXPECT_EQ(row.Terminate, nullptr);
  EXPECT_EQ(Model_HwResetWorldMatrix(), 0);
  EXPECT_EQ(Model_HwTerminate(), 0);
  EXPECT_EQ(Graphics_BuiltinShadersReady(), D3D9Front.shadersAvailable ? 1 : 0);
  // The software copies of a list go with its base data.
  MDL_TRIANGLE_LIST_BASE list{};
  // Counted before the two allocations, so the last check holds only if Model_HwFreeBaseData frees
  // both blocks and does not merely clear the pointers.
  const int blocks = Memory_GetAllocCount();
  list.ApiA.SoftwareVertices = VZ_ALLOC(MODEL_MODULE_D3D9, 80);
  list.ApiB = VZ_ALLOC(MODEL_MODULE_D3D9, 32);
  EXPECT_EQ(Model_HwFreeBaseData(&list), 0);
  EXPECT_EQ(list.ApiA.SoftwareVertices, nullptr);
  EXPECT_EQ(list.ApiB, nullptr);
  EXPECT_EQ(Memory_GetAllocCount(), blocks);
}

TEST_F(ModelD3D9Buffers, VerticesCarryTheDirect3D9LayoutsAndFormats) {
  Start();
  ASSERT_TRUE(D3D9Front.shadersAvailable);
  // slot is the number of texture coordinate sets the layout holds, not the number the mesh has: a
  // rigid mesh with one set still takes the two-set layout. The strides add up from the parts:
  // position 12, blend data 0, 20 (four bones) or 40 (eight bones), 24 with a normal map, normal
  // 12, two colours 8, then 16 per set. Four bones with a normal map: 12 + 20 + 24 + 12 + 8 + 32 =
  // 108. Layouts with blend data or a normal map carry format code 0.
  struct Case {
    int16_t kind;
    int uvSets;
    int normalMaps;
    int slot, stride;
    uint32_t fvf;
    int blendAt, normalAt;  // -1: no blend indices
  } cases[] = {
      {MDL_VERTEX_RIGID, 2, 0, 2, 64, 0xA02D2, -1, 12},  {MDL_VERTEX_RIGID, 1, 0, 2, 64, 0xA02D2, -1, 12},
      {MDL_VERTEX_RIGID, 0, 0, 0, 32, 0xD2, -1, 12},     {MDL_VERTEX_RIGID, 3, 1, 3, 104, 0, -1, 36},
      {MDL_VERTEX_4BONE, 1, 0, 2, 84, 0, 12, 32},        {MDL_VERTEX_4BONE, 2, 1, 2, 108, 0, 12, 56},
      {MDL_VERTEX_8BONE, 2, 0, 2, 104, 0, 12, 52},       {MDL_VERTEX_8BONE, 1, 1, 2, 128, 0, 12, 76},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.kind) + " uv " + std::to_string(c.uvSets) + " nm " + std::to_string(c.normalMaps));
    mdltest::ModelSpec spec = mdltest::TwoBoneStrip();
    // The layout follows from three places: the mesh's set count, the normal maps of its material
    // and the kind of the list. All three, and the marked vertex, must be in the specification
    // before Build.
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
    if (c.uvSets == 3) {
      // A third set in every mesh vertex.
      MDL_MESH_BASE& mb = b.B->Meshes[0];
      // The third set is written straight into the base data, ahead of the set-up that copies from
      // it. The end of the set is measured against MeshVertexSize before the write, so a mesh
      // vertex with no room for a third set ends the loop and its neighbour is not overwritten.
      for (int i = 0; i < mb.MeshVertexCount; ++i) {
        auto* mv = reinterpret_cast<MDL_MESH_VERTEX*>(mb.MeshVertices + static_cast<size_t>(i) * mb.MeshVertexSize);
        float* uv = const_cast<float*>(Model_MeshVertexUv(mv, 2));
        if (reinterpret_cast<uint8_t*>(uv + 2) - reinterpret_cast<uint8_t*>(mv) > mb.MeshVertexSize) break;
        uv[0] = 9, uv[1] = 10;
      }
    }
    ASSERT_EQ(Model_HwSetupVertexBuffers(b.base, 1, 0), 0);
    EXPECT_EQ(b.B->BuffersSetUp, 1);
    MDL_VERTEX_BUFFER* g = b.B->TriangleLists[0].Group;
    ASSERT_NE(g, nullptr);
    const int kind = c.kind;
    // The model has a single list, so its group must be the first one in the chain chosen by kind,
    // normal map and slot count.
    EXPECT_EQ(b.B->GroupFirst[Model_GroupListNumber(kind, c.normalMaps, c.slot)], g);
    EXPECT_EQ(g->Stride, c.stride);
    EXPECT_EQ(g->Device->Fvf, c.fvf);
    EXPECT_EQ(g->VertexData, nullptr);  // unlocked
    const std::vector<uint8_t> vb = BufferBytes(g->Device->VertexBuffer9, 10 * c.stride);
    ASSERT_EQ(vb.size(), static_cast<size_t>(10 * c.stride));
    char created[64];
    std::snprintf(created, sizeof created, "(%d, 0x8, 0x%x, 0)", 10 * c.stride, c.fvf);
    EXPECT_EQ(LastCreation("CreateVertexBuffer"), created);
    // 24 surface and 3 outline indices of 2 bytes make 54 bytes; 101 is the 16-bit index format of
    // Direct3D 9.
    EXPECT_EQ(LastCreation("CreateIndexBuffer"), "(54, 0x8, 101, 0)");
    if (c.kind == MDL_VERTEX_RIGID && c.uvSets == 2) {
      // A second call on a base that is set up creates nothing.
      vzplat::GpuRecord_ClearTrace();
      EXPECT_EQ(Model_HwSetupVertexBuffers(b.base, 1, 0), 0);
      EXPECT_TRUE(vzplat::GpuRecord_Calls("CreateVertexBuffer").empty());
      EXPECT_EQ(b.B->TriangleLists[0].Group, g);
    }
    // Start of vertex 3, the one that was given its own colours, coordinates and bones. Every
    // offset below is relative to it.
    const size_t at = static_cast<size_t>(3 * c.stride);
    EXPECT_EQ(Floats(vb, at, 3), (std::vector<float>{1, 1, 0}));
    EXPECT_EQ(Floats(vb, at + c.normalAt, 3), (std::vector<float>{0, 0, -1}));
    // With a normal map two more three-float vectors stand directly before the normal, hence 24
    // bytes back from it.
    if (c.normalMaps) {
      EXPECT_EQ(Floats(vb, at + c.normalAt - 24, 6), (std::vector<float>{1, 0, 0, 0, 1, 0}));
    }
    // Colours as the mesh keeps them.
    EXPECT_EQ(Bytes(vb, at + c.normalAt + 12, 8), (std::vector<int>{0x10, 0x20, 0x30, 0x40, 0x01, 0, 0x03, 0}));
    const size_t sets = at + c.normalAt + 20;
    if (c.slot >= 2) {
      // A set takes four floats: the coordinates and then 1, 1. When the mesh has one set but the
      // layout holds two, the second repeats the first.
      EXPECT_EQ(Floats(vb, sets, 4), (std::vector<float>{0.25f, 0.5f, 1, 1}));
      const std::vector<float> second = c.uvSets == 1 ? std::vector<float>{0.25f, 0.5f, 1, 1}
                                                      : std::vector<float>{0.75f, 1.5f, 1, 1};
      EXPECT_EQ(Floats(vb, sets + 16, 4), second);
    }
    // The last set must end exactly where the vertex does. For the plain rigid layout that is 12 +
    // 20 + 2 x 16 = 64.
    EXPECT_EQ(sets + 16 * c.slot, at + c.stride);
    if (c.blendAt >= 0) {
      const bool eight = c.kind == MDL_VERTEX_8BONE;
      // Bone numbers are stored times 3 in one byte each: 90 becomes 270, which wraps to 14, and 1
      // becomes 3. The 5 in the second group of four becomes 15 further down.
      EXPECT_EQ(Bytes(vb, at + 12, 4), (std::vector<int>{14, 3, 0, 0}));
      // Eight-bone vertices keep both groups of indices together at 12 and 16, which moves the
      // first weights from 16 to 20 and puts the second weights at 36.
      EXPECT_EQ(Floats(vb, at + (eight ? 20 : 16), 4), (std::vector<float>{0.75f, 0.25f, 0, 0}));
      if (eight) {
        EXPECT_EQ(Bytes(vb, at + 16, 4), (std::vector<int>{15, 0, 0, 0}));
        EXPECT_EQ(Floats(vb, at + 36, 4), (std::vector<float>{0, 0, 0, 0}));
      }
    }
    // Surface indices, then outline indices, relative to the list's first vertex.
    const std::vector<uint8_t> ib = BufferBytes(g->Device->IndexBuffer9, 2 * (24 + 3));
    ASSERT_EQ(ib.size(), 2u * (24 + 3));
    // Entry 5 is the last index of the list's second triangle. The outline indices start right
    // behind the 24 surface ones, so entries 24 and 26 are the first and last of {1, 0, 2}.
    EXPECT_EQ(At<uint16_t>(ib, 2 * 5), 3);
    EXPECT_EQ(b.B->TriangleLists[0].FirstOutlineIndex, 24);
    EXPECT_EQ(At<uint16_t>(ib, 2 * 24), 1);
    EXPECT_EQ(At<uint16_t>(ib, 2 * 26), 2);
    Drop(b);
  }
}

TEST_F(ModelD3D9Buffers, PackedCopiesAndFreeBoneLists) {
  Start();
  // A free-bone list is skinned on the processor: no group.
  mdltest::Built f = mdltest::Build(mdltest::FreeBoneStrip());
  ASSERT_GE(f.model, 0);
  ASSERT_EQ(Model_HwSetupVertexBuffers(f.base, 1, 0), 0);
  EXPECT_EQ(f.B->GroupTotal, 0);
  EXPECT_EQ(f.B->TriangleLists[0].Group, nullptr);
  Drop(f);
  mdltest::ModelSpec packed = mdltest::PackedQuad(3);
  packed.meshes[0].lists[0].outline = {3, 1, 0};
  mdltest::Built b = mdltest::Build(packed);
  ASSERT_GE(b.model, 0);
  ASSERT_EQ(Model_HwSetupVertexBuffers(b.base, 1, 0), 0);
  MDL_VERTEX_BUFFER* g = b.B->TriangleLists[0].Group;
  ASSERT_NE(g, nullptr);
  EXPECT_EQ(b.B->GroupFirst[Model_GroupListNumber(1, 0, 2)], g);  // rigid lists take the 4-bone layout
  EXPECT_EQ(g->Stride, 84);
  EXPECT_EQ(g->Device->Fvf, 0u);
  const std::vector<uint8_t> vb = BufferBytes(g->Device->VertexBuffer9, 12 * 84);
  ASSERT_EQ(vb.size(), 12u * 84);
  for (int v = 0; v < 12; ++v) {
    // Three copies of a four-vertex quad stand one after another. Each copy is bound with full
    // weight to a bone number equal to its copy number, stored times 3: vertex 9 lies in copy 9 /
    // 4 = 2 and holds 6. The positions are the same in each copy, so it is the bone number that
    // tells the copies apart.
    EXPECT_EQ(Bytes(vb, 84 * v + 12, 4), (std::vector<int>{3 * (v / 4), 0, 0, 0})) << v;
    EXPECT_EQ(Floats(vb, 84 * v + 16, 4), (std::vector<float>{1, 0, 0, 0})) << v;
    EXPECT_EQ(Floats(vb, 84 * v, 3), Floats(vb, 84 * (v % 4), 3)) << v;
  }
  // All copies of the surface indices, then all copies of the outline indices.
  EXPECT_EQ(b.B->TriangleLists[0].FirstOutlineIndex, 18);
  const std::vector<uint8_t> ib = BufferBytes(g->Device->IndexBuffer9, 2 * 27);
  const uint16_t quad[6] = {0, 2, 1, 1, 2, 3};
  const uint16_t outline[3] = {3, 1, 0};
  for (int k = 0; k < 3; ++k) {
    // Copy k is raised by 4 * k because each copy has four vertices of its own. The first index of
    // copy 2 is entry 12 and reads 0 + 8.
    for (int i = 0; i < 6; ++i) EXPECT_EQ(At<uint16_t>(ib, 2 * (6 * k + i)), quad[i] + 4 * k) << k << " " << i;
    for (int i = 0; i < 3; ++i) EXPECT_EQ(At<uint16_t>(ib, 2 * (18 + 3 * k + i)), outline[i] + 4 * k) << k << " " << i;
  }
  Drop(b);
  // A skinned packed list raises its bone numbers by the bone count per copy (then x 3).
  mdltest::ModelSpec strip = mdltest::TwoBoneStrip();
  strip.packedDraw = 1;
  strip.meshes[0].lists[0].packedCopies = 2;
  mdltest::Built s = mdltest::Build(strip);
  ASSERT_GE(s.model, 0);
  ASSERT_EQ(Model_HwSetupVertexBuffers(s.base, 1, 0), 0);
  const std::vector<uint8_t> sb = BufferBytes(s.B->TriangleLists[0].Group->Device->VertexBuffer9, 20 * 84);
  EXPECT_EQ(Bytes(sb, 84 * 3 + 12, 2), (std::vector<int>{0, 3}));
  // With ten vertices per copy, vertex 13 is vertex 3 of the second copy. Its bones 0 and 1 are
  // raised by the two bones of the list to 2 and 3, then stored times 3 as 6 and 9.
  EXPECT_EQ(Bytes(sb, 84 * 13 + 12, 2), (std::vector<int>{6, 9}));
  Drop(s);
}

TEST_F(ModelD3D9Buffers, AGroupClosesWhenAListWouldReachTheVertexLimit) {
  Start();
  struct Case {
    int first, second, groups;
  } cases[] = {{196608, 196608, 2}, {196607, 196608, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.first) + " + " + std::to_string(c.second));
    mdltest::ModelSpec spec;
    spec.frames.resize(1);
    spec.materials.resize(1);
    mdltest::MeshSpec mesh;
    mesh.vertices.resize(1);
    for (int count : {c.first, c.second}) {
      mdltest::ListSpec l;
      // Every list vertex refers to mesh vertex 0, so the lists reach the size the test needs
      // while the mesh itself has a single vertex.
      l.vertices.assign(static_cast<size_t>(count), 0);
      l.indices = {0, 0, 0};
      mesh.lists.push_back(l);
    }
    spec.meshes.push_back(mesh);
    mdltest::Built b = mdltest::Build(spec);
    ASSERT_GE(b.model, 0);
    ASSERT_EQ(Model_HwSetupVertexBuffers(b.base, 1, 0), 0);
    EXPECT_EQ(b.B->GroupTotal, c.groups);
    // In a shared group the second list starts behind the first one, at vertex 196607 and index 3.
    // In a group of its own it starts at 0 in both buffers.
    EXPECT_EQ(b.B->TriangleLists[1].FirstVertex, c.groups == 1 ? c.first : 0);
    EXPECT_EQ(b.B->TriangleLists[1].FirstIndex, c.groups == 1 ? 3 : 0);
    // The release forgets where every list stood.
    EXPECT_EQ(Model_HwTerminateVertexBuffers(b.base), 0);
    for (int i = 0; i < 2; ++i) {
      EXPECT_EQ(b.B->TriangleLists[i].Group, nullptr);
      EXPECT_EQ(b.B->TriangleLists[i].FirstVertex, 0);
      EXPECT_EQ(b.B->TriangleLists[i].FirstIndex, 0);
    }
    Drop(b);
  }
}

TEST_F(ModelD3D9Buffers, PerModelBuffersFollowTheirTwoPermissions) {
  // In these four cases the rigid list gets its buffer when HardwareShader or VertexShader20 is
  // set, whatever the built-in shaders say. The four-bone list depends on the built-in shaders
  // alone.
  struct Case {
    const char* name;
    int hardwareShader, vertexShader20, builtin;
    bool rigid, skinned;
  } cases[] = {
      {"shaders ready", 1, 1, 1, true, true},
      {"shader model 2.0, built-in shaders not ready", 1, 0, 0, true, false},
      {"vertex shader 2.0 only, built-in shaders not ready", 0, 1, 0, true, false},
      {"built-in shaders without shader model 2.0", 0, 0, 1, false, true},
  };
  Start();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A shaped rigid quad and a shaped four-bone strip, both in groups.
    mdltest::ModelSpec spec = mdltest::ShapeQuad();
    mdltest::MeshSpec strip = mdltest::TwoBoneStrip().meshes[0];
    strip.shapeVertices = true;
    spec.meshes.push_back(strip);
    spec.frames[0].usedBones = {0, 1};
    spec.matrices = 2;
    mdltest::Built b = mdltest::Build(spec);
    ASSERT_GE(b.model, 0);
    ASSERT_EQ(Model_HwSetupVertexBuffers(b.base, 1, 0), 0);
    // The groups are made with the device's real settings, and the model's own buffers are then
    // dropped. What stands in Slot afterwards was therefore made by the call under the settings of
    // the case.
    ASSERT_EQ(Model_HwTerminateOneVertexBuffer(b.model), 0);
    D3D9_DEVICE_INFO& info = D3D9DeviceInfo;
    const int hardware = info.HardwareShader, vs20 = info.VertexShader20;
    info.HardwareShader = c.hardwareShader, info.VertexShader20 = c.vertexShader20;
    D3D9Front.shadersAvailable = c.builtin;
    // A buffer that is withheld is no error: the call returns 0 in each case and only Slot shows
    // the difference.
    EXPECT_EQ(Model_HwCreateVertexBuffer(b.model, 0), 0);
    // The settings are global, so they are put back before the next case builds its groups with
    // them. The check above is an EXPECT, which does not leave the function, so this line is
    // reached even when it fails.
    info.HardwareShader = hardware, info.VertexShader20 = vs20;
    D3D9Front.shadersAvailable = 1;
    EXPECT_EQ(b.M->TriangleLists[0].Slot[0] != nullptr, c.rigid);
    EXPECT_EQ(b.M->TriangleLists[1].Slot[0] != nullptr, c.skinned);
    Drop(b);
  }
}

TEST_F(ModelD3D9Buffers, WithoutBuiltInShadersOnlyTheFixedFunctionLayoutKeepsAGroup) {
  Start();
  mdltest::ModelSpec spec = CubeAndStrip();
  mdltest::Built b = mdltest::Build(spec);
  ASSERT_GE(b.model, 0);
  // Switched off for the set-up alone. The list that needs shaders is passed over without an error
  // and the base still counts as set up, unlike the case without shader model 2.0 below, where
  // BuffersSetUp stays 0.
  D3D9Front.shadersAvailable = 0;
  EXPECT_EQ(Model_HwSetupVertexBuffers(b.base, 1, 0), 0);
  D3D9Front.shadersAvailable = 1;
  EXPECT_EQ(b.B->BuffersSetUp, 1);
  EXPECT_EQ(b.B->GroupTotal, 1);
  ASSERT_NE(b.B->TriangleLists[0].Group, nullptr);
  EXPECT_EQ(b.B->TriangleLists[0].Group->Device->Fvf, 0xA02D2u);
  EXPECT_EQ(b.B->TriangleLists[1].Group, nullptr);
  EXPECT_EQ(b.B->GroupFirst[Model_GroupListNumber(1, 0, 2)], nullptr);
  Drop(b);
}

TEST_F(ModelD3D9Buffers, WithoutShaderModel2NothingIsBuiltAndALaterCallTriesAgain) {
  Start("d3d9-caps VertexShaderVersion 1.1\nd3d9-caps PixelShaderVersion 1.1\n");
  ASSERT_EQ(D3D9DeviceInfo.HardwareShader, 0);
  mdltest::Built b = mdltest::Build(mdltest::ShapeQuad());
  ASSERT_GE(b.model, 0);
  vzplat::GpuRecord_ClearTrace();
  EXPECT_EQ(Model_HwSetupVertexBuffers(b.base, 1, 0), 0);
  // The set-up reports success but leaves the flag at 0. A base whose flag is 1 is skipped by
  // later calls, so leaving it clear is what allows another attempt.
  EXPECT_EQ(b.B->BuffersSetUp, 0);
  EXPECT_EQ(b.B->GroupTotal, 0);
  EXPECT_EQ(Model_HwCreateVertexBuffer(b.model, 0), 0);
  EXPECT_EQ(b.M->TriangleLists[0].Slot[0], nullptr);
  EXPECT_TRUE(vzplat::GpuRecord_Calls("CreateVertexBuffer").empty());
  // Drawn from the processor: the shaped positions go into the model's own copy of a four-bone list,
  // after the four blend weights of each entry.
  b.B->TriangleLists[0].VertexKind = MDL_VERTEX_4BONE;
  // Four entries of 48 bytes plus 16 spare for the rounding. The stored pointer is off by 4 on
  // purpose: the update has to round it up, and it lands on copy + 16 as long as the block itself
  // starts on a 16-byte boundary.
  auto* copy = mdltest::detail::Take<uint8_t>(b.B, 4 * 48 + 16);
  b.M->TriangleLists[0].Positions = reinterpret_cast<float*>(copy + 4);  // rounded up to 16
  uint8_t* aligned = copy + 16;
  b.M->Frames[0].Shapes[0].Weight = 0.5f;
  b.M->ShapeUpdate = 1;
  b.M->Frames[0].ShapeChanged = 1;
  EXPECT_EQ(Model_HwUpdateVertexBuffer(b.model), 0);
  // In a four-bone entry the position follows 16 bytes of weights, so entry 1 has it at 48 + 16.
  // Entry 0 is not moved by the shape, and the weights of entry 1 must still be zero because the
  // update writes positions only.
  EXPECT_EQ(Floats(std::vector<uint8_t>(aligned, aligned + 4 * 48), 48 + 16, 3), (std::vector<float>{2, -1, 0}));
  EXPECT_EQ(Floats(std::vector<uint8_t>(aligned, aligned + 4 * 48), 16, 3), (std::vector<float>{-1, -1, 0}));
  EXPECT_EQ(Floats(std::vector<uint8_t>(aligned, aligned + 4 * 48), 48, 4), (std::vector<float>{0, 0, 0, 0}));
  Drop(b);
}

TEST_F(ModelD3D9Buffers, FreeBoneListsTakeTheirShapedPositionsIntoTheCopyEvenWithShaders) {
  Start();
  ASSERT_TRUE(D3D9Front.shadersAvailable);
  mdltest::ModelSpec spec = mdltest::ShapeQuad();
  spec.meshes[0].lists[0].kind = MDL_VERTEX_FREEBONE;
  spec.meshes[0].lists[0].maxWeights = 1;
  mdltest::Built b = mdltest::Build(spec);
  ASSERT_GE(b.model, 0);
  ASSERT_EQ(Model_HwSetupVertexBuffers(b.base, 1, 0), 0);
  // The device has shaders here, yet a free-bone list gets no device buffer. The copy is the only
  // place its shaped positions can go.
  EXPECT_EQ(b.M->TriangleLists[0].Slot[0], nullptr);  // no group, no own buffer
  const int stride = b.B->TriangleLists[0].SourceStride;
  auto* copy = mdltest::detail::Take<uint8_t>(b.B, static_cast<size_t>(4 * stride + 16));
  b.M->TriangleLists[0].Positions = reinterpret_cast<float*>(copy + 16);
  b.M->Frames[0].Shapes[0].Weight = 0.5f;
  b.M->ShapeUpdate = 1;
  b.M->Frames[0].ShapeChanged = 1;
  EXPECT_EQ(Model_HwUpdateVertexBuffer(b.model), 0);
  const std::vector<uint8_t> bytes(copy + 16, copy + 16 + 4 * stride);
  // The entries are SourceStride bytes long and begin with the position, so entry 1 is read at
  // stride itself, without the 16 bytes of weights that a four-bone entry has in front.
  EXPECT_EQ(Floats(bytes, stride, 3), (std::vector<float>{2, -1, 0}));
  EXPECT_EQ(Floats(bytes, 0, 3), (std::vector<float>{-1, -1, 0}));
  Drop(b);
}

TEST_F(ModelD3D9Buffers, AFailedSetUpLeavesNoGroupAndNoListPointingAtOne) {
  Start();
  const char* calls[] = {"CreateVertexBuffer", "Lock", "CreateIndexBuffer"};
  for (const char* call : calls) {
    // The first failure meets a set-up that has done little or nothing. The second comes when an
    // earlier call of the same kind has already succeeded, so finished work has to be undone as
    // well.
    for (int nth : {1, 2}) {
      SCOPED_TRACE(std::string(call) + " " + std::to_string(nth));
      mdltest::ModelSpec spec = CubeAndStrip();
      mdltest::Built b = mdltest::Build(spec);
      ASSERT_GE(b.model, 0);
      // Cleared here so that the comparison of locks and unlocks below covers this one set-up and
      // nothing before it.
      vzplat::GpuRecord_ClearTrace();
      vzplat::Gpu_FailCall(call, nth, E_OUTOFMEMORY);
      EXPECT_EQ(Model_HwSetupVertexBuffers(b.base, 1, 0), -1);
      vzplat::Gpu_ClearFailures();
      EXPECT_EQ(b.B->BuffersSetUp, 0);
      EXPECT_EQ(b.B->GroupTotal, 0);
      for (int n = 0; n < MDL_GROUP_LIST_COUNT; ++n) EXPECT_EQ(b.B->GroupFirst[n], nullptr);
      EXPECT_EQ(b.B->TriangleLists[0].Group, nullptr);
      EXPECT_EQ(b.B->TriangleLists[1].Group, nullptr);
      // Every lock that held was undone.
      size_t held = 0;
      // A lock that failed gives nothing to unlock, so only the lines that ended in S_OK are
      // counted against the Unlock calls.
      for (const std::string& line : vzplat::GpuRecord_Calls("Lock")) held += line.find("-> S_OK") != std::string::npos;
      EXPECT_EQ(held, vzplat::GpuRecord_Calls("Unlock").size());
      // The same base is set up again once the failures are cleared. Both groups must appear,
      // which shows that the failed attempt left nothing behind that blocks a new one.
      EXPECT_EQ(Model_HwSetupVertexBuffers(b.base, 1, 0), 0);
      EXPECT_EQ(b.B->GroupTotal, 2);
      Drop(b);
    }
  }
}

TEST_F(ModelD3D9Buffers, PerModelBuffersTakeTheShapedVerticesAndGoWithTheirBase) {
  Start();
  mdltest::Built b = mdltest::Build(mdltest::ShapeQuad());
  mdltest::Built c = mdltest::Build(mdltest::LitCube());
  ASSERT_GE(c.model, 0);
  vzplat::GpuRecord_ClearTrace();
  ASSERT_EQ(Model_SetupAllVertexBuffers(0), 0);
  // Two groups of two buffers and the shape mesh's own dynamic buffer, marked for its first upload.
  EXPECT_EQ(vzplat::GpuRecord_Calls("CreateVertexBuffer").size(), 3u);
  EXPECT_EQ(vzplat::GpuRecord_Calls("CreateIndexBuffer").size(), 2u);
  // The second creation is the model's own buffer, made between the vertex buffers of the two
  // groups. Four vertices of 64 bytes make 256, and usage 0x208 is dynamic plus write-only, where
  // the group buffers have 0x8.
  EXPECT_EQ(vzplat::GpuRecord_Calls("CreateVertexBuffer")[1].find("(256, 0x208, 0xa02d2, 0)") != std::string::npos, true)
      << vzplat::GpuRecord_Calls("CreateVertexBuffer")[1];
  auto* own = static_cast<IDirect3DVertexBuffer9*>(b.M->TriangleLists[0].Slot[0]);
  ASSERT_NE(own, nullptr);
  EXPECT_EQ(c.M->TriangleLists[0].Slot[0], nullptr);
  EXPECT_EQ(b.M->ShapeUpdate, 1);
  b.M->Frames[0].Shapes[0].Weight = 0.5f;
  b.M->Frames[0].Shapes[1].Weight = 1.0f;
  // The model's copy of the source vertices, which a fixed-function draw of the list reads.
  auto* copy = mdltest::detail::Take<uint8_t>(b.B, 4 * 32 + 16);
  b.M->TriangleLists[0].Positions = reinterpret_cast<float*>(copy + 16);
  vzplat::GpuRecord_ClearTrace();
  // The set-up has already raised ShapeUpdate, so this first update runs without the test setting
  // a flag. It writes both the copy in memory and the device buffer, then clears the flag.
  EXPECT_EQ(Model_HwUpdateVertexBuffer(b.model), 0);
  EXPECT_EQ(b.M->ShapeUpdate, 0);
  EXPECT_EQ(Floats(std::vector<uint8_t>(copy + 16, copy + 16 + 4 * 32), 32, 3), (std::vector<float>{2, -1, 1}));
  // Fetched before the buffer is read back below, because BufferBytes locks it too.
  const std::vector<std::string> locks = vzplat::GpuRecord_Calls("Lock");
  ASSERT_EQ(locks.size(), 1u);
  EXPECT_NE(locks[0].find("0x2000"), std::string::npos) << locks[0];  // discard
  const std::vector<uint8_t> vb = BufferBytes(own, 4 * 64);
  // Both shapes add up: the first at weight 0.5 alone gives (2, -1, 0) for this vertex in the
  // tests above, and the second at weight 1 raises z to 1. Vertex 0 belongs to neither and keeps
  // its place.
  EXPECT_EQ(Floats(vb, 64 * 1, 3), (std::vector<float>{2, -1, 1}));
  EXPECT_EQ(Floats(vb, 64 * 3, 3), (std::vector<float>{1, 1, 1}));
  EXPECT_EQ(Floats(vb, 0, 3), (std::vector<float>{-1, -1, 0}));
  EXPECT_EQ(Floats(vb, 64 + 12, 3), (std::vector<float>{0, 0, -1}));  // normals are not deformed
  EXPECT_EQ(Floats(vb, 64 + 32, 4), (std::vector<float>{1, 1, 1, 1}));
  // Weights changed without the flags: nothing happens.
  b.M->Frames[0].Shapes[0].Weight = 0.0f;
  vzplat::GpuRecord_ClearTrace();
  EXPECT_EQ(Model_HwUpdateVertexBuffer(b.model), 0);
  EXPECT_TRUE(vzplat::GpuRecord_Calls("Lock").empty());
  EXPECT_EQ(Model_HwUpdateVertexBuffer(b.base), -1);  // not a Model handle
  // The release with the device lets every buffer go; the rebuild makes them again.
  IUnknown* held[5] = {own, b.B->TriangleLists[0].Group->Device->VertexBuffer9,
                       b.B->TriangleLists[0].Group->Device->IndexBuffer9,
                       c.B->TriangleLists[0].Group->Device->VertexBuffer9,
                       c.B->TriangleLists[0].Group->Device->IndexBuffer9};
  // The extra reference keeps each object alive through the release, so the pointers stay valid.
  // Held then gives that reference back, and a count of 0 means that the library had let go of its
  // own.
  for (IUnknown* o : held) o->AddRef();
  EXPECT_EQ(Model_ReleaseAllVertexBuffers(), 0);
  for (IUnknown* o : held) EXPECT_EQ(Held(o), 0u);
  EXPECT_EQ(b.M->TriangleLists[0].Slot[0], nullptr);
  EXPECT_EQ(b.B->TriangleLists[0].Group, nullptr);
  EXPECT_EQ(b.B->BuffersSetUp, 0);
  EXPECT_EQ(Model_HwTerminateVertexBuffers(b.base), 0);  // not set up: nothing to walk
  vzplat::GpuRecord_ClearTrace();
  EXPECT_EQ(Model_SetupAllVertexBuffers(0), 0);
  EXPECT_EQ(vzplat::GpuRecord_Calls("CreateVertexBuffer").size(), 3u);
  // Deleting the model and its base lets them go again.
  IUnknown* again[3] = {static_cast<IDirect3DVertexBuffer9*>(b.M->TriangleLists[0].Slot[0]),
                        b.B->TriangleLists[0].Group->Device->VertexBuffer9,
                        b.B->TriangleLists[0].Group->Device->IndexBuffer9};
  for (IUnknown* o : again) o->AddRef();
  // The second model and its base go first, since Drop compares the count of all blocks and would
  // otherwise still find theirs.
  Handle_Delete(c.model);
  Handle_Delete(c.base);
  Drop(b);
  for (IUnknown* o : again) EXPECT_EQ(Held(o), 0u);
}

TEST_F(ModelD3D9Buffers, TheRenderStateOfAModelDraw) {
  Start();
  mdltest::Built b = mdltest::Build(mdltest::LitCube());
  ASSERT_GE(b.model, 0);
  MDL_MODEL* m = b.M;
  m->DepthEnable = 1, m->DepthWrite = 1, m->DepthFunc = D3DCMP_LESSEQUAL, m->Wireframe = 1, m->MaxAnisotropy = 4;
  m->MulAlphaToColor = 1;
  Graphics_SetAdditiveTint(51, 102, 255);
  // These values differ from what the draw must leave behind, so the checks below show that it
  // resets them: the identity mark to 0, the alpha test to -1 and its reference to 0.
  ModelState.D3D9WorldIdentity = 1;
  D3D9DrawSettings.alphaTestFunc = D3DCMP_GREATER;
  D3D9DrawSettings.alphaTestRef = 99;
  // The front's 3D matrices were not current: they are sent first.
  TransformState.in3D = 0, TransformState.worldSent = 0, TransformState.viewSent = 0;
  vzplat::GpuRecord_ClearTrace();
  EXPECT_EQ(Model_HwSetMeshRenderState(m), 0);
  EXPECT_FALSE(vzplat::GpuRecord_Calls("SetTransform").empty());
  EXPECT_EQ(ModelState.D3D9WorldIdentity, 0);
  // One bit per constant layer: 5 is layers 0 and 2. With user shaders on, bit 3 is added and 5 +
  // 8 gives 13.
  EXPECT_EQ(D3D9ShaderConstants.mask, 5);
  EXPECT_EQ(D3D9State.zEnable, 1);
  EXPECT_EQ(D3D9State.zWrite, 1);
  EXPECT_EQ(D3D9State.zFunc, D3DCMP_LESSEQUAL);
  EXPECT_EQ(D3D9State.shadeMode, D3DSHADE_GOURAUD);
  EXPECT_EQ(D3D9State.fillMode, D3DFILL_WIREFRAME);
  for (int s = 0; s < 3; ++s) EXPECT_EQ(D3D9State.maxAnisotropy[s], 4) << s;
  EXPECT_EQ(D3D9State.drawMode, 3);
  EXPECT_EQ(D3D9DrawSettings.alphaTestFunc, -1);
  EXPECT_EQ(D3D9DrawSettings.alphaTestRef, 0);
  // The matrices sent for the model are not recorded as the front's own: both marks are still 0
  // afterwards, so they are not taken for current later.
  EXPECT_EQ(TransformState.in3D, 0);
  EXPECT_EQ(TransformState.worldSent, 0);
  EXPECT_EQ(D3D9SceneOpen, 1);
  // Each kind of constant has four layers in a row, hence kind * 4 + layer. A register holds four
  // floats, so register 22 starts at byte 352.
  const D3D9_CONSTANT_LAYER& layer0 = D3D9ShaderConstants.layers[D3D9_CONST_PS_FLOAT * 4 + 0];
  float tint[4];
  std::memcpy(tint, layer0.values + 22 * 16, 16);
  // The first component is MulAlphaToColor and the other three are the tint divided by 255: 51
  // gives 0.2, 102 gives 0.4 and 255 gives 1. With the flag off, the second draw below must turn
  // the first component to 0.
  EXPECT_EQ(std::vector<float>(tint, tint + 4), (std::vector<float>{1.0f, 0.2f, 0.4f, 1.0f}));
  // With user shaders on, layer 3 joins; without the wireframe flag the fill is solid.
  ModelState.UseUserShaders = 1;
  m->Wireframe = 0;
  m->MulAlphaToColor = 0;
  EXPECT_EQ(Model_HwSetMeshRenderState(m), 0);
  // Global state again, put back before the checks so that a later test does not draw with user
  // shaders. The tint is reset at the end for the same reason.
  ModelState.UseUserShaders = 0;
  EXPECT_EQ(D3D9ShaderConstants.mask, 13);
  EXPECT_EQ(D3D9State.fillMode, D3DFILL_SOLID);
  std::memcpy(tint, layer0.values + 22 * 16, 4);
  EXPECT_EQ(tint[0], 0.0f);
  Graphics_SetAdditiveTint(0, 0, 0);
  Drop(b);
}

TEST_F(ModelD3D9Buffers, TheModelDrawBeginsTheMaskedDrawOnceAndTheNextPresentEndsIt) {
  Start();
  // Without a mask screen in effect the draw would have no masked draw to begin, so both
  // conditions are asserted before the model is built.
  ASSERT_EQ(Mask_MakeScreen(), 0);
  ASSERT_EQ(Mask_IsInEffect(), 1);
  mdltest::Built b = mdltest::Build(mdltest::LitCube());
  ASSERT_GE(b.model, 0);
  EXPECT_EQ(Model_HwSetMeshRenderState(b.M), 0);
  // The draw leaves the masked draw open and only notes that an end is due. The depth must
  // therefore stay at 1 through the second draw and return to 0 when the pending end is carried
  // out, which the test does by calling Mask_EndPendingDraw itself.
  EXPECT_EQ(MaskState.pendingEnd, 1);
  EXPECT_EQ(MaskState.nestDepth, 1);
  // The next model draw neither ends nor begins it again: no draw target changes.
  vzplat::GpuRecord_ClearTrace();
  EXPECT_EQ(Model_HwSetMeshRenderState(b.M), 0);
  EXPECT_TRUE(vzplat::GpuRecord_Calls("SetRenderTarget").empty());
  EXPECT_EQ(MaskState.nestDepth, 1);
  EXPECT_EQ(Mask_EndPendingDraw(), 0);
  EXPECT_EQ(MaskState.pendingEnd, 0);
  EXPECT_EQ(MaskState.nestDepth, 0);
  Mask_DeleteScreen();
  Handle_Delete(b.model);
  Handle_Delete(b.base);
}

}  // namespace
}  // namespace VuZor
