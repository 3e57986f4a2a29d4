// Move routes written as words: "down*2 left wait 30 face_up", for a page's own route and for the
// move-route command.
#pragma once

#include "EventCommand.h"
#include "Source.h"

namespace demo {

// Reads route steps up to the end of the line into `route.commands`. A step is a word, with its
// numbers when it takes some, and "*N" repeats it N times.
void ParseRouteSteps(Cursor& c, Game_MoveRoute& route);

// The route flags a line may give before its steps: repeat, skip (a blocked step is passed
// over), wait (the command waits for the route's end). Consumes them.
uint8_t ParseRouteFlags(Cursor& c, uint8_t flags);

}  // namespace demo
