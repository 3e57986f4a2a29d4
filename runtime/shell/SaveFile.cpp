// The save-file frame (header, key bytes, check byte, scramble, markers, tail rule, moving damaged
// files aside) and the operations on save files.
#include "Save.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <immintrin.h>
#include <utility>
#include <vector>

#include "BasicData.h"
#include "DataReader.h"
#include "Database.h"
#include "EscapedText.h"
#include "Globals.h"
#include "GameState.h"
#include "RuntimeSystem.h"
#include "ScriptBudget.h"
#include "shell/App.h"
#include "SystemInfo.h"
#include "TextUtil.h"
#include "interpreter/ErrorReport.h"

namespace {

constexpr int kKeyAt[3] = {0, 3, 9};
constexpr int kCheckAt = 2;
constexpr int kTextFlagAt = 6;
constexpr int kZeroAt = 8;
constexpr uint8_t kDatabaseMarker = 0x6F;

// Each save and load has a buffer of its own in `Data_Save`: a report made inside one may flush
// pending files, which write through the same global, and the outer operation must find its
// buffer as it left it.
struct SaveBufferScope {
  Data_Buffer outer;
  uint8_t outerMode;
  SaveBufferScope() : outer(std::move(Data_Save)), outerMode(Data_SaveBufferMode) {
    Data_Save = Data_Buffer();
    Data_Save.isSave = true;
    Data_SaveBufferMode = 0;
  }
  ~SaveBufferScope() {
    Data_Save = std::move(outer);
    Data_SaveBufferMode = outerMode;
  }
  SaveBufferScope(const SaveBufferScope&) = delete;
  SaveBufferScope& operator=(const SaveBufferScope&) = delete;
};

std::string Msg(std::u16string_view japanese) { return RtSys_Msg(japanese); }

void Report(bool flush, const std::string& a, const std::string& b, const std::string& c) {
  App_ShowErrorMessage(flush, a, b, c);
}

// The folder the saves go to, ending in "/" ("" for the current folder).
std::string SaveFolder() { return App_WritePath(""); }

bool EndsWithSav(const std::string& name) {
  if (name.size() < 4) return false;
  std::string tail = name.substr(name.size() - 4);
  for (char& c : tail)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  return tail == ".sav";
}

// Moves the file of the load in progress aside; only save files are ever moved. The path shown
// in the report, in full (saves may lie far from the game): the new one, or the file's own when it
// stayed.
std::string MoveAside(const std::string& suffix) {
  const std::string path = Save_FullPath(SaveDataStore.readingName);
  if (!EndsWithSav(path)) return path;
  const std::string moved = Data_MoveAside(path, suffix);
  return moved.empty() ? path : moved;
}

// Moves the file aside as ".broken" and says so; with nameIt the second line names the file as it
// is now called. A file that could not be moved (a player's own file named on a tool's line, a
// folder that takes no renames) is said to have stayed, and named.
void ReportBroken(bool nameIt) {
  const std::string moved = MoveAside(".broken");
  if (moved == Save_FullPath(SaveDataStore.readingName))
    Report(true, Msg(u"セーブデータが破損しています。ファイルを .broken に移せなかったため、元の場所に残っています"), moved, "");
  else
    Report(true, Msg(u"セーブデータが破損しています、.brokenファイルに置き換えました"), nameIt ? moved : "", "");
}

// ---- Writing ---------------------------------------------------------------------------------

void WriteHeaderSection() {
  Data_Buffer& b = Data_Save;
  std::string title = BasicData.strings.empty() ? std::string() : BasicData.strings[0];
  if (title.size() > 32766) title.resize(32766);
  Data_WriteInt16(b, static_cast<int16_t>(title.size() + 1));
  Data_WriteBytes(b, title.c_str(), static_cast<int32_t>(title.size() + 1));
  Data_WriteInt16(b, Save_FormatNumber);
  b.formatNumber = Save_FormatNumber;
}

void WriteBody(Game_State& st) {
  Data_Buffer& b = Data_Save;
  b.cursor = Save_HeaderSize;
  Data_WriteUInt8(b, Save_Marker);
  WriteHeaderSection();
  State_WriteSections(st);
  PictureList_Save(st.pictures);
  Data_SaveBufferMode = 1;
  Data_WriteUInt8(b, kDatabaseMarker);
  Data_WriteInt32(b, static_cast<int32_t>(st.changeableDb.typeData.size()));
  for (Game_DbTypeData& type : st.changeableDb.typeData) Db_WriteTypeData(type);
  Data_SaveBufferMode = 0;
  Data_WriteUInt8(b, 0);  // no replay record
  Data_WriteUInt8(b, Save_Marker);
  st.systemState.saveLoadResult = 1;
}

// The buffer a save built its file in, kept for the next save: one of about the same size is built
// in one pass, into pages already there. A very large one is let go.
constexpr size_t kKeptStorageMax = size_t{16} << 20;
std::vector<uint8_t> g_keptStorage;

struct KeptStorage {
  Data_Buffer& b;
  explicit KeptStorage(Data_Buffer& buffer) : b(buffer) { b.storage.swap(g_keptStorage); }
  ~KeptStorage() {
    // A save made inside this one (a report flushes pending files) may have left its own.
    if (b.storage.size() <= kKeptStorageMax && b.storage.size() >= g_keptStorage.size()) b.storage.swap(g_keptStorage);
  }
  KeptStorage(const KeptStorage&) = delete;
  KeptStorage& operator=(const KeptStorage&) = delete;
};

void StartWriting(Data_Buffer& b) {
  b.measuring = false;
  b.bytes = b.storage.data();
  b.size = static_cast<int32_t>(std::min<size_t>(b.storage.size(), INT32_MAX));
  b.cursor = 0;
  b.overrun = 0;
}

// The three scramble passes' bytes for the last key, from the first byte after the header. The
// key comes from the generator seeded with the time in seconds, so saves made within one second
// (a script writing save values frame after frame) share it, and each of them takes one pass over
// its bytes instead of the generator's three.
struct KeptScramble {
  uint8_t key[3] = {0, 0, 0};
  std::vector<uint8_t> bytes;
};
KeptScramble g_keptScramble;

// The byte sum of `n` plain bytes, which are then scrambled with the kept bytes, in one pass.
uint8_t SumAndScramblePlain(uint8_t* body, const uint8_t* stream, size_t n) {
  uint8_t sum = 0;
  for (size_t i = 0; i < n; ++i) {
    sum = static_cast<uint8_t>(sum + body[i]);
    body[i] ^= stream[i];
  }
  return sum;
}

// 64 bytes a step: each eight summed into a 64-bit lane, whose low byte is the sum modulo 256.
__attribute__((target("avx512f,avx512bw"))) uint8_t SumAndScrambleAvx512(uint8_t* body, const uint8_t* stream,
                                                                         size_t n) {
  const __m512i zero = _mm512_setzero_si512();
  __m512i lanes = zero;
  size_t i = 0;
  for (; i + 64 <= n; i += 64) {
    const __m512i plain = _mm512_loadu_si512(body + i);
    lanes = _mm512_add_epi64(lanes, _mm512_sad_epu8(plain, zero));
    _mm512_storeu_si512(body + i, _mm512_xor_si512(plain, _mm512_loadu_si512(stream + i)));
  }
  alignas(64) uint64_t sums[8];
  _mm512_store_si512(sums, lanes);
  uint64_t sum = SumAndScramblePlain(body + i, stream + i, n - i);
  for (uint64_t lane : sums) sum += lane;
  return static_cast<uint8_t>(sum);
}

// The check byte of the plain bytes after the header, then the scramble, as the three passes of
// Data_DescrambleAndCheck would make them.
void Scramble(uint8_t* bytes, int32_t length, const uint8_t key[3], uint8_t* check) {
  const size_t n = length > Save_HeaderSize ? static_cast<size_t>(length - Save_HeaderSize) : 0;
  KeptScramble& kept = g_keptScramble;
  if (!(key[0] || key[1] || key[2]) || n > kKeptStorageMax) {
    Data_DescrambleAndCheck(bytes, Save_HeaderSize, length, 3, key, -1, check, std::string());
    return;
  }
  if (std::memcmp(kept.key, key, 3) != 0 || kept.bytes.size() < n) {
    // Room for a save a little larger than this one.
    kept.bytes.assign(std::min(n + n / 8, kKeptStorageMax), 0);
    std::memcpy(kept.key, key, 3);
    Data_DescrambleAndCheck(kept.bytes.data(), 0, static_cast<int32_t>(kept.bytes.size()), 3, key, 0, nullptr,
                            std::string());
  }
  static const bool avx512 = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw");
  *check = (avx512 ? SumAndScrambleAvx512 : SumAndScramblePlain)(bytes + Save_HeaderSize, kept.bytes.data(), n);
}

// Key, check byte, scramble and header of a built file of `length` bytes.
void FinishFile(uint8_t* bytes, int32_t length) {
  Data_MsvcRandom rng;
  rng.Seed(static_cast<uint32_t>(SysValue_GetServices().calendarTime()));
  uint8_t key[3];
  for (int round = 0; round < 2; ++round) {
    for (uint8_t& k : key) k = static_cast<uint8_t>((rng.Next() >> 4) & 0xFF);
    if (key[0] || key[1] || key[2]) break;
  }
  uint8_t check = 0;
  Scramble(bytes, length, key, &check);
  // The filler continues the generator where the third pass left it.
  if (key[0] || key[1] || key[2]) {
    rng.Seed(key[2]);
    if (length > Save_HeaderSize) rng.Skip(static_cast<uint64_t>(length - Save_HeaderSize + 4) / 5);
  }
  for (int i = 0; i < Save_HeaderSize; ++i) bytes[i] = static_cast<uint8_t>((rng.Next() >> 8) & 0xFF);
  for (int k = 0; k < 3; ++k) bytes[kKeyAt[k]] = key[k];
  bytes[kCheckAt] = check;
  bytes[kZeroAt] = 0;
  bytes[kTextFlagAt] = 'U';
}

// The missing folders of the name, below the save folder.
void MakeFolders(const std::string& name) {
  const std::string folder = SaveFolder();
  std::string relative = folder.empty() ? name : Util_ReplaceAll(name, folder, "");
  if (!relative.empty() && relative[0] == '/')
    Util_MakeDirectoryPath(relative, "");
  else
    Util_MakeDirectoryPath(relative, folder);
}

std::string FolderOf(const std::string& path) {
  const size_t slash = path.find_last_of("/\\");
  return slash == std::string::npos ? std::string(".") : path.substr(0, slash + 1);
}

// The message names the cause the system gave (access permissions only where they are it).
void ReportCannotSave(bool report, const std::string& name, RtSys_FileError cause = RtSys_FileError::Denied) {
  if (!report) return;
  switch (cause) {
    case RtSys_FileError::Denied:
      Report(false, Msg(u"エラー：セーブデータが保存できませんでした、ファイルのアクセス権限を確認してください"), name,
             Interp_FormatEventLocation());
      break;
    case RtSys_FileError::DiskFull:
      Report(true, Msg(u"セーブ処理エラー：ハードディスク容量が足りませんでした"),
             Msg(u"不要なデータを削除して、ファイル容量を増やしてください"), Interp_FormatEventLocation());
      break;
    default:
      Report(false, Text_FormatOne(Msg(u"エラー：セーブデータが保存できませんでした（%s）"), RtSys_FileErrorText(cause)),
             name, Interp_FormatEventLocation());
      break;
  }
}

// ---- Reading ---------------------------------------------------------------------------------

enum class HeaderCheck { Ok, Short, Refused };

HeaderCheck CheckHeader() {
  Data_Buffer& b = Data_Save;
  int16_t length = 0;
  if (!Data_ReadInt16(b, &length) || length < 0 || length > Data_Remaining(b)) return HeaderCheck::Short;
  const char* text = reinterpret_cast<const char*>(b.bytes + b.cursor);
  std::string title(text, strnlen(text, static_cast<size_t>(length)));
  b.cursor += length;
  if (!b.utf8Flag) title = Text_LegacyToUtf8(title.c_str(), Game_LanguageLocaleName());
  int16_t format = 0;
  if (!Data_ReadInt16(b, &format)) return HeaderCheck::Short;
  b.formatNumber = format;
  const std::string own = BasicData.strings.empty() ? std::string() : BasicData.strings[0];
  if (title != own) {
    const std::string moved = MoveAside(".anotherGame");
    Report(true, Msg(u"【セーブエラー】"),
           Text_FormatOne(Msg(u"異なるゲーム「%s」のセーブデータをロードしようとしました。セーブファイル名を変更します"), title),
           Text_FormatOne(Msg(u"ファイル 「%s」 を削除して下さい"), moved));
    return HeaderCheck::Refused;
  }
  if (format > Save_FormatNumber) {
    const std::string moved = MoveAside(".anotherGame");
    Report(true, Msg(u"【セーブエラー】"),
           Msg(u"新しい実行ファイルで生成されたセーブデータをロードしようとしました。\n読み込めないためセーブファイル名を変更します。"),
           Text_FormatOne(Msg(u"ファイル 「%s」 を削除して下さい"), moved));
    return HeaderCheck::Refused;
  }
  return HeaderCheck::Ok;
}

// Reads the whole file into the save buffer; 1 read, 0 no such file, -1 unreadable.
int ReadWholeFile(const std::string& path) {
  const int result = Data_LoadFile(path);
  if (result == 1) {
    Data_Buffer& b = Data_Save;
    b.storage.swap(Data_File.storage);
    b.bytes = b.storage.data();
    b.size = static_cast<int32_t>(b.storage.size());
  }
  Data_FreeFile();
  return result;
}

// The load after the file opened: every check first, into the stored state; only a whole,
// checked file is applied to the running game.
bool LoadOpenedFile(Game_State& st, int32_t n, bool apply) {
  Data_Buffer& b = Data_Save;
  const std::string name = SaveDataStore.readingName;
  // The start marker is byte 20: a shorter file fails without a word.
  if (b.size < Save_HeaderSize + 1) return false;
  uint8_t key[3];
  for (int k = 0; k < 3; ++k) key[k] = b.bytes[kKeyAt[k]];
  const uint8_t check = b.bytes[kCheckAt];
  const bool scrambled = key[0] || key[1] || key[2];
  Data_DescrambleAndCheck(b.bytes, Save_HeaderSize, b.size, 3, key, 0, nullptr, std::string());
  b.utf8Flag = b.bytes[kTextFlagAt] == 'U' ? 1 : 0;
  b.cursor = Save_HeaderSize;
  uint8_t marker = 0;
  Data_ReadUInt8(b, &marker);
  if (marker != Save_Marker) {
    ReportBroken(false);
    return false;
  }
  if (CheckHeader() != HeaderCheck::Ok) return false;
  const int32_t sectionsAt = b.cursor;

  const uint64_t refusedBefore = Db_SaveBlocksRefusedForSize();
  State_Restore(st, false);
  if (b.overrun && Db_SaveBlocksRefusedForSize() != refusedBefore) {
    // A whole save that asks more memory than the game has left is no damage: it stays for a
    // later try.
    Report(true,
           Text_Format(Msg(u"セーブデータ %s は大きすぎるため読み込めません（メモリ %d MB まで）"),
                       {name, static_cast<int32_t>(ScriptBudget_Limit() >> 20)}),
           "", "");
    return false;
  }
  if (b.overrun || b.size - Save_TailTolerance > b.cursor) {
    ReportBroken(true);
    return false;
  }
  marker = 0;
  if (!Data_ReadUInt8(b, &marker) || marker != Save_Marker) {
    ReportBroken(false);
    return false;
  }
  if (scrambled && Data_ByteSum(b.bytes, Save_HeaderSize, b.cursor) != check) {
    const std::string moved = MoveAside(".broken");
    const std::string path = Save_FullPath(name);
    Report(true, Data_DamagedFileMessage(path, moved == path ? std::string() : moved), "", "");
    Data_EndProcess(1);
    return false;
  }
  if (!apply) return true;

  if (st.changeableDb.typeData.empty()) {
    SystemInfo.titleResetFlag = 0;
    SystemInfo.sceneState = 1;
    Report(true, Msg(u"マップならびに可変DB情報が保存されていないセーブデータをロードしました、ゲームを終了します"),
           Interp_FormatEventLocation(), "");
    SystemInfo.sceneState = -1;
    App_ExitCode = 1;
    App_Shutdown();
    return false;
  }
  Interp_CurrentRunner = nullptr;
  b.cursor = sectionsAt;
  b.overrun = 0;
  State_Restore(st, true);
  SystemState.currentSaveNumber = n;
  return true;
}

}  // namespace

