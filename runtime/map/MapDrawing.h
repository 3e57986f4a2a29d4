// The drawing of the live map: the tile-map renderer, panorama and fog, and the character
// sprites, with the live map and its characters they draw.
#pragma once

#include "CharacterSprite.h"
#include "CurrentMap.h"
#include "PanoramaFog.h"
#include "TileMapRenderer.h"
