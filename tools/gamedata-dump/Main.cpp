// gamedata-dump GAME_FOLDER [--key TEXT] [--log FOLDER] [basic|commonevents|maps|tilesets|databases]...
// Prints what the runtime's readers read from a game folder, one JSON object per kind.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "DataReader.h"
#include "DumpKinds.h"
#include "Globals.h"
#include "RuntimeSystem.h"
#include "ToolLog.h"
#include "ToolStart.h"

namespace {

// Set when the runtime asks to end the process. Zero means no such request with a non-zero code
// since main last cleared it.
int g_endCode = 0;
void RecordEnd(int code) { g_endCode = code; }

// Prints nothing itself: each recorded message box is added to error as a new line "caption:
// text", then the record is emptied so the next kind starts without it.
void PrintReports(std::string& error) {
  size_t n = 0;
  const RtSys_MessageBoxRecord* boxes = RtSys_ShownMessageBoxes(&n);
  for (size_t i = 0; i < n; ++i) error += "\n" + boxes[i].caption + ": " + boxes[i].text;
  RtSys_ClearShownMessageBoxes();
}

// Returns 2, the exit code for a wrong command line; 1 stands for a failed start or a failed kind.
int Usage() {
  std::fprintf(stderr, "usage: gamedata-dump GAME_FOLDER [--key TEXT] [--log FOLDER] [kind]...\nkinds:");
  size_t count = 0;
  const dump::Kind* kinds = dump::Kinds(&count);
  for (size_t i = 0; i < count; ++i) std::fprintf(stderr, " %s", kinds[i].name);
  std::fprintf(stderr, "\n");
  return 2;
}

int Help() {
  std::printf("usage: gamedata-dump GAME_FOLDER [--key TEXT] [--log FOLDER] [kind]...\n\n"
              "Prints what the player's readers read from the game folder, one JSON object per kind\n"
              "(all kinds when none is named). Words after \"maps\" that name no kind are map files, named\n"
              "from the game folder (Data/MapData/NAME.mps); one named from the top is read where it lies\n"
              "inside the game folder, and refused outside it.\n\n"
              "  --key TEXT    the key string of the game's \".tavo\" archives (also --key=TEXT)\n"
              "  --log FOLDER  write the library's log (Log.txt) into FOLDER; by default none is written\n"
              "  --help        print this help and end\n\nkinds:");
  size_t count = 0;
  const dump::Kind* kinds = dump::Kinds(&count);
  for (size_t i = 0; i < count; ++i) std::printf(" %s", kinds[i].name);
  std::printf("\n");
  return 0;
}

int BadArgument(const std::string& line) {
  std::fprintf(stderr, "gamedata-dump: %s\n", line.c_str());
  return Usage();
}

}  // namespace

int main(int argc, char** argv) {
  // Looked for before anything else is parsed, so help wins wherever the word stands, even as
  // another option's value.
  for (int i = 1; i < argc; ++i)
    if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) return Help();
  if (argc < 2) return Usage();
  const std::string folder = argv[1];
  std::string key, logFolder;
  std::vector<std::string> asked;
  for (int i = 2; i < argc; ++i) {
    // The call gets the address of i so that it can step over a value given as the next word; a
    // non-empty missing is the message to print.
    if (std::string missing; Tool_TakeOption("--key", argc, argv, &i, &key, &missing)) {
      if (!missing.empty()) return BadArgument(missing);
    } else if (std::strcmp(argv[i], "--log") == 0) {
      if (i + 1 >= argc) return BadArgument("--log needs a folder");
      logFolder = argv[++i];
    } else if (argv[i][0] == '-') {
      return BadArgument(std::string("unknown option: ") + argv[i]);
    } else {
      asked.push_back(argv[i]);
    }
  }
  if (!Tool_KeepLog("gamedata-dump", logFolder)) return 1;
  if (!Tool_StartInGameFolder("gamedata-dump", folder, key) || !Tool_FolderHoldsGame("gamedata-dump", folder))
    return 1;
  if (Tool_ReportWrongKey("gamedata-dump", key)) return 1;
  // A dump only looks: a damaged file is reported, not renamed, and the tool ends itself.
  Data_SetDamagedFileRenaming(false);
  // Without its own handler the tool could not go on to the next kind after a damaged file;
  // RecordEnd only notes the code and returns.
  Data_SetEndProcessHandler(RecordEnd);
  RtSys_SetMessageBoxesOnScreen(false);

  size_t count = 0;
  const dump::Kind* kinds = dump::Kinds(&count);
  std::vector<const dump::Kind*> chosen;
  if (asked.empty()) {
    for (size_t i = 0; i < count; ++i) chosen.push_back(&kinds[i]);
  } else {
    for (const std::string& name : asked) {
      const dump::Kind* found = nullptr;
      for (size_t i = 0; i < count; ++i)
        if (name == kinds[i].name) found = &kinds[i];
      // Words after "maps" that name no kind are map files.
      if (!found && !chosen.empty() && std::strcmp(chosen.back()->name, "maps") == 0) {
        // In "maps Data/MapData/A.mps basic" the path follows "maps" and is kept here, then
        // "basic" becomes the last kind chosen, so an unknown word after it is an error.
        dump::MapPaths().push_back(name);
        continue;
      }
      if (!found) {
        // All words are checked before the first read, so a misspelt kind ends the tool with
        // nothing dumped.
        std::fprintf(stderr, "gamedata-dump: unknown kind \"%s\"\n", name.c_str());
        return Usage();
      }
      chosen.push_back(found);
    }
  }

  int status = 0;
  for (const dump::Kind* k : chosen) {
    std::string json, error;
    g_endCode = 0;
    bool ok = k->read(json, error);
    // RecordEnd returns to the reader, which may still report success, so a recorded code
    // overrides its result.
    if (g_endCode != 0) {
      ok = false;
      error += "\n" + Data_LastDamagedName() + " is damaged or was altered; it was left as it is";
    }
    // Called for kinds that succeeded too, or their message boxes would appear in a later kind's
    // error.
    PrintReports(error);
    if (ok) {
      // Quote escapes line breaks inside texts, so each kind takes exactly one line of output.
      std::printf("%s\n", json.c_str());
    } else {
      std::fprintf(stderr, "gamedata-dump: %s: %s\n", k->name, error.c_str());
      // Later kinds are still dumped; one failure is enough for exit code 1.
      status = 1;
    }
  }
  return status;
}
