// The sound manager's tables and loading: database rows and file names to sound handles, loop
// keys from the files, the MIDI scan and the releases.
#include <algorithm>
#include <climits>
#include <cstdlib>
#include <set>

#include "Database.h"
#include "ErrorReport.h"
#include "Globals.h"
#include "RuntimeSystem.h"
#include "SoundInternal.h"
#include "shell/App.h"
#include "shell/GameIni.h"
#include "SystemInfo.h"
#include "TextUtil.h"
#include "VzDecodeShare.h"
#include "VzFile.h"
#include "VzFileHold.h"
#include "VzHandle.h"
#include "VzSound.h"
#include "interpreter/CommandInterpreter.h"

Game_SoundManager SoundManager;
// Handles loaded by file name, keyed by TableKey: table 0 for music (kinds 0 and 1), table 1 for
// effects (kind 2), hence kind / 2 as the index.
std::map<std::string, int32_t> GameSound_FileHandles[2];

namespace sound_detail {

std::string Msg(const char16_t* japanese) { return RtSys_Msg(japanese); }
std::string Location() { return Interp_FormatEventLocation(); }
void Report(const std::string& line1, const std::string& line2, const std::string& line3) {
  App_ShowErrorMessage(true, line1, line2, line3);
}

// A name that climbs out of the data folder (a ".." part) is read as a file that is not there.
bool LeavesDataFolder(const std::string& name) {
  // Only a whole part between slashes counts: "a/../b" leaves the folder, "a..b/c" does not. A
  // trailing slash gives an empty last part, which does not match.
  size_t from = 0;
  for (;;) {
    const size_t end = name.find_first_of("/\\", from);
    if (name.compare(from, end == std::string::npos ? std::string::npos : end - from, "..") == 0) return true;
    if (end == std::string::npos) return false;
    from = end + 1;
  }
}

// True says that the file opened, not that it holds anything: a file that is empty or fails to
// read gives true with `bytes` empty.
bool ReadDataFile(const std::string& name, int64_t most, std::vector<uint8_t>* bytes, int64_t* size) {
  bytes->clear();
  *size = -1;
  if (LeavesDataFolder(name)) return false;
  const std::string path = Data_FolderPath + name;
  RtSys_SyncFileRoots();  // found from the game folder as it stands
  const int file = VuZor::File_OpenRead(path.c_str(), 0);
  if (file == 0 || file == -1) return false;
  // Measured from the open file before anything is read; a file that fails to read reads as nothing.
  *size = VuZor::File_GetSize(file);
  const int64_t want = std::min(*size, most);
  if (want > 0 && RtSys_ReadOpenFile(file, want, bytes, want) < 0) bytes->clear();
  VuZor::Handle_Delete(file);
  return true;
}

std::string TableKey(const std::string& name) { return "Data/" + name; }

// The data count less 10, as GameSound_SetupEntryCounts stores it; GameSound_LoadFromDb loads
// nothing for numbers from here upwards.
int32_t EntryCount(int32_t kind) { return SystemInfo.soundState[kind]; }
int32_t& EntryVolume(int32_t kind) { return SystemInfo.mapSoundNumbers[kind]; }
int32_t& LastCommandVolume() { return SystemInfo.soundSetting; }
int32_t& FileSlotIndex(int32_t kind) { return SystemInfo.soundFileSlot[kind]; }
uint8_t& MidiPaused() { return SystemInfo.soundByte; }

int32_t DataCount(int32_t kind) { return Db_GetDataCount(Db_SystemDb, kind + 1); }
int32_t ItemInt(int32_t kind, int32_t number, int32_t item) { return Db_ReadInt(Db_SystemDb, kind + 1, number, item); }
std::string ItemName(int32_t kind, int32_t number) { return Db_ReadString(Db_SystemDb, kind + 1, number, 0); }

// 1 allows effects alone, 2 music alone and 3 both; another value allows neither.
bool KindEnabled(int32_t kind) {
  if (kind == 2) return SEandBGM == 1 || SEandBGM == 3;
  return SEandBGM == 2 || SEandBGM == 3;
}

bool Holds(const std::string& text, const char* part) { return text.find(part) != std::string::npos; }

bool IsMidiPath(const std::string& path) {
  if (path.size() < 5) return false;
  for (size_t at : {path.size() - 5, path.size() - 4})
    if (path.compare(at, 4, ".mid") == 0 || path.compare(at, 4, ".MID") == 0) return true;
  return false;
}

namespace {

// Sound files that did not play, each told once a run: a game plays its music again and again.
std::set<std::string> g_toldUnplayable;

// Says in the error log which file of the data folder did not play, and why.
void TellUnplayable(const std::string& name, const char16_t* why) {
  const std::string path = Data_FolderPath + name;
  // The set is shared with TellRefused, so a file is told once, by whichever of the two comes
  // first, until GameSound_ForgetToldFiles clears it.
  if (!g_toldUnplayable.insert(path).second) return;
  App_LogErrorNotice(Text_Format(Msg(u"音声ファイル %s を再生できません：%s"), {path, Msg(why)}));
}

// Says in the error log, once, why a file of the data folder was refused before it was decoded: the
// library's refusal names it in full and says what passed which bound.
void TellRefused(const std::string& name, const std::string& refusal) {
  if (!g_toldUnplayable.insert(Data_FolderPath + name).second) return;
  App_LogErrorNotice(refusal);
}

// A MIDI file is read whole for the MIDI library: a game's song is some kilobytes, the largest a
// megabyte or two. One past this is not read.
constexpr int64_t kMidiMaxBytes = int64_t{16} << 20;

// The data folder's MIDI file into the MIDI library's list; one it refuses, or that cannot be held
// to be read, is told. False when it does not open.
bool AddMidi(const std::string& name, int32_t listNumber) {
  if (LeavesDataFolder(name)) return false;
  const std::string path = Data_FolderPath + name;
  RtSys_SyncFileRoots();
  const int file = VuZor::File_OpenRead(path.c_str(), 0);
  if (file == 0 || file == -1) return false;
  // Measured from the open file, held (and counted) only while the library reads it.
  VuZor::FileHold image;
  const VuZor::FileHold_Status held = image.ReadHandle(file, VuZor::FileHold_DecodeShare(), kMidiMaxBytes);
  VuZor::Handle_Delete(file);
  if (held != VuZor::FileHold_Status::Held) {
    // The item's earlier song goes, or the list number would still hold it in place of the file
    // that failed.
    GameSound_MidiDeleteItem(listNumber);
    // Drops a refusal left by an earlier load, so that the one taken after Report belongs to this
    // file.
    VuZor::DecodeShare_TakeRefusal();
    if (image.Report(Text_Utf8ToWide(path.c_str()))) TellRefused(name, VuZor::DecodeShare_TakeRefusal());
    else TellUnplayable(name, u"ファイルが空か、読み込めません");
    // True although nothing was added: false is kept for a file that does not open, which the
    // callers report as missing.
    return true;
  }
  switch (GameSound_MidiAddFromMemory(image.Data(), static_cast<int32_t>(image.Size()), listNumber)) {
    case GameSound_MidiAdded::Taken: break;
    case GameSound_MidiAdded::NotSmf:
      TellUnplayable(name, u"標準MIDIファイルとして読めません（壊れている可能性があります）");
      break;
    case GameSound_MidiAdded::TooManyEvents:
      TellRefused(name, path + " is not loaded: it holds more than 500000 events, more than a song the MIDI player reads.");
      break;
    case GameSound_MidiAdded::NoRoom:
      TellRefused(name, Text_Format("%s is not loaded: what its song holds would pass what is left of the %s MiB for decoded media.",
                                    {path, std::to_string(VuZor::DecodeShare_Limit() >> 20)}));
      break;
    case GameSound_MidiAdded::Ended:
      TellRefused(name, path + " is not loaded: its reading was stopped because the game is ending.");
      break;
  }
  return true;
}

}  // namespace

int32_t CreateSound(int32_t kind, const std::string& name, int64_t size) {
  // The settings are not tied to a handle, so both are given again before each load; one kind's
  // would otherwise carry over to the next.
  VuZor::Sound_SetLoadLoopAreaDisabled(kind == 2 ? 1 : 0);
  VuZor::Sound_SetLoadDataType(kind == 2 ? 0 : 2);
  if (size <= 0) {
    TellUnplayable(name, u"ファイルが空か、読み込めません");
    return -1;
  }
  VuZor::DecodeShare_TakeRefusal();  // an earlier load's refusal is not this one's
  // The sound system reads the file itself, in pieces: an effect as it decodes it, music and a
  // long effect as they play.
  const int32_t handle = VuZor::Sound_LoadFromFile(Text_Utf8ToWide((Data_FolderPath + name).c_str()), 3, -1);
  const std::string refusal = VuZor::DecodeShare_TakeRefusal();
  // An empty refusal means that the library gave no reason of its own, so a general message is
  // told; otherwise its text is logged as it stands.
  if (handle == -1 && refusal.empty()) TellUnplayable(name, u"壊れているか、このプレイヤーが読めない形式です");
  else if (handle == -1) TellRefused(name, refusal);
  return handle;
}

void DeleteHandle(int32_t handle) {
  if (handle != 0) VuZor::Handle_Delete(handle);
}

int32_t VersionWord() { return Interp_DataVersionWord(); }
int32_t FrameFactor() { return std::max<int32_t>(App_FrameFactor, 1); }

}  // namespace sound_detail

