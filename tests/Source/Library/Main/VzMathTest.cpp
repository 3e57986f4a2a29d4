// Matrix and vector math against values computed once (exact fractions / double reference).
#include <gtest/gtest.h>

#include <cmath>

#include "VzMath.h"

using namespace VuZor;

namespace {

const double kA[4][4] = {{2, 0, 1, 3}, {1, 4, 0, -1}, {0, -2, 3, 1}, {5, 1, -1, 2}};
const double kB[4][4] = {{1, -1, 0, 2}, {3, 0, 2, 1}, {-2, 1, 4, 0}, {0, 3, -1, 1}};
// Each entry is row of A times column of B: element 0,1 is 2*-1 + 0*0 + 1*1 + 3*3 = 8.
const double kAxB[4][4] = {{0, 8, 1, 7}, {13, -4, 9, 5}, {-12, 6, 7, -1}, {10, 0, -4, 13}};
// A's inverse, det(A) = -114.
const double kInvA[4][4] = {{-29.0 / 114, 1.0 / 57, 7.0 / 38, 17.0 / 57},
                            {11.0 / 57, 13.0 / 57, -2.0 / 19, -7.0 / 57},
                            {-5.0 / 114, 10.0 / 57, 13.0 / 38, -1.0 / 57},
                            {59.0 / 114, -4.0 / 57, -9.0 / 38, -11.0 / 57}};

MATRIX_D MakeD(const double (&v)[4][4]) {
  MATRIX_D m;
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) m.m[i][j] = v[i][j];
  return m;
}

MATRIX_F MakeF(const double (&v)[4][4]) {
  MATRIX_F m;
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) m.m[i][j] = static_cast<float>(v[i][j]);
  return m;
}

// Serves both precisions, since float elements widen to double for the comparison. A tolerance of
// 0 demands exact equality, which suits small integer entries.
template <typename M>
void ExpectMatrix(const M& m, const double (&v)[4][4], double tol) {
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) EXPECT_NEAR(m.m[i][j], v[i][j], tol) << "element " << i << "," << j;
}

}  // namespace

TEST(VzMath, ProductsIncludingAliasedOutput) {
  MATRIX_D a = MakeD(kA), b = MakeD(kB), out;
  Math_MatrixMultiplyD(&out, &a, &b);
  ExpectMatrix(out, kAxB, 0);
  // The inputs must be read before the output overwrites them: if element 0,0 were stored as 0 too
  // early, element 0,1 would come out as 10 instead of 8.
  Math_MatrixMultiplyD(&a, &a, &b);  // output is the first input
  ExpectMatrix(a, kAxB, 0);

  MATRIX_F af = MakeF(kA), bf = MakeF(kB);
  Math_MatrixMultiply(&bf, &af, &bf);  // output is the second input
  ExpectMatrix(bf, kAxB, 0);
  EXPECT_EQ(Math_MatrixMultiply(nullptr, &af, &af), 0);

  MATRIX_F t;
  Math_MatrixTranspose(&t, &af);
  // Elements 0,3 and 3,0 of A differ (3 and 5), so a plain copy would fail here.
  EXPECT_EQ(t.m[0][3], 5.0f);
  EXPECT_EQ(t.m[3][0], 3.0f);
}

TEST(VzMath, InverseAndSingularMatrix) {
  MATRIX_D a = MakeD(kA), inv;
  // The inverse returns 0 on success; the test stops otherwise, because inv has no values of its
  // own to compare.
  ASSERT_EQ(Math_MatrixInverseD(&inv, &a), 0);
  ExpectMatrix(inv, kInvA, 1e-15);
  MATRIX_F af = MakeF(kA), invf;
  ASSERT_EQ(Math_MatrixInverseF(&invf, &af), 0);
  ExpectMatrix(invf, kInvA, 1e-6);

  // Determinant 5e-8: refused, output untouched.
  MATRIX_D s;
  Math_MatrixSetIdentityD(&s);
  s.m[0][0] = 5e-8;
  // Filled with known values beforehand, so that a partial write by the refused call would show.
  MATRIX_D untouched = MakeD(kB);
  EXPECT_EQ(Math_MatrixInverseD(&untouched, &s), -1);
  ExpectMatrix(untouched, kB, 0);
  MATRIX_F sf;
  Math_MatrixDoubleToFloat(&sf, &s);
  MATRIX_F untouchedF = MakeF(kB);
  EXPECT_EQ(Math_MatrixInverseF(&untouchedF, &sf), -1);
  ExpectMatrix(untouchedF, kB, 0);
}

