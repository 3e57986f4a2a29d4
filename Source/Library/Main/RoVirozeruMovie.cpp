// Graphs that show a movie: the graph made for a movie file that no picture decoder reads, the
// frame put into the graph whenever the movie module shows one, and the movie's controls through
// the graph handle.
#include "RoVirozeruLoad.h"

#include "RoDudUzi.h"
#include "RoVirozeruScreen.h"
#include "VzGraphFilter.h"
#include "VzLog.h"
#include "VzStandIns_Graphics.h"
#include "VzStandIns_Modules.h"
#include "Windows/VzGraphicsHw.h"

#include <algorithm>
#include <cstring>

namespace VuZor {

namespace {

// The filter that turns a Y plane and a UV plane into colour.
constexpr int kPlanesToColorFilter = 14;

bool Direct3D9Device() { return Graphics_GetApiType() == 1 && Graphics_HardwarePath(); }

// The movie operation on the graph's movie: -1 for an invalid graph, 0 when it shows no movie.
template <typename Operation>
auto WithMovie(int graph, Operation operation) -> decltype(operation(0)) {
  GRAPH_RECORD* g = Graphics_GetGraphRecord(graph);
  if (!g) return -1;
  const int movie = g->Orig ? g->Orig->Movie : -1;
  return movie == -1 ? 0 : operation(movie);
}

void CopyFrameRows(const MOVIE_RECORD* movie, MEMIMG* dst) {
  const BASEIMAGE& frame = movie->FrameImage;
  const int depthBytes = (GraphicsScreen.colorDepth ? GraphicsScreen.colorDepth : 16) / 8;
  const int width = std::min(movie->Width, dst->width), height = std::min(movie->Height, dst->height);
  const size_t rowBytes = static_cast<size_t>(width) * depthBytes;
  for (int y = 0; y < height; ++y)
    std::memcpy(dst->pixels + static_cast<ptrdiff_t>(y) * dst->store->pitch,
                static_cast<const uint8_t*>(frame.Pixels) + static_cast<ptrdiff_t>(y) * frame.Pitch, rowBytes);
}

}  // namespace

int Graphics_SetupMovieGraph(GRAPH_LOAD_REQUEST* r, int graph, const char16_t* fileName, const void* fileImage,
                             int fileSize, int, int movieOption, void* asyncRequest) {
  const char16_t* shownName = fileName ? fileName : u"";
  int width = 0, height = 0;
  const int movie = Movie_Open(graph, &r->Params.Movie, fileName, fileImage, fileSize, &width, &height,
                               movieOption, 0, asyncRequest);
  if (movie < 0) {
    Log_AddFormatUtf16(u"Image File Load Error : %s \n", shownName);
    return -1;
  }
  GRAPH_CREATE_PARAMS& p = r->Params.Create;
  p.BitDepth = GraphicsScreen.colorDepth ? GraphicsScreen.colorDepth : 16;
  p.Alpha = 0;
  p.ChannelCount = 0;
  p.ChannelBits = 0;
  p.ColorKeyTexture = 0;
  p.CubeMap = 0;
  p.Managed = 0;
  p.MipLevels = 0;
  p.MovieTexture = 1;
  p.DeviceFormat = 0;
  const MOVIE_RECORD* record = Movie_GetHandle(movie);
  if ((record && record->PlayedByTheora && Direct3D9Device()) || GraphicsHw_ShadersReady()) {
    p.RenderTarget = 1;
    p.RenderTargetAlpha = 0;
    p.RenderTargetFloat = 0;
    p.DepthBuffer = 0;
    p.RenderTargetMip = 0;
    p.RenderTargetChannels = 0;
    p.DepthBits = 0;
    p.MultiSampleCount = 0;
    p.MultiSampleQuality = 0;
  }
  if (Graphics_CreateOrigImage(&p, graph, width, height, 0, 0, 0, 0, 0, p.MipLevels, asyncRequest) < 0) {
    Log_AddFormatUtf16(u"Graph Handle Setup Error : %s", shownName);
    Handle_Delete(movie);
    return -1;
  }
  GRAPH_RECORD* g = Graphics_GetGraphRecord(graph, asyncRequest ? 1 : 0);
  if (!g || !g->Orig) {
    Handle_Delete(movie);
    return -1;
  }
  g->Orig->Movie = movie;
  Movie_SetUpdateCallback(movie, Graphics_UpdateGraphMovieFrame, graph);
  return 0;
}

void Graphics_UpdateGraphMovieFrame(MOVIE_RECORD* movie, int graph) {
  GRAPH_RECORD* g = Graphics_GetGraphRecord(graph);
  if (!g || !g->Orig || !movie) return;
  if (!Graphics_HardwarePath()) {
    if (movie->PlayedByTheora) {
      if (Movie_TheoraSetupFrame(movie->Theora, 1, 0, 0, 0) == 0) {
        if (movie->FrameShown) return;
        movie->FrameShown = 1;
      }
    }
    if (!movie->FrameImage.Pixels || !g->Image.store) return;
    if (movie->FrameImage.Format.BitDepth == g->Image.store->format->BitDepth) {
      CopyFrameRows(movie, &g->Image);
    } else {
      MemImg_BltFromBaseImage(&movie->FrameImage, nullptr, &g->Image, 0, 0, g->Width, g->Height, 0, 0, 0);
    }
    return;
  }
  if (movie->PlayedByTheora) {
    void* surface = Movie_TheoraGetFrameSurface(movie->Theora);
    const bool planes = !surface && GraphicsHw_ShadersReady();
    if (Movie_TheoraSetupFrame(movie->Theora, !surface && !planes, planes, surface != nullptr, 0) == 0 &&
        movie->FrameShown)
      return;
    if (surface) {
      GraphicsHw_UpdateGraphFromMovieSurface(movie, g);
      movie->FrameShown = 1;
      return;
    }
    if (planes) {
      GraphFilter_Blt(Movie_TheoraGetYGraph(movie->Theora), graph, kPlanesToColorFilter,
                      Movie_TheoraGetUVGraph(movie->Theora));
      movie->FrameShown = 1;
      return;
    }
  }
  if (movie->YGraph >= 0) {
    GraphFilter_Blt(movie->YGraph, graph, kPlanesToColorFilter, movie->UVGraph);
    return;
  }
  if (movie->FrameImage.Pixels) {
    const RECT_I rect{g->UseX, g->UseY, g->UseX + g->Width, g->UseY + g->Height};
    Graphics_BltBaseImageToGraph(&rect, 0, 0, graph, &movie->FrameImage, nullptr, 0, 0, 0, nullptr);
  }
}

int Graphics_PlayGraphMovie(int graph, int playType, int onlyIfPlaying) {
  return WithMovie(graph, [&](int m) { return Movie_Play(m, playType, onlyIfPlaying); });
}

int Graphics_PauseGraphMovie(int graph, int keepResume) {
  return WithMovie(graph, [&](int m) { return Movie_Pause(m, keepResume); });
}

int Graphics_SeekGraphMovie(int graph, int milliseconds) {
  return WithMovie(graph, [&](int m) { return Movie_Seek(m, milliseconds); });
}

int Graphics_TellGraphMovie(int graph) {
  return WithMovie(graph, [&](int m) { return Movie_Tell(m); });
}

int Graphics_GetGraphMovieState(int graph) {
  return WithMovie(graph, [&](int m) { return Movie_GetState(m); });
}

int Graphics_GetGraphMovieFrame(int graph) {
  return WithMovie(graph, [&](int m) { return Movie_GetFrame(m); });
}

int64_t Graphics_GetGraphMovieFrameTime(int graph) {
  return WithMovie(graph, [&](int m) { return Movie_GetFrameTime(m); });
}

int Graphics_SetGraphMovieVolume(int volume, int graph) {
  return WithMovie(graph, [&](int m) { return Movie_SetVolume(volume, m); });
}

int Graphics_SetGraphMovieRate(int graph, double rate) {
  return WithMovie(graph, [&](int m) { return Movie_SetPlaySpeed(m, rate); });
}

}  // namespace VuZor
