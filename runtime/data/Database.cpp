// Database records, the ".dat" / ".project" files and the changeable database's save block.
#include "Database.h"

#include <algorithm>
#include <bit>
#include <climits>
#include <utility>

#include "DataReader.h"
#include "Globals.h"
#include "RuntimeSystem.h"
#include "interpreter/CommandInterpreter.h"
#include "interpreter/ErrorReport.h"
#include "presentation/TextCodes.h"
#include "ScriptBudget.h"
#include "TextUtil.h"

int32_t Db_FormatByte = 0xC1;

namespace {

const char kChangeableBaseName[] = "BasicData/CDataBase";
// A few bytes per type claiming them anew would otherwise make gigabytes of cell-less rows.
constexpr int32_t kMaxCelllessRows = Db_MaxCelllessSaveRows;
int32_t g_celllessRowsLeft = kMaxCelllessRows;

// What is left of the types one file or save block may hold, and the memory its records took
// from the script budget so far; `over` tells a well-formed file that asks too much from a damaged
// one.
struct Budget {
  int64_t types = Db_MaxFileTypes;
  int64_t taken = 0;
  bool over = false;
};
Budget g_budget;

void StartBudget() {
  ScriptBudget_Give(g_budget.taken);
  g_budget = Budget();
  g_celllessRowsLeft = kMaxCelllessRows;
}

// What one read took is given back when it ends, unless the database kept the records
// (KeepTaken).
struct GiveBackUnkept {
  GiveBackUnkept() = default;
  GiveBackUnkept(const GiveBackUnkept&) = delete;
  GiveBackUnkept& operator=(const GiveBackUnkept&) = delete;
  ~GiveBackUnkept() {
    ScriptBudget_Give(g_budget.taken);
    g_budget.taken = 0;
  }
};

void KeepTaken(ScriptBudget_Held& hold) { hold.Adopt(std::exchange(g_budget.taken, 0)); }

// Takes n from what is left; false (the buffer's overrun flag set, as for any record that cannot
// be read) when that is not enough.
bool Take(Data_Buffer& b, int64_t& left, int64_t n) {
  if (n <= left) {
    left -= n;
    return true;
  }
  g_budget.over = true;
  b.overrun = 1;
  return false;
}

// Takes `bytes` of memory from the script budget before the records that cost them are made;
// false as Take when the budget cannot give them.
bool TakeMemory(Data_Buffer& b, int64_t bytes) {
  if (ScriptBudget_Take(bytes)) {
    g_budget.taken += bytes;
    return true;
  }
  g_budget.over = true;
  b.overrun = 1;
  return false;
}

// What a block of `bytes` costs on the heap: the allocator's header word, rounded to its 16-byte
// steps, 32 at the least.
int64_t HeapBytes(int64_t bytes) {
  return bytes <= 0 ? 0 : std::max<int64_t>(32, (bytes + 8 + 15) / 16 * 16);
}
template <typename T>
int64_t ListBytes(int64_t count) {
  return HeapBytes(count * static_cast<int64_t>(sizeof(T)));
}
// A string's text beyond what it holds in place: its own size, as the records keep their texts
// in blocks of just their size.
int64_t TextBytes(const std::string& s) {
  return s.size() > 15 ? HeapBytes(static_cast<int64_t>(s.size()) + 1) : 0;
}

// A type-data record or a definition before it is read: empty lists, nothing allocated.
Game_DbTypeData EmptyTypeData() { return Game_DbTypeData{{}, {}, -2, 0}; }
Game_DbDataRow EmptyRow() { return Game_DbDataRow{{}, {}}; }

Db_LoadFormat g_changeableFormat;
uint64_t g_saveBlocksRefusedForSize = 0;

bool IsVersionByte(uint8_t v) { return v >= 0xC0 && v <= 0xC2; }

void CountCells(const std::vector<int32_t>& kinds, int32_t* numbers, int32_t* strings) {
  *numbers = 0;
  *strings = 0;
  for (int32_t k : kinds) {
    if (k >= 1000 && k <= 1999) ++*numbers;
    if (k >= 2000 && k <= 2999) ++*strings;
  }
}

// A string of a record; old saves get their escape units in the current form.
bool ReadRecordString(Data_Buffer& b, std::string* out) {
  if (!Data_ReadString(b, out)) return false;
  if (&b == &Data_Save && b.formatNumber < 125) *out = Text_UpgradeEscapeUnits(*out);
  return true;
}

bool ReadCountUpTo(Data_Buffer& b, int32_t* out, int32_t minBytesEach, int64_t limit) {
  if (!Data_ReadCount(b, out, minBytesEach)) return false;
  if (*out > limit) {
    b.overrun = 1;
    return false;
  }
  return true;
}

// A row's numbers in one read: the file's little-endian words are this machine's own, or turned
// round.
bool ReadNumbers(Data_Buffer& b, std::vector<int32_t>& ints) {
  if (ints.empty()) return true;
  if (ints.size() > static_cast<size_t>(INT32_MAX / 4) ||
      !Data_ReadBytes(b, ints.data(), static_cast<int32_t>(ints.size() * 4)))
    return false;
  if constexpr (std::endian::native == std::endian::big)
    for (int32_t& v : ints) v = static_cast<int32_t>(__builtin_bswap32(static_cast<uint32_t>(v)));
  return true;
}

// The texts are paid for as they are read; the list itself was paid before it was made.
bool ReadStrings(Data_Buffer& b, std::vector<std::string>& list, int32_t count) {
  int64_t text = 0;
  for (int32_t i = 0; i < count; ++i) {
    std::string& s = list[static_cast<size_t>(i)];
    if (!ReadRecordString(b, &s)) return false;
    text += TextBytes(s);
  }
  return TakeMemory(b, text);
}

bool ReadOneString(Data_Buffer& b, std::string* out) {
  return ReadRecordString(b, out) && TakeMemory(b, TextBytes(*out));
}

// Set while a save's block of the changeable database reads its ".project" again.
bool g_forSaveBlock = false;

// A record that could not be read: a well-formed file that asks for more than any game holds is
// said to be too large (it stays where it is) and the program ends; any other is damaged. For a
// save's block the save is what is too large: the caller refuses it, and the game goes on.
int FailRecords(const std::string& path) {
  if (!g_budget.over) return Data_FailDamaged();
  Data_FreeFile();
  if (g_forSaveBlock) return 0;
  App_ShowErrorBox(
      Text_Format(RtSys_Msg(u"データベースファイル %s は大きすぎるため読み込めません（タイプ %d 個まで、メモリ %d MB まで）"),
                  {path, int32_t{Db_MaxFileTypes}, static_cast<int32_t>(ScriptBudget_Limit() >> 20)}),
      RtSys_Msg(u"読み込みエラー"), RtSys_MB_OK);
  Data_EndProcess(1);
  return 0;
}

// A file the loader cannot do without: reported, and the program ends.
void FailToOpen(const std::string& path) {
  const std::string text = Data_MissingFileMessage(
      path, Text_FormatOne(
                RtSys_Msg(u"データベースファイル読み込みに失敗、強制終了します。\n\r\n\r%s\r\nのファイルがあるか確認してください"),
                path));
  App_ShowErrorBox(text, RtSys_Msg(u"読み込みエラー"), RtSys_MB_OK);
  Data_EndProcess(1);
}

// The definitions of the ".project" file in the data buffer, read with the format byte and text
// flag given. 1 when read; 0 when the file was damaged (reported).
int ReadProjectBody(Game_Database& db, int32_t formatByte, int32_t utf8Flag) {
  Db_FormatByte = formatByte;
  Data_File.utf8Flag = utf8Flag;
  const GiveBackUnkept unkept;
  StartBudget();
  const std::string path = Data_File.fileName;
  int32_t count = 0;
  // A definition is at least its name, item count, data count and memo.
  if (!Data_ReadCount(Data_File, &count, 16)) return Data_FailDamaged();
  if (!Take(Data_File, g_budget.types, count) || !TakeMemory(Data_File, ListBytes<Game_DbTypeDef>(count)))
    return FailRecords(path);
  std::vector<Game_DbTypeDef> defs(static_cast<size_t>(count));
  for (auto& def : defs)
    if (!Db_ReadTypeDef(def)) return FailRecords(path);
  db.typeDefs = std::move(defs);
  db.projectBytes = g_budget.taken;
  KeepTaken(db.defsCost);
  Data_FreeFile();
  return 1;
}

// Reads Data_FolderName + base + ".project" as ReadProjectBody does; a missing file stops.
int ReadProjectFile(Game_Database& db, const std::string& baseName, int32_t formatByte,
                    int32_t utf8Flag) {
  const std::string path = Data_PathOf(baseName + ".project");
  if (Data_LoadFile(path) != 1) {
    FailToOpen(path);
    return 0;
  }
  return ReadProjectBody(db, formatByte, utf8Flag);
}

// The type data of the ".dat" file in the data buffer. 1 when read (the buffer is freed and
// *utf8 holds the file's text flag); 0 for a damaged file (reported) or one of another version.
// A version byte that names no format is another version, not damage: the file stays where it is.
// Before the records nothing is read and nothing said; after them the types read stay, the player
// is told and the definitions are not read.
int ReadDatBody(Game_Database& db, const std::string& baseName, int32_t* utf8) {
  Data_Header header;
  if (!Data_OpenBody(Data_KindDatabase, &header)) return Data_FailDamaged();
  Db_FormatByte = 0xC0;
  uint8_t version = 0;
  if (!Data_ReadUInt8(Data_File, &version)) return Data_FailDamaged();
  if (!IsVersionByte(version)) {
    Data_FreeFile();
    return 0;
  }
  Db_FormatByte = version;
  const GiveBackUnkept unkept;
  StartBudget();
  const std::string path = Data_File.fileName;
  int32_t count = 0;
  // A type-data record is at least its item count and its row count.
  if (!Data_ReadCount(Data_File, &count, 8)) return Data_FailDamaged();
  if (!Take(Data_File, g_budget.types, count) || !TakeMemory(Data_File, ListBytes<Game_DbTypeData>(count)))
    return FailRecords(path);
  // Records are read into place: the entries a resize would first construct allocate lists of
  // their own, as many as the file has types.
  std::vector<Game_DbTypeData> types;
  types.reserve(static_cast<size_t>(count));
  for (int32_t i = 0; i < count; ++i) {
    types.push_back(EmptyTypeData());
    if (!Db_ReadTypeData(types.back())) return FailRecords(path);
  }
  db.typeData = std::move(types);
  KeepTaken(db.dataCost);
  uint8_t trailing = 0;
  if (!Data_ReadUInt8(Data_File, &trailing)) return Data_FailDamaged();
  if (!IsVersionByte(trailing)) {
    Data_FreeFile();
    App_ShowErrorBox(Text_FormatOne(RtSys_Msg(u"データベースファイル\n%sが\n破損しているか、バージョンが古い可能性があります。"),
                                    baseName),
                     "MsgBox", RtSys_MB_OK);
    return 0;
  }
  if (!Data_FinishBody(header)) return 0;
  *utf8 = Data_File.utf8Flag;
  Data_FreeFile();
  return 1;
}

}  // namespace

