// The platform movie player: every movie file that the Theora decoder does not take, read through the
// platform's media reader (in place of the system's source reader) into IYUV frames, with the clock
// that turns elapsed time and play speed into the due frame, seeking, and the movie's sound as a
// Sound handle. The filter-graph player has no counterpart here: its operations answer as for a
// movie that has neither player.
#include <cstdio>
#include <cstring>

#include "RoVirozeru.h"
#include "RoVirozeruLight.h"
#include "VzBase.h"
#include "VzChar.h"
#include "VzDecodeShare.h"
#include "VzFile.h"
#include "VzFileWin.h"
#include "VzGraphicsHw.h"
#include "VzLog.h"
#include "VzMemory.h"
#include "VzMovie.h"
#include "VzSound.h"
#include "VzSoundInternal.h"
#include "VzSystemWin.h"
#include "VzWinAPI.h"
#include "vzplat/MediaReader.h"

namespace VuZor {

#define MOVIE_PLATFORM_MODULE "VeRodevAzi"

namespace {

int g_mfStarted;  // the first open starts the media layer; the module's end ends it

constexpr size_t kCopyChunk = 1048576;

int RoundUp(int value, int step) { return (value + step - 1) / step * step; }

bool WantPlanes() { return GraphicsHw_ShadersReady() != 0; }

int ReadWanted(MOVIE_RECORD* m, void* async = nullptr) {
  return WantPlanes() ? Movie_ReadMFFrame(m, 0, 1, async) : Movie_ReadMFFrame(m, 1, 0, async);
}

// Takes bytes of the decode share for the movie; false, nothing taken, when the share is full.
bool ChargeMF(MOVIE_RECORD* m, int64_t bytes) {
  if (!DecodeShare_Take(bytes)) return false;
  m->MfCharged += bytes;
  return true;
}

void ReleaseMF(MOVIE_RECORD* m) {
  // The decoder's threads, which may still take more for frames that grow, end with the reader.
  VzPlat_MediaReaderClose(m->MfReader);
  m->MfReader = nullptr;
  DecodeShare_Give(m->MfCharged);
  m->MfCharged = 0;
  VZ_FREE(m->MfFramePixels);
  VZ_FREE(m->MfYPlane);
  VZ_FREE(m->MfUVPlane);
  m->MfFramePixels = m->MfYPlane = m->MfUVPlane = nullptr;
  if (m->FrameImage.Pixels && m->FrameImagePixelsBorrowed) m->FrameImage.Pixels = nullptr;
}

void DeleteTempCopy(MOVIE_RECORD* m) {
  if (!m->TempFileMade) return;
  WinAPI_DeleteFile(reinterpret_cast<LPCWSTR>(m->FilePath));
  m->TempFileMade = 0;
}

// The reader, or null; a picture past the movie bound is then in `refused` (else 0 x 0).
VZPLAT_MEDIA_READER* OpenReader(const char16_t* path, uint32_t refused[2]) {
  char utf8[4608];
  Char_ConvertString(path, -1, CHAR_CODE_FORMAT_UTF16LE, utf8, sizeof(utf8), CHAR_CODE_FORMAT_UTF8);
  return VzPlat_MediaReaderOpen(utf8, refused);
}

// Copies the movie, which only the library's file layer can see (a member of an archive), to a
// temporary file named in FilePath. false when any byte of it could not be copied.
bool CopyToTempFile(MOVIE_RECORD* m, const char16_t* path) {
  if (m->TempFileMade) return false;
  const uintptr_t stream = File_StreamOpen(path, 0, 1, 0);
  if (!stream) return false;
  File_StreamSeek(stream, 0, SEEK_END);
  int64_t left = File_StreamTell(stream);
  File_StreamSeek(stream, 0, SEEK_SET);
  void* buffer = VZ_ALLOC(MOVIE_PLATFORM_MODULE, kCopyChunk);
  if (!buffer) {
    File_StreamClose(stream);
    return false;
  }
  char name[4608] = {};
  HANDLE file = FileWin_MakeTempFile(name, sizeof(name), nullptr);
  if (!file) {
    File_StreamClose(stream);
    VZ_FREE(buffer);
    return false;
  }
  Char_ConvertString(name, -1, Char_GetCurrentCharFormat(), m->FilePath, sizeof(m->FilePath),
                     CHAR_CODE_FORMAT_UTF16LE);
  m->TempFileMade = 1;
  bool whole = left >= 0;
  while (whole && left > 0) {
    const uint32_t chunk = static_cast<uint32_t>(left < int64_t(kCopyChunk) ? left : int64_t(kCopyChunk));
    const int64_t read = File_StreamRead(buffer, 1, chunk, stream);
    DWORD written = 0;
    if (read > 0) WinAPIData.WriteFile(file, buffer, static_cast<DWORD>(read), &written, nullptr);
    // A short read or write would leave a partial movie that opens as a shorter one.
    whole = read == chunk && written == chunk && !DecodeShare_EndPending();
    left -= chunk;
  }
  File_StreamClose(stream);
  WinAPIData.CloseHandle(file);
  VZ_FREE(buffer);
  if (!whole) DeleteTempCopy(m);
  return whole;
}

// Odd sizes, per pixel in floats. The last row and column of an odd size have no chroma pair of
// their own: they take the nearest one inside the plane.
void ConvertSlow(const MOVIE_RECORD* m) {
  auto clamp = [](int v) { return static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v); };
  for (int y = 0; y < m->MfYHeight; ++y) {
    const int cy = y / 2 < m->MfUVHeight ? y / 2 : m->MfUVHeight - 1;
    uint8_t* o = static_cast<uint8_t*>(m->FrameImage.Pixels) + int64_t(y) * m->FrameImage.Pitch;
    for (int x = 0; x < m->MfYWidth; ++x, o += 4) {
      const int cx = x / 2 < m->MfUVWidth ? x / 2 : m->MfUVWidth - 1;
      const bool chroma = cy >= 0 && cx >= 0;
      const uint8_t* uv = m->MfUVPlane + int64_t(cy) * m->MfUVPitch + 2 * cx;
      const float yy = (m->MfYPlane[int64_t(y) * m->MfYPitch + x] - 16) * 1.164f;
      const float u = chroma ? uv[0] - 128.0f : 0.0f, v = chroma ? uv[1] - 128.0f : 0.0f;
      o[2] = clamp(static_cast<int>(yy + 1.596f * v));
      o[1] = clamp(static_cast<int>(yy - 0.391f * u - 0.813f * v));
      o[0] = clamp(static_cast<int>(yy + 2.018f * u));
      o[3] = 255;
    }
  }
}

// Moves to a frame: the reader's position, the clock and the sound.
void MoveTo(MOVIE_RECORD* m, int frame) {
  m->MfCurrentFrame = frame;
  m->MfClockTime = static_cast<int64_t>(uint64_t(frame) * uint32_t(m->MfRateDen) * 1000000 / uint32_t(m->MfRateNum));
  m->MfLastSampleTime = -1;
  m->MfLastReadFrame = -1;
  m->MfImageDone = m->MfPlanesDone = 0;
  if (m->PlayState == 1) Sound_Stop(m->MfSound, 0);
  Sound_SeekToTime(m->MfClockTime / 1000, m->MfSound);
  if (m->PlayState == 1) Sound_Play(m->MfSound, 1, 0);
}

}  // namespace

