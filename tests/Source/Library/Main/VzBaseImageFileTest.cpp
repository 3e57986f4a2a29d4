// Image files: the loading front's order and post-processing, each reader's layouts and edge cases,
// refusal of damaged files without harm, and the writers.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>
#include <zlib.h>

#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "TempFolder.h"
#include "VzArchive_.h"
#include "VzBase.h"
#include "VzBaseImageFile.h"
#include "VzChar.h"
#include "vzplat/ImageDecoder.h"
#include "vzplat/WinUser.h"

using namespace VuZor;
namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<uint8_t>;

void Put16(Bytes& b, uint32_t v) {
  b.push_back(uint8_t(v));
  b.push_back(uint8_t(v >> 8));
}
void Put32(Bytes& b, uint32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back(uint8_t(v >> (8 * i)));
}
void PutBE32(Bytes& b, uint32_t v) {
  for (int i = 3; i >= 0; --i) b.push_back(uint8_t(v >> (8 * i)));
}

// One loader over a memory stream.
int LoadWith(IMAGE_LOADER loader, const Bytes& data, BASEIMAGE* image, int sizeOnly = 0) {
  MEMORY_STREAM* mem = File_CreateMemoryStream(data.data(), uint32_t(data.size()));
  STREAM_SOURCE s{*File_GetMemoryStreamFunctions(), mem};
  std::memset(image, 0, sizeof(*image));
  int r = loader(&s, image, sizeOnly);
  File_MemoryStreamClose(mem);
  return r;
}

BASEIMAGE_LOAD_PARAMS Params(int sizeOnly = 0) {
  BASEIMAGE_LOAD_PARAMS p;
  BaseImage_InitUserLoaderParams(&p, sizeOnly);
  BaseImage_InitLoadParams(&p, sizeOnly);
  p.UseTransparentColor = 0;
  p.PremultiplyAlpha = 0;
  return p;
}

// The whole front from memory.
int LoadFront(const Bytes& data, BASEIMAGE* image, const BASEIMAGE_LOAD_PARAMS& params, int reverse = 0) {
  std::memset(image, 0, sizeof(*image));
  return BaseImage_CreateGraphImageOrDIB(&params, nullptr, data.data(), int(data.size()), 1, 0, reverse, 0, image,
                                         nullptr, nullptr);
}

const uint8_t* Row(const BASEIMAGE& im, int y) { return static_cast<const uint8_t*>(im.Pixels) + y * im.Pitch; }

// ---- fixture makers ----

Bytes Bmp(int width, int height, int bits, int compression, const Bytes& paletteOrMasks, const Bytes& pixels,
          int64_t offsetOverride = -1) {
  Bytes b = {'B', 'M'};
  const uint32_t offset = uint32_t(54 + paletteOrMasks.size());
  Put32(b, uint32_t(offset + pixels.size()));
  Put32(b, 0);
  Put32(b, offsetOverride >= 0 ? uint32_t(offsetOverride) : offset);
  Put32(b, 40);
  Put32(b, uint32_t(width));
  Put32(b, uint32_t(height));
  Put16(b, 1);
  Put16(b, uint32_t(bits));
  Put32(b, uint32_t(compression));
  for (int i = 0; i < 5; ++i) Put32(b, 0);
  b.insert(b.end(), paletteOrMasks.begin(), paletteOrMasks.end());
  b.insert(b.end(), pixels.begin(), pixels.end());
  return b;
}

Bytes Tga(int type, int depth, int width, int height, int descriptor, const Bytes& body, int xOrigin = 0,
          int mapFirst = 0, int mapLength = 0) {
  Bytes b = {0, uint8_t(mapLength ? 1 : 0), uint8_t(type)};
  Put16(b, uint32_t(mapFirst));
  Put16(b, uint32_t(mapLength));
  b.push_back(uint8_t(mapLength ? depth : 0));
  Put16(b, uint32_t(xOrigin));
  Put16(b, 0);
  Put16(b, uint32_t(width));
  Put16(b, uint32_t(height));
  b.push_back(uint8_t(mapLength ? 8 : depth));
  b.push_back(uint8_t(descriptor));
  b.insert(b.end(), body.begin(), body.end());
  return b;
}

Bytes DdsHeader(int width, int height, uint32_t pfFlags, uint32_t fourcc, int mips, uint32_t bits = 0,
                uint32_t r = 0, uint32_t g = 0, uint32_t bl = 0, uint32_t a = 0, uint32_t headerSize = 124) {
  Bytes b = {'D', 'D', 'S', ' '};
  Put32(b, headerSize);
  Put32(b, mips ? 0x2100F : 0x100F);
  Put32(b, uint32_t(height));
  Put32(b, uint32_t(width));
  Put32(b, 0);
  Put32(b, 0);
  Put32(b, uint32_t(mips));
  for (int i = 0; i < 11; ++i) Put32(b, 0);
  Put32(b, 32);
  Put32(b, pfFlags);
  Put32(b, fourcc);
  Put32(b, bits);
  Put32(b, r);
  Put32(b, g);
  Put32(b, bl);
  Put32(b, a);
  Put32(b, mips ? 0x401008 : 0x1000);
  for (int i = 0; i < 4; ++i) Put32(b, 0);
  return b;
}

uint32_t FourCC(const char* s) { return uint32_t(s[0]) | uint32_t(s[1]) << 8 | uint32_t(s[2]) << 16 | uint32_t(s[3]) << 24; }

void Chunk(Bytes& png, const char* type, const Bytes& body, bool goodCrc = true) {
  PutBE32(png, uint32_t(body.size()));
  Bytes t(type, type + 4);
  png.insert(png.end(), t.begin(), t.end());
  png.insert(png.end(), body.begin(), body.end());
  uLong crc = crc32(0, t.data(), 4);
  if (!body.empty()) crc = crc32(crc, body.data(), uInt(body.size()));
  PutBE32(png, goodCrc ? uint32_t(crc) : uint32_t(crc) ^ 1);
}

// A PNG of filtered rows given whole (each row starts with its filter byte).
Bytes Png(uint32_t width, uint32_t height, int depth, int colorType, const Bytes& filtered, const Bytes* plte = nullptr,
          const Bytes* trns = nullptr, int interlace = 0, bool goodCrc = true) {
  Bytes png = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  Bytes ihdr;
  PutBE32(ihdr, width);
  PutBE32(ihdr, height);
  ihdr.insert(ihdr.end(), {uint8_t(depth), uint8_t(colorType), 0, 0, uint8_t(interlace)});
  Chunk(png, "IHDR", ihdr, goodCrc);
  if (plte) Chunk(png, "PLTE", *plte);
  if (trns) Chunk(png, "tRNS", *trns);
  uLongf size = compressBound(uLong(filtered.size()));
  Bytes z(size);
  compress(z.data(), &size, filtered.data(), uLong(filtered.size()));
  z.resize(size);
  Chunk(png, "IDAT", z);
  Chunk(png, "IEND", {});
  return png;
}

// ---- the front ----

TEST(ImageFront, PngGoesToTheOwnDecoderAndWhatItRefusesToLibpng) {
  // 2 x 2 RGB, rows filtered None and Paeth.
  const Bytes rows = {0, 10, 20, 30, 40, 50, 60, 4, 5, 5, 5, 1, 1, 1};
  Bytes plain = Png(2, 2, 8, 2, rows);
  BASEIMAGE im;
  ASSERT_EQ(LoadWith(CLib_DecodePNGInMemory, plain, &im), 0);
  EXPECT_EQ(im.Pitch, 6);
  const uint8_t* r1 = Row(im, 1);
  // Paeth: above (10,20,30) wins for the first pixel; then left.
  EXPECT_EQ(r1[0], 35);  // blue = 30 + 5
  EXPECT_EQ(r1[2], 15);  // red = 10 + 5
  BaseImage_Release(&im);

  // Interlaced: the own decoder refuses, libpng (and so the front) decodes.
  // Passes 1, 6 and 7 of a 2 x 2 image.
  Bytes interlaced = Png(2, 2, 8, 2, {0, 1, 2, 3, 0, 4, 5, 6, 0, 7, 8, 9, 10, 11, 12}, nullptr, nullptr, 1);
  EXPECT_EQ(LoadWith(CLib_DecodePNGInMemory, interlaced, &im), -1);
  ASSERT_EQ(LoadFront(interlaced, &im, Params()), 0);
  EXPECT_EQ(Row(im, 0)[5], 4);   // pass 6 pixel (1, 0): red 4 stored last
  EXPECT_EQ(Row(im, 1)[2], 7);   // pass 7 row: first pixel red 7
  BaseImage_Release(&im);

  // A stream that is not a memory stream: refused by the own decoder only.
  std::FILE* f = std::tmpfile();
  std::fwrite(plain.data(), 1, plain.size(), f);
  std::rewind(f);
  LOADER_STREAM_FUNCTIONS fileFuncs{
      [](void* d) -> int64_t { return std::ftell(static_cast<std::FILE*>(d)); },
      [](void* d, int64_t o, int w) { return std::fseek(static_cast<std::FILE*>(d), long(o), w); },
      [](void* b, size_t s, size_t n, void* d) { return std::fread(b, s, n, static_cast<std::FILE*>(d)); },
      [](void* d) { return std::feof(static_cast<std::FILE*>(d)); }, [](void*) { return 1; },
      [](void*) { return 0; }};
  STREAM_SOURCE fileSource{fileFuncs, f};
  std::memset(&im, 0, sizeof(im));
  EXPECT_EQ(CLib_DecodePNGInMemory(&fileSource, &im, 0), -1);
  std::memset(&im, 0, sizeof(im));
  fileSource.Funcs.Seek(f, 0, 0);
  ASSERT_EQ(CLib_LoadPNG(&fileSource, &im, 0), 0);
  EXPECT_EQ(Row(im, 1)[0], 35);
  BaseImage_Release(&im);
  std::fclose(f);
}

TEST(ImageFront, SizeOnlyReturnsTheLayoutWithoutPixels) {
  Bytes bmp = Bmp(3, 2, 24, 0, {}, Bytes(24, 7));
  BASEIMAGE im;
  ASSERT_EQ(LoadFront(bmp, &im, Params(1)), 0);
  EXPECT_EQ(im.Width, 3);
  EXPECT_EQ(im.Height, 2);
  EXPECT_EQ(im.Format.BitDepth, 24);
  EXPECT_EQ(im.Pixels, nullptr);
  // The size-only PNG decode does not inflate: a damaged IDAT goes unnoticed.
  Bytes png = Png(4, 4, 8, 6, Bytes(4 * 17, 0));
  png[png.size() - 20] ^= 0xFF;
  ASSERT_EQ(LoadWith(CLib_DecodePNGInMemory, png, &im, 1), 0);
  EXPECT_EQ(im.Pitch, 16);
  EXPECT_EQ(im.Pixels, nullptr);
}

TEST(ImageFront, TransparentColourBecomesAlphaZeroWhenPremultiplying) {
  // 2 x 1 top-down 24-bit: magenta, then a dark blue.
  Bytes bmp = Bmp(2, -1, 24, 0, {}, {0xFF, 0x00, 0xFF, 0x40, 0x00, 0x00, 0, 0});
  BASEIMAGE_LOAD_PARAMS p = Params();
  p.PremultiplyAlpha = 1;
  p.UseTransparentColor = 1;
  p.TransparentColor = 0xFF00FF;
  BASEIMAGE im;
  ASSERT_EQ(LoadFront(bmp, &im, p), 0);
  EXPECT_EQ(im.Format.AlphaMask, 0xFF000000u);
  const uint32_t* px = static_cast<const uint32_t*>(im.Pixels);
  EXPECT_EQ(px[0], 0x00000000u);
  EXPECT_EQ(px[1], 0xFF000040u);
  BaseImage_Release(&im);
}

