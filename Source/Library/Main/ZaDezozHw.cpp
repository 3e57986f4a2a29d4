// The model dispatch: every per-API step of the model module goes to the body of the back end in use.
#include "ZaDezoz.h"

#include "Windows/RoVirozeruD3D11Pipeline.h"
#include "Windows/RoVirozeruD3D9Pipeline.h"
#include "Windows/VzGraphicsHw.h"
#include "Windows/ZaDezozD3D11.h"
#include "Windows/ZaDezozD3D9.h"

namespace VuZor {

int Model_HwSetMeshRenderState(MDL_MODEL* model) {
  switch (GRAPHICS_API_TYPE) {
    case 1: return Model_D3D9_SetMeshRenderState(model);
    case 2: return Model_D3D11_SetMeshRenderState(model);
    default: return 0;
  }
}

void Model_HwDrawMesh(MDL_MESH* mesh, int listIndex) {
  switch (GRAPHICS_API_TYPE) {
    case 1: Model_D3D9_DrawMesh(mesh, listIndex); break;
    case 2: Model_D3D11_DrawMesh(mesh, listIndex); break;
    default: break;
  }
}

int Model_HwResetWorldMatrix() { return GRAPHICS_API_TYPE == 2 ? Model_D3D11_ResetWorldMatrix() : 0; }

int Model_HwUpdateVertexBuffer(int modelHandle) {
  switch (GRAPHICS_API_TYPE) {
    case 1: return Model_D3D9_UpdateVertexBuffer(modelHandle);
    case 2: return Model_D3D11_UpdateVertexBuffer(modelHandle);
    default: return 0;
  }
}

int Model_HwSetupVertexBuffers(int baseHandle, int request, int async) {
  switch (GRAPHICS_API_TYPE) {
    case 1: return Model_D3D9_SetupVertexBuffers(baseHandle, request, async);
    case 2: return Model_D3D11_SetupVertexBuffers(baseHandle, request, async);
    default: return 0;
  }
}

int Model_HwCreateVertexBuffer(int modelHandle, int async) {
  switch (GRAPHICS_API_TYPE) {
    case 1: return Model_D3D9_CreateVertexBuffer(modelHandle, async);
    case 2: return Model_D3D11_CreateVertexBuffer(modelHandle, async);
    default: return 0;
  }
}

int Model_HwNoOp(MDL_MODEL_BASE*) { return 0; }

int Model_HwFreeBaseData(MDL_TRIANGLE_LIST_BASE* list) {
  switch (GRAPHICS_API_TYPE) {
    case 1: return Model_D3D9_FreeBaseData(list);
    case 2: return Model_D3D11_FreeBaseData(list);
    default: return 0;
  }
}

int Model_HwTerminateVertexBuffers(int baseHandle) {
  switch (GRAPHICS_API_TYPE) {
    case 1: return Model_D3D9_TerminateVertexBuffers(baseHandle);
    case 2: return Model_D3D11_TerminateVertexBuffers(baseHandle);
    default: return 0;
  }
}

int Model_HwTerminateOneVertexBuffer(int modelHandle) {
  switch (GRAPHICS_API_TYPE) {
    case 1: return Model_D3D9_TerminateOneVertexBuffer(modelHandle);
    case 2: return Model_D3D11_TerminateOneVertexBuffer(modelHandle);
    default: return 0;
  }
}

int Model_HwTerminate() { return GRAPHICS_API_TYPE == 2 ? Model_D3D11_Terminate() : 0; }

void Model_CountDrawCall() {
  if (GRAPHICS_API_TYPE == 2) ++D3D11Front.drawCalls;
  else if (GRAPHICS_API_TYPE == 1) ++D3D9Front.drawCalls;
}

int Graphics_BuiltinShadersReady() {
  switch (GRAPHICS_API_TYPE) {
    case 1: return D3D9Front.shadersAvailable ? 1 : 0;
    case 2: return D3D11Front.shadersAvailable ? 1 : 0;
    default: return 0;
  }
}

}  // namespace VuZor
