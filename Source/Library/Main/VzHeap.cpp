// The library's allocator: regions, the tag chain, first-fit and TLSF free lists, inline tags with
// guard bytes or a separate tag array, the consistency check and the dumps.
#include "VzHeap.h"

#include <algorithm>
#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

#include "VzLog.h"

namespace VuZor {

namespace {

// This is the largest multiple of 16 that fits in 32 bits. Block sizes stay multiples of 16, so a
// region's first free tag can hold up to this many bytes and no more.
constexpr uint32_t kSizeLimit = 0xFFFFFFF0u;  // a tag's Size is 32 bits
// Smallest step by which a growing heap raises its request, and the size below which a page
// request is rounded up to 1 MiB plus 16 bytes.
constexpr size_t kPageRequestMin = 1048576;

// ---- The file-name table ------------------------------------------------------------------------

// Each name is copied once, at its first use; a tag keeps its entry. Entries are written under the
// lock and published by the count, so readers need no lock.
constexpr uint32_t kNameMax = 8192;
constexpr size_t kNameKept = 17;
struct NameEntry {
  const char* source;
  char text[kNameKept + 1];
};
// The first two entries are fixed, and g_nameCount starts at 2, so LookUpName never overwrites
// them. Neither is in g_nameSlots, which means no caller's pointer resolves to them by lookup.
NameEntry g_names[kNameMax] = {{nullptr, "NoName"}, {nullptr, "Free"}};
// The number of finished entries. An index below it may be read without the lock, because the
// store that raises it comes after the entry's text is complete.
std::atomic<uint32_t> g_nameCount{2};
std::mutex g_nameLock;
// Entry index + 1 by the caller's pointer, open addressing; 0 is an empty slot.
constexpr uint32_t kNameSlots = 2 * kNameMax;
// Twice as many slots as entries, so at least half stay empty. The probe loops in LookUpName
// depend on that to reach an empty slot.
uint32_t g_nameSlots[kNameSlots];

// The last entries a thread looked up, by pointer.
struct NameCacheEntry {
  const char* source;
  uint32_t index;
};
constexpr uint32_t kNameCacheSize = 64;
// Zeroed at thread start, so an unused entry has a null source. Heap_FileNameIndex turns null away
// first, and so an unused entry can never look like a hit.
thread_local NameCacheEntry t_nameCache[kNameCacheSize];

uint32_t NameHash(const char* p) {
  // Hashes the pointer and not the text. The multiply spreads the address bits upwards and the
  // shift keeps the top 24, of which the two tables use the low 14 and the low 6 through their
  // modulo.
  uint64_t x = reinterpret_cast<uintptr_t>(p);
  x ^= x >> 29;
  x *= 0xBF58476D1CE4E5B9ull;
  return static_cast<uint32_t>(x >> 40);
}

// The last 17 characters of the name.
const char* KeptPart(const char* name, size_t* length) {
  // "Source/Library/Main/VzHeap.cpp" has 30 characters, so the pointer moves on by 13 and the kept
  // part is "y/Main/VzHeap.cpp". The result points into the caller's string and is not a copy.
  size_t n = std::strlen(name);
  if (n > kNameKept) {
    name += n - kNameKept;
    n = kNameKept;
  }
  *length = n;
  return name;
}

// Finds or makes the entry for a name, under g_nameLock. The probe starts at the pointer's hash
// and walks until it meets the pointer or an empty slot; a match must agree in both pointer and
// kept text. Entries are never rewritten, so an index already stored in a tag keeps its text.
uint32_t LookUpName(const char* file) {
  size_t length;
  const char* kept = KeptPart(file, &length);
  std::lock_guard<std::mutex> lock(g_nameLock);
  const uint32_t count = g_nameCount.load(std::memory_order_relaxed);
  uint32_t slot = NameHash(file) % kNameSlots;
  for (uint32_t probe = 0; probe < kNameSlots; ++probe, slot = (slot + 1) % kNameSlots) {
    const uint32_t entry = g_nameSlots[slot];
    if (entry == 0) break;
    const NameEntry& e = g_names[entry - 1];
    if (e.source != file) continue;
    // The same pointer with other text (a reused buffer) gets an entry of its own.
    if (std::strncmp(e.text, kept, kNameKept + 1) == 0) return entry - 1;
    // The insertion below starts again from the hash slot, and the slots before this one are
    // occupied, so while the table has room the new entry lands in this same slot and other names'
    // probe paths stay whole. The old entry remains readable by its index.
    g_nameSlots[slot] = 0;
    break;
  }
  // A full table is no error: further names share the fallback entry, and allocation goes on with
  // a less precise origin in its tags.
  if (count >= kNameMax) return HEAP_FILE_NAME_NONAME;
  NameEntry& e = g_names[count];
  e.source = file;
  std::memcpy(e.text, kept, length);
  std::memset(e.text + length, 0, sizeof(e.text) - length);
  slot = NameHash(file) % kNameSlots;
  while (g_nameSlots[slot] != 0) slot = (slot + 1) % kNameSlots;
  g_nameSlots[slot] = count + 1;
  // The release store pairs with the acquire load in Heap_FileNameText. Raising the count before
  // the text is written would let a reader see a half-filled entry.
  g_nameCount.store(count + 1, std::memory_order_release);
  return count;
}

// ---- Log lines ----------------------------------------------------------------------------------

// Each UTF-16 unit of UTF-8 text to `put`; a byte that begins no character, or a sequence cut
// short, becomes '?'.
template <class Put>
void DecodeUtf8(const char* text, Put&& put) {
  const unsigned char* s = reinterpret_cast<const unsigned char*>(text);
  while (*s) {
    uint32_t c = *s;
    // The number of continuation bytes, told from the lead byte's top bits: 110 means one, 1110
    // two and 11110 three. A stray continuation byte matches none of them and gives -1.
    int extra = c < 0x80 ? 0 : (c >> 5) == 6 ? 1 : (c >> 4) == 14 ? 2 : (c >> 3) == 30 ? 3 : -1;
    if (extra < 0) {
      put(u'?');
      ++s;
      continue;
    }
    // Strips the length marker from the lead byte. For E3 81 82, extra is 2 and the mask 0x0F, so
    // c goes from 3 to 0xC1 and then to 0x3042.
    c &= extra == 0 ? 0x7F : (0x3F >> extra);
    int i = 1;
    // The terminating zero is not a continuation byte, so a sequence cut off by the end of the
    // text stops here and nothing past the terminator is read.
    for (; i <= extra && (s[i] & 0xC0) == 0x80; ++i) c = (c << 6) | (s[i] & 0x3F);
    if (i <= extra) {
      put(u'?');
      // Skips just the bytes that belonged to the broken sequence. The byte that interrupted it is
      // decoded afresh as the start of the next character.
      s += i;
      continue;
    }
    s += i;
    // Characters beyond 16 bits become a surrogate pair. For U+1F600 the offset is 0xF600, whose
    // upper part 0x3D gives D83D and whose low ten bits 0x200 give DE00.
    if (c >= 0x10000) {
      put(static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10)));
      put(static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF)));
    } else {
      put(static_cast<char16_t>(c));
    }
  }
}

std::u16string Utf8ToUtf16(const char* text) {
  std::u16string out;
  DecodeUtf8(text, [&](char16_t u) { out += u; });
  return out;
}

// The text into `out`, which has `room` units, leaving one for the terminating zero: the units
// written, or SIZE_MAX (nothing counted) when it does not fit.
size_t Utf8ToUtf16Into(const char* text, char16_t* out, size_t room) {
  // Once a unit fails to fit, n stops moving and the later ones fail as well, so nothing is
  // written past the room. The units already copied are left behind; the caller must ignore them
  // when SIZE_MAX comes back.
  size_t n = 0;
  bool fits = true;
  DecodeUtf8(text, [&](char16_t u) {
    if (n + 1 < room) out[n++] = u;
    else fits = false;
  });
  return fits ? n : SIZE_MAX;
}

// The log allocates tracked memory itself. So a heap message is written only once the thread holds
// no heap lock (a thread inside the log waiting for this heap must not meet this one waiting for
// the log), and a message the log's own allocation causes is dropped (it would come back here
// without end while growth fails).
thread_local int t_logDepth = 0;
// Counts the heap locks this thread holds over all heaps, nested takings included. LogText queues
// while it is above 0, and the UnlockHeap that brings it back to 0 writes the queue.
thread_local int t_lockDepth = 0;
thread_local std::string* t_pending = nullptr;

void LogText(const std::string& line) {
  // Checked before the lock depth, so a message raised inside the log is dropped even if that code
  // holds a heap lock at the time; queueing it would bring it back later.
  if (t_logDepth > 0) return;
  if (t_lockDepth > 0) {
    if (!t_pending) t_pending = new std::string;
    *t_pending += line;
    return;
  }
  ++t_logDepth;
  Log_AddTextUtf16(Utf8ToUtf16(line.c_str()).c_str());
  --t_logDepth;
}

// Formats into a fixed buffer: a message longer than 1023 bytes is cut there, and the line feed is
// added afterwards so that it survives the cut.
void LogLine(const char* format, ...) {
  char line[1024];
  va_list args;
  va_start(args, format);
  vsnprintf(line, sizeof(line), format, args);
  va_end(args);
  LogText(std::string(line) + "\n");
}

// The heap's critical section sleeps at once when it is held, and the thread that lets it go then
// has to wake the sleeper: at four threads on a shared heap that is most of the lock's cost. So a
// thread first claims `Held` itself, waiting in pauses (tens of microseconds: longer than almost
// every hold, short enough not to keep a holder that lost its processor from getting it back), and
// enters the section only once it has the claim; one that waits longer enters and sleeps as before.
// The section alone excludes: the claim only keeps the others from queueing on it.
constexpr int kHeldSpin = 1024;
// The heaps this thread holds, for a nested taking (a move in ReallocMemory frees the old block).
constexpr int kHeldMax = 4;
// Holds the outermost four takings only. Deeper ones are still counted in t_lockDepth, and both
// functions clamp t_heldCount to the array's size.
thread_local Heap* t_held[kHeldMax];
thread_local int t_heldCount = 0;

