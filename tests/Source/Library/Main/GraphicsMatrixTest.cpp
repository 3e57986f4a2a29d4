// Matrices, camera and draw area: the camera a target change sets, projection of points, the
// frustum test, the table sine and the 2D/3D switch's bookkeeping.
#include "RoVirozeru.h"
#include "RoVirozeruMatrix.h"
#include "RoVirozeruScreen.h"
#include "RoVirozeruState.h"
#include "VzBase.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>

using namespace VuZor;

namespace {

const double kPi = 3.14159265358979323846;

// The code under test works on global state (TransformState, DrawState, MemImg_DrawState), so each
// test starts from a full reset. The expected numbers below assume the 640 by 480 front target set
// here.
class Matrices : public ::testing::Test {
 protected:
  void SetUp() override {
    Base_InitSinTable();
    MemImg_InitManager();
    Graphics_ResetModuleState();
    // DRAW_STATE is zeroed before Graphics_ResetDrawState fills in its start values. The target
    // fields come after both, because the assignment would wipe them.
    DrawState = DRAW_STATE{};
    Graphics_ResetDrawState();
    DrawState.renderTarget[0] = DRAW_SCREEN_FRONT;
    DrawState.targetWidth = 640;
    DrawState.targetHeight = 480;
  }
  void TearDown() override {
    Graphics_ResetModuleState();
  }
};

TEST_F(Matrices, ResetLeavesIdentityAndTheProjectionStartValues) {
  const TRANSFORM_STATE& t = TransformState;
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) {
      EXPECT_EQ(t.world.m[r][c], r == c ? 1.0 : 0.0);
      EXPECT_EQ(t.projection.m[r][c], r == c ? 1.0 : 0.0);
    }
  EXPECT_EQ(t.nearZ, 10.0);
  EXPECT_EQ(t.farZ, 10000.0);
  // This is 60 degrees stored as a float and widened to double. The exact pi/3 is 1.0471975512,
  // and EXPECT_DOUBLE_EQ would reject it.
  EXPECT_DOUBLE_EQ(t.fov, 1.0471975803375244);
  EXPECT_EQ(t.cameraViewportScale, 1.0f);
}

TEST_F(Matrices, TargetCameraStandsOverTheCentreAndMapsPointsToPixels) {
  Graphics_ResetViewForTarget(DRAW_SCREEN_BACK);
  const TRANSFORM_STATE& t = TransformState;
  // Half the target height over the tangent of half the 60 degree view angle. From that distance
  // the view spans exactly 480 units at z = 0, so one world unit there is one pixel.
  const double d = 240.0 / std::tan(kPi / 6);  // 415.69...
  EXPECT_NEAR(t.cameraPosition.x, 320.0, 1e-9);
  EXPECT_NEAR(t.cameraPosition.y, 240.0, 1e-9);
  EXPECT_NEAR(t.cameraPosition.z, -d, 1e-3);
  EXPECT_NEAR(t.cameraTarget.z, 1.0 - d, 1e-3);
  EXPECT_NEAR(t.nearZ, d * 0.1, 1e-3);
  // The far plane is measured from the camera at z = -d, so it lies at world z = 20000, the depth
  // projected at the end of this test.
  EXPECT_NEAR(t.farZ, d + 20000.0, 1e-2);
  EXPECT_EQ(DrawState.drawArea[2], 640);
  EXPECT_EQ(DrawState.drawArea[3], 480);

  struct Case {
    double x, y;
  } points[] = {{0, 0}, {100, 100}, {640, 480}, {320, 240}, {17, 455}};
  for (const Case& p : points) {
    const VECTOR_D s = Graphics_ProjectToScreen({p.x, p.y, 0.0});
    EXPECT_NEAR(s.x, p.x, 1e-3);
    // World y grows upwards and screen y downwards: (17, 455) lands on pixel (17, 25).
    EXPECT_NEAR(s.y, 480.0 - p.y, 1e-3);
    // The projected depth is passed back along with x and y, and without it the point could not
    // return to z = 0.
    const VECTOR_D back = Graphics_ScreenToWorld(s);
    EXPECT_NEAR(back.x, p.x, 1e-3);
    EXPECT_NEAR(back.y, p.y, 1e-3);
    EXPECT_NEAR(back.z, 0.0, 1e-3);
  }
  // Depth runs 0..1 from the near to the far plane.
  EXPECT_NEAR(Graphics_ProjectToScreen({320, 240, -d + d * 0.1}).z, 0.0, 1e-6);
  EXPECT_NEAR(Graphics_ProjectToScreen({320, 240, 20000.0}).z, 1.0, 1e-6);
}

