// The TGA reader: colour-mapped and true-colour images, plain or run-length coded, at 16, 24 or 32
// bits, returned with the top-left pixel first.
#include <cstring>

#include "VzBaseImageFile.h"
#include "VzBaseImageStream.h"
#include "VzMemory.h"

namespace VuZor {

namespace {

constexpr char kModule[] = "VzBaseImage";

// Packets past the last pixel and data ending early are clipped; the rest stays zero. False at a
// pending end.
bool DecodeRle(const uint8_t* in, int64_t inSize, int unit, uint8_t* out, int64_t total) {
  int64_t pos = 0, done = 0, packets = 0;
  while (done < total && pos < inSize) {
    // A packet writes at most 128 pixels.
    if (packets++ % 8192 == 0 && BaseImage_DecodeEndPending()) return false;
    // The high bit of the head byte marks a run and the low seven bits hold the count less one:
    // 0x83 repeats the next pixel 4 times, 0x02 is followed by 3 literal pixels.
    const uint8_t h = in[pos++];
    const int64_t count = (h & 0x7F) + 1;
    if (h & 0x80) {
      if (pos + unit > inSize) break;
      for (int64_t i = 0; i < count && done < total; ++i, ++done) std::memcpy(out + done * unit, in + pos, unit);
      pos += unit;
    } else {
      // A literal packet cut short stops after its last whole pixel. Fewer than unit bytes remain
      // then, so whatever they are read as on the next pass, no further pixel is written.
      for (int64_t i = 0; i < count && done < total && pos + unit <= inSize; ++i, ++done, pos += unit)
        std::memcpy(out + done * unit, in + pos, unit);
    }
  }
  return true;
}

}  // namespace

// Returns 0 on success and -1 on failure. Format, Width, Height and Pitch are set before the pixel
// data is read, so a failed load can leave them changed; Pixels is set at the very end only.
int BaseImage_LoadTGA(STREAM_SOURCE* stream, BASEIMAGE* image, int sizeOnly) {
  const int64_t size = ImageStream_Size(stream);
  static const char kSignature[] = "TRUEVISION-XFILE.";
  bool footer = false;
  if (size >= 26) {
    uint8_t tail[26];
    stream->Funcs.Seek(stream->Data, size - 26, 0);
    // The signature is compared with its closing zero, 18 bytes from offset 8 of the 26-byte
    // footer. The flag also needs a zero extension offset in the first four bytes.
    if (ImageStream_Read(stream, tail, 26))
      footer = std::memcmp(tail + 8, kSignature, 18) == 0 && ImageLE32(tail) == 0;
  }
  stream->Funcs.Seek(stream->Data, 0, 0);
  uint8_t h[18];
  if (!ImageStream_Read(stream, h, 18)) return -1;
  // Skips the image ID, whose length is the first header byte; the colour map or the pixels follow
  // it.
  stream->Funcs.Seek(stream->Data, h[0], 1);
  const int type = h[2];
  const bool mapped = type == 1 || type == 9;
  // In a mapped image the output pixel is a map entry, so the entry size decides the depth, not
  // the size of the index.
  const int depth = mapped ? h[7] : h[16];
  const int width = ImageLE16(h + 12), height = ImageLE16(h + 14);
  if ((type != 1 && type != 2 && type != 9 && type != 10) || ImageLE16(h + 8) != 0 || ImageLE16(h + 10) != 0 ||
      width > 32768 || height > 32768 || (depth != 16 && depth != 24 && depth != 32))
    return -1;
  const int unit = depth / 8;
  if (!BaseImage_AdmitDecode(width, height, 0)) return -1;
  const int64_t bytes = ImageBytes(width, height, unit);
  if (bytes < 0) return -1;  // no pixels, or too many

  COLOR_FORMAT& f = image->Format;
  if (depth == 16) {
    BaseImage_MakeColorFormatX1R5G5B5(&f);
  } else {
    BaseImage_MakeColorFormat(&f, depth, 0x00FF0000, 0x0000FF00, 0x000000FF, depth == 32 ? 0xFF000000 : 0, 0, 0, 0);
  }
  image->Width = width;
  image->Height = height;
  image->Pitch = width * unit;
  // A size query ends here, with the format and dimensions filled in and nothing allocated.
  if (sizeOnly) return 0;

  // A size the data cannot fill is refused before anything is allocated: a plain image needs all its
  // bytes, a run-length one at least one packet of (1 + unit) bytes per 128 pixels.
  const int64_t pixelCount = int64_t{width} * height;
  {
    const int64_t mapBytes = mapped ? int64_t{ImageLE16(h + 5)} * unit : 0;
    const int64_t left = ImageStream_Left(stream, size) - mapBytes;
    const int64_t indexUnit = mapped ? 1 : unit;
    // The extra 128 pixels make up for the remainder lost in the division. With 3-byte pixels, 402
    // bytes left give 402 / 4 = 100 packets, so up to 100 * 128 + 128 = 12928 pixels are let
    // through.
    if (type == 1 || type == 2 ? left < pixelCount * indexUnit : left / (1 + indexUnit) * 128 + 128 < pixelCount)
      return -1;
  }
  // The pixels, their turned copy, the indices of a mapped image and the packed data.
  if (!BaseImage_AdmitDecode(width, height, bytes * 2 + pixelCount + ImageStream_Left(stream, size))) return -1;
  // Zero-filled because run-length data may end early and leave the rest of the image unwritten.
  uint8_t* pixels = static_cast<uint8_t*>(Memory_AllocZero(static_cast<size_t>(bytes), kModule, __LINE__));
  if (pixels == nullptr) return -1;
  uint8_t* palette = nullptr;
  uint8_t* packed = nullptr;
  bool ok = true;
  if (mapped) {
    // Room for all 256 values of a one-byte index at the widest entry of 4 bytes. Indices the map
    // does not cover read as zero pixels.
    palette = static_cast<uint8_t*>(Memory_AllocZero(256 * 4, kModule, __LINE__));
    const int first = ImageLE16(h + 3), length = ImageLE16(h + 5);
    // Map entries past 255 are read and dropped.
    uint8_t entry[4];
    for (int i = 0; ok && palette != nullptr && i < length; ++i) {
      ok = ImageStream_Read(stream, entry, unit);
      if (ok && first + i < 256) std::memcpy(palette + (first + i) * unit, entry, unit);
    }
    ok = ok && palette != nullptr;
  }
  if (ok) {
    const int64_t indexUnit = mapped ? 1 : unit;
    const int64_t plainBytes = pixelCount * indexUnit;
    uint8_t* target = mapped ? nullptr : pixels;
    if (mapped) {
      target = static_cast<uint8_t*>(Memory_AllocZero(static_cast<size_t>(pixelCount), kModule, __LINE__));
      ok = target != nullptr;
    }
    if (ok && (type == 1 || type == 2)) {
      ok = ImageStream_Read(stream, target, plainBytes);
    } else if (ok) {
      // The footer is left out of the packed data so that it is not decoded as packets.
      int64_t left = ImageStream_Left(stream, size) - (footer ? 26 : 0);
      if (left < 0) left = 0;
      packed = static_cast<uint8_t*>(VZ_ALLOC(kModule, static_cast<size_t>(left > 0 ? left : 1)));
      ok = packed != nullptr && ImageStream_Read(stream, packed, left);
      ok = ok && DecodeRle(packed, left, static_cast<int>(indexUnit), target, pixelCount);
    }
    // Here target is the separate index buffer and is released whether or not the expansion ran;
    // for a true-colour image it is pixels itself and must be kept.
    if (mapped && target != nullptr) {
      for (int64_t i = 0; ok && i < pixelCount; ++i) {
        if (i % (int64_t{1} << 20) == 0 && BaseImage_DecodeEndPending()) ok = false;
        else std::memcpy(pixels + i * unit, palette + target[i] * unit, unit);
      }
      VZ_FREE(target);
    }
  }
  VZ_FREE(palette);
  VZ_FREE(packed);
  if (!ok) {
    VZ_FREE(pixels);
    return -1;
  }

  const bool rightToLeft = (h[17] & 0x10) != 0, topToBottom = (h[17] & 0x20) != 0;
  // Without the 0x20 bit the rows are stored bottom first, so such an image needs the turned copy
  // even when its columns are in order.
  if (rightToLeft || !topToBottom) {
    uint8_t* turned = static_cast<uint8_t*>(VZ_ALLOC(kModule, static_cast<size_t>(bytes)));
    if (turned == nullptr) {
      VZ_FREE(pixels);
      return -1;
    }
    for (int y = 0; y < height; ++y) {
      if (y % 64 == 0 && BaseImage_DecodeEndPending()) {
        VZ_FREE(turned);
        VZ_FREE(pixels);
        return -1;
      }
      // In a bottom-up image of height 3, stored row 0 lands in row 2 and row 2 in row 0. Each
      // pixel gets exactly one new place, so turned needs no zero fill.
      const int ty = topToBottom ? y : height - 1 - y;
      for (int x = 0; x < width; ++x) {
        const int tx = rightToLeft ? width - 1 - x : x;
        std::memcpy(turned + (int64_t{ty} * width + tx) * unit, pixels + (int64_t{y} * width + x) * unit, unit);
      }
    }
    VZ_FREE(pixels);
    pixels = turned;
  }
  image->Pixels = pixels;
  return 0;
}

}  // namespace VuZor
