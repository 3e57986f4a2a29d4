// Loading graphs: from image files (in folders or archives), image files held in memory and base
// images; divided graphs; the restore sources that put a graph's pixels back after a device loss;
// and graphs that show a movie.
#pragma once

#include "RoVirozeru.h"

#include <cstdint>

namespace VuZor {

// Gives back what the texture of a decoded picture held of the decode share, when its orig image
// goes.
void Graphics_ReleaseDecodeCharge(const GRAPH_ORIG_IMAGE* orig);

// ---- Loads into new or existing graphs: a new graph (0 when reusing), or -1 ----

int Graphics_MakeGraphFromFileImage(const void* image, int size, const void* alphaImage, int alphaSize, int ignored,
                                    int mirror);
int Graphics_MakeGraphFromFileImageParams(const GRAPH_LOAD_PARAMS* params, int reuse, int graph, const void* image,
                                          int size, const void* alphaImage, int alphaSize, int ignored, int mirror,
                                          int queue);
int Graphics_RefillGraphFromFileImage(const void* image, int size, int graph, const void* alphaImage, int alphaSize,
                                      int ignored, int mirror);
// Paths in the library's char format are converted to its wide format first.
int Graphics_LoadImageAsGraph(const char* path, int flag);
int Graphics_LoadImageAsGraphEx(const char* path, int ignored, int mirror, int movieOption);
int Graphics_LoadImageAsGraphW(const char16_t* path, int ignored, int mirror, int movieOption);
int Graphics_ReloadFileIntoGraph(const char* path, int graph, int mirror);
int Graphics_ReloadFileIntoGraphW(const char16_t* path, int graph, int mirror);
// A one-channel blend image.
int Graphics_LoadBlendImage(const char* path);

// Runs a load request at once (or queued when asked and possible).
int Graphics_LoadGraph(GRAPH_LOAD_REQUEST* request, int queue, void* asyncRequest);
// A new graph's textures made from the images (reuse 0), or the images put into the existing graph
// (reuse 1); colorKeySetting is the colour-key setting that follows the creation parameters in the
// load parameters. The transfer's result; a new graph whose transfer failed is deleted.
int Graphics_SetupGraphFromImage(GRAPH_CREATE_PARAMS* p, int colorKeySetting, int reuse, int graph,
                                 const BASEIMAGE* color, const BASEIMAGE* alpha, int ignored, void* asyncRequest);

// ---- Divided graphs ----

// Cuts an image file in memory into count graphs of width x height, row by row; 0 or -1.
int Graphics_CreateTiledGraphsFromFileImage(const void* image, int size, int count, int across, int down, int width,
                                            int height, int* handles, int ignored, int mirror, const void* alphaImage,
                                            int alphaSize);
int Graphics_LoadDivGraph(GRAPH_LOAD_REQUEST* request, int queue, void* asyncRequest);
// The pieces of a decoded image: derived from baseGraph (new), or the image put into existing pieces.
int CreateDivGraphFromGraphImage(GRAPH_LOAD_PARAMS* params, int reuse, int baseGraph, const BASEIMAGE* color,
                                 const BASEIMAGE* alpha, int count, int columns, int rows, int floatPath, int width,
                                 float widthF, int height, float heightF, int columnStep, float columnStepF,
                                 int rowStep, float rowStepF, int* handles, int ignored, int mirror,
                                 void* asyncRequest);
int Graphics_BltImageToDivGraphs(const BASEIMAGE* color, const BASEIMAGE* alpha, int count, int columns, int rows,
                                 int floatPath, int columnStep, float columnStepF, int rowStep, float rowStepF,
                                 const int* handles, int colorKey, int mirror, void* asyncRequest);

// ---- Restore sources and the default restore ----

// Replaces the graph's restore source: a file (kept as its full path), a file image, copies of
// images, or the share graph's. A failed copy leaves the graph without one and returns -1.
int Graphics_SetRestoreSource(const int* noRestoreSource, int graph, const char16_t* fileName, const void* fileImage,
                              int fileSize, const void* alphaFileImage, int alphaFileSize, const BASEIMAGE* color,
                              const BASEIMAGE* alpha, int mirror, int decodeSetting, int colorKeySetting,
                              int shareGraph, void* asyncRequest);
// The graph takes the share graph's restore source (or none).
int Graphics_ShareRestoreSource(int graph, int shareGraph, void* asyncRequest);
// Decodes every kept source again and puts the pixels back into the graphs; run after a device
// rebuild when the program installed no restore routine of its own.
void Graphics_DefaultRestoreGraphs();

// ---- Graph movies ----

// Opens the request's file or file image as a movie shown in the graph; 0 or -1.
int Graphics_SetupMovieGraph(GRAPH_LOAD_REQUEST* request, int graph, const char16_t* fileName, const void* fileImage,
                             int fileSize, int ignored, int movieOption, void* asyncRequest);
// The movie's frame callback: puts the current frame into the graph.
int Graphics_UpdateGraphMovieFrame(MOVIE_RECORD* movie, int graph);
// -1 for an invalid graph, 0 for a graph without a movie, else the movie's answer.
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
