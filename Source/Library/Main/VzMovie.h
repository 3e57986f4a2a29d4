// Movie handles ("Movie", handle type 6): an Ogg Theora stream is played by the library's own decoder
// with its sound as a Sound handle; every other movie file by the platform movie player. Graphs show
// movies through the update callback that graph loading installs.
#pragma once

#include <cstdint>

#include "VzBaseImage.h"
#include "VzHandle.h"

struct VZPLAT_MEDIA_READER;

namespace VuZor {

constexpr int MOVIE_HANDLE_TYPE = 6;
constexpr int MOVIE_MAX_HANDLES = 100;

struct THEORA_DECODER;

// Why a movie that its player could have played is refused: its declared picture is past the movie
// bound (VZPLAT_MOVIE_MAX_SIDE, VZPLAT_MOVIE_MAX_PIXELS), or what it would hold does not fit in the
// decode share.
enum MOVIE_REFUSAL_KIND { MOVIE_REFUSED_NONE = 0, MOVIE_REFUSED_SIZE = 1, MOVIE_REFUSED_SHARE = 2 };
struct MOVIE_REFUSAL {
  MOVIE_REFUSAL_KIND Kind;
  uint32_t Width, Height;  // the declared picture (or coded frame)
  int64_t Bytes;           // what would have been held
};
// Reports a refused movie once with its full path (`path` null: a file image) and why.
void Movie_Refuse(const char16_t* path, const MOVIE_REFUSAL& refusal);

struct MOVIE_OPEN_PARAMS {
  int RightHalfAlpha;
  int KeepAlpha;
  int NoYuvGraphs;
};

struct MOVIE_RECORD;
typedef int (*MOVIE_UPDATE_CALLBACK)(MOVIE_RECORD* movie, int data);

struct MOVIE_RECORD {
  HANDLE_HEADER Header;
  int32_t OwnerGraph;
  int32_t PlayType;  // the bit of value 2 loops
  int32_t IsTheora;
  THEORA_DECODER* Theora;
  int64_t ClockLastCount;
  int64_t ClockTime;  // microseconds, advanced at the play speed
  int32_t TotalTimeMs;
  int32_t FrameCount;
  void* Stream;
  int32_t StreamIsMemory;
  double FrameRate;
  int32_t SoundLonger;
  int32_t FrameShown;
  int32_t SoundHandle;
  int32_t SoundFrequency;
  int32_t SoundLength;
  double PlaySpeed;
  int64_t FrameChangeCount;
  int64_t Duration;  // platform player: 100 ns units
  int32_t Width, Height;
  MOVIE_OPEN_PARAMS OpenParams;
  int32_t PlayState;
  int32_t Stopped;
  int32_t CallbackCalled;
  int32_t FrameSourceKind;
  BASEIMAGE FrameImage;
  int32_t FrameImagePixelsBorrowed;
  int32_t FrameUpdated;
  BASEIMAGE* CurrentImage;
  int32_t YPlaneGraph, UVPlaneGraph;
  MOVIE_UPDATE_CALLBACK UpdateCallback;
  int32_t UpdateCallbackData;
  // The platform player (the media reader over FFmpeg stands where the source reader stands).
  VZPLAT_MEDIA_READER* MfReader;
  uint32_t MfWidth, MfHeight;
  int32_t MfRateNum, MfRateDen;
  uint32_t MfAspectNum, MfAspectDen;
  int64_t MfLastSampleTime;
  int32_t MfLastReadFrame;
  int32_t MfFrameCount;
  uint8_t* MfFramePixels;
  int32_t MfCurrentFrame;
  int64_t MfClockLastCount;
  int64_t MfClockTime;
  int32_t MfSound;
  int32_t MfSoundFrequency;
  double MfPlaySpeed;
  uint8_t* MfYPlane;
  uint8_t* MfUVPlane;
  int32_t MfYWidth, MfYHeight, MfYPitch;
  int32_t MfUVWidth, MfUVHeight, MfUVPitch;
  int32_t MfImageDone, MfPlanesDone;
  int64_t FrameTime100ns;
  int32_t TempFileMade;
  char16_t FilePath[1536];
  int64_t MfCharged;  // what the platform player holds of the decode share
};

int Movie_InitModule();
int Movie_Terminate();
void Movie_InitOpenParams(MOVIE_OPEN_PARAMS* params);
// A new movie handle, or -1. The path may be null; then the file image (Ogg Theora only) is used.
int Movie_Open(int ownerGraph, const MOVIE_OPEN_PARAMS* params, const char16_t* path, const void* image, int size,
               int* width, int* height, int mode, int sizeOnly, int async);
MOVIE_RECORD* Movie_GetHandle(int movie);
int Movie_GetState(int movie);
int Movie_GetFrame(int movie);
int64_t Movie_GetFrameTime(int movie);  // microseconds
int Movie_Play(int movie, int playType, int onlyIfPlaying);
int Movie_Pause(int movie, int systemPause);
int Movie_PauseAll();
int Movie_ResumeAll();
int Movie_Seek(int movie, int milliseconds);
int Movie_Tell(int movie);
int Movie_SetVolume(int volume, int movie);  // 0..10000
int Movie_SetPlaySpeed(int movie, double speed);
int Movie_SetUpdateCallback(int movie, MOVIE_UPDATE_CALLBACK callback, int data);
int Movie_Update(int movie, int ignored);
int Movie_FlagTheoraDeviceRelease(int movie);
int Movie_MovieHandleInit(HANDLE_HEADER* record);
int Movie_DeleteMovieHandle(HANDLE_HEADER* record);

// The clock's fixed-point steps: elapsed microseconds at a play speed, and the frame due at a clock
// time for a frame rate (both 16.16 through 128-bit products).
int64_t Movie_ScaleElapsed(int64_t elapsed, double speed);
int32_t Movie_DueFrame(int64_t clockMicroseconds, double frameRate);

// ---- Shared by both players ----
// a x b / divisor through a 128-bit product; the low 64 bits of the quotient.
uint64_t Movie_MulDiv128(uint64_t a, uint64_t b, uint64_t divisor);
// 2 x 2 pixel blocks of a Y plane and an interleaved UV plane (U first) into the top left of an XRGB8
// image, through the image module's YUV tables: pairsWide x pairsHigh chroma pairs.
void Movie_ConvertYuv420(const uint8_t* y, int yPitch, const uint8_t* uv, int uvPitch, int pairsWide, int pairsHigh,
                         BASEIMAGE* out);
// count (U, V) pairs from a U row and a V row, U first.
void Movie_InterleaveUV(const uint8_t* u, const uint8_t* v, int count, uint8_t* out);
// A plane graph of 8-bit channels (1 for Y, 2 for UV), registered so that deleting it resets the field.
void Movie_MakePlaneGraph(int channels, int width, int height, void* async, int* field);
// Transfers a plane into its graph.
void Movie_PutPlane(const uint8_t* pixels, int channels, int width, int height, int pitch, int graph, void* async);

// ---- The platform movie player (Windows/VeRodevAzi.cpp) ----
int Movie_OpenPlatform(MOVIE_RECORD* m, const MOVIE_OPEN_PARAMS* params, const char16_t* path, int* width, int* height,
                       int mode, int sizeOnly, int async);
int Movie_OpenMediaFoundation(MOVIE_RECORD* m, const char16_t* path, int* width, int* height, int sizeOnly, int async);
int Movie_PlatformPlay(MOVIE_RECORD* m, int playType);
int Movie_PlatformPause(MOVIE_RECORD* m);
int Movie_PlatformSeekFrame(MOVIE_RECORD* m, int frame);
int Movie_PlatformSeekTime(MOVIE_RECORD* m, int milliseconds);
int Movie_PlatformSetVolume(MOVIE_RECORD* m, int volume);
int Movie_PlatformSetPlaySpeed(MOVIE_RECORD* m, double speed);
int Movie_PlatformTell(MOVIE_RECORD* m);
int Movie_PlatformGetFrameCount(MOVIE_RECORD* m);
int64_t Movie_PlatformGetFrameTime(MOVIE_RECORD* m);
int Movie_PlatformUpdatePlayState(MOVIE_RECORD* m);
int Movie_PlatformUpdate(MOVIE_RECORD* m);
int Movie_PlatformClose(MOVIE_RECORD* m);
int Movie_PlatformEndMF();
// The frame reader.
int Movie_MFAdvanceFrames(MOVIE_RECORD* m, int count);
int Movie_ReadMFFrame(MOVIE_RECORD* m, int wantImage, int wantPlanes, void* async);

// ---- The renderer filter's media type (Windows/VeRodevAzi.cpp) ----
// The sample formats a filter-graph renderer takes.
enum MOVIE_RENDER_FORMAT {
  MOVIE_RENDER_RGB24 = 0,
  MOVIE_RENDER_RGB32 = 1,
  MOVIE_RENDER_YV12 = 2,
  MOVIE_RENDER_NV12 = 3,
  MOVIE_RENDER_YUY2 = 4,
  MOVIE_RENDER_UYVY = 5,
  MOVIE_RENDER_YVYU = 6,
  MOVIE_RENDER_NV11 = 7,
  MOVIE_RENDER_RGB565 = 8,
  MOVIE_RENDER_RGB555 = 9,
  MOVIE_RENDER_RGB8 = 10,
};
// What a renderer derives from a connected video type: frame size, row order, the frame buffer's
// pitch and, for the YUV formats, the Y plane and the interleaved UV plane (U first, width in pairs).
struct MOVIE_RENDER_LAYOUT {
  int32_t FrameWidth, FrameHeight, FramePitch;
  int32_t BottomUp;        // rows are flipped when stored
  int32_t ConvertFromYuv;  // samples are converted to XRGB32 before they are stored
  int32_t NoPlaneBuffers;  // a YUV format while the shader version is below 200
  int32_t YPlaneWidth, YPlaneHeight, YPlanePitch;
  int32_t UVPlaneWidth, UVPlaneHeight, UVPlanePitch;
};
// The layout of a format for a bitmap header's width and height (a negative height is top-down):
// 0, or -1 for a format outside the table or a size no buffer could hold.
int MovieRender_FormatLayout(int format, int32_t biWidth, int32_t biHeight, int shaderVersion,
                             MOVIE_RENDER_LAYOUT* layout);

}  // namespace VuZor
