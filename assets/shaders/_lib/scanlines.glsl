// The scan-lines preset's pass: the position within the current console
// line picks the weight, full in the upper half and 1 - u_strength in the
// lower, with a short ramp between so the lines do not shimmer when the
// window height is not a multiple of the line count.
void main()
{
    vec3 c = textureLod(u_tex, v_uv, 0.0).rgb;
    float f = fract((1.0 - v_uv.y) * u_lines);
    float gap = smoothstep(0.45, 0.6, f) * (1.0 - smoothstep(0.9, 1.0, f));
    o = vec4(c * (1.0 - u_strength * gap), 1.0);
}
