// The library's table of Windows functions: 19 module handles (18 libraries, "ole32.dll" a second
// time as "Ole32.dll") and 361 entries, loaded on first use from the system (here the platform
// layer's registry). A function the system lacks leaves its entry null; callers test entries that
// may be missing. On top: the W-with-A-fallback wrappers, CoCreateInstance through the main thread
// and the unloader.
#pragma once

#include "vzplat/WinTypes.h"

// Records of the entries' signatures, defined by the headers of the areas that use them. Enum
// parameters (PROCESS_DPI_AWARENESS, MONITOR_DPI_TYPE) are plain ints.
struct ADDRINFOA;
// These records stay at global scope, ahead of the namespace, because the same tags first declared
// inside VuZor would name new, unrelated types. An incomplete type is enough here, since the table
// passes the records by pointer or reference; code that reads a field or takes a size needs the
// full definition first.
struct HOSTENT;
struct IMFAsyncCallback;
struct IMFAsyncResult;
struct IMFAttributes;
struct IMFByteStream;
struct IMFMediaType;
struct IMFSourceReader;
// COM objects cross the table as plain interface pointers, so the usual reference counting
// applies: whoever receives one through an out parameter owns a reference and has to release it.
struct IUnknown;
struct WSAData;
struct _BLENDFUNCTION;
// The A and W forms of a record hold text of different character widths, so their layouts and
// sizes differ. A pointer to one can't be cast to the other; a fallback has to fill a second
// record and carry the fields across.
struct _DISPLAY_DEVICEA;
struct _DISPLAY_DEVICEW;
struct _GLYPHMETRICS;
struct _MAT2;
struct _MEMORYSTATUS;
struct _MEMORY_BASIC_INFORMATION;
struct _OSVERSIONINFOA;
struct _OSVERSIONINFOEXA;
struct _OSVERSIONINFOEXW;
// GetVersionExW and ntdll's RtlGetVersion both take this record, so a caller can try one after the
// other without converting. Its size field has to be set before either call.
struct _OSVERSIONINFOW;
struct _OVERLAPPED;
struct _RTL_CRITICAL_SECTION;
struct _SECURITY_ATTRIBUTES;
struct _SYSTEM_INFO;
struct _SYSTEM_POWER_STATUS;
struct _WIN32_FIND_DATAA;
struct _WIN32_FIND_DATAW;
struct _devicemodeA;
struct _devicemodeW;
struct joyinfoex_tag;
struct sockaddr;
// Input to waveOutOpen, but a result of MFCreateWaveFormatExFromMFMediaType, which allocates it;
// that copy is released with CoTaskMemFree from the Ole32Module entries.
struct tWAVEFORMATEX;
struct tagACCEL;
struct tagBITMAPINFO;
struct tagCANDIDATELIST;
struct tagGCP_RESULTSA;
struct tagGCP_RESULTSW;
// Variable in length: GetFontUnicodeRanges is called first with a null pointer to learn the byte
// count, then again with a buffer of that size.
struct tagGLYPHSET;
struct tagJOYCAPSW;
struct tagKERNINGPAIR;
struct tagLOGFONTA;
struct tagLOGFONTW;
struct tagMENUITEMINFOA;
struct tagMENUITEMINFOW;
// GetMonitorInfoA and GetMonitorInfoW share this type because the plain record holds no text. The
// extended form appends a device name whose character width does depend on which function fills
// it.
struct tagMONITORINFO;
// One layout serves the A and W message functions. What differs is the meaning of character codes
// and text pointers inside the message, so a message loop should stay with one family from
// fetching to dispatching.
struct tagMSG;
struct tagPAINTSTRUCT;
// PropVariantClear takes this by pointer and PropVariantToInt64 by const reference; both compile
// with the type incomplete. Clearing frees what the variant holds, so a value is converted before
// it is cleared.
struct tagPROPVARIANT;
struct tagRAWINPUTDEVICELIST;
struct tagTEXTMETRICA;
struct tagTEXTMETRICW;
struct tagTOUCHINPUT;
struct tagVARIANT;
struct tagWNDCLASSA;
struct tagWNDCLASSEXA;
struct tagWNDCLASSEXW;
struct tagWNDCLASSW;
struct tag_SCRIPT_ANALYSIS;
struct tag_SCRIPT_CONTROL;
struct tag_SCRIPT_ITEM;
struct tag_SCRIPT_STATE;
struct tag_SCRIPT_VISATTR;
struct timecaps_tag;
// The same header goes through waveOutPrepareHeader, waveOutWrite and waveOutUnprepareHeader in
// that order. It and its sample buffer must stay in place until the device has finished with them.
struct wavehdr_tag;
// Repeating a typedef for the same type is legal in C++, so this can stand beside an identical one
// elsewhere. It doesn't complete the type: a critical section can't be a member or a local until
// its record is defined.
typedef struct _RTL_CRITICAL_SECTION CRITICAL_SECTION;
// The wrappers below use this short name while the table spells out struct tagMSG; both are the
// same type, so pointers pass between them without a cast.
typedef struct tagMSG MSG;
// The callback's return value steers the enumeration: nonzero asks for the next font, 0 stops it.
// The CALLBACK convention has to be on the implementing function too, or the pointer won't match
// where conventions differ, as on 32-bit x86.
typedef int(CALLBACK* FONTENUMPROCA)(const struct tagLOGFONTA*, const struct tagTEXTMETRICA*, DWORD, LPARAM);
// Differs from the A callback in the text of both records, so a function written for one can't be
// handed to the other's enumerator. The LPARAM reaches the callback unchanged and is the way to
// pass it a context pointer.
typedef int(CALLBACK* FONTENUMPROCW)(const struct tagLOGFONTW*, const struct tagTEXTMETRICW*, DWORD, LPARAM);

