// Model vertex buffers on Direct3D 11: the groups of a model base, the per-model copies that shapes
// deform, and their release.
#include <cstring>

#include "RoVirozeruD3D11.h"
#include "VzMemory.h"
#include "ZaDezozD3D11.h"

namespace VuZor {

namespace {

MDL_MODEL_BASE* ResolveBase(int handle) {
  return reinterpret_cast<MDL_MODEL_BASE*>(Handle_Resolve(handle, HANDLE_TYPE_MODELBASE));
}

// A model handle without waiting for a pending load.
MDL_MODEL* LookupModel(int handle) {
  if (((handle >> HANDLE_TYPE_SHIFT) & 31) != HANDLE_TYPE_MODEL) return nullptr;
  return reinterpret_cast<MDL_MODEL*>(Handle_Lookup(handle));
}

// Calls fn(handle) for every Model handle of the base that is not being loaded.
template <typename Fn>
void ForEachModelOf(const MDL_MODEL_BASE* base, Fn fn) {
  HANDLE_TYPE_MANAGER* m = Handle_GetManager(HANDLE_TYPE_MODEL);
  if (!m || !m->InitializeFlag || m->Num <= 0) return;
  for (int s = m->AreaMin; s <= m->AreaMax; ++s) {
    HANDLE_HEADER* h = m->Handle[s];
    if (!h || h->ASyncLoadCount > 0) continue;
    if (reinterpret_cast<MDL_MODEL*>(h)->Base == base) fn(h->Handle);
  }
}

// The layout a list is written in: 0 rigid, 1 four-bone, 2 eight-bone, -1 no group.
int BufferKind(const MDL_MODEL_BASE* base, const MDL_TRIANGLE_LIST_BASE* list) {
  switch (list->VertexKind) {
    case MDL_VERTEX_RIGID: return base->PackedDraw ? 1 : 0;
    case MDL_VERTEX_4BONE: return 1;
    case MDL_VERTEX_8BONE: return 2;
    case MDL_VERTEX_FREEBONE: return 0;
    default: return -1;
  }
}

int NormalMapFlag(const MDL_TRIANGLE_LIST_BASE* list) {
  const MDL_MATERIAL_BASE* m = list->Mesh->Material;
  return m && m->NormalMapCount > 0 ? 1 : 0;
}

constexpr int kTextureSlot = 2;  // every Direct3D 11 vertex carries two coordinate sets

const uint8_t* AlignedSource(const MDL_TRIANGLE_LIST_BASE* list) {
  const uintptr_t p = reinterpret_cast<uintptr_t>(list->SourceVertices);
  return reinterpret_cast<const uint8_t*>((p + 15) & ~static_cast<uintptr_t>(15));
}

int SourceStride(const MDL_TRIANGLE_LIST_BASE* list) {
  switch (list->VertexKind) {
    case MDL_VERTEX_RIGID: return 32;
    case MDL_VERTEX_4BONE: return 48;
    case MDL_VERTEX_8BONE: return 64;
    default: return list->SourceStride;
  }
}

// Byte offset of the position in a source vertex of the list's kind.
int SourcePositionOffset(const MDL_TRIANGLE_LIST_BASE* list) {
  switch (list->VertexKind) {
    case MDL_VERTEX_4BONE: return 16;
    case MDL_VERTEX_8BONE: return 48;
    default: return 0;
  }
}

// Writes the list's vertices once in the layout (0 rigid, 1 four-bone, 2 eight-bone) as copy k of a
// packed base: positions from the shape work array when given, else from the source vertices.
void WriteListVertices(uint8_t** cursor, const MDL_TRIANGLE_LIST_BASE* list, int layout, int copy,
                       const MDL_SHAPE_WORK_VERTEX* work) {
  const MDL_MESH_BASE* mesh = list->Mesh;
  const MDL_FRAME_BASE* frame = mesh->Frame;
  const bool normalMap = NormalMapFlag(list) != 0;
  const uint8_t* source = AlignedSource(list);
  const int stride = SourceStride(list);
  const int positionAt = SourcePositionOffset(list);
  const uint8_t raise = static_cast<uint8_t>(copy * list->BoneCount);
  for (int j = 0; j < list->VertexCount; ++j) {
    const int number = list->MeshVertexIndex[j];
    const auto* mv = reinterpret_cast<const MDL_MESH_VERTEX*>(mesh->MeshVertices + static_cast<size_t>(number) *
                                                                                       mesh->MeshVertexSize);
    const float* normals = frame->Normals + 9 * mv->NormalIndex;
    const uint8_t* s = source + static_cast<size_t>(j) * stride;
    float position[3];
    std::memcpy(position, work ? work[number].Position : reinterpret_cast<const float*>(s + positionAt),
                sizeof(position));
    const float* uv0 = mesh->UvSetCount >= 1 ? Model_MeshVertexUv(mv, 0) : nullptr;
    const float* uv1 = mesh->UvSetCount >= 2 ? Model_MeshVertexUv(mv, 1) : nullptr;
    const float* tangent = normalMap ? normals + 3 : nullptr;
    const float* binormal = normalMap ? normals + 6 : nullptr;
    if (layout == 0) {
      Model_D3D11_WriteVertex(cursor, position, normals, mv->Diffuse, mv->Specular, uv0, uv1, tangent, binormal,
                              nullptr, nullptr, nullptr, nullptr);
    } else if (list->VertexKind == MDL_VERTEX_RIGID) {
      // A packed rigid list: each copy follows its own matrix at full weight.
      const uint8_t indices[4] = {static_cast<uint8_t>(copy), 0, 0, 0};
      static const float kWeights[4] = {1.0f, 0.0f, 0.0f, 0.0f};
      Model_D3D11_WriteVertex(cursor, position, normals, mv->Diffuse, mv->Specular, uv0, uv1, tangent, binormal,
                              indices, kWeights, nullptr, nullptr);
    } else {
      const uint8_t* first = s + 44;
      uint8_t indices[4], indices2[4];
      for (int i = 0; i < 4; ++i) indices[i] = static_cast<uint8_t>(first[i] + raise);
      if (layout == 1) {
        Model_D3D11_WriteVertex(cursor, position, normals, mv->Diffuse, mv->Specular, uv0, uv1, tangent, binormal,
                                indices, reinterpret_cast<const float*>(s), nullptr, nullptr);
      } else {
        for (int i = 0; i < 4; ++i) indices2[i] = static_cast<uint8_t>(s[60 + i] + raise);
        Model_D3D11_WriteVertex(cursor, position, normals, mv->Diffuse, mv->Specular, uv0, uv1, tangent, binormal,
                                indices, reinterpret_cast<const float*>(s), indices2,
                                reinterpret_cast<const float*>(s + 16));
      }
    }
  }
}

MDL_VERTEX_BUFFER* NewGroup() {
  auto* g = static_cast<MDL_VERTEX_BUFFER*>(VZ_ALLOC_ZERO(MODEL_MODULE_D3D11, sizeof(MDL_VERTEX_BUFFER)));
  if (g) g->Device = &g->DeviceData;
  return g;
}

void ReleaseGroup(MDL_VERTEX_BUFFER* g) {
  Memory_Free(g->VertexData);
  Memory_Free(g->IndexData);
  if (g->Device->VertexBuffer11) Graphics_D3D11_ReleaseBufferAsync(g->Device->VertexBuffer11, 0);
  if (g->Device->IndexBuffer11) Graphics_D3D11_ReleaseBufferAsync(g->Device->IndexBuffer11, 0);
  Memory_Free(g);
}

// Unlinks a group from list n, clears the triangle lists that point to it and frees it.
void DropGroup(MDL_MODEL_BASE* base, int n, MDL_VERTEX_BUFFER* g) {
  if (g->Prev) g->Prev->Next = g->Next;
  else base->GroupFirst[n] = g->Next;
  if (g->Next) g->Next->Prev = g->Prev;
  else base->GroupLast[n] = g->Prev;
  for (int i = 0; i < base->TriangleListCount; ++i) {
    if (base->TriangleLists[i].Group == g) base->TriangleLists[i].Group = nullptr;
  }
  ReleaseGroup(g);
  --base->GroupCount[n];
  --base->GroupTotal;
}

void ClearGroupLists(MDL_MODEL_BASE* base) {
  for (int n = 0; n < MDL_GROUP_LIST_COUNT; ++n) {
    base->GroupCount[n] = 0;
    base->GroupFirst[n] = nullptr;
    base->GroupLast[n] = nullptr;
  }
  base->GroupTotal = 0;
}

// A failed set-up: no group survives and no triangle list keeps a reference to one.
int FailSetup(MDL_MODEL_BASE* base) {
  for (int n = 0; n < MDL_GROUP_LIST_COUNT; ++n) {
    for (MDL_VERTEX_BUFFER* g = base->GroupFirst[n]; g;) {
      MDL_VERTEX_BUFFER* next = g->Next;
      ReleaseGroup(g);
      g = next;
    }
  }
  ClearGroupLists(base);
  for (int i = 0; i < base->TriangleListCount; ++i) base->TriangleLists[i].Group = nullptr;
  return -1;
}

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
  const D3D11_BOX box = {0, 0, 0, bytes, 1, 1};
  Graphics_D3D11_ContextUpdateSubresourceAsync(buffer, 0, &box, data, 0, 0, async);
}

}  // namespace