void LockHeap(Heap* heap, int line) {
  // A thread that already holds this heap must not wait for the claim, since it set the claim
  // itself and would spend all 1024 pauses for nothing. The section can be entered again by its
  // owner.
  bool nested = false;
  for (int i = 0; i < t_heldCount; ++i) nested |= t_held[i] == heap;
  if (!nested) {
    for (int spin = 0; spin < kHeldSpin; ++spin) {
      // The plain load comes first so that waiting threads just read the flag. The exchange, which
      // needs the cache line for itself, is tried once the flag looks clear.
      if (!__atomic_load_n(&heap->Held, __ATOMIC_RELAXED) && !__atomic_exchange_n(&heap->Held, 1, __ATOMIC_ACQUIRE))
        break;
      __builtin_ia32_pause();
    }
  }
  Thread_CritSectEnter(&heap->MemoryAllocCriticalSection, "VzHeap", line);
  // Set again because a thread that ran out of spins enters without having won the claim, and the
  // previous holder may have cleared the flag in the meantime.
  __atomic_store_n(&heap->Held, 1, __ATOMIC_RELAXED);
  if (t_lockDepth < kHeldMax) t_held[t_lockDepth] = heap;
  ++t_lockDepth;
  t_heldCount = t_lockDepth < kHeldMax ? t_lockDepth : kHeldMax;
}

void UnlockHeap(Heap* heap) {
  --t_lockDepth;
  t_heldCount = t_lockDepth < kHeldMax ? t_lockDepth : kHeldMax;
  // After an inner unlock the heap may still appear among the outer takings. The claim must then
  // stay set until the outermost one ends, or other threads would stop spinning and queue on the
  // section.
  bool stillHeld = false;
  for (int i = 0; i < t_heldCount; ++i) stillHeld |= t_held[i] == heap;
  Thread_CritSectLeave(&heap->MemoryAllocCriticalSection);
  // Cleared after the section is left, so a thread that wins the claim at this moment normally
  // finds the section free and does not have to sleep.
  if (!stillHeld) __atomic_store_n(&heap->Held, 0, __ATOMIC_RELEASE);
  if (t_lockDepth == 0 && t_pending) {
    std::string* pending = t_pending;
    // Detached before writing. The log may itself take and release a heap lock, and that inner
    // UnlockHeap would otherwise find the same string, walk it again and delete it under this
    // loop.
    t_pending = nullptr;
    for (size_t start = 0; start < pending->size();) {
      // The queue holds several messages run together. Each is handed over as its own line with
      // its line feed, and a last piece without one goes out as it is.
      size_t end = pending->find('\n', start);
      end = end == std::string::npos ? pending->size() : end + 1;
      LogText(pending->substr(start, end - start));
      start = end;
    }
    delete pending;
  }
}

std::string TagLine(MemTag* tag);

// A damaged heap cannot be trusted any further: the finding goes to standard error (the log may be
// off or need the heap) and to the log, and the process stops here.
[[noreturn]] void Fatal(MemTag* tag, const char* format, ...) {
  char line[1024];
  va_list args;
  va_start(args, format);
  vsnprintf(line, sizeof(line), format, args);
  va_end(args);
  // The tag's line reads the tag and its user bytes. Callers pass null when the tag itself cannot
  // be believed, as when its MagicID is wrong.
  std::string tagLine = tag ? TagLine(tag) : std::string();
  std::fprintf(stderr, "%s\n%s", line, tagLine.c_str());
  std::fflush(stderr);
  // The calling thread usually still holds the heap lock. With the depth at 0, LogText writes at
  // once; otherwise the message would be queued for an unlock that never comes before the abort.
  t_lockDepth = 0;
  LogText(std::string(line) + "\n" + tagLine);
  std::abort();
}

// ---- Addresses and sizes ------------------------------------------------------------------------

uintptr_t Addr(const void* p) { return reinterpret_cast<uintptr_t>(p); }
// Works by division, so the alignment need not be a power of two: 100 aligned up to 48 is 144. It
// must not be 0.
uintptr_t AlignUp(uintptr_t x, uintptr_t a) { return (x + a - 1) / a * a; }
uintptr_t AlignDown(uintptr_t x, uintptr_t a) { return x / a * a; }

bool Inline(const Heap* heap) { return heap->UseSeparateInfo == 0; }

// Inline, the tag is the first part of its block and Size covers the tag, both guards and any
// padding. In tag-array mode the tag lies elsewhere and Size covers the user room alone.
uint8_t* BlockStart(const Heap* heap, MemTag* tag) {
  return Inline(heap) ? reinterpret_cast<uint8_t*>(tag) : tag->AllocAddress;
}
uint8_t* BlockEnd(const Heap* heap, MemTag* tag) { return BlockStart(heap, tag) + tag->Size; }
// End of the room a user block may reach: inline, the trailing guard.
uint8_t* RoomEnd(const Heap* heap, MemTag* tag) { return BlockEnd(heap, tag) - (Inline(heap) ? HEAP_GUARD_SIZE : 0); }
// The lowest aligned address a caller could be given in this block. Inline, the fixed offset must
// clear the tag, the front guard and the four-byte distance that TakeBlock stores just below the
// user address.
uint8_t* LowestUser(const Heap* heap, MemTag* tag, uint32_t align) {
  uintptr_t base = Inline(heap) ? Addr(tag) + HEAP_USER_OFFSET_MIN : Addr(tag->AllocAddress);
  return reinterpret_cast<uint8_t*>(AlignUp(base, align));
}

bool IsUsed(const MemTag* tag) { return (MemTag_Flags(tag) & MEMTAG_FLAG_USE) != 0; }
// In use by a caller: used, and not kept by a thread's cache.
bool IsLive(const MemTag* tag) { return (MemTag_Flags(tag) & (MEMTAG_FLAG_USE | MEMTAG_FLAG_CACHED)) == MEMTAG_FLAG_USE; }
int LineOf(const MemTag* tag) { return tag->LineLow | ((MemTag_Flags(tag) & MEMTAG_FLAG_LINE_HIGH) << 16); }
uint32_t IdOf(const MemTag* tag) { return tag->IDLow | (static_cast<uint32_t>(tag->IDHigh) << 16); }
bool MagicOk(const MemTag* tag) { return std::memcmp(tag->MagicID, "DMEM", 4) == 0; }

uint8_t* FrontGuard(MemTag* tag) { return reinterpret_cast<uint8_t*>(tag) + sizeof(MemTag); }
// Found from Size, so it moves when a block is split or merged. Size has to be final before the
// guard is written or tested.
uint8_t* BackGuard(MemTag* tag) { return reinterpret_cast<uint8_t*>(tag) + tag->Size - HEAP_GUARD_SIZE; }

void WriteGuards(MemTag* tag) {
  std::memset(FrontGuard(tag), HEAP_GUARD_BYTE, HEAP_GUARD_SIZE);
  std::memset(BackGuard(tag), HEAP_GUARD_BYTE, HEAP_GUARD_SIZE);
}

bool GuardsOk(const MemTag* tag) {
  static const uint8_t kGuard[HEAP_GUARD_SIZE] = {0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA,
                                                  0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA};
  const uint8_t* base = reinterpret_cast<const uint8_t*>(tag);
  return std::memcmp(base + sizeof(MemTag), kGuard, HEAP_GUARD_SIZE) == 0 &&
         std::memcmp(base + tag->Size - HEAP_GUARD_SIZE, kGuard, HEAP_GUARD_SIZE) == 0;
}

// The tag of a user address (inline) or the tag itself.
MemTag* TagOf(void* memory, int isTag) {
  if (isTag) return static_cast<MemTag*>(memory);
  uint8_t* user = static_cast<uint8_t*>(memory);
  uint32_t distance;
  // With a large alignment the user address can lie well above its tag, so the distance is stored
  // and not assumed. A user address of 0x1100 with a stored 0x100 leads to the tag at 0x1000.
  std::memcpy(&distance, user - 4, 4);
  return reinterpret_cast<MemTag*>(user - distance);
}

// ---- TLSF classes -------------------------------------------------------------------------------

int HighestBit(uint64_t x) { return 63 - __builtin_clzll(x); }
// Undefined for 0, as is HighestBit. FindTlsf tests each bitmap before calling this.
int LowestBit(uint32_t x) { return __builtin_ctz(x); }

// Sorts a size into a power of two (fli) and one of 32 equal steps within it (sli). For 1000, fli
// is 9; the rest, 488, shifted right by 4 gives sli 30, the class of sizes 992 to 1007. The size
// must not be 0.
void ClassOf(uint64_t size, int* fli, int* sli) {
  int f = HighestBit(size);
  *fli = f;
  *sli = f < 5 ? 0 : static_cast<int>(((size ^ (1ull << f)) >> (f - 5)) & 31);
}

void TlsfInsert(Heap* heap, MemTag* tag) {
  int f, s;
  ClassOf(tag->Size, &f, &s);
  // The class is kept in the tag so that TlsfRemove finds the list without working it out again.
  // Size must therefore not change while the tag is listed: callers remove it, merge or split,
  // then insert it anew.
  tag->FLI = static_cast<uint8_t>(f);
  tag->SLI = static_cast<uint8_t>(s);
  MemTag*& head = heap->TlsfFreeList[f][s];
  tag->ListPrev = nullptr;
  tag->ListNext = head;
  if (head) head->ListPrev = tag;
  head = tag;
  // A bit is set exactly when its list is non-empty, and a first-level bit when any of its 32
  // second-level bits is. FindTlsf relies on this to pick a list without looking inside it.
  heap->TlsfFliBitmap |= 1u << f;
  heap->TlsfSliBitmap[f] |= 1u << s;
}

void TlsfRemove(Heap* heap, MemTag* tag) {
  int f = tag->FLI, s = tag->SLI;
  // A tag without a predecessor is the head of its list, so the table entry itself has to move on
  // to the next tag.
  if (tag->ListPrev) tag->ListPrev->ListNext = tag->ListNext;
  else heap->TlsfFreeList[f][s] = tag->ListNext;
  if (tag->ListNext) tag->ListNext->ListPrev = tag->ListPrev;
  tag->ListPrev = tag->ListNext = nullptr;
  if (!heap->TlsfFreeList[f][s]) {
    heap->TlsfSliBitmap[f] &= ~(1u << s);
    if (!heap->TlsfSliBitmap[f]) heap->TlsfFliBitmap &= ~(1u << f);
  }
}

// ---- First-fit list and the used list -----------------------------------------------------------

void ListInsertAfter(MemTag*& first, MemTag*& last, MemTag* after, MemTag* tag) {
  // A null `after` means the front of the list. The first-fit free list and the used list share
  // this routine, each with its own pair of end pointers.
  tag->ListPrev = after;
  tag->ListNext = after ? after->ListNext : first;
  if (tag->ListNext) tag->ListNext->ListPrev = tag;
  else last = tag;
  if (after) after->ListNext = tag;
  else first = tag;
}