// ---- The dispatch ----

int Movie_OpenPlatform(MOVIE_RECORD* m, const MOVIE_OPEN_PARAMS*, const char16_t* path, int* width, int* height, int,
                       int sizeOnly, int async) {
  m->TempFileMade = 0;
  if (Movie_OpenMediaFoundation(m, path, width, height, sizeOnly, async) != -1) return 0;
  m->TempFileMade = 0;
  return -1;
}

int Movie_OpenMediaFoundation(MOVIE_RECORD* m, const char16_t* path, int* width, int* height, int sizeOnly, int async) {
  m->FrameImage.Pixels = nullptr;
  m->CallbackCalled = 0;
  m->MfFramePixels = m->MfYPlane = m->MfUVPlane = nullptr;
  m->MfLastSampleTime = -1;
  m->MfLastReadFrame = -1;
  m->MfSound = -1;
  if (!path) return -1;
  g_mfStarted = 1;
  size_t n = 0;
  for (; path[n] && n < 1535; ++n) m->FilePath[n] = path[n] == u'/' ? u'\\' : path[n];
  m->FilePath[n] = 0;
  uint32_t refused[2] = {0, 0};
  m->MfReader = OpenReader(m->FilePath, refused);
  // A file the reader could not find is copied out of its archive; one it measured and refused is not.
  if (!m->MfReader && refused[0] == 0 && refused[1] == 0) {
    if (!CopyToTempFile(m, path)) return -1;
    m->MfReader = OpenReader(m->FilePath, refused);
    if (!m->MfReader) DeleteTempCopy(m);
  }
  if (!m->MfReader) {
    if (refused[0] != 0 || refused[1] != 0) Movie_Refuse(path, {MOVIE_REFUSED_SIZE, refused[0], refused[1], 0});
    return -1;
  }
  VZPLAT_MEDIA_INFO info;
  VzPlat_MediaReaderInfo(m->MfReader, &info);
  m->MfWidth = info.width;
  m->MfHeight = info.height;
  auto fail = [m] {
    ReleaseMF(m);
    DeleteTempCopy(m);
    return -1;
  };
  // What the decoder may hold, and below the player's own frame and planes, count against the share.
  auto refuse = [&](int64_t bytes) {
    Movie_Refuse(path, {MOVIE_REFUSED_SHARE, m->MfWidth, m->MfHeight, m->MfCharged + bytes});
    return fail();
  };
  if (!ChargeMF(m, info.heldBytes)) return refuse(info.heldBytes);
  // Frames that grow past the declared picture are charged before the decoder makes them.
  VzPlat_MediaReaderSetGrow(
      m->MfReader,
      [](void* user, int64_t bytes, uint32_t, uint32_t) { return ChargeMF(static_cast<MOVIE_RECORD*>(user), bytes); },
      m);
  if (sizeOnly) {
    if (width) *width = static_cast<int>(m->MfWidth);
    if (height) *height = static_cast<int>(m->MfHeight);
    return 0;
  }
  m->MfRateNum = static_cast<int32_t>(info.rateNum);
  m->MfRateDen = static_cast<int32_t>(info.rateDen);
  m->MfAspectNum = info.aspectNum;
  m->MfAspectDen = info.aspectDen;
  m->Duration = info.duration;
  m->MfFrameCount = m->MfRateDen > 0 ? static_cast<int32_t>(Movie_MulDiv128(uint64_t(m->Duration), uint32_t(m->MfRateNum),
                                                                       uint64_t(uint32_t(m->MfRateDen)) * 10000000))
                                      : 0;
  // Without a frame there is no due frame to divide by, and an image is needed to draw.
  if (m->MfFrameCount <= 0 || m->MfRateNum <= 0 || m->MfWidth > uint32_t(BASEIMAGE_MAX_SIDE) ||
      m->MfHeight > uint32_t(BASEIMAGE_MAX_SIDE))
    return fail();
  m->FrameTime100ns = static_cast<int64_t>(uint64_t(uint32_t(m->MfRateDen)) * 10000000 / uint32_t(m->MfRateNum));
  const int w = static_cast<int>(m->MfWidth), h = static_cast<int>(m->MfHeight);
  m->FrameImage.Width = w;
  m->FrameImage.Height = h;
  m->FrameImage.Pitch = RoundUp(4 * w, 16);
  m->MfPlaySpeed = 1.0;
  m->FrameSourceKind = 0;
  const int64_t buffers = int64_t{m->FrameImage.Pitch} * h + int64_t{RoundUp(w, 16)} * (h + h / 2);
  if (!ChargeMF(m, buffers)) return refuse(buffers);
  m->MfFramePixels = static_cast<uint8_t*>(VZ_ALLOC_ZERO(MOVIE_PLATFORM_MODULE, size_t(m->FrameImage.Pitch) * h));
  if (!m->MfFramePixels) return fail();
  m->FrameImage.Pixels = m->MfFramePixels;
  m->FrameImagePixelsBorrowed = 1;
  BaseImage_MakeColorFormatXRGB8(&m->FrameImage.Format);
  m->CurrentImage = &m->FrameImage;
  m->MfYWidth = w;
  m->MfYHeight = h;
  m->MfYPitch = RoundUp(w, 16);
  m->MfUVWidth = w / 2;
  m->MfUVHeight = h / 2;
  m->MfUVPitch = RoundUp(w, 16);
  m->MfYPlane = static_cast<uint8_t*>(VZ_ALLOC_ZERO(MOVIE_PLATFORM_MODULE, size_t(m->MfYPitch) * h));
  m->MfUVPlane = static_cast<uint8_t*>(VZ_ALLOC_ZERO(MOVIE_PLATFORM_MODULE, size_t(m->MfUVPitch) * (h / 2)));
  if (!m->MfYPlane || !m->MfUVPlane) return fail();
  if (width) *width = w;
  if (height) *height = h;
  SOUND_LOAD_PARAMS p;
  Sound_FillLoadParams(&p);
  p.KeepOnDeleteAll = 1;
  p.DataType = 3;
  p.SkipFlags = -65;  // only the media decoder
  p.VorbisOption = 1;
  m->MfSound = Sound_LoadSoundFile(&p, m->FilePath, 1, -1, 0, async);
  if (m->MfSound < 0) m->MfSound = -1;
  m->MfSoundFrequency = m->MfSound != -1 ? Sound_GetFrequency(m->MfSound) : 0;
  m->MfImageDone = m->MfPlanesDone = 0;
  ReadWanted(m, async ? reinterpret_cast<void*>(1) : nullptr);
  return 0;
}

