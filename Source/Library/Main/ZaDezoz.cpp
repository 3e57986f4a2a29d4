// The model module: handle types, default textures, deferred mesh drawing, draw-state propagation,
// the all-model vertex-buffer loops and the delete callbacks.
#include "ZaDezoz.h"

#include "RoVirozeru.h"
#include "RoVirozeruLoad.h"
#include "RoVirozeruMatrix.h"
#include "RoVirozeruScreen.h"
#include "RoVirozeruState.h"
#include "VzBaseImage.h"
#include "VzMemory.h"
#include "VzMovie.h"
#include "Windows/VzGraphicsHw.h"
#include "Windows/VzSystemWin.h"

#include <cstring>

namespace VuZor {

MDL_MODULE_STATE ModelState;

// ---- Embedded images: run-length TGA (type 10) with the 2.0 footer ----------------------------------

#define MDL_TGA_FOOTER 0, 0, 0, 0, 0, 0, 0, 0, 'T', 'R', 'U', 'E', 'V', 'I', 'S', 'I', 'O', 'N', '-', 'X', 'F', 'I', 'L', 'E', '.', 0
#define MDL_RUN8_BGRA(b, g, r, a) 0x87, b, g, r, a
#define MDL_RUN8_BGR(b, g, r) 0x87, b, g, r
#define MDL_RUN64_GREY(v) 0xBF, v, v, v
#define MDL_RAMP_ROW MDL_RUN64_GREY(0x00), MDL_RUN64_GREY(0x55), MDL_RUN64_GREY(0xAA), MDL_RUN64_GREY(0xFF)

const uint8_t Model_NoTextureWhiteTga[84] = {
    0, 0, 10, 0, 0, 0, 0, 0, 0, 0, 0, 0, 8, 0, 8, 0, 32, 0x08,
    MDL_RUN8_BGRA(0xFF, 0xFF, 0xFF, 0xFF), MDL_RUN8_BGRA(0xFF, 0xFF, 0xFF, 0xFF), MDL_RUN8_BGRA(0xFF, 0xFF, 0xFF, 0xFF),
    MDL_RUN8_BGRA(0xFF, 0xFF, 0xFF, 0xFF), MDL_RUN8_BGRA(0xFF, 0xFF, 0xFF, 0xFF), MDL_RUN8_BGRA(0xFF, 0xFF, 0xFF, 0xFF),
    MDL_RUN8_BGRA(0xFF, 0xFF, 0xFF, 0xFF), MDL_RUN8_BGRA(0xFF, 0xFF, 0xFF, 0xFF),
    MDL_TGA_FOOTER};

const uint8_t Model_NoTextureBlackTga[76] = {
    0, 0, 10, 0, 0, 0, 0, 0, 0, 0, 0, 0, 8, 0, 8, 0, 24, 0x00,
    MDL_RUN8_BGR(0, 0, 0), MDL_RUN8_BGR(0, 0, 0), MDL_RUN8_BGR(0, 0, 0), MDL_RUN8_BGR(0, 0, 0),
    MDL_RUN8_BGR(0, 0, 0), MDL_RUN8_BGR(0, 0, 0), MDL_RUN8_BGR(0, 0, 0), MDL_RUN8_BGR(0, 0, 0),
    MDL_TGA_FOOTER};

const uint8_t Model_ToonRampTga[172] = {
    0, 0, 10, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 8, 0, 24, 0x00,
    MDL_RAMP_ROW, MDL_RAMP_ROW, MDL_RAMP_ROW, MDL_RAMP_ROW, MDL_RAMP_ROW, MDL_RAMP_ROW, MDL_RAMP_ROW, MDL_RAMP_ROW,
    MDL_TGA_FOOTER};

namespace {

int InitNothing(HANDLE_HEADER*) { return 0; }

HANDLE_TYPE_MANAGER* Manager(int type) { return Handle_GetManager(type); }

MDL_MODEL* ResolveModel(int handle) {
  return reinterpret_cast<MDL_MODEL*>(Handle_Resolve(handle, HANDLE_TYPE_MODEL));
}

bool Changed(const MDL_CHANGE_STATE& s) { return s.Word && (*s.Word & s.Info.OwnMask) != 0; }

// The toon images and the gradation load with option D's mirror on, 32-bit colour with alpha.
void ToonLoadParams(GRAPH_LOAD_PARAMS* p) {
  Graphics_InitGraphLoadParams(p);
  p->ColorKeySetting = 1;
  Graphics_InitGraphCreateParamsBasic(&p->Create, 32, 1, 0);
}

int* StoredToonHandle(int kind) {
  return kind == -1 ? &ModelState.ToonTextureRamp : kind == -2 ? &ModelState.ToonTextureGradation : nullptr;
}

// Effective values of a child from its parent's (or the model's) effective values.
void Inherit(MDL_DRAW_VALUES* effective, const MDL_DRAW_VALUES& own, const MDL_DRAW_VALUES& parent) {
  if (parent.ColorScaleSet) {
    if (own.ColorScaleSet) {
      for (int i = 0; i < 16; ++i) effective->ColorScale[i] = parent.ColorScale[i] * own.ColorScale[i];
    } else {
      std::memcpy(effective->ColorScale, parent.ColorScale, sizeof(effective->ColorScale));
    }
    effective->ColorScaleSet = 1;
  } else {
    if (own.ColorScaleSet) std::memcpy(effective->ColorScale, own.ColorScale, sizeof(effective->ColorScale));
    effective->ColorScaleSet = own.ColorScaleSet ? 1 : 0;
  }
  effective->Opacity = own.Opacity * parent.Opacity;
  effective->Visible = (own.Visible && parent.Visible) ? 1 : 0;
}

void RefreshMesh(MDL_MESH* mesh, const MDL_FRAME* frame) {
  Inherit(&mesh->Effective, mesh->Own, frame->Effective);
  mesh->SemiTransparentKnown = 0;
}

int MeshIndex(const MDL_MODEL* model, const MDL_MESH* mesh) { return static_cast<int>(mesh - model->Meshes); }

// Frame base bounding box through the frame's world matrix.
void TransformBox(const MDL_FRAME* frame, VECTOR_F out[8]) {
  const MDL_FRAME_BASE* fb = frame->Base;
  const bool dbl = Graphics_DoubleMatrixMode != 0;
  for (int i = 0; i < 8; ++i) {
    const float x = (i & 1) ? fb->BoxMax[0] : fb->BoxMin[0];
    const float y = (i & 2) ? fb->BoxMax[1] : fb->BoxMin[1];
    const float z = (i & 4) ? fb->BoxMax[2] : fb->BoxMin[2];
    float r[3];
    for (int c = 0; c < 3; ++c) {
      if (dbl) {
        const double* m = frame->World.d.m[c];
        r[c] = static_cast<float>(m[0] * x + m[1] * y + m[2] * z + m[3]);
      } else {
        const float* m = frame->World.f.m[c];
        r[c] = m[0] * x + m[1] * y + m[2] * z + m[3];
      }
    }
    out[i] = {r[0], r[1], r[2]};
  }
}

void FlushBatchAndPending() {
  GraphicsHw_FlushVertexBatch(0);
  if (Model_IsDrawPending()) Model_FlushPendingDraw();
}

int FreeChain(MDL_POOLED_BLOCK** ref) {
  MDL_POOLED_BLOCK* block = *ref;
  *ref = nullptr;
  if (!block) return 0;
  for (MDL_POOL_CHUNK* c = block->Chunks; c;) {
    MDL_POOL_CHUNK* next = c->Next;
    Memory_Free(c);
    c = next;
  }
  Memory_Free(block);
  return 0;
}

}  // namespace

// ---- Start and end ----------------------------------------------------------------------------------

int Model_InitModule() {
  if (ModelState.Initialized || !Graphics_UsesHardware()) return System_Trace("Model_InitModule", 0);
  Handle_InitType(HANDLE_TYPE_MODELBASE, sizeof(MDL_MODEL_BASE), HANDLE_MAX_MODELBASE, InitNothing,
                  Model_DeleteBaseHandle, nullptr, u"ModelBase");
  Handle_InitType(HANDLE_TYPE_MODEL, sizeof(MDL_MODEL), HANDLE_MAX_MODEL, InitNothing, Model_DeleteModelHandle, nullptr,
                  u"Model");
  ModelState = MDL_MODULE_STATE{};
  ModelState.NoTextureGraphA = -1;
  ModelState.NoTextureGraphB = -1;
  ModelState.ToonTextureRamp = -1;
  ModelState.ToonTextureGradation = -1;
  ModelState.Initialized = 1;
  return System_Trace("Model_InitModule", 0);
}

int Model_Terminate() {
  if (!ModelState.Initialized) return System_Trace("Model_Terminate", 0);
  Handle_DeleteAll(HANDLE_TYPE_MODEL, nullptr);
  Handle_DeleteAll(HANDLE_TYPE_MODELBASE, nullptr);
  Memory_Free(ModelState.SortBuffer);
  ModelState.SortBuffer = nullptr;
  ModelState.SortCapacity = 0;
  Model_HwTerminate();
  Handle_TermType(HANDLE_TYPE_MODEL);
  Handle_TermType(HANDLE_TYPE_MODELBASE);
  ModelState.Pending = nullptr;
  ModelState.Initialized = 0;
  return System_Trace("Model_Terminate", 0);
}

int Model_DeleteAllModels() { return Handle_DeleteAll(HANDLE_TYPE_MODEL, nullptr); }
int Model_DeleteAllBases() { return Handle_DeleteAll(HANDLE_TYPE_MODELBASE, nullptr); }

// ---- Default textures -------------------------------------------------------------------------------

int Model_CreateGradationGraph() {
  BASEIMAGE image{};
  if (BaseImage_MakeXRGB8(256, 8, &image) < 0) return -1;
  for (int y = 0; y < 8; ++y) {
    uint32_t* row = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(image.Pixels) + y * image.Pitch);
    for (uint32_t x = 0; x < 256; ++x) row[x] = x | (x << 8) | (x << 16);
  }
  GRAPH_LOAD_PARAMS p;
  ToonLoadParams(&p);
  const int graph = Graphics_MakeGraphFromPreparedImage(&p, 0, -1, &image, nullptr, 0, 0, 0, nullptr);
  BaseImage_Release(&image);
  return graph < 0 ? -1 : graph;
}

