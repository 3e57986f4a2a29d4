// The library's own mixer: sums every playing buffer into a stereo accumulator with volume, pan,
// linear resampling and looping, limits peaks and writes the device's sample format. Every
// combination of reading, source layout and accumulator has its own inner loop (templates).
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <type_traits>
#include <vector>

#include <immintrin.h>

#include "VzLog.h"
#include "VzMemory.h"
#include "VzSoundInternal.h"

namespace VuZor {

namespace {

enum ACC { ACC_INT_GAIN, ACC_INT_PLAIN };

// Reads frame i as two values in the 16-bit range. Layout 1 mono, 2 stereo, 0 any wider.
template <int Bits, int Layout>
inline void ReadFrame(const uint8_t* data, int channels, int64_t i, int& l, int& r) {
  int64_t stride = Layout == 1 ? 1 : Layout == 2 ? 2 : channels;
  int64_t at = i * stride;
  if constexpr (Bits == 16) {
    const int16_t* s = reinterpret_cast<const int16_t*>(data);
    int16_t a, b;
    std::memcpy(&a, s + at, 2);
    if constexpr (Layout == 1) b = a;
    else std::memcpy(&b, s + at + 1, 2);
    l = a, r = b;
  } else if constexpr (Bits == 24) {
    const uint8_t* p = data + at * 3;
    l = static_cast<int16_t>(p[1] | p[2] << 8);
    r = Layout == 1 ? l : static_cast<int16_t>(p[4] | p[5] << 8);
  } else {
    l = SoundSys.Bit8To16[data[at]];
    r = Layout == 1 ? l : SoundSys.Bit8To16[data[at + 1]];
  }
}

// Adds one frame times the gains (an integer frame's product in float, an interpolated one's in
// double), truncated toward zero, into 32-bit sums or, where many loud voices could pass their
// range, 64-bit ones.
template <int Acc, typename S, typename V>
inline void Accumulate(S* acc, V l, V r, float gl, float gr) {
  using P = std::conditional_t<std::is_same_v<V, int>, float, double>;
  if constexpr (Acc == ACC_INT_GAIN) {
    acc[0] += static_cast<int32_t>(static_cast<P>(l) * gl);
    acc[1] += static_cast<int32_t>(static_cast<P>(r) * gr);
  } else {
    acc[0] += static_cast<int32_t>(l);
    acc[1] += static_cast<int32_t>(r);
  }
}

void EndBuffer(SOUNDBUFFER* b) {
  b->Pos = b->MixPos = b->SampleNum;
  b->FractionPos = b->SampleNum;
  b->PlayFlag = 0;
  b->InMixList = 0;
  Handle_ObjListRemove(&b->MixNode);
}

// Source frames per output frame.
double StepOf(const SOUNDBUFFER* b, uint32_t outRate) {
  double rate = static_cast<double>(b->Format.nSamplesPerSec);
  return b->Frequency > 0 ? (rate / outRate) * (static_cast<double>(static_cast<uint32_t>(b->Frequency)) / rate)
                          : rate / outRate;
}

template <int Bits, int Layout, int Acc, typename S>
void MixDirect(SOUNDBUFFER* b, S* acc, uint32_t frames, float gl, float gr) {
  const uint8_t* data = static_cast<const uint8_t*>(b->Wave->Data);
  int channels = b->Format.nChannels;
  int64_t len = b->SampleNum, pos = b->MixPos;
  // Runs up to the end of the data have no end test inside, so the compiler can vectorise them.
  for (uint32_t n = 0; n < frames;) {
    uint32_t run = static_cast<uint32_t>(std::min<int64_t>(frames - n, len - pos));
    S* out = acc + 2 * static_cast<size_t>(n);
    for (uint32_t k = 0; k < run; ++k) {
      int l, r;
      ReadFrame<Bits, Layout>(data, channels, pos + k, l, r);
      Accumulate<Acc>(out + 2 * k, l, r, gl, gr);
    }
    n += run;
    pos += run;
    if (pos >= len) {
      if (!b->Loop) {
        EndBuffer(b);
        return;
      }
      pos = 0;
    }
  }
  b->Pos = b->MixPos = static_cast<int>(pos);
}

template <int Bits, int Layout>
inline void NextFrame(SOUNDBUFFER* b, const uint8_t* data, int channels, int64_t pos, int& l, int& r) {
  if (pos == b->SampleNum - 1) {
    if (b->Loop) ReadFrame<Bits, Layout>(data, channels, 0, l, r);
    else l = r = 0;
  } else {
    ReadFrame<Bits, Layout>(data, channels, pos + 1, l, r);
  }
}

template <int Bits, int Layout, int Acc, typename S>
void MixResampled(SOUNDBUFFER* b, S* acc, uint32_t frames, float gl, float gr, uint32_t outRate) {
  const uint8_t* data = static_cast<const uint8_t*>(b->Wave->Data);
  int channels = b->Format.nChannels;
  const double step = StepOf(b, outRate);
  int64_t len = b->SampleNum, pos = b->MixPos;
  double frac = b->FractionPos - b->MixPos;
  int cl, cr, nl, nr;
  ReadFrame<Bits, Layout>(data, channels, pos, cl, cr);
  NextFrame<Bits, Layout>(b, data, channels, pos, nl, nr);
  for (uint32_t n = 0; n < frames; ++n) {
    double l = (nl - cl) * frac + cl, r = (nr - cr) * frac + cr;
    Accumulate<Acc>(acc + 2 * n, l, r, gl, gr);
    frac += step;
    while (frac >= 1.0) {
      frac -= 1.0;
      ++pos;
      cl = nl, cr = nr;
      if (pos >= len) {
        if (b->Loop) {
          pos = 0;
        } else {
          EndBuffer(b);
          return;
        }
      }
      NextFrame<Bits, Layout>(b, data, channels, pos, nl, nr);
    }
  }
  b->Pos = b->MixPos = static_cast<int>(pos);
  b->FractionPos = static_cast<double>(pos) + frac;
}

template <int Bits, int Layout, typename S>
void Dispatch(SOUNDBUFFER* b, S* acc, uint32_t frames, float gl, float gr, int accMode, bool resample,
              uint32_t outRate) {
  if (resample) {
    if (accMode == ACC_INT_PLAIN) MixResampled<Bits, Layout, ACC_INT_PLAIN>(b, acc, frames, gl, gr, outRate);
    else MixResampled<Bits, Layout, ACC_INT_GAIN>(b, acc, frames, gl, gr, outRate);
  } else {
    if (accMode == ACC_INT_PLAIN) MixDirect<Bits, Layout, ACC_INT_PLAIN>(b, acc, frames, gl, gr);
    else MixDirect<Bits, Layout, ACC_INT_GAIN>(b, acc, frames, gl, gr);
  }
}

template <int Bits, typename S>
void DispatchLayout(SOUNDBUFFER* b, S* acc, uint32_t frames, float gl, float gr, int accMode, bool resample,
                    uint32_t outRate) {
  switch (b->Format.nChannels) {
    case 1: Dispatch<Bits, 1>(b, acc, frames, gl, gr, accMode, resample, outRate); break;
    case 2: Dispatch<Bits, 2>(b, acc, frames, gl, gr, accMode, resample, outRate); break;
    default: Dispatch<Bits, 0>(b, acc, frames, gl, gr, accMode, resample, outRate); break;
  }
}

// A voice's gains from its volume and pan.
void GainsOf(float v, float p, float& gl, float& gr) {
  gl = v, gr = v;
  if (p > 0) gl = v * (1 - p);
  if (p < 0) gr = v * (1 + p);
}

// Before a voice is read: the resampling switch and the mended checks. False when the buffer
// ended instead.
bool Ready(SOUNDBUFFER* b, uint32_t outRate) {
  if (!b->Resampling && b->Format.nSamplesPerSec != outRate) {
    b->Resampling = 1;
    b->FractionPos = b->MixPos;
  }
  // Mended: data that is empty, or a position at or past its end, would be read beyond the data.
  if (!b->Wave || b->SampleNum <= 0 || b->Format.nChannels == 0) {
    EndBuffer(b);
    return false;
  }
  if (b->MixPos < 0 || b->MixPos >= b->SampleNum) {
    if (!b->Loop) {
      EndBuffer(b);
      return false;
    }
    b->MixPos = 0;
    b->FractionPos = 0.0;
  }
  return true;
}

// The same with the voice's gains.
bool Prepare(SOUNDBUFFER* b, uint32_t outRate, float& gl, float& gr) {
  GainsOf(b->VolumeFactor.load(std::memory_order_relaxed), b->PanFactor.load(std::memory_order_relaxed), gl, gr);
  return Ready(b, outRate);
}


// The integer accumulators: each voice over the whole pass in turn (integer sums do not depend on
// the order).
template <typename S>
void MixOne(SOUNDBUFFER* b, S* acc, uint32_t frames, uint32_t outRate, float gl, float gr) {
  const int accMode = gl == 1.0f && gr == 1.0f ? ACC_INT_PLAIN : ACC_INT_GAIN;
  bool resample = b->Resampling != 0;
  switch (b->Format.wBitsPerSample) {
    case 16: DispatchLayout<16>(b, acc, frames, gl, gr, accMode, resample, outRate); break;
    case 24: DispatchLayout<24>(b, acc, frames, gl, gr, accMode, resample, outRate); break;
    default: DispatchLayout<8>(b, acc, frames, gl, gr, accMode, resample, outRate); break;
  }
}

// What one full-scale voice at the highest volume factor (2^16) adds at most. While the voices
// mixed so far cannot take a sum beyond it, the sums stay in 32 bits; past it (many voices well
// above full volume) they go on in 64 bits, where a sum can no longer wrap, and end standing at
// these bounds. The limiter then brings a sum at a bound exactly to full scale, and its products
// of such a sum stay in the 32-bit range.
constexpr int64_t kIntSumHigh = int64_t{32767} << 16, kIntSumLow = -(int64_t{32768} << 16);

std::vector<int64_t> g_wideSums;

void MixAllInt(int32_t* acc, uint32_t frames, uint32_t outRate) {
  SOUND_SYSTEM& s = SoundSys;
  double reach = 0;  // the largest sum the voices mixed so far can make
  int64_t* wide = nullptr;
  for (OBJ_LIST_NODE* node = s.MixFirst.Next; node && node != &s.MixLast;) {
    OBJ_LIST_NODE* next = node->Next;
    SOUNDBUFFER* b = static_cast<SOUNDBUFFER*>(node->Object);
    float gl, gr;
    if (Prepare(b, outRate, gl, gr)) {
      if (!wide) {
        // Each product is truncated toward zero: at most 32,768 times the gain from zero.
        reach += 32768.0 * std::max(std::fabs(gl), std::fabs(gr));
        if (!(reach <= static_cast<double>(kIntSumHigh))) {
          if (g_wideSums.size() < 2 * static_cast<size_t>(frames)) g_wideSums.resize(2 * static_cast<size_t>(frames));
          wide = g_wideSums.data();
          std::copy(acc, acc + 2 * static_cast<size_t>(frames), wide);
        }
      }
      if (wide) MixOne(b, wide, frames, outRate, gl, gr);
      else MixOne(b, acc, frames, outRate, gl, gr);
    }
    node = next;
  }
  if (wide) {
    for (size_t i = 0; i < 2 * static_cast<size_t>(frames); ++i)
      acc[i] = static_cast<int32_t>(std::clamp(wide[i], kIntSumLow, kIntSumHigh));
  }
}

// ---- The float accumulator: frames in chunks, voices in list order within each chunk ----------
//
// Each frame still receives the voices one after another in list order, so the sums are the ones
// the per-frame rule gives. A chunk keeps the accumulator in the first-level cache, the direct
// voices run in vector loops, and a resampled voice's positions (a chain of additions that cannot
// be vectorised) are worked out for several voices side by side before their samples are read.

// Up to a usual device block in one chunk: each chunk restarts the resampled voices' chain of
// additions (whose last steps nothing else overlaps) and the per-chunk bookkeeping. Chunks of
// 1,024 frames ran 10-15 % faster than chunks of 256; the accumulator (8 KiB) stays in the
// first-level cache, the resampled voices' interpolated values (4 KiB each) in the second.
constexpr uint32_t kChunk = 1024;

bool g_useVectors = true;
bool g_useWideVectors = true;

bool HasAvx2() {
  static const bool has = __builtin_cpu_supports("avx2");
  return has && g_useVectors;
}

// Scalar direct mixing of `frames` frames from `pos` (no end inside); the vector loops' tails.
template <int Bits, int Layout>
inline void DirectFloatScalar(const uint8_t* data, int channels, int64_t pos, float* out, uint32_t frames, float gl,
                              float gr) {
  for (uint32_t k = 0; k < frames; ++k) {
    int l, r;
    ReadFrame<Bits, Layout>(data, channels, pos + k, l, r);
    out[2 * k] += static_cast<float>(l) * gl;
    out[2 * k + 1] += static_cast<float>(r) * gr;
  }
}

// Eight frames' left and right samples, as 32-bit integers in the 16-bit range (two halves of
// four frames: l0 r0 l1 r1 l2 r2 l3 r3), or eight mono samples.
__attribute__((target("avx2"))) inline __m256i Widen8(__m128i bytes) {
  // i * 257 - 32768, as the 8-bit table holds it.
  __m256i v = _mm256_cvtepu8_epi32(bytes);
  return _mm256_sub_epi32(_mm256_add_epi32(_mm256_slli_epi32(v, 8), v), _mm256_set1_epi32(32768));
}

// The upper two bytes of eight 3-byte samples at p (24 bytes), sign-extended.
__attribute__((target("avx2"))) inline __m256i Top16Of24(const uint8_t* p) {
  const __m128i lo = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  const __m128i hi = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 8));
  const __m128i pickLo = _mm_setr_epi8(-1, -1, 1, 2, -1, -1, 4, 5, -1, -1, 7, 8, -1, -1, 10, 11);
  const __m128i pickHi = _mm_setr_epi8(-1, -1, 5, 6, -1, -1, 8, 9, -1, -1, 11, 12, -1, -1, 14, 15);
  const __m256i v = _mm256_set_m128i(_mm_shuffle_epi8(hi, pickHi), _mm_shuffle_epi8(lo, pickLo));
  return _mm256_srai_epi32(v, 16);
}

