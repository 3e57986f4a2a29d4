#include "CommonEvent.h"

#include <algorithm>
#include <string>

#include "DataReader.h"
#include "Globals.h"
#include "RecordRead.h"
#include "RuntimeSystem.h"
#include "data/Database.h"
#include "interpreter/Variables.h"
#include "interpreter/CommandInterpreter.h"
#include "interpreter/ErrorReport.h"
#include "map/MapDrawing.h"
#include "presentation/SoundManager.h"
#include "TextUtil.h"
#include "TileSet.h"

CommonEventTable CommonEvent_Table(1);
std::map<std::string, int32_t> CommonEvent_NameIndex;
std::map<std::string, int32_t> CommonFile_Index;
ScriptBudget_Held CommonFile_Held;

int64_t CommonEvent_HeldBytes(size_t first, size_t end) {
  int64_t bytes = 0;
  for (size_t i = first; i < end && i < CommonEvent_Table.size(); ++i) {
    const Game_CommonEvent& e = CommonEvent_Table[i];
    bytes += static_cast<int64_t>(sizeof(Game_CommonEvent) + e.name.size() + e.extraBytes.size() +
                                  e.extraText.size() + e.textG.size());
    for (const Game_EventCommand& c : e.commands) {
      bytes += static_cast<int64_t>(sizeof(Game_EventCommand) + c.args.size() * sizeof(int32_t) +
                                    c.routes.size() * sizeof(Game_MoveRoute));
      for (size_t k = 0; k < c.strings.size(); ++k) bytes += static_cast<int64_t>(c.strings[k].size());
    }
  }
  return bytes;
}

namespace {

// Smallest stored record: the base part with an empty name, one command of one argument and
// no extra bytes.
constexpr int32_t kMinRecordBytes = 1 + 4 + 1 + 4 + 4 + 2 + 4 + 4 + 8 + 4 + 1;

constexpr int32_t kCommonFileMagicCodePage = 0x030C386C;
constexpr int32_t kCommonFileMagicUtf8 = 0x030C386D;

void ShowVersionBox() {
  App_ShowErrorBox(RtSys_Msg(u"コモンイベントファイルの読み込みに失敗しました。\r\n"
                             u"データのバージョンが違う可能性があります、最新ツールでロードしてください。"),
                   RtSys_Msg(u"読み込み失敗"), RtSys_MB_OK);
}

// A stored count of entries of at least `each` bytes; false when negative or when it cannot
// fit in what remains (then the overrun flag is set).
bool ReadCount(int32_t& count, int32_t each) {
  return Data_ReadInt32(Data_File, &count) && Record_CountFits(Data_File, count, each);
}

template <typename T>
void GrowTo(std::vector<T>& list, int32_t count) {
  if (list.size() < static_cast<size_t>(count)) list.resize(static_cast<size_t>(count));
}

bool ReadStrings(std::vector<std::string>& list, size_t limit) {
  int32_t count = 0;
  if (!ReadCount(count, 4)) return false;
  GrowTo(list, count);
  for (int32_t i = 0; i < count; ++i)
    if (!Record_ReadText(Data_File, list[static_cast<size_t>(i)], limit)) return false;
  return true;
}

bool ReadInts(std::vector<int32_t>& list) {
  int32_t count = 0;
  if (!ReadCount(count, 4)) return false;
  GrowTo(list, count);
  for (int32_t i = 0; i < count; ++i)
    if (!Data_ReadInt32(Data_File, &list[static_cast<size_t>(i)])) return false;
  return true;
}

// Reads `count` elements over the first ones of an on-demand list (grown to `count`, never
// shortened), each by `readOne` into a copy of the element; storage is made only for a value
// that is not the default where the list still reads as its defaults.
template <class T, size_t N, class ReadOne>
bool ReadOnDemand(Game_OnDemandList<T, N>& list, int32_t count, ReadOne readOne) {
  if (list.size() < static_cast<size_t>(count)) list.resize(static_cast<size_t>(count));
  for (int32_t i = 0; i < count; ++i) {
    const size_t at = static_cast<size_t>(i);
    T value = static_cast<const Game_OnDemandList<T, N>&>(list)[at];
    if (!readOne(value)) return false;
    if (list.IsDefault() && value == T()) continue;
    list[at] = std::move(value);
  }
  return true;
}

template <size_t N>
bool ReadStrings(Game_OnDemandList<std::string, N>& list, size_t limit) {
  int32_t count = 0;
  if (!ReadCount(count, 4)) return false;
  return ReadOnDemand(list, count, [limit](std::string& s) { return Record_ReadText(Data_File, s, limit); });
}

template <size_t N>
bool ReadInts(Game_OnDemandList<int32_t, N>& list) {
  int32_t count = 0;
  if (!ReadCount(count, 4)) return false;
  return ReadOnDemand(list, count, [](int32_t& v) { return Data_ReadInt32(Data_File, &v); });
}

// Part bytes 2 to 4: 0 fails, `end` ends the record, `more` goes on; any other value shows the
// version box and ends the record.
enum class Part { Fail, End, More };
Part ReadPartByte(uint8_t end, uint8_t more) {
  uint8_t b = 0;
  if (!Data_ReadUInt8(Data_File, &b) || b == 0) return Part::Fail;
  if (b == end) return Part::End;
  if (b == more) return Part::More;
  ShowVersionBox();
  return Part::End;
}

int ReadLoadedCommonEventFile();
int ReadLoadedCommonFile(int32_t firstIndex);

}  // namespace