using namespace sound_detail;

namespace {

const char16_t kLoadTitle[] = u"音声ファイル読み込みエラー";

void StoreBase(int32_t handle) { SoundManager.baseFrequencies[handle] = VuZor::Sound_GetFrequency(handle); }

void EraseFileEntriesHolding(int32_t table, int32_t handle) {
  auto& files = GameSound_FileHandles[table];
  for (auto it = files.begin(); it != files.end();) it = it->second == handle ? files.erase(it) : std::next(it);
}

void SizeMidiState() {
  SoundManager.midiState.assign(static_cast<size_t>(std::max(0, DataCount(0) + 20)), 0);
}

// Loaded sound effects past this many are let go, the least recently used first, once unused for
// longer than the idle time: a game that plays hundreds of effects (voices, by file name) keeps
// those of the last minutes, not every one it ever played.
constexpr int32_t kSeCap = 30;
constexpr int64_t kSeIdleMs = 100000;

// The clock counts sixtieths of a second: 6,001 steps are 100,016 ms and pass kSeIdleMs, 6,000 are
// exactly 100,000 and do not. An effect with no recorded use counts as idle since clock 0.
int64_t IdleMs(int32_t handle) {
  const Game_SoundManager& m = SoundManager;
  const auto used = m.seLastUse.find(handle);
  return (m.seClock - (used == m.seLastUse.end() ? 0 : used->second)) * 1000 / 60;
}

// Playing, waiting on a channel, or kept to be stopped with the channels.
bool SeInUse(int32_t handle) {
  const Game_SoundManager& m = SoundManager;
  if (VuZor::Sound_IsPlaying(handle) == 1) return true;
  for (const Game_SoundChannelEntry& e : m.seChannels)
    if (e.handle == handle) return true;
  return std::find(m.staleSeHandles.begin(), m.staleSeHandles.end(), handle) != m.staleSeHandles.end();
}

// The database's effects: the one idle longest, past the idle time, goes while more than the cap
// were loaded since the reset.
void ApplySeCap() {
  Game_SoundManager& m = SoundManager;
  while (m.seLoadedCount > kSeCap) {
    int32_t oldest = -1;
    // Starting at the idle limit makes one search do both tests: an effect must pass the limit and
    // be the longest idle to be picked.
    int64_t longest = kSeIdleMs;
    for (const auto& [number, handle] : m.dbHandles[2]) {
      if (handle == 0 || number < 0 || number >= EntryCount(2) || SeInUse(handle)) continue;
      const int64_t idle = IdleMs(handle);
      if (idle > longest) longest = idle, oldest = number;
    }
    // Nothing may go now: more than the cap stay loaded until a later load tries again.
    if (oldest < 0) return;
    const int32_t handle = m.dbHandles[2][oldest];
    // A refused release, as for a handle that is the current music, must end the loop: the same
    // entry would be picked again without end.
    if (!GameSound_ReleaseEntry(2, oldest)) return;
    m.seLastUse.erase(handle);
    --m.seLoadedCount;
  }
}

// The effects loaded by file name, likewise: those no file slot holds any more.
void ApplySeFileCap() {
  Game_SoundManager& m = SoundManager;
  auto& files = GameSound_FileHandles[1];
  while (files.size() > static_cast<size_t>(kSeCap)) {
    auto oldest = files.end();
    int64_t longest = kSeIdleMs;
    for (auto it = files.begin(); it != files.end(); ++it) {
      const int32_t handle = it->second;
      if (handle == 0 || SeInUse(handle)) continue;
      // A handle that also sits in a database slot is left alone, since deleting it here would
      // leave the slot holding a dead handle.
      if (std::any_of(m.dbHandles[2].begin(), m.dbHandles[2].end(), [handle](const auto& e) { return e.second == handle; }))
        continue;
      const int64_t idle = IdleMs(handle);
      if (idle > longest) longest = idle, oldest = it;
    }
    if (oldest == files.end()) return;
    const int32_t handle = oldest->second;
    VuZor::Sound_Stop(handle, 0);
    DeleteHandle(handle);
    m.baseFrequencies.erase(handle);
    m.seLastUse.erase(handle);
    files.erase(oldest);
  }
}

}  // namespace