void ListRemove(MemTag*& first, MemTag*& last, MemTag* tag) {
  if (tag->ListPrev) tag->ListPrev->ListNext = tag->ListNext;
  else first = tag->ListNext;
  if (tag->ListNext) tag->ListNext->ListPrev = tag->ListPrev;
  else last = tag->ListPrev;
  tag->ListPrev = tag->ListNext = nullptr;
}

// Lists kept in chain order: a tag goes right after the nearest member before it in the chain.
MemTag* NearestBefore(MemTag* tag, bool used) {
  // Steps back over blocks of the other kind, so the cost grows with the length of that run. Null
  // means no such block comes earlier, and the callers then insert at the front.
  for (MemTag* t = tag->Prev; t; t = t->Prev)
    if (IsUsed(t) == used) return t;
  return nullptr;
}

// In first-fit mode the place is worked out from the tag's chain links, so the tag must already be
// in the chain.
void FreeListAdd(Heap* heap, MemTag* tag) {
  if (heap->Mode == HEAP_MODE_TLSF) TlsfInsert(heap, tag);
  else ListInsertAfter(heap->FreeFirstTag, heap->FreeLastTag, NearestBefore(tag, false), tag);
}

void FreeListRemove(Heap* heap, MemTag* tag) {
  if (heap->Mode == HEAP_MODE_TLSF) TlsfRemove(heap, tag);
  else ListRemove(heap->FreeFirstTag, heap->FreeLastTag, tag);
}

// ---- Tag chain ----------------------------------------------------------------------------------

void ChainInsertAfter(Heap* heap, MemTag* after, MemTag* tag) {
  // The chain runs through all regions. Within a region it follows the addresses; between regions
  // neighbours need not touch, which is why merging asks the PHYS_PREV and PHYS_NEXT flags and not
  // the links alone.
  tag->Prev = after;
  tag->Next = after ? after->Next : heap->FirstTag;
  if (tag->Next) tag->Next->Prev = tag;
  else heap->LastTag = tag;
  if (after) after->Next = tag;
  else heap->FirstTag = tag;
}

void ChainRemove(Heap* heap, MemTag* tag) {
  if (tag->Prev) tag->Prev->Next = tag->Next;
  else heap->FirstTag = tag->Next;
  if (tag->Next) tag->Next->Prev = tag->Prev;
  else heap->LastTag = tag->Prev;
  tag->Prev = tag->Next = nullptr;
}

// ---- Spare records of tag-array mode ------------------------------------------------------------

MemTag* TakeSpareTag(Heap* heap) {
  MemTag* tag = heap->SepTagSpare;
  if (!tag) return nullptr;
  // Spare records are linked through ListNext, which has to be read before the record is cleared.
  // An empty list gives null, and the use count then stays as it was.
  heap->SepTagSpare = tag->ListNext;
  std::memset(tag, 0, sizeof(*tag));
  heap->SepTagArrayUseNum++;
  return tag;
}

void ReturnSpareTag(Heap* heap, MemTag* tag) {
  // Clearing also wipes MagicID. In tag-array mode the tag is what callers hold, so a stale one is
  // refused by MagicOk for as long as the record stays spare.
  std::memset(tag, 0, sizeof(*tag));
  tag->ListNext = heap->SepTagSpare;
  heap->SepTagSpare = tag;
  heap->SepTagArrayUseNum--;
}

HeapMemInfo* TakeSpareInfo(Heap* heap) {
  HeapMemInfo* info = heap->SepHeapMemSpare;
  if (!info) return nullptr;
  heap->SepHeapMemSpare = info->Next;
  std::memset(info, 0, sizeof(*info));
  heap->SepHeapMemArrayUseNum++;
  return info;
}

void ReturnSpareInfo(Heap* heap, HeapMemInfo* info) {
  // Works as ReturnSpareTag does, but linked through Next. The caller must have unlinked the
  // region first, because Prev and Next are lost here.
  std::memset(info, 0, sizeof(*info));
  info->Next = heap->SepHeapMemSpare;
  heap->SepHeapMemSpare = info;
  heap->SepHeapMemArrayUseNum--;
}

// ---- Stamping -----------------------------------------------------------------------------------

uint32_t NextStampId(Heap* heap) { return __atomic_fetch_add(&heap->StampCounter, 1u, __ATOMIC_RELAXED) & 0xFFFFFF; }

// The counter and the time are read without the heap's lock by the per-thread caches as well.
void StampTag(Heap* heap, MemTag* tag, bool used, uint32_t fileIndex, int line) {
  std::memcpy(tag->MagicID, "DMEM", 4);
  uint32_t l = static_cast<uint32_t>(line) & 0x3FFFF;
  // Clears the line, use and cached bits and leaves the others alone. The flags telling whether
  // the neighbours touch this block thus survive a new stamp.
  uint8_t flags = static_cast<uint8_t>((tag->Flags & ~(MEMTAG_FLAG_LINE_HIGH | MEMTAG_FLAG_USE | MEMTAG_FLAG_CACHED)) |
                                       (l >> 16));
  tag->Flags = used ? static_cast<uint8_t>(flags | MEMTAG_FLAG_USE) : flags;
  tag->FileIndex = fileIndex;
  tag->LineLow = static_cast<uint16_t>(l & 0xFFFF);
  tag->Owner = heap;
  const uint32_t id = NextStampId(heap);
  tag->IDLow = static_cast<uint16_t>(id & 0xFFFF);
  tag->IDHigh = static_cast<uint8_t>(id >> 16);
  tag->Time = __atomic_load_n(&heap->Time, __ATOMIC_RELAXED);
}

void StampTag(Heap* heap, MemTag* tag, bool used, const char* file, int line) {
  StampTag(heap, tag, used, Heap_FileNameIndex(file), line);
}

// ---- Taking and releasing blocks ----------------------------------------------------------------

// The user address is fixed (normal placement: the lowest one); the block may already be out of
// the free lists (listed = false).
MemTag* TakeBlock(Heap* heap, MemTag* tag, uint8_t* user, size_t S, size_t userSize, const char* file, int line,
                  bool listed) {
  MemTag* ffAfter = nullptr;  // first-fit: the remainder takes the old tag's list place
  if (listed) {
    // Read before the removal, which clears the link. The remainder follows directly behind this
    // block in the chain, so the old predecessor is its right place too and no search is needed.
    if (heap->Mode != HEAP_MODE_TLSF) ffAfter = tag->ListPrev;
    FreeListRemove(heap, tag);
  }
  heap->UseTagNum++;
  // The region's own count of used blocks. ReleaseBlock gives a page region back when it reaches
  // 0, and SubHeapMemory refuses to run while it is above 0.
  tag->UseHeapMem->UseMemTagCount++;

  tag->UserSize = static_cast<uint32_t>(userSize);
  tag->UserAddress = user;
  if (Inline(heap)) {
    uint32_t distance = static_cast<uint32_t>(user - reinterpret_cast<uint8_t*>(tag));
    std::memcpy(user - 4, &distance, 4);
  }
  StampTag(heap, tag, true, file, line);
  {
    MemTag* before = NearestBefore(tag, true);
    ListInsertAfter(heap->UseFirstTag, heap->UseLastTag, before, tag);
  }

  uint8_t* start = BlockStart(heap, tag);
  uint8_t* oldEnd = BlockEnd(heap, tag);
  // Inline, the end is rounded to 16 so that the tag of the remainder is aligned. With the user
  // address at 0x1080 and S at 0x28, the 16-byte guard brings it to 0x10B8 and the block ends at
  // 0x10C0.
  uint8_t* newEnd = Inline(heap) ? reinterpret_cast<uint8_t*>(AlignUp(Addr(user) + S + HEAP_GUARD_SIZE, 16)) : user + S;
  // Cannot go below zero as long as the caller made sure that S fits before RoomEnd: block ends
  // are multiples of 16, so the rounding above does not pass the old end.
  size_t remainder = static_cast<size_t>(oldEnd - newEnd);
  size_t minSplit = Inline(heap) ? HEAP_MIN_SPLIT_SIZE : 16;
  MemTag* rest = nullptr;
  // A remainder too small to stand alone stays in the used block as slack. The same happens in
  // tag-array mode when no spare record is left to describe it.
  if (remainder >= minSplit) rest = Inline(heap) ? reinterpret_cast<MemTag*>(newEnd) : TakeSpareTag(heap);
  if (rest) {
    if (Inline(heap)) std::memset(rest, 0, sizeof(*rest));
    else rest->AllocAddress = newEnd;
    rest->Size = static_cast<uint32_t>(remainder);
    rest->UseHeapMem = tag->UseHeapMem;
    // Must be computed before this block's own PHYS_NEXT is set below: the remainder inherits the
    // old link to whatever touched the end of the undivided block.
    rest->Flags = static_cast<uint8_t>(MEMTAG_FLAG_PHYS_PREV | (tag->Flags & MEMTAG_FLAG_PHYS_NEXT));
    StampTag(heap, rest, false, HEAP_FILE_NAME_FREE, 0);
    tag->Size = static_cast<uint32_t>(newEnd - start);
    tag->Flags |= MEMTAG_FLAG_PHYS_NEXT;
    ChainInsertAfter(heap, tag, rest);
    if (Inline(heap)) {
      // The remainder's back guard falls where the undivided block ended. This block needs just
      // its back guard written, at its new end, as its tag and front guard have not moved.
      WriteGuards(rest);
      std::memset(BackGuard(tag), HEAP_GUARD_BYTE, HEAP_GUARD_SIZE);
    }
    if (heap->Mode == HEAP_MODE_TLSF) TlsfInsert(heap, rest);
    else ListInsertAfter(heap->FreeFirstTag, heap->FreeLastTag, ffAfter, rest);
  } else {
    // Without a split one free block has vanished. With a split the remainder replaces it, so the
    // count of free blocks stays the same.
    heap->FreeTagNum--;
    if (Inline(heap)) std::memset(BackGuard(tag), HEAP_GUARD_BYTE, HEAP_GUARD_SIZE);
  }
  // Uses Size after the split, so just the bytes really taken move from the free total to the used
  // one.
  heap->TotalFreeSize -= tag->Size;
  heap->TotalUseSize += tag->Size;
  return tag;
}

