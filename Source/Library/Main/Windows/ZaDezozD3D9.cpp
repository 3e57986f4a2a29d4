// The Direct3D 9 bodies of the model dispatch's small operations.
#include "ZaDezozD3D9.h"
#include "ZaDezozD3D9Private.h"

#include "RoVirozeruD3D9Pipeline.h"
#include "RoVirozeruLight.h"
#include "RoVirozeruMatrix.h"
#include "RoVirozeruScreen.h"
#include "RoVirozeruState.h"
#include "VeRiru.h"
#include "VzMemory.h"

namespace VuZor {

// The entries are matched to the dispatch's members by position, so their order must follow that
// structure, and an operation without a body here needs its nullptr to hold the place.
void Model_D3D9_RegisterBodies() {
  ModelHwBodies[1] = {Model_D3D9_SetMeshRenderState,
                      Model_D3D9_DrawMesh,
                      nullptr,  // the world matrix is the drawing's own
                      Model_D3D9_UpdateVertexBuffer,
                      Model_D3D9_SetupVertexBuffers,
                      Model_D3D9_CreateVertexBuffer,
                      Model_D3D9_FreeBaseData,
                      Model_D3D9_TerminateVertexBuffers,
                      Model_D3D9_TerminateOneVertexBuffer,
                      nullptr,  // no common buffer to free
                      [] { ++D3D9Front.drawCalls; },
                      Model_D3D9_BuiltinShadersReady};
}

int Model_D3D9_BuiltinShadersReady() { return D3D9Front.shadersAvailable ? 1 : 0; }

// Sets the states that hold for the whole model, ahead of its meshes' own material and stage
// states.
int Model_D3D9_SetMeshRenderState(MDL_MODEL* model) {
  const bool userLayer = ModelState.UseUserShaders && Graphics_BuiltinShadersReady();
  // 13 is 5 with bit 3 added (8 + 5), so user shaders switch on one more layer of constants.
  Graphics_D3D9_ShaderConstSetLayerMask(&D3D9ShaderConstants, userLayer ? 13 : 5);
  // The pending mark keeps a second model from beginning the mask again before it has ended.
  if (Mask_IsInEffect() && !MaskState.pendingEnd) {
    // Ended with the next present or draw-target change, after all of the model's meshes.
    const int* a = DrawState.drawArea;
    Mask_BeginDraw(a[0], a[1], a[2], a[3]);
    MaskState.pendingEnd = 1;
  }
  // Primitives still queued must go out before the model's states replace those they were queued
  // under.
  Graphics_FlushPrimitives();
  Graphics_RefreshLightList();
  // The software path skips setting an identity world matrix while this flag is 1; a stale 1 would
  // draw its vertices under another matrix.
  ModelState.D3D9WorldIdentity = 0;
  Graphics_D3D9_BeginSceneIfNeeded();
  Graphics_D3D9_StateSetDepthEnable(model->DepthEnable);
  Graphics_D3D9_StateSetDepthWrite(model->DepthWrite);
  Graphics_D3D9_StateSetDepthFunc(model->DepthFunc);
  // The cast keeps a negative bias as its two's complement bits: -1 becomes 0xFFFFFFFF.
  Graphics_D3D9_StateSetDepthBias(static_cast<uint32_t>(model->DepthBias));
  Graphics_D3D9_StateSetShadeMode(D3DSHADE_GOURAUD);
  Graphics_ApplyFogEnable();
  for (int sampler = 0; sampler < 3; ++sampler) Graphics_D3D9_StateSetMaxAnisotropy(model->MaxAnisotropy, sampler);
  Graphics_D3D9_StateSetFillMode(model->Wireframe ? D3DFILL_WIREFRAME : D3DFILL_SOLID);
  Model_EnterModelMatrices();
  D3D9State.drawMode = 3;
  D3D9DrawSettings.alphaTestFunc = -1;
  D3D9DrawSettings.alphaTestRef = 0;
  D3D9State.changed = 1;
  Model_D3D9_WriteTintRegister(model);
  return 0;
}

// Fills one pixel constant register: x is 1 when colour is multiplied by alpha, and y, z, w are
// the added colour scaled from 0..255, so 51 becomes 0.2. The colour comes from the draw state,
// not from a material.
void Model_D3D9_WriteTintRegister(const MDL_MODEL* model) {
  const DRAW_STATE& d = DrawState;
  const float tint[4] = {model->MulAlphaToColor ? 1.0f : 0.0f, static_cast<float>(d.addColor[0]) / 255.0f,
                         static_cast<float>(d.addColor[1]) / 255.0f, static_cast<float>(d.addColor[2]) / 255.0f};
  Graphics_D3D9_SetPixelConstants(22, tint, 1);
}

// Frees the software vertex copy and the outline vertices. Both pointers are cleared because the
// drawing tests the copy's for null, and a stale one would be drawn from.
int Model_D3D9_FreeBaseData(MDL_TRIANGLE_LIST_BASE* list) {
  Memory_Free(list->ApiA.SoftwareVertices);
  list->ApiA.SoftwareVertices = nullptr;
  Memory_Free(list->ApiB);
  list->ApiB = nullptr;
  return 0;
}

}  // namespace VuZor
