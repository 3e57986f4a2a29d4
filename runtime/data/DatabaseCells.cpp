// Cells, row counts, names and CSV files of the databases.
#include <algorithm>
#include <cstring>
#include <string_view>
#include <utility>

#include "Database.h"
#include "DataReader.h"
#include "EscapedText.h"
#include "Globals.h"
#include "RuntimeSystem.h"
#include "ScriptBudget.h"
#include "TextUtil.h"
#include "interpreter/ErrorReport.h"
#include "interpreter/Variables.h"

int32_t Db_AccessErrorFlag = 0;

namespace {

const char kErrorText[] = "<<ERROR>>";

void Report(const std::string& line1, const std::string& line2, const std::string& line3) {
  App_ShowErrorMessage(true, line1, line2, line3);
}

bool NoChangeableData(const Game_Database& db) {
  return db.kind == Db_KindChangeable && db.typeData.empty();
}

void ReportNoChangeableData() {
  Report(RtSys_Msg(u"【DBアクセスエラー】 対象のセーブデータ内に可変DBが存在しません！"),
         RtSys_Msg(u"※Tips:「セーブデータへの書き込み」機能で無から作成したセーブデータには可変DBが保存されません"),
         Interp_FormatEventLocation());
  Db_AccessErrorFlag = 1;
}

void ReportMissingType(int32_t type) {
  Report(Text_Format(RtSys_Msg(u"このDBにタイプ%dは存在しません、対象DBを間違えていないかご確認下さい"),
                     {type}),
         Interp_FormatEventLocation(), "");
}

bool HasType(const Game_Database& db, int32_t type) {
  return type >= 0 && static_cast<size_t>(type) < db.typeData.size();
}

const Game_DbTypeDef* Definition(const Game_Database& db, int32_t type) {
  if (type < 0 || static_cast<size_t>(type) >= db.typeDefs.size()) return nullptr;
  return &db.typeDefs[static_cast<size_t>(type)];
}

void CountCells(const Game_DbTypeData& data, int32_t* numbers, int32_t* strings) {
  *numbers = 0;
  *strings = 0;
  for (int32_t k : data.itemKinds) {
    if (k >= 1000 && k <= 1999) ++*numbers;
    if (k >= 2000 && k <= 2999) ++*strings;
  }
}

int32_t InitialValue(const Game_Database& db, int32_t type, size_t item) {
  const Game_DbTypeDef* def = Definition(db, type);
  if (!def || item >= def->itemInitialValues.size()) return 0;
  return def->itemInitialValues[item];
}

// The checks that the two reads share; true when the cell may be read. `data` is out when the
// row does not exist (the number read then gives the item's initial value). Without `report` a cell
// that may not be read is only told (a CSV export measuring what it will read).
bool CheckRead(const Game_Database& db, int32_t type, int32_t data, int32_t item,
               bool* dataMissing, bool report) {
  *dataMissing = false;
  if (NoChangeableData(db)) {
    if (report) ReportNoChangeableData();
    return false;
  }
  // The name is a catalogue lookup: only a report pays for it, never a good read.
  if (!HasType(db, type)) {
    if (!report) return false;
    Report(Text_Format(RtSys_Msg(u"【%s】エラー：存在しないタイプ番号 %d を読みに行っています"),
                       {Db_KindName(db), type}),
           Interp_FormatEventLocation(), "");
    Db_AccessErrorFlag = 1;
    return false;
  }
  const Game_DbTypeData& t = db.typeData[static_cast<size_t>(type)];
  if (data < 0 || static_cast<size_t>(data) >= t.rows.size()) {
    *dataMissing = true;
    if (!report) return false;
    Report(Text_Format(RtSys_Msg(u"【%s】エラー：タイプ %d に存在しないデータ番号 %d を読みに行っています"),
                       {Db_KindName(db), type, data}),
           Interp_FormatEventLocation(), "");
    Db_AccessErrorFlag = 1;
    return false;
  }
  if (item < 0 || static_cast<size_t>(item) >= t.itemKinds.size()) {
    if (!report) return false;
    Report(RtSys_Msg(u"エラー：存在しない内容番号を読みに行っています"),
           Text_Format(RtSys_Msg(u"【%s】タイプ %d データ番号%d 項目%d(Max%d種)"),
                       {Db_KindName(db), type, data, item, static_cast<int>(t.itemKinds.size())}),
           Interp_FormatEventLocation());
    Db_AccessErrorFlag = 1;
    return false;
  }
  return true;
}

// The cell of an existing (type, data, item) whose kind lies in [base, base + 999]; null when it
// does not, or when the row's list is shorter than the kind says.
template <typename Db, typename T>
auto* CellOf(Db& db, int32_t type, int32_t data, int32_t item, int32_t base,
             std::vector<T> Game_DbDataRow::*list) {
  using Result = decltype(&((db.typeData[0].rows[0]).*list)[0]);
  if (!HasType(db, type)) return static_cast<Result>(nullptr);
  auto& t = db.typeData[static_cast<size_t>(type)];
  if (data < 0 || static_cast<size_t>(data) >= t.rows.size()) return static_cast<Result>(nullptr);
  if (item < 0 || static_cast<size_t>(item) >= t.itemKinds.size())
    return static_cast<Result>(nullptr);
  const int32_t kind = t.itemKinds[static_cast<size_t>(item)];
  if (kind < base || kind > base + 999) return static_cast<Result>(nullptr);
  auto& values = t.rows[static_cast<size_t>(data)].*list;
  const size_t index = static_cast<size_t>(kind - base);
  if (index >= values.size()) return static_cast<Result>(nullptr);
  return &values[index];
}

bool Grow(ScriptBudget_Held& held, int64_t delta) {
  return held.Resize(std::max<int64_t>(0, held.Bytes() + delta), nullptr);
}

// The records of `db` change by `delta` bytes of data and `namesDelta` of definitions: growth is
// taken from the budget before anything changes (false, reported as `what` names it, when it would
// pass it), a shrink is given back.
template <typename What>
bool Charge(Game_Database& db, int64_t delta, int64_t namesDelta, What&& what) {
  if (Grow(db.dataCost, delta)) {
    if (Grow(db.defsCost, namesDelta)) return true;
    Grow(db.dataCost, -delta);
  }
  ScriptBudget_Refuse(ScriptBudget_Cause::Budget, what().c_str());
  return false;
}

std::string RowsWhat(const Game_Database& db, int32_t type) {
  return Text_Format(RtSys_Msg(u"データベースのデータ数の変更（%s タイプ %d）"), {Db_KindName(db), type});
}

// A row as a type of `numbers` and `strings` cells holds it: its texts past the cells are let go.
int64_t RowBytesAs(const Game_DbDataRow& row, int32_t numbers, int32_t strings) {
  int64_t bytes = Db_CellListBytes(numbers, strings);
  for (size_t k = 0; k < std::min(row.strings.size(), static_cast<size_t>(strings)); ++k)
    bytes += Db_TextBytes(row.strings[k]);
  return bytes;
}

}  // namespace

