// Asynchronous loading: packing, the request table, loader threads, main-thread calls with their
// 2 ms budget, finish-now, and handles that are deleted or resolved while loading.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "PrivateFolder.h"
#include "VzASyncLoad.h"
#include "VzHandle.h"
#include "VzThread.h"
#include "VzWindow.h"
#include "vzplat/TestHooks.h"

using namespace VuZor;

namespace {

const ::testing::Environment* const g_folder = vztest::UsePrivateFolder("vzasyncloadtest");

// Spins on the main thread, serving main-thread calls, until the condition holds.
template <typename F>
bool PumpUntil(F condition) {
  for (int i = 0; i < 20000; ++i) {
    if (condition()) return true;
    ASyncLoad_ProcessMainRequests();
    Thread_SleepMs(1);
  }
  return condition();
}

// Starts the module for one test (main thread = this thread) and closes it afterwards.
class ASyncLoadTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(ASyncLoad_Initialize(Thread_GetCurrentId()), 0); }
  void TearDown() override {
    ASyncLoad_CloseThreads();
    ASyncLoad_Terminate();
    vzplat::Clock_UseReal();
  }
};

struct Record {
  std::mutex lock;
  std::vector<int> order;
  std::set<uint32_t> threads;
  std::atomic<int> started{0};
  std::atomic<int> finished{0};
  std::atomic<bool> release{true};
  std::atomic<int> mainCalls{0};
};
Record* g_rec;

void RecordRequest(ASYNCLOAD_DATA* d) {
  int offset = 0;
  int id = ASyncLoad_GetInt(d->Data, &offset);
  g_rec->started++;
  while (!g_rec->release) Thread_SleepMs(1);
  {
    std::lock_guard<std::mutex> guard(g_rec->lock);
    g_rec->order.push_back(id);
    g_rec->threads.insert(Thread_GetCurrentId());
  }
  g_rec->finished++;
}

int AddRequest(int id, ASYNCLOAD_FUNCTION function = RecordRequest) {
  int size = 0;
  ASyncLoad_PutInt(nullptr, &size, id);
  ASYNCLOAD_DATA* d = ASyncLoad_AllocData(size);
  int offset = 0;
  ASyncLoad_PutInt(d->Data, &offset, id);
  d->ProcessFunction = function;
  return ASyncLoad_AddData(d);
}

void Noop(ASYNCLOAD_DATA*) {}

}  // namespace

TEST(ASyncLoadPacking, MeasureThenWriteAndReadBack) {
  const char16_t text[] = u"Data/picture.png";
  const uint8_t bytes[3] = {1, 2, 3};
  auto pack = [&](void* buffer) {
    int offset = 0;
    ASyncLoad_PutInt(buffer, &offset, -7);
    ASyncLoad_PutInt64(buffer, &offset, 0x123456789ALL);
    ASyncLoad_PutString(buffer, &offset, text);
    ASyncLoad_PutString(buffer, &offset, nullptr);
    ASyncLoad_PutStruct(buffer, &offset, bytes, 3);
    ASyncLoad_PutInt(buffer, &offset, 99);
    return offset;
  };
  int size = pack(nullptr);
  EXPECT_EQ(size, 4 + 8 + (2 + 34) + 2 + (2 + 3) + 4);
  std::vector<uint8_t> buffer(size);
  EXPECT_EQ(pack(buffer.data()), size);
  EXPECT_EQ(buffer[12], 36);  // string length: its bytes with the terminator, plus 2
  EXPECT_EQ(buffer[48], 2);   // a null string is the length 2 alone
  EXPECT_EQ(buffer[49], 0);

  int offset = 0;
  EXPECT_EQ(ASyncLoad_GetInt(buffer.data(), &offset), -7);
  EXPECT_EQ(ASyncLoad_GetInt64(buffer.data(), &offset), 0x123456789ALL);
  EXPECT_EQ(std::u16string(ASyncLoad_GetString(buffer.data(), &offset)), text);
  EXPECT_EQ(ASyncLoad_GetString(buffer.data(), &offset), nullptr);
  const uint8_t* s = static_cast<const uint8_t*>(ASyncLoad_GetStruct(buffer.data(), &offset));
  EXPECT_EQ(s[2], 3);
  EXPECT_EQ(ASyncLoad_GetInt(buffer.data(), &offset), 99);
  EXPECT_EQ(offset, size);
}

