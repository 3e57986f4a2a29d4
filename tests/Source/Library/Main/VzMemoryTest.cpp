// The tracked-memory front: which heap serves a request, the counters, failed requests (also the
// 32-bit size limit), restarting the memory manager, and the leak report in the log.
#include <gtest/gtest.h>
#include <sys/mman.h>

#include <chrono>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "PrivateFolder.h"
#include "VzHeap.h"
#include "VzHeapCache.h"
#include "VzLog.h"
#include "VzMemory.h"
#include "VzWinAPI.h"

using namespace VuZor;

namespace {

const ::testing::Environment* const g_folder = vztest::UsePrivateFolder("vzmemorytest");

Heap* OwnerOf(void* user) {
  uint32_t distance;
  std::memcpy(&distance, static_cast<uint8_t*>(user) - 4, 4);
  return reinterpret_cast<MemTag*>(static_cast<uint8_t*>(user) - distance)->Owner;
}

class MemoryTest : public ::testing::Test {
 protected:
  void SetUp() override { Memory_Terminate(); }
  void TearDown() override { Memory_Terminate(); }
};

TEST_F(MemoryTest, SmallAndLargeRequestsLiveInTheirOwnHeaps) {
  void* tiny = Memory_Alloc(16, "VzMemoryTest", __LINE__);
  void* small = Memory_Alloc(65536, "VzMemoryTest", __LINE__);
  void* large = Memory_Alloc(65537, "VzMemoryTest", __LINE__);
  ASSERT_TRUE(tiny && small && large);
  EXPECT_EQ(OwnerOf(tiny), OwnerOf(small));
  EXPECT_NE(OwnerOf(small), OwnerOf(large));
  void* grown = Memory_Realloc(small, 1 << 20, "VzMemoryTest", __LINE__);
  ASSERT_NE(grown, nullptr);
  EXPECT_EQ(OwnerOf(grown), OwnerOf(tiny)) << "a block never changes heaps";
  Memory_Free(tiny);
  Memory_Free(grown);
  Memory_Free(large);
  EXPECT_EQ(Memory_GetAllocCount(), 0);
}

TEST_F(MemoryTest, CountersFollowUserSizes) {
  void* zero = Memory_Alloc(0, "VzMemoryTest", __LINE__);
  ASSERT_NE(zero, nullptr);
  EXPECT_EQ(GetAllocSize(zero, 0), 1u) << "a size of 0 becomes 1";
  uint8_t* cleared = static_cast<uint8_t*>(Memory_AllocZero(300, "VzMemoryTest", __LINE__));
  ASSERT_NE(cleared, nullptr);
  for (int i = 0; i < 300; ++i) ASSERT_EQ(cleared[i], 0);
  EXPECT_EQ(Memory_GetAllocCount(), 2);
  EXPECT_EQ(Memory_GetAllocTotal(), 301);
  cleared = static_cast<uint8_t*>(Memory_Realloc(cleared, 1000, "VzMemoryTest", __LINE__));
  EXPECT_EQ(Memory_GetAllocTotal(), 1001);
  EXPECT_EQ(Memory_Free(nullptr), 0);
  Memory_Free(zero);
  Memory_Free(cleared);
  EXPECT_EQ(Memory_GetAllocCount(), 0);
  EXPECT_EQ(Memory_GetAllocTotal(), 0);
}

TEST_F(MemoryTest, FailedRequestsReturnNullAndKeepTheOldBlock) {
  void* block = Memory_Alloc(100, "VzMemoryTest", __LINE__);
  ASSERT_NE(block, nullptr);
  std::memset(block, 0x5A, 100);
  EXPECT_EQ(Memory_Realloc(block, 0, "VzMemoryTest", __LINE__), nullptr);
  // 4 GiB and more cannot be described by the 32-bit size fields; never cut into a small block
  const uint64_t huge[] = {0x100000000ull, 0x100000000ull + 16, 0xFFFFFFFFull};
  for (uint64_t size : huge) {
    EXPECT_EQ(Memory_Alloc(static_cast<size_t>(size), "VzMemoryTest", __LINE__), nullptr) << size;
    EXPECT_EQ(Memory_Realloc(block, static_cast<size_t>(size), "VzMemoryTest", __LINE__), nullptr) << size;
  }
  EXPECT_EQ(GetAllocSize(block, 0), 100u);
  EXPECT_EQ(static_cast<uint8_t*>(block)[99], 0x5A);
  EXPECT_EQ(Memory_GetAllocCount(), 1);
  EXPECT_EQ(Memory_GetAllocTotal(), 100);
  Memory_Free(block);
}

TEST_F(MemoryTest, StartsAgainAfterTerminate) {
  for (int round = 0; round < 3; ++round) {
    void* block = Memory_Alloc(5000, "VzMemoryTest", __LINE__);
    ASSERT_NE(block, nullptr);
    Memory_Free(block);
    Memory_ErrorCheck();
    Memory_Terminate();
    EXPECT_EQ(Memory_GetAllocCount(), 0);
  }
}

TEST_F(MemoryTest, ThreadsAllocateAtOnce) {
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([t] {
      std::vector<void*> blocks;
      for (int i = 0; i < 2000; ++i) {
        blocks.push_back(Memory_Alloc(16 + (i * 37 + t) % 70000, "VzMemoryTest", __LINE__));
        if (i % 3 == 0) {
          Memory_Free(blocks.front());
          blocks.erase(blocks.begin());
        }
      }
      for (void* b : blocks) Memory_Free(b);
    });
  }
  for (std::thread& th : threads) th.join();
  EXPECT_EQ(Memory_GetAllocCount(), 0);
  Memory_ErrorCheck();
}

