// The player's entry point: the Linux options, the checks that say in one line why a folder does
// not play, then the game's own start-up, scene loop and shutdown. Options for automated play
// (frames, scripted keys, screenshots, frame hashes, a report) drive the same loop.
#include <cerrno>
#include <chrono>
#include <cinttypes>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "AutoPlay.h"
#include "RoVirozeruScreen.h"
#include "BasicData.h"
#include "DataReader.h"
#include "FrameLoop.h"
#include "Globals.h"
#include "RuntimeSystem.h"
#include "ScriptBudget.h"
#include "Startup.h"
#include "shell/App.h"
#include "shell/FunctionKeys.h"
#include "SystemInfo.h"
#include "TextUtil.h"
#include "VzBase.h"
#include "VzFile.h"
#include "VzLog.h"
#include "VzSystemWin.h"
#include "VzWindowPublic.h"
#include "Windows/VzGraphicsHw.h"
#include "interpreter/ErrorReport.h"
#include "messages/MsgCatalogue.h"
#include "shell/GameInput.h"

namespace {

const char kUsage[] =
    "usage: Game [-f FOLDER] [--key TEXT] [--frames N] [--input FILE] [--shot FRAME OUT.png]... [--hashes]\n"
    "            [--report FILE] [--report-at FRAME FILE]... [--fast] [--save-path DIR]\n"
    "            [--renderer software|d3d11|d3d9] [TOKEN]...\n"
    "       Game --version | --help\n";

int Usage() {
  std::fprintf(stderr, "%s", kUsage);
  return 2;
}

int Help() {
  std::printf("%s\n"
              "Plays the game in FOLDER (the folder that holds \"Data/\" or \"Data.tavo\"); without -f, the\n"
              "game in the current folder.\n\n"
              "  -f FOLDER        the game folder\n"
              "  --key TEXT       the key string the game's \".tavo\" archives were made with (also --key=TEXT)\n"
              "  --save-path DIR  where \"Game.ini\", saves, screenshots and logs go (by default the game\n"
              "                   folder, or a folder under ~/.local/share/vuzor when it is not writable)\n"
              "  TOKEN            the game's own tokens: Test_Of_Main (test play), Use_Debug_Window\n\n"
              "For automated play:\n"
              "  --frames N       end after N frames (also VZ_GAME_FRAMES); by default it runs until closed\n"
              "  --input FILE     keys held per frame range, one line each: \"1-8 right\", \"9-9 ok\"\n"
              "                   (keys up, down, left, right, ok, cancel, sub)\n"
              "  --shot FRAME OUT.png\n"
              "                   after frame FRAME write the back screen as PNG; repeatable\n"
              "  --hashes         print one line per drawn frame: its number and a hash of the back screen\n"
              "  --report FILE    at the end write the frames run, the variables, the map with where\n"
              "                   everyone stands and the error reports as JSON\n"
              "  --report-at FRAME FILE\n"
              "                   the same report after frame FRAME; repeatable\n"
              "  --fast           no pacing waits: every frame runs and draws at once\n"
              "  --renderer NAME  what draws the game. Without it the choice is automatic: the\n"
              "                   hardware back ends in their order (Direct3D 11, else Direct3D 9,\n"
              "                   else software) in the window's GL context where the GL renderer is\n"
              "                   a graphics processor; where it is a software rasterizer (Mesa's\n"
              "                   llvmpipe, softpipe or swrast, the basic render driver under Mesa's\n"
              "                   D3D12 driver: no GPU, a virtual machine, Xvfb) the\n"
              "                   software renderer, which draws the same picture for a fraction of\n"
              "                   the processor time; \"SoftModeFlag=1\" in \"Game.ini\" asks for the\n"
              "                   software renderer and \"Old_DirectX_Use=1\" skips Direct3D 11.\n"
              "                   d3d11: the hardware back ends in their order on any GL renderer;\n"
              "                   d3d9: the same from Direct3D 9; software: the software renderer\n"
              "  --version        print the version and end\n"
              "  --help           print this help and end\n",
              kUsage);
  return 0;
}

// A count of frames: digits only, within what a count holds.
enum class Count { Ok, NotCount, TooLarge };
Count ParseFrames(const char* text, long* out) {
  if (!text || !*text) return Count::NotCount;
  // strtol would pass over leading blanks and take a sign.
  for (const char* c = text; *c; ++c)
    if (*c < '0' || *c > '9') return Count::NotCount;
  char* end = nullptr;
  errno = 0;
  long v = std::strtol(text, &end, 10);
  if (*end || v < 0) return Count::NotCount;
  if (errno == ERANGE) return Count::TooLarge;
  *out = v;
  return Count::Ok;
}

// Why a count was refused, after what the option needs.
std::string CountProblem(const char* text) {
  long ignored = 0;
  if (ParseFrames(text, &ignored) != Count::TooLarge) return std::string(": ") + text;
  return std::string(": ") + text + " is past the largest, " + std::to_string(LONG_MAX);
}

// Another option where a value belongs: a value left out, not a file or folder named so.
bool IsOption(const std::string& text) { return text == "-f" || text == "-h" || text.rfind("--", 0) == 0; }

int Fail(const std::string& line) {
  std::fprintf(stderr, "Game: %s\n", line.c_str());
  return 1;
}

// What ends the game before its window opens shows in a message box as well where a display
// exists (a game started from a file manager says why it ends); the box's line on standard error
// is the one line. A termination signal closes the box and gives the status.
int FailInBox(std::u16string_view caption, const std::string& line) {
  RtSys_MessageBox(line, RtSys_Msg(caption), RtSys_MB_OK);
  return Data_EndStatus(1);
}

// A game file that does not read, once the write folder is known: written to the error log too.
int FailInLoggedBox(std::u16string_view caption, const std::string& line) {
  App_ShowErrorBox(line, RtSys_Msg(caption), RtSys_MB_OK);
  return Data_EndStatus(1);
}

int BadArgument(const std::string& line) {
  Fail(line);
  return Usage();
}

// What automated play asked for.
struct Shot {
  long frame;
  std::string path;
  bool reached = false;  // its frame ran: written then, or said not to be
};
std::vector<Shot> g_reportsAt;
long g_frameLimit = -1;
std::vector<AutoPlay_InputRange> g_input;
bool g_scripted = false;
std::vector<Shot> g_shots;
bool g_hashes = false;
std::string g_reportPath;
std::vector<std::string> g_reports;
bool g_reportWritten = false;
bool g_timing = false;
bool g_timingEveryFrame = false;

// What draws the frames, as --renderer names it.
const char* RendererName() {
  const int api = VuZor::Graphics_HardwarePath() ? VuZor::Graphics_GetApiType() : 0;
  return api == 2 ? "d3d11" : api == 1 ? "d3d9" : "software";
}

// A file named for output that could not be written ends the run with an error status, as a tool
// ends that cannot write what it was asked for.
void OutputFailed() {
  if (App_ExitCode == 0) App_ExitCode = 1;
}

bool WriteReportTo(const std::string& path) {
  if (AutoPlay_WriteReport(path, Scene_FramesRun(), RendererName(), g_reports)) return true;
  OutputFailed();
  return false;
}

// The per-frame lines, written 64 KiB at a time and at the end rather than one write a frame: the
// benchmark reading them measures the game's processor use, not its own reporting's.
std::string g_frameLines;

void FlushFrameLines() {
  std::fputs(g_frameLines.c_str(), stderr);
  g_frameLines.clear();
}

long long SteadyNs() {
  return static_cast<long long>(
      std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch()).count());
}

