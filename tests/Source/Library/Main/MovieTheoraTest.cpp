// The Ogg Theora decoder: what it refuses, the index, frames against ffmpeg's own decode in every
// chroma layout and at an odd size, seeking and advancing, the decode thread's stock rule, and the
// copy of a frame into a Direct3D 9 surface in each of its layouts.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "../../../../fuzz/OggPages.h"
#include "D3D9TestUtil.h"
#include "MovieTestUtil.h"
#include "VzBaseImage.h"
#include "VzFile.h"
#include "VzMemory.h"
#include "VzMovie.h"
#include "ZoDezEVidAriInternal.h"
#include "vzplat/Gpu.h"

using namespace VuZor;
using vztest::Movie;
using vztest::RawClip;
using vztest::ReadAll;

namespace {

class Theora : public ::testing::Test {
 protected:
  void SetUp() override { BaseImage_InitManager(); }
  void TearDown() override {
    for (auto& o : opened_) {
      Movie_TheoraClose(o.first);
      File_MemoryStreamClose(o.second);
    }
    BaseImage_TermManager();
  }
  THEORA_DECODER* Open(const std::vector<uint8_t>& bytes) {
    images_.push_back(bytes);
    MEMORY_STREAM* s = File_CreateMemoryStream(images_.back().data(), static_cast<uint32_t>(images_.back().size()));
    THEORA_DECODER* d = Movie_TheoraOpen(File_GetMemoryStreamFunctions(), s, 20, 1, 0);
    if (d)
      opened_.push_back({d, s});
    else
      File_MemoryStreamClose(s);
    return d;
  }
  THEORA_DECODER* Open(const std::string& name) { return Open(ReadAll(Movie(name))); }
  std::vector<std::vector<uint8_t>> images_;
  std::vector<std::pair<THEORA_DECODER*, MEMORY_STREAM*>> opened_;
};

TEST_F(Theora, RefusesWhatIsNoTheoraStream) {
  std::vector<uint8_t> ogv = ReadAll(Movie("t420.ogv"));
  std::vector<uint8_t> badHeader = ogv;
  for (size_t i = 40; i < 80; ++i) badHeader[i] ^= 0xFF;  // inside the first header packet
  const std::vector<std::vector<uint8_t>> refused = {
      {},
      {'O', 'g', 'g'},
      std::vector<uint8_t>(5000, 'x'),
      ReadAll(Movie("vorbis.ogg")),  // "OggS" with a Vorbis stream only
      std::vector<uint8_t>(ogv.begin(), ogv.begin() + 3000),  // the headers and no frame
      badHeader,
      ReadAll(Movie("m.mp4")),
  };
  for (size_t i = 0; i < refused.size(); ++i) EXPECT_EQ(Open(refused[i]), nullptr) << i;
}

TEST_F(Theora, IndexesTheStreamAndReportsItsInfo) {
  struct Case {
    const char* name;
    double rate;
    int width, height;
  } cases[] = {{"t420.ogv", 24, 160, 120}, {"t642.ogv", 30000.0 / 1001, 642, 362}};
  for (const Case& c : cases) {
    THEORA_DECODER* d = Open(c.name);
    ASSERT_NE(d, nullptr) << c.name;
    THEORA_INFO info;
    Movie_TheoraGetInfo(d, &info);
    EXPECT_DOUBLE_EQ(info.FrameRate, c.rate);
    EXPECT_EQ(info.Width, c.width);
    EXPECT_EQ(info.Height, c.height);
    // Without dropped frames time frame t shows data frame t, from its own start; key frames come
    // every 12 frames.
    EXPECT_EQ(info.FrameCount, d->DataFrameCount);
    for (int t = 0; t < d->TimeFrameCount; ++t) ASSERT_EQ(d->TimeToData[t], t);
    for (int64_t f = 0; f < d->DataFrameCount; ++f) EXPECT_EQ(d->KeyFrames[f], f % 12 == 0 ? 1 : 0) << f;
    EXPECT_EQ(d->Pages[0].FileOffset, 0);
    EXPECT_EQ(Movie_TheoraGetCurrentFrame(d), 0);
  }
}

// Every frame in decode order, then jumps both ways, against ffmpeg's planes: 4:2:0 takes the table
// path, 4:2:2, 4:4:4 and the odd size the per-pixel one with the stream's own chroma layout.
TEST_F(Theora, FramesMatchFfmpegsDecodeInEveryLayout) {
  struct Case {
    const char* ogv;
    const char* raw;
    int w, h, hs, vs;
  } cases[] = {{"t420.ogv", "t420.yuv", 160, 120, 1, 1},
               {"t422.ogv", "t422.yuv", 160, 120, 1, 0},
               {"t444.ogv", "t444.yuv", 160, 120, 0, 0},
               {"t642.ogv", "t642.yuv", 642, 362, 1, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ogv);
    RawClip raw(c.raw, c.w, c.h, c.hs, c.vs);
    THEORA_DECODER* d = Open(c.ogv);
    ASSERT_NE(d, nullptr);
    ASSERT_EQ(d->DataFrameCount, raw.Frames());
    const int step = c.w > 200 ? 7 : 1;
    for (int t = 0; t < d->TimeFrameCount; t += step) {
      if (t) Movie_TheoraAdvanceFrames(d, step);
      ASSERT_LE(raw.MaxDifference(d->TimeToData[t], *Movie_TheoraGetRGBImage(d)), 2) << "time frame " << t;
    }
    for (int t : {d->TimeFrameCount - 1, 3, 20, 13, 0}) {
      Movie_TheoraSeekToFrame(d, t);
      EXPECT_EQ(Movie_TheoraGetCurrentFrame(d), t);
      ASSERT_LE(raw.MaxDifference(d->TimeToData[t], *Movie_TheoraGetRGBImage(d)), 2) << "seek to " << t;
    }
  }
}

TEST_F(Theora, SeekClampsAndAdvanceWrapsOnce) {
  THEORA_DECODER* d = Open("t420.ogv");
  ASSERT_NE(d, nullptr);
  const int n = d->TimeFrameCount;
  Movie_TheoraSeekToFrame(d, -5);
  EXPECT_EQ(Movie_TheoraGetCurrentFrame(d), 0);
  Movie_TheoraSeekToFrame(d, n + 100);
  EXPECT_EQ(Movie_TheoraGetCurrentFrame(d), n - 1);
  Movie_TheoraSeekToFrame(d, n - 2);
  Movie_TheoraAdvanceFrames(d, 3);
  EXPECT_EQ(Movie_TheoraGetCurrentFrame(d), 1);
  Movie_TheoraAdvanceFrames(d, 0);
  Movie_TheoraAdvanceFrames(d, -4);
  EXPECT_EQ(Movie_TheoraGetCurrentFrame(d), 1);
  // Time 1 s is time frame 24, and so is every moment before frame 25 starts: the frame a time
  // falls in, not the nearest.
  Movie_TheoraSeekToTime(d, 1000000);
  EXPECT_EQ(Movie_TheoraGetCurrentFrame(d), 24);
  Movie_TheoraSeekToTime(d, 1041000);
  EXPECT_EQ(Movie_TheoraGetCurrentFrame(d), 24);
  EXPECT_EQ(d->WantedDataFrame, d->TimeToData[24]);
}

// The decoder's planes are checked before a byte is read: missing ones (libtheora's empty frames),
// ones of another size and rows narrower than the plane are stored black at the stream's size;
// good planes are copied row by row, top row first, whatever their stride's sign.
TEST(TheoraStock, PlanesAreCheckedBeforeTheyAreCopied) {
  theora_info info{};
  info.width = 32, info.height = 16, info.pixelformat = OC_PF_420;
  // Each plane in a buffer of exactly its rows, so that a read past them is an overrun.
  std::vector<uint8_t> y(40 * 16), u(24 * 8), v(24 * 8), narrowU(8 * 8), narrowV(8 * 8);
  for (size_t i = 0; i < y.size(); ++i) y[i] = static_cast<uint8_t>(i / 40);  // row number
  for (size_t i = 0; i < u.size(); ++i) u[i] = static_cast<uint8_t>(100 + i / 24), v[i] = static_cast<uint8_t>(200 + i / 24);
  const yuv_buffer good{32, 16, 40, 16, 8, 24, y.data(), u.data(), v.data()};
  yuv_buffer empty{};
  yuv_buffer otherSize = good;
  otherSize.y_height = 32;
  yuv_buffer narrowRows = good;
  narrowRows.uv_stride = 8, narrowRows.u = narrowU.data(), narrowRows.v = narrowV.data();
  yuv_buffer bottomUp = good;
  bottomUp.y = y.data() + 15 * 40, bottomUp.y_stride = -40;
  THEORA_STOCK_ENTRY e{};
  for (const yuv_buffer* bad : {&empty, &otherSize, &narrowRows}) {
    ASSERT_TRUE(Movie_TheoraStorePlanes(info, *bad, &e));
    EXPECT_EQ(e.YWidth, 32);
    EXPECT_EQ(e.YHeight, 16);
    EXPECT_EQ(e.UVWidth, 16);
    EXPECT_EQ(e.UVHeight, 8);
    EXPECT_EQ(e.YBuffer[e.YPitch * 15 + 31], 16);
    EXPECT_EQ(e.UVBuffer[e.UVPitch * 7 + 31], 128);
  }
  ASSERT_TRUE(Movie_TheoraStorePlanes(info, good, &e));
  EXPECT_EQ(e.YBuffer[e.YPitch * 15 + 31], 15);
  EXPECT_EQ(e.UVBuffer[e.UVPitch * 7 + 30], 107);  // U then V of the last pair
  EXPECT_EQ(e.UVBuffer[e.UVPitch * 7 + 31], 207);
  ASSERT_TRUE(Movie_TheoraStorePlanes(info, bottomUp, &e));
  EXPECT_EQ(e.YBuffer[0], 15);
  EXPECT_EQ(e.YBuffer[e.YPitch * 15], 0);
  VZ_FREE(e.YBuffer);
  VZ_FREE(e.UVBuffer);
}

TEST_F(Theora, DamagedStreamsOpenOrRefuseButNeverFault) {
  RawClip raw("t420.yuv", 160, 120, 1, 1);
  THEORA_DECODER* cut = Open("truncated.ogv");
  ASSERT_NE(cut, nullptr);
  EXPECT_LT(cut->DataFrameCount, raw.Frames());
  // Its frames are the first ones of the whole clip; past its end it keeps the last one it has.
  Movie_TheoraSeekToFrame(cut, 5);
  EXPECT_LE(raw.MaxDifference(cut->TimeToData[5], *Movie_TheoraGetRGBImage(cut)), 2);
  Movie_TheoraAdvanceFrames(cut, cut->TimeFrameCount - 6);
  Movie_TheoraGetRGBImage(cut);
  THEORA_DECODER* flipped = Open("flipped.ogv");
  if (flipped) {
    for (int i = 0; i < 60; ++i) Movie_TheoraAdvanceFrames(flipped, 1), Movie_TheoraGetRGBImage(flipped);
    Movie_TheoraSeekToFrame(flipped, 30);
    Movie_TheoraGetRGBImage(flipped);
  }
}

// What a movie may make the decoder allocate is bounded before the decoder is made: the coded
// frame (at most 4096 pixels a side and 4096 x 2304 in all), and the coded frame beyond the picture
// it holds (by at most what the format's picture offset, under 256, and its 16-pixel blocks explain:
// 270 on each axis).
TEST(TheoraGeometry, TheCodedFrameIsBoundedByItsAreaAndItsPicture) {
  struct Case {
    uint32_t width, height, pictureWidth, pictureHeight, x, y;
    bool usable;
  } cases[] = {
      {160, 128, 160, 120, 0, 0, true},  // as encoders make them
      {656, 368, 642, 362, 6, 2, true},
      {1920, 1088, 1920, 1080, 0, 0, true},  // 1080p
      {3840, 2160, 3840, 2160, 0, 0, true},  // 4K
      {4096, 2304, 4096, 2304, 0, 0, true},  // the largest area
      {4096, 2320, 4096, 2304, 0, 0, false},  // a row of blocks more
      {4112, 16, 4112, 16, 0, 0, false},      // a side past 4096
      {16, 4112, 16, 4112, 0, 0, false},
      {2304, 4096, 2304, 4096, 0, 0, true},
      {4096, 4096, 4096, 4096, 0, 0, false},  // a square no movie format has
      {16384, 1024, 16384, 1024, 0, 0, false},
      {1056, 15888, 1056, 15888, 0, 0, false},  // the least area of blocks past it
      {16384, 1040, 16384, 1040, 0, 0, false},
      {12304, 8208, 48, 16, 0, 0, false},  // a header found asking for 915 MB
      {320, 320, 50, 50, 0, 0, true},      // 270 beyond the picture
      {320, 320, 49, 50, 0, 0, false},
      {320, 320, 50, 49, 0, 0, false},
      {320, 320, 50, 50, 270, 270, true},
      {320, 320, 50, 50, 271, 0, false},  // the picture outside the frame
  };
  for (const Case& c : cases) {
    theora_info info{};
    info.width = c.width;
    info.height = c.height;
    info.frame_width = c.pictureWidth;
    info.frame_height = c.pictureHeight;
    info.offset_x = c.x;
    info.offset_y = c.y;
    info.fps_numerator = 24;
    info.fps_denominator = 1;
    EXPECT_EQ(Movie_TheoraUsableInfo(info), c.usable) << c.width << "x" << c.height << " " << c.pictureWidth << "x"
                                                      << c.pictureHeight;
  }
}

// A movie whose header asks for a coded frame far beyond its picture is refused at its open.
TEST_F(Theora, AHeaderAskingForAFrameBeyondItsPictureIsRefused) {
  const std::vector<uint8_t> ogv = ReadAll(Movie("t420.ogv"));
  ASSERT_NE(Open(ogv), nullptr);
  // 64 x 64 blocks of 16 pixels around a picture of 48 x 16 at the corner.
  const std::vector<uint8_t> beyond = vztest::WithTheoraGeometry(ogv, 64, 64, 48, 16);
  ASSERT_FALSE(beyond.empty());
  EXPECT_EQ(Open(beyond), nullptr);
  // The same 160 x 120 picture in its own 10 x 8 blocks opens: the rewrite itself spoils nothing.
  EXPECT_NE(Open(vztest::WithTheoraGeometry(ogv, 10, 8, 160, 120)), nullptr);
}

// Pixels with no chroma: black at Y 16 and 254 at Y 235 on both paths, and the picture offset kept.
TEST_F(Theora, GreyLevelsConvertAlikeOnBothPaths) {
  THEORA_STOCK_ENTRY e{};
  uint8_t y[6 * 6], uv[6 * 6 * 2];
  std::memset(uv, 128, sizeof(uv));
  e.YBuffer = y, e.UVBuffer = uv, e.YPitch = 6, e.UVPitch = 12, e.YWidth = 6, e.YHeight = 6;
  BASEIMAGE out{};
  ASSERT_EQ(BaseImage_MakeXRGB8(4, 4, &out), 0);
  for (int layout = 0; layout < 3; ++layout) {
    e.UVWidth = layout == 2 ? 6 : 3;  // 4:2:0 (table path), 4:2:2 and 4:4:4 (per pixel)
    e.UVHeight = layout == 0 ? 3 : 6;
    for (int level : {16, 235}) {
      std::memset(y, level, sizeof(y));
      for (int r = 0; r < 6; ++r) y[r * 6] = 100;  // column 0 lies left of the picture
      Movie_TheoraConvertPicture(e, 2, 2, out);
      const int want = level == 16 ? 0 : 254;
      for (int p = 0; p < 16; ++p) {
        const uint8_t* px = static_cast<const uint8_t*>(out.Pixels) + (p / 4) * out.Pitch + 4 * (p % 4);
        ASSERT_EQ(px[0], want) << layout << " " << level << " " << p;
        ASSERT_EQ(px[1], want);
        ASSERT_EQ(px[2], want);
        ASSERT_EQ(px[3], 255);
      }
    }
  }
  BaseImage_Release(&out);
}

// The 4:2:0 conversion both players share, eight pixels at a time where the processor allows, gives
// exactly the 14-bit table arithmetic on every pixel of random planes (widths with and without a rest).
TEST_F(Theora, TableConversionIsExactOnRandomPlanes) {
  for (int pairs : {1, 4, 5, 13, 40}) {
    const int w = 2 * pairs, h = 6;
    std::vector<uint8_t> y(size_t(w) * h), uv(size_t(w) * h / 2);
    uint32_t seed = 45u + pairs;
    for (auto& b : y) b = static_cast<uint8_t>((seed = seed * 1103515245u + 12345u) >> 23);
    for (auto& b : uv) b = static_cast<uint8_t>((seed = seed * 1103515245u + 12345u) >> 23);
    BASEIMAGE out{};
    ASSERT_EQ(BaseImage_MakeXRGB8(w, h, &out), 0);
    Movie_ConvertYuv420(y.data(), w, uv.data(), w, pairs, h / 2, &out);
    auto clamp = [](int v) { return v < 0 ? 0 : v > 255 ? 255 : v; };
    for (int py = 0; py < h; ++py)
      for (int px = 0; px < w; ++px) {
        const int Y = 19070 * (y[py * w + px] - 16), U = uv[(py / 2) * w + (px / 2) * 2], V = uv[(py / 2) * w + (px / 2) * 2 + 1];
        const uint8_t* p = static_cast<const uint8_t*>(out.Pixels) + py * out.Pitch + 4 * px;
        ASSERT_EQ(p[0], clamp((Y + 33062 * (U - 128)) >> 14)) << pairs << " " << px << "," << py;
        ASSERT_EQ(p[1], clamp((Y + 6406 * (128 - U) + 13320 * (128 - V)) >> 14)) << pairs << " " << px << "," << py;
        ASSERT_EQ(p[2], clamp((Y + 26148 * (V - 128)) >> 14)) << pairs << " " << px << "," << py;
        ASSERT_EQ(p[3], 255);
      }
    BaseImage_Release(&out);
  }
}

TEST(TheoraStock, PlanFollowsTheWindowRule) {
  // 100 data frames, wanted 95, a stock of 20: frames 0 to 15 wrap into the window, 16 to 94 drop.
  std::vector<int> labels = {0, 15, 16, 50, 94, 95, 96, 99};
  labels.resize(20, -1);
  THEORA_STOCK_PLAN plan = Movie_TheoraPlanStock(labels.data(), 20, 95, 99, 100, 0);
  EXPECT_EQ(std::vector<int>(labels.begin(), labels.begin() + 8), (std::vector<int>{0, 15, -1, -1, -1, 95, 96, 99}));
  EXPECT_EQ(plan.Action, THEORA_STOCK_WRAP);  // the decoder stands on the last frame: one more wraps
  EXPECT_EQ(plan.Count, 0);
  EXPECT_EQ(plan.FreeEntry, 2);
  // At the end of the stream nothing is pruned.
  std::vector<int> kept = {3, 90};
  kept.resize(4, -1);
  Movie_TheoraPlanStock(kept.data(), 4, 50, 91, 100, 1);
  EXPECT_EQ(kept[0], 3);
  EXPECT_EQ(kept[1], 90);

  struct Case {
    std::vector<int> labels;
    int wanted, decoded;
    THEORA_STOCK_ACTION action;
    int64_t count;
    int freeEntry;
  } cases[] = {
      {{10, 11, 12}, 10, 12, THEORA_STOCK_COMPLETE, 0, -1},      // full and holding the wanted frame
      {{30, 31, 32}, 10, 32, THEORA_STOCK_FLUSH, 0, -1},         // full without it: all dropped
      {{-1, -1, -1}, 10, 12, THEORA_STOCK_STORE_CURRENT, 0, 0},  // W <= D, D not held: store as is
      {{12, -1, -1}, 10, 12, THEORA_STOCK_DECODE, 1, 1},         // the next frame
      {{-1, -1, -1}, 40, 12, THEORA_STOCK_DECODE, 28, 0},        // a jump ahead decodes up to W
      {{98, 99, -1}, 98, 99, THEORA_STOCK_WRAP, 0, 2},           // past the last frame
  };
  for (const Case& c : cases) {
    std::vector<int> l = c.labels;
    THEORA_STOCK_PLAN p = Movie_TheoraPlanStock(l.data(), static_cast<int>(l.size()), c.wanted, c.decoded, 100, 0);
    EXPECT_EQ(p.Action, c.action) << c.wanted << " " << c.decoded;
    EXPECT_EQ(p.Count, c.count) << c.wanted << " " << c.decoded;
    EXPECT_EQ(p.FreeEntry, c.freeEntry) << c.wanted << " " << c.decoded;
    if (c.action == THEORA_STOCK_FLUSH) {
      for (int v : l) EXPECT_EQ(v, -1);
    }
  }
}

}  // namespace

