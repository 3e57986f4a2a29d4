// The kind "databases" of the data dump: the system, user and changeable databases as their
// ".dat" and ".project" files hold them (no start-up spare rows).
#include <string>
#include <vector>

#include "DataReader.h"
#include "Database.h"
#include "DumpKinds.h"
#include "Globals.h"
#include "Json.h"

namespace dump {

namespace {

// Nests one object per row, with numbers and texts in separate lists. Raw takes the rows because
// List has already made them JSON, and Text would quote them again.
std::string TypeDataJson(const Game_DbTypeData& t) {
  Object o;
  o.Number("layoutTag", t.layoutTag)
      .Number("dataNameSource", t.dataNameSource)
      .Numbers("itemKinds", t.itemKinds)
      .Raw("rows", List(t.rows, [](const Game_DbDataRow& r) {
             Object row;
             row.Numbers("ints", r.ints).Texts("strings", r.strings);
             return row.Str();
           }));
  return o.Str();
}

// The option texts and option values are lists of lists, so TextList and NumberList write each
// inner list.
std::string TypeDefJson(const Game_DbTypeDef& d) {
  Object o;
  o.Text("typeName", d.typeName)
      .Text("memo", d.memo)
      .Texts("dataNames", d.dataNames)
      .Texts("itemNames", d.itemNames)
      .Numbers("itemSettingBytes", d.itemSettingBytes)
      .Texts("itemSettingTexts", d.itemSettingTexts)
      .Raw("itemOptionTexts", List(d.itemOptionTexts, TextList))
      .Raw("itemOptionValues", List(d.itemOptionValues, NumberList))
      .Numbers("itemInitialValues", d.itemInitialValues);
  return o.Str();
}

// Tests by a full load, and frees the file whether or not the load worked, so no probe leaves its
// data behind for the real load.
bool FileReadable(const std::string& path) {
  const bool ok = Data_LoadFile(path) == 1;
  Data_FreeFile();
  return ok;
}

}  // namespace

bool DumpDatabases(std::string& json, std::string& error) {
  // The names below are relative to the game folder, so this guard has to live through all the
  // loads.
  const InGameFolder inGameFolder;
  struct Entry {
    const char* base;
    int32_t kind;
  };
  const Entry entries[] = {{"BasicData/SysDataBase", Db_KindSystem},
                           {"BasicData/DataBase", Db_KindUser},
                           {"BasicData/CDataBase", Db_KindChangeable}};
  std::string list = "[";
  bool ok = true;
  for (const Entry& e : entries) {
    const std::string base = e.base;
    std::string missing;
    // Stops at the first unreadable file: a database lacking both is reported once, by its .dat.
    for (const char* ext : {".dat", ".project"})
      if (missing.empty() && !FileReadable(Data_FolderName + base + ext))
        missing = Data_FolderName + base + ext;
    if (!missing.empty()) {
      ok = false;
      AppendItem(error, error.empty(), "\n", "cannot read " + missing);
      continue;
    }
    Game_Database db;
    Db_Construct(db);
    db.kind = e.kind;
    if (Db_LoadDatabase(db, base) != 1) {
      ok = false;
      AppendItem(error, error.empty(), "\n", "cannot read " + Data_FolderName + base + ".dat");
    }
    Object o;
    o.Text("baseName", base)
        .Number("kind", db.kind)
        .Number("formatByte", Db_FormatByte)
        .Raw("typeData", List(db.typeData, TypeDataJson))
        .Raw("typeDefs", List(db.typeDefs, TypeDefJson));
    // A database skipped above adds nothing, so the comma depends on whether the list holds more
    // than its opening bracket, not on the loop's position.
    AppendItem(list, list.size() <= 1, ",", o.Str());
  }
  Object top;
  top.Text("kind", "databases").Raw("databases", list + "]");
  json = top.Str();
  return ok;
}

}  // namespace dump
