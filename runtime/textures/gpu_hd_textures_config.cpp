// gpu_hd_textures_config.cpp - configuring, reloading and ending the HD
// texture session: which layout a folder holds, opening its packs,
// preloading images, carrying tracking over into a reload of the same
// folder, and telling the OpenGL renderer about the mode.
//
// Design notes
//  (1) A new session is built aside and installed only when everything
//      worked; on any failure the installed one stays as it was.
//  (2) A folder with a sign of the CRC-keyed layout (a Hashes.ini in it or
//      its parent, or a name ending in "-texture-replacements") must open
//      as one; any other folder is tried quietly and falls back to the
//      XXH3-named layout, which every session also opens (it dumps and
//      keeps its own tracking).
//  (3) A reload on the same folder with a switch on keeps both packs'
//      tracking (the XXH3-named pack's by carry-over, the CRC-keyed pack's
//      through its HDT1 state) and the remembered upload rectangles.
//  (4) Before the installed session is flushed, replaced or destroyed the
//      renderer is asked to take its context back from the render thread.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <new>
#include <system_error>

#include "disc/text_utf8.h"
#include "textures/duck_texture_pack.h"
#include "textures/gpu_hd_internal.h"
#include "textures/hd_texture_pack.h"
#include "textures/texture_preload.h"

namespace fs = std::filesystem;

