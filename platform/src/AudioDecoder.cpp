// Compressed RIFF WAVE through libsndfile and MPEG audio through mpg123, both reading through the
// caller's callbacks.
#include "vzplat/AudioDecoder.h"

#include <mpg123.h>
#include <sndfile.h>

#include <cstdio>
#include <mutex>
#include <new>

#include "vzplat/LazyLibrary.h"
#include "vzplat/WinUser.h"

namespace {

// libsndfile and the codec libraries it pulls in, opened with the first compressed RIFF WAVE.
VZ_LAZY_LIBRARY(SndLibrary, SndSymbol, "libsndfile.so.1", "libsndfile.so")

}  // namespace

// These four names are routed through the lazily opened library, so they must stay defined before
// the code below that calls them.
#define sf_close(...) VZ_LAZY(SndSymbol, sf_close)(__VA_ARGS__)
#define sf_open_virtual(...) VZ_LAZY(SndSymbol, sf_open_virtual)(__VA_ARGS__)
#define sf_readf_short(...) VZ_LAZY(SndSymbol, sf_readf_short)(__VA_ARGS__)
#define sf_seek(...) VZ_LAZY(SndSymbol, sf_seek)(__VA_ARGS__)

// An opened decoder has one of `snd` and `mpeg` set, and reads and seeks choose the library by
// testing `snd`. Its address is the user pointer of both libraries' callbacks, so it must not move
// while open. `io` stays the first member because both opens initialise it with {*io}.
struct VZPLAT_AUDIO_DECODER {
  VZPLAT_AUDIO_IO io;
  SNDFILE* snd = nullptr;
  mpg123_handle* mpeg = nullptr;
  int channels = 0;
};

namespace {

VZPLAT_AUDIO_IO& Io(void* user) { return static_cast<VZPLAT_AUDIO_DECODER*>(user)->io; }

sf_count_t SndLength(void* user) { return Io(user).length(Io(user).user); }
// libsndfile expects the new position back, so the result of the caller's seek is dropped and the
// position is asked for afterwards.
sf_count_t SndSeek(sf_count_t offset, int origin, void* user) {
  Io(user).seek(Io(user).user, offset, origin);
  return Io(user).tell(Io(user).user);
}
sf_count_t SndRead(void* buffer, sf_count_t count, void* user) {
  return static_cast<sf_count_t>(Io(user).read(Io(user).user, buffer, static_cast<size_t>(count)));
}
// Fills the write slot of the callback table; the file is opened with SFM_READ only.
sf_count_t SndWrite(const void*, sf_count_t, void*) { return 0; }
sf_count_t SndTell(void* user) { return Io(user).tell(Io(user).user); }

ssize_t MpegRead(void* user, void* buffer, size_t bytes) {
  return static_cast<ssize_t>(Io(user).read(Io(user).user, buffer, bytes));
}
// Unlike SndSeek this passes the seek's own result on, which mpg123 reads as lseek's: the new
// offset, or negative on failure.
off_t MpegSeek(void* user, off_t offset, int origin) {
  return static_cast<off_t>(Io(user).seek(Io(user).user, offset, origin));
}
// The source belongs to the caller, so mpg123 closing its handle leaves it open.
void MpegClose(void*) {}

std::once_flag g_mpg123Once;

}  // namespace

VZPLAT_AUDIO_DECODER* VzPlat_OpenWaveDecoder(const VZPLAT_AUDIO_IO* io, VZPLAT_AUDIO_INFO* info) {
  if (!SndLibrary()) return nullptr;
  auto* d = new (std::nothrow) VZPLAT_AUDIO_DECODER{*io};
  if (!d) return nullptr;
  static SF_VIRTUAL_IO sndIo = {SndLength, SndSeek, SndRead, SndWrite, SndTell};
  SF_INFO sf{};
  d->snd = sf_open_virtual(&sndIo, SFM_READ, &sf, d);
  // `format` also carries the sample encoding; the mask leaves the container. libsndfile opens
  // other containers too, and those are refused here.
  const int container = sf.format & SF_FORMAT_TYPEMASK;
  if (!d->snd || (container != SF_FORMAT_WAV && container != SF_FORMAT_WAVEX) || sf.channels < 1) {
    VzPlat_CloseAudioDecoder(d);
    return nullptr;
  }
  d->channels = sf.channels;
  *info = {sf.channels, sf.samplerate, sf.frames};
  return d;
}

