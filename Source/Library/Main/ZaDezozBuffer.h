// Model vertex-buffer groups and vertex sources shared by both back ends: handle lookups, the
// placement of triangle lists into groups, the release of groups, the vertex parts a device layout
// is written from, index copies, and the walks of the per-model (shape) buffers.
#pragma once

#include <cstdint>

#include "ZaDezoz.h"

namespace VuZor {

MDL_MODEL_BASE* Model_ResolveBase(int handle);
// A model handle without waiting for a pending load.
MDL_MODEL* Model_LookupModel(int handle);

// Calls fn(handle) for every Model handle of the base that is not being loaded.
template <typename Fn>
void Model_ForEachModelOf(const MDL_MODEL_BASE* base, Fn fn) {
  HANDLE_TYPE_MANAGER* m = Handle_GetManager(HANDLE_TYPE_MODEL);
  if (!m || !m->InitializeFlag || m->Num <= 0) return;
  for (int s = m->AreaMin; s <= m->AreaMax; ++s) {
    HANDLE_HEADER* h = m->Handle[s];
    if (!h || h->ASyncLoadCount > 0) continue;
    if (reinterpret_cast<MDL_MODEL*>(h)->Base == base) fn(h->Handle);
  }
}

// ---- Source vertices --------------------------------------------------------------------------------

const uint8_t* Model_AlignedSource(const void* pointer);
int Model_SourceStride(const MDL_TRIANGLE_LIST_BASE* list);
// Byte offset of the position in a source vertex of the list's kind.
int Model_SourcePositionOffset(const MDL_TRIANGLE_LIST_BASE* list);
// The (bone, weight) pairs read from each record of a free-bone list: its most, at most `limit`,
// and none that would lie past the record.
int Model_FreeBonePairs(const MDL_TRIANGLE_LIST_BASE* list, int limit);
int Model_NormalMapFlag(const MDL_TRIANGLE_LIST_BASE* list);

// What one device vertex of a list is written from.
struct MDL_VERTEX_PARTS {
  float position[3];
  const float* normals;  // normal, tangent, binormal
  const MDL_MESH_VERTEX* meshVertex;
  const float* weights;   // null for a rigid list outside packed drawing
  const float* weights2;  // eight-bone lists only
  uint8_t indices[4];     // bone numbers of the copy (the layouts store them times 3)
  uint8_t indices2[4];
};

// Calls fn(j, parts) for every vertex j of the list as packed copy `copy` (0 outside packed
// drawing): positions from the shape work array when given, else from the source vertices. A rigid
// list with `packedRigid` follows matrix `copy` at full weight; skinned lists raise their bone
// numbers by copy x bone count.
void Model_ListVertexParts(const MDL_TRIANGLE_LIST_BASE* list, int copy, bool packedRigid,
                           const MDL_SHAPE_WORK_VERTEX* work, void (*fn)(void* context, int j, const MDL_VERTEX_PARTS& parts),
                           void* context);
template <typename Fn>
void Model_ForEachListVertex(const MDL_TRIANGLE_LIST_BASE* list, int copy, bool packedRigid,
                             const MDL_SHAPE_WORK_VERTEX* work, Fn fn) {
  Model_ListVertexParts(
      list, copy, packedRigid, work,
      [](void* context, int j, const MDL_VERTEX_PARTS& parts) { (*static_cast<Fn*>(context))(j, parts); }, &fn);
}

// ---- Groups ------------------------------------------------------------------------------------------

// The layout a list is written in: 0 rigid, 1 four-bone (also a rigid list of a packed base), 2
// eight-bone; free-bone lists take `freeBone`; -1 for no group.
int Model_GroupKind(const MDL_MODEL_BASE* base, const MDL_TRIANGLE_LIST_BASE* list, int freeBone);

// What the placement asks of a back end.
struct MDL_GROUP_RULES {
  const char* module;  // allocation tag
  // The layout a list is written in (0 rigid, 1 four-bone, 2 eight-bone), -1 for no group.
  int (*kind)(const MDL_MODEL_BASE* base, const MDL_TRIANGLE_LIST_BASE* list);
  int (*slot)(const MDL_TRIANGLE_LIST_BASE* list);  // texture slot 0-8
  void (*release)(MDL_VERTEX_BUFFER* group);        // device buffers and locks; the record stays
};

void Model_ClearGroupLists(MDL_MODEL_BASE* base);
// Unlinks a group from list n, clears the triangle lists that point to it and frees it.
void Model_DropGroup(MDL_MODEL_BASE* base, int n, MDL_VERTEX_BUFFER* group, const MDL_GROUP_RULES& rules);
// Releases and frees every group, clears the lists and every triangle list's reference; -1.
int Model_FailGroupSetup(MDL_MODEL_BASE* base, const MDL_GROUP_RULES& rules);
// Set-up steps 4 to 6: the request flag stored, lists gathered into groups within the limits, empty
// last groups dropped. -1 (nothing left) when a group record cannot be had.
int Model_PlaceGroups(MDL_MODEL_BASE* base, int request, const MDL_GROUP_RULES& rules);
// The list's copies in its group's index data: surface indices, then outline indices, each copy
// raised by copy x vertex count.
void Model_WriteListIndices(const MDL_TRIANGLE_LIST_BASE* list, uint16_t* indexData, int copies);
// The release of a base's groups and of its models' own buffers (both back ends' terminate).
int Model_TerminateGroups(int baseHandle, const MDL_GROUP_RULES& rules);

// ---- Per-model (shape) buffers -----------------------------------------------------------------------

// Calls fn(frame, list base, model list) for every triangle list of the meshes that keep their own
// shaped positions, in the frames that have shapes; fn returns false to stop (the walk then returns
// false).
template <typename Fn>
bool Model_ForEachShapeList(MDL_MODEL* model, Fn fn) {
  const MDL_MODEL_BASE* base = model->Base;
  for (int f = 0; f < base->FrameCount; ++f) {
    MDL_FRAME* frame = &model->Frames[f];
    if (frame->Base->ShapeCount == 0) continue;
    for (int m = 0; m < frame->Base->MeshCount; ++m) {
      MDL_MESH* mesh = &frame->FirstMesh[m];
      const MDL_MESH_BASE* mb = mesh->Base;
      if (!mb->ShapeVertices) continue;
      for (int l = 0; l < mb->TriangleListCount; ++l) {
        if (!fn(frame, &mb->TriangleLists[l], &mesh->TriangleLists[l])) return false;
      }
    }
  }
  return true;
}

// The shape update's walk: resets and reshapes the work arrays of the flagged frames (clearing their
// flags) and calls fn(mesh, list base, model list) for every list of their shape meshes.
template <typename Fn>
void Model_ForEachReshapedList(MDL_MODEL* model, Fn fn) {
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
      for (int l = 0; l < mb->TriangleListCount; ++l) fn(mesh, &mb->TriangleLists[l], &mesh->TriangleLists[l]);
    }
  }
}

}  // namespace VuZor
