// The platform's media reader, in place of the system's source reader and its media decoders: the
// first video stream of a movie file decoded frame by frame into planar IYUV, and the first audio
// stream of a file read through the caller's callbacks decoded sample by sample into PCM.
#pragma once

#include <cstddef>
#include <cstdint>

#include "vzplat/AudioDecoder.h"

struct VZPLAT_MEDIA_READER;

// The largest movie picture the player decodes, whichever decoder plays it: 4096 pixels a side and
// 4096 x 2304 in all. Every 4K movie (3840 x 2160, 4096 x 2160) passes with its coded rows of blocks;
// a 4096 x 4096 square, which no movie format has, would hold twice that for its frames and a decoder's
// stock of them. A file that declares more is refused before a frame is made.
constexpr uint32_t VZPLAT_MOVIE_MAX_SIDE = 4096;
constexpr uint64_t VZPLAT_MOVIE_MAX_PIXELS = uint64_t{4096} * 2304;
inline bool VzPlat_MovieSizeAllowed(uint64_t width, uint64_t height) {
  return width <= VZPLAT_MOVIE_MAX_SIDE && height <= VZPLAT_MOVIE_MAX_SIDE &&
         width * height <= VZPLAT_MOVIE_MAX_PIXELS;
}

struct VZPLAT_MEDIA_INFO {
  uint32_t width, height;
  uint32_t rateNum, rateDen;      // frames a second as a fraction; 0/1 when the file names none
  uint32_t aspectNum, aspectDen;  // pixel aspect ratio, 1/1 when unknown
  int64_t duration;               // 100 ns units
  // The most the reader and its decoder hold for the pictures while it is open: the frames a decoder
  // keeps for reference and in its threads, the one handed out and the reader's copies.
  int64_t heldBytes;
};

enum { VZPLAT_MEDIA_END_OF_STREAM = 2 };

// Opens a movie file (a Windows-style path in UTF-8, either separator); null when it holds no video
// stream that can be decoded. The file is read alone: one that names other files to be read (a
// playlist, a list of files, a reference) does not open. A video stream whose declared picture is past
// the movie bound is not decoded at all; `refused` (when given) then gets that width and height, else
// 0 x 0. A pending end of the process stops the reading.
VZPLAT_MEDIA_READER* VzPlat_MediaReaderOpen(const char* path, uint32_t refused[2] = nullptr);
void VzPlat_MediaReaderInfo(const VZPLAT_MEDIA_READER* reader, VZPLAT_MEDIA_INFO* info);
// The next frame: its time stamp in 100 ns units from the stream's start and its IYUV picture (the
// Y plane with rows of the width rounded up to 2, the height rounded up to 2 rows, then the U and
// the V plane of width / 2 by height / 2; or, for a frame decoded straight into it, the same with the
// Y pitch the width rounded up to 16, the height to 32 rows, the U and V pitch width / 2 rounded up to
// 8 and their rows height / 2 rounded up to 16), valid until the next call. At the end of the stream flags
// holds VZPLAT_MEDIA_END_OF_STREAM and there is no picture. 0, or -1 on a reading error.
int VzPlat_MediaReaderReadSample(VZPLAT_MEDIA_READER* reader, uint32_t* flags, int64_t* time, const uint8_t** data,
                                 size_t* length);
// Asked, on any of the decoder's threads, for `bytes` more than the reader was granted so far (at
// open VZPLAT_MEDIA_INFO's heldBytes) when the decoder is to make frames of `width` x `height` that
// would make it hold more: true when the caller has taken them for the pictures. Without an answer,
// or with false, such a frame is not made and the reading ends as on an error; so is a frame past
// the movie bound. Set before the first sample is read.
typedef bool (*VZPLAT_MEDIA_GROW)(void* user, int64_t bytes, uint32_t width, uint32_t height);
void VzPlat_MediaReaderSetGrow(VZPLAT_MEDIA_READER* reader, VZPLAT_MEDIA_GROW grow, void* user);
// The frame size the reading ended at when its frames grew past what was granted or past the movie
// bound, and the bytes they would have held in all: true when it did.
bool VzPlat_MediaReaderGrowRefused(VZPLAT_MEDIA_READER* reader, uint32_t* width, uint32_t* height, int64_t* bytes);
// Moves to the key frame at or before a time in 100 ns units; the next samples follow from there.
int VzPlat_MediaReaderSetPosition(VZPLAT_MEDIA_READER* reader, int64_t time);
void VzPlat_MediaReaderClose(VZPLAT_MEDIA_READER* reader);

// The first audio stream of the data behind the callbacks, decoded sample by sample into
// interleaved PCM, in place of the system's source reader for sound.
struct VZPLAT_SOUND_READER;
struct VZPLAT_SOUND_FORMAT {
  int channels;  // 1 or 2 (more are mixed down)
  int rate;
  int bits;  // 16, or 24 for integer sources wider than 16 bits
};
// VZPLAT_SOUND_ALLOWED takes the sound files of the allow-list only: MP4/M4A with AAC or ALAC, ASF
// with WMA (1, 2, Pro, Lossless), FLAC. VZPLAT_SOUND_ANY takes the sound of any file the media
// reader reads (movies).
enum { VZPLAT_SOUND_ALLOWED = 0, VZPLAT_SOUND_ANY = 1 };
// Opens the data from its start and decodes its first frame; null when it holds no audio stream
// that decodes, or names other files to be read. The callbacks must outlive the reader; a read that returns nothing is the end of
// the data unless io->failed says it failed.
VZPLAT_SOUND_READER* VzPlat_SoundReaderOpen(const VZPLAT_AUDIO_IO* io, int formats);
void VzPlat_SoundReaderFormat(const VZPLAT_SOUND_READER* reader, VZPLAT_SOUND_FORMAT* format);
int64_t VzPlat_SoundReaderDuration(const VZPLAT_SOUND_READER* reader);  // 100 ns units, 0 when unknown
// The next sample: its start in 100 ns units from the stream's start (rounded up) and its PCM,
// valid until the next call. At the end flags holds VZPLAT_MEDIA_END_OF_STREAM and there is no
// PCM. 0, or -1 when reading failed (the reader is then to be rebuilt).
int VzPlat_SoundReaderReadSample(VZPLAT_SOUND_READER* reader, uint32_t* flags, int64_t* time, const uint8_t** data,
                                 size_t* length);
// Moves to the sample at or before a time in 100 ns units; the next samples follow from there.
int VzPlat_SoundReaderSetPosition(VZPLAT_SOUND_READER* reader, int64_t time);
void VzPlat_SoundReaderClose(VZPLAT_SOUND_READER* reader);
