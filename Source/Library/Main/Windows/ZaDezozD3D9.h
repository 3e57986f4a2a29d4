// The Direct3D 9 side of 3D models: the bodies of the model dispatch.
#pragma once

#include "ZaDezoz.h"

namespace VuZor {

int Model_D3D9_SetMeshRenderState(MDL_MODEL* model);
void Model_D3D9_DrawMesh(MDL_MESH* mesh, int listIndex);
int Model_D3D9_UpdateVertexBuffer(int modelHandle);
int Model_D3D9_SetupVertexBuffers(int baseHandle, int request, int async);
int Model_D3D9_CreateVertexBuffer(int modelHandle, int async);
int Model_D3D9_FreeBaseData(MDL_TRIANGLE_LIST_BASE* list);
int Model_D3D9_TerminateVertexBuffers(int baseHandle);
int Model_D3D9_TerminateOneVertexBuffer(int modelHandle);
int Model_D3D9_BuiltinShadersReady();

}  // namespace VuZor
