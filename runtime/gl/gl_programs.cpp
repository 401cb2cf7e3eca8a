// gl_programs.cpp - compiling and linking the backend's programs, their
// uniform locations and initial values, and the vertex arrays that feed
// them.
//
// Vertex layouts (32-bit floats, tightly packed, one buffer per array):
// geometry 24 bytes (a_pos 2, a_col 4), textured 108 bytes (fourteen
// attributes, GlTexVertex), blit 8 bytes (a_pos 2); the full-screen passes
// draw from an empty array. Uniform locations are cached as -1 until looked
// up and reset to -1 whenever the programs go.
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <string>

#include "gl_internal.h"
#include "gl_shaders.h"

//---- compile and link ----------------------------------------------------------------------------

static constexpr GLsizei GL_LOG_BYTES = 1024;

// Prints a driver log as one status line (its trailing newlines dropped).
static void log_driver_text(const char* what, char* text)
{
    // Only the end of the log is trimmed: newlines between messages stay, so a driver that reports
    // several errors still prints several rows. A log made only of newlines ends up empty, where
    // the n > 0 test stops the loop before it reads text[-1].
    size_t n = std::strlen(text);
    while (n > 0 && (text[n - 1] == '\n' || text[n - 1] == '\r')) text[--n] = '\0';
    std::printf("vandrosel: %s: %s\n", what, text);
    // Flushed at once, because stdout may be buffered when it goes to a file or pipe and the
    // message would otherwise show up late or be lost in a crash.
    std::fflush(stdout);
}

// Returns a shader the caller must delete, or 0 after a failure, with nothing left to free. The
// source is passed without a length, so it has to end in a null byte.
GLuint compile_shader(GLenum kind, const char* source)
{
    const GLuint sh = p_glCreateShader(kind);
    if (sh == 0) return 0;
    p_glShaderSource(sh, 1, &source, nullptr);
    p_glCompileShader(sh);
    // Starts as GL_FALSE so that a status query which writes nothing counts as a failed compile.
    GLint ok = GL_FALSE;
    p_glGetShaderiv(sh, GL_COMPILE_STATUS, &ok);
    if (ok == GL_FALSE) {
        // One byte larger than the limit given to the driver and zero-filled, so the text is
        // terminated even when the driver writes no log at all.
        char text[GL_LOG_BYTES + 1] = {};
        p_glGetShaderInfoLog(sh, GL_LOG_BYTES, nullptr, text);
        log_driver_text("GL shader compile failed", text);
        p_glDeleteShader(sh);
        return 0;
    }
    return sh;
}

// Compiles both stages and links them; the result is a program the caller owns, or 0 with the
// shaders already released. With dual_source set, the fragment shader has two outputs for colour
// buffer 0, so the blend stage can take its factor from the second one.
GLuint build_program_ex(const char* vs, const char* fs, int32_t dual_source)
{
    const GLuint v = compile_shader(GL_VERTEX_SHADER, vs);
    if (v == 0) return 0;
    const GLuint f = compile_shader(GL_FRAGMENT_SHADER, fs);
    if (f == 0) {
        p_glDeleteShader(v);
        return 0;
    }
    const GLuint prog = p_glCreateProgram();
    p_glAttachShader(prog, v);
    p_glAttachShader(prog, f);
    // Output bindings take effect only at link time, so they have to come before p_glLinkProgram.
    // Both outputs use colour number 0: index 0 is the colour itself, index 1 the second source
    // that the SRC1 blend factors read.
    if (dual_source) {
        p_glBindFragDataLocationIndexed(prog, 0, 0, "frag");
        p_glBindFragDataLocationIndexed(prog, 0, 1, "blend_factor");
    }
    p_glLinkProgram(prog);
    // Deleting an attached shader only marks it; GL frees it once the program goes. Doing it
    // before the link status is read means neither outcome has shaders left to clean up.
    p_glDeleteShader(v);
    p_glDeleteShader(f);
    GLint ok = GL_FALSE;
    p_glGetProgramiv(prog, GL_LINK_STATUS, &ok);
    if (ok == GL_FALSE) {
        char text[GL_LOG_BYTES + 1] = {};
        p_glGetProgramInfoLog(prog, GL_LOG_BYTES, nullptr, text);
        log_driver_text("GL program link failed", text);
        if (p_glDeleteProgram) p_glDeleteProgram(prog);
        return 0;
    }
    return prog;
}

