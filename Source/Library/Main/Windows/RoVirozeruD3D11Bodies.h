// The Direct3D 11 draw bodies' shared pieces: the graph draws (a graph at a position, stretched,
// on a free quadrangle, rotated), the shape draws and the caller-vertex draws.
#pragma once

#include "RoVirozeruD3D11Pipeline.h"
#include "Windows/RoVirozeruGraphBodies.h"

namespace VuZor {

struct GRAPH_DRAW_PART;
struct GRAPH_RECORD;

// The front's drawing settings these bodies read and it never sets (shared with Direct3D 9).
using D3D11_DRAW_EXTRAS = GRAPH_DRAW_EXTRAS;
inline GRAPH_DRAW_EXTRAS& D3D11DrawExtras = GraphDrawExtras;

// The quadrangle grid's vertices: 8 rows of 8, the last grid drawn.
extern VTX2D_TEX D3D11GridVertices[64];

int Graphics_D3D11_DrawQuadGraphInt(int x1, int y1, int x2, int y2, int x3, int y3, int x4, int y4,
                                    GRAPH_RECORD* graph, GRAPH_RECORD* blend, int transparent, int flag);
// One draw tile onto four corners: upper-left, upper-right, lower-left, lower-right.
void Graphics_D3D11_DrawQuadTile(float x1, float y1, float x2, float y2, float x3, float y3, float x4, float y4,
                                 const GRAPH_DRAW_PART* tile);
int Graphics_D3D11_DrawVertexGrid(const VTX2D_TEX* vertices, int columns, int rows);
// The quads of a quad list into the batch, by the layout the preparation chose.
int Graphics_D3D11_QueueQuadList(const DRAW_QUAD_LIST* list, const GRAPH_DRAW_PART& part, const GRAPH_RECORD* blend,
                                 const GRAPH_QUAD_START& s);

}  // namespace VuZor
