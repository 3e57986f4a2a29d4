// The heap in all four shapes (first-fit or TLSF, inline tags or a tag array), on caller memory and
// on a page source: random work checked by the consistency check after every step, the split and
// realloc rules, region return, 32-bit size limits, and the fatal findings.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "PrivateFolder.h"
#include "VzHeap.h"

using namespace VuZor;

namespace {

// Runs the heap's C functions through TestHeap, which owns the heap struct, the memory or page
// source behind it and the tag arrays. The parameterised tests run once per entry of kShapes; the
// plain ones fix a shape and work out exact sizes for it. Blocks carry a byte pattern derived from
// a seed, so damaged or badly moved contents show up beside the heap's own check. The death tests
// rely on EXPECT_DEATH running its statement in a child process: the parent's heap survives and
// serves the next expectation.
const ::testing::Environment* const g_folder = vztest::UsePrivateFolder("vzheaptest");

// A page source over aligned_alloc that counts what it hands out.
struct TestPages {
  int obtained = 0;
  int released = 0;
  int live = 0;
  // While set, PagesObtain fails and notes the size, which lets a test read back how the heap
  // retries.
  bool refuse = false;
  std::vector<size_t> refused;  // the sizes asked for in vain
};

// On success the two record words are this source's whole memory of a region: the address and the
// rounded size, which the other three callbacks read back. Returns 0, or -1 with the record
// untouched.
int PagesObtain(void* user, uintptr_t* record, size_t size) {
  TestPages* pages = static_cast<TestPages*>(user);
  if (pages->refuse) {
    pages->refused.push_back(size);
    return -1;
  }
  // aligned_alloc wants a size that is a multiple of the alignment, so 5000 becomes 8192, and
  // PagesSize later reports that larger figure.
  size_t rounded = (size + 4095) / 4096 * 4096;
  void* memory = std::aligned_alloc(4096, rounded);
  if (!memory) return -1;
  record[0] = reinterpret_cast<uintptr_t>(memory);
  record[1] = rounded;
  pages->obtained++;
  pages->live++;
  return 0;
}
void* PagesAddress(void*, uintptr_t* record) { return reinterpret_cast<void*>(record[0]); }
size_t PagesSize(void*, uintptr_t* record) { return static_cast<size_t>(record[1]); }
int PagesRelease(void* user, uintptr_t* record) {
  TestPages* pages = static_cast<TestPages*>(user);
  std::free(reinterpret_cast<void*>(record[0]));
  pages->released++;
  pages->live--;
  return 0;
}

struct Shape {
  const char* name;
  int mode;
  int separate;
  bool pages;  // page source instead of caller memory
};

// One heap with its memory, tag arrays and page source.
class TestHeap {
 public:
  // The vectors are built before the body runs, so Heap_Init gets pointers to finished storage.
  // Those pointers lead into this object, which therefore must stay in place while the heap lives.
  // A failed init is reported with EXPECT because ASSERT cannot be used in a constructor.
  explicit TestHeap(const Shape& shape, size_t callerBytes = 1 << 20, uint32_t growUnit = 1 << 20)
      : shape_(shape), caller_(shape.pages ? 0 : callerBytes), tags_(4096), infos_(16) {
    int r = Heap_Init(&heap_, shape.mode, 16, shape.pages ? 1 : 0, growUnit, &pages_, PagesObtain, PagesAddress,
                      PagesSize, PagesRelease, shape.pages ? nullptr : caller_.data(), caller_.size(), shape.separate,
                      static_cast<int>(tags_.size()), tags_.data(), static_cast<int>(infos_.size()), infos_.data());
    EXPECT_EQ(r, 0);
  }
  // The destructor body runs before the members go, so regions handed back by Heap_Term still find
  // pages_ alive.
  ~TestHeap() { Heap_Term(&heap_); }

