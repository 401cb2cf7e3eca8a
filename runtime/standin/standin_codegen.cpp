// standin_codegen.cpp - stand-in for native code provisioning: the BIOS
// backend registry and the BIOS modules (no translated BIOS: every backend
// runs on the interpreter), the overlay loader's native dispatch, shadow
// runs and status (no shard is ever dispatched, so code writes need no
// bookkeeping and no shadow run needs fixing up, nothing is in progress and
// every status and counter reads 0; the shard cache, loading and the shard
// callbacks are runtime/codegen/overlay_*) and the overlay capture (nothing
// captured).
//
// The registry holds one bundled backend, the project's own test BIOS (the
// image the build places at bin/bios/openbios.bin): its translation when the
// build carries one (psx_bios_builtin_registry), else a record described by
// the size and CRC-32 the build took from it (bundled_bios_identity.h) that
// runs interpreted. A known
// retail dump is served as a module already prepared: acquiring it registers
// a backend with the dump's identity, nothing is built and nothing needs
// announcing. Every backend of this file runs interpreted, so activating one
// makes the interpreter backend active with that backend's image
// description, and says so. Activating any other backend copies its image
// description and kernel tables into the globals the execution core reads.
// Either way the BIOS call emulation is switched off. Host start-up: the
// overlay start-up worker has nothing to prepare (the setup host is
// runtime/codegen/setup).
#include <cstdio>
#include <cstring>
#include <fstream>
#include <initializer_list>
#include <vector>

#include "bundled_bios_identity.h"
#include "disc/crc32.h"
#include "psx_bios_backend.h"
#include "psx_bios_hle.h"
#include "psx_codegen_host.h"
#include "psx_interp.h"
#include "psx_overlay.h"
#include "standin.h"

//---- BIOS backend registry -------------------------------------------------------------------------
// A backend record of this file: an image description that runs on the interpreter.
struct InterpretedBios {
    PsxBiosImage   image;
    PsxBiosBackend backend;
};

static const PsxBiosDispatchTable k_no_table = {nullptr, 0, 0, 0, 0};

static constexpr InterpretedBios interpreted_bios(uint32_t size, uint32_t crc32, const char* id, uint32_t bundled)
{
    InterpretedBios b{};
    b.image.size = size;
    b.image.crc32 = crc32;
    b.image.sha256 = "";
    b.image.image_id = id;
    b.image.bundled = bundled;
    b.backend.dispatch = psx_interp_bios_dispatch;
    b.backend.dispatch_call = psx_interp_bios_dispatch_call;
    b.backend.dispatch_table = &k_no_table;
    return b;
}

constinit static InterpretedBios s_bundled =
    interpreted_bios(VANDROSEL_BUNDLED_BIOS_SIZE, VANDROSEL_BUNDLED_BIOS_CRC32, "TESTBIOS", 1);
static InterpretedBios s_modules[PSX_KNOWN_BIOS_IMAGE_COUNT];   // filled when a dump is acquired

PSX_STANDIN const PsxBiosBackend* psx_bios_active;
PSX_STANDIN PsxBiosImage psx_bios_image;
PSX_STANDIN const PsxKernelBody* psx_bios_kernel_bodies;
PSX_STANDIN uint32_t psx_bios_kernel_body_count;
PSX_STANDIN const PsxKernelPatchRange* psx_bios_kernel_patch_ranges;
PSX_STANDIN uint32_t psx_bios_kernel_patch_range_count;

// The record's own image pointer, set on first use (a constant initialiser
// cannot point into the record it initialises).
static const PsxBiosBackend* bundled_backend(void)
{
    s_bundled.backend.image = &s_bundled.image;
    std::memcpy(s_bundled.backend.image_id_text, "TESTBIOS", sizeof "TESTBIOS");
    return &s_bundled.backend;
}

PSX_STANDIN const PsxBiosBackend* psx_bios_registry[PSX_BIOS_REGISTRY_CAP];
PSX_STANDIN uint32_t psx_bios_registry_count;
static bool s_registry_seeded;