// The cases are swapped corners that must be sorted, an area beyond every edge that must be cut to
// 640 by 480, and one of zero width that keeps its corners but raises the empty flag.
TEST_F(Matrices, ClipAreaIsOrderedAndClampedToTheTarget) {
  struct Case {
    int l, t, r, b;
    int want[4];
    int empty;
  } cases[] = {{100, 50, 10, 5, {10, 5, 100, 50}, 0},
               {-20, -20, 1000, 1000, {0, 0, 640, 480}, 0},
               {30, 30, 30, 200, {30, 30, 30, 200}, 1}};
  for (const Case& c : cases) {
    EXPECT_EQ(Graphics_SetClipArea(c.l, c.t, c.r, c.b), 0);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(DrawState.drawArea[i], c.want[i]) << i;
    EXPECT_EQ(DrawState.drawAreaEmpty, c.empty);
    EXPECT_EQ(MemImg_DrawState.clipRect.left, c.want[0]);
    EXPECT_EQ(MemImg_DrawState.clipRect.bottom, c.want[3]);
    // The requested area keeps the caller's value before sorting and clamping, for example 100 in
    // the first case, where drawArea[0] is 10.
    EXPECT_EQ(DrawState.requestedArea[0], c.l);
  }
  RECT_I area;
  Graphics_GetDrawArea(&area);
  EXPECT_EQ(area.right, 30);
  DrawState.renderTarget[0] = -3;  // a screen code the front cannot size
  EXPECT_EQ(Graphics_SetClipArea(0, 0, 5, 5), -1);
}

TEST_F(Matrices, FrustumTestOfBoxes) {
  Graphics_ResetViewForTarget(DRAW_SCREEN_BACK);
  // The bits of i pick the corner: bit 0 moves it along x, bit 1 along y and bit 2 along z. So i =
  // 5 is (x0 + size, y0, z0 + size).
  auto box = [](double x0, double y0, double z0, double size) {
    std::array<VECTOR_F, 8> p;
    for (int i = 0; i < 8; ++i)
      p[i] = {float(x0 + (i & 1) * size), float(y0 + ((i >> 1) & 1) * size), float(z0 + ((i >> 2) & 1) * size)};
    return p;
  };
  EXPECT_EQ(Graphics_IsBoxOutsideView(box(300, 200, 0, 20).data()), 0);    // inside
  EXPECT_EQ(Graphics_IsBoxOutsideView(box(-10, 200, 0, 20).data()), 0);    // across the left plane
  EXPECT_EQ(Graphics_IsBoxOutsideView(box(300, 200, -900, 20).data()), 1);  // behind the near plane
  // The box ends at x = -180, while the left edge of the view has only moved out to about x = -15
  // at z = 20, so no corner is inside.
  EXPECT_EQ(Graphics_IsBoxOutsideView(box(-200, 200, 0, 20).data()), 1);   // left of the view
  Graphics_SetClipArea(5, 5, 5, 5);
  // Clearing the flag makes the update work the planes out again for the empty area. With every
  // plane zero, no box counts as outside, not even one both left of the view and behind the
  // camera.
  TransformState.derivedValid = 0;
  Graphics_UpdateDerivedMatrices();
  for (auto& plane : TransformState.frustumPlane)
    for (double v : plane) EXPECT_EQ(v, 0.0);
  EXPECT_EQ(Graphics_IsBoxOutsideView(box(-200, 200, -900, 20).data()), 0);
}

TEST_F(Matrices, SingularCombinedMatrixGivesMinusOnes) {
  // A zero world matrix makes the combined product zero too, so it has no inverse. The failure
  // shows as -1 in the result and as an inverse that stays marked invalid.
  MATRIX_D zero{};
  Graphics_SetWorldMatrixD(&zero);
  const VECTOR_D p = Graphics_ScreenToWorld({1, 2, 3});
  EXPECT_EQ(p.x, -1.0);
  EXPECT_EQ(p.z, -1.0);
  EXPECT_EQ(TransformState.combinedInverseValid, 0);
}