// ---- Names -----------------------------------------------------------------------------------

std::string Save_FileName(int32_t n, const std::string& prefix) {
  if (n == 0) return prefix;
  char number[16];
  std::snprintf(number, sizeof number, "%.2i", n);
  return prefix + number + ".sav";
}

std::string Save_FullPath(const std::string& name) {
  const std::string folder = SaveFolder();
  std::string relative = folder.empty() ? name : Util_ReplaceAll(name, folder, "");
  if (!relative.empty() && relative[0] == '/') return relative;
  return folder + relative;
}

bool Save_IsSafeName(const std::string& name) {
  // Where links lead is the file layer's to decide: it finds the name from the save folder, and
  // neither reads nor writes through a link that leads out of it.
  // The text's own rule refuses a drive (":") and every climb (".."), also one that stays inside.
  return !name.empty() && Util_IsRelativePathText(name.c_str());
}

// ---- Saving ----------------------------------------------------------------------------------

bool Save_ToSlot(int32_t n, const std::string& prefix) {
  if (Replay_PlaybackOn) return true;
  const std::string name = Save_FileName(n, prefix);
  if (n == 0 && !Save_IsSafeName(name)) {
    if (App_TestPlay == 1)
      Report(true, Msg(u"[セーブ処理] ﾃｽﾄ専用ｴﾗｰ:絶対ｱﾄﾞﾚｽ指定か上位ﾌｫﾙﾀﾞ指定(..)が行われています。"),
             Msg(u"ゲームフォルダ外部にはファイル出力できません。"), Interp_FormatEventLocation());
    return false;
  }
  State_CopyFromRunning(SaveDataStore.states[name]);
  SystemState.currentSaveNumber = n;
  return Save_WriteFile(true, name);
}