namespace {

constexpr uint64_t PRELOAD_BUDGET = 512ull << 20;
constexpr uint32_t PRELOAD_THREADS = 4;

void put(char* error, size_t size, const std::string& text)
{
    if (error != nullptr && size != 0) std::snprintf(error, size, "%s", text.c_str());
}

bool exists_at(const fs::path& p)
{
    std::error_code ec;
    return fs::exists(fs::symlink_status(p, ec)) && !ec;
}

bool ends_with(const std::string& s, const std::string& tail)
{
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

// Signs of the CRC-keyed layout, see (2).
bool beetle_signs(const fs::path& root)
{
    return exists_at(root / "Hashes.ini") || exists_at(root.parent_path() / "Hashes.ini") ||
           ends_with(root.filename().string(), "-texture-replacements");
}

void print_preload(const HdTexturePreloadStats& d, const HdTexturePreloadStats& b, int rd, int rb, long long ms)
{
    const char* suffix = rd < 0 || rb < 0 ? " (preload error)" : rd == 1 && rb == 1 ? " (complete)" : " (partial)";
    std::printf("vandrosel: texture pack: preloaded %d/%d images (%.1f MiB) in %lld ms%s; %d over the %u MiB preload "
                "cap, %d failed (%d worker errors); the rest decode on demand\n",
                static_cast<int>(d.preloaded + b.preloaded), static_cast<int>(d.total + b.total),
                static_cast<double>(d.bytes + b.bytes) / 1048576.0, ms, suffix,
                static_cast<int>(d.over_cap + b.over_cap), 512u, static_cast<int>(d.failed + b.failed),
                static_cast<int>(d.worker_errors + b.worker_errors));
    std::fflush(stdout);
}

void preload(HdTextureSession* s)
{
    const auto t0 = std::chrono::steady_clock::now();
    HdTexturePreloadStats d{}, b{};
    const int rd = duck_texture_pack_preload(s->duck, PRELOAD_BUDGET, PRELOAD_THREADS, &d);
    int rb = 1;
    if (s->beetle != nullptr)
        rb = hd_texture_pack_preload(s->beetle, d.bytes > PRELOAD_BUDGET ? 0 : PRELOAD_BUDGET - d.bytes, PRELOAD_THREADS,
                                     &b);
    const auto t1 = std::chrono::steady_clock::now();
    if (d.total + b.total > 0 || rd < 0 || rb < 0)
        print_preload(d, b, rd, rb,
                      static_cast<long long>(std::chrono::duration_cast<std::chrono::nanoseconds>(t1 - t0).count() /
                                             1000000));
}

// Carries the installed session's tracking into the new one, see (3).
std::string carry_over(HdTextureSession* from, HdTextureSession* to)
{
    if (duck_texture_pack_copy_tracking(to->duck, from->duck) != 1)
        return "Could not preserve texture-upload tracking during reload.";
    if (from->beetle != nullptr && to->beetle != nullptr) {
        void* blob = nullptr;
        size_t size = 0;
        if (hd_texture_pack_tracking_state_save(from->beetle, &blob, &size) != 1)
            return "Could not save Beetle texture-upload tracking during reload.";
        const int loaded = hd_texture_pack_tracking_state_load(to->beetle, blob, size);
        std::free(blob);
        if (loaded != 1) return "Could not restore Beetle texture-upload tracking during reload.";
        to->restage_rects = from->restage_rects;
    }
    return "";
}

// Builds the new session record: the pack in either layout with its folders,
// the preloads, and what carries over from the installed session; "" when it
// may be installed.
std::string build(const char* root, bool replacements, bool dump, HdTextureSession* s)
{
    char error[512] = "";
    s->root = root;
    s->replacements_enabled = replacements;
    s->dump_enabled = dump;
    // Judged before anything is created under the folder: a refused folder keeps no trace of the attempt.
    if (!psx_utf8_valid(s->root)) return "texture pack root is not valid UTF-8";
    const fs::path path(s->root);
    if (beetle_signs(path)) {
        if (hd_texture_pack_create(root, &s->beetle, error, sizeof error) != 1) return error;
    } else {
        char quiet[256];
        (void)hd_texture_pack_create(root, &s->beetle, quiet, sizeof quiet);
    }
    if (s->beetle == nullptr) {
        const fs::path pack = path.filename() == "replacements" ? path.parent_path() : path;
        for (const char* sub : {"replacements", "dumps"}) {
            std::error_code ec;
            fs::create_directories(pack / sub, ec);
            if (ec) return "cannot create " + (pack / sub).string() + ": " + ec.message();
        }
    }
    if (duck_texture_pack_create(root, &s->duck, error, sizeof error) != 1) return error;
    if (replacements) preload(s);
    HdTextureSession* installed = g_hd_session;
    if (installed != nullptr) {
        hd_renderer_calls()->render_thread_sync("hd_configure");
        hd_renderer_calls()->clear_hd_texture_cache();
        char message[256] = {0};
        if (duck_texture_pack_flush_dumps(installed->duck, message, sizeof message) < 0) {
            installed->last_error = message;
            duck_texture_pack_reset_dump(installed->duck);
            return message;
        }
        if ((installed->replacements_enabled || installed->dump_enabled) && installed->root == s->root)
            if (std::string e = carry_over(installed, s); !e.empty()) return e;
    }
    return "";
}

// Installs s in place of the session, see (1).
void install(HdTextureSession* s)
{
    HdRendererCalls* gl = hd_renderer_calls();
    gl->render_thread_sync("hd_configure");
    gl->set_hd_texture_mode(s->replacements_enabled ? 1 : (s->dump_enabled ? 1 : 0));
    gl->clear_hd_texture_cache();
    HdTextureSession* old = g_hd_session;
    g_hd_session = s;
    hd_session_destroy(old);
    g_hd_generation++;
    DuckTexturePackInfo di;
    duck_texture_pack_get_info(s->duck, &di);
    size_t replacements = di.replacement_count, ambiguous = di.ambiguous_count;
    if (s->beetle != nullptr) {
        HdTexturePackInfo bi;
        hd_texture_pack_get_info(s->beetle, &bi);
        replacements = bi.replacements;
        ambiguous = bi.ambiguous;
    }
    std::printf("vandrosel: texture pack '%s': %zu replacements, %zu ambiguous, %zu ignored\n", s->root.c_str(),
                replacements, ambiguous, static_cast<size_t>(di.ignored_count));
    std::fflush(stdout);
    if (di.diagnostic != nullptr && di.diagnostic[0] != '\0') std::fprintf(stderr, "vandrosel: texture pack: %s\n", di.diagnostic);
}

// At process exit an installed session is destroyed without the renderer
// (which may be gone by then): its dumps are flushed, its workers joined.
struct SessionAtExit {
    ~SessionAtExit()
    {
        hd_session_destroy(g_hd_session);
        g_hd_session = nullptr;
    }
};
SessionAtExit s_at_exit;

}  // namespace

int gpu_hd_textures_configure(const char* root, int32_t replacements, int32_t dump, char* error, size_t error_size)
{
    if (error != nullptr && error_size != 0) error[0] = '\0';
    if (root == nullptr || root[0] == '\0') {
        if (replacements != 0 || dump != 0) {
            put(error, error_size, "Select an external texture-pack directory.");
            return 0;
        }
        gpu_hd_textures_shutdown();
        return 1;
    }
    HdTextureSession* s = nullptr;
    std::string failure;
    try {
        s = new HdTextureSession();
        failure = build(root, replacements != 0, dump != 0, s);
        if (failure.empty()) {
            install(s);
            return 1;
        }
    } catch (const std::exception& e) {
        failure = e.what();
    }
    hd_session_destroy(s);
    put(error, error_size, failure);
    return 0;
}

int gpu_hd_textures_reload(char* error, size_t error_size)
{
    if (error != nullptr && error_size != 0) error[0] = '\0';
    const HdTextureSession* s = g_hd_session;
    if (s == nullptr) {
        put(error, error_size, "No texture-pack session is active.");
        return 0;
    }
    const std::string root = s->root;
    return gpu_hd_textures_configure(root.c_str(), s->replacements_enabled ? 1 : 0, s->dump_enabled ? 1 : 0, error,
                                     error_size);
}

void gpu_hd_textures_shutdown(void)
{
    HdRendererCalls* gl = hd_renderer_calls();
    gl->render_thread_sync("hd_shutdown");
    gl->set_hd_texture_mode(0);
    gl->clear_hd_texture_cache();
    HdTextureSession* s = g_hd_session;
    g_hd_session = nullptr;
    hd_session_destroy(s);
    g_hd_generation++;
}
