// Whether the vector loops run: kept apart from them, as this file is compiled for any processor.
#include "RoDudUziFast.h"

namespace VuZor {

namespace {
bool g_fastLoops = true;
}

bool MemImg_FastLoopsUsable() {
  static const bool avx2 = __builtin_cpu_supports("avx2");
  return g_fastLoops && avx2;
}

bool MemImg_SetFastLoops(bool on) {
  const bool old = g_fastLoops;
  g_fastLoops = on;
  return old;
}

}  // namespace VuZor
