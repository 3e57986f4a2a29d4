// The Windows types, constants and records that the media library's Windows-side code is
// written against. Wide text is UTF-16 (char16_t); wchar_t is 32-bit here and never used for it.
#pragma once

#include <cstddef>
#include <cstdint>

#define WINAPI
#define CALLBACK
#define APIENTRY

// Being char16_t, it pairs with u"..." literals; an L"..." literal is wchar_t text and does not
// convert to LPCWSTR.
typedef char16_t WCHAR;
typedef char CHAR;
typedef uint8_t BYTE;
typedef uint16_t WORD;
typedef uint32_t DWORD;
typedef uint64_t DWORD64;
typedef uint64_t ULONGLONG;
typedef int64_t LONGLONG;
// Fixed at 32 bits as on Windows. A native long is 64 bits on LP64 systems and would change the
// layout of records such as RECT.
typedef int32_t LONG;
typedef uint32_t ULONG;
typedef int32_t INT;
typedef uint32_t UINT;
typedef int BOOL;
typedef uint8_t BOOLEAN;
typedef short SHORT;
typedef unsigned short USHORT;
typedef float FLOAT;
typedef intptr_t INT_PTR;
typedef uintptr_t UINT_PTR;
typedef intptr_t LONG_PTR;
typedef uintptr_t ULONG_PTR;
typedef uintptr_t DWORD_PTR;
typedef size_t SIZE_T;
typedef intptr_t SSIZE_T;
typedef void VOID;
typedef void* PVOID;
typedef void* LPVOID;
typedef const void* LPCVOID;
typedef CHAR* LPSTR;
typedef const CHAR* LPCSTR;
typedef WCHAR* LPWSTR;
typedef const WCHAR* LPCWSTR;
typedef DWORD* LPDWORD;
typedef LONG* PLONG;
typedef LONG HRESULT;
// Message parameters are pointer-wide so they can carry a pointer or handle; passing one through a
// LONG or DWORD would cut off its upper half on a 64-bit build.
typedef UINT_PTR WPARAM;
typedef LONG_PTR LPARAM;
typedef LONG_PTR LRESULT;
typedef WORD ATOM;

typedef void* HANDLE;
typedef HANDLE* LPHANDLE;
// The tag structs only give each handle its own pointer type, so passing an HWND where an HDC is
// expected fails to compile. HANDLE is void* and accepts them all.
struct HINSTANCE__;
typedef HINSTANCE__* HINSTANCE;
typedef HINSTANCE HMODULE;
struct HWND__;
typedef HWND__* HWND;
struct HDC__;
typedef HDC__* HDC;
struct HMONITOR__;
typedef HMONITOR__* HMONITOR;
struct HMENU__;
typedef HMENU__* HMENU;
struct HICON__;
typedef HICON__* HICON;
typedef HICON HCURSOR;
struct HBRUSH__;
typedef HBRUSH__* HBRUSH;
struct HFONT__;
typedef HFONT__* HFONT;
typedef HANDLE HGDIOBJ;
typedef HANDLE HGLOBAL;
typedef HANDLE HKEY;
// Carries no real signature: cast it to the function's true type before calling.
typedef intptr_t (*FARPROC)();

#ifndef TRUE
#define TRUE 1
#endif
#ifndef FALSE
#define FALSE 0
#endif
#define MAX_PATH 260
#define INFINITE 0xFFFFFFFFu
// Not null, so a plain null check does not catch it.
#define INVALID_HANDLE_VALUE (reinterpret_cast<HANDLE>(static_cast<intptr_t>(-1)))
#define S_OK ((HRESULT)0)
#define S_FALSE ((HRESULT)1)
// The literal is positive in a 64-bit long; the cast to 32 bits makes it -2147467259, and the sign
// tests below depend on that.
#define E_FAIL ((HRESULT)0x80004005L)
// Tests the sign only, so S_FALSE (1) also counts as success.
#define SUCCEEDED(hr) (((HRESULT)(hr)) >= 0)
#define FAILED(hr) (((HRESULT)(hr)) < 0)

