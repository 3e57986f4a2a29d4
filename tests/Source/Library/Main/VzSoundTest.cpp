// The sound module on the null output: the mixer against an independent reference of its steps,
// the limiter, device formats, volume and pan tables, loading (the 180-second rule, loop texts),
// playback (overlapping buffers, pause and resume, positions), streams (ring sizes, loop points,
// source chains) and the start and end.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "../../../PrivateFolder.h"
#include "VzFile.h"
#include "VzLog.h"
#include "VzSound.h"
#include "VzSoundInternal.h"
#include "VzWinAPI.h"
#include "VzWindow.h"
#include "vzplat/Audio.h"
#include "vzplat/WinBase.h"

using namespace VuZor;

namespace {

const ::testing::Environment* const g_folder = vztest::UsePrivateFolder("vzsoundtest");

// A RIFF WAVE file of integer PCM; samples are the raw little-endian bytes.
std::vector<uint8_t> Wav(int channels, int rate, int bits, const std::vector<uint8_t>& data,
                         const std::vector<uint8_t>& extraChunk = {}) {
  std::vector<uint8_t> w;
  auto put = [&](uint32_t v, int n) {
    for (int i = 0; i < n; ++i) w.push_back(static_cast<uint8_t>(v >> (8 * i)));
  };
  auto tag = [&](const char* t) { w.insert(w.end(), t, t + 4); };
  int ba = channels * bits / 8;
  tag("RIFF");
  put(static_cast<uint32_t>(36 + data.size() + extraChunk.size()), 4);
  tag("WAVE");
  tag("fmt ");
  put(16, 4);
  put(1, 2), put(channels, 2), put(rate, 4), put(rate * ba, 4), put(ba, 2), put(bits, 2);
  w.insert(w.end(), extraChunk.begin(), extraChunk.end());
  tag("data");
  put(static_cast<uint32_t>(data.size()), 4);
  w.insert(w.end(), data.begin(), data.end());
  return w;
}

std::vector<uint8_t> Bytes16(const std::vector<int16_t>& s) {
  std::vector<uint8_t> b(s.size() * 2);
  std::memcpy(b.data(), s.data(), b.size());
  return b;
}

// A deterministic signal that is never silent for long and never repeats within its length.
std::vector<int16_t> Signal(size_t values, int amplitude, uint32_t seed) {
  std::vector<int16_t> s(values);
  uint32_t x = seed;
  for (size_t i = 0; i < values; ++i) {
    x = x * 1664525u + 1013904223u;
    s[i] = static_cast<int16_t>(static_cast<int>((x >> 16) % (2 * amplitude + 1)) - amplitude);
  }
  return s;
}

void WriteFile(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                              static_cast<std::streamsize>(bytes.size()));
}

class SoundTest : public ::testing::Test {
 protected:
  void Start(vzplat::AudioFormat format = {2, 44100, 16, 16, false}) {
    format_ = format;
    Log_SetLogDisabled(0);
    vzplat::Audio_UseNullOutput(&format);
    ASSERT_EQ(Sound_Startup(), 0);
  }
  void TearDown() override {
    if (Sound_IsStarted()) {
      EXPECT_EQ(Sound_Shutdown(), 0);
    }
    vzplat::Audio_UseNullOutput(nullptr);
  }
  // Pulls frames of a 16-bit device in the given block sizes (cycled), running a stream-thread pass
  // after each pull.
  std::vector<int16_t> Pull16(size_t frames, std::vector<uint32_t> blocks = {480}) { return Pull<int16_t>(frames, blocks); }
  template <typename T>
  std::vector<T> Pull(size_t frames, std::vector<uint32_t> blocks) {
    std::vector<T> out(frames * format_.channels);
    size_t done = 0, k = 0;
    while (done < frames) {
      uint32_t n = static_cast<uint32_t>(std::min<size_t>(blocks[k++ % blocks.size()], frames - done));
      EXPECT_EQ(vzplat::Audio_PullNull(out.data() + done * format_.channels, n), 0);
      done += n;
      Sound_RunStreamPass();
    }
    return out;
  }
  int Load(const std::vector<uint8_t>& image, int buffers = 1) {
    return Sound_LoadFromMemImage(image.data(), static_cast<int>(image.size()), buffers, -1);
  }
  SOUND_RECORD* Record(int handle) { return reinterpret_cast<SOUND_RECORD*>(Handle_Lookup(handle)); }

  vzplat::AudioFormat format_{};
};

// ---- The reference mixer: each step written out per frame, for a 16-bit integer device ----------

// From output frame `at` on: new gains, and a new step (0: unchanged) taken from a fraction of 0.
struct RefChange {
  size_t at;
  float gainL, gainR;
  double step;
};

struct RefVoice {
  std::vector<int> left, right;  // frames in the 16-bit range
  int rate;
  float gainL = 1, gainR = 1;
  bool loop = false;
  int64_t pos = 0;
  double frac = 0;
  double step = 0;  // 0: the rate over the device's
  bool done = false;
  std::vector<RefChange> changes;  // float devices only
};

// Frames of a buffer's data as the mixer reads them (reference reading, independent of the code).
RefVoice RefOf(const std::vector<uint8_t>& data, int channels, int bits, int rate) {
  RefVoice v;
  v.rate = rate;
  int bytes = bits / 8;
  size_t frames = data.size() / (channels * bytes);
  for (size_t f = 0; f < frames; ++f) {
    int s[2];
    for (int c = 0; c < 2; ++c) {
      const uint8_t* p = &data[(f * channels + (channels == 1 ? 0 : c)) * bytes];
      if (bits == 16) s[c] = static_cast<int16_t>(p[0] | p[1] << 8);
      else if (bits == 24) s[c] = static_cast<int16_t>(p[1] | p[2] << 8);
      else s[c] = p[0] * 257 - 32768;
    }
    v.left.push_back(s[0]);
    v.right.push_back(s[1]);
  }
  return v;
}

// A resampled voice's next frame, and its step to the next output frame.
int RefNext(const RefVoice& v, bool right) {
  const int64_t len = static_cast<int64_t>(v.left.size());
  const std::vector<int>& s = right ? v.right : v.left;
  return v.pos == len - 1 ? (v.loop ? s[0] : 0) : s[v.pos + 1];
}
void RefAdvance(RefVoice& v, int outRate) {
  v.frac += v.step > 0 ? v.step : static_cast<double>(v.rate) / outRate;
  while (v.frac >= 1.0 && !v.done) {
    v.frac -= 1.0;
    if (++v.pos == static_cast<int64_t>(v.left.size())) {
      if (v.loop) v.pos = 0;
      else v.done = true;
    }
  }
}

std::vector<int16_t> RefMix(std::vector<RefVoice> voices, size_t frames, int outRate) {
  std::vector<int16_t> out(frames * 2);
  bool active = false;
  float limiterGain = 1;
  int counter = 0, release = outRate / 2;
  for (size_t n = 0; n < frames; ++n) {
    int32_t L = 0, R = 0;
    for (RefVoice& v : voices) {
      if (v.done) continue;
      int64_t len = static_cast<int64_t>(v.left.size());
      bool plain = v.gainL == 1.0f && v.gainR == 1.0f;
      if (v.rate == outRate) {
        int l = v.left[v.pos], r = v.right[v.pos];
        L += plain ? l : static_cast<int32_t>(static_cast<float>(l) * v.gainL);
        R += plain ? r : static_cast<int32_t>(static_cast<float>(r) * v.gainR);
        if (++v.pos == len) {
          if (v.loop) v.pos = 0;
          else v.done = true;
        }
      } else {
        double l = (RefNext(v, false) - v.left[v.pos]) * v.frac + v.left[v.pos];
        double r = (RefNext(v, true) - v.right[v.pos]) * v.frac + v.right[v.pos];
        L += static_cast<int32_t>(l * v.gainL);
        R += static_cast<int32_t>(r * v.gainR);
        RefAdvance(v, outRate);
      }
    }
    float g = 1;
    int32_t l = L, r = R;
    if (active) {
      g = (1 - limiterGain) * counter / release + limiterGain;
      l = static_cast<int32_t>(L * g), r = static_cast<int32_t>(R * g);
    }
    if (l > 32767 || l < -32768) {
      limiterGain = (l > 32767 ? 32767.0f : -32768.0f) / L, active = true, counter = 0, g = limiterGain;
      r = static_cast<int32_t>(R * g);
    }
    if (r > 32767 || r < -32768) limiterGain = (r > 32767 ? 32767.0f : -32768.0f) / R, active = true, counter = 0, g = limiterGain;
    if (active) {
      L = static_cast<int32_t>(L * g), R = static_cast<int32_t>(R * g);
      if (++counter >= release) active = false, counter = 0;
    }
    out[2 * n] = static_cast<int16_t>(L);
    out[2 * n + 1] = static_cast<int16_t>(R);
  }
  return out;
}

