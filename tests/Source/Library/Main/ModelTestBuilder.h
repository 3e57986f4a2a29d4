// Builds "ModelBase" and "Model" handles in memory from a plain description, filling the model records
// the way a model loader would (the library has none): frames with their bone matrices and change
// bits, meshes with their mesh vertices, materials, textures, triangle lists with source vertices of
// every vertex kind, shapes and packed copies. Stock descriptions give the meshes the model tests draw.
//
// The base owns its vertex data, normals, mesh vertices, index tables, source vertices, textures and
// shapes as the records say; every other array of the base and of its models is a block of the base's
// chain of extra blocks, so deleting the models and then the base frees everything.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "VzHandle.h"
#include "VzMemory.h"
#include "ZaDezoz.h"

namespace mdltest {

using namespace VuZor;

struct Vertex {
  float pos[3] = {0, 0, 0};
  float normal[3] = {0, 0, 1};
  float tangent[3] = {1, 0, 0};
  float binormal[3] = {0, 1, 0};
  uint8_t diffuse[4] = {0xFF, 0xFF, 0xFF, 0xFF};  // B, G, R, A
  uint8_t specular[4] = {0, 0, 0, 0};
  float uv[2][2] = {{0, 0}, {0, 0}};
  // Skinning: bone-table positions and weights (4-bone lists read 4, 8-bone lists 8, free-bone
  // lists every pair up to the list's maximum, a bone of -1 ending them).
  int bones[8] = {0, 0, 0, 0, 0, 0, 0, 0};
  float weights[8] = {1, 0, 0, 0, 0, 0, 0, 0};
};

struct ListSpec {
  int16_t kind = MDL_VERTEX_RIGID;
  std::vector<int> vertices;  // mesh-vertex numbers, one per list vertex
  std::vector<uint16_t> indices;
  std::vector<uint16_t> outline;
  std::vector<int> boneTable;  // positions in the frame's used-bone table
  int packedCopies = 1;
  int maxWeights = 4;
};

struct MaterialSpec {
  int type = MDL_MATERIAL_NORMAL;
  int normalMaps = 0;
  int normalMapTexture = -1;  // index into the base's textures (the base's first normal map)
  int specularMap = -1;       // index into the base's textures; -1 none
  float diffuse[4] = {1, 1, 1, 1};
  float ambient[4] = {0, 0, 0, 0};
  float specular[4] = {0, 0, 0, 0};
  float emissive[4] = {0, 0, 0, 0};
  float power = 0;
  int diffuseTexture = -1;  // index into the base's textures; -1 none
  int secondTexture = -1;
  int secondBlendType = 0;
  int toonDiffuse = -1;  // -1 / -2 default toon textures, or a texture index
  int toonSpecular = -1;
  int toonDiffuseBlend = 0, toonSpecularBlend = 0;
  int sphereMap = -1, sphereMapBlend = 0;
  float outlineWidth = 0, outlineDotWidth = 0;
  float outlineColor[3] = {0, 0, 0};
  int alphaTest = 0, alphaFunc = 0, alphaRef = 0;
  int blendMode = 1, blendParam = 255;
};

struct TextureSpec {
  int hasAlpha = 0;
};

struct MeshSpec {
  int frame = 0;
  int material = 0;
  int uvSets = 1;
  std::vector<Vertex> vertices;
  std::vector<ListSpec> lists;
  bool shapeVertices = false;
  bool late = false;
  int diffuseFromVertex = 0;
  int semiTransparentVertexColor = 0;
};

struct FrameSpec {
  int parent = -1;
  float boxMin[3] = {-1, -1, -1};
  float boxMax[3] = {1, 1, 1};
  int neverCull = 0;
  float world[3][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}};
  std::vector<int> usedBones;  // model matrix-table positions of the frame's used bones
};

struct ShapeOffset {
  int mesh;    // model mesh number
  int vertex;  // mesh-vertex number
  float pos[3];
  float normal[3];
};

struct ShapeSpec {
  int frame = 0;
  int mode = MDL_SHAPE_FIXED;
  float weight = 0;
  std::vector<ShapeOffset> offsets;
};

struct ModelSpec {
  std::vector<FrameSpec> frames;  // the first is a root; a parent comes before its children
  std::vector<MeshSpec> meshes;   // in frame order
  std::vector<MaterialSpec> materials;
  std::vector<TextureSpec> textures;
  std::vector<ShapeSpec> shapes;
  int matrices = 0;  // entries of the model's matrix table (bones)
  int packedDraw = 0;
  int matricesPerCopy = 0;
  int firstFrameMatrix = 0;
  int sortByMaterial = 0;
  int packedMatrices = 0;  // 3x4 float matrices of the model's packed matrix buffer
};

