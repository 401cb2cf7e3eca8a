// psx_hd_textures.h - the HD texture session (runtime/textures): what the
// GPU's dispatch layer and the OpenGL renderer tell it (the VRAM it reads,
// VRAM uploads, copies, fills and textured draws), the replacement images it
// hands the OpenGL renderer for textured draws, the residency block save
// states carry beside a slot, and its configuration.
//
// One thread at a time calls in: the one that owns the OpenGL context (the
// render thread while it runs, else the emulation thread); the queries may
// be asked from any thread. Without a session every hook does nothing and
// every query answers 0.
#pragma once
#include <cstddef>
#include <cstdint>

struct HdUvRange;

int32_t gpu_hd_textures_active(void);          // 1 while a session has replacements or dumping on
int32_t gpu_hd_textures_replacements_enabled(void);
int32_t gpu_hd_textures_dump_enabled(void);    // 1 while the dumping switch is on (even if dumping failed)
void    gpu_hd_textures_set_vram(uint16_t* vram);    // the GPU core's backend initialisation: with a reset
void    gpu_hd_textures_bind_vram(uint16_t* vram);   // the renderer re-pointing VRAM: the pointer only
void    gpu_hd_textures_invalidate(int32_t x, int32_t y, int32_t w, int32_t h);
void    gpu_hd_textures_begin_upload(int32_t x, int32_t y, int32_t w, int32_t h);
// The pixels are read from the bound VRAM; the pointer is not used (the
// render thread's replay passes none).
void    gpu_hd_textures_track_upload(int32_t x, int32_t y, int32_t w, int32_t h, const uint16_t* pixels);
void    gpu_hd_textures_begin_copy(int32_t sx, int32_t sy, int32_t dx, int32_t dy, int32_t w, int32_t h);
void    gpu_hd_textures_end_copy(void);
// A textured draw with its texel rectangle (u min, v min, u max, v max,
// inclusive) for dumping; only while dumping is on and the backend is not
// the OpenGL one.
void    gpu_hd_textures_observe_draw(uint32_t texpage, int32_t clut_x, int32_t clut_y, const HdUvRange* uv,
                                     int32_t texture_window, int32_t semi);
void    gpu_hd_textures_reset_tracking(void);   // forgets every tracked upload
// While on, the textures of the draws seen are not dumped (set around every
// replay of a generated frame, which draws nothing the guest drew anew).
void    gpu_hd_textures_suppress_dumps(int32_t on);
// Switches dumping: switching off writes what is pending first (a failure
// leaves it on but stopped, the message kept for the diagnostics).
void    gpu_hd_textures_set_dump_enabled(int32_t enabled);
// The CRC-keyed pack's uploads at a VRAM pixel as JSON records (see
// hd_texture_pack_debug_uploads_at); text becomes "" first. The records written.
unsigned gpu_hd_textures_debug_uploads_at(uint32_t x, uint32_t y, char* text, size_t size);

//---- configuration (emulation thread) -----------------------------------------------------------------
// A session on the pack folder root (UTF-8) with replacements and dumping
// as switched: 1 installed (or, with an empty root and both switches off,
// the session shut down); 0 with the message in error (when error and
// error_size are non-zero), the installed session kept.
int     gpu_hd_textures_configure(const char* root, int32_t replacements, int32_t dump, char* error,
                                  size_t error_size);
// Configuration again on the session's own folder and switches.
int     gpu_hd_textures_reload(char* error, size_t error_size);
// Ends the session (pending dumps are written) and leaves HD texture mode.
void    gpu_hd_textures_shutdown(void);

// The residency block of the active pack: 1 with a block the caller releases
// with std::free and its length; 0 with null and 0 when no pack tracks VRAM.
int     gpu_hd_textures_residency_save(uint8_t** block, size_t* size);
// 1 when the block fits the active pack and the current VRAM and was
// restored; 0 (nothing changed) otherwise.
int     gpu_hd_textures_residency_load(const uint8_t* data, size_t size);

