// A Theora decoder made in memory another one freed: before its first picture decodes, the frame
// it shows is black, never read through what the freed decoder left behind. A program of its own,
// since freed memory is handed out again at once here (as the C library does), which AddressSanitizer
// otherwise holds back for a while.
#include <gtest/gtest.h>

#include <cstring>

#include "../../../../fuzz/OggPages.h"
#include "MovieTestUtil.h"
#include "VzBaseImage.h"
#include "VzFile.h"
#include "VzMovie.h"
#include "ZoDezEVidAri.h"

extern "C" const char* __asan_default_options() { return "quarantine_size_mb=0"; }

using namespace VuZor;
using vztest::Movie;
using vztest::ReadAll;

namespace {

// Where packet n (from 0) of a file with one logical stream begins.
size_t PacketStart(const std::vector<uint8_t>& b, int n) {
  int packet = 0;
  bool inside = false;
  for (size_t at = 0; at + 27 <= b.size();) {
    const size_t segments = b[at + 26];
    size_t data = at + 27 + segments;
    for (size_t i = 0; i < segments; ++i) {
      if (!inside && packet == n) return data;
      inside = true;
      data += b[at + 27 + i];
      if (b[at + 27 + i] < 255) {
        inside = false;
        ++packet;
      }
    }
    at = data;
  }
  return b.size();
}

struct Opened {
  explicit Opened(std::vector<uint8_t>& bytes)
      : stream(File_CreateMemoryStream(bytes.data(), static_cast<uint32_t>(bytes.size()))),
        decoder(Movie_TheoraOpen(File_GetMemoryStreamFunctions(), stream, 20, 1, 0)) {}
  ~Opened() {
    Movie_TheoraClose(decoder);
    File_MemoryStreamClose(stream);
  }
  MEMORY_STREAM* stream;
  THEORA_DECODER* decoder;
};

// A first frame the decoder refuses (a key frame's reserved bits set) leaves it without a picture.
TEST(TheoraReuse, AFrameBeforeAnyPictureIsBlack) {
  BaseImage_InitManager();
  std::vector<uint8_t> good = ReadAll(Movie("t420.ogv"));
  std::vector<uint8_t> bad = good;
  const size_t first = PacketStart(bad, 3);  // after the three headers
  ASSERT_LT(first + 1, bad.size());
  ASSERT_EQ(bad[first] & 0xC0, 0);  // a key frame
  bad[first + 1] = 0x70;              // one quantizer, then the three bits that must be 0
  FixOggPages(bad);
  for (int round = 0; round < 4; ++round) {
    {
      Opened before(good);
      ASSERT_NE(before.decoder, nullptr);
      Movie_TheoraGetRGBImage(before.decoder);
    }
    Opened after(bad);
    ASSERT_NE(after.decoder, nullptr);
    const BASEIMAGE* image = Movie_TheoraGetRGBImage(after.decoder);
    for (int y = 0; y < image->Height; y += 7)
      for (int x = 0; x < image->Width; x += 5) {
        uint32_t pixel;
        std::memcpy(&pixel, static_cast<const uint8_t*>(image->Pixels) + int64_t(y) * image->Pitch + 4 * x, 4);
        ASSERT_EQ(pixel & 0xFFFFFF, 0u) << round << " " << x << "," << y;
      }
  }
  BaseImage_TermManager();
}

}  // namespace
