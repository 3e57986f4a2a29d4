#include "VzRunSound.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#include "BasicData.h"
#include "RuntimeSystem.h"
#include "shell/App.h"
#include "VzSound.h"
#include "WavWriter.h"
#include "presentation/SoundManager.h"
#include "vzplat/Audio.h"

namespace {

WavFormat g_format;
std::vector<int16_t> g_frames;
uint64_t g_gameFrames = 0;

int32_t SettingByte(size_t i) {
  return i < BasicData.settingBytes.size() ? static_cast<uint8_t>(BasicData.settingBytes[i]) : 0;
}

}  // namespace

void VzRunSound_Start() {
  const int rate = VuZor::Sound_GetOutputSampleRate();
  if (rate > 0) g_format.rate = static_cast<uint32_t>(rate);
  if (SettingByte(3) == 1) GameSound_LoadMidiLibrary(SettingByte(6));
}

void VzRunSound_AfterFrame() {
  // Frame n ends at n x rate / fps frames of sound, pulled in blocks of 10 ms as the stream
  // thread would refill between them.
  const uint64_t fps = 60 / static_cast<uint64_t>(std::max<int32_t>(App_FrameFactor, 1));
  const uint64_t target = ++g_gameFrames * g_format.rate / fps;
  const uint32_t block = g_format.rate / 100;
  while (g_frames.size() / 2 < target) {
    const uint32_t n = static_cast<uint32_t>(std::min<uint64_t>(block, target - g_frames.size() / 2));
    const size_t at = g_frames.size();
    g_frames.resize(at + 2 * size_t{n});
    vzplat::Audio_PullNull(g_frames.data() + at, n);
    VuZor::Sound_RunStreamPass();
    VuZor::Sound_ReleaseFinishedOneShots();
  }
}

bool VzRunSound_Write(const std::string& path) {
  // Through the file layer, as the player's other files: at the path typed, never through a link
  // of the game's folders.
  std::string bytes;
  return Wav_FileBytes(g_format, g_frames.data(), g_frames.size() * sizeof(int16_t), &bytes) &&
         RtSys_WriteWholeFile(path, bytes);
}
