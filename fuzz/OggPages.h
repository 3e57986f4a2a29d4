// Ogg pages of fuzz inputs get their checksums made right first, so that changed pages reach the
// decoders instead of being dropped by libogg.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

// Ogg's page checksum: CRC-32 with the polynomial 0x04C11DB7, nothing reflected, starting at 0.
inline uint32_t OggCrc(const uint8_t* p, size_t n) {
  uint32_t crc = 0;
  for (size_t i = 0; i < n; ++i) {
    crc ^= static_cast<uint32_t>(p[i]) << 24;
    for (int b = 0; b < 8; ++b) crc = crc & 0x80000000u ? (crc << 1) ^ 0x04C11DB7u : crc << 1;
  }
  return crc;
}

// Each whole page from the start, back to back, gets the checksum of its bytes.
inline void FixOggPages(std::vector<uint8_t>& b) {
  size_t at = 0;
  while (at + 27 <= b.size() && std::memcmp(&b[at], "OggS", 4) == 0) {
    const size_t segments = b[at + 26];
    if (at + 27 + segments > b.size()) return;
    size_t length = 27 + segments;
    for (size_t i = 0; i < segments; ++i) length += b[at + 27 + i];
    if (at + length > b.size()) return;
    std::memset(&b[at + 22], 0, 4);
    const uint32_t crc = OggCrc(&b[at], length);
    for (int i = 0; i < 4; ++i) b[at + 22 + i] = static_cast<uint8_t>(crc >> (8 * i));
    at += length;
  }
}
