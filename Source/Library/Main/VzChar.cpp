// Character-code formats: per-format character rules, the lazily built code-page tables and the
// conversion of characters and strings between any two formats.
#include "VzChar.h"

#include "VzBase.h"
#include "VzCharWin.h"

#include <cstring>
#include <mutex>

namespace VuZor {

namespace {

// ---- Format properties --------------------------------------------------------------------------

inline int UnitSizeOf(int format) {
  // The size of one code unit, not of a character. The -1 of the default case also serves callers
  // as the test for an unknown format.
  switch (format) {
    case CHAR_CODE_FORMAT_SHIFTJIS:
    case CHAR_CODE_FORMAT_GB2312:
    case CHAR_CODE_FORMAT_UHC:
    case CHAR_CODE_FORMAT_BIG5:
    case CHAR_CODE_FORMAT_WINDOWS_1252:
    case CHAR_CODE_FORMAT_ISO_8859_15:
    case CHAR_CODE_FORMAT_ASCII:
    case CHAR_CODE_FORMAT_UTF8: return 1;
    case CHAR_CODE_FORMAT_UTF16LE:
    case CHAR_CODE_FORMAT_UTF16BE: return 2;
    case CHAR_CODE_FORMAT_UTF32LE:
    case CHAR_CODE_FORMAT_UTF32BE: return 4;
    default: return -1;
  }
}

// The formats that convert through a table. ASCII is not among them: its codes are passed on by
// number.
inline bool IsCodePage(int format) {
  return format == CHAR_CODE_FORMAT_SHIFTJIS || format == CHAR_CODE_FORMAT_GB2312 || format == CHAR_CODE_FORMAT_UHC ||
         format == CHAR_CODE_FORMAT_BIG5 || format == CHAR_CODE_FORMAT_WINDOWS_1252 ||
         format == CHAR_CODE_FORMAT_ISO_8859_15;
}

inline bool IsDoubleByte(int format) {
  return format == CHAR_CODE_FORMAT_SHIFTJIS || format == CHAR_CODE_FORMAT_GB2312 || format == CHAR_CODE_FORMAT_UHC ||
         format == CHAR_CODE_FORMAT_BIG5;
}

inline bool IsUnicode(int format) {
  return format == CHAR_CODE_FORMAT_UTF16LE || format == CHAR_CODE_FORMAT_UTF16BE ||
         format == CHAR_CODE_FORMAT_UTF32LE || format == CHAR_CODE_FORMAT_UTF32BE || format == CHAR_CODE_FORMAT_UTF8;
}

// The gap from 0xA0 to 0xDF matters: Shift-JIS keeps its single-byte half-width katakana there, so
// those bytes must not swallow the next one.
inline bool IsShiftJisLead(unsigned b) { return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC); }

// Meaningful for the double-byte formats only. Outside Shift-JIS each byte from 0x80 up counts as
// a lead byte.
inline bool IsLeadByte(int format, unsigned b) {
  return format == CHAR_CODE_FORMAT_SHIFTJIS ? IsShiftJisLead(b) : b >= 0x80;
}

// Byte length of a UTF-8 character by its lead byte; 0 for an invalid lead byte.
inline int Utf8Length(unsigned b) {
  // Continuation bytes, 0x80 to 0xBF, cannot start a character and give 0. Lengths 5 and 6 belong
  // to the older, wider form of UTF-8, which reaches 0x7FFFFFFF.
  if (b < 0x80) return 1;
  if (b < 0xC0) return 0;
  if (b < 0xE0) return 2;
  if (b < 0xF0) return 3;
  if (b < 0xF8) return 4;
  if (b < 0xFC) return 5;
  if (b < 0xFE) return 6;
  return 0;
}

// Assembled from single bytes, so the result does not depend on the byte order of the machine or
// the alignment of the text.
inline uint32_t Load16(const uint8_t* p, bool big) {
  return big ? (uint32_t(p[0]) << 8 | p[1]) : (uint32_t(p[1]) << 8 | p[0]);
}
inline uint32_t Load32(const uint8_t* p, bool big) {
  return big ? (uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3])
             : (uint32_t(p[3]) << 24 | uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0]);
}
inline void Store16(uint8_t* p, uint32_t v, bool big) {
  if (big) { p[0] = uint8_t(v >> 8); p[1] = uint8_t(v); }
  else { p[0] = uint8_t(v); p[1] = uint8_t(v >> 8); }
}
inline void Store32(uint8_t* p, uint32_t v, bool big) {
  if (big) { p[0] = uint8_t(v >> 24); p[1] = uint8_t(v >> 16); p[2] = uint8_t(v >> 8); p[3] = uint8_t(v); }
  else { p[0] = uint8_t(v); p[1] = uint8_t(v >> 8); p[2] = uint8_t(v >> 16); p[3] = uint8_t(v >> 24); }
}

