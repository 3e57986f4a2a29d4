#include "RoDudUziFast.h"

namespace VuZor {

namespace {
bool g_fastLoops = true;
}

bool MemImg_SetFastLoops(bool on) {
  bool old = g_fastLoops;
  g_fastLoops = on;
  return old;
}

bool MemImg_FastPlain32(bool, int, int, bool, bool, bool, const uint8_t*, ptrdiff_t, uint8_t*, ptrdiff_t, int, int,
                        const MEMIMG_BLEND_CTX&) {
  return false;
}

}  // namespace VuZor