int Model_D3D11_SetupVertexBuffers(int baseHandle, int request, int async) {
  MDL_MODEL_BASE* base = ResolveBase(baseHandle);
  if (!base) return -1;
  if (base->BuffersSetUp) return 0;
  base->SetupRequest = request;
  ClearGroupLists(base);
  MDL_VERTEX_BUFFER* current[MDL_GROUP_LIST_COUNT] = {};
  const int copiesOf = base->PackedDraw ? 1 : 0;

  for (int i = 0; i < base->TriangleListCount; ++i) {
    MDL_TRIANGLE_LIST_BASE* list = &base->TriangleLists[i];
    const int kind = BufferKind(base, list);
    if (kind < 0) continue;
    const int n = Model_GroupListNumber(kind, NormalMapFlag(list), kTextureSlot);
    const int copies = copiesOf ? list->PackedCopies : 1;
    const int vertices = list->VertexCount * copies;
    const int indices = (list->IndexCount + list->OutlineIndexCount) * copies;
    MDL_VERTEX_BUFFER* g = current[n];
    if (!g) {
      if (!(g = NewGroup())) return FailSetup(base);
      base->GroupFirst[n] = base->GroupLast[n] = current[n] = g;
      ++base->GroupCount[n];
      ++base->GroupTotal;
    } else if ((g->IndexCount + indices >= MDL_GROUP_INDEX_LIMIT || g->VertexCount + vertices >= MDL_GROUP_VERTEX_LIMIT) &&
               (g->VertexCount > 0 || g->IndexCount > 0)) {
      // A new group only behind one that holds something: a list that alone passes a limit
      // goes into a group of its own instead of leaving an empty one behind.
      MDL_VERTEX_BUFFER* next = NewGroup();
      if (!next) return FailSetup(base);
      g->Next = next;
      next->Prev = g;
      base->GroupLast[n] = current[n] = g = next;
      ++base->GroupCount[n];
      ++base->GroupTotal;
    }
    list->Group = g;
    list->FirstVertex = g->VertexCount;
    list->FirstIndex = g->IndexCount;
    list->FirstOutlineIndex = g->IndexCount + list->IndexCount * copies;
    g->VertexCount += vertices;
    g->IndexCount += indices;
  }

  for (int n = 0; n < MDL_GROUP_LIST_COUNT; ++n) {
    MDL_VERTEX_BUFFER* last = base->GroupLast[n];
    if (last && last->IndexCount == 0) DropGroup(base, n, last);
  }

  for (int n = 0; n < MDL_GROUP_LIST_COUNT; ++n) {
    const int kind = n / 18;
    const int normalMap = (n / 9) % 2;
    for (MDL_VERTEX_BUFFER* g = base->GroupFirst[n]; g; g = g->Next) {
      g->Stride = Model_D3D11_GetVertexStride(normalMap, kind);
      const UINT vertexBytes = static_cast<UINT>(g->VertexCount) * static_cast<UINT>(g->Stride);
      const UINT indexBytes = static_cast<UINT>(g->IndexCount) * 2;
      g->Device->VertexBuffer11 = CreateDefaultBuffer(vertexBytes, D3D11_BIND_VERTEX_BUFFER, async);
      if (!g->Device->VertexBuffer11) return FailSetup(base);
      g->VertexData = static_cast<uint8_t*>(VZ_ALLOC(MODEL_MODULE_D3D11, vertexBytes));
      if (!g->VertexData) return FailSetup(base);
      g->Device->IndexBuffer11 = CreateDefaultBuffer(indexBytes, D3D11_BIND_INDEX_BUFFER, async);
      if (!g->Device->IndexBuffer11) return FailSetup(base);
      g->IndexData = static_cast<uint8_t*>(VZ_ALLOC(MODEL_MODULE_D3D11, indexBytes));
      if (!g->IndexData) return FailSetup(base);
    }
  }

  for (int i = 0; i < base->TriangleListCount; ++i) {
    MDL_TRIANGLE_LIST_BASE* list = &base->TriangleLists[i];
    MDL_VERTEX_BUFFER* g = list->Group;
    if (!g || !g->Device->VertexBuffer11 || !g->Device->IndexBuffer11) continue;
    const int kind = BufferKind(base, list);
    const int copies = copiesOf ? list->PackedCopies : 1;
    uint8_t* cursor = g->VertexData + static_cast<size_t>(list->FirstVertex) * g->Stride;
    if (list->VertexKind == MDL_VERTEX_FREEBONE) {
      // With packed drawing its room is kept but not written.
      if (!base->PackedDraw) WriteListVertices(&cursor, list, 0, 0, nullptr);
    } else {
      for (int k = 0; k < copies; ++k) WriteListVertices(&cursor, list, kind, k, nullptr);
    }
    auto* index = reinterpret_cast<uint16_t*>(g->IndexData);
    for (int k = 0; k < copies; ++k) {
      const uint16_t raise = static_cast<uint16_t>(k * list->VertexCount);
      uint16_t* surface = index + list->FirstIndex + k * list->IndexCount;
      for (int j = 0; j < list->IndexCount; ++j) surface[j] = static_cast<uint16_t>(list->Indices[j] + raise);
      uint16_t* outline = index + list->FirstOutlineIndex + k * list->OutlineIndexCount;
      for (int j = 0; j < list->OutlineIndexCount; ++j)
        outline[j] = static_cast<uint16_t>(list->OutlineIndices[j] + raise);
    }
  }

  for (int n = 0; n < MDL_GROUP_LIST_COUNT; ++n) {
    for (MDL_VERTEX_BUFFER* g = base->GroupFirst[n]; g;) {
      MDL_VERTEX_BUFFER* next = g->Next;
      if (!g->Device->VertexBuffer11 || !g->Device->IndexBuffer11) {
        DropGroup(base, n, g);
      } else {
        UploadWhole(g->Device->VertexBuffer11, g->VertexData, static_cast<UINT>(g->VertexCount * g->Stride), async);
        UploadWhole(g->Device->IndexBuffer11, g->IndexData, static_cast<UINT>(g->IndexCount * 2), async);
      }
      g = next;
    }
  }
  for (int n = 0; n < MDL_GROUP_LIST_COUNT; ++n) {
    for (MDL_VERTEX_BUFFER* g = base->GroupFirst[n]; g; g = g->Next) {
      Memory_Free(g->VertexData);
      Memory_Free(g->IndexData);
      g->VertexData = nullptr;
      g->IndexData = nullptr;
    }
  }

  base->BuffersSetUp = 1;
  ForEachModelOf(base, [async](int model) { Model_HwCreateVertexBuffer(model, async); });
  return 0;
}