GLuint build_program(const char* vs, const char* fs) { return build_program_ex(vs, fs, 0); }

// Looks a location up on first use and keeps it in *cached. GL also answers -1 for a name the
// program lacks, so such a name is asked for again on each call. With program 0 the cached value
// comes back unchanged.
GLint gl_uniform_lookup(GLuint program, GLint* cached, const char* name)
{
    if (*cached == -1 && program != 0) *cached = p_glGetUniformLocation(program, name);
    return *cached;
}

//---- the programs ----------------------------------------------------------------------------------

int gl_build_present_programs(void)
{
    // Handles are stored as soon as they are built. If the second build fails, the first program
    // stays in its global until gl_delete_programs releases it.
    s_present_prog = build_program(GL_VS_PRESENT, GL_FS_PRESENT);
    if (s_present_prog == 0) return 0;
    s_interp_prog = build_program(GL_VS_PRESENT, GL_FS_INTERP);
    if (s_interp_prog == 0) return 0;

    const GLuint p = s_present_prog;
    // A uniform the linker removed gets location -1, and GL silently ignores values set there, so
    // these results need no check.
    s_present_uTex = p_glGetUniformLocation(p, "u_tex");
    s_present_uUvRect = p_glGetUniformLocation(p, "u_uv_rect");
    s_present_uTexSize = p_glGetUniformLocation(p, "u_tex_size");
    s_present_uSharpScale = p_glGetUniformLocation(p, "u_sharp_scale");
    s_present_uSharp = p_glGetUniformLocation(p, "u_sharp");
    s_present_uGamma = p_glGetUniformLocation(p, "u_gamma");
    s_present_uChroma = p_glGetUniformLocation(p, "u_chroma");
    s_present_uScanline = p_glGetUniformLocation(p, "u_scanline");
    s_present_uScanStrength = p_glGetUniformLocation(p, "u_scanline_strength");
    s_present_uScanLines = p_glGetUniformLocation(p, "u_scanline_lines");
    s_present_uScanScale = p_glGetUniformLocation(p, "u_scanline_scale");

    const GLuint q = s_interp_prog;
    s_interp_uPrev = p_glGetUniformLocation(q, "u_prev");
    s_interp_uCurr = p_glGetUniformLocation(q, "u_curr");
    s_interp_uAlpha = p_glGetUniformLocation(q, "u_alpha");
    s_interp_uBlendMode = p_glGetUniformLocation(q, "u_blend_mode");
    s_interp_uGamma = p_glGetUniformLocation(q, "u_gamma");
    s_interp_uScanline = p_glGetUniformLocation(q, "u_scanline");
    s_interp_uScanStrength = p_glGetUniformLocation(q, "u_scanline_strength");
    s_interp_uScanLines = p_glGetUniformLocation(q, "u_scanline_lines");
    s_interp_uScanScale = p_glGetUniformLocation(q, "u_scanline_scale");
    s_interp_uUvRect = p_glGetUniformLocation(q, "u_uv_rect");
    return 1;
}

//---- the textured program's plain variant ---------------------------------------------------------
// Every active uniform of the plain variant, at the location it shares with
// the full program, and whether it is a float (else an int or a sampler).
struct PlainUniform {
    GLint loc;
    bool  is_float;
};
// A limit, not a cut-off: a variant with more active uniforms than this is rejected whole, since a
// partly copied set would draw with stale values.
static constexpr int32_t PLAIN_UNIFORMS_MAX = 32;
static PlainUniform s_plain_u[PLAIN_UNIFORMS_MAX];
static int32_t      s_plain_n;

