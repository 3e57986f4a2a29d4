// The kinds "commonevents", "maps" and "tilesets" of the data dump.
#include <algorithm>
#include <cctype>
#include <filesystem>
#include <string>
#include <vector>

#include "CommonEvent.h"
#include "Database.h"
#include "DumpKinds.h"
#include "Globals.h"
#include "Json.h"
#include "MapData.h"
#include "TileSet.h"
#include "VzFile.h"

namespace dump {

namespace {

// Serves both the routes inside event commands and the single route of a map event page.
std::string RouteJson(const Game_MoveRoute& r) {
  Object o;
  o.Number("moveType", r.moveType)
      .Number("animationSpeed", r.animationSpeed)
      .Number("moveSpeed", r.moveSpeed)
      .Number("moveFrequency", r.moveFrequency)
      .Number("optionBits", r.optionBits)
      .Number("routeFlags", r.routeFlags)
      .Raw("commands", List(r.commands, [](const Game_MoveCommand& c) {
             Object m;
             m.Number("code", c.code).Numbers("arguments", c.args).Text("text", c.text);
             return m.Str();
           }));
  return o.Str();
}

// Shared by common events and map event pages. Each command carries a list of routes, printed as
// [] when it has none.
std::string CommandsJson(const std::vector<Game_EventCommand>& commands) {
  return List(commands, [](const Game_EventCommand& c) {
    Object o;
    o.Numbers("arguments", c.args)
        .Number("indent", c.indent)
        .Texts("strings", c.strings)
        .Raw("routes", List(c.routes.get(), RouteJson));
    return o.Str();
  });
}

std::string CommonEventJson(const Game_CommonEvent& e) {
  Object o;
  o.Number("id", e.id)
      .Text("name", e.name)
      .Number("triggerByte", e.trigger)
      .Number("conditionVariable", e.conditionVariable)
      .Number("conditionValue", e.conditionValue)
      .Numbers("storedBytes", std::vector<int>{e.storedByte1, e.storedByte2})
      .Raw("commands", CommandsJson(e.commands))
      .Numbers("extraBytes", e.extraBytes)
      .Text("extraText", e.extraText)
      .Texts("textListA", e.textListA.get())
      .Numbers("byteListB", e.byteListB.get())
      .Raw("textTableC", List(e.textTableC.get(), TextList))
      .Raw("numberTableD", List(e.numberTableD.get(), NumberList))
      .Numbers("numberListE", e.numberListE.get())
      .Texts("selfVariableNames", e.selfVariableNames.get())
      .Number("settingF", e.settingF)
      .Text("textG", e.textG)
      .Number("returnSlot", e.returnSlot)
      .Text("returnSlotName", e.returnSlotName);
  return o.Str();
}

// Only the name's tail is lowered, so the suffix must be given in lower case. "Town.MPS" against
// ".mps" compares its last four characters, lowered, and matches; a name shorter than the suffix
// never does.
bool EndsWith(const std::string& name, const char* suffix) {
  const size_t n = std::char_traits<char>::length(suffix);
  if (name.size() < n) return false;
  std::string tail = name.substr(name.size() - n);
  for (char& c : tail) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return tail == suffix;
}

namespace fs = std::filesystem;

// Every file whose name ends in `suffix` below the folder, through the file layer (folders and
// archives alike), as paths relative to `folder`. Folder links on disk are not followed (two of
// them would make the walk endless), and no walk goes deeper than any game's folders nest.
void FindFiles(const std::string& folder, const std::string& relative, const char* suffix,
               std::vector<std::string>& found, int depth = 0) {
  if (depth > 256) return;
  std::error_code ec;
  // Below the start, relative ends in "/", which is cut off because a path with a trailing slash
  // would be resolved through the link instead of showing the link itself. A folder found only in
  // an archive has no status on disk, so it does not count as a link and is walked.
  if (depth > 0 && fs::is_symlink(fs::symlink_status(folder + relative.substr(0, relative.size() - 1), ec)))
    return;
  VuZor::FILE_FIND_ENTRY_CHAR entry;
  const std::string pattern = folder + relative + "*";
  intptr_t find = VuZor::File_FindFirst(pattern.c_str(), &entry);
  if (find == -1) return;
  std::vector<std::string> folders;
  do {
    const std::string name = entry.Name;
    if (name == "." || name == "..") continue;
    if (entry.DirFlag)
      folders.push_back(relative + name + "/");
    else if (EndsWith(name, suffix))
      found.push_back(relative + name);
  } while (VuZor::File_FindNext(find, &entry) == 0);
  // Closed before the recursion, so a deep tree does not hold one open search per level.
  VuZor::File_StreamFindClose(find);
  // Sorting makes the order of the folders independent of the file layer; the files within one
  // folder keep the order in which they were found.
  std::sort(folders.begin(), folders.end());
  for (const std::string& f : folders) FindFiles(folder, f, suffix, found, depth + 1);
}

}  // namespace

bool DumpCommonEvents(std::string& json, std::string& error) {
  const InGameFolder inGameFolder;
  CommonEvent_ConstructTable();
  const int loaded = CommonEvent_LoadFile("BasicData/CommonEvent.dat");
  if (loaded != 1) {
    error = "cannot read " + Data_FolderName + "BasicData/CommonEvent.dat";
    return false;
  }
  CommonEvent_BuildNameIndex();
  std::string events = "[";
  // Written out before any ".common" file is loaded, since those loads go into the same table and
  // their events belong in the separate list below.
  for (size_t i = 0; i < CommonEvent_Table.size(); ++i)
    AppendItem(events, i == 0, ",", CommonEventJson(CommonEvent_Table[i]));
  events += "]";

  std::vector<std::string> files;
  // The empty folder means the current one, which the guard above has made the game folder.
  FindFiles("", "", ".common", files);
  std::string common = "[";
  bool ok = true;
  for (size_t f = 0; f < files.size(); ++f) {
    // The table's size before the load is the index given for the file's first event. With 200
    // events in the table and a file of 3, entries 200 to 202 are printed for that file.
    const int32_t first = static_cast<int32_t>(CommonEvent_Table.size());
    const int count = CommonEvent_LoadCommonFile(files[f].c_str(), first);
    Object o;
    o.Text("path", files[f]).Number("firstIndex", first);
    if (count < 0) {
      ok = false;
      AppendItem(error, error.empty(), "\n", "cannot read " + files[f]);
      // A failed file keeps its place in the list with count -1 and no "events" key, and the files
      // after it are still tried.
      o.Number("count", -1);
    } else {
      std::string list = "[";
      for (int i = 0; i < count; ++i)
        AppendItem(list, i == 0, ",", CommonEventJson(CommonEvent_Table[static_cast<size_t>(first + i)]));
      o.Number("count", count).Raw("events", list + "]");
    }
    AppendItem(common, f == 0, ",", o.Str());
  }
  Object top;
  top.Text("kind", "commonevents").Raw("events", events).Raw("commonFiles", common + "]");
  json = top.Str();
  return ok;
}

namespace {

// The flags and operands are copied into vectors because Numbers accepts nothing else. The stored
// command count is printed apart from the commands, so the two can be compared.
std::string PageJson(const Game_EventPage& p) {
  Object o;
  o.Number("graphicTileNumber", p.graphicTile)
      .Text("graphicFileName", p.graphicName)
      .Number("direction", p.direction)
      .Number("pattern", p.pattern)
      .Number("opacity", p.opacity)
      .Number("blendMode", p.blendMode)
      .Number("startTrigger", p.trigger)
      .Numbers("conditionFlags", std::vector<int>(p.conditionFlags.begin(), p.conditionFlags.end()))
      .Numbers("leftOperands", std::vector<int32_t>(p.leftOperands.begin(), p.leftOperands.end()))
      .Numbers("rightOperands", std::vector<int32_t>(p.rightOperands.begin(), p.rightOperands.end()))
      .Raw("route", RouteJson(p.route))
      .Number("storedCommandCount", p.storedCommandCount)
      .Raw("commands", CommandsJson(p.commands))
      .Numbers("rangeBytes", p.rangeBytes);
  return o.Str();
}

std::string MapJson(const std::string& path, const Game_MapData& m) {
  const Game_MapHeader& h = m.header;
  Object header;
  header.Text("name", h.name)
      .Number("tileSetNumber", h.tileSetNumber)
      .Number("width", h.width)
      .Number("height", h.height)
      .Number("eventCount", h.eventCount);
  // Gives lists nested three deep: the layers, the number lists of each layer, and their numbers.
  std::string layers = List(m.layers, [](const Game_MapLayer& layer) {
    return List(layer, NumberList);
  });
  std::string events = List(m.events, [](const Game_MapEvent& e) {
    Object o;
    o.Number("id", e.id)
        .Text("name", e.name)
        .Number("x", e.x)
        .Number("y", e.y)
        .Number("pageCount", e.pageCount)
        .Numbers("extraBytes", e.extraBytes)
        .Raw("pages", List(e.pages, PageJson));
    return o.Str();
  });
  Object o;
  o.Text("path", path).Raw("header", header.Str()).Raw("layers", layers).Raw("events", events);
  return o.Str();
}

}  // namespace

namespace {

// The map files the game's data names: item 0 of every row of system-database type 0 (names
// below the data folder). A game without them: every map file of its data folder.
std::vector<std::string> MapFilesOfTheGame() {
  std::vector<std::string> paths;
  {
    // The guard ends with this block. The search at the end puts Game_FolderPath before its names,
    // and if that path is relative it must be resolved from the folder the tool was started in.
    const InGameFolder inGameFolder;
    const std::string base = Data_FolderName + "BasicData/SysDataBase";
    Game_Database db;
    db.kind = 2;
    // The load is tried only when both files have a size. If either is absent or the load fails,
    // rows is 0 and the folder search below takes over.
    const bool haveDb = VuZor::File_GetSizeByPath((base + ".dat").c_str()) >= 0 &&
                        VuZor::File_GetSizeByPath((base + ".project").c_str()) >= 0 &&
                        Db_LoadDatabase(db, "BasicData/SysDataBase") == 1;
    const int32_t rows = haveDb ? Db_GetDataCount(db, 0) : 0;
    for (int32_t d = 0; d < rows; ++d) {
      const std::string name = Db_ReadString(db, 0, d, 0);
      const std::string path = Data_FolderName + name;
      // Several rows may name the same map; the first mention keeps its place and later ones are
      // dropped.
      if (!name.empty() && std::find(paths.begin(), paths.end(), path) == paths.end())
        paths.push_back(path);
    }
  }
  // Also reached when every row's name is empty. The results begin with Data_FolderName, like the
  // paths built from the rows, so DumpMaps can treat both alike.
  if (paths.empty()) FindFiles(Game_FolderPath, Data_FolderName, ".mps", paths);
  return paths;
}

}  // namespace

bool DumpMaps(std::string& json, std::string& error) {
  std::vector<std::string> paths = MapPaths();
  if (paths.empty()) paths = MapFilesOfTheGame();
  std::string maps = "[";
  bool ok = true;
  for (size_t i = 0; i < paths.size(); ++i) {
    Game_MapData map = MapData_Construct();
    // MapData_LoadFile opens the data folder path followed by the name; paths given here are
    // relative to the game folder, so one outside the data folder is opened from the game folder.
    std::string name = paths[i];
    // Names may be written with backslashes; the tests for a leading "/" and for the data folder
    // need forward slashes.
    for (char& c : name)
      if (c == '\\') c = '/';
    // Data_FolderPath is global and may be changed for one load below; this copy is what it is put
    // back to.
    const std::string dataFolder = Data_FolderPath;
    // A path from the top is taken where it lies inside the game folder, as that folder's name for
    // it; the player reads nothing outside.
    if (!name.empty() && name[0] == '/') {
      // Cuts the data folder's name off the end: "/g/Data/" without "Data/" leaves "/g/". The
      // slash that stays keeps "/g2/A.mps" from passing as a file inside "/g/".
      const std::string game = dataFolder.substr(0, dataFolder.size() - Data_FolderName.size());
      std::error_code ec;
      // Links and ".." are resolved before the comparison, so "/g/../x.mps" is compared as
      // "/x.mps" and refused. The last part need not exist; a missing file inside the folder is
      // reported by the load instead.
      const std::string whole = std::filesystem::weakly_canonical(name, ec).generic_string();
      if (ec || whole.size() <= game.size() || whole.compare(0, game.size(), game) != 0) {
        ok = false;
        AppendItem(error, error.empty(), "\n",
                   paths[i] + " is not inside the game folder " + game +
                       ": a map file is read from the game folder only (name it from there, as Data/MapData/NAME.mps)");
        continue;
      }
      name = whole.substr(game.size());
    }
    // Only as many leading characters as the data folder's name has are compared, in any case.
    // With "Data/", the name "data/MapData/A.mps" becomes "MapData/A.mps"; "Other/A.mps" stays
    // whole and the folder path is shortened to the game folder for this load.
    if (EndsWith(name.substr(0, Data_FolderName.size()), "data/"))
      name = name.substr(Data_FolderName.size());
    else
      Data_FolderPath = dataFolder.substr(0, dataFolder.size() - Data_FolderName.size());
    const bool read = MapData_LoadFile(map, name.c_str());
    // Put back before the result is looked at, so the failure path cannot leave the shortened
    // folder for the next map.
    Data_FolderPath = dataFolder;
    if (!read) {
      ok = false;
      AppendItem(error, error.empty(), "\n", "cannot read " + paths[i]);
      continue;
    }
    // Maps that failed add nothing, so the comma depends on the text so far, not on i. The path is
    // printed as it was given, not as it was rewritten for the load.
    AppendItem(maps, maps.size() <= 1, ",", MapJson(paths[i], map));
  }
  Object top;
  top.Text("kind", "maps").Raw("maps", maps + "]");
  json = top.Str();
  return ok;
}

bool DumpTileSets(std::string& json, std::string& error) {
  Game_TileSetTable table;
  Tileset_ConstructTable(table);
  if (Tileset_LoadFile(table) != 1) {
    error = "cannot read " + Data_FolderPath + "BasicData/TileSetData.dat";
    return false;
  }
  // The format level stands outside the table, so it is printed once beside this list and not in
  // each tile set.
  std::string sets = List(table, [](const Game_TileSet& t) {
    Object o;
    o.Text("name", t.name)
        .Texts("imageNames", t.imageNames)
        .Numbers("tagNumbers", t.tags)
        .Numbers("attributes", t.attributes);
    return o.Str();
  });
  Object top;
  top.Text("kind", "tilesets").Number("formatLevel", TileSet_FormatLevel).Raw("tileSets", sets);
  json = top.Str();
  return true;
}

}  // namespace dump