// Eight samples from sample index i on, as 32-bit integers.
template <int Bits>
__attribute__((target("avx2"))) inline __m256i Load8(const uint8_t* data, int64_t i) {
  if constexpr (Bits == 16) {
    return _mm256_cvtepi16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(data + 2 * i)));
  } else if constexpr (Bits == 24) {
    return Top16Of24(data + 3 * i);
  } else {
    return Widen8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(data + i)));
  }
}

template <int Bits, int Layout>
__attribute__((target("avx2"))) void DirectFloatAvx2(const uint8_t* data, int channels, int64_t pos, float* out,
                                                     uint32_t frames, float gl, float gr) {
  const __m256 g = _mm256_setr_ps(gl, gr, gl, gr, gl, gr, gl, gr);
  uint32_t k = 0;
  if constexpr (Layout == 2) {
    // Eight frames a pass on walking pointers: half the instructions of four frames on indices.
    constexpr size_t kFour = 4 * 2 * (Bits / 8);
    const uint8_t* src = data + static_cast<size_t>(pos) * 2 * (Bits / 8);
    float* o = out;
    for (float* const end = out + 2 * static_cast<size_t>(frames & ~7u); o < end; o += 16, src += 2 * kFour) {
      const __m256 a = _mm256_cvtepi32_ps(Load8<Bits>(src, 0)), b = _mm256_cvtepi32_ps(Load8<Bits>(src + kFour, 0));
      _mm256_storeu_ps(o, _mm256_add_ps(_mm256_loadu_ps(o), _mm256_mul_ps(a, g)));
      _mm256_storeu_ps(o + 8, _mm256_add_ps(_mm256_loadu_ps(o + 8), _mm256_mul_ps(b, g)));
    }
    k = frames & ~7u;
    if (k + 4 <= frames) {
      _mm256_storeu_ps(o, _mm256_add_ps(_mm256_loadu_ps(o), _mm256_mul_ps(_mm256_cvtepi32_ps(Load8<Bits>(src, 0)), g)));
      k += 4;
    }
  } else if constexpr (Layout == 1) {
    const __m256i lowHalf = _mm256_setr_epi32(0, 0, 1, 1, 2, 2, 3, 3), highHalf = _mm256_setr_epi32(4, 4, 5, 5, 6, 6, 7, 7);
    for (; k + 8 <= frames; k += 8) {
      const __m256 v = _mm256_cvtepi32_ps(Load8<Bits>(data, pos + k));
      float* o = out + 2 * k;
      _mm256_storeu_ps(o, _mm256_add_ps(_mm256_loadu_ps(o), _mm256_mul_ps(_mm256_permutevar8x32_ps(v, lowHalf), g)));
      _mm256_storeu_ps(o + 8,
                       _mm256_add_ps(_mm256_loadu_ps(o + 8), _mm256_mul_ps(_mm256_permutevar8x32_ps(v, highHalf), g)));
    }
  }
  DirectFloatScalar<Bits, Layout>(data, channels, pos + k, out + 2 * k, frames - k, gl, gr);
}

template <int Bits, int Layout>
void DirectFloat(const uint8_t* data, int channels, int64_t pos, float* out, uint32_t frames, float gl, float gr) {
  if (Layout != 0 && HasAvx2()) DirectFloatAvx2<Bits, Layout>(data, channels, pos, out, frames, gl, gr);
  else DirectFloatScalar<Bits, Layout>(data, channels, pos, out, frames, gl, gr);
}

// What a voice's gains, step and layout follow from: the values worked out from them are kept
// between blocks and worked out again only when one of these changed.
struct VoiceKey {
  const SOUNDBUFFER* b;
  uint32_t volume, pan;  // the factors' bits
  int frequency;
  uint32_t rate, outRate;
  uint16_t bits, channels;

  bool operator==(const VoiceKey&) const = default;
};

// One voice of the float path, its state kept between chunks.
struct MixVoice {
  VoiceKey key;
  SOUNDBUFFER* b;
  float gl, gr;
  bool resample;
  bool ended;
  bool loop;
  // The buffer's sample layout, read once a block.
  uint16_t bits, channels;
  // The position (written back to the buffer once a block); for resampled voices its fraction and
  // the step as the per-frame rule keeps them, and the chunk's frames (`count`: those the voice had
  // before it ended).
  int64_t pos, len;
  double frac, step;
  double wrap;  // the step's wrap threshold (below)
  uint32_t count;
  uint32_t frameBytes;  // the direct voice's bytes a frame
  double* fracs;
  int32_t* positions;
  // 16-bit mono voices resampled side by side: the chunk's interpolated samples as float (one a
  // frame), which the ordered pass multiplies by the gains and adds; null for a voice read from its
  // positions instead.
  float* values;
  float* valuesSlot;
  // For the shared pass, read once a block: the data, the direct voice's kind (-1: it always goes
  // alone) and its gains as one 64-bit value, as is and over 2^16.
  const uint8_t* data;
  int fusedKind;
  double gains, scaledGains;
};

std::vector<MixVoice> g_voices;
std::vector<MixVoice*> g_group, g_mono16;  // voices planned side by side
std::vector<double> g_fracs;
std::vector<int32_t> g_positions;
std::vector<float> g_values;

template <typename T>
T* AlignedToLine(T* p) {
  return reinterpret_cast<T*>((reinterpret_cast<uintptr_t>(p) + 63) & ~uintptr_t{63});
}

// Positions of a chunk for one voice, any step, exactly as the per-frame rule advances them.
void PlanScalar(MixVoice& v, uint32_t frames) {
  double frac = v.frac;
  int64_t pos = v.pos;
  uint32_t k = 0;
  for (; k < frames; ++k) {
    v.fracs[k] = frac;
    v.positions[k] = static_cast<int32_t>(pos);
    frac += v.step;
    bool end = false;
    while (frac >= 1.0) {
      frac -= 1.0;
      if (++pos >= v.len) {
        if (!v.loop) {
          end = true;
          break;
        }
        pos = 0;
      }
    }
    if (end) {
      ++k;
      v.ended = true;
      break;
    }
  }
  v.count = k;
  v.frac = frac;
  v.pos = pos;
}

void FinishSideBySide(MixVoice* const* vs, int count, const double* frac, const int64_t* pos, uint32_t k,
                      uint32_t frames);

// Up to four voices whose step is below 1 and fraction in [0, 1): at most one sample a frame, so
// the advance has no loop, and the voices' chains of additions overlap.
template <int N>
void PlanSideBySide(MixVoice* const* vs, uint32_t frames) {
  double frac[N], step[N];
  int64_t pos[N], len[N];
  double* fracs[N];
  int32_t* positions[N];
  for (int j = 0; j < N; ++j) {
    frac[j] = vs[j]->frac, step[j] = vs[j]->step, pos[j] = vs[j]->pos, len[j] = vs[j]->len;
    fracs[j] = vs[j]->fracs, positions[j] = vs[j]->positions;
  }
  uint32_t k = 0;
  for (; k < frames; ++k) {
    bool end = false;
    for (int j = 0; j < N; ++j) {
      fracs[j][k] = frac[j];
      positions[j][k] = static_cast<int32_t>(pos[j]);
      const double t = frac[j] + step[j];
      const bool over = t >= 1.0;
      frac[j] = over ? t - 1.0 : t;
      pos[j] += over;
      end |= pos[j] >= len[j];
    }
    if (end) break;
  }
  FinishSideBySide(vs, N, frac, pos, k, frames);
}

// One frame's advance of eight voices' positions; true when one reached its data's end.
__attribute__((target("avx2"))) inline bool AdvanceEight(__m256d& fa, __m256d& fb, __m256d& pa, __m256d& pb,
                                                         const __m256d sa, const __m256d sb, const __m256d la,
                                                         const __m256d lb) {
  const __m256d one = _mm256_set1_pd(1.0);
  const __m256d ta = _mm256_add_pd(fa, sa), tb = _mm256_add_pd(fb, sb);
  const __m256d oa = _mm256_cmp_pd(ta, one, _CMP_GE_OQ), ob = _mm256_cmp_pd(tb, one, _CMP_GE_OQ);
  fa = _mm256_blendv_pd(ta, _mm256_sub_pd(ta, one), oa);
  fb = _mm256_blendv_pd(tb, _mm256_sub_pd(tb, one), ob);
  pa = _mm256_add_pd(pa, _mm256_and_pd(oa, one));
  pb = _mm256_add_pd(pb, _mm256_and_pd(ob, one));
  return _mm256_movemask_pd(_mm256_or_pd(_mm256_cmp_pd(pa, la, _CMP_GE_OQ), _mm256_cmp_pd(pb, lb, _CMP_GE_OQ))) != 0;
}

void ValuesMono16(const MixVoice& v, uint32_t from, uint32_t to);

// 16-bit mono, four frames whose positions `at` lie within the eight samples from s on, which one
// load brings and a permutation hands out (a gather costs several times more): their values.
__attribute__((target("avx2"))) inline __m128 Mono16FourValues(const int16_t* s, __m128i at, __m256d fracs) {
  const __m256i samples = _mm256_cvtepi16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(s)));
  const __m128i cur = _mm256_castsi256_si128(_mm256_permutevar8x32_epi32(samples, _mm256_castsi128_si256(at)));
  const __m128i next = _mm256_castsi256_si128(
      _mm256_permutevar8x32_epi32(samples, _mm256_castsi128_si256(_mm_add_epi32(at, _mm_set1_epi32(1)))));
  const __m256d d = _mm256_add_pd(_mm256_mul_pd(_mm256_cvtepi32_pd(_mm_sub_epi32(next, cur)), fracs), _mm256_cvtepi32_pd(cur));
  return _mm256_cvtpd_ps(d);
}