// ---- Records -------------------------------------------------------------------------------

// ---- What the records hold ------------------------------------------------------------------

int64_t Db_TextBytes(const std::string& text) { return TextBytes(text); }
int64_t Db_RowListBytes(int64_t count) { return ListBytes<Game_DbDataRow>(count); }
int64_t Db_TextListBytes(int64_t count) { return ListBytes<std::string>(count); }
int64_t Db_CellListBytes(int64_t numbers, int64_t strings) {
  return ListBytes<int32_t>(numbers) + ListBytes<std::string>(strings);
}

int64_t Db_RowBytes(const Game_DbDataRow& row) {
  int64_t bytes = Db_CellListBytes(static_cast<int64_t>(row.ints.size()), static_cast<int64_t>(row.strings.size()));
  for (const std::string& s : row.strings) bytes += TextBytes(s);
  return bytes;
}

int64_t Db_TypeDataBytes(const Game_DbTypeData& record) {
  int64_t bytes = ListBytes<int32_t>(static_cast<int64_t>(record.itemKinds.size())) +
                  ListBytes<Game_DbDataRow>(static_cast<int64_t>(record.rows.size()));
  for (const Game_DbDataRow& row : record.rows) bytes += Db_RowBytes(row);
  return bytes;
}

int64_t Db_DataBytes(const Game_Database& db) {
  int64_t bytes = ListBytes<Game_DbTypeData>(static_cast<int64_t>(db.typeData.size()));
  for (const Game_DbTypeData& t : db.typeData) bytes += Db_TypeDataBytes(t);
  return bytes;
}

