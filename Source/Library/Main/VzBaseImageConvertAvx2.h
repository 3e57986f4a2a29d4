// AVX2 rows of the format conversion, entered only where BaseImage_ConvertAvx2Usable() holds.
#pragma once

#include <cstddef>
#include <cstdint>

namespace VuZor {

// true where the processor has AVX2.
bool BaseImage_ConvertAvx2Usable();
// n 32-bit pixels, each (s & keep) | fixed; d and s do not overlap.
void BaseImage_MaskOr32Avx2(uint8_t* d, const uint8_t* s, int n, uint32_t keep, uint32_t fixed);
// true where the processor has AVX-512 (its foundation).
bool BaseImage_ConvertAvx512Usable();
// BaseImage_MaskOr32Avx2 with AVX-512, entered only where BaseImage_ConvertAvx512Usable() holds.
void BaseImage_MaskOr32Avx512(uint8_t* d, const uint8_t* s, int n, uint32_t keep, uint32_t fixed);
// The same for rows of n pixels, with AVX-512 where the processor has it; the rows of each side are
// pitch bytes apart and overlap nowhere.
void BaseImage_MaskOr32RowsAvx2(uint8_t* d, ptrdiff_t dPitch, const uint8_t* s, ptrdiff_t sPitch, int n, int rows,
                                uint32_t keep, uint32_t fixed);
// n 3-byte pixels into 4-byte ones: bytes 0, 1, 2 in place (swap: 2, 1, 0), the fourth byte 255, or 0
// under key where the three bytes as placed, read as a little-endian word, equal keyColour.
void BaseImage_Rgb24To32Avx2(uint8_t* d, const uint8_t* s, int n, bool swap, bool key, uint32_t keyColour);
// n R5G6B5 pixels into 32-bit ones: each channel shifted up to 8 bits (low bits 0), placed as
// 0x00RRGGBB (swap: 0x00BBGGRR), top or-ed in.
void BaseImage_R5G6B5To32Avx2(uint8_t* d, const uint8_t* s, int n, bool swap, uint32_t top);
// n 8-bit indices through a table of 256 32-bit pixels.
void BaseImage_Palette32Avx2(uint8_t* d, const uint8_t* s, int n, const uint32_t* table);

}  // namespace VuZor
