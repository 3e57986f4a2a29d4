// The variable-ID space: one signed 32-bit ID names every number and text of the game.
#include <string_view>

#include "Database.h"
#include "ErrorReport.h"
#include "Random.h"
#include "RuntimeSystem.h"
#include "map/MapDrawing.h"
#include "interpreter/CommandInterpreter.h"
#include "presentation/SystemState.h"
#include "TextUtil.h"
#include "Variables.h"

namespace {

// Finds the storage behind an ID from its numeric range and reads or writes the number or text
// there: database cells from 1,000,000,000 up, and below that map self variables, common-event
// slots, variable sets, string variables, system values and character fields. The overloads taking
// a Game_Variables do the work, and the shorter ones pass Var_Running. Integer access handles
// database IDs first, before the one-shot map override is taken, so those IDs leave it in place.
// Text writes pass a length check, and stored texts also a byte budget, before any container
// grows.
constexpr int32_t kUserBase = 1000000000;
constexpr int32_t kChangeableBase = 1100000000;
constexpr int32_t kSystemBase = 1300000000;
const char kErrorText[] = "<<ERROR>>";

// 32-bit two's-complement result of a wider computation.
int32_t Wrap32(int64_t value) { return static_cast<int32_t>(static_cast<uint32_t>(value)); }

void Report(const std::string& line1, const std::string& line2, const std::string& line3) {
  App_ShowErrorMessage(true, line1, line2, line3);
}

std::string Msg(std::u16string_view japanese) { return RtSys_Msg(japanese); }

// ---- Database cells ------------------------------------------------------------------------

struct Cell {
  // Points at a database owned elsewhere, and stays null as long as kind is -1, so kind must be
  // tested before db is used.
  Game_Database* db = nullptr;
  int32_t kind = -1;  // Db_KindUser, Db_KindChangeable, Db_KindSystem; -1 no database range
  int32_t type = 0;
  int32_t data = 0;
  int32_t item = 0;
};

// The cell an ID of 1,000,000,000 or more names; kind -1 for the ranges without cells.
Cell CellOf(int32_t id, Game_Database* changeableDb) {
  Cell c;
  int32_t base = 0;
  if (id >= kUserBase && id < kUserBase + 100000000) {
    c.db = &Db_UserDb;
    c.kind = Db_KindUser;
    base = kUserBase;
  } else if (id >= kChangeableBase && id < kChangeableBase + 100000000) {
    // A caller may substitute its own changeable database; the user and system databases have no
    // such substitute.
    c.db = changeableDb ? changeableDb : &Db_ChangeableDb;
    c.kind = Db_KindChangeable;
    base = kChangeableBase;
  } else if (id >= kSystemBase && id < kSystemBase + 100000000) {
    c.db = &Db_SystemDb;
    c.kind = Db_KindSystem;
    base = kSystemBase;
  } else {
    // IDs from 1,200,000,000 to 1,299,999,999 and from 1,400,000,000 up end here with kind -1.
    return c;
  }
  // The digits after the base split into type, data and item: 1,102,003,045 gives type 2, data 30,
  // item 45.
  c.type = (id - base) / 1000000;
  c.data = (id % 1000000) / 100;
  c.item = id % 100;
  return c;
}

// Row numbers start at 0, so data 30 needs a count of 31. Existing rows are never cut, because the
// count is only raised.
void EnsureRow(const Cell& c) {
  if (Db_GetDataCount(*c.db, c.type) <= c.data) Db_EnsureDataCount(*c.db, c.type, c.data + 1);
}

// Reads grow only the running game's changeable database.
void PrepareRead(const Cell& c, Game_Database* changeableDb) {
  if (c.kind == Db_KindChangeable && !changeableDb) EnsureRow(c);
}

// A cell that refused a write: it holds a text (`number`) or a number.
void ReportCellRefused(const Cell& c, int32_t id, bool number) {
  static const char16_t* const kTexts[2][3] = {
      // In the order of the database kinds: user, changeable, system.
      {u"ユーザDBの「変数」を格納すべき場所に「文字列」を代入しようとしました",
       u"可変DBの「変数」を格納すべき場所に「文字列」を代入しようとしました",
       u"システムDBの「変数」を格納すべき場所に「文字列」を代入しようとしました"},
      {u"ユーザDBの「変数」を格納すべき場所に「文字列変数」を代入しようとしました",
       u"可変DBの「変数」を格納すべき場所に「文字列変数」を代入しようとしました",
       u"システムDBの「変数」を格納すべき場所に「文字列変数」を代入しようとしました"}};
  // The kind is used as an array index, so a cell of kind -1 must have been turned away before
  // this call.
  Report(Msg(kTexts[number ? 1 : 0][c.kind]), Interp_FormatEventLocation(),
         Text_Format(Msg(u"格納先 %d"), {id}));
}

// ---- Characters ----------------------------------------------------------------------------

// The character a 9,100,000 - 9,189,999 ID names, or null; *event the map event when it is one,
// *follower the follower number (0 the player).
Game_Character* CharacterOf(int32_t id, Game_Event** event, int32_t* follower, bool* beyondParty) {
  *event = nullptr;
  *follower = -1;
  *beyondParty = false;
  // The last digit is the item and the digits before it the character: 9,180,023 is follower 2,
  // item 3, and 9,100,125 is map event 12, item 5. The returned pointer refers to an element of a
  // live container and must not be kept across a change of its size.
  if (id >= 9180000) {
    const int32_t n = (id - 9180000) / 10;
    if (n == 0) {
      *follower = 0;
      return &Player;
    }
    // Flagged apart from a missing map event, because a numeric read answers -1 for a follower
    // beyond the party and 0 for an event that is not there.
    if (static_cast<size_t>(n) > Player.followers.size()) {
      *beyondParty = true;
      return nullptr;
    }
    *follower = n;
    return &Player.followers[static_cast<size_t>(n - 1)];
  }
  const int32_t eventId = (id - 9100000) / 10;
  // The event ID is not a position: it is looked up in the map data, and the index found is
  // checked again against the live event list.
  const int32_t index = MapEvent_FindIndexById(CurrentMap.mapData, eventId);
  if (index < 0 || static_cast<size_t>(index) >= CurrentMap.events.size()) return nullptr;
  *event = &CurrentMap.events[static_cast<size_t>(index)];
  return *event;
}

int32_t ReadCharacterValue(const Game_Character& c, int32_t item) {
  switch (item) {
    // Positions are stored in half tiles, so items 0 and 1 drop the odd half: halfX 7 reads as 3
    // here and as 7 through item 2.
    case 0: return c.halfX / 2;
    case 1: return c.halfY / 2;
    case 2: return c.halfX;
    case 3: return c.halfY;
    case 4: return c.height;
    case 5: return c.shadow.empty() ? 0 : c.shadow[0];
    case 6: return c.direction;
    case 7: return c.pixelOffsetX;
    case 8: return c.pixelOffsetY;
    default: return 0;
  }
}

// Limits the value to 1 to 9, then replaces directions the character cannot face. With four
// directions an odd value turns an event to 2, while for the player and followers 7 and 9 become 8
// and the other odd values 2. With eight directions only 5 changes, to 2.
int16_t DirectionFor(const Game_Character& c, bool isEvent, int32_t value) {
  int32_t v = value < 1 ? 1 : value > 9 ? 9 : value;
  if (!c.eightDirections) {
    if (v % 2 == 1) v = isEvent ? 2 : (v >= 7 ? 8 : 2);
  } else if (v == 5) {
    v = 2;
  }
  return static_cast<int16_t>(v);
}

void WriteCharacterValue(Game_Character& c, Game_Event* event, int32_t follower, int32_t item,
                         int32_t v) {
  switch (item) {
    // Doubling in 64 bits avoids signed overflow: 2,000,000,000 becomes 4,000,000,000 and is then
    // wrapped to -294,967,296.
    case 0: c.halfX = Wrap32(int64_t{v} * 2); break;
    case 1: c.halfY = Wrap32(int64_t{v} * 2); break;
    case 2: c.halfX = v; break;
    case 3: c.halfY = v; break;
    case 4: c.height = v; break;
    case 5:
      // The refresh comes before the store, so it cannot undo the value written below.
      if (event) event->Refresh();
      // A character without a shadow byte has nowhere to keep one.
      if (!c.shadow.empty()) c.shadow[0] = static_cast<uint8_t>(v);
      // The player and the first five followers also have their shadow recorded in SystemState.
      // The character's own byte keeps only the low 8 bits, so 300 is 44 there but 300 in
      // playerShadow. For a map event follower is -1 and neither branch runs.
      if (follower == 0) {
        SystemState.playerShadow = static_cast<int16_t>(v);
      } else if (follower >= 1 && follower <= 5 &&
                 static_cast<size_t>(follower) <= SystemState.followerShadows.size()) {
        SystemState.followerShadows[static_cast<size_t>(follower - 1)] = v;
      }
      break;
    case 6:
      if (event) event->Refresh();
      c.direction = DirectionFor(c, event != nullptr, v);
      break;
    // The offset is changed through a relative move: with an offset of 12, writing 20 moves the
    // character by 8.
    case 7: Character_MoveByPixels(c, Wrap32(int64_t{v} - c.pixelOffsetX), 0); break;
    case 8: Character_MoveByPixels(c, 0, Wrap32(int64_t{v} - c.pixelOffsetY)); break;
    default: break;
  }
}

// ---- Map self variables --------------------------------------------------------------------

// The map the next map-self access names; clears the override.
int32_t TakeMapOverride(Game_Variables& v) {
  // The override serves one access: it is reset to -1 even if the ID being handled turns out not
  // to be a map self variable. Without one, the current map is used, whose ID may itself be
  // negative.
  const int32_t override = v.mapOverride;
  v.mapOverride = -1;
  return override >= 0 ? override : CurrentMap.mapId;
}

// Looks without creating anything: null means that the map, event or slot level has not been made
// yet, which the reader treats as 0. Negative event or slot numbers turn into huge sizes and fail
// the same bounds tests.
const int32_t* MapSelfCell(const Game_Variables& v, int32_t map, int32_t event, int32_t slot) {
  if (map < 0 || static_cast<size_t>(map) >= v.mapSelf.size()) return nullptr;
  const auto& events = v.mapSelf[static_cast<size_t>(map)];
  if (static_cast<size_t>(event) >= events.size()) return nullptr;
  const auto& slots = events[static_cast<size_t>(event)];
  if (static_cast<size_t>(slot) >= slots.size()) return nullptr;
  return &slots[static_cast<size_t>(slot)];
}

void ReportOldCommonSelfRead() {
  Report(Msg(u"読込先IDが1500000～1600000[旧ｺﾓﾝｲﾍﾞﾝﾄｾﾙﾌ変数]です、読み込めません"),
         Interp_FormatEventLocation(), std::string());
}

void ReportBadReadId(int32_t id) {
  Report(Text_Format(Msg(u"「変数」呼び出し時の呼び出しIDが不適切です => ID %d"), {id}),
         Interp_FormatEventLocation(), std::string());
}

void ReportBadWriteId(int32_t id, int32_t value) {
  Report(Text_Format(Msg(u"格納先 %d 代入値 %d  変数処理:エラー、代入できません"), {id, value}),
         Interp_FormatEventLocation(), std::string());
}

// Slots 5 to 9 of each common event hold texts and the others numbers, so 15,000,207 is text slot
// 7 of event 2.
bool IsCommonStringSlot(int32_t id) {
  const int32_t slot = id % 100;
  return slot >= 5 && slot <= 9;
}

// The stored text an ID names: a string variable or a text slot of a common event; null for every
// other ID and for a slot not made yet.
std::string* StoredText(Game_Variables& v, int32_t id) {
  // The text slots 5 to 9 are kept at positions 0 to 4, so 15,000,207 is found in
  // commonSelfStrings[2][2].
  if (id >= 15000000 && id <= 15999999) {
    if (!IsCommonStringSlot(id)) return nullptr;
    const size_t event = static_cast<size_t>((id % 1000000) / 100);
    const size_t slot = static_cast<size_t>(id % 100 - 5);
    if (v.commonSelfStrings.size() <= event || v.commonSelfStrings[event].size() <= slot) return nullptr;
    return &v.commonSelfStrings[event][slot];
  }
  if (id >= 3000000 && id <= 3999999) {
    const size_t n = static_cast<size_t>(id % 1000000);
    return n < v.stringVars.size() ? &v.stringVars[n] : nullptr;
  }
  return nullptr;
}

// What a store's texts are charged: each string variable's place and every text's bytes.
constexpr int64_t kTextPlaceBytes = sizeof(std::string);

// The stored text an ID names, made first, for a text of `size` bytes, its growth charged to the
// store's budget: null for IDs without a stored text, and with *refused set (and reported) when the
// growth would pass the budget, nothing then made.
std::string* TextToStore(Game_Variables& v, int32_t id, size_t size, bool* refused) {
  *refused = false;
  size_t event = 0, slot = 0, places = 0;
  const bool common = id >= 15000000 && id <= 15999999;
  if (common) {
    if (!IsCommonStringSlot(id)) return nullptr;
    event = static_cast<size_t>((id % 1000000) / 100);
    slot = static_cast<size_t>(id % 100 - 5);
  } else if (id >= 3000000 && id <= 3999999) {
    slot = static_cast<size_t>(id % 1000000);
    // Making a string variable also makes each one before it: with 10 present, number 12 needs 3
    // new places.
    places = slot < v.stringVars.size() ? 0 : slot + 1 - v.stringVars.size();
  } else {
    return nullptr;
  }
  const std::string* old = StoredText(v, id);
  // Only the difference is charged: replacing a 30-byte text by one of 50 bytes costs 20, plus the
  // size of a string object for each new place. Places of common-event slots are not charged,
  // which must stay in step with the count in Var_TextBytes.
  const int64_t growth = static_cast<int64_t>(places) * kTextPlaceBytes + static_cast<int64_t>(size) -
                         static_cast<int64_t>(old ? old->size() : 0);
  // The budget is asked before any resize, so a refusal leaves the containers and the old text as
  // they were.
  if (growth > 0 &&
      !v.textsHeld.Resize(v.textsHeld.Bytes() + growth, Text_Format(Msg(u"文字列の格納（格納先 %d）"), {id}).c_str())) {
    *refused = true;
    return nullptr;
  }
  // A shorter text gives bytes back, and the total is held at 0 or above.
  if (growth < 0) v.textsHeld.Resize(std::max<int64_t>(0, v.textsHeld.Bytes() + growth), nullptr);
  if (!common) {
    // Growing the vector can move its strings, which ends the life of pointers taken earlier from
    // StoredText or Var_FindStoredText.
    if (places > 0) v.stringVars.resize(slot + 1);
    return &v.stringVars[slot];
  }
  if (v.commonSelfStrings.size() <= event) v.commonSelfStrings.resize(event + 1);
  std::vector<std::string>& slots = v.commonSelfStrings[event];
  if (slots.size() <= slot) slots.resize(slot + 1);
  return &slots[slot];
}

}  // namespace