int Model_D3D11_CreateVertexBuffer(int modelHandle, int async) {
  if (!ModelState.Initialized) return -1;
  MDL_MODEL* model = async ? LookupModel(modelHandle)
                           : reinterpret_cast<MDL_MODEL*>(Handle_Resolve(modelHandle, HANDLE_TYPE_MODEL));
  if (!model || !model->Base) return -1;
  const MDL_MODEL_BASE* base = model->Base;
  for (int f = 0; f < base->FrameCount; ++f) {
    MDL_FRAME* frame = &model->Frames[f];
    if (frame->Base->ShapeCount == 0) continue;
    for (int m = 0; m < frame->Base->MeshCount; ++m) {
      MDL_MESH* mesh = &frame->FirstMesh[m];
      const MDL_MESH_BASE* mb = mesh->Base;
      if (!mb->ShapeVertices) continue;
      for (int l = 0; l < mb->TriangleListCount; ++l) {
        const MDL_TRIANGLE_LIST_BASE* list = &mb->TriangleLists[l];
        void** slot = mesh->TriangleLists[l].Slot;
        if (!slot) continue;
        if (list->VertexKind == MDL_VERTEX_FREEBONE) {
          if (slot[0]) continue;
          slot[0] = VZ_ALLOC(MODEL_MODULE_D3D11, static_cast<size_t>(list->VertexCount) * 12);
          if (!slot[0]) return -1;
        } else {
          if (slot[1] || !list->Group) continue;
          slot[1] = CreateDefaultBuffer(static_cast<UINT>(list->Group->Stride * list->VertexCount),
                                        D3D11_BIND_VERTEX_BUFFER, async);
          if (!slot[1]) return -1;
        }
        // The next draw fills the new buffer with the shaped vertices.
        model->ShapeUpdate = 1;
        frame->ShapeChanged = 1;
      }
    }
  }
  return 0;
}

