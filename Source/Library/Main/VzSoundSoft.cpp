// Soft sounds: waveforms held in memory as plain PCM, and players that stream queued PCM through a
// buffer of their own; the load path through pitch shift and time stretch.
#include <cstring>

#include "VzDecodeShare.h"
#include "VzLog.h"
#include "VzMemory.h"
#include "VzSound.h"
#include "VzSoundInternal.h"

namespace VuZor {

namespace {

// Yields null while the output is closed, as well as for a handle that does not resolve to the
// soft sound type. The result may be a waveform or a player, so callers that use Data, Ring or
// Buffer must look at IsPlayer first.
SOFTSOUND_RECORD* Resolve(int handle) {
  if (!SoundWin_IsOutputOpen()) return nullptr;
  return reinterpret_cast<SOFTSOUND_RECORD*>(Handle_Resolve(handle, HANDLE_TYPE_SOFTSOUND));
}

// Players are turned away here because their record holds a ring and a sound buffer, while Data
// and SampleNum are set up for waveforms alone.
SOFTSOUND_RECORD* ResolveWave(int handle) {
  SOFTSOUND_RECORD* s = Resolve(handle);
  return s && !s->IsPlayer ? s : nullptr;
}

}  // namespace

// Fills in the record behind an existing handle, as a player or, when isPlayer is 0, as a zeroed
// waveform of the given length. It returns 0 or -1 and does not delete the handle on failure;
// Sound_MakeSoftSound and Sound_LoadSoftSoundFile do that.
int Sound_CreateSoftSoundPlayer(int handle, int isPlayer, int channels, int bits, int rate, int isFloat,
                                int64_t samples) {
  SOFTSOUND_RECORD* s = Resolve(handle);
  if (!s || channels <= 0 || rate <= 0 || samples < 0) return -1;
  s->IsPlayer = isPlayer;
  // Tag 3 is IEEE float and tag 1 integer PCM, as in WAV headers. Float samples are taken as
  // 32-bit whatever bits says.
  s->Format.wFormatTag = isFloat ? 3 : 1;
  s->Format.nChannels = static_cast<uint16_t>(channels);
  s->Format.nSamplesPerSec = static_cast<uint32_t>(rate);
  s->Format.wBitsPerSample = static_cast<uint16_t>(isFloat ? 32 : bits);
  // One frame in bytes: 2 channels of 16 bits give 2 * 16 / 8 = 4. A width too small for a whole
  // byte, such as mono at 4 bits, gives 0 and is refused below before anything divides by it.
  s->Format.nBlockAlign = static_cast<uint16_t>(channels * s->Format.wBitsPerSample / 8);
  s->Format.nAvgBytesPerSec = s->Format.nBlockAlign * static_cast<uint32_t>(rate);
  s->Format.cbSize = 0;
  int ba = s->Format.nBlockAlign;
  if (ba <= 0) return -1;
  if (isPlayer) {
    RingBuffer_Init(&s->Ring);
    s->QueuedSamples = 0;
    int64_t abps = s->Format.nAvgBytesPerSec;
    // One second of sound in whole frames. At 44100 Hz, stereo, 16 bits, this is 176400 bytes.
    s->BufferSize = static_cast<int>(ba * ((abps + ba - 1) / ba));
    if (SoundBuffer_Create(&s->Buffer, s->BufferSize, &s->Format, nullptr, 0) != 0) {
      Sound_LogLine(u"ソフトサウンドプレイヤー用サウンドバッファの作成に失敗しました");
      return -1;
    }
    s->WritePos = 0;
    // -1 means that the queue has not run dry yet. Sound_RefillSoftSoundPlayers stores here the
    // ring offset at which the queued sound stops.
    s->EndPos = -1;
    s->LastCursor = 0;
    s->EndPassed = 0;
    s->Playing = 0;
    // The lead is 1/32 of a second in whole frames: 176400 * 8 / 256 = 5512 bytes, or 1378 frames.
    // The refill tops the buffer up to two leads past the play cursor.
    s->Lead = static_cast<int>(ba * ((abps * 8 / 256 + ba - 1) / ba));
    // The player joins the list after its buffer, ring and positions are set, because
    // Sound_RefillSoftSoundPlayers walks this list under the same lock.
    Sound_LockEnter(Sound_SoftHandleLock());
    Handle_ListAdd(&SoundSys.SoftPlayerFirst, &s->PlayerNode, handle, s);
    Sound_LockLeave(Sound_SoftHandleLock());
    return 0;
  }
  int64_t bytes = samples * ba;
  s->SampleNum = samples;
  // The charge stays 0 until the memory is held, so that terminating a handle whose allocation
  // failed gives nothing back to the decode share.
  s->DataCharge = 0;
  // A waveform holds decoded samples: it counts against the decode share while it lives.
  const bool fits = samples >= 0 && bytes <= 0xFFFFFFFFll - 64 && DecodeShare_Take(bytes + 16);
  // DecodeShare_Take comes last in the chain of conditions, so fits being true means the share has
  // been taken. It must then end up either in DataCharge or given back, as the next two lines do.
  s->Data = fits ? VZ_ALLOC_ZERO(SOUND_MODULE, static_cast<size_t>(bytes) + 16) : nullptr;
  if (s->Data) s->DataCharge = bytes + 16;
  else if (fits) DecodeShare_Give(bytes + 16);
  if (!s->Data) {
    Sound_LogLine(u"ソフトハンドルの波形を格納するメモリ領域の確保に失敗しました in AddSoftSoundData");
    return -1;
  }
  return 0;
}

// A formatSource of 0 or more replaces channels, bits, rate and isFloat with those of that
// waveform, so callers may pass zeros for them. A source that is a player or cannot be resolved
// fails the whole call.
int Sound_SetupSoftSound(int handle, int isPlayer, int channels, int bits, int rate, int64_t samples, int isFloat,
                         int formatSource) {
  if (formatSource >= 0) {
    SOFTSOUND_RECORD* f = ResolveWave(formatSource);
    if (!f) return -1;
    channels = f->Format.nChannels, bits = f->Format.wBitsPerSample, rate = static_cast<int>(f->Format.nSamplesPerSec);
    isFloat = f->Format.wFormatTag == 3;
  }
  return Sound_CreateSoftSoundPlayer(handle, isPlayer, channels, bits, rate, isFloat, samples);
}

// The asynchronous form is never asked for here: every call is made at once.
int Sound_MakeSoftSound(int isPlayer, int channels, int bits, int rate, int64_t samples, int isFloat, int formatSource,
                        int) {
  Sound_WaitWhileInactive();
  if (!SoundWin_IsOutputOpen()) return -1;
  int handle = Handle_Add(HANDLE_TYPE_SOFTSOUND, 0, -1);
  if (handle < 0) return -1;
  // A handle that could not be set up is deleted here, so callers receive either a finished soft
  // sound or -1.
  if (Sound_SetupSoftSound(handle, isPlayer, channels, bits, rate, samples, isFloat, formatSource) != 0) {
    Handle_Delete(handle);
    return -1;
  }
  return handle;
}

// Decodes a file, or an image in memory when path is null, and copies the samples into the
// waveform behind handle. Both inputs become a STREAM_SOURCE, so one decoding path serves them.
// The handle is left to the caller on failure.
int Sound_DecodeIntoSoftSound(const SOUND_LOAD_PARAMS* params, int handle, const char16_t* path, const void* image,
                              int size) {
  uintptr_t file = 0;
  MEMORY_STREAM* m = nullptr;
  STREAM_SOURCE stream;
  if (path) {
    file = File_StreamOpen(path, 0, 1, 0);
    if (!file) return -1;
    stream = STREAM_SOURCE{*File_GetHandleStreamFunctions(), reinterpret_cast<void*>(file)};
  } else {
    m = File_CreateMemoryStream(image, static_cast<uint32_t>(size < 0 ? 0 : size));
    if (!m) return -1;
    stream = STREAM_SOURCE{*File_GetMemoryStreamFunctions(), m};
  }
  // Exactly one of file and m is open from here on, and a nonzero file tells which. The exits
  // below that come before the decoding result is checked rely on this to release the input.
  auto close = [&] { file ? File_StreamClose(file) : File_MemoryStreamClose(m); };
  SOUNDCONV conv;
  if (SoundConv_Setup(&conv, &stream, params->SkipFlags, params->OggBits, params->VorbisOption) != 0) {
    close();
    Sound_LogLine(u"ソフトサウンド用の音声ファイルのＰＣＭへの変換に失敗しました");
    return -1;
  }
  SOUND_WAVEDATA* wave = nullptr;
  int decoded;
  {
    Sound_SourceNameScope name(path);
    decoded = Sound_DecodeWhole(&conv, -1, &wave);
  }
  // The format is copied out because it is needed after the converter has been terminated. The
  // input is closed after the converter that reads from it.
  SOUND_WAVEFORMAT f = conv.Format;
  SoundConv_Terminate(&conv);
  close();
  if (decoded != 0) {
    // A refusal has been reported with the file's name.
    if (decoded == -1) Sound_LogLine(u"ソフトサウンド用の音声ファイルを格納するメモリ領域の確保に失敗しました");
    return -1;
  }
  // The length is counted in whole frames, so a trailing partial frame is dropped: 10 bytes at 4
  // bytes a frame make 2 frames, and the copy below then takes 8 bytes.
  int result = Sound_CreateSoftSoundPlayer(handle, 0, f.nChannels, f.wBitsPerSample, static_cast<int>(f.nSamplesPerSec),
                                     f.wFormatTag == 3, wave->Size / f.nBlockAlign);
  if (result == 0) {
    SOFTSOUND_RECORD* s = Resolve(handle);
    std::memcpy(s->Data, wave->Data, static_cast<size_t>(s->SampleNum * f.nBlockAlign));
  }
  // The decoded block is released whether or not the waveform could be made, since the waveform
  // has its own copy of the samples.
  Sound_ReleaseWaveData(wave);
  return result;
}

namespace {

// Accepts null records and answers false for them, so callers can test two lookups in one go and
// dereference both afterwards. Sample rates are not compared.
bool SameShape(SOFTSOUND_RECORD* a, SOFTSOUND_RECORD* b) {
  return a && b && a->SampleNum == b->SampleNum && a->Format.nChannels == b->Format.nChannels;
}

// Values, not bytes, from one frame to the next. In stereo, channel 1 of frame 10 is at index 10 *
// 2 + 1 = 21.
int64_t ValueStride(SOFTSOUND_RECORD* s) { return s->Format.nChannels; }

}  // namespace

int Sound_MakeSoftSoundWave(int channels, int bits, int rate, int64_t sampleCount, int isFloat) {
  return Sound_MakeSoftSound(0, channels, bits, rate, sampleCount, isFloat, -1, 0);
}

// Here the handle is created before the format is known; Sound_DecodeIntoSoftSound fills in the
// format from the decoded data. A null path selects the image.
int Sound_LoadSoftSoundFile(const SOUND_LOAD_PARAMS* params, const char16_t* path, const void* image, int size, int) {
  if (!SoundWin_IsOutputOpen()) return -1;
  int handle = Handle_Add(HANDLE_TYPE_SOFTSOUND, 0, -1);
  if (handle < 0) return -1;
  if (Sound_DecodeIntoSoftSound(params, handle, path, image, size) != 0) {
    Handle_Delete(handle);
    return -1;
  }
  return handle;
}

// Refuses players, which are deleted through Sound_DeleteSoftSoundPlayer.
int Sound_DeleteSoftSound(int handle) {
  if (!ResolveWave(handle)) return -1;
  return Handle_Delete(handle);
}

// Null output pointers are skipped, so a caller may ask for just the values it wants. Players give
// -1.
int Sound_GetSoftSoundFormat(int handle, int* channels, int* bits, int* rate, int* isFloat) {
  SOFTSOUND_RECORD* s = ResolveWave(handle);
  if (!s) return -1;
  if (channels) *channels = s->Format.nChannels;
  if (bits) *bits = s->Format.wBitsPerSample;
  if (rate) *rate = static_cast<int>(s->Format.nSamplesPerSec);
  if (isFloat) *isFloat = s->Format.wFormatTag == 3;
  return 0;
}

int64_t Sound_GetSoftSoundLength(int handle) {
  SOFTSOUND_RECORD* s = ResolveWave(handle);
  return s ? s->SampleNum : -1;
}

// The memory still belongs to the record and is freed in Sound_SoftSoundHandleTerminate, so the
// pointer must not be used after the handle is deleted, nor freed by the caller.
void* Sound_GetSoftSoundData(int handle) {
  SOFTSOUND_RECORD* s = ResolveWave(handle);
  return s ? s->Data : nullptr;
}

// Waveforms of more than two channels convert their first two values of each frame.
int Sound_ConvertFloatToInt(int source, int destination) {
  SOFTSOUND_RECORD *a = ResolveWave(source), *b = ResolveWave(destination);
  if (!SameShape(a, b) || a->Format.wFormatTag != 3 || b->Format.wFormatTag == 3) return -1;
  const float* in = static_cast<const float*>(a->Data);
  int per = a->Format.nChannels == 1 ? 1 : 2;
  for (int64_t f = 0; f < a->SampleNum; ++f) {
    for (int c = 0; c < per; ++c) {
      float x = in[f * ValueStride(a) + c];
      int64_t at = f * ValueStride(b) + c;
      if (b->Format.wBitsPerSample == 8) {
        // Silence is 127 in 8-bit data here: 0.0 gives 127, 0.5 gives 191, 1.0 gives 255, and -1.0
        // gives -1, which is clamped to 0.
        int v = static_cast<int>(x * 128 + 127);
        static_cast<uint8_t*>(b->Data)[at] = static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v);
      } else if (b->Format.wBitsPerSample == 16) {
        // 0.5 becomes 16384. 1.0 becomes 32768, one more than 16 bits can hold, hence the clamp to
        // 32767.
        int v = static_cast<int>(x * 32768);
        static_cast<int16_t*>(b->Data)[at] = static_cast<int16_t>(v < -32768 ? -32768 : v > 32767 ? 32767 : v);
      } else {
        return 0;
      }
    }
  }
  return 0;
}

