// Operations of the map drawing (tile-map renderer, panorama and fog) that the interpreter calls
// before that part of the map subsystem exists. Each does nothing; the renderer replaces this
// file. The live map and the characters themselves are in map/.
#pragma once

#include "map/CurrentMap.h"

// Whether the map scene has a fog or a panorama layer now; the change operations re-read the
// numbers from the system state.
bool MapDraw_HasFogLayer();
bool MapDraw_HasPanoramaLayer();
void MapDraw_ChangeFog();
void MapDraw_ChangePanorama();