TEST_F(SoundTest, MixerMatchesTheReferenceBitForBitWithIrregularPulls) {
  Start({2, 44100, 16, 16, false});
  auto direct = Bytes16(Signal(2 * 3000, 9000, 1));             // 16-bit stereo at the device rate
  auto mono = Bytes16(Signal(1700, 9000, 2));                   // 16-bit mono at 22050 Hz
  std::vector<uint8_t> eight(2 * 900), deep(3 * 2 * 1100);       // 8-bit stereo, 24-bit stereo
  for (size_t i = 0; i < eight.size(); ++i) eight[i] = static_cast<uint8_t>(i * 37 + 11);
  for (size_t i = 0; i < deep.size(); ++i) deep[i] = static_cast<uint8_t>(i * 53 + 7);
  int a = Load(Wav(2, 44100, 16, direct)), b = Load(Wav(1, 22050, 16, mono)), c = Load(Wav(2, 44100, 8, eight)),
      d = Load(Wav(2, 32000, 24, deep));
  ASSERT_GE(a, 0);
  ASSERT_GE(b, 0);
  ASSERT_GE(c, 0);
  ASSERT_GE(d, 0);
  ASSERT_EQ(Sound_SetVolume255(200, b), 0);
  ASSERT_EQ(Sound_SetPan(1000, b), 0);
  ASSERT_EQ(Sound_SetPan(-2500, c), 0);
  ASSERT_EQ(Sound_Play(a, 1, 1), 0);
  ASSERT_EQ(Sound_Play(b, 3, 1), 0);
  ASSERT_EQ(Sound_Play(c, 3, 1), 0);
  ASSERT_EQ(Sound_Play(d, 1, 1), 0);
  auto got = Pull16(9000, {1, 7, 480, 4096});

  std::vector<RefVoice> voices = {RefOf(direct, 2, 16, 44100), RefOf(mono, 1, 16, 22050), RefOf(eight, 2, 8, 44100),
                                  RefOf(deep, 2, 24, 32000)};
  auto gains = [](int volumeCb, int pan, float& gl, float& gr) {
    float v = static_cast<float>(std::pow(10.0, volumeCb / 2000.0));
    float g = static_cast<float>(std::pow(10.0, -std::abs(pan) / 2000.0));
    float p = pan == 0 ? 0.0f : pan > 0 ? 1.0f - g : -(1.0f - g);
    gl = p > 0 ? v * (1 - p) : v;
    gr = p < 0 ? v * (1 + p) : v;
  };
  gains(Sound_Volume255ToCentibels(200), 1000, voices[1].gainL, voices[1].gainR);
  gains(0, -2500, voices[2].gainL, voices[2].gainR);
  voices[1].loop = voices[2].loop = true;
  auto want = RefMix(voices, 9000, 44100);
  ASSERT_EQ(got.size(), want.size());
  for (size_t i = 0; i < got.size(); ++i) ASSERT_EQ(got[i], want[i]) << "value " << i;
  // The direct voice ended mid-pass: it reports its length and left the play list.
  EXPECT_EQ(Sound_IsPlaying(a), 0);
  EXPECT_EQ(Sound_GetPositionBytes(a), 3000 * 4);
}

// The same steps for a float device: every voice adds its sample times its gain over 32,768 in
// float, one voice after another in play order, and the limiter keeps the sum within +-1.
std::vector<float> RefMixFloat(std::vector<RefVoice> voices, size_t frames, int outRate) {
  std::vector<float> out(frames * 2);
  bool active = false;
  float limiterGain = 1;
  int counter = 0, release = outRate / 2;
  for (size_t n = 0; n < frames; ++n) {
    float L = 0, R = 0;
    for (RefVoice& v : voices) {
      if (v.done) continue;
      for (const RefChange& c : v.changes) {
        if (c.at != n) continue;
        v.gainL = c.gainL, v.gainR = c.gainR;
        if (c.step > 0) v.step = c.step, v.frac = 0;
      }
      const int64_t len = static_cast<int64_t>(v.left.size());
      const float gl = v.gainL * (1.0f / 32768), gr = v.gainR * (1.0f / 32768);
      if (v.rate == outRate) {
        L += static_cast<float>(v.left[v.pos]) * gl;
        R += static_cast<float>(v.right[v.pos]) * gr;
        if (++v.pos == len) {
          if (v.loop) v.pos = 0;
          else v.done = true;
        }
        continue;
      }
      const double l = (RefNext(v, false) - v.left[v.pos]) * v.frac + v.left[v.pos];
      const double r = (RefNext(v, true) - v.right[v.pos]) * v.frac + v.right[v.pos];
      L += static_cast<float>(l) * gl;
      R += static_cast<float>(r) * gr;
      RefAdvance(v, outRate);
    }
    float g = 1, l = L, r = R;
    if (active) {
      g = (1 - limiterGain) * counter / release + limiterGain;
      l = L * g, r = R * g;
    }
    if (l > 1.0f || l < -1.0f) limiterGain = (l > 1.0f ? 1.0f : -1.0f) / L, active = true, counter = 0, g = limiterGain, r = R * g;
    if (r > 1.0f || r < -1.0f) limiterGain = (r > 1.0f ? 1.0f : -1.0f) / R, active = true, counter = 0, g = limiterGain;
    if (active) {
      L *= g, R *= g;
      if (++counter >= release) active = false, counter = 0;
    }
    out[2 * n] = L;
    out[2 * n + 1] = R;
  }
  return out;
}

// Blocks longer and shorter than the mixer's inner chunks, loud enough to keep the limiter busy
// part of the time, every sample layout read directly and through the interpolation, a voice
// ending inside a block and resampled voices looping at their ends.
TEST_F(SoundTest, FloatMixerMatchesTheReferenceBitForBit) {
  Start({2, 48000, 32, 32, true});
  struct Voice {
    int channels, rate, bits;
    size_t frames;
    bool loop;
    int volume, pan;
  };
  const std::vector<Voice> set = {
      {2, 48000, 16, 3001, true, 255, 0},    {1, 22050, 16, 1703, true, 230, 1000},
      {2, 48000, 8, 2100, true, 200, -2500}, {2, 48000, 24, 1901, true, 220, 600},
      {1, 48000, 16, 777, true, 240, 0},     {1, 48000, 8, 1234, true, 250, -800},
      {1, 48000, 24, 999, true, 210, 300},   {1, 44100, 16, 2000, false, 255, 0},
      {2, 32000, 24, 1100, true, 200, 2000}, {2, 11025, 8, 500, true, 180, -4000},
      {2, 48000, 16, 3000, false, 255, 0},   {1, 22050, 16, 5, true, 255, 0},
  };
  const size_t loud = 10;  // full scale for 3,000 frames: the limiter acts, then releases
  std::vector<RefVoice> voices;
  for (size_t i = 0; i < set.size(); ++i) {
    const Voice& v = set[i];
    // Each sample's top byte small but for the loud voice, so that the sum stays within range.
    std::vector<uint8_t> data(v.frames * v.channels * v.bits / 8);
    const std::vector<int16_t> low = Signal(data.size(), 127, static_cast<uint32_t>(i + 1)),
                               top = Signal(data.size(), i == loud ? 127 : 8, static_cast<uint32_t>(i + 50));
    const size_t bytes = static_cast<size_t>(v.bits / 8);
    for (size_t k = 0; k < data.size(); ++k)
      data[k] = static_cast<uint8_t>(k % bytes == bytes - 1 ? top[k] + (v.bits == 8 ? 128 : 0) : low[k]);
    const int h = Load(Wav(v.channels, v.rate, v.bits, data));
    ASSERT_GE(h, 0) << i;
    ASSERT_EQ(Sound_SetVolume255(v.volume, h), 0);
    ASSERT_EQ(Sound_SetPan(v.pan, h), 0);
    ASSERT_EQ(Sound_Play(h, v.loop ? 3 : 1, 1), 0);
    RefVoice r = RefOf(data, v.channels, v.bits, v.rate);
    r.loop = v.loop;
    const float volume = static_cast<float>(std::pow(10.0, Sound_Volume255ToCentibels(v.volume) / 2000.0));
    const float p = v.pan == 0 ? 0.0f : (v.pan > 0 ? 1 : -1) * (1.0f - static_cast<float>(std::pow(10.0, -std::abs(v.pan) / 2000.0)));
    r.gainL = p > 0 ? volume * (1 - p) : volume;
    r.gainR = p < 0 ? volume * (1 + p) : volume;
    voices.push_back(r);
  }
  const size_t frames = 40000;
  std::vector<float> got(frames * 2);
  const std::vector<uint32_t> blocks = {1, 7, 480, 1024, 255, 257, 3000, 13};
  for (size_t done = 0, k = 0; done < frames;) {
    const uint32_t n = static_cast<uint32_t>(std::min<size_t>(blocks[k++ % blocks.size()], frames - done));
    ASSERT_EQ(vzplat::Audio_PullNull(got.data() + 2 * done, n), 0);
    done += n;
  }
  const std::vector<float> want = RefMixFloat(voices, frames, 48000);
  for (size_t i = 0; i < got.size(); ++i) ASSERT_EQ(got[i], want[i]) << "value " << i;
}

// 16-bit mono voices resampled side by side (more than one group of eight, steps whose
// fractions round at the wrap and between, data shorter than one vector load, voices ending or
// looping inside a block) between direct voices, whose sums must keep the play order; with the
// processor's vector instructions and without.
TEST_F(SoundTest, ResampledMonoVoicesSideBySideMatchTheReference) {
  struct Voice {
    int channels, rate;
    size_t frames;
    bool loop;
    int pan;
  };
  const std::vector<Voice> set = {
      {1, 22050, 1703, true, 0},   {1, 11025, 900, true, 700},   {2, 48000, 3001, true, 0},  {1, 44100, 2500, false, -300},
      {1, 32000, 777, true, 0},    {1, 8000, 150, true, 2000},   {1, 16000, 9, true, 0},     {1, 47999, 4000, true, -1500},
      {2, 48000, 1000, true, 500}, {1, 12345, 333, true, 0},     {1, 22050, 20000, true, 0}, {1, 24000, 1000, false, 100},
      {1, 44100, 50, false, 0},    {1, 8000, 3, true, -4000},    {1, 47000, 1200, false, 0},
  };
  for (bool vectors : {true, false}) {
    SCOPED_TRACE(vectors ? "vectors" : "no vectors");
    Start({2, 48000, 32, 32, true});
    std::vector<RefVoice> voices;
    for (size_t i = 0; i < set.size(); ++i) {
      const Voice& v = set[i];
      const std::vector<uint8_t> data = Bytes16(Signal(v.frames * v.channels, 2000, static_cast<uint32_t>(i + 7)));
      const int h = Load(Wav(v.channels, v.rate, 16, data));
      ASSERT_GE(h, 0) << i;
      ASSERT_EQ(Sound_SetPan(v.pan, h), 0);
      ASSERT_EQ(Sound_Play(h, v.loop ? 3 : 1, 1), 0);
      RefVoice r = RefOf(data, v.channels, 16, v.rate);
      r.loop = v.loop;
      const float p =
          v.pan == 0 ? 0.0f : (v.pan > 0 ? 1 : -1) * (1.0f - static_cast<float>(std::pow(10.0, -std::abs(v.pan) / 2000.0)));
      r.gainL = p > 0 ? 1 - p : 1.0f;
      r.gainR = p < 0 ? 1 + p : 1.0f;
      voices.push_back(r);
    }
    const size_t frames = 30000;
    SoundMix_UseVectors(vectors);
    const std::vector<float> got = Pull<float>(frames, {1, 7, 480, 1024, 4, 255, 257, 3000, 5, 13});
    SoundMix_UseVectors(true);
    const std::vector<float> want = RefMixFloat(voices, frames, 48000);
    for (size_t i = 0; i < got.size(); ++i) ASSERT_EQ(got[i], want[i]) << "value " << i;
    ASSERT_EQ(Sound_Shutdown(), 0);
  }
}