// The reverse of Sound_ConvertFloatToInt, with the same rule that frames of more than two channels
// have their first two values converted.
int Sound_ConvertIntToFloat(int source, int destination) {
  SOFTSOUND_RECORD *a = ResolveWave(source), *b = ResolveWave(destination);
  if (!SameShape(a, b) || a->Format.wFormatTag == 3 || b->Format.wFormatTag != 3) return -1;
  float* out = static_cast<float*>(b->Data);
  int per = a->Format.nChannels == 1 ? 1 : 2;
  for (int64_t f = 0; f < a->SampleNum; ++f) {
    for (int c = 0; c < per; ++c) {
      int64_t at = f * ValueStride(a) + c;
      float v;
      // The bias of 127 matches the other direction: 127 becomes 0.0 and 255 becomes 1.0, while 0
      // becomes -127 / 128, just short of -1.0.
      if (a->Format.wBitsPerSample == 8) v = (static_cast<uint8_t*>(a->Data)[at] - 127) / 128.0f;
      else if (a->Format.wBitsPerSample == 16) v = static_cast<int16_t*>(a->Data)[at] / 32768.0f;
      else return 0;
      out[f * ValueStride(b) + c] = v;
    }
  }
  return 0;
}

int Sound_CopySoftSound(int source, int destination) {
  SOFTSOUND_RECORD *a = ResolveWave(source), *b = ResolveWave(destination);
  // Equal length, channels, width and tag make the byte counts of both blocks equal, which the
  // plain copy below depends on. The destination keeps its own sample rate.
  if (!SameShape(a, b) || a->Format.wBitsPerSample != b->Format.wBitsPerSample ||
      a->Format.wFormatTag != b->Format.wFormatTag)
    return -1;
  std::memcpy(b->Data, a->Data, static_cast<size_t>(a->SampleNum * a->Format.nBlockAlign));
  return 0;
}

