// standin_codegen.cpp - stand-in for native code provisioning: the BIOS
// modules (no module is built: every known retail dump is served as a
// backend without translation, so its code runs on the interpreter), the
// overlay loader (no shard is ever armed, so code writes need no bookkeeping
// and no shadow run needs fixing up, nothing is in progress and every status
// and counter reads 0) and the overlay capture (nothing captured).
//
// A known retail dump is served as a module already prepared: acquiring it
// registers a backend with the dump's identity, nothing is built and nothing
// needs announcing. Host start-up: the overlay start-up worker has nothing to
// prepare (the setup host is runtime/codegen/setup).
#include <cstdio>
#include <cstring>
#include <fstream>
#include <initializer_list>
#include <vector>

#include "disc/crc32.h"
#include "psx_bios_backend.h"
#include "psx_codegen_host.h"
#include "psx_interp.h"
#include "psx_overlay.h"
#include "standin.h"

//---- BIOS modules: every known dump is served as prepared --------------------------------------------
// A module record of this file: the dump's image description on a backend
// that carries no translation, so its code runs on the interpreter.
struct InterpretedBios {
    PsxBiosImage   image;
    PsxBiosBackend backend;
};

static const PsxBiosDispatchTable k_no_table = {nullptr, 0, 0, 0, 0};
static InterpretedBios s_modules[PSX_KNOWN_BIOS_IMAGE_COUNT];   // filled when a dump is acquired

static InterpretedBios interpreted_bios(uint32_t size, uint32_t crc32, const char* id)
{
    InterpretedBios b{};
    b.image.size = size;
    b.image.crc32 = crc32;
    b.image.sha256 = "";
    b.image.image_id = id;
    b.backend.dispatch = psx_interp_bios_dispatch;
    b.backend.dispatch_call = psx_interp_bios_dispatch_call;
    b.backend.dispatch_table = &k_no_table;
    return b;
}

PSX_STANDIN extern const PsxKnownBiosImage psx_known_bios_images[PSX_KNOWN_BIOS_IMAGE_COUNT] = {
    {"SCPH1001", "SCPH-1001", 0x37157331u, 0x80000u},
    {"SCPH5500", "SCPH-5500", 0xFF3EEB8Cu, 0x80000u},
    {"SCPH5501", "SCPH-5501", 0x8D8CB7E4u, 0x80000u},
    {"SCPH5552", "SCPH-5552", 0xD786F0B9u, 0x80000u},
};

static constexpr uint64_t k_module_dump_max_bytes = 8u << 20;

// The row of the known dump with this identity; -1 when none.
static int known_row(uint32_t crc32, uint32_t size)
{
    if (size != 0x80000u) return -1;
    for (uint32_t i = 0; i < PSX_KNOWN_BIOS_IMAGE_COUNT; i++)
        if (psx_known_bios_images[i].crc32 == crc32) return static_cast<int>(i);
    return -1;
}

// Reads the file whole (1 byte to 8 MiB) for its size and CRC-32.
static bool dump_identity(const char* path, uint32_t* crc32, uint32_t* size)
{
    if (path == nullptr || *path == '\0') return false;
    std::ifstream in(path, std::ios::binary);
    if (!in.is_open()) return false;
    std::vector<char> bytes(k_module_dump_max_bytes + 1);
    in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    const uint64_t got = static_cast<uint64_t>(in.gcount());
    if (in.bad() || got == 0 || got > k_module_dump_max_bytes) return false;
    *crc32 = crc32_compute(bytes.data(), got);
    *size = static_cast<uint32_t>(got);
    return true;
}

static void put_err(char* err, size_t cap, const char* text)
{
    if (err != nullptr && cap > 0) std::snprintf(err, cap, "%s", text);
}

PSX_STANDIN const char* psx_bios_module_known_id(uint32_t crc32, uint32_t size)
{
    const int row = known_row(crc32, size);
    return row < 0 ? nullptr : psx_known_bios_images[row].label;
}

PSX_STANDIN int psx_bios_module_supported(const char* exe_dir)
{
    return psx_bios_bundled() != nullptr && exe_dir != nullptr && *exe_dir != '\0' ? 1 : 0;
}

PSX_STANDIN int psx_bios_module_is_cached(const char* bios_path, const char* exe_dir)
{
    uint32_t crc = 0, size = 0;
    if (psx_bios_module_supported(exe_dir) == 0 || !dump_identity(bios_path, &crc, &size)) return 0;
    return known_row(crc, size) >= 0 ? 1 : 0;
}