// Reads the unit at index i of a text in a format whose unit size is known.
inline uint32_t UnitAt(const uint8_t* p, int format, size_t i) {
  switch (format) {
    case CHAR_CODE_FORMAT_UTF16LE: return Load16(p + i * 2, false);
    case CHAR_CODE_FORMAT_UTF16BE: return Load16(p + i * 2, true);
    case CHAR_CODE_FORMAT_UTF32LE: return Load32(p + i * 4, false);
    case CHAR_CODE_FORMAT_UTF32BE: return Load32(p + i * 4, true);
    default: return p[i];
  }
}

// ---- Code-page tables ---------------------------------------------------------------------------

CODEPAGE_TABLE g_tables[6];
// Builders take turns; readers test the built flag only, which is set after the last entry.
std::recursive_mutex g_buildLock;

// Gives the slot in g_tables. The six slots match the formats accepted by IsCodePage, so a new
// code page has to be added in both places and the array enlarged.
int TableIndex(int format) {
  switch (format) {
    case CHAR_CODE_FORMAT_SHIFTJIS: return 0;
    case CHAR_CODE_FORMAT_GB2312: return 1;
    case CHAR_CODE_FORMAT_UHC: return 2;
    case CHAR_CODE_FORMAT_BIG5: return 3;
    case CHAR_CODE_FORMAT_WINDOWS_1252: return 4;
    case CHAR_CODE_FORMAT_ISO_8859_15: return 5;
    default: return -1;
  }
}

// Fills both directions by converting each possible code on its own. Entries that are not reached
// stay zero, since the tables have static storage, and zero is what the converters take as "no
// counterpart". The format value itself is passed on as the code page.
void FillFromCodePage(CODEPAGE_TABLE& t, int codePage, bool doubleByte) {
  auto tryCode = [&](const char* text, unsigned code) {
    char16_t out[8];
    int n = CharWin_CodePageToUtf16(codePage, text, out, 8);
    // A double-byte code counts only as one character: a pair that converts into two characters
    // (a single byte that is not really a lead byte, then another) is no double-byte character.
    if (n <= 0 || (code > 0xFF && n != 2)) return;
    t.Forward[code] = out[0];
    // Codes are tried in rising order, so when two of them convert to the same character, the
    // reverse table keeps the higher one.
    t.Reverse[out[0]] = static_cast<uint16_t>(code);
  };
  // A byte that the size rule reads as a lead byte is never read as a character of its own, so it
  // gets no single-byte entry: text written with it could not be read back.
  for (unsigned b = 0; b < 256; ++b) {
    if (doubleByte && IsLeadByte(codePage, b)) continue;
    char text[2] = {static_cast<char>(b), 0};
    tryCode(text, b);
  }
  if (!doubleByte) return;
  for (unsigned code = 256; code < 65536; ++code) {
    // A zero trail byte would end the text: no double-byte code has one.
    if (!IsLeadByte(codePage, code >> 8) || (code & 0xFF) == 0) continue;
    char text[3] = {static_cast<char>(code >> 8), static_cast<char>(code & 0xFF), 0};
    tryCode(text, code);
  }
}

// Builds a table at most once. The acquire load here pairs with the release store at the end: a
// reader that sees Built set also sees all the entries, and takes no lock.
void BuildTable(int format) {
  int index = TableIndex(format);
  if (index < 0) return;
  CODEPAGE_TABLE& t = g_tables[index];
  if (__atomic_load_n(&t.Built, __ATOMIC_ACQUIRE)) return;
  std::lock_guard<std::recursive_mutex> lock(g_buildLock);
  // Tested again under the lock, because another thread may have finished the table while this one
  // waited.
  if (t.Built) return;
  if (format == CHAR_CODE_FORMAT_ISO_8859_15) {
    // ISO 8859-15 is code page 1252 with eight characters replaced.
    BuildTable(CHAR_CODE_FORMAT_WINDOWS_1252);
    const CODEPAGE_TABLE& w = g_tables[TableIndex(CHAR_CODE_FORMAT_WINDOWS_1252)];
    memcpy(t.Forward, w.Forward, sizeof(t.Forward));
    memcpy(t.Reverse, w.Reverse, sizeof(t.Reverse));
    static const uint16_t kReplaced[8][2] = {{0xA4, 0x20AC}, {0xA6, 0x0160}, {0xA8, 0x0161}, {0xB4, 0x017D},
                                             {0xB8, 0x017E}, {0xBC, 0x0152}, {0xBD, 0x0153}, {0xBE, 0x0178}};
    // The euro sign shows the effect: code 0xA4 now reads as 0x20AC, and 0x20AC is written as 0xA4
    // in place of the 0x80 copied from code page 1252.
    for (const auto& r : kReplaced) {
      t.Forward[r[0]] = r[1];
      t.Reverse[r[1]] = r[0];
    }
  } else {
    FillFromCodePage(t, format, IsDoubleByte(format));
  }
  // Must remain the last step. Setting the flag earlier would let readers use a half-filled table.
  __atomic_store_n(&t.Built, 1, __ATOMIC_RELEASE);
}

// Only for formats accepted by IsCodePage; for others the index would be -1.
inline const CODEPAGE_TABLE& Table(int format) {
  BuildTable(format);
  return g_tables[TableIndex(format)];
}

