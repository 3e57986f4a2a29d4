// Critical sections record their last holder and nest; library threads start suspended, run only
// once woken, report a failed wake, and do no harm when the process ends without closing them.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "VzThread.h"

using namespace VuZor;

namespace {

void WaitFor(const std::atomic<int>& flag, int value) {
  for (int i = 0; i < 5000 && flag.load() != value; ++i) Thread_SleepMs(1);
}

TEST(CritSectTest, EnterRecordsTheHolderAndNests) {
  CRITSECT cs;
  Thread_CritSectInit(&cs);
  EXPECT_STREQ(cs.FileName, "");
  Thread_CritSectEnter(&cs, "ModuleA", 42);
  Thread_CritSectEnter(&cs, "ModuleB", 43);  // the owner may enter again
  EXPECT_STREQ(cs.FileName, "ModuleB");
  EXPECT_EQ(cs.LineNumber, 43);
  EXPECT_EQ(cs.ThreadID, Thread_GetCurrentId());

  std::atomic<int> entered{0};
  uint32_t otherId = 0;
  std::thread other([&] {
    otherId = Thread_GetCurrentId();
    Thread_CritSectEnter(&cs, "Other", 7);
    entered = 1;
    Thread_CritSectLeave(&cs);
  });
  Thread_CritSectLeave(&cs);
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  EXPECT_EQ(entered.load(), 0) << "still held once";
  Thread_CritSectLeave(&cs);
  other.join();
  EXPECT_EQ(entered.load(), 1);
  EXPECT_STREQ(cs.FileName, "Other") << "kept after leave";
  EXPECT_EQ(cs.ThreadID, otherId);
  EXPECT_NE(otherId, Thread_GetCurrentId());
  Thread_CritSectDelete(&cs);
}

TEST(CritSectTest, LongFileNameKeepsItsFirst511Characters) {
  CRITSECT cs;
  Thread_CritSectInit(&cs);
  std::string name(600, 'x');
  for (size_t i = 0; i < name.size(); ++i) name[i] = static_cast<char>('a' + i % 26);
  Thread_CritSectEnter(&cs, name.c_str(), 1);
  EXPECT_EQ(std::string(cs.FileName), name.substr(0, 511));
  Thread_CritSectLeave(&cs);
  Thread_CritSectDelete(&cs);
}

struct Work {
  std::atomic<int> stage{0};
  std::atomic<int> release{0};
};

void Worker(THREAD_RECORD*, void* parameter) {
  Work* work = static_cast<Work*>(parameter);
  work->stage = 1;
  WaitFor(work->release, 1);
  work->stage = 2;
  Thread_SuspendSelf();  // a loader thread waiting for the next job
  work->stage = 3;
}

// Wakes until the wake finds the thread suspended (a wake that comes first returns 0).
void WakeWhenSuspended(THREAD_RECORD* record) {
  int r = 0;
  for (int i = 0; i < 5000 && (r = Thread_Wake(record)) == 0; ++i) Thread_SleepMs(1);
  ASSERT_EQ(r, 1);
}

TEST(ThreadTest, SpawnedThreadRunsOnlyOnceWoken) {
  Work work;
  THREAD_RECORD record = {};
  ASSERT_EQ(Thread_Spawn(&record, Worker, &work), 0);
  EXPECT_EQ(Thread_IsValid(&record), 1);
  EXPECT_NE(record.ThreadID, 0u);
  Thread_SetPriority(&record, 1);
  Thread_SetPriority(&record, 9);  // changes nothing
  Thread_SleepMs(30);
  EXPECT_EQ(work.stage.load(), 0) << "not yet woken";

  WakeWhenSuspended(&record);
  WaitFor(work.stage, 1);
  EXPECT_EQ(work.stage.load(), 1);
  EXPECT_EQ(Thread_Wake(&record), 0) << "a running thread was not suspended";

  work.release = 1;
  WaitFor(work.stage, 2);
  WakeWhenSuspended(&record);
  WaitFor(work.stage, 3);
  EXPECT_EQ(work.stage.load(), 3);

  EXPECT_NE(Thread_Close(&record), 0);
  EXPECT_EQ(Thread_IsValid(&record), 0);
}

TEST(ThreadTest, WakeOfAThreadThatIsGoneFails) {
  THREAD_RECORD record = {};
  EXPECT_EQ(Thread_Wake(&record), -1) << "no handle: the waiter must not think it runs";
  Work work;
  ASSERT_EQ(Thread_Spawn(&record, Worker, &work), 0);
  THREAD_RECORD copy = record;
  Thread_Close(&record);
  EXPECT_EQ(Thread_Wake(&copy), -1) << "closed handle";
}

void LeaveThreadsBehindAndExit() {
  static Work work;
  static THREAD_RECORD never;
  static THREAD_RECORD woken;
  Thread_Spawn(&never, Worker, &work);  // never woken, never closed
  Thread_Spawn(&woken, Worker, &work);
  WakeWhenSuspended(&woken);  // runs, then waits for its release; never closed
  std::exit(0);
}

TEST(ThreadTest, UnclosedSuspendedThreadsDoNotStopTheExit) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(LeaveThreadsBehindAndExit(), ::testing::ExitedWithCode(0), "");
}

}  // namespace
