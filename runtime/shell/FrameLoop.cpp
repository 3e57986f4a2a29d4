#include "FrameLoop.h"

#include <algorithm>

#include "GameFrame.h"
#include "RoVirozeruScreen.h"
#include "presentation/SoundManager.h"
#include "shell/App.h"
#include "shell/FrameCounter.h"
#include "shell/FunctionKeys.h"
#include "Random.h"
#include "ScriptBudget.h"
#include "SystemInfo.h"
#include "VzSystemWin.h"
#include "interpreter/CommandInterpreter.h"
#include "interpreter/ErrorReport.h"
#include "presentation/SystemState.h"
#include "shell/GameInput.h"

namespace {

Scene_AfterFrameHook g_afterFrame = nullptr;
int64_t g_framesRun = 0;
bool g_fast = false;
Scene_PassTimes g_pass;

int64_t LibraryNow() { return VuZor::System_GetMicrosecondCount(); }
void LibraryWait(int64_t deadline) { VuZor::System_WaitUntilMicrosecond(deadline); }
const Scene_Clock kLibraryClock = {LibraryNow, LibraryWait};

// A fast machine's frame: just over 16.6 ms, whatever the frame factor.
constexpr int64_t kFastPeriodUs = 16650;
// How late a wake-up from the pacing's sleep may be and still count as on its deadline.
constexpr int64_t kWakeUpSlackUs = 1000;

int32_t PeriodOf(int32_t factor, double frames) { return static_cast<int32_t>(factor * 16.6 * frames + 0.5); }

void ShiftLengths(Scene_FrameTiming& t, int32_t newest) {
  t.lastLengths[2] = t.lastLengths[1];
  t.lastLengths[1] = t.lastLengths[0];
  t.lastLengths[0] = newest;
}

// Milliseconds between two microsecond counts; the 64-bit count never wraps.
int32_t MsBetween(int64_t fromUs, int64_t toUs) {
  return static_cast<int32_t>(std::clamp<int64_t>(toUs / 1000 - fromUs / 1000, -1000000, 1000000));
}

}  // namespace

const Scene_Clock& Scene_LibraryClock() { return kLibraryClock; }

void Scene_SetAfterFrameHook(Scene_AfterFrameHook hook) { g_afterFrame = hook; }
int64_t Scene_FramesRun() { return g_framesRun; }
const Scene_PassTimes& Scene_LastPassTimes() { return g_pass; }
void Scene_SetFast(bool fast) { g_fast = fast; }

void Scene_StartTiming(Scene_FrameTiming& t, int32_t frameFactor, int64_t nowUs) {
  t.rateAccumulator = 0;
  t.frameStartUs = nowUs;
  t.frameStartMs = static_cast<int32_t>((nowUs / 1000) & 0x7FFFFFFF);
  t.basePeriod = t.framePeriod = PeriodOf(frameFactor, 1.0);
  for (int32_t& length : t.lastLengths) length = t.basePeriod;
  t.threeFramePeriod = PeriodOf(frameFactor, 3.0);
}

void Scene_Pace(Scene_FrameTiming& t, Scene_Pacer& p, const Scene_Clock& clock, int32_t measuredFps,
                float drawingRate) {
  t.drawFlag = 0;
  t.rateAccumulator += drawingRate;
  const bool rateAllows = t.rateAccumulator >= 1.0f;
  if (p.fast) {
    t.drawFlag = rateAllows;
  } else if (measuredFps >= 54) {
    const int64_t nowUs = clock.nowUs();
    // A replay run faster shortens the frame here too, or it would run no faster on a machine
    // that keeps up.
    const int64_t deadline = t.frameStartUs + std::min<int64_t>(kFastPeriodUs, int64_t{t.framePeriod} * 1000);
    ShiftLengths(t, MsBetween(t.frameStartUs, nowUs));
    SystemInfo.tailNumbers[0] = 0;  // the wait credit
    t.drawFlag = rateAllows;
    if (nowUs < deadline) {
      // Sleeps to the frame's absolute deadline instead of waiting most of it and spinning the
      // rest. The spin ends within microseconds of the deadline, covering what a millisecond
      // wait leaves; a sleep wakes a little later, and that is not carried into the next frame,
      // or every frame would run long. Later than that is a stall, as a spinning thread held off
      // its processor would see: the frames start again from the wake-up.
      clock.waitUntilUs(deadline);
      const int64_t woke = clock.nowUs();
      t.frameStartUs = woke - deadline < kWakeUpSlackUs ? deadline : woke;
      t.frameStartMs = static_cast<int32_t>((t.frameStartUs / 1000) & 0x7FFFFFFF);
      return;
    }
  } else {
    const int64_t nowUs = clock.nowUs();
    const int64_t late = int64_t{MsBetween(t.frameStartUs, nowUs)} - t.framePeriod;
    p.lateness = t.presentedFlag ? p.lateness + std::max<int64_t>(0, late) : late;
    ShiftLengths(t, MsBetween(t.frameStartUs, nowUs));
    if (p.lateness <= 0) {
      if (t.presentedFlag) {
        const int32_t w = std::max(0, t.threeFramePeriod - (t.lastLengths[0] + t.lastLengths[1] + t.lastLengths[2]));
        if (w > 0) clock.waitUntilUs(nowUs + int64_t{w} * 1000);
        t.lastLengths[0] += w;
        SystemInfo.tailNumbers[0] -= w;
      }
      p.skipped = 0;
      t.drawFlag = rateAllows;
    } else if (++p.skipped > 1) {
      // Never two frames in a row skipped for lateness.
      t.drawFlag = rateAllows;
      p.skipped = 0;
      p.lateness = 0;
    }
  }
  t.frameStartUs = clock.nowUs();
  t.frameStartMs = static_cast<int32_t>((t.frameStartUs / 1000) & 0x7FFFFFFF);
}

