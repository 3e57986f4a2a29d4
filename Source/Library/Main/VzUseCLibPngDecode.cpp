// The library's own PNG decoder: a PNG file that lies whole in memory is decoded over zlib alone.
// What it does not take (interlaced, damaged or unusual files) it refuses, and libpng gets its chance.
#include <zlib.h>

#include <algorithm>
#include <cstring>

#include "VzBaseImageFile.h"
#include "VzBaseImageStream.h"
#include "VzMemory.h"

namespace VuZor {

namespace {

constexpr char kModule[] = "VzUseCLib";
// Between two looks at a pending end: bytes inflated, rows reconstructed.
constexpr uint64_t kInflatePiece = 4u << 20;
constexpr uint32_t kRowsBetweenLooks = 64;
const uint8_t kSignature[8] = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};

struct PngChunks {
  const uint8_t* Ihdr = nullptr;
  const uint8_t* Plte = nullptr;
  uint32_t PlteCount = 0;
  const uint8_t* Trns = nullptr;
  uint32_t TrnsLength = 0;
  bool Idat = false;
  uint64_t IdatBytes = 0;
};

bool Is(const uint8_t* type, const char* name) { return std::memcmp(type, name, 4) == 0; }

// Walks the chunks up to IEND; every chunk must lie inside the data.
template <typename F>
bool WalkChunks(const uint8_t* data, uint64_t size, F&& visit) {
  uint64_t at = 8;
  for (;;) {
    if (at + 12 > size) return false;
    const uint32_t length = ImageBE32(data + at);
    if (length > size - at - 12) return false;
    const uint8_t* type = data + at + 4;
    if (Is(type, "IEND")) return true;
    if (!visit(type, data + at + 8, length)) return false;
    at += uint64_t{length} + 12;
  }
}

// The standard's predictor with its tie order (left, above, upper left), without branches.
inline uint8_t Paeth(int a, int b, int c) {
  int pa = b - c, pb = a - c, pc = a + b - 2 * c;
  pa = pa < 0 ? -pa : pa;
  pb = pb < 0 ? -pb : pb;
  pc = pc < 0 ? -pc : pc;
  const int bc = pb <= pc ? b : c;
  return static_cast<uint8_t>(pa <= pb && pa <= pc ? a : bc);
}

// Undoes one row's filter in place; prior is the row above (null for the first row, whose row above
// counts as zeros). D is the distance to the byte of the pixel on the left. False for a type above 4.
template <int D>
bool UnfilterRow(uint8_t type, uint8_t* cur, const uint8_t* prior, size_t n) {
  switch (type) {
    case 0:
      return true;
    case 1:
      for (size_t i = D; i < n; ++i) cur[i] = static_cast<uint8_t>(cur[i] + cur[i - D]);
      return true;
    case 2:
      if (prior != nullptr)
        for (size_t i = 0; i < n; ++i) cur[i] = static_cast<uint8_t>(cur[i] + prior[i]);
      return true;
    case 3:
      if (prior == nullptr) {
        for (size_t i = D; i < n; ++i) cur[i] = static_cast<uint8_t>(cur[i] + (cur[i - D] >> 1));
      } else {
        for (size_t i = 0; i < D && i < n; ++i) cur[i] = static_cast<uint8_t>(cur[i] + (prior[i] >> 1));
        for (size_t i = D; i < n; ++i) cur[i] = static_cast<uint8_t>(cur[i] + ((cur[i - D] + prior[i]) >> 1));
      }
      return true;
    case 4:
      if (prior == nullptr) {  // the predictor of (left, 0, 0) is left: Sub
        for (size_t i = D; i < n; ++i) cur[i] = static_cast<uint8_t>(cur[i] + cur[i - D]);
      } else {  // and of (0, above, 0) is above
        for (size_t i = 0; i < D && i < n; ++i) cur[i] = static_cast<uint8_t>(cur[i] + prior[i]);
        for (size_t i = D; i < n; ++i)
          cur[i] = static_cast<uint8_t>(cur[i] + Paeth(cur[i - D], prior[i], prior[i - D]));
      }
      return true;
    default:
      return false;
  }
}

using RowUnfilter = bool (*)(uint8_t, uint8_t*, const uint8_t*, size_t);

RowUnfilter PickUnfilter(int distance) {
  switch (distance) {
    case 2: return UnfilterRow<2>;
    case 3: return UnfilterRow<3>;
    case 4: return UnfilterRow<4>;
    case 6: return UnfilterRow<6>;
    case 8: return UnfilterRow<8>;
    default: return UnfilterRow<1>;
  }
}

// The colour key at 8 bits.
struct PngKey {
  uint8_t Gray, Red, Green, Blue;
};

// One reconstructed row to output pixels, a loop for each colour type, depth and key. S is the
// distance between samples (2 for 16-bit samples, whose most significant byte is kept).
using RowConverter = void (*)(const uint8_t*, uint8_t*, uint32_t, const PngKey&);

template <int S>
void RowIndex(const uint8_t* s, uint8_t* d, uint32_t w, const PngKey&) {  // gray or palette
  if (S == 1) {
    std::memcpy(d, s, w);
    return;
  }
  for (uint32_t x = 0; x < w; ++x) d[x] = s[x * S];
}

template <int S>
void RowGrayKeyed(const uint8_t* s, uint8_t* d, uint32_t w, const PngKey& k) {
  for (uint32_t x = 0; x < w; ++x, d += 4) {
    const uint8_t v = s[x * S];
    d[0] = d[1] = d[2] = v;
    d[3] = v == k.Gray ? 0 : 255;
  }
}

template <int S, bool Keyed>
void RowRgb(const uint8_t* s, uint8_t* d, uint32_t w, const PngKey& k) {
  for (uint32_t x = 0; x < w; ++x, s += 3 * S, d += Keyed ? 4 : 3) {
    const uint8_t r = s[0], g = s[S], b = s[2 * S];
    d[0] = b, d[1] = g, d[2] = r;
    if (Keyed) d[3] = r == k.Red && g == k.Green && b == k.Blue ? 0 : 255;
  }
}

template <int S>
void RowGrayAlpha(const uint8_t* s, uint8_t* d, uint32_t w, const PngKey&) {
  for (uint32_t x = 0; x < w; ++x, s += 2 * S, d += 4) {
    d[0] = d[1] = d[2] = s[0];
    d[3] = s[S];
  }
}

template <int S>
void RowRgba(const uint8_t* s, uint8_t* d, uint32_t w, const PngKey&) {
  if (S == 1) {  // red and blue change places within each 32-bit pixel
    for (uint32_t x = 0; x < w; ++x) {
      uint32_t v;
      std::memcpy(&v, s + x * 4, 4);
      v = (v & 0xFF00FF00u) | (v >> 16 & 0xFFu) | (v & 0xFFu) << 16;
      std::memcpy(d + x * 4, &v, 4);
    }
    return;
  }
  for (uint32_t x = 0; x < w; ++x, s += 8, d += 4) d[0] = s[4], d[1] = s[2], d[2] = s[0], d[3] = s[6];
}

// Depths 1, 2 and 4: most significant bits first; gray levels are scaled to 8 bits, indices are not;
// a gray key compares the raw sample.
template <int Depth, bool Gray, bool Keyed>
void RowPacked(const uint8_t* s, uint8_t* d, uint32_t w, const PngKey& k) {
  constexpr int kPerByte = 8 / Depth, kMask = (1 << Depth) - 1, kScale = 255 / kMask;
  auto put = [&](uint32_t x, int raw) {
    const uint8_t v = static_cast<uint8_t>(Gray ? raw * kScale : raw);
    if (Keyed) {
      d[x * 4] = d[x * 4 + 1] = d[x * 4 + 2] = v;
      d[x * 4 + 3] = raw == k.Gray ? 0 : 255;
    } else {
      d[x] = v;
    }
  };
  uint32_t x = 0;
  for (; w - x >= uint32_t{kPerByte}; ++s)
    for (int i = 0; i < kPerByte; ++i, ++x) put(x, *s >> (8 - Depth * (i + 1)) & kMask);
  for (int i = 0; x < w; ++i, ++x) put(x, *s >> (8 - Depth * (i + 1)) & kMask);  // the unused low bits are ignored
}

template <int Depth>
RowConverter PickPacked(bool gray, bool keyed) {
  if (!gray) return RowPacked<Depth, false, false>;
  return keyed ? RowPacked<Depth, true, true> : RowPacked<Depth, true, false>;
}

RowConverter PickConverter(int colorType, int depth, bool keyed) {
  const bool wide = depth == 16;
  switch (colorType) {
    case 0:
    case 3:
      if (depth < 8) return depth == 1 ? PickPacked<1>(colorType == 0, keyed)
                            : depth == 2 ? PickPacked<2>(colorType == 0, keyed)
                                         : PickPacked<4>(colorType == 0, keyed);
      if (keyed) return wide ? RowGrayKeyed<2> : RowGrayKeyed<1>;
      return wide ? RowIndex<2> : RowIndex<1>;
    case 2:
      if (keyed) return wide ? RowRgb<2, true> : RowRgb<1, true>;
      return wide ? RowRgb<2, false> : RowRgb<1, false>;
    case 4:
      return wide ? RowGrayAlpha<2> : RowGrayAlpha<1>;
    default:
      return wide ? RowRgba<2> : RowRgba<1>;
  }
}

}  // namespace

