// The copy pipeline's pixel program: the source texel as it is.

in vec2 vsTex0;
uniform sampler2D PSTex0;
layout(location = 0) out vec4 Target0;

void main() { Target0 = texture(PSTex0, vsTex0); }
