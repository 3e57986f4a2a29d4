// vzrun GAME_FOLDER [--frames N] [--map ID [--at X,Y]] [--input FILE] [--key TEXT]
//       [--no-speed-up] [--log FOLDER] [--shot FRAME OUT.png]... [--load FILE] [--save FILE] [--wav OUT.wav]
// Runs a game folder headless for N frames (default 1): the map the game starts on (or the one
// given, the player at tile X,Y) with its events, the player and followers, and the common
// events, the game's transfers to other maps followed; prints the variables, the map with where everyone stands, the view, whether the game
// ended, and the error reports, as one JSON object. The input file holds one line per frame
// range, "FROM-TO KEY..." (frames counted from 1; keys up, down, left, right, ok, cancel, sub),
// the keys held during those frames. What the game writes itself (its scripts' saves, "Game.ini" when
// it ends itself) goes to a folder of the run's own, removed at its end. The files its events write
// into the game folder (text and CSV files, copies, downloads, screenshots) land there, as when Game
// plays it: the game reads them back from there, and a private copy would have to stand in for
// every read of the folder. vzrun itself writes only the files named on its line.
#include <stdlib.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "EscapedText.h"
#include "Globals.h"
#include "RuntimeSystem.h"
#include "ScriptBudget.h"
#include "SystemInfo.h"
#include "ToolLog.h"
#include "ToolStart.h"
#include "VzRunGame.h"
#include "VzRunShot.h"
#include "VzRunSound.h"

