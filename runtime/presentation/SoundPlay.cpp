// The sound manager's moving parts: starting, changing and stopping music and background sound
// with fades, tempo and start positions; sound effects queued on channels with a delay; the sound
// command with its file slots; the system sounds; and the per-frame update.
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "Database.h"
#include "SoundInternal.h"
#include "SystemInfo.h"
#include "VzHandle.h"
#include "VzSound.h"
#include "VzSystemWin.h"
#include "presentation/SystemState.h"

using namespace sound_detail;

namespace {

int32_t HandleOf(int32_t kind, int32_t number) {
  if (number < 0) return 0;
  const auto& table = SoundManager.dbHandles[kind];
  auto it = table.find(number);
  return it == table.end() ? 0 : it->second;
}

int32_t BaseOf(int32_t handle) {
  auto it = SoundManager.baseFrequencies.find(handle);
  return it == SoundManager.baseFrequencies.end() ? 0 : it->second;
}

// Volumes above 100 % (master volumes above 100) would pass the sound system's scale.
void SetVolume(double volume, int32_t handle) {
  if (handle == 0) return;
  const double v = std::trunc(volume);
  VuZor::Sound_SetVolume255(static_cast<int>(std::clamp(v, 0.0, 255.0)), handle);
}

int32_t Percent(int32_t value) { return value == 0 ? 100 : value; }
int32_t Scaled(int32_t value, int32_t percent) { return static_cast<int32_t>(int64_t{value} * percent / 100); }

// The MIDI library's volume numbers for low volumes.
int32_t LowVolumeRule(int32_t m) {
  if (VersionWord() <= 210) return m <= 0 ? m / 2 : m;
  return m < -110 ? m - (m + 110) / 2 : m;
}

// The loop-back point of a BGM or BGS: the entry's loop position, else the file's loop key, else
// the start.
void SetLoopBack(int32_t handle, int32_t loopMs) {
  const auto& starts = SoundManager.loopStartSamples;
  if (loopMs != 0) VuZor::Sound_SetLoopPointByTime(loopMs, handle);
  else if (starts.count(handle)) VuZor::Sound_SetLoopPointBySample(starts.at(handle), handle);
  else VuZor::Sound_SetLoopPointByTime(0, handle);
}

// The end of an update of a fade: at its last step the fading sound is released; the frames left
// fall by the frame factor, and after the last step the fade is over.
void EndFadeStep(int32_t kind, int32_t L, int32_t& fadingHandle, int32_t& left) {
  if (L == 0 && fadingHandle != 0) {
    GameSound_ReleaseStale(kind, fadingHandle);
    fadingHandle = 0;
  }
  if (left > 0) left = std::max(0, left - FrameFactor());
  else left = -1;
}

// What the system state keeps of the song that plays: its file name, volume, tempo and loop.
void RecordPlayed(int32_t kind, int32_t number, int32_t volume, int32_t tempo, int32_t loop) {
  Game_SystemState& s = SystemState;
  const bool bgm = kind == 0;
  (bgm ? s.playingBgmName : s.playingBgsName) = ItemName(kind, number);
  (bgm ? s.bgmVolume : s.bgsVolume) = volume;
  (bgm ? s.bgmPlayB : s.bgsPlayB) = tempo;
  (bgm ? s.bgmPlayC : s.bgsPlayC) = loop;
}

// An entry that did not load: the fade runs on with the entry's stored volume as its target, and
// the system state records the entry.
void KeepAfterFailedLoad(int32_t kind, int32_t number, int32_t fade) {
  Game_SoundManager& m = SoundManager;
  Game_SystemState& s = SystemState;
  const bool bgm = kind == 0;
  (bgm ? m.bgmFadeLeft : m.bgsFadeLeft) = (bgm ? m.bgmFadeTotal : m.bgsFadeTotal) = fade + 1;
  const int32_t volume = ItemInt(kind, number, 1);
  (bgm ? m.bgmVolume : m.bgsVolume) = volume;
  (bgm ? s.bgmVolume : s.bgsVolume) = volume;
  (bgm ? s.bgmPlayB : s.bgsPlayB) = bgm ? m.bgmTempo : m.bgsTempo;
  (bgm ? s.bgmPlayC : s.bgsPlayC) = ItemInt(kind, number, 3);
}

void PlayBgmMidi(int32_t number, int32_t fade, int32_t start) {
  Game_SoundManager& m = SoundManager;
  Game_SystemState& s = SystemState;
  if (!GameSound_MidiAvailable()) return;
  m.bgmIsMidi = true;
  m.bgmHandle = 0;
  m.bgmFadingVolume = m.bgmVolume;
  GameSound_MidiSetVolume(-127);
  m.bgmTempo = Percent(ItemInt(0, number, 2));
  GameSound_MidiSetTempo(static_cast<float>(m.bgmTempo * 0.01));
  const int32_t v = Percent(ItemInt(0, number, 1));
  m.bgmVolume = Scaled(v, s.bgmCorrection);
  EntryVolume(0) = v;
  m.bgmFadeFromVolume = 0;
  m.bgmFadeLeft = m.bgmFadeTotal = fade + 1;
  m.midiListNumber = number + 1;
  GameSound_MidiPlay(number + 1, start, std::clamp(ItemInt(0, number, 3), -24, 24));
  if (m.bgmVolume == 0) {
    GameSound_MidiPause();
    MidiPaused() = 1;
  } else {
    MidiPaused() = 0;
  }
  RecordPlayed(0, number, v, m.bgmTempo, 0);
}

void PlayBgmSound(int32_t number, int32_t fade, int32_t start) {
  Game_SoundManager& m = SoundManager;
  Game_SystemState& s = SystemState;
  m.bgmIsMidi = false;
  if (m.bgmFadingHandle != 0) {
    auto& files = GameSound_FileHandles[0];
    for (auto it = files.begin(); it != files.end(); ++it)
      if (it->second == m.bgmFadingHandle) {
        files.erase(it);
        break;
      }
  }
  if (!GameSound_LoadFromDb(0, number)) {
    KeepAfterFailedLoad(0, number, fade);
    return;
  }
  const int32_t h = HandleOf(0, number);
  if (h == 0) {
    Report(Msg(u"サウンドデータを正常に読み込めませんでした"), ItemName(0, number), "");
    s.currentBgmNumber = -1;
    m.bgmFadingVolume = m.bgmVolume;
    m.bgmVolume = 0;
    m.bgmHandle = 0;
    m.bgmFadeFromVolume = 0;
    EntryVolume(0) = 0;
    s.playingBgmName.clear();
    return;
  }
  m.bgmHandle = h;
  m.bgmFadingVolume = m.bgmVolume;
  const int32_t v = Percent(ItemInt(0, number, 1));
  m.bgmVolume = Scaled(v, s.bgmCorrection);
  EntryVolume(0) = v;
  m.bgmFadeFromVolume = 0;
  m.bgmFadeLeft = m.bgmFadeTotal = fade + 1;
  const int32_t loop = ItemInt(0, number, 3);
  SetLoopBack(h, loop);
  if (m.loopEndSamples.count(h)) VuZor::Sound_SetLoopStartBySample(m.loopEndSamples.at(h), h);
  const int32_t tempo = ItemInt(0, number, 2);
  m.bgmTempo = tempo > 0 ? tempo : 100;
  VuZor::Sound_SetFrequency(tempo > 0 ? Scaled(BaseOf(h), tempo) : -1, h);
  if (h != m.bgmFadingHandle) VuZor::Sound_SetVolume255(0, h);
  if (start >= 1) {
    VuZor::Sound_SeekToTime(start, h);
    VuZor::Sound_Play(h, 3, 0);
  } else if (h != m.bgmFadingHandle) {
    VuZor::Sound_Play(h, 3, 1);
  }
  RecordPlayed(0, number, v, m.bgmTempo, loop);
}

void PlayBgm(int32_t number, int32_t fade, int32_t start) {
  Game_SoundManager& m = SoundManager;
  Game_SystemState& s = SystemState;
  if (number == s.currentBgmNumber) {
    if (number < 0) return;
    if (start != 0) {
      if (m.bgmIsMidi) {
        GameSound_MidiStop();
        GameSound_MidiPlay(m.midiListNumber, start, 0);
      } else if (m.bgmHandle != 0) {
        VuZor::Sound_Stop(m.bgmHandle, 0);
        VuZor::Sound_SeekToTime(start, m.bgmHandle);
        VuZor::Sound_Play(m.bgmHandle, 3, 0);
      }
    }
    EntryVolume(0) = Percent(ItemInt(0, number, 1));
    return;
  }
  if (m.bgmFadingHandle != 0 && m.bgmFadingHandle != HandleOf(0, number)) {
    VuZor::Sound_SetVolume255(0, m.bgmFadingHandle);
    GameSound_ReleaseStale(0, m.bgmFadingHandle);
  }
  if (m.bgmFadingIsMidi && !m.bgmIsMidi) {
    GameSound_MidiStop();
    VuZor::System_WaitMilliseconds(1);
  }
  m.bgmFadingIsMidi = m.bgmIsMidi;
  m.bgmFadingHandle = m.bgmHandle;
  if (number == -1) {
    m.bgmFadingVolume = m.bgmVolume;
    m.bgmIsMidi = false;
    m.bgmVolume = 0;
    if (fade == 0 && s.currentBgmNumber < EntryCount(0)) {
      const int32_t h = HandleOf(0, s.currentBgmNumber);
      if (h != 0) {
        DeleteHandle(h);
        m.dbHandles[0][s.currentBgmNumber] = 0;
        m.baseFrequencies[h] = 0;
      }
    }
    s.currentBgmNumber = -1;
    m.bgmHandle = 0;
    m.bgmFadeLeft = m.bgmFadeTotal = fade + 1;
    m.bgmFadeFromVolume = 0;
    s.playingBgmName.clear();
    return;
  }
  s.currentBgmNumber = number;
  if (number < -1) return;
  switch (GameSound_MidiStateOf(number)) {
    case -1: return;
    case 1: PlayBgmMidi(number, fade, start); return;
    default: PlayBgmSound(number, fade, start); return;
  }
}

void StopBgs(int32_t fade) {
  Game_SoundManager& m = SoundManager;
  Game_SystemState& s = SystemState;
  m.bgsFadingVolume = m.bgsVolume;
  m.bgsVolume = 0;
  m.bgsHandle = 0;
  m.bgsFadeLeft = m.bgsFadeTotal = fade + 1;
  m.bgsFadeFromVolume = 0;
  s.currentBgsNumber = -1;
  s.playingBgsName.clear();
}

void PlayBgs(int32_t number, int32_t fade, int32_t start) {
  Game_SoundManager& m = SoundManager;
  Game_SystemState& s = SystemState;
  if (number == s.currentBgsNumber) return;
  if (m.bgsFadingHandle != 0 && m.bgsFadingHandle != HandleOf(1, number)) {
    VuZor::Sound_SetVolume255(0, m.bgsFadingHandle);
    GameSound_ReleaseStale(1, m.bgsFadingHandle);
  }
  m.bgsFadingHandle = m.bgsHandle;
  if (number == -1) {
    if (fade == 0 && s.currentBgsNumber < EntryCount(1)) {
      const int32_t h = HandleOf(1, s.currentBgsNumber);
      if (h != 0) {
        DeleteHandle(h);
        m.dbHandles[1][s.currentBgsNumber] = 0;
      }
    }
    StopBgs(fade);
    return;
  }
  const bool loaded = number >= 0 && GameSound_LoadFromDb(1, number);
  if (number >= 0 && !loaded) {
    KeepAfterFailedLoad(1, number, fade);
    return;
  }
  const int32_t h = HandleOf(1, number);
  if (h == 0) {
    StopBgs(fade);
    EntryVolume(1) = s.bgsVolume;
    return;
  }
  s.currentBgsNumber = number;
  m.bgsHandle = h;
  m.bgsFadingVolume = m.bgsVolume;
  const int32_t stored = ItemInt(1, number, 1);
  const int32_t v = Percent(stored);
  m.bgsFadeFromVolume = 0;
  m.bgsVolume = std::max(1, Scaled(v, s.bgsCorrection));
  m.bgsFadeLeft = m.bgsFadeTotal = fade + 1;
  EntryVolume(1) = v;
  const int32_t loop = ItemInt(1, number, 3);
  SetLoopBack(h, loop);
  const int32_t tempo = ItemInt(1, number, 2);
  m.bgsTempo = tempo != 0 ? tempo : 100;
  VuZor::Sound_SetFrequency(tempo != 0 ? Scaled(BaseOf(h), tempo) : -1, h);
  if (start >= 1) {
    VuZor::Sound_SeekToTime(start, h);
    VuZor::Sound_Play(h, 3, 0);
  } else {
    VuZor::Sound_Play(h, 3, 1);
  }
  VuZor::Sound_SetVolume255(0, h);
  RecordPlayed(1, number, stored, m.bgsTempo, loop);
}

void PlaySe(int32_t number, int32_t delay, int32_t channel) {
  Game_SoundManager& m = SoundManager;
  const int32_t master = SystemState.seCorrection;
  if (master <= 0) return;
  if (number >= 0) GameSound_LoadFromDb(2, number);
  if (number == -1) {
    if (delay == 0) GameSound_StopSeChannels(channel);
    else m.seChannels.push_back({-1, delay, channel});
    return;
  }
  // An effect that did not load has nothing to play; it is left out rather than queued as a stop.
  const int32_t source = HandleOf(2, number);
  if (source == 0) return;
  m.seLastUse[source] = m.seClock;
  const int32_t h = channel != 0 ? VuZor::Sound_CloneHandle(source, 1) : source;
  if (h == -1) return;
  m.seChannels.push_back({h, delay, channel});
  const int32_t item = ItemInt(2, number, 1);
  const int32_t volume = item != 0 ? std::max(1, Scaled(item, master)) : master;
  SetVolume(volume * m.volumeFactor, h);
  const int32_t tempo = ItemInt(2, number, 2);
  VuZor::Sound_SetFrequency(tempo != 0 ? Scaled(BaseOf(source), tempo) : -1, h);
}

void UpdateBgm() {
  Game_SoundManager& m = SoundManager;
  const int32_t L = m.bgmFadeLeft;
  const double T = std::max(m.bgmFadeTotal, 1);
  const double f = m.volumeFactor;
  const bool plays = m.bgmIsMidi || m.bgmHandle != 0;
  if (m.bgmFadingIsMidi && (!plays || !m.bgmIsMidi)) {
    const int32_t v = static_cast<int32_t>(std::trunc((m.bgmFadingVolume - 110) * 1.27 - (T - L) * 127 / T));
    GameSound_MidiSetVolume(LowVolumeRule(v));
    if (L == 0) GameSound_MidiStop();
  } else {
    if (plays && m.bgmFadingHandle == m.bgmHandle) m.bgmFadingHandle = 0;
    if (m.bgmFadingHandle != 0) {
      SetVolume(std::trunc(L / T * m.bgmFadingVolume) * f, m.bgmFadingHandle);
      if (!plays && L == 0) VuZor::Sound_Stop(m.bgmFadingHandle, 0);
    }
  }
  if (plays) {
    if (m.bgmIsMidi) {
      if ((m.bgmVolume == 0 || SystemState.bgmCorrection == 0) && L == 0) {
        if (!MidiPaused()) GameSound_MidiPause();
        MidiPaused() = 1;
      } else {
        if (MidiPaused() && m.bgmVolume != 0) {
          GameSound_MidiRestart();
          MidiPaused() = 0;
        }
        const double target = (T - L) / T * m.bgmVolume + std::trunc(m.bgmFadeFromVolume * L / T);
        GameSound_MidiSetVolume(LowVolumeRule(static_cast<int32_t>(std::trunc((target - 110) * 1.27))));
      }
    } else {
      SetVolume((std::trunc((T - L) / T * m.bgmVolume) + std::trunc(m.bgmFadeFromVolume * L / T)) * f, m.bgmHandle);
    }
  }
  EndFadeStep(0, L, m.bgmFadingHandle, m.bgmFadeLeft);
}

void UpdateBgs() {
  Game_SoundManager& m = SoundManager;
  const int32_t L = m.bgsFadeLeft;
  const double T = std::max(m.bgsFadeTotal, 1);
  const double f = m.volumeFactor;
  if (m.bgsFadingHandle == m.bgsHandle) m.bgsFadingHandle = 0;
  if (m.bgsFadingHandle != 0) SetVolume(std::trunc(L / T * m.bgsFadingVolume) * f, m.bgsFadingHandle);
  if (m.bgsHandle != 0)
    SetVolume(std::trunc((T - L) / T * m.bgsVolume + std::trunc(m.bgsFadeFromVolume * L / T)) * f, m.bgsHandle);
  EndFadeStep(1, L, m.bgsFadingHandle, m.bgsFadeLeft);
}

void UpdateSeChannels() {
  Game_SoundManager& m = SoundManager;
  for (auto& e : m.seChannels) {
    if (e.delay != 0) continue;
    if (e.handle == -1) {
      GameSound_StopSeChannels(e.channel);
      break;
    }
    VuZor::Sound_Play(e.handle, 1, 1);
  }
  for (auto it = m.seChannels.begin(); it != m.seChannels.end();) {
    if (it->delay < 0 && VuZor::Sound_IsPlaying(it->handle) != 1) {
      GameSound_ReleaseStale(2, it->handle);
      if (it->channel != 0) DeleteHandle(it->handle);
      it = m.seChannels.erase(it);
      continue;
    }
    if (it->delay <= 0) it->delay = -1;
    else it->delay = std::max(0, it->delay - FrameFactor());
    ++it;
  }
}

// Line n (0-based) of the name text read as a decimal integer; `present` tells whether it exists.
struct NameLines {
  std::string lines[4];
  int count = 0;
};

NameLines SplitName(const std::string& text) {
  NameLines out;
  size_t from = 0;
  while (out.count < 4) {
    const size_t lf = text.find('\n', from);
    out.lines[out.count++] = text.substr(from, lf == std::string::npos ? std::string::npos : lf - from);
    if (lf == std::string::npos) break;
    from = lf + 1;
  }
  return out;
}

// The song named is the one playing: it fades from the volume it has to the new one and takes
// the new tempo; the system state records both.
void RetargetSameSong(int32_t kind, int32_t fade, int32_t volume, int32_t tempo) {
  Game_SoundManager& m = SoundManager;
  Game_SystemState& s = SystemState;
  const bool bgm = kind == 0;
  int32_t& target = bgm ? m.bgmVolume : m.bgsVolume;
  (bgm ? m.bgmFadeFromVolume : m.bgsFadeFromVolume) = (bgm ? m.bgmFadingVolume : m.bgsFadingVolume) = target;
  (bgm ? m.bgmFadeLeft : m.bgsFadeLeft) = (bgm ? m.bgmFadeTotal : m.bgsFadeTotal) = std::max(1, fade + 1);
  target = Scaled(volume, bgm ? s.bgmCorrection : s.bgsCorrection);
  (bgm ? m.bgmTempo : m.bgsTempo) = tempo;
  const int32_t handle = bgm ? m.bgmHandle : m.bgsHandle;
  if (!(bgm && m.bgmIsMidi)) VuZor::Sound_SetFrequency(Scaled(BaseOf(handle), tempo), handle);
  (bgm ? s.bgmVolume : s.bgsVolume) = target;
  (bgm ? s.bgmPlayB : s.bgsPlayB) = tempo;
}

int32_t SameBgmSong(int32_t fade, int32_t volume, int32_t tempo, int32_t start) {
  Game_SoundManager& m = SoundManager;
  if (m.bgmIsMidi) {
    GameSound_MidiSetTempo(static_cast<float>(tempo * 0.01));
    if (start != 0) {
      GameSound_MidiStop();
      GameSound_MidiPlay(m.midiListNumber, start, 0);
    }
  } else if (start != 0) {
    VuZor::Sound_Stop(m.bgmHandle, 0);
    VuZor::Sound_SeekToTime(start, m.bgmHandle);
    VuZor::Sound_Play(m.bgmHandle, 3, 0);
  }
  RetargetSameSong(0, fade, volume, tempo);
  return -10;
}

int32_t RegisterSlot(int32_t kind, int32_t slot, int32_t handle, const std::string& name, int32_t volume,
                     int32_t tempo, int32_t loop) {
  SoundManager.dbHandles[kind][slot] = handle;
  const int32_t type = kind + 1;
  Db_WriteString(Db_SystemDb, type, slot, 0, name);
  Db_WriteInt(Db_SystemDb, type, slot, 1, volume);
  Db_WriteInt(Db_SystemDb, type, slot, 2, tempo);
  Db_WriteInt(Db_SystemDb, type, slot, 3, loop);
  int32_t& index = FileSlotIndex(kind);
  Db_WriteString(Db_SystemDb, type, EntryCount(kind) + (index + 9) % 10, 0, "");
  index = (index + 1) % 10;
  return slot;
}

}  // namespace

