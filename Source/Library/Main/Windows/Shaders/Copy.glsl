// The copy pipeline's programs: COPY_VERTEX 1 the vertex program of the rectangle form (position in
// clip space and two coordinates), 8 the one of the corner form (eight coordinates); 0 the pixel
// program, which writes the source texel as it is.

#if COPY_VERTEX == 1
in vec2 POSITION0;
in vec2 TEXCOORD0;
in vec2 TEXCOORD1;
out vec2 vsTex0;
out vec2 vsTex1;
void main() {
  gl_Position = vec4(POSITION0, 0.0, 1.0);
  vsTex0 = TEXCOORD0;
  vsTex1 = TEXCOORD1;
}
#elif COPY_VERTEX == 8
in vec2 POSITION0;
in vec2 TEXCOORD0;
in vec2 TEXCOORD1;
in vec2 TEXCOORD2;
in vec2 TEXCOORD3;
in vec2 TEXCOORD4;
in vec2 TEXCOORD5;
in vec2 TEXCOORD6;
in vec2 TEXCOORD7;
out vec2 vsTex0;
out vec2 vsTex1;
out vec2 vsTex2;
out vec2 vsTex3;
out vec2 vsTex4;
out vec2 vsTex5;
out vec2 vsTex6;
out vec2 vsTex7;
void main() {
  gl_Position = vec4(POSITION0, 0.0, 1.0);
  vsTex0 = TEXCOORD0;
  vsTex1 = TEXCOORD1;
  vsTex2 = TEXCOORD2;
  vsTex3 = TEXCOORD3;
  vsTex4 = TEXCOORD4;
  vsTex5 = TEXCOORD5;
  vsTex6 = TEXCOORD6;
  vsTex7 = TEXCOORD7;
}
#else
in vec2 vsTex0;
uniform sampler2D PSTex0;
layout(location = 0) out vec4 Target0;
void main() { Target0 = texture(PSTex0, vsTex0); }
#endif
