// Pixel access and simple drawing on base images: single pixels, fills, circles, mirroring, the
// half-size copy of mip levels and the clipped blit.
#include <cstring>

#include "VzBaseImage.h"
#include "VzMemory.h"

namespace VuZor {

namespace {

// Reads, fills, draws on, mirrors, halves and copies pictures straight in their pixel memory. A
// pixel of one to four bytes travels as one packed 32-bit value: ReadN and WriteN move it, PixelAt
// finds its address, and the format's masks or BaseImage_PackColor give it meaning. None of these
// helpers check bounds, so each drawing operation clips first and then hands FillSpan or WriteN
// coordinates inside the image. Block-compressed pictures have no single pixels to address:
// reading operations go through a temporary PlainView, some writing ones convert the image itself,
// and the others leave it alone or refuse it.
const char kModule[] = "VzBaseImage";

// Builds the value byte by byte, lowest byte first, so three-byte pixels and unaligned addresses
// work as well: the bytes 34 12 (hex) give 0x1234.
uint32_t ReadN(const uint8_t* p, int bytes) {
  uint32_t v = 0;
  for (int i = 0; i < bytes; ++i) v |= uint32_t{p[i]} << (8 * i);
  return v;
}

// The mirror of ReadN: the lowest byte goes first, and bits of v above the written bytes are
// dropped.
void WriteN(uint8_t* p, int bytes, uint32_t v) {
  for (int i = 0; i < bytes; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

// The offsets are 64-bit because y times Pitch can pass the range of int in a large picture. The
// caller must have checked x, y and Pixels.
uint8_t* PixelAt(const BASEIMAGE* image, int x, int y) {
  return static_cast<uint8_t*>(image->Pixels) + int64_t{y} * image->Pitch + int64_t{x} * image->Format.BytesPerPixel;
}

// A block-compressed image read for one operation: decoded into a temporary, so the caller's
// image stays as it was.
class PlainView {
 public:
  explicit PlainView(const BASEIMAGE* image) : image_(image) {
    if (image->Format.BlockFormat == 0) return;
    // A shallow copy: until the decompression succeeds, temp_.Pixels is still the caller's own
    // block.
    temp_ = *image;
    if (BaseImage_Decompress(&temp_, 0) != 0) {
      failed_ = true;
      return;
    }
    // Set only after success, so the destructor frees the decoded block and never the caller's
    // pixels that temp_ began with.
    owned_ = true;
    image_ = &temp_;
  }
  ~PlainView() {
    if (owned_) VZ_FREE(temp_.Pixels);
  }
  // A copy would free the same decoded block twice, and its image_ would point into the other
  // object's temp_.
  PlainView(const PlainView&) = delete;
  PlainView& operator=(const PlainView&) = delete;
  bool Failed() const { return failed_; }
  // The pointer may lead to temp_, so it must not be used after the view is gone.
  const BASEIMAGE* Get() const { return image_; }

 private:
  const BASEIMAGE* image_;
  BASEIMAGE temp_{};
  bool owned_ = false;
  bool failed_ = false;
};

// The colour of a drawing operation in the image's layout: a palette image takes the red argument
// itself as index unless the nearest entry is asked for.
uint32_t DrawValue(const BASEIMAGE* image, int red, int green, int blue, int alpha, bool nearestIndex) {
  // Only the low byte counts as index: a red of 300 selects entry 44.
  if (image->Format.BytesPerPixel == 1 && !nearestIndex) return static_cast<uint32_t>(red) & 0xFF;
  return BaseImage_PackColor(&image->Format, red, green, blue, alpha);
}

// Wider pixels, such as those of float formats with several channels, do not fit the packed 32-bit
// value that the fills write.
bool Drawable(const BASEIMAGE* image) {
  return image->Pixels != nullptr && image->Format.BlockFormat == 0 && image->Format.BytesPerPixel >= 1 &&
         image->Format.BytesPerPixel <= 4;
}

// Expects a span already clipped to the row. A negative width would turn into a huge size in the
// memset.
void FillSpan(const BASEIMAGE* image, int x, int y, int width, uint32_t value) {
  const int bpp = image->Format.BytesPerPixel;
  uint8_t* p = PixelAt(image, x, y);
  if (bpp == 1) {
    std::memset(p, static_cast<int>(value & 0xFF), size_t(width));
    return;
  }
  for (int i = 0; i < width; ++i, p += bpp) WriteN(p, bpp, value);
}

}  // namespace

// Returns 0 for images with one byte per pixel or more than four. The coordinates are not checked
// here, so the caller must keep them inside the image.
uint32_t BaseImage_GetPixelARGB(const BASEIMAGE* image, int x, int y) {
  if (image->Pixels == nullptr) return 0;
  const COLOR_FORMAT& f = image->Format;
  if (f.BytesPerPixel < 2 || f.BytesPerPixel > 4) return 0;
  uint32_t v = ReadN(PixelAt(image, x, y), f.BytesPerPixel);
  // Brings a channel to 8 bits by shifting alone. A full 5-bit channel gives 31 << 3 = 248, not
  // 255, and a full 10-bit one gives 1023 >> 2 = 255.
  auto left = [v](uint32_t mask, int shift, int bits) -> uint32_t {
    uint32_t c = (v & mask) >> shift;
    return bits <= 8 ? (c << (8 - bits)) & 0xFF : c >> (bits - 8);
  };
  uint32_t out = left(f.BlueMask, f.BlueShift, f.BlueBits) | left(f.GreenMask, f.GreenShift, f.GreenBits) << 8 |
                 left(f.RedMask, f.RedShift, f.RedBits) << 16;
  // Without alpha bits the top byte stays 0, so such a pixel does not come out as opaque.
  if (f.AlphaBits != 0) out |= left(f.AlphaMask, f.AlphaShift, f.AlphaBits) << 24;
  return out;
}

int BaseImage_GetPixelF(const BASEIMAGE* source, int x, int y, int* red, int* green, int* blue, int* alpha) {
  PlainView view(source);
  if (view.Failed()) return -1;
  const BASEIMAGE* image = view.Get();
  // The unsigned cast turns a negative coordinate into a very large one, so one comparison refuses
  // both ends.
  if (static_cast<unsigned>(x) >= static_cast<unsigned>(image->Width) ||
      static_cast<unsigned>(y) >= static_cast<unsigned>(image->Height) || image->Pixels == nullptr)
    return -1;
  const COLOR_FORMAT& f = image->Format;
  const uint8_t* p = PixelAt(image, x, y);
  if (f.IsFloat) {
    if (f.ChannelBits != 16 && f.ChannelBits != 32) return -1;
    int* outs[4] = {red, green, blue, alpha};
    // Channels lie in memory in the order red, green, blue, alpha. Outputs for channels the format
    // lacks are left untouched, so the caller should set them beforehand.
    for (int k = 0; k < 4 && k < f.ChannelCount; ++k) {
      float c;
      if (f.ChannelBits == 16)
        c = BaseImage_HalfToFloat(static_cast<uint16_t>(ReadN(p + k * 2, 2)));
      else
        std::memcpy(&c, p + k * 4, 4);
      // Cut toward zero and not clamped: 0.5 gives 127, and a bright 2.0 gives 510.
      if (outs[k] != nullptr) *outs[k] = static_cast<int>(c * 255.0f);
    }
    return 0;
  }
  switch (f.BytesPerPixel) {
    case 1: {
      // The byte is an index, and the colour including its alpha comes from the palette.
      const COLOR_PALETTE_ENTRY& e = f.Palette[p[0]];
      if (red) *red = e.Red;
      if (green) *green = e.Green;
      if (blue) *blue = e.Blue;
      if (alpha) *alpha = e.Alpha;
      return 0;
    }
    case 2:
    case 3:
    case 4:
      return BaseImage_UnpackColor(&f, ReadN(p, f.BytesPerPixel), red, green, blue, alpha);
    default:
      return -1;
  }
}

// For a one-byte image the colour goes through BaseImage_PackColor, whereas BaseImage_Fill stores
// the red argument as the index.
int BaseImage_SetPixelF(BASEIMAGE* image, int x, int y, int red, int green, int blue, int alpha) {
  // A write needs plain pixels that stay: the image becomes ARGB8 for good.
  if (image->Format.BlockFormat != 0 && BaseImage_Decompress(image, 1) != 0) return -1;
  if (static_cast<unsigned>(x) >= static_cast<unsigned>(image->Width) ||
      static_cast<unsigned>(y) >= static_cast<unsigned>(image->Height) || image->Pixels == nullptr)
    return -1;
  // Format and Pixels are taken only after the decompression, which replaces the block layout they
  // described.
  const COLOR_FORMAT& f = image->Format;
  uint8_t* p = PixelAt(image, x, y);
  if (f.IsFloat) {
    if (f.ChannelBits != 16 && f.ChannelBits != 32) return -1;
    const int in[4] = {red, green, blue, alpha};
    for (int k = 0; k < 4 && k < f.ChannelCount; ++k) {
      // The counterpart of the read in BaseImage_GetPixelF, also without clamping: 255 is stored
      // as 1.0 and 510 as 2.0.
      float c = static_cast<float>(in[k]) / 255.0f;
      if (f.ChannelBits == 16)
        WriteN(p + k * 2, 2, BaseImage_FloatToHalf(c));
      else
        std::memcpy(p + k * 4, &c, 4);
    }
    return 0;
  }
  if (f.BytesPerPixel >= 1 && f.BytesPerPixel <= 4)
    WriteN(p, f.BytesPerPixel, BaseImage_PackColor(&f, red, green, blue, alpha));
  return 0;
}

int BaseImage_Fill(BASEIMAGE* image, int red, int green, int blue, int alpha) {
  // An image that cannot be drawn on counts as success with nothing written.
  if (!Drawable(image)) return 0;
  uint32_t value = DrawValue(image, red, green, blue, alpha, false);
  for (int y = 0; y < image->Height; ++y) FillSpan(image, 0, y, image->Width, value);
  return 0;
}

namespace {

// Clips a rectangle to the image; false when the arguments are refused.
bool ClipRect(const BASEIMAGE* image, int* x, int* y, int* width, int* height) {
  // A rectangle that starts past the right or bottom edge, or has no size, is refused. One lying
  // wholly left of or above the image is accepted and comes out with size 0.
  if (*x >= image->Width || *width <= 0 || *y >= image->Height || *height <= 0) return false;
  // Summed in 64 bits so that a large x plus width cannot overflow. With x = -3 and width = 10 in
  // a wide enough image, the result is x = 0 and width = 7.
  int64_t x1 = *x, y1 = *y, x2 = int64_t{*x} + *width, y2 = int64_t{*y} + *height;
  if (x1 < 0) x1 = 0;
  if (y1 < 0) y1 = 0;
  if (x2 > image->Width) x2 = image->Width;
  if (y2 > image->Height) y2 = image->Height;
  *x = static_cast<int>(x1);
  *y = static_cast<int>(y1);
  *width = x2 > x1 ? static_cast<int>(x2 - x1) : 0;
  *height = y2 > y1 ? static_cast<int>(y2 - y1) : 0;
  return true;
}

}  // namespace

int BaseImage_FillRect(BASEIMAGE* image, int x, int y, int width, int height, int red, int green, int blue,
                       int alpha) {
  // Refused arguments give -1 even for an image that could not be drawn on, because the clip comes
  // first.
  if (!ClipRect(image, &x, &y, &width, &height)) return -1;
  if (!Drawable(image) || width == 0) return 0;
  uint32_t value = DrawValue(image, red, green, blue, alpha, false);
  for (int j = 0; j < height; ++j) FillSpan(image, x, y + j, width, value);
  return 0;
}

int BaseImage_ClearRect(BASEIMAGE* image, int x, int y, int width, int height) {
  if (!ClipRect(image, &x, &y, &width, &height)) return -1;
  // Looser than Drawable: zero bytes need no packed colour, so pixels wider than four bytes are
  // cleared too. In a palette image this means index 0.
  if (image->Pixels == nullptr || image->Format.BlockFormat != 0 || width == 0) return 0;
  for (int j = 0; j < height; ++j)
    std::memset(PixelAt(image, x, y + j), 0, size_t(width) * image->Format.BytesPerPixel);
  return 0;
}

// Walks one eighth of the circle with Bresenham's integer method and mirrors each point into the
// other seven. For radius 3 the offsets are (0,3), (1,3), (2,2) and their mirrors; the error term
// d tells when y must step down.
int BaseImage_DrawCircle(BASEIMAGE* image, int cx, int cy, int radius, int red, int green, int blue, int alpha,
                         int fill) {
  if (radius < 0) return -1;
  if (!Drawable(image)) return 0;
  // In a palette image the nearest entry is looked up here, unlike in the rectangle fills.
  const uint32_t value = DrawValue(image, red, green, blue, alpha, true);
  uint8_t* rowDrawn = nullptr;
  if (fill) {
    // One flag per image row, so a filled circle writes no row twice. An image without rows still
    // asks for one byte, which keeps the null check meaningful.
    rowDrawn = static_cast<uint8_t*>(VZ_ALLOC_ZERO(kModule, image->Height > 0 ? size_t(image->Height) : 1));
    if (rowDrawn == nullptr) return -1;
  }
  auto plot = [&](int64_t px, int64_t py) {
    if (px < 0 || py < 0 || px >= image->Width || py >= image->Height) return;
    WriteN(PixelAt(image, static_cast<int>(px), static_cast<int>(py)), image->Format.BytesPerPixel, value);
  };
  auto span = [&](int64_t x1, int64_t x2, int64_t row) {
    // The row must be checked before it indexes rowDrawn.
    if (row < 0 || row >= image->Height || x2 < 0 || x1 >= image->Width) return;
    if (rowDrawn[row]) return;
    rowDrawn[row] = 1;
    if (x1 < 0) x1 = 0;
    if (x2 >= image->Width) x2 = image->Width - 1;
    FillSpan(image, static_cast<int>(x1), static_cast<int>(row), static_cast<int>(x2 - x1 + 1), value);
  };
  // 64-bit, so that centre plus or minus radius cannot overflow near the limits of int.
  const int64_t r = radius;
  int64_t d = 3 - 2 * r, y = r;
  if (!fill) {
    plot(cx - r, cy);
    plot(cx + r, cy);
    plot(cx, cy + r);
    plot(cx, cy - r);
  } else {
    span(cx - r, cx + r, cy);
    // True only for radius 0 and 1, where the top and bottom rows are a single pixel. For larger
    // circles the loop finds these rows wider; drawing them now would set their flags and the
    // wider span would be skipped.
    if (d >= 0) {
      span(cx, cx, cy + r);
      span(cx, cx, cy - r);
    }
  }
  // The step from x = 0 to x = 1, done outside the loop because the points on the axes have only
  // four mirrors. With radius 3, d goes from -3 to 3 and y stays 3.
  if (d >= 0) {
    y = r - 1;
    d -= 4 * y;
  }
  d += 6;
  int64_t x = 1;
  while (y >= x) {
    if (!fill) {
      plot(cx - y, cy + x);
      plot(cx + y, cy + x);
      plot(cx - y, cy - x);
      plot(cx + y, cy - x);
      plot(cx - x, cy + y);
      plot(cx + x, cy + y);
      plot(cx - x, cy - y);
      plot(cx + x, cy - y);
    } else {
      span(cx - y, cx + y, cy + x);
      span(cx - y, cx + y, cy - x);
      // y steps down after this x, so this is the widest span its two rows get from this side.
      // Earlier, narrower ones are passed over because the first span drawn in a row wins.
      if (d >= 0) {
        span(cx - x, cx + x, cy + y);
        span(cx - x, cx + x, cy - y);
      }
    }
    if (d >= 0) {
      --y;
      d -= 4 * y;
    }
    ++x;
    d += 4 * x + 2;
  }
  if (rowDrawn != nullptr) VZ_FREE(rowDrawn);
  return 0;
}

int BaseImage_MirrorX(BASEIMAGE* image) {
  if (image->Width == 0 || image->Height == 0 || image->Format.BlockFormat != 0) return -1;
  const int bpp = image->Format.BytesPerPixel;
  if (bpp < 1 || bpp > 4 || image->Pixels == nullptr) return 0;
  for (int y = 0; y < image->Height; ++y) {
    uint8_t* row = PixelAt(image, 0, y);
    // Half the width is enough, since each step swaps a pair. With width 5, columns 0 and 4 then 1
    // and 3 change places, and column 2 stays.
    for (int i = 0; i < image->Width / 2; ++i) {
      uint8_t t[4];
      uint8_t* a = row + int64_t{i} * bpp;
      uint8_t* b = row + int64_t{image->Width - 1 - i} * bpp;
      std::memcpy(t, a, size_t(bpp));
      std::memcpy(a, b, size_t(bpp));
      std::memcpy(b, t, size_t(bpp));
    }
  }
  return 0;
}

int BaseImage_MirrorY(BASEIMAGE* image) {
  if (image->Format.BlockFormat != 0) return -1;
  const int bpp = image->Format.BytesPerPixel;
  if (bpp < 1 || bpp > 4 || image->Pixels == nullptr) return 0;
  // Only the pixel bytes of a row are swapped; padding up to Pitch stays where it is. The middle
  // row of an odd height is not touched.
  const size_t bytes = size_t(image->Width) * bpp;
  for (int i = 0; i < image->Height / 2; ++i) {
    uint8_t* a = PixelAt(image, 0, i);
    uint8_t* b = PixelAt(image, 0, image->Height - 1 - i);
    for (size_t k = 0; k < bytes; ++k) {
      uint8_t t = a[k];
      a[k] = b[k];
      b[k] = t;
    }
  }
  return 0;
}

int BaseImage_HalfScaleBlt(const COLOR_FORMAT* f, void* destPixels, int destPitch, const void* srcPixels, int srcPitch,
                           int destX, int destY, int srcX, int srcY, int srcWidth, int srcHeight) {
  // Each side must be even or exactly 1, so that every pixel has a partner to be averaged with.
  if (((srcWidth & 1) != 0 && srcWidth != 1) || ((srcHeight & 1) != 0 && srcHeight != 1)) return -1;
  const int bpp = f->BitDepth == 16 ? 2 : f->BitDepth == 32 ? 4 : 0;
  if (bpp == 0) return srcWidth == 1 && srcHeight == 1 ? 0 : -1;
  auto src = [&](int x, int y) {
    return ReadN(static_cast<const uint8_t*>(srcPixels) + int64_t{srcY + y} * srcPitch + int64_t{srcX + x} * bpp, bpp);
  };
  auto dst = [&](int i, int j, uint32_t v) {
    WriteN(static_cast<uint8_t*>(destPixels) + int64_t{destY + j} * destPitch + int64_t{destX + i} * bpp, bpp, v);
  };
  // The last mip level has nothing to average and is copied whole, including bits outside the
  // channel masks.
  if (srcWidth == 1 && srcHeight == 1) {
    dst(0, 0, src(0, 0));
    return 0;
  }
  const uint32_t masks[4] = {f->RedMask, f->GreenMask, f->BlueMask, f->AlphaMask};
  const int shifts[4] = {f->RedShift, f->GreenShift, f->BlueShift, f->AlphaShift};
  // Each channel on its own; bits outside the four masks come out 0.
  auto average = [&](const uint32_t* v, int n) {
    uint32_t out = 0;
    for (int k = 0; k < 4; ++k) {
      // Channels are summed apart because adding packed pixels would carry from one into the next.
      // The 64-bit sum also holds wide channels, and the division rounds down: 31, 31, 0 and 0
      // give 15.
      uint64_t sum = 0;
      for (int i = 0; i < n; ++i) sum += (v[i] & masks[k]) >> shifts[k];
      out |= static_cast<uint32_t>((sum / n) << shifts[k]) & masks[k];
    }
    return out;
  };
  // A side of 1 cannot shrink further, so only the other one is halved: 1 x 8 becomes 1 x 4.
  if (srcWidth == 1) {
    for (int j = 0; j < srcHeight / 2; ++j) {
      uint32_t v[2] = {src(0, 2 * j), src(0, 2 * j + 1)};
      dst(0, j, average(v, 2));
    }
  } else if (srcHeight == 1) {
    for (int i = 0; i < srcWidth / 2; ++i) {
      uint32_t v[2] = {src(2 * i, 0), src(2 * i + 1, 0)};
      dst(i, 0, average(v, 2));
    }
  } else {
    for (int j = 0; j < srcHeight / 2; ++j)
      for (int i = 0; i < srcWidth / 2; ++i) {
        uint32_t v[4] = {src(2 * i, 2 * j), src(2 * i + 1, 2 * j), src(2 * i, 2 * j + 1), src(2 * i + 1, 2 * j + 1)};
        dst(i, j, average(v, 4));
      }
  }
  return 0;
}

int BaseImage_Blt(int srcX, int srcY, int width, int height, int destX, int destY, const BASEIMAGE* source,
                  BASEIMAGE* dest) {
  // The destination is written anyway, so it becomes plain ARGB8 for good; the source is only read.
  if (dest->Format.BlockFormat != 0 && BaseImage_Decompress(dest, 1) != 0) return -1;
  // Made after the destination is converted, so if both are the same image the view already sees
  // plain pixels. It must live until the copy below is done, as src may point into it.
  PlainView view(source);
  if (view.Failed()) return -1;
  const BASEIMAGE* src = view.Get();
  // Cutting the source on the left moves the destination by the same amount: srcX = -2, width =
  // 10, destX = 5 become 0, 8 and 7. The destination is then cut likewise, which can only raise
  // srcX, so neither start is negative afterwards.
  if (srcX < 0) {
    width += srcX;
    destX -= srcX;
    srcX = 0;
  }
  if (srcY < 0) {
    height += srcY;
    destY -= srcY;
    srcY = 0;
  }
  if (destX < 0) {
    width += destX;
    srcX -= destX;
    destX = 0;
  }
  if (destY < 0) {
    height += destY;
    srcY -= destY;
    destY = 0;
  }
  // With both starts settled, the size shrinks to the room left in each image. A start past an
  // edge makes it negative, which the test below turns into a successful copy of nothing.
  if (width > dest->Width - destX) width = dest->Width - destX;
  if (height > dest->Height - destY) height = dest->Height - destY;
  if (width > src->Width - srcX) width = src->Width - srcX;
  if (height > src->Height - srcY) height = src->Height - srcY;
  if (width <= 0 || height <= 0) return 0;
  // Right and bottom are exclusive.
  BASEIMAGE_RECT rect{srcX, srcY, srcX + width, srcY + height};
  BaseImage_ConvertBlt(dest->Pixels, dest->Pitch, &dest->Format, src->Pixels, src->Pitch, &src->Format, nullptr, 0,
                       nullptr, destX, destY, &rect, 0, 0, 0, 0, 0, 0, 0, 1);
  return 0;
}

// The destination position may be negative or near an edge; the clipping in BaseImage_Blt copies
// just the part that fits.
int BaseImage_BltAll(int destX, int destY, const BASEIMAGE* source, BASEIMAGE* dest) {
  return BaseImage_Blt(0, 0, source->Width, source->Height, destX, destY, source, dest);
}

}  // namespace VuZor
