// Movie handles: open (the Theora decoder first, the platform player for every other file), the
// clock that turns elapsed time and play speed into the due frame, play, pause, seek, tell, volume,
// speed, the update callback, and the delete order.
#include "VzMovie.h"

#include <cstdio>
#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "RoVirozeru.h"
#include "VzBase.h"
#include "VzDecodeShare.h"
#include "VzFile.h"
#include "VzLog.h"
#include "VzMemory.h"
#include "VzSound.h"
#include "VzSoundInternal.h"
#include "VzSystemWin.h"
#include "ZoDezEVidAri.h"
#include "vzplat/MediaReader.h"

namespace VuZor {

namespace {

struct MOVIE_MODULE {
  int Initialized;
  MOVIE_OPEN_PARAMS Settings;  // the library-wide open settings; nothing changes them
};
MOVIE_MODULE g_movie;

// Gives null while the module is not initialized, so the callers' one null test covers both a bad
// handle and a module that is not running.
MOVIE_RECORD* Resolve(int movie) {
  if (!g_movie.Initialized) return nullptr;
  return reinterpret_cast<MOVIE_RECORD*>(Handle_Resolve(movie, MOVIE_HANDLE_TYPE));
}

// Start of a frame on the movie clock in microseconds, cut to a whole number: at 25 frames a
// second, frame 50 starts at 2000000.
int32_t FrameStart(const MOVIE_RECORD* m, int frame) { return static_cast<int32_t>(1000000.0 / m->FrameRate * frame); }

// Must run while Stopped is still 0: Movie_Update then moves the picture on to the frame due at
// this moment, and the callers set Stopped afterwards. With Stopped set first, the time since the
// last update would be dropped, because Play restarts the clock from the current frame.
void TheoraPauseNow(MOVIE_RECORD* m) {
  Sound_Stop(m->SoundHandle, 0);
  Movie_Update(m->Header.Handle, 0);
}

// StreamIsMemory picks the close function that matches how Movie_Open made the stream. Clearing
// the pointer makes a second call harmless, which Movie_DeleteMovieHandle relies on.
void CloseStream(MOVIE_RECORD* m) {
  if (!m->Stream) return;
  if (m->StreamIsMemory)
    File_MemoryStreamClose(m->Stream);
  else
    File_StreamClose(reinterpret_cast<uintptr_t>(m->Stream));
  m->Stream = nullptr;
}

// Visits every live movie from the lowest used slot to the highest.
template <class Visit>
int ForEachMovie(Visit visit) {
  if (!g_movie.Initialized) return -1;
  HANDLE_TYPE_MANAGER* manager = Handle_GetManager(MOVIE_HANDLE_TYPE);
  if (!manager || !manager->InitializeFlag) return -1;
  for (int slot = manager->AreaMin; slot <= manager->AreaMax && slot < manager->MaxNum; ++slot) {
    HANDLE_HEADER* h = manager->Handle[slot];
    // Deleted movies leave gaps between the lowest and highest used slot.
    if (!h) continue;
    MOVIE_RECORD* m = Resolve(h->Handle);
    if (m) visit(m);
  }
  return 0;
}

}  // namespace

// Words the refusal for DecodeShare_Refuse. The needed bytes are rounded up to whole MiB (1048577
// bytes read as 2 MiB) while the limit is rounded down, so a need just over the limit does not
// print as equal to it.
void Movie_Refuse(const char16_t* path, const MOVIE_REFUSAL& refusal) {
  char why[256];
  if (refusal.Kind == MOVIE_REFUSED_SIZE)
    std::snprintf(why, sizeof(why), "its picture of %u x %u pixels passes what a movie may have (%u a side, %u x %u in all)",
                  refusal.Width, refusal.Height, VZPLAT_MOVIE_MAX_SIDE, VZPLAT_MOVIE_MAX_SIDE,
                  static_cast<unsigned>(VZPLAT_MOVIE_MAX_PIXELS / VZPLAT_MOVIE_MAX_SIDE));
  else
    std::snprintf(why, sizeof(why),
                  "its %u x %u frames would hold %lld MiB, more than is left of the %lld MiB for decoded media",
                  refusal.Width, refusal.Height, static_cast<long long>((refusal.Bytes + (1 << 20) - 1) >> 20),
                  static_cast<long long>(DecodeShare_Limit() >> 20));
  char16_t full[2048];
  // The full path is used where it can be had; otherwise the path stays as the caller gave it.
  if (!path)
    path = u"(a movie in memory)";
  else if (File_ToFullPath(path, full, sizeof(full), nullptr) >= 0)
    path = full;
  DecodeShare_Refuse(path, why);
}

// Computes a x b / divisor through a 128-bit product, so the multiplication cannot wrap even where
// a x b passes 64 bits.
uint64_t Movie_MulDiv128(uint64_t a, uint64_t b, uint64_t divisor) {
  uint32_t product[4];
  Base_Multiply128(a, b, product);
  uint64_t quotient = 0;
  Base_Divide128(product, divisor, &quotient);
  return quotient;
}

// Both row converters return how many pixels they finished from the left; the caller converts the
// rest.
int Movie_ConvertYuv420RowAvx2(const uint8_t* y, const uint8_t* uv, int pixels, uint8_t* out);
int Movie_ConvertYuv420RowsAvx512(const uint8_t* y1, const uint8_t* y2, const uint8_t* uv, int pixels, uint8_t* o1,
                                  uint8_t* o2);

// Writes four bytes a pixel in the order blue, green, red, 255. One chroma pair (U, then V)
// colours a block of 2 x 2 pixels, so the output needs room for 2 x pairsWide by 2 x pairsHigh
// pixels, and the luma plane must hold as many.
void Movie_ConvertYuv420(const uint8_t* y, int yPitch, const uint8_t* uv, int uvPitch, int pairsWide, int pairsHigh,
                         BASEIMAGE* out) {
  static const bool avx2 = __builtin_cpu_supports("avx2");
  static const bool avx512 = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw");
  const uint8_t* C = BaseImage_ClampTable();
  for (int r = 0; r < pairsHigh; ++r) {
    const uint8_t* pair = uv + int64_t(r) * uvPitch;
    const uint8_t* y1 = y + int64_t(2 * r) * yPitch;
    const uint8_t* y2 = y1 + yPitch;
    uint8_t* o1 = static_cast<uint8_t*>(out->Pixels) + int64_t(2 * r) * out->Pitch;
    uint8_t* o2 = o1 + out->Pitch;
    int c = 0;
    if (avx2) {
      // Both rows of a pair of rows share its chroma row; the same arithmetic, sixteen pixels at a
      // time, then eight.
      const int wide = avx512 ? Movie_ConvertYuv420RowsAvx512(y1, y2, pair, 2 * pairsWide, o1, o2) : 0;
      // One offset serves luma and chroma, since two pixels take two luma bytes and one two-byte
      // chroma pair. With wide = 16 the next step starts at luma byte 16, chroma byte 16 and
      // output byte 64.
      const int done = wide + Movie_ConvertYuv420RowAvx2(y1 + wide, pair + wide, 2 * pairsWide - wide, o1 + 4 * wide);
      // The second row is given exactly the length the first one finished, so both rows stop at
      // the same pixel and the loop below can take up both at pair done / 2.
      Movie_ConvertYuv420RowAvx2(y2 + wide, pair + wide, done - wide, o2 + 4 * wide);
      c = done / 2;
      pair += 2 * c;
    }
    for (; c < pairsWide; ++c, pair += 2) {
      // The chroma terms are worked out once and shared by the four pixels of the block; only the
      // luma term differs between them.
      const int32_t red = BaseImage_YuvVToRed[pair[1]];
      const int32_t green = BaseImage_YuvUToGreen[pair[0]] + BaseImage_YuvVToGreen[pair[1]];
      const int32_t blue = BaseImage_YuvUToBlue[pair[0]];
      const uint8_t ys[4] = {y1[2 * c], y1[2 * c + 1], y2[2 * c], y2[2 * c + 1]};
      uint8_t* os[4] = {o1 + 8 * c, o1 + 8 * c + 4, o2 + 8 * c, o2 + 8 * c + 4};
      for (int i = 0; i < 4; ++i) {
        const int32_t ty = BaseImage_YuvY[ys[i]];
        // The sums carry 14 fraction bits. After the shift they index the clamp table, which
        // brings values outside a byte's range back into it.
        os[i][0] = C[(ty + blue) >> 14];
        os[i][1] = C[(ty + green) >> 14];
        os[i][2] = C[(ty + red) >> 14];
        os[i][3] = 255;
      }
    }
  }
}

// Merges two chroma planes into the paired layout Movie_ConvertYuv420 reads: U 1, 2 and V 9, 8
// become 1, 9, 2, 8. The output takes 2 x count bytes.
void Movie_InterleaveUV(const uint8_t* u, const uint8_t* v, int count, uint8_t* out) {
  int c = 0;
#ifdef __SSE2__
  // Whole groups of 16 only, so nothing is read or written past the ends: with count 35 this runs
  // twice and the plain loop does the last 3.
  for (; c + 16 <= count; c += 16) {
    const __m128i us = _mm_loadu_si128(reinterpret_cast<const __m128i*>(u + c));
    const __m128i vs = _mm_loadu_si128(reinterpret_cast<const __m128i*>(v + c));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 2 * c), _mm_unpacklo_epi8(us, vs));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 2 * c + 16), _mm_unpackhi_epi8(us, vs));
  }