// Decides between number and text without reading the value. IDs that no test below singles out,
// plain numbers and negative ones among them, count as numeric.
bool Var_IsNumericId(int32_t id) {
  if (id >= kUserBase) {
    // Passing null means the item kinds come from the running changeable database, even when the
    // value itself will be read from another one.
    const Cell c = CellOf(id, nullptr);
    if (c.kind < 0) return true;
    // A type or item the database does not define counts as text, while a range without cells
    // counts as numeric.
    if (c.type >= static_cast<int32_t>(c.db->typeData.size())) return false;
    const std::vector<int32_t>& kinds = c.db->typeData[static_cast<size_t>(c.type)].itemKinds;
    if (static_cast<size_t>(c.item) >= kinds.size()) return false;
    const int32_t kind = kinds[static_cast<size_t>(c.item)];
    // For a cell the item's kind decides: 1000 to 1999 marks a number.
    return kind >= 1000 && kind <= 1999;
  }
  if (id >= 1600005 && id <= 1600009) return false;
  if (id >= 3000000 && id <= 3999999) return false;
  if (id >= 9100000 && id <= 9199999) return id % 10 != 9;
  if (id >= 9900000 && id <= 9999999) return false;
  if (id >= 15000000 && id <= 15999999) return !IsCommonStringSlot(id);
  return true;
}

