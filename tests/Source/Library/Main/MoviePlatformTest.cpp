// The platform movie player on FFmpeg's libraries: MP4, MPEG-1 and AVI files open through the movie
// handles, their frames against ffmpeg's own decode, the clock, seeking, looping and the end, the
// sound through the media decoder, a movie inside an archive played from a checked temporary copy,
// and what it refuses.
#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

#include "MovieTestUtil.h"
#include "PrivateFolder.h"
#include "TavoWriter.h"
#include "TempFolder.h"
#include "VzArchive_.h"
#include "VzBase.h"
#include "VzDecodeShare.h"
#include "VzFile.h"
#include "VzMovie.h"
#include "VzSound.h"
#include "vzplat/Audio.h"
#include "vzplat/MediaReader.h"
#include "vzplat/TestHooks.h"
#include "vzplat/WinUser.h"

using namespace VuZor;
using vztest::Movie;
using vztest::MovieW;
using vztest::RawClip;
namespace fs = std::filesystem;

const ::testing::Environment* const g_folder = vztest::UsePrivateFolder("vzmovieplatformtest");

namespace {

constexpr uint64_t kMs = 1000000;  // nanoseconds

std::u16string U16(const std::string& s) { return std::u16string(s.begin(), s.end()); }

class PlatformMovie : public ::testing::Test {
 protected:
  void SetUp() override {
    Base_SetCharFormat(65001);
    vzplat::Clock_UseVirtual(1000 * kMs, false);
    BaseImage_InitManager();
    ASSERT_EQ(Movie_InitModule(), 0);
  }
  void TearDown() override {
    EXPECT_EQ(Movie_Terminate(), 0);
    if (Sound_IsStarted()) Sound_Shutdown();
    vzplat::Audio_UseNullOutput(nullptr);
    BaseImage_TermManager();
    vzplat::Clock_UseReal();
  }
  int Open(const std::u16string& path) {
    int w = 0, h = 0;
    return Movie_Open(-1, nullptr, path.c_str(), nullptr, 0, &w, &h, 0, 0, 0);
  }
  static const BASEIMAGE& Image(int movie) { return *Movie_GetHandle(movie)->CurrentImage; }
};

TEST_F(PlatformMovie, OpensMp4AndMpegWithTheirFirstFrame) {
  struct Case {
    const char* file;
    const char* raw;
    int w, h, frames;
    int64_t frameTime;
  } cases[] = {{"m.mp4", "m.mp4.yuv", 160, 120, 24, 41666},
               {"m.mpg", "m.mpg.yuv", 160, 120, 25, 40000},
               {"m-unstamped.mpg", "m-unstamped.mpg.yuv", 160, 120, 25, 40000},
               {"m.avi", "m.avi.yuv", 161, 121, 13, 40000}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const int m = Open(MovieW(c.file));
    ASSERT_GE(m, 0);
    MOVIE_RECORD* r = Movie_GetHandle(m);
    EXPECT_EQ(r->IsTheora, 0);
    EXPECT_NE(r->MfReader, nullptr);
    EXPECT_EQ(r->Width, c.w);
    EXPECT_EQ(r->Height, c.h);
    EXPECT_EQ(Movie_GetFrame(m), c.frames);
    EXPECT_EQ(Movie_GetFrameTime(m), c.frameTime);
    EXPECT_EQ(r->CurrentImage, &r->FrameImage);
    EXPECT_EQ(r->FrameImage.Pitch % 16, 0);
    // The odd size has no chroma pair for its last row and column: they take the nearest one.
    RawClip raw(c.raw, c.w, c.h, 1, 1);
    raw.clampChroma = true;
    EXPECT_LE(raw.MaxDifference(0, Image(m)), 2);
    EXPECT_EQ(Movie_GetState(m), 0);
  }
}

// One sample of the reader: its time, and its picture copied.
struct Sample {
  int64_t time = 0;
  std::vector<uint8_t> data;
};
bool Read(VZPLAT_MEDIA_READER* reader, Sample* sample) {
  uint32_t flags = 0;
  const uint8_t* data = nullptr;
  size_t length = 0;
  if (VzPlat_MediaReaderReadSample(reader, &flags, &sample->time, &data, &length) != 0 ||
      (flags & VZPLAT_MEDIA_END_OF_STREAM) || !data)
    return false;
  sample->data.assign(data, data + length);
  return true;
}

// A program stream's length is that of its 25 pictures at 25 a second: also when the last pictures
// carry no time (their decoding times count), but not when the last picture's times jump 100 s on.
TEST(MediaReader, TheLengthIsThatOfThePicturesNotOfAJumpInTheirTimes) {
  for (const char* file : {"m.mpg", "m-unstamped.mpg", "m-jump.mpg"}) {
    SCOPED_TRACE(file);
    VZPLAT_MEDIA_READER* reader = VzPlat_MediaReaderOpen(Movie(file).c_str());
    ASSERT_NE(reader, nullptr);
    VZPLAT_MEDIA_INFO info{};
    VzPlat_MediaReaderInfo(reader, &info);
    EXPECT_NEAR(static_cast<double>(info.duration) / 1e7, 1.0, 0.1);
    VzPlat_MediaReaderClose(reader);
  }
}

// Every frame the reader hands out holds ffmpeg's own planes byte for byte, in the block layout its
// length names: frames that the decoder wrote straight into the reader's blocks (a width whose rows
// meet the decoder's alignment: H.264 with 140 rows of a picture coded in 144, and MPEG-1), and
// frames copied out of the decoder's buffers (160 x 120). A seek to
// the start gives the first frame of a fresh open again; a seek to a frame's time gives that frame
// or one before it, and reading on reaches it.
TEST(MediaReader, SamplesHoldTheDecodersPlanesInTheLayoutTheirLengthNames) {
  const struct {
    const char* file;
    int w, h, yPitch, yRows, cPitch, cRows;
    bool inBlocks;
    int64_t frameTime;
  } cases[] = {{"m256.mp4", 256, 140, 256, 160, 128, 80, true, 416667},
               {"m256.mpg", 256, 144, 256, 160, 128, 80, true, 400000},
               {"m.mp4", 160, 120, 160, 128, 80, 64, false, 416667},
               {"m.mpg", 160, 120, 160, 128, 80, 64, false, 400000},
               {"m-unstamped.mpg", 160, 120, 160, 128, 80, 64, false, 400000}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    VZPLAT_MEDIA_READER* reader = VzPlat_MediaReaderOpen(Movie(c.file).c_str());
    ASSERT_NE(reader, nullptr);
    RawClip raw(std::string(c.file) + ".yuv", c.w, c.h, 1, 1);
    ASSERT_GT(raw.Frames(), 12);
    const size_t cw = size_t(c.w) / 2, ch = size_t(c.h) / 2;
    const size_t packed = size_t(c.w) * c.h + 2 * cw * ch;
    const size_t blocks = size_t(c.yPitch) * c.yRows + 2 * size_t(c.cPitch) * c.cRows;
    const auto holdsFrame = [&](const Sample& s, int f) {
      const bool block = s.data.size() == blocks;
      const size_t yPitch = block ? c.yPitch : c.w, yRows = block ? c.yRows : c.h;
      const size_t cPitch = block ? c.cPitch : cw, cRows = block ? c.cRows : ch;
      const uint8_t* want = raw.data.data() + raw.FrameBytes() * f;
      bool same = true;
      for (int y = 0; y < c.h; ++y) same = same && !std::memcmp(s.data.data() + y * yPitch, want + size_t(y) * c.w, c.w);
      for (size_t p = 0; p < 2; ++p) {
        const uint8_t* plane = s.data.data() + yPitch * yRows + p * cPitch * cRows;
        const uint8_t* wantPlane = want + size_t(c.w) * c.h + p * cw * ch;
        for (size_t y = 0; y < ch; ++y) same = same && !std::memcmp(plane + y * cPitch, wantPlane + y * cw, cw);
      }
      return same;
    };
    Sample s;
    int frames = 0;
    for (; Read(reader, &s); ++frames) {
      ASSERT_LT(frames, raw.Frames());
      ASSERT_EQ(s.data.size(), c.inBlocks ? blocks : packed);
      EXPECT_TRUE(holdsFrame(s, frames)) << "frame " << frames;
    }
    EXPECT_EQ(frames, raw.Frames());
    // After the end, after reading on from the middle, and before the start: the first frame again.
    for (int64_t at : {int64_t{0}, int64_t{0}, int64_t{-400000}}) {
      ASSERT_EQ(VzPlat_MediaReaderSetPosition(reader, at), 0);
      ASSERT_TRUE(Read(reader, &s));
      EXPECT_EQ(s.time, 0);
      EXPECT_TRUE(holdsFrame(s, 0));
      for (int i = 0; i < 15; ++i) ASSERT_TRUE(Read(reader, &s));
    }
    // Frames in the first and the second group of pictures, and the last.
    for (int f : {5, 13, 17, raw.Frames() - 1, 1}) {
      SCOPED_TRACE(f);
      const int64_t due = f * c.frameTime;
      ASSERT_EQ(VzPlat_MediaReaderSetPosition(reader, due), 0);
      ASSERT_TRUE(Read(reader, &s));
      EXPECT_LE(s.time, due + c.frameTime / 4);
      while (s.time < due - c.frameTime / 4) ASSERT_TRUE(Read(reader, &s));
      EXPECT_TRUE(holdsFrame(s, f));
    }
    VzPlat_MediaReaderClose(reader);
  }
}

// Frames decoded straight into the reader's blocks, whose rows run past the picture's (the first
// layout of the table): every frame's planes hold ffmpeg's rows (Y, and the U and V rows
// interleaved), and its image is their conversion.
TEST_F(PlatformMovie, FramesInTheFirstLayoutFillThePlanesAndTheImage) {
  RawClip raw("m256.mp4.yuv", 256, 140, 1, 1);
  const int m = Open(MovieW("m256.mp4"));
  ASSERT_GE(m, 0);
  MOVIE_RECORD* r = Movie_GetHandle(m);
  ASSERT_EQ(r->MfFrameCount, raw.Frames());
  const int w = 256, h = 140;
  std::vector<uint8_t> pixels(size_t(r->FrameImage.Pitch) * h);
  for (int f = 0; f < r->MfFrameCount; ++f) {
    SCOPED_TRACE(f);
    if (f > 0) Movie_MFAdvanceFrames(r, 1);
    ASSERT_EQ(r->MfImageDone, 1);
    const uint8_t* want = raw.data.data() + raw.FrameBytes() * f;
    bool same = true;
    for (int y = 0; y < h; ++y)
      same = same && !std::memcmp(r->MfYPlane + size_t(y) * r->MfYPitch, want + size_t(y) * w, w);
    const uint8_t* u = want + w * h;
    const uint8_t* v = u + (w / 2) * (h / 2);
    for (int y = 0; y < h / 2; ++y)
      for (int x = 0; x < w / 2; ++x) {
        const uint8_t* pair = r->MfUVPlane + size_t(y) * r->MfUVPitch + 2 * x;
        same = same && pair[0] == u[y * (w / 2) + x] && pair[1] == v[y * (w / 2) + x];
      }
    EXPECT_TRUE(same);
    BASEIMAGE whole = r->FrameImage;
    whole.Pixels = pixels.data();
    Movie_ConvertYuv420(r->MfYPlane, r->MfYPitch, r->MfUVPlane, r->MfUVPitch, w / 2, h / 2, &whole);
    bool image = true;
    for (int y = 0; y < h; ++y)
      image = image && !std::memcmp(static_cast<const uint8_t*>(r->FrameImage.Pixels) + size_t(y) * r->FrameImage.Pitch,
                                    pixels.data() + size_t(y) * whole.Pitch, 4 * size_t(w));
    EXPECT_TRUE(image);
  }
  EXPECT_LE(raw.MaxDifference(raw.Frames() - 1, Image(m)), 2);
}

TEST_F(PlatformMovie, TheClockAdvancesSeeksLoopsAndEnds) {
  RawClip raw("m.mp4.yuv", 160, 120, 1, 1);
  const int m = Open(MovieW("m.mp4"));
  ASSERT_GE(m, 0);
  MOVIE_RECORD* r = Movie_GetHandle(m);
  EXPECT_EQ(Movie_Play(m, 1, 0), 0);
  vzplat::Clock_Advance(500 * kMs);
  Movie_Update(m, 0);
  EXPECT_EQ(r->MfCurrentFrame, 12);
  EXPECT_EQ(raw.FrameShown(Image(m)), 12);
  // Two frames ahead shows the next one; three or more jump the whole way.
  vzplat::Clock_Advance(84 * kMs);
  Movie_Update(m, 0);
  EXPECT_EQ(r->MfCurrentFrame, 13);
  vzplat::Clock_Advance(125 * kMs);
  Movie_Update(m, 0);
  EXPECT_EQ(r->MfCurrentFrame, 17);
  EXPECT_EQ(raw.FrameShown(Image(m)), 17);
  // Seeks: back by time, then past the end (refused), before the start (the start).
  EXPECT_EQ(Movie_Pause(m, 0), 0);
  EXPECT_EQ(Movie_Seek(m, 250), 0);
  EXPECT_EQ(r->MfCurrentFrame, 6);
  EXPECT_EQ(raw.FrameShown(Image(m)), 6);
  EXPECT_EQ(Movie_Tell(m), 250);
  EXPECT_EQ(Movie_Seek(m, 1000), -1);
  EXPECT_EQ(r->MfCurrentFrame, 6);
  EXPECT_EQ(Movie_Seek(m, -40), 0);
  EXPECT_EQ(raw.FrameShown(Image(m)), 0);
  // Looping wraps the due frame and reads from the start again.
  EXPECT_EQ(Movie_Play(m, 3, 0), 0);
  vzplat::Clock_Advance(1250 * kMs);
  Movie_Update(m, 0);
  EXPECT_EQ(r->MfCurrentFrame, 6);
  Movie_Update(m, 0);
  EXPECT_EQ(raw.FrameShown(Image(m)), 6);
  // Without the loop bit, the first update that finds the last frame current ends it.
  Movie_Pause(m, 0);
  Movie_Play(m, 1, 0);
  vzplat::Clock_Advance(2000 * kMs);
  Movie_Update(m, 0);
  EXPECT_EQ(r->MfCurrentFrame, 23);
  EXPECT_EQ(Movie_GetState(m), 1);
  Movie_Update(m, 0);
  EXPECT_EQ(Movie_GetState(m), 0);
  EXPECT_EQ(raw.FrameShown(Image(m)), 23);
  // Speed and volume change only fields without a sound; volume is clamped.
  EXPECT_EQ(Movie_SetPlaySpeed(m, 2.0), 0);
  EXPECT_EQ(r->MfPlaySpeed, 2.0);
  EXPECT_EQ(Movie_SetVolume(12000, m), 0);
}

// An MPEG program stream's seeks land on the frame due: a seek by time to frames of both groups of
// pictures and to the start, and a looping movie's wraps to the start and into the first group (the
// wrap itself reads nothing: the next advance shows the frame due); so too where the last pictures
// carry no time stamp of their own.
TEST_F(PlatformMovie, AProgramStreamSeeksAndWrapsToTheFrameDue) {
  for (const std::string file : {"m.mpg", "m-unstamped.mpg"}) {
    SCOPED_TRACE(file);
    RawClip raw(file + ".yuv", 160, 120, 1, 1);
    const int m = Open(MovieW(file));
    ASSERT_GE(m, 0);
    MOVIE_RECORD* r = Movie_GetHandle(m);
    ASSERT_EQ(r->MfFrameCount, 25);
    for (int frame : {13, 5, 0}) {
      EXPECT_EQ(Movie_Seek(m, 40 * frame), 0);
      EXPECT_EQ(raw.FrameShown(Image(m), frame), frame);
    }
    EXPECT_EQ(Movie_Play(m, 3, 0), 0);
    const struct {
      int ms, current, shown;
    } steps[] = {{960, 24, 24}, {40, 0, 24}, {40, 1, 1}, {920, 24, 24}, {280, 6, 24}, {40, 7, 7}};
    for (const auto& step : steps) {
      vzplat::Clock_Advance(step.ms * kMs);
      Movie_Update(m, 0);
      EXPECT_EQ(r->MfCurrentFrame, step.current);
      EXPECT_EQ(raw.FrameShown(Image(m), step.shown), step.shown);
    }
  }
}

TEST_F(PlatformMovie, TheSoundComesThroughTheMediaDecoder) {
  vzplat::AudioFormat format{2, 44100, 16, 16, false};
  vzplat::Audio_UseNullOutput(&format);
  ASSERT_EQ(Sound_Startup(), 0);
  const int m = Open(MovieW("m.mp4"));
  ASSERT_GE(m, 0);
  MOVIE_RECORD* r = Movie_GetHandle(m);
  ASSERT_NE(r->MfSound, -1);
  EXPECT_EQ(r->MfSoundFrequency, 44100);
  EXPECT_NEAR(static_cast<double>(Sound_QueryLength(r->MfSound)), 1000, 60);
  Movie_Play(m, 1, 0);
  EXPECT_EQ(Sound_IsPlaying(r->MfSound), 1);
  Movie_Pause(m, 0);
  EXPECT_EQ(Sound_IsPlaying(r->MfSound), 0);
  // A movie without sound plays silently; a Theora movie's Vorbis sound is a Sound handle as well.
  const int silent = Open(MovieW("m.mpg"));
  EXPECT_EQ(Movie_GetHandle(silent)->MfSound, -1);
  const int theora = Open(MovieW("t642.ogv"));
  ASSERT_GE(theora, 0);
  EXPECT_NE(Movie_GetHandle(theora)->SoundHandle, -1);
  EXPECT_EQ(Movie_GetHandle(theora)->SoundFrequency, 22050);
}

TEST_F(PlatformMovie, AMovieInAnArchivePlaysFromACheckedTemporaryCopy) {
  const fs::path root = fs::current_path() / "game";
  fs::create_directories(root / "Data");
  // Temporary copies go to a folder of this test's own, so that nothing else's files are counted.
  const fs::path temp = fs::current_path() / "temp";
  fs::create_directories(temp);
  const vztest::EnvSet tmpdir("TMPDIR", temp.c_str());
  File_SetUseArchive(1);
  File_SetStreamFunctionsW(nullptr);
  File_SetArchiveExtension("tavo");
  File_SetArchiveKeyString(nullptr);
  Archive_InitDirLayer();
  Archive_SetGameFolder(U16(root.string()).c_str());
  tavo::Options options;
  ASSERT_TRUE(tavo::WriteFile((root / "Data" / "Movies.tavo").string(),
                              {tavo::File("clip.mp4", vztest::ReadAll(Movie("m.mp4")))}, options));
  const std::u16string inside = U16((root / "Data" / "Movies" / "clip.mp4").string());
  const int m = Open(inside);
  ASSERT_GE(m, 0);
  MOVIE_RECORD* r = Movie_GetHandle(m);
  EXPECT_EQ(r->TempFileMade, 1);
  std::string copy;
  for (const char16_t* p = r->FilePath; *p; ++p) copy += *p == u'\\' ? '/' : static_cast<char>(*p);
  EXPECT_TRUE(fs::exists(copy)) << copy;
  EXPECT_EQ(fs::file_size(copy), fs::file_size(Movie("m.mp4")));
  RawClip raw("m.mp4.yuv", 160, 120, 1, 1);
  EXPECT_LE(raw.MaxDifference(0, Image(m)), 2);
  EXPECT_EQ(Handle_Delete(m), 0);
  EXPECT_FALSE(fs::exists(copy));
  // A copy that the disk cannot take whole is no movie: nothing opens and nothing stays behind.
  vzplat::File_SetWriteLimit(10000);
  EXPECT_EQ(Open(inside), -1);
  vzplat::File_SetWriteLimit(-1);
  EXPECT_TRUE(fs::is_empty(temp));
  Archive_EndDirLayer();
  File_SetUseArchive(0);
  File_SetStreamFunctionsW(nullptr);
}

// The bytes of a file, read through the sound reader's callbacks.
struct MemoryData {
  std::vector<uint8_t> bytes;
  size_t at = 0;
  VZPLAT_AUDIO_IO Io() {
    return {this,
            [](void* u, void* buffer, size_t n) {
              auto* m = static_cast<MemoryData*>(u);
              n = std::min(n, m->bytes.size() - m->at);
              std::memcpy(buffer, m->bytes.data() + m->at, n);
              m->at += n;
              return n;
            },
            [](void* u, int64_t offset, int origin) -> int64_t {
              auto* m = static_cast<MemoryData*>(u);
              const int64_t to = origin == SEEK_SET ? offset : origin == SEEK_CUR ? int64_t(m->at) + offset
                                                                                  : int64_t(m->bytes.size()) + offset;
              if (to < 0 || to > int64_t(m->bytes.size())) return -1;
              m->at = size_t(to);
              return to;
            },
            [](void* u) { return int64_t(static_cast<MemoryData*>(u)->at); },
            [](void* u) { return int64_t(static_cast<MemoryData*>(u)->bytes.size()); }, nullptr};
  }
};

// A movie file is read alone: one that is a playlist or a list naming other files (a stream
// anywhere on the machine; one beside it, or for the sound, read without a name, in the current
// folder) does not open, neither its picture nor its sound, while the stream it names opens as a
// movie of its own.
TEST_F(PlatformMovie, AMovieFileThatNamesAnotherFileDoesNotOpen) {
  vzplat::AudioFormat format{2, 44100, 16, 16, false};
  vzplat::Audio_UseNullOutput(&format);
  ASSERT_EQ(Sound_Startup(), 0);
  fs::create_directories("game");
  fs::copy_file(Movie("segment.ts"), "game/segment.ts", fs::copy_options::overwrite_existing);
  fs::copy_file(Movie("segment.ts"), "segment.ts", fs::copy_options::overwrite_existing);
  std::ofstream("game/playlist.mp4") << "#EXTM3U\n#EXT-X-VERSION:3\n#EXT-X-TARGETDURATION:1\n#EXT-X-MEDIA-SEQUENCE:0\n"
                                     << "#EXTINF:1.0,\n" << Movie("segment.ts") << "\n#EXT-X-ENDLIST\n";
  std::ofstream("game/list.mp4") << "ffconcat version 1.0\nfile segment.ts\n";
  for (const char* name : {"game/segment.ts", "game/playlist.mp4", "game/list.mp4"}) {
    SCOPED_TRACE(name);
    const bool alone = std::string(name) == "game/segment.ts";
    VZPLAT_MEDIA_READER* reader = VzPlat_MediaReaderOpen(name);
    EXPECT_EQ(reader != nullptr, alone);
    VzPlat_MediaReaderClose(reader);
    MemoryData data{vztest::ReadAll(name)};
    const VZPLAT_AUDIO_IO io = data.Io();
    VZPLAT_SOUND_READER* sound = VzPlat_SoundReaderOpen(&io, VZPLAT_SOUND_ANY);
    EXPECT_EQ(sound != nullptr, alone);
    VzPlat_SoundReaderClose(sound);
    const int m = Open(U16(name));
    EXPECT_EQ(m >= 0, alone);
    if (m >= 0) {
      EXPECT_EQ(Handle_Delete(m), 0);
    }
  }
}

TEST_F(PlatformMovie, RefusesWhatHasNoPictureAndLogsIt) {
  std::ofstream("noise.mp4", std::ios::binary) << std::string(3000, 'n');
  for (const std::u16string& path : {MovieW("vorbis.ogg"), std::u16string(u"noise.mp4"), std::u16string(u"absent.mp4")})
    EXPECT_EQ(Open(path), -1);
  std::ifstream log("Log.txt", std::ios::binary);
  const std::string text((std::istreambuf_iterator<char>(log)), {});
  EXPECT_NE(text.find("ムービーファイルオープン処理時にエラーが発生しました"), std::string::npos);
}

}  // namespace