int Sound_SoftSoundHandleTerminate(HANDLE_HEADER* h) {
  SOFTSOUND_RECORD* s = reinterpret_cast<SOFTSOUND_RECORD*>(h);
  if (s->IsPlayer) {
    RingBuffer_Release(&s->Ring);
    // A player whose buffer could not be created also ends up without a list node, so both the
    // buffer and the node are checked before they are taken apart.
    if (s->Buffer.Valid) SoundBuffer_Terminate(&s->Buffer);
    if (s->PlayerNode.Next) Handle_ListRemove(&s->PlayerNode);
  } else {
    VZ_FREE(s->Data);
    s->Data = nullptr;
    // The amount given back is the one recorded at allocation, and it is cleared so that it cannot
    // be returned twice.
    DecodeShare_Give(s->DataCharge);
    s->DataCharge = 0;
  }
  return 0;
}

int Sound_DeleteAllSoftSounds(int players) {
  HANDLE_BLOCK_CALLBACK spareNonWaves = [](HANDLE_HEADER* h) { return reinterpret_cast<SOFTSOUND_RECORD*>(h)->IsPlayer; };
  return Handle_DeleteAll(HANDLE_TYPE_SOFTSOUND, players ? nullptr : spareNonWaves);
}

namespace {

// Takes no lock itself. The callers that go on to touch the queue or the play state hold
// Sound_SoftHandleLock around both the lookup and the use.
SOFTSOUND_RECORD* ResolvePlayerLocked(int handle) {
  SOFTSOUND_RECORD* s = Resolve(handle);
  return s && s->IsPlayer ? s : nullptr;
}

}  // namespace