  // The user address of a block (tag-array mode hands out tags).
  uint8_t* User(void* block) const {
    // Content checks must go through here: with a tag array the handle is a MemTag, and writing to
    // it directly would overwrite the tag instead of the block.
    return shape_.separate ? static_cast<MemTag*>(block)->UserAddress : static_cast<uint8_t*>(block);
  }
  int IsTag() const { return shape_.separate; }
  void* Alloc(size_t size, uint32_t align = 0, int fromTop = 0) {
    return Heap_Alloc(&heap_, size, align, fromTop, "VzHeapTest.cpp", __LINE__);
  }
  void* Realloc(void* block, size_t size) { return ReallocMemory(block, IsTag(), size, 0, "VzHeapTest.cpp", 7); }
  void Free(void* block) { FreeMemory(block, IsTag()); }
  void Check() { HeapErrorCheck(&heap_); }

  Heap heap_;
  TestPages pages_;

 private:
  Shape shape_;
  std::vector<uint8_t> caller_;
  std::vector<MemTag> tags_;
  std::vector<HeapMemInfo> infos_;
};

// Pages are paired with one inline TLSF heap and one first-fit tag array, so both modes and both
// tag layouts meet a page source without running all eight combinations.
const Shape kShapes[] = {
    {"FirstFitInline", HEAP_MODE_FIRSTFIT, 0, false}, {"TlsfInline", HEAP_MODE_TLSF, 0, false},
    {"FirstFitTagArray", HEAP_MODE_FIRSTFIT, 1, false}, {"TlsfTagArray", HEAP_MODE_TLSF, 1, false},
    {"TlsfInlinePages", HEAP_MODE_TLSF, 0, true},      {"FirstFitTagArrayPages", HEAP_MODE_FIRSTFIT, 1, true},
};

class HeapShapeTest : public ::testing::TestWithParam<Shape> {};

// The seed and size are enough to recompute the contents, so no copy of the data is kept.
struct Live {
  void* block;
  size_t size;
  uint8_t seed;
};

// Byte i is seed + 7i modulo 256; seed 3 gives 3, 10, 17. As 7 is odd the pattern repeats only
// after 256 bytes, so a copy shifted by a smaller distance does not match.
void Fill(uint8_t* p, size_t n, uint8_t seed) {
  for (size_t i = 0; i < n; ++i) p[i] = static_cast<uint8_t>(seed + i * 7);
}
// A byte's value does not depend on the block's length, so n may be shorter than what was filled;
// the realloc check uses this to test just the kept part.
bool Holds(const uint8_t* p, size_t n, uint8_t seed) {
  for (size_t i = 0; i < n; ++i)
    if (p[i] != static_cast<uint8_t>(seed + i * 7)) return false;
  return true;
}

TEST_P(HeapShapeTest, RandomWorkKeepsTheHeapConsistent) {
  TestHeap h(GetParam());
  // A fixed seed repeats the same sequence on each run, so a reported step number can be
  // reproduced.
  std::mt19937 rng(12345);
  std::vector<Live> live;
  const uint32_t aligns[] = {0, 0, 0, 32, 64, 256};
  for (int step = 0; step < 3000; ++step) {
    int op = static_cast<int>(rng() % 10);
    // Out of ten draws five allocate, two reallocate and three free. An empty list forces an
    // allocation, since the other branches take a remainder by live.size().
    if (op < 5 || live.empty()) {
      // One request in eight may reach 60000 bytes, the rest stay within 700, which mixes large
      // holes with small blocks. Size 0 is never drawn.
      size_t size = (rng() % 8 == 0) ? 1 + rng() % 60000 : 1 + rng() % 700;
      // Placement from the top is asked of first-fit heaps alone, for about a quarter of the
      // requests.
      void* block = h.Alloc(size, aligns[rng() % 6], GetParam().mode == HEAP_MODE_FIRSTFIT ? (rng() % 4 == 0) : 0);
      if (block) {
        uint8_t seed = static_cast<uint8_t>(rng());
        Fill(h.User(block), size, seed);
        live.push_back({block, size, seed});
        EXPECT_EQ(GetAllocSize(block, h.IsTag()), size);
      } else {
        // Caller memory is fixed, so running out is a legitimate result there; with pages, null is
        // a failure.
        EXPECT_FALSE(GetParam().pages) << "a page-source heap grows";
      }
    } else if (op < 7) {
      Live& l = live[rng() % live.size()];
      size_t size = 1 + rng() % 3000;
      void* block = h.Realloc(l.block, size);
      if (block) {
        // Only the shorter of the two lengths must survive: 700 to 300 checks 300 bytes, 300 to
        // 700 also 300.
        size_t kept = size < l.size ? size : l.size;
        ASSERT_TRUE(Holds(h.User(block), kept, l.seed)) << "step " << step;
        // Refilling to the new size writes the grown part too, so later checks cover the whole
        // block.
        Fill(h.User(block), size, l.seed);
        l.block = block;
        l.size = size;
      } else {
        ASSERT_TRUE(Holds(h.User(l.block), l.size, l.seed)) << "a failed realloc keeps the block";
      }
    } else {
      size_t i = rng() % live.size();
      ASSERT_TRUE(Holds(h.User(live[i].block), live[i].size, live[i].seed)) << "step " << step;
      h.Free(live[i].block);
      // The last entry fills the gap, so removal needs no shifting; order in the list does not
      // matter.
      live[i] = live.back();
      live.pop_back();
    }
    h.Check();
  }
  for (Live& l : live) {
    ASSERT_TRUE(Holds(h.User(l.block), l.size, l.seed));
    h.Free(l.block);
    h.Check();
  }
  EXPECT_EQ(h.heap_.UseTagNum, 0);
  EXPECT_EQ(h.heap_.TotalUseSize, 0);
  if (GetParam().pages) {
    EXPECT_EQ(h.pages_.live, 0) << "emptied page regions went back";
  }
}

// The shape's name becomes part of the test name, where googletest accepts only letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Shapes, HeapShapeTest, ::testing::ValuesIn(kShapes),
                         [](const ::testing::TestParamInfo<Shape>& info) { return std::string(info.param.name); });

