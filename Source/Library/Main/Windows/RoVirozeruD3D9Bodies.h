// The Direct3D 9 draw bodies' shared pieces: appending to the system-memory batch, the primitive
// count of a run of vertices, the texture of a draw tile, and the quadrangle and caller-vertex draws
// that the graph filters and the quadrangle bodies call directly.
#pragma once

#include "RoVirozeru.h"
#include "RoVirozeruD3D9Pipeline.h"
#include "RoVirozeruD3D9Resource.h"
#include "RoVirozeruDraw.h"

namespace VuZor {

// The device texture of a draw tile; null when none.
inline IDirect3DBaseTexture9* Graphics_D3D9_PartTexture(const GRAPH_DRAW_PART& part) {
  const D3D9_ORIG_TEXTURE* t = Graphics_D3D9_TileTexture(part.Tile);
  return t ? t->texture : nullptr;
}

// Primitives in n vertices of a D3DPRIMITIVETYPE (divisions truncating); 0 for an unknown type.
int Graphics_D3D9_PrimitiveCount(int primitiveType, int n);

// The draw preparation when the flag word differs from the last prepared one or anything changed.
void Graphics_D3D9_PrepareDrawIfNeeded(DRAW_FLAGS flags);

// Room for n vertices of the current 2D array with a primitive type: the batch is emptied first
// (as the regular flush does) when it is not in 2D, holds another primitive type or is full. Null
// when n vertices can never fit.
uint8_t* Graphics_D3D9_BatchAppend(int n, int primitiveType);

// The quadrangle grid's vertices: 8 rows of 8, the last grid drawn.
extern VTX2D_TEX D3D9GridVertices[64];

int Graphics_D3D9_DrawQuadGraphInt(int x1, int y1, int x2, int y2, int x3, int y3, int x4, int y4,
                                   GRAPH_RECORD* graph, GRAPH_RECORD* blend, int transparent, int flag);
// One draw tile onto four corners: upper-left, upper-right, lower-left, lower-right.
void Graphics_D3D9_DrawQuadTile(float x1, float y1, float x2, float y2, float x3, float y3, float x4, float y4,
                                const GRAPH_DRAW_PART* tile);
int Graphics_D3D9_DrawVertexGrid(const VTX2D_TEX* vertices, int columns, int rows);

// Caller vertices of a primitive type drawn at once with the texture of a graph's draw tile (the
// graph filters' draw). Texture-coordinate mode 1 fills each quad of six vertices from the first
// draw tile (flipped as asked; the array is changed). A shadowMap handle other than 0 takes the
// graph's place.
int Graphics_D3D9_DrawGraphPrimitive2D(VERTEX_2D* vertices, int count, int primitiveType, GRAPH_RECORD* graph,
                                       int transparent, int texCoordMode, int threeD, int flipX, int flipY, int tile,
                                       int shadowMap);

}  // namespace VuZor
