// How GLSL programs meet the device's Direct3D 9 registers, samplers and vertex elements. Written
// in the part of the preprocessor that C++ and GLSL share, so that shader sources may take it as
// their prelude.
//
// Programs: GLSL 330 core text ending in a NUL byte, handed to CreateVertexShader and
//   CreatePixelShader in place of Direct3D 9 byte code.
// Vertex inputs: one `in` per declaration element (or flexible-format part), named after its usage
//   and usage index (POSITION0, POSITIONT0, NORMAL0, COLOR0, COLOR1, TEXCOORD0 .. TEXCOORD7,
//   TANGENT0, BINORMAL0, BLENDWEIGHT0, BLENDINDICES0, PSIZE0). D3DCOLOR elements arrive normalised in
//   r, g, b, a order; an input no element names reads (0, 0, 0, 1).
// Registers: `uniform vec4 VSF[256]; uniform ivec4 VSI[16]; uniform bool VSB[16];` for the vertex
//   stage and `uniform vec4 PSF[224]; uniform ivec4 PSI[16]; uniform bool PSB[16];` for the pixel
//   stage, as set with Set{Vertex,Pixel}ShaderConstant{F,I,B}. A program declares the ones it reads.
// Samplers: `uniform sampler2D PSTex<n>` (or samplerCube, sampler3D) reads the texture of sampler n
//   (0 to 15) with that sampler's states; `VSTex<n>` the vertex samplers 0 to 3.
// Between the stages: vec4 vsColor0 (diffuse), vsColor1 (specular), vsTex0 .. vsTex7 (coordinate
//   sets) and float vsFog; colour varyings carry the qualifier VZ_SHADE, which the device defines as
//   `flat` under flat shading (the first vertex's colour) and as nothing under Gouraud shading.
// Position: gl_Position in Direct3D clip space (y up, z from 0 to w). The device maps it, with
//   Direct3D 9's pixel centres on integer coordinates.
// Pixel outputs: `layout(location = n) out vec4 Target<n>;` writes render target n; the device
//   applies the alpha test of the render states to Target0.
#ifndef VZPLAT_D3D9_BINDING_H
#define VZPLAT_D3D9_BINDING_H

#define VZ_D3D9_VS_FLOAT_REGISTERS 256
#define VZ_D3D9_PS_FLOAT_REGISTERS 224
#define VZ_D3D9_INT_REGISTERS 16
#define VZ_D3D9_BOOL_REGISTERS 16
#define VZ_D3D9_SAMPLERS 16
#define VZ_D3D9_VERTEX_SAMPLERS 4

#endif
