// Graphs that show a movie: opening a movie into a graph, putting each new frame into the graph's
// texture or memory image, and the movie's controls through the graph handle.
#include "RoVirozeruLoad.h"
#include "RoVirozeruScreen.h"
#include "VzGraphFilter.h"
#include "VzLog.h"
#include "VzMovie.h"
#include "Windows/VzGraphicsHw.h"
#include "ZoDezEVidAri.h"

#include <algorithm>
#include <cstring>

namespace VuZor {

namespace {
// The filter that turns a Y-plane graph and its UV-plane graph into RGB.
constexpr int kFilterYuvToRgb = 14;

// A Direct3D 9 device is in use.
bool D3D9DeviceReady() { return Graphics_UsesHardware() && GRAPHICS_API_TYPE == 1; }

const char16_t* NameForLog(const char16_t* fileName) { return fileName ? fileName : u"(メモリ上のデータ)"; }

// Copies the frame's rows as they are when the layouts agree, else converts them.
void PutFrameIntoMemImg(const MOVIE_RECORD* movie, GRAPH_RECORD* g) {
  const BASEIMAGE* frame = movie->CurrentImage;
  if (!frame || !frame->Pixels) return;
  MEMIMG& image = g->Orig->Image;
  if (!MemImg_IsValid(&image)) return;
  // A frame or a movie size that disagrees with the graph never writes outside either image.
  const int width = std::min({movie->Width, frame->Width, image.width});
  const int height = std::min({movie->Height, frame->Height, image.height});
  if (width <= 0 || height <= 0) return;
  const MEMIMG_STORE& store = *image.store;
  if (frame->Format.BitDepth == store.format->BitDepth &&
      frame->Format.BytesPerPixel == store.format->BytesPerPixel) {
    const size_t rowBytes = static_cast<size_t>(width) * store.format->BytesPerPixel;
    for (int y = 0; y < height; ++y)
      std::memcpy(image.pixels + static_cast<int64_t>(y) * store.pitch,
                  static_cast<const uint8_t*>(frame->Pixels) + static_cast<int64_t>(y) * frame->Pitch, rowBytes);
    return;
  }
  MemImg_BltFromBaseImage(frame, nullptr, &image, 0, 0, std::min(width, g->Width), std::min(height, g->Height), 0, 0,
                          0);
}
}  // namespace

int Graphics_SetupMovieGraph(GRAPH_LOAD_REQUEST* request, int graph, const char16_t* fileName, const void* fileImage,
                             int fileSize, int ignored, int movieOption, void* asyncRequest) {
  int width = 0, height = 0;
  const int movie =
      Movie_Open(graph, &request->Params.Movie, fileName, fileImage, fileSize, &width, &height, movieOption, 0, 0);
  if (movie < 0) {
    Log_AddFormatUtf16(u"Image File Load Error : %s ", NameForLog(fileName));
    return -1;
  }
  GRAPH_CREATE_PARAMS& p = request->Params.Create;
  p.BitDepth = Graphics_GetScreenBitDepth();
  p.Alpha = 0;
  p.ChannelCount = p.ChannelBits = 0;
  p.ColorKeyTexture = 0;
  p.CubeMap = 0;
  p.Managed = 0;
  p.MipLevels = 0;
  p.MovieTexture = 1;
  p.DeviceFormat = 0;
  const MOVIE_RECORD* record = Movie_GetHandle(movie);
  // Frames drawn by a shader or by the Theora decoder's surface copy need a drawable graph.
  if ((record && record->IsTheora && D3D9DeviceReady()) || GraphicsHw_ShadersReady()) {
    p.RenderTarget = 1;
    p.RenderTargetAlpha = p.RenderTargetFloat = p.DepthBuffer = p.RenderTargetMip = 0;
    p.RenderTargetChannels = p.DepthBits = p.MultiSampleCount = p.MultiSampleQuality = 0;
  }
  // A movie that reports no picture gets no graph.
  if (width <= 0 || height <= 0 ||
      Graphics_CreateOrigImage(&p, graph, width, height, ignored, 0, 0, 0, 0, -1, asyncRequest) < 0) {
    Log_AddFormatUtf16(u"Graph Handle Setup Error : %s", NameForLog(fileName));
    // The movie belongs to no graph yet: it would outlive the failed load.
    Handle_Delete(movie);
    return -1;
  }
  GRAPH_RECORD* g = Graphics_GetGraphRecord(graph, 1);
  if (!g || !g->Orig) {
    Handle_Delete(movie);
    return -1;
  }
  g->Orig->Movie = movie;
  Movie_SetUpdateCallback(movie, Graphics_UpdateGraphMovieFrame, graph);
  return 0;
}

int Graphics_UpdateGraphMovieFrame(MOVIE_RECORD* movie, int graph) {
  GRAPH_RECORD* g = Graphics_GetGraphRecord(graph, 0);
  if (!movie || !g || !g->Orig) return 0;
  if (g->Orig->Desc.SoftwareImage) {
    if (movie->IsTheora && Movie_TheoraSetupFrame(movie->Theora, 1, 0, 0, 0) == 0) {
      if (movie->FrameShown) return 0;
      movie->FrameShown = 1;
    }
    PutFrameIntoMemImg(movie, g);
    return 0;
  }
  if (movie->IsTheora) {
    void* surface = Movie_TheoraGetFrameSurface(movie->Theora);
    const bool planes = !surface && GraphicsHw_ShadersReady();
    if (Movie_TheoraSetupFrame(movie->Theora, !surface && !planes, planes, surface != nullptr, 0) == 0 &&
        movie->FrameShown)
      return 0;
    if (surface) {
      GraphicsHw_UpdateGraphFromMovieSurface(movie, g);
      movie->FrameShown = 1;
      return 0;
    }
    if (planes) {
      GraphFilter_Blt(Movie_TheoraGetYGraph(movie->Theora), graph, kFilterYuvToRgb,
                      Movie_TheoraGetUVGraph(movie->Theora));
      movie->FrameShown = 1;
      return 0;
    }
  } else if (movie->YPlaneGraph != -1) {
    GraphFilter_Blt(movie->YPlaneGraph, graph, kFilterYuvToRgb, movie->UVPlaneGraph);
    return 0;
  }
  if (movie->CurrentImage && movie->CurrentImage->Pixels) {
    const RECT_I rect = {g->UseX, g->UseY, g->UseX + g->Width, g->UseY + g->Height};
    Graphics_BltBaseImageToGraph(&rect, 0, 0, graph, movie->CurrentImage, nullptr, 0, 0, 0, nullptr);
  }
  return 0;
}

namespace {
// -1 for an invalid graph, 0 for a graph without a movie, else what the movie answers.
template <class Call>
auto ForwardToMovie(int graph, Call call) -> decltype(call(0)) {
  GRAPH_RECORD* g = Graphics_GetGraphRecord(graph, 0);
  if (!g) return -1;
  const int movie = g->Orig ? g->Orig->Movie : -1;
  return movie == -1 ? 0 : call(movie);
}
}  // namespace

int Graphics_PlayGraphMovie(int graph, int playType, int onlyIfPlaying) {
  return ForwardToMovie(graph, [&](int movie) { return Movie_Play(movie, playType, onlyIfPlaying); });
}
int Graphics_PauseGraphMovie(int graph, int keepResume) {
  return ForwardToMovie(graph, [&](int movie) { return Movie_Pause(movie, keepResume); });
}
int Graphics_SeekGraphMovie(int graph, int milliseconds) {
  return ForwardToMovie(graph, [&](int movie) { return Movie_Seek(movie, milliseconds); });
}
int Graphics_TellGraphMovie(int graph) { return ForwardToMovie(graph, Movie_Tell); }
int Graphics_GetGraphMovieState(int graph) { return ForwardToMovie(graph, Movie_GetState); }
int Graphics_GetGraphMovieFrame(int graph) { return ForwardToMovie(graph, Movie_GetFrame); }
int64_t Graphics_GetGraphMovieFrameTime(int graph) { return ForwardToMovie(graph, Movie_GetFrameTime); }
int Graphics_SetGraphMovieVolume(int volume, int graph) {
  return ForwardToMovie(graph, [&](int movie) { return Movie_SetVolume(volume, movie); });
}
int Graphics_SetGraphMovieRate(int graph, double rate) {
  return ForwardToMovie(graph, [&](int movie) { return Movie_SetPlaySpeed(movie, rate); });
}

}  // namespace VuZor
