// The picture command (code 150): show, move, erase or cancel the delayed commands of a picture
// number or a range, every operand resolved through the variables; and the picture targets of the
// effect command (code 290): effects and mask use over a range of pictures. Both write a trace
// line for every watched picture number while the debug text window is open.
#include <algorithm>

#include "CommandHandlers.h"
#include "DebugWindow.h"
#include "Globals.h"
#include "RuntimeSystem.h"
#include "TextCodes.h"
#include "TextUtil.h"
#include "Variables.h"
#include "presentation/Picture.h"

namespace {

// Each handler unpacks the option bits of operand 1, resolves the operands it needs through the
// runner, and passes a range of picture numbers on. The picture command works in order: colour,
// zoom and delay, then the range, then the trace line, then the action, so the trace is written
// before a picture changes. Show hands the whole range to one call, while move, erase and cancel
// go through ForExisting and touch existing pictures alone. The effect command splits three ways
// by target and traces after the call.
inline int32_t Arg(const Game_EventCommand& c, size_t n) { return n < c.args.size() ? c.args[n] : 0; }

// One trace line for each watched number from first to last: "# PictureWatch=> n <word>" and
// where the running event stands.
void TracePictures(const Game_CommandInterpreter& r, int32_t first, int32_t last, const std::string& word) {
  if (Debug_Window.openFlag != 1 || Debug_PictureWatchSet.empty()) return;
  // The set is ordered, so lower_bound jumps to the first watched number in the range, and the
  // cost depends on the watched numbers, not on the width of the range.
  for (auto it = Debug_PictureWatchSet.lower_bound(first); it != Debug_PictureWatchSet.end() && *it <= last; ++it) {
    Interp_AppendDebugLine(Text_Format(RtSys_Msg(u"# PictureWatch=> %d <%s>"), {*it, word}) +
                           Interp_WatchLocation(r.mapEventId, r.commonEventId, r.line));
  }
}

// The pictures of [first, last] that exist, in number order, until the end is pending: a range
// from the script may hold every picture.
template <typename Each>
void ForExisting(int32_t first, int32_t last, Each each) {
  IndexedSeq<Game_Picture>& list = PictureList.pictures;
  const TextMeasureScope measures;
  // Relies on the list being in number order: the walk starts at the index found for first and
  // stops at the first number above last. The pending end is tested before each picture, so a long
  // range can stop part way.
  for (auto it = list.At(static_cast<size_t>(PictureList_FindIndex(first))); it != list.end(); ++it) {
    if (it->number > last || Interp_EndPending()) break;
    each(*it);
  }
}

}  // namespace