// The same four frames' products (left, right per frame).
__attribute__((target("avx2"))) inline __m256 Mono16Four(const int16_t* s, __m128i at, __m256d fracs, __m256 g) {
  const __m128 values = Mono16FourValues(s, at, fracs);
  return _mm256_mul_ps(_mm256_permutevar8x32_ps(_mm256_castps128_ps256(values), _mm256_setr_epi32(0, 0, 1, 1, 2, 2, 3, 3)), g);
}

// One voice's four frames, k to k + 3, from registers: values, or the arrays where the samples
// near the data's end.
struct Lane {
  MixVoice* v;  // null past the group's voices
  const int16_t* samples;
  int64_t len;
  float* values;
};

template <bool Values>
__attribute__((target("avx2"))) inline void StoreFour(const Lane& lane, double* fracs, int32_t* positions, uint32_t k,
                                                      __m256d f, __m128i q) {
  if constexpr (Values) {
    if (!lane.v) return;
    const int32_t first = _mm_cvtsi128_si32(q);
    if (first + 8 <= lane.len) {
      _mm_storeu_ps(lane.values + k, Mono16FourValues(lane.samples + first, _mm_sub_epi32(q, _mm_set1_epi32(first)), f));
      return;
    }
  }
  _mm256_storeu_pd(fracs + k, f);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(positions + k), q);
  if constexpr (Values) ValuesMono16(*lane.v, k, k + 4);
}


// Eight voices in two vector registers of four lanes: each lane's addition, comparison and
// choice are the scalar ones, and the lanes' stores go to each voice's own arrays. With Values
// (16-bit mono voices only), four frames' positions go from the registers straight into the
// interpolation, whose values are stored instead: the chain of additions then runs alongside
// the reading rather than before it.
template <bool Values>
__attribute__((target("avx2"))) void PlanEightAvx2(MixVoice* const* vs, int count, uint32_t frames) {
  static double spareFracs[kChunk];
  static int32_t sparePositions[kChunk];
  alignas(32) double frac[8], step[8], pos[8], len[8];
  double* fracs[8];
  int32_t* positions[8];
  for (int j = 0; j < 8; ++j) {
    const bool used = j < count;
    frac[j] = used ? vs[j]->frac : 0.0;
    step[j] = used ? vs[j]->step : 0.0;
    pos[j] = used ? static_cast<double>(vs[j]->pos) : 0.0;
    len[j] = used ? static_cast<double>(vs[j]->len) : 1e18;
    fracs[j] = used ? vs[j]->fracs : spareFracs;
    positions[j] = used ? vs[j]->positions : sparePositions;
  }
  // Lanes past the group's voices go to the spare arrays.
  Lane lane[8] = {};
  for (int j = 0; j < count && Values; ++j) {
    MixVoice& v = *vs[j];
    lane[j] = {&v, reinterpret_cast<const int16_t*>(v.data), v.len, v.values};
  }
  __m256d fa = _mm256_load_pd(frac), fb = _mm256_load_pd(frac + 4);
  __m256d pa = _mm256_load_pd(pos), pb = _mm256_load_pd(pos + 4);
  const __m256d sa = _mm256_load_pd(step), sb = _mm256_load_pd(step + 4);
  const __m256d la = _mm256_load_pd(len), lb = _mm256_load_pd(len + 4);
  uint32_t k = 0;
  // Four frames a pass, held in registers and turned from frame-major to voice-major before they
  // are stored: four vector stores per voice and array instead of sixteen single ones.
  bool ended = false;
  uint32_t fromArrays = 0;  // frames from here on were stored to the arrays
  for (; k + 4 <= frames; k += 4) {
    __m256d rf[2][4];
    __m128i rp[2][4];
    int i = 0;
    for (; i < 4; ++i) {
      rf[0][i] = fa, rf[1][i] = fb;
      rp[0][i] = _mm256_cvttpd_epi32(pa), rp[1][i] = _mm256_cvttpd_epi32(pb);
      if (AdvanceEight(fa, fb, pa, pb, sa, sb, la, lb)) {
        ended = true;
        break;
      }
    }
    if (ended) {
      // Frames k to k + i are held: stored one by one, and the group stops at frame k + i.
      alignas(32) double f[8];
      alignas(16) int32_t q[8];
      for (int m = 0; m <= i; ++m) {
        _mm256_store_pd(f, rf[0][m]), _mm256_store_pd(f + 4, rf[1][m]);
        _mm_store_si128(reinterpret_cast<__m128i*>(q), rp[0][m]);
        _mm_store_si128(reinterpret_cast<__m128i*>(q + 4), rp[1][m]);
        for (int j = 0; j < 8; ++j) fracs[j][k + m] = f[j], positions[j][k + m] = q[j];
      }
      fromArrays = k;
      k += i;
      break;
    }
    for (int h = 0; h < 2; ++h) {
      const __m256d t0 = _mm256_unpacklo_pd(rf[h][0], rf[h][1]), t1 = _mm256_unpackhi_pd(rf[h][0], rf[h][1]);
      const __m256d t2 = _mm256_unpacklo_pd(rf[h][2], rf[h][3]), t3 = _mm256_unpackhi_pd(rf[h][2], rf[h][3]);
      const __m128i a = _mm_unpacklo_epi32(rp[h][0], rp[h][1]), b = _mm_unpackhi_epi32(rp[h][0], rp[h][1]);
      const __m128i c = _mm_unpacklo_epi32(rp[h][2], rp[h][3]), d = _mm_unpackhi_epi32(rp[h][2], rp[h][3]);
      StoreFour<Values>(lane[4 * h], fracs[4 * h], positions[4 * h], k,
                          _mm256_permute2f128_pd(t0, t2, 0x20), _mm_unpacklo_epi64(a, c));
      StoreFour<Values>(lane[4 * h + 1], fracs[4 * h + 1], positions[4 * h + 1], k,
                          _mm256_permute2f128_pd(t1, t3, 0x20), _mm_unpackhi_epi64(a, c));
      StoreFour<Values>(lane[4 * h + 2], fracs[4 * h + 2], positions[4 * h + 2], k,
                          _mm256_permute2f128_pd(t0, t2, 0x31), _mm_unpacklo_epi64(b, d));
      StoreFour<Values>(lane[4 * h + 3], fracs[4 * h + 3], positions[4 * h + 3], k,
                          _mm256_permute2f128_pd(t1, t3, 0x31), _mm_unpackhi_epi64(b, d));
    }
  }
  if (!ended) fromArrays = k;
  for (; !ended && k < frames; ++k) {
    const __m128d fa0 = _mm256_castpd256_pd128(fa), fa1 = _mm256_extractf128_pd(fa, 1);
    const __m128d fb0 = _mm256_castpd256_pd128(fb), fb1 = _mm256_extractf128_pd(fb, 1);
    _mm_storel_pd(fracs[0] + k, fa0), _mm_storeh_pd(fracs[1] + k, fa0);
    _mm_storel_pd(fracs[2] + k, fa1), _mm_storeh_pd(fracs[3] + k, fa1);
    _mm_storel_pd(fracs[4] + k, fb0), _mm_storeh_pd(fracs[5] + k, fb0);
    _mm_storel_pd(fracs[6] + k, fb1), _mm_storeh_pd(fracs[7] + k, fb1);
    const __m128i ia = _mm256_cvttpd_epi32(pa), ib = _mm256_cvttpd_epi32(pb);
    positions[0][k] = _mm_cvtsi128_si32(ia), positions[1][k] = _mm_extract_epi32(ia, 1);
    positions[2][k] = _mm_extract_epi32(ia, 2), positions[3][k] = _mm_extract_epi32(ia, 3);
    positions[4][k] = _mm_cvtsi128_si32(ib), positions[5][k] = _mm_extract_epi32(ib, 1);
    positions[6][k] = _mm_extract_epi32(ib, 2), positions[7][k] = _mm_extract_epi32(ib, 3);
    if (AdvanceEight(fa, fb, pa, pb, sa, sb, la, lb)) break;
  }
  _mm256_store_pd(frac, fa), _mm256_store_pd(frac + 4, fb);
  _mm256_store_pd(pos, pa), _mm256_store_pd(pos + 4, pb);
  int64_t whole[8];
  for (int j = 0; j < 8; ++j) whole[j] = static_cast<int64_t>(pos[j]);
  FinishSideBySide(vs, count, frac, whole, k, frames);
  if constexpr (Values) {
    for (int j = 0; j < count; ++j) ValuesMono16(*vs[j], fromArrays, vs[j]->count);
  }
}

// The usual chunk of eight 16-bit mono voices: none comes within a vector load of its data's end
// in it, and its frames come in fours. The advance needs no end test, subtracts the one it adds
// to the position (t - 0 is t, so the choice of the per-frame rule is kept), and every lane
// (unused ones read silence into a spare buffer) goes straight to its values.
bool PlainMono16Chunk(MixVoice* const* vs, int count, uint32_t frames) {
  if (frames % 4 != 0) return false;
  for (int j = 0; j < count; ++j)
    if (vs[j]->pos + static_cast<int64_t>(frames) + 8 > vs[j]->len) return false;
  return true;
}

// Four lanes' four frames from k on: the advance, then each lane's values.
__attribute__((target("avx2"))) inline void PlainMono16Four(__m256d& f, __m256d& p, const __m256d step,
                                                            const int16_t* const* samples, float* const* values,
                                                            uint32_t k) {
  const __m256d one = _mm256_set1_pd(1.0);
  __m256d rf[4];
  __m128i rp[4];
  for (int i = 0; i < 4; ++i) {
    rf[i] = f;
    rp[i] = _mm256_cvttpd_epi32(p);
    const __m256d t = _mm256_add_pd(f, step);
    const __m256d add = _mm256_and_pd(_mm256_cmp_pd(t, one, _CMP_GE_OQ), one);
    f = _mm256_sub_pd(t, add);
    p = _mm256_add_pd(p, add);
  }
  const __m256d t0 = _mm256_unpacklo_pd(rf[0], rf[1]), t1 = _mm256_unpackhi_pd(rf[0], rf[1]);
  const __m256d t2 = _mm256_unpacklo_pd(rf[2], rf[3]), t3 = _mm256_unpackhi_pd(rf[2], rf[3]);
  const __m128i a = _mm_unpacklo_epi32(rp[0], rp[1]), b = _mm_unpackhi_epi32(rp[0], rp[1]);
  const __m128i c = _mm_unpacklo_epi32(rp[2], rp[3]), d = _mm_unpackhi_epi32(rp[2], rp[3]);
  const __m256d fj[4] = {_mm256_permute2f128_pd(t0, t2, 0x20), _mm256_permute2f128_pd(t1, t3, 0x20),
                         _mm256_permute2f128_pd(t0, t2, 0x31), _mm256_permute2f128_pd(t1, t3, 0x31)};
  const __m128i qj[4] = {_mm_unpacklo_epi64(a, c), _mm_unpackhi_epi64(a, c), _mm_unpacklo_epi64(b, d),
                         _mm_unpackhi_epi64(b, d)};
  for (int j = 0; j < 4; ++j) {
    const int32_t first = _mm_cvtsi128_si32(qj[j]);
    _mm_storeu_ps(values[j] + k, Mono16FourValues(samples[j] + first, _mm_sub_epi32(qj[j], _mm_set1_epi32(first)), fj[j]));
  }
}

// Kept out of line: inlined into the whole pass it lost its registers to spills.
// A group's lanes for the plain advance: unused ones read silence into a spare buffer.
struct PlainLanes {
  alignas(64) double frac[8], step[8], pos[8];
  const int16_t* samples[8];
  float* values[8];

