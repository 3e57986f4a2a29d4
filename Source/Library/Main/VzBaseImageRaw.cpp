// The library's two raw image formats: "BGRA" (8- or 16-bit channels) and "DBIM" (a stored base image).
#include <cstring>

#include "VzBaseImageFile.h"
#include "VzBaseImageStream.h"
#include "VzMemory.h"

namespace VuZor {

namespace {

// Two readers for the loader lists, each checking a four-byte tag and returning -1 on a mismatch
// so that the next reader can try. BaseImage_LoadBGRA yields ARGB8, dropping the low byte of
// 16-bit channels, while BaseImage_LoadDBIM restores the stored layout, block formats and mip
// levels included. Both judge the header before allocating, answer size-only calls without pixels,
// and set Pixels only after a full read, so a failure leaves no pointer to a freed block.
constexpr char kModule[] = "VzBaseImage";

// A stored layout is used as it stands, so every field the pixel code shifts or indexes by must fit.
bool LayoutIsSound(const COLOR_FORMAT& f) {
  // Here count and width must account for the whole pixel: 4 channels of 16 bits take 8 bytes.
  if (f.ChannelCount != 0 && f.ChannelBits != 0)
    return f.ChannelCount <= 4 && (f.ChannelBits == 8 || f.ChannelBits == 16 || f.ChannelBits == 32) &&
           f.BytesPerPixel == f.ChannelCount * f.ChannelBits / 8;
  if (f.BitDepth == 0 || f.BitDepth > 32 || f.BytesPerPixel > 4) return false;
  // Depths above 8 must fill whole bytes: 24 needs BytesPerPixel 3, and 15 never passes.
  if (f.BitDepth > 8 && f.BytesPerPixel * 8 != f.BitDepth) return false;
  if (f.BitDepth <= 8 && f.BytesPerPixel != 1) return false;
  const uint8_t runs[5][2] = {{f.RedShift, f.RedBits},
                              {f.GreenShift, f.GreenBits},
                              {f.BlueShift, f.BlueBits},
                              {f.AlphaShift, f.AlphaBits},
                              {f.FillShift, f.FillBits}};
  // Shift and width together must stay inside 32 bits: 24 + 8 passes, 24 + 9 does not. A shift of
  // 32 is refused even at width 0, since shifting a 32-bit value that far is undefined.
  for (const auto& r : runs)
    if (r[0] >= 32 || r[1] > 32 || r[0] + r[1] > 32) return false;
  return f.MaxPaletteIndex >= 0 && f.MaxPaletteIndex <= 255;
}

}  // namespace

int BaseImage_LoadBGRA(STREAM_SOURCE* stream, BASEIMAGE* image, int sizeOnly) {
  const int64_t size = ImageStream_Size(stream);
  uint8_t h[16];
  if (!ImageStream_Read(stream, h, 16) || std::memcmp(h, "BGRA", 4) != 0) return -1;
  const uint32_t channels = ImageLE32(h + 4);
  if (channels != 0x08080808u && channels != 0x10101010u) return -1;
  const int32_t width = static_cast<int32_t>(ImageLE32(h + 8)), height = static_cast<int32_t>(ImageLE32(h + 12));
  if (!BaseImage_AdmitDecode(width, height, 0)) return -1;
  const int64_t bytes = ImageBytes(width, height, 4);
  if (bytes < 0) return -1;
  image->Width = width;
  image->Height = height;
  image->Pitch = width * 4;
  BaseImage_MakeColorFormatARGB8(&image->Format);
  if (sizeOnly) return 0;
  const bool wide = channels == 0x10101010u;
  if (ImageStream_Left(stream, size) < bytes * (wide ? 2 : 1)) return -1;
  // The wide form also needs one source row beside the result: 100 x 50 asks for 20000 + 800
  // bytes.
  if (!BaseImage_AdmitDecode(width, height, bytes + (wide ? int64_t{width} * 8 : 0))) return -1;
  uint8_t* pixels = static_cast<uint8_t*>(VZ_ALLOC(kModule, static_cast<size_t>(bytes)));
  if (pixels == nullptr) return -1;
  if (!wide) {
    if (!ImageStream_Read(stream, pixels, bytes)) {
      VZ_FREE(pixels);
      return -1;
    }
  } else {
    uint8_t* row = static_cast<uint8_t*>(VZ_ALLOC(kModule, static_cast<size_t>(width) * 8));
    bool ok = row != nullptr;
    for (int32_t y = 0; ok && y < height; ++y) {
      // Going row by row avoids holding all the 16-bit data at once; a pending end is looked for
      // every 64 rows.
      ok = (y % 64 != 0 || !BaseImage_DecodeEndPending()) && ImageStream_Read(stream, row, int64_t{width} * 8);
      // The high byte of each little-endian channel.
      for (int64_t i = 0; ok && i < int64_t{width} * 4; ++i) pixels[int64_t{y} * width * 4 + i] = row[i * 2 + 1];
    }
    VZ_FREE(row);
    if (!ok) {
      VZ_FREE(pixels);
      return -1;
    }
  }
  image->Pixels = pixels;
  return 0;
}

int BaseImage_LoadDBIM(STREAM_SOURCE* stream, BASEIMAGE* image, int sizeOnly) {
  const int64_t size = ImageStream_Size(stream);
  uint8_t h[76];
  if (!ImageStream_Read(stream, h, 4) || std::memcmp(h, "DBIM", 4) != 0) return -1;
  std::memset(image, 0, sizeof(*image));
  if (!ImageStream_Read(stream, h + 4, 12) || !ImageStream_Read(stream, h + 16, 8) ||
      !ImageStream_Read(stream, h + 24, 4) || !ImageStream_Read(stream, h + 28, 8) ||
      !ImageStream_Read(stream, h + 36, 5))
    return -1;
  image->Width = static_cast<int32_t>(ImageLE32(h + 4));
  image->Height = static_cast<int32_t>(ImageLE32(h + 8));
  image->Pitch = static_cast<int32_t>(ImageLE32(h + 12));
  image->MipLevelCount = static_cast<int32_t>(ImageLE32(h + 16));
  image->FaceCount = static_cast<int32_t>(ImageLE32(h + 20));
  const int64_t offset = ImageLE32(h + 24);
  const int64_t dataSize = ImageLE32(h + 28);  // the low 32 bits
  COLOR_FORMAT& f = image->Format;
  f.BlockFormat = h[36];
  f.ChannelCount = h[37];
  f.ChannelBits = h[38];
  f.IsFloat = h[39];
  f.BytesPerPixel = h[40];
  // The mask table is stored only for layouts that are neither blocks nor channels; for the others
  // BitDepth and the masks stay 0 from the memset.
  if (f.BlockFormat == 0 && !(f.ChannelCount != 0 && f.ChannelBits != 0)) {
    uint8_t m[31];
    if (!ImageStream_Read(stream, m, 31)) return -1;
    f.BitDepth = m[0], f.FillShift = m[1], f.FillBits = m[2];
    f.RedBits = m[3], f.GreenBits = m[4], f.BlueBits = m[5], f.AlphaBits = m[6];
    f.RedShift = m[7], f.GreenShift = m[8], f.BlueShift = m[9], f.AlphaShift = m[10];
    f.RedMask = ImageLE32(m + 11), f.GreenMask = ImageLE32(m + 15), f.BlueMask = ImageLE32(m + 19);
    f.AlphaMask = ImageLE32(m + 23), f.FillMask = ImageLE32(m + 27);
    if (f.BitDepth <= 8) {
      uint8_t c[4];
      if (!ImageStream_Read(stream, c, 4)) return -1;
      f.MaxPaletteIndex = static_cast<int32_t>(ImageLE32(c));
      // The depth test above keeps the shift at 8 or less, so at most 256 entries, 1024 bytes, are
      // read; depth 4 reads 16 entries. Depth 0 gets through here and is refused by LayoutIsSound.
      const int entries = 1 << f.BitDepth;
      if (!ImageStream_Read(stream, f.Palette, int64_t{entries} * 4)) return -1;
    }
  }
  // The stored sizes must describe a sound image before anything is read or handed on.
  if (image->Width <= 0 || image->Height <= 0 || image->MipLevelCount < 0 ||
      (image->FaceCount != 0 && image->FaceCount != 6))
    return -1;
  if (!BaseImage_AdmitDecode(image->Width, image->Height, 0)) return -1;
  int maxLevels = 1;
  // A full chain halves the longer side down to 1: 256 x 64 allows 8 halvings plus the base, 9
  // levels.
  for (int side = image->Width > image->Height ? image->Width : image->Height; side > 1; side >>= 1) ++maxLevels;
  if (image->MipLevelCount > maxLevels) return -1;
  if (f.BlockFormat > BASEIMAGE_BLOCK_BC7_SRGB || (f.BlockFormat == 0 && f.BytesPerPixel == 0)) return -1;
  if (f.BlockFormat == 0 && !LayoutIsSound(f)) return -1;
  const int64_t faceBytes = BaseImage_GetDataSize(image);
  // Widened to 64 bits so that the product cannot wrap; a negative Pitch fails here too.
  if (f.BlockFormat == 0 && int64_t{image->Pitch} < int64_t{image->Width} * f.BytesPerPixel) return -1;
  const int64_t faces = image->FaceCount == 6 ? 6 : 1;
  if (faceBytes < 0 || dataSize < faceBytes * faces) return -1;
  // Size-only calls stop once the header is judged, before the stream's length is, so a file with
  // its pixel data cut off still reports its size.
  if (sizeOnly) return 0;
  // offset is compared first, so size - offset cannot be negative in the second test.
  if (offset > size || dataSize > size - offset) return -1;
  if (!BaseImage_AdmitDecode(image->Width, image->Height, dataSize)) return -1;
  stream->Funcs.Seek(stream->Data, offset, 0);
  void* pixels = VZ_ALLOC(kModule, static_cast<size_t>(dataSize > 0 ? dataSize : 1));
  if (pixels == nullptr || !ImageStream_Read(stream, pixels, dataSize)) {
    VZ_FREE(pixels);
    return -1;
  }
  image->Pixels = pixels;
  return 0;
}

}  // namespace VuZor
