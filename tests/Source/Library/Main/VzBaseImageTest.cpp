// Pixel layouts, base images, colour packing, pixel access and drawing, block decoding, YUV frames
// and the image module, against values worked out by hand from the layouts' arithmetic.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <set>
#include <utility>
#include <vector>

#include "RoVirozeruScreen.h"
#include "VzBaseImage.h"

using namespace VuZor;

namespace {

// Pixels are freed when the test scope ends, also when an ASSERT leaves the test early. The
// value-initialised member means a test that never fills the image still hands BaseImage_Release a
// zeroed struct.
struct Image {
  BASEIMAGE b{};
  ~Image() { BaseImage_Release(&b); }
};

// Rows are stepped by Pitch and nothing is checked against Width or Height, so tests can also look
// at decoder padding and at later cube faces, which lie further down the same buffer. Copying the
// bytes avoids alignment and aliasing trouble.
uint32_t Px32(const BASEIMAGE& b, int x, int y) {
  uint32_t v;
  std::memcpy(&v, static_cast<uint8_t*>(b.Pixels) + y * b.Pitch + x * 4, 4);
  return v;
}

// ---- Layouts and base images ---------------------------------------------------------------------

TEST(BaseImageFormat, MakerPitchesRoundRowsUpToFourBytes) {
  // Three 24-bit pixels take 9 bytes and round up to 12, and one takes 3 and rounds up to 4.
  // Four-byte and sixteen-byte pixels are multiples of four already, so 3 float pixels give
  // exactly 48.
  struct {
    int (*make)(int, int, BASEIMAGE*);
    int width, pitch;
  } cases[] = {{BaseImage_MakeRGB8, 3, 12}, {BaseImage_MakeRGB8, 1, 4}, {BaseImage_MakeARGB8, 5, 20},
               {BaseImage_MakeXRGB8, 640, 2560}, {BaseImage_MakeARGBF32, 3, 48}};
  for (auto& c : cases) {
    Image im;
    ASSERT_EQ(c.make(c.width, 2, &im.b), 0);
    EXPECT_EQ(im.b.Pitch, c.pitch) << c.width;
    EXPECT_NE(im.b.Pixels, nullptr);
    EXPECT_EQ(im.b.MipLevelCount, 0);
    EXPECT_EQ(im.b.FaceCount, 0);
  }
}

// Both limits are covered: one side over the cap, and a total of 2^14 x 2^14 x 16 = 2^32 bytes,
// which would wrap to 0 in 32-bit arithmetic. Pixels staying null shows that a refusal leaves
// nothing to free.
TEST(BaseImageFormat, SizesBeyondTheCapAreRefusedBeforeAllocating) {
  Image a, b, c;
  EXPECT_EQ(BaseImage_MakeARGB8(BASEIMAGE_MAX_SIDE + 1, 1, &a.b), -1);
  EXPECT_EQ(a.b.Pixels, nullptr);
  EXPECT_EQ(BaseImage_MakeARGBF32(16384, 16384, &b.b), -1);  // 4 GiB
  EXPECT_EQ(b.b.Pixels, nullptr);
  EXPECT_EQ(BaseImage_MakeRGB8(-1, 4, &c.b), -1);
}

TEST(BaseImageFormat, GeneralBuilderDerivesShiftsWidthsAndFill) {
  COLOR_FORMAT f;
  // The arguments after the depth are the red, green, blue and alpha masks, then channel count,
  // bits per channel and the float flag. The colour masks cover 24 of the 32 bits, so the top byte
  // is left over and becomes the fill mask.
  BaseImage_MakeColorFormat(&f, 32, 0xFF0000, 0xFF00, 0xFF, 0, 0, 0, 0);
  EXPECT_EQ(f.FillMask, 0xFF000000u);
  EXPECT_EQ(f.FillShift, 24);
  EXPECT_EQ(f.FillBits, 8);
  EXPECT_EQ(f.RedShift, 16);
  EXPECT_EQ(f.RedBits, 8);
  EXPECT_EQ(f.BytesPerPixel, 4);
  BaseImage_MakeColorFormat(&f, 16, 0xF800, 0x07E0, 0x001F, 0, 0, 0, 0);
  EXPECT_EQ(f.FillMask, 0u);
  EXPECT_EQ(f.GreenShift, 5);
  EXPECT_EQ(f.GreenBits, 6);
  BaseImage_MakeColorFormat(&f, 16, 0x0F0F, 0, 0, 0, 0, 0, 0);  // a gap: only the first run counts
  EXPECT_EQ(f.RedShift, 0);
  EXPECT_EQ(f.RedBits, 4);
  // A channel count switches the layout to the channel form: 4 channels x 16 bits = 8 bytes per
  // pixel, while the depth of 32 and the red mask passed alongside are dropped and stored as 0.
  BaseImage_MakeColorFormat(&f, 32, 0xFF, 0, 0, 0, 4, 16, 1);
  EXPECT_EQ(f.BytesPerPixel, 8);
  EXPECT_EQ(f.BitDepth, 0);
  EXPECT_EQ(f.RedMask, 0u);
  EXPECT_EQ(f.ChannelCount, 4);
}

TEST(BaseImageFormat, UnusedMaskIsRecomputedFromDepthAndMasks) {
  COLOR_FORMAT f;
  BaseImage_MakeColorFormatX1R5G5B5(&f);
  // The mask is spoiled first, so a correct value afterwards can only come from recomputation: 16
  // bits less 15 colour bits leave 0x8000. R5G6B5 uses all 16 bits, so its stale 0x1234 must
  // become 0.
  f.FillMask = 0;
  BaseImage_SetColorFormatUnusedMask(&f);
  EXPECT_EQ(f.FillMask, 0x8000u);
  BaseImage_MakeColorFormatR5G6B5(&f);
  f.FillMask = 0x1234;
  BaseImage_SetColorFormatUnusedMask(&f);
  EXPECT_EQ(f.FillMask, 0u);
}

TEST(BaseImageFormat, Pal8RampAndGrayPalette) {
  COLOR_FORMAT f;
  BaseImage_MakeColorFormatPAL8(&f, 0);
  EXPECT_EQ(f.Palette[0x2F].Red, 255);
  EXPECT_EQ(f.Palette[0x2F].Green, 182);
  EXPECT_EQ(f.Palette[0x2F].Blue, 85);
  EXPECT_EQ(f.Palette[0x2F].Alpha, 0);
  // The two indices differ just in bit 7, so that bit has no effect on this colour. Searches for
  // the colour therefore have two exact matches.
  EXPECT_EQ(std::memcmp(&f.Palette[0xAF], &f.Palette[0x2F], 4), 0);
  EXPECT_EQ(f.FillMask, 0xFF000000u);
  EXPECT_EQ(f.MaxPaletteIndex, 255);
  // Each step is i x 255 / 7 with the fraction dropped, for example 5 x 255 / 7 = 182.1, giving
  // 182.
  const int levels[8] = {0, 36, 72, 109, 145, 182, 218, 255};
  for (int i = 0; i < 8; ++i) EXPECT_EQ(f.Palette[i].Red, levels[i]);
  // The second argument turns alpha on: the entries become opaque and the top byte moves from the
  // fill mask to the alpha mask.
  BaseImage_MakeColorFormatPAL8(&f, 1);
  EXPECT_EQ(f.Palette[5].Alpha, 255);
  EXPECT_EQ(f.AlphaMask, 0xFF000000u);
  EXPECT_EQ(f.FillMask, 0u);
  BaseImage_MakeColorFormatGray(&f);
  EXPECT_EQ(f.Palette[77].Red, 77);
  EXPECT_EQ(f.Palette[77].Blue, 77);
  EXPECT_EQ(f.Palette[77].Alpha, 0);
}

// Block format 1 takes 8 bytes per 4 x 4 block and format 5 takes 16. For plain images, levels
// after the first are measured from the halved width, and a side that reaches 1 stays there: the
// fifth level of an 8 x 8 image is again 1 x 1, 4 bytes.
TEST(BaseImageFormat, DataSizeOfBlockAndMipChains) {
  struct {
    int block, width, height, pitch, levels;
    int64_t size;
  } cases[] = {
      {1, 6, 6, 0, 0, 32},            // 2 x 2 blocks: partial blocks count whole
      {5, 8, 8, 0, 0, 64},
      {5, 2, 2, 0, 0, 16},            // a 2 x 2 DXT5 level is one block
      {1, 6, 6, 0, 3, 32 + 8 + 8},    // levels 6, 3, 1
      {0, 8, 8, 32, 3, 256 + 64 + 16},
      {0, 8, 8, 32, 5, 256 + 64 + 16 + 4 + 4},
      {0, 256, 64, 1024, 9, 65536 + 16384 + 4096 + 1024 + 256 + 64 + 16 + 8 + 4},
      {0, 3, 2, 12, 0, 24},           // level 0 keeps the image's own pitch
  };
  for (auto& c : cases) {
    // Only the header fields are filled in and no pixels are allocated, so nothing has to be
    // released.
    BASEIMAGE b{};
    BaseImage_MakeColorFormatARGB8(&b.Format);
    b.Format.BlockFormat = static_cast<uint8_t>(c.block);
    b.Width = c.width;
    b.Height = c.height;
    b.Pitch = c.pitch;
    b.MipLevelCount = c.levels;
    b.FaceCount = 6;  // one face is measured
    EXPECT_EQ(BaseImage_GetDataSize(&b), c.size) << c.block << " " << c.width << " " << c.levels;
  }
  BASEIMAGE b{};
  // A block format the size calculation does not handle gives -1, not a size of 0.
  b.Format.BlockFormat = 8;
  EXPECT_EQ(BaseImage_GetDataSize(&b), -1);
}

TEST(BaseImageFormat, DeriveMakesAViewAndRefusesBadRectangles) {
  Image im;
  ASSERT_EQ(BaseImage_MakeARGB8(10, 8, &im.b), 0);
  // The view points into the middle of im's buffer and does not own it, so it is kept out of the
  // releasing wrapper. It is usable only while im lives.
  BASEIMAGE view{};
  // The rectangle is left, top, right, bottom with the last two exclusive: 10 - 2 = 8 columns and
  // 8 - 3 = 5 rows. The view keeps the parent's pitch so that row steps still land correctly.
  EXPECT_EQ(BaseImage_Derive(&im.b, 2, 3, 10, 8, &view), 0);
  EXPECT_EQ(view.Width, 8);
  EXPECT_EQ(view.Height, 5);
  EXPECT_EQ(view.Pitch, im.b.Pitch);
  EXPECT_EQ(view.Pixels, static_cast<uint8_t*>(im.b.Pixels) + 2 * 4 + 3 * 40);
  BASEIMAGE untouched{};
  // In order: zero width, negative left edge, right edge one past the width of 10, zero height.
  // Rectangles are refused here, not clipped, and the target must stay unwritten.
  const int bad[][4] = {{3, 0, 3, 8}, {-1, 0, 4, 4}, {0, 0, 11, 4}, {0, 5, 4, 5}};
  for (auto& r : bad) EXPECT_EQ(BaseImage_Derive(&im.b, r[0], r[1], r[2], r[3], &untouched), -1);
  EXPECT_EQ(untouched.Pixels, nullptr);
  // An image that has mip levels cannot be viewed, even through a rectangle that would otherwise
  // be valid.
  im.b.MipLevelCount = 2;
  EXPECT_EQ(BaseImage_Derive(&im.b, 0, 0, 1, 1, &untouched), -1);
}

TEST(BaseImageFormat, MaxPaletteNoStopsAt255) {
  Image im;
  ASSERT_EQ(BaseImage_MakePAL8(4, 3, &im.b, 0), 0);
  auto* p = static_cast<uint8_t*>(im.b.Pixels);
  p[1] = 17;
  p[im.b.Pitch * 2 + 3] = 99;
  p[im.b.Pitch * 2 + 4] = 250;  // in the pitch padding: not a pixel
  EXPECT_EQ(BaseImage_GetMaxPaletteNo(&im.b), 99);
  p[2] = 255;
  EXPECT_EQ(BaseImage_GetMaxPaletteNo(&im.b), 255);
  Image rgb;
  // An image without palette indices has no maximum, which is reported as -1 so that it can't be
  // mistaken for index 0.
  ASSERT_EQ(BaseImage_MakeRGB8(1, 1, &rgb.b), 0);
  EXPECT_EQ(BaseImage_GetMaxPaletteNo(&rgb.b), -1);
}

// ---- Colour packing -----------------------------------------------------------------------------------

class ScreenColor : public ::testing::Test {
 protected:
  // The tests write to the global screen state. TearDown runs even after a failed ASSERT, so the
  // changed device flag and depth never reach later tests in the same process.
  void TearDown() override {
    Graphics_ResetModuleState();
  }
};

// A ready device gives 32-bit codes whatever the depth. Without one, depth 32 gives the same code
// and the other depths tried give R5G6B5: 255 >> 3 = 31 and 128 >> 2 = 32, so 31 << 11 | 32 << 5 =
// 0xFC00.
TEST_F(ScreenColor, CodesUnderHardwareAndSoftwareScreens) {
  struct {
    int hardware, depth;
    uint32_t code;
  } cases[] = {{1, 16, 0xFFFF8000}, {0, 32, 0xFFFF8000}, {0, 0, 0xFC00}, {0, 16, 0xFC00}};
  for (auto& c : cases) {
    GraphicsSystem.deviceReady = c.hardware;
    GraphicsScreen.colorDepth = c.depth;
    EXPECT_EQ(BaseImage_GetScreenColor(255, 128, 0), c.code) << c.hardware << " " << c.depth;
  }
  GraphicsSystem.deviceReady = 0;
  GraphicsScreen.colorDepth = 16;
  int r, g, b;
  // The code holds red 16, green 32 and blue 16. Widening scales by the channel maximum and
  // truncates: 16 x 255 / 31 = 131.6 gives 131, and 32 x 255 / 63 = 129.5 gives 129. Repeating the
  // high bits instead would give 132 for red.
  BaseImage_UnpackScreenColor(0x8410, &r, &g, &b);
  EXPECT_EQ(r, 131);
  EXPECT_EQ(g, 129);
  EXPECT_EQ(b, 131);
  BaseImage_UnpackScreenColor(0xFFFF, &r, &g, &b);
  EXPECT_EQ(r, 255);
  EXPECT_EQ(g, 255);
  // With a ready device the code is read as 8-bit channels, and the top byte 0x12 plays no part.
  GraphicsSystem.deviceReady = 1;
  BaseImage_UnpackScreenColor(0x12345678, &r, &g, &b);
  EXPECT_EQ(r, 0x34);
  EXPECT_EQ(g, 0x56);
  EXPECT_EQ(b, 0x78);
}

TEST(BaseImagePack, PackIntoMaskChannelAndPaletteLayouts) {
  COLOR_FORMAT f;
  BaseImage_MakeColorFormatX1R5G5B5(&f);
  EXPECT_EQ(BaseImage_PackColor(&f, 255, 255, 255, 0), 0xFFFFu);
  EXPECT_EQ(BaseImage_PackColor(&f, 0, 0, 0, 0), 0x8000u);  // fill bits are ones
  BaseImage_MakeColorFormatR5G6B5(&f);
  EXPECT_EQ(BaseImage_PackColor(&f, 255, 255, 255, 0), 0xFFFFu);
  // Packing shifts low bits out and does not round: 23 >> 3 = 2 and 11 >> 2 = 2, where rounding to
  // the nearest level would give 3 for both.
  EXPECT_EQ(BaseImage_PackColor(&f, 0x17, 0x0B, 0xFF, 0), (2u << 11) | (2u << 5) | 31u);
  BaseImage_MakeColorFormatXRGB8(&f);
  EXPECT_EQ(BaseImage_PackColor(&f, 255, 255, 255, 0), 0xFFFFFFFFu);
  BaseImage_MakeColorFormat(&f, 16, 0x0F00, 0x00F0, 0x000F, 0xF000, 0, 0, 0);
  EXPECT_EQ(BaseImage_PackColor(&f, 0x10, 0x20, 0x30, 0x80), 0x8123u);
  // In channel layouts the first channel, red, sits in the lowest byte. With three channels the
  // alpha argument is dropped; with four it lands in the top byte.
  BaseImage_MakeColorFormat(&f, 0, 0, 0, 0, 0, 3, 8, 0);
  EXPECT_EQ(BaseImage_PackColor(&f, 1, 2, 3, 4), 0x030201u);
  BaseImage_MakeColorFormat(&f, 0, 0, 0, 0, 0, 4, 8, 0);
  EXPECT_EQ(BaseImage_PackColor(&f, 1, 2, 3, 4), 0x04030201u);
  // Nearest entry, the lowest index winning ties; alpha takes no part.
  BaseImage_MakeColorFormatPalette(&f);
  // Clearing the palette makes the unlisted entries black, so the search for a near-black colour
  // below has many equal candidates and must return index 0.
  std::memset(f.Palette, 0, sizeof(f.Palette));
  // The initialiser order is blue, green, red, alpha: packing red 30, green 20, blue 10 has to
  // find this entry exactly. Entry 7 has the same colour with another alpha and loses to the lower
  // index.
  f.Palette[3] = {10, 20, 30, 0};
  f.Palette[7] = {10, 20, 30, 99};
  f.Palette[9] = {12, 20, 30, 0};
  EXPECT_EQ(BaseImage_PackColor(&f, 30, 20, 10, 255), 3u);
  EXPECT_EQ(BaseImage_PackColor(&f, 30, 20, 12, 0), 9u);
  EXPECT_EQ(BaseImage_PackColor(&f, 0, 0, 1, 0), 0u);
  // Arguments are red, green, blue, alpha, and just the low 8 bits of each count: 0x112 becomes
  // 0x12 and 0x178 becomes 0x78, with no spill into the neighbouring channel.
  EXPECT_EQ(BaseImage_PackARGB(0x112, 0x34, 0x56, 0x178), 0x78123456u);
}

TEST(BaseImagePack, UnpackWidensAndTreatsAlphaByLayout) {
  COLOR_FORMAT f;
  // The starting values are ones no channel can hold, so an output that was left alone can be told
  // apart from one that was written.
  int r = -1, g = -1, b = -1, a = -7;
  BaseImage_MakeColorFormatXRGB8(&f);
  BaseImage_UnpackColor(&f, 0xAA102030, &r, &g, &b, &a);
  EXPECT_EQ(r, 0x10);
  EXPECT_EQ(b, 0x30);
  EXPECT_EQ(a, -7);  // no alpha: the caller's value stays
  BaseImage_MakeColorFormatR5G6B5(&f);
  BaseImage_UnpackColor(&f, 0x8410, &r, &g, &b, &a);
  EXPECT_EQ(r, 131);
  EXPECT_EQ(g, 129);
  EXPECT_EQ(b, 131);
  EXPECT_EQ(a, 0);  // narrow layouts write alpha 0
  // A one-bit alpha widens to the full range, so 1 becomes 255, not 1 or 128.
  BaseImage_MakeColorFormat(&f, 16, 0x7C00, 0x03E0, 0x001F, 0x8000, 0, 0, 0);
  BaseImage_UnpackColor(&f, 0x8000, &r, &g, &b, &a);
  EXPECT_EQ(a, 255);
  // With zero colour masks the colours are written as 0 and not left at their previous values,
  // while the 8-bit alpha passes through unchanged.
  BaseImage_MakeColorFormat(&f, 8, 0, 0, 0, 0xFF, 0, 0, 0);
  BaseImage_UnpackColor(&f, 0x80, &r, &g, &b, &a);
  EXPECT_EQ(r + g + b, 0);
  EXPECT_EQ(a, 0x80);
  // Each output pointer may be null, so callers can ask for just the channels they need.
  BaseImage_UnpackColor(&f, 0x80, nullptr, nullptr, nullptr, nullptr);
}

TEST(BaseImagePack, HalfFloatsTruncateAndKeepExponent31Finite) {
  EXPECT_EQ(BaseImage_HalfToFloat(0x3C00), 1.0f);
  EXPECT_EQ(BaseImage_HalfToFloat(0), 0.0f);
  EXPECT_EQ(BaseImage_HalfToFloat(0xC000), -2.0f);
  // Exponent 31 is decoded like the others, as 2^(31 - 15) = 65536. The encoder relies on the same
  // reading for values above 65504.
  EXPECT_EQ(BaseImage_HalfToFloat(0x7C00), 65536.0f);  // no infinity
  // A negative zero compares equal to 0.0f, so this demands a real non-zero number for a lone sign
  // bit.
  EXPECT_NE(BaseImage_HalfToFloat(0x8000), 0.0f);     // only all-zero bits are zero
  // 0.1 is 1.6 x 2^-4: the exponent field is 11 and the fraction 0.6 x 1024 = 614.4 truncates to
  // 0x266, together 0x2E66. 70000 / 65536 = 1.068 gives fraction 69, or 0x45, under exponent 31.
  // 1.0e-6 is below the exponent range and becomes 0.
  struct {
    float f;
    uint16_t h;
  } cases[] = {{1.0f, 0x3C00}, {0.1f, 0x2E66}, {1.0e-6f, 0}, {70000.0f, 0x7C45}, {-1.0f, 0xBC00}, {0.0f, 0}};
  for (auto& c : cases) EXPECT_EQ(BaseImage_FloatToHalf(c.f), c.h) << c.f;
  FLOAT_COLOR fc;
  // The function returns the colour it filled, so it can be used inside an expression.
  EXPECT_EQ(BaseImage_MakeColorF(&fc, 0.5f, 0.25f, 1, 0)->g, 0.25f);
}

// ---- Pixel access and drawing -----------------------------------------------------------------------

TEST(BaseImagePixel, ReadsLeftAlignChannels) {
  Image im;
  // The layout is built inside the destination image itself, so BaseImage_MakeByColorData gets
  // overlapping arguments and must not lose the layout while it sets up the image.
  BaseImage_MakeColorFormatR5G6B5(&im.b.Format);
  ASSERT_EQ(BaseImage_MakeByColorData(2, 1, &im.b.Format, &im.b), 0);
  std::memset(im.b.Pixels, 0xFF, 4);
  // Channels are only shifted to the top of their byte here: 31 << 3 = 0xF8 and 63 << 2 = 0xFC,
  // unlike the unpack functions, which widen a full channel to 255. A layout without alpha reads
  // as alpha 0.
  EXPECT_EQ(BaseImage_GetPixelARGB(&im.b, 1, 0), 0x00F8FCF8u);
  Image argb;
  ASSERT_EQ(BaseImage_MakeARGB8(1, 1, &argb.b), 0);
  *static_cast<uint32_t*>(argb.b.Pixels) = 0x80102030;
  EXPECT_EQ(BaseImage_GetPixelARGB(&argb.b, 0, 0), 0x80102030u);
  int r, g, b, a;
  EXPECT_EQ(BaseImage_GetPixelF(&argb.b, 0, 0, &r, &g, &b, &a), 0);
  EXPECT_EQ(r, 0x10);
  EXPECT_EQ(a, 0x80);
  // Coordinates outside on either side return -1, as x = 1 is already past a one-pixel row.
  EXPECT_EQ(BaseImage_GetPixelF(&argb.b, 1, 0, &r, &g, &b, &a), -1);
  EXPECT_EQ(BaseImage_GetPixelF(&argb.b, -1, 0, &r, &g, &b, &a), -1);
}

TEST(BaseImagePixel, FloatPixelsReadAndWriteTheirChannelsOnly) {
  Image im;
  COLOR_FORMAT f;
  // One 32-bit float channel makes 4-byte pixels, so pixel 3 starts at byte 12 and pixel 2 at byte
  // 8.
  BaseImage_MakeColorFormat(&f, 0, 0, 0, 0, 0, 1, 32, 1);
  ASSERT_EQ(BaseImage_MakeByColorData(4, 1, &f, &im.b), 0);
  float v = 0.5f;
  std::memcpy(static_cast<uint8_t*>(im.b.Pixels) + 12, &v, 4);
  int r = 0, g = -5, b = -5, a = -5;
  EXPECT_EQ(BaseImage_GetPixelF(&im.b, 3, 0, &r, &g, &b, &a), 0);
  // Floats scale by 255 and truncate: 0.5 x 255 = 127.5 gives 127. Channels the layout lacks leave
  // the caller's -5 in place.
  EXPECT_EQ(r, 127);
  EXPECT_EQ(g, -5);
  EXPECT_EQ(a, -5);
  // Writing divides by 255, so 128 is stored as 0.50196. The other colours have no channel to go
  // to.
  EXPECT_EQ(BaseImage_SetPixelF(&im.b, 2, 0, 128, 0, 0, 0), 0);
  float stored;
  std::memcpy(&stored, static_cast<uint8_t*>(im.b.Pixels) + 8, 4);
  EXPECT_NEAR(stored, 0.50196f, 1e-5);
  Image half;
  BaseImage_MakeColorFormat(&f, 0, 0, 0, 0, 0, 4, 16, 1);
  ASSERT_EQ(BaseImage_MakeByColorData(1, 1, &f, &half.b), 0);
  EXPECT_EQ(BaseImage_SetPixelF(&half.b, 0, 0, 255, 0, 255, 255), 0);
  // 0x3C00 is 1.0 as a half float, the encoding of a full 255.
  EXPECT_EQ(static_cast<uint16_t*>(half.b.Pixels)[0], 0x3C00);
  EXPECT_EQ(BaseImage_GetPixelF(&half.b, 0, 0, &r, &g, &b, &a), 0);
  EXPECT_EQ(r, 255);
  EXPECT_EQ(g, 0);
}

TEST(BaseImagePixel, PaletteImagesReadEntriesAndFillWithTheIndex) {
  Image im;
  ASSERT_EQ(BaseImage_MakePAL8(3, 2, &im.b, 1), 0);
  // On a palette image the red argument is taken as the index itself, with no colour search; the
  // other arguments are not needed. BaseImage_SetPixelF below does search by colour.
  EXPECT_EQ(BaseImage_Fill(&im.b, 0x2F, 0, 0, 0), 0);
  int r, g, b, a;
  EXPECT_EQ(BaseImage_GetPixelF(&im.b, 2, 1, &r, &g, &b, &a), 0);
  EXPECT_EQ(r, 255);
  EXPECT_EQ(g, 182);
  EXPECT_EQ(b, 85);
  EXPECT_EQ(a, 255);
  // This reader does not go through the palette and returns 0 for such images, so
  // BaseImage_GetPixelF is the call to use for their colours.
  EXPECT_EQ(BaseImage_GetPixelARGB(&im.b, 0, 0), 0u);
  EXPECT_EQ(BaseImage_SetPixelF(&im.b, 0, 0, 0, 0, 0, 0), 0);
  EXPECT_EQ(static_cast<uint8_t*>(im.b.Pixels)[0], 0);
  // 0x2F and 0xAF hold the same colour, so the tie has to go to the lower index.
  EXPECT_EQ(BaseImage_SetPixelF(&im.b, 0, 0, 255, 182, 85, 0), 0);  // the lowest exact entry
  EXPECT_EQ(static_cast<uint8_t*>(im.b.Pixels)[0], 0x2F);
}

TEST(BaseImageDraw, FillRectClipsAndRefuses) {
  Image im;
  ASSERT_EQ(BaseImage_MakeRGB8(10, 3, &im.b), 0);
  // Position and size are clipped: columns -5 to 14 become 0 to 9. Bytes are stored blue first, so
  // blue 3 is at offset 0 of a pixel and red 1 at offset 2.
  EXPECT_EQ(BaseImage_FillRect(&im.b, -5, 1, 20, 1, 1, 2, 3, 0), 0);
  auto* p = static_cast<uint8_t*>(im.b.Pixels);
  for (int x = 0; x < 10; ++x) {
    EXPECT_EQ(p[im.b.Pitch + x * 3], 3);
    EXPECT_EQ(p[im.b.Pitch + x * 3 + 2], 1);
    EXPECT_EQ(p[x * 3], 0);
  }
  EXPECT_EQ(p[im.b.Pitch + 30], 0);  // pitch padding untouched
  // A start past the edge or a zero size leaves nothing to draw and returns -1, while a partly
  // visible rectangle returns 0.
  EXPECT_EQ(BaseImage_FillRect(&im.b, 10, 0, 1, 1, 1, 1, 1, 1), -1);
  EXPECT_EQ(BaseImage_FillRect(&im.b, 0, 0, 0, 1, 1, 1, 1, 1), -1);
  EXPECT_EQ(BaseImage_ClearRect(&im.b, 0, 3, 1, 1), -1);
  // Clipping the top row away leaves columns 2 to 4 of rows 0 and 1. Byte 6 is column 2 and gets
  // cleared; byte 15 is column 5, just outside, and keeps its blue.
  EXPECT_EQ(BaseImage_ClearRect(&im.b, 2, -1, 3, 3), 0);
  EXPECT_EQ(p[im.b.Pitch + 6], 0);
  EXPECT_EQ(p[im.b.Pitch + 15], 3);
}

// Counts a pixel as drawn when any bit of it is set. That depends on new images starting zeroed
// and on the test colours never packing to 0.
std::set<std::pair<int, int>> Painted(const BASEIMAGE& b) {
  std::set<std::pair<int, int>> s;
  for (int y = 0; y < b.Height; ++y)
    for (int x = 0; x < b.Width; ++x)
      if (Px32(b, x, y) != 0) s.insert({x, y});
  return s;
}

TEST(BaseImageDraw, CircleOutlinesAndFills) {
  using P = std::set<std::pair<int, int>>;
  struct {
    int cx, cy, radius, fill;
    P points;
  } cases[] = {
      {5, 5, 0, 0, {{5, 5}}},
      {5, 5, 1, 0, {{4, 5}, {6, 5}, {5, 6}, {5, 4}}},
      {5, 5, 2, 0, {{3, 4}, {3, 5}, {3, 6}, {4, 3}, {4, 7}, {5, 3}, {5, 7}, {6, 3}, {6, 7}, {7, 4}, {7, 5}, {7, 6}}},
      {2, 2, 2, 1, {{0, 2}, {1, 2}, {2, 2}, {3, 2}, {4, 2}, {0, 1}, {1, 1}, {2, 1}, {3, 1}, {4, 1},
                    {0, 3}, {1, 3}, {2, 3}, {3, 3}, {4, 3}, {1, 0}, {2, 0}, {3, 0}, {1, 4}, {2, 4}, {3, 4}}},
      {0, 0, 1, 0, {{1, 0}, {0, 1}}},  // points outside are skipped
  };
  for (auto& c : cases) {
    Image im;
    ASSERT_EQ(BaseImage_MakeXRGB8(11, 11, &im.b), 0);
    EXPECT_EQ(BaseImage_DrawCircle(&im.b, c.cx, c.cy, c.radius, 255, 0, 0, 255, c.fill), 0);
    EXPECT_EQ(Painted(im.b), c.points) << c.radius << " fill " << c.fill;
    // The rightmost point belongs to the outline and to the fill alike, so it is where the colour
    // is checked. The mask leaves the top byte out of the comparison.
    EXPECT_EQ(Px32(im.b, c.cx + c.radius > 10 ? 0 : c.cx + c.radius, c.cy) & 0xFFFFFF, 0xFF0000u);
  }
}

// The outline of a larger circle against the midpoint rule transcribed from its description.
TEST(BaseImageDraw, LargeOutlineFollowsTheMidpointRule) {
  const int cx = 20, cy = 20;
  for (int radius : {5, 9, 14}) {
    std::set<std::pair<int, int>> expect;
    // Mirrors one octant point over both axes and the diagonal. Points on an axis or diagonal
    // coincide, and the set merges them, so offset (5, 0) adds four points, not eight.
    auto eight = [&](int a, int b) {
      for (int sa : {-1, 1})
        for (int sb : {-1, 1}) {
          expect.insert({cx + sa * a, cy + sb * b});
          expect.insert({cx + sb * b, cy + sa * a});
        }
    };
    // For radius 5, d starts at -7 and becomes -1. The loop then takes (5, 1), leaving d = 9; (5,
    // 2), stepping y to 4 and leaving d = 7; and (4, 3), stepping y to 3. It stops there because x
    // = 4 has passed y.
    int d = 3 - 2 * radius, y = radius;
    eight(radius, 0);
    if (d >= 0) y = radius - 1, d -= 4 * y;
    d += 6;
    for (int x = 1; y >= x;) {
      eight(y, x);
      // y must drop before it is used: the correction is 4 times the new y, and using the old one
      // would shift where the later steps fall.
      if (d >= 0) --y, d -= 4 * y;
      ++x;
      d += 4 * x + 2;
    }
    Image im;
    ASSERT_EQ(BaseImage_MakeXRGB8(41, 41, &im.b), 0);
    EXPECT_EQ(BaseImage_DrawCircle(&im.b, cx, cy, radius, 1, 1, 1, 0, 0), 0);
    EXPECT_EQ(Painted(im.b), expect) << radius;
    for (auto& p : expect) {  // every point lies within a pixel of the true circle
      double r = std::hypot(p.first - cx, p.second - cy);
      EXPECT_NEAR(r, radius, 1.0) << radius;
    }
  }
}

TEST(BaseImageDraw, FilledCircleClippedAtTheEdgesDrawsEveryRowOnce) {
  Image im;
  ASSERT_EQ(BaseImage_MakeXRGB8(6, 4, &im.b), 0);
  // The circle spans -2 to 4 on both axes, so it is cut at the left, top and bottom edges of a 6 x
  // 4 image. Each row still reaches column 0, while (5, 3) lies four columns from the centre and
  // outside radius 3.
  EXPECT_EQ(BaseImage_DrawCircle(&im.b, 1, 1, 3, 0, 255, 0, 0, 1), 0);
  for (int y = 0; y < 4; ++y) EXPECT_NE(Px32(im.b, 0, y), 0u) << y;
  EXPECT_EQ(Px32(im.b, 5, 3), 0u);
}

TEST(BaseImageDraw, MirrorsSwapPixelsAndRows) {
  Image im;
  ASSERT_EQ(BaseImage_MakeRGB8(3, 2, &im.b), 0);
  auto* p = static_cast<uint8_t*>(im.b.Pixels);
  for (int i = 0; i < 9; ++i) p[i] = static_cast<uint8_t>(i + 1);
  EXPECT_EQ(BaseImage_MirrorX(&im.b), 0);
  // Whole pixels trade places and their bytes keep their order: 1 2 3 moves to the end as 1 2 3.
  // Reversing bytes would swap red and blue.
  const uint8_t mirrored[9] = {7, 8, 9, 4, 5, 6, 1, 2, 3};
  EXPECT_EQ(std::memcmp(p, mirrored, 9), 0);
  EXPECT_EQ(BaseImage_MirrorY(&im.b), 0);
  EXPECT_EQ(std::memcmp(p + im.b.Pitch, mirrored, 9), 0);
  // The second row was still zero, so after the vertical mirror the first row has to be zero.
  EXPECT_EQ(p[0], 0);
  BASEIMAGE empty{};
  EXPECT_EQ(BaseImage_MirrorX(&empty), -1);
}

TEST(BaseImageDraw, HalfScaleAveragesChannelsAndDropsFillBits) {
  COLOR_FORMAT xrgb;
  BaseImage_MakeColorFormatXRGB8(&xrgb);
  uint32_t src[4] = {0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF}, dst[2] = {0, 0};
  // The two numbers after the source pitch are the destination position, so the one averaged pixel
  // lands in dst[1]. The last two are the source size, and a width of 3 can't be split into pairs
  // and is refused.
  EXPECT_EQ(BaseImage_HalfScaleBlt(&xrgb, dst, 8, src, 8, 1, 0, 0, 0, 2, 2), 0);
  EXPECT_EQ(dst[1], 0x00FFFFFFu);
  EXPECT_EQ(BaseImage_HalfScaleBlt(&xrgb, dst, 8, src, 8, 0, 0, 0, 0, 3, 2), -1);
  // A source one pixel wide is averaged over its two rows alone: 0x10 and 0x20 give 0x18, while 3
  // and 4 give 3 and 5 and 6 give 5 because halves are dropped.
  uint32_t column[2] = {0x00100305, 0x00200406};
  EXPECT_EQ(BaseImage_HalfScaleBlt(&xrgb, dst, 8, column, 4, 0, 0, 0, 0, 1, 2), 0);
  EXPECT_EQ(dst[0], 0x00180305u);
  COLOR_FORMAT r565;
  BaseImage_MakeColorFormatR5G6B5(&r565);
  // Each channel is full in just one of the four pixels, so the averages are 31 / 4 = 7 and 63 / 4
  // = 15. Adding the packed values without separating the channels would carry from one into the
  // next.
  uint16_t s16[4] = {0xF800, 0x0000, 0x07E0, 0x001F}, d16 = 0;
  EXPECT_EQ(BaseImage_HalfScaleBlt(&r565, &d16, 2, s16, 4, 0, 0, 0, 0, 2, 2), 0);
  EXPECT_EQ(d16, (7u << 11) | (15u << 5) | 7u);
  COLOR_FORMAT rgb;
  BaseImage_MakeColorFormatFullColor(&rgb);
  // The 24-bit layout is refused where pixels must be averaged, but a 1 x 1 source has nothing to
  // average and returns 0.
  EXPECT_EQ(BaseImage_HalfScaleBlt(&rgb, dst, 8, src, 8, 0, 0, 0, 0, 1, 1), 0);
  EXPECT_EQ(BaseImage_HalfScaleBlt(&rgb, dst, 8, src, 8, 0, 0, 0, 0, 2, 2), -1);
}

TEST(BaseImageDraw, BltClipsBothSides) {
  Image src, dst;
  ASSERT_EQ(BaseImage_MakeXRGB8(10, 2, &src.b), 0);
  ASSERT_EQ(BaseImage_MakeXRGB8(12, 2, &dst.b), 0);
  for (int x = 0; x < 10; ++x) static_cast<uint32_t*>(src.b.Pixels)[x] = 0xFF000000u | static_cast<uint32_t>(x + 1);
  // Source x = -3 drops three columns and moves the destination from 1 to 4. The remaining seven
  // pixels, source 0 to 6, land on columns 4 to 10, so column x holds x - 3.
  EXPECT_EQ(BaseImage_Blt(-3, 0, 10, 1, 1, 0, &src.b, &dst.b), 0);
  std::vector<uint32_t> row(static_cast<uint32_t*>(dst.b.Pixels), static_cast<uint32_t*>(dst.b.Pixels) + 12);
  for (int x = 0; x < 12; ++x) EXPECT_EQ(row[x], x >= 4 && x < 11 ? 0xFF000000u | (x - 3) : 0u) << x;
  // Only source columns 8 and 9 stay visible, at destination columns 0 and 1, and the second
  // source row falls below the image.
  EXPECT_EQ(BaseImage_BltAll(-8, 1, &src.b, &dst.b), 0);
  EXPECT_EQ(Px32(dst.b, 0, 1), 0xFF000009u);
  EXPECT_EQ(Px32(dst.b, 2, 1), 0u);
  // A copy that is clipped away completely still succeeds, unlike a rectangle fill that misses the
  // image.
  EXPECT_EQ(BaseImage_BltAll(12, 0, &src.b, &dst.b), 0);
}

// ---- Block decoding -------------------------------------------------------------------------------------

void PutDxt1(uint8_t* b, uint16_t c0, uint16_t c1, uint32_t indices) {
  // A DXT1 block is two 16-bit colours, low byte first, then 32 bits of two-bit indices with pixel
  // 0 in the lowest bits.
  b[0] = static_cast<uint8_t>(c0);
  b[1] = static_cast<uint8_t>(c0 >> 8);
  b[2] = static_cast<uint8_t>(c1);
  b[3] = static_cast<uint8_t>(c1 >> 8);
  for (int i = 0; i < 4; ++i) b[4 + i] = static_cast<uint8_t>(indices >> (8 * i));
}

// A block image owning a copy of the given blocks.
void MakeBlockImage(BASEIMAGE* b, int format, int width, int height, const std::vector<uint8_t>& blocks) {
  *b = BASEIMAGE{};
  BaseImage_MakeColorFormatARGB8(&b->Format);
  b->Format.BlockFormat = static_cast<uint8_t>(format);
  b->Width = width;
  b->Height = height;
  BASEIMAGE owner{};
  // Taking the buffer from an image maker means BaseImage_Release can free it later. One 24-bit
  // pixel per block byte is more room than needed. A failed ASSERT here leaves only this helper,
  // not the calling test.
  ASSERT_EQ(BaseImage_MakeRGB8(static_cast<int>(blocks.size()), 1, &owner), 0);
  std::memcpy(owner.Pixels, blocks.data(), blocks.size());
  // Ownership passes to b, so owner must not be released as well. Pitch stays 0, as it is not
  // needed for block data.
  b->Pixels = owner.Pixels;
}

TEST(BaseImageBlock, Dxt1FourAndThreeColourBlocks) {
  // When c0 > c1, indices 2 and 3 are the thirds between the colours: 255 x 2 / 3 = 170 and 255 /
  // 3 = 85. Otherwise, equal colours included, index 2 is the average, 127, and index 3 has that
  // same colour with alpha 0, not black.
  struct {
    uint16_t c0, c1;
    uint32_t expect[4];
  } cases[] = {
      {0xFFFF, 0x0000, {0xFFFFFFFF, 0xFF000000, 0xFFAAAAAA, 0xFF555555}},
      {0x0000, 0xFFFF, {0xFF000000, 0xFFFFFFFF, 0xFF7F7F7F, 0x007F7F7F}},
      {0x8410, 0x8410, {0xFF838183, 0xFF838183, 0xFF838183, 0x00838183}},  // 16 -> 131, 32 -> 129
  };
  for (auto& c : cases) {
    std::vector<uint8_t> block(8);
    PutDxt1(block.data(), c.c0, c.c1, 0xE4);  // pixels 0-3 use indices 0, 1, 2, 3
    Image im;
    MakeBlockImage(&im.b, 1, 4, 4, block);
    ASSERT_EQ(BaseImage_Decompress(&im.b, 1), 0);
    EXPECT_EQ(im.b.Format.BlockFormat, 0);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(Px32(im.b, i, 0), c.expect[i]) << std::hex << c.c0 << " " << i;
    // The remaining index bits are zero, so the later rows use colour 0.
    EXPECT_EQ(Px32(im.b, 0, 3), c.expect[0]);
  }
}

TEST(BaseImageBlock, Dxt3AndDxt5Alpha) {
  std::vector<uint8_t> dxt3(16, 0);
  // Alpha is four bits per pixel, low half first, widened by 17: 15 x 17 = 255 and 8 x 17 = 136.
  dxt3[0] = 0x8F;  // pixel 0: 0xF, pixel 1: 0x8
  PutDxt1(dxt3.data() + 8, 0xFFFF, 0xFFFF, 0);
  Image a;
  MakeBlockImage(&a.b, 3, 4, 4, dxt3);
  ASSERT_EQ(BaseImage_Decompress(&a.b, 1), 0);
  EXPECT_EQ(Px32(a.b, 0, 0) >> 24, 255u);
  EXPECT_EQ(Px32(a.b, 1, 0) >> 24, 136u);
  EXPECT_EQ(Px32(a.b, 2, 0) >> 24, 0u);

  // With a0 > a1 there are six steps in between, such as 6 x 255 / 7 = 218. Otherwise there are
  // four, such as 255 / 5 = 51, and indices 6 and 7 stand for fixed 0 and 255.
  struct {
    uint8_t a0, a1;
    uint32_t expect[8];
  } cases[] = {{255, 0, {255, 0, 218, 182, 145, 109, 72, 36}}, {0, 255, {0, 255, 51, 102, 153, 204, 0, 255}}};
  // Formats 4 and 5 must decode alike, with the colour as stored even where alpha is 0.
  for (int format : {4, 5})
    for (auto& c : cases) {
      std::vector<uint8_t> block(16, 0);
      block[0] = c.a0;
      block[1] = c.a1;
      uint64_t bits = 0;
      // Sixteen three-bit indices fill 48 bits, and pixel i starts at bit 3 x i. Some cross a byte
      // boundary, as pixel 5 does in bits 15 to 17, so they are gathered in one integer before
      // being split into bytes.
      for (int i = 0; i < 16; ++i) bits |= uint64_t(i % 8) << (3 * i);
      for (int i = 0; i < 6; ++i) block[2 + i] = static_cast<uint8_t>(bits >> (8 * i));
      PutDxt1(block.data() + 8, 0xF800, 0xF800, 0);
      Image im;
      MakeBlockImage(&im.b, format, 4, 4, block);
      ASSERT_EQ(BaseImage_Decompress(&im.b, 1), 0);
      for (int i = 0; i < 16; ++i) {
        EXPECT_EQ(Px32(im.b, i % 4, i / 4) >> 24, c.expect[i % 8]) << int(c.a0) << " pixel " << i;
        EXPECT_EQ(Px32(im.b, i % 4, i / 4) & 0xFFFFFF, 0xFF0000u);  // colours not divided by alpha
      }
    }
}

TEST(BaseImageBlock, PartialBlocksCubeFacesAndRefusals) {
  // 6 x 6 DXT1: 2 x 2 blocks, each of its own colour, decoded with padding.
  std::vector<uint8_t> blocks(32 * 6 + 4);
  const uint16_t colours[4] = {0xF800, 0x07E0, 0x001F, 0xFFFF};
  // A face is 2 x 2 blocks x 8 bytes = 32 bytes. All indices are 0, so each block is one solid
  // colour. The last face is white to show that the walk reaches it at the right offset.
  for (int face = 0; face < 6; ++face)
    for (int i = 0; i < 4; ++i) PutDxt1(blocks.data() + face * 32 + i * 8, face == 5 ? 0xFFFF : colours[i], 0, 0);
  Image im;
  MakeBlockImage(&im.b, 1, 6, 6, blocks);
  im.b.FaceCount = 6;
  im.b.MipLevelCount = 1;
  ASSERT_EQ(BaseImage_Decompress(&im.b, 1), 0);
  // The pitch covers whole blocks, 8 pixels x 4 bytes, while Width and Height keep the real 6.
  EXPECT_EQ(im.b.Pitch, 32);
  EXPECT_EQ(im.b.Width, 6);
  EXPECT_EQ(im.b.Height, 6);
  EXPECT_EQ(im.b.FaceCount, 6);
  EXPECT_EQ(Px32(im.b, 0, 0), 0xFFFF0000u);
  EXPECT_EQ(Px32(im.b, 7, 0), 0xFF00FF00u);  // padding column of the partial block
  EXPECT_EQ(Px32(im.b, 0, 7), 0xFF0000FFu);  // padding row
  EXPECT_EQ(Px32(im.b, 0, 8), 0xFFFF0000u);  // face 1 starts after 8 rows
  EXPECT_EQ(Px32(im.b, 0, 40), 0xFFFFFFFFu);  // face 5

  Image bc7;
  MakeBlockImage(&bc7.b, 6, 4, 4, std::vector<uint8_t>(16, 1));
  void* before = bc7.b.Pixels;
  // A block format without a decoder is refused before anything is replaced, so the caller still
  // owns the same buffer in the same format.
  EXPECT_EQ(BaseImage_Decompress(&bc7.b, 1), -1);
  EXPECT_EQ(bc7.b.Pixels, before);
  EXPECT_EQ(bc7.b.Format.BlockFormat, 6);
  Image plain;
  ASSERT_EQ(BaseImage_MakeARGB8(1, 1, &plain.b), 0);
  // Decompressing a plain image is not an error, so callers need not check the format first.
  EXPECT_EQ(BaseImage_Decompress(&plain.b, 1), 0);
}

TEST(BaseImageBlock, ReadingABlockImageLeavesItCompressed) {
  std::vector<uint8_t> block(8);
  // The blue second colour goes to pixel 0 alone and red to the rest, so reading the wrong index
  // or pixel shows at once.
  PutDxt1(block.data(), 0xF800, 0x001F, 0x1);  // pixel 0 colour 1
  Image im;
  MakeBlockImage(&im.b, 1, 4, 4, block);
  void* blocks = im.b.Pixels;
  int r, g, b, a;
  EXPECT_EQ(BaseImage_GetPixelF(&im.b, 0, 0, &r, &g, &b, &a), 0);
  EXPECT_EQ(b, 255);
  EXPECT_EQ(r, 0);
  // Reading has to decode somewhere else: an unchanged pointer and format show that the source was
  // not swapped for a decoded copy. The blit below must keep the same rule.
  EXPECT_EQ(im.b.Pixels, blocks);
  EXPECT_EQ(im.b.Format.BlockFormat, 1);
  Image dst;
  ASSERT_EQ(BaseImage_MakeXRGB8(4, 4, &dst.b), 0);
  EXPECT_EQ(BaseImage_BltAll(0, 0, &im.b, &dst.b), 0);
  EXPECT_EQ(Px32(dst.b, 1, 0) & 0xFFFFFF, 0xFF0000u);
  EXPECT_EQ(Px32(dst.b, 0, 0) & 0xFFFFFF, 0x0000FFu);
  EXPECT_EQ(im.b.Pixels, blocks);
  // A write makes the image plain for good.
  EXPECT_EQ(BaseImage_SetPixelF(&im.b, 0, 0, 1, 2, 3, 4), 0);
  // Blocks can't hold a single changed pixel, so a write decodes the image in place. Any Pixels
  // pointer saved before it must not be used afterwards.
  EXPECT_EQ(im.b.Format.BlockFormat, 0);
  EXPECT_EQ(Px32(im.b, 0, 0), 0x04010203u);
}

TEST(BaseImageBlock, PremultiplyByAlpha) {
  Image im;
  ASSERT_EQ(BaseImage_MakeARGB8(3, 1, &im.b), 0);
  uint32_t* p = static_cast<uint32_t*>(im.b.Pixels);
  p[0] = 0x80FF4020;
  p[1] = 0x00FFFFFF;
  p[2] = 0xFF123456;
  EXPECT_EQ(BaseImage_PremultiplyAlpha(&im.b), 0);
  EXPECT_EQ(p[0], 0x80802010u);  // 255 x 128 / 255 = 128, 64 x 128 / 255 = 32, 32 x 128 / 255 = 16
  EXPECT_EQ(p[1], 0u);
  EXPECT_EQ(p[2], 0xFF123456u);
  // Another layout with alpha is first converted to ARGB8; one without alpha is left alone.
  Image a16;
  COLOR_FORMAT f;
  BaseImage_MakeColorFormat(&f, 16, 0x0F00, 0x00F0, 0x000F, 0xF000, 0, 0, 0);
  ASSERT_EQ(BaseImage_MakeByColorData(1, 1, &f, &a16.b), 0);
  *static_cast<uint16_t*>(a16.b.Pixels) = 0x8F0F;
  EXPECT_EQ(BaseImage_PremultiplyAlpha(&a16.b), 0);
  EXPECT_EQ(a16.b.Format.BitDepth, 32);
  EXPECT_EQ(Px32(a16.b, 0, 0), 0x88880088u);
  Image rgb;
  ASSERT_EQ(BaseImage_MakeRGB8(1, 1, &rgb.b), 0);
  // Success with the depth still 24 means there was nothing to do and no conversion took place.
  EXPECT_EQ(BaseImage_PremultiplyAlpha(&rgb.b), 0);
  EXPECT_EQ(rgb.b.Format.BitDepth, 24);
}

// ---- YUV frames -------------------------------------------------------------------------------------------

uint32_t Yuv(int y, int u, int v) {
  uint8_t frame[4] = {static_cast<uint8_t>(y), static_cast<uint8_t>(u), static_cast<uint8_t>(y),
                      static_cast<uint8_t>(v)};
  Image im;
  // EXPECT is used because ASSERT needs a function returning void, and this one returns the pixel.
  EXPECT_EQ(BaseImage_MakeXRGB8(2, 1, &im.b), 0);
  BaseImage_YUY2ToXRGB32(frame, 2, 1, &im.b);
  return Px32(im.b, 0, 0);
}

TEST(BaseImageYuv, FullRangeBt601) {
  EXPECT_EQ(Yuv(255, 128, 128), 0xFFFFFFFFu);
  EXPECT_EQ(Yuv(0, 128, 128), 0xFF000000u);
  EXPECT_EQ(Yuv(128, 128, 255), 0xFFFF2580u);  // red saturates, green 37, blue 128
  // Luma 16 stays 16 and is not stretched down to black, which is what sets full range apart from
  // the 16 to 235 studio range.
  EXPECT_EQ(Yuv(16, 128, 128), 0xFF101010u);
  EXPECT_EQ(Yuv(128, 0, 128), 0xFF80AC00u);  // blue below 0, green 128 + 0.344 x 128
}

TEST(BaseImageYuv, EveryLayoutPlacesItsSamples) {
  // A 4 x 2 frame: Y = 10 + index, chroma per covered block.
  const int w = 4, h = 2;
  // Neutral chroma of 128 makes all three colours equal to the luma, so a sample put in the wrong
  // place shows up as a wrong grey.
  auto grey = [](uint8_t y) { return 0xFF000000u | y * 0x010101u; };
  uint8_t packedYuy2[16], packedUyvy[16], packedYvyu[16];
  for (int i = 0; i < 8; i += 2) {
    uint8_t y0 = static_cast<uint8_t>(10 + i), y1 = static_cast<uint8_t>(11 + i), u = 128, v = 128;
    // Two pixels share four bytes, so the pair starting at pixel i begins at byte 2 x i.
    uint8_t* a = packedYuy2 + i * 2;
    a[0] = y0, a[1] = u, a[2] = y1, a[3] = v;
    a = packedUyvy + i * 2;
    a[0] = u, a[1] = y0, a[2] = v, a[3] = y1;
    a = packedYvyu + i * 2;
    a[0] = y0, a[1] = v, a[2] = y1, a[3] = u;
  }
  struct {
    int (*fn)(const void*, int, int, BASEIMAGE*);
    const uint8_t* data;
  } packed[] = {{BaseImage_YUY2ToXRGB32, packedYuy2},
                {BaseImage_UYVYToXRGB32, packedUyvy},
                {BaseImage_YVYUToXRGB32, packedYvyu}};
  for (auto& c : packed) {
    Image im;
    ASSERT_EQ(BaseImage_MakeXRGB8(w, h, &im.b), 0);
    c.fn(c.data, w, h, &im.b);
    for (int i = 0; i < 8; ++i) EXPECT_EQ(Px32(im.b, i % 4, i / 4), grey(static_cast<uint8_t>(10 + i)));
  }
  // Planar frames: Y plane then chroma; chroma (U 255, V 128) makes blue 255.
  uint8_t nv12[8 + 4], yv12[8 + 2 + 2], nv11[8 + 4];
  for (int i = 0; i < 8; ++i) nv12[i] = yv12[i] = nv11[i] = static_cast<uint8_t>(100 + i);
  nv12[8] = 255, nv12[9] = 128, nv12[10] = 128, nv12[11] = 128;  // block 0 blue, block 1 grey
  yv12[8] = 128, yv12[9] = 128, yv12[10] = 255, yv12[11] = 128;  // V plane, then U plane
  nv11[8] = 255, nv11[9] = 128, nv11[10] = 128, nv11[11] = 128;  // row 0 blue, row 1 grey
  Image a, b, c;
  ASSERT_EQ(BaseImage_MakeXRGB8(w, h, &a.b), 0);
  ASSERT_EQ(BaseImage_MakeXRGB8(w, h, &b.b), 0);
  ASSERT_EQ(BaseImage_MakeXRGB8(w, h, &c.b), 0);
  BaseImage_NV12ToXRGB32(nv12, w, h, &a.b);
  BaseImage_YV12ToXRGB32(yv12, w, h, &b.b);
  BaseImage_NV11ToXRGB32(nv11, w, h, &c.b);
  for (const BASEIMAGE* im : {&a.b, &b.b}) {
    // Pixel (1, 1) is the far corner of the first 2 x 2 block, so its blue shows that the chroma
    // covers both columns and both rows. Pixel (2, 1) is in the next block and must be grey.
    EXPECT_EQ(Px32(*im, 1, 1) & 0xFF, 255u);
    EXPECT_EQ(Px32(*im, 2, 1), grey(106));
  }
  // One NV11 pair covers four pixels of a single row, so the blue reaches column 3 but not the row
  // below.
  EXPECT_EQ(Px32(c.b, 3, 0) & 0xFF, 255u);
  EXPECT_EQ(Px32(c.b, 3, 1), grey(107));
  // Planes: Y copied, chroma as U, V pairs.
  uint8_t yp[8], uv[8];
  BaseImage_YV12ToPlanes(yv12, w, h, yp, uv);
  EXPECT_EQ(std::memcmp(yp, yv12, 8), 0);
  // The source stores the V plane first, yet the output pairs start with U: the 255 comes from
  // yv12[10].
  EXPECT_EQ(uv[0], 255);
  EXPECT_EQ(uv[1], 128);
  BaseImage_UYVYToPlanes(packedUyvy, w, h, yp, uv);
  EXPECT_EQ(yp[5], 15);
  EXPECT_EQ(uv[2], 128);
}

TEST(BaseImageYuv, ColumnsAndRowsBeyondWholeChromaBlocksStayUnwritten) {
  // 5 x 3 luma bytes, plus room for the chroma samples.
  uint8_t frame[5 * 3 + 8] = {};
  std::memset(frame, 200, sizeof(frame));
  Image im;
  ASSERT_EQ(BaseImage_MakeXRGB8(5, 3, &im.b), 0);
  BaseImage_NV12ToXRGB32(frame, 5, 3, &im.b);
  EXPECT_NE(Px32(im.b, 3, 1), 0u);
  // Whole 2 x 2 blocks cover 4 x 2 pixels, so column 4 and row 2 keep the zeros of a new image,
  // without even the fill byte.
  EXPECT_EQ(Px32(im.b, 4, 0), 0u);
  EXPECT_EQ(Px32(im.b, 0, 2), 0u);
  // Filling with black sets the fill byte, so from here an unwritten pixel reads as 0xFF000000,
  // not 0.
  BaseImage_Fill(&im.b, 0, 0, 0, 0);
  BaseImage_NV11ToXRGB32(frame, 5, 3, &im.b);
  // NV11 blocks are a single row high, so the odd third row is converted and just the fifth column
  // is left out.
  EXPECT_NE(Px32(im.b, 3, 2), 0xFF000000u);
  EXPECT_EQ(Px32(im.b, 4, 2), 0xFF000000u);
}

// ---- The module ----------------------------------------------------------------------------------------------

TEST(BaseImageModule, StartsOnceAndBuildsItsTables) {
  // Stopping before starting must fail, so this test needs a process in which no earlier test has
  // left the manager started.
  EXPECT_EQ(BaseImage_TermManager(), -1);
  ASSERT_EQ(BaseImage_InitManager(), 0);
  EXPECT_EQ(BaseImage_InitManager(), -1);
  const uint8_t* clamp = BaseImage_ClampTable();
  // The pointer is to the entry for 0 inside a larger table, so negative indices are valid.
  // Indices -512 to 767 are covered, which lets colour sums be clamped by lookup without a branch.
  EXPECT_EQ(clamp[-512], 0);
  EXPECT_EQ(clamp[-1], 0);
  EXPECT_EQ(clamp[0], 0);
  EXPECT_EQ(clamp[200], 200);
  EXPECT_EQ(clamp[255], 255);
  EXPECT_EQ(clamp[256], 255);
  EXPECT_EQ(clamp[767], 255);
  // Unlike the frame converters tested above, this table uses the 16 to 235 range. Values are
  // scaled by 16384: 219 steps x 19070 = 4176330, close to 255 x 16384.
  EXPECT_EQ(BaseImage_YuvY[16], 0);
  EXPECT_EQ(BaseImage_YuvY[235], 4176330);
  EXPECT_EQ(BaseImage_YuvVToRed[128], 0);
  EXPECT_EQ(BaseImage_YuvVToGreen[128], 0);
  EXPECT_EQ(BaseImage_YuvUToBlue[255], 4198874);
  EXPECT_EQ(BaseImage_YuvUToGreen[0], 6406 * 128);
  EXPECT_EQ(BaseImage_MulTable[255][255], 255);
  // Multiplication is a x b / 255 truncated: 128 x 128 / 255 = 64.25. Division is its inverse, 64
  // x 255 / 128 = 127.5 giving 127, held at 255 when the result would be larger and defined as 0
  // for a zero divisor.
  EXPECT_EQ(BaseImage_MulTable[128][128], 64);
  EXPECT_EQ(BaseImage_DivTable[64][128], 127);
  EXPECT_EQ(BaseImage_DivTable[200][100], 255);
  EXPECT_EQ(BaseImage_DivTable[5][0], 0);
  EXPECT_EQ(BaseImage_TermManager(), 0);
  EXPECT_EQ(BaseImage_MulTable[128][128], 64);  // the tables stay
}

TEST(BaseImageModule, AlphaFileNames) {
  // The suffix goes before the last dot in the whole string, even one in a folder name, or at the
  // end if there is no dot. The size is in bytes: 12 bytes are six units, so five characters and
  // the terminator fit.
  struct {
    const char16_t* path;
    const char16_t* name;
    size_t size;
  } cases[] = {
      {u"image.png", u"image_a.png", 3072},
      {u"image", u"image_a", 3072},
      {u"data.v2\\image", u"data_a.v2\\image", 3072},
      {u"a.b.c", u"a.b_a.c", 3072},
      {u"picture.png", u"pictu", 12},  // cut to the room, always terminated
      {u"ab.png", u"ab_a.p", 14},
  };
  for (auto& c : cases) {
    char16_t out[1536];
    // Filling the buffer with non-zero units means the string can end only where the function
    // wrote a terminator.
    std::memset(out, 0x55, sizeof(out));
    EXPECT_EQ(BaseImage_MakeAlphaFileName(c.path, out, c.size), 0);
    EXPECT_EQ(std::u16string(out), std::u16string(c.name));
  }
}

TEST(BaseImageModule, LoadParamsCopyTheModuleSettings) {
  BaseImage_Settings().UseTransparentColor = 1;
  BaseImage_Settings().TransparentColor = 0xFF00FF;
  BASEIMAGE_LOAD_PARAMS p;
  // Every byte starts non-zero, so the fields expected to be 0 must really have been written.
  std::memset(&p, 0x7F, sizeof(p));
  EXPECT_EQ(BaseImage_InitLoadParams(&p, 1), 0);
  EXPECT_EQ(p.SizeOnly, 1);
  EXPECT_EQ(p.UserLoaderCount, 0);
  EXPECT_EQ(p.UseTransparentColor, 1);
  EXPECT_EQ(p.TransparentColor, 0xFF00FFu);
  EXPECT_EQ(p.PremultiplyAlpha, 0);
  EXPECT_EQ(p.MemoryLoaderStream.Read, File_GetMemoryStreamFunctions()->Read);
  // The settings are shared by the whole module, so they are put back to zeroed defaults before
  // other tests read them.
  BaseImage_Settings() = BASEIMAGE_MODULE_SETTINGS{};
}

TEST(BaseImageModule, SoftImageHandles) {
  EXPECT_EQ(SoftImage_Create(4, 4), -1);  // type not registered
  ASSERT_EQ(SoftImage_InitHandleType(), 0);
  EXPECT_EQ(SoftImage_InitHandleType(), -1);
  int h = SoftImage_Create(640, 480);
  ASSERT_NE(h, -1);
  // The pointer is borrowed from the handle, which owns the image, so it must not be released here
  // and is of no use after the handle is deleted.
  BASEIMAGE* image = SoftImage_GetBaseImage(h);
  ASSERT_NE(image, nullptr);
  // Handles get a 32-bit layout without alpha: 640 x 4 = 2560 bytes per row, with the top byte as
  // fill.
  EXPECT_EQ(image->Pitch, 2560);
  EXPECT_EQ(image->Format.FillMask, 0xFF000000u);
  EXPECT_EQ(SoftImage_GetDrawScreen(0, 0, 10, 10, h), -1);  // no screen to read here
  EXPECT_EQ(SoftImage_Create(BASEIMAGE_MAX_SIDE + 1, 1), -1);
  EXPECT_EQ(SoftImage_Delete(h), 0);
  // A deleted handle stays invalid, so deleting twice is reported and does no harm to other
  // images.
  EXPECT_EQ(SoftImage_Delete(h), -1);
  EXPECT_EQ(SoftImage_Delete(-1), -1);
  int a = SoftImage_Create(2, 2), b = SoftImage_Create(3, 3);
  ASSERT_NE(a, -1);
  ASSERT_NE(b, -1);
  // Both handles are still live here. Looking them up afterwards has to give null, not a pointer
  // to freed images.
  SoftImage_DeleteAll();
  EXPECT_EQ(SoftImage_GetBaseImage(a), nullptr);
  EXPECT_EQ(SoftImage_GetBaseImage(b), nullptr);
  // Ending the handle type undoes its registration, so a second call fails just as creating an
  // image did before the type was registered.
  EXPECT_EQ(SoftImage_Terminate(), 0);
  EXPECT_EQ(SoftImage_Terminate(), -1);
}

}  // namespace