#endif
  for (; c < count; ++c) {
    out[2 * c] = u[c];
    out[2 * c + 1] = v[c];
  }
}

void Movie_MakePlaneGraph(int channels, int width, int height, void* async, int* field) {
  GRAPH_CREATE_PARAMS p;
  Graphics_InitGraphCreateParams(&p);
  Graphics_InitGraphCreateParamsBasic(&p, 32, 0, 0);
  // Set after the basic fill, so that these values are the ones that stand.
  p.ChannelCount = channels;
  p.ChannelBits = 8;
  *field = Graphics_MakeGraphHandle(&p, width, height, 0, 0, 0, 0, async);
  // The address of the field itself is handed over, so the field must be lasting storage such as a
  // member of the movie's record, not a local variable.
  if (*field != -1) Handle_SetDeleteFlagPtr(*field, field);
}

// Describes the caller's pixels as an image of one byte a channel, without copying them, and blits
// that to the graph. Two channels give 2 bytes and 16 bits a pixel; the pitch is the caller's and
// may exceed the row's own bytes.
void Movie_PutPlane(const uint8_t* pixels, int channels, int width, int height, int pitch, int graph, void* async) {
  BASEIMAGE image{};
  image.Format.ChannelCount = static_cast<uint8_t>(channels);
  image.Format.ChannelBits = 8;
  image.Format.BytesPerPixel = static_cast<uint8_t>(channels);
  image.Format.BitDepth = static_cast<uint8_t>(8 * channels);
  image.Width = width;
  image.Height = height;
  image.Pitch = pitch;
  image.Pixels = const_cast<uint8_t*>(pixels);
  const RECT_I rect = {0, 0, width, height};
  Graphics_BltBaseImageToGraph(&rect, 0, 0, graph, &image, nullptr, 0, 0, 0, async);
}