namespace VuZor {

// Declared inside the namespace, unlike the Windows records, because it is the library's own type.
// A pointer is all this header needs, which keeps the loader's headers out of it.
struct ASYNCLOAD_MAIN_REQUEST;

// MODULE(member, library name, fetch its functions even when the library did not load)
// FUNC(module member, result, name, parameters), in load order.
#define VZ_WINAPI_TABLE(MODULE, FUNC) \
  MODULE(Ws2_32Module, "ws2_32.dll", 1) \
  FUNC(Ws2_32Module, int, WSAGetLastError, (void)) \
  FUNC(Ws2_32Module, int, WSAStartup, (WORD, struct WSAData*)) \
  FUNC(Ws2_32Module, int, WSACleanup, (void)) \
  FUNC(Ws2_32Module, int, WSAAsyncSelect, (SOCKET, HWND, UINT, LONG)) \
  FUNC(Ws2_32Module, INT, getaddrinfo, (PCSTR, PCSTR, const struct ADDRINFOA*, struct ADDRINFOA**)) \
  FUNC(Ws2_32Module, void, freeaddrinfo, (struct ADDRINFOA*)) \
  FUNC(Ws2_32Module, struct HOSTENT*, gethostbyaddr, (const char*, int, int)) \
  FUNC(Ws2_32Module, struct HOSTENT*, gethostbyname, (const char*)) \
  FUNC(Ws2_32Module, int, gethostname, (char*, int)) \
  FUNC(Ws2_32Module, USHORT, ntohs, (USHORT)) \
  FUNC(Ws2_32Module, USHORT, htons, (USHORT)) \
  FUNC(Ws2_32Module, int, connect, (SOCKET, const struct sockaddr*, int)) \
  FUNC(Ws2_32Module, SOCKET, socket, (int, int, int)) \
  FUNC(Ws2_32Module, int, send, (SOCKET, const char*, int, int)) \
  FUNC(Ws2_32Module, int, sendto, (SOCKET, const char*, int, int, const struct sockaddr*, int)) \
  FUNC(Ws2_32Module, int, recvfrom, (SOCKET, char*, int, int, struct sockaddr*, int*)) \
  FUNC(Ws2_32Module, SOCKET, accept, (SOCKET, struct sockaddr*, int*)) \
  FUNC(Ws2_32Module, int, closesocket, (SOCKET)) \
  FUNC(Ws2_32Module, int, shutdown, (SOCKET, int)) \
  FUNC(Ws2_32Module, int, listen, (SOCKET, int)) \
  FUNC(Ws2_32Module, int, bind, (SOCKET, const struct sockaddr*, int)) \
  FUNC(Ws2_32Module, ULONG, inet_addr, (const char*)) \
  FUNC(Ws2_32Module, int, recv, (SOCKET, char*, int, int)) \
  FUNC(Ws2_32Module, int, setsockopt, (SOCKET, int, int, const char*, int)) \
  MODULE(Imm32Module, "Imm32.dll", 1) \
  FUNC(Imm32Module, HIMC, ImmAssociateContext, (HWND, HIMC)) \
  FUNC(Imm32Module, HIMC, ImmGetContext, (HWND)) \
  FUNC(Imm32Module, BOOL, ImmReleaseContext, (HWND, HIMC)) \
  FUNC(Imm32Module, BOOL, ImmGetOpenStatus, (HIMC)) \
  FUNC(Imm32Module, BOOL, ImmGetConversionStatus, (HIMC, LPDWORD, LPDWORD)) \
  FUNC(Imm32Module, BOOL, ImmNotifyIME, (HIMC, DWORD, DWORD, DWORD)) \
  FUNC(Imm32Module, BOOL, ImmSetOpenStatus, (HIMC, BOOL)) \
  FUNC(Imm32Module, DWORD, ImmGetCandidateListW, (HIMC, DWORD, struct tagCANDIDATELIST*, DWORD)) \
  FUNC(Imm32Module, DWORD, ImmGetCandidateListCountW, (HIMC, LPDWORD)) \
  FUNC(Imm32Module, LONG, ImmGetCompositionStringW, (HIMC, DWORD, LPVOID, DWORD)) \
  FUNC(Imm32Module, BOOL, ImmSetCompositionStringW, (HIMC, DWORD, LPVOID, DWORD, LPVOID, DWORD)) \
  MODULE(WinmmModule, "winmm.dll", 1) \
  FUNC(WinmmModule, MMRESULT, timeSetEvent, (UINT, UINT, LPTIMECALLBACK, DWORD_PTR, UINT)) \
  FUNC(WinmmModule, MMRESULT, timeKillEvent, (UINT)) \
  FUNC(WinmmModule, MMRESULT, timeBeginPeriod, (UINT)) \
  FUNC(WinmmModule, MMRESULT, timeEndPeriod, (UINT)) \
  FUNC(WinmmModule, DWORD, timeGetTime, (void)) \
  FUNC(WinmmModule, MMRESULT, timeGetDevCaps, (struct timecaps_tag*, UINT)) \
  FUNC(WinmmModule, MMRESULT, joyGetPosEx, (UINT, struct joyinfoex_tag*)) \
  FUNC(WinmmModule, MMRESULT, joyGetDevCapsW, (UINT_PTR, struct tagJOYCAPSW*, UINT)) \
  FUNC(WinmmModule, DWORD, mciSendCommandW, (UINT, UINT, DWORD_PTR, DWORD_PTR)) \
  FUNC(WinmmModule, MMRESULT, waveOutOpen, (HWAVEOUT*, UINT, const struct tWAVEFORMATEX*, DWORD_PTR, DWORD_PTR, DWORD)) \
  FUNC(WinmmModule, MMRESULT, waveOutClose, (HWAVEOUT)) \
  FUNC(WinmmModule, MMRESULT, waveOutPrepareHeader, (HWAVEOUT, struct wavehdr_tag*, UINT)) \
  FUNC(WinmmModule, MMRESULT, waveOutUnprepareHeader, (HWAVEOUT, struct wavehdr_tag*, UINT)) \
  FUNC(WinmmModule, MMRESULT, waveOutWrite, (HWAVEOUT, struct wavehdr_tag*, UINT)) \
  FUNC(WinmmModule, MMRESULT, waveOutReset, (HWAVEOUT)) \
  MODULE(Kernel32Module, "kernel32.dll", 1) \
  FUNC(Kernel32Module, HMODULE, GetModuleHandleA, (LPCSTR)) \
  FUNC(Kernel32Module, HMODULE, GetModuleHandleW, (LPCWSTR)) \
  FUNC(Kernel32Module, BOOL, VerifyVersionInfoA, (struct _OSVERSIONINFOEXA*, DWORD, DWORDLONG)) \
  FUNC(Kernel32Module, BOOL, VerifyVersionInfoW, (struct _OSVERSIONINFOEXW*, DWORD, DWORDLONG)) \
  FUNC(Kernel32Module, ULONGLONG, VerSetConditionMask, (ULONGLONG, DWORD, BYTE)) \
  FUNC(Kernel32Module, HANDLE, CreateEventA, (struct _SECURITY_ATTRIBUTES*, BOOL, BOOL, LPCSTR)) \
  FUNC(Kernel32Module, BOOL, SetEvent, (HANDLE)) \
  FUNC(Kernel32Module, BOOL, ResetEvent, (HANDLE)) \
  FUNC(Kernel32Module, HANDLE, CreateThread, (struct _SECURITY_ATTRIBUTES*, SIZE_T, LPTHREAD_START_ROUTINE, LPVOID, DWORD, LPDWORD)) \
  FUNC(Kernel32Module, BOOL, SetThreadPriority, (HANDLE, int)) \
  FUNC(Kernel32Module, int, GetThreadPriority, (HANDLE)) \
  FUNC(Kernel32Module, void, ExitThread, (DWORD)) \
  FUNC(Kernel32Module, BOOL, GetExitCodeThread, (HANDLE, LPDWORD)) \
  FUNC(Kernel32Module, HANDLE, GetCurrentThread, (void)) \
  FUNC(Kernel32Module, DWORD, GetCurrentThreadId, (void)) \
  FUNC(Kernel32Module, DWORD, SuspendThread, (HANDLE)) \
  FUNC(Kernel32Module, DWORD, ResumeThread, (HANDLE)) \
  FUNC(Kernel32Module, DWORD, WaitForSingleObject, (HANDLE, DWORD)) \
  FUNC(Kernel32Module, DWORD, WaitForMultipleObjects, (DWORD, const HANDLE*, BOOL, DWORD)) \
  FUNC(Kernel32Module, HANDLE, GetProcessHeap, (void)) \
  FUNC(Kernel32Module, LPVOID, HeapAlloc, (HANDLE, DWORD, SIZE_T)) \
  FUNC(Kernel32Module, BOOL, HeapFree, (HANDLE, DWORD, LPVOID)) \
  FUNC(Kernel32Module, LPVOID, VirtualAlloc, (LPVOID, SIZE_T, DWORD, DWORD)) \
  FUNC(Kernel32Module, BOOL, VirtualFree, (LPVOID, SIZE_T, DWORD)) \
  FUNC(Kernel32Module, SIZE_T, VirtualQuery, (LPCVOID, struct _MEMORY_BASIC_INFORMATION*, SIZE_T)) \
  FUNC(Kernel32Module, HGLOBAL, GlobalAlloc, (UINT, SIZE_T)) \
  FUNC(Kernel32Module, HGLOBAL, GlobalFree, (HGLOBAL)) \
  FUNC(Kernel32Module, LPVOID, GlobalLock, (HGLOBAL)) \
  FUNC(Kernel32Module, BOOL, GlobalUnlock, (HGLOBAL)) \
  FUNC(Kernel32Module, SIZE_T, GlobalSize, (HGLOBAL)) \
  FUNC(Kernel32Module, HANDLE, CreateSemaphoreA, (struct _SECURITY_ATTRIBUTES*, LONG, LONG, LPCSTR)) \
  FUNC(Kernel32Module, BOOL, ReleaseSemaphore, (HANDLE, LONG, LPLONG)) \
  FUNC(Kernel32Module, BOOL, GetVersionExA, (struct _OSVERSIONINFOA*)) \
  FUNC(Kernel32Module, BOOL, GetVersionExW, (struct _OSVERSIONINFOW*)) \
  FUNC(Kernel32Module, void, GetSystemInfo, (struct _SYSTEM_INFO*)) \
  FUNC(Kernel32Module, int, lstrlenA, (LPCSTR)) \
  FUNC(Kernel32Module, int, lstrlenW, (LPCWSTR)) \
  FUNC(Kernel32Module, int, lstrcmpA, (LPCSTR, LPCSTR)) \
  FUNC(Kernel32Module, int, lstrcmpW, (LPCWSTR, LPCWSTR)) \
  FUNC(Kernel32Module, LPSTR, lstrcpyA, (LPSTR, LPCSTR)) \
  FUNC(Kernel32Module, LPWSTR, lstrcpyW, (LPWSTR, LPCWSTR)) \
  FUNC(Kernel32Module, LPSTR, lstrcpynA, (LPSTR, LPCSTR, int)) \
  FUNC(Kernel32Module, LPWSTR, lstrcpynW, (LPWSTR, LPCWSTR, int)) \
  FUNC(Kernel32Module, DWORD, GetTickCount, (void)) \
  FUNC(Kernel32Module, BOOL, QueryPerformanceCounter, (LARGE_INTEGER*)) \
  FUNC(Kernel32Module, BOOL, QueryPerformanceFrequency, (LARGE_INTEGER*)) \
  FUNC(Kernel32Module, BOOL, CloseHandle, (HANDLE)) \
  FUNC(Kernel32Module, DWORD, GetTempPathA, (DWORD, LPSTR)) \
  FUNC(Kernel32Module, DWORD, GetTempPathW, (DWORD, LPWSTR)) \
  FUNC(Kernel32Module, UINT, GetTempFileNameA, (LPCSTR, LPCSTR, UINT, LPSTR)) \
  FUNC(Kernel32Module, UINT, GetTempFileNameW, (LPCWSTR, LPCWSTR, UINT, LPWSTR)) \
  FUNC(Kernel32Module, HANDLE, CreateFileA, (LPCSTR, DWORD, DWORD, struct _SECURITY_ATTRIBUTES*, DWORD, DWORD, HANDLE)) \
  FUNC(Kernel32Module, HANDLE, CreateFileW, (LPCWSTR, DWORD, DWORD, struct _SECURITY_ATTRIBUTES*, DWORD, DWORD, HANDLE)) \
  FUNC(Kernel32Module, BOOL, DeleteFileA, (LPCSTR)) \
  FUNC(Kernel32Module, BOOL, DeleteFileW, (LPCWSTR)) \
  FUNC(Kernel32Module, DWORD, GetFileSize, (HANDLE, LPDWORD)) \
  FUNC(Kernel32Module, BOOL, WriteFile, (HANDLE, LPCVOID, DWORD, LPDWORD, struct _OVERLAPPED*)) \
  FUNC(Kernel32Module, BOOL, ReadFile, (HANDLE, LPVOID, DWORD, LPDWORD, struct _OVERLAPPED*)) \
  FUNC(Kernel32Module, DWORD, SetFilePointer, (HANDLE, LONG, PLONG, DWORD)) \
  FUNC(Kernel32Module, HANDLE, FindFirstFileA, (LPCSTR, struct _WIN32_FIND_DATAA*)) \
  FUNC(Kernel32Module, HANDLE, FindFirstFileW, (LPCWSTR, struct _WIN32_FIND_DATAW*)) \
  FUNC(Kernel32Module, BOOL, FindNextFileA, (HANDLE, struct _WIN32_FIND_DATAA*)) \
  FUNC(Kernel32Module, BOOL, FindNextFileW, (HANDLE, struct _WIN32_FIND_DATAW*)) \
  FUNC(Kernel32Module, BOOL, FindClose, (HANDLE)) \
  FUNC(Kernel32Module, BOOL, SetCurrentDirectoryA, (LPCSTR)) \
  FUNC(Kernel32Module, BOOL, SetCurrentDirectoryW, (LPCWSTR)) \
  FUNC(Kernel32Module, DWORD, GetCurrentDirectoryA, (DWORD, LPSTR)) \
  FUNC(Kernel32Module, DWORD, GetCurrentDirectoryW, (DWORD, LPWSTR)) \
  FUNC(Kernel32Module, void, Sleep, (DWORD)) \
  FUNC(Kernel32Module, void, InitializeCriticalSection, (struct _RTL_CRITICAL_SECTION*)) \
  FUNC(Kernel32Module, void, DeleteCriticalSection, (struct _RTL_CRITICAL_SECTION*)) \
  FUNC(Kernel32Module, void, EnterCriticalSection, (struct _RTL_CRITICAL_SECTION*)) \
  FUNC(Kernel32Module, void, LeaveCriticalSection, (struct _RTL_CRITICAL_SECTION*)) \
  FUNC(Kernel32Module, void, ExitProcess, (UINT)) \
  FUNC(Kernel32Module, HGLOBAL, LoadResource, (HMODULE, HRSRC)) \
  FUNC(Kernel32Module, HRSRC, FindResourceA, (HMODULE, LPCSTR, LPCSTR)) \
  FUNC(Kernel32Module, HRSRC, FindResourceW, (HMODULE, LPCWSTR, LPCWSTR)) \
  FUNC(Kernel32Module, LPVOID, LockResource, (HGLOBAL)) \
  FUNC(Kernel32Module, DWORD, SizeofResource, (HMODULE, HRSRC)) \
  FUNC(Kernel32Module, UINT, GetOEMCP, (void)) \
  FUNC(Kernel32Module, void, OutputDebugStringA, (LPCSTR)) \
  FUNC(Kernel32Module, void, OutputDebugStringW, (LPCWSTR)) \
  FUNC(Kernel32Module, void, GlobalMemoryStatus, (struct _MEMORYSTATUS*)) \
  FUNC(Kernel32Module, int, MulDiv, (int, int, int)) \
  FUNC(Kernel32Module, void, GetLocalTime, (SYSTEMTIME*)) \
  FUNC(Kernel32Module, BOOL, GetSystemPowerStatus, (struct _SYSTEM_POWER_STATUS*)) \
  FUNC(Kernel32Module, BOOL, FileTimeToLocalFileTime, (const FILETIME*, FILETIME*)) \
  FUNC(Kernel32Module, BOOL, FileTimeToSystemTime, (const FILETIME*, SYSTEMTIME*)) \
  FUNC(Kernel32Module, DWORD, GetLastError, (void)) \
  FUNC(Kernel32Module, int, MultiByteToWideChar, (UINT, DWORD, LPCSTR, int, LPWSTR, int)) \
  MODULE(Ole32Module, "ole32.dll", 1) \
  FUNC(Ole32Module, HRESULT, CoCreateInstance, (REFCLSID, struct IUnknown*, DWORD, REFIID, LPVOID*)) \
  FUNC(Ole32Module, LPVOID, CoTaskMemAlloc, (SIZE_T)) \
  FUNC(Ole32Module, void, CoTaskMemFree, (LPVOID)) \
  FUNC(Ole32Module, HRESULT, CoInitializeEx, (LPVOID, DWORD)) \
  FUNC(Ole32Module, void, CoFreeUnusedLibraries, (void)) \
  FUNC(Ole32Module, void, CoUninitialize, (void)) \
  FUNC(Ole32Module, HRESULT, CLSIDFromString, (LPCOLESTR, CLSID*)) \
  MODULE(OleAut32Module, "oleaut32.dll", 1) \
  FUNC(OleAut32Module, BSTR, SysAllocString, (const OLECHAR*)) \
  FUNC(OleAut32Module, void, SysFreeString, (BSTR)) \
  FUNC(OleAut32Module, HRESULT, VariantClear, (struct tagVARIANT*)) \
  FUNC(OleAut32Module, void, VariantInit, (struct tagVARIANT*)) \
  MODULE(Comctl32Module, "comctl32.dll", 0) \
  FUNC(Comctl32Module, void, InitCommonControls, (void)) \
  MODULE(Ole32Module2, "Ole32.dll", 0) \
  FUNC(Ole32Module2, HRESULT, CoSetProxyBlanket, (struct IUnknown*, DWORD, DWORD, OLECHAR*, DWORD, DWORD, void*, DWORD)) \
  FUNC(Ole32Module2, HRESULT, PropVariantClear, (struct tagPROPVARIANT*)) \
  MODULE(User32Module, "User32.dll", 1) \
  FUNC(User32Module, BOOL, WINNLSEnableIME, (HWND, BOOL)) \
  FUNC(User32Module, BOOL, UpdateLayeredWindow, (HWND, HDC, POINT*, SIZE*, HDC, POINT*, COLORREF, struct _BLENDFUNCTION*, DWORD)) \
  FUNC(User32Module, HWND, CreateWindowExA, (DWORD, LPCSTR, LPCSTR, DWORD, int, int, int, int, HWND, HMENU, HINSTANCE, LPVOID)) \
  FUNC(User32Module, HWND, CreateWindowExW, (DWORD, LPCWSTR, LPCWSTR, DWORD, int, int, int, int, HWND, HMENU, HINSTANCE, LPVOID)) \
  FUNC(User32Module, BOOL, DestroyWindow, (HWND)) \
  FUNC(User32Module, BOOL, IsWindow, (HWND)) \
  FUNC(User32Module, BOOL, ShowWindow, (HWND, int)) \
  FUNC(User32Module, BOOL, UpdateWindow, (HWND)) \
  FUNC(User32Module, BOOL, BringWindowToTop, (HWND)) \
  FUNC(User32Module, BOOL, SetForegroundWindow, (HWND)) \
  FUNC(User32Module, DWORD, GetWindowThreadProcessId, (HWND, LPDWORD)) \
  FUNC(User32Module, HWND, SetActiveWindow, (HWND)) \
  FUNC(User32Module, HWND, GetForegroundWindow, (void)) \
  FUNC(User32Module, HWND, GetDesktopWindow, (void)) \
  FUNC(User32Module, HWND, FindWindowA, (LPCSTR, LPCSTR)) \
  FUNC(User32Module, HWND, FindWindowW, (LPCWSTR, LPCWSTR)) \
  FUNC(User32Module, BOOL, MoveWindow, (HWND, int, int, int, int, BOOL)) \
  FUNC(User32Module, BOOL, SetWindowPos, (HWND, HWND, int, int, int, int, UINT)) \
  FUNC(User32Module, BOOL, GetClientRect, (HWND, LPRECT)) \
  FUNC(User32Module, BOOL, AdjustWindowRectEx, (LPRECT, DWORD, BOOL, DWORD)) \
  FUNC(User32Module, BOOL, GetWindowRect, (HWND, LPRECT)) \
  FUNC(User32Module, LONG, SetWindowLongA, (HWND, int, LONG)) \
  FUNC(User32Module, LONG, SetWindowLongW, (HWND, int, LONG)) \
  FUNC(User32Module, LONG_PTR, SetWindowLongPtrA, (HWND, int, LONG_PTR)) \
  FUNC(User32Module, LONG_PTR, SetWindowLongPtrW, (HWND, int, LONG_PTR)) \
  FUNC(User32Module, LONG, GetWindowLongA, (HWND, int)) \
  FUNC(User32Module, LONG, GetWindowLongW, (HWND, int)) \
  FUNC(User32Module, LONG_PTR, GetWindowLongPtrA, (HWND, int)) \
  FUNC(User32Module, LONG_PTR, GetWindowLongPtrW, (HWND, int)) \
  FUNC(User32Module, BOOL, SetWindowTextA, (HWND, LPCSTR)) \
  FUNC(User32Module, BOOL, SetWindowTextW, (HWND, LPCWSTR)) \
  FUNC(User32Module, BOOL, ClientToScreen, (HWND, LPPOINT)) \
  FUNC(User32Module, BOOL, EnumDisplayDevicesA, (LPCSTR, DWORD, struct _DISPLAY_DEVICEA*, DWORD)) \
  FUNC(User32Module, BOOL, EnumDisplayDevicesW, (LPCWSTR, DWORD, struct _DISPLAY_DEVICEW*, DWORD)) \
  FUNC(User32Module, BOOL, ShutdownBlockReasonCreate, (HWND, LPCWSTR)) \
  FUNC(User32Module, BOOL, ShutdownBlockReasonDestroy, (HWND)) \
  FUNC(User32Module, UINT_PTR, SetTimer, (HWND, UINT_PTR, UINT, TIMERPROC)) \
  FUNC(User32Module, BOOL, PostThreadMessageA, (DWORD, UINT, WPARAM, LPARAM)) \
  FUNC(User32Module, BOOL, PostThreadMessageW, (DWORD, UINT, WPARAM, LPARAM)) \
  FUNC(User32Module, BOOL, PeekMessageA, (struct tagMSG*, HWND, UINT, UINT, UINT)) \
  FUNC(User32Module, BOOL, PeekMessageW, (struct tagMSG*, HWND, UINT, UINT, UINT)) \
  FUNC(User32Module, BOOL, GetMessageA, (struct tagMSG*, HWND, UINT, UINT)) \
  FUNC(User32Module, BOOL, GetMessageW, (struct tagMSG*, HWND, UINT, UINT)) \
  FUNC(User32Module, LRESULT, SendMessageA, (HWND, UINT, WPARAM, LPARAM)) \
  FUNC(User32Module, LRESULT, SendMessageW, (HWND, UINT, WPARAM, LPARAM)) \
  FUNC(User32Module, BOOL, PostMessageA, (HWND, UINT, WPARAM, LPARAM)) \
  FUNC(User32Module, BOOL, PostMessageW, (HWND, UINT, WPARAM, LPARAM)) \
  FUNC(User32Module, void, PostQuitMessage, (int)) \
  FUNC(User32Module, LRESULT, DefWindowProcA, (HWND, UINT, WPARAM, LPARAM)) \
  FUNC(User32Module, LRESULT, DefWindowProcW, (HWND, UINT, WPARAM, LPARAM)) \
  FUNC(User32Module, int, TranslateAcceleratorA, (HWND, HACCEL, struct tagMSG*)) \
  FUNC(User32Module, int, TranslateAcceleratorW, (HWND, HACCEL, struct tagMSG*)) \
  FUNC(User32Module, BOOL, TranslateMessage, (const struct tagMSG*)) \
  FUNC(User32Module, LRESULT, DispatchMessageA, (const struct tagMSG*)) \
  FUNC(User32Module, LRESULT, DispatchMessageW, (const struct tagMSG*)) \
  FUNC(User32Module, DWORD, MsgWaitForMultipleObjects, (DWORD, const HANDLE*, BOOL, DWORD, DWORD)) \
  FUNC(User32Module, DWORD, GetQueueStatus, (UINT)) \
  FUNC(User32Module, UINT, RegisterWindowMessageA, (LPCSTR)) \
  FUNC(User32Module, UINT, RegisterWindowMessageW, (LPCWSTR)) \
  FUNC(User32Module, ATOM, RegisterClassA, (const struct tagWNDCLASSA*)) \
  FUNC(User32Module, ATOM, RegisterClassW, (const struct tagWNDCLASSW*)) \
  FUNC(User32Module, ATOM, RegisterClassExA, (const struct tagWNDCLASSEXA*)) \
  FUNC(User32Module, ATOM, RegisterClassExW, (const struct tagWNDCLASSEXW*)) \
  FUNC(User32Module, BOOL, UnregisterClassA, (LPCSTR, HINSTANCE)) \
  FUNC(User32Module, BOOL, UnregisterClassW, (LPCWSTR, HINSTANCE)) \
  FUNC(User32Module, DWORD, SetClassLongA, (HWND, int, LONG)) \
  FUNC(User32Module, DWORD, SetClassLongW, (HWND, int, LONG)) \
  FUNC(User32Module, ULONG_PTR, SetClassLongPtrA, (HWND, int, LONG_PTR)) \
  FUNC(User32Module, ULONG_PTR, SetClassLongPtrW, (HWND, int, LONG_PTR)) \
  FUNC(User32Module, HDC, GetDC, (HWND)) \
  FUNC(User32Module, int, ReleaseDC, (HWND, HDC)) \
  FUNC(User32Module, HDC, BeginPaint, (HWND, struct tagPAINTSTRUCT*)) \
  FUNC(User32Module, BOOL, EndPaint, (HWND, const struct tagPAINTSTRUCT*)) \
  FUNC(User32Module, int, MessageBoxA, (HWND, LPCSTR, LPCSTR, UINT)) \
  FUNC(User32Module, int, MessageBoxW, (HWND, LPCWSTR, LPCWSTR, UINT)) \
  FUNC(User32Module, int, GetSystemMetrics, (int)) \
  FUNC(User32Module, LONG, ChangeDisplaySettingsA, (struct _devicemodeA*, DWORD)) \
  FUNC(User32Module, LONG, ChangeDisplaySettingsW, (struct _devicemodeW*, DWORD)) \
  FUNC(User32Module, int, ShowCursor, (BOOL)) \
  FUNC(User32Module, BOOL, SetCursorPos, (int, int)) \
  FUNC(User32Module, BOOL, GetCursorPos, (LPPOINT)) \
  FUNC(User32Module, HCURSOR, SetCursor, (HCURSOR)) \
  FUNC(User32Module, HCURSOR, LoadCursorA, (HINSTANCE, LPCSTR)) \
  FUNC(User32Module, HCURSOR, LoadCursorW, (HINSTANCE, LPCWSTR)) \
  FUNC(User32Module, HICON, LoadIconA, (HINSTANCE, LPCSTR)) \
  FUNC(User32Module, HICON, LoadIconW, (HINSTANCE, LPCWSTR)) \
  FUNC(User32Module, BOOL, ClipCursor, (const RECT*)) \
  FUNC(User32Module, HMENU, LoadMenuA, (HINSTANCE, LPCSTR)) \
  FUNC(User32Module, HMENU, LoadMenuW, (HINSTANCE, LPCWSTR)) \
  FUNC(User32Module, HMENU, CreateMenu, (void)) \
  FUNC(User32Module, BOOL, DeleteMenu, (HMENU, UINT, UINT)) \
  FUNC(User32Module, BOOL, DestroyMenu, (HMENU)) \
  FUNC(User32Module, BOOL, EnableMenuItem, (HMENU, UINT, UINT)) \
  FUNC(User32Module, HMENU, GetSubMenu, (HMENU, int)) \
  FUNC(User32Module, BOOL, SetMenuItemInfoA, (HMENU, UINT, BOOL, const struct tagMENUITEMINFOA*)) \
  FUNC(User32Module, BOOL, SetMenuItemInfoW, (HMENU, UINT, BOOL, const struct tagMENUITEMINFOW*)) \
  FUNC(User32Module, BOOL, GetMenuItemInfoA, (HMENU, UINT, BOOL, struct tagMENUITEMINFOA*)) \
  FUNC(User32Module, BOOL, GetMenuItemInfoW, (HMENU, UINT, BOOL, struct tagMENUITEMINFOW*)) \
  FUNC(User32Module, BOOL, SetMenu, (HWND, HMENU)) \
  FUNC(User32Module, BOOL, DrawMenuBar, (HWND)) \
  FUNC(User32Module, int, GetMenuItemCount, (HMENU)) \
  FUNC(User32Module, BOOL, InsertMenuItemA, (HMENU, UINT, BOOL, const struct tagMENUITEMINFOA*)) \
  FUNC(User32Module, BOOL, InsertMenuItemW, (HMENU, UINT, BOOL, const struct tagMENUITEMINFOW*)) \
  FUNC(User32Module, int, SetWindowRgn, (HWND, HRGN, BOOL)) \
  FUNC(User32Module, int, FillRect, (HDC, const RECT*, HBRUSH)) \
  FUNC(User32Module, BOOL, SystemParametersInfoA, (UINT, UINT, PVOID, UINT)) \
  FUNC(User32Module, BOOL, SystemParametersInfoW, (UINT, UINT, PVOID, UINT)) \
  FUNC(User32Module, BOOL, AttachThreadInput, (DWORD, DWORD, BOOL)) \
  FUNC(User32Module, BOOL, UnhookWindowsHookEx, (HHOOK)) \
  FUNC(User32Module, BOOL, GetKeyboardState, (BYTE*)) \
  FUNC(User32Module, BOOL, KillTimer, (HWND, UINT_PTR)) \
  FUNC(User32Module, BOOL, EnumDisplaySettingsA, (LPCSTR, DWORD, struct _devicemodeA*)) \
  FUNC(User32Module, BOOL, EnumDisplaySettingsW, (LPCWSTR, DWORD, struct _devicemodeW*)) \
  FUNC(User32Module, BOOL, EnumDisplayMonitors, (HDC, LPCRECT, MONITORENUMPROC, LPARAM)) \
  FUNC(User32Module, BOOL, IsDialogMessageA, (HWND, struct tagMSG*)) \
  FUNC(User32Module, BOOL, IsDialogMessageW, (HWND, struct tagMSG*)) \
  FUNC(User32Module, BOOL, OpenClipboard, (HWND)) \
  FUNC(User32Module, BOOL, CloseClipboard, (void)) \
  FUNC(User32Module, BOOL, EmptyClipboard, (void)) \
  FUNC(User32Module, HANDLE, SetClipboardData, (UINT, HANDLE)) \
  FUNC(User32Module, HANDLE, GetClipboardData, (UINT)) \
  FUNC(User32Module, BOOL, IsClipboardFormatAvailable, (UINT)) \
  FUNC(User32Module, HACCEL, CreateAcceleratorTableA, (struct tagACCEL*, int)) \
  FUNC(User32Module, HACCEL, CreateAcceleratorTableW, (struct tagACCEL*, int)) \
  FUNC(User32Module, BOOL, DestroyAcceleratorTable, (HACCEL)) \
  FUNC(User32Module, int, CopyAcceleratorTableA, (HACCEL, struct tagACCEL*, int)) \
  FUNC(User32Module, int, CopyAcceleratorTableW, (HACCEL, struct tagACCEL*, int)) \
  FUNC(User32Module, BOOL, GetMonitorInfoA, (HMONITOR, struct tagMONITORINFO*)) \
  FUNC(User32Module, BOOL, GetMonitorInfoW, (HMONITOR, struct tagMONITORINFO*)) \
  FUNC(User32Module, DWORD, CharLowerBuffA, (LPSTR, DWORD)) \
  FUNC(User32Module, DWORD, CharLowerBuffW, (LPWSTR, DWORD)) \
  FUNC(User32Module, UINT, GetRawInputDeviceList, (struct tagRAWINPUTDEVICELIST*, PUINT, UINT)) \
  FUNC(User32Module, UINT, GetRawInputDeviceInfoA, (HANDLE, UINT, LPVOID, PUINT)) \
  FUNC(User32Module, BOOL, CloseTouchInputHandle, (HTOUCHINPUT)) \
  FUNC(User32Module, BOOL, GetTouchInputInfo, (HTOUCHINPUT, UINT, struct tagTOUCHINPUT*, int)) \
  FUNC(User32Module, BOOL, IsTouchWindow, (HWND, PULONG)) \
  FUNC(User32Module, BOOL, RegisterTouchWindow, (HWND, ULONG)) \
  FUNC(User32Module, BOOL, UnregisterTouchWindow, (HWND)) \
  MODULE(Gdi32Module, "gdi32.dll", 0) \
  FUNC(Gdi32Module, HANDLE, AddFontMemResourceEx, (PVOID, DWORD, PVOID, DWORD*)) \
  FUNC(Gdi32Module, BOOL, RemoveFontMemResourceEx, (HANDLE)) \
  FUNC(Gdi32Module, DWORD, GetFontUnicodeRanges, (HDC, struct tagGLYPHSET*)) \
  FUNC(Gdi32Module, int, GetDeviceCaps, (HDC, int)) \
  FUNC(Gdi32Module, int, EnumFontFamiliesExA, (HDC, struct tagLOGFONTA*, FONTENUMPROCA, LPARAM, DWORD)) \
  FUNC(Gdi32Module, int, EnumFontFamiliesExW, (HDC, struct tagLOGFONTW*, FONTENUMPROCW, LPARAM, DWORD)) \
  FUNC(Gdi32Module, HFONT, CreateFontA, (int, int, int, int, int, DWORD, DWORD, DWORD, DWORD, DWORD, DWORD, DWORD, DWORD, LPCSTR)) \
  FUNC(Gdi32Module, HFONT, CreateFontW, (int, int, int, int, int, DWORD, DWORD, DWORD, DWORD, DWORD, DWORD, DWORD, DWORD, LPCWSTR)) \
  FUNC(Gdi32Module, BOOL, GetTextMetricsA, (HDC, struct tagTEXTMETRICA*)) \
  FUNC(Gdi32Module, BOOL, GetTextMetricsW, (HDC, struct tagTEXTMETRICW*)) \
  FUNC(Gdi32Module, BOOL, GetTextExtentPoint32A, (HDC, LPCSTR, int, LPSIZE)) \
  FUNC(Gdi32Module, BOOL, GetTextExtentPoint32W, (HDC, LPCWSTR, int, LPSIZE)) \
  FUNC(Gdi32Module, DWORD, GetCharacterPlacementA, (HDC, LPCSTR, int, int, struct tagGCP_RESULTSA*, DWORD)) \
  FUNC(Gdi32Module, DWORD, GetCharacterPlacementW, (HDC, LPCWSTR, int, int, struct tagGCP_RESULTSW*, DWORD)) \
  FUNC(Gdi32Module, DWORD, GetGlyphOutlineA, (HDC, UINT, UINT, struct _GLYPHMETRICS*, DWORD, LPVOID, const struct _MAT2*)) \
  FUNC(Gdi32Module, DWORD, GetGlyphOutlineW, (HDC, UINT, UINT, struct _GLYPHMETRICS*, DWORD, LPVOID, const struct _MAT2*)) \
  FUNC(Gdi32Module, BOOL, TextOutA, (HDC, int, int, LPCSTR, int)) \
  FUNC(Gdi32Module, BOOL, TextOutW, (HDC, int, int, LPCWSTR, int)) \
  FUNC(Gdi32Module, COLORREF, SetTextColor, (HDC, COLORREF)) \
  FUNC(Gdi32Module, COLORREF, SetBkColor, (HDC, COLORREF)) \
  FUNC(Gdi32Module, int, SetBkMode, (HDC, int)) \
  FUNC(Gdi32Module, HDC, CreateCompatibleDC, (HDC)) \
  FUNC(Gdi32Module, HDC, CreateDCA, (LPCSTR, LPCSTR, LPCSTR, const struct _devicemodeA*)) \
  FUNC(Gdi32Module, HDC, CreateDCW, (LPCWSTR, LPCWSTR, LPCWSTR, const struct _devicemodeW*)) \
  FUNC(Gdi32Module, int, GetObjectA, (HANDLE, int, LPVOID)) \
  FUNC(Gdi32Module, int, GetObjectW, (HANDLE, int, LPVOID)) \
  FUNC(Gdi32Module, HGDIOBJ, GetStockObject, (int)) \
  FUNC(Gdi32Module, HGDIOBJ, SelectObject, (HDC, HGDIOBJ)) \
  FUNC(Gdi32Module, BOOL, DeleteObject, (HGDIOBJ)) \
  FUNC(Gdi32Module, BOOL, DeleteDC, (HDC)) \
  FUNC(Gdi32Module, HBRUSH, CreateSolidBrush, (COLORREF)) \
  FUNC(Gdi32Module, BOOL, Rectangle, (HDC, int, int, int, int)) \
  FUNC(Gdi32Module, BOOL, BitBlt, (HDC, int, int, int, int, HDC, int, int, DWORD)) \
  FUNC(Gdi32Module, HBITMAP, CreateDIBSection, (HDC, const struct tagBITMAPINFO*, UINT, void**, HANDLE, DWORD)) \
  FUNC(Gdi32Module, int, StretchDIBits, (HDC, int, int, int, int, int, int, int, int, const void*, const struct tagBITMAPINFO*, UINT, DWORD)) \
  FUNC(Gdi32Module, int, SetDIBitsToDevice, (HDC, int, int, DWORD, DWORD, int, int, UINT, UINT, const void*, const struct tagBITMAPINFO*, UINT)) \
  FUNC(Gdi32Module, HRGN, CreateRectRgn, (int, int, int, int)) \
  FUNC(Gdi32Module, int, CombineRgn, (HRGN, HRGN, HRGN, int)) \
  FUNC(Gdi32Module, DWORD, GetKerningPairsW, (HDC, DWORD, struct tagKERNINGPAIR*)) \
  MODULE(Advapi32Module, "advapi32.dll", 0) \
  FUNC(Advapi32Module, LSTATUS, RegOpenKeyA, (HKEY, LPCSTR, HKEY*)) \
  FUNC(Advapi32Module, LSTATUS, RegOpenKeyW, (HKEY, LPCWSTR, HKEY*)) \
  FUNC(Advapi32Module, LSTATUS, RegEnumKeyA, (HKEY, DWORD, LPSTR, DWORD)) \
  FUNC(Advapi32Module, LSTATUS, RegEnumKeyW, (HKEY, DWORD, LPWSTR, DWORD)) \
  FUNC(Advapi32Module, LSTATUS, RegOpenKeyExA, (HKEY, LPCSTR, DWORD, REGSAM, HKEY*)) \
  FUNC(Advapi32Module, LSTATUS, RegOpenKeyExW, (HKEY, LPCWSTR, DWORD, REGSAM, HKEY*)) \
  FUNC(Advapi32Module, LSTATUS, RegQueryValueExA, (HKEY, LPCSTR, LPDWORD, LPDWORD, LPBYTE, LPDWORD)) \
  FUNC(Advapi32Module, LSTATUS, RegQueryValueExW, (HKEY, LPCWSTR, LPDWORD, LPDWORD, LPBYTE, LPDWORD)) \
  MODULE(Shell32Module, "shell32.dll", 0) \
  FUNC(Shell32Module, UINT, DragQueryFileA, (HDROP, UINT, LPSTR, UINT)) \
  FUNC(Shell32Module, UINT, DragQueryFileW, (HDROP, UINT, LPWSTR, UINT)) \
  FUNC(Shell32Module, void, DragFinish, (HDROP)) \
  FUNC(Shell32Module, void, DragAcceptFiles, (HWND, BOOL)) \
  MODULE(NtdllModule, "ntdll.dll", 0) \
  FUNC(NtdllModule, LONG, RtlGetVersion, (struct _OSVERSIONINFOW*)) \
  MODULE(MfplatModule, "Mfplat.dll", 0) \
  FUNC(MfplatModule, HRESULT, MFStartup, (ULONG, DWORD)) \
  FUNC(MfplatModule, HRESULT, MFShutdown, (void)) \
  FUNC(MfplatModule, HRESULT, MFCreateMediaType, (struct IMFMediaType**)) \
  FUNC(MfplatModule, HRESULT, MFCreateWaveFormatExFromMFMediaType, (struct IMFMediaType*, struct tWAVEFORMATEX**, UINT32*, UINT32)) \
  FUNC(MfplatModule, HRESULT, MFCreateAttributes, (struct IMFAttributes**, UINT32)) \
  FUNC(MfplatModule, HRESULT, MFCreateAsyncResult, (struct IUnknown*, struct IMFAsyncCallback*, struct IUnknown*, struct IMFAsyncResult**)) \
  FUNC(MfplatModule, HRESULT, MFInvokeCallback, (struct IMFAsyncResult*)) \
  MODULE(MfreadwriteModule, "Mfreadwrite.dll", 0) \
  FUNC(MfreadwriteModule, HRESULT, MFCreateSourceReaderFromURL, (LPCWSTR, struct IMFAttributes*, struct IMFSourceReader**)) \
  FUNC(MfreadwriteModule, HRESULT, MFCreateSourceReaderFromByteStream, (struct IMFByteStream*, struct IMFAttributes*, struct IMFSourceReader**)) \
  MODULE(PropsysModule, "Propsys.dll", 0) \
  FUNC(PropsysModule, HRESULT, PropVariantToInt64, (const struct tagPROPVARIANT&, LONGLONG*)) \
  MODULE(Usp10Module, "usp10.dll", 0) \
  FUNC(Usp10Module, HRESULT, ScriptItemize, (const WCHAR*, int, int, const struct tag_SCRIPT_CONTROL*, const struct tag_SCRIPT_STATE*, struct tag_SCRIPT_ITEM*, int*)) \
  FUNC(Usp10Module, HRESULT, ScriptShape, (HDC, void**, const WCHAR*, int, int, struct tag_SCRIPT_ANALYSIS*, WORD*, WORD*, struct tag_SCRIPT_VISATTR*, int*)) \
  MODULE(ShcoreModule, "shcore.dll", 0) \
  FUNC(ShcoreModule, HRESULT, SetProcessDpiAwareness, (int)) \
  FUNC(ShcoreModule, HRESULT, GetProcessDpiAwareness, (HANDLE, int*)) \
  FUNC(ShcoreModule, HRESULT, GetDpiForMonitor, (HMONITOR, int, UINT*, UINT*)) \
  MODULE(DwmapiModule, "dwmapi.dll", 0) \
  FUNC(DwmapiModule, HRESULT, DwmEnableComposition, (UINT)) \
  FUNC(DwmapiModule, HRESULT, DwmGetWindowAttribute, (HWND, DWORD, PVOID, DWORD)) \

