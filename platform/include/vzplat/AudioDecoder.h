// The platform's compressed-audio decoders: what the system's audio compression service converts
// for games (RIFF WAVE files with compressed samples, and MPEG audio frames), read through the
// caller's callbacks and delivered as interleaved 16-bit signed PCM.
#pragma once

#include <cstddef>
#include <cstdint>

struct VZPLAT_AUDIO_IO {
  void* user;
  size_t (*read)(void* user, void* buffer, size_t bytes);   // the bytes read; 0 at the end
  int64_t (*seek)(void* user, int64_t offset, int origin);  // origin as fseek's; the new position, or -1
  int64_t (*tell)(void* user);
  int64_t (*length)(void* user);
  int (*failed)(void* user);  // after a read of nothing: non-zero when it failed (null: the end)
};

struct VZPLAT_AUDIO_INFO {
  int channels;
  int rate;
  int64_t frames;
};

struct VZPLAT_AUDIO_DECODER;

// A RIFF WAVE file whose samples the platform converts, opened from the stream's start; null when
// the data is no such file. The callbacks and their user data must outlive the decoder.
VZPLAT_AUDIO_DECODER* VzPlat_OpenWaveDecoder(const VZPLAT_AUDIO_IO* io, VZPLAT_AUDIO_INFO* info);
// MPEG audio frames from the stream's start, decoded at the given rate and channel count (1 or 2),
// every frame and none trimmed; null when the decoder cannot start.
VZPLAT_AUDIO_DECODER* VzPlat_OpenMpegDecoder(const VZPLAT_AUDIO_IO* io, int rate, int channels);
// Up to frames frames; the frames decoded, 0 at the end of the data or on an error.
int64_t VzPlat_ReadAudio(VZPLAT_AUDIO_DECODER* decoder, int16_t* pcm, int64_t frames);
// To the given frame from the start: 0, or -1.
int VzPlat_SeekAudio(VZPLAT_AUDIO_DECODER* decoder, int64_t frame);
void VzPlat_CloseAudioDecoder(VZPLAT_AUDIO_DECODER* decoder);
