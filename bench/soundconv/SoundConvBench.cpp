// Decoding a three-minute 44.1 kHz stereo Ogg Vorbis, Opus and MP3 file from memory: through
// SoundConv_Run in 4 KiB pulls against the decoding library called directly into the same buffer
// (ov_read; op_read_float with the same rounding; mpg123_read). Counter: times real time.
#include <benchmark/benchmark.h>
#include <mpg123.h>
#include <opusfile.h>
#include <vorbis/vorbisfile.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "VzSoundConv.h"

using namespace VuZor;

namespace {

const double kSeconds = 180.0;

const std::vector<uint8_t>& File(const std::string& ext) {
  static std::string dir = [] {
    char tmpl[] = "/tmp/soundconvbenchXXXXXX";
    std::string d = mkdtemp(tmpl);
    std::string cmd = "cd " + d +
                      " && sox -n -r 44100 -c 2 -b 16 src.wav synth 180 sine 220:880 sine 330 vol 0.5 && "
                      "oggenc -Q src.wav -o f.ogg && opusenc --quiet src.wav f.opus && lame --quiet src.wav f.mp3";
    if (std::system(cmd.c_str()) != 0) std::fprintf(stderr, "soundconv_bench: the tools did not make the files\n");
    return d;
  }();
  static std::vector<uint8_t> files[3];
  int i = ext == "ogg" ? 0 : ext == "opus" ? 1 : 2;
  if (files[i].empty()) {
    std::ifstream in(dir + "/f." + ext, std::ios::binary);
    files[i].assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  return files[i];
}

void Front(benchmark::State& state, const char* ext) {
  const auto& f = File(ext);
  std::vector<uint8_t> buf(4096);
  for (auto _ : state) {
    MEMORY_STREAM* m = File_CreateMemoryStream(f.data(), static_cast<uint32_t>(f.size()));
    STREAM_SOURCE s{*File_GetMemoryStreamFunctions(), m};
    SOUNDCONV c;
    if (SoundConv_Setup(&c, &s, 0, 2, 0) != 0) state.SkipWithError("not decoded");
    int64_t total = 0;
    int n;
    while ((n = SoundConv_Run(&c, buf.data(), 4096)) > 0) total += n;
    benchmark::DoNotOptimize(total);
    SoundConv_Terminate(&c);
    File_MemoryStreamClose(m);
  }
  state.counters["x_realtime"] =
      benchmark::Counter(kSeconds * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

struct Mem {
  const std::vector<uint8_t>* f;
  size_t at;
};

void DirectVorbis(benchmark::State& state) {
  const auto& f = File("ogg");
  std::vector<char> buf(4096);
  ov_callbacks cb = {
      [](void* p, size_t sz, size_t n, void* d) -> size_t {
        auto* m = static_cast<Mem*>(d);
        size_t want = sz * n, left = m->f->size() - m->at;
        if (want > left) want = left;
        std::memcpy(p, m->f->data() + m->at, want);
        m->at += want;
        return want / sz;
      },
      [](void* d, ogg_int64_t off, int whence) -> int {
        auto* m = static_cast<Mem*>(d);
        int64_t t = whence == 0 ? off : whence == 1 ? static_cast<int64_t>(m->at) + off : static_cast<int64_t>(m->f->size()) + off;
        if (t < 0 || t > static_cast<int64_t>(m->f->size())) return -1;
        m->at = static_cast<size_t>(t);
        return 0;
      },
      [](void*) { return 0; }, [](void* d) -> long { return static_cast<long>(static_cast<Mem*>(d)->at); }};
  for (auto _ : state) {
    Mem m{&f, 0};
    OggVorbis_File vf;
    ov_open_callbacks(&m, &vf, nullptr, 0, cb);
    int bs;
    long n, total = 0;
    while ((n = ov_read(&vf, buf.data(), 4096, 0, 2, 1, &bs)) > 0) total += n;
    benchmark::DoNotOptimize(total);
    ov_clear(&vf);
  }
  state.counters["x_realtime"] =
      benchmark::Counter(kSeconds * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

void DirectOpus(benchmark::State& state) {
  const auto& f = File("opus");
  std::vector<float> values(1024);
  std::vector<int16_t> out(1024);
  for (auto _ : state) {
    OggOpusFile* of = op_open_memory(f.data(), f.size(), nullptr);
    int n, total = 0;
    while ((n = op_read_float(of, values.data(), 1024, nullptr)) > 0) {
      for (int i = 0; i < n * 2; ++i) {
        float v = values[static_cast<size_t>(i)] * 32768.0f;
        v = v > 32767.0f ? 32767.0f : v < -32768.0f ? -32768.0f : v;
        out[static_cast<size_t>(i)] = static_cast<int16_t>(std::lrintf(v));
      }
      total += n;
    }
    benchmark::DoNotOptimize(out.data());
    benchmark::DoNotOptimize(total);
    op_free(of);
  }
  state.counters["x_realtime"] =
      benchmark::Counter(kSeconds * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

void DirectMp3(benchmark::State& state) {
  const auto& f = File("mp3");
  std::vector<uint8_t> buf(4096);
  for (auto _ : state) {
    mpg123_handle* mh = mpg123_new(nullptr, nullptr);
    mpg123_param(mh, MPG123_FLAGS, MPG123_QUIET, 0.0);
    mpg123_format_none(mh);
    mpg123_format(mh, 44100, MPG123_STEREO, MPG123_ENC_SIGNED_16);
    mpg123_open_feed(mh);
    mpg123_feed(mh, f.data(), f.size());
    size_t done;
    int64_t total = 0;
    int r;
    while ((r = mpg123_read(mh, buf.data(), buf.size(), &done)) == MPG123_OK || r == MPG123_NEW_FORMAT) total += done;
    benchmark::DoNotOptimize(total);
    mpg123_delete(mh);
  }
  state.counters["x_realtime"] =
      benchmark::Counter(kSeconds * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

BENCHMARK_CAPTURE(Front, Vorbis, "ogg")->Unit(benchmark::kMillisecond);
BENCHMARK(DirectVorbis)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Front, Opus, "opus")->Unit(benchmark::kMillisecond);
BENCHMARK(DirectOpus)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Front, Mp3, "mp3")->Unit(benchmark::kMillisecond);
BENCHMARK(DirectMp3)->Unit(benchmark::kMillisecond);

}  // namespace
BENCHMARK_MAIN();