// Voices far from their data's ends, the usual case: groups of 16-bit mono voices advanced side
// by side without end tests (a full group of eight and one of three, a step of exactly one half
// whose sums reach 1.0, steps just below 1) between direct voices of every layout, all summed in
// shared passes; blocks in and out of fours, eights and 32s; the voices loop, so some chunks still
// meet the ends. With AVX-512 where the processor has it, and with AVX2 alone.
TEST_F(SoundTest, LongVoicesMatchTheReference) {
  struct Voice {
    int channels, rate, bits;
  };
  const std::vector<Voice> set = {
      {1, 24000, 16}, {2, 48000, 16}, {1, 22050, 16}, {1, 47999, 16}, {2, 48000, 8}, {1, 8000, 16},
      {1, 11025, 16}, {2, 48000, 24}, {1, 44100, 16}, {1, 48000, 8},  {1, 32000, 16}, {1, 12345, 16},
      {1, 48000, 24}, {1, 24000, 16}, {1, 47000, 16}, {1, 48000, 16}, {1, 16000, 16},
  };
  for (bool wide : {true, false}) {
    SCOPED_TRACE(wide ? "wide vectors" : "AVX2");
    Start({2, 48000, 32, 32, true});
    std::vector<RefVoice> voices;
    for (size_t i = 0; i < set.size(); ++i) {
      const Voice& v = set[i];
      const size_t frames = 6000 + 1000 * i;
      const std::vector<int16_t> signal = Signal(frames * v.channels * v.bits / 8, 2000, static_cast<uint32_t>(i + 90));
      std::vector<uint8_t> data = Bytes16(signal);
      if (v.bits != 16)
        data.assign(signal.size(), 0), std::transform(signal.begin(), signal.end(), data.begin(), [](int16_t x) {
          return static_cast<uint8_t>(x);
        });
      const int h = Load(Wav(v.channels, v.rate, v.bits, data));
      ASSERT_GE(h, 0) << i;
      const int pan = static_cast<int>(i) * 500 - 4000;
      ASSERT_EQ(Sound_SetPan(pan, h), 0);
      ASSERT_EQ(Sound_Play(h, 3, 1), 0);
      RefVoice r = RefOf(data, v.channels, v.bits, v.rate);
      r.loop = true;
      const float p = pan == 0 ? 0.0f : (pan > 0 ? 1 : -1) * (1.0f - static_cast<float>(std::pow(10.0, -std::abs(pan) / 2000.0)));
      r.gainL = p > 0 ? 1 - p : 1.0f;
      r.gainR = p < 0 ? 1 + p : 1.0f;
      voices.push_back(r);
    }
    const size_t frames = 40000;
    SoundMix_UseWideVectors(wide);
    const std::vector<float> got = Pull<float>(frames, {480, 1024, 4, 256, 3000, 6, 512, 12, 48});
    SoundMix_UseWideVectors(true);
    const std::vector<float> want = RefMixFloat(voices, frames, 48000);
    for (size_t i = 0; i < got.size(); ++i) ASSERT_EQ(got[i], want[i]) << "value " << i;
    ASSERT_EQ(Sound_Shutdown(), 0);
  }
}

// 22,050 Hz voices pulled in 480-frame blocks: every other block starts where the position and
// fraction, kept as their sum, rounded up to a whole sample (a fraction of exactly 1), which the
// side-by-side advance takes as the per-frame rule does; with AVX-512 and with AVX2 alone.
TEST_F(SoundTest, AFractionRoundedUpToOneBetweenBlocksKeepsTheRule) {
  for (bool wide : {true, false}) {
    SCOPED_TRACE(wide ? "wide vectors" : "AVX2");
    Start({2, 48000, 32, 32, true});
    std::vector<RefVoice> voices;
    for (uint32_t i = 0; i < 8; ++i) {
      const std::vector<uint8_t> data = Bytes16(Signal(22050, 3000, i + 200));
      const int h = Load(Wav(1, 22050, 16, data));
      ASSERT_GE(h, 0);
      ASSERT_EQ(Sound_Play(h, 3, 1), 0);
      voices.push_back(RefOf(data, 1, 16, 22050));
      voices.back().loop = true;
    }
    SoundMix_UseWideVectors(wide);
    const std::vector<float> got = Pull<float>(9600, {480});
    SoundMix_UseWideVectors(true);
    const std::vector<float> want = RefMixFloat(voices, 9600, 48000);
    for (size_t i = 0; i < got.size(); ++i) ASSERT_EQ(got[i], want[i]) << "value " << i;
    ASSERT_EQ(Sound_Shutdown(), 0);
  }
}

// Volume, pan and frequency changed between blocks, on voices read directly (16- and 8-bit) and
// on a full group of resampled voices, reach the next block: what the mixer keeps of a voice from
// block to block follows them. A frequency change restarts the voice's fraction.
TEST_F(SoundTest, ChangesBetweenBlocksReachTheNextBlock) {
  Start({2, 48000, 32, 32, true});
  auto gainsOf = [](int volume255, int pan, float& gl, float& gr) {
    const float v = static_cast<float>(std::pow(10.0, Sound_Volume255ToCentibels(volume255) / 2000.0));
    const float p = pan == 0 ? 0.0f : (pan > 0 ? 1 : -1) * (1.0f - static_cast<float>(std::pow(10.0, -std::abs(pan) / 2000.0)));
    gl = p > 0 ? v * (1 - p) : v;
    gr = p < 0 ? v * (1 + p) : v;
  };
  std::vector<RefVoice> voices;
  std::vector<int> handles;
  const std::vector<std::pair<int, int>> kinds = {{2, 16}, {2, 8}, {1, 16}, {1, 16}, {1, 16}, {1, 16},
                                                  {1, 16}, {1, 16}, {1, 16}, {1, 16}};
  for (size_t i = 0; i < kinds.size(); ++i) {
    const auto [channels, bits] = kinds[i];
    const int rate = channels == 2 ? 48000 : 22050;
    std::vector<uint8_t> data = Bytes16(Signal(20000 * channels, 3000, static_cast<uint32_t>(i + 300)));
    if (bits == 8) data.resize(data.size() / 2);
    const int h = Load(Wav(channels, rate, bits, data));
    ASSERT_GE(h, 0);
    ASSERT_EQ(Sound_Play(h, 3, 1), 0);
    handles.push_back(h);
    voices.push_back(RefOf(data, channels, bits, rate));
    voices.back().loop = true;
  }
  // Changes after 1,000 frames, then each 970: volume 255 and pan 0 to start with. Not where a
  // resampled voice's fraction is whole: kept between blocks as position plus fraction, it can
  // round up to the next sample there, which only a frequency change (restarting the fraction)
  // would show.
  struct Change {
    size_t voice;
    int volume, pan, frequency;  // frequency 0: unchanged
  };
  const std::vector<std::vector<Change>> rounds = {
      {{0, 180, 0, 0}, {1, 255, -1500, 0}, {2, 200, 700, 0}, {5, 255, 0, 30000}},
      {{0, 180, 2500, 0}, {1, 150, -1500, 0}, {2, 200, 700, 16000}, {9, 120, -300, 44100}},
      {{0, 255, 0, 0}, {1, 255, 0, 0}, {5, 60, 4000, 0}},
  };
  std::vector<float> got = Pull<float>(1000, {480});
  for (const auto& round : rounds) {
    for (const Change& c : round) {
      ASSERT_EQ(Sound_SetVolume255(c.volume, handles[c.voice]), 0);
      ASSERT_EQ(Sound_SetPan(c.pan, handles[c.voice]), 0);
      RefChange r{got.size() / 2, 0, 0, 0};
      gainsOf(c.volume, c.pan, r.gainL, r.gainR);
      if (c.frequency) {
        ASSERT_EQ(Sound_SetFrequency(c.frequency, handles[c.voice]), 0);
        r.step = (22050.0 / 48000) * (static_cast<double>(c.frequency) / 22050);
      }
      voices[c.voice].changes.push_back(r);
    }
    const std::vector<float> more = Pull<float>(970, {480, 256, 224});
    got.insert(got.end(), more.begin(), more.end());
  }
  const std::vector<float> want = RefMixFloat(voices, got.size() / 2, 48000);
  for (size_t i = 0; i < got.size(); ++i) ASSERT_EQ(got[i], want[i]) << "value " << i;
}

// One buffer re-created in place with another layout each time (same object, volume, pan and
// frequency) is read by its new layout: rate, bits and channels each change alone once. Widths
// other than 16 and 24 bits (32 here, as a soft sound player may hold) are read as 8-bit, each
// frame from its first bytes, in every loop of the float mixer.
TEST_F(SoundTest, ABufferRecreatedWithAnotherLayoutIsReadByIt) {
  Start({2, 48000, 32, 32, true});
  struct Layout {
    int channels, rate, bits;
  };
  const std::vector<Layout> layouts = {{2, 48000, 16}, {2, 48000, 8}, {2, 48000, 32},
                                       {1, 48000, 32}, {1, 48000, 16}, {1, 24000, 16}};
  SOUNDBUFFER b{};
  std::vector<float> got, want;
  for (size_t i = 0; i < layouts.size(); ++i) {
    const Layout& l = layouts[i];
    SCOPED_TRACE(i);
    const int frames = 1500, bytes = l.bits / 8;
    const SOUND_WAVEFORMAT format{1, static_cast<uint16_t>(l.channels), static_cast<uint32_t>(l.rate),
                                  static_cast<uint32_t>(l.rate * l.channels * bytes),
                                  static_cast<uint16_t>(l.channels * bytes), static_cast<uint16_t>(l.bits), 0};
    ASSERT_EQ(SoundBuffer_Create(&b, frames * l.channels * bytes, &format, nullptr, 0), 0);
    std::vector<uint8_t> data = Bytes16(Signal(static_cast<size_t>(frames * l.channels * bytes / 2), 3000,
                                               static_cast<uint32_t>(i + 400)));
    if (l.bits != 16 && l.bits != 24)
      for (uint8_t& x : data) x = static_cast<uint8_t>(128 + static_cast<int8_t>(x) / 8);  // quiet as 8-bit
    std::memcpy(b.Wave->Data, data.data(), data.size());
    ASSERT_EQ(SoundBuffer_Play(&b, 1), 0);
    const std::vector<float> more = Pull<float>(2000, {480, 512, 64});
    ASSERT_EQ(SoundBuffer_Stop(&b, 0), 0);
    ASSERT_EQ(SoundBuffer_Terminate(&b), 0);
    got.insert(got.end(), more.begin(), more.end());
    // What the 8-bit reading takes of each frame: its first channel-count bytes in a row.
    const bool asEight = l.bits != 16 && l.bits != 24;
    if (asEight) data.resize(static_cast<size_t>(frames * l.channels));
    RefVoice r = RefOf(data, l.channels, asEight ? 8 : l.bits, l.rate);
    r.loop = true;
    const std::vector<float> ref = RefMixFloat({r}, 2000, 48000);
    want.insert(want.end(), ref.begin(), ref.end());
  }
  for (size_t i = 0; i < got.size(); ++i) ASSERT_EQ(got[i], want[i]) << "value " << i << " layout " << i / 4000;
}

