// gl_hd_cache.cpp - the GL textures of HD replacement images: a cache of
// GL_HD_CACHE_ENTRIES mipmapped RGBA8 textures found by the image's 128-bit
// identity, bounded by count and by the PSX_HD_GL_CACHE_MIB byte budget,
// evicting the least recently used.
//
// Design notes
//  (1) A lookup tries the hint of the identity first (one of
//      GL_HD_CACHE_HINTS slots, 0 or entry index + 1) and searches the
//      entries in order only when the hint misses; the search's find becomes
//      the hint. Hints are never cleaned up: an entry may have been evicted
//      or reused since, so every hinted entry is checked against both
//      identity words before it is trusted.
//  (2) s_hd_gl_cache_clock counts uses: every hit and every insertion takes
//      the next value as the entry's last use; eviction takes the live entry
//      with the smallest one (the lowest index among equals).
//  (3) A pending batch may sample the texture an eviction is about to
//      delete, so both batches are drawn (and the window queue replayed)
//      before any texture is deleted.
//  (4) s_hd_gl_cache_bytes is the sum of the live entries' bytes (height x
//      row stride) and never exceeds the budget after an insertion.
// Runs on the thread that holds the GL context (the emulation thread in
// this build). Sections: settings, lookup, insertion and eviction, clearing.
#include <cstdlib>
#include <cstring>

#include "gl_internal.h"
#include "psx_hd_textures.h"

// Site numbers of this file's flushes.
enum : int32_t {
    GL_SITE_HD_CLEAR = 3592,
    GL_SITE_HD_EVICT = 3627,
};

inline constexpr uint64_t GL_HD_MIB = 1048576ull;
inline constexpr uint64_t GL_HD_BUDGET_DEFAULT_MIB = 2048, GL_HD_BUDGET_MIN_MIB = 64, GL_HD_BUDGET_MAX_MIB = 16384;
inline constexpr GLenum GL_HD_TEXTURE_MAX_ANISOTROPY = 0x84FE;   // core in 4.6, an extension before

GlHdCacheEntry s_hd_gl_cache[GL_HD_CACHE_ENTRIES];
int16_t        s_hd_gl_hint[GL_HD_CACHE_HINTS];
uint64_t       s_hd_gl_cache_clock;
uint64_t       s_hd_gl_cache_bytes;

//---- settings --------------------------------------------------------------------------------------

static uint64_t s_hd_budget_bytes;   // 0 until read

uint64_t gl_hd_cache_parse_budget_mib(const char* text)
{
    if (text == nullptr) return GL_HD_BUDGET_DEFAULT_MIB;
    uint64_t v = 0;
    for (const char* p = text; *p >= '0' && *p <= '9'; p++) {
        v = v * 10 + static_cast<uint64_t>(*p - '0');
        if (v > GL_HD_BUDGET_MAX_MIB) return GL_HD_BUDGET_MAX_MIB;   // saturates before it can overflow
    }
    return v < GL_HD_BUDGET_MIN_MIB ? GL_HD_BUDGET_MIN_MIB : v;
}

uint64_t hd_gl_budget_bytes(void)
{
    if (s_hd_budget_bytes == 0) {
        const char* text = std::getenv("PSX_HD_GL_CACHE_MIB");
        if (text != nullptr && !(text[0] >= '0' && text[0] <= '9'))
            gl_log("vandrosel: PSX_HD_GL_CACHE_MIB=\"%s\" is not a decimal number of MiB (64..16384): the HD "
                   "texture cache keeps 64 MiB\n",
                   text);
        s_hd_budget_bytes = gl_hd_cache_parse_budget_mib(text) * GL_HD_MIB;
    }
    return s_hd_budget_bytes;
}

void hd_gl_tunables_forget(void) { s_hd_budget_bytes = 0; }

//---- lookup ----------------------------------------------------------------------------------------

uint32_t hd_gl_hint_index(uint64_t id_a, uint64_t id_b)
{
    return static_cast<uint32_t>(((id_a ^ (id_b * 0x9E3779B97F4A7C15ull)) * 0xD6E8FEB86659FD93ull) >> 51);
}

static bool entry_is(const GlHdCacheEntry& e, uint64_t id_a, uint64_t id_b)
{
    return e.tex != 0 && e.id_a == id_a && e.id_b == id_b;
}

int32_t hd_gl_find(uint64_t id_a, uint64_t id_b)
{
    const uint32_t h = hd_gl_hint_index(id_a, id_b);
    const int32_t hinted = s_hd_gl_hint[h] - 1;
    if (hinted >= 0 && entry_is(s_hd_gl_cache[hinted], id_a, id_b)) return hinted;   // see (1)
    for (int32_t i = 0; i < GL_HD_CACHE_ENTRIES; i++) {
        if (!entry_is(s_hd_gl_cache[i], id_a, id_b)) continue;
        s_hd_gl_hint[h] = static_cast<int16_t>(i + 1);
        return i;
    }
    return -1;
}

int32_t gl_renderer_hd_texture_cached(uint64_t id_a, uint64_t id_b, int32_t* width, int32_t* height)
{
    const int32_t i = hd_gl_find(id_a, id_b);
    if (i < 0) return 0;
    if (width != nullptr) *width = static_cast<int32_t>(s_hd_gl_cache[i].width);
    if (height != nullptr) *height = static_cast<int32_t>(s_hd_gl_cache[i].height);
    return 1;
}