struct Built {
  int base = -1;
  int model = -1;
  MDL_MODEL_BASE* B = nullptr;
  MDL_MODEL* M = nullptr;
};

namespace detail {

// A zeroed block of the base's extra chain.
template <typename T>
T* Take(MDL_MODEL_BASE* base, size_t count) {
  const size_t head = 16;  // keeps the payload 16-byte aligned behind the link
  auto* block = static_cast<uint8_t*>(VZ_ALLOC_ZERO("ModelTestBuilder", head + sizeof(T) * (count ? count : 1)));
  auto* link = reinterpret_cast<MDL_EXTRA_BLOCK*>(block);
  link->Next = base->ExtraBlocks;
  base->ExtraBlocks = link;
  return reinterpret_cast<T*>(block + head);
}

template <typename T>
T* Owned(size_t count) {
  return static_cast<T*>(VZ_ALLOC_ZERO("ModelTestBuilder", sizeof(T) * (count ? count : 1)));
}

// Bit positions: 0 the whole model; then each frame's draw bit followed by its meshes' bits and its
// children's subtrees (preorder); then each frame's matrix bit followed by its children's.
struct BitPlan {
  std::vector<int> frameDraw, frameDrawSpan, meshBit, frameMatrix, frameMatrixSpan;
  int total = 1;
};

inline void PlanDraw(const ModelSpec& s, const std::vector<std::vector<int>>& children,
                     const std::vector<std::vector<int>>& frameMeshes, int f, BitPlan* p) {
  const int start = p->total++;
  p->frameDraw[f] = start;
  for (int m : frameMeshes[f]) p->meshBit[m] = p->total++;
  for (int c : children[f]) PlanDraw(s, children, frameMeshes, c, p);
  p->frameDrawSpan[f] = p->total - start;
}

inline void PlanMatrix(const std::vector<std::vector<int>>& children, int f, BitPlan* p) {
  const int start = p->total++;
  p->frameMatrix[f] = start;
  for (int c : children[f]) PlanMatrix(children, c, p);
  p->frameMatrixSpan[f] = p->total - start;
}

inline MDL_CHANGE_STATE ChangeState(MDL_MODEL_BASE* base, uint32_t* bits, int start, int span) {
  MDL_CHANGE_STATE s{};
  s.Word = bits + start / 32;
  s.Info.OwnMask = 1u << (start % 32);
  if (span > 1) {
    const int first = start / 32, last = (start + span - 1) / 32;
    s.Info.WordCount = static_cast<uint32_t>(last - first + 1);
    s.Info.MaskWords = Take<uint32_t>(base, s.Info.WordCount);
    for (int b = start; b < start + span; ++b) s.Info.MaskWords[b / 32 - first] |= 1u << (b % 32);
  }
  return s;
}

inline void InitDraw(MDL_DRAW_VALUES* v) {
  v->Visible = 1;
  v->Opacity = 1.0f;
  for (float& c : v->ColorScale) c = 1.0f;
}

inline int SourceStride(const ListSpec& l) {
  switch (l.kind) {
    case MDL_VERTEX_RIGID: return 32;
    case MDL_VERTEX_4BONE: return 48;
    case MDL_VERTEX_8BONE: return 64;
    default: return (32 + 8 * l.maxWeights + 15) / 16 * 16;
  }
}

inline void WriteSource(uint8_t* s, const ListSpec& l, const Vertex& v) {
  const auto put = [s](int at, const void* data, size_t size) { std::memcpy(s + at, data, size); };
  uint8_t idx[8];
  for (int i = 0; i < 8; ++i) idx[i] = static_cast<uint8_t>(v.bones[i]);
  switch (l.kind) {
    case MDL_VERTEX_RIGID:
      put(0, v.pos, 12);
      put(16, v.normal, 12);
      break;
    case MDL_VERTEX_4BONE:
      put(0, v.weights, 16);
      put(16, v.pos, 12);
      put(32, v.normal, 12);
      put(44, idx, 4);
      break;
    case MDL_VERTEX_8BONE:
      put(0, v.weights, 16);
      put(16, v.weights + 4, 16);
      put(32, v.normal, 12);
      put(44, idx, 4);
      put(48, v.pos, 12);
      put(60, idx + 4, 4);
      break;
    default:
      put(0, v.pos, 12);
      put(16, v.normal, 12);
      for (int i = 0; i < l.maxWeights && i < 8; ++i) {
        const int32_t bone = v.bones[i];
        put(32 + 8 * i, &bone, 4);
        put(36 + 8 * i, &v.weights[i], 4);
      }
      break;
  }
}

}  // namespace detail

