/*
 * Feeds a game with keys from a script in place of real devices, and records what the run left
 * behind. A script is parsed into frame ranges, the ranges are merged into one key mask for a
 * frame, and that mask, kept in a file-wide variable, is what the scripted input device answers
 * with until the mask is set again. The back screen can be hashed or saved as PNG. The report
 * builds its large JSON parts one by one, so that a shortage of memory or a termination signal can
 * cost a part without losing the rest.
 */
#include "AutoPlay.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "RoDudUzi.h"
#include "RoVirozeruCapture.h"
#include "RoVirozeruScreen.h"
#include "RuntimeSystem.h"
#include "VzSystemWin.h"
#include "TextUtil.h"
#include "VzBaseImageFile.h"
#include "interpreter/Variables.h"
#include "map/CurrentMap.h"
#include "shell/GameInput.h"

namespace {

uint32_t g_keys = 0;

bool ParseNumber(const std::string& text, long* out) {
  char* end = nullptr;
  *out = std::strtol(text.c_str(), &end, 10);
  // The whole text must be a number: "12x" stops strtol at the x and fails. Empty text needs its
  // own test, because there strtol also ends on the terminator. A number too large for long is
  // clamped, so a huge TO simply holds the keys to the end.
  return !text.empty() && end && *end == 0;
}

int ScriptActive() { return 1; }
void ScriptKeyTable(uint8_t keys[256]) {
  // The table is cleared first, so keys a script cannot name read as up whatever the caller's
  // buffer held.
  for (int i = 0; i < 256; ++i) keys[i] = 0;
  keys[GameInput_KeyDown] = (g_keys & AutoPlay_KeyDown) != 0;
  keys[GameInput_KeyLeft] = (g_keys & AutoPlay_KeyLeft) != 0;
  keys[GameInput_KeyRight] = (g_keys & AutoPlay_KeyRight) != 0;
  keys[GameInput_KeyUp] = (g_keys & AutoPlay_KeyUp) != 0;
  keys[GameInput_KeyEnter] = (g_keys & AutoPlay_KeyOk) != 0;
  keys[GameInput_KeyInsert] = (g_keys & AutoPlay_KeyCancel) != 0;
  keys[GameInput_KeyLeftShift] = (g_keys & AutoPlay_KeySub) != 0;
}
uint32_t NoPadBits() { return 0; }
int NoPadDirect(GameInput_PadDirect* d) {
  *d = GameInput_PadDirect{};
  // Zeroing alone is not enough: in DirectInput's convention a hat value of 0 points up, and -1
  // means centred.
  for (int32_t& pov : d->pov) pov = -1;
  return -1;
}
int NoPadXInput(GameInput_PadXInput* x) {
  *x = GameInput_PadXInput{};
  return -1;
}
void NoDeadZone(double) {}
void MouseAtOrigin(int* x, int* y) { *x = *y = 0; }
int NoButtons() { return 0; }
int NoWheel() { return 0; }
int CursorShown() { return 1; }
void KeepCursor(int) {}
// The entries are matched by position, so their order must follow the members of GameInput_Device.
const GameInput_Device kScriptedInput = {ScriptActive, ScriptKeyTable, NoPadBits,  NoPadDirect,
                                         NoPadXInput,  NoDeadZone,     MouseAtOrigin, NoButtons,
                                         NoWheel,      CursorShown,    KeepCursor};

// A report written as a termination signal ends the game looks at the signal every mebibyte of text
// it escapes, and a part that runs longer stops there (thrown to the part's maker): a game's long
// texts hold up no end. Outside a report's parts (vzrun's JSON) nothing looks.
struct ReportEnding {};
constexpr size_t kEscapedBetweenLooks = size_t{1} << 20;
bool g_looking = false;
size_t g_escaped = 0;

// A JSON string's contents: always valid UTF-8, each byte that begins no character (a damaged
// name from a save) written as U+FFFD.
std::string Escape(const std::string& s) {
  std::string out;
  for (size_t i = 0; i < s.size();) {
    // The count goes up once per character, not per byte, and only while g_looking is set. The
    // exception must not leave MakePart, which is the one that sets g_looking and catches it.
    if (g_looking && ++g_escaped % kEscapedBetweenLooks == 0 && VuZor::System_GetTerminationSignal() != 0)
      throw ReportEnding{};
    const unsigned char c = static_cast<unsigned char>(s[i]);
    if (c >= 0x80) {
      // A length of 0 marks a byte that begins no character. It is replaced and stepped over
      // alone, so the loop still moves on and a good character right after it is kept: FF 41
      // becomes U+FFFD and "A".
      const size_t n = Text_Utf8CharLength(s.data() + i, s.size() - i);
      out += n ? s.substr(i, n) : std::string("\xEF\xBF\xBD");
      i += n ? n : 1;
      continue;
    }
    ++i;
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (c < 0x20) {
          char buf[8];
          std::snprintf(buf, sizeof buf, "\\u%04x", c);
          out += buf;
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  return out;
}

std::string IntList(const std::vector<int32_t>& v) {
  std::string s = "[";
  for (size_t i = 0; i < v.size(); ++i) {
    if (i) s += ',';
    s += std::to_string(v[i]);
  }
  return s + "]";
}

// Built by appending, so the optimised build has no string sum to warn about.
void AppendCharacter(std::string& s, const Game_Character& c) {
  // The object is left open on purpose: the caller adds its own fields, such as an event's page,
  // and must write the closing brace.
  s += "{\"id\":";
  s += std::to_string(c.id);
  s += ",\"x\":";
  s += std::to_string(c.halfX);
  s += ",\"y\":";
  s += std::to_string(c.halfY);
  s += ",\"pixelX\":";
  s += std::to_string(c.quarterX);
  s += ",\"pixelY\":";
  s += std::to_string(c.quarterY);
  s += ",\"direction\":";
  s += std::to_string(c.direction);
}

}  // namespace

bool AutoPlay_ReadInput(const std::string& path, std::vector<AutoPlay_InputRange>* ranges, std::string* error) {
  std::ifstream in(path);
  // The folder test is needed besides the stream's state, since on some systems opening a folder
  // for reading succeeds and only the reads fail.
  if (RtSys_IsDirectory(path) || !in) {
    *error = path + (RtSys_IsDirectory(path) ? ": is a folder" : ": cannot be read");
    return false;
  }
  std::string line;
  // The number goes up for skipped lines too, so an error names the line as an editor counts it.
  // Ranges are appended to the caller's list, and those read before a bad line stay in it.
  for (int number = 1; std::getline(in, line); ++number) {
    std::istringstream words(line);
    std::string range, key;
    if (!(words >> range) || range[0] == '#') continue;
    AutoPlay_InputRange r;
    // "10-20 left ok" splits at the first dash into 10 and 20, and its keys become 2 | 16 = 18.
    // "-5-10" fails because the text before its first dash is empty.
    const size_t dash = range.find('-');
    if (dash == std::string::npos || !ParseNumber(range.substr(0, dash), &r.from) ||
        !ParseNumber(range.substr(dash + 1), &r.to) || r.from < 1 || r.to < r.from) {
      *error = path + ":" + std::to_string(number) + ": bad frame range";
      return false;
    }
    while (words >> key) {
      // The position of a name is its bit number, so this order must match the AutoPlay_Key
      // values: "cancel" at index 5 gives 1 << 5 = 32.
      static const char* kNames[] = {"down", "left", "right", "up", "ok", "cancel", "sub"};
      uint32_t bit = 0;
      for (uint32_t i = 0; i < 7; ++i)
        if (key == kNames[i]) bit = 1u << i;
      if (bit == 0) {
        *error = path + ":" + std::to_string(number) + ": unknown key " + key;
        return false;
      }
      r.keys |= bit;
    }
    ranges->push_back(r);
  }
  return true;
}

uint32_t AutoPlay_KeysAt(const std::vector<AutoPlay_InputRange>& ranges, long frame) {
  // Overlapping ranges add up. With left (2) held in 1-10 and ok (16) in 5-6, frame 5 gives 18 and
  // frame 7 gives 2.
  uint32_t keys = 0;
  for (const AutoPlay_InputRange& r : ranges)
    if (frame >= r.from && frame <= r.to) keys |= r.keys;
  return keys;
}

void AutoPlay_SetKeys(uint32_t keys) { g_keys = keys; }
const GameInput_Device& AutoPlay_Device() { return kScriptedInput; }

uint64_t AutoPlay_ScreenHash() {
  VuZor::BASEIMAGE view{};
  int locked = 0;
  uint64_t hash = 1469598103934665603ull;
  if (VuZor::Graphics_ViewBackScreen(&view, &locked) == 0) {
    // Only the bytes of real pixels are hashed, while rows are stepped by Pitch, so padding at a
    // row's end cannot change the result. If the screen cannot be viewed, the start value is
    // returned.
    const size_t rowBytes = static_cast<size_t>(view.Width) * view.Format.BytesPerPixel;
    const uint8_t* row = static_cast<const uint8_t*>(view.Pixels);
    for (int y = 0; y < view.Height; ++y, row += view.Pitch)
      for (size_t i = 0; i < rowBytes; ++i) hash = (hash ^ row[i]) * 1099511628211ull;
  }
  if (locked) VuZor::Graphics_UnlockDrawTarget();
  return hash;
}

bool AutoPlay_WriteScreenPng(const std::string& path) {
  VuZor::BASEIMAGE view{};
  int locked = 0;
  std::string png;
  // The encoder reads the viewed pixels, so it runs before the unlock; the slower file write comes
  // after it. The unlock follows the locked flag and not the success, so a failed encode releases
  // the screen too.
  const bool made = VuZor::Graphics_ViewBackScreen(&view, &locked) == 0 && VuZor::CLib_EncodePNG(&view, 6, &png) == 0;
  if (locked) VuZor::Graphics_UnlockDrawTarget();
  // Written as every whole file is: behind the kernel's wall the player's output file is the one
  // file there that may be written, in place.
  return made && RtSys_WriteWholeFile(path, png);
}

const char* AutoPlay_OutputProblem(const std::string& path) {
  switch (RtSys_CheckOwnFile(path)) {
    case RtSys_OwnFile::Writable: return nullptr;
    case RtSys_OwnFile::FolderMissing: return "its folder does not exist";
    case RtSys_OwnFile::LinkOnTheWay: return "a folder on the way is a link in the game's folders";
    case RtSys_OwnFile::NotAFile: return "it is not a regular file";
    case RtSys_OwnFile::NotAFolder: return "Not a directory: the path ends in \"/\"";
    default: return "writing there is not permitted";
  }
}

std::string AutoPlay_TextListJson(const std::vector<std::string>& v) {
  std::string s = "[";
  for (size_t i = 0; i < v.size(); ++i) {
    s += i ? ",\"" : "\"";
    s += Escape(v[i]);
    s += '"';
  }
  return s + "]";
}

std::string AutoPlay_MapJson() {
  std::string s = "{\"id\":";
  s += std::to_string(CurrentMap.mapId);
  s += ",\"player\":";
  AppendCharacter(s, Player);
  s += "},\"followers\":[";
  for (size_t i = 0; i < Player.followers.size(); ++i) {
    if (i) s += ',';
    AppendCharacter(s, Player.followers[i]);
    s += '}';
  }
  s += "],\"events\":[";
  for (size_t i = 0; i < CurrentMap.events.size(); ++i) {
    if (i) s += ',';
    AppendCharacter(s, CurrentMap.events[i]);
    s += ",\"page\":";
    s += std::to_string(CurrentMap.events[i].pageIndex);
    s += '}';
  }
  s += "]}";
  return s;
}

std::string AutoPlay_VariablesJson() {
  const Game_Variables& v = Var_Running;
  std::string s = "{\"normal\":";
  // Set 0 is written as "normal" and left out of "sets", so the first entry of "sets" is
  // variableSets[1].
  s += v.variableSets.empty() ? "[]" : IntList(v.variableSets[0]);
  s += ",\"sets\":[";
  for (size_t i = 1; i < v.variableSets.size(); ++i) {
    if (i > 1) s += ',';
    s += IntList(v.variableSets[i]);
  }
  s += "],\"strings\":" + AutoPlay_TextListJson(v.stringVars);
  s += ",\"commonSelf\":{";
  for (size_t e = 0; e < v.commonSelfInts.size(); ++e) {
    s += e ? ",\"" : "\"";
    s += std::to_string(e);
    s += "\":{\"numbers\":";
    s += IntList(v.commonSelfInts[e]);
    s += ",\"strings\":";
    // The string lists may be fewer than the number lists; an entry without one gets an empty
    // array.
    s += e < v.commonSelfStrings.size() ? AutoPlay_TextListJson(v.commonSelfStrings[e]) : "[]";
    s += "}";
  }
  return s + "}}";
}

namespace {

// The report's parts that a game's own data fills, and may make large.
struct ReportPart {
  const char* name;
  std::string json;
  // When false, the part is written as null and named in "leftOut".
  bool kept;
  bool ending = false;  // left out because the game was ending
};

// What a part is, or nothing (false) when it cannot get memory or the game is ending.
template <class Make>
bool MakePart(ReportPart& part, Make&& make) {
  // Looking is switched on only while a part is made, and switched off below after the caught
  // exceptions too. Text escaped elsewhere, such as the wall's state, therefore never throws
  // ReportEnding.
  g_looking = true;
  g_escaped = 0;
  try {
    part.json = make();
    part.kept = true;
  } catch (const std::bad_alloc&) {
    part.kept = false;
  } catch (const std::length_error&) {
    part.kept = false;
  } catch (const ReportEnding&) {
    part.ending = true;
  }
  g_looking = false;
  // Swapping with an empty string gives the memory back, whereas clear() may keep the capacity
  // that the next part could need.
  if (!part.kept) std::string().swap(part.json);
  return part.kept;
}

// Said with nothing new asked of memory.
void SayLeftOut(const ReportPart& part) {
  std::fputs("Game: the report leaves out the ", stderr);
  std::fputs(part.name, stderr);
  std::fputs(part.ending ? ": the game was ending\n" : ": there was no memory for them\n", stderr);
}

std::string ReportJson(int64_t frames, const char* renderer, const std::string& wall, const ReportPart* parts,
                       size_t count) {
  size_t size = 256 + wall.size();
  // The 8 covers what put() adds around a name: two characters before it, two after it, and the
  // four of "null". Reserving once avoids the copies of a growing string, which would need old and
  // new buffers together.
  for (size_t i = 0; i < count; ++i) size += parts[i].json.size() + std::char_traits<char>::length(parts[i].name) + 8;
  std::string out;
  out.reserve(size);
  out += "{\"frames\":";
  out += std::to_string(frames);
  const auto put = [&](const ReportPart& part) {
    out += ",\"";
    out += part.name;
    out += "\":";
    out += part.kept ? part.json : std::string("null");
  };
  // Parts are taken by position, so the array must hold at least three, in the order
  // AutoPlay_WriteReport sets up.
  put(parts[0]);
  put(parts[1]);
  out += ",\"renderer\":\"";
  out += renderer;
  out += "\",\"wall\":";
  out += wall;
  put(parts[2]);
  bool any = false;
  for (size_t i = 0; i < count; ++i) {
    if (parts[i].kept) continue;
    // The first missing part also opens the array, so with variables and reports missing this
    // gives ,"leftOut":["variables","reports"] and with none missing the field is absent.
    out += any ? ",\"" : ",\"leftOut\":[\"";
    out += parts[i].name;
    out += '"';
    any = true;
  }
  if (any) out += ']';
  out += "}\n";
  return out;
}

}  // namespace

bool AutoPlay_WriteReport(const std::string& path, int64_t frames, const char* renderer,
                          const std::vector<std::string>& reports) {
  ReportPart parts[] = {{"variables", {}, false}, {"map", {}, false}, {"reports", {}, false}};
  constexpr size_t kParts = sizeof parts / sizeof parts[0];
  MakePart(parts[0], [] { return AutoPlay_VariablesJson(); });
  MakePart(parts[1], [] { return AutoPlay_MapJson(); });
  MakePart(parts[2], [&] { return AutoPlay_TextListJson(reports); });
  std::string out;
  // Each failed pass drops one kept part, so the loop ends after at most four tries: three that
  // each cost a part and one with none left.
  for (;;) {
    try {
      // Whether the system's wall stands, as a JSON string (the list's one element).
      const std::string wall = AutoPlay_TextListJson({RtSys_FileWallState()});
      // Cutting the first and last character takes the brackets off the list and leaves the
      // quoted, escaped string.
      out = ReportJson(frames, renderer, wall.substr(1, wall.size() - 2), parts, kParts);
      break;
    } catch (const std::bad_alloc&) {
    } catch (const std::length_error&) {
    }
    // The whole did not fit: the largest part still kept goes, and the rest is tried again.
    ReportPart* largest = nullptr;
    for (ReportPart& part : parts)
      if (part.kept && (!largest || part.json.size() > largest->json.size())) largest = &part;
    if (!largest) {
      std::fputs("Game: the report could not be written: there was no memory for it\n", stderr);
      return false;
    }
    // The memory is released before the next try, which can then use it for the joined text.
    largest->kept = false;
    std::string().swap(largest->json);
  }
  for (const ReportPart& part : parts)
    if (!part.kept) SayLeftOut(part);
  try {
    if (RtSys_WriteWholeFile(path, out)) return true;
    std::fprintf(stderr, "Game: cannot write %s\n", path.c_str());
  } catch (const std::bad_alloc&) {
    std::fputs("Game: the report could not be written: there was no memory for it\n", stderr);
  } catch (const std::length_error&) {
    std::fputs("Game: the report could not be written: there was no memory for it\n", stderr);
  }
  return false;
}
