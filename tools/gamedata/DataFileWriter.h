// Writers of the shared data-file header and the body scrambling, for test fixtures and the
// demo game: the layouts the runtime reads, written as separate code from its readers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace gdw {

// The platform runtime's srand/rand: state x 214013 + 2531011, result bits 16-30.
class MsvcRand {
 public:
  explicit MsvcRand(uint32_t seed) : state_(seed) {}
  int Next() {
    state_ = state_ * 214013u + 2531011u;
    return static_cast<int>((state_ >> 16) & 0x7FFF);
  }

 private:
  uint32_t state_;
};

// XORs [start, end) with the three seed passes (every byte, every second, every fifth byte;
// each byte with rand() >> 12). Its own inverse. Seeds all 0: nothing changes.
void ScrambleRange(uint8_t* data, size_t start, size_t end, const uint8_t seeds[3]);

// Sum of the bytes modulo 256.
uint8_t ByteSum(const uint8_t* data, size_t start, size_t end);

enum class FileKind { GameDat, Database, CommonEvent, TileSet, Map, Save };

struct DataFileOptions {
  bool plain = true;                  // product letters and kind letter in place; body as is
  bool utf8 = true;                   // "U" at the UTF-8 place
  uint8_t seeds[3] = {0, 0, 0};       // in the order the reader applies them
  int32_t checkLength = -1;           // bytes of the body the sum covers; -1: the whole body
  int32_t checkDelta = 0;             // added to the stored sum (a wrong check byte)
};

// Header size of the kind (10, or 20 for map and save files).
size_t HeaderSize(FileKind kind);

// A whole data file: the kind's header, then the body, scrambled unless plain (with the seeds;
// seeds all 0 leave it as stored). Kinds with a check byte store the sum of the first
// checkLength body bytes as they are before scrambling. A scrambled file's letters are not in
// place, so the reader takes it as scrambled.
std::vector<uint8_t> MakeDataFile(FileKind kind, const std::vector<uint8_t>& body,
                                  const DataFileOptions& options = {});

}  // namespace gdw
