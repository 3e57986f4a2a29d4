#include "GameMask.h"

#include <algorithm>

#include "Globals.h"
#include "RuntimeSystem.h"
#include "interpreter/CommandInterpreter.h"
#include "shell/App.h"
#include "TextUtil.h"
#include "VeRiru.h"
#include "interpreter/ErrorReport.h"

Game_ScreenMask ScreenMask;

namespace {

constexpr int32_t kClearMark = -9999;
// The second value of the clear mark's record that stands for the folded draws.
constexpr int32_t kBaseMark = -2;

// What a kept name holds: its bytes by name and by use, and the two entries.
int64_t KeptNameBytes(const std::string& name) { return 2 * (static_cast<int64_t>(name.size()) + 64); }

// The mask's handle for a name, loaded and reported only the first time the name is seen (or
// the first time after it was let go). *refused (reported) when keeping the name would pass the
// script budget: nothing is then loaded or kept.
int32_t MaskFor(Game_ScreenMask& m, const std::string& name, bool* refused) {
  *refused = false;
  const uint64_t now = ++m.useClock;
  if (auto it = m.masksByName.find(name); it != m.masksByName.end()) {
    m.maskUses.erase(it->second.lastUse);
    it->second.lastUse = now;
    m.maskUses.emplace_hint(m.maskUses.end(), now, name);
    return it->second.handle;
  }
  if (m.masksByName.size() >= GameMask_KeptMasks && !m.maskUses.empty()) {
    const auto oldest = m.maskUses.begin();
    if (const auto it = m.masksByName.find(oldest->second); it != m.masksByName.end()) {
      if (it->second.handle != -1) VuZor::Mask_DeleteHandle(it->second.handle);
      m.masksByName.erase(it);
    }
    m.namesHeld.Resize(std::max<int64_t>(0, m.namesHeld.Bytes() - KeptNameBytes(oldest->second)), nullptr);
    m.maskUses.erase(oldest);
  }
  if (!m.namesHeld.Resize(m.namesHeld.Bytes() + KeptNameBytes(name), Text_CutAtCharBoundary(name, 259).c_str())) {
    *refused = true;
    return -1;
  }
  // A name that leads out of the game folder (by "..", or by a link) names no mask of the game.
  const std::string path = Data_FolderPath + name;
  RtSys_SyncFileRoots();  // found from the game folder as it stands
  const int32_t handle = VuZor::Mask_LoadImage(path.c_str());
  m.masksByName[name] = {handle, now};
  m.maskUses.emplace_hint(m.maskUses.end(), now, name);
  if (handle == -1)
    App_ShowErrorMessage(true, RtSys_Msg(u"■LoadGraphic error:以下のファイルが見つかりません"), name,
                         RtSys_Msg(u"ファイル読み込みエラー　※このままプレイを続行すると強制終了の恐れがあります"));
  return handle;
}

// Forgets every loaded name (the handles are deleted by the caller, or gone with the module's).
void ForgetMasks(Game_ScreenMask& m) {
  m.masksByName.clear();
  m.maskUses.clear();
  m.namesHeld.Release();
}

// The records after the leading clear or fill become one record of what they left on the mask
// screen. Without a mask screen to read the draws reached none, and they are dropped.
void Fold(Game_ScreenMask& m) {
  const bool lead = !m.history.empty() && m.history[0].size() >= 3 && m.history[0][0] == kClearMark &&
                    m.history[0][1] == -1;
  m.history.resize(lead ? 1 : 0);
  m.historyNames.resize(m.history.size());
  m.historyNameBytes = 0;
  m.base.clear();
  m.baseWidth = m.baseHeight = 0;
  int w = 0, h = 0;
  if (VuZor::Mask_QueryScreenSize(&w, &h) != 0 || w <= 0 || h <= 0) return;
  m.base.resize(static_cast<size_t>(w) * static_cast<size_t>(h));
  if (VuZor::Mask_ReadScreen(m.base.data(), w, h) != 0) {
    m.base.clear();
    return;
  }
  m.baseWidth = w;
  m.baseHeight = h;
  m.history.push_back({kClearMark, kBaseMark, 0});
  m.historyNames.emplace_back();
}

}  // namespace

