// What the filter benchmarks share: a photo-like picture, and pixman's separable convolution set
// up with the blur's weights as taps.
#pragma once

#include <pixman.h>

#include <cstdint>
#include <cstdlib>
#include <random>
#include <vector>

#include "VzBaseImage.h"

// Smooth gradients with noise, opaque, so that no loop sees constant input.
inline void Bench_FillPhotoLike(VuZor::BASEIMAGE* image, uint32_t seed) {
  std::mt19937 rng(seed);
  for (int y = 0; y < image->Height; ++y)
    for (int x = 0; x < image->Width; ++x) {
      uint8_t* p = static_cast<uint8_t*>(image->Pixels) + y * image->Pitch + x * 4;
      p[0] = static_cast<uint8_t>(x + (rng() & 15));
      p[1] = static_cast<uint8_t>(y + (rng() & 15));
      p[2] = static_cast<uint8_t>((x + y) / 2 + (rng() & 15));
      p[3] = 255;
    }
}

// The blur's n = kernel / 2 weights as 4n - 3 taps: the centre, then each weight halved over the
// two taps that stand for it on each side.
inline std::vector<pixman_fixed_t> Bench_ConvolutionTaps(const float* table, int kernel) {
  const int count = 4 * (kernel / 2) - 3;
  std::vector<pixman_fixed_t> taps(count);
  for (int i = 0; i < count; ++i) {
    const int d = std::abs(i - (count - 1) / 2);
    taps[i] = pixman_double_to_fixed(d == 0 ? table[0] : table[(d + 1) / 2] / 2.0f);
  }
  return taps;
}

// One pass of the separable convolution (across or down), edges repeated.
inline void Bench_SetConvolution(pixman_image_t* image, const std::vector<pixman_fixed_t>& taps, bool across) {
  const int n = static_cast<int>(taps.size());
  std::vector<pixman_fixed_t> params = {pixman_int_to_fixed(across ? n : 1), pixman_int_to_fixed(across ? 1 : n), 0, 0};
  if (across) {
    params.insert(params.end(), taps.begin(), taps.end());
    params.push_back(pixman_fixed_1);
  } else {
    params.push_back(pixman_fixed_1);
    params.insert(params.end(), taps.begin(), taps.end());
  }
  pixman_image_set_filter(image, PIXMAN_FILTER_SEPARABLE_CONVOLUTION, params.data(), static_cast<int>(params.size()));
  pixman_image_set_repeat(image, PIXMAN_REPEAT_PAD);
}