bool Save_WriteFile(bool report, const std::string& name, bool durable) {
  SaveBufferScope scope;
  Data_Buffer& b = Data_Save;
  KeptStorage kept(b);
  Game_State& st = SaveDataStore.states[name];
  // One pass into the buffer a save left, when it holds the file; else pass 1 measures and pass
  // 2 stores into a buffer of at least the measured size.
  int32_t length = -1;
  if (!b.storage.empty()) {
    StartWriting(b);
    WriteBody(st);
    if (!b.overrun) length = b.cursor;
  }
  if (length < 0) {
    b.measuring = true;
    b.cursor = 0;
    b.overrun = 0;
    WriteBody(st);
    length = b.cursor;
    const size_t room = static_cast<size_t>(length) + 100;
    // Room to grow, so that a save a little larger than this one still takes one pass.
    if (b.storage.size() < room) b.storage.resize(std::min<size_t>(room + room / 8, INT32_MAX));
    StartWriting(b);
    WriteBody(st);
    if (b.overrun || b.cursor != length) {
      ReportCannotSave(report, name);
      return false;
    }
  }
  FinishFile(b.bytes, length);

  MakeFolders(name);
  const std::string path = Save_FullPath(name);
  const int64_t free = RtSys_FreeDiskBytes(FolderOf(path));
  if (free >= 0 && free < int64_t{length} - Save_TailTolerance) {
    if (report)
      Report(true, Msg(u"セーブ処理エラー：ハードディスク容量が足りませんでした"),
             Msg(u"不要なデータを削除して、ファイル容量を増やしてください"), Interp_FormatEventLocation());
    return false;
  }
  if (!ScriptBudget_TakeFileBytes(path, length, name.c_str())) return false;
  if (!RtSys_ReplaceFile(path, b.bytes, static_cast<size_t>(length), durable)) {
    ReportCannotSave(report, name, RtSys_WriteErrorAt(path));
    return false;
  }
  SaveDataStore.held[name] = true;
  SaveDataStore.missing[name] = false;
  SaveDataStore.pending[name] = 0;
  return true;
}

