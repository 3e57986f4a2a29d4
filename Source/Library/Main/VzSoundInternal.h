// The sound module's records, globals and the functions its files share.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "VzHandle.h"
#include "VzRingBuffer.h"
#include "VzSound.h"
#include "VzSoundConv.h"

namespace VuZor {

#define SOUND_MODULE "ZoZedor"
#define SOUND_MAX_BUFFERS 10
#define STREAM_MAX_SOURCES 4
#define STREAM_USED_SOURCES 3

// The wave data block of a buffer mixed in software; duplicates share it.
struct SOUND_WAVEDATA {
  void* Data;        // 16-byte aligned, inside this allocation
  void* SecondArea;  // 0
  int Size;
  int RefCount;
  int64_t Charge;  // held of the decode share, given back with the block
};

struct SOUNDBUFFER {
  int Valid;
  int Pan;
  int Volume[8];
  int Frequency;         // -1: the data's own rate
  int FrequencyChanged;  // set by every frequency change
  int SampleNum;         // length in samples
  SOUND_WAVEFORMAT Format;
  SOUND_WAVEDATA* Wave;
  // Self-mixing state.
  int PlayFlag;
  int Pos;      // samples, as set or as last reported by the mixer
  int MixPos;   // samples, where the mixer reads next
  double FractionPos;
  int Resampling;
  int Loop;
  std::atomic<float> PanFactor;
  std::atomic<float> VolumeFactor;
  int BackEndWord[2];
  int Started;
  int64_t StartTime;
  int InMixList;
  OBJ_LIST_NODE MixNode;
  // 3D.
  int Is3D;
  float Position3D[3];
  float Front[3];
  float Top[3];
  float Velocity[3];
  float Emitter[4];
  float Radius;
  float EmitterExtra;
  int Refresh3D;
  float Volume3D;
  float Pan3D;
  // The stream sound using this buffer (kept here so that sharers see it), -1 none.
  int StreamUser;
};

struct STREAM_SOURCE_ENTRY {
  int RepeatCount;
  int DataType;  // 0 PCM in memory, 2 compressed in memory, 3 file
  void* Memory;  // owned
  int MemorySize;
  int64_t MemoryCharge;  // of the decode share, for a block of decoded samples
  STREAM_SOURCE Stream;
  int64_t LoopPoint;     // samples: where playback returns
  int64_t LoopStartPos;  // samples: where playback jumps back, -1 none
  SOUNDCONV Conv;
};

struct SOUND_RECORD {
  HANDLE_HEADER Header;
  HANDLE_LIST_NODE List3D;
  int Is3D;
  int In3DPlayList;
  HANDLE_LIST_NODE PlayList3D;
  int InPlayList;
  HANDLE_LIST_NODE PlayListNode;
  int InDeleteAfterPlayList;
  HANDLE_LIST_NODE DeleteAfterPlayNode;
  int KeepOnDeleteAll;
  int BufferNum;
  int PausedByAll[SOUND_MAX_BUFFERS];
  int WasPlaying[SOUND_MAX_BUFFERS];
  SOUNDBUFFER Buffer[SOUND_MAX_BUFFERS];
  SOUND_WAVEFORMAT Format;
  int Kind;  // 0 normal, 1 stream
  int StreamPlayType;
  int BufferOwner;
  int SharerCount;
  int BufferUser;
  int DeletePending;
  int StreamBufferSize;
  int StreamWritePos;  // -800: not yet filled
  int StreamValidEnd;
  STREAM_SOURCE_ENTRY Source[STREAM_MAX_SOURCES];
  uint8_t SourceOwnsStream[STREAM_MAX_SOURCES];
  int SourceNum;
  int SourceIndex;
  int SourcePlayCount;
  int64_t DecodePos;
  int LongBuffer;
  int64_t TotalSamples;
  int64_t PlayPos;
  int LastCursor;
  uint8_t Prepared, EndReached, LoopJumpPending, PlayedOnce;
  int64_t LoopBackPos;
  int StopAfterPass;
  int EndWritePos;
  int EndPlayCursor;
  int LoopJumpBufferPos;
  HANDLE_LIST_NODE StreamListNode;
  int WaveSize;
  void* WaveData;
  int* WaveRefCount;
  int CurrentBuffer;
  int ReverbFlag;
  float ReverbParams[12];
  int Volume[8];
  int Pan;
  int Frequency;
  float Position3D[3];
  float Radius3D;
  float Velocity3D[3];
  int PitchRateFlag;
  float PitchRate;
  uint8_t NextVolumeFlag[8];
  uint8_t NextPanFlag, NextFrequencyFlag, NextPositionFlag, NextRadiusFlag, NextVelocityFlag;
  int NextVolume[8];
  int NextPan;
  int NextFrequency;
  float NextPosition[3];
  float NextRadius;
  float NextVelocity[3];
};

struct SOUND_LOAD_PARAMS {
  int KeepOnDeleteAll;
  int Is3D;
  int DataType;
  int PitchFlag;
  float PitchRate;
  int StretchFlag;
  float StretchRate;
  int64_t LoopStartMs, LoopStartSample, LoopEndMs, LoopEndSample;
  int LoopAreaDisabled;
  int SkipFlags;
  int OggBits;
  int VorbisOption;
};

struct SOFTSOUND_RECORD {
  HANDLE_HEADER Header;
  int IsPlayer;
  SOUND_WAVEFORMAT Format;
  int64_t SampleNum;
  void* Data;
  int64_t DataCharge;  // of the decode share
  // Player.
  HANDLE_LIST_NODE PlayerNode;
  int QueuedSamples;
  RINGBUF Ring;
  int PausedByAll;
  int WasPlaying;
  SOUNDBUFFER Buffer;
  int BufferSize;
  int WritePos;
  int EndPos;
  int LastCursor;
  int EndPassed;
  int Lead;
  int Playing;
  // A player fed from outside: asked for exactly the frames the refill writes.
  SOFTSOUNDPLAYER_FEEDER Feeder;
  void* FeederUser;
};

struct MUSIC_RECORD {
  HANDLE_HEADER Header;
  int Playing;
  int State2;
  int Volume;
  void* Data;
  int DataSize;
  void* Segment;
};

// The output format the opening back-end writes and the mixer reads.
struct SOUND_OUTPUT_FORMAT {
  uint16_t wFormatTag;
  uint16_t nChannels;
  uint32_t nSamplesPerSec;
  uint32_t nAvgBytesPerSec;
  uint16_t nBlockAlign;
  uint16_t wBitsPerSample;  // container
  uint16_t cbSize;
  int ValidBits;
  int IsFloat;
};

// Module globals, zero at load; Sound_Startup and Sound_Shutdown reset them.
struct SOUND_SYSTEM {
  int Started;
  int LocksMade;
  int OutputSampleRate;  // requested
  std::atomic<int64_t> PlayedSamples;
  int16_t Bit8To16[256];
  SOUND_LOAD_PARAMS LoadSettings;
  int VolumeCurveMode;
  CRITSECT Lock3D, Lock3DPlay, LockMixer, LockPlay, LockStream;
  HANDLE_LIST_NODE List3DFirst, List3DLast;
  HANDLE_LIST_NODE PlayList3DFirst, PlayList3DLast;
  HANDLE_LIST_NODE PlayListFirst, PlayListLast;
  HANDLE_LIST_NODE StreamListFirst, StreamListLast;
  HANDLE_LIST_NODE DeleteAfterFirst, DeleteAfterLast;
  HANDLE_LIST_NODE SoftPlayerFirst, SoftPlayerLast;
  OBJ_LIST_NODE MixFirst, MixLast;
  // Mixer.
  std::atomic<int> SelfMixing;
  SOUND_OUTPUT_FORMAT OutputFormat;
  void* MixBuffer;
  uint32_t MixCapacity;
  int MixFloat;
  int LimiterActive;
  float LimiterGain;
  int LimiterCounter;
  int LimiterRelease;
  // Beep buffers.
  struct BEEP {
    SOUNDBUFFER Buffer;
    int TablePos, TableLength;
    int16_t* Table;
    int VolumeTimerOn, VolumeTimerStart, StopTimerOn, StopTimerStart;
  } Beep[3];
  int ActiveBeep;  // -1 none
  // The library's MIDI playback through MCI: the device, the repeat flag and the playing flag.
  struct MCI_MIDI {
    uint32_t DeviceId;
    int Replay;
    int Playing;
  } Mci;
  // A running capture of the output: its write-only file (null: none) and the stereo 16-bit
  // samples written after the header's room.
  void* CaptureFile;
  uint32_t CaptureSamples;
};

extern SOUND_SYSTEM SoundSys;

// ---- Back-end (Windows side) -----------------------------------------------------------------------
int SoundWin_InitOutput();
int SoundWin_Terminate();
int SoundWin_IsOutputOpen();
int SoundWin_StartStreamThread();
int SoundWin_StopStreamThread();
int SoundWin_GetPlayedSampleCount(int64_t* position, int64_t* frequency);

// ---- Buffer layer ------------------------------------------------------------------------------------
// With `adopt` (and no source) the buffer takes that block of samples, and its charge, as its own.
int SoundBuffer_Create(SOUNDBUFFER* b, int size, const SOUND_WAVEFORMAT* format, SOUNDBUFFER* source, int is3D,
                      SOUND_WAVEDATA* adopt = nullptr);
int SoundBuffer_Duplicate(SOUNDBUFFER* b, SOUNDBUFFER* source, int is3D);
int SoundBuffer_Terminate(SOUNDBUFFER* b);
int SoundBuffer_IsPlaying(SOUNDBUFFER* b);
int SoundBuffer_Play(SOUNDBUFFER* b, int loop);
int SoundBuffer_Stop(SOUNDBUFFER* b, int mode);
int SoundBuffer_GetPosition(SOUNDBUFFER* b, int* play, int* write);
int SoundBuffer_SetPosition(SOUNDBUFFER* b, int bytePosition);
int SoundBuffer_GetFrequency(SOUNDBUFFER* b, int* hz);
int SoundBuffer_ChangeFrequency(SOUNDBUFFER* b, int hz);
int SoundBuffer_GetPan(SOUNDBUFFER* b, int* pan);
int SoundBuffer_GetChannelVolume(SOUNDBUFFER* b, int channel, int* volume);
int SoundBuffer_ChangePan(SOUNDBUFFER* b, int pan);
int SoundBuffer_SetChannelVolume(SOUNDBUFFER* b, int channel, int volume);
int SoundBuffer_SetVolumeAll(SOUNDBUFFER* b, int volume);
int SoundBuffer_UpdateVolume(SOUNDBUFFER* b);
int SoundBuffer_Lock(SOUNDBUFFER* b, int offset, int size, void** p1, int* s1, void** p2, int* s2);
int SoundBuffer_Unlock(SOUNDBUFFER* b, void* p1, int s1, void* p2, int s2);
int SoundBuffer_Set3DPosition(SOUNDBUFFER* b, const float* v);
int SoundBuffer_Set3DVelocity(SOUNDBUFFER* b, const float* v);
int SoundBuffer_Set3DRadius(SOUNDBUFFER* b, float radius);
int SoundBuffer_Refresh3D(SOUNDBUFFER* b, int force);
SOUND_WAVEDATA* Sound_AllocStreamChunk(int size, int threeAreas);
// A block of `size` bytes of samples, new (w null) or grown or shrunk with what it holds kept,
// charged to the decode share for its new size. Null when it cannot be, w still whole, with
// *shareFull set when the share had no room.
SOUND_WAVEDATA* Sound_ResizeWaveData(SOUND_WAVEDATA* w, int size, bool* shareFull);
void Sound_ReleaseWaveData(SOUND_WAVEDATA* w);
float Sound_PanFactorOf(int pan);

// ---- Mixer ---------------------------------------------------------------------------------------------
int Sound_SetMixingBufferFormat(int accumulatorFloat, uint32_t frames);
void Sound_FreeMixingBuffer();
int SoundBuffer_MixAll(void* left, void* right, uint32_t stride, uint32_t frames);
// Tests: whether the mixer may use the processor's vector instructions (it does where they exist).
void SoundMix_UseVectors(bool use);
// Tests: whether the mixer may use AVX-512 where the processor has it (AVX2 alone otherwise).
void SoundMix_UseWideVectors(bool use);
// The least fraction whose sum with the step rounds to 1 or more (the advance tests the fraction).
double SoundMix_WrapThreshold(double step);

// ---- Shared inside the module -----------------------------------------------------------------------------
SOUND_RECORD* Sound_Resolve(int handle);  // output open and a valid "Sound" handle, else null
CRITSECT* Sound_HandleLock();
CRITSECT* Sound_SoftHandleLock();
void Sound_LockEnter(CRITSECT* cs);
void Sound_LockLeave(CRITSECT* cs);
// With `adopt`, buffer 0 of a normal sound takes that block of samples (see SoundBuffer_Create); on
// failure the caller keeps it.
int Sound_CreateBuffers(const SOUND_WAVEFORMAT* format, int dataSize, int streamFlag, int count, int handle,
                        int sourceHandle, int asyncMarker, SOUND_WAVEDATA* adopt = nullptr);
int Sound_PrepareBuffersForPlay(SOUND_RECORD* s, int topPosition);
void Sound_JoinPlayLists(SOUND_RECORD* s);  // the play list, and a 3D sound the 3D play list
int Sound_ApplyBufferSettings(SOUND_RECORD* s, SOUNDBUFFER* b);
int Sound_LoadFromMemImageBase(const SOUND_LOAD_PARAMS* params, int handle, const void* image, int size,
                               int bufferCount, int bufferOwner, int asyncMarker);
int Sound_ApplyLoadLoopRange(const SOUND_LOAD_PARAMS* params, int handle);
// Sound_AddStreamFile on a file the caller opened (File_StreamOpen), named `path`; the file is the
// call's: a stream that reads it keeps it, otherwise it is closed.
int Sound_AddStreamOpenFile(const SOUND_LOAD_PARAMS* params, uintptr_t file, const char16_t* path, int repeatCount,
                            int handle, int dataType, int bufferOwner, int asyncMarker);
int Sound_PlayStream(int handle, int playType, int topPosition);
int Sound_StopStream(int handle, int mode);
int Sound_SeekStreamBytes(int64_t position, int handle);
int Sound_RefillStream(int handle, int asyncMarker);
int Sound_UpdateStreamPosition(int handle, int cursor, int asyncMarker);
int Sound_ResolveStreamBuffer(int handle, SOUND_RECORD* s, SOUNDBUFFER** buffer, int takeOver);
int Sound_CreateStreamHandle(int handle);
void Sound_ReleaseStreamSources(SOUND_RECORD* s);
void Sound_WaitWhileInactive();
// Logs a text as one line: a text that does not end in a line feed gets one.
int Sound_LogLine(const char16_t* text);
int Sound_PumpMessages();  // one pass of the message pump: 0, or -1 on quit
int Sound_LoadWithPitchAndStretch(int handle, const SOUND_LOAD_PARAMS* params, int softSound, int bufferCount,
                                  int asyncMarker);
int Sound_SoftSoundHandleTerminate(HANDLE_HEADER* h);
int Sound_DeleteAllSoftSounds(int players);
int64_t Sound_MsToSamples(int64_t ms, int64_t rate);
int64_t Sound_SamplesToMs(int64_t samples, int64_t rate);
// Decodes a set-up conversion whole into a block of samples (charged to the decode share, a
// buffer can take it as it is; Sound_ReleaseWaveData lets it go), after measuring what its header
// declares against the bounds of VzSound.h and the share. A sound whose length is not told is
// decoded to its end, charged as it grows. 0 with *wave; -1 when it does not decode; -2 refused,
// the refusal reported (Sound_RefuseLoad); -3 when it holds more than `keptMost` bytes (0 or more
// below the whole-sound bound), nothing held and nothing reported: it is to play as a stream.
int Sound_DecodeWhole(SOUNDCONV* conv, int64_t keptMost, SOUND_WAVEDATA** wave);
// Reports the load under way on this thread as refused, why a sentence without its full stop.
void Sound_RefuseLoad(const char* why);
// Bytes as whole MiB, rounded up, for the refusals.
long long Sound_MiB(int64_t bytes);
// The name a refusal gives for the load under way on this thread (a full path, or a stand-in).
const char16_t* Sound_LoadSourceName();
// Names the loads made inside one call on this thread (null: the caller's name stands); the
// caller's name comes back after it.
class Sound_SourceNameScope {
 public:
  explicit Sound_SourceNameScope(const char16_t* path);
  ~Sound_SourceNameScope();
  Sound_SourceNameScope(const Sound_SourceNameScope&) = delete;
  Sound_SourceNameScope& operator=(const Sound_SourceNameScope&) = delete;

 private:
  std::u16string saved_;
};

}  // namespace VuZor
