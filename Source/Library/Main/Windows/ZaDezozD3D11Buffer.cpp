// Model vertex buffers on Direct3D 11: the groups of a model base, the per-model copies that shapes
// deform, and their release.
#include <cstring>

#include "RoVirozeruD3D11.h"
#include "VzMemory.h"
#include "ZaDezozBuffer.h"
#include "ZaDezozD3D11.h"

namespace VuZor {

namespace {

// Free-bone lists are written by the drawing into the rigid layout.
int BufferKind(const MDL_MODEL_BASE* base, const MDL_TRIANGLE_LIST_BASE* list) { return Model_GroupKind(base, list, 0); }

// Every Direct3D 11 vertex carries two coordinate sets.
int TextureSlot(const MDL_TRIANGLE_LIST_BASE*) { return 2; }

// Drops what one group owns: its two memory copies and its two device buffers. A setup that stops
// halfway can leave a group with only some of these, hence the tests on the device buffers. The
// device pointers are not cleared here, so the group must not be drawn from or released again
// afterwards.
void ReleaseGroup(MDL_VERTEX_BUFFER* g) {
  Memory_Free(g->VertexData);
  Memory_Free(g->IndexData);
  g->VertexData = g->IndexData = nullptr;
  if (g->Device->VertexBuffer11) Graphics_D3D11_ReleaseBufferAsync(g->Device->VertexBuffer11, 0);
  if (g->Device->IndexBuffer11) Graphics_D3D11_ReleaseBufferAsync(g->Device->IndexBuffer11, 0);
}

// The shared group functions take this table for placing, dropping and ending groups, so the
// setup, its failure path and the final release work by the same kind, slot count and release
// routine.
const MDL_GROUP_RULES kRules = {MODEL_MODULE_D3D11, BufferKind, TextureSlot, ReleaseGroup};

// Writes the list's vertices once in the layout (0 rigid, 1 four-bone, 2 eight-bone) as copy k of a
// packed base: positions from the shape work array when given, else from the source vertices.
void WriteListVertices(uint8_t** cursor, const MDL_TRIANGLE_LIST_BASE* list, int layout, int copy,
                       const MDL_SHAPE_WORK_VERTEX* work) {
  const MDL_MESH_BASE* mesh = list->Mesh;
  const bool normalMap = Model_NormalMapFlag(list) != 0;
  // The callback runs once per list vertex and each write moves the caller's cursor on by one
  // vertex, so the output is contiguous and in list order.
  Model_ForEachListVertex(list, copy, layout != 0, work, [&](int, const MDL_VERTEX_PARTS& p) {
    const MDL_MESH_VERTEX* mv = p.meshVertex;
    // A coordinate set the mesh does not have goes in as null; the layout still keeps room for
    // both sets.
    const float* uv0 = mesh->UvSetCount >= 1 ? Model_MeshVertexUv(mv, 0) : nullptr;
    const float* uv1 = mesh->UvSetCount >= 2 ? Model_MeshVertexUv(mv, 1) : nullptr;
    // The normals pointer leads to nine floats when the list has a normal map: normal at 0,
    // tangent at 3, binormal at 6.
    const float* tangent = normalMap ? p.normals + 3 : nullptr;
    const float* binormal = normalMap ? p.normals + 6 : nullptr;
    const bool blended = layout != 0;
    const bool second = layout == 2;
    Model_D3D11_WriteVertex(cursor, p.position, p.normals, mv->Diffuse, mv->Specular, uv0, uv1, tangent, binormal,
                            blended ? p.indices : nullptr, blended ? p.weights : nullptr,
                            second ? p.indices2 : nullptr, second ? p.weights2 : nullptr);
  });
}

// Makes a buffer with no initial contents; the bytes follow through UploadWhole or the per-model
// update. A failed creation comes back as null, which callers must test.
ID3D11Buffer* CreateDefaultBuffer(UINT bytes, UINT bind, int async) {
  D3D11_BUFFER_DESC desc{};
  desc.ByteWidth = bytes;
  desc.Usage = D3D11_USAGE_DEFAULT;
  desc.BindFlags = bind;
  ID3D11Buffer* buffer = nullptr;
  if (Graphics_D3D11_DeviceCreateBufferAsync(&desc, nullptr, &buffer, async) < 0) return nullptr;
  return buffer;
}

void UploadWhole(ID3D11Buffer* buffer, const void* data, UINT bytes, int async) {
  // For a buffer the box counts bytes from left to right, and bottom and back must be 1, since an
  // empty box would copy nothing. The pitches are 0 because a buffer has no rows or slices.
  const D3D11_BOX box = {0, 0, 0, bytes, 1, 1};
  Graphics_D3D11_ContextUpdateSubresourceAsync(buffer, 0, &box, data, 0, 0, async);
}

}  // namespace

// Works in stages that must keep their order: place the lists in groups, make each group's buffers
// and memory copies, write vertices and indices into the copies, upload them, free them. Returns 0
// at once when the base is already set up, and -1 for a handle that does not resolve or a failed
// placement.
int Model_D3D11_SetupVertexBuffers(int baseHandle, int request, int async) {
  MDL_MODEL_BASE* base = Model_ResolveBase(baseHandle);
  if (!base) return -1;
  if (base->BuffersSetUp) return 0;
  if (Model_PlaceGroups(base, request, kRules) < 0) return -1;

  for (int n = 0; n < MDL_GROUP_LIST_COUNT; ++n) {
    // The group index carries the layout: each kind takes 18 lists, nine without and nine with a
    // normal map. Index 29 gives kind 29 / 18 = 1 and normal map (29 / 9) % 2 = 1, so four-bone
    // vertices with tangents.
    const int kind = n / 18;
    const int normalMap = (n / 9) % 2;
    for (MDL_VERTEX_BUFFER* g = base->GroupFirst[n]; g; g = g->Next) {
      g->Stride = Model_D3D11_GetVertexStride(normalMap, kind);
      const UINT vertexBytes = static_cast<UINT>(g->VertexCount) * static_cast<UINT>(g->Stride);
      // Indices are 16-bit, two bytes each, matching the R16 format the drawing binds.
      const UINT indexBytes = static_cast<UINT>(g->IndexCount) * 2;
      g->Device->VertexBuffer11 = CreateDefaultBuffer(vertexBytes, D3D11_BIND_VERTEX_BUFFER, async);
      if (!g->Device->VertexBuffer11) return Model_FailGroupSetup(base, kRules);
      g->VertexData = static_cast<uint8_t*>(VZ_ALLOC(MODEL_MODULE_D3D11, vertexBytes));
      if (!g->VertexData) return Model_FailGroupSetup(base, kRules);
      g->Device->IndexBuffer11 = CreateDefaultBuffer(indexBytes, D3D11_BIND_INDEX_BUFFER, async);
      if (!g->Device->IndexBuffer11) return Model_FailGroupSetup(base, kRules);
      g->IndexData = static_cast<uint8_t*>(VZ_ALLOC(MODEL_MODULE_D3D11, indexBytes));
      if (!g->IndexData) return Model_FailGroupSetup(base, kRules);
    }
  }

  for (int i = 0; i < base->TriangleListCount; ++i) {
    MDL_TRIANGLE_LIST_BASE* list = &base->TriangleLists[i];
    MDL_VERTEX_BUFFER* g = list->Group;
    if (!g || !g->Device->VertexBuffer11 || !g->Device->IndexBuffer11) continue;
    const int kind = BufferKind(base, list);
    // A packed base repeats each list's vertices and indices PackedCopies times, so that one draw
    // call can cover several copies, each with its own matrices.
    const int copies = base->PackedDraw ? list->PackedCopies : 1;
    // FirstVertex counts vertices within the group, so the stride turns it into bytes: vertex 100
    // at a stride of 32 starts at byte 3200.
    uint8_t* cursor = g->VertexData + static_cast<size_t>(list->FirstVertex) * g->Stride;
    if (list->VertexKind == MDL_VERTEX_FREEBONE) {
      // With packed drawing its room is kept but not written.
      if (!base->PackedDraw) WriteListVertices(&cursor, list, 0, 0, nullptr);
    } else {
      for (int k = 0; k < copies; ++k) WriteListVertices(&cursor, list, kind, k, nullptr);
    }
    Model_WriteListIndices(list, reinterpret_cast<uint16_t*>(g->IndexData), copies);
  }

  for (int n = 0; n < MDL_GROUP_LIST_COUNT; ++n) {
    for (MDL_VERTEX_BUFFER* g = base->GroupFirst[n]; g;) {
      // The successor is read first because dropping the group may leave g->Next unusable.
      MDL_VERTEX_BUFFER* next = g->Next;
      if (!g->Device->VertexBuffer11 || !g->Device->IndexBuffer11) {
        Model_DropGroup(base, n, g, kRules);
      } else {
        UploadWhole(g->Device->VertexBuffer11, g->VertexData, static_cast<UINT>(g->VertexCount * g->Stride), async);
        UploadWhole(g->Device->IndexBuffer11, g->IndexData, static_cast<UINT>(g->IndexCount * 2), async);
      }
      g = next;
    }
  }
  // The memory copies served only to fill the device buffers. Their pointers must become null
  // here, or ReleaseGroup would later free the same memory a second time.
  for (int n = 0; n < MDL_GROUP_LIST_COUNT; ++n) {
    for (MDL_VERTEX_BUFFER* g = base->GroupFirst[n]; g; g = g->Next) {
      Memory_Free(g->VertexData);
      Memory_Free(g->IndexData);
      g->VertexData = nullptr;
      g->IndexData = nullptr;
    }
  }

  // Models that already exist on this base get their own shape copies now. This has to follow the
  // group setup, since the size of such a copy comes from the group's Stride.
  base->BuffersSetUp = 1;
  Model_ForEachModelOf(base, [async](int model) { Model_HwCreateVertexBuffer(model, async); });
  return 0;
}

// Gives a model private storage for each list its shapes deform: plain positions in slot[0] for
// free-bone lists, a device vertex buffer in slot[1] for the others. Storage already there is
// kept, so a repeated call fills in just what is lacking. Returns -1 if a piece cannot be made;
// pieces made before that stay with the model.
int Model_D3D11_CreateVertexBuffer(int modelHandle, int async) {
  if (!ModelState.Initialized) return -1;
  MDL_MODEL* model = async ? Model_LookupModel(modelHandle)
                           : reinterpret_cast<MDL_MODEL*>(Handle_Resolve(modelHandle, HANDLE_TYPE_MODEL));
  if (!model || !model->Base) return -1;
  const bool ok = Model_ForEachShapeList(model, [&](MDL_FRAME* frame, const MDL_TRIANGLE_LIST_BASE* list,
                                                    MDL_TRIANGLE_LIST* modelList) {
    void** slot = modelList->Slot;
    if (!slot) return true;
    if (list->VertexKind == MDL_VERTEX_FREEBONE) {
      if (slot[0]) return true;
      // Three floats per vertex, so 10 vertices take 120 bytes. The CPU skinning reads them in
      // place of the source positions.
      slot[0] = VZ_ALLOC(MODEL_MODULE_D3D11, static_cast<size_t>(list->VertexCount) * 12);
      if (!slot[0]) return false;
    } else {
      if (slot[1] || !list->Group) return true;
      // Holds this list's vertices alone, starting at byte 0, unlike the group buffer where the
      // list starts at FirstVertex.
      slot[1] = CreateDefaultBuffer(static_cast<UINT>(list->Group->Stride * list->VertexCount),
                                    D3D11_BIND_VERTEX_BUFFER, async);
      if (!slot[1]) return false;
    }
    // The next draw fills the new buffer with the shaped vertices.
    model->ShapeUpdate = 1;
    frame->ShapeChanged = 1;
    return true;
  });
  return ok ? 0 : -1;
}

int Model_D3D11_FreeBaseData(MDL_TRIANGLE_LIST_BASE* list) {
  // ApiB is the whole-vertex image the free-bone skinning builds on first use. Null makes the next
  // skinning build it again.
  Memory_Free(list->ApiB);
  list->ApiB = nullptr;
  return 0;
}

int Model_D3D11_TerminateVertexBuffers(int baseHandle) { return Model_TerminateGroups(baseHandle, kRules); }

int Model_D3D11_TerminateOneVertexBuffer(int modelHandle) {
  MDL_MODEL* model = Model_LookupModel(modelHandle);
  if (!model || !model->Base) return -1;
  for (int i = 0; i < model->Base->TriangleListCount; ++i) {
    // Both pointers are cleared after release, which lets Model_D3D11_CreateVertexBuffer make them
    // anew and keeps a second call from releasing them twice.
    void** slot = model->TriangleLists[i].Slot;
    if (!slot) continue;
    Memory_Free(slot[0]);
    slot[0] = nullptr;
    if (slot[1]) Graphics_D3D11_ReleaseBuffer(static_cast<ID3D11Buffer*>(slot[1]));
    slot[1] = nullptr;
  }
  return 0;
}

// Carries changed shapes from the meshes' work vertices into the storage made by
// Model_D3D11_CreateVertexBuffer. With ShapeUpdate clear it returns 0 without touching a list.
int Model_D3D11_UpdateVertexBuffer(int modelHandle) {
  if (!ModelState.Initialized) return -1;
  MDL_MODEL* model = reinterpret_cast<MDL_MODEL*>(Handle_Resolve(modelHandle, HANDLE_TYPE_MODEL));
  if (!model || !model->Base) return -1;
  if (!model->ShapeUpdate) return 0;
  model->ShapeUpdate = 0;
  Model_ForEachReshapedList(model, [](MDL_MESH* mesh, const MDL_TRIANGLE_LIST_BASE* list, MDL_TRIANGLE_LIST* modelList) {
    void** slot = modelList->Slot;
    if (!slot) return;
    if (list->VertexKind == MDL_VERTEX_FREEBONE) {
      auto* positions = static_cast<float*>(slot[0]);
      if (!positions) return;
      // Work is indexed by mesh vertex and the output by list vertex, so a mesh vertex used by
      // several list vertices is copied to each of them.
      for (int j = 0; j < list->VertexCount; ++j)
        std::memcpy(positions + 3 * j, mesh->Work[list->MeshVertexIndex[j]].Position, 12);
      return;
    }
    const int layout = list->VertexKind;  // rigid lists in the rigid layout, no packed copies
    if (!slot[1] || !list->Group || layout < 0 || layout > 2) return;
    const int bytes = list->Group->Stride * list->VertexCount;
    // One scratch buffer serves every list, so each list is written and uploaded before the next
    // one overwrites it. Data is read after this call because the call may replace the buffer.
    if (Model_D3D11_SetupCommonBuffer(bytes) < 0) return;
    uint8_t* cursor = ModelD3D11CommonBuffer.Data;
    WriteListVertices(&cursor, list, layout, 0, mesh->Work);
    const D3D11_BOX box = {0, 0, 0, static_cast<UINT>(bytes), 1, 1};
    Graphics_D3D11_ContextUpdateSubresourceAsync(static_cast<ID3D11Buffer*>(slot[1]), 0, &box,
                                                 ModelD3D11CommonBuffer.Data, 0, 0, 0);
  });
  return 0;
}

}  // namespace VuZor