namespace {

int Usage() {
  std::fprintf(stderr,
               "usage: vzrun GAME_FOLDER [--frames N] [--map ID [--at X,Y]] [--input FILE] "
               "[--key TEXT] [--no-speed-up] [--log FOLDER] [--shot FRAME OUT.png]... [--load FILE] [--save FILE] "
               "[--wav OUT.wav]\n");
  return 2;
}

int Help() {
  std::printf("usage: vzrun GAME_FOLDER [--frames N] [--map ID [--at X,Y]] [--input FILE] [--key TEXT]\n"
              "             [--no-speed-up] [--log FOLDER] [--shot FRAME OUT.png]... [--load FILE] [--save FILE]\n"
              "             [--wav OUT.wav]\n\n"
              "Runs the game's start map (or the one given) with its events, the player and the\n"
              "followers, and the common events, headless, following the game's transfers to other\n"
              "maps as Game follows them; prints the variables, where everyone\n"
              "stands, the view (its top-left corner on the map, in pixels), whether the game ended\n"
              "and the error reports as JSON (no error log is written). The game's saves and\n"
              "\"Game.ini\" go to a temporary folder removed at the end; the files its events write\n"
              "into the game folder (text and CSV files, copies, downloads, screenshots) land there,\n"
              "as when Game plays it.\n\n"
              "  --frames N      run N frames (default 1)\n"
              "  --map ID        run map ID instead of the start map\n"
              "  --at X,Y        with --map: the player starts at tile X,Y\n"
              "  --input FILE    keys held per frame range, one line each: \"1-8 right\", \"9-9 ok\"\n"
              "                  (keys up, down, left, right, ok, cancel, sub)\n"
              "  --key TEXT      the key string of the game's \".tavo\" archives (also --key=TEXT)\n"
              "  --no-speed-up   run the events without the interpreter's speed-up pass\n"
              "  --log FOLDER    write the library's log (Log.txt) into FOLDER; by default none is written\n"
              "  --shot FRAME OUT.png\n"
              "                  after frame FRAME (0: before the first) draw the map scene as the game\n"
              "                  would, on the software renderer at the game's screen size, and write it\n"
              "                  as PNG; repeatable; the run lasts at least until the last FRAME. With\n"
              "                  --shot every frame is drawn, as Game draws it, from before the first on:\n"
              "                  the run costs the processor time Game costs (a picture-heavy game many\n"
              "                  times a run without it), and an error the drawing raises ends the game\n"
              "                  as it ends Game, its report in the JSON\n"
              "  --load FILE     load the save FILE into the game before the first frame, as the game's\n"
              "                  load command does; the JSON gives the result and the load's reports,\n"
              "                  also why a FILE that is no save file (a folder, a pipe) was not read\n"
              "                  (a save the game cannot play ends it: no frame runs, the JSON says\n"
              "                  \"ended\" and vzrun exits with the game's status)\n"
              "  --save FILE     save the game into FILE after the last frame; the JSON gives the result\n"
              "  --wav OUT.wav   write the game's sound over the frames run (music, background sound,\n"
              "                  effects, MIDI when the game asks for it) as 48 kHz 16-bit stereo WAV\n"
              "  --help          print this help and end\n\n"
              "Every output (--shot, --save, --wav) is written whole at the path typed. One that cannot be\n"
              "written there (its folder missing, a folder or a pipe at the name, a path ending in \"/\")\n"
              "is refused before the run; one that is not written in the end (a save that fails, a\n"
              "shot whose frame never came because the game ended, which is then not made at all)\n"
              "is said on standard error and the status is 1 (the game's own error status stands);\n"
              "the other outputs are written all the same and the JSON is printed.\n");
  return 0;
}

int BadArgument(const std::string& line) {
  std::fprintf(stderr, "vzrun: %s\n", line.c_str());
  return Usage();
}

// The folder the game's own writes go to for one run, removed with what the game put there.
struct RunWriteFolder {
  std::string path;  // ends in "/"; empty when it could not be made
  RunWriteFolder() {
    std::error_code ec;
    std::string pattern = (std::filesystem::temp_directory_path(ec) / "vzrun-XXXXXX").string();
    if (!ec && mkdtemp(pattern.data())) path = pattern + "/";
  }
  ~RunWriteFolder() {
    std::error_code ec;
    if (!path.empty()) std::filesystem::remove_all(path, ec);
  }
};

bool ParseNumber(const std::string& text, long* out) {
  char* end = nullptr;
  *out = std::strtol(text.c_str(), &end, 10);
  return !text.empty() && end && *end == 0;
}

}  // namespace

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i)
    if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) return Help();
  if (argc < 2) return Usage();
  const std::string folder = argv[1];
  // The folder comes first: an option in its place means none was given.
  std::error_code exists;
  if (folder.rfind("-", 0) == 0 && !std::filesystem::exists(folder, exists))
    return BadArgument("no game folder: it comes first, before the options (found \"" + folder + "\")");
  std::string key, logFolder;
  long frames = 1;
  VzRun_Options options;
  long mapId = -1, atX = -1, atY = -1;
  std::string inputPath;
  struct Shot {
    long frame;
    std::string path;
  };
  std::vector<Shot> shots;
  std::string loadPath, savePath, wavPath;
  // The run enters the game folder: a file named from here stays where it was named.
  auto absolute = [](const char* path, std::string* out) {
    std::error_code ec;
    *out = std::filesystem::absolute(path, ec).string();
    return !ec && path[0] != 0;
  };
  for (int i = 2; i < argc; ++i) {
    if (std::strcmp(argv[i], "--frames") == 0) {
      const char* v = i + 1 < argc ? argv[++i] : "";
      char* end = nullptr;
      frames = std::strtol(v, &end, 10);
      if (!*v || *end || frames < 0 || *v == '-') return BadArgument(std::string("--frames needs a count of frames: ") + v);
    } else if (std::string missing; Tool_TakeOption("--key", argc, argv, &i, &key, &missing)) {
      if (!missing.empty()) return BadArgument(missing);
    } else if (std::strcmp(argv[i], "--map") == 0) {
      const std::string v = i + 1 < argc ? argv[++i] : "";
      if (!ParseNumber(v, &mapId) || mapId < 0) return BadArgument("--map needs a map number: " + v);
    } else if (std::strcmp(argv[i], "--at") == 0) {
      const std::string at = i + 1 < argc ? argv[++i] : "";
      const size_t comma = at.find(',');
      if (comma == std::string::npos || !ParseNumber(at.substr(0, comma), &atX) ||
          !ParseNumber(at.substr(comma + 1), &atY) || atX < 0 || atY < 0)
        return BadArgument("--at needs a tile X,Y: " + at);
    } else if (std::strcmp(argv[i], "--input") == 0) {
      if (i + 1 >= argc) return BadArgument("--input needs a file");
      inputPath = argv[++i];
    } else if (std::strcmp(argv[i], "--no-speed-up") == 0) {
      options.speedUp = false;
    } else if (std::strcmp(argv[i], "--log") == 0) {
      if (i + 1 >= argc) return BadArgument("--log needs a folder");
      logFolder = argv[++i];
    } else if (std::strcmp(argv[i], "--load") == 0 || std::strcmp(argv[i], "--save") == 0) {
      const bool load = argv[i][2] == 'l';
      if (i + 1 >= argc || !absolute(argv[i + 1], load ? &loadPath : &savePath))
        return BadArgument(std::string(argv[i]) + " needs a file");
      ++i;
    } else if (std::strcmp(argv[i], "--wav") == 0) {
      if (i + 1 >= argc || !absolute(argv[i + 1], &wavPath)) return BadArgument("--wav needs an OUT.wav");
      ++i;
    } else if (std::strcmp(argv[i], "--shot") == 0) {
      long frame = -1;
      if (i + 2 >= argc || !ParseNumber(argv[i + 1], &frame) || frame < 0 || argv[i + 2][0] == 0)
        return BadArgument("--shot needs a frame and an OUT.png");
      // The run enters the game folder: the picture goes where it was named from here.
      std::error_code ec;
      const std::filesystem::path out = std::filesystem::absolute(argv[i + 2], ec);
      if (ec) return BadArgument(std::string("--shot: bad path ") + argv[i + 2]);
      shots.push_back({frame, out.string()});
      i += 2;
    } else {
      return BadArgument(std::string("unknown argument: ") + argv[i]);
    }
  }
  if (atX >= 0 && mapId < 0) return BadArgument("--at needs --map");
  std::vector<AutoPlay_InputRange> input;
  std::string inputError;
  if (!inputPath.empty() && (!(inputError = Tool_InputFileProblem(inputPath)).empty() ||
                             !AutoPlay_ReadInput(inputPath, &input, &inputError))) {
    std::fprintf(stderr, "vzrun: %s\n", inputError.c_str());
    return 2;
  }
  if (!Tool_KeepLog("vzrun", logFolder)) return 1;
  // What the player named is theirs to read and write, outside the game's folders.
  std::vector<std::string> own = {loadPath, savePath, wavPath};
  if (!logFolder.empty()) own.push_back((std::filesystem::absolute(logFolder) / "Log.txt").string());
  for (const Shot& shot : shots) own.push_back(shot.path);
  RtSys_AddOwnFiles(own);
  for (const Shot& shot : shots) frames = std::max(frames, shot.frame);
  if (!Tool_StartInGameFolder("vzrun", folder, key) || !Tool_FolderHoldsGame("vzrun", folder)) return 1;
  // The game's own writes keep the disk's floor free, as in the player.
  ScriptBudget_SetDiskFloor(-1, -1);
  const RunWriteFolder writes;
  if (writes.path.empty()) {
    std::fprintf(stderr, "vzrun: cannot make a temporary folder for the game's own files: %s\n",
                 std::strerror(errno));
    return 1;
  }
  App_WriteFolderPath = writes.path;
  // Each file named for output is looked at where it was typed before the run, as Game does: one
  // that cannot be written there is refused now.
  std::vector<std::string> outputs = {savePath, wavPath};
  for (const Shot& shot : shots) outputs.push_back(shot.path);
  for (const std::string& path : outputs)
    if (const char* why = path.empty() ? nullptr : AutoPlay_OutputProblem(path)) {
      std::fprintf(stderr, "vzrun: cannot write %s: %s\n", path.c_str(), why);
      return 1;
    }

  // Reports go into the printed record, not into a file of the game folder.
  Util_SetErrorLogEnabled(false);
  std::string error;
  if (!VzRun_LoadGame(options, &error)) {
    if (!Tool_ReportWrongKey("vzrun", key)) std::fprintf(stderr, "vzrun: %s\n", error.c_str());
    return 1;
  }
  // The library runs headless for every run: the windows lay their texts out with its fonts.
  if (!VzRunShot_StartLibrary() && !shots.empty()) {
    std::fprintf(stderr, "vzrun: the media library did not start for --shot\n");
    VzRun_End();
    return 1;
  }
  if (!wavPath.empty()) VzRunSound_Start();
  // One rule for every output: each is tried whatever became of the others, one not written is
  // said on standard error and ends the run with status 1 (the game's own error status stands),
  // and the record is printed all the same.
  bool outputFailed = false;
  // The pictures due after `frame`.
  auto takeShots = [&](long frame) {
    for (const Shot& shot : shots)
      if (shot.frame == frame && !VzRunShot_Write(shot.path)) {
        std::fprintf(stderr, "vzrun: cannot write %s\n", shot.path.c_str());
        outputFailed = true;
      }
  };
  auto end = [&](int code) {
    VzRunShot_End();  // the sprites before the characters they draw
    VzRun_End();
    return code;
  };
  // The reports raised since the last call, then the boxes the game showed: a map it cannot set
  // up ends it with a box, not a report.
  auto takeReports = [](std::vector<std::string>& into) {
    for (std::string& r : VzRun_TakeReports()) into.push_back(std::move(r));
    size_t n = 0;
    const RtSys_MessageBoxRecord* boxes = RtSys_ShownMessageBoxes(&n);
    for (size_t i = 0; i < n; ++i) into.push_back(boxes[i].caption + "\n" + boxes[i].text);
    RtSys_ClearShownMessageBoxes();
  };
  std::vector<std::string> reports;
  if (!VzRun_SetupMap(static_cast<int32_t>(mapId), static_cast<int32_t>(atX),
                      static_cast<int32_t>(atY), &error)) {
    // Why, as the game showed it: the line says it, and the record gives every report.
    takeReports(reports);
    std::string why = reports.empty() ? std::string() : reports.back();
    for (char& c : why)
      if (c == '\r' || c == '\n') c = ' ';
    while (!why.empty() && why.back() == ' ') why.pop_back();
    std::fprintf(stderr, "vzrun: %s%s%s\n", error.c_str(), why.empty() ? "" : ": ", why.c_str());
    int endCode = 0;
    VzRun_Ended(&endCode);
    std::printf("{\"frames\":0,\"variables\":%s,\"map\":%s,\"view\":%s,\"ended\":true,\"exitCode\":%d,\"reports\":%s}\n",
                VzRun_VariablesJson().c_str(), VzRun_MapJson().c_str(), VzRun_ViewJson().c_str(), endCode ? endCode : 1,
                VzRun_TextListJson(reports).c_str());
    return end(endCode ? endCode : 1);
  }
  takeReports(reports);
  std::string loadJson;
  if (!loadPath.empty()) {
    // A file the load cannot read says why, where the game's own load is silent (a slot not saved).
    const std::string unread = VzRun_SaveFileProblem(loadPath);
    const bool loaded = unread.empty() && VzRun_LoadSave(loadPath);
    loadJson = ",\"load\":{\"file\":" + VzRun_TextListJson({loadPath}).substr(1);
    loadJson.pop_back();
    std::vector<std::string> loadReports;
    if (!unread.empty()) loadReports.push_back(unread);
    takeReports(loadReports);
    if (!loaded && loadReports.empty()) loadReports.push_back(VzRun_SilentLoadFailure(loadPath));
    loadJson += ",\"ok\":" + std::string(loaded ? "true" : "false") + ",\"reports\":" + VzRun_TextListJson(loadReports) + "}";
  }
  if (!shots.empty()) {
    VzRunShot_BuildScene();
    VzRun_AsFrame(VzRunShot_DrawFirst);
  }
  takeShots(0);
  // The first drawing may raise a report (a tile that does not exist), and end the game with it.
  takeReports(reports);
  long ran = 0;
  // A game that asked to end the process (a damaged save, say) runs no frame after that.
  for (; ran < frames && SystemInfo.sceneState == 1 && !VzRun_Ended(nullptr); ++ran) {
    VzRun_SetInput(AutoPlay_KeysAt(input, ran + 1));
    VzRun_Frame(VzRunShot_AfterFrame);
    if (!wavPath.empty()) VzRunSound_AfterFrame();
    takeShots(ran + 1);
    takeReports(reports);
  }
  int endCode = 0;
  const bool ended = VzRun_Ended(&endCode);
  // A shot whose frame never came is not made at all.
  for (const Shot& shot : shots)
    if (shot.frame > ran) {
      std::fprintf(stderr, "vzrun: the run ended after frame %ld, before frame %ld: %s is not written\n", ran,
                   shot.frame, shot.path.c_str());
      outputFailed = true;
    }
  if (!wavPath.empty() && !VzRunSound_Write(wavPath)) {
    std::fprintf(stderr, "vzrun: cannot write %s\n", wavPath.c_str());
    outputFailed = true;
  }
  std::string saveJson;
  if (!savePath.empty() && ended) {
    std::fprintf(stderr, "vzrun: the game ended: %s is not written\n", savePath.c_str());
    outputFailed = true;
  } else if (!savePath.empty()) {
    const bool saved = VzRun_WriteSave(savePath);
    saveJson = ",\"save\":{\"file\":" + VzRun_TextListJson({savePath}).substr(1);
    saveJson.pop_back();
    saveJson += ",\"ok\":" + std::string(saved ? "true" : "false") + "}";
    takeReports(reports);
    if (!saved) {
      std::fprintf(stderr, "vzrun: cannot write %s\n", savePath.c_str());
      outputFailed = true;
    }
  }
  const std::string out = "{\"frames\":" + std::to_string(ran) + loadJson + saveJson + ",\"variables\":" +
                          VzRun_VariablesJson() + ",\"map\":" + VzRun_MapJson() + ",\"view\":" + VzRun_ViewJson() +
                          (ended ? ",\"ended\":true,\"exitCode\":" + std::to_string(endCode) : ",\"ended\":false") +
                          ",\"reports\":" + VzRun_TextListJson(reports) + "}";
  std::printf("%s\n", out.c_str());
  return end(ended && endCode != 0 ? endCode : outputFailed ? 1 : 0);
}
