// Pictures of a running game: the map scene drawn as the game draws it (panorama, the lower tile
// pass, the characters row by row with each row's upper tiles after them, the final pass, fog)
// on the library's software screen at the game's screen size, written as PNG.
#pragma once

#include <string>

// Starts the library headless at the game's screen size (the basic data read already), then sets
// up the faces and the icons. False when it does not start.
bool VzRunShot_StartLibrary();
// Builds the sprites of the player, the followers and the map events, the tile-map renderer and
// the panorama and fog (after the map's set-up), and loads the windows' images.
void VzRunShot_BuildScene();
// What a game frame does for the drawing afterwards: the renderer follows a changed tile set, the
// sprites a changed graphic, and the frame is drawn where the game draws it.
void VzRunShot_AfterFrame();
// Draws the scene before the first frame.
void VzRunShot_DrawFirst();
// Writes the screen as the last frame drew it; false when the file cannot be written.
bool VzRunShot_Write(const std::string& path);
// Releases the scene and ends the library.
void VzRunShot_End();

// The map scene's drawing in the three-pass order, on the current draw target.
void VzRunShot_DrawMap();
