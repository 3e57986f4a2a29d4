// MultiByteToWideChar / WideCharToMultiByte over iconv, shaped to give Windows' results.
//
// Each code page gets a decode table (code-page code -> UTF-16 unit) and an encode table (unit ->
// code), built once from iconv and then corrected by the table of known differences below. The
// conversions walk the text themselves, so lead bytes, invalid sequences and replacement
// characters follow Windows and not iconv.
#include "vzplat/CodePages.h"

#include "vzplat/WinBase.h"

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <iconv.h>
#include <memory>
#include <mutex>
#include <string>

namespace vzplat {

namespace {

// ---- Where iconv (glibc) and Windows differ ----------------------------------------------------
// Windows' tables win; each line is applied in both directions after the iconv build.
//  - 932: single bytes 0x80, 0xA0, 0xFD-0xFF decode on Windows (to U+0080 and the private-use
//    units U+F8F0-U+F8F3); glibc rejects them.
//  - 936, 949, 950: the single bytes 0x80 and 0xFF decode on Windows (0x80 to U+20AC in 936, to
//    U+0080 in 949 and 950; 0xFF to U+F8F5, U+F8F7, U+F8F8); glibc knows only some of them.
//  - 1252: the five holes 0x81, 0x8D, 0x8F, 0x90, 0x9D decode to the C1 controls U+0081... on
//    Windows, even with MB_ERR_INVALID_CHARS; glibc rejects them.
//  - End-user-defined characters: Windows maps the EUDC rows of 936, 949 and 950 to consecutive
//    private-use units (ranges below); glibc has only 932's rows and 950's rows 0xC6A1-0xC8FE.
//  - Replacement without MB_ERR_INVALID_CHARS: an invalid or unmapped double-byte character
//    becomes the code page's default Unicode character (U+30FB for 932, '?' elsewhere); a lead
//    byte whose next byte is not a trail byte is replaced alone and the next byte is read anew.
//    UTF-8: each maximal invalid subsequence becomes U+FFFD.
//  - WideCharToMultiByte never applies best-fit mappings (Windows does unless
//    WC_NO_BEST_FIT_CHARS is given): a unit without an exact mapping becomes the default
//    character ('?' or the caller's). Surrogates are replaced unit by unit (a pair gives two).
struct SingleOverride {
  UINT codePage;
  uint8_t byte;
  uint16_t unit;
};
const SingleOverride kSingleOverrides[] = {
    {932, 0x80, 0x0080},  {932, 0xA0, 0xF8F0},  {932, 0xFD, 0xF8F1},  {932, 0xFE, 0xF8F2},
    {932, 0xFF, 0xF8F3},  {936, 0x80, 0x20AC},  {936, 0xFF, 0xF8F5},  {949, 0x80, 0x0080},
    {949, 0xFF, 0xF8F7},  {950, 0x80, 0x0080},  {950, 0xFF, 0xF8F8},  {1252, 0x81, 0x0081},
    {1252, 0x8D, 0x008D}, {1252, 0x8F, 0x008F}, {1252, 0x90, 0x0090}, {1252, 0x9D, 0x009D},
};
struct EudcRange {
  UINT codePage;
  uint8_t leadFirst, leadLast;
  uint8_t trail[3][2];  // trail-byte ranges of each row, in order; {0, 0} ends the list
  uint16_t firstUnit;
};
const EudcRange kEudcRanges[] = {
    {936, 0xAA, 0xAF, {{0xA1, 0xFE}, {0, 0}, {0, 0}}, 0xE000},
    {936, 0xF8, 0xFE, {{0xA1, 0xFE}, {0, 0}, {0, 0}}, 0xE234},
    {936, 0xA1, 0xA7, {{0x40, 0x7E}, {0x80, 0xA0}, {0, 0}}, 0xE4C6},
    {949, 0xC9, 0xC9, {{0xA1, 0xFE}, {0, 0}, {0, 0}}, 0xE000},
    {949, 0xFE, 0xFE, {{0xA1, 0xFE}, {0, 0}, {0, 0}}, 0xE05E},
    {950, 0xFA, 0xFE, {{0x40, 0x7E}, {0xA1, 0xFE}, {0, 0}}, 0xE000},
    {950, 0x8E, 0xA0, {{0x40, 0x7E}, {0xA1, 0xFE}, {0, 0}}, 0xE311},
    {950, 0x81, 0x8D, {{0x40, 0x7E}, {0xA1, 0xFE}, {0, 0}}, 0xEEB8},
};
// --------------------------------------------------------------------------------------------------

constexpr UINT kIso8859_15 = 28605;    // Windows' number for ISO 8859-15
constexpr UINT kLibraryIso8859_15 = 32764;  // the library's number, which GetOEMCP may report

struct CodePageTable {
  UINT codePage;
  const char* iconvName;
  bool doubleByte;
  uint16_t defaultUnicode;
  std::once_flag once;
  bool lead[256] = {};
  std::unique_ptr<uint16_t[]> decode;  // 65536 entries: byte, or lead * 256 + trail
  std::unique_ptr<uint16_t[]> encode;  // 65536 entries: unit -> code
};

CodePageTable g_tables[] = {
    {932, "CP932", true, 0x30FB, {}, {}, {}, {}},
    {936, "CP936", true, '?', {}, {}, {}, {}},
    {949, "CP949", true, '?', {}, {}, {}, {}},
    {950, "CP950", true, '?', {}, {}, {}, {}},
    {1252, "CP1252", false, '?', {}, {}, {}, {}},
    {kIso8859_15, "ISO-8859-15", false, '?', {}, {}, {}, {}},
};

bool IsLeadByte(UINT codePage, unsigned b) {
  switch (codePage) {
    case 932: return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC);
    case 936:
    case 949:
    case 950: return b >= 0x81 && b <= 0xFE;
    default: return false;
  }
}

bool IsTrailByte(UINT codePage, unsigned b) {
  switch (codePage) {
    case 932: return b >= 0x40 && b <= 0xFC && b != 0x7F;
    case 936: return b >= 0x40 && b <= 0xFE && b != 0x7F;
    case 949: return (b >= 0x41 && b <= 0x5A) || (b >= 0x61 && b <= 0x7A) || (b >= 0x81 && b <= 0xFE);
    case 950: return (b >= 0x40 && b <= 0x7E) || (b >= 0xA1 && b <= 0xFE);
    default: return false;
  }
}

// One whole conversion through iconv; false unless all input is consumed.
bool IconvOne(iconv_t cd, const char* in, size_t inLength, char* out, size_t* outLength) {
  iconv(cd, nullptr, nullptr, nullptr, nullptr);
  char* ip = const_cast<char*>(in);
  char* op = out;
  size_t room = *outLength;
  size_t r = iconv(cd, &ip, &inLength, &op, &room);
  if (r == static_cast<size_t>(-1) || inLength != 0) return false;
  *outLength = *outLength - room;
  return true;
}

void Build(CodePageTable& t) {
  t.decode.reset(new uint16_t[65536]());
  t.encode.reset(new uint16_t[65536]());
  for (unsigned b = 0; b < 256; ++b) t.lead[b] = t.doubleByte && IsLeadByte(t.codePage, b);

  iconv_t dec = iconv_open("UTF-16LE", t.iconvName);
  if (dec != reinterpret_cast<iconv_t>(-1)) {
    auto tryCode = [&](const char* bytes, size_t n, unsigned code) {
      char out[16];
      size_t outLength = sizeof(out);
      if (!IconvOne(dec, bytes, n, out, &outLength) || outLength != 2) return;
      t.decode[code] = static_cast<uint16_t>(static_cast<uint8_t>(out[0]) | static_cast<uint8_t>(out[1]) << 8);
    };
    for (unsigned b = 1; b < 256; ++b) {
      if (t.lead[b]) {
        for (unsigned trail = 1; trail < 256; ++trail) {
          char pair[2] = {static_cast<char>(b), static_cast<char>(trail)};
          tryCode(pair, 2, b << 8 | trail);
        }
      } else {
        char one = static_cast<char>(b);
        tryCode(&one, 1, b);
      }
    }
    iconv_close(dec);
  }

  iconv_t enc = iconv_open(t.iconvName, "UTF-16LE");
  if (enc != reinterpret_cast<iconv_t>(-1)) {
    for (unsigned u = 1; u < 65536; ++u) {
      if (u >= 0xD800 && u <= 0xDFFF) continue;
      char in[2] = {static_cast<char>(u & 0xFF), static_cast<char>(u >> 8)};
      char out[8];
      size_t outLength = sizeof(out);
      if (!IconvOne(enc, in, 2, out, &outLength)) continue;
      if (outLength == 1) {
        t.encode[u] = static_cast<uint8_t>(out[0]);
      } else if (outLength == 2 && t.doubleByte) {
        t.encode[u] = static_cast<uint16_t>(static_cast<uint8_t>(out[0]) << 8 | static_cast<uint8_t>(out[1]));
      }
    }
    iconv_close(enc);
  }

  for (const SingleOverride& o : kSingleOverrides) {
    if (o.codePage != t.codePage) continue;
    t.decode[o.byte] = o.unit;
    t.encode[o.unit] = o.byte;
  }
  for (const EudcRange& r : kEudcRanges) {
    if (r.codePage != t.codePage) continue;
    unsigned unit = r.firstUnit;
    for (unsigned lead = r.leadFirst; lead <= r.leadLast; ++lead) {
      for (const auto& range : r.trail) {
        if (range[0] == 0) break;
        for (unsigned trail = range[0]; trail <= range[1]; ++trail, ++unit) {
          t.decode[lead << 8 | trail] = static_cast<uint16_t>(unit);
          t.encode[unit] = static_cast<uint16_t>(lead << 8 | trail);
        }
      }
    }
  }
}

UINT ResolveCodePage(UINT codePage) {
  if (codePage == CP_ACP || codePage == CP_THREAD_ACP) codePage = GetACP();
  else if (codePage == CP_OEMCP) codePage = GetOEMCP();
  if (codePage == kLibraryIso8859_15) codePage = kIso8859_15;
  return codePage;
}

CodePageTable* FindTable(UINT codePage) {
  for (CodePageTable& t : g_tables) {
    if (t.codePage == codePage) {
      std::call_once(t.once, [&t] { Build(t); });
      return &t;
    }
  }
  return nullptr;
}

// Collects output units with Windows' rules: count only when there is no room given, fail once the
// given room is exceeded.
template <typename Unit>
struct Sink {
  Unit* out;
  int room;
  int count = 0;
  bool overflow = false;
  void Put(Unit u) {
    if (room > 0) {
      if (count >= room) {
        overflow = true;
        return;
      }
      out[count] = u;
    }
    ++count;
  }
};

int Fail(DWORD error) {
  SetLastError(error);
  return 0;
}

// UTF-8 -> UTF-16 with U+FFFD for each maximal invalid subsequence.
bool DecodeUtf8(const uint8_t* s, int n, bool strict, Sink<WCHAR>& sink) {
  int i = 0;
  while (i < n) {
    unsigned b = s[i];
    if (b < 0x80) {
      sink.Put(static_cast<WCHAR>(b));
      ++i;
      continue;
    }
    int need;
    uint32_t code;
    unsigned lo = 0x80, hi = 0xBF;
    if (b >= 0xC2 && b <= 0xDF) { need = 1; code = b & 0x1F; }
    else if (b >= 0xE0 && b <= 0xEF) {
      need = 2; code = b & 0x0F;
      if (b == 0xE0) lo = 0xA0;
      if (b == 0xED) hi = 0x9F;
    } else if (b >= 0xF0 && b <= 0xF4) {
      need = 3; code = b & 0x07;
      if (b == 0xF0) lo = 0x90;
      if (b == 0xF4) hi = 0x8F;
    } else {
      if (strict) return false;
      sink.Put(0xFFFD);
      ++i;
      continue;
    }
    int j = 1;
    for (; j <= need; ++j) {
      if (i + j >= n) break;
      unsigned c = s[i + j];
      if (c < lo || c > hi) break;
      lo = 0x80;
      hi = 0xBF;
      code = code << 6 | (c & 0x3F);
    }
    if (j <= need) {
      if (strict) return false;
      sink.Put(0xFFFD);
      i += j;
      continue;
    }
    if (code >= 0x10000) {
      sink.Put(static_cast<WCHAR>(0xD800 + ((code - 0x10000) >> 10)));
      sink.Put(static_cast<WCHAR>(0xDC00 + (code & 0x3FF)));
    } else {
      sink.Put(static_cast<WCHAR>(code));
    }
    i += need + 1;
  }
  return true;
}

bool EncodeUtf8(const WCHAR* s, int n, bool strict, Sink<char>& sink) {
  for (int i = 0; i < n; ++i) {
    uint32_t code = s[i];
    if (code >= 0xD800 && code <= 0xDBFF && i + 1 < n && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF) {
      code = 0x10000 + ((code - 0xD800) << 10) + (s[i + 1] - 0xDC00);
      ++i;
    } else if (code >= 0xD800 && code <= 0xDFFF) {
      if (strict) return false;
      code = 0xFFFD;
    }
    if (code < 0x80) {
      sink.Put(static_cast<char>(code));
    } else if (code < 0x800) {
      sink.Put(static_cast<char>(0xC0 | code >> 6));
      sink.Put(static_cast<char>(0x80 | (code & 0x3F)));
    } else if (code < 0x10000) {
      sink.Put(static_cast<char>(0xE0 | code >> 12));
      sink.Put(static_cast<char>(0x80 | (code >> 6 & 0x3F)));
      sink.Put(static_cast<char>(0x80 | (code & 0x3F)));
    } else {
      sink.Put(static_cast<char>(0xF0 | code >> 18));
      sink.Put(static_cast<char>(0x80 | (code >> 12 & 0x3F)));
      sink.Put(static_cast<char>(0x80 | (code >> 6 & 0x3F)));
      sink.Put(static_cast<char>(0x80 | (code & 0x3F)));
    }
  }
  return true;
}

// ---- Locale -------------------------------------------------------------------------------------

struct LocaleParts {
  std::string language, territory, charset, modifier;
};

LocaleParts ReadLocale() {
  const char* value = nullptr;
  for (const char* name : {"LC_ALL", "LC_CTYPE", "LANG"}) {
    value = getenv(name);
    if (value && *value) break;
  }
  LocaleParts p;
  if (!value) return p;
  std::string* part = &p.language;
  for (const char* c = value; *c; ++c) {
    if (*c == '_' && part == &p.language) part = &p.territory;
    else if (*c == '.' && part != &p.modifier) part = &p.charset;
    else if (*c == '@') part = &p.modifier;
    else *part += static_cast<char>(tolower(static_cast<unsigned char>(*c)));
  }
  return p;
}

bool IsIso8859_15(const LocaleParts& p) {
  std::string cs;
  for (char c : p.charset)
    if (c != '-' && c != '_') cs += c;
  return cs == "iso885915" || p.modifier == "euro";
}

UINT CodePageOfLanguage(const LocaleParts& p) {
  static const char* const kWestern[] = {"af", "ca", "da", "de", "en", "es", "eu", "fi", "fo", "fr", "ga",
                                         "gd", "gl", "id", "is", "it", "lb", "ms", "nb", "nl", "nn", "no",
                                         "oc", "pt", "rm", "sq", "sv", "sw", "wa"};
  if (p.language == "ja") return 932;
  if (p.language == "ko") return 949;
  if (p.language == "zh") return (p.territory == "tw" || p.territory == "hk" || p.territory == "mo") ? 950 : 936;
  for (const char* w : kWestern)
    if (p.language == w) return 1252;
  return 932;
}

}  // namespace

