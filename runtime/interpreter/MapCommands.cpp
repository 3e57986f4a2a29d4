// Commands on the map's tiles and the party: set tiles (code 242) with the autotile repair around
// the filled rectangle, and the party command (code 270) over the player and its five followers.
#include <algorithm>

#include "BasicData.h"
#include "CommandHandlers.h"
#include "ErrorReport.h"
#include "RuntimeSystem.h"
#include "TextUtil.h"
#include "map/MapDrawing.h"
#include "presentation/SystemState.h"

namespace {

inline int32_t Arg(const Game_EventCommand& c, size_t n) { return n < c.args.size() ? c.args[n] : 0; }

// A cell at or above this size holds an autotile: the kind times 100000 plus four join digits.
// Smaller values are plain chips.
constexpr int32_t kBlock = 100000;

// Columns come first, then rows. There is no bounds check here, so callers ask Holds beforehand.
int32_t& Cell(Game_MapLayer& layer, int64_t x, int64_t y) {
  return layer[static_cast<size_t>(x)][static_cast<size_t>(y)];
}

// A cell of the layer as the map header sizes it; the layer may hold fewer (a damaged save).
bool Holds(const Game_MapLayer& layer, int64_t x, int64_t y) {
  return x >= 0 && y >= 0 && static_cast<size_t>(x) < layer.size() && static_cast<size_t>(y) < layer[static_cast<size_t>(x)].size();
}

}  // namespace

// Builds one decimal digit per quarter: 0 joins nothing, 1 vertical only, 2 horizontal only, 3
// both without the diagonal, 4 all three. If only the cell above joins, the result is 1100; if all
// neighbours join, it is 4444. The middle entry, joins[4], is not read.
int32_t Tile_MakeAutotileCode(const bool joins[9]) {
  // The quarters: top-left, top-right, bottom-left, bottom-right; each with its vertical,
  // horizontal and diagonal neighbour among the nine (row by row from the top left).
  static const int kSides[4][3] = {{1, 3, 0}, {1, 5, 2}, {7, 3, 6}, {7, 5, 8}};
  int32_t code = 0;
  for (const auto& q : kSides) {
    const bool v = joins[q[0]], h = joins[q[1]], d = joins[q[2]];
    const int32_t digit = v && h ? (d ? 4 : 3) : v ? 1 : h ? 2 : 0;
    code = code * 10 + digit;
  }
  return code;
}