TEST(ImageFront, ReverseDecompressesAndMirrorsABlockImage) {
  // One DXT1 block 4 x 4: colour 0 red, colour 1 blue; column 0 uses colour 1, the rest colour 0.
  Bytes dds = DdsHeader(4, 4, 0x4, FourCC("DXT1"), 0);
  Put16(dds, 0xF800);
  Put16(dds, 0x001F);
  Put32(dds, 0x01010101);
  BASEIMAGE im;
  ASSERT_EQ(LoadFront(dds, &im, Params()), 0);
  EXPECT_EQ(im.Format.BlockFormat, 1);
  BaseImage_Release(&im);
  ASSERT_EQ(LoadFront(dds, &im, Params(), 1), 0);
  EXPECT_EQ(im.Format.BlockFormat, 0);
  const uint32_t* px = static_cast<const uint32_t*>(im.Pixels);
  EXPECT_EQ(px[3] & 0xFFFFFF, 0x0000FFu);  // the blue column moved to the right
  EXPECT_EQ(px[0] & 0xFFFFFF, 0xFF0000u);
  BaseImage_Release(&im);
}

// Blocks decoded to pixels take the pixels from the share before they are made, beside the blocks
// still held; the blocks, freed, are given back: short by a byte, the picture is refused and said
// with its name.
TEST(ImageFront, DecodedBlocksAreTakenBeforeTheyAreMadeAndTheBlocksGivenBack) {
  DecodeShare_ForgetRefusals();
  for (const int faces : {1, 6}) {
    Bytes dds = DdsHeader(8, 8, 0x4, FourCC("DXT1"), 0);
    if (faces == 6) dds[112 + 1] = 0xFE;  // a cube map of all six faces
    dds.resize(dds.size() + size_t(faces) * 4 * 8, 0x5A);
    const int64_t blocks = faces * 4 * 8, pixels = faces * 8 * 8 * 4;
    BASEIMAGE im;
    for (const int64_t limit : {blocks + pixels - 1, blocks + pixels}) {
      SCOPED_TRACE(std::to_string(faces) + " faces, limit " + std::to_string(limit));
      BaseImage_DecodeScope decode;
      DecodeShare_SetLimit(limit);
      BaseImage_FileImageName named(u"/games/hostile/Data/Picture/blocks.dds");
      const bool room = limit == blocks + pixels;
      ASSERT_EQ(LoadFront(dds, &im, Params(), 1), room ? 0 : -1);
      EXPECT_EQ(DecodeShare_Used(), room ? pixels : blocks);  // (the refused blocks until the decode ends)
      EXPECT_EQ(DecodeShare_TakeRefusal(),
                room ? ""
                     : "/games/hostile/Data/Picture/blocks.dds is not loaded: its picture of 8 x 8 pixels would hold 1 "
                       "MiB, more than is left of the 0 MiB for decoded media.");
      if (room) {
        EXPECT_EQ(im.FaceCount, faces == 6 ? 6 : 0);
        BaseImage_Release(&im);
      }
    }
  }
  DecodeShare_SetLimit(-1);
  EXPECT_EQ(DecodeShare_Used(), 0);
}

class ImageFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    Base_SetCharFormat(CHAR_CODE_FORMAT_UTF8);
    Archive_InitDirLayer();
    ASSERT_TRUE(temp_.Make("vzimagefile"));
    dir_ = temp_.path();
  }
  void TearDown() override { temp_.Remove(); }
  std::u16string Wide(const fs::path& p) {
    std::string s = p.string();
    std::vector<char16_t> buf(s.size() + 2);
    Char_ConvertString(s.c_str(), -1, CHAR_CODE_FORMAT_UTF8, buf.data(), buf.size() * 2, CHAR_CODE_FORMAT_UTF16LE);
    return std::u16string(buf.data());
  }
  void Write(const fs::path& p, const Bytes& b) {
    std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
  }
  Bytes Read(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
  }
  vztest::TempFolder temp_;
  fs::path dir_;
};

TEST_F(ImageFiles, AlphaCompanionFileIsFoundBesideTheImage) {
  Bytes main = Bmp(1, 1, 24, 0, {}, {1, 2, 3, 0});
  Bytes alpha = Bmp(1, 1, 24, 0, {}, {9, 9, 9, 0});
  Write(dir_ / "pic.png", main);  // the loaders go by content, not by name
  BASEIMAGE_LOAD_PARAMS p = Params();
  BASEIMAGE im, al;
  std::u16string path = Wide(dir_ / "pic.png");
  EXPECT_EQ(BaseImage_CreateGraphImageWithAlpha(&p, path.c_str(), nullptr, 0, 0, nullptr, 0, 0, &im, &al, 0, 0), 1);
  BaseImage_Release(&im);
  Write(dir_ / "pic_a.png", alpha);
  ASSERT_EQ(BaseImage_CreateGraphImageWithAlpha(&p, path.c_str(), nullptr, 0, 0, nullptr, 0, 0, &im, &al, 0, 0), 0);
  EXPECT_EQ(Row(al, 0)[0], 9);
  EXPECT_EQ(Row(im, 0)[0], 1);
  BaseImage_Release(&im);
  BaseImage_Release(&al);
  // Alpha kind 1 takes the alpha from memory; another kind loads none.
  ASSERT_EQ(BaseImage_CreateGraphImageWithAlpha(&p, path.c_str(), nullptr, 0, 0, alpha.data(), int(alpha.size()), 1,
                                                &im, &al, 0, 0),
            0);
  BaseImage_Release(&im);
  BaseImage_Release(&al);
  EXPECT_EQ(BaseImage_CreateGraphImageWithAlpha(&p, path.c_str(), nullptr, 0, 0, nullptr, 0, 2, &im, &al, 0, 0), 1);
  BaseImage_Release(&im);
  std::u16string missing = Wide(dir_ / "none.png");
  EXPECT_EQ(BaseImage_CreateGraphImageWithAlpha(&p, missing.c_str(), nullptr, 0, 0, nullptr, 0, 0, &im, &al, 0, 0), -1);
}

// ---- BMP ----

TEST(BmpReader, LayoutsRowsAndPitches) {
  BASEIMAGE im;
  // 3-pixel-wide 24-bit bottom-up: the first image row is the file's last row.
  Bytes px(24, 0);
  px[12] = 0xAB;
  ASSERT_EQ(LoadWith(BaseImage_LoadBMP, Bmp(3, 2, 24, 0, {}, px), &im), 0);
  EXPECT_EQ(im.Pitch, 12);
  EXPECT_EQ(Row(im, 0)[0], 0xAB);
  BaseImage_Release(&im);
  // Top-down 32-bit keeps the fourth byte as alpha.
  ASSERT_EQ(LoadWith(BaseImage_LoadBMP, Bmp(1, -1, 32, 0, {}, {1, 2, 3, 4}), &im), 0);
  EXPECT_EQ(im.Format.AlphaMask, 0xFF000000u);
  EXPECT_EQ(Row(im, 0)[3], 4);
  BaseImage_Release(&im);
  // 4-bit width 5: 5 index bytes per row, pitch 8, maximum index 15.
  Bytes pal(64, 0);
  ASSERT_EQ(LoadWith(BaseImage_LoadBMP, Bmp(5, 1, 4, 0, pal, {0x12, 0x34, 0x50, 0}), &im), 0);
  EXPECT_EQ(im.Pitch, 8);
  EXPECT_EQ(im.Format.MaxPaletteIndex, 15);
  const uint8_t want[5] = {1, 2, 3, 4, 5};
  EXPECT_EQ(std::memcmp(Row(im, 0), want, 5), 0);
  BaseImage_Release(&im);
  // Bit fields: 565 and 555 keep their layout, others go through the converter to 24 bits.
  Bytes m565, m555, m444;
  for (uint32_t v : {0xF800u, 0x07E0u, 0x001Fu}) Put32(m565, v);
  for (uint32_t v : {0x7C00u, 0x03E0u, 0x001Fu}) Put32(m555, v);
  for (uint32_t v : {0x0F00u, 0x00F0u, 0x000Fu}) Put32(m444, v);
  ASSERT_EQ(LoadWith(BaseImage_LoadBMP, Bmp(1, 1, 16, 3, m565, {0xFF, 0xFF, 0, 0}), &im), 0);
  EXPECT_EQ(im.Format.GreenMask, 0x07E0u);
  EXPECT_EQ(im.Format.FillMask, 0u);
  BaseImage_Release(&im);
  ASSERT_EQ(LoadWith(BaseImage_LoadBMP, Bmp(1, 1, 16, 3, m555, {0xFF, 0x7F, 0, 0}), &im), 0);
  EXPECT_EQ(im.Format.FillMask, 0x8000u);
  BaseImage_Release(&im);
  ASSERT_EQ(LoadWith(BaseImage_LoadBMP, Bmp(1, 1, 16, 3, m444, {0x21, 0x03, 0, 0}), &im), 0);
  EXPECT_EQ(im.Format.BitDepth, 24);
  EXPECT_EQ(Row(im, 0)[0], 0x11);  // blue 1 x 17
  EXPECT_EQ(Row(im, 0)[2], 0x33);  // red 3 x 17
  BaseImage_Release(&im);
}

TEST(BmpReader, Rle8AsTheFormatDescribesIt) {
  Bytes pal(1024, 0);
  BASEIMAGE im;
  ASSERT_EQ(LoadWith(BaseImage_LoadBMP, Bmp(4, 2, 8, 1, pal, {3, 7, 0, 0, 2, 9, 0, 1}), &im), 0);
  const uint8_t top[4] = {9, 9, 0, 0}, bottom[4] = {7, 7, 7, 0};
  EXPECT_EQ(std::memcmp(Row(im, 0), top, 4), 0);
  EXPECT_EQ(std::memcmp(Row(im, 1), bottom, 4), 0);
  BaseImage_Release(&im);
  // Runs past the row, deltas below the image and absolute runs past the input are clipped.
  ASSERT_EQ(LoadWith(BaseImage_LoadBMP, Bmp(4, 2, 8, 1, pal, {200, 1, 0, 2, 0, 200, 0, 1, 0, 0, 0, 90, 5}), &im), 0);
  EXPECT_EQ(Row(im, 1)[3], 1);
  BaseImage_Release(&im);
}

TEST(BmpReader, DamagedHeadersAreRefused) {
  Bytes pal(1024, 0);
  struct Case {
    const char* what;
    Bytes data;
  };
  const Case cases[] = {
      {"pixel offset past the end", Bmp(2, 2, 24, 0, {}, Bytes(16, 0), 5000)},
      {"zero width", Bmp(0, 2, 24, 0, {}, Bytes(16, 0))},
      {"negative width", Bmp(-2, 2, 24, 0, {}, Bytes(16, 0))},
      {"zero height", Bmp(2, 0, 24, 0, {}, Bytes(16, 0))},
      {"huge claim", Bmp(0x7FFFFFF, 0x7FFFFFF, 24, 0, {}, Bytes(16, 0))},
      {"short data", Bmp(4, 4, 24, 0, {}, Bytes(40, 0))},
      {"zero bits", Bmp(2, 2, 0, 0, {}, Bytes(16, 0))},
      {"RLE8 at 4 bits", Bmp(2, 2, 4, 1, Bytes(64, 0), Bytes(16, 0))},
      {"16-bit file with 32-bit masks", Bmp(1, 1, 16, 3, Bytes{0, 0, 0, 0xFF, 0, 0, 0xFF, 0, 0, 0xFF, 0, 0}, Bytes(4, 0))},
      {"truncated palette", [&] {
         Bytes b = Bmp(2, 2, 8, 0, pal, {});
         b.resize(300);
         return b;
       }()},
  };
  for (const Case& c : cases) {
    BASEIMAGE im;
    EXPECT_EQ(LoadWith(BaseImage_LoadBMP, c.data, &im), -1) << c.what;
    EXPECT_EQ(im.Pixels, nullptr) << c.what;
  }
}

