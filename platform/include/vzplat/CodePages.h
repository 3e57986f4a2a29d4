// Code-page conversion of the layer: MultiByteToWideChar / WideCharToMultiByte for the code pages
// the library uses (932, 936, 949, 950, 1252, ISO 8859-15 as 28605, UTF-8) with Windows' results,
// and the system code pages taken from the locale.
#pragma once

#include "vzplat/WinTypes.h"

#define CP_ACP 0
#define CP_OEMCP 1
#define CP_MACCP 2
#define CP_THREAD_ACP 3
#define CP_UTF8 65001

#define MB_PRECOMPOSED 0x00000001
#define MB_COMPOSITE 0x00000002
#define MB_USEGLYPHCHARS 0x00000004
#define MB_ERR_INVALID_CHARS 0x00000008

#define WC_COMPOSITECHECK 0x00000200
#define WC_DEFAULTCHAR 0x00000040
#define WC_NO_BEST_FIT_CHARS 0x00000400
#define WC_ERR_INVALID_CHARS 0x00000080

#ifndef ERROR_INVALID_FLAGS
#define ERROR_INVALID_FLAGS 1004u
#endif
#ifndef ERROR_NO_UNICODE_TRANSLATION
#define ERROR_NO_UNICODE_TRANSLATION 1113u
#endif

namespace vzplat {

int WINAPI MultiByteToWideChar(UINT codePage, DWORD flags, LPCSTR multiByte, int multiByteLength,
                               LPWSTR wide, int wideLength);
int WINAPI WideCharToMultiByte(UINT codePage, DWORD flags, LPCWSTR wide, int wideLength,
                               LPSTR multiByte, int multiByteLength, LPCSTR defaultChar,
                               BOOL* usedDefaultChar);
// 932 unless the locale (LC_ALL, LC_CTYPE, LANG) names a language of 936, 949, 950 or 1252, or the
// ISO 8859-15 character set (then 32764, the library's number for it).
UINT WINAPI GetOEMCP();
// 65001 (CP_UTF8): the code page the layer's A functions take, whatever the locale.
UINT WINAPI GetACP();

}  // namespace vzplat