// Tests the ranges in rising order, so many tests give only an upper bound and rely on the earlier
// returns. Moving a branch can change which IDs reach it.
int32_t Var_ReadInt(Game_Variables& v, int32_t id, Game_Database* changeableDb) {
  if (id >= kUserBase) {
    const Cell c = CellOf(id, changeableDb);
    if (c.kind < 0) return 0;
    PrepareRead(c, changeableDb);
    return Db_ReadInt(*c.db, c.type, c.data, c.item);
  }
  // Taken for every ID below the database ranges, so reading a plain number also uses up a waiting
  // map override.
  const int32_t map = TakeMapOverride(v);
  if (id >= 1500000 && id <= 1599999) {
    ReportOldCommonSelfRead();
    return 0;
  }
  // Small and negative IDs are literal values: 250 reads as 250 and -3 as -3.
  if (id < 1000000) return id;
  if (id < 1500000) {
    if (map < 0) {
      // No map loaded and no override: such a variable has no storage.
      ReportBadReadId(id);
      return 0;
    }
    // The last digit is the slot and the four before it the event: 1,000,123 is event 12, slot 3.
    // A cell not written yet reads as 0.
    const int32_t* cell = MapSelfCell(v, map, (id % 100000) / 10, id % 10);
    return cell ? *cell : 0;
  }
  // A text slot does not enter this branch and falls through to the final 0, without a report.
  if (id >= 15000000 && id <= 15999999 && !IsCommonStringSlot(id)) {
    const int32_t* cell = nullptr;
    const int32_t event = (id % 1000000) / 100;
    if (static_cast<size_t>(event) < v.commonSelfInts.size()) {
      const std::vector<int32_t>& slots = v.commonSelfInts[static_cast<size_t>(event)];
      if (static_cast<size_t>(id % 100) < slots.size()) cell = &slots[static_cast<size_t>(id % 100)];
    }
    return cell ? *cell : 0;
  }
  // This takes in 1,600,000 to 1,600,099, which FastOp_FromId ties to a common-event index that
  // this function is not given.
  if (id < 2000000) return 0;
  if (id < 3000000) {
    // The sixth digit from the right selects the set: 2,300,045 is entry 45 of set 3.
    const size_t set = static_cast<size_t>((id - 2000000) / 100000);
    const size_t n = static_cast<size_t>(id % 100000);
    if (set < v.variableSets.size() && n < v.variableSets[set].size()) return v.variableSets[set][n];
    return 0;
  }
  if (id < 4000000) {
    // String variables have no numeric value: the read is reported and answers -1, not the 0 used
    // for storage that is absent.
    ReportBadReadId(id);
    return -1;
  }
  if (id < 8000000) return 0;
  if (id < 9000000) {
    const int64_t r = Util_NextRandomValue(0, 0);
    // Gives a random number from 0 up to the excess over 8,000,000, both ends included. The 1
    // added makes 8,000,005 give 0 to 5 and keeps the divisor from being 0 for 8,000,000.
    return static_cast<int32_t>(r % (int64_t{id} - 8000000 + 1));
  }
  if (id < 9100000) return Var_ReadSystemValue(v, id % 1000000);
  if (id < 9190000) {
    Game_Event* event;
    int32_t follower;
    bool beyondParty;
    Game_Character* c = CharacterOf(id, &event, &follower, &beyondParty);
    if (beyondParty) return -1;
    return c ? ReadCharacterValue(*c, id % 10) : 0;
  }
  return 0;
}