  PlainLanes(MixVoice* const* vs, int count) {
    static const int16_t silence[16] = {};
    static float spareValues[kChunk];
    for (int j = 0; j < 8; ++j) {
      const bool used = j < count;
      frac[j] = used ? vs[j]->frac : 0.0;
      step[j] = used ? vs[j]->step : 0.0;
      pos[j] = used ? static_cast<double>(vs[j]->pos) : 0.0;
      samples[j] = used ? reinterpret_cast<const int16_t*>(vs[j]->data) : silence;
      values[j] = used ? vs[j]->values : spareValues;
    }
  }
  // The advanced fractions and positions (in frac and pos) to the group's voices.
  void Finish(MixVoice* const* vs, int count, uint32_t frames) const {
    int64_t whole[8];
    for (int j = 0; j < 8; ++j) whole[j] = static_cast<int64_t>(pos[j]);
    FinishSideBySide(vs, count, frac, whole, frames, frames);
  }
};

__attribute__((target("avx2"), noinline)) void PlanEightMono16Plain(MixVoice* const* vs, int count, uint32_t frames) {
  PlainLanes lanes(vs, count);
  __m256d fa = _mm256_load_pd(lanes.frac), fb = _mm256_load_pd(lanes.frac + 4);
  __m256d pa = _mm256_load_pd(lanes.pos), pb = _mm256_load_pd(lanes.pos + 4);
  const __m256d sa = _mm256_load_pd(lanes.step), sb = _mm256_load_pd(lanes.step + 4);
  for (uint32_t k = 0; k < frames; k += 4) {
    PlainMono16Four(fa, pa, sa, lanes.samples, lanes.values, k);
    PlainMono16Four(fb, pb, sb, lanes.samples + 4, lanes.values + 4, k);
  }
  _mm256_store_pd(lanes.frac, fa), _mm256_store_pd(lanes.frac + 4, fb);
  _mm256_store_pd(lanes.pos, pa), _mm256_store_pd(lanes.pos + 4, pb);
  // The compiler leaves the upper halves dirty into a call of legacy-encoded code, which then
  // stalls: cleared by hand.
  _mm256_zeroupper();
  lanes.Finish(vs, count, frames);
}

// The same with AVX-512: the eight voices in one register, eight frames a pass, each voice's eight
// interpolations in one register of doubles. Zero-masked forms with every lane kept: the plain
// ones start from an undefined register, which this compiler reports once they are inlined.
#define VZ_MIX_512 __attribute__((target("avx512f,avx512bw,avx512dq,avx512vl,bmi2,popcnt"), noinline))

bool HasAvx512Mix() {
  static const bool has = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
                          __builtin_cpu_supports("avx512dq") && __builtin_cpu_supports("avx512vl") &&
                          __builtin_cpu_supports("bmi2") && __builtin_cpu_supports("popcnt");
  return has && g_useVectors && g_useWideVectors;
}

// The least fraction whose sum with the step rounds to 1 or more. Rounding is monotone, so the
// per-frame rule's test on the sum is the same test on the fraction before the addition, which
// then no longer waits for the addition.
double WrapThreshold(double step) {
  // Non-negative doubles are ordered as their bit patterns: a bisection over those from 0 to 1.
  auto reaches = [step](uint64_t bits) {
    double x;
    std::memcpy(&x, &bits, sizeof(x));
    return x + step >= 1.0;
  };
  const double one = 1.0;
  uint64_t lo = 0, hi;
  std::memcpy(&hi, &one, sizeof(hi));
  while (lo < hi) {
    const uint64_t mid = lo + (hi - lo) / 2;
    if (reaches(mid)) hi = mid;
    else lo = mid + 1;
  }
  double c;
  std::memcpy(&c, &lo, sizeof(c));
  return c;
}

// The same, remembered for the last few steps met (a handful of rates at a time): the bisection
// costs as much as a few hundred frames of the advance.
double WrapThresholdOf(double step) {
  struct Entry {
    uint64_t step;
    double threshold;
    bool used;
  };
  static Entry cache[16];
  uint64_t bits;
  std::memcpy(&bits, &step, sizeof(bits));
  Entry& e = cache[(bits ^ bits >> 17 ^ bits >> 34) & 15];
  if (!e.used || e.step != bits) e = {bits, WrapThreshold(step), true};
  return e.threshold;
}

// For eight frames' wraps (bit k: frame k wrapped), each frame's position after the first (and
// the one after it), as 64-bit lanes: one load gives a permutation's indices.
struct WrapIndices {
  alignas(64) int64_t at[256][8];
  alignas(64) int64_t next[256][8];
  constexpr WrapIndices() : at(), next() {
    for (int m = 0; m < 256; ++m) {
      for (int k = 1; k < 8; ++k) at[m][k] = at[m][k - 1] + ((m >> (k - 1)) & 1);
      for (int k = 0; k < 8; ++k) next[m][k] = at[m][k] + 1;
    }
  }
};
constexpr WrapIndices kWrapIndices;

// Steps up to this: eight frames' positions and the sample after the last lie within eight samples.
constexpr double kNarrowStep = 0.75;

// Eight 16-bit samples as doubles: each source sample converted once for the frames that use it.
__attribute__((target("avx512f,avx512bw,avx512dq,avx512vl,bmi2,popcnt"))) inline __m512d EightSamples(const int16_t* s) {
  return _mm512_maskz_cvtepi32_pd(0xFF, _mm256_maskz_cvtepi16_epi32(0xFF, _mm_loadu_si128(reinterpret_cast<const __m128i*>(s))));
}

// Eight frames' advance of eight voices: each frame's fractions to `held`, its wraps to `overs`
// (a byte a frame, bit j for voice j). The positions follow from the wraps, counted voice by voice
// in scalar registers (ports the vector work leaves free).
__attribute__((target("avx512f,avx512bw,avx512dq,avx512vl,bmi2,popcnt"))) inline void AdvanceEightFrames(
    __m512d& f, const __m512d st, const __m512d c, double* held, uint8_t* overs) {
  const __m512d one = _mm512_set1_pd(1.0);
  for (int i = 0; i < 8; ++i) {
    _mm512_store_pd(held + 8 * i, f);
    const __mmask8 over = _mm512_cmp_pd_mask(f, c, _CMP_GE_OQ);
    _store_mask8(reinterpret_cast<__mmask8*>(overs + i), over);
    const __m512d t = _mm512_add_pd(f, st);
    f = _mm512_mask_sub_pd(t, over, t, one);
  }
}

template <bool Narrow>
VZ_MIX_512 void PlanEightMono16Plain512(MixVoice* const* vs, int count, uint32_t frames) {
  PlainLanes lanes(vs, count);
  const int16_t* const* samples = lanes.samples;
  float* const* values = lanes.values;
  alignas(64) double wrap[8];
  // Unused lanes (a step of 0) wrap at 1.
  for (int j = 0; j < 8; ++j) wrap[j] = j < count ? vs[j]->wrap : 1.0;
  const __m512d st = _mm512_load_pd(lanes.step), c = _mm512_load_pd(wrap);
  __m512d f = _mm512_load_pd(lanes.frac);
  int64_t first[8];
  for (int j = 0; j < 8; ++j) first[j] = static_cast<int64_t>(lanes.pos[j]);
  // The advance runs eight frames ahead of the interpolation: its chain of additions, older in
  // program order, then goes first at the vector ports instead of queuing behind the
  // interpolation's work, and the two overlap.
  alignas(64) double held[2][64];
  alignas(8) uint8_t overs[2][8];
  AdvanceEightFrames(f, st, c, held[0], overs[0]);
  for (uint32_t k = 0, h = 0; k < frames; k += 8, h ^= 1) {
    if (k + 8 < frames) AdvanceEightFrames(f, st, c, held[h ^ 1], overs[h ^ 1]);
    uint64_t frameWraps;
    std::memcpy(&frameWraps, overs[h], sizeof(frameWraps));
    // Frame-major to voice-major. Each 16-byte piece (two voices of one frame) is placed by the
    // load that brings it (a load and a blend, which either vector port takes), so that only the
    // last step, pairing the frames, is shuffled at the one port the interpolation also needs.
    __m512d fj[8];
    const double* rows = held[h];
    for (int m = 0; m < 4; ++m) {
      __m512d even = _mm512_castpd128_pd512(_mm_load_pd(rows + 2 * m));
      __m512d odd = _mm512_castpd128_pd512(_mm_load_pd(rows + 8 + 2 * m));
      even = _mm512_insertf64x2(even, _mm_load_pd(rows + 16 + 2 * m), 1);
      odd = _mm512_insertf64x2(odd, _mm_load_pd(rows + 24 + 2 * m), 1);
      even = _mm512_insertf64x2(even, _mm_load_pd(rows + 32 + 2 * m), 2);
      odd = _mm512_insertf64x2(odd, _mm_load_pd(rows + 40 + 2 * m), 2);
      even = _mm512_insertf64x2(even, _mm_load_pd(rows + 48 + 2 * m), 3);
      odd = _mm512_insertf64x2(odd, _mm_load_pd(rows + 56 + 2 * m), 3);
      fj[2 * m] = _mm512_maskz_unpacklo_pd(0xFF, even, odd);
      fj[2 * m + 1] = _mm512_maskz_unpackhi_pd(0xFF, even, odd);
    }
    for (int j = 0; j < 8; ++j) {
      // The voice's wraps, as the advance tested them (bit j of each frame's byte), give its
      // positions.
      const uint64_t wraps = _pext_u64(frameWraps, 0x0101010101010101ull << j);
      const __m512i at = _mm512_load_si512(kWrapIndices.at[wraps]), atNext = _mm512_load_si512(kWrapIndices.next[wraps]);
      const int16_t* s = samples[j] + first[j];
      first[j] += _mm_popcnt_u64(wraps);
      __m512d cur, next;
      if constexpr (Narrow) {
        const __m512d d = EightSamples(s);
        cur = _mm512_maskz_permutexvar_pd(0xFF, at, d);
        next = _mm512_maskz_permutexvar_pd(0xFF, atNext, d);
      } else {
        const __m512d lo = EightSamples(s), hi = EightSamples(s + 8);
        cur = _mm512_maskz_permutex2var_pd(0xFF, lo, at, hi);
        next = _mm512_maskz_permutex2var_pd(0xFF, lo, atNext, hi);
      }
      // The difference of two whole samples in double is the integer difference exactly.
      const __m512d v = _mm512_add_pd(_mm512_mul_pd(_mm512_sub_pd(next, cur), fj[j]), cur);
      _mm256_storeu_ps(values[j] + k, _mm512_maskz_cvtpd_ps(0xFF, v));
    }
  }
  _mm512_store_pd(lanes.frac, f);
  for (int j = 0; j < 8; ++j) lanes.pos[j] = static_cast<double>(first[j]);
  _mm256_zeroupper();
  lanes.Finish(vs, count, frames);
}

// Every voice of a group but one that reached its end at frame k (kept) goes on from there one
// voice at a time; k == frames: the group is done.
void FinishSideBySide(MixVoice* const* vs, int count, const double* frac, const int64_t* pos, uint32_t k,
                      uint32_t frames) {
  if (k == frames) {
    for (int j = 0; j < count; ++j) vs[j]->frac = frac[j], vs[j]->pos = pos[j], vs[j]->count = frames;
    return;
  }
  for (int j = 0; j < count; ++j) {
    MixVoice& v = *vs[j];
    v.frac = frac[j], v.pos = pos[j];
    if (v.pos >= v.len) {
      if (!v.loop) {
        v.ended = true;
        v.count = k + 1;
        continue;
      }
      v.pos = 0;
    }
    double* fracs = v.fracs;
    int32_t* positions = v.positions;
    v.fracs += k + 1, v.positions += k + 1;
    PlanScalar(v, frames - k - 1);
    v.count += k + 1;
    v.fracs = fracs, v.positions = positions;
  }
}

// A fraction of exactly 1 (a position and fraction kept as their sum, which rounded up between
// two blocks) still takes one wrap at most: its first frame interpolates at 1, then wraps.
bool SideBySide(const MixVoice& v) { return v.step < 1.0 && v.frac >= 0.0 && v.frac <= 1.0; }