namespace {

// The renderer's media-type table, written out per format for a 640 x 480 frame (top-down, so the
// RGB rows keep their order and only the YUV formats force it), then the rounding of odd widths.
TEST(MovieRenderFormat, EachFormatsRow) {
  struct Row {
    int format;
    int pitch, yuv, yw, yh, yp, uvw, uvh, uvp;
  } rows[] = {
      {MOVIE_RENDER_RGB24, 1920, 0, 0, 0, 0, 0, 0, 0},   {MOVIE_RENDER_RGB32, 2560, 0, 0, 0, 0, 0, 0, 0},
      {MOVIE_RENDER_YV12, 2560, 1, 640, 480, 640, 320, 240, 640},
      {MOVIE_RENDER_NV12, 2560, 1, 640, 480, 640, 320, 240, 640},
      {MOVIE_RENDER_YUY2, 2560, 1, 640, 480, 640, 320, 480, 640},
      {MOVIE_RENDER_UYVY, 2560, 1, 640, 480, 640, 320, 480, 640},
      {MOVIE_RENDER_YVYU, 2560, 1, 640, 480, 640, 320, 480, 640},
      {MOVIE_RENDER_NV11, 2560, 1, 640, 480, 640, 160, 480, 320},
      {MOVIE_RENDER_RGB565, 1280, 0, 0, 0, 0, 0, 0, 0}, {MOVIE_RENDER_RGB555, 1280, 0, 0, 0, 0, 0, 0, 0},
      {MOVIE_RENDER_RGB8, 640, 0, 0, 0, 0, 0, 0, 0},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.format);
    MOVIE_RENDER_LAYOUT l{};
    ASSERT_EQ(MovieRender_FormatLayout(r.format, 640, -480, 200, &l), 0);
    EXPECT_EQ(l.FrameWidth, 640);
    EXPECT_EQ(l.FrameHeight, 480);
    EXPECT_EQ(l.FramePitch, r.pitch);
    EXPECT_EQ(l.ConvertFromYuv, r.yuv);
    EXPECT_EQ(l.BottomUp, 0);
    EXPECT_EQ(l.NoPlaneBuffers, 0);
    EXPECT_EQ(l.YPlaneWidth, r.yw);
    EXPECT_EQ(l.YPlaneHeight, r.yh);
    EXPECT_EQ(l.YPlanePitch, r.yp);
    EXPECT_EQ(l.UVPlaneWidth, r.uvw);
    EXPECT_EQ(l.UVPlaneHeight, r.uvh);
    EXPECT_EQ(l.UVPlanePitch, r.uvp);
    // A positive height is bottom-up for the RGB formats; the YUV formats are never flipped, and
    // below shader version 200 they make no plane buffers.
    ASSERT_EQ(MovieRender_FormatLayout(r.format, 640, 480, 199, &l), 0);
    EXPECT_EQ(l.FrameHeight, 480);
    EXPECT_EQ(l.BottomUp, r.yuv ? 0 : 1);
    EXPECT_EQ(l.NoPlaneBuffers, r.yuv);
  }
}

