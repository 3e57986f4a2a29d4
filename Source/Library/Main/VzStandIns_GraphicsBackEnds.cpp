// Stand-ins for the Direct3D back ends' bodies, which do not exist on this platform: each answers
// as a back end without a device. Kept in a file of their own so that a test can supply its own.
#include "Windows/VzGraphicsHw.h"

#include "VzStandIns_Modules.h"

namespace VuZor {

int Graphics_D3D9_HasDevice() { return 0; }
int Graphics_D3D11_HasDevice() { return 0; }
int Graphics_D3D9_CreateOrigImageTexture(GRAPH_ORIG_IMAGE*, int) { return -1; }
int Graphics_D3D11_CreateOrigImageTexture(GRAPH_ORIG_IMAGE*, int) { return -1; }
int Graphics_D3D9_ReleaseOrigImageTextures(GRAPH_ORIG_IMAGE*) { return 0; }
int Graphics_D3D11_ReleaseOrigImageTextures(GRAPH_ORIG_IMAGE*) { return 0; }
int Graphics_D3D9_CheckBlockFormatConversion(GRAPH_ORIG_IMAGE*, int, int*, int, int*) { return 0; }
int Graphics_D3D11_CheckBlockFormatConversion(GRAPH_ORIG_IMAGE*, int, int*, int, int*) { return 0; }
int Graphics_D3D9_FillGraph(GRAPH_RECORD*, int, int, int, int, int) { return -1; }
int Graphics_D3D11_FillGraph(GRAPH_RECORD*, int, int, int, int, int) { return -1; }
int Graphics_D3D9_UpdateDrawScreenFlag() { return 0; }
int Graphics_D3D11_UpdateDrawScreenFlag() { return 0; }
int Graphics_D3D9_SetShaderRenderTarget(int, int, int, int) { return -1; }
int Graphics_D3D11_SetShaderRenderTarget(int, int, int, int) { return -1; }
int Graphics_D3D9_GetRenderTargetSlotCount() { return 4; }
int Graphics_D3D11_GetRenderTargetSlotCount() { return 8; }

}  // namespace VuZor

namespace VuZor {
int Graphics_D3D9_FlushVertexBatch(int) { return 0; }
int Graphics_D3D11_FlushVertexBatch(int, int) { return 0; }
int Graphics_D3D9_UpdateDiffuseColor() { return -1; }
int Graphics_D3D11_UpdateDiffuseColor() { return -1; }
int Graphics_D3D9_SetDrawAddColor(int, int, int) { return -1; }
int Graphics_D3D11_SetDrawAddColor(int, int, int) { return -1; }
int Graphics_D3D9_SetDrawMode(int) { return -1; }
int Graphics_D3D11_SetDrawMode(int) { return -1; }
int Graphics_D3D9_SetMaxAnisotropy(int) { return -1; }
int Graphics_D3D9_SetTextureAddressModeUV(int, int, int) { return -1; }
int Graphics_D3D11_SetTextureAddressModeUV(int, int, int) { return -1; }
int Graphics_D3D9_SetFogEnable(int) { return -1; }
int Graphics_D3D11_SetFogEnable(int) { return -1; }
int Graphics_D3D9_ApplyFogEnable() { return -1; }
int Graphics_D3D11_ApplyFogEnable() { return -1; }
int Graphics_D3D9_SetFogMode(int) { return -1; }
int Graphics_D3D11_SetFogMode(int) { return -1; }
int Graphics_D3D9_SetFogColor(uint32_t) { return -1; }
int Graphics_D3D11_SetFogColor(uint32_t) { return -1; }
int Graphics_D3D9_SetFogStartEnd(float, float) { return -1; }
int Graphics_D3D11_SetFogStartEnd(float, float) { return -1; }
int Graphics_D3D9_SetBlendGraph(GRAPH_RECORD*, int, int, int) { return -1; }
int Graphics_D3D11_ApplyBlendGraph(GRAPH_RECORD*, int, int, int) { return -1; }
}  // namespace VuZor

namespace VuZor {
int Graphics_D3D9_SetWorldMatrix(const MATRIX_F*) { return -1; }
int Graphics_D3D11_SetWorldMatrixEntry(const MATRIX_F*) { return -1; }
int Graphics_D3D9_SetViewMatrixEntry(const MATRIX_F*) { return -1; }
int Graphics_D3D11_SetViewMatrixEntry(const MATRIX_F*) { return -1; }
int Graphics_D3D11_SetWorldMatrix(const MATRIX_F*) { return -1; }
int Graphics_D3D9_SetViewMatrix(const MATRIX_F*) { return -1; }
int Graphics_D3D11_SetViewMatrix(const MATRIX_F*) { return -1; }
int Graphics_D3D9_ApplyProjectionMatrix(const MATRIX_F*) { return -1; }
int Graphics_D3D11_ApplyProjectionMatrix(const MATRIX_F*) { return -1; }
int Graphics_D3D9_SetTextureTransform(int, const MATRIX_F*, int) { return -1; }
int Graphics_D3D11_SetTextureTransform(int, const MATRIX_F*, int) { return -1; }
int Graphics_D3D9_SetDrawArea(int, int, int, int) { return -1; }
int Graphics_D3D11_SetDrawArea(int, int, int, int) { return -1; }
}  // namespace VuZor

namespace VuZor {
// Start, end, present and device loss of the back ends: neither can start here.
int Graphics_D3D11_InitEntry() { return StandIns_Report("Graphics_D3D11_InitEntry", -1); }
int Graphics_D3D9_InitEntry() { return StandIns_Report("Graphics_D3D9_InitEntry", -1); }
int Graphics_D3D11_AfterStartup() { return -1; }
int Graphics_D3D9_AfterStartup() { return -1; }
int Graphics_D3D11_Terminate() { return 0; }
void Graphics_D3D9_Shutdown() {}
int Graphics_D3D9_RestoreOrChangeSetup(int, int, int, int, int) { return -1; }
int Graphics_D3D11_RestoreOrChangeSetup(int, int, int, int, int) { return -1; }
int Graphics_D3D9_ScreenFlip() { return -1; }
int Graphics_D3D11_ScreenFlip() { return -1; }
int Graphics_D3D9_EndSceneIfOpen() { return 0; }
int Graphics_D3D9_DeviceTestCooperativeLevel() { return 0; }
int Graphics_D3D9_ReleaseDeviceObjects() { return 0; }
int Graphics_D3D11_ReleaseDeviceObjects() { return 0; }
int Graphics_D3D9_PurgeSysMemTextureCache() { return 0; }
int Graphics_D3D9_PurgeSysMemSurfaceCache() { return 0; }
int Graphics_D3D9_SetDialogBoxMode(int) { return 0; }
int Graphics_D3D9_DeviceSetDialogBoxMode(int) { return 0; }
int Graphics_D3D9_ReapplyUserBlendState() { return 0; }
int Graphics_D3D11_ReapplyUserBlendState() { return 0; }
}  // namespace VuZor
