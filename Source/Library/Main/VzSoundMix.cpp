// The library's own mixer: sums every playing buffer into a stereo accumulator with volume, pan,
// linear resampling and looping, limits peaks and writes the device's sample format. Every
// combination of reading, source layout and accumulator has its own inner loop (templates).
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "VzLog.h"
#include "VzMemory.h"
#include "VzSoundInternal.h"

namespace VuZor {

namespace {

enum ACC { ACC_FLOAT, ACC_INT_GAIN, ACC_INT_PLAIN };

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

// Adds one frame times the gains: an integer frame's product in float, an interpolated one's in
// double, truncated toward zero for the integer accumulator.
template <int Acc, typename V>
inline void Accumulate(int32_t* acc, V l, V r, float gl, float gr) {
  using P = std::conditional_t<std::is_same_v<V, int>, float, double>;
  if constexpr (Acc == ACC_FLOAT) {
    float* f = reinterpret_cast<float*>(acc);
    f[0] += static_cast<float>(l) * gl;
    f[1] += static_cast<float>(r) * gr;
  } else if constexpr (Acc == ACC_INT_GAIN) {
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

template <int Bits, int Layout, int Acc>
void MixDirect(SOUNDBUFFER* b, int32_t* acc, uint32_t frames, float gl, float gr) {
  const uint8_t* data = static_cast<const uint8_t*>(b->Wave->Data);
  int channels = b->Format.nChannels;
  int64_t len = b->SampleNum, pos = b->MixPos;
  // Runs up to the end of the data have no end test inside, so the compiler can vectorise them.
  for (uint32_t n = 0; n < frames;) {
    uint32_t run = static_cast<uint32_t>(std::min<int64_t>(frames - n, len - pos));
    int32_t* out = acc + 2 * static_cast<size_t>(n);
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

template <int Bits, int Layout, int Acc>
void MixResampled(SOUNDBUFFER* b, int32_t* acc, uint32_t frames, float gl, float gr, uint32_t outRate) {
  const uint8_t* data = static_cast<const uint8_t*>(b->Wave->Data);
  int channels = b->Format.nChannels;
  double rate = static_cast<double>(b->Format.nSamplesPerSec);
  double step = b->Frequency > 0 ? (rate / outRate) * (static_cast<double>(static_cast<uint32_t>(b->Frequency)) / rate)
                                 : rate / outRate;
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

typedef void (*DIRECT_FN)(SOUNDBUFFER*, int32_t*, uint32_t, float, float);
typedef void (*RESAMPLE_FN)(SOUNDBUFFER*, int32_t*, uint32_t, float, float, uint32_t);

template <int Bits, int Layout>
void Dispatch(SOUNDBUFFER* b, int32_t* acc, uint32_t frames, float gl, float gr, int accMode, bool resample,
              uint32_t outRate) {
  static const DIRECT_FN kDirect[3] = {MixDirect<Bits, Layout, ACC_FLOAT>, MixDirect<Bits, Layout, ACC_INT_GAIN>,
                                       MixDirect<Bits, Layout, ACC_INT_PLAIN>};
  static const RESAMPLE_FN kResample[3] = {MixResampled<Bits, Layout, ACC_FLOAT>,
                                           MixResampled<Bits, Layout, ACC_INT_GAIN>,
                                           MixResampled<Bits, Layout, ACC_INT_PLAIN>};
  if (resample) kResample[accMode](b, acc, frames, gl, gr, outRate);
  else kDirect[accMode](b, acc, frames, gl, gr);
}

template <int Bits>
void DispatchLayout(SOUNDBUFFER* b, int32_t* acc, uint32_t frames, float gl, float gr, int accMode, bool resample,
                    uint32_t outRate) {
  switch (b->Format.nChannels) {
    case 1: Dispatch<Bits, 1>(b, acc, frames, gl, gr, accMode, resample, outRate); break;
    case 2: Dispatch<Bits, 2>(b, acc, frames, gl, gr, accMode, resample, outRate); break;
    default: Dispatch<Bits, 0>(b, acc, frames, gl, gr, accMode, resample, outRate); break;
  }
}

void MixOne(SOUNDBUFFER* b, int32_t* acc, uint32_t frames, uint32_t outRate) {
  float v = b->VolumeFactor.load(std::memory_order_relaxed), p = b->PanFactor.load(std::memory_order_relaxed);
  float gl = v, gr = v;
  if (p > 0) gl = v * (1 - p);
  if (p < 0) gr = v * (1 + p);
  int accMode;
  if (SoundSys.MixFloat) {
    gl *= 1.0f / 32768.0f;
    gr *= 1.0f / 32768.0f;
    accMode = ACC_FLOAT;
  } else {
    accMode = gl == 1.0f && gr == 1.0f ? ACC_INT_PLAIN : ACC_INT_GAIN;
  }
  if (!b->Resampling && b->Format.nSamplesPerSec != outRate) {
    b->Resampling = 1;
    b->FractionPos = b->MixPos;
  }
  // Mended: data that is empty, or a position at or past its end, would be read beyond the data.
  if (!b->Wave || b->SampleNum <= 0 || b->Format.nChannels == 0) {
    EndBuffer(b);
    return;
  }
  if (b->MixPos < 0 || b->MixPos >= b->SampleNum) {
    if (!b->Loop) {
      EndBuffer(b);
      return;
    }
    b->MixPos = 0;
    b->FractionPos = 0.0;
  }
  bool resample = b->Resampling != 0;
  switch (b->Format.wBitsPerSample) {
    case 16: DispatchLayout<16>(b, acc, frames, gl, gr, accMode, resample, outRate); break;
    case 24: DispatchLayout<24>(b, acc, frames, gl, gr, accMode, resample, outRate); break;
    default: DispatchLayout<8>(b, acc, frames, gl, gr, accMode, resample, outRate); break;
  }
}

template <typename T>
void Limit(T* acc, uint32_t frames, T hi, T lo) {
  SOUND_SYSTEM& s = SoundSys;
  int release = s.LimiterRelease > 0 ? s.LimiterRelease : 1;
  for (uint32_t n = 0; n < frames; ++n) {
    T L = acc[2 * n], R = acc[2 * n + 1];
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
      acc[2 * n] = static_cast<T>(L * g);
      acc[2 * n + 1] = static_cast<T>(R * g);
      if (++s.LimiterCounter >= release) s.LimiterActive = 0, s.LimiterCounter = 0;
    }
  }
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

int Sound_SetMixingBufferFormat(int accumulatorFloat, uint32_t frames) {
  SoundSys.MixFloat = accumulatorFloat;
  SoundSys.MixCapacity = frames;
  VZ_FREE(SoundSys.MixBuffer);
  SoundSys.MixBuffer = VZ_ALLOC(SOUND_MODULE, static_cast<size_t>(frames) * 8 + 8);
  if (!SoundSys.MixBuffer) {
    SoundSys.MixCapacity = 0;
    Sound_LogLine(u"自前ミキシング処理用のメモリの確保に失敗しました\n");
    return -1;
  }
  std::memset(SoundSys.MixBuffer, 0, static_cast<size_t>(frames) * 8);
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
    void* grown = VZ_ALLOC(SOUND_MODULE, static_cast<size_t>(frames) * 8 + 8);
    if (!grown) {  // the device buffer stays untouched
      Sound_LockLeave(&s.LockMixer);
      return -1;
    }
    VZ_FREE(s.MixBuffer);
    s.MixBuffer = grown;
    s.MixCapacity = frames;
  }
  std::memset(s.MixBuffer, 0, static_cast<size_t>(s.MixCapacity) * 8);
  int32_t* acc = static_cast<int32_t*>(s.MixBuffer);
  uint32_t outRate = s.OutputFormat.nSamplesPerSec;
  for (OBJ_LIST_NODE* node = s.MixFirst.Next; node && node != &s.MixLast;) {
    OBJ_LIST_NODE* next = node->Next;
    MixOne(static_cast<SOUNDBUFFER*>(node->Object), acc, frames, outRate);
    node = next;
  }
  if (s.MixFloat) Limit<float>(reinterpret_cast<float*>(acc), frames, 1.0f, -1.0f);
  else Limit<int32_t>(acc, frames, 32767, -32768);
  ConvertOutput(acc, static_cast<uint8_t*>(left), static_cast<uint8_t*>(right), stride, frames);
  s.PlayedSamples += frames;
  Sound_LockLeave(&s.LockMixer);
  return 0;
}

}  // namespace VuZor