void Scene_ReplayKeys(Scene_FrameTiming& t, const GameInput_StateRecord& in) {
  t.framePeriod = t.basePeriod;
  if (!Replay_PlaybackOn) return;
  // The player's own keys, not the replayed ones: decide runs the replay faster, decide with sub
  // faster still, cancel stops it.
  if (in.decideLive) t.framePeriod = in.subLive ? 1 : 5;
  if (in.cancelLive) Replay_Ended = 1;
}

void Scene_MainLoopState(Game_Scene& scene) { Scene_RunMainLoop(scene); }

void Scene_RunMainLoop(Game_Scene& scene) {
  Scene_FrameTiming& t = scene.timing;
  const Scene_Clock& clock = Scene_LibraryClock();
  Scene_StartTiming(t, App_FrameFactor, clock.nowUs());
  Scene_RefreshSprites(scene);
  GameInput_CheckHatAtLoopStart();
  Scene_Pacer pacer;
  pacer.fast = g_fast;
  VuZor::System_ProcessMessages();
  VuZor::System_ProcessMessages();
  for (;;) {
    g_pass.start = clock.nowUs();
    if (VuZor::System_ProcessMessages() != 0) return;
    g_pass.pumped = clock.nowUs();
    Scene_Pace(t, pacer, clock, SystemState.internalFps, SystemState.drawingRateFactor);
    g_pass.paced = clock.nowUs();  // when the frame really starts (its start may be its deadline)
    if (t.presentedFlag) VuZor::Graphics_PresentScreen();
    g_pass.presented = clock.nowUs();
    GameInput_Poll();
    // A replay asked to stop (its end, or the cancel key): back to the title.
    if (Replay_PlaybackOn && Replay_Ended) {
      Replay_PlaybackOn = Replay_Ended = 0;
      SystemInfo.sceneState = 0;
      Scene_ClearWindows();
      return;
    }
    // What every frame starts from: the command count and the clock. The event stop flag stays
    // until the game frame's refresh block has served it.
    SystemInfo.commandCounter = 0;
    for (int i = 4; i > 0; --i) SystemInfo.frameTimings[i] = SystemInfo.frameTimings[i - 1];
    SystemInfo.frameTimings[0] = VuZor::System_GetMicrosecondCount();
    Interp_FrameStartTime = Interp_Microseconds();
    ErrorReport_BeginFrame();
    // A command that cannot get memory fails alone; what the frame does outside the commands
    // ends its step, reported, and the game goes on with the next frame.
    ScriptBudget_GuardFrame([&] { Scene_UpdateFrame(scene); });
    ErrorReport_EndFrame();
    g_pass.updated = clock.nowUs();
    ++g_framesRun;
    if (g_afterFrame && g_afterFrame(g_framesRun, t.presentedFlag != 0)) SystemInfo.sceneState = -1;
    if (SystemInfo.sceneState == -1) return;
    Debug_HandleFunctionKeys();
    Debug_CountFrame(true);
    if (SystemInfo.sceneState != 1) {
      Scene_ClearWindows();
      GameSound_CreateMidiWrapper();
      GameSound_MidiStop();
      GameSound_StopSeChannels(0);
      GameSound_ReleaseAll(1);
      return;
    }
    Scene_ReplayKeys(t, Game_InputState);
  }
}
