// Decoding movies to XRGB8 frames, frame after frame from the first: a 640x480 Ogg Theora file through
// the library's Theora decoder (its decode thread and the conversion of each frame) and an MP4 (H.264)
// through the platform movie player, each beside libavcodec decoding the same file and libswscale
// converting every frame to XRGB8. Theora's reference decodes on one thread, as the library's decode
// thread does; the MP4's reference uses libavcodec's own threads, as the player's reader does.
// Counter: frames a second; after the runs, each repetition's rate over the reference's, with the
// median and spread (goals: Theora at least 1.0, the MP4 at least 1.2). The MP4's floor: libavcodec
// decoding the file alone, without a conversion; its frame threads, not the thread that feeds them,
// set the pace there, and no player of the file can go faster.
#include <benchmark/benchmark.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswscale/swscale.h>
}

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "../common/BenchRates.h"
#include "../../tests/TempFolder.h"
#include "VzBase.h"
#include "VzFile.h"
#include "VzMovie.h"
#include "ZoDezEVidAri.h"

using namespace VuZor;

namespace {

constexpr int kFrames = 150;  // five seconds at 30 frames a second

const std::string& Folder() {
  static std::string dir = [] {
    static const vztest::TempFolder folder("moviebench");  // removed when the program ends
    std::string d = folder.string();
    const std::string src = "-f lavfi -i testsrc2=size=640x480:rate=30 -frames:v " + std::to_string(kFrames);
    const std::string cmd = "cd " + d + " && ffmpeg -hide_banner -loglevel error " + src +
                            " -c:v libtheora -q:v 7 -g 30 f.ogv && ffmpeg -hide_banner -loglevel error " + src +
                            " -c:v libx264 -pix_fmt yuv420p -g 30 f.mp4";
    if (std::system(cmd.c_str()) != 0) std::fprintf(stderr, "movie_bench: ffmpeg did not make the files\n");
    return d;
  }();
  return dir;
}

std::vector<uint8_t> Bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

void Report(benchmark::State& state, int64_t frames) {
  state.counters["fps"] = benchmark::Counter(static_cast<double>(frames), benchmark::Counter::kIsRate);
  state.SetItemsProcessed(frames);
}

void LibraryTheora(benchmark::State& state) {
  BaseImage_InitManager();
  const std::vector<uint8_t> file = Bytes(Folder() + "/f.ogv");
  int64_t frames = 0;
  for (auto _ : state) {
    MEMORY_STREAM* m = File_CreateMemoryStream(file.data(), static_cast<uint32_t>(file.size()));
    THEORA_DECODER* d = Movie_TheoraOpen(File_GetMemoryStreamFunctions(), m, 20, 1, 0);
    if (!d) {
      state.SkipWithError("not opened");
      break;
    }
    THEORA_INFO info;
    Movie_TheoraGetInfo(d, &info);
    benchmark::DoNotOptimize(Movie_TheoraGetRGBImage(d)->Pixels);
    for (int f = 1; f < info.FrameCount; ++f) {
      Movie_TheoraAdvanceFrames(d, 1);
      benchmark::DoNotOptimize(Movie_TheoraGetRGBImage(d)->Pixels);
    }
    frames += kFrames;
    Movie_TheoraClose(d);
    File_MemoryStreamClose(m);
  }
  Report(state, frames);
}

void LibraryMp4(benchmark::State& state) {
  BaseImage_InitManager();
  Movie_InitModule();
  const std::string path = Folder() + "/f.mp4";
  const std::u16string wide(path.begin(), path.end());
  int64_t frames = 0;
  for (auto _ : state) {
    int w = 0, h = 0;
    const int movie = Movie_Open(-1, nullptr, wide.c_str(), nullptr, 0, &w, &h, 0, 0, 0);
    MOVIE_RECORD* r = Movie_GetHandle(movie);
    if (!r) {
      state.SkipWithError("not opened");
      break;
    }
    for (int f = 1; f < r->MfFrameCount; ++f) Movie_MFAdvanceFrames(r, 1);
    benchmark::DoNotOptimize(r->FrameImage.Pixels);
    frames += kFrames;
    Handle_Delete(movie);
  }
  Movie_Terminate();
  Report(state, frames);
}

// libavcodec and libswscale alone: every frame decoded and converted to XRGB8 (B, G, R, X); with
// convert false, decoded only.
void Reference(benchmark::State& state, const char* name, int threads, bool convert) {
  const std::string path = Folder() + "/" + name;
  int64_t frames = 0;
  std::vector<uint8_t> out(640 * 480 * 4);
  for (auto _ : state) {
    AVFormatContext* format = nullptr;
    if (avformat_open_input(&format, path.c_str(), nullptr, nullptr) != 0 ||
        avformat_find_stream_info(format, nullptr) < 0) {
      state.SkipWithError("not opened");
      break;
    }
    const AVCodec* codec = nullptr;
    const int stream = av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, &codec, 0);
    AVCodecContext* c = avcodec_alloc_context3(codec);
    avcodec_parameters_to_context(c, format->streams[stream]->codecpar);
    c->thread_count = threads;
    avcodec_open2(c, codec, nullptr);
    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    SwsContext* sws = nullptr;
    auto drain = [&] {
      while (avcodec_receive_frame(c, frame) == 0) {
        ++frames;
        if (!convert) continue;
        sws = sws_getCachedContext(sws, frame->width, frame->height, static_cast<AVPixelFormat>(frame->format),
                                   frame->width, frame->height, AV_PIX_FMT_BGR0, SWS_BILINEAR, nullptr, nullptr,
                                   nullptr);
        uint8_t* dst[1] = {out.data()};
        const int pitch[1] = {frame->width * 4};
        sws_scale(sws, frame->data, frame->linesize, 0, frame->height, dst, pitch);
      }
    };
    while (av_read_frame(format, packet) >= 0) {
      if (packet->stream_index == stream) {
        avcodec_send_packet(c, packet);
        drain();
      }
      av_packet_unref(packet);
    }
    avcodec_send_packet(c, nullptr);
    drain();
    benchmark::DoNotOptimize(out.data());
    sws_freeContext(sws);
    av_frame_free(&frame);
    av_packet_free(&packet);
    avcodec_free_context(&c);
    avformat_close_input(&format);
  }
  Report(state, frames);
}

}  // namespace