// ---- One character ------------------------------------------------------------------------------

// Decodes the character at p. len gets its byte length (unit size at the terminator, 0 when
// invalid), units the code units it occupies. A character cut short by a zero unit is invalid, so
// no reader ever looks past the terminator.
inline uint32_t ReadChar(const uint8_t* p, int format, int* len, int* units) {
  switch (format) {
    case CHAR_CODE_FORMAT_SHIFTJIS:
    case CHAR_CODE_FORMAT_GB2312:
    case CHAR_CODE_FORMAT_UHC:
    case CHAR_CODE_FORMAT_BIG5: {
      unsigned b = p[0];
      if (b == 0 || !IsLeadByte(format, b)) {
        *len = 1;
        *units = 1;
        return b;
      }
      // A lead byte directly before the terminator leaves the switch and ends as invalid, with
      // length 0.
      if (p[1] == 0) break;
      *len = 2;
      *units = 2;
      // The code is the two bytes with the lead byte on top: 0x82 0xA0 becomes 0x82A0, the same
      // number that indexes the Forward table.
      return b << 8 | p[1];
    }
    case CHAR_CODE_FORMAT_WINDOWS_1252:
    case CHAR_CODE_FORMAT_ISO_8859_15:
    case CHAR_CODE_FORMAT_ASCII:
      *len = 1;
      *units = 1;
      return p[0];
    case CHAR_CODE_FORMAT_UTF16LE:
    case CHAR_CODE_FORMAT_UTF16BE: {
      bool big = format == CHAR_CODE_FORMAT_UTF16BE;
      uint32_t first = Load16(p, big);
      if (first < 0xD800 || first > 0xDBFF) {
        *len = 2;
        *units = 1;
        return first;
      }
      uint32_t second = Load16(p + 2, big);
      if (second == 0) break;
      *len = 4;
      *units = 2;
      // Each surrogate carries ten bits. 0xD83D and 0xDE00 give 0x10000 + 0x3D * 1024 + 0x200 =
      // 0x1F600.
      return 0x10000 + (first & 0x3FF) * 1024 + (second & 0x3FF);
    }
    case CHAR_CODE_FORMAT_UTF32LE:
    case CHAR_CODE_FORMAT_UTF32BE:
      *len = 4;
      *units = 1;
      return Load32(p, format == CHAR_CODE_FORMAT_UTF32BE);
    case CHAR_CODE_FORMAT_UTF8: {
      unsigned b = p[0];
      int n = Utf8Length(b);
      if (n == 0) break;
      if (n == 1) {
        *len = 1;
        *units = 1;
        return b;
      }
      // The mask keeps the payload bits of the lead byte: 0x1F for two bytes, 0x0F for three, 0x07
      // for four. The bytes E3 81 82 yield 3, then 0xC1, then 0x3042.
      uint32_t code = b & (0x7F >> n);
      for (int i = 1; i < n; ++i) {
        if (p[i] == 0) {
          *len = 0;
          *units = 0;
          return 0;
        }
        code = code << 6 | (p[i] & 0x3F);
      }
      *len = n;
      *units = n;
      return code;
    }
    default: break;
  }
  *len = 0;
  *units = 0;
  // Code 0 comes back both here and at the terminator; only the length, 0 here and the unit size
  // there, tells the two apart.
  return 0;
}

// Byte length of code written in format; 0 when it cannot be written.
inline int CodeLength(uint32_t code, int format) {
  switch (format) {
    case CHAR_CODE_FORMAT_SHIFTJIS:
    case CHAR_CODE_FORMAT_GB2312:
    case CHAR_CODE_FORMAT_UHC:
    // Double-byte codes carry their lead byte in the upper half, so a value below 256 is a single
    // byte.
    case CHAR_CODE_FORMAT_BIG5: return code < 256 ? 1 : 2;
    case CHAR_CODE_FORMAT_WINDOWS_1252:
    case CHAR_CODE_FORMAT_ISO_8859_15:
    case CHAR_CODE_FORMAT_ASCII: return 1;
    case CHAR_CODE_FORMAT_UTF16LE:
    // Codes from 0x10000 up need a surrogate pair, and above 0x10FFFF a pair cannot express them.
    case CHAR_CODE_FORMAT_UTF16BE: return code > 0x10FFFF ? 0 : code >= 0x10000 ? 4 : 2;
    case CHAR_CODE_FORMAT_UTF32LE:
    case CHAR_CODE_FORMAT_UTF32BE: return 4;
    case CHAR_CODE_FORMAT_UTF8:
      if (code < 0x80) return 1;
      if (code < 0x800) return 2;
      if (code < 0x10000) return 3;
      if (code <= 0x1FFFFF) return 4;
      if (code <= 0x3FFFFFF) return 5;
      if (code <= 0x7FFFFFFF) return 6;
      return 0;
    default: return 0;
  }
}

