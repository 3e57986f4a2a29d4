/*
 * Builds, resets and frees the stores of game variables, and turns a variable ID into the address
 * of its integer. Constructing empties a store and then resets it, which sizes it from the
 * common-event table and the system database, so both must be loaded first for full sizes. Callers
 * may keep the addresses, so the functions that rebuild or free a store also advance the shared
 * epoch, which tells them to look the addresses up again.
 */
#include "Variables.h"

#include <algorithm>

#include "CommonEvent.h"
#include "Database.h"
#include "interpreter/CommandInterpreter.h"
#include "presentation/SystemState.h"

Game_Variables Var_Running;
uint32_t Var_StorageEpoch = 1;

void Var_StorageMoved() {
  // Skips 0 on wrap: after 4294967295 comes 1.
  if (++Var_StorageEpoch == 0) Var_StorageEpoch = 1;
}

namespace {

// Set s takes its size from type 14 + s, so set 3 uses type 17.
constexpr int32_t kFirstSetType = 14;  // system-database type of variable set 0

}  // namespace

void Var_Construct(Game_Variables& v) {
  v.mapSelf.clear();
  v.variableSets.clear();
  v.stringVars.clear();
  v.commonSelfInts.clear();
  v.commonSelfStrings.clear();
  v.systemState = &SystemState;
  Var_Reset(v);
}

void Var_Reset(Game_Variables& v) {
  Var_StorageMoved();
  v.mapOverride = -1;
  v.mapSelf.clear();
  v.variableSets.clear();
  // The room goes with the texts: the budget no longer counts it.
  std::vector<std::string>().swap(v.stringVars);
  v.textsHeld.Release();
  v.commonSelfInts.clear();
  v.commonSelfStrings.clear();
  const size_t commons = CommonEvent_Table.size();
  v.commonSelfInts.resize(commons);
  for (std::vector<int32_t>& slots : v.commonSelfInts) slots.resize(Var_CommonSelfSlots, 0);
  v.commonSelfStrings.resize(commons);
  for (std::vector<std::string>& slots : v.commonSelfStrings)
    slots.resize(Var_CommonSelfStringSlots);
  v.variableSets.resize(Var_SetCount);
  // With fewer than 16 types the ten sets still exist but stay empty.
  if (Db_SystemDb.typeData.size() >= 16) {
    for (int32_t s = 0; s < Var_SetCount; ++s) {
      // A type the database does not have gives an empty set.
      const int32_t rows = Db_GetDataCount(Db_SystemDb, kFirstSetType + s);
      v.variableSets[static_cast<size_t>(s)].resize(static_cast<size_t>(std::max(rows, 0)), 0);
    }
  }
}

void Var_Destroy(Game_Variables& v) {
  // Swapping with an empty vector gives the memory back, which `clear` need not do.
  Var_StorageMoved();
  std::vector<std::vector<std::string>>().swap(v.commonSelfStrings);
  std::vector<std::vector<int32_t>>().swap(v.commonSelfInts);
  std::vector<std::string>().swap(v.stringVars);
  v.textsHeld.Release();
  std::vector<std::vector<int32_t>>().swap(v.variableSets);
  std::vector<std::vector<std::vector<int32_t>>>().swap(v.mapSelf);
  v.mapOverride = -1;
}

void Var_Construct() { Var_Construct(Var_Running); }
void Var_Destroy() { Var_Destroy(Var_Running); }

namespace {

int32_t* CommonSlot(Game_Variables& v, int32_t event, int32_t slot) {
  if (event < 0 || static_cast<size_t>(event) >= v.commonSelfInts.size()) return nullptr;
  std::vector<int32_t>& slots = v.commonSelfInts[static_cast<size_t>(event)];
  if (slot < 0 || static_cast<size_t>(slot) >= slots.size()) return nullptr;
  return &slots[static_cast<size_t>(slot)];
}

}  // namespace

int32_t* Var_GetIntStorage(Game_Variables& v, int32_t id, int32_t commonIndex) {
  if (id > 16000000) {
    Game_Database* db = nullptr;
    int32_t base = 0;
    if (id >= 1000000000 && id <= 1099999999) {
      db = &Db_UserDb;
      base = 1000000000;
    } else if (id >= 1100000000 && id <= 1199999999) {
      db = &Db_ChangeableDb;
      base = 1100000000;
    } else if (id >= 1300000000 && id <= 1399999999) {
      db = &Db_SystemDb;
      base = 1300000000;
    }
    if (!db) return nullptr;
    // The ID holds three numbers after its base: 1103002507 gives 3, 25 and 7 in the changeable
    // database.
    return Db_GetIntCellPointer(*db, (id - base) / 1000000, (id % 1000000) / 100, id % 100);
  }
  if (id >= 2000000 && id <= 2999999) {
    // ID 2300045 is set 3, entry 45; an entry beyond the set's size has no address.
    const size_t set = static_cast<size_t>((id - 2000000) / 100000);
    const size_t n = static_cast<size_t>(id % 100000);
    if (set >= v.variableSets.size() || n >= v.variableSets[set].size()) return nullptr;
    return &v.variableSets[set][n];
  }
  // Database cells and variable sets were answered above without a common event; the self slots
  // below need one.
  if (commonIndex < 0) return nullptr;
  if (id >= 1600005 && id <= 1600009) return nullptr;
  // The running event's own slots always come from the running game's store.
  if (id >= 1600000 && id <= 1600099) return CommonSlot(Var_Running, commonIndex, id % 100);
  if (id >= 15000000 && id <= 15999999) {
    const int32_t slot = id % 100;
    // Slots 5 to 9 hold texts, so they have no integer address.
    if (slot >= 5 && slot <= 9) return nullptr;
    // ID 15012342 names common event 123, slot 42, in the given store.
    return CommonSlot(v, (id % 1000000) / 100, slot);
  }
  return nullptr;
}

int32_t* Var_GetIntStorage(int32_t id, int32_t commonIndex) {
  return Var_GetIntStorage(Var_Running, id, commonIndex);
}
