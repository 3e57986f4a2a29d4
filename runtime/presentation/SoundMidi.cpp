// The sound manager's side of the outside MIDI library: its entry points resolved by name at
// start-up, each call skipped when its entry point is absent, and its sound fed into the media
// library's mixer through a soft-sound player, so that MIDI is mixed, paused and muted with every
// other sound.
#include <cstdio>
#include <cstring>
#include <string>

#include "RuntimeSystem.h"
#include "SoundInternal.h"
#include "TextUtil.h"
#include "interpreter/ErrorReport.h"
#include "VzDecodeShare.h"
#include "VzLog.h"
#include "VzSound.h"
#include "VzSystemWin.h"

namespace {

// The entry points, as the MIDI library exports them.
struct MidiLibrary {
  int (*openDevice)(int device, void* window) = nullptr;
  int (*closeDevice)() = nullptr;
  int (*play)(int option, int listNumber, int startMs, int reserved, int keyShift) = nullptr;
  int (*stop)(int mode) = nullptr;
  int (*pause)() = nullptr;
  int (*restart)() = nullptr;
  int (*setMasterTempo)(float factor) = nullptr;
  int (*setMasterVolume)(int volume) = nullptr;
  int (*getPlayerStatus)(void* record) = nullptr;
  int (*addListFromMemory)(const void* image, int size, int option, int listNumber) = nullptr;
  int (*deleteListItem)(int listNumber) = nullptr;
  int (*clearList)() = nullptr;
  int (*getSmfInformation)(int listNumber, void* record) = nullptr;
  // The layer's own: the rate it renders at and the rendering into the mixer's player.
  int (*setOutputRate)(int rate) = nullptr;
  int (*render)(int16_t* frames, int count) = nullptr;
  int (*takeSoundFontFailure)(char* font, int fontSize, char* why, int whySize) = nullptr;
  int (*setMemoryAccount)(int (*take)(long long), void (*give)(long long)) = nullptr;
};

MidiLibrary g_midi;
int32_t g_available = 0;
int g_player = -1;
bool g_wrapper = false;

template <typename F>
void Resolve(void* module, const char* name, F& slot) {
  slot = reinterpret_cast<F>(VuZor::System_GetModuleFunction(module, name));
}

// A sound font that did not load is said on standard error and in the error log, each time it
// fails: a game's music silent for no reason the player can see is a fault they cannot mend.
void TellSoundFontFailure() {
  char font[4096], why[256];
  if (!g_midi.takeSoundFontFailure || g_midi.takeSoundFontFailure(font, sizeof font, why, sizeof why) != 1) return;
  const std::string line = Text_Format(RtSys_Msg(u"サウンドフォント %s を読み込めません（%s）"), {font, why});
  App_LogErrorMessage(line, std::string(), std::string());
  std::fprintf(stderr, "Game: %s\n", line.c_str());
}

void Feed(void*, void* frames, int count) {
  if (g_midi.render && g_midi.render(static_cast<int16_t*>(frames), count) == 0) return;
  std::memset(frames, 0, static_cast<size_t>(count) * 4);
}

}  // namespace

void GameSound_CreateMidiWrapper() { g_wrapper = true; }

int32_t GameSound_MidiAvailable() { return g_available; }

void GameSound_LoadMidiLibrary(int32_t deviceSetting) {
  void* module = VuZor::System_LoadModule(u"SmfPlay4.dll");
  if (!module) {
    RtSys_MessageBox(RtSys_Msg(u"実行ファイルの場所に「 SmfPlay4.dll 」が見つかりませんでした。\r\nMIDI再生なしで起動します。"),
                     RtSys_Msg(u"初期化失敗"), RtSys_MB_OK);
    g_available = 0;
    return;
  }
  MidiLibrary& m = g_midi;
  Resolve(module, "SMP4OpenDevice", m.openDevice);
  Resolve(module, "SMP4CloseDevice", m.closeDevice);
  Resolve(module, "SMP4Play", m.play);
  Resolve(module, "SMP4Stop", m.stop);
  Resolve(module, "SMP4Pause", m.pause);
  Resolve(module, "SMP4Restart", m.restart);
  Resolve(module, "SMP4SetMasterTempo", m.setMasterTempo);
  Resolve(module, "SMP4SetMasterVolume", m.setMasterVolume);
  Resolve(module, "SMP4GetPlayerStatus", m.getPlayerStatus);
  Resolve(module, "SMP4AddListFromMemory", m.addListFromMemory);
  Resolve(module, "SMP4DeleteListItem", m.deleteListItem);
  Resolve(module, "SMP4ClearList", m.clearList);
  Resolve(module, "SMP4GetSmfInformation", m.getSmfInformation);
  Resolve(module, "SMP4SetOutputRate", m.setOutputRate);
  Resolve(module, "SMP4Render", m.render);
  Resolve(module, "SMP4TakeSoundFontFailure", m.takeSoundFontFailure);
  Resolve(module, "SMP4SetMemoryAccount", m.setMemoryAccount);
  // What the songs of the list hold counts with the decoded media.
  if (m.setMemoryAccount)
    m.setMemoryAccount([](long long bytes) { return VuZor::DecodeShare_Take(bytes) ? 1 : 0; },
                       [](long long bytes) { VuZor::DecodeShare_Give(bytes); });
  g_available = 1;
  GameSound_CreateMidiWrapper();
  const int rate = VuZor::Sound_GetOutputSampleRate();
  if (m.setOutputRate) m.setOutputRate(rate > 0 ? rate : 44100);
  // 1: the device opened without a General MIDI sound font, so MIDI plays silent.
  const bool silent = m.openDevice && m.openDevice(deviceSetting == 0 ? -1 : -1100, nullptr) == 1;
  TellSoundFontFailure();
  if (silent) VuZor::Log_AddTextUtf16(u"MIDI: no General MIDI sound font is installed; MIDI music is silent\n");
  if (g_player == -1 && m.render) {
    g_player = VuZor::Sound_MakeFedSoftSoundPlayer(2, 16, rate > 0 ? rate : 44100, Feed, nullptr);
    if (g_player != -1) VuZor::Sound_StartSoftSoundPlayer(g_player);
  }
}