static void registry_seed(void)
{
    if (s_registry_seeded) return;
    s_registry_seeded = true;
    for (uint32_t i = 0; i < psx_bios_builtin_registry_count; i++) {
        const PsxBiosBackend* b = psx_bios_builtin_registry[i];
        if (b != nullptr && b->image != nullptr && psx_bios_registry_count < PSX_BIOS_REGISTRY_CAP)
            psx_bios_registry[psx_bios_registry_count++] = b;
    }
    if (psx_bios_registry_count == 0) psx_bios_registry[psx_bios_registry_count++] = bundled_backend();
}

// Seeded before main as well, so the registry reads full wherever it is read.
__attribute__((constructor)) static void registry_ctor(void) { registry_seed(); }

PSX_STANDIN int psx_bios_register(const PsxBiosBackend* backend)
{
    registry_seed();
    if (backend == nullptr || backend->image == nullptr) return 0;
    for (uint32_t i = 0; i < psx_bios_registry_count; i++)
        if (psx_bios_registry[i] == backend) return 1;
    if (psx_bios_registry_count >= PSX_BIOS_REGISTRY_CAP) return 0;
    psx_bios_registry[psx_bios_registry_count++] = backend;
    return 1;
}

PSX_STANDIN const PsxBiosBackend* psx_bios_bundled(void)
{
    registry_seed();
    for (uint32_t i = 0; i < psx_bios_registry_count; i++) {
        const PsxBiosBackend* b = psx_bios_registry[i];
        if (b != nullptr && b->image != nullptr && b->image->bundled != 0) return b;
    }
    return nullptr;
}

PSX_STANDIN int psx_bios_has_selectable(void)
{
    registry_seed();
    for (uint32_t i = 0; i < psx_bios_registry_count; i++) {
        const PsxBiosBackend* b = psx_bios_registry[i];
        if (b != nullptr && b->image != nullptr && b->image->bundled == 0) return 1;
    }
    return 0;
}

static bool runs_interpreted(const PsxBiosBackend* backend)
{
    if (backend == &s_bundled.backend) return true;
    for (const InterpretedBios& m : s_modules)
        if (backend == &m.backend) return true;
    return false;
}

PSX_STANDIN int psx_bios_activate(const PsxBiosBackend* backend)
{
    if (backend == nullptr || backend->image == nullptr) return 0;
    const bool interpreted = runs_interpreted(backend);
    psx_bios_active = interpreted ? &psx_interp_bios_backend : backend;
    psx_bios_image = *backend->image;
    psx_bios_kernel_bodies = psx_bios_active->kernel_bodies;
    psx_bios_kernel_body_count = psx_bios_active->kernel_body_count;
    psx_bios_kernel_patch_ranges = psx_bios_active->kernel_patch_ranges;
    psx_bios_kernel_patch_range_count = psx_bios_active->kernel_patch_range_count;
    psx_bios_hle_configure(0, 0);
    // Start-up activates the chosen BIOS when it checks it and again when it
    // builds the machine: the note is given once per backend.
    static const PsxBiosBackend* s_announced = nullptr;
    const bool announce = interpreted && s_announced != backend;
    s_announced = backend;
    if (announce)
        std::fprintf(stderr,
                     "vandrosel runtime: BIOS %s (%u bytes, CRC32 %08X) runs interpreted: this build carries no "
                     "translation of it\n",
                     backend->image->image_id, backend->image->size, backend->image->crc32);
    return 1;
}

//---- BIOS modules: every known dump is served as prepared --------------------------------------------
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
    m = interpreted_bios(size, crc, psx_known_bios_images[row].label, 0);   // named as the player knows it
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
    int32_t  native_exec, diff_mode;
    uint64_t blocked_hits;
    PsxOverlayCpsProbe cps;
};
static StandinLoaderSwitches s_switches = {1, 0, 0, {0, 0, 0, -2, -1, 0, -1, -1}};
long g_overlay_image_warm_loaded, g_overlay_image_warm_pending;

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
PSX_STANDIN void overlay_autocapture_get_detail(PsxAutocaptureDetail* out)
{
    if (out != nullptr) *out = PsxAutocaptureDetail{0, 0, 0, "off", 0, 0, 0, 0, 0, 0, 0};
}
PSX_STANDIN size_t autocompile_status_json(char* buf, size_t size)
{
    return standin_text(buf, size, "{\"busy\":0,\"jobs\":0}");
}
PSX_STANDIN int32_t code_provider_run(void) { return 0; }
