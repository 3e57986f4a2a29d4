// Format-aware string functions: one set for single-byte, double-byte, UTF-8, UTF-16 and UTF-32
// text. Copies, lengths and plain comparisons work on code units; the character search, the
// case-insensitive comparison and the case changes on whole characters.
#include "VzChar.h"

#include "VzMemory.h"

#include <climits>
#include <cstring>

namespace VuZor {

namespace {

// Builds the value byte by byte, so text needs no alignment and the host's byte order plays no
// part: the bytes 41 00 give 0x41 as UTF-16LE and 0x4100 as UTF-16BE. Any other format lands in
// the default and reads one byte, which is why the public functions here that scan by unit test
// Char_GetUnitSize first. The index i counts units, not characters.
inline uint32_t Unit(const void* text, int format, size_t i) {
  const uint8_t* p = static_cast<const uint8_t*>(text);
  switch (format) {
    case CHAR_CODE_FORMAT_UTF16LE: p += i * 2; return uint32_t(p[1]) << 8 | p[0];
    case CHAR_CODE_FORMAT_UTF16BE: p += i * 2; return uint32_t(p[0]) << 8 | p[1];
    case CHAR_CODE_FORMAT_UTF32LE: p += i * 4; return uint32_t(p[3]) << 24 | uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0];
    case CHAR_CODE_FORMAT_UTF32BE: p += i * 4; return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
    default: return p[i];
  }
}

inline void CopyUnit(void* dest, size_t di, const void* src, size_t si, int u) {
  memcpy(static_cast<uint8_t*>(dest) + di * u, static_cast<const uint8_t*>(src) + si * u, u);
}

inline void ZeroUnit(void* dest, size_t di, int u) { memset(static_cast<uint8_t*>(dest) + di * u, 0, u); }

// Counts units before the zero unit, so a surrogate pair counts as two. A format not listed is
// scanned as bytes rather than rejected; callers check the format beforehand.
inline size_t Length(int format, const void* text) {
  switch (format) {
    case CHAR_CODE_FORMAT_UTF16LE:
    case CHAR_CODE_FORMAT_UTF16BE:
    case CHAR_CODE_FORMAT_UTF32LE:
    case CHAR_CODE_FORMAT_UTF32BE: break;
    default: return strlen(static_cast<const char*>(text));  // byte units: the C library's own scan
  }
  size_t n = 0;
  while (Unit(text, format, n) != 0) ++n;
  return n;
}

// Folds ASCII letters alone. Accented and other letters come back unchanged, so they compare as
// different from their other case.
inline uint32_t FoldUpper(uint32_t c) { return (c >= 'a' && c <= 'z') ? c - 32 : c; }

// Number-parser work area: on the stack up to 4096 bytes, else tracked.
struct WorkArea {
  // As the first member it shares the alignment the struct gets from its pointer, which is enough
  // for the uint32_t codes stored here.
  uint8_t local[4096];
  void* heap = nullptr;
  // Call once per object: a second large request would overwrite heap and lose the first block.
  // The result lives as long as the WorkArea does.
  void* Get(size_t size) {
    if (size <= sizeof(local)) return local;
    heap = VZ_ALLOC("VzChar", size);
    return heap;
  }
  ~WorkArea() {
    if (heap) Memory_Free(heap);
  }
};

// Decodes text and finds the sign and the digits; false when a work area cannot be had.
// digits/count describe the digit run (values 0-9) in text order.
struct ParsedNumber {
  bool negative = false;
  const uint32_t* codes = nullptr;
  size_t first = 0;
  size_t count = 0;
};

// Decodes first so that the scan sees plain codes whatever the format. Leading blanks and one sign
// are skipped and the run ends at the first non-digit: "  -42abc" gives negative, first 3 and
// count 2. Text without digits still returns true, with count 0.
bool ParseNumber(int format, const void* text, WorkArea& work, ParsedNumber* out) {
  // The first call, without a target, only measures; the second one fills the area.
  size_t size = static_cast<size_t>(Char_DecodeToCodes(text, format, nullptr)) + 64;
  uint32_t* codes = static_cast<uint32_t*>(work.Get(size));
  if (!codes) return false;
  Char_DecodeToCodes(text, format, codes);
  size_t i = 0;
  while (codes[i] == ' ' || (codes[i] >= 9 && codes[i] <= 13)) ++i;
  if (codes[i] == '+' || codes[i] == '-') {
    out->negative = codes[i] == '-';
    ++i;
  }
  out->codes = codes;
  out->first = i;
  while (codes[i] >= '0' && codes[i] <= '9') ++i;
  out->count = i - out->first;
  return true;
}

}  // namespace