// The page faults (minor and major) a /proc stat file counts.
long FaultsIn(const char* statFile) {
  std::ifstream in(statFile);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const size_t close = text.rfind(')');
  if (close == std::string::npos) return -1;
  // After the name: state, ppid, pgrp, session, tty, tpgid, flags, minflt, cminflt, majflt.
  std::istringstream fields(text.substr(close + 1));
  std::string skip;
  long minor = 0, major = 0;
  for (int i = 0; i < 7; ++i) fields >> skip;
  fields >> minor >> skip >> major;
  return minor + major;
}

// A step of the start-up: when, and the page faults taken so far by the main thread and by the
// whole process (a first touch of memory is dear on some machines).
void AtStep(const char* step) {
  if (!g_timing) return;
  const long long ns = SteadyNs();
  std::fprintf(stderr, "Game: step %s at %lld ns faults %ld of %ld\n", step, ns, FaultsIn("/proc/thread-self/stat"),
               FaultsIn("/proc/self/stat"));
}

void AfterFirstPump() {
  if (g_timing) std::fprintf(stderr, "Game: first message-pump pass done at %lld ns\n", SteadyNs());
}

bool AfterFrame(int64_t frame, bool drew) {
  // A benchmark aid: when the frames ran, on the steady clock the benchmark reads before it
  // starts the program (VZ_GAME_TIMING=frames: every frame, else the first).
  if (frame <= 2) AtStep(frame == 1 ? "frame1" : "frame2");
  // Frame N is presented at the start of frame N + 1's pass, after its pacing wait.
  if (g_timing && frame == 2) {
    const Scene_PassTimes& p = Scene_LastPassTimes();
    std::fprintf(stderr, "Game: first frame presented at %lld ns\n",
                 SteadyNs() - static_cast<long long>(p.updated - p.presented) * 1000);
  }
  if (g_timing && (frame == 1 || g_timingEveryFrame)) {
    const long long ns = SteadyNs();
    if (frame == 1) std::fprintf(stderr, "Game: first frame drawn at %lld ns\n", ns);
    if (g_timingEveryFrame) {
      // With the pass's steps (µs after its start) and the processor time used so far (µs).
      const Scene_PassTimes& p = Scene_LastPassTimes();
      char line[200];
      std::snprintf(line, sizeof line, "Game: frame %lld at %lld ns pump %lld pace %lld present %lld update %lld drew %d cpu %lld\n",
                    static_cast<long long>(frame), ns, static_cast<long long>(p.pumped - p.start),
                    static_cast<long long>(p.paced - p.start), static_cast<long long>(p.presented - p.start),
                    static_cast<long long>(p.updated - p.start), drew ? 1 : 0,
                    static_cast<long long>(std::clock()) * 1000000 / CLOCKS_PER_SEC);
      g_frameLines += line;
      if (g_frameLines.size() >= 64 * 1024) FlushFrameLines();
    }
  }
  if (g_hashes && drew) std::printf("%" PRId64 " %016" PRIx64 "\n", frame, AutoPlay_ScreenHash());
  bool failed = false;
  for (Shot& shot : g_shots) {
    if (shot.frame != frame) continue;
    shot.reached = true;
    if (!AutoPlay_WriteScreenPng(shot.path)) {
      std::fprintf(stderr, "Game: cannot write %s\n", shot.path.c_str());
      OutputFailed();
      failed = true;
    }
  }
  for (Shot& report : g_reportsAt) {
    if (report.frame != frame) continue;
    report.reached = true;
    if (!WriteReportTo(report.path)) failed = true;
  }
  if (g_scripted) AutoPlay_SetKeys(AutoPlay_KeysAt(g_input, static_cast<long>(frame + 1)));
  return failed || (g_frameLimit >= 0 && frame >= g_frameLimit);
}