// Inline first-fit heap on caller memory: the first block's remainder is usable size minus the
// user offset (rounded up to 16), S and the trailing guard.
TEST(HeapTest, InlineRemainderIsSplitOnlyFromTheMinimumSize) {
  // The two cases lie one 16-byte step apart, on either side of the split limit.
  for (uint32_t remainder : {HEAP_MIN_SPLIT_SIZE - 16, HEAP_MIN_SPLIT_SIZE}) {
    TestHeap h({"", HEAP_MODE_FIRSTFIT, 0, false}, 4096);
    uint32_t usable = h.heap_.FirstTag->Size;
    uint32_t userOffset = (HEAP_USER_OFFSET_MIN + 15) / 16 * 16;
    // Solved backwards from the remainder: whatever the block does not use for offset, size and
    // guard is exactly the amount under test.
    size_t size = usable - userOffset - HEAP_GUARD_SIZE - remainder;
    void* block = h.Alloc(size);
    ASSERT_NE(block, nullptr);
    MemTag* tag = h.heap_.UseFirstTag;
    if (remainder < HEAP_MIN_SPLIT_SIZE) {
      EXPECT_EQ(h.heap_.FreeTagNum, 0);
      EXPECT_EQ(tag->Size, usable) << "the remainder stays inside the used block";
    } else {
      EXPECT_EQ(h.heap_.FreeTagNum, 1);
      EXPECT_EQ(h.heap_.FirstTag->Next->Size, remainder);
    }
    h.Check();
  }
}