BENCHMARK(LibraryTheora)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(Reference, Theora, "f.ogv", 1, true)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(LibraryMp4)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(Reference, Mp4, "f.mp4", 0, true)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(Reference, Mp4DecodeOnly, "f.mp4", 0, false)->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  BenchRateReporter r;
  benchmark::RunSpecifiedBenchmarks(&r);
  // Each repetition's frame rate over the reference's in the same place of the run.
  std::FILE* out = r.Summary();
  std::fprintf(out, "\nframes a second, library / libavcodec, by repetition (--benchmark_repetitions=N):\n");
  const struct {
    const char* name;
    const char* library;
    const char* reference;
    double goal;
    const char* floor;
  } cases[] = {{"Theora", "LibraryTheora", "Reference/Theora", 1.0, nullptr},
               {"MP4", "LibraryMp4", "Reference/Mp4", 1.2, "Reference/Mp4DecodeOnly"}};
  for (const auto& c : cases) {
    const std::vector<double>* a = r.Rates(c.library);
    const std::vector<double>* b = r.Rates(c.reference);
    if (!a || !b) continue;
    const std::vector<double> ratio = BenchRateReporter::Ratios(*a, *b);
    std::fprintf(out, "%-7s %8.0f fps, libavcodec %8.0f fps: median %.2f (%.2f-%.2f over %zu), goal %.1f\n", c.name,
                 BenchRateReporter::Median(*a), BenchRateReporter::Median(*b), BenchRateReporter::Median(ratio),
                 BenchRateReporter::Min(ratio), BenchRateReporter::Max(ratio), ratio.size(), c.goal);
    const std::vector<double>* f = c.floor ? r.Rates(c.floor) : nullptr;
    if (!f) continue;
    const std::vector<double> library = BenchRateReporter::Ratios(*a, *f);
    const std::vector<double> reference = BenchRateReporter::Ratios(*b, *f);
    std::fprintf(out,
                 "  floor, decoding alone %8.0f fps: library at %.2f of it (%.2f-%.2f), libavcodec and libswscale "
                 "at %.2f (%.2f-%.2f): a player at the floor would show %.2f against the reference\n",
                 BenchRateReporter::Median(*f), BenchRateReporter::Median(library), BenchRateReporter::Min(library),
                 BenchRateReporter::Max(library), BenchRateReporter::Median(reference),
                 BenchRateReporter::Min(reference), BenchRateReporter::Max(reference),
                 1.0 / BenchRateReporter::Median(reference));
  }
  benchmark::Shutdown();
  return 0;
}
