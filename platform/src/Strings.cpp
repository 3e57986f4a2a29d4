// The kernel's own string functions. Comparison is ordinal (code unit by code unit).
#include "vzplat/WinBase.h"

namespace vzplat {

namespace {

// Counts units, not characters, without the terminator; null counts as empty.
template <typename Char>
int Length(const Char* s) {
  if (!s) return 0;
  int n = 0;
  while (s[n]) ++n;
  return n;
}

// Unit is the unsigned type to compare as. Where plain char is signed, byte 0xE9 would be -23 and
// sort before 'a' (0x61). Null compares equal to an empty string.
template <typename Char, typename Unit>
int Compare(const Char* a, const Char* b) {
  static const Char kEmpty[1] = {0};
  if (!a) a = kEmpty;
  if (!b) b = kEmpty;
  for (;; ++a, ++b) {
    Unit x = static_cast<Unit>(*a), y = static_cast<Unit>(*b);
    if (x != y) return x < y ? -1 : 1;
    if (x == 0) return 0;
  }
}

// `max` includes the terminator: "abcdef" with max 4 leaves "abc". With max 0 or less nothing is
// written, not even a terminator.
template <typename Char>
Char* Copy(Char* dest, const Char* src, int max) {
  if (!dest || !src) return nullptr;
  if (max <= 0) return dest;
  int i = 0;
  for (; i < max - 1 && src[i]; ++i) dest[i] = src[i];
  dest[i] = 0;
  return dest;
}

}  // namespace

int lstrlenA(LPCSTR text) { return Length(text); }
int lstrlenW(LPCWSTR text) { return Length(text); }
int lstrcmpA(LPCSTR a, LPCSTR b) { return Compare<CHAR, unsigned char>(a, b); }
int lstrcmpW(LPCWSTR a, LPCWSTR b) { return Compare<WCHAR, uint16_t>(a, b); }
// The limit is only nominal: dest must have room for all of src and its terminator.
LPSTR lstrcpyA(LPSTR dest, LPCSTR src) { return Copy(dest, src, 0x7FFFFFFF); }
LPWSTR lstrcpyW(LPWSTR dest, LPCWSTR src) { return Copy(dest, src, 0x7FFFFFFF); }
LPSTR lstrcpynA(LPSTR dest, LPCSTR src, int max) { return Copy(dest, src, max); }
LPWSTR lstrcpynW(LPWSTR dest, LPCWSTR src, int max) { return Copy(dest, src, max); }

}  // namespace vzplat
