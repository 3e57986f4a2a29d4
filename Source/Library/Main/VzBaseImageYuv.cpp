// Movie frames in six Y'CbCr layouts into 32-bit XRGB or into a Y plane and a UV plane: full-range
// BT.601 in 15-bit fixed point, each chroma pair converted once for the pixels it covers.
#include <cstring>

#include "VzBaseImage.h"

namespace VuZor {

namespace {

// Clamps before shifting: 255 * 32768 is the largest whole result, and sums below it lose their
// fraction by truncation, not rounding.
inline uint8_t ToByte(int32_t s) { return s < 0 ? 0 : s > 255 * 32768 ? 255 : static_cast<uint8_t>(s >> 15); }

// Holds the chroma share of the three colours, so that pixels sharing one U, V pair add only their
// own luma.
struct Chroma {
  int32_t blue, green, red;
  Chroma(int u8, int v8) {
    // Chroma is stored with 128 as its zero. The factors are scaled by 32768, so 58064 stands for
    // about 1.772 and 45940 for about 1.402; the largest sums stay near 16 million, well inside 32
    // bits.
    const int32_t u = u8 - 128, v = v8 - 128;
    blue = 58064 * u;
    green = -11272 * u - 23396 * v;
    red = 45940 * v;
  }
  // Writes blue, green, red and a filler of 255. For y8 = 100, U = 228 and V = 128, blue is
  // 3276800 + 5806400, which clamps to 255; green is 3276800 - 1127200 = 2149600, which gives 65;
  // red stays 100.
  void Put(int y8, uint8_t* out) const {
    const int32_t y = y8 * 32768;
    out[0] = ToByte(y + blue);
    out[1] = ToByte(y + green);
    out[2] = ToByte(y + red);
    out[3] = 255;
  }
};

// Rows are found through the image's own Pitch, which may differ from width * 4. The product is
// formed in 64 bits so that large images do not overflow an int.
uint8_t* DestRow(BASEIMAGE* dest, int y) { return static_cast<uint8_t*>(dest->Pixels) + int64_t{y} * dest->Pitch; }

// Packed layouts: the byte offsets of Y0, U, Y1 and V in each 4-byte pixel pair.
struct PackedOrder {
  int y0, u, y1, v;
};
// The initialisers follow the field order y0, u, y1, v, not the byte order in memory: UYVY stores
// U, Y0, V, Y1, hence 1, 0, 3, 2.
const PackedOrder kYUY2{0, 1, 2, 3}, kUYVY{1, 0, 3, 2}, kYVYU{0, 3, 2, 1};

// Source rows are taken as tightly packed at width * 2 bytes. The destination must already have
// its pixels allocated at 4 bytes each; nothing here checks its size.
int PackedToXRGB(const void* source, int width, int height, BASEIMAGE* dest, PackedOrder o) {
  const uint8_t* src = static_cast<const uint8_t*>(source);
  for (int y = 0; y < height; ++y) {
    const uint8_t* s = src + int64_t{y} * width * 2;
    uint8_t* d = DestRow(dest, y);
    // Works in whole pairs, so with an odd width the last column of the destination is left as it
    // was.
    for (int i = 0; i < width / 2; ++i, s += 4, d += 8) {
      Chroma c(s[o.u], s[o.v]);
      c.Put(s[o.y0], d);
      c.Put(s[o.y1], d + 4);
    }
  }
  return 0;
}

// Splits the bytes without colour conversion. Both planes have rows of width bytes, and the UV
// plane gets one row for each image row, so it needs width * height bytes, twice as much as the
// 4:2:0 routines fill.
int PackedToPlanes(const void* source, int width, int height, void* yPlane, void* uvPlane, PackedOrder o) {
  const uint8_t* src = static_cast<const uint8_t*>(source);
  for (int y = 0; y < height; ++y) {
    const uint8_t* s = src + int64_t{y} * width * 2;
    uint8_t* py = static_cast<uint8_t*>(yPlane) + int64_t{y} * width;
    uint8_t* puv = static_cast<uint8_t*>(uvPlane) + int64_t{y} * width;
    for (int i = 0; i < width / 2; ++i, s += 4) {
      py[2 * i] = s[o.y0];
      py[2 * i + 1] = s[o.y1];
      puv[2 * i] = s[o.u];
      puv[2 * i + 1] = s[o.v];
    }
  }
  return 0;
}

// Planar 4:2:0 layouts: chroma of the 2 x 2 block (cx, cy) as U, V.
template <class GetChroma>
int Planar420ToXRGB(const uint8_t* luma, int width, int height, BASEIMAGE* dest, GetChroma chroma) {
  // Each pass covers two rows and each inner step two columns: block cx = 3 fills columns 6 and 7,
  // at byte offsets 24 and 28 of both rows. An odd last row or column is not written.
  for (int cy = 0; cy < height / 2; ++cy) {
    const uint8_t* y0 = luma + int64_t{2 * cy} * width;
    const uint8_t* y1 = y0 + width;
    uint8_t* d0 = DestRow(dest, 2 * cy);
    uint8_t* d1 = DestRow(dest, 2 * cy + 1);
    for (int cx = 0; cx < width / 2; ++cx) {
      int u, v;
      chroma(cx, cy, &u, &v);
      Chroma c(u, v);
      c.Put(y0[2 * cx], d0 + 8 * cx);
      c.Put(y0[2 * cx + 1], d0 + 8 * cx + 4);
      c.Put(y1[2 * cx], d1 + 8 * cx);
      c.Put(y1[2 * cx + 1], d1 + 8 * cx + 4);
    }
  }
  return 0;
}

// The UV plane comes out interleaved whatever the source layout, because the callback hands over U
// and V separately. It has height / 2 rows, each width bytes apart.
template <class GetChroma>
int Planar420ToPlanes(const uint8_t* luma, int width, int height, void* yPlane, void* uvPlane, GetChroma chroma) {
  uint8_t* py = static_cast<uint8_t*>(yPlane);
  uint8_t* puv = static_cast<uint8_t*>(uvPlane);
  for (int cy = 0; cy < height / 2; ++cy) {
    for (int r = 0; r < 2; ++r) {
      const int64_t row = int64_t{2 * cy + r} * width;
      // Copies an even number of bytes only, to match the columns that the chroma loop covers.
      std::memcpy(py + row, luma + row, size_t(width / 2 * 2));
    }
    for (int cx = 0; cx < width / 2; ++cx) {
      int u, v;
      chroma(cx, cy, &u, &v);
      puv[int64_t{cy} * width + 2 * cx] = static_cast<uint8_t>(u);
      puv[int64_t{cy} * width + 2 * cx + 1] = static_cast<uint8_t>(v);
    }
  }
  return 0;
}

}  // namespace

int BaseImage_YUY2ToXRGB32(const void* s, int w, int h, BASEIMAGE* d) { return PackedToXRGB(s, w, h, d, kYUY2); }
int BaseImage_UYVYToXRGB32(const void* s, int w, int h, BASEIMAGE* d) { return PackedToXRGB(s, w, h, d, kUYVY); }
int BaseImage_YVYUToXRGB32(const void* s, int w, int h, BASEIMAGE* d) { return PackedToXRGB(s, w, h, d, kYVYU); }
int BaseImage_YUY2ToPlanes(const void* s, int w, int h, void* y, void* uv) {
  return PackedToPlanes(s, w, h, y, uv, kYUY2);
}
int BaseImage_UYVYToPlanes(const void* s, int w, int h, void* y, void* uv) {
  return PackedToPlanes(s, w, h, y, uv, kUYVY);
}
int BaseImage_YVYUToPlanes(const void* s, int w, int h, void* y, void* uv) {
  return PackedToPlanes(s, w, h, y, uv, kYVYU);
}

int BaseImage_NV12ToXRGB32(const void* source, int width, int height, BASEIMAGE* dest) {
  const uint8_t* luma = static_cast<const uint8_t*>(source);
  // The interleaved chroma plane starts right after the luma: at 640 x 480 that is byte 307200.
  // Its rows are width bytes long, two bytes for each 2 x 2 block.
  const uint8_t* uv = luma + int64_t{width} * height;
  return Planar420ToXRGB(luma, width, height, dest, [&](int cx, int cy, int* u, int* v) {
    *u = uv[int64_t{cy} * width + 2 * cx];
    *v = uv[int64_t{cy} * width + 2 * cx + 1];
  });
}

int BaseImage_NV12ToPlanes(const void* source, int width, int height, void* yPlane, void* uvPlane) {
  const uint8_t* luma = static_cast<const uint8_t*>(source);
  const uint8_t* uv = luma + int64_t{width} * height;
  return Planar420ToPlanes(luma, width, height, yPlane, uvPlane, [&](int cx, int cy, int* u, int* v) {
    *u = uv[int64_t{cy} * width + 2 * cx];
    *v = uv[int64_t{cy} * width + 2 * cx + 1];
  });
}

// YV12 holds the V plane before the U plane.
int BaseImage_YV12ToXRGB32(const void* source, int width, int height, BASEIMAGE* dest) {
  const uint8_t* luma = static_cast<const uint8_t*>(source);
  const uint8_t* vp = luma + int64_t{width} * height;
  // Each chroma plane takes a quarter of the luma size: at 640 x 480, V starts at byte 307200 and
  // U at 307200 + 76800 = 384000.
  const uint8_t* up = vp + int64_t{width / 2} * (height / 2);
  return Planar420ToXRGB(luma, width, height, dest, [&](int cx, int cy, int* u, int* v) {
    *u = up[int64_t{cy} * (width / 2) + cx];
    *v = vp[int64_t{cy} * (width / 2) + cx];
  });
}

int BaseImage_YV12ToPlanes(const void* source, int width, int height, void* yPlane, void* uvPlane) {
  const uint8_t* luma = static_cast<const uint8_t*>(source);
  const uint8_t* vp = luma + int64_t{width} * height;
  // Both plane starts are worked out from width and height alone, so the source must have no
  // padding between rows or planes.
  const uint8_t* up = vp + int64_t{width / 2} * (height / 2);
  return Planar420ToPlanes(luma, width, height, yPlane, uvPlane, [&](int cx, int cy, int* u, int* v) {
    *u = up[int64_t{cy} * (width / 2) + cx];
    *v = vp[int64_t{cy} * (width / 2) + cx];
  });
}

// NV11: one U, V pair per 4 pixels of a row, h rows of w/2 chroma bytes.
int BaseImage_NV11ToXRGB32(const void* source, int width, int height, BASEIMAGE* dest) {
  const uint8_t* luma = static_cast<const uint8_t*>(source);
  const uint8_t* uv = luma + int64_t{width} * height;
  for (int y = 0; y < height; ++y) {
    const uint8_t* ly = luma + int64_t{y} * width;
    const uint8_t* cuv = uv + int64_t{y} * (width / 2);
    uint8_t* d = DestRow(dest, y);
    // Group g covers pixels 4g to 4g + 3 and takes its chroma from bytes 2g and 2g + 1. If width
    // is not a multiple of 4, the columns left over are not written.
    for (int g = 0; g < width / 4; ++g) {
      Chroma c(cuv[2 * g], cuv[2 * g + 1]);
      for (int k = 0; k < 4; ++k) c.Put(ly[4 * g + k], d + 16 * g + 4 * k);
    }
  }
  return 0;
}

int BaseImage_NV11ToPlanes(const void* source, int width, int height, void* yPlane, void* uvPlane) {
  const uint8_t* luma = static_cast<const uint8_t*>(source);
  const uint8_t* uv = luma + int64_t{width} * height;
  for (int y = 0; y < height; ++y) {
    const uint8_t* ly = luma + int64_t{y} * width;
    const uint8_t* cuv = uv + int64_t{y} * (width / 2);
    uint8_t* py = static_cast<uint8_t*>(yPlane) + int64_t{y} * width;
    // Unlike the other plane routines, the UV rows here are width / 2 bytes apart, with one row
    // for each image row.
    uint8_t* puv = static_cast<uint8_t*>(uvPlane) + int64_t{y} * (width / 2);
    for (int g = 0; g < width / 4; ++g) {
      std::memcpy(py + 4 * g, ly + 4 * g, 4);
      puv[2 * g] = cuv[2 * g];
      puv[2 * g + 1] = cuv[2 * g + 1];
    }
  }
  return 0;
}

}  // namespace VuZor