// Creates the base and one model of it. The model types must be started (Model_InitModule).
inline Built Build(const ModelSpec& s) {
  using namespace detail;
  Built out;
  out.base = Handle_Add(HANDLE_TYPE_MODELBASE, 0, -1);
  if (out.base < 0) return out;
  MDL_MODEL_BASE* B = reinterpret_cast<MDL_MODEL_BASE*>(Handle_Lookup(out.base));
  out.B = B;
  const int F = static_cast<int>(s.frames.size());
  const int Mn = static_cast<int>(s.meshes.size());
  int L = 0;
  for (const MeshSpec& m : s.meshes) L += static_cast<int>(m.lists.size());

  B->MainBlock = VZ_ALLOC("ModelTestBuilder", 16);
  B->RefCount = 1;
  B->PackedDraw = s.packedDraw;
  B->MatricesPerCopy = s.matricesPerCopy;
  B->FirstFrameMatrix = s.firstFrameMatrix;
  B->SortByMaterial = s.sortByMaterial;
  B->FrameCount = F;
  B->Frames = Take<MDL_FRAME_BASE>(B, F);
  B->MaterialCount = static_cast<int>(s.materials.size());
  B->Materials = Take<MDL_MATERIAL_BASE>(B, s.materials.size());
  B->TextureCount = static_cast<int>(s.textures.size());
  B->Textures = Owned<MDL_TEXTURE_BASE>(s.textures.size());
  B->TexturesOwned = 1;
  B->MeshCount = Mn;
  B->Meshes = Take<MDL_MESH_BASE>(B, Mn);
  B->TriangleListCount = L;
  B->TriangleLists = Take<MDL_TRIANGLE_LIST_BASE>(B, L);
  B->PairedBlockCount = L;
  B->PairedBlocks = Take<MDL_PAIRED_BLOCK>(B, L);
  B->VertexData = VZ_ALLOC("ModelTestBuilder", 64);
  for (int i = 0; i < 9; ++i) B->VertexDataPointers[i] = B->VertexData;

  for (size_t i = 0; i < s.materials.size(); ++i) {
    const MaterialSpec& m = s.materials[i];
    MDL_MATERIAL_BASE& mb = B->Materials[i];
    mb.Type = m.type;
    mb.NormalMapCount = m.normalMaps;
    mb.NormalMapTexture = m.normalMapTexture;
    mb.SphereMapTexture = m.sphereMap;
    mb.OutlineWidth = m.outlineWidth;
  }
  for (size_t i = 0; i < s.textures.size(); ++i) {
    B->Textures[i].HasAlpha = s.textures[i].hasAlpha;
    B->Textures[i].Graph = -1;
    B->Textures[i].SecondGraph = -1;
  }

  // Frame tree, meshes per frame, change-bit plan.
  std::vector<std::vector<int>> children(F), frameMeshes(F);
  for (int f = 1; f < F; ++f) {
    if (s.frames[f].parent >= 0) children[s.frames[f].parent].push_back(f);
  }
  for (int m = 0; m < Mn; ++m) frameMeshes[s.meshes[m].frame].push_back(m);
  BitPlan plan;
  plan.frameDraw.assign(F, 0);
  plan.frameDrawSpan.assign(F, 0);
  plan.frameMatrix.assign(F, 0);
  plan.frameMatrixSpan.assign(F, 0);
  plan.meshBit.assign(Mn, 0);
  for (int f = 0; f < F; ++f) {
    if (s.frames[f].parent < 0) PlanDraw(s, children, frameMeshes, f, &plan);
  }
  for (int f = 0; f < F; ++f) {
    if (s.frames[f].parent < 0) PlanMatrix(children, f, &plan);
  }

  // Frame bases: positions and normals of their meshes' vertices, in mesh order.
  std::vector<int> firstEntry(Mn, 0);
  for (int f = 0; f < F; ++f) {
    MDL_FRAME_BASE& fb = B->Frames[f];
    const FrameSpec& fs = s.frames[f];
    std::memcpy(fb.BoxMin, fs.boxMin, sizeof(fb.BoxMin));
    std::memcpy(fb.BoxMax, fs.boxMax, sizeof(fb.BoxMax));
    fb.NeverCull = fs.neverCull;
    fb.MeshCount = static_cast<int>(frameMeshes[f].size());
    fb.Meshes = frameMeshes[f].empty() ? nullptr : &B->Meshes[frameMeshes[f][0]];
    fb.UsedBoneCount = static_cast<int>(fs.usedBones.size());
    int entries = 0;
    for (int m : frameMeshes[f]) {
      firstEntry[m] = entries;
      entries += static_cast<int>(s.meshes[m].vertices.size());
    }
    fb.PositionEntrySize = 16;
    fb.Positions = Take<uint8_t>(B, static_cast<size_t>(entries) * 16);
    fb.Normals = Owned<float>(static_cast<size_t>(entries) * 9);
    fb.NormalsOwned = 1;
    fb.NormalCount = entries;
    for (int m : frameMeshes[f]) {
      for (size_t v = 0; v < s.meshes[m].vertices.size(); ++v) {
        const Vertex& x = s.meshes[m].vertices[v];
        const int e = firstEntry[m] + static_cast<int>(v);
        std::memcpy(fb.Positions + 16 * e, x.pos, 12);
        std::memcpy(fb.Normals + 9 * e, x.normal, 12);
        std::memcpy(fb.Normals + 9 * e + 3, x.tangent, 12);
        std::memcpy(fb.Normals + 9 * e + 6, x.binormal, 12);
      }
    }
  }
  for (const ShapeSpec& sh : s.shapes) ++B->Frames[sh.frame].ShapeCount;

  // Mesh bases and their triangle lists.
  int listAt = 0;
  for (int m = 0; m < Mn; ++m) {
    const MeshSpec& ms = s.meshes[m];
    MDL_MESH_BASE& mb = B->Meshes[m];
    mb.Frame = &B->Frames[ms.frame];
    mb.Material = &B->Materials[ms.material];
    mb.DiffuseFromVertex = ms.diffuseFromVertex;
    mb.HasSemiTransparentVertexColor = ms.semiTransparentVertexColor;
    mb.TriangleListCount = static_cast<int>(ms.lists.size());
    mb.TriangleLists = &B->TriangleLists[listAt];
    mb.ShapeVertices = ms.shapeVertices ? 1 : 0;
    mb.DrawLate = ms.late ? 1 : 0;
    mb.UvSetCount = ms.uvSets;
    mb.MeshVertexCount = static_cast<int>(ms.vertices.size());
    mb.MeshVertexSize = static_cast<int>(sizeof(MDL_MESH_VERTEX)) + 8 * ms.uvSets;
    mb.MeshVertices = Owned<uint8_t>(static_cast<size_t>(mb.MeshVertexSize) * ms.vertices.size());
    mb.MeshVerticesOwned = 1;
    for (size_t v = 0; v < ms.vertices.size(); ++v) {
      const Vertex& x = ms.vertices[v];
      auto* mv = reinterpret_cast<MDL_MESH_VERTEX*>(mb.MeshVertices + v * static_cast<size_t>(mb.MeshVertexSize));
      mv->PositionIndex = firstEntry[m] + static_cast<int>(v);
      mv->NormalIndex = firstEntry[m] + static_cast<int>(v);
      std::memcpy(mv->Diffuse, x.diffuse, 4);
      std::memcpy(mv->Specular, x.specular, 4);
      for (int u = 0; u < ms.uvSets && u < 2; ++u)
        std::memcpy(const_cast<float*>(Model_MeshVertexUv(mv, u)), x.uv[u], 8);
    }
    for (const ListSpec& ls : ms.lists) {
      MDL_TRIANGLE_LIST_BASE& l = B->TriangleLists[listAt++];
      l.Mesh = &mb;
      l.VertexKind = ls.kind;
      const int stride = SourceStride(ls);
      l.SourceStride = static_cast<uint16_t>(stride);
      l.SoftwareStride = 0;
      l.VertexCount = static_cast<int>(ls.vertices.size());
      l.MaxWeights = ls.maxWeights;
      l.BoneCount = static_cast<int>(ls.boneTable.size());
      l.BoneTable = Take<int>(B, ls.boneTable.size());
      for (size_t i = 0; i < ls.boneTable.size(); ++i) l.BoneTable[i] = ls.boneTable[i];
      l.MeshVertexIndex = Owned<int>(ls.vertices.size());
      l.MeshVertexIndexOwned = 1;
      // Source vertices start 4 bytes into their block: readers align up to 16.
      auto* source = Owned<uint8_t>(static_cast<size_t>(stride) * ls.vertices.size() + 32);
      l.SourceVertices = source + 4;
      l.SourceVerticesOwned = 0;
      // Freed through the paired blocks instead: the pointer is not the block.
      uint8_t* aligned = reinterpret_cast<uint8_t*>((reinterpret_cast<uintptr_t>(source + 4) + 15) & ~uintptr_t(15));
      for (size_t v = 0; v < ls.vertices.size(); ++v) {
        l.MeshVertexIndex[v] = ls.vertices[v];
        WriteSource(aligned + v * static_cast<size_t>(stride), ls, ms.vertices[ls.vertices[v]]);
      }
      l.IndexCount = static_cast<uint16_t>(ls.indices.size());
      l.Indices = Take<uint16_t>(B, ls.indices.size());
      std::memcpy(l.Indices, ls.indices.data(), ls.indices.size() * 2);
      l.OutlineIndexCount = static_cast<uint16_t>(ls.outline.size());
      l.OutlineIndices = Take<uint16_t>(B, ls.outline.size());
      if (!ls.outline.empty()) std::memcpy(l.OutlineIndices, ls.outline.data(), ls.outline.size() * 2);
      l.PackedCopies = ls.packedCopies;
      B->PairedBlocks[listAt - 1] = {1, {source, nullptr}};
    }
  }

  // Shapes.
  B->ShapeCount = static_cast<int>(s.shapes.size());
  B->Shapes = Take<MDL_OWNED_BLOCK>(B, s.shapes.size());
  for (size_t i = 0; i < s.shapes.size(); ++i) {
    const ShapeSpec& sh = s.shapes[i];
    std::vector<int> meshes;
    for (const ShapeOffset& o : sh.offsets) {
      bool seen = false;
      for (int m : meshes) seen = seen || m == o.mesh;
      if (!seen) meshes.push_back(o.mesh);
    }
    const size_t bytes = sizeof(MDL_SHAPE_BASE) + meshes.size() * sizeof(MDL_SHAPE_MESH_BASE) +
                         sh.offsets.size() * sizeof(MDL_SHAPE_VERTEX_BASE);
    auto* block = Owned<uint8_t>(bytes);
    auto* sb = reinterpret_cast<MDL_SHAPE_BASE*>(block);
    sb->Number = static_cast<int>(i);
    sb->MeshCount = static_cast<int>(meshes.size());
    sb->Meshes = reinterpret_cast<MDL_SHAPE_MESH_BASE*>(block + sizeof(MDL_SHAPE_BASE));
    auto* verts = reinterpret_cast<MDL_SHAPE_VERTEX_BASE*>(sb->Meshes + meshes.size());
    for (size_t k = 0; k < meshes.size(); ++k) {
      MDL_SHAPE_MESH_BASE& smb = sb->Meshes[k];
      smb.Target = &B->Meshes[meshes[k]];
      smb.Vertices = verts;
      for (const ShapeOffset& o : sh.offsets) {
        if (o.mesh != meshes[k]) continue;
        MDL_SHAPE_VERTEX_BASE& sv = *verts++;
        sv.MeshVertex = o.vertex;
        std::memcpy(sv.Position, o.pos, 12);
        std::memcpy(sv.Normal, o.normal, 12);
        ++smb.VertexCount;
      }
    }
    B->Shapes[i] = {block, 1};
  }

  // The model.
  out.model = Handle_Add(HANDLE_TYPE_MODEL, 0, -1);
  if (out.model < 0) return out;
  MDL_MODEL* M = reinterpret_cast<MDL_MODEL*>(Handle_Lookup(out.model));
  out.M = M;
  M->MainBlock = VZ_ALLOC("ModelTestBuilder", 16);
  M->BaseHandle = out.base;
  M->Base = B;
  ++B->RefCount;
  ++B->ModelCount;
  M->Prev = B->LastModel;
  if (B->LastModel) B->LastModel->Next = M;
  else B->FirstModel = M;
  B->LastModel = M;
  const int words = (plan.total + 31) / 32;
  M->ChangeBits = Take<uint32_t>(B, words);
  M->ChangeBitsSize = words * 4;
  for (int bit = 0; bit < plan.total; ++bit) M->ChangeBits[bit / 32] |= 1u << (bit % 32);  // all new
  M->Frames = Take<MDL_FRAME>(B, F);
  M->Matrices = Take<MDL_MATRIX>(B, s.matrices);
  for (int i = 0; i < s.matrices; ++i) {
    for (int r = 0; r < 3; ++r) M->Matrices[i].f.m[r][r] = 1.0f;
  }
  M->PackedMatrices = Take<float>(B, static_cast<size_t>(12 * s.packedMatrices));
  for (int i = 0; i < s.packedMatrices; ++i) {
    for (int r = 0; r < 3; ++r) M->PackedMatrices[12 * i + 5 * r] = 1.0f;
  }
  M->Meshes = Take<MDL_MESH>(B, Mn);
  M->TriangleLists = Take<MDL_TRIANGLE_LIST>(B, L);
  M->Textures = Take<MDL_TEXTURE>(B, s.textures.size());
  auto* materials = Take<MDL_MATERIAL>(B, s.materials.size());
  InitDraw(&M->Draw);
  M->DepthEnable = 1;
  M->DepthWrite = 1;
  M->DepthFunc = 4;  // less-equal
  M->MaxAnisotropy = 1;
  M->Physics = {};

  for (size_t i = 0; i < s.textures.size(); ++i) {
    MDL_TEXTURE& t = M->Textures[i];
    t.Base = &B->Textures[i];
    t.OwnGraph = -1;
    t.UserGraph = -1;
    t.ScaleU = t.ScaleV = 1.0f;
    t.FilterMode = 1;
  }
  for (size_t i = 0; i < s.materials.size(); ++i) {
    const MaterialSpec& ms = s.materials[i];
    MDL_MATERIAL& m = materials[i];
    m.Base = &B->Materials[i];
    std::memcpy(m.Diffuse, ms.diffuse, 16);
    std::memcpy(m.Ambient, ms.ambient, 16);
    std::memcpy(m.Specular, ms.specular, 16);
    std::memcpy(m.Emissive, ms.emissive, 16);
    m.Power = ms.power;
    m.DiffuseTextureCount = ms.diffuseTexture >= 0 ? (ms.secondTexture >= 0 ? 2 : 1) : 0;
    m.DiffuseTexture = ms.diffuseTexture;
    m.SecondTexture = ms.secondTexture;
    m.SecondBlendType = ms.secondBlendType;
    m.SpecularMapCount = ms.specularMap >= 0 ? 1 : 0;
    m.SpecularMapTexture = ms.specularMap;
    m.ToonDiffuseTexture = ms.toonDiffuse;
    m.ToonSpecularTexture = ms.toonSpecular;
    m.ToonDiffuseBlendType = ms.toonDiffuseBlend;
    m.ToonSpecularBlendType = ms.toonSpecularBlend;
    m.SphereMapTexture = ms.sphereMap;
    m.SphereMapBlendType = ms.sphereMapBlend;
    m.OutlineWidth = ms.outlineWidth;
    m.OutlineDotWidth = ms.outlineDotWidth;
    std::memcpy(m.OutlineColor, ms.outlineColor, 12);
    m.OutlineFourth = 1.0f;
    m.AlphaTestEnable = ms.alphaTest;
    m.AlphaTestFunc = ms.alphaFunc;
    m.AlphaTestRef = ms.alphaRef;
    m.BlendMode = ms.blendMode;
    m.BlendParam = ms.blendParam;
  }

  for (int f = 0; f < F; ++f) {
    MDL_FRAME& fr = M->Frames[f];
    const FrameSpec& fs = s.frames[f];
    fr.Model = M;
    fr.Base = &B->Frames[f];
    fr.Parent = fs.parent >= 0 ? &M->Frames[fs.parent] : nullptr;
    std::memcpy(fr.World.f.m, fs.world, sizeof(fs.world));
    fr.UsedBones = Take<MDL_MATRIX*>(B, fs.usedBones.size());
    for (size_t i = 0; i < fs.usedBones.size(); ++i) fr.UsedBones[i] = &M->Matrices[fs.usedBones[i]];
    fr.FirstMesh = frameMeshes[f].empty() ? nullptr : &M->Meshes[frameMeshes[f][0]];
    fr.Shapes = Take<MDL_SHAPE>(B, static_cast<size_t>(B->Frames[f].ShapeCount));
    fr.DrawChange = ChangeState(B, M->ChangeBits, plan.frameDraw[f], plan.frameDrawSpan[f]);
    fr.MatrixChange = ChangeState(B, M->ChangeBits, plan.frameMatrix[f], plan.frameMatrixSpan[f]);
    InitDraw(&fr.Own);
    fr.Own.ColorScaleSet = 0;
  }
  // Sibling and child links: roots are the first frame and its siblings.
  MDL_FRAME* lastRoot = nullptr;
  std::vector<MDL_FRAME*> lastChild(F, nullptr);
  for (int f = 0; f < F; ++f) {
    MDL_FRAME* fr = &M->Frames[f];
    MDL_FRAME** prev = s.frames[f].parent < 0 ? &lastRoot : &lastChild[s.frames[f].parent];
    if (*prev) (*prev)->NextSibling = fr;
    else if (fr->Parent) fr->Parent->FirstChild = fr;
    *prev = fr;
  }
  std::vector<int> shapeAt(F, 0);
  for (size_t i = 0; i < s.shapes.size(); ++i) {
    const ShapeSpec& sh = s.shapes[i];
    MDL_SHAPE& shape = M->Frames[sh.frame].Shapes[shapeAt[sh.frame]++];
    shape.Base = reinterpret_cast<MDL_SHAPE_BASE*>(B->Shapes[i].Block);
    shape.Mode = sh.mode;
    shape.Weight = sh.weight;
  }

  listAt = 0;
  for (int m = 0; m < Mn; ++m) {
    const MeshSpec& ms = s.meshes[m];
    MDL_MESH& mesh = M->Meshes[m];
    mesh.Frame = &M->Frames[ms.frame];
    mesh.Base = &B->Meshes[m];
    mesh.Material = &materials[ms.material];
    mesh.DrawChange = ChangeState(B, M->ChangeBits, plan.meshBit[m], 1);
    InitDraw(&mesh.Own);
    mesh.Own.ColorScaleSet = 0;
    mesh.BlendModeOverride = -1;
    mesh.BlendParamOverride = -1;
    mesh.TriangleLists = &M->TriangleLists[listAt];
    if (ms.shapeVertices) mesh.Work = Take<MDL_SHAPE_WORK_VERTEX>(B, ms.vertices.size());
    for (size_t l = 0; l < ms.lists.size(); ++l) {
      MDL_TRIANGLE_LIST& tl = M->TriangleLists[listAt++];
      tl.Mesh = &mesh;
      tl.Slot = tl.SlotData;
    }
  }
  return out;
}

