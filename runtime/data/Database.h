// The three databases of a game: records, the ".dat" and ".project" files, the save block of the
// changeable database, cells with their error reports, names, CSV files, the start-up loads and
// the name index.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "ScriptBudget.h"

struct Game_DbDataRow {
  std::vector<int32_t> ints;
  std::vector<std::string> strings{std::string()};
};

struct Game_DbTypeData {
  std::vector<int32_t> itemKinds{2000};  // 1000 + n: ints[n]; 2000 + n: strings[n]; other: no cell
  std::vector<Game_DbDataRow> rows{Game_DbDataRow()};
  int32_t layoutTag = -2;
  int32_t dataNameSource = 0;
};

struct Game_DbTypeDef {
  std::string typeName;
  std::string memo;
  std::vector<std::string> dataNames{std::string()};
  std::vector<std::string> itemNames{std::string()};
  std::vector<uint8_t> itemSettingBytes = std::vector<uint8_t>(100, 0);
  std::vector<std::string> itemSettingTexts{std::string()};
  std::vector<std::vector<std::string>> itemOptionTexts{std::vector<std::string>()};
  std::vector<std::vector<int32_t>> itemOptionValues{std::vector<int32_t>()};
  std::vector<int32_t> itemInitialValues{0};
};

struct Game_Database {
  int32_t kind = 1;  // 0 user, 1 changeable, 2 system
  Game_Database* systemDb = nullptr;
  Game_Database* userDb = nullptr;
  Game_Database* changeableDb = nullptr;
  std::vector<Game_DbTypeData> typeData;
  std::vector<Game_DbTypeDef> typeDefs;
  // What the type data and the definitions hold in memory, counted as their readers count them
  // (Db_DataBytes, Db_DefsBytes) and taken from the script budget: every change of the records
  // changes them with it.
  ScriptBudget_Held dataCost, defsCost;
  // What reading the ".project" file took: a save's block of the changeable database reads it again.
  int64_t projectBytes = 0;
};

enum {
  Db_KindUser = 0,
  Db_KindChangeable = 1,
  Db_KindSystem = 2,
  Db_MaxItems = 100,
  Db_MaxChangeableRows = 10000,
  Db_SaveSectionByte = 0x6F,
  // Types one database file (or a save's block of the changeable database) may hold: far more than
  // any game's (cell IDs reach 100 types). Rows and cells are bounded by what they cost in memory,
  // taken from the script budget as they are read; a file asking more is refused.
  Db_MaxFileTypes = 10000,
  // Rows of types whose items hold no cell take no bytes, so the bytes that remain cannot bound
  // them: all such rows of one file or save block together stay below this instead.
  Db_MaxCelllessSaveRows = 100000,
};

// The database format in force: 0xC0, 0xC1 or 0xC2.
extern int32_t Db_FormatByte;

// ---- Records ---------------------------------------------------------------------------------

void Db_Construct(Game_Database& db);
void Db_Destroy(Game_Database& db);
void Db_MoveAssign(Game_Database& destination, Game_Database& source);
void Db_ConstructTypeData(Game_DbTypeData& record);
void Db_ConstructTypeDef(Game_DbTypeDef& record);
void Db_ConstructDataRow(Game_DbDataRow& row);
void Db_DestroyTypeData(Game_DbTypeData& record);
void Db_DestroyTypeDef(Game_DbTypeDef& record);
void Db_DestroyDataRow(Game_DbDataRow& row);
void Db_AssignDataRow(Game_DbDataRow& destination, const Game_DbDataRow& source);

// ---- What the records hold ---------------------------------------------------------------------
// Bytes of memory as the readers count them: a list's block, a text's block beyond what a string
// holds in place.

