// The variable operation plus (code 124): one value read out of the running game (a character,
// a map position, the program and its input, a picture) combined into a variable.
#include <algorithm>
#include <cstdlib>

#include "BasicData.h"
#include "CommandHandlers.h"
#include "ErrorReport.h"
#include "RuntimeSystem.h"
#include "SystemInfo.h"
#include "TextUtil.h"
#include "VzSound.h"
#include "interpreter/CommandInterpreter.h"
#include "map/MapDrawing.h"
#include "presentation/Picture.h"
#include "presentation/SoundManager.h"
#include "presentation/SystemState.h"
#include "shell/App.h"
#include "shell/DebugLog.h"
#include "shell/GameInput.h"

namespace {

// Bounds 64-bit sums before they go back to 32 bits; a sum of 2147483647 + 500000 becomes
// 2000000000 instead of wrapping.
constexpr int64_t kSaturation = 2000000000;
// Applied to the final result only when bit 0 of the flags is set.
constexpr int32_t kClamp = 999999;

// An argument the command does not carry reads as 0, so a short command never indexes past its
// list.
inline int32_t Arg(const Game_EventCommand& c, size_t n) { return n < c.args.size() ? c.args[n] : 0; }

// Shown once per run in test play: the first position outside the map.
bool g_outOfMapWarning = true;

int32_t Saturate(int64_t v) { return static_cast<int32_t>(std::clamp<int64_t>(v, -kSaturation, kSaturation)); }

int32_t VersionWord() { return Interp_DataVersionWord(); }

int32_t SettingByte(size_t n) { return n < BasicData.settingBytes.size() ? BasicData.settingBytes[n] : 0; }

// ---- Kind 1: a character -----------------------------------------------------------------------

int32_t CharacterItem(Game_Character* ch, int32_t item) {
  // Without a character the answer is -1 for every item, before any field is touched.
  if (!ch) return -1;
  // Held in 64 bits so that the products and sums below cannot overflow.
  const int64_t w = CurrentMap.width, h = CurrentMap.height, t = App_TileSize;
  // A map event is one of the live map's events; the player and the followers are not.
  Game_Event* event = nullptr;
  // Matched by address, not by id: `event` stays null for a character outside the live list, and
  // the items below use that to tell map events from the rest.
  for (Game_Event& e : CurrentMap.events)
    if (&e == ch) event = &e;
  const int32_t page = event ? Event_ActivePageIndex(*event) : -1;
  const Game_MapEvent* stored = nullptr;
  if (event) {
    // The page lies in the stored map data, found by the live event's id. Both the event index and
    // the page index are range-checked, so a null `activePage` with a non-null `event` means a map
    // event with no usable page.
    const int32_t index = MapEvent_FindIndexById(CurrentMap.mapData, event->id);
    if (index >= 0 && index < static_cast<int32_t>(CurrentMap.mapData.events.size()))
      stored = &CurrentMap.mapData.events[static_cast<size_t>(index)];
  }
  const Game_EventPage* activePage =
      stored && page >= 0 && page < static_cast<int32_t>(stored->pages.size()) ? &stored->pages[static_cast<size_t>(page)]
                                                                              : nullptr;
  switch (item) {
    // Positions wrap by the map's size; without a map they have none.
    case 0: return w <= 0 ? -1 : static_cast<int32_t>((ch->halfX / 2 + w) % w);
    // `halfY` counts half cells. With h = 20, halfY 7 gives (3 + 20) % 20 = 3 and halfY -2 gives
    // (-1 + 20) % 20 = 19.
    case 1: return h <= 0 ? -1 : static_cast<int32_t>((ch->halfY / 2 + h) % h);
    // The same wrap kept in half cells, so the modulus doubles: with w = 20, halfX -1 gives (-1 +
    // 40) % 40 = 39.
    case 2: return w <= 0 ? -1 : static_cast<int32_t>((ch->halfX + 2 * w) % (2 * w));
    case 3: return h <= 0 ? -1 : static_cast<int32_t>((ch->halfY + 2 * h) % (2 * h));
    case 4: return ch->height;
    case 5: return ch->direction;
    case 6: return Character_GetScreenX(*ch, CurrentMap.loopX != 0);
    case 7: return Character_GetScreenY(*ch, CurrentMap.loopY != 0);
    case 8: return ch->shadow.empty() ? -1 : ch->shadow[0];
    case 9: return CurrentMap_GetTerrainTag(ch->halfX, ch->halfY);
    case 10: return ch->id;
    case 11: {
      // The remainders below divide by these products, so a missing map or tile size must leave
      // first.
      if (w <= 0 || h <= 0 || t <= 0) return -1;
      const int64_t sx = Character_GetScreenX(*ch, true) % (w * t);
      const int64_t sy = Character_GetScreenY(*ch, true) % (h * t);
      const int64_t s = App_ScreenScale == 2 ? 2 : 1;
      // Counts as visible up to one tile beyond the left, top and right edges and two below the
      // bottom. With t = 16, width 640 and scale 2 the range for sx is -15 to 335, because the
      // width is halved first.
      return -t < sx && sx < App_ScreenWidth / s + t && -t < sy && sy < App_ScreenHeight / s + 2 * t ? 1 : 0;
    }
    case 12: return event ? page + 1 : 0;
    case 13:
      if (!event) return 0;
      // A map event without a usable page answers -1 from version word 230 on; older data still
      // gets the event's own trigger.
      if (!activePage) return VersionWord() >= 230 ? -1 : event->trigger;
      return event->trigger;
    case 14:
    case 15:
      // The player and followers have no page and end here too.
      if (!activePage || activePage->rangeBytes.size() < 3) return 0;
      return activePage->rangeBytes[item == 14 ? 1 : 2];
    case 16: {
      // Only a map event without a page is cut off; the player and followers carry on to the
      // switch.
      if (event && !activePage) return 0;
      const bool moving = Character_RecentlyMoving(*ch);
      // The graphic kind decides how movement shows. With pattern 2, kind 1 gives 3 while moving
      // and 0 at rest; kind 2 gives 2 at rest and 2 plus setting byte 7 while moving.
      switch (Character_GraphicKind(*ch)) {
        case 0: return Character_Pattern(*ch);
        case 1: return moving ? Character_Pattern(*ch) + 1 : 0;
        case 2: return moving ? Character_Pattern(*ch) + SettingByte(7) : Character_Pattern(*ch);
        default: return 0;
      }
    }
    case 17:
      if (event && !activePage) return 0;
      if (ch->isPlayer) return Character_RecentlyMoving(*ch) || Character_MovedInLastSteps(*ch, 2) ? 1 : 0;
      return Character_UpdateBetweenCells(*ch) || Character_MovedInLastSteps(*ch, 1) ? 1 : 0;
    case 18: case 19: case 20: case 21: case 22: {
      if (!Character_HasSprite(*ch)) return 0;
      // Items 18 to 20 load the overlay chips before asking about the sheet; the pixel offsets of
      // items 21 and 22 do without.
      if (item <= 20) CharSprite_LoadOverlayChips(*ch);
      // A character drawn from a map tile counts as one column by one row.
      const bool tile = Character_GetGraphicTile(*ch) >= 0;
      if (item == 18) return tile ? 1 : CharSprite_Columns(*ch);
      if (item == 19) return tile ? 1 : 4;
      if (item == 20) return CharSprite_CurrentChip(*ch);
      return item == 21 ? ch->pixelOffsetX : ch->pixelOffsetY;
    }
    default: return 0;
  }
}

// ---- Kind 2: a map position --------------------------------------------------------------------

int32_t TagOfTile(int32_t id) {
  const auto& tags = CurrentMap.terrainTags;
  // An id outside the tag table, negative ones included, has tag 0.
  return id >= 0 && static_cast<size_t>(id) < tags.size() ? tags[static_cast<size_t>(id)] : 0;
}

int32_t ConvertTileId(int32_t id) {
  // From version word 230 on ids pass unchanged. Below it, 16 to 31 become -1 and higher ids move
  // down by 16: 40 gives 24, 20 gives -1, 5 stays 5.
  if (VersionWord() >= 230) return id;
  if (id >= 16 && id <= 31) return -1;
  return id >= 32 ? id - 16 : id;
}

int32_t AttributeBits(int32_t id) {
  const auto& attributes = CurrentMap.tileAttributes;
  if (id < 0 || static_cast<size_t>(id) >= attributes.size()) return -1;
  const int32_t a = attributes[static_cast<size_t>(id)];
  // Packs bits 4, 8, 9, 6 and 7 of the attribute into bits 0 to 4, in that order: 0x110 has bits 4
  // and 8 set and gives 1 + 2 = 3.
  return ((a >> 4) & 1) | ((a >> 8) & 1) << 1 | ((a >> 9) & 1) << 2 | ((a >> 6) & 1) << 3 | ((a >> 7) & 1) << 4;
}

void WarnOutOfMap(int32_t x, int32_t y, bool half) {
  if (!App_TestPlay || !g_outOfMapWarning || Debug_PositionWarningOff()) return;
  const auto& layers = CurrentMap.mapData.layers;
  // Half-cell positions run twice as far: a 20 by 15 map accepts X 0 to 39 and Y 0 to 29.
  const int64_t m = half ? 2 : 1;
  // Layers are indexed column first, so the outer size is the width and the inner one the height.
  const int64_t w = layers.empty() ? 0 : static_cast<int64_t>(layers[0].size());
  const int64_t h = layers.empty() || layers[0].empty() ? 0 : static_cast<int64_t>(layers[0][0].size());
  if (x >= 0 && x < m * w && y >= 0 && y < m * h) return;
  // Cleared before the version check, so data below 230 uses up the one warning without showing
  // it.
  g_outOfMapWarning = false;
  if (VersionWord() < 230) return;
  App_ShowErrorMessage(
      true,
      RtSys_Msg(u"【変数操作+】ﾃｽﾄﾌﾟﾚｲ専用ｴﾗｰ：指定した「位置」は画面外です (動作は可、このｴﾗｰは1度だけ表示されます)"),
      Text_Format(RtSys_Msg(u"指定した位置 X %d Y %d  （マップ限界 X %d  Y %d）"), {x, y, m * w, m * h}),
      Interp_FormatEventLocation());
}

int32_t PositionItem(int32_t X, int32_t Y, bool p, int32_t item) {
  WarnOutOfMap(X, Y, p);
  // From here x and y are half cells in either mode, while X and Y stay as the command gave them.
  // The doubling runs in 64 bits because a variable may hold a value whose double overflows.
  const int32_t x = p ? X : static_cast<int32_t>(2 * int64_t{X});
  const int32_t y = p ? Y : static_cast<int32_t>(2 * int64_t{Y});
  auto L = [](int32_t hx, int32_t hy, int32_t layer) { return CurrentMap_GetTileId(hx, hy, layer); };
  auto blocked = [&]() {
    if (p) return CurrentMap_IsCellOpen(X, Y) ? 0 : 1;
    // Whole cells follow setting byte 9: 0 tests one half cell, 1 also needs the half cell above
    // to be passable, and other values count as blocked.
    switch (SettingByte(9)) {
      case 1: return CurrentMap_IsPassable(x, y, 0, 0, 0) && CurrentMap_IsPassable(x, y - 1, 0, 0, 0) ? 0 : 1;
      case 0: return CurrentMap_IsPassable(x, y, 0, 0, 0) ? 0 : 1;
      default: return 1;
    }
  };
  switch (item) {
    case 0:
      if (!p) return CurrentMap_GetTerrainTag(x, y);
      if (VersionWord() > 202) return CurrentMap_GetTerrainTag(X, Y);
      // For half cells in data up to 202 the topmost nonzero tag wins, layer 2 before 1, and layer
      // 0 answers last.
      for (int32_t layer : {2, 1})
        if (int32_t tag = TagOfTile(L(X, Y, layer))) return tag;
      return TagOfTile(L(X, Y, 0));
    case 1:
      for (const Game_Event& e : CurrentMap.events) {
        // Only events whose `eraseFramesLeft` is -1 can be found; the first match in list order is
        // returned.
        if (e.eraseFramesLeft != -1) continue;
        if (p ? e.halfX == X && e.halfY == Y : e.halfX / 2 == X && e.halfY / 2 == Y) return e.id;
      }
      return -1;
    case 2: return blocked();
    case 3:
      if (p) return !CurrentMap_IsEventAt(x, y) || !CurrentMap_IsCellOpen(X, Y) ? 1 : 0;
      if (blocked()) return 1;
      return CurrentMap_IsEventAt(x, y) ? 0 : 1;
    case 4:
      // Looks from the top layer down for a nonzero tile; layer 0 answers even when it is empty.
      for (int32_t layer : {2, 1})
        if (int32_t id = L(x, y, layer)) return ConvertTileId(id);
      return ConvertTileId(L(x, y, 0));
    case 5: case 6: case 7: return ConvertTileId(L(x, y, item - 5));
    case 8: case 9: case 10: {
      const int32_t layer = item - 8;
      if (p) return TagOfTile(L(X, Y, layer));
      // A whole cell takes the larger tag of its two lower half cells: X 3, Y 4 looks at (7, 9)
      // and (6, 9).
      return std::max(TagOfTile(L(x + 1, y + 1, layer)), TagOfTile(L(x, y + 1, layer)));
    }
    case 11: case 12: case 13: case 14: case 15: case 16: {
      for (int32_t layer : {2, 1, 0}) {
        const int32_t slot = L(x, y, layer);
        // The range applies to raw tile ids, so it must be tested before any ConvertTileId.
        if (slot < 1 || slot > 31) continue;
        const int32_t v = MapDraw_GetAutotilePart(item - 11, slot, x, y, layer, p);
        // Only item 16 yields a tile id that needs converting; the other parts go out as they
        // came.
        return item == 16 && v != -1 ? ConvertTileId(v) : v;
      }
      return -1;
    }
    case 17: case 18: case 19: return AttributeBits(L(x, y, item - 17));
    default: return 0;
  }
}

// ---- Kind 3: other values ------------------------------------------------------------------------

int32_t MapEventUnderMouse() {
  const int64_t t = App_TileSize, w = CurrentMap.width, h = CurrentMap.height;
  if (w <= 0 || h <= 0 || t <= 0) return -1;
  // Scroll and event positions are in quarter pixels, the mouse in whole ones. With t = 16 and w =
  // 20, scroll 1200 and mouse 50 give (300 + 50 + 320) % 320 = 30.
  const int64_t mx = (CurrentMap.scrollX / 4 + Game_InputState.mouseX + w * t) % (w * t);
  const int64_t my = (CurrentMap.scrollY / 4 + Game_InputState.mouseY + h * t) % (h * t);
  int32_t found = -1;
  for (const Game_Event& e : CurrentMap.events) {
    const int64_t dx = mx - e.quarterX / 4, dy = my - e.quarterY / 4;
    const bool inX = dx >= 0 && dx < t;
    // Without the half-step flag only the lower half of the tile reacts: with t = 16, dy 8 to 15.
    const bool inY = Event_HasHalfStepFlag(e) ? dy >= 0 && dy < t : dy >= t / 2 && dy < t;
    // When several events overlap, the lowest id wins whatever the list order.
    if (inX && inY && (found == -1 || e.id < found)) found = e.id;
  }
  return found;
}

const Game_CommandInterpreter* DeepestMainRunner() {
  const Game_CommandInterpreter* r = &SystemState.mainRunner;
  // Null tells items 18 and 19 that the main runner has no commands; otherwise the chain of first
  // children is followed to its end.
  if (!r->commands) return nullptr;
  while (!r->children.empty()) r = &r->children.front();
  return r;
}

int32_t PlayingNumber(int32_t channel) {
  return channel == 0 ? SystemState.currentBgmNumber : SystemState.currentBgsNumber;
}

int32_t SoundNumber(int32_t channel) {
  const int32_t n = PlayingNumber(channel);
  // A number outside the channel's current range reads as -1.
  return n >= 0 && n < SystemInfo.soundState[channel] ? n : -1;
}

// The sound handle of the playing number, 0 when none is loaded.
int32_t PlayingHandle(int32_t channel) {
  const auto& table = SoundManager.dbHandles[channel];
  auto it = table.find(PlayingNumber(channel));
  return it == table.end() ? 0 : it->second;
}

int32_t OtherItem(const Game_CommandInterpreter& r, int32_t item) {
  const int32_t handle[2] = {PlayingHandle(0), PlayingHandle(1)};
  const bool playing[2] = {PlayingNumber(0) != -1, PlayingNumber(1) != -1};
  switch (item) {
    case 0: return SystemInfo.transferPending ? SystemInfo.transferRequest[0] : CurrentMap.mapId;
    case 1: return SoundNumber(0);
    case 2: return SoundNumber(1);
    case 3:
      if (!playing[0]) return 0;
      return SoundManager.bgmIsMidi ? GameSound_MidiPlayPosition() : static_cast<int32_t>(VuZor::Sound_QueryPlayTime(handle[0]));
    case 4: return playing[1] ? static_cast<int32_t>(VuZor::Sound_QueryPlayTime(handle[1])) : 0;
    case 5:
      if (!playing[0]) return 0;
      return SoundManager.bgmIsMidi ? GameSound_MidiLength() : static_cast<int32_t>(VuZor::Sound_QueryLength(handle[0]));
    case 6: return playing[1] ? static_cast<int32_t>(VuZor::Sound_QueryLength(handle[1])) : 0;
    case 7:
      // The press is tested before the hold, so a button with both flags set reads 2.
      return Game_InputState.mouseLeftPressed ? 2 : Game_InputState.mouseLeftHeld ? 1 : 0;
    case 8: return Game_InputState.mouseRightPressed ? 2 : Game_InputState.mouseRightHeld ? 1 : 0;
    case 9: return Game_InputState.mouseMiddlePressed ? 2 : Game_InputState.mouseMiddleHeld ? 1 : 0;
    case 10: return Game_InputState.wheel;
    case 11: return Game_InputState.mouseDX;
    case 12: return Game_InputState.mouseDY;
    case 13: return MapEventUnderMouse();
    case 14: return r.mapEventId;
    case 15: return CurrentMap.width;
    case 16: return CurrentMap.height;
    case 17: return r.commonEventId;
    case 18:
    case 19: {
      const Game_CommandInterpreter* deepest = DeepestMainRunner();
      if (!deepest) return -1;
      // The offset keeps common events apart from map events: common event 12 reads 500012, map
      // event 12 reads 12.
      if (item == 18)
        return deepest->commonEventId != -1 ? Saturate(int64_t{deepest->commonEventId} + 500000) : deepest->mapEventId;
      return deepest->commonEventId == -1 && deepest->mapEventId == -1 ? -1 : deepest->line;
    }
    case 20: return Game_InputState.mouseX;
    case 21: return Game_InputState.mouseY;
    case 22: return App_WorkingSetMiB();
    case 23: return App_AvailableMemoryMiB();
    case 24: {
      static const int32_t kCodes[10] = {1, 1, 6, 5, 4, 2, 3, 0, 0, 0};
      // Only the last two decimal digits choose the entry: byte 103 gives 3, and entry 3 is 5.
      // Remainders from 10 up give 0.
      const int32_t language = SettingByte(17) % 100;
      return language >= 0 && language <= 9 ? kCodes[language] : 0;
    }
    case 25: return CurrentMap.mapData.header.tileSetNumber;
    case 26: return static_cast<int32_t>(CurrentMap.events.size());
    default: return 0;
  }
}

int32_t PictureItem(int32_t number, int32_t code) {
  if (Game_Picture* p = PictureList_Find(number)) return Picture_GetProperty(*p, code);
  // For a picture that does not exist, code 9 answers 0 and the other codes -1.
  return code == 9 ? 0 : -1;
}

}  // namespace

