// DDS files: block-compressed, mask and channel layouts with mip chains and cube faces are read;
// uncompressed images are written.
#include <cstring>

#include "VzBaseImageFile.h"
#include "VzBaseImageStream.h"
#include "VzLog.h"
#include "VzMemory.h"

namespace VuZor {

namespace {

// Loading reads a 128-byte header, settles the pixel layout from it, works out how many bytes the
// faces and mip levels take, and only then allocates and reads the pixels. The layout is either a
// colour format built from masks or channels, or a block code for compressed data, and that choice
// decides how the size is counted. Saving goes the other way: it builds the header from the first
// image alone, then writes the rows of each face and level without padding. The header flags and
// format codes written are ones the loader recognises.
constexpr char kModule[] = "VzBaseImage";

// A row describes either a mask layout, with Channels 0, or a channel layout, with Depth and the
// masks 0. The fields after Code go to BaseImage_MakeColorFormat in this order.
struct D3dFormatRow {
  uint32_t Code;
  int Depth;  // mask layouts
  uint32_t R, G, B, A;
  int Channels, Bits, Float;  // channel layouts
};

const D3dFormatRow kD3dFormats[] = {
    {20, 24, 0x00FF0000, 0x0000FF00, 0x000000FF, 0, 0, 0, 0},
    {21, 32, 0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000, 0, 0, 0},
    {22, 32, 0x00FF0000, 0x0000FF00, 0x000000FF, 0, 0, 0, 0},
    {23, 16, 0xF800, 0x07E0, 0x001F, 0, 0, 0, 0},
    {24, 16, 0x7C00, 0x03E0, 0x001F, 0, 0, 0, 0},
    {25, 16, 0x7C00, 0x03E0, 0x001F, 0x8000, 0, 0, 0},
    {26, 16, 0x0F00, 0x00F0, 0x000F, 0xF000, 0, 0, 0},
    {27, 8, 0xE0, 0x1C, 0x03, 0, 0, 0, 0},
    {29, 16, 0xE0, 0x1C, 0x03, 0xFF00, 0, 0, 0},
    {30, 16, 0x0F00, 0x00F0, 0x000F, 0, 0, 0, 0},
    {31, 32, 0x000003FF, 0x000FFC00, 0x3FF00000, 0xC0000000, 0, 0, 0},
    {32, 32, 0x000000FF, 0x0000FF00, 0x00FF0000, 0xFF000000, 0, 0, 0},
    {33, 32, 0x000000FF, 0x0000FF00, 0x00FF0000, 0, 0, 0, 0},
    {34, 0, 0, 0, 0, 0, 2, 16, 0},
    {35, 32, 0x3FF00000, 0x000FFC00, 0x000003FF, 0xC0000000, 0, 0, 0},
    {36, 0, 0, 0, 0, 0, 4, 16, 0},
    {81, 0, 0, 0, 0, 0, 1, 16, 0},
    {111, 0, 0, 0, 0, 0, 1, 16, 1},
    {112, 0, 0, 0, 0, 0, 2, 16, 1},
    {113, 0, 0, 0, 0, 0, 4, 16, 1},
    {114, 0, 0, 0, 0, 0, 1, 32, 1},
    {115, 0, 0, 0, 0, 0, 2, 32, 1},
    {116, 0, 0, 0, 0, 0, 4, 32, 1},
};

// Reads exactly four characters, in the same byte order as the header's code field, so the two
// compare as plain integers.
uint32_t FourCC(const char* s) { return ImageLE32(reinterpret_cast<const uint8_t*>(s)); }

// Gives -1 for 0 and 8 for 256 to 511; one more than the result is the length of a full mip chain,
// 9 levels for a 256-pixel side.
int FloorLog2(uint32_t v) {
  int n = -1;
  while (v) v >>= 1, ++n;
  return n;
}

// The pixels in one piece, when the stream holds them.
int ReadWhole(STREAM_SOURCE* stream, int64_t size, int64_t total, BASEIMAGE* image) {
  // The size claimed by the header is checked against the limit and the bytes left in the stream
  // before anything is allocated, so a short file fails here.
  if (total > BASEIMAGE_MAX_BYTES || total > ImageStream_Left(stream, size)) return -1;
  if (!BaseImage_AdmitDecode(image->Width, image->Height, total)) return -1;
  void* pixels = VZ_ALLOC(kModule, static_cast<size_t>(total));
  if (pixels == nullptr || !ImageStream_Read(stream, pixels, total)) {
    VZ_FREE(pixels);
    return -1;
  }
  // Set only after a complete read; on every failure the block is freed and the image's pointer
  // stays as it was.
  image->Pixels = pixels;
  return 0;
}

}  // namespace

int BaseImage_LoadDDS(STREAM_SOURCE* stream, BASEIMAGE* image, int sizeOnly) {
  const int64_t size = ImageStream_Size(stream);
  uint8_t h[128];
  std::memset(h, 0, sizeof(h));
  if (!ImageStream_Read(stream, h, 8) || h[0] != 'D' || h[1] != 'D' || h[2] != 'S') return -1;
  if (ImageLE32(h + 4) != 124 || !ImageStream_Read(stream, h + 8, 120)) return -1;
  const uint32_t flags = ImageLE32(h + 8);
  const int64_t height = ImageLE32(h + 12), width = ImageLE32(h + 16);
  const uint32_t pitchField = ImageLE32(h + 20), mipField = ImageLE32(h + 28);
  const uint32_t pfFlags = ImageLE32(h + 80), code = ImageLE32(h + 84), rgbBits = ImageLE32(h + 88);
  const uint32_t rMask = ImageLE32(h + 92), gMask = ImageLE32(h + 96), bMask = ImageLE32(h + 100),
                 aMask = ImageLE32(h + 104);
  const uint32_t caps = ImageLE32(h + 108), caps2 = ImageLE32(h + 112);
  // The format is not known yet, so the dimensions are tested with 16 bytes per pixel, the widest
  // row of the table (four 32-bit channels). The real total is put to BaseImage_AdmitDecode again
  // later.
  if (!BaseImage_AdmitDecode(width, height, 0) || ImageBytes(width, height, 16) < 0) return -1;

  COLOR_FORMAT& f = image->Format;
  std::memset(&f, 0, sizeof(f));
  bool chosen = false;
  int block = 0;
  // The numeric codes are looked up only when 0x4 is the sole flag. With other bits set, or no
  // matching row, the four-character codes are tried next, then the masks if 0x40 is set.
  if (pfFlags == 0x4)
    for (const D3dFormatRow& row : kD3dFormats)
      if (row.Code == code) {
        BaseImage_MakeColorFormat(&f, row.Depth, row.R, row.G, row.B, row.A, row.Channels, row.Bits, row.Float);
        chosen = true;
        break;
      }
  if (!chosen && (pfFlags & 0x4)) {
    std::memset(&f, 0, sizeof(f));
    if (code == FourCC("DX10")) {
      uint8_t ext[20];
      if (!ImageStream_Read(stream, ext, 20)) return -1;
      const uint32_t dxgi = ImageLE32(ext);
      block = dxgi == 98 ? BASEIMAGE_BLOCK_BC7 : dxgi == 99 ? BASEIMAGE_BLOCK_BC7_SRGB : 0;
    } else if (code == FourCC("DXT1")) block = 1;
    else if (code == FourCC("DXT2")) block = 2;
    else if (code == FourCC("DXT3")) block = 3;
    else if (code == FourCC("DXT4")) block = 4;
    else if (code == FourCC("DXT5")) block = 5;
    chosen = block != 0;
  }
  if (!chosen) {
    if (!(pfFlags & 0x40)) return -1;
    if (rgbBits != 8 && rgbBits != 16 && rgbBits != 24 && rgbBits != 32) return -1;
    // These two mask patterns are how the saver marks one and two 8-bit channels. Its three- and
    // four-channel images come back as mask layouts instead.
    if (rgbBits == 8 && rMask == 0xFF) BaseImage_MakeColorFormat(&f, 0, 0, 0, 0, 0, 1, 8, 0);
    else if (rgbBits == 16 && rMask == 0xFF00 && gMask == 0x00FF) BaseImage_MakeColorFormat(&f, 0, 0, 0, 0, 0, 2, 8, 0);
    else BaseImage_MakeColorFormat(&f, static_cast<int>(rgbBits), rMask, gMask, bMask, aMask, 0, 0, 0);
  }

  // All three bits are needed for a mip chain; 0 levels means a single image. A count above the
  // full chain is cut to it, and one that turns negative in the cast becomes 0.
  int levels = (flags & 0x20000) && (caps & 0x400000) && (caps & 0x8) ? static_cast<int>(mipField) : 0;
  const int maxLevels = FloorLog2(static_cast<uint32_t>(width > height ? width : height)) + 1;
  if (levels > maxLevels) levels = maxLevels;
  if (levels < 0) levels = 0;
  // A cube counts only with all six face bits present; otherwise the data is read as one face.
  const int faces = (caps2 & 0x200) && (caps2 & 0xFC00) == 0xFC00 ? 6 : 1;
  image->Width = static_cast<int32_t>(width);
  image->Height = static_cast<int32_t>(height);
  image->MipLevelCount = levels;
  image->FaceCount = faces == 6 ? 6 : 0;

  if (block != 0) {
    BaseImage_MakeColorFormat(&f, 32, 0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000, 0, 0, 0);
    f.BlockFormat = static_cast<uint8_t>(block);
    f.ChannelCount = f.ChannelBits = f.IsFloat = 0;
    // Compressed bits per pixel: a 4x4 block of 8 bytes gives 4, one of 16 bytes gives 8.
    f.BitDepth = block == 1 ? 4 : 8;
    image->Pitch = 0;
    if (sizeOnly) return 0;
    const int64_t blockBytes = block == 1 ? 8 : 16;
    int64_t face = 0;
    if (levels < 2) {
      face = ((width + 3) / 4) * ((height + 3) / 4) * blockBytes;
    } else {
      // Halving starts from the size rounded up to whole blocks, and a level never takes less than
      // one block. An 8x8 DXT1 chain of 4 levels has 4 + 1 + 1 + 1 = 7 blocks, 56 bytes.
      int64_t w = (width + 3) / 4 * 4, hh = (height + 3) / 4 * 4;
      for (int k = 0; k < levels; ++k) {
        face += ((w + 3) / 4) * ((hh + 3) / 4) * blockBytes;
        w = w / 2 < 1 ? 1 : w / 2;
        hh = hh / 2 < 1 ? 1 : hh / 2;
      }
    }
    const int64_t total = face * faces;
    return ReadWhole(stream, size, total, image);
  }

  const int64_t bpp = f.BytesPerPixel;
  if (bpp <= 0) return -1;
  int64_t pitch = bpp * width;
  // A smaller pitch is ignored; a mip chain is read level by level without row padding.
  if ((flags & 0x8) && pitchField >= pitch && pitchField <= 0x7FFFFFFFu && levels < 2) pitch = pitchField;
  image->Pitch = static_cast<int32_t>(pitch);
  if (sizeOnly) return 0;
  if (levels < 2) {
    const int64_t total = faces * pitch * height;
    return ReadWhole(stream, size, total, image);
  }
  int64_t total = 0;
  int64_t w = width, hh = height;
  // A 4x2 image of 4-byte pixels with 3 levels and one face takes 32 + 8 + 4 = 44 bytes. The
  // reading loop below must halve in the same way, or it would run past the buffer.
  for (int k = 0; k < levels; ++k) {
    total += bpp * w * hh * faces;
    w = w / 2 < 1 ? 1 : w / 2;
    hh = hh / 2 < 1 ? 1 : hh / 2;
  }
  if (total > BASEIMAGE_MAX_BYTES || !BaseImage_AdmitDecode(width, height, total)) return -1;
  uint8_t* pixels = static_cast<uint8_t*>(VZ_ALLOC(kModule, static_cast<size_t>(total)));
  if (pixels == nullptr) return -1;
  w = width, hh = height;
  int64_t at = 0;
  int read = 0;
  // A chain that ends early is kept as far as its last complete read; loading fails only if the
  // first read does. MipLevelCount is then lowered to match.
  for (int k = 0; k < levels; ++k) {
    const int64_t bytes = bpp * w * hh * faces;
    if (!ImageStream_Read(stream, pixels + at, bytes)) break;
    at += bytes, ++read;
    w = w / 2 < 1 ? 1 : w / 2;
    hh = hh / 2 < 1 ? 1 : hh / 2;
  }
  if (read == 0) {
    VZ_FREE(pixels);
    return -1;
  }
  image->MipLevelCount = read;
  image->Pixels = pixels;
  return 0;
}

// The images lie face by face, each with its levels from the largest down: with 3 levels, face 2
// level 1 is images[7]. The array must hold every face and level, in the format of the first
// image, since only that one is described in the header.
int BaseImage_SaveDDS(const char16_t* path, const BASEIMAGE* images, int cubeMap, int mipLevelCount) {
  const BASEIMAGE& first = images[0];
  const COLOR_FORMAT& f = first.Format;
  if (f.BlockFormat != 0 || first.Pixels == nullptr || ImageBytes(first.Width, first.Height, 4) < 0) return -1;
  const bool mips = mipLevelCount >= 2;
  uint8_t h[128];
  std::memset(h, 0, sizeof(h));
  auto put = [&](int at, uint32_t v) {
    for (int i = 0; i < 4; ++i) h[at + i] = static_cast<uint8_t>(v >> (8 * i));
  };
  std::memcpy(h, "DDS ", 4);
  put(4, 124);
  // Both values include 0x8, the flag under which the loader looks at the pitch field. The pitch
  // stored is the unpadded row, as the rows are written, not the Pitch in memory.
  put(8, mips ? 0x2100F : 0x100F);
  put(12, static_cast<uint32_t>(first.Height));
  put(16, static_cast<uint32_t>(first.Width));
  put(20, static_cast<uint32_t>(f.BytesPerPixel * first.Width));
  if (mips) put(28, static_cast<uint32_t>(mipLevelCount));
  put(76, 32);
  uint32_t caps = mips ? 0x401008 : 0x1000;
  if (f.ChannelCount != 0 && f.IsFloat) {
    put(80, 0x4);
    // The offset from the one-channel code: two 32-bit channels give 114 + 1 = 115. Three channels
    // have no code and are refused.
    const int index = f.ChannelCount == 1 ? 0 : f.ChannelCount == 2 ? 1 : f.ChannelCount == 4 ? 2 : -1;
    if (f.ChannelBits != 16 && f.ChannelBits != 32) {
      Log_AddTextUtf16(u"ＤＤＳセーブエラー：非対応のfloat型ビット数です");
      return -1;
    }
    if (index < 0) {
      Log_AddTextUtf16(u"ＤＤＳセーブエラー：非対応のfloat型チャンネル数です");
      return -1;
    }
    put(84, static_cast<uint32_t>((f.ChannelBits == 16 ? 111 : 114) + index));
  } else if (f.ChannelCount != 0 && f.ChannelBits == 16) {
    put(80, 0x4);
    const uint32_t code = f.ChannelCount == 1 ? 81 : f.ChannelCount == 2 ? 34 : f.ChannelCount == 4 ? 36 : 0;
    if (code == 0) {
      Log_AddTextUtf16(u"ＤＤＳセーブエラー：非対応の整数型1チャンネル16ビットの型チャンネル数です");
      return -1;
    }
    put(84, code);
  } else if (f.ChannelCount != 0 && f.ChannelBits == 8) {
    put(80, 0x40);
    // Each row holds the bit count and the red, green, blue and alpha masks, in the order of the
    // header fields from offset 88.
    static const uint32_t kMasks[4][5] = {{8, 0xFF, 0, 0, 0},
                                          {16, 0xFF00, 0x00FF, 0, 0},
                                          {24, 0x00FF0000, 0x0000FF00, 0x000000FF, 0},
                                          {32, 0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000}};
    if (f.ChannelCount < 1 || f.ChannelCount > 4) return -1;
    for (int i = 0; i < 5; ++i) put(88 + 4 * i, kMasks[f.ChannelCount - 1][i]);
  } else if (f.ChannelCount == 0) {
    put(80, f.AlphaBits ? 0x41 : 0x40);
    if (f.AlphaBits) caps |= 0x2;
    put(88, f.BitDepth);
    put(92, f.RedMask);
    put(96, f.GreenMask);
    put(100, f.BlueMask);
    put(104, f.AlphaMask);
  } else {
    // Integer channels of other widths, such as 32 bits, end here. Every unsupported format is
    // refused before the file is opened.
    return -1;
  }
  put(108, caps);
  if (cubeMap) put(112, 0xFE00);

  ImageFileWriter file;
  if (!file.Open(path)) {
    Log_AddTextUtf16(u"ＤＤＳセーブ用ファイルのオープンに失敗しました");
    return -1;
  }
  if (!file.Write(h, 128)) return file.Fail();
  const int faces = cubeMap ? 6 : 1, levels = mips ? mipLevelCount : 1;
  for (int face = 0; face < faces; ++face)
    for (int level = 0; level < levels; ++level) {
      // Each level supplies its own size and pitch, and one without pixels abandons the whole
      // file.
      const BASEIMAGE& im = images[face * levels + level];
      if (im.Pixels == nullptr || im.Width <= 0 || im.Height <= 0) return file.Fail();
      const uint32_t row = static_cast<uint32_t>(im.Width) * im.Format.BytesPerPixel;
      // No padding after small levels: readers expect the levels back to back.
      for (int y = 0; y < im.Height; ++y)
        if (!file.Write(static_cast<const uint8_t*>(im.Pixels) + int64_t{y} * im.Pitch, row)) return file.Fail();
    }
  if (file.Close() == 0) return 0;
  Log_AddTextUtf16(u"ＤＤＳセーブ用ファイルのオープンに失敗しました");  // the file is made only now
  return -1;
}

}  // namespace VuZor