TEST_F(ImageFiles, BmpWriterLayoutsAndRefusals) {
  BASEIMAGE im{};
  COLOR_FORMAT f{};
  BaseImage_MakeColorFormatR5G6B5(&f);
  ASSERT_EQ(BaseImage_MakeByColorData(2, 1, &f, &im), 0);
  static_cast<uint16_t*>(im.Pixels)[0] = 0xFFFF;
  static_cast<uint16_t*>(im.Pixels)[1] = 0x0000;
  std::u16string path = Wide(dir_ / "out.bmp");
  ASSERT_EQ(BaseImage_SaveBMP(path.c_str(), &im), 0);
  Bytes file = Read(dir_ / "out.bmp");
  ASSERT_EQ(file.size(), 54u + 8);
  EXPECT_EQ(file[28], 24);
  EXPECT_EQ(file[54], 248);
  EXPECT_EQ(file[55], 252);
  EXPECT_EQ(file[56], 248);
  BaseImage_Release(&im);
  // A float image has no BMP form: -1 and no file, not success.
  ASSERT_EQ(BaseImage_MakeARGBF32(2, 2, &im), 0);
  std::u16string none = Wide(dir_ / "float.bmp");
  EXPECT_EQ(BaseImage_SaveBMP(none.c_str(), &im), -1);
  EXPECT_FALSE(fs::exists(dir_ / "float.bmp"));
  BaseImage_Release(&im);
  // An 8-bit palette image writes 1078 + rows, bottom row first.
  ASSERT_EQ(BaseImage_MakePAL8(3, 2, &im, 0), 0);
  static_cast<uint8_t*>(im.Pixels)[0] = 5;
  path = Wide(dir_ / "pal.bmp");
  ASSERT_EQ(BaseImage_SaveBMP(path.c_str(), &im), 0);
  file = Read(dir_ / "pal.bmp");
  ASSERT_EQ(file.size(), 1078u + 8);
  EXPECT_EQ(file[1078 + 4], 5);
  BaseImage_Release(&im);
  // A path that cannot be opened.
  path = Wide(dir_ / "no" / "x.bmp");
  ASSERT_EQ(BaseImage_MakeRGB8(1, 1, &im), 0);
  EXPECT_EQ(BaseImage_SaveBMP(path.c_str(), &im), -1);
  BaseImage_Release(&im);
}

// ---- TGA ----

TEST(TgaReader, OrientationRunsMapsAndRefusals) {
  BASEIMAGE im;
  // 2 x 2, 24-bit, pixels numbered 1..4 in file order.
  Bytes body;
  for (uint8_t v = 1; v <= 4; ++v) body.insert(body.end(), {v, 0, 0});
  struct Orient {
    int descriptor;
    uint8_t first[4];  // blue of image pixels (0,0), (1,0), (0,1), (1,1)
  };
  const Orient orients[] = {{0x00, {3, 4, 1, 2}}, {0x20, {1, 2, 3, 4}}, {0x30, {2, 1, 4, 3}}, {0x10, {4, 3, 2, 1}}};
  for (const Orient& o : orients) {
    ASSERT_EQ(LoadWith(BaseImage_LoadTGA, Tga(2, 24, 2, 2, o.descriptor, body), &im), 0);
    EXPECT_EQ(im.Pitch, 6);
    const uint8_t got[4] = {Row(im, 0)[0], Row(im, 0)[3], Row(im, 1)[0], Row(im, 1)[3]};
    EXPECT_EQ(std::memcmp(got, o.first, 4), 0) << o.descriptor;
    BaseImage_Release(&im);
  }
  // A run packet 0x82 writes its pixel three times.
  ASSERT_EQ(LoadWith(BaseImage_LoadTGA, Tga(10, 24, 3, 1, 0x20, {0x82, 7, 8, 9}), &im), 0);
  EXPECT_EQ(Row(im, 0)[6], 7);
  BaseImage_Release(&im);
  // A colour map from entry 10: indices 10 and 11 map, every other index is black.
  Bytes mapped = {1, 2, 3, 4, 5, 6, 10, 11, 0};
  ASSERT_EQ(LoadWith(BaseImage_LoadTGA, Tga(1, 24, 3, 1, 0x20, mapped, 0, 10, 2), &im), 0);
  const uint8_t want[9] = {1, 2, 3, 4, 5, 6, 0, 0, 0};
  EXPECT_EQ(std::memcmp(Row(im, 0), want, 9), 0);
  BaseImage_Release(&im);
  // 16-bit keeps no alpha whatever the descriptor says.
  ASSERT_EQ(LoadWith(BaseImage_LoadTGA, Tga(2, 16, 1, 1, 0x28, {0xFF, 0xFF}), &im), 0);
  EXPECT_EQ(im.Format.AlphaBits, 0);
  EXPECT_EQ(im.Format.FillMask, 0x8000u);
  BaseImage_Release(&im);
  // Refusals and clipping.
  EXPECT_EQ(LoadWith(BaseImage_LoadTGA, Tga(2, 24, 2, 2, 0, body, 5), &im), -1);
  EXPECT_EQ(LoadWith(BaseImage_LoadTGA, Tga(3, 24, 2, 2, 0, body), &im), -1);
  EXPECT_EQ(LoadWith(BaseImage_LoadTGA, Tga(2, 8, 2, 2, 0, body), &im), -1);
  EXPECT_EQ(LoadWith(BaseImage_LoadTGA, Tga(2, 24, 0, 2, 0, body), &im), -1);
  EXPECT_EQ(LoadWith(BaseImage_LoadTGA, Tga(2, 24, 4, 4, 0, body), &im), -1);  // short data
  ASSERT_EQ(LoadWith(BaseImage_LoadTGA, Tga(9, 24, 2, 1, 0x20, {1, 2, 3, 4, 5, 6, 0xFF, 0}, 0, 255, 2), &im), 0);
  BaseImage_Release(&im);  // a map reaching past entry 255 and a packet past the last pixel
}

// ---- DDS ----

TEST(DdsReader, BlockSizesMipChainsAndLayouts) {
  BASEIMAGE im;
  Bytes dxt = DdsHeader(6, 6, 0x4, FourCC("DXT1"), 0);
  dxt.resize(dxt.size() + 32, 0x11);
  ASSERT_EQ(LoadWith(BaseImage_LoadDDS, dxt, &im), 0);
  EXPECT_EQ(im.Format.BlockFormat, 1);
  EXPECT_EQ(im.Format.BitDepth, 4);
  BaseImage_Release(&im);
  dxt.resize(dxt.size() - 1);
  EXPECT_EQ(LoadWith(BaseImage_LoadDDS, dxt, &im), -1);
  Bytes mips = DdsHeader(6, 6, 0x4, FourCC("DXT1"), 3);
  mips.resize(mips.size() + 48, 0);
  ASSERT_EQ(LoadWith(BaseImage_LoadDDS, mips, &im), 0);
  EXPECT_EQ(im.MipLevelCount, 3);
  BaseImage_Release(&im);
  // 256 x 64 ARGB8 with nine levels: 65536 + 16384 + ... + 4 bytes; the count is capped at 9.
  Bytes argb = DdsHeader(256, 64, 0x41, 0, 40, 32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000);
  argb.resize(argb.size() + 65536 + 16384 + 4096 + 1024 + 256 + 64 + 16 + 8 + 4, 0);
  ASSERT_EQ(LoadWith(BaseImage_LoadDDS, argb, &im), 0);
  EXPECT_EQ(im.MipLevelCount, 9);
  BaseImage_Release(&im);
  // A chain cut short keeps the levels it read.
  argb.resize(argb.size() - 20);
  ASSERT_EQ(LoadWith(BaseImage_LoadDDS, argb, &im), 0);
  EXPECT_EQ(im.MipLevelCount, 6);
  BaseImage_Release(&im);
  // Code 113: four half floats, eight bytes a pixel.
  Bytes half = DdsHeader(1, 1, 0x4, 113, 0);
  half.resize(half.size() + 8, 0);
  ASSERT_EQ(LoadWith(BaseImage_LoadDDS, half, &im), 0);
  EXPECT_EQ(im.Format.BytesPerPixel, 8);
  EXPECT_EQ(im.Format.IsFloat, 1);
  BaseImage_Release(&im);
  // Flags 0x5 with code 21 skip the number table and, without 0x40, are refused.
  Bytes odd = DdsHeader(1, 1, 0x5, 21, 0);
  odd.resize(odd.size() + 4, 0);
  EXPECT_EQ(LoadWith(BaseImage_LoadDDS, odd, &im), -1);
  // Header sizes other than 124, odd bit counts and huge claims are refused.
  Bytes bigHeader = DdsHeader(1, 1, 0x4, 21, 0, 0, 0, 0, 0, 0, 5000);
  bigHeader.resize(bigHeader.size() + 6000, 0);
  EXPECT_EQ(LoadWith(BaseImage_LoadDDS, bigHeader, &im), -1);
  Bytes bits12 = DdsHeader(1, 1, 0x40, 0, 0, 12, 0xF00, 0xF0, 0xF);
  bits12.resize(bits12.size() + 4, 0);
  EXPECT_EQ(LoadWith(BaseImage_LoadDDS, bits12, &im), -1);
  Bytes huge = DdsHeader(0x40000, 0x40000, 0x4, FourCC("DXT5"), 0);
  EXPECT_EQ(LoadWith(BaseImage_LoadDDS, huge, &im), -1);
}

TEST_F(ImageFiles, DdsWriterWritesLevelsBackToBack) {
  BASEIMAGE levels[2];
  ASSERT_EQ(BaseImage_MakeARGB8(2, 2, &levels[0]), 0);
  ASSERT_EQ(BaseImage_MakeARGB8(1, 1, &levels[1]), 0);
  std::memset(levels[0].Pixels, 0x11, 16);
  std::memset(levels[1].Pixels, 0x22, 4);
  std::u16string path = Wide(dir_ / "out.dds");
  ASSERT_EQ(BaseImage_SaveDDS(path.c_str(), levels, 0, 2), 0);
  Bytes file = Read(dir_ / "out.dds");
  ASSERT_EQ(file.size(), 128u + 16 + 4);
  EXPECT_EQ(file[128 + 16], 0x22);
  BASEIMAGE back;
  ASSERT_EQ(LoadWith(BaseImage_LoadDDS, file, &back), 0);
  EXPECT_EQ(back.MipLevelCount, 2);
  EXPECT_EQ(std::memcmp(back.Pixels, levels[0].Pixels, 16), 0);
  BaseImage_Release(&back);
  BaseImage_Release(&levels[0]);
  BaseImage_Release(&levels[1]);
  // Four half floats: code 113.
  COLOR_FORMAT f{};
  BaseImage_MakeColorFormat(&f, 0, 0, 0, 0, 0, 4, 16, 1);
  BASEIMAGE h;
  ASSERT_EQ(BaseImage_MakeByColorData(1, 1, &f, &h), 0);
  ASSERT_EQ(BaseImage_SaveDDS(path.c_str(), &h, 0, 0), 0);
  file = Read(dir_ / "out.dds");
  EXPECT_EQ(file[84], 113);
  BaseImage_Release(&h);
}

