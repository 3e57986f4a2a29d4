// The ring buffer as its owners use it: append (in two pieces at the wrap), read, peek, grow.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "VzMemory.h"
#include "VzRingBuffer.h"

using namespace VuZor;

namespace {

int Write(RINGBUF* rb, const std::string& bytes) {
  return RingBuffer_Add(rb, bytes.data(), static_cast<int>(bytes.size()));
}

std::string Read(RINGBUF* rb, int n, int peek, int* result) {
  std::string out(static_cast<size_t>(n), '\0');
  *result = RingBuffer_Get(rb, out.data(), n, peek);
  return out;
}

// Steps: "w<text>" writes, "r<n>" reads, "p<n>" peeks, "R<n>" resizes. The expected string lists
// what each read or peek returned ("-" for -1), separated by "|".
struct Case {
  const char* name;
  std::vector<std::string> steps;
  std::string reads;
  int start, size, capacity;
};

const Case kCases[] = {
    {"ExactCountEmptiesOneMoreFails", {"wabc", "r3", "r1"}, "abc|-", 3, 0, 1003},
    {"TooLongReadChangesNothing", {"wabcdef", "r7", "r6"}, "-|abcdef", 6, 0, 1006},
    {"PeekTwiceThenRead", {"wxyz", "p2", "p2", "r2"}, "xy|xy|xy", 2, 1, 1003},
    // 2000 bytes of room: 1990 in, 1985 out, 14 more wrap around the end
    {"ReadAcrossTheWrap", {"R1000", "w" + std::string(1990, 'a'), "r1985", "w12345678901234", "r19"},
     std::string(1985, 'a') + "|aaaaa12345678901234", 4, 0, 2000},
    // growing while the content wraps unwraps it: read position 0 afterwards
    {"GrowthUnwraps", {"R1000", "w" + std::string(1990, 'a'), "r1985", "wABCDEFGHIJKLMNOP", "w" + std::string(1990, 'z'), "p21"},
     std::string(1985, 'a') + "|aaaaaABCDEFGHIJKLMNOP", 0, 2011, 21 * 3 / 2 + 1990 + 1000},
    {"RoomEnoughKeepsTheStorage", {"R10", "R500", "wab", "R1001"}, "", 0, 2, 1010},
};

class RingBufferTest : public ::testing::TestWithParam<Case> {};

TEST_P(RingBufferTest, Steps) {
  const Case& c = GetParam();
  RINGBUF rb;
  RingBuffer_Init(&rb);
  std::string reads;
  for (const std::string& step : c.steps) {
    char op = step[0];
    std::string arg = step.substr(1);
    if (op == 'w') {
      ASSERT_EQ(Write(&rb, arg), 0);
    } else if (op == 'R') {
      ASSERT_EQ(RingBuffer_Resize(&rb, std::stoi(arg)), 0);
    } else {
      int result;
      std::string got = Read(&rb, std::stoi(arg), op == 'p', &result);
      if (!reads.empty()) reads += '|';
      reads += result == 0 ? got : std::string("-");
    }
  }
  EXPECT_EQ(reads, c.reads);
  EXPECT_EQ(rb.Start, c.start);
  EXPECT_EQ(rb.DataSize, c.size);
  EXPECT_EQ(rb.BufferSize, c.capacity);
  RingBuffer_Release(&rb);
  EXPECT_EQ(rb.DataBuffer, nullptr);
}

INSTANTIATE_TEST_SUITE_P(Cases, RingBufferTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

TEST(RingBufferFailureTest, RefusedGrowthBeyondAnIntKeepsTheBytes) {
  RINGBUF rb;
  RingBuffer_Init(&rb);
  ASSERT_EQ(Write(&rb, "keep"), 0);
  EXPECT_EQ(RingBuffer_Resize(&rb, 0x7FFFFF00), -1);
  int result;
  EXPECT_EQ(Read(&rb, 4, 0, &result), "keep");
  EXPECT_EQ(result, 0);
  RingBuffer_Release(&rb);
  EXPECT_EQ(Memory_GetAllocCount(), 0);
}

}  // namespace
