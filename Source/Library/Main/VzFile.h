// The file layer: one replaceable table of stream operations through which every file is read,
// the plain-disk table, paths, memory streams, "File" read handles and write-only files.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace VuZor {

struct FILE_DATE {
  int Year;
  int Mon;
  int Day;
  int Hour;
  int Min;
  int Sec;
};

struct FILE_FIND_ENTRY {
  char16_t Name[260];
  int DirFlag;
  uint64_t Size;
  FILE_DATE CreateTime;
  FILE_DATE LastWriteTime;
};

// The char-format twin.
struct FILE_FIND_ENTRY_CHAR {
  char Name[260];
  int DirFlag;
  uint64_t Size;
  FILE_DATE CreateTime;
  FILE_DATE LastWriteTime;
};

// A stream is a pointer-sized value, 0 for failure; a find handle is -1 for failure.
struct STREAM_FUNCTIONS {
  uintptr_t (*Open)(const char16_t* path, int useCache, int blockRead, int async);
  int (*Close)(uintptr_t stream);
  int64_t (*Tell)(uintptr_t stream);
  int (*Seek)(uintptr_t stream, int64_t offset, int origin);
  int64_t (*Read)(void* buffer, uint32_t elementSize, uint32_t count, uintptr_t stream);
  int (*Eof)(uintptr_t stream);
  int (*IdleCheck)(uintptr_t stream);
  int (*IsInArchive)(uintptr_t stream);
  int (*ChDir)(const char16_t* path);
  int (*GetDir)(char16_t* buffer);
  int (*GetDirS)(char16_t* buffer, size_t size);
  intptr_t (*FindFirst)(const char16_t* pattern, FILE_FIND_ENTRY* entry);
  int (*FindNext)(intptr_t find, FILE_FIND_ENTRY* entry);
  int (*FindClose)(intptr_t find);
};

// The same operations less IsInArchive, with text in the current char format.
struct STREAM_FUNCTIONS_CHAR {
  uintptr_t (*Open)(const char* path, int useCache, int blockRead, int async);
  int (*Close)(uintptr_t stream);
  int64_t (*Tell)(uintptr_t stream);
  int (*Seek)(uintptr_t stream, int64_t offset, int origin);
  int64_t (*Read)(void* buffer, uint32_t elementSize, uint32_t count, uintptr_t stream);
  int (*Eof)(uintptr_t stream);
  int (*IdleCheck)(uintptr_t stream);
  int (*ChDir)(const char* path);
  int (*GetDir)(char* buffer);
  int (*GetDirS)(char* buffer, size_t size);
  intptr_t (*FindFirst)(const char* pattern, FILE_FIND_ENTRY_CHAR* entry);
  int (*FindNext)(intptr_t find, FILE_FIND_ENTRY_CHAR* entry);
  int (*FindClose)(intptr_t find);
};

struct LOADER_STREAM_FUNCTIONS {
  int64_t (*Tell)(void* data);
  int (*Seek)(void* data, int64_t offset, int origin);
  size_t (*Read)(void* buffer, size_t elementSize, size_t count, void* data);
  int (*Eof)(void* data);
  int (*IdleCheck)(void* data);
  int (*Close)(void* data);
};

struct STREAM_SOURCE {
  LOADER_STREAM_FUNCTIONS Funcs;
  void* Data;
};

struct MEMORY_STREAM {
  const void* Data;
  uint32_t Size;
  uint32_t Position;
  int EndFlag;
};

// Table management.
int File_SetStreamFunctionsW(const STREAM_FUNCTIONS* table);
int File_SetStreamFunctions(const STREAM_FUNCTIONS_CHAR* table);
const STREAM_FUNCTIONS* File_GetStreamFunctions();
int File_IsDefaultStreamFunctions();
int File_SetUseArchive(int flag);
int File_GetUseArchive();

// Forwarding to the active table.
uintptr_t File_StreamOpen(const char16_t* path, int useCache, int blockRead, int async);
int File_StreamClose(uintptr_t stream);
int64_t File_StreamTell(uintptr_t stream);
int File_StreamSeek(uintptr_t stream, int64_t offset, int origin);
int64_t File_StreamRead(void* buffer, uint32_t elementSize, uint32_t count, uintptr_t stream);
int File_StreamEof(uintptr_t stream);
int File_StreamIdleCheck(uintptr_t stream);
int File_StreamIsInArchive(uintptr_t stream);
int File_StreamChDir(const char16_t* path);
int File_StreamGetDir(char16_t* buffer, size_t size);
intptr_t File_StreamFindFirst(const char16_t* pattern, FILE_FIND_ENTRY* entry);
int File_StreamFindNext(intptr_t find, FILE_FIND_ENTRY* entry);
int File_StreamFindClose(intptr_t find);
intptr_t File_FindFirst(const char* pattern, FILE_FIND_ENTRY_CHAR* entry);
int File_FindNext(intptr_t find, FILE_FIND_ENTRY_CHAR* entry);  // the next entry of File_FindFirst
int64_t File_GetSizeByPath(const char* path);
int64_t File_GetSizeByPathW(const char16_t* path);