// Fills from the last byte back, taking six bits at a time, so that the bits left over go beside
// the length mark in the first byte. For 0x3042 in three bytes that writes 0x82, 0x81 and then
// 0xE0 | 3 = 0xE3.
inline void WriteUtf8(uint8_t* p, uint32_t code, int n) {
  if (n == 1) {
    p[0] = uint8_t(code);
    return;
  }
  static const uint8_t kLeadMark[7] = {0, 0, 0xC0, 0xE0, 0xF0, 0xF8, 0xFC};
  for (int i = n - 1; i > 0; --i) {
    p[i] = uint8_t(0x80 | (code & 0x3F));
    code >>= 6;
  }
  p[0] = uint8_t(kLeadMark[n] | code);
}

// Writes code (n = CodeLength bytes) at p.
inline void WriteChar(uint8_t* p, uint32_t code, int format, int n) {
  switch (format) {
    case CHAR_CODE_FORMAT_SHIFTJIS:
    case CHAR_CODE_FORMAT_GB2312:
    case CHAR_CODE_FORMAT_UHC:
    case CHAR_CODE_FORMAT_BIG5:
      if (n == 1) {
        p[0] = uint8_t(code);
      } else {
        p[0] = uint8_t(code >> 8);
        p[1] = uint8_t(code);
      }
      return;
    case CHAR_CODE_FORMAT_UTF16LE:
    case CHAR_CODE_FORMAT_UTF16BE: {
      bool big = format == CHAR_CODE_FORMAT_UTF16BE;
      if (n == 4) {
        // Splits the code into ten upper and ten lower bits: 0x1F600 gives 0xD83D and 0xDE00. The
        // lower half can skip the subtraction of 0x10000, whose low ten bits are zero.
        Store16(p, 0xD800 + ((code - 0x10000) >> 10), big);
        Store16(p + 2, 0xDC00 + (code & 0x3FF), big);
      } else {
        Store16(p, code, big);
      }
      return;
    }
    case CHAR_CODE_FORMAT_UTF32LE:
    case CHAR_CODE_FORMAT_UTF32BE: Store32(p, code, format == CHAR_CODE_FORMAT_UTF32BE); return;
    case CHAR_CODE_FORMAT_UTF8: WriteUtf8(p, code, n); return;
    default: p[0] = uint8_t(code); return;
  }
}

// ---- Direct routines ----------------------------------------------------------------------------
// One shape for every pair, instantiated per pair so that no per-character dispatch remains.

enum class Enc { ShiftJis, Utf16Le, Utf16Be, Utf32Le, Utf32Be, Utf8, Ascii };

// Ties each Enc value to its format constant and unit size at compile time, so that the templates
// below can drop the branches of other formats.
template <Enc E>
struct Traits;
template <> struct Traits<Enc::ShiftJis> { static constexpr int kFormat = CHAR_CODE_FORMAT_SHIFTJIS; static constexpr int kUnit = 1; };
template <> struct Traits<Enc::Utf16Le> { static constexpr int kFormat = CHAR_CODE_FORMAT_UTF16LE; static constexpr int kUnit = 2; };
template <> struct Traits<Enc::Utf16Be> { static constexpr int kFormat = CHAR_CODE_FORMAT_UTF16BE; static constexpr int kUnit = 2; };
template <> struct Traits<Enc::Utf32Le> { static constexpr int kFormat = CHAR_CODE_FORMAT_UTF32LE; static constexpr int kUnit = 4; };
template <> struct Traits<Enc::Utf32Be> { static constexpr int kFormat = CHAR_CODE_FORMAT_UTF32BE; static constexpr int kUnit = 4; };
template <> struct Traits<Enc::Utf8> { static constexpr int kFormat = CHAR_CODE_FORMAT_UTF8; static constexpr int kUnit = 1; };
template <> struct Traits<Enc::Ascii> { static constexpr int kFormat = CHAR_CODE_FORMAT_ASCII; static constexpr int kUnit = 1; };

// Reads one source character: false at the terminator or an invalid character.
template <Enc S>
inline bool ReadSource(const uint8_t* p, uint32_t* code, int* len, int* units) {
  // Bytes below 0x80 stand for themselves in both formats and are handled here, without the switch
  // in ReadChar.
  if constexpr (S == Enc::ShiftJis || S == Enc::Utf8) {
    unsigned b = p[0];
    if (b < 0x80) {
      if (b == 0) return false;
      *code = b;
      *len = 1;
      *units = 1;
      return true;
    }
  } else if constexpr (S == Enc::Utf16Le) {
    uint32_t u = uint32_t(p[1]) << 8 | p[0];
    // Subtracting 1 folds two tests into one: 0 wraps to the largest value and fails along with
    // everything from 0xD800 up. Those units go to ReadChar, which handles the terminator and
    // surrogates.
    if (u - 1 < 0xD7FF) {  // 1..0xD7FF
      *code = u;
      *len = 2;
      *units = 1;
      return true;
    }
  }
  uint32_t c = ReadChar(p, Traits<S>::kFormat, len, units);
  if (*len == 0) return false;
  if (c == 0 && *len == Traits<S>::kUnit) {
    // A zero unit is the terminator; for UTF-32 that is also the code 0.
    return false;
  }
  *code = c;
  return true;
}

