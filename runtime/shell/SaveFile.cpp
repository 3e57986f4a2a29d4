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

// The player's own messages, which name the save inside the sentence.
void ReportSentence(bool flush, const std::string& a, const std::string& b, const std::string& c) {
  App_ShowErrorSentence(flush, a, b, c);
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

// Says that the damaged file of the load in progress was moved to `moved`, or stayed where it was
// (a player's own file named on a tool's line, a folder that takes no renames): named with its
// full path either way, with what the player may do.
void ReportDamagedSave(const std::string& moved) {
  const std::string path = Save_FullPath(SaveDataStore.readingName);
  if (moved == path)
    ReportSentence(true, Text_FormatOne(Msg(u"セーブデータ %s は破損しています。ファイル名を .broken に変更できなかったため、元の場所に残っています。ロードは行われず、ゲームはそのまま続きます。削除するか、フォルダの外に移してください"), path), "", "");
  else
    ReportSentence(true, Text_Format(Msg(u"セーブデータ %s は破損していたため、%s に名前を変更しました。ロードは行われず、ゲームはそのまま続きます。別のセーブデータをロードするか、新しく始めてください"), {path, moved}), "", "");
}

void ReportBroken() { ReportDamagedSave(MoveAside(".broken")); }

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

// A close or a signal ends the game within a second: a long save gives up, its file untouched.
bool Ending() { return Interp_EndPending(); }

// The body of `st`, or of the running game when it is null.
void WriteBody(Game_State* st) {
  Data_Buffer& b = Data_Save;
  b.cursor = Save_HeaderSize;
  Data_WriteUInt8(b, Save_Marker);
  WriteHeaderSection();
  State_WriteSections(st);
  PictureList_Save(st ? st->pictures : PictureList);
  Game_Database& db = st ? st->changeableDb : Db_ChangeableDb;
  Data_SaveBufferMode = 1;
  Data_WriteUInt8(b, kDatabaseMarker);
  Data_WriteInt32(b, static_cast<int32_t>(db.typeData.size()));
  for (Game_DbTypeData& type : db.typeData) {
    if (Ending()) {
      b.overrun = 1;
      break;
    }
    Db_WriteTypeData(type);
  }
  Data_SaveBufferMode = 0;
  Data_WriteUInt8(b, 0);  // no replay record
  Data_WriteUInt8(b, Save_Marker);
  if (st) st->systemState.saveLoadResult = 1;
}

// Why this player's load would refuse a state, told before its file is made.
enum class LoadBound { None, Memory, File, CelllessRows, CommonEvents };

LoadBound WouldNotLoad(const Game_Variables& variables, const Game_Database& db) {
  // What the load takes from the budget, each part as its reader counts it, measured alone.
  if (Var_TextBytes(variables) + Db_SaveBlockBytes(db) > ScriptBudget_Limit()) return LoadBound::Memory;
  if (!Var_SaveBlockFits(variables)) return LoadBound::CommonEvents;
  if (!Db_SaveBlockFits(db)) return LoadBound::CelllessRows;
  return LoadBound::None;
}

// The bound a refused state would pass, as the reports say it.
std::string BoundText(LoadBound bound) {
  switch (bound) {
    case LoadBound::Memory: return Text_Format(Msg(u"メモリ %d MB まで"), {static_cast<int32_t>(ScriptBudget_Limit() >> 20)});
    case LoadBound::File: return Text_Format(Msg(u"ファイル %d MB まで"), {static_cast<int32_t>(INT32_MAX >> 20)});
    case LoadBound::CelllessRows: return Text_Format(Msg(u"項目のないデータ %d 件まで"), {Db_MaxCelllessSaveRows});
    default: return Text_Format(Msg(u"コモンイベント %d 個まで"), {Var_MaxSavedCommonEvents});
  }
}

void ReportRefusedSave(const std::string& path, LoadBound bound) {
  if (bound == LoadBound::Memory) {
    ReportSentence(true,
           Text_Format(Msg(u"セーブデータ %s は読み込めない大きさになるため保存しませんでした（メモリ %d MB まで）。前のセーブデータはそのままです"),
                       {path, static_cast<int32_t>(ScriptBudget_Limit() >> 20)}),
           Interp_FormatEventLocation(), "");
    return;
  }
  ReportSentence(true,
         Text_Format(Msg(u"セーブデータ %s は読み込めない内容になるため保存しませんでした（%s）。前のセーブデータはそのままです"),
                     {path, BoundText(bound)}),
         Interp_FormatEventLocation(), "");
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

// The scramble's passes over the bytes after the header (the same passes scramble and descramble)
// in parts, looking at the end before each: a long save or load gives up. With `sum`, the byte
// sum of what the parts held before. False when the end came first.
bool ScrambleInParts(uint8_t* bytes, int32_t length, const uint8_t key[3], uint8_t* sum) {
  uint8_t total = 0;
  for (int32_t from = Save_HeaderSize; from < length;) {
    if (Ending()) return false;
    const int32_t to = static_cast<int32_t>(std::min<int64_t>(length, int64_t{from} + kKeptStorageMax));
    if (sum) total = static_cast<uint8_t>(total + Data_ByteSum(bytes, from, to));
    Data_ScramblePart(bytes, Save_HeaderSize, from, to, key);
    from = to;
  }
  if (sum) *sum = total;
  return true;
}

// The check byte of the plain bytes after the header, then the scramble, as the three passes of
// Data_DescrambleAndCheck would make them. False when the end came first (the bytes are then
// neither plain nor scrambled).
bool Scramble(uint8_t* bytes, int32_t length, const uint8_t key[3], uint8_t* check) {
  const size_t n = length > Save_HeaderSize ? static_cast<size_t>(length - Save_HeaderSize) : 0;
  KeptScramble& kept = g_keptScramble;
  if (!(key[0] || key[1] || key[2])) return true;
  if (n > kKeptStorageMax) return ScrambleInParts(bytes, length, key, check);
  if (std::memcmp(kept.key, key, 3) != 0 || kept.bytes.size() < n) {
    // Room for a save a little larger than this one.
    kept.bytes.assign(std::min(n + n / 8, kKeptStorageMax), 0);
    std::memcpy(kept.key, key, 3);
    Data_DescrambleAndCheck(kept.bytes.data(), 0, static_cast<int32_t>(kept.bytes.size()), 3, key, 0, nullptr,
                            std::string());
  }
  static const bool avx512 = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw");
  *check = (avx512 ? SumAndScrambleAvx512 : SumAndScramblePlain)(bytes + Save_HeaderSize, kept.bytes.data(), n);
  return true;
}

// Key, check byte, scramble and header of a built file of `length` bytes; false when the end came
// first.
bool FinishFile(uint8_t* bytes, int32_t length) {
  Data_MsvcRandom rng;
  rng.Seed(static_cast<uint32_t>(SysValue_GetServices().calendarTime()));
  uint8_t key[3];
  for (int round = 0; round < 2; ++round) {
    for (uint8_t& k : key) k = static_cast<uint8_t>((rng.Next() >> 4) & 0xFF);
    if (key[0] || key[1] || key[2]) break;
  }
  uint8_t check = 0;
  if (!Scramble(bytes, length, key, &check)) return false;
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
  return true;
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

void ReportDiskSpace() {
  Report(true, Msg(u"セーブ処理エラー：ハードディスク容量が足りませんでした"),
         Msg(u"不要なデータを削除して、ファイル容量を増やしてください"), Interp_FormatEventLocation());
}

// The message names the cause the system gave (access permissions only where they are it) and the
// file by its full path, inside the sentence: after the reason it would read as part of it.
void ReportCannotSave(const std::string& path, RtSys_FileError cause, const std::string& inTheWay) {
  switch (cause) {
    case RtSys_FileError::Denied:
      ReportSentence(false,
                     Text_FormatOne(Msg(u"エラー：セーブデータ %s が保存できませんでした、ファイルのアクセス権限を確認してください"),
                                    path),
                     Interp_FormatEventLocation(), "");
      break;
    case RtSys_FileError::DiskFull: ReportDiskSpace(); break;
    default:
      ReportSentence(false,
                     Text_Format(Msg(u"エラー：セーブデータ %s を保存できませんでした（%s）"),
                                 {path, RtSys_FileErrorText(cause, inTheWay)}),
                     Interp_FormatEventLocation(), "");
      break;
  }
}

// Why a write was not made, for the report its caller makes: a bound the load keeps, too little
// room on the disk, the bound of what a game may write or the floor it leaves free, or the cause
// the system gave. Quiet for a write given up at a close.
struct SaveFailure {
  enum class Kind { Quiet, Bound, DiskSpace, Refused, Write } kind = Kind::Quiet;
  LoadBound bound = LoadBound::None;
  ScriptBudget_Cause refused = ScriptBudget_Cause::Disk;
  std::string name;  // the file as the refusal names it
  RtSys_FileError cause = RtSys_FileError::Denied;
  std::string inTheWay;
};

void ReportSaveFailure(const std::string& path, const SaveFailure& f) {
  switch (f.kind) {
    case SaveFailure::Kind::Bound: ReportRefusedSave(path, f.bound); break;
    case SaveFailure::Kind::DiskSpace: ReportDiskSpace(); break;
    case SaveFailure::Kind::Refused: ScriptBudget_Refuse(f.refused, f.name.c_str()); break;
    case SaveFailure::Kind::Write: ReportCannotSave(path, f.cause, f.inTheWay); break;
    default: break;
  }
}

// The values a game's script wrote into a save file that could not then be written are gone: said
// with the file and why, also when no scene runs to show it (the flush at the end).
void ReportLostValues(const std::string& path, const SaveFailure& f) {
  std::string why;
  switch (f.kind) {
    case SaveFailure::Kind::Bound:
      why = Text_FormatOne(Msg(u"保存すると読み込めないファイルになります（%s）"), BoundText(f.bound));
      break;
    case SaveFailure::Kind::DiskSpace: why = RtSys_FileErrorText(RtSys_FileError::DiskFull); break;
    case SaveFailure::Kind::Refused: why = ScriptBudget_RefusalText(f.refused, f.name.c_str()); break;
    case SaveFailure::Kind::Write: why = RtSys_FileErrorText(f.cause, f.inTheWay); break;
    default: return;
  }
  App_ShowErrorAnyTime(Msg(u"書き込みエラー"), false,
                       Text_FormatOne(Msg(u"セーブデータ %s に書き込んだ値は、ファイルを保存できなかったため失われました。ファイルは前のままです"), path),
                       why, "");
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
  if (title != own || format > Save_FormatNumber) {
    // A file that could not be renamed (a player's own file named on a tool's line, a folder that
    // takes no renames) is said to have stayed, not to have been renamed.
    const std::string moved = MoveAside(".anotherGame");
    const bool stayed = moved == Save_FullPath(SaveDataStore.readingName);
    const std::string why =
        title != own ? Text_FormatOne(Msg(stayed ? u"異なるゲーム「%s」のセーブデータをロードしようとしました。ファイルは読み込まず、元の場所に残しています"
                                                 : u"異なるゲーム「%s」のセーブデータをロードしようとしました。セーブファイル名を変更します"),
                                      title)
        : stayed ? Msg(u"新しい実行ファイルで生成されたセーブデータをロードしようとしました。\n読み込めないため、ファイルは元の場所に残しています。")
                 : Msg(u"新しい実行ファイルで生成されたセーブデータをロードしようとしました。\n読み込めないためセーブファイル名を変更します。");
    Report(true, Msg(u"【セーブエラー】"), why, Text_FormatOne(Msg(u"ファイル 「%s」 を削除して下さい"), moved));
    return HeaderCheck::Refused;
  }
  return HeaderCheck::Ok;
}

// A save that asks more memory than a game may hold is no damage: it stays for a later try.
void ReportTooLarge(const std::string& path) {
  ReportSentence(true,
         Text_Format(Msg(u"セーブデータ %s は大きすぎるため読み込めません（メモリ %d MB まで）"),
                     {path, static_cast<int32_t>(ScriptBudget_Limit() >> 20)}),
         "", "");
}

// Reads the whole file into the save buffer, its bytes charged there while it is held; 1 read, 0 no
// such file, -1 unreadable, Data_LoadEnded when a pending end stopped the read, or the refusal of a
// file larger than the budget can take beside what the game holds (told here, the file left as it is).
int ReadWholeFile(const std::string& path) {
  const int result = Data_LoadFileCharged(path, INT32_MAX);
  if (result == 1) {
    Data_Buffer& b = Data_Save;
    b.hold = std::move(Data_File.hold);  // the bytes, and their charge
    b.bytes = b.hold.Data();
    b.size = static_cast<int32_t>(b.hold.Size());
  }
  Data_FreeFile();
  if (result == Data_LoadTooLarge || result == Data_LoadPastBudget) ReportTooLarge(path);
  return result;
}

// The check of the file after it opened: every section into `st` (the save asks for what it holds
// alone, as at a fresh start), then the frame's checks. False, reported as each check says, when
// the file is refused; `sectionsAt` is where the sections begin.
bool CheckOpenedFile(Game_State& st, int32_t* sectionsAt) {
  Data_Buffer& b = Data_Save;
  const std::string name = SaveDataStore.readingName;
  // The start marker is byte 20: a shorter file fails without a word.
  if (b.size < Save_HeaderSize + 1) return false;
  uint8_t key[3];
  for (int k = 0; k < 3; ++k) key[k] = b.bytes[kKeyAt[k]];
  const uint8_t check = b.bytes[kCheckAt];
  const bool scrambled = key[0] || key[1] || key[2];
  // A close or a signal ends the game within a second: a long load gives up, its file untouched.
  if (scrambled && !ScrambleInParts(b.bytes, b.size, key, nullptr)) return false;
  b.utf8Flag = b.bytes[kTextFlagAt] == 'U' ? 1 : 0;
  b.cursor = Save_HeaderSize;
  uint8_t marker = 0;
  Data_ReadUInt8(b, &marker);
  if (marker != Save_Marker) {
    ReportBroken();
    return false;
  }
  if (CheckHeader() != HeaderCheck::Ok) return false;
  *sectionsAt = b.cursor;

  const uint64_t refusedBefore = Db_SaveBlocksRefusedForSize();
  {
    const ScriptBudget_Alone alone;
    const Data_SaveReadStopsAtEnd stops;
    State_Restore(st, false);
  }
  if (b.ended) return false;
  if (b.overrun && Db_SaveBlocksRefusedForSize() != refusedBefore) {
    ReportTooLarge(Save_FullPath(name));
    return false;
  }
  if (b.overrun || b.size - Save_TailTolerance > b.cursor) {
    ReportBroken();
    return false;
  }
  marker = 0;
  if (!Data_ReadUInt8(b, &marker) || marker != Save_Marker) {
    ReportBroken();
    return false;
  }
  if (scrambled && Data_ByteSum(b.bytes, Save_HeaderSize, b.cursor) != check) {
    const std::string moved = MoveAside(".broken");
    const std::string path = Save_FullPath(name);
    // A file that could not be moved would end the game at every load of it: it is refused as any
    // damaged save is, and the game goes on.
    if (moved == path) {
      ReportDamagedSave(moved);
      return false;
    }
    ReportSentence(true, Data_DamagedFileMessage(path, moved), "", "");
    Data_EndProcess(1);
    return false;
  }
  return true;
}

// A checked file into the running game, whole or not at all. The checked copy goes first: the
// save is counted once, by the copy that is applied.
bool ApplyCheckedFile(Game_State& checked, int32_t n, int32_t sectionsAt) {
  Data_Buffer& b = Data_Save;
  if (checked.changeableDb.typeData.empty()) {
    SystemInfo.titleResetFlag = 0;
    SystemInfo.sceneState = 1;
    Report(true, Msg(u"マップならびに可変DB情報が保存されていないセーブデータをロードしました、ゲームを終了します"),
           Interp_FormatEventLocation(), "");
    SystemInfo.sceneState = -1;
    App_ExitCode = 1;
    App_Shutdown();
    return false;
  }
  // A map the game does not list could not be set up: found before anything is applied.
  if (!State_MapIsListed(checked)) {
    ReportBroken();
    return false;
  }
  State_Destroy(checked);
  Interp_CurrentRunner = nullptr;
  b.cursor = sectionsAt;
  b.overrun = 0;
  if (!State_Restore(checked, true)) {
    if (b.ended) return false;  // the game is ending: nothing to tell
    ReportSentence(true,
           Text_FormatOne(Msg(u"セーブデータ %s をゲームに反映できなかったため、ロードしませんでした。ゲームはロードの前のまま続きます"),
                          Save_FullPath(SaveDataStore.readingName)),
           Interp_FormatEventLocation(), "");
    return false;
  }
  SystemState.currentSaveNumber = n;
  return true;
}

// ---- The store -------------------------------------------------------------------------------
// The store keeps the state of one file at a time, the last read or changed: memory does not grow
// with the files a game reads values of. Another file's turn writes a changed one first.

bool Held(const std::string& name) {
  const auto found = SaveDataStore.held.find(name);
  return found != SaveDataStore.held.end() && found->second;
}

void FlushStored(const std::string& name);

void LetGoAllBut(const std::string& name) {
  Game_SaveDataStore& store = SaveDataStore;
  std::vector<std::string> others;
  for (const auto& entry : store.states)
    if (entry.first != name) others.push_back(entry.first);
  for (const std::string& other : others) {
    const auto pending = store.pending.find(other);
    if (pending != store.pending.end() && pending->second == 1) FlushStored(other);
    store.pending.erase(other);
    store.states.erase(other);
    store.held.erase(other);
  }
}

// The names found missing are remembered so that a load screen does not look again each frame;
// a game asking for ever new names starts the list anew.
constexpr size_t kMissingNamesKept = 4096;

void SetMissing(const std::string& name, bool missing) {
  Game_SaveDataStore& store = SaveDataStore;
  if (!missing) {
    store.missing.erase(name);
    return;
  }
  if (store.missing.size() >= kMissingNamesKept) store.missing.clear();
  store.missing[name] = true;
}

bool Missing(const std::string& name) {
  const auto found = SaveDataStore.missing.find(name);
  return found != SaveDataStore.missing.end() && found->second;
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

namespace {

// Writes the state of `name` from the store, or the running game when `st` is null. What the load
// would refuse is refused here, before the file is made, and the file of that name stays. False
// with why in *failure.
bool WriteSave(const std::string& name, bool durable, Game_State* st, SaveFailure* failure) {
  const LoadBound bound = WouldNotLoad(st ? st->variables : Var_Running, st ? st->changeableDb : Db_ChangeableDb);
  if (bound != LoadBound::None) {
    failure->kind = SaveFailure::Kind::Bound;
    failure->bound = bound;
    return false;
  }
  SaveBufferScope scope;
  Data_Buffer& b = Data_Save;
  KeptStorage kept(b);
  // The file's bytes count against the budget while they are held, as the load of them will: a
  // game that cannot hold its save beside itself could not load it either.
  const auto charge = [&b, failure](int32_t bytes) {
    if (b.held.Resize(bytes, nullptr)) return true;
    failure->kind = SaveFailure::Kind::Bound;
    failure->bound = LoadBound::Memory;
    return false;
  };
  // One pass into the buffer a save left, when it holds the file; else pass 1 measures and pass
  // 2 stores into a buffer of at least the measured size.
  int32_t length = -1;
  if (!b.storage.empty()) {
    StartWriting(b);
    WriteBody(st);
    if (!b.overrun) length = b.cursor;
    if (length >= 0 && !charge(length)) return false;
  }
  if (length < 0) {
    b.measuring = true;
    b.cursor = 0;
    b.overrun = 0;
    WriteBody(st);
    length = b.cursor;
    if (Ending()) return false;
    if (b.overrun) {
      failure->kind = SaveFailure::Kind::Bound;
      failure->bound = LoadBound::File;
      return false;
    }
    if (!charge(length)) return false;
    const size_t room = static_cast<size_t>(length) + 100;
    // Room to grow, so that a save a little larger than this one still takes one pass: only for a
    // buffer that is kept for it.
    if (b.storage.size() < room) b.storage.resize(room + room / 8 <= kKeptStorageMax ? room + room / 8 : room);
    StartWriting(b);
    WriteBody(st);
    if (Ending()) return false;
    if (b.overrun || b.cursor != length) {
      failure->kind = SaveFailure::Kind::Write;
      return false;
    }
  }
  if (!FinishFile(b.bytes, length) || Ending()) return false;

  const std::string path = Save_FullPath(name);
  // Whether the disk may take the file's `length` bytes is asked here, before the old file is
  // replaced.
  const int64_t free = RtSys_FreeDiskBytes(FolderOf(path));
  if (free >= 0 && free < int64_t{length} - Save_TailTolerance) {
    failure->kind = SaveFailure::Kind::DiskSpace;
    return false;
  }
  // The file and the folders of its name count against what a game may write before any is made.
  ScriptBudget_DiskWrite counted(path, length);
  if (!counted.Take(&failure->refused)) {
    failure->kind = SaveFailure::Kind::Refused;
    failure->name = failure->refused == ScriptBudget_Cause::Floor ? ScriptBudget_FloorName(path, name.c_str()) : name;
    return false;
  }
  MakeFolders(name);
  if (!RtSys_ReplaceFile(path, b.bytes, static_cast<size_t>(length), durable)) {
    failure->kind = SaveFailure::Kind::Write;
    failure->cause = RtSys_WriteErrorAt(path, &failure->inTheWay);
    return false;
  }
  return true;
}

}  // namespace

bool Save_ToSlot(int32_t n, const std::string& prefix) {
  if (Replay_PlaybackOn) return true;
  const std::string name = Save_FileName(n, prefix);
  if (n == 0 && !Save_IsSafeName(name)) {
    if (App_TestPlay == 1)
      Report(true, Msg(u"[セーブ処理] ﾃｽﾄ専用ｴﾗｰ:絶対ｱﾄﾞﾚｽ指定か上位ﾌｫﾙﾀﾞ指定(..)が行われています。"),
             Msg(u"ゲームフォルダ外部にはファイル出力できません。"), Interp_FormatEventLocation());
    return false;
  }
  SystemState.currentSaveNumber = n;
  return Save_WriteRunningGame(name);
}

bool Save_WriteRunningGame(const std::string& name) {
  // The file is the state: no copy of the game is kept for it, and what the store held of it is old.
  Game_SaveDataStore& store = SaveDataStore;
  SaveFailure failure;
  if (!WriteSave(name, true, nullptr, &failure)) {
    ReportSaveFailure(Save_FullPath(name), failure);
    return false;
  }
  store.states.erase(name);
  store.held.erase(name);
  store.pending.erase(name);
  store.madeEmpty.erase(name);
  SetMissing(name, false);
  return true;
}

namespace {

bool WriteStored(const std::string& name, bool durable, SaveFailure* failure) {
  Game_SaveDataStore& store = SaveDataStore;
  Game_State& st = store.states[name];
  if (!WriteSave(name, durable, &st, failure)) return false;
  store.madeEmpty.erase(name);
  store.held[name] = true;
  SetMissing(name, false);
  store.pending[name] = 0;
  return true;
}

// A file changed by value writes, written as a rename (frequent small writes are not forced to
// the disk). When it cannot be, the loss is said and the store lets the values go: what the game
// reads of the file from then on is what the file holds.
void FlushStored(const std::string& name) {
  SaveFailure failure;
  if (WriteStored(name, false, &failure)) return;
  const std::string path = Save_FullPath(name);
  ReportLostValues(path, failure);
  Game_SaveDataStore& store = SaveDataStore;
  // The empty file the first value write made holds nothing of the game's: a write refused leaves
  // no file behind.
  if (store.madeEmpty.erase(name) && RtSys_FileSize(path) == 0) RtSys_DeleteFile(path);
  store.states.erase(name);
  store.held.erase(name);
  store.pending.erase(name);
}

}  // namespace

bool Save_WriteFile(bool report, const std::string& name, bool durable) {
  SaveFailure failure;
  if (WriteStored(name, durable, &failure)) return true;
  if (report) ReportSaveFailure(Save_FullPath(name), failure);
  return false;
}

// ---- Loading ---------------------------------------------------------------------------------

bool Save_LoadFile(int32_t n, bool apply, bool replay, const std::string& prefix, bool fromScript) {
  Game_SaveDataStore& store = SaveDataStore;
  const std::string name = Save_FileName(n, prefix);
  if (fromScript && n == 0 && !Save_IsSafeName(name)) return false;
  if (!apply && !replay) {
    if (Held(name)) return true;
    if (Missing(name)) return false;
  }
  if (!apply) LetGoAllBut(name);
  store.readingName = name;
  SaveBufferScope scope;
  const int read = ReadWholeFile(Save_FullPath(name));
  if (read != 1) {
    SetMissing(name, read != Data_LoadTooLarge && read != Data_LoadPastBudget && read != Data_LoadEnded);
    return false;
  }
  SetMissing(name, false);
  int32_t sectionsAt = 0;
  if (apply) {
    // The running game and the store stay as they are until the load is complete.
    Game_State checked;
    if (!CheckOpenedFile(checked, &sectionsAt) || !ApplyCheckedFile(checked, n, sectionsAt)) return false;
    Save_ClearStore();
    return true;
  }
  Game_State& st = store.states[name];
  State_Construct(st);
  store.held.erase(name);
  if (!CheckOpenedFile(st, &sectionsAt)) {
    store.states.erase(name);
    return false;
  }
  st.variables.systemState = &st.systemState;
  st.systemState.saveLoadResult = 1;
  store.held[name] = true;
  if (replay) {
    SystemInfo.sceneState = 0;
    Replay_PlaybackOn = 1;
    Replay_Ended = 0;
    Replay_Live = st.replay;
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
  LetGoAllBut(name);
  Game_State& st = SaveDataStore.states[name];
  if (!Held(name)) {
    State_Construct(st);
    const std::string path = Save_FullPath(name);
    if (!RtSys_FileExists(path)) {
      // The empty file and the folders of its name are what a game writes too.
      ScriptBudget_DiskWrite counted(path, 0);
      if (counted.TakeOrRefuse(name.c_str())) {
        MakeFolders(name);
        std::string inTheWay;
        if (RtSys_WriteWholeFile(path, std::string()))
          SaveDataStore.madeEmpty[name] = true;
        else
          ReportCannotSave(path, RtSys_WriteErrorAt(path, &inTheWay), inTheWay);
      }
    }
  }
  SaveDataStore.pending[name] = 1;
  SetMissing(name, false);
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
  for (const std::string& name : names) FlushStored(name);
  return true;
}