// An ID that matches no branch, such as a plain number or a string variable, is ignored without a
// report.
void Var_WriteInt(Game_Variables& v, int32_t id, int32_t value, Game_Database* changeableDb) {
  if (id >= kUserBase) {
    const Cell c = CellOf(id, changeableDb);
    if (c.kind < 0) {
      ReportBadWriteId(id, value);
      return;
    }
    // Unlike a read, a write adds missing rows in whichever database is addressed, including one
    // supplied by the caller.
    EnsureRow(c);
    if (!Db_WriteInt(*c.db, c.type, c.data, c.item, value)) ReportCellRefused(c, id, true);
    return;
  }
  const int32_t map = TakeMapOverride(v);
  if (id >= 1000000 && id <= 1499999) {
    // The upper limit matters because the vector is grown to map + 1 entries below; a read never
    // grows it and needs no such test.
    if (map < 0 || map >= Var_MapIdLimit) {
      ReportBadWriteId(id, value);
      return;
    }
    const size_t event = static_cast<size_t>((id % 100000) / 10);
    const size_t slot = static_cast<size_t>(id % 10);
    // Each level is grown only as far as this access needs, and new slots start at 0. The
    // references below are taken after their container has grown, so they stay valid.
    if (v.mapSelf.size() <= static_cast<size_t>(map)) v.mapSelf.resize(static_cast<size_t>(map) + 1);
    auto& events = v.mapSelf[static_cast<size_t>(map)];
    if (events.size() <= event) events.resize(event + 1);
    auto& slots = events[event];
    if (slots.size() <= slot) slots.resize(slot + 1, 0);
    slots[slot] = value;
    return;
  }
  if (id >= 15000000 && id <= 15999999) {
    if (IsCommonStringSlot(id)) {
      Report(Msg(u"整数をコモンセルフの文字列域に代入しようとしました"), Interp_FormatEventLocation(),
             std::to_string(id));
      return;
    }
    const int32_t event = (id % 1000000) / 100;
    // Common-event integers are never grown here, so a write outside the existing storage is
    // dropped in silence.
    if (static_cast<size_t>(event) < v.commonSelfInts.size()) {
      std::vector<int32_t>& slots = v.commonSelfInts[static_cast<size_t>(event)];
      if (static_cast<size_t>(id % 100) < slots.size()) slots[static_cast<size_t>(id % 100)] = value;
    }
    return;
  }
  if (id >= 2000000 && id <= 2999999) {
    const int32_t set = (id - 2000000) / 100000;
    const int32_t n = id % 100000;
    // Variable sets keep their configured size. A write past the end is reported with the size
    // that would be needed: entry 45 asks for 46.
    if (static_cast<size_t>(set) < v.variableSets.size() &&
        static_cast<size_t>(n) < v.variableSets[static_cast<size_t>(set)].size()) {
      v.variableSets[static_cast<size_t>(set)][static_cast<size_t>(n)] = value;
      return;
    }
    const std::string text =
        set == 0
            ? Text_Format(Msg(u"エラー：以下の変数の保存領域が確保されていません、通常変数のサイズを%d個に増やしてください"),
                          {n + 1})
            : Text_Format(Msg(u"エラー：以下の変数の保存領域が確保されていません、予備変数%dのサイズを%d個に増やしてください"),
                          {set, n + 1});
    Report(Interp_FormatEventLocation(), text, std::to_string(id));
    return;
  }
  if (id >= 9000000 && id <= 9099999) {
    Var_WriteSystemValue(v, id % 1000000, value);
    return;
  }
  if (id >= 9100000 && id <= 9189999) {
    Game_Event* event;
    int32_t follower;
    bool beyondParty;
    Game_Character* c = CharacterOf(id, &event, &follower, &beyondParty);
    // A missing event and a follower beyond the party are both ignored.
    if (!c) return;
    WriteCharacterValue(*c, event, follower, id % 10, value);
    // A move route's write can move another event while the events update.
    if (event) CurrentMap_EventChanged(*event);
  }
}

