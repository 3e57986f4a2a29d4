// The Gauss blur: a normalised weight table kept between runs, and two separable passes in 16.16
// fixed point that sample the pixels beside the centre in pairs.
#include "VzBase.h"
#include "VzGraphFilter.h"
#include "VzGraphFilterSoft.h"
#include "VzGraphFilterUtil.h"
#include "VzMemory.h"
#include "Windows/VzGraphFilterHw.h"
#include "Windows/VzGraphicsHw.h"
#include "Windows/VzSystemWin.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace VuZor {

namespace {

const char kModule[] = "VzGraphFilter";

struct GAUSS_WEIGHT_CACHE {
  float LastSpread = -1e7f;
  int32_t LastSize = 0;
  float Weights[16] = {};
};
GAUSS_WEIGHT_CACHE g_weights;

constexpr int kMaxWeights = 16;
constexpr int kMaxReach = 2 * (kMaxWeights - 1);

// One line of results: centre and the taps at distances 1 .. 2(N-1) before and after it, each a
// byte stream read at the same index as the result.
template <int N>
void GaussLine(uint8_t* __restrict out, const uint8_t* centre, const uint8_t* const* before,
               const uint8_t* const* after, int start, int bytes, const int32_t* weights) {
  const uint8_t* b[2 * N - 2];
  const uint8_t* a[2 * N - 2];
  int32_t w[N];
  for (int j = 0; j < 2 * N - 2; ++j) {
    b[j] = before[j];
    a[j] = after[j];
  }
  for (int k = 0; k < N; ++k) w[k] = weights[k];
  for (int i = start; i < bytes; ++i) {
    int32_t sum = 0;
    for (int k = 1; k < N; ++k)
      sum += w[k] * (b[2 * k - 2][i] + b[2 * k - 1][i] + a[2 * k - 2][i] + a[2 * k - 1][i]);
    out[i] = static_cast<uint8_t>((centre[i] * w[0] + (sum >> 1)) >> 16);
  }
}

bool g_vectorLoops = true;

// One line: the vector loop where it runs, the general loop for what it leaves.
void Line(int n, uint8_t* out, const uint8_t* centre, const uint8_t* const* before, const uint8_t* const* after,
          int bytes, const int32_t* weights) {
  const int done =
      GraphFilterSoft_VectorLoops() ? GraphFilterSoft_GaussLineAvx2(out, centre, before, after, bytes, weights, n) : 0;
  switch (n) {
    case 4: GaussLine<4>(out, centre, before, after, done, bytes, weights); break;
    case 8: GaussLine<8>(out, centre, before, after, done, bytes, weights); break;
    default: GaussLine<16>(out, centre, before, after, done, bytes, weights); break;
  }
}

}  // namespace

int GraphFilterSoft_Gauss(const BASEIMAGE* src, BASEIMAGE* work, BASEIMAGE* dst, int n, const int32_t* weights) {
  const int width = src->Width, height = src->Height, reach = 2 * (n - 1);
  const uint8_t* before[kMaxReach];
  const uint8_t* after[kMaxReach];

  // Across: each row copied between edge pixels repeated as far as the kernel reaches.
  uint32_t* padded = static_cast<uint32_t*>(VZ_ALLOC(kModule, (static_cast<size_t>(width) + 2 * reach) * 4));
  if (!padded) return -1;
  for (int y = 0; y < height; ++y) {
    // A huge image takes long: the program's end stops it (nothing is written back).
    if (System_IsQuitPending()) {
      VZ_FREE(padded);
      return -1;
    }
    const uint32_t* row = PixelRow(src, y);
    for (int i = 0; i < reach; ++i) {
      padded[i] = row[0];
      padded[reach + width + i] = row[width - 1];
    }
    std::memcpy(padded + reach, row, static_cast<size_t>(width) * 4);
    const uint8_t* centre = reinterpret_cast<const uint8_t*>(padded + reach);
    for (int d = 1; d <= reach; ++d) {
      before[d - 1] = centre - 4 * d;
      after[d - 1] = centre + 4 * d;
    }
    Line(n, reinterpret_cast<uint8_t*>(PixelRow(work, y)), centre, before, after, width * 4, weights);
  }
  VZ_FREE(padded);

  // Down: rows above the first and below the last read the edge rows.
  const BASEIMAGE* across = work;
  auto rowAt = [&](int y) {
    return reinterpret_cast<const uint8_t*>(PixelRow(across, y < 0 ? 0 : y >= height ? height - 1 : y));
  };
  // In strips a few hundred bytes wide, so that the rows a result reads stay in the first-level cache.
  constexpr int kStrip = 512;
  for (int x = 0; x < width * 4; x += kStrip) {
    if (System_IsQuitPending()) return -1;
    const int bytes = std::min(kStrip, width * 4 - x);
    for (int y = 0; y < height; ++y) {
      for (int d = 1; d <= reach; ++d) {
        before[d - 1] = rowAt(y - d) + x;
        after[d - 1] = rowAt(y + d) + x;
      }
      Line(n, reinterpret_cast<uint8_t*>(PixelRow(dst, y)) + x, rowAt(y) + x, before, after, bytes, weights);
    }
  }
  return 0;
}

