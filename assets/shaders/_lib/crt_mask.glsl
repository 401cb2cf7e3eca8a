// The CRT mask preset's pass: each window column passes one primary in full
// and the other two at u_dim, every console line is slightly darker at its
// lower edge, and the result is lifted by u_boost.
void main()
{
    vec3 c = textureLod(u_tex, v_uv, 0.0).rgb;
    int column = int(gl_FragCoord.x) % 3;
    vec3 mask = vec3(u_dim);
    if (column == 0) mask.r = 1.0;
    else if (column == 1) mask.g = 1.0;
    else mask.b = 1.0;
    float f = fract((1.0 - v_uv.y) * u_lines);
    float line = 1.0 - 0.2 * smoothstep(0.6, 1.0, f);
    o = vec4(clamp(c * mask * line * u_boost, 0.0, 1.0), 1.0);
}