int Sound_AddSoftSoundPlayerData(int handle, const void* data, int64_t samples) {
  if (!data || samples < 0) return -1;
  CRITSECT* lock = Sound_SoftHandleLock();
  Sound_LockEnter(lock);
  SOFTSOUND_RECORD* s = ResolvePlayerLocked(handle);
  const int64_t bytes = s ? samples * s->Format.nBlockAlign : -1;
  // A failed lookup gives bytes = -1, which ends this test before s is dereferenced. The upper
  // limits are there because the ring takes an int size and QueuedSamples is an int.
  const int result = bytes < 0 || bytes > 0x7FFFFFFF || int64_t{s->QueuedSamples} + samples > 0x7FFFFFFF ||
                             RingBuffer_Add(&s->Ring, data, static_cast<int>(bytes)) != 0
                         ? -1
                         : 0;
  // Counted after the ring has accepted the data, so that QueuedSamples and the ring's contents
  // stay in step; the refill takes out what this counter promises.
  if (result == 0) s->QueuedSamples += static_cast<int>(samples);
  Sound_LockLeave(lock);
  return result;
}

int Sound_StartSoftSoundPlayer(int handle) {
  CRITSECT* lock = Sound_SoftHandleLock();
  Sound_LockEnter(lock);
  SOFTSOUND_RECORD* s = ResolvePlayerLocked(handle);
  int result = -1;
  if (s && s->Buffer.Valid) {
    if (s->Playing) {
      result = 0;
    } else {
      // Two leads are written before the cursor moves, as each refill keeps them ahead of it.
      s->Playing = 1;
      // Playing has to be set before this call, because the refill skips players that are not
      // playing. The lock is already held and the refill enters it again, so it must allow nested
      // entry by one thread.
      Sound_RefillSoftSoundPlayers();
      result = SoundBuffer_Play(&s->Buffer, 1);
      if (result != 0) s->Playing = 0;
    }
  }
  Sound_LockLeave(lock);
  return result;
}

