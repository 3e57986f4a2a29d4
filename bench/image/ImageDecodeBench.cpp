// Decoding typical game assets from memory: the library's own PNG decoder against libpng, the JPEG
// loader against libjpeg read directly (djpeg's library path), and the BMP reader. Items are pixels.
#include <benchmark/benchmark.h>
#include <jpeglib.h>
#include <png.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "../../tests/TempFolder.h"
#include "VzBase.h"
#include "VzBaseImageFile.h"
#include "VzChar.h"

using namespace VuZor;

namespace {

using Bytes = std::vector<uint8_t>;

// A sprite-like picture: smooth shading, edges, a transparent border and a little noise.
void Paint(BASEIMAGE* im, bool alpha) {
  // The fixed seed gives the same noise in each run, so the encoded pictures and the times taken
  // on them stay comparable.
  std::mt19937 rng(7);
  for (int y = 0; y < im->Height; ++y)
    for (int x = 0; x < im->Width; ++x) {
      // Red can wrap near the right edge: at x = 799 of 800 the ramp gives 254, and noise of 5
      // makes 259, which the mask turns into 3. Green has no noise and stays at 254 or below.
      const int r = (x * 255 / im->Width + int(rng() % 6)) & 255, g = (y * 255 / im->Height) & 255;
      const int b = ((x / 32 + y / 32) & 1) ? 200 : 40;
      // At width 800 the clear part is columns 0-39 and 761-799 and rows 0-39; the bottom rows
      // between them stay opaque.
      const int a = !alpha ? 255 : (x < 40 || y < 40 || x > im->Width - 40) ? 0 : 255;
      BaseImage_SetPixelF(im, x, y, r, g, b, a);
    }
}

// A file that cannot be opened yields an empty vector, not an error.
Bytes ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

// Each byte becomes one UTF-16 unit without decoding, so the path must be ASCII.
std::u16string Wide(const std::string& s) { return std::u16string(s.begin(), s.end()); }

// The pictures go through files only to obtain their encoded bytes; the benchmarks then decode
// from these vectors, so no disk access is timed.
struct Assets {
  Bytes rgbaPng, palettePng, jpeg, bmp;
  Assets() {
    Base_SetCharFormat(CHAR_CODE_FORMAT_UTF8);
    const vztest::TempFolder folder("vzimage-bench");
    if (folder.empty()) std::abort();
    const std::string d = folder.string();
    BASEIMAGE im;
    BaseImage_MakeARGB8(800, 600, &im);
    Paint(&im, true);
    BaseImage_SavePNG(Wide(d + "/rgba.png").c_str(), &im, 6);
    rgbaPng = ReadFile(d + "/rgba.png");
    // The same variable takes the second picture, so the first is released before it is made anew.
    BaseImage_Release(&im);
    BaseImage_MakeRGB8(640, 480, &im);
    Paint(&im, false);
    BaseImage_SaveJPEG(Wide(d + "/pic.jpg").c_str(), &im, 90, 0);
    BaseImage_SaveBMP(Wide(d + "/pic.bmp").c_str(), &im);
    jpeg = ReadFile(d + "/pic.jpg");
    bmp = ReadFile(d + "/pic.bmp");
    BaseImage_Release(&im);
    palettePng = MakePalettePng(d + "/pal.png");
  }
  // An 800 x 600 8-bit palette picture written by libpng.
  static Bytes MakePalettePng(const std::string& path) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    png_init_io(png, f);
    png_set_IHDR(png, info, 800, 600, 8, PNG_COLOR_TYPE_PALETTE, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_color palette[256];
    // Blue wraps at 256: entry 100 is (100, 155, 44), as 300 - 256 = 44.
    for (int i = 0; i < 256; ++i) palette[i] = png_color{uint8_t(i), uint8_t(255 - i), uint8_t(i * 3)};
    png_set_PLTE(png, info, palette, 256);
    png_write_info(png, info);
    std::vector<uint8_t> row(800);
    for (int y = 0; y < 600; ++y) {
      // The index is at most 63 + 7 * 16 = 175, inside the 256 entries. At x = 250, y = 80 it is
      // (31 + 10) % 64 + 32 = 73.
      for (int x = 0; x < 800; ++x) row[x] = uint8_t((x / 8 + y / 8) % 64 + ((x / 100) * 16));
      png_write_row(png, row.data());
    }
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    // Closing flushes the buffered output, so it must come before the file is read back.
    std::fclose(f);
    return ReadFile(path);
  }
};

}  // namespace

// Built on the first call and shared by all the benchmarks as read-only data.
const Assets& Get() {
  static Assets a;
  return a;
}