// ---- Stock meshes -------------------------------------------------------------------------------------

inline Vertex V(float x, float y, float z, float nx, float ny, float nz, float u = 0, float v = 0) {
  Vertex out;
  out.pos[0] = x, out.pos[1] = y, out.pos[2] = z;
  out.normal[0] = nx, out.normal[1] = ny, out.normal[2] = nz;
  out.uv[0][0] = out.uv[1][0] = u;
  out.uv[0][1] = out.uv[1][1] = v;
  return out;
}

// A cube of side 2 around the origin: 24 vertices (4 per face, the face's normal), 36 indices, one UV
// set; rigid, opaque white material.
inline ModelSpec LitCube() {
  ModelSpec s;
  s.frames.resize(1);
  s.materials.resize(1);
  MeshSpec mesh;
  ListSpec list;
  static const float n[6][3] = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};
  for (int f = 0; f < 6; ++f) {
    // Two axes spanning the face.
    const int ax = (f / 2 + 1) % 3, ay = (f / 2 + 2) % 3;
    const float* nn = n[f];
    for (int k = 0; k < 4; ++k) {
      float p[3] = {nn[0], nn[1], nn[2]};
      p[ax] = (k & 1) ? 1.0f : -1.0f;
      p[ay] = (k & 2) ? 1.0f : -1.0f;
      mesh.vertices.push_back(V(p[0], p[1], p[2], nn[0], nn[1], nn[2], (k & 1) ? 1.0f : 0.0f, (k & 2) ? 1.0f : 0.0f));
    }
    const uint16_t b = static_cast<uint16_t>(4 * f);
    // Clockwise seen from outside, as Direct3D's front faces are.
    const bool flip = (nn[0] + nn[1] + nn[2]) > 0;
    const uint16_t tri[6] = {b, static_cast<uint16_t>(b + (flip ? 1 : 2)), static_cast<uint16_t>(b + (flip ? 2 : 1)),
                             static_cast<uint16_t>(b + 1), static_cast<uint16_t>(b + (flip ? 3 : 2)),
                             static_cast<uint16_t>(b + (flip ? 2 : 3))};
    list.indices.insert(list.indices.end(), tri, tri + 6);
  }
  for (int v = 0; v < 24; ++v) list.vertices.push_back(v);
  mesh.lists.push_back(list);
  s.meshes.push_back(mesh);
  return s;
}

