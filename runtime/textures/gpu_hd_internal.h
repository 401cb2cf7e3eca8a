// gpu_hd_internal.h - the HD texture session record and the file-level
// state beside it, shared by the session's files (hooks, configuration,
// acquisition, residency). Private to runtime/textures and its tests.
//
// One thread at a time calls into the session: the one that owns the
// OpenGL context (the render thread while it runs, else the emulation
// thread). Nothing here takes a lock.
#pragma once
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "psx_hd_textures.h"

struct HdTexturePack;
struct DuckTexturePack;
struct HdTextureDrawQuery;
struct HdComposition;   // a composed replacement image (gpu_hd_textures_compose.cpp)

// The counters the session keeps itself.
struct HdSessionCounters {
    uint64_t draw_queries, matched_draws, ready_draws, applied_draws;
    uint64_t composition_hits, composition_builds, composition_pixels;
    uint64_t gl_uploads, gl_evictions;
};

struct HdTextureSession {
    std::string root;                 // the folder configuration was given (UTF-8)
    HdTexturePack* beetle = nullptr;  // the CRC-keyed pack; null in an XXH3-named session
    DuckTexturePack* duck = nullptr;  // present in every session (dumping, its own tracking)
    bool replacements_enabled = false;
    bool dump_enabled = false;
    bool dump_failed = false;         // dumping stopped until it is switched again
    bool copy_open = false;           // duck accepted a copy's start and waits for its end
    std::vector<std::shared_ptr<HdComposition>> compositions;   // oldest first
    uint64_t composition_bytes = 0;
    uint64_t composition_clock = 0;
    std::string last_error;
    std::deque<std::string> diagnostic_texts;   // texts handed out, alive until the session ends
    std::vector<uint64_t> restage_rects;        // x | y << 16 | w << 32 | h << 48, oldest first
    HdSessionCounters counters{};
};

// The file-level state (gpu_hd_textures.cpp).
extern HdTextureSession* g_hd_session;
extern uint16_t* g_hd_native_vram;
extern uint64_t g_hd_generation;          // starts at 1
extern uint64_t g_hd_composition_serial;
extern bool g_hd_dumps_suppressed;

// The renderer calls the session makes, replaceable by tests (a test
// records them; the defaults are the OpenGL renderer's own, which do
// nothing while it is down).
struct HdRendererCalls {
    void (*set_hd_texture_mode)(int32_t on);
    void (*clear_hd_texture_cache)(void);
    void (*render_thread_sync)(const char* name);
    int32_t (*hd_texture_cached)(uint64_t key, uint64_t generation, int32_t* width, int32_t* height);
};
HdRendererCalls* hd_renderer_calls(void);
void hd_renderer_calls_reset(void);

// The tracking reset every hook shares: the renderer's cache and the
// compositions go, then both packs' tracking.
void hd_session_reset_tracking(HdTextureSession* s);
// Hands a draw to the dumper (when dumping runs and is not suppressed).
void hd_session_dump_query(HdTextureSession* s, const HdTextureDrawQuery* q, int32_t semi_transparent);
// Destroys a session record with everything it owns (packs included).
void hd_session_destroy(HdTextureSession* s);
// Debug builds: asserts that the caller is the thread that owns the
// session now (the first to call in since the last hand-over).
void hd_session_owner_check(void);
