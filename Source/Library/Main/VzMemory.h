// Tracked memory: every allocation of the library names its source module and line and is carved
// from the library's two heaps (requests up to 65536 bytes from the small heap, larger ones from
// the large heap). Leaks are listed in the log when the library ends.
#pragma once

#include <cstddef>
#include <cstdint>

namespace VuZor {

// Largest request served; anything larger (or overflowing the block's rounding) gives null.
constexpr size_t MEMORY_MAX_REQUEST = 0xFFFFFFFFu - 0x10000u;

void* Memory_Alloc(size_t size, const char* file, int line);
void* Memory_AllocZero(size_t size, const char* file, int line);
void* Memory_Realloc(void* memory, size_t size, const char* file, int line);
int Memory_Free(void* memory);  // null does nothing; returns 0
// Clears size bytes of a block; large blocks keep the pages they never touched untouched (a table
// cleared whole and used here and there costs only the pages it uses).
void Memory_Zero(void* memory, size_t size);

// alignment 0: the heaps' default of 16.
void* Memory_AllocBase(size_t size, size_t alignment, const char* file, int line);
void* Memory_ReallocBase(void* memory, size_t size, size_t alignment, const char* file, int line);

// Live tracked blocks and the sum of their user sizes.
int Memory_GetAllocCount();
int64_t Memory_GetAllocTotal();
int Memory_DumpAlloc();   // writes the used blocks of both heaps and the totals line to the log
int Memory_ErrorCheck();  // full consistency check of both heaps (fatal on damage); returns 0
int Memory_LogTotals();
int Memory_Initialize();
int Memory_Terminate();
int Memory_Process();  // once per message-pump pass: the heaps' time from the millisecond count
// A thread of its own brings the lowest free pages of the heaps into memory (about what a game's
// first screen allocates), so that the thread that allocates them later does not wait for each
// page's first touch; meant for a pause, such as the start-up's waits. Stop ends it and waits
// for it; a second start while one runs does nothing.
void Memory_StartPrefault();
void Memory_StopPrefault();

}  // namespace VuZor

// Allocation helpers that pass the calling module's name and line.
#define VZ_ALLOC(module, size) ::VuZor::Memory_Alloc((size), (module), __LINE__)
#define VZ_ALLOC_ZERO(module, size) ::VuZor::Memory_AllocZero((size), (module), __LINE__)
#define VZ_REALLOC(module, memory, size) ::VuZor::Memory_Realloc((memory), (size), (module), __LINE__)
#define VZ_FREE(memory) ::VuZor::Memory_Free(memory)
