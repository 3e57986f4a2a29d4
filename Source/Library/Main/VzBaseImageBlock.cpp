// Decoding of DXT1-DXT5 blocks into ARGB8, and premultiplied alpha.
#include <cstring>

#include "VzBaseImage.h"
#include "VzBaseImageFile.h"
#include "VzDecodeShare.h"
#include "VzMemory.h"

namespace VuZor {

// Decodes DXT images to ARGB8 and multiplies colour by alpha. BaseImage_Decompress checks the
// image, allocates the output, runs DecodeBlock on each 4 x 4 block and swaps the new pixels,
// layout and pitch in at the end, so a failure leaves the image as it was.
// BaseImage_PremultiplyAlpha goes through that first when it meets blocks with alpha, converts
// other layouts to ARGB8, and needs the shared multiplication table built before its pixel loop.
void BaseImage_BuildTables();

namespace {

const char kModule[] = "VzBaseImage";

// Nothing is masked: each argument must be 0-255 or it spills into the next channel.
inline uint32_t Argb(uint32_t a, uint32_t r, uint32_t g, uint32_t b) { return a << 24 | r << 16 | g << 8 | b; }

// The four colours of a colour block; a DXT1 block with colour 0 <= colour 1 has three colours and
// a transparent fourth of the same colour as the third.
void ColourPalette(const uint8_t* block, bool dxt1, uint32_t out[4]) {
  const uint32_t c0 = uint32_t{block[0]} | uint32_t{block[1]} << 8;
  const uint32_t c1 = uint32_t{block[2]} | uint32_t{block[3]} << 8;
  uint32_t r[4], g[4], b[4];
  r[0] = (c0 >> 11) * 255 / 31;
  g[0] = (c0 >> 5 & 63) * 255 / 63;
  b[0] = (c0 & 31) * 255 / 31;
  r[1] = (c1 >> 11) * 255 / 31;
  g[1] = (c1 >> 5 & 63) * 255 / 63;
  b[1] = (c1 & 31) * 255 / 31;
  uint32_t a3 = 255;
  // The order of the two colours carries meaning in DXT1 alone. Reds of 255 and 0 give 170 and 85
  // here, but 127 twice in the other branch.
  if (!dxt1 || c0 > c1) {
    r[2] = (2 * r[0] + r[1]) / 3;
    g[2] = (2 * g[0] + g[1]) / 3;
    b[2] = (2 * b[0] + b[1]) / 3;
    r[3] = (r[0] + 2 * r[1]) / 3;
    g[3] = (g[0] + 2 * g[1]) / 3;
    b[3] = (b[0] + 2 * b[1]) / 3;
  } else {
    r[2] = r[3] = (r[0] + r[1]) / 2;
    g[2] = g[3] = (g[0] + g[1]) / 2;
    b[2] = b[3] = (b[0] + b[1]) / 2;
    a3 = 0;
  }
  for (int i = 0; i < 4; ++i) out[i] = Argb(i == 3 ? a3 : 255, r[i], g[i], b[i]);
}

// Decodes one block into 16 pixels, row by row.
void DecodeBlock(const uint8_t* block, int format, uint32_t px[16]) {
  // Formats other than DXT1 put 8 bytes of alpha before the colour half.
  const uint8_t* colour = format == 1 ? block : block + 8;
  uint32_t pal[4];
  ColourPalette(colour, format == 1, pal);
  const uint32_t indices = uint32_t{colour[4]} | uint32_t{colour[5]} << 8 | uint32_t{colour[6]} << 16 |
                           uint32_t{colour[7]} << 24;
  // Two bits a pixel from the lowest up: pixel 5 uses bits 10 and 11.
  for (int i = 0; i < 16; ++i) px[i] = pal[indices >> (2 * i) & 3];
  if (format == 2 || format == 3) {
    uint64_t bits = 0;
    for (int i = 0; i < 8; ++i) bits |= uint64_t{block[i]} << (8 * i);
    // Times 17 spreads 4 bits over 0-255: 15 gives 255, 8 gives 136.
    for (int i = 0; i < 16; ++i) px[i] = (px[i] & 0x00FFFFFF) | static_cast<uint32_t>(bits >> (4 * i) & 15) * 17 << 24;
  } else if (format == 4 || format == 5) {
    const uint32_t a0 = block[0], a1 = block[1];
    uint32_t at[8] = {a0, a1, 0, 0, 0, 0, 0, 0};
    // With a0 > a1 six steps lie between them: 255 and 0 give 218 first. Otherwise there are four,
    // and entries 6 and 7 are fixed at 0 and 255.
    if (a0 > a1) {
      for (int k = 1; k <= 6; ++k) at[k + 1] = ((7 - k) * a0 + k * a1) / 7;
    } else {
      for (int k = 1; k <= 4; ++k) at[k + 1] = ((5 - k) * a0 + k * a1) / 5;
      at[6] = 0;
      at[7] = 255;
    }
    uint64_t bits = 0;
    for (int i = 0; i < 6; ++i) bits |= uint64_t{block[2 + i]} << (8 * i);
    for (int i = 0; i < 16; ++i) px[i] = (px[i] & 0x00FFFFFF) | at[bits >> (3 * i) & 7] << 24;
  }
}

}  // namespace

int BaseImage_Decompress(BASEIMAGE* image, int freeCompressed) {
  const int format = image->Format.BlockFormat;
  if (format == 0) return 0;
  if (format > 5) return -1;
  if (image->Width < 0 || image->Height < 0 || image->Width > BASEIMAGE_MAX_SIDE ||
      image->Height > BASEIMAGE_MAX_SIDE || image->Pixels == nullptr)
    return -1;
  const int faces = image->FaceCount != 0 ? 6 : 1;
  const int blocksX = (image->Width + 3) / 4, blocksY = (image->Height + 3) / 4;
  // Rows are whole blocks wide: width 5 gives 2 blocks and 32 bytes, so blocks are copied without
  // clipping while Width stays 5.
  const int64_t pitch = int64_t{blocksX} * 16;
  const int64_t faceBytes = int64_t{blocksY} * 4 * pitch;
  const int64_t faceStride = BaseImage_GetDataSize(image);  // blocks of one face with its mip levels
  if (faceStride < 0 || faceBytes * faces > BASEIMAGE_MAX_BYTES) return -1;
  // The decoded pixels are taken before they are made; the blocks, when they go, are given back.
  if (faceBytes > 0 && !BaseImage_AdmitDecode(image->Width, image->Height, faceBytes * faces)) return -1;
  uint8_t* out = static_cast<uint8_t*>(VZ_ALLOC(kModule, faceBytes * faces > 0 ? size_t(faceBytes * faces) : 4));
  if (out == nullptr) return -1;
  const int blockBytes = format == 1 ? 8 : 16;
  for (int f = 0; f < faces; ++f) {
    const uint8_t* blocks = static_cast<const uint8_t*>(image->Pixels) + f * faceStride;
    uint8_t* face = out + f * faceBytes;
    for (int by = 0; by < blocksY; ++by) {
      // The program ending stops the decoding as a failure does.
      if (by % 16 == 0 && DecodeShare_EndPending()) {
        VZ_FREE(out);
        return -1;
      }
      for (int bx = 0; bx < blocksX; ++bx, blocks += blockBytes) {
        uint32_t px[16];
        DecodeBlock(blocks, format, px);
        // Row 2 of block (3, 1) at pitch 64 lands at 6 * 64 + 48 = 432.
        for (int row = 0; row < 4; ++row)
          std::memcpy(face + (int64_t{by} * 4 + row) * pitch + int64_t{bx} * 16, px + row * 4, 16);
      }
    }
  }
  // If the blocks are kept, the caller must hold its own copy of the old pointer, as Pixels is
  // overwritten below.
  if (freeCompressed) {
    VZ_FREE(image->Pixels);
    BaseImage_DecodeGiveBack(faceStride * faces);
  }
  image->Pixels = out;
  BaseImage_MakeColorFormatARGB8(&image->Format);
  image->Pitch = static_cast<int32_t>(pitch);
  // Only level 0 of each face is decoded: no smaller levels may be read.
  image->MipLevelCount = 0;
  return 0;
}

int BaseImage_PremultiplyAlpha(BASEIMAGE* image) {
  // Without alpha there is nothing to scale, and a compressed image then stays compressed.
  if (image->Format.AlphaBits == 0) return 0;
  if (image->Format.BlockFormat != 0 && BaseImage_Decompress(image, 1) != 0) return -1;
  const COLOR_FORMAT& f = image->Format;
  // The loop below works on bytes and needs alpha in byte 3, so other layouts are converted first.
  const bool argb8 = f.BitDepth == 32 && f.BytesPerPixel == 4 && !f.IsFloat && f.ChannelCount == 0 &&
                     f.FillMask == 0 && f.AlphaMask == 0xFF000000 && f.RedMask == 0x00FF0000 &&
                     f.GreenMask == 0x0000FF00 && f.BlueMask == 0x000000FF;
  if (!argb8) {
    BASEIMAGE converted{};
    if (BaseImage_MakeARGB8(image->Width, image->Height, &converted) != 0) {
      if (converted.Pixels != nullptr) VZ_FREE(converted.Pixels);
      return -1;
    }
    BaseImage_BltAll(0, 0, image, &converted);
    // The old pixels can go only after the blit has read them.
    if (image->Pixels != nullptr) VZ_FREE(image->Pixels);
    *image = converted;
  }
  BaseImage_BuildTables();
  for (int y = 0; y < image->Height; ++y) {
    uint8_t* p = static_cast<uint8_t*>(image->Pixels) + int64_t{y} * image->Pitch;
    for (int x = 0; x < image->Width; ++x, p += 4) {
      // Alpha itself stays, and 200 at alpha 128 becomes 100. Nothing marks the image as done: a
      // second call would scale the colours again.
      const uint8_t a = p[3];
      p[0] = BaseImage_MulTable[p[0]][a];
      p[1] = BaseImage_MulTable[p[1]][a];
      p[2] = BaseImage_MulTable[p[2]][a];
    }
  }
  return 0;
}

}  // namespace VuZor
