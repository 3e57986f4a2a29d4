// The built-in fallback font's glyphs and picture.
#pragma once

#include <cstdint>
#include <vector>

namespace VuZor {

constexpr int kBuiltinPictureWidth = 128;
constexpr int kBuiltinPictureHeight = 256;

// The 16 rows of a code's 8 x 16 glyph, most significant bit leftmost; false above 127. Only
// 0x21 to 0x7E have ink.
bool Font_BuiltinGlyph(uint32_t code, uint8_t rows[16]);
// The picture the 128 glyph graphs are cut from, as a Windows bitmap file image.
std::vector<uint8_t> Font_MakeBuiltinPicture();

}  // namespace VuZor