// A strip along x from 0 to 4 (height 1, facing -z) in 4 quads; kind selects 4-bone (1) or 8-bone (2)
// weights: bone 0 holds x = 0, bone 1 holds x = 4, weights blend linearly along the strip. The 8-bone
// kind spreads the same two weights over bones 0-7 (bones 2-7 at weight 0 except where said).
inline ModelSpec BoneStrip(int16_t kind) {
  ModelSpec s;
  s.frames.resize(1);
  s.frames[0].usedBones = {0, 1};
  s.frames[0].neverCull = 1;
  s.matrices = 2;
  s.materials.resize(1);
  MeshSpec mesh;
  ListSpec list;
  list.kind = kind;
  list.boneTable = {0, 1};
  for (int i = 0; i <= 4; ++i) {
    for (int j = 0; j < 2; ++j) {
      Vertex v = V(static_cast<float>(i), static_cast<float>(j), 0, 0, 0, -1, i / 4.0f, static_cast<float>(j));
      const float w1 = i / 4.0f;
      v.bones[0] = 0, v.bones[1] = 1;
      v.weights[0] = 1.0f - w1, v.weights[1] = w1;
      for (int k = 2; k < 8; ++k) v.bones[k] = 0, v.weights[k] = 0;
      mesh.vertices.push_back(v);
    }
  }
  for (int v = 0; v < 10; ++v) list.vertices.push_back(v);
  for (uint16_t q = 0; q < 4; ++q) {
    const uint16_t a = static_cast<uint16_t>(2 * q);
    const uint16_t tri[6] = {a, static_cast<uint16_t>(a + 1), static_cast<uint16_t>(a + 2), static_cast<uint16_t>(a + 2),
                             static_cast<uint16_t>(a + 1), static_cast<uint16_t>(a + 3)};
    list.indices.insert(list.indices.end(), tri, tri + 6);
  }
  mesh.lists.push_back(list);
  s.meshes.push_back(mesh);
  return s;
}
inline ModelSpec TwoBoneStrip() { return BoneStrip(MDL_VERTEX_4BONE); }

