#version 450
// The interpolated colour as it is; alpha carries the mask bit to write.
layout(location = 0) noperspective in vec4 v_col;
layout(location = 0) out vec4 o_col;

void main() { o_col = v_col; }