// 16-bit mono voices that can take their values from the side-by-side advance.
bool Mono16(const MixVoice& v) { return v.bits == 16 && v.channels == 1; }

// A 16-bit mono group with AVX-512: the plain advance over the whole eights of frames that keep
// every voice a vector load from its data's end, and the general advance over the frames that
// take the voices near their ends past them; in turns to the chunk's end. Only the chunks in
// which the voices loop have such frames; they went to the general advance whole, at several
// times the cost of the others.
void PlanMono16Wide(MixVoice* const* vs, int count, uint32_t frames) {
  const bool narrow = std::all_of(vs, vs + count, [](const MixVoice* v) { return v->step <= kNarrowStep; });
  MixVoice* live[8];
  int alive = 0;
  for (int j = 0; j < count; ++j) live[alive++] = vs[j];
  // The voices' arrays from frame `at` of the chunk on (a negative `at` puts them back).
  auto shift = [&live, &alive](int64_t at) {
    for (int j = 0; j < alive; ++j) live[j]->fracs += at, live[j]->positions += at, live[j]->values += at;
  };
  for (uint32_t done = 0; done < frames && alive > 0;) {
    const uint32_t rest = frames - done;
    int64_t room = rest;
    for (int j = 0; j < alive; ++j) room = std::min(room, live[j]->len - 8 - live[j]->pos);
    uint32_t piece = room >= 8 ? static_cast<uint32_t>(room) & ~7u : 0;
    shift(done);
    if (piece) {
      if (narrow) PlanEightMono16Plain512<true>(live, alive, piece);
      else PlanEightMono16Plain512<false>(live, alive, piece);
    } else {
      // Up to the frame where the voices near their ends are past them (whole eights); to the
      // chunk's end with a voice whose data is too short to leave its end far behind.
      double need = 0;
      for (int j = 0; j < alive; ++j) {
        const MixVoice& v = *live[j];
        if (v.len - 8 - v.pos >= 8) continue;
        need = std::max(need, v.len < 64 ? rest : static_cast<double>(v.len - v.pos) / v.step + 2);
      }
      piece = need < rest ? std::min(rest, (static_cast<uint32_t>(need) + 8) & ~7u) : rest;
      PlanEightAvx2<true>(live, alive, piece);
    }
    shift(-static_cast<int64_t>(done));
    // Each voice's count is its frames of the chunk so far; those that ended go no further.
    int kept = 0;
    for (int j = 0; j < alive; ++j) {
      live[j]->count += done;
      if (!live[j]->ended) live[kept++] = live[j];
    }
    alive = kept;
    done += piece;
  }
}

void Plan(std::vector<MixVoice*>& group, uint32_t frames, bool values = false) {
  if (HasAvx2() && !group.empty()) {
    for (MixVoice* v : group) v->values = values ? v->valuesSlot : nullptr;
    const int count = static_cast<int>(group.size());
    if (values && HasAvx512Mix()) PlanMono16Wide(group.data(), count, frames);
    else if (values && PlainMono16Chunk(group.data(), count, frames)) PlanEightMono16Plain(group.data(), count, frames);
    else if (values) PlanEightAvx2<true>(group.data(), count, frames);
    else PlanEightAvx2<false>(group.data(), static_cast<int>(group.size()), frames);
    group.clear();
    return;
  }
  switch (group.size()) {
    case 4: PlanSideBySide<4>(group.data(), frames); break;
    case 3: PlanSideBySide<3>(group.data(), frames); break;
    case 2: PlanSideBySide<2>(group.data(), frames); break;
    case 1: PlanSideBySide<1>(group.data(), frames); break;
    default: break;
  }
  group.clear();
}

// Frame k's interpolated samples as float, before the gains.
template <int Bits, int Layout>
inline void InterpolatedValues(const MixVoice& v, const uint8_t* data, int channels, uint32_t k, float* lr) {
  const int64_t i = v.positions[k];
  int cl, cr, nl, nr;
  ReadFrame<Bits, Layout>(data, channels, i, cl, cr);
  if (i == v.len - 1) {
    if (v.b->Loop) ReadFrame<Bits, Layout>(data, channels, 0, nl, nr);
    else nl = nr = 0;
  } else {
    ReadFrame<Bits, Layout>(data, channels, i + 1, nl, nr);
  }
  const double frac = v.fracs[k];
  const double l = (nl - cl) * frac + cl, r = (nr - cr) * frac + cr;
  lr[0] = static_cast<float>(l);
  lr[1] = static_cast<float>(r);
}

template <int Bits, int Layout>
inline void InterpolatedFrame(const MixVoice& v, const uint8_t* data, int channels, uint32_t k, float* out) {
  float lr[2];
  InterpolatedValues<Bits, Layout>(v, data, channels, k, lr);
  out[2 * k] += lr[0] * v.gl;
  out[2 * k + 1] += lr[1] * v.gr;
}

template <int Bits, int Layout>
void InterpolateScalar(const MixVoice& v, float* out, uint32_t from, uint32_t to) {
  const uint8_t* data = static_cast<const uint8_t*>(v.b->Wave->Data);
  const int channels = v.b->Format.nChannels;
  for (uint32_t k = from; k < to; ++k) InterpolatedFrame<Bits, Layout>(v, data, channels, k, out);
}

// 16-bit mono, four frames a pass.
__attribute__((target("avx2"))) void InterpolateMono16Avx2(const MixVoice& v, float* out, uint32_t frames) {
  const int16_t* s = static_cast<const int16_t*>(v.b->Wave->Data);
  const __m256 g = _mm256_setr_ps(v.gl, v.gr, v.gl, v.gr, v.gl, v.gr, v.gl, v.gr);
  uint32_t k = 0;
  for (; k + 4 <= frames; k += 4) {
    const int32_t first = v.positions[k], span = v.positions[k + 3] - first;
    // Positions run up by at most one a frame, so the span is 0 - 3 unless the data looped.
    if (span < 0 || span > 3 || first + 8 > v.len) {
      InterpolateScalar<16, 1>(v, out, k, k + 4);
      continue;
    }
    const __m128i at = _mm_sub_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(v.positions + k)), _mm_set1_epi32(first));
    float* o = out + 2 * k;
    _mm256_storeu_ps(o, _mm256_add_ps(_mm256_loadu_ps(o), Mono16Four(s + first, at, _mm256_loadu_pd(v.fracs + k), g)));
  }
  InterpolateScalar<16, 1>(v, out, k, frames);
}

// The values of frames [from, to) from the voice's positions and fractions.
void ValuesMono16(const MixVoice& v, uint32_t from, uint32_t to) {
  const uint8_t* data = static_cast<const uint8_t*>(v.b->Wave->Data);
  for (uint32_t k = from; k < to; ++k) {
    float lr[2];
    InterpolatedValues<16, 1>(v, data, 1, k, lr);
    v.values[k] = lr[0];
  }
}

template <int Bits, int Layout>
void Interpolate(const MixVoice& v, float* out) {
  if (Bits == 16 && Layout == 1 && HasAvx2()) InterpolateMono16Avx2(v, out, v.count);
  else InterpolateScalar<Bits, Layout>(v, out, 0, v.count);
}

// Only voices resampled side by side (with AVX2) have values: each times the gains, added.
__attribute__((target("avx2"))) inline void AddValues(float* out, const float* values, uint32_t frames, float gl, float gr) {
  const __m256 g = _mm256_setr_ps(gl, gr, gl, gr, gl, gr, gl, gr);
  const __m256i lowHalf = _mm256_setr_epi32(0, 0, 1, 1, 2, 2, 3, 3), highHalf = _mm256_setr_epi32(4, 4, 5, 5, 6, 6, 7, 7);
  uint32_t k = 0;
  for (; k + 8 <= frames; k += 8) {
    const __m256 v = _mm256_loadu_ps(values + k);
    float* o = out + 2 * k;
    _mm256_storeu_ps(o, _mm256_add_ps(_mm256_loadu_ps(o), _mm256_mul_ps(_mm256_permutevar8x32_ps(v, lowHalf), g)));
    _mm256_storeu_ps(o + 8, _mm256_add_ps(_mm256_loadu_ps(o + 8), _mm256_mul_ps(_mm256_permutevar8x32_ps(v, highHalf), g)));
  }
  for (; k < frames; ++k) out[2 * k] += values[k] * gl, out[2 * k + 1] += values[k] * gr;
}

template <int Bits, int Layout>
bool MixFloatVoice(MixVoice& v, float* out, uint32_t frames) {
  if (v.resample) {
    if (v.values) {
      AddValues(out, v.values, v.count, v.gl, v.gr);
    } else {
      Interpolate<Bits, Layout>(v, out);
    }
    return !v.ended;
  }
  int64_t pos = v.pos;
  for (uint32_t n = 0; n < frames;) {
    const uint32_t run = static_cast<uint32_t>(std::min<int64_t>(frames - n, v.len - pos));
    DirectFloat<Bits, Layout>(v.data, v.channels, pos, out + 2 * static_cast<size_t>(n), run, v.gl, v.gr);
    n += run;
    pos += run;
    if (pos >= v.len) {
      if (!v.loop) return false;
      pos = 0;
    }
  }
  v.pos = pos;
  return true;
}

template <int Bits>
bool MixFloatVoiceLayout(MixVoice& v, float* out, uint32_t frames) {
  switch (v.channels) {
    case 1: return MixFloatVoice<Bits, 1>(v, out, frames);
    case 2: return MixFloatVoice<Bits, 2>(v, out, frames);
    default: return MixFloatVoice<Bits, 0>(v, out, frames);
  }
}

// ---- Several voices a pass over the accumulator ---------------------------------------------------
//
// Voices that read a whole chunk straight on (direct voices whose data does not end or loop inside
// it, and resampled voices whose values are ready) add sixteen frames each in turn to a sum held
// in registers: one load and one store of the accumulator for a run of such voices instead of one
// per voice. Each frame still takes the voices in play order, with the same products.

enum FUSED_KIND { FUSED_S16, FUSED_S8, FUSED_S24, FUSED_M16, FUSED_M8, FUSED_M24, FUSED_VALUES };

constexpr uint32_t kStripe = 16;

struct FusedVoice {
  MixVoice* v;
  int kind;
  const uint8_t* src;  // the chunk's first frame, or its values
  uint32_t stride;     // bytes a stripe
  float gl, gr;
  // The two gains as one 64-bit value, broadcast by one load: a vector built from the two floats
  // went through the stack, where its wide load waited for the narrow stores.
  double gains;
  // The same over 2^16, for samples read as integers times 2^16: the products are the same
  // real numbers, so they round alike.
  double scaledGains;
};

std::vector<FusedVoice> g_fused;

// Sixteen frames of one voice added to the four registers of the sum.
template <int Bits, int Layout>
__attribute__((target("avx2"))) inline void AddStripe(const uint8_t* src, __m256 g, __m256* sum) {
  if constexpr (Layout == 2) {
    for (int j = 0; j < 4; ++j) sum[j] = _mm256_add_ps(sum[j], _mm256_mul_ps(_mm256_cvtepi32_ps(Load8<Bits>(src, 8 * j)), g));
  } else {
    const __m256i lowHalf = _mm256_setr_epi32(0, 0, 1, 1, 2, 2, 3, 3), highHalf = _mm256_setr_epi32(4, 4, 5, 5, 6, 6, 7, 7);
    for (int h = 0; h < 2; ++h) {
      const __m256 v = _mm256_cvtepi32_ps(Load8<Bits>(src, 8 * h));
      sum[2 * h] = _mm256_add_ps(sum[2 * h], _mm256_mul_ps(_mm256_permutevar8x32_ps(v, lowHalf), g));
      sum[2 * h + 1] = _mm256_add_ps(sum[2 * h + 1], _mm256_mul_ps(_mm256_permutevar8x32_ps(v, highHalf), g));
    }
  }
}

