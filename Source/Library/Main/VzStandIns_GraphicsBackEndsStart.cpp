// Stand-ins for the back ends' start, end, present and device-loss bodies, which do not exist on
// this platform: neither back end can start, so the graphics start-up takes the software renderer.
// A file of its own beside the dispatch list's stand-ins, which a test may replace with a mock.
#include "Windows/VzGraphicsHw.h"

#include "VzStandIns_Modules.h"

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
int Graphics_D3D9_ReleaseDeviceObjects() { return 0; }
int Graphics_D3D11_ReleaseDeviceObjects() { return 0; }
int Graphics_D3D9_PurgeSysMemTextureCache() { return 0; }
int Graphics_D3D9_PurgeSysMemSurfaceCache() { return 0; }
int Graphics_D3D9_SetDialogBoxMode(int) { return 0; }
}  // namespace VuZor
