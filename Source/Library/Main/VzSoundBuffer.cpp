// The sound-buffer layer. Every output of this system mixes in software, so a buffer is plain
// memory that the mixer reads; the layer keeps its play state, position, volume and pan itself.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "VzDecodeShare.h"
#include "VzMemory.h"
#include "VzSound3D.h"
#include "VzSoundInternal.h"

namespace VuZor {

namespace {

// Keeps software-mixed sound buffers: reference-counted sample memory, and on top of it the play
// state, position, frequency, volume and pan of each buffer. A buffer must be created before other
// calls accept it; duplicates share one block of samples, which goes when its last holder releases
// it. Playing links a buffer into the mix list, and play, stop and seek change its state under
// SoundSys.LockMixer, which the audio thread also takes. Volume, pan and 3D setters store their
// value and then derive the two factors VolumeFactor and PanFactor from it.
bool Near(const float* a, const float* b) {
  for (int i = 0; i < 3; ++i)
    if (std::fabs(a[i] - b[i]) > 0.001f) return false;
  return true;
}

// The new vector is compared with the stored one, so small steps are ignored until they add up to
// more than 0.001 on one axis. A stopped buffer keeps only the Refresh3D mark and is not
// recalculated here.
int Set3D(SOUNDBUFFER* b, float* field, const float* v) {
  if (!b->Is3D) return -1;
  if (Near(field, v)) return 0;
  for (int i = 0; i < 3; ++i) field[i] = v[i];
  b->Refresh3D = 1;
  if (SoundBuffer_IsPlaying(b) == 0) return 0;
  return SoundBuffer_Refresh3D(b, 0);
}

}  // namespace

// Returns one block with the header in front and the samples behind it, holding one reference that
// belongs to the caller. The size must not be negative. The extra 32 or 64 bytes leave room for
// moving the areas up to 16-byte boundaries.
SOUND_WAVEDATA* Sound_AllocStreamChunk(int size, int threeAreas) {
  size_t total = threeAreas ? 3 * static_cast<size_t>(size) + 64 : static_cast<size_t>(size) + 32;
  total += sizeof(SOUND_WAVEDATA);
  // A buffer holds decoded samples (a whole effect, or a stream's ring): it counts while it lives.
  if (!DecodeShare_Take(static_cast<int64_t>(total))) {
    char why[160];
    std::snprintf(why, sizeof(why), "its buffer of %lld MiB would pass what is left of the %lld MiB for decoded media",
                  Sound_MiB(static_cast<int64_t>(total)), Sound_MiB(DecodeShare_Limit()));
    Sound_RefuseLoad(why);
    return nullptr;
  }
  SOUND_WAVEDATA* w = static_cast<SOUND_WAVEDATA*>(VZ_ALLOC(SOUND_MODULE, total));
  if (!w) {
    // The share was taken before the allocation, so a failed allocation has to give it back or the
    // amount would stay counted for good.
    DecodeShare_Give(static_cast<int64_t>(total));
    return nullptr;
  }
  w->Charge = static_cast<int64_t>(total);
  // Rounds up to the next multiple of 16: an address of 0x1028 becomes 0x1030.
  uintptr_t data = (reinterpret_cast<uintptr_t>(w + 1) + 15) & ~static_cast<uintptr_t>(15);
  w->Data = reinterpret_cast<void*>(data);
  w->SecondArea = threeAreas ? reinterpret_cast<void*>((data + static_cast<uintptr_t>(size) + 15) & ~uintptr_t{15}) : nullptr;
  w->Size = size;
  w->RefCount = 1;
  std::memset(w->Data, 0, static_cast<size_t>(size));
  return w;
}

// Grows or shrinks a block, or makes a new one when w is null. On failure w stays valid with its
// old charge, and shareFull tells a full decode share from a failed allocation. On success the
// block may have moved, so the caller must be its sole holder and use the returned pointer. Added
// bytes are not cleared.
SOUND_WAVEDATA* Sound_ResizeWaveData(SOUND_WAVEDATA* w, int size, bool* shareFull) {
  *shareFull = false;
  if (size < 0) return nullptr;
  const int64_t total = static_cast<int64_t>(size) + 32 + static_cast<int64_t>(sizeof(SOUND_WAVEDATA));
  const int64_t was = w ? w->Charge : 0;
  // Only the growth is charged, and before allocating: going from 1000 to 1500 sample bytes takes
  // 500 more. A reduction is given back only after the reallocation has succeeded.
  if (total > was && !DecodeShare_Take(total - was)) {
    *shareFull = true;
    return nullptr;
  }
  // Must be worked out before the reallocation, after which w may no longer be read.
  const size_t offset = w ? static_cast<size_t>(static_cast<uint8_t*>(w->Data) - reinterpret_cast<uint8_t*>(w)) : 0;
  const int kept = w ? (w->Size < size ? w->Size : size) : 0;
  auto* grown = static_cast<SOUND_WAVEDATA*>(VZ_REALLOC(SOUND_MODULE, w, static_cast<size_t>(total)));
  if (!grown) {
    if (total > was) DecodeShare_Give(total - was);
    return nullptr;
  }
  if (total < was) DecodeShare_Give(was - total);
  if (!w) {
    grown->SecondArea = nullptr;
    grown->RefCount = 1;
  }
  const uintptr_t data = (reinterpret_cast<uintptr_t>(grown + 1) + 15) & ~static_cast<uintptr_t>(15);
  // The samples stay 16-byte aligned wherever the block moved.
  if (w && data - reinterpret_cast<uintptr_t>(grown) != offset)
    std::memmove(reinterpret_cast<void*>(data), reinterpret_cast<uint8_t*>(grown) + offset, static_cast<size_t>(kept));
  grown->Data = reinterpret_cast<void*>(data);
  grown->Size = size;
  grown->Charge = total;
  return grown;
}

// The charge is stored inside the block, so it is given back before the block is freed.
void Sound_ReleaseWaveData(SOUND_WAVEDATA* w) {
  if (w && --w->RefCount == 0) {
    DecodeShare_Give(w->Charge);
    VZ_FREE(w);
  }
}

// The samples come from one of three places: a source's wave, shared by raising its count; an
// adopted wave, whose reference passes to the buffer only on success; or a new zeroed block of
// size bytes. Without a source, format must not be null.
int SoundBuffer_Create(SOUNDBUFFER* b, int size, const SOUND_WAVEFORMAT* format, SOUNDBUFFER* source, int is3D,
                      SOUND_WAVEDATA* adopt) {
  if (b->Valid) return -1;
  b->Wave = nullptr;
  b->Is3D = is3D;
  if (source) {
    if (!source->Wave) return -1;
    b->Wave = source->Wave;
    b->Wave->RefCount++;
  } else if (adopt) {
    if (adopt->Size < size) return -1;
    b->Wave = adopt;
  } else {
    if (size < 0) return -1;
    b->Wave = Sound_AllocStreamChunk(size, 0);
    if (!b->Wave) return -1;
  }
  b->PlayFlag = 0;
  b->Pos = b->MixPos = 0;
  b->FractionPos = 0.0;
  b->Resampling = 0;
  b->Loop = 0;
  b->PanFactor = 0.0f;
  b->VolumeFactor = 1.0f;
  b->BackEndWord[0] = b->BackEndWord[1] = 0;
  b->Started = 0;
  b->StartTime = 0;
  b->FrequencyChanged = 0;
  b->InMixList = 0;
  b->StreamUser = -1;
  if (source) {
    b->Pan = source->Pan;
    std::memcpy(b->Volume, source->Volume, sizeof(b->Volume));
    b->Frequency = source->Frequency;
    b->SampleNum = source->SampleNum;
    b->Format = source->Format;
  } else {
    b->Pan = 0;
    std::memset(b->Volume, 0, sizeof(b->Volume));
    // -1 stands for the format's own rate.
    b->Frequency = -1;
    b->Format = *format;
    // Counted in sample frames: 176400 bytes at 4 bytes per frame are 44100.
    b->SampleNum = format->nBlockAlign ? size / format->nBlockAlign : 0;
  }
  if (is3D) {
    // Marks the 3D factors as out of date, so that the next SoundBuffer_Refresh3D calculates them
    // even without force.
    b->Refresh3D = 1;
    if (source) {
      std::memcpy(b->Position3D, source->Position3D, sizeof(b->Position3D));
      std::memcpy(b->Front, source->Front, sizeof(b->Front));
      std::memcpy(b->Top, source->Top, sizeof(b->Top));
      std::memcpy(b->Velocity, source->Velocity, sizeof(b->Velocity));
      std::memcpy(b->Emitter, source->Emitter, sizeof(b->Emitter));
      b->Radius = source->Radius;
      b->EmitterExtra = source->EmitterExtra;
    } else {
      for (int i = 0; i < 3; ++i) b->Position3D[i] = b->Velocity[i] = 0.0f;
      b->Front[0] = 0, b->Front[1] = 0, b->Front[2] = 1;
      b->Top[0] = 0, b->Top[1] = 1, b->Top[2] = 0;
      b->Radius = 14.0f;
    }
  }
  b->Valid = 1;
  return 0;
}

// The size of 0 and the null format are not read when a source is given.
int SoundBuffer_Duplicate(SOUNDBUFFER* b, SOUNDBUFFER* source, int is3D) {
  return SoundBuffer_Create(b, 0, nullptr, source, is3D);
}

// The stop must come first: it takes the buffer off the mix list before its samples can be freed,
// and it refuses a buffer whose Valid is already cleared.
int SoundBuffer_Terminate(SOUNDBUFFER* b) {
  if (!b->Valid) return -1;
  SoundBuffer_Stop(b, 0);
  Sound_ReleaseWaveData(b->Wave);
  b->Wave = nullptr;
  b->Valid = 0;
  return 0;
}

int SoundBuffer_IsPlaying(SOUNDBUFFER* b) {
  if (!b->Valid) return -1;
  // The mixer ends a buffer's play on the audio thread, under its lock.
  Sound_LockEnter(&SoundSys.LockMixer);
  const int playing = b->PlayFlag ? 1 : 0;
  Sound_LockLeave(&SoundSys.LockMixer);
  return playing;
}

// A buffer already in the mix list is not added twice or restarted; only its loop setting changes.
// After a stop, play goes on from the kept position.
int SoundBuffer_Play(SOUNDBUFFER* b, int loop) {
  if (!b->Valid) return -1;
  Sound_LockEnter(&SoundSys.LockMixer);
  b->Loop = loop;
  if (!b->InMixList) {
    Handle_ObjListAdd(SoundSys.MixLast.Prev, &b->MixNode, b);
    b->InMixList = 1;
    uint32_t outRate = SoundSys.OutputFormat.nSamplesPerSec ? SoundSys.OutputFormat.nSamplesPerSec : 1;
    // The output's clock converted to the buffer's rate, less the samples already passed, so that
    // clock minus StartTime gives a position. With 96000 samples played at 48000 Hz, a 44100 Hz
    // buffer at position 0 gets 88200. The product is formed in 128 bits so a long-running clock
    // cannot overflow it.
    b->StartTime = static_cast<int64_t>(static_cast<__int128>(SoundSys.PlayedSamples.load()) *
                                        b->Format.nSamplesPerSec / outRate) -
                   b->MixPos;
    b->Started = 1;
  }
  b->PlayFlag = 1;
  Sound_LockLeave(&SoundSys.LockMixer);
  return 0;
}

// Leaves the position alone and ignores the second argument. Stopping a stopped buffer is
// harmless.
int SoundBuffer_Stop(SOUNDBUFFER* b, int) {
  if (!b->Valid) return -1;
  Sound_LockEnter(&SoundSys.LockMixer);
  if (b->InMixList) {
    Handle_ObjListRemove(&b->MixNode);
    b->InMixList = 0;
  }
  b->PlayFlag = 0;
  Sound_LockLeave(&SoundSys.LockMixer);
  return 0;
}

// The play position follows the output's clock when that can be trusted to match, and otherwise
// falls back to Pos. The write position is Pos in either case. Both are in bytes, and either
// pointer may be null.
int SoundBuffer_GetPosition(SOUNDBUFFER* b, int* play, int* write) {
  if (!b->Valid) return -1;
  int ba = b->Format.nBlockAlign;
  Sound_LockEnter(&SoundSys.LockMixer);
  int64_t pos = b->Pos;
  int64_t clock = 0, frequency = 0;
  // The clock is usable only at the buffer's own rate with no frequency change since creation,
  // because StartTime assumes one constant rate.
  bool ownRate = b->Frequency <= 0 || static_cast<uint32_t>(b->Frequency) == b->Format.nSamplesPerSec;
  if (b->PlayFlag && b->Started && !b->FrequencyChanged && ownRate &&
      SoundWin_GetPlayedSampleCount(&clock, &frequency) == 0 && frequency > 0) {
    int64_t t = static_cast<int64_t>(static_cast<__int128>(clock) * b->Format.nSamplesPerSec / frequency);
    if (t < b->StartTime) {
      pos = 0;
    } else {
      int64_t d = t - b->StartTime;
      // With 1000 samples and d at 2500, a looping buffer reports 500 and any other stays at its
      // end, 1000.
      if (d < b->SampleNum) pos = d;
      else pos = b->Loop && b->SampleNum > 0 ? d % b->SampleNum : b->SampleNum;
    }
  }
  if (play) *play = static_cast<int>(pos * ba);
  if (write) *write = b->Pos * ba;
  Sound_LockLeave(&SoundSys.LockMixer);
  return 0;
}

// Rounds down to a whole sample frame, so byte 10 at 4 bytes per frame is sample 2. A position at
// or past the end is refused and changes nothing.
int SoundBuffer_SetPosition(SOUNDBUFFER* b, int bytePosition) {
  if (!b->Valid || b->Format.nBlockAlign == 0) return -1;
  int samples = bytePosition / b->Format.nBlockAlign;
  if (samples < 0 || samples >= b->SampleNum) return -1;
  Sound_LockEnter(&SoundSys.LockMixer);
  b->Pos = b->MixPos = samples;
  b->FractionPos = samples;
  if (b->Frequency <= 0 || static_cast<uint32_t>(b->Frequency) == b->Format.nSamplesPerSec) b->Resampling = 0;
  // StartTime no longer fits the new position, so SoundBuffer_GetPosition uses Pos until a later
  // play from the stopped state sets it again.
  b->Started = 0;
  Sound_LockLeave(&SoundSys.LockMixer);
  return 0;
}

int SoundBuffer_GetFrequency(SOUNDBUFFER* b, int* hz) {
  if (!b->Valid) return -1;
  *hz = b->Frequency > 0 ? b->Frequency : static_cast<int>(b->Format.nSamplesPerSec);
  return 0;
}

// A frequency of 0 returns to the format's own rate.
int SoundBuffer_ChangeFrequency(SOUNDBUFFER* b, int hz) {
  if (!b->Valid) return -1;
  Sound_LockEnter(&SoundSys.LockMixer);
  b->Frequency = hz == 0 ? -1 : hz;
  if (b->Frequency > 0 && static_cast<uint32_t>(b->Frequency) != b->Format.nSamplesPerSec) {
    b->Resampling = 1;
    b->FractionPos = b->MixPos;
  } else if (std::fabs(b->FractionPos - b->MixPos) < 0.0001) {
    b->Resampling = 0;
  }
  b->FrequencyChanged = 1;
  Sound_LockLeave(&SoundSys.LockMixer);
  return 0;
}

int SoundBuffer_GetPan(SOUNDBUFFER* b, int* pan) {
  if (!b->Valid) return -1;
  *pan = b->Pan;
  return 0;
}

int SoundBuffer_GetChannelVolume(SOUNDBUFFER* b, int channel, int* volume) {
  if (!b->Valid || channel < 0 || channel > 7) return -1;
  *volume = b->Volume[channel];
  return 0;
}

int SoundBuffer_ChangePan(SOUNDBUFFER* b, int pan) {
  if (!b->Valid) return -1;
  b->Pan = pan < -10000 ? -10000 : pan > 10000 ? 10000 : pan;
  return SoundBuffer_UpdateVolume(b);
}

// The value is stored without clamping, and SoundBuffer_UpdateVolume limits its effect. Channel 0
// alone sets the level of a non-3D buffer; a 3D one also uses channel 1.
int SoundBuffer_SetChannelVolume(SOUNDBUFFER* b, int channel, int volume) {
  if (!b->Valid || channel < 0 || channel > 7) return -1;
  b->Volume[channel] = volume;
  return SoundBuffer_UpdateVolume(b);
}

int SoundBuffer_SetVolumeAll(SOUNDBUFFER* b, int volume) {
  if (!b->Valid) return -1;
  for (int& v : b->Volume) v = volume;
  return SoundBuffer_UpdateVolume(b);
}

// Reads the pan as an attenuation in hundredths of a decibel and returns how much is taken away,
// signed by side: 602 is a gain of about 0.5, so the factor is 0.5, and -602 gives -0.5. The ends
// are exact, where the formula would stop just short of 1.
float Sound_PanFactorOf(int pan) {
  if (pan <= -10000) return -1.0f;
  if (pan >= 10000) return 1.0f;
  if (pan == 0) return 0.0f;
  float g = static_cast<float>(std::pow(10.0, -std::abs(pan) / 2000.0));
  return pan > 0 ? 1.0f - g : -(1.0f - g);
}

// A non-3D buffer uses its pan and channel 0 directly. A 3D buffer first folds two channel levels,
// the 3D factors and the pan into one level and one pan, so Volume3D and Pan3D must be set before.
int SoundBuffer_UpdateVolume(SOUNDBUFFER* b) {
  if (!b->Valid) return -1;
  int pan = b->Pan;
  int level = b->Volume[0];
  if (b->Is3D) {
    double a = std::pow(10.0, b->Volume[0] / 2000.0), c = std::pow(10.0, b->Volume[1] / 2000.0);
    if (b->Pan3D < 0) a *= b->Pan3D + 1.0;
    if (b->Pan3D > 0) c *= 1.0 - b->Pan3D;
    auto levelOf = [&](double gain) {
      double v = b->Volume3D * gain;
      // Zero gain has no logarithm, so it is taken as silence. A gain of 0.5 gives -602.
      if (v <= 0) return -10000;
      double l = std::trunc(20.0 * std::log10(v) * 100.0);
      return l > 0 ? 0 : l < -10000 ? -10000 : static_cast<int>(l);
    };
    int l = levelOf(a), r = levelOf(c);
    int lw = pan >= 0 ? 10000 - pan : 10000, rw = pan >= 0 ? 10000 : 10000 + pan;
    int64_t L = static_cast<int64_t>(l + 10000) * lw / 10000, R = static_cast<int64_t>(r + 10000) * rw / 10000;
    // The louder side sets the level and the ratio sets the pan: L 10000 and R 5000 give level 0
    // and pan -5000. The divisor is the larger of two values that are not negative, so it is above
    // 0.
    if (L > R) pan = -10000 + static_cast<int>(10000 * R / L), level = static_cast<int>(L - 10000);
    else if (R > L) pan = 10000 - static_cast<int>(10000 * L / R), level = static_cast<int>(R - 10000);
    else pan = 0, level = static_cast<int>(L - 10000);
  }
  // A level past full volume (a volume beyond the top of its scale) is held at a factor of 2^16: it
  // already takes every non-zero sample past the output's range, and a larger one would turn a
  // sample into more than the mix's 32-bit accumulator holds (or into infinity).
  b->VolumeFactor =
      level <= -10000 ? 0.0f : static_cast<float>(std::fmin(std::pow(10.0, level / 2000.0), 65536.0));
  b->PanFactor = Sound_PanFactorOf(pan);
  return 0;
}

// Treats the samples as a ring and hands out up to two pieces of it. With 1000 frames of 4 bytes,
// offset 3600 and size 800 give 400 bytes at the end and 400 at the start. Offset and size are cut
// to whole frames.
int SoundBuffer_Lock(SOUNDBUFFER* b, int offset, int size, void** p1, int* s1, void** p2, int* s2) {
  if (!b->Valid || !b->Wave || b->Format.nBlockAlign == 0) return -1;
  int ba = b->Format.nBlockAlign;
  int off = offset / ba, count = size / ba;
  if (off < 0 || off > b->SampleNum || count < 0) return -1;
  // Holding the count to one full turn keeps the second piece from running into the first.
  if (count > b->SampleNum) count = b->SampleNum;
  char* data = static_cast<char*>(b->Wave->Data);
  *p1 = data + static_cast<size_t>(off) * ba;
  if (off + count > b->SampleNum) {
    *s1 = ba * (b->SampleNum - off);
    *p2 = data;
    *s2 = (count + off - b->SampleNum) * ba;
  } else {
    *s1 = count * ba;
    *p2 = nullptr;
    *s2 = 0;
  }
  return 0;
}

// Nothing needs copying back, since the lock hands out the sample memory itself.
int SoundBuffer_Unlock(SOUNDBUFFER* b, void*, int, void*, int) { return b->Valid ? 0 : -1; }

int SoundBuffer_Set3DPosition(SOUNDBUFFER* b, const float* v) { return Set3D(b, b->Position3D, v); }
int SoundBuffer_Set3DVelocity(SOUNDBUFFER* b, const float* v) { return Set3D(b, b->Velocity, v); }

int SoundBuffer_Set3DRadius(SOUNDBUFFER* b, float radius) {
  if (!b->Is3D) return -1;
  if (std::fabs(b->Radius - radius) <= 0.001f) return 0;
  b->Radius = radius;
  b->Refresh3D = 1;
  if (SoundBuffer_IsPlaying(b) == 0) return 0;
  return SoundBuffer_Refresh3D(b, 0);
}

// The mark covers changes to the buffer, not to Sound_Listener, so a moved listener needs force to
// reach a buffer that has not changed itself.
int SoundBuffer_Refresh3D(SOUNDBUFFER* b, int force) {
  if (!b->Is3D || !b->Valid) return -1;
  if (!force && !b->Refresh3D) return 0;
  Sound_Calc3D(&Sound_Listener, b->Position3D, b->Radius, &b->Volume3D, &b->Pan3D);
  b->Refresh3D = 0;
  return SoundBuffer_UpdateVolume(b);
}

}  // namespace VuZor
