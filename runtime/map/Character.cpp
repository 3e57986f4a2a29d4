/*
 * Builds, copies and empties the character record, answers small questions about it, and carries
 * it to and from the save buffer. Settings come from `BasicData` at the time of the call, with a
 * built-in default where the stored table is too short. Saving and loading share the cursor of
 * `Data_Save`, so the two field lists must keep the same order and widths. Groups that depend on
 * the buffer's format number are read last, and a load that fails midway ends with `overrun` set
 * and the record partly overwritten.
 */
#include "Character.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "BasicData.h"
#include "DataReader.h"
#include "Globals.h"
#include "RuntimeSystem.h"
#include "shell/App.h"
#include "TextUtil.h"
#include "MapInternal.h"

namespace {

// The fallback answers for a table shorter than the index, so a missing setting reads as its
// default and not as memory past the end.
int8_t SettingByte(size_t i, int8_t fallback) {
  return i < BasicData.settingBytes.size() ? BasicData.settingBytes[i] : fallback;
}

int16_t SettingWord(size_t i, int16_t fallback) {
  return i < BasicData.settingWords.size() ? BasicData.settingWords[i] : fallback;
}

// The longest text a 16-bit length with its terminating zero can carry.
constexpr size_t kShortStringMax = 32766;

}  // namespace

int32_t Map_TileSize() {
  const int32_t t = App_TileSize;
  // Sizes other than these four become 32, so the products and spans built on the tile size are
  // never zero.
  return t == 16 || t == 32 || t == 40 || t == 48 ? t : 32;
}
int32_t Map_ChipPatternCount() { return SettingByte(7, 3); }
int32_t Map_MoveDirectionSetting() { return SettingByte(2, 8); }
bool Map_EightDirectionChips() { return SettingByte(1, 8) == 8; }
bool Map_WholeTileSteps() { return SettingByte(8, 0) == 1; }
bool Map_TallCollision() { return SettingByte(9, 0) == 1; }
bool Map_SimpleCycle() { return SettingByte(34, 0) != 0; }
// Words 2i + 1 and 2i + 2 hold the party's and the events' speed for speed i.
int32_t Map_PartySpeed(int32_t index) {
  const int32_t i = std::clamp(index, 0, 6);
  // Index 3 reads word 7 and falls back to 1 << 3 = 8; index 9 is clamped to 6, reads word 13 and
  // falls back to 64.
  return SettingWord(static_cast<size_t>(2 * i + 1), static_cast<int16_t>(1 << i));
}
int32_t Map_EventSpeed(int32_t index) {
  const int32_t i = std::clamp(index, 0, 6);
  return SettingWord(static_cast<size_t>(2 * i + 2), static_cast<int16_t>(1 << i));
}
int32_t Map_DataVersion() { return SettingWord(15, 10000); }
int32_t Map_FrameFactor() { return std::max(1, App_FrameFactor); }

Game_Character::Game_Character() {
  // Columns count from zero, so the middle one is 2 of five or 1 of three. Other counts start at
  // column 1 as well.
  const int16_t p = Map_ChipPatternCount() == 5 ? 2 : 1;
  pattern = p;
  standPattern = p;
  animBasePattern = p;
  eightDirections = Map_EightDirectionChips() ? 1 : 0;
  Character_SetGraphic(*this, std::string());
  Character_ApplyMoveSettings(*this);
}

void Character_Construct(Game_Character& c) { Character_Assign(c, Game_Character()); }
void Character_CopyConstruct(Game_Character& c, const Game_Character& other) { Character_Assign(c, other); }
void Character_Assign(Game_Character& c, const Game_Character& other) {
  if (&c != &other) static_cast<Game_Character&>(c) = other;
}
void Character_Destroy(Game_Character& c) {
  // Swapping with an empty temporary gives the memory back, where `clear` would keep the capacity.
  // Plain fields such as `graphicKind` keep their values, and the emptied `shadow` is still usable
  // because its accessors handle an empty list.
  std::string().swap(c.graphicName);
  for (Game_MoveRoute* r : {&c.route, &c.savedRoute}) {
    // The commands release their own contents first, while the list that holds them still exists.
    for (Game_MoveCommand& m : r->commands) MoveRoute_DestroyCommand(m);
    std::vector<Game_MoveCommand>().swap(r->commands);
  }
  std::vector<int32_t>().swap(c.reservedList);
  std::vector<uint8_t>().swap(c.shadow);
  std::vector<int32_t>().swap(c.stepHistory);
  std::vector<std::string>().swap(c.overlayChips);
  std::vector<int32_t>().swap(c.pixelHistoryX);
  std::vector<int32_t>().swap(c.pixelHistoryY);
}