int CLib_DecodePNGInMemory(STREAM_SOURCE* stream, BASEIMAGE* image, int sizeOnly) {
  if (stream->Funcs.Read != File_GetMemoryStreamFunctions()->Read) return -1;
  const MEMORY_STREAM* mem = static_cast<const MEMORY_STREAM*>(stream->Data);
  const uint8_t* data = static_cast<const uint8_t*>(mem->Data);
  const uint64_t size = mem->Size;
  if (size < 8 || std::memcmp(data, kSignature, 8) != 0) return -1;

  PngChunks c;
  const bool walked = WalkChunks(data, size, [&](const uint8_t* type, const uint8_t* body, uint32_t length) {
    if (Is(type, "IHDR")) {
      if (c.Ihdr != nullptr || length < 13) return false;
      c.Ihdr = body;
    } else if (Is(type, "PLTE")) {
      if (c.Plte != nullptr || length / 3 > 256) return false;
      c.Plte = body;
      c.PlteCount = length / 3;
    } else if (Is(type, "tRNS")) {
      c.Trns = body;
      c.TrnsLength = length;
    } else if (Is(type, "IDAT")) {
      c.Idat = true;
      c.IdatBytes += length;
    }
    return true;
  });
  if (c.Ihdr == nullptr) return -1;
  const uint32_t width = ImageBE32(c.Ihdr), height = ImageBE32(c.Ihdr + 4);
  // A size past the bound is the refusal said, whatever else the file lacks.
  if (!BaseImage_AdmitDecode(width, height, 0) || !walked || !c.Idat) return -1;
  const int depth = c.Ihdr[8], colorType = c.Ihdr[9];
  if (c.Ihdr[10] != 0 || c.Ihdr[11] != 0 || c.Ihdr[12] != 0) return -1;
  int samples = 0;
  bool depthOk = false;
  switch (colorType) {
    case 0:
      samples = 1, depthOk = depth == 1 || depth == 2 || depth == 4 || depth == 8 || depth == 16;
      break;
    case 3:
      samples = 1, depthOk = (depth == 1 || depth == 2 || depth == 4 || depth == 8 || depth == 16) && c.Plte;
      break;
    case 2:
      samples = 3, depthOk = depth == 8 || depth == 16;
      break;
    case 4:
      samples = 2, depthOk = depth == 8 || depth == 16;
      break;
    case 6:
      samples = 4, depthOk = depth == 8 || depth == 16;
      break;
    default:
      break;
  }
  if (!depthOk) return -1;
  const bool trns = c.Trns != nullptr;
  if (trns && ((colorType == 0 && c.TrnsLength < 2) || (colorType == 2 && c.TrnsLength < 6) ||
               (colorType == 3 && c.TrnsLength > c.PlteCount)))
    return -1;
  const bool keyed = trns && (colorType == 0 || colorType == 2);
  const int outBytes = colorType == 0 ? (keyed ? 4 : 1) : colorType == 2 ? (keyed ? 4 : 3) : colorType == 3 ? 1 : 4;
  if (ImageBytes(width, height, 4) < 0) return -1;
  const int bitsPerPixel = depth * samples;
  const int64_t rowBytes = (int64_t{width} * bitsPerPixel + 7) / 8;
  const int64_t filteredSize = int64_t{height} * (1 + rowBytes);
  // zlib expands at most 1032 times: a larger claim cannot be met by the data and is refused here.
  if (filteredSize > BASEIMAGE_MAX_BYTES || uint64_t(filteredSize) > c.IdatBytes * 1032 + 1032) return -1;

  COLOR_FORMAT& f = image->Format;
  if (colorType == 3) {
    BaseImage_MakeColorFormatPAL8(&f, trns ? 1 : 0);
    for (uint32_t i = 0; i < c.PlteCount; ++i) {
      f.Palette[i].Red = c.Plte[i * 3];
      f.Palette[i].Green = c.Plte[i * 3 + 1];
      f.Palette[i].Blue = c.Plte[i * 3 + 2];
    }
    f.MaxPaletteIndex = static_cast<int32_t>(c.PlteCount) - 1;
    for (uint32_t i = 0; i < 256; ++i) f.Palette[i].Alpha = !trns ? 0 : i < c.TrnsLength ? c.Trns[i] : 255;
  } else if (outBytes == 1) {
    BaseImage_MakeColorFormatGray(&f);
  } else if (outBytes == 3) {
    BaseImage_MakeColorFormatFullColor(&f);
  } else {
    BaseImage_MakeColorFormatARGB8(&f);
  }
  image->Width = static_cast<int32_t>(width);
  image->Height = static_cast<int32_t>(height);
  image->Pitch = static_cast<int32_t>(width) * outBytes;
  if (sizeOnly) return 0;
  if (!BaseImage_AdmitDecode(width, height, int64_t{image->Pitch} * height + filteredSize)) return -1;

  uint8_t* pixels = static_cast<uint8_t*>(VZ_ALLOC(kModule, static_cast<size_t>(int64_t{image->Pitch} * height)));
  uint8_t* filtered = static_cast<uint8_t*>(VZ_ALLOC(kModule, static_cast<size_t>(filteredSize)));
  auto refuse = [&]() {
    VZ_FREE(pixels);
    VZ_FREE(filtered);
    image->Pixels = nullptr;
    return -1;
  };
  if (pixels == nullptr || filtered == nullptr) return refuse();

  z_stream z;
  std::memset(&z, 0, sizeof(z));
  if (inflateInit(&z) != Z_OK) return refuse();
  z.next_out = filtered;
  bool ended = false, failed = false;
  // Inflated a piece at a time, so that a pending end is seen within a few milliseconds.
  WalkChunks(data, size, [&](const uint8_t* type, const uint8_t* body, uint32_t length) {
    if (!Is(type, "IDAT")) return true;
    z.next_in = const_cast<Bytef*>(body);
    z.avail_in = length;
    for (;;) {
      if (BaseImage_DecodeEndPending()) {
        failed = true;
        return false;
      }
      const uint64_t produced = static_cast<uint64_t>(z.next_out - filtered);
      z.avail_out = static_cast<uInt>(std::min<uint64_t>(uint64_t(filteredSize) - produced, kInflatePiece));
      const int r = inflate(&z, Z_NO_FLUSH);
      if (r == Z_STREAM_END) {
        ended = true;
        return false;
      }
      if (r == Z_BUF_ERROR && z.avail_in == 0) return true;  // this chunk is used up
      if (r != Z_OK) {
        failed = true;
        return false;
      }
      if (z.avail_in == 0 && z.avail_out != 0) return true;
    }
  });
  const bool complete = ended && !failed && z.total_out == static_cast<uLong>(filteredSize);
  inflateEnd(&z);
  std::memset(&z, 0, sizeof(z));
  if (!complete) return refuse();

  // Each row is reconstructed in place and converted while it is still in the cache.
  const RowUnfilter unfilter = PickUnfilter(bitsPerPixel >= 8 ? bitsPerPixel / 8 : 1);
  const RowConverter convert = PickConverter(colorType, depth, keyed);
  PngKey key{};
  if (keyed) {
    const int pick = depth == 16 ? 0 : 1;  // the key's most significant byte for 16 bits, else its low byte
    if (colorType == 0) key.Gray = c.Trns[pick];
    else key.Red = c.Trns[pick], key.Green = c.Trns[2 + pick], key.Blue = c.Trns[4 + pick];
  }
  const uint8_t* prior = nullptr;
  for (uint32_t y = 0; y < height; ++y) {
    if (y % kRowsBetweenLooks == 0 && BaseImage_DecodeEndPending()) return refuse();
    uint8_t* line = filtered + int64_t{y} * (rowBytes + 1);
    if (!unfilter(line[0], line + 1, prior, static_cast<size_t>(rowBytes))) return refuse();
    convert(line + 1, pixels + int64_t{y} * image->Pitch, width, key);
    prior = line + 1;
  }
  VZ_FREE(filtered);
  BaseImage_DecodeGiveBack(filteredSize);
  image->Pixels = pixels;
  return 0;
}

}  // namespace VuZor
