// A model mesh drawn on Direct3D 9: each triangle list with the model programs and the device
// buffers when it can be, else with the fixed-function pipeline from a copy transformed on the CPU;
// a surface pass and, for toon materials, an outline pass.
#include <cstdint>

#include "RoVirozeruD3D9Pipeline.h"
#include "RoVirozeruLight.h"
#include "RoVirozeruMatrix.h"
#include "RoVirozeruState.h"
#include "VzMath.h"
#include "ZaDezozD3D9.h"

namespace VuZor {

namespace {

constexpr int kFirstMatrixRegister = 94;
constexpr int kSurfaceVariant = 2, kOutlineVariant = 1;
constexpr DWORD kOutlineFvf = 0x42;  // position, diffuse

// The fixed-function format of a software copy: position, normal, diffuse, specular and `sets`
// texture sets of four floats.
DWORD SoftwareFvf(int sets) {
  DWORD fvf = 0xD2 | (static_cast<DWORD>(sets) << 8);
  for (int i = 0; i < sets; ++i) fvf |= 2u << (16 + 2 * i);
  return fvf;
}

template <class T>
T* Aligned16(T* p) {
  return reinterpret_cast<T*>((reinterpret_cast<uintptr_t>(p) + 15) & ~uintptr_t(15));
}

MATRIX_F Identity() {
  MATRIX_F m;
  Math_MatrixSetIdentity(&m);
  return m;
}

// One call's drawing: the mesh, its selection values and its stage description, and which kind of
// per-mesh states (1 programmable, 0 fixed function, -1 none yet) each pass last set.
struct MeshDraw {
  MDL_MESH* mesh;
  MDL_FRAME* frame;
  MDL_MODEL_BASE* base;
  D3D9_MODEL_SHADER_SELECTION sel;
  MDL_D3D9_MESH_DRAW_INFO info;
  int specular = 0;
  int states = -1;
  bool outline = false;
  float outlineWidth = 0.0f;

  void States(int kind) {
    if (states == kind) return;
    states = kind;
    if (outline)
      Model_D3D9_SetupOutlineStates(base, &info, mesh, kind);
    else
      Model_D3D9_SetupMeshStates(base, &info, mesh, kind, specular);
  }

  // The library's (or the user's) programs and the declaration of the list; false sends the list to
  // the fixed-function path.
  bool Programmable(const MDL_TRIANGLE_LIST_BASE* list, int v, int b, int p, int q, int variant) {
    const MDL_VERTEX_BUFFER* g = list->Group;
    if (!g || !g->Device->VertexBuffer9 || !g->Device->IndexBuffer9) return false;
    int vertexCode = v, pixelCode = p;
    if (ModelState.UseUserShaders) {
      if (DrawState.userVertexShader > 0) {
        if (Graphics_D3D9_StateSetVertexShaderHandle(DrawState.userVertexShader) < 0) return false;
        vertexCode = -1;
      }
      if (DrawState.userPixelShader > 0) {
        if (Graphics_D3D9_StateSetPixelShaderHandle(DrawState.userPixelShader) < 0) return false;
        pixelCode = -1;
      }
    }
    if (!Graphics_D3D9_SetupModelShader(vertexCode, b, pixelCode, q)) return false;
    Graphics_D3D9_StateSetVertexDeclByType((v / 160) % 2, (v / 320) % 3, variant);
    return true;
  }

  void Upload(const MATRIX_4X4C_F* rows, int count) {
    Graphics_D3D9_ShaderConstSet(&D3D9ShaderConstants, D3D9_CONST_VS_FLOAT, 0, kFirstMatrixRegister, rows, 3 * count,
                                 0);
  }

  // The world matrix, or the list's bone matrices, by the precision rule; true when the view was
  // folded in (the device view is then the identity until the draw is done).
  bool Matrices(const MDL_TRIANGLE_LIST_BASE* list) {
    const int preparation = Model_MatrixPreparation();
    MATRIX_4X4C_F rows[MDL_DRAW_MATRIX_MAX];
    int count = 1;
    if (list->VertexKind == MDL_VERTEX_RIGID) {
      Model_PrepareMatrix(&frame->World, preparation, &rows[0]);
    } else {
      count = list->BoneCount > 0 ? list->BoneCount : 0;
      for (int j = 0; j < count; ++j) Model_PrepareMatrix(Model_ListBoneMatrix(frame, list, j), preparation, &rows[j]);
    }
    const bool folded = preparation == MDL_MATRIX_VIEW_FOLDED;
    if (folded) {
      const MATRIX_F identity = Identity();
      Graphics_D3D9_SetViewMatrix(&identity);
    }
    Upload(rows, count);
    return folded;
  }