// ---- The Direct3D 9 surface ----

namespace {

constexpr int kYV12 = VZ_MAKEFOURCC('Y', 'V', '1', '2'), kYUY2 = VZ_MAKEFOURCC('Y', 'U', 'Y', '2'),
              kUYVY = VZ_MAKEFOURCC('U', 'Y', 'V', 'Y');

// A frame copied into 8-bit surfaces of the recording device, which hold the bytes of each YUV
// layout; the decoder is given them as no operation of the library makes one.
class TheoraSurface : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    ASSERT_TRUE(vzplat::GpuRecord_Start("", &error)) << error;
    ASSERT_EQ(d3d9_test::MakeBackEnd(16, 16), "");
    // A 6 x 4 picture in padded rows: luma 16 y + x, chroma pairs (100 + 10 y + x, 200 + 10 y + x).
    luma_.assign(8 * 4, 0xEE);
    chroma_.assign(10 * 2, 0xEE);
    for (int y = 0; y < 4; ++y)
      for (int x = 0; x < 6; ++x) luma_[size_t(8 * y + x)] = uint8_t(16 * y + x);
    for (int y = 0; y < 2; ++y)
      for (int x = 0; x < 3; ++x) {
        chroma_[size_t(10 * y + 2 * x)] = uint8_t(100 + 10 * y + x);
        chroma_[size_t(10 * y + 2 * x + 1)] = uint8_t(200 + 10 * y + x);
      }
    e_ = THEORA_STOCK_ENTRY{1, 0, luma_.data(), chroma_.data(), 6, 4, 8, 3, 2, 10};
  }
  void TearDown() override {
    if (surface_) surface_->Release();
    d3d9_test::ReleaseBackEnd();
    vzplat::Gpu_ClearFailures();
    vzplat::GpuRecord_Stop();
  }
  // Gives the decoder a cleared surface of that size in the layout; the test keeps a reference.
  void Give(UINT width, UINT height, int format) {
    ASSERT_EQ(D3D9Platform.Device->CreateOffscreenPlainSurface(width, height, D3DFMT_L8, D3DPOOL_SYSTEMMEM, &surface_,
                                                              nullptr),
              D3D_OK);
    D3DLOCKED_RECT r{};
    ASSERT_EQ(surface_->LockRect(&r, nullptr, 0), D3D_OK);
    std::memset(r.pBits, 0, size_t(r.Pitch) * height);
    pitch_ = r.Pitch;
    surface_->UnlockRect();
    surface_->AddRef();
    rows_ = int(height);
    d_.Surface = surface_;
    d_.SurfaceAvailable = 1;
    d_.SurfaceFormat = format;
    d_.DeviceReleased = 0;
    d_.SurfaceValid = 0;
  }
  std::vector<uint8_t> Bytes() {
    D3DLOCKED_RECT r{};
    EXPECT_EQ(surface_->LockRect(&r, nullptr, D3DLOCK_READONLY), D3D_OK);
    std::vector<uint8_t> b(static_cast<uint8_t*>(r.pBits), static_cast<uint8_t*>(r.pBits) + size_t(r.Pitch) * rows_);
    surface_->UnlockRect();
    return b;
  }
  int Y(int x, int y) const { return 16 * y + x; }
  int U(int x, int y) const { return 100 + 10 * (y / 2) + x / 2; }
  int V(int x, int y) const { return 200 + 10 * (y / 2) + x / 2; }
  THEORA_DECODER d_{};
  THEORA_STOCK_ENTRY e_{};
  std::vector<uint8_t> luma_, chroma_;
  IDirect3DSurface9* surface_ = nullptr;
  int pitch_ = 0, rows_ = 0;
};