void GameSound_Play(int32_t kind, int32_t number, int32_t fade, int32_t start, int32_t channel) {
  Game_SystemState& s = SystemState;
  if (kind == 0 || kind == 1) {
    if (!KindEnabled(kind)) {
      if (number >= -1) (kind == 0 ? s.currentBgmNumber : s.currentBgsNumber) = number;
      return;
    }
  } else if (kind == 2 && !KindEnabled(kind)) {
    return;
  }
  if (number == 65535) number = -1;
  if (!SoundManager.midiScanned) GameSound_PreloadAll();
  switch (kind) {
    case 0: PlayBgm(number, fade, start); break;
    case 1: PlayBgs(number, fade, start); break;
    case 2: PlaySe(number, fade, channel); break;
    default: break;
  }
}

int32_t GameSound_RunCommand(int32_t kind, int32_t fade, int32_t loop, int32_t volume, int32_t tempo, int32_t start,
                             const std::string& nameText) {
  Game_SoundManager& m = SoundManager;
  if (nameText == "INITIALIZE") {
    GameSound_Play(0, -1, 0, 0, -1);
    GameSound_Play(1, -1, 0, 0, -1);
    GameSound_ResetTables();
    return -10;
  }
  if (kind < 0 || kind > 2) return -1;
  LastCommandVolume() = volume;
  const int32_t slot = EntryCount(kind) + FileSlotIndex(kind);
  if (slot < 0) return -1;
  if (DataCount(kind) < slot + 1) Db_EnsureDataCount(Db_SystemDb, kind + 1, slot + 1);
  std::string text;
  for (char c : nameText)
    if (c != '\r') text += c;
  if (text.empty() || text[0] == '\n' || (text.size() > 1 && text[1] == '\n')) return -1;
  const NameLines lines = SplitName(text);
  const std::string& name = lines.lines[0];
  if (lines.count > 1) LastCommandVolume() = volume = std::atoi(lines.lines[1].c_str());
  if (lines.count > 2) tempo = std::atoi(lines.lines[2].c_str());
  if (lines.count > 3) loop = std::atoi(lines.lines[3].c_str());
  const std::string key = TableKey(name);
  if (start != 0) {
    for (auto& files : GameSound_FileHandles) {
      auto it = files.find(key);
      if (it == files.end()) continue;
      DeleteHandle(it->second);
      files.erase(it);
    }
  }
  GameSound_LoadFile(kind, slot, name);
  const auto& files = GameSound_FileHandles[kind / 2];
  const int32_t h = files.count(key) ? files.at(key) : 0;
  switch (kind) {
    case 0:
      if ((m.bgmIsMidi && SystemState.playingBgmName == name) || (!m.bgmIsMidi && h != 0 && h == m.bgmHandle))
        return SameBgmSong(fade, volume, tempo, start);
      break;
    case 1:
      if (h == m.bgsHandle) {
        RetargetSameSong(1, fade, volume, tempo);
        return -10;
      }
      break;
    default: {
      const int32_t old = HandleOf(2, slot);
      if (old != 0 && VuZor::Sound_IsPlaying(old) == 1 &&
          std::find(m.staleSeHandles.begin(), m.staleSeHandles.end(), old) == m.staleSeHandles.end())
        m.staleSeHandles.push_back(old);
      break;
    }
  }
  return RegisterSlot(kind, slot, h, name, volume, tempo, loop);
}

