// Model vertex-buffer groups and vertex sources shared by both back ends.
#include "ZaDezozBuffer.h"

#include <cstring>

#include "VzMemory.h"

namespace VuZor {

// Packs the triangle lists of a model base into shared vertex and index groups, and unpacks source
// records into the parts a device layout is written from. Placement walks the lists once, picks a
// chain by layout, normal map and texture slot, appends each list to that chain's newest group and
// stores the resulting offsets in the list, where the index writer finds them. Back-end choices
// enter through the MDL_GROUP_RULES callbacks. Chains, counts and the lists' Group pointers must
// agree, so each path that frees groups also clears the pointers to them.
MDL_MODEL_BASE* Model_ResolveBase(int handle) {
  return reinterpret_cast<MDL_MODEL_BASE*>(Handle_Resolve(handle, HANDLE_TYPE_MODELBASE));
}

// The type bits are tested before the lookup, so a handle of another type gives null without a
// search.
MDL_MODEL* Model_LookupModel(int handle) {
  if (((handle >> HANDLE_TYPE_SHIFT) & 31) != HANDLE_TYPE_MODEL) return nullptr;
  return reinterpret_cast<MDL_MODEL*>(Handle_Lookup(handle));
}

// Rounds up to a multiple of 16 and leaves an aligned address alone: 0x1004 becomes 0x1010, 0x1010
// stays. The allocation therefore needs up to 15 bytes beyond the records themselves.
const uint8_t* Model_AlignedSource(const void* pointer) {
  const uintptr_t p = reinterpret_cast<uintptr_t>(pointer);
  return reinterpret_cast<const uint8_t*>((p + 15) & ~static_cast<uintptr_t>(15));
}

// These sizes must agree with the byte offsets used in Model_SourcePositionOffset and
// Model_ListVertexParts: the last bone number of an eight-bone record is byte 63 of 64.
int Model_SourceStride(const MDL_TRIANGLE_LIST_BASE* list) {
  switch (list->VertexKind) {
    case MDL_VERTEX_RIGID: return 32;
    case MDL_VERTEX_4BONE: return 48;
    case MDL_VERTEX_8BONE: return 64;
    default: return list->SourceStride;
  }
}

int Model_SourcePositionOffset(const MDL_TRIANGLE_LIST_BASE* list) {
  switch (list->VertexKind) {
    case MDL_VERTEX_4BONE: return 16;
    case MDL_VERTEX_8BONE: return 48;
    default: return 0;
  }
}

int Model_FreeBonePairs(const MDL_TRIANGLE_LIST_BASE* list, int limit) {
  int pairs = list->MaxWeights < limit ? list->MaxWeights : limit;
  // Each record sets 32 bytes aside and a pair takes 8. A 56-byte record has room for 3, so
  // MaxWeights 6 with limit 4 still gives 3.
  const int room = (list->SourceStride - 32) / 8;
  if (pairs > room) pairs = room;
  return pairs > 0 ? pairs : 0;
}

int Model_NormalMapFlag(const MDL_TRIANGLE_LIST_BASE* list) {
  const MDL_MATERIAL_BASE* m = list->Mesh->Material;
  return m && m->NormalMapCount > 0 ? 1 : 0;
}

// One parts object serves all vertices and its pointers lead into source and mesh data, so fn must
// copy whatever it keeps beyond the call.
void Model_ListVertexParts(const MDL_TRIANGLE_LIST_BASE* list, int copy, bool packedRigid,
                           const MDL_SHAPE_WORK_VERTEX* work, void (*fn)(void* context, int j, const MDL_VERTEX_PARTS& parts),
                           void* context) {
  static const float kFullWeight[4] = {1.0f, 0.0f, 0.0f, 0.0f};
  const MDL_MESH_BASE* mesh = list->Mesh;
  const MDL_FRAME_BASE* frame = mesh->Frame;
  const uint8_t* source = Model_AlignedSource(list->SourceVertices);
  const int stride = Model_SourceStride(list);
  const int positionAt = Model_SourcePositionOffset(list);
  const bool skinned = list->VertexKind == MDL_VERTEX_4BONE || list->VertexKind == MDL_VERTEX_8BONE;
  // Copy 2 of a list with 20 bones turns bone 3 into 43, the order in which
  // Model_PackedBatchMatrices lays out the matrices. The sum has to stay below 256, as it is
  // stored in a byte.
  const uint8_t raise = static_cast<uint8_t>(copy * list->BoneCount);
  MDL_VERTEX_PARTS parts{};
  for (int j = 0; j < list->VertexCount; ++j) {
    // Source records follow j, the list's own count; normals and shaped positions are found
    // through the mesh-wide number.
    const int number = list->MeshVertexIndex[j];
    parts.meshVertex = reinterpret_cast<const MDL_MESH_VERTEX*>(mesh->MeshVertices +
                                                                static_cast<size_t>(number) * mesh->MeshVertexSize);
    parts.normals = frame->Normals + 9 * parts.meshVertex->NormalIndex;
    const uint8_t* s = source + static_cast<size_t>(j) * stride;
    std::memcpy(parts.position, work ? work[number].Position : reinterpret_cast<const float*>(s + positionAt),
                sizeof parts.position);
    parts.weights = parts.weights2 = nullptr;
    if (skinned) {
      parts.weights = reinterpret_cast<const float*>(s);
      // Bytes 44 to 47 hold the first four bone numbers in both skinned kinds, though the position
      // lies before them in one and behind them in the other.
      for (int i = 0; i < 4; ++i) parts.indices[i] = static_cast<uint8_t>(s[44 + i] + raise);
      if (list->VertexKind == MDL_VERTEX_8BONE) {
        parts.weights2 = reinterpret_cast<const float*>(s + 16);
        for (int i = 0; i < 4; ++i) parts.indices2[i] = static_cast<uint8_t>(s[60 + i] + raise);
      }
    } else if (packedRigid) {
      // Each copy follows its own matrix at full weight.
      parts.weights = kFullWeight;
      parts.indices[0] = static_cast<uint8_t>(copy);
      parts.indices[1] = parts.indices[2] = parts.indices[3] = 0;
    }
    fn(context, j, parts);
  }
}

namespace {

MDL_VERTEX_BUFFER* NewGroup(const char* module) {
  auto* g = static_cast<MDL_VERTEX_BUFFER*>(VZ_ALLOC_ZERO(module, sizeof(MDL_VERTEX_BUFFER)));
  // Device points into the record itself, so one free covers both, and a bytewise copy of the
  // record would still point at the original.
  if (g) g->Device = &g->DeviceData;
  return g;
}

void FreeGroup(MDL_VERTEX_BUFFER* g, const MDL_GROUP_RULES& rules) {
  rules.release(g);
  Memory_Free(g);
}

// The triangle lists' Group pointers are left as they are; the callers must null them afterwards.
void ReleaseAllGroups(MDL_MODEL_BASE* base, const MDL_GROUP_RULES& rules) {
  for (int n = 0; n < MDL_GROUP_LIST_COUNT; ++n) {
    for (MDL_VERTEX_BUFFER* g = base->GroupFirst[n]; g;) {
      MDL_VERTEX_BUFFER* next = g->Next;
      FreeGroup(g, rules);
      g = next;
    }
  }
  Model_ClearGroupLists(base);
}

}  // namespace

// A packed base's rigid lists need a bone number to find their copy's matrix, so they share the
// four-bone layout. Model_PlaceGroups skips a list whose kind is negative.
int Model_GroupKind(const MDL_MODEL_BASE* base, const MDL_TRIANGLE_LIST_BASE* list, int freeBone) {
  switch (list->VertexKind) {
    case MDL_VERTEX_RIGID: return base->PackedDraw ? 1 : 0;
    case MDL_VERTEX_4BONE: return 1;
    case MDL_VERTEX_8BONE: return 2;
    case MDL_VERTEX_FREEBONE: return freeBone;
    default: return -1;
  }
}

void Model_ClearGroupLists(MDL_MODEL_BASE* base) {
  for (int n = 0; n < MDL_GROUP_LIST_COUNT; ++n) {
    base->GroupCount[n] = 0;
    base->GroupFirst[n] = nullptr;
    base->GroupLast[n] = nullptr;
  }
  base->GroupTotal = 0;
}

// The group must belong to chain n, because that chain's ends and count are the ones changed.
void Model_DropGroup(MDL_MODEL_BASE* base, int n, MDL_VERTEX_BUFFER* g, const MDL_GROUP_RULES& rules) {
  if (g->Prev) g->Prev->Next = g->Next;
  else base->GroupFirst[n] = g->Next;
  if (g->Next) g->Next->Prev = g->Prev;
  else base->GroupLast[n] = g->Prev;
  for (int i = 0; i < base->TriangleListCount; ++i) {
    if (base->TriangleLists[i].Group == g) base->TriangleLists[i].Group = nullptr;
  }
  FreeGroup(g, rules);
  --base->GroupCount[n];
  --base->GroupTotal;
}

int Model_FailGroupSetup(MDL_MODEL_BASE* base, const MDL_GROUP_RULES& rules) {
  ReleaseAllGroups(base, rules);
  // No list may lead the drawing to a freed group.
  for (int i = 0; i < base->TriangleListCount; ++i) base->TriangleLists[i].Group = nullptr;
  return -1;
}

int Model_PlaceGroups(MDL_MODEL_BASE* base, int request, const MDL_GROUP_RULES& rules) {
  base->SetupRequest = request;
  // This forgets the chains without freeing them, so groups of an earlier set-up must be released
  // before placement.
  Model_ClearGroupLists(base);
  MDL_VERTEX_BUFFER* current[MDL_GROUP_LIST_COUNT] = {};
  for (int i = 0; i < base->TriangleListCount; ++i) {
    MDL_TRIANGLE_LIST_BASE* list = &base->TriangleLists[i];
    const int kind = rules.kind(base, list);
    if (kind < 0) continue;
    const int n = Model_GroupListNumber(kind, Model_NormalMapFlag(list), rules.slot(list));
    const int copies = base->PackedDraw ? list->PackedCopies : 1;
    const int vertices = list->VertexCount * copies;
    const int indices = (list->IndexCount + list->OutlineIndexCount) * copies;
    MDL_VERTEX_BUFFER* g = current[n];
    if (!g) {
      if (!(g = NewGroup(rules.module))) return Model_FailGroupSetup(base, rules);
      base->GroupFirst[n] = base->GroupLast[n] = current[n] = g;
      ++base->GroupCount[n];
      // With >= a group stays below both limits, unless a list that found it empty reaches one
      // alone.
      ++base->GroupTotal;
    } else if ((g->IndexCount + indices >= MDL_GROUP_INDEX_LIMIT || g->VertexCount + vertices >= MDL_GROUP_VERTEX_LIMIT) &&
               (g->VertexCount > 0 || g->IndexCount > 0)) {
      // A new group only behind one that holds something: a list that alone passes a limit
      // goes into a group of its own instead of leaving an empty one behind.
      MDL_VERTEX_BUFFER* next = NewGroup(rules.module);
      if (!next) return Model_FailGroupSetup(base, rules);
      g->Next = next;
      next->Prev = g;
      base->GroupLast[n] = current[n] = g = next;
      ++base->GroupCount[n];
      ++base->GroupTotal;
    }
    list->Group = g;
    // Offsets are taken before the counts grow. In a group holding 100 vertices and 600 indices, a
    // list with 300 surface indices and 2 copies gets vertex 100, index 600 and outline index 600
    // + 300 x 2 = 1200.
    list->FirstVertex = g->VertexCount;
    list->FirstIndex = g->IndexCount;
    list->FirstOutlineIndex = g->IndexCount + list->IndexCount * copies;
    g->VertexCount += vertices;
    g->IndexCount += indices;
  }
  for (int n = 0; n < MDL_GROUP_LIST_COUNT; ++n) {
    MDL_VERTEX_BUFFER* last = base->GroupLast[n];
    if (last && last->IndexCount == 0) Model_DropGroup(base, n, last, rules);
  }
  return 0;
}

void Model_WriteListIndices(const MDL_TRIANGLE_LIST_BASE* list, uint16_t* index, int copies) {
  for (int k = 0; k < copies; ++k) {
    // FirstVertex is not added here; it is handed out separately as the base vertex. With 100
    // vertices, index 7 of copy 2 becomes 207.
    const uint16_t raise = static_cast<uint16_t>(k * list->VertexCount);
    uint16_t* surface = index + list->FirstIndex + k * list->IndexCount;
    for (int j = 0; j < list->IndexCount; ++j) surface[j] = static_cast<uint16_t>(list->Indices[j] + raise);
    uint16_t* outline = index + list->FirstOutlineIndex + k * list->OutlineIndexCount;
    for (int j = 0; j < list->OutlineIndexCount; ++j) outline[j] = static_cast<uint16_t>(list->OutlineIndices[j] + raise);
  }
}

int Model_TerminateGroups(int baseHandle, const MDL_GROUP_RULES& rules) {
  MDL_MODEL_BASE* base = Model_ResolveBase(baseHandle);
  if (!base) return -1;
  // A repeated call ends here with success, since BuffersSetUp is cleared below.
  if (!base->BuffersSetUp) return 0;
  ReleaseAllGroups(base, rules);
  for (int i = 0; i < base->TriangleListCount; ++i) {
    MDL_TRIANGLE_LIST_BASE& l = base->TriangleLists[i];
    l.Group = nullptr;
    l.FirstVertex = 0;
    l.FirstIndex = 0;
  }
  base->BuffersSetUp = 0;
  Model_ForEachModelOf(base, [](int model) { Model_HwTerminateOneVertexBuffer(model); });
  return 0;
}

}  // namespace VuZor