int64_t Movie_ScaleElapsed(int64_t elapsed, double speed) {
  // Speeds this close to 1 return the time untouched, which skips the rounding of the fixed-point
  // path.
  if (!(speed < 0.999999999 || speed > 1.0000000001)) return elapsed;
  // The speed becomes fixed point with 16 fraction bits: 1.5 is 98304, so 20000 elapsed
  // microseconds give 20000 x 98304 / 65536 = 30000.
  const int64_t factor = static_cast<int>(speed * 65536);
  return static_cast<int64_t>(Movie_MulDiv128(static_cast<uint64_t>(elapsed), static_cast<uint64_t>(factor), 65536));
}

// Index of the frame showing at a clock time, rounded down. The divisor is 65536 (the scale of the
// rate) times 1000000 (microseconds in a second). At 29.97 frames a second the rate is 1964113,
// and 1500000 microseconds give 44.95, so frame 44. The result is not limited to the movie's
// length; Movie_Update does that.
int32_t Movie_DueFrame(int64_t clockMicroseconds, double frameRate) {
  const int64_t rate = static_cast<int>(frameRate * 65536);
  return static_cast<int32_t>(
      Movie_MulDiv128(static_cast<uint64_t>(clockMicroseconds), static_cast<uint64_t>(rate), 65536000000ull));
}

