// Sounds decoded whole against the decode share: what a file declares is measured before it is
// decoded and refused past the bounds, with one report naming the file; what a sound holds is
// charged while it lives and given back when it goes; a pending end stops a decoding.
#include <gtest/gtest.h>
#include <unistd.h>
#include <ogg/ogg.h>
#include <vorbis/vorbisenc.h>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "../../../PrivateFolder.h"
#include "VzDecodeShare.h"
#include "VzFile.h"
#include "VzFileHold.h"
#include "VzLog.h"
#include "VzMemory.h"
#include "VzSound.h"
#include "VzSoundInternal.h"
#include "vzplat/Audio.h"
#include "vzplat/WinUser.h"

using namespace VuZor;

namespace {

const ::testing::Environment* const g_folder = vztest::UsePrivateFolder("vzsoundsharetest");

using Bytes = std::vector<uint8_t>;

// A RIFF WAVE file of 16-bit PCM, `frames` frames of a quiet ramp.
Bytes Wav(int channels, int rate, int frames) {
  Bytes w;
  auto put = [&](uint32_t v, int n) {
    for (int i = 0; i < n; ++i) w.push_back(static_cast<uint8_t>(v >> (8 * i)));
  };
  auto tag = [&](const char* t) { w.insert(w.end(), t, t + 4); };
  const uint32_t ba = static_cast<uint32_t>(channels) * 2, data = ba * static_cast<uint32_t>(frames);
  tag("RIFF");
  put(36 + data, 4);
  tag("WAVE");
  tag("fmt ");
  put(16, 4);
  put(1, 2), put(static_cast<uint32_t>(channels), 2), put(static_cast<uint32_t>(rate), 4),
      put(static_cast<uint32_t>(rate) * ba, 4), put(ba, 2), put(16, 2);
  tag("data");
  put(data, 4);
  for (uint32_t i = 0; i < data / 2; ++i) put(i % 64, 2);
  return w;
}

// An Ogg Vorbis file of `frames` frames made by the reference encoder; with `declared` >= 0 its last
// page claims that many frames instead (the length a player reads from it before decoding).
Bytes Vorbis(int channels, int rate, int frames, int64_t declared = -1) {
  Bytes out;
  vorbis_info vi;
  vorbis_info_init(&vi);
  if (vorbis_encode_init_vbr(&vi, channels, rate, 0.0f) != 0) {
    ADD_FAILURE() << "the encoder takes no " << channels << " channels at " << rate << " Hz";
    vorbis_info_clear(&vi);
    return out;
  }
  vorbis_comment vc;
  vorbis_comment_init(&vc);
  vorbis_dsp_state vd;
  vorbis_analysis_init(&vd, &vi);
  vorbis_block vb;
  vorbis_block_init(&vd, &vb);
  ogg_stream_state os;
  ogg_stream_init(&os, 7);
  ogg_page og;
  auto put = [&] {
    if (ogg_page_eos(&og) && declared >= 0) {
      for (int i = 0; i < 8; ++i) og.header[6 + i] = static_cast<unsigned char>(declared >> (8 * i));
      ogg_page_checksum_set(&og);
    }
    out.insert(out.end(), og.header, og.header + og.header_len);
    out.insert(out.end(), og.body, og.body + og.body_len);
  };
  ogg_packet header, comments, books;
  vorbis_analysis_headerout(&vd, &vc, &header, &comments, &books);
  ogg_stream_packetin(&os, &header);
  ogg_stream_packetin(&os, &comments);
  ogg_stream_packetin(&os, &books);
  while (ogg_stream_flush(&os, &og)) put();
  int done = 0;
  bool ended = false;
  while (!ended) {
    const int n = std::min(1024, frames - done);
    if (n > 0) {
      float** buffer = vorbis_analysis_buffer(&vd, n);
      for (int c = 0; c < channels; ++c)
        for (int i = 0; i < n; ++i) buffer[c][i] = 0.01f * static_cast<float>((done + i) % 100) / 100.0f;
      vorbis_analysis_wrote(&vd, n);
      done += n;
    } else {
      vorbis_analysis_wrote(&vd, 0);
    }
    while (vorbis_analysis_blockout(&vd, &vb) == 1) {
      vorbis_analysis(&vb, nullptr);
      vorbis_bitrate_addblock(&vb);
      ogg_packet op;
      while (vorbis_bitrate_flushpacket(&vd, &op)) {
        ogg_stream_packetin(&os, &op);
        while (ogg_stream_pageout(&os, &og)) {
          put();
          if (ogg_page_eos(&og)) ended = true;
        }
      }
    }
  }
  ogg_stream_clear(&os);
  vorbis_block_clear(&vb);
  vorbis_dsp_clear(&vd);
  vorbis_comment_clear(&vc);
  vorbis_info_clear(&vi);
  return out;
}

class SoundShareTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Log_SetLogDisabled(0);
    vzplat::AudioFormat format{2, 44100, 16, 16, false};
    vzplat::Audio_UseNullOutput(&format);
    ASSERT_EQ(Sound_Startup(), 0);
    DecodeShare_ForgetRefusals();
    DecodeShare_TakeRefusal();
  }
  void TearDown() override {
    Sound_SetLoadSourceName(nullptr);
    vzplat::Process_SetTerminationSignalForTest(0);
    DecodeShare_SetLimit(-1);
    if (Sound_IsStarted()) {
      EXPECT_EQ(Sound_Shutdown(), 0);
    }
    vzplat::Audio_UseNullOutput(nullptr);
  }
  int Load(const Bytes& image, int buffers = 1) {
    return Sound_LoadFromMemImage(image.data(), static_cast<int>(image.size()), buffers, -1);
  }
  SOUND_RECORD* Record(int handle) { return reinterpret_cast<SOUND_RECORD*>(Handle_Lookup(handle)); }
};