int Char_StrLen(int format, const void* text) {
  if (Char_GetUnitSize(format) < 0) return 0;
  return static_cast<int>(Length(format, text));
}

// The length is measured before anything is written and memmove copies the terminator along, so
// source and destination may overlap.
void Char_StrCpy(int format, void* dest, const void* src) {
  int u = Char_GetUnitSize(format);
  if (u < 0) return;
  size_t n = Length(format, src);
  memmove(dest, src, (n + 1) * u);
}

// destSize is in bytes. A source that is too long is cut and the result is still terminated.
void Char_StrCpyS(int format, void* dest, size_t destSize, const void* src) {
  int u = Char_GetUnitSize(format);
  if (u < 0 || destSize < static_cast<size_t>(u)) return;
  // One unit is held back for the terminator: 7 bytes of UTF-16 give 7 / 2 - 1 = 2 units of text.
  // The size check above keeps this subtraction from wrapping below zero.
  size_t room = destSize / u - 1;
  size_t i = 0;
  for (; i < room && Unit(src, format, i) != 0; ++i) CopyUnit(dest, i, src, i, u);
  ZeroUnit(dest, i, u);
}

void Char_StrCat(int format, void* dest, const void* src) {
  int u = Char_GetUnitSize(format);
  if (u < 0) return;
  Char_StrCpy(format, static_cast<uint8_t*>(dest) + Length(format, dest) * u, src);
}

void Char_StrCatS(int format, void* dest, size_t destSize, const void* src) {
  int u = Char_GetUnitSize(format);
  if (u < 0 || destSize < static_cast<size_t>(u)) return;
  // Measured only within the buffer: a destination without a terminator there is left alone.
  size_t units = destSize / u;
  size_t n = 0;
  while (n < units && Unit(dest, format, n) != 0) ++n;
  size_t used = n * u;
  // Stops when no terminator was found, or when it already sits in the last unit: with 8 bytes of
  // UTF-16, 3 units of text use 6 bytes, 6 >= 8 - 2, and nothing could be added.
  if (used >= destSize - u) return;
  Char_StrCpyS(format, static_cast<uint8_t*>(dest) + used, destSize - used, src);
}

// Works like strncpy: count is in units and exactly that many are written. "ab" with count 5
// becomes a, b and three zeros, while a source of count units or more gets no terminator.
void Char_StrNCpy(int format, void* dest, const void* src, int count) {
  int u = Char_GetUnitSize(format);
  if (u < 0 || count <= 0) return;
  size_t n = static_cast<size_t>(count);
  size_t i = 0;
  for (; i < n && Unit(src, format, i) != 0; ++i) CopyUnit(dest, i, src, i, u);
  for (; i < n; ++i) ZeroUnit(dest, i, u);
}

void Char_StrNCpyS(int format, void* dest, size_t destSize, const void* src, int count) {
  int u = Char_GetUnitSize(format);
  if (u < 0 || destSize < static_cast<size_t>(u)) return;
  size_t limit = destSize / u;
  // Caps count at the whole units that fit; the INT_MAX step keeps a huge buffer size from
  // overflowing the int.
  if (count > 0 && static_cast<size_t>(count) > limit) count = static_cast<int>(limit < INT_MAX ? limit : INT_MAX);
  Char_StrNCpy(format, dest, src, count);
}