// Marks the handles as absent with -1. A graph field left at 0 would pass the >= 0 tests in
// Movie_DeleteMovieHandle and be deleted as if it were a real graph.
int Movie_MovieHandleInit(HANDLE_HEADER* record) {
  MOVIE_RECORD* m = reinterpret_cast<MOVIE_RECORD*>(record);
  m->YPlaneGraph = m->UVPlaneGraph = -1;
  m->SoundHandle = -1;
  m->MfSound = -1;
  return 0;
}

// Also takes records that Movie_Open gave up half way, so each part is tested before it is
// released.
int Movie_DeleteMovieHandle(HANDLE_HEADER* record) {
  MOVIE_RECORD* m = reinterpret_cast<MOVIE_RECORD*>(record);
  if (m->YPlaneGraph >= 0) Graphics_DeleteGraphHandle(m->YPlaneGraph);
  if (m->UVPlaneGraph >= 0) Graphics_DeleteGraphHandle(m->UVPlaneGraph);
  m->YPlaneGraph = m->UVPlaneGraph = -1;
  Movie_PlatformClose(m);
  if (m->Theora) {
    // The decode thread reads the stream: it stops before the stream closes.
    Movie_TheoraClose(m->Theora);
    CloseStream(m);
    if (m->SoundHandle != -1) Handle_Delete(m->SoundHandle);
    m->SoundHandle = -1;
    m->Theora = nullptr;
    m->IsTheora = 0;
  }
  // Reached with a stream still open only when there was no Theora decoder; after the block above
  // the pointer is already null.
  CloseStream(m);
  if (m->FrameImage.Pixels) {
    // Borrowed pixels belong to someone else: only the pointer is dropped.
    if (!m->FrameImagePixelsBorrowed) Memory_Free(m->FrameImage.Pixels);
    m->FrameImage.Pixels = nullptr;
  }
  return 0;
}

// A second call while the module runs changes nothing and reports -1.
int Movie_InitModule() {
  int result = -1;
  if (!g_movie.Initialized &&
      Handle_InitType(MOVIE_HANDLE_TYPE, sizeof(MOVIE_RECORD), MOVIE_MAX_HANDLES, Movie_MovieHandleInit,
                      Movie_DeleteMovieHandle, nullptr, u"Movie") == 0) {
    g_movie.Initialized = 1;
    result = 0;
  }
  return System_Trace("Movie_InitModule", result);
}

// If the platform side cannot be ended, the handles and the flag stay as they were and the result
// is -1, so the module remains usable.
int Movie_Terminate() {
  int result = -1;
  if (g_movie.Initialized && Movie_PlatformEndMF() >= 0) {
    Handle_TermType(MOVIE_HANDLE_TYPE);
    g_movie.Initialized = 0;
    result = 0;
  }
  return System_Trace("Movie_Terminate", result);
}

void Movie_InitOpenParams(MOVIE_OPEN_PARAMS* params) { *params = g_movie.Settings; }