void Interp_ResetOutOfMapWarning() { g_outOfMapWarning = true; }

// Works out the target, reads one value by kind, then combines and stores it. Example flags
// 0x52120: kind 2, operation 1, half-cell position, item 5. It returns true on every path, also
// when nothing is stored.
bool Interp_CmdVariablePlus(Game_CommandInterpreter& r) {
  const Game_EventCommand& c = *r.current;
  const int32_t flags = Arg(c, 2);
  int32_t dest = Arg(c, 1);
  int32_t current = Interp_ResolveValue(r, dest);
  // With this bit the value of the named variable is itself the target: 15 becomes ID 2000015,
  // while values from 1000000 up are taken as IDs already. `current` must be read again, because
  // the operation works on the new target's old value.
  if (flags & 0x10) {
    dest = current < 1000000 ? Saturate(int64_t{current} + 2000000) : current;
    current = Interp_ResolveValue(r, dest);
  }
  const int32_t kind = (flags >> 12) & 15;
  if (kind < 1 || kind > 4) return true;
  int32_t v = 0;
  switch (kind) {
    case 1: v = CharacterItem(Interp_FindCharacter(r, Arg(c, 3)), Arg(c, 4)); break;
    case 2: {
      const int32_t x = Interp_ResolveValue(r, Arg(c, 3));
      const int32_t y = Interp_ResolveValue(r, Arg(c, 4));
      v = PositionItem(x, y, (flags & 0x20) != 0, (flags >> 16) & 0xFF);
      break;
    }
    case 3: v = OtherItem(r, Arg(c, 3)); break;
    default: v = PictureItem(Interp_ResolveValue(r, Arg(c, 3)), Arg(c, 4)); break;
  }
  // Set before the operation is checked, so an operation above 8 still raises the flag though it
  // stores nothing.
  Interp_EventRefreshFlag = 1;
  const int32_t op = (flags >> 8) & 15;
  if (op > 8) return true;
  int32_t result = Interp_AssignInt(op, current, v);
  // Limits the combined result, not the value that was read.
  if (flags & 1) result = std::clamp(result, -kClamp, kClamp);
  Interp_StoreValue(r, dest, result);
  return true;
}
