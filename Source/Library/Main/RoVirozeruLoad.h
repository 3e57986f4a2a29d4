// Graphs made from image files, file images in memory and base images, divided graphs, the restore
// source every loaded graph keeps and the default restore after a device rebuild; and graphs that
// show a movie.
#pragma once

#include "RoVirozeru.h"

#include <cstdint>

namespace VuZor {

struct MOVIE_RECORD;

// What a loaded graph was made from, shared by the graphs derived from it.
struct GRAPH_RESTORE_SOURCE {
  char16_t* fileName;  // a wide full path
  BASEIMAGE* image;    // a copy with its pixels
  BASEIMAGE* alphaImage;
  void* fileImage;
  int fileSize;
  void* alphaFileImage;
  int alphaFileSize;
  int mirror;
  int decodeSetting;
  int colorKeySetting;
  int refCount;
};

int Graphics_MakeGraphFromFileImage(const void* image, int size, const void* alphaImage, int alphaSize, int ignored,
                                    int mirror);
int Graphics_MakeGraphFromFileImageParams(const GRAPH_LOAD_PARAMS* params, int reuse, int graph, const void* image,
                                          int size, const void* alphaImage, int alphaSize, int ignored, int mirror,
                                          int queue);
int Graphics_RefillGraphFromFileImage(const void* image, int size, int graph, const void* alphaImage, int alphaSize,
                                      int ignored, int mirror);
// Paths in the library's char format; the W forms take wide paths.
int Graphics_LoadImageAsGraph(const char* path, int flag);
int Graphics_LoadImageAsGraphEx(const char* path, int ignored, int mirror, int movieOption);
int Graphics_LoadImageAsGraphW(const char16_t* path, int ignored, int mirror, int movieOption);
int Graphics_ReloadFileIntoGraph(const char* path, int graph, int mirror);
int Graphics_ReloadFileIntoGraphW(const char16_t* path, int graph, int mirror);
int Graphics_LoadBlendImage(const char* path);
// Cuts an image file in memory into count graphs, row by row; -1 on failure.
int Graphics_CreateTiledGraphsFromFileImage(const void* image, int size, int count, int columns, int rows, int width,
                                            int height, int* handles, int ignored, int mirror, const void* alphaImage,
                                            int alphaSize);
int Graphics_BltImageToDivGraphs(const BASEIMAGE* color, const BASEIMAGE* alpha, int count, int columns, int rows,
                                 int floatPath, int columnStep, float columnStepF, int rowStep, float rowStepF,
                                 const int* handles, int mirror, int colorKeyFlag);
int Graphics_SetupGraphFromImage(GRAPH_CREATE_PARAMS* p, int colorKeySetting, int reuse, int graph,
                                 const BASEIMAGE* color, const BASEIMAGE* alpha, int ignored, void* asyncRequest);
int Graphics_LoadGraph(GRAPH_LOAD_REQUEST* request, int queue, void* asyncRequest);
int Graphics_LoadDivGraph(GRAPH_LOAD_REQUEST* request, int queue, void* asyncRequest);
int Graphics_SetRestoreSource(const int* noRestoreSource, int graph, const char16_t* fileName, const void* fileImage,
                              int fileSize, const void* alphaFileImage, int alphaFileSize, const BASEIMAGE* color,
                              const BASEIMAGE* alpha, int mirror, int decodeSetting, int colorKeySetting,
                              int shareGraph, void* asyncRequest);
int Graphics_ShareRestoreSource(int graph, int shareGraph, void* asyncRequest);
void Graphics_DefaultRestoreGraphs();

// ---- Graph movies ----
int Graphics_SetupMovieGraph(GRAPH_LOAD_REQUEST* request, int graph, const char16_t* fileName, const void* fileImage,
                             int fileSize, int ignored, int movieOption, void* asyncRequest);
void Graphics_UpdateGraphMovieFrame(MOVIE_RECORD* movie, int graph);
int Graphics_PlayGraphMovie(int graph, int playType, int onlyIfPlaying);
int Graphics_PauseGraphMovie(int graph, int keepResume);
int Graphics_SeekGraphMovie(int graph, int milliseconds);
int Graphics_TellGraphMovie(int graph);
int Graphics_GetGraphMovieState(int graph);
int Graphics_GetGraphMovieFrame(int graph);
int64_t Graphics_GetGraphMovieFrameTime(int graph);
int Graphics_SetGraphMovieVolume(int volume, int graph);
int Graphics_SetGraphMovieRate(int graph, double rate);

}  // namespace VuZor
