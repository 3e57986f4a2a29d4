// Windows half of the plain-disk stream table.
#include "VzFileWin.h"

#include "VzChar.h"
#include "VzLog.h"
#include "VzMemory.h"
#include "VzWinAPI.h"
#include "VzWindow.h"
#include "vzplat/WinBase.h"
#include "vzplat/WinFile.h"

#include <cstring>

namespace VuZor {

namespace {

// Others may read the file while it is open but cannot open it for writing, and a missing file is
// not created.
HANDLE OpenForRead(const char16_t* path) {
  return WinAPI_CreateFile(reinterpret_cast<LPCWSTR>(path), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
}

// Body of the file thread: waits for a request, carries out the command in the block and sets the
// done event. It ends after a failed open or the END command; the owner then waits for it to exit.
DWORD WINAPI FileWin_ThreadMain(LPVOID parameter) {
  FILEWIN_THREAD_BLOCK* t = static_cast<FILEWIN_THREAD_BLOCK*>(parameter);
  for (;;) {
    // With a cache the wait times out every 100 ms, and each timeout is a chance to read ahead.
    // Without one the thread sleeps until a request comes.
    DWORD wait = WinAPIData.WaitForSingleObject(t->RequestEvent, t->Cache ? 100 : INFINITE);
    if (wait != WAIT_OBJECT_0) {
      // Idle: fill the cache ahead of the last position read.
      if (t->File && t->Cache && t->CacheCount < FILEWIN_CACHE_SIZE) {
        // New bytes go behind those already held. With CacheStart 4096 and CacheCount 1000 the
        // file is read from 5096 into Cache + 1000, for at most 130072 bytes.
        if (FileWin_SetFilePointer64(t->File, t->CacheStart + t->CacheCount) != 0) WinAPIData.GetLastError();
        DWORD got = 0;
        WinAPIData.ReadFile(t->File, t->Cache + t->CacheCount, DWORD(FILEWIN_CACHE_SIZE - t->CacheCount), &got,
                            nullptr);
        t->CacheCount += got;
      }
      continue;
    }
    // The events are manual reset: a request left set would make the next wait return at once and
    // run the same command again.
    WinAPIData.ResetEvent(t->RequestEvent);
    WinAPIData.ResetEvent(t->DoneEvent);
    switch (t->Command) {
      case FILEWIN_COMMAND_OPEN: {
        HANDLE f = OpenForRead(t->Path);
        if (f == INVALID_HANDLE_VALUE || !f) {
          // Set before the done event, because FileWin_Open tests it as soon as it wakes.
          t->OpenFailed = 1;
          WinAPIData.SetEvent(t->DoneEvent);
          t->EndFlag = 1;
          return 0;
        }
        t->File = f;
        break;
      }
      case FILEWIN_COMMAND_CLOSE:
        if (t->File) WinAPIData.CloseHandle(t->File);
        t->File = nullptr;
        break;
      case FILEWIN_COMMAND_READ: {
        uint32_t done = 0;
        // The cache serves a read only when it starts exactly at the read position. With 300 bytes
        // held at 1000, a read of 500 there takes 300 from the cache and 200 from the file at
        // 1300.
        if (t->Cache && t->CacheStart == t->ReadPosition && t->CacheCount > 0) {
          uint32_t n = t->ReadSize < t->CacheCount ? t->ReadSize : uint32_t(t->CacheCount);
          memcpy(t->ReadDest, t->Cache, n);
          t->ReadDest += n;
          t->ReadPosition += n;
          t->ReadSize -= n;
          t->CacheStart += n;
          t->CacheCount -= n;
          // The unread rest moves to the front so that Cache[0] again matches CacheStart. The
          // ranges can overlap, hence memmove; CacheCount is already the reduced count.
          memmove(t->Cache, t->Cache + n, size_t(t->CacheCount));
          done += n;
        }
        if (t->ReadSize > 0) {
          // The position is set for each read because idle read-ahead moves the same file pointer.
          if (FileWin_SetFilePointer64(t->File, t->ReadPosition) != 0) WinAPIData.GetLastError();
          DWORD got = 0;
          WinAPIData.ReadFile(t->File, t->ReadDest, t->ReadSize, &got, nullptr);
          done += got;
          if (t->Cache) {
            // The cache is empty after a read from disk and restarts where that read ended, so
            // idle filling goes on from there. In the example above that is 1500.
            t->CacheStart = t->ReadPosition + got;
            t->CacheCount = 0;
          }
        }
        t->ReadDone = done;
        break;
      }
      case FILEWIN_COMMAND_SEEK:
        if (FileWin_SetFilePointer64(t->File, t->SeekPosition) != 0) WinAPIData.GetLastError();
        if (t->Cache) {
          // Bytes held from the old position are dropped, and read-ahead starts at the new one.
          t->CacheStart = t->SeekPosition;
          t->CacheCount = 0;
        }
        break;
      case FILEWIN_COMMAND_END:
        if (t->File) WinAPIData.CloseHandle(t->File);
        t->File = nullptr;
        // The done event is set while the thread is still running, so the owner must also wait for
        // its exit before it releases the block.
        WinAPIData.SetEvent(t->DoneEvent);
        t->EndFlag = 1;
        return 0;
      default:
        break;
    }
    WinAPIData.SetEvent(t->DoneEvent);
  }
}

// Polls the exit code until the thread has ended. The thread uses a block embedded in the stream,
// so the stream's memory must outlive it. A sleep of 0 only gives up the rest of the time slice.
void WaitThreadGone(HANDLE thread, DWORD sleepMs) {
  DWORD code = STILL_ACTIVE;
  while (WinAPIData.GetExitCodeThread(thread, &code) && code == STILL_ACTIVE) WinAPIData.Sleep(sleepMs);
}

void CloseEvents(FILEWIN_THREAD_BLOCK* t) {
  if (t->RequestEvent) WinAPIData.CloseHandle(t->RequestEvent);
  if (t->DoneEvent) WinAPIData.CloseHandle(t->DoneEvent);
  t->RequestEvent = t->DoneEvent = nullptr;
}

void FreeCache(FILEWIN_THREAD_BLOCK* t) {
  if (t->Cache) Memory_Free(t->Cache);
  t->Cache = nullptr;
}

// Hands a command to the file thread once it has finished the last one.
void Queue(FILEWIN_THREAD_BLOCK* t) {
  // Done is cleared before the request is set. In the other order a quick thread could finish
  // first, its signal would be wiped out, and the next wait would never return.
  WinAPIData.ResetEvent(t->DoneEvent);
  WinAPIData.SetEvent(t->RequestEvent);
}

}  // namespace

// Splits the position into two 32-bit halves: 0x100000010 becomes high 1 and low 0x10.
int FileWin_SetFilePointer64(HANDLE file, uint64_t position) {
  WinAPI_LoadOnFirstUse();
  LONG high = LONG(position >> 32);
  DWORD r = WinAPIData.SetFilePointer(file, LONG(uint32_t(position)), &high, FILE_BEGIN);
  // INVALID_SET_FILE_POINTER is also a valid low half of a position, so only a nonzero last error
  // makes it a failure.
  if (r == INVALID_SET_FILE_POINTER && WinAPIData.GetLastError() != 0) return -1;
  return 0;
}

int FileWin_Open(DISK_STREAM* stream, const char16_t* path, int useCache) {
  WinAPI_LoadOnFirstUse();
  stream->UseCache = useCache;
  stream->Mode = (useCache || stream->ASyncRead) ? 1 : 0;

  // Opened here in both modes, to report a missing file at once and to get the size. In thread
  // mode this handle is closed again and the thread opens its own.
  HANDLE f = OpenForRead(path);
  if (f == INVALID_HANDLE_VALUE || !f) return -1;
  DWORD high = 0;
  DWORD low = WinAPIData.GetFileSize(f, &high);
  stream->Size = (uint64_t(high) << 32) | low;
  if (stream->Mode == 0) {
    stream->File = f;
    return 0;
  }
  WinAPIData.CloseHandle(f);

  FILEWIN_THREAD_BLOCK* t = &stream->Thread;
  if (useCache) {
    t->Cache = static_cast<uint8_t*>(Memory_Alloc(FILEWIN_CACHE_SIZE, "VzFileWin", __LINE__));
    if (!t->Cache) {
      Log_AddTextUtf16(u"ファイル読み込みキャッシュ用メモリの確保に失敗しました\n");
      return -1;
    }
  }
  t->RequestEvent = WinAPIData.CreateEventA(nullptr, TRUE, FALSE, nullptr);
  t->DoneEvent = WinAPIData.CreateEventA(nullptr, TRUE, TRUE, nullptr);
  // The stream comes zeroed, so Thread stays null when an event is missing, and the one test below
  // covers both failures.
  if (t->RequestEvent && t->DoneEvent)
    t->Thread = WinAPIData.CreateThread(nullptr, 0, FileWin_ThreadMain, t, 0, &t->ThreadId);
  if (!t->Thread) {
    FreeCache(t);
    CloseEvents(t);
    Log_AddTextUtf16(u"ファイルアクセス専用スレッドの作成に失敗しました\n");
    return -1;
  }
  WinAPIData.SetThreadPriority(t->Thread, THREAD_PRIORITY_LOWEST);

  t->Command = FILEWIN_COMMAND_OPEN;
  size_t n = 0;
  // Copies at most FILEWIN_PATH_UNITS - 1 units, leaving the last for the terminator.
  while (path[n] && n + 1 < FILEWIN_PATH_UNITS) {
    t->Path[n] = path[n];
    ++n;
  }
  t->Path[n] = 0;
  Queue(t);
  // Opening is the one command waited for here, so that a failure in the thread still becomes this
  // function's result.
  WinAPIData.WaitForSingleObject(t->DoneEvent, INFINITE);
  if (t->OpenFailed) {
    FreeCache(t);
    CloseEvents(t);
    WaitThreadGone(t->Thread, 0);
    WinAPIData.CloseHandle(t->Thread);
    t->Thread = nullptr;
    Log_AddTextUtf16(u"ファイルのオープンに失敗しました\n");
    return -1;
  }
  return 0;
}

int FileWin_Close(DISK_STREAM* stream) {
  WinAPI_LoadOnFirstUse();
  if (stream->Mode == 0) {
    if (!WinAPIData.CloseHandle(stream->File)) return -1;
    stream->File = nullptr;
    return 0;
  }
  FILEWIN_THREAD_BLOCK* t = &stream->Thread;
  // An asynchronous read may still be writing to the caller's buffer; END goes out only after it
  // has finished.
  WinAPIData.WaitForSingleObject(t->DoneEvent, INFINITE);
  t->Command = FILEWIN_COMMAND_END;
  Queue(t);
  WinAPIData.WaitForSingleObject(t->DoneEvent, INFINITE);
  // Cache, events and block are released only once the thread can no longer touch them.
  WaitThreadGone(t->Thread, 1);
  FreeCache(t);
  WinAPIData.CloseHandle(t->Thread);
  t->Thread = nullptr;
  CloseEvents(t);
  return 0;
}

uint64_t FileWin_Read(void* buffer, uint32_t elementSize, uint32_t count, DISK_STREAM* stream) {
  // Multiplied in 64 bits, so a large element size and count do not wrap.
  uint64_t bytes = uint64_t(elementSize) * count;
  if (stream->Mode == 0) {
    // ReadFile takes 32-bit sizes; larger reads go in pieces.
    uint64_t done = 0;
    while (done < bytes) {
      DWORD chunk = DWORD(bytes - done > 0x40000000u ? 0x40000000u : bytes - done);
      DWORD got = 0;
      if (!WinAPIData.ReadFile(stream->File, static_cast<uint8_t*>(buffer) + done, chunk, &got, nullptr)) break;
      done += got;
      // A short piece means the end of the file, so no further read is tried.
      if (got < chunk) break;
    }
    return done;
  }
  FILEWIN_THREAD_BLOCK* t = &stream->Thread;
  // ReadSize has 32 bits, so one request to the thread is capped just below 4 GiB.
  if (bytes > 0xFFFFFFFFu) bytes = 0xFFFFFFFFu;
  WinAPIData.WaitForSingleObject(t->DoneEvent, INFINITE);
  t->Command = FILEWIN_COMMAND_READ;
  t->ReadDest = static_cast<uint8_t*>(buffer);
  // The thread reads at the stream's Position, while direct mode reads at the handle's file
  // pointer. Position is not advanced here; that is left to the caller.
  t->ReadPosition = stream->Position;
  t->ReadSize = uint32_t(bytes);
  t->ReadDone = 0;
  Queue(t);
  // The buffer must stay valid until FileWin_IdleCheck returns 1; the true byte count is then in
  // ReadDone.
  if (stream->ASyncRead) return bytes;
  WinAPIData.WaitForSingleObject(t->DoneEvent, INFINITE);
  return t->ReadDone;
}

int FileWin_Seek(DISK_STREAM* stream, uint64_t position) {
  if (stream->Mode == 0) return FileWin_SetFilePointer64(stream->File, position);
  FILEWIN_THREAD_BLOCK* t = &stream->Thread;
  WinAPIData.WaitForSingleObject(t->DoneEvent, INFINITE);
  t->Command = FILEWIN_COMMAND_SEEK;
  t->SeekPosition = position;
  // Returns without waiting, so in thread mode a failed seek is not reported here.
  Queue(t);
  return 0;
}

int FileWin_IdleCheck(DISK_STREAM* stream) {
  if (stream->Mode == 0) return 1;
  return WinAPIData.WaitForSingleObject(stream->Thread.DoneEvent, 0) == WAIT_OBJECT_0 ? 1 : 0;
}

int FileWin_FindEntryFromSystem(const struct _WIN32_FIND_DATAW* data, FILE_FIND_ENTRY* entry) {
  const WIN32_FIND_DATAW* d = reinterpret_cast<const WIN32_FIND_DATAW*>(data);
  size_t n = 0;
  // Keeps at most 259 units, so the terminator lands at index 259 at the latest.
  while (n < 259 && d->cFileName[n]) {
    entry->Name[n] = d->cFileName[n];
    ++n;
  }
  entry->Name[n] = 0;
  entry->DirFlag = (d->dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) ? 1 : 0;
  entry->Size = (uint64_t(d->nFileSizeHigh) << 32) + d->nFileSizeLow;
  Window_FileTimeToLocalDate(&d->ftCreationTime, &entry->CreateTime);
  Window_FileTimeToLocalDate(&d->ftLastWriteTime, &entry->LastWriteTime);
  return 0;
}

HANDLE FileWin_MakeTempFile(char* name, size_t nameSize, const char* extension) {
  WinAPI_LoadOnFirstUse();
  char16_t tempPath[FILEWIN_PATH_UNITS] = {};
  DWORD len = WinAPI_GetTempPath(FILEWIN_PATH_UNITS, reinterpret_cast<LPWSTR>(tempPath));
  // The length is at most 1534 past this test, so an added separator and the terminator still fit
  // in the last two units.
  if (len == 0 || len >= FILEWIN_PATH_UNITS - 1) return nullptr;
  // "/" ends a folder as well as "\" on this file system.
  if (tempPath[len - 1] != u'\\' && tempPath[len - 1] != u'/') {
    tempPath[len] = u'\\';
    tempPath[len + 1] = 0;
  }
  char16_t made[FILEWIN_PATH_UNITS] = {};
  // With 0 as the number, Windows picks a free name and creates an empty file to reserve it.
  if (WinAPI_GetTempFileName(reinterpret_cast<LPCWSTR>(tempPath), reinterpret_cast<LPCWSTR>(u"tmp"), 0,
                             reinterpret_cast<LPWSTR>(made)) == 0)
    return nullptr;
  char16_t full[FILEWIN_PATH_UNITS] = {};
  File_ToFullPath(made, full, sizeof(full), nullptr);
  char16_t target[FILEWIN_PATH_UNITS + 80] = {};
  memcpy(target, full, sizeof(full));
  if (extension) {
    size_t n = 0;
    while (target[n]) ++n;
    char16_t ext[80] = {};
    Char_ConvertString(extension, 64, Char_GetCurrentCharFormat(), ext, sizeof(ext) - 2, CHAR_CODE_FORMAT_UTF16LE);
    // The extension is added behind the whole reserved name: tmp1A.tmp with wav becomes
    // tmp1A.tmp.wav. The 80 spare units hold the dot, up to 64 units and the terminator.
    target[n++] = u'.';
    for (size_t i = 0; ext[i] && i < 64; ++i) target[n++] = ext[i];
    target[n] = 0;
  }
  // CREATE_NEW fails on an existing file. Without an extension the target is the reserved file
  // itself, so it has to go first.
  WinAPI_DeleteFile(reinterpret_cast<LPCWSTR>(target));
  HANDLE f = WinAPI_CreateFile(reinterpret_cast<LPCWSTR>(target), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                               FILE_ATTRIBUTE_NORMAL, nullptr);
  // The name-reserving empty file is not wanted once the real one has its own extension.
  if (extension) WinAPI_DeleteFile(reinterpret_cast<LPCWSTR>(full));
  if (f == INVALID_HANDLE_VALUE || !f) return nullptr;
  if (name && nameSize)
    Char_ConvertString(target, -1, CHAR_CODE_FORMAT_UTF16LE, name, nameSize, Char_GetCurrentCharFormat());
  return f;
}

int FileWin_InitFileAccess() { return 0; }
int FileWin_TermFileAccess() { return 0; }

HANDLE FileWin_WriteOnlyOpen(const char16_t* path) {
  WinAPI_LoadOnFirstUse();
  // Removing the old file first lets CREATE_NEW succeed; if it cannot be removed, the open fails
  // and null is returned.
  WinAPI_DeleteFile(reinterpret_cast<LPCWSTR>(path));
  HANDLE f = WinAPI_CreateFile(reinterpret_cast<LPCWSTR>(path), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                               FILE_ATTRIBUTE_NORMAL, nullptr);
  return f == INVALID_HANDLE_VALUE ? nullptr : f;
}

// A failed or short write shows only in written; the return value is 0 either way.
int FileWin_WriteOnlyWrite(HANDLE file, const void* data, uint32_t size, uint32_t* written) {
  DWORD done = 0;
  WinAPIData.WriteFile(file, data, size, &done, nullptr);
  if (written) *written = done;
  return 0;
}

int FileWin_WriteOnlySeek(HANDLE file, uint32_t lowOffset, int32_t, int origin) {
  DWORD method = origin == 1 ? FILE_CURRENT : origin == 2 ? FILE_END : FILE_BEGIN;
  // Without a high half the offset counts as signed 32 bits: 0xFFFFFFFC with origin 1 moves back 4
  // bytes.
  WinAPIData.SetFilePointer(file, LONG(lowOffset), nullptr, method);
  return 0;
}

// Passes on the Windows result, so nonzero means success here, unlike the 0 of the neighbouring
// functions.
int FileWin_WriteOnlyClose(HANDLE file) { return WinAPIData.CloseHandle(file); }

int FileWin_DeleteFile(const char16_t* path) {
  WinAPI_LoadOnFirstUse();
  WinAPI_DeleteFile(reinterpret_cast<LPCWSTR>(path));
  return 0;
}

}  // namespace VuZor