void GameSound_StopSeChannels(int32_t channel) {
  Game_SoundManager& m = SoundManager;
  for (auto it = m.seChannels.begin(); it != m.seChannels.end();) {
    if (channel != -1 && it->channel != channel) {
      ++it;
      continue;
    }
    if (it->handle > 0) {
      VuZor::Sound_Stop(it->handle, 0);
      if (it->channel != 0) DeleteHandle(it->handle);
    }
    it = m.seChannels.erase(it);
  }
  if (channel != 0 && channel != -1) return;
  const int32_t count = DataCount(2);
  for (const auto& [number, handle] : m.dbHandles[2])
    if (number >= 0 && number < count && handle != 0) VuZor::Sound_Stop(handle, 0);
  for (int32_t h : m.staleSeHandles)
    if (VuZor::Sound_IsPlaying(h) == 1) VuZor::Sound_Stop(h, 0);
  m.staleSeHandles.clear();
}

void GameSound_PlaySystemSe(int32_t number) {
  if (number < 0 || number >= DataCount(2)) return;
  if (!ItemName(2, number).empty()) GameSound_Play(2, number, 0, 0, -1);
}

void GameSound_UpdateFrame() {
  Game_SoundManager& m = SoundManager;
  m.volumeFactor = VersionWord() <= 210 ? 1.0 : 2.5;
  m.seClock += FrameFactor();
  if (m.bgmFadeLeft != -1) UpdateBgm();
  if (m.bgsFadeLeft != -1) UpdateBgs();
  UpdateSeChannels();
}