// Eight bones: the strip's second weight is split over bones 1-7 in equal parts, so the vertices
// land where the two-bone strip's do when bones 1-7 share one matrix.
inline ModelSpec EightBoneStrip() {
  ModelSpec s = BoneStrip(MDL_VERTEX_8BONE);
  s.frames[0].usedBones = {0, 1, 2, 3, 4, 5, 6, 7};
  s.matrices = 8;
  ListSpec& list = s.meshes[0].lists[0];
  list.boneTable = {0, 1, 2, 3, 4, 5, 6, 7};
  for (Vertex& v : s.meshes[0].vertices) {
    const float w1 = v.weights[1];
    for (int k = 1; k < 8; ++k) v.bones[k] = k, v.weights[k] = w1 / 7.0f;
  }
  return s;
}

// The strip skinned on the processor: (bone, weight) pairs, a bone of -1 ending them early.
inline ModelSpec FreeBoneStrip() {
  ModelSpec s = BoneStrip(MDL_VERTEX_FREEBONE);
  ListSpec& list = s.meshes[0].lists[0];
  list.maxWeights = 2;
  for (Vertex& v : s.meshes[0].vertices) {
    if (v.weights[1] == 0.0f) v.bones[1] = -1;
  }
  return s;
}

// The cube with a toon material of the first kind: default gradation (-2) for diffuse, the default
// ramp (-1) for specular, outline width 0.05 with a 2-pixel dot width in orange, outline indices.
inline ModelSpec ToonCube() {
  ModelSpec s = LitCube();
  MaterialSpec& m = s.materials[0];
  m.type = MDL_MATERIAL_TOON1;
  m.toonDiffuse = -2;
  m.toonSpecular = -1;
  m.outlineWidth = 0.05f;
  m.outlineDotWidth = 2.0f;
  m.outlineColor[0] = 1.0f, m.outlineColor[1] = 0.5f, m.outlineColor[2] = 0.0f;
  ListSpec& list = s.meshes[0].lists[0];
  list.outline = list.indices;
  return s;
}