std::string Db_KindName(const Game_Database& db) {
  switch (db.kind) {
    case Db_KindUser: return RtSys_Msg(u"ユーザDB");
    case Db_KindChangeable: return RtSys_Msg(u"可変DB");
    case Db_KindSystem: return RtSys_Msg(u"システムDB");
    default: return "Error DB";
  }
}

// ---- Counts and cells ----------------------------------------------------------------------

int32_t Db_GetDataCount(const Game_Database& db, int32_t type) {
  if (!HasType(db, type)) return -1;
  return static_cast<int32_t>(db.typeData[static_cast<size_t>(type)].rows.size());
}

int32_t Db_GetItemCount(const Game_Database& db, int32_t type) {
  if (!HasType(db, type)) return 0;
  return static_cast<int32_t>(db.typeData[static_cast<size_t>(type)].itemKinds.size());
}

int32_t* Db_GetIntCellPointer(Game_Database& db, int32_t type, int32_t data, int32_t item) {
  return CellOf(db, type, data, item, 1000, &Game_DbDataRow::ints);
}

namespace {

// The number cell Db_ReadInt reads (its reports made with `report`).
int32_t IntCell(Game_Database& db, int32_t type, int32_t data, int32_t item, bool report) {
  bool dataMissing = false;
  if (!CheckRead(db, type, data, item, &dataMissing, report))
    return dataMissing && item >= 0 ? InitialValue(db, type, static_cast<size_t>(item)) : 0;
  const int32_t* cell = CellOf(db, type, data, item, 1000, &Game_DbDataRow::ints);
  return cell ? *cell : 0;
}

// The text cell Db_ReadString reads (its reports made with `report`), without a copy; null where it
// reads the error text.
const std::string* StringCell(Game_Database& db, int32_t type, int32_t data, int32_t item, bool report) {
  bool dataMissing = false;
  if (!CheckRead(db, type, data, item, &dataMissing, report)) return nullptr;
  return CellOf(db, type, data, item, 2000, &Game_DbDataRow::strings);
}

}  // namespace