TEST(HeapTest, FromTopPlacementTakesTheUpperEndOfTheLastFreeBlock) {
  for (int separate : {0, 1}) {
    TestHeap h({"", HEAP_MODE_FIRSTFIT, separate, false}, 8192);
    MemTag* region = h.heap_.FirstTag;
    // An inline tag lies at the start of its own block, so its address is the region's start; a
    // separate tag has to name the memory through AllocAddress.
    uint8_t* end = (separate ? region->AllocAddress : reinterpret_cast<uint8_t*>(region)) + region->Size;
    void* top = h.Alloc(100, 0, 1);
    ASSERT_NE(top, nullptr);
    // 100 bytes round up to 112, and inline blocks have a guard behind that, so user address, 112
    // and guard must end exactly at the region's end.
    EXPECT_EQ(h.User(top) + 112 + (separate ? 0 : HEAP_GUARD_SIZE), end) << "separate " << separate;
    EXPECT_EQ(h.heap_.FreeTagNum, 1);
    EXPECT_FALSE(h.heap_.FirstTag->Flags & MEMTAG_FLAG_USE) << "the free part stays below";
    void* bottom = h.Alloc(100);
    EXPECT_LT(h.User(bottom), h.User(top));
    h.Check();
  }
}

TEST(HeapTest, ReallocKeepsThePointerWhereItCan) {
  TestHeap h({"", HEAP_MODE_TLSF, 0, false});
  uint8_t* a = static_cast<uint8_t*>(h.Alloc(1000));
  uint8_t* b = static_cast<uint8_t*>(h.Alloc(1000));
  void* guard = h.Alloc(100);  // keeps b's successor from being the region's big free tail
  ASSERT_TRUE(a && b && guard);
  Fill(b, 1000, 3);
  EXPECT_EQ(h.Realloc(b, 1000), b) << "same size";
  int freeBefore = h.heap_.FreeTagNum;
  EXPECT_EQ(h.Realloc(b, 200), b) << "shrink";
  // The block behind b is in use, so the cut-off tail has nothing to merge with and the count
  // rises by exactly one.
  EXPECT_EQ(h.heap_.FreeTagNum, freeBefore + 1) << "the tail became a free block";
  EXPECT_TRUE(Holds(b, 200, 3));
  h.Free(b);
  // 1800 bytes fit only if freeing b joined it with the tail cut off before; a's 1008 bytes plus
  // the shrunken b would fall short.
  EXPECT_EQ(h.Realloc(a, 1800), a) << "growing into the free successor";
  EXPECT_EQ(h.Realloc(a, 0), nullptr) << "size 0 refuses and keeps the block";
  EXPECT_EQ(GetAllocSize(a, 0), 1800u);
  h.Check();
}

TEST(HeapTest, EmptiedPageRegionGoesBackAtOnce) {
  TestHeap h({"", HEAP_MODE_TLSF, 0, true});
  void* a = h.Alloc(5000);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(h.pages_.obtained, 1);
  h.Free(a);
  EXPECT_EQ(h.pages_.released, 1);
  EXPECT_EQ(h.heap_.FirstHeapMem, nullptr);
  ASSERT_NE(h.Alloc(5000), nullptr);
  // A second region has to be obtained because the first was not held in reserve.
  EXPECT_EQ(h.pages_.obtained, 2);
}

TEST(HeapTest, GrowthHalvesTheUnitAndGivesUpBelowOneMegabyte) {
  TestHeap h({"", HEAP_MODE_TLSF, 0, true}, 0, 8u << 20);
  h.pages_.refuse = true;
  EXPECT_EQ(h.Alloc(100), nullptr);
  // The growth unit (8, 4, 2, then 1 MB) plus the request (112) grown by one 1 MB step, plus 16;
  // below 1 MB it gives up.
  const size_t mb = 1u << 20;
  std::vector<size_t> asked;
  // For the 8 MB unit this is 8388608 + 112 + 1048576 + 16 = 9437312 bytes.
  for (size_t unit : {8 * mb, 4 * mb, 2 * mb, 1 * mb}) asked.push_back(unit + 112 + 1 * mb + 16);
  EXPECT_EQ(h.pages_.refused, asked);
  h.pages_.refuse = false;
  void* big = h.Alloc(20u << 20);
  ASSERT_NE(big, nullptr);
  // The growth unit comes on top of the request even when the request is the larger: 20 MB asks
  // for at least 28 MB.
  EXPECT_GE(h.heap_.FirstHeapMem->UseSize, (20u << 20) + (8u << 20));
  h.Check();
}

