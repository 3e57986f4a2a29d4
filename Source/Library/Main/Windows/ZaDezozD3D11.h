// The Direct3D 11 side of 3D models: the bodies of the model dispatch, the device vertex buffers of
// model bases and their per-model copies, the shared vertex writer and the upload scratch buffer.
#pragma once

#include <cstdint>

#include "ZaDezoz.h"

namespace VuZor {

// ---- Bodies of the model dispatch ---------------------------------------------------------------------
// Puts the bodies below into the dispatch's table; the back end's start calls it.
void Model_D3D11_RegisterBodies();
int Model_D3D11_SetMeshRenderState(MDL_MODEL* model);
void Model_D3D11_DrawMesh(MDL_MESH* mesh, int listIndex);
int Model_D3D11_ResetWorldMatrix();
int Model_D3D11_UpdateVertexBuffer(int modelHandle);
int Model_D3D11_SetupVertexBuffers(int baseHandle, int request, int async);
int Model_D3D11_CreateVertexBuffer(int modelHandle, int async);
int Model_D3D11_FreeBaseData(MDL_TRIANGLE_LIST_BASE* list);
int Model_D3D11_TerminateVertexBuffers(int baseHandle);
int Model_D3D11_TerminateOneVertexBuffer(int modelHandle);
int Model_D3D11_Terminate();

// ---- Vertices ------------------------------------------------------------------------------------------

// Bytes per vertex by normal-map flag and kind (kinds other than 1 and 2 take the rigid stride).
int Model_D3D11_GetVertexStride(int normalMap, int kind);
// Writes one vertex at *cursor in the model layout and advances the cursor. Colours are the mesh
// vertex's B, G, R, A bytes (stored R, G, B, A); blend indices are stored times 3. Everything from
// the texture coordinates on may be null.
void Model_D3D11_WriteVertex(uint8_t** cursor, const float* position, const float* normal, const uint8_t* diffuse,
                             const uint8_t* specular, const float* uv0, const float* uv1, const float* tangent,
                             const float* binormal, const uint8_t* blendIndices, const float* blendWeights,
                             const uint8_t* blendIndices2, const float* blendWeights2);

// The upload scratch buffer: 0 once it holds at least size bytes, -1 when it cannot be made.
int Model_D3D11_SetupCommonBuffer(int size);
struct MDL_D3D11_COMMON_BUFFER {
  uint8_t* Data;
  int Size;
};
extern MDL_D3D11_COMMON_BUFFER ModelD3D11CommonBuffer;

}  // namespace VuZor
