// The variables' block of a save file: written in the store's order with each count before its
// items, and read back whole or not at all.
#include <algorithm>
#include <bit>

#include "CommonEvent.h"
#include "DataReader.h"
#include "Globals.h"
#include "Random.h"
#include "interpreter/CommandInterpreter.h"
#include "presentation/TextCodes.h"
#include "TextUtil.h"
#include "Variables.h"

namespace {

constexpr int32_t kMaxSets = Var_MaxSavedSets;
constexpr int32_t kMaxCommonEvents = Var_MaxSavedCommonEvents;
// Applies to formats below 111, whose strings carry a 16-bit length.
constexpr int32_t kOldStringLimit = 6500;

bool WriteSlots(Data_Buffer& b, const std::vector<int32_t>& slots) {
  bool ok = Data_WriteUInt8(b, static_cast<uint8_t>(slots.size() & 0xFF));
  // Only the low 8 bits of the count are kept: write no more slots than it announces.
  const size_t n = slots.size() & 0xFF;
  // Stops at the first failed write. A list of 100 slots takes 1 + 400 bytes.
  for (size_t i = 0; ok && i < n; ++i) ok = Data_WriteInt32(b, slots[i]);
  return ok;
}

// One string of the block by the rule of the save format.
bool ReadText(Data_Buffer& b, std::string* out) {
  int32_t length = 0;
  // The length field is 4 bytes from format 111 on and 2 before, so the format number must be
  // known before any string is read.
  if (b.formatNumber >= 111) {
    if (!Data_ReadInt32(b, &length)) return false;
  } else {
    int16_t shortLength = 0;
    if (!Data_ReadInt16(b, &shortLength)) return false;
    length = shortLength;
    if (length > kOldStringLimit) return false;
  }
  // Tested before the string is sized, so a damaged length cannot cause a huge allocation. A
  // negative 16-bit length keeps its sign in `length` and is caught here as well.
  if (length < 0 || length > Data_Remaining(b)) {
    b.overrun = 1;
    return false;
  }
  std::string bytes(static_cast<size_t>(length), '\0');
  if (length > 0 && !Data_ReadBytes(b, bytes.data(), length)) return false;
  // Cuts at the first zero byte. When there is none, `find` returns the largest size_t and the
  // minimum keeps the full length.
  bytes.resize(std::min(bytes.size(), bytes.find('\0')));
  if (!b.utf8Flag) bytes = Text_LegacyToUtf8(bytes.c_str(), Game_LanguageLocaleName());
  // Runs after the conversion to UTF-8, so the escape upgrade sees the converted text.
  if (b.formatNumber < 125) bytes = Text_UpgradeEscapeUnits(bytes);
  *out = std::move(bytes);
  return true;
}

bool ReadSlots(Data_Buffer& b, std::vector<int32_t>* slots) {
  uint8_t n = 0;
  int32_t value = 0;
  if (!Data_ReadUInt8(b, &n)) return false;
  // Needs four bytes for each announced slot: a count of 10 requires 40 bytes left.
  if (static_cast<int32_t>(n) * 4 > Data_Remaining(b)) {
    b.overrun = 1;
    return false;
  }
  // The list takes the length the file gives, which need not be Var_CommonSelfSlots.
  slots->assign(n, 0);
  for (uint8_t i = 0; i < n; ++i) {
    if (!Data_ReadInt32(b, &value)) return false;
    (*slots)[i] = value;
  }
  return true;
}

// The block into `v`, every count checked against the bytes left before anything is sized.
bool ReadBlock(Data_Buffer& b, Game_Variables& v, int32_t* randomState) {
  int32_t count = 0;
  // The fields must be read in exactly the order Var_Save writes them, the random state first.
  if (!Data_ReadInt32(b, randomState)) return false;
  // The last argument is the least room one item can take: a map has at least its 4-byte event
  // count, an event at least its 1-byte slot count.
  if (!Data_ReadCount(b, &count, 4)) return false;
  v.mapSelf.resize(static_cast<size_t>(count));
  for (auto& map : v.mapSelf) {
    int32_t events = 0;
    if (!Data_ReadCount(b, &events, 1)) return false;
    map.resize(static_cast<size_t>(events));
    for (auto& slots : map)
      if (!ReadSlots(b, &slots)) return false;
  }
  if (!Data_ReadCount(b, &count, 4)) return false;
  // A count that fits in the bytes left can still exceed the set limit, so both tests are needed.
  if (count > kMaxSets) return false;
  v.variableSets.resize(static_cast<size_t>(count));
  for (auto& set : v.variableSets) {
    int32_t n = 0;
    if (!Data_ReadCount(b, &n, 4)) return false;
    set.assign(static_cast<size_t>(n), 0);
    for (int32_t& value : set)
      if (!Data_ReadInt32(b, &value)) return false;
  }
  // The smallest string is its bare length field, 4 or 2 bytes by format.
  if (!Data_ReadCount(b, &count, b.formatNumber >= 111 ? 4 : 2)) return false;
  v.stringVars.resize(static_cast<size_t>(count));
  for (std::string& text : v.stringVars)
    if (!ReadText(b, &text)) return false;

  const size_t commons = CommonEvent_Table.size();
  if (!Data_ReadCount(b, &count, 1) || count > kMaxCommonEvents) return false;
  // Covers both the file's common events and the game's. With 50 in the file and 60 in the table,
  // entries 0 to 49 come from the file and 50 to 59 get fresh zeroed slots.
  v.commonSelfInts.assign(std::max(commons, static_cast<size_t>(count)), std::vector<int32_t>());
  for (size_t i = static_cast<size_t>(count); i < v.commonSelfInts.size(); ++i)
    v.commonSelfInts[i].assign(Var_CommonSelfSlots, 0);
  for (int32_t i = 0; i < count; ++i)
    if (!ReadSlots(b, &v.commonSelfInts[static_cast<size_t>(i)])) return false;

  if (!Data_ReadCount(b, &count, 1) || count > kMaxCommonEvents) return false;
  // The same merge for the texts, with its own count from the file; entries beyond it get five
  // empty strings.
  v.commonSelfStrings.assign(std::max(commons, static_cast<size_t>(count)), std::vector<std::string>());
  for (size_t i = static_cast<size_t>(count); i < v.commonSelfStrings.size(); ++i)
    v.commonSelfStrings[i].resize(Var_CommonSelfStringSlots);
  for (int32_t i = 0; i < count; ++i) {
    uint8_t n = 0;
    if (!Data_ReadUInt8(b, &n)) return false;
    if (static_cast<int32_t>(n) * (b.formatNumber >= 111 ? 4 : 2) > Data_Remaining(b)) {
      b.overrun = 1;
      return false;
    }
    auto& texts = v.commonSelfStrings[static_cast<size_t>(i)];
    // The number of texts follows the file's count byte, as with the integer slots.
    texts.assign(n, std::string());
    for (std::string& text : texts)
      if (!ReadText(b, &text)) return false;
  }
  return true;
}

}  // namespace

