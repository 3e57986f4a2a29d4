// The Direct3D 9 model drawing's system-memory side: the vertex copy a triangle list is drawn from
// without shaders, the CPU skinning and shaped positions that fill it, the toon colours that the
// fixed-function pipeline cannot compute, and the outline vertices.
#include <cmath>
#include <cstring>

#include "RoVirozeruD3D9Pipeline.h"
#include "RoVirozeruLight.h"
#include "RoVirozeruMatrix.h"
#include "VzMemory.h"
#include "ZaDezozBuffer.h"
#include "ZaDezozD3D9.h"

namespace VuZor {

namespace {

// Software vertex: position, normal, diffuse and specular words, then sets of four floats.
constexpr int kSoftColors = 24;
constexpr int kSoftSets = 32;
constexpr int kSetSize = 16;
// The half-angle cosine tables hold eight lights; lights past them do not light the toon colours.
constexpr int kToonLights = 8;
constexpr int kMaxPairs = 64;

// The outline records start at the block's first 16-byte boundary.
uint8_t* OutlineRecords(void* block) {
  return reinterpret_cast<uint8_t*>((reinterpret_cast<uintptr_t>(block) + 15) & ~uintptr_t(15));
}

int UvSets(const MDL_MESH_BASE* mesh) { return mesh->UvSetCount > 0 ? mesh->UvSetCount : 0; }

// The mesh-vertex record of list vertex i; null for an index outside the mesh.
const MDL_MESH_VERTEX* MeshVertexOf(const MDL_TRIANGLE_LIST_BASE* list, int i) {
  const MDL_MESH_BASE* mesh = list->Mesh;
  if (!list->MeshVertexIndex || !mesh->MeshVertices) return nullptr;
  const int index = list->MeshVertexIndex[i];
  if (index < 0 || index >= mesh->MeshVertexCount) return nullptr;
  return reinterpret_cast<const MDL_MESH_VERTEX*>(mesh->MeshVertices + size_t(index) * size_t(mesh->MeshVertexSize));
}

// The list's source records: the model's shaped copy while shapes move the mesh, else the base's.
const uint8_t* SourceRecords(const MDL_MESH* mesh, const MDL_TRIANGLE_LIST_BASE* listBase,
                             const MDL_TRIANGLE_LIST* list) {
  if (mesh && mesh->Base && mesh->Base->ShapeVertices && list && list->Positions)
    return Model_AlignedSource(list->Positions);
  return listBase->SourceVertices ? Model_AlignedSource(listBase->SourceVertices) : nullptr;
}

float Dot(const float a[3], const float b[3]) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

// A zero vector stays zero.
void Normalise(float v[3]) {
  const float length = std::sqrt(Dot(v, v));
  if (length > 0.0f)
    for (int k = 0; k < 3; ++k) v[k] /= length;
}

// Row vector times a row-vector matrix, with (w 1) or without (w 0) its translation row.
void Transform(const float v[3], const MATRIX_F& m, float w, float out[3]) {
  for (int j = 0; j < 3; ++j) out[j] = v[0] * m.m[0][j] + v[1] * m.m[1][j] + v[2] * m.m[2][j] + w * m.m[3][j];
}

// Truncation to a colour byte; out-of-range (and not-a-number) values end at the nearer bound.
uint8_t Byte(float value) {
  if (!(value > 0.0f)) return 0;
  if (value >= 255.0f) return 255;
  return static_cast<uint8_t>(value);
}

float Clamp(float value, float low, float high) {
  if (!(value > low)) return low;
  return value > high ? high : value;
}

// Vertex-shader float register r of the fixed-function layer.
void VertexRegister(int r, float out[4]) {
  std::memcpy(out, D3D9ShaderConstants.layers[D3D9_CONST_VS_FLOAT * 4].values + 16 * r, 16);
}

struct ToonLight {
  int type;
  float position[3], direction[3];
  float cosOuter, cosInner;
  float diffuse[3], specular[3], ambient[3];
  float attenuation[3];
};

// Lights 0-3 take their colours and attenuation from their register blocks; the back end keeps no
// vertex registers for lights 4-7, whose values are made from the light and the material as the
// blocks are.
int ToonLights(ToonLight out[kToonLights]) {
  int count = LightState.enabledCount;
  if (count > kToonLights) count = kToonLights;
  for (int i = 0; i < count; ++i) {
    const D3DLIGHT9& L = D3D9State.lights[i];
    ToonLight& t = out[i];
    t.type = L.Type;
    t.position[0] = L.Position.x, t.position[1] = L.Position.y, t.position[2] = L.Position.z;
    t.direction[0] = L.Direction.x, t.direction[1] = L.Direction.y, t.direction[2] = L.Direction.z;
    t.cosOuter = std::cos(L.Phi / 2.0f);
    t.cosInner = std::cos(L.Theta / 2.0f);
    if (i < 4) {
      float block[7][4];
      for (int r = 0; r < 7; ++r) VertexRegister(14 + 7 * i + r, block[r]);
      std::memcpy(t.diffuse, block[2], 12);
      std::memcpy(t.specular, block[3], 12);
      std::memcpy(t.ambient, block[4], 12);
      t.attenuation[0] = block[5][2], t.attenuation[1] = block[5][3], t.attenuation[2] = block[6][0];
    } else {
      const D3DCOLORVALUE& m = D3D9State.material.Ambient;
      t.diffuse[0] = L.Diffuse.r, t.diffuse[1] = L.Diffuse.g, t.diffuse[2] = L.Diffuse.b;
      t.specular[0] = L.Specular.r, t.specular[1] = L.Specular.g, t.specular[2] = L.Specular.b;
      t.ambient[0] = L.Ambient.r * m.r, t.ambient[1] = L.Ambient.g * m.g, t.ambient[2] = L.Ambient.b * m.b;
      t.attenuation[0] = L.Attenuation0, t.attenuation[1] = L.Attenuation1, t.attenuation[2] = L.Attenuation2;
    }
  }
  return count > 0 ? count : 0;
}

bool ToonMaterial(const MDL_MESH* mesh) {
  const MDL_MATERIAL_BASE* m = mesh->Material && mesh->Material->Base ? mesh->Material->Base : mesh->Base->Material;
  return m && (m->Type == MDL_MATERIAL_TOON1 || m->Type == MDL_MATERIAL_TOON2);
}

// A squared row length of the upper-left 3x3 (rows of the three-row layout) away from 1.
bool OffUnit(double squared) { return squared < 0.999 || squared > 1.001; }

bool RowsOffUnit(const MDL_MATRIX* m) {
  if (!m) return false;
  for (int r = 0; r < 3; ++r) {
    if (Graphics_DoubleMatrixMode) {
      const double* row = m->d.m[r];
      if (OffUnit(row[0] * row[0] + row[1] * row[1] + row[2] * row[2])) return true;
    } else {
      const float* row = m->f.m[r];
      if (OffUnit(row[0] * row[0] + row[1] * row[1] + row[2] * row[2])) return true;
    }
  }
  return false;
}

// The device matrix's three-row layout: its columns.
bool ColumnsOffUnit(const MATRIX_F& m) {
  for (int c = 0; c < 3; ++c)
    if (OffUnit(m.m[0][c] * m.m[0][c] + m.m[1][c] * m.m[1][c] + m.m[2][c] * m.m[2][c])) return true;
  return false;
}

// The frame's single-precision device copy of its world matrix, made on first use.
const MATRIX_F& FrameDeviceWorld(MDL_FRAME* frame) {
  if (!frame->DeviceMatrixCached) {
    MATRIX_4X4C_F rows;
    if (Graphics_DoubleMatrixMode) Math_Matrix4x4cDTo4x4cF(&rows, &frame->World.d);
    else rows = frame->World.f;
    Math_Matrix4x4cFToMatrixF(&frame->DeviceWorld, &rows);
    frame->DeviceMatrixCached = 1;
  }
  return frame->DeviceWorld;
}

// Shaped positions of a rigid list into its copy; normals stay.
void CopyShapedPositions(const MDL_MESH* mesh, MDL_TRIANGLE_LIST_BASE* listBase, const MDL_TRIANGLE_LIST* list) {
  if (!mesh->Base->ShapeVertices || !list || !list->Positions) return;
  const uint8_t* shaped = Model_AlignedSource(list->Positions);
  uint8_t* copy = static_cast<uint8_t*>(listBase->ApiA.SoftwareVertices);
  for (int i = 0; i < listBase->VertexCount; ++i)
    std::memcpy(copy + size_t(i) * listBase->SoftwareStride, shaped + size_t(i) * 32, 12);
}

// The matrices a 4- or 8-bone list's bone numbers select: the frame's used bones named by its table.
int ListBoneMatrices(const MDL_FRAME* frame, const MDL_TRIANGLE_LIST_BASE* list, const MDL_MATRIX** out) {
  int count = list->BoneCount < 256 ? list->BoneCount : 256;
  if (count < 0 || !list->BoneTable) count = 0;
  for (int j = 0; j < count; ++j) {
    const int at = list->BoneTable[j];
    out[j] = at >= 0 && at < frame->Base->UsedBoneCount ? frame->UsedBones[at] : nullptr;
  }
  return count;
}

void SkinList(const MDL_MESH* mesh, MDL_TRIANGLE_LIST_BASE* listBase, const MDL_TRIANGLE_LIST* list,
              const MDL_FRAME* frame) {
  const uint8_t* source = SourceRecords(mesh, listBase, list);
  if (!source) return;
  const int kind = listBase->VertexKind;
  const MDL_MATRIX* table[256];
  const MDL_MATRIX* const* matrices = table;
  int matrixCount;
  if (kind == MDL_VERTEX_FREEBONE) {
    matrices = frame->UsedBones;
    matrixCount = frame->Base->UsedBoneCount;
  } else {
    matrixCount = ListBoneMatrices(frame, listBase, table);
  }
  const int recordSize = Model_SourceStride(listBase);
  const int freePairs = Model_FreeBonePairs(listBase, kMaxPairs);
  uint8_t* copy = static_cast<uint8_t*>(listBase->ApiA.SoftwareVertices);
  for (int i = 0; i < listBase->VertexCount; ++i) {
    const uint8_t* s = source + size_t(i) * size_t(recordSize);
    float position[3], normal[3], weights[kMaxPairs];
    int32_t bones[kMaxPairs];
    int pairs;
    if (kind == MDL_VERTEX_FREEBONE) {
      std::memcpy(position, s, 12);
      std::memcpy(normal, s + 16, 12);
      pairs = freePairs;
      for (int j = 0; j < pairs; ++j) {
        std::memcpy(&bones[j], s + 32 + 8 * j, 4);
        std::memcpy(&weights[j], s + 36 + 8 * j, 4);
      }
    } else {
      pairs = kind == MDL_VERTEX_4BONE ? 4 : 8;
      std::memcpy(weights, s, size_t(4 * pairs));
      std::memcpy(normal, s + 32, 12);
      std::memcpy(position, s + (kind == MDL_VERTEX_4BONE ? 16 : 48), 12);
      for (int j = 0; j < 4; ++j) bones[j] = s[44 + j];
      if (kind == MDL_VERTEX_8BONE)
        for (int j = 0; j < 4; ++j) bones[4 + j] = s[60 + j];
    }
    float* out = reinterpret_cast<float*>(copy + size_t(i) * listBase->SoftwareStride);
    float skinned[6];
    Model_SkinPoint(matrices, matrixCount, bones, weights, pairs, position, normal, skinned, skinned + 3);
    std::memcpy(out, skinned, sizeof skinned);
  }
}

// Whether the normals the skinning made may be off unit length.
bool SkinnedNeedsRenormalise(const MDL_FRAME* frame, const MDL_TRIANGLE_LIST_BASE* list) {
  if (list->VertexKind == MDL_VERTEX_FREEBONE) {
    for (int j = 0; j < frame->Base->UsedBoneCount; ++j)
      if (RowsOffUnit(frame->UsedBones[j])) return true;
    return false;
  }
  if (list->VertexKind != MDL_VERTEX_4BONE && list->VertexKind != MDL_VERTEX_8BONE) return false;
  const MDL_MATRIX* table[256];
  const int count = ListBoneMatrices(frame, list, table);
  for (int j = 0; j < count; ++j)
    if (RowsOffUnit(table[j])) return true;
  return false;
}

}  // namespace

bool Model_D3D9_CreateSoftwareVertices(MDL_TRIANGLE_LIST_BASE* list) {
  if (list->ApiA.SoftwareVertices) return true;
  if (!list->Mesh || list->VertexCount < 0) return false;
  const MDL_MESH_BASE* mesh = list->Mesh;
  const int sets = UvSets(mesh);
  const int stride = 16 * (sets + 4);
  list->SoftwareStride = static_cast<uint16_t>(stride);
  const size_t bytes = size_t(stride) * size_t(list->VertexCount);
  // Cleared, so the sets nobody writes hold zeros rather than old heap bytes.
  auto* copy = static_cast<uint8_t*>(VZ_ALLOC_ZERO(MODEL_MODULE_D3D9, bytes ? bytes : 1));
  if (!copy) return false;
  const uint8_t* source = list->VertexKind == MDL_VERTEX_RIGID && list->SourceVertices
                              ? Model_AlignedSource(list->SourceVertices)
                              : nullptr;
  for (int i = 0; i < list->VertexCount; ++i) {
    uint8_t* v = copy + size_t(i) * size_t(stride);
    if (const MDL_MESH_VERTEX* mv = MeshVertexOf(list, i)) {
      std::memcpy(v + kSoftColors, mv->Diffuse, 4);
      std::memcpy(v + kSoftColors + 4, mv->Specular, 4);
      for (int k = 0; k < sets; ++k) {
        const float* uv = Model_MeshVertexUv(mv, k);
        const float set[4] = {uv[0], uv[1], 1.0f, 1.0f};
        std::memcpy(v + kSoftSets + kSetSize * k, set, sizeof set);
      }
    }
    if (source) {
      std::memcpy(v, source + size_t(i) * 32, 12);
      std::memcpy(v + 12, source + size_t(i) * 32 + 16, 12);
    }
  }
  list->ApiA.SoftwareVertices = copy;
  return true;
}

bool Model_D3D9_CreateOutlineVertices(MDL_TRIANGLE_LIST_BASE* list) {
  if (list->ApiB) return true;
  if (!list->Mesh || list->VertexCount < 0) return false;
  const size_t bytes = (size_t(list->VertexCount) + 1) * 16;
  void* block = VZ_ALLOC_ZERO(MODEL_MODULE_D3D9, bytes);
  if (!block) return false;
  if (list->VertexKind == MDL_VERTEX_RIGID && list->SourceVertices) {
    const float width = list->Mesh->Material ? list->Mesh->Material->OutlineWidth : 0.0f;
    const uint8_t* source = Model_AlignedSource(list->SourceVertices);
    uint8_t* out = OutlineRecords(block);
    for (int i = 0; i < list->VertexCount; ++i) {
      float p[3], n[3];
      std::memcpy(p, source + size_t(i) * 32, 12);
      std::memcpy(n, source + size_t(i) * 32 + 16, 12);
      float record[3];
      for (int k = 0; k < 3; ++k) record[k] = p[k] + n[k] * width;
      std::memcpy(out + 16 * size_t(i), record, 12);
    }
  }
  list->ApiB = block;
  return true;
}

void Model_D3D9_ApplyToonLighting(MDL_TRIANGLE_LIST_BASE* list, unsigned char renormalise, const float* world4x4) {
  auto* copy = static_cast<uint8_t*>(list->ApiA.SoftwareVertices);
  if (!copy || !list->Mesh) return;
  const MDL_MESH_BASE* mesh = list->Mesh;
  float global[4], materialDiffuse[4], materialSpecular[4], powerRegister[4];
  VertexRegister(1, global);
  VertexRegister(11, materialDiffuse);
  VertexRegister(12, materialSpecular);
  VertexRegister(13, powerRegister);
  const float power = powerRegister[0];
  // Material colours as bytes in R, G, B, A order.
  uint8_t diffuseByte[4], specularByte[4];
  for (int k = 0; k < 4; ++k) {
    diffuseByte[k] = Byte(materialDiffuse[k] * 255.0f);
    specularByte[k] = Byte(materialSpecular[k] * 255.0f);
  }
  ToonLight lights[kToonLights];
  const int lightCount = ToonLights(lights);
  const int type = mesh->Material ? mesh->Material->Type : MDL_MATERIAL_NORMAL;
  const bool sphere = type == MDL_MATERIAL_TOON2 && mesh->Material->SphereMapTexture >= 0;
  // Set 2 exists only when the mesh has a UV set of its own (sets 0 to UV sets + 1).
  const bool hasSet2 = UvSets(mesh) >= 1;
  MATRIX_F world;
  if (world4x4) std::memcpy(world.m, world4x4, sizeof world.m);
  const MATRIX_F& view = TransformState.viewF;
  const int stride = list->SoftwareStride;

  for (int i = 0; i < list->VertexCount; ++i) {
    uint8_t* v = copy + size_t(i) * size_t(stride);
    float P[3], N[3];
    std::memcpy(P, v, 12);
    std::memcpy(N, v + 12, 12);
    if (world4x4) {
      const float p[3] = {P[0], P[1], P[2]}, n[3] = {N[0], N[1], N[2]};
      Transform(p, world, 1.0f, P);
      Transform(n, world, 0.0f, N);
      Normalise(N);
    }
    if (renormalise) Normalise(N);

    float Pv[3], Nv[3], E[3];
    Transform(P, view, 1.0f, Pv);
    Transform(N, view, 0.0f, Nv);
    for (int k = 0; k < 3; ++k) E[k] = -Pv[k];
    Normalise(E);

    float sum = 0.0f, D[3] = {}, A[3] = {}, Dsum[3] = {}, T[3] = {}, S[3] = {};
    for (int l = 0; l < lightCount; ++l) {
      const ToonLight& L = lights[l];
      float dir[3], a = 1.0f, f = 1.0f;
      if (L.type == D3DLIGHT_DIRECTIONAL) {
        std::memcpy(dir, L.direction, 12);
      } else {
        float d3[3];
        for (int k = 0; k < 3; ++k) d3[k] = P[k] - L.position[k];
        const float d = std::sqrt(Dot(d3, d3));
        for (int k = 0; k < 3; ++k) dir[k] = d > 0.0f ? d3[k] / d : 0.0f;
        // The device refuses a light whose attenuation is not positive: such a light adds nothing.
        const float denominator = L.attenuation[0] + L.attenuation[1] * d + L.attenuation[2] * d * d;
        a = denominator > 0.0f ? 1.0f / denominator : 0.0f;
        if (L.type == D3DLIGHT_SPOT) {
          const float c = Dot(dir, L.direction);
          if (c < L.cosOuter) {
            f = 0.0f;
          } else if (c > L.cosInner) {
            f = 1.0f;
          } else {
            const float span = L.cosInner - L.cosOuter;
            f = (c - L.cosOuter) / (std::fabs(span) < 1e-7f ? 1e-7f : span);
          }
        }
      }
      const float nl = -Dot(dir, N);
      const float NdotL = nl > 0.0f ? nl : 0.0f;
      const float af = a * f;
      if (type == MDL_MATERIAL_TOON2) {
        sum += NdotL * af;
        for (int k = 0; k < 3; ++k) D[k] += L.diffuse[k], A[k] += L.ambient[k];
      } else {
        for (int k = 0; k < 3; ++k) {
          Dsum[k] += L.diffuse[k] * NdotL * af;
          T[k] += (L.diffuse[k] * NdotL + L.ambient[k]) * af;
        }
      }
      float Lv[3], H[3];
      Transform(dir, view, 0.0f, Lv);
      for (int k = 0; k < 3; ++k) H[k] = E[k] - Lv[k];
      Normalise(H);
      // A negative base under a fractional power has no value: no highlight.
      const float s = std::pow(Dot(H, Nv), power);
      const float highlight = s > 0.0f ? s : 0.0f;
      for (int k = 0; k < 3; ++k) S[k] += L.specular[k] * highlight * af;
    }

    // Colour bytes in R, G, B, A order: the vertex's where the mesh takes them from its vertices.
    const MDL_MESH_VERTEX* mv = MeshVertexOf(list, i);
    uint8_t diffuseIn[4], specularIn[4];
    std::memcpy(diffuseIn, diffuseByte, 4);
    std::memcpy(specularIn, specularByte, 4);
    if (mv && mesh->DiffuseFromVertex)
      for (int k = 0; k < 4; ++k) diffuseIn[k] = mv->Diffuse[k == 3 ? 3 : 2 - k];
    if (mv && mesh->SpecularFromVertex)
      for (int k = 0; k < 4; ++k) specularIn[k] = mv->Specular[k == 3 ? 3 : 2 - k];

    uint8_t diffuseOut[3], specularOut[3];
    float set1, set2[2];
    bool writeSet2 = hasSet2;
    if (type == MDL_MATERIAL_TOON2) {
      for (int k = 0; k < 3; ++k) {
        const float base = (A[k] + global[k]) * 255.0f;
        diffuseOut[k] = Byte(Clamp(diffuseIn[k] * D[k] + base, 0.0f, 254.9999f));
        specularOut[k] = Byte(Clamp(specularIn[k] * S[k], 0.0f, 254.9999f));
      }
      set1 = sum;
      set2[0] = Nv[0] * 0.5f + 0.5f;
      set2[1] = 0.5f - Nv[1] * 0.5f;
      writeSet2 = writeSet2 && sphere;
    } else {
      float kd[3], ks[3];
      Math_ColorToMaxBrightness(Dsum[0], Dsum[1], Dsum[2], &kd[0], &kd[1], &kd[2]);
      Math_ColorToMaxBrightness(S[0], S[1], S[2], &ks[0], &ks[1], &ks[2]);
      for (int k = 0; k < 3; ++k) {
        diffuseOut[k] = Byte(diffuseIn[k] * kd[k]);
        specularOut[k] = Byte(specularIn[k] * ks[k]);
      }
      set1 = std::fmax(T[0] + global[0], std::fmax(T[1] + global[1], T[2] + global[2]));
      set2[0] = set2[1] = std::fmax(S[0], std::fmax(S[1], S[2]));
    }
    const uint8_t diffuseWord[4] = {diffuseOut[2], diffuseOut[1], diffuseOut[0], diffuseIn[3]};
    const uint8_t specularWord[4] = {specularOut[2], specularOut[1], specularOut[0], specularIn[3]};
    std::memcpy(v + kSoftColors, diffuseWord, 4);
    std::memcpy(v + kSoftColors + 4, specularWord, 4);
    const float uv1[2] = {set1, set1};
    std::memcpy(v + kSoftSets + kSetSize, uv1, 8);
    if (writeSet2) std::memcpy(v + kSoftSets + 2 * kSetSize, set2, 8);
  }
}

bool Model_D3D9_PrepareRigidSoftVertices(MDL_MESH* mesh, MDL_TRIANGLE_LIST_BASE* listBase, MDL_TRIANGLE_LIST* list,
                                         MDL_FRAME* frame) {
  if (!Model_D3D9_CreateSoftwareVertices(listBase)) return false;
  CopyShapedPositions(mesh, listBase, list);
  if (ToonMaterial(mesh)) {
    const MATRIX_F& world = FrameDeviceWorld(frame);
    Model_D3D9_ApplyToonLighting(listBase, ColumnsOffUnit(world) ? 1 : 0, &world.m[0][0]);
  }
  return true;
}

bool Model_D3D9_PrepareSkinnedSoftVertices(MDL_MESH* mesh, MDL_TRIANGLE_LIST_BASE* listBase, MDL_TRIANGLE_LIST* list,
                                           MDL_FRAME* frame) {
  const int kind = listBase->VertexKind;
  if (kind < MDL_VERTEX_RIGID || kind > MDL_VERTEX_FREEBONE) return false;
  if (!Model_D3D9_CreateSoftwareVertices(listBase)) return false;
  // A rigid list of a packed base comes here when its shaders fail: it has no transform on this
  // path and is drawn as its copy holds it, in model space.
  if (kind == MDL_VERTEX_RIGID) CopyShapedPositions(mesh, listBase, list);
  else SkinList(mesh, listBase, list, frame);
  if (ToonMaterial(mesh)) Model_D3D9_ApplyToonLighting(listBase, SkinnedNeedsRenormalise(frame, listBase) ? 1 : 0, nullptr);
  return true;
}

bool Model_D3D9_BuildOutlineVertices(MDL_MESH* mesh, MDL_TRIANGLE_LIST_BASE* listBase, MDL_TRIANGLE_LIST*,
                                     MDL_FRAME*, float width) {
  if (!Model_D3D9_CreateSoftwareVertices(listBase) || !Model_D3D9_CreateOutlineVertices(listBase)) return false;
  uint32_t color = 0xFF000000u;
  if (const MDL_MATERIAL* m = mesh->Material) {
    for (int k = 0; k < 3; ++k)
      color |= static_cast<uint32_t>(static_cast<int>(Clamp(m->OutlineColor[k], 0.0f, 1.0f) * 255.0f)) << (16 - 8 * k);
  }
  const uint8_t* copy = static_cast<const uint8_t*>(listBase->ApiA.SoftwareVertices);
  uint8_t* out = OutlineRecords(listBase->ApiB);
  for (int i = 0; i < listBase->VertexCount; ++i) {
    float vertex[6], record[3];
    std::memcpy(vertex, copy + size_t(i) * listBase->SoftwareStride, sizeof vertex);
    for (int k = 0; k < 3; ++k) record[k] = vertex[k] + vertex[3 + k] * width;
    std::memcpy(out + 16 * size_t(i), record, 12);
    std::memcpy(out + 16 * size_t(i) + 12, &color, 4);
  }
  return true;
}

}  // namespace VuZor
