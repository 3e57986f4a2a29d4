// The layer's kernel objects: events, semaphores and the waits with their time-outs, threads that
// start suspended and suspend themselves, handles, virtual memory, the replaceable clocks, the
// current folder and debug output.
#include <gtest/gtest.h>

#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "TempFolder.h"
#include "vzplat/TestHooks.h"
#include "vzplat/WinBase.h"

using namespace vzplat;

namespace {

// Exercises the layer's Win32-style calls on real threads, memory and folders, mostly by taking an
// object through its life and then checking that misuse is refused. Waits with a time-out of 0
// probe a state without blocking, and the 5000 ms limits keep a lost wake-up from hanging the run.
// A successful wait can itself change an object, so the order of the checks matters. The clock and
// the debug sink are shared by the whole process, so the tests that replace them put the real
// clock or no sink back.
TEST(EventTest, AutoResetWakesOneWaitManualResetStaysSignalled) {
  HANDLE autoEvent = CreateEventA(nullptr, FALSE, FALSE, nullptr);
  HANDLE manual = CreateEventA(nullptr, TRUE, TRUE, nullptr);
  ASSERT_TRUE(autoEvent && manual);
  EXPECT_EQ(WaitForSingleObject(autoEvent, 0), WAIT_TIMEOUT);
  EXPECT_EQ(WaitForSingleObject(autoEvent, 20), WAIT_TIMEOUT);
  SetEvent(autoEvent);
  EXPECT_EQ(WaitForSingleObject(autoEvent, 0), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(autoEvent, 0), WAIT_TIMEOUT) << "consumed by the wait";
  EXPECT_EQ(WaitForSingleObject(manual, 0), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(manual, INFINITE), WAIT_OBJECT_0);
  ResetEvent(manual);
  EXPECT_EQ(WaitForSingleObject(manual, 0), WAIT_TIMEOUT);

  // The delay lets the main thread reach its wait first, so that this tests waking a blocked
  // thread and not finding an event already set.
  std::thread setter([&] {
    Sleep(20);
    SetEvent(autoEvent);
  });
  EXPECT_EQ(WaitForSingleObject(autoEvent, 5000), WAIT_OBJECT_0) << "woken by another thread";
  setter.join();
  EXPECT_TRUE(CloseHandle(autoEvent));
  EXPECT_FALSE(CloseHandle(autoEvent)) << "closed twice";
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  EXPECT_EQ(WaitForSingleObject(autoEvent, 0), WAIT_FAILED);
  CloseHandle(manual);
}

TEST(SemaphoreTest, CountsUpToItsMaximum) {
  // An initial count of 3 above the maximum of 2 gives no semaphore.
  EXPECT_EQ(CreateSemaphoreA(nullptr, 3, 2, nullptr), nullptr);
  HANDLE sem = CreateSemaphoreA(nullptr, 1, 2, nullptr);
  ASSERT_NE(sem, nullptr);
  EXPECT_EQ(WaitForSingleObject(sem, 0), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(sem, 0), WAIT_TIMEOUT);
  LONG previous = -1;
  // The count goes from 0 to 2, and previous receives the value before the release.
  EXPECT_TRUE(ReleaseSemaphore(sem, 2, &previous));
  EXPECT_EQ(previous, 0);
  // 2 + 1 would pass the maximum, so nothing is added: exactly two waits succeed below and the
  // third times out.
  EXPECT_FALSE(ReleaseSemaphore(sem, 1, nullptr)) << "beyond the maximum";
  EXPECT_EQ(GetLastError(), ERROR_TOO_MANY_POSTS);
  EXPECT_EQ(WaitForSingleObject(sem, 0), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(sem, 0), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(sem, 0), WAIT_TIMEOUT);
  CloseHandle(sem);
}

TEST(WaitTest, MultipleObjectsAnyOrAll) {
  // a is manual-reset and b auto-reset, so a wait can only use up b.
  HANDLE a = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  HANDLE b = CreateEventA(nullptr, FALSE, FALSE, nullptr);
  HANDLE both[] = {a, b};
  EXPECT_EQ(WaitForMultipleObjects(2, both, FALSE, 10), WAIT_TIMEOUT);
  SetEvent(b);
  // A wait for all that fails must consume nothing. The next call proves it by still finding b
  // set.
  EXPECT_EQ(WaitForMultipleObjects(2, both, TRUE, 0), WAIT_TIMEOUT) << "all: a is still unset";
  // The result carries the index of the object that ended the wait, here 1 for b. This consumes b,
  // which is why it is set again below.
  EXPECT_EQ(WaitForMultipleObjects(2, both, FALSE, 0), WAIT_OBJECT_0 + 1);
  SetEvent(a);
  SetEvent(b);
  EXPECT_EQ(WaitForMultipleObjects(2, both, TRUE, 0), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(b, 0), WAIT_TIMEOUT) << "the auto-reset one was consumed";
  EXPECT_EQ(WaitForSingleObject(a, 0), WAIT_OBJECT_0);

  // The second value came from no create call; one such handle fails the whole wait although a is
  // set.
  HANDLE bad[] = {a, reinterpret_cast<HANDLE>(static_cast<uintptr_t>(0x7FFF0))};
  EXPECT_EQ(WaitForMultipleObjects(2, bad, FALSE, 0), WAIT_FAILED);
  EXPECT_EQ(WaitForMultipleObjects(0, bad, FALSE, 0), WAIT_FAILED);
  CloseHandle(a);
  CloseHandle(b);
}

// Shared by a test and its thread: 0 before the thread runs, 1 just before it suspends itself, 2
// once it has been resumed. It lives on the test's stack, so the test must wait for the thread to
// end before returning.
struct ThreadState {
  std::atomic<int> stage{0};
};

// Stage 1 is stored before the suspend call, so seeing it does not prove that the thread is
// suspended yet. The exit code 77 is checked by the test.
DWORD WINAPI SuspendingThread(LPVOID parameter) {
  ThreadState* state = static_cast<ThreadState*>(parameter);
  state->stage = 1;
  SuspendThread(GetCurrentThread());
  state->stage = 2;
  return 77;
}

// Polls for about five seconds at least and then returns without reporting, so callers check the
// outcome themselves. A later stage than the one asked for also ends the wait.
void WaitForStage(const ThreadState& state, int stage) {
  for (int i = 0; i < 5000 && state.stage.load() < stage; ++i) Sleep(1);
}

TEST(ThreadTest, CreatedSuspendedRunsWhenResumed) {
  ThreadState state;
  DWORD id = 0;
  HANDLE thread = CreateThread(nullptr, 0, SuspendingThread, &state, CREATE_SUSPENDED, &id);
  ASSERT_NE(thread, nullptr);
  EXPECT_NE(id, 0u);
  EXPECT_NE(id, GetCurrentThreadId());
  // Gives a thread that wrongly started at once the time to show itself.
  Sleep(20);
  EXPECT_EQ(state.stage.load(), 0);
  // ResumeThread returns the suspend count from before the call: 1 here, from CREATE_SUSPENDED.
  EXPECT_EQ(ResumeThread(thread), 1u);
  WaitForStage(state, 1);
  // it suspends itself; a resume finds the count 1 once it has
  DWORD previous = 0;
  // A resume that comes before the thread has suspended itself returns 0 and has no lasting
  // effect, so one call would not do: the thread could suspend afterwards and stay there.
  for (int i = 0; i < 5000 && (previous = ResumeThread(thread)) == 0; ++i) Sleep(1);
  EXPECT_EQ(previous, 1u);
  EXPECT_EQ(WaitForSingleObject(thread, 5000), WAIT_OBJECT_0);
  EXPECT_EQ(state.stage.load(), 2);
  DWORD code = 0;
  EXPECT_TRUE(GetExitCodeThread(thread, &code));
  EXPECT_EQ(code, 77u);
  // The thread has ended, but its handle stays usable until it is closed.
  EXPECT_EQ(ResumeThread(thread), 0u) << "not suspended";
  EXPECT_TRUE(SetThreadPriority(thread, THREAD_PRIORITY_HIGHEST));
  EXPECT_EQ(GetThreadPriority(thread), THREAD_PRIORITY_HIGHEST);
  EXPECT_TRUE(CloseHandle(thread));
  EXPECT_EQ(ResumeThread(thread), static_cast<DWORD>(-1));
}

DWORD WINAPI ExitingThread(LPVOID) {
  // Does not return. The code 5 seen by the test, and not the 0 below, shows that the thread ended
  // here.
  ExitThread(5);
  return 0;
}

TEST(ThreadTest, ExitThreadSetsTheCodeAndSignalsTheHandle) {
  HANDLE thread = CreateThread(nullptr, 0, ExitingThread, nullptr, 0, nullptr);
  ASSERT_NE(thread, nullptr);
  EXPECT_EQ(WaitForSingleObject(thread, 5000), WAIT_OBJECT_0);
  DWORD code = 0;
  GetExitCodeThread(thread, &code);
  EXPECT_EQ(code, 5u);
  CloseHandle(thread);
}

TEST(CriticalSectionTest, IsRecursiveAndExcludesOthers) {
  CRITICAL_SECTION cs;
  InitializeCriticalSection(&cs);
  EnterCriticalSection(&cs);
  // A second entry by the owner must not block; it has to be matched by a second leave.
  EnterCriticalSection(&cs);
  std::atomic<int> inside{0};
  std::thread other([&] {
    EnterCriticalSection(&cs);
    inside = 1;
    LeaveCriticalSection(&cs);
  });
  // Only the inner entry is undone, so the other thread must still be kept out during the sleep.
  LeaveCriticalSection(&cs);
  Sleep(20);
  EXPECT_EQ(inside.load(), 0);
  // The outer leave frees the section. The join comes before the delete because the other thread
  // still uses it.
  LeaveCriticalSection(&cs);
  other.join();
  EXPECT_EQ(inside.load(), 1);
  DeleteCriticalSection(&cs);
}

TEST(VirtualMemoryTest, RegionsAreWholePagesQueriedAndReleasedWhole) {
  // 10000 bytes round up to three pages of 4096, 12288 bytes, so offset 12287 is the last that may
  // be written.
  uint8_t* p = static_cast<uint8_t*>(VirtualAlloc(nullptr, 10000, MEM_COMMIT, PAGE_READWRITE));
  ASSERT_NE(p, nullptr);
  p[0] = 1;
  p[12287] = 2;
  MEMORY_BASIC_INFORMATION info;
  ASSERT_EQ(VirtualQuery(p, &info, sizeof(info)), sizeof(info));
  EXPECT_EQ(info.RegionSize, 12288u);
  EXPECT_EQ(info.State, MEM_COMMIT);
  EXPECT_EQ(info.AllocationBase, p);
  // The address is rounded down to its page, p + 4096, and the size runs from there to the
  // region's end: 12288 - 4096 = 8192.
  ASSERT_EQ(VirtualQuery(p + 5000, &info, sizeof(info)), sizeof(info));
  EXPECT_EQ(info.BaseAddress, p + 4096);
  EXPECT_EQ(info.RegionSize, 8192u);
  EXPECT_FALSE(VirtualFree(p, 4096, MEM_RELEASE)) << "a release takes size 0";
  EXPECT_FALSE(VirtualFree(p + 4096, 0, MEM_RELEASE)) << "and the region's base";
  EXPECT_TRUE(VirtualFree(p, 0, MEM_RELEASE));
  // A released address can still be queried; it reports free memory and is no error.
  ASSERT_EQ(VirtualQuery(p, &info, sizeof(info)), sizeof(info));
  EXPECT_EQ(info.State, MEM_FREE);

  uint8_t* reserved = static_cast<uint8_t*>(VirtualAlloc(nullptr, 65536, MEM_RESERVE, PAGE_NOACCESS));
  ASSERT_NE(reserved, nullptr);
  VirtualQuery(reserved, &info, sizeof(info));
  EXPECT_EQ(info.State, MEM_RESERVE);
  // Commits part of a reservation in place. The 100 bytes make the page at 8192 writable, as the
  // next line needs.
  EXPECT_EQ(VirtualAlloc(reserved + 8192, 100, MEM_COMMIT, PAGE_READWRITE), reserved + 8192);
  reserved[8192] = 3;
  EXPECT_TRUE(VirtualFree(reserved, 0, MEM_RELEASE));
  EXPECT_EQ(VirtualAlloc(nullptr, 0, MEM_COMMIT, PAGE_READWRITE), nullptr);
}

// Clearing leaves the pages nobody touched untouched, writes the ones in use and the partial pages
// at both ends, and clears memory of another origin as a plain clear.
TEST(VirtualMemoryTest, ZeroKeepsUntouchedPagesUntouched) {
  constexpr size_t kPages = 64;
  uint8_t* p = static_cast<uint8_t*>(VirtualAlloc(nullptr, kPages * 4096, MEM_COMMIT, PAGE_READWRITE));
  ASSERT_NE(p, nullptr);
  // These pages are in use before the clear; the rest have never been touched and have no memory
  // behind them.
  for (size_t page : {0, 5, 6, 40, 63}) std::memset(p + page * 4096, 0xAB, 4096);
  // The low bit that mincore sets says whether the page is in memory, and asking does not bring it
  // in.
  auto resident = [&](size_t page) {
    unsigned char in = 0;
    EXPECT_EQ(mincore(p + page * 4096, 4096, &in), 0);
    return (in & 1) != 0;
  };
  // begin is 100 and end is 100 + 63 * 4096 = 258148, which is 100 bytes into page 63.
  const size_t begin = 100, end = begin + (kPages - 1) * 4096;  // inside the first and the last page
  VirtualZero(p + begin, end - begin);
  // Before the bytes are read: a read maps the zero page.
  for (size_t page : {5, 6, 40}) EXPECT_TRUE(resident(page)) << page;
  // Clearing these by writing zeros would have brought them in.
  for (size_t page : {2, 20, 50, 62}) EXPECT_FALSE(resident(page)) << page;
  // The first 100 bytes, and those of the last page from its offset 100 on, lie outside the range
  // and keep 0xAB. Stopping at the first wrong byte keeps the output short.
  for (size_t i = 0; i < kPages * 4096; ++i)
    if (p[i] != (i < begin || i >= end ? 0xAB : 0)) {
      ADD_FAILURE() << "byte " << i << " is " << int{p[i]};
      break;
    }
  EXPECT_TRUE(VirtualFree(p, 0, MEM_RELEASE));

  // Heap memory that VirtualAlloc did not give. The range leaves out one byte at each end, so
  // 199998 zeros are expected.
  std::vector<uint8_t> other(200000, 7);
  VirtualZero(other.data() + 1, other.size() - 2);
  EXPECT_EQ(other.front(), 7);
  EXPECT_EQ(other.back(), 7);
  EXPECT_EQ(std::count(other.begin(), other.end(), 0), static_cast<ptrdiff_t>(other.size() - 2));
}

// Bringing pages in keeps every byte: the written pages keep theirs, the others come in as zeros;
// memory of another origin and a region released are left alone.
TEST(VirtualMemoryTest, PrefaultBringsPagesInWithTheirBytes) {
  constexpr size_t kPages = 32;
  uint8_t* p = static_cast<uint8_t*>(VirtualAlloc(nullptr, kPages * 4096, MEM_COMMIT, PAGE_READWRITE));
  ASSERT_NE(p, nullptr);
  for (size_t page : {0, 7}) std::memset(p + page * 4096, 0xAB, 4096);
  auto resident = [](const uint8_t* at) {
    unsigned char in = 0;
    EXPECT_EQ(mincore(const_cast<uint8_t*>(at), 4096, &in), 0);
    return (in & 1) != 0;
  };
  // Fatal, because if untouched pages were already in memory the checks below would prove nothing.
  ASSERT_FALSE(resident(p + 3 * 4096));
  // The range is bytes 100 to 122980, so pages 0 and 30 are covered only in part; page 30 has to
  // stay out.
  VirtualPrefault(p + 100, (kPages - 2) * 4096);  // whole pages 1 to 29
  for (size_t page = 1; page < 30; ++page) EXPECT_TRUE(resident(p + page * 4096)) << page;
  for (size_t page : {30, 31}) EXPECT_FALSE(resident(p + page * 4096)) << page;
  for (size_t i = 0; i < 30 * 4096; ++i)
    if (p[i] != (i < 4096 || (i >= 7 * 4096 && i < 8 * 4096) ? 0xAB : 0)) {
      ADD_FAILURE() << "byte " << i << " is " << int{p[i]};
      break;
    }
  EXPECT_TRUE(VirtualFree(p, 0, MEM_RELEASE));
  VirtualPrefault(p, kPages * 4096);  // released: nothing happens

  // Mapped straight from the kernel, so the layer has no record of this region.
  void* other = mmap(nullptr, 16 * 4096, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(other, MAP_FAILED);
  VirtualPrefault(other, 16 * 4096);
  EXPECT_FALSE(resident(static_cast<uint8_t*>(other) + 4096));
  munmap(other, 16 * 4096);
}

TEST(ClockTest, EveryClockFollowsTheVirtualClock) {
  // The start is in nanoseconds, 5 seconds or 5000 ms. The flag lets Sleep move this clock.
  Clock_UseVirtual(5000000000ull, true);
  EXPECT_EQ(GetTickCount(), 5000u);
  EXPECT_EQ(timeGetTime(), 5000u);
  LARGE_INTEGER count, frequency;
  QueryPerformanceFrequency(&frequency);
  QueryPerformanceCounter(&count);
  // Dividing the frequency by 1000 gives the counts in a millisecond, so the check holds for any
  // frequency that is a multiple of 1000.
  EXPECT_EQ(count.QuadPart / (frequency.QuadPart / 1000), 5000);
  Clock_Advance(250000000ull);
  EXPECT_EQ(timeGetTime(), 5250u);
  Sleep(1000);  // moves the clock instead of the thread
  EXPECT_EQ(GetTickCount(), 6250u);
  Clock_UseReal();
  DWORD a = timeGetTime();
  Sleep(15);
  DWORD b = timeGetTime();
  // The subtraction is unsigned, so it stays right even if the millisecond count wraps between the
  // two readings.
  EXPECT_GE(b - a, 15u);
  EXPECT_LT(b - a, 5000u);
}

// The absolute sleep: a virtual clock that sleeps moves to the deadline (never back), a clock a
// test drives otherwise is refused, and the real one wakes at the deadline, not a sleep's length
// after a late start.
TEST(ClockTest, SleepUntilACountWakesAtThatCount) {
  Clock_UseVirtual(5000000000ull, true);
  // Counts and virtual nanoseconds are the same here: the clock moves from 5.00 s to exactly 5.25
  // s.
  EXPECT_TRUE(VzSleepUntilPerformanceCount(5250000000ll));
  LARGE_INTEGER count;
  QueryPerformanceCounter(&count);
  EXPECT_EQ(count.QuadPart, 5250000000ll);
  EXPECT_TRUE(VzSleepUntilPerformanceCount(4000000000ll));  // already past
  QueryPerformanceCounter(&count);
  EXPECT_EQ(count.QuadPart, 5250000000ll);
  // With false, sleeping does not move the clock, so the deadline could not be reached by waiting;
  // the call returns FALSE.
  Clock_UseVirtual(5000000000ull, false);
  EXPECT_FALSE(VzSleepUntilPerformanceCount(5250000000ll));
  Clock_UseReal();
  QueryPerformanceCounter(&count);
  const LONGLONG deadline = count.QuadPart + 20000000;  // 20 ms
  EXPECT_TRUE(VzSleepUntilPerformanceCount(deadline));
  QueryPerformanceCounter(&count);
  EXPECT_GE(count.QuadPart, deadline);
  EXPECT_TRUE(VzSleepUntilPerformanceCount(deadline - 1000000000));  // in the past: returns at once
}

TEST(FolderTest, CurrentFolderRoundTripsInUtf16) {
  // Entered first, so that the folder the program was in comes back when it goes.
  vztest::TempFolder temp("vzkerneltest");
  ASSERT_TRUE(temp.Enter());
  const std::string base = temp.string();
  std::string folder = base + "/\xE3\x83\x87\xE3\x83\xBC\xE3\x82\xBF";  // "データ"
  ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
  // Widening char by char is right only for ASCII, so the folder's own name is added separately as
  // UTF-16.
  std::u16string wide(base.begin(), base.end());
  for (char16_t& c : wide)
    if (c == u'/') c = u'\\';
  wide += u"\\\u30C7\u30FC\u30BF";
  ASSERT_TRUE(SetCurrentDirectoryW(wide.c_str()));

  // The path was set with backslashes but is reported with forward slashes.
  std::u16string expected(base.begin(), base.end());
  expected += u"/\u30C7\u30FC\u30BF";
  WCHAR small[4];
  // When the buffer is too small the result counts the terminator; on success, below, it does not.
  EXPECT_EQ(GetCurrentDirectoryW(4, small), expected.size() + 1) << "the room needed";
  WCHAR buffer[1024];
  buffer[0] = 0xFFFF;
  EXPECT_EQ(GetCurrentDirectoryW(1024, buffer), expected.size());
  EXPECT_EQ(std::u16string(buffer), expected);
  char narrow[1024];
  // The narrow call counts UTF-8 bytes: the three characters of the folder name are 9 here and 3
  // in UTF-16.
  EXPECT_EQ(GetCurrentDirectoryA(sizeof(narrow), narrow), folder.size());
  EXPECT_EQ(std::string(narrow), folder);
  EXPECT_FALSE(SetCurrentDirectoryW(u"no-such-folder"));
  EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
}

// The sink is a plain function with no context argument, so the text is gathered in a global that
// each test clears first.
std::string g_debugText;
void CaptureDebug(const char* text) { g_debugText += text; }

TEST(DebugOutputTest, TextReachesTheSinkAsUtf8) {
  g_debugText.clear();
  DebugOutput_SetSink(CaptureDebug);
  OutputDebugStringA("narrow ");
  OutputDebugStringW(u"wide \u00E9");
  DebugOutput_SetSink(nullptr);
  // With no sink set the text goes nowhere, and it must be missing from the comparison.
  OutputDebugStringA("dropped");
  EXPECT_EQ(g_debugText, "narrow wide \xC3\xA9");
}

TEST(DebugOutputTest, WideTextKeepsPairsReplacesLoneSurrogatesAndLeavesTheLastError) {
  g_debugText.clear();
  DebugOutput_SetSink(CaptureDebug);
  // Any value the output calls would not set themselves will do; it must survive both of them and
  // the change of sink.
  SetLastError(1234);
  OutputDebugStringW(u"");
  // D83D DE00 is a pair and becomes the four bytes of U+1F600. D800 before a letter and DC00 at
  // the end stand alone, and each becomes U+FFFD, EF BF BD.
  const char16_t text[] = {0xD83D, 0xDE00, u' ', 0xD800, u'x', 0xDC00, 0};
  OutputDebugStringW(text);
  DebugOutput_SetSink(nullptr);
  EXPECT_EQ(g_debugText, "\xF0\x9F\x98\x80 \xEF\xBF\xBDx\xEF\xBF\xBD");
  EXPECT_EQ(GetLastError(), 1234u);
}

}  // namespace