// Sizes are 32-bit fields: nothing of 4 GiB or more, nor anything whose rounding overflows, may be
// cut down into a small block.
TEST(HeapTest, RequestsBeyondThirtyTwoBitsAreRefused) {
  TestHeap h({"", HEAP_MODE_TLSF, 0, true});
  // Cut to 32 bits, the first two would become 0 and 16. 0xFFFFFFFF wraps to 0 when rounded up to
  // 16; the last two are already multiples of 16 but leave just 15 and 255 below the limit for
  // anything added to them.
  const uint64_t sizes[] = {0x100000000ull, 0x100000010ull, 0xFFFFFFFFull, 0xFFFFFFF0ull, 0xFFFFFF00ull};
  for (uint64_t size : sizes) EXPECT_EQ(h.Alloc(static_cast<size_t>(size)), nullptr) << size;
  void* a = h.Alloc(64);
  ASSERT_NE(a, nullptr);
  // The low 32 bits are 64, the block's present size, so a truncated size would pass for an
  // unchanged one and return a.
  EXPECT_EQ(h.Realloc(a, static_cast<size_t>(0x100000040ull)), nullptr);
  EXPECT_EQ(GetAllocSize(a, 0), 64u);
  EXPECT_EQ(h.Alloc(0), nullptr);
  h.Check();
}

TEST(HeapTest, TagArrayModeNeedsBothArrays) {
  Heap heap;
  std::vector<MemTag> tags(8);
  EXPECT_EQ(Heap_Init(&heap, HEAP_MODE_TLSF, 16, 0, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0, 1,
                      static_cast<int>(tags.size()), tags.data(), 0, nullptr),
            -1);
  // Relies on a refused Heap_Init leaving the struct in a state that Heap_Term accepts.
  Heap_Term(&heap);
}

TEST(HeapTest, TooSmallCallerMemoryIsRefused) {
  Heap heap;
  // The 15 spare bytes allow the start to move up to a 16-byte boundary with the full minimum
  // still behind it.
  std::vector<uint8_t> memory(HEAP_MIN_REGION_SIZE + 15);
  uint8_t* aligned = reinterpret_cast<uint8_t*>((reinterpret_cast<uintptr_t>(memory.data()) + 15) / 16 * 16);
  EXPECT_EQ(Heap_Init(&heap, HEAP_MODE_TLSF, 16, 0, 0, nullptr, nullptr, nullptr, nullptr, nullptr, aligned,
                      HEAP_MIN_REGION_SIZE - 16, 0, 0, nullptr, 0, nullptr),
            -1);
  // The heap whose init was just refused takes a region of exactly the minimum, so the limit is
  // inclusive and the refusal left the heap usable.
  EXPECT_EQ(Heap_AddMemory(&heap, aligned, HEAP_MIN_REGION_SIZE), 0);
  Heap_Term(&heap);
}

// ---- Fatal findings -----------------------------------------------------------------------------

