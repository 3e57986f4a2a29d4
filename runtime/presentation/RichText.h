// The rich-text renderer: lays out (draw false) or draws (draw true) the text of a layout with its
// control units: colours, sizes, fonts, outlines and shadows, icons and inline images, ruby,
// alignment, positions, spacing and the typing effect. String pictures pass their zoom and angle.
#pragma once

#include "TextLayout.h"

void Text_DrawRich(Game_TextLayout& layout, bool draw, double angle, double scaleX, double scaleY);
