// The graphics front as the font module reaches it for its texture caches and hardware drawing.
#include "RoVirozeru.h"
#include "RoVirozeruDraw.h"
#include "RoVirozeruLoad.h"
#include "RoVirozeruMatrix.h"
#include "RoVirozeruScreen.h"
#include "RoVirozeruState.h"
#include "VeRiru.h"
#include "VzFontInternal.h"
#include "Windows/VzGraphicsHw.h"

namespace VuZor {

namespace {
// Fills the table of function pointers through which the font module reaches graphics, so its
// drawing code calls table members instead of the graphics functions directly. Three small
// adapters give the table entries for deleting a graph and for two device capabilities; the
// capabilities are read at each call, so a table built early still reports current values.
// Font_DefaultGraphicsFront builds a fresh table by value, and FontGraphicsFront is the shared,
// replaceable instance that DrawWide reads.
int DeleteGraph(int graph, int logFlag) { return Graphics_DeleteGraphHandle(graph, logFlag); }
int MaxTextureSize() { return GraphicsDeviceCaps.MaxTextureSize; }
int CanSubtract() { return GraphicsDeviceCaps.HasBlendOps; }
}  // namespace

FONT_GRAPHICS_FRONT Font_DefaultGraphicsFront() {
  // Members start null and callers such as DrawWide do not test them, so a member added to the
  // struct needs its assignment here.
  FONT_GRAPHICS_FRONT g{};
  g.UsesHardware = Graphics_HardwarePath;
  g.HasDevice = GraphicsHw_HasDevice;
  g.GetMaxTextureSize = MaxTextureSize;
  g.QueryScreenState = Graphics_QueryScreenState;
  g.GetTexColorFormat = Graphics_GetTexColorFormat;
  g.GetHardwareWanted = Graphics_GetHardwareWanted;
  g.SetHardwareWanted = Graphics_SetHardwareWanted;
  g.GetCreateOptionC = Graphics_GetCreateOptionC;
  g.SetCreateOptionC = Graphics_SetCreateOptionC;
  g.InitGraphCreateParamsBasic = Graphics_InitGraphCreateParamsBasic;
  g.MakeGraphHandle = Graphics_MakeGraphHandle;
  g.DeriveGraphF = Graphics_DeriveGraphF;
  g.DeriveGraph = Graphics_DeriveGraph;
  g.DeleteGraphHandle = DeleteGraph;
  g.SetGraphDeleteNotify = Graphics_SetGraphDeleteNotify;
  g.QueryGraphSize = Graphics_QueryGraphSize;
  g.QueryGraphTextureSize = Graphics_QueryGraphTextureSize;
  g.BltBaseImageToGraphAt = Graphics_BltBaseImageToGraphAt;
  g.UpdateDiffuseColor = GraphicsHw_UpdateDiffuseColor;
  g.IsPixelCentreAligned = Graphics_IsPixelCentreAligned;
  g.SetBlendGraphSimple = Graphics_SetBlendGraphSimple;
  g.Enter2DMatrices = Graphics_Enter2DMatrices;
  g.SetClipArea = Graphics_SetClipArea;
  g.DrawImageAt = Graphics_DrawImageAt;
  g.DrawImageAtF = Graphics_DrawImageAtF;
  g.DrawStretchGraphF = Graphics_DrawStretchGraphF;
  g.DrawGraphPart = Graphics_DrawGraphPart;
  g.DrawGraphPartF = Graphics_DrawGraphPartF;
  g.DrawStretchGraphPart = Graphics_DrawStretchGraphPart;
  g.DrawQuadGraphF = Graphics_DrawQuadGraphF;
  g.DrawGraphQuadList = Graphics_DrawGraphQuadList;
  g.CreateTiledGraphsFromFileImage = Graphics_CreateTiledGraphsFromFileImage;
  g.CanSubtractBlend = CanSubtract;
  g.BlendSubstitutionBegin = Graphics_BlendSubstitutionBegin;
  g.BlendSubstitutionEnd = Graphics_BlendSubstitutionEnd;
  g.MaskInUse = Mask_IsInEffect;
  g.MaskBeginDraw = Mask_BeginDraw;
  g.MaskEndDraw = Mask_EndDraw;
  return g;
}

// Filled during static initialisation, so static constructors in other source files must not count
// on it being ready.
FONT_GRAPHICS_FRONT FontGraphicsFront = Font_DefaultGraphicsFront();

}  // namespace VuZor