TEST_F(TheoraSurface, EachLayoutIsWrittenAtTheSurfacesPitch) {
  for (int format : {kYV12, kYUY2, kUYVY}) {
    SCOPED_TRACE(format);
    if (format == kYV12) Give(8, 6, format);  // the luma rows, then the two half-pitch planes
    else Give(16, 4, format);
    ASSERT_EQ(Movie_TheoraCopyFrameToSurface(&d_, &e_, 0), 0);
    EXPECT_EQ(d_.SurfaceValid, 1);
    std::vector<uint8_t> want(size_t(pitch_) * rows_, 0);
    const int P = pitch_;
    for (int y = 0; y < 4; ++y)
      for (int x = 0; x < 6; ++x) {
        if (format == kYV12) {
          want[size_t(P * y + x)] = uint8_t(Y(x, y));
          want[size_t(P * 4 + P / 2 * (y / 2) + x / 2)] = uint8_t(V(x, y));
          want[size_t(P * 4 + P / 2 * 2 + P / 2 * (y / 2) + x / 2)] = uint8_t(U(x, y));
        } else {
          const int luma = format == kYUY2 ? 0 : 1;
          want[size_t(P * y + 2 * x + luma)] = uint8_t(Y(x, y));
          want[size_t(P * y + 2 * x + 1 - luma)] = uint8_t(x % 2 ? V(x, y) : U(x, y));
        }
      }
    EXPECT_EQ(Bytes(), want);
    EXPECT_EQ(Movie_TheoraGetSurface(&d_), surface_);
    Movie_TheoraReleaseSurface(&d_);
    EXPECT_EQ(d_.Surface, nullptr);
    surface_->Release();
    surface_ = nullptr;
  }
}

