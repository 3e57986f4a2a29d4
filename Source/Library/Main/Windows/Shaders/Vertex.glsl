// The standard vertex program of vertex type VTYPE (0..6). 2D types carry screen pixels and go
// through the drawing projection alone; 3D types go through world and view first. Vertex colour
// is handed on as it is; the pixel programs decide what it modulates.

// The inputs of the type (the layout's elements) are declared ahead of this text by the packer.

out vec4 vsColor0;
out vec4 vsColor1;
out vec2 vsTex0;
out vec2 vsTex1;

vec4 Project(vec4 p) {
  return vec4(dot(p, ProjectionColumns[0]), dot(p, ProjectionColumns[1]), dot(p, ProjectionColumns[2]),
              dot(p, ProjectionColumns[3]));
}

void main() {
#if VTYPE <= 2
  gl_Position = Project(vec4(POSITION0.xyz, 1.0));
#else
  vec4 p = vec4(POSITION0, 1.0);
  vec4 world = vec4(dot(p, WorldColumns[0]), dot(p, WorldColumns[1]), dot(p, WorldColumns[2]), 1.0);
  vec4 view = vec4(dot(world, ViewColumns[0]), dot(world, ViewColumns[1]), dot(world, ViewColumns[2]), 1.0);
  gl_Position = Project(view);
#endif
  vsColor0 = COLOR0;
#if VTYPE == 2 || VTYPE >= 5
  vsColor1 = COLOR1;
#else
  vsColor1 = vec4(1.0);
#endif
#if VTYPE == 1 || VTYPE == 2 || VTYPE >= 4
  vsTex0 = TEXCOORD0;
#else
  vsTex0 = vec2(0.0);
#endif
#if VTYPE == 2 || VTYPE >= 5
  vsTex1 = TEXCOORD1;
#else
  vsTex1 = vsTex0;
#endif
}
