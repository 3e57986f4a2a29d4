// Vectors and matrices of the 3D side of drawing.
#include "VzMath.h"
#include "RoVirozeruMatrix.h"

#include <algorithm>
#include <cmath>

namespace VuZor {

namespace {

// Screen size behind the default aspect ratio; the graphics module sets it.
struct MathState {
  // Both stay 0 until Math_MatrixSetScreenSize is called, and DefaultAspect then uses its fixed
  // ratio.
  int screenWidth;
  int screenHeight;
};
MathState g_math = {};

double DefaultAspect() {
  if (g_math.screenWidth != 0 && g_math.screenHeight != 0)
    return static_cast<double>(g_math.screenHeight) / static_cast<double>(g_math.screenWidth);
  return 0.75;
}

// Vectors are rows here, so a product a * b applies a first and then b. The result is built in a
// local, which lets out be the same matrix as a or b. A null out is ignored.
template <typename M>
void Multiply(M* out, const M* a, const M* b) {
  if (!out) return;
  M r;
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j)
      r.m[i][j] = a->m[i][0] * b->m[0][j] + a->m[i][1] * b->m[1][j] + a->m[i][2] * b->m[2][j] +
                  a->m[i][3] * b->m[3][j];
  *out = r;
}

// Adjugate over the determinant, the cofactors written out from 2 x 2 sub-determinants.
template <typename M, typename T>
int Inverse(M* out, const M* in) {
  // The s terms come from the upper two rows and the c terms from the lower two; the determinant
  // and all sixteen cofactors reuse these twelve values.
  const T(*m)[4] = in->m;
  T s0 = m[0][0] * m[1][1] - m[1][0] * m[0][1];
  T s1 = m[0][0] * m[1][2] - m[1][0] * m[0][2];
  T s2 = m[0][0] * m[1][3] - m[1][0] * m[0][3];
  T s3 = m[0][1] * m[1][2] - m[1][1] * m[0][2];
  T s4 = m[0][1] * m[1][3] - m[1][1] * m[0][3];
  T s5 = m[0][2] * m[1][3] - m[1][2] * m[0][3];
  T c5 = m[2][2] * m[3][3] - m[3][2] * m[2][3];
  T c4 = m[2][1] * m[3][3] - m[3][1] * m[2][3];
  T c3 = m[2][1] * m[3][2] - m[3][1] * m[2][2];
  T c2 = m[2][0] * m[3][3] - m[3][0] * m[2][3];
  T c1 = m[2][0] * m[3][2] - m[3][0] * m[2][2];
  T c0 = m[2][0] * m[3][1] - m[3][0] * m[2][1];
  T det = s0 * c5 - s1 * c4 + s2 * c3 + s3 * c2 - s4 * c1 + s5 * c0;
  // Too close to singular: out is left untouched. The limit is absolute, so small scales count
  // too: a uniform scale of 0.001 has determinant 1e-9 and is refused, while 0.01 has 1e-6 and
  // passes.
  if (det > static_cast<T>(-1e-7) && det < static_cast<T>(1e-7)) return -1;
  T inv = static_cast<T>(1) / det;
  // Filled completely before the copy, so a matrix can be inverted in place.
  M r;
  r.m[0][0] = (m[1][1] * c5 - m[1][2] * c4 + m[1][3] * c3) * inv;
  r.m[0][1] = (-m[0][1] * c5 + m[0][2] * c4 - m[0][3] * c3) * inv;
  r.m[0][2] = (m[3][1] * s5 - m[3][2] * s4 + m[3][3] * s3) * inv;
  r.m[0][3] = (-m[2][1] * s5 + m[2][2] * s4 - m[2][3] * s3) * inv;
  r.m[1][0] = (-m[1][0] * c5 + m[1][2] * c2 - m[1][3] * c1) * inv;
  r.m[1][1] = (m[0][0] * c5 - m[0][2] * c2 + m[0][3] * c1) * inv;
  r.m[1][2] = (-m[3][0] * s5 + m[3][2] * s2 - m[3][3] * s1) * inv;
  r.m[1][3] = (m[2][0] * s5 - m[2][2] * s2 + m[2][3] * s1) * inv;
  r.m[2][0] = (m[1][0] * c4 - m[1][1] * c2 + m[1][3] * c0) * inv;
  r.m[2][1] = (-m[0][0] * c4 + m[0][1] * c2 - m[0][3] * c0) * inv;
  r.m[2][2] = (m[3][0] * s4 - m[3][1] * s2 + m[3][3] * s0) * inv;
  r.m[2][3] = (-m[2][0] * s4 + m[2][1] * s2 - m[2][3] * s0) * inv;
  r.m[3][0] = (-m[1][0] * c3 + m[1][1] * c1 - m[1][2] * c0) * inv;
  r.m[3][1] = (m[0][0] * c3 - m[0][1] * c1 + m[0][2] * c0) * inv;
  r.m[3][2] = (-m[3][0] * s3 + m[3][1] * s1 - m[3][2] * s0) * inv;
  r.m[3][3] = (m[2][0] * s3 - m[2][1] * s1 + m[2][2] * s0) * inv;
  *out = r;
  return 0;
}

void ClearD(MATRIX_D* out) {
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) out->m[i][j] = 0.0;
}