// What a file declares decides, before anything is decoded: a 7.1 file of 192 kHz that claims
// 179 s (525 MiB decoded) in a few kilobytes is refused and holds nothing; the same file at its
// true length loads; past the channels or the rate is refused; and one that claims more than 180 s
// plays as a stream, as a long file played as an effect does, without a whole decoding.
TEST_F(SoundShareTest, WhatAFileDeclaresIsMeasuredBeforeItIsDecoded) {
  Sound_SetLoadDataType(0);
  struct Case {
    const char* name;
    Bytes image;
    const char* refusal;  // nullptr: loads
    int kind;
  };
  const Case cases[] = {
      {"huge.ogg", Vorbis(8, 192000, 48000, int64_t{179} * 192000),
       "huge.ogg is not loaded: it declares 525 MiB of decoded samples, more than a sound decoded whole may hold (64 MiB)",
       0},
      // Past the bound, and within twice it.
      {"twice.ogg", Vorbis(8, 192000, 48000, int64_t{30} * 192000),
       "twice.ogg is not loaded: it declares 88 MiB of decoded samples, more than a sound decoded whole may hold (64 MiB)",
       0},
      {"real.ogg", Vorbis(8, 192000, 9600), nullptr, 0},
      {"wide.wav", Wav(10, 8000, 800),
       "wide.wav is not loaded: it has 10 channels at 8000 Hz, more than a sound decoded whole may have (8 channels, "
       "192000 Hz)",
       0},
      {"fast.wav", Wav(2, 384000, 3840), "fast.wav is not loaded: it has 2 channels at 384000 Hz", 0},
      // Pages enough that the first one's length is its own (a one-page file counts from its last).
      {"long.ogg", Vorbis(1, 44100, 88200, int64_t{200} * 44100), nullptr, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_FALSE(c.image.empty());
    EXPECT_LT(c.image.size(), 128u << 10);
    const std::u16string path = u"/games/one/Data/" + std::u16string(c.name, c.name + std::strlen(c.name));
    Sound_SetLoadSourceName(path.c_str());
    const int64_t before = DecodeShare_Used();
    const int h = Load(c.image, 3);
    const std::string why = DecodeShare_TakeRefusal();
    if (c.refusal) {
      EXPECT_EQ(h, -1);
      EXPECT_NE(why.find(std::string("/games/one/Data/") + c.refusal), std::string::npos) << why;
      EXPECT_EQ(DecodeShare_Used(), before);
      // Asked again, it is refused again (the log keeps one line of it).
      EXPECT_EQ(Load(c.image), -1);
      EXPECT_EQ(DecodeShare_TakeRefusal(), why);
    } else {
      ASSERT_GE(h, 0) << why;
      EXPECT_EQ(why, "");
      EXPECT_EQ(Record(h)->Kind, c.kind);
      EXPECT_GT(DecodeShare_Used(), before);
      EXPECT_EQ(Handle_Delete(h), 0);
      EXPECT_EQ(DecodeShare_Used(), before);
    }
  }
}

// A normal sound holds its samples once (the buffers' shared block), charged from its load until
// its last clone goes; a stream holds its ring. A share too small for an effect refuses it, saying
// so, and takes nothing.
TEST_F(SoundShareTest, AnEffectsSamplesAreChargedWhileHeldAndGivenBackWhenLetGo) {
  Sound_SetLoadDataType(0);
  const int64_t before = DecodeShare_Used();
  const int64_t bytes = 44100 * 4;  // one second of 16-bit stereo
  const int h = Load(Wav(2, 44100, 44100), 3);
  ASSERT_GE(h, 0);
  ASSERT_EQ(Record(h)->Kind, 0);
  const int64_t held = DecodeShare_Used() - before;
  EXPECT_GE(held, bytes);
  EXPECT_LT(held, bytes + 4096);
  const int clone = Sound_CloneHandle(h, 2);
  ASSERT_GE(clone, 0);
  EXPECT_EQ(DecodeShare_Used() - before, held);
  ASSERT_EQ(Handle_Delete(h), 0);
  EXPECT_EQ(DecodeShare_Used() - before, held);
  ASSERT_EQ(Sound_Play(clone, 1, 1), 0);
  ASSERT_EQ(Handle_Delete(clone), 0);
  EXPECT_EQ(DecodeShare_Used(), before);

  // A loop point makes a normal sound a stream that keeps its decoded samples: they count, with its
  // ring and its decoder's block (a second of a WAV), until it goes. A waveform in memory counts
  // likewise.
  const int looped = Load(Wav(2, 44100, 44100));
  ASSERT_GE(looped, 0);
  ASSERT_EQ(Sound_SetLoopPointBySample(100, looped), 0);
  ASSERT_EQ(Record(looped)->Kind, 1);
  EXPECT_GE(DecodeShare_Used() - before, 3 * bytes);
  EXPECT_LT(DecodeShare_Used() - before, 3 * bytes + 8192);
  ASSERT_EQ(Handle_Delete(looped), 0);
  EXPECT_EQ(DecodeShare_Used(), before);
  const int wave = Sound_MakeSoftSoundWave(2, 16, 44100, 44100, 0);
  ASSERT_GE(wave, 0);
  EXPECT_GE(DecodeShare_Used() - before, bytes);
  ASSERT_EQ(Sound_DeleteSoftSound(wave), 0);
  EXPECT_EQ(DecodeShare_Used(), before);

  // Music streams: an hour of stereo (635 MB decoded) holds its ring of a second, its decoder's
  // block and the copy of its image it plays from, as music and as an effect.
  const Bytes hour = Vorbis(2, 44100, 44100 * 2, int64_t{3600} * 44100);
  const int64_t image = static_cast<int64_t>(hour.size());
  for (int type : {2, 0}) {
    Sound_SetLoadDataType(type);
    const int stream = Load(hour);
    ASSERT_GE(stream, 0);
    EXPECT_EQ(Record(stream)->Kind, 1);
    EXPECT_EQ(Sound_GetLengthSamples(stream), int64_t{3600} * 44100);
    EXPECT_GE(DecodeShare_Used() - before, bytes + image + 4096);
    EXPECT_LT(DecodeShare_Used() - before, bytes + image + 8192);
    ASSERT_EQ(Handle_Delete(stream), 0);
    EXPECT_EQ(DecodeShare_Used(), before);
  }

  // Room for a copy of the image a stream plays from, not for its ring besides.
  Sound_SetLoadDataType(2);
  DecodeShare_SetLimit(before + image + 4096 + 8192 + bytes / 2);
  Sound_SetLoadSourceName(u"/games/one/Data/hour.ogg");
  EXPECT_EQ(Load(hour), -1);
  std::string refused = DecodeShare_TakeRefusal();
  EXPECT_NE(refused.find("/games/one/Data/hour.ogg is not loaded: its buffer of 1 MiB would pass what is left of the"),
            std::string::npos)
      << refused;
  EXPECT_EQ(DecodeShare_Used(), before);
  // Room for neither: the copy is refused before it is made.
  DecodeShare_SetLimit(before + image / 2);
  EXPECT_EQ(Load(hour), -1);
  refused = DecodeShare_TakeRefusal();
  EXPECT_NE(refused.find("/games/one/Data/hour.ogg is not loaded: its copy of 1 MiB to play from would pass what is left of the"),
            std::string::npos)
      << refused;
  EXPECT_EQ(DecodeShare_Used(), before);

  // Room for less than a WAV decoder's block of a second: it is refused for it.
  Sound_SetLoadDataType(0);
  DecodeShare_SetLimit(before + bytes / 2);
  Sound_SetLoadSourceName(u"/games/one/Data/first.wav");
  EXPECT_EQ(Load(Wav(2, 44100, 44100)), -1);
  refused = DecodeShare_TakeRefusal();
  EXPECT_NE(refused.find("/games/one/Data/first.wav is not loaded: its decoder's 1 MiB would pass what is left of the"),
            std::string::npos)
      << refused;
  EXPECT_EQ(DecodeShare_Used(), before);

  // Room for the decoder's block (a second), not for the second of samples besides.
  DecodeShare_SetLimit(before + bytes + bytes / 2);
  Sound_SetLoadSourceName(u"/games/one/Data/second.wav");
  EXPECT_EQ(Load(Wav(2, 44100, 44100)), -1);
  const std::string why = DecodeShare_TakeRefusal();
  EXPECT_NE(why.find("/games/one/Data/second.wav is not loaded: its 1 MiB of decoded samples would pass what is left of the"),
            std::string::npos)
      << why;
  EXPECT_EQ(DecodeShare_Used(), before);
}

// Effects loaded in turn until the share is out: each loaded holds its samples once, charged; those
// past the share are refused, saying so, and none becomes a stream nothing charges.
TEST_F(SoundShareTest, AnEffectPastTheShareIsRefusedNotStreamed) {
  Sound_SetLoadDataType(0);
  const Bytes effect = Wav(8, 192000, 48000);  // a quarter of a second: 768,000 bytes decoded
  const int64_t decoded = 48000 * 16, decoder = 192000 * 16;
  const int64_t before = DecodeShare_Used();
  DecodeShare_SetLimit(before + decoder + decoded * 7 / 2);
  Sound_SetLoadSourceName(u"/games/one/Data/SE/loud.wav");
  std::vector<int> loaded;
  for (int i = 0; i < 10; ++i) {
    SCOPED_TRACE(i);
    const int h = Load(effect, 3);
    const std::string why = DecodeShare_TakeRefusal();
    if (i < 3) {
      ASSERT_GE(h, 0) << why;
      EXPECT_EQ(Record(h)->Kind, 0);
      loaded.push_back(h);
      EXPECT_GE(DecodeShare_Used() - before, (i + 1) * decoded);
      EXPECT_LT(DecodeShare_Used() - before, (i + 1) * (decoded + 4096));
    } else {
      EXPECT_EQ(h, -1);
      EXPECT_NE(why.find("loud.wav is not loaded: its 1 MiB of decoded samples would pass what is left of the"),
                std::string::npos)
          << why;
      EXPECT_LT(DecodeShare_Used() - before, 3 * (decoded + 4096));
    }
  }
  for (int h : loaded) EXPECT_EQ(Handle_Delete(h), 0);
  EXPECT_EQ(DecodeShare_Used(), before);
}

Bytes Fixture(const std::string& name) {
  std::ifstream in(std::string(VZ_SOUNDS) + "/" + name, std::ios::binary);
  EXPECT_TRUE(in.good()) << name;
  return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// A sound whose header does not tell its length (FLAC written to a pipe says 0 samples) is decoded
// to its end: as an effect it holds every sample (those of ffmpeg's own decode), charged as its
// block grows, so that a share too small refuses it saying so; one that goes on past 180 s plays
// as a stream, and one past the whole-sound bound is refused once it passes it.
TEST_F(SoundShareTest, ASoundWhoseLengthIsNotToldIsDecodedToItsEnd) {
  const Bytes untold = Fixture("untold.flac"), ref = Fixture("untold.flac.s16");
  ASSERT_EQ(ref.size(), 44100u);
  const int64_t before = DecodeShare_Used();
  Sound_SetLoadDataType(0);
  const int h = Load(untold);
  ASSERT_GE(h, 0) << DecodeShare_TakeRefusal();
  EXPECT_EQ(Record(h)->Kind, 0);
  EXPECT_EQ(Sound_GetLengthSamples(h), 22050);
  ASSERT_EQ(Record(h)->WaveSize, 44100);
  EXPECT_EQ(std::memcmp(Record(h)->WaveData, ref.data(), ref.size()), 0);
  EXPECT_GE(DecodeShare_Used() - before, 44100);
  EXPECT_LT(DecodeShare_Used() - before, 44100 + 4096);
  ASSERT_EQ(Handle_Delete(h), 0);
  EXPECT_EQ(DecodeShare_Used(), before);

  // The whole decoding the tools use.
  MEMORY_STREAM* m = File_CreateMemoryStream(untold.data(), static_cast<uint32_t>(untold.size()));
  STREAM_SOURCE stream{*File_GetMemoryStreamFunctions(), m};
  SOUNDCONV conv;
  ASSERT_EQ(SoundConv_Setup(&conv, &stream, 0, 2, 0), 0);
  EXPECT_EQ(SoundConv_GetDestSize(&conv), 0);
  void* pcm = nullptr;
  int size = 0;
  ASSERT_EQ(SoundConv_DecodeAll(&conv, &pcm, &size), 0);
  ASSERT_EQ(size, 44100);
  EXPECT_EQ(std::memcmp(pcm, ref.data(), ref.size()), 0);
  VZ_FREE(pcm);
  SoundConv_Terminate(&conv);
  File_MemoryStreamClose(m);

  // Room for the decoder's blocks, not for the first second of samples.
  DecodeShare_SetLimit(before + 32768);
  Sound_SetLoadSourceName(u"/games/one/Data/untold.flac");
  EXPECT_EQ(Load(untold), -1);
  std::string why = DecodeShare_TakeRefusal();
  EXPECT_NE(why.find("untold.flac is not loaded: its 1 MiB of decoded samples would pass what is left of the"),
            std::string::npos)
      << why;
  EXPECT_EQ(DecodeShare_Used(), before);
  DecodeShare_SetLimit(-1);

  // It holds its ring of a second, its decoder's blocks and the copy of its image it plays from.
  const Bytes longFile = Fixture("untold_long.flac");
  const int longer = Load(longFile);
  ASSERT_GE(longer, 0) << DecodeShare_TakeRefusal();
  EXPECT_EQ(Record(longer)->Kind, 1);
  EXPECT_LT(DecodeShare_Used() - before, 16000 + static_cast<int64_t>(longFile.size()) + 16384);
  ASSERT_EQ(Handle_Delete(longer), 0);

  Sound_SetLoadSourceName(u"/games/one/Data/untold_big.flac");
  EXPECT_EQ(Load(Fixture("untold_big.flac")), -1);
  why = DecodeShare_TakeRefusal();
  EXPECT_NE(why.find("untold_big.flac is not loaded: it holds more than 64 MiB of decoded samples, more than a sound "
                     "decoded whole may hold"),
            std::string::npos)
      << why;
  EXPECT_EQ(DecodeShare_Used(), before);
}

// A sound loaded from its file, decoded whole or streamed from the file, leaves no descriptor open
// once it goes (the game loads thousands in a run).
TEST_F(SoundShareTest, ASoundFromAFileLeavesNoDescriptorOpenOnceItGoes) {
  const Bytes wav = Wav(2, 44100, 4410);
  std::ofstream("fd.wav", std::ios::binary).write(reinterpret_cast<const char*>(wav.data()),
                                                 static_cast<std::streamsize>(wav.size()));
  Log_AddTextUtf16(u"\n");  // the log's file is open before the count
  auto descriptors = [] {
    return std::distance(std::filesystem::directory_iterator("/proc/self/fd"), std::filesystem::directory_iterator());
  };
  const auto before = descriptors();
  for (int type : {0, 2}) {
    SCOPED_TRACE(type);
    Sound_SetLoadDataType(type);
    for (int i = 0; i < 3; ++i) {
      const int h = Sound_LoadFromFile(u"fd.wav", 1, -1);
      ASSERT_NE(h, -1);
      EXPECT_EQ(Sound_GetLengthSamples(h), 4410);
      Handle_Delete(h);
    }
    EXPECT_EQ(descriptors(), before);
  }
  Sound_SetLoadDataType(0);
}

// A termination signal stops a decoding where it stands: a whole decoding fails rather than hand
// out part of the sound, a stream's read hands out nothing without marking an end, and the same
// sound decodes whole once the signal is gone.
TEST_F(SoundShareTest, APendingEndStopsADecoding) {
  const Bytes image = Vorbis(2, 44100, 44100);
  MEMORY_STREAM* m = File_CreateMemoryStream(image.data(), static_cast<uint32_t>(image.size()));
  ASSERT_NE(m, nullptr);
  STREAM_SOURCE stream{*File_GetMemoryStreamFunctions(), m};
  SOUNDCONV conv;
  ASSERT_EQ(SoundConv_Setup(&conv, &stream, 0, 2, 0), 0);
  vzplat::Process_SetTerminationSignalForTest(SIGTERM);
  void* pcm = nullptr;
  int size = 0;
  EXPECT_EQ(SoundConv_DecodeAll(&conv, &pcm, &size), -1);
  uint8_t block[4096];
  EXPECT_EQ(SoundConv_Run(&conv, block, sizeof(block)), 0);
  EXPECT_EQ(SoundConv_IsEnd(&conv), 0);
  Sound_SetLoadDataType(0);
  EXPECT_EQ(Load(image), -1);
  vzplat::Process_SetTerminationSignalForTest(0);
  ASSERT_EQ(SoundConv_DecodeAll(&conv, &pcm, &size), 0);
  EXPECT_EQ(size, 44100 * 4);
  VZ_FREE(pcm);
  SoundConv_Terminate(&conv);
  File_MemoryStreamClose(m);

  // A WAV read whole, and a sound of untold length decoded to its end, likewise.
  for (const Bytes& file : {Wav(2, 44100, 44100), Fixture("untold.flac")}) {
    m = File_CreateMemoryStream(file.data(), static_cast<uint32_t>(file.size()));
    stream.Data = m;
    ASSERT_EQ(SoundConv_Setup(&conv, &stream, 0, 2, 0), 0);
    vzplat::Process_SetTerminationSignalForTest(SIGTERM);
    EXPECT_EQ(SoundConv_DecodeAll(&conv, &pcm, &size), -1);
    vzplat::Process_SetTerminationSignalForTest(0);
    SoundConv_Terminate(&conv);
    File_MemoryStreamClose(m);
  }

  // A sound kept as its file's bytes (data type 1) is copied in pieces: an end stops the copy.
  const Bytes wav = Wav(2, 44100, 44100);
  std::ofstream("kept.wav", std::ios::binary).write(reinterpret_cast<const char*>(wav.data()),
                                                   static_cast<std::streamsize>(wav.size()));
  ASSERT_EQ(truncate("kept.wav", 12 << 20), 0);
  SOUND_LOAD_PARAMS params;
  Sound_FillLoadParams(&params);
  const int h = Sound_AllocSoundHandle(0, 0, 0);
  const int64_t used = DecodeShare_Used();
  vzplat::Process_SetTerminationSignalForTest(SIGTERM);
  EXPECT_EQ(Sound_AddStreamFile(&params, u"kept.wav", 0, h, 1, -1, 0), -1);
  std::string refusal = DecodeShare_TakeRefusal();
  EXPECT_NE(refusal.find("its reading was stopped because the game is ending"), std::string::npos) << refusal;
  EXPECT_EQ(DecodeShare_Used(), used);
  vzplat::Process_SetTerminationSignalForTest(0);
  EXPECT_EQ(Sound_AddStreamFile(&params, u"kept.wav", 0, h, 1, -1, 0), 0);
  EXPECT_EQ(Sound_GetLengthSamples(h), 44100);
  Handle_Delete(h);
  // One past what a file read whole may be is refused unread.
  ASSERT_EQ(truncate("kept.wav", FileHold_MaxBytes + 1), 0);
  const int past = Sound_AllocSoundHandle(0, 0, 0);
  EXPECT_EQ(Sound_AddStreamFile(&params, u"kept.wav", 0, past, 1, -1, 0), -1);
  refusal = DecodeShare_TakeRefusal();
  EXPECT_NE(refusal.find("its file of 257 MiB is larger than a file read whole may be (256 MiB)"), std::string::npos)
      << refusal;
  EXPECT_EQ(DecodeShare_Used(), used);
  Handle_Delete(past);
}

}  // namespace