int32_t GameSound_MidiStateOf(int32_t number) {
  const auto& s = SoundManager.midiState;
  return number >= 0 && static_cast<size_t>(number) < s.size() ? s[static_cast<size_t>(number)] : 0;
}

// 30 rows give a count of 20, so numbers 0 to 19. A missing database type gives -11, which puts
// every number of that kind out of range for GameSound_LoadFromDb.
void GameSound_SetupEntryCounts() {
  for (int32_t k = 0; k < 3; ++k) {
    const bool exists = k + 1 < static_cast<int32_t>(Db_SystemDb.typeData.size());
    SystemInfo.soundState[k] = exists ? DataCount(k) - 10 : -11;
  }
}

void GameSound_ForgetToldFiles() { g_toldUnplayable.clear(); }

void GameSound_Construct() {
  SoundManager = Game_SoundManager();
  GameSound_FileHandles[0].clear();
  GameSound_FileHandles[1].clear();
}

void GameSound_Destroy() {
  // The sounds go first: once the tables are cleared their handles are lost. GameSound_Construct
  // clears the same tables without touching the library.
  VuZor::Sound_DeleteAll();
  SoundManager = Game_SoundManager();
  GameSound_FileHandles[0].clear();
  GameSound_FileHandles[1].clear();
}

void GameSound_StopAll() { GameSound_Destroy(); }

