// 10,000 small partial uploads of distinct sizes into a 256 x 256 graph: on the Direct3D 9 back end
// (a graph that is not managed, so every upload goes through a system-memory staging surface of the
// cache and UpdateSurface) against the same uploads on the Direct3D 11 back end (UpdateSubresource
// of a converted buffer), the reference. Each round starts the library on Direct3D 11, times the
// uploads, ends it, starts it with Direct3D 11 forbidden (so on Direct3D 9), times the same uploads
// and ends it; both devices headless on EGL. After the runs it prints the reference's time over ours
// per round: the median with the 10th and 90th percentiles (more rounds with
// --benchmark_repetitions=N).
#include <benchmark/benchmark.h>

#include <time.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "../common/BenchLibrary.h"
#include "RoVirozeru.h"
#include "RoVirozeruD3D9Pipeline.h"
#include "RoVirozeruD3D9Resource.h"
#include "vzplat/Registry.h"
#include "RoVirozeruScreen.h"
#include "VzBaseImage.h"
#include "VzSystemWin.h"
#include "Windows/VzGraphicsHw.h"

using namespace VuZor;

namespace {

constexpr int kUploads = 10000, kSide = 256, kRounds = 5;

std::vector<uint32_t> g_pixels(kSide * kSide);
BASEIMAGE g_image{};
struct Upload {
  RECT_I source;
  int x, y;
};
std::vector<Upload> g_uploads;
std::vector<double> g_times[2];  // 0: Direct3D 11, 1: Direct3D 9
bool g_d3d9Started = true;
bool g_handMade = false;

double Seconds() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

void SetUpOnce() {
  static bool done = false;
  if (done) return;
  done = true;
  Bench_EnterHeadlessDevice("vz-d3d9upload-bench");
  for (size_t p = 0; p < g_pixels.size(); ++p) g_pixels[p] = 0xFF000000u | static_cast<uint32_t>(p * 2654435761u >> 8);
  BaseImage_MakeColorFormatXRGB8(&g_image.Format);
  g_image.Width = g_image.Height = kSide;
  g_image.Pitch = kSide * 4;
  g_image.Pixels = g_pixels.data();
  // Sizes 1 to 61 by 1 to 47 in turn, from and to places all over the image.
  for (int i = 0; i < kUploads; ++i) {
    const int w = 1 + i % 61, h = 1 + (i * 7) % 47;
    const int sx = (i * 37) % (kSide - w), sy = (i * 53) % (kSide - h);
    g_uploads.push_back({{sx, sy, sx + w, sy + h}, (i * 29) % (kSide - w), (i * 31) % (kSide - h)});
  }
}

double TimeUploads() {
  GRAPH_CREATE_PARAMS p;
    Graphics_InitGraphCreateParamsBasic(&p, 32, 0, 0);
    p.Managed = 0;
  const int graph = Graphics_MakeGraphHandle(&p, kSide, kSide, 0, 0, 0, 0, nullptr);
  if (graph < 0) std::abort();
  const double t0 = Seconds();
  for (const Upload& u : g_uploads)
    Graphics_BltBaseImageToGraph(&u.source, u.x, u.y, graph, &g_image, nullptr, 0, 0, 0, nullptr);
  GraphicsHw_FlushVertexBatch(0);
  const double t = Seconds() - t0;
  Graphics_DeleteGraphHandle(graph);
  return t;
}

// Where the library cannot start on Direct3D 9 yet, its back end is made by hand on the running
// software library: the device, its capabilities, shaders and start values, as the start-up makes
// them, with the front's graphs then made on it.
double HandMadeD3D9Uploads() {
  HMODULE d3d9 = vzplat::LoadLibraryA("d3d9.dll");
  auto create = reinterpret_cast<PFN_Direct3DCreate9>(
      reinterpret_cast<void*>(vzplat::GetProcAddress(d3d9, "Direct3DCreate9")));
  D3D9Platform.Direct3D = create ? create(D3D_SDK_VERSION) : nullptr;
  if (!D3D9Platform.Direct3D) return -1;
  D3DPRESENT_PARAMETERS pp{};
  pp.BackBufferWidth = 640;
  pp.BackBufferHeight = 480;
  pp.BackBufferFormat = D3DFMT_X8R8G8B8;
  pp.BackBufferCount = 1;
  pp.SwapEffect = D3DSWAPEFFECT_COPY;
  pp.Windowed = TRUE;
  double t = -1;
  if (D3D9Platform.Direct3D->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, D3DCREATE_MIXED_VERTEXPROCESSING, &pp,
                                          &D3D9Platform.Device) == D3D_OK &&
      Graphics_D3D9_SetupCapabilities() == 0) {
    Graphics_D3D9_CreateBaseShaders();
    Graphics_D3D9_InitDeviceState();
    const int type = GRAPHICS_API_TYPE, ready = GraphicsSystem.deviceReady;
    GRAPHICS_API_TYPE = 1;
    GraphicsSystem.deviceReady = 1;
    t = TimeUploads();
    Graphics_D3D9_ReleaseBufferPools();
    GRAPHICS_API_TYPE = type;
    GraphicsSystem.deviceReady = ready;
    Graphics_D3D9_ReleaseBaseShaders();
  }
  if (D3D9DeviceInfo.BackBuffer) D3D9DeviceInfo.BackBuffer->Release();
  D3D9DeviceInfo = D3D9_DEVICE_INFO{};
  Graphics_D3D9_ReleaseDevice();
  Graphics_D3D9_ReleaseDirect3D();
  return t;
}