// From-top placement (first-fit): the upper part becomes the used block when the lower part can
// stay a free block of its own.
MemTag* TakeBlockTop(Heap* heap, MemTag* tag, uint8_t* user, size_t S, uint32_t A, size_t userSize, const char* file,
                     int line) {
  uint8_t* start = BlockStart(heap, tag);
  uint8_t* upper = Inline(heap) ? reinterpret_cast<uint8_t*>(AlignDown(Addr(user) - HEAP_USER_OFFSET_MIN, 16)) : user;
  size_t lower = static_cast<size_t>(upper - start);
  size_t minSplit = Inline(heap) ? HEAP_MIN_SPLIT_SIZE : 16;
  MemTag* used = nullptr;
  if (lower >= minSplit) used = Inline(heap) ? reinterpret_cast<MemTag*>(upper) : TakeSpareTag(heap);
  // The lower part would be too small, or no spare record is left: the block is then used from its
  // bottom, and the address chosen by the search gives way to the lowest aligned one.
  if (!used) return TakeBlock(heap, tag, LowestUser(heap, tag, A), S, userSize, file, line, true);

  if (Inline(heap)) std::memset(used, 0, sizeof(*used));
  else used->AllocAddress = upper;
  // Taken from the old end of the block, so it has to come before the free tag's Size is cut down
  // to the lower part below.
  used->Size = static_cast<uint32_t>(BlockEnd(heap, tag) - upper);
  used->UseHeapMem = tag->UseHeapMem;
  used->Flags = static_cast<uint8_t>(MEMTAG_FLAG_PHYS_PREV | (tag->Flags & MEMTAG_FLAG_PHYS_NEXT));
  // The lower part keeps its tag and its place in the free list, so neither the list nor the
  // number of free blocks changes. That holds for the first-fit list; a TLSF list would need the
  // smaller block moved to another class.
  tag->Size = static_cast<uint32_t>(lower);
  tag->Flags |= MEMTAG_FLAG_PHYS_NEXT;
  ChainInsertAfter(heap, tag, used);
  if (Inline(heap)) {
    WriteGuards(tag);
    WriteGuards(used);
  }
  heap->UseTagNum++;
  used->UseHeapMem->UseMemTagCount++;
  used->UserSize = static_cast<uint32_t>(userSize);
  used->UserAddress = user;
  if (Inline(heap)) {
    uint32_t distance = static_cast<uint32_t>(user - upper);
    std::memcpy(user - 4, &distance, 4);
  }
  StampTag(heap, used, true, file, line);
  ListInsertAfter(heap->UseFirstTag, heap->UseLastTag, NearestBefore(used, true), used);
  heap->TotalFreeSize -= used->Size;
  heap->TotalUseSize += used->Size;
  return used;
}

// Makes one free block of two that touch. `next` must be out of its free or used list already. The
// joined block keeps the lower front guard and the upper back guard, so no guard is written again.
void MergeNextInto(Heap* heap, MemTag* tag, MemTag* next) {
  tag->Size += next->Size;
  tag->Flags = static_cast<uint8_t>((tag->Flags & ~MEMTAG_FLAG_PHYS_NEXT) | (next->Flags & MEMTAG_FLAG_PHYS_NEXT));
  ChainRemove(heap, next);
  if (!Inline(heap)) ReturnSpareTag(heap, next);
  heap->FreeTagNum--;
}

// Turns a used block back into a free one and joins it with free neighbours. For a free 64, the
// released 96 and a free 128 the result is one block of 288, and the free count goes from 2 to 3
// and back down to 1. With fromRealloc the block keeps its start and its region is not given back.
void ReleaseBlock(Heap* heap, MemTag* tag, bool fromRealloc) {
  HeapMemInfo* region = tag->UseHeapMem;
  heap->UseTagNum--;
  region->UseMemTagCount--;
  heap->FreeTagNum++;
  heap->TotalUseSize -= tag->Size;
  heap->TotalFreeSize += tag->Size;
  tag->Flags &= static_cast<uint8_t>(~(MEMTAG_FLAG_USE | MEMTAG_FLAG_CACHED));
  ListRemove(heap->UseFirstTag, heap->UseLastTag, tag);

  MemTag* block = tag;
  bool listed = false;  // first-fit: the block already holds a free-list place
  if (!fromRealloc && (tag->Flags & MEMTAG_FLAG_PHYS_PREV) && tag->Prev && !IsUsed(tag->Prev)) {
    MemTag* prev = tag->Prev;
    // A TLSF block has to leave its class before its size grows. A first-fit block keeps its
    // place, since growing does not change its order in the chain.
    if (heap->Mode == HEAP_MODE_TLSF) TlsfRemove(heap, prev);
    else listed = true;
    MergeNextInto(heap, prev, tag);
    block = prev;
  }
  // Looks from the joined block, whose Next and PHYS_NEXT were taken over from the released tag if
  // the merge above took place.
  if ((block->Flags & MEMTAG_FLAG_PHYS_NEXT) && block->Next && !IsUsed(block->Next)) {
    MemTag* next = block->Next;
    if (heap->Mode == HEAP_MODE_TLSF) {
      TlsfRemove(heap, next);
    } else if (listed) {
      ListRemove(heap->FreeFirstTag, heap->FreeLastTag, next);
    } else {
      // the block takes the successor's place in the free list
      MemTag* after = next->ListPrev;
      ListRemove(heap->FreeFirstTag, heap->FreeLastTag, next);
      ListInsertAfter(heap->FreeFirstTag, heap->FreeLastTag, after, block);
      listed = true;
    }
    MergeNextInto(heap, block, next);
  }
  // If the block was merged into its predecessor, that tag already carries the free mark and the
  // released tag is gone. In tag-array mode it is even back among the spares, so it must not be
  // written.
  if (block == tag) {
    tag->FileIndex = HEAP_FILE_NAME_FREE;
    tag->LineLow = 0;
    tag->Flags &= static_cast<uint8_t>(~MEMTAG_FLAG_LINE_HIGH);
  }
  if (heap->Mode == HEAP_MODE_TLSF) TlsfInsert(heap, block);
  else if (!listed) FreeListAdd(heap, block);

  // By now the merges have made an unused region a single free block, which is what SubHeapMemory
  // demands. The tag may lie in memory that has just been given back, so callers must not touch it
  // afterwards. Blocks kept by a thread's cache count as used and hold their region.
  if (!fromRealloc && region->UseMemTagCount == 0 && (region->Flags & HEAPMEM_FLAG_PAGE_SOURCE))
    SubHeapMemory(heap, region->Address);
}

uint32_t EffectiveAlignment(const Heap* heap, uint32_t alignment) {
  if (alignment == 0) return heap->Aligned;
  // Finds the least common multiple of the request, rounded up to 16, and the heap's own
  // alignment. A request of 48 on a heap aligned to 32 gives 96. A result above 0x10000000 is
  // returned as 0, which callers treat as a refusal.
  uint64_t a = alignment < 16 ? 16 : AlignUp(alignment, 16);
  // every user address stays a multiple of the heap's default alignment
  uint64_t l = a;
  while (l % heap->Aligned != 0) l += a;
  return l > 0x10000000u ? 0 : static_cast<uint32_t>(l);
}

// ---- Search -------------------------------------------------------------------------------------

MemTag* FindFirstFit(Heap* heap, size_t S, uint32_t A, bool fromTop, uint8_t** userOut) {
  if (!fromTop) {
    for (MemTag* t = heap->FreeFirstTag; t; t = t->ListNext) {
      uint8_t* u = LowestUser(heap, t, A);
      // The first test keeps the subtraction from wrapping when alignment pushes the user address
      // past the room. S is a multiple of A, so the rounded-down room compares directly with it.
      if (u < RoomEnd(heap, t) && AlignDown(static_cast<uintptr_t>(RoomEnd(heap, t) - u), A) >= S) {
        *userOut = u;
        return t;
      }
    }
    return nullptr;
  }
  for (MemTag* t = heap->FreeLastTag; t; t = t->ListPrev) {
    // Leaves out blocks too small to hold S, so that the subtraction below cannot reach an address
    // before the block. The alignment may still push the address too low, which the last test
    // catches.
    if (t->Size < S + (Inline(heap) ? HEAP_BLOCK_OVERHEAD : 0)) continue;
    uintptr_t top = Addr(RoomEnd(heap, t)) - S;
    uint8_t* u = reinterpret_cast<uint8_t*>(AlignDown(top, A));
    uintptr_t lowest = Inline(heap) ? Addr(t) + HEAP_USER_OFFSET_MIN : Addr(t->AllocAddress);
    if (Addr(u) >= lowest) {
      *userOut = u;
      return t;
    }
  }
  return nullptr;
}

// Null when no listed block is large enough; *fatal is set by a class mismatch.
MemTag* FindTlsf(Heap* heap, size_t S, uint32_t A) {
  // Pads the request for the worst alignment loss and then takes the next class up, so that the
  // head of the chosen list fits without walking it. In tag-array mode, S 96 with A 16 gives R
  // 112, class (6, 24), and the search begins at (6, 25): a 112-byte block is passed over although
  // it could fit.
  uint64_t R = (S + (Inline(heap) ? HEAP_MIN_SPLIT_SIZE : 0) + 2ull * A - 1) / A * A;
  int f, s;
  ClassOf(R, &f, &s);
  if (++s > 31) {
    s = 0;
    ++f;
  }
  if (f >= HEAP_TLSF_FLI_NUM) return nullptr;
  if (heap->TlsfFreeList[f][s]) return heap->TlsfFreeList[f][s];
  // Keeps the classes of this level from s upwards. If none has a block, the next non-empty level
  // above is taken, where even the lowest class is large enough.
  uint32_t sliMap = heap->TlsfSliBitmap[f] & (~0u << s);
  if (!sliMap) {
    // Shifting a 32-bit value by 32 is undefined, so the topmost level is handled apart.
    uint32_t fliMap = f + 1 >= 32 ? 0 : heap->TlsfFliBitmap & (~0u << (f + 1));
    if (!fliMap) return nullptr;
    f = LowestBit(fliMap);
    sliMap = heap->TlsfSliBitmap[f];
  }
  s = LowestBit(sliMap);
  return heap->TlsfFreeList[f][s];
}

void* Grow(Heap* heap, size_t S);