// The leak report: every block still in use, with its file, line, ID and first bytes, then the
// totals line.
std::string ReadLog() {
  char16_t wide[1024] = {};
  Log_GetFilePath(wide, sizeof(wide));
  std::string path;
  for (const char16_t* c = wide; *c; ++c) path += *c == u'\\' ? '/' : static_cast<char>(*c);
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The prefault brings the heaps' free pages in and leaves the blocks in use as they are (a block
// nobody wrote stays out of memory), its bytes unchanged: the heaps stay whole.
TEST_F(MemoryTest, PrefaultBringsInFreePagesOnly) {
  auto resident = [](const uint8_t* at) {
    unsigned char in = 0;
    EXPECT_EQ(mincore(reinterpret_cast<void*>(reinterpret_cast<uintptr_t>(at) & ~uintptr_t{4095}), 4096, &in), 0);
    return (in & 1) != 0;
  };
  constexpr size_t kSize = 2u << 20;
  uint8_t* used = static_cast<uint8_t*>(Memory_Alloc(kSize, "VzMemoryTest", __LINE__));
  ASSERT_NE(used, nullptr);
  uint8_t* freed = nullptr;
  std::thread([&] {  // a thread's kept blocks go back to the heap when it ends
    freed = static_cast<uint8_t*>(Memory_Alloc(kSize, "VzMemoryTest", __LINE__));
    Memory_Free(freed);
  }).join();
  ASSERT_NE(freed, nullptr);
  ASSERT_FALSE(resident(freed + kSize / 2));
  Memory_StartPrefault();
  for (int i = 0; i < 3000 && !resident(freed + kSize - 8192); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  Memory_StopPrefault();
  for (size_t at = 8192; at < kSize - 8192; at += 65536) {
    EXPECT_TRUE(resident(freed + at)) << at;
    EXPECT_FALSE(resident(used + at)) << at;
  }
  Memory_ErrorCheck();
  Memory_Free(used);
  Memory_StopPrefault();  // a second stop does nothing
}

TEST_F(MemoryTest, LeakReportListsBlocksStillInUse) {
  Log_SetLogDisabled(1);
  Log_OpenFile();
  size_t before = ReadLog().size();
  uint8_t* leak = static_cast<uint8_t*>(Memory_Alloc(20, "Leaky/Module/SourceName.cpp", 70000));
  ASSERT_NE(leak, nullptr);
  for (int i = 0; i < 20; ++i) leak[i] = static_cast<uint8_t>(i + 1);
  Memory_DumpAlloc();

  std::string log = ReadLog().substr(before);
  EXPECT_NE(log.find("Alloc memory dump"), std::string::npos) << log;
  EXPECT_NE(log.find("file:le/SourceName.cpp"), std::string::npos) << "the last 17 characters\n" << log;
  EXPECT_NE(log.find("line:70000 "), std::string::npos) << "18-bit line numbers\n" << log;
  EXPECT_NE(log.find("user size:        20(     0.020kb)"), std::string::npos) << log;
  EXPECT_NE(log.find("data:[01 02 03 04 05 06 07 08 09 0a 0b 0c 0d 0e 0f 10]"), std::string::npos) << log;
  EXPECT_NE(log.find("Total size:20(0.020kb)  Alloc num:1"), std::string::npos) << log;
  Memory_Free(leak);
}

// With the page source failing, even the log's own small blocks cannot be had: the request comes
// back null, and the allocation dump it writes (which allocates) does not start another dump.
TEST_F(MemoryTest, RequestsFailCleanlyWhenNoPagesCanBeHad) {
  Log_SetLogDisabled(1);
  Log_OpenFile();
  WinAPI_LoadOnFirstUse();
  auto saved = WinAPIData.VirtualAlloc;
  WinAPIData.VirtualAlloc = [](LPVOID, SIZE_T, DWORD, DWORD) -> LPVOID { return nullptr; };
  void* small = Memory_Alloc(16, "VzMemoryTest", __LINE__);
  void* large = Memory_Alloc(100000, "VzMemoryTest", __LINE__);
  WinAPIData.VirtualAlloc = saved;
  EXPECT_EQ(small, nullptr);
  EXPECT_EQ(large, nullptr);
  EXPECT_EQ(Memory_GetAllocCount(), 0);
  void* block = Memory_Alloc(16, "VzMemoryTest", __LINE__);
  EXPECT_NE(block, nullptr) << "pages again: requests are served again";
  Memory_Free(block);
}

// A freed or foreign block handed to the front is reported by the entry point that got it.
TEST_F(MemoryTest, MisuseIsReportedByTheEntryPoint) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  void* block = Memory_Alloc(100, "VzMemoryTest", __LINE__);
  ASSERT_NE(Memory_Alloc(100, "VzMemoryTest", __LINE__), nullptr);  // keeps the freed tag in place
  Memory_Free(block);
  EXPECT_DEATH(Memory_Free(block), "FreeMemory Error : 解放済みのメモリに対して再度解放しようとしました");
  EXPECT_DEATH(Memory_Realloc(block, 500, "VzMemoryTest", __LINE__),
               "ReallocMemory Error : 解放済みのメモリに対して再確保をしようとしました");
  alignas(16) uint8_t bogus[256] = {};
  uint32_t distance = 64;
  std::memcpy(bogus + 128 - 4, &distance, 4);  // leads back to a tag without "DMEM"
  EXPECT_DEATH(Memory_Free(bogus + 128), "FreeMemory Error : メモリタグの MagicID が不正です");
  EXPECT_DEATH(Memory_Realloc(bogus + 128, 500, "VzMemoryTest", __LINE__),
               "ReallocMemory Error : メモリタグの MagicID が不正です");
}

}  // namespace