//---- insertion and eviction ------------------------------------------------------------------------

static bool image_usable(const GpuHdTextureImage* img, uint64_t* bytes)
{
    if (img->pixels == nullptr || img->width == 0 || img->height == 0 || img->src_w == 0 || img->src_h == 0)
        return false;
    if (static_cast<uint64_t>(img->stride_bytes) != 4ull * img->width) return false;
    if (s_gl_max_dim > 0 &&
        (img->width > static_cast<uint32_t>(s_gl_max_dim) || img->height > static_cast<uint32_t>(s_gl_max_dim)))
        return false;
    *bytes = static_cast<uint64_t>(img->height) * img->stride_bytes;
    return *bytes <= hd_gl_budget_bytes();
}

// Evicts the least recently used live entry, see (2) and (3); its index, or
// -1 when none is live.
static int32_t evict_oldest(void)
{
    int32_t victim = -1;
    for (int32_t i = 0; i < GL_HD_CACHE_ENTRIES; i++) {
        const GlHdCacheEntry& e = s_hd_gl_cache[i];
        if (e.tex != 0 && (victim < 0 || e.last_use < s_hd_gl_cache[victim].last_use)) victim = i;
    }
    if (victim < 0) return -1;
    flush_batches(GL_SITE_HD_EVICT);
    hiw_flush_queue();
    GlHdCacheEntry& e = s_hd_gl_cache[victim];
    p_glDeleteTextures(1, &e.tex);
    gpu_hd_textures_note_gl_cache(1);
    s_hd_gl_cache_bytes -= e.bytes;
    e = GlHdCacheEntry{};
    return victim;
}

// A mipmapped RGBA8 texture of the image on unit 2; 0 when GL refuses it.
static GLuint upload_image(const GpuHdTextureImage* img)
{
    gl_drain_errors();
    GLuint tex = 0;
    p_glActiveTexture(GL_TEXTURE2);
    p_glGenTextures(1, &tex);
    p_glBindTexture(GL_TEXTURE_2D, tex);
    p_glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR);
    p_glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    p_glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    p_glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    if (s_tex_aniso > 1) {
        p_glTexParameteri(GL_TEXTURE_2D, GL_HD_TEXTURE_MAX_ANISOTROPY, s_tex_aniso);
        gl_drain_errors();   // a driver without anisotropic filtering draws the image without it
    }
    p_glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    p_glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    p_glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, static_cast<GLsizei>(img->width), static_cast<GLsizei>(img->height), 0,
                   GL_RGBA, GL_UNSIGNED_BYTE, img->pixels);
    if (p_glGenerateMipmap != nullptr) p_glGenerateMipmap(GL_TEXTURE_2D);
    if (p_glGetError() != GL_NO_ERROR) {
        p_glDeleteTextures(1, &tex);
        tex = 0;
    }
    p_glBindTexture(GL_TEXTURE_2D, 0);
    p_glActiveTexture(GL_TEXTURE0);
    return tex;
}

GLuint hd_gl_texture_for(const GpuHdTextureImage* img)
{
    const int32_t hit = hd_gl_find(img->id_a, img->id_b);
    if (hit >= 0) {
        s_hd_gl_cache[hit].last_use = ++s_hd_gl_cache_clock;
        return s_hd_gl_cache[hit].tex;
    }
    uint64_t bytes = 0;
    if (!image_usable(img, &bytes)) return 0;
    int32_t slot = -1;
    for (int32_t i = 0; i < GL_HD_CACHE_ENTRIES && slot < 0; i++)
        if (s_hd_gl_cache[i].tex == 0) slot = i;
    while (slot < 0 || s_hd_gl_cache_bytes + bytes > hd_gl_budget_bytes()) {
        const int32_t freed = evict_oldest();
        if (freed < 0) return 0;
        if (slot < 0) slot = freed;
    }
    const GLuint tex = upload_image(img);
    if (tex == 0) return 0;
    GlHdCacheEntry& e = s_hd_gl_cache[slot];
    e = GlHdCacheEntry{img->id_b, img->id_a, ++s_hd_gl_cache_clock, tex, bytes, img->width, img->height};
    s_hd_gl_cache_bytes += bytes;
    s_hd_gl_hint[hd_gl_hint_index(img->id_a, img->id_b)] = static_cast<int16_t>(slot + 1);
    gpu_hd_textures_note_gl_cache(0);
    return tex;
}

//---- clearing --------------------------------------------------------------------------------------

static void forget_entries(bool with_gl)
{
    for (GlHdCacheEntry& e : s_hd_gl_cache) {
        if (with_gl && e.tex != 0) p_glDeleteTextures(1, &e.tex);
        e = GlHdCacheEntry{};
    }
    std::memset(s_hd_gl_hint, 0, sizeof s_hd_gl_hint);
    s_hd_gl_cache_bytes = 0;
    s_tb_hd_tex = 0;
}

void gl_renderer_clear_hd_texture_cache(void)
{
    if (s_raster_ok) {
        flush_batches(GL_SITE_HD_CLEAR);
        hiw_flush_queue();
    }
    forget_entries(s_ctx != nullptr);   // the clock keeps counting
}

void gl_hd_cache_release(bool with_gl) { forget_entries(with_gl); }