// Builds the plain variant and its uniform table. 0 (and the full program
// alone) when it does not link, or when any of its uniforms is not a scalar
// float, int or sampler at the same location in both programs: values set
// by location during a batch must reach the same uniform in either.
static GLuint build_plain_textured(GLuint full)
{
    s_plain_n = 0;
    // gl_use_textured_program copies values by reading them back from the full program, so without
    // these entry points the variant could not be kept in step.
    if (p_glGetActiveUniform == nullptr || p_glGetUniformfv == nullptr || p_glGetUniformiv == nullptr) return 0;
    std::string src = GL_FS_TEXTURED;
    // GLSL wants #version ahead of everything else, so the define goes in after the first line
    // break. If the source had no line break, find would return npos, npos + 1 wraps to 0, and the
    // define would land at the front.
    src.insert(src.find('\n') + 1, "#define TEX_PLAIN 1\n");
    const GLuint plain = build_program_ex(GL_VS_TEXTURED, src.c_str(), 1);
    if (plain == 0) return 0;
    GLint n = 0;
    p_glGetProgramiv(plain, GL_ACTIVE_UNIFORMS, &n);
    bool ok = n <= PLAIN_UNIFORMS_MAX;
    for (GLint i = 0; ok && i < n; i++) {
        char name[64] = {};
        GLint size = 0;
        GLenum type = 0;
        p_glGetActiveUniform(plain, static_cast<GLuint>(i), sizeof name, nullptr, &size, &type, name);
        const GLint loc = p_glGetUniformLocation(plain, name);
        const bool scalar = type == GL_FLOAT || type == GL_INT || type == GL_SAMPLER_2D ||
                            type == GL_UNSIGNED_INT_SAMPLER_2D;
        // The size test refuses arrays, of which the copy would carry only one element. The loc >=
        // 0 test refuses uniforms without a location, such as block members: those give -1 in both
        // programs and would otherwise pass as equal.
        ok = size == 1 && scalar && loc >= 0 && loc == p_glGetUniformLocation(full, name);
        if (ok) s_plain_u[s_plain_n++] = PlainUniform{loc, type == GL_FLOAT};
    }
    if (!ok) {
        // Entries accepted before the mismatch are dropped too, so the table never describes a
        // deleted program.
        s_plain_n = 0;
        if (p_glDeleteProgram) p_glDeleteProgram(plain);
        return 0;
    }
    return plain;
}

// Binds the program for a textured batch and returns which one it bound. The plain variant serves
// only filter 0 with no HD texture: filter 0 and hd_texture 0 select it if it was built and is
// switched on, while filter 1 or a nonzero texture name selects the full program.
GLuint gl_use_textured_program(int32_t filter, GLuint hd_texture)
{
    if (s_tex_plain_prog == 0 || !s_tex_plain_on || filter != 0 || hd_texture != 0) {
        p_glUseProgram(s_tex_prog);
        return s_tex_prog;
    }
    // p_glUniform* writes to the bound program, so the variant is bound before the copy; the reads
    // name s_tex_prog and need no binding. The full program holds the lasting values: one set
    // while the variant is bound is overwritten from the full program at the next plain batch.
    p_glUseProgram(s_tex_plain_prog);
    for (int32_t i = 0; i < s_plain_n; i++) {
        const PlainUniform& u = s_plain_u[i];
        if (u.is_float) {
            GLfloat f = 0.0f;
            p_glGetUniformfv(s_tex_prog, u.loc, &f);
            p_glUniform1f(u.loc, f);
        } else {
            GLint v = 0;
            p_glGetUniformiv(s_tex_prog, u.loc, &v);
            p_glUniform1i(u.loc, v);
        }
    }
    return s_tex_plain_prog;
}

// Returns 1 only if the required programs all link. On 0, those already built keep their handles
// for gl_delete_programs.
int gl_build_core_programs(void)
{
    s_geo_prog = build_program(GL_VS_GEOMETRY, GL_FS_GEOMETRY);
    if (s_geo_prog == 0) return 0;
    s_tex_prog = build_program_ex(GL_VS_TEXTURED, GL_FS_TEXTURED, 1);
    if (s_tex_prog == 0) return 0;
    // Needs the full program linked first, because locations are compared against it. A 0 here is
    // not a failure: gl_use_textured_program then binds the full program.
    s_tex_plain_prog = build_plain_textured(s_tex_prog);
    s_blit_prog = build_program(GL_VS_BLIT, GL_FS_BLIT);
    if (s_blit_prog == 0) return 0;
    s_blit_hi_prog = build_program(GL_VS_BLIT_WINDOW, GL_FS_BLIT);
    if (s_blit_hi_prog == 0) return 0;
    s_pack_prog = build_program(GL_VS_FULLSCREEN, GL_FS_PACK);
    if (s_pack_prog == 0) return 0;
    s_stencil_prog = build_program(GL_VS_FULLSCREEN, GL_FS_STENCIL);
    return s_stencil_prog != 0 ? 1 : 0;
}