int64_t Db_DefBytes(const Game_DbTypeDef& d) {
  const int64_t items = static_cast<int64_t>(d.itemNames.size());
  int64_t bytes = 3 * ListBytes<std::string>(items) + 2 * ListBytes<std::vector<int32_t>>(items) +
                  ListBytes<int32_t>(items) + ListBytes<uint8_t>(100) +
                  ListBytes<std::string>(static_cast<int64_t>(d.dataNames.size())) + TextBytes(d.typeName) +
                  TextBytes(d.memo);
  for (const auto* list : {&d.itemNames, &d.dataNames, &d.itemSettingTexts})
    for (const std::string& s : *list) bytes += TextBytes(s);
  for (const std::vector<std::string>& list : d.itemOptionTexts) {
    bytes += ListBytes<std::string>(static_cast<int64_t>(list.size()));
    for (const std::string& s : list) bytes += TextBytes(s);
  }
  for (const std::vector<int32_t>& list : d.itemOptionValues)
    bytes += ListBytes<int32_t>(static_cast<int64_t>(list.size()));
  return bytes;
}

int64_t Db_DefsBytes(const Game_Database& db) {
  int64_t bytes = ListBytes<Game_DbTypeDef>(static_cast<int64_t>(db.typeDefs.size()));
  for (const Game_DbTypeDef& d : db.typeDefs) bytes += Db_DefBytes(d);
  return bytes;
}

