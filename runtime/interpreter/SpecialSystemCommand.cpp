// The special system command (code 10001): restart the program, create a folder, save the screen
// as JPEG, copy a file, and the chip image table that the image-tile mode of map drawing draws.
// Every path that game data names for writing stays inside the game folder and off the data files.
#include <algorithm>
#include <climits>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "CommandHandlers.h"
#include "DebugWindow.h"
#include "ErrorReport.h"
#include "Globals.h"
#include "RoVirozeru.h"
#include "RoVirozeruCapture.h"
#include "RuntimeSystem.h"
#include "ScriptBudget.h"
#include "shell/App.h"
#include "shell/GameIni.h"
#include "SystemInfo.h"
#include "TextUtil.h"
#include "VzFont.h"
#include "VzSound.h"
#include "VzSystemWin.h"
#include "presentation/SystemState.h"
#include "presentation/TextCodes.h"

namespace {

inline int32_t Arg(const Game_EventCommand& c, size_t n) { return n < c.args.size() ? c.args[n] : 0; }

const char16_t* const kOutsideFolder = u"エラー：ゲームフォルダ外部にはファイル出力/読込はできません([./]も使えません)";

std::string Expand(const Game_CommandInterpreter& r, const std::string& text) {
  return Text_ExpandValueCodes(text, r.mapEventId, r.commonEventId, r.mapId, 1, 0, nullptr, nullptr, 0);
}

void Report(const std::string& a, const std::string& b, const std::string& c) { App_ShowErrorMessage(true, a, b, c); }

std::string GamePath(const std::string& path) { return Game_FolderPath.empty() ? path : Game_FolderPath + path; }

// atoi, held to the int range.
int32_t Number(const std::string& text) {
  const long long v = std::strtoll(text.c_str(), nullptr, 10);
  return static_cast<int32_t>(std::clamp<long long>(v, INT32_MIN, INT32_MAX));
}

std::string FirstString(const Game_EventCommand& c) { return c.strings.empty() ? std::string() : c.strings[0]; }

// A path the service writes to: inside the game folder, and no ".dat" or ".project" file into a
// "Basicdata" folder. A refused path is reported with the service's name.
bool WritePathAllowed(const char* service, const std::string& path) {
  if (!Util_IsSafeRelativePath(path.c_str(), 1)) {
    Report(RtSys_Msg(kOutsideFolder), path, Interp_FormatEventLocation());
    return false;
  }
  if (!Util_IsSafeWritePath(path.c_str())) {
    Report(std::string("[") + service + " Error] No .dat or .project file may be written into a Basicdata folder",
           path, Interp_FormatEventLocation());
    return false;
  }
  return true;
}

void Restart() {
  // What the game wrote counts on in the program the restart starts: told before anything ends.
  const std::vector<std::string> settings = {std::string(ScriptBudget_CarriedVariable) + "=" +
                                             ScriptBudget_DiskCountToCarry()};
  if (Debug_Window.openFlag) Debug_CloseTextWindow();
  VuZor::Graphics_DeleteAllGraphs();
  VuZor::Sound_DeleteAll();
  VuZor::Font_Reinitialize();
  VuZor::System_End();
  Config_WriteGameIni(0, SystemState.frameSkipLevel);
  // The process keeps its current folder; the new one starts where this one did. No private font
  // was put into the system, so none is taken out.
  Interp_RestartHook(RtSys_ExecutablePath(), App_StartArguments, App_StartFolder, settings);
}

void CopyFile(const Game_CommandInterpreter& r, const Game_EventCommand& c) {
  const std::string t = Expand(r, FirstString(c));
  const size_t at = t.find(">>");
  if (at == std::string::npos) {
    Report("[Copy Error] Not found \">>\"", Interp_FormatEventLocation(), "");
    return;
  }
  const std::string source = t.substr(0, at), destination = t.substr(at + 2);
  if (!Util_IsSafeRelativePath(source.c_str(), 1)) {
    Report(RtSys_Msg(kOutsideFolder), source, Interp_FormatEventLocation());
    return;
  }
  if (!WritePathAllowed("Copy", destination)) return;
  const std::string from = GamePath(source), to = GamePath(destination);
  // A missing source leaves the destination as it is, and so does the source itself under another
  // spelling: the copy replaces the destination only once it is written whole. A source that is a
  // link leading out is not read either, and that is said.
  const int64_t size = RtSys_FileSize(from);
  if (size < 0) {
    if (RtSys_LeadsOut(from))
      Report(RtSys_Msg(u"【ファイルコピー】ファイルをコピーできませんでした。"),
             RtSys_Msg(u"コピー元はゲームフォルダの外に通じるリンクのため、読み込みません"), source);
    return;
  }
  ScriptBudget_DiskWrite counted(to, size);
  if (!counted.TakeOrRefuse(destination.c_str())) return;
  if (RtSys_CopyFile(from, to) || RtSys_LastWriteError() == RtSys_FileError::SameFile) return;
  // A long copy stops for a close: the game ends, and the destination stays as it was.
  if (Interp_EndPending()) return;
  std::string inTheWay;
  const RtSys_FileError cause = RtSys_WriteErrorAt(to, &inTheWay);
  Report(RtSys_Msg(u"【ファイルコピー】ファイルをコピーできませんでした。"), RtSys_FileErrorText(cause, inTheWay), to);
}

void ChipImage(const Game_CommandInterpreter& r, const Game_EventCommand& c) {
  const std::string t = Expand(r, FirstString(c));
  Game_SystemState& s = SystemState;
  if (t == "RESET") {
    s.imageTileNames.clear();
    s.imageTileX.clear();
    s.imageTileY.clear();
    s.imageTileFrameCounts.clear();
    s.imageTileFramePeriods.clear();
    return;
  }
  const size_t arrow = t.find("=>");
  if (arrow == std::string::npos) {
    Report("[MapSetting Error] Not found \"=>\"", Interp_FormatEventLocation(), "");
    return;
  }
  const std::string name = t.substr(0, arrow);
  std::string rest = t.substr(arrow + 2);
  // Up to the first separator; the rest loses it and what came before, or stays when the
  // separator is missing (so a lone number is read again as the next field).
  auto field = [&](char separator, bool emptyWithout) {
    const size_t at = rest.find(separator);
    std::string f = rest.substr(0, at);
    if (at != std::string::npos) rest.erase(0, at + 1);
    else if (emptyWithout) rest.clear();
    return f;
  };
  const std::string nText = field(',', false);
  const std::string xText = field(',', false);
  const std::string yText = field('/', true);
  const std::string patternsText = field(',', true);
  const std::string framesText = rest.substr(0, rest.find(','));
  const int64_t e = int64_t{Number(nText)} + 1;
  if (e <= 1) return;
  if (e > kInterp_ChipImageLastEntry) {
    Report("[MapSetting Error] Number out of range (1 - " + std::to_string(kInterp_ChipImageLastEntry - 1) + ")",
           Interp_FormatEventLocation(), "");
    return;
  }
  const size_t entry = static_cast<size_t>(e);
  if (entry >= s.imageTileNames.size()) {
    s.imageTileNames.resize(entry + 1);
    s.imageTileX.resize(entry + 1);
    s.imageTileY.resize(entry + 1);
    s.imageTileFrameCounts.resize(entry + 1);
    s.imageTileFramePeriods.resize(entry + 1);
  }
  s.imageTileNames[entry] = name;
  s.imageTileX[entry] = Number(xText);
  s.imageTileY[entry] = Number(yText);
  s.imageTileFrameCounts[entry] = std::max(1, Number(patternsText));
  s.imageTileFramePeriods[entry] = std::max(1, Number(framesText));
  SystemInfo.mapRedrawFlag = 1;
}

void StartAndEnd(const std::u16string& executable, const std::vector<std::string>& args, const std::string& folder,
                 const std::vector<std::string>& settings) {
  RtSys_StartProgram(executable, args, folder, settings);
  std::exit(0);
}

}  // namespace