// Orders by unit value, not by character. In UTF-16 a surrogate pair starts at 0xD800 to 0xDBFF
// and so sorts before U+FF21, although its code point is higher.
int Char_StrCmp(int format, const void* a, const void* b) {
  if (Char_GetUnitSize(format) < 0) return 0;
  for (size_t i = 0;; ++i) {
    uint32_t ua = Unit(a, format, i), ub = Unit(b, format, i);
    if (ua != ub) return ua < ub ? -1 : 1;
    if (ua == 0) return 0;
  }
}

// Stops at count units, at the first difference or at a shared terminator; a count of zero or less
// yields 0.
int Char_StrNCmp(int format, const void* a, const void* b, int count) {
  if (Char_GetUnitSize(format) < 0) return 0;
  for (int i = 0; i < count; ++i) {
    uint32_t ua = Unit(a, format, i), ub = Unit(b, format, i);
    if (ua != ub) return ua < ub ? -1 : 1;
    if (ua == 0) return 0;
  }
  return 0;
}

// Holds each unit of a against one byte of b, widened without sign so that bytes from 0x80 up do
// not turn into huge values.
int Char_StrCmpAscii(int format, const void* a, const char* b) {
  if (Char_GetUnitSize(format) < 0) return 0;
  for (size_t i = 0;; ++i) {
    uint32_t ua = Unit(a, format, i), ub = static_cast<uint8_t>(b[i]);
    if (ua != ub) return ua < ub ? -1 : 1;
    if (ua == 0) return 0;
  }
}

int Char_StrICmp(int format, const void* a, const void* b) {
  if (Char_GetUnitSize(format) < 0) return 0;
  const uint8_t* pa = static_cast<const uint8_t*>(a);
  const uint8_t* pb = static_cast<const uint8_t*>(b);
  for (;;) {
    int la, lb;
    uint32_t ca = FoldUpper(Char_ReadCode(pa, format, &la));
    uint32_t cb = FoldUpper(Char_ReadCode(pb, format, &lb));
    if (ca != cb) {
      // When the characters differ, their encoded length decides before their code does, so a
      // one-byte character sorts ahead of a two-byte one. Codes are compared only between equal
      // lengths.
      if (la != lb) return la < lb ? -1 : 1;
      return ca < cb ? -1 : 1;
    }
    if (ca == 0) return 0;
    // Each string steps by its own character, so neither can be led over its terminator.
    pa += la;
    pb += lb;
  }
}

// Steps by whole characters, so a trail byte that happens to equal code is not taken for a match.
// Searching for 0 gives null, unlike strchr, which finds the terminator.
const void* Char_StrChr(int format, const void* text, uint32_t code) {
  if (code == 0 || Char_GetUnitSize(format) < 0) return nullptr;
  const uint8_t* p = static_cast<const uint8_t*>(text);
  for (;;) {
    int len;
    uint32_t c = Char_ReadCode(p, format, &len);
    if (c == 0) return nullptr;
    if (c == code) return p;
    p += len;
  }
}

const void* Char_StrStr(int format, const void* haystack, const void* needle) {
  int u = Char_GetUnitSize(format);
  if (u < 0) return nullptr;
  // An empty needle matches at the start, as with strstr.
  if (Unit(needle, format, 0) == 0) return haystack;
  for (size_t start = 0; Unit(haystack, format, start) != 0; ++start) {
    size_t i = 0;
    for (;; ++i) {
      uint32_t un = Unit(needle, format, i);
      if (un == 0) return static_cast<const uint8_t*>(haystack) + start * u;
      // The haystack's terminator differs from any non-zero needle unit, so this also ends the
      // attempt before it reads past the end.
      if (Unit(haystack, format, start + i) != un) break;
    }
  }
  return nullptr;
}