// A PNG made in memory (the screenshot of automated play) is the file the writer makes, whatever
// the string held before.
TEST_F(ImageFiles, APngMadeInMemoryIsTheFileTheWriterMakes) {
  BASEIMAGE im;
  ASSERT_EQ(BaseImage_MakeARGB8(5, 3, &im), 0);
  for (int i = 0; i < 5 * 3; ++i) static_cast<uint32_t*>(im.Pixels)[i] = uint32_t(i) * 2654435761u;
  ASSERT_EQ(BaseImage_SavePNG(Wide(dir_ / "a.png").c_str(), &im, 6), 0);
  std::string bytes = "held before";
  ASSERT_EQ(CLib_EncodePNG(&im, 6, &bytes), 0);
  const Bytes file = Read(dir_ / "a.png");
  EXPECT_EQ(bytes, std::string(file.begin(), file.end()));
  BaseImage_Release(&im);
}

// A file that fills the disk: each writer deletes what it wrote and answers -1. The size limit
// makes writes past 300 bytes fail (with EFBIG instead of the signal).
TEST_F(ImageFiles, WritersDeleteTheFilesTheyCannotFinish) {
  BASEIMAGE im;
  ASSERT_EQ(BaseImage_MakeARGB8(64, 64, &im), 0);
  for (int i = 0; i < 64 * 64; ++i) static_cast<uint32_t*>(im.Pixels)[i] = uint32_t(i) * 2654435761u;
  struct Writer {
    const char* name;
    int (*save)(const char16_t*, const BASEIMAGE*);
  } const writers[] = {
      {"a.bmp", [](const char16_t* p, const BASEIMAGE* i) { return BaseImage_SaveBMP(p, i); }},
      {"a.png", [](const char16_t* p, const BASEIMAGE* i) { return BaseImage_SavePNG(p, i, 0); }},
      {"a.jpg", [](const char16_t* p, const BASEIMAGE* i) { return BaseImage_SaveJPEG(p, i, 100, 0); }},
      {"a.dds", [](const char16_t* p, const BASEIMAGE* i) { return BaseImage_SaveDDS(p, i, 0, 0); }},
  };
  rlimit old{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
  void (*oldSignal)(int) = signal(SIGXFSZ, SIG_IGN);
  rlimit small = old;
  small.rlim_cur = 300;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  int results[4];
  for (int i = 0; i < 4; ++i) results[i] = writers[i].save(Wide(dir_ / writers[i].name).c_str(), &im);
  setrlimit(RLIMIT_FSIZE, &old);
  signal(SIGXFSZ, oldSignal);
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(results[i], -1) << writers[i].name;
    EXPECT_FALSE(fs::exists(dir_ / writers[i].name)) << writers[i].name;
    // With room, the same call succeeds.
    EXPECT_EQ(writers[i].save(Wide(dir_ / writers[i].name).c_str(), &im), 0) << writers[i].name;
  }
  BaseImage_Release(&im);
}

// ---- BGRA and DBIM ----

TEST(RawReaders, BgraAndDbim) {
  Bytes bgra = {'B', 'G', 'R', 'A', 16, 16, 16, 16};
  Put32(bgra, 1);
  Put32(bgra, 1);
  for (uint32_t v : {0x1234u, 0xABCDu, 0x00FFu, 0xFFFFu}) Put16(bgra, v);
  BASEIMAGE im;
  ASSERT_EQ(LoadWith(BaseImage_LoadBGRA, bgra, &im), 0);
  const uint8_t want[4] = {0x12, 0xAB, 0x00, 0xFF};
  EXPECT_EQ(std::memcmp(im.Pixels, want, 4), 0);
  BaseImage_Release(&im);
  bgra[7] = 0;
  EXPECT_EQ(LoadWith(BaseImage_LoadBGRA, bgra, &im), -1);

  // DBIM of a 2 x 1 ARGB8 image: the 31 mask bytes, no palette.
  auto dbim = [](int32_t width, int32_t pitch, uint32_t offset, uint32_t size) {
    Bytes b = {'D', 'B', 'I', 'M'};
    Put32(b, uint32_t(width));
    Put32(b, 1);
    Put32(b, uint32_t(pitch));
    Put32(b, 0);
    Put32(b, 0);
    Put32(b, offset);
    Put32(b, size);
    Put32(b, 0);
    b.insert(b.end(), {0, 0, 0, 0, 4, 32, 0, 0, 8, 8, 8, 8, 16, 8, 0, 24});
    for (uint32_t m : {0xFF0000u, 0xFF00u, 0xFFu, 0xFF000000u, 0u}) Put32(b, m);
    const uint32_t at = uint32_t(b.size());
    for (int i = 0; i < 8; ++i) b.push_back(uint8_t(i + 1));
    return std::make_pair(b, at);
  };
  auto [good, at] = dbim(2, 8, 0, 8);
  good = dbim(2, 8, at, 8).first;
  ASSERT_EQ(LoadWith(BaseImage_LoadDBIM, good, &im), 0);
  EXPECT_EQ(im.Format.AlphaMask, 0xFF000000u);
  EXPECT_EQ(static_cast<uint8_t*>(im.Pixels)[7], 8);
  BaseImage_Release(&im);
  EXPECT_EQ(LoadWith(BaseImage_LoadDBIM, dbim(2, 8, at + 100, 8).first, &im), -1);  // pixels past the end
  EXPECT_EQ(LoadWith(BaseImage_LoadDBIM, dbim(2, 4, at, 8).first, &im), -1);        // pitch below the row
  EXPECT_EQ(LoadWith(BaseImage_LoadDBIM, dbim(2, 8, at, 4).first, &im), -1);        // too few pixel bytes
  EXPECT_EQ(LoadWith(BaseImage_LoadDBIM, dbim(-2, 8, at, 8).first, &im), -1);
}

// ---- TIFF ----

// A little-endian TIFF of 8-bit grey in one plain strip, claiming the width and height given
// whatever the pixels hold.
Bytes Tiff(uint32_t width, uint32_t height, const Bytes& pixels, uint32_t rowsPerStrip = 0) {
  const struct {
    uint16_t tag, type;
    uint32_t value;
  } entries[] = {{256, 4, width}, {257, 4, height}, {258, 3, 8}, {259, 3, 1}, {262, 3, 1},
                 {273, 4, 0},     {277, 3, 1},      {278, 4, rowsPerStrip ? rowsPerStrip : height}, {279, 4, uint32_t(pixels.size())}};
  const uint16_t n = uint16_t(std::size(entries));
  const uint32_t pixelsAt = 8 + 2 + 12u * n + 4;
  Bytes b = {'I', 'I', 42, 0};
  Put32(b, 8);
  Put16(b, n);
  for (const auto& e : entries) {
    Put16(b, e.tag);
    Put16(b, e.type);
    Put32(b, 1);
    const uint32_t value = e.tag == 273 ? pixelsAt : e.value;
    if (e.type == 3) {
      Put16(b, value);
      Put16(b, 0);
    } else {
      Put32(b, value);
    }
  }
  Put32(b, 0);
  b.insert(b.end(), pixels.begin(), pixels.end());
  return b;
}

// An uncompressed TIFF of `samples` samples of `bits` bits a pixel (photometric 1 grey, 2 RGB), the
// samples of a pixel together or in planes apart (planar 2), in strips of `rowsPerStrip` rows,
// rows from the orientation given; `data` is the strips' bytes in order.
Bytes TiffOf(uint32_t width, uint32_t height, uint16_t samples, uint16_t bits, uint16_t photometric, uint16_t planar,
             uint32_t rowsPerStrip, uint16_t orientation, const Bytes& data) {
  const uint32_t planes = planar == 2 ? samples : 1;
  const uint32_t stripsDown = (height + rowsPerStrip - 1) / rowsPerStrip, strips = stripsDown * planes;
  const uint32_t rowBytes = (width * bits * (planar == 2 ? 1 : samples) + 7) / 8;
  struct Entry {
    uint16_t tag, type;
    uint32_t count, value;
  };
  std::vector<Entry> entries = {{256, 4, 1, width},         {257, 4, 1, height},      {258, 3, samples, 0},
                                {259, 3, 1, 1},             {262, 3, 1, photometric}, {273, 4, strips, 0},
                                {274, 3, 1, orientation},   {277, 3, 1, samples},     {278, 4, 1, rowsPerStrip},
                                {279, 4, strips, 0},        {284, 3, 1, planar}};
  const uint16_t colours = photometric == 2 ? 3 : 1;
  if (samples > colours) entries.push_back({338, 3, uint32_t(samples - colours), 0});
  const uint32_t ifdEnd = 8 + 2 + 12 * uint32_t(entries.size()) + 4;
  // Arrays after the directory: bits a sample, extra samples (unspecified), offsets, counts.
  Bytes arrays;
  auto arrayAt = [&](const Bytes& a) {
    const uint32_t at = ifdEnd + uint32_t(arrays.size());
    arrays.insert(arrays.end(), a.begin(), a.end());
    return at;
  };
  Bytes bitsArray, extraArray, offsets, counts;
  for (int i = 0; i < samples; ++i) Put16(bitsArray, bits);
  for (int i = 0; i < samples - colours; ++i) Put16(extraArray, 0);
  const uint32_t bitsAt = samples > 2 ? arrayAt(bitsArray) : 0;
  const uint32_t extraAt = extraArray.size() > 4 ? arrayAt(extraArray) : 0;
  const uint32_t dataAt = ifdEnd + uint32_t(arrays.size()) + 8 * strips;
  uint32_t at = dataAt;
  for (uint32_t p = 0; p < planes; ++p)
    for (uint32_t st = 0; st < stripsDown; ++st) {
      const uint32_t bytes = std::min(rowsPerStrip, height - st * rowsPerStrip) * rowBytes;
      Put32(offsets, at);
      Put32(counts, bytes);
      at += bytes;
    }
  const uint32_t offsetsAt = strips > 1 ? arrayAt(offsets) : 0, countsAt = strips > 1 ? arrayAt(counts) : 0;
  Bytes b = {'I', 'I', 42, 0};
  Put32(b, 8);
  Put16(b, uint16_t(entries.size()));
  for (const Entry& e : entries) {
    Put16(b, e.tag);
    Put16(b, e.type);
    Put32(b, e.count);
    Bytes value;
    if (e.tag == 258) value = samples > 2 ? Bytes{} : bitsArray;
    if (e.tag == 338) value = extraAt ? Bytes{} : extraArray;
    if (e.tag == 273) value = strips > 1 ? Bytes{} : offsets;
    if (e.tag == 279) value = strips > 1 ? Bytes{} : counts;
    const uint32_t pointer = e.tag == 258   ? bitsAt
                             : e.tag == 338 ? extraAt
                             : e.tag == 273 ? offsetsAt
                             : e.tag == 279 ? countsAt
                                            : 0;
    if ((e.tag == 258 || e.tag == 338 || e.tag == 273 || e.tag == 279) && value.empty()) {
      Put32(b, pointer);
    } else if (!value.empty()) {
      value.resize(4, 0);
      b.insert(b.end(), value.begin(), value.end());
    } else if (e.type == 3) {
      Put16(b, e.value);
      Put16(b, 0);
    } else {
      Put32(b, e.value);
    }
  }
  Put32(b, 0);
  b.insert(b.end(), arrays.begin(), arrays.end());
  b.resize(dataAt, 0);
  b.insert(b.end(), data.begin(), data.end());
  b.resize(at, 0);
  return b;
}

