// Decoding a three-minute 44.1 kHz stereo Ogg Vorbis, Opus, MP3, AAC (M4A) and FLAC file from
// memory: through SoundConv_Run in 4 KiB pulls against the decoding library called directly into
// the same buffer (ov_read; op_read_float with the same rounding; mpg123_read; libavformat and
// libavcodec with libswresample to the same 16-bit PCM). Counter: times real time. The AAC and FLAC
// pairs also run in turn, round after round, and print the median of the per-round ratios.
#include <benchmark/benchmark.h>
#include <mpg123.h>
extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswresample/swresample.h>
}
#include <opusfile.h>
#include <vorbis/vorbisfile.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "../common/BenchPaired.h"
#include "../../tests/TempFolder.h"
#include "VzSoundConv.h"

using namespace VuZor;

namespace {

// Must stay equal to the length that sox is told to synthesise in File(). Each benchmark
// multiplies it by its iterations and divides by the measured time: 10 decodes in 4.5 s make 1800
// / 4.5 = 400 times real time.
const double kSeconds = 180.0;

// The first call makes all five files on disk; each is then read into its own slot when first
// asked for. The slots are static and filled once, so callers may keep the reference and hand its
// bytes to a decoder without a copy.
const std::vector<uint8_t>& File(const std::string& ext) {
  static std::string dir = [] {
    // Static because only the path leaves this lambda: a plain local would take the folder away
    // before the files are read from it.
    static const vztest::TempFolder folder("soundconvbench");  // removed when the program ends
    std::string d = folder.string();
    // The && chain stops at the first tool that fails and passes its status on. The output names
    // must stay "f." plus the extension, which is how they are opened below.
    std::string cmd = "cd " + d +
                      " && sox -n -r 44100 -c 2 -b 16 src.wav synth 180 sine 220:880 sine 330 vol 0.5 && "
                      "oggenc -Q src.wav -o f.ogg && opusenc --quiet src.wav f.opus && lame --quiet src.wav f.mp3 && "
                      "ffmpeg -nostdin -hide_banner -loglevel error -i src.wav -c:a aac -b:a 160k f.m4a && "
                      "ffmpeg -nostdin -hide_banner -loglevel error -i src.wav -c:a flac f.flac";
    if (std::system(cmd.c_str()) != 0) std::fprintf(stderr, "soundconv_bench: the tools did not make the files\n");
    return d;
  }();
  static std::vector<uint8_t> files[5];
  // Any extension not listed lands in slot 4, the FLAC one, so a further format needs its own
  // index and a larger array.
  int i = ext == "ogg" ? 0 : ext == "opus" ? 1 : ext == "mp3" ? 2 : ext == "m4a" ? 3 : 4;
  if (files[i].empty()) {
    std::ifstream in(dir + "/f." + ext, std::ios::binary);
    files[i].assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  return files[i];
}

// One whole decode through the front, as a game's stream sound pulls it: the bytes handed out, or
// -1 when no decoder takes the file.
int64_t FrontOnce(const std::vector<uint8_t>& f, std::vector<uint8_t>& buf) {
  MEMORY_STREAM* m = File_CreateMemoryStream(f.data(), static_cast<uint32_t>(f.size()));
  STREAM_SOURCE s{*File_GetMemoryStreamFunctions(), m};
  SOUNDCONV c;
  int64_t total = -1;
  // Only a setup that returns 0 is followed by Run and Terminate. Otherwise total stays -1, which
  // callers can tell from a file that was accepted but gave no bytes.
  if (SoundConv_Setup(&c, &s, 0, 2, 0) == 0) {
    total = 0;
    int n;
    while ((n = SoundConv_Run(&c, buf.data(), 4096)) > 0) total += n;
    // The converter was set up on this stream, so it is ended before the stream is closed.
    SoundConv_Terminate(&c);
  }
  File_MemoryStreamClose(m);
  return total;
}

// The file is fetched before the loop, so making and loading it is not timed; setup, decoding and
// teardown are, in every iteration.
void Front(benchmark::State& state, const char* ext) {
  const auto& f = File(ext);
  std::vector<uint8_t> buf(4096);
  for (auto _ : state) {
    const int64_t total = FrontOnce(f, buf);
    if (total < 0) state.SkipWithError("not decoded");
    benchmark::DoNotOptimize(total);
  }
  state.counters["x_realtime"] =
      benchmark::Counter(kSeconds * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

// A read position over borrowed bytes, the client data of both the vorbisfile and the libavformat
// callbacks. They keep at within 0 to the size: reads are cut to what is left and seeks outside
// are refused, so size - at cannot wrap.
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
        // Like fread: with 1000 bytes left, a request for 4096 copies 1000, and the next one
        // returns 0, the end of the data.
        size_t want = sz * n, left = m->f->size() - m->at;
        if (want > left) want = left;
        std::memcpy(p, m->f->data() + m->at, want);
        m->at += want;
        return want / sz;
      },
      [](void* d, ogg_int64_t off, int whence) -> int {
        auto* m = static_cast<Mem*>(d);
        // The whence values are fseek's: 0 from the start, 1 from the position, otherwise from the
        // end. In 10,000 bytes, an offset of -100 from the end gives 9900. The sum is signed so
        // that a target before the start shows as negative; the end itself is allowed.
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
    // Runs the close callback too, which does nothing because File() owns the bytes.
    ov_clear(&vf);
  }
  state.counters["x_realtime"] =
      benchmark::Counter(kSeconds * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

void DirectOpus(benchmark::State& state) {
  const auto& f = File("opus");
  // Room for 1024 values, which is 512 stereo frames. The read call takes its size in values but
  // returns frames per channel, hence the n * 2 below, which relies on the file being stereo.
  std::vector<float> values(1024);
  std::vector<int16_t> out(1024);
  for (auto _ : state) {
    OggOpusFile* of = op_open_memory(f.data(), f.size(), nullptr);
    int n, total = 0;
    while ((n = op_read_float(of, values.data(), 1024, nullptr)) > 0) {
      for (int i = 0; i < n * 2; ++i) {
        float v = values[static_cast<size_t>(i)] * 32768.0f;
        // Full scale 1.0 becomes 32768, one more than int16_t holds, and would wrap to -32768 in
        // the cast; the clamp makes it 32767.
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
    // Clears the accepted output formats, so that the next call leaves just one: 44.1 kHz stereo
    // in 16 bits.
    mpg123_format_none(mh);
    mpg123_format(mh, 44100, MPG123_STEREO, MPG123_ENC_SIGNED_16);
    mpg123_open_feed(mh);
    // The whole file goes in at once, so the read loop never has to feed more. A new-format result
    // only announces the stream's format and must not end that loop.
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

// libavformat over the bytes in memory, libavcodec and libswresample to interleaved 16-bit PCM,
// pulled in 4 KiB pieces: the bytes made.
int64_t LibavOnce(const std::vector<uint8_t>& f, std::vector<uint8_t>& buf) {
  Mem mem{&f, 0};
  constexpr int kIo = 32768;
  // From av_malloc because libavformat may free this buffer and put another in its place. For the
  // same reason the cleanup frees avio->buffer, not io.
  auto* io = static_cast<uint8_t*>(av_malloc(kIo));
  AVIOContext* avio = avio_alloc_context(
      io, kIo, 0, &mem,
      [](void* d, uint8_t* out, int size) -> int {
        auto* m = static_cast<Mem*>(d);
        const size_t n = std::min(static_cast<size_t>(size), m->f->size() - m->at);
        // The end has to be reported as AVERROR_EOF; a count of 0 is not an end of file to
        // libavformat.
        if (n == 0) return AVERROR_EOF;
        std::memcpy(out, m->f->data() + m->at, n);
        m->at += n;
        return static_cast<int>(n);
      },
      nullptr,
      [](void* d, int64_t off, int whence) -> int64_t {
        auto* m = static_cast<Mem*>(d);
        // A question about the size, not a move: it is answered before whence is read as an
        // origin, and the position stays.
        if (whence == AVSEEK_SIZE) return static_cast<int64_t>(m->f->size());
        int64_t t = (whence & ~AVSEEK_FORCE) == SEEK_SET   ? off
                    : (whence & ~AVSEEK_FORCE) == SEEK_CUR ? static_cast<int64_t>(m->at) + off
                                                           : static_cast<int64_t>(m->f->size()) + off;
        if (t < 0 || t > static_cast<int64_t>(m->f->size())) return -1;
        m->at = static_cast<size_t>(t);
        return t;
      });
  AVFormatContext* fmt = avformat_alloc_context();
  fmt->pb = avio;
  // Marks the I/O context as the caller's, so closing the input leaves it alone and it is freed
  // separately at the end.
  fmt->flags |= AVFMT_FLAG_CUSTOM_IO;
  int64_t total = -1;
  const AVCodec* codec = nullptr;
  int stream = -1;
  if (avformat_open_input(&fmt, nullptr, nullptr, nullptr) == 0 && avformat_find_stream_info(fmt, nullptr) >= 0 &&
      (stream = av_find_best_stream(fmt, AVMEDIA_TYPE_AUDIO, -1, -1, &codec, 0)) >= 0) {
    AVCodecContext* cc = avcodec_alloc_context3(codec);
    avcodec_parameters_to_context(cc, fmt->streams[stream]->codecpar);
    // Keeps the decoding on the calling thread, the one being timed.
    cc->thread_count = 1;
    avcodec_open2(cc, codec, nullptr);
    SwrContext* swr = nullptr;
    AVChannelLayout stereo;
    av_channel_layout_default(&stereo, 2);
    // Input and output rates are the same, so nothing is resampled; only the sample format and the
    // channel layout are converted.
    swr_alloc_set_opts2(&swr, &stereo, AV_SAMPLE_FMT_S16, cc->sample_rate, &cc->ch_layout, cc->sample_fmt,
                        cc->sample_rate, 0, nullptr);
    swr_init(swr);
    AVPacket* pkt = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    std::vector<uint8_t> pcm;
    total = 0;
    // Takes every frame the decoder has ready, as one packet may yield none or several. It runs
    // after each packet, since a decoder with frames still waiting may refuse the next one.
    auto drain = [&] {
      while (avcodec_receive_frame(cc, frame) == 0) {
        // Four bytes a frame (two channels of 16 bits) with 32 frames to spare: 1024 frames
        // reserve 1056 * 4 = 4224 bytes.
        pcm.resize(static_cast<size_t>(frame->nb_samples + 32) * 4);
        uint8_t* out[1] = {pcm.data()};
        const int got = swr_convert(swr, out, frame->nb_samples + 32, const_cast<const uint8_t**>(frame->extended_data),
                                    frame->nb_samples);
        // Handed out in 4 KiB pieces, as the front hands out its PCM.
        for (size_t at = 0; at < static_cast<size_t>(got) * 4; at += 4096) {
          // The last piece may be short: 4608 frames are 18,432 bytes, four pieces of 4096 and one
          // of 2048.
          const size_t n = std::min<size_t>(4096, static_cast<size_t>(got) * 4 - at);
          std::memcpy(buf.data(), pcm.data() + at, n);
          total += static_cast<int64_t>(n);
        }
      }
    };
    while (av_read_frame(fmt, pkt) >= 0) {
      if (pkt->stream_index == stream) avcodec_send_packet(cc, pkt);
      av_packet_unref(pkt);
      drain();
    }
    // A null packet tells the decoder that the input is over, so the drain after it gets the
    // frames still held back. Without it the tail would be missing.
    avcodec_send_packet(cc, nullptr);
    drain();
    av_frame_free(&frame);
    av_packet_free(&pkt);
    swr_free(&swr);
    avcodec_free_context(&cc);
  }
  // Also reached when opening failed; that has already freed the context and set fmt to null,
  // which this call accepts.
  avformat_close_input(&fmt);
  av_freep(&avio->buffer);
  avio_context_free(&avio);
  return total;
}

void Libav(benchmark::State& state, const char* ext) {
  const auto& f = File(ext);
  std::vector<uint8_t> buf(4096);
  for (auto _ : state) {
    const int64_t total = LibavOnce(f, buf);
    if (total < 0) state.SkipWithError("not decoded");
    benchmark::DoNotOptimize(total);
  }
  state.counters["x_realtime"] =
      benchmark::Counter(kSeconds * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

// The front and libavcodec on the same file in turn, round after round.
BenchPaired g_paired;
void MediaPaired(benchmark::State& state) {
  // Static because the lambdas kept in g_paired use it after this call has returned.
  static std::vector<uint8_t> buf(4096);
  // The library may call this function several times, for instance for repetitions; the entries
  // are added only once.
  if (g_paired.Empty())
    for (const char* ext : {"m4a", "flac"}) {
      g_paired.Add(std::string("front ") + ext, [ext] { benchmark::DoNotOptimize(FrontOnce(File(ext), buf)); });
      g_paired.Add(std::string("libavcodec ") + ext, [ext] { benchmark::DoNotOptimize(LibavOnce(File(ext), buf)); });
    }
  for (auto _ : state) g_paired.Round();
}

BENCHMARK_CAPTURE(Front, Vorbis, "ogg")->Unit(benchmark::kMillisecond);
BENCHMARK(DirectVorbis)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Front, Opus, "opus")->Unit(benchmark::kMillisecond);
BENCHMARK(DirectOpus)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Front, Mp3, "mp3")->Unit(benchmark::kMillisecond);
BENCHMARK(DirectMp3)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Front, Aac, "m4a")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Libav, Aac, "m4a")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Front, Flac, "flac")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Libav, Flac, "flac")->Unit(benchmark::kMillisecond);
BENCHMARK(MediaPaired)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  // Stays empty when a filter leaves MediaPaired out, and then no summary is printed.
  if (!g_paired.Empty()) {
    std::printf("\nspeed of the front against libavcodec on the same file, median of the per-round ratios "
                "(10th-90th percentile):\n");
    // The last two names must match those given to Add in MediaPaired, "front " or "libavcodec "
    // plus the extension.
    g_paired.Print(stdout, "AAC in M4A, 3 minutes", "front m4a", "libavcodec m4a");
    g_paired.Print(stdout, "FLAC, 3 minutes", "front flac", "libavcodec flac");
  }
  benchmark::Shutdown();
  return 0;
}