bool Interp_CmdPicture(Game_CommandInterpreter& r) {
  const Game_EventCommand& c = *r.current;
  const size_t n = c.args.size();
  auto value = [&](size_t k) { return Interp_ResolveValue(r, Arg(c, k)); };
  const int32_t flags = Arg(c, 1);
  const int32_t kind = flags & 15;
  const int32_t source = (flags >> 4) & 15;

  int32_t colour = 6579300;  // (100, 100, 100)
  int32_t zoomX = 100, zoomY = 100;
  int32_t delay = 0;
  if (kind == 0 || kind == 1) {
    if (n >= 14) {
      if (Arg(c, 13) & (1 << 25)) {
        auto channel = [&](size_t k) { return std::clamp(value(k), 0, 200); };
        // Each channel is held to 0 to 200 and so fits its byte: 200, 0 and 100 give 13107200 + 0
        // + 100 = 13107300.
        colour = channel(16) * 65536 + channel(17) * 256 + channel(18);
      } else {
        colour = value(13);
      }
    }
    const int32_t zoom = value(10);
    // The mode decides what operand 10 means: height alone, width alone, width with operand 19 as
    // height, ignored, or both.
    switch ((flags >> 20) & 15) {
      case 1: zoomX = 100, zoomY = zoom; break;
      case 2: zoomX = zoom, zoomY = 100; break;
      case 3: zoomX = zoom, zoomY = value(19); break;
      case 4: zoomX = zoomY = Picture_Keep; break;
      default: zoomX = zoomY = zoom; break;
    }
    if (n >= 15) delay = value(14);
  } else if (kind == 2 && n >= 5) {
    delay = value(4);
  }

  int32_t first = value(2), last = first;
  if (flags & (1 << 24)) {
    size_t end = 0;
    // The range end sits at a different operand for each kind; when the command is too short to
    // hold it, end stays 0 and a single picture is meant.
    if ((kind == 0 || kind == 1) && n >= 16) end = 15;
    if (kind == 2 && n >= 7) end = 6;
    if (kind == 3 && n >= 4) end = 3;
    if (end) {
      const int32_t other = value(end);
      // The ends may come in either order: 8 and 3 give 3 to 8. last is set before first because
      // it needs the old value of first.
      last = std::max(first, other);
      first = std::min(first, other);
    }
  }

  static const char16_t* const kWords[4] = {u"New", u"Move", u"Delete", u"Delay Reset"};
  std::string word = kind < 4 ? RtSys_Msg(kWords[kind]) : std::string();
  if (kind <= 2 && delay >= 1) {
    word += "(";
    word += RtSys_Msg(u"D");
    word += Text_Format("%d", {delay});
    word += ")";
  }
  TracePictures(r, first, last, word);

  // For kind 3, operand 3 is the end of the range, so it must not be read as a frame count.
  const int32_t frames = kind <= 2 ? value(3) : 0;
  const int32_t linked = ((flags >> 16) & 15) == 1 ? 1 : 0;
  const int32_t anchorBits = (flags >> 8) & 15;
  const bool freeTransform = (flags & (1 << 26)) != 0;
  switch (kind) {
    case 0: {
      // Bit 27 wins over bit 25: an anchor of 1 with bit 27 becomes 0x201. Move passes the plain 4
      // bits.
      const int32_t anchor = anchorBits + ((flags & (1 << 27)) ? 0x200 : (flags & (1 << 25)) ? 0x100 : 0);
      const int32_t blend = (flags >> 12) & 15;
      const int32_t cellsX = value(4), cellsY = value(5), pattern = value(6), opacity = value(7);
      const int32_t x = value(8), y = value(9), angle = value(11);
      const std::string stored = source == 1 || source == 4 ? Var_ReadString(Arg(c, 12), nullptr) : std::string();
      std::string name = c.strings.empty() ? std::string() : c.strings[0];
      // Source 1 turns a line break into the two characters backslash and n; source 4 keeps it.
      if (source == 1) name = Util_ReplaceAll(Text_StripDisplayCodes(stored), "\n", "\\n");
      if (source == 4) name = Text_StripDisplayCodes(stored);
      if (source == 2) {
        const std::string text =
            Text_ExpandValueCodes(name, r.mapEventId, r.commonEventId, r.mapId, 0, 0, nullptr, nullptr, 0);
        Picture_ShowStringRange(first, last, text, x, y, pattern, opacity, anchor, frames, zoomX, zoomY, angle, blend,
                                colour, delay, linked);
      } else if (source <= 4) {
        if (freeTransform) {
          const int32_t corners[8] = {x, y, value(20), value(21), value(22), value(23), value(24), value(25)};
          // The corners take the place of zoom and angle, hence the three Picture_Keep values.
          Picture_ShowRangeFreeTransform(first, last, name, cellsX, cellsY, corners, pattern, opacity, anchor, frames,
                                         Picture_Keep, Picture_Keep, Picture_Keep, blend, colour, delay, linked);
        } else {
          Picture_ShowRange(first, last, name, cellsX, cellsY, x, y, pattern, opacity, anchor, frames, zoomX, zoomY,
                            angle, blend, colour, delay, linked, source >= 3);
        }
      }
      break;
    }
    case 1: {
      // Resolved once before the walk, so the pictures of the range share the same values.
      const int32_t pattern = value(6), opacity = value(7), x = value(8), y = value(9), angle = value(11);
      const int32_t corners[8] = {x, y, value(20), value(21), value(22), value(23), value(24), value(25)};
      ForExisting(first, last, [&](Game_Picture& p) {
        if (freeTransform)
          Picture_MoveFreeTransform(p, corners, pattern, opacity, anchorBits, frames, Picture_Keep, Picture_Keep,
                                    Picture_Keep, colour, delay, linked);
        else
          Picture_Move(p, x, y, pattern, opacity, anchorBits, frames, zoomX, zoomY, angle, colour, delay, linked);
        Picture_StampLocation(p.movedAt);
      });
      break;
    }
    case 2: ForExisting(first, last, [&](Game_Picture& p) { Picture_Erase(p, frames, delay, Picture_KeepColour); }); break;
    case 3:
      ForExisting(first, last, [](Game_Picture& p) { Picture_CancelDelayed(p); });
      break;
    default: break;
  }
  return true;
}

bool Interp_CmdEffect(Game_CommandInterpreter& r) {
  const Game_EventCommand& c = *r.current;
  auto value = [&](size_t k) { return Interp_ResolveValue(r, Arg(c, k)); };
  const int32_t flags = Arg(c, 1);
  const int32_t target = flags & 15;
  const int32_t kind = (flags >> 4) & 0xFF;
  if (target == 0) {
    const int32_t a = value(3), b = value(4), frames = value(2), p3 = value(7), p2 = value(6), p1 = value(5);
    const int32_t first = std::min(a, b), last = std::max(a, b);
    Picture_RunEffectCommand(first, last, kind, p1, p2, p3, frames);
    TracePictures(r, first, last, RtSys_Msg(u"Effect"));
  } else if (target == 3 && (kind == 1 || kind == 2)) {
    // Kinds 1 and 2 of this target reach the same function as 1001 and 1002, which keeps them
    // apart from the kinds of target 0, at most 255. No trace line is written here.
    const int32_t a = value(3), b = value(4), frames = value(2);
    const int32_t p1 = value(5), p2 = value(6), p3 = value(7);
    Picture_RunEffectCommand(std::min(a, b), std::max(a, b), 1000 + kind, p1, p2, p3, frames);
  } else {
    // Target 3 with another kind also arrives here.
    Interp_ScreenEffect(r, target, kind);
  }
  return true;
}