TEST_F(Matrices, RefusedProjectionKeepsThePreviousOne) {
  Graphics_ResetViewForTarget(DRAW_SCREEN_BACK);
  const MATRIX_D before = TransformState.projection;
  // A perspective projection divides by far minus near, which is 0 here. The matrix must stay the
  // same byte for byte.
  TransformState.nearZ = TransformState.farZ = 50.0;
  Graphics_RecomputeProjection();
  EXPECT_EQ(std::memcmp(&before, &TransformState.projection, sizeof before), 0);
}

TEST_F(Matrices, CameraAnglesLookingStraightDown) {
  // Looking along -y leaves no horizontal direction to measure, so the horizontal angle must come
  // out as 0 rather than as rounding noise. Either sign of the vertical angle is accepted.
  Graphics_SetCameraLookAtD({0, 100, 0}, {0, 0, 0}, {0, 0, 1});
  EXPECT_NEAR(TransformState.cameraHAngle, 0.0, 1e-12);
  EXPECT_NEAR(std::fabs(TransformState.cameraVAngle), kPi / 2, 1e-9);
  Graphics_SetCameraLookAtD({0, 0, -10}, {10, 0, 0}, {0, 1, 0});  // turned 45 degrees to the right
  EXPECT_NEAR(TransformState.cameraHAngle, kPi / 4, 1e-9);
  EXPECT_NEAR(TransformState.cameraVAngle, 0.0, 1e-9);
  EXPECT_NEAR(TransformState.cameraTwist, 0.0, 1e-9);
}

TEST_F(Matrices, TableSineAndCosine) {
  struct Case {
    float angle;
    // Angles up to 9.9 may be off by 1e-4, while 10.5 and -12 must hold to 1e-6. The extra 1e-7
    // below covers float rounding.
    double tol;
  } cases[] = {{0.0f, 0}, {1.0f, 1e-4}, {-2.5f, 1e-4}, {9.9f, 1e-4}, {10.5f, 1e-6}, {-12.0f, 1e-6}};
  for (const Case& c : cases) {
    // Starting from 9, outside the range of sine and cosine, makes an output that is never written
    // fail the check.
    float s = 9, co = 9;
    Graphics_TableSinCos(c.angle, &s, &co);
    EXPECT_NEAR(s, std::sin(double(c.angle)), c.tol + 1e-7) << c.angle;
    EXPECT_NEAR(co, std::cos(double(c.angle)), c.tol + 1e-7) << c.angle;
  }
  float s = 9, co = 9;
  Graphics_TableSinCos(0.0f, &s, &co);
  EXPECT_EQ(s, 0.0f);
  EXPECT_EQ(co, 1.0f);
}

TEST_F(Matrices, TwoAndThreeDimensionalSwitchSendsOnlyOnChange) {
  GraphicsSystem.deviceReady = 1;
  TRANSFORM_STATE& t = TransformState;
  Graphics_Enter2DMatrices();
  EXPECT_EQ(t.in2D, 1);
  EXPECT_EQ(t.projectionSent, 0);
  Graphics_Enter3DMatrices(0);
  EXPECT_EQ(t.in2D, 0);
  EXPECT_EQ(t.in3D, 1);
  // Four flags adding up to 4 means that each matrix is marked as sent.
  EXPECT_EQ(t.worldSent + t.viewSent + t.projectionSent + t.textureTransformSent, 4);
  MATRIX_F m;
  Math_MatrixSetIdentity(&m);
  Graphics_SetWorldMatrixDirect(&m);
  EXPECT_EQ(t.worldSent, 0);
  EXPECT_EQ(t.in3D, 0);
  Graphics_Enter3DMatrices(1);  // keeping the direct world: not sent, so not in 3D yet
  EXPECT_EQ(t.worldSent, 0);
  EXPECT_EQ(t.in3D, 0);
  Graphics_Enter3DMatrices(0);
  EXPECT_EQ(t.worldSent, 1);
  EXPECT_EQ(t.in3D, 1);
  // A new draw area drops both modes and the sent projection, so the next switch has to send it
  // again.
  Graphics_SetClipArea(0, 0, 10, 10);
  EXPECT_EQ(t.in2D + t.in3D + t.projectionSent, 0);
}

}  // namespace
