/*
 * Builds the table that offers kernel32.dll functions by name: module loading, threads and waits,
 * memory, strings, code pages, files and system information. The first four entries write out name
 * and address, the others go through VZ_PROC. The A and W forms of a call are separate entries, so
 * adding one form does not add the other. Functions with the Vz prefix are the layer's own and
 * have no counterpart in Windows. Nothing runs here: the file holds data, and kModules in
 * Modules.cpp picks it up through kKernel32Module.
 */
#include "modules/ModuleTables.h"
#include "vzplat/WinBase.h"
#include "vzplat/Clipboard.h"
#include "vzplat/CodePages.h"
#include "vzplat/Landlock.h"
#include "vzplat/WinFile.h"
#include "vzplat/WinFileOps.h"
#include "vzplat/WinSysInfo.h"
#include "vzplat/WinUser.h"

namespace vzplat {

// kernel32.dll: every function the layer implements, under its Windows name.
static const ProcEntry kProcs[] = {
    {"LoadLibraryA", reinterpret_cast<void*>(&LoadLibraryA)},
    {"LoadLibraryW", reinterpret_cast<void*>(&LoadLibraryW)},
    {"GetProcAddress", reinterpret_cast<void*>(&GetProcAddress)},
    {"FreeLibrary", reinterpret_cast<void*>(&FreeLibrary)},
    // threads, locks, waits, memory, clocks, folders, debug output
    VZ_PROC(CreateEventA), VZ_PROC(SetEvent), VZ_PROC(ResetEvent), VZ_PROC(CreateThread),
    VZ_PROC(SetThreadPriority), VZ_PROC(GetThreadPriority), VZ_PROC(ExitThread), VZ_PROC(GetExitCodeThread),
    VZ_PROC(GetCurrentThread), VZ_PROC(GetCurrentThreadId), VZ_PROC(SuspendThread), VZ_PROC(ResumeThread),
    VZ_PROC(WaitForSingleObject), VZ_PROC(WaitForMultipleObjects), VZ_PROC(VirtualAlloc), VZ_PROC(VirtualFree),
    VZ_PROC(GetProcessHeap), VZ_PROC(HeapAlloc), VZ_PROC(HeapFree),
    VZ_PROC(VirtualQuery), VZ_PROC(CreateSemaphoreA), VZ_PROC(ReleaseSemaphore), VZ_PROC(lstrlenA),
    VZ_PROC(lstrlenW), VZ_PROC(lstrcmpA), VZ_PROC(lstrcmpW), VZ_PROC(lstrcpyA), VZ_PROC(lstrcpyW),
    VZ_PROC(lstrcpynA), VZ_PROC(lstrcpynW), VZ_PROC(GetTickCount), VZ_PROC(QueryPerformanceCounter),
    VZ_PROC(QueryPerformanceFrequency), VZ_PROC(VzSleepUntilPerformanceCount), VZ_PROC(VzHashSha256), VZ_PROC(CloseHandle), VZ_PROC(SetCurrentDirectoryA),
    VZ_PROC(SetCurrentDirectoryW), VZ_PROC(GetCurrentDirectoryA), VZ_PROC(GetCurrentDirectoryW), VZ_PROC(Sleep),
    VZ_PROC(InitializeCriticalSection), VZ_PROC(DeleteCriticalSection), VZ_PROC(EnterCriticalSection),
    VZ_PROC(LeaveCriticalSection), VZ_PROC(ExitProcess), VZ_PROC(OutputDebugStringA), VZ_PROC(OutputDebugStringW),
    VZ_PROC(GetLastError),
    // code pages, global memory blocks
    VZ_PROC(MultiByteToWideChar), VZ_PROC(WideCharToMultiByte), VZ_PROC(GetOEMCP), VZ_PROC(GetACP),
    VZ_PROC(GlobalAlloc), VZ_PROC(GlobalLock), VZ_PROC(GlobalUnlock), VZ_PROC(GlobalFree), VZ_PROC(GlobalSize),
    // files, folder enumeration, temporary files, file times
    VZ_PROC(CreateFileA), VZ_PROC(CreateFileW), VZ_PROC(ReadFile), VZ_PROC(WriteFile), VZ_PROC(SetFilePointer),
    VZ_PROC(GetFileSize), VZ_PROC(DeleteFileA), VZ_PROC(DeleteFileW), VZ_PROC(FindFirstFileA),
    VZ_PROC(FindFirstFileW), VZ_PROC(FindNextFileA), VZ_PROC(FindNextFileW), VZ_PROC(FindClose),
    VZ_PROC(GetTempPathA), VZ_PROC(GetTempPathW), VZ_PROC(GetTempFileNameA), VZ_PROC(GetTempFileNameW),
    VZ_PROC(FileTimeToLocalFileTime), VZ_PROC(FileTimeToSystemTime), VZ_PROC(FlushFileBuffers),
    VZ_PROC(GetDiskFreeSpaceExW),
    // folders, renames without replacing, copies, the executable's path; the layer's real-path and replace functions
    VZ_PROC(MoveFileW), VZ_PROC(MoveFileExW), VZ_PROC(CreateDirectoryW), VZ_PROC(RemoveDirectoryW), VZ_PROC(CopyFileW),
    VZ_PROC(GetModuleFileNameW), VZ_PROC(VzGetRealPathW), VZ_PROC(VzStartProgramW),
    VZ_PROC(VzReplaceFileW), VZ_PROC(VzMakeTemporaryW), VZ_PROC(VzSetFileRootsW), VZ_PROC(VzCreateFoldersW), VZ_PROC(VzSetOwnFilesW), VZ_PROC(VzOwnFileW), VZ_PROC(VzOwnFolderW), VZ_PROC(VzIsLinkW),
    VZ_PROC(VzFolderWritableW), VZ_PROC(VzDiskPlaceW), VZ_PROC(VzErrorTextW),
    // the kernel's wall around the process
    VZ_PROC(VzRaiseFileWallW), VZ_PROC(VzFileWallStateW),
    // system information and the version record
    VZ_PROC(GetSystemInfo), VZ_PROC(GlobalMemoryStatus), VZ_PROC(GlobalMemoryStatusEx), VZ_PROC(K32GetProcessMemoryInfo), VZ_PROC(GetModuleHandleA),
    VZ_PROC(GetModuleHandleW), VZ_PROC(GetVersionExW), VZ_PROC(GetVersionExA), VZ_PROC(VerifyVersionInfoW), VZ_PROC(VerSetConditionMask),
    VZ_PROC(GetLocalTime),
};

// A const object at namespace scope has internal linkage in C++ unless an earlier declaration says
// extern. The declaration in ModuleTables.h does that, and it has to be seen before this
// definition; otherwise the reference in Modules.cpp would not link. The count is taken here
// because sizeof sees the whole array only while kProcs is still an array; once it has decayed to
// a pointer, the same division would no longer give the number of entries.
const ModuleTable kKernel32Module = {"kernel32.dll", kProcs, sizeof(kProcs) / sizeof(kProcs[0])};

}  // namespace vzplat