// Converts up to the terminator, an invalid character or srcUnitLimit source units; a negative
// limit means no limit. Returns the bytes written including the terminator, or with a null dest
// the bytes that would be needed. A dest too small for even the terminator gives 0 and is not
// touched.
template <Enc S, Enc D>
int ConvertDirect(const void* src, int srcUnitLimit, void* dest, size_t destSize) {
  constexpr int kTerm = Traits<D>::kUnit;
  constexpr int kDest = Traits<D>::kFormat;
  if (dest && destSize < static_cast<size_t>(kTerm)) return 0;
  const uint16_t* sjisForward = nullptr;
  const uint16_t* sjisReverse = nullptr;
  // Fetched once before the loop, so that the check for a built table is not repeated for each
  // character.
  if constexpr (S == Enc::ShiftJis) sjisForward = Table(CHAR_CODE_FORMAT_SHIFTJIS).Forward;
  if constexpr (D == Enc::ShiftJis) sjisReverse = Table(CHAR_CODE_FORMAT_SHIFTJIS).Reverse;

  const uint8_t* p = static_cast<const uint8_t*>(src);
  uint8_t* out = static_cast<uint8_t*>(dest);
  size_t count = 0;
  // Holding back the terminator's bytes from the start means the final memset has room however the
  // loop ends.
  const size_t limit = dest ? destSize - kTerm : SIZE_MAX;  // bytes available before the terminator
  if constexpr (S == Enc::Utf16Le && (D == Enc::Utf8 || D == Enc::Ascii)) {
    // Text all below 0x80 that fits whole (a path inside an archive, on every open) is each unit's
    // low byte: in loops the compiler can vectorise.
    if (srcUnitLimit < 0 && out) {
      size_t n = 0;
      while (p[2 * n] | p[2 * n + 1]) ++n;
      uint8_t high = 0;
      // Gathers each high byte and the top bit of each low byte; a single unit of 0x80 or more
      // makes the result nonzero. The main loop then does the work from the start, since p has not
      // moved.
      for (size_t i = 0; i < n; ++i) high |= uint8_t(p[2 * i + 1] | (p[2 * i] & 0x80));
      if (!high && n <= limit) {
        for (size_t i = 0; i < n; ++i) out[i] = p[2 * i];
        out[n] = 0;
        // The count includes the terminator: three characters return 4.
        return static_cast<int>(n + kTerm);
      }
    }
  }
  long long consumed = 0;
  for (;;) {
    if (srcUnitLimit >= 0 && consumed >= srcUnitLimit) break;
    uint32_t code;
    int len, units;
    if (!ReadSource<S>(p, &code, &len, &units)) break;
    p += len;
    consumed += units;
    if constexpr (S == Enc::ShiftJis) code = sjisForward[code & 0xFFFF];
    int n;
    if constexpr (D == Enc::ShiftJis) {
      // The reverse table has one entry for each 16-bit value, so higher codes must be dropped
      // before the lookup.
      if (code > 0xFFFF) continue;
      uint32_t mapped = sjisReverse[code];
      // A character that Shift-JIS lacks is left out of the result without a substitute.
      if (mapped == 0) continue;
      code = mapped;
      n = mapped >= 256 ? 2 : 1;
    } else if constexpr (D == Enc::Ascii) {
      // Codes from 128 to 255 also pass and are written as one byte; only what does not fit in a
      // byte is dropped.
      if (code > 255) continue;
      n = 1;
    } else if constexpr (D == Enc::Utf8) {
      if (code < 0x80) n = 1;
      else if ((n = CodeLength(code, kDest)) == 0) continue;
    } else {
      n = CodeLength(code, kDest);
      if (n == 0) continue;
    }
    if (out) {
      // count never exceeds limit, so the subtraction cannot wrap.
      if (static_cast<size_t>(n) > limit - count) continue;  // a later, shorter character may still fit
      if constexpr (D == Enc::Utf8 || D == Enc::Ascii) {
        if (n == 1) out[count] = uint8_t(code);
        else WriteUtf8(out + count, code, n);
      } else {
        WriteChar(out + count, code, kDest, n);
      }
    }
    count += n;
  }
  if (out) memset(out + count, 0, kTerm);
  return static_cast<int>(count + kTerm);
}

// Covers only the formats that have an Enc value. For others ok is cleared and the returned value
// must be ignored.
Enc EncOf(int format, bool* ok) {
  *ok = true;
  switch (format) {
    case CHAR_CODE_FORMAT_SHIFTJIS: return Enc::ShiftJis;
    case CHAR_CODE_FORMAT_UTF16LE: return Enc::Utf16Le;
    case CHAR_CODE_FORMAT_UTF16BE: return Enc::Utf16Be;
    case CHAR_CODE_FORMAT_UTF32LE: return Enc::Utf32Le;
    case CHAR_CODE_FORMAT_UTF32BE: return Enc::Utf32Be;
    case CHAR_CODE_FORMAT_UTF8: return Enc::Utf8;
    case CHAR_CODE_FORMAT_ASCII: return Enc::Ascii;
    default: *ok = false; return Enc::Ascii;
  }
}