// The five position uniforms every drawing program starts with: no x
// stretch, no native-wide offset, the 1024-pixel VRAM across the viewport.
static void set_position_uniforms(GLuint prog, GLint shift, GLint xoff, GLint xhalf, GLint xscale, GLint xcenter)
{
    // Uniform values belong to the program, and p_glUniform1f reaches only the bound one. The
    // program stays bound on return; gl_cache_core_uniforms unbinds at its end.
    p_glUseProgram(prog);
    p_glUniform1f(xscale, 1.0f);
    p_glUniform1f(xcenter, 0.0f);
    p_glUniform1f(shift, s_shift_hr);
    p_glUniform1f(xoff, 0.0f);
    // Half of the 1024-pixel VRAM width, the distance from the middle of the viewport to either
    // edge.
    p_glUniform1f(xhalf, 512.0f);
}

// Run after gl_build_core_programs has succeeded, and again after each rebuild, since a new link
// may move locations and starts its uniforms at 0.
void gl_cache_core_uniforms(void)
{
    const GLuint g = s_geo_prog;
    s_geo_uShift = p_glGetUniformLocation(g, "u_shift");
    s_geo_uXoff = p_glGetUniformLocation(g, "u_xoff");
    s_geo_uXhalf = p_glGetUniformLocation(g, "u_xhalf");
    s_geo_uXscale = p_glGetUniformLocation(g, "u_xscale");
    s_geo_uXcenter = p_glGetUniformLocation(g, "u_xcenter");
    s_geo_uZbias = p_glGetUniformLocation(g, "u_zbias");
    s_geo_uBcls = p_glGetUniformLocation(g, "u_bcls");
    s_geo_uBadd = p_glGetUniformLocation(g, "u_badd");
    s_geo_uDither = p_glGetUniformLocation(g, "u_dither");
    s_geo_uAccurate = p_glGetUniformLocation(g, "u_accurate");

    // Asked of the full program only. The same numbers serve the plain variant, because
    // build_plain_textured refuses one whose locations differ.
    const GLuint t = s_tex_prog;
    s_tex_uShift = p_glGetUniformLocation(t, "u_shift");
    s_tex_uXoff = p_glGetUniformLocation(t, "u_xoff");
    s_tex_uXhalf = p_glGetUniformLocation(t, "u_xhalf");
    s_tex_uXscale = p_glGetUniformLocation(t, "u_xscale");
    s_tex_uXcenter = p_glGetUniformLocation(t, "u_xcenter");
    s_tex_uZbias = p_glGetUniformLocation(t, "u_zbias");
    s_tex_uDither = p_glGetUniformLocation(t, "u_dither");
    s_tex_uAccurate = p_glGetUniformLocation(t, "u_accurate");
    s_tex_uBcls = p_glGetUniformLocation(t, "u_bcls");
    s_tex_uAniso = p_glGetUniformLocation(t, "u_aniso");
    s_uSemipass = p_glGetUniformLocation(t, "u_semipass");
    s_uSemimode = p_glGetUniformLocation(t, "u_semimode");
    s_uMaskset = p_glGetUniformLocation(t, "u_maskset");
    s_uVram = p_glGetUniformLocation(t, "u_vram");
    s_uPalette = p_glGetUniformLocation(t, "u_palette");
    s_uHdTexture = p_glGetUniformLocation(t, "u_hd_texture");

    const GLuint b = s_blit_prog;
    s_uBlitSrc = p_glGetUniformLocation(b, "u_src");
    s_uBlitShift = p_glGetUniformLocation(b, "u_shift");
    s_uBlitStpPass = p_glGetUniformLocation(b, "u_stp_pass");
    s_uBlitMaskset = p_glGetUniformLocation(b, "u_maskset");
    s_uBlitSrcDiv = p_glGetUniformLocation(b, "u_src_div");
    s_uBlitSrcOff = p_glGetUniformLocation(b, "u_src_off");

    // This program shares its fragment source with s_blit_prog but is linked separately, so equal
    // names may have different locations and need variables of their own.
    const GLuint h = s_blit_hi_prog;
    s_uBhSrc = p_glGetUniformLocation(h, "u_src");
    s_uBhShift = p_glGetUniformLocation(h, "u_shift");
    s_uBhXoff = p_glGetUniformLocation(h, "u_xoff");
    s_uBhXhalf = p_glGetUniformLocation(h, "u_xhalf");
    s_uBhStpPass = p_glGetUniformLocation(h, "u_stp_pass");
    s_uBhMaskset = p_glGetUniformLocation(h, "u_maskset");
    s_uBhSrcDiv = p_glGetUniformLocation(h, "u_src_div");
    s_uBhSrcOff = p_glGetUniformLocation(h, "u_src_off");

    s_uPackHr = p_glGetUniformLocation(s_pack_prog, "u_hr");
    s_uPackScale = p_glGetUniformLocation(s_pack_prog, "u_scale");
    s_uStencilSrc = p_glGetUniformLocation(s_stencil_prog, "u_src");
    s_uStencilOff = p_glGetUniformLocation(s_stencil_prog, "u_off");

    set_position_uniforms(s_geo_prog, s_geo_uShift, s_geo_uXoff, s_geo_uXhalf, s_geo_uXscale, s_geo_uXcenter);
    set_position_uniforms(s_tex_prog, s_tex_uShift, s_tex_uXoff, s_tex_uXhalf, s_tex_uXscale, s_tex_uXcenter);
    p_glUseProgram(s_blit_prog);
    p_glUniform1f(s_uBlitShift, s_shift_hr);
    p_glUseProgram(0);
    // These come last, when the locations above are known.
    lod_apply_uniforms();
    accurate_apply_uniforms();
    dither_apply_uniforms();
}