PSX_STANDIN const PsxBiosBackend* psx_bios_module_acquire(const char* bios_path, const char* exe_dir, int,
                                                          char* err, size_t err_cap)
{
    if (psx_bios_bundled() == nullptr) {
        put_err(err, err_cap, "no bundled backend (setup host)");
        return nullptr;
    }
    uint32_t crc = 0, size = 0;
    if (!dump_identity(bios_path, &crc, &size)) {
        put_err(err, err_cap, "cannot read the BIOS file");
        return nullptr;
    }
    const int row = known_row(crc, size);
    if (row < 0) {
        put_err(err, err_cap, "no shipped profile matches this image (size/CRC)");
        return nullptr;
    }
    for (uint32_t i = 0; i < psx_bios_registry_count; i++) {
        const PsxBiosBackend* b = psx_bios_registry[i];
        if (b != nullptr && b->image != nullptr && b->image->crc32 == crc && b->image->size == size) return b;
    }
    if (exe_dir == nullptr || *exe_dir == '\0') {
        put_err(err, err_cap, "cache path too long");
        return nullptr;
    }
    InterpretedBios& m = s_modules[row];
    m = interpreted_bios(size, crc, psx_known_bios_images[row].label);   // named as the player knows it
    m.backend.image = &m.image;
    std::snprintf(m.backend.image_id_text, sizeof m.backend.image_id_text, "%s", psx_known_bios_images[row].label);
    if (psx_bios_register(&m.backend) == 0) {
        put_err(err, err_cap, "backend registry full");
        return nullptr;
    }
    return &m.backend;
}

PSX_STANDIN void psx_bios_module_set_progress(PsxBiosModuleProgressFn, void*) {}

//---- overlay loader and capture --------------------------------------------------------------------
PSX_STANDIN int32_t g_shadow_mmio_watch;
PSX_STANDIN uint32_t g_call_unit_depth;

PSX_STANDIN void overlay_loader_note_code_write(void) {}
PSX_STANDIN void overlay_loader_active_write_check(uint32_t, uint32_t) {}
PSX_STANDIN void overlay_loader_shadow_scheduler_escape_fixup(void) {}
PSX_STANDIN void overlay_loader_native_nesting(uint32_t* shard_depth, uint32_t* call_depth)
{
    if (shard_depth) *shard_depth = 0;
    if (call_depth) *call_depth = 0;
}
PSX_STANDIN void overlay_loader_set_native_nesting(uint32_t, uint32_t) {}
PSX_STANDIN void overlay_loader_shadow_escape_fixup(uint64_t, uint64_t) {}
PSX_STANDIN bool overlay_loader_shadow_native_thread_switch_bail(void) { return false; }
PSX_STANDIN int32_t psx_overlay_shadow_diff_active(void) { return 0; }
PSX_STANDIN void overlay_capture_before_dma(uint32_t, uint32_t) {}
PSX_STANDIN void overlay_capture_on_dma(uint32_t, uint32_t, const uint8_t*) {}
PSX_STANDIN uint32_t overlay_loader_get_inprogress(void) { return 0; }
PSX_STANDIN uint32_t overlay_loader_native_inprogress(void) { return 0; }
PSX_STANDIN int32_t overlay_loader_load_frozen(void) { return 0; }
PSX_STANDIN void overlay_loader_set_load_freeze(int32_t) {}
PSX_STANDIN void overlay_loader_clear_lazy_miss(void) {}
PSX_STANDIN int32_t overlay_loader_registered_count(void) { return 0; }

static void zero_i32(int32_t* p)
{
    if (p) *p = 0;
}

PSX_STANDIN void overlay_loader_get_status(int32_t* active, int32_t* valid_count, int32_t* regions_checked,
                                           char* cache_dir, size_t cache_dir_size, char* game_id,
                                           size_t game_id_size, uint32_t*, uint32_t, uint32_t* checked_count,
                                           int32_t* last_crc, int32_t* last_file_found)
{
    zero_i32(active);
    zero_i32(valid_count);
    zero_i32(regions_checked);
    if (cache_dir && cache_dir_size) cache_dir[0] = '\0';
    if (game_id && game_id_size) game_id[0] = '\0';
    if (checked_count) *checked_count = 0;
    zero_i32(last_crc);
    zero_i32(last_file_found);
}

