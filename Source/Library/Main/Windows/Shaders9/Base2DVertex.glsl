// The 2D vertex program of the Direct3D 9 back end: screen pixels (with reciprocal w) through the
// drawing projection in vertex registers 2 to 5 (the columns of the projection matrix); colours and
// the two coordinate sets are handed on as they are.
#ifndef VZ_SHADE
#define VZ_SHADE
#endif

in vec4 POSITION0;
in vec4 COLOR0;
in vec4 COLOR1;
in vec4 TEXCOORD0;
in vec4 TEXCOORD1;
uniform vec4 VSF[6];
VZ_SHADE out vec4 vsColor0;
VZ_SHADE out vec4 vsColor1;
out vec4 vsTex0;
out vec4 vsTex1;

void main() {
  vec4 p = vec4(POSITION0.xyz, 1.0);
  gl_Position = vec4(dot(p, VSF[2]), dot(p, VSF[3]), dot(p, VSF[4]), dot(p, VSF[5]));
  vsColor0 = COLOR0;
  vsColor1 = COLOR1;
  vsTex0 = TEXCOORD0;
  vsTex1 = TEXCOORD1;
}
