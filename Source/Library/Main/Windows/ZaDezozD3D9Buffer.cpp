// Model vertex buffers on Direct3D 9: the groups of a model base written while locked, the
// per-model buffers that shapes deform (or, without shaders, the model's own position copy), and
// their release.
#include <cstring>

#include "RoVirozeruD3D9Pipeline.h"
#include "RoVirozeruScreen.h"
#include "VzMemory.h"
#include "ZaDezozBuffer.h"
#include "ZaDezozD3D9.h"

namespace VuZor {

namespace {

// Free-bone lists are skinned on the processor and keep no group here.
int BufferKind(const MDL_MODEL_BASE* base, const MDL_TRIANGLE_LIST_BASE* list) { return Model_GroupKind(base, list, -1); }

// The mesh's UV sets as coordinate sets: one set is carried twice.
int TextureSlot(const MDL_TRIANGLE_LIST_BASE* list) {
  const int n = list->Mesh->UvSetCount;
  return n == 1 ? 2 : n < 0 ? 0 : n > 8 ? 8 : n;
}

void ReleaseGroup(MDL_VERTEX_BUFFER* g) {
  MDL_VERTEX_BUFFER_DEVICE* d = g->Device;
  if (d->VertexBuffer9) {
    if (g->VertexData) Graphics_D3D9_BufferUnlockAsync(d->VertexBuffer9, 0);
    Graphics_D3D9_ReleaseObjectAsync(d->VertexBuffer9, 0);
  }
  if (d->IndexBuffer9) {
    if (g->IndexData) Graphics_D3D9_BufferUnlockAsync(d->IndexBuffer9, 0);
    Graphics_D3D9_ReleaseObjectAsync(d->IndexBuffer9, 0);
  }
  d->VertexBuffer9 = nullptr;
  d->IndexBuffer9 = nullptr;
  g->VertexData = g->IndexData = nullptr;
}

const MDL_GROUP_RULES kRules = {MODEL_MODULE_D3D9, BufferKind, TextureSlot, ReleaseGroup};

// Bytes before the coordinate sets by kind and normal-map flag.
int HeadBytes(int kind, int normalMap) {
  static const int kHead[3][2] = {{32, 56}, {52, 76}, {72, 96}};
  return kHead[kind][normalMap];
}

// XYZ, NORMAL, DIFFUSE, SPECULAR, the set count and a 4-float size for every set.
DWORD RigidFvf(int slot) {
  DWORD fvf = D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_DIFFUSE | D3DFVF_SPECULAR;
  fvf |= static_cast<DWORD>(slot) << D3DFVF_TEXCOUNT_SHIFT;
  for (int i = 0; i < slot; ++i) fvf |= 2u << (16 + 2 * i);  // two bits a set from bit 16: 2 four floats
  return fvf;
}

bool ShadersUsable() {
  const D3D9_DEVICE_INFO& info = D3D9DeviceInfo;
  return Graphics_UsesHardware() && (info.HardwareShader || info.VertexShader20);
}

// Writes one vertex at p in the layout of `kind` with `slot` coordinate sets.
void WriteVertex(uint8_t* p, const MDL_TRIANGLE_LIST_BASE* list, int kind, int normalMap, int slot,
                 const MDL_VERTEX_PARTS& v) {
  const auto put = [&p](const void* data, size_t size) {
    std::memcpy(p, data, size);
    p += size;
  };
  // Each bone takes three rows of the bone constants: the index names the first.
  const auto putIndices = [&put](const uint8_t* indices) {
    const uint8_t rows[4] = {static_cast<uint8_t>(indices[0] * 3), static_cast<uint8_t>(indices[1] * 3),
                             static_cast<uint8_t>(indices[2] * 3), static_cast<uint8_t>(indices[3] * 3)};
    put(rows, 4);
  };
  static const float kZero[4] = {};
  put(v.position, 12);
  if (kind >= 1) putIndices(v.indices);
  if (kind == 2) putIndices(v.indices2);
  if (kind >= 1) put(v.weights ? v.weights : kZero, 16);
  if (kind == 2) put(v.weights2 ? v.weights2 : kZero, 16);
  if (normalMap) put(v.normals + 3, 24);  // tangent, binormal
  put(v.normals, 12);
  put(v.meshVertex->Diffuse, 4);  // B, G, R, A: a D3DCOLOR as it stands
  put(v.meshVertex->Specular, 4);
  const int sets = list->Mesh->UvSetCount;
  for (int i = 0; i < slot; ++i) {
    const float* uv = Model_MeshVertexUv(v.meshVertex, sets == 1 ? 0 : i);
    const float set[4] = {uv[0], uv[1], 1.0f, 1.0f};
    put(set, 16);
  }
}

// Writes the list's vertices as copy k in the layout of `kind`, `stride` bytes apart.
void WriteListVertices(uint8_t* out, int stride, const MDL_TRIANGLE_LIST_BASE* list, int kind, int copy,
                       const MDL_SHAPE_WORK_VERTEX* work) {
  const int normalMap = Model_NormalMapFlag(list);
  const int slot = TextureSlot(list);
  Model_ForEachListVertex(list, copy, kind != 0, work, [&](int j, const MDL_VERTEX_PARTS& v) {
    WriteVertex(out + static_cast<size_t>(j) * stride, list, kind, normalMap, slot, v);
  });
}

}  // namespace

int Model_D3D9_SetupVertexBuffers(int baseHandle, int request, int async) {
  if (!ShadersUsable()) return 0;
  MDL_MODEL_BASE* base = Model_ResolveBase(baseHandle);
  if (!base) return -1;
  if (base->BuffersSetUp) return 0;
  if (Model_PlaceGroups(base, request, kRules) < 0) return -1;

  const bool shaders = Graphics_BuiltinShadersReady() != 0;
  for (int n = 0; n < MDL_GROUP_LIST_COUNT; ++n) {
    const int kind = n / 18;
    const int normalMap = (n / 9) % 2;
    const int slot = n % 9;
    const bool fixedFunction = kind == 0 && !normalMap;
    for (MDL_VERTEX_BUFFER* g = base->GroupFirst[n]; g; g = g->Next) {
      g->Stride = HeadBytes(kind, normalMap) + 16 * slot;
      // Only the rigid layout without normal map can be drawn without the built-in shaders.
      if (!fixedFunction && !shaders) continue;
      MDL_VERTEX_BUFFER_DEVICE* d = g->Device;
      d->Fvf = fixedFunction ? RigidFvf(slot) : 0;
      const UINT vertexBytes = static_cast<UINT>(g->VertexCount) * static_cast<UINT>(g->Stride);
      const UINT indexBytes = static_cast<UINT>(g->IndexCount) * 2;
      void* data = nullptr;
      if (Graphics_D3D9_DeviceCreateVertexBufferAsync(vertexBytes, D3DUSAGE_WRITEONLY, d->Fvf, D3DPOOL_DEFAULT,
                                                      &d->VertexBuffer9, async) != 0 ||
          !d->VertexBuffer9)
        return Model_FailGroupSetup(base, kRules);
      if (Graphics_D3D9_BufferLockAsync(d->VertexBuffer9, 0, 0, &data, 0, async) != 0 || !data)
        return Model_FailGroupSetup(base, kRules);
      g->VertexData = static_cast<uint8_t*>(data);
      data = nullptr;
      if (Graphics_D3D9_DeviceCreateIndexBufferAsync(indexBytes, D3DUSAGE_WRITEONLY, D3DFMT_INDEX16, D3DPOOL_DEFAULT,
                                                     &d->IndexBuffer9, async) != 0 ||
          !d->IndexBuffer9)
        return Model_FailGroupSetup(base, kRules);
      if (Graphics_D3D9_BufferLockAsync(d->IndexBuffer9, 0, 0, &data, 0, async) != 0 || !data)
        return Model_FailGroupSetup(base, kRules);
      g->IndexData = static_cast<uint8_t*>(data);
    }
  }

  for (int i = 0; i < base->TriangleListCount; ++i) {
    MDL_TRIANGLE_LIST_BASE* list = &base->TriangleLists[i];
    MDL_VERTEX_BUFFER* g = list->Group;
    if (!g || !g->Device->VertexBuffer9 || !g->Device->IndexBuffer9) continue;
    const int kind = BufferKind(base, list);
    const int copies = base->PackedDraw ? list->PackedCopies : 1;
    const size_t copyBytes = static_cast<size_t>(list->VertexCount) * g->Stride;
    uint8_t* out = g->VertexData + static_cast<size_t>(list->FirstVertex) * g->Stride;
    for (int k = 0; k < copies; ++k) WriteListVertices(out + k * copyBytes, g->Stride, list, kind, k, nullptr);
    Model_WriteListIndices(list, reinterpret_cast<uint16_t*>(g->IndexData), copies);
  }

  for (int n = 0; n < MDL_GROUP_LIST_COUNT; ++n) {
    for (MDL_VERTEX_BUFFER* g = base->GroupFirst[n]; g;) {
      MDL_VERTEX_BUFFER* next = g->Next;
      MDL_VERTEX_BUFFER_DEVICE* d = g->Device;
      if (!d->VertexBuffer9 || !d->IndexBuffer9) {
        Model_DropGroup(base, n, g, kRules);
      } else {
        Graphics_D3D9_BufferUnlockAsync(d->VertexBuffer9, async);
        Graphics_D3D9_BufferUnlockAsync(d->IndexBuffer9, async);
        g->VertexData = g->IndexData = nullptr;
      }
      g = next;
    }
  }

  base->BuffersSetUp = 1;
  Model_ForEachModelOf(base, [async](int model) { Model_HwCreateVertexBuffer(model, async); });
  return 0;
}

int Model_D3D9_CreateVertexBuffer(int modelHandle, int async) {
  if (!ModelState.Initialized) return -1;
  MDL_MODEL* model = async ? Model_LookupModel(modelHandle)
                           : reinterpret_cast<MDL_MODEL*>(Handle_Resolve(modelHandle, HANDLE_TYPE_MODEL));
  if (!model || !model->Base) return -1;
  const bool rigid = ShadersUsable();
  const bool skinned = Graphics_BuiltinShadersReady() != 0;
  if (!rigid && !skinned) return 0;
  Model_ForEachShapeList(model, [&](MDL_FRAME* frame, const MDL_TRIANGLE_LIST_BASE* list, MDL_TRIANGLE_LIST* modelList) {
    void** slot = modelList->Slot;
    if (!slot || slot[0] || !list->Group) return true;
    if (!(list->VertexKind == MDL_VERTEX_RIGID ? rigid : skinned)) return true;
    IDirect3DVertexBuffer9* buffer = nullptr;
    // A failed creation leaves the list to the group's vertices.
    if (Graphics_D3D9_DeviceCreateVertexBufferAsync(static_cast<UINT>(list->Group->Stride * list->VertexCount),
                                                    D3DUSAGE_WRITEONLY | D3DUSAGE_DYNAMIC, list->Group->Device->Fvf,
                                                    D3DPOOL_DEFAULT, &buffer, async) != 0 ||
        !buffer)
      return true;
    slot[0] = buffer;
    // The next draw fills the new buffer with the shaped vertices.
    model->ShapeUpdate = 1;
    frame->ShapeChanged = 1;
    return true;
  });
  return 0;
}

int Model_D3D9_TerminateVertexBuffers(int baseHandle) { return Model_TerminateGroups(baseHandle, kRules); }

int Model_D3D9_TerminateOneVertexBuffer(int modelHandle) {
  MDL_MODEL* model = Model_LookupModel(modelHandle);
  if (!model || !model->Base) return -1;
  for (int i = 0; i < model->Base->TriangleListCount; ++i) {
    void** slot = model->TriangleLists[i].Slot;
    if (!slot || !slot[0]) continue;
    Graphics_D3D9_ReleaseObjectAsync(static_cast<IDirect3DVertexBuffer9*>(slot[0]), 0);
    slot[0] = nullptr;
  }
  return 0;
}

int Model_D3D9_UpdateVertexBuffer(int modelHandle) {
  if (!ModelState.Initialized) return -1;
  MDL_MODEL* model = reinterpret_cast<MDL_MODEL*>(Handle_Resolve(modelHandle, HANDLE_TYPE_MODEL));
  if (!model || !model->Base) return -1;
  if (!model->ShapeUpdate) return 0;
  model->ShapeUpdate = 0;
  const bool rigid = ShadersUsable();
  const bool skinned = Graphics_BuiltinShadersReady() != 0;
  Model_ForEachReshapedList(model, [&](MDL_MESH* mesh, const MDL_TRIANGLE_LIST_BASE* list, MDL_TRIANGLE_LIST* modelList) {
    auto* buffer = modelList->Slot ? static_cast<IDirect3DVertexBuffer9*>(modelList->Slot[0]) : nullptr;
    if ((list->VertexKind == MDL_VERTEX_RIGID ? rigid : skinned) && buffer && list->Group) {
      const int kind = list->VertexKind;  // rigid lists in the rigid layout, no packed copies
      void* data = nullptr;
      if (Graphics_D3D9_BufferLockAsync(buffer, 0, 0, &data, D3DLOCK_DISCARD, 0) == 0 && data) {
        if (kind >= 0 && kind <= 2)
          WriteListVertices(static_cast<uint8_t*>(data), list->Group->Stride, list, kind, 0, mesh->Work);
        Graphics_D3D9_BufferUnlock(buffer);
      }
    }
    // The model's copy of the source vertices follows the shapes too: any list may be drawn from it by
    // the fixed-function path (free-bone lists always are), whatever buffer it has.
    if (!modelList->Positions) return;
    uint8_t* copy = const_cast<uint8_t*>(Model_AlignedSource(modelList->Positions));
    const int stride = Model_SourceStride(list);
    const int at = Model_SourcePositionOffset(list);
    for (int j = 0; j < list->VertexCount; ++j)
      std::memcpy(copy + static_cast<size_t>(j) * stride + at, mesh->Work[list->MeshVertexIndex[j]].Position, 12);
  });
  return 0;
}

}  // namespace VuZor
