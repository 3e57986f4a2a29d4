// How GLSL programs meet the device's Direct3D 11 slots. Written in the part of the preprocessor
// that C++ and GLSL share, so that shader sources may take it as their prelude.
//
// Vertex inputs: one `in` per input-layout element, named after its semantic and index
//   (POSITION0, POSITION1, NORMAL0, TANGENT0, BINORMAL0, COLOR0, COLOR1, TEXCOORD0 .. TEXCOORD7,
//   BLENDINDICES0, BLENDINDICES1, BLENDWEIGHT0, BLENDWEIGHT1). An element the program does not
//   declare is not fed; a declared input no element names reads (0, 0, 0, 1). COLOR elements in
//   B8G8R8A8_UNORM or R8G8B8A8_UNORM arrive normalised, in r, g, b, a order.
// Position: gl_Position in Direct3D clip space (y up, z from 0 to w); the device maps it, so row 0
//   of every texture and target is the top row and gl_FragCoord counts from the top.
// Constant buffers: std140 uniform blocks named VSCB<slot> (vertex stage) and PSCB<slot> (pixel
//   stage), slot 0 to 13, as bound with VSSetConstantBuffers and PSSetConstantBuffers.
// Textures: `uniform sampler2D PSTex<n>` (or sampler3D, samplerCube) reads the view of pixel
//   slot n through the sampler of slot n.
// Pixel outputs: `layout(location = n) out vec4 Target<n>;` writes render target n.
#ifndef VZPLAT_GPU_BINDING_H
#define VZPLAT_GPU_BINDING_H

#define VZ_CB_SLOTS 14
#define VZ_SAMPLER_SLOTS 16
#define VZ_VIEW_SLOTS 128
#define VZ_TARGET_SLOTS 8

// GL uniform-buffer binding points of the constant-buffer slots.
#define VZ_VS_CB_BINDING(slot) (slot)
#define VZ_PS_CB_BINDING(slot) (VZ_CB_SLOTS + (slot))

// The back end's shared constant buffers and their slots per stage.
#define VZ_VS_CB_LIGHTING 0
#define VZ_VS_CB_TRANSFORM 1
#define VZ_VS_CB_SHADOW 2
#define VZ_VS_CB_MODEL 3
#define VZ_PS_CB_LIGHTING 0
#define VZ_PS_CB_PIXEL 1
#define VZ_PS_CB_SHADOW_PARAM 2
#define VZ_PS_CB_FILTER 3

#endif
