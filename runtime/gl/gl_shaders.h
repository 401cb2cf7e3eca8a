// gl_shaders.h - the GLSL 330 sources of the backend's eight core programs.
//
// Positions reach the drawing programs in native VRAM pixels (x 0..1024,
// y 0..512) and map to clip space as (x + u_shift + u_xoff) / u_xhalf - 1 and
// (y + u_shift) / 256 - 1; u_shift = 0.5 / S - 1/64 puts GL's pixel centres
// of a surface at scale S inside the console's pixel. Full-screen passes draw
// three vertices without attributes (a triangle covering the viewport).
#pragma once

extern const char* const GL_VS_FULLSCREEN;   // pack, stencil and the live switch's passes
extern const char* const GL_VS_PRESENT;      // full-screen with u_uv_rect (present, interpolation)
extern const char* const GL_FS_PRESENT;
extern const char* const GL_FS_INTERP;
extern const char* const GL_VS_GEOMETRY;
extern const char* const GL_FS_GEOMETRY;
extern const char* const GL_VS_TEXTURED;
extern const char* const GL_FS_TEXTURED;     // outputs "frag" and "blend_factor" (dual source)
extern const char* const GL_VS_BLIT;
extern const char* const GL_VS_BLIT_WINDOW;
extern const char* const GL_FS_BLIT;
extern const char* const GL_FS_PACK;
extern const char* const GL_FS_STENCIL;
