// The Windows half of the folder and whole-file operations. Their functions are not in the
// library's function table: each is fetched from kernel32 when called, and an older system that
// lacks one fails the operation.
#include "VzFileOps.h"

#include <vector>

#include "VzWinAPI.h"
#include "vzplat/Landlock.h"
#include "vzplat/Registry.h"
#include "vzplat/WinFile.h"
#include "vzplat/WinFileOps.h"

namespace VuZor {

namespace {

// Looks the name up again on each call and keeps nothing. A null result means that kernel32 or the
// export is missing, so callers test it before the call. The cast is unchecked: the Function type
// must match the real signature and calling convention.
template <typename Function>
Function Kernel32Function(const char* name) {
  WinAPI_LoadOnFirstUse();
  if (!WinAPIData.Kernel32Module) return nullptr;
  FARPROC proc = vzplat::GetProcAddress(WinAPIData.Kernel32Module, name);
  return reinterpret_cast<Function>(reinterpret_cast<void*>(proc));
}

typedef BOOL(WINAPI* MoveFileWFunction)(LPCWSTR, LPCWSTR);
typedef BOOL(WINAPI* CreateDirectoryWFunction)(LPCWSTR, struct _SECURITY_ATTRIBUTES*);
// File_CreateFolders and File_FolderWritable fetch their functions with this type too, since they
// share the shape of one path in and BOOL out.
typedef BOOL(WINAPI* RemoveDirectoryWFunction)(LPCWSTR);  // and VzOwnFileW, VzIsLinkW
typedef BOOL(WINAPI* CopyFileWFunction)(LPCWSTR, LPCWSTR, BOOL);
typedef DWORD(WINAPI* GetModuleFileNameWFunction)(HMODULE, LPWSTR, DWORD);
typedef DWORD(WINAPI* GetRealPathWFunction)(LPCWSTR, LPWSTR, DWORD);  // and VzMakeTemporaryW
typedef BOOL(WINAPI* MoveFileExWFunction)(LPCWSTR, LPCWSTR, DWORD);
typedef BOOL(WINAPI* FlushFileBuffersFunction)(HANDLE);
typedef BOOL(WINAPI* GetDiskFreeSpaceExWFunction)(LPCWSTR, LARGE_INTEGER*, LARGE_INTEGER*, LARGE_INTEGER*);
typedef BOOL(WINAPI* StartProgramWFunction)(LPCWSTR, const LPCWSTR*, DWORD, LPCWSTR, const LPCWSTR*, DWORD);
typedef BOOL(WINAPI* ReplaceFileWFunction)(LPCWSTR, const void*, ULONGLONG, DWORD);
typedef BOOL(WINAPI* SetFileRootsWFunction)(const LPCWSTR*, DWORD);
typedef BOOL(WINAPI* RaiseFileWallWFunction)(const LPCWSTR*, const DWORD*, DWORD);
typedef DWORD(WINAPI* FileWallStateWFunction)(LPWSTR, DWORD);
typedef BOOL(WINAPI* OwnFolderWFunction)(LPCWSTR, DWORD);
typedef DWORD(WINAPI* ErrorTextWFunction)(DWORD, LPWSTR, DWORD);
typedef BOOL(WINAPI* DiskPlaceWFunction)(LPCWSTR, vzplat::VZ_DISK_PLACE*);

// Turns a size in bytes into whole UTF-16 units; an odd byte is dropped, so 7 bytes give 3 units.
// The cap keeps any length below the unit count within int, which the callers cast to.
DWORD Units(size_t bufferSize) {
  size_t units = bufferSize / sizeof(char16_t);
  return units > 0x7FFFFFFF ? 0x7FFFFFFF : DWORD(units);
}

}  // namespace

// MoveFileW itself fails when the target exists, so no separate check, with its gap between test
// and move, is needed.
int File_MoveNoReplace(const char16_t* from, const char16_t* to) {
  auto move = Kernel32Function<MoveFileWFunction>("MoveFileW");
  if (!move || !from || !to) return -1;
  return move(from, to) ? 0 : -1;
}

// With durable set, write-through makes the call return only after the move has reached the disk.
int File_MoveReplace(const char16_t* from, const char16_t* to, int durable) {
  auto move = Kernel32Function<MoveFileExWFunction>("MoveFileExW");
  if (!move || !from || !to) return -1;
  return move(from, to, MOVEFILE_REPLACE_EXISTING | (durable ? MOVEFILE_WRITE_THROUGH : 0u)) ? 0 : -1;
}

int File_RenameInPlace(const char16_t* from, const char16_t* to, int replace) {
  auto move = Kernel32Function<MoveFileExWFunction>("MoveFileExW");
  if (!move || !from || !to) return -1;
  return move(from, to, VZ_MOVEFILE_RENAME_ONLY | (replace ? MOVEFILE_REPLACE_EXISTING : 0u)) ? 0 : -1;
}

int File_ReplaceFile(const char16_t* path, const void* bytes, unsigned long long size, int durable, int linkItself) {
  auto replace = Kernel32Function<ReplaceFileWFunction>("VzReplaceFileW");
  if (!replace || !path) return -1;
  // The two switches are separate bits, so durable and linkItself can be combined freely.
  const DWORD flags = (durable ? VZ_REPLACE_DURABLE : 0u) | (linkItself ? VZ_REPLACE_LINK_ITSELF : 0u);
  return replace(reinterpret_cast<LPCWSTR>(path), bytes, size, flags) ? 0 : -1;
}

int File_SetRoots(const char16_t* const* roots, int count) {
  auto set = Kernel32Function<SetFileRootsWFunction>("VzSetFileRootsW");
  // An empty list may come with a null pointer; a null pointer with a positive count is refused
  // before the cast to DWORD.
  if (!set || count < 0 || (count > 0 && !roots)) return -1;
  return set(reinterpret_cast<const LPCWSTR*>(roots), DWORD(count)) ? 0 : -1;
}

// Returns the wall's state number after a successful raise, 0 when the system does not support a
// wall, and -1 for bad arguments, a missing function or another error.
int File_RaiseWall(const char16_t* const* folders, const int* kinds, int count) {
  auto raise = Kernel32Function<RaiseFileWallWFunction>("VzRaiseFileWallW");
  if (!raise || count < 0 || (count > 0 && (!folders || !kinds))) return -1;
  // Every file the player named for output is an entry of its own.
  std::vector<DWORD> given(kinds, kinds + count);
  if (raise(reinterpret_cast<const LPCWSTR*>(folders), given.data(), DWORD(count))) {
    // The raise only says yes or no, so the state is asked for separately, with no buffer because
    // just the number is wanted.
    auto state = Kernel32Function<FileWallStateWFunction>("VzFileWallStateW");
    return state ? int(state(nullptr, 0)) : -1;
  }
  // The error code is read straight after the failed raise, before another system call can replace
  // it. Only ERROR_NOT_SUPPORTED is forgiven; without GetLastError the cause is unknown and counts
  // as a failure.
  return WinAPIData.GetLastError && WinAPIData.GetLastError() == ERROR_NOT_SUPPORTED ? 0 : -1;
}

int File_GetWallState(char16_t* buffer, size_t bufferSize) {
  auto state = Kernel32Function<FileWallStateWFunction>("VzFileWallStateW");
  // A missing function reads as state 0 with an empty text. The terminator is written only when
  // the buffer holds at least one whole unit.
  if (!state) {
    if (buffer && bufferSize >= sizeof(char16_t)) buffer[0] = 0;
    return 0;
  }
  return int(state(reinterpret_cast<LPWSTR>(buffer), Units(bufferSize)));
}

int File_SetOwnFiles(const char16_t* const* paths, int count) {
  // The list has the same shape as the one in File_SetRoots, a pointer array and a count, so the
  // same function type serves.
  auto set = Kernel32Function<SetFileRootsWFunction>("VzSetOwnFilesW");
  if (!set || count < 0 || (count > 0 && !paths)) return -1;
  return set(reinterpret_cast<const LPCWSTR*>(paths), DWORD(count)) ? 0 : -1;
}

int File_CheckOwnFile(const char16_t* path) {
  auto check = Kernel32Function<RemoveDirectoryWFunction>("VzOwnFileW");
  if (!check || !path) return -1;
  return check(reinterpret_cast<LPCWSTR>(path)) ? 0 : -1;
}

int File_OwnFolder(const char16_t* path, int make, int writable) {
  auto own = Kernel32Function<OwnFolderWFunction>("VzOwnFolderW");
  if (!own || !path) return -1;
  return own(path, (make ? VZ_OWN_MAKE : 0u) | (writable ? VZ_OWN_WRITABLE : 0u)) ? 0 : -1;
}

// Gives three answers: 1 for a link, 0 for something that is not a link, -1 when the question
// could not be answered.
int File_IsLink(const char16_t* path) {
  auto isLink = Kernel32Function<RemoveDirectoryWFunction>("VzIsLinkW");
  if (!isLink || !path) return -1;
  if (isLink(path)) return 1;
  // A false result alone is ambiguous, so the last error decides: 0 means a plain no, another code
  // means the check failed. Nothing may be called between the check and this line.
  return WinAPIData.GetLastError && WinAPIData.GetLastError() == 0 ? 0 : -1;
}

int File_WriteOnlyFlush(void* file) {
  auto flush = Kernel32Function<FlushFileBuffersFunction>("FlushFileBuffers");
  if (!flush || !file) return -1;
  return flush(static_cast<HANDLE>(file)) ? 0 : -1;
}

// Asks for only the first of the three figures, the bytes available to the calling user, which
// under disk quotas can be less than the free space of the whole disk.
long long File_GetFreeBytes(const char16_t* folder) {
  auto query = Kernel32Function<GetDiskFreeSpaceExWFunction>("GetDiskFreeSpaceExW");
  LARGE_INTEGER available;
  if (!query || !query(folder, &available, nullptr, nullptr)) return -1;
  return available.QuadPart;
}

int File_GetDiskPlace(const char16_t* path, FILE_DISK_PLACE* place) {
  auto measure = Kernel32Function<DiskPlaceWFunction>("VzDiskPlaceW");
  vzplat::VZ_DISK_PLACE said;
  // The layer fills a local structure, so the caller's place stays untouched on failure. The copy
  // below is positional: its values must stay in the field order of FILE_DISK_PLACE.
  if (!measure || !path || !place || !measure(path, &said)) return -1;
  *place = FILE_DISK_PLACE{said.device,    said.inode,     said.size,       said.links,
                           said.kind,      said.missing,   said.block,      said.freeBytes,
                           said.totalBytes, said.freeInodes, said.totalInodes};
  return 0;
}

int File_CreateFolder(const char16_t* path) {
  auto create = Kernel32Function<CreateDirectoryWFunction>("CreateDirectoryW");
  if (!create || !path) return -1;
  return create(path, nullptr) ? 0 : -1;
}

int File_CreateFolders(const char16_t* path) {
  auto create = Kernel32Function<RemoveDirectoryWFunction>("VzCreateFoldersW");
  if (!create || !path) return -1;
  return create(path) ? 0 : -1;
}

// A plain yes or no: a missing function or a null folder gives 0, the same as a folder that cannot
// be written.
int File_FolderWritable(const char16_t* folder) {
  auto writable = Kernel32Function<RemoveDirectoryWFunction>("VzFolderWritableW");
  if (!writable || !folder) return 0;
  return writable(folder) ? 1 : 0;
}

int File_RemoveFolder(const char16_t* path) {
  auto remove = Kernel32Function<RemoveDirectoryWFunction>("RemoveDirectoryW");
  if (!remove || !path) return -1;
  return remove(path) ? 0 : -1;
}

int File_DeleteFile(const char16_t* path) {
  WinAPI_LoadOnFirstUse();
  // The table entry is tested here because this call goes through the table's own wrapper instead
  // of a fetched kernel32 function.
  if (!path || !WinAPIData.DeleteFileW) return -1;
  return WinAPI_DeleteFile(reinterpret_cast<LPCWSTR>(path)) ? 0 : -1;
}

// Opens a file for writing at its end and returns the handle, or null. OPEN_ALWAYS keeps the
// content of an existing file and creates a missing one; without create, a missing file is a
// failure. Others may read the file while it is open, but not write it.
void* File_AppendOpen(const char16_t* path, int create) {
  WinAPI_LoadOnFirstUse();
  // SetFilePointer is tested before the open, so that no file is created or handle left open when
  // the move to the end could not be made.
  if (!path || !WinAPIData.SetFilePointer) return nullptr;
  HANDLE file = WinAPI_CreateFile(reinterpret_cast<LPCWSTR>(path), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                  create ? OPEN_ALWAYS : OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE || file == nullptr) return nullptr;
  // A new handle starts at offset 0, where the first write would overwrite the existing content.
  WinAPIData.SetFilePointer(file, 0, nullptr, FILE_END);
  return file;
}

int File_CopyFile(const char16_t* from, const char16_t* to, int failIfExists) {
  auto copy = Kernel32Function<CopyFileWFunction>("CopyFileW");
  if (!copy || !from || !to) return -1;
  return copy(from, to, failIfExists ? TRUE : FALSE) ? 0 : -1;
}

namespace {
// Calls the layer's function `name` that writes a path for `path` into the buffer.
int PathFromLayer(const char* name, const char16_t* path, char16_t* buffer, size_t bufferSize) {
  auto function = Kernel32Function<GetRealPathWFunction>(name);
  DWORD units = Units(bufferSize);
  if (!function || !path || !buffer || units == 0) return -1;
  DWORD length = function(path, buffer, units);
  // A length equal to or above the unit count means the path did not fit. With 260 units the
  // longest accepted path has 259, leaving one for the terminator.
  if (length == 0 || length >= units) return -1;
  return int(length);
}
}  // namespace

int File_GetRealPath(const char16_t* path, char16_t* buffer, size_t bufferSize) {
  return PathFromLayer("VzGetRealPathW", path, buffer, bufferSize);
}

int File_MakeTemporary(const char16_t* path, char16_t* buffer, size_t bufferSize) {
  return PathFromLayer("VzMakeTemporaryW", path, buffer, bufferSize);
}

int File_GetExecutablePath(char16_t* buffer, size_t bufferSize) {
  auto name = Kernel32Function<GetModuleFileNameWFunction>("GetModuleFileNameW");
  DWORD units = Units(bufferSize);
  if (!name || !buffer || units == 0) return -1;
  // A null module stands for the executable of the running process.
  DWORD length = name(nullptr, buffer, units);
  if (length == 0 || length >= units) return -1;  // a cut path is no path
  return int(length);
}

// Must follow the failed operation directly, since a later system call on the same thread can
// replace the last error. Codes not listed, and a missing GetLastError, come out as
// FILE_ERROR_DENIED, so that value also covers causes that are simply unknown.
int File_GetLastErrorCause() {
  WinAPI_LoadOnFirstUse();
  if (!WinAPIData.GetLastError) return FILE_ERROR_DENIED;
  switch (WinAPIData.GetLastError()) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND: return FILE_ERROR_NOT_FOUND;
    case ERROR_DISK_FULL: return FILE_ERROR_DISK_FULL;
    case ERROR_TOO_MANY_OPEN_FILES: return FILE_ERROR_TOO_MANY_OPEN;
    case ERROR_FILENAME_EXCED_RANGE: return FILE_ERROR_NAME_TOO_LONG;
    case ERROR_SHARING_VIOLATION: return FILE_ERROR_SAME_FILE;
    case ERROR_CANT_ACCESS_FILE: return FILE_ERROR_LINK_ON_THE_WAY;
    case ERROR_BAD_FILE_TYPE: return FILE_ERROR_NOT_A_FILE;
    case ERROR_DIRECTORY: return FILE_ERROR_NOT_A_FOLDER;
    case ERROR_NOT_SAME_DEVICE: return FILE_ERROR_OTHER_DEVICE;
    case ERROR_STOPPED_ON_SYMLINK: return FILE_ERROR_LINK;
    default: return FILE_ERROR_DENIED;
  }
}