// Failure is told by the text kErrorText, which AssignText compares against to leave such an
// operand out. A valid text slot that has not been made yet gives an empty string instead. The map
// override is not touched here.
std::string Var_ReadString(Game_Variables& v, int32_t id, Game_Database* changeableDb) {
  if (id >= 1500000 && id <= 1599999) {
    ReportOldCommonSelfRead();
    return kErrorText;
  }
  if (id >= 0 && id <= 999999) return kErrorText;
  if (id >= 15000000 && id <= 15999999 && !IsCommonStringSlot(id)) return kErrorText;
  if ((id >= 15000000 && id <= 15999999) || (id >= 3000000 && id <= 3999999)) {
    const std::string* stored = StoredText(v, id);
    return stored ? *stored : std::string();
  }
  if (id >= 9900000 && id <= 9999999) return Var_ReadSystemString(v, id % 100000);
  if (id >= kUserBase) {
    const Cell c = CellOf(id, changeableDb);
    if (c.kind < 0) return kErrorText;
    PrepareRead(c, changeableDb);
    return Db_ReadString(*c.db, c.type, c.data, c.item);
  }
  if (id >= 9100000 && id <= 9189999 && id % 10 == 9) {
    Game_Event* event;
    int32_t follower;
    bool beyondParty;
    Game_Character* c = CharacterOf(id, &event, &follower, &beyondParty);
    if (c) return c->graphicName;
  }
  return kErrorText;
}

