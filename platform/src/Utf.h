// UTF-8 <-> UTF-16 for the layer's own use (paths, debug text, window titles, typed text, message
// boxes). Each stops at the length or at a zero unit; invalid input becomes U+FFFD as Windows has it.
#pragma once

#include <string>

#include "vzplat/WinTypes.h"

namespace vzplat {

std::string Utf16ToUtf8(const WCHAR* text, size_t length = static_cast<size_t>(-1));
std::u16string Utf8ToUtf16(const char* text, size_t length = static_cast<size_t>(-1));

}  // namespace vzplat
