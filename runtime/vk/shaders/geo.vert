#version 450
// Untextured primitives: VRAM pixel positions to clip space. The target's
// full height of 512 rows maps to -1..1; half_width and x_offset place the
// VRAM columns on the VRAM image (512, 0) or on a wider surface.
layout(location = 0) in vec2 a_pos;
layout(location = 1) in vec4 a_col;

layout(push_constant) uniform GeoPush {
    float bias;
    float x_offset;
    float half_width;
} pc;

layout(location = 0) noperspective out vec4 v_col;

void main()
{
    gl_Position = vec4((a_pos.x + pc.bias + pc.x_offset) / pc.half_width - 1.0,
                       (a_pos.y + pc.bias) * (1.0 / 256.0) - 1.0, 0.0, 1.0);
    v_col = a_col;
}
