// Whether the vector loops run: kept apart from them, as this file is compiled for any processor.
#include "RoDudUziFast.h"

namespace VuZor {

namespace {
bool g_fastLoops = true;
bool g_wideLoops = true;
}  // namespace

bool MemImg_FastLoopsUsable() {
  static const bool avx2 = __builtin_cpu_supports("avx2");
  return g_fastLoops && avx2;
}

bool MemImg_SetFastLoops(bool on) {
  const bool old = g_fastLoops;
  g_fastLoops = on;
  return old;
}

namespace {
bool Avx512BwPresent() {
  static const bool avx512 = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw");
  return avx512;
}
}  // namespace

bool MemImg_FastAddSolidUsable() { return g_wideLoops && Avx512BwPresent(); }
bool MemImg_FastAlpha512Usable() { return g_wideLoops && Avx512BwPresent(); }
bool MemImg_FastCopy512Usable() { return g_wideLoops && Avx512BwPresent(); }

bool MemImg_SetWideLoops(bool on) {
  const bool old = g_wideLoops;
  g_wideLoops = on;
  return old;
}

}  // namespace VuZor