int Model_GetDefaultToonTexture(int kind) {
  int* stored = StoredToonHandle(kind);
  if (!stored) return -1;
  if (*stored >= 0) return *stored;
  int graph;
  if (kind == -2) {
    graph = Model_CreateGradationGraph();
  } else {
    GRAPH_LOAD_PARAMS p;
    ToonLoadParams(&p);
    graph = Graphics_MakeGraphFromFileImageParams(&p, 0, -1, Model_ToonRampTga, sizeof(Model_ToonRampTga), nullptr, 0, 0,
                                                  0, 0);
  }
  *stored = graph < 0 ? -1 : graph;
  if (*stored >= 0) {
    Handle_SetDeleteFlagPtr(*stored, stored);
    Graphics_MarkGraphForBulkDelete(*stored, 1);
  }
  return *stored;
}

int Model_SetupNoTextureHandle() {
  GRAPH_LOAD_PARAMS p;
  Graphics_InitGraphLoadParams(&p);
  p.ColorKeySetting = 0;
  Graphics_InitGraphCreateParamsBasic(&p.Create, 32, 1, 0);
  p.Create.TransColor = 0xff00ff;
  ModelState.NoTextureGraphA = Graphics_MakeGraphFromFileImageParams(
      &p, 0, -1, Model_NoTextureWhiteTga, sizeof(Model_NoTextureWhiteTga), nullptr, 0, 0, 0, 0);
  ModelState.NoTextureGraphB = Graphics_MakeGraphFromFileImageParams(
      &p, 0, -1, Model_NoTextureBlackTga, sizeof(Model_NoTextureBlackTga), nullptr, 0, 0, 0, 0);
  Handle_SetDeleteFlagPtr(ModelState.NoTextureGraphA, &ModelState.NoTextureGraphA);
  Handle_SetDeleteFlagPtr(ModelState.NoTextureGraphB, &ModelState.NoTextureGraphB);
  Graphics_MarkGraphForBulkDelete(ModelState.NoTextureGraphA, 1);
  return Graphics_MarkGraphForBulkDelete(ModelState.NoTextureGraphB, 1);
}