// Loader tables and memory streams.
const LOADER_STREAM_FUNCTIONS* File_GetHandleStreamFunctions();
const LOADER_STREAM_FUNCTIONS* File_GetMemoryStreamFunctions();
MEMORY_STREAM* File_CreateMemoryStream(const void* data, uint32_t size);
int64_t File_MemoryStreamTell(void* stream);
int File_MemoryStreamSeek(void* stream, int64_t offset, int origin);
size_t File_MemoryStreamRead(void* buffer, size_t elementSize, size_t count, void* stream);
int File_MemoryStreamEof(void* stream);
int File_MemoryStreamIdleCheck(void* stream);
int File_MemoryStreamClose(void* stream);

// Paths (sizes in bytes).
int File_SplitPath(const char16_t* path, char16_t* fileName, size_t fileNameSize, char16_t* folder, size_t folderSize);
int File_SplitExtension(const char16_t* path, char16_t* stem, size_t stemSize, char16_t* ext, size_t extSize);
int File_ToFullPath(const char16_t* path, char16_t* out, size_t outSize, const char16_t* baseFolder);
int File_ToFullPathChar(const char* path, char* out, size_t outSize, const char* baseFolder);
// The full path of `path` from the current folder, however long; the path itself when it has none.
std::u16string File_FullPathOf(const char16_t* path);
int File_FindEntryToWide(const FILE_FIND_ENTRY_CHAR* in, FILE_FIND_ENTRY* out);
int File_FindEntryFromWide(const FILE_FIND_ENTRY* in, FILE_FIND_ENTRY_CHAR* out);

// Archive settings.
int File_SetArchiveExtension(const char* extension);
int File_SetArchiveKeyString(const char* keyString);
int File_SetArchivePriority(int flag);

// The plain-disk table.
uintptr_t File_DiskOpen(const char16_t* path, int useCache, int blockRead, int async);
int File_DiskClose(uintptr_t stream);
int64_t File_DiskTell(uintptr_t stream);
int File_DiskSeek(uintptr_t stream, int64_t offset, int origin);
int64_t File_DiskRead(void* buffer, uint32_t elementSize, uint32_t count, uintptr_t stream);
int File_DiskEof(uintptr_t stream);
int File_DiskIdleCheck(uintptr_t stream);
int File_DiskIsInArchive(uintptr_t stream);
int File_DiskChDir(const char16_t* path);
int File_DiskGetDir(char16_t* buffer);
int File_DiskGetDirS(char16_t* buffer, size_t size);
intptr_t File_DiskFindFirst(const char16_t* pattern, FILE_FIND_ENTRY* entry);
int File_DiskFindNext(intptr_t find, FILE_FIND_ENTRY* entry);
int File_DiskFindClose(intptr_t find);
const STREAM_FUNCTIONS* File_GetDiskStreamFunctions();

// "File" read handles.
#define FILE_HANDLE_TYPE 17
#define FILE_HANDLE_MAX 32768
int File_InitFileAccess();
int File_TerminateReadHandles();
int File_OpenRead(const char* path, int async);
int File_OpenReadW(const char16_t* path, int async);
int64_t File_Read(void* buffer, uint64_t size, int handle);
// The size of what the handle opened, as the open found it (a name changed since tells nothing of
// it); -1 when it cannot be told.
int64_t File_GetSize(int handle);
// 1 when the open file was found in an archive standing for a folder, else 0.
int File_IsInArchive(int handle);

// Write-only files: the platform's file handle, null for failure.
void* File_WriteOnlyOpen(const char16_t* path);
int File_WriteOnlyWrite(void* file, const void* data, uint32_t size, uint32_t* written);
int File_WriteOnlySeek(void* file, int64_t offset, int32_t high, int origin);
int File_WriteOnlyClose(void* file);
int File_WriteOnlyDelete(const char16_t* path);

}  // namespace VuZor