UINT WINAPI GetOEMCP() {
  LocaleParts p = ReadLocale();
  if (IsIso8859_15(p)) return kLibraryIso8859_15;
  return CodePageOfLanguage(p);
}

// The layer's A functions take UTF-8, so text converted to the ANSI code page must be UTF-8 too
// (a path converted for CreateFileA, for one); the locale chooses only the OEM code page.
UINT WINAPI GetACP() { return CP_UTF8; }

int WINAPI MultiByteToWideChar(UINT codePage, DWORD flags, LPCSTR multiByte, int multiByteLength,
                               LPWSTR wide, int wideLength) {
  if (!multiByte || multiByteLength == 0 || multiByteLength < -1 || wideLength < 0 ||
      (wideLength > 0 && !wide))
    return Fail(ERROR_INVALID_PARAMETER);
  codePage = ResolveCodePage(codePage);
  const bool strict = (flags & MB_ERR_INVALID_CHARS) != 0;
  const uint8_t* s = reinterpret_cast<const uint8_t*>(multiByte);
  int n = multiByteLength == -1 ? static_cast<int>(strlen(multiByte)) + 1 : multiByteLength;
  Sink<WCHAR> sink{wide, wideLength};

  if (codePage == CP_UTF8) {
    if (flags & ~static_cast<DWORD>(MB_ERR_INVALID_CHARS)) return Fail(ERROR_INVALID_FLAGS);
    if (!DecodeUtf8(s, n, strict, sink)) return Fail(ERROR_NO_UNICODE_TRANSLATION);
  } else {
    CodePageTable* t = FindTable(codePage);
    if (!t) return Fail(ERROR_INVALID_PARAMETER);
    for (int i = 0; i < n && !sink.overflow;) {
      unsigned b = s[i];
      if (t->lead[b]) {
        unsigned trail = i + 1 < n ? s[i + 1] : 0;
        if (IsTrailByte(codePage, trail)) {
          uint16_t u = t->decode[b << 8 | trail];
          if (u == 0) {
            if (strict) return Fail(ERROR_NO_UNICODE_TRANSLATION);
            u = t->defaultUnicode;
          }
          sink.Put(u);
          i += 2;
        } else {
          if (strict) return Fail(ERROR_NO_UNICODE_TRANSLATION);
          sink.Put(t->defaultUnicode);
          ++i;
        }
        continue;
      }
      uint16_t u = t->decode[b];
      if (u == 0 && b != 0) {
        if (strict) return Fail(ERROR_NO_UNICODE_TRANSLATION);
        u = t->defaultUnicode;
      }
      sink.Put(u);
      ++i;
    }
  }
  if (sink.overflow) return Fail(ERROR_INSUFFICIENT_BUFFER);
  return sink.count;
}