// ---- Deferred drawing -------------------------------------------------------------------------------

int Model_FlushPendingDraw() {
  MDL_MODEL* model = ModelState.Pending;
  if (!model) return 0;
  // Cleared first: the drawing's own state changes must find nothing pending.
  ModelState.Pending = nullptr;
  return Model_DrawPendingMesh(model);
}

int Model_DrawPendingMesh(MDL_MODEL* model) {
  if (!ModelState.Initialized) return -1;
  MDL_MODEL_BASE* base = model->Base;
  for (int i = 0; i < base->TextureCount; ++i) {
    const MDL_TEXTURE& t = model->Textures[i];
    if (!t.UserGraphSet) continue;
    GRAPH_RECORD* g = Graphics_GetGraphRecord(t.UserGraph, 1);
    if (g && g->Orig && g->Orig->Movie != -1) Movie_Update(g->Orig->Movie, 0);
  }
  const int meshCount = base->MeshCount;
  if (meshCount > ModelState.SortCapacity) {
    MDL_MESH** grown = static_cast<MDL_MESH**>(VZ_ALLOC(MODEL_MODULE, sizeof(MDL_MESH*) * 3 * static_cast<size_t>(meshCount)));
    if (!grown) return -1;
    Memory_Free(ModelState.SortBuffer);
    ModelState.SortBuffer = grown;
    ModelState.SortCapacity = meshCount;
  }
  MDL_MESH** opaque = ModelState.SortBuffer;
  MDL_MESH** early = opaque + meshCount;
  MDL_MESH** late = early + meshCount;
  int opaqueCount = 0, earlyCount = 0, lateCount = 0;

  if (base->ShapeCount != 0) Model_HwUpdateVertexBuffer(model->Header.Handle);
  Graphics_GetAdditiveTint(&ModelState.SavedTint[0], &ModelState.SavedTint[1], &ModelState.SavedTint[2]);
  Model_HwSetMeshRenderState(model);

  const bool cull = !base->PackedDraw && !DrawState.shadowMapDrawing;
  for (int f = 0; f < base->FrameCount; ++f) {
    MDL_FRAME* frame = &model->Frames[f];
    const MDL_FRAME_BASE* fb = frame->Base;
    if (fb->MeshCount == 0) continue;
    if (Changed(frame->DrawChange)) Model_RefreshDrawState(frame, nullptr);
    if (!frame->Effective.Visible) continue;
    if (cull && fb->NeverCull == 0) {
      VECTOR_F box[8];
      TransformBox(frame, box);
      if (Graphics_IsBoxOutsideView(box) == 1) continue;
    }
    for (int m = 0; m < fb->MeshCount; ++m) {
      MDL_MESH* mesh = &frame->FirstMesh[m];
      if (Changed(mesh->DrawChange)) Model_RefreshDrawState(nullptr, mesh);
      if (!mesh->Effective.Visible) continue;
      if (base->SortByMaterial) {
        const auto material = [base](const MDL_MESH* x) { return x->Base->Material - base->Materials; };
        int at = 0;
        while (at < opaqueCount && material(opaque[at]) <= material(mesh)) ++at;
        std::memmove(opaque + at + 1, opaque + at, sizeof(MDL_MESH*) * static_cast<size_t>(opaqueCount - at));
        opaque[at] = mesh;
        ++opaqueCount;
        continue;
      }
      int semi = mesh->SemiTransparent;
      if (!mesh->SemiTransparentKnown) semi = Model_IsMeshSemiTransparent(model->Header.Handle, MeshIndex(model, mesh));
      if (semi <= 0) {
        opaque[opaqueCount++] = mesh;
      } else if (mesh->Base->DrawLate == 0) {
        early[earlyCount++] = mesh;
      } else {
        late[lateCount++] = mesh;
      }
    }
  }

  const int mode = ModelState.MeshDrawMode;
  if (mode == 0 || mode == 2) {
    for (int i = 0; i < opaqueCount; ++i) Model_HwDrawMesh(opaque[i], -1);
  }
  if (mode == 0 || mode == 1) {
    for (int i = 0; i < earlyCount; ++i) Model_HwDrawMesh(early[i], -1);
    for (int i = 0; i < lateCount; ++i) Model_HwDrawMesh(late[i], -1);
  }
  Model_HwResetWorldMatrix();
  Graphics_SetAdditiveTint(ModelState.SavedTint[0], ModelState.SavedTint[1], ModelState.SavedTint[2]);
  model->QueuedCopies = 0;
  return 0;
}