namespace {
// Changes ASCII letters in place; the text keeps its length, so no room is needed beyond it.
void* ChangeCase(int format, void* text, bool upper) {
  // UTF-16LE, the wide format of paths: a unit outside the surrogates is a whole character, so
  // letters change without decoding; a high surrogate takes the unit after it along, as decoding
  // does (and a pair cut by the terminator ends the text).
  if (format == CHAR_CODE_FORMAT_UTF16LE) {
    const char16_t first = upper ? u'a' : u'A';
    const int shift = upper ? -32 : 32;
    // Without a high surrogate every unit is looked at alone: loops the compiler can vectorise
    // (every file open upper-cases a full path).
    char16_t* const t = static_cast<char16_t*>(text);
    size_t n = 0;
    while (t[n]) ++n;
    uint16_t high = 0;
    // Subtracting 0xD800 in 16 bits wraps lower values to large ones, so a single comparison
    // covers 0xD800 to 0xDBFF. The results are gathered without an early exit to keep the loop
    // free of branches.
    for (size_t i = 0; i < n; ++i) high |= uint16_t(uint16_t(t[i] - 0xD800) < 0x400);
    if (!high) {
      const uint16_t delta = uint16_t(shift);
      for (size_t i = 0; i < n; ++i) {
        const uint16_t c = t[i];
        const uint16_t letter = uint16_t(-uint16_t(uint16_t(c - first) < 26));  // all ones for a letter
        // Adds delta for a letter and 0 for the rest, modulo 65536. Upper-casing 'a': 0x61 +
        // 0xFFE0 = 0x10041, stored as 0x41.
        t[i] = char16_t(c + (delta & letter));
      }
      return text;
    }
    for (char16_t* q = t; *q;) {
      const char16_t c = *q;
      if (c >= 0xD800 && c <= 0xDBFF) {
        if (q[1] == 0) break;
        q += 2;
        continue;
      }
      if (static_cast<char16_t>(c - first) < 26) *q = static_cast<char16_t>(c + shift);
      ++q;
    }
    return text;
  }
  int u = Char_GetUnitSize(format);
  if (u < 0) return text;
  uint8_t* p = static_cast<uint8_t*>(text);
  for (;;) {
    int len;
    uint32_t c = Char_ReadCode(p, format, &len);
    if (c == 0) break;
    // Only characters of one unit are rewritten. Multi-byte ones are stepped over whole, so a
    // trail byte in the letter range stays as it is.
    if (len == u) {
      if (upper && c >= 'a' && c <= 'z') Char_PutCode(c - 32, format, p, u);
      if (!upper && c >= 'A' && c <= 'Z') Char_PutCode(c + 32, format, p, u);
    }
    p += len;
  }
  return text;
}
}  // namespace

void* Char_StrLwr(int format, void* text) { return ChangeCase(format, text, false); }
void* Char_StrUpr(int format, void* text) { return ChangeCase(format, text, true); }

// Null text or text without digits gives 0, a missing work area -1, and a value outside the int
// range the nearer limit.
int Char_AtoI(int format, const void* text) {
  if (!text) return 0;
  WorkArea work;
  ParsedNumber num;
  if (!ParseNumber(format, text, work, &num)) return -1;
  if (num.count == 0) return 0;
  const uint32_t* digits = num.codes + num.first;
  // Summed from the last digit up; saturates as soon as the int range is left.
  const int64_t limit = num.negative ? INT_MIN : INT_MAX;
  int64_t sum = 0;
  // A negative number is summed downwards, so INT_MIN is reached directly without negating a
  // larger positive value.
  int64_t place = num.negative ? -1 : 1;
  for (size_t k = num.count; k-- > 0;) {
    sum += static_cast<int64_t>(digits[k] - '0') * place;
    // The 64-bit sum can pass the limit before it is tested: "2147483650" reaches 2147483650 at
    // its tenth digit and returns 2147483647.
    if (num.negative ? sum <= limit : sum >= limit) return static_cast<int>(limit);
    if (k == 0) break;
    if (place > INT_MAX / 10 || place < INT_MIN / 10) {
      // The next place value is beyond the range: any higher non-zero digit saturates.
      for (size_t j = 0; j < k; ++j)
        if (digits[j] != '0') return static_cast<int>(limit);
      break;
    }
    place *= 10;
  }
  return static_cast<int>(sum);
}

