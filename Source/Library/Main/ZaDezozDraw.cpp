// The rules both mesh-drawing bodies share: which lists a pass draws, shader kinds, outline widths,
// matrix precision, packed batches and the vertex buffer a list is drawn from.
#include <cstring>

#include "RoVirozeruMatrix.h"
#include "RoVirozeruScreen.h"
#include "RoVirozeruState.h"
#include "ZaDezoz.h"

namespace VuZor {

// Settles which triangle lists and passes of a model are drawn, and supplies the matrices, outline
// widths and vertex buffers for them. Queued copies of a packed base are split into batches: Begin
// sets the counters, each Next claims a range of copies, and Model_PackedBatchMatrices then
// gathers the matrices of that range. The buffer lookup prefers a model's own shaped vertices to
// the shared group. Several answers depend on the global matrix mode and on TransformState,
// DrawState and ModelState, so they hold only until those change.
bool Model_ListSelected(const MDL_TRIANGLE_LIST_BASE* list, int position, int listIndex, int pass) {
  if (listIndex >= 0 && position != listIndex) return false;
  // The unsigned cast makes a negative kind large (-1 becomes 65535), so one comparison rejects
  // both ends.
  if (static_cast<uint16_t>(list->VertexKind) > MDL_VERTEX_FREEBONE) return false;
  return pass != MDL_PASS_OUTLINE || list->OutlineIndexCount != 0;
}

int Model_ShaderKind(const MDL_MODEL_BASE* base, const MDL_TRIANGLE_LIST_BASE* list) {
  if (list->VertexKind == MDL_VERTEX_RIGID && base->PackedDraw) return MDL_VERTEX_4BONE;
  return list->VertexKind;
}

// Free-bone lists of a packed base give false, because their shader kind is neither of the two
// matrix-indexed kinds.
bool Model_ListPacked(const MDL_MODEL_BASE* base, const MDL_TRIANGLE_LIST_BASE* list) {
  const int kind = Model_ShaderKind(base, list);
  return base->PackedDraw && (kind == MDL_VERTEX_4BONE || kind == MDL_VERTEX_8BONE);
}

void Model_EnterModelMatrices() {
  TRANSFORM_STATE& t = TransformState;
  if (!t.in3D && Graphics_UsesHardware()) Graphics_Enter3DMatrices(0);
  // The model's own world matrices follow: the next ordinary draw sends the front's again.
  t.worldSent = 0;
  t.in3D = 0;
}

bool Model_SurfacePassRuns(const MDL_MESH* mesh) { return mesh->Frame->Model->SkipSurface == 0; }

bool Model_OutlinePassAllowed(const MDL_MESH* mesh) {
  const MDL_MODEL* model = mesh->Frame->Model;
  // Library and user shaders have separate opt-outs; a UseUserShaders value other than 0 or 1
  // allows no outline.
  const bool shaders = (model->NoOutlineLibrary == 0 && ModelState.UseUserShaders == 0) ||
                       (model->NoOutlineUser == 0 && ModelState.UseUserShaders == 1);
  const int type = mesh->Material->Base->Type;
  return shaders && (type == MDL_MATERIAL_TOON1 || type == MDL_MATERIAL_TOON2) && DrawState.shadowMapDrawing == 0;
}

bool Model_OutlineHasWidth(const MDL_MATERIAL* material) {
  return material->OutlineWidth > 1.0e-6f || material->OutlineDotWidth > 1.0e-6f;
}

// Measures how many pixels a world-space width covers at the frame's origin: the origin and a
// point moved sideways by that width are both projected, and the distance in x is returned without
// its sign.
double Model_OutlineScreenWidth(const MDL_FRAME* frame, double width) {
  VECTOR_D p;
  if (Graphics_DoubleMatrixMode) {
    p = {frame->World.d.m[0][3], frame->World.d.m[1][3], frame->World.d.m[2][3]};
  } else {
    p = {frame->World.f.m[0][3], frame->World.f.m[1][3], frame->World.f.m[2][3]};
  }
  // The view's horizontal axis in world space.
  const MATRIX_D& v = TransformState.view;
  const VECTOR_D q = {p.x + width * v.m[0][0], p.y + width * v.m[1][0], p.z + width * v.m[2][0]};
  const VECTOR_D a = Graphics_ProjectToScreen(p);
  const VECTOR_D b = Graphics_ProjectToScreen(q);
  return a.x > b.x ? a.x - b.x : b.x - a.x;
}

// Widens an outline that would look thinner than dotWidth pixels and never narrows one. With width
// 0.5, dotWidth 0 and screenWidth 0.45, the default 1.125 applies and the result is 0.5 x 1.125 /
// 0.45 = 1.25.
float Model_OutlineWidthFor(float width, float dotWidth, double screenWidth) {
  if (dotWidth < 1.0e-7f) dotWidth = 1.125f;
  if (dotWidth <= screenWidth) return width;
  // A fixed factor replaces the division when the projected width is almost zero.
  if (screenWidth < 1.0e-8) return static_cast<float>(width * 1.0e7);
  return width * static_cast<float>(dotWidth / screenWidth);
}

float Model_OutlineWidth(const MDL_FRAME* frame, const MDL_MATERIAL* material) {
  const float w = material->OutlineWidth;
  return Model_OutlineWidthFor(w, material->OutlineDotWidth, Model_OutlineScreenWidth(frame, w));
}

bool Model_ShadowMapInUse() {
  const int* slot = DrawState.shadowMapSlot;
  return slot[0] != 0 || slot[1] != 0 || slot[2] != 0;
}

// Folding puts the view into each matrix, so the caller has to act on the returned mode and not
// apply the view a second time.
int Model_MatrixPreparation() {
  if (!Graphics_DoubleMatrixMode) return MDL_MATRIX_AS_STORED;
  return Model_ShadowMapInUse() ? MDL_MATRIX_ROUNDED : MDL_MATRIX_VIEW_FOLDED;
}

void Model_PrepareMatrix(const MDL_MATRIX* m, int preparation, MATRIX_4X4C_F* out) {
  if (preparation == MDL_MATRIX_AS_STORED) {
    *out = m->f;
    return;
  }
  if (preparation == MDL_MATRIX_ROUNDED) {
    Math_Matrix4x4cDTo4x4cF(out, &m->d);
    return;
  }
  // The camera comes off before the rounding, so far-away worlds keep their precision.
  MATRIX_4X4C_D view;
  Math_MatrixDoubleTo4x4cD(&view, &TransformState.view);
  MATRIX_4X4C_D folded;
  // Multiplies two 3x4 matrices whose fourth row is taken as 0 0 0 1, hence the extra view
  // translation in column 3. With an unrotated camera at x = 100000000, a world at 100000003 folds
  // to 3; rounded to float first, it would give 0.
  for (int r = 0; r < 3; ++r) {
    for (int c = 0; c < 4; ++c) {
      double sum = 0.0;
      for (int k = 0; k < 3; ++k) sum += view.m[r][k] * m->d.m[k][c];
      folded.m[r][c] = c == 3 ? sum + view.m[r][3] : sum;
    }
  }
  Math_Matrix4x4cDTo4x4cF(out, &folded);
}

const MDL_MATRIX* Model_ListBoneMatrix(const MDL_FRAME* frame, const MDL_TRIANGLE_LIST_BASE* list, int j) {
  return frame->UsedBones[list->BoneTable[j]];
}

int Model_BoneMatrixIndex(const MDL_FRAME* frame, const MDL_TRIANGLE_LIST_BASE* list, int j) {
  // The pointer difference is valid only while the frame's bone pointers lead into the model's own
  // Matrices array.
  return static_cast<int>(Model_ListBoneMatrix(frame, list, j) - frame->Model->Matrices);
}

int Model_FrameIndex(const MDL_FRAME* frame) { return static_cast<int>(frame - frame->Model->Frames); }

bool Model_ListBonesFit(const MDL_TRIANGLE_LIST_BASE* list) {
  return list->VertexKind == MDL_VERTEX_RIGID || list->VertexKind == MDL_VERTEX_FREEBONE ||
         (list->BoneCount >= 0 && list->BoneCount <= MDL_DRAW_MATRIX_MAX);
}

namespace {
int MatricesPerPackedCopy(const MDL_TRIANGLE_LIST_BASE* list) {
  return list->VertexKind == MDL_VERTEX_RIGID ? 1 : list->BoneCount;
}
}  // namespace

void Model_PackedBatchBegin(const MDL_MESH* mesh, MDL_PACKED_BATCH* batch) {
  batch->Remaining = mesh->Frame->Model->QueuedCopies;
  batch->NextCopy = 0;
  batch->FirstCopy = 0;
  batch->Copies = 0;
}

// With 25 copies queued and PackedCopies 10, the batches are 10, 10 and 5 if their matrices fit.
// The counters are used up along the way, so another list needs a new Model_PackedBatchBegin.
bool Model_PackedBatchNext(const MDL_MESH*, const MDL_TRIANGLE_LIST_BASE* list, MDL_PACKED_BATCH* batch) {
  if (batch->Remaining <= 0) return false;
  int n = list->PackedCopies < batch->Remaining ? list->PackedCopies : batch->Remaining;
  const int perCopy = MatricesPerPackedCopy(list);
  if (perCopy > 0 && n * perCopy > MDL_DRAW_MATRIX_MAX) n = MDL_DRAW_MATRIX_MAX / perCopy;
  // No copy per draw, or one copy's matrices alone pass the bone buffer: nothing can be drawn.
  if (n <= 0) return false;
  batch->FirstCopy = batch->NextCopy;
  batch->Copies = n;
  batch->NextCopy += n;
  batch->Remaining -= n;
  return true;
}

// Writes Copies matrices for a rigid list, or Copies x BoneCount for others, and out must have
// room for them. They are ordered copy by copy, as the raised bone numbers in the vertices expect.
int Model_PackedBatchMatrices(const MDL_MESH* mesh, const MDL_TRIANGLE_LIST_BASE* list, const MDL_PACKED_BATCH* batch,
                              MATRIX_4X4C_F* out) {
  const MDL_FRAME* frame = mesh->Frame;
  const MDL_MODEL* model = frame->Model;
  const MDL_MODEL_BASE* base = model->Base;
  int count = 0;
  for (int c = batch->FirstCopy; c < batch->FirstCopy + batch->Copies; ++c) {
    if (list->VertexKind == MDL_VERTEX_RIGID) {
      // With 30 matrices per copy, FirstFrameMatrix 1 and frame 4, copy 2 reads matrix 2 x 30 + 1
      // + 4 = 65. Bone indices below already count from the start of Matrices and need no such
      // offset.
      const int at = c * base->MatricesPerCopy + base->FirstFrameMatrix + Model_FrameIndex(frame);
      std::memcpy(&out[count++], model->PackedMatrices + 12 * at, sizeof(MATRIX_4X4C_F));
      continue;
    }
    for (int j = 0; j < list->BoneCount; ++j) {
      const int at = c * base->MatricesPerCopy + Model_BoneMatrixIndex(frame, list, j);
      std::memcpy(&out[count++], model->PackedMatrices + 12 * at, sizeof(MATRIX_4X4C_F));
    }
  }
  return count;
}

void* Model_ListVertexBuffer(const MDL_TRIANGLE_LIST_BASE* list, const MDL_TRIANGLE_LIST* modelList, int apiType,
                             int* baseVertex) {
  const int entry = apiType == 2 ? 1 : 0;
  // A model's own buffer is drawn from vertex 0, whereas a group is shared and needs the list's
  // offset.
  if (modelList && modelList->Slot && modelList->Slot[entry]) {
    *baseVertex = 0;
    return modelList->Slot[entry];
  }
  *baseVertex = list->FirstVertex;
  if (!list->Group) return nullptr;
  return apiType == 2 ? static_cast<void*>(list->Group->Device->VertexBuffer11)
                      : static_cast<void*>(list->Group->Device->VertexBuffer9);
}

bool Model_ListHasDeviceBuffers(const MDL_TRIANGLE_LIST_BASE* list, int apiType) {
  const MDL_VERTEX_BUFFER* g = list->Group;
  if (!g) return false;
  if (apiType == 2) return g->Device->VertexBuffer11 && g->Device->IndexBuffer11;
  return g->Device->VertexBuffer9 && g->Device->IndexBuffer9;
}

void Model_SkinPoint(const MDL_MATRIX* const* matrices, int matrixCount, const int32_t* bones,
                     const float* weights, int pairs, const float* position, const float* normal,
                     float* outPosition, float* outNormal) {
  const bool dbl = Graphics_DoubleMatrixMode != 0;
  // Blended in the matrices' own precision.
  double md[3][4] = {};
  float mf[3][4] = {};
  auto add = [&](int bone, float w, bool first) {
    const MDL_MATRIX* m = matrices[bone];
    for (int r = 0; r < 3; ++r)
      for (int c = 0; c < 4; ++c) {
        if (dbl)
          md[r][c] = (first ? 0.0 : md[r][c]) + double(w) * m->d.m[r][c];
        else
          mf[r][c] = (first ? 0.0f : mf[r][c]) + w * m->f.m[r][c];
      }
  };
  auto valid = [&](int bone) { return bone >= 0 && bone < matrixCount && matrices[bone]; };
  // If the first bone is invalid, the blend stays zero and both outputs become zero, whatever the
  // later pairs hold.
  if (pairs >= 1 && valid(bones[0])) {
    if (weights[0] == 1.0f) {
      add(bones[0], 1.0f, true);
    } else {
      add(bones[0], weights[0], true);
      // Bone -1 ends the pairs early, while zero weights and invalid bones are merely skipped.
      // Weights are not rescaled: 0.75 and 0.25 on x translations 4 and 8 give 5.
      for (int j = 1; j < pairs && bones[j] != -1; ++j)
        if (weights[j] != 0.0f && valid(bones[j])) add(bones[j], weights[j], false);
    }
  }
  for (int r = 0; r < 3; ++r) {
    if (dbl) {
      outPosition[r] = float(md[r][0] * position[0] + md[r][1] * position[1] + md[r][2] * position[2] + md[r][3]);
      outNormal[r] = float(md[r][0] * normal[0] + md[r][1] * normal[1] + md[r][2] * normal[2]);
    } else {
      outPosition[r] = mf[r][0] * position[0] + mf[r][1] * position[1] + mf[r][2] * position[2] + mf[r][3];
      outNormal[r] = mf[r][0] * normal[0] + mf[r][1] * normal[1] + mf[r][2] * normal[2];
    }
  }
}

}  // namespace VuZor
