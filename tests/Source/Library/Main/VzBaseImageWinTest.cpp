// Windows bitmaps and base images: bitmap descriptions to base images and back, and DIB sections made
// from bitmap descriptions and image files, mirrored or in a wanted layout.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "VzBase.h"
#include "TempFolder.h"
#include "VzBaseImageFile.h"
#include "VzChar.h"
#include "VzMemory.h"
#include "platform/DibInfo.h"
#include "vzplat/WinBitmap.h"
#include "vzplat/WinUser.h"

using namespace VuZor;
namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<uint8_t>;

using Info = DibInfo;

// What a DIB section holds.
struct Section {
  // Stays all zero for a null handle, so bmBits is then null; check handle before calling Row.
  BITMAP Desc{};
  // Takes over the handle, and the destructor deletes it. For a DIB section GetObjectW also gives
  // the address of the pixels, which Row relies on.
  explicit Section(HBITMAP s) : handle(s) {
    if (s != nullptr) vzplat::GetObjectW(s, sizeof(Desc), &Desc);
  }
  ~Section() {
    if (handle != nullptr) {
      EXPECT_TRUE(vzplat::DeleteObject(handle));
    }
  }
  // Rows count in memory order from bmBits, and y is not checked. The step is bmWidthBytes,
  // padding included: 12 bytes for three 24-bit pixels, not 9.
  const uint8_t* Row(int y) const { return static_cast<const uint8_t*>(Desc.bmBits) + y * Desc.bmWidthBytes; }
  HBITMAP handle;
};

// ---- bitmap descriptions to base images ----

TEST(BitmapToGraphImage, TopDownFullColourAndFieldsAreUsedAsTheyAre) {
  // A negative height means top-down rows. Three pixels take 9 bytes, padded to a pitch of 12.
  Info info(3, -2, 24);
  Bytes bits = DibPicture24(3, 2, false);
  BASEIMAGE im;
  // Result 0 means the image borrows the caller's bits, so nothing is released after it; 1 means a
  // new block that BaseImage_Release must free; -1 is a refusal.
  EXPECT_EQ(BaseImage_BitmapToGraphImage(info.Get(), bits.data(), &im, 0), 0);
  EXPECT_EQ(im.Pixels, bits.data()) << "the caller's bits";
  EXPECT_EQ(im.Pitch, 12);
  EXPECT_EQ(im.Format.BitDepth, 24);
  // The last argument forces a copy even though the layout fits. ASSERT stops here on any other
  // result, so the release below cannot be given the vector's memory.
  ASSERT_EQ(BaseImage_BitmapToGraphImage(info.Get(), bits.data(), &im, 1), 1);
  EXPECT_NE(im.Pixels, bits.data());
  EXPECT_EQ(std::memcmp(im.Pixels, bits.data(), bits.size()), 0);
  BaseImage_Release(&im);

  // Bit fields: 565 with nothing unused, 555 with the top bit unused.
  struct Fields {
    // Fill is what the three masks leave over: 0x7C00 | 0x03E0 | 0x001F is 0x7FFF, which leaves
    // 0x8000, while the 565 masks cover all 16 bits.
    uint32_t R, G, B, Fill;
  } const kFields[] = {{0xF800, 0x07E0, 0x001F, 0}, {0x7C00, 0x03E0, 0x001F, 0x8000}};
  for (const Fields& f : kFields) {
    Info fields(2, -1, 16, BI_BITFIELDS);
    // With BI_BITFIELDS the three words after the header are the colour masks, not palette
    // entries.
    fields.Rest[0] = f.R, fields.Rest[1] = f.G, fields.Rest[2] = f.B;
    uint16_t px[2] = {0x1234, 0x5678};
    ASSERT_EQ(BaseImage_BitmapToGraphImage(fields.Get(), px, &im, 0), 0);
    EXPECT_EQ(im.Format.RedMask, f.R);
    EXPECT_EQ(im.Format.GreenMask, f.G);
    EXPECT_EQ(im.Format.BlueMask, f.B);
    EXPECT_EQ(im.Format.FillMask, f.Fill);
    EXPECT_EQ(im.Format.AlphaBits, 0);
    EXPECT_EQ(im.Pitch, 4);
  }
}