// Unlike Char_AtoI this does not saturate: up to 255 digits, leading zeros included, are taken
// modulo 2^64, so "9223372036854775808" comes back as the lowest int64_t. Unsigned arithmetic
// keeps that wrap well defined.
int64_t Char_AtoI64(int format, const void* text) {
  if (!text) return 0;
  WorkArea work;
  ParsedNumber num;
  if (!ParseNumber(format, text, work, &num)) return -1;
  if (num.count >= 256) return -1;
  uint64_t value = 0;
  for (size_t k = 0; k < num.count; ++k) value = value * 10 + (num.codes[num.first + k] - '0');
  if (num.negative) value = 0 - value;
  return static_cast<int64_t>(value);
}

// The caller's buffer must hold the sign, the digits and a terminator in the given format, since
// no size is passed. A radix outside 2 to 36 writes an empty string.
void* Char_ItoA(int format, int value, void* buffer, int radix) {
  uint8_t* out = static_cast<uint8_t*>(buffer);
  if (Char_GetUnitSize(format) < 0) return buffer;
  if (radix < 2 || radix > 36) {
    Char_PutCodeUnbounded(0, format, out);
    return buffer;
  }
  // Radix 2 needs the most digits, 32 for a 32-bit magnitude; the sign is written separately.
  char digits[33];
  int n = 0;
  // Negating as unsigned also works for INT_MIN, whose magnitude 2147483648 does not fit an int.
  uint32_t magnitude = value < 0 ? 0u - static_cast<uint32_t>(value) : static_cast<uint32_t>(value);
  do {
    uint32_t d = magnitude % radix;
    // 87 is 'a' - 10, so digit 10 becomes 'a'. Digits come out lowest first and are written back
    // in reverse.
    digits[n++] = static_cast<char>(d < 10 ? '0' + d : d + 87);
    magnitude /= radix;
  } while (magnitude != 0);
  // The sign is used in every radix: -255 in radix 16 gives "-ff".
  if (value < 0) out += Char_PutCodeUnbounded('-', format, out);
  while (n > 0) out += Char_PutCodeUnbounded(static_cast<uint8_t>(digits[--n]), format, out);
  Char_PutCodeUnbounded(0, format, out);
  return buffer;
}

CHAR_TO_WIDE_TEXT::CHAR_TO_WIDE_TEXT(const char* text, const char* module) {
  if (!text) return;
  const int charFormat = Char_GetCurrentCharFormat(), wideFormat = Char_GetCurrentWideFormat();
  if (charFormat == wideFormat) {
    // Borrows the caller's text without copying, so that text has to stay alive while this object
    // is used.
    text_ = reinterpret_cast<const char16_t*>(text);
    return;
  }
  const int needed = Char_ConvertString(text, -1, charFormat, nullptr, 0, wideFormat);
  if (needed <= 0) {
    failed_ = true;
    return;
  }
  // Short results stay inside the object, so text_ may point into local_ and is then valid only as
  // long as the object itself.
  void* buffer = local_;
  size_t size = sizeof local_;
  if (needed > static_cast<int>(sizeof local_)) {
    allocated_ = Memory_Alloc(static_cast<size_t>(needed), module, __LINE__);
    if (!allocated_) {
      failed_ = true;
      return;
    }
    buffer = allocated_;
    size = static_cast<size_t>(needed);
  }
  Char_ConvertString(text, -1, charFormat, buffer, size, wideFormat);
  text_ = static_cast<const char16_t*>(buffer);
}

CHAR_TO_WIDE_TEXT::~CHAR_TO_WIDE_TEXT() {
  // Just the block taken here is freed; borrowed text and local_ are left alone.
  if (allocated_) Memory_Free(allocated_);
}

}  // namespace VuZor