double DotD(const VECTOR_D& a, const VECTOR_D& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

}  // namespace

int Math_MatrixSetIdentity(MATRIX_F* out) {
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) out->m[i][j] = i == j ? 1.0f : 0.0f;
  return 0;
}

int Math_MatrixSetIdentityD(MATRIX_D* out) {
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) out->m[i][j] = i == j ? 1.0 : 0.0;
  return 0;
}

// Narrows each element, so large translations lose their finer digits; calculate in double first
// and convert last.
int Math_MatrixDoubleToFloat(MATRIX_F* out, const MATRIX_D* in) {
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) out->m[i][j] = static_cast<float>(in->m[i][j]);
  return 0;
}

int Math_MatrixFloatToDouble(MATRIX_D* out, const MATRIX_F* in) {
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) out->m[i][j] = in->m[i][j];
  return 0;
}

int Math_MatrixTranspose(MATRIX_F* out, const MATRIX_F* in) {
  // A local copy, as transposing in place would overwrite elements still to be read.
  MATRIX_F r;
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) r.m[i][j] = in->m[j][i];
  *out = r;
  return 0;
}

int Math_MatrixMultiply(MATRIX_F* out, const MATRIX_F* a, const MATRIX_F* b) {
  Multiply(out, a, b);
  return 0;
}

int Math_MatrixMultiplyD(MATRIX_D* out, const MATRIX_D* a, const MATRIX_D* b) {
  Multiply(out, a, b);
  return 0;
}

int Math_MatrixInverseF(MATRIX_F* out, const MATRIX_F* in) { return Inverse<MATRIX_F, float>(out, in); }

int Math_MatrixInverseD(MATRIX_D* out, const MATRIX_D* in) { return Inverse<MATRIX_D, double>(out, in); }

// Builds a left-handed view matrix with z pointing from eye to target. The axes stand in the
// columns and the last row moves the eye to the origin. With the eye at (0, 0, -10), the target at
// the origin and up (0, 1, 0), the axes are the unit axes and m[3][2] is 10, the target's depth.
// Eye and target must differ and up must not be parallel to the view direction, or a zero length
// is divided by.
int Math_MatrixLookAtD(MATRIX_D* out, const VECTOR_D* eye, const VECTOR_D* target, const VECTOR_D* up) {
  VECTOR_D x, y, z;
  Math_VectorSubD(&z, target, eye);
  Math_NormaliseVecDouble(&z, &z);
  Math_VectorCrossD(&x, up, &z);
  Math_NormaliseVecDouble(&x, &x);
  // The crosses run in this order because x needs z, and y needs both; y thus becomes
  // perpendicular to the view even when up is only roughly so.
  Math_VectorCrossD(&y, &z, &x);
  Math_NormaliseVecDouble(&y, &y);
  out->m[0][0] = x.x; out->m[0][1] = y.x; out->m[0][2] = z.x; out->m[0][3] = 0.0;
  out->m[1][0] = x.y; out->m[1][1] = y.y; out->m[1][2] = z.y; out->m[1][3] = 0.0;
  out->m[2][0] = x.z; out->m[2][1] = y.z; out->m[2][2] = z.z; out->m[2][3] = 0.0;
  out->m[3][0] = -DotD(x, *eye);
  out->m[3][1] = -DotD(y, *eye);
  out->m[3][2] = -DotD(z, *eye);
  out->m[3][3] = 1.0;
  return 0;
}