// Takes a handle first and fills its record: the source goes to the Theora decoder, and if that
// declines without a refusal, a path goes on to the platform player. Failures after the handle
// exists delete it again, which also releases what was opened so far. A null path means the movie
// is in memory, and then only Theora is tried.
int Movie_Open(int ownerGraph, const MOVIE_OPEN_PARAMS* params, const char16_t* path, const void* image, int size,
               int* width, int* height, int mode, int sizeOnly, int async) {
  if (!g_movie.Initialized) return -1;
  const int handle = Handle_Add(MOVIE_HANDLE_TYPE, async, -1);
  if (handle == -1) return -1;
  MOVIE_RECORD* m = reinterpret_cast<MOVIE_RECORD*>(Handle_Lookup(handle));
  m->OwnerGraph = ownerGraph;
  if (params) m->OpenParams = *params;
  const LOADER_STREAM_FUNCTIONS* funcs;
  if (path) {
    funcs = File_GetHandleStreamFunctions();
    // A path the file layer cannot open is an empty source: the decoder refuses it.
    m->Stream = reinterpret_cast<void*>(File_StreamOpen(path, 0, 1, 0));
    m->StreamIsMemory = 0;
  } else {
    funcs = File_GetMemoryStreamFunctions();
    m->Stream = image && size > 0 ? File_CreateMemoryStream(image, static_cast<uint32_t>(size)) : nullptr;
    m->StreamIsMemory = 1;
  }
  MOVIE_REFUSAL refusal{};
  m->Theora = m->Stream ? Movie_TheoraOpen(funcs, m->Stream, 20, m->OpenParams.NoYuvGraphs, async, &refusal) : nullptr;
  // The platform player is given the path, not this stream, so the stream is of no further use.
  if (!m->Theora) CloseStream(m);
  // A stream refused for what it would hold is no stream for the other player either.
  if (refusal.Kind != MOVIE_REFUSED_NONE) {
    Movie_Refuse(path, refusal);
    // An asynchronous open gives back its count on the handle on every way out, and before the
    // handle is deleted.
    if (async) Handle_DecASyncCount(handle);
    Handle_Delete(handle);
    return -1;
  }
  if (m->Theora) {
    THEORA_INFO info;
    Movie_TheoraGetInfo(m->Theora, &info);
    m->Width = info.Width;
    m->Height = info.Height;
    m->FrameRate = info.FrameRate;
    m->FrameCount = info.FrameCount;
    if (width) *width = m->Width;
    if (height) *height = m->Height;
    // Length in milliseconds: 250 frames at 25 a second are 40 x 250 = 10000. Movie_Seek refuses
    // times from here on.
    m->TotalTimeMs = static_cast<int32_t>(1000.0 / m->FrameRate * m->FrameCount);
    m->SoundHandle = -1;
    if (!sizeOnly) {
      SOUND_LOAD_PARAMS p;
      Sound_FillLoadParams(&p);
      p.KeepOnDeleteAll = 1;
      p.SkipFlags = -3;  // the Ogg Vorbis decoder only
      p.VorbisOption = 1;
      // The sound is loaded from the path or the memory image again, independently of the stream
      // the picture decoder reads.
      if (path) {
        p.DataType = 3;
        m->SoundHandle = Sound_LoadSoundFile(&p, path, 1, -1, 0, async);
      } else {
        p.DataType = 2;
        m->SoundHandle = Sound_LoadFromMemImageParams(&p, 1, -1, image, size, 1, -1, 0, async);
      }
      // A movie whose sound cannot be loaded still opens, and plays silently.
      if (m->SoundHandle < 0) m->SoundHandle = -1;
      if (m->SoundHandle != -1) {
        m->SoundLength = static_cast<int32_t>(Sound_QueryLength(m->SoundHandle));
        m->SoundFrequency = Sound_GetFrequency(m->SoundHandle);
        // Decides who repeats the sound of a looping movie: a longer sound is started with the
        // movie's own play type, any other plays once and is restarted by Movie_Update when the
        // picture wraps.
        m->SoundLonger = m->SoundLength > m->TotalTimeMs ? 1 : 0;
      }
    }
    m->PlaySpeed = 1.0;
    m->IsTheora = 1;
    m->CurrentImage = Movie_TheoraGetRGBImage(m->Theora);
    m->FrameSourceKind = 0;
  } else if (!path ||
             Movie_OpenPlatform(m, &m->OpenParams, path, width, height, mode, sizeOnly, async) < 0) {
    Log_AddTextWide(path ? u"ムービーファイルオープン処理時にエラーが発生しました"
                         : u"ムービーファイルオープン処理時に失敗しました");
    if (async) Handle_DecASyncCount(handle);
    Handle_Delete(handle);
    return -1;
  } else {
    m->Width = m->FrameImage.Width;
    m->Height = m->FrameImage.Height;
    m->CurrentImage = &m->FrameImage;
  }
  // A new movie stands still on its first picture until Movie_Play; play type 1 is what a later -1
  // falls back to.
  m->FrameUpdated = 0;
  m->Stopped = 1;
  m->PlayState = 0;
  m->PlayType = 1;
  if (async) Handle_DecASyncCount(handle);
  return handle;
}

MOVIE_RECORD* Movie_GetHandle(int movie) { return Resolve(movie); }

// For Theora this is the stored state: the end of the movie shows only after a Movie_Update has
// noticed it.
int Movie_GetState(int movie) {
  MOVIE_RECORD* m = Resolve(movie);
  if (!m) return -1;
  return m->IsTheora ? m->PlayState : Movie_PlatformUpdatePlayState(m);
}

int Movie_GetFrame(int movie) {
  MOVIE_RECORD* m = Resolve(movie);
  if (!m) return -1;
  return m->IsTheora ? m->FrameCount : Movie_PlatformGetFrameCount(m);
}

