// The Windows half of the plain-disk stream: system file handles, the file thread with its
// read-ahead cache, write-only files and temporary files.
#pragma once

#include <cstdint>

#include "VzFile.h"
#include "vzplat/WinTypes.h"

struct _WIN32_FIND_DATAW;

namespace VuZor {

#define FILEWIN_CACHE_SIZE 131072
#define FILEWIN_PATH_UNITS 1536

enum : int {
  FILEWIN_COMMAND_OPEN = 0,
  FILEWIN_COMMAND_CLOSE = 1,
  FILEWIN_COMMAND_READ = 2,
  FILEWIN_COMMAND_SEEK = 3,
  FILEWIN_COMMAND_END = 4,
};

// Shared by the stream's owner and its file thread: the owner writes it only while the done event
// is set, the thread only between a request and setting the done event.
struct FILEWIN_THREAD_BLOCK {
  DWORD ThreadId;
  HANDLE Thread;
  HANDLE File;
  HANDLE RequestEvent;  // manual reset, initially clear
  HANDLE DoneEvent;     // manual reset, initially set
  int Command;
  int EndFlag;
  int OpenFailed;
  WCHAR Path[FILEWIN_PATH_UNITS];
  uint8_t* ReadDest;
  uint64_t ReadPosition;
  uint32_t ReadSize;
  uint32_t ReadDone;  // bytes the last read really delivered
  uint64_t SeekPosition;
  uint8_t* Cache;     // FILEWIN_CACHE_SIZE bytes, with the use-cache flag only
  uint64_t CacheStart;
  uint64_t CacheCount;
};

// One plain-disk stream (allocated zeroed by the disk table, freed on close).
struct DISK_STREAM {
  int EndFlag;
  uint64_t Position;
  uint64_t Size;
  int ASyncRead;
  HANDLE File;  // direct mode
  int Mode;     // 0 direct, 1 file thread
  int UseCache;
  FILEWIN_THREAD_BLOCK Thread;
};

int FileWin_Open(DISK_STREAM* stream, const char16_t* path, int useCache);
int FileWin_Close(DISK_STREAM* stream);
// Direct mode: bytes read. File thread: bytes read, or the bytes requested when the stream reads
// asynchronously (the read is still running).
uint64_t FileWin_Read(void* buffer, uint32_t elementSize, uint32_t count, DISK_STREAM* stream);
int FileWin_Seek(DISK_STREAM* stream, uint64_t position);
int FileWin_SetFilePointer64(HANDLE file, uint64_t position);
int FileWin_IdleCheck(DISK_STREAM* stream);
int FileWin_FindEntryFromSystem(const struct _WIN32_FIND_DATAW* data, FILE_FIND_ENTRY* entry);
HANDLE FileWin_MakeTempFile(char* name, size_t nameSize, const char* extension);

int FileWin_InitFileAccess();  // nothing to set up; 0
int FileWin_TermFileAccess();  // nothing to end; 0

HANDLE FileWin_WriteOnlyOpen(const char16_t* path);
int FileWin_WriteOnlyWrite(HANDLE file, const void* data, uint32_t size, uint32_t* written);
int FileWin_WriteOnlySeek(HANDLE file, uint32_t lowOffset, int32_t ignored, int origin);
int FileWin_WriteOnlyClose(HANDLE file);
int FileWin_DeleteFile(const char16_t* path);

}  // namespace VuZor