// Sixteen frames of a voice's values times its gains, added the same way.
__attribute__((target("avx2"))) inline void AddValueStripe(const float* p, __m256 g, __m256* sum) {
  const __m256i lowHalf = _mm256_setr_epi32(0, 0, 1, 1, 2, 2, 3, 3), highHalf = _mm256_setr_epi32(4, 4, 5, 5, 6, 6, 7, 7);
  for (int h = 0; h < 2; ++h) {
    const __m256 v = _mm256_loadu_ps(p + 8 * h);
    sum[2 * h] = _mm256_add_ps(sum[2 * h], _mm256_mul_ps(_mm256_permutevar8x32_ps(v, lowHalf), g));
    sum[2 * h + 1] = _mm256_add_ps(sum[2 * h + 1], _mm256_mul_ps(_mm256_permutevar8x32_ps(v, highHalf), g));
  }
}

__attribute__((target("avx2"))) void MixFusedStripes(const FusedVoice* vs, size_t count, float* out, uint32_t first,
                                                     uint32_t stripes) {
  for (uint32_t s = first; s < stripes; ++s) {
    float* o = out + 2 * kStripe * s;
    __m256 sum[4] = {_mm256_loadu_ps(o), _mm256_loadu_ps(o + 8), _mm256_loadu_ps(o + 16), _mm256_loadu_ps(o + 24)};
    for (size_t i = 0; i < count; ++i) {
      const FusedVoice& f = vs[i];
      const uint8_t* src = f.src + static_cast<size_t>(f.stride) * s;
      const __m256 g = _mm256_castpd_ps(_mm256_set1_pd(f.gains));
      switch (f.kind) {
        case FUSED_S16: AddStripe<16, 2>(src, g, sum); break;
        case FUSED_S8: AddStripe<8, 2>(src, g, sum); break;
        case FUSED_S24: AddStripe<24, 2>(src, g, sum); break;
        case FUSED_M16: AddStripe<16, 1>(src, g, sum); break;
        case FUSED_M8: AddStripe<8, 1>(src, g, sum); break;
        case FUSED_M24: AddStripe<24, 1>(src, g, sum); break;
        default: AddValueStripe(reinterpret_cast<const float*>(src), g, sum);
      }
    }
    for (int j = 0; j < 4; ++j) _mm256_storeu_ps(o + 8 * j, sum[j]);
  }
}

// With AVX-512 and its byte permutation, stripes of 32 frames in four 16-float registers.
#define VZ_MIX_WIDE __attribute__((target("avx512f,avx512bw,avx512vbmi"), noinline))
#define VZ_MIX_WIDE_INLINE __attribute__((target("avx512f,avx512bw,avx512vbmi"))) inline

bool HasWideStripes() {
  static const bool has = __builtin_cpu_supports("avx512vbmi");
  return has && HasAvx512Mix();
}

constexpr uint32_t kWideStripe = 32;
constexpr __mmask16 kAll16 = 0xFFFF;

// Sixteen samples from p on, as 32-bit integers in the 16-bit range.
template <int Bits>
VZ_MIX_WIDE_INLINE __m512i Load16(const uint8_t* p) {
  if constexpr (Bits == 16) {
    return _mm512_maskz_cvtepi16_epi32(kAll16, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)));
  } else if constexpr (Bits == 24) {
    // The upper two bytes of each 3-byte sample to the top of its 32 bits; only the 48 bytes are read.
    const __m512i pick = _mm512_set_epi8(47, 46, 0, 0, 44, 43, 0, 0, 41, 40, 0, 0, 38, 37, 0, 0, 35, 34, 0, 0, 32, 31, 0, 0,
                                         29, 28, 0, 0, 26, 25, 0, 0, 23, 22, 0, 0, 20, 19, 0, 0, 17, 16, 0, 0, 14, 13, 0, 0,
                                         11, 10, 0, 0, 8, 7, 0, 0, 5, 4, 0, 0, 2, 1, 0, 0);
    const __m512i bytes = _mm512_maskz_loadu_epi8(0x0000FFFFFFFFFFFFull, p);
    return _mm512_maskz_srai_epi32(kAll16, _mm512_maskz_permutexvar_epi8(~0ull, pick, bytes), 16);
  } else {
    const __m512i v = _mm512_maskz_cvtepu8_epi32(kAll16, _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
    return _mm512_sub_epi32(_mm512_add_epi32(_mm512_maskz_slli_epi32(kAll16, v, 8), v), _mm512_set1_epi32(32768));
  }
}

// Byte indices that place bytes `lo` and `hi` of each lane's sample at the lane's top two bytes;
// the two bottom bytes are cleared by the permutation's mask.
struct WidePick {
  uint8_t at[4][64];
  constexpr WidePick(int bytes, int channels, bool loadEach, int lo, int hi) : at() {
    for (int j = 0; j < 4; ++j)
      for (int lane = 0; lane < 16; ++lane) {
        // Register j holds frames 8j to 8j + 7 (left, right), read from one load of the stripe or
        // (loadEach) from its own; mono samples go to both lanes.
        const int sample = channels == 2 ? lane : lane / 2;
        const int at0 = (loadEach ? 0 : j * 8 * bytes * channels) + sample * bytes;
        at[j][4 * lane + 2] = static_cast<uint8_t>(at0 + lo), at[j][4 * lane + 3] = static_cast<uint8_t>(at0 + hi);
      }
  }
};

constexpr __mmask64 kTopHalves = 0xCCCCCCCCCCCCCCCCull;

template <int Bits, int Layout>
VZ_MIX_WIDE_INLINE void AddWideStripe(const uint8_t* src, __m512 g, __m512 scaled, __m512* sum) {
  constexpr int kSixteen = 16 * (Bits / 8);
  if constexpr (Bits == 8) {
    // i * 257 - 32768 times 2^16 (the gains are scaled back): the sample in both top bytes, its
    // top bit flipped, is that value as a signed integer.
    static constexpr WidePick kPick(1, Layout, false, 0, 0);
    const __m512i bytes = Layout == 2 ? _mm512_loadu_si512(src) : _mm512_maskz_loadu_epi8(0xFFFFFFFFull, src);
    const __m512i flip = _mm512_set1_epi32(INT32_MIN);
    for (int j = 0; j < 4; ++j) {
      const __m512i pick = _mm512_loadu_si512(kPick.at[j]);
      const __m512i v = _mm512_xor_si512(_mm512_maskz_permutexvar_epi8(kTopHalves, pick, bytes), flip);
      sum[j] = _mm512_add_ps(sum[j], _mm512_mul_ps(_mm512_maskz_cvtepi32_ps(kAll16, v), scaled));
    }
  } else if constexpr (Bits == 24) {
    // The upper two bytes of each sample at the top of its lane: the sample times 2^16.
    static constexpr WidePick kPick(3, Layout, true, 1, 2);
    const __m512i pick = _mm512_loadu_si512(kPick.at[0]);
    constexpr int kEight = 8 * 3 * Layout;
    constexpr __mmask64 kBytes = (1ull << kEight) - 1;
    for (int j = 0; j < 4; ++j) {
      const __m512i v = _mm512_maskz_permutexvar_epi8(kTopHalves, pick, _mm512_maskz_loadu_epi8(kBytes, src + kEight * j));
      sum[j] = _mm512_add_ps(sum[j], _mm512_mul_ps(_mm512_maskz_cvtepi32_ps(kAll16, v), scaled));
    }
  } else if constexpr (Layout == 2) {
    for (int j = 0; j < 4; ++j)
      sum[j] = _mm512_add_ps(sum[j], _mm512_mul_ps(_mm512_maskz_cvtepi32_ps(kAll16, Load16<Bits>(src + kSixteen * j)), g));
  } else {
    const __m512i lowHalf = _mm512_setr_epi32(0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6, 7, 7);
    const __m512i highHalf = _mm512_setr_epi32(8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13, 14, 14, 15, 15);
    for (int h = 0; h < 2; ++h) {
      const __m512 v = _mm512_maskz_cvtepi32_ps(kAll16, Load16<Bits>(src + kSixteen * h));
      sum[2 * h] = _mm512_add_ps(sum[2 * h], _mm512_mul_ps(_mm512_maskz_permutexvar_ps(kAll16, lowHalf, v), g));
      sum[2 * h + 1] = _mm512_add_ps(sum[2 * h + 1], _mm512_mul_ps(_mm512_maskz_permutexvar_ps(kAll16, highHalf, v), g));
    }
  }
}

VZ_MIX_WIDE_INLINE void AddWideValueStripe(const float* p, __m512 g, __m512* sum) {
  const __m512i lowHalf = _mm512_setr_epi32(0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6, 7, 7);
  const __m512i highHalf = _mm512_setr_epi32(8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13, 14, 14, 15, 15);
  for (int h = 0; h < 2; ++h) {
    const __m512 v = _mm512_loadu_ps(p + 16 * h);
    sum[2 * h] = _mm512_add_ps(sum[2 * h], _mm512_mul_ps(_mm512_maskz_permutexvar_ps(kAll16, lowHalf, v), g));
    sum[2 * h + 1] = _mm512_add_ps(sum[2 * h + 1], _mm512_mul_ps(_mm512_maskz_permutexvar_ps(kAll16, highHalf, v), g));
  }
}

VZ_MIX_WIDE void MixFusedWideStripes(const FusedVoice* vs, size_t count, float* out, uint32_t stripes) {
  for (uint32_t s = 0; s < stripes; ++s) {
    float* o = out + 2 * kWideStripe * s;
    __m512 sum[4] = {_mm512_loadu_ps(o), _mm512_loadu_ps(o + 16), _mm512_loadu_ps(o + 32), _mm512_loadu_ps(o + 48)};
    for (size_t i = 0; i < count; ++i) {
      const FusedVoice& f = vs[i];
      const uint8_t* src = f.src + 2 * static_cast<size_t>(f.stride) * s;
      const __m512 g = _mm512_castpd_ps(_mm512_set1_pd(f.gains)), scaled = _mm512_castpd_ps(_mm512_set1_pd(f.scaledGains));
      switch (f.kind) {
        case FUSED_S16: AddWideStripe<16, 2>(src, g, scaled, sum); break;
        case FUSED_S8: AddWideStripe<8, 2>(src, g, scaled, sum); break;
        case FUSED_S24: AddWideStripe<24, 2>(src, g, scaled, sum); break;
        case FUSED_M16: AddWideStripe<16, 1>(src, g, scaled, sum); break;
        case FUSED_M8: AddWideStripe<8, 1>(src, g, scaled, sum); break;
        case FUSED_M24: AddWideStripe<24, 1>(src, g, scaled, sum); break;
        default: AddWideValueStripe(reinterpret_cast<const float*>(src), g, sum);
      }
    }
    for (int j = 0; j < 4; ++j) _mm512_storeu_ps(o + 16 * j, sum[j]);
  }
}

constexpr float kOver2To16 = 1.0f / 65536.0f;

// A gain over 2^16 that still holds all its bits (not below the normal range).
bool ScalesExactly(float g) {
  const float scaled = g * kOver2To16;
  return scaled * 65536.0f == g && (scaled == 0.0f || std::fabs(scaled) >= FLT_MIN);
}

// The voice's kind for the shared pass over a chunk of `frames`, or -1 when it goes alone.
int FusedKind(const MixVoice& v, uint32_t frames) {
  if (v.resample) return v.values && v.count == frames ? FUSED_VALUES : -1;
  if (v.fusedKind < 0 || v.pos + static_cast<int64_t>(frames) > v.len) return -1;
  return v.fusedKind;
}

// The voice's fields for the shared pass that follow from its gains and layout.
void PrepareFused(MixVoice& v) {
  const int bits = v.bits, channels = v.channels;
  // Widths other than 16 and 24 bits are read as 8-bit: a byte a sample, whatever the block align.
  v.frameBytes = static_cast<uint32_t>(channels * (bits == 16 ? 2 : bits == 24 ? 3 : 1));
  const int base = channels == 2 ? FUSED_S16 : channels == 1 ? FUSED_M16 : -1;
  v.fusedKind = base < 0 || (bits != 16 && !(ScalesExactly(v.gl) && ScalesExactly(v.gr))) ? -1
                                                                                         : base + (bits == 16 ? 0 : bits == 24 ? 2 : 1);
  const float pair[2] = {v.gl, v.gr}, scaledPair[2] = {v.gl * kOver2To16, v.gr * kOver2To16};
  std::memcpy(&v.gains, pair, sizeof(v.gains));
  std::memcpy(&v.scaledGains, scaledPair, sizeof(v.scaledGains));
}