// ---- Semi-transparency and draw state ---------------------------------------------------------------

int Model_IsMeshSemiTransparent(int modelHandle, int meshIndex) {
  if (!ModelState.Initialized) return -1;
  MDL_MODEL* model = ResolveModel(modelHandle);
  if (!model || !model->Base || meshIndex < 0 || meshIndex >= model->Base->MeshCount) return -1;
  MDL_MESH* mesh = &model->Meshes[meshIndex];
  if (Changed(mesh->DrawChange)) Model_RefreshDrawState(nullptr, mesh);
  if (mesh->SemiTransparentKnown) return mesh->SemiTransparent;

  const MDL_MATERIAL* material = mesh->Material;
  const MDL_MESH_BASE* mb = mesh->Base;
  const int blendMode = mesh->BlendModeOverride != -1 ? mesh->BlendModeOverride : material->BlendMode;
  const int blendParam = mesh->BlendParamOverride != -1 ? mesh->BlendParamOverride : material->BlendParam;
  bool opaque = blendMode == 1 && blendParam == 255;
  if (opaque) {
    if (mb->DiffuseFromVertex) {
      opaque = mb->HasSemiTransparentVertexColor == 0;
    } else {
      opaque = material->Diffuse[3] == 1.0f && (!mesh->Effective.ColorScaleSet || mesh->Effective.ColorScale[3] == 1.0f);
    }
  }
  if (opaque) opaque = mesh->Effective.Opacity == 1.0f;
  if (opaque && material->DiffuseTextureCount > 0) {
    const MDL_TEXTURE& t = model->Textures[material->DiffuseTexture];
    int alpha;
    if (t.UserGraphSet) {
      alpha = t.UserGraphHasAlpha;
    } else if (t.InUse) {
      alpha = t.OwnGraphHasAlpha;
    } else {
      alpha = t.Base->UseSecondImage ? t.Base->SecondHasAlpha : t.Base->HasAlpha;
    }
    opaque = alpha == 0;
  }
  mesh->SemiTransparent = opaque ? 0 : 1;
  mesh->SemiTransparentKnown = 1;
  return mesh->SemiTransparent;
}