int64_t Db_SaveBlockBytes(const Game_Database& db) {
  int64_t bytes = ListBytes<Game_DbTypeData>(static_cast<int64_t>(db.typeData.size())) + db.projectBytes;
  for (const Game_DbTypeData& t : db.typeData) {
    int32_t numbers = 0, strings = 0;
    CountCells(t.itemKinds, &numbers, &strings);
    const int64_t rows = static_cast<int64_t>(t.rows.size());
    bytes += ListBytes<int32_t>(static_cast<int64_t>(t.itemKinds.size())) + ListBytes<Game_DbDataRow>(rows) +
             rows * Db_CellListBytes(numbers, strings);
    for (const Game_DbDataRow& row : t.rows)
      for (size_t k = 0; k < std::min(row.strings.size(), static_cast<size_t>(strings)); ++k)
        bytes += TextBytes(row.strings[k]);
  }
  return bytes;
}

bool Db_SaveBlockFits(const Game_Database& db) {
  if (db.typeData.size() > static_cast<size_t>(Db_MaxFileTypes)) return false;
  int64_t celllessRows = 0;
  for (const Game_DbTypeData& t : db.typeData) {
    int32_t numbers = 0, strings = 0;
    CountCells(t.itemKinds, &numbers, &strings);
    if (numbers + strings == 0) celllessRows += static_cast<int64_t>(t.rows.size());
  }
  return celllessRows <= kMaxCelllessRows;
}

void Db_Construct(Game_Database& db) {
  db = Game_Database();
  Db_FormatByte = 0xC1;
  Data_SaveBufferMode = 0;
}

