// launcher_gl.cpp - the launcher's images and textures on OpenGL 3.3.
//
// Design notes
//  (1) An image's size is read from its header before anything is decoded:
//      a file announcing more than 16,777,216 pixels (counted in 64 bits) or
//      a side longer than the context's texture limit is refused undecoded.
//      PNG, JPEG and WebP (cover art is a file players download) go through
//      the replacement-image decoder (textures/texture_image_decode: libpng,
//      libjpeg-turbo, libwebp, at most 8192 pixels a side); only a file with
//      none of their signatures is read as TGA, the format of the launcher's
//      own generated pictures, with stb_image's TGA reader.
//  (2) The GL functions the launcher uses are resolved through SDL for the
//      current context at first use; the launcher runs one context at a time.
#include "core/launcher_gl.h"

#include <SDL3/SDL.h>
#include <SDL3/SDL_opengl.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "textures/texture_image_decode.h"

#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_TGA
#define STBI_NO_STDIO
#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wsign-compare"
#endif
#include <stb/stb_image.h>
#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif

//---- GL entry points, see (2) ---------------------------------------------------------------------------------
struct LauncherGlProcs {
    bool ready;
    void (APIENTRY* GenTextures)(GLsizei, GLuint*);
    void (APIENTRY* DeleteTextures)(GLsizei, const GLuint*);
    void (APIENTRY* BindTexture)(GLenum, GLuint);
    void (APIENTRY* TexParameteri)(GLenum, GLenum, GLint);
    void (APIENTRY* TexImage2D)(GLenum, GLint, GLint, GLsizei, GLsizei, GLint, GLenum, GLenum, const void*);
    void (APIENTRY* PixelStorei)(GLenum, GLint);
    void (APIENTRY* GetIntegerv)(GLenum, GLint*);
    void (APIENTRY* ReadPixels)(GLint, GLint, GLsizei, GLsizei, GLenum, GLenum, void*);
    void (APIENTRY* Viewport)(GLint, GLint, GLsizei, GLsizei);
    void (APIENTRY* ClearColor)(GLfloat, GLfloat, GLfloat, GLfloat);
    void (APIENTRY* Clear)(GLbitfield);
};
static LauncherGlProcs s_gl;

template <typename T>
static void resolve(T* slot, const char* name)
{
    *slot = reinterpret_cast<T>(SDL_GL_GetProcAddress(name));
}

static bool gl_ready(void)
{
    if (s_gl.ready) return true;
    if (SDL_GL_GetCurrentContext() == nullptr) return false;
    resolve(&s_gl.GenTextures, "glGenTextures");
    resolve(&s_gl.DeleteTextures, "glDeleteTextures");
    resolve(&s_gl.BindTexture, "glBindTexture");
    resolve(&s_gl.TexParameteri, "glTexParameteri");
    resolve(&s_gl.TexImage2D, "glTexImage2D");
    resolve(&s_gl.PixelStorei, "glPixelStorei");
    resolve(&s_gl.GetIntegerv, "glGetIntegerv");
    resolve(&s_gl.ReadPixels, "glReadPixels");
    resolve(&s_gl.Viewport, "glViewport");
    resolve(&s_gl.ClearColor, "glClearColor");
    resolve(&s_gl.Clear, "glClear");
    s_gl.ready = s_gl.GenTextures != nullptr && s_gl.DeleteTextures != nullptr && s_gl.BindTexture != nullptr &&
                 s_gl.TexParameteri != nullptr && s_gl.TexImage2D != nullptr && s_gl.PixelStorei != nullptr &&
                 s_gl.GetIntegerv != nullptr && s_gl.ReadPixels != nullptr && s_gl.Viewport != nullptr &&
                 s_gl.ClearColor != nullptr && s_gl.Clear != nullptr;
    return s_gl.ready;
}

//---- images, see (1) -------------------------------------------------------------------------------------------
struct LauncherImageFile {
    std::vector<uint8_t> bytes;
    bool tga = false;
    int width = 0, height = 0;
};

static constexpr uint64_t kImageMaxBytes = LAUNCHER_IMAGE_MAX_PIXELS * 4u;

// The file's bytes and its header's size when it opens, is PNG, JPEG, WebP or TGA and both sides are at least 1.
static bool open_image(const char* path, LauncherImageFile* img)
{
    if (path == nullptr || path[0] == '\0') return false;
    if (!texture_image_read_file(path, &img->bytes)) return false;   // paths are UTF-8 bytes here
    TextureImageProbe probe;
    std::string error;
    if (texture_image_probe(img->bytes.data(), img->bytes.size(), kImageMaxBytes, probe, error)) {
        img->width = probe.width;
        img->height = static_cast<int>(probe.height);
        return true;
    }
    if (error != "texture image must be PNG, JPEG, or WebP" || img->bytes.size() > INT32_MAX) return false;
    int comp = 0;
    img->tga = true;
    return stbi_info_from_memory(img->bytes.data(), static_cast<int>(img->bytes.size()), &img->width, &img->height,
                                 &comp) != 0 &&
           img->width >= 1 && img->height >= 1 &&
           static_cast<uint64_t>(img->width) * static_cast<uint64_t>(img->height) <= LAUNCHER_IMAGE_MAX_PIXELS;
}