void Model_RefreshDrawState(MDL_FRAME* frame, MDL_MESH* mesh) {
  if (!frame) frame = mesh->Frame;
  if (!Changed(frame->DrawChange)) {
    if (!mesh) return;
    RefreshMesh(mesh, frame);
    Model_ClearChangeBits(&mesh->DrawChange);
    return;
  }
  MDL_MODEL* model = frame->Model;
  struct Entry {
    MDL_FRAME* frame;
    bool siblings;
  };
  constexpr int kStack = 1024;
  Entry stack[kStack];
  int depth = 0;
  if (model->ChangeBits[0] & 1) {
    std::memset(model->ChangeBits, 0, static_cast<size_t>(model->ChangeBitsSize));
    stack[depth++] = {&model->Frames[0], true};
  } else {
    MDL_FRAME* top = frame;
    while (top->Parent && Changed(top->Parent->DrawChange)) top = top->Parent;
    Model_ClearChangeBits(&top->DrawChange);
    stack[depth++] = {top, false};
  }
  while (depth > 0) {
    const Entry e = stack[--depth];
    MDL_FRAME* f = e.frame;
    Inherit(&f->Effective, f->Own, f->Parent ? f->Parent->Effective : model->Draw);
    f->DrawCache = 0;
    for (int m = 0; m < f->Base->MeshCount; ++m) RefreshMesh(&f->FirstMesh[m], f);
    // Hierarchies deeper than the stack keep their previous draw state below that depth.
    if (e.siblings && f->NextSibling && depth < kStack) stack[depth++] = {f->NextSibling, true};
    if (f->FirstChild && depth < kStack) stack[depth++] = {f->FirstChild, true};
  }
}