int32_t Db_ReadInt(Game_Database& db, int32_t type, int32_t data, int32_t item) {
  return IntCell(db, type, data, item, true);
}

std::string Db_ReadString(Game_Database& db, int32_t type, int32_t data, int32_t item,
                          std::string* secondDestination) {
  const std::string* cell = StringCell(db, type, data, item, true);
  if (!cell) return kErrorText;
  if (secondDestination) *secondDestination = *cell;
  return *cell;
}

bool Db_WriteInt(Game_Database& db, int32_t type, int32_t data, int32_t item, int32_t value) {
  if (NoChangeableData(db)) {
    ReportNoChangeableData();
    return true;
  }
  int32_t* cell = CellOf(db, type, data, item, 1000, &Game_DbDataRow::ints);
  if (!cell) return false;
  *cell = value;
  return true;
}

bool Db_WriteString(Game_Database& db, int32_t type, int32_t data, int32_t item,
                    const std::string& text) {
  if (NoChangeableData(db)) {
    ReportNoChangeableData();
    return true;
  }
  std::string* cell = CellOf(db, type, data, item, 2000, &Game_DbDataRow::strings);
  if (!cell) return false;
  // Made before it is charged: the cell holds a block of the text's own size.
  std::string fresh(text);
  if (!Charge(db, Db_TextBytes(fresh) - Db_TextBytes(*cell), 0, [&] {
        return Text_Format(RtSys_Msg(u"データベースへの書き込み（%s タイプ %d データ %d 項目 %d）"),
                           {Db_KindName(db), type, data, item});
      }))
    return true;
  cell->swap(fresh);
  return true;
}

void Db_EnsureDataCount(Game_Database& db, int32_t type, int32_t count) {
  if (!HasType(db, type)) {
    ReportMissingType(type);
    return;
  }
  if (count < 0) count = 0;
  Game_DbTypeData& t = db.typeData[static_cast<size_t>(type)];
  Game_DbTypeDef* def = static_cast<size_t>(type) < db.typeDefs.size()
                            ? &db.typeDefs[static_cast<size_t>(type)]
                            : nullptr;
  const size_t n = static_cast<size_t>(count);
  const size_t old = t.rows.size();
  int32_t numbers = 0, strings = 0;
  CountCells(t, &numbers, &strings);
  // What the rows and their names will hold, counted before anything is made.
  int64_t delta = Db_RowListBytes(static_cast<int64_t>(n)) - Db_RowListBytes(static_cast<int64_t>(old));
  for (size_t d = 0; d < std::min(n, old); ++d) {
    const Game_DbDataRow& row = t.rows[d];
    if (row.ints.size() != static_cast<size_t>(numbers) || row.strings.size() != static_cast<size_t>(strings))
      delta += RowBytesAs(row, numbers, strings) - Db_RowBytes(row);
  }
  if (n > old) delta += static_cast<int64_t>(n - old) * Db_CellListBytes(numbers, strings);
  for (size_t d = n; d < old; ++d) delta -= Db_RowBytes(t.rows[d]);
  int64_t namesDelta = 0;
  if (def) {
    const size_t names = def->dataNames.size(), newNames = old < n ? names + (n - old) : n;
    namesDelta = Db_TextListBytes(static_cast<int64_t>(newNames)) - Db_TextListBytes(static_cast<int64_t>(names));
    for (size_t d = newNames; d < names; ++d) namesDelta -= Db_TextBytes(def->dataNames[d]);
  }
  if (!Charge(db, delta, namesDelta, [&] { return RowsWhat(db, type); })) return;
  if (old < n) {
    // New rows hold lists of the type's size only: a default row's lone text would stay in every
    // row of a type of numbers.
    Game_DbDataRow fresh;
    fresh.ints.assign(static_cast<size_t>(numbers), 0);
    fresh.strings.assign(static_cast<size_t>(strings), std::string());
    t.rows.resize(n, fresh);
    if (def) def->dataNames.resize(def->dataNames.size() + (n - old));
  } else {
    t.rows.resize(n);
    if (def) def->dataNames.resize(n);
  }
  for (auto& row : t.rows) {
    row.ints.resize(static_cast<size_t>(numbers), 0);
    row.strings.resize(static_cast<size_t>(strings));
  }
  const size_t cells = std::min(t.itemKinds.size(), static_cast<size_t>(numbers + strings));
  for (size_t d = old; d < n; ++d)
    for (size_t i = 0; i < cells; ++i) {
      const int32_t kind = t.itemKinds[i];
      if (kind >= 1000 && kind <= 1999)
        Db_WriteInt(db, type, static_cast<int32_t>(d), static_cast<int32_t>(i),
                    InitialValue(db, type, i));
    }
}