PSX_STANDIN void overlay_loader_get_counters(int32_t* loads, int32_t* invalidations, int32_t* no_manifest,
                                             uint64_t* native_dispatches, uint64_t* interp_dispatches,
                                             uint64_t* stale_blocked, uint32_t* last_write_pc,
                                             uint32_t* last_write_addr, uint32_t* last_write_size, int32_t* loaded,
                                             int32_t* revalidations)
{
    zero_i32(loads);
    zero_i32(invalidations);
    zero_i32(no_manifest);
    for (uint64_t* p : {native_dispatches, interp_dispatches, stale_blocked})
        if (p) *p = 0;
    for (uint32_t* p : {last_write_pc, last_write_addr, last_write_size})
        if (p) *p = 0;
    zero_i32(loaded);
    zero_i32(revalidations);
}

PSX_STANDIN const char* autocompile_degraded_reason(void) { return nullptr; }

//---- host start-up: nothing for the overlay worker to prepare ----------------------------------------
PSX_STANDIN void overlay_startup_worker(const OverlayWorkerInputs&) {}

//---- shutdown, the per-frame tick and the diagnostics' counters: nothing runs, nothing counted ---------
PSX_STANDIN void autocompile_shutdown(void) {}
PSX_STANDIN void overlay_autocapture_shutdown(void) {}
PSX_STANDIN void overlay_capture_wait_pending(void) {}
PSX_STANDIN void overlay_capture_write_json(void) {}
PSX_STANDIN void overlay_autocapture_tick(void) {}
// The translated program itself, with no per-frame work.
static const PsxCodeProvider s_builtin_provider = {"builtin", nullptr};
PSX_STANDIN const PsxCodeProvider* code_provider_active(void) { return &s_builtin_provider; }
PSX_STANDIN void overlay_autocapture_get_status(int32_t* enabled, uint32_t* triggers, uint64_t* last_dispatch_delta)
{
    if (enabled != nullptr) *enabled = 0;
    if (triggers != nullptr) *triggers = 0;
    if (last_dispatch_delta != nullptr) *last_dispatch_delta = 0;
}
PSX_STANDIN int32_t overlay_capture_count(void) { return 0; }
PSX_STANDIN void overlay_loader_get_ci_skip_diag(uint64_t* unit, uint64_t* suppressed, uint64_t* none, uint64_t* sr,
                                                 uint64_t* delivery, uint64_t* entries)
{
    for (uint64_t* p : {unit, suppressed, none, sr, delivery, entries})
        if (p != nullptr) *p = 0;
}
PSX_STANDIN int32_t overlay_loader_call_unit_depth(void) { return 0; }
PSX_STANDIN void overlay_loader_get_load_timing(uint64_t* total_us, uint64_t* longest_us, uint64_t* last_us)
{
    for (uint64_t* p : {total_us, longest_us, last_us})
        if (p != nullptr) *p = 0;
}
PSX_STANDIN void overlay_loader_get_shadow_summary(uint64_t* calls, uint64_t* divergences, uint32_t* first_div)
{
    if (calls != nullptr) *calls = 0;
    if (divergences != nullptr) *divergences = 0;
    if (first_div != nullptr) *first_div = 0;
}
PSX_STANDIN void overlay_loader_take_hot_native(uint32_t* owner, uint64_t* count)
{
    if (owner != nullptr) *owner = 0;
    if (count != nullptr) *count = 0;
}
PSX_STANDIN int32_t autocompile_busy(void) { return 0; }

//---- the debug server's overlay commands: an inactive loader ------------------------------------------
// Renders text into buf the way every loader text does; its full length.
static size_t standin_text(char* buf, size_t size, const char* text)
{
    if (buf != nullptr && size > 0) std::snprintf(buf, size, "%s", text);
    return std::strlen(text);
}
struct StandinLoaderSwitches {
    int32_t  native_exec, diff_mode, irq_on, irq_ratelimit;
    uint64_t irq_calls, irq_suppressed;
    uint32_t blocked[PSX_OVERLAY_BLOCK_MAX];
    int32_t  blocked_count;
    uint64_t blocked_hits;
    PsxOverlayCpsProbe cps;
};
static StandinLoaderSwitches s_switches = {1, 0, 0, 0, 0, 0, {}, 0, 0, {0, 0, 0, -2, -1, 0, -1, -1}};
long g_overlay_image_warm_loaded, g_overlay_image_warm_pending;