int64_t Db_TextBytes(const std::string& text);
// A list of `count` rows, of `count` texts (data names), and a row of the cells given.
int64_t Db_RowListBytes(int64_t count);
int64_t Db_TextListBytes(int64_t count);
int64_t Db_CellListBytes(int64_t numbers, int64_t strings);
int64_t Db_RowBytes(const Game_DbDataRow& row);
int64_t Db_TypeDataBytes(const Game_DbTypeData& record);
int64_t Db_DataBytes(const Game_Database& db);
int64_t Db_DefBytes(const Game_DbTypeDef& definition);
int64_t Db_DefsBytes(const Game_Database& db);
// What the save block of `db`'s type data takes when it is read back (each row with just the cells
// its type has), with the definitions its ".project" brings; and whether the block keeps within
// what its reader accepts (types, rows of types without cells).
int64_t Db_SaveBlockBytes(const Game_Database& db);
bool Db_SaveBlockFits(const Game_Database& db);

// ---- Files and the save block ------------------------------------------------------------------

// Loads Data_FolderName + base + ".dat" and ".project". 1 when both were read; 0 when the
// damaged file's report returned (it moves the ".dat" file aside and ends the program). A file
// that fails to open is reported and ends the program.
int Db_LoadDatabase(Game_Database& db, const std::string& baseName);
// The same from bytes in memory (tools, fuzzing); the names serve the reports.
int Db_LoadDatabaseBytes(Game_Database& db, const std::string& baseName, const uint8_t* dat,
                         size_t datSize, const uint8_t* project, size_t projectSize);
// One type-data record at the cursor of the data file, or of the save buffer in the save-buffer
// mode. False when the buffer ran out (its overrun flag set); the record is then unchanged.
bool Db_ReadTypeData(Game_DbTypeData& record);
bool Db_ReadDataRow(Game_DbDataRow& row, int32_t numberCount, int32_t stringCount);
// One type-definition record at the data-file cursor; false when the file ran out or a list
// count passes its limit.
bool Db_ReadTypeDef(Game_DbTypeDef& definition);
// One record in the save form into the save buffer (only the cursor moves while measuring).
bool Db_WriteTypeData(Game_DbTypeData& record);
bool Db_WriteDataRow(const Game_DbDataRow& row, int32_t numberCount, int32_t stringCount);
// The changeable database's save block at the save cursor, its ".project" file, reconciled with
// the start-up shape. False when the save buffer ran out, or when the block with its ".project"
// asks more memory than the budget gives (nothing of the block is kept).
bool Db_ReadChangeableDbFromSave(Game_Database& db);
// How many such blocks were refused for asking more memory than the script budget had left (or
// more types than a file may hold): a save refused so is whole, not damaged.
uint64_t Db_SaveBlocksRefusedForSize();
// Widens type t to `count` items of the classes `classes` (1 number, 2 string).
void Db_AppendItems(Game_Database& db, int32_t type, const int32_t* classes, int32_t count,
                    const std::vector<int32_t>& initialValues);

// The two bytes a ".project" file is read with after its ".dat" file: remembered from the last
// load of the changeable database, so that a save restore reads its ".project" alike.
struct Db_LoadFormat {
  bool known = false;
  int32_t formatByte = 0xC1;
  int32_t utf8Flag = 0;
};
const Db_LoadFormat& Db_ChangeableLoadFormat();
// Forgets it (the globals' start and end), so that no later run inherits an earlier game's.
void Db_ForgetChangeableLoadFormat();

// ---- Cells -------------------------------------------------------------------------------------

extern int32_t Db_AccessErrorFlag;

// The database's name in reports, by kind.
std::string Db_KindName(const Game_Database& db);
int32_t Db_GetDataCount(const Game_Database& db, int32_t type);
int32_t Db_GetItemCount(const Game_Database& db, int32_t type);
int32_t* Db_GetIntCellPointer(Game_Database& db, int32_t type, int32_t data, int32_t item);
int32_t Db_ReadInt(Game_Database& db, int32_t type, int32_t data, int32_t item);
std::string Db_ReadString(Game_Database& db, int32_t type, int32_t data, int32_t item,
                          std::string* secondDestination = nullptr);