bool Var_Save(Game_Variables& v) {
  Data_Buffer& b = Data_Save;
  int32_t state = Util_NextRandomValue(1, 0);  // a state of 0 seeds from the tick count first
  // From here `ok` chains the writes: after the first failure the loops still run but write
  // nothing more.
  bool ok = Data_WriteInt32(b, state);
  ok = ok && Data_WriteInt32(b, static_cast<int32_t>(v.mapSelf.size()));
  for (const auto& map : v.mapSelf) {
    ok = ok && Data_WriteInt32(b, static_cast<int32_t>(map.size()));
    for (const auto& slots : map) ok = ok && WriteSlots(b, slots);
  }
  ok = ok && Data_WriteInt32(b, static_cast<int32_t>(v.variableSets.size()));
  for (const auto& set : v.variableSets) {
    ok = ok && Data_WriteInt32(b, static_cast<int32_t>(set.size()));
    // The values as they lie in memory: the file is little-endian, as the machine is.
    static_assert(std::endian::native == std::endian::little);
    // The size is tested before the cast, because the byte count must fit an int32_t: at most
    // 536870911 values.
    ok = ok && set.size() <= INT32_MAX / 4 && Data_WriteBytes(b, set.data(), static_cast<int32_t>(set.size() * 4));
  }
  ok = ok && Data_WriteInt32(b, static_cast<int32_t>(v.stringVars.size()));
  for (const std::string& text : v.stringVars) ok = ok && Data_WriteString(b, text);
  ok = ok && Data_WriteInt32(b, static_cast<int32_t>(v.commonSelfInts.size()));
  for (const auto& slots : v.commonSelfInts) ok = ok && WriteSlots(b, slots);
  ok = ok && Data_WriteInt32(b, static_cast<int32_t>(v.commonSelfStrings.size()));
  for (const auto& texts : v.commonSelfStrings) {
    ok = ok && Data_WriteUInt8(b, static_cast<uint8_t>(texts.size() & 0xFF));
    // Bounded by the same low 8 bits as the count just written, so the reader finds as many texts
    // as announced.
    for (size_t i = 0; i < (texts.size() & 0xFF); ++i) ok = ok && Data_WriteString(b, texts[i]);
  }
  (void)ok;  // a short buffer shows in its overrun flag
  return true;
}

// The limits must match those in ReadBlock, which accepts counts up to and including them; a store
// beyond them would produce a block that Var_Load refuses.
bool Var_SaveBlockFits(const Game_Variables& v) {
  return v.variableSets.size() <= static_cast<size_t>(kMaxSets) &&
         v.commonSelfInts.size() <= static_cast<size_t>(kMaxCommonEvents) &&
         v.commonSelfStrings.size() <= static_cast<size_t>(kMaxCommonEvents);
}

bool Var_Load(Game_Variables& v, bool applyRandomState) {
  // Read into a fresh store: a damaged block changes nothing.
  Game_Variables loaded;
  int32_t state = 0;
  // On failure only `loaded` has been filled, but the buffer's cursor may already stand inside the
  // block.
  if (!ReadBlock(Data_Save, loaded, &state)) return false;
  // The vectors below get new memory, so pointers handed out by Var_GetIntStorage no longer hold.
  Var_StorageMoved();
  // Only the five containers are taken over; `systemState` and `mapOverride` of `v` keep their
  // values.
  v.mapSelf = std::move(loaded.mapSelf);
  v.variableSets = std::move(loaded.variableSets);
  v.stringVars = std::move(loaded.stringVars);
  v.commonSelfInts = std::move(loaded.commonSelfInts);
  v.commonSelfStrings = std::move(loaded.commonSelfStrings);
  // Counts the texts now in `v`, so it has to follow the moves.
  v.textsHeld.Recount(Var_TextBytes(v));
  // Comes after the block has been accepted, so a damaged one leaves the generator alone.
  if (applyRandomState) Util_NextRandomValue(2, state);
  return true;
}
