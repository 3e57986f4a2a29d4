// Stand-ins for the modules that the library's start-up, end, message pump and window module call
// before those modules exist: sound and the platform sound decoders, movies, models, Live2D and
// network. Each does nothing and returns its neutral result; the module that builds the real function
// removes it from here.
// (The graphics module's stand-ins are in VzStandIns_Graphics.) Those that take window messages are
// declared on the Windows side, in VzStandIns_ModulesWin.h.
#pragma once

#include <cstdint>

#include "VzBaseImage.h"
#include "VzHandle.h"
#include "VzSound.h"

namespace VuZor {

// Test hook: every start, end and per-frame service stand-in (graphics' too) reports its name,
// with its argument where it matters ("Graphics_SetDrawTarget(-2)"), and returns what the hook
// returns instead of its neutral result. Null removes the hook.
typedef int (*STANDIN_HOOK)(const char* name, int neutral);
void StandIns_SetHook(STANDIN_HOOK hook);
int StandIns_Report(const char* name, int neutral);

// Input and text input are built (VzInput.h, VzInputString.h); included here for their callers.
}  // namespace VuZor
#include "VzInput.h"
#include "VzInputString.h"
namespace VuZor {

// ---- Sound --------------------------------------------------------------------------------------------
// The platform decoders' start and end (the sound module itself is VzSound.h).
int SoundConv_InitPlatform();
int SoundConv_TermPlatform();

// ---- Movies, models, Live2D, network ----------------------------------------------------------------------
int Movie_InitModule();
int Movie_Terminate();
int Movie_PauseAll();
int Movie_ResumeAll();
int Movie_Update(int movie, int flag);
int Model_InitModule();
int Model_DeleteAllModels();
int Model_DeleteAllBases();
// Draws and clears a model mesh whose drawing was deferred; nothing when none is.
int Model_FlushPendingDraw();
int Live2D_DeleteAllModels();
int Model_Terminate();
int Live2D_InitModule();
int Live2D_Terminate();
int Network_Terminate();
int Network_ProcessMessages(int flag);

// The three movie-open settings that a graph load copies; nothing sets them (all 0).
struct MOVIE_OPEN_PARAMS {
  int Setting1, Setting2, Setting3;
};
void Movie_InitOpenParams(MOVIE_OPEN_PARAMS* params);
// What the graph movies read of a movie; the movie module owns it.
struct MOVIE_RECORD {
  HANDLE_HEADER Header;
  int TheoraFlag;  // played by the library's Theora decoder
  void* Theora;    // that decoder
  int Width, Height;
  int FrameShown;  // raised by the graph once a frame is in it
  BASEIMAGE* FrameImage;  // the current frame's image, or null
  int YGraph, UVGraph;    // the platform player's plane graphs, -1 when none
  MOVIE_OPEN_PARAMS OpenParams;
};
typedef void (*MOVIE_UPDATE_CALLBACK)(MOVIE_RECORD* movie, int user);
// The movie's record (its load finished), or null.
MOVIE_RECORD* Movie_GetHandle(int movie);
// A Movie handle, or a negative value when the file or file image is no movie it can play.
int Movie_Open(int graph, const MOVIE_OPEN_PARAMS* params, const char16_t* fileName, const void* fileImage,
               int fileSize, int* width, int* height, int movieOption, int withoutSound, void* asyncRequest);
int Movie_Play(int movie, int playType, int onlyIfPlaying);
int Movie_Pause(int movie, int keepResume);
int Movie_Seek(int movie, int milliseconds);
int Movie_Tell(int movie);
int Movie_GetState(int movie);
int Movie_GetFrame(int movie);
int64_t Movie_GetFrameTime(int movie);  // microseconds
int Movie_SetVolume(int volume, int movie);
int Movie_SetPlaySpeed(int movie, double rate);
int Movie_SetUpdateCallback(int movie, MOVIE_UPDATE_CALLBACK callback, int user);
// The Theora decoder: 1 when it converted a frame into the asked outputs, 0 when they were current.
int Movie_TheoraSetupFrame(void* decoder, int wantRgb, int wantPlanes, int wantSurface, int async);
void* Movie_TheoraGetFrameSurface(void* decoder);
int Movie_TheoraGetYGraph(void* decoder);
int Movie_TheoraGetUVGraph(void* decoder);
// What the movie stand-ins answer; tests set it.
struct MOVIE_STANDIN_STATE {
  int OpenWidth = 0, OpenHeight = 0;  // the size Movie_Open reports
  MOVIE_RECORD* Record = nullptr;     // what Movie_GetHandle answers
};
MOVIE_STANDIN_STATE& Movie_StandInState();

// A model mesh whose drawing was deferred: 1 while one waits, and the draw that clears it.
int Model_IsDrawPending();
int Model_FlushPendingDraw();

}  // namespace VuZor