void GameSound_SizeTables() {
  GameSound_SetupEntryCounts();
  SizeMidiState();
  SoundManager.volumeFactor = 2.5;
}

int32_t GameSound_ResetTables() {
  Game_SoundManager& m = SoundManager;
  GameSound_SetupEntryCounts();
  SizeMidiState();
  // Comes before the tables are cleared because it finds the sounds through them. It deletes the
  // library's sounds as well, so the handles, channels and use times cleared below would point at
  // nothing.
  GameSound_ReleaseAll(true);
  m.bgmHandle = m.bgmFadingHandle = m.bgsHandle = m.bgsFadingHandle = 0;
  m.bgmFadeLeft = m.bgmFadeTotal = m.bgsFadeLeft = m.bgsFadeTotal = -1;
  m.bgmVolume = m.bgsVolume = m.bgmTempo = m.bgsTempo = 100;
  m.seLoadedCount = 0;
  m.midiScanned = false;
  m.bgmIsMidi = false;
  GameSound_FileHandles[0].clear();
  GameSound_FileHandles[1].clear();
  m.seChannels.clear();
  m.staleSeHandles.clear();
  m.seLastUse.clear();
  return 1;
}

// True means no failure, not that a sound is there: a number of -1, a kind switched off and a
// number out of range give true with nothing loaded. False covers a missing or unreadable file, a
// MIDI file set for BGS or effects, and a BGM entry marked as MIDI.
bool GameSound_LoadFromDb(int32_t kind, int32_t number) {
  Game_SoundManager& m = SoundManager;
  if (number == -1) return true;
  if (kind < 0 || kind > 2) return true;
  if (kind != 2 && !KindEnabled(kind)) return true;
  if (kind == 0 && GameSound_MidiStateOf(number) == 1) return false;
  if (kind == 2 && !KindEnabled(kind)) return true;
  if (number < 0 || number >= EntryCount(kind)) return true;
  VuZor::Sound_SetLoadLoopAreaDisabled(kind == 2 ? 1 : 0);
  VuZor::Sound_SetLoadDataType(kind == 2 ? 0 : 2);
  auto found = m.dbHandles[kind].find(number);
  if (found != m.dbHandles[kind].end() && found->second != 0) return true;

  const std::string name = ItemName(kind, number);
  std::vector<uint8_t> head;
  int64_t size = 0;
  if (!ReadDataFile(name, kLoopKeyBytes, &head, &size)) {
    const int32_t type = kind + 1;
    const std::string detail =
        name.empty()
            ? Text_Format(Msg(u"ｼｽﾃﾑDBﾀｲﾌﾟ%d-%d のファイル名を読み込もうとしましたが空欄です。ファイル名を設定してください。"),
                          {type, number})
            : Text_Format(Msg(u"ｼｽﾃﾑDBﾀｲﾌﾟ%d-%d:%s が見つかりません"), {type, number, Data_FolderPath + name});
    Report(Msg(kLoadTitle), detail, Location());
    return false;
  }
  if (kind != 0 && (Holds(name, ".mid") || Holds(name, ".MID"))) {
    Report(Msg(kind == 1 ? u"音声ファイル読み込みエラー  BGSにMIDIが設定されています"
                         : u"音声ファイル読み込みエラー　SEにMIDIが設定されています"),
           Data_FolderPath + name, Location());
    return false;
  }
  const int32_t handle = CreateSound(kind, name, size);
  if (handle == -1) return false;
  m.dbHandles[kind][number] = handle;
  StoreBase(handle);
  if (kind != 2) {
    GameSound_ReadLoopPoints(handle, head.data(), head.size());
  } else {
    // The use time is stamped before the cap is applied: without it the new effect would count as
    // idle since clock 0 and could be released at once.
    m.seLastUse[handle] = m.seClock;
    ++m.seLoadedCount;
    ApplySeCap();
  }
  return true;
}

