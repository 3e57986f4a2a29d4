// File functions of the layer with Windows semantics on POSIX: "\" and "/" both separate, names
// resolve without regard to letter case (each folder's listing is cached and matched ignoring
// ASCII case), FindFirstFile matches Windows wildcards, temporary files and file times.
// File and find handles are kernel objects of the layer: CloseHandle closes a file.
// The A functions take UTF-8 (the layer's ANSI code page is 65001).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "vzplat/WinTypes.h"

#define GENERIC_READ 0x80000000u
#define GENERIC_WRITE 0x40000000u
#define FILE_SHARE_READ 0x00000001u
#define FILE_SHARE_WRITE 0x00000002u
#define FILE_SHARE_DELETE 0x00000004u
#define CREATE_NEW 1u
#define CREATE_ALWAYS 2u
#define OPEN_EXISTING 3u
#define OPEN_ALWAYS 4u
#define TRUNCATE_EXISTING 5u
#define FILE_ATTRIBUTE_READONLY 0x00000001u
#define FILE_ATTRIBUTE_HIDDEN 0x00000002u
#define FILE_ATTRIBUTE_DIRECTORY 0x00000010u
#define FILE_ATTRIBUTE_ARCHIVE 0x00000020u
#define FILE_ATTRIBUTE_NORMAL 0x00000080u
#define FILE_BEGIN 0u
#define FILE_CURRENT 1u
#define FILE_END 2u
#define INVALID_SET_FILE_POINTER 0xFFFFFFFFu
#define INVALID_FILE_SIZE 0xFFFFFFFFu

#ifndef ERROR_FILE_NOT_FOUND
#define ERROR_FILE_NOT_FOUND 2u
#endif
#ifndef ERROR_PATH_NOT_FOUND
#define ERROR_PATH_NOT_FOUND 3u
#endif
#ifndef ERROR_ACCESS_DENIED
#define ERROR_ACCESS_DENIED 5u
#endif
#ifndef ERROR_INVALID_HANDLE
#define ERROR_INVALID_HANDLE 6u
#endif
#define ERROR_NO_MORE_FILES 18u
#define ERROR_HANDLE_EOF 38u
#define ERROR_FILE_EXISTS 80u
#define ERROR_NEGATIVE_SEEK 131u
#define ERROR_ALREADY_EXISTS 183u
#define ERROR_DISK_FULL 112u
#define ERROR_TOO_MANY_OPEN_FILES 4u
#define ERROR_SHARING_VIOLATION 32u
#define ERROR_FILENAME_EXCED_RANGE 206u
#define ERROR_OPERATION_ABORTED 995u
#define ERROR_CANT_RESOLVE_FILENAME 1921u
// A file the player named: a pipe, a device or a folder at its name; a link of the game's folders
// on the way to it.
#define ERROR_BAD_FILE_TYPE 222u
#define ERROR_CANT_ACCESS_FILE 1920u

typedef struct _WIN32_FIND_DATAW {
  DWORD dwFileAttributes;
  FILETIME ftCreationTime;
  FILETIME ftLastAccessTime;
  FILETIME ftLastWriteTime;
  DWORD nFileSizeHigh;
  DWORD nFileSizeLow;
  DWORD dwReserved0;
  DWORD dwReserved1;
  WCHAR cFileName[MAX_PATH];
  WCHAR cAlternateFileName[14];
} WIN32_FIND_DATAW, *LPWIN32_FIND_DATAW;

typedef struct _WIN32_FIND_DATAA {
  DWORD dwFileAttributes;
  FILETIME ftCreationTime;
  FILETIME ftLastAccessTime;
  FILETIME ftLastWriteTime;
  DWORD nFileSizeHigh;
  DWORD nFileSizeLow;
  DWORD dwReserved0;
  DWORD dwReserved1;
  CHAR cFileName[MAX_PATH];
  CHAR cAlternateFileName[14];
} WIN32_FIND_DATAA, *LPWIN32_FIND_DATAA;

struct _SECURITY_ATTRIBUTES;
struct _OVERLAPPED;

namespace vzplat {

HANDLE CreateFileW(LPCWSTR name, DWORD access, DWORD share, _SECURITY_ATTRIBUTES* security, DWORD disposition,
                   DWORD flags, HANDLE templateFile);
HANDLE CreateFileA(LPCSTR name, DWORD access, DWORD share, _SECURITY_ATTRIBUTES* security, DWORD disposition,
                   DWORD flags, HANDLE templateFile);
BOOL ReadFile(HANDLE file, LPVOID buffer, DWORD toRead, LPDWORD read, _OVERLAPPED* overlapped);
BOOL WriteFile(HANDLE file, LPCVOID buffer, DWORD toWrite, LPDWORD written, _OVERLAPPED* overlapped);
DWORD SetFilePointer(HANDLE file, LONG distance, PLONG distanceHigh, DWORD method);
DWORD GetFileSize(HANDLE file, LPDWORD sizeHigh);
BOOL DeleteFileW(LPCWSTR name);
BOOL DeleteFileA(LPCSTR name);
HANDLE FindFirstFileW(LPCWSTR pattern, WIN32_FIND_DATAW* data);
HANDLE FindFirstFileA(LPCSTR pattern, WIN32_FIND_DATAA* data);
BOOL FindNextFileW(HANDLE find, WIN32_FIND_DATAW* data);
BOOL FindNextFileA(HANDLE find, WIN32_FIND_DATAA* data);
BOOL FindClose(HANDLE find);
DWORD GetTempPathW(DWORD length, LPWSTR buffer);
DWORD GetTempPathA(DWORD length, LPSTR buffer);
UINT GetTempFileNameW(LPCWSTR path, LPCWSTR prefix, UINT unique, LPWSTR name);
UINT GetTempFileNameA(LPCSTR path, LPCSTR prefix, UINT unique, LPSTR name);
BOOL FileTimeToLocalFileTime(const FILETIME* fileTime, FILETIME* localTime);
// Writes the file's buffered data to the disk (fsync).
BOOL FlushFileBuffers(HANDLE file);
BOOL FileTimeToSystemTime(const FILETIME* fileTime, SYSTEMTIME* systemTime);

// ---- Layer helpers (not Windows functions) ------------------------------------------------------
// A Windows-style path (UTF-8, either separator) as the POSIX path of what exists on disk, each
// component matched without regard to ASCII case. With mayCreate the last component need not
// exist (it keeps the spelling given). Empty with *error set (ERROR_FILE_NOT_FOUND or
// ERROR_PATH_NOT_FOUND) when nothing matches.
std::string Path_Resolve(const std::string& windowsPath, bool mayCreate, DWORD* error);
// Forget cached folder listings (files made or removed behind the layer's back).
void Path_ClearCache();
// Windows wildcard match ("*", "?", "*.*" matches every name), ignoring ASCII case.
bool Path_WildcardMatch(const std::string& pattern, const std::string& name);
std::string Path_Utf16ToUtf8(const WCHAR* text);
std::u16string Path_Utf8ToUtf16(const std::string& text);
// Writes `size` bytes to the descriptor from offset `at` on, as WriteFile does (its full-disk test
// hook included): 0, or the error of the write that stopped it, with *written the bytes written.
DWORD Path_WriteAt(int fd, const void* data, size_t size, int64_t at, size_t* written);

}  // namespace vzplat