// S: the room the block gets (at least the size rounded up to A).
void* AllocLocked(Heap* heap, size_t size, size_t S, uint32_t A, int fromTop, const char* file, int line, bool mayGrow) {
  MemTag* tag = nullptr;
  uint8_t* user = nullptr;
  if (heap->Mode == HEAP_MODE_FIRSTFIT) {
    // First-fit returns the user address along with the tag. TLSF picks a block by its class
    // alone, so its address is worked out afterwards and the fit is checked; a misfit means the
    // class lists are damaged.
    tag = FindFirstFit(heap, S, A, fromTop != 0, &user);
  } else {
    tag = FindTlsf(heap, S, A);
    if (tag) {
      user = LowestUser(heap, tag, A);
      if (user > RoomEnd(heap, tag) || static_cast<size_t>(RoomEnd(heap, tag) - user) < S)
        Fatal(tag, Inline(heap) ? "TLSF カテゴリ構造エラー 2  MemTag->Size %d" : "TLSF カテゴリ構造エラー 1  MemTag->Size %d",
              static_cast<int>(tag->Size));
    }
  }
  if (!tag) {
    // Growth is tried once for a request. The repeated search runs with mayGrow off, so a region
    // that still does not serve it ends in null and not in endless growth.
    if (!mayGrow || !Grow(heap, S)) return nullptr;
    return AllocLocked(heap, size, S, A, fromTop, file, line, false);
  }
  // Refused before a list is touched when the spare tag records have run out, whether or not the
  // block would have needed a split.
  if (!Inline(heap) && !heap->SepTagSpare) return nullptr;
  MemTag* used = (fromTop && heap->Mode == HEAP_MODE_FIRSTFIT) ? TakeBlockTop(heap, tag, user, S, A, size, file, line)
                                                                : TakeBlock(heap, tag, user, S, size, file, line, true);
  // Callers of a tag-array heap receive the tag and have to pass isTag to the functions that take
  // memory back. Inline heaps hand out the user address itself.
  return Inline(heap) ? static_cast<void*>(used->UserAddress) : static_cast<void*>(used);
}

// Returns non-null on success.
void* Grow(Heap* heap, size_t S) {
  // The heap pointer returned on success serves as a plain yes. The new region is already listed
  // as a free block when this returns.
  if (!heap->AutoGrow) return nullptr;
  uint64_t e = S;
  if (heap->Mode == HEAP_MODE_TLSF) {
    int tf, ts;
    ClassOf(S, &tf, &ts);
    // The class FindTlsf will start from is at least one above that of S, so a region just big
    // enough for S could be overlooked. The size is raised until it reaches the higher class: 200
    // MiB lies in (27, 18), and two steps of about 2 MiB bring it to (27, 19).
    if (++ts > 31) {
      ts = 0;
      ++tf;
    }
    do {
      uint64_t step = e / 100;
      e += step > kPageRequestMin ? step : kPageRequestMin;
      int f, s;
      ClassOf(e, &f, &s);
      if (f > tf || (f == tf && s >= ts)) break;
    } while (true);
  }
  uint64_t unit = heap->GrowUnit;
  for (;;) {
    // Asks for the growth unit on top of what is needed. After a failure the unit alone is halved,
    // until it drops below the minimum, so a tight system can still serve the request with less to
    // spare.
    if (Heap_AddMemory(heap, nullptr, static_cast<size_t>(unit + e)) == 0) return heap;
    unit /= 2;
    if (unit < HEAP_MIN_GROW_UNIT) return nullptr;
  }
}

// ---- Print --------------------------------------------------------------------------------------

// The tag's dump line into `line`, with its line feed; its length. Makes nothing: the dump runs
// when memory is short.
constexpr size_t kTagLineBytes = 512;
size_t FormatTagLine(MemTag* tag, char (&line)[kTagLineBytes]) {
  int n = snprintf(line, sizeof(line),
                   "\tsize:%10d(%10.3fkb)  user size:%10d(%10.3fkb)  time:%05d  file:%-26s  line:%-6d  ID:%-5d  "
                   "addr:%08llx  data:[",
                   static_cast<int>(tag->Size), tag->Size / 1024.0, static_cast<int>(tag->UserSize),
                   tag->UserSize / 1024.0, static_cast<int>(tag->Time), Heap_FileNameText(tag->FileIndex), LineOf(tag),
                   static_cast<int>(IdOf(tag)), static_cast<unsigned long long>(Addr(tag->UserAddress)));
  if (n < 0) {
    line[0] = 0;
    return 0;
  }
  // snprintf returns the length the full text would have had, so a cut line has to be brought back
  // to what the buffer really holds.
  size_t used = static_cast<size_t>(n) < sizeof(line) ? static_cast<size_t>(n) : sizeof(line) - 1;
  uint32_t count = tag->UserSize < 16 ? tag->UserSize : 16;
  // Each byte takes three characters and a terminator, hence the margin of 4. At most 16 bytes of
  // the user block are shown, fewer for a smaller one.
  for (uint32_t i = 0; i < count && used + 4 < sizeof(line); ++i)
    used += static_cast<size_t>(snprintf(line + used, sizeof(line) - used, "%02x ", tag->UserAddress[i]));
  if (count > 0 && line[used - 1] == ' ') --used;
  if (used + 2 < sizeof(line)) {
    line[used++] = ']';
    line[used++] = '\n';
  }
  line[used] = 0;
  return used;
}

std::string TagLine(MemTag* tag) {
  char line[kTagLineBytes];
  const size_t n = FormatTagLine(tag, line);
  return std::string(line, n);
}

size_t Length16(const char16_t* s) {
  size_t n = 0;
  while (s[n]) ++n;
  return n;
}

// The dump's lines, each ending in a zero, filled under the heap lock and written to the log after
// it: one buffer for the process, so that a dump needs no memory it would have to ask for.
constexpr size_t kDumpUnits = 32768;
// Guards g_dumpText for a whole dump, through the writing to the log as well, so two threads'
// dumps cannot overwrite each other.
std::mutex g_dumpLock;
char16_t g_dumpText[kDumpUnits];

}  // namespace

// ---- Interface ----------------------------------------------------------------------------------

uint32_t Heap_FileNameIndex(const char* file) {
  if (!file) return HEAP_FILE_NAME_NONAME;
  // A slot holds the last pointer that hashed to it, and a different one replaces it. A hit needs
  // neither g_nameLock nor the length of the name, which matters because this runs for stamps made
  // with a file name.
  NameCacheEntry& hit = t_nameCache[NameHash(file) % kNameCacheSize];
  if (hit.source == file) return hit.index;
  const uint32_t index = LookUpName(file);
  hit.source = file;
  hit.index = index;
  return index;
}

const char* Heap_FileNameText(uint32_t index) {
  // The acquire load guarantees that the text of any index below the count is complete. An index
  // outside the table gives "?" and no stray read.
  return index < g_nameCount.load(std::memory_order_acquire) ? g_names[index].text : "?";
}

int Heap_Init(Heap* heap, int mode, uint32_t alignment, int autoGrow, uint32_t growUnit, void* pageUser,
              HEAP_PAGE_OBTAIN obtain, HEAP_PAGE_ADDRESS address, HEAP_PAGE_SIZE size, HEAP_PAGE_RELEASE release,
              void* memory, size_t memorySize, int useSeparateInfo, int tagArrayLength, MemTag* tagArray,
              int heapMemArrayLength, HeapMemInfo* heapMemArray) {
  // Wipes whatever the structure held, so a heap already in use must go through Heap_Term first or
  // its regions are forgotten.
  std::memset(heap, 0, sizeof(*heap));
  Thread_CritSectInit(&heap->MemoryAllocCriticalSection);
  heap->AutoGrow = autoGrow ? 1 : 0;
  heap->GrowUnit = growUnit;
  heap->PageUser = pageUser;
  heap->PageObtain = obtain;
  heap->PageAddress = address;
  heap->PageSize = size;
  heap->PageRelease = release;
  heap->Mode = mode;
  // Rounded up to 16 and never 0, because the alignment code divides by it. A request of 20
  // becomes 32.
  heap->Aligned = alignment == 0 ? 16 : static_cast<uint32_t>(AlignUp(alignment, 16));
  heap->UseSeparateInfo = useSeparateInfo ? 1 : 0;
  if (heap->UseSeparateInfo) {
    if (tagArrayLength <= 0 || !tagArray || heapMemArrayLength <= 0 || !heapMemArray) return -1;
    std::memset(tagArray, 0, sizeof(MemTag) * static_cast<size_t>(tagArrayLength));
    std::memset(heapMemArray, 0, sizeof(HeapMemInfo) * static_cast<size_t>(heapMemArrayLength));
    heap->SepTagArrayLength = tagArrayLength;
    heap->SepTagArray = tagArray;
    heap->SepHeapMemArrayLength = heapMemArrayLength;
    heap->SepHeapMemArray = heapMemArray;
    // Pushed from the back, so the records are later handed out in array order starting with the
    // first.
    for (int i = tagArrayLength - 1; i >= 0; --i) {
      tagArray[i].ListNext = heap->SepTagSpare;
      heap->SepTagSpare = &tagArray[i];
    }
    for (int i = heapMemArrayLength - 1; i >= 0; --i) {
      heapMemArray[i].Next = heap->SepHeapMemSpare;
      heap->SepHeapMemSpare = &heapMemArray[i];
    }
  }
  if (memory && memorySize) return Heap_AddMemory(heap, memory, memorySize) == 0 ? 0 : -1;
  return 0;
}

std::vector<std::pair<uint8_t*, size_t>> Heap_FreeRanges(Heap* heap, size_t budget) {
  std::vector<std::pair<uint8_t*, size_t>> ranges;
  LockHeap(heap, __LINE__);
  if (!heap->UseSeparateInfo)
    for (MemTag* tag = heap->FirstTag; tag; tag = tag->Next) {
      if (MemTag_Flags(tag) & MEMTAG_FLAG_USE) continue;
      // The range runs from behind the front guard to the back guard, leaving out what the
      // consistency check looks at. Tag-array heaps give an empty result.
      uint8_t* begin = reinterpret_cast<uint8_t*>(tag) + HEAP_TAG_SIZE + HEAP_GUARD_SIZE;
      uint8_t* end = reinterpret_cast<uint8_t*>(tag) + tag->Size - HEAP_GUARD_SIZE;
      if (end > begin) ranges.emplace_back(begin, static_cast<size_t>(end - begin));
    }
  UnlockHeap(heap);
  std::sort(ranges.begin(), ranges.end());
  // Cuts the list, sorted by address, where the budget runs out: a budget of 100 over ranges of
  // 60, 30 and 50 leaves 60, 30 and 10. The lock is already released, so the ranges may be in use
  // again when the caller sees them.
  for (size_t i = 0; i < ranges.size(); ++i) {
    if (ranges[i].second >= budget) {
      ranges[i].second = budget;
      ranges.resize(i + 1);
      break;
    }
    budget -= ranges[i].second;
  }
  return ranges;
}