// A quad of 4 vertices (-1..1 in x and y at z 0) moved by two fixed shapes: shape 0 pushes vertex 1 by
// (2, 0, 0), shape 1 pushes vertices 1 and 3 by (0, 0, 1); both start at weight 0.
inline ModelSpec ShapeQuad() {
  ModelSpec s;
  s.frames.resize(1);
  s.materials.resize(1);
  MeshSpec mesh;
  mesh.shapeVertices = true;
  mesh.vertices = {V(-1, -1, 0, 0, 0, -1, 0, 1), V(1, -1, 0, 0, 0, -1, 1, 1), V(-1, 1, 0, 0, 0, -1, 0, 0),
                   V(1, 1, 0, 0, 0, -1, 1, 0)};
  ListSpec list;
  list.vertices = {0, 1, 2, 3};
  list.indices = {0, 2, 1, 1, 2, 3};
  mesh.lists.push_back(list);
  s.meshes.push_back(mesh);
  ShapeSpec a;
  a.offsets.push_back({0, 1, {2, 0, 0}, {0, 0, 0}});
  ShapeSpec b;
  b.offsets.push_back({0, 1, {0, 0, 1}, {0, 0, 0}});
  b.offsets.push_back({0, 3, {0, 0, 1}, {0, 0, 0}});
  s.shapes = {a, b};
  return s;
}

// A quad with a half-transparent diffuse colour (alpha 0.5) under alpha blending.
inline ModelSpec SemiTransparentQuad() {
  ModelSpec s = ShapeQuad();
  s.shapes.clear();
  s.meshes[0].shapeVertices = false;
  s.materials[0].diffuse[3] = 0.5f;
  return s;
}

// A rigid quad (4 vertices, 6 indices) of a base drawn in packed copies: each copy takes one matrix
// of the packed matrix buffer (one per copy, the frame's at position 0).
inline ModelSpec PackedQuad(int copies) {
  ModelSpec s = SemiTransparentQuad();
  s.materials[0].diffuse[3] = 1.0f;
  s.packedDraw = 1;
  s.matricesPerCopy = 1;
  s.firstFrameMatrix = 0;
  s.meshes[0].lists[0].packedCopies = copies;
  s.packedMatrices = copies;
  return s;
}

}  // namespace mdltest
