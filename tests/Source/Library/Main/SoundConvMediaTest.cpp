// The media framework's sound files through the conversion front: AAC and ALAC in M4A, WMA in ASF
// and FLAC made by ffmpeg, against ffmpeg's own decode (FLAC and ALAC to the bit); seeks inside a
// sample, the size from the duration and a duration too long to count; a read that fails once and
// one that keeps failing; what the allow-list leaves to movies; random and damaged bytes.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "VzMemory.h"
#include "VzSoundConvInternal.h"
#include "vzplat/MediaReader.h"
#include "vzplat/WinUser.h"

using namespace VuZor;

namespace {

using Bytes = std::vector<uint8_t>;

Bytes ReadFixture(const std::string& name) {
  std::ifstream in(std::string(VZ_SOUNDS) + "/" + name, std::ios::binary);
  EXPECT_TRUE(in.good()) << name;
  return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Every decoder but this stage skipped: the sound files of the allow-list.
constexpr int kOnlyMedia =
    SOUNDCONV_SKIP_WAV | SOUNDCONV_SKIP_OGG | SOUNDCONV_SKIP_OPUS | SOUNDCONV_SKIP_ACM | SOUNDCONV_SKIP_MP3;
// What the movie player passes for a movie's sound.
constexpr int kMovieSound = ~SOUNDCONV_SKIP_MF;

// A memory stream whose reads can fail: a read that reaches `failAt` hands out only the bytes
// before it, and the next read (at it) returns nothing while the stream is not at its end; once,
// or (sticky) for every read from there on.
struct FailingStream {
  MEMORY_STREAM* m;
  int64_t failAt = -1;
  bool sticky = false;
  int failures = 0;
  bool failing = false;
  static FailingStream* Of(void* data) { return static_cast<FailingStream*>(data); }
};

LOADER_STREAM_FUNCTIONS FailingFunctions() {
  LOADER_STREAM_FUNCTIONS f = *File_GetMemoryStreamFunctions();
  f.Tell = [](void* d) { return File_MemoryStreamTell(FailingStream::Of(d)->m); };
  f.Seek = [](void* d, int64_t offset, int origin) { return File_MemoryStreamSeek(FailingStream::Of(d)->m, offset, origin); };
  f.Read = [](void* buffer, size_t size, size_t count, void* d) -> size_t {
    FailingStream* s = FailingStream::Of(d);
    s->failing = false;
    const int64_t at = File_MemoryStreamTell(s->m);
    if (s->failAt >= 0 && size == 1 && at + static_cast<int64_t>(count) > s->failAt) {
      if (at < s->failAt) return File_MemoryStreamRead(buffer, 1, static_cast<size_t>(s->failAt - at), s->m);
      if (!s->sticky) s->failAt = -1;
      ++s->failures;
      s->failing = true;
      return 0;
    }
    return File_MemoryStreamRead(buffer, size, count, s->m);
  };
  f.Eof = [](void* d) { return FailingStream::Of(d)->failing ? 0 : File_MemoryStreamEof(FailingStream::Of(d)->m); };
  return f;
}

struct Conv {
  Bytes image;
  FailingStream stream{};
  SOUNDCONV c{};
  int setup = -1;
  explicit Conv(Bytes bytes, int skip = 0, int64_t failAt = -1, bool sticky = false) : image(std::move(bytes)) {
    stream.m = File_CreateMemoryStream(image.data(), static_cast<uint32_t>(image.size()));
    if (!stream.m) return;
    STREAM_SOURCE s{FailingFunctions(), &stream};
    setup = SoundConv_Setup(&c, &s, skip, 2, 0);
    stream.failAt = failAt;
    stream.sticky = sticky;
  }
  ~Conv() {
    if (setup == 0) {
      EXPECT_EQ(SoundConv_Terminate(&c), 0);
    }
    if (stream.m) File_MemoryStreamClose(stream.m);
  }
  Bytes Pull(size_t block = 4096) {
    Bytes out, buf(block);
    int n;
    while ((n = SoundConv_Run(&c, buf.data(), static_cast<int>(block))) > 0) out.insert(out.end(), buf.begin(), buf.begin() + n);
    return out;
  }
};

int MaxDifference(const Bytes& a, const Bytes& b) {
  int worst = 0;
  for (size_t i = 0; i + 1 < std::min(a.size(), b.size()); i += 2) {
    const int x = static_cast<int16_t>(a[i] | a[i + 1] << 8), y = static_cast<int16_t>(b[i] | b[i + 1] << 8);
    worst = std::max(worst, std::abs(x - y));
  }
  return worst;
}

struct Fixture {
  const char* file;
  int channels, rate, bits;
  bool exact;
};
const Fixture kFixtures[] = {
    {"aac_stereo.m4a", 2, 44100, 16, false}, {"aac_mono.m4a", 1, 22050, 16, false},
    {"wma.wma", 2, 44100, 16, false},        {"flac16.flac", 2, 44100, 16, true},
    {"flac24.flac", 2, 48000, 24, true},     {"alac.m4a", 1, 32000, 16, true},
};

Bytes Reference(const Fixture& f) { return ReadFixture(std::string(f.file) + (f.bits == 24 ? ".s24" : ".s16")); }

TEST(SoundConvMedia, FilesDecodeToFfmpegsOwnPcm) {
  for (const Fixture& f : kFixtures) {
    SCOPED_TRACE(f.file);
    Conv v(ReadFixture(f.file));
    ASSERT_EQ(v.setup, 0);
    EXPECT_EQ(v.c.Kind, SOUNDCONV_MF);
    EXPECT_EQ(v.c.Format.wFormatTag, 1);
    EXPECT_EQ(v.c.Format.nChannels, f.channels);
    EXPECT_EQ(v.c.Format.nSamplesPerSec, static_cast<uint32_t>(f.rate));
    EXPECT_EQ(v.c.Format.wBitsPerSample, f.bits);
    EXPECT_EQ(v.c.Format.nBlockAlign, f.channels * f.bits / 8);
    EXPECT_EQ(v.c.OutBufferSize % v.c.Format.nBlockAlign, 0);
    const Bytes ref = Reference(f);
    const Bytes got = v.Pull(1234);
    if (f.exact) {
      EXPECT_TRUE(got == ref) << got.size() << " " << ref.size();
    } else {
      EXPECT_EQ(got.size(), ref.size());
      EXPECT_LE(MaxDifference(got, ref), 1);
    }
    // The size comes from the duration: within a frame of what is delivered.
    const int64_t size = SoundConv_GetDestSize(&v.c);
    EXPECT_EQ(size % v.c.Format.nBlockAlign, 0);
    EXPECT_NEAR(static_cast<double>(size), static_cast<double>(got.size()), 2048.0 * v.c.Format.nBlockAlign);
    EXPECT_EQ(v.c.DataSize, size);
  }
}

TEST(SoundConvMedia, ASeekInsideASampleResumesAtTheNextOne) {
  for (const char* file : {"flac16.flac", "aac_stereo.m4a"}) {
    SCOPED_TRACE(file);
    Conv v(ReadFixture(file));
    ASSERT_EQ(v.setup, 0);
    const Bytes ref = ReadFixture(std::string(file) + ".s16");
    const int block = v.c.Format.nBlockAlign;
    const int64_t target = 5000;
    ASSERT_EQ(SoundConv_SeekSample(&v.c, target), 0);
    EXPECT_EQ(v.c.OutPosition, target * block);
    const Bytes tail = v.Pull(999);
    // The first sample that starts at or after the target: a frame boundary beyond it.
    const int64_t resumed = static_cast<int64_t>(ref.size() - tail.size()) / block;
    EXPECT_GE(resumed, target);
    EXPECT_LT(resumed, target + 4608);
    if (std::strstr(file, ".flac")) {
      EXPECT_TRUE(std::equal(tail.begin(), tail.end(), ref.begin() + resumed * block));
    } else {
      EXPECT_EQ(resumed % 1024, 0);
    }
  }
}

TEST(SoundConvMedia, AFailedReadRebuildsTheReaderWhereItStood) {
  const Bytes file = ReadFixture("long.flac"), ref = ReadFixture("long.flac.s16");
  Conv once(file, 0, static_cast<int64_t>(file.size() / 2));
  ASSERT_EQ(once.setup, 0);
  EXPECT_TRUE(once.Pull() == ref);
  EXPECT_GE(once.stream.failures, 1);
  // Reads that keep failing end the sound where they began, without hanging.
  Conv sticky(file, 0, static_cast<int64_t>(file.size() / 2), true);
  ASSERT_EQ(sticky.setup, 0);
  const Bytes part = sticky.Pull();
  EXPECT_GT(part.size(), ref.size() / 4);
  EXPECT_LT(part.size(), ref.size());
  EXPECT_TRUE(std::equal(part.begin(), part.end(), ref.begin()));
}

// A FLAC file whose header claims 2^35 samples: more bytes than the size can count.
TEST(SoundConvMedia, ADurationBeyondThirtyTwoBitsIsRefused) {
  Bytes file = ReadFixture("flac16.flac");
  ASSERT_EQ(std::memcmp(file.data(), "fLaC", 4), 0);
  // STREAMINFO: rate 20 bits, channels 3, bits 5, then 36 bits of total samples (bytes 21 to 25 of the file).
  uint8_t* info = file.data() + 8;
  const uint64_t total = uint64_t(1) << 35;
  info[13] = static_cast<uint8_t>((info[13] & 0xF0) | ((total >> 32) & 0x0F));
  info[14] = static_cast<uint8_t>(total >> 24);
  info[15] = static_cast<uint8_t>(total >> 16);
  info[16] = static_cast<uint8_t>(total >> 8);
  info[17] = static_cast<uint8_t>(total);
  Conv v(file, kOnlyMedia);
  EXPECT_EQ(v.setup, -1);
}

// A termination signal stops the reader's frame loop itself (packets are read and decoded there
// until a frame comes): the next read fails instead of reading on, and reads go on once it is gone.
TEST(SoundConvMedia, APendingEndStopsTheReadersFrameLoop) {
  struct Memory {
    Bytes bytes;
    int64_t at = 0;
  } memory{ReadFixture("long.flac")};
  VZPLAT_AUDIO_IO io{};
  io.user = &memory;
  io.read = [](void* user, void* buffer, size_t bytes) {
    auto* m = static_cast<Memory*>(user);
    const size_t n = std::min(bytes, static_cast<size_t>(static_cast<int64_t>(m->bytes.size()) - m->at));
    std::memcpy(buffer, m->bytes.data() + m->at, n);
    m->at += static_cast<int64_t>(n);
    return n;
  };
  io.seek = [](void* user, int64_t offset, int origin) -> int64_t {
    auto* m = static_cast<Memory*>(user);
    const int64_t to = origin == SEEK_SET ? offset : origin == SEEK_CUR ? m->at + offset : static_cast<int64_t>(m->bytes.size()) + offset;
    if (to < 0 || to > static_cast<int64_t>(m->bytes.size())) return -1;
    return m->at = to;
  };
  io.tell = [](void* user) { return static_cast<Memory*>(user)->at; };
  io.length = [](void* user) { return static_cast<int64_t>(static_cast<Memory*>(user)->bytes.size()); };
  VZPLAT_SOUND_READER* reader = VzPlat_SoundReaderOpen(&io, VZPLAT_SOUND_ALLOWED);
  ASSERT_NE(reader, nullptr);
  uint32_t flags = 0;
  int64_t time = 0;
  const uint8_t* data = nullptr;
  size_t length = 0;
  ASSERT_EQ(VzPlat_SoundReaderReadSample(reader, &flags, &time, &data, &length), 0);  // the frame held at the open
  vzplat::Process_SetTerminationSignalForTest(SIGTERM);
  EXPECT_EQ(VzPlat_SoundReaderReadSample(reader, &flags, &time, &data, &length), -1);
  vzplat::Process_SetTerminationSignalForTest(0);
  EXPECT_EQ(VzPlat_SoundReaderReadSample(reader, &flags, &time, &data, &length), 0);
  EXPECT_GT(length, 0u);
  VzPlat_SoundReaderClose(reader);
}

TEST(SoundConvMedia, TheAllowListLeavesOtherFormatsToMovies) {
  struct Case {
    const char* file;
    int skip;
    bool taken;
  } cases[] = {
      {"vorbis.ogg", kOnlyMedia, false}, {"mp3.mp4", kOnlyMedia, false}, {"flac16.flac", kOnlyMedia, true},
      // A movie's sound, as the movie player asks for it: whatever the file carries.
      {"vorbis.ogg", kMovieSound, true}, {"mp3.mp4", kMovieSound, true},
      {"flac16.flac", kOnlyMedia | SOUNDCONV_SKIP_MF, false},
  };
  for (const Case& k : cases) {
    Conv v(ReadFixture(k.file), k.skip);
    EXPECT_EQ(v.setup == 0, k.taken) << k.file << " " << k.skip;
    if (v.setup == 0) {
      EXPECT_EQ(v.c.Kind, SOUNDCONV_MF);
      EXPECT_FALSE(v.Pull().empty()) << k.file;
    }
  }
}

TEST(SoundConvMedia, RandomAndDamagedBytesNeverCrash) {
  std::mt19937 random(64);
  for (size_t size : {0, 1, 4, 12, 100, 1000, 4096, 65536, 300000}) {
    Bytes junk(size);
    for (auto& b : junk) b = static_cast<uint8_t>(random());
    Conv v(junk, kOnlyMedia);
    EXPECT_EQ(v.setup, -1) << size;
  }
  for (const Fixture& f : kFixtures) {
    const Bytes whole = ReadFixture(f.file);
    for (size_t cut : {whole.size() / 5, whole.size() / 2, whole.size() - 9}) {
      Bytes part(whole.begin(), whole.begin() + static_cast<long>(cut));
      for (size_t i = part.size() / 3; i < part.size(); i += 211) part[i] ^= 0x5A;
      Conv v(part, kOnlyMedia);
      if (v.setup != 0) continue;
      EXPECT_LE(v.Pull().size(), static_cast<size_t>(INT32_MAX)) << f.file;
      SoundConv_SeekSample(&v.c, 3000);
      v.Pull();
    }
  }
}

}  // namespace