// Returns the stored text without copying it; null means either an ID of another kind or a slot
// not made yet. Any write that grows the text containers can invalidate the pointer.
const std::string* Var_FindStoredText(Game_Variables& v, int32_t id) { return StoredText(v, id); }

// Counts the whole store afresh by the rule TextToStore charges by: three string variables with 10
// bytes of text and one common-event text of 4 bytes make three string objects plus 14 bytes.
int64_t Var_TextBytes(const Game_Variables& v) {
  int64_t bytes = static_cast<int64_t>(v.stringVars.size()) * kTextPlaceBytes;
  for (const std::string& text : v.stringVars) bytes += static_cast<int64_t>(text.size());
  for (const std::vector<std::string>& slots : v.commonSelfStrings)
    for (const std::string& text : slots) bytes += static_cast<int64_t>(text.size());
  return bytes;
}

// More than a test: it also clears the map override and reports a text that is too long. A size
// equal to the limit passes.
bool Var_StringTooLong(Game_Variables& v, int32_t id, size_t size) {
  // Database IDs leave the override as every operation does.
  if (id < kUserBase) v.mapOverride = -1;
  // A text doubled again and again would take all memory: past the bound nothing is stored.
  if (size <= Var_MaxStringLength) return false;
  Report(Text_Format(Msg(u"文字列が長すぎるため格納できませんでした（%d バイト、上限 %d バイト）"),
                     {static_cast<long long>(size), static_cast<long long>(Var_MaxStringLength)}),
         Interp_FormatEventLocation(), Text_Format(Msg(u"格納先 %d"), {id}));
  return true;
}