void Db_Destroy(Game_Database& db) {
  std::vector<Game_DbTypeData>().swap(db.typeData);
  std::vector<Game_DbTypeDef>().swap(db.typeDefs);
  db.dataCost.Release();
  db.defsCost.Release();
  db.projectBytes = 0;
}

void Db_MoveAssign(Game_Database& destination, Game_Database& source) {
  if (&destination == &source) return;
  destination.kind = source.kind;
  destination.systemDb = source.systemDb;
  destination.userDb = source.userDb;
  destination.changeableDb = source.changeableDb;
  destination.typeData = std::move(source.typeData);
  destination.typeDefs = std::move(source.typeDefs);
  destination.dataCost = std::move(source.dataCost);
  destination.defsCost = std::move(source.defsCost);
  destination.projectBytes = std::exchange(source.projectBytes, 0);
  source.typeData.clear();
  source.typeDefs.clear();
}

void Db_ConstructTypeData(Game_DbTypeData& record) { record = Game_DbTypeData(); }
void Db_ConstructTypeDef(Game_DbTypeDef& record) { record = Game_DbTypeDef(); }
void Db_ConstructDataRow(Game_DbDataRow& row) { row = Game_DbDataRow(); }

void Db_DestroyTypeData(Game_DbTypeData& record) {
  std::vector<int32_t>().swap(record.itemKinds);
  std::vector<Game_DbDataRow>().swap(record.rows);
}

void Db_DestroyTypeDef(Game_DbTypeDef& record) { record = Game_DbTypeDef(); }

void Db_DestroyDataRow(Game_DbDataRow& row) {
  std::vector<int32_t>().swap(row.ints);
  std::vector<std::string>().swap(row.strings);
}

void Db_AssignDataRow(Game_DbDataRow& destination, const Game_DbDataRow& source) {
  destination.ints = source.ints;
  destination.strings = source.strings;
}

// ---- Record readers and writers ------------------------------------------------------------

bool Db_ReadDataRow(Game_DbDataRow& row, int32_t numberCount, int32_t stringCount) {
  Data_Buffer& b = Data_RecordBuffer();
  if (numberCount < 0 || stringCount < 0) return false;
  // Lists of exactly their size: a row of one number is the most common.
  std::vector<int32_t> ints(static_cast<size_t>(numberCount));
  if (!ReadNumbers(b, ints)) return false;
  std::vector<std::string> strings(static_cast<size_t>(stringCount));
  if (!ReadStrings(b, strings, stringCount)) return false;
  row.ints = std::move(ints);
  row.strings = std::move(strings);
  return true;
}

bool Db_ReadTypeData(Game_DbTypeData& record) {
  Data_Buffer& b = Data_RecordBuffer();
  Game_DbTypeData r = EmptyTypeData();
  int32_t first = 0;
  if (!Data_ReadInt32(b, &first)) return false;
  int32_t itemCount = first;
  if (first < 0) {
    r.layoutTag = first;
    if (first <= -2 && !Data_ReadInt32(b, &r.dataNameSource)) return false;
    if (!Data_ReadCount(b, &itemCount, 4)) return false;
  } else if (static_cast<int64_t>(itemCount) * 4 > Data_Remaining(b)) {
    b.overrun = 1;
    return false;
  }
  if (!TakeMemory(b, ListBytes<int32_t>(itemCount))) return false;
  r.itemKinds.assign(static_cast<size_t>(itemCount), 0);
  for (auto& k : r.itemKinds)
    if (!Data_ReadInt32(b, &k)) return false;
  int32_t numbers = 0, strings = 0;
  CountCells(r.itemKinds, &numbers, &strings);
  const int32_t rowBytes = 4 * (numbers + strings);
  int32_t rowCount = 0;
  if (!ReadCountUpTo(b, &rowCount, rowBytes, rowBytes > 0 ? INT32_MAX : g_celllessRowsLeft))
    return false;
  if (rowBytes == 0) g_celllessRowsLeft -= rowCount;
  // The rows and their lists of cells are paid for before any is made; the texts as they are read.
  if (!TakeMemory(b, ListBytes<Game_DbDataRow>(rowCount) +
                         int64_t{rowCount} * (ListBytes<int32_t>(numbers) + ListBytes<std::string>(strings))))
    return false;
  r.rows.reserve(static_cast<size_t>(rowCount));
  for (int32_t i = 0; i < rowCount; ++i) {
    r.rows.push_back(EmptyRow());
    if (!Db_ReadDataRow(r.rows.back(), numbers, strings)) return false;
  }
  record = std::move(r);
  return true;
}

