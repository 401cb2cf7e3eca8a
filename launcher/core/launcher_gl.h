// launcher_gl.h - images and OpenGL textures of the launcher, the back
// buffer's read for screenshots, and the frame clear of the shell.
//
// PNG, JPEG and WebP images decode with the replacement-image decoder
// (libpng, libjpeg-turbo, libwebp), TGA with stb_image. GL functions come
// through SDL_GL_GetProcAddress on the launcher's context; launcher thread
// only, with the launcher's context current.
#pragma once

#include <cstdint>

/// A texture of the launcher; id 0 when loading failed (the views draw a placeholder).
struct LauncherTexture {
    uint32_t id = 0;
    int32_t  width = 0;
    int32_t  height = 0;
};

/// The most pixels an image may have to be decoded (4096 x 4096).
inline constexpr uint64_t LAUNCHER_IMAGE_MAX_PIXELS = 16777216;

/// 8-bit RGBA rows (top row first) of the image at path (UTF-8), or null
/// for a file that does not open, has a side below 1, more than
/// LAUNCHER_IMAGE_MAX_PIXELS pixels (or, PNG, JPEG and WebP, a side over
/// 8192), is larger than 64 MiB, or does not decode; the sizes are
/// written only on success.
uint8_t* launcher_image_load_rgba(const char* path, int* width, int* height);
void     launcher_image_free(uint8_t* pixels);
/// Makes every pixel whose largest channel difference to the first pixel's
/// colour is at most tolerance transparent (a negative tolerance counts as 0).
void     launcher_image_colorkey(uint8_t* rgba, int width, int height, int tolerance);

LauncherTexture launcher_texture_load(const char* path);
LauncherTexture launcher_texture_load_colorkey(const char* path, int tolerance);
void            launcher_texture_free(LauncherTexture* tex);

/// Clears the current framebuffer of the given size to an RGBA colour.
void launcher_gl_clear(int width, int height, float r, float g, float b, float a);
/// Reads the rectangle (0, 0, width, height) of the current read buffer as
/// RGBA bytes, bottom row first; false when GL is not available.
bool launcher_gl_read_rgba(int width, int height, uint8_t* out);