// The queue, the write position and the buffer contents are left alone, so a later start carries
// on from here. Stopping a player that is not playing succeeds with 0.
int Sound_StopSoftSoundPlayer(int handle) {
  CRITSECT* lock = Sound_SoftHandleLock();
  Sound_LockEnter(lock);
  SOFTSOUND_RECORD* s = ResolvePlayerLocked(handle);
  int result = -1;
  if (s && s->Buffer.Valid) {
    result = s->Playing ? SoundBuffer_Stop(&s->Buffer, 1) : 0;
    s->Playing = 0;
  }
  Sound_LockLeave(lock);
  return result;
}

int Sound_IsSoftSoundPlayerDone(int handle) {
  CRITSECT* lock = Sound_SoftHandleLock();
  Sound_LockEnter(lock);
  SOFTSOUND_RECORD* s = ResolvePlayerLocked(handle);
  // An empty queue is not enough, since the last samples may still be in the sound buffer.
  // EndPassed tells that the cursor has gone past them; a player that was never started therefore
  // gives 0.
  const int result = s ? (s->QueuedSamples == 0 && s->EndPassed) : -1;
  Sound_LockLeave(lock);
  return result;
}

int Sound_DeleteSoftSoundPlayer(int handle) {
  if (!ResolvePlayerLocked(handle)) return -1;
  return Handle_Delete(handle);
}