void Db_ResetData(int32_t type, int32_t data) {
  Game_Database& db = Db_ChangeableDb;
  auto reportNegative = [data]() {
    Report(Text_Format(RtSys_Msg(u"DB初期化:初期化しようとしたデータ番号 %d はマイナスです"), {data}),
           Interp_FormatEventLocation(), "");
  };
  if (type >= 0 && !HasType(db, type)) {
    Report(Text_Format(RtSys_Msg(u"DB初期化:初期化しようとしたタイプ番号%dがありません"), {type}),
           Interp_FormatEventLocation(), "");
    if (data < 0) reportNegative();
    return;
  }
  if (type < 0 || data >= Db_GetDataCount(db, type)) {
    if (data < 0) reportNegative();
    return;
  }
  if (data < 0) {
    reportNegative();
    return;
  }
  Game_DbTypeData& t = db.typeData[static_cast<size_t>(type)];
  Game_DbDataRow& row = t.rows[static_cast<size_t>(data)];
  int64_t texts = 0;
  for (const std::string& s : row.strings) texts += Db_TextBytes(s);
  for (auto& v : row.ints) v = 0;
  // The texts' room goes with them.
  for (auto& s : row.strings) std::string().swap(s);
  Charge(db, -texts, 0, [] { return std::string(); });
  const Game_DbTypeDef* def = Definition(db, type);
  const size_t cells = std::min(t.itemKinds.size(), row.ints.size() + row.strings.size());
  for (size_t i = 0; i < cells; ++i) {
    const int32_t kind = t.itemKinds[i];
    if (kind >= 1000 && kind <= 1999 && def && i < def->itemInitialValues.size())
      Db_WriteInt(db, type, data, static_cast<int32_t>(i), def->itemInitialValues[i]);
  }
}

bool Db_InsertData(int32_t type, int32_t data, int32_t count) {
  Game_Database& db = Db_ChangeableDb;
  if (type < 0 || data < 0 || count < 0) return false;
  if (!HasType(db, type)) {
    ReportMissingType(type);
    return false;
  }
  Game_DbTypeData& t = db.typeData[static_cast<size_t>(type)];
  // An insertion point beyond the end grows the type to it first: the limit holds for that
  // count too, so that a point from the game's data never makes millions of rows.
  const int64_t rowsBefore = std::max<int64_t>(static_cast<int64_t>(t.rows.size()), data);
  if (static_cast<int64_t>(count) + rowsBefore > Db_MaxChangeableRows) return false;
  if (static_cast<int64_t>(t.rows.size()) <= data) Db_EnsureDataCount(db, type, data);
  if (static_cast<int64_t>(t.rows.size()) < data) return false;
  int32_t numbers = 0, strings = 0;
  CountCells(t, &numbers, &strings);
  const int64_t rows = static_cast<int64_t>(t.rows.size());
  if (!Charge(db,
              Db_RowListBytes(rows + count) - Db_RowListBytes(rows) + int64_t{count} * Db_CellListBytes(numbers, strings),
              0, [&] { return RowsWhat(db, type); }))
    return false;
  Game_DbDataRow fresh;
  fresh.ints.assign(static_cast<size_t>(numbers), 0);
  fresh.strings.assign(static_cast<size_t>(strings), std::string());
  t.rows.insert(t.rows.begin() + data, static_cast<size_t>(count), fresh);
  for (int32_t d = data; d < data + count; ++d)
    for (size_t i = 0; i < t.itemKinds.size(); ++i) {
      const int32_t kind = t.itemKinds[i];
      if (kind >= 1000 && kind <= 1999)
        Db_WriteInt(db, type, d, static_cast<int32_t>(i), InitialValue(db, type, i));
    }
  return true;
}