TEST(BitmapToGraphImage, OtherLayoutsBecomeTopDownFullColour) {
  BASEIMAGE im;
  // Bottom-up 24 bits comes back top-down.
  Info up(3, 2, 24);
  Bytes bits = DibPicture24(3, 2, true);
  ASSERT_EQ(BaseImage_BitmapToGraphImage(up.Get(), bits.data(), &im, 0), 1);
  EXPECT_EQ(im.Pitch, 12);
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 3; ++x) {
      // Pixel bytes run blue, green, red. In the picture red is x * 10 and green is y * 10, so a
      // row left in bottom-up order would show up in p[1].
      const uint8_t* p = static_cast<const uint8_t*>(im.Pixels) + y * im.Pitch + x * 3;
      EXPECT_EQ(p[2], x * 10);
      EXPECT_EQ(p[1], y * 10);
    }
  BaseImage_Release(&im);
  // Top-down 32 bits without fields: 24 bits, the fourth byte dropped.
  Info x32(2, -1, 32);
  const uint8_t px32[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  ASSERT_EQ(BaseImage_BitmapToGraphImage(x32.Get(), px32, &im, 0), 1);
  EXPECT_EQ(im.Format.BitDepth, 24);
  EXPECT_EQ(Bytes(static_cast<uint8_t*>(im.Pixels), static_cast<uint8_t*>(im.Pixels) + 6), (Bytes{1, 2, 3, 5, 6, 7}));
  BaseImage_Release(&im);
  // 4-bit palette, bottom-up: colours from the table.
  Info pal4(3, 1, 4);
  // Palette words read 0x00RRGGBB, so entry 1 has red 0x10, green 0x20, blue 0x30 and comes out as
  // the bytes 0x30, 0x20, 0x10.
  pal4.Rest[1] = 0x00102030, pal4.Rest[2] = 0x00405060;
  // Two pixels share a byte, the high half first: 0x12, 0x10 gives indices 1, 2, 1, and the last
  // half byte lies beyond the width of 3.
  const uint8_t px4[4] = {0x12, 0x10, 0, 0};
  ASSERT_EQ(BaseImage_BitmapToGraphImage(pal4.Get(), px4, &im, 0), 1);
  EXPECT_EQ(Bytes(static_cast<uint8_t*>(im.Pixels), static_cast<uint8_t*>(im.Pixels) + 9),
            (Bytes{0x30, 0x20, 0x10, 0x60, 0x50, 0x40, 0x30, 0x20, 0x10}));
  BaseImage_Release(&im);
  // Run-length data and empty sizes are refused.
  Info rle(2, 2, 8, BI_RLE8), empty(0, 2, 24);
  // px4 is passed just to have a non-null pointer, so the refusal comes from the description.
  EXPECT_EQ(BaseImage_BitmapToGraphImage(rle.Get(), px4, &im, 0), -1);
  EXPECT_EQ(BaseImage_BitmapToGraphImage(empty.Get(), px4, &im, 0), -1);
}

// ---- base images to bitmap descriptions ----

