// The sound conversion front: turns a stream holding a sound file (WAV, Ogg Vorbis, Ogg Opus,
// compressed WAV, MP3) into PCM, block by block or whole.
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

// 3: compressed WAV and MP3 through the platform's audio decoders; 4 (MP3 decoded whole through a
// decoding graph) does not exist here; 5: the media framework's source reader.
enum SOUNDCONV_KIND { SOUNDCONV_WAV = 0, SOUNDCONV_OGG = 1, SOUNDCONV_OPUS = 2, SOUNDCONV_WIN = 3, SOUNDCONV_MF = 5 };

// The platform stage's start and end, once each per run of the library: -1 when it is started
// already (not started, for the end), else 0. The platform's converters need no loading: each is
// opened with the first file that needs it.
int SoundConv_InitPlatform();
int SoundConv_TermPlatform();

// Skip flags of SoundConv_Setup: a set bit leaves that decoder out.
enum {
  SOUNDCONV_SKIP_WAV = 1,
  SOUNDCONV_SKIP_OGG = 2,
  SOUNDCONV_SKIP_OPUS = 4,
  SOUNDCONV_SKIP_ACM = 8,
  SOUNDCONV_SKIP_MP3 = 16,
  SOUNDCONV_SKIP_MP3GRAPH = 32,
  SOUNDCONV_SKIP_MF = 64,
};

// The decoding state of one sound stream, owned by its caller; used by one thread at a time.
struct SOUNDCONV {
  int InitializeFlag;
  int EndFlag;
  int Kind;
  STREAM_SOURCE Stream;
  int64_t FormatChunkPos;
  int64_t FormatChunkSize;
  int64_t DataStart;
  int64_t DataSize;
  SOUND_WAVEFORMAT Format;  // the PCM handed out
  alignas(8) unsigned char Area[1024];  // per-decoder state
  uint8_t* OutBuffer;
  int64_t OutBufferSize;
  int64_t Pending;
  int64_t ReadOffset;
  int64_t OutPosition;
  int64_t LoopStartPos;  // bytes
  int OggBits;
  int VorbisOption;
  int64_t Charge;  // what the decoder's own blocks hold of the decode share
};

// 0, or -1 when no decoder takes the stream (nothing stays allocated).
int SoundConv_Setup(SOUNDCONV* conv, const STREAM_SOURCE* stream, int skipFlags, int oggBits, int vorbisOption);
int SoundConv_Terminate(SOUNDCONV* conv);
// Decodes everything from the start into a new block (VZ_ALLOC, the caller frees it); the format is conv->Format.
int SoundConv_DecodeAll(SOUNDCONV* conv, void** data, int* size);
// Where a whole decoding writes: Room(user, bytes) makes the block at least `bytes` long, what was
// written kept, and returns its start; null stops the decoding.
struct SOUNDCONV_SINK {
  uint8_t* (*Room)(void* user, int64_t bytes);
  void* User;
};
// Decodes everything from the start into the sink, at most `most` bytes: the length the file
// declares is asked for at once; a sound whose length is not told (0 declared: a stream written
// without it) is decoded to its end in a block that grows. 0 with the bytes in *size; -1 when the
// decoding failed or a pending end stopped it; -2 when the sink gave no room; -3 when the sound
// holds more than `most` bytes (nothing more is decoded).
int SoundConv_DecodeAllInto(SOUNDCONV* conv, const SOUNDCONV_SINK& sink, int64_t most, int64_t* size);
// Hands out up to size bytes of PCM at the output position; the bytes written.
int SoundConv_Run(SOUNDCONV* conv, void* dest, int size);
int SoundConv_SeekSample(SOUNDCONV* conv, int64_t sample);
int SoundConv_SetLoopStartPos(SOUNDCONV* conv, int64_t sample);
// The file's own loop: 0 with start and end in samples, -1 when it has none.
int SoundConv_GetLoopArea(SOUNDCONV* conv, int64_t* start, int64_t* end);
int SoundConv_GetFormat(SOUNDCONV* conv, SOUND_WAVEFORMAT* format);
int64_t SoundConv_GetDestSize(SOUNDCONV* conv);
int SoundConv_IsEnd(SOUNDCONV* conv);

// Soft-sound resampling (changes the pitch) and time stretch (keeps it).
int Sound_TimeStretchSoftSound(int source, int destination);
int Sound_ResampleSoftSound(int source, int destination);

}  // namespace VuZor
