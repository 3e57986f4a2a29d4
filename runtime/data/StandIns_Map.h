// Operations of the live map and the characters that the globals call before that subsystem
// exists. Each does nothing; the map subsystem replaces this file.
#pragma once

// The live map global (`Game_CurrentMap`).
void CurrentMap_Construct();
void CurrentMap_Destroy();
// The player global (`Game_Player`).
void Player_Construct();