void Model_ClearChangeBits(MDL_CHANGE_STATE* state) {
  if (!state->Info.MaskWords) {
    state->Word[0] &= ~state->Info.OwnMask;
    return;
  }
  for (uint32_t i = 0; i < state->Info.WordCount; ++i) state->Word[i] &= ~state->Info.MaskWords[i];
}

void Model_SetChangeBits(MDL_CHANGE_STATE* state) {
  if (state->Word[0] & state->Info.OwnMask) return;
  if (!state->Info.MaskWords) {
    state->Word[0] |= state->Info.OwnMask;
    return;
  }
  for (uint32_t i = 0; i < state->Info.WordCount; ++i) state->Word[i] |= state->Info.MaskWords[i];
}

// ---- All-model vertex-buffer loops ------------------------------------------------------------------

int Model_SetupAllVertexBuffers(int async) {
  HANDLE_TYPE_MANAGER* m = Manager(HANDLE_TYPE_MODELBASE);
  if (!m || !m->InitializeFlag) return -1;
  FlushBatchAndPending();
  if (m->Num > 0) {
    for (int s = m->AreaMin; s <= m->AreaMax; ++s) {
      if (HANDLE_HEADER* h = m->Handle[s]) Model_HwSetupVertexBuffers(h->Handle, 1, async);
    }
  }
  return 0;
}

int Model_ReleaseAllVertexBuffers() {
  FlushBatchAndPending();
  HANDLE_TYPE_MANAGER* bases = Manager(HANDLE_TYPE_MODELBASE);
  if (bases && bases->InitializeFlag && bases->Num > 0) {
    for (int s = bases->AreaMin; s <= bases->AreaMax; ++s) {
      if (HANDLE_HEADER* h = bases->Handle[s]) {
        const int handle = h->Handle;
        Handle_WaitASyncLoad(handle);
        Model_HwTerminateVertexBuffers(handle);
      }
    }
  }
  HANDLE_TYPE_MANAGER* models = Manager(HANDLE_TYPE_MODEL);
  if (models && models->InitializeFlag && models->Num > 0) {
    for (int s = models->AreaMin; s <= models->AreaMax; ++s) {
      if (HANDLE_HEADER* h = models->Handle[s]) {
        const int handle = h->Handle;
        Handle_WaitASyncLoad(handle);
        Model_HwTerminateOneVertexBuffer(handle);
      }
    }
  }
  return 0;
}

// ---- Delete callbacks -------------------------------------------------------------------------------