bool Interp_CmdSetTiles(Game_CommandInterpreter& r) {
  const Game_EventCommand& c = *r.current;
  const int32_t layerNumber = Interp_ResolveValue(r, Arg(c, 1));
  const int64_t x0 = Interp_ResolveValue(r, Arg(c, 2)), y0 = Interp_ResolveValue(r, Arg(c, 3));
  const int64_t w = Interp_ResolveValue(r, Arg(c, 4)), h = Interp_ResolveValue(r, Arg(c, 5));
  int64_t chip = Interp_ResolveValue(r, Arg(c, 6));
  // A number written directly goes through the tileset conversion. One resolved from a reference
  // is instead moved up by 16 under the older numbering, so 15 stays 15 but 16 becomes 32.
  if (Arg(c, 6) < 1000000) chip = Tileset_ConvertChipNumber(Arg(c, 6));
  else if ((Interp_DataVersionWord() < 230 || BasicData.utf8Flag != 1) && chip >= 16) chip += 16;
  Game_CurrentMap& m = CurrentMap;
  const int64_t mw = m.width, mh = m.height;
  // A bad layer, chip or start cell cancels the whole command before anything is written. Only the
  // far edges are clipped to the map; a negative start is not.
  if (layerNumber < 1 || layerNumber > 3 || chip < 0 || chip >= static_cast<int64_t>(m.tileAttributes.size()) ||
      x0 < 0 || y0 < 0 || x0 >= mw || y0 >= mh || static_cast<size_t>(layerNumber - 1) >= m.mapData.layers.size())
    return true;
  Game_MapLayer& layer = m.mapData.layers[static_cast<size_t>(layerNumber - 1)];
  const int64_t x1 = std::min(x0 + w, mw), y1 = std::min(y0 + h, mh);  // exclusive
  // Chips below 32 are stored as fully joined autotiles, the rest as plain numbers from 0. Chip 16
  // becomes 1704444 and chip 40 becomes 8.
  const int32_t value = chip < 32 ? static_cast<int32_t>((chip + 1) * kBlock + 4444) : static_cast<int32_t>(chip - 32);
  for (int64_t x = x0; x < x1; ++x)
    for (int64_t y = y0; y < y1; ++y)
      if (Holds(layer, x, y)) Cell(layer, x, y) = value;
  // The cells on the rectangle's edge and the ring around it join their neighbours again.
  for (int64_t x = std::max<int64_t>(0, x0 - 1); x < std::min(mw, x1 + 1); ++x)
    for (int64_t y = std::max<int64_t>(0, y0 - 1); y < std::min(mh, y1 + 1); ++y) {
      // Inner cells have only neighbours of the same fill, so their 4444 is already right. For x0
      // = 5 and width 4, columns 6 and 7 are inner, while the pass visits 4 to 9. The fill must be
      // finished first, because the joins read the neighbours' kinds.
      if (x > x0 && x < x1 - 1 && y > y0 && y < y1 - 1) continue;
      if (!Holds(layer, x, y)) continue;
      const int32_t kind = Cell(layer, x, y) / kBlock;
      // Plain chips and the first autotile kind have no joins to repair.
      if (kind < 2) continue;
      bool joins[9];
      for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx) {
          const int64_t nx = x + dx, ny = y + dy;
          const bool outside = nx < 0 || ny < 0 || nx >= mw || ny >= mh;
          // Cells beyond the map edge count as joined, so an autotile runs on past the border. The
          // repair changes only the digits, never the kind, so the visiting order does not matter.
          joins[(dy + 1) * 3 + dx + 1] = outside || (Holds(layer, nx, ny) && Cell(layer, nx, ny) / kBlock == kind);
        }
      Cell(layer, x, y) = kind * kBlock + Tile_MakeAutotileCode(joins);
    }
  if (MapDraw_ImageTileMode()) MapDraw_NextColumnState.stale = 1;
  return true;
}

namespace {

// Member n (1 the player, 2 - 6 the followers).
Game_Character& Member(int32_t n) {
  return n == 1 ? static_cast<Game_Character&>(Player) : Player.followers[static_cast<size_t>(n - 2)];
}

// Bit 8 of argument 1 selects the source: the command's own string, or the string that argument 3
// refers to. If that lookup gives the error marker, argument 3 is resolved to a number first and
// that number is used as the reference.
std::string FetchName(Game_CommandInterpreter& r, const Game_EventCommand& c) {
  std::string name;
  if (!(Arg(c, 1) & 0x100)) {
    name = c.strings.empty() ? std::string() : c.strings[0];
  } else {
    name = Interp_ResolveString(r, Arg(c, 3));
    if (name == "<<ERROR>>") name = Interp_ResolveString(r, Interp_ResolveValue(r, Arg(c, 3)));
  }
  return Interp_OneBackslash(name);
}

}  // namespace