// Sizes are checked before any product of them is formed: widths and heights up to 0xFFFFFFFF, and
// claims the data cannot hold, are refused, by the reader and through the image front.
TEST(TiffReader, ClaimedSizesAreCheckedWithoutOverflow) {
  BASEIMAGE im;
  ASSERT_EQ(LoadWith(CLib_LoadTIFF, Tiff(3, 2, {0, 50, 100, 150, 200, 255}), &im), 0);
  EXPECT_EQ(im.Width, 3);
  EXPECT_EQ(im.Height, 2);
  for (int i = 0; i < 6; ++i) {
    SCOPED_TRACE(i);
    const uint8_t* p = Row(im, i / 3) + 4 * (i % 3);
    const uint8_t grey = uint8_t(i * 50 + (i == 5 ? 5 : 0));
    EXPECT_EQ(p[0], grey);
    EXPECT_EQ(p[2], grey);
    EXPECT_EQ(p[3], 255);
  }
  BaseImage_Release(&im);
  // Their product passes 2^63 where the library opens the file (in three strips of 2^30 rows).
  const struct {
    uint32_t width, height, rowsPerStrip;
  } refused[] = {{0xFFFFFFFFu, 0x80000002u, 0x40000000u},
                 {0x8000000Du, 0xFFFFFFFFu, 1},
                 {0xFFFFFFFFu, 2, 0},
                 {65537, 1, 0},
                 {4000, 2000, 0}};  // more than the bytes can hold
  for (const auto& c : refused) {
    SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
    const Bytes file = Tiff(c.width, c.height, Bytes(16, 7), c.rowsPerStrip);
    for (int sizeOnly : {0, 1}) EXPECT_EQ(LoadWith(CLib_LoadTIFF, file, &im, sizeOnly), -1);
    EXPECT_EQ(LoadFront(file, &im, Params()), -1);
  }
  // The most pixels a file of n bytes can claim is (n + 1) x 1032 x 32: its size is given (in a
  // shape a picture may have), one more column is refused.
  const size_t n = Tiff(1, 1, Bytes(16, 7)).size();
  for (const uint32_t width : {1032u * 4, 1032u * 4 + 1}) {
    SCOPED_TRACE(width);
    EXPECT_EQ(LoadWith(CLib_LoadTIFF, Tiff(width, uint32_t(n + 1) * 8, Bytes(16, 7)), &im, 1), width == 1032 * 4 ? 0 : -1);
    BaseImage_Release(&im);
  }
}

// Rows are decoded one at a time through libtiff's own conversion, in the orientation the file
// gives; pictures whose planes lie apart are converted a strip at a time and come out the same.
TEST(TiffReader, RowsPlanesAndOrientations) {
  // 3 x 2 pixels, (x, y) of red 10x + y, green 50 + x, blue 200 - y, from the top left.
  auto at = [](int x, int y, int c) { return uint8_t(c == 0 ? 10 * x + y : c == 1 ? 50 + x : 200 - y); };
  auto contig = [&](bool bottomUp, bool rightToLeft, int bytes, bool alpha) {
    Bytes d;
    for (int r = 0; r < 2; ++r)
      for (int i = 0; i < 3; ++i)
        for (int c = 0; c < (alpha ? 4 : 3); ++c) {
          const uint8_t v = c == 3 ? uint8_t(90 + i) : at(rightToLeft ? 2 - i : i, bottomUp ? 1 - r : r, c);
          for (int k = 0; k < bytes; ++k) d.push_back(v);  // a 16-bit sample v x 257 is v in 8 bits
        }
    return d;
  };
  Bytes planes, planesUp;
  for (int c = 0; c < 3; ++c)
    for (int y = 0; y < 2; ++y)
      for (int x = 0; x < 3; ++x) planes.push_back(at(x, y, c)), planesUp.push_back(at(x, 1 - y, c));
  struct Case {
    const char* what;
    Bytes file;
    bool alpha;
  };
  const Case cases[] = {
      {"top left", TiffOf(3, 2, 3, 8, 2, 1, 1, 1, contig(false, false, 1, false)), false},
      {"bottom left", TiffOf(3, 2, 3, 8, 2, 1, 2, 4, contig(true, false, 1, false)), false},
      {"top right", TiffOf(3, 2, 3, 8, 2, 1, 1, 2, contig(false, true, 1, false)), false},
      {"bottom right", TiffOf(3, 2, 3, 8, 2, 1, 2, 3, contig(true, true, 1, false)), false},
      {"16-bit with alpha", TiffOf(3, 2, 4, 16, 2, 1, 2, 1, contig(false, false, 2, true)), true},
      {"planes apart", TiffOf(3, 2, 3, 8, 2, 2, 2, 1, planes), false},
      {"planes apart, a strip a row", TiffOf(3, 2, 3, 8, 2, 2, 1, 1, planes), false},
      {"planes apart, bottom up, a strip a row", TiffOf(3, 2, 3, 8, 2, 2, 1, 4, planesUp), false},
      // Rows and columns exchanged: libtiff reads them as the four above, which they mirror.
      {"left top", TiffOf(3, 2, 3, 8, 2, 1, 1, 5, contig(false, false, 1, false)), false},
      {"right top", TiffOf(3, 2, 3, 8, 2, 1, 1, 6, contig(false, true, 1, false)), false},
      {"right bottom", TiffOf(3, 2, 3, 8, 2, 1, 1, 7, contig(true, true, 1, false)), false},
      {"left bottom", TiffOf(3, 2, 3, 8, 2, 1, 1, 8, contig(true, false, 1, false)), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    BASEIMAGE im;
    ASSERT_EQ(LoadWith(CLib_LoadTIFF, c.file, &im), 0);
    ASSERT_EQ(im.Width, 3);
    ASSERT_EQ(im.Height, 2);
    for (int y = 0; y < 2; ++y)
      for (int x = 0; x < 3; ++x) {
        const uint8_t* p = Row(im, y) + 4 * x;
        EXPECT_EQ(p[0], at(x, y, 2)) << x << "," << y;
        EXPECT_EQ(p[1], at(x, y, 1)) << x << "," << y;
        EXPECT_EQ(p[2], at(x, y, 0)) << x << "," << y;
        EXPECT_EQ(p[3], c.alpha ? 90 + x : 255) << x << "," << y;
      }
    BaseImage_Release(&im);
  }
}

// What libtiff holds is charged before it is allocated: a row and the largest strip's packed bytes,
// or, for planes apart, each plane's strip; a pixel that decodes from more samples than a picture
// takes is refused and said, whatever its size.
TEST(TiffReader, WhatLibtiffHoldsIsChargedAndSamplesAreBounded) {
  DecodeShare_ForgetRefusals();
  // (Two strips: libtiff cuts a single plain strip into pieces of its own.)
  const Bytes rows = TiffOf(64, 64, 3, 8, 2, 1, 32, 1, Bytes(64 * 64 * 3, 9));
  const Bytes apart = TiffOf(64, 64, 3, 8, 2, 2, 64, 1, Bytes(64 * 64 * 3, 9));
  // libtiff takes three planes' strips (four with alpha) whatever the samples.
  const Bytes greyApart = TiffOf(64, 64, 2, 8, 1, 2, 64, 1, Bytes(64 * 64 * 2, 9));
  Bytes alphaApart = TiffOf(64, 64, 4, 8, 2, 2, 64, 1, Bytes(64 * 64 * 4, 9));
  for (size_t e = 10; e + 12 <= alphaApart.size() && e < 10 + 12 * 16; e += 12)
    if (alphaApart[e] == (338 & 0xFF) && alphaApart[e + 1] == (338 >> 8)) alphaApart[e + 8] = 2;  // alpha
  // The pixels, a strip's 6144 packed bytes and a row of 192; the pixels, a plane's 4096 packed
  // bytes and the three planes' strips.
  const struct {
    const char* what;
    const Bytes& file;
    int64_t holds;
  } cases[] = {{"rows", rows, 64 * 64 * 4 + 32 * 64 * 3 + 64 * 3},
               {"planes", apart, 64 * 64 * 4 + 64 * 64 + 3 * 64 * 64},
               {"grey and another sample, planes apart", greyApart, 64 * 64 * 4 + 64 * 64 + 3 * 64 * 64},
               {"colour and alpha, planes apart", alphaApart, 64 * 64 * 4 + 64 * 64 + 4 * 64 * 64}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    for (const int64_t limit : {c.holds - 1, c.holds}) {
      BaseImage_DecodeScope decode;
      DecodeShare_SetLimit(limit);
      BASEIMAGE im;
      EXPECT_EQ(LoadWith(CLib_LoadTIFF, c.file, &im), limit == c.holds ? 0 : -1) << limit;
      // Once the file is closed the picture alone is held.
      if (limit == c.holds) {
        EXPECT_EQ(DecodeShare_Used(), 64 * 64 * 4);
      }
      BaseImage_Release(&im);
    }
  }
  DecodeShare_SetLimit(-1);
  EXPECT_EQ(DecodeShare_Used(), 0);

  // Sixteen samples of 16 bits: 32 bytes decoded for each pixel kept; eight are taken.
  BASEIMAGE im;
  EXPECT_EQ(LoadWith(CLib_LoadTIFF, TiffOf(4, 4, 8, 16, 2, 1, 4, 1, Bytes(4 * 4 * 16, 7)), &im), 0);
  BaseImage_Release(&im);
  const Bytes sixteen = TiffOf(4, 4, 16, 16, 2, 1, 4, 1, Bytes(4 * 4 * 32, 7));
  EXPECT_EQ(LoadWith(CLib_LoadTIFF, sixteen, &im, 1), 0);  // its size alone is a picture's
  BaseImage_Release(&im);
  BaseImage_FileImageName named(u"/games/hostile/Data/Picture/samples.tif");
  EXPECT_EQ(LoadFront(sixteen, &im, Params()), -1);
  EXPECT_EQ(DecodeShare_TakeRefusal(),
            "/games/hostile/Data/Picture/samples.tif is not loaded: its TIFF pixels decode from 32 bytes of "
            "samples each, more than the 16 a picture's take.");
  EXPECT_EQ(DecodeShare_Used(), 0);
}

// A file cut short keeps what it holds, as libtiff's strip reader kept it: the rows it has, the rest
// black.
TEST(TiffReader, AFileCutShortKeepsTheRowsItHas) {
  Bytes rows;
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x) rows.insert(rows.end(), {uint8_t(40 + y), uint8_t(80 + x), 120});
  Bytes cut = TiffOf(4, 4, 3, 8, 2, 1, 2, 1, rows);
  cut.resize(cut.size() - 12 - 6);  // the last row and half the one above
  BASEIMAGE im;
  ASSERT_EQ(LoadWith(CLib_LoadTIFF, cut, &im), 0);
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 4; ++x) {
      const uint8_t* p = Row(im, y) + 4 * x;
      EXPECT_EQ(p[2], 40 + y);
      EXPECT_EQ(p[1], 80 + x);
      EXPECT_EQ(p[0], 120);
    }
  for (int x = 0; x < 4; ++x) EXPECT_EQ(std::vector<uint8_t>(Row(im, 3) + 4 * x, Row(im, 3) + 4 * x + 3), Bytes(3, 0));
  BaseImage_Release(&im);
}

// An end that comes while the rows are decoded (here as libtiff reads the strip) stops them: no
// picture.
TEST(TiffReader, AnEndDuringTheRowsStopsThem) {
  static MEMORY_STREAM* mem;
  mem = nullptr;
  const Bytes file = TiffOf(256, 256, 1, 8, 1, 1, 256, 1, Bytes(256 * 256, 0x55));
  mem = File_CreateMemoryStream(file.data(), uint32_t(file.size()));
  const LOADER_STREAM_FUNCTIONS& m = *File_GetMemoryStreamFunctions();
  static LOADER_STREAM_FUNCTIONS memory;
  memory = m;
  LOADER_STREAM_FUNCTIONS ending = m;
  ending.Read = [](void* buffer, size_t size, size_t count, void* data) {
    if (memory.Tell(data) >= 1024) vzplat::Process_SetTerminationSignalForTest(SIGTERM);  // past the header
    return memory.Read(buffer, size, count, data);
  };
  STREAM_SOURCE source{ending, mem};
  BASEIMAGE im;
  std::memset(&im, 0, sizeof(im));
  EXPECT_EQ(CLib_LoadTIFF(&source, &im, 0), -1);
  EXPECT_EQ(im.Pixels, nullptr);
  vzplat::Process_SetTerminationSignalForTest(0);
  File_MemoryStreamClose(mem);
  EXPECT_EQ(DecodeShare_Used(), 0);
}