// The run of voices gathered so far: stripes together, the chunk's last frames voice by voice,
// then each voice moves on past the chunk.
template <int Bits, int Layout>
void FusedTail(const FusedVoice& f, float* out, uint32_t from, uint32_t frames) {
  DirectFloat<Bits, Layout>(f.src, Layout, from, out + 2 * from, frames - from, f.gl, f.gr);
}

void FlushFused(float* out, uint32_t frames) {
  if (g_fused.empty()) return;
  const uint32_t wide = HasWideStripes() ? frames / kWideStripe : 0;
  if (wide) MixFusedWideStripes(g_fused.data(), g_fused.size(), out, wide);
  const uint32_t stripes = frames / kStripe, from = stripes * kStripe;
  MixFusedStripes(g_fused.data(), g_fused.size(), out, wide * (kWideStripe / kStripe), stripes);
  for (const FusedVoice& f : g_fused) {
    MixVoice& v = *f.v;
    if (f.kind == FUSED_VALUES) {
      if (from < frames) AddValues(out + 2 * from, v.values + from, frames - from, v.gl, v.gr);
      if (v.ended) {
        EndBuffer(v.b);
        v.b = nullptr;
      }
      continue;
    }
    if (from < frames) {
      switch (f.kind) {
        case FUSED_S16: FusedTail<16, 2>(f, out, from, frames); break;
        case FUSED_S8: FusedTail<8, 2>(f, out, from, frames); break;
        case FUSED_S24: FusedTail<24, 2>(f, out, from, frames); break;
        case FUSED_M16: FusedTail<16, 1>(f, out, from, frames); break;
        case FUSED_M8: FusedTail<8, 1>(f, out, from, frames); break;
        default: FusedTail<24, 1>(f, out, from, frames); break;
      }
    }
    int64_t pos = v.pos + static_cast<int64_t>(frames);
    if (pos >= v.len) {
      if (!v.loop) {
        EndBuffer(v.b);
        v.b = nullptr;
        continue;
      }
      pos = 0;
    }
    v.pos = pos;
  }
  g_fused.clear();
}

// True when the voice joined the run; otherwise the run was mixed and the voice goes alone.
bool JoinFused(MixVoice& v, float* out, uint32_t frames) {
  const int kind = FusedKind(v, frames);
  if (kind < 0) {
    FlushFused(out, frames);
    return false;
  }
  static constexpr uint32_t kStride[] = {64, 32, 96, 32, 16, 48, 64};
  const uint8_t* src = kind == FUSED_VALUES ? reinterpret_cast<const uint8_t*>(v.values)
                                              : v.data + static_cast<size_t>(v.pos) * v.frameBytes;
  g_fused.push_back({&v, kind, src, kStride[kind], v.gl, v.gr, v.gains, v.scaledGains});
  return true;
}

// A voice's values for this block: those that follow from its key again only if it changed.
void StartVoice(MixVoice& v, SOUNDBUFFER* b, uint32_t outRate) {
  const float volume = b->VolumeFactor.load(std::memory_order_relaxed), pan = b->PanFactor.load(std::memory_order_relaxed);
  VoiceKey key{b, 0, 0, b->Frequency, b->Format.nSamplesPerSec, outRate, b->Format.wBitsPerSample, b->Format.nChannels};
  std::memcpy(&key.volume, &volume, sizeof(key.volume));
  std::memcpy(&key.pan, &pan, sizeof(key.pan));
  if (!(key == v.key)) {
    v.key = key;
    v.bits = key.bits, v.channels = key.channels;
    GainsOf(volume, pan, v.gl, v.gr);
    v.gl *= 1.0f / 32768.0f;
    v.gr *= 1.0f / 32768.0f;
    PrepareFused(v);
    v.step = StepOf(b, outRate);
    v.wrap = WrapThresholdOf(v.step);
  }
  v.b = b;
  v.resample = b->Resampling != 0;
  v.ended = false;
  v.len = b->SampleNum;
  v.pos = b->MixPos;
  v.loop = b->Loop != 0;
  v.data = static_cast<const uint8_t*>(b->Wave->Data);
  if (v.resample) v.frac = b->FractionPos - b->MixPos;
}

template <bool Avx2>
inline void MixAllFloatBody(float* acc, uint32_t frames, uint32_t outRate) {
  SOUND_SYSTEM& s = SoundSys;
  // The voices keep their places in g_voices from block to block while the list stays as it is.
  size_t count = 0;
  for (OBJ_LIST_NODE* node = s.MixFirst.Next; node && node != &s.MixLast;) {
    OBJ_LIST_NODE* next = node->Next;
    SOUNDBUFFER* b = static_cast<SOUNDBUFFER*>(node->Object);
    if (Ready(b, outRate)) {
      if (count == g_voices.size()) g_voices.emplace_back();
      StartVoice(g_voices[count++], b, outRate);
    }
    node = next;
  }
  g_voices.resize(count);
  size_t resampled = 0;
  for (const MixVoice& v : g_voices) resampled += v.resample;
  const uint32_t chunk = std::min(frames, kChunk);
  if (g_fracs.size() < resampled * chunk) {
    g_fracs.resize(resampled * chunk);
    g_positions.resize(resampled * chunk);
  }
  // Whole cache lines for each voice's values: 64-byte aligned slots (a store across two lines
  // costs two).
  const size_t valuesStride = (chunk + 15) & ~size_t{15};
  if (g_values.size() < resampled * valuesStride + 16) g_values.resize(resampled * valuesStride + 16);
  float* const values = AlignedToLine(g_values.data());
  size_t slot = 0;
  for (MixVoice& v : g_voices) {
    if (!v.resample) continue;
    v.fracs = g_fracs.data() + slot * chunk;
    v.positions = g_positions.data() + slot * chunk;
    v.valuesSlot = values + slot * valuesStride;
    ++slot;
  }
  // Kept between blocks: no allocation a block.
  std::vector<MixVoice*>& group = g_group;
  std::vector<MixVoice*>& mono16 = g_mono16;
  const size_t groupSize = HasAvx2() ? 8 : 4;
  group.reserve(groupSize);
  mono16.reserve(groupSize);
  for (uint32_t done = 0; done < frames; done += chunk) {
    const uint32_t n = std::min(chunk, frames - done);
    for (MixVoice& v : g_voices) {
      if (!v.resample || v.ended) continue;
      v.values = nullptr;
      if (!SideBySide(v)) {
        PlanScalar(v, n);
        continue;
      }
      if (Avx2 && Mono16(v)) {
        mono16.push_back(&v);
        if (mono16.size() == groupSize) Plan(mono16, n, true);
        continue;
      }
      group.push_back(&v);
      if (group.size() == groupSize) Plan(group, n);
    }
    Plan(group, n);
    Plan(mono16, n, true);
    float* out = acc + 2 * static_cast<size_t>(done);
    for (MixVoice& v : g_voices) {
      if (!v.b) continue;
      if (Avx2 && JoinFused(v, out, n)) continue;
      bool goesOn;
      switch (v.bits) {
        case 16: goesOn = MixFloatVoiceLayout<16>(v, out, n); break;
        case 24: goesOn = MixFloatVoiceLayout<24>(v, out, n); break;
        default: goesOn = MixFloatVoiceLayout<8>(v, out, n); break;
      }
      if (!goesOn) {
        EndBuffer(v.b);
        v.b = nullptr;
      }
    }
    if (Avx2) FlushFused(out, n);
  }
  for (const MixVoice& v : g_voices) {
    if (!v.b) continue;
    v.b->Pos = v.b->MixPos = static_cast<int>(v.pos);
    if (v.resample) v.b->FractionPos = static_cast<double>(v.pos) + v.frac;
  }
}

// The whole pass compiled once for AVX2 with every helper inlined, so no call crosses between
// legacy and VEX-encoded vector code (each crossing stalled the core, about a fifth of the time).
__attribute__((target("avx2"), flatten)) void MixAllFloatAvx2(float* acc, uint32_t frames, uint32_t outRate) {
  MixAllFloatBody<true>(acc, frames, outRate);
}

void MixAllFloat(float* acc, uint32_t frames, uint32_t outRate) {
  if (HasAvx2()) MixAllFloatAvx2(acc, frames, outRate);
  else MixAllFloatBody<false>(acc, frames, outRate);
}

// One frame of the limiter: a peak beyond the range sets the gain that brings it to the edge,
// which then returns to 1 over the release.
template <typename T>
inline void LimitFrame(SOUND_SYSTEM& s, T* frame, int release, T hi, T lo) {
  T L = frame[0], R = frame[1];
  float g;
  T l, r;
  if (s.LimiterActive) {
    g = (1 - s.LimiterGain) * static_cast<float>(s.LimiterCounter) / static_cast<float>(release) + s.LimiterGain;
    l = static_cast<T>(L * g), r = static_cast<T>(R * g);
  } else {
    g = 1, l = L, r = R;
  }
  if (l > hi || l < lo) {
    s.LimiterGain = static_cast<float>(l > hi ? hi : lo) / static_cast<float>(L);
    s.LimiterActive = 1, s.LimiterCounter = 0;
    g = s.LimiterGain;
    r = static_cast<T>(R * g);
  }
  if (r > hi || r < lo) {
    s.LimiterGain = static_cast<float>(r > hi ? hi : lo) / static_cast<float>(R);
    s.LimiterActive = 1, s.LimiterCounter = 0;
    g = s.LimiterGain;
  }
  if (s.LimiterActive) {
    frame[0] = static_cast<T>(L * g);
    frame[1] = static_cast<T>(R * g);
    if (++s.LimiterCounter >= release) s.LimiterActive = 0, s.LimiterCounter = 0;
  }
}

template <typename T>
void Limit(T* acc, uint32_t frames, T hi, T lo) {
  SOUND_SYSTEM& s = SoundSys;
  int release = s.LimiterRelease > 0 ? s.LimiterRelease : 1;
  for (uint32_t n = 0; n < frames; ++n) LimitFrame<T>(s, acc + 2 * n, release, hi, lo);
}

