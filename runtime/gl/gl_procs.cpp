// gl_procs.cpp - the GL entry-point table: every function the backend calls,
// OpenGL 1.1 ones included, is fetched through g_gl_proc_resolver, so no GL
// library is linked and a test can hide or wrap any name.
//
// The framebuffer bind is fetched into p_glBindFramebuffer_raw and
// p_glBindFramebuffer points at gl_bind_fb_redirect, which sends a bind of
// the window (framebuffer 0) to the present thread's target while that
// thread runs. Loading assigns both afresh, so a second bring-up never wraps
// the redirect in itself.
#include <SDL3/SDL_video.h>

#include "gl_internal.h"

void* gl_sdl_proc_resolver(const char* name) { return reinterpret_cast<void*>(SDL_GL_GetProcAddress(name)); }

GlProcResolver g_gl_proc_resolver = gl_sdl_proc_resolver;

// Fetches one pointer; false when the resolver has no such function.
template <typename T>
static bool fetch(T* out, const char* name)
{
    void* p = g_gl_proc_resolver ? g_gl_proc_resolver(name) : nullptr;
    *out = reinterpret_cast<T>(p);
    return p != nullptr;
}

// Every name of a group is fetched, so a missing one leaves its pointer null
// and the others set.
#define GL_PROC_FETCH(type, name) all = fetch(&p_##name, #name) && all;

int gl_procs_load_base(void)
{
    bool all = true;
    GL_PROCS_BASE(GL_PROC_FETCH)
    return all ? 1 : 0;
}

int gl_procs_load_required(void)
{
    bool all = true;
    GL_PROCS_REQUIRED(GL_PROC_FETCH)
    p_glBindFramebuffer_raw = p_glBindFramebuffer;
    if (p_glBindFramebuffer_raw) p_glBindFramebuffer = gl_bind_fb_redirect;
    return all ? 1 : 0;
}

void gl_procs_load_optional(void)
{
    bool all = true;
    GL_PROCS_OPTIONAL(GL_PROC_FETCH)
    (void)all;
}
#undef GL_PROC_FETCH

void gl_procs_clear(void)
{
#define GL_PROC_CLEAR(type, name) p_##name = nullptr;
    GL_PROCS_BASE(GL_PROC_CLEAR)
    GL_PROCS_REQUIRED(GL_PROC_CLEAR)
    GL_PROCS_OPTIONAL(GL_PROC_CLEAR)
#undef GL_PROC_CLEAR
    p_glBindFramebuffer_raw = nullptr;
}

void gl_bind_fb_redirect(GLenum target, GLuint framebuffer)
{
    if (framebuffer == 0 && s_pt_on.load(std::memory_order_relaxed)) framebuffer = pt_target_fbo();
    p_glBindFramebuffer_raw(target, framebuffer);
}

void gl_drain_errors(void)
{
    if (s_ctx == nullptr || p_glGetError == nullptr) return;
    // A lost context keeps reporting; 64 reads empty any real queue.
    for (int i = 0; i < 64 && p_glGetError() != GL_NO_ERROR; i++) {
    }
}
