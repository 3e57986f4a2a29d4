// Handle manager: values, check bytes, slot choice, validity, resize, delete-all and owner ints.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "PrivateFolder.h"
#include "VzHandle.h"

using namespace VuZor;

namespace {

struct TestBlock {
  HANDLE_HEADER head;
  int value;
};

int MakeHandle(int check, int type, int slot) { return check << 18 | type << 26 | slot; }
int SlotOf(int h) { return h & HANDLE_SLOT_MASK; }
int CheckOf(int h) { return (h >> 18) & 0xFF; }

// Starts a type for one test and ends it afterwards (the check counter survives by design).
class TypeScope {
 public:
  TypeScope(int type, int max, HANDLE_BLOCK_CALLBACK del = nullptr, HANDLE_BLOCK_CALLBACK init = nullptr)
      : type_(type) {
    EXPECT_EQ(Handle_InitType(type, sizeof(TestBlock), max, init, del, nullptr, u"Test"), 0);
  }
  ~TypeScope() { Handle_TermType(type_); }

 private:
  int type_;
};

// The log ("Log.txt" in the folder current at its first use) goes to a folder of this process.
const ::testing::Environment* const g_folder = vztest::UsePrivateFolder("vzhandletest");

int g_initCalls;
int CountInit(HANDLE_HEADER*) { return ++g_initCalls; }

}  // namespace

TEST(VzHandle, FirstHandleCheckByteSequenceAndWrap) {
  TypeScope scope(1, 8, nullptr, CountInit);
  g_initCalls = 0;
  int first = Handle_Add(1, 0, -1);
  EXPECT_EQ(first, 1 << 26 | 1 << 18);
  EXPECT_EQ(g_initCalls, 1);
  TestBlock* b = reinterpret_cast<TestBlock*>(Handle_Lookup(first));
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->head.Handle, first);
  EXPECT_EQ(b->head.Size, static_cast<int>(sizeof(TestBlock)));
  EXPECT_EQ(b->head.ASyncDataNumber, -1);
  EXPECT_EQ(b->value, 0);
  ASSERT_EQ(Handle_Delete(first), 0);

  // Each new handle takes the next check byte: ... 253, 254, then 0, 1.
  std::vector<int> checks;
  for (int i = 0; i < 256; ++i) {
    int h = Handle_Add(1, 0, -1);
    checks.push_back(CheckOf(h));
    Handle_Delete(h);
  }
  EXPECT_EQ(checks[0], 2);
  EXPECT_EQ(checks[252], 254);
  EXPECT_EQ(checks[253], 0);
  EXPECT_EQ(checks[254], 1);
}

TEST(VzHandle, CheckCounterSurvivesTheEndOfTheType) {
  int last;
  {
    TypeScope scope(2, 4);
    last = Handle_Add(2, 0, -1);
  }
  TypeScope scope(2, 4);
  int next = Handle_Add(2, 0, -1);
  EXPECT_EQ(CheckOf(next), CheckOf(last) + 1);
  EXPECT_EQ(SlotOf(next), 0);
}

