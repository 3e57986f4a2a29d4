// Direct3D 9's fixed-function texture stages as a GLSL pixel program. The device builds its
// fixed-function pixel programs with it, and the build makes the back end's built-in pixel programs
// from its stage programs with it, so both compute the same pixels.
#pragma once

#include <string>

namespace vzplat {

struct D3D9_STAGE_GLSL_STAGE {
  // D3DTOP and D3DTA values.
  int colorOp, colorArg1, colorArg2;
  int alphaOp, alphaArg1, alphaArg2;
  int toTemp;   // the stage writes the temporary register instead of the current one
  int coords;   // the coordinate set the stage samples with: vsTex<coords>
  int sampler;  // 0 sampler2D, 1 samplerCube, 2 sampler3D; -1 no texture (it reads as white)
  int unit;     // the sampler register it reads (PSTex<unit>): the device's stages read their own
};

struct D3D9_STAGE_GLSL {
  int count;  // stages of the cascade (they end before the first whose colour operation is DISABLE)
  D3D9_STAGE_GLSL_STAGE stages[8];
  // The texture factor: -1 the device's uniform vzFactor (red, green, blue, alpha), else pixel register
  // PSF[n], which holds the factor's bytes from the lowest up: blue, green, red, alpha.
  int factorRegister;
  int specular;        // add the specular colour after the stages
  int fog;             // blend with the fog colour (uniform vzFogColor) by vsFog
};

// A complete GLSL 330 pixel program writing Target0.
std::string D3D9_StageGlsl(const D3D9_STAGE_GLSL& program);

}  // namespace vzplat