// The MJPEG AVI fixture with the sizes it declares rewritten: the main header's and the video
// format's (little-endian 32 bits) when `headers`, and each frame's start-of-frame marker (big-endian
// 16 bits) when `frames`.
std::vector<uint8_t> MjpegAviOfSize(uint32_t width, uint32_t height, bool headers, bool frames) {
  std::vector<uint8_t> avi = vztest::ReadAll(Movie("mj.avi"));
  auto find = [&](const char* tag, size_t from) {
    const std::vector<uint8_t> t(tag, tag + std::strlen(tag));
    const auto at = std::search(avi.begin() + std::ptrdiff_t(from), avi.end(), t.begin(), t.end());
    return at == avi.end() ? std::string::npos : size_t(at - avi.begin());
  };
  auto put32 = [&](size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) avi[at + i] = uint8_t(v >> (8 * i));
  };
  const size_t avih = find("avih", 0), strf = find("strf", 0);
  EXPECT_NE(avih, std::string::npos);
  EXPECT_NE(strf, std::string::npos);
  if (headers && avih != std::string::npos && strf != std::string::npos) {
    put32(avih + 8 + 32, width);
    put32(avih + 8 + 36, height);
    put32(strf + 8 + 4, width);
    put32(strf + 8 + 8, height);
  }
  int markers = 0;
  for (size_t at = find("\xFF\xC0", 0); frames && at != std::string::npos; at = find("\xFF\xC0", at + 2), ++markers) {
    avi[at + 5] = uint8_t(height >> 8), avi[at + 6] = uint8_t(height);
    avi[at + 7] = uint8_t(width >> 8), avi[at + 8] = uint8_t(width);
  }
  EXPECT_TRUE(!frames || markers >= 4);
  return avi;
}