// A surface that does not lock, or whose device objects were released, is let go between tries, and
// the copy gives up after three with the frame not shown; a picture the surface cannot take (not
// 4:2:0, or wider than its rows) leaves it untouched but done with.
TEST_F(TheoraSurface, FailedLocksAndPicturesItCannotTake) {
  Give(16, 4, kYUY2);
  vzplat::GpuRecord_ClearTrace();
  vzplat::Gpu_FailCall("LockRect", 1, E_FAIL);
  EXPECT_EQ(Movie_TheoraCopyFrameToSurface(&d_, &e_, 0), 0);
  EXPECT_EQ(vzplat::GpuRecord_Calls("LockRect").size(), 1u);
  EXPECT_EQ(d_.SurfaceValid, 0);
  EXPECT_EQ(d_.Surface, nullptr);
  EXPECT_EQ(d_.SurfaceAvailable, 0);
  EXPECT_EQ(d_.SurfaceFormat, 0);
  EXPECT_EQ(surface_->AddRef(), 2u);  // the decoder's reference is gone
  surface_->Release();
  surface_->Release();
  surface_ = nullptr;
  vzplat::Gpu_ClearFailures();

  Give(16, 4, kYUY2);
  d_.DeviceReleased = 1;
  vzplat::GpuRecord_ClearTrace();
  EXPECT_EQ(Movie_TheoraCopyFrameToSurface(&d_, &e_, 0), 0);
  EXPECT_TRUE(vzplat::GpuRecord_Calls("LockRect").empty());
  EXPECT_EQ(d_.SurfaceValid, 0);
  EXPECT_EQ(d_.DeviceReleased, 0);
  EXPECT_EQ(d_.Surface, nullptr);
  surface_->Release();
  surface_ = nullptr;

  for (int wide : {0, 1}) {
    SCOPED_TRACE(wide);
    Give(wide ? 8 : 16, 4, kUYVY);  // 8 bytes a row: the 6-pixel picture needs 12
    THEORA_STOCK_ENTRY e = e_;
    if (!wide) e.UVWidth = 6;  // 4:4:4
    vzplat::GpuRecord_ClearTrace();
    EXPECT_EQ(Movie_TheoraCopyFrameToSurface(&d_, &e, 0), 0);
    EXPECT_EQ(vzplat::GpuRecord_Calls("UnlockRect").size(), 1u);
    EXPECT_EQ(d_.SurfaceValid, 1);
    EXPECT_EQ(Bytes(), std::vector<uint8_t>(size_t(pitch_) * rows_, 0));
    Movie_TheoraReleaseSurface(&d_);
    surface_->Release();
    surface_ = nullptr;
  }
}

// Without Direct3D 9 the decoder has no surface: none is handed out or copied into.
TEST_F(TheoraSurface, OnDirect3D11ThereIsNoSurface) {
  Give(16, 4, kYUY2);
  GRAPHICS_API_TYPE = 2;
  vzplat::GpuRecord_ClearTrace();
  EXPECT_EQ(Movie_TheoraGetSurface(&d_), nullptr);
  EXPECT_EQ(Movie_TheoraCopyFrameToSurface(&d_, &e_, 0), 0);
  EXPECT_TRUE(vzplat::GpuRecord_Calls("LockRect").empty());
  EXPECT_EQ(d_.SurfaceValid, 0);
  Movie_TheoraResetSurfaceFormat(&d_);
  EXPECT_EQ(d_.SurfaceAvailable, 0);
  EXPECT_EQ(d_.SurfaceFormat, 0);
  GRAPHICS_API_TYPE = 1;
  Movie_TheoraReleaseSurface(&d_);
}

}  // namespace
