// Playback control of "Sound" handles: play and the buffer rotation, stop, volume, pan, frequency,
// positions and loop points, pause and resume of everything, and the per-tick steps.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "VzLog.h"
#include "VzMemory.h"
#include "VzSound.h"
#include "VzSoundInternal.h"
#include "VzSystemWin.h"

namespace VuZor {

namespace {

// For a stream the buffer is looked up through its handle and that lookup can fail, so callers
// must check for null; a normal sound gives the slot the play rotation last chose.
SOUNDBUFFER* CurrentBuffer(SOUND_RECORD* s) {
  if (s->Kind == 1) {
    SOUNDBUFFER* b = nullptr;
    if (Sound_ResolveStreamBuffer(s->Header.Handle, s, &b, 0) != 0) return nullptr;
    return b;
  }
  return &s->Buffer[s->CurrentBuffer];
}

int ClampPan(int pan) { return pan < -10000 ? -10000 : pan > 10000 ? 10000 : pan; }

// Bounded as the system's buffers bound it: the mixer steps through that many source frames a
// frame of output, and a step beyond it costs time without making a sound anyone hears.
int ScaledFrequency(const SOUND_RECORD* s, int frequency) {
  // A frequency of 0 or less passes through without the pitch rate. The product is capped while
  // still a double, so a large rate cannot overflow the int in the cast.
  if (s->PitchRateFlag && frequency > 0)
    return static_cast<int>(std::min<double>(static_cast<float>(frequency) * s->PitchRate, SOUND_MAX_FREQUENCY));
  return std::min(frequency, SOUND_MAX_FREQUENCY);
}

// 1 when any buffer of a normal sound plays (a buffer paused by pause-all by its was-playing flag),
// -1 when a buffer's state cannot be read.
int AnyBufferPlays(SOUND_RECORD* s) {
  for (int i = 0; i < s->BufferNum; ++i) {
    // A buffer paused by pause-all is really stopped, so its own state would say "not playing";
    // the saved flag answers for it instead.
    if (s->PausedByAll[i]) {
      if (s->WasPlaying[i]) return 1;
      continue;
    }
    int p = SoundBuffer_IsPlaying(&s->Buffer[i]);
    if (p < 0) return -1;
    if (p == 1) return 1;
  }
  return 0;
}

int SetVolumeCentibels(int volume, int handle) {
  SOUND_RECORD* s = Sound_Resolve(handle);
  if (!s) return -1;
  // The record keeps the value for all channels besides handing it to the buffers, because
  // Sound_ApplyBufferSettings copies it from here at each play. A stream without a buffer
  // therefore still counts as success.
  for (int& v : s->Volume) v = volume;
  if (s->Kind == 1) {
    SOUNDBUFFER* b = CurrentBuffer(s);
    if (b) SoundBuffer_SetVolumeAll(b, volume);
    return 0;
  }
  for (int i = 0; i < s->BufferNum; ++i) SoundBuffer_SetVolumeAll(&s->Buffer[i], volume);
  return 0;
}

}  // namespace

// Turns 0..255 into hundredths of a decibel on a log scale. With the factor 50, 128 gives
// log10(128/255) * 5000 = -1496 and 1 gives -12032, raised to the floor of -10000; with the factor
// 10, 128 gives -299. Zero returns early because log10(0) is minus infinity.
int Sound_Volume255ToCentibels(int volume) {
  if (volume < 0) volume = 0;
  if (volume == 0) return -10000;
  double factor = SoundSys.VolumeCurveMode ? 10.0 : 50.0;
  double v = std::trunc(std::log10(volume / 255.0) * factor * 100.0);
  return v < -10000 ? -10000 : static_cast<int>(v);
}

// Loads the record's settings into the buffer about to play. A value with its Next flag set
// replaces the lasting one for this play and the flag is cleared, so the following play falls back
// to the record's own value.
int Sound_ApplyBufferSettings(SOUND_RECORD* s, SOUNDBUFFER* b) {
  for (int c = 0; c < 8; ++c) {
    int v = s->Volume[c];
    if (s->NextVolumeFlag[c]) v = s->NextVolume[c], s->NextVolumeFlag[c] = 0;
    b->Volume[c] = v;
  }
  SoundBuffer_UpdateVolume(b);
  int pan = s->Pan;
  if (s->NextPanFlag) pan = s->NextPan, s->NextPanFlag = 0;
  b->Pan = ClampPan(pan);
  SoundBuffer_UpdateVolume(b);
  int frequency = s->Frequency;
  if (s->NextFrequencyFlag) frequency = s->NextFrequency, s->NextFrequencyFlag = 0;
  SoundBuffer_ChangeFrequency(b, ScaledFrequency(s, frequency));
  // The 3D overrides are taken and cleared just for 3D sounds; on another sound their flags stay
  // as they are.
  if (s->Is3D) {
    SoundBuffer_Set3DPosition(b, s->NextPositionFlag ? s->NextPosition : s->Position3D);
    SoundBuffer_Set3DRadius(b, s->NextRadiusFlag ? s->NextRadius : s->Radius3D);
    SoundBuffer_Set3DVelocity(b, s->NextVelocityFlag ? s->NextVelocity : s->Velocity3D);
    s->NextPositionFlag = s->NextRadiusFlag = s->NextVelocityFlag = 0;
    if (b->Valid && b->Is3D && b->Refresh3D) SoundBuffer_Refresh3D(b, 0);
  }
  return 0;
}

// Links the record's own nodes into the lists. The In... flags keep a node from being linked
// twice, which would break the chain, and are tested under the list's lock because the per-tick
// steps clear them under the same lock. The two locks are held one after the other, not nested.
void Sound_JoinPlayLists(SOUND_RECORD* s) {
  int handle = s->Header.Handle;
  if (s->Is3D) {
    Sound_LockEnter(&SoundSys.Lock3DPlay);
    if (!s->In3DPlayList) Handle_ListAdd(&SoundSys.PlayList3DFirst, &s->PlayList3D, handle, s), s->In3DPlayList = 1;
    Sound_LockLeave(&SoundSys.Lock3DPlay);
  }
  Sound_LockEnter(&SoundSys.LockPlay);
  if (!s->InPlayList) Handle_ListAdd(&SoundSys.PlayListFirst, &s->PlayListNode, handle, s), s->InPlayList = 1;
  Sound_LockLeave(&SoundSys.LockPlay);
}

// Moves on to the next buffer so that a repeated play can overlap the earlier one. Returns 0 when
// the buffer is ready, 1 when it is still busy and topPosition is 0, and -1 on failure.
int Sound_PrepareBuffersForPlay(SOUND_RECORD* s, int topPosition) {
  int cursor = 0;
  // Read before the rotation, since a play that continues takes its start position from the buffer
  // used last.
  SoundBuffer_GetPosition(&s->Buffer[s->CurrentBuffer], &cursor, nullptr);
  int next = s->CurrentBuffer + 1;
  // Wraps round: with three buffers, 2 goes to 0. With a single buffer the same one comes up each
  // time.
  if (next >= s->BufferNum) next = 0;
  s->CurrentBuffer = next;
  SOUNDBUFFER* b = &s->Buffer[next];
  if (!b->Valid) return -1;
  if (SoundBuffer_IsPlaying(b) == 1) {
    // Nothing is interrupted here: the busy buffer plays on and Sound_Play reports success without
    // starting anything.
    if (topPosition == 0) return 1;
    SoundBuffer_Stop(b, 0);
  }
  SoundBuffer_SetPosition(b, topPosition == 1 ? 0 : cursor);
  return Sound_ApplyBufferSettings(s, b);
}

// playType 3 loops, 0 returns after the sound has ended, and other values return at once. The
// handle is resolved after the wait for activity, so a record deleted meanwhile is not used.
int Sound_Play(int handle, int playType, int topPosition) {
  if (!SoundWin_IsOutputOpen()) return -1;
  Sound_WaitWhileInactive();
  SOUND_RECORD* s = Sound_Resolve(handle);
  if (!s) return -1;
  if (s->Kind == 1) return Sound_PlayStream(handle, playType, topPosition);
  int prepared = Sound_PrepareBuffersForPlay(s, topPosition);
  if (prepared == 1) return 0;
  if (prepared < 0) return -1;
  if (SoundBuffer_Play(&s->Buffer[s->CurrentBuffer], playType == 3 ? 1 : 0) != 0) return -1;
  Sound_JoinPlayLists(s);
  // Each pass asks by handle, not by the record pointer, so a sound deleted while messages are
  // pumped gives -1 and ends the wait. A nonzero result from the pump ends it too.
  if (playType == 0) {
    while (Sound_PumpMessages() == 0 && Sound_IsPlaying(handle) == 1) Thread_SleepMs(1);
  }
  return 0;
}

// Mode 0 halts the buffers at once; another mode just takes the loop away from those playing.
int Sound_Stop(int handle, int stopMode) {
  SOUND_RECORD* s = Sound_Resolve(handle);
  if (!s) return -1;
  if (s->Kind == 1) return Sound_StopStream(handle, stopMode);
  for (int i = 0; i < s->BufferNum; ++i) {
    SOUNDBUFFER* b = &s->Buffer[i];
    if (stopMode == 0) {
      // Without this a buffer stopped during pause-all would start again on resume.
      s->PausedByAll[i] = s->WasPlaying[i] = 0;
      int p = SoundBuffer_IsPlaying(b);
      if (p < 0) return -1;
      if (p == 1) SoundBuffer_Stop(b, 1);
    } else if (SoundBuffer_IsPlaying(b) == 1) {
      // Software mixing: the buffer plays on to its end.
      Sound_LockEnter(&SoundSys.LockMixer);
      b->Loop = 0;
      Sound_LockLeave(&SoundSys.LockMixer);
    }
  }
  return 0;
}

// For a normal sound -1 means a bad handle; a buffer whose state cannot be read counts as not
// playing. A sound held by pause-all still counts as playing.
int Sound_IsPlaying(int handle) {
  SOUND_RECORD* s = Sound_Resolve(handle);
  if (!s) return -1;
  if (s->Kind == 1) return Sound_IsStreamPlaying(handle);
  return AnyBufferPlays(s) == 1 ? 1 : 0;
}

int Sound_SetVolume255(int volume, int handle) { return SetVolumeCentibels(Sound_Volume255ToCentibels(volume), handle); }

int Sound_SetVolume10000(int volume, int handle) {
  // Shifts 0..10000 down to -10000..0, so 7000 becomes -3000. The 64-bit step keeps a very
  // negative argument from overflowing before the clamp.
  const int64_t v = int64_t{volume} - 10000;
  return SetVolumeCentibels(static_cast<int>(v < -10000 ? -10000 : v), handle);
}

int Sound_GetChannelVolume10000(int channel, int handle) {
  SOUND_RECORD* s = Sound_Resolve(handle);
  if (!s || channel < 0 || channel > 7) return -1;
  SOUNDBUFFER* b = CurrentBuffer(s);
  int v = 0;
  if (!b || SoundBuffer_GetChannelVolume(b, channel, &v) != 0) return -1;
  return v + 10000;
}

int Sound_SetVolumeCurveMode(int mode) {
  // Affects later conversions; volumes already stored in records and buffers are not recomputed.
  SoundSys.VolumeCurveMode = mode;
  return 0;
}

int Sound_SetPan(int pan, int handle) {
  SOUND_RECORD* s = Sound_Resolve(handle);
  if (!s) return -1;
  pan = ClampPan(pan);
  s->Pan = pan;
  if (s->Kind == 1) {
    SOUNDBUFFER* b = CurrentBuffer(s);
    if (b) SoundBuffer_ChangePan(b, pan);
    return 0;
  }
  for (int i = 0; i < s->BufferNum; ++i) SoundBuffer_ChangePan(&s->Buffer[i], pan);
  return 0;
}

int Sound_GetPan(int handle) {
  SOUND_RECORD* s = Sound_Resolve(handle);
  if (!s) return -1;
  // Asks the buffer, not the record, so a pan given for one play alone is what comes back after
  // that play has started.
  SOUNDBUFFER* b = CurrentBuffer(s);
  int pan = 0;
  if (!b || SoundBuffer_GetPan(b, &pan) != 0) return -1;
  return pan;
}

int Sound_SetFrequency(int frequency, int handle) {
  SOUND_RECORD* s = Sound_Resolve(handle);
  if (!s) return -1;
  if (frequency == -1) frequency = 0;
  // The unscaled value is stored. ScaledFrequency is applied afresh at each use, so the pitch rate
  // does not multiply up over repeated calls.
  s->Frequency = frequency;
  int given = ScaledFrequency(s, frequency);
  if (s->Kind == 1) {
    SOUNDBUFFER* b = CurrentBuffer(s);
    if (b) SoundBuffer_ChangeFrequency(b, given);
    return 0;
  }
  for (int i = 0; i < s->BufferNum; ++i) SoundBuffer_ChangeFrequency(&s->Buffer[i], given);
  return 0;
}

int Sound_GetFrequency(int handle) {
  SOUND_RECORD* s = Sound_Resolve(handle);
  if (!s) return -1;
  // The buffer was given the pitch-scaled rate, so the result can differ from the value passed to
  // Sound_SetFrequency.
  SOUNDBUFFER* b = CurrentBuffer(s);
  int hz = 0;
  if (!b || SoundBuffer_GetFrequency(b, &hz) != 0) return -1;
  return hz;
}

int Sound_SetPositionBytes(int64_t position, int handle) {
  SOUND_RECORD* s = Sound_Resolve(handle);
  if (!s) return -1;
  if (s->Kind == 1) return Sound_SeekStreamBytes(position, handle);
  // A normal buffer takes an int position, so larger offsets are refused before the cast; streams
  // take the full 64 bits.
  if (position < 0 || position > 0x7FFFFFFF) return -1;
  return SoundBuffer_SetPosition(&s->Buffer[s->CurrentBuffer], static_cast<int>(position));
}

int Sound_SeekToTime(int64_t ms, int handle) {
  SOUND_RECORD* s = Sound_Resolve(handle);
  if (!s) return -1;
  // Far beyond every sound's length at either end rather than past the range.
  const __int128 wide = static_cast<__int128>(Sound_MsToSamples(ms, s->Format.nSamplesPerSec)) * s->Format.nBlockAlign;
  // The 128-bit product is narrowed by saturation, not wrapping, so a huge time cannot turn into a
  // plausible offset. One second at 44100 Hz with 4-byte blocks is 176400 bytes.
  const int64_t bytes = wide > INT64_MAX ? INT64_MAX : wide < INT64_MIN ? INT64_MIN : static_cast<int64_t>(wide);
  if (s->Kind == 1) return Sound_SeekStreamBytes(bytes, handle);
  if (bytes < 0 || bytes > 0x7FFFFFFF) return -1;
  return SoundBuffer_SetPosition(&s->Buffer[s->CurrentBuffer], static_cast<int>(bytes));
}

int64_t Sound_GetPositionBytes(int handle) {
  SOUND_RECORD* s = Sound_Resolve(handle);
  if (!s) return -1;
  if (s->Kind == 1) return Sound_GetStreamPositionBytes(handle);
  int cursor = 0;
  if (SoundBuffer_GetPosition(&s->Buffer[s->CurrentBuffer], &cursor, nullptr) != 0) return -1;
  return cursor;
}

int64_t Sound_QueryPlayTime(int handle) {
  SOUND_RECORD* s = Sound_Resolve(handle);
  if (!s) return -1;
  if (s->Kind == 1) return Sound_GetStreamPlayTime(handle);
  int cursor = 0;
  // A zero block size is refused before it is used as a divisor below.
  if (SoundBuffer_GetPosition(&s->Buffer[s->CurrentBuffer], &cursor, nullptr) != 0 || !s->Format.nBlockAlign) return -1;
  return Sound_SamplesToMs(cursor / s->Format.nBlockAlign, s->Format.nSamplesPerSec);
}

int64_t Sound_GetLengthSamples(int handle) {
  SOUND_RECORD* s = Sound_Resolve(handle);
  if (!s) return -1;
  if (s->Kind == 1) return s->TotalSamples;
  // WaveSize is in bytes: 176400 bytes in 4-byte blocks are 44100 samples. A zero block size gives
  // length 0, which makes the loop setters refuse every position.
  return s->Format.nBlockAlign ? s->WaveSize / s->Format.nBlockAlign : 0;
}

int64_t Sound_QueryLength(int handle) {
  SOUND_RECORD* s = Sound_Resolve(handle);
  if (!s) return -1;
  return Sound_SamplesToMs(Sound_GetLengthSamples(handle), s->Format.nSamplesPerSec);
}

namespace {

// The common frame of the loop-point setters, under the Sound handle-type lock: the sample must lie
// before the length; -1 runs clear on a stream; otherwise the sound becomes a stream sound of one
// source and set runs on it.
template <typename CLEAR, typename SET>
int SetLoopPosition(int64_t sample, int handle, const char16_t* manySourcesMessage, CLEAR clear, SET set) {
  CRITSECT* lock = Sound_HandleLock();
  Sound_LockEnter(lock);
  int result = -1;
  SOUND_RECORD* s = Sound_Resolve(handle);
  // A position before the start other than -1 is no position.
  if (s && sample >= -1 && sample < Sound_GetLengthSamples(handle)) {
    if (sample == -1) {
      // A normal sound has no loop to clear, so it is left unconverted and the call still
      // succeeds.
      if (s->Kind == 1) clear(s);
      result = 0;
    } else if (Sound_CreateStreamHandle(handle) == 0 && (s = Sound_Resolve(handle)) != nullptr) {
      // The conversion deletes the old record and adds a new one under the same handle, so s had
      // to be resolved again before this use.
      if (s->SourceNum > 1) {
        Sound_LogLine(manySourcesMessage);
      } else {
        set(s);
        result = 0;
      }
    }
  }
  Sound_LockLeave(lock);
  return result;
}

}  // namespace

// Sets the sample playback returns to. The low byte of RepeatCount switches between 0xFF and 0
// while its upper bits are kept.
int Sound_SetLoopPointBySample(int64_t sample, int handle) {
  return SetLoopPosition(
      sample, handle, u"二つ以上の音声ファイルから作成されたサウンドハンドルにループポイントを指定する事は出来ません\n",
      [](SOUND_RECORD* s) {
        s->Source[0].LoopPoint = 0;
        s->Source[0].RepeatCount &= ~0xFF;
      },
      [sample](SOUND_RECORD* s) {
        s->Source[0].LoopPoint = sample;
        SoundConv_SetLoopStartPos(&s->Source[0].Conv, sample);
        s->Source[0].RepeatCount = (s->Source[0].RepeatCount & ~0xFF) | 0xFF;
      });
}

int Sound_SetLoopPointByTime(int64_t ms, int handle) {
  // -1 is the marker for clearing, not a time, so it goes on without conversion.
  if (ms == -1) return Sound_SetLoopPointBySample(-1, handle);
  SOUND_RECORD* s = Sound_Resolve(handle);
  if (!s) return -1;
  return Sound_SetLoopPointBySample(Sound_MsToSamples(ms, s->Format.nSamplesPerSec), handle);
}

// Despite the name this is the end of the looped stretch: Sound_SetLoopRangeBySample passes its
// end here and its start to Sound_SetLoopPointBySample. -1 stands for no such position.
int Sound_SetLoopStartBySample(int64_t sample, int handle) {
  return SetLoopPosition(
      sample, handle, u"二つ以上の音声ファイルから作成されたサウンドハンドルにループ開始位置を指定する事は出来ません\n",
      [](SOUND_RECORD* s) { s->Source[0].LoopStartPos = -1; },
      [sample, handle](SOUND_RECORD* s) {
        s->Source[0].LoopStartPos = sample;
        // Decoded past it already: re-seek to the play position so the loop is taken on this pass.
        if (s->DecodePos > sample * s->Format.nBlockAlign) {
          // With sample 44100 and 4-byte blocks the limit is byte 176400; a DecodePos of 200000
          // has passed it. PlayPos is read after the update call so that the seek starts from the
          // refreshed position.
          Sound_UpdateStreamPosition(handle, -1, 0);
          Sound_SeekStreamBytes(s->PlayPos, handle);
        }
      });
}

int Sound_SetLoopStartByTime(int64_t ms, int handle) {
  if (ms == -1) return Sound_SetLoopStartBySample(-1, handle);
  SOUND_RECORD* s = Sound_Resolve(handle);
  if (!s) return -1;
  return Sound_SetLoopStartBySample(Sound_MsToSamples(ms, s->Format.nSamplesPerSec), handle);
}

int Sound_SetLoopRangeBySample(int64_t start, int64_t end, int handle) {
  // An empty or reversed range is refused before anything changes. The end must also lie before
  // the length, so a sound of 44100 samples accepts 44099 at most.
  if (start >= end) return -1;
  if (Sound_SetLoopPointBySample(start, handle) != 0) return -1;
  return Sound_SetLoopStartBySample(end, handle);
}

int Sound_SetLoopRangeByTime(int64_t startMs, int64_t endMs, int handle) {
  SOUND_RECORD* s = Sound_Resolve(handle);
  if (!s || startMs >= endMs) return -1;
  int rate = static_cast<int>(s->Format.nSamplesPerSec);
  return Sound_SetLoopRangeBySample(Sound_MsToSamples(startMs, rate), Sound_MsToSamples(endMs, rate), handle);
}

// Rebuilds a normal sound as a stream under the same handle number, so the caller's handle stays
// usable. Record pointers obtained earlier are stale afterwards. A sound that is already a stream
// is left alone.
int Sound_CreateStreamHandle(int handle) {
  SOUND_RECORD* s = Sound_Resolve(handle);
  if (!s) return -1;
  if (s->Kind == 1) return 0;
  void* image = nullptr;
  int imageSize = 0;
  // Built first, because deleting the handle below ends the record that WaveData is reached
  // through. A failure here leaves the sound untouched.
  if (Sound_BuildWavImage(&image, &imageSize, &s->Format, sizeof(SOUND_WAVEFORMAT), s->WaveData, s->WaveSize) != 0)
    return -1;
  // Settings must be read before the delete. Channel 0 stands for the volume of all channels when
  // it is put back.
  int volume = Sound_GetChannelVolume10000(0, handle);
  int64_t position = Sound_GetPositionBytes(handle);
  int frequency = s->Frequency;
  int pan = s->Pan;
  int is3D = s->Is3D;
  Sound_Stop(handle, 0);
  Handle_Delete(handle);
  int result = -1;
  // Asks for the old number and accepts no other, since callers go on using it.
  if (Handle_Add(HANDLE_TYPE_SOUND, 0, handle) == handle) {
    s = Sound_Resolve(handle);
    s->Is3D = is3D;
    if (is3D) {
      Sound_LockEnter(&SoundSys.Lock3D);
      Handle_ListAdd(&SoundSys.List3DFirst, &s->List3D, handle, s);
      Sound_LockLeave(&SoundSys.Lock3D);
    }
    SOUND_LOAD_PARAMS params;
    Sound_FillLoadParams(&params);
    params.DataType = 0;
    params.LoopAreaDisabled = 1;
    if (Sound_AddStreamMemImage(&params, image, imageSize, 0, handle, 0, -1, 0) == 0) {
      Sound_SetVolume10000(volume, handle);
      // The test also skips the -1 that stands for a position that could not be read.
      if (position > 0) Sound_SeekStreamBytes(position, handle);
      Sound_SetFrequency(frequency, handle);
      Sound_SetPan(pan, handle);
      result = 0;
    }
  }
  // Freed on success and failure alike, once the source has been added.
  VZ_FREE(image);
  if (result != 0) Sound_LogLine(u"ストリームサウンドハンドルの作成に失敗しました\n");
  return result;
}

// Pausing notes for each buffer whether it was playing, and resuming restarts just those. The
// handle lock is taken before the play-list lock and released after it; nesting them the other way
// round elsewhere could deadlock.
int Sound_PauseResumeAll(int pause) {
  if (!SoundWin_IsOutputOpen()) return -1;
  CRITSECT* lock = Sound_HandleLock();
  Sound_LockEnter(lock);
  Sound_LockEnter(&SoundSys.LockPlay);
  for (HANDLE_LIST_NODE* n = SoundSys.PlayListFirst.Next; n && n != &SoundSys.PlayListLast; n = n->Next) {
    SOUND_RECORD* s = static_cast<SOUND_RECORD*>(n->Data);
    for (int i = 0; i < SOUND_MAX_BUFFERS; ++i) {
      SOUNDBUFFER* b = &s->Buffer[i];
      if (!b->Valid) continue;
      if (pause) {
        // A second pause in a row would find the buffer stopped and overwrite WasPlaying with 0,
        // so the resume would leave it silent.
        if (s->PausedByAll[i]) continue;
        int p = SoundBuffer_IsPlaying(b);
        if (p < 0) continue;
        s->PausedByAll[i] = 1;
        s->WasPlaying[i] = p;
        if (p == 1) SoundBuffer_Stop(b, 1);
      } else {
        if (s->PausedByAll[i] && s->WasPlaying[i]) SoundBuffer_Play(b, b->Loop);
        s->PausedByAll[i] = 0;
      }
    }
  }
  Sound_LockLeave(&SoundSys.LockPlay);
  // A negative ActiveBeep means no beep is on. No was-playing flag is kept for it, so a resume
  // starts it whenever one is active.
  if (SoundSys.ActiveBeep >= 0) {
    SOUNDBUFFER* beep = &SoundSys.Beep[SoundSys.ActiveBeep].Buffer;
    if (pause) SoundBuffer_Stop(beep, 1);
    else SoundBuffer_Play(beep, 1);
  }
  Sound_LockLeave(lock);
  return 0;
}

int Sound_ProcessStreams() {
  if (!SoundSys.Started) return -1;
  CRITSECT* lock = Sound_HandleLock();
  Sound_LockEnter(lock);
  Sound_LockEnter(&SoundSys.LockStream);
  // Next is read after the refill, so this walk relies on the refill leaving the node linked.
  for (HANDLE_LIST_NODE* n = SoundSys.StreamListFirst.Next; n && n != &SoundSys.StreamListLast; n = n->Next) {
    SOUND_RECORD* s = static_cast<SOUND_RECORD*>(n->Data);
    if (s->Prepared) Sound_RefillStream(n->Handle, 0);
  }
  Sound_LockLeave(&SoundSys.LockStream);
  Sound_LockLeave(lock);
  // The beep buffers are never played in this system; their refill has nothing to do.
  return 0;
}

// Empties the 3D play list on each call; the cleared flag lets the next play link the sound again.
int Sound_ProcessBufferCallbacks() {
  if (!SoundSys.Started) return -1;
  Sound_LockEnter(&SoundSys.Lock3DPlay);
  for (HANDLE_LIST_NODE* n = SoundSys.PlayList3DFirst.Next; n && n != &SoundSys.PlayList3DLast;) {
    // Taken before the removal, which may change the links of n.
    HANDLE_LIST_NODE* next = n->Next;
    SOUND_RECORD* s = static_cast<SOUND_RECORD*>(n->Data);
    // Software mixing needs no buffer service.
    Handle_ListRemove(n);
    s->In3DPlayList = 0;
    n = next;
  }
  Sound_LockLeave(&SoundSys.Lock3DPlay);
  return 0;
}

namespace {
// Tells whether a sound may be dropped from the play list or deleted. One that was playing when
// pause-all came is not stopped, so a pause does not release it. A normal sound with an invalid
// buffer is also kept, while an unreadable state counts as not playing.
bool Stopped(SOUND_RECORD* s) {
  if (s->Kind == 1) return Sound_IsStreamPlaying(s->Header.Handle) != 1;
  for (int i = 0; i < s->BufferNum; ++i) {
    if (!s->Buffer[i].Valid) return false;
    if (s->PausedByAll[i] ? s->WasPlaying[i] : SoundBuffer_IsPlaying(&s->Buffer[i]) == 1) return false;
  }
  return true;
}
}  // namespace

int Sound_RemoveStoppedFromPlayList() {
  if (!SoundSys.Started) return -1;
  Sound_LockEnter(&SoundSys.LockPlay);
  for (HANDLE_LIST_NODE* n = SoundSys.PlayListFirst.Next; n && n != &SoundSys.PlayListLast;) {
    HANDLE_LIST_NODE* next = n->Next;
    SOUND_RECORD* s = static_cast<SOUND_RECORD*>(n->Data);
    if (Stopped(s)) {
      Handle_ListRemove(n);
      // Must go with the removal: were it left at 1, Sound_JoinPlayLists would skip the sound at
      // its next play.
      s->InPlayList = 0;
    }
    n = next;
  }
  Sound_LockLeave(&SoundSys.LockPlay);
  return 0;
}

int Sound_ReleaseFinishedOneShots() {
  if (!SoundSys.Started) return -1;
  for (HANDLE_LIST_NODE* n = SoundSys.DeleteAfterFirst.Next; n && n != &SoundSys.DeleteAfterLast;) {
    // Saved first because the delete may take the node away with its record.
    HANDLE_LIST_NODE* next = n->Next;
    SOUND_RECORD* s = static_cast<SOUND_RECORD*>(n->Data);
    if (Stopped(s)) Handle_Delete(n->Handle);
    n = next;
  }
  return 0;
}

}  // namespace VuZor