// Tops up the buffer of every playing soft player, from its ring or its feeder. The lock is taken
// for one player at a time, and players with enough sound ahead are left as they are.
int Sound_RefillSoftSoundPlayers() {
  if (!SoundSys.Started) return -1;
  CRITSECT* lock = Sound_SoftHandleLock();
  for (HANDLE_LIST_NODE* n = SoundSys.SoftPlayerFirst.Next; n && n != &SoundSys.SoftPlayerLast; n = n->Next) {
    Sound_LockEnter(lock);
    SOFTSOUND_RECORD* s = static_cast<SOFTSOUND_RECORD*>(n->Data);
    if (!s->Playing) {
      Sound_LockLeave(lock);
      continue;
    }
    int size = s->BufferSize, ba = s->Format.nBlockAlign;
    int p = 0;
    SoundBuffer_GetPosition(&s->Buffer, &p, nullptr);
    if (s->EndPos != -1 && !s->EndPassed) {
      int last = s->LastCursor, e = s->EndPos;
      // Tests whether the cursor crossed the end mark since the last look. If it wrapped, the span
      // is in two pieces: from 170000 round to 2000, an end at 172000 or at 1000 counts as passed.
      bool passed = p >= last ? (last <= e && e <= p) : (e >= last || e <= p);
      if (passed) s->EndPassed = 1;
      else s->LastCursor = p;
    }
    // A refill leaves two leads ahead, so a distance above three means that the cursor has
    // overtaken the writer. With 176400 bytes, a write position of 11024 and a cursor at 12000
    // give 175424.
    if (s->Feeder && ((s->WritePos - p) % size + size) % size > 3 * s->Lead) {
      // The cursor ran past what a fed player wrote (a start, a stall): write on from the cursor
      // rather than let the ring play its old contents.
      s->WritePos = p - p % ba;
    }
    // d is the cursor position at which exactly one lead is left unplayed. The test below writes
    // when the cursor is between that point and the write position.
    int d = ((s->WritePos - s->Lead) % size + size) % size;
    int fromD = ((p - d) % size + size) % size;
    if (fromD <= s->Lead) {
      // Brings the writer back to two leads ahead. With a lead of 5512, a write position of 11024
      // and the cursor at 8000, d is 5512 and fromD 2488: 2000 frames are written, ending at
      // 19024, which is 8000 + 2 * 5512.
      int samples = (s->Lead + fromD) / ba;
      int data = samples < s->QueuedSamples ? samples : s->QueuedSamples;
      void *p1, *p2;
      int s1, s2;
      if (s->Feeder && SoundBuffer_Lock(&s->Buffer, s->WritePos, samples * ba, &p1, &s1, &p2, &s2) == 0) {
        // A fed player never runs dry: the feeder makes every frame, silence included.
        s->Feeder(s->FeederUser, p1, s1 / ba);
        if (p2 && s2 > 0) s->Feeder(s->FeederUser, p2, s2 / ba);
        SoundBuffer_Unlock(&s->Buffer, p1, s1, p2, s2);
        s->WritePos = (s->WritePos + s1 + s2) % size;
      } else if (!s->Feeder && SoundBuffer_Lock(&s->Buffer, s->WritePos, samples * ba, &p1, &s1, &p2, &s2) == 0) {
        if (data < samples && s->EndPos == -1) {
          // The first shortage marks where real sound ends: with a write position of 11024 and 500
          // frames of 4 bytes left, that is 13024. Later shortages do not move the mark while it
          // is set.
          s->EndPos = (s->WritePos + data * ba) % size;
          s->LastCursor = p;
          s->EndPassed = 0;
        } else if (data > 0 && s->EndPassed) {
          // New data after the end has been heard removes the mark, so that the next shortage can
          // set a fresh one and the player stops counting as done.
          s->EndPassed = 0;
          s->LastCursor = 0;
          s->EndPos = -1;
        }
        s->QueuedSamples -= data;
        int bytes = data * ba;
        // The queued bytes may span both locked regions: 8000 bytes with a first region of 3000
        // put 3000 there and 5000 in the second. Whatever is left of either region is filled with
        // silence, or old sound would be heard again.
        int first = bytes < s1 ? bytes : s1;
        RingBuffer_Get(&s->Ring, p1, first, 0);
        if (bytes > first) RingBuffer_Get(&s->Ring, p2, bytes - first, 0);
        int silence = s->Format.wBitsPerSample == 8 ? 127 : 0;
        if (s1 > first) std::memset(static_cast<char*>(p1) + first, silence, static_cast<size_t>(s1 - first));
        int second = bytes > first ? bytes - first : 0;
        if (p2 && s2 > second) std::memset(static_cast<char*>(p2) + second, silence, static_cast<size_t>(s2 - second));
        SoundBuffer_Unlock(&s->Buffer, p1, s1, p2, s2);
        s->WritePos = (s->WritePos + s1 + s2) % size;
      }
    }
    Sound_LockLeave(lock);
  }
  return 0;
}

