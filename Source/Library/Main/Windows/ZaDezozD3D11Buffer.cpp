// Model vertex buffers on Direct3D 11: the groups of a model base, the per-model copies that shapes
// deform, and their release.
#include "ZaDezozD3D11.h"

namespace VuZor {

int Model_D3D11_SetupVertexBuffers(int, int, int) { return 0; }
int Model_D3D11_UpdateVertexBuffer(int) { return 0; }
int Model_D3D11_CreateVertexBuffer(int, int) { return 0; }
int Model_D3D11_FreeBaseData(MDL_TRIANGLE_LIST_BASE*) { return 0; }
int Model_D3D11_TerminateVertexBuffers(int) { return 0; }
int Model_D3D11_TerminateOneVertexBuffer(int) { return 0; }

}  // namespace VuZor