Game_CommonEvent CommonEvent_Construct() { return Game_CommonEvent{}; }

bool CommonEvent_Read(Game_CommonEvent& e) {
  Data_Buffer& b = Data_File;
  e.textListA.Reset();
  e.byteListB.Reset();
  e.textTableC.Reset();
  e.numberTableD.Reset();
  e.numberListE.Reset();

  uint8_t lead = 0;
  if (!Data_ReadUInt8(b, &lead) || lead == 0) return false;
  if (!Data_ReadInt32(b, &e.id) || !Data_ReadUInt8(b, &e.trigger) ||
      !Data_ReadInt32(b, &e.conditionVariable) || !Data_ReadInt32(b, &e.conditionValue) ||
      !Data_ReadUInt8(b, &e.storedByte1) || !Data_ReadUInt8(b, &e.storedByte2) ||
      !Record_ReadText(b, e.name, kCommonEventTextLimit))
    return false;
  if (!EventCommand_ReadList(e.commands)) return false;
  int32_t n = 0;
  if (!ReadCount(n, 1)) return false;
  GrowTo(e.extraBytes, n);  // never shortened
  if (!Data_ReadBytes(b, e.extraBytes.data(), n)) return false;
  if (n >= 1 && !Record_ReadText(b, e.extraText, kCommonEventTextLimit)) return false;

  // Part byte 1: 0x8F and 0x90 announce part 2; an unknown value is read as part 2 as well.
  uint8_t part = 0;
  if (!Data_ReadUInt8(b, &part) || part == 0) return false;
  if (part == 0x8E) return true;
  if (part != 0x8F && part != 0x90) ShowVersionBox();

  if (!ReadStrings(e.textListA, kCommonEventTextLimit)) return false;
  int32_t count = 0;
  if (!ReadCount(count, 1)) return false;
  std::vector<uint8_t> bytes(static_cast<size_t>(count));
  if (!Data_ReadBytes(b, bytes.data(), count)) return false;
  if (bytes != e.byteListB.get()) e.byteListB = std::move(bytes);
  if (!ReadCount(count, 4)) return false;
  if (!ReadOnDemand(e.textTableC, count,
                    [](std::vector<std::string>& texts) { return ReadStrings(texts, kCommonEventTextLimit); }))
    return false;
  if (!ReadCount(count, 4)) return false;
  if (!ReadOnDemand(e.numberTableD, count, [](std::vector<int32_t>& numbers) { return ReadInts(numbers); }))
    return false;
  if (!ReadInts(e.numberListE)) return false;

  Part p = ReadPartByte(0x8F, 0x90);
  if (p != Part::More) return p == Part::End;

  if (!Data_ReadInt32(b, &e.settingF)) return false;
  if (!ReadOnDemand(e.selfVariableNames, 100,
                    [&](std::string& s) { return Record_ReadText(b, s, kCommonEventSelfNameLimit); }))
    return false;
  p = ReadPartByte(0x90, 0x91);
  if (p != Part::More) return p == Part::End;

  if (!Record_ReadText(b, e.textG, kCommonEventLongTextLimit)) return false;
  p = ReadPartByte(0x91, 0x92);
  if (p != Part::More) return p == Part::End;

  if (!Record_ReadText(b, e.returnSlotName, kCommonEventLongTextLimit) ||
      !Data_ReadInt32(b, &e.returnSlot) || !Data_ReadUInt8(b, &part))
    return false;
  if (part != 0x92) ShowVersionBox();
  return true;
}

