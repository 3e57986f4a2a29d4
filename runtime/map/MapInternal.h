// Helpers the map's files share.
#pragma once

#include <cstdint>
#include <functional>

struct Game_Event;

// v modulo n, never negative (n above 0; n of 0 or below leaves v).
int64_t Map_Wrap(int64_t v, int64_t n);
// Saturated to the int32 range, so positions from a save or a game's values never wrap.
int32_t Map_Sat(int64_t v);
// v raised by whole multiples of n until it is at least `low` (n above 0).
int64_t Map_RaiseTo(int64_t v, int64_t low, int64_t n);
// The camera follows a move of the player from the old to the new quarter-pixel position.
void Map_CameraFollow(int64_t oldX, int64_t oldY, int64_t newX, int64_t newY);
// Of d, d + n and d - n on a looping axis (n = its size in half tiles), the one nearest 0;
// ties keep the earlier. d itself on an axis that does not loop.
int64_t Map_ShortestDelta(int64_t d, bool loop, int64_t n);
// A count read from the save buffer whose entries of `each` bytes must lie in the bytes left;
// false for a negative count, a cut record or a count that lies.
bool Map_ReadSaveCount(int32_t* n, int64_t each);
// While the map's events update in a frame, where each of them stands (MapUpdate.cpp), so that a
// step need not walk over every event. Asks `blocks` of each event that is not passThrough and
// stands on row y (or, tall, on the row below it) in columns x - 1 .. x + 1, all mod the map's size
// in half tiles, until it answers true: 1 then, 0 when none did, and -1 without asking when the
// events are not being updated (the caller walks them all).
int Map_EventsNearBlock(int64_t x, int64_t y, const std::function<bool(const Game_Event&)>& blocks);
