// Whether the vector loops run: kept apart from them, as this file is compiled for any processor.
#include "RoDudUziFast.h"

namespace VuZor {

namespace {
bool g_fastLoops = true;
bool g_wideLoops = true;

bool Avx2Present() {
  __builtin_cpu_init();  // may run before the processor check's own start-up
  static const bool avx2 = __builtin_cpu_supports("avx2");
  return avx2;
}
bool Avx512BwPresent() {
  __builtin_cpu_init();
  static const bool avx512 = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw");
  return avx512;
}
}  // namespace

bool MemImg_FastLoopsOn = Avx2Present();
bool MemImg_WideLoopsOn = Avx2Present() && Avx512BwPresent();

namespace {
void Update() {
  MemImg_FastLoopsOn = g_fastLoops && Avx2Present();
  MemImg_WideLoopsOn = MemImg_FastLoopsOn && g_wideLoops && Avx512BwPresent();
}
}  // namespace

bool MemImg_FastLoopsUsable() { return g_fastLoops && Avx2Present(); }

bool MemImg_SetFastLoops(bool on) {
  const bool old = g_fastLoops;
  g_fastLoops = on;
  Update();
  return old;
}

bool MemImg_FastAddSolidUsable() { return g_wideLoops && Avx512BwPresent(); }
bool MemImg_FastAlpha512Usable() { return g_wideLoops && Avx512BwPresent(); }
bool MemImg_FastCopy512Usable() { return g_wideLoops && Avx512BwPresent(); }

bool MemImg_SetWideLoops(bool on) {
  const bool old = g_wideLoops;
  g_wideLoops = on;
  Update();
  return old;
}

}  // namespace VuZor