// One phase: the library started on the back end asked for, the uploads timed; -1 when the
// back end cannot be had.
double Phase(int api) {
  GraphicsHw_SetUseDirect3D11(api == 2 ? 1 : 0);
  Bench_StartLibrary(640, 480, 32);
  double t = -1;
  if (Graphics_GetApiType() == api) t = TimeUploads();
  else if (api == 1 && Graphics_GetApiType() == 0) {
    g_handMade = true;
    t = HandMadeD3D9Uploads();
  }
  System_End();
  return t;
}

void Uploads(benchmark::State& s) {
  SetUpOnce();
  for (auto _ : s) {
    const double d3d11 = Phase(2);
    if (d3d11 < 0) {
      std::fprintf(stderr, "d3d9upload_bench: the Direct3D 11 back end did not start (no GL on EGL?)\n");
      std::exit(1);
    }
    g_times[0].push_back(d3d11);
    const double d3d9 = g_d3d9Started ? Phase(1) : -1;
    if (d3d9 < 0) {
      g_d3d9Started = false;
      continue;
    }
    g_times[1].push_back(d3d9);
    s.SetIterationTime(d3d9);
  }
}

BENCHMARK(Uploads)->Unit(benchmark::kMillisecond)->Iterations(kRounds)->UseManualTime();

double Percentile(std::vector<double> v, double q) {
  std::sort(v.begin(), v.end());
  return v[static_cast<size_t>(q * static_cast<double>(v.size() - 1) + 0.5)];
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  if (!g_d3d9Started) std::printf("\nthe Direct3D 9 back end did not start: only Direct3D 11 was timed\n");
  if (g_handMade) std::printf("\nthe Direct3D 9 back end was made by hand on the software library\n");
  if (!g_times[1].empty()) {
    std::vector<double> ratios;
    for (size_t i = 0; i < g_times[1].size(); ++i) ratios.push_back(g_times[0][i] / g_times[1][i]);
    std::printf("\nReference time over ours (median, 10th-90th percentile of %zu rounds):\n", ratios.size());
    std::printf("%-44s %.2f x Direct3D 11 (%.2f-%.2f); Direct3D 9 %.1f ms, Direct3D 11 %.1f ms median\n",
                "10,000 partial uploads, 1-61 x 1-47 pixels", Percentile(ratios, 0.5), Percentile(ratios, 0.1),
                Percentile(ratios, 0.9), Percentile(g_times[1], 0.5) * 1e3, Percentile(g_times[0], 0.5) * 1e3);
  }
  benchmark::Shutdown();
  return 0;
}
