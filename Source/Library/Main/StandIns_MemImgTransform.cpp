// Stand-in of the four-corner transform blit until its kernel is built: draws nothing.
#include "RoDudUzi.h"

namespace VuZor {

int MemImg_DrawTransform(MEMIMG*, const MEMIMG*, const int*, int, const MEMIMG*) { return 0; }

}  // namespace VuZor
