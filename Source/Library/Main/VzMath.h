// Vectors and matrices of the 3D side of drawing: left-handed, row vectors, translation in the
// fourth row (a point is multiplied on the left of the matrix).
#pragma once

namespace VuZor {

// Row-major: element (r, c) is m[r][c], index 4r + c.
struct MATRIX_F {
  float m[4][4];
};

struct MATRIX_D {
  double m[4][4];
};

// Compact form the back-ends upload: row c holds column c of a full matrix (m0c, m1c, m2c, m3c);
// the fourth column is implicitly (0, 0, 0, 1).
struct MATRIX_4X4C_F {
  float m[3][4];
};

struct MATRIX_4X4C_D {
  double m[3][4];
};

// The compact form in whichever precision the graphics module uses (its precision setting says
// which member is live).
union MATRIX_4X4C {
  MATRIX_4X4C_F f;
  MATRIX_4X4C_D d;
};

struct VECTOR_F {
  float x, y, z;
};

struct VECTOR_D {
  double x, y, z;
};

// Matrices. Every function returns 0 unless its comment says otherwise.
int Math_MatrixSetIdentity(MATRIX_F* out);
int Math_MatrixSetIdentityD(MATRIX_D* out);
int Math_MatrixDoubleToFloat(MATRIX_F* out, const MATRIX_D* in);
int Math_MatrixFloatToDouble(MATRIX_D* out, const MATRIX_F* in);
int Math_MatrixTranspose(MATRIX_F* out, const MATRIX_F* in);
// out = a x b; out may be a or b; a null out writes nothing.
int Math_MatrixMultiply(MATRIX_F* out, const MATRIX_F* a, const MATRIX_F* b);
int Math_MatrixMultiplyD(MATRIX_D* out, const MATRIX_D* a, const MATRIX_D* b);
// -1 (out untouched) when the determinant lies strictly between -1e-7 and 1e-7.
int Math_MatrixInverseF(MATRIX_F* out, const MATRIX_F* in);
int Math_MatrixInverseD(MATRIX_D* out, const MATRIX_D* in);
int Math_MatrixLookAtD(MATRIX_D* out, const VECTOR_D* eye, const VECTOR_D* target, const VECTOR_D* up);
// A negative aspect takes the default (screen height / width, 0.75 before the size is set).
// -1 when near and far (nearly) coincide.
int Math_MatrixOrthoD(MATRIX_D* out, double size, double zNear, double zFar, double aspect);
// -1 when near and far (nearly) coincide or the field of view is (nearly) 0.
int Math_MatrixPerspectiveFovD(MATRIX_D* out, double fov, double zNear, double zFar, double aspect);
int Math_MatrixViewportD(MATRIX_D* out, double x, double y, double width, double height);
int Math_MatrixSetScreenSize(int width, int height);
int Math_Matrix4x4cDTo4x4cF(MATRIX_4X4C_F* out, const MATRIX_4X4C_D* in);
int Math_Matrix4x4cFToMatrixF(MATRIX_F* out, const MATRIX_4X4C_F* in);
int Math_Matrix4x4cToMatrixF(MATRIX_F* out, const MATRIX_4X4C* in);
int Math_MatrixDoubleTo4x4cD(MATRIX_4X4C_D* out, const MATRIX_D* in);
// out = a applied first, then b; out must be neither input.
int Math_MultiplyMatrix4x4cD(MATRIX_4X4C_D* out, const MATRIX_4X4C_D* a, const MATRIX_4X4C_D* b);
// Each component over the largest, so the largest becomes 1; all 1 for a (near) black or grey colour.
void Math_ColorToMaxBrightness(float r, float g, float b, float* outR, float* outG, float* outB);

// Vectors.
float Math_VectorSize(VECTOR_F v);             // 0 when the squared length is below 1e-7
int Math_VectorNormalize(VECTOR_F* out, VECTOR_F v);  // (-1, -1, -1) for a (near) zero vector
float Math_VectorDot(VECTOR_F a, VECTOR_F b);
int Math_NormaliseVecDouble(VECTOR_D* out, const VECTOR_D* in);
int Math_VectorCrossD(VECTOR_D* out, const VECTOR_D* a, const VECTOR_D* b);
int Math_VectorSubD(VECTOR_D* out, const VECTOR_D* a, const VECTOR_D* b);
// Plane (a, b, c, d) through the point with the given normal; all four -1 for a (near) zero normal.
int Math_PlaneNormalizeD(double outPlane[4], const VECTOR_D* point, const VECTOR_D* normal);
int Math_MulVecByMatrix(VECTOR_F* out, const VECTOR_F* in, const MATRIX_F* m);
int Math_MulVecByMatrixRotScale(VECTOR_F* out, const VECTOR_F* in, const MATRIX_F* m);
int Math_MulVec4ByMatrix(VECTOR_D* outXyz, double* outW, const VECTOR_D* inXyz, double inW, const MATRIX_D* m);

}  // namespace VuZor