TEST(VzMath, LookAt) {
  VECTOR_D eye = {1, 2, -5}, target = {0, 0, 0}, up = {0, 1, 0};
  MATRIX_D m;
  Math_MatrixLookAtD(&m, &eye, &target, &up);
  // The third column is the unit view direction (-1, -2, 5) / sqrt(30). Element 3,2 is minus its
  // dot product with the eye, 30 / sqrt(30) = 5.477.
  const double expected[4][4] = {{0.9805806756909202, -0.07161148740394328, -0.18257418583505536, 0},
                                 {0, 0.9309493362512629, -0.3651483716701107, 0},
                                 {0.19611613513818402, 0.35805743701971643, 0.9128709291752769, 0},
                                 {0, 0, 5.477225575051661, 1}};
  ExpectMatrix(m, expected, 1e-12);
  // The eye lands on the origin of view space, the target straight ahead on +z.
  VECTOR_D p;
  double w;
  Math_MulVec4ByMatrix(&p, &w, &target, 1.0, &m);
  EXPECT_NEAR(p.x, 0, 1e-12);
  EXPECT_NEAR(p.y, 0, 1e-12);
  EXPECT_NEAR(p.z, std::sqrt(30.0), 1e-12);
  EXPECT_EQ(w, 1.0);
}

TEST(VzMath, PerspectiveOrthoAndDefaultAspect) {
  // The screen size is state kept between calls; 0, 0 selects the default aspect that the negative
  // aspect arguments below fall back on.
  Math_MatrixSetScreenSize(0, 0);
  MATRIX_D m;
  ASSERT_EQ(Math_MatrixPerspectiveFovD(&m, M_PI / 3, 0.5, 100.0, -1.0), 0);  // aspect 0.75 by default
  // Element 1,1 is 1 / tan(30 degrees) = 1.732, and 0,0 is that times 0.75. Depth uses 100 / 99.5
  // = 1.005 and -0.5 * 1.005; the 1 in row 2 carries view z into w.
  const double expected[4][4] = {{1.2990381056766582, 0, 0, 0},
                                 {0, 1.7320508075688776, 0, 0},
                                 {0, 0, 1.0050251256281406, 1},
                                 {0, 0, -0.5025125628140703, 0}};
  ExpectMatrix(m, expected, 1e-12);
  EXPECT_EQ(Math_MatrixPerspectiveFovD(&m, 0.0, 0.5, 100.0, 1.0), -1);
  // Near and far only 0.00001 apart are refused, as is the zero field of view above.
  EXPECT_EQ(Math_MatrixPerspectiveFovD(&m, 1.0, 1.0, 1.00001, 1.0), -1);

  ASSERT_EQ(Math_MatrixOrthoD(&m, 480.0, 1.0, 11.0, -1.0), 0);
  EXPECT_DOUBLE_EQ(m.m[0][0], 2.0 / (480.0 / 0.75));
  EXPECT_DOUBLE_EQ(m.m[1][1], 2.0 / 480.0);
  // Depth 1 to 11 maps to 0 to 1: the scale is 1 / (11 - 1), and the offset is -1 * 0.1.
  EXPECT_DOUBLE_EQ(m.m[2][2], 0.1);
  EXPECT_DOUBLE_EQ(m.m[3][2], -0.1);
  EXPECT_EQ(m.m[3][3], 1.0);
  EXPECT_EQ(Math_MatrixOrthoD(&m, 480.0, 2.0, 2.0, 1.0), -1);

  Math_MatrixSetScreenSize(800, 600);  // aspect 600 / 800
  Math_MatrixOrthoD(&m, 600.0, 0.0, 1.0, -1.0);
  EXPECT_DOUBLE_EQ(m.m[0][0], 2.0 / 800.0);
  // Puts the default back, so that the size set here does not reach later tests in the same
  // process.
  Math_MatrixSetScreenSize(0, 0);
}