int Movie_PlatformPlay(MOVIE_RECORD* m, int) {
  if (!m->MfReader) return 0;
  ReadWanted(m);
  Sound_Play(m->MfSound, 1, 0);
  m->MfClockLastCount = System_GetMicrosecondCount();
  m->MfClockTime =
      static_cast<int64_t>(int64_t(m->MfCurrentFrame) * m->MfRateDen * 1000000 / m->MfRateNum);
  return 0;
}

int Movie_PlatformPause(MOVIE_RECORD* m) {
  if (!m->MfReader) return -1;
  Sound_Stop(m->MfSound, 0);
  Movie_Update(m->Header.Handle, 0);
  return 0;
}

int Movie_PlatformSeekFrame(MOVIE_RECORD* m, int frame) {
  if (!m->MfReader || frame < 0 || frame >= m->MfFrameCount) return -1;
  const uint64_t position = uint64_t(frame) * uint32_t(m->MfRateDen) * 10000000 / uint32_t(m->MfRateNum);
  if (VzPlat_MediaReaderSetPosition(m->MfReader, static_cast<int64_t>(position)) != 0) return -1;
  MoveTo(m, frame);
  return 0;
}

int Movie_PlatformSeekTime(MOVIE_RECORD* m, int milliseconds) {
  if (!m->MfReader) return -1;
  const uint64_t rate = uint64_t(uint32_t(m->MfRateNum)) * 65536 / uint32_t(m->MfRateDen);
  const int64_t frame = static_cast<int64_t>(Movie_MulDiv128(uint64_t(milliseconds) * 1000, rate, 65536000000ull));
  if (frame >= m->MfFrameCount) return -1;
  if (VzPlat_MediaReaderSetPosition(m->MfReader, int64_t{milliseconds} * 10000) != 0) return -1;
  MoveTo(m, static_cast<int>(frame));
  ReadWanted(m);
  return 0;
}

