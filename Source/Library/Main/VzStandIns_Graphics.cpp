/*
 * Answers graphics queries from plain globals and one shared state object, which callers change
 * through the reference they get.
 */
#include "VzStandIns_Graphics.h"

#include "VzStandIns_Modules.h"

#include <string>

namespace VuZor {


GRAPHICS_STANDIN_STATE& Graphics_StandInState() {
  static GRAPHICS_STANDIN_STATE state;
  return state;
}

int Graphics_GetAllow16BitOn32BitModes() { return Graphics_StandInState().Allow16On32; }



int Graphics_DoubleMatrixMode = 0;

int Graphics_TextDrawingFlag = 0;
// Counts UTF-16 units, so a surrogate pair is two; null gives 0.
int Graphics_WideStrLen(const char16_t* text) {
  int n = 0;
  while (text && text[n]) ++n;
  return n;
}

}  // namespace VuZor