typedef struct tagPOINT {
  LONG x;
  LONG y;
} POINT, *LPPOINT;

typedef struct tagSIZE {
  LONG cx;
  LONG cy;
} SIZE, *LPSIZE;

typedef struct tagRECT {
  LONG left;
  LONG top;
  LONG right;
  LONG bottom;
} RECT, *LPRECT;
typedef const RECT* LPCRECT;

// The low half comes first, which matches a little-endian QuadPart: 0x100000002 reads as HighPart
// 1, LowPart 2.
typedef union _LARGE_INTEGER {
  struct {
    DWORD LowPart;
    LONG HighPart;
  } u;
  LONGLONG QuadPart;
} LARGE_INTEGER;

typedef struct _FILETIME {
  DWORD dwLowDateTime;
  DWORD dwHighDateTime;
} FILETIME, *LPFILETIME;

// The day of the week sits between month and day, which matters to positional initialisers.
typedef struct _SYSTEMTIME {
  WORD wYear;
  WORD wMonth;
  WORD wDayOfWeek;
  WORD wDay;
  WORD wHour;
  WORD wMinute;
  WORD wSecond;
  WORD wMilliseconds;
} SYSTEMTIME, *LPSYSTEMTIME;

typedef struct _GUID {
  uint32_t Data1;
  uint16_t Data2;
  uint16_t Data3;
  uint8_t Data4[8];
} GUID, IID, CLSID;
typedef const GUID& REFGUID;
typedef const IID& REFIID;
typedef const CLSID& REFCLSID;

// More scalar and handle types of the function table's signatures. Redeclaring an identical
// typedef is allowed, so the area headers (WinUser.h, ...) may repeat any of these.
typedef uint32_t UINT32;
typedef uint64_t DWORDLONG;
typedef UINT* PUINT;
typedef ULONG* PULONG;
typedef LONG* LPLONG;
typedef BYTE* LPBYTE;
typedef const CHAR* PCSTR;
typedef DWORD COLORREF;
typedef UINT MMRESULT;
typedef LONG LSTATUS;
typedef DWORD REGSAM;
typedef WCHAR OLECHAR;
typedef OLECHAR* BSTR;
typedef const OLECHAR* LPCOLESTR;
// Unsigned, so a test for < 0 never holds; compare with INVALID_SOCKET.
typedef UINT_PTR SOCKET;
struct HIMC__;
typedef HIMC__* HIMC;
struct HWAVEOUT__;
typedef HWAVEOUT__* HWAVEOUT;
struct HRSRC__;
typedef HRSRC__* HRSRC;
struct HACCEL__;
typedef HACCEL__* HACCEL;
struct HRGN__;
typedef HRGN__* HRGN;
struct HHOOK__;
typedef HHOOK__* HHOOK;
struct HBITMAP__;
typedef HBITMAP__* HBITMAP;
struct HDROP__;
typedef HDROP__* HDROP;
struct HTOUCHINPUT__;
typedef HTOUCHINPUT__* HTOUCHINPUT;

typedef DWORD(WINAPI* LPTHREAD_START_ROUTINE)(LPVOID);
typedef void(CALLBACK* LPTIMECALLBACK)(UINT, UINT, DWORD_PTR, DWORD_PTR, DWORD_PTR);
// Repeated in WinUser.h: the two must stay identical or including both stops compiling.
typedef LRESULT(CALLBACK* WNDPROC)(HWND, UINT, WPARAM, LPARAM);
typedef void(CALLBACK* TIMERPROC)(HWND, UINT, UINT_PTR, DWORD);
typedef BOOL(CALLBACK* MONITORENUMPROC)(HMONITOR, HDC, LPRECT, LPARAM);