void Character_ApplyMoveSettings(Game_Character& c) {
  c.tallHitBox = Map_TallCollision() ? 1 : 0;
  // Steps are in half tiles: 2 moves a whole tile, 1 half of one.
  c.stepSize = Map_WholeTileSteps() ? 2 : 1;
  const int32_t n = Map_ChipPatternCount();
  // Counts other than 3 and 5 leave both columns as they were. The column currently shown,
  // `pattern`, is not touched here.
  if (n == 3) c.animBasePattern = c.standPattern = 1;
  if (n == 5) c.animBasePattern = c.standPattern = 2;
}

int16_t Character_GraphicKindOf(const std::string& name) {
  auto has = [&](const char* a, const char* b) {
    return name.find(a) != std::string::npos || name.find(b) != std::string::npos;
  };
  // The tests run in order and a later match wins, so a name holding both "T.png" and "$.png" gets
  // -1. "HouseTX.png" gets 2 and does not match the first test, since its T is followed by X.
  // Other letter cases, such as "t.png", stay 0.
  int16_t kind = 0;
  if (has("T.png", "T.PNG")) kind = 1;
  if (has("TX.png", "TX.PNG")) kind = 2;
  if (has("$.png", "$.PNG")) kind = -1;
  return kind;
}

void Character_SetGraphic(Game_Character& c, std::string name) {
  c.graphicName = std::move(name);
  // The kind is derived from the stored name because `name` has just been moved from. Setting
  // `graphicName` directly would leave the kind stale.
  c.graphicKind = Character_GraphicKindOf(c.graphicName);
}

void Character_SetOverlayChip(Game_Character& c, const std::string& name, int32_t slot) {
  // Slots count from 1 and outside values are clamped. Setting slot 3 of an empty list creates two
  // empty names before it; clearing slot 3 again trims all three, so the list never ends in an
  // empty name.
  const size_t s = static_cast<size_t>(std::clamp(slot, 1, 5));
  if (c.overlayChips.size() < s) c.overlayChips.resize(s);
  c.overlayChips[s - 1] = name;
  c.overlayDirty = 1;
  while (!c.overlayChips.empty() && c.overlayChips.back().empty()) c.overlayChips.pop_back();
}

int32_t Character_GetGraphicTile(const Game_Character& c) { return c.tileGraphic; }
int32_t Character_GraphicKind(const Game_Character& c) { return c.graphicKind; }
int32_t Character_Pattern(const Game_Character& c) { return c.pattern; }
bool Character_RecentlyMoving(const Game_Character& c) {
  return c.betweenCells || c.betweenCellsPrev || c.betweenCellsPrev2;
}
// The movement of the step in progress, `movedX` and `movedY`, is not consulted. A `steps` below 2
// looks at the latest kept step alone.
bool Character_MovedInLastSteps(const Game_Character& c, int32_t steps) {
  // The step's bookkeeping keeps the last two frame steps' pixel movement.
  if (c.movedXPrev != 0 || c.movedYPrev != 0) return true;
  return steps >= 2 && (c.movedXPrev2 != 0 || c.movedYPrev2 != 0);
}
bool Character_HasSprite(const Game_Character& c) { return c.sprite != nullptr; }

// ---- Save record ------------------------------------------------------------------------

bool Character_WriteShortString(const std::string& text) {
  // A text too long for its 16-bit length is cut at a character boundary, so the save stays
  // readable and loses only the tail of an oversized name.
  const std::string cut =
      text.size() > kShortStringMax ? Text_CutAtCharBoundary(text, kShortStringMax) : text;
  Data_Buffer& b = Data_Save;
  // The length counts the closing zero: "abc" is written as 4, three bytes and a zero. The longest
  // text gives 32766 + 1 = 32767, the largest value the field can hold.
  Data_WriteInt16(b, static_cast<int16_t>(cut.size() + 1));
  Data_WriteBytes(b, cut.data(), static_cast<int32_t>(cut.size()));
  Data_WriteUInt8(b, 0);
  return true;
}