bool Db_ReadTypeDef(Game_DbTypeDef& definition) {
  Data_Buffer& b = Data_File;
  Game_DbTypeDef d;
  int32_t items = 0, data = 0;
  if (!ReadOneString(b, &d.typeName)) return false;
  if (!ReadCountUpTo(b, &items, 4, Db_MaxItems)) return false;
  // The lists an item count sizes, a hundred entries at most, and the setting bytes.
  if (!TakeMemory(b, 3 * ListBytes<std::string>(items) + 2 * ListBytes<std::vector<int32_t>>(items) +
                         ListBytes<int32_t>(items) + ListBytes<uint8_t>(100)))
    return false;
  d.itemNames.assign(static_cast<size_t>(items), std::string());
  if (!ReadStrings(b, d.itemNames, items)) return false;
  if (!Data_ReadCount(b, &data, 4) || !TakeMemory(b, ListBytes<std::string>(data))) return false;
  d.dataNames.assign(static_cast<size_t>(data), std::string());
  if (!ReadStrings(b, d.dataNames, data)) return false;
  const size_t itemsSize = static_cast<size_t>(items);
  d.itemSettingTexts.resize(itemsSize);
  d.itemOptionTexts.resize(itemsSize);
  d.itemOptionValues.resize(itemsSize);
  d.itemInitialValues.resize(itemsSize);
  if (!ReadOneString(b, &d.memo)) return false;
  if (Db_FormatByte != 0xC0) {
    int32_t n = 0;
    if (!ReadCountUpTo(b, &n, 1, 100)) return false;
    if (!Data_ReadBytes(b, d.itemSettingBytes.data(), n)) return false;
    if (!ReadCountUpTo(b, &n, 4, items)) return false;
    if (!ReadStrings(b, d.itemSettingTexts, n)) return false;
    if (!ReadCountUpTo(b, &n, 4, items)) return false;
    for (int32_t i = 0; i < n; ++i) {
      int32_t m = 0;
      if (!Data_ReadCount(b, &m, 4) || !TakeMemory(b, ListBytes<std::string>(m))) return false;
      auto& list = d.itemOptionTexts[static_cast<size_t>(i)];
      list.assign(static_cast<size_t>(m), std::string());
      if (!ReadStrings(b, list, m)) return false;
    }
    if (!ReadCountUpTo(b, &n, 4, items)) return false;
    for (int32_t i = 0; i < n; ++i) {
      int32_t m = 0;
      if (!Data_ReadCount(b, &m, 4) || !TakeMemory(b, ListBytes<int32_t>(m))) return false;
      auto& list = d.itemOptionValues[static_cast<size_t>(i)];
      list.assign(static_cast<size_t>(m), 0);
      for (auto& v : list)
        if (!Data_ReadInt32(b, &v)) return false;
    }
    if (!ReadCountUpTo(b, &n, 4, items)) return false;
    for (int32_t i = 0; i < n; ++i)
      if (!Data_ReadInt32(b, &d.itemInitialValues[static_cast<size_t>(i)])) return false;
  }
  definition = std::move(d);
  return true;
}

bool Db_WriteDataRow(const Game_DbDataRow& row, int32_t numberCount, int32_t stringCount) {
  Data_Buffer& b = Data_Save;
  for (int32_t i = 0; i < numberCount; ++i) {
    size_t k = static_cast<size_t>(i);
    if (!Data_WriteInt32(b, k < row.ints.size() ? row.ints[k] : 0)) return false;
  }
  static const std::string kEmpty;
  for (int32_t i = 0; i < stringCount; ++i) {
    size_t k = static_cast<size_t>(i);
    if (!Data_WriteString(b, k < row.strings.size() ? row.strings[k] : kEmpty)) return false;
  }
  return true;
}

