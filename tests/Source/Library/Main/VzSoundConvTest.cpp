// The conversion front: WAV files built here (every PCM and float form, RF64, odd chunks, "smpl"
// before and after the data, cut and lying files), and files made by sox, oggenc, opusenc and lame
// decoded to the PCM of the reference decoders; MP3 frame headers and counts; soft-sound resampling
// and time stretch against independent references; the 3D calculation and the volume and pan
// arithmetic as tables.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <random>
#include <iterator>
#include <string>
#include <vector>

#include "VzLog.h"
#include "VzMemory.h"
#include "VzSound.h"
#include "VzSound3D.h"
#include "VzSoundConvInternal.h"
#include "VzSoundInternal.h"
#include "vzplat/Audio.h"

using namespace VuZor;

namespace {

using Bytes = std::vector<uint8_t>;

// A missing file is recorded as a failure but does not stop the caller, which goes on with an
// empty vector.
Bytes ReadFile(const std::string& name) {
  std::ifstream in(std::string(VZ_TEST_DATA) + "/sound/" + name, std::ios::binary);
  EXPECT_TRUE(in.good()) << name;
  return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Writes the low n bytes of v, least significant first, as RIFF fields are stored: Put(w, 0x0102,
// 2) appends 02 01. At n above 8 the shift would pass the width of the value.
void Put(Bytes& w, uint64_t v, int n) {
  for (int i = 0; i < n; ++i) w.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
void Tag(Bytes& w, const char* t) { w.insert(w.end(), t, t + 4); }
// The size field holds the length of the body alone. The zero byte that rounds an odd body up to
// even is not counted in it, so a 3-byte body gives 4 + 4 + 3 + 1 = 12 bytes and still states 3.
Bytes Chunk(const char* id, const Bytes& body, bool pad = true) {
  Bytes w;
  Tag(w, id);
  Put(w, body.size(), 4);
  w.insert(w.end(), body.begin(), body.end());
  if (pad && (body.size() & 1)) w.push_back(0);
  return w;
}

// A blockAlign or avg of -1 tells FmtBody to work the field out from the others, while 0 is
// written as it stands. That lets a case damage one field and leave the rest consistent. The size
// member is the length of the chunk body, not a field inside it.
struct Fmt {
  int tag = 1, channels = 2, rate = 44100, bits = 16, blockAlign = -1;
  int64_t avg = -1;
  int size = 16;
};
// The six fixed fields take 16 bytes. A larger size is filled up with zeros, and a smaller one
// cuts fields off the end: at 14 the bits per sample are gone.
Bytes FmtBody(const Fmt& f) {
  Bytes b;
  int ba = f.blockAlign >= 0 ? f.blockAlign : f.channels * f.bits / 8;
  Put(b, f.tag, 2), Put(b, f.channels, 2), Put(b, f.rate, 4), Put(b, f.avg >= 0 ? f.avg : f.rate * ba, 4);
  Put(b, ba, 2), Put(b, f.bits, 2);
  while (static_cast<int>(b.size()) < f.size) b.push_back(0);
  b.resize(f.size);
  return b;
}
Bytes Riff(const std::vector<Bytes>& chunks, const char* id = "RIFF") {
  Bytes w;
  Tag(w, id);
  // The RIFF size does not count the id and the size field themselves but does count the four
  // letters "WAVE", hence the start at 4.
  size_t total = 4;
  for (auto& c : chunks) total += c.size();
  Put(w, total, 4);
  Tag(w, "WAVE");
  for (auto& c : chunks) w.insert(w.end(), c.begin(), c.end());
  return w;
}
// Builds a sampler chunk with one loop: the loop count is at byte 28 and the first loop's start
// and end are at bytes 44 and 48. A body under 52 bytes has no room for the end and stays all
// zero.
Bytes Smpl(uint32_t start, uint32_t end, size_t size = 60) {
  Bytes b(size, 0);
  if (size >= 52) {
    for (int i = 0; i < 4; ++i) b[44 + i] = static_cast<uint8_t>(start >> (8 * i)), b[48 + i] = static_cast<uint8_t>(end >> (8 * i));
    b[28] = 1;
  }
  return b;
}
// Since 7 is odd, all 256 byte values come before the pattern repeats, so output shifted by fewer
// than 256 bytes cannot compare equal. A shorter ramp is also a prefix of a longer one, which the
// tests on cut files rely on.
Bytes Ramp(size_t n) {
  Bytes b(n);
  for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>(i * 7 + 3);
  return b;
}

// The PCM of a reference decoder's WAV output.
Bytes DataOf(const Bytes& wav, SOUND_WAVEFORMAT* f = nullptr) {
  // The chunks start after the 12 bytes of "RIFF", the size and "WAVE".
  size_t at = 12;
  while (at + 8 <= wav.size()) {
    // The top byte is widened to unsigned before the shift, because a value of 0x80 or more would
    // otherwise be moved into the sign bit of an int.
    uint32_t size = wav[at + 4] | wav[at + 5] << 8 | wav[at + 6] << 16 | static_cast<uint32_t>(wav[at + 7]) << 24;
    if (std::memcmp(&wav[at], "fmt ", 4) == 0 && f) std::memcpy(f, &wav[at + 8], 16);
    if (std::memcmp(&wav[at], "data", 4) == 0) {
      // The stated size is limited to the bytes left in the file, so a reference whose header
      // claims too much still gives a valid range.
      size_t n = std::min<size_t>(size, wav.size() - at - 8);
      return Bytes(wav.begin() + static_cast<long>(at + 8), wav.begin() + static_cast<long>(at + 8 + n));
    }
    // An odd chunk is followed by a padding byte that its size leaves out. Without the last term
    // the walk would read each later header one byte early.
    at += 8 + size + (size & 1);
  }
  return {};
}

// One conversion over bytes in memory.
struct Conv {
  // The memory stream is made over these bytes. They are a member so that they live until the
  // destructor body has closed the stream. A Conv must not be copied, since both copies would
  // terminate the same conversion and close the same stream.
  Bytes image;
  MEMORY_STREAM* m = nullptr;
  SOUNDCONV c{};
  // The result is kept instead of checked, so that a test can expect a refusal. The destructor
  // reads it too, and terminates only a conversion that was set up.
  int setup = -1;
  explicit Conv(Bytes bytes, int skip = 0, int oggBits = 2) : image(std::move(bytes)) {
    m = File_CreateMemoryStream(image.data(), static_cast<uint32_t>(image.size()));
    STREAM_SOURCE s{*File_GetMemoryStreamFunctions(), m};
    setup = SoundConv_Setup(&c, &s, skip, oggBits, 0);
  }
  // The conversion was given the stream as its source, so it is ended first and the stream closed
  // after it.
  ~Conv() {
    if (setup == 0) {
      EXPECT_EQ(SoundConv_Terminate(&c), 0);
    }
    File_MemoryStreamClose(m);
  }
  // The decoder hands over a block that the caller owns, and it is copied and freed here. If
  // decoding fails, the pointer and size keep their starting zeros and the result is empty. Tests
  // that stream the same sound afterwards first seek back to sample 0.
  Bytes All() {
    void* data = nullptr;
    int size = 0;
    EXPECT_EQ(SoundConv_DecodeAll(&c, &data, &size), 0);
    Bytes out(static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + size);
    VZ_FREE(data);
    return out;
  }
  // Reads on from the current position until a run gives 0 or less, so the end of the sound and an
  // error look the same here. The caller has to compare the bytes or their count.
  Bytes Pull(size_t block) {
    Bytes out, buf(block);
    int n;
    while ((n = SoundConv_Run(&c, buf.data(), static_cast<int>(block))) > 0) out.insert(out.end(), buf.begin(), buf.begin() + n);
    return out;
  }
  // The return value is dropped, so a test that needs to know whether there is a loop at all calls
  // SoundConv_GetLoopArea itself.
  std::pair<int64_t, int64_t> Loop() {
    int64_t s = 0, e = 0;
    SoundConv_GetLoopArea(&c, &s, &e);
    return {s, e};
  }
};

// Turns plain int literals into the same pair type that Loop returns, so that the two can be
// compared.
std::pair<int64_t, int64_t> LoopOf(int64_t a, int64_t b) { return {a, b}; }

// With the other decoders skipped, a refusal is that of the plain WAV path. Otherwise another
// decoder could take the file: the ADPCM files further down are accepted as SOUNDCONV_WIN when
// nothing is skipped.
const int kOnlyWav = SOUNDCONV_SKIP_OGG | SOUNDCONV_SKIP_OPUS | SOUNDCONV_SKIP_ACM | SOUNDCONV_SKIP_MP3;

// The platform stage starts once and ends once a run; a second start, or an end without a start,
// is refused.
TEST(SoundConvPlatformTest, StartsAndEndsOnceARun) {
  EXPECT_EQ(SoundConv_TermPlatform(), -1);
  EXPECT_EQ(SoundConv_InitPlatform(), 0);
  EXPECT_EQ(SoundConv_InitPlatform(), -1);
  EXPECT_EQ(SoundConv_TermPlatform(), 0);
  EXPECT_EQ(SoundConv_TermPlatform(), -1);
  // The second round shows that ending the stage really returns it to the start, and it leaves the
  // stage ended for whatever test comes next.
  EXPECT_EQ(SoundConv_InitPlatform(), 0);
  EXPECT_EQ(SoundConv_TermPlatform(), 0);
}

TEST(SoundConvWavTest, IntegerFormatsPassThroughAndTheBitsOfAShortFmtComeFromTheBlockAlign) {
  struct Case {
    int channels, bits;
  } cases[] = {{1, 8}, {2, 16}, {2, 24}, {1, 16}};
  for (auto k : cases) {
    Fmt f{1, k.channels, 22050, k.bits};
    // This is 100 sample frames in each format; for two channels of 24 bits, 2 x 24 / 8 x 100 =
    // 600 bytes.
    Bytes data = Ramp(static_cast<size_t>(k.channels * k.bits / 8 * 100));
    Conv v(Riff({Chunk("fmt ", FmtBody(f)), Chunk("data", data)}), kOnlyWav);
    ASSERT_EQ(v.setup, 0) << k.bits;
    EXPECT_EQ(v.c.Format.wBitsPerSample, k.bits);
    EXPECT_EQ(v.c.Format.nAvgBytesPerSec, 22050u * k.channels * k.bits / 8);
    EXPECT_EQ(SoundConv_GetDestSize(&v.c), static_cast<int64_t>(data.size()));
    EXPECT_EQ(v.All(), data);
    EXPECT_EQ(SoundConv_SeekSample(&v.c, 0), 0);
    // Blocks of 37 frames do not divide 100, so the last pull is a short one of 26 frames and has
    // to return its real length.
    EXPECT_EQ(v.Pull(37 * static_cast<size_t>(v.c.Format.nBlockAlign)), data);
  }
  // The bits field is 0 and the block align is 4, so the width must come out as 4 x 8 / 2 channels
  // = 16. The 16-byte chunk has no cbSize field either, and that has to read as 0.
  Fmt zeroBits{1, 2, 44100, 0, 4};
  Conv v(Riff({Chunk("fmt ", FmtBody(zeroBits)), Chunk("data", Ramp(40))}), kOnlyWav);
  ASSERT_EQ(v.setup, 0);
  EXPECT_EQ(v.c.Format.wBitsPerSample, 16);
  EXPECT_EQ(v.c.Format.cbSize, 0);
}

TEST(SoundConvWavTest, FloatBecomesSixteenBitsTruncatedAndLimited) {
  float in[] = {1.0f, -1.0f, 0.5f, 2.0f, -0.99999f, 0.00002f, -3.0f, 0.25f};
  Bytes data(sizeof(in));
  std::memcpy(data.data(), in, sizeof(in));
  Conv v(Riff({Chunk("fmt ", FmtBody({3, 2, 8000, 32})), Chunk("data", data)}), kOnlyWav);
  ASSERT_EQ(v.setup, 0);
  EXPECT_EQ(v.c.Format.wFormatTag, 1);
  EXPECT_EQ(v.c.Format.wBitsPerSample, 16);
  EXPECT_EQ(v.c.Format.nBlockAlign, 4);
  // Eight floats of 4 bytes become eight samples of 2 bytes, so the size reported is that of the
  // output and not of the 32 bytes in the file.
  EXPECT_EQ(SoundConv_GetDestSize(&v.c), 16);
  Bytes out = v.All();
  ASSERT_EQ(out.size(), 16u);
  int16_t s[8];
  std::memcpy(s, out.data(), 16);
  // The scale is 32768, so 1.0 lands one above the range and is limited to 32767. Two values tell
  // truncation from rounding: -0.99999 x 32768 is about -32767.7 and gives -32767, and 0.00002 x
  // 32768 is about 0.66 and gives 0.
  int16_t want[] = {32767, -32768, 16384, 32767, -32767, 0, -32768, 8192};
  for (int i = 0; i < 8; ++i) EXPECT_EQ(s[i], want[i]) << i;
}

TEST(SoundConvWavTest, ChunksAroundTheDataAndTheLoopPoints) {
  Fmt f{1, 2, 44100, 16};
  Bytes odd = Chunk("junk", Bytes(3, 0xEE));  // padded to even
  // The length is odd and no multiple of the 4-byte frame. Only 250 whole frames, 1000 bytes, may
  // be played, while the search for "smpl" has to step over all 1001 bytes and the padding byte.
  Bytes data = Ramp(1001);
  // "smpl" after and before the data; a 59-byte body gives none.
  Conv after(Riff({Chunk("fmt ", FmtBody(f)), odd, Chunk("data", data), Chunk("smpl", Smpl(10, 200))}), kOnlyWav);
  ASSERT_EQ(after.setup, 0);
  EXPECT_EQ(after.c.DataSize, 1000);
  EXPECT_EQ(after.Loop(), LoopOf(10, 200));
  EXPECT_EQ(after.All(), Bytes(data.begin(), data.begin() + 1000));
  // The end point has its top bit set and must come back as 4294967280, not as a negative number.
  // It also lies far beyond the 100 frames of data, which shows that loop points are reported as
  // the file gives them.
  Conv before(Riff({Chunk("smpl", Smpl(5, 0xFFFFFFF0u)), Chunk("fmt ", FmtBody(f)), Chunk("data", Ramp(400))}), kOnlyWav);
  ASSERT_EQ(before.setup, 0);
  EXPECT_EQ(before.Loop(), LoopOf(5, 0xFFFFFFF0ll));
  Conv shortBody(Riff({Chunk("fmt ", FmtBody(f)), Chunk("data", Ramp(400)), Chunk("smpl", Smpl(1, 2, 59))}), kOnlyWav);
  ASSERT_EQ(shortBody.setup, 0);
  EXPECT_EQ(SoundConv_GetLoopArea(&shortBody.c, nullptr, nullptr), -1);
  // RF64: the data size comes from "ds64"; a longer fmt chunk is read by its first 18 bytes.
  Bytes ds64;
  // The fields are the RIFF size, the data size, the sample count (600 / 4 = 150) and an empty
  // table.
  Put(ds64, 0, 8), Put(ds64, 600, 8), Put(ds64, 150, 8), Put(ds64, 0, 4);
  Fmt longFmt = f;
  longFmt.size = 40;
  Bytes rf = Riff({Chunk("ds64", ds64), Chunk("fmt ", FmtBody(longFmt)), Chunk("data", Ramp(600)), Chunk("smpl", Smpl(3, 9))},
                  "RF64");
  // Counting back from the end: 68 bytes of "smpl" (60 and its header), 600 of data and the 8-byte
  // data header lead to the start of the data chunk, and 4 more to its size field.
  std::memset(&rf[rf.size() - 600 - 8 - 68 + 4], 0xFF, 4);  // the RIFF data size says "see ds64"
  Conv r64(rf, kOnlyWav);
  ASSERT_EQ(r64.setup, 0);
  EXPECT_EQ(r64.All(), Ramp(600));
  EXPECT_EQ(r64.Loop(), LoopOf(3, 9));
}

TEST(SoundConvWavTest, SeeksRunsAndTheEnd) {
  Bytes data = Ramp(400);
  Conv v(Riff({Chunk("fmt ", FmtBody({1, 2, 44100, 16})), Chunk("data", data)}), kOnlyWav);
  ASSERT_EQ(v.setup, 0);
  uint8_t buf[64];
  EXPECT_EQ(SoundConv_SeekSample(&v.c, 3), 0);  // 12 bytes away: nothing moves
  EXPECT_EQ(v.c.OutPosition, 0);
  // Four frames of 4 bytes are 16 bytes away, and this time the position follows, where the 12
  // bytes of the seek before were too few.
  EXPECT_EQ(SoundConv_SeekSample(&v.c, 4), 0);
  EXPECT_EQ(v.c.OutPosition, 16);
  ASSERT_EQ(SoundConv_Run(&v.c, buf, 8), 8);
  EXPECT_EQ(0, std::memcmp(buf, data.data() + 16, 8));
  // Of the 400 bytes, 16 were passed over by the seek and 8 were read by the run.
  EXPECT_EQ(v.Pull(64).size(), 400u - 24);
  EXPECT_EQ(SoundConv_IsEnd(&v.c), 1);
  EXPECT_EQ(SoundConv_Run(&v.c, buf, 8), 0);
  // Seeking back has to clear the end state as well as move the position, or the second pull would
  // give nothing.
  EXPECT_EQ(SoundConv_SeekSample(&v.c, 0), 0);
  EXPECT_EQ(SoundConv_IsEnd(&v.c), 0);
  EXPECT_EQ(v.Pull(64), data);
}

TEST(SoundConvWavTest, ACutFileOrALyingDataSizePlaysWhatItHolds) {
  Bytes whole = Riff({Chunk("fmt ", FmtBody({1, 2, 44100, 16})), Chunk("data", Ramp(400))});
  // The three cuts leave 399, 250 and 1 bytes of data. Rounded down to whole frames of 4 bytes
  // that is 396, 248 and 0, so a file that holds no complete frame still opens and plays as empty.
  for (size_t cut : {whole.size() - 1, whole.size() - 150, whole.size() - 399}) {
    Conv v(Bytes(whole.begin(), whole.begin() + static_cast<long>(cut)), kOnlyWav);
    ASSERT_EQ(v.setup, 0) << cut;
    size_t held = (400 - (whole.size() - cut)) / 4 * 4;
    EXPECT_EQ(SoundConv_GetDestSize(&v.c), static_cast<int64_t>(held));
    Bytes ramp = Ramp(400);
    EXPECT_EQ(v.All(), Bytes(ramp.begin(), ramp.begin() + static_cast<long>(held)));
    SoundConv_SeekSample(&v.c, 0);
    EXPECT_EQ(v.Pull(4096).size(), held);  // ends, and never loops stale bytes
  }
  Bytes lying = whole;
  // This is the third byte of the little-endian data size. 400 is 0x190, and with 0x7F here the
  // chunk claims 0x7F0190, or 8323472 bytes.
  lying[whole.size() - 400 - 2] = 0x7F;  // data claims megabytes more
  Conv v(lying, kOnlyWav);
  ASSERT_EQ(v.setup, 0);
  EXPECT_EQ(v.Pull(4096), Ramp(400));
}

TEST(SoundConvWavTest, DamagedFormatsAreRefused) {
  // Fields left at -1 follow from the others, so a case is wrong only where it says so. With zero
  // channels the block align is given as 4, since it would otherwise work out as 0 and the case
  // would repeat the one after it.
  struct Case {
    const char* what;
    Fmt f;
  } cases[] = {
      {"zero channels", {1, 0, 44100, 16, 4}},
      {"zero block align", {1, 2, 44100, 16, 0}},
      {"block align not channels x bytes", {1, 2, 44100, 16, 3}},
      {"rate 0", {1, 2, 0, 16}},
      {"rate above 384000", {1, 2, 384001, 16}},
      {"12 bits", {1, 1, 44100, 12, 2, -1, 18}},  // a 16-byte fmt takes its bits from the block align
      {"32-bit integer", {1, 1, 44100, 32}},
      {"64-bit float", {3, 1, 44100, 64}},
      {"float with zero channels", {3, 0, 44100, 32, 4}},
      {"fmt chunk of 14 bytes", {1, 2, 44100, 16, -1, -1, 14}},
      {"fmt chunk above 64 KiB", {1, 2, 44100, 16, -1, -1, 65537}},
      {"ADPCM", {2, 1, 22050, 4, 1024}},
  };
  for (auto& k : cases) {
    // Each format is followed by 64 bytes of good data, so a refusal can only come from the
    // format.
    Conv v(Riff({Chunk("fmt ", FmtBody(k.f)), Chunk("data", Ramp(64))}), kOnlyWav);
    EXPECT_EQ(v.setup, -1) << k.what;
  }
  // The average rate of the file is not trusted either way.
  for (int64_t avg : {0ll, 0xFFFFFFFFll}) {
    Conv v(Riff({Chunk("fmt ", FmtBody({3, 2, 8000, 32, -1, avg})), Chunk("data", Ramp(64))}), kOnlyWav);
    ASSERT_EQ(v.setup, 0);
    // The rate is worked out for the 16-bit output: 8000 x 2 channels x 2 bytes = 32000. The 64
    // bytes of float data halve to 32 in the same way.
    EXPECT_EQ(v.c.Format.nAvgBytesPerSec, 32000u);
    EXPECT_EQ(v.All().size(), 32u);
  }
  Conv noData(Riff({Chunk("fmt ", FmtBody({}))}), kOnlyWav);
  EXPECT_EQ(noData.setup, -1);
  // Nothing is skipped here, so each of the decoders gets to see the bytes and has to turn them
  // down.
  Conv garbage(Ramp(3000));
  EXPECT_EQ(garbage.setup, -1);
}

TEST(SoundConvFilesTest, ToolMadeFilesDecodeToTheReferenceDecodersPcm) {
  // The expected channels, rate and sample width are read from the reference file itself. The
  // oggBits argument has to match the width of that reference, which is why the case with the
  // 8-bit reference passes 1.
  struct Case {
    const char* file;
    const char* ref;
    int kind;
    int oggBits;
  } cases[] = {
      {"vorbis_loop.ogg", "ref_vorbis_loop.wav", SOUNDCONV_OGG, 2},
      {"vorbis_stereo.ogg", "ref_vorbis_stereo_u8.wav", SOUNDCONV_OGG, 1},
      {"opus.opus", "ref_opus.wav", SOUNDCONV_OPUS, 2},
      {"mp3_mpeg1_cbr_id3v23.mp3", "ref_mp3_mpeg1_cbr_id3v23.wav", SOUNDCONV_WIN, 2},
      {"mp3_mpeg2_vbr_id3v1.mp3", "ref_mp3_mpeg2_vbr_id3v1.wav", SOUNDCONV_WIN, 2},
      {"mp3_mpeg25_cbr.mp3", "ref_mp3_mpeg25_cbr.wav", SOUNDCONV_WIN, 2},
      {"adpcm_ima.wav", "ref_adpcm_ima.wav", SOUNDCONV_WIN, 2},
      {"adpcm_ms.wav", "ref_adpcm_ms.wav", SOUNDCONV_WIN, 2},
  };
  for (auto& k : cases) {
    SOUND_WAVEFORMAT want{};
    Bytes ref = DataOf(ReadFile(k.ref), &want);
    Conv v(ReadFile(k.file), 0, k.oggBits);
    ASSERT_EQ(v.setup, 0) << k.file;
    EXPECT_EQ(v.c.Kind, k.kind) << k.file;
    EXPECT_EQ(v.c.Format.nChannels, want.nChannels) << k.file;
    EXPECT_EQ(v.c.Format.nSamplesPerSec, want.nSamplesPerSec) << k.file;
    EXPECT_EQ(v.c.Format.wBitsPerSample, want.wBitsPerSample) << k.file;
    // MP3 lengths are counted by the frame scan, which also counts a leading information frame.
    if (std::strstr(k.file, ".mp3"))
      EXPECT_GE(SoundConv_GetDestSize(&v.c), static_cast<int64_t>(ref.size())) << k.file;
    else
      EXPECT_EQ(SoundConv_GetDestSize(&v.c), static_cast<int64_t>(ref.size())) << k.file;
    EXPECT_TRUE(v.All() == ref) << k.file;
    // Streamed in odd blocks, and again after a seek back to the start.
    SoundConv_SeekSample(&v.c, 0);
    EXPECT_TRUE(v.Pull(1234) == ref) << k.file;
    // The middle is counted in sample frames and turned into a byte offset for the comparison. The
    // tail has to match to the byte, so a seek in a compressed file must land on the exact sample
    // and not on the nearest packet or frame.
    int64_t mid = static_cast<int64_t>(ref.size() / v.c.Format.nBlockAlign / 2);
    SoundConv_SeekSample(&v.c, mid);
    Bytes tail = v.Pull(999);
    EXPECT_TRUE(tail == Bytes(ref.begin() + mid * v.c.Format.nBlockAlign, ref.end())) << k.file;
    // Sample numbers far past any sound, whose byte offsets would not fit: nothing comes.
    EXPECT_EQ(SoundConv_SeekSample(&v.c, INT64_MAX), 0) << k.file;
    EXPECT_TRUE(v.Pull(999).empty()) << k.file;
    EXPECT_EQ(SoundConv_SetLoopStartPos(&v.c, INT64_MAX), 0);
  }
}

TEST(SoundConvFilesTest, OggLoopComments) {
  // The two -1 values are what a file without a usable loop gives. In the last case the end is
  // INT64_MAX, only 807 past the start, so an end worked out by adding to such a start must not
  // wrap to a negative number.
  struct Case {
    const char* file;
    int64_t start, end;
  } cases[] = {
      {"vorbis_loop.ogg", 1000, 3000}, {"vc_start.ogg", 500, 5512}, {"vc_length.ogg", 0, 1000},
      {"vc_lower.ogg", 0, 100},        {"vc_zero.ogg", -1, -1},     {"vc_twice.ogg", 200, 250},
      {"vc_huge.ogg", 9223372036854775000, INT64_MAX},
  };
  for (auto& k : cases) {
    Conv v(ReadFile(k.file));
    ASSERT_EQ(v.setup, 0) << k.file;
    EXPECT_EQ(v.Loop(), std::make_pair(k.start, k.end)) << k.file;
  }
  Conv opus(ReadFile("opus.opus"));
  EXPECT_EQ(SoundConv_GetLoopArea(&opus.c, nullptr, nullptr), -1);
}

TEST(SoundConvMp3Test, FrameHeaders) {
  // Result -2 means that the bytes are no frame sync: 11 set bits are needed, and 0xFE or 0xDB
  // breaks them. Result -1 means a sync followed by a reserved or unusable field. Sizes are
  // rounded down: 144 x 128000 / 44100 = 417.9 gives 417, and the padding bit adds one. Layer III
  // of MPEG-2 and 2.5 uses 72 in place of 144.
  struct Case {
    uint8_t h[4];
    int result, size, samples, rate, channels;
  } cases[] = {
      {{0xFF, 0xFB, 0x90, 0x00}, 0, 417, 1152, 44100, 2},  // MPEG-1 III 128k 44.1k
      {{0xFF, 0xFB, 0x92, 0xC0}, 0, 418, 1152, 44100, 1},  // padded, single channel
      {{0xFF, 0xF3, 0x80, 0x00}, 0, 208, 576, 22050, 2},   // MPEG-2 III 64k 22.05k
      {{0xFF, 0xE3, 0x80, 0x00}, 0, 417, 576, 11025, 2},   // MPEG 2.5 III 64k 11.025k
      {{0xFF, 0xFF, 0x90, 0x00}, 0, 312, 384, 44100, 2},   // MPEG-1 I 288k: (12000x288/44100)x4
      {{0xFF, 0xFD, 0x90, 0x00}, 0, 522, 1152, 44100, 2},  // MPEG-1 II 160k
      {{0xFF, 0xEB, 0x90, 0x00}, -1, 0, 0, 0, 0},          // reserved version
      {{0xFF, 0xF9, 0x90, 0x00}, -1, 0, 0, 0, 0},          // reserved layer
      {{0xFF, 0xFB, 0xF0, 0x00}, -1, 0, 0, 0, 0},          // bitrate index 15
      {{0xFF, 0xFB, 0x9C, 0x00}, -1, 0, 0, 0, 0},          // rate index 3
      {{0xFE, 0xFB, 0x90, 0x00}, -2, 0, 0, 0, 0},
      {{0xFF, 0xDB, 0x90, 0x00}, -2, 0, 0, 0, 0},
  };
  for (auto& k : cases) {
    MP3_FRAME_INFO f{};
    ASSERT_EQ(SoundConv_ParseMP3FrameHeader(k.h, &f), k.result) << int(k.h[1]) << " " << int(k.h[2]);
    // A refused header promises nothing about the other fields, so the zeros in those rows are not
    // compared.
    if (k.result) continue;
    EXPECT_EQ(f.FrameSize, k.size);
    EXPECT_EQ(f.SamplesPerFrame, k.samples);
    EXPECT_EQ(f.SampleRate, k.rate);
    EXPECT_EQ(f.Channels, k.channels);
  }
}

// A frame with an MPEG-1 layer III header and an empty body. The size must be the one h2 implies,
// or the next header would not lie where the scan looks for it: 0x90 goes with 417, 0x94 with 144
// x 128000 / 48000 = 384, and 0x10 with 104.
Bytes Frame(uint8_t h2, int size) {
  Bytes f(static_cast<size_t>(size), 0);
  f[0] = 0xFF, f[1] = 0xFB, f[2] = h2, f[3] = 0x00;
  return f;
}

TEST(SoundConvMp3Test, TagsAreSkippedAndFramesCountedAsTheScanCountsThem) {
  Bytes plain = ReadFile("mp3_mpeg25_cbr.mp3");
  Conv base(plain);
  ASSERT_EQ(base.setup, 0);
  Bytes pcm = base.All();
  // ID3v2.4 with a footer: the audio starts 10 bytes after it.
  Bytes tagged = {'I', 'D', '3', 4, 0, 0x10, 0, 0, 0, 20};
  tagged.insert(tagged.end(), 20, 0xFF);  // tag bytes that look like frame syncs
  // The footer repeats the header with its letters reversed. The size of 20 stated in both counts
  // the tag bytes alone.
  Bytes footer = {'3', 'D', 'I', 4, 0, 0x10, 0, 0, 0, 20};
  tagged.insert(tagged.end(), footer.begin(), footer.end());
  tagged.insert(tagged.end(), plain.begin(), plain.end());
  Conv v24(tagged);
  ASSERT_EQ(v24.setup, 0);
  // The header, the tag bytes and the footer add up to 10 + 20 + 10.
  EXPECT_EQ(v24.c.DataStart, 40);
  EXPECT_TRUE(v24.All() == pcm);
  // Frames counted: 44.1k frames then 48k frames; pass 1 starts at the first 48k frame and
  // fails at the next 44.1k one.
  Bytes frames;
  for (int i = 0; i < 3; ++i) {
    Bytes a = Frame(0x90, 417);
    frames.insert(frames.end(), a.begin(), a.end());
  }
  Conv counted(frames, SOUNDCONV_SKIP_ACM);
  ASSERT_EQ(counted.setup, 0);
  EXPECT_EQ(SoundConv_GetDestSize(&counted.c), 3 * 1152 * 4);
  Bytes mixed;
  // Even frames are 44.1k and odd ones 48k, so no two neighbours agree on the rate.
  for (int i = 0; i < 4; ++i) {
    Bytes a = Frame(i % 2 ? 0x94 : 0x90, i % 2 ? 384 : 417);
    mixed.insert(mixed.end(), a.begin(), a.end());
  }
  Conv alternating(mixed);
  EXPECT_EQ(alternating.setup, -1);
  // Bytes after the last frame without a frame sync: the stream's end meets the first pass, which
  // ends the scan; the second pass never runs, so its checks never refuse, and the first frame
  // found starts the data.
  mixed.insert(mixed.end(), 50, 0x11);
  Conv ended(mixed, SOUNDCONV_SKIP_ACM);
  ASSERT_EQ(ended.setup, 0);
  EXPECT_EQ(ended.c.DataStart, 0);
  EXPECT_EQ(ended.c.Format.nSamplesPerSec, 44100u);
  // All four frames are counted at 1152 samples of 4 bytes, although two of them have another rate
  // than the format, which comes from the first frame.
  EXPECT_EQ(SoundConv_GetDestSize(&ended.c), 4 * 1152 * 4);
  // A 128-byte file gets no "TAG" test; one of 129 bytes does.
  Bytes tiny(Frame(0x10, 104));  // MPEG-1 III 32k: 104 bytes
  // The frame takes 104 bytes and 24 zeros bring the file to exactly 128. The zeros hold no sync,
  // so a single frame is counted.
  tiny.resize(128, 0);
  std::memcpy(&tiny[0] + 0, "\xFF\xFB\x10\x00", 4);
  Conv t128(tiny, SOUNDCONV_SKIP_ACM);
  ASSERT_EQ(t128.setup, 0);
  EXPECT_EQ(SoundConv_GetDestSize(&t128.c), 1152 * 4);
}

TEST(SoundConvAdpcmTest, BextBeforeFmtIsTakenAndListBeforeFmtIsNot) {
  Bytes ima = ReadFile("adpcm_ima.wav");
  Bytes ref = DataOf(ReadFile("ref_adpcm_ima.wav"));
  // Puts a chunk of 18 bytes, header included, between "WAVE" and the chunks of the file. The RIFF
  // size is left as it was and is then 18 too small, which the accepted "bext" case shows to be
  // tolerated. The MP3 decoder is skipped in both cases so that the frame scan cannot take the
  // file instead.
  auto withFirst = [&](const char* id) {
    Bytes w(ima.begin(), ima.begin() + 12);
    Bytes c = Chunk(id, Bytes(10, 'x'));
    w.insert(w.end(), c.begin(), c.end());
    w.insert(w.end(), ima.begin() + 12, ima.end());
    return w;
  };
  Conv bext(withFirst("bext"), SOUNDCONV_SKIP_MP3);
  ASSERT_EQ(bext.setup, 0);
  EXPECT_TRUE(bext.All() == ref);
  Conv list(withFirst("LIST"), SOUNDCONV_SKIP_MP3);
  EXPECT_EQ(list.setup, -1);
}

TEST(SoundConvTest, DamagedToolFilesNeverCrashAndHandOutNoMoreThanTheyClaim) {
  const char* files[] = {"vorbis_loop.ogg", "opus.opus", "mp3_mpeg1_cbr_id3v23.mp3", "adpcm_ms.wav"};
  for (const char* name : files) {
    Bytes whole = ReadFile(name);
    for (size_t cut : {whole.size() / 3, whole.size() / 2, whole.size() - 7}) {
      Bytes part(whole.begin(), whole.begin() + static_cast<long>(cut));
      // A nonzero mask always changes the byte, so each file is both cut short and damaged in the
      // middle.
      part[part.size() / 2] ^= 0x5A;
      Conv v(part);
      // A refusal is a good answer to a damaged file. If it is accepted, decoding must still
      // succeed and stay within the size claimed beforehand.
      if (v.setup != 0) continue;
      int64_t claimed = SoundConv_GetDestSize(&v.c);
      Bytes all = v.All();
      EXPECT_LE(static_cast<int64_t>(all.size()), claimed) << name;
    }
  }
}

// ---- Soft sounds ---------------------------------------------------------------------------------

class SoftSoundTest : public ::testing::Test {
 protected:
  // The null output has to be chosen before the sound system starts, so that no audio device is
  // needed, and TearDown undoes the two in reverse order. If the start fails, the test body is
  // skipped but TearDown still runs.
  void SetUp() override {
    vzplat::AudioFormat format{2, 44100, 16, 16, false};
    Log_SetLogDisabled(0);
    vzplat::Audio_UseNullOutput(&format);
    ASSERT_EQ(Sound_Startup(), 0);
  }
  void TearDown() override {
    EXPECT_EQ(Sound_Shutdown(), 0);
    vzplat::Audio_UseNullOutput(nullptr);
  }
};

// The resampler's steps written out again from their description, in plain arithmetic.
std::vector<float> ReferenceResample(const std::vector<float>& in, int64_t d) {
  // Output sample k lies at source position k x s / d. The whole part is i, and f is the remainder
  // in steps of 1/128. With s = 1000, d = 2000 and k = 3, i is 1 and f is 1000 x 128 / 2000 = 64,
  // half a sample.
  int64_t s = static_cast<int64_t>(in.size());
  // A sine table of 65536 steps a turn, scaled to 16384 and cut to whole numbers. The cut is part
  // of the expected result.
  auto table = [](int64_t n) { return static_cast<int>(16384.0f * std::sin(2.0f * 3.14159265358979f * static_cast<float>(n) / 65536.0f)); };
  std::vector<float> out(static_cast<size_t>(d), 0.0f);
  for (int64_t k = 0; k < d; ++k) {
    int64_t i = k * s / d, r = k * s % d;
    int64_t f = r * 128 / d;
    // Up to 64 source samples on either side count, kept within the source. When the position
    // falls between two samples the lower bound moves up by one, because i - 64 would then be more
    // than 64 away.
    for (int64_t u = std::max<int64_t>((r > 0 ? i + 1 : i) - 64, 0); u <= std::min<int64_t>(i + 64, s - 1); ++u) {
      int64_t dist = (i - u) * 128 + f;
      // The distance is in 1/128 samples, so 128 x 256 is half a turn of the table, and 402 stands
      // for 128 times pi. Zero distance gets the peak directly, as the formula would divide by
      // zero. The double remainder makes a negative index positive: -256 becomes 65280.
      int64_t sinc = dist == 0 ? 16384 : table(((dist * 256) % 65536 + 65536) % 65536) * 16384 / (dist * 402);
      // A raised cosine: the offset of 16384 is a quarter turn and makes the sine a cosine. The
      // weight is 16384 at the centre and falls to about 8242, roughly half, at 64 samples. It
      // does not reach zero there.
      int64_t w = table(((dist * 65536 / 32896 + 16384) % 65536 + 65536) % 65536) * 8192 / 16384 + 8192;
      out[static_cast<size_t>(k)] += static_cast<float>(w * sinc / 16384) * in[static_cast<size_t>(u)] * (1.0f / 16384.0f);
    }
  }
  return out;
}

TEST_F(SoftSoundTest, ResamplingMatchesTheReferenceAndChangesThePeriod) {
  const int n = 1000;
  int src = Sound_MakeSoftSoundWave(1, 32, 44100, n, 1);
  float* x = static_cast<float*>(Sound_GetSoftSoundData(src));
  std::vector<float> in(n);
  for (int i = 0; i < n; ++i) in[static_cast<size_t>(i)] = x[i] = static_cast<float>(0.5 * std::sin(2 * M_PI * i / 50.0));
  for (int d : {2000, 500, 1333}) {
    int dst = Sound_MakeSoftSoundWave(1, 32, 44100, d, 1);
    ASSERT_EQ(Sound_ResampleSoftSound(src, dst), 0);
    const float* y = static_cast<const float*>(Sound_GetSoftSoundData(dst));
    std::vector<float> want = ReferenceResample(in, d);
    for (int k = 0; k < d; ++k) ASSERT_NEAR(y[k], want[static_cast<size_t>(k)], 1e-5) << d << " " << k;
    // Away from the ends, the sine keeps its shape at the new period.
    double period = 50.0 * d / n;
    // Only the middle half is compared with an ideal sine, because near the ends the filter lacks
    // source samples on one side. For 2000 samples the period of 50 becomes 50 x 2000 / 1000 =
    // 100.
    for (int k = d / 4; k < 3 * d / 4; k += 7)
      EXPECT_NEAR(y[k], 0.5 * std::sin(2 * M_PI * k / period), 0.02) << d << " " << k;
    Sound_DeleteSoftSound(dst);
  }
  int same = Sound_MakeSoftSoundWave(1, 32, 44100, n, 1);
  EXPECT_EQ(Sound_ResampleSoftSound(src, same), -1);  // equal lengths
  int other = Sound_MakeSoftSoundWave(2, 32, 44100, 10, 1);
  EXPECT_EQ(Sound_ResampleSoftSound(src, other), -1);  // formats differ
  // 16-bit through float.
  int i16 = Sound_MakeSoftSoundWave(1, 16, 44100, n, 0), o16 = Sound_MakeSoftSoundWave(1, 16, 44100, 2000, 0);
  auto* p = static_cast<int16_t*>(Sound_GetSoftSoundData(i16));
  for (int i = 0; i < n; ++i) p[i] = static_cast<int16_t>(in[static_cast<size_t>(i)] * 32768);
  ASSERT_EQ(Sound_ResampleSoftSound(i16, o16), 0);
  auto* q = static_cast<int16_t*>(Sound_GetSoftSoundData(o16));
  std::vector<float> want = ReferenceResample(in, 2000);
  // The source samples were cut to 16 bits before resampling and the results are cut again, so the
  // tolerance is far wider than for floats: 40 of 32768 is about 0.0012.
  for (int k = 0; k < 2000; ++k) ASSERT_NEAR(q[k], want[static_cast<size_t>(k)] * 32768, 40) << k;
}

TEST_F(SoftSoundTest, TimeStretchKeepsThePeriodAndFollowsTheRatio) {
  struct Case {
    int64_t s, d;
  } cases[] = {{88200, 58800}, {66150, 88200}, {8000, 7990}};
  for (auto k : cases) {
    int src = Sound_MakeSoftSoundWave(1, 16, 44100, k.s, 0), dst = Sound_MakeSoftSoundWave(1, 16, 44100, k.d, 0);
    auto* x = static_cast<int16_t*>(Sound_GetSoftSoundData(src));
    // A period of 400 samples is about 9 ms at 44100 Hz. It lies inside the 5 to 20 ms in which
    // the stretch looks for a repeat, so whole periods can be dropped or added.
    for (int64_t i = 0; i < k.s; ++i) x[i] = static_cast<int16_t>(12000 * std::sin(2 * M_PI * static_cast<double>(i) / 400.0));
    ASSERT_EQ(Sound_TimeStretchSoftSound(src, dst), 0);
    auto* y = static_cast<int16_t*>(Sound_GetSoftSoundData(dst));
    // The pitch stays: upward zero crossings still come every 400 samples or so.
    int64_t first = -1, last = -1, count = 0;
    // The outer 1000 samples are left out, since the end may be padded or broken off within a
    // cycle.
    for (int64_t i = 1000; i < k.d - 1000; ++i)
      if (y[i - 1] < 0 && y[i] >= 0) {
        if (first < 0) first = i;
        last = i, ++count;
      }
    // This has to stop the test on failure, because the average below divides by count - 1.
    ASSERT_GT(count, 2) << k.d;
    EXPECT_NEAR(static_cast<double>(last - first) / static_cast<double>(count - 1), 400.0, 8.0) << k.s << " -> " << k.d;
    Sound_DeleteSoftSound(src);
    Sound_DeleteSoftSound(dst);
  }
  // 8-bit silence pads a destination the source cannot fill; 24 bits are left alone.
  int s8 = Sound_MakeSoftSoundWave(1, 8, 8000, 100, 0), d8 = Sound_MakeSoftSoundWave(1, 8, 8000, 5000, 0);
  // Unsigned 8-bit sound is centred on 128, so both the stretched part and the padding have to
  // hold 128 and not 0.
  std::memset(Sound_GetSoftSoundData(s8), 128, 100);
  ASSERT_EQ(Sound_TimeStretchSoftSound(s8, d8), 0);
  auto* z = static_cast<uint8_t*>(Sound_GetSoftSoundData(d8));
  for (int i = 0; i < 5000; ++i) ASSERT_EQ(z[i], 128) << i;
  // A rate too low for a 5 ms period still ends.
  int low = Sound_MakeSoftSoundWave(1, 16, 100, 300, 0), lowOut = Sound_MakeSoftSoundWave(1, 16, 100, 200, 0);
  EXPECT_EQ(Sound_TimeStretchSoftSound(low, lowOut), 0);
}

// The time stretch written out again from its description: every read and write checked, one
// sample type at a time through its three terms.
template <class T, class Sum>
std::vector<T> ReferenceStretch(const std::vector<T>& in, int ch, int64_t d, int rate, T silence,
                                Sum (*term)(T, T), T (*fade)(T, T, int64_t, int64_t)) {
  const int64_t s = static_cast<int64_t>(in.size()) / ch;
  std::vector<T> out(static_cast<size_t>(d * ch), T{});
  // Reading past the source gives silence, which is 128 for 8 bits, and put drops writes past the
  // destination. The loops below can therefore run over both ends without checks of their own.
  auto get = [&](int64_t x, int c) { return x < s ? in[static_cast<size_t>(x * ch + c)] : silence; };
  auto put = [&](int64_t w, int c, T v) {
    if (w < d) out[static_cast<size_t>(w * ch + c)] = v;
  };
  // The ratio of the lengths in 1/512: 88200 to 58800 gives 768, and 66150 to 88200 gives 384. The
  // lengths must differ, because an equal pair would count as expansion and divide by 512 - a = 0
  // further down.
  const int64_t a = static_cast<int64_t>(static_cast<double>(s) / static_cast<double>(d) * 512);
  // At 44100 Hz the lags run from 220 to 882 and the window is 441 samples. At 100 Hz the 5 ms
  // come to half a sample, so the lower limit of 1 matters: with a lag of 0 neither position would
  // move and the loop would not end.
  const int64_t lmin = std::max<int64_t>(1, static_cast<int64_t>(rate * 0.005));
  const int64_t lmax = std::max(lmin, static_cast<int64_t>(rate * 0.02));
  const int64_t window = std::max<int64_t>(1, static_cast<int64_t>(rate * 0.01));
  const bool compress = d < s;
  // Lengths that are almost equal round to a ratio of exactly 1: 8000 / 7990 x 512 is 512.6 and
  // becomes 512. The formula for n would then divide by zero, so the source is copied and its last
  // samples are left out.
  if (compress && a == 512) {
    for (int64_t w = 0; w < d; ++w)
      for (int c = 0; c < ch; ++c) put(w, c, get(w, c));
    return out;
  }
  // The positions x and w count sample frames in the source and the destination. When neither copy
  // branch below is taken, n keeps its value from the cycle before, or 0 in the first, and the
  // step at the end of the loop still uses it.
  int64_t x = 0, w = 0, n = 0;
  while (x < s) {
    int64_t l = lmin;
    Sum best = 0;
    // Finds the lag at which the sound best matches itself. Only the first channel is measured, so
    // that all channels are cut at the same place and stay in step. If no sum is positive, as in
    // silence, the shortest lag stays; among equal sums the smaller lag wins.
    for (int64_t k = lmin; k <= lmax; ++k) {
      Sum sum = 0;
      for (int64_t j = 0; j < window; ++j) sum += term(get(x + j, 0), get(x + k + j, 0));
      if (sum > best) best = sum, l = k;
    }
    // Compressing blends two neighbouring stretches of l samples into one, starting as the first
    // and ending as the second. Expanding writes the first stretch unchanged, then one that starts
    // as the second and ends as the first, so that the source can go on from x + l without a jump.
    for (int64_t j = 0; j < l; ++j) {
      for (int c = 0; c < ch; ++c) {
        if (compress) {
          put(w + j, c, fade(get(x + j, c), get(x + l + j, c), j, l));
        } else {
          put(w + j, c, get(x + j, c));
          put(w + l + j, c, fade(get(x + l + j, c), get(x + j, c), j, l));
        }
      }
    }
    if (compress && w + l < d && x + 2 * l < s) {
      // The cycle uses l + n source samples for n output samples, so n is l x 512 / (a - 512),
      // rounded. With a = 768 and l = 400 it is 800: 1200 samples in and 800 out, a ratio of 1.5.
      // Above a ratio of 2, n is smaller than l, so m is negative, nothing is copied, and the next
      // cycle writes over the rest of the blend.
      n = ((l * 262144) / (a - 512) + 256) / 512;
      int64_t m = n - l;
      // Both limits shorten the plain copy and n together, because n also decides how far the
      // positions move.
      if (x + 2 * l + m > s) m = s - x - 2 * l, n = m + l;
      if (w + l + m > d) m = d - w - l, n = d - w;
      for (int64_t q = 0; q < m; ++q)
        for (int c = 0; c < ch; ++c) put(w + l + q, c, get(x + 2 * l + q, c));
    } else if (!compress && w + 2 * l < d && x + l < s) {
      // Here n source samples make l + n output samples. With a = 384 and l = 400, n is 1200, so
      // 1200 samples become 1600 and the ratio is 0.75.
      n = ((a * l * 512) / (512 - a) + 256) / 512;
      int64_t m = n - l;
      if (x + n > s) n = s - x, m = n - l;
      if (w + 2 * l + m > d) m = d - w - 2 * l, n = m + l;
      for (int64_t q = 0; q < m; ++q)
        for (int c = 0; c < ch; ++c) put(w + 2 * l + q, c, get(x + l + q, c));
    }
    x += compress ? l + n : n;
    w += compress ? n : l + n;
    if (w >= d) return out;
  }
  // Reached when the source runs out first; the rest of the destination is silence.
  for (; w < d; ++w)
    for (int c = 0; c < ch; ++c) put(w, c, silence);
  return out;
}

// Every sample type and channel count, compressed and expanded, against the reference sample for
// sample; the sources are a sine of a 9 ms period under noise, so the lags vary from cycle to cycle.
TEST_F(SoftSoundTest, TimeStretchMatchesTheReference) {
  struct Case {
    int bits, ch, rate;
    int64_t s, d;
  } cases[] = {{16, 1, 44100, 22050, 14700}, {16, 1, 44100, 16000, 21000}, {16, 2, 16000, 12000, 8400},
               {16, 2, 16000, 8000, 10400},  {16, 1, 44100, 8000, 7990},   {8, 1, 11025, 8000, 5200},
               {8, 2, 11025, 4000, 6500},    {32, 1, 16000, 12000, 16000}, {32, 2, 16000, 12000, 7000},
               {16, 1, 100, 300, 200},       {16, 1, 8000, 400, 9000},     {8, 1, 8000, 2000, 1999},
               {16, 1, 16000, 20000, 300}};
  // The seed is fixed and this generator's sequence is set by the standard, so the noise is the
  // same in every run.
  std::mt19937 rng(134);
  for (const Case& k : cases) {
    const int tag = k.bits == 32 ? 1 : 0;
    int src = Sound_MakeSoftSoundWave(k.ch, k.bits, k.rate, k.s, tag);
    int dst = Sound_MakeSoftSoundWave(k.ch, k.bits, k.rate, k.d, tag);
    ASSERT_GE(src, 0);
    ASSERT_GE(dst, 0);
    // The sine reaches 0.6 and the noise 0.3, so the sum stays within 0.9. That keeps the scaled
    // samples in range: up to 27000 in 16 bits, and from 20 to 236 in 8 bits. The channels differ
    // in phase, so a mix-up between them would show.
    std::vector<double> wave(static_cast<size_t>(k.s * k.ch));
    for (size_t i = 0; i < wave.size(); ++i)
      wave[i] = 0.6 * std::sin(2 * M_PI * static_cast<double>(i / k.ch) / (k.rate * 0.009) + (i % k.ch)) +
                0.3 * (static_cast<double>(rng() % 2001) / 1000.0 - 1.0);
    std::string what = std::to_string(k.bits) + " bits, " + std::to_string(k.ch) + " channels, " +
                       std::to_string(k.s) + " -> " + std::to_string(k.d);
    void* sp = Sound_GetSoftSoundData(src);
    const void* dp = Sound_GetSoftSoundData(dst);
    if (k.bits == 16) {
      std::vector<int16_t> in(wave.size());
      for (size_t i = 0; i < in.size(); ++i) in[i] = static_cast<int16_t>(wave[i] * 30000);
      std::memcpy(sp, in.data(), in.size() * 2);
      ASSERT_EQ(Sound_TimeStretchSoftSound(src, dst), 0);
      // Each product is divided by 32768 before it is added. The sum over a window of 441 samples
      // then stays near 14 million, where undivided products would overflow 32 bits.
      auto want = ReferenceStretch<int16_t, int32_t>(
          in, k.ch, k.d, k.rate, 0, [](int16_t a, int16_t b) { return static_cast<int32_t>(a) * b / 32768; },
          [](int16_t a, int16_t b, int64_t j, int64_t l) { return static_cast<int16_t>(((l - j) * a + j * b) / l); });
      ASSERT_EQ(0, std::memcmp(dp, want.data(), want.size() * 2)) << what;
    } else if (k.bits == 8) {
      std::vector<uint8_t> in(wave.size());
      for (size_t i = 0; i < in.size(); ++i) in[i] = static_cast<uint8_t>(128 + wave[i] * 120);
      std::memcpy(sp, in.data(), in.size());
      ASSERT_EQ(Sound_TimeStretchSoftSound(src, dst), 0);
      // The centre of 128 is taken off for the comparison, or silence would look like a strong
      // match. The fade can use the raw values, because its two weights add up to l and keep the
      // centre in place.
      auto want = ReferenceStretch<uint8_t, int32_t>(
          in, k.ch, k.d, k.rate, 128, [](uint8_t a, uint8_t b) { return (a - 128) * (b - 128) / 128; },
          [](uint8_t a, uint8_t b, int64_t j, int64_t l) { return static_cast<uint8_t>(((l - j) * a + j * b) / l); });
      ASSERT_EQ(0, std::memcmp(dp, want.data(), want.size())) << what;
    } else {
      std::vector<float> in(wave.size());
      for (size_t i = 0; i < in.size(); ++i) in[i] = static_cast<float>(wave[i]);
      std::memcpy(sp, in.data(), in.size() * 4);
      ASSERT_EQ(Sound_TimeStretchSoftSound(src, dst), 0);
      auto want = ReferenceStretch<float, float>(
          in, k.ch, k.d, k.rate, 0.0f, [](float a, float b) { return a * b; },
          [](float a, float b, int64_t j, int64_t l) {
            return (static_cast<float>(l - j) * a + static_cast<float>(j) * b) / static_cast<float>(l);
          });
      // The floats are compared as bytes, so even the order of the additions in the lag sums
      // matters: another order could round differently and pick another lag.
      ASSERT_EQ(0, std::memcmp(dp, want.data(), want.size() * 4)) << what;
    }
    Sound_DeleteSoftSound(src);
    Sound_DeleteSoftSound(dst);
  }
}

// ---- 3D ------------------------------------------------------------------------------------------

TEST(Sound3DTest, DistanceConeAndPan) {
  struct Case {
    // Volume falls in a straight line from 1 at the listener to 0 at the radius: 7 of 14 gives
    // 0.5, and 3.5 gives 0.75. The cone then scales it from 1 down to 0.75 behind. A source at the
    // side is a sixth of the way between the two, so the factor is 1 - 0.25 / 6. The table holds
    // for the listener as it is by default, so no test may move it.
    float pos[3];
    float radius, volume, pan;
  } cases[] = {
      {{0, 0, 7}, 14, 0.5f, 0},          // ahead, half the radius: inner cone
      {{0, 0, 20}, 14, 0, 0},            // beyond the radius
      {{7, 0, 0}, 14, 0.5f * (1.0f + (3.14159265f - 5 * 3.14159265f / 6) / (3.14159265f) * -0.25f), 0.8f},  // right
      {{-3.5f, 0, 0}, 14, 0.75f * (1.0f + (3.14159265f - 5 * 3.14159265f / 6) / (3.14159265f) * -0.25f), -0.8f},
      {{0, 0, -7}, 14, 0.5f * 0.75f, 0},  // behind: outer cone
      {{0, 0, 0}, 14, 1.0f - 0.25f / 6, 0},  // at the listener: no direction, so half-way round the cone
  };
  for (auto& k : cases) {
    float v, p;
    Sound_Calc3D(&Sound_Listener, k.pos, k.radius, &v, &p);
    EXPECT_NEAR(v, k.volume, 1e-4) << k.pos[0] << " " << k.pos[2];
    EXPECT_NEAR(p, k.pan, 1e-5) << k.pos[0] << " " << k.pos[2];
  }
}

TEST(Sound3DTest, OneVolumeAndOnePan) {
  struct Case {
    // Volumes and pans are in hundredths of a decibel, so half the gain is -602 and -10000 is the
    // lowest value. A 3D volume of 0 has no logarithm and has to give that lowest value.
    int v0, v1, pan, is3D;
    float vol3D, pan3D;
    int volume, outPan;
  } cases[] = {
      {0, 0, 10000, 0, 1, 0, 0, 10000},
      {-2000, -2000, -5000, 0, 1, 0, -2000, -5000},
      {0, 0, 0, 0, 1, 0, 0, 0},
      {-10000, -10000, 0, 0, 1, 0, -10000, 0},
      {0, 0, 0, 1, 0.5f, 0, -602, 0},         // 20 log10 0.5 = -6.02 dB
      {0, 0, 0, 1, 1.0f, -0.5f, 0, 602},      // left gain halved
      {0, 0, 0, 1, 0.0f, 0, -10000, 0},
  };
  for (auto& k : cases) {
    int vol[2] = {k.v0, k.v1}, volume, pan;
    Sound_CalcVolumePan(vol, k.pan, k.is3D, k.vol3D, k.pan3D, &volume, &pan);
    EXPECT_EQ(volume, k.volume) << k.v0 << " " << k.pan << " " << k.vol3D;
    // The pan may be off by one because it comes from a rounded logarithm, while the volume above
    // must match exactly.
    EXPECT_NEAR(pan, k.outPan, 1) << k.v0 << " " << k.pan << " " << k.pan3D;
  }
}

}  // namespace