namespace {

bool ReadShortString(std::string* out) {
  Data_Buffer& b = Data_Save;
  int16_t n = 0;
  if (!Data_ReadInt16(b, &n)) return false;
  // The length is checked against the bytes left before anything is allocated, so a damaged length
  // cannot ask for memory the record does not back.
  if (n < 0 || n > Data_Remaining(b)) {
    b.overrun = 1;
    return false;
  }
  std::string raw(static_cast<size_t>(n), '\0');
  if (n > 0 && !Data_ReadBytes(b, raw.data(), n)) return false;
  // Cuts at the first zero, which drops the terminator counted in the length. Bytes without a zero
  // are kept whole, as `c_str` supplies an end. Text from a buffer not marked UTF-8 is then
  // converted.
  raw.resize(std::strlen(raw.c_str()));
  *out = b.utf8Flag ? raw : Text_LegacyToUtf8(raw.c_str(), Game_LanguageLocaleName());
  return true;
}

template <typename T>
bool ReadInto(T* field) {
  // The field's own size decides how many bytes are taken, so changing a member's type in the
  // header also changes the layout read here and must be matched in `Character_Save`. The field
  // keeps its value when the read fails.
  if constexpr (sizeof(T) == 1) {
    uint8_t v;
    if (!Data_ReadUInt8(Data_Save, &v)) return false;
    *field = static_cast<T>(v);
  } else if constexpr (sizeof(T) == 2) {
    int16_t v;
    if (!Data_ReadInt16(Data_Save, &v)) return false;
    *field = static_cast<T>(v);
  } else {
    int32_t v;
    if (!Data_ReadInt32(Data_Save, &v)) return false;
    *field = static_cast<T>(v);
  }
  return true;
}

bool ReadIntList(std::vector<int32_t>* list) {
  Data_Buffer& b = Data_Save;
  int32_t m = 0;
  if (!Data_ReadInt32(b, &m)) return false;
  // The product needs 64 bits: a count of 1073741824 times 4 is 4294967296, which does not fit in
  // 32 bits and could slip past the check.
  if (m < 0 || int64_t{m} * 4 > Data_Remaining(b)) {
    b.overrun = 1;
    return false;
  }
  // Filled aside and moved over at the end, so the caller's list survives a failed read.
  std::vector<int32_t> v(static_cast<size_t>(m));
  for (int32_t& x : v)
    if (!Data_ReadInt32(b, &x)) return false;
  *list = std::move(v);
  return true;
}

}  // namespace

// The drawn position and the graphic kind are not written, because loading derives them again. A
// character saved in the middle of a step therefore comes back drawn at its cell plus its pixel
// offset.
bool Character_Save(const Game_Character& c) {
  Data_Buffer& b = Data_Save;
  Data_WriteInt32(b, c.id);
  Data_WriteInt32(b, c.halfX);
  Data_WriteInt32(b, c.halfY);
  Data_WriteInt32(b, c.height);
  Data_WriteUInt8(b, c.erased);
  Data_WriteInt32(b, c.tileGraphic);
  Character_WriteShortString(c.graphicName);
  Data_WriteInt16(b, c.opacity);
  Data_WriteInt16(b, c.blendMode);
  Data_WriteInt16(b, c.direction);
  Data_WriteInt16(b, c.pattern);
  Data_WriteUInt8(b, c.routeForced);
  Data_WriteUInt8(b, c.passThrough);
  MoveRoute_Write(c.route);
  MoveRoute_Write(c.savedRoute);
  Data_WriteInt16(b, c.moveType);
  Data_WriteInt16(b, c.speed);
  Data_WriteInt16(b, c.moveFrequency);
  Data_WriteInt16(b, c.animSpeed);
  Data_WriteInt16(b, c.routeIndex);
  Data_WriteInt16(b, c.savedRouteIndex);
  Data_WriteUInt8(b, c.fixedDirection);
  Data_WriteUInt8(b, c.alwaysOnTop);
  Data_WriteUInt8(b, c.directionSaved);
  Data_WriteInt32(b, static_cast<int32_t>(c.reservedList.size()));
  for (int32_t v : c.reservedList) Data_WriteInt32(b, v);
  Data_WriteUInt8(b, c.walkAnim);
  Data_WriteUInt8(b, c.stepAnim);
  Data_WriteInt32(b, c.blinkColor);
  Data_WriteInt32(b, c.blinkPeriod);
  Data_WriteInt32(b, c.blinkPhase);
  Data_WriteInt32(b, c.blinkMode);
  Data_WriteInt32(b, c.stepSize);
  Data_WriteInt32(b, c.opacityOffsetEnd);
  Data_WriteInt32(b, c.opacityFadeFrames);
  Data_WriteInt32(b, c.opacityFadeLeft);
  // At most five slots exist, so the count always fits.
  Data_WriteInt16(b, static_cast<int16_t>(std::min<size_t>(c.overlayChips.size(), 5)));
  for (size_t i = 0; i < c.overlayChips.size() && i < 5; ++i)
    Character_WriteShortString(c.overlayChips[i]);
  Data_WriteInt32(b, c.cellOverride);
  Data_WriteUInt8(b, c.maskDraw);
  Data_WriteInt32(b, c.pixelOffsetX);
  Data_WriteInt32(b, c.pixelOffsetY);
  Data_WriteInt32(b, c.forcedWalkAnim);
  Data_WriteInt16(b, c.standPattern);
  Data_WriteInt16(b, c.pageDirection);
  return true;
}