int Heap_Term(Heap* heap) {
  LockHeap(heap, __LINE__);
  HeapMemInfo* region = heap->FirstHeapMem;
  while (region) {
    // Read before the pages go, because inline the region's record lies inside them. Memory
    // supplied by the caller is not released, just forgotten, and blocks still in use are not
    // looked at.
    HeapMemInfo* next = region->Next;
    if ((region->Flags & HEAPMEM_FLAG_PAGE_SOURCE) && heap->PageRelease) {
      uintptr_t record[HEAP_PAGE_RECORD_WORDS];
      std::memcpy(record, region->PageRecord, sizeof(record));  // the info may live in the region
      heap->PageRelease(heap->PageUser, record);
    }
    region = next;
  }
  UnlockHeap(heap);
  Thread_CritSectDelete(&heap->MemoryAllocCriticalSection);
  std::memset(heap, 0, sizeof(*heap));
  return 0;
}

// Adds a region as one free block: the caller's memory, or pages from the heap's source when the
// address is null. Returns 0 on success and -1 on failure, and each way out passes `done` so that
// the lock is released.
int Heap_AddMemory(Heap* heap, void* address, size_t size) {
  LockHeap(heap, __LINE__);
  int result = -1;
  uintptr_t record[HEAP_PAGE_RECORD_WORDS] = {};
  bool fromPages = address == nullptr;
  uint8_t* base = static_cast<uint8_t*>(address);
  size_t regionSize = size;
  HeapMemInfo* info = nullptr;
  MemTag* tag = nullptr;
  uint8_t* alignedStart;
  size_t alignedSize;

  if (!fromPages) {
    if (size == 0) goto done;
  } else {
    if (!heap->AutoGrow || !heap->PageObtain) goto done;
    // The 16 extra bytes make up for what aligning the start may cost. A request of 2,000,000
    // becomes 2,000,016, and one below 1 MiB becomes 1,048,592.
    size_t request = size < kPageRequestMin ? 1048592 : AlignUp(size + 16, 16);
    if (size > kSizeLimit - 4096) goto done;  // the region's one free tag could not hold it
    if (Inline(heap) && request < HEAP_MIN_REGION_SIZE) {
      LogLine("ヒープの自動確保サイズ( %dbyte )が小さすぎます、最低でも %dbyte 必要です", static_cast<int>(request),
              static_cast<int>(HEAP_MIN_REGION_SIZE));
      goto done;
    }
    if (heap->PageObtain(heap->PageUser, record, request) < 0) {
      LogLine("ヒープ用メモリの確保に失敗しました");
      goto done;
    }
    base = static_cast<uint8_t*>(heap->PageAddress(heap->PageUser, record));
    regionSize = heap->PageSize(heap->PageUser, record);
  }

  alignedStart = reinterpret_cast<uint8_t*>(AlignUp(Addr(base), 16));
  // With the base at 0x1008 and 0x100 bytes, the start moves to 0x1010 and the end to 0x1100,
  // leaving 0xF0. The comparison keeps a tiny region from wrapping round to a huge size.
  alignedSize = Addr(base) + regionSize > Addr(alignedStart) ? AlignDown(Addr(base) + regionSize, 16) - Addr(alignedStart) : 0;
  if (Inline(heap) && alignedSize < HEAP_MIN_REGION_SIZE) {
    LogLine("ヒープのサイズ( %dbyte )が小さすぎます、最低でも %dbyte 必要です", static_cast<int>(alignedSize),
            static_cast<int>(HEAP_MIN_REGION_SIZE));
    if (fromPages) heap->PageRelease(heap->PageUser, record);
    goto done;
  }
  if (!Inline(heap) && alignedSize < 16) goto done;

  if (Inline(heap)) {
    // Inline, the region's record sits at its aligned start. SubHeapMemory finds it again from the
    // address alone, so it has to stay there.
    info = reinterpret_cast<HeapMemInfo*>(alignedStart);
  } else {
    info = TakeSpareInfo(heap);
    tag = info ? TakeSpareTag(heap) : nullptr;
    // Both records are needed or neither is kept: an info taken without a tag goes back to the
    // spares, and the pages go back to their source.
    if (!tag) {
      if (info) ReturnSpareInfo(heap, info);
      if (fromPages) heap->PageRelease(heap->PageUser, record);
      goto done;
    }
  }
  std::memset(info, 0, sizeof(*info));
  if (fromPages) {
    info->Flags |= HEAPMEM_FLAG_PAGE_SOURCE;
    std::memcpy(info->PageRecord, record, sizeof(record));
  }
  info->Address = base;
  info->Size = regionSize;
  info->AlignedAddress = alignedStart;
  info->AlignedSize = alignedSize;
  info->UseAddress = Inline(heap) ? alignedStart + HEAP_HEAPMEM_SIZE : alignedStart;
  info->UseSize = AlignDown(Addr(base) + regionSize, 16) - Addr(info->UseAddress);
  if (info->UseSize > kSizeLimit) info->UseSize = kSizeLimit;  // caller memory beyond 4 GiB stays unused
  info->Next = heap->FirstHeapMem;
  if (info->Next) info->Next->Prev = info;
  heap->FirstHeapMem = info;

  if (Inline(heap)) {
    tag = reinterpret_cast<MemTag*>(info->UseAddress);
    std::memset(tag, 0, sizeof(*tag));
  } else {
    tag->AllocAddress = info->UseAddress;
  }
  tag->Size = static_cast<uint32_t>(info->UseSize);
  tag->UseHeapMem = info;
  StampTag(heap, tag, false, HEAP_FILE_NAME_FREE, 0);
  if (Inline(heap)) WriteGuards(tag);
  // The new region goes to the front of the chain, and in first-fit mode to the front of the free
  // list too, so the two orders agree. Its tag has no PHYS flags, so it never merges with another
  // region, even one that happens to lie next to it.
  ChainInsertAfter(heap, nullptr, tag);
  if (heap->Mode == HEAP_MODE_TLSF) TlsfInsert(heap, tag);
  else ListInsertAfter(heap->FreeFirstTag, heap->FreeLastTag, nullptr, tag);
  heap->FreeTagNum++;
  heap->TotalFreeSize += tag->Size;
  // Stays right for the region's whole life: splits leave the lower part with the old tag, and
  // merges go into the lower one.
  info->FirstTag = tag;
  result = 0;

done:
  UnlockHeap(heap);
  return result;
}

// Takes a region out of the heap; it must consist of one free block. ReleaseBlock calls this for
// emptied page regions, and a caller may use it for memory of its own. A broken precondition ends
// the process.
int SubHeapMemory(Heap* heap, void* address) {
  LockHeap(heap, __LINE__);
  HeapMemInfo* info = nullptr;
  if (Inline(heap)) {
    info = reinterpret_cast<HeapMemInfo*>(AlignUp(Addr(address), 16));
  } else {
    for (HeapMemInfo* r = heap->FirstHeapMem; r; r = r->Next)
      if (r->Address == address) info = r;
    if (!info)
      Fatal(nullptr, "SubHeapMemory Error : 指定されたメモリアドレスを持つヒープメモリが見つかりません  HeapAddress:0x%016llx",
            static_cast<unsigned long long>(Addr(address)));
  }
  if (info->UseMemTagCount != 0)
    Fatal(nullptr, "SubHeapMemory Error : 使用しているメモリタグがある状態でヒープメモリを外そうとしました  HeapMemInfo->UseMemTagCount:%d",
          info->UseMemTagCount);
  MemTag* tag = info->FirstTag;
  if (IsUsed(tag)) Fatal(tag, "SubHeapMemory Error : ヒープメモリを使用している先頭タグが使用メモリタグでした");
  if (tag->UseHeapMem != info)
    Fatal(tag, "SubHeapMemory Error : ヒープメモリを使用している先頭タグが使用しているヒープメモリ情報と一致しません MemTag->UseHeapMem:0x%016llx  HeapMemInfo:0x%016llx",
          static_cast<unsigned long long>(Addr(tag->UseHeapMem)), static_cast<unsigned long long>(Addr(info)));
  if (tag->Next && tag->Next->UseHeapMem == info)
    Fatal(tag, "SubHeapMemory Error : ヒープメモリを使用している使用メモリタグが二つ以上あります");

  heap->TotalFreeSize -= tag->Size;
  heap->FreeTagNum--;
  FreeListRemove(heap, tag);
  ChainRemove(heap, tag);
  if (info->Prev) info->Prev->Next = info->Next;
  else heap->FirstHeapMem = info->Next;
  if (info->Next) info->Next->Prev = info->Prev;

  bool fromPages = (info->Flags & HEAPMEM_FLAG_PAGE_SOURCE) != 0;
  uintptr_t record[HEAP_PAGE_RECORD_WORDS];
  // Copied to the stack because inline the info lies in the pages about to be released. After the
  // release neither `info` nor `tag` may be read.
  std::memcpy(record, info->PageRecord, sizeof(record));
  if (!Inline(heap)) {
    ReturnSpareTag(heap, tag);
    ReturnSpareInfo(heap, info);
  }
  if (fromPages && heap->PageRelease) heap->PageRelease(heap->PageUser, record);
  UnlockHeap(heap);
  return 0;
}

void* Heap_Alloc(Heap* heap, size_t size, uint32_t alignment, int fromTop, const char* file, int line) {
  // Refuses empty requests and those beyond a tag's 32-bit size. The test below is stricter,
  // adding the worst padding and overhead, so that later sums stay in range.
  if (size == 0 || size > kSizeLimit) return nullptr;
  LockHeap(heap, __LINE__);
  void* result = nullptr;
  uint32_t A = EffectiveAlignment(heap, alignment);
  // Sizes are 32-bit fields: a request whose block could not be described is refused.
  if (A != 0 && (heap->Mode == HEAP_MODE_FIRSTFIT || heap->Mode == HEAP_MODE_TLSF) &&
      AlignUp(size, A) + HEAP_MIN_SPLIT_SIZE + 2ull * A + HEAP_BLOCK_OVERHEAD <= kSizeLimit)
    result = AllocLocked(heap, size, AlignUp(size, A), A, fromTop, file, line, true);
  UnlockHeap(heap);
  return result;
}

