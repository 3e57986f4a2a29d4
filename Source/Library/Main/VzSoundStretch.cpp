// Soft-sound resampling (band-limited interpolation through the sine table) and pitch-keeping time
// stretch (whole periods found by autocorrelation, dropped or repeated with a linear cross-fade).
#include <cstring>

#include "VzBase.h"
#include "VzHandle.h"
#include "VzSound.h"
#include "VzSoundInternal.h"

namespace VuZor {

namespace {

SOFTSOUND_RECORD* Wave(int handle) {
  auto* s = reinterpret_cast<SOFTSOUND_RECORD*>(Handle_Resolve(handle, HANDLE_TYPE_SOFTSOUND));
  return s && !s->IsPlayer ? s : nullptr;
}

// The checks both operations share; false refuses with -1.
bool Pair(int source, int destination, SOFTSOUND_RECORD** a, SOFTSOUND_RECORD** b) {
  if (!SoundWin_IsOutputOpen()) return false;
  *a = Wave(source);
  *b = Wave(destination);
  if (!*a || !*b || (*a)->SampleNum == (*b)->SampleNum) return false;
  const SOUND_WAVEFORMAT &x = (*a)->Format, &y = (*b)->Format;
  return x.wFormatTag == y.wFormatTag && x.nChannels == y.nChannels && x.nSamplesPerSec == y.nSamplesPerSec &&
         x.wBitsPerSample == y.wBitsPerSample;
}

// The resampler's sine table (one turn, 16384 full scale), made when a stretch first needs it.
const int16_t* SinTable() {
  static const int16_t* const table = [] {
    static int16_t sines[65536];
    for (int i = 0; i < 65536; ++i) {
      float sine, cosine;
      Base_SinCosF(2.0f * 3.14159265358979f * static_cast<float>(i) / 65536.0f, &sine, &cosine);
      sines[i] = static_cast<int16_t>(16384.0f * sine);
    }
    return sines;
  }();
  return table;
}

void ResampleFloat(const float* in, int64_t s, float* out, int64_t d, int channels) {
  const int16_t* t = SinTable();
  std::memset(out, 0, static_cast<size_t>(d * channels) * sizeof(float));
  int64_t i = 0, r = 0;
  const int64_t whole = s / d, part = s % d;
  for (int64_t k = 0; k < d; ++k) {
    int64_t lo = (r > 0 ? i + 1 : i) - 64, hi = i + 64;
    if (lo < 0) lo = 0;
    if (hi > s - 1) hi = s - 1;
    int32_t f = static_cast<int32_t>(r * 128 / d);
    for (int64_t u = lo; u <= hi; ++u) {
      int32_t dist = static_cast<int32_t>(i - u) * 128 + f;
      int32_t sinc = dist == 0 ? 16384 : t[(dist * 256) & 0xFFFF] * 16384 / (dist * 402);
      int32_t window = t[(dist * 65536 / 32896 + 16384) & 0xFFFF] * 8192 / 16384 + 8192;
      int32_t coef = window * sinc / 16384;
      for (int c = 0; c < channels; ++c)
        out[k * channels + c] += static_cast<float>(coef) * in[u * channels + c] * (1.0f / 16384.0f);
    }
    i += whole;
    r += part;
    if (r >= d) r -= d, ++i;
  }
}

// Per sample type: the correlation term, the cross-fade and silence.
struct U8 {
  using T = uint8_t;
  using Sum = int32_t;
  static constexpr T kSilence = 128;
  static Sum Term(T a, T b) { return (static_cast<int32_t>(a) - 128) * (static_cast<int32_t>(b) - 128) / 128; }
  static T Fade(T a, T b, int64_t j, int64_t l) { return static_cast<T>(((l - j) * a + j * b) / l); }
};
struct S16 {
  using T = int16_t;
  using Sum = int32_t;
  static constexpr T kSilence = 0;
  static Sum Term(T a, T b) { return static_cast<int32_t>(a) * b / 32768; }
  static T Fade(T a, T b, int64_t j, int64_t l) { return static_cast<T>(((l - j) * a + j * b) / l); }
};
struct F32 {
  using T = float;
  using Sum = float;
  static constexpr T kSilence = 0.0f;
  static Sum Term(T a, T b) { return a * b; }
  static T Fade(T a, T b, int64_t j, int64_t l) {
    return (static_cast<float>(l - j) * a + static_cast<float>(j) * b) / static_cast<float>(l);
  }
};

// One stretch, its sample type and channel count fixed. Reads at or beyond the source count give
// silence and writes at or beyond the destination count are dropped; far from both ends no access
// can leave the data, so that part of the walk runs without the tests.
template <class Tr, int Ch>
struct Stretcher {
  using T = typename Tr::T;
  const T* in;
  T* out;
  int64_t s, d;