TEST(GraphImageToBitmap, OwnPixelsWhenTheRowsFitElseANewBlock) {
  // The starting size and depth don't matter: each successful call below writes its own header
  // into out, and for 8 bits the colour table too.
  Info out(1, 1, 24);
  void* bits = nullptr;
  // Full colour 4 wide (pitch 12) and 5 wide (pitch 16): the image's own pixels.
  for (int width : {4, 5}) {
    BASEIMAGE im;
    ASSERT_EQ(BaseImage_MakeRGB8(width, 2, &im), 0);
    // On 0 the bits still belong to the image and must not go to Memory_Free; on 1 they are a
    // separate block that the caller frees.
    EXPECT_EQ(BaseImage_GraphImageToBitmap(&im, out.Get(), &bits, 0, 0), 0) << width;
    EXPECT_EQ(bits, im.Pixels);
    EXPECT_EQ(out.Header.biHeight, -2) << "top-down";
    EXPECT_EQ(out.Header.biBitCount, 24);
    EXPECT_EQ(BaseImage_GraphImageToBitmap(&im, out.Get(), &bits, 1, 0), 1) << "copy asked for";
    EXPECT_NE(bits, im.Pixels);
    Memory_Free(bits);
    BaseImage_Release(&im);
  }
  // ARGB8 converts to 24 bits.
  BASEIMAGE argb;
  BaseImage_MakeARGB8(2, 1, &argb);
  // Red 11, green 22, blue 33, alpha 44. The pixel at x = 1 starts at byte 3 of the result, where
  // the alpha no longer appears.
  BaseImage_SetPixelF(&argb, 1, 0, 11, 22, 33, 44);
  ASSERT_EQ(BaseImage_GraphImageToBitmap(&argb, out.Get(), &bits, 0, 0), 1);
  EXPECT_EQ(Bytes(static_cast<uint8_t*>(bits) + 3, static_cast<uint8_t*>(bits) + 6), (Bytes{33, 22, 11}));
  Memory_Free(bits);
  BaseImage_Release(&argb);
  // 8 bits: the palette as it is (alpha byte included); rows re-padded when the pitch differs.
  BASEIMAGE pal;
  BaseImage_MakePAL8(3, 2, &pal, 1);
  // With a pitch of 4 this is byte 4. Once the pitch is 3, that byte belongs to the second pixel
  // of row 1, so a plain copy of the block would put 7 where the check below wants 9.
  static_cast<uint8_t*>(pal.Pixels)[pal.Pitch] = 7;
  // DIB rows must be a multiple of 4 bytes, so these pixels cannot be lent out and the call
  // returns 1 though no copy was asked for.
  pal.Pitch = 3;  // packed rows
  static_cast<uint8_t*>(pal.Pixels)[3] = 9;
  ASSERT_EQ(BaseImage_GraphImageToBitmap(&pal, out.Get(), &bits, 0, 0), 1);
  EXPECT_EQ(out.Header.biBitCount, 8);
  EXPECT_EQ(out.Get()->bmiColors[200].rgbRed, pal.Format.Palette[200].Red);
  EXPECT_EQ(out.Get()->bmiColors[200].rgbReserved, pal.Format.Palette[200].Alpha);
  EXPECT_EQ(static_cast<uint8_t*>(bits)[4], 9) << "second row at 4 bytes";
  Memory_Free(bits);
  // The full-colour flag makes 24 bits of it.
  ASSERT_EQ(BaseImage_GraphImageToBitmap(&pal, out.Get(), &bits, 0, 1), 1);
  EXPECT_EQ(out.Header.biBitCount, 24);
  Memory_Free(bits);
  BaseImage_Release(&pal);
  // Block images are refused.
  BASEIMAGE block{};
  block.Format.BlockFormat = 1;
  block.Width = block.Height = 4;
  // Any non-null address will do; with a valid size as well, BlockFormat is what gets the image
  // refused.
  block.Pixels = &out;
  EXPECT_EQ(BaseImage_GraphImageToBitmap(&block, out.Get(), &bits, 0, 0), -1);
}

// ---- DIB sections ----

