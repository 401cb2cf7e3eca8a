#version 450
// A triangle over the whole viewport from the vertex index alone; uv runs
// 0..1 across the viewport (the letterboxed picture).
layout(location = 0) out vec2 v_uv;

void main()
{
    vec2 uv = vec2(float((gl_VertexIndex << 1) & 2), float(gl_VertexIndex & 2));
    v_uv = uv;
    gl_Position = vec4(uv * 2.0 - 1.0, 0.0, 1.0);
}
