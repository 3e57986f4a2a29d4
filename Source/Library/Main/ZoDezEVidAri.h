// The library's own Ogg Theora movie decoder: open and index a stream, move the wanted frame with the
// movie clock or by a seek, and get the frame as an XRGB8 image or as Y and UV plane graphs. A decode
// thread per decoder keeps a stock of frames ready ahead of the wanted one.
#pragma once

#include <cstdint>

#include "VzBaseImage.h"
#include "VzFile.h"

namespace VuZor {

struct THEORA_DECODER;
struct MOVIE_REFUSAL;

struct THEORA_INFO {
  double FrameRate;
  int FrameCount;
  int Width, Height;  // the displayed picture
};

// A running decoder showing time frame 0, or null when the source is no Ogg Theora stream it plays.
// A Theora stream refused for its declared picture or for what its frames would hold says so in
// `refusal` (when given; its Kind stays MOVIE_REFUSED_NONE for every other null). What the decoder
// holds counts against the decode share until it is closed.
THEORA_DECODER* Movie_TheoraOpen(const LOADER_STREAM_FUNCTIONS* funcs, void* stream, int stockCount, int noYuvGraphs,
                                 int async, MOVIE_REFUSAL* refusal = nullptr);
int Movie_TheoraGetInfo(THEORA_DECODER* d, THEORA_INFO* info);
int Movie_TheoraGetCurrentFrame(THEORA_DECODER* d);
int Movie_TheoraAdvanceFrames(THEORA_DECODER* d, int count);
int Movie_TheoraSeekToTime(THEORA_DECODER* d, int64_t microseconds);
int Movie_TheoraSeekToFrame(THEORA_DECODER* d, int frame);
// 1 when it made the asked outputs of the wanted frame; 0 when they were current, when the thread has
// stopped or at the end of the stream.
int Movie_TheoraSetupFrame(THEORA_DECODER* d, int wantRgb, int wantPlanes, int wantSurface, int async);
BASEIMAGE* Movie_TheoraGetRGBImage(THEORA_DECODER* d);
int Movie_TheoraGetYGraph(THEORA_DECODER* d);
int Movie_TheoraGetUVGraph(THEORA_DECODER* d);
void* Movie_TheoraGetFrameSurface(THEORA_DECODER* d);
int Movie_TheoraSetDeviceReleaseFlag(THEORA_DECODER* d);
int Movie_TheoraClose(THEORA_DECODER* d);

// ---- The decode thread's stock rule, pure ----
// Entry labels: -1 for a free entry, else the data frame it holds. One step prunes the labels (set
// to -1) and says what the thread does next.
enum THEORA_STOCK_ACTION {
  THEORA_STOCK_COMPLETE,       // full and holding the wanted frame: idle
  THEORA_STOCK_FLUSH,          // full without the wanted frame: every entry dropped
  THEORA_STOCK_STORE_CURRENT,  // the decoder's picture goes into the free entry as it is
  THEORA_STOCK_DECODE,         // decode Count frames ahead, then store
  THEORA_STOCK_WRAP,           // restart at the stream's start and decode up to frame Count, then store
};
struct THEORA_STOCK_PLAN {
  THEORA_STOCK_ACTION Action;
  int FreeEntry;  // the entry to fill, -1 when none
  int64_t Count;
};
THEORA_STOCK_PLAN Movie_TheoraPlanStock(int* labels, int stockCount, int wanted, int decodedPos, int64_t dataFrames,
                                        int endOfStream);

}  // namespace VuZor