void CommonEvent_ResizeTable(int32_t count) {
  // The lists are read anew (or go): runners on them keep copies.
  Interp_KeepCommonEventLists();
  CommonEvent_Table.resize(count > 0 ? static_cast<size_t>(count) : 0);
  for (size_t i = 0; i < CommonEvent_Table.size(); ++i)
    CommonEvent_Table[i].id = static_cast<int32_t>(i);
}

int CommonEvent_LoadFile(const char* fileName) {
  const std::string path = Data_PathOf(fileName ? fileName : "");
  if (Data_LoadFile(path) != 1) {
    App_ShowErrorBox(
        Data_MissingFileMessage(path, Text_FormatOne(RtSys_Msg(u"コモンイベントデータ %s がありません"), path)),
        RtSys_Msg(u"読み込みエラー"), RtSys_MB_OK);
    return 0;
  }
  return ReadLoadedCommonEventFile();
}

int CommonEvent_ReadFileBytes(const uint8_t* bytes, size_t size, const std::string& path) {
  Data_LoadBytes(bytes, size, path);
  return ReadLoadedCommonEventFile();
}

namespace {

// Whatever the file holds that no good file can (a record that cannot be read, a record cut short
// by the file's end) is damage: the file is moved aside and the player told, so that the next start
// says where it went. A version byte at either end that names no format is another version: the
// load fails, the file stays, and the player is told which file it is (the game cannot go on
// without its common events).
int FailOtherVersion() {
  const std::string text =
      Data_File.archive.empty()
          ? Text_FormatOne(RtSys_Msg(u"コモンイベントファイル %s は、このプレイヤーが読めないバージョンです。"), Data_File.fileName)
          : Text_Format(RtSys_Msg(u"コモンイベントファイル %s（アーカイブ %s の中）は、このプレイヤーが読めないバージョンです。"),
                        {Data_File.archiveInner, Data_File.archive});
  Data_FreeFile();
  App_ShowErrorBox(text + "\n" + RtSys_Msg(u"正常なファイルに戻すか、ゲームを入れ直してください。"), RtSys_Msg(u"読み込みエラー"),
                   RtSys_MB_OK);
  return 0;
}

int ReadLoadedCommonEventFile() {
  Data_Header header;
  if (!Data_OpenBody(Data_KindCommonEvent, &header)) return Data_FailDamaged();
  Data_Buffer& b = Data_File;
  uint8_t version = 0;
  if (!Data_ReadUInt8(b, &version)) return Data_FailDamaged();
  if (version != 0x8F && version != 0x90 && version != 0xC9) return FailOtherVersion();
  int32_t count = 0;
  if (!Data_ReadInt32(b, &count) || !Record_CountFits(b, count, kMinRecordBytes)) return Data_FailDamaged();
  CommonEvent_ResizeTable(count);
  for (int32_t i = 0; i < count; ++i) {
    Game_CommonEvent& e = CommonEvent_Table[static_cast<size_t>(i)];
    if (!CommonEvent_Read(e)) return Data_FailDamaged();
    e.id = i;
  }
  uint8_t trailing = 0;
  if (!Data_ReadUInt8(b, &trailing)) return Data_FailDamaged();
  if (trailing != 0x8F && trailing != 0x90) return FailOtherVersion();
  if (!Data_FinishBody(header)) {
    Data_FreeFile();
    return 0;
  }
  Data_FreeFile();
  return 1;
}

int ReadLoadedCommonFile(int32_t firstIndex) {
  Data_Buffer& b = Data_File;
  int32_t magic = 0;
  int32_t count = 0;
  bool ok = Data_ReadInt32(b, &magic) &&
            (magic == kCommonFileMagicCodePage || magic == kCommonFileMagicUtf8);
  if (ok) b.utf8Flag = magic == kCommonFileMagicUtf8 ? 1 : 0;
  ok = ok && Data_ReadInt32(b, &count) && Record_CountFits(b, count, kMinRecordBytes) &&
       static_cast<int64_t>(firstIndex) + count <= INT32_MAX;
  // Read into new records first: a file that does not fit, or a record that cannot be read,
  // is refused whole and the table stays as it was.
  std::vector<Game_CommonEvent> events;
  for (int32_t i = 0; ok && i < count; ++i) {
    events.push_back(CommonEvent_Construct());
    ok = CommonEvent_Read(events.back());
  }
  Data_FreeFile();
  if (!ok) return -1;
  const size_t end = static_cast<size_t>(firstIndex) + static_cast<size_t>(count);
  Interp_KeepCommonEventLists(static_cast<size_t>(firstIndex));  // events it replaces
  if (CommonEvent_Table.size() < end) CommonEvent_Table.resize(end);
  for (int32_t i = 0; i < count; ++i) {
    Game_CommonEvent& e = CommonEvent_Table[static_cast<size_t>(firstIndex + i)];
    e = std::move(events[static_cast<size_t>(i)]);
    e.id = firstIndex + i;
  }
  for (size_t i = 0; i < CommonEvent_Table.size(); ++i)
    CommonEvent_Table[i].id = static_cast<int32_t>(i);
  return count;
}

}  // namespace