TEST(VzMath, ViewportMapsClipSpaceToPixels) {
  MATRIX_D m;
  // The first pair is the centre, not a corner: x = -1 * 320 + 320 = 0. Y is flipped, so clip y =
  // 1 lands on pixel row 0.
  Math_MatrixViewportD(&m, 320, 240, 640, 480);
  VECTOR_D corner = {-1, 1, 0.5}, p;
  double w;
  Math_MulVec4ByMatrix(&p, &w, &corner, 1.0, &m);
  EXPECT_EQ(p.x, 0.0);
  EXPECT_EQ(p.y, 0.0);
  EXPECT_EQ(p.z, 0.5);
  EXPECT_EQ(w, 1.0);
}

TEST(VzMath, CompactFormRoundTrip) {
  MATRIX_D a = MakeD(kA);
  // The round trip is asked only of a matrix whose last column is 0, 0, 0, 1, so A's own 3, -1, 1,
  // 2 is replaced.
  for (int c = 0; c < 3; ++c) a.m[c][3] = 0;
  a.m[3][3] = 1;
  MATRIX_4X4C_D cd;
  Math_MatrixDoubleTo4x4cD(&cd, &a);
  EXPECT_EQ(cd.m[0][3], 5.0);  // row 0 holds column 0: m00, m10, m20, m30
  MATRIX_4X4C c;
  Math_Matrix4x4cDTo4x4cF(&c.f, &cd);
  MATRIX_F back;
  Math_Matrix4x4cToMatrixF(&back, &c);
  MATRIX_D backD;
  Math_MatrixFloatToDouble(&backD, &back);
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) EXPECT_EQ(backD.m[i][j], a.m[i][j]);
}

TEST(VzMath, Vectors) {
  VECTOR_F zero = {0, 0, 0}, out;
  EXPECT_EQ(Math_VectorSize(zero), 0.0f);
  // A zero vector has no direction; the result is -1 in each component, which is not unit length,
  // rather than a division by zero.
  Math_VectorNormalize(&out, zero);
  EXPECT_EQ(out.x, -1.0f);
  EXPECT_EQ(out.y, -1.0f);
  EXPECT_EQ(out.z, -1.0f);
  VECTOR_F v = {3, 0, 4};
  EXPECT_FLOAT_EQ(Math_VectorSize(v), 5.0f);
  Math_VectorNormalize(&out, v);
  EXPECT_FLOAT_EQ(out.x, 0.6f);
  EXPECT_FLOAT_EQ(out.z, 0.8f);
  EXPECT_FLOAT_EQ(Math_VectorDot(v, out), 5.0f);

  VECTOR_D point = {0, 2, 0}, normal = {0, 3, 0};
  double plane[4];
  // The normal is scaled to (0, 1, 0), and the fourth value is minus its dot product with the
  // point, -2.
  Math_PlaneNormalizeD(plane, &point, &normal);
  EXPECT_EQ(plane[1], 1.0);
  EXPECT_EQ(plane[3], -2.0);
  // A normal this short counts as having no direction, and all four plane values become -1.
  VECTOR_D tiny = {1e-5, 0, 0};
  Math_PlaneNormalizeD(plane, &point, &tiny);
  for (double p : plane) EXPECT_EQ(p, -1.0);

  MATRIX_F m;
  Math_MatrixSetIdentity(&m);
  m.m[0][0] = 2;
  m.m[3][0] = 10;
  VECTOR_F in = {1, 1, 1}, r;
  // Row 3 is the translation: x = 1 * 2 + 10 = 12. The RotScale variant leaves that row out and
  // gives 2.
  Math_MulVecByMatrix(&r, &in, &m);
  EXPECT_EQ(r.x, 12.0f);
  Math_MulVecByMatrixRotScale(&r, &in, &m);
  EXPECT_EQ(r.x, 2.0f);
}
