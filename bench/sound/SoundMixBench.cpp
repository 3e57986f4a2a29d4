// SoundBuffer_MixAll with 32 voices pulling 1 s of 48 kHz output in 480- and 1,024-frame blocks:
// the mixed set (16-bit stereo at the device rate, 22,050 Hz mono resampled, 8-bit, 24-bit) into
// float, the direct set against SDL_MixAudioFormat and the resampled set against libsamplerate's
// linear converter. Counters: ns per frame per voice, and times real time; after the runs, each
// set's times real time (goal: 3,000 for the mixed set) and the ratios against the references,
// with their spread over the repetitions. Two floors for the mixed set, measured in the same run:
// only reading every voice's source bytes once (in the mixer's order of blocks, chunks and voices),
// and only the accumulator's passes (clearing, one addition per voice and frame, the limiter's
// scan, the copy out) with no source read: how far the figure is from what this machine allows.
#include <SDL.h>
#include <benchmark/benchmark.h>
#include <immintrin.h>
#include <samplerate.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "../common/BenchRates.h"

#include "VzLog.h"
#include "VzSound.h"
#include "VzSoundInternal.h"
#include "vzplat/Audio.h"

using namespace VuZor;

namespace {

void Tag(std::vector<uint8_t>& out, const char* text) {
  while (*text) out.push_back(static_cast<uint8_t>(*text++));
}

const int kVoices = 32;
const int kRate = 48000;

std::vector<uint8_t> Wav(int channels, int rate, int bits, size_t frames, uint32_t seed) {
  std::vector<uint8_t> data(frames * channels * bits / 8);
  uint32_t x = seed;
  for (auto& b : data) b = static_cast<uint8_t>((x = x * 1664525u + 1013904223u) >> 24) / 8;
  std::vector<uint8_t> w;
  auto put = [&](uint32_t v, int n) {
    for (int i = 0; i < n; ++i) w.push_back(static_cast<uint8_t>(v >> (8 * i)));
  };
  int ba = channels * bits / 8;
  Tag(w, "RIFF");
  put(static_cast<uint32_t>(36 + data.size()), 4);
  Tag(w, "WAVEfmt ");
  put(16, 4), put(1, 2), put(channels, 2), put(rate, 4), put(rate * ba, 4), put(ba, 2), put(bits, 2);
  Tag(w, "data");
  put(static_cast<uint32_t>(data.size()), 4);
  w.insert(w.end(), data.begin(), data.end());
  return w;
}

// kinds: 0 16-bit stereo 48 kHz, 1 16-bit mono 22,050 Hz, 2 8-bit stereo, 3 24-bit stereo.
void StartWith(bool isFloat, std::vector<int> kinds) {
  Log_SetLogDisabled(0);
  vzplat::AudioFormat f{2, kRate, static_cast<uint16_t>(isFloat ? 32 : 16), static_cast<uint16_t>(isFloat ? 32 : 16), isFloat};
  vzplat::Audio_UseNullOutput(&f);
  Sound_Startup();
  for (int v = 0; v < kVoices; ++v) {
    int kind = kinds[v % kinds.size()];
    auto image = kind == 0   ? Wav(2, kRate, 16, kRate, v)
                 : kind == 1 ? Wav(1, 22050, 16, 22050, v)
                 : kind == 2 ? Wav(2, kRate, 8, kRate, v)
                             : Wav(2, kRate, 24, kRate, v);
    int h = Sound_LoadFromMemImage(image.data(), static_cast<int>(image.size()), 1, -1);
    Sound_SetVolume255(200, h);
    Sound_SetPan(v * 300 - 4500, h);
    Sound_Play(h, 3, 1);
  }
}

// Each iteration mixes one second of output for every voice.
void Counters(benchmark::State& state) {
  double iterations = static_cast<double>(state.iterations());
  state.counters["ns_per_frame_voice"] =
      benchmark::Counter(iterations * kRate * kVoices / 1e9, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  state.counters["x_realtime"] = benchmark::Counter(iterations, benchmark::Counter::kIsRate);
}

void Finish(benchmark::State& state) {
  Sound_Shutdown();
  vzplat::Audio_UseNullOutput(nullptr);
  Counters(state);
}

void MixSecond(std::vector<uint8_t>& out, uint32_t block, uint32_t frameBytes, uint32_t sampleBytes) {
  for (uint32_t done = 0; done < kRate; done += block) {
    uint32_t n = kRate - done < block ? kRate - done : block;
    uint8_t* p = out.data() + static_cast<size_t>(done) * frameBytes;
    SoundBuffer_MixAll(p, p + sampleBytes, frameBytes, n);
  }
}

void BM_MixAll_Mixed32_Float(benchmark::State& state) {
  StartWith(true, {0, 1, 2, 3});
  std::vector<uint8_t> out(kRate * 8);
  for (auto _ : state) {
    MixSecond(out, static_cast<uint32_t>(state.range(0)), 8, 4);
    benchmark::DoNotOptimize(out.data());
  }
  Finish(state);
}

void BM_MixAll_Direct32_S16(benchmark::State& state) {
  StartWith(false, {0});
  std::vector<uint8_t> out(kRate * 4);
  for (auto _ : state) {
    MixSecond(out, static_cast<uint32_t>(state.range(0)), 4, 2);
    benchmark::DoNotOptimize(out.data());
  }
  Finish(state);
}

void BM_SDL_MixAudioFormat_Direct32_S16(benchmark::State& state) {
  std::vector<std::vector<int16_t>> voices(kVoices, std::vector<int16_t>(kRate * 2));
  for (int v = 0; v < kVoices; ++v)
    for (size_t i = 0; i < voices[v].size(); ++i) voices[v][i] = static_cast<int16_t>((i * 7919 + v * 104729) % 8000);
  std::vector<int16_t> out(kRate * 2);
  uint32_t block = static_cast<uint32_t>(state.range(0));
  for (auto _ : state) {
    for (uint32_t done = 0; done < kRate; done += block) {
      uint32_t n = kRate - done < block ? kRate - done : block;
      int16_t* dst = out.data() + 2 * done;
      std::memset(dst, 0, n * 4);
      for (int v = 0; v < kVoices; ++v)
        SDL_MixAudioFormat(reinterpret_cast<Uint8*>(dst), reinterpret_cast<const Uint8*>(voices[v].data() + 2 * done),
                           AUDIO_S16SYS, n * 4, 100);
    }
    benchmark::DoNotOptimize(out.data());
  }
  Counters(state);
}

void BM_MixAll_Resampled32_Float(benchmark::State& state) {
  StartWith(true, {1});
  std::vector<uint8_t> out(kRate * 8);
  for (auto _ : state) {
    MixSecond(out, static_cast<uint32_t>(state.range(0)), 8, 4);
    benchmark::DoNotOptimize(out.data());
  }
  Finish(state);
}

// 32 mono 22,050 Hz voices through libsamplerate's linear converter, summed into stereo float.
void BM_Libsamplerate_Linear32_Float(benchmark::State& state) {
  std::vector<std::vector<float>> voices(kVoices, std::vector<float>(22050 + 64));
  for (int v = 0; v < kVoices; ++v)
    for (size_t i = 0; i < voices[v].size(); ++i) voices[v][i] = static_cast<float>((i * 7919 + v * 104729) % 8000) / 32768.0f;
  std::vector<SRC_STATE*> converters(kVoices);
  for (auto& c : converters) {
    int error = 0;
    c = src_new(SRC_LINEAR, 1, &error);
  }
  std::vector<float> mono(4096), out(kRate * 2);
  uint32_t block = static_cast<uint32_t>(state.range(0));
  for (auto _ : state) {
    std::vector<size_t> read(kVoices, 0);
    for (uint32_t done = 0; done < kRate; done += block) {
      uint32_t n = kRate - done < block ? kRate - done : block;
      float* dst = out.data() + 2 * done;
      std::memset(dst, 0, n * 8);
      for (int v = 0; v < kVoices; ++v) {
        SRC_DATA d{};
        d.data_in = voices[v].data() + read[v];
        d.input_frames = static_cast<long>(voices[v].size() - read[v]);
        d.data_out = mono.data();
        d.output_frames = n;
        d.src_ratio = static_cast<double>(kRate) / 22050;
        src_process(converters[v], &d);
        read[v] += d.input_frames_used;
        if (read[v] + 1024 > voices[v].size()) read[v] = 0;
        for (long i = 0; i < d.output_frames_gen; ++i) {
          dst[2 * i] += mono[i] * 0.6f;
          dst[2 * i + 1] += mono[i] * 0.4f;
        }
      }
    }
    benchmark::DoNotOptimize(out.data());
  }
  for (auto c : converters) src_delete(c);
  Counters(state);
}

// The mixed set's voices as the mixer holds them: data and size in bytes (one second each).
struct Source {
  const uint8_t* data;
  size_t bytes;
};

std::vector<Source> Sources() {
  std::vector<Source> out;
  for (OBJ_LIST_NODE* node = SoundSys.MixFirst.Next; node && node != &SoundSys.MixLast; node = node->Next) {
    const SOUNDBUFFER* b = static_cast<const SOUNDBUFFER*>(node->Object);
    out.push_back({static_cast<const uint8_t*>(b->Wave->Data),
                   static_cast<size_t>(b->SampleNum) * b->Format.nChannels * b->Format.wBitsPerSample / 8});
  }
  return out;
}

// The mixer's own chunk of frames within a block.
constexpr uint32_t kMixChunk = 1024;

__attribute__((target("avx2"))) uint64_t SumBytes(const uint8_t* p, size_t n) {
  size_t i = 0;
  __m256i sum = _mm256_setzero_si256(), other = _mm256_setzero_si256();
  for (; i + 64 <= n; i += 64) {
    sum = _mm256_add_epi64(sum, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + i)));
    other = _mm256_add_epi64(other, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + i + 32)));
  }
  uint64_t tail = 0;
  for (; i < n; ++i) tail += p[i];
  alignas(32) uint64_t lanes[4];
  _mm256_store_si256(reinterpret_cast<__m256i*>(lanes), _mm256_add_epi64(sum, other));
  return lanes[0] + lanes[1] + lanes[2] + lanes[3] + tail;
}