// Returns the layer's own result for the thread's current error code. As with
// File_GetLastErrorCause, call it before another system call changes that code.
int File_GetLastErrorText(char16_t* buffer, size_t bufferSize) {
  WinAPI_LoadOnFirstUse();
  auto text = Kernel32Function<ErrorTextWFunction>("VzErrorTextW");
  const DWORD units = Units(bufferSize);
  if (!text || !WinAPIData.GetLastError || !buffer || units == 0) return -1;
  return int(text(WinAPIData.GetLastError(), reinterpret_cast<LPWSTR>(buffer), units));
}

int File_StartProgram(const char16_t* path, const char16_t* const* args, int count, const char16_t* folder,
                      const char16_t* const* settings, int settingCount) {
  auto start = Kernel32Function<StartProgramWFunction>("VzStartProgramW");
  // Both lists are bounded by their counts, so an empty one may be null. The folder is passed on
  // without a check, null included.
  if (!start || !path || count < 0 || (count > 0 && !args) || settingCount < 0 || (settingCount > 0 && !settings))
    return -1;
  return start(reinterpret_cast<LPCWSTR>(path), reinterpret_cast<const LPCWSTR*>(args), DWORD(count),
               reinterpret_cast<LPCWSTR>(folder), reinterpret_cast<const LPCWSTR*>(settings), DWORD(settingCount))
             ? 0
             : -1;
}

}  // namespace VuZor
