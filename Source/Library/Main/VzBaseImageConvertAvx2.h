// AVX2 rows of the format conversion, entered only where BaseImage_ConvertAvx2Usable() holds.
#pragma once

#include <cstdint>

namespace VuZor {

// true where the processor has AVX2.
bool BaseImage_ConvertAvx2Usable();
// n 32-bit pixels, each (s & keep) | fixed; d and s do not overlap.
void BaseImage_MaskOr32Avx2(uint8_t* d, const uint8_t* s, int n, uint32_t keep, uint32_t fixed);

}  // namespace VuZor