// The length check comes first for every ID, so an overlong text reaches neither the store, the
// system strings, a character nor a database.
void Var_WriteString(Game_Variables& v, int32_t id, Game_Database* changeableDb, const std::string& value) {
  if (Var_StringTooLong(v, id, value.size())) return;
  if (id >= 1500000 && id <= 1599999) {
    Report(Msg(u"格納先IDが1500000～1600000[旧ｺﾓﾝｲﾍﾞﾝﾄｾﾙﾌ変数指定]です､格納できません"),
           Interp_FormatEventLocation(), std::string());
    return;
  }
  if (id >= 15000000 && id <= 15999999 && !IsCommonStringSlot(id)) {
    Report(Msg(u"文字列をコモンセルフの整数域に代入しようとしました"), Interp_FormatEventLocation(),
           Text_Format(Msg(u"格納先 %d"), {id}));
    return;
  }
  bool refused;
  // Null has two meanings, and refused separates them: the budget said no, which is already
  // reported, or the ID has no stored text and the branches below must try it.
  if (std::string* stored = TextToStore(v, id, value.size(), &refused)) {
    *stored = value;
    return;
  }
  if (refused) return;
  if (id >= 9900000 && id <= 9999999) {
    Var_WriteSystemString(v, id % 100000, value);
    return;
  }
  if (id >= 9100000 && id <= 9189999) {
    // Item 9, the graphic name, is the only text of a character; a text written to one of its
    // numeric items is dropped without a report.
    if (id % 10 != 9) return;
    Game_Event* event;
    int32_t follower;
    bool beyondParty;
    Game_Character* c = CharacterOf(id, &event, &follower, &beyondParty);
    if (!c) return;
    Character_SetGraphic(*c, value);
    Character_GraphicsChanged = 1;
    return;
  }
  // A default Cell has kind -1, so lower IDs left over and database ranges without cells both end
  // in the report below.
  const Cell c = id >= kUserBase ? CellOf(id, changeableDb) : Cell();
  if (c.kind >= 0) {
    EnsureRow(c);
    if (!Db_WriteString(*c.db, c.type, c.data, c.item, value)) ReportCellRefused(c, id, false);
    return;
  }
  Report(Text_Format(
             Msg(u"格納先 %d 代入値「%s」  文字列操作：「文字列」を格納すべき場所に「変数」を代入しようとしました"),
             {id, value}),
         Interp_FormatEventLocation(), std::string());
}