// The size is the visible height, and the width follows as size / aspect: 480 with 0.75 gives 640.
// Depth maps to (z - zNear) / (zFar - zNear), which is 0 at the near plane and 1 at the far one. A
// negative aspect selects the screen's; planes closer than 1e-4 return -1 with out unchanged.
int Math_MatrixOrthoD(MATRIX_D* out, double size, double zNear, double zFar, double aspect) {
  if (aspect < 0.0) aspect = DefaultAspect();
  if (std::fabs(zNear - zFar) < 1e-4) return -1;
  ClearD(out);
  out->m[0][0] = 2.0 / (size / aspect);
  out->m[1][1] = 2.0 / size;
  out->m[2][2] = 1.0 / (zFar - zNear);
  out->m[3][2] = zNear / (zNear - zFar);
  out->m[3][3] = 1.0;
  return 0;
}

// The angle is vertical and in radians; x is scaled further by height over width. A right angle
// gives 1 for m[1][1] and, with aspect 0.75, 0.75 for m[0][0].
int Math_MatrixPerspectiveFovD(MATRIX_D* out, double fov, double zNear, double zFar, double aspect) {
  if (aspect < 0.0) aspect = DefaultAspect();
  double s = std::sin(fov * 0.5);
  double c = std::cos(fov * 0.5);
  // Both values are divisors below; the check precedes ClearD, so a failure leaves out as it was.
  if (std::fabs(zFar - zNear) < 1e-4 || std::fabs(s) < 1e-4) return -1;
  ClearD(out);
  out->m[1][1] = c / s;
  out->m[0][0] = (c / s) * aspect;
  out->m[2][2] = zFar / (zFar - zNear);
  // With near 1 and far 101, m[2][2] is 1.01 and this is -1.01: z = 1 gives 0, and z = 101 gives
  // 101, which is 1 after the division by w.
  out->m[3][2] = -zNear * out->m[2][2];
  // Copies the view depth into w, so dividing by w makes distant things smaller.
  out->m[2][3] = 1.0;
  out->m[3][3] = 0.0;
  return 0;
}

// Here x and y are the centre of the viewport, not its corner. With 320, 240, 640 and 480, the
// point (-1, 1) lands on (0, 0) and (1, -1) on (640, 480). The negative height factor turns the
// upward y into the screen's downward one.
int Math_MatrixViewportD(MATRIX_D* out, double x, double y, double width, double height) {
  ClearD(out);
  out->m[0][0] = width * 0.5;
  out->m[1][1] = height * -0.5;
  out->m[2][2] = 1.0;
  out->m[3][3] = 1.0;
  out->m[3][0] = x;
  out->m[3][1] = y;
  out->m[3][2] = 0.0;
  return 0;
}

// Affects only later projection calls that pass a negative aspect; matrices already built keep
// theirs.
int Math_MatrixSetScreenSize(int width, int height) {
  g_math.screenWidth = width;
  g_math.screenHeight = height;
  return 0;
}

int Math_Matrix4x4cDTo4x4cF(MATRIX_4X4C_F* out, const MATRIX_4X4C_D* in) {
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 4; ++j) out->m[i][j] = static_cast<float>(in->m[i][j]);
  return 0;
}