// ---- Loading ---------------------------------------------------------------------------------

bool Save_LoadFile(int32_t n, bool apply, bool replay, const std::string& prefix, bool fromScript) {
  Game_SaveDataStore& store = SaveDataStore;
  const std::string name = Save_FileName(n, prefix);
  if (fromScript && n == 0 && !Save_IsSafeName(name)) return false;
  if (!apply && !replay) {
    if (store.held[name]) return true;
    if (store.missing[name]) return false;
  }
  store.readingName = name;
  SaveBufferScope scope;
  if (ReadWholeFile(Save_FullPath(name)) != 1) {
    store.missing[name] = true;
    return false;
  }
  store.missing[name] = false;
  Game_State& st = store.states[name];
  State_Construct(st);
  if (!LoadOpenedFile(st, n, apply)) return false;

  st.variables.systemState = &st.systemState;
  st.systemState.saveLoadResult = 1;
  store.held[name] = true;
  if (replay) {
    SystemInfo.sceneState = 0;
    Replay_PlaybackOn = 1;
    Replay_Ended = 0;
    Replay_Live = st.replay;
  } else if (apply) {
    Save_ClearStore();
  }
  return true;
}

// ---- Single values ---------------------------------------------------------------------------

namespace {

bool RunningEventsOwn(int32_t id, bool mapEventsToo) {
  return (mapEventsToo && id >= 1100000 && id <= 1199999) || (id >= 1600000 && id <= 1699999);
}

// The stored state of a file about to take a value: a fresh one, and the file made at once, when
// the store holds nothing of it.
Game_State& StateForWrite(int32_t n, const std::string& prefix) {
  Save_LoadFile(n, false, false, prefix);
  const std::string name = Save_FileName(n, prefix);
  Game_State& st = SaveDataStore.states[name];
  if (!SaveDataStore.held[name]) {
    State_Construct(st);
    MakeFolders(name);
    const std::string path = Save_FullPath(name);
    if (!RtSys_FileExists(path) && !RtSys_WriteWholeFile(path, std::string()))
      ReportCannotSave(true, name, RtSys_WriteErrorAt(path));
  }
  SaveDataStore.pending[name] = 1;
  SaveDataStore.missing[name] = false;
  SaveDataStore.held[name] = true;
  return st;
}

bool ScriptNameRefused(int32_t n, const std::string& prefix) {
  return n == 0 && !Save_IsSafeName(prefix);
}

}  // namespace