// The overloads without a store act on Var_Running and add nothing else.
int32_t Var_ReadInt(int32_t id, Game_Database* changeableDb) { return Var_ReadInt(Var_Running, id, changeableDb); }
void Var_WriteInt(int32_t id, int32_t value, Game_Database* changeableDb) {
  Var_WriteInt(Var_Running, id, value, changeableDb);
}
std::string Var_ReadString(int32_t id, Game_Database* changeableDb) {
  return Var_ReadString(Var_Running, id, changeableDb);
}
void Var_WriteString(int32_t id, Game_Database* changeableDb, const std::string& value) {
  Var_WriteString(Var_Running, id, changeableDb, value);
}

// Saves a copy for the IDs that keep their text in the store. Other IDs and overlong texts go to
// the copying overload, which holds the remaining branches and the reports.
void Var_WriteString(Game_Variables& v, int32_t id, Game_Database* changeableDb, std::string&& value) {
  const bool stores = value.size() <= Var_MaxStringLength && ((id >= 3000000 && id <= 3999999) ||
                                                              (id >= 15000000 && id <= 15999999 && IsCommonStringSlot(id)));
  if (!stores) {
    Var_WriteString(v, id, changeableDb, static_cast<const std::string&>(value));
    return;
  }
  // The size was already checked, so this cannot return true here; the call is needed because it
  // clears the map override.
  if (Var_StringTooLong(v, id, value.size())) return;
  bool refused;
  // The size is passed before the move empties the value. After a refusal nothing is moved and the
  // old text stays.
  if (std::string* stored = TextToStore(v, id, value.size(), &refused)) *stored = std::move(value);
}