int64_t Movie_GetFrameTime(int movie) {
  MOVIE_RECORD* m = Resolve(movie);
  if (!m) return -1;
  return m->IsTheora ? static_cast<int>(1000000.0 / m->FrameRate) : Movie_PlatformGetFrameTime(m);
}

namespace {
// A play type of -1 repeats the last one and 0 counts as 1; bit 2 asks for looping. A movie
// already running is left alone, so a new type given then is ignored. With onlyIfPlaying at 1,
// only a movie whose PlayState survived its pause starts again.
int Play(MOVIE_RECORD* m, int playType, int onlyIfPlaying) {
  if (playType == -1) playType = m->PlayType;
  if (playType == 0) playType = 1;
  if (m->Stopped == 0 || (onlyIfPlaying == 1 && m->PlayState == 0)) return 0;
  m->FrameUpdated = 0;
  m->Stopped = 0;
  m->PlayType = playType;
  m->PlayState = 1;
  if (m->IsTheora) {
    // The clock restarts at the start of the current frame with a fresh count, so time spent
    // paused is not played back as a jump.
    m->ClockLastCount = System_GetMicrosecondCount();
    m->ClockTime = FrameStart(m, Movie_TheoraGetCurrentFrame(m->Theora));
    Sound_Play(m->SoundHandle, m->SoundLonger == 1 ? playType : 1, 0);
  } else {
    Movie_PlatformPlay(m, playType);
  }
  return 0;
}
}  // namespace

int Movie_Play(int movie, int playType, int onlyIfPlaying) {
  MOVIE_RECORD* m = Resolve(movie);
  return m ? Play(m, playType, onlyIfPlaying) : -1;
}

int Movie_Pause(int movie, int systemPause) {
  MOVIE_RECORD* m = Resolve(movie);
  if (!m) return -1;
  if (m->Stopped == 1) return 0;
  if (m->IsTheora)
    TheoraPauseNow(m);
  else if (Movie_PlatformPause(m) < 0)
    return 0;
  m->Stopped = 1;
  // A system pause leaves PlayState at 1, the mark by which Movie_ResumeAll finds the movies to
  // start again.
  if (systemPause == 0) m->PlayState = 0;
  return 0;
}

int Movie_PauseAll() {
  const int result = ForEachMovie([](MOVIE_RECORD* m) {
    if (m->Stopped != 0) return;
    if (m->IsTheora) {
      TheoraPauseNow(m);
      m->Stopped = 1;
    } else if (Movie_PlatformPause(m) >= 0) {
      m->Stopped = 1;
    }
  });
  return System_Trace("Movie_PauseAll", result);
}

int Movie_ResumeAll() {
  const int result = ForEachMovie([](MOVIE_RECORD* m) {
    // Movies paused through Movie_Pause with systemPause 0 have PlayState 0 and stay paused.
    if (m->Stopped == 1 && m->PlayState == 1) Play(m, -1, 1);
  });
  return System_Trace("Movie_ResumeAll", result);
}

int Movie_Update(int movie, int) {
  MOVIE_RECORD* m = Resolve(movie);
  if (!m) return -1;
  if (!m->IsTheora) {
    Movie_PlatformUpdate(m);
    return 0;
  }
  THEORA_INFO info;
  Movie_TheoraGetInfo(m->Theora, &info);
  const int count = info.FrameCount;  // never 0: such a movie does not open
  if (m->Stopped == 0) {
    const int64_t now = System_GetMicrosecondCount();
    // Only the stretch since the last update is scaled and added, so a change of speed does not
    // rescale time already counted.
    m->ClockTime += Movie_ScaleElapsed(now - m->ClockLastCount, m->PlaySpeed);
    m->ClockLastCount = now;
    int frame = Movie_DueFrame(m->ClockTime, m->FrameRate);
    const bool loop = (m->PlayType & 2) != 0;
    // The clock itself is not wrapped, only the frame: with 100 frames, a due frame of 250 shows
    // 50 when looping and stays at 99 otherwise.
    if (frame >= count || frame < 0) frame = loop ? static_cast<int>(static_cast<uint32_t>(frame) % count) : count - 1;
    const int current = Movie_TheoraGetCurrentFrame(m->Theora);
    if (frame != current) {
      m->FrameUpdated = 1;
      int step;
      if (frame > current) {
        step = frame - current;
      } else {
        // The due frame lies behind the current one, so the way there leads forward over the end:
        // with 100 frames, from 95 to 3 is 100 - 95 + 3 = 8 steps.
        step = count - current + frame;
        if (m->SoundLonger == 0) Sound_Play(m->SoundHandle, 1, 1);
      }
      Movie_TheoraAdvanceFrames(m->Theora, step);
      m->FrameChangeCount = now;
    } else if (frame == count - 1 && !loop &&
               (m->SoundHandle == -1 || Sound_IsPlaying(m->SoundHandle) != 1)) {
      // A movie that does not loop ends only when its last frame is showing and its sound is no
      // longer playing, so a longer sound plays out over the last picture.
      m->PlayState = 0;
      m->Stopped = 1;
    }
  }
  // Called on every update of a Theora movie, also while it is stopped or its frame has not
  // changed; FrameUpdated tells whether there is a new one.
  if (m->UpdateCallback) {
    m->UpdateCallback(m, m->UpdateCallbackData);
    m->CallbackCalled = 1;
  }
  return 0;
}

