// The sound module's handle types, lists, locks and tables, its start and end, and the beep buffers.
#include <cmath>
#include <cstdio>
#include <cstring>

#include "VzBase.h"
#include "VzFile.h"
#include "VzLog.h"
#include "VzMemory.h"
#include "VzSound.h"
#include "VzSoundInternal.h"
#include "VzSystemWin.h"
#include "VzWindow.h"

namespace VuZor {

// Holds the sound module's shared state in SoundSys and takes it through start and end.
// Sound_Startup registers the handle types, makes the locks and lists, and only then opens the
// output, the stream thread and the beep buffers; Sound_Shutdown undoes this and also cleans up
// after a failed start. In between, handles from Sound_AllocSoundHandle are set up by
// SoundHandleInit and taken apart by SoundHandleTerminate, which unlinks them from the lists under
// the matching locks before their buffers go.
SOUND_SYSTEM SoundSys;

namespace {

void DefaultLoadSettings(SOUND_LOAD_PARAMS* p) {
  std::memset(p, 0, sizeof(*p));
  p->PitchRate = 1.0f;
  p->StretchRate = 1.0f;
  p->OggBits = 2;
}

int SoundHandleInit(HANDLE_HEADER* h) {
  SOUND_RECORD* s = reinterpret_cast<SOUND_RECORD*>(h);
  s->ReverbFlag = 0;
  for (int& v : s->Volume) v = 0;
  s->Radius3D = 14.0f;
  s->Pan = 0;
  s->Frequency = 0;
  s->PitchRateFlag = 0;
  s->PitchRate = 0.0f;
  // -1 means that no buffer is shared; SoundHandleTerminate tests BufferOwner against it before it
  // touches an owner's count.
  s->BufferOwner = -1;
  s->BufferUser = -1;
  s->CurrentBuffer = 0;
  for (auto& src : s->Source) src.LoopStartPos = -1;
  return 0;
}

int DumpSoundHandle(HANDLE_HEADER* h) {
  SOUND_RECORD* s = reinterpret_cast<SOUND_RECORD*>(h);
  if (s->Kind == 1) {
    Log_AddFormatUtf16(u"Handle:0x%08x Type:Stream SamplePerSec:%d BitsPerSample:%d Channels:%d", h->Handle,
                       s->Format.nSamplesPerSec, s->Format.wBitsPerSample, s->Format.nChannels);
  } else {
    // A format not yet filled in has a block align of 0, which would divide by zero. Otherwise
    // 88200 bytes in blocks of 4 are reported as 22050 samples.
    int samples = s->Format.nBlockAlign ? s->WaveSize / s->Format.nBlockAlign : 0;
    Log_AddFormatUtf16(u"Handle:0x%08x Type:Normal SamplePerSec:%d BitsPerSample:%d Channels:%d Samples:%d", h->Handle,
                       s->Format.nSamplesPerSec, s->Format.wBitsPerSample, s->Format.nChannels, samples);
  }
  return 0;
}

// The flag is read and cleared inside the lock, so a node is unlinked once at most even if two
// threads get here together.
void ListRemoveLocked(CRITSECT* lock, int* flag, HANDLE_LIST_NODE* node) {
  Sound_LockEnter(lock);
  if (*flag) {
    Handle_ListRemove(node);
    *flag = 0;
  }
  Sound_LockLeave(lock);
}

// Stops playback, leaves the lists, then frees by Kind. A sound of Kind 0 drops its reference to
// the samples; any other first gives up its share of the owner's buffer. Returns 1 instead of 0
// when other handles still share this one's buffer, in which case its sources and buffer are kept.
int SoundHandleTerminate(HANDLE_HEADER* h) {
  SOUND_RECORD* s = reinterpret_cast<SOUND_RECORD*>(h);
  int handle = h->Handle;
  if (s->Kind == 1) Sound_StopStream(handle, 0);
  else if (s->Buffer[0].Valid) Sound_Stop(handle, 0);
  if (s->Is3D) {
    Sound_LockEnter(&SoundSys.Lock3D);
    if (s->List3D.Next) Handle_ListRemove(&s->List3D);
    s->List3D.Next = s->List3D.Prev = nullptr;
    Sound_LockLeave(&SoundSys.Lock3D);
    ListRemoveLocked(&SoundSys.Lock3DPlay, &s->In3DPlayList, &s->PlayList3D);
  }
  ListRemoveLocked(&SoundSys.LockPlay, &s->InPlayList, &s->PlayListNode);
  if (s->InDeleteAfterPlayList) {
    Handle_ListRemove(&s->DeleteAfterPlayNode);
    s->InDeleteAfterPlayList = 0;
  }
  if (s->Kind == 0) {
    for (int i = 0; i < SOUND_MAX_BUFFERS; ++i)
      if (s->Buffer[i].Valid) SoundBuffer_Terminate(&s->Buffer[i]);
    // The samples are the buffers' shared block, which the last buffer let go of above.
    if (s->WaveRefCount && --*s->WaveRefCount == 0) VZ_FREE(s->WaveRefCount);
    // The record forgets the samples whether or not this was the last reference, since other
    // handles may still be counting on the same block.
    s->WaveData = nullptr;
    s->WaveRefCount = nullptr;
    return 0;
  }
  if (s->BufferOwner != -1) {
    SOUND_RECORD* owner = reinterpret_cast<SOUND_RECORD*>(Handle_Lookup(s->BufferOwner));
    if (owner) {
      // An owner whose deletion was put off is deleted here by its last sharer. A handle that
      // names itself as BufferOwner only drops its own count; the handle test keeps it from
      // deleting itself again from within its own termination.
      owner->SharerCount--;
      if (owner->Buffer[0].StreamUser == handle) owner->Buffer[0].StreamUser = -1;
      if (owner->DeletePending && owner->SharerCount == 0 && s->BufferOwner != handle) Handle_Delete(s->BufferOwner);
    }
    // Cleared so that a second pass, after a deferred deletion, does not lower the owner's count
    // twice.
    s->BufferOwner = -1;
  }
  if (s->SharerCount != 0) {
    s->DeletePending = 1;
    return 1;
  }
  // Off the stream list before the sources are released, so that code walking the list under
  // LockStream cannot reach a record that is half gone.
  Sound_LockEnter(&SoundSys.LockStream);
  if (s->StreamListNode.Next) Handle_ListRemove(&s->StreamListNode);
  s->StreamListNode.Next = s->StreamListNode.Prev = nullptr;
  Sound_LockLeave(&SoundSys.LockStream);
  Sound_ReleaseStreamSources(s);
  if (s->Buffer[0].Valid) SoundBuffer_Terminate(&s->Buffer[0]);
  return 0;
}

int MusicHandleInit(HANDLE_HEADER* h) {
  reinterpret_cast<MUSIC_RECORD*>(h)->Volume = 255;
  return 0;
}

int MusicHandleTerminate(HANDLE_HEADER* h) {
  MUSIC_RECORD* m = reinterpret_cast<MUSIC_RECORD*>(h);
  m->Playing = 0;
  if (m->Data) {
    std::memset(m->Data, 0, static_cast<size_t>(m->DataSize));
    VZ_FREE(m->Data);
    m->Data = nullptr;
  }
  return 0;
}

int KeepTest(HANDLE_HEADER* h) { return reinterpret_cast<SOUND_RECORD*>(h)->KeepOnDeleteAll; }

// 16-bit mono PCM at 44100 Hz: 2 bytes a sample, hence 88200 bytes a second.
const SOUND_WAVEFORMAT kBeepFormat = {1, 1, 44100, 88200, 2, 16, 0};
const char16_t kBeepError[] = u"BEEP音用のサウンドバッファの作成に失敗しました\n";

// Fails if a beep buffer already exists or cannot be created. Buffers made before the failure are
// left in place; Sound_Startup then calls Sound_Shutdown, which releases them.
int CreateBeepBuffers() {
  for (auto& beep : SoundSys.Beep) {
    if (beep.Buffer.Valid) {
      Sound_LogLine(kBeepError);
      return -1;
    }
    beep.TablePos = beep.TableLength = 0;
    beep.Table = nullptr;
    beep.VolumeTimerOn = beep.StopTimerOn = 0;
    if (SoundBuffer_Create(&beep.Buffer, 44100, &kBeepFormat, nullptr, 0) != 0) {
      Sound_LogLine(kBeepError);
      return -1;
    }
    beep.Buffer.Frequency = -1;
    // The 44100 bytes asked for above hold 22050 two-byte samples, half a second of sound.
    beep.Buffer.SampleNum = 22050;
  }
  SoundSys.ActiveBeep = -1;
  return 0;
}

void ReleaseBeepBuffers() {
  for (auto& beep : SoundSys.Beep) {
    if (beep.Buffer.Valid) SoundBuffer_Terminate(&beep.Buffer);
    VZ_FREE(beep.Table);
    beep.Table = nullptr;
    beep.VolumeTimerOn = beep.StopTimerOn = 0;
  }
  SoundSys.ActiveBeep = -1;
}

}  // namespace

CRITSECT* Sound_HandleLock() { return &Handle_GetManager(HANDLE_TYPE_SOUND)->CriticalSection; }
CRITSECT* Sound_SoftHandleLock() { return &Handle_GetManager(HANDLE_TYPE_SOFTSOUND)->CriticalSection; }
void Sound_LockEnter(CRITSECT* cs) { Thread_CritSectEnter(cs, SOUND_MODULE, 0); }
void Sound_LockLeave(CRITSECT* cs) { Thread_CritSectLeave(cs); }

// Gives null for every handle while the output is closed, so callers must check the result even
// for a handle that exists.
SOUND_RECORD* Sound_Resolve(int handle) {
  if (!SoundWin_IsOutputOpen()) return nullptr;
  return reinterpret_cast<SOUND_RECORD*>(Handle_Resolve(handle, HANDLE_TYPE_SOUND));
}

int Sound_IsStarted() { return SoundSys.Started; }

// The product is taken in 128 bits so that long times do not overflow before the division; 1500 ms
// at 44100 Hz gives 66150 samples.
int64_t Sound_MsToSamples(int64_t ms, int64_t rate) {
  return static_cast<int64_t>(static_cast<__int128>(ms) * rate / 1000);
}
// Rounds towards zero, so 100 samples at 44100 Hz are 2 ms; a rate of zero or less gives 0 instead
// of dividing by it.
int64_t Sound_SamplesToMs(int64_t samples, int64_t rate) {
  return rate <= 0 ? 0 : static_cast<int64_t>(static_cast<__int128>(samples) * 1000 / rate);
}

// Blocks while the main window is inactive or minimised, unless AlwaysRun is set. Messages are
// pumped on each turn because they are what can change these states; a nonzero result from the
// pump ends the wait too.
void Sound_WaitWhileInactive() {
  WINDOW_STATE& w = WindowState;
  while (w.AlwaysRun == 0 && w.MainWindow && (w.ActiveFlag == 0 || w.Minimized == 1) && w.QuitRequested != 1 &&
         w.ClosePosted == 0) {
    if (Sound_PumpMessages() != 0) break;
    Thread_SleepMs(1);
  }
}

int Sound_PumpMessages() { return System_ProcessMessages(); }

int Sound_LogLine(const char16_t* text) {
  size_t n = 0;
  while (text[n]) ++n;
  // Text that brings its own newline is logged as it is. Other text goes in as an argument, so a
  // percent sign in it is not read as a format.
  if (n > 0 && text[n - 1] == u'\n') return Log_AddTextUtf16(text);
  return Log_AddFormatUtf16(u"%s", text);
}

int Sound_Startup() {
  if (SoundSys.Started) return -1;
  if (SoundSys.OutputSampleRate == 0) SoundSys.OutputSampleRate = 44100;
  Handle_InitType(HANDLE_TYPE_SOUND, sizeof(SOUND_RECORD), HANDLE_MAX_SOUND, SoundHandleInit, SoundHandleTerminate,
                  DumpSoundHandle, u"Sound");
  Handle_InitType(HANDLE_TYPE_SOFTSOUND, sizeof(SOFTSOUND_RECORD), HANDLE_MAX_SOFTSOUND, nullptr,
                  Sound_SoftSoundHandleTerminate, nullptr, u"SoftSound");
  Handle_InitType(HANDLE_TYPE_MUSIC, sizeof(MUSIC_RECORD), HANDLE_MAX_MUSIC, MusicHandleInit, MusicHandleTerminate,
                  nullptr, u"Music");
  Thread_CritSectInit(&SoundSys.Lock3D);
  Thread_CritSectInit(&SoundSys.Lock3DPlay);
  Thread_CritSectInit(&SoundSys.LockMixer);
  Thread_CritSectInit(&SoundSys.LockPlay);
  Thread_CritSectInit(&SoundSys.LockStream);
  // Tells Sound_Shutdown that there are locks to delete, which matters when the output fails to
  // open just below.
  SoundSys.LocksMade = 1;
  Handle_ListInit(&SoundSys.List3DFirst, &SoundSys.List3DLast);
  Handle_ListInit(&SoundSys.PlayList3DFirst, &SoundSys.PlayList3DLast);
  Handle_ListInit(&SoundSys.PlayListFirst, &SoundSys.PlayListLast);
  Handle_ListInit(&SoundSys.StreamListFirst, &SoundSys.StreamListLast);
  Handle_ListInit(&SoundSys.DeleteAfterFirst, &SoundSys.DeleteAfterLast);
  Handle_ListInit(&SoundSys.SoftPlayerFirst, &SoundSys.SoftPlayerLast);
  Handle_ObjListInit(&SoundSys.MixFirst, &SoundSys.MixLast);
  // Spreads unsigned 8-bit samples over the full signed 16-bit range: 0 becomes -32768, 128
  // becomes 128 and 255 becomes 32767.
  for (int i = 0; i < 256; ++i) SoundSys.Bit8To16[i] = static_cast<int16_t>(i * 257 - 32768);
  SoundSys.PlayedSamples = 0;
  SoundSys.LimiterActive = 0;
  SoundSys.LimiterCounter = 0;
  SoundSys.LimiterGain = 1.0f;
  SoundSys.VolumeCurveMode = 0;
  SoundSys.ActiveBeep = -1;
  if (SoundWin_InitOutput() != 0) {
    Sound_Shutdown();
    return -1;
  }
  DefaultLoadSettings(&SoundSys.LoadSettings);
  // Set before the beep buffers are made, so that if they fail Sound_Shutdown also deletes the
  // sound handles.
  SoundSys.Started = 1;
  SoundWin_StartStreamThread();
  if (SoundSys.SelfMixing) {
    // The output is already mixing on its own thread, which reads the release.
    Sound_LockEnter(&SoundSys.LockMixer);
    // Half a second's worth of samples at the output rate, for example 22050 at 44100 Hz.
    SoundSys.LimiterRelease = static_cast<int>(SoundSys.OutputFormat.nSamplesPerSec / 2);
    Sound_LockLeave(&SoundSys.LockMixer);
  }
  if (CreateBeepBuffers() != 0) {
    Sound_Shutdown();
    return -1;
  }
  return 0;
}

int Sound_Shutdown() {
  Log_AddTextUtf16(u"サウンド関連の終了処理... ");  // "完了" continues the line
  // The stream thread stops first, so that it is no longer running when the handles are deleted.
  SoundWin_StopStreamThread();
  ReleaseBeepBuffers();
  Sound_FinishCapture();
  if (SoundSys.Started) {
    Handle_DeleteAll(HANDLE_TYPE_SOUND, KeepTest);
    Sound_DeleteAllSoftSounds(0);
    Sound_DeleteAllSoftSounds(1);
  }
  Handle_DeleteAll(HANDLE_TYPE_MUSIC, nullptr);
  Handle_TermType(HANDLE_TYPE_SOUND);
  Handle_TermType(HANDLE_TYPE_SOFTSOUND);
  Handle_TermType(HANDLE_TYPE_MUSIC);
  int result = SoundWin_Terminate();
  // The locks outlive the back-end: its device callback takes the mixer lock until it is closed.
  if (SoundSys.LocksMade) {
    Thread_CritSectDelete(&SoundSys.Lock3D);
    Thread_CritSectDelete(&SoundSys.Lock3DPlay);
    Thread_CritSectDelete(&SoundSys.LockMixer);
    Thread_CritSectDelete(&SoundSys.LockPlay);
    Thread_CritSectDelete(&SoundSys.LockStream);
    SoundSys.LocksMade = 0;
  }
  // If the back-end fails to close, the mixing buffer is kept and Started is not cleared, so
  // Sound_Startup goes on refusing.
  if (result != 0) return -1;
  Sound_FreeMixingBuffer();
  SoundSys.Started = 0;
  Sound_LogLine(u"完了\n");
  return 0;
}

// The sizes in a WAV header are known only once capture ends, so the header is written now, at the
// start of the file. Does nothing when no capture is open.
int Sound_FinishCapture() {
  if (!SoundSys.CaptureFile) return 0;
  const uint32_t dataSize = 4 * SoundSys.CaptureSamples;
  uint8_t header[46];
  uint8_t* p = header;
  auto tag = [&](const char* t) {
    std::memcpy(p, t, 4);
    p += 4;
  };
  // Writes the low byte first, as RIFF requires: 176400 in 4 bytes becomes 10 B1 02 00 in
  // hexadecimal.
  auto put = [&](uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) *p++ = static_cast<uint8_t>(v >> (8 * i));
  };
  tag("RIFF");
  // The RIFF size leaves out its own tag and size field: 46 header bytes less 8 is 38. One second
  // of capture, 44100 samples of 4 bytes, gives 176438.
  put(dataSize + 38, 4);
  tag("WAVE");
  tag("fmt ");
  put(18, 4);
  put(1, 2);       // PCM
  put(2, 2);       // channels
  put(44100, 4);   // samples a second
  put(176400, 4);  // bytes a second
  put(4, 2);       // block align
  put(16, 2);      // bits a sample
  put(0, 2);       // extra size
  tag("data");
  put(dataSize, 4);
  uint32_t written = 0;
  File_WriteOnlySeek(SoundSys.CaptureFile, 0, 0, SEEK_SET);
  File_WriteOnlyWrite(SoundSys.CaptureFile, header, sizeof header, &written);
  File_WriteOnlyClose(SoundSys.CaptureFile);
  SoundSys.CaptureFile = nullptr;
  SoundSys.CaptureSamples = 0;
  return 0;
}

int Sound_AllocSoundHandle(int is3D, int keepOnDeleteAll, int) {
  int handle = Handle_Add(HANDLE_TYPE_SOUND, 0, -1);
  if (handle < 0) return -1;
  SOUND_RECORD* s = reinterpret_cast<SOUND_RECORD*>(Handle_Lookup(handle));
  s->Is3D = is3D;
  s->KeepOnDeleteAll = keepOnDeleteAll;
  // A 3D sound joins the 3D list as soon as it exists, and SoundHandleTerminate takes it off under
  // the same lock.
  if (is3D) {
    Sound_LockEnter(&SoundSys.Lock3D);
    Handle_ListAdd(&SoundSys.List3DFirst, &s->List3D, handle, s);
    Sound_LockLeave(&SoundSys.Lock3D);
  }
  return handle;
}

// Refuses before start-up, when the handle type may not be registered. Uses the same KeepTest
// filter as Sound_Shutdown.
int Sound_DeleteAll() {
  if (!SoundSys.Started) return -1;
  return Handle_DeleteAll(HANDLE_TYPE_SOUND, KeepTest);
}

int Sound_StopSystemBgm() { return 0; }

int Sound_ProcessAllMusic() { return 0; }

}  // namespace VuZor