void Db_RemoveData(int32_t type, int32_t data, int32_t count) {
  Game_Database& db = Db_ChangeableDb;
  if (!HasType(db, type) || data < 0 || count <= 0) return;
  std::vector<Game_DbDataRow>& rows = db.typeData[static_cast<size_t>(type)].rows;
  const size_t from = static_cast<size_t>(data), to = std::min(rows.size(), from + static_cast<size_t>(count));
  if (from >= to) return;
  int64_t delta = Db_RowListBytes(static_cast<int64_t>(rows.size() - (to - from))) -
                  Db_RowListBytes(static_cast<int64_t>(rows.size()));
  for (size_t d = from; d < to; ++d) delta -= Db_RowBytes(rows[d]);
  rows.erase(rows.begin() + static_cast<std::ptrdiff_t>(from), rows.begin() + static_cast<std::ptrdiff_t>(to));
  Charge(db, delta, 0, [] { return std::string(); });
}

void Db_CopyData(int32_t type, int32_t data, int32_t source) {
  Game_Database& db = Db_ChangeableDb;
  if (!HasType(db, type) || data < 0 || source < 0) return;
  std::vector<Game_DbDataRow>& rows = db.typeData[static_cast<size_t>(type)].rows;
  if (static_cast<size_t>(data) >= rows.size() || static_cast<size_t>(source) >= rows.size()) return;
  const Game_DbDataRow& from = rows[static_cast<size_t>(source)];
  if (!Charge(db, Db_RowBytes(from) - Db_RowBytes(rows[static_cast<size_t>(data)]), 0,
              [&] { return RowsWhat(db, type); }))
    return;
  // A copy of its own moved in: the cells hold blocks of their texts' sizes, as charged.
  rows[static_cast<size_t>(data)] = Game_DbDataRow(from);
}

// ---- Names -------------------------------------------------------------------------------

std::string Db_GetTypeName(const Game_Database& db, int32_t type) {
  const Game_DbTypeDef* def = Definition(db, type);
  return def ? def->typeName : RtSys_Msg(u"×NoData");
}

std::string Db_GetItemName(const Game_Database& db, int32_t type, int32_t item) {
  const Game_DbTypeDef* def = Definition(db, type);
  if (!def || item < 0 || static_cast<size_t>(item) >= def->itemNames.size())
    return RtSys_Msg(u"×NoData");
  return def->itemNames[static_cast<size_t>(item)];
}

namespace {

int32_t SourceOf(const Game_Database& db, int32_t type) {
  return HasType(db, type) ? db.typeData[static_cast<size_t>(type)].dataNameSource : 0;
}

bool HasDataName(const Game_Database& db, int32_t type, int32_t data) {
  const Game_DbTypeDef* def = Definition(db, type);
  return def && data >= 0 && static_cast<size_t>(data) < def->dataNames.size();
}

// Per database, for each type, the nearest type before it whose source is not 2 (-1: none).
struct NamingTypes {
  const Game_Database* db;
  std::vector<int32_t> before;
};
std::vector<NamingTypes>* g_namingTypes = nullptr;  // while a Db_NameWalks lives
int g_nameWalkScopes = 0;

// The type a type of source 2 takes its data names from: the nearest one before it of another
// source; -1 when there is none.
int32_t NamingTypeBefore(const Game_Database& db, int32_t type) {
  if (!g_namingTypes || !HasType(db, type)) {
    int32_t u = type - 1;
    while (u >= 0 && SourceOf(db, u) == 2) --u;
    return u;
  }
  auto known = std::find_if(g_namingTypes->begin(), g_namingTypes->end(),
                            [&](const NamingTypes& n) { return n.db == &db; });
  if (known == g_namingTypes->end()) {
    std::vector<int32_t> before(db.typeData.size(), -1);
    for (size_t t = 1; t < before.size(); ++t)
      before[t] = SourceOf(db, static_cast<int32_t>(t) - 1) != 2 ? static_cast<int32_t>(t) - 1 : before[t - 1];
    g_namingTypes->push_back({&db, std::move(before)});
    known = g_namingTypes->end() - 1;
  }
  return known->before[static_cast<size_t>(type)];
}

}  // namespace