int Movie_PlatformSetVolume(MOVIE_RECORD* m, int volume) {
  if (!m->MfReader) return -1;
  Sound_SetVolume10000(volume < 0 ? 0 : volume > 10000 ? 10000 : volume, m->MfSound);
  return 0;
}

int Movie_PlatformSetPlaySpeed(MOVIE_RECORD* m, double speed) {
  if (!m->MfReader) return -1;
  m->MfPlaySpeed = speed;
  if (m->MfSound != -1) Sound_SetFrequency(static_cast<int>(m->MfSoundFrequency * speed), m->MfSound);
  return 0;
}

int Movie_PlatformTell(MOVIE_RECORD* m) {
  if (!m->MfReader) return -1;
  Movie_Update(m->Header.Handle, 0);
  return static_cast<int>(int64_t(m->MfCurrentFrame) * m->MfRateDen * 1000 / m->MfRateNum);
}

int Movie_PlatformGetFrameCount(MOVIE_RECORD* m) { return m->MfReader ? m->MfFrameCount : -1; }

int64_t Movie_PlatformGetFrameTime(MOVIE_RECORD* m) { return m->FrameTime100ns / 10; }

int Movie_PlatformUpdatePlayState(MOVIE_RECORD* m) { return m->PlayState; }

int Movie_PlatformUpdate(MOVIE_RECORD* m) {
  if (!m->MfReader) return 0;
  if (m->Stopped == 1) {
    if (WantPlanes() ? !m->MfPlanesDone : !m->MfImageDone) ReadWanted(m);
  } else {
    const int64_t now = System_GetMicrosecondCount();
    m->MfClockTime += Movie_ScaleElapsed(now - m->MfClockLastCount, m->MfPlaySpeed);
    m->MfClockLastCount = now;
    const uint64_t rate = uint64_t(uint32_t(m->MfRateNum)) * 65536 / uint32_t(m->MfRateDen);
    int due = static_cast<int32_t>(Movie_MulDiv128(uint64_t(m->MfClockTime), rate, 65536000000ull));
    const bool loop = (m->PlayType & 2) != 0;
    if (due >= m->MfFrameCount || due < 0)
      due = loop ? static_cast<int>(static_cast<uint32_t>(due) % uint32_t(m->MfFrameCount)) : m->MfFrameCount - 1;
    if (due != m->MfCurrentFrame) {
      m->FrameUpdated = 1;
      if (due < m->MfCurrentFrame) {
        Movie_PlatformSeekFrame(m, due);
      } else {
        const int step = due - m->MfCurrentFrame;
        Movie_MFAdvanceFrames(m, step == 2 ? 1 : step);
      }
      m->FrameChangeCount = now;
    } else if (due >= m->MfFrameCount - 1 && !loop && (m->MfSound == -1 || Sound_IsPlaying(m->MfSound) != 1)) {
      m->PlayState = 0;
      m->Stopped = 1;
    }
  }
  if (m->UpdateCallback) {
    m->UpdateCallback(m, m->UpdateCallbackData);
    m->CallbackCalled = 1;
  }
  return 0;
}