int WINAPI WideCharToMultiByte(UINT codePage, DWORD flags, LPCWSTR wide, int wideLength,
                               LPSTR multiByte, int multiByteLength, LPCSTR defaultChar,
                               BOOL* usedDefaultChar) {
  if (!wide || wideLength == 0 || wideLength < -1 || multiByteLength < 0 ||
      (multiByteLength > 0 && !multiByte))
    return Fail(ERROR_INVALID_PARAMETER);
  codePage = ResolveCodePage(codePage);
  int n = 0;
  if (wideLength == -1) {
    while (wide[n]) ++n;
    ++n;
  } else {
    n = wideLength;
  }
  Sink<char> sink{multiByte, multiByteLength};

  if (codePage == CP_UTF8) {
    if (defaultChar || usedDefaultChar) return Fail(ERROR_INVALID_PARAMETER);
    if (!EncodeUtf8(wide, n, (flags & WC_ERR_INVALID_CHARS) != 0, sink))
      return Fail(ERROR_NO_UNICODE_TRANSLATION);
  } else {
    CodePageTable* t = FindTable(codePage);
    if (!t) return Fail(ERROR_INVALID_PARAMETER);
    uint16_t fallback = '?';
    if (defaultChar && defaultChar[0]) {
      uint8_t first = static_cast<uint8_t>(defaultChar[0]);
      uint8_t second = static_cast<uint8_t>(defaultChar[1]);
      fallback = (t->lead[first] && second) ? static_cast<uint16_t>(first << 8 | second) : first;
    }
    if (usedDefaultChar) *usedDefaultChar = FALSE;
    for (int i = 0; i < n && !sink.overflow; ++i) {
      uint16_t unit = wide[i];
      uint16_t code = (unit >= 0xD800 && unit <= 0xDFFF) ? 0 : t->encode[unit];
      if (code == 0 && unit != 0) {
        code = fallback;
        if (usedDefaultChar) *usedDefaultChar = TRUE;
      }
      if (code > 0xFF) sink.Put(static_cast<char>(code >> 8));
      sink.Put(static_cast<char>(code & 0xFF));
    }
  }
  if (sink.overflow) return Fail(ERROR_INSUFFICIENT_BUFFER);
  return sink.count;
}

}  // namespace vzplat