Db_NameWalks::Db_NameWalks() {
  if (g_nameWalkScopes++ == 0) g_namingTypes = new std::vector<NamingTypes>();
}

Db_NameWalks::~Db_NameWalks() {
  if (--g_nameWalkScopes > 0) return;
  delete g_namingTypes;
  g_namingTypes = nullptr;
}

std::string Db_GetDataName(const Game_Database& db, int32_t type, int32_t data, int32_t depth) {
  if (depth > 50) return RtSys_Msg(u"×LoopError");
  if (type < 0 || !HasDataName(db, type, data)) return RtSys_Msg(u"×NoData");
  const Game_DbTypeDef& def = db.typeDefs[static_cast<size_t>(type)];
  const int32_t source = SourceOf(db, type);
  if (source == 0) return def.dataNames[static_cast<size_t>(data)];
  if (source == 1) {
    // Fewer rows than names (rows removed, a save restored): the row has no name to give.
    if (!HasType(db, type)) return RtSys_Msg(u"×NoData");
    const auto& rows = db.typeData[static_cast<size_t>(type)].rows;
    if (static_cast<size_t>(data) >= rows.size()) return RtSys_Msg(u"×NoData");
    const auto& strings = rows[static_cast<size_t>(data)].strings;
    return strings.empty() ? std::string() : strings[0];
  }
  if (source == 2) {
    const int32_t u = NamingTypeBefore(db, type);
    if (u < 0 || !HasDataName(db, u, data)) return RtSys_Msg(u"×NoData");
    return Db_GetDataName(db, u, data, depth + 1);
  }
  const Game_Database* target = nullptr;
  if (source >= 10000 && source <= 19999) target = db.systemDb;
  else if (source >= 20000 && source <= 29999) target = db.userDb;
  else if (source >= 30000 && source <= 39999) target = db.changeableDb;
  if (!target) return std::string();
  const int32_t u = source % 10000;
  if (!HasDataName(*target, u, data) || SourceOf(*target, u) == source)
    return RtSys_Msg(u"×NoData");
  return Db_GetDataName(*target, u, data, depth + 1);
}

// ---- CSV ---------------------------------------------------------------------------------

namespace {

std::vector<int32_t> ItemClasses(const Game_Database& db, int32_t type) {
  std::vector<int32_t> classes;
  if (!HasType(db, type)) return classes;
  for (int32_t kind : db.typeData[static_cast<size_t>(type)].itemKinds) {
    if (classes.size() >= static_cast<size_t>(Db_MaxItems)) break;
    classes.push_back(kind / 1000);
  }
  return classes;
}

std::string GamePath(const std::string& path) {
  return Game_FolderPath.empty() ? path : Game_FolderPath + path;
}

// Leading spaces, an optional sign and digits; anything else ends the number.
int32_t ParseCsvNumber(const std::string& field) {
  size_t i = 0;
  while (i < field.size() && field[i] == ' ') ++i;
  bool negative = false;
  if (i < field.size() && (field[i] == '+' || field[i] == '-')) negative = field[i++] == '-';
  int64_t value = 0;
  for (; i < field.size() && field[i] >= '0' && field[i] <= '9'; ++i) {
    value = value * 10 + (field[i] - '0');
    if (value > INT32_MAX + 1LL) value = INT32_MAX + 1LL;
  }
  if (negative) value = -value;
  if (value > INT32_MAX) value = INT32_MAX;
  return static_cast<int32_t>(value);
}

}  // namespace

