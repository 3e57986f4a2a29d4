// Stand-ins for bodies of the Direct3D 9 back end that its texture and pixel parts define: each
// answers as a back end with nothing to do.
// A file of its own beside the dispatch list's stand-ins, which a test may replace with a mock.
#include "Windows/VzGraphicsHw.h"

#include "Windows/RoVirozeruD3D9.h"

namespace VuZor {
int Graphics_D3D9_ReleaseSysMemCacheObjects() { return 0; }
int Graphics_D3D9_RecreateSysMemCacheObjects() { return 0; }
}  // namespace VuZor
