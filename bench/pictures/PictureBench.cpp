// Pictures per frame on the started library (software renderer, SDL's dummy video driver, 640 x
// 480, one core): 1,000 and 5,000 pictures of 32 x 32, a fifth each plain, zoomed 150 %, turned
// 30 degrees, tinted (a darkening first pass and an additive second pass) and free-transformed,
// each frame updated (`PictureList_Update`) and drawn (`PictureList_DrawLayer`); beside them pixman
// making the same draws on a buffer of the same size (OVER, affine transforms with nearest
// sampling, the tint as a component-alpha mask and an ADD pass). And `PictureList_Update` alone over
// 10,000 pictures. After the runs it prints milliseconds a frame and pixman's time over ours
// (goal: at least 1.5) with the spread over the repetitions (--benchmark_repetitions=N).
#include <benchmark/benchmark.h>
#include <pixman.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "../common/BenchLibrary.h"
#include "../common/BenchRates.h"
#include "Globals.h"
#include "RoDudUzi.h"
#include "RoVirozeru.h"
#include "RoVirozeruDraw.h"
#include "RoVirozeruState.h"
#include "VzBaseImage.h"
#include "presentation/Picture.h"

using namespace VuZor;

namespace {

constexpr int kW = 640, kH = 480, kSide = 32;
constexpr double kZoom = 1.5, kTurnDegrees = 30.0;
// The free-transform shape: top-left, top-right, bottom-left corners from the picture's point
// (a parallelogram, so that one affine map draws it in pixman too).
constexpr int kSkew[6] = {0, 0, 40, 4, -4, 36};

uint32_t Pixel(int x, int y) {
  const uint32_t a = (x + y) % 7 == 0 ? 0 : 255;  // a few transparent pixels
  return a << 24 | static_cast<uint32_t>((x * 8) << 16 | (y * 8) << 8 | 0x60);
}

int PlaceX(int i) { return (i * 37) % (kW - 48); }
int PlaceY(int i) { return (i * 53) % (kH - 48); }

struct Library {
  std::string dir;
  int graph = -1;
  std::vector<uint32_t> source = std::vector<uint32_t>(kSide * kSide);
  void Start() {
    if (graph != -1) return;
    dir = Bench_EnterScratchFolder("vz-picture-bench");
    Graphics_SetVsyncWait(0);
    Bench_StartLibrary(kW, kH, 32);
    Graphics_SetDrawTarget(DRAW_SCREEN_BACK);
    Runtime_ConstructGlobals();
    for (int y = 0; y < kSide; ++y)
      for (int x = 0; x < kSide; ++x) source[static_cast<size_t>(y) * kSide + x] = Pixel(x, y);
    BASEIMAGE image{};
    BaseImage_MakeColorFormatARGB8(&image.Format);
    image.Width = image.Height = kSide;
    image.Pitch = kSide * 4;
    image.Pixels = source.data();
    graph = Graphics_MakeGraphFromBaseImage(&image, nullptr, 1, nullptr);
    if (graph < 0) std::abort();
  }
  ~Library() {
    if (graph == -1) return;
    PictureList_Clear(false);
    System_End();
    Runtime_DestroyGlobals();
  }
};
Library& Lib() {
  static Library lib;
  return lib;
}

// n pictures shown as a show command leaves them, each in a long move so that the update has
// work to do every frame.
void MakePictures(int n) {
  Library& lib = Lib();
  PictureList_Clear(false);
  for (int i = 0; i < n; ++i) {
    Game_Picture p;
    p.number = i;
    p.graph = lib.graph;
    p.cellGraphs = {lib.graph};
    p.widthTo = p.widthFrom = p.heightTo = p.heightFrom = kSide;
    p.imageWidth = p.imageHeight = kSide;
    p.fresh = 0;
    p.opacityTo = p.opacityFrom = 255;
    p.xTo = PlaceX(i), p.yTo = PlaceY(i);
    p.xFrom = p.xTo, p.yFrom = p.yTo;
    p.framesLeft = p.framesTotal = 1 << 30;
    switch (i % 5) {
      case 1: p.zoomXTo = p.zoomXFrom = p.zoomYTo = p.zoomYFrom = kZoom * 100; break;
      case 2: p.angleTo = p.angleFrom = static_cast<int32_t>(kTurnDegrees * 10); break;
      case 3:
        p.tintTo[0] = p.tintFrom[0] = 60;
        p.tintTo[1] = p.tintFrom[1] = -40;
        break;
      case 4:
        p.freeTransform = 1;
        for (int k = 0; k < 3; ++k) {
          p.cornerXTo[k] = p.cornerXFrom[k] = p.xTo + kSkew[2 * k];
          p.cornerYTo[k] = p.cornerYFrom[k] = p.yTo + kSkew[2 * k + 1];
        }
        p.cornerXTo[3] = p.cornerXFrom[3] = p.xTo + kSkew[2] + kSkew[4];
        p.cornerYTo[3] = p.cornerYFrom[3] = p.yTo + kSkew[3] + kSkew[5];
        break;
      default: break;
    }
    PictureList.pictures.push_back(std::move(p));
  }
  PictureList_RebuildIndex(PictureList);
}

void Frame(benchmark::State& s) {
  Lib().Start();
  MakePictures(static_cast<int>(s.range(0)));
  for (auto _ : s) {
    PictureList_Update();
    PictureList_DrawLayer(0);
  }
  s.SetItemsProcessed(s.iterations());
  PictureList_Clear(false);
}

// ---- pixman -----------------------------------------------------------------------------------

pixman_transform_t Affine(double a, double b, double c, double d, double e, double f) {
  return {{{pixman_double_to_fixed(a), pixman_double_to_fixed(b), pixman_double_to_fixed(c)},
           {pixman_double_to_fixed(d), pixman_double_to_fixed(e), pixman_double_to_fixed(f)},
           {0, 0, pixman_fixed_1}}};
}

struct Pixman {
  std::vector<uint32_t> screenBits = std::vector<uint32_t>(kW * kH, 0xFF203040u);
  pixman_image_t* screen = nullptr;
  pixman_image_t* plain = nullptr;  // one image per transform, all over the same pixels
  pixman_image_t* zoomed = nullptr;
  pixman_image_t* turned = nullptr;
  pixman_image_t* skewed = nullptr;
  pixman_image_t* darken = nullptr;  // the tint's two passes as component-alpha solid masks
  pixman_image_t* brighten = nullptr;
  int turnedHalf = 0;
  Pixman() {
    Library& lib = Lib();
    screen = pixman_image_create_bits(PIXMAN_x8r8g8b8, kW, kH, screenBits.data(), kW * 4);
    auto view = [&] {
      return pixman_image_create_bits(PIXMAN_a8r8g8b8, kSide, kSide, lib.source.data(), kSide * 4);
    };
    plain = view(), zoomed = view(), turned = view(), skewed = view();
    // Each maps the destination box's own coordinates (from its top-left) to the source.
    pixman_transform_t t = Affine(1 / kZoom, 0, 0, 0, 1 / kZoom, 0);
    pixman_image_set_transform(zoomed, &t);
    const double a = kTurnDegrees * M_PI / 180, c = std::cos(a), n = std::sin(a);
    turnedHalf = static_cast<int>(std::ceil(kSide / 2.0 * (c + n))) + 1;
    const double h = turnedHalf, m = kSide / 2.0;
    t = Affine(c, n, m - (c * h + n * h), -n, c, m - (-n * h + c * h));
    pixman_image_set_transform(turned, &t);
    // The corners' map (u, v) -> (ax u + bx v, ay u + by v) inverted, from a box starting 4 left.
    const double ax = (kSkew[2] - kSkew[0]) / double(kSide), ay = (kSkew[3] - kSkew[1]) / double(kSide);
    const double bx = (kSkew[4] - kSkew[0]) / double(kSide), by = (kSkew[5] - kSkew[1]) / double(kSide);
    const double det = ax * by - bx * ay;
    t = Affine(by / det, -bx / det, -4 * by / det, -ay / det, ax / det, 4 * ay / det);
    pixman_image_set_transform(skewed, &t);
    for (pixman_image_t* img : {zoomed, turned, skewed}) pixman_image_set_filter(img, PIXMAN_FILTER_NEAREST, nullptr, 0);
    const pixman_color_t dark = {0xFFFF, static_cast<uint16_t>(0xFFFF * 215 / 255), 0xFFFF, 0xFFFF};
    const pixman_color_t light = {static_cast<uint16_t>(0xFFFF * 60 / 255), 0, 0, 0xFFFF};
    darken = pixman_image_create_solid_fill(&dark);
    brighten = pixman_image_create_solid_fill(&light);
    pixman_image_set_component_alpha(darken, 1);
    pixman_image_set_component_alpha(brighten, 1);
  }
  ~Pixman() {
    for (pixman_image_t* img : {screen, plain, zoomed, turned, skewed, darken, brighten}) pixman_image_unref(img);
  }
  void Draw(int n) {
    const int zoomedSide = static_cast<int>(kSide * kZoom);
    for (int i = 0; i < n; ++i) {
      const int x = PlaceX(i), y = PlaceY(i);
      switch (i % 5) {
        case 0: pixman_image_composite32(PIXMAN_OP_OVER, plain, nullptr, screen, 0, 0, 0, 0, x, y, kSide, kSide); break;
        case 1:
          pixman_image_composite32(PIXMAN_OP_OVER, zoomed, nullptr, screen, 0, 0, 0, 0, x, y, zoomedSide, zoomedSide);
          break;
        case 2: {
          const int cx = x + kSide / 2, cy = y + kSide / 2;
          pixman_image_composite32(PIXMAN_OP_OVER, turned, nullptr, screen, 0, 0, 0, 0, cx - turnedHalf,
                                   cy - turnedHalf, 2 * turnedHalf, 2 * turnedHalf);
          break;
        }
        case 3:
          pixman_image_composite32(PIXMAN_OP_OVER, plain, darken, screen, 0, 0, 0, 0, x, y, kSide, kSide);
          pixman_image_composite32(PIXMAN_OP_ADD, plain, brighten, screen, 0, 0, 0, 0, x, y, kSide, kSide);
          break;
        default:
          pixman_image_composite32(PIXMAN_OP_OVER, skewed, nullptr, screen, 0, 0, 0, 0, x - 4, y, 44, 40);
          break;
      }
    }
  }
};

void FramePixman(benchmark::State& s) {
  Lib().Start();
  Pixman px;
  const int n = static_cast<int>(s.range(0));
  for (auto _ : s) px.Draw(n);
  s.SetItemsProcessed(s.iterations());
}

void UpdateOnly(benchmark::State& s) {
  Lib().Start();
  MakePictures(10000);
  for (auto _ : s) PictureList_Update();
  s.SetItemsProcessed(s.iterations());
  PictureList_Clear(false);
}

BENCHMARK(Frame)->Arg(1000)->Arg(5000)->Unit(benchmark::kMillisecond);
BENCHMARK(FramePixman)->Arg(1000)->Arg(5000)->Unit(benchmark::kMillisecond);
BENCHMARK(UpdateOnly)->Unit(benchmark::kMillisecond);

std::vector<double> Milliseconds(const std::vector<double>& rates) {
  std::vector<double> ms;
  for (double r : rates) ms.push_back(1e3 / r);
  return ms;
}

// The rates of one benchmark at one argument, in the order its repetitions ran (interleaved runs mix
// the arguments, so the reporter's by-name lists cannot be split by position).
std::vector<double> RatesAt(const BenchRateReporter& r, const std::string& function, int argument) {
  std::vector<double> rates;
  for (const benchmark::BenchmarkReporter::Run& run : r.Samples()) {
    if (run.run_name.function_name != function || run.run_name.args != std::to_string(argument)) continue;
    auto it = run.counters.find("items_per_second");
    if (it != run.counters.end()) rates.push_back(it->second.value);
  }
  return rates;
}

void PrintSummary(const BenchRateReporter& r) {
  std::FILE* out = r.Summary();
  bool any = false;
  for (const int count : {1000, 5000}) {
    const std::vector<double> a = RatesAt(r, "Frame", count), b = RatesAt(r, "FramePixman", count);
    if (a.empty() || a.size() != b.size()) continue;
    any = true;
    const std::vector<double> msA = Milliseconds(a), msB = Milliseconds(b);
    const std::vector<double> ratio = BenchRateReporter::Ratios(a, b);  // our rate over pixman's
    std::fprintf(out, "\n%d pictures: %.3f ms a frame (%.3f-%.3f); pixman %.3f ms (%.3f-%.3f); %.2f x pixman's speed "
           "(%.2f-%.2f)%s",
           count, BenchRateReporter::Mean(msA), BenchRateReporter::Min(msA), BenchRateReporter::Max(msA),
           BenchRateReporter::Mean(msB), BenchRateReporter::Min(msB), BenchRateReporter::Max(msB),
           BenchRateReporter::Mean(ratio), BenchRateReporter::Min(ratio), BenchRateReporter::Max(ratio),
           BenchRateReporter::Mean(ratio) >= 1.5 ? ", at the goal" : ", under the 1.5 goal");
  }
  if (any) std::fprintf(out, "\n");
  if (const std::vector<double>* u = r.Rates("UpdateOnly")) {
    const std::vector<double> ms = Milliseconds(*u);
    std::fprintf(out, "PictureList_Update, 10,000 pictures: %.3f ms (%.3f-%.3f)\n", BenchRateReporter::Mean(ms),
           BenchRateReporter::Min(ms), BenchRateReporter::Max(ms));
  }
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  BenchRateReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  PrintSummary(reporter);
  benchmark::Shutdown();
  return 0;
}