//---- replacement images for the OpenGL renderer ------------------------------------------------------
// One replacement image handed to the renderer for one textured draw. The
// pixels are RGBA8 rows of stride_bytes; src_* is the native-texel rectangle
// the image covers. Modes: 0 none, 1 composited over the native texel's
// transparency, 2 alpha-tested at 128/255, 3 alpha-coded semi-transparency,
// 4 alpha 0 transparent and alpha below 1 semi-transparent, 5 indexed (the
// red channel is a CLUT index). The holder belongs to the replacement layer.
// The session fills it as: id_a the image's key (a CRC-keyed texture and
// palette hash, a replacement's id, or a composition's identity with bit 63
// set), id_b the session generation, src_* the texels the image stands for
// (origin and span), mode the image's kind: 1 a CRC-keyed replacement, 2 an
// XXH3-named one, 3 an XXH3-named semi-transparent one, 4 a composition,
// 5 a CRC-keyed replacement for any palette.
struct GpuHdTextureImage {
    const uint8_t* pixels;       // null when the renderer already holds the image's texture
    uint32_t       width, height, stride_bytes;
    uint64_t       id_a, id_b;   // the image's 128-bit identity, a first
    int32_t        src_x, src_y;
    uint32_t       src_w, src_h;
    int32_t        mode;
    void*          holder;       // released by gpu_hd_textures_release_image
};

// Fills out and returns non-zero when a replacement applies to a textured
// draw (limits are the draw's inclusive texel bounds, semi 1 for a
// semi-transparent draw); 0 when none does (out is then not read). The
// decode is skipped when gl_renderer_hd_texture_cached knows the identity.
int32_t gpu_hd_textures_acquire_gl_draw(uint32_t texpage, int32_t clut_x, int32_t clut_y, int32_t u_min,
                                        int32_t v_min, int32_t u_max, int32_t v_max, uint32_t texture_window,
                                        int32_t semi, GpuHdTextureImage* out);
// The same without asking the renderer whether it holds the image already.
int32_t gpu_hd_textures_acquire_draw(uint32_t texpage, int32_t clut_x, int32_t clut_y, int32_t u_min,
                                     int32_t v_min, int32_t u_max, int32_t v_max, uint32_t texture_window,
                                     int32_t semi, GpuHdTextureImage* out);
void    gpu_hd_textures_release_image(GpuHdTextureImage* image);   // safe on a zeroed record
void    gpu_hd_textures_note_applied(void);                        // one draw drawn with a replacement
void    gpu_hd_textures_note_gl_cache(int32_t evicted);            // a texture upload (0) or eviction (1)
// After a save-state load: upload tracking restarts from the loaded VRAM.
void    gpu_hd_textures_restage(void);

//---- diagnostics ---------------------------------------------------------------------------------------
// The session's switches, counters and pack figures (the XXH3-named pack's
// decode figures also in a CRC-keyed session). Texts stay valid until the
// session ends; without a session both are "" and everything else 0.
struct GpuHdTextureDiag {
    const char* root;
    int32_t active, replacements, dump;   // dump: the switch is on and dumping has not failed
    int32_t format;                       // 1 CRC-keyed session, 2 XXH3-named, 0 none
    uint64_t draw_queries, matched_draws, ready_draws, applied_draws;
    uint64_t dumped_textures, replacement_count;
    const char* diagnostic;               // the pack's notes, then "; " and the last dump error
    uint64_t pending_dump_sources;
    uint64_t composition_hits, composition_builds, composition_pixels;
    uint64_t gl_uploads, gl_evictions;
    uint64_t decoded_images, decode_evictions, decoded_bytes;
};
void    gpu_hd_textures_get_diag(GpuHdTextureDiag* diag);   // takes the GL context back first

//---- the install check ---------------------------------------------------------------------------------
// Whether folder (UTF-8) holds a complete XXH3-named pack for game_id: 1
// with the pack folder's absolute path in target; 0 otherwise. status gets
// a one-line text for the player either way (both cut to their buffers).
// Reads files only; any thread.
int     gpu_hd_textures_validate_install(const char* folder, const char* game_id, char* target, size_t target_size,
                                         char* status, size_t status_size);