int CommonEvent_LoadCommonFile(const char* path, int32_t firstIndex) {
  if (!path || firstIndex < 0 || Data_LoadFile(path) != 1) return -1;
  return ReadLoadedCommonFile(firstIndex);
}

int CommonEvent_ReadCommonBytes(const uint8_t* bytes, size_t size, int32_t firstIndex) {
  if (firstIndex < 0) return -1;
  Data_LoadBytes(bytes, size, "");
  return ReadLoadedCommonFile(firstIndex);
}

void CommonEvent_BuildNameIndex() {
  CommonEvent_NameIndex.clear();
  for (size_t i = 0; i < CommonEvent_Table.size(); ++i) {
    const std::string& name = CommonEvent_Table[i].name;
    if (!name.empty()) CommonEvent_NameIndex[name] = static_cast<int32_t>(i);
  }
}

void CommonEvent_ReadFileAgain() {
  CommonFile_Index.clear();
  CommonFile_Held.Release();
  CommonEvent_NameIndex.clear();
  if (CommonEvent_Table.empty()) CommonEvent_ResizeTable(1);
  CommonEvent_LoadFile("BasicData/CommonEvent.dat");
  CommonEvent_BuildNameIndex();
}

void CommonEvent_Reload() {
  int32_t scrollX = 0;
  int32_t scrollY = 0;
  CurrentMap_GetScrollPosition(&scrollX, &scrollY);
  CommonEvent_ReadFileAgain();
  CurrentMap_ForcePanoramaReload();
  // The changeable database and its start-up shape are the running game's: they stay.
  Db_LoadAll(true);
  Db_BuildNameIndex();
  Interp_SpeedUpCommonEvents();
  Tileset_LoadFile(CurrentMap_TileSetTable());
  GameSound_ResetTables();
  CurrentMap_ClearParallelCommonRunners();
  Interp_SetupMainRunner();
  Db_LinkAll();
  CurrentMap_Setup(CurrentMap_CurrentMapId());
  CurrentMap_StartMapSound();
  CurrentMap_SetScrollPosition(scrollX, scrollY);
}

void CommonEvent_ConstructTable() {
  Interp_KeepCommonEventLists();
  CommonEvent_Table.clear();
  CommonEvent_Table.resize(1);
  CommonEvent_NameIndex.clear();
  CommonFile_Index.clear();
  CommonFile_Held.Release();
}

void CommonEvent_DestroyTable() {
  Interp_KeepCommonEventLists();
  CommonEvent_Table.clear();
  CommonEvent_Table.shrink_to_fit();
  CommonEvent_NameIndex.clear();
  CommonFile_Index.clear();
  CommonFile_Held.Release();
}
