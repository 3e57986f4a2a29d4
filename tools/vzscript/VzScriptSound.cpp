/*
 * Makes the sound library's calls available to scripts under their own names. Each entry fixes the
 * argument count, converts the arguments in the library's order and hands back the call's result.
 * None of the names counts as a query in Script, so a -1 from one of these calls is reported as a
 * failure while the script goes on.
 */
#include "VzScriptSound.h"

#include "VzSound.h"
#include "VzSoundInternal.h"

#include <functional>

using namespace VuZor;

namespace vzscript {

void RegisterSound(Script& script) {
  // Captures the script by reference, which is enough because reg is used only until RegisterSound
  // returns; the bodies stored in the script capture nothing.
  auto reg = [&](const char* name, size_t count, std::function<int64_t(const Args&)> body) {
    script.RegisterInt(name, count, std::move(body));
  };
  reg("Sound_LoadSoundFile", 4, [](const Args& a) {
    // Filled anew in each call, so a load takes the settings as they stand at its own line, not
    // those at registration.
    SOUND_LOAD_PARAMS params;
    Sound_FillLoadParams(&params);
    std::u16string path = a.Path16(0);
    // The final 0 is fixed here and is not among the four script arguments; the stream, start and
    // allocation calls do the same.
    return Sound_LoadSoundFile(&params, path.c_str(), a.IntArg(1), a.IntArg(2), a.IntArg(3), 0);
  });
  reg("Sound_AllocSoundHandle", 2, [](const Args& a) { return Sound_AllocSoundHandle(a.IntArg(0), a.IntArg(1), 0); });
  reg("Sound_AddStreamFile", 5, [](const Args& a) {
    SOUND_LOAD_PARAMS params;
    Sound_FillLoadParams(&params);
    std::u16string path = a.Path16(0);
    return Sound_AddStreamFile(&params, path.c_str(), a.IntArg(1), a.IntArg(2), a.IntArg(3), a.IntArg(4), 0);
  });
  reg("Sound_StartStream", 1, [](const Args& a) { return Sound_StartStream(a.IntArg(0), 0); });
  reg("Sound_CloneHandle", 2, [](const Args& a) { return Sound_CloneHandle(a.IntArg(0), a.IntArg(1)); });
  reg("Sound_SetLoadDataType", 1, [](const Args& a) { return Sound_SetLoadDataType(a.IntArg(0)); });
  reg("Sound_SetLoadLoopAreaDisabled", 1, [](const Args& a) { return Sound_SetLoadLoopAreaDisabled(a.IntArg(0)); });
  reg("Sound_SetVolumeCurveMode", 1, [](const Args& a) { return Sound_SetVolumeCurveMode(a.IntArg(0)); });
  // Only type 0 is refused, before the library is called. The ScriptError ends the script with the
  // line's number, unlike a -1, after which the next line runs.
  reg("Sound_Play", 3, [](const Args& a) {
    // Type 0 returns when the sound has ended, and nothing mixes while the script runs.
    if (a.IntArg(1) == 0)
      throw ScriptError("play type 0 waits for the end of the sound, which no output plays here: use 1 or 3");
    return Sound_Play(a.IntArg(0), a.IntArg(1), a.IntArg(2));
  });
  reg("Sound_Stop", 2, [](const Args& a) { return Sound_Stop(a.IntArg(0), a.IntArg(1)); });
  reg("Sound_SetVolume255", 2, [](const Args& a) { return Sound_SetVolume255(a.IntArg(0), a.IntArg(1)); });
  reg("Sound_SetVolume10000", 2, [](const Args& a) { return Sound_SetVolume10000(a.IntArg(0), a.IntArg(1)); });
  reg("Sound_SetPan", 2, [](const Args& a) { return Sound_SetPan(a.IntArg(0), a.IntArg(1)); });
  reg("Sound_SetFrequency", 2, [](const Args& a) { return Sound_SetFrequency(a.IntArg(0), a.IntArg(1)); });
  // The first argument is read with Int, as in the seek and loop calls below, because IntArg
  // refuses values above 4294967295: a position of 5000000000 gets through to the call.
  reg("Sound_SetPositionBytes", 2, [](const Args& a) { return Sound_SetPositionBytes(a.Int(0), a.IntArg(1)); });
  reg("Sound_SeekToTime", 2, [](const Args& a) { return Sound_SeekToTime(a.Int(0), a.IntArg(1)); });
  reg("Sound_SetLoopPointBySample", 2, [](const Args& a) { return Sound_SetLoopPointBySample(a.Int(0), a.IntArg(1)); });
  reg("Sound_SetLoopPointByTime", 2, [](const Args& a) { return Sound_SetLoopPointByTime(a.Int(0), a.IntArg(1)); });
  reg("Sound_SetLoopStartBySample", 2, [](const Args& a) { return Sound_SetLoopStartBySample(a.Int(0), a.IntArg(1)); });
  reg("Sound_SetLoopStartByTime", 2, [](const Args& a) { return Sound_SetLoopStartByTime(a.Int(0), a.IntArg(1)); });
  // Both ends of the range are read as 64-bit values; only the third argument is limited to 32
  // bits.
  reg("Sound_SetLoopRangeBySample", 3,
      [](const Args& a) { return Sound_SetLoopRangeBySample(a.Int(0), a.Int(1), a.IntArg(2)); });
  reg("Sound_SetLoopRangeByTime", 3,
      [](const Args& a) { return Sound_SetLoopRangeByTime(a.Int(0), a.Int(1), a.IntArg(2)); });
  reg("Sound_PauseResumeAll", 1, [](const Args& a) { return Sound_PauseResumeAll(a.IntArg(0)); });
  reg("Sound_DeleteAll", 0, [](const Args&) { return Sound_DeleteAll(); });
}


}  // namespace vzscript
