// Base utilities: the current formats, string and printf functions in the current char and wide
// formats, 128-bit arithmetic, memory helpers, float math, the sine table and base64 text.
#include "VzBase.h"

#include "VzChar.h"

#include <climits>
#include <cmath>
#include <cstring>

namespace VuZor {

namespace {

// The library-wide format state; zero at load.
struct BASE_FORMAT_STATE {
  // Holds whatever number was passed in, unchecked; 0 stands for not set yet.
  int CharFormat;
  int WideFormat;
  // Normally follows CharFormat through CharSetOf, but Base_SetCharSet can overwrite it on its
  // own.
  int CharSet;
};
BASE_FORMAT_STATE g_formats;


// A format without a case keeps the current char set, and Shift-JIS is used only when none is set
// yet. With UTF-8 current, for example, an unlisted format leaves CHAR_SET_UTF8 in place.
int CharSetOf(int format, int current) {
  switch (format) {
    case CHAR_CODE_FORMAT_SHIFTJIS: return CHAR_SET_SHIFTJIS;
    case CHAR_CODE_FORMAT_UHC: return CHAR_SET_UHC;
    case CHAR_CODE_FORMAT_BIG5: return CHAR_SET_BIG5;
    case CHAR_CODE_FORMAT_GB2312: return CHAR_SET_GB2312;
    case CHAR_CODE_FORMAT_WINDOWS_1252: return CHAR_SET_WINDOWS_1252;
    case CHAR_CODE_FORMAT_ISO_8859_15: return CHAR_SET_ISO_8859_15;
    case CHAR_CODE_FORMAT_UTF8: return CHAR_SET_UTF8;
    default: return current == 0 ? CHAR_SET_SHIFTJIS : current;
  }
}

// The text functions below ask for the format here and not from g_formats, because the stored
// value may still be 0 and the Char_ function puts the default in its place.
inline int CharFormat() { return Char_GetCurrentCharFormat(); }
inline int WideFormat() { return Char_GetCurrentWideFormat(); }

}  // namespace

// ---- Formats ------------------------------------------------------------------------------------

void Base_StoreCharFormat(int format) {
  g_formats.CharFormat = format;
  // The old char set goes in as the fallback, so an unlisted format changes CharFormat alone.
  g_formats.CharSet = CharSetOf(format, g_formats.CharSet);
  // Only an unset wide format is filled in; one chosen earlier through Base_SetWideCharFormat
  // survives a change of the narrow format.
  if (g_formats.WideFormat == 0) g_formats.WideFormat = CHAR_CODE_FORMAT_UTF16LE;
}

int Base_SetCharFormat(int format) {
  Base_StoreCharFormat(format);
  return 0;
}

int Base_SetWideCharFormat(int format) {
  g_formats.WideFormat = format;
  return 0;
}

int Base_SetCharSet(int index) {
  // Holds until Base_StoreCharFormat is next called with a format listed in CharSetOf, which
  // replaces it.
  g_formats.CharSet = index;
  return 0;
}

int Base_GetCharSet() { return g_formats.CharSet; }
int Base_GetCharFormat() { return g_formats.CharFormat; }
int Base_GetWideCharFormat() { return g_formats.WideFormat; }
void Base_ResetFormats() { g_formats = BASE_FORMAT_STATE{}; }

int Base_GetCharBytes(int format, const void* text) { return Char_GetCharBytesAt(text, format); }

// ---- Strings ------------------------------------------------------------------------------------

int Base_StrLen(const char* text) { return Char_StrLen(CharFormat(), text); }
void Base_StrCpy(char* dest, const char* src) { Char_StrCpy(CharFormat(), dest, src); }
void Base_StrCpyS(char* dest, size_t destSize, const char* src) { Char_StrCpyS(CharFormat(), dest, destSize, src); }
void Base_StrCatS(char* dest, size_t destSize, const char* src) { Char_StrCatS(CharFormat(), dest, destSize, src); }
int Base_StrCmp(const char* a, const char* b) { return Char_StrCmp(CharFormat(), a, b); }

int Base_SNPrintf(char* buffer, size_t bufferSize, const char* format, ...) {
  int charFormat = CharFormat();
  // bufferSize is in bytes while Char_VFormat takes a count of code units, hence the division
  // below. With 2-byte units, 65 bytes give room for 32 units. A unit size of 0 or less passes a
  // capacity of 0 and avoids dividing by zero.
  int unit = Char_GetUnitSize(charFormat);
  va_list args;
  va_start(args, format);
  int r = Char_VFormat(charFormat, 0, charFormat, WideFormat(), buffer, unit > 0 ? bufferSize / unit : 0, format, args);
  va_end(args);
  return r;
}

// No size is passed on, so dest must already have room for all of src and its terminator; the S
// variants take a limit in bytes.
void Base_WStrCpy(char16_t* dest, const char16_t* src) { Char_StrCpy(WideFormat(), dest, src); }
void Base_WStrCpyS(char16_t* dest, size_t destSize, const char16_t* src) {
  Char_StrCpyS(WideFormat(), dest, destSize, src);
}
void Base_WStrNCpyS(char16_t* dest, size_t destSize, const char16_t* src, int count) {
  Char_StrNCpyS(WideFormat(), dest, destSize, src, count);
}
void Base_WStrCat(char16_t* dest, const char16_t* src) { Char_StrCat(WideFormat(), dest, src); }
void Base_WStrCatS(char16_t* dest, size_t destSize, const char16_t* src) {
  Char_StrCatS(WideFormat(), dest, destSize, src);
}
int Base_WStrCmp(const char16_t* a, const char16_t* b) { return Char_StrCmp(WideFormat(), a, b); }
int Base_WStrICmp(const char16_t* a, const char16_t* b) { return Char_StrICmp(WideFormat(), a, b); }
const char16_t* Base_WStrChr(const char16_t* text, uint32_t character) {
  return static_cast<const char16_t*>(Char_StrChr(WideFormat(), text, character));
}
const char16_t* Base_WStrStr(const char16_t* text, const char16_t* part) {
  return static_cast<const char16_t*>(Char_StrStr(WideFormat(), text, part));
}
char16_t* Base_WStrUpr(char16_t* text) { return static_cast<char16_t*>(Char_StrUpr(WideFormat(), text)); }

int Base_VWSNPrintf(char16_t* buffer, size_t bufferSize, const char16_t* format, va_list args) {
  // Read once, so the unit size, the format string and the output all go by the same wide format.
  int wideFormat = WideFormat();
  int unit = Char_GetUnitSize(wideFormat);
  return Char_VFormat(wideFormat, 1, CharFormat(), wideFormat, buffer, unit > 0 ? bufferSize / unit : 0, format, args);
}

int Base_WSNPrintf(char16_t* buffer, size_t bufferSize, const char16_t* format, ...) {
  va_list args;
  va_start(args, format);
  // args is used up by this call and may only be ended afterwards, not read again.
  int r = Base_VWSNPrintf(buffer, bufferSize, format, args);
  va_end(args);
  return r;
}

// Takes no buffer size, so the caller must know the longest possible result; Base_WSNPrintf is the
// bounded form.
int Base_WSPrintf(char16_t* buffer, const char16_t* format, ...) {
  int wideFormat = WideFormat();
  va_list args;
  va_start(args, format);
  int r = Char_VSPrintf(wideFormat, 1, CharFormat(), wideFormat, buffer, format, args);
  va_end(args);
  return r;
}

char16_t* Base_WItoA(int value, char16_t* buffer, int radix) {
  return static_cast<char16_t*>(Char_ItoA(WideFormat(), value, buffer, radix));
}

// ---- 128-bit arithmetic -------------------------------------------------------------------------

void Base_Multiply128(uint64_t a, uint64_t b, uint32_t* out) {
  // Splitting into 32-bit halves keeps each partial product within 64 bits, as (2^32 - 1)^2 is
  // below 2^64.
  uint64_t aLow = a & 0xFFFFFFFFu, aHigh = a >> 32;
  uint64_t bLow = b & 0xFFFFFFFFu, bHigh = b >> 32;
  uint64_t ll = aLow * bLow;
  uint64_t lh = aLow * bHigh;
  uint64_t hl = aHigh * bLow;
  uint64_t hh = aHigh * bHigh;
  // Sums three values below 2^32, so it cannot overflow; its low half is word 1 and the rest, at
  // most 2, carries into high. With both factors 2^64 - 1, middle is 0x100000000, so word 1 is 0
  // and 1 is carried, giving the words 1, 0, 0xFFFFFFFE, 0xFFFFFFFF.
  uint64_t middle = (ll >> 32) + (lh & 0xFFFFFFFFu) + (hl & 0xFFFFFFFFu);
  uint64_t high = hh + (lh >> 32) + (hl >> 32) + (middle >> 32);
  out[0] = static_cast<uint32_t>(ll);
  out[1] = static_cast<uint32_t>(middle);
  out[2] = static_cast<uint32_t>(high);
  out[3] = static_cast<uint32_t>(high >> 32);
}

void Base_Divide128(const uint32_t* dividend, uint64_t divisor, uint64_t* out) {
  if (divisor == 0) {  // callers never divide by 0; a defined answer instead of a trap
    *out = 0;
    return;
  }
  // Words 2 and 3 form the upper half. The words 0, 0, 1, 0 are 2^64, which divided by 2 gives
  // 2^63. Once high reaches the divisor the quotient needs more than 64 bits and its top is
  // dropped.
  const uint64_t high = uint64_t(dividend[3]) << 32 | dividend[2];
  const uint64_t low = uint64_t(dividend[1]) << 32 | dividend[0];
  // The clock divides on every read; the compiler's 128-bit division is far quicker than a bit loop.
  const unsigned __int128 quotient = ((static_cast<unsigned __int128>(high) << 64) | low) / divisor;
  *out = static_cast<uint64_t>(quotient);  // the low 64 bits, as callers expect
}

// ---- Memory -------------------------------------------------------------------------------------

void Base_CopyMemory(void* dest, const void* src, size_t size) {
  // The size test lets null pointers through for an empty copy, which memcpy itself does not
  // allow. The ranges must not overlap; Base_MoveMemory is for those that do.
  if (size) memcpy(dest, src, size);
}

void Base_MoveMemory(void* dest, const void* src, size_t size) {
  if (size == 0) return;
  uint8_t* d = static_cast<uint8_t*>(dest);
  const uint8_t* s = static_cast<const uint8_t*>(src);
  // When dest lies above src, copying from the end reads each source byte before it is
  // overwritten. Moving 3 bytes up by one in forward order would repeat the first byte. The other
  // branch runs forward for the mirrored reason.
  if (d >= s) {
    for (size_t i = size; i-- > 0;) d[i] = s[i];
  } else {
    for (size_t i = 0; i < size; ++i) d[i] = s[i];
  }
}

void Base_FillMemory(void* dest, int byte, size_t size) {
  if (size) memset(dest, byte & 0xFF, size);
}

// count is in ints, not bytes, unlike the sizes of the other memory helpers.
void Base_FillInts(int* array, int value, size_t count) {
  for (size_t i = 0; i < count; ++i) array[i] = value;
}

int Base_CompareMemory(const void* first, const void* second, size_t size) {
  const uint8_t* a = static_cast<const uint8_t*>(first);
  const uint8_t* b = static_cast<const uint8_t*>(second);
  for (size_t i = 0; i < size; ++i) {
    // The sign is the reverse of memcmp, so the two cannot be swapped. Bytes compare as unsigned:
    // 0x80 against 0x7F returns -1.
    if (a[i] != b[i]) return a[i] > b[i] ? -1 : 1;
  }
  return 0;
}

// ---- Math ---------------------------------------------------------------------------------------

float Base_SqrtF(float x) { return static_cast<float>(std::sqrt(static_cast<double>(x))); }
float Base_ExpF(float x) { return static_cast<float>(std::exp(static_cast<double>(x))); }
float Base_PowF(float x, float y) { return static_cast<float>(std::pow(static_cast<double>(x), static_cast<double>(y))); }
// There is no clamping, so an argument even slightly outside -1 to 1 gives NaN.
float Base_AcosF(float x) { return static_cast<float>(std::acos(static_cast<double>(x))); }
double Base_Log10(double x) { return std::log10(x); }
double Base_Atan2(double y, double x) { return std::atan2(y, x); }

void Base_SinCosF(float angle, float* sine, float* cosine) {
  double a = angle;
  *sine = static_cast<float>(std::sin(a));
  *cosine = static_cast<float>(std::cos(a));
}

void Base_SinCos(double angle, double* sine, double* cosine) {
  *sine = std::sin(angle);
  *cosine = std::cos(angle);
}

int64_t Base_DoubleToInt64(double value) {
  // Out of range and NaN give the "integer indefinite" value, as the processor's truncation does.
  if (!(value >= -9223372036854775808.0 && value < 9223372036854775808.0)) return INT64_MIN;
  // The cast drops the fraction towards zero, so -2.7 becomes -2; it is defined only because the
  // range was tested first.
  return static_cast<int64_t>(value);
}

namespace {
inline int TruncateToInt(double value) {
  // The bounds are exclusive and one beyond the int range, since the fraction is cut off:
  // 2147483647.9 still gives 2147483647. NaN fails both comparisons and so gives INT_MIN too.
  if (!(value > -2147483649.0 && value < 2147483648.0)) return INT_MIN;
  return static_cast<int>(value);
}
}  // namespace

void Base_DoublesToInts4(const double* values, int* out) {
  for (int i = 0; i < 4; ++i) out[i] = TruncateToInt(values[i]);
}

void Base_FloatsToInts4(const float* values, int* out) {
  // Each float widens to double exactly, so the same range test serves both functions.
  for (int i = 0; i < 4; ++i) out[i] = TruncateToInt(values[i]);
}

// The table is made when it is first read: the library's start no longer computes 65,536 sines
// that a game drawing nothing rotated never reads.
int Base_InitSinTable() { return 0; }

const float* Base_GetSinTable() {
  static const float* const table = [] {
    // Static because its address is returned and stays valid for the rest of the program. The
    // lambda runs once, on the first call, and the language makes other threads wait for it.
    static float sines[65536];
    const float pi = 3.1415927f;
    for (int i = 0; i < 65536; ++i) {
      // Index i stands for i / 65536 of a turn, so entry 16384 is the sine of a quarter turn, 1.
      // The angle is kept in float, so entry 32768 is a tiny negative number and not exactly 0;
      // working in double would change the table's low bits.
      float angle = ((static_cast<float>(i) * pi) * 2.0f) * (1.0f / 65536.0f);
      sines[i] = static_cast<float>(std::sin(static_cast<double>(angle)));
    }
    return sines;
  }();
  return table;
}

// ---- Base64 -------------------------------------------------------------------------------------

namespace {
// Any other character, '=' included, counts as 0 and still takes up a digit place.
inline unsigned Base64Value(uint8_t c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return 0;
}
}  // namespace

int Base_DecodeBase64(const void* text, void* buffer) {
  const uint8_t* in = static_cast<const uint8_t*>(text);
  // A text that ends early reads as zeros from its terminator on, so nothing past it is read.
  size_t pos = 0;
  // Stays set once the terminator is met. When decoding in place, output may later overwrite that
  // zero byte, and testing the byte alone would then start reading again.
  bool ended = false;
  auto next = [&]() -> unsigned {
    if (ended || in[pos] == 0) {
      ended = true;
      return 0;
    }
    return Base64Value(in[pos++]);
  };
  // Six digits carry 36 bits: the 32-bit size, low byte first, and 4 spare bits that are ignored.
  // The data starts on a fresh digit after them.
  unsigned c[6];
  for (unsigned& v : c) v = next();
  // For the prefix "BQAAAA" the digits are 1, 16, 0, 0, 0, 0, so the low byte is 1 << 2 | 16 >> 4
  // = 5 and n is 5.
  uint32_t n = (c[0] << 2 | c[1] >> 4) | ((c[1] << 4 | c[2] >> 2) & 255) << 8 | ((c[2] << 6 | c[3]) & 255) << 16 |
               ((c[4] << 2 | c[5] >> 4) & 255) << 24;
  // Lets a caller ask for the size first. The buffer must hold n bytes, since n and not the text's
  // length decides how much is written.
  if (!buffer) return static_cast<int>(n);
  uint8_t* out = static_cast<uint8_t*>(buffer);
  size_t o = 0;
  // Every group is read before its bytes are written, so decoding over the text itself works.
  for (uint32_t g = 0; g < n / 3; ++g) {
    // Declarators are evaluated left to right, so the digits arrive in text order; calls placed as
    // arguments of one function would have no fixed order.
    unsigned a = next(), b = next(), d = next(), e = next();
    // "TWFu" gives 19, 22, 5, 46 and so the bytes 77, 97, 110. The casts cut off the bits that the
    // previous byte already took.
    out[o++] = static_cast<uint8_t>(a << 2 | b >> 4);
    out[o++] = static_cast<uint8_t>(b << 4 | d >> 2);
    out[o++] = static_cast<uint8_t>(d << 6 | e);
  }
  // A remainder of one byte needs two digits and two bytes need three; padding after them is never
  // read. "TQ" gives 19 and 16, so the byte 77.
  if (n % 3 == 1) {
    unsigned a = next(), b = next();
    out[o++] = static_cast<uint8_t>(a << 2 | b >> 4);
  } else if (n % 3 == 2) {
    unsigned a = next(), b = next(), d = next();
    out[o++] = static_cast<uint8_t>(a << 2 | b >> 4);
    out[o++] = static_cast<uint8_t>(b << 4 | d >> 2);
  }
  // This is the size from the prefix even when the text ended early; the missing digits were
  // decoded as zeros.
  return static_cast<int>(n);
}

}  // namespace VuZor
