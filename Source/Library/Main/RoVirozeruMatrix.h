// The transformation matrices of the graphics front, the camera and the lazy 2D/3D switch.
#pragma once

#include "VzMath.h"

namespace VuZor {

struct TRANSFORM_STATE {
  float cameraViewportScale;
  int in2D;
  MATRIX_F screen2D;
  int in3D;
  int worldSent;
  MATRIX_D world;
  MATRIX_F worldF;
  int viewSent;
  MATRIX_D view;
  MATRIX_F viewF;
  int projectionSent;
  MATRIX_D projection;
  MATRIX_F projectionF;
  int projectionMode;
  double nearZ, farZ;
  double dotAspect;
  double fov;
  double orthoSize;
  MATRIX_D rawProjection;
  MATRIX_D areaViewport;
  MATRIX_F areaViewportF;
  MATRIX_D areaViewportInverse;
  MATRIX_F areaViewportInverseF;
  MATRIX_D cameraViewport;
  MATRIX_F cameraViewportF;
  int derivedValid;
  MATRIX_D combined;
  MATRIX_F combinedF;
  int combinedInverseValid;
  MATRIX_D combinedInverse;
  MATRIX_F combinedInverseF;
  VECTOR_D frustumCorner[8];
  double frustumPlane[6][4];
  int textureTransformUse;
  int textureTransformSent;
  MATRIX_F textureTransform;
  // The camera.
  VECTOR_D cameraPosition, cameraTarget, cameraUp;
  double cameraHAngle, cameraVAngle, cameraTwist;
  MATRIX_D cameraView;
  int cameraLookAtSet;
  double screenCentreX, screenCentreY;
};
extern TRANSFORM_STATE TransformState;

// 1 when the compact 4x4c matrices are kept in double precision, 0 for float.
int Graphics_GetMatrixDoublePrecision();
// The model code's matrix precision: the front keeps float (the above), tests raise it to drive
// the models' double-precision path.
extern int Graphics_DoubleMatrixMode;

// Identity matrices and the projection parameters' start values.
void Graphics_ResetTransformState();

int Graphics_SetWorldMatrixD(const MATRIX_D* m);
int Graphics_SetWorldMatrix(const MATRIX_F* m);
int Graphics_SetViewMatrixD(const MATRIX_D* m);
int Graphics_SetViewMatrix(const MATRIX_F* m);
int Graphics_SetProjectionMatrixD(const MATRIX_D* m);
int Graphics_SetProjectionMatrixAltD(const MATRIX_D* m);
int Graphics_SetProjectionMatrixRaw(const MATRIX_D* m);
int Graphics_RecomputeProjection();
int Graphics_SetWorldMatrixDirect(const MATRIX_F* m);
int Graphics_SetTextureTransform(int use, const MATRIX_F* m, int stage);
void Graphics_Enter2DMatrices();
void Graphics_Enter3DMatrices(int keepWorld);
int Graphics_SetCameraLookAt(VECTOR_F position, VECTOR_F target, VECTOR_F up);
int Graphics_SetCameraLookAtD(VECTOR_D position, VECTOR_D target, VECTOR_D up);
int Graphics_SetCameraScreenCenterD(double x, double y);
void Graphics_UpdateDerivedMatrices();
// The projection the hardware back ends send: pixels to the draw area's device coordinates in 2D,
// the camera projection through its viewport to the same in 3D.
void Graphics_DeviceProjection(MATRIX_F* out);
void Graphics_UpdateCameraAngles();
int Graphics_IsBoxOutsideView(const VECTOR_F points[8]);
void Graphics_TableSinCos(float angle, float* sine, float* cosine);
VECTOR_D Graphics_ProjectToScreen(VECTOR_D point);
VECTOR_D Graphics_ScreenToWorld(VECTOR_D point);

}  // namespace VuZor
