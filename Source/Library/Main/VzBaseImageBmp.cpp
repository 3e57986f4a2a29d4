// BMP files: the reader of every common layout (other mask sets through the generic converter) and
// the 8- and 24-bit writer.
#include <cstdlib>
#include <cstring>

#include "VzBaseImageFile.h"
#include "VzBaseImageStream.h"
#include "VzLog.h"
#include "VzMemory.h"

namespace VuZor {

namespace {

// Turns a BMP stream into a BASEIMAGE whose rows run top to bottom, and writes an image back out
// bottom row first. The loader reads the headers, sorts the file into a kind (0 keeps the layout,
// 1 converts to 24 bits, 2 expands run-length data, 3 unpacks 1- and 4-bit indices to bytes),
// fills in size, format and pitch, and only then loads the pixel block. Long loops ask
// BaseImage_DecodeEndPending whether to give up. The writer builds header and pixels in memory
// before it opens the file.
constexpr char kModule[] = "VzBaseImage";

// Rounds the bits up to whole bytes, then the bytes up to a multiple of four, as BMP rows require.
// Five 24-bit pixels are 120 bits or 15 bytes, so 16; three 1-bit pixels take 4.
int64_t RowBytes(int64_t bits, int64_t width) { return ((bits * width + 7) / 8 + 3) / 4 * 4; }

// The file's fourth byte per entry is not taken over; 0 goes in its place. The caller must have
// read count entries, and maxIndex is stored as given, not derived from count.
void CopyPalette(COLOR_FORMAT* f, const uint8_t* palette, int count, int maxIndex) {
  BaseImage_MakeColorFormatPalette(f);
  for (int i = 0; i < count; ++i)
    f->Palette[i] = COLOR_PALETTE_ENTRY{palette[i * 4], palette[i * 4 + 1], palette[i * 4 + 2], 0};
  f->MaxPaletteIndex = maxIndex;
}

// Runs, deltas and absolute runs are clipped to the image and to the input. False at a pending end.
bool DecodeRle(const uint8_t* in, int64_t inSize, int bits, int width, int height, bool topDown, uint8_t* out,
               int pitch) {
  int64_t pos = 0;
  int64_t row = 0, col = 0;
  int64_t pairs = 0;
  auto put = [&](uint8_t v) {
    if (row >= 0 && row < height && col < width) out[(topDown ? row : height - 1 - row) * pitch + col] = v;
    ++col;
  };
  // Running out of input ends the loop but still returns true; pixels not reached keep the zeros
  // of the caller's allocation.
  while (pos + 2 <= inSize && row < height) {
    // A pair writes at most 255 pixels.
    if (pairs++ % 4096 == 0 && BaseImage_DecodeEndPending()) return false;
    const uint8_t n = in[pos], v = in[pos + 1];
    pos += 2;
    if (n > 0) {
      // A 4-bit run alternates the two halves of v, high half first: n = 3 with v = 0x12 gives 1,
      // 2, 1.
      for (int i = 0; i < n && col < width; ++i) put(bits == 8 ? v : (i & 1) ? (v & 0x0F) : (v >> 4));
      continue;
    }
    // After a zero count the second byte is a command: 0 ends the line, 1 ends the picture, 2
    // moves right and down by the next two bytes, and 3 or more announces that many literal
    // pixels.
    if (v == 0) {
      ++row;
      col = 0;
    } else if (v == 1) {
      break;
    } else if (v == 2) {
      if (pos + 2 > inSize) break;
      col += in[pos];
      row += in[pos + 1];
      pos += 2;
    } else {
      // Five 4-bit pixels occupy three bytes. Only the bytes present are read, yet pos moves by
      // the full count, which ends the outer loop on cut-off data.
      const int64_t bytes = bits == 8 ? v : (v + 1) / 2;
      const int64_t avail = inSize - pos < bytes ? inSize - pos : bytes;
      for (int i = 0; i < v; ++i) {
        const int64_t at = bits == 8 ? i : i / 2;
        if (at >= avail) break;
        const uint8_t b = in[pos + at];
        put(bits == 8 ? b : (i & 1) ? (b & 0x0F) : (b >> 4));
      }
      pos += bytes;
      pos = (pos + 1) & ~int64_t{1};  // the pixel data starts even, so this is its next even offset
    }
  }
  return true;
}

// A mask set whose pixels can be kept as stored. It applies only when the three masks and the
// depth equal those of the file.
struct MaskRow {
  uint32_t r, g, b;
  int depth;  // 0: the XRGB-style 32-bit layout with fill in the low byte
};

}  // namespace

// Returns 0 on success and -1 on failure. With sizeOnly it stops before the pixel block and leaves
// Pixels alone. A late failure can leave Width, Height, Format and Pitch already changed, so the
// caller must go by the result.
int BaseImage_LoadBMP(STREAM_SOURCE* stream, BASEIMAGE* image, int sizeOnly) {
  const int64_t size = ImageStream_Size(stream);
  uint8_t fileHeader[14];
  if (!ImageStream_Read(stream, fileHeader, 14) || fileHeader[0] != 'B' || fileHeader[1] != 'M') return -1;
  uint8_t info[40 + 1024];  // the header plus the palette (or the three masks)
  // The three masks are picked up below even for files that have none, so bytes never read need a
  // defined value.
  std::memset(info, 0, sizeof(info));
  // Forty header bytes plus the first palette entry or the red mask. In a 24-bit file the extra
  // four may already be pixels, which does no harm because of the seek further down.
  if (!ImageStream_Read(stream, info, 44)) return -1;
  const int32_t width = static_cast<int32_t>(ImageLE32(info + 4));
  const int32_t rawHeight = static_cast<int32_t>(ImageLE32(info + 8));
  const int bits = ImageLE16(info + 14);
  const uint32_t compression = ImageLE32(info + 16);
  if (bits <= 8) {
    const int n = 1 << bits;
    // The first entry came with the header, so an 8-bit file reads 1020 more bytes, which end
    // exactly at the end of info.
    if (bits == 0 || !ImageStream_Read(stream, info + 44, n * 4 - 4)) return -1;
  } else if (compression == 3) {
    if (!ImageStream_Read(stream, info + 44, 8)) return -1;
  }
  const int64_t dataOffset = ImageLE32(fileHeader + 10);
  // INT32_MIN has no positive counterpart in 32 bits and must be refused before the negation
  // below. The offset test keeps dataSize from going negative.
  if (width <= 0 || rawHeight == 0 || rawHeight == INT32_MIN || dataOffset > size) return -1;
  const bool topDown = rawHeight < 0;
  const int32_t height = topDown ? -rawHeight : rawHeight;
  if (!BaseImage_AdmitDecode(width, height, 0) || ImageBytes(width, height, 4) < 0) return -1;
  const int64_t srcRow = RowBytes(bits, width);
  const uint8_t* palette = info + 40;
  const uint32_t rm = ImageLE32(info + 40), gm = ImageLE32(info + 44), bm = ImageLE32(info + 48);

  // The layout the data keeps (kind 0), or the generic conversion to 24 bits (kind 1), or refusal.
  COLOR_FORMAT format{};
  int kind = -1;
  if (compression == 1 && bits == 8) {
    CopyPalette(&format, palette, 256, 255);
    kind = 2;
  } else if (compression == 2 && bits == 4) {
    CopyPalette(&format, palette, 16, 255);
    kind = 2;
  } else if (compression == 0 && (bits == 1 || bits == 4)) {
    CopyPalette(&format, palette, 1 << bits, 15);
    kind = 3;
  } else if (compression == 0 && bits == 8) {
    CopyPalette(&format, palette, 256, 255);
    kind = 0;
  } else if (compression == 0 && bits == 24) {
    BaseImage_MakeColorFormatFullColor(&format);
    kind = 0;
  } else if (compression == 0 && bits == 32) {
    BaseImage_MakeColorFormatARGB8(&format);
    kind = 0;
  } else if (compression == 0 && bits == 16) {
    BaseImage_MakeColorFormatX1R5G5B5(&format);
    kind = 0;
  } else if (compression == 3 && (bits == 16 || bits == 32)) {
    static const MaskRow kRows[] = {{0xFF000000u, 0x00FF0000u, 0x0000FF00u, 32},
                                    {0x00FF0000u, 0x0000FF00u, 0x000000FFu, 32},
                                    {0xF800u, 0x07E0u, 0x001Fu, 16},
                                    {0x7C00u, 0x03E0u, 0x001Fu, 16}};
    for (const MaskRow& row : kRows)
      if (row.r == rm && row.g == gm && row.b == bm && row.depth == bits) {
        BaseImage_MakeColorFormat(&format, bits, rm, gm, bm, 0, 0, 0, 0);
        kind = 0;
      }
    if (kind < 0) {
      // Other mask sets: masks that fit the pixel convert to 24 bits; others cannot be read.
      const uint32_t depthMask = bits == 32 ? 0xFFFFFFFFu : 0xFFFFu;
      if (rm == 0 || gm == 0 || bm == 0 || ((rm | gm | bm) & ~depthMask) != 0) return -1;
      BaseImage_MakeColorFormat(&format, bits, rm, gm, bm, 0, 0, 0, 0);
      kind = 1;
    }
  } else {
    return -1;
  }

  image->Width = width;
  image->Height = height;
  if (kind == 1) {
    // From here format describes only the file's pixels, as the source side of the conversion,
    // while the image is announced as 24-bit.
    BaseImage_MakeColorFormatFullColor(&image->Format);
    image->Pitch = sizeOnly ? 0 : static_cast<int32_t>(RowBytes(24, width));
  } else {
    image->Format = format;
    // Kinds 2 and 3 produce one byte per pixel, so width 5 gives pitch 8 whatever the file's row
    // takes. Kind 0 adopts the file's row size, which lets rows be copied, or the whole block
    // adopted, unchanged.
    image->Pitch = static_cast<int32_t>(kind == 3 || kind == 2 ? (int64_t{width} + 3) / 4 * 4 : srcRow);
  }
  if (sizeOnly) return 0;

  stream->Funcs.Seek(stream->Data, dataOffset, 0);
  const int64_t dataSize = size - dataOffset;
  const int64_t outBytes = int64_t{image->Pitch} * height;
  if (!BaseImage_AdmitDecode(width, height, dataSize + outBytes)) return -1;
  uint8_t* data = static_cast<uint8_t*>(VZ_ALLOC(kModule, static_cast<size_t>(dataSize > 0 ? dataSize : 1)));
  if (data == nullptr) return -1;
  if (!ImageStream_Read(stream, data, dataSize)) {
    VZ_FREE(data);
    return -1;
  }
  if (kind == 2) {
    uint8_t* out = static_cast<uint8_t*>(Memory_AllocZero(static_cast<size_t>(outBytes), kModule, __LINE__));
    if (out != nullptr && !DecodeRle(data, dataSize, bits, width, height, topDown, out, image->Pitch)) {
      VZ_FREE(out);
      out = nullptr;
    }
    VZ_FREE(data);
    BaseImage_DecodeGiveBack(dataSize);
    image->Pixels = out;
    return out != nullptr ? 0 : -1;
  }
  // Uncompressed rows have a size known in advance, so a short block is refused before the loops
  // index into it.
  if (dataSize < srcRow * height) {  // short data
    VZ_FREE(data);
    return -1;
  }
  if (kind == 0 && topDown) {
    image->Pixels = data;  // the read block is already the image
    // No second block is allocated on this path, so its share of the admitted bytes is returned;
    // the data block now belongs to the image.
    BaseImage_DecodeGiveBack(outBytes);
    return 0;
  }
  uint8_t* out = static_cast<uint8_t*>(Memory_AllocZero(static_cast<size_t>(outBytes), kModule, __LINE__));
  if (out == nullptr) {
    VZ_FREE(data);
    return -1;
  }
  for (int32_t y = 0; y < height; ++y) {
    if (y % 64 == 0 && BaseImage_DecodeEndPending()) {
      VZ_FREE(data);
      VZ_FREE(out);
      return -1;
    }
    const uint8_t* src = data + (topDown ? y : height - 1 - y) * srcRow;
    uint8_t* dst = out + int64_t{y} * image->Pitch;
    if (kind == 0) {
      std::memcpy(dst, src, static_cast<size_t>(srcRow));
    } else if (kind == 3) {
      // The leftmost pixel sits in the highest bits. At 1 bit, x = 10 is bit 5 of byte 1; at 4
      // bits, an even x is the high half.
      for (int32_t x = 0; x < width; ++x)
        dst[x] = bits == 1 ? (src[x >> 3] >> (7 - (x & 7))) & 1 : (x & 1) ? (src[x >> 1] & 0x0F) : (src[x >> 1] >> 4);
    } else {
      // One row per call with the rectangle at 0, 0, because src and dst already point at their
      // rows; that is how a bottom-up file gets turned over.
      BASEIMAGE_RECT rect{0, 0, width, 1};
      BaseImage_ConvertBlt(dst, image->Pitch, &image->Format, src, static_cast<int>(srcRow), &format, nullptr, 0,
                           nullptr, 0, 0, &rect, 0, 0, 0, 0, 0, 0, 0, 0);
    }
  }
  VZ_FREE(data);
  BaseImage_DecodeGiveBack(dataSize);
  image->Pixels = out;
  return 0;
}

// An 8-bit palette image keeps its indices and 256 entries; 16-, 24- and 32-bit ones are written
// as 24-bit, so alpha is lost. The result is 0 only once the writer has closed the file without
// error.
int BaseImage_SaveBMP(const char16_t* path, const BASEIMAGE* image) {
  const COLOR_FORMAT& f = image->Format;
  const bool eight = f.BitDepth == 8 && f.ChannelCount == 0 && f.BlockFormat == 0;
  const bool full = (f.BitDepth == 16 || f.BitDepth == 24 || f.BitDepth == 32) && f.ChannelCount == 0 &&
                    f.BlockFormat == 0 && !f.IsFloat;
  if (!eight && !full) return -1;  // nothing to write: a failure, not a success
  const int64_t w = image->Width, h = image->Height;
  if (ImageBytes(w, h, 4) < 0 || image->Pixels == nullptr) return -1;
  // Rows are padded to four bytes as in RowBytes; the padding keeps the 0 of the zeroed
  // allocation.
  const int64_t row = eight ? (w + 3) / 4 * 4 : (3 * w + 3) / 4 * 4;
  const int64_t paletteBytes = eight ? 1024 : 0;
  uint8_t* header = static_cast<uint8_t*>(Memory_AllocZero(static_cast<size_t>(54 + paletteBytes), kModule, __LINE__));
  if (header == nullptr) {
    Log_AddTextUtf16(u"BITMAPINFO構造体用メモリの確保に失敗しました");
    return -1;
  }
  uint8_t* pixels = static_cast<uint8_t*>(Memory_AllocZero(static_cast<size_t>(row * h), kModule, __LINE__));
  if (pixels == nullptr) {
    VZ_FREE(header);
    Log_AddTextUtf16(u"グラフィック保存用メモリの確保に失敗しました");
    return -1;
  }
  auto put32 = [](uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
  };
  header[0] = 'B';
  header[1] = 'M';
  put32(header + 2, static_cast<uint32_t>(54 + paletteBytes + h * row));
  put32(header + 10, static_cast<uint32_t>(54 + paletteBytes));
  // Header fields not set here stay 0, among them the compression, which means plain rows. The
  // positive height announces bottom-up order and must agree with how d is computed below.
  put32(header + 14, 40);
  put32(header + 18, static_cast<uint32_t>(w));
  put32(header + 22, static_cast<uint32_t>(h));
  header[26] = 1;
  header[28] = eight ? 8 : 24;
  if (eight)
    for (int i = 0; i < 256; ++i) {
      header[54 + i * 4] = f.Palette[i].Blue;
      header[54 + i * 4 + 1] = f.Palette[i].Green;
      header[54 + i * 4 + 2] = f.Palette[i].Red;
    }
  const uint8_t* src = static_cast<const uint8_t*>(image->Pixels);
  const int bpp = f.BytesPerPixel;
  for (int64_t y = 0; y < h; ++y) {
    const uint8_t* s = src + y * image->Pitch;
    uint8_t* d = pixels + (h - 1 - y) * row;
    if (eight) {
      std::memcpy(d, s, static_cast<size_t>(w));
      continue;
    }
    for (int64_t x = 0; x < w; ++x, d += 3) {
      const uint8_t* p = s + x * bpp;
      if (bpp == 4 && f.RedMask == 0xFF && f.GreenMask == 0xFF00 && f.BlueMask == 0xFF0000) {
        d[0] = p[2], d[1] = p[1], d[2] = p[0];
      } else if ((bpp == 4 || bpp == 3) && f.RedMask == 0xFF0000 && f.GreenMask == 0xFF00 && f.BlueMask == 0xFF) {
        d[0] = p[0], d[1] = p[1], d[2] = p[2];
      } else if (bpp == 2) {
        const uint32_t v = ImageLE16(p);
        // Each channel is moved to the top of its byte and the low bits stay 0, so a 5-bit 31 is
        // saved as 248, not 255.
        d[0] = static_cast<uint8_t>(((v & f.BlueMask) >> f.BlueShift) << (8 - f.BlueBits));
        d[1] = static_cast<uint8_t>(((v & f.GreenMask) >> f.GreenShift) << (8 - f.GreenBits));
        d[2] = static_cast<uint8_t>(((v & f.RedMask) >> f.RedShift) << (8 - f.RedBits));
      } else {
        int r, g, b, a;
        BaseImage_GetPixelF(image, static_cast<int>(x), static_cast<int>(y), &r, &g, &b, &a);
        d[0] = static_cast<uint8_t>(b), d[1] = static_cast<uint8_t>(g), d[2] = static_cast<uint8_t>(r);
      }
    }
  }
  ImageFileWriter file;
  int result = 0;
  if (!file.Open(path)) {
    Log_AddTextUtf16(u"ＢＭＰセーブ用ファイルのオープンに失敗しました");
    result = -1;
  } else if (!file.Write(header, static_cast<uint32_t>(54 + paletteBytes)) ||
             !file.Write(pixels, static_cast<uint32_t>(row * h))) {
    result = file.Fail();
  } else if ((result = file.Close()) != 0) {
    Log_AddTextUtf16(u"ＢＭＰセーブ用ファイルのオープンに失敗しました");  // the file is made only now
  }
  VZ_FREE(header);
  VZ_FREE(pixels);
  return result;
}

}  // namespace VuZor