int Model_D3D11_FreeBaseData(MDL_TRIANGLE_LIST_BASE* list) {
  Memory_Free(list->ApiB);
  list->ApiB = nullptr;
  return 0;
}

int Model_D3D11_TerminateVertexBuffers(int baseHandle) {
  MDL_MODEL_BASE* base = ResolveBase(baseHandle);
  if (!base) return -1;
  if (!base->BuffersSetUp) return 0;
  for (int n = 0; n < MDL_GROUP_LIST_COUNT; ++n) {
    for (MDL_VERTEX_BUFFER* g = base->GroupFirst[n]; g;) {
      MDL_VERTEX_BUFFER* next = g->Next;
      ReleaseGroup(g);
      g = next;
    }
  }
  ClearGroupLists(base);
  for (int i = 0; i < base->TriangleListCount; ++i) {
    MDL_TRIANGLE_LIST_BASE& l = base->TriangleLists[i];
    l.Group = nullptr;
    l.FirstVertex = 0;
    l.FirstIndex = 0;
  }
  base->BuffersSetUp = 0;
  ForEachModelOf(base, [](int model) { Model_HwTerminateOneVertexBuffer(model); });
  return 0;
}

int Model_D3D11_TerminateOneVertexBuffer(int modelHandle) {
  MDL_MODEL* model = LookupModel(modelHandle);
  if (!model || !model->Base) return -1;
  for (int i = 0; i < model->Base->TriangleListCount; ++i) {
    void** slot = model->TriangleLists[i].Slot;
    if (!slot) continue;
    Memory_Free(slot[0]);
    slot[0] = nullptr;
    if (slot[1]) Graphics_D3D11_ReleaseBuffer(static_cast<ID3D11Buffer*>(slot[1]));
    slot[1] = nullptr;
  }
  return 0;
}