typedef int (*DirectRoutine)(const void*, int, void*, size_t);

// Looks up the routine for one pair. Null means that Char_ConvertString has to take the general
// path; that holds for ASCII sources, equal formats and the code pages without an Enc value.
DirectRoutine FindDirect(int srcFormat, int destFormat) {
  bool okS, okD;
  Enc s = EncOf(srcFormat, &okS);
  Enc d = EncOf(destFormat, &okD);
  if (!okS || !okD || s == Enc::Ascii || s == d) return nullptr;
// Expands to one test for each pair in VZ_CHAR_DIRECT_CONVERSIONS. The same list generates the
// functions further down, so a pair added there gets both its routine and its lookup, provided its
// names are Enc values.
#define VZ_CHAR_PICK(S, D) \
  if (s == Enc::S && d == Enc::D) return &Char_Conv##S##To##D;
  VZ_CHAR_DIRECT_CONVERSIONS(VZ_CHAR_PICK)
#undef VZ_CHAR_PICK
  return nullptr;
}

}  // namespace

// Defined outside the unnamed namespace, so these wrappers can be called by name from other source
// files, while the template stays private.
#define VZ_CHAR_DEFINE_CONV(S, D) \
  int Char_Conv##S##To##D(const void* src, int srcUnitLimit, void* dest, size_t destSize) { \
    return ConvertDirect<Enc::S, Enc::D>(src, srcUnitLimit, dest, destSize); \
  }
VZ_CHAR_DIRECT_CONVERSIONS(VZ_CHAR_DEFINE_CONV)
#undef VZ_CHAR_DEFINE_CONV

// ---- Formats ------------------------------------------------------------------------------------

void Char_SetDefaultFormats() {
  // A character set already chosen is kept, and in that case the wide format is not touched
  // either.
  if (Base_GetCharSet() != 0) return;
  Base_SetWideCharFormat(CHAR_CODE_FORMAT_UTF16LE);
  int format = CHAR_CODE_FORMAT_SHIFTJIS;
  int index = CHAR_SET_SHIFTJIS;
  // An OEM code page not listed here leaves the Shift-JIS values set above in place.
  switch (CharWin_GetOEMCP()) {
    case 936: format = CHAR_CODE_FORMAT_GB2312; index = CHAR_SET_GB2312; break;
    case 949: format = CHAR_CODE_FORMAT_UHC; index = CHAR_SET_UHC; break;
    case 950: format = CHAR_CODE_FORMAT_BIG5; index = CHAR_SET_BIG5; break;
    case 1252: format = CHAR_CODE_FORMAT_WINDOWS_1252; index = CHAR_SET_WINDOWS_1252; break;
    case 32764: format = CHAR_CODE_FORMAT_ISO_8859_15; index = CHAR_SET_ISO_8859_15; break;
    default: break;
  }
  Base_SetCharSet(index);
  Base_StoreCharFormat(format);
}

int Char_GetCurrentCharFormat() {
  if (Base_GetCharFormat() == 0) Char_SetDefaultFormats();
  return Base_GetCharFormat();
}

int Char_GetCurrentWideFormat() {
  if (Base_GetWideCharFormat() == 0) Char_SetDefaultFormats();
  // Still needed after the call above, which returns early without setting a wide format when a
  // character set has been chosen.
  if (Base_GetWideCharFormat() == 0) Base_SetWideCharFormat(CHAR_CODE_FORMAT_UTF16LE);
  return Base_GetWideCharFormat();
}

// ---- Single characters --------------------------------------------------------------------------

int Char_GetUnitSize(int format) { return UnitSizeOf(format); }
int Char_GetUnitSizeOf(int format) { return UnitSizeOf(format); }

// Judges by the first unit alone and does not look at what follows. At a lead byte right before
// the terminator it answers 2, where ReadChar reports an invalid character. An invalid UTF-8 lead
// byte or an unknown format gives -1.
int Char_GetCharBytes(const void* text, int format) {
  const uint8_t* p = static_cast<const uint8_t*>(text);
  switch (format) {
    case CHAR_CODE_FORMAT_SHIFTJIS:
    case CHAR_CODE_FORMAT_GB2312:
    case CHAR_CODE_FORMAT_UHC:
    case CHAR_CODE_FORMAT_BIG5: return IsLeadByte(format, p[0]) ? 2 : 1;
    case CHAR_CODE_FORMAT_WINDOWS_1252:
    case CHAR_CODE_FORMAT_ISO_8859_15:
    case CHAR_CODE_FORMAT_ASCII: return 1;
    case CHAR_CODE_FORMAT_UTF16LE:
    case CHAR_CODE_FORMAT_UTF16BE: {
      uint32_t u = Load16(p, format == CHAR_CODE_FORMAT_UTF16BE);
      return (u >= 0xD800 && u <= 0xDBFF) ? 4 : 2;
    }
    case CHAR_CODE_FORMAT_UTF32LE:
    case CHAR_CODE_FORMAT_UTF32BE: return 4;
    case CHAR_CODE_FORMAT_UTF8: {
      int n = Utf8Length(p[0]);
      return n == 0 ? -1 : n;
    }
    default: return -1;
  }
}

