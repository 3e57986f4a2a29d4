// What every built-in program shares: the constant-buffer blocks at their byte layouts (std140
// keeps the 16-byte rows the back end writes), and the names the device binds by. The packer puts
// "#version 330 core", the program's defines and then this text in front of each program.

#ifdef VZ_VERTEX
// Vertex slot 1: the transform buffer. Rows hold the columns of the row-major matrices.
layout(std140) uniform VSCB1 {
  vec4 ViewportColumns[4];    // 0
  vec4 ProjectionColumns[4];  // 64: the drawing projection
  vec4 ViewColumns[3];        // 128
  vec4 WorldColumns[3];       // 176
  vec4 OutlineWidth;          // 224
  float DiffuseFromVertex;    // 240
  float SpecularFromVertex;   // 244
  float SpecularEnable;       // 248
};

#else
// Pixel slot 1: the 2D pixel-pipeline values.
layout(std140) uniform PSCB1 {
  vec4 FactorColor;     // 0
  float MulAlphaToColor;  // 16
  float AlphaTestRef;   // 20: reference / 255; below 0 when the test is off
  float PixelPad0;      // 24
  float PixelPad1;      // 28
  int AlphaTestFunc;    // 32: comparison numbering 1 never .. 8 always
  int IntegerSwitch;    // 36
  float PixelPad2;      // 40
  float PixelPad3;      // 44
  vec3 PixelVariant;    // 48
  float OpaqueSource;   // 60
  vec4 AddColor;        // 64
};
#endif
