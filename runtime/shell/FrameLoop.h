// The frame loop (`Scene_RunMainLoop`) while the scene state is 1: each pass pumps messages,
// paces (how long to wait and whether this pass draws), presents the frame drawn by the previous
// pass, polls input and runs one game frame, then the function keys and the frame counter.
#pragma once

#include <cstdint>

#include "Scene.h"

// The clock the pacing reads and sleeps on; tests drive a virtual one.
struct Scene_Clock {
  int64_t (*nowUs)();                  // a monotonic microsecond count
  void (*waitUntilUs)(int64_t deadline);  // sleeps (messages keep being pumped) until then
};
// The library's clock.
const Scene_Clock& Scene_LibraryClock();

// The pacing's state kept across passes of one loop.
struct Scene_Pacer {
  int64_t lateness = 0;  // ms
  int32_t skipped = 0;   // frames skipped in a row for lateness
  bool fast = false;     // no waits: every pass draws as the drawing rate allows
};

// The periods of the frame factor: (factor x 16.6 + 0.5) ms, and three times that.
void Scene_StartTiming(Scene_FrameTiming& timing, int32_t frameFactor, int64_t nowUs);
// One pass's pacing (waits, draw flag, new frame start) at the measured frame rate, with the
// drawing-rate factor of the system state.
void Scene_Pace(Scene_FrameTiming& timing, Scene_Pacer& pacer, const Scene_Clock& clock, int32_t measuredFps,
                float drawingRate);

// Called after every pass's game frame with the frame number (counted from 1 over the whole
// run) and whether the pass drew; returning true ends the program (automated play).
typedef bool (*Scene_AfterFrameHook)(int64_t frame, bool drew);
void Scene_SetAfterFrameHook(Scene_AfterFrameHook hook);
// When the last pass reached each of its steps, on the pacing clock (µs): a benchmark's trace of
// why a frame came late.
struct Scene_PassTimes {
  int64_t start = 0, pumped = 0, paced = 0, presented = 0, updated = 0;
};
const Scene_PassTimes& Scene_LastPassTimes();
// Frames run since the program started.
int64_t Scene_FramesRun();
// No pacing waits (automated play).
void Scene_SetFast(bool fast);

// The end of a pass while a replay plays: the frame period from the player's keys (decide 5 ms,
// decide and sub 1 ms, else the base period) and the stop request from cancel.
struct GameInput_StateRecord;
void Scene_ReplayKeys(Scene_FrameTiming& timing, const GameInput_StateRecord& input);

void Scene_MainLoopState(Game_Scene& scene);
void Scene_RunMainLoop(Game_Scene& scene);