PSX_STANDIN void overlay_loader_rescan(void) {}
PSX_STANDIN size_t overlay_loader_dump_candidates(char* buf, size_t size)
{
    return standin_text(buf, size, "{\"active\":0,\"count\":0,\"candidates\":[]}");
}
PSX_STANDIN size_t overlay_loader_dump_candidates_at(uint32_t, char* buf, size_t size)
{
    return standin_text(buf, size, "{\"active\":0,\"count\":0,\"candidates\":[]}");
}
PSX_STANDIN size_t overlay_loader_dump_lazy_at(uint32_t, char* buf, size_t size)
{
    return standin_text(buf, size, "{\"active\":0,\"count\":0,\"lazy\":[]}");
}
PSX_STANDIN size_t overlay_loader_dump_native_ring(char* buf, size_t size)
{
    return standin_text(buf, size, "{\"total\":0,\"entries\":[]}");
}
PSX_STANDIN size_t overlay_loader_dump_shadow(char* buf, size_t size)
{
    return standin_text(buf, size, "{\"calls\":0,\"divergences\":0,\"entries\":[]}");
}
PSX_STANDIN size_t overlay_loader_dump_shadow_detail(char* buf, size_t size)
{
    return standin_text(buf, size, "{\"valid\":0}");
}
PSX_STANDIN size_t overlay_loader_fp_json(char* buf, size_t size, int32_t* entries)
{
    if (entries != nullptr) *entries = 0;
    return standin_text(buf, size, "[\n]\n");
}
PSX_STANDIN void overlay_loader_set_native_exec(int32_t on) { s_switches.native_exec = on != 0; }
PSX_STANDIN void overlay_loader_set_diff_mode(int32_t on) { s_switches.diff_mode = on != 0; }
PSX_STANDIN void overlay_loader_set_irq_suppress(int32_t on, int32_t ratelimit)
{
    s_switches.irq_on = on != 0;
    s_switches.irq_ratelimit = ratelimit;
    s_switches.irq_calls = s_switches.irq_suppressed = 0;
}
PSX_STANDIN void overlay_loader_get_irq_suppress(int32_t* on, int32_t* ratelimit, uint64_t* calls, uint64_t* suppressed)
{
    if (on != nullptr) *on = s_switches.irq_on;
    if (ratelimit != nullptr) *ratelimit = s_switches.irq_ratelimit;
    if (calls != nullptr) *calls = s_switches.irq_calls;
    if (suppressed != nullptr) *suppressed = s_switches.irq_suppressed;
}
PSX_STANDIN void overlay_loader_native_block_clear(void)
{
    s_switches.blocked_count = 0;
    s_switches.blocked_hits = 0;
}
PSX_STANDIN void overlay_loader_native_block_add(uint32_t phys)
{
    for (int32_t i = 0; i < s_switches.blocked_count; i++)
        if (s_switches.blocked[i] == phys) return;
    if (s_switches.blocked_count < PSX_OVERLAY_BLOCK_MAX) s_switches.blocked[s_switches.blocked_count++] = phys;
}
PSX_STANDIN int32_t overlay_loader_native_block_count(void) { return s_switches.blocked_count; }
PSX_STANDIN uint32_t overlay_loader_native_block_get(int32_t index)
{
    return index >= 0 && index < s_switches.blocked_count ? s_switches.blocked[index] : 0;
}
PSX_STANDIN uint64_t overlay_loader_native_block_hits(void) { return s_switches.blocked_hits; }
PSX_STANDIN void overlay_loader_cps_probe_set(uint32_t phys) { s_switches.cps = {phys, 0, 0, -2, -1, 0, -1, -1}; }
PSX_STANDIN void overlay_loader_cps_probe_get(PsxOverlayCpsProbe* out)
{
    if (out != nullptr) *out = s_switches.cps;
}
PSX_STANDIN void overlay_loader_get_reload_debug(int32_t* valid, uint32_t* selfmod, uint32_t* candidates,
                                                 uint32_t* shards, uint32_t* last_crc, uint32_t* rehashes,
                                                 uint32_t* rehash_misses)
{
    if (valid != nullptr) *valid = 0;
    for (uint32_t* p : {selfmod, candidates, shards, last_crc, rehashes, rehash_misses})
        if (p != nullptr) *p = 0;
}
PSX_STANDIN void overlay_loader_get_index_counters(PsxOverlayIndexCounters* out)
{
    if (out != nullptr) *out = PsxOverlayIndexCounters{};
}
PSX_STANDIN const char* overlay_loader_last_message(void) { return ""; }
PSX_STANDIN void overlay_autocapture_get_detail(PsxAutocaptureDetail* out)
{
    if (out != nullptr) *out = PsxAutocaptureDetail{0, 0, 0, "off", 0, 0, 0, 0, 0, 0, 0};
}
PSX_STANDIN size_t autocompile_status_json(char* buf, size_t size)
{
    return standin_text(buf, size, "{\"busy\":0,\"jobs\":0}");
}
PSX_STANDIN int32_t code_provider_run(void) { return 0; }