void GameSound_PrepareMidiLibrary() {
  // Silent: whether the library is there is said when it is loaded.
  void* module = VuZor::System_LoadModule(u"SmfPlay4.dll");
  int (*prepare)(int rate) = nullptr;
  if (module) Resolve(module, "SMP4PrepareDevice", prepare);
  const int rate = VuZor::Sound_GetOutputSampleRate();
  if (prepare) prepare(rate > 0 ? rate : 44100);
}

void GameSound_UnloadMidiLibrary() {
  if (g_player != -1) VuZor::Sound_DeleteSoftSoundPlayer(g_player);
  g_player = -1;
  if (g_midi.closeDevice) g_midi.closeDevice();
  g_midi = MidiLibrary();
  g_available = 0;
}

void GameSound_MidiClearList() {
  GameSound_CreateMidiWrapper();
  if (g_midi.clearList) g_midi.clearList();
}

int32_t GameSound_MidiPlayPosition() {
  int32_t record[5] = {};
  if (!g_midi.getPlayerStatus) return 0;
  g_midi.getPlayerStatus(record);
  return record[2];
}

int32_t GameSound_MidiLength() {
  int32_t record[9] = {};
  if (!g_midi.getSmfInformation) return 0;
  g_midi.getSmfInformation(SoundManager.midiListNumber, record);
  return record[1];
}

void GameSound_MidiPlay(int32_t listNumber, int32_t startMs, int32_t keyShift) {
  GameSound_CreateMidiWrapper();
  if (g_midi.play) g_midi.play(1, listNumber, startMs, 0, keyShift);
  // The font is read on a thread of its own: what it found is known by a later play.
  TellSoundFontFailure();
}

void GameSound_MidiStop() {
  GameSound_CreateMidiWrapper();
  if (g_midi.stop) g_midi.stop(0);
}

void GameSound_MidiPause() {
  GameSound_CreateMidiWrapper();
  if (g_midi.pause) g_midi.pause();
}

void GameSound_MidiRestart() {
  GameSound_CreateMidiWrapper();
  if (g_midi.restart) g_midi.restart();
}

void GameSound_MidiSetTempo(float factor) {
  GameSound_CreateMidiWrapper();
  if (g_midi.setMasterTempo) g_midi.setMasterTempo(factor);
}

void GameSound_MidiSetVolume(int32_t volume) {
  GameSound_CreateMidiWrapper();
  if (g_midi.setMasterVolume) g_midi.setMasterVolume(volume);
}

GameSound_MidiAdded GameSound_MidiAddFromMemory(const void* image, int32_t size, int32_t listNumber) {
  GameSound_CreateMidiWrapper();
  const int added = g_midi.addListFromMemory ? g_midi.addListFromMemory(image, size, 1, listNumber) : 0;
  if (added == 0) return GameSound_MidiAdded::Taken;
  // A file the library refuses is a song that failed to load, as a sound that fails: nothing of
  // it plays, nor the song that had its number before.
  if (g_midi.deleteListItem) g_midi.deleteListItem(listNumber);
  switch (added) {
    case -2: return GameSound_MidiAdded::TooManyEvents;
    case -3: return GameSound_MidiAdded::NoRoom;
    case -4: return GameSound_MidiAdded::Ended;
    default: return GameSound_MidiAdded::NotSmf;
  }
}

void GameSound_MidiDeleteItem(int32_t listNumber) {
  GameSound_CreateMidiWrapper();
  if (g_midi.deleteListItem) g_midi.deleteListItem(listNumber);
}