// Strips libtiff unpacks whole in one call (planes apart) may unpack to 16 MiB a plane; one more row
// is refused and said, before anything is unpacked.
TEST(TiffReader, StripsReadWholeAreBounded) {
  DecodeShare_ForgetRefusals();
  BASEIMAGE im;
  const Bytes whole = TiffOf(4096, 4096, 3, 8, 2, 2, 4096, 1, Bytes(4096 * 4096 * 3, 1));
  ASSERT_EQ(LoadWith(CLib_LoadTIFF, whole, &im), 0);
  EXPECT_EQ(Row(im, 4095)[0], 1);
  BaseImage_Release(&im);
  const Bytes more = TiffOf(4096, 4097, 3, 8, 2, 2, 4097, 1, Bytes(4096 * 4097 * 3, 1));
  BaseImage_FileImageName named(u"/games/hostile/Data/Picture/strips.tif");
  EXPECT_EQ(LoadFront(more, &im, Params()), -1);
  EXPECT_EQ(DecodeShare_TakeRefusal(),
            "/games/hostile/Data/Picture/strips.tif is not loaded: its TIFF strips each unpack to more than the 16 MiB "
            "the player decodes at once.");
  EXPECT_EQ(DecodeShare_Used(), 0);
}

// ---- PNG, the own decoder's hardening ----

TEST(PngDecoder, PaletteAlphaKeysAndRefusals) {
  BASEIMAGE im;
  const Bytes plte = {1, 2, 3, 4, 5, 6, 7, 8, 9}, trns2 = {10, 20};
  Bytes pal = Png(3, 1, 8, 3, {0, 0, 1, 2}, &plte, &trns2);
  ASSERT_EQ(LoadWith(CLib_DecodePNGInMemory, pal, &im), 0);
  EXPECT_EQ(im.Format.MaxPaletteIndex, 2);
  EXPECT_EQ(im.Format.Palette[0].Alpha, 10);
  EXPECT_EQ(im.Format.Palette[1].Alpha, 20);
  EXPECT_EQ(im.Format.Palette[2].Alpha, 255);
  EXPECT_EQ(im.Format.Palette[200].Alpha, 255);
  EXPECT_EQ(im.Format.Palette[2].Blue, 9);
  EXPECT_EQ(im.Pitch, 3);
  BaseImage_Release(&im);
  // libpng: entries past the tRNS take 255 up to the PLTE count; later entries keep alpha 0.
  ASSERT_EQ(LoadWith(CLib_LoadPNG, pal, &im), 0);
  EXPECT_EQ(im.Format.Palette[2].Alpha, 255);
  EXPECT_EQ(im.Format.Palette[3].Alpha, 0);
  BaseImage_Release(&im);
  // A wrong chunk CRC decodes here.
  ASSERT_EQ(LoadWith(CLib_DecodePNGInMemory, Png(1, 1, 8, 0, {0, 7}, nullptr, nullptr, 0, false), &im), 0);
  BaseImage_Release(&im);

  Bytes bigPlte(257 * 3, 0), longTrns(4, 0), shortKey = {0}, shortRgbKey = {0, 0, 0, 0};
  Bytes badZlib = Png(1, 1, 8, 0, {0, 7});
  badZlib[badZlib.size() - 12 - 5] ^= 0x55;  // the Adler checksum at the end of the IDAT data
  Bytes shortIhdr = Png(1, 1, 8, 0, {0, 7});
  shortIhdr[11] = 12;  // IHDR length 12: the walk then misreads, and the file is refused
  struct Case {
    const char* what;
    Bytes data;
  };
  const Case cases[] = {
      {"filter byte 5", Png(1, 1, 8, 0, {5, 7})},
      {"PLTE of 257 entries", Png(1, 1, 8, 3, {0, 0}, &bigPlte)},
      {"tRNS longer than the palette", Png(1, 1, 8, 3, {0, 0}, &plte, &longTrns)},
      {"gray key shorter than 2", Png(1, 1, 8, 0, {0, 0}, nullptr, &shortKey)},
      {"RGB key shorter than 6", Png(1, 1, 8, 2, {0, 0, 0, 0}, nullptr, &shortRgbKey)},
      {"zlib checksum", badZlib},
      {"IHDR shorter than 13", shortIhdr},
      {"too little data", Png(2, 2, 8, 0, {0, 7})},
      {"too much data", Png(1, 1, 8, 0, {0, 7, 0, 8})},
      {"palette without PLTE", Png(1, 1, 8, 3, {0, 0})},
      {"huge claim", Png(0x40000000, 0x40000000, 8, 6, {0, 0})},
      {"zero width", Png(0, 1, 8, 0, {0})},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(LoadWith(CLib_DecodePNGInMemory, c.data, &im), -1) << c.what;
    EXPECT_EQ(im.Pixels, nullptr) << c.what;
  }
  // A chunk length beyond the data.
  Bytes lying = Png(1, 1, 8, 0, {0, 7});
  lying[33 + 0] = 0x7F;  // the first chunk after IHDR
  EXPECT_EQ(LoadWith(CLib_DecodePNGInMemory, lying, &im), -1);
}

// ---- every loader, damaged: truncated, flipped and with lying sizes ----

TEST(DamagedImages, NoLoaderCrashesOrLeaks) {
  std::vector<Bytes> seeds;
  Bytes body;
  for (int i = 0; i < 48; ++i) body.push_back(uint8_t(i * 37));
  Bytes pal(1024, 0x40);
  seeds.push_back(Bmp(4, 4, 24, 0, {}, body));
  seeds.push_back(Bmp(8, 4, 8, 1, pal, {3, 7, 0, 0, 0, 4, 1, 2, 3, 4, 0, 2, 1, 1, 2, 9, 0, 1}));
  seeds.push_back(Bmp(8, 4, 4, 2, Bytes(64, 1), {3, 0x17, 0, 3, 0x12, 0x30, 0, 0, 0, 1}));
  seeds.push_back(Tga(10, 32, 4, 3, 0x20, {0x82, 1, 2, 3, 4, 0x01, 5, 6, 7, 8, 9, 10, 11, 12, 0x85, 1, 2, 3, 4}));
  seeds.push_back(Tga(9, 24, 4, 3, 0x00, {1, 2, 3, 4, 5, 6, 0x83, 10, 0x02, 11, 10, 11}, 0, 10, 2));
  Bytes dds = DdsHeader(8, 8, 0x4, FourCC("DXT5"), 4);
  dds.resize(dds.size() + 64 + 16 + 16 + 16, 0x5A);
  seeds.push_back(dds);
  const Bytes plte = {1, 2, 3, 4, 5, 6};
  seeds.push_back(Png(4, 2, 2, 3, {1, 0x1B, 4, 0x40}, &plte));
  seeds.push_back(Png(3, 2, 16, 6, Bytes(2 * 25, 3)));
  std::mt19937 rng(20);
  BASEIMAGE_LOAD_PARAMS p = Params();
  int loaded = 0;
  for (const Bytes& seed : seeds) {
    BASEIMAGE im;
    ASSERT_EQ(LoadFront(seed, &im, p), 0);
    BaseImage_Release(&im);
    for (size_t cut : {size_t(1), size_t(14), size_t(18), seed.size() / 2, seed.size() - 1}) {
      Bytes part(seed.begin(), seed.begin() + std::min(cut, seed.size()));
      if (LoadFront(part, &im, p) == 0) ++loaded, BaseImage_Release(&im);
    }
    for (int round = 0; round < 300; ++round) {
      Bytes bad = seed;
      for (int k = 0; k < 3; ++k) bad[rng() % bad.size()] = uint8_t(rng());
      if (round % 3 == 0) bad[rng() % std::min<size_t>(bad.size(), 40)] = 0xFF;  // sizes in headers
      if (LoadFront(bad, &im, p) == 0) ++loaded, BaseImage_Release(&im);
    }
  }
  EXPECT_GT(loaded, 0);
}

// A progressive JPEG of 8 x 8 blocks of grey, all of level 128: a scan of the DC coefficients, then
// `acScans` scans of the AC ones in which every block ends at once (as a hostile file repeats them).
Bytes ProgressiveGrey(int width, int height, int acScans) {
  Bytes j = {0xFF, 0xD8};
  auto segment = [&](uint8_t marker, const Bytes& body) {
    j.insert(j.end(), {0xFF, marker, uint8_t((body.size() + 2) >> 8), uint8_t(body.size() + 2)});
    j.insert(j.end(), body.begin(), body.end());
  };
  Bytes dqt = {0x00};
  dqt.resize(65, 1);
  segment(0xDB, dqt);
  segment(0xC2, {8, uint8_t(height >> 8), uint8_t(height), uint8_t(width >> 8), uint8_t(width), 1, 1, 0x11, 0});
  // One code, "0", in each table: DC difference 0, and end of block.
  Bytes dht = {0x00, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x00};
  segment(0xC4, dht);
  dht[0] = 0x10;
  segment(0xC4, dht);
  const int blocks = ((width + 7) / 8) * ((height + 7) / 8);
  Bytes bits(size_t(blocks + 7) / 8, 0);  // a zero bit a block, padded with ones
  for (int i = blocks; i < int(bits.size()) * 8; ++i) bits[size_t(i / 8)] |= uint8_t(0x80 >> (i % 8));
  segment(0xDA, {1, 1, 0x00, 0, 0, 0});
  j.insert(j.end(), bits.begin(), bits.end());
  for (int k = 0; k < acScans; ++k) {
    segment(0xDA, {1, 1, 0x00, 1, 63, 0});
    j.insert(j.end(), bits.begin(), bits.end());
  }
  j.insert(j.end(), {0xFF, 0xD9});
  return j;
}

// A sequential colour JPEG whose three components come in scans of their own, each block level 128.
Bytes ColourInScansApart(int width, int height) {
  Bytes j = {0xFF, 0xD8};
  auto segment = [&](uint8_t marker, const Bytes& body) {
    j.insert(j.end(), {0xFF, marker, uint8_t((body.size() + 2) >> 8), uint8_t(body.size() + 2)});
    j.insert(j.end(), body.begin(), body.end());
  };
  Bytes dqt = {0x00};
  dqt.resize(65, 1);
  segment(0xDB, dqt);
  segment(0xC0, {8, uint8_t(height >> 8), uint8_t(height), uint8_t(width >> 8), uint8_t(width), 3, 1, 0x11, 0, 2, 0x11,
                 0, 3, 0x11, 0});
  Bytes dht = {0x00, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x00};
  segment(0xC4, dht);
  dht[0] = 0x10;
  segment(0xC4, dht);
  // Two zero bits a block (DC difference 0, end of block), padded with ones.
  const int bitCount = 2 * ((width + 7) / 8) * ((height + 7) / 8);
  Bytes bits(size_t(bitCount + 7) / 8, 0);
  for (int i = bitCount; i < int(bits.size()) * 8; ++i) bits[size_t(i / 8)] |= uint8_t(0x80 >> (i % 8));
  for (uint8_t component : {1, 2, 3}) {
    segment(0xDA, {1, component, 0x00, 0, 63, 0});
    j.insert(j.end(), bits.begin(), bits.end());
  }
  j.insert(j.end(), {0xFF, 0xD9});
  return j;
}

