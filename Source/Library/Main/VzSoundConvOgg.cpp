// Ogg Vorbis and Ogg Opus behind the conversion front, read through the caller's stream.
#include <opusfile.h>
#include <vorbis/vorbisfile.h>

#include <cmath>
#include <cstdint>
#include <cstdio>

#include "VzChar.h"
#include "VzDecodeShare.h"
#include "VzMemory.h"
#include "VzSoundConvInternal.h"

namespace VuZor {

namespace {

const char kModule[] = "ZoDezEVidAri";

struct OGG_AREA {
  int OpenFlag;
  OggVorbis_File* File;  // its own block: the library's record is larger than the area
  int SampleWidth;
  int64_t LoopStart;
  int64_t LoopEnd;
  // Set once the decoder has failed. A stream whose codebooks the decoder could not build must not
  // be decoded again: the library's second attempt divides by the dimension of a book it left
  // zeroed (libvorbis 1.3.7).
  int Broken;
};

struct OPUS_AREA {
  int OpenFlag;
  OggOpusFile* File;
  int BlockAlign;
};

STREAM_SOURCE* Source(void* data) { return static_cast<STREAM_SOURCE*>(data); }

size_t SoundConv_OggRead(void* buffer, size_t size, size_t count, void* data) {
  if (!data) return 0;
  return Source(data)->Funcs.Read(buffer, size, count, Source(data)->Data);
}

int SoundConv_OggSeek(void* data, ogg_int64_t offset, int origin) {
  if (!data) return -1;
  return Source(data)->Funcs.Seek(Source(data)->Data, offset, origin);
}

long SoundConv_OggTell(void* data) {
  if (!data) return -1;
  return static_cast<long>(Source(data)->Funcs.Tell(Source(data)->Data));
}

int SoundConv_OggClose(void*) { return 0; }  // the stream is the caller's

int SoundConv_OpusRead(void* data, unsigned char* buffer, int bytes) {
  if (!data) return -1;
  return static_cast<int>(Source(data)->Funcs.Read(buffer, 1, static_cast<size_t>(bytes), Source(data)->Data));
}

int SoundConv_OpusSeek(void* data, opus_int64 offset, int origin) { return SoundConv_OggSeek(data, offset, origin); }

opus_int64 SoundConv_OpusTell(void* data) {
  if (!data) return -1;
  return Source(data)->Funcs.Tell(Source(data)->Data);
}

const ov_callbacks kVorbisCallbacks = {SoundConv_OggRead, SoundConv_OggSeek, SoundConv_OggClose, SoundConv_OggTell};
const OpusFileCallbacks kOpusCallbacks = {SoundConv_OpusRead, SoundConv_OpusSeek, SoundConv_OpusTell, SoundConv_OggClose};

void ReadLoopComments(OGG_AREA* a, vorbis_comment* comments, int64_t total) {
  int64_t start = -1, length = -1;
  for (int i = 0; comments && i < comments->comments; ++i) {
    const char* text = comments->user_comments[i];
    if (!text) continue;
    if (Char_StrNCmp(CHAR_CODE_FORMAT_ASCII, text, "LOOPSTART=", 10) == 0)
      start = Char_AtoI64(CHAR_CODE_FORMAT_ASCII, text + 10);
    else if (Char_StrNCmp(CHAR_CODE_FORMAT_ASCII, text, "LOOPLENGTH=", 11) == 0)
      length = Char_AtoI64(CHAR_CODE_FORMAT_ASCII, text + 11);
  }
  if (start < 0) {
    a->LoopStart = length > 0 ? 0 : -1;
    a->LoopEnd = length > 0 ? length : -1;
  } else {
    a->LoopStart = start;
    // The numbers are the file's: a sum past the int64 range stays at its end.
    a->LoopEnd = length <= 0 ? static_cast<int32_t>(total) : length > INT64_MAX - start ? INT64_MAX : start + length;
  }
}

}  // namespace

int SoundConv_OggSetup(SOUNDCONV* c) {
  OGG_AREA* a = SoundConv_Area<OGG_AREA>(c);
  std::memset(a, 0, sizeof(*a));
  a->File = static_cast<OggVorbis_File*>(VZ_ALLOC(kModule, sizeof(OggVorbis_File)));
  if (!a->File) return -1;
  // One library serves both variants; the second opens in two steps.
  int r = c->VorbisOption ? ov_test_callbacks(&c->Stream, a->File, nullptr, 0, kVorbisCallbacks)
                          : ov_open_callbacks(&c->Stream, a->File, nullptr, 0, kVorbisCallbacks);
  if (r == 0 && c->VorbisOption && ov_test_open(a->File) != 0) {
    ov_clear(a->File);
    r = -1;
  }
  if (r != 0) {
    VZ_FREE(a->File);
    a->File = nullptr;
    return -1;
  }
  a->OpenFlag = 1;
  vorbis_info* info = ov_info(a->File, -1);
  if (!info || info->channels < 1 || info->rate < 1) {
    SoundConv_OggTerminate(c);
    return -1;
  }
  ogg_int64_t total = ov_pcm_total(a->File, -1);
  ReadLoopComments(a, ov_comment(a->File, -1), total < 0 ? 0 : total);
  a->SampleWidth = c->OggBits;
  int blockAlign = a->SampleWidth * info->channels;
  c->Format = {1, static_cast<uint16_t>(info->channels), static_cast<uint32_t>(info->rate),
               static_cast<uint32_t>(blockAlign * info->rate), static_cast<uint16_t>(blockAlign),
               static_cast<uint16_t>(8 * a->SampleWidth), 0};
  c->OutBufferSize = 4096;
  c->Kind = SOUNDCONV_OGG;
  c->DataSize = SoundConv_OggGetDestSize(c);
  return 0;
}

int SoundConv_OggDecode(SOUNDCONV* c) {
  OGG_AREA* a = SoundConv_Area<OGG_AREA>(c);
  int bitstream = 0;
  while (!a->Broken) {
    long n = ov_read(a->File, reinterpret_cast<char*>(c->OutBuffer), static_cast<int>(c->OutBufferSize), 0,
                     a->SampleWidth, a->SampleWidth != 1, &bitstream);
    // A gap in the pages: the data goes on after it (a file of gaps ends with the program).
    if (n == OV_HOLE) {
      if (DecodeShare_EndPending()) return -1;
      continue;
    }
    if (n < 0) a->Broken = 1;
    if (n <= 0) return -1;
    c->Pending = n;
    return 0;
  }
  return -1;
}

int SoundConv_OggSeekSample(SOUNDCONV* c, int64_t sample) {
  OGG_AREA* a = SoundConv_Area<OGG_AREA>(c);
  if (!a->Broken) {
    const int r = ov_pcm_seek(a->File, sample);
    if (r != 0 && r != OV_EINVAL) a->Broken = 1;  // a sample past the end is no damage
  }
  c->Pending = c->ReadOffset = 0;
  c->OutPosition = c->Format.nBlockAlign * sample;
  return 0;
}

int64_t SoundConv_OggGetDestSize(SOUNDCONV* c) {
  OGG_AREA* a = SoundConv_Area<OGG_AREA>(c);
  // A damaged stream's last granule position can claim up to 2^63 samples.
  ogg_int64_t total = ov_pcm_total(a->File, -1);
  return total < 0 ? 0 : SoundConv_SampleInRange(total) * a->SampleWidth * c->Format.nChannels;
}

int SoundConv_OggGetLoopArea(SOUNDCONV* c, int64_t* start, int64_t* end) {
  OGG_AREA* a = SoundConv_Area<OGG_AREA>(c);
  if (start) *start = a->LoopStart;
  if (end) *end = a->LoopEnd;
  return a->LoopStart < 0 || a->LoopEnd < 0 ? -1 : 0;
}

int SoundConv_OggTerminate(SOUNDCONV* c) {
  OGG_AREA* a = SoundConv_Area<OGG_AREA>(c);
  if (a->OpenFlag == 1) {
    ov_clear(a->File);
    a->OpenFlag = 0;
  }
  if (a->File) VZ_FREE(a->File);
  a->File = nullptr;
  return 0;
}

int SoundConv_OpusSetup(SOUNDCONV* c) {
  OPUS_AREA* a = SoundConv_Area<OPUS_AREA>(c);
  std::memset(a, 0, sizeof(*a));
  a->File = op_open_callbacks(&c->Stream, &kOpusCallbacks, nullptr, 0, nullptr);
  if (!a->File) return -1;
  a->OpenFlag = 1;
  const OpusHead* head = op_head(a->File, -1);
  if (!head || head->channel_count < 1) {
    SoundConv_OpusTerminate(c);  // opened, so freed here: the next decoder must not leak it
    return -1;
  }
  a->BlockAlign = head->channel_count * 2;
  c->Format = {1, static_cast<uint16_t>(head->channel_count), 48000, static_cast<uint32_t>(a->BlockAlign * 48000),
               static_cast<uint16_t>(a->BlockAlign), 16, 0};
  c->OutBufferSize = 4096;
  c->Kind = SOUNDCONV_OPUS;
  c->DataSize = SoundConv_OpusGetDestSize(c);
  return 0;
}

int SoundConv_OpusDecode(SOUNDCONV* c) {
  OPUS_AREA* a = SoundConv_Area<OPUS_AREA>(c);
  // Float samples rounded to the nearest step without dither, as the reference decoder hands out, so
  // the same file gives the same PCM on every run.
  float values[4096 / 2];
  int capacity = static_cast<int>(c->OutBufferSize / a->BlockAlign);
  int n = op_read_float(a->File, values, capacity, nullptr);
  if (n <= 0) return -1;
  int channels = a->BlockAlign / 2;
  auto* out = reinterpret_cast<int16_t*>(c->OutBuffer);
  for (int i = 0; i < n * channels; ++i) {
    float v = values[i] * 32768.0f;
    v = v > 32767.0f ? 32767.0f : v < -32768.0f ? -32768.0f : v;
    out[i] = static_cast<int16_t>(std::lrintf(v));
  }
  c->Pending = static_cast<int64_t>(n) * a->BlockAlign;
  return 0;
}

int SoundConv_OpusSeekSample(SOUNDCONV* c, int64_t sample) {
  OPUS_AREA* a = SoundConv_Area<OPUS_AREA>(c);
  op_pcm_seek(a->File, sample);
  c->Pending = c->ReadOffset = 0;
  c->OutPosition = a->BlockAlign * sample;
  return 0;
}

int64_t SoundConv_OpusGetDestSize(SOUNDCONV* c) {
  OPUS_AREA* a = SoundConv_Area<OPUS_AREA>(c);
  ogg_int64_t total = op_pcm_total(a->File, -1);
  return total < 0 ? 0 : SoundConv_SampleInRange(total) * a->BlockAlign;
}

int SoundConv_OpusTerminate(SOUNDCONV* c) {
  OPUS_AREA* a = SoundConv_Area<OPUS_AREA>(c);
  if (a->OpenFlag == 1) {
    op_free(a->File);
    a->OpenFlag = 0;
  }
  a->File = nullptr;
  return 0;
}

}  // namespace VuZor