int FreeMemory(void* memory, int isTag) {
  if (!memory) return 0;
  MemTag* tag = TagOf(memory, isTag);
  // Tested before Owner is used, because the lock to take belongs to the heap that Owner names. A
  // foreign pointer would otherwise lead into arbitrary memory.
  if (!MagicOk(tag))
    Fatal(nullptr, "FreeMemory Error : メモリタグの MagicID が不正です、誤ったメモリアドレスが渡されたか、メモリが破壊されています");
  Heap* heap = tag->Owner;
  LockHeap(heap, __LINE__);
  if (Inline(heap) && !GuardsOk(tag))
    Fatal(tag, "FreeMemory Error : デバッグ領域の破壊を確認しました、メモリの不正なアクセスが発生したことが考えられます");
  // Also catches a block kept by a thread's cache: it is used as far as the heap's books go, but
  // the caller has already freed it.
  if (!IsLive(tag)) Fatal(tag, "FreeMemory Error : 解放済みのメモリに対して再度解放しようとしました");
  ReleaseBlock(heap, tag, false);
  UnlockHeap(heap);
  return 0;
}

void* ReallocMemory(void* memory, int isTag, size_t size, uint32_t alignment, const char* file, int line) {
  // Unlike the C function, a null block is not treated as a new allocation and gives null. A size
  // of 0 gives null as well and does not free the block.
  if (!memory) return nullptr;
  MemTag* tag = TagOf(memory, isTag);
  if (!MagicOk(tag))
    Fatal(nullptr, "ReallocMemory Error : メモリタグの MagicID が不正です、誤ったメモリアドレスが渡されたか、メモリが破壊されています");
  Heap* heap = tag->Owner;
  LockHeap(heap, __LINE__);
  void* result = nullptr;
  uint32_t A = EffectiveAlignment(heap, alignment);
  if (size == 0 || size > kSizeLimit || A == 0 ||
      AlignUp(size, A) + HEAP_MIN_SPLIT_SIZE + 2ull * A + HEAP_BLOCK_OVERHEAD > kSizeLimit) {
    UnlockHeap(heap);
    return nullptr;
  }
  if (size == tag->UserSize && IsLive(tag)) {
    uint8_t flags = tag->Flags;
    StampTag(heap, tag, true, file, line);
    // StampTag clears the use and cached bits and sets its own. The saved flags are put back here,
    // with just the high line bits taken from the new stamp.
    tag->Flags = static_cast<uint8_t>((flags & ~MEMTAG_FLAG_LINE_HIGH) | (tag->Flags & MEMTAG_FLAG_LINE_HIGH));
    UnlockHeap(heap);
    return memory;
  }
  if (Inline(heap) && !GuardsOk(tag))
    Fatal(tag, "ReallocMemory Error : デバッグ領域の破壊を確認しました、メモリの不正なアクセスが発生したことが考えられます");
  if (!IsLive(tag)) Fatal(tag, "ReallocMemory Error : 解放済みのメモリに対して再確保をしようとしました");

  size_t S = AlignUp(size, A);
  uint8_t* user = tag->UserAddress;
  size_t room = static_cast<size_t>(RoomEnd(heap, tag) - user);
  bool aligned = Addr(user) % A == 0;
  MemTag* next = tag->Next;
  bool nextFree = (tag->Flags & MEMTAG_FLAG_PHYS_NEXT) && next && !IsUsed(next);
  // In place works when the block's own room suffices, or does so with the free block behind it.
  // With a room of 96, a free neighbour of 128 and a wanted 208, the 224 bytes together are
  // enough.
  if (aligned && (AlignDown(room, A) >= S || (nextFree && AlignDown(room + next->Size, A) >= S))) {
    // in place: released without merging backwards, then taken again at the same address
    ReleaseBlock(heap, tag, true);
    // The release above listed the block, so it is taken as a listed one. Its tag did not move
    // because merging backwards was held back, so the caller's pointer and the contents up to S
    // remain valid.
    TakeBlock(heap, tag, user, S, size, file, line, true);
    result = memory;
  } else {
    // The old block is still in use while the new one is sought. If that fails, null is returned
    // and the old block remains the caller's, with its contents.
    void* fresh = AllocLocked(heap, size, S, A, 0, file, line, true);
    if (fresh) {
      uint8_t* freshUser = Inline(heap) ? static_cast<uint8_t*>(fresh) : static_cast<MemTag*>(fresh)->UserAddress;
      // Copies by the room of the blocks and not by the requested size, limited to the smaller of
      // the two, so neither is overrun.
      std::memcpy(freshUser, user, room < S ? room : S);
      // Takes the same heap's lock a second time, which LockHeap recognises as nested.
      FreeMemory(memory, isTag);
      result = fresh;
    }
  }
  UnlockHeap(heap);
  return result;
}

size_t GetAllocSize(void* memory, int isTag) {
  MemTag* tag = TagOf(memory, isTag);
  if (!MagicOk(tag))
    Fatal(nullptr, "GetAllocSize Error : メモリタグの MagicID が不正です、誤ったメモリアドレスが渡されたか、メモリが破壊されています");
  if (!IsLive(tag)) Fatal(tag, "GetAllocSize Error : 解放済みのメモリに対して確保メモリサイズの取得を行おうとしました");
  // The size the caller asked for, not the rounded room. The argument must not be null, because
  // TagOf reads the four bytes before it; no lock is taken.
  return tag->UserSize;
}

// The time field has 16 bits, so it wraps: 65537 seconds is stored as 1.
int Heap_SetTime(Heap* heap, int seconds) {
  // Read without the lock by every stamp, the caches' included: written only when it changes.
  const uint16_t time = static_cast<uint16_t>(seconds & 0xFFFF);
  if (__atomic_load_n(&heap->Time, __ATOMIC_RELAXED) != time) __atomic_store_n(&heap->Time, time, __ATOMIC_RELAXED);
  return 0;
}

uint32_t Heap_TakeStampIds(Heap* heap, uint32_t count) {
  // Reserves a run of stamp numbers in one step and returns its first: with the counter at 10, a
  // count of 4 returns 10 and the next stamp gets 14. The value is not cut to the 24 bits a tag
  // can hold, as NextStampId does.
  return __atomic_fetch_add(&heap->StampCounter, count, __ATOMIC_RELAXED);
}

void* Heap_AllocWithCapacity(Heap* heap, size_t size, size_t capacity, const char* file, int line, MemTag** spares,
                             int spareCount) {
  if (size == 0 || size > capacity || capacity > HEAP_CACHE_MAX_REQUEST) return nullptr;
  LockHeap(heap, __LINE__);
  const uint32_t A = heap->Aligned;
  // The block gets room for the full capacity while its UserSize records just the size asked for,
  // so it can later serve other requests up to that capacity.
  const size_t S = AlignUp(capacity, A);
  void* result = AllocLocked(heap, size, S, A, 0, file, line, true);
  // The spares: blocks of the same room right behind it, kept by the cache (freed to callers).
  for (int i = 0; result && i < spareCount; ++i) {
    // Spares are a bonus, so the heap does not grow for them. At the first failure a null is
    // stored and the loop ends, leaving later entries of the array unwritten. TagOf is called for
    // a user address, so this function suits inline heaps.
    void* user = AllocLocked(heap, S, S, A, 0, nullptr, 0, false);
    spares[i] = user ? TagOf(user, 0) : nullptr;
    if (!user) break;
    spares[i]->FileIndex = HEAP_FILE_NAME_FREE;
    // The heap goes on counting the block as used, so it is not merged or handed out, yet IsLive
    // says no: freeing it as a caller's block is fatal and the dump passes over it.
    spares[i]->Flags |= MEMTAG_FLAG_CACHED;
  }
  UnlockHeap(heap);
  return result;
}

void Heap_ReleaseCached(Heap* heap, MemTag** tags, int count) {
  LockHeap(heap, __LINE__);
  // One taking of the lock serves the whole batch. Magic, guards and state are not checked here,
  // so each tag must be a used block of this heap and appear just once.
  for (int i = 0; i < count; ++i) ReleaseBlock(heap, tags[i], false);
  UnlockHeap(heap);
}

int Heap_PrintTag(void* memory, int isTag) {
  LogText(TagLine(TagOf(memory, isTag)));
  return 0;
}

// Called when memory is short, so nothing is made: the lines are formatted into a fixed buffer
// under the heap lock and written to the log after it (see LogText), a bufferful at a time, each
// round skipping the blocks written before. Each line is written alone, short enough for the log
// to take it without a buffer of its own. Blocks made or freed between rounds may be missed or
// told twice; the dump is a picture of a moment either way.
int Heap_DumpUsed(Heap* heap) {
  if (t_logDepth > 0) return 0;
  std::lock_guard<std::mutex> dump(g_dumpLock);
  size_t written = 0;
  for (;;) {
    size_t units = 0, live = 0, taken = 0;
    LockHeap(heap, __LINE__);
    for (MemTag* t = heap->UseFirstTag; t; t = t->ListNext) {
      // The order of the tests matters: `live` counts live blocks alone, so it can be compared
      // with the number of lines already written.
      if (!IsLive(t) || live++ < written) continue;
      char line[kTagLineBytes];
      FormatTagLine(t, line);
      const size_t made = Utf8ToUtf16Into(line, g_dumpText + units, kDumpUnits - units);
      // A line takes at most 512 units with its zero, so at least 64 fit in a round. A round that
      // takes none therefore means that no live block is left.
      if (made == SIZE_MAX) break;  // full: the rest in the next round
      g_dumpText[units + made] = 0;
      units += made + 1;
      ++taken;
    }
    UnlockHeap(heap);
    if (taken == 0) break;
    // An allocation the log fails does not dump again, even when the log throws.
    struct InLog {
      InLog() { ++t_logDepth; }
      ~InLog() { --t_logDepth; }
    } inLog;
    // The lines lie one after another, each ending in a zero, so the length of one leads to the
    // start of the next.
    for (size_t at = 0; at < units; at += Length16(g_dumpText + at) + 1) Log_AddTextUtf16(g_dumpText + at);
    written += taken;
  }
  return 0;
}