// A device reopened at another rate while voices play: the steps follow it from the next block.
// A voice at the old device rate is resampled from there, one at half of it changes its step;
// both from a fraction of 0, as a restart gives.
TEST_F(SoundTest, ADeviceReopenedAtAnotherRateChangesTheSteps) {
  Start({2, 48000, 32, 32, true});
  const std::vector<uint8_t> stereo = Bytes16(Signal(2 * 5000, 3000, 500)), mono = Bytes16(Signal(3000, 3000, 501));
  const int a = Load(Wav(2, 48000, 16, stereo)), c = Load(Wav(1, 24000, 16, mono));
  ASSERT_GE(a, 0);
  ASSERT_GE(c, 0);
  ASSERT_EQ(Sound_Play(a, 3, 1), 0);
  ASSERT_EQ(Sound_Play(c, 3, 1), 0);
  // 960 frames: the half-rate voice's fraction is whole again.
  std::vector<float> got = Pull<float>(960, {480});
  vzplat::AudioFormat slower{2, 32000, 32, 32, true};
  vzplat::Audio_UseNullOutput(&slower);
  vzplat::Audio_SignalDeviceChanged();
  ASSERT_EQ(Sound_RestartOutputOnDeviceChange(), 0);
  ASSERT_EQ(SoundSys.OutputFormat.nSamplesPerSec, 32000u);
  const std::vector<float> more = Pull<float>(3000, {320, 256, 64});
  got.insert(got.end(), more.begin(), more.end());
  // The reference runs at the new rate throughout, the old steps given until the reopening.
  std::vector<RefVoice> voices = {RefOf(stereo, 2, 16, 48000), RefOf(mono, 1, 16, 24000)};
  for (RefVoice& v : voices) {
    v.loop = true;
    v.step = v.rate / 48000.0;
    v.changes.push_back({960, 1, 1, v.rate / 32000.0});
  }
  const std::vector<float> want = RefMixFloat(voices, got.size() / 2, 32000);
  for (size_t i = 0; i < got.size(); ++i) ASSERT_EQ(got[i], want[i]) << "value " << i;
}

// A 16-bit mono voice whose step is near 1 reaches its data's end within a chunk: data of whole
// eights of frames, so that its last sample can fall on the last frame of eight read without end
// tests; data shorter than one vector load; looping and not. One voice alone, so that its own
// end decides where the side-by-side advance stops reading straight on.
TEST_F(SoundTest, AResampledVoiceNearingItsEndInAChunkMatchesTheReference) {
  struct Case {
    int frames, rate;
    bool loop;
  };
  const std::vector<Case> cases = {{512, 47999, true}, {512, 47999, false}, {1000, 44100, true},
                                   {40, 47999, true},  {1000, 47000, false}};
  for (bool wide : {true, false}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::to_string(c.frames) + " frames at " + std::to_string(c.rate) + (wide ? " wide" : " AVX2"));
      Start({2, 48000, 32, 32, true});
      const std::vector<uint8_t> data =
          Bytes16(Signal(static_cast<size_t>(c.frames), 3000, static_cast<uint32_t>(c.frames)));
      const int h = Load(Wav(1, c.rate, 16, data));
      ASSERT_GE(h, 0);
      ASSERT_EQ(Sound_Play(h, c.loop ? 3 : 1, 1), 0);
      SoundMix_UseWideVectors(wide);
      const std::vector<float> got = Pull<float>(12000, {1024, 997, 513, 1003, 1021, 509, 1000});
      SoundMix_UseWideVectors(true);
      RefVoice r = RefOf(data, 1, 16, c.rate);
      r.loop = c.loop;
      const std::vector<float> want = RefMixFloat({r}, 12000, 48000);
      for (size_t i = 0; i < got.size(); ++i) ASSERT_EQ(got[i], want[i]) << "value " << i;
      ASSERT_EQ(Sound_Shutdown(), 0);
    }
  }
}

// The fraction at which the advance wraps, for steps below and above one half (where 1 - step
// is finer than the sum's rounding) and the device-rate ratios: the least fraction whose sum with
// the step rounds to 1 or more, so that the fraction just below it does not.
TEST_F(SoundTest, TheWrapThresholdIsWhereTheSumFirstReachesOne) {
  std::vector<double> steps = {0.5, 0.25, 0.75, 1.0 / 3, 22050.0 / 48000, 44100.0 / 48000, 47999.0 / 48000,
                               8000.0 / 48000, 1e-9, 0.9999999999999999};
  for (double s = 0.001; s < 1.0; s += 0.0137) steps.push_back(s);
  for (double step : steps) {
    const double c = SoundMix_WrapThreshold(step);
    EXPECT_GE(c + step, 1.0) << step;
    EXPECT_LT(std::nextafter(c, 0.0) + step, 1.0) << step;
  }
}

// Voices whose data ends on a block's last frame: a direct one and a resampled one stop with
// that block, as a game polling them sees, and add nothing to the next; with the processor's
// vector instructions and without.
TEST_F(SoundTest, VoicesEndingOnABlocksLastFrameAddNothingAfter) {
  const std::vector<int16_t> stereo = Signal(2 * 32, 3000, 3), mono = Signal(16, 3000, 4);
  for (bool vectors : {true, false}) {
    SCOPED_TRACE(vectors ? "vectors" : "no vectors");
    Start({2, 48000, 32, 32, true});
    // 32 frames read directly; 16 samples at half the device rate give 32 frames.
    const int direct = Load(Wav(2, 48000, 16, Bytes16(stereo))), resampled = Load(Wav(1, 24000, 16, Bytes16(mono)));
    ASSERT_GE(direct, 0);
    ASSERT_GE(resampled, 0);
    ASSERT_EQ(Sound_Play(direct, 1, 1), 0);
    ASSERT_EQ(Sound_Play(resampled, 1, 1), 0);
    SoundMix_UseVectors(vectors);
    std::vector<float> got = Pull<float>(32, {32});
    EXPECT_EQ(Sound_IsPlaying(direct), 0);
    EXPECT_EQ(Sound_IsPlaying(resampled), 0);
    const std::vector<float> after = Pull<float>(32, {32});
    got.insert(got.end(), after.begin(), after.end());
    SoundMix_UseVectors(true);
    const std::vector<float> want =
        RefMixFloat({RefOf(Bytes16(stereo), 2, 16, 48000), RefOf(Bytes16(mono), 1, 16, 24000)}, 64, 48000);
    for (size_t i = 0; i < got.size(); ++i) ASSERT_EQ(got[i], want[i]) << "value " << i;
    ASSERT_EQ(Sound_Shutdown(), 0);
  }
}

// A float device's limiter on loud sums: peaks at every place within the vector passes' groups of
// frames, releases cut short by the next peak and releases that run out, at two device rates (two
// release lengths); with AVX-512 and with AVX2 alone.
TEST_F(SoundTest, TheFloatLimiterMatchesTheReferenceAcrossPeaksAndReleases) {
  for (uint32_t rate : {8000u, 44100u}) {
    const size_t release = rate / 2, frames = 4 * release;
    // Quiet stereo with full-scale peaks, played twice so that a peak's sum is beyond +-1: spaced
    // 1 to 61 frames apart in the first quarter of a release and in a short run later, none in
    // between or after for longer than a release.
    std::vector<int16_t> s = Signal(2 * frames, 6000, static_cast<uint32_t>(rate));
    auto peak = [&s](size_t frame, size_t i) { s[2 * frame + i % 2] = i % 3 ? 32767 : -32768; };
    for (size_t f = 5, i = 0; f < release / 4; f += 1 + (i * 7) % 61, ++i) peak(f, i);
    for (size_t f = 3 * release / 2, i = 0; f < 3 * release / 2 + 300; f += 1 + (i * 5) % 17, ++i) peak(f, i);
    for (bool wide : {true, false}) {
      SCOPED_TRACE(std::to_string(rate) + (wide ? " wide vectors" : " AVX2"));
      Start({2, rate, 32, 32, true});
      std::vector<RefVoice> voices;
      for (int k = 0; k < 2; ++k) {
        const int h = Load(Wav(2, static_cast<int>(rate), 16, Bytes16(s)));
        ASSERT_GE(h, 0);
        ASSERT_EQ(Sound_Play(h, 1, 1), 0);
        voices.push_back(RefOf(Bytes16(s), 2, 16, static_cast<int>(rate)));
      }
      SoundMix_UseWideVectors(wide);
      const std::vector<float> got = Pull<float>(frames, {1, 7, 480, 1024, 13, 257, 3000, 64});
      SoundMix_UseWideVectors(true);
      const std::vector<float> want = RefMixFloat(voices, frames, static_cast<int>(rate));
      for (size_t i = 0; i < got.size(); ++i) ASSERT_EQ(got[i], want[i]) << "value " << i;
      ASSERT_EQ(Sound_Shutdown(), 0);
    }
  }
}

