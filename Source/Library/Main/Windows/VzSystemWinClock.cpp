// The library's clocks: milliseconds, microseconds, the raw performance counter with 128-bit
// scaling, and the local date and time. Kept apart from start-up so that modules needing only the
// time do not pull the whole start-up sequence into a program.
#include "VzSystemWin.h"

#include "VzBase.h"
#include "VzWinAPI.h"

namespace VuZor {

namespace {
// Stays 0 until System_SetupPerformanceCounter has run. The conversions below divide by it or
// multiply with it, so they mean something only after that step.
int64_t g_frequency;     // performance-counter frequency read at start-up
int g_hasCounter;        // the counter exists (frequency not 0)
}  // namespace

int64_t System_GetPerformanceFrequency() { return g_frequency; }

// The record starts zeroed, so a system without QueryPerformanceFrequency leaves the frequency 0
// and g_hasCounter 0. The clocks then fall back to timeGetTime.
int System_SetupPerformanceCounter() {
  WinAPI_LoadOnFirstUse();
  LARGE_INTEGER frequency{};
  if (WinAPIData.QueryPerformanceFrequency) WinAPIData.QueryPerformanceFrequency(&frequency);
  g_frequency = frequency.QuadPart;
  g_hasCounter = frequency.QuadPart != 0;
  return 0;
}

// The mask drops the top bit, so a count is never negative and cannot be taken for the -1 of a
// missing timer. It starts again from 0 after 2^31 ms, about 24.8 days, so compare times by their
// difference.
int System_GetMillisecondCount() {
  WinAPI_LoadOnFirstUse();
  if (!WinAPIData.WinmmModule || !WinAPIData.timeGetTime) return -1;
  return static_cast<int>(WinAPIData.timeGetTime() & 0x7FFFFFFFu);
}

// Computes count * 1000000 / frequency. At 10,000,000 ticks a second a count of 25,000,000 gives
// 2,500,000. The product needs 128 bits: at that rate 64 bits would overflow after about 21 days
// of counting.
int64_t System_GetMicrosecondCount() {
  WinAPI_LoadOnFirstUse();
  if (g_hasCounter && WinAPIData.QueryPerformanceCounter) {
    LARGE_INTEGER count{};
    WinAPIData.QueryPerformanceCounter(&count);
    uint32_t product[4];
    Base_Multiply128(static_cast<uint64_t>(count.QuadPart), 1000000, product);
    uint64_t result = 0;
    Base_Divide128(product, static_cast<uint64_t>(g_frequency), &result);
    return static_cast<int64_t>(result);
  }
  // Widened to 64 bits before the multiplication, since milliseconds times 1000 soon exceed 32
  // bits. The value still wraps with the 32-bit timer, after about 49.7 days.
  if (WinAPIData.timeGetTime) return static_cast<int64_t>(WinAPIData.timeGetTime()) * 1000;
  return -1;
}

// The unit is counter ticks when the counter exists and milliseconds when timeGetTime stands in
// for it.
int64_t System_GetPerformanceCount() {
  WinAPI_LoadOnFirstUse();
  if (g_hasCounter && WinAPIData.QueryPerformanceCounter) {
    LARGE_INTEGER count{};
    WinAPIData.QueryPerformanceCounter(&count);
    return count.QuadPart;
  }
  if (WinAPIData.timeGetTime) return static_cast<int64_t>(WinAPIData.timeGetTime());
  return 0;
}

// Computes frequency * milliseconds / 1000: at 10,000,000 ticks a second, 16 ms give 160,000
// ticks. The argument is multiplied as an unsigned number, so it must not be negative.
int64_t System_MsToPerformanceCount(int64_t milliseconds) {
  uint32_t product[4];
  Base_Multiply128(static_cast<uint64_t>(g_frequency), static_cast<uint64_t>(milliseconds), product);
  // The two upper words being 0 means that the product fits 64 bits, and a plain division does.
  if (product[2] == 0 && product[3] == 0)
    return static_cast<int64_t>((static_cast<uint64_t>(product[1]) << 32 | product[0]) / 1000);
  uint64_t result = 0;
  Base_Divide128(product, 1000, &result);
  return static_cast<int64_t>(result);
}

namespace {

// Turns ticks into units of which factor make a second. The caller passes small only when count *
// factor fits 64 bits; otherwise the product goes through 128 bits. A frequency of 0 returns 0
// before it can become a divisor.
int64_t ScaleCount(int64_t count, uint64_t factor, bool small) {
  uint64_t frequency = static_cast<uint64_t>(g_frequency);
  if (frequency == 0) return 0;
  if (small) return static_cast<int64_t>(static_cast<uint64_t>(count) * factor / frequency);
  uint32_t product[4];
  Base_Multiply128(static_cast<uint64_t>(count), factor, product);
  uint64_t result = 0;
  Base_Divide128(product, frequency, &result);
  return static_cast<int64_t>(result);
}

}  // namespace

int64_t System_PerformanceCountToUs(int64_t count) {
  // The test means count < 2^40. Times 1000000 that stays below about 1.1e18, well inside 64 bits.
  return ScaleCount(count, 1000000, (static_cast<uint64_t>(count) >> 32) < 256);
}

int64_t System_PerformanceCountToNs(int64_t count) {
  // The larger factor leaves less room: count must be below 2^32, which keeps the product under
  // about 4.3e18.
  return ScaleCount(count, 1000000000, (static_cast<uint64_t>(count) >> 32) == 0);
}

int System_GetDateTime(DATE_TIME* dateTime) {
  WinAPI_LoadOnFirstUse();
  // Returns -1 without touching the record when the pointer is null or the system function is
  // absent.
  if (!dateTime || !WinAPIData.GetLocalTime) return -1;
  SYSTEMTIME st{};
  WinAPIData.GetLocalTime(&st);
  *dateTime = DATE_TIME{st.wYear, st.wMonth, st.wDay, st.wHour, st.wMinute, st.wSecond};
  return 0;
}

}  // namespace VuZor
