// The Direct3D 11 bodies of the model dispatch's small operations, the vertex writer and the upload
// scratch buffer.
#include <cstring>

#include "RoVirozeruD3D11.h"
#include "RoVirozeruD3D11Pipeline.h"
#include "RoVirozeruLight.h"
#include "RoVirozeruMatrix.h"
#include "RoVirozeruScreen.h"
#include "RoVirozeruState.h"
#include "VzGraphicsHw.h"
#include "VzLog.h"
#include "VzMemory.h"
#include "ZaDezozD3D11.h"

namespace VuZor {

// Supplies the Direct3D 11 side of model drawing as a row of functions that the dispatch table
// calls. Model_D3D11_SetMeshRenderState loads a model's depth, fog and fill settings into the
// shared state. Model_D3D11_WriteVertex packs vertices whose size Model_D3D11_GetVertexStride
// gives, so the two must change together. This scratch buffer is shared, grows on demand and is
// released by Model_D3D11_Terminate.
MDL_D3D11_COMMON_BUFFER ModelD3D11CommonBuffer;

void Model_D3D11_RegisterBodies() {
  // The entries are matched by position, so their order must follow the members of the dispatch
  // type. The last two count draw calls and report whether shaders are available.
  ModelHwBodies[2] = {Model_D3D11_SetMeshRenderState,
                      Model_D3D11_DrawMesh,
                      Model_D3D11_ResetWorldMatrix,
                      Model_D3D11_UpdateVertexBuffer,
                      Model_D3D11_SetupVertexBuffers,
                      Model_D3D11_CreateVertexBuffer,
                      Model_D3D11_FreeBaseData,
                      Model_D3D11_TerminateVertexBuffers,
                      Model_D3D11_TerminateOneVertexBuffer,
                      Model_D3D11_Terminate,
                      [] { ++D3D11Front.drawCalls; },
                      [] { return D3D11Front.shadersAvailable ? 1 : 0; }};
}

int Model_D3D11_SetMeshRenderState(MDL_MODEL* model) {
  // Primitives still waiting must be drawn before the states change, or they would take on the
  // model's settings.
  Graphics_FlushPrimitives();
  Graphics_RefreshLightList();
  ModelState.D3D9WorldIdentity = 0;
  Graphics_D3D11_StateSetDepthEnable(model->DepthEnable);
  Graphics_D3D11_StateSetDepthWrite(model->DepthWrite);
  Graphics_D3D11_StateSetDepthFunc(model->DepthFunc);
  Graphics_D3D11_StateSetDepthBias(model->DepthBias);
  Graphics_ApplyFogEnable();
  for (int sampler = 0; sampler < 3; ++sampler) Graphics_D3D11_StateSetMaxAnisotropy(model->MaxAnisotropy, sampler);
  // In Direct3D 11 a fill mode of 2 is wireframe and 3 is solid.
  Graphics_D3D11_StateSetFillMode(model->Wireframe ? 2 : 3);
  Model_EnterModelMatrices();
  D3D11State.samplingMode = 3;
  D3D11DrawSettings.alphaTestMode = -1;
  D3D11DrawSettings.alphaTestRef = 0;
  // The fields above are written directly, so the change marks are raised by hand.
  D3D11State.changed = 1;
  D3D11DrawSettings.pipelineDirty = 1;
  Graphics_D3D11_StateSetMulAlphaToColor(model->MulAlphaToColor);
  return 0;
}

int Model_D3D11_ResetWorldMatrix() {
  Graphics_D3D11_SetWorldMatrix(&TransformState.worldF);
  return 0;
}

int Model_D3D11_Terminate() {
  Memory_Free(ModelD3D11CommonBuffer.Data);
  // Pointer and size are cleared together, so a later Model_D3D11_SetupCommonBuffer allocates
  // again.
  ModelD3D11CommonBuffer.Data = nullptr;
  ModelD3D11CommonBuffer.Size = 0;
  return 0;
}

int Model_D3D11_SetupCommonBuffer(int size) {
  MDL_D3D11_COMMON_BUFFER& b = ModelD3D11CommonBuffer;
  if (size <= b.Size) return 0;
  // Growing does not keep the contents, and after a failed allocation the buffer is empty with
  // size 0. Callers must fetch the Data pointer again after each setup.
  Memory_Free(b.Data);
  b.Data = nullptr;
  b.Size = 0;
  // Adds 16384 bytes of room and rounds up to a multiple of 16, so small increases do not
  // reallocate: 1000 gives 17392.
  const int grown = (size + 16399) / 16 * 16;
  b.Data = static_cast<uint8_t*>(VZ_ALLOC(MODEL_MODULE_D3D11, static_cast<size_t>(grown)));
  if (!b.Data) {
    Log_AddFormatUtf16(u"モデル処理用の汎用バッファの作成に失敗しました( サイズ %d byte )\n", grown);
    return -1;
  }
  b.Size = grown;
  return 0;
}

int Model_D3D11_GetVertexStride(int normalMap, int kind) {
  // The 64 bytes are position 12, normal 12, colours 8 and four pairs of 8. Tangent and binormal
  // add 24, and each set of four bones adds 4 for indices and 16 for weights.
  const int base = normalMap ? 88 : 64;
  if (kind == MDL_VERTEX_4BONE) return base + 20;
  if (kind == MDL_VERTEX_8BONE) return base + 40;
  return base;
}

// Copies the fields without gaps and moves the cursor past them. Null tangent, binormal or blend
// pointers leave their bytes out, so the caller must pass exactly those that fit the stride in
// use.
void Model_D3D11_WriteVertex(uint8_t** cursor, const float* position, const float* normal, const uint8_t* diffuse,
                             const uint8_t* specular, const float* uv0, const float* uv1, const float* tangent,
                             const float* binormal, const uint8_t* blendIndices, const float* blendWeights,
                             const uint8_t* blendIndices2, const float* blendWeights2) {
  uint8_t* p = *cursor;
  const auto put = [&p](const void* data, size_t size) {
    std::memcpy(p, data, size);
    p += size;
  };
  put(position, 12);
  put(normal, 12);
  // The mesh keeps B, G, R, A; the input layout reads R, G, B, A.
  const uint8_t colors[8] = {diffuse[2], diffuse[1], diffuse[0], diffuse[3],
                             specular[2], specular[1], specular[0], specular[3]};
  put(colors, 8);
  static const float kZero[2] = {0.0f, 0.0f};
  static const float kOne[2] = {1.0f, 1.0f};
  const float* t0 = uv0 ? uv0 : kZero;
  // Without a second set of texture coordinates the first is repeated, so the size stays the same.
  const float* t1 = uv1 ? uv1 : t0;
  put(t0, 8);
  // Each pair is filled up to four floats with ones.
  put(kOne, 8);
  put(t1, 8);
  put(kOne, 8);
  if (tangent) put(tangent, 12);
  if (binormal) put(binormal, 12);
  // Each bone takes three rows of the bone constants: the index names the first.
  const auto putIndices = [&put](const uint8_t* indices) {
    // The row number is stored in one byte, so a bone index may be at most 85, which gives row
    // 255.
    const uint8_t rows[4] = {static_cast<uint8_t>(indices[0] * 3), static_cast<uint8_t>(indices[1] * 3),
                             static_cast<uint8_t>(indices[2] * 3), static_cast<uint8_t>(indices[3] * 3)};
    put(rows, 4);
  };
  if (blendIndices) putIndices(blendIndices);
  if (blendWeights) put(blendWeights, 16);
  if (blendIndices2) putIndices(blendIndices2);
  if (blendWeights2) put(blendWeights2, 16);
  *cursor = p;
}

}  // namespace VuZor