// A release that runs out on the last frame of a vector group (a peak on a block's first frame,
// blocks in whole eights): the next frame is no longer limited. The peak's gain is one whose
// release formula at the full count is not exactly 1, so a release kept one frame too long shows.
TEST_F(SoundTest, AReleaseEndingWithAVectorGroupLeavesTheNextFrameAsItIs) {
  const size_t frames = 5280, peakAt = 960;
  const int peak[3] = {32767, 32767, 1672};  // a sum of 67,206 / 32,768
  for (bool wide : {true, false}) {
    SCOPED_TRACE(wide ? "wide vectors" : "AVX2");
    Start({2, 8000, 32, 32, true});
    std::vector<RefVoice> voices;
    for (int k = 0; k < 3; ++k) {
      std::vector<int16_t> s = Signal(2 * frames, 3000, static_cast<uint32_t>(k + 600));
      s[2 * peakAt] = s[2 * peakAt + 1] = static_cast<int16_t>(peak[k]);
      const int h = Load(Wav(2, 8000, 16, Bytes16(s)));
      ASSERT_GE(h, 0);
      ASSERT_EQ(Sound_Play(h, 1, 1), 0);
      voices.push_back(RefOf(Bytes16(s), 2, 16, 8000));
    }
    SoundMix_UseWideVectors(wide);
    const std::vector<float> got = Pull<float>(frames, {480});
    SoundMix_UseWideVectors(true);
    const std::vector<float> want = RefMixFloat(voices, frames, 8000);
    for (size_t i = 0; i < got.size(); ++i) ASSERT_EQ(got[i], want[i]) << "value " << i;
    ASSERT_EQ(Sound_Shutdown(), 0);
  }
}

TEST_F(SoundTest, TheLimiterClipsTheFirstPeakExactlyAndReleasesOverHalfASecond) {
  Start({2, 44100, 16, 16, false});
  std::vector<int16_t> s(2 * 30000, 10000);
  s[0] = s[1] = 32767;
  int a = Load(Wav(2, 44100, 16, Bytes16(s))), b = Load(Wav(2, 44100, 16, Bytes16(s)));
  Sound_Play(a, 1, 1);
  Sound_Play(b, 1, 1);
  auto got = Pull16(25000, {480, 1000});
  EXPECT_EQ(got[0], 32767);
  EXPECT_EQ(got[1], 32767);
  float gain = 32767.0f / 65534;
  for (int k = 1; k < 22050; k += 997) {
    float g = (1 - gain) * k / 22050 + gain;
    EXPECT_EQ(got[2 * k], static_cast<int16_t>(static_cast<int32_t>(20000 * g))) << k;
  }
  EXPECT_LT(got[2 * 22049], 20000);
  EXPECT_EQ(got[2 * 22050], 20000);  // released: the sum passes unchanged
}

// Thirty-two full-scale voices at the highest volume (a factor of 2^16 each) sum to far more than
// 32 bits hold: the output stands at full scale with the voices' sign, on an integer device and a
// float one. Direct voices in both layouts and resampled ones; the pattern changes sign every 50
// frames, so a sum that wrapped would show.
TEST_F(SoundTest, VoicesFarPastFullVolumeGiveFullScaleInsteadOfWrapping) {
  for (const bool isFloat : {false, true}) {
    SCOPED_TRACE(isFloat ? "float device" : "16-bit device");
    Start(isFloat ? vzplat::AudioFormat{2, 44100, 32, 32, true} : vzplat::AudioFormat{2, 44100, 16, 16, false});
    auto square = [](size_t frames, int channels, size_t half) {
      std::vector<int16_t> s(frames * channels);
      for (size_t i = 0; i < s.size(); ++i) s[i] = (i / channels / half) % 2 ? -32768 : 32767;
      return Bytes16(s);
    };
    for (int v = 0; v < 32; ++v) {
      const bool resampled = v % 16 == 5, mono = v % 3 == 0;
      const int h = resampled ? Load(Wav(1, 22050, 16, square(1000, 1, 25))) : Load(Wav(mono ? 1 : 2, 44100, 16, square(2000, mono ? 1 : 2, 50)));
      ASSERT_GE(h, 0);
      ASSERT_EQ(Sound_SetVolume10000(INT32_MAX, h), 0);
      ASSERT_EQ(Sound_Play(h, 3, 1), 0);
    }
    const size_t frames = 3000;
    std::vector<float> got(2 * frames);
    if (isFloat) {
      got = Pull<float>(frames, {480, 1000});
    } else {
      const std::vector<int16_t> ints = Pull16(frames, {480, 1000});
      for (size_t i = 0; i < ints.size(); ++i) got[i] = ints[i] / 32768.0f;
    }
    for (size_t i = 0; i < got.size(); ++i) {
      // The 30 direct voices outweigh the two resampled ones wherever those cross zero.
      const float want = (i / 2 / 50) % 2 ? -1.0f : isFloat ? 1.0f : 32767 / 32768.0f;
      ASSERT_NEAR(got[i], want, 1e-6) << "value " << i;
    }
    ASSERT_EQ(Sound_Shutdown(), 0);
  }
}

// Quiet voices before and after a voice at the highest volume, whose sums stay within 32 bits:
// every voice still counts, exactly as the per-frame rule adds them.
TEST_F(SoundTest, AVoiceAtTheHighestVolumeAmongQuietOnesMatchesTheReference) {
  Start({2, 44100, 16, 16, false});
  const auto direct = Bytes16(Signal(2 * 3000, 9000, 7)), mono = Bytes16(Signal(1500, 9000, 8)),
             loud = Bytes16(Signal(2 * 2500, 300, 9)), after = Bytes16(Signal(2 * 2200, 5000, 10));
  const int a = Load(Wav(2, 44100, 16, direct)), b = Load(Wav(1, 22050, 16, mono)), c = Load(Wav(2, 44100, 16, loud)),
            d = Load(Wav(2, 44100, 16, after));
  ASSERT_EQ(Sound_SetVolume10000(INT32_MAX, c), 0);
  ASSERT_EQ(Sound_SetPan(-3000, d), 0);
  for (int h : {a, b, c, d}) ASSERT_EQ(Sound_Play(h, 3, 1), 0);
  const std::vector<int16_t> got = Pull16(6000, {480, 1000, 7});

  std::vector<RefVoice> voices = {RefOf(direct, 2, 16, 44100), RefOf(mono, 1, 16, 22050), RefOf(loud, 2, 16, 44100),
                                  RefOf(after, 2, 16, 44100)};
  for (RefVoice& v : voices) v.loop = true;
  voices[2].gainL = voices[2].gainR = 65536.0f;
  voices[3].gainR = 1 + -(1.0f - static_cast<float>(std::pow(10.0, -3000 / 2000.0)));
  const std::vector<int16_t> want = RefMix(voices, 6000, 44100);
  for (size_t i = 0; i < got.size(); ++i) ASSERT_EQ(got[i], want[i]) << "value " << i;
}

TEST_F(SoundTest, DeviceFormatsTakeTheSamplesAsTheyAre) {
  std::vector<int16_t> s = {-12345, 4000, 32767, -32768};
  struct Case {
    vzplat::AudioFormat format;
    std::vector<uint32_t> firstFrame;  // the device frame's words (32-bit) or bytes
  };
  // 24 valid bits in 32: signed and left-justified.
  for (auto f : {vzplat::AudioFormat{2, 44100, 32, 24, false}, vzplat::AudioFormat{2, 44100, 32, 32, false}}) {
    Start(f);
    int h = Load(Wav(2, 44100, 16, Bytes16(s)));
    Sound_Play(h, 1, 1);
    std::vector<int32_t> out(4);
    ASSERT_EQ(vzplat::Audio_PullNull(out.data(), 2), 0);
    EXPECT_EQ(out[0], -12345 * 65536);
    EXPECT_EQ(out[1], 4000 * 65536);
    EXPECT_EQ(out[2], 32767 * 65536);
    EXPECT_EQ(out[3], -32768 * 65536);
    Sound_Shutdown();
  }
  // Float: full scale is 1.0; a one-channel device gets the average.
  Start({1, 44100, 32, 32, true});
  int h = Load(Wav(2, 44100, 16, Bytes16(s)));
  Sound_Play(h, 1, 1);
  float mono[2];
  ASSERT_EQ(vzplat::Audio_PullNull(mono, 2), 0);
  EXPECT_FLOAT_EQ(mono[0], (-12345 + 4000) / 32768.0f * 0.5f);
  Sound_Shutdown();
  Start({1, 44100, 16, 16, false});
  h = Load(Wav(2, 44100, 16, Bytes16(s)));
  Sound_Play(h, 1, 1);
  int16_t m[2];
  ASSERT_EQ(vzplat::Audio_PullNull(m, 2), 0);
  EXPECT_EQ(m[0], (-12345 + 4000) >> 1);
  EXPECT_EQ(m[1], (32767 - 32768) >> 1);
  // Six channels: the first two carry the sound, the rest stay silent.
  Sound_Shutdown();
  Start({6, 48000, 16, 16, false});
  h = Load(Wav(2, 48000, 16, Bytes16(s)));
  Sound_Play(h, 1, 1);
  int16_t six[12];
  ASSERT_EQ(vzplat::Audio_PullNull(six, 2), 0);
  EXPECT_EQ(six[0], -12345);
  EXPECT_EQ(six[1], 4000);
  for (int c = 2; c < 6; ++c) EXPECT_EQ(six[c], 0);
  EXPECT_EQ(six[6], 32767);
}

TEST_F(SoundTest, VolumeAndPanTables) {
  Start();
  EXPECT_EQ(Sound_Volume255ToCentibels(0), -10000);
  EXPECT_EQ(Sound_Volume255ToCentibels(255), 0);
  EXPECT_EQ(Sound_Volume255ToCentibels(128), -1496);
  Sound_SetVolumeCurveMode(1);
  EXPECT_EQ(Sound_Volume255ToCentibels(128), -299);
  Sound_SetVolumeCurveMode(0);
  EXPECT_NEAR(Sound_PanFactorOf(1000), 0.6838, 0.0001);
  EXPECT_EQ(Sound_PanFactorOf(-10000), -1.0f);
  int h = Load(Wav(1, 44100, 16, Bytes16(Signal(100, 100, 3))), 3);
  ASSERT_EQ(Sound_SetVolume10000(8000, h), 0);
  EXPECT_NEAR(Record(h)->Buffer[2].VolumeFactor.load(), 0.1, 1e-6);
  EXPECT_EQ(Sound_GetChannelVolume10000(0, h), 8000);
  Sound_SetVolume10000(0, h);
  EXPECT_EQ(Record(h)->Buffer[0].VolumeFactor.load(), 0.0f);
  ASSERT_EQ(Sound_SetPan(20000, h), 0);
  EXPECT_EQ(Sound_GetPan(h), 10000);
}