int Model_DeleteBaseHandle(HANDLE_HEADER* block) {
  MDL_MODEL_BASE* base = reinterpret_cast<MDL_MODEL_BASE*>(block);
  if (--base->RefCount > 0) return 1;
  Model_HwTerminateVertexBuffers(block->Handle);
  Model_HwNoOp(base);
  Memory_Free(base->VertexData);
  base->VertexData = nullptr;
  for (void*& p : base->VertexDataPointers) p = nullptr;
  for (int i = 0; i < base->TextureCount; ++i) {
    MDL_TEXTURE_BASE& t = base->Textures[i];
    if (t.ImageData[0].Flag) {
      Memory_Free(t.ImageData[0].Block[0]);
      Memory_Free(t.ImageData[0].Block[1]);
    }
    Graphics_DeleteGraphHandle(t.Graph, 0);
    t.Graph = 0;
    if (t.ImageData[2].Flag) {
      Memory_Free(t.ImageData[2].Block[0]);
      Memory_Free(t.ImageData[2].Block[1]);
    }
    if (t.ImageData[1].Flag) {
      Memory_Free(t.ImageData[1].Block[0]);
      Memory_Free(t.ImageData[1].Block[1]);
    }
    Memory_Free(t.SingleBlock[0]);
    Memory_Free(t.SingleBlock[1]);
  }
  if (base->TexturesOwned) Memory_Free(base->Textures);
  for (int i = 0; i < base->ShapeCount; ++i) {
    if (base->Shapes[i].Owned) Memory_Free(base->Shapes[i].Block);
  }
  for (int i = 0; i < base->FrameCount; ++i) {
    if (base->Frames[i].NormalsOwned) Memory_Free(base->Frames[i].Normals);
  }
  for (int i = 0; i < base->MeshCount; ++i) {
    if (base->Meshes[i].MeshVerticesOwned) Memory_Free(base->Meshes[i].MeshVertices);
  }
  for (int i = 0; i < base->TriangleListCount; ++i) {
    MDL_TRIANGLE_LIST_BASE& l = base->TriangleLists[i];
    if (l.MeshVertexIndexOwned) Memory_Free(l.MeshVertexIndex);
    if (l.SourceVerticesOwned) Memory_Free(l.SourceVertices);
    Model_HwFreeBaseData(&l);
  }
  for (int i = 0; i < base->PairedBlockCount; ++i) {
    if (base->PairedBlocks[i].Flag) {
      Memory_Free(base->PairedBlocks[i].Block[0]);
      Memory_Free(base->PairedBlocks[i].Block[1]);
    }
  }
  for (MDL_EXTRA_BLOCK* e = base->ExtraBlocks; e;) {
    MDL_EXTRA_BLOCK* next = e->Next;
    Memory_Free(e);
    e = next;
  }
  base->ExtraBlocks = nullptr;
  Memory_Free(base->MainBlock);
  base->MainBlock = nullptr;
  return 0;
}

int Model_DeleteModelHandle(HANDLE_HEADER* block) {
  MDL_MODEL* model = reinterpret_cast<MDL_MODEL*>(block);
  const int handle = block->Handle;
  MDL_MODEL_BASE* base = model->Base;
  if (base) {
    for (int s = 0; s < model->AttachSlotCount; ++s) Model_DetachAnim(handle, s);
    Model_HwTerminateOneVertexBuffer(handle);
    Memory_Free(model->AttachSlots);
    model->AttachSlots = nullptr;
    static const int kPairs[4][2] = {{0, 0}, {1, 0}, {0, 1}, {1, 1}};
    for (const auto& ab : kPairs) {
      if (ResolveModel(handle)) Model_FreeCacheSlot(handle, -1, ab[0], ab[1], -1);
    }
    for (int f = 0; f < base->FrameCount; ++f) {
      for (const auto& ab : kPairs) Model_FreeCacheSlot(handle, f, ab[0], ab[1], -1);
    }
    for (int m = 0; m < base->MeshCount; ++m) {
      for (const auto& ab : kPairs) Model_FreeCacheSlot(handle, -1, ab[0], ab[1], m);
    }
    FreeChain(&model->Pooled);
    for (int f = 0; f < base->FrameCount; ++f) Model_FreePooledBlock(handle, f, -1);
    for (int m = 0; m < base->MeshCount; ++m) Model_FreePooledBlock(handle, -1, m);
    if (base->PhysicsBodyCount) Model_ReleasePhysicsBodies(model);
    for (int i = 0; i < base->TextureCount; ++i) {
      MDL_TEXTURE& t = model->Textures[i];
      if (!t.InUse) continue;
      for (void*& b : t.Blocks) {
        Memory_Free(b);
        b = nullptr;
      }
      Graphics_DeleteGraphHandle(t.OwnGraph, 0);
      t.OwnGraph = -1;
      t.InUse = 0;
    }
    if (model->TexturesOwned) Memory_Free(model->Textures);
    if (model->Prev) model->Prev->Next = model->Next;
    else base->FirstModel = model->Next;
    if (model->Next) model->Next->Prev = model->Prev;
    else base->LastModel = model->Prev;
    --base->ModelCount;
    Handle_Delete(model->BaseHandle);
  }
  Memory_Free(model->MainBlock);
  model->MainBlock = nullptr;
  return 0;
}