int Sound_PauseResumeSoftPlayers(int pause) {
  if (!SoundWin_IsOutputOpen()) return -1;
  CRITSECT* lock = Sound_SoftHandleLock();
  Sound_LockEnter(lock);
  for (HANDLE_LIST_NODE* n = SoundSys.SoftPlayerFirst.Next; n && n != &SoundSys.SoftPlayerLast; n = n->Next) {
    SOFTSOUND_RECORD* s = static_cast<SOFTSOUND_RECORD*>(n->Data);
    if (!s->Buffer.Valid) continue;
    if (pause) {
      // A second pause must not overwrite WasPlaying, which would by then read as stopped and keep
      // the player silent on resume.
      if (s->PausedByAll) continue;
      int playing = SoundBuffer_IsPlaying(&s->Buffer);
      if (playing < 0) continue;
      s->PausedByAll = 1;
      s->WasPlaying = playing;
      if (playing) SoundBuffer_Stop(&s->Buffer, 1);
    } else if (!s->Playing) {
      // A player stopped while everything was paused has Playing at 0, so it loses the pause mark
      // without being started again.
      s->PausedByAll = 0;
    } else {
      if (s->PausedByAll && s->WasPlaying) SoundBuffer_Play(&s->Buffer, s->Buffer.Loop);
      s->PausedByAll = 0;
    }
  }
  Sound_LockLeave(lock);
  return 0;
}

int Sound_MakeFedSoftSoundPlayer(int channels, int bits, int rate, SOFTSOUNDPLAYER_FEEDER feeder, void* user) {
  // The feeder is handed plain integer buffers of 8 or 16 bits, as the player is made with isFloat
  // 0; other widths are refused.
  if (!feeder || (bits != 8 && bits != 16)) return -1;
  if (rate <= 0) rate = Sound_GetOutputSampleRate();
  int handle = Sound_MakeSoftSound(1, channels, bits, rate, 0, 0, -1, 0);
  if (handle < 0) return -1;
  Sound_LockEnter(Sound_SoftHandleLock());
  SOFTSOUND_RECORD* s = Resolve(handle);
  // The new player is not playing yet, so no refill writes to it before its feeder is set. It has
  // to be started with Sound_StartSoftSoundPlayer.
  s->Feeder = feeder;
  s->FeederUser = user;
  Sound_LockLeave(Sound_SoftHandleLock());
  return handle;
}

int Sound_SetSoftSoundPlayerVolume255(int volume, int handle) {
  SOFTSOUND_RECORD* s = Resolve(handle);
  // Waveforms are refused because the volume is applied to the sound buffer, which is created for
  // players.
  if (!s || !s->IsPlayer) return -1;
  Sound_LockEnter(Sound_SoftHandleLock());
  int result = SoundBuffer_SetVolumeAll(&s->Buffer, Sound_Volume255ToCentibels(volume));
  Sound_LockLeave(Sound_SoftHandleLock());
  return result;
}

