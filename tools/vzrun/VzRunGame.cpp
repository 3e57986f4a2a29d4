#include "VzRunGame.h"

#include <cstdio>

#include "BasicData.h"
#include "CommonEvent.h"
#include "DataReader.h"
#include "Database.h"
#include "Globals.h"
#include "RuntimeSystem.h"
#include "StandIns_Map.h"
#include "StandIns_Presentation.h"
#include "StandIns_Shell.h"
#include "SystemInfo.h"
#include "Variables.h"
#include "interpreter/ErrorReport.h"

namespace {

std::vector<VzRun_CommonRunner> g_commonRunners;
std::vector<std::string> g_reports;
int g_endCode = 0;

void RecordEnd(int code) { g_endCode = code; }

// The report draws nothing here; it is recorded once written and acknowledged at once.
void RecordReport() { g_reports.push_back(SystemInfo.lastErrorText); }
void Acknowledge() { Game_InputState.decidePressed = true; }

const ErrorReport_Services& ReportServices() {
  static ErrorReport_Services services = [] {
    ErrorReport_Services s{};
    s.updateDebugWindow = RecordReport;
    s.pollInput = Acknowledge;
    return s;
  }();
  return services;
}

// Keeps or drops the runner of one entry, as the live map does.
void RefreshCommonRunner(VzRun_CommonRunner& entry) {
  if (entry.commonIndex < 0 || static_cast<size_t>(entry.commonIndex) >= CommonEvent_Table.size())
    return;
  const Game_CommonEvent& e = CommonEvent_Table[static_cast<size_t>(entry.commonIndex)];
  bool keep = false;
  switch (e.trigger & 0x0F) {
    case 3: keep = true; break;
    case 2: keep = Interp_CommonConditionHolds(e, entry.commonIndex); break;
    default: break;
  }
  if (keep) {
    if (entry.runners.empty()) {
      entry.runners.emplace_back();
      Game_CommandInterpreter& r = entry.runners.back();
      r.depth = 0;
      r.isMain = false;
      r.inputHandle = 0;
      Interp_Reset(r);
      r.parallel = 1;
    }
  } else if (!entry.runners.empty()) {
    Interp_Destroy(entry.runners.front());
    entry.runners.clear();
  }
}

void RefreshAll() {
  for (VzRun_CommonRunner& entry : g_commonRunners) RefreshCommonRunner(entry);
  Interp_EventRefreshFlag = 0;
}

int32_t FrameFactorOf() {
  const int fps = BasicData.settingBytes.size() > 4 ? static_cast<uint8_t>(BasicData.settingBytes[4]) : 60;
  return fps > 0 && 60 / fps >= 1 ? 60 / fps : 1;
}

std::string Escape(const std::string& s) {
  std::string out;
  for (unsigned char c : s) {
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

}  // namespace

std::string VzRun_TextListJson(const std::vector<std::string>& v) {
  std::string s = "[";
  for (size_t i = 0; i < v.size(); ++i) {
    s += i ? ",\"" : "\"";
    s += Escape(v[i]);
    s += '"';
  }
  return s + "]";
}

std::vector<VzRun_CommonRunner>& VzRun_CommonRunners() { return g_commonRunners; }

void VzRun_StartFromTable(const VzRun_Options& options) {
  ErrorReport_SetServices(&ReportServices());
  App_FrameFactor = FrameFactorOf();
  SystemInfo.sceneState = 1;
  Var_Construct();
  if (options.speedUp) Interp_SpeedUpCommonEvents(Var_Running);
  Interp_SetupMainRunner(SystemState.mainRunner, true);
  // The live map's list: one entry per parallel common event, each refreshed once.
  for (VzRun_CommonRunner& entry : g_commonRunners)
    for (Game_CommandInterpreter& r : entry.runners) Interp_Destroy(r);
  g_commonRunners.clear();
  for (size_t i = 0; i < CommonEvent_Table.size(); ++i) {
    const int nibble = CommonEvent_Table[i].trigger & 0x0F;
    if (nibble != 2 && nibble != 3) continue;
    VzRun_CommonRunner entry;
    entry.commonIndex = static_cast<int32_t>(i);
    g_commonRunners.push_back(std::move(entry));
    RefreshCommonRunner(g_commonRunners.back());
  }
}

bool VzRun_LoadGame(const VzRun_Options& options, std::string* error) {
  Data_SetDamagedFileRenaming(false);
  Data_SetEndProcessHandler(RecordEnd);
  RtSys_SetMessageBoxesOnScreen(false);
  g_endCode = 0;
  auto fail = [&](const std::string& why) {
    std::string text = why;
    size_t n = 0;
    const RtSys_MessageBoxRecord* boxes = RtSys_ShownMessageBoxes(&n);
    if (n > 0) text += ": " + boxes[n - 1].text;
    for (char& c : text)
      if (c == '\r' || c == '\n') c = ' ';
    if (error) *error = text;
    return false;
  };
  if (BasicData_ReadGameDat(Data_FolderPath + "BasicData/Game.dat", true) != 1 || g_endCode != 0)
    return fail("cannot read " + Data_FolderName + "BasicData/Game.dat");
  Db_LoadAll(false);
  if (g_endCode != 0) return fail("cannot read the databases");
  Db_BuildNameIndex();
  if (CommonEvent_LoadFile("BasicData/CommonEvent.dat") != 1 || g_endCode != 0)
    return fail("cannot read " + Data_FolderName + "BasicData/CommonEvent.dat");
  CommonEvent_BuildNameIndex();
  VzRun_StartFromTable(options);
  return true;
}

void VzRun_Frame() {
  // What the frame loop and the map update do before the runners.
  Interp_LoadedThisFrame = 0;
  SystemInfo.titleResetFlag = 0;
  Game_InputState.decidePressed = false;  // a report acknowledged last frame
  SystemInfo.commandCounter = 0;
  Interp_FrameStartTime = Interp_Microseconds();
  if (SystemInfo.sceneState != 1) return;
  if (Interp_EventRefreshFlag) RefreshAll();

  Interp_Run(SystemState.mainRunner);
  for (VzRun_CommonRunner& entry : g_commonRunners) {
    if (entry.runners.empty()) continue;
    Game_CommandInterpreter& r = entry.runners.front();
    if (r.commands == nullptr) {
      if (entry.commonIndex < 0 || static_cast<size_t>(entry.commonIndex) >= CommonEvent_Table.size())
        continue;
      Interp_Reset(r);
      r.mapId = CurrentMap.mapId;
      r.commands = &CommonEvent_Table[static_cast<size_t>(entry.commonIndex)].commands;
      r.mapEventId = -1;
      r.commonEventId = entry.commonIndex;
      r.line = 0;
      for (int i = 0; i < 50; ++i) r.branchState[i] = 0;
    }
    Interp_Run(r);
    if (Interp_LoadedThisFrame || SystemInfo.sceneState != 1) break;
  }
}

std::vector<std::string> VzRun_TakeReports() {
  std::vector<std::string> out;
  out.swap(g_reports);
  return out;
}

std::string VzRun_VariablesJson() {
  const Game_Variables& v = Var_Running;
  std::string s = "{\"normal\":";
  s += v.variableSets.empty() ? "[]" : IntList(v.variableSets[0]);
  s += ",\"sets\":[";
  for (size_t i = 1; i < v.variableSets.size(); ++i) {
    if (i > 1) s += ',';
    s += IntList(v.variableSets[i]);
  }
  s += "],\"strings\":" + VzRun_TextListJson(v.stringVars);
  s += ",\"commonSelf\":{";
  for (size_t e = 0; e < v.commonSelfInts.size(); ++e) {
    s += e ? ",\"" : "\"";
    s += std::to_string(e);
    s += "\":{\"numbers\":";
    s += IntList(v.commonSelfInts[e]);
    s += ",\"strings\":";
    s += e < v.commonSelfStrings.size() ? VzRun_TextListJson(v.commonSelfStrings[e]) : "[]";
    s += "}";
  }
  return s + "}}";
}

void VzRun_End() {
  for (VzRun_CommonRunner& entry : g_commonRunners)
    for (Game_CommandInterpreter& r : entry.runners) Interp_Destroy(r);
  g_commonRunners.clear();
  g_reports.clear();
  ErrorReport_SetServices(nullptr);
}