int Char_GetCharBytesAt(const void* text, int format) { return Char_GetCharBytes(text, format); }

// byteLength is overwritten but unitCounter is added to, so a caller can keep one running total
// over a whole text. Either pointer may be null.
uint32_t Char_ReadCodeCounted(const void* text, int format, int* byteLength, int* unitCounter) {
  int len, units;
  uint32_t code = ReadChar(static_cast<const uint8_t*>(text), format, &len, &units);
  if (byteLength) *byteLength = len;
  if (unitCounter) *unitCounter += units;
  return code;
}

uint32_t Char_ReadCode(const void* text, int format, int* byteLength) {
  return Char_ReadCodeCounted(text, format, byteLength, nullptr);
}

// Returns the bytes used, or 0 if the code cannot be written or room is too small. With a null
// buffer nothing is written, but room is tested all the same.
int Char_PutCode(uint32_t code, int format, void* buffer, size_t room) {
  int n = CodeLength(code, format);
  if (n == 0 || room < static_cast<size_t>(n)) return 0;
  if (buffer) WriteChar(static_cast<uint8_t*>(buffer), code, format, n);
  return n;
}

int Char_WriteCode(uint32_t code, int format, void* buffer, size_t room) {
  return Char_PutCode(code, format, buffer, room);
}

// As Char_PutCode but without the test for room: the caller must provide enough, which is up to 6
// bytes for UTF-8.
int Char_PutCodeUnbounded(uint32_t code, int format, void* buffer) {
  int n = CodeLength(code, format);
  if (n != 0 && buffer) WriteChar(static_cast<uint8_t*>(buffer), code, format, n);
  return n;
}

// Translates a code between the numberings of two formats; 0 means there is no counterpart. Two
// code pages meet in Unicode: Shift-JIS 0x82A0 becomes 0x3042 and then 0xA4A2 in GB2312.
uint32_t Char_MapCode(uint32_t code, int srcFormat, int destFormat) {
  if (srcFormat == destFormat) return code;
  if (IsCodePage(srcFormat)) {
    if (destFormat == CHAR_CODE_FORMAT_ASCII) return code < 256 ? code : 0;
    if (!IsUnicode(destFormat) && !IsCodePage(destFormat)) return 0;
    // The mask keeps the index inside the table; a code too large for it is then turned into 0 on
    // the next line.
    uint32_t unit = Table(srcFormat).Forward[code & 0xFFFF];
    if (code > 0xFFFF) unit = 0;
    if (IsUnicode(destFormat)) return unit;
    return Table(destFormat).Reverse[unit];
  }
  if (IsUnicode(srcFormat)) {
    if (IsUnicode(destFormat)) return code;
    if (destFormat == CHAR_CODE_FORMAT_ASCII) return code < 256 ? code : 0;
    if (IsCodePage(destFormat)) return code > 0xFFFF ? 0 : Table(destFormat).Reverse[code];
    return 0;
  }
  if (srcFormat == CHAR_CODE_FORMAT_ASCII) return UnitSizeOf(destFormat) > 0 ? code : 0;
  return 0;
}

uint32_t Char_ConvertCode(uint32_t code, int srcFormat, int destFormat) {
  if (IsCodePage(srcFormat)) BuildTable(srcFormat);
  if (IsCodePage(destFormat)) BuildTable(destFormat);
  return Char_MapCode(code, srcFormat, destFormat);
}

// The table belongs to this module and lives as long as the program, so the caller must not free
// it. Null for formats without a table.
const CODEPAGE_TABLE* Char_GetCodePageTable(int format) {
  if (!IsCodePage(format)) return nullptr;
  return &Table(format);
}

// ---- Strings ------------------------------------------------------------------------------------