// Walks the whole heap under its lock, from the chain to the lists and last the user addresses,
// and compares each with the counters. It returns 0 when nothing is found; the first mismatch ends
// the process through Fatal.
int HeapErrorCheck(Heap* heap) {
  LockHeap(heap, __LINE__);
  const bool inl = Inline(heap);
  const char* sep = inl ? "FALSE" : "TRUE";
#define VZ_HEAP_CHECK_FAIL(tag, ...) Fatal(tag, "HeapErrorCheck Error : " __VA_ARGS__)

  long long total = 0;
  for (MemTag* t = heap->FirstTag; t; t = t->Next) {
    if (!MagicOk(t))
      VZ_HEAP_CHECK_FAIL(nullptr, "メモリタグの MagicID が不正です、誤ったメモリアドレスが渡されたか、メモリが破壊されています");
    HeapMemInfo* r = t->UseHeapMem;
    uint8_t* start = BlockStart(heap, t);
    if (!r || start < r->UseAddress || start + t->Size > r->UseAddress + r->UseSize)
      VZ_HEAP_CHECK_FAIL(t, "メモリタグが確保したヒープメモリの範囲にありません  Heap->UseSeparateInfo = %s", sep);
    if (inl && !GuardsOk(t))
      VZ_HEAP_CHECK_FAIL(t, "デバッグ領域の破壊を確認しました、メモリの不正なアクセスが発生したことが考えられます");
    if (Addr(start) % 16 != 0) VZ_HEAP_CHECK_FAIL(t, "メモリタグのアラインが不正です  Heap->UseSeparateInfo = %s", sep);
    total += t->Size;
  }
  // The chain must account for the used and free totals, and below also for the usable size of the
  // regions. A lost or doubled block shows up in one of the two.
  if (total != heap->TotalUseSize + heap->TotalFreeSize)
    VZ_HEAP_CHECK_FAIL(nullptr, "総メモリサイズが一致しません  TotalSize:%lld   ( Heap->TotalUseSize + Heap->TotalFreeSize ):%lld", total,
                       static_cast<long long>(heap->TotalUseSize + heap->TotalFreeSize));
  long long total2 = 0;
  for (HeapMemInfo* r = heap->FirstHeapMem; r; r = r->Next) total2 += static_cast<long long>(r->UseSize);
  if (total != total2) VZ_HEAP_CHECK_FAIL(nullptr, "総メモリサイズが一致しません  TotalSize:%lld   TotalSize2:%lld", total, total2);

  for (MemTag* t = heap->FirstTag; t; t = t->Next) {
    if (MemTag_Flags(t) & MEMTAG_FLAG_PHYS_PREV) {
      if (!t->Prev || BlockEnd(heap, t->Prev) != BlockStart(heap, t)) {
        if (inl)
          VZ_HEAP_CHECK_FAIL(t, "メモリタグの連結情報が不正です  ( MemTag->Prev + MemTag->Prev->Size ):0x%016llx  MemTag:0x%016llx",
                             static_cast<unsigned long long>(t->Prev ? Addr(BlockEnd(heap, t->Prev)) : 0),
                             static_cast<unsigned long long>(Addr(t)));
        VZ_HEAP_CHECK_FAIL(t, "メモリタグの連結情報が不正です  ( MemTag->Prev->AllocAddress + MemTag->Prev->Size ):0x%016llx  MemTag->AllocAddress:0x%016llx",
                           static_cast<unsigned long long>(t->Prev ? Addr(BlockEnd(heap, t->Prev)) : 0),
                           static_cast<unsigned long long>(Addr(t->AllocAddress)));
      }
      // Two free blocks that touch should not exist, because ReleaseBlock joins them. Finding a
      // pair means that a merge was missed or a flag was overwritten.
      if (!IsUsed(t) && !IsUsed(t->Prev)) VZ_HEAP_CHECK_FAIL(t, "空きメモリタグが下位メモリアドレス方向に連続しています");
    }
    if (MemTag_Flags(t) & MEMTAG_FLAG_PHYS_NEXT) {
      if (!t->Next || BlockStart(heap, t->Next) != BlockEnd(heap, t)) {
        if (inl)
          VZ_HEAP_CHECK_FAIL(t, "メモリタグの連結情報が不正です  MemTag->Next:0x%016llx  ( MemTag + MemTag->Size ):0x%016llx",
                             static_cast<unsigned long long>(Addr(t->Next)), static_cast<unsigned long long>(Addr(BlockEnd(heap, t))));
        VZ_HEAP_CHECK_FAIL(t, "メモリタグの連結情報が不正です  MemTag->Next->AllocAddress:0x%016llx  ( MemTag->AllocAddress + MemTag->Size ):0x%016llx",
                           static_cast<unsigned long long>(t->Next ? Addr(t->Next->AllocAddress) : 0),
                           static_cast<unsigned long long>(Addr(BlockEnd(heap, t))));
      }
      if (!IsUsed(t) && !IsUsed(t->Next)) VZ_HEAP_CHECK_FAIL(t, "空きメモリタグが上位メモリアドレス方向に連続しています");
    }
  }

  if (!inl) {
    int spareTags = 0, spareInfos = 0;
    for (MemTag* t = heap->SepTagSpare; t; t = t->ListNext) ++spareTags;
    for (HeapMemInfo* r = heap->SepHeapMemSpare; r; r = r->Next) ++spareInfos;
    // A record leaked or returned twice makes the length of the spare list differ from what the
    // use count says is left.
    if (spareTags != heap->SepTagArrayLength - heap->SepTagArrayUseNum)
      VZ_HEAP_CHECK_FAIL(nullptr, "タグ配列分離タイプの未使用タグの数が一致しません  TagNum:%d  ( Heap->SepTagArrayLength - Heap->SepTagArrayUseNum ):%d",
                         spareTags, heap->SepTagArrayLength - heap->SepTagArrayUseNum);
    if (spareInfos != heap->SepHeapMemArrayLength - heap->SepHeapMemArrayUseNum)
      VZ_HEAP_CHECK_FAIL(nullptr, "ヒープメモリ情報分離タイプの未使用情報の数が一致しません  HeapMemNum:%d  ( Heap->SepHeapMemArrayLength - Heap->SepHeapMemArrayUseNum ):%d",
                         spareInfos, heap->SepHeapMemArrayLength - heap->SepHeapMemArrayUseNum);
  }

  int useNum = 0;
  long long useSize = 0;
  for (MemTag* t = heap->UseFirstTag; t; t = t->ListNext) {
    if (!IsUsed(t)) VZ_HEAP_CHECK_FAIL(t, "使用メモリタグのリストの中に空きメモリタグがありました");
    ++useNum;
    useSize += t->Size;
  }
  if (useNum != heap->UseTagNum)
    VZ_HEAP_CHECK_FAIL(nullptr, "使用メモリタグの数が一致しません  UseNum:%d  Heap->UseTagNum:%d", useNum, heap->UseTagNum);
  if (useSize != heap->TotalUseSize)
    VZ_HEAP_CHECK_FAIL(nullptr, "使用メモリのサイズが一致しません  TotalUseSize:%lld  Heap->TotalUseSize:%lld", useSize,
                       static_cast<long long>(heap->TotalUseSize));

  int freeNum = 0;
  long long freeSize = 0;
  if (heap->Mode == HEAP_MODE_TLSF) {
    for (int i = 0; i < HEAP_TLSF_FLI_NUM; ++i) {
      if ((heap->TlsfFliBitmap >> i) & 1) {
        if (!heap->TlsfSliBitmap[i]) VZ_HEAP_CHECK_FAIL(nullptr, "TLSFエラー　　カテゴリ１テーブルエラー");
      }
      for (int j = 0; j < HEAP_TLSF_SLI_NUM; ++j) {
        // Lists are reached through their bits. A block in a list whose bit is clear is not
        // visited and shows up later as a wrong free count.
        if (!((heap->TlsfSliBitmap[i] >> j) & 1)) continue;
        if (!heap->TlsfFreeList[i][j]) VZ_HEAP_CHECK_FAIL(nullptr, "TLSFエラー　　カテゴリ２テーブルエラー");
        for (MemTag* t = heap->TlsfFreeList[i][j]; t; t = t->ListNext) {
          int msb, sli;
          // Works out the class from Size once more and compares it with both the list the tag is
          // in and the class stored in it, which catches a size changed while the tag was listed.
          ClassOf(t->Size, &msb, &sli);
          if (msb != i || sli != j)
            VZ_HEAP_CHECK_FAIL(t, "TLSFエラー　　空きメモリタグサイズエラー  MSB:%d  i:%d  SLI:%d  j:%d", msb, i, sli, j);
          if (t->FLI != msb || t->SLI != sli)
            VZ_HEAP_CHECK_FAIL(t, "TLSFエラー　　空きメモリタグカテゴリ情報エラー  MemTag->FLI:%d  MSB:%d  MemTag->SLI:%d  SLI:%d",
                               t->FLI, msb, t->SLI, sli);
          if (IsUsed(t)) VZ_HEAP_CHECK_FAIL(t, "TLSFエラー　　空きメモリタグリストに使用メモリタグが含まれていました");
          ++freeNum;
          freeSize += t->Size;
        }
      }
    }
  } else {
    for (MemTag* t = heap->FreeFirstTag; t; t = t->ListNext) {
      if (IsUsed(t)) VZ_HEAP_CHECK_FAIL(t, "空きメモリタグのリストの中に使用メモリタグがありました");
      ++freeNum;
      freeSize += t->Size;
    }
  }
  if (freeNum != heap->FreeTagNum)
    VZ_HEAP_CHECK_FAIL(nullptr, "空きメモリタグの数が一致しません  FreeNum:%d  Heap->FreeTagNum:%d", freeNum, heap->FreeTagNum);
  if (freeSize != heap->TotalFreeSize)
    VZ_HEAP_CHECK_FAIL(nullptr, "空きメモリのサイズが一致しません  TotalFreeSize:%lld  Heap->TotalFreeSize:%lld", freeSize,
                       static_cast<long long>(heap->TotalFreeSize));

  for (MemTag* t = heap->UseFirstTag; t; t = t->ListNext) {
    // EffectiveAlignment gives multiples of the heap's default, so this holds for blocks allocated
    // with a larger alignment too.
    if (Addr(t->UserAddress) % heap->Aligned != 0)
      VZ_HEAP_CHECK_FAIL(t, "ユーザーメモリのアラインが指定されたアラインと異なります  MemTag->UserAddress:0x%016llx  Heap->Aligned:0x%08x",
                         static_cast<unsigned long long>(Addr(t->UserAddress)), heap->Aligned);
    bool belongs;
    if (inl) {
      uint32_t distance;
      std::memcpy(&distance, t->UserAddress - 4, 4);
      // Follows the stored distance back as TagOf would. If it does not lead to this tag, freeing
      // the block by its user address would go astray.
      belongs = t->UserAddress - distance == reinterpret_cast<uint8_t*>(t);
    } else {
      HeapMemInfo* r = t->UseHeapMem;
      belongs = r && t->UserAddress >= r->UseAddress && t->UserAddress < r->UseAddress + r->UseSize;
    }
    if (!belongs) VZ_HEAP_CHECK_FAIL(t, "ユーザーメモリが確保したヒープメモリの範囲にありません  Heap->UseSeparateInfo = %s", sep);
  }
#undef VZ_HEAP_CHECK_FAIL
  UnlockHeap(heap);
  return 0;
}

}  // namespace VuZor