TEST(VzHandle, InvalidValuesAreRefused) {
  TypeScope scope(3, 4);
  TypeScope other(4, 4);
  int h = Handle_Add(3, 0, -1);
  int foreign = Handle_Add(4, 0, -1);
  int deleted = Handle_Add(3, 0, -1);
  Handle_Delete(deleted);

  struct Case {
    const char* what;
    int value;
  };
  const Case cases[] = {
      {"none", -1},
      {"negative", -5},
      {"other type's value with this slot", (h & ~HANDLE_TYPE_MASK_BITS) | (5 << 26)},
      {"slot at the maximum", MakeHandle(CheckOf(h), 3, 4)},
      {"slot far beyond", MakeHandle(CheckOf(h), 3, 0x3FFFF)},
      {"freed slot", deleted},
      {"wrong check byte", MakeHandle((CheckOf(h) + 1) & 0xFF, 3, SlotOf(h))},
      {"type never started", MakeHandle(1, 30, 0)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(Handle_Lookup(c.value), nullptr);
    EXPECT_EQ(Handle_Delete(c.value), -1);
    EXPECT_EQ(Handle_IsASyncLoading(c.value), -1);
    EXPECT_EQ(Handle_ResizeData(c.value, 200), -1);
    EXPECT_EQ(Handle_SetDeleteFlagPtr(c.value, nullptr), -1);
    EXPECT_EQ(Handle_IncASyncCount(c.value, 0), -1);
    EXPECT_EQ(Handle_Resolve(c.value, 3), nullptr);
  }
  EXPECT_NE(Handle_Lookup(h), nullptr);
  EXPECT_NE(Handle_Lookup(foreign), nullptr);
  EXPECT_EQ(Handle_Resolve(foreign, 3), nullptr);  // valid, but not of the asked type
  EXPECT_NE(Handle_Resolve(foreign, 4), nullptr);
}

TEST(VzHandle, StaleHandleOfAReusedSlotIsRefused) {
  TypeScope scope(5, 1);
  int old = Handle_Add(5, 0, -1);
  Handle_Delete(old);
  int reused = Handle_Add(5, 0, -1);
  EXPECT_EQ(SlotOf(reused), SlotOf(old));
  EXPECT_NE(reused, old);
  EXPECT_EQ(Handle_Lookup(old), nullptr);
  EXPECT_EQ(Handle_Delete(old), -1);
  EXPECT_NE(Handle_Lookup(reused), nullptr);
}

TEST(VzHandle, SlotChoice) {
  TypeScope scope(6, 4);
  int h[4];
  for (int i = 0; i < 4; ++i) {
    h[i] = Handle_Add(6, 0, -1);
    EXPECT_EQ(SlotOf(h[i]), i);
  }
  EXPECT_EQ(Handle_Add(6, 0, -1), -1);  // full, and logged with the type's name
  std::ifstream log("Log.txt", std::ios::binary);
  std::string text((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
  EXPECT_NE(text.find("Testハンドルの数が限界数( 4 )に達していて新たなハンドルを作成できません\r\n"),
            std::string::npos);
  Handle_Delete(h[0]);
  Handle_Delete(h[1]);
  // Highest used slot is at the maximum: the slot below the lowest used one, then the next below.
  EXPECT_EQ(SlotOf(Handle_Add(6, 0, -1)), 1);
  EXPECT_EQ(SlotOf(Handle_Add(6, 0, -1)), 0);
  Handle_Delete(h[2]);
  // Lowest is 0 and highest at the maximum: the first free slot from 0.
  EXPECT_EQ(SlotOf(Handle_Add(6, 0, -1)), 2);

  HANDLE_TYPE_MANAGER* m = Handle_GetManager(6);
  Handle_DeleteAll(6, nullptr);
  EXPECT_EQ(m->Num, 0);
  Handle_Add(6, 0, -1);
  Handle_Add(6, 0, -1);
  Handle_DeleteAll(6, nullptr);
  int only = Handle_Add(6, 0, MakeHandle(7, 6, 3));
  EXPECT_EQ(m->AreaMin, 3);
  EXPECT_EQ(m->AreaMax, 3);
  Handle_Delete(only);
  EXPECT_EQ(m->AreaMin, 0);
  EXPECT_EQ(m->AreaMax, 0);
}

TEST(VzHandle, RequestedValues) {
  TypeScope scope(7, 8);
  int requested = MakeHandle(200, 7, 5);
  EXPECT_EQ(Handle_Add(7, 0, requested), requested);
  // Its slot taken: another slot, but still the requested check byte.
  int second = Handle_Add(7, 0, requested);
  EXPECT_NE(SlotOf(second), 5);
  EXPECT_EQ(CheckOf(second), 200);
  // A requested slot beyond the maximum falls back to the usual choice.
  int beyond = Handle_Add(7, 0, MakeHandle(9, 7, 100));
  EXPECT_LT(SlotOf(beyond), 8);
  EXPECT_EQ(CheckOf(beyond), 9);
  // The counter was not used by requested values.
  EXPECT_EQ(CheckOf(Handle_Add(7, 0, -1)), 1);
}

TEST(VzHandle, ResizeKeepsContentsAndLinks) {
  TypeScope scope(8, 4);
  int a = Handle_Add(8, 0, -1);
  int b = Handle_Add(8, 0, -1);
  int c = Handle_Add(8, 0, -1);
  reinterpret_cast<TestBlock*>(Handle_Lookup(b))->value = 1234;
  EXPECT_EQ(Handle_ResizeData(b, sizeof(TestBlock)), 0);
  ASSERT_EQ(Handle_ResizeData(b, 100000), 0);  // large enough to move
  TestBlock* moved = reinterpret_cast<TestBlock*>(Handle_Lookup(b));
  ASSERT_NE(moved, nullptr);
  EXPECT_EQ(moved->value, 1234);
  EXPECT_EQ(moved->head.Size, 100000);
  EXPECT_EQ(moved->head.HandleList.Data, moved);

  // The live list runs newest first and still reaches every block.
  HANDLE_TYPE_MANAGER* m = Handle_GetManager(8);
  std::vector<int> order;
  for (HANDLE_LIST_NODE* n = m->ListFirst.Next; n != &m->ListLast; n = n->Next) {
    EXPECT_EQ(n->Next->Prev, n);
    order.push_back(n->Handle);
  }
  EXPECT_EQ(order, (std::vector<int>{c, b, a}));
  EXPECT_EQ(Handle_ResizeData(b, 4), -1);  // smaller than the header
}

namespace {
int SpareOdd(HANDLE_HEADER* h) { return reinterpret_cast<TestBlock*>(h)->value & 1; }
int g_kept;
int KeepMarked(HANDLE_HEADER* h) {
  if (reinterpret_cast<TestBlock*>(h)->value == 7) {
    ++g_kept;
    return 1;
  }
  return 0;
}
}  // namespace

TEST(VzHandle, DeleteAllAndOwnerInts) {
  TypeScope scope(9, 16);
  std::vector<int> handles;
  int owners[10];
  for (int i = 0; i < 10; ++i) {
    int h = Handle_Add(9, 0, -1);
    reinterpret_cast<TestBlock*>(Handle_Lookup(h))->value = i;
    owners[i] = 0;
    Handle_SetDeleteFlagPtr(h, &owners[i]);
    handles.push_back(h);
  }
  ASSERT_EQ(Handle_DeleteAll(9, SpareOdd), 0);
  for (int i = 0; i < 10; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(Handle_Lookup(handles[i]) != nullptr, (i & 1) == 1);
    EXPECT_EQ(owners[i], (i & 1) ? 0 : -1);
  }
  Handle_Delete(handles[1]);
  EXPECT_EQ(owners[1], -1);
  EXPECT_EQ(Handle_DeleteAll(31, nullptr), -1);  // type not started
}

TEST(VzHandle, OwnerIntsAtTheEndOfTheType) {
  int owner = 0;
  {
    TypeScope scope(10, 4);
    Handle_SetDeleteFlagPtr(Handle_Add(10, 0, -1), &owner);
  }
  EXPECT_EQ(owner, -1);
  EXPECT_EQ(Handle_TermType(10), -1);
  EXPECT_EQ(Handle_Add(10, 0, -1), -1);
}

TEST(VzHandle, DeleteAllEndsWhenACallbackKeepsBlocks) {
  TypeScope scope(11, 8, KeepMarked);
  int kept = Handle_Add(11, 0, -1);
  reinterpret_cast<TestBlock*>(Handle_Lookup(kept))->value = 7;
  int gone = Handle_Add(11, 0, -1);
  g_kept = 0;
  EXPECT_EQ(Handle_DeleteAll(11, nullptr), 0);
  EXPECT_EQ(g_kept, 1);  // asked once, not for ever
  EXPECT_NE(Handle_Lookup(kept), nullptr);
  EXPECT_EQ(Handle_Lookup(gone), nullptr);
  EXPECT_EQ(Handle_Delete(kept), 0);  // the callback keeps it: 0, and it stays
  EXPECT_NE(Handle_Lookup(kept), nullptr);
  reinterpret_cast<TestBlock*>(Handle_Lookup(kept))->value = 0;
}

namespace {
int g_finished[2];
void OnLoaded(int handle, int data) {
  g_finished[0] = handle;
  g_finished[1] = data;
}
}  // namespace

TEST(VzHandle, ASyncCountEndsWithCallbackOrDeletion) {
  TypeScope scope(12, 4);
  int h = Handle_Add(12, 1, -1);
  EXPECT_EQ(Handle_IsASyncLoading(h), 1);
  HANDLE_HEADER* head = Handle_Lookup(h);
  head->ASyncLoadFinishCallback = OnLoaded;
  head->ASyncLoadFinishCallbackData = 77;
  EXPECT_EQ(Handle_IncASyncCount(h, 5), 0);
  EXPECT_EQ(head->ASyncDataNumber, 5);
  EXPECT_EQ(Handle_DecASyncCount(h), 0);
  EXPECT_EQ(g_finished[0], 0);  // one load still pending
  EXPECT_EQ(Handle_DecASyncCount(h), 0);
  EXPECT_EQ(g_finished[0], h);
  EXPECT_EQ(g_finished[1], 77);
  EXPECT_EQ(Handle_IsASyncLoading(h), 0);
  EXPECT_EQ(Handle_WaitASyncLoad(h), 0);

  int d = Handle_Add(12, 1, -1);
  Handle_Lookup(d)->DeleteRequestFlag = 1;
  int owner = 0;
  Handle_SetDeleteFlagPtr(d, &owner);
  EXPECT_EQ(Handle_DecASyncCount(d), 0);
  EXPECT_EQ(Handle_Lookup(d), nullptr);
  EXPECT_EQ(owner, -1);
}

TEST(VzHandle, InitTypeRefusals) {
  EXPECT_EQ(Handle_InitType(32, sizeof(TestBlock), 4, nullptr, nullptr, nullptr, u"x"), -1);
  EXPECT_EQ(Handle_InitType(13, sizeof(TestBlock), 0, nullptr, nullptr, nullptr, u"x"), -1);
  EXPECT_EQ(Handle_InitType(13, sizeof(TestBlock), HANDLE_SLOT_LIMIT + 1, nullptr, nullptr, nullptr, u"x"), -1);
  TypeScope scope(13, 4);
  EXPECT_EQ(Handle_InitType(13, sizeof(TestBlock), 4, nullptr, nullptr, nullptr, u"x"), -1);
  EXPECT_STREQ(reinterpret_cast<const char*>(Handle_GetManager(13)->NameUTF16), "T");  // UTF-16 "Test"
}

TEST(VzHandle, ObjectListRemoveKeepsItsOwnLinks) {
  OBJ_LIST_NODE head, tail, a, b;
  int x, y;
  Handle_ObjListInit(&head, &tail);
  Handle_ObjListAdd(&head, &a, &x);
  Handle_ObjListAdd(&a, &b, &y);
  EXPECT_EQ(head.Next, &a);
  EXPECT_EQ(a.Next, &b);
  EXPECT_EQ(b.Next, &tail);
  Handle_ObjListRemove(&a);
  EXPECT_EQ(head.Next, &b);
  EXPECT_EQ(b.Prev, &head);
  EXPECT_EQ(a.Next, &b);  // left as it was
  EXPECT_EQ(a.Prev, &head);
}

// Resolutions are kept per thread between changes: every change of the table, on any thread,
// shows in the next resolution.
TEST(VzHandle, ResolveFollowsEveryChangeOfTheTable) {
  TypeScope scope(9, 2);
  const int a = Handle_Add(9, 0, -1);
  HANDLE_HEADER* first = Handle_Resolve(a, 9);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(Handle_Resolve(a, 9), first);
  EXPECT_EQ(Handle_Resolve(a, 8), nullptr);  // another type's value
  ASSERT_EQ(Handle_ResizeData(a, 100000), 0);  // large enough to move
  HANDLE_HEADER* moved = Handle_Resolve(a, 9);
  EXPECT_EQ(moved, Handle_Lookup(a));
  std::thread([&] { Handle_Delete(a); }).join();
  EXPECT_EQ(Handle_Resolve(a, 9), nullptr);
  const int b = Handle_Add(9, 0, -1);  // the same slot, another check byte
  EXPECT_EQ(SlotOf(b), SlotOf(a));
  EXPECT_EQ(Handle_Resolve(a, 9), nullptr);
  EXPECT_EQ(Handle_Resolve(b, 9), Handle_Lookup(b));
  Handle_TermType(9);
  EXPECT_EQ(Handle_Resolve(b, 9), nullptr);
  EXPECT_EQ(Handle_InitType(9, sizeof(TestBlock), 2, nullptr, nullptr, nullptr, u"Test"), 0);
}