void GameSound_LoadFile(int32_t kind, int32_t number, const std::string& fileName) {
  Game_SoundManager& m = SoundManager;
  if (kind < 0 || kind > 2) return;
  const std::string key = TableKey(fileName);
  const bool midi = kind == 0 && IsMidiPath(key);
  // The mark is set before the early return below, so a slot going from a MIDI song to a file
  // already loaded stops counting as MIDI.
  if (kind == 0 && number >= 0 && static_cast<size_t>(number) < m.midiState.size())
    m.midiState[static_cast<size_t>(number)] = midi ? 1 : 0;
  // A sampled file is loaded once for its name; a MIDI file is added again each time, because its
  // list item belongs to the slot number, which may hold another song.
  if (!midi && GameSound_FileHandles[kind / 2].count(key)) return;
  // Only a warning: the load goes on, and a file the library cannot read ends in CreateSound's -1.
  if (Holds(key, ".png") || Holds(key, ".PNG") || Holds(key, ".jpg") || Holds(key, ".JPG"))
    Report(Msg(u"音声ファイル読み込みエラー　強制終了の可能性があります"),
           Text_FormatOne(Msg(u"ｻｳﾝﾄﾞ:ﾌｧｲﾙ「%s」は画像ファイルの可能性があります"), Data_FolderPath + fileName),
           Location());
  std::vector<uint8_t> head;
  int64_t size = 0;
  // MIDI list items count from 1, slot numbers from 0. For a MIDI file this call is the whole
  // load.
  if (midi ? !AddMidi(fileName, number + 1) : !ReadDataFile(fileName, kLoopKeyBytes, &head, &size)) {
    Report(Msg(kLoadTitle), Text_FormatOne(Msg(u"ｻｳﾝﾄﾞ:ﾌｧｲﾙ「%s」が見つかりません\n"), Data_FolderPath + fileName), "");
    return;
  }
  if (midi) return;
  if (kind == 0) GameSound_MidiDeleteItem(number + 1);
  const int32_t handle = CreateSound(kind, fileName, size);
  if (handle == -1) return;
  // Stored under the file key, not in dbHandles. A failed load leaves no entry, so the next call
  // for the name tries again.
  GameSound_FileHandles[kind / 2][key] = handle;
  StoreBase(handle);
  if (kind == 0) GameSound_ReadLoopPoints(handle, head.data(), head.size());
  if (kind == 2) {
    m.seLastUse[handle] = m.seClock;
    ApplySeFileCap();
  }
}

