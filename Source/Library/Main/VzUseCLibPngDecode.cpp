// The library's own PNG decoder: a PNG file that lies whole in memory is decoded over zlib alone.
// What it does not take (interlaced, damaged or unusual files) it refuses, and libpng gets its chance.
#include <zlib.h>

#include <cstring>

#include "VzBaseImageFile.h"
#include "VzBaseImageStream.h"
#include "VzMemory.h"

namespace VuZor {

namespace {

constexpr char kModule[] = "VzUseCLib";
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

inline uint8_t Paeth(int a, int b, int c) {
  const int p = a + b - c;
  int pa = p - a, pb = p - b, pc = p - c;
  pa = pa < 0 ? -pa : pa;
  pb = pb < 0 ? -pb : pb;
  pc = pc < 0 ? -pc : pc;
  if (pa <= pb && pa <= pc) return static_cast<uint8_t>(a);
  if (pb <= pc) return static_cast<uint8_t>(b);
  return static_cast<uint8_t>(c);
}

// Undoes the filters in place; false for a filter type above 4.
bool Unfilter(uint8_t* filtered, int64_t rows, int64_t rowBytes, int distance) {
  const uint8_t* prior = nullptr;
  for (int64_t y = 0; y < rows; ++y) {
    uint8_t* line = filtered + y * (rowBytes + 1);
    const uint8_t type = line[0];
    uint8_t* cur = line + 1;
    switch (type) {
      case 0:
        break;
      case 1:
        for (int64_t i = distance; i < rowBytes; ++i) cur[i] = static_cast<uint8_t>(cur[i] + cur[i - distance]);
        break;
      case 2:
        if (prior)
          for (int64_t i = 0; i < rowBytes; ++i) cur[i] = static_cast<uint8_t>(cur[i] + prior[i]);
        break;
      case 3:
        for (int64_t i = 0; i < rowBytes; ++i) {
          const int left = i >= distance ? cur[i - distance] : 0, up = prior ? prior[i] : 0;
          cur[i] = static_cast<uint8_t>(cur[i] + ((left + up) >> 1));
        }
        break;
      case 4:
        for (int64_t i = 0; i < rowBytes; ++i) {
          const int left = i >= distance ? cur[i - distance] : 0, up = prior ? prior[i] : 0;
          const int upLeft = prior && i >= distance ? prior[i - distance] : 0;
          cur[i] = static_cast<uint8_t>(cur[i] + Paeth(left, up, upLeft));
        }
        break;
      default:
        return false;
    }
    prior = cur;
  }
  return true;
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
  if (!walked || c.Ihdr == nullptr || !c.Idat) return -1;
  const uint32_t width = ImageBE32(c.Ihdr), height = ImageBE32(c.Ihdr + 4);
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
  z.avail_out = static_cast<uInt>(filteredSize);
  bool ended = false, failed = false;
  WalkChunks(data, size, [&](const uint8_t* type, const uint8_t* body, uint32_t length) {
    if (!Is(type, "IDAT")) return true;
    z.next_in = const_cast<Bytef*>(body);
    z.avail_in = length;
    const int r = inflate(&z, Z_NO_FLUSH);
    if (r == Z_STREAM_END) {
      ended = true;
      return false;
    }
    if (r != Z_OK) {
      failed = true;
      return false;
    }
    return true;
  });
  const bool complete = ended && !failed && z.total_out == static_cast<uLong>(filteredSize);
  inflateEnd(&z);
  std::memset(&z, 0, sizeof(z));
  if (!complete) return refuse();

  const int distance = bitsPerPixel >= 8 ? bitsPerPixel / 8 : 1;
  if (!Unfilter(filtered, height, rowBytes, distance)) return refuse();

  // Sample i of a row: the byte a 16-bit sample keeps is its most significant one.
  const int step = depth == 16 ? 2 : 1;
  uint8_t keyGray = 0, keyR = 0, keyG = 0, keyB = 0;
  if (keyed) {
    const int pick = depth == 16 ? 0 : 1;
    if (colorType == 0) keyGray = c.Trns[pick];
    else keyR = c.Trns[pick], keyG = c.Trns[2 + pick], keyB = c.Trns[4 + pick];
  }
  static const uint8_t kScale[5] = {0, 255, 85, 0, 17};
  for (uint32_t y = 0; y < height; ++y) {
    const uint8_t* s = filtered + int64_t{y} * (rowBytes + 1) + 1;
    uint8_t* d = pixels + int64_t{y} * image->Pitch;
    if (depth < 8) {
      const int mask = (1 << depth) - 1;
      for (uint32_t x = 0; x < width; ++x) {
        const uint32_t bit = x * depth;
        const uint8_t raw = static_cast<uint8_t>((s[bit >> 3] >> (8 - depth - (bit & 7))) & mask);
        const uint8_t v = colorType == 0 ? static_cast<uint8_t>(raw * kScale[depth]) : raw;
        if (keyed) {
          d[x * 4] = d[x * 4 + 1] = d[x * 4 + 2] = v;
          d[x * 4 + 3] = raw == keyGray ? 0 : 255;
        } else {
          d[x] = v;
        }
      }
      continue;
    }
    for (uint32_t x = 0; x < width; ++x) {
      const uint8_t* p = s + int64_t{x} * samples * step;
      switch (colorType) {
        case 0:
        case 3:
          if (keyed) {
            d[x * 4] = d[x * 4 + 1] = d[x * 4 + 2] = p[0];
            d[x * 4 + 3] = p[0] == keyGray ? 0 : 255;
          } else {
            d[x] = p[0];
          }
          break;
        case 2: {
          const uint8_t r = p[0], g = p[step], b = p[2 * step];
          uint8_t* o = d + x * outBytes;
          o[0] = b, o[1] = g, o[2] = r;
          if (keyed) o[3] = r == keyR && g == keyG && b == keyB ? 0 : 255;
          break;
        }
        case 4:
          d[x * 4] = d[x * 4 + 1] = d[x * 4 + 2] = p[0];
          d[x * 4 + 3] = p[step];
          break;
        default:
          d[x * 4] = p[2 * step], d[x * 4 + 1] = p[step], d[x * 4 + 2] = p[0], d[x * 4 + 3] = p[3 * step];
          break;
      }
    }
  }
  VZ_FREE(filtered);
  image->Pixels = pixels;
  return 0;
}

}  // namespace VuZor