void gl_delete_programs(void)
{
    // A program added to the backend has to be listed here, or its handle would outlive the
    // others. Handles are zeroed, so a second call deletes nothing. The plain uniform table may
    // keep its entries: it is read only while s_tex_plain_prog is nonzero, and a rebuild resets
    // it.
    GLuint* const progs[] = {&s_present_prog, &s_interp_prog,  &s_geo_prog,  &s_tex_prog,    &s_tex_plain_prog,
                             &s_blit_prog,    &s_blit_hi_prog, &s_pack_prog, &s_stencil_prog};
    for (GLuint* p : progs) {
        if (*p != 0 && p_glDeleteProgram) p_glDeleteProgram(*p);
        *p = 0;
    }
    gl_forget_uniforms();
}

// Makes no GL call, so it needs no current context, and it leaves the program handles alone.
void gl_forget_uniforms(void)
{
    // A newly cached location belongs in this list. Left out, it would keep its old number after a
    // rebuild, and gl_uniform_lookup would return that instead of asking again.
    GLint* const locs[] = {
        &s_present_uTex, &s_present_uUvRect, &s_present_uTexSize, &s_present_uSharpScale, &s_present_uSharp,
        &s_present_uGamma, &s_present_uChroma, &s_present_uScanline, &s_present_uScanStrength,
        &s_present_uScanLines, &s_present_uScanScale, &s_interp_uPrev, &s_interp_uCurr, &s_interp_uAlpha,
        &s_interp_uBlendMode, &s_interp_uGamma, &s_interp_uScanline, &s_interp_uScanStrength,
        &s_interp_uScanLines, &s_interp_uScanScale, &s_interp_uUvRect, &s_geo_uShift, &s_geo_uXoff,
        &s_geo_uXhalf, &s_geo_uXscale, &s_geo_uXcenter, &s_geo_uZbias, &s_geo_uBcls, &s_geo_uBadd,
        &s_geo_uDither, &s_geo_uAccurate, &s_tex_uShift, &s_tex_uXoff, &s_tex_uXhalf, &s_tex_uXscale,
        &s_tex_uXcenter, &s_tex_uZbias, &s_tex_uDither, &s_tex_uAccurate, &s_tex_uBcls, &s_tex_uAniso,
        &s_uSemipass, &s_uSemimode, &s_uMaskset, &s_uVram, &s_uPalette, &s_uHdTexture, &s_uBlitSrc,
        &s_uBlitShift, &s_uBlitStpPass, &s_uBlitMaskset, &s_uBlitSrcDiv, &s_uBlitSrcOff, &s_uBhSrc,
        &s_uBhShift, &s_uBhXoff, &s_uBhXhalf, &s_uBhStpPass, &s_uBhMaskset, &s_uBhSrcDiv, &s_uBhSrcOff,
        &s_uPackHr, &s_uPackScale, &s_uStencilSrc, &s_uStencilOff};
    for (GLint* l : locs) *l = -1;
}

