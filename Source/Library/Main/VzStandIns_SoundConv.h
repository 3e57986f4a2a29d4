// Stand-in for the sound conversion front until the decoders come: it reaches PCM data of RIFF WAVE
// files (8, 16 or 24-bit integer PCM) and refuses everything else. The decoder issue replaces it.
#pragma once

#include <cstdint>

#include "VzFile.h"

namespace VuZor {

#pragma pack(push, 2)
// The platform's WAVEFORMATEX, 18 bytes.
struct SOUND_WAVEFORMAT {
  uint16_t wFormatTag;
  uint16_t nChannels;
  uint32_t nSamplesPerSec;
  uint32_t nAvgBytesPerSec;
  uint16_t nBlockAlign;
  uint16_t wBitsPerSample;
  uint16_t cbSize;
};
#pragma pack(pop)
static_assert(sizeof(SOUND_WAVEFORMAT) == 18);

// The decoding state of one sound stream, owned by its caller.
struct SOUNDCONV {
  int InitializeFlag;
  int EndFlag;
  STREAM_SOURCE Stream;
  SOUND_WAVEFORMAT Format;
  int64_t DataOffset;    // bytes from the stream start
  int64_t DataSize;      // bytes of PCM, whole blocks
  int64_t Position;      // bytes into the PCM data
  int64_t LoopStart;     // samples, -1 none ("smpl")
  int64_t LoopEnd;       // samples, -1 none
  int64_t LoopStartPos;  // told by the stream layer; not used by plain PCM
};

// 0, or -1 when the stream holds no PCM that this front reads.
int SoundConv_Setup(SOUNDCONV* conv, const STREAM_SOURCE* stream, int skipFlags, int oggBits, int vorbisOption);
int SoundConv_Terminate(SOUNDCONV* conv);
// Decodes everything from the start into a new block (VZ_ALLOC, the caller frees it).
int SoundConv_DecodeAll(SOUNDCONV* conv, void** data, int* size);
// Decodes up to size bytes (whole blocks) at the current position; the bytes written.
int SoundConv_Run(SOUNDCONV* conv, void* dest, int size);
int SoundConv_SeekSample(SOUNDCONV* conv, int64_t sample);
int SoundConv_SetLoopStartPos(SOUNDCONV* conv, int64_t sample);
// The file's own loop: 0 with start and end in samples, -1 when it has none.
int SoundConv_GetLoopArea(SOUNDCONV* conv, int64_t* start, int64_t* end);
int64_t SoundConv_GetDestSize(SOUNDCONV* conv);
int SoundConv_IsEnd(SOUNDCONV* conv);

// Soft-sound resampling and time stretch (their own issue): both refuse with -1.
int Sound_TimeStretchSoftSound(int source, int destination);
int Sound_ResampleSoftSound(int source, int destination);

}  // namespace VuZor
