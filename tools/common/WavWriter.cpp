/*
 * Builds the whole WAV file in memory, header then frames, and hands it to Tool_WriteOutput in one
 * piece.
 */
#include "WavWriter.h"

#include "ToolLog.h"

#include <vector>

namespace {

// Lowest byte first, as RIFF wants: 48000 (0xBB80) in 4 bytes is 80 BB 00 00.
void Put(std::vector<uint8_t>& out, uint32_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

void Tag(std::vector<uint8_t>& out, const char* text) {
  while (*text) out.push_back(static_cast<uint8_t>(*text++));
}

}  // namespace

bool Wav_FileBytes(const WavFormat& f, const void* data, size_t size, std::string* bytes) {
  // The RIFF size counts the 36 header bytes after it plus the frames, and must fit 32 bits.
  if (size > UINT32_MAX - 36) return false;
  // Bytes per frame: 2 channels of 16 bits give 4, so 192000 bytes a second at 48000.
  const uint32_t blockAlign = f.channels * f.bits / 8u;
  std::vector<uint8_t> head;
  Tag(head, "RIFF");
  Put(head, static_cast<uint32_t>(36 + size), 4);
  Tag(head, "WAVEfmt ");
  Put(head, 16, 4);
  Put(head, f.isFloat ? 3 : 1, 2);
  Put(head, f.channels, 2);
  Put(head, f.rate, 4);
  Put(head, f.rate * blockAlign, 4);
  Put(head, blockAlign, 2);
  Put(head, f.bits, 2);
  Tag(head, "data");
  Put(head, static_cast<uint32_t>(size), 4);
  bytes->assign(head.begin(), head.end());
  bytes->append(static_cast<const char*>(data), size);
  return true;
}

bool Wav_WriteFile(const std::string& path, const WavFormat& f, const void* data, size_t size) {
  std::string bytes;
  return Wav_FileBytes(f, data, size, &bytes) && Tool_WriteOutput(path, bytes);
}