  /* end */

#define VZ_WINAPI_DECLARE_MODULE(member, name, fetch) HMODULE member;
// FUNC(User32Module, BOOL, IsWindow, (HWND)) becomes BOOL(WINAPI* IsWindow) (HWND); a function
// pointer member. The parameter list carries its own parentheses so that its commas stay within
// one macro argument. The module argument is dropped here. WINAPI must stay: on 32-bit x86 a
// pointer with another calling convention would unbalance the stack at the call.
#define VZ_WINAPI_DECLARE_FUNC(module, result, name, params) result(WINAPI* name) params;

// Expanding the table here gives a handle member followed by the pointers of its library, in table
// order. With 19 handles and 361 entries that is 380 pointers, 3040 bytes in a 64-bit build, then
// the two ints: 3048. Adding or moving a table row shifts the members after it, so code using this
// struct must be rebuilt together. Each name becomes a member, so a repeated one fails to compile;
// that is why the second ole32 handle is called Ole32Module2.
struct WINAPI_DATA {
  VZ_WINAPI_TABLE(VZ_WINAPI_DECLARE_MODULE, VZ_WINAPI_DECLARE_FUNC)
  int LoadedFlag;        // the table is loaded
  // Chooses between W and A in the wrappers. A W entry that isn't null proves too little, because
  // old Windows versions export many W functions as stubs that merely fail; hence a real call is
  // made as the test. The value is settled by WinAPI_Load, so a wrapper needs the table loaded
  // before its choice means anything.
  int UnicodeAvailable;  // GetCurrentDirectoryW answered; kept across unloads
};

#undef VZ_WINAPI_DECLARE_MODULE
#undef VZ_WINAPI_DECLARE_FUNC

// Counts MODULE rows, not distinct libraries: 18 libraries plus the second ole32 row give 19. It
// is written by hand and nothing in this header checks it, so it changes together with the table.
constexpr int WINAPI_MODULE_NUM = 19;
// Counts FUNC rows, with the A and W forms counted separately. In table order the modules hold 24
// + 11 + 15 + 90 + 7 + 4 + 1 + 2 + 138 + 39 + 8 + 4 + 1 + 7 + 2 + 1 + 2 + 3 + 2 = 361. A new row
// has to raise this number as well.
constexpr int WINAPI_FUNCTION_NUM = 361;

// The one shared table; functions without text are called straight through it, as in
// WinAPIData.IsWindow(window). Load it first, since an entry is null before that and again after
// WinAPI_Unload. Don't keep copies of its pointers across an unload: they would point into a
// library that may be gone.
extern WINAPI_DATA WinAPIData;

// 0 at once when loaded; else loads every library still missing and fetches its functions, runs
// the Unicode test and sets the loaded flag. Never fails.
int WinAPI_Load();
// Frees every loaded library and clears its entries; clears the loaded flag. 0.
int WinAPI_Unload();
// The first-use rule: when the table is not loaded, WinAPI_Load and then, when present,
// SetProcessDpiAwareness(1). Every operation that may run before the library started calls it.
int WinAPI_LoadOnFirstUse();
// A function outside the table, fetched by name from ntdll's module: the platform layer on a
// system that is no Windows serves its own there ("HostDescribeW"); null where there is none.
void* WinAPI_GetNtdllFunction(const char* name);

// W-with-A-fallback wrappers: the W function when the Unicode API is available, else the A
// function with text converted from the wide format to the char format (and back for text the A
// function returns).
DWORD WinAPI_CharLowerBuff(LPWSTR text, DWORD length);
// Three strings and a mode record depend on the character width, so the fallback has more to
// convert than text alone. A device context made this way is released with DeleteDC, not
// ReleaseDC.
HDC WinAPI_CreateDC(LPCWSTR driver, LPCWSTR device, LPCWSTR output, const struct _devicemodeW* mode);
// Failure is INVALID_HANDLE_VALUE, not null, so a null test would take a failed open for a good
// handle. The caller closes the result with the table's CloseHandle.
HANDLE WinAPI_CreateFile(LPCWSTR fileName, DWORD access, DWORD shareMode, struct _SECURITY_ATTRIBUTES* security,
                         DWORD creation, DWORD flags, HANDLE templateFile);
// The sign of height matters: a positive value asks for a cell height, a negative one for a
// character height, so 20 and -20 usually give different sizes. The result is a GDI object the
// caller frees with DeleteObject, after selecting it out of its device context.
HFONT WinAPI_CreateFont(int height, int width, int escapement, int orientation, int weight, DWORD italic,
                        DWORD underline, DWORD strikeOut, DWORD charSet, DWORD outPrecision, DWORD clipPrecision,
                        DWORD quality, DWORD pitchAndFamily, LPCWSTR faceName);
// className may be a class atom instead of text: a value below 0x10000 in the pointer, which must
// not be read or converted as a string. The window procedure already runs during this call, before
// the handle is returned, so state it needs has to be reachable through param.
HWND WinAPI_CreateWindowEx(DWORD exStyle, LPCWSTR className, LPCWSTR windowName, DWORD style, int x, int y,
                           int width, int height, HWND parent, HMENU menu, HINSTANCE instance, LPVOID param);
// Should follow the same A or W choice as the class registration and the message loop. Text
// messages carry pointers in lParam, and the wrong family would read wide text as char text or the
// reverse.
LRESULT WinAPI_DefWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
BOOL WinAPI_DeleteFile(LPCWSTR fileName);
// Returns what the window procedure returned, which a message loop normally ignores. Character
// messages are produced by TranslateMessage, so that call comes before this one.
LRESULT WinAPI_DispatchMessage(const MSG* message);
// Index 0xFFFFFFFF returns the number of dropped files instead of a name. With a null buffer the
// result is the length without the terminator: a 10-character path needs a length of 11. After the
// last name, DragFinish frees the drop handle.
UINT WinAPI_DragQueryFile(HDROP drop, UINT index, LPWSTR fileName, UINT length);
// Enumerates by index: start at 0 and go up until the call returns 0. The size field of the record
// must be set before the call.
BOOL WinAPI_EnumDisplayDevices(LPCWSTR device, DWORD index, struct _DISPLAY_DEVICEW* displayDevice, DWORD flags);
// modeNum counts from 0 until the call fails, while the special values at the top of the DWORD
// range ask for the current or the stored mode. A null device means the display the calling thread
// runs on.
BOOL WinAPI_EnumDisplaySettings(LPCWSTR device, DWORD modeNum, struct _devicemodeW* mode);
// The caller's callback expects W records, so the A function can't be given it directly; a
// fallback needs a callback of its own between the two. The result is the last value the callback
// returned, so a callback that stops with 0 makes this 0 too.
int WinAPI_EnumFontFamiliesEx(HDC dc, struct tagLOGFONTW* logFont, FONTENUMPROCW proc, LPARAM lParam, DWORD flags);
// Reports failure as INVALID_HANDLE_VALUE, not null. On success findData already holds the first
// match, so a loop handles that one before asking for the next. The handle is ended with
// FindClose, not CloseHandle.
HANDLE WinAPI_FindFirstFile(LPCWSTR fileName, struct _WIN32_FIND_DATAW* findData);
// Takes the handle from WinAPI_FindFirstFile; both wrappers choose by the same flag, so a search
// stays in one family. A 0 result means either the end of the matches or an error, and
// GetLastError tells which.
BOOL WinAPI_FindNextFile(HANDLE find, struct _WIN32_FIND_DATAW* findData);
// A null className or windowName matches whatever the window has there, and className may be an
// atom rather than text. The returned window can belong to another process and can vanish at a
// moment the caller doesn't control.
HWND WinAPI_FindWindow(LPCWSTR className, LPCWSTR windowName);
// The results record holds pointers to arrays supplied by the caller, with a count of their
// elements. On the A path the entries refer to char text, whose count can differ from the wide one
// when a character takes two bytes.
DWORD WinAPI_GetCharacterPlacement(HDC dc, LPCWSTR text, int count, int maxExtent,
                                   struct tagGCP_RESULTSW* results, DWORD flags);
// Returns the characters written without the terminator when the buffer suffices, otherwise the
// size needed with it. For "C:\ab" that is 5 on success, or 6 when the buffer is too small, so a
// result not below bufferLength means nothing usable was written.
DWORD WinAPI_GetCurrentDirectory(DWORD bufferLength, LPWSTR buffer);
// Used in two steps: with a null buffer and size 0 it returns the bytes needed, then a second call
// fills the buffer. A size of 0 can be valid, as for a space with no outline, while failure is
// GDI_ERROR. The character is a wide code for the W function but a code page value for the A
// function.
DWORD WinAPI_GetGlyphOutline(HDC dc, UINT character, UINT format, struct _GLYPHMETRICS* metrics, DWORD bufferSize,
                             LPVOID buffer, const struct _MAT2* matrix);
// Both the size field and the mask of wanted fields are input. For item text the record also
// carries a buffer and its length in characters, and the call overwrites that length, so it must
// be set again before the record is reused.
BOOL WinAPI_GetMenuItemInfo(HMENU menu, UINT item, BOOL byPosition, struct tagMENUITEMINFOW* info);
// A null name gives the module of the running program. The handle adds no reference to the module,
// so it must not be passed to FreeLibrary, and it becomes stale if the module is unloaded.
HMODULE WinAPI_GetModuleHandle(LPCWSTR moduleName);
// The size field has to be set first, because it tells the function whether the plain or the
// extended record was passed. Only the extended one contains text, the device name.
BOOL WinAPI_GetMonitorInfo(HMONITOR monitor, struct tagMONITORINFO* info);
// The output has no length parameter, so tempFileName needs room for MAX_PATH characters. With
// unique 0 the function picks a free name and also creates the empty file, which the caller must
// delete later; with another value it merely builds the name.
UINT WinAPI_GetTempFileName(LPCWSTR path, LPCWSTR prefix, UINT unique, LPWSTR tempFileName);
// Follows the same length rule as WinAPI_GetCurrentDirectory: characters without the terminator on
// success, the needed size with it when the buffer is too small. The path ends in a backslash, so
// a file name can be appended directly.
DWORD WinAPI_GetTempPath(DWORD bufferLength, LPWSTR buffer);
// length counts characters, not bytes, and no terminator is needed. After conversion the char
// count can be larger: one wide character that becomes two bytes makes a length of 1 into 2 for
// the A function.
BOOL WinAPI_GetTextExtentPoint32(HDC dc, LPCWSTR text, int length, LPSIZE size);
BOOL WinAPI_GetTextMetrics(HDC dc, struct tagTEXTMETRICW* metrics);
// The size field must be filled in beforehand. Newer Windows versions may report an older version
// here to programs whose manifest doesn't name them; RtlGetVersion in the table takes the same
// record.
BOOL WinAPI_GetVersionEx(struct _OSVERSIONINFOW* info);
// A LONG is 32 bits, so on 64-bit Windows this suits styles and similar values, not pointers; the
// table's GetWindowLongPtr entries serve those. A stored value may itself be 0, so 0 alone doesn't
// prove failure.
LONG WinAPI_GetWindowLong(HWND window, int index);
// Nonzero means the dialog has consumed the message; the loop then skips TranslateMessage and
// DispatchMessage, or the message would be handled twice.
BOOL WinAPI_IsDialogMessage(HWND dialog, MSG* message);
// name may be a resource number held in the pointer, a value below 0x10000, which must be passed
// on as it is and not converted as text. The system's own cursors are loaded with a null instance.
HCURSOR WinAPI_LoadCursor(HINSTANCE instance, LPCWSTR name);
// Follows the same rule for name as WinAPI_LoadCursor: number or text, told apart by the value.
HICON WinAPI_LoadIcon(HINSTANCE instance, LPCWSTR name);
// Returns at once, with 0 when nothing is waiting, so a loop built on it must wait elsewhere or it
// keeps the processor busy. A null window covers the windows of the calling thread and its thread
// messages, and filters of 0 and 0 let messages of all numbers through.
BOOL WinAPI_PeekMessage(MSG* message, HWND window, UINT filterMin, UINT filterMax, UINT remove);
// Queues the message and returns before it is handled, so a pointer in wParam or lParam must still
// be valid later; the address of a local variable would not be.
BOOL WinAPI_PostMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
// Waits until the window procedure has handled the message, even when the window belongs to
// another thread. Two threads sending to each other can therefore block, and holding a lock across
// the call is risky.
LRESULT WinAPI_SendMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
// Returns the previous value and changes the class, so windows of the same class are affected, not
// just this one. The 32-bit value can't carry a 64-bit handle or pointer; the table has
// SetClassLongPtr entries for those.
DWORD WinAPI_SetClassLong(HWND window, int index, LONG value);
// Returns the previous value, which can rightly be 0; to detect an error, clear the last error
// first and read it afterwards. Replacing a window procedure through the A or W form also decides
// in which character format that procedure gets its text.
LONG WinAPI_SetWindowLong(HWND window, int index, LONG value);
// The action decides what pvParam points to and whether uiParam is a size or a value. For actions
// that pass a string or a record with font names, the layout also depends on the A or W choice.
BOOL WinAPI_SystemParametersInfo(UINT action, UINT uiParam, PVOID pvParam, UINT winIni);
// Nonzero means the key became a command message and was dealt with, so the loop must not
// translate or dispatch it again. It belongs before TranslateMessage for that reason.
int WinAPI_TranslateAccelerator(HWND window, HACCEL accelerators, MSG* message);
// Runs a message loop of its own until the user answers, so the program's window procedures and
// timers can be entered while the caller waits here. The result names the chosen button, and 0
// means failure.
int WinAPI_MessageBox(HWND window, LPCWSTR text, LPCWSTR caption, UINT type);
// Adds no line break, so the text has to contain its own.
void WinAPI_OutputDebugString(LPCWSTR text);
// The registry wrappers return an error code, 0 for success, so they can't be tested like a BOOL.
// Indexes run from 0 until the code says no more items. Deleting keys during the run shifts the
// indexes and would skip some.
LSTATUS WinAPI_RegEnumKey(HKEY key, DWORD index, LPWSTR name, DWORD nameLength);
// desired should ask for no more rights than needed, since a key that can be read may refuse write
// access. result is meaningful only when the returned code is 0.
LSTATUS WinAPI_RegOpenKeyEx(HKEY key, LPCWSTR subKey, DWORD options, REGSAM desired, HKEY* result);
LSTATUS WinAPI_RegOpenKey(HKEY key, LPCWSTR subKey, HKEY* result);
// dataSize counts bytes in and out, not characters. The string "abc" with its terminator takes 8
// bytes as wide text but 4 as char text, so the size depends on the path taken for string values.
// Stored strings may lack the terminator, so a reader should bound them by dataSize.
LSTATUS WinAPI_RegQueryValueEx(HKEY key, LPCWSTR valueName, LPDWORD reserved, LPDWORD type, LPBYTE data,
                               LPDWORD dataSize);
// Registering through the A or W function fixes the character format in which the window procedure
// receives text. Registration comes before the first WinAPI_CreateWindowEx of the class. An atom
// of 0 means failure, which includes a name already registered for the instance.
ATOM WinAPI_RegisterClassEx(const struct tagWNDCLASSEXW* windowClass);
// Changes the directory of the whole process, so relative paths used by other threads shift with
// it.
BOOL WinAPI_SetCurrentDirectory(LPCWSTR path);
BOOL WinAPI_SetWindowText(HWND window, LPCWSTR text);
// Draws exactly length characters and needs no terminator. As with WinAPI_GetTextExtentPoint32,
// the A function needs the count of the converted text, not the wide one.
BOOL WinAPI_TextOut(HDC dc, int x, int y, LPCWSTR text, int length);
// Fails while a window of the class still exists, so the windows are destroyed first. className
// may be the atom returned at registration.
BOOL WinAPI_UnregisterClass(LPCWSTR className, HINSTANCE instance);
// The mask must be built beforehand with VerSetConditionMask, fed its own result for each field
// compared, and typeMask must name the same fields. A 0 result can mean the version doesn't match
// or the call failed; GetLastError separates the two.
BOOL WinAPI_VerifyVersionInfo(struct _OSVERSIONINFOEXW* info, DWORD typeMask, DWORDLONG conditionMask);
// Compares by the rules of the user's locale, not by character code, so the order can differ from
// that of wcscmp. Only the sign of the result, or 0, carries meaning.
int WinAPI_lstrcmp(LPCWSTR a, LPCWSTR b);
// No size is passed, so dest must hold the text plus its terminator: "abc" needs 4 wide
// characters.
LPWSTR WinAPI_lstrcpy(LPWSTR dest, LPCWSTR src);
// maxLength includes the terminator: with 4, "abcdef" becomes "abc" plus the ending zero. The cut
// is silent, so a caller who cares has to compare lengths.
LPWSTR WinAPI_lstrcpyn(LPWSTR dest, LPCWSTR src, int maxLength);
// Counts wide characters without the terminator, so "abc" gives 3 while its storage takes 8 bytes.
// A character outside the basic plane counts as 2.
int WinAPI_lstrlen(LPCWSTR text);

// CoCreateInstance; with fromLoaderThread set, run by the main thread for the calling loader
// thread (COM objects live on the thread that initialised COM).
HRESULT WinAPI_CoCreateInstanceAsync(const CLSID* classId, struct IUnknown* outer, DWORD context,
                                     const IID* interfaceId, LPVOID* result, int fromLoaderThread);
// The main thread's half of the call above. It receives nothing but the request, so the class, the
// interface and the place for the result have to travel with it; whatever they point to must stay
// valid until the main thread is done.
int WinAPI_CoCreateInstanceOnMain(ASYNCLOAD_MAIN_REQUEST* request);

}  // namespace VuZor
