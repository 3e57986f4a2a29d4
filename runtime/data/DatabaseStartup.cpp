// The three database globals, their loads at start-up and title reset, and the name index.
#include "Database.h"

#include "DataReader.h"

// Holds the three databases as global state, loads and tears them down, and keeps a record of the
// changeable one as it was loaded, together with name-to-number maps over all three.
// Db_ConstructGlobals comes first, then Db_LoadAll fills the databases. Loading does not touch the
// maps, so Db_BuildNameIndex has to run afterwards for names to match the loaded rows.
// Db_ShiftDataNameIndex then adjusts the row numbers of one type in place, without a full rebuild.
Game_Database Db_UserDb;
Game_Database Db_ChangeableDb;
Game_Database Db_SystemDb;
// Both outer vectors are indexed by type and the inner ones by item, in step with the changeable
// database's itemKinds.
std::vector<std::vector<int32_t>> Db_StartupItemClasses;
std::vector<std::vector<int32_t>> Db_StartupInitialValues;
std::vector<int32_t> Db_StartupRowCounts;
// The slots of these arrays follow ByIndex: 0 is changeable, 1 is system, 2 is user.
std::map<std::string, int32_t> Db_TypeNameIndex[3];
std::vector<std::map<std::string, int32_t>> Db_DataNameIndex[3];
std::vector<std::map<std::string, int32_t>> Db_ItemNameIndex[3];

namespace {

void Replace(Game_Database& db) {
  Game_Database fresh;
  Db_Construct(fresh);
  Db_MoveAssign(db, fresh);
  Db_Destroy(fresh);
}

// Anything other than 0 or 1 selects the user database, so an index out of range is not reported
// here.
Game_Database& ByIndex(int32_t index) {
  return index == 0 ? Db_ChangeableDb : index == 1 ? Db_SystemDb : Db_UserDb;
}

void ClearIndex() {
  for (int a = 0; a < 3; ++a) {
    Db_TypeNameIndex[a].clear();
    Db_DataNameIndex[a].clear();
    Db_ItemNameIndex[a].clear();
  }
}

}  // namespace

void Db_ConstructGlobals() {
  Db_Construct(Db_SystemDb);
  Db_Construct(Db_UserDb);
  Db_Construct(Db_ChangeableDb);
  Db_StartupItemClasses.clear();
  Db_StartupInitialValues.clear();
  Db_StartupRowCounts.clear();
  ClearIndex();
  Db_ForgetChangeableLoadFormat();
  Db_AccessErrorFlag = 0;
}

void Db_DestroyGlobals() {
  Db_Destroy(Db_SystemDb);
  Db_Destroy(Db_UserDb);
  Db_Destroy(Db_ChangeableDb);
  // Swapping with an empty temporary gives the storage back, whereas clear() would keep the
  // capacity.
  std::vector<std::vector<int32_t>>().swap(Db_StartupItemClasses);
  std::vector<std::vector<int32_t>>().swap(Db_StartupInitialValues);
  std::vector<int32_t>().swap(Db_StartupRowCounts);
  ClearIndex();
  Db_ForgetChangeableLoadFormat();
}

std::string Db_ReadSystemString(int32_t type, int32_t data, int32_t item) {
  return Db_ReadString(Db_SystemDb, type, data, item);
}