void GameSound_ReadLoopPoints(int32_t handle, const uint8_t* image, size_t size) {
  const size_t end = std::min<size_t>(size, 1000);
  int64_t start = 0, length = 0;
  auto digits = [&](size_t at) {
    // The value stops growing once it reaches INT32_MAX, so a long run of digits cannot overflow
    // the 64 bits; the results are capped below.
    int64_t v = 0;
    while (at < size && image[at] >= '0' && image[at] <= '9' && v < INT32_MAX) v = v * 10 + (image[at++] - '0');
    return v;
  };
  auto at = [&](size_t i, const char* key) {
    const size_t n = std::char_traits<char>::length(key);
    return i + n <= size && std::equal(key, key + n, image + i);
  };
  for (size_t i = 0; i < end; ++i) {
    if (image[i] != 'L') continue;
    if (at(i, "LOOPSTART=")) start = digits(i + 10);
    else if (at(i, "LOOPLENGTH=")) length = digits(i + 11);
  }
  start = std::min<int64_t>(start, INT32_MAX);
  // LOOPSTART=1000 with LOOPLENGTH=5000 stores 1000 and 6000; a length alone is stored as the end.
  // A missing key and a value of 0 read alike and store nothing.
  if (start != 0) SoundManager.loopStartSamples[handle] = static_cast<int32_t>(start);
  if (length != 0) SoundManager.loopEndSamples[handle] = static_cast<int32_t>(std::min<int64_t>(start + length, INT32_MAX));
}

void GameSound_PreloadAll() {
  Game_SoundManager& m = SoundManager;
  if (m.midiState.empty()) GameSound_SizeTables();
  for (int32_t n = 0; n < EntryCount(0); ++n) {
    const std::string name = ItemName(0, n);
    if (!IsMidiPath(name)) continue;
    // Without the MIDI library the file is only looked for.
    std::vector<uint8_t> none;
    int64_t size = 0;
    const bool found = GameSound_MidiAvailable() ? AddMidi(name, n + 1) : ReadDataFile(name, 0, &none, &size);
    if (!found) {
      Report(Msg(u"MIDI読み込みエラー"),
             Text_Format(Msg(u"[初期化]MIDIファイル Type%d-%d:%s が見つかりません\n"), {1, n, name}), "");
    }
    // 1 keeps GameSound_LoadFromDb from making a sound handle for the entry; it also stands for a
    // file that opened but was refused. With -1 that function goes on to look for the file again
    // and reports it if it is still missing.
    if (static_cast<size_t>(n) < m.midiState.size()) m.midiState[static_cast<size_t>(n)] = found ? 1 : -1;
  }
  m.midiScanned = true;
}

