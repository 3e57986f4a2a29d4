// The rich-text renderer: lays out (draw false) or draws (draw true) the text of a layout with its
// control units: colours, sizes, fonts, outlines and shadows, icons and inline images, ruby,
// alignment, positions, spacing and the typing effect. String pictures pass their zoom and angle.
#pragma once

#include <cstdint>

#include "TextLayout.h"

void Text_DrawRich(Game_TextLayout& layout, bool draw, double angle, double scaleX, double scaleY);

// Tests: true walks every character through the font table, the library's width and the glyph
// call, as before characters off the screen were passed over; the reference the pass is held to.
void Text_SetPlainWalk(bool plain);
// How many widths the renderer has asked the library for since the program started.
int64_t Text_WidthQueries();