int Movie_PlatformClose(MOVIE_RECORD* m) {
  if (m->MfSound > 0) Handle_Delete(m->MfSound);
  m->MfSound = 0;
  // The reader lets the file go before its temporary copy is deleted.
  ReleaseMF(m);
  DeleteTempCopy(m);
  return 0;
}

int Movie_PlatformEndMF() {
  g_mfStarted = 0;
  return 0;
}

// ---- The frame reader ----

int Movie_MFAdvanceFrames(MOVIE_RECORD* m, int count) {
  if (count <= 0) return 0;
  m->MfCurrentFrame += count;
  if (m->MfLastReadFrame >= m->MfCurrentFrame) return 0;
  m->MfImageDone = m->MfPlanesDone = 0;
  ReadWanted(m);
  return 0;
}

int Movie_ReadMFFrame(MOVIE_RECORD* m, int wantImage, int wantPlanes, void* async) {
  if (!m->MfReader || !((wantPlanes && !m->MfPlanesDone) || (wantImage && !m->MfImageDone))) return 0;
  if (m->MfLastReadFrame < m->MfCurrentFrame) {
    for (;;) {
      if (DecodeShare_EndPending()) return -1;
      uint32_t flags = 0;
      int64_t time = 0;
      const uint8_t* data = nullptr;
      size_t length = 0;
      if (VzPlat_MediaReaderReadSample(m->MfReader, &flags, &time, &data, &length) != 0) {
        // Frames that grew past the movie bound, or past what is left of the share, end the movie.
        uint32_t width = 0, height = 0;
        int64_t bytes = 0;
        if (VzPlat_MediaReaderGrowRefused(m->MfReader, &width, &height, &bytes))
          Movie_Refuse(m->FilePath, {VzPlat_MovieSizeAllowed(width, height) ? MOVIE_REFUSED_SHARE : MOVIE_REFUSED_SIZE,
                                     width, height, bytes});
        return -1;
      }
      if (flags & VZPLAT_MEDIA_END_OF_STREAM) return -1;
      if (!data) return -1;
      const uint64_t rate = uint64_t(uint32_t(m->MfRateNum)) * 4096 / uint32_t(m->MfRateDen);
      // A sample stamped before the start counts as the first frame.
      const uint64_t at = time < 0 ? 0 : uint64_t(time + m->FrameTime100ns / 4);
      const int frame = static_cast<int32_t>(Movie_MulDiv128(at, rate, 40960000000ull));
      m->MfLastSampleTime = time;
      m->MfLastReadFrame = frame;
      if (frame < m->MfCurrentFrame) continue;
      const int W = static_cast<int>(m->MfWidth), H = static_cast<int>(m->MfHeight);
      struct Layout {
        int yPitch, yRows, cPitch, cRows;
      } const layouts[] = {{RoundUp(W, 16), RoundUp(H, 32), RoundUp(W / 2, 8), RoundUp(H / 2, 16)},
                           {RoundUp(W, 16), RoundUp(H, 16), RoundUp(W / 2, 8), RoundUp(H / 2, 8)},
                           {RoundUp(W, 8), RoundUp(H, 8), RoundUp(W / 2, 4), RoundUp(H / 2, 4)},
                           {RoundUp(W, 4), RoundUp(H, 4), RoundUp(W / 2, 2), RoundUp(H / 2, 2)},
                           {RoundUp(W, 2), RoundUp(H, 2), W / 2, H / 2}};
      const Layout* found = nullptr;
      for (const Layout& l : layouts)
        if (!found && size_t(l.yPitch) * l.yRows + 2 * size_t(l.cPitch) * l.cRows <= length) found = &l;
      if (!found) return -1;
      if (found->yPitch == m->MfYPitch) {
        std::memcpy(m->MfYPlane, data, size_t(m->MfYPitch) * m->MfYHeight);
      } else {
        for (int y = 0; y < m->MfYHeight; ++y)
          std::memcpy(m->MfYPlane + int64_t(y) * m->MfYPitch, data + int64_t(y) * found->yPitch, m->MfYWidth);
      }
      const uint8_t* u = data + size_t(found->yPitch) * found->yRows;
      const uint8_t* v = u + size_t(found->cPitch) * found->cRows;
      for (int r = 0; r < m->MfUVHeight; ++r)
        Movie_InterleaveUV(u + int64_t(r) * found->cPitch, v + int64_t(r) * found->cPitch, m->MfUVWidth,
                           m->MfUVPlane + int64_t(r) * m->MfUVPitch);
      break;
    }
  }
  if (wantPlanes && Graphics_GetShaderVersion() >= 200) {
    if (m->YPlaneGraph == -1) Movie_MakePlaneGraph(1, m->MfYWidth, m->MfYHeight, async, &m->YPlaneGraph);
    if (m->UVPlaneGraph == -1) Movie_MakePlaneGraph(2, m->MfUVWidth, m->MfUVHeight, async, &m->UVPlaneGraph);
    Movie_PutPlane(m->MfYPlane, 1, m->MfYWidth, m->MfYHeight, m->MfYPitch, m->YPlaneGraph, async);
    Movie_PutPlane(m->MfUVPlane, 2, m->MfUVWidth, m->MfUVHeight, m->MfUVPitch, m->UVPlaneGraph, async);
    m->MfPlanesDone = 1;
  }
  if (wantImage && !m->MfImageDone && m->FrameImage.Pixels) {
    if (m->MfYWidth == 2 * m->MfUVWidth && m->MfYHeight == 2 * m->MfUVHeight)
      Movie_ConvertYuv420(m->MfYPlane, m->MfYPitch, m->MfUVPlane, m->MfUVPitch, m->MfUVWidth, m->MfUVHeight,
                          &m->FrameImage);
    else
      ConvertSlow(m);
    m->MfImageDone = 1;
  }
  return 0;
}

}  // namespace VuZor