bool Db_WriteInt(Game_Database& db, int32_t type, int32_t data, int32_t item, int32_t value);
// False when the cell does not exist. A text the budget cannot take is refused with its report and
// the cell keeps its text (true).
bool Db_WriteString(Game_Database& db, int32_t type, int32_t data, int32_t item,
                    const std::string& text);
// Grows or cuts type `type` to `count` rows; growth the budget cannot take is refused with its
// report and nothing changes.
void Db_EnsureDataCount(Game_Database& db, int32_t type, int32_t count);
void Db_ResetData(int32_t type, int32_t data);
bool Db_InsertData(int32_t type, int32_t data, int32_t count);
// Rows of the changeable database removed, and one copied over another (both existing).
void Db_RemoveData(int32_t type, int32_t data, int32_t count);
void Db_CopyData(int32_t type, int32_t data, int32_t source);

// ---- Names -------------------------------------------------------------------------------------

std::string Db_GetTypeName(const Game_Database& db, int32_t type);
std::string Db_GetItemName(const Game_Database& db, int32_t type, int32_t item);
std::string Db_GetDataName(const Game_Database& db, int32_t type, int32_t data, int32_t depth);
// While one lives, a type that shows the data names of the type before it finds the type whose
// names those are in one step, not by walking back over every type between: the name index asks
// for the name of every row. The databases must not change meanwhile.
class Db_NameWalks {
 public:
  Db_NameWalks();
  ~Db_NameWalks();
  Db_NameWalks(const Db_NameWalks&) = delete;
  Db_NameWalks& operator=(const Db_NameWalks&) = delete;
};

// ---- CSV ---------------------------------------------------------------------------------------

// Appends the CSV text of the rows when it keeps `output` within `limit` bytes, its room charged to
// `held` (when given) before it is made; else nothing is built: PastLimit, or PastBudget when the
// charge would pass the game's budget.
enum class Db_CsvBuilt { Whole, PastLimit, PastBudget };
Db_CsvBuilt Db_BuildCsvText(Game_Database& db, std::string& output, int32_t type, int32_t firstData,
                            int32_t count, size_t limit = SIZE_MAX, ScriptBudget_Held* held = nullptr);
// Writes through the game-folder guard, its text at most as long as any text and counted against
// what a game may write (the folders on its way made once it may be); false when refused or the
// file cannot be created.
bool Db_WriteCsvFile(Game_Database& db, const std::string& path, int32_t type, int32_t firstData,
                     int32_t count);
int32_t Db_ReadCsvFile(Game_Database& db, const std::string& path, int32_t type,
                       int32_t firstData, int32_t maxRows, bool store);
// `length` bytes of text (a zero byte ends it earlier).
int32_t Db_ParseCsv(Game_Database& db, const char* text, size_t length, int32_t type,
                    int32_t firstData, int32_t maxRows, bool store);

// ---- Start-up and the name index ---------------------------------------------------------------

extern Game_Database Db_UserDb;
extern Game_Database Db_ChangeableDb;
extern Game_Database Db_SystemDb;
extern std::vector<std::vector<int32_t>> Db_StartupItemClasses;
extern std::vector<std::vector<int32_t>> Db_StartupInitialValues;
extern std::vector<int32_t> Db_StartupRowCounts;
// Index 0 changeable, 1 system, 2 user.
extern std::map<std::string, int32_t> Db_TypeNameIndex[3];
extern std::vector<std::map<std::string, int32_t>> Db_DataNameIndex[3];
extern std::vector<std::map<std::string, int32_t>> Db_ItemNameIndex[3];

void Db_LoadAll(bool skipChangeable);
// Sets each database's three links to the three databases.
void Db_LinkAll();
void Db_BuildNameIndex();
void Db_ShiftDataNameIndex(int32_t databaseIndex, int32_t type, int32_t position, int32_t delta);

// The globals at program start and end (the runtime's globals call these).
void Db_ConstructGlobals();
void Db_DestroyGlobals();
// A text cell of the system database.
std::string Db_ReadSystemString(int32_t type, int32_t data, int32_t item);
