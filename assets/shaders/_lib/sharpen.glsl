// The sharpen preset's pass: the pixel plus u_amount times its difference
// from the mean of its four neighbours, clamped to the displayable range.
void main()
{
    vec3 c = textureLod(u_tex, v_uv, 0.0).rgb;
    vec3 n = textureLod(u_tex, v_uv + vec2(0.0, u_rcp.y), 0.0).rgb + textureLod(u_tex, v_uv - vec2(0.0, u_rcp.y), 0.0).rgb +
             textureLod(u_tex, v_uv + vec2(u_rcp.x, 0.0), 0.0).rgb + textureLod(u_tex, v_uv - vec2(u_rcp.x, 0.0), 0.0).rgb;
    o = vec4(clamp(c + u_amount * (c - 0.25 * n), 0.0, 1.0), 1.0);
}
