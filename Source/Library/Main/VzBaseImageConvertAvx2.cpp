// Compiled for AVX2; the callers check the processor first.
#include "VzBaseImageConvertAvx2.h"

#include <immintrin.h>

#include <cstring>

namespace VuZor {

void BaseImage_MaskOr32Avx2(uint8_t* d, const uint8_t* s, int n, uint32_t keep, uint32_t fixed) {
  const __m256i k = _mm256_set1_epi32(static_cast<int>(keep)), f = _mm256_set1_epi32(static_cast<int>(fixed));
  const auto px = [&](const uint8_t* p) {
    return _mm256_or_si256(_mm256_and_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)), k), f);
  };
  const size_t bytes = static_cast<size_t>(n) * 4;
  if (bytes < 64) {
    for (int x = 0; x < n; ++x) {
      uint32_t v;
      std::memcpy(&v, s + 4 * x, 4);
      v = (v & keep) | fixed;
      std::memcpy(d + 4 * x, &v, 4);
    }
    return;
  }
  // An unaligned first and last vector; between them stores aligned to 32 bytes.
  const __m256i last = px(s + bytes - 32);
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(d), px(s));
  size_t i = 32 - (reinterpret_cast<uintptr_t>(d) & 31);
  for (; i + 64 <= bytes; i += 64) {
    const __m256i a = px(s + i), b = px(s + i + 32);
    _mm256_store_si256(reinterpret_cast<__m256i*>(d + i), a);
    _mm256_store_si256(reinterpret_cast<__m256i*>(d + i + 32), b);
  }
  for (; i + 32 <= bytes; i += 32) _mm256_store_si256(reinterpret_cast<__m256i*>(d + i), px(s + i));
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + bytes - 32), last);
}

}  // namespace VuZor