// Resizes the followers and refreshes their shadows on every call, even when the operation is then
// rejected, and afterwards changes graphics or party flags.
bool Interp_CmdParty(Game_CommandInterpreter& r) {
  const Game_EventCommand& c = *r.current;
  Game_Player& p = Player;
  if (p.followers.size() < 5) p.followers.resize(5);  // a save may have held fewer
  for (Game_Character& f : p.followers) {
    f.SetShadowNumber(static_cast<uint8_t>(SystemState.playerShadow & 0xFF));
    f.loadedShadow = -1;
  }
  // The low four bits are the operation and the next four the action, which only operation 4 uses.
  // For example, 0x24 is operation 4 with action 2, gathering the followers.
  const int32_t operation = Arg(c, 1) & 15, action = (Arg(c, 1) >> 4) & 15;
  int32_t n = 0;
  // Only operations 0 to 2 address a single member, so only they check the position.
  if (operation <= 2) {
    n = Interp_ResolveValue(r, Arg(c, 2));
    if (n < 1 || n > 6) {
      const bool low = n < 1;
      App_ShowErrorMessage(true,
                           RtSys_Msg(low ? u"キャラ操作エラー：「0」人目以下の値が指定されました"
                                         : u"キャラ操作エラー：「7」人目以上の値が指定されました"),
                           RtSys_Msg(low ? u"この指定は「1」人目以上でなければなりません"
                                         : u"この指定は「6」人目以下でなければなりません"),
                           Interp_FormatEventLocation());
      return true;
    }
  }
  switch (operation) {
    // Clears one place without moving the others up; action 0 of operation 4 closes such gaps.
    case 0: Character_SetGraphic(Member(n), std::string()); break;
    case 1: {
      const std::string name = FetchName(r, c);
      // Runs from the back so that each graphic is copied before its place is overwritten.
      // Inserting at 4 moves 5 to 6 and 4 to 5, and the sixth member's old graphic is lost.
      for (int32_t place = 6; place > n; --place) Character_SetGraphic(Member(place), Member(place - 1).graphicName);
      Character_SetGraphic(Member(n), name);
      break;
    }
    case 2: Character_SetGraphic(Member(n), FetchName(r, c)); break;
    case 3: {
      const std::string name = FetchName(r, c);
      // Every member with this graphic is cleared, duplicates included.
      for (int32_t m = 1; m <= 6; ++m)
        if (Member(m).graphicName == name) Character_SetGraphic(Member(m), std::string());
      break;
    }
    case 4:
      switch (action) {
        case 0: {
          // The names are collected before any place is written, so closing up cannot lose one. A,
          // empty, B becomes A, B and four empty places.
          std::vector<std::string> names;
          for (int32_t m = 1; m <= 6; ++m)
            if (!Member(m).graphicName.empty()) names.push_back(Member(m).graphicName);
          if (names.empty()) break;
          for (int32_t m = 1; m <= 6; ++m)
            Character_SetGraphic(Member(m), static_cast<size_t>(m - 1) < names.size() ? names[static_cast<size_t>(m - 1)]
                                                                                       : std::string());
          break;
        }
        case 1:
          for (int32_t m = 1; m <= 6; ++m) Character_SetGraphic(Member(m), std::string());
          break;
        case 2: Player_GatherFollowers(); break;
        case 3:
        case 4:
          // Switching lockstep either on or off also resets its direction.
          p.followersLockstep = action == 3 ? 1 : 0;
          p.lockstepDirection = 0;
          break;
        case 5:
        case 6:
          for (int32_t m = 1; m <= 6; ++m) Member(m).opacity = static_cast<int16_t>(action == 5 ? 0 : 255);
          break;
        case 7:
          // Keeps the six graphics in the system state, where action 8 reads them back.
          SystemState.partyStrings.resize(6);
          for (int32_t m = 1; m <= 6; ++m) SystemState.partyStrings[static_cast<size_t>(m - 1)] = Member(m).graphicName;
          break;
        case 8:
          for (int32_t m = 1; m <= 6; ++m) {
            const size_t i = static_cast<size_t>(m - 1);
            // Places without a stored string are cleared, as when fewer than six were kept.
            Character_SetGraphic(Member(m), i < SystemState.partyStrings.size() ? SystemState.partyStrings[i] : std::string());
          }
          break;
        case 9: SystemState.followersActive = 1; break;
        case 10: SystemState.followersActive = 0; break;
        default: break;
      }
      break;
    default: break;
  }
  return true;
}
