// What the conversion front and its decoders share.
#pragma once

#include <cstring>

#include "VzSoundConv.h"

namespace VuZor {

#define SOUNDCONV_MODULE "ZoZedorConvert"
#define SOUNDCONV_WIN_MODULE "ZoZedorConvertWin"

template <class T>
T* SoundConv_Area(SOUNDCONV* c) {
  static_assert(sizeof(T) <= sizeof(c->Area));
  return reinterpret_cast<T*>(c->Area);
}

inline int64_t SoundConv_StreamTell(SOUNDCONV* c) { return c->Stream.Funcs.Tell(c->Stream.Data); }
inline int SoundConv_StreamSeek(SOUNDCONV* c, int64_t offset, int origin) {
  return c->Stream.Funcs.Seek(c->Stream.Data, offset, origin);
}
inline size_t SoundConv_StreamRead(SOUNDCONV* c, void* buffer, size_t size) {
  return c->Stream.Funcs.Read(buffer, 1, size, c->Stream.Data);
}
// The stream's length, the position kept.
int64_t SoundConv_StreamLength(SOUNDCONV* c);

// Sample numbers come from callers and files; beyond any real sound (2^40 samples) they would
// overflow once multiplied by a block size.
inline int64_t SoundConv_SampleInRange(int64_t sample) {
  constexpr int64_t kMaxSample = int64_t(1) << 40;
  return sample < 0 ? 0 : sample > kMaxSample ? kMaxSample : sample;
}

// Bytes of whole blocks of about a second (`perSecond`), held to a bound a file cannot push up; at
// least one block.
int64_t SoundConv_BlockBytes(int64_t perSecond, int blockAlign);
// The decoder's own blocks are charged to the decode share as they are made or grow (`bytes` more,
// or fewer when negative); false, nothing changed and the refusal reported, when the share has no
// room. Given back when the conversion ends.
bool SoundConv_Charge(SOUNDCONV* c, int64_t bytes);

int SoundConv_OggSetup(SOUNDCONV* c);
int SoundConv_OggDecode(SOUNDCONV* c);
int SoundConv_OggSeekSample(SOUNDCONV* c, int64_t sample);
int64_t SoundConv_OggGetDestSize(SOUNDCONV* c);
int SoundConv_OggGetLoopArea(SOUNDCONV* c, int64_t* start, int64_t* end);
int SoundConv_OggTerminate(SOUNDCONV* c);
int SoundConv_OpusSetup(SOUNDCONV* c);
int SoundConv_OpusDecode(SOUNDCONV* c);
int SoundConv_OpusSeekSample(SOUNDCONV* c, int64_t sample);
int64_t SoundConv_OpusGetDestSize(SOUNDCONV* c);
int SoundConv_OpusTerminate(SOUNDCONV* c);

int SoundConv_WinSetup(SOUNDCONV* c, int skipFlags);
int SoundConv_WinDecode(SOUNDCONV* c);
int SoundConv_WinSeekSample(SOUNDCONV* c, int64_t sample);
int64_t SoundConv_WinGetDestSize(SOUNDCONV* c);
int SoundConv_WinTerminate(SOUNDCONV* c);
// 1 when the platform stage reads the stream as MP3 (not as compressed WAV).
int SoundConv_WinIsMP3(SOUNDCONV* c);

struct MP3_FRAME_INFO {
  uint8_t Layer;    // 0 I, 1 II, 2 III
  uint8_t Version;  // 0 MPEG-1, 1 MPEG-2, 2 MPEG 2.5
  uint8_t BitrateIndex;
  uint8_t SampleRateIndex;
  uint8_t Padding;
  uint8_t Channels;
  int32_t SampleRate;
  int32_t Bitrate;  // kbit/s
  int32_t FrameSize;
  int32_t SamplesPerFrame;
};
// 0, -2 without a frame sync, -1 for a field value the standard does not allow.
int SoundConv_ParseMP3FrameHeader(const uint8_t header[4], MP3_FRAME_INFO* info);

}  // namespace VuZor