// ---- The per-thread cache of freed small blocks ------------------------------------------------

namespace {

uint32_t UseTagsOf(void* user) { return static_cast<uint32_t>(OwnerOf(user)->UseTagNum); }

// A freed block the thread keeps is freed to every caller: left out of the leak report, handed out
// again stamped for its new caller, and given back to its heap when its thread ends.
TEST_F(MemoryTest, FreedBlocksTheThreadKeepsStayFreedToCallers) {
  Log_SetLogDisabled(1);
  Log_OpenFile();
  void* kept = Memory_Alloc(40, "Cache/FirstCaller.cpp", 11);
  void* live = Memory_Alloc(40, "Cache/LiveCaller.cpp", 12);
  ASSERT_TRUE(kept && live);
  Memory_Free(kept);
  size_t before = ReadLog().size();
  Memory_DumpAlloc();
  std::string log = ReadLog().substr(before);
  EXPECT_EQ(log.find("FirstCaller.cpp"), std::string::npos) << log;
  EXPECT_NE(log.find("LiveCaller.cpp"), std::string::npos) << log;
  EXPECT_NE(log.find("Alloc num:1"), std::string::npos) << log;

  void* again = Memory_Alloc(33, "Cache/SecondCaller.cpp", 13);
  EXPECT_EQ(again, kept) << "the block the thread kept";
  EXPECT_EQ(GetAllocSize(again, 0), 33u);
  before = ReadLog().size();
  Memory_DumpAlloc();
  log = ReadLog().substr(before);
  EXPECT_NE(log.find("file:/SecondCaller.cpp "), std::string::npos) << log;
  EXPECT_NE(log.find("line:13 "), std::string::npos) << log;
  Memory_Free(again);
  Memory_Free(live);
  Memory_ErrorCheck();

  // A thread's kept blocks go back to the heap when it ends.
  void* anchor = Memory_Alloc(16, "VzMemoryTest", __LINE__);
  const uint32_t used = UseTagsOf(anchor);
  std::thread([] {
    std::vector<void*> blocks;
    for (int i = 0; i < 300; ++i) blocks.push_back(Memory_Alloc(16 + i * 50, "VzMemoryTest", __LINE__));
    for (void* b : blocks) Memory_Free(b);
  }).join();
  EXPECT_EQ(UseTagsOf(anchor), used);
  EXPECT_EQ(Memory_GetAllocCount(), 1);
  Memory_Free(anchor);
  Memory_ErrorCheck();
}

// A class that runs dry is filled from the heap with blocks of its own room, not served by the
// classes above it (it would then stay dry, and each of its requests take the slow way).
TEST_F(MemoryTest, AClassThatRunsDryIsFilledWithBlocksOfItsOwnRoom) {
  auto roomOf = [](void* user) {
    uint32_t distance;
    std::memcpy(&distance, static_cast<uint8_t*>(user) - 4, 4);
    return reinterpret_cast<MemTag*>(static_cast<uint8_t*>(user) - distance)->Size - distance - HEAP_GUARD_SIZE;
  };
  void* larger = Memory_Alloc(64, "VzMemoryTest", __LINE__);
  ASSERT_NE(larger, nullptr);
  Memory_Free(larger);  // kept: its class, and the class above the next request's, holds blocks
  void* smaller = Memory_Alloc(48, "VzMemoryTest", __LINE__);
  ASSERT_NE(smaller, nullptr);
  EXPECT_NE(smaller, larger);
  EXPECT_EQ(roomOf(smaller), 48u);
  Memory_Free(smaller);
  void* again = Memory_Alloc(40, "VzMemoryTest", __LINE__);
  EXPECT_EQ(again, smaller) << "the class's own block";
  Memory_Free(again);
  Memory_ErrorCheck();
}

// A thread keeps no more freed blocks of a class than the class's bound: past it they go to the two
// classes below (which hold their room too), and when those are full as well, a few at a time back
// to the heap.
TEST_F(MemoryTest, AThreadKeepsNoMoreFreedBlocksThanItsClassesHold) {
  void* anchor = Memory_Alloc(16, "VzMemoryTest", __LINE__);
  ASSERT_NE(anchor, nullptr);
  const uint32_t used = UseTagsOf(anchor);
  std::thread([anchor, used] {
    // Blocks of 48 bytes: their class and the two below (32 and 16 bytes) fill up in turn.
    const uint32_t bound = heapcache::BinLimit(0) + heapcache::BinLimit(1) + heapcache::BinLimit(2);
    // In the second round the blocks the cache kept before (their class marked in their tags, so
    // freed without a call) come last, when the classes are full.
    for (int round = 0; round < 2; ++round) {
      std::vector<void*> blocks;
      for (uint32_t i = 0; i < bound + 100; ++i) blocks.push_back(Memory_Alloc(48, "VzMemoryTest", __LINE__));
      for (size_t i = blocks.size(); i-- > 0;) Memory_Free(blocks[i]);
      const uint32_t kept = UseTagsOf(anchor) - used;  // freed to callers, still the heap's used blocks
      EXPECT_LE(kept, bound) << "round " << round;
      EXPECT_GE(kept, bound - 16) << "a full class gives back a few blocks at a time; round " << round;
    }
    void* small = Memory_Alloc(16, "VzMemoryTest", __LINE__);
    uint32_t distance;
    std::memcpy(&distance, static_cast<uint8_t*>(small) - 4, 4);
    EXPECT_EQ(reinterpret_cast<MemTag*>(static_cast<uint8_t*>(small) - distance)->Size - distance - HEAP_GUARD_SIZE, 48u)
        << "the 16-byte class holds blocks passed down from the 48-byte one";
    Memory_Free(small);
  }).join();
  EXPECT_EQ(UseTagsOf(anchor), used);
  Memory_Free(anchor);
  Memory_ErrorCheck();
}

// The thread's cache stamps a kept block for a request without a file name "NoName" as the heap
// does, also after the memory manager started again (the cache then forgets the last file named).
TEST_F(MemoryTest, AKeptBlockForARequestWithoutAFileIsStampedNoName) {
  Log_SetLogDisabled(1);
  Log_OpenFile();
  for (int i = 0; i < 2; ++i) Memory_Free(Memory_Alloc(40, "Cache/NamedCaller.cpp", 21));  // the 2nd: the cache's
  Memory_Terminate();
  Memory_Free(Memory_Alloc(40, nullptr, 22));
  void* again = Memory_Alloc(40, nullptr, 23);  // the kept block, stamped by the cache
  ASSERT_NE(again, nullptr);
  const size_t before = ReadLog().size();
  Memory_DumpAlloc();
  const std::string log = ReadLog().substr(before);
  EXPECT_NE(log.find("file:NoName "), std::string::npos) << log;
  EXPECT_NE(log.find("line:23 "), std::string::npos) << log;
  EXPECT_EQ(log.find("NamedCaller"), std::string::npos) << log;
  Memory_Free(again);
}

// A large block the thread kept comes back only for a request of about its room, stamped anew;
// the thread's kept large blocks go back to the heap when it ends, and freeing one again is fatal.
TEST_F(MemoryTest, LargeBlocksTheThreadKeepsComeBackAtAboutTheirSize) {
  Log_SetLogDisabled(1);
  Log_OpenFile();
  void* anchor = Memory_Alloc(200000, "VzMemoryTest", __LINE__);
  ASSERT_NE(anchor, nullptr);
  const uint32_t used = UseTagsOf(anchor);
  std::thread([anchor, used] {
    void* kept = Memory_Alloc(300000, "Cache/LargeFirst.cpp", 21);
    ASSERT_NE(kept, nullptr);
    Memory_Free(kept);
    size_t before = ReadLog().size();
    Memory_DumpAlloc();
    std::string log = ReadLog().substr(before);
    EXPECT_EQ(log.find("LargeFirst.cpp"), std::string::npos) << log;
    EXPECT_NE(log.find("Alloc num:1"), std::string::npos) << log;

    void* smaller = Memory_Alloc(140000, "VzMemoryTest", __LINE__);
    EXPECT_NE(smaller, kept) << "more than half its room would lie idle";
    void* again = Memory_Alloc(250000, "Cache/LargeSecond.cpp", 22);
    EXPECT_EQ(again, kept);
    EXPECT_EQ(GetAllocSize(again, 0), 250000u);
    EXPECT_EQ(Memory_GetAllocTotal(), 200000 + 140000 + 250000);
    before = ReadLog().size();
    Memory_DumpAlloc();
    log = ReadLog().substr(before);
    EXPECT_NE(log.find("file:e/LargeSecond.cpp "), std::string::npos) << log;
    EXPECT_NE(log.find("line:22 "), std::string::npos) << log;
    Memory_Free(again);
    Memory_Free(smaller);
    EXPECT_EQ(UseTagsOf(anchor), used + 2) << "both kept: still used blocks to the heap";
  }).join();
  EXPECT_EQ(UseTagsOf(anchor), used) << "given back when the thread ended";
  EXPECT_EQ(Memory_GetAllocCount(), 1);
  Memory_ErrorCheck();
  Memory_Free(anchor);
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(Memory_Free(anchor), "FreeMemory Error : 解放済みのメモリに対して再度解放しようとしました");
}

// A block freed by a thread-local object's destructor, after the thread's cache has been given
// back, goes back to the heap: no one would give it back later.
TEST_F(MemoryTest, BlocksFreedAfterTheThreadsCacheEndedGoBackToTheHeap) {
  void* anchor = Memory_Alloc(100, "VzMemoryTest", __LINE__);
  void* largeAnchor = Memory_Alloc(100000, "VzMemoryTest", __LINE__);
  ASSERT_TRUE(anchor && largeAnchor);
  const uint32_t used = UseTagsOf(anchor), largeUsed = UseTagsOf(largeAnchor);
  struct FreesAtThreadEnd {
    void* blocks[2] = {};
    ~FreesAtThreadEnd() {
      for (void* b : blocks) Memory_Free(b);
    }
  };
  std::thread([] {
    // Made before the thread's first request, so destroyed after its cache is given back.
    static thread_local FreesAtThreadEnd late;
    late.blocks[0] = Memory_Alloc(100, "VzMemoryTest", __LINE__);
    late.blocks[1] = Memory_Alloc(100000, "VzMemoryTest", __LINE__);
  }).join();
  EXPECT_EQ(UseTagsOf(anchor), used);
  EXPECT_EQ(UseTagsOf(largeAnchor), largeUsed);
  EXPECT_EQ(Memory_GetAllocCount(), 2);
  Memory_Free(anchor);
  Memory_Free(largeAnchor);
}

// After the memory manager ends, no thread hands out a block it kept from the heaps that are gone.
TEST_F(MemoryTest, KeptBlocksEndWithTheirHeaps) {
  for (int round = 0; round < 3; ++round) {
    void* a = Memory_Alloc(100, "VzMemoryTest", __LINE__);
    ASSERT_NE(a, nullptr);
    Memory_Free(a);
    Memory_Terminate();
    void* b = Memory_Alloc(100, "VzMemoryTest", __LINE__);
    ASSERT_NE(b, nullptr);
    static_cast<uint8_t*>(b)[99] = 1;  // the old heaps' pages are gone: a kept block of theirs faults
    EXPECT_EQ(Memory_GetAllocCount(), 1);
    Memory_ErrorCheck();
    Memory_Free(b);
    Memory_Terminate();
  }
}

// The same for a thread whose cache has stamped blocks itself: its next request of the same file
// would be served without a call.
TEST_F(MemoryTest, ACacheThatStampedBlocksHandsNoneOutAfterItsHeapsEnd) {
  static const char* const kFile = "VzMemoryTest";
  for (int round = 0; round < 2; ++round) {
    for (int i = 0; i < 2; ++i) Memory_Free(Memory_Alloc(100, kFile, 1));  // the second from the cache
    Memory_Terminate();
    void* b = Memory_Alloc(100, kFile, 2);
    ASSERT_NE(b, nullptr);
    static_cast<uint8_t*>(b)[99] = 1;
    EXPECT_EQ(Memory_GetAllocCount(), 1);
    Memory_ErrorCheck();
    Memory_Free(b);
    Memory_Terminate();
  }
}

// A kept block's guards are checked when it goes back to the heap: an overrun is still reported.
TEST_F(MemoryTest, OverrunOfAKeptBlockIsReportedWhenItGoesBack) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(std::thread([] {
                 uint8_t* block = static_cast<uint8_t*>(Memory_Alloc(64, "VzMemoryTest", __LINE__));
                 std::memset(block + 64, 0, 40);  // over the trailing guard
                 Memory_Free(block);
               }).join(),
               "FreeMemory Error : デバッグ領域の破壊");
  EXPECT_DEATH(std::thread([] {
                 uint8_t* block = static_cast<uint8_t*>(Memory_Alloc(100000, "VzMemoryTest", __LINE__));
                 std::memset(block + 100000, 0, 40);
                 Memory_Free(block);
               }).join(),
               "FreeMemory Error : デバッグ領域の破壊");
}

}  // namespace
