// Game whose frame steps meet memory running short, with this operator new in place of the
// ordinary one. VZ_FAIL_PASSES=FROM:COUNT makes the frame step (Scene_UpdateFrame, reached through
// the linker's wrap of it) that follows frame FROM + n (n below COUNT) fail the n-th allocation it
// asks for (0: its first), so that one run walks a step's allocations one by one; each is said on
// standard error. What the rest of the pass and the other threads ask for is left alone.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <new>

#include "shell/FrameLoop.h"

namespace {

struct Passes {
  long from = -1, count = 0;
  Passes() {
    const char* spec = std::getenv("VZ_FAIL_PASSES");
    if (!spec || std::sscanf(spec, "%ld:%ld", &from, &count) != 2) from = -1;
  }
};
const Passes g_passes;

thread_local bool g_inStep = false;  // this thread is in a frame step
long g_asked = 0;                    // allocations the step asked for so far

bool FailsNow() {
  if (!g_inStep) return false;
  const int64_t n = Scene_FramesRun() - g_passes.from;
  if (g_passes.from < 0 || n < 0 || n >= g_passes.count || g_asked++ != n) return false;
  std::fprintf(stderr, "FailingAllocationGame: allocation %lld of the step after frame %lld fails\n",
               static_cast<long long>(n), static_cast<long long>(Scene_FramesRun()));
  return true;
}

}  // namespace

extern "C" void __real__Z17Scene_UpdateFrameR10Game_Scene(Game_Scene& scene);

extern "C" void __wrap__Z17Scene_UpdateFrameR10Game_Scene(Game_Scene& scene) {
  struct Step {
    Step() {
      g_inStep = true;
      g_asked = 0;
    }
    ~Step() { g_inStep = false; }
  } step;
  __real__Z17Scene_UpdateFrameR10Game_Scene(scene);
}

[[gnu::noinline]] void* operator new(size_t size) {
  if (FailsNow()) throw std::bad_alloc();
  void* p = std::malloc(size ? size : 1);
  if (!p) throw std::bad_alloc();
  return p;
}
[[gnu::noinline]] void operator delete(void* p) noexcept { std::free(p); }
[[gnu::noinline]] void operator delete(void* p, size_t) noexcept { std::free(p); }
[[gnu::noinline]] void* operator new(size_t size, const std::nothrow_t&) noexcept {
  try {
    return operator new(size);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}
[[gnu::noinline]] void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
