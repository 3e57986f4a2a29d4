// Shape weights applied to a model's work vertices, for both back ends' vertex-buffer update.
#include <cstring>

#include "ZaDezoz.h"

namespace VuZor {

namespace {

// The frame's weight of shape s: its own, plus for an animated shape what every active, running
// attach slot contributes.
float ShapeWeight(const MDL_MODEL* model, int frameIndex, int s, const MDL_SHAPE& shape) {
  float w = shape.Weight;
  if (shape.Mode != MDL_SHAPE_ANIMATED) return w;
  for (int j = 0; j < model->AttachSlotCount; ++j) {
    const MDL_ANIM_FRAME_LINK& link = model->FrameLinks[frameIndex * model->AttachSlotCount + j];
    if (!link.Active || model->AttachSlots[j].Suspended != 0 || !link.ShapeWeights) continue;
    w += link.BlendRate * link.ShapeWeights[s];
  }
  return w;
}

}  // namespace

// Resets the work arrays of the flagged frames' shape meshes to the base positions and normals.
void Model_ResetShapeWork(MDL_MODEL* model) {
  const MDL_MODEL_BASE* base = model->Base;
  for (int i = 0; i < base->MeshCount; ++i) {
    const MDL_MESH_BASE* mb = &base->Meshes[i];
    MDL_MESH* mesh = &model->Meshes[i];
    if (!mb->ShapeVertices || !mesh->Frame->ShapeChanged || !mesh->Work) continue;
    const MDL_FRAME_BASE* fb = mb->Frame;
    for (int v = 0; v < mb->MeshVertexCount; ++v) {
      const auto* mv =
          reinterpret_cast<const MDL_MESH_VERTEX*>(mb->MeshVertices + static_cast<size_t>(v) * mb->MeshVertexSize);
      std::memcpy(mesh->Work[v].Position, fb->Positions + static_cast<size_t>(mv->PositionIndex) * fb->PositionEntrySize,
                  12);
      std::memcpy(mesh->Work[v].Normal, fb->Normals + 9 * mv->NormalIndex, 12);
    }
  }
}

// Adds the weighted offsets of the frame's shapes to the work arrays of the meshes they move.
void Model_ApplyFrameShapes(MDL_MODEL* model, int frameIndex) {
  const MDL_FRAME* frame = &model->Frames[frameIndex];
  if (model->ShapesDisabled) return;
  for (int s = 0; s < frame->Base->ShapeCount; ++s) {
    const MDL_SHAPE& shape = frame->Shapes[s];
    if (shape.Mode != MDL_SHAPE_ANIMATED && shape.Mode != MDL_SHAPE_FIXED) continue;
    const float w = ShapeWeight(model, frameIndex, s, shape);
    if (!(w >= MDL_SHAPE_WEIGHT_MIN)) continue;
    for (int m = 0; m < shape.Base->MeshCount; ++m) {
      const MDL_SHAPE_MESH_BASE& sm = shape.Base->Meshes[m];
      MDL_SHAPE_WORK_VERTEX* work = model->Meshes[sm.Target - model->Base->Meshes].Work;
      if (!work) continue;
      for (uint32_t v = 0; v < sm.VertexCount; ++v) {
        const MDL_SHAPE_VERTEX_BASE& sv = sm.Vertices[v];
        for (int c = 0; c < 3; ++c) {
          work[sv.MeshVertex].Position[c] += w * sv.Position[c];
          work[sv.MeshVertex].Normal[c] += w * sv.Normal[c];
        }
      }
    }
  }
}

}  // namespace VuZor