// The 4x4c form keeps the first three columns of a matrix as its rows, so the indices swap here.
// The column it leaves out is filled in as 0, 0, 0, 1.
int Math_Matrix4x4cFToMatrixF(MATRIX_F* out, const MATRIX_4X4C_F* in) {
  for (int c = 0; c < 3; ++c)
    for (int r = 0; r < 4; ++r) out->m[r][c] = in->m[c][r];
  out->m[0][3] = 0.0f;
  out->m[1][3] = 0.0f;
  out->m[2][3] = 0.0f;
  out->m[3][3] = 1.0f;
  return 0;
}

// The precision setting decides which member of the input is read, so the matrix must have been
// stored under the same setting.
int Math_Matrix4x4cToMatrixF(MATRIX_F* out, const MATRIX_4X4C* in) {
  if (Graphics_GetMatrixDoublePrecision() == 0) return Math_Matrix4x4cFToMatrixF(out, &in->f);
  MATRIX_4X4C_F f;
  Math_Matrix4x4cDTo4x4cF(&f, &in->d);
  return Math_Matrix4x4cFToMatrixF(out, &f);
}

// Drops the fourth column, so only matrices whose fourth column is 0, 0, 0, 1 survive the trip; a
// perspective matrix does not.
int Math_MatrixDoubleTo4x4cD(MATRIX_4X4C_D* out, const MATRIX_D* in) {
  for (int c = 0; c < 3; ++c)
    for (int r = 0; r < 4; ++r) out->m[c][r] = in->m[r][c];
  return 0;
}

// Applies a first and then b, like Math_MatrixMultiplyD, though the transposed storage puts b on
// the left. It writes straight into out, so out must be neither a nor b.
int Math_MultiplyMatrix4x4cD(MATRIX_4X4C_D* out, const MATRIX_4X4C_D* a, const MATRIX_4X4C_D* b) {
  for (int r = 0; r < 3; ++r) {
    for (int c = 0; c < 4; ++c)
      out->m[r][c] = b->m[r][0] * a->m[0][c] + b->m[r][1] * a->m[1][c] + b->m[r][2] * a->m[2][c];
    // The missing fourth row of a would add b's translation only in this column. If a moves x by 5
    // and b doubles x and moves it by 1, the result moves it by 2 * 5 + 1 = 11.
    out->m[r][3] += b->m[r][3];
  }
  return 0;
}

// Scales the colour so that its largest part becomes 1 and the ratios stay: (0.2, 0.4, 0.1) gives
// (0.5, 1, 0.25).
void Math_ColorToMaxBrightness(float r, float g, float b, float* outR, float* outG, float* outB) {
  const float high = std::max(r, std::max(g, b)), low = std::min(r, std::min(g, b));
  // Black and greys have no hue to keep and become white; this also keeps a zero out of the
  // divisor.
  if (r + g + b < 1e-5f || high - low < 1e-5f) {
    *outR = *outG = *outB = 1.0f;
    return;
  }
  *outR = r / high;
  *outG = g / high;
  *outB = b / high;
}

float Math_VectorSize(VECTOR_F v) {
  float sq = v.x * v.x + v.y * v.y + v.z * v.z;
  // Tests the squared length, so vectors shorter than about 0.0003 count as having none.
  if (sq < 1e-7f) return 0.0f;
  return std::sqrt(sq);
}

int Math_VectorNormalize(VECTOR_F* out, VECTOR_F v) {
  float sq = v.x * v.x + v.y * v.y + v.z * v.z;
  if (sq < 1e-7f) {
    // A vector too short to have a direction gives -1 in all parts; the return value is 0 in both
    // cases, so only the vector tells them apart.
    out->x = out->y = out->z = -1.0f;
    return 0;
  }
  float len = std::sqrt(sq);
  out->x = v.x / len;
  out->y = v.y / len;
  out->z = v.z / len;
  return 0;
}