class HeapDeathTest : public ::testing::Test {
 protected:
  // In this style the child starts the test program afresh and runs the test up to the death
  // statement, rather than continuing from a bare fork.
  void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

TEST_F(HeapDeathTest, DamagedGuardStopsTheProcess) {
  TestHeap h({"", HEAP_MODE_TLSF, 0, false});
  uint8_t* a = static_cast<uint8_t*>(h.Alloc(100));
  ASSERT_NE(h.Alloc(100), nullptr);
  // Bytes 100 to 111 are rounding space; the remaining 20 land from offset 112 on, where the guard
  // begins.
  std::memset(a + 100, 0, 32);  // runs over the trailing guard
  // The free happens in the child, so in the parent a is still allocated and still damaged for the
  // two checks below.
  EXPECT_DEATH(h.Free(a), "FreeMemory Error : デバッグ領域の破壊");
  EXPECT_DEATH(h.Check(), "HeapErrorCheck Error : デバッグ領域の破壊");
  EXPECT_DEATH(h.Realloc(a, 500), "ReallocMemory Error : デバッグ領域の破壊");
}

TEST_F(HeapDeathTest, DoubleFreeAndUseOfFreedBlocksStopTheProcess) {
  TestHeap h({"", HEAP_MODE_TLSF, 0, false});
  void* a = h.Alloc(100);
  ASSERT_NE(h.Alloc(100), nullptr);
  // This free is outside EXPECT_DEATH and so really takes place; the next two statements meet a
  // freed block.
  h.Free(a);
  EXPECT_DEATH(h.Free(a), "FreeMemory Error : 解放済みのメモリに対して再度解放");
  EXPECT_DEATH(GetAllocSize(a, 0), "GetAllocSize Error : 解放済みのメモリ");
}

TEST_F(HeapDeathTest, ForeignPointerStopsTheProcess) {
  TestHeap h({"", HEAP_MODE_TLSF, 0, false});
  alignas(16) uint8_t bogus[256] = {};
  uint32_t distance = 64;
  // The distance is stored in the four bytes before the user address: 64 leads from bogus + 128 to
  // bogus + 64, which holds zeros.
  std::memcpy(bogus + 128 - 4, &distance, 4);  // leads back to a tag without "DMEM"
  EXPECT_DEATH(h.Free(bogus + 128), "FreeMemory Error : メモリタグの MagicID が不正です");
}

TEST_F(HeapDeathTest, CountersThatDisagreeAreFound) {
  TestHeap h({"", HEAP_MODE_FIRSTFIT, 1, false});
  ASSERT_NE(h.Alloc(100), nullptr);
  h.heap_.UseTagNum++;
  EXPECT_DEATH(h.Check(), "使用メモリタグの数が一致しません");
  // The count is put back first, so that the second death can come only from the size total; the
  // closing check then shows that both repairs hold.
  h.heap_.UseTagNum--;
  h.heap_.TotalFreeSize += 16;
  EXPECT_DEATH(h.Check(), "総メモリサイズが一致しません");
  h.heap_.TotalFreeSize -= 16;
  h.Check();
}

}  // namespace

namespace {

// The used list (what a leak dump prints) is kept in chain order: a block that becomes used goes
// right after the nearest used block before it, so a freed place taken again is listed where it
// lies, not last.
TEST_P(HeapShapeTest, UsedListKeepsChainOrder) {
  TestHeap h(GetParam());
  void* a = h.Alloc(200);
  void* b = h.Alloc(300);
  void* c = h.Alloc(400);
  ASSERT_TRUE(a && b && c);
  h.Free(a);
  void* d = h.Alloc(200);
  void* e = h.Alloc(64);
  ASSERT_TRUE(d && e);
  std::vector<MemTag*> chain, list;
  // Collects the used blocks along the chain of all blocks, as an independent reference for the
  // separately linked used list.
  for (MemTag* t = h.heap_.FirstTag; t; t = t->Next)
    if (t->Flags & MEMTAG_FLAG_USE) chain.push_back(t);
  for (MemTag* t = h.heap_.UseFirstTag; t; t = t->ListNext) list.push_back(t);
  EXPECT_EQ(list, chain);
  ASSERT_EQ(list.size(), 4u);
  EXPECT_EQ(h.heap_.UseLastTag, list.back());
  // TLSF is left out, as it does not promise to take the lowest fitting place.
  if (GetParam().mode == HEAP_MODE_FIRSTFIT) {
    // The freed first place is taken again: the newest block is listed first.
    EXPECT_EQ(list[0]->UserAddress, h.User(d));
  }
  for (void* p : {b, c, d, e}) h.Free(p);
  EXPECT_EQ(h.heap_.UseFirstTag, nullptr);
  h.Check();
}

}  // namespace