namespace {

bool LoadFields(Game_Character& c) {
  Data_Buffer& b = Data_Save;
  const int32_t v = b.formatNumber;
  // Quarter pixels per half tile: a 32-pixel tile gives 64, so `halfX` 5 is drawn at 320, which is
  // 80 pixels.
  const int32_t cell = Map_TileSize() * 2;
  std::string name;
  bool ok = ReadInto(&c.id) && ReadInto(&c.halfX) && ReadInto(&c.halfY);
  if (!ok) return false;
  c.quarterX = static_cast<int32_t>(int64_t{c.halfX} * cell);
  c.quarterY = static_cast<int32_t>(int64_t{c.halfY} * cell);
  ok = ReadInto(&c.height) && ReadInto(&c.erased) && ReadInto(&c.tileGraphic) &&
       ReadShortString(&name);
  if (!ok) return false;
  Character_SetGraphic(c, name);
  ok = ReadInto(&c.opacity) && ReadInto(&c.blendMode) && ReadInto(&c.direction) &&
       ReadInto(&c.pattern) && ReadInto(&c.routeForced) && ReadInto(&c.passThrough) &&
       MoveRoute_Read(c.route, 1) && MoveRoute_Read(c.savedRoute, 1) && ReadInto(&c.moveType) &&
       ReadInto(&c.speed) && ReadInto(&c.moveFrequency) && ReadInto(&c.animSpeed) &&
       ReadInto(&c.routeIndex) && ReadInto(&c.savedRouteIndex) && ReadInto(&c.fixedDirection) &&
       ReadInto(&c.alwaysOnTop) && ReadInto(&c.directionSaved) && ReadIntList(&c.reservedList);
  if (!ok) return false;
  // From here a group is present from its format number on. Format 118 holds the animation and
  // blink fields but no step size, so `stepSize` and what follows keep the values the record had
  // before the load. The groups must stay in ascending order to match the saved sequence.
  if (v >= 112 && !(ReadInto(&c.walkAnim) && ReadInto(&c.stepAnim))) return false;
  if (v >= 115 && !(ReadInto(&c.blinkColor) && ReadInto(&c.blinkPeriod) &&
                    ReadInto(&c.blinkPhase) && ReadInto(&c.blinkMode)))
    return false;
  if (v >= 120 && !ReadInto(&c.stepSize)) return false;
  if (v >= 133 && !(ReadInto(&c.opacityOffsetEnd) && ReadInto(&c.opacityFadeFrames) &&
                    ReadInto(&c.opacityFadeLeft)))
    return false;
  if (v >= 138) {
    int16_t k = 0;
    if (!Data_ReadInt16(b, &k)) return false;
    // Each entry needs at least its length and its zero.
    if (k < 0 || int64_t{k} * 3 > Data_Remaining(b)) {
      b.overrun = 1;
      return false;
    }
    c.overlayChips.clear();
    for (int32_t i = 0; i < k; ++i) {
      if (!ReadShortString(&name)) return false;
      // Entries past the fifth all land in slot 5 through the clamp, but they still have to be
      // read so that the cursor reaches `cellOverride`.
      Character_SetOverlayChip(c, name, i + 1);
    }
    if (!(ReadInto(&c.cellOverride) && ReadInto(&c.maskDraw) && ReadInto(&c.pixelOffsetX) &&
          ReadInto(&c.pixelOffsetY)))
      return false;
    // The offset is in whole pixels and the drawn position in quarters, so 3 pixels add 12.
    c.quarterX = static_cast<int32_t>(c.quarterX + int64_t{c.pixelOffsetX} * 4);
    c.quarterY = static_cast<int32_t>(c.quarterY + int64_t{c.pixelOffsetY} * 4);
  }
  if (v >= 139 && !ReadInto(&c.forcedWalkAnim)) return false;
  if (v >= 140 && !(ReadInto(&c.standPattern) && ReadInto(&c.pageDirection))) return false;
  return true;
}

}  // namespace

bool Character_Load(Game_Character& c) {
  if (LoadFields(c)) return true;
  // Every way a record fails is a save cut short or lying about its sizes.
  Data_Save.overrun = 1;
  return false;
}

// On a loop of length 40 a difference of 35 becomes -5. At exactly half, 20, the given sign stays
// because the comparison is strict. One turn either way is tried, so `d` should lie within one map
// length.
int64_t Map_ShortestDelta(int64_t d, bool loop, int64_t n) {
  if (!loop) return d;
  int64_t best = d;
  for (int64_t c : {d - n, d + n})
    if (std::llabs(c) < std::llabs(best)) best = c;
  return best;
}

// `each` is the number of bytes an entry takes at least. On a refused count `*n` already holds the
// refused value, so use it after true only; `overrun` is not set here for the count.
bool Map_ReadSaveCount(int32_t* n, int64_t each) {
  Data_Buffer& b = Data_Save;
  if (!Data_ReadInt32(b, n)) return false;
  return *n >= 0 && int64_t{*n} * each <= Data_Remaining(b);
}
