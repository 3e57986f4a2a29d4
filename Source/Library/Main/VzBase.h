// Base utilities: the library's current character-code formats, string and printf functions in the
// current char format (narrow text) or wide format (wide text), 128-bit arithmetic, memory helpers,
// float math wrappers and the sine table, clipboard text and the size-prefixed base64 decoder.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>

namespace VuZor {

// ---- Formats ------------------------------------------------------------------------------------
void Base_StoreCharFormat(int format);
int Base_SetCharFormat(int format);
int Base_SetWideCharFormat(int format);
int Base_SetCharSet(int index);
int Base_GetCharSet();
// The stored values as they are (0 until set); Char_GetCurrentCharFormat applies the defaults.
int Base_GetCharFormat();
int Base_GetWideCharFormat();
// Returns the three format values to their load-time zero (tests start from a clean process state).
void Base_ResetFormats();
int Base_GetCharBytes(int format, const void* text);

// ---- Strings (sizes in bytes) -------------------------------------------------------------------
int Base_StrLen(const char* text);
void Base_StrCpy(char* dest, const char* src);
void Base_StrCpyS(char* dest, size_t destSize, const char* src);
void Base_StrCatS(char* dest, size_t destSize, const char* src);
int Base_StrCmp(const char* a, const char* b);
int Base_SNPrintf(char* buffer, size_t bufferSize, const char* format, ...);

void Base_WStrCpy(char16_t* dest, const char16_t* src);
void Base_WStrCpyS(char16_t* dest, size_t destSize, const char16_t* src);
void Base_WStrNCpyS(char16_t* dest, size_t destSize, const char16_t* src, int count);
void Base_WStrCat(char16_t* dest, const char16_t* src);
void Base_WStrCatS(char16_t* dest, size_t destSize, const char16_t* src);
int Base_WStrCmp(const char16_t* a, const char16_t* b);
int Base_WStrICmp(const char16_t* a, const char16_t* b);
const char16_t* Base_WStrChr(const char16_t* text, uint32_t character);
const char16_t* Base_WStrStr(const char16_t* text, const char16_t* part);
char16_t* Base_WStrUpr(char16_t* text);
int Base_WSNPrintf(char16_t* buffer, size_t bufferSize, const char16_t* format, ...);
int Base_VWSNPrintf(char16_t* buffer, size_t bufferSize, const char16_t* format, va_list args);
int Base_WSPrintf(char16_t* buffer, const char16_t* format, ...);
char16_t* Base_WItoA(int value, char16_t* buffer, int radix);

// ---- 128-bit arithmetic (four 32-bit words, least significant first) ----------------------------
void Base_Multiply128(uint64_t a, uint64_t b, uint32_t* out);
// Low 64 bits of dividend / divisor; the divisor must not be 0.
void Base_Divide128(const uint32_t* dividend, uint64_t divisor, uint64_t* out);

// ---- Memory -------------------------------------------------------------------------------------
void Base_CopyMemory(void* dest, const void* src, size_t size);
void Base_MoveMemory(void* dest, const void* src, size_t size);
void Base_FillMemory(void* dest, int byte, size_t size);
void Base_FillInts(int* array, int value, size_t count);
// -1 when the first differing byte of first is greater, 1 when smaller (callers rely on this sign).
int Base_CompareMemory(const void* first, const void* second, size_t size);

// ---- Math ---------------------------------------------------------------------------------------
float Base_SqrtF(float x);
float Base_ExpF(float x);
float Base_PowF(float x, float y);
float Base_AcosF(float x);
double Base_Log10(double x);
double Base_Atan2(double y, double x);
void Base_SinCosF(float angle, float* sine, float* cosine);
void Base_SinCos(double angle, double* sine, double* cosine);
// Truncation; a value out of range (or NaN) gives the most negative integer, as the processor does.
int64_t Base_DoubleToInt64(double value);
void Base_DoublesToInts4(const double* values, int* out);
void Base_FloatsToInts4(const float* values, int* out);
int Base_InitSinTable();
// The 65536-entry sine table (one full turn), made when first read.
const float* Base_GetSinTable();

// ---- Clipboard (wide text) ----------------------------------------------------------------------
int Base_GetClipboardText(char16_t* buffer);
int Base_SetClipboardText(const char16_t* text);
// Opens a file (path in the system's char form) with the desktop's program for it: 0, or -1.
int Base_OpenWithDefaultProgram(const char* path);

// ---- Hash ---------------------------------------------------------------------------------------
// The SHA-256 of `size` bytes into digest[32]: 0, or -1 when the system offers none.
int Base_Sha256(const void* bytes, size_t size, uint8_t* digest);

// ---- Base64 -------------------------------------------------------------------------------------
// Decodes the size-prefixed base64 text; returns the byte count (null buffer: count only).
// Decoding in place (buffer == text) is allowed.
int Base_DecodeBase64(const void* text, void* buffer);

}  // namespace VuZor