// The pixels (malloc'd, freed by launcher_image_free) of an image open_image accepted.
static uint8_t* decode(const LauncherImageFile& img, int* width, int* height)
{
    int w = 0, h = 0;
    uint8_t* px = nullptr;
    if (img.tga) {
        int comp = 0;
        px = stbi_load_from_memory(img.bytes.data(), static_cast<int>(img.bytes.size()), &w, &h, &comp, 4);
        if (px != nullptr && (w != img.width || h != img.height)) {
            stbi_image_free(px);
            px = nullptr;
        }
    } else {
        DecodedTextureImage out;
        std::string error;
        if (!texture_image_decode(img.bytes.data(), img.bytes.size(), kImageMaxBytes, out, error)) return nullptr;
        px = static_cast<uint8_t*>(std::malloc(out.rgba.size()));
        if (px != nullptr) std::memcpy(px, out.rgba.data(), out.rgba.size());
        w = out.width;
        h = static_cast<int>(out.height);
    }
    if (px == nullptr) return nullptr;
    *width = w;
    *height = h;
    return px;
}

uint8_t* launcher_image_load_rgba(const char* path, int* width, int* height)
{
    LauncherImageFile img;
    return open_image(path, &img) ? decode(img, width, height) : nullptr;
}

void launcher_image_free(uint8_t* pixels) { std::free(pixels); }   // stb_image allocates with malloc too

void launcher_image_colorkey(uint8_t* rgba, int width, int height, int tolerance)
{
    if (rgba == nullptr || width < 1 || height < 1) return;
    if (tolerance < 0) tolerance = 0;
    const int kr = rgba[0], kg = rgba[1], kb = rgba[2];
    const uint64_t n = static_cast<uint64_t>(width) * static_cast<uint64_t>(height);
    for (uint64_t i = 0; i < n; i++) {
        uint8_t* p = rgba + 4 * i;
        const int dr = std::abs(p[0] - kr), dg = std::abs(p[1] - kg), db = std::abs(p[2] - kb);
        const int d = dr > dg ? (dr > db ? dr : db) : (dg > db ? dg : db);
        if (d <= tolerance) p[3] = 0;
    }
}

//---- textures ---------------------------------------------------------------------------------------------------
static LauncherTexture texture_load(const char* path, bool keyed, int tolerance)
{
    LauncherTexture t;
    LauncherImageFile img;
    if (!open_image(path, &img)) return t;
    GLint max_side = 0;
    if (gl_ready()) s_gl.GetIntegerv(GL_MAX_TEXTURE_SIZE, &max_side);
    if (!gl_ready() || img.width > max_side || img.height > max_side) return t;
    int w = 0, h = 0;
    uint8_t* px = decode(img, &w, &h);
    if (px == nullptr) return t;
    if (keyed) launcher_image_colorkey(px, w, h, tolerance);
    GLuint id = 0;
    s_gl.GenTextures(1, &id);
    s_gl.BindTexture(GL_TEXTURE_2D, id);
    s_gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    s_gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    s_gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    s_gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    s_gl.PixelStorei(GL_UNPACK_ALIGNMENT, 1);
    s_gl.TexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, px);
    s_gl.BindTexture(GL_TEXTURE_2D, 0);
    launcher_image_free(px);
    if (id == 0) return t;
    t.id = id;
    t.width = w;
    t.height = h;
    return t;
}

LauncherTexture launcher_texture_load(const char* path) { return texture_load(path, false, 0); }
LauncherTexture launcher_texture_load_colorkey(const char* path, int tolerance) { return texture_load(path, true, tolerance); }

void launcher_texture_free(LauncherTexture* tex)
{
    if (tex == nullptr || tex->id == 0) return;
    if (gl_ready()) {
        const GLuint id = tex->id;
        s_gl.DeleteTextures(1, &id);
    }
    tex->id = 0;
}

//---- frames -----------------------------------------------------------------------------------------------------
void launcher_gl_clear(int width, int height, float r, float g, float b, float a)
{
    if (!gl_ready()) return;
    s_gl.Viewport(0, 0, width, height);
    s_gl.ClearColor(r, g, b, a);
    s_gl.Clear(GL_COLOR_BUFFER_BIT);
}

bool launcher_gl_read_rgba(int width, int height, uint8_t* out)
{
    if (!gl_ready() || width < 1 || height < 1 || out == nullptr) return false;
    s_gl.PixelStorei(GL_PACK_ALIGNMENT, 1);
    s_gl.ReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, out);
    return true;
}