VZPLAT_AUDIO_DECODER* VzPlat_OpenMpegDecoder(const VZPLAT_AUDIO_IO* io, int rate, int channels) {
  std::call_once(g_mpg123Once, [] { mpg123_init(); });
  auto* d = new (std::nothrow) VZPLAT_AUDIO_DECODER{*io};
  if (!d) return nullptr;
  d->channels = channels;
  d->mpeg = mpg123_new(nullptr, nullptr);
  if (!d->mpeg) {
    VzPlat_CloseAudioDecoder(d);
    return nullptr;
  }
  // Quiet, every frame decoded (no gapless trimming), and no limit on resynchronising.
  mpg123_param(d->mpeg, MPG123_FLAGS, MPG123_QUIET, 0.0);
  mpg123_param(d->mpeg, MPG123_RESYNC_LIMIT, -1, 0.0);
  // With every output format cleared first, the one set next is the only one mpg123 may deliver,
  // which keeps the 16-bit samples VzPlat_ReadAudio counts on.
  mpg123_format_none(d->mpeg);
  mpg123_format(d->mpeg, rate, channels == 1 ? MPG123_MONO : MPG123_STEREO, MPG123_ENC_SIGNED_16);
  if (mpg123_replace_reader_handle(d->mpeg, MpegRead, MpegSeek, MpegClose) != MPG123_OK ||
      mpg123_open_handle(d->mpeg, d) != MPG123_OK) {
    VzPlat_CloseAudioDecoder(d);
    return nullptr;
  }
  return d;
}

// Returns whole frames, possibly fewer than asked; 0 stands for the end and for a failure alike.
// `pcm` needs room for `frames` times the channel count.
int64_t VzPlat_ReadAudio(VZPLAT_AUDIO_DECODER* d, int16_t* pcm, int64_t frames) {
  if (d->snd) {
    const sf_count_t got = sf_readf_short(d->snd, pcm, frames);
    return got > 0 ? got : 0;
  }
  const size_t frameBytes = static_cast<size_t>(d->channels) * 2;
  // mpg123 can announce a format with MPG123_NEW_FORMAT before giving any sound, so an empty read
  // with that result is tried again.
  for (;;) {
    if (vzplat::Process_EndPending()) return 0;  // the program ends: no more sound is read
    size_t done = 0;
    const int r = mpg123_read(d->mpeg, reinterpret_cast<unsigned char*>(pcm), static_cast<size_t>(frames) * frameBytes, &done);
    // Tested before `r`, so sound that arrives together with an end or error result is still
    // returned: 4608 bytes of stereo, at 4 bytes a frame, give 1152 frames.
    if (done >= frameBytes) return static_cast<int64_t>(done / frameBytes);
    if (r != MPG123_NEW_FORMAT && r != MPG123_OK) return 0;
  }
}

int VzPlat_SeekAudio(VZPLAT_AUDIO_DECODER* d, int64_t frame) {
  if (d->snd) return sf_seek(d->snd, frame, SEEK_SET) < 0 ? -1 : 0;
  return mpg123_seek(d->mpeg, static_cast<off_t>(frame), SEEK_SET) < 0 ? -1 : 0;
}

// Also takes a decoder whose open failed halfway, since both handles start null. The handles go
// before `d`, which their callbacks use.
void VzPlat_CloseAudioDecoder(VZPLAT_AUDIO_DECODER* d) {
  if (!d) return;
  if (d->snd) sf_close(d->snd);
  if (d->mpeg) mpg123_delete(d->mpeg);
  delete d;
}
