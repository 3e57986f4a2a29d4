// The graphics, image, font, mask and filter modules' calls as vzdraw's script functions.
#pragma once

#include "VzScript.h"

namespace vzdraw {

void RegisterDrawing(vzscript::Script& script);

}  // namespace vzdraw