int Model_DetachAnim(int modelHandle, int slot) {
  if (!ModelState.Initialized) return -1;
  MDL_MODEL* model = ResolveModel(modelHandle);
  if (!model || slot < 0 || slot >= model->AttachSlotCount) return -1;
  MDL_ANIM_ATTACH& a = model->AttachSlots[slot];
  if (a.InUse) {
    MDL_ANIM_RECORD* record = a.Record;
    if (record) {
      const int entries = record->Set ? record->Set->EntryCount : 0;
      for (int i = 0; i < entries; ++i) {
        const int f = record->Entries[i].FrameIndex;
        if (f < 0 || f >= model->Base->FrameCount) continue;
        model->MatricesUpToDate = 0;
        Model_SetChangeBits(&model->Frames[f].MatrixChange);
      }
      Memory_Free(record);
    }
    a.Record = nullptr;
    a.InUse = 0;
    for (int f = 0; f < model->Base->FrameCount; ++f) {
      MDL_ANIM_FRAME_LINK& link = model->FrameLinks[f * model->AttachSlotCount + slot];
      link.Active = 0;
      link.ShapeWeights = nullptr;
    }
    model->ShapeUpdate = 1;
    for (int f = 0; f < model->Base->FrameCount; ++f) {
      if (model->Frames[f].Base->ShapeCount) model->Frames[f].ShapeChanged = 1;
    }
    --model->AttachedCount;
  }
  model->AnimCacheValid = 0;
  model->MatricesUpToDate = 0;
  return 0;
}

namespace {

// The model, frame or mesh that a (frame, mesh) pair names; -1 for an index out of range.
enum Target { kModel, kFrame, kMesh };
int SelectTarget(MDL_MODEL* model, int frame, int mesh, Target* kind, int* index) {
  const MDL_MODEL_BASE* base = model->Base;
  if (frame < 0 && mesh < 0) {
    *kind = kModel;
    return 0;
  }
  if (mesh < 0) {
    if (frame >= base->FrameCount) return -1;
    *kind = kFrame;
    *index = frame;
    return 0;
  }
  if (frame >= 0 && frame < base->FrameCount) {
    if (mesh >= model->Frames[frame].Base->MeshCount) return -1;
    *kind = kMesh;
    *index = MeshIndex(model, &model->Frames[frame].FirstMesh[mesh]);
    return 0;
  }
  if (mesh >= base->MeshCount) return -1;
  *kind = kMesh;
  *index = mesh;
  return 0;
}

}  // namespace

int Model_FreePooledBlock(int modelHandle, int frameIndex, int meshIndex) {
  MDL_MODEL* model = ResolveModel(modelHandle);
  if (!model || !model->Base) return -1;
  Target kind;
  int index = 0;
  if (SelectTarget(model, frameIndex, meshIndex, &kind, &index) < 0) return -1;
  MDL_POOLED_BLOCK** ref = kind == kModel   ? &model->Pooled
                           : kind == kFrame ? &model->Frames[index].Pooled
                                            : &model->Meshes[index].Pooled;
  return FreeChain(ref);
}

int Model_FreeCacheSlot(int modelHandle, int frameIndex, int a, int b, int meshIndex) {
  MDL_MODEL* model = ResolveModel(modelHandle);
  if (!model || !model->Base) return -1;
  Target kind;
  int index = 0;
  if (SelectTarget(model, frameIndex, meshIndex, &kind, &index) < 0) return -1;
  a = a ? 1 : 0;
  b = b ? 1 : 0;
  uint8_t* valid;
  void** blockRef;
  if (kind == kMesh) {
    valid = &model->Meshes[index].CacheValid[a];
    blockRef = &model->Meshes[index].CacheBlock[a];
  } else if (kind == kFrame) {
    valid = &model->Frames[index].CacheValid[2 * a + b];
    blockRef = &model->Frames[index].CacheBlock[2 * a + b];
  } else {
    valid = &model->CacheValid[2 * a + b];
    blockRef = &model->CacheBlock[2 * a + b];
  }
  if (*blockRef) {
    Memory_Free(*blockRef);
    *blockRef = nullptr;
    *valid = 0;
  }
  return 0;
}

}  // namespace VuZor