namespace {

// Hands each piece of the CSV text of the rows to `add`, in order, while it returns true; the
// cells read with their reports made as `report` says.
template <typename Add>
void CsvPieces(Game_Database& db, int32_t type, int32_t firstData, int32_t count, bool report, Add&& add) {
  const std::vector<int32_t> classes = ItemClasses(db, type);
  const Game_DbTypeDef* def = Definition(db, type);
  if (!add("\xEF\xBB\xBF")) return;
  for (size_t k = 0; k < classes.size(); ++k)
    if (!add("\"") || !add(def && k < def->itemNames.size() ? std::string_view(def->itemNames[k]) : std::string_view()) ||
        !add("\","))
      return;
  if (!add("\r\n")) return;
  // Counted wide: a first row and a count near the int32 limit must not wrap.
  const int64_t end = std::min<int64_t>(static_cast<int64_t>(firstData) + (count > 0 ? count : 0),
                                        static_cast<int64_t>(INT32_MAX) + 1);
  for (int64_t row = firstData; row < end; ++row) {
    const int32_t d = static_cast<int32_t>(row);
    for (size_t k = 0; k < classes.size(); ++k) {
      const int32_t item = static_cast<int32_t>(k);
      if (classes[k] == 1) {
        if (!add(std::to_string(IntCell(db, type, d, item, report))) || !add(",")) return;
      } else if (classes[k] == 2) {
        const std::string* cell = StringCell(db, type, d, item, report);
        if (!add("\"") || !add(cell ? std::string_view(*cell) : std::string_view(kErrorText)) || !add("\",")) return;
      }
    }
    if (!add("\r\n")) return;
  }
}

}  // namespace

Db_CsvBuilt Db_BuildCsvText(Game_Database& db, std::string& output, int32_t type, int32_t firstData,
                            int32_t count, size_t limit, ScriptBudget_Held* held) {
  // Measured first, without a word and without holding anything: a text past the limit is never
  // built, and one within it takes its room, charged before it is made, once.
  size_t size = output.size();
  CsvPieces(db, type, firstData, count, false, [&](std::string_view piece) {
    size += piece.size();
    return size <= limit;
  });
  if (size > limit) return Db_CsvBuilt::PastLimit;
  if (held && !held->Resize(held->Bytes() + static_cast<int64_t>(size - output.size()), nullptr))
    return Db_CsvBuilt::PastBudget;
  output.reserve(size);
  CsvPieces(db, type, firstData, count, true, [&](std::string_view piece) {
    output.append(piece);
    return true;
  });
  return Db_CsvBuilt::Whole;
}

bool Db_WriteCsvFile(Game_Database& db, const std::string& path, int32_t type, int32_t firstData,
                     int32_t count) {
  // Every game-given path that is written goes through the one guard.
  if (!Util_IsSafeWritePath(path.c_str())) return false;
  // The text is built no further than any text may hold, charged to the game's budget while it is
  // held; the file then counts against what a game may write, and its folders are made only once
  // it may be.
  std::string text;
  ScriptBudget_Held held;
  switch (Db_BuildCsvText(db, text, type, firstData, count, Var_MaxStringLength, &held)) {
    case Db_CsvBuilt::PastLimit:
      Report(Text_Format(RtSys_Msg(u"【CSV出力】%s は書き出されません：テキストが長すぎます（上限 %d バイト）。"),
                         {path, static_cast<int64_t>(Var_MaxStringLength)}),
             Interp_FormatEventLocation(), "");
      return false;
    case Db_CsvBuilt::PastBudget: ScriptBudget_Refuse(ScriptBudget_Cause::Budget, path.c_str()); return false;
    case Db_CsvBuilt::Whole: break;
  }
  const std::string full = GamePath(path);
  ScriptBudget_DiskWrite counted(full, static_cast<int64_t>(text.size()));
  if (!counted.TakeOrRefuse(path.c_str())) return false;
  Util_MakeDirectoryPath(path, Game_FolderPath);
  return RtSys_WriteWholeFile(full, text);
}