// The float limiter four frames a pass wherever no peak is met and the release does not end; the
// frames with either go through the one-frame rule. The limited sums go to `dst` (the device's
// buffer when it has the accumulator's layout, so that no pass copies them there after).
__attribute__((target("avx2"))) void LimitFloatAvx2(float* acc, float* dst, uint32_t frames) {
  SOUND_SYSTEM& s = SoundSys;
  const int release = s.LimiterRelease > 0 ? s.LimiterRelease : 1;
  const __m256 hi = _mm256_set1_ps(1.0f), lo = _mm256_set1_ps(-1.0f);
  const __m256 steps = _mm256_setr_ps(0, 0, 1, 1, 2, 2, 3, 3);
  uint32_t n = 0;
  while (n < frames) {
    // Runs of four-frame groups with the limiter's state in registers (the stores to the sums
    // could otherwise be its gain, so it was read back each group).
    if (!s.LimiterActive) {
      uint32_t m = n;
      for (; m + 4 <= frames; m += 4) {
        const __m256 v = _mm256_loadu_ps(acc + 2 * static_cast<size_t>(m));
        if (_mm256_movemask_ps(_mm256_or_ps(_mm256_cmp_ps(v, hi, _CMP_GT_OQ), _mm256_cmp_ps(v, lo, _CMP_LT_OQ))) != 0) break;
        _mm256_storeu_ps(dst + 2 * static_cast<size_t>(m), v);
      }
      if (m != n) {
        n = m;
        continue;
      }
    } else if (release < (1 << 24)) {
      // The counter's values as floats are exact below 2^24, as the one-frame rule's are.
      const float gain = s.LimiterGain;
      const __m256 rest = _mm256_set1_ps(1 - gain), whole = _mm256_set1_ps(static_cast<float>(release)),
                   base = _mm256_set1_ps(gain);
      int counter = s.LimiterCounter;
      uint32_t m = n;
      for (; m + 4 <= frames && counter + 4 < release; m += 4, counter += 4) {
        const float* p = acc + 2 * static_cast<size_t>(m);
        const __m256 c = _mm256_add_ps(_mm256_set1_ps(static_cast<float>(counter)), steps);
        const __m256 g = _mm256_add_ps(_mm256_div_ps(_mm256_mul_ps(rest, c), whole), base);
        const __m256 scaled = _mm256_mul_ps(_mm256_loadu_ps(p), g);
        if (_mm256_movemask_ps(_mm256_or_ps(_mm256_cmp_ps(scaled, hi, _CMP_GT_OQ), _mm256_cmp_ps(scaled, lo, _CMP_LT_OQ))) != 0)
          break;
        _mm256_storeu_ps(dst + 2 * static_cast<size_t>(m), scaled);
      }
      s.LimiterCounter = counter;
      if (m != n) {
        n = m;
        continue;
      }
    }
    float* frame = acc + 2 * static_cast<size_t>(n);
    LimitFrame<float>(s, frame, release, 1.0f, -1.0f);
    dst[2 * static_cast<size_t>(n)] = frame[0], dst[2 * static_cast<size_t>(n) + 1] = frame[1];
    ++n;
  }
}

// Lanes beyond +-1: their magnitudes above 1 (NaN is neither, as in the one-frame rule).
__attribute__((target("avx512f"))) inline __mmask16 Peaks(__m512 v) {
  return _mm512_cmp_ps_mask(_mm512_abs_ps(v), _mm512_set1_ps(1.0f), _CMP_GT_OQ);
}

// The same eight frames a pass. The release's eight gains come from one division of eight
// counters (a division per four frames, each counter twice, held the pass to the divider's
// pace), and the frames before a peak are stored before the one-frame rule takes the peak.
VZ_MIX_512 void LimitFloat512(float* acc, float* dst, uint32_t frames) {
  SOUND_SYSTEM& s = SoundSys;
  const int release = s.LimiterRelease > 0 ? s.LimiterRelease : 1;
  const __m512i dup = _mm512_setr_epi32(0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6, 7, 7);
  uint32_t n = 0;
  while (n < frames) {
    uint32_t m = n;
    if (!s.LimiterActive) {
      for (; m + 8 <= frames; m += 8) {
        const __m512 v = _mm512_loadu_ps(acc + 2 * static_cast<size_t>(m));
        const __mmask16 over = Peaks(v);
        if (over) {
          // The frames before the first peak pass as they are.
          const uint32_t clean = static_cast<uint32_t>(__builtin_ctz(over)) / 2;
          _mm512_mask_storeu_ps(dst + 2 * static_cast<size_t>(m), static_cast<__mmask16>((1u << 2 * clean) - 1), v);
          m += clean;
          break;
        }
        _mm512_storeu_ps(dst + 2 * static_cast<size_t>(m), v);
      }
    } else if (release < (1 << 24)) {
      // The counter's values as floats are exact below 2^24, as the one-frame rule's are.
      const float gain = s.LimiterGain;
      const __m256 rest = _mm256_set1_ps(1 - gain), whole = _mm256_set1_ps(static_cast<float>(release)),
                   base = _mm256_set1_ps(gain), steps = _mm256_setr_ps(0, 1, 2, 3, 4, 5, 6, 7);
      int counter = s.LimiterCounter;
      for (; m + 8 <= frames && counter + 8 < release; m += 8, counter += 8) {
        const __m256 c = _mm256_add_ps(_mm256_set1_ps(static_cast<float>(counter)), steps);
        const __m256 g = _mm256_add_ps(_mm256_div_ps(_mm256_mul_ps(rest, c), whole), base);
        const __m512 gains = _mm512_maskz_permutexvar_ps(0xFFFF, dup, _mm512_castps256_ps512(g));
        const __m512 scaled = _mm512_mul_ps(_mm512_loadu_ps(acc + 2 * static_cast<size_t>(m)), gains);
        const __mmask16 over = Peaks(scaled);
        if (over) {
          const uint32_t clean = static_cast<uint32_t>(__builtin_ctz(over)) / 2;
          _mm512_mask_storeu_ps(dst + 2 * static_cast<size_t>(m), static_cast<__mmask16>((1u << 2 * clean) - 1), scaled);
          m += clean, counter += static_cast<int>(clean);
          break;
        }
        _mm512_storeu_ps(dst + 2 * static_cast<size_t>(m), scaled);
      }
      s.LimiterCounter = counter;
    }
    if (m >= frames) break;
    // A peak, the release's last frames or the block's last few: the one-frame rule.
    float* frame = acc + 2 * static_cast<size_t>(m);
    LimitFrame<float>(s, frame, release, 1.0f, -1.0f);
    dst[2 * static_cast<size_t>(m)] = frame[0], dst[2 * static_cast<size_t>(m) + 1] = frame[1];
    n = m + 1;
  }
  _mm256_zeroupper();
}

inline void Put32(uint8_t* p, uint32_t v) { std::memcpy(p, &v, 4); }

template <int Mode, bool Mono>
void ConvertInt(const int32_t* acc, uint8_t* left, uint8_t* right, uint32_t stride, uint32_t frames) {
  for (uint32_t n = 0; n < frames; ++n, left += stride, right += stride) {
    int32_t L = acc[2 * n], R = acc[2 * n + 1];
    int32_t vs[2] = {L, R};
    if (Mono) vs[0] = (L + R) >> 1;
    for (int c = 0; c < (Mono ? 1 : 2); ++c) {
      uint8_t* p = c == 0 ? left : right;
      int32_t v = vs[c];
      if constexpr (Mode == 16) {
        int16_t s = static_cast<int16_t>(v);
        std::memcpy(p, &s, 2);
      } else if constexpr (Mode == 24) {  // 24 valid bits in a 24-bit container
        p[0] = 0, p[1] = static_cast<uint8_t>(v & 0xFF), p[2] = static_cast<uint8_t>((v >> 8) & 0xFF);
      } else {  // 32-bit containers: signed and left-justified
        Put32(p, static_cast<uint32_t>(static_cast<int32_t>(static_cast<int16_t>(v))) << 16);
      }
    }
  }
}

void ConvertOutput(const void* accBuffer, uint8_t* left, uint8_t* right, uint32_t stride, uint32_t frames) {
  const SOUND_OUTPUT_FORMAT& f = SoundSys.OutputFormat;
  bool mono = f.nChannels == 1;
  if (SoundSys.MixFloat) {
    const float* acc = static_cast<const float*>(accBuffer);
    if (!mono && stride == 8 && right == left + 4) {  // the accumulator's own layout
      std::memcpy(left, acc, static_cast<size_t>(frames) * 8);
      return;
    }
    for (uint32_t n = 0; n < frames; ++n, left += stride, right += stride) {
      float L = acc[2 * n], R = acc[2 * n + 1];
      if (mono) {
        float m = (L + R) * 0.5f;
        std::memcpy(left, &m, 4);
      } else {
        std::memcpy(left, &L, 4);
        std::memcpy(right, &R, 4);
      }
    }
    return;
  }
  const int32_t* acc = static_cast<const int32_t*>(accBuffer);
  if (f.ValidBits == 16) {
    mono ? ConvertInt<16, true>(acc, left, right, stride, frames) : ConvertInt<16, false>(acc, left, right, stride, frames);
  } else if (f.ValidBits == 24 && f.wBitsPerSample == 24) {
    mono ? ConvertInt<24, true>(acc, left, right, stride, frames) : ConvertInt<24, false>(acc, left, right, stride, frames);
  } else if ((f.ValidBits == 24 || f.ValidBits == 32) && f.wBitsPerSample == 32) {
    mono ? ConvertInt<32, true>(acc, left, right, stride, frames) : ConvertInt<32, false>(acc, left, right, stride, frames);
  }
}

}  // namespace

// The accumulator starts at the buffer's first 64-byte boundary, so that its vector loads and
// stores each stay within one cache line.
constexpr size_t kAccumulatorSlack = 64 + 8;

void SoundMix_UseVectors(bool use) { g_useVectors = use; }

void SoundMix_UseWideVectors(bool use) { g_useWideVectors = use; }

double SoundMix_WrapThreshold(double step) { return WrapThreshold(step); }

int Sound_SetMixingBufferFormat(int accumulatorFloat, uint32_t frames) {
  SoundSys.MixFloat = accumulatorFloat;
  SoundSys.MixCapacity = frames;
  VZ_FREE(SoundSys.MixBuffer);
  SoundSys.MixBuffer = VZ_ALLOC(SOUND_MODULE, static_cast<size_t>(frames) * 8 + kAccumulatorSlack);
  if (!SoundSys.MixBuffer) {
    SoundSys.MixCapacity = 0;
    Sound_LogLine(u"自前ミキシング処理用のメモリの確保に失敗しました\n");
    return -1;
  }
  std::memset(AlignedToLine(static_cast<uint8_t*>(SoundSys.MixBuffer)), 0, static_cast<size_t>(frames) * 8);
  return 0;
}

void Sound_FreeMixingBuffer() {
  VZ_FREE(SoundSys.MixBuffer);
  SoundSys.MixBuffer = nullptr;
  SoundSys.MixCapacity = 0;
}

int SoundBuffer_MixAll(void* left, void* right, uint32_t stride, uint32_t frames) {
  SOUND_SYSTEM& s = SoundSys;
  if (!s.SelfMixing) return -1;
  Sound_LockEnter(&s.LockMixer);
  if (frames > s.MixCapacity || !s.MixBuffer) {
    void* grown = VZ_ALLOC(SOUND_MODULE, static_cast<size_t>(frames) * 8 + kAccumulatorSlack);
    if (!grown) {  // the device buffer stays untouched
      Sound_LockLeave(&s.LockMixer);
      return -1;
    }
    VZ_FREE(s.MixBuffer);
    s.MixBuffer = grown;
    s.MixCapacity = frames;
  }
  int32_t* acc = reinterpret_cast<int32_t*>(AlignedToLine(static_cast<uint8_t*>(s.MixBuffer)));
  std::memset(acc, 0, static_cast<size_t>(frames) * 8);  // only the block's frames are read
  uint32_t outRate = s.OutputFormat.nSamplesPerSec;
  if (s.MixFloat) {
    MixAllFloat(reinterpret_cast<float*>(acc), frames, outRate);
  } else {
    MixAllInt(acc, frames, outRate);
  }
  // A float device in the accumulator's own layout takes the limiter's output directly.
  const bool direct = s.MixFloat && s.OutputFormat.nChannels != 1 && stride == 8 &&
                      static_cast<uint8_t*>(right) == static_cast<uint8_t*>(left) + 4;
  if (s.MixFloat && HasAvx2()) {
    float* sums = reinterpret_cast<float*>(acc);
    float* limited = direct ? static_cast<float*>(left) : sums;
    if (HasAvx512Mix()) LimitFloat512(sums, limited, frames);
    else LimitFloatAvx2(sums, limited, frames);
    if (!direct) ConvertOutput(acc, static_cast<uint8_t*>(left), static_cast<uint8_t*>(right), stride, frames);
  } else {
    if (s.MixFloat) Limit<float>(reinterpret_cast<float*>(acc), frames, 1.0f, -1.0f);
    else Limit<int32_t>(acc, frames, 32767, -32768);
    ConvertOutput(acc, static_cast<uint8_t*>(left), static_cast<uint8_t*>(right), stride, frames);
  }
  s.PlayedSamples += frames;
  Sound_LockLeave(&s.LockMixer);
  return 0;
}

}  // namespace VuZor