//---- vertex arrays -----------------------------------------------------------------------------------

// One float attribute of a layout: location, components, byte offset.
struct GlAttrib {
    GLuint loc;
    GLint  n;
    // Carried as an integer and cast to a pointer for p_glVertexAttribPointer, which reads that
    // argument as a byte offset while a buffer is bound.
    size_t off;
};

// Creates one vertex array and its buffer. The buffer gets no storage here, so vertices must be
// uploaded before a draw.
static void make_array(GLuint* vao, GLuint* vbo, GLsizei stride, const GlAttrib* attrs, size_t count)
{
    p_glGenVertexArrays(1, vao);
    p_glGenBuffers(1, vbo);
    p_glBindVertexArray(*vao);
    // The buffer must be bound before the loop: each p_glVertexAttribPointer call records the
    // buffer bound at that moment in the vertex array.
    p_glBindBuffer(GL_ARRAY_BUFFER, *vbo);
    for (size_t i = 0; i < count; i++) {
        p_glEnableVertexAttribArray(attrs[i].loc);
        p_glVertexAttribPointer(attrs[i].loc, attrs[i].n, GL_FLOAT, GL_FALSE, stride,
                                reinterpret_cast<const void*>(attrs[i].off));
    }
    p_glBindVertexArray(0);
    p_glBindBuffer(GL_ARRAY_BUFFER, 0);
}

void gl_make_vertex_arrays(void)
{
    static const GlAttrib k_geo[] = {{0, 2, offsetof(GlGeoVertex, x)}, {1, 4, offsetof(GlGeoVertex, r)}};
    // Each entry names the first field of a run, so {7, 4, u_min} reads four floats from u_min on;
    // reordering GlTexVertex breaks this without a compile error. The components add up to 27
    // floats, or 108 bytes. The locations 0 to 13 must match the textured vertex shader's inputs.
    static const GlAttrib k_tex[] = {
        {0, 2, offsetof(GlTexVertex, x)},        {1, 2, offsetof(GlTexVertex, u)},
        {2, 4, offsetof(GlTexVertex, r)},        {3, 2, offsetof(GlTexVertex, tpage_x)},
        {4, 2, offsetof(GlTexVertex, clut_x)},   {5, 1, offsetof(GlTexVertex, depth)},
        {6, 1, offsetof(GlTexVertex, raw)},      {7, 4, offsetof(GlTexVertex, u_min)},
        {8, 1, offsetof(GlTexVertex, semi)},     {9, 1, offsetof(GlTexVertex, q)},
        {10, 1, offsetof(GlTexVertex, twin)},    {11, 4, offsetof(GlTexVertex, hd_x)},
        {12, 1, offsetof(GlTexVertex, hd_mode)}, {13, 1, offsetof(GlTexVertex, filter)}};
    static const GlAttrib k_blit[] = {{0, 2, 0}};
    make_array(&s_geo_vao, &s_geo_vbo, sizeof(GlGeoVertex), k_geo, 2);
    make_array(&s_tex_vao, &s_tex_vbo, sizeof(GlTexVertex), k_tex, 14);
    make_array(&s_blit_vao, &s_blit_vbo, 8, k_blit, 1);
    // A core profile refuses to draw with no vertex array bound, even when the shader reads no
    // attributes, so the full-screen passes bind this one.
    p_glGenVertexArrays(1, &s_empty_vao);
}

void gl_delete_vertex_arrays(void)
{
    // Also releases s_present_vao, which gl_make_vertex_arrays does not create. Names are zeroed
    // after deletion, so a repeated call finds nothing to delete.
    GLuint* const vaos[] = {&s_present_vao, &s_geo_vao, &s_tex_vao, &s_blit_vao, &s_empty_vao};
    for (GLuint* v : vaos) {
        if (*v != 0) p_glDeleteVertexArrays(1, v);
        *v = 0;
    }
    GLuint* const vbos[] = {&s_geo_vbo, &s_tex_vbo, &s_blit_vbo};
    for (GLuint* b : vbos) {
        if (*b != 0) p_glDeleteBuffers(1, b);
        *b = 0;
    }
}