int Movie_Seek(int movie, int milliseconds) {
  MOVIE_RECORD* m = Resolve(movie);
  if (!m) return -1;
  // A time before the start is the start.
  if (milliseconds < 0) milliseconds = 0;
  m->FrameUpdated = 0;
  if (!m->IsTheora) return Movie_PlatformSeekTime(m, milliseconds) < 0 ? -1 : 0;
  if (milliseconds >= m->TotalTimeMs) return -1;
  Movie_TheoraSeekToTime(m->Theora, int64_t{milliseconds} * 1000);
  // The clock follows the frame the decoder actually reached, not the requested time, so the next
  // update does not start from a mismatch between the two.
  m->ClockTime = FrameStart(m, Movie_TheoraGetCurrentFrame(m->Theora));
  if (m->PlayState == 1) Sound_Stop(m->SoundHandle, 0);
  Sound_SeekToTime(milliseconds, m->SoundHandle);
  if (m->PlayState == 1) Sound_Play(m->SoundHandle, 1, 0);
  return 0;
}

int Movie_Tell(int movie) {
  MOVIE_RECORD* m = Resolve(movie);
  if (!m) return -1;
  if (!m->IsTheora) return Movie_PlatformTell(m);
  // Brings the frame up to date first, so asking for the position can advance the picture, end the
  // movie and run the update callback.
  Movie_Update(movie, 0);
  const int32_t product = Movie_TheoraGetCurrentFrame(m->Theora) * 1000;
  // The position moves in whole frames: frame 45 at 30 frames a second is 45000 / 30 = 1500
  // milliseconds.
  return static_cast<int>(product / m->FrameRate);
}

int Movie_SetVolume(int volume, int movie) {
  MOVIE_RECORD* m = Resolve(movie);
  if (!m) return -1;
  if (!m->IsTheora) return Movie_PlatformSetVolume(m, volume);
  Sound_SetVolume10000(volume, m->SoundHandle);
  return 0;
}

int Movie_SetPlaySpeed(int movie, double speed) {
  MOVIE_RECORD* m = Resolve(movie);
  if (!m) return -1;
  if (!m->IsTheora) return Movie_PlatformSetPlaySpeed(m, speed);
  m->PlaySpeed = speed;
  // Scales the frequency noted when the movie was opened, so repeated calls do not build on each
  // other: for 44100, speed 1.5 sets 66150 and a following 2.0 sets 88200.
  if (m->SoundHandle != -1) Sound_SetFrequency(static_cast<int>(m->SoundFrequency * speed), m->SoundHandle);
  return 0;
}

// A null callback turns the calls off.
int Movie_SetUpdateCallback(int movie, MOVIE_UPDATE_CALLBACK callback, int data) {
  MOVIE_RECORD* m = Resolve(movie);
  if (!m) return -1;
  m->UpdateCallback = callback;
  m->UpdateCallbackData = data;
  return 0;
}

// Movies of the platform player have nothing to flag and still return 0.
int Movie_FlagTheoraDeviceRelease(int movie) {
  MOVIE_RECORD* m = Resolve(movie);
  if (!m) return -1;
  if (m->IsTheora) Movie_TheoraSetDeviceReleaseFlag(m->Theora);
  return 0;
}

}  // namespace VuZor