void GameMask_Apply(Game_ScreenMask& m, int32_t kind, int32_t x, int32_t y, int32_t v, const std::string& name) {
  if (m.recording <= 0) return;
  if (kind == -1) {
    m.history.clear();
    m.historyNames.clear();
    m.historyNameBytes = 0;
    m.base.clear();
    m.baseWidth = m.baseHeight = 0;
    m.history.push_back({kClearMark, -1, v});
    m.historyNames.emplace_back();
  } else if (kind == 1) {
    m.history.push_back({x, y, v});
    m.historyNames.push_back(name);
    m.historyNameBytes += static_cast<int64_t>(name.size());
    if (m.history.size() > GameMask_FoldRecords || m.historyNameBytes > GameMask_FoldNameBytes) Fold(m);
  }
}

void GameMask_MakeScreen(Game_ScreenMask& m) {
  if (m.screenMade != 0) return;
  VuZor::Mask_MakeScreen();
  m.screenMade = 1;
  GameMask_Apply(m, -1, -1, -1, 0, "");
}

void GameMask_Fill(Game_ScreenMask& m, int32_t v) {
  GameMask_MakeScreen(m);
  VuZor::Mask_FillScreen(v);
  GameMask_Apply(m, -1, -1, -1, v, "");
}

void GameMask_Load(Game_ScreenMask& m, int32_t x, int32_t y, int32_t mode, int32_t centre, const std::string& name) {
  GameMask_MakeScreen(m);
  bool refused;
  const int32_t handle = MaskFor(m, name, &refused);
  if (refused) return;
  const int64_t scale = std::max(App_ScreenScale, 1);
  int64_t px = x * scale, py = y * scale;
  if (centre == 1) {
    int w = 0, h = 0;
    VuZor::Mask_QuerySize(handle, &w, &h);
    px -= w / 2;
    py -= h / 2;
  }
  // No drawn record may take the clear and fill records' mark.
  const int32_t sx = static_cast<int32_t>(std::clamp<int64_t>(px, -9998, INT32_MAX));
  const int32_t sy = static_cast<int32_t>(std::clamp<int64_t>(py, INT32_MIN, INT32_MAX));
  if (mode != 0 && mode != 1) return;
  VuZor::Mask_DrawToScreen(sx, sy, handle, mode);
  GameMask_Apply(m, 1, sx, sy, mode, name);
}

void GameMask_ReleaseAll(Game_ScreenMask& m) {
  for (const auto& [name, mask] : m.masksByName) VuZor::Mask_DeleteHandle(mask.handle);
  ForgetMasks(m);
  if (m.screenMade == 1) {
    VuZor::Mask_FillScreen(0);
    GameMask_Apply(m, -1, -1, -1, 0, "");
  }
}

void GameMask_ReleaseAll() { GameMask_ReleaseAll(ScreenMask); }

void GameMask_RecreateScreen(Game_ScreenMask& m) {
  // A game that never used the mask gets none from a device reset.
  if (m.screenMade == 0) return;
  m.recording = 0;
  ForgetMasks(m);
  VuZor::Mask_DeleteScreen();
  VuZor::Mask_DeleteAll();
  m.screenMade = 0;
  VuZor::Mask_MakeScreen();
  m.screenMade = 1;
  for (size_t i = 0; i < m.history.size(); ++i) {
    const std::vector<int32_t>& r = m.history[i];
    if (r.size() < 3) continue;
    if (r[0] == kClearMark && r[1] == kBaseMark) {
      VuZor::Mask_WriteScreen(m.base.data(), m.baseWidth, m.baseHeight);
    } else if (r[0] == kClearMark) {
      VuZor::Mask_FillScreen(r[2]);
    } else {
      bool refused;
      const int32_t handle = MaskFor(m, i < m.historyNames.size() ? m.historyNames[i] : std::string(), &refused);
      if (!refused) VuZor::Mask_DrawToScreen(r[0], r[1], handle, r[2]);
    }
  }
  m.recording = 1;
}

void GameMask_RecreateScreen() { GameMask_RecreateScreen(ScreenMask); }
int ScreenMask_InUseFlag() { return ScreenMask.screenMade; }