TEST(CreateDIBFromImage, KeepsOrMirrorsThePictureTopDown) {
  for (bool bottomUp : {false, true})
    for (int mirror : {0, 1}) {
      Info info(3, bottomUp ? 2 : -2, 24);
      Bytes bits = DibPicture24(3, 2, bottomUp);
      Section s(BaseImage_CreateDIBFromImage(info.Get(), bits.data(), mirror, nullptr));
      ASSERT_NE(s.handle, nullptr);
      EXPECT_EQ(s.Desc.bmBitsPixel, 24);
      for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x) {
          const uint8_t* p = s.Row(y) + x * 3;  // the section is top-down
          // With a width of 3, mirrored column 0 shows source column 2, so red is 20. Green stays
          // y * 10, since mirroring leaves the row order alone.
          EXPECT_EQ(p[2], (mirror ? 2 - x : x) * 10) << bottomUp << mirror << x << y;
          EXPECT_EQ(p[1], y * 10) << bottomUp << mirror << x << y;
        }
    }
}

TEST(CreateDIBFromImage, WantedLayouts) {
  Info rgb(2, -1, 24);
  const uint8_t px[8] = {0x00, 0x00, 0xFF, 0x40, 0x80, 0xC0, 0, 0};  // red; (0xC0, 0x80, 0x40)
  COLOR_FORMAT wanted;

  // The wanted layout is both input and output, so it is made afresh before each case that needs
  // another one.
  BaseImage_MakeColorFormatR5G6B5(&wanted);
  {
    Section s(BaseImage_CreateDIBFromImage(rgb.Get(), px, 0, &wanted));
    ASSERT_EQ(s.Desc.bmBitsPixel, 16);
    uint16_t v[2];
    // Copied out, because the row is a byte pointer and the pixels are 16-bit values.
    std::memcpy(v, s.Row(0), 4);
    EXPECT_EQ(v[0], 0xF800);
    // Channels are cut, not rounded: 24 << 11, 32 << 5 and 8 combine to 0xC408.
    EXPECT_EQ(v[1], (0xC0 >> 3) << 11 | (0x80 >> 2) << 5 | 0x40 >> 3);
  }
  // 32 bits over a 24-bit source: the wanted layout is rewritten to 24 bits.
  BaseImage_MakeColorFormatXRGB8(&wanted);
  {
    Section s(BaseImage_CreateDIBFromImage(rgb.Get(), px, 0, &wanted));
    EXPECT_EQ(s.Desc.bmBitsPixel, 24);
    // The caller's layout has to match the section that was really made, so the depth and the
    // pixel size change together.
    EXPECT_EQ(wanted.BitDepth, 24);
    EXPECT_EQ(wanted.BytesPerPixel, 3);
  }
  // An 8-bit source: 32 bits with the layout's masks; without a wanted layout its own 8 bits.
  Info pal(2, -1, 8);
  // Entry 3 is the colour of the first pixel; its bytes in memory are 0xEF, 0xCD, 0xAB, 0, just as
  // the 32-bit section must show them.
  pal.Rest[3] = 0x00ABCDEF;
  const uint8_t idx[4] = {3, 0, 0, 0};
  BaseImage_MakeColorFormatXRGB8(&wanted);
  {
    Section s(BaseImage_CreateDIBFromImage(pal.Get(), idx, 0, &wanted));
    ASSERT_EQ(s.Desc.bmBitsPixel, 32);
    EXPECT_EQ(Bytes(s.Row(0), s.Row(0) + 4), (Bytes{0xEF, 0xCD, 0xAB, 0}));
  }
  {
    Section s(BaseImage_CreateDIBFromImage(pal.Get(), idx, 1, nullptr));
    ASSERT_EQ(s.Desc.bmBitsPixel, 8);
    EXPECT_EQ(Bytes(s.Row(0), s.Row(0) + 2), (Bytes{0, 3})) << "indices kept, mirrored";
  }
  // A wanted palette layout brings its colours: each pixel takes the nearest.
  BaseImage_MakeColorFormatPAL8(&wanted, 0);
  {
    Section s(BaseImage_CreateDIBFromImage(rgb.Get(), px, 0, &wanted));
    ASSERT_EQ(s.Desc.bmBitsPixel, 8);
    // Looked up through the palette, so the test does not depend on which index red has.
    EXPECT_EQ(wanted.Palette[s.Row(0)[0]].Red, 255);
    EXPECT_EQ(wanted.Palette[s.Row(0)[0]].Green, 0);
    EXPECT_EQ(wanted.Palette[s.Row(0)[0]].Blue, 0);
  }
  // A layout no section can take, and no bits.
  wanted.BitDepth = 12;
  EXPECT_EQ(BaseImage_CreateDIBFromImage(rgb.Get(), px, 0, &wanted), nullptr);
  EXPECT_EQ(BaseImage_CreateDIBFromImage(rgb.Get(), nullptr, 0, nullptr), nullptr);
}