void GameSound_ReleaseStale(int32_t kind, int32_t handle) {
  Game_SoundManager& m = SoundManager;
  if (handle == 0 || kind < 0 || kind > 2) return;
  if (kind == 0 && m.bgmHandle != 0 && handle == m.bgmHandle) return;
  if (kind == 1 && m.bgsHandle != 0 && handle == m.bgsHandle) return;
  const int32_t count = DataCount(kind);
  // The first matching row ends the walk. Its slot is set to 0, so a later GameSound_LoadFromDb
  // loads the sound anew.
  for (auto& [number, h] : m.dbHandles[kind]) {
    if (number < 0 || number >= count || h != handle) continue;
    m.baseFrequencies[handle] = 0;
    h = 0;
    VuZor::Sound_Stop(handle, 0);
    DeleteHandle(handle);
    break;
  }
  // The file name must go too: GameSound_LoadFile would take the key as loaded and keep a dead
  // handle.
  auto& files = GameSound_FileHandles[kind / 2];
  for (auto it = files.begin(); it != files.end(); ++it) {
    if (it->second == handle) {
      files.erase(it);
      break;
    }
  }
}

bool GameSound_ReleaseEntry(int32_t kind, int32_t number) {
  Game_SoundManager& m = SoundManager;
  if (number < 0 || kind < 0 || kind > 2) return false;
  auto found = m.dbHandles[kind].find(number);
  if (found == m.dbHandles[kind].end() || found->second == 0) return false;
  const int32_t handle = found->second;
  // The current music is refused whichever kind was asked for; ApplySeCap relies on this false to
  // stop.
  if (handle == m.bgmHandle || handle == m.bgsHandle) return false;
  VuZor::Sound_Stop(handle, 0);
  DeleteHandle(handle);
  m.baseFrequencies[handle] = 0;
  found->second = 0;
  // Numbers from the entry count up can belong to sounds loaded by file name, so the file behind
  // the row's name is stopped, deleted and taken from its table as well.
  if (number >= EntryCount(kind)) {
    auto& files = GameSound_FileHandles[kind / 2];
    auto file = files.find(TableKey(ItemName(kind, number)));
    if (file != files.end()) {
      VuZor::Sound_Stop(file->second, 0);
      DeleteHandle(file->second);
      files.erase(file);
    }
  }
  return true;
}

bool GameSound_ReleaseAll(bool releaseAll) {
  Game_SoundManager& m = SoundManager;
  for (int32_t kind = 0; kind < 3; ++kind) {
    for (auto& [number, handle] : m.dbHandles[kind]) {
      if (handle == 0) continue;
      // A copy, because `handle` refers to the slot itself and is already 0 when the file table is
      // searched.
      const int32_t h = handle;
      // A partial release keeps what is playing, and also effects still listed on a channel even
      // when they are silent.
      if (!releaseAll) {
        if (VuZor::Sound_IsPlaying(h) == 1) continue;
        if (kind == 2 && std::any_of(m.seChannels.begin(), m.seChannels.end(),
                                     [h](const Game_SoundChannelEntry& e) { return e.handle == h; }))
          continue;
      }
      DeleteHandle(h);
      m.baseFrequencies[h] = 0;
      handle = 0;
      EraseFileEntriesHolding(kind / 2, h);
    }
  }
  // Sounds loaded by file name alone are in none of the slots walked above; deleting everything in
  // the library catches them, and the file tables must then be emptied.
  if (releaseAll) {
    VuZor::Sound_DeleteAll();
    GameSound_FileHandles[0].clear();
    GameSound_FileHandles[1].clear();
  }
  return true;
}

void GameSound_ClearChannelLists() {
  SoundManager.seChannels.clear();
  SoundManager.staleSeHandles.clear();
}

// Entry names come from the database rows whose slot holds a handle; file names are the table
// keys, so they carry the "Data/" prefix.
void GameSound_LoadedNames(std::vector<std::string>* entryNames, std::vector<std::string>* fileNames) {
  entryNames->clear();
  fileNames->clear();
  for (int32_t kind = 0; kind < 3; ++kind)
    for (const auto& [number, handle] : SoundManager.dbHandles[kind])
      if (handle != 0) entryNames->push_back(ItemName(kind, number));
  for (const auto& table : GameSound_FileHandles)
    for (const auto& entry : table) fileNames->push_back(entry.first);
}
