// The tracked-memory front: which heap serves a request, the counters, failed requests (also the
// 32-bit size limit), restarting the memory manager, and the leak report in the log.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "PrivateFolder.h"
#include "VzHeap.h"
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