  T Get(int64_t x, int c) const { return x < s ? in[x * Ch + c] : Tr::kSilence; }
  void Put(int64_t w, int c, T v) const {
    if (w < d) out[w * Ch + c] = v;
  }

  // The smallest lag with the largest correlation above zero; checked says whether reads may pass
  // the source's end.
  template <bool Checked>
  int64_t Lag(int64_t x, int64_t lmin, int64_t lmax, int64_t window) const {
    int64_t best = lmin;
    typename Tr::Sum bestSum = 0;
    for (int64_t l = lmin; l <= lmax; ++l) {
      if constexpr (!Checked) {
        // Eight lags at once, each summed in its own order, so float sums come out the same.
        if (l + 8 <= lmax + 1) {
          typename Tr::Sum sums[8] = {};
          for (int64_t j = 0; j < window; ++j) {
            const T a = in[(x + j) * Ch];
            const T* b = in + (x + l + j) * Ch;
            for (int k = 0; k < 8; ++k) sums[k] += Tr::Term(a, b[k * Ch]);
          }
          for (int k = 0; k < 8; ++k)
            if (sums[k] > bestSum) bestSum = sums[k], best = l + k;
          l += 7;
          continue;
        }
      }
      typename Tr::Sum sum = 0;
      for (int64_t j = 0; j < window; ++j) sum += Tr::Term(Get(x + j, 0), Get(x + l + j, 0));
      if (sum > bestSum) bestSum = sum, best = l;
    }
    return best;
  }

  // One period cross-faded: compression fades the next period in over the current one at w;
  // expansion writes the current period at w and fades it back into the next one after it.
  template <bool Checked>
  void Fade(int64_t x, int64_t w, int64_t l, bool compress) const {
    for (int64_t j = 0; j < l; ++j) {
      for (int c = 0; c < Ch; ++c) {
        if constexpr (Checked) {
          if (compress) {
            Put(w + j, c, Tr::Fade(Get(x + j, c), Get(x + l + j, c), j, l));
          } else {
            Put(w + j, c, Get(x + j, c));
            Put(w + l + j, c, Tr::Fade(Get(x + l + j, c), Get(x + j, c), j, l));
          }
        } else {
          const T now = in[(x + j) * Ch + c], next = in[(x + l + j) * Ch + c];
          if (compress) {
            out[(w + j) * Ch + c] = Tr::Fade(now, next, j, l);
          } else {
            out[(w + j) * Ch + c] = now;
            out[(w + l + j) * Ch + c] = Tr::Fade(next, now, j, l);
          }
        }
      }
    }
  }

  // The callers keep both ranges inside the data.
  void Copy(int64_t w, int64_t x, int64_t count) const {
    std::memcpy(out + w * Ch, in + x * Ch, static_cast<size_t>(count * Ch) * sizeof(T));
  }