namespace VuZor {

// The filter-graph renderer itself needs the system's graph manager, which does not exist here:
// the files it would play go to the media reader above. What it derives from a media type does
// not depend on the graph, and is kept as the table it is.
int MovieRender_FormatLayout(int format, int32_t biWidth, int32_t biHeight, int shaderVersion,
                             MOVIE_RENDER_LAYOUT* layout) {
  if (format < MOVIE_RENDER_RGB24 || format > MOVIE_RENDER_RGB8) return -1;
  // Widths beyond this would overflow the pitch of a four-byte format.
  constexpr int32_t kMaxSide = 0x1FFFFFFF;
  if (biWidth < 0 || biWidth > kMaxSide || biHeight < -kMaxSide || biHeight > kMaxSide) return -1;
  MOVIE_RENDER_LAYOUT l{};
  const int32_t w = biWidth;
  l.FrameWidth = w;
  l.BottomUp = biHeight >= 0 ? 1 : 0;
  l.FrameHeight = biHeight >= 0 ? biHeight : -biHeight;
  const int32_t h = l.FrameHeight;
  switch (format) {
    case MOVIE_RENDER_RGB24: l.FramePitch = (3 * w + 3) & ~3; break;
    case MOVIE_RENDER_RGB32: l.FramePitch = 4 * w; break;
    case MOVIE_RENDER_RGB565:
    case MOVIE_RENDER_RGB555: l.FramePitch = (2 * w + 3) & ~3; break;
    case MOVIE_RENDER_RGB8: l.FramePitch = (w + 3) & ~3; break;
    default: {
      l.FramePitch = 4 * w;
      l.BottomUp = 0;
      l.ConvertFromYuv = 1;
      l.NoPlaneBuffers = shaderVersion < 200 ? 1 : 0;
      l.YPlaneWidth = w;
      l.YPlaneHeight = h;
      l.YPlanePitch = w;
      const bool quarter = format == MOVIE_RENDER_NV11;
      const bool halfHeight = format == MOVIE_RENDER_YV12 || format == MOVIE_RENDER_NV12;
      l.UVPlaneWidth = quarter ? w / 4 : w / 2;
      l.UVPlaneHeight = halfHeight ? h / 2 : h;
      l.UVPlanePitch = 2 * l.UVPlaneWidth;
      break;
    }
  }
  *layout = l;
  return 0;
}

}  // namespace VuZor