bool Db_WriteTypeData(Game_DbTypeData& record) {
  Data_Buffer& b = Data_Save;
  record.layoutTag = -2;
  if (!Data_WriteInt32(b, -2) || !Data_WriteInt32(b, record.dataNameSource) ||
      !Data_WriteInt32(b, static_cast<int32_t>(record.itemKinds.size())))
    return false;
  for (int32_t k : record.itemKinds)
    if (!Data_WriteInt32(b, k)) return false;
  int32_t numbers = 0, strings = 0;
  CountCells(record.itemKinds, &numbers, &strings);
  if (!Data_WriteInt32(b, static_cast<int32_t>(record.rows.size()))) return false;
  for (const auto& row : record.rows)
    if (!Db_WriteDataRow(row, numbers, strings)) return false;
  return true;
}

// ---- Loading -------------------------------------------------------------------------------

const Db_LoadFormat& Db_ChangeableLoadFormat() { return g_changeableFormat; }

uint64_t Db_SaveBlocksRefusedForSize() { return g_saveBlocksRefusedForSize; }

void Db_ForgetChangeableLoadFormat() { g_changeableFormat = Db_LoadFormat(); }

int Db_LoadDatabase(Game_Database& db, const std::string& baseName) {
  const std::string datPath = Data_PathOf(baseName + ".dat");
  if (Data_LoadFile(datPath) != 1) {
    FailToOpen(datPath);
    return 0;
  }
  int32_t utf8 = 0;
  if (!ReadDatBody(db, baseName, &utf8)) return 0;
  if (baseName == kChangeableBaseName) {
    g_changeableFormat.known = true;
    g_changeableFormat.formatByte = Db_FormatByte;
    g_changeableFormat.utf8Flag = utf8;
  }
  return ReadProjectFile(db, baseName, Db_FormatByte, utf8);
}

int Db_LoadDatabaseBytes(Game_Database& db, const std::string& baseName, const uint8_t* dat,
                         size_t datSize, const uint8_t* project, size_t projectSize) {
  Data_LoadBytes(dat, datSize, Data_PathOf(baseName + ".dat"));
  int32_t utf8 = 0;
  if (!ReadDatBody(db, baseName, &utf8)) return 0;
  Data_LoadBytes(project, projectSize, Data_PathOf(baseName + ".project"));
  return ReadProjectBody(db, Db_FormatByte, utf8);
}

// ---- The changeable database in saves ------------------------------------------------------

void Db_AppendItems(Game_Database& db, int32_t type, const int32_t* classes, int32_t count,
                    const std::vector<int32_t>& initialValues) {
  if (type < 0 || static_cast<size_t>(type) >= db.typeData.size() || !classes) return;
  if (count > Db_MaxItems) count = Db_MaxItems;
  Game_DbTypeData& data = db.typeData[static_cast<size_t>(type)];
  const int32_t old = static_cast<int32_t>(data.itemKinds.size());
  if (count <= old) return;
  const size_t n = static_cast<size_t>(count);
  Game_DbTypeDef* def = static_cast<size_t>(type) < db.typeDefs.size() ? &db.typeDefs[static_cast<size_t>(type)] : nullptr;
  const int64_t dataBefore = Db_TypeDataBytes(data), defBefore = def ? Db_DefBytes(*def) : 0;
  data.itemKinds.resize(n, 0);
  if (def) {
    def->itemNames.resize(n);
    def->itemOptionTexts.resize(n);
    def->itemOptionValues.resize(n);
    def->itemSettingTexts.resize(n);
    def->itemInitialValues.resize(n, 0);
  }
  int32_t number = 1000, text = 2000;
  for (size_t k = 0; k < n; ++k) {
    if (classes[k] == 1) data.itemKinds[k] = number++;
    else if (classes[k] == 2) data.itemKinds[k] = text++;
  }
  for (auto& row : data.rows) {
    for (size_t k = static_cast<size_t>(old); k < n; ++k) {
      const int32_t cls = data.itemKinds[k] / 1000;
      if (cls == 1) row.ints.push_back(k < initialValues.size() ? initialValues[k] : 0);
      else if (cls == 2) row.strings.emplace_back();
    }
  }
  // The game's own shape, met as a save is read: counted whatever the limit.
  db.dataCost.Recount(std::max<int64_t>(0, db.dataCost.Bytes() + Db_TypeDataBytes(data) - dataBefore));
  if (def) db.defsCost.Recount(std::max<int64_t>(0, db.defsCost.Bytes() + Db_DefBytes(*def) - defBefore));
}

