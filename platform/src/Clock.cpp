// The layer's clocks: one nanosecond count, monotonic unless a test replaced it.
#include <errno.h>
#include <sys/prctl.h>
#include <time.h>

#include <atomic>

#include "vzplat/TestHooks.h"
#include "vzplat/WinBase.h"

namespace vzplat {

namespace {

std::atomic<ClockSource> g_source{nullptr};
std::atomic<uint64_t> g_virtualNow{0};
std::atomic<bool> g_sleepAdvances{false};

uint64_t VirtualNow() { return g_virtualNow.load(); }

uint64_t MonotonicNow() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<uint64_t>(ts.tv_sec) * 1000000000ull + static_cast<uint64_t>(ts.tv_nsec);
}

constexpr int64_t kFrequency = 1000000000;  // the performance counter counts nanoseconds

}  // namespace

void Clock_SetSource(ClockSource source) {
  g_sleepAdvances = false;
  g_source = source;
}

uint64_t Clock_NowNanoseconds() {
  ClockSource source = g_source.load();
  return source ? source() : MonotonicNow();
}

void Clock_UseVirtual(uint64_t startNs, bool sleepAdvances) {
  g_virtualNow = startNs;
  g_source = &VirtualNow;
  g_sleepAdvances = sleepAdvances;
}

void Clock_Advance(uint64_t ns) { g_virtualNow += ns; }

void Clock_UseReal() { Clock_SetSource(nullptr); }

// Sleep asks first: under a virtual clock that sleeps, the clock moves instead of the thread.
bool Clock_SleepIsVirtual(DWORD milliseconds) {
  if (!g_sleepAdvances || g_source.load() != &VirtualNow) return false;
  g_virtualNow += static_cast<uint64_t>(milliseconds) * 1000000ull;
  return true;
}

BOOL VzSleepUntilPerformanceCount(LONGLONG count) {
  const ClockSource source = g_source.load();
  if (source == &VirtualNow && g_sleepAdvances) {
    for (uint64_t now = g_virtualNow.load(); static_cast<LONGLONG>(now) < count;)
      if (g_virtualNow.compare_exchange_weak(now, static_cast<uint64_t>(count))) break;
    return TRUE;
  }
  if (source) return FALSE;
  if (count <= 0) return TRUE;
  // The kernel may wake a sleeper up to its timer slack (50 µs by default) late; a thread that
  // sleeps to deadlines asks for exact ones.
  static thread_local bool exact = false;
  if (!exact) {
    prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
    exact = true;
  }
  timespec at;
  at.tv_sec = static_cast<time_t>(count / kFrequency);
  at.tv_nsec = static_cast<long>(count % kFrequency);
  while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &at, nullptr) == EINTR) {
  }
  return TRUE;
}

DWORD GetTickCount() { return static_cast<DWORD>(Clock_NowNanoseconds() / 1000000ull); }

DWORD timeGetTime() { return static_cast<DWORD>(Clock_NowNanoseconds() / 1000000ull); }

MMRESULT timeBeginPeriod(UINT period) { return period == 0 ? TIMERR_NOCANDO : TIMERR_NOERROR; }
MMRESULT timeEndPeriod(UINT period) { return period == 0 ? TIMERR_NOCANDO : TIMERR_NOERROR; }

BOOL QueryPerformanceCounter(LARGE_INTEGER* count) {
  if (!count) return FALSE;
  count->QuadPart = static_cast<LONGLONG>(Clock_NowNanoseconds());
  return TRUE;
}

BOOL QueryPerformanceFrequency(LARGE_INTEGER* frequency) {
  if (!frequency) return FALSE;
  frequency->QuadPart = kFrequency;
  return TRUE;
}

}  // namespace vzplat
