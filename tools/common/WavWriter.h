// The WAV files the sound tools write: a plain 44-byte header and the frames as they are.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

struct WavFormat {
  uint16_t channels = 2;
  uint32_t rate = 48000;
  uint16_t bits = 16;    // per sample, as stored
  bool isFloat = false;  // IEEE float samples instead of integer PCM
};

// The file's bytes, the header and the frames; false when the frames are too many for the header's
// 32-bit sizes.
bool Wav_FileBytes(const WavFormat& format, const void* data, size_t size, std::string* bytes);
// False when the file cannot be written whole, or when the frames are too many for the header's
// 32-bit sizes.
bool Wav_WriteFile(const std::string& path, const WavFormat& format, const void* data, size_t size);
