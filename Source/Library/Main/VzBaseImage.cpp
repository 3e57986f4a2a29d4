// Pixel layouts, base images and colour packing.
#include "VzBaseImage.h"

#include "RoVirozeruScreen.h"
#include "VzMemory.h"

#include <cstring>

namespace VuZor {

namespace {

// Describes pixel layouts, allocates and measures images in them, and converts colours between
// 8-bit channels and pixel values. A layout maker fills a COLOR_FORMAT, MakeImage copies it and
// allocates zeroed rows, and the packing functions later read masks, shifts and widths back from
// it. Screen colours take no layout argument: it is chosen at each call from the graphics mode, so
// a code has to be unpacked in the mode it was packed in.
const char kModule[] = "VzBaseImage";

// Lowest set bit and the length of the run of set bits from there (a gap ends the run).
void MaskRun(uint32_t mask, uint8_t* shift, uint8_t* bits) {
  // A zero mask has no set bit to stop the search below, so it gets shift 0 and width 0.
  if (mask == 0) {
    *shift = 0;
    *bits = 0;
    return;
  }
  int s = 0;
  while (((mask >> s) & 1) == 0) ++s;
  // For 0x07E0, s stops at 5 and b counts to 6. The limit of 32 ends a run that reaches bit 31,
  // such as 0xFF000000, before the shift count gets out of range.
  int b = 0;
  while (s + b < 32 && ((mask >> (s + b)) & 1) != 0) ++b;
  *shift = static_cast<uint8_t>(s);
  *bits = static_cast<uint8_t>(b);
}

// Shifting a 32-bit value by 32 is undefined, so full depth has its own branch; depth 16 gives
// 0xFFFF.
uint32_t DepthMask(int depth) { return depth >= 32 ? 0xFFFFFFFFu : ((uint32_t{1} << depth) - 1); }

// The fixed makers build mask layouts: nothing of a block or channel layout remains.
void SetMaskLayout(COLOR_FORMAT* f, int bytes, int depth, uint32_t r, int rs, int rb, uint32_t g, int gs, int gb,
                   uint32_t b, int bs, int bb, uint32_t a, int as, int ab, uint32_t fill) {
  // FillShift, FillBits and the palette entries keep the caller's values; packing adds FillMask
  // whole and reads neither of the first two.
  f->BlockFormat = 0;
  f->ChannelCount = 0;
  f->ChannelBits = 0;
  f->IsFloat = 0;
  f->BytesPerPixel = static_cast<uint8_t>(bytes);
  f->BitDepth = static_cast<uint8_t>(depth);
  f->RedMask = r;
  f->RedShift = static_cast<uint8_t>(rs);
  f->RedBits = static_cast<uint8_t>(rb);
  f->GreenMask = g;
  f->GreenShift = static_cast<uint8_t>(gs);
  f->GreenBits = static_cast<uint8_t>(gb);
  f->BlueMask = b;
  f->BlueShift = static_cast<uint8_t>(bs);
  f->BlueBits = static_cast<uint8_t>(bb);
  f->AlphaMask = a;
  f->AlphaShift = static_cast<uint8_t>(as);
  f->AlphaBits = static_cast<uint8_t>(ab);
  f->FillMask = fill;
  f->MaxPaletteIndex = 0;
}

void SetPaletteLayout(COLOR_FORMAT* f, int withAlpha) {
  // The masks describe a palette entry read as a little-endian integer, 0xAARRGGBB, not the index
  // byte in the pixels.
  SetMaskLayout(f, 1, 8, 0x00FF0000, 16, 8, 0x0000FF00, 8, 8, 0x000000FF, 0, 8, withAlpha ? 0xFF000000u : 0,
                withAlpha ? 24 : 0, withAlpha ? 8 : 0, withAlpha ? 0 : 0xFF000000u);
  f->MaxPaletteIndex = 255;
}

// Width, height, pitch and pixels of a new image; the size is checked in 64 bits before anything
// is allocated.
int MakeImage(int width, int height, const COLOR_FORMAT* format, BASEIMAGE* image) {
  // The format may be the image's own, already in place.
  if (&image->Format != format) image->Format = *format;
  image->Width = width;
  image->Height = height;
  // An earlier pointer is overwritten, not freed, so an image that owns pixels has to be released
  // before it is made anew.
  image->Pixels = nullptr;
  if (width < 0 || height < 0 || width > BASEIMAGE_MAX_SIDE || height > BASEIMAGE_MAX_SIDE) {
    image->Pitch = 0;
    return -1;
  }
  // Rows are padded to a multiple of 4 bytes: 5 pixels of 3 bytes are 15, plus 3 is 18, and / 4 *
  // 4 gives 16.
  int64_t pitch = (int64_t{width} * format->BytesPerPixel + 3) / 4 * 4;
  int64_t size = pitch * height;
  image->Pitch = static_cast<int32_t>(pitch);
  if (size > BASEIMAGE_MAX_BYTES) return -1;
  // An empty image still gets 4 bytes, so null Pixels mean failure and not a size of 0.
  image->Pixels = VZ_ALLOC_ZERO(kModule, size > 0 ? static_cast<size_t>(size) : 4);
  if (image->Pixels == nullptr) return -1;
  image->MipLevelCount = 0;
  image->FaceCount = 0;
  return 0;
}

}  // namespace

// ---- Layouts ---------------------------------------------------------------------------------------

int BaseImage_MakeColorFormat(COLOR_FORMAT* format, int bitDepth, uint32_t redMask, uint32_t greenMask,
                              uint32_t blueMask, uint32_t alphaMask, int channelCount, int channelBits,
                              int isFloat) {
  std::memset(format, 0, sizeof(*format));
  // Both channel values must be nonzero to select a channel layout; depth and masks are then
  // ignored and stay 0.
  if (channelCount != 0 && channelBits != 0) {
    format->ChannelCount = static_cast<uint8_t>(channelCount);
    format->ChannelBits = static_cast<uint8_t>(channelBits);
    format->IsFloat = static_cast<uint8_t>(isFloat);
    format->BytesPerPixel = static_cast<uint8_t>(channelCount * channelBits / 8);
    return 0;
  }
  format->BitDepth = static_cast<uint8_t>(bitDepth);
  format->BytesPerPixel = static_cast<uint8_t>(bitDepth / 8);
  format->RedMask = redMask;
  format->GreenMask = greenMask;
  format->BlueMask = blueMask;
  format->AlphaMask = alphaMask;
  // Bits inside the depth that no channel claims: depth 32 with 8-bit colours below bit 24 and no
  // alpha leaves 0xFF000000, which the last MaskRun turns into shift 24, width 8.
  format->FillMask = DepthMask(bitDepth) & ~(redMask | greenMask | blueMask | alphaMask);
  MaskRun(redMask, &format->RedShift, &format->RedBits);
  MaskRun(greenMask, &format->GreenShift, &format->GreenBits);
  MaskRun(blueMask, &format->BlueShift, &format->BlueBits);
  MaskRun(alphaMask, &format->AlphaShift, &format->AlphaBits);
  MaskRun(format->FillMask, &format->FillShift, &format->FillBits);
  return 0;
}

int BaseImage_MakeColorFormatARGB8(COLOR_FORMAT* f) {
  SetMaskLayout(f, 4, 32, 0x00FF0000, 16, 8, 0x0000FF00, 8, 8, 0x000000FF, 0, 8, 0xFF000000, 24, 8, 0);
  f->FillShift = 0;
  f->FillBits = 0;
  return 0;
}

int BaseImage_MakeColorFormatABGR8(COLOR_FORMAT* f) {
  SetMaskLayout(f, 4, 32, 0x000000FF, 0, 8, 0x0000FF00, 8, 8, 0x00FF0000, 16, 8, 0xFF000000, 24, 8, 0);
  f->FillShift = 0;
  f->FillBits = 0;
  return 0;
}

int BaseImage_MakeColorFormatXRGB8(COLOR_FORMAT* f) {
  SetMaskLayout(f, 4, 32, 0x00FF0000, 16, 8, 0x0000FF00, 8, 8, 0x000000FF, 0, 8, 0, 0, 0, 0xFF000000);
  f->FillShift = 24;
  f->FillBits = 8;
  return 0;
}

int BaseImage_MakeColorFormatBGR8(COLOR_FORMAT* f) {
  // Memory order is red, green, blue, the reverse of BaseImage_MakeColorFormatFullColor.
  SetMaskLayout(f, 3, 24, 0x000000FF, 0, 8, 0x0000FF00, 8, 8, 0x00FF0000, 16, 8, 0, 0, 0, 0);
  f->FillShift = 0;
  f->FillBits = 0;
  return 0;
}

int BaseImage_MakeColorFormatFullColor(COLOR_FORMAT* f) {
  SetMaskLayout(f, 3, 24, 0x00FF0000, 16, 8, 0x0000FF00, 8, 8, 0x000000FF, 0, 8, 0, 0, 0, 0);
  return 0;
}

int BaseImage_MakeColorFormatR5G6B5(COLOR_FORMAT* f) {
  SetMaskLayout(f, 2, 16, 0xF800, 11, 5, 0x07E0, 5, 6, 0x001F, 0, 5, 0, 0, 0, 0);
  return 0;
}

int BaseImage_MakeColorFormatX1R5G5B5(COLOR_FORMAT* f) {
  // Bit 15 belongs to no channel, so black packs as 0x8000.
  SetMaskLayout(f, 2, 16, 0x7C00, 10, 5, 0x03E0, 5, 5, 0x001F, 0, 5, 0, 0, 0, 0x8000);
  return 0;
}

int BaseImage_MakeColorFormatPalette(COLOR_FORMAT* f) {
  SetPaletteLayout(f, 0);
  return 0;
}

int BaseImage_MakeColorFormatGray(COLOR_FORMAT* f) {
  SetPaletteLayout(f, 0);
  for (int i = 0; i < 256; ++i) {
    uint8_t v = static_cast<uint8_t>(i);
    f->Palette[i] = COLOR_PALETTE_ENTRY{v, v, v, 0};
  }
  return 0;
}

int BaseImage_MakeColorFormatPAL8(COLOR_FORMAT* f, int paletteHasAlpha) {
  SetPaletteLayout(f, paletteHasAlpha);
  // Entry 100 shows the split: red 100 % 8 = 4 gives 145, green 12 % 8 = 4 gives 145, blue 3 % 4 =
  // 3 gives 255.
  for (int i = 0; i < 256; ++i) {
    // Blue comes from bits 5 and 6, shared with green; bit 7 has no effect.
    f->Palette[i].Red = static_cast<uint8_t>((i % 8) * 255 / 7);
    f->Palette[i].Green = static_cast<uint8_t>(((i / 8) % 8) * 255 / 7);
    f->Palette[i].Blue = static_cast<uint8_t>(((i / 32) % 4) * 85);
    f->Palette[i].Alpha = paletteHasAlpha ? 255 : 0;
  }
  return 0;
}

int BaseImage_SetColorFormatUnusedMask(COLOR_FORMAT* f) {
  // Channel widths that add up to the depth leave no spare bits; 5 + 5 + 5 at depth 16 takes the
  // second branch and gives 0x8000.
  if (f->RedBits + f->GreenBits + f->BlueBits + f->AlphaBits == f->BitDepth)
    f->FillMask = 0;
  else
    f->FillMask = DepthMask(f->BitDepth) & ~(f->RedMask | f->GreenMask | f->BlueMask | f->AlphaMask);
  return 0;
}

// ---- Base images -----------------------------------------------------------------------------------

int BaseImage_MakeARGB8(int width, int height, BASEIMAGE* image) {
  // Zeroed first because the layout maker does not write the palette and MakeImage copies the
  // whole struct.
  COLOR_FORMAT f{};
  BaseImage_MakeColorFormatARGB8(&f);
  return MakeImage(width, height, &f, image);
}

int BaseImage_MakeXRGB8(int width, int height, BASEIMAGE* image) {
  COLOR_FORMAT f{};
  BaseImage_MakeColorFormatXRGB8(&f);
  return MakeImage(width, height, &f, image);
}

int BaseImage_MakeRGB8(int width, int height, BASEIMAGE* image) {
  COLOR_FORMAT f{};
  BaseImage_MakeColorFormatFullColor(&f);
  return MakeImage(width, height, &f, image);
}

int BaseImage_MakePAL8(int width, int height, BASEIMAGE* image, int paletteHasAlpha) {
  COLOR_FORMAT f{};
  BaseImage_MakeColorFormatPAL8(&f, paletteHasAlpha);
  return MakeImage(width, height, &f, image);
}

int BaseImage_MakeARGBF32(int width, int height, BASEIMAGE* image) {
  COLOR_FORMAT f{};
  // A channel layout leaves the masks 0; 4 x 32 / 8 gives 16 bytes a pixel, so 8192 x 8192 just
  // fits BASEIMAGE_MAX_BYTES.
  f.ChannelCount = 4;
  f.ChannelBits = 32;
  f.IsFloat = 1;
  f.BytesPerPixel = 16;
  return MakeImage(width, height, &f, image);
}

int BaseImage_MakeByColorData(int width, int height, const COLOR_FORMAT* format, BASEIMAGE* image) {
  return MakeImage(width, height, format, image);
}

// Makes a window onto the source without copying pixels. Empty windows are refused, and so are
// block formats, whose pixels have no byte address of their own, and mip chains, since the window
// would fit level 0 alone.
int BaseImage_Derive(const BASEIMAGE* source, int x1, int y1, int x2, int y2, BASEIMAGE* view) {
  // The makers write 0 for one level, so 0 counts as one level here as everywhere else.
  if (x1 < 0 || y1 < 0 || x1 >= x2 || y1 >= y2 || x2 > source->Width || y2 > source->Height ||
      source->Format.BlockFormat != 0 || source->MipLevelCount > 1 || source->MipLevelCount < 0)
    return -1;
  *view = *source;
  // The copied pitch stays, as rows are still that far apart. The view owns nothing: it is valid
  // while the source's pixels live and must not go to BaseImage_Release.
  view->Width = x2 - x1;
  view->Height = y2 - y1;
  view->Pixels = static_cast<uint8_t*>(source->Pixels) + int64_t{x1} * source->Format.BytesPerPixel +
                 int64_t{y1} * source->Pitch;
  return 0;
}

int64_t BaseImage_GetMipLevelSize(const COLOR_FORMAT* format, int width, int height, int pitch) {
  if (width < 0 || height < 0 || pitch < 0) return -1;
  // Partial blocks count whole: 5 x 5 pixels are 2 x 2 blocks, 32 bytes at 8 a block. Block
  // formats ignore the pitch.
  int64_t blocks = (int64_t{width} + 3) / 4 * ((int64_t{height} + 3) / 4);
  switch (format->BlockFormat) {
    case 0:
      return int64_t{pitch} * height;
    case 1:
      return blocks * 8;
    case 2:
    case 3:
    case 4:
    case 5:
    case 6:
    case 7:
      return blocks * 16;
    default:
      return -1;
  }
}

int64_t BaseImage_GetDataSize(const BASEIMAGE* image) {
  int levels = image->MipLevelCount < 2 ? 1 : image->MipLevelCount;
  int64_t total = 0;
  for (int k = 0; k < levels; ++k) {
    // Shifting a 32-bit size by 32 or more is undefined, so levels from 31 on are set to 1
    // directly.
    int w = k >= 31 ? 1 : image->Width >> k;
    int h = k >= 31 ? 1 : image->Height >> k;
    if (w < 1) w = 1;
    if (h < 1) h = 1;
    // A stored size can be anything: the row of a smaller level is computed in 64 bits.
    const int64_t pitch = k == 0 ? image->Pitch : int64_t{w} * image->Format.BytesPerPixel;
    // The level size takes an int pitch, so a larger one must stop here before the cast.
    if (pitch > INT32_MAX) return -1;
    int64_t size = BaseImage_GetMipLevelSize(&image->Format, w, h, static_cast<int>(pitch));
    if (size < 0) return -1;
    total += size;
    // Checked at each level, so a long chain cannot overflow the sum. A 4 x 4 ARGB8 image with 3
    // levels and pitch 16 totals 64 + 16 + 4 = 84.
    if (total > BASEIMAGE_MAX_BYTES) return -1;
  }
  return total;
}

int BaseImage_GetMaxPaletteNo(const BASEIMAGE* image) {
  if (image->Format.BlockFormat != 0 || image->Format.BytesPerPixel != 1) return -1;
  // An empty image reports 0, like one that uses index 0 alone.
  int highest = 0;
  const uint8_t* row = static_cast<const uint8_t*>(image->Pixels);
  for (int y = 0; y < image->Height; ++y, row += image->Pitch) {
    for (int x = 0; x < image->Width; ++x) {
      if (row[x] == 255) return 255;
      if (row[x] > highest) highest = row[x];
    }
  }
  return highest;
}

int BaseImage_Release(BASEIMAGE* image) {
  if (image->Pixels != nullptr) VZ_FREE(image->Pixels);
  // Clearing the pointer makes a second release free nothing.
  std::memset(image, 0, sizeof(*image));
  return 0;
}

// ---- Colour packing ------------------------------------------------------------------------------------

namespace {

// The software screen's layout: R5G6B5 at depth 16, XRGB8 at any other depth.
void SoftwareScreenFormat(COLOR_FORMAT* f) {
  if (Graphics_GetScreenBitDepth() == 16)
    BaseImage_MakeColorFormatR5G6B5(f);
  else
    BaseImage_MakeColorFormatXRGB8(f);
}

// An 8-bit channel narrowed to a mask layout's width; wider channels get zero low bits.
uint32_t Narrow(int c, int bits) {
  // Values wrap to 8 bits rather than clamp: 256 becomes 0. At width 0 the shift by 8 leaves 0, so
  // absent channels add nothing.
  uint32_t v = static_cast<uint32_t>(c) & 0xFF;
  return bits <= 8 ? v >> (8 - bits) : v << (bits - 8);
}

uint32_t WidenTo8(uint32_t raw, int bits) {
  // Scales the full range onto 0-255: at 5 bits, 31 gives 255 and 16 gives 131. The width must be
  // at least 1, or the divisor is 0.
  return static_cast<uint32_t>(uint64_t{raw} * 255 / ((uint64_t{1} << bits) - 1));
}

}  // namespace

uint32_t BaseImage_GetScreenColor(int red, int green, int blue) {
  // Hardware codes are 0xFFRRGGBB. Green and blue go in unmasked, so they have to be 0-255.
  if (Graphics_HardwarePath())
    return 0xFF000000u | ((static_cast<uint32_t>(red) & 0xFF) << 16) | (static_cast<uint32_t>(green) * 256u) |
           static_cast<uint32_t>(blue);
  COLOR_FORMAT f{};
  SoftwareScreenFormat(&f);
  // At depth 16, (255, 128, 0) gives 31 << 11 plus 32 << 5, which is 0xFC00. Channels and fill
  // share no bits, so adding works like OR.
  return (Narrow(red, f.RedBits) << f.RedShift) + (Narrow(green, f.GreenBits) << f.GreenShift) +
         (Narrow(blue, f.BlueBits) << f.BlueShift) + f.FillMask;
}

int BaseImage_UnpackScreenColor(uint32_t code, int* red, int* green, int* blue) {
  if (Graphics_HardwarePath()) {
    *red = static_cast<int>((code >> 16) & 0xFF);
    *green = static_cast<int>((code >> 8) & 0xFF);
    *blue = static_cast<int>(code & 0xFF);
    return 0;
  }
  COLOR_FORMAT f{};
  // Narrowing dropped the low bits, so 128 packed into 5 bits comes back as 131.
  SoftwareScreenFormat(&f);
  *red = static_cast<int>(WidenTo8((code & f.RedMask) >> f.RedShift, f.RedBits));
  *green = static_cast<int>(WidenTo8((code & f.GreenMask) >> f.GreenShift, f.GreenBits));
  *blue = static_cast<int>(WidenTo8((code & f.BlueMask) >> f.BlueShift, f.BlueBits));
  return 0;
}

uint32_t BaseImage_PackColor(const COLOR_FORMAT* f, int red, int green, int blue, int alpha) {
  // Red goes in the lowest byte, which gives the channel order red, green, blue, alpha in
  // little-endian memory; channels beyond ChannelCount are dropped.
  if (f->ChannelCount != 0 && f->ChannelBits == 8) {
    // Unmasked on purpose: callers pass 0-255.
    uint32_t r = static_cast<uint32_t>(red), g = static_cast<uint32_t>(green) * 256u;
    uint32_t b = static_cast<uint32_t>(blue) * 65536u, a = static_cast<uint32_t>(alpha) * 16777216u;
    switch (f->ChannelCount) {
      case 1:
        return r;
      case 2:
        return r + g;
      case 3:
        return r + g + b;
      default:
        return r + g + b + a;
    }
  }
  if (f->BytesPerPixel == 1) {
    // Palette layouts return the nearest entry by squared distance, alpha ignored. All 256 entries
    // compete, whatever MaxPaletteIndex says, and the strict comparison keeps the lowest index on
    // a tie.
    int best = 0;
    int bestSum = 0x7FFFFFFF;
    for (int i = 0; i < 256; ++i) {
      int db = f->Palette[i].Blue - blue, dg = f->Palette[i].Green - green, dr = f->Palette[i].Red - red;
      int sum = db * db + dg * dg + dr * dr;
      if (sum < bestSum) {
        bestSum = sum;
        best = i;
      }
    }
    return static_cast<uint32_t>(best);
  }
  uint32_t v = (Narrow(red, f->RedBits) << f->RedShift) + (Narrow(green, f->GreenBits) << f->GreenShift) +
               (Narrow(blue, f->BlueBits) << f->BlueShift) + f->FillMask;
  if (f->AlphaBits != 0) v += Narrow(alpha, f->AlphaBits) << f->AlphaShift;
  return v;
}

int BaseImage_UnpackColor(const COLOR_FORMAT* f, uint32_t value, int* red, int* green, int* blue, int* alpha) {
  // For a palette layout the value is a palette entry as an integer, not an index, because that is
  // what its masks describe.
  uint32_t r = (value & f->RedMask) >> f->RedShift;
  uint32_t g = (value & f->GreenMask) >> f->GreenShift;
  uint32_t b = (value & f->BlueMask) >> f->BlueShift;
  uint32_t a = (value & f->AlphaMask) >> f->AlphaShift;
  // Width 0 is caught before WidenTo8 would divide by zero.
  int ra = f->AlphaBits == 0 ? 0 : static_cast<int>(f->AlphaBits == 8 ? a : WidenTo8(a, f->AlphaBits));
  if (f->RedBits == 8 && f->GreenBits == 8 && f->BlueBits == 8) {
    if (red) *red = static_cast<int>(r);
    if (green) *green = static_cast<int>(g);
    if (blue) *blue = static_cast<int>(b);
    // A layout without alpha leaves the caller's alpha as it was.
    if (alpha && f->AlphaBits != 0) *alpha = ra;
    return 0;
  }
  if (red) *red = f->RedBits == 0 ? 0 : static_cast<int>(WidenTo8(r, f->RedBits));
  if (green) *green = f->GreenBits == 0 ? 0 : static_cast<int>(WidenTo8(g, f->GreenBits));
  if (blue) *blue = f->BlueBits == 0 ? 0 : static_cast<int>(WidenTo8(b, f->BlueBits));
  // Unlike the 8-bit branch, this one writes 0 for a layout without alpha.
  if (alpha) *alpha = ra;
  return 0;
}

FLOAT_COLOR* BaseImage_MakeColorF(FLOAT_COLOR* out, float r, float g, float b, float a) {
  out->r = r;
  out->g = g;
  out->b = b;
  out->a = a;
  return out;
}

uint32_t BaseImage_PackARGB(int red, int green, int blue, int alpha) {
  // Each channel is cut to its low 8 bits, so none spills into its neighbour: -1 becomes 255.
  return ((static_cast<uint32_t>(alpha) & 0xFF) << 24) | ((static_cast<uint32_t>(red) & 0xFF) << 16) |
         ((static_cast<uint32_t>(green) & 0xFF) << 8) | (static_cast<uint32_t>(blue) & 0xFF);
}

float BaseImage_HalfToFloat(uint16_t half) {
  // Caught first, since rebiasing would turn exponent field 0 into 112, which is 2^-15 and not 0.
  if (half == 0) return 0.0f;
  // No subnormals, infinities or NaNs: every exponent field is rebiased alike.
  uint32_t bits = (uint32_t{half} & 0x8000u) << 16 | ((uint32_t{half} >> 10 & 0x1F) + 112) << 23 |
                  (uint32_t{half} & 0x3FF) << 13;
  float f;
  // Copying bytes reinterprets the bits without breaking aliasing rules. 0x3C00 has exponent field
  // 15, rebiased to 127, and becomes 1.0.
  std::memcpy(&f, &bits, 4);
  return f;
}

uint16_t BaseImage_FloatToHalf(float value) {
  uint32_t bits;
  std::memcpy(&bits, &value, 4);
  if (bits == 0) return 0;
  // 112 is the difference between the exponent biases 127 and 15: 1.0 has field 127, giving 15 and
  // the result 0x3C00.
  int e = static_cast<int>(bits >> 23 & 0xFF) - 112;
  // Magnitudes below 2^-15 become plain 0 and lose their sign.
  if (e < 0) return 0;
  // The exponent is capped but the mantissa is kept, so 2^20 comes back from BaseImage_HalfToFloat
  // as 2^16.
  if (e > 31) e = 31;
  return static_cast<uint16_t>((bits >> 16 & 0x8000u) | static_cast<uint32_t>(e) << 10 | (bits >> 13 & 0x3FF));
}

}  // namespace VuZor
