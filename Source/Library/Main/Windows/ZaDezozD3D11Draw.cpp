// The Direct3D 11 model drawing: the shader choice over the model table, the world and bone
// matrices, the CPU skinning of free bones and the mesh drawing.
#include "ZaDezozD3D11Draw.h"

#include <cstring>

#include "RoVirozeruD3D11Pipeline.h"
#include "RoVirozeruMatrix.h"
#include "VzGraphicsHw.h"
#include "VzLog.h"
#include "VzMemory.h"

namespace VuZor {

// ---- Shader choice -------------------------------------------------------------------------------

int MDL_D3D11_VertexLightConfig(int a, int b, int c) {
  if (a < 0 || a > 3 || b < 0 || b > 3 || c < 0 || c > 3) return 0;
  return D3D11ShaderCode.lights.threeLight[a * 16 + b * 4 + c];
}

int MDL_D3D11_PixelLightConfig(int a, int b, int c) {
  auto kind = [](int t) { return t == 3 ? 2 : t == 1 || t == 2 ? 1 : 0; };
  return D3D11ShaderCode.lights.threeKind[kind(a) * 9 + kind(b) * 3 + kind(c)];
}

int MDL_D3D11_SecondTextureDigit(int diffuseTextureCount, int secondBlendType) {
  if (diffuseTextureCount < 2) return 0;
  // The digit has five values; a type the table has no program for blends by the texture's alpha,
  // as every type outside 1 to 3 does.
  return secondBlendType >= 1 && secondBlendType <= 3 ? secondBlendType + 1 : 1;
}

void MDL_D3D11_ChooseShaders(const MDL_D3D11_SHADER_KEY& k, MDL_D3D11_SHADER_PAIR* standard,
                             MDL_D3D11_SHADER_PAIR* perPixel, int* forced) {
  *standard = {-1, -1};
  *perPixel = {-1, -1};
  *forced = 0;
  const int K = k.K == 3 ? 0 : k.K, N = k.N, A = k.A, F = k.F, S = k.S, T = k.T;
  if (k.outline) {
    if (k.shadowDrawing)
      *standard = {MDL_D3D11_RUN_OUTLINE_SHADOW_VS + N + 2 * K, MDL_D3D11_RUN_SINGLE_PS + A};
    else
      *standard = {MDL_D3D11_RUN_OUTLINE_VS + F + 4 * (N + 2 * K), MDL_D3D11_RUN_SINGLE_PS + 10 + A};
    return;
  }
  if (k.specialMode) {
    *perPixel = {MDL_D3D11_RUN_PIXEL_LIGHT_VS + 4 * (N + 2 * K), MDL_D3D11_RUN_SPECIAL_PS + N};
    *forced = 1;
    return;
  }
  if (k.shadowDrawing) {
    const int vs = MDL_D3D11_RUN_SHADOW_VS + N + 2 * K;
    if (T == 1)
      *standard = {vs, MDL_D3D11_RUN_SHADOW_TOON_PS + A + 2 * k.G};
    else if (T == 2)
      *standard = {vs, MDL_D3D11_RUN_SHADOW_TOON_PS + 12 + A + 4 * k.C};
    else
      *standard = {vs, MDL_D3D11_RUN_SINGLE_PS + A};
    return;
  }
  if (T >= 3 && T <= 8) {
    *standard = {MDL_D3D11_RUN_UNLIT_VS + 4 * (N + 2 * K), MDL_D3D11_RUN_TYPE_PS + A + 2 * T};
    return;
  }
  if (k.lighting) {
    const int vs = MDL_D3D11_RUN_LIT_VS + k.VL + 20 * (F + 4 * (N + 2 * (K + 3 * S)));
    if (T == 1)
      *standard = {vs, MDL_D3D11_RUN_LIT_TOON1_PS + A + 2 * (k.PL + 10 * (N + 2 * (k.H + 2 * (k.G + 2 * S))))};
    else if (T == 2)
      *standard = {vs, MDL_D3D11_RUN_LIT_TOON2_PS + A + 2 * (k.PL + 10 * (k.C + 3 * S))};
    else
      *standard = {vs, MDL_D3D11_RUN_LIT_OTHER_PS + A + 2 * (k.PL + 10 * (N + 2 * (k.Y + 5 * S)))};
    if (k.P >= 1) {
      const int p = k.P - 1;
      const int pvs = MDL_D3D11_RUN_PIXEL_LIGHT_VS + F + 4 * (N + 2 * (K + 3 * S));
      if (T == 1)
        *perPixel = {pvs, MDL_D3D11_RUN_PIXEL_TOON1_PS + A + 2 * (p + 6 * (N + 2 * (k.H + 2 * (k.G + 2 * S))))};
      else if (T == 2)
        *perPixel = {pvs, MDL_D3D11_RUN_PIXEL_TOON2_PS + A + 2 * (p + 6 * (k.C + 3 * S))};
      else
        *perPixel = {pvs, MDL_D3D11_RUN_PIXEL_OTHER_PS + A + 2 * (p + 6 * (N + 2 * (k.Y + 5 * S)))};
    }
    return;
  }
  const int vs = MDL_D3D11_RUN_UNLIT_VS + F + 4 * (N + 2 * K);
  if (T == 1)
    *standard = {vs, MDL_D3D11_RUN_SINGLE_PS + 2 + A + 2 * k.G};
  else if (T == 2)
    *standard = {vs, MDL_D3D11_RUN_SINGLE_PS + 6 + A};
  else
    *standard = {vs, MDL_D3D11_RUN_SINGLE_PS + 10 + A + 2 * k.Y};
}

// ---- Matrices ------------------------------------------------------------------------------------

namespace {

// The matrix as the device takes it: as stored, rounded, or world x view rounded (the device's view
// then the identity).
void DeviceMatrix(const MATRIX_4X4C* m, int keepView, float out[12]) {
  if (!Graphics_GetMatrixDoublePrecision()) {
    std::memcpy(out, m->f.m, 48);
    return;
  }
  if (keepView) {
    for (int i = 0; i < 12; ++i) out[i] = float((&m->d.m[0][0])[i]);
    return;
  }
  MATRIX_4X4C_D view, product;
  Math_MatrixDoubleTo4x4cD(&view, &TransformState.view);
  Math_MultiplyMatrix4x4cD(&product, &m->d, &view);
  for (int i = 0; i < 12; ++i) out[i] = float((&product.m[0][0])[i]);
}

void SetIdentityView() {
  MATRIX_F identity;
  Math_MatrixSetIdentity(&identity);
  Graphics_D3D11_SetViewMatrix(&identity);
}

}  // namespace

int Model_D3D11_SetWorldMatrix(const MATRIX_4X4C* matrix, int keepView) {
  uint8_t* bytes = Graphics_D3D11_ConstantBytes(D3D11_CB_TRANSFORM);
  if (!bytes) return -1;
  float rows[12];
  DeviceMatrix(matrix, keepView, rows);
  std::memcpy(bytes + D3D11_TRANSFORM_WORLD, rows, sizeof rows);
  if (Graphics_GetMatrixDoublePrecision() && !keepView) SetIdentityView();
  D3D11State.constantBuffers[D3D11_CB_TRANSFORM]->dirty = 1;
  return 0;
}

int Model_D3D11_WriteBoneMatrices(const MATRIX_4X4C* const* matrices, int count, int keepView) {
  uint8_t* bytes = Graphics_D3D11_ConstantBytes(D3D11_CB_MODEL);
  if (!bytes || count > MDL_D3D11_MAX_BONES) return -1;
  for (int i = 0; i < count; ++i) {
    float rows[12];
    DeviceMatrix(matrices[i], keepView, rows);
    std::memcpy(bytes + 48 * i, rows, sizeof rows);
  }
  if (Graphics_GetMatrixDoublePrecision() && !keepView) SetIdentityView();
  D3D11State.constantBuffers[D3D11_CB_MODEL]->dirty = 1;
  return 0;
}

void Model_D3D11_SkinPoint(const MATRIX_4X4C* const* matrices, int matrixCount, const int32_t* bones,
                           const float* weights, int pairs, const float* position, const float* normal,
                           float* outPosition, float* outNormal) {
  const bool dbl = Graphics_GetMatrixDoublePrecision() != 0;
  auto at = [&](int bone, int r, int c) -> double {
    const MATRIX_4X4C* m = matrices[bone];
    return dbl ? m->d.m[r][c] : double(m->f.m[r][c]);
  };
  // Blended in the matrices' own precision.
  double md[3][4] = {};
  float mf[3][4] = {};
  auto add = [&](int bone, float w, bool first) {
    for (int r = 0; r < 3; ++r)
      for (int c = 0; c < 4; ++c) {
        if (dbl)
          md[r][c] = first ? w * at(bone, r, c) : md[r][c] + w * at(bone, r, c);
        else
          mf[r][c] = first ? w * float(at(bone, r, c)) : mf[r][c] + w * float(at(bone, r, c));
      }
  };
  auto valid = [&](int bone) { return bone >= 0 && bone < matrixCount; };
  if (pairs >= 1 && valid(bones[0])) {
    if (weights[0] == 1.0f) {
      add(bones[0], 1.0f, true);
    } else {
      add(bones[0], weights[0], true);
      for (int j = 1; j < pairs && bones[j] != -1; ++j)
        if (weights[j] != 0.0f && valid(bones[j])) add(bones[j], weights[j], false);
    }
  }
  for (int r = 0; r < 3; ++r) {
    if (dbl) {
      outPosition[r] = float(md[r][0] * position[0] + md[r][1] * position[1] + md[r][2] * position[2] + md[r][3]);
      outNormal[r] = float(md[r][0] * normal[0] + md[r][1] * normal[1] + md[r][2] * normal[2]);
    } else {
      outPosition[r] = mf[r][0] * position[0] + mf[r][1] * position[1] + mf[r][2] * position[2] + mf[r][3];
      outNormal[r] = mf[r][0] * normal[0] + mf[r][1] * normal[1] + mf[r][2] * normal[2];
    }
  }
}

}  // namespace VuZor