void GameSound_Rebuild() {
  GameSound_Play(0, -1, 0, 0, -1);
  GameSound_Play(1, -1, 0, 0, -1);
  GameSound_Play(2, -1, 0, 0, -1);
  for (int i = 0; i < 3; ++i) GameSound_UpdateFrame();
  GameSound_Destroy();
  GameSound_SizeTables();
  GameSound_UpdateFrame();
}

int32_t GameSound_RegisterPlayingFile(int32_t kind, int32_t number) {
  const int32_t first = EntryCount(kind);
  if (number != -3 && number < first) return number;
  const Game_SystemState& s = SystemState;
  const bool bgm = kind == 0;
  const std::string& name = bgm ? s.playingBgmName : s.playingBgsName;
  if (name.empty() || first < 0) return -1;
  const int32_t type = kind + 1;
  Db_WriteString(Db_SystemDb, type, first, 0, name);
  Db_WriteInt(Db_SystemDb, type, first, 1, bgm ? s.bgmVolume : s.bgsVolume);
  Db_WriteInt(Db_SystemDb, type, first, 2, bgm ? s.bgmPlayB : s.bgsPlayB);
  Db_WriteInt(Db_SystemDb, type, first, 3, bgm ? s.bgmPlayC : s.bgsPlayC);
  GameSound_LoadFile(kind, first, name);
  const auto file = GameSound_FileHandles[0].find(TableKey(name));
  if (file != GameSound_FileHandles[0].end()) SoundManager.dbHandles[kind][first] = file->second;
  FileSlotIndex(kind) = (FileSlotIndex(kind) + 1) % 10;
  return first;
}

void GameSound_TakeLastCommandVolume(int32_t kind) { EntryVolume(kind) = LastCommandVolume(); }

void GameSound_SetMapSoundVolumes(int32_t kind) {
  Game_SoundManager& m = SoundManager;
  Game_SystemState& s = SystemState;
  if (kind == 0) {
    m.bgmPreviousVolume = m.bgmVolume;
    m.bgmFadeTotal = 1;
    m.bgmFadeLeft = 0;
    s.bgmVolume = EntryVolume(0);
    m.bgmVolume = Scaled(s.bgmCorrection, EntryVolume(0));
  } else {
    m.bgsPreviousVolume = m.bgsVolume;
    m.bgsFadeTotal = 1;
    m.bgsFadeLeft = 0;
    s.bgsVolume = EntryVolume(1);
    m.bgsVolume = Scaled(s.bgsCorrection, EntryVolume(1));
  }
}
