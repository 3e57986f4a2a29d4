// A 16 x 16 ARGB image whose pixels all differ in every channel, for the texture upload tests of
// both hardware back ends.
#pragma once

#include <cstdint>
#include <vector>

#include "VzBaseImage.h"

struct UploadTestImage {
  std::vector<uint32_t> pixels = std::vector<uint32_t>(256);
  VuZor::BASEIMAGE image{};
  UploadTestImage() {
    for (int i = 0; i < 256; ++i)
      pixels[i] = 0xFF000000u | uint32_t(i * 37 % 251) << 16 | uint32_t(i * 11 % 256) << 8 | uint32_t(i);
    VuZor::BaseImage_MakeColorFormatARGB8(&image.Format);
    image.Width = image.Height = 16;
    image.Pitch = 64;
    image.Pixels = pixels.data();
  }
  UploadTestImage(const UploadTestImage&) = delete;
  UploadTestImage& operator=(const UploadTestImage&) = delete;
};
