#include "VzStandIns_Graphics.h"

#include "VzStandIns_Modules.h"

#include <string>

namespace VuZor {

int Graphics_LoadBlendImage(const char*) { return -1; }
int Graphics_DrawBox(int, int, int, int, uint32_t, int) { return 0; }
int Graphics_DrawImageAt(int, int, int, int) { return -1; }
int Graphics_DrawGraphWithBlendImage(int, int, int, int, int, int, int) { return 0; }
int GraphicsHw_ShadersReady() { return 0; }


GRAPHICS_STANDIN_STATE& Graphics_StandInState() {
  static GRAPHICS_STANDIN_STATE state;
  return state;
}

int Graphics_GetAllow16BitOn32BitModes() { return Graphics_StandInState().Allow16On32; }

int Graphics_D3D11_SetFullscreenState(int) { return StandIns_Report("Graphics_D3D11_SetFullscreenState", 0); }


int Graphics_FillGraphRect(int, int, int, int, int, int, int, int, int) { return -1; }
int Graphics_SetupGraphFromImage(GRAPH_CREATE_PARAMS*, int, int, int, const BASEIMAGE*, const BASEIMAGE*, int, void*) {
  return -1;
}
int Graphics_LoadGraph(GRAPH_LOAD_REQUEST*, int, void*) { return -1; }
int Graphics_ShareRestoreSource(int, int, void*) { return 0; }
int Graphics_SetRestoreSource(const int*, int, const char16_t*, const void*, int, const void*, int, const BASEIMAGE*,
                              const BASEIMAGE*, int, int, int, int, void*) {
  return 0;
}
void Graphics_DefaultRestoreGraphs() {}

int Graphics_DrawImageAtF(float, float, int, int) { return -1; }
int Graphics_DrawStretchGraphF(float, float, float, float, int, int) { return -1; }
int Graphics_DrawGraphPart(int, int, int, int, int, int, int, int, int, int) { return -1; }
int Graphics_DrawGraphPartF(float, float, int, int, int, int, int, int, int, int) { return -1; }
int Graphics_DrawStretchGraphPart(float, float, float, float, int, int, int, int, int, int) { return -1; }
int Graphics_DrawQuadGraphF(float, float, float, float, float, float, float, float, int, int) { return -1; }
int Graphics_DrawGraphQuadList(const DRAW_QUAD_LIST*) { return 0; }
int Graphics_CreateTiledGraphsFromFileImage(const void*, int, int, int, int, int, int, int*, int, int, const void*,
                                            int) {
  return -1;
}
int Graphics_TextDrawingFlag = 0;
int Graphics_WideStrLen(const char16_t* text) {
  int n = 0;
  while (text && text[n]) ++n;
  return n;
}

}  // namespace VuZor