bool Db_ReadChangeableDbFromSave(Game_Database& db) {
  Data_SaveBufferMode = 1;
  Data_Buffer& b = Data_Save;
  int32_t count = 0;
  const GiveBackUnkept unkept;
  StartBudget();
  bool ok = Data_Skip(b, 1) && Data_ReadCount(b, &count, 8) && Take(b, g_budget.types, count) &&
            TakeMemory(b, ListBytes<Game_DbTypeData>(count));
  std::vector<Game_DbTypeData> types;
  if (ok) {
    types.reserve(static_cast<size_t>(count));
    for (int32_t i = 0; ok && i < count; ++i) {
      types.push_back(EmptyTypeData());
      ok = Db_ReadTypeData(types.back());
    }
  }
  Data_SaveBufferMode = 0;
  if (!ok) {
    if (g_budget.over) ++g_saveBlocksRefusedForSize;
    return false;
  }
  db.typeData = std::move(types);
  KeepTaken(db.dataCost);

  // The ".project" is read as the changeable database's ".dat" declared it at its last load,
  // not with whatever another file left in force since.
  int32_t format = Db_FormatByte, utf8 = Data_File.utf8Flag;
  if (g_changeableFormat.known) {
    format = g_changeableFormat.formatByte;
    utf8 = g_changeableFormat.utf8Flag;
  }
  g_forSaveBlock = true;
  const bool project = ReadProjectFile(db, kChangeableBaseName, format, utf8) != 0;
  g_forSaveBlock = false;
  if (!project) {
    if (!g_budget.over) return true;
    ++g_saveBlocksRefusedForSize;
    std::vector<Game_DbTypeData>().swap(db.typeData);
    db.dataCost.Release();
    return false;
  }

  const int32_t saved = count;
  const int32_t defs = static_cast<int32_t>(db.typeDefs.size());
  if (saved <= 0) return true;
  for (int32_t t = saved; t < defs; ++t) {
    const int64_t before = ListBytes<Game_DbTypeData>(static_cast<int64_t>(db.typeData.size()));
    db.typeData.emplace_back();
    db.dataCost.Recount(db.dataCost.Bytes() + ListBytes<Game_DbTypeData>(static_cast<int64_t>(db.typeData.size())) -
                        before + Db_TypeDataBytes(db.typeData.back()));
    Db_EnsureDataCount(db, t, 1);
  }
  for (int32_t t = 0; t < defs; ++t) {
    // Types added to the project after start-up have no start-up shape to widen to.
    if (static_cast<size_t>(t) >= Db_StartupItemClasses.size()) continue;
    const auto& startup = Db_StartupItemClasses[static_cast<size_t>(t)];
    const size_t m = startup.size();
    if (db.typeData[static_cast<size_t>(t)].itemKinds.size() >= m) continue;
    std::vector<int32_t> classes(m);
    for (size_t k = 0; k < m; ++k) classes[k] = startup[k] % 1000;
    static const std::vector<int32_t> kNone;
    const auto& initial = static_cast<size_t>(t) < Db_StartupInitialValues.size()
                              ? Db_StartupInitialValues[static_cast<size_t>(t)]
                              : kNone;
    Db_AppendItems(db, t, classes.data(), static_cast<int32_t>(m), initial);
  }
  return true;
}