int32_t Db_ReadCsvFile(Game_Database& db, const std::string& path, int32_t type,
                       int32_t firstData, int32_t maxRows, bool store) {
  // A game's script may name any path; one that leaves the game folder (by its text or by a link
  // of the game's) is a file that is not there. The file is held as a text is: no longer than any
  // text, and counted against the game's budget while it is read.
  const int loaded = Util_IsSafeRelativePath(path.c_str(), 1) ? Data_LoadFileCharged(GamePath(path), Var_MaxStringLength) : 0;
  if (loaded != 1) {
    Data_FreeFile();
    if (loaded == Data_LoadTooLarge)
      Report(Text_Format(RtSys_Msg(u"【CSV読み込み】%s は読み込まれません：ファイルが大きすぎます（上限 %d バイト）。"),
                         {path, static_cast<int64_t>(Var_MaxStringLength)}),
             Interp_FormatEventLocation(), "");
    else if (loaded == Data_LoadPastBudget)
      ScriptBudget_Refuse(ScriptBudget_Cause::Budget, path.c_str());
    else if (loaded != Data_LoadEnded)  // the game is ending: nothing to tell
      Report(RtSys_Msg(u"読み込みエラー"), Text_FormatOne(RtSys_Msg(u"データファイル %s がありません"), path),
             Interp_FormatEventLocation());
    return 0;
  }
  // The bytes leave the reader's buffer with their charge, and are not copied.
  const VuZor::FileHold bytes = std::move(Data_File.hold);
  Data_FreeFile();
  return Db_ParseCsv(db, reinterpret_cast<const char*>(bytes.Data()), static_cast<size_t>(bytes.Size()), type, firstData,
                     maxRows, store);
}

int32_t Db_ParseCsv(Game_Database& db, const char* text, size_t length, int32_t type,
                    int32_t firstData, int32_t maxRows, bool store) {
  if (!text) return 0;
  const size_t end = strnlen(text, length);
  const std::vector<int32_t> classes = ItemClasses(db, type);
  size_t p = 0;
  bool utf8;
  if (end >= 3 && std::memcmp(text, "\xEF\xBB\xBF", 3) == 0) {
    utf8 = true;
    p = 3;
  } else {
    utf8 = Text_IsValidUtf8(std::string(text, end).c_str());
  }
  Data_File.utf8Flag = utf8 ? 1 : 0;

  while (p < end && text[p] != '\n') ++p;
  if (p >= end) return 1;
  ++p;
  if (maxRows <= 0) return 0;

  int state = 0;  // 0 field start, 1 in quotes, 2 unquoted field, 3 after the closing quote
  std::string field;
  int32_t index = 0;
  // Counted wide so that a first row near the int32 limit does not wrap; such rows are never
  // stored.
  int64_t row = firstData;
  int32_t lines = 0;
  auto storeField = [&]() {
    if (store && row <= INT32_MAX && index >= 0 && static_cast<size_t>(index) < classes.size()) {
      const int32_t cls = classes[static_cast<size_t>(index)];
      const int32_t d = static_cast<int32_t>(row);
      if (cls == 1)
        Db_WriteInt(db, type, d, index, ParseCsvNumber(field));
      else if (cls == 2)
        Db_WriteString(db, type, d, index,
                       utf8 ? field : Text_CodePageToUtf8(field.c_str(), Game_LanguageLocaleName()));
    }
    field.clear();
  };
  // The state follows the text alone, so that counting (store off) and storing see the same
  // lines; only what is kept depends on `store`.
  while (p < end) {
    const char c = text[p];
    if (c == '\x01') {
      // An escape unit: k + 1 bytes from the 0x01. A unit that does not fit is cut at the end.
      const int k = p + 1 < end ? static_cast<int8_t>(text[p + 1]) : 0;
      size_t unit = k >= 1 ? static_cast<size_t>(k) + 1 : 1;
      if (unit > end - p) unit = end - p;
      if (state == 0) state = 2;
      if (state == 1 || state == 2) field.append(text + p, unit);
      p += unit;
      continue;
    }
    ++p;
    switch (c) {
      case '\r':
        break;
      case '\n':
        if (state == 1) {
          field += "\r\n";
          break;
        }
        if (state == 2) storeField();
        ++row;
        if (++lines == maxRows) return maxRows;
        index = 0;
        state = 0;
        field.clear();
        break;
      case '"':
        if (state == 0) {
          state = 1;
          field.clear();
        } else if (state == 1) {
          if (p < end && text[p] == '"') {
            field += '"';
            ++p;
          } else {
            storeField();
            state = 3;
          }
        }
        break;
      case ',':
        if (state == 1) {
          field += c;
          break;
        }
        if (state == 0 || state == 2) storeField();
        field.clear();
        state = 0;
        ++index;
        break;
      default:
        if (state == 0) {
          state = 2;
          field.clear();
        }
        if (state == 1 || state == 2) field += c;
        break;
    }
  }
  return static_cast<int32_t>(row - firstData) + ((state == 0 && index == 0) ? 0 : 1);
}
