// The sound module: sound handles, loading, playback, streams, soft sounds and the per-tick steps.
// Volumes are hundredths of a decibel (0 full, -10000 silent); pan -10000 left to 10000 right;
// positions are bytes of PCM data, samples or milliseconds.
#pragma once

#include "VzFileHold.h"

#include <cstdint>

namespace VuZor {

struct SOUND_LOAD_PARAMS;

// ---- Start and end, handles ---------------------------------------------------------------------
int Sound_Startup();
int Sound_Shutdown();
// Ends a running capture of the output into a WAV file: its header written over the file's start,
// the file closed. Nothing here starts one. 0.
int Sound_FinishCapture();
int Sound_DeleteAll();
int Sound_IsStarted();
int Sound_AllocSoundHandle(int is3D, int keepOnDeleteAll, int asyncMarker);

// ---- Loading -------------------------------------------------------------------------------------
void Sound_FillLoadParams(SOUND_LOAD_PARAMS* params);
int Sound_SetLoadDataType(int type);
int Sound_GetLoadDataType();
int Sound_SetLoadLoopAreaDisabled(int flag);
int Sound_LoadSoundFile(const SOUND_LOAD_PARAMS* params, const char16_t* path, int bufferCount, int bufferOwner,
                        int asyncFlag, int asyncMarker);
int Sound_LoadFromMemImage(const void* image, int size, int bufferCount, int bufferOwner);
int Sound_LoadFromMemImageParams(const SOUND_LOAD_PARAMS* params, int createHandle, int handle, const void* image,
                                 int size, int bufferCount, int bufferOwner, int asyncFlag, int asyncMarker);
// What Sound_LoadFromMemImage makes of a file's image, read from the file itself (opened once,
// read in pieces, never whole); a stream keeps the file open and reads it as it plays. No loop text
// is looked for. A handle, or -1.
int Sound_LoadFromFile(const char16_t* path, int bufferCount, int bufferOwner);
int Sound_LoadBackgroundTrack(const char* path);  // path in the char format
int Sound_LoadBackgroundTrackW(const char16_t* path);
int Sound_CloneHandle(int handle, int bufferCount);
int Sound_ReadLoopText(const char16_t* path, int64_t* start, int64_t* end);
// The file read whole into `file` (FileHold: measured, charged to the decode share while held, read
// in pieces); past `most` bytes a shorter `most` keeps the file's start, the bound refuses it. -1,
// the refusal said, when it could not be.
int Sound_LoadWholeFile(const char16_t* path, FileHold* file, int logOpenErrors, int64_t most = FileHold_MaxBytes);

// What one sound decoded whole into memory may be. A real sound effect is seconds long: 180 s (the
// longest a load keeps decoded) of 48 kHz stereo is 33 MiB at 16 bits and 49 MiB at 24, and a
// few seconds of 7.1 at 96 kHz a handful. A file that declares more (a 100 KB file can declare
// half a gigabyte of 7.1 silence at 192 kHz) is refused before it is decoded; what is decoded
// counts against the decode share (VzDecodeShare.h) while it is held.
constexpr int Sound_WholeMaxChannels = 8;
constexpr int Sound_WholeMaxRate = 192000;
constexpr int64_t Sound_WholeMaxBytes = int64_t{64} << 20;
// The file the next memory-image loads on this thread come from (a full path), named when one is
// refused; null: none, and a refusal names "(a sound in memory)".
void Sound_SetLoadSourceName(const char16_t* path);
int Sound_BuildWavImage(void** image, int* size, const void* waveFormat, int formatSize, const void* data,
                        int dataSize);

// ---- Playback control ----------------------------------------------------------------------------
int Sound_Play(int handle, int playType, int topPosition);
int Sound_Stop(int handle, int stopMode);
int Sound_IsPlaying(int handle);
int Sound_SetVolume255(int volume, int handle);
int Sound_SetVolume10000(int volume, int handle);
int Sound_GetChannelVolume10000(int channel, int handle);
int Sound_SetVolumeCurveMode(int mode);
int Sound_SetPan(int pan, int handle);
int Sound_GetPan(int handle);
// The playback frequency of every buffer of a sound (-1 or 0: its own), at most
// SOUND_MAX_FREQUENCY (higher values play at it); -1 for a bad handle.
constexpr int SOUND_MAX_FREQUENCY = 200000;
int Sound_SetFrequency(int frequency, int handle);
int Sound_GetFrequency(int handle);
int Sound_SetPositionBytes(int64_t position, int handle);
int Sound_SeekToTime(int64_t ms, int handle);
int64_t Sound_GetPositionBytes(int handle);
int64_t Sound_QueryPlayTime(int handle);
int64_t Sound_GetLengthSamples(int handle);
int64_t Sound_QueryLength(int handle);
int Sound_SetLoopPointBySample(int64_t sample, int handle);
int Sound_SetLoopPointByTime(int64_t ms, int handle);
int Sound_SetLoopStartBySample(int64_t sample, int handle);
int Sound_SetLoopStartByTime(int64_t ms, int handle);
int Sound_SetLoopRangeBySample(int64_t start, int64_t end, int handle);
int Sound_SetLoopRangeByTime(int64_t startMs, int64_t endMs, int handle);
int Sound_PauseResumeAll(int pause);
int Sound_StopSystemBgm();
// The window procedure's MCI notification: the library's MCI MIDI playback plays its device again
// from the start when it repeats, else closes it. Nothing here opens one. 0.
int SoundWin_MidiNotify();
// The volume entry of the 0..255 scale in hundredths of a decibel, under the current curve mode.
int Sound_Volume255ToCentibels(int volume);

// Per-tick steps.
int Sound_ProcessStreams();
int Sound_ProcessBufferCallbacks();
int Sound_RemoveStoppedFromPlayList();
int Sound_ReleaseFinishedOneShots();
int Sound_ProcessAllMusic();

// ---- Streams ---------------------------------------------------------------------------------------
// Adds a source to a stream sound (repeat count 0 plays it once); at most three per sound.
int Sound_AddStreamFile(const SOUND_LOAD_PARAMS* params, const char16_t* path, int repeatCount, int handle,
                        int dataType, int bufferOwner, int asyncMarker);
int Sound_AddStreamMemImage(const SOUND_LOAD_PARAMS* params, const void* image, int size, int repeatCount, int handle,
                            int dataType, int bufferOwner, int asyncMarker);
int Sound_StartStream(int handle, int asyncMarker);
int Sound_IsStreamPlaying(int handle);
int64_t Sound_GetStreamPositionBytes(int handle);
int64_t Sound_GetStreamPlayTime(int handle);

// ---- Soft sounds -------------------------------------------------------------------------------------
int Sound_MakeSoftSoundWave(int channels, int bits, int rate, int64_t sampleCount, int isFloat);
// A waveform (isPlayer 0) or a player (1); with a format source (0 or more) its channels, bits,
// rate and float flag are that waveform's. -1 on failure, with nothing left behind.
int Sound_MakeSoftSound(int isPlayer, int channels, int bits, int rate, int64_t sampleCount, int isFloat,
                        int formatSource, int asyncFlag);
int Sound_SetupSoftSound(int handle, int isPlayer, int channels, int bits, int rate, int64_t sampleCount, int isFloat,
                         int formatSource);
int Sound_CreateSoftSoundPlayer(int handle, int isPlayer, int channels, int bits, int rate, int isFloat,
                                int64_t sampleCount);
int Sound_LoadSoftSoundFile(const SOUND_LOAD_PARAMS* params, const char16_t* path, const void* image, int size,
                            int asyncFlag);
int Sound_DecodeIntoSoftSound(const SOUND_LOAD_PARAMS* params, int handle, const char16_t* path, const void* image,
                              int size);
// Feeding a player: PCM of its own format queued behind what waits, played from its buffer while
// started; done once everything queued has been heard.
int Sound_AddSoftSoundPlayerData(int handle, const void* data, int64_t sampleCount);
int Sound_StartSoftSoundPlayer(int handle);
int Sound_StopSoftSoundPlayer(int handle);
int Sound_IsSoftSoundPlayerDone(int handle);
int Sound_DeleteSoftSoundPlayer(int handle);
int Sound_DeleteSoftSound(int handle);
int Sound_GetSoftSoundFormat(int handle, int* channels, int* bits, int* rate, int* isFloat);
int64_t Sound_GetSoftSoundLength(int handle);
void* Sound_GetSoftSoundData(int handle);
int Sound_ConvertFloatToInt(int source, int destination);
int Sound_ConvertIntToFloat(int source, int destination);
int Sound_CopySoftSound(int source, int destination);
int Sound_RefillSoftSoundPlayers();
int Sound_PauseResumeSoftPlayers(int pause);
// Soft-sound players whose sound is made while it plays: the refill asks the feeder for exactly the
// frames it writes (interleaved, in the player's format), on the thread that refills. Mixed, paused
// and stopped like every other buffer. rate <= 0 takes the output's rate.
typedef void (*SOFTSOUNDPLAYER_FEEDER)(void* user, void* frames, int count);
int Sound_MakeFedSoftSoundPlayer(int channels, int bits, int rate, SOFTSOUNDPLAYER_FEEDER feeder, void* user);
int Sound_SetSoftSoundPlayerVolume255(int volume, int handle);
// The output's sample rate in Hz (0 when the output is not open).
int Sound_GetOutputSampleRate();

// ---- Output (the back-end) -----------------------------------------------------------------------------
int Sound_RestartOutputOnDeviceChange();
// One pass of the sound stream thread's work (the per-tick steps under their locks). Drivers of the
// null output (tests, tools) run it between pulls as the thread would every 10 ms.
int Sound_RunStreamPass();

}  // namespace VuZor
