#version 450
// The source rectangle (normalised coordinates of the source image) across
// the viewport, through the nearest or linear sampler, opaque.
layout(set = 0, binding = 0) uniform sampler2D u_src;

layout(push_constant) uniform PresentPush {
    vec4 src;   // x0, y0, x1, y1
} pc;

layout(location = 0) in vec2 v_uv;
layout(location = 0) out vec4 o_col;

void main()
{
    vec2 p = mix(pc.src.xy, pc.src.zw, v_uv);
    o_col = vec4(texture(u_src, p).rgb, 1.0);
}