// Reading floor: every voice's bytes of each chunk summed, voices in list order within a chunk.
void BM_Floor_ReadSources_Mixed32(benchmark::State& state) {
  StartWith(true, {0, 1, 2, 3});
  const std::vector<Source> sources = Sources();
  const uint32_t block = static_cast<uint32_t>(state.range(0));
  uint64_t sum = 0;
  for (auto _ : state) {
    for (uint32_t done = 0; done < kRate; done += block) {
      const uint32_t n = std::min<uint32_t>(block, kRate - done);
      for (uint32_t at = done; at < done + n; at += kMixChunk) {
        const uint32_t end = std::min(at + kMixChunk, done + n);
        for (const Source& s : sources) {
          const size_t from = s.bytes * at / kRate, to = s.bytes * end / kRate;
          sum += SumBytes(s.data + from, to - from);
        }
      }
    }
    benchmark::DoNotOptimize(sum);
  }
  Finish(state);
}

// Accumulator floor: the passes the mixer makes over its accumulator, each voice adding a constant
// product instead of reading its source.
__attribute__((target("avx2"))) void AccumulatorPasses(float* acc, float* out, uint32_t frames, const float* products,
                                                      int voices) {
  std::memset(acc, 0, static_cast<size_t>(frames) * 8);
  for (uint32_t at = 0; at < frames; at += kMixChunk) {
    const uint32_t n = std::min(kMixChunk, frames - at);
    float* a = acc + 2 * static_cast<size_t>(at);
    for (int v = 0; v < voices; ++v) {
      const __m256 p = _mm256_set1_ps(products[v]);
      for (uint32_t i = 0; i + 8 <= 2 * n; i += 8) _mm256_storeu_ps(a + i, _mm256_add_ps(_mm256_loadu_ps(a + i), p));
    }
  }
  const __m256 hi = _mm256_set1_ps(1.0f), lo = _mm256_set1_ps(-1.0f);
  int peaks = 0;
  for (uint32_t i = 0; i + 8 <= 2 * frames; i += 8) {
    const __m256 v = _mm256_loadu_ps(acc + i);
    peaks += _mm256_movemask_ps(_mm256_or_ps(_mm256_cmp_ps(v, hi, _CMP_GT_OQ), _mm256_cmp_ps(v, lo, _CMP_LT_OQ)));
  }
  benchmark::DoNotOptimize(peaks);
  std::memcpy(out, acc, static_cast<size_t>(frames) * 8);
}