float Math_VectorDot(VECTOR_F a, VECTOR_F b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

// Has no lower limit, unlike the float version: the caller must pass a vector that is not zero.
// The local result allows out and in to be the same, as Math_MatrixLookAtD uses it.
int Math_NormaliseVecDouble(VECTOR_D* out, const VECTOR_D* in) {
  double len = std::sqrt(in->x * in->x + in->y * in->y + in->z * in->z);
  VECTOR_D r = {in->x / len, in->y / len, in->z / len};
  *out = r;
  return 0;
}

// The order matters: x cross y gives z, and swapping a and b flips the sign.
int Math_VectorCrossD(VECTOR_D* out, const VECTOR_D* a, const VECTOR_D* b) {
  VECTOR_D r = {a->y * b->z - a->z * b->y, a->z * b->x - a->x * b->z, a->x * b->y - a->y * b->x};
  *out = r;
  return 0;
}

int Math_VectorSubD(VECTOR_D* out, const VECTOR_D* a, const VECTOR_D* b) {
  VECTOR_D r = {a->x - b->x, a->y - b->y, a->z - b->z};
  *out = r;
  return 0;
}

// Gives a, b, c, d of the plane through the point, with the normal scaled to length 1. Point (0,
// 5, 0) and normal (0, 2, 0) give 0, 1, 0, -5; a point at height 7 then yields 7 - 5 = 2, its
// signed distance. A normal that is too short gives four times -1.
int Math_PlaneNormalizeD(double outPlane[4], const VECTOR_D* point, const VECTOR_D* normal) {
  double sq = DotD(*normal, *normal);
  if (sq < 1e-9) {
    outPlane[0] = outPlane[1] = outPlane[2] = outPlane[3] = -1.0;
    return 0;
  }
  double len = std::sqrt(sq);
  VECTOR_D n = {normal->x / len, normal->y / len, normal->z / len};
  outPlane[0] = n.x;
  outPlane[1] = n.y;
  outPlane[2] = n.z;
  outPlane[3] = -DotD(*point, n);
  return 0;
}

// Treats the vector as a position with w = 1, so the last row moves it. The fourth column is not
// read and nothing is divided by w, so projections need Math_MulVec4ByMatrix.
int Math_MulVecByMatrix(VECTOR_F* out, const VECTOR_F* in, const MATRIX_F* m) {
  VECTOR_F r = {in->x * m->m[0][0] + in->y * m->m[1][0] + in->z * m->m[2][0] + m->m[3][0],
                in->x * m->m[0][1] + in->y * m->m[1][1] + in->z * m->m[2][1] + m->m[3][1],
                in->x * m->m[0][2] + in->y * m->m[1][2] + in->z * m->m[2][2] + m->m[3][2]};
  *out = r;
  return 0;
}

// Leaves out the last row, as for w = 0: directions turn and scale but do not move.
int Math_MulVecByMatrixRotScale(VECTOR_F* out, const VECTOR_F* in, const MATRIX_F* m) {
  VECTOR_F r = {in->x * m->m[0][0] + in->y * m->m[1][0] + in->z * m->m[2][0],
                in->x * m->m[0][1] + in->y * m->m[1][1] + in->z * m->m[2][1],
                in->x * m->m[0][2] + in->y * m->m[1][2] + in->z * m->m[2][2]};
  *out = r;
  return 0;
}

// Uses all four columns and returns w undivided; after a perspective matrix the caller has to
// divide x, y and z by it.
int Math_MulVec4ByMatrix(VECTOR_D* outXyz, double* outW, const VECTOR_D* inXyz, double inW, const MATRIX_D* m) {
  // Copied first, so outXyz may be the same vector as inXyz.
  double v[4] = {inXyz->x, inXyz->y, inXyz->z, inW};
  double r[4];
  for (int c = 0; c < 4; ++c) r[c] = v[0] * m->m[0][c] + v[1] * m->m[1][c] + v[2] * m->m[2][c] + v[3] * m->m[3][c];
  outXyz->x = r[0];
  outXyz->y = r[1];
  outXyz->z = r[2];
  *outW = r[3];
  return 0;
}

}  // namespace VuZor
