// The game's random generator and the replay record: a run-length list of the eight input flags
// of every frame with seed entries, recorded by the input poll and played back in its place.
#pragma once

#include <cstdint>
#include <vector>

// request 0: advance and return the new state; 2: set the state to `value` and return it; any
// other: return the state. A result of 0 re-seeds from the tick count, which is returned.
int32_t Util_NextRandomValue(int32_t request, int32_t value);

// The millisecond tick count the generator seeds from (milliseconds since boot by default).
typedef uint32_t (*Random_TickSource)();
void Random_SetTickSource(Random_TickSource source);  // nullptr: the default
// Back to "not yet used": the next use seeds from the tick count (module start; tests).
void Random_Reset();

// Codes of the replay entries.
enum {
  Replay_RunMax = 240,     // 1-240: a run of that many frames (0: played out)
  Replay_CodeSeed = 250,   // the generator state at the start of the recording
  Replay_CodeSeedCheck = 251,
};

struct Game_Replay {
  uint8_t runValue = 0;     // the eight input flags of the pending run
  int32_t runLength = 0;    // frames of the pending run; 0: none
  std::vector<uint8_t> codes;
  std::vector<int32_t> values;
  int32_t playbackPosition = 0;
  int32_t playedFrames = 0;
};

// The live record, and the flags that go with it.
extern Game_Replay Replay_Live;
extern uint8_t Replay_PlaybackOn;
extern uint8_t Replay_Ended;

void Replay_Construct(Game_Replay& record);
void Replay_Destroy(Game_Replay& record);
// The live record (the runtime's globals build and release it).
void Replay_Construct();
void Replay_Destroy();

// Appends the pending run, if any, and clears it.
void Replay_FlushRun(Game_Replay& record);
// Records one frame: the eight flags packed bit 0 to bit 7.
void Replay_RecordFrame(Game_Replay& record, const bool flags[8]);
void Replay_RecordValue(Game_Replay& record, uint8_t value);
// One playback step of the live record: the flags of this frame (all clear at the end).
void Replay_NextInput(bool outFlags[8]);
// The title reset: a new recording while playback is off; with playback on the generator takes
// the recorded seed.
void Replay_OnTitleReset();

// Reads the replay block of a save at the save-buffer cursor. False (the save buffer's overrun
// flag set, the record unchanged) when the block is cut short or its count cannot fit.
bool Replay_ReadFromSave(Game_Replay& record);
