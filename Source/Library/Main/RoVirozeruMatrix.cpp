// Matrices, camera and the 2D/3D switch: the device receives matrices only when the kind of draw
// changes or a matrix does.
#include "RoVirozeruMatrix.h"

#include "RoVirozeru.h"
#include "RoVirozeruScreen.h"
#include "RoVirozeruState.h"
#include "VzBase.h"
#include "Windows/VzGraphicsHw.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace VuZor {

// Keeps the world, view, projection and viewport matrices in TransformState and passes them to the
// device. The main matrix setters flush queued primitives, store a double matrix with its float
// copy, rebuild the combined matrix and view planes, and send the result when the hardware path is
// on. The sent flags and in2D/in3D record what the device currently holds, so entering 2D or 3D
// drawing sends only what is stale. Projection, picking and box culling read the derived values,
// which must be current by then.
TRANSFORM_STATE TransformState{};
int Graphics_DoubleMatrixMode = 0;

namespace {
int Hardware() { return Graphics_HardwarePath(); }
void Flush() { Graphics_FlushPrimitives(); }

void Identity(MATRIX_D* d, MATRIX_F* f) {
  Math_MatrixSetIdentityD(d);
  if (f) Math_MatrixSetIdentity(f);
}

VECTOR_D Sub(VECTOR_D a, VECTOR_D b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
VECTOR_D Cross(VECTOR_D a, VECTOR_D b) {
  VECTOR_D r;
  Math_VectorCrossD(&r, &a, &b);
  return r;
}
}  // namespace

int Graphics_GetMatrixDoublePrecision() { return 0; }  // the compact matrices are kept in float

// Changes stored state only and sends nothing. With the sent flags at 0, the next switch to 2D or
// 3D drawing passes the matrices on.
void Graphics_ResetTransformState() {
  TRANSFORM_STATE& t = TransformState;
  Math_MatrixSetIdentity(&t.screen2D);
  Identity(&t.world, &t.worldF);
  Identity(&t.view, &t.viewF);
  Identity(&t.projection, &t.projectionF);
  Identity(&t.rawProjection, nullptr);
  Identity(&t.areaViewport, &t.areaViewportF);
  Identity(&t.areaViewportInverse, &t.areaViewportInverseF);
  Identity(&t.cameraViewport, &t.cameraViewportF);
  Math_MatrixSetIdentity(&t.textureTransform);
  t.projectionMode = 0;
  t.nearZ = 10.0;
  t.farZ = 10000.0;
  t.dotAspect = 1.0;
  t.fov = 1.0471975803375244;
  t.orthoSize = 1.0;
  t.cameraViewportScale = 1.0f;
  t.in2D = t.in3D = t.worldSent = t.viewSent = t.projectionSent = 0;
  t.derivedValid = t.combinedInverseValid = 0;
  t.textureTransformUse = t.textureTransformSent = 0;
  // Zeroes everything declared from cameraPosition through screenCentreY in one go, so the result
  // depends on the member order of TRANSFORM_STATE. A member added between those two is cleared as
  // well.
  std::memset(&t.cameraPosition, 0, offsetof(TRANSFORM_STATE, screenCentreY) + sizeof(double) -
                                        offsetof(TRANSFORM_STATE, cameraPosition));
}

VECTOR_D Graphics_ProjectToScreen(VECTOR_D p) {
  VECTOR_D out;
  double w = 0.0;
  Math_MulVec4ByMatrix(&out, &w, &p, 1.0, &TransformState.combined);
  const double inv = 1.0 / w;
  return {out.x * inv, out.y * inv, out.z * inv};
}

// Undoes the whole combined matrix, world matrix included, so the result is in the coordinates
// points have before the world matrix is applied. The inverse is computed on first use and kept
// until the combined matrix changes. If there is none, every part of the result is -1 and the next
// call tries again.
VECTOR_D Graphics_ScreenToWorld(VECTOR_D p) {
  TRANSFORM_STATE& t = TransformState;
  if (!t.combinedInverseValid) {
    if (Math_MatrixInverseD(&t.combinedInverse, &t.combined) < 0) return {-1.0, -1.0, -1.0};
    Math_MatrixDoubleToFloat(&t.combinedInverseF, &t.combinedInverse);
    t.combinedInverseValid = 1;
  }
  VECTOR_D out;
  double w = 0.0;
  Math_MulVec4ByMatrix(&out, &w, &p, 1.0, &t.combinedInverse);
  const double inv = 1.0 / w;
  return {out.x * inv, out.y * inv, out.z * inv};
}

void Graphics_UpdateDerivedMatrices() {
  TRANSFORM_STATE& t = TransformState;
  if (t.derivedValid) return;
  MATRIX_D vp;
  Math_MatrixMultiplyD(&vp, &t.view, &t.projection);
  Math_MatrixMultiplyD(&vp, &vp, &t.cameraViewport);
  Math_MatrixMultiplyD(&t.combined, &t.world, &vp);
  Math_MatrixDoubleToFloat(&t.combinedF, &t.combined);
  // Must be cleared before the corners are computed below, or they would be unprojected with the
  // inverse of the previous matrix.
  t.combinedInverseValid = 0;
  t.derivedValid = 1;
  const int* a = DrawState.drawArea;
  // An empty draw area encloses no volume. With all planes zero, every distance is 0 and never
  // negative, so Graphics_IsBoxOutsideView rejects nothing.
  if (a[0] == a[2] || a[1] == a[3]) {
    std::memset(t.frustumCorner, 0, sizeof t.frustumCorner);
    std::memset(t.frustumPlane, 0, sizeof t.frustumPlane);
    return;
  }
  const float* f = DrawState.drawAreaF;
  for (int i = 0; i < 8; ++i) {
    // The bits of i pick the corner: 1 for right, 2 for bottom, 4 for far. Corner 5 (1 + 4) is
    // therefore right, top, far.
    const VECTOR_D screen = {(i & 1) ? f[2] : f[0], (i & 2) ? f[3] : f[1], (i & 4) ? 1.0 : 0.0};
    t.frustumCorner[i] = Graphics_ScreenToWorld(screen);
  }
  const VECTOR_D* c = t.frustumCorner;
  // Each plane passes through one corner, and its normal is the cross product of two edges, a1 -
  // a0 and b1 - b0. The order is left, right, bottom, top, near, far. Swapping the edges would
  // turn the normal round and reverse the culling test.
  struct Plane {
    int through, a1, a0, b1, b0;
  } planes[6] = {{0, 4, 0, 2, 0}, {1, 3, 1, 5, 1}, {2, 6, 2, 3, 2}, {0, 1, 0, 4, 0}, {0, 2, 0, 1, 0}, {4, 5, 4, 6, 4}};
  for (int i = 0; i < 6; ++i) {
    const Plane& p = planes[i];
    const VECTOR_D n = Cross(Sub(c[p.a1], c[p.a0]), Sub(c[p.b1], c[p.b0]));
    Math_PlaneNormalizeD(t.frustumPlane[i], &c[p.through], &n);
  }
}

// Reports 1 only when all eight points lie beyond the same plane. Codes 2 and 10 share bit 2, so
// they count as outside; codes 2 and 1 share nothing and give 0, since the box may span the view.
// The points must be in the coordinates used before the world matrix, like the planes.
int Graphics_IsBoxOutsideView(const VECTOR_F points[8]) {
  static const int kBits[6] = {2, 1, 8, 4, 32, 16};
  int all = ~0;
  for (int i = 0; i < 8; ++i) {
    const double x = points[i].x, y = points[i].y, z = points[i].z;
    int code = 0;
    for (int k = 0; k < 6; ++k) {
      const double* p = TransformState.frustumPlane[k];
      if (p[0] * x + p[1] * y + p[2] * z + p[3] < 0.0) code |= kBits[k];
    }
    if (code == 0) return 0;
    all &= code;
  }
  return all != 0 ? 1 : 0;
}

namespace {
// Recomputes at once, so a setter has to store its new matrix before calling this.
void MatricesChanged() {
  TransformState.derivedValid = 0;
  Graphics_UpdateDerivedMatrices();
}
}  // namespace

int Graphics_SetWorldMatrixD(const MATRIX_D* m) {
  Flush();
  TransformState.world = *m;
  Math_MatrixDoubleToFloat(&TransformState.worldF, m);
  MatricesChanged();
  if (Hardware()) {
    GraphicsHw_SetWorldMatrixEntry(&TransformState.worldF);
    TransformState.worldSent = 1;
  }
  return 0;
}

int Graphics_SetWorldMatrix(const MATRIX_F* m) {
  MATRIX_D d;
  Math_MatrixFloatToDouble(&d, m);
  return Graphics_SetWorldMatrixD(&d);
}

int Graphics_SetViewMatrixD(const MATRIX_D* m) {
  Flush();
  TransformState.view = *m;
  Math_MatrixDoubleToFloat(&TransformState.viewF, m);
  MatricesChanged();
  if (Hardware()) {
    GraphicsHw_SetViewMatrixEntry(&TransformState.viewF);
    TransformState.viewSent = 1;
  }
  return 0;
}

int Graphics_SetViewMatrix(const MATRIX_F* m) {
  MATRIX_D d;
  Math_MatrixFloatToDouble(&d, m);
  return Graphics_SetViewMatrixD(&d);
}

int Graphics_SetProjectionMatrixD(const MATRIX_D* m) {
  Flush();
  TransformState.projection = *m;
  Math_MatrixDoubleToFloat(&TransformState.projectionF, m);
  MatricesChanged();
  if (Hardware()) {
    Flush();
    // The device no longer holds the 2D matrix. If in2D stayed set, Graphics_Enter2DMatrices would
    // return early and 2D draws would use this projection.
    TransformState.in2D = 0;
    TransformState.projectionSent = 1;
    GraphicsHw_ApplyProjectionMatrix(&TransformState.projectionF);
  }
  return 0;
}

int Graphics_SetProjectionMatrixAltD(const MATRIX_D* m) {
  Flush();
  TransformState.cameraViewport = *m;
  Math_MatrixDoubleToFloat(&TransformState.cameraViewportF, m);
  MatricesChanged();
  if (Hardware()) GraphicsHw_ApplyProjectionMatrix(&TransformState.cameraViewportF);
  return 0;
}

int Graphics_RecomputeProjection() {
  TRANSFORM_STATE& t = TransformState;
  double aspect = 1.0;
  // Height over width: a 640 x 480 target with dotAspect 1 gives 0.75. Mode 2 uses rawProjection
  // as it was supplied, so it needs no aspect.
  if (t.projectionMode != 2 && DrawState.targetWidth != 0)
    aspect = static_cast<double>(DrawState.targetHeight) / static_cast<double>(DrawState.targetWidth) * t.dotAspect;
  else if (t.projectionMode != 2)
    aspect = -1.0;  // no target size yet: the builders take the screen's
  switch (t.projectionMode) {
    case 0: Math_MatrixPerspectiveFovD(&t.rawProjection, t.fov, t.nearZ, t.farZ, aspect); break;
    case 1: Math_MatrixOrthoD(&t.rawProjection, t.orthoSize, t.nearZ, t.farZ, aspect); break;
    case 2: break;
    default: return 0;
  }
  return Graphics_SetProjectionMatrixD(&t.rawProjection);
}

int Graphics_SetProjectionMatrixRaw(const MATRIX_D* m) {
  TransformState.rawProjection = *m;
  TransformState.projectionMode = 2;
  return Graphics_RecomputeProjection();
}

// Sends a matrix without storing it, so the combined matrix and view planes still follow the
// stored world matrix. Clearing both flags makes the next 3D switch send the stored one again,
// unless that call keeps the world.
int Graphics_SetWorldMatrixDirect(const MATRIX_F* m) {
  Flush();
  GraphicsHw_SetWorldMatrix(m);
  TransformState.worldSent = 0;
  TransformState.in3D = 0;
  return 0;
}

int Graphics_SetTextureTransform(int use, const MATRIX_F* m, int stage) {
  Flush();
  GraphicsHw_SetTextureTransform(use, m, stage);
  TransformState.textureTransformSent = 0;
  TransformState.in3D = 0;
  return 0;
}

void Graphics_Enter2DMatrices() {
  TRANSFORM_STATE& t = TransformState;
  if (t.in2D) return;
  Flush();
  t.in2D = 1;
  t.in3D = 0;
  // The 2D matrix replaces the projection on the device, so the next 3D switch has to send the
  // projection again.
  t.projectionSent = 0;
  GraphicsHw_ApplyProjectionMatrix(&t.screen2D);
}

void Graphics_Enter3DMatrices(int keepWorld) {
  TRANSFORM_STATE& t = TransformState;
  if (t.in3D || !Hardware()) return;
  if (!t.worldSent && !keepWorld) {
    GraphicsHw_SetWorldMatrix(&t.worldF);
    t.worldSent = 1;
  }
  if (!t.viewSent) {
    GraphicsHw_SetViewMatrix(&t.viewF);
    t.viewSent = 1;
  }
  if (!t.projectionSent) {
    Flush();
    t.in2D = 0;
    t.projectionSent = 1;
    GraphicsHw_ApplyProjectionMatrix(&t.projectionF);
  }
  if (!t.textureTransformSent) {
    GraphicsHw_SetTextureTransform(t.textureTransformUse, &t.textureTransform, -1);
    t.textureTransformSent = 1;
  }
  // When keepWorld left an unsent world matrix in place, in3D stays 0, so a later call without
  // keepWorld still gets to send the stored one.
  t.in3D = t.worldSent == 1 ? 1 : 0;
}

void Graphics_UpdateCameraAngles() {
  TRANSFORM_STATE& t = TransformState;
  const double(*m)[4] = t.view.m;
  const double pi = 3.14159265358979323846;
  double h, a, tw;
  // The view direction is vertical here, so heading and twist turn about the same axis. Heading is
  // fixed at 0 and the twist takes the whole rotation.
  if (std::fabs(m[0][2]) < 1e-8 && std::fabs(m[2][2]) < 1e-8) {
    h = 0.0;
    if (m[1][2] < 0.0) {
      a = pi / 2;
      tw = std::atan2(-m[0][1], m[2][1]);
    } else {
      a = -pi / 2;
      tw = std::atan2(-m[0][1], -m[2][1]);
    }
  } else {
    // A negative m[1][1] means the camera is upside down. The heading is then taken from the
    // reversed direction, and the vertical angle below goes past a quarter turn instead of staying
    // between -pi/2 and pi/2.
    h = m[1][1] < 0.0 ? std::atan2(-m[0][2], -m[2][2]) : std::atan2(m[0][2], m[2][2]);
    const double s = std::sin(-h), c = std::cos(-h);
    const double p = c * m[2][0] - s * m[0][0];
    const double q = s * m[2][0] + c * m[0][0];
    const double r = c * m[2][2] - s * m[0][2];
    if (m[1][1] < 0.0)
      a = m[1][2] > 0.0 ? -std::atan2(-r, m[1][2]) - pi / 2 : std::atan2(-r, -m[1][2]) + pi / 2;
    else
      a = std::atan2(-m[1][2], r);
    const double s2 = std::sin(-a), c2 = std::cos(-a);
    tw = std::atan2(c2 * m[1][0] - s2 * p, q);
  }
  t.cameraHAngle = h;
  t.cameraVAngle = a;
  t.cameraTwist = tw;
}

int Graphics_SetCameraLookAtD(VECTOR_D position, VECTOR_D target, VECTOR_D up) {
  TRANSFORM_STATE& t = TransformState;
  t.cameraLookAtSet = 1;
  t.cameraPosition = position;
  t.cameraTarget = target;
  const VECTOR_D dir = Sub(target, position);
  const VECTOR_D side = Cross(dir, up);
  // Makes up perpendicular to the view direction: direction (0, -1, 1) with up (0, 1, 0) gives (0,
  // 1, 1) before normalising. An up parallel to the direction gives a zero vector, so callers need
  // to avoid it.
  const VECTOR_D trueUp = Cross(side, dir);
  Math_NormaliseVecDouble(&t.cameraUp, &trueUp);
  MATRIX_D view;
  Math_MatrixLookAtD(&view, &t.cameraPosition, &t.cameraTarget, &t.cameraUp);
  Graphics_SetViewMatrixD(&view);
  t.cameraView = view;
  // Reads the angles back from the stored view matrix, so it has to follow
  // Graphics_SetViewMatrixD.
  Graphics_UpdateCameraAngles();
  return 0;
}

int Graphics_SetCameraLookAt(VECTOR_F position, VECTOR_F target, VECTOR_F up) {
  return Graphics_SetCameraLookAtD({position.x, position.y, position.z}, {target.x, target.y, target.z},
                                   {up.x, up.y, up.z});
}

int Graphics_SetCameraScreenCenterD(double x, double y) {
  TRANSFORM_STATE& t = TransformState;
  t.screenCentreX = x;
  t.screenCentreY = y;
  const float w = static_cast<float>(DrawState.targetWidth) * t.cameraViewportScale;
  const float h = static_cast<float>(DrawState.targetHeight) * t.cameraViewportScale;
  Math_MatrixViewportD(&t.cameraViewport, x, y, w, h);
  return Graphics_SetProjectionMatrixAltD(&t.cameraViewport);
}

void Graphics_TableSinCos(float angle, float* sine, float* cosine) {
  if (angle > 10.0f || angle < -10.0f) {
    Base_SinCosF(angle, sine, cosine);
    return;
  }
  // Scales a full turn to 65536 steps. Adding 1.5 * 2^23 leaves the float no fraction bits, so the
  // rounded step sits in its low bits. This needs a small angle, hence the limit above.
  const float shifted = angle * 10430.378f + 12582912.0f;
  uint32_t bits;
  std::memcpy(&bits, &shifted, sizeof bits);
  // The mask wraps negative angles too: -pi/2 is step -16384, which becomes 49152. The cosine is
  // read a quarter turn, 16384 entries, further on.
  const uint32_t index = bits & 0xFFFF;
  const float* table = Base_GetSinTable();
  *sine = table[index];
  *cosine = table[(index + 16384) & 0xFFFF];
}

// The inverse area viewport comes last in both cases, cancelling the area viewport's mapping. In
// 3D the projection and camera viewport must be multiplied first, in that order.
void Graphics_DeviceProjection(MATRIX_F* out) {
  const TRANSFORM_STATE& t = TransformState;
  if (t.in2D) {
    Math_MatrixMultiply(out, &t.screen2D, &t.areaViewportInverseF);
  } else {
    Math_MatrixMultiply(out, &t.projectionF, &t.cameraViewportF);
    Math_MatrixMultiply(out, out, &t.areaViewportInverseF);
  }
}

}  // namespace VuZor