void BM_Floor_Accumulator_Mixed32(benchmark::State& state) {
  const uint32_t block = static_cast<uint32_t>(state.range(0));
  std::vector<float> acc(block * 2 + 8), out(kRate * 2), products(kVoices);
  for (int v = 0; v < kVoices; ++v) products[v] = static_cast<float>(v % 7 - 3) / 1024.0f;
  for (auto _ : state) {
    for (uint32_t done = 0; done < kRate; done += block) {
      const uint32_t n = std::min<uint32_t>(block, kRate - done);
      AccumulatorPasses(acc.data(), out.data() + 2 * static_cast<size_t>(done), n, products.data(), kVoices);
    }
    benchmark::DoNotOptimize(out.data());
  }
  Counters(state);
}

}  // namespace

BENCHMARK(BM_Floor_ReadSources_Mixed32)->Arg(480)->Arg(1024)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Floor_Accumulator_Mixed32)->Arg(480)->Arg(1024)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MixAll_Mixed32_Float)->Arg(480)->Arg(1024)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MixAll_Direct32_S16)->Arg(480)->Arg(1024)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SDL_MixAudioFormat_Direct32_S16)->Arg(480)->Arg(1024)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MixAll_Resampled32_Float)->Arg(480)->Arg(1024)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Libsamplerate_Linear32_Float)->Arg(480)->Arg(1024)->Unit(benchmark::kMillisecond);
namespace {

// Times real time of each sample, by benchmark name with its block size.
class RealTimeReporter : public BenchSampleReporter {
 public:
  std::map<std::string, std::vector<double>> Speeds() const {
    // The repetitions when there are any (their mean comes as a sample of its own after them).
    std::map<std::string, std::vector<double>> runs, means;
    for (const Run& run : Samples()) {
      auto it = run.counters.find("x_realtime");
      if (it == run.counters.end()) continue;
      auto& into = run.run_type == Run::RT_Iteration ? runs : means;
      into[run.run_name.function_name + "/" + run.run_name.args].push_back(it->second.value);
    }
    for (auto& [name, v] : means)
      if (!runs.count(name)) runs[name] = v;
    return runs;
  }
  void PrintSummary() const {
    const auto speeds = Speeds();
    auto line = [&](const char* what, const std::vector<double>& v) {
      std::fprintf(Summary(), "%-46s mean %8.1f  (min %8.1f, max %8.1f, %zu runs)\n", what, BenchRateReporter::Mean(v),
                   BenchRateReporter::Min(v), BenchRateReporter::Max(v), v.size());
    };
    std::fprintf(Summary(), "\nTimes real time (goal for the mixed set: 3,000):\n");
    for (const char* block : {"480", "1024"}) {
      const std::string tag = std::string(", ") + block + "-frame blocks";
      auto find = [&](const char* name) -> const std::vector<double>* {
        auto it = speeds.find(std::string(name) + "/" + block);
        return it == speeds.end() ? nullptr : &it->second;
      };
      if (auto* v = find("BM_MixAll_Mixed32_Float")) line(("mixed set" + tag).c_str(), *v);
      if (auto* v = find("BM_Floor_ReadSources_Mixed32")) line(("  floor: reading the sources once" + tag).c_str(), *v);
      if (auto* v = find("BM_Floor_Accumulator_Mixed32")) line(("  floor: accumulator passes alone" + tag).c_str(), *v);
      auto* direct = find("BM_MixAll_Direct32_S16");
      auto* sdl = find("BM_SDL_MixAudioFormat_Direct32_S16");
      if (direct && sdl) line(("direct set / SDL_MixAudioFormat" + tag).c_str(), BenchRateReporter::Ratios(*direct, *sdl));
      auto* resampled = find("BM_MixAll_Resampled32_Float");
      auto* src = find("BM_Libsamplerate_Linear32_Float");
      if (resampled && src) line(("resampled set / libsamplerate" + tag).c_str(), BenchRateReporter::Ratios(*resampled, *src));
    }
  }
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  RealTimeReporter reporter;
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.PrintSummary();
  benchmark::Shutdown();
  return 0;
}
