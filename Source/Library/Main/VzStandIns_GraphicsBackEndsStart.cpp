// Stand-ins for the Direct3D 9 back end's start, end, present and device-loss bodies, which do not
// exist on this platform: it cannot start, so the graphics start-up takes Direct3D 11 or the
// software renderer.
// A file of its own beside the dispatch list's stand-ins, which a test may replace with a mock.
#include "Windows/VzGraphicsHw.h"

#include "VzStandIns_Modules.h"

namespace VuZor {
// Start, end, present and device loss of Direct3D 9: it cannot start here.
int Graphics_D3D9_InitEntry() { return StandIns_Report("Graphics_D3D9_InitEntry", -1); }
int Graphics_D3D9_AfterStartup() { return -1; }
void Graphics_D3D9_Shutdown() {}
int Graphics_D3D9_RestoreOrChangeSetup(int, int, int, int, int) { return -1; }
int Graphics_D3D9_ScreenFlip() { return -1; }
int Graphics_D3D9_ReleaseDeviceObjects() { return 0; }
int Graphics_D3D9_SetDialogBoxMode(int) { return 0; }
}  // namespace VuZor
