// The library's own allocator. A heap carves blocks out of regions (caller memory or pages from a
// replaceable page source), searching first-fit over an address-ordered free list or TLSF classes,
// and keeps each block's tag either inline in front of the block (with guard bytes) or in a
// caller-supplied tag array. A region that came from the page source goes back when it empties.
#pragma once

#include <cstddef>
#include <cstdint>

#include "VzThread.h"

namespace VuZor {

enum : int {
  HEAP_MODE_FIRSTFIT = 0,
  HEAP_MODE_TLSF = 1,
};

constexpr int HEAP_TLSF_FLI_NUM = 32;
constexpr int HEAP_TLSF_SLI_NUM = 32;
constexpr int HEAP_PAGE_RECORD_WORDS = 8;

struct Heap;
struct HeapMemInfo;

// The tag of one block, used or free. Inline it stands at the block's first byte. On a 64-bit
// build its pointers make it 112 bytes (with two alignment pads); the inline layout constants
// below follow from its size.
struct MemTag {
  char MagicID[4];         // "DMEM"
  char FileName[18];       // last 17 characters of the caller's file; "NoName"; "Free"
  uint8_t Flags;           // bits 0-1 line bits 16-17, 2 used, 3 physical next, 4 physical prev
  uint8_t FLI;
  uint8_t SLI;
  uint8_t IDHigh;          // ID bits 16-23
  uint16_t IDLow;          // ID bits 0-15
  uint16_t Time;
  uint16_t LineLow;        // line bits 0-15
  uint32_t Size;           // whole block (inline: tag to end of the trailing guard)
  uint8_t* AllocAddress;   // tag-array mode: first byte of the block's range
  uint8_t* UserAddress;
  uint32_t UserSize;
  MemTag* Prev;            // tag chain
  MemTag* Next;
  MemTag* ListPrev;        // used list, free list or spare-tag list
  MemTag* ListNext;
  Heap* Owner;
  HeapMemInfo* UseHeapMem;
};

enum : uint8_t {
  MEMTAG_FLAG_LINE_HIGH = 0x03,
  MEMTAG_FLAG_USE = 0x04,
  MEMTAG_FLAG_PHYS_NEXT = 0x08,
  MEMTAG_FLAG_PHYS_PREV = 0x10,
};

// One region of a heap. Inline it stands at the region's first 16-aligned byte.
struct HeapMemInfo {
  uint8_t* Address;
  size_t Size;
  uint8_t* AlignedAddress;
  size_t AlignedSize;
  uint8_t* UseAddress;  // first usable address
  size_t UseSize;
  int UseMemTagCount;
  MemTag* FirstTag;
  HeapMemInfo* Prev;
  HeapMemInfo* Next;
  uint32_t Flags;  // bit 0: from the page source, goes back to it when it empties
  uintptr_t PageRecord[HEAP_PAGE_RECORD_WORDS];
};

constexpr uint32_t HEAPMEM_FLAG_PAGE_SOURCE = 0x01;

// Page source operations; the record is HEAP_PAGE_RECORD_WORDS words, opaque to the heap.
typedef int (*HEAP_PAGE_OBTAIN)(void* user, uintptr_t* record, size_t size);  // < 0: failure
typedef void* (*HEAP_PAGE_ADDRESS)(void* user, uintptr_t* record);
typedef size_t (*HEAP_PAGE_SIZE)(void* user, uintptr_t* record);
typedef int (*HEAP_PAGE_RELEASE)(void* user, uintptr_t* record);

struct Heap {
  int AutoGrow;
  uint32_t GrowUnit;
  void* PageUser;
  HEAP_PAGE_OBTAIN PageObtain;
  HEAP_PAGE_ADDRESS PageAddress;
  HEAP_PAGE_SIZE PageSize;
  HEAP_PAGE_RELEASE PageRelease;
  int Mode;
  uint32_t Aligned;
  uint32_t StampCounter;  // 24 bits
  uint16_t Time;
  int UseSeparateInfo;
  int SepTagArrayLength;
  int SepTagArrayUseNum;
  MemTag* SepTagArray;
  MemTag* SepTagSpare;
  int SepHeapMemArrayLength;
  int SepHeapMemArrayUseNum;
  HeapMemInfo* SepHeapMemArray;
  HeapMemInfo* SepHeapMemSpare;
  HeapMemInfo* FirstHeapMem;  // newest first
  int FreeTagNum;
  int64_t TotalFreeSize;
  MemTag* FirstTag;
  MemTag* LastTag;
  int UseTagNum;
  int64_t TotalUseSize;
  MemTag* UseFirstTag;
  MemTag* UseLastTag;
  CRITSECT MemoryAllocCriticalSection;
  uint32_t TlsfFliBitmap;
  uint32_t TlsfSliBitmap[HEAP_TLSF_FLI_NUM];
  MemTag* TlsfFreeList[HEAP_TLSF_FLI_NUM][HEAP_TLSF_SLI_NUM];
  MemTag* FreeFirstTag;
  MemTag* FreeLastTag;
};

// Inline layout: tag, 16 guard bytes, free bytes, the 4-byte distance word just before the user
// address, the user bytes, free bytes, 16 guard bytes.
constexpr uint32_t HEAP_GUARD_SIZE = 16;
constexpr uint8_t HEAP_GUARD_BYTE = 0xAA;
constexpr uint32_t HEAP_TAG_SIZE = (sizeof(MemTag) + 15) / 16 * 16;
constexpr uint32_t HEAP_USER_OFFSET_MIN = sizeof(MemTag) + HEAP_GUARD_SIZE + 4;
constexpr uint32_t HEAP_BLOCK_OVERHEAD = HEAP_USER_OFFSET_MIN + HEAP_GUARD_SIZE;
// Smallest free remainder split off as a block of its own: room for the smallest allocation.
constexpr uint32_t HEAP_MIN_SPLIT_SIZE = (HEAP_USER_OFFSET_MIN + 15) / 16 * 16 + 48;
constexpr uint32_t HEAP_HEAPMEM_SIZE = (sizeof(HeapMemInfo) + 15) / 16 * 16;
constexpr uint32_t HEAP_MIN_REGION_SIZE = HEAP_HEAPMEM_SIZE + HEAP_MIN_SPLIT_SIZE;
constexpr uint32_t HEAP_MIN_GROW_UNIT = 1048576;

int Heap_Init(Heap* heap, int mode, uint32_t alignment, int autoGrow, uint32_t growUnit, void* pageUser,
              HEAP_PAGE_OBTAIN obtain, HEAP_PAGE_ADDRESS address, HEAP_PAGE_SIZE size,
              HEAP_PAGE_RELEASE release, void* memory, size_t memorySize, int useSeparateInfo,
              int tagArrayLength, MemTag* tagArray, int heapMemArrayLength, HeapMemInfo* heapMemArray);
int Heap_Term(Heap* heap);
int Heap_AddMemory(Heap* heap, void* address, size_t size);
int SubHeapMemory(Heap* heap, void* address);

// Inline mode returns the user address, tag-array mode the MemTag (use its UserAddress); null when
// the request cannot be served. alignment 0: the heap's default.
void* Heap_Alloc(Heap* heap, size_t size, uint32_t alignment, int fromTop, const char* file, int line);
// isTag: 0 for a user address, 1 for a MemTag (tag-array mode).
int FreeMemory(void* memory, int isTag);
void* ReallocMemory(void* memory, int isTag, size_t size, uint32_t alignment, const char* file, int line);
size_t GetAllocSize(void* memory, int isTag);

int HeapErrorCheck(Heap* heap);  // every finding is fatal; returns 0
int Heap_DumpUsed(Heap* heap);
int Heap_PrintTag(void* memory, int isTag);
int Heap_SetTime(Heap* heap, int seconds);

// The page source of the library's heaps: whole committed pages from the system.
int PageSource_Obtain(void* user, uintptr_t* record, size_t size);
int PageSource_Release(void* user, uintptr_t* record);
void* PageSource_GetAddress(void* user, uintptr_t* record);
size_t PageSource_GetSize(void* user, uintptr_t* record);
// Gives the system the regions the page source keeps for reuse (the memory front's end).
void PageSource_ReleaseKept();

}  // namespace VuZor