void Db_LoadAll(bool skipChangeable) {
  Replace(Db_SystemDb);
  Replace(Db_UserDb);
  // The kinds are set after Replace, which moves a newly constructed database over the old one,
  // and before the load reads any data.
  Db_UserDb.kind = Db_KindUser;
  Db_SystemDb.kind = Db_KindSystem;
  Db_LoadDatabase(Db_SystemDb, "BasicData/SysDataBase");
  Db_LoadDatabase(Db_UserDb, "BasicData/DataBase");
  // Spare rows for the system types that games fill at run time.
  for (int32_t t = 1; t <= 3; ++t)
    Db_EnsureDataCount(Db_SystemDb, t, Db_GetDataCount(Db_SystemDb, t) + 10);
  // On this path the changeable database and its start-up record both keep their earlier contents.
  if (skipChangeable) return;

  Replace(Db_ChangeableDb);
  Db_ChangeableDb.kind = Db_KindChangeable;
  Db_LoadDatabase(Db_ChangeableDb, "BasicData/CDataBase");

  Db_StartupItemClasses.clear();
  Db_StartupInitialValues.clear();
  Db_StartupRowCounts.clear();
  const size_t types = Db_ChangeableDb.typeData.size();
  Db_StartupItemClasses.resize(types);
  Db_StartupInitialValues.resize(types);
  for (size_t t = 0; t < types; ++t) {
    const Game_DbTypeData& data = Db_ChangeableDb.typeData[t];
    Db_StartupRowCounts.push_back(static_cast<int32_t>(data.rows.size()));
    // There may be fewer definitions than data types; a type without one gets 0 for every initial
    // value.
    const Game_DbTypeDef* def =
        t < Db_ChangeableDb.typeDefs.size() ? &Db_ChangeableDb.typeDefs[t] : nullptr;
    for (size_t k = 0; k < data.itemKinds.size(); ++k) {
      // Integer division drops the last three digits, so a kind of 2005 is recorded as 2.
      Db_StartupItemClasses[t].push_back(data.itemKinds[k] / 1000);
      Db_StartupInitialValues[t].push_back(
          def && k < def->itemInitialValues.size() ? def->itemInitialValues[k] : 0);
    }
  }
}

void Db_LinkAll() {
  for (Game_Database* db : {&Db_SystemDb, &Db_UserDb, &Db_ChangeableDb}) {
    db->systemDb = &Db_SystemDb;
    db->userDb = &Db_UserDb;
    db->changeableDb = &Db_ChangeableDb;
  }
}

void Db_BuildNameIndex() {
  Db_LinkAll();
  const Db_NameWalks walks;
  for (int32_t a = 0; a < 3; ++a) {
    const Game_Database& db = ByIndex(a);
    const int32_t types = static_cast<int32_t>(db.typeData.size());
    Db_TypeNameIndex[a].clear();
    Db_DataNameIndex[a].clear();
    Db_ItemNameIndex[a].clear();
    // One map per type, even for types without rows or items, so a type number can index the outer
    // vector directly.
    Db_DataNameIndex[a].resize(static_cast<size_t>(types));
    Db_ItemNameIndex[a].resize(static_cast<size_t>(types));
    // Walking down lets the lowest number of a repeated name stay in the index.
    for (int32_t t = types - 1; t >= 0; --t) {
      Db_TypeNameIndex[a][Db_GetTypeName(db, t)] = t;
      const Game_DbTypeData& data = db.typeData[static_cast<size_t>(t)];
      auto& dataMap = Db_DataNameIndex[a][static_cast<size_t>(t)];
      for (int32_t d = static_cast<int32_t>(data.rows.size()) - 1; d >= 0; --d)
        dataMap[Db_GetDataName(db, t, d, 0)] = d;
      auto& itemMap = Db_ItemNameIndex[a][static_cast<size_t>(t)];
      for (int32_t i = static_cast<int32_t>(data.itemKinds.size()) - 1; i >= 0; --i)
        itemMap[Db_GetItemName(db, t, i)] = i;
    }
  }
}

// A positive delta opens a gap at position and a negative one removes that many rows from there.
// With position 3 and delta -2, rows 3 and 4 become -1, row 5 becomes 3 and row 2 stays. With
// delta 2, row 3 becomes 5.
void Db_ShiftDataNameIndex(int32_t databaseIndex, int32_t type, int32_t position, int32_t delta) {
  if (databaseIndex < 0 || databaseIndex > 2 || delta == 0) return;
  auto& maps = Db_DataNameIndex[databaseIndex];
  // Before the index is built the outer vector is empty, so the call returns here without effect.
  if (type < 0 || static_cast<size_t>(type) >= maps.size()) return;
  // Widening before the negation keeps the lowest int32_t value from overflowing, and makes the
  // sum with position below 64-bit too.
  const int64_t removed = delta < 0 ? -static_cast<int64_t>(delta) : 0;
  for (auto& entry : maps[static_cast<size_t>(type)]) {
    int32_t& v = entry.second;
    if (delta > 0) {
      if (v >= position) v += delta;
    } else if (v >= position + removed) {
      v += delta;
    } else if (v >= position) {
      // The name stays in the map with -1 as its number. Later shifts at a position of 0 or more
      // leave that mark alone.
      v = -1;
    }
  }
}