  void Draw(int baseVertex, int vertices, int first, int triangles) {
    Graphics_D3D9_DeviceDrawIndexedPrimitive(D3DPT_TRIANGLELIST, baseVertex, 0, static_cast<UINT>(vertices),
                                             static_cast<UINT>(first), static_cast<UINT>(triangles));
    Model_CountDrawCall();
  }

  // A list through the programmable path; false when it must take the fixed-function one.
  bool ProgrammableList(MDL_TRIANGLE_LIST_BASE* list, MDL_TRIANGLE_LIST* modelList) {
    const int kind = Model_ShaderKind(base, list);
    if (kind == MDL_VERTEX_FREEBONE) return false;
    const bool packed = Model_ListPacked(base, list);
    // More bones than the registers hold: the CPU skins it.
    if (!packed && !Model_ListBonesFit(list)) return false;
    int v, b, p, q;
    if (outline) {
      const int fog = D3D9State.fogEnable ? D3D9State.fogVertexMode : 0;
      v = 40 * (192 + fog) + 320 * kind, b = 8 * kind, p = 0, q = 0;
    } else {
      v = sel.V + 320 * kind, b = sel.B + 8 * kind, p = sel.P, q = sel.Q;
    }
    if (!Programmable(list, v, b, p, q, outline ? kOutlineVariant : kSurfaceVariant)) return false;
    int baseVertex = 0;
    auto* vb = static_cast<IDirect3DVertexBuffer9*>(Model_ListVertexBuffer(list, modelList, 1, &baseVertex));
    const int indices = outline ? list->OutlineIndexCount : list->IndexCount;
    const int first = outline ? list->FirstOutlineIndex : list->FirstIndex;
    // A rigid list sets its states after the vertex buffer, a skinned or packed one before it.
    if (kind != MDL_VERTEX_RIGID) States(1);
    Graphics_D3D9_StateSetVertexBuffer(vb, list->Group->Stride);
    if (kind == MDL_VERTEX_RIGID) States(1);
    Graphics_D3D9_StateSetIndexBuffer(list->Group->Device->IndexBuffer9);
    if (packed) {
      MDL_PACKED_BATCH batch;
      Model_PackedBatchBegin(mesh, &batch);
      MATRIX_4X4C_F rows[MDL_DRAW_MATRIX_MAX];
      while (Model_PackedBatchNext(mesh, list, &batch)) {
        Upload(rows, Model_PackedBatchMatrices(mesh, list, &batch, rows));
        Draw(baseVertex, batch.Copies * list->VertexCount, first, batch.Copies * (indices / 3));
      }
      return true;
    }
    const bool folded = Matrices(list);
    Draw(baseVertex, list->VertexCount, first, indices / 3);
    if (folded) Graphics_D3D9_SetViewMatrix(&TransformState.viewF);
    return true;
  }

  void FrameWorld() {
    if (!frame->DeviceMatrixCached) {
      // In double mode the stored matrix is rounded first (the 3x4 to 4x4 step reads floats).
      MATRIX_4X4C_F rows = frame->World.f;
      if (Graphics_DoubleMatrixMode) Math_Matrix4x4cDTo4x4cF(&rows, &frame->World.d);
      Math_Matrix4x4cFToMatrixF(&frame->DeviceWorld, &rows);
      frame->DeviceMatrixCached = 1;
    }
    Graphics_SetWorldMatrixDirect(&frame->DeviceWorld);
    ModelState.D3D9WorldIdentity = 0;
  }

  void IdentityWorld() {
    if (ModelState.D3D9WorldIdentity) return;
    const MATRIX_F identity = Identity();
    Graphics_SetWorldMatrixDirect(&identity);
    ModelState.D3D9WorldIdentity = 1;
  }

  void Unbind(DWORD fvf) {
    Graphics_D3D9_StateSetVertexShader(nullptr, 0);
    Graphics_D3D9_StateSetPixelShader(nullptr, 0);
    Graphics_D3D9_StateSetIndexBuffer(nullptr);
    Graphics_D3D9_StateSetVertexBuffer(nullptr, 0);
    Graphics_D3D9_StateSetFvf(fvf);
  }