int Model_D3D11_UpdateVertexBuffer(int modelHandle) {
  if (!ModelState.Initialized) return -1;
  MDL_MODEL* model = reinterpret_cast<MDL_MODEL*>(Handle_Resolve(modelHandle, HANDLE_TYPE_MODEL));
  if (!model || !model->Base) return -1;
  if (!model->ShapeUpdate) return 0;
  model->ShapeUpdate = 0;
  Model_ResetShapeWork(model);
  const MDL_MODEL_BASE* base = model->Base;
  for (int f = 0; f < base->FrameCount; ++f) {
    MDL_FRAME* frame = &model->Frames[f];
    if (frame->Base->ShapeCount == 0 || !frame->ShapeChanged) continue;
    frame->ShapeChanged = 0;
    Model_ApplyFrameShapes(model, f);
    for (int m = 0; m < frame->Base->MeshCount; ++m) {
      MDL_MESH* mesh = &frame->FirstMesh[m];
      const MDL_MESH_BASE* mb = mesh->Base;
      if (!mb->ShapeVertices || !mesh->Work) continue;
      for (int l = 0; l < mb->TriangleListCount; ++l) {
        const MDL_TRIANGLE_LIST_BASE* list = &mb->TriangleLists[l];
        void** slot = mesh->TriangleLists[l].Slot;
        if (!slot) continue;
        if (list->VertexKind == MDL_VERTEX_FREEBONE) {
          auto* positions = static_cast<float*>(slot[0]);
          if (!positions) continue;
          for (int j = 0; j < list->VertexCount; ++j)
            std::memcpy(positions + 3 * j, mesh->Work[list->MeshVertexIndex[j]].Position, 12);
          continue;
        }
        const int layout = list->VertexKind;  // rigid lists in the rigid layout, no packed copies
        if (!slot[1] || !list->Group || layout < 0 || layout > 2) continue;
        const int bytes = list->Group->Stride * list->VertexCount;
        if (Model_D3D11_SetupCommonBuffer(bytes) < 0) continue;
        uint8_t* cursor = ModelD3D11CommonBuffer.Data;
        WriteListVertices(&cursor, list, layout, 0, mesh->Work);
        const D3D11_BOX box = {0, 0, 0, static_cast<UINT>(bytes), 1, 1};
        Graphics_D3D11_ContextUpdateSubresourceAsync(static_cast<ID3D11Buffer*>(slot[1]), 0, &box,
                                                     ModelD3D11CommonBuffer.Data, 0, 0, 0);
      }
    }
  }
  return 0;
}

}  // namespace VuZor
