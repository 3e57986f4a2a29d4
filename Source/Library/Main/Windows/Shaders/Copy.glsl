// The copy pipeline's vertex programs: COPY_VERTEX 1 the one of the rectangle form (position in clip
// space and two coordinates), 8 the one of the corner form (eight coordinates).

// The vertex programs' inputs are declared ahead of this text by the packer.
#if COPY_VERTEX == 1
out vec2 vsTex0;
out vec2 vsTex1;
void main() {
  gl_Position = vec4(POSITION0, 0.0, 1.0);
  vsTex0 = TEXCOORD0;
  vsTex1 = TEXCOORD1;
}
#elif COPY_VERTEX == 8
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
#endif