  // A list through the fixed-function pipeline from its software copy.
  void FixedFunctionList(MDL_TRIANGLE_LIST_BASE* list, MDL_TRIANGLE_LIST* modelList) {
    // A rigid list of a packed base has no CPU transform: its copy is drawn once in model space.
    const bool rigid = list->VertexKind == MDL_VERTEX_RIGID && Model_ShaderKind(base, list) == MDL_VERTEX_RIGID;
    if (rigid) FrameWorld();
    States(0);
    Graphics_D3D9_StateClearVertexShader(0);
    Graphics_D3D9_StateClearPixelShader(0);
    if (!rigid) IdentityWorld();
    if (outline) {
      if (!Model_D3D9_BuildOutlineVertices(mesh, list, modelList, frame, outlineWidth)) return;
      Unbind(kOutlineFvf);
      Graphics_D3D9_DeviceDrawIndexedPrimitiveUP(D3DPT_TRIANGLELIST, 0, static_cast<UINT>(list->VertexCount),
                                                 list->OutlineIndexCount / 3u, list->OutlineIndices, D3DFMT_INDEX16,
                                                 Aligned16(static_cast<uint8_t*>(list->ApiB)), 16);
      Model_CountDrawCall();
      return;
    }
    const bool made = list->VertexKind == MDL_VERTEX_RIGID
                          ? Model_D3D9_PrepareRigidSoftVertices(mesh, list, modelList, frame)
                          : Model_D3D9_PrepareSkinnedSoftVertices(mesh, list, modelList, frame);
    if (!made || !list->ApiA.SoftwareVertices) return;
    Unbind(SoftwareFvf(mesh->Base->UvSetCount + 2));
    Graphics_D3D9_DeviceDrawIndexedPrimitiveUP(D3DPT_TRIANGLELIST, 0, static_cast<UINT>(list->VertexCount),
                                               list->IndexCount / 3u, list->Indices, D3DFMT_INDEX16,
                                               list->ApiA.SoftwareVertices, list->SoftwareStride);
    Model_CountDrawCall();
  }

  void Pass(int listIndex) {
    MDL_MESH_BASE* meshBase = mesh->Base;
    const int pass = outline ? MDL_PASS_OUTLINE : MDL_PASS_SURFACE;
    states = -1;
    for (int i = 0; i < meshBase->TriangleListCount; ++i) {
      MDL_TRIANGLE_LIST_BASE* list = &meshBase->TriangleLists[i];
      if (!Model_ListSelected(list, i, listIndex, pass)) continue;
      if (!ProgrammableList(list, &mesh->TriangleLists[i])) FixedFunctionList(list, &mesh->TriangleLists[i]);
    }
  }
};

}  // namespace

void Model_D3D9_DrawMesh(MDL_MESH* mesh, int listIndex) {
  if (!Graphics_D3D9_HasDevice()) return;
  MeshDraw d;
  d.mesh = mesh;
  d.frame = mesh->Frame;
  d.base = d.frame->Model->Base;
  // The bases go in the order they are kept: the second one has the pixel code's digits (lights at
  // 2, shadow at 19200, shadow drawing at 76800), the third the pixel-lighting vertex code's (fog,
  // normal map at 4, skinning at 8, shadow at 24), whatever their names say.
  d.sel = {D3D9Front.modelVertexBase, D3D9Front.modelPixelLightVertexBase, D3D9Front.modelFogBase,
           D3D9Front.modelPixelLightPixelBase};
  // What the material set-up leaves unwritten stays as the back end has it.
  d.info = {};
  d.info.alphaBlendEnable = D3D9State.alphaBlendEnable;
  d.info.srcBlend = d.info.destBlend = d.info.blendOp = -1;
  d.info.srcBlendAlpha = d.info.destBlendAlpha = d.info.blendOpAlpha = -1;
  for (MDL_D3D9_STAGE& stage : d.info.stages) {
    stage.texCoordIndex = stage.resultToTemp = -1;
    stage.alphaArg1 = stage.alphaArg2 = stage.alphaOp = 0xFFFF;
    stage.colorArg1 = stage.colorArg2 = stage.colorOp = 0xFFFF;
  }
  if (!Model_D3D9_PrepareMeshDraw(&d.sel, &d.info, mesh, &d.specular)) return;
  if (Model_SurfacePassRuns(mesh)) d.Pass(listIndex);
  if (!Model_OutlinePassAllowed(mesh)) return;
  if (Model_OutlineHasWidth(mesh->Material)) {
    d.outlineWidth = Model_OutlineWidth(d.frame, mesh->Material);
    Model_D3D9_BeginOutline(&d.info, mesh, d.outlineWidth);
    d.outline = true;
    d.Pass(listIndex);
  }
  // The outline states switched the lighting off: the front's setting goes back.
  Graphics_D3D9_SetLightingEnable(LightState.lightingOff ? 0 : 1);
}

}  // namespace VuZor