// A shot or report whose frame the run never reached is an output not written: said, with the
// error status. Nothing was made for it.
bool g_unreachedSaid = false;
void SayUnreached() {
  if (g_unreachedSaid) return;
  g_unreachedSaid = true;
  for (const std::vector<Shot>* list : {&g_shots, &g_reportsAt})
    for (const Shot& shot : *list)
      if (!shot.reached) {
        std::fprintf(stderr, "Game: the run ended after frame %lld, before frame %ld: %s is not written\n",
                     static_cast<long long>(Scene_FramesRun()), shot.frame, shot.path.c_str());
        OutputFailed();
      }
}

void WriteReport() {
  SayUnreached();
  if (g_reportPath.empty() || g_reportWritten) return;
  g_reportWritten = true;
  WriteReportTo(g_reportPath);
}

// The error report as the screen shows it, with each report kept for --report; a run without
// a player acknowledges it at once.
ErrorReport_Services g_reportServices;
void (*g_screenDebugWindow)() = nullptr;
void (*g_screenPoll)() = nullptr;
void RecordReport() {
  g_reports.push_back(SystemInfo.lastErrorText);
  if (g_screenDebugWindow) g_screenDebugWindow();
}
void AcknowledgeReport() {
  if (g_screenPoll) g_screenPoll();
  Game_InputState.decidePressed = 1;
}

}  // namespace

