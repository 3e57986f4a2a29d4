#include "Utf.h"

#include <climits>

#include "vzplat/CodePages.h"

// Through the layer's own code-page functions, so that every UTF-8 conversion of the layer follows
// one set of rules (Windows' replacement of invalid input). An empty text is not handed on: the
// functions report it as a bad parameter and would set the last error.
namespace vzplat {

std::string Utf16ToUtf8(const WCHAR* text, size_t length) {
  std::string out;
  size_t n = 0;
  while (text && n < length && n < INT_MAX && text[n]) ++n;
  if (n == 0) return out;
  const int units = static_cast<int>(n);
  const int bytes = WideCharToMultiByte(CP_UTF8, 0, text, units, nullptr, 0, nullptr, nullptr);
  if (bytes <= 0) return out;
  out.resize(static_cast<size_t>(bytes));
  WideCharToMultiByte(CP_UTF8, 0, text, units, out.data(), bytes, nullptr, nullptr);
  return out;
}

std::u16string Utf8ToUtf16(const char* text, size_t length) {
  std::u16string out;
  size_t n = 0;
  while (text && n < length && n < INT_MAX && text[n]) ++n;
  if (n == 0) return out;
  const int bytes = static_cast<int>(n);
  const int units = MultiByteToWideChar(CP_UTF8, 0, text, bytes, nullptr, 0);
  if (units <= 0) return out;
  out.resize(static_cast<size_t>(units));
  MultiByteToWideChar(CP_UTF8, 0, text, bytes, out.data(), units);
  return out;
}

}  // namespace vzplat
