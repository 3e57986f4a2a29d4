// The Direct3D 9 back end's built-in texture-stage programs: the 336 programs of textured draws by
// pixel kind, blend-texture case, colour and alpha modulation and texture-alpha use, the programs of
// untextured draws, and the changes the ignore-texture-colour switch makes. The stage set-up applies
// them; the build makes the built-in pixel programs from the same tables.
#pragma once

#include <cstdint>

namespace VuZor {

// One stage of a program: D3DTA and D3DTOP values, -1 = leave as it is.
struct D3D9_STAGE_RECORD {
  int texCoordIndex;
  int resultTemp;  // -1 leave, 0 the current register, non-zero the temporary one
  int16_t alphaArg1, alphaArg2, alphaOp, colorArg1, colorArg2, colorOp;
  int16_t spare[2];
};
static_assert(sizeof(D3D9_STAGE_RECORD) == 24, "a program's stage record is 24 bytes");

struct D3D9_STAGE_PROGRAM {
  int count;                      // stages; record `count` switches the cascade off
  D3D9_STAGE_RECORD records[16];
};

constexpr int D3D9_STAGE_PROGRAM_COUNT = 336;

// The entries of the packed code's table: fixed by the packed data; no operation of this system
// reads them.
constexpr int D3D9_CODE_TABLE_COUNT = 64;
extern const D3D9_STAGE_PROGRAM D3D9_StagePrograms[D3D9_STAGE_PROGRAM_COUNT];

// The program of pixel kind k, blend-texture case bt (0 none, else blend-graph type + 1), colour and
// alpha modulation and texture-alpha use h (0 none, 1 alpha channel, 2 transparent colour or depth).
constexpr int D3D9_StageProgramIndex(int kind, int bt, int colorModulate, int alphaModulate, int h) {
  return h + 3 * (alphaModulate + 2 * (colorModulate + 2 * (bt + 4 * kind)));
}

// The program of untextured draws of a pixel kind (the fixed one of blend mode 3 without blend
// operations when `subtractFallback`). `whiteTexture`: kinds 3 and 6 take a white texture at stage 0.
void D3D9_UntexturedProgram(int kind, int subtractFallback, D3D9_STAGE_PROGRAM* out, int* whiteTexture);

// The ignore-texture-colour changes of a textured program: without a blend texture (bt 0) stage 0's
// colour argument 1 TEXTURE becomes TFACTOR; with one they follow the blend-graph type (bt - 1) and,
// for type 1, the stage that samples the main texture (`mainStage`).
void D3D9_IgnoreTextureColor(D3D9_STAGE_PROGRAM* program, int bt, int mainStage);

// The built-in pixel programs' stage programs: textured by the digits of their names (blend digit b,
// pixel kind t, ignore-colour c, ignore-texture-alpha g, alpha channel a), untextured by kind.
void D3D9_BuiltinPixelProgram(int b, int t, int c, int g, int a, D3D9_STAGE_PROGRAM* out);

// The stage of a border-wipe program (blend digit 2) that samples the main texture: 2 when texture
// alpha is used (the program has the alpha-channel stage before it), else 1.
int D3D9_BuiltinMainStage(int b, int g);

}  // namespace VuZor