int32_t Save_ReadFileValue(int32_t n, int32_t id, const std::string& prefix) {
  if (n < 0 || RunningEventsOwn(id, true)) return 0;
  if (!Save_LoadFile(n, false, false, prefix)) return 0;
  Game_State& st = SaveDataStore.states[Save_FileName(n, prefix)];
  return Var_ReadInt(st.variables, id, &st.changeableDb);
}

std::string Save_ReadFileString(int32_t n, int32_t id, const std::string& prefix) {
  if (n < 0) return Msg(u"ERROR -1番目以下のデータを読みに行っています");
  if (RunningEventsOwn(id, false)) return std::string();
  if (!Save_LoadFile(n, false, false, prefix)) return std::string();
  Game_State& st = SaveDataStore.states[Save_FileName(n, prefix)];
  return Var_ReadString(st.variables, id, &st.changeableDb);
}

void Save_WriteFileValue(int32_t n, int32_t id, int32_t value, const std::string& prefix) {
  if (RunningEventsOwn(id, true) || ScriptNameRefused(n, prefix)) return;
  Game_State& st = StateForWrite(n, prefix);
  Var_WriteInt(st.variables, id, value, &st.changeableDb);
}

void Save_WriteFileString(int32_t n, int32_t id, const std::string& value, const std::string& prefix) {
  if (RunningEventsOwn(id, false) || ScriptNameRefused(n, prefix)) return;
  Game_State& st = StateForWrite(n, prefix);
  Var_WriteString(st.variables, id, &st.changeableDb, value);
}

bool Save_FlushPending() {
  std::vector<std::string> names;
  for (const auto& [name, flag] : SaveDataStore.pending)
    if (flag == 1) names.push_back(name);
  SaveDataStore.pending.clear();
  // Frequent small writes: replaced by a rename, not forced to the disk.
  for (const std::string& name : names) Save_WriteFile(false, name, false);
  return true;
}