namespace {

// Opening and closing the stream fall inside the timed loop, since each decode needs a stream at
// its start. A loader reports success with 0.
void RunLoader(benchmark::State& state, IMAGE_LOADER loader, const Bytes& data) {
  int64_t pixels = 0;
  for (auto _ : state) {
    MEMORY_STREAM* mem = File_CreateMemoryStream(data.data(), uint32_t(data.size()));
    STREAM_SOURCE s{*File_GetMemoryStreamFunctions(), mem};
    BASEIMAGE im;
    // Zeroed so that a loader that refuses before filling it in adds no pixels to the count.
    std::memset(&im, 0, sizeof(im));
    // SkipWithError does not leave the loop body: the release and the close below still run, and
    // the loop then ends.
    if (loader(&s, &im, 0) != 0) state.SkipWithError("refused");
    pixels += int64_t(im.Width) * im.Height;
    BaseImage_Release(&im);
    File_MemoryStreamClose(mem);
  }
  state.SetItemsProcessed(pixels);
}

// libpng alone, with the transformations the library asks of it.
void RunLibpng(benchmark::State& state, const Bytes& data) {
  int64_t pixels = 0;
  for (auto _ : state) {
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // The read position for the callback, which captures nothing and reaches it through libpng's
    // io pointer. It must outlive the reads of this iteration.
    struct Src {
      const Bytes* d;
      size_t at;
    } src{&data, 0};
    png_set_read_fn(png, &src, [](png_structp p, png_bytep out, size_t n) {
      Src* s = static_cast<Src*>(png_get_io_ptr(p));
      std::memcpy(out, s->d->data() + s->at, n);
      s->at += n;
    });
    png_read_info(png, info);
    png_set_strip_16(png);
    png_set_packing(png);
    png_set_bgr(png);
    // Applies the transformations requested above to the row layout; asked for earlier, the row
    // size would be that of the untransformed picture. No palette expansion is requested, so the
    // 800 x 600 palette picture keeps one byte a pixel, 480,000 in all.
    png_read_update_info(png, info);
    const size_t rowBytes = png_get_rowbytes(png, info);
    const uint32_t h = png_get_image_height(png, info);
    std::vector<uint8_t> block(rowBytes * h);
    std::vector<png_bytep> rows(h);
    // libpng takes a pointer for each row; they all point into one contiguous block.
    for (uint32_t y = 0; y < h; ++y) rows[y] = block.data() + rowBytes * y;
    png_read_image(png, rows.data());
    png_read_end(png, nullptr);
    pixels += int64_t(png_get_image_width(png, info)) * h;
    benchmark::DoNotOptimize(block.data());
    png_destroy_read_struct(&png, &info, nullptr);
  }
  state.SetItemsProcessed(pixels);
}

// libjpeg alone from memory, as djpeg decodes.
void RunLibjpeg(benchmark::State& state, const Bytes& data) {
  int64_t pixels = 0;
  for (auto _ : state) {
    jpeg_decompress_struct info;
    jpeg_error_mgr err;
    // The error handler must be in place before the decompressor is created, as creation itself
    // can report errors. The standard one ends the process on a fatal error.
    info.err = jpeg_std_error(&err);
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, data.data(), data.size());
    jpeg_read_header(&info, TRUE);
    jpeg_start_decompress(&info);
    // The output size is final only after jpeg_start_decompress. At 640 x 480 with three
    // components it is 921,600 bytes.
    std::vector<uint8_t> out(size_t(info.output_width) * info.output_components * info.output_height);
    // jpeg_read_scanlines advances output_scanline, which both ends the loop and places the next
    // row. All rows must be read before jpeg_finish_decompress.
    while (info.output_scanline < info.output_height) {
      JSAMPROW row = out.data() + size_t(info.output_scanline) * info.output_width * info.output_components;
      jpeg_read_scanlines(&info, &row, 1);
    }
    jpeg_finish_decompress(&info);
    pixels += int64_t(info.output_width) * info.output_height;
    benchmark::DoNotOptimize(out.data());
    jpeg_destroy_decompress(&info);
  }
  state.SetItemsProcessed(pixels);
}

// Each pair decodes the same bytes, so its rates compare directly; the BMP reader has no
// counterpart.
void BM_PngRgba_Own(benchmark::State& s) { RunLoader(s, CLib_DecodePNGInMemory, Get().rgbaPng); }
void BM_PngRgba_Libpng(benchmark::State& s) { RunLibpng(s, Get().rgbaPng); }
void BM_PngPalette_Own(benchmark::State& s) { RunLoader(s, CLib_DecodePNGInMemory, Get().palettePng); }
void BM_PngPalette_Libpng(benchmark::State& s) { RunLibpng(s, Get().palettePng); }
void BM_Jpeg_Loader(benchmark::State& s) { RunLoader(s, CLib_LoadJPEG, Get().jpeg); }
void BM_Jpeg_Libjpeg(benchmark::State& s) { RunLibjpeg(s, Get().jpeg); }
void BM_Bmp24_Reader(benchmark::State& s) { RunLoader(s, BaseImage_LoadBMP, Get().bmp); }

}  // namespace

BENCHMARK(BM_PngRgba_Own)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PngRgba_Libpng)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PngPalette_Own)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PngPalette_Libpng)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Jpeg_Loader)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Jpeg_Libjpeg)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Bmp24_Reader)->Unit(benchmark::kMillisecond);
// The assets are made before any timing starts.
int main(int argc, char** argv) {
  // This comes before the flags are parsed, so a run that stops at an unknown flag has built the
  // assets too.
  Get();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
