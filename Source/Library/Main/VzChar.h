// Character-code formats: per-format character rules, code-page tables, conversion between any
// two formats, the format-aware string functions and the print and scan engines.
//
// Every text function takes the CHAR_CODE_FORMAT of its strings. Buffer sizes are in bytes unless
// a name says units; counts of characters to copy or compare are in code units of the format.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>

namespace VuZor {

typedef int CHAR_CODE_FORMAT;

// The only formats the library knows; any other number is an unknown format.
enum : int {
  CHAR_CODE_FORMAT_SHIFTJIS = 932,
  CHAR_CODE_FORMAT_GB2312 = 936,
  CHAR_CODE_FORMAT_UHC = 949,
  CHAR_CODE_FORMAT_BIG5 = 950,
  CHAR_CODE_FORMAT_WINDOWS_1252 = 1252,
  CHAR_CODE_FORMAT_ISO_8859_15 = 32764,
  CHAR_CODE_FORMAT_ASCII = 32765,
  CHAR_CODE_FORMAT_UTF16LE = 1200,
  CHAR_CODE_FORMAT_UTF16BE = 1201,
  CHAR_CODE_FORMAT_UTF32LE = 32766,
  CHAR_CODE_FORMAT_UTF32BE = 32767,
  CHAR_CODE_FORMAT_UTF8 = 65001,
};

// Char-set index of the current char format.
enum : int {
  CHAR_SET_SHIFTJIS = 1,
  CHAR_SET_UHC = 2,
  CHAR_SET_BIG5 = 3,
  CHAR_SET_GB2312 = 4,
  CHAR_SET_WINDOWS_1252 = 5,
  CHAR_SET_ISO_8859_15 = 6,
  CHAR_SET_UTF8 = 7,
};

// One code-page table: built lazily from the platform's multibyte conversion, kept for the process.
struct CODEPAGE_TABLE {
  int32_t Built;
  uint16_t Forward[65536];  // code-page code -> UTF-16 unit; 0 = no mapping
  uint16_t Reverse[65536];  // UTF-16 unit -> code-page code; 0 = no mapping
};

// ---- Formats and single characters --------------------------------------------------------------

// Chooses the char and wide formats from the system's OEM code page, once; nothing after a char
// format has been stored.
void Char_SetDefaultFormats();
// The current char / wide format, applying the defaults first when still 0.
int Char_GetCurrentCharFormat();
int Char_GetCurrentWideFormat();

int Char_GetUnitSize(int format);    // 1, 2, 4; -1 for an unknown format
int Char_GetUnitSizeOf(int format);  // public entry
// Byte length of the character at text (1-6); -1 for an invalid UTF-8 lead byte or unknown format.
int Char_GetCharBytes(const void* text, int format);
int Char_GetCharBytesAt(const void* text, int format);

// Decodes the character at text. byteLength (may be null) gets its byte length: the unit size at the
// terminator, 0 for an invalid character or unknown format. unitCounter (may be null) is advanced
// by the code units the character occupies. A character cut by the terminator reads as invalid.
uint32_t Char_ReadCodeCounted(const void* text, int format, int* byteLength, int* unitCounter);
uint32_t Char_ReadCode(const void* text, int format, int* byteLength);

// Writes one character; 0 when it does not fit in room or cannot be written; null buffer measures.
int Char_PutCode(uint32_t code, int format, void* buffer, size_t room);
int Char_WriteCode(uint32_t code, int format, void* buffer, size_t room);
int Char_PutCodeUnbounded(uint32_t code, int format, void* buffer);

// One character between two formats; 0 when it has no equivalent.
uint32_t Char_MapCode(uint32_t code, int srcFormat, int destFormat);
uint32_t Char_ConvertCode(uint32_t code, int srcFormat, int destFormat);

// Converts a string. srcUnitLimit counts source code units; negative = up to the terminator.
// Returns the bytes written including the terminator (with a null dest: the bytes needed); 0 when
// dest cannot hold even the terminator; -1 when both formats are the same unknown format.
int Char_ConvertString(const void* src, int srcUnitLimit, int srcFormat, void* dest, size_t destSize,
                       int destFormat);

// The code-page table of a code page (932, 936, 949, 950, 1252, 32764), built when needed; null for
// other formats.
const CODEPAGE_TABLE* Char_GetCodePageTable(int format);

// Pointer to character number index (the terminator is reachable); null when the string is shorter
// or an invalid character comes first.
const void* Char_GetCharPointer(const void* text, int format, int index);
int Char_CountChars(const void* text, int format);
// Decodes the whole string into 32-bit codes followed by a 0 code; returns 4 x (characters + 1).
// A null array only measures.
int Char_DecodeToCodes(const void* text, int format, uint32_t* codes);

// The process's current folder, as text in the current wide format.
int Char_SetCurrentDirectoryWide(const void* path);
void* Char_GetCurrentDirectoryWide(void* buffer, size_t bufferSize);

// Direct conversion routines: (source, source unit limit, destination, destination size in bytes)
// -> bytes written including the terminator (null destination: bytes needed).
#define VZ_CHAR_DIRECT_CONVERSIONS(X) \
  X(ShiftJis, Utf16Le) X(ShiftJis, Utf16Be) X(ShiftJis, Utf32Le) X(ShiftJis, Utf32Be) X(ShiftJis, Utf8) X(ShiftJis, Ascii) \
  X(Utf16Le, ShiftJis) X(Utf16Le, Utf16Be) X(Utf16Le, Utf32Le) X(Utf16Le, Utf32Be) X(Utf16Le, Utf8) X(Utf16Le, Ascii) \
  X(Utf16Be, ShiftJis) X(Utf16Be, Utf16Le) X(Utf16Be, Utf32Le) X(Utf16Be, Utf32Be) X(Utf16Be, Utf8) X(Utf16Be, Ascii) \
  X(Utf32Le, ShiftJis) X(Utf32Le, Utf16Le) X(Utf32Le, Utf16Be) X(Utf32Le, Utf32Be) X(Utf32Le, Utf8) X(Utf32Le, Ascii) \
  X(Utf32Be, ShiftJis) X(Utf32Be, Utf16Le) X(Utf32Be, Utf16Be) X(Utf32Be, Utf32Le) X(Utf32Be, Utf8) X(Utf32Be, Ascii) \
  X(Utf8, ShiftJis) X(Utf8, Utf16Le) X(Utf8, Utf16Be) X(Utf8, Utf32Le) X(Utf8, Utf32Be) X(Utf8, Ascii)
#define VZ_CHAR_DECLARE_CONV(S, D) int Char_Conv##S##To##D(const void* src, int srcUnitLimit, void* dest, size_t destSize);
VZ_CHAR_DIRECT_CONVERSIONS(VZ_CHAR_DECLARE_CONV)
#undef VZ_CHAR_DECLARE_CONV

// ---- String functions ---------------------------------------------------------------------------

int Char_StrLen(int format, const void* text);  // code units before the terminator
void Char_StrCpy(int format, void* dest, const void* src);
void Char_StrCpyS(int format, void* dest, size_t destSize, const void* src);
void Char_StrCat(int format, void* dest, const void* src);
void Char_StrCatS(int format, void* dest, size_t destSize, const void* src);
void Char_StrNCpy(int format, void* dest, const void* src, int count);
void Char_StrNCpyS(int format, void* dest, size_t destSize, const void* src, int count);
int Char_StrCmp(int format, const void* a, const void* b);
int Char_StrNCmp(int format, const void* a, const void* b, int count);
int Char_StrCmpAscii(int format, const void* a, const char* b);
int Char_StrICmp(int format, const void* a, const void* b);
const void* Char_StrChr(int format, const void* text, uint32_t code);
const void* Char_StrStr(int format, const void* haystack, const void* needle);
void* Char_StrLwr(int format, void* text);
void* Char_StrUpr(int format, void* text);
int Char_AtoI(int format, const void* text);
int64_t Char_AtoI64(int format, const void* text);
// Writes the text of value in radix 2..36 (at most 34 units with the terminator); a radix outside
// that range writes an empty string.
void* Char_ItoA(int format, int value, void* buffer, int radix);

// ---- Print and scan engines ---------------------------------------------------------------------
// outFormat: format of the format text and of the output (print) or input text (scan).
// wideFlag 0 for narrow-text callers, 1 for wide-text callers: c/s take charFormat when 0 and
// wideFormat when 1, C/S the other one.

// bufferUnits counts code units of outFormat. Returns the units written without the terminator;
// 0 when not even the terminator fits; -1 when the work area cannot be allocated.
int Char_VFormat(int outFormat, int wideFlag, int charFormat, int wideFormat, void* buffer,
                 size_t bufferUnits, const void* format, va_list args);
int Char_SNPrintf(int outFormat, int wideFlag, int charFormat, int wideFormat, void* buffer,
                  size_t bufferUnits, const void* format, ...);
int Char_SPrintf(int outFormat, int wideFlag, int charFormat, int wideFormat, void* buffer,
                 const void* format, ...);
int Char_VSPrintf(int outFormat, int wideFlag, int charFormat, int wideFormat, void* buffer,
                  const void* format, va_list args);

// Returns the number of assignments. Every %s, %S and %[ target is followed by its size in bytes
// (a size_t argument); the text is cut at a whole character to fit with its terminator.
int Char_VScanf(int textFormat, int wideFlag, int charFormat, int wideFormat, const void* input,
                const void* format, va_list args);
int Char_SScanf(int textFormat, int wideFlag, int charFormat, int wideFormat, const void* input,
                const void* format, ...);

// A text in the library's char format, as the wide format for a wide body: the text itself when
// the two formats are one, else its conversion, on the stack when short and allocated (tagged with
// the module) when long. Get() is null for a null text and when the allocation failed (Failed()).
class CHAR_TO_WIDE_TEXT {
 public:
  CHAR_TO_WIDE_TEXT(const char* text, const char* module);
  ~CHAR_TO_WIDE_TEXT();
  CHAR_TO_WIDE_TEXT(const CHAR_TO_WIDE_TEXT&) = delete;
  CHAR_TO_WIDE_TEXT& operator=(const CHAR_TO_WIDE_TEXT&) = delete;
  const char16_t* Get() const { return text_; }
  bool Failed() const { return failed_; }

 private:
  alignas(8) char local_[1024];
  void* allocated_ = nullptr;
  const char16_t* text_ = nullptr;
  bool failed_ = false;
};

}  // namespace VuZor