// A 24-bit BMP of the picture, stored bottom-up or top-down.
Bytes Bmp24(int width, int height, bool bottomUp) {
  Bytes px = DibPicture24(width, height, bottomUp);
  Bytes b = {'B', 'M'};
  // Writes the lowest byte first whatever the host's byte order, as BMP fields require.
  auto put32 = [&](uint32_t v) {
    for (int i = 0; i < 4; ++i) b.push_back(uint8_t(v >> (8 * i)));
  };
  // 54 is the 14-byte file header plus the 40-byte info header, and also the offset of the pixels.
  // A 3 by 2 picture has 24 pixel bytes, so the file size is 78.
  put32(uint32_t(54 + px.size()));
  put32(0);
  put32(54);
  put32(40);
  put32(uint32_t(width));
  put32(uint32_t(bottomUp ? height : -height));
  // One plane and 24 bits per pixel, as two 16-bit fields.
  b.insert(b.end(), {1, 0, 24, 0});
  // Compression, image size, both resolutions and both colour counts; zero compression means plain
  // pixels.
  for (int i = 0; i < 6; ++i) put32(0);
  b.insert(b.end(), px.begin(), px.end());
  return b;
}

TEST(CreateDIBFromFile, FilesAndMemoryImagesBecomeSectionsMirroredLeftToRightOnly) {
  Base_SetCharFormat(CHAR_CODE_FORMAT_UTF8);
  const vztest::TempFolder temp("vzdib");
  ASSERT_FALSE(temp.empty());
  const fs::path dir = temp.path();
  // Widens byte by byte, which is right for ASCII paths; other characters would need a real
  // conversion.
  auto wide = [](const fs::path& p) {
    const std::string s = p.string();
    return std::u16string(s.begin(), s.end());
  };
  for (bool bottomUp : {true, false}) {
    const fs::path path = dir / (bottomUp ? "up.bmp" : "down.bmp");
    const Bytes file = Bmp24(3, 2, bottomUp);
    // The temporary stream closes at the end of this statement, so the file is complete before the
    // library opens it.
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(file.data()), std::streamsize(file.size()));
    Section s(BaseImage_CreateDIBFromFileW(wide(path).c_str(), 1, nullptr));
    ASSERT_NE(s.handle, nullptr);
    for (int y = 0; y < 2; ++y)
      for (int x = 0; x < 3; ++x) {
        EXPECT_EQ(s.Row(y)[x * 3 + 2], (2 - x) * 10) << bottomUp << x << y;
        EXPECT_EQ(s.Row(y)[x * 3 + 1], y * 10) << bottomUp << x << y;
      }
    Section m(BaseImage_CreateDIBFromFileOrMemW(nullptr, file.data(), int(file.size()), 1, 0, nullptr));
    ASSERT_NE(m.handle, nullptr);
    // The last pixel of the second row has red 20 as stored; mirrored it would be 0.
    EXPECT_EQ(m.Row(1)[2 * 3 + 2], 20) << "from memory, not mirrored";
  }
  EXPECT_EQ(BaseImage_CreateDIBFromFileW(wide(dir / "none.bmp").c_str(), 0, nullptr), nullptr);
  // Too short to hold even a BMP file header.
  const Bytes junk = {1, 2, 3};
  EXPECT_EQ(BaseImage_CreateDIBFromFileOrMemW(nullptr, junk.data(), 3, 1, 0, nullptr), nullptr);
}

}  // namespace