TEST_F(SoundTest, ThreeBuffersOverlapAndAFourthPlayIsDropped) {
  Start();
  std::vector<int16_t> s = Signal(2 * 4000, 3000, 4);
  int h = Load(Wav(2, 44100, 16, Bytes16(s)), 3);
  ASSERT_EQ(Record(h)->BufferNum, 3);
  for (int i = 0; i < 4; ++i) {
    ASSERT_EQ(Sound_Play(h, 1, 0), 0);
    Pull16(100);
  }
  // Without the top-position flag each play starts where the previous buffer is, so the three run
  // in step; the fourth found its buffer still playing.
  auto got = Pull16(3000);
  for (size_t f = 0; f < 3000; f += 37) ASSERT_EQ(got[2 * f], 3 * s[2 * (f + 400)]) << f;
  // With the top-position flag a play restarts the next buffer from the start.
  ASSERT_EQ(Sound_Play(h, 1, 1), 0);
  got = Pull16(1);
  EXPECT_EQ(got[0], s[0] + 2 * s[2 * 3400]);
}

TEST_F(SoundTest, FrequenciesAreBoundedByTheMixersStep) {
  Start();
  int h = Load(Wav(2, 44100, 16, Bytes16(Signal(2 * 4000, 3000, 4))));
  struct Case { int set, got; } cases[] = {{22050, 22050}, {SOUND_MAX_FREQUENCY, SOUND_MAX_FREQUENCY},
                                           {SOUND_MAX_FREQUENCY + 1, SOUND_MAX_FREQUENCY},
                                           {2147483647, SOUND_MAX_FREQUENCY}};
  for (const Case& c : cases) {
    ASSERT_EQ(Sound_SetFrequency(c.set, h), 0);
    EXPECT_EQ(Sound_GetFrequency(h), c.got) << c.set;
  }
  // A pitch rate scales within the bound too.
  Record(h)->PitchRateFlag = 1;
  Record(h)->PitchRate = 4.0f;
  ASSERT_EQ(Sound_SetFrequency(2147483647, h), 0);
  EXPECT_EQ(Sound_GetFrequency(h), SOUND_MAX_FREQUENCY);
}

// Volumes and positions at the ends of their ranges reach no undefined arithmetic (the sanitizer
// build stops at any): positions out of the sound are refused, on a normal and on a stream sound.
TEST_F(SoundTest, ExtremeVolumesAndPositionsAreRefusedOrBounded) {
  Start();
  const int normal = Load(Wav(2, 44100, 16, Bytes16(Signal(2 * 4000, 3000, 4))));
  const int stream = Load(Wav(2, 44100, 16, Bytes16(Signal(2 * 4000, 3000, 4))));
  ASSERT_EQ(Sound_SetLoopPointBySample(100, stream), 0);  // makes it a stream sound
  constexpr int64_t kMax = INT64_MAX, kMin = INT64_MIN;
  for (int h : {normal, stream}) {
    SCOPED_TRACE(h == normal ? "normal" : "stream");
    EXPECT_EQ(Sound_SetVolume10000(INT32_MIN, h), 0);
    EXPECT_EQ(Sound_GetChannelVolume10000(0, h), 0);
    EXPECT_EQ(Sound_SetVolume10000(INT32_MAX, h), 0);
    EXPECT_EQ(Sound_SeekToTime(kMax, h), -1);
    EXPECT_EQ(Sound_SeekToTime(kMin, h), -1);
    EXPECT_EQ(Sound_SetPositionBytes(kMax, h), -1);
    EXPECT_EQ(Sound_SetPositionBytes(kMin, h), -1);
    for (int64_t bad : {kMin, kMin + 1, int64_t{-2}, kMax}) {
      EXPECT_EQ(Sound_SetLoopPointBySample(bad, h), -1) << bad;
      EXPECT_EQ(Sound_SetLoopStartBySample(bad, h), -1) << bad;
      EXPECT_EQ(Sound_SetLoopPointByTime(bad, h), -1) << bad;
    }
    EXPECT_EQ(Sound_SetLoopRangeByTime(kMin, kMax, h), -1);
  }
  ASSERT_EQ(Sound_Play(stream, 1, 1), 0);
  Pull16(2000);
}

TEST_F(SoundTest, PauseAndResumeContinueWherePlayStopped) {
  Start();
  std::vector<int16_t> s = Signal(2 * 5000, 8000, 5);
  int h = Load(Wav(2, 44100, 16, Bytes16(s)));
  Sound_Play(h, 1, 1);
  Pull16(1000, {7, 480});
  EXPECT_EQ(Sound_GetPositionBytes(h), 1000 * 4);
  ASSERT_EQ(Sound_PauseResumeAll(1), 0);
  EXPECT_EQ(Sound_IsPlaying(h), 1);  // paused, still counted as playing
  auto silent = Pull16(500);
  for (int16_t v : silent) ASSERT_EQ(v, 0);
  ASSERT_EQ(Sound_PauseResumeAll(0), 0);
  auto got = Pull16(100);
  for (int f = 0; f < 100; ++f) ASSERT_EQ(got[2 * f], s[2 * (1000 + f)]) << f;
  EXPECT_EQ(Sound_GetPositionBytes(h), 1100 * 4);
  EXPECT_EQ(Sound_QueryPlayTime(h), 1100 * 1000 / 44100);
}

TEST_F(SoundTest, TheHundredAndEightySecondRule) {
  Start({2, 8000, 16, 16, false});
  auto at180 = Wav(1, 8000, 8, std::vector<uint8_t>(8000 * 180, 127));
  auto at181 = Wav(1, 8000, 8, std::vector<uint8_t>(8000 * 181, 127));
  int normal = Load(at180), stream = Load(at181);
  ASSERT_GE(normal, 0);
  ASSERT_GE(stream, 0);
  EXPECT_EQ(Record(normal)->Kind, 0);
  EXPECT_EQ(Record(stream)->Kind, 1);
  EXPECT_EQ(Sound_GetLengthSamples(stream), 8000 * 181);
  EXPECT_EQ(Sound_QueryLength(stream), 181000);
  // Eleven buffers are refused for a memory image.
  EXPECT_EQ(Load(at180, 11), -1);
}

TEST_F(SoundTest, LoopTextsInEachEncoding) {
  Start();
  struct Case {
    std::vector<uint8_t> bytes;
    int64_t start, end;  // -1: refused
  };
  auto ascii = [](const std::string& s) { return std::vector<uint8_t>(s.begin(), s.end()); };
  auto utf16 = [](const std::u16string& s, bool big) {
    std::vector<uint8_t> b = big ? std::vector<uint8_t>{0xFE, 0xFF} : std::vector<uint8_t>{0xFF, 0xFE};
    for (char16_t c : s) {
      uint8_t lo = c & 0xFF, hi = c >> 8;
      if (big) b.push_back(hi), b.push_back(lo);
      else b.push_back(lo), b.push_back(hi);
    }
    return b;
  };
  std::vector<uint8_t> bom = {0xEF, 0xBB, 0xBF};
  auto utf8 = bom;
  for (char c : std::string("LOOPSTART=1000\r\nLOOPLENGTH=500\r\n")) utf8.push_back(static_cast<uint8_t>(c));
  // Shift-JIS: a comment in Japanese ("ループ") before the keys, then LOOPEND.
  std::vector<uint8_t> sjis = {0x83, 0x8B, 0x81, 0x5B, 0x83, 0x76, 0x0D, 0x0A};
  for (char c : std::string("LOOPSTART = 44100\nLOOPEND = 88200")) sjis.push_back(static_cast<uint8_t>(c));
  std::vector<Case> cases = {
      {utf8, 1000, 1500},
      {utf16(u"LOOPSTART=1000\nLOOPLENGTH=500\n", false), 1000, 1500},
      {utf16(u"LOOPSTART=7\nLOOPEND=9", true), 7, 9},
      {sjis, 44100, 88200},
      {ascii("LOOPSTART=1000\nLOOPEND=800\n"), -1, -1},
      {ascii("LOOP START=1\nLOOPEND=2"), -1, -1},
      {ascii("Loops: LOOPSTART=1 LOOPEND=2"), -1, -1},
      {ascii("LOOPSTART=1000"), -1, -1},
      {ascii("LO"), -1, -1},
  };
  for (size_t i = 0; i < cases.size(); ++i) {
    WriteFile("loop.txt", cases[i].bytes);
    int64_t start = -1, end = -1;
    int r = Sound_ReadLoopText(u"loop.txt", &start, &end);
    if (cases[i].start < 0) {
      EXPECT_EQ(r, -1) << i;
    } else {
      EXPECT_EQ(r, 0) << i;
      EXPECT_EQ(start, cases[i].start) << i;
      EXPECT_EQ(end, cases[i].end) << i;
    }
  }
}

TEST_F(SoundTest, ALoopTextBesideAFileMakesALoopingStreamWhoseRenderIsStartToEndThenLoopToEnd) {
  Start();
  std::vector<int16_t> s = Signal(2 * 48000, 9000, 6);
  WriteFile("town.wav", Wav(2, 44100, 16, Bytes16(s)));
  std::string text = "LOOPSTART=1000\nLOOPEND=40000";
  WriteFile("town_loop.txt", std::vector<uint8_t>(text.begin(), text.end()));
  SOUND_LOAD_PARAMS params;
  Sound_FillLoadParams(&params);
  int h = Sound_LoadSoundFile(&params, u"town.wav", 3, -1, 0, 0);
  ASSERT_GE(h, 0);
  EXPECT_EQ(Record(h)->Kind, 1);  // kept in memory and streamed
  EXPECT_EQ(Record(h)->StreamBufferSize, 176400);
  ASSERT_EQ(Sound_Play(h, 3, 1), 0);
  const size_t frames = 40000 + 2 * 39000 + 777;
  auto got = Pull16(frames, {480, 1, 1024, 7});
  std::vector<int16_t> want;
  for (size_t f = 0; want.size() < 2 * frames; ++f) {
    size_t i = f < 40000 ? f : 1000 + (f - 40000) % 39000;
    want.push_back(s[2 * i]);
    want.push_back(s[2 * i + 1]);
  }
  for (size_t i = 0; i < got.size(); ++i) ASSERT_EQ(got[i], want[i]) << "frame " << i / 2;
  // Play position reads come back to the loop point after each jump, wherever the jump lies in the
  // ring and whichever pull wraps the ring's end.
  size_t played = frames;
  for (int pull = 0; pull < 400; ++pull) {
    ASSERT_EQ(Sound_GetPositionBytes(h), static_cast<int64_t>((1000 + (played - 40000) % 39000) * 4)) << pull;
    uint32_t n = 1500 + (pull * 997) % 2600;
    ASSERT_EQ(vzplat::Audio_PullNull(nullptr, n), 0);
    played += n;
    Sound_RunStreamPass();
  }
}

