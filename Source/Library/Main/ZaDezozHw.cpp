// The model dispatch: every per-API step of the model module goes to the body of the back end in use.
#include "ZaDezoz.h"

#include "Windows/VzGraphicsHw.h"

namespace VuZor {

// Each back end registers its bodies when it starts.
MDL_HW_BODIES ModelHwBodies[3] = {};

namespace {
// Read afresh on each call, so a change of API takes effect at once. Entry 0 of ModelHwBodies is
// never handed out; API types other than 1 and 2 give null.
const MDL_HW_BODIES* Bodies() {
  const int api = GRAPHICS_API_TYPE;
  return api == 1 || api == 2 ? &ModelHwBodies[api] : nullptr;
}
}  // namespace

// Returns from the enclosing function, so nothing placed after it would run. A result of 0 may
// come from the body or mean that no back end or no such body is registered; callers cannot tell
// these apart.
#define MDL_DISPATCH(member, ...)                        \
  do {                                                   \
    const MDL_HW_BODIES* b = Bodies();                   \
    return b && b->member ? b->member(__VA_ARGS__) : 0; \
  } while (0)

int Model_HwSetMeshRenderState(MDL_MODEL* model) { MDL_DISPATCH(SetMeshRenderState, model); }

// Written out because the macro returns a value, which a void function cannot do.
void Model_HwDrawMesh(MDL_MESH* mesh, int listIndex) {
  const MDL_HW_BODIES* b = Bodies();
  if (b && b->DrawMesh) b->DrawMesh(mesh, listIndex);
}

int Model_HwResetWorldMatrix() { MDL_DISPATCH(ResetWorldMatrix); }
int Model_HwUpdateVertexBuffer(int modelHandle) { MDL_DISPATCH(UpdateVertexBuffer, modelHandle); }
int Model_HwSetupVertexBuffers(int baseHandle, int request, int async) {
  MDL_DISPATCH(SetupVertexBuffers, baseHandle, request, async);
}
int Model_HwCreateVertexBuffer(int modelHandle, int async) { MDL_DISPATCH(CreateVertexBuffer, modelHandle, async); }
int Model_HwNoOp(MDL_MODEL_BASE*) { return 0; }
int Model_HwFreeBaseData(MDL_TRIANGLE_LIST_BASE* list) { MDL_DISPATCH(FreeBaseData, list); }
int Model_HwTerminateVertexBuffers(int baseHandle) { MDL_DISPATCH(TerminateVertexBuffers, baseHandle); }
int Model_HwTerminateOneVertexBuffer(int modelHandle) { MDL_DISPATCH(TerminateOneVertexBuffer, modelHandle); }
int Model_HwTerminate() { MDL_DISPATCH(Terminate); }

void Model_CountDrawCall() {
  const MDL_HW_BODIES* b = Bodies();
  if (b && b->CountDrawCall) b->CountDrawCall();
}

// Without a registered body the answer is 0, so the shaders count as not ready.
int Graphics_BuiltinShadersReady() { MDL_DISPATCH(BuiltinShadersReady); }

}  // namespace VuZor
