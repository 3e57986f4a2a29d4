// One game frame (`Scene_UpdateFrame`): a pending transfer, the refresh after a load, the map,
// characters, runners, windows, pictures and sound advanced in the order of the game's editor
// version, and, when the frame loop asks for it, the whole screen drawn; and the map transfer.
#pragma once

#include <cstdint>

struct Game_Scene;

// +1 per game frame, modulo 10,000,000 (animated text codes read it).
extern int32_t App_FrameCounter;

void Scene_UpdateFrame(Game_Scene& scene);
// One frame of the running transition (a load's, a transfer's, a script's) gone by.
void Scene_CountDownTransition();
void Scene_ProcessTransfer(Game_Scene& scene);
// The same transfer where no scene is drawn (the headless tools): false when the target map could
// not be set up.
bool Scene_ProcessTransferWithoutScene();
// The scene after a load or anything else that stopped the frame (every graphic may be gone, the
// map's characters made anew): graphics released, sprites and renderer made again, the windows
// cleared with their skins loaded again.
void Scene_Remake(Game_Scene& scene);
// Draws the frame (the back screen): map or still screen, tone, pictures, windows, flash,
// transition and the status line.
void Scene_DrawFrame(Game_Scene& scene);

// The scroll, in quarter pixels along one axis, that centres the view on a half-tile position:
// view is the view's size in pixels, offset the view-centre offset, mapTiles the map's size.
int32_t Scene_TransferScroll(int32_t halfTile, int32_t tile, int32_t view, int32_t offset, int32_t mapTiles,
                             bool loops);