TEST_F(SoundTest, ALoopPointOnANormalSoundKeepsItsHandleAndSettings) {
  Start();
  std::vector<int16_t> s = Signal(2 * 3000, 5000, 7);
  int h = Load(Wav(2, 44100, 16, Bytes16(s)), 3);
  Sound_SetVolume10000(9000, h);
  Sound_SetPan(-300, h);
  ASSERT_EQ(Sound_SetLoopPointBySample(3000, h), -1);  // at the length: refused
  ASSERT_EQ(Sound_SetLoopRangeBySample(500, 2500, h), 0);
  EXPECT_EQ(Record(h)->Kind, 1);
  EXPECT_EQ(Sound_GetChannelVolume10000(0, h), 9000);
  EXPECT_EQ(Sound_GetPan(h), -300);
  EXPECT_EQ(Sound_GetLengthSamples(h), 3000);
}

TEST_F(SoundTest, StreamChainsWithRepeatCounts) {
  Start();
  std::vector<int16_t> a = Signal(2 * 30000, 6000, 8), b = Signal(2 * 20000, 6000, 9);
  WriteFile("a.wav", Wav(2, 44100, 16, Bytes16(a)));
  WriteFile("b.wav", Wav(2, 44100, 16, Bytes16(b)));
  for (int playType : {1, 3}) {
    SOUND_LOAD_PARAMS params;
    Sound_FillLoadParams(&params);
    int h = Sound_AllocSoundHandle(0, 0, 0);
    ASSERT_EQ(Sound_AddStreamFile(&params, u"a.wav", 1, h, 2, -1, 0), 0);
    ASSERT_EQ(Sound_AddStreamFile(&params, u"b.wav", 0, h, 2, -1, 0), 0);
    EXPECT_EQ(Sound_GetLengthSamples(h), 50000);  // the sources once each, repeats not counted
    ASSERT_EQ(Sound_Play(h, playType, 1), 0);
    const size_t frames = 80000 + 44100 / 2;
    auto got = Pull16(frames);
    for (size_t f = 0; f < frames; f += 13) {
      int16_t want = 0;
      if (f < 60000) want = a[2 * (f % 30000)];
      else if (f < 80000) want = b[2 * (f - 60000)];
      else if (playType == 3) want = a[2 * (f - 80000)];
      ASSERT_EQ(got[2 * f], want) << "play type " << playType << " frame " << f;
    }
    EXPECT_EQ(Sound_IsPlaying(h), playType == 3 ? 1 : 0);
    Handle_Delete(h);
  }
  // A file source makes the long ring; a fourth source is refused.
  SOUND_LOAD_PARAMS params;
  Sound_FillLoadParams(&params);
  int h = Sound_AllocSoundHandle(0, 0, 0);
  ASSERT_EQ(Sound_AddStreamFile(&params, u"a.wav", 0, h, 3, -1, 0), 0);
  EXPECT_EQ(Record(h)->StreamBufferSize, 2293200);
  ASSERT_EQ(Sound_AddStreamFile(&params, u"a.wav", 0, h, 3, -1, 0), 0);
  ASSERT_EQ(Sound_AddStreamFile(&params, u"a.wav", 0, h, 3, -1, 0), 0);
  EXPECT_EQ(Sound_AddStreamFile(&params, u"a.wav", 0, h, 3, -1, 0), -1);
  // Seeking beyond the length is refused.
  EXPECT_EQ(Sound_SeekStreamBytes(4LL * 90000 * 4, h), -1);
}

TEST_F(SoundTest, StopModeOneLetsALoopingPassFinish) {
  Start();
  std::vector<int16_t> s = Signal(2 * 100000, 6000, 10);
  WriteFile("c.wav", Wav(2, 44100, 16, Bytes16(s)));
  SOUND_LOAD_PARAMS params;
  Sound_FillLoadParams(&params);
  params.DataType = 2;
  int h = Sound_LoadSoundFile(&params, u"c.wav", 1, -1, 0, 0);
  ASSERT_GE(h, 0);
  Sound_Play(h, 3, 1);
  Pull16(5000);
  ASSERT_EQ(Sound_Stop(h, 1), 0);
  auto got = Pull16(100000);
  EXPECT_EQ(got[2 * 94999], s[2 * 99999]);
  EXPECT_EQ(got[2 * 95000], 0);
  EXPECT_EQ(got[2 * 99999], 0);
  Pull16(44100);
  EXPECT_EQ(Sound_IsPlaying(h), 0);
}

TEST_F(SoundTest, ClonesShareDataAndOutliveEachOther) {
  Start();
  std::vector<int16_t> s = Signal(2 * 1000, 5000, 11);
  int h = Load(Wav(2, 44100, 16, Bytes16(s)), 2);
  int c = Sound_CloneHandle(h, 4);
  ASSERT_GE(c, 0);
  EXPECT_EQ(Record(c)->BufferNum, 4);
  EXPECT_EQ(*Record(c)->WaveRefCount, 2);
  ASSERT_EQ(Handle_Delete(h), 0);
  ASSERT_EQ(Sound_Play(c, 1, 1), 0);
  auto got = Pull16(10);
  EXPECT_EQ(got[6], s[6]);
  EXPECT_EQ(*Record(c)->WaveRefCount, 1);
}

TEST_F(SoundTest, StartAndEnd) {
  EXPECT_EQ(Sound_DeleteAll(), -1);
  EXPECT_EQ(Sound_Play(0x0C000000, 1, 1), -1);  // no output open
  Start();
  EXPECT_EQ(Sound_Startup(), -1);  // a second start changes nothing
  EXPECT_EQ(SoundSys.LimiterRelease, 22050);
  EXPECT_EQ(Sound_DeleteAll(), 0);
  auto silent = Pull16(100);
  for (int16_t v : silent) ASSERT_EQ(v, 0);
  EXPECT_EQ(SoundSys.PlayedSamples.load(), 100);
}