Interp_RestartFunction Interp_RestartHook = StartAndEnd;

bool Interp_CmdSpecialSystem(Game_CommandInterpreter& r) {
  const Game_EventCommand& c = *r.current;
  switch (Arg(c, 1)) {
    case 14: Restart(); break;
    case 16: {
      const std::string path = FirstString(c);
      // A folder takes a block and an inode of the disk: counted as what the game writes.
      if (!WritePathAllowed("Folder", path)) break;
      ScriptBudget_DiskWrite counted(GamePath(path), 0, ScriptBudget_DiskWrite::Folder);
      if (counted.TakeOrRefuse(path.c_str())) RtSys_CreateDirectory(GamePath(path));
      break;
    }
    case 17: {
      const std::string name = Expand(r, FirstString(c));
      // The picture counts once it is made, before it takes the place of what the name held.
      bool refused = false;
      std::optional<ScriptBudget_DiskWrite> counted;
      if (WritePathAllowed("Screenshot", name) && !RtSys_WriteInPlace(GamePath(name), [&](const std::string& temporary) {
            if (VuZor::Graphics_SaveScreenAsJpeg(0, 0, App_ScreenWidth, App_ScreenHeight, temporary.c_str(), 95,
                                                 1) != 0)
              return false;
            refused = !counted.emplace(GamePath(name), RtSys_FileSize(temporary)).TakeOrRefuse(name.c_str());
            return !refused;
          }) && !refused)
        Report(RtSys_Msg(u"【スクリーンショット】ファイルを保存できませんでした。"),
               RtSys_FileErrorText(RtSys_LastWriteError()), GamePath(name));
      break;
    }
    case 18: CopyFile(r, c); break;
    case 20: ChipImage(r, c); break;
    default: break;  // 19 and every other value: nothing
  }
  return true;
}