// The 1 x 1 GIF of one white pixel.
const Bytes kGif = {0x47, 0x49, 0x46, 0x38, 0x39, 0x61, 0x01, 0x00, 0x01, 0x00, 0x80, 0x00, 0x00, 0x00, 0x00,
                    0x00, 0xFF, 0xFF, 0xFF, 0x21, 0xF9, 0x04, 0x01, 0x00, 0x00, 0x00, 0x00, 0x2C, 0x00, 0x00,
                    0x00, 0x00, 0x01, 0x00, 0x01, 0x00, 0x00, 0x02, 0x02, 0x44, 0x01, 0x00, 0x3B};

}  // namespace

// ---- what a game's picture may take ----

TEST(PictureBound, SidesAndAreaAsTheBoundSays) {
  struct Case {
    int64_t width, height;
    bool admitted;
  };
  // The area bounds what is decoded; a long strip or a panorama may be wider than a texture.
  const Case cases[] = {{4096, 4096, true},      {8192, 4096, true},     {4096, 8192, true},   {9000, 2, true},
                        {16384, 2048, true},     {2, 16384, true},       {16385, 1, false},    {1, 16385, false},
                        {8192, 4097, false},     {5793, 5793, false},    {16384, 16384, false}, {0, 1, false},
                        {int64_t{1} << 40, int64_t{1} << 40, false}};
  for (const Case& c : cases) {
    EXPECT_EQ(BaseImage_PictureSizeAllowed(c.width, c.height), c.admitted) << c.width << " x " << c.height;
    EXPECT_EQ(BaseImage_AdmitDecode(c.width, c.height, 0), c.admitted) << c.width << " x " << c.height;
    BaseImage_ReportRefusal(u"/bound");  // each case alone
  }
  EXPECT_EQ(DecodeShare_Used(), 0);
}

// Each reader reads the size its header declares and refuses a picture past the bound before it
// allocates: the files are a few hundred bytes, their pictures a gigabyte.
TEST(PictureBound, EveryReaderRefusesAHugeDeclaredPictureFromItsHeader) {
  DecodeShare_ForgetRefusals();
  Bytes dbim = {'D', 'B', 'I', 'M'};
  for (uint32_t v : {16384u, 16384u, 65536u, 0u, 0u, 128u, 0x40000000u, 0u}) Put32(dbim, v);
  dbim.insert(dbim.end(), {0, 4, 8, 0, 4});
  dbim.resize(dbim.size() + 256, 0);
  Bytes bgra = {'B', 'G', 'R', 'A'};
  for (uint32_t v : {0x08080808u, 16384u, 16384u}) Put32(bgra, v);
  bgra.resize(bgra.size() + 256, 0);
  Bytes tga = Tga(2, 32, 16384, 16384, 0x20, Bytes(256, 0));
  Bytes dds = DdsHeader(16384, 16384, 0x4, FourCC("DXT5"), 0);
  dds.resize(dds.size() + 256, 0);
  struct Case {
    const char* what;
    IMAGE_LOADER loader;
    Bytes data;
  };
  const Case cases[] = {
      {"own PNG decoder", CLib_DecodePNGInMemory, Png(16384, 16384, 8, 6, Bytes(64, 0))},
      {"libpng", CLib_LoadPNG, Png(16384, 16384, 8, 6, Bytes(64, 0))},
      {"BMP", BaseImage_LoadBMP, Bmp(16384, 16384, 32, 0, {}, Bytes(256, 0))},
      {"TGA", BaseImage_LoadTGA, tga},
      {"DDS", BaseImage_LoadDDS, dds},
      {"BGRA", BaseImage_LoadBGRA, bgra},
      {"DBIM", BaseImage_LoadDBIM, dbim},
  };
  for (const Case& c : cases) {
    BASEIMAGE im;
    const std::string path = std::string("/games/hostile/Data/Pictures/") + c.what + ".png";
    EXPECT_EQ(LoadWith(c.loader, c.data, &im, 1), -1) << c.what;  // the header alone is refused too
    EXPECT_EQ(LoadWith(c.loader, c.data, &im), -1) << c.what;
    EXPECT_EQ(im.Pixels, nullptr) << c.what;
    // Through the front, named as the runtime names a file it read whole.
    std::u16string name(path.begin(), path.end());
    BaseImage_FileImageName named(name.c_str());
    EXPECT_EQ(LoadFront(c.data, &im, Params()), -1) << c.what;
    EXPECT_EQ(DecodeShare_TakeRefusal(),
              path + " is not loaded: its picture of 16384 x 16384 pixels passes what a picture may have (16384 a side, "
                     "8192 x 4096 in all).")
        << c.what;
    EXPECT_EQ(DecodeShare_Used(), 0) << c.what;
  }
  // A picture in memory without a name is said to be one.
  BASEIMAGE im;
  EXPECT_EQ(LoadFront(cases[0].data, &im, Params()), -1);
  EXPECT_EQ(DecodeShare_TakeRefusal().rfind("(a picture in memory) is not loaded: its picture of 16384 x 16384", 0), 0u);
}

// A header past the area is refused where its data could fill the picture (a picture of zeros
// inflates a thousandfold); a long strip of the same data decodes.
TEST(PictureBound, PastTheAreaIsRefusedWhateverTheDataHolds) {
  const Bytes past = Png(8192, 4097, 8, 0, Bytes(size_t(4097) * 8193, 0));
  for (IMAGE_LOADER loader : {CLib_DecodePNGInMemory, CLib_LoadPNG}) {
    BASEIMAGE im;
    EXPECT_EQ(LoadWith(loader, past, &im, 1), -1);
    BaseImage_ReportRefusal(u"/past");
  }
  EXPECT_NE(DecodeShare_TakeRefusal().find("its picture of 8192 x 4097 pixels passes"), std::string::npos);
  Bytes rows;
  for (int y = 0; y < 2; ++y) {
    rows.push_back(0);
    for (int x = 0; x < 9000; ++x) rows.insert(rows.end(), {uint8_t(x), uint8_t(x >> 8), uint8_t(y)});
  }
  BASEIMAGE im;
  ASSERT_EQ(LoadFront(Png(9000, 2, 8, 2, rows), &im, Params()), 0);
  ASSERT_EQ(im.Width, 9000);
  for (int x : {0, 4097, 8999}) {
    const uint8_t* p = Row(im, 1) + 3 * x;  // blue first
    EXPECT_EQ(p[2], uint8_t(x));
    EXPECT_EQ(p[1], uint8_t(x >> 8));
    EXPECT_EQ(p[0], 1);
  }
  BaseImage_Release(&im);
  EXPECT_EQ(DecodeShare_TakeRefusal(), "");
}

// Every reader takes what it is to hold from the share before it allocates it: with less left than
// the picture's own pixels each is refused, the rest of the share untouched.
TEST(PictureBound, EveryReaderIsRefusedPastWhatIsLeftOfTheShare) {
  Bytes pngRows;
  for (int y = 0; y < 16; ++y) {
    pngRows.push_back(0);
    pngRows.resize(pngRows.size() + 48, uint8_t(y));
  }
  Bytes dxt = DdsHeader(8, 8, 0x4, FourCC("DXT5"), 0);
  dxt.resize(dxt.size() + 64, 0x5A);
  Bytes plain = DdsHeader(4, 4, 0x40, 0, 0, 32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000);
  plain.resize(plain.size() + 64, 0x33);
  Bytes bgra = {'B', 'G', 'R', 'A', 8, 8, 8, 8};
  Put32(bgra, 4);
  Put32(bgra, 4);
  bgra.resize(bgra.size() + 64, 0x44);
  const struct {
    const char* what;
    IMAGE_LOADER loader;
    Bytes data;
    int64_t pixels;
  } cases[] = {
      {"own PNG decoder", CLib_DecodePNGInMemory, Png(16, 16, 8, 2, pngRows), 16 * 16 * 3},
      {"libpng", CLib_LoadPNG, Png(16, 16, 8, 2, pngRows), 16 * 16 * 3},
      {"BMP", BaseImage_LoadBMP, Bmp(16, 16, 24, 0, {}, Bytes(16 * 48, 1)), 16 * 48},
      {"BMP RLE8", BaseImage_LoadBMP, Bmp(8, 4, 8, 1, Bytes(1024, 0x40), {3, 7, 0, 0, 2, 9, 0, 1}), 8 * 4},
      {"TGA", BaseImage_LoadTGA, Tga(2, 24, 16, 16, 0x20, Bytes(16 * 48, 2)), 16 * 48},
      {"TGA RLE", BaseImage_LoadTGA, Tga(10, 32, 4, 3, 0x20, {0x8B, 1, 2, 3, 4}), 4 * 3 * 4},
      {"DDS blocks", BaseImage_LoadDDS, dxt, 64},
      {"DDS masks", BaseImage_LoadDDS, plain, 64},
      {"TIFF", CLib_LoadTIFF, TiffOf(16, 16, 3, 8, 2, 1, 16, 1, Bytes(16 * 16 * 3, 5)), 16 * 16 * 4},
      {"BGRA", BaseImage_LoadBGRA, bgra, 64},
      {"JPEG", CLib_LoadJPEG, ProgressiveGrey(16, 16, 1), 16 * 16},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    BASEIMAGE im;
    DecodeShare_SetLimit(c.pixels - 1);
    EXPECT_EQ(LoadWith(c.loader, c.data, &im), -1);
    EXPECT_EQ(im.Pixels, nullptr);
    BaseImage_ReportRefusal(u"/share");
    DecodeShare_SetLimit(-1);
    ASSERT_EQ(LoadWith(c.loader, c.data, &im), 0);
    BaseImage_Release(&im);
  }
  DecodeShare_SetLimit(-1);
  EXPECT_EQ(DecodeShare_Used(), 0);
}

// A JPEG of more scans than an encoder writes is refused at the scan past the most, and said once
// with its name; up to the most it decodes, as a progressive JPEG a real encoder made does.
TEST(PictureBound, AJpegOfTooManyScansIsRefused) {
  DecodeShare_ForgetRefusals();
  BASEIMAGE im;
  ASSERT_EQ(LoadWith(CLib_LoadJPEG, ProgressiveGrey(16, 16, 99), &im), 0);  // 100 scans
  ASSERT_EQ(im.Width, 16);
  for (int y : {0, 15}) EXPECT_EQ(Row(im, y)[7], 128);
  BaseImage_Release(&im);
  const Bytes many = ProgressiveGrey(16, 16, 100);
  EXPECT_EQ(LoadWith(CLib_LoadJPEG, many, &im), -1);
  BaseImage_FileImageName named(u"/games/hostile/Data/Picture/scans.jpg");
  EXPECT_EQ(LoadFront(many, &im, Params()), -1);
  EXPECT_EQ(DecodeShare_TakeRefusal(),
            "/games/hostile/Data/Picture/scans.jpg is not loaded: its JPEG data has more than 100 scans, more "
            "than an encoder writes for a picture.");
  EXPECT_EQ(DecodeShare_Used(), 0);
}