// A capture still running at the end gets its header over the room kept at the file's start, and
// the file is closed; the samples after the header stay as they were written.
TEST_F(SoundTest, TheEndFinishesARunningCapture) {
  Start();
  SoundSys.CaptureFile = File_WriteOnlyOpen(u"capture.wav");
  ASSERT_NE(SoundSys.CaptureFile, nullptr);
  const std::vector<uint8_t> room(46, 0xEE), samples = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
  uint32_t written = 0;
  File_WriteOnlyWrite(SoundSys.CaptureFile, room.data(), 46, &written);
  File_WriteOnlyWrite(SoundSys.CaptureFile, samples.data(), 12, &written);
  SoundSys.CaptureSamples = 3;
  ASSERT_EQ(Sound_Shutdown(), 0);
  EXPECT_EQ(SoundSys.CaptureFile, nullptr);
  std::vector<uint8_t> want;
  auto tag = [&](const char* t) { want.insert(want.end(), t, t + 4); };
  auto le = [&](uint32_t v, int n) {
    for (int i = 0; i < n; ++i) want.push_back(static_cast<uint8_t>(v >> (8 * i)));
  };
  tag("RIFF"), le(12 + 38, 4), tag("WAVE"), tag("fmt "), le(18, 4);
  le(1, 2), le(2, 2), le(44100, 4), le(176400, 4), le(4, 2), le(16, 2), le(0, 2);
  tag("data"), le(12, 4);
  want.insert(want.end(), samples.begin(), samples.end());
  std::ifstream in("capture.wav", std::ios::binary);
  const std::vector<uint8_t> got((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(got, want);
  // Nothing running: the end has nothing to finish.
  EXPECT_EQ(Sound_FinishCapture(), 0);
}

// The MCI notification of the library's MIDI playback: a repeating device plays again from its
// start, with its notification to the main window; otherwise a playing device is closed, once.
struct MciCall {
  UINT device, message;
  DWORD_PTR flags, callback;
  DWORD from;
};
std::vector<MciCall> g_mci;
DWORD RecordMci(UINT device, UINT message, DWORD_PTR flags, DWORD_PTR params) {
  MciCall c{device, message, flags, 0, 0xFFFFFFFF};
  if (message == MCI_PLAY) {
    const auto* p = reinterpret_cast<const vzplat::MCI_PLAY_PARMS*>(params);
    c.callback = p->dwCallback, c.from = p->dwFrom;
  }
  g_mci.push_back(c);
  return 0;
}

TEST_F(SoundTest, MciNotificationsPlayARepeatingDeviceAgainOrCloseIt) {
  WinAPI_LoadOnFirstUse();
  const auto saved = WinAPIData.mciSendCommandW;
  WinAPIData.mciSendCommandW = RecordMci;
  WindowState.MainWindow = reinterpret_cast<HWND>(uintptr_t(0x1234));
  g_mci.clear();
  SoundSys.Mci = {7, 1, 0};
  EXPECT_EQ(SoundWin_MidiNotify(), 0);
  ASSERT_EQ(g_mci.size(), 1u);
  EXPECT_EQ(g_mci[0].device, 7u);
  EXPECT_EQ(g_mci[0].message, UINT(MCI_PLAY));
  EXPECT_EQ(g_mci[0].flags, DWORD_PTR(MCI_NOTIFY | MCI_FROM));
  EXPECT_EQ(g_mci[0].callback, DWORD_PTR(0x1234));
  EXPECT_EQ(g_mci[0].from, 0u);
  EXPECT_EQ(SoundSys.Mci.Playing, 1);
  SoundSys.Mci.Replay = 0;
  EXPECT_EQ(SoundWin_MidiNotify(), 0);
  EXPECT_EQ(SoundWin_MidiNotify(), 0);
  ASSERT_EQ(g_mci.size(), 2u);
  EXPECT_EQ(g_mci[1].message, UINT(MCI_CLOSE));
  EXPECT_EQ(g_mci[1].device, 7u);
  EXPECT_EQ(SoundSys.Mci.Playing, 0);
  SoundSys.Mci = {};
  WindowState.MainWindow = nullptr;
  WinAPIData.mciSendCommandW = saved;
}

TEST_F(SoundTest, ADeviceChangeReopensTheOutputAndSoundsGoOn) {
  Start();
  std::vector<int16_t> s = Signal(2 * 3000, 5000, 14);
  int h = Load(Wav(2, 44100, 16, Bytes16(s)));
  Sound_Play(h, 1, 1);
  Pull16(1000);
  EXPECT_EQ(Sound_RestartOutputOnDeviceChange(), 0);  // nothing changed: nothing happens
  vzplat::Audio_SignalDeviceChanged();
  ASSERT_EQ(Sound_RestartOutputOnDeviceChange(), 0);
  auto got = Pull16(10);
  for (int f = 0; f < 10; ++f) ASSERT_EQ(got[2 * f], s[2 * (1000 + f)]) << f;
}

TEST_F(SoundTest, AStreamPlayingThroughAnothersBufferKeepsItUntilTheLastSharerGoes) {
  Start();
  std::vector<int16_t> a = Signal(2 * 8000, 4000, 15), b = Signal(2 * 8000, 4000, 16);
  WriteFile("owner.wav", Wav(2, 44100, 16, Bytes16(a)));
  WriteFile("sharer.wav", Wav(2, 44100, 16, Bytes16(b)));
  SOUND_LOAD_PARAMS params;
  Sound_FillLoadParams(&params);
  params.DataType = 2;
  int owner = Sound_LoadSoundFile(&params, u"owner.wav", 1, -1, 0, 0);
  int sharer = Sound_LoadSoundFile(&params, u"sharer.wav", 1, owner, 0, 0);
  ASSERT_GE(owner, 0);
  ASSERT_GE(sharer, 0);
  EXPECT_EQ(Record(sharer)->BufferOwner, owner);
  EXPECT_EQ(Record(owner)->SharerCount, 1);
  // Playing the sharer takes the owner's buffer over; the owner no longer plays.
  ASSERT_EQ(Sound_Play(owner, 1, 1), 0);
  Pull16(100);
  ASSERT_EQ(Sound_Play(sharer, 1, 1), 0);
  EXPECT_EQ(Sound_IsPlaying(owner), 0);
  auto got = Pull16(50);
  EXPECT_EQ(got[0], b[0]);
  ASSERT_EQ(Handle_Delete(owner), 0);
  ASSERT_NE(Handle_Lookup(owner), nullptr);  // kept for its sharer
  EXPECT_EQ(Record(owner)->DeletePending, 1);
  got = Pull16(50);
  EXPECT_EQ(got[0], b[100]);
  ASSERT_EQ(Handle_Delete(sharer), 0);
  EXPECT_EQ(Handle_Lookup(owner), nullptr);
  EXPECT_EQ(Handle_Lookup(sharer), nullptr);
}

TEST_F(SoundTest, SoftSoundConversions) {
  Start();
  int f = Sound_MakeSoftSoundWave(1, 32, 8000, 3, 1), b8 = Sound_MakeSoftSoundWave(1, 8, 8000, 3, 0),
      b16 = Sound_MakeSoftSoundWave(1, 16, 8000, 3, 0), other = Sound_MakeSoftSoundWave(1, 16, 8000, 4, 0);
  float* x = static_cast<float*>(Sound_GetSoftSoundData(f));
  x[0] = 1.0f, x[1] = -1.0f, x[2] = 0.0f;
  ASSERT_EQ(Sound_ConvertFloatToInt(f, b8), 0);
  ASSERT_EQ(Sound_ConvertFloatToInt(f, b16), 0);
  const uint8_t* u = static_cast<const uint8_t*>(Sound_GetSoftSoundData(b8));
  const int16_t* w = static_cast<const int16_t*>(Sound_GetSoftSoundData(b16));
  EXPECT_EQ(u[0], 255);
  EXPECT_EQ(u[1], 0);
  EXPECT_EQ(u[2], 127);
  EXPECT_EQ(w[0], 32767);
  EXPECT_EQ(w[1], -32768);
  ASSERT_EQ(Sound_ConvertIntToFloat(b8, f), 0);
  EXPECT_EQ(x[1], -127.0f / 128);
  EXPECT_EQ(Sound_ConvertFloatToInt(f, other), -1);  // another length
  EXPECT_EQ(Sound_ConvertIntToFloat(f, b8), -1);      // directions refused
  EXPECT_EQ(Sound_GetSoftSoundLength(f), 3);
}

// A player plays what is queued into it, in order and whole, then silence; once everything queued
// has been heard it is done, and new data starts it again.
TEST_F(SoundTest, SoftSoundPlayerPlaysWhatIsQueued) {
  Start();
  const int player = Sound_MakeSoftSound(1, 2, 16, 44100, 0, 0, -1, 0);
  ASSERT_GE(player, 0);
  EXPECT_EQ(Sound_GetSoftSoundLength(player), -1);  // the waveform queries refuse a player
  EXPECT_EQ(Sound_DeleteSoftSound(player), -1);
  std::vector<int16_t> ramp(2 * 4000);
  for (size_t i = 0; i < ramp.size(); ++i) ramp[i] = static_cast<int16_t>(i * 3 - 12000);
  ASSERT_EQ(Sound_AddSoftSoundPlayerData(player, ramp.data(), 2500), 0);
  ASSERT_EQ(Sound_AddSoftSoundPlayerData(player, ramp.data() + 5000, 1500), 0);
  EXPECT_EQ(Sound_AddSoftSoundPlayerData(player, nullptr, 10), -1);
  EXPECT_EQ(Sound_AddSoftSoundPlayerData(12345, ramp.data(), 10), -1);
  ASSERT_EQ(Sound_StartSoftSoundPlayer(player), 0);
  EXPECT_EQ(Sound_IsSoftSoundPlayerDone(player), 0);
  const std::vector<int16_t> got = Pull16(8000);
  for (size_t i = 0; i < ramp.size(); ++i) ASSERT_EQ(got[i], ramp[i]) << i;
  for (size_t i = ramp.size(); i < got.size(); ++i) ASSERT_EQ(got[i], 0) << i;
  EXPECT_EQ(Sound_IsSoftSoundPlayerDone(player), 1);
  ASSERT_EQ(Sound_AddSoftSoundPlayerData(player, ramp.data(), 100), 0);
  EXPECT_EQ(Sound_IsSoftSoundPlayerDone(player), 0);
  EXPECT_EQ(Sound_StopSoftSoundPlayer(player), 0);
  EXPECT_EQ(Sound_DeleteSoftSoundPlayer(player), 0);
  // A waveform made in the format of another, and a file decoded into a waveform of its own.
  const int wave = Sound_MakeSoftSoundWave(1, 8, 8000, 5, 0);
  const int copy = Sound_MakeSoftSound(0, 2, 16, 44100, 5, 1, wave, 0);
  int channels = 0, bits = 0, rate = 0, isFloat = -1;
  ASSERT_EQ(Sound_GetSoftSoundFormat(copy, &channels, &bits, &rate, &isFloat), 0);
  EXPECT_EQ(std::vector<int>({channels, bits, rate, isFloat}), std::vector<int>({1, 8, 8000, 0}));
  const std::vector<uint8_t> image = Wav(2, 22050, 16, Bytes16(Signal(200, 100, 12)));
  SOUND_LOAD_PARAMS params;
  Sound_FillLoadParams(&params);
  const int decoded = Sound_LoadSoftSoundFile(&params, nullptr, image.data(), static_cast<int>(image.size()), 0);
  ASSERT_GE(decoded, 0);
  EXPECT_EQ(Sound_GetSoftSoundLength(decoded), 100);
  EXPECT_EQ(std::memcmp(Sound_GetSoftSoundData(decoded), image.data() + 44, 400), 0);
  EXPECT_EQ(Sound_LoadSoftSoundFile(&params, nullptr, "junk", 4, 0), -1);
}

TEST_F(SoundTest, DataThatIsNotPcmWaveIsRefused) {
  Start();
  std::vector<uint8_t> junk = {'R', 'I', 'F', 'F', 0xFF, 0xFF, 0xFF, 0x7F, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' ',
                               0xFF, 0xFF, 0xFF, 0x7F};
  EXPECT_EQ(Sound_LoadFromMemImage(junk.data(), static_cast<int>(junk.size()), 1, -1), -1);
  auto cut = Wav(2, 44100, 16, Bytes16(Signal(200, 100, 12)));
  ASSERT_GT(cut.size(), 101u);
  cut.erase(cut.end() - 101, cut.end());  // a data chunk claiming more than the file holds plays what is there
  int h = Load(cut);
  ASSERT_GE(h, 0);
  EXPECT_EQ(Sound_GetLengthSamples(h), 74);
}

// The desktop path once: SDL's dummy driver as the device, its callback pulling through the mixer.
TEST(SoundSdlTest, TheDeviceCallbackPlaysASoundToItsEnd) {
  Log_SetLogDisabled(0);
  vzplat::Audio_UseNullOutput(nullptr);
  vzplat::Audio_AllowDummyDriver(true);
  ASSERT_EQ(Sound_Startup(), 0);
  EXPECT_EQ(vzplat::Audio_IsNull(), 0);
  EXPECT_EQ(SoundSys.OutputFormat.nChannels, 2);
  std::vector<int16_t> s = Signal(2 * 2205, 5000, 13);  // 50 ms at 44.1 kHz
  auto image = Wav(2, 44100, 16, Bytes16(s));
  int h = Sound_LoadFromMemImage(image.data(), static_cast<int>(image.size()), 1, -1);
  ASSERT_GE(h, 0);
  ASSERT_EQ(Sound_Play(h, 1, 1), 0);
  for (int i = 0; i < 3000 && Sound_IsPlaying(h) == 1; ++i) Thread_SleepMs(1);
  EXPECT_EQ(Sound_IsPlaying(h), 0);
  EXPECT_EQ(Sound_GetPositionBytes(h), 2205 * 4);
  EXPECT_GE(SoundSys.PlayedSamples.load(), 2205);
  EXPECT_EQ(Sound_Shutdown(), 0);
  vzplat::Audio_AllowDummyDriver(false);
}

}  // namespace