  void Run(int rate, int64_t ratio) {
    // A rate under 200 Hz would make the shortest period 0 samples.
    int64_t lmin = static_cast<int64_t>(rate * 0.005), lmax = static_cast<int64_t>(rate * 0.02);
    int64_t window = static_cast<int64_t>(rate * 0.01);
    if (lmin < 1) lmin = 1;
    if (lmax < lmin) lmax = lmin;
    if (window < 1) window = 1;
    bool compress = d < s;
    int64_t x = 0, w = 0, n = 0;
    if (compress && ratio <= 512) {
      Copy(0, 0, d);  // too close to 1 to drop whole periods: the tail goes
      return;
    }
    while (x < s) {
      const bool inside = x + 2 * lmax < s && w + 2 * lmax < d;
      const int64_t l = inside ? Lag<false>(x, lmin, lmax, window) : Lag<true>(x, lmin, lmax, window);
      if (inside) {
        Fade<false>(x, w, l, compress);
      } else {
        Fade<true>(x, w, l, compress);
      }
      if (compress) {
        if (w + l < d && x + 2 * l < s) {
          n = ((l * 262144) / (ratio - 512) + 256) / 512;
          int64_t m = n - l;
          if (x + 2 * l + m > s) m = s - x - 2 * l, n = m + l;
          if (w + l + m > d) m = d - w - l, n = d - w;
          if (m > 0) Copy(w + l, x + 2 * l, m);
        }
        x += l + n;
        w += n;
      } else {
        if (w + 2 * l < d && x + l < s) {
          n = ((ratio * l * 512) / (512 - ratio) + 256) / 512;
          int64_t m = n - l;
          if (x + n > s) n = s - x, m = n - l;
          if (w + 2 * l + m > d) m = d - w - 2 * l, n = m + l;
          if (m > 0) Copy(w + 2 * l, x + l, m);
        }
        x += n;
        w += l + n;
      }
      if (w >= d) return;
    }
    for (; w < d; ++w)
      for (int c = 0; c < Ch; ++c) Put(w, c, Tr::kSilence);
  }
};

template <class Tr>
void Stretch(SOFTSOUND_RECORD* a, SOFTSOUND_RECORD* b, int64_t ratio) {
  using T = typename Tr::T;
  const auto* in = static_cast<const T*>(a->Data);
  auto* out = static_cast<T*>(b->Data);
  const int rate = static_cast<int>(a->Format.nSamplesPerSec);
  if (a->Format.nChannels == 1) {
    Stretcher<Tr, 1>{in, out, a->SampleNum, b->SampleNum}.Run(rate, ratio);
  } else {
    Stretcher<Tr, 2>{in, out, a->SampleNum, b->SampleNum}.Run(rate, ratio);
  }
}

}  // namespace

int Sound_ResampleSoftSound(int source, int destination) {
  SOFTSOUND_RECORD *a, *b;
  if (!Pair(source, destination, &a, &b)) return -1;
  const SOUND_WAVEFORMAT& f = a->Format;
  if (f.nChannels != 1 && f.nChannels != 2) return 0;
  if (f.wFormatTag == 1) {
    int rate = static_cast<int>(f.nSamplesPerSec);
    int first = Sound_MakeSoftSoundWave(f.nChannels, 32, rate, a->SampleNum, 1);
    if (first < 0) return -1;
    int second = Sound_MakeSoftSoundWave(f.nChannels, 32, rate, b->SampleNum, 1);
    if (second < 0) {
      Sound_DeleteSoftSound(first);
      return -1;
    }
    Sound_ConvertIntToFloat(source, first);
    Sound_ResampleSoftSound(first, second);
    Sound_ConvertFloatToInt(second, destination);
    Sound_DeleteSoftSound(first);
    Sound_DeleteSoftSound(second);
    return 0;
  }
  if (f.wFormatTag != 3 || b->SampleNum <= 0) return 0;
  ResampleFloat(static_cast<const float*>(a->Data), a->SampleNum, static_cast<float*>(b->Data), b->SampleNum,
                f.nChannels);
  return 0;
}

int Sound_TimeStretchSoftSound(int source, int destination) {
  SOFTSOUND_RECORD *a, *b;
  if (!Pair(source, destination, &a, &b)) return -1;
  const SOUND_WAVEFORMAT& f = a->Format;
  if ((f.nChannels != 1 && f.nChannels != 2) || b->SampleNum <= 0) return 0;
  int64_t ratio = static_cast<int64_t>(static_cast<double>(a->SampleNum) / static_cast<double>(b->SampleNum) * 512);
  if (f.wFormatTag == 3) Stretch<F32>(a, b, ratio);
  else if (f.wBitsPerSample == 8) Stretch<U8>(a, b, ratio);
  else if (f.wBitsPerSample == 16) Stretch<S16>(a, b, ratio);
  return 0;
}

}  // namespace VuZor