TEST(ASyncLoadPacking, OverlongStringIsCutConsistently) {
  std::u16string longText(40000, u'a');
  int measured = 0;
  EXPECT_EQ(ASyncLoad_PutString(nullptr, &measured, longText.c_str()), -1);
  std::vector<uint8_t> buffer(measured + 4);
  int offset = 0;
  ASyncLoad_PutString(buffer.data(), &offset, longText.c_str());
  ASyncLoad_PutInt(buffer.data(), &offset, 5);
  offset = 0;
  EXPECT_EQ(std::u16string(ASyncLoad_GetString(buffer.data(), &offset)).size(), 32765u);
  EXPECT_EQ(ASyncLoad_GetInt(buffer.data(), &offset), 5);  // the next field is where it belongs
}

TEST_F(ASyncLoadTest, StartIsLoggedOnOneLine) {
  std::ifstream in("Log.txt", std::ios::binary);  // the log lives in this program's folder
  std::string log((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_NE(log.find(":非同期読み込み処理の初期化...成功\r\n"), std::string::npos) << log;
}

TEST_F(ASyncLoadTest, TableSlotsAndRemoval) {
  // No loader threads yet: requests stay in the table.
  int a = AddRequest(0, Noop), b = AddRequest(1, Noop), c = AddRequest(2, Noop);
  EXPECT_EQ(a, 0);
  EXPECT_EQ(b, 1);
  EXPECT_EQ(c, 2);
  EXPECT_EQ(ASyncLoad_GetDataCount(), 3);
  EXPECT_EQ(ASyncLoad_DeleteData(b, 1), 0);
  EXPECT_EQ(ASyncLoad_DeleteData(b, 0), -1);
  // Removing the last slot shrinks the length past the empty slot below it: the next request
  // takes slot 1 again.
  EXPECT_EQ(ASyncLoad_DeleteData(c, 0), 0);
  EXPECT_EQ(AddRequest(3, Noop), 1);

  int complete = 0;
  ASYNCLOAD_DATA* d = ASyncLoad_AllocData(0);
  d->ProcessFunction = Noop;
  int slot = ASyncLoad_AddData(d);
  d->CompleteFlag = &complete;
  d->Run = 1;  // as a loader thread marks it
  EXPECT_EQ(ASyncLoad_DeleteData(slot, 1), -2);
  EXPECT_EQ(complete, 0);
  EXPECT_EQ(ASyncLoad_DeleteData(slot, 0), 0);
  EXPECT_EQ(complete, 1);
  EXPECT_EQ(ASyncLoad_DeleteData(-1, 0), -1);
  EXPECT_EQ(ASyncLoad_DeleteData(ASYNCLOAD_MAX_DATA, 0), -1);
}

// The module's end empties the request table: a new start finds every slot free.
TEST_F(ASyncLoadTest, AStartAfterTheEndFindsAnEmptyTable) {
  for (int i = 0; i < 3; ++i) AddRequest(i, Noop);
  ASSERT_EQ(ASyncLoad_Terminate(), 0);
  ASSERT_EQ(ASyncLoad_Initialize(Thread_GetCurrentId()), 0);
  EXPECT_EQ(ASyncLoad_GetDataCount(), 0);
  for (int slot = 0; slot < 3; ++slot) EXPECT_EQ(ASyncLoad_DeleteData(slot, 0), -1) << slot;
  EXPECT_EQ(AddRequest(0, Noop), 0);
  EXPECT_EQ(ASyncLoad_GetDataCount(), 1);
}

TEST_F(ASyncLoadTest, EqualTimesTakeTheLaterSlotFirst) {
  vzplat::Clock_UseVirtual(5000000000ull, false);
  Record rec;
  g_rec = &rec;
  ASyncLoad_SetThreadCount(1);
  AddRequest(10);
  AddRequest(11);
  AddRequest(12);
  ASSERT_EQ(ASyncLoad_SetupThreads(8), 0);
  ASSERT_TRUE(PumpUntil([&] { return rec.finished == 3; }));
  EXPECT_EQ(rec.order, (std::vector<int>{12, 11, 10}));
}

TEST_F(ASyncLoadTest, RequestsRunOnLoaderThreads) {
  Record rec;
  g_rec = &rec;
  ASSERT_EQ(ASyncLoad_SetupThreads(4), 0);
  for (int i = 0; i < 20; ++i) AddRequest(i);
  ASSERT_TRUE(PumpUntil([&] { return rec.finished == 20; }));
  EXPECT_EQ(rec.threads.count(Thread_GetCurrentId()), 0u);
  EXPECT_TRUE(PumpUntil([] { return ASyncLoad_GetDataCount() == 0; }));
}

TEST_F(ASyncLoadTest, ServiceKeepsAllowedMinusOneWorkersAwake) {
  Record rec;
  g_rec = &rec;
  rec.release = false;
  ASyncLoad_SetThreadCount(4);
  for (int i = 0; i < 10; ++i) AddRequest(i);  // queued before any thread exists
  ASSERT_EQ(ASyncLoad_SetupThreads(16), 0);
  EXPECT_EQ(rec.started, 0);
  for (int i = 0; i < 5; ++i) ASyncLoad_ProcessMainRequests();
  ASSERT_TRUE(PumpUntil([&] { return rec.started >= 3; }));
  for (int i = 0; i < 20; ++i) {
    ASyncLoad_ProcessMainRequests();
    Thread_SleepMs(1);
  }
  EXPECT_EQ(rec.started, 3);
  rec.release = true;
  ASSERT_TRUE(PumpUntil([&] { return rec.finished == 10; }));
}

namespace {

struct MainCall {
  ASYNCLOAD_MAIN_REQUEST base;
  int value;
  uint32_t ranOn;
};

int RunOnMain(ASYNCLOAD_MAIN_REQUEST* request) {
  MainCall* call = reinterpret_cast<MainCall*>(request);
  call->ranOn = Thread_GetCurrentId();
  g_rec->mainCalls++;
  vzplat::Clock_Advance(1000000);  // each call takes 1 ms of the test clock
  return call->value * 2;
}

std::atomic<int> g_wrong;

void AskMainThread(ASYNCLOAD_DATA* d) {
  int offset = 0;
  int id = ASyncLoad_GetInt(d->Data, &offset);
  g_rec->started++;
  MainCall call = {{RunOnMain, 0, 0}, id, 0};
  int result = ASyncLoad_RequestMainThread(&call.base);
  if (result != id * 2 || call.ranOn == Thread_GetCurrentId()) g_wrong++;
  g_rec->finished++;
}

}  // namespace

TEST_F(ASyncLoadTest, MainThreadCallsWithinTheBudget) {
  vzplat::Clock_UseVirtual(1000000000ull, false);
  Record rec;
  g_rec = &rec;
  g_wrong = 0;
  ASyncLoad_SetThreadCount(8);
  ASSERT_EQ(ASyncLoad_SetupThreads(8), 0);
  for (int i = 1; i <= 6; ++i) AddRequest(i, AskMainThread);
  // Nothing runs on the main thread until it serves the queue: let the calls pile up first. (A wake
  // can miss a thread that is just going to sleep; the service wakes it later, so not all six
  // need to have started; on a busy machine every wake can miss, so the test wakes them again now
  // and then, without serving the queue.)
  for (int i = 0; i < 5000 && rec.started < 6; ++i) {
    if (i % 100 == 99) ASyncLoad_WakeIdleThreads(0);
    Thread_SleepMs(1);
  }
  Thread_SleepMs(50);
  const int queued = rec.started;
  ASSERT_GE(queued, 1);
  EXPECT_EQ(rec.mainCalls, 0);
  ASyncLoad_ProcessMainRequests();
  // 1 ms per call: calls start at 0, 1 and 2 ms into the service, never a fourth. A slow thread
  // may still queue its call while the service runs, so what was counted before is a floor.
  EXPECT_GE(rec.mainCalls, queued < 3 ? queued : 3);
  EXPECT_LE(rec.mainCalls, 3);
  int maxPerService = 0;
  for (int i = 0; i < 20000 && rec.finished < 6; ++i) {
    int before = rec.mainCalls;
    ASyncLoad_ProcessMainRequests();
    int ran = rec.mainCalls - before;
    if (ran > maxPerService) maxPerService = ran;
    Thread_SleepMs(1);
  }
  EXPECT_LE(maxPerService, 3);
  EXPECT_EQ(rec.finished, 6);
  EXPECT_EQ(rec.mainCalls, 6);
  EXPECT_EQ(g_wrong, 0);
}

TEST_F(ASyncLoadTest, MainThreadOnlyOperations) {
  std::atomic<int> results[3];
  std::thread other([&] {
    results[0] = ASyncLoad_ProcessMainRequests();
    results[1] = ASyncLoad_FinishNow(0);
    MainCall call = {{RunOnMain, 0, 0}, 1, 0};
    results[2] = ASyncLoad_RequestMainThread(&call.base);  // not a loader thread
  });
  other.join();
  EXPECT_EQ(results[0], -1);
  EXPECT_EQ(results[1], -1);
  EXPECT_EQ(results[2], -1);
  EXPECT_EQ(ASyncLoad_IsMainThread(), 1);
  EXPECT_EQ(ASyncLoad_FinishNow(0), -1);  // empty slot
}

TEST_F(ASyncLoadTest, FinishNowRunsAWaitingRequestAtOnce) {
  Record rec;
  g_rec = &rec;
  rec.release = false;
  ASyncLoad_SetThreadCount(1);
  ASSERT_EQ(ASyncLoad_SetupThreads(2), 0);
  AddRequest(1);  // takes the only allowed worker and blocks
  ASSERT_TRUE(PumpUntil([&] { return rec.started == 1; }));
  static std::atomic<int> ranFinish;
  ranFinish = 0;
  int waiting = AddRequest(2, [](ASYNCLOAD_DATA*) { ranFinish = 1; });
  for (int i = 0; i < 10; ++i) ASyncLoad_ProcessMainRequests();
  EXPECT_EQ(ranFinish, 0);
  EXPECT_EQ(ASyncLoad_FinishNow(waiting), 0);
  EXPECT_EQ(ranFinish, 1);
  EXPECT_EQ(ASyncLoad_GetDataCount(), 1);

  // A request already running: finish-now waits for it.
  std::thread releaser([&] {
    Thread_SleepMs(20);
    rec.release = true;
  });
  EXPECT_EQ(ASyncLoad_FinishNow(0), 0);
  EXPECT_EQ(rec.finished, 1);
  releaser.join();
  EXPECT_EQ(ASyncLoad_GetDataCount(), 0);
}

// Once the end is requested a finish-now call stops waiting; a second one must not take the
// finish-now thread from the first request it is still running, nor be lost itself.
TEST_F(ASyncLoadTest, FinishNowAfterTheEndRequestLosesNoRequest) {
  Record rec;
  g_rec = &rec;
  rec.release = false;
  static std::atomic<int> ranSecond;
  ranSecond = 0;
  int first = AddRequest(1);  // blocks until released
  int second = AddRequest(2, [](ASYNCLOAD_DATA*) { ranSecond = 1; });
  ASyncLoad_SetThreadCount(1);
  ASSERT_EQ(ASyncLoad_SetupThreads(2), 0);
  WindowState.QuitRequested = 1;
  EXPECT_EQ(ASyncLoad_FinishNow(first), 0);  // returns at the end request, the request still running
  ASSERT_TRUE(PumpUntil([&] { return rec.started == 1; }));
  std::thread releaser([&] {
    Thread_SleepMs(30);
    rec.release = true;
  });
  EXPECT_EQ(ASyncLoad_FinishNow(second), 0);
  releaser.join();
  WindowState.QuitRequested = 0;
  bool done = false;
  for (int i = 0; i < 2000 && !done; ++i) {
    ASyncLoad_ProcessMainRequests();
    Thread_SleepMs(1);
    done = ranSecond == 1 && rec.finished == 1 && ASyncLoad_GetDataCount() == 0;
  }
  EXPECT_EQ(ranSecond, 1);
  EXPECT_EQ(rec.finished, 1);
  EXPECT_EQ(ASyncLoad_GetDataCount(), 0);
}

// While finish-now waits for the busy finish-now thread, a worker may take the request and end it
// (a busy machine lets the wait's own service wake one): the request was finished, so the call
// succeeds. Here a worker's main-thread call, served by that wait, lets another worker end it.
std::atomic<int> g_ranSecond, g_askerStarted;

int WakeAWorkerUntilTheSecondEnds(ASYNCLOAD_MAIN_REQUEST*) {
  for (int i = 0; i < 5000 && ASyncLoad_GetDataCount() > 2; ++i) {
    ASyncLoad_WakeIdleThreads(1);
    Thread_SleepMs(1);
  }
  return 0;
}

TEST_F(ASyncLoadTest, FinishNowSucceedsWhenAWorkerEndsTheRequestWhileItWaits) {
  Record rec;
  g_rec = &rec;
  rec.release = false;
  g_ranSecond = 0;
  g_askerStarted = 0;
  int first = AddRequest(1);  // keeps the finish-now thread busy until released
  AddRequest(3, [](ASYNCLOAD_DATA*) {
    g_askerStarted = 1;
    ASYNCLOAD_MAIN_REQUEST call = {WakeAWorkerUntilTheSecondEnds, 0, 0};
    ASyncLoad_RequestMainThread(&call);
  });
  ASyncLoad_SetThreadCount(1);
  ASSERT_EQ(ASyncLoad_SetupThreads(2), 0);
  WindowState.QuitRequested = 1;
  EXPECT_EQ(ASyncLoad_FinishNow(first), 0);  // returns at the end request, the first still running
  // One worker for the asker; the finish-now thread keeps every other asleep.
  for (int i = 0; i < 5000 && !g_askerStarted; ++i) {
    ASyncLoad_WakeIdleThreads(1);
    Thread_SleepMs(1);
  }
  ASSERT_EQ(g_askerStarted, 1);
  int second = AddRequest(2, [](ASYNCLOAD_DATA*) { g_ranSecond = 1; });
  std::thread releaser([&] {
    for (int i = 0; i < 10000 && !g_ranSecond; ++i) Thread_SleepMs(1);
    Thread_SleepMs(30);
    rec.release = true;
  });
  EXPECT_EQ(ASyncLoad_FinishNow(second), 0);
  releaser.join();
  WindowState.QuitRequested = 0;
  EXPECT_EQ(g_ranSecond, 1);
  EXPECT_TRUE(PumpUntil([&] { return rec.finished == 1 && ASyncLoad_GetDataCount() == 0; }));
}

// The same with the finish-now thread asleep until the main thread answers the first request's
// call: the second request must not wake it before the answer.
TEST_F(ASyncLoadTest, FinishNowAfterTheEndRequestWaitsForTheMainThreadAnswer) {
  vzplat::Clock_UseVirtual(3000000000ull, false);
  Record rec;
  g_rec = &rec;
  g_wrong = 0;
  rec.release = false;
  static std::atomic<int> ranSecond;
  ranSecond = 0;
  AddRequest(0);  // the oldest: keeps the only worker busy until released
  vzplat::Clock_Advance(1000000);
  int first = AddRequest(1, AskMainThread);
  int second = AddRequest(2, [](ASYNCLOAD_DATA*) { ranSecond = 1; });
  ASyncLoad_SetThreadCount(1);
  ASSERT_EQ(ASyncLoad_SetupThreads(2), 0);
  ASSERT_TRUE(PumpUntil([&] { return rec.started == 1; }));
  WindowState.QuitRequested = 1;
  EXPECT_EQ(ASyncLoad_FinishNow(first), 0);
  for (int i = 0; i < 2000 && rec.started < 2; ++i) Thread_SleepMs(1);
  Thread_SleepMs(20);  // asleep until its call is answered
  EXPECT_EQ(rec.mainCalls, 0);
  ASyncLoad_FinishNow(second);
  WindowState.QuitRequested = 0;
  rec.release = true;
  EXPECT_TRUE(PumpUntil([&] { return ranSecond == 1 && ASyncLoad_GetDataCount() == 0; }));
  EXPECT_EQ(g_wrong, 0) << "the first request got the main thread's answer, not an early wake";
  EXPECT_EQ(rec.mainCalls, 1);
}

namespace {

// Waits for the release, then asks the main thread (as AskMainThread does).
void ReleaseThenAsk(ASYNCLOAD_DATA* d) {
  while (!g_rec->release) Thread_SleepMs(1);
  AskMainThread(d);
}

}  // namespace

// Closing the threads while the finish-now thread still runs a request: its call for the main
// thread is answered before it ends, not cut short by a wake.
TEST_F(ASyncLoadTest, CloseThreadsLetsTheFinishNowThreadGetItsAnswer) {
  Record rec;
  g_rec = &rec;
  g_wrong = 0;
  rec.release = false;
  int request = AddRequest(1, ReleaseThenAsk);
  ASSERT_EQ(ASyncLoad_SetupThreads(2), 0);
  WindowState.QuitRequested = 1;
  EXPECT_EQ(ASyncLoad_FinishNow(request), 0);  // returns at the end request, the request still running
  WindowState.QuitRequested = 0;
  std::thread releaser([&] {
    Thread_SleepMs(30);
    rec.release = true;
  });
  EXPECT_EQ(ASyncLoad_CloseThreads(), 0);
  releaser.join();
  EXPECT_EQ(rec.finished, 1);
  EXPECT_EQ(rec.mainCalls, 1);
  EXPECT_EQ(g_wrong, 0) << "the main thread's answer, not an early wake";
}

namespace {

const int kLoadType = 21;
struct LoadBlock {
  HANDLE_HEADER head;
  std::atomic<int> loaded;
};

// The request of a handle's load: waits for the release, marks the block and ends the load.
void LoadHandle(ASYNCLOAD_DATA* d) {
  int offset = 0;
  int handle = ASyncLoad_GetInt(d->Data, &offset);
  g_rec->started++;
  while (!g_rec->release) Thread_SleepMs(1);
  LoadBlock* b = reinterpret_cast<LoadBlock*>(Handle_Lookup(handle));
  if (b) b->loaded = 1;
  g_rec->finished++;
  Handle_DecASyncCount(handle);
}

int StartLoad() {
  int handle = Handle_Add(kLoadType, 1, -1);
  int slot = AddRequest(handle, LoadHandle);
  Handle_Lookup(handle)->ASyncDataNumber = slot;
  return handle;
}

}  // namespace

TEST_F(ASyncLoadTest, HandlesDeletedOrResolvedWhileLoading) {
  ASSERT_EQ(Handle_InitType(kLoadType, sizeof(LoadBlock), 16, nullptr, nullptr, nullptr, u"Load"), 0);
  Record rec;
  g_rec = &rec;
  rec.release = false;

  // Waiting request (no threads yet): deleting the handle withdraws it.
  int waiting = StartLoad();
  EXPECT_EQ(ASyncLoad_GetDataCount(), 1);
  EXPECT_EQ(Handle_Delete(waiting), 0);
  EXPECT_EQ(ASyncLoad_GetDataCount(), 0);

  ASyncLoad_SetThreadCount(2);
  ASSERT_EQ(ASyncLoad_SetupThreads(4), 0);

  // Running request: deleting waits until the load has ended.
  int running = StartLoad();
  ASSERT_TRUE(PumpUntil([&] { return rec.started == 1; }));
  std::thread releaser([&] {
    Thread_SleepMs(20);
    rec.release = true;
  });
  EXPECT_EQ(Handle_Delete(running), 0);
  EXPECT_EQ(rec.finished, 1);
  releaser.join();

  // Resolving a handle still loading completes its load first.
  int resolved = StartLoad();
  LoadBlock* b = reinterpret_cast<LoadBlock*>(Handle_Resolve(resolved, kLoadType));
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->loaded, 1);
  EXPECT_EQ(Handle_IsASyncLoading(resolved), 0);
  EXPECT_EQ(Handle_WaitASyncLoad(resolved), 0);

  ASyncLoad_CloseThreads();
  Handle_TermType(kLoadType);
}

// Threads of this process as the system lists them.
size_t ProcessThreads() {
  return static_cast<size_t>(std::distance(std::filesystem::directory_iterator("/proc/self/task"),
                                            std::filesystem::directory_iterator()));
}

// The count once threads of earlier tests have left the list: unchanged for 100 ms.
size_t SettledThreads() {
  size_t count = ProcessThreads();
  for (int same = 0, i = 0; same < 20 && i < 400; ++i) {
    Thread_SleepMs(5);
    size_t now = ProcessThreads();
    same = now == count ? same + 1 : 0;
    count = now;
  }
  return count;
}

// The count once it has settled at the expected value (a thread that ended leaves the list a moment
// later), or whatever it is after two seconds.
size_t ProcessThreads(size_t expected) {
  size_t count = ProcessThreads();
  for (int i = 0; i < 2000 && count != expected; ++i) {
    Thread_SleepMs(1);
    count = ProcessThreads();
  }
  return count;
}

TEST_F(ASyncLoadTest, CloseThreadsEndsEveryThreadAndStartsAgain) {
  Record rec;
  g_rec = &rec;
  // A sanitizer starts a thread of its own at the first thread the process creates: that one
  // is made first, so that the count holds only the library's threads.
  std::thread([] {}).join();
  const size_t before = SettledThreads();
  for (int round = 0; round < 3; ++round) {
    int slot = AddRequest(round);  // before the threads: it waits in the table
    ASSERT_EQ(ASyncLoad_SetupThreads(3), 0);
    EXPECT_EQ(ProcessThreads(before + ASYNCLOAD_THREADS), before + ASYNCLOAD_THREADS);
    if (round == 1) {
      EXPECT_EQ(ASyncLoad_FinishNow(slot), 0);  // the finish-now thread has run
    }
    ASSERT_TRUE(PumpUntil([&] { return rec.finished == round + 1; }));
    EXPECT_EQ(ASyncLoad_CloseThreads(), 0);
    EXPECT_EQ(ProcessThreads(before), before) << "the finish-now thread ends too";
  }
  EXPECT_EQ(ASyncLoad_Initialize(Thread_GetCurrentId()), -1);  // already started
}


namespace {

std::atomic<bool> g_closing{false};

// Waits until the threads are being closed, then keeps waking loader threads (each wake reads
// every thread record) for longer the later its id: the workers end one after another, and each
// is closed while the others still wake.
void WakeWhileClosing(ASYNCLOAD_DATA* d) {
  int offset = 0;
  const int id = ASyncLoad_GetInt(d->Data, &offset);
  g_rec->started++;
  while (!g_closing) Thread_SleepMs(1);
  for (int i = 0; i < (id + 1) * 300; ++i) ASyncLoad_WakeIdleThreads(0);
  g_rec->finished++;
}

}  // namespace

// Closing a loader thread changes its record under the module's lock, where the loader threads
// still at work read it when they wake others.
TEST_F(ASyncLoadTest, ThreadsClosedWhileOthersStillWakeThreads) {
  constexpr int kBusy = 16;
  ASyncLoad_SetThreadCount(kBusy + 1);  // the service keeps one less awake
  for (int round = 0; round < 4; ++round) {
    Record rec;
    g_rec = &rec;
    g_closing = false;
    ASSERT_EQ(ASyncLoad_SetupThreads(kBusy + 2), 0);
    for (int i = 0; i < kBusy; ++i) AddRequest(i, WakeWhileClosing);
    const bool allStarted = PumpUntil([&] { return rec.started == kBusy; });
    g_closing = true;
    EXPECT_TRUE(allStarted);
    EXPECT_EQ(ASyncLoad_CloseThreads(), 0);
    EXPECT_EQ(rec.finished, kBusy);
  }
}
TEST(ASyncLoadSwitch, StoredAndRead) {
  EXPECT_EQ(System_GetAsyncLoadFlag(), 0);
  System_SetAsyncLoadFlag(5);
  EXPECT_EQ(System_GetAsyncLoadFlag(), 1);
  System_SetAsyncLoadFlag(0);
  EXPECT_EQ(System_GetAsyncLoadFlag(), 0);
  EXPECT_EQ(ASyncLoad_Terminate(), -1);
  EXPECT_EQ(ASyncLoad_AddData(nullptr), -1);
}