int main(int argc, char** argv) {
  // SIGTERM, SIGINT and SIGHUP end the game as closing its window does, at any moment.
  VuZor::System_HandleTerminationSignals();
  g_timing = std::getenv("VZ_GAME_TIMING") != nullptr;
  AtStep("main");
  App_StartOptions options;
  const char* gameFolder = nullptr;
  std::vector<std::string> tokens;
  std::string inputPath;
  if (const char* env = std::getenv("VZ_GAME_FRAMES"); env && ParseFrames(env, &g_frameLimit) != Count::Ok)
    return Fail("VZ_GAME_FRAMES is not a count of frames" + CountProblem(env));
  // A start by the game's own restart goes on with what the game wrote before it, and every game
  // write keeps the disk's floor free.
  ScriptBudget_TakeOverDiskCount(std::getenv(ScriptBudget_CarriedVariable));
  ScriptBudget_SetDiskFloor(-1, -1);
  // The value after an option, or why there is none: missing, or another option in its place
  // (with how a value that looks like one is given, where it can be).
  enum Value { kName, kKey, kCount };
  const auto valueOf = [&](int at, const std::string& option, const std::string& needs, Value kind,
                           std::string* why) -> const char* {
    if (at >= argc) {
      *why = option + " needs " + needs;
      return nullptr;
    }
    if (IsOption(argv[at])) {
      const std::string given = argv[at];
      *why = option + " needs " + needs + ", not the option " + given;
      if (kind == kName) *why += " (a name that begins with \"-\" is written ./" + given + ")";
      if (kind == kKey) *why += " (a key that begins with \"-\" is written --key=" + given + ")";
      return nullptr;
    }
    return argv[at];
  };
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    std::string why;
    if (a == "--help" || a == "-h") {
      return Help();
    } else if (a == "--version") {
      std::printf("Game (VuZor Player) %s\n", VZ_VERSION);
      return 0;
    } else if (a == "-f") {
      gameFolder = valueOf(++i, a, "a folder", kName, &why);
      if (!gameFolder) return BadArgument(why);
      tokens.push_back(a);
      tokens.push_back(gameFolder);
    } else if (a.rfind("--key=", 0) == 0) {
      options.archiveKey = a.substr(6);
    } else if (a == "--key") {
      // A key that begins with "--" is given as --key=TEXT.
      const char* key = valueOf(++i, a, "a value", kKey, &why);
      if (!key) return BadArgument(why);
      options.archiveKey = key;
    } else if (a == "--frames") {
      const char* count = valueOf(++i, a, "a count of frames", kCount, &why);
      if (!count) return BadArgument(why);
      if (ParseFrames(count, &g_frameLimit) != Count::Ok)
        return BadArgument(a + " needs a count of frames" + CountProblem(count));
    } else if (a == "--input") {
      const char* file = valueOf(++i, a, "a file", kName, &why);
      if (!file) return BadArgument(why);
      inputPath = file;
    } else if (a == "--shot" || a == "--report-at") {
      // A frame (from 1) and a file: a screenshot or a report after that frame.
      const std::string needs = std::string("a frame (from 1) and ") + (a == "--shot" ? "an OUT.png" : "a FILE");
      const char* count = valueOf(i + 1, a, needs, kCount, &why);
      const char* file = count ? valueOf(i + 2, a, needs, kName, &why) : nullptr;
      if (!count || !file) return BadArgument(why);
      long frame = -1;
      if (ParseFrames(count, &frame) != Count::Ok || frame < 1)
        return BadArgument(a + " needs " + needs + CountProblem(count));
      if (!*file) return BadArgument(a + " needs " + needs);
      // The path as typed: the file layer finds it so, and the messages name it so.
      (a == "--shot" ? g_shots : g_reportsAt).push_back({frame, file});
      i += 2;
    } else if (a == "--hashes") {
      g_hashes = true;
    } else if (a == "--report") {
      const char* file = valueOf(++i, a, "a file", kName, &why);
      if (!file) return BadArgument(why);
      g_reportPath = file;
    } else if (a == "--fast") {
      options.fast = true;
    } else if (a == "--renderer") {
      const std::string name = i + 1 < argc ? argv[i + 1] : "";
      if (name != "software" && name != "d3d11" && name != "d3d9")
        return BadArgument("--renderer needs software, d3d11 or d3d9" + (name.empty() ? "" : ": " + name));
      options.hardware = name != "software";
      options.hardwareForced = options.hardware;
      options.direct3D9 = name == "d3d9";
      ++i;
    } else if (a == "--save-path") {
      const char* folder = valueOf(++i, a, "a folder", kName, &why);
      if (!folder) return BadArgument(why);
      options.savePath = folder;
    } else if (a.rfind("--", 0) == 0) {
      return BadArgument("unknown argument: " + a);
    } else {
      tokens.push_back(a);
    }
  }
  // The files the player named for output are theirs: written as named, outside the game's folders.
  {
    std::vector<std::string> own;
    for (const std::vector<Shot>* list : {&g_shots, &g_reportsAt})
      for (const Shot& shot : *list) own.push_back(shot.path);
    if (!g_reportPath.empty()) own.push_back(g_reportPath);
    RtSys_AddOwnFiles(own);
  }
  // The window system's libraries load while the game's first files are read.
  VuZor::Window_LoadVideoInBackground();
  // Kept for the restart service, which starts the program again as it was started.
  App_StartArguments.assign(argv + 1, argv + argc);
  App_StartFolder = RtSys_CurrentDirectory();
  if (!inputPath.empty()) {
    std::string error;
    if (!AutoPlay_ReadInput(inputPath, &g_input, &error)) return Fail(error);
    g_scripted = true;
  }

  // The library's log is written only in test play, from its very first line, into the write
  // folder: off until that folder is known.
  VuZor::Log_SetLogDisabled(0);

  // Said in one line before any window opens, in the locale's language until the game's data
  // says which it speaks: a folder without a game, a "Game.dat" that does not read, a wrong
  // archive key.
  RtSys_SetDisplayLanguage(Msg_LocaleDisplayLanguage());
  std::string folder = gameFolder ? RtSys_ResolvePath(gameFolder) : RtSys_CurrentDirectory();
  // Found from the folder itself from now on: its own path is the system's, "\" a character there.
  if (!folder.empty()) RtSys_SetGameFolder(folder.back() == '/' ? folder : folder + "/");
  if (folder.empty() || !RtSys_IsDirectory(folder)) {
    // Without -f the folder is the current one: as the system tells it, else as the shell that
    // started the game knew it (a folder removed since has no path the system tells).
    const char* shell = std::getenv("PWD");
    const std::string named = gameFolder ? gameFolder : !folder.empty() ? folder : shell && *shell ? shell : ".";
    // Which of the usual slips it is: a file of the game named for its folder, or a name typed
    // wrong. The file is looked for from the folder it lies in, which is no root of a game.
    bool aFile = false;
    if (!folder.empty()) {
      const size_t slash = folder.find_last_of('/');
      RtSys_SetGameFolder(slash == std::string::npos ? std::string() : folder.substr(0, slash + 1));
      aFile = RtSys_FileSize(folder) >= 0;
      RtSys_SetGameFolder(std::string());
    }
    return FailInBox(u"エラー", Text_FormatOne(RtSys_Msg(aFile ? u"ゲームフォルダとして指定された \"%s\" はフォルダではなくファイルです"
                                                               : u"ゲームフォルダ \"%s\" がありません"),
                                              named));
  }
  if (folder.back() != '/') folder += '/';
  const std::string where = gameFolder ? std::string(gameFolder) : folder.substr(0, folder.size() - 1);
  options.gameFolder = folder;
  if (!RtSys_FolderHoldsGame(folder.substr(0, folder.size() - 1))) {
    std::string line = Text_Format(RtSys_Msg(u"\"%s\" にゲームがありません（\"%s\" フォルダも \"%s\" アーカイブもありません）"),
                                   {where, Data_FolderName, "Data" + Data_ArchiveExtension});
    if (!gameFolder) line += "; " + RtSys_Msg(u"ゲームのフォルダは -f FOLDER で指定します");
    return FailInBox(u"エラー", line);
  }
  // The game folder (set above) and then the write folder (where "Game.ini", saves, screenshots and
  // the library's log go) hold every file the player writes as soon as each is known: what a game
  // ships at a name there is found from the folder, never followed out of it by name.
  {
    std::string error;
    options.writeFolder = App_ChooseWriteFolder(folder, App_DataHome(), options.savePath, &error);
    if (options.writeFolder.empty()) return FailInBox(u"エラー", error);
  }
  RtSys_SetWriteFolder(options.writeFolder);
  // With the game's folders known, each file named for output is looked at where it was typed before
  // anything is made: one that cannot be written there is refused now, not after the frames run.
  for (const std::vector<Shot>* list : {&g_shots, &g_reportsAt})
    for (const Shot& shot : *list)
      if (const char* why = AutoPlay_OutputProblem(shot.path)) return Fail("cannot write " + shot.path + ": " + why);
  if (const char* why = g_reportPath.empty() ? nullptr : AutoPlay_OutputProblem(g_reportPath))
    return Fail("cannot write " + g_reportPath + ": " + why);
  VuZor::Log_SetFolder(RtSys_MultiByteToWide(65001, options.writeFolder.c_str(), options.writeFolder.size()).c_str());
  VuZor::Log_SetLogDisabled(App_ParseCommandLine(tokens).testPlay ? 1 : 0);
  VuZor::Base_SetCharFormat(65001);
  VuZor::File_SetArchiveExtension(Data_ArchiveExtension.c_str() + 1);
  if (!options.archiveKey.empty()) VuZor::File_SetArchiveKeyString(options.archiveKey.c_str());
  VuZor::File_SetArchivePriority(0);
  VuZor::File_SetUseArchive(1);
  const std::string gameDat = Data_FolderPath + "BasicData/Game.dat";
  if (BasicData_ReadGameDat(gameDat, false) != 1) {
    const std::string archive = RtSys_ArchiveWithWrongKey(Data_FolderName + "BasicData/Game.dat");
    if (!archive.empty())
      return FailInLoggedBox(u"読み込みエラー",
                       Text_Format(RtSys_Msg(options.archiveKey.empty()
                                            ? u"アーカイブ %s（\"%s\" のゲーム）の表が既定のキーで復号できません。ゲームのキーを --key TEXT で指定してください"
                                            : u"アーカイブ %s（\"%s\" のゲーム）の表が指定のキーで復号できません"),
                              {archive, where}));
    const std::string damaged = RtSys_DamagedArchive(Data_FolderName + "BasicData/Game.dat");
    if (!damaged.empty())
      return FailInLoggedBox(u"読み込みエラー",
                             Text_Format(RtSys_Msg(u"アーカイブ %s（\"%s\" のゲーム）は途中で切れているか、壊れています。正常なファイルに戻すか、ゲームを入れ直してください"),
                                         {Game_FolderPath + damaged, where}));
    // A "Game.dat" found damaged at an earlier start was set aside: the player learns where it went.
    return FailInLoggedBox(u"読み込みエラー",
                           Data_MissingFileMessage(gameDat, Text_Format(RtSys_Msg(u"%s を読み込めません（\"%s\" のゲーム）"),
                                                                  {Data_FolderName + "BasicData/Game.dat", where})));
  }
  // The double-start check asks the window system: without a display that is all there is to say.
  char why[512] = "";
  if (VuZor::Window_StartWindowSystem(why, static_cast<int>(sizeof why)) != 0)
    return Fail(Text_FormatOne(RtSys_Msg(u"ディスプレイを開けませんでした（%s）。ディスプレイなしで動かすには SDL_VIDEODRIVER=dummy を設定してください"), why));
  // A game's window class is its folder: two different games run side by side, while a second
  // copy of the same game is refused, with a display or without.
  VuZor::Window_SetClassName(("VuZor game " + Game_FolderPath).c_str());
  if (VuZor::Window_ClaimClass())
    return FailInBox(u"エラー", Text_FormatOne(RtSys_Msg(u"\"%s\" のゲームはすでに実行中です"), where));

  g_timingEveryFrame = g_timing && std::string(std::getenv("VZ_GAME_TIMING")) == "frames";
  if (g_timingEveryFrame) std::atexit(FlushFrameLines);
  Scene_SetFast(options.fast);
  Scene_SetAfterFrameHook(AfterFrame);
  App_SetExitHook(WriteReport);
  // An end from deep in the game (an error that ends it) passes no exit hook; its status is set.
  std::atexit(SayUnreached);
  App_SetFirstPumpHook(AfterFirstPump);
  App_SetStepHook(AtStep);
  if (g_scripted) {
    AutoPlay_SetKeys(AutoPlay_KeysAt(g_input, 1));
    GameInput_SetDevice(&AutoPlay_Device());
  }
  ErrorReport_UseScreenServices();
  ErrorReport_EchoToStandardError(true);
  g_reportServices = *ErrorReport_GetServices();
  g_screenDebugWindow = g_reportServices.updateDebugWindow;
  g_reportServices.updateDebugWindow = RecordReport;
  if (g_frameLimit >= 0 || g_scripted) {
    g_screenPoll = g_reportServices.pollInput;
    g_reportServices.pollInput = AcknowledgeReport;
  }
  ErrorReport_SetServices(&g_reportServices);

  for (const Shot& shot : g_shots) options.outputs.push_back(shot.path);
  for (const Shot& report : g_reportsAt) options.outputs.push_back(report.path);
  if (!g_reportPath.empty()) options.outputs.push_back(g_reportPath);
  // A start that fails has said why in its message box.
  if (App_Run(tokens, options) == -1) {
    WriteReport();
    Data_EndProcess(1);
    return 1;
  }
  App_Shutdown();
  return 0;
}
