// The platform's media reader, in place of the system's source reader and its media decoders: the
// first video stream of a movie file decoded frame by frame into planar IYUV, and the first audio
// stream of a file read through the caller's callbacks decoded into 16-bit PCM.
#pragma once

#include <cstddef>
#include <cstdint>

#include "vzplat/AudioDecoder.h"

struct VZPLAT_MEDIA_READER;

struct VZPLAT_MEDIA_INFO {
  uint32_t width, height;
  uint32_t rateNum, rateDen;      // frames a second as a fraction; 0/1 when the file names none
  uint32_t aspectNum, aspectDen;  // pixel aspect ratio, 1/1 when unknown
  int64_t duration;               // 100 ns units
};

enum { VZPLAT_MEDIA_END_OF_STREAM = 2 };

// Opens a movie file (a Windows-style path in UTF-8, either separator); null when it holds no video
// stream that can be decoded.
VZPLAT_MEDIA_READER* VzPlat_MediaReaderOpen(const char* path);
void VzPlat_MediaReaderInfo(const VZPLAT_MEDIA_READER* reader, VZPLAT_MEDIA_INFO* info);
// The next frame: its time stamp in 100 ns units from the stream's start and its IYUV picture (the
// Y plane with rows of the width rounded up to 2, the height rounded up to 2 rows, then the U and
// the V plane of width / 2 by height / 2), valid until the next call. At the end of the stream flags
// holds VZPLAT_MEDIA_END_OF_STREAM and there is no picture. 0, or -1 on a reading error.
int VzPlat_MediaReaderReadSample(VZPLAT_MEDIA_READER* reader, uint32_t* flags, int64_t* time, const uint8_t** data,
                                 size_t* length);
// Moves to the key frame at or before a time in 100 ns units; the next samples follow from there.
int VzPlat_MediaReaderSetPosition(VZPLAT_MEDIA_READER* reader, int64_t time);
void VzPlat_MediaReaderClose(VZPLAT_MEDIA_READER* reader);

struct VZPLAT_MEDIA_AUDIO;
// The first audio stream of the data behind the callbacks, at its own rate, at most 2 channels;
// null when there is none that can be decoded. The callbacks must outlive the decoder.
VZPLAT_MEDIA_AUDIO* VzPlat_OpenMediaAudio(const VZPLAT_AUDIO_IO* io, VZPLAT_AUDIO_INFO* info);
// Up to frames frames; the frames decoded, 0 at the end or on an error.
int64_t VzPlat_ReadMediaAudio(VZPLAT_MEDIA_AUDIO* audio, int16_t* pcm, int64_t frames);
// To the given frame from the start: 0, or -1.
int VzPlat_SeekMediaAudio(VZPLAT_MEDIA_AUDIO* audio, int64_t frame);
void VzPlat_CloseMediaAudio(VZPLAT_MEDIA_AUDIO* audio);
