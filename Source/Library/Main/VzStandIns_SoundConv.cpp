/*
 * Reads integer PCM out of a RIFF WAVE stream without converting it. SoundConv_Setup walks the
 * chunks, checks the format and records where the samples lie; SoundConv_Run then copies whole
 * blocks from there, and SoundConv_SeekSample moves the position it reads from. InitializeFlag is
 * set only at the end of a successful setup, and reading, seeking and the size and loop queries
 * refuse or answer 0 without it. The stream is neither opened nor closed here, so it must stay
 * usable as long as the state does.
 */
#include "VzStandIns_SoundConv.h"

#include <cstdio>
#include <cstring>

#include "VzMemory.h"

namespace VuZor {

namespace {

const char kModule[] = "VzStandIns_SoundConv";

bool ReadExact(SOUNDCONV* c, void* buffer, size_t size) {
  // With an item size of 1 the read count is in bytes, so a short read gives false.
  return c->Stream.Funcs.Read(buffer, 1, size, c->Stream.Data) == size;
}

// The top byte is widened before its shift, since 0x80 << 24 does not fit a signed int.
uint32_t Le32(const unsigned char* p) { return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24; }

}  // namespace

int SoundConv_Setup(SOUNDCONV* c, const STREAM_SOURCE* stream, int, int, int) {
  std::memset(c, 0, sizeof(*c));
  c->Stream = *stream;
  c->LoopStart = c->LoopEnd = c->LoopStartPos = -1;
  auto& f = c->Stream.Funcs;
  void* s = c->Stream.Data;
  f.Seek(s, 0, SEEK_END);
  int64_t total = f.Tell(s);
  f.Seek(s, 0, SEEK_SET);
  unsigned char head[12];
  if (total < 12 || !ReadExact(c, head, 12) || std::memcmp(head, "RIFF", 4) != 0 || std::memcmp(head + 8, "WAVE", 4) != 0)
    return -1;
  bool haveFormat = false;
  int64_t at = 12;
  while (at + 8 <= total) {
    unsigned char chunk[8];
    f.Seek(s, at, SEEK_SET);
    if (!ReadExact(c, chunk, 8)) return -1;
    // Held in 64 bits, so adding a chunk size near 4 GiB to an offset cannot wrap.
    int64_t size = Le32(chunk + 4);
    int64_t body = at + 8;
    int64_t avail = total - body;
    if (std::memcmp(chunk, "fmt ", 4) == 0) {
      if (size < 16 || size > avail) return -1;
      unsigned char fmt[16];
      if (!ReadExact(c, fmt, 16)) return -1;
      c->Format.wFormatTag = static_cast<uint16_t>(fmt[0] | fmt[1] << 8);
      c->Format.nChannels = static_cast<uint16_t>(fmt[2] | fmt[3] << 8);
      c->Format.nSamplesPerSec = Le32(fmt + 4);
      c->Format.nAvgBytesPerSec = Le32(fmt + 8);
      c->Format.nBlockAlign = static_cast<uint16_t>(fmt[12] | fmt[13] << 8);
      c->Format.wBitsPerSample = static_cast<uint16_t>(fmt[14] | fmt[15] << 8);
      c->Format.cbSize = 0;
      haveFormat = true;
    } else if (std::memcmp(chunk, "data", 4) == 0) {
      c->DataOffset = body;
      c->DataSize = size > avail ? avail : size;  // a cut file plays what it holds
    } else if (std::memcmp(chunk, "smpl", 4) == 0 && size >= 36 + 24 && size <= avail) {
      unsigned char smpl[60];
      if (!ReadExact(c, smpl, 60)) return -1;
      if (Le32(smpl + 28) > 0) {  // the first loop's start and end (end inclusive)
        c->LoopStart = Le32(smpl + 36 + 8);
        // The stored end is the last sample played; adding 1 makes it exclusive, so a loop over
        // samples 0 to 99 becomes 0 and 100.
        c->LoopEnd = static_cast<int64_t>(Le32(smpl + 36 + 12)) + 1;
      }
    }
    // RIFF pads odd chunks to an even length: a body at 20 with size 5 puts the next header at 26.
    at = body + size + (size & 1);
  }
  const SOUND_WAVEFORMAT& w = c->Format;
  // A data body starts at byte 20 or later, so an offset of 0 means that no data chunk was found.
  if (!haveFormat || c->DataOffset == 0 || w.wFormatTag != 1 || w.nChannels == 0 || w.nSamplesPerSec == 0 ||
      (w.wBitsPerSample != 8 && w.wBitsPerSample != 16 && w.wBitsPerSample != 24) ||
      w.nBlockAlign != w.nChannels * w.wBitsPerSample / 8)
    return -1;
  // Computed again from the checked fields instead of taking the file's value: 44100 Hz with
  // 4-byte blocks gives 176400.
  c->Format.nAvgBytesPerSec = w.nSamplesPerSec * w.nBlockAlign;
  // Drops a partial last block: 1003 bytes of 4-byte blocks become 1000.
  c->DataSize -= c->DataSize % w.nBlockAlign;
  // Byte counts are later passed as int, so the data must fit one with some room left.
  if (c->DataSize > 0x7FFFFFFF - 64) return -1;
  int64_t samples = c->DataSize / w.nBlockAlign;
  // A loop that is empty, reversed or past the data is dropped, and the sound still loads without
  // it.
  if (c->LoopStart >= 0 && !(c->LoopStart < c->LoopEnd && c->LoopEnd <= samples)) c->LoopStart = c->LoopEnd = -1;
  f.Seek(s, c->DataOffset, SEEK_SET);
  c->InitializeFlag = 1;
  return 0;
}

int SoundConv_Terminate(SOUNDCONV* c) {
  c->InitializeFlag = 0;
  return 0;
}

int SoundConv_Run(SOUNDCONV* c, void* dest, int size) {
  if (!c->InitializeFlag || size <= 0) return 0;
  int64_t left = c->DataSize - c->Position;
  int64_t n = size < left ? size : left;
  n -= n % c->Format.nBlockAlign;
  if (n <= 0) {
    c->EndFlag = 1;
    return 0;
  }
  // Seeks before every read, so Position alone decides what comes next, even if the stream was
  // moved in between.
  c->Stream.Funcs.Seek(c->Stream.Data, c->DataOffset + c->Position, SEEK_SET);
  int64_t got = static_cast<int64_t>(c->Stream.Funcs.Read(dest, 1, static_cast<size_t>(n), c->Stream.Data));
  // After a short read only the whole blocks count; the next call reads the rest of a split block
  // again.
  got -= got % c->Format.nBlockAlign;
  if (got <= 0) {
    c->EndFlag = 1;
    return 0;
  }
  c->Position += got;
  if (c->Position >= c->DataSize) c->EndFlag = 1;
  return static_cast<int>(got);
}

int SoundConv_DecodeAll(SOUNDCONV* c, void** data, int* size) {
  if (!c->InitializeFlag) return -1;
  // The spare 16 bytes also keep the request above zero when the data is empty.
  void* block = VZ_ALLOC(kModule, static_cast<size_t>(c->DataSize) + 16);
  if (!block) return -1;
  // Rewinds first, so the result does not depend on earlier reads; afterwards the position stands
  // after the bytes read.
  SoundConv_SeekSample(c, 0);
  int got = SoundConv_Run(c, block, static_cast<int>(c->DataSize));
  *data = block;
  *size = got;
  return 0;
}

int SoundConv_SeekSample(SOUNDCONV* c, int64_t sample) {
  if (!c->InitializeFlag) return -1;
  // A sample here spans all channels: in 16-bit stereo, sample 100 is byte 400. Positions outside
  // the data are clamped to its start or end.
  int64_t pos = sample * c->Format.nBlockAlign;
  if (pos < 0) pos = 0;
  if (pos > c->DataSize) pos = c->DataSize;
  c->Position = pos;
  // Seeking back before the end clears the flag again.
  c->EndFlag = pos >= c->DataSize;
  return 0;
}

int SoundConv_SetLoopStartPos(SOUNDCONV* c, int64_t sample) {
  c->LoopStartPos = sample;
  return 0;
}

int SoundConv_GetLoopArea(SOUNDCONV* c, int64_t* start, int64_t* end) {
  // Setup resets both loop fields together, so testing the start is enough.
  if (!c->InitializeFlag || c->LoopStart < 0) return -1;
  *start = c->LoopStart;
  *end = c->LoopEnd;
  return 0;
}

int64_t SoundConv_GetDestSize(SOUNDCONV* c) { return c->InitializeFlag ? c->DataSize : 0; }

int SoundConv_IsEnd(SOUNDCONV* c) { return c->EndFlag; }

int Sound_TimeStretchSoftSound(int, int) { return -1; }
int Sound_ResampleSoftSound(int, int) { return -1; }

}  // namespace VuZor