int Char_ConvertString(const void* src, int srcUnitLimit, int srcFormat, void* dest, size_t destSize,
                       int destFormat) {
  if (IsCodePage(srcFormat)) BuildTable(srcFormat);
  if (IsCodePage(destFormat)) BuildTable(destFormat);

  // Equal formats need no decoding, only a copy of units up to the terminator, the limit or the
  // room available.
  if (srcFormat == destFormat) {
    const int u = UnitSizeOf(srcFormat);
    if (u < 0) return -1;
    if (dest && destSize < static_cast<size_t>(u)) return 0;
    const uint8_t* s = static_cast<const uint8_t*>(src);
    uint8_t* d = static_cast<uint8_t*>(dest);
    // When dest is null and destSize is 0, this wraps to the largest size_t, so measuring is
    // bounded by the text and the limit alone.
    const size_t roomUnits = destSize / u - 1;  // units that leave room for the terminator
    size_t i = 0;
    for (;; ++i) {
      if (srcUnitLimit >= 0 && i >= static_cast<size_t>(srcUnitLimit)) break;
      if (i >= roomUnits) break;
      if (UnitAt(s, srcFormat, i) == 0) break;
    }
    if (d) {
      // memmove lets source and destination overlap, so a text can be copied onto itself or
      // shifted within one buffer.
      memmove(d, s, i * u);
      memset(d + i * u, 0, u);
    }
    return static_cast<int>((i + 1) * u);
  }

  if (UnitSizeOf(srcFormat) < 0 || UnitSizeOf(destFormat) < 0) return 0;

  if (DirectRoutine direct = FindDirect(srcFormat, destFormat)) return direct(src, srcUnitLimit, dest, destSize);

  // General path: character by character through the code-page tables.
  const int term = Char_PutCode(0, destFormat, dest, destSize);
  // The call above has already placed a terminator at the start of dest, and its length serves as
  // the reserve in the loop; 0 means there is no room for even that.
  if (term == 0) return 0;
  const uint8_t* s = static_cast<const uint8_t*>(src);
  uint8_t* d = static_cast<uint8_t*>(dest);
  size_t written = 0;
  int consumed = 0;
  for (;;) {
    if (srcUnitLimit >= 0 && consumed >= srcUnitLimit) break;
    int len;
    uint32_t code = Char_ReadCodeCounted(s, srcFormat, &len, &consumed);
    // Ends at the terminator and at an invalid character alike, since both read as 0.
    if (code == 0) break;
    s += len;
    uint32_t mapped = Char_MapCode(code, srcFormat, destFormat);
    // s has already moved on, so an unmappable character is skipped and the text goes on after it.
    if (mapped == 0) continue;
    int n = Char_PutCode(mapped, destFormat, d ? d + written : nullptr, destSize - written);
    if (n == 0) break;
    // The character may already be in the buffer here, but written is not advanced, so the
    // terminator below overwrites its start. With 4 bytes of room, 2 written and a one-byte
    // terminator, a second two-byte character fits by itself but is given up this way.
    if (d && destSize - written < static_cast<size_t>(n + term)) break;
    written += n;
    if (d && destSize - written <= static_cast<size_t>(term)) break;
  }
  if (d) Char_PutCode(0, destFormat, d + written, destSize - written);
  return static_cast<int>(written + term);
}

// Walks from the start, so the cost grows with index. The result points into text itself.
const void* Char_GetCharPointer(const void* text, int format, int index) {
  if (index < 0) return nullptr;
  const uint8_t* p = static_cast<const uint8_t*>(text);
  for (int i = 0;; ++i) {
    int len, units;
    // Tested before the character is read, so an index equal to the length yields the terminator:
    // for three characters, index 3 points at it and index 4 gives null.
    if (i == index) return p;
    uint32_t code = ReadChar(p, format, &len, &units);
    if (len == 0) return nullptr;
    if (code == 0 && len == UnitSizeOf(format)) return nullptr;
    p += len;
  }
}

// Counts characters, not units, so a surrogate pair or a double-byte character counts once. An
// invalid character ends the count just as the terminator does.
int Char_CountChars(const void* text, int format) {
  const uint8_t* p = static_cast<const uint8_t*>(text);
  int count = 0;
  for (;;) {
    int len, units;
    uint32_t code = ReadChar(p, format, &len, &units);
    if (code == 0) return count;
    p += len;
    ++count;
  }
}

// Writes one 32-bit code for each character plus a closing zero, and returns the size of that in
// bytes: 16 for three characters. No room is passed in, so a caller can use a null codes first to
// learn the size needed.
int Char_DecodeToCodes(const void* text, int format, uint32_t* codes) {
  const uint8_t* p = static_cast<const uint8_t*>(text);
  int count = 0;
  for (;;) {
    // Runs again after each longer character, so ReadChar is called only where a byte of 0x80 or
    // more starts. The test for zero inside stops the outer loop at the terminator.
    if (format == CHAR_CODE_FORMAT_UTF8 && codes) {  // ASCII runs, the common case, byte by byte
      while (*p != 0 && *p < 0x80) codes[count++] = *p++;
      if (*p == 0) break;
    }
    int len, units;
    uint32_t code = ReadChar(p, format, &len, &units);
    if (code == 0) break;
    if (codes) codes[count] = code;
    p += len;
    ++count;
  }
  if (codes) codes[count] = 0;
  return 4 * (count + 1);
}

// ---- Current folder -----------------------------------------------------------------------------

int Char_SetCurrentDirectoryWide(const void* path) {
  char16_t utf16[1024];
  if (Char_ConvertString(path, -1, Char_GetCurrentWideFormat(), utf16, sizeof(utf16), CHAR_CODE_FORMAT_UTF16LE) <= 0)
    return -1;
  return CharWin_SetCurrentDirectory(utf16);
}

// The counterpart of the setter, converting from UTF-16LE to the current wide format. bufferSize
// is in bytes, and the caller's own buffer is returned whatever the conversion reports.
void* Char_GetCurrentDirectoryWide(void* buffer, size_t bufferSize) {
  char16_t utf16[1024];
  CharWin_GetCurrentDirectory(utf16, 1024);
  Char_ConvertString(utf16, -1, CHAR_CODE_FORMAT_UTF16LE, buffer, bufferSize, Char_GetCurrentWideFormat());
  return buffer;
}

}  // namespace VuZor
