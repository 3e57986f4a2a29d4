// The mask screen as the game uses it (`Game_ScreenMask`): the mask images loaded by file name
// and a history of the clears, fills and draws since the last clear or fill, so that the mask
// screen can be made again exactly after the graphics device was lost.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "ScriptBudget.h"

struct Game_ScreenMask {
  struct Loaded {
    int32_t handle = -1;  // -1 for a file that failed to load
    uint64_t lastUse = 0;
  };
  int32_t screenMade = 0;  // 1 once the mask screen exists
  std::map<std::string, Loaded> masksByName;
  // The names of masksByName by their last use, oldest first: past GameMask_KeptMasks names the
  // oldest is let go, so that a game making up names keeps a bounded set of images.
  std::map<uint64_t, std::string> maskUses;
  uint64_t useClock = 0;
  // The kept names' bytes (each is kept twice, by name and by use) taken from the script budget.
  ScriptBudget_Held namesHeld;
  // {-9999, -1, v} clear or fill; {x, y, mode} draw; {-9999, -2, 0} the mask screen as the draws
  // folded into it left it (`base`)
  std::vector<std::vector<int32_t>> history;
  std::vector<std::string> historyNames;  // the drawn file name, "" for the others
  int32_t recording = 1;                  // 0 while a rebuild runs
  // The history's draws are folded into a copy of the mask screen once they pass a count or
  // their names a size, so that a game drawing without end keeps a bounded history that still
  // rebuilds the same mask screen.
  std::vector<uint8_t> base;
  int32_t baseWidth = 0, baseHeight = 0;
  int64_t historyNameBytes = 0;
};

// The mask images (or missing files) kept by name; one let go is loaded again when drawn again.
constexpr size_t GameMask_KeptMasks = 64;
// The draws (and the bytes of their names) a history holds before they are folded.
constexpr size_t GameMask_FoldRecords = 4096;
constexpr int64_t GameMask_FoldNameBytes = 1 << 20;

extern Game_ScreenMask ScreenMask;

// Records one operation: kind -1 starts a new history with a clear or fill of v; kind 1 adds a
// draw at (x, y) in mode v of the named image, one already made on the mask screen (a fold reads
// its effect from there).
void GameMask_Apply(Game_ScreenMask& mask, int32_t kind, int32_t x, int32_t y, int32_t v, const std::string& name);
// Makes sure the mask screen exists, loads the named image once and draws it at the game-pixel
// position (centred on it when centre is 1) in mode 0 (AND) or 1 (OR).
void GameMask_Load(Game_ScreenMask& mask, int32_t x, int32_t y, int32_t mode, int32_t centre, const std::string& name);
// Deletes every loaded mask image and clears an existing mask screen.
void GameMask_ReleaseAll(Game_ScreenMask& mask);
void GameMask_ReleaseAll();
// Makes the mask screen again from the history (after a device loss), when there is one.
void GameMask_RecreateScreen(Game_ScreenMask& mask);
void GameMask_RecreateScreen();
// 1 while the mask screen exists: the drawing then switches masking per object.
int ScreenMask_InUseFlag();
// Makes the mask screen when it does not exist yet, with an empty history.
void GameMask_MakeScreen(Game_ScreenMask& mask);
// Fills the mask screen with v (0 or 1), making it first, and starts a new history.
void GameMask_Fill(Game_ScreenMask& mask, int32_t v);