int Sound_GetOutputSampleRate() {
  return SoundWin_IsOutputOpen() ? static_cast<int>(SoundSys.OutputFormat.nSamplesPerSec) : 0;
}

// Works on a float copy, so the source waveform stays unchanged. Pitch is changed first, then
// length, and the result goes into handle as a WAV image. The negative result tells the step: -2
// and -3 pitch, -4 stretch, -5 lookup, -6 image, -7 load.
int Sound_LoadWithPitchAndStretch(int handle, const SOUND_LOAD_PARAMS* params, int source, int bufferCount,
                                  int marker) {
  SOFTSOUND_RECORD* src = ResolveWave(source);
  if (!src) return -1;
  int h = Sound_MakeSoftSound(0, src->Format.nChannels, 32, static_cast<int>(src->Format.nSamplesPerSec), src->SampleNum, 1, -1, 0);
  if (h < 0) return -1;
  src = ResolveWave(source);
  if (src->Format.wFormatTag == 3) Sound_CopySoftSound(source, h);
  else Sound_ConvertIntToFloat(source, h);
  int result = 0;
  if (params->PitchFlag) {
    float r = params->PitchRate;
    // Stretching to r times the length and resampling back into h raises the pitch by r at the old
    // length. Rates above 2 are taken in doublings: 5 needs two passes here and leaves 1.25 for
    // the step below.
    while (r > 2.0f && result == 0) {
      // The zeros are placeholders: channels, width, rate and float flag are taken from h, which
      // is passed as the format source.
      int twice = Sound_MakeSoftSound(0, 0, 0, 0, Sound_GetSoftSoundLength(h) * 2, 0, h, 0);
      if (twice < 0) {
        result = -2;
        break;
      }
      if (Sound_TimeStretchSoftSound(h, twice) != 0 || Sound_ResampleSoftSound(twice, h) != 0) result = -2;
      Sound_DeleteSoftSound(twice);
      r *= 0.5f;
    }
    if (result == 0) {
      int out = Sound_MakeSoftSound(0, 0, 0, 0, static_cast<int64_t>(static_cast<float>(Sound_GetSoftSoundLength(h)) * r), 0, h, 0);
      if (out < 0) result = -3;
      else if (Sound_TimeStretchSoftSound(h, out) != 0 || Sound_ResampleSoftSound(out, h) != 0) result = -3;
      if (out >= 0) Sound_DeleteSoftSound(out);
    }
  }
  if (result == 0 && params->StretchFlag) {
    // Here the stretched waveform is kept rather than resampled, so the length changes: 10000
    // samples at a rate of 1.5 become 15000. On success it replaces h.
    int out = Sound_MakeSoftSound(0, 0, 0, 0, static_cast<int64_t>(Sound_GetSoftSoundLength(h) * params->StretchRate), 0, h, 0);
    if (out < 0 || Sound_TimeStretchSoftSound(h, out) != 0) {
      result = -4;
      if (out >= 0) Sound_DeleteSoftSound(out);
    } else {
      Sound_DeleteSoftSound(h);
      h = out;
    }
  }
  SOFTSOUND_RECORD* wave = result == 0 ? ResolveWave(h) : nullptr;
  if (result == 0 && !wave) result = -5;
  void* image = nullptr;
  int size = 0;
  if (result == 0 && Sound_BuildWavImage(&image, &size, &wave->Format, sizeof(SOUND_WAVEFORMAT), wave->Data,
                                         static_cast<int>(wave->SampleNum * wave->Format.nBlockAlign)) != 0)
    result = -6;
  if (result == 0) {
    SOUND_LOAD_PARAMS p = *params;
    p.DataType = 0;
    // The samples already carry the pitch and length changes, so the loader is given a copy of the
    // parameters that asks for neither.
    p.PitchFlag = p.StretchFlag = 0;
    p.PitchRate = p.StretchRate = 1.0f;
    if (Sound_LoadFromMemImageParams(&p, 0, handle, image, size, bufferCount, -1, 0, marker) != 0) result = -7;
  }
  VZ_FREE(image);
  // On each path h still names one live working waveform, as a failed stretch deletes its own
  // output and keeps h. It can go even after success, because the loader was given the image.
  Sound_DeleteSoftSound(h);
  return result;
}

}  // namespace VuZor
