#include "Builder.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <system_error>

#include "CommonEventWriter.h"
#include "DatabaseWriter.h"
#include "DemoDatabase.h"
#include "GameDatWriter.h"
#include "MapWriter.h"
#include "Route.h"
#include "MediaCheck.h"
#include "Script.h"
#include "Source.h"
#include "SourceTree.h"
#include "TavoWriter.h"
#include "TileSetWriter.h"
#include "vzplat/NamedFolder.h"

namespace demo {

namespace fs = std::filesystem;

namespace {

constexpr int32_t kLiteralLimit = 1000000;
// A source text is a few hundred kilobytes at most; one past this is no source.
constexpr uint64_t kSourceTextBound = uint64_t{64} << 20;
// No sound or movie a game ships comes near this; a picture file has the player's own bound.
constexpr uint64_t kMediaFileBound = uint64_t{1} << 30;
const uint64_t kPictureFileBound = media::PictureFileBound();
const char kMapFolder[] = "Data/MapData/";

// The block body of a top-level statement: lines up to its "end".
size_t FindBlockEnd(const SourceFile& file, size_t pos, const Line& opener) {
  for (; pos < file.lines.size(); ++pos) {
    Cursor c(file.lines[pos]);
    if (c.IsNext("end")) return pos;
  }
  Fail(opener, "this block has no \"end\"");
}

std::vector<uint8_t> BuildGameDat(const SourceFile& file) {
  gdw::GameDatContent content = gdw::DefaultGameDatContent();
  bool titled = false;
  for (const Line& line : file.lines) {
    Cursor c(line);
    const std::string key = c.Word("title, screen, tile_size, fps, midi, messages or whole_tile_steps");
    if (key == "title") {
      content.strings[0] = c.Text("the title");
      if (content.strings[0].size() > 255) c.Fail("the title is longer than 255 bytes");
      titled = true;
    } else if (key == "screen") {
      // The screen-size mode snaps to the nearest standard size; the stored size is the wish.
      content.settingWords[16] = static_cast<int16_t>(c.Int("the screen width", 100, 1920));
      content.settingWords[17] = static_cast<int16_t>(c.Int("the screen height", 100, 1440));
      content.settingBytes[21] = 1;
    } else if (key == "tile_size") {
      const int32_t size = c.Int("the tile size", 16, 48);
      if (size != 16 && size != 32 && size != 40 && size != 48) c.Fail("the tile size is 16, 32, 40 or 48");
      content.settingBytes[0] = static_cast<int8_t>(size);
    } else if (key == "fps") {
      content.settingBytes[4] = static_cast<int8_t>(c.Int("the frame rate", 1, 60));
    } else if (key == "midi") {
      // The game plays MIDI music: the player loads its MIDI library at start-up.
      content.settingBytes[3] = static_cast<int8_t>(c.Int("the MIDI switch (0 or 1)", 0, 1));
    } else if (key == "messages") {
      // The language of the player's own texts: "english" asks for English everywhere; "locale"
      // leaves them to the player's locale.
      const std::string language = c.Word("english or locale");
      if (language != "english" && language != "locale") c.Fail("messages are \"english\" or \"locale\"");
      content.settingBytes[20] = language == "english" ? 1 : 0;
    } else if (key == "whole_tile_steps") {
      // Characters step a whole tile at a time, so that they line up with doors and passages.
      content.settingBytes[8] = static_cast<int8_t>(c.Int("the whole-tile-step switch (0 or 1)", 0, 1));
    } else {
      c.Fail("unknown setting \"" + key + "\" (title, screen, tile_size, fps, midi, messages, whole_tile_steps)");
    }
    c.ExpectEnd();
  }
  if (!titled) throw BuildError(file.path + ": the game has no title");
  return gdw::MakeGameDat(content);
}

struct TileSets {
  bool sourced = false;  // tilesets.txt was there
  std::vector<Game_TileSet> sets;
  std::vector<std::map<std::string, int32_t>> chipNames;
};

TileSets BuildTileSets(const SourceFile& file, std::vector<NamedFile>& named) {
  TileSets out;
  std::set<int> defined;
  for (size_t pos = 0; pos < file.lines.size();) {
    const Line& opener = file.lines[pos++];
    Cursor c(opener);
    c.Expect("tileset");
    const int number = c.Int("the tile-set number", 0, 999);
    const std::string name = c.Name("the tile-set name");
    c.ExpectEnd();
    if (!defined.insert(number).second) c.Fail("tile set " + std::to_string(number) + " is defined twice");
    while (out.sets.size() <= static_cast<size_t>(number)) {
      out.sets.emplace_back();
      out.chipNames.emplace_back();
    }
    Game_TileSet& t = out.sets[static_cast<size_t>(number)];
    auto& names = out.chipNames[static_cast<size_t>(number)];
    t.name = name;
    const size_t end = FindBlockEnd(file, pos, opener);
    for (; pos < end; ++pos) {
      Cursor s(file.lines[pos]);
      const std::string word = s.Word("image, autotile or chip");
      if (word == "image") {
        t.imageNames[0] = s.File("the base image file", named);
      } else if (word == "autotile" || word == "chip") {
        // An autotile in image slot n has tile id n; chip c has tile id 32 + c.
        size_t id = 0;
        if (word == "autotile") {
          const int32_t slot = s.Int("the autotile slot", 1, 31);
          t.imageNames[static_cast<size_t>(slot)] = s.File("the autotile image file", named);
          id = static_cast<size_t>(slot);
        } else {
          const int32_t chip = s.Int("the chip number", 0, 9999);
          const std::string chipName = s.Name("the chip name");
          if (!names.emplace(chipName, chip).second) s.Fail("chip name \"" + chipName + "\" is used twice");
          id = 32 + static_cast<size_t>(chip);
        }
        if (t.tags.size() <= id) {
          t.tags.resize(id + 1, 0);
          t.attributes.resize(id + 1, 0);
        }
        while (!s.AtEnd()) {
          const std::string option = s.Word("block, counter, attr or tag");
          if (option == "block") t.attributes[id] |= 0x0F;
          else if (option == "counter") t.attributes[id] |= 0x80;
          else if (option == "attr") t.attributes[id] |= s.Int("the attribute bits");
          else if (option == "tag") t.tags[id] = static_cast<uint8_t>(s.Int("the tag", 0, 255));
          else s.Fail("unknown chip option \"" + option + "\" (block, counter, attr N, tag N)");
        }
      } else {
        s.Fail("expected image, autotile, chip or end, found \"" + word + "\"");
      }
      s.ExpectEnd();
    }
    Cursor e(file.lines[pos++]);
    e.Word("end");
    e.ExpectEnd();
  }
  return out;
}

// The cells given by an `autotile` legend (`shaped`) get the four shape digits of their quarters:
// 0 no side joins, 1 the vertical one, 2 the horizontal one, 3 both without the corner, 4 all
// three; a neighbour joins when it holds the same autotile, and the map's outside joins.
void JoinAutotiles(Game_MapLayer& layer, const std::vector<std::vector<bool>>& shaped) {
  const int64_t w = static_cast<int64_t>(layer.size()), h = w > 0 ? static_cast<int64_t>(layer[0].size()) : 0;
  const Game_MapLayer before = layer;
  auto same = [&](int64_t x, int64_t y, int32_t kind) {
    return x < 0 || y < 0 || x >= w || y >= h || before[static_cast<size_t>(x)][static_cast<size_t>(y)] / 100000 == kind;
  };
  for (int64_t x = 0; x < w; ++x)
    for (int64_t y = 0; y < h; ++y) {
      int32_t& v = layer[static_cast<size_t>(x)][static_cast<size_t>(y)];
      if (!shaped[static_cast<size_t>(x)][static_cast<size_t>(y)]) continue;
      const int32_t kind = v / 100000;
      int32_t code = 0;
      for (const auto& q : {std::pair{-1, -1}, std::pair{1, -1}, std::pair{-1, 1}, std::pair{1, 1}}) {
        const bool vertical = same(x, y + q.second, kind), horizontal = same(x + q.first, y, kind);
        const bool corner = same(x + q.first, y + q.second, kind);
        code = code * 10 + (vertical && horizontal ? (corner ? 4 : 3) : vertical ? 1 : horizontal ? 2 : 0);
      }
      v += code;
    }
}

// A value that the runtime resolves: literals of a million or more would read as variable IDs.
void CheckResolvedLiteral(const Cursor& c, int32_t id, bool literal) {
  if (literal && id >= kLiteralLimit) c.Fail("a number of 1000000 or more would be read as a variable ID here");
}

// The common events' names by number, read ahead so that any script can call any of them.
std::map<std::string, int> CommonEventNames(const SourceFile& file) {
  std::map<std::string, int> names;
  for (const Line& line : file.lines) {
    Cursor c(line);
    if (!c.Accept("common")) continue;
    const Token* number = c.Peek();
    const Token* name = c.Peek(1);
    if (number && number->kind == TokenKind::Number && name && name->kind != TokenKind::Punct)
      names.emplace(name->text, static_cast<int>(number->number));
  }
  return names;
}

std::vector<uint8_t> BuildCommonEvents(const SourceFile& file, const ScriptContext& context, size_t* count) {
  std::vector<Game_CommonEvent> events;
  std::set<int> defined;
  for (size_t pos = 0; pos < file.lines.size();) {
    const Line& opener = file.lines[pos++];
    Cursor c(opener);
    c.Expect("common");
    const int number = c.Int("the common-event number", 0, 9999);
    Game_CommonEvent e;
    e.name = c.Name("the common-event name");
    if (!defined.insert(number).second) c.Fail("common event " + std::to_string(number) + " is defined twice");
    int trigger = 0;
    if (c.Accept("call")) trigger = 0;
    else if (c.Accept("auto")) trigger = 1;
    else if (c.Accept("parallel")) trigger = 3;
    if (c.Accept("when")) {
      if (trigger == 0) c.Fail("a condition needs auto or parallel");
      NumberCondition w = ParseNumberCondition(c, context);
      CheckResolvedLiteral(c, w.left, w.leftLiteral);
      if (!w.rightLiteral) c.Fail("a common event's condition compares with a number");
      if (trigger == 3) trigger = 2;
      e.conditionVariable = w.left;
      e.conditionValue = w.right;
      e.trigger = static_cast<uint8_t>(trigger | (w.op << 4));
    } else {
      if (trigger == 1) c.Fail("an auto common event needs a condition (when ...), or it starts again and again");
      e.trigger = static_cast<uint8_t>(trigger | 0x20);
    }
    c.ExpectEnd();
    e.commands = CompileCommands(file, pos, context);
    if (events.size() <= static_cast<size_t>(number)) events.resize(static_cast<size_t>(number) + 1);
    e.id = number;
    events[static_cast<size_t>(number)] = std::move(e);
  }
  for (size_t i = 0; i < events.size(); ++i) events[i].id = static_cast<int32_t>(i);
  *count = events.size();
  return gdw::MakeCommonEventFile(events);
}

Game_EventPage BuildPage(const SourceFile& file, size_t& pos, const ScriptContext& context) {
  Cursor c(file.lines[pos++]);
  c.Expect("page");
  Game_EventPage page;
  static const char* const kTriggers[] = {"action", "auto", "parallel", "touch", "event_touch"};
  int conditions = 0;
  while (!c.AtEnd()) {
    bool trigger = false;
    for (int i = 0; i < 5; ++i)
      if (c.Accept(kTriggers[i])) {
        page.trigger = static_cast<uint8_t>(i);
        trigger = true;
      }
    if (trigger) continue;
    if (c.Accept("when")) {
      do {
        if (conditions >= 4) c.Fail("a page has at most 4 conditions");
        NumberCondition w = ParseNumberCondition(c, context);
        CheckResolvedLiteral(c, w.left, w.leftLiteral);
        CheckResolvedLiteral(c, w.right, w.rightLiteral);
        page.conditionFlags[static_cast<size_t>(conditions)] = static_cast<uint8_t>(0x01 | (w.op << 4));
        page.leftOperands[static_cast<size_t>(conditions)] = w.left;
        page.rightOperands[static_cast<size_t>(conditions)] = w.right;
        ++conditions;
      } while (c.Accept("and"));
    } else if (c.Accept("graphic")) {
      page.graphicName = c.File("the graphic file", *context.namedFiles);
    } else if (c.Accept("chip")) {
      // The sprite draws cell n + 1 of the tile-set picture: chip n itself.
      page.graphicTile = c.Int("the chip number", 0, 9999);
    } else if (c.Accept("direction")) {
      const int32_t d = c.Int("the direction", 1, 9);
      if (d != 2 && d != 4 && d != 6 && d != 8) c.Fail("the direction is 2, 4, 6 or 8");
      page.direction = static_cast<uint8_t>(d);
    } else if (c.Accept("move")) {
      // How the event walks on its own: still, by its route (the "moves" line), at random, or
      // toward the player.
      static const char* const kMoves[] = {"none", "route", "random", "approach"};
      bool found = false;
      for (uint8_t m = 0; m < 4 && !found; ++m)
        if (c.Accept(kMoves[m])) {
          page.route.moveType = m;
          found = true;
        }
      if (!found) c.Fail("move none, route, random or approach");
    } else if (c.Accept("speed")) {
      page.route.moveSpeed = static_cast<uint8_t>(c.Int("the speed", 0, 6));
    } else if (c.Accept("frequency")) {
      page.route.moveFrequency = static_cast<uint8_t>(c.Int("the frequency", 0, 6));
    } else if (c.Accept("animation")) {
      page.route.animationSpeed = static_cast<uint8_t>(c.Int("the animation speed", 0, 6));
    } else if (c.Accept("pattern")) {
      page.pattern = static_cast<uint8_t>(c.Int("the pattern", 0, 4));
    } else if (c.Accept("opacity")) {
      page.opacity = static_cast<uint8_t>(c.Int("the opacity", 0, 255));
    } else if (c.Accept("through")) {
      page.route.optionBits |= 0x08;
    } else if (c.Accept("fixed")) {
      page.route.optionBits |= 0x04;
    } else if (c.Accept("on_top")) {
      page.route.optionBits |= 0x10;
    } else if (c.Accept("range")) {
      // The contact range beyond the event's own cell, across and down, in half tiles.
      page.rangeBytes = {0, static_cast<uint8_t>(c.Int("the range across", 0, 255)),
                         static_cast<uint8_t>(c.Int("the range down", 0, 255))};
    } else if (c.Accept("still")) {
      page.route.optionBits = static_cast<uint8_t>(page.route.optionBits & ~0x03);
    } else {
      c.Fail("unexpected \"" + c.Peek()->text + "\" (a trigger, when, graphic, chip, direction, move, speed, "
             "frequency, animation, pattern, opacity, through, fixed, on_top, range or still)");
    }
  }
  // The page's own route: a "moves [repeat] [skip]: steps" line before the commands.
  if (pos < file.lines.size()) {
    Cursor m(file.lines[pos]);
    if (m.Accept("moves")) {
      ++pos;
      page.route.routeFlags = ParseRouteFlags(m, 0);
      m.Expect(":");
      ParseRouteSteps(m, page.route);
      if (page.route.moveType == 0) page.route.moveType = 1;
    }
  }
  page.commands = CompileCommands(file, pos, context);
  return page;
}

std::vector<uint8_t> BuildMap(const SourceFile& file, const TileSets& tileSets, const ScriptContext& context) {
  Game_MapData map;
  map.header.name.clear();
  map.header.width = map.header.height = 0;
  bool sized = false, tiled = false;
  std::map<char, int32_t> legend;
  std::set<char> autotileLegends;
  std::set<int> layersDone;
  std::set<int32_t> ids;
  for (size_t pos = 0; pos < file.lines.size();) {
    const Line& line = file.lines[pos];
    Cursor c(line);
    const std::string word = c.Word("name, tileset, size, legend, layer or event");
    if (word == "name") {
      map.header.name = c.Text("the map name");
    } else if (word == "tileset") {
      const int32_t n = c.Int("the tile-set number", 0, 999);
      if (static_cast<size_t>(n) >= tileSets.sets.size())
        c.Fail("there is no tile set " + std::to_string(n) +
               (tileSets.sourced ? " in tilesets.txt" : " (the sources have no tilesets.txt)"));
      map.header.tileSetNumber = n;
      tiled = true;
    } else if (word == "size") {
      if (sized) c.Fail("the size is given twice");
      map.header.width = c.Int("the width", 1, 500);
      map.header.height = c.Int("the height", 1, 500);
      sized = true;
      map.layers.assign(3, Game_MapLayer(static_cast<size_t>(map.header.width),
                                         std::vector<int32_t>(static_cast<size_t>(map.header.height), kEmptyTile)));
    } else if (word == "legend") {
      const std::string key = c.Text("the map character");
      if (key.size() != 1 || key[0] < 0x20 || key[0] > 0x7E) c.Fail("a legend character is one printable ASCII character");
      const Token* t = c.Peek();
      int32_t value;
      autotileLegends.erase(key[0]);
      if (t && t->kind != TokenKind::Number && t->text == "autotile") {
        // Autotile n of the tile set: each cell's shape joins the same autotile around it.
        c.Word("autotile");
        value = (c.Int("the autotile slot", 1, 31) + 1) * 100000;
        autotileLegends.insert(key[0]);
      } else if (t && t->kind == TokenKind::Number) {
        value = c.Int("the tile value", 0, 3199999);
      } else {
        if (!tiled) c.Fail("give the tileset before legends that name chips");
        const std::string chip = c.Name("the chip name");
        const auto& names = tileSets.chipNames[static_cast<size_t>(map.header.tileSetNumber)];
        auto found = names.find(chip);
        if (found == names.end()) c.Fail("tile set " + std::to_string(map.header.tileSetNumber) + " has no chip \"" + chip + "\"");
        value = found->second;
      }
      legend[key[0]] = value;
    } else if (word == "layer") {
      const int layer = c.Int("the layer", 0, 2);
      c.ExpectEnd();
      if (!sized) c.Fail("give the size before the layers");
      if (!layersDone.insert(layer).second) c.Fail("layer " + std::to_string(layer) + " is given twice");
      const size_t end = FindBlockEnd(file, pos + 1, line);
      if (end - pos - 1 != static_cast<size_t>(map.header.height))
        c.Fail("the layer has " + std::to_string(end - pos - 1) + " rows; the map is " + std::to_string(map.header.height) + " high");
      std::vector<std::vector<bool>> shaped(static_cast<size_t>(map.header.width),
                                            std::vector<bool>(static_cast<size_t>(map.header.height), false));
      for (int32_t y = 0; y < map.header.height; ++y) {
        Cursor r(file.lines[pos + 1 + static_cast<size_t>(y)]);
        const std::string row = r.Text("a row of map characters");
        r.ExpectEnd();
        if (row.size() != static_cast<size_t>(map.header.width))
          r.Fail("the row has " + std::to_string(row.size()) + " characters; the map is " + std::to_string(map.header.width) + " wide");
        for (int32_t x = 0; x < map.header.width; ++x) {
          auto found = legend.find(row[static_cast<size_t>(x)]);
          if (found == legend.end()) r.Fail(std::string("no legend for '") + row[static_cast<size_t>(x)] + "'");
          map.layers[static_cast<size_t>(layer)][static_cast<size_t>(x)][static_cast<size_t>(y)] = found->second;
          shaped[static_cast<size_t>(x)][static_cast<size_t>(y)] = autotileLegends.count(found->first) > 0;
        }
      }
      JoinAutotiles(map.layers[static_cast<size_t>(layer)], shaped);
      pos = end;
      Cursor e(file.lines[pos]);
      e.Word("end");
      e.ExpectEnd();
    } else if (word == "event") {
      if (!sized) c.Fail("give the size before the events");
      Game_MapEvent e;
      e.id = c.Int("the event id", 0, 9999);
      e.name = c.Name("the event name");
      e.x = c.Int("x", 0, map.header.width - 1);
      e.y = c.Int("y", 0, map.header.height - 1);
      c.ExpectEnd();
      if (!ids.insert(e.id).second) c.Fail("event id " + std::to_string(e.id) + " is used twice");
      e.pages.clear();
      ++pos;
      while (pos < file.lines.size() && !Cursor(file.lines[pos]).IsNext("end")) {
        if (e.pages.size() >= 100) c.Fail("an event has at most 100 pages");
        e.pages.push_back(BuildPage(file, pos, context));
      }
      if (pos >= file.lines.size()) c.Fail("this event has no \"end\"");
      if (e.pages.empty()) c.Fail("an event needs at least one page");
      e.pageCount = static_cast<int32_t>(e.pages.size());
      map.events.push_back(std::move(e));
      Cursor end(file.lines[pos]);
      end.Word("end");
      end.ExpectEnd();
      ++pos;
      continue;
    } else {
      c.Fail("expected name, tileset, size, legend, layer or event, found \"" + word + "\"");
    }
    c.ExpectEnd();
    ++pos;
  }
  if (!sized) throw BuildError(file.path + ": the map has no size");
  if (!tiled) throw BuildError(file.path + ": the map has no tileset");
  std::stable_sort(map.events.begin(), map.events.end(),
                   [](const Game_MapEvent& a, const Game_MapEvent& b) { return a.id < b.id; });
  map.header.eventCount = static_cast<int32_t>(map.events.size());
  return gdw::MakeMapFile(map);
}

// Whether a name of the built game would leave its folder or name none: an empty, "." or ".."
// step, or a start from the top.
bool Climbs(const std::string& relative) {
  if (relative.empty() || relative[0] == '/') return true;
  for (size_t from = 0; from <= relative.size();) {
    const size_t slash = std::min(relative.find('/', from), relative.size());
    const std::string step = relative.substr(from, slash - from);
    if (step.empty() || step == "." || step == "..") return true;
    from = slash + 1;
  }
  return false;
}

// A path as the game finds it: either separator, any letter case.
std::string Folded(std::string path) {
  for (char& c : path) {
    if (c == '\\') c = '/';
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return path;
}

// What the player shows a picture file as: a movie by its name (it is played, not decoded), an
// image by its bytes (the loader tries each of its readers), anything else not at all.
enum class PictureKind { None, Image, Movie };
const char kImageForms[] = "PNG, BMP, JPEG, TGA, DDS or TIFF";
const char kMovieForms[] = "Ogg, MP4, AVI, MPEG or Matroska";

PictureKind KindByName(const fs::path& path) {
  const std::string ext = Folded(path.extension().string());
  for (const char* image : {".png", ".bmp", ".jpg", ".jpeg", ".tga", ".dds", ".tif", ".tiff"})
    if (ext == image) return PictureKind::Image;
  for (const char* movie : {".ogv", ".mp4", ".mpg", ".avi"})
    if (ext == movie) return PictureKind::Movie;
  return PictureKind::None;
}

bool StartsWith(const std::vector<uint8_t>& bytes, size_t at, const char* text, size_t size) {
  return bytes.size() >= at + size && std::memcmp(bytes.data() + at, text, size) == 0;
}

// The head of each form the loader reads, as far as its reader checks it before the pixels.
bool IsImage(const std::vector<uint8_t>& b) {
  auto le16 = [&](size_t at) { return b[at] | (b[at + 1] << 8); };
  const bool tga = b.size() >= 18 && (b[2] == 1 || b[2] == 2 || b[2] == 9 || b[2] == 10) && le16(8) == 0 &&
                   le16(10) == 0 && le16(12) >= 1 && le16(12) <= 32768 && le16(14) >= 1 && le16(14) <= 32768 &&
                   (b[16] == 16 || b[16] == 24 || b[16] == 32);
  return (StartsWith(b, 0, "\x89PNG\r\n\x1a\n", 8) && StartsWith(b, 12, "IHDR", 4)) ||
         (StartsWith(b, 0, "BM", 2) && b.size() >= 26) || StartsWith(b, 0, "\xFF\xD8\xFF", 3) ||
         (StartsWith(b, 0, "DDS ", 4) && b.size() >= 128) || StartsWith(b, 0, "II*\0", 4) ||
         StartsWith(b, 0, "MM\0*", 4) || tga;
}

bool IsMovie(const std::vector<uint8_t>& b) {
  return StartsWith(b, 0, "OggS", 4) || StartsWith(b, 4, "ftyp", 4) ||
         (StartsWith(b, 0, "RIFF", 4) && StartsWith(b, 8, "AVI ", 4)) || StartsWith(b, 0, "\0\0\1\xBA", 4) ||
         StartsWith(b, 0, "\0\0\1\xB3", 4) || StartsWith(b, 0, "\x1A\x45\xDF\xA3", 4);
}

}  // namespace

GameFiles BuildGame(const std::string& sourceDir, const std::string& gameDir, std::string* summary,
                    std::vector<std::string>* warnings) {
  const SourceTree src(sourceDir, gameDir);
  auto load = [&](const std::string& relative) {
    const std::vector<uint8_t> text = src.Read(relative, kSourceTextBound);
    return ParseSource(std::string(text.begin(), text.end()), relative);
  };
  GameFiles files;
  std::vector<NamedFile> named;

  files["Data/BasicData/Game.dat"] = BuildGameDat(load("game.txt"));

  // Databases first: scripts name variables, types, rows and items through them.
  struct DbEntry {
    const char* source;
    const char* base;
    DemoDatabase db;
  } dbs[] = {{"database/system.txt", "SysDataBase", {}},
             {"database/user.txt", "DataBase", {}},
             {"database/changeable.txt", "CDataBase", {}}};
  for (DbEntry& d : dbs) {
    if (src.HasFile(d.source)) d.db = ParseDatabase(load(d.source));
    // As the editor writes it: ten empty file-slot rows follow each sound type's entries (music,
    // background sounds, sound effects), where sounds played by file name are kept.
    if (&d == &dbs[0])
      for (int type = 1; type <= 3; ++type) AddEmptyRows(d.db, type, 10);
    const std::string base = std::string("Data/BasicData/") + d.base;
    files[base + ".dat"] = gdw::MakeDatabaseDat(d.db.data);
    files[base + ".project"] = gdw::MakeDatabaseProject(d.db.defs);
  }
  ScriptContext context;
  context.system = &dbs[0].db;
  context.user = &dbs[1].db;
  context.changeable = &dbs[2].db;
  context.namedFiles = &named;

  TileSets tileSets;
  if (src.HasFile("tilesets.txt")) {
    tileSets = BuildTileSets(load("tilesets.txt"), named);
    tileSets.sourced = true;
  }
  files["Data/BasicData/TileSetData.dat"] = gdw::MakeTileSetFile(tileSets.sets);

  size_t commonCount = 0;
  std::map<std::string, int> commonNames;
  context.commonNames = &commonNames;
  if (src.HasFile("commonevents.txt")) {
    const SourceFile common = load("commonevents.txt");
    commonNames = CommonEventNames(common);
    files["Data/BasicData/CommonEvent.dat"] = BuildCommonEvents(common, context, &commonCount);
  } else
    files["Data/BasicData/CommonEvent.dat"] = gdw::MakeCommonEventFile({});

  std::vector<std::string> mapSources;
  for (const std::string& name : src.Files("maps", false, warnings))
    if (fs::path(name).extension() == ".txt") mapSources.push_back(name);
  ScriptContext mapContext = context;
  mapContext.commonEvent = false;
  for (const std::string& name : mapSources) {
    const std::string stem = name.substr(0, name.size() - 4);
    files[kMapFolder + stem + ".mps"] = BuildMap(load("maps/" + name), tileSets, mapContext);
  }

  // The system database's map list (type 0, item 0) must name maps that were built: the game
  // would fail to load one it names. A map it does not name only cannot be reached (moves name a
  // map by its row), which is said, not refused, as a map being drafted may be.
  const DemoDatabase& sys = dbs[0].db;
  std::set<std::string> listed, built;
  for (const auto& entry : files) built.insert(Folded(entry.first));
  if (!sys.data.empty()) {
    const Game_DbTypeData& maps = sys.data[0];
    for (size_t row = 0; row < maps.rows.size(); ++row) {
      if (maps.itemKinds.empty() || maps.itemKinds[0] < 2000) break;
      const std::string& path = maps.rows[row].strings[static_cast<size_t>(maps.itemKinds[0] - 2000)];
      if (!path.empty() && !built.count(Folded("Data/" + path)))
        throw BuildError("database/system.txt: map " + std::to_string(row) + " is the file \"" + path +
                         "\", but maps/ has no source for it (maps/NAME.txt builds MapData/NAME.mps)");
      listed.insert(Folded("Data/" + path));
    }
  }
  for (const std::string& name : mapSources) {
    const std::string map = std::string(kMapFolder) + name.substr(0, name.size() - 4) + ".mps";
    if (warnings && !listed.count(Folded(map)))
      warnings->push_back("maps/" + name + ": the map list (database/system.txt, type 0) does not name " +
                          map.substr(5) + ", so the game cannot reach it by name");
  }

  // Pictures: every file under art/ of a form the player shows goes to the same place under Data/,
  // named as the sources spell it.
  size_t pictures = 0;
  std::set<std::string> unshown;  // files of other forms, for the message of a source that names one
  for (const std::string& relative : src.Files("art", true, warnings)) {
    const PictureKind kind = KindByName(relative);
    if (kind == PictureKind::None) {
      unshown.insert(Folded(relative));
      continue;
    }
    std::vector<uint8_t> bytes = src.Read("art/" + relative, kind == PictureKind::Image ? kPictureFileBound : kMediaFileBound);
    if (kind == PictureKind::Image && !IsImage(bytes))
      throw BuildError("art/" + relative + ": not an image: its bytes are none of " + kImageForms);
    if (kind == PictureKind::Movie && !IsMovie(bytes))
      throw BuildError("art/" + relative + ": not a movie: its bytes are none of " + kMovieForms);
    if (kind == PictureKind::Image) {
      const std::string why = media::PictureProblem(bytes);
      if (!why.empty()) throw BuildError("art/" + relative + ": the player would not show it: " + why);
    }
    files["Data/" + relative] = std::move(bytes);
    ++pictures;
  }

  // Music and sounds: every file under sound/ of a kind the game plays, at the same place.
  size_t sounds = 0;
  std::set<std::string> soundFiles;
  for (const std::string& relative : src.Files("sound", true, warnings)) {
    const std::string ext = fs::path(relative).extension().string();
    if (ext != ".ogg" && ext != ".wav" && ext != ".mid") continue;
    std::vector<uint8_t> bytes = src.Read("sound/" + relative, kMediaFileBound);
    const std::string why = ext == ".mid" ? media::MidiProblem(bytes) : media::SoundProblem(bytes);
    if (!why.empty()) throw BuildError("sound/" + relative + ": the player would not play it: " + why);
    files["Data/" + relative] = std::move(bytes);
    soundFiles.insert(Folded(relative));
    ++sounds;
  }

  // Every picture, graphic, tile-set image and sound file a source names is a file of the game
  // (names in angle brackets, such as "<MAP_SCREENSHOT>", are the player's own).
  std::set<std::string> held;
  for (const auto& entry : files) held.insert(Folded(entry.first));
  for (const NamedFile& f : named) {
    if (f.name.empty() || f.name[0] == '<' || (f.sound ? soundFiles.count(Folded(f.name)) > 0 : held.count(Folded("Data/" + f.name)) > 0))
      continue;
    std::string why = f.sound ? "sound/ has no " + f.name + " (sounds: .ogg, .wav, .mid)" : "art/ has no " + f.name;
    if (!f.sound && unshown.count(Folded(f.name)))
      why = "art/" + f.name + " is not a form the player shows (pictures: " + kImageForms + "; movies: " + kMovieForms + ")";
    throw BuildError(f.file + ":" + std::to_string(f.line) + ": " + f.what + " \"" + f.name + "\" is not in the game: " + why);
  }

  if (summary)
    *summary = std::to_string(files.size()) + " files: " + std::to_string(mapSources.size()) + " map(s), " +
               std::to_string(commonCount) + " common event(s), " + std::to_string(tileSets.sets.size()) + " tile set(s), " + std::to_string(pictures) + " picture(s), " +
               std::to_string(sounds) + " sound(s)";
  return files;
}

std::vector<std::string> WriteGame(const std::string& gameDir, const GameFiles& files) {
  // The folder typed is found as the system finds it, but not through another user's link in a
  // shared sticky folder; below it every step is opened from the one before, and a link there (one
  // a shared folder ships, or another program swaps in) receives nothing.
  const int root = vzplat::OpenNamedFolder(gameDir, vzplat::NamedMake::All);
  if (root < 0) throw BuildError(gameDir + ": cannot open the folder (" + std::strerror(errno) + ")");
  std::vector<std::string> problems;
  auto said = [&](const std::string& relative, tavo::Placed placed, bool writing) {
    const std::string path = (fs::path(gameDir) / relative).string();
    if (placed == tavo::Placed::ThroughLink)
      problems.push_back(path + ": not " + (writing ? "written" : "cleared") +
                         ": a link stands at its name or on its way, and nothing is written through a link");
    else if (placed == tavo::Placed::Failed)
      problems.push_back(path + ": cannot " + (writing ? "write" : "remove") + " it (" + std::strerror(errno) + ")");
  };
  for (const auto& [relative, bytes] : files) {
    // Every name stays below the folder: one that climbs (or names nothing) is never walked.
    if (Climbs(relative)) {
      problems.push_back((fs::path(gameDir) / relative).string() + ": not written: the name leads out of the folder");
      continue;
    }
    said(relative, tavo::ReplaceBelow(root, relative, bytes), true);
  }
  // Maps whose sources are gone.
  int maps = -1;
  const tavo::Placed opened = tavo::OpenFolderBelow(root, kMapFolder, false, &maps);
  if (opened == tavo::Placed::ThroughLink) said(kMapFolder, opened, false);
  if (maps >= 0) {
    const int listed = dup(maps);
    if (DIR* d = listed < 0 ? nullptr : fdopendir(listed)) {
      std::vector<std::string> stale;
      while (const dirent* e = readdir(d)) {
        const std::string name = e->d_name;
        if (fs::path(name).extension() == ".mps" && !files.count(kMapFolder + name)) stale.push_back(name);
      }
      closedir(d);
      // Only the entry goes: a link among them is removed, never what it leads to.
      for (const std::string& name : stale)
        if (unlinkat(maps, name.c_str(), 0) != 0) said(kMapFolder + name, tavo::Placed::Failed, false);
    } else if (listed >= 0) {
      close(listed);
    }
    close(maps);
  }
  close(root);
  return problems;
}

}  // namespace demo