// A progressive JPEG's coefficients for the whole picture are taken with its pixels before libjpeg
// makes them and reads the scans into them: short of the share by a byte, the picture is refused
// for the share before a scan is read (so not for its 101 scans), holding nothing; with exactly
// enough it loads.
TEST(PictureBound, AProgressiveJpegsCoefficientsAreTakenBeforeItsScansAreRead) {
  DecodeShare_ForgetRefusals();
  // 16 x 16 grey pixels, a row, and 4 blocks of 64 coefficients of two bytes.
  constexpr int64_t kHeld = 16 * 16 + 16 + 4 * 64 * 2;
  BASEIMAGE im;
  DecodeShare_SetLimit(kHeld - 1);
  BaseImage_FileImageName named(u"/games/hostile/Data/Picture/coefficients.jpg");
  EXPECT_EQ(LoadFront(ProgressiveGrey(16, 16, 100), &im, Params()), -1);
  EXPECT_EQ(DecodeShare_TakeRefusal(),
            "/games/hostile/Data/Picture/coefficients.jpg is not loaded: its picture of 16 x 16 pixels would hold 1 "
            "MiB, more than is left of the 0 MiB for decoded media.");
  EXPECT_EQ(DecodeShare_Used(), 0);
  DecodeShare_SetLimit(kHeld);
  ASSERT_EQ(LoadWith(CLib_LoadJPEG, ProgressiveGrey(16, 16, 99), &im), 0);
  BaseImage_Release(&im);
  // A sequential picture whose components come apart is kept whole the same way: 16 x 16 colour
  // pixels, a row, and 3 x 4 blocks.
  constexpr int64_t kApart = 16 * 16 * 3 + 16 * 3 + 3 * 4 * 64 * 2;
  const Bytes apart = ColourInScansApart(16, 16);
  DecodeShare_SetLimit(kApart - 1);
  EXPECT_EQ(LoadWith(CLib_LoadJPEG, apart, &im), -1);
  BaseImage_ReportRefusal(u"/apart");
  DecodeShare_SetLimit(kApart);
  ASSERT_EQ(LoadWith(CLib_LoadJPEG, apart, &im), 0);
  EXPECT_EQ(Row(im, 8)[3 * 8 + 1], 128);
  BaseImage_Release(&im);
  DecodeShare_SetLimit(-1);
  EXPECT_EQ(DecodeShare_Used(), 0);
}

// The platform's reader (GIF): its frame is charged from the frame's size before the platform
// makes it, beside our copy of it; the copy looks at a pending end.
TEST(PictureBound, TheGifFrameIsChargedBeforeItIsMade) {
  ASSERT_EQ(BaseImage_InitWIC(), 0);
  for (const int64_t limit : {7, 8}) {
    BaseImage_DecodeScope decode;
    DecodeShare_SetLimit(limit);
    BASEIMAGE im;
    EXPECT_EQ(LoadWith(BaseImage_LoadWIC, kGif, &im), limit == 8 ? 0 : -1) << limit;
    BaseImage_Release(&im);
    BaseImage_ReportRefusal(u"/gif");
  }
  DecodeShare_SetLimit(-1);
  VZPLAT_IMAGE_FACTORY* factory = VzPlat_CreateImageFactory();
  VZPLAT_IMAGE_DECODER* decoder = VzPlat_CreateImageDecoder(factory, kGif.data(), kGif.size());
  ASSERT_NE(decoder, nullptr);
  uint8_t pixel[4] = {};
  vzplat::Process_SetTerminationSignalForTest(SIGTERM);
  EXPECT_EQ(VzPlat_CopyImagePixels(decoder, 4, 4, pixel), -1);
  vzplat::Process_SetTerminationSignalForTest(0);
  EXPECT_EQ(VzPlat_CopyImagePixels(decoder, 4, 4, pixel), 0);
  EXPECT_EQ(pixel[3], 0);  // the transparent index
  VzPlat_ReleaseImageDecoder(decoder);
  VzPlat_ReleaseImageFactory(factory);
  BaseImage_TermWIC();
}

TEST(PictureBound, ADecodeIsChargedWhileItRunsAndNotAfter) {
  // 64 x 64 RGB: the own decoder holds 64 x 64 x 3 pixels and 64 x 65 filtered bytes.
  const Bytes png = Png(64, 64, 8, 2, Bytes(64 * (1 + 64 * 3), 0));
  BASEIMAGE im;
  DecodeShare_SetLimit(64 * 64 * 3 + 64 * (1 + 64 * 3) - 1);
  EXPECT_EQ(LoadFront(png, &im, Params()), -1);
  EXPECT_NE(DecodeShare_TakeRefusal().find("its picture of 64 x 64 pixels would hold 1 MiB, more than is left of the 0 MiB"),
            std::string::npos);
  EXPECT_EQ(DecodeShare_Used(), 0);
  // The reader tried first is the one said: libpng, which would hold more, comes after it.
  DecodeShare_SetLimit(1 << 20);
  EXPECT_EQ(LoadFront(Png(1024, 1024, 8, 2, Bytes(size_t(1024) * (1 + 1024 * 3), 0)), &im, Params()), -1);
  EXPECT_NE(DecodeShare_TakeRefusal().find("its picture of 1024 x 1024 pixels would hold 7 MiB"), std::string::npos);
  DecodeShare_SetLimit(64 * 64 * 3 + 64 * (1 + 64 * 3));
  ASSERT_EQ(LoadFront(png, &im, Params()), 0);
  EXPECT_EQ(DecodeShare_TakeRefusal(), "");
  EXPECT_EQ(DecodeShare_Used(), 0);  // outside a graph load the charge ends with the call
  BaseImage_Release(&im);
  {
    // Inside one decode the pixels stay charged until it ends (the filtered rows went when the
    // reader freed them); a reader that refused gives its part back.
    BaseImage_DecodeScope decode;
    DecodeShare_SetLimit(-1);
    ASSERT_EQ(LoadFront(png, &im, Params()), 0);
    EXPECT_EQ(DecodeShare_Used(), 64 * 64 * 3);
    BaseImage_Release(&im);
    BaseImage_DecodeAttemptBegin();
    ASSERT_TRUE(BaseImage_AdmitDecode(10, 10, 400));
    BaseImage_DecodeAttemptEnd(false);
    EXPECT_EQ(DecodeShare_Used(), 64 * 64 * 3);
  }
  EXPECT_EQ(DecodeShare_Used(), 0);
  DecodeShare_SetLimit(-1);
}

// A pending end (a termination signal here) stops every reader's loop as a damaged file would,
// and no later reader is tried.
TEST(PictureBound, APendingEndStopsEveryReader) {
  Bytes rows;
  for (int y = 0; y < 256; ++y) {
    rows.push_back(0);
    for (int x = 0; x < 256 * 3; ++x) rows.push_back(uint8_t(x + y));
  }
  Bytes bmpPixels(size_t(256) * 256 * 3, 0x33);
  Bytes tgaBody(size_t(256) * 256 * 3, 0x44);
  struct Case {
    const char* what;
    IMAGE_LOADER loader;
    Bytes data;
  };
  const Case cases[] = {
      {"own PNG decoder", CLib_DecodePNGInMemory, Png(256, 256, 8, 2, rows)},
      {"libpng", CLib_LoadPNG, Png(256, 256, 8, 2, rows)},
      {"BMP bottom-up", BaseImage_LoadBMP, Bmp(256, 256, 24, 0, {}, bmpPixels)},
      {"TGA bottom-up", BaseImage_LoadTGA, Tga(2, 24, 256, 256, 0x00, tgaBody)},
      {"TGA RLE", BaseImage_LoadTGA, Tga(10, 32, 4, 3, 0x20, {0x8B, 1, 2, 3, 4})},
      {"BMP RLE8", BaseImage_LoadBMP, Bmp(8, 4, 8, 1, Bytes(1024, 0x40), {3, 7, 0, 0, 2, 9, 0, 1})},
      {"TIFF rows", CLib_LoadTIFF, TiffOf(256, 256, 1, 8, 1, 1, 256, 1, Bytes(256 * 256, 0x55))},
      {"TIFF planes apart", CLib_LoadTIFF, TiffOf(16, 16, 3, 8, 2, 2, 16, 1, Bytes(16 * 16 * 3, 0x55))},
      {"DDS", BaseImage_LoadDDS, [] {
         Bytes dds = DdsHeader(1024, 1025, 0x40, 0, 0, 32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000);
         dds.resize(dds.size() + 1024 * 1025 * 4, 0x33);  // read in pieces
         return dds;
       }()},
  };
  for (const Case& c : cases) {
    BASEIMAGE im;
    vzplat::Process_SetTerminationSignalForTest(SIGTERM);
    EXPECT_EQ(LoadWith(c.loader, c.data, &im), -1) << c.what;
    EXPECT_EQ(im.Pixels, nullptr) << c.what;
    EXPECT_EQ(LoadFront(c.data, &im, Params()), -1) << c.what;
    vzplat::Process_SetTerminationSignalForTest(0);
    ASSERT_EQ(LoadWith(c.loader, c.data, &im), 0) << c.what;
    BaseImage_Release(&im);
  }
  EXPECT_EQ(DecodeShare_TakeRefusal(), "");  // no file is blamed for an end
  // The blocks of a compressed picture are decoded for the screen after its reader: that stops too.
  Bytes dxt = DdsHeader(8, 8, 0x4, FourCC("DXT5"), 0);
  dxt.resize(dxt.size() + 64, 0x5A);
  BASEIMAGE im;
  ASSERT_EQ(LoadWith(BaseImage_LoadDDS, dxt, &im), 0);
  vzplat::Process_SetTerminationSignalForTest(SIGTERM);
  EXPECT_EQ(BaseImage_Decompress(&im, 0), -1);
  vzplat::Process_SetTerminationSignalForTest(0);
  EXPECT_EQ(im.Format.BlockFormat, 5);
  ASSERT_EQ(BaseImage_Decompress(&im, 1), 0);
  BaseImage_Release(&im);
}

TEST_F(ImageFiles, APendingEndStopsAJpegDecode) {
  BASEIMAGE source;
  ASSERT_EQ(BaseImage_MakeRGB8(256, 256, &source), 0);
  BaseImage_Fill(&source, 10, 200, 30, 255);
  const fs::path path = dir_ / "end.jpg";
  ASSERT_EQ(BaseImage_SaveJPEG(Wide(path).c_str(), &source, 90, 0), 0);
  BaseImage_Release(&source);
  const Bytes jpeg = Read(path);
  BASEIMAGE im;
  vzplat::Process_SetTerminationSignalForTest(SIGTERM);
  EXPECT_EQ(LoadWith(CLib_LoadJPEG, jpeg, &im), -1);
  vzplat::Process_SetTerminationSignalForTest(0);
  ASSERT_EQ(LoadWith(CLib_LoadJPEG, jpeg, &im), 0);
  EXPECT_EQ(im.Width, 256);
  BaseImage_Release(&im);
}

// The platform's reader (GIF): a screen past the bound is refused before the platform decodes, and
// its row loop looks at a pending end.
TEST(PictureBound, GifScreenBoundAndPendingEnd) {
  ASSERT_EQ(BaseImage_InitWIC(), 0);
  const Bytes gif = {0x47, 0x49, 0x46, 0x38, 0x39, 0x61, 0x01, 0x00, 0x01, 0x00, 0x80, 0x00, 0x00, 0x00, 0x00,
                     0x00, 0xFF, 0xFF, 0xFF, 0x21, 0xF9, 0x04, 0x01, 0x00, 0x00, 0x00, 0x00, 0x2C, 0x00, 0x00,
                     0x00, 0x00, 0x01, 0x00, 0x01, 0x00, 0x00, 0x02, 0x02, 0x44, 0x01, 0x00, 0x3B};
  BASEIMAGE im;
  ASSERT_EQ(LoadWith(BaseImage_LoadWIC, gif, &im), 0);
  EXPECT_EQ(im.Width, 1);
  BaseImage_Release(&im);
  vzplat::Process_SetTerminationSignalForTest(SIGTERM);
  EXPECT_EQ(LoadWith(BaseImage_LoadWIC, gif, &im), -1);
  vzplat::Process_SetTerminationSignalForTest(0);
  Bytes huge = gif;
  huge[6] = 0x00, huge[7] = 0x40, huge[8] = 0x00, huge[9] = 0x40;  // a screen of 16384 x 16384
  EXPECT_EQ(LoadFront(huge, &im, Params()), -1);
  EXPECT_EQ(DecodeShare_TakeRefusal(),
            "(a picture in memory) is not loaded: its picture of 16384 x 16384 pixels passes what a picture may have "
            "(16384 a side, 8192 x 4096 in all).");
  BaseImage_TermWIC();
}
