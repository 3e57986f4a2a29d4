// The panorama, drawn behind everything of the map, and the fog, drawn over it
// (`Game_Panorama`, `Game_Fog`): chosen by number (a row of the system database) or by file
// name, scrolled at their own speeds and against the map's scroll, wrapped around their image,
// following the map's shake, view scale and zoom. Their settings live in the system state; the
// objects hold only what is derived from them.
#pragma once

#include <cstdint>

struct Game_Panorama {
  int32_t number = -1;  // the settings' number it was last built for
  int32_t entry = -1;   // graphic-cache entry of its image
  int32_t width = 0;
  int32_t height = 0;
  int32_t offsetX = 0;  // draw offset, eighths of a pixel
  int32_t offsetY = 0;
  int32_t scrollX = 0;  // scroll accumulator, eighths of a pixel
  int32_t scrollY = 0;
};

struct Game_Fog {
  int32_t number = -1;
  int32_t entry = -1;
  int32_t width = 0;
  int32_t height = 0;
  int32_t scrollX = 0;
  int32_t scrollY = 0;
  int32_t offsetX = 0;
  int32_t offsetY = 0;
};

// The panorama and the fog are named by a file name rather than by a number of the system database.
extern uint8_t App_PanoramaByFileName;
extern uint8_t App_FogByFileName;

// The scene's two objects, which the interpreter's system-value writes reach; null until the
// scene registers them.
extern Game_Panorama* MapDraw_Panorama;
extern Game_Fog* MapDraw_Fog;
// The sprite refresh's reset: both objects empty, the fog's parallax divisor 0, both registered.
void MapDraw_ResetPanoramaAndFog(Game_Panorama& panorama, Game_Fog& fog);
bool MapDraw_HasPanoramaLayer();
bool MapDraw_HasFogLayer();

// Each on the registered object (nothing without one).
void MapDraw_ChangePanorama();
void MapDraw_ChangeFog();
void MapDraw_LoadPanoramaImage();
void MapDraw_LoadFogImage();
void MapDraw_ScrollPanorama();
void MapDraw_ScrollFog();
void MapDraw_DrawPanorama();
void MapDraw_DrawFog();