bool GraphFilterSoft_VectorLoops() {
  static const bool avx2 = __builtin_cpu_supports("avx2");
  return g_vectorLoops && avx2;
}

bool GraphFilterSoft_SetVectorLoops(bool on) {
  const bool old = g_vectorLoops;
  g_vectorLoops = on;
  return old;
}

const float* GraphFilterSoft_GaussWeights(int pixelWidth, float spread) {
  const int size = pixelWidth <= 8 ? 8 : pixelWidth <= 16 ? 16 : 32;
  const int n = size / 2;
  if (!(std::fabs(g_weights.LastSpread - spread) <= 0.0002f) || g_weights.LastSize != size) {
    g_weights.LastSpread = spread;
    g_weights.LastSize = size;
    const float q = spread > 1e-10f ? spread : 1e-10f;
    for (int j = 0; j < n; ++j)
      g_weights.Weights[j] = Base_ExpF(-0.5f * static_cast<float>(j) * static_cast<float>(j) / q);
    float total = g_weights.Weights[0];
    for (int j = 1; j < n; ++j) total += 2.0f * g_weights.Weights[j];
    for (int j = 0; j < n; ++j) g_weights.Weights[j] /= total;
  }
  return g_weights.Weights;
}

int GraphFilter_Gauss(FILTER_RUN_INFO* info, int pixelWidth, float spread) {
  const int size = pixelWidth <= 8 ? 8 : pixelWidth <= 16 ? 16 : 32;
  const int n = size / 2;
  const float* table = GraphFilterSoft_GaussWeights(pixelWidth, spread);
  if (GraphicsHw_ShadersReady() == 1) {
    GraphFilterHw_Gauss(info, size, spread, table);
    return 0;
  }
  int32_t weights[kMaxWeights];
  for (int j = 0; j < n; ++j) weights[j] = static_cast<int32_t>(table[j] * 65536.0f);
  if (GraphFilter_PrepareImages(info, 1, -1, -1, nullptr) != 0) return -1;
  BASEIMAGE* src = &info->SourceImage;
  BASEIMAGE* dst = &info->DestImage;
  if (spread < 1e-7f) {
    for (int y = 0; y < dst->Height; ++y)
      std::memcpy(PixelRow(dst, y), PixelRow(src, y), static_cast<size_t>(dst->Width) * 4);
    return GraphFilter_WriteBack(info);
  }
  // The down pass reads many rows of the intermediate image at once: rows a power of two apart in
  // memory would share first-level cache sets (1280 pixels does it), so its rows get a little more.
  BASEIMAGE work{};
  const int made = BaseImage_MakeARGB8(src->Width + 16, src->Height, &work);
  work.Width = src->Width;
  if (made != 0 || GraphFilterSoft_Gauss(src, &work, dst, n, weights) != 0) {
    // Nothing was blurred: the destination is left as it was.
    if (made == 0) BaseImage_Release(&work);
    GraphFilter_ReleaseImages(info);
    return -1;
  }
  BaseImage_Release(&work);
  return GraphFilter_WriteBack(info);
}

}  // namespace VuZor