void Write(const std::string& name, const std::vector<uint8_t>& bytes) {
  std::ofstream(name, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// A movie whose video declares a picture past the movie bound (a 16000 x 16000 MJPEG AVI) is refused
// from its header before a frame is decoded, reported with its full path and size, holding nothing;
// one whose frames alone say so never yields such a frame.
TEST_F(PlatformMovie, AHugeMjpegAviIsRefusedBeforeItIsDecoded) {
  const int64_t before = DecodeShare_Used();
  Write("huge.avi", MjpegAviOfSize(16000, 16000, true, true));
  uint32_t refused[2] = {1, 1};
  EXPECT_EQ(VzPlat_MediaReaderOpen("huge.avi", refused), nullptr);
  EXPECT_EQ(refused[0], 16000u);
  EXPECT_EQ(refused[1], 16000u);
  DecodeShare_TakeRefusal();
  EXPECT_EQ(Open(u"huge.avi"), -1);
  const std::string why = DecodeShare_TakeRefusal();
  EXPECT_NE(why.find("/huge.avi is not loaded: its picture of 16000 x 16000 pixels"), std::string::npos) << why;
  EXPECT_EQ(DecodeShare_Used(), before);

  // The same file within the bound opens and decodes (the rewrite spoils nothing), and reports no
  // refusal.
  Write("small.avi", MjpegAviOfSize(64, 48, true, true));
  VZPLAT_MEDIA_READER* small = VzPlat_MediaReaderOpen("small.avi", refused);
  ASSERT_NE(small, nullptr);
  EXPECT_EQ(refused[0], 0u);
  uint32_t flags = 0;
  int64_t time = 0;
  const uint8_t* data = nullptr;
  size_t length = 0;
  EXPECT_EQ(VzPlat_MediaReaderReadSample(small, &flags, &time, &data, &length), 0);
  EXPECT_NE(data, nullptr);
  VzPlat_MediaReaderClose(small);

  // A program stream names its video only in its packets: its size, in each sequence header (12 bits
  // across, then 12 down), is measured once the search has found the stream.
  std::vector<uint8_t> mpg = vztest::ReadAll(Movie("m.mpg"));
  const uint8_t sequence[] = {0, 0, 1, 0xB3};
  int headers = 0;
  for (auto at = mpg.begin(); (at = std::search(at, mpg.end(), std::begin(sequence), std::end(sequence))) != mpg.end();
       ++headers, at += 4)
    at[4] = at[5] = at[6] = 0xFF;
  ASSERT_GT(headers, 0);
  Write("huge.mpg", mpg);
  EXPECT_EQ(VzPlat_MediaReaderOpen("huge.mpg", refused), nullptr);
  EXPECT_EQ(refused[0], 4095u);
  EXPECT_EQ(refused[1], 4095u);

  // Declared past the bound with frames that are small: refused from the declaration, before the
  // search for the stream's parameters decodes a frame and takes that size for it.
  Write("tall.avi", MjpegAviOfSize(16000, 16000, true, false));
  EXPECT_EQ(VzPlat_MediaReaderOpen("tall.avi", refused), nullptr);
  EXPECT_EQ(refused[0], 16000u);

  Write("liar.avi", MjpegAviOfSize(16000, 16000, false, true));
  if (VZPLAT_MEDIA_READER* liar = VzPlat_MediaReaderOpen("liar.avi", refused)) {
    for (int i = 0; i < 8 && VzPlat_MediaReaderReadSample(liar, &flags, &time, &data, &length) == 0 && !flags; ++i)
      EXPECT_EQ(data, nullptr);
    VzPlat_MediaReaderClose(liar);
  }
}

// What a platform movie holds (the decoder's frames, its frame image and planes) counts against the
// decode share while it is open; past what is left it is refused.
TEST_F(PlatformMovie, WhatAMovieHoldsIsChargedWhileItIsOpen) {
  const int64_t before = DecodeShare_Used();
  const int m = Open(MovieW("m.mp4"));
  ASSERT_GE(m, 0);
  // The 160 x 120 XRGB frame and both planes, and at least seventeen 4:2:0 frames of the decoder.
  const int64_t own = 640 * 120 + 160 * 180, frames = 17 * 160 * 120 * 3 / 2;
  const int64_t total = DecodeShare_Used() - before;
  EXPECT_GE(total, own + frames);
  Handle_Delete(m);
  EXPECT_EQ(DecodeShare_Used(), before);

  // A byte short of all of it: the decoder's part is taken, the movie's own frame and planes are not.
  DecodeShare_SetLimit(before + total - 1);
  DecodeShare_TakeRefusal();
  EXPECT_EQ(Open(MovieW("m.mp4")), -1);
  EXPECT_NE(DecodeShare_TakeRefusal().find("m.mp4 is not loaded: its 160 x 120 frames would hold"), std::string::npos);
  DecodeShare_SetLimit(-1);
  EXPECT_EQ(DecodeShare_Used(), before);
}

// Streams whose pictures grow on the way: a small one, then one of 256 x 144 after it. MPEG-1 and
// H.264 (on the decoder's frame threads) ask for each frame before they make it; AV1's decoder makes
// its pictures itself, so only the frames it gives out can be measured.
struct GrowingStream {
  const char* file;
  int first, all;  // the small stream's pictures, and all of them
};
const GrowingStream kGrowing[] = {{"grow.mpg", 25, 50}, {"grow-h264.mpg", 25, 50}, {"grow.obu", 10, 20}};

// The stream in the working folder, where the movie handles open it.
std::string GrowingFile(const GrowingStream& g) {
  if (std::string(g.file) != "grow.mpg") {
    Write(g.file, vztest::ReadAll(Movie(g.file)));
    return g.file;
  }
  std::vector<uint8_t> grown = vztest::ReadAll(Movie("m.mpg"));
  const std::vector<uint8_t> larger = vztest::ReadAll(Movie("m256.mpg"));
  grown.insert(grown.end(), larger.begin(), larger.end());
  Write("grow.mpg", grown);
  return "grow.mpg";
}

// What the larger frames take beyond what a reader of the 160 x 120 stream was granted: the kept,
// threads' and handed-out frames, each 4:2:0 over 64-pixel blocks, and the reader's two frames of
// three bytes a pixel.
int64_t GrowthFrom(int64_t granted) {
  constexpr int64_t kSmallFrame = 192 * 128 * 3 / 2, kLargeFrame = 256 * 192 * 3 / 2;
  const int64_t frames = (granted - 3 * 192 * 128) / kSmallFrame;
  EXPECT_EQ(frames * kSmallFrame + 3 * 192 * 128, granted);
  EXPECT_GE(frames, 18);
  return frames * kLargeFrame + 3 * 256 * 192 - granted;
}

// Granted, every picture comes, scaled into the declared one, and the larger frames are asked for
// once, for all they hold; refused, the reading ends at the first larger frame, says its size and
// asks for nothing more.
TEST(MediaReader, FramesThatGrowAreAskedForBeforeTheyAreKept) {
  struct Asked {
    bool grant = true;
    std::atomic<int> calls{0};
    std::atomic<int64_t> bytes{0};
    std::atomic<uint32_t> width{0}, height{0};
  };
  const VZPLAT_MEDIA_GROW grow = [](void* user, int64_t bytes, uint32_t width, uint32_t height) {
    Asked* a = static_cast<Asked*>(user);
    ++a->calls;
    a->bytes += bytes;
    a->width = width, a->height = height;
    return a->grant;
  };
  for (const GrowingStream& g : kGrowing)
    for (const bool grant : {true, false}) {
      SCOPED_TRACE(std::string(g.file) + (grant ? " granted" : " refused"));
      VZPLAT_MEDIA_READER* reader = VzPlat_MediaReaderOpen(GrowingFile(g).c_str());
      ASSERT_NE(reader, nullptr);
      VZPLAT_MEDIA_INFO info;
      VzPlat_MediaReaderInfo(reader, &info);
      EXPECT_EQ(info.width, 160u);
      Asked asked;
      asked.grant = grant;
      VzPlat_MediaReaderSetGrow(reader, grow, &asked);
      int pictures = 0;
      for (Sample sample; pictures < 200 && Read(reader, &sample); ++pictures)
        EXPECT_EQ(sample.data.size(), 160u * 120 * 3 / 2);
      // (A picture about the join may be lost to the decoder's order; refused, H.264's frame threads
      // lose the small pictures still in them, one a thread, as many threads as cores and one, to 16.)
      const int lost = std::string(g.file) == "grow-h264.mpg" ? std::min<int>(std::thread::hardware_concurrency() + 2, 17) : 5;
      EXPECT_TRUE(grant ? pictures >= g.all - 2 : pictures >= g.first - lost && pictures <= g.first) << pictures;
      EXPECT_EQ(asked.calls, 1);
      EXPECT_EQ(asked.width, 256u);
      EXPECT_EQ(asked.height, 144u);
      EXPECT_EQ(asked.bytes, GrowthFrom(info.heldBytes));
      uint32_t width = 0, height = 0;
      int64_t bytes = 0;
      EXPECT_EQ(VzPlat_MediaReaderGrowRefused(reader, &width, &height, &bytes), !grant);
      EXPECT_EQ(width, grant ? 0u : 256u);
      EXPECT_EQ(bytes, grant ? 0 : info.heldBytes + GrowthFrom(info.heldBytes));
      VzPlat_MediaReaderClose(reader);
    }
}

// Through the movie handles the charge follows the frames: while the movie is open it holds what the
// larger frames take, and gives it all back when it goes; past what is left the movie ends there,
// said once with its file's name. (Raw AV1 declares no length, which a movie handle needs.)
TEST_F(PlatformMovie, AMovieWhoseFramesGrowIsChargedForThem) {
  for (const GrowingStream& g : kGrowing) {
    if (std::string(g.file) == "grow.obu") continue;
    SCOPED_TRACE(g.file);
    const std::string file = GrowingFile(g);
    VZPLAT_MEDIA_READER* reader = VzPlat_MediaReaderOpen(file.c_str());
    ASSERT_NE(reader, nullptr);
    VZPLAT_MEDIA_INFO info;
    VzPlat_MediaReaderInfo(reader, &info);
    VzPlat_MediaReaderClose(reader);
    const int64_t before = DecodeShare_Used();
    int64_t opened = 0;
    for (const bool room : {true, false}) {
      SCOPED_TRACE(room);
      DecodeShare_ForgetRefusals();
      const int m = Open(U16(file));
      ASSERT_GE(m, 0);
      if (room) opened = DecodeShare_Used() - before;
      else DecodeShare_SetLimit(before + opened);  // none left for larger frames
      MOVIE_RECORD* r = Movie_GetHandle(m);
      for (int i = 0; i < 60; ++i) Movie_MFAdvanceFrames(r, 1);
      const std::string why = DecodeShare_TakeRefusal();
      if (room) {
        EXPECT_EQ(DecodeShare_Used() - before, opened + GrowthFrom(info.heldBytes));
        EXPECT_EQ(why, "");
      } else {
        EXPECT_EQ(DecodeShare_Used() - before, opened);
        EXPECT_NE(why.find(std::string(g.file) + " is not loaded: its 256 x 144 frames would hold"), std::string::npos)
            << why;
      }
      Handle_Delete(m);
      EXPECT_EQ(DecodeShare_Used(), before);
      DecodeShare_SetLimit(-1);
    }
  }
}

// A pending end stops the reader's open and its reading of frames.
TEST_F(PlatformMovie, APendingEndStopsTheReading) {
  VZPLAT_MEDIA_READER* reader = VzPlat_MediaReaderOpen(Movie("m.mp4").c_str());
  ASSERT_NE(reader, nullptr);
  vzplat::Process_SetTerminationSignalForTest(SIGTERM);
  EXPECT_EQ(VzPlat_MediaReaderOpen(Movie("m.mp4").c_str()), nullptr);
  uint32_t flags = 0;
  int64_t time = 0;
  const uint8_t* data = nullptr;
  size_t length = 0;
  EXPECT_EQ(VzPlat_MediaReaderReadSample(reader, &flags, &time, &data, &length), -1);
  vzplat::Process_SetTerminationSignalForTest(0);
  VzPlat_MediaReaderClose(reader);
}

TEST(MovieRenderFormat, OddWidthsAndRefusals) {
  struct Case {
    int format, width, pitch, uvw;
  } cases[] = {
      {MOVIE_RENDER_RGB24, 5, 16, 0},  // 3 x 5 + 3 = 18, down to 4
      {MOVIE_RENDER_RGB565, 5, 12, 0}, {MOVIE_RENDER_RGB8, 5, 8, 0}, {MOVIE_RENDER_RGB32, 5, 20, 0},
      {MOVIE_RENDER_YUY2, 5, 20, 2},   {MOVIE_RENDER_NV11, 7, 28, 1},
  };
  for (const Case& c : cases) {
    MOVIE_RENDER_LAYOUT l{};
    ASSERT_EQ(MovieRender_FormatLayout(c.format, c.width, 3, 200, &l), 0) << c.format;
    EXPECT_EQ(l.FramePitch, c.pitch) << c.format;
    EXPECT_EQ(l.UVPlaneWidth, c.uvw) << c.format;
    EXPECT_EQ(l.UVPlanePitch, 2 * c.uvw) << c.format;
  }
  MOVIE_RENDER_LAYOUT l{};
  EXPECT_EQ(MovieRender_FormatLayout(11, 640, 480, 200, &l), -1);
  EXPECT_EQ(MovieRender_FormatLayout(-1, 640, 480, 200, &l), -1);
  EXPECT_EQ(MovieRender_FormatLayout(MOVIE_RENDER_RGB32, 640, INT32_MIN, 200, &l), -1);
  EXPECT_EQ(MovieRender_FormatLayout(MOVIE_RENDER_RGB32, -640, 480, 200, &l), -1);
}

}  // namespace
