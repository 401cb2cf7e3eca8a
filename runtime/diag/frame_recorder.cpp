// frame_recorder.cpp - the debug server's per-frame records and the state
// its commands set for the runtime to consume: the history of registers and
// device state of the last 36,000 frames, the VRAM images of the last 64
// displayed frames, the determinism fingerprints, the access record of one
// chosen frame, byte watchpoints, the one-shot dirty break, pad overrides
// and scripted input routes, turbo, the capture mark and FMV quiet.
//
// Design notes
//  (1) The recorder runs only while the server listens: the host frame and
//      the harness call debug_server_record_frame in place of advancing the
//      frame counter themselves, so each frame advances it exactly once.
//  (2) Frame f lives in history entry f mod 36,000 and display slot f mod
//      64, and carries f: a reader checks it. The stores are reserved when
//      the server starts (pages cost memory only as frames reach them); the
//      64 MiB display store comes with the first capture and is tried again
//      the next frame when it cannot be had.
//  (3) An override query is one consumed frame: the pad path asks once per
//      pad sample, and a press for 2 frames answers twice.
//  (4) The dirty break compares raw guest addresses (no masking) and fires
//      once; the dispatch loop asks only while g_debug_dispatch_hook is set
//      (a dirty break is armed).
// Sections: state, start-up, recording, read watch, watchpoints, dirty
// break, overrides, capture mark, readers.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "devices/sio.h"
#include "diag/debug_server.h"
#include "diag/frame_recorder.h"
#include "diag/freeze.h"
#include "gpu/gpu.h"
#include "gpu/gpu_gp0.h"
#include "gpu/gpu_render.h"
#include "platform/plat_memory.h"
#include "psx_counter.h"
#include "psx_cpu.h"
#include "psx_cycles.h"
#include "psx_diag.h"
#include "psx_gl.h"
#include "psx_gl_renderer.h"
#include "psx_interrupts.h"
#include "psx_memory.h"

//---- state ---------------------------------------------------------------------------------------
static constexpr uint64_t FP_SEED = 0x14650FB0739D0383ull;
static constexpr size_t DISP_SLOT_BYTES = 1024 * 512 * 2;

FrameHistoryEntry* s_frame_history;      // DBG_HISTORY entries, see (2)
uint64_t s_history_count;
uint32_t s_snapshot_addrs[DBG_SNAPSHOTS], s_snapshot_active[DBG_SNAPSHOTS];
DisplayRingSlot s_disp_ring[DBG_DISPLAY_SLOTS];
static uint16_t* s_disp_ring_px;         // 64 MiB, with the first capture
static int s_disp_enabled = -1;          // -1 until PSX_DISPLAY_RING is read
uint64_t s_fp[9];
FingerprintEntry* s_fp_ring;
uint32_t s_fp_head;
uint64_t s_fp_total;
int32_t s_fp_reset_on_load;
FrameAccessEntry* s_rec_buf;
int64_t s_rec_frame = -1;
uint32_t s_rec_count, s_rec_overflow;
uint32_t s_rwatch_lo, s_rwatch_hi;
DbgWatchpoint s_watchpoints[DBG_WATCHPOINTS];
int32_t s_dirty_break_active;
uint32_t s_dirty_break_lo, s_dirty_break_hi;
uint64_t s_dirty_break_hits;
uint32_t s_dirty_break_target, s_dirty_break_ra, s_dirty_break_a[4], s_dirty_break_sp, s_dirty_break_frame;
DbgPadOverrides s_pad = DBG_PAD_OVERRIDES_INIT;
DbgInputRoute s_route;
int32_t s_turbo_enabled;
int32_t s_capture_frozen;
uint64_t s_capture_mark_count, s_capture_mark_frame;
char s_capture_wide_path[512];
int32_t s_capture_wide_ok;
static int32_t s_fmv_quiet;
static int s_fmv_quiet_allowed = -1;
uint32_t g_debug_dispatch_hook;

//---- start-up ------------------------------------------------------------------------------------
static void fp_reset(void)
{
    static const uint64_t init[9] = {FP_SEED, FP_SEED, 0, 0, FP_SEED, 0, FP_SEED, 0, 0};
    std::memcpy(s_fp, init, sizeof s_fp);
}

// The freeze dumps' frame_history section: the newest cap recorded frames,
// oldest first; an entry overwritten meanwhile (its frame is not its index)
// is left out. Read from the watchdog thread without a lock; the last
// function's name is written with anything outside plain ASCII as "?".
static void section_frame_history(FreezeDumpOut* out, uint32_t cap)
{
    const FrameHistoryEntry* ring = s_frame_history;
    const uint64_t count = s_history_count;
    uint64_t from = count > cap ? count - cap : 0;
    if (count > DBG_HISTORY && count - DBG_HISTORY > from) from = count - DBG_HISTORY;
    freeze_dump_put(out, "[");
    bool first = true;
    for (uint64_t f = from; ring != nullptr && f < count; f++) {
        const FrameHistoryEntry& e = ring[f % DBG_HISTORY];
        if (e.frame != static_cast<uint32_t>(f)) continue;
        char name[sizeof e.last_func];
        size_t n = 0;
        for (; n + 1 < sizeof name && e.last_func[n] != '\0'; n++) {
            const char c = e.last_func[n];
            name[n] = (c >= 0x20 && c < 0x7F && c != '"' && c != '\\') ? c : '?';
        }
        name[n] = '\0';
        freeze_dump_put(out,
                        "%s{\"frame\":%u,\"verify\":%d,\"sr\":\"0x%08X\",\"cause\":\"0x%08X\",\"epc\":\"0x%08X\","
                        "\"i_stat\":\"0x%08X\",\"i_mask\":\"0x%08X\",\"pad\":\"0x%04X\",\"sio_stat\":\"0x%04X\","
                        "\"sio_ctrl\":\"0x%04X\",\"dispatch_count\":%u,\"total_dispatches\":%llu,"
                        "\"disp\":{\"x\":%u,\"y\":%u,\"w\":%u,\"h\":%u,\"off\":%u},\"last_func\":\"%s\"}",
                        first ? "" : ",", e.frame, e.verify_pass, e.sr, e.cause, e.epc, e.i_stat, e.i_mask,
                        e.pad_buttons, e.sio_stat, e.sio_ctrl, e.dispatch_count,
                        static_cast<unsigned long long>(e.total_dispatches), e.disp_x, e.disp_y, e.disp_w, e.disp_h,
                        e.disp_disabled, name);
        first = false;
    }
    freeze_dump_put(out, "]");
}

void frame_recorder_rings(void)
{
    dbg_ring_reserve(reinterpret_cast<void**>(&s_frame_history), sizeof(FrameHistoryEntry) * DBG_HISTORY,
                     "frame history");
    dbg_ring_reserve(reinterpret_cast<void**>(&s_fp_ring), sizeof(FingerprintEntry) * DBG_FP_RING, "fingerprint");
    dbg_ring_reserve(reinterpret_cast<void**>(&s_rec_buf), sizeof(FrameAccessEntry) * DBG_REC_ENTRIES,
                     "frame access record");
    freeze_dump_set_section(FREEZE_SEC_FRAME_HISTORY, section_frame_history);
    fp_reset();
    s_fp_head = 0;
    s_fp_total = 0;
    std::memset(s_watchpoints, 0, sizeof s_watchpoints);
    std::memset(s_snapshot_addrs, 0, sizeof s_snapshot_addrs);
    std::memset(s_snapshot_active, 0, sizeof s_snapshot_active);
}

// A number with base prefix; false unless the whole text parses.
static bool parse_whole(const char* text, long long* out)
{
    char* end = nullptr;
    const long long v = std::strtoll(text, &end, 0);
    if (end == text || *end != '\0') return false;
    *out = v;
    return true;
}

void frame_recorder_env(void)
{
    const char* pad = std::getenv("PSX_DEBUG_INITIAL_PAD_TYPE");
    if (pad != nullptr && pad[0] != '\0') {
        long long v = 0;
        if (parse_whole(pad, &v) && v >= 0 && v <= 2) {
            s_pad.pad_type = static_cast<int32_t>(v);
            s_pad.p1 = 0xFFFF;
            s_pad.p1_frames = 0;
            s_pad.axis_on = 1;
            std::memset(s_pad.axes, 0x80, sizeof s_pad.axes);
            std::printf("vandrosel: debug cold-boot pad type=%ld\n", static_cast<long>(v));
        } else {
            std::fprintf(stderr, "vandrosel: invalid PSX_DEBUG_INITIAL_PAD_TYPE='%s' (expected 0, 1, or 2)\n", pad);
        }
    }
    const char* rec = std::getenv("PSX_RECORD_FRAME");
    if (rec != nullptr && rec[0] != '\0') {
        s_rec_frame = std::strtoll(rec, nullptr, 0);
        s_rec_count = 0;
        s_rec_overflow = 0;
    }
    const char* watch = std::getenv("PSX_READ_WATCH");
    if (watch != nullptr && watch[0] != '\0') {
        char copy[64];
        std::snprintf(copy, sizeof copy, "%s", watch);
        char* comma = std::strchr(copy, ',');
        if (comma != nullptr) {
            *comma = '\0';
            s_rwatch_lo = static_cast<uint32_t>(std::strtoull(copy, nullptr, 0));
            s_rwatch_hi = static_cast<uint32_t>(std::strtoull(comma + 1, nullptr, 0));
            if (s_rwatch_lo < s_rwatch_hi) g_ram_read_watch_active = 1;
        }
    }
}

//---- recording, see (1) and (2) ------------------------------------------------------------------
static void capture_display(uint64_t f)
{
    if (s_disp_enabled < 0) {
        const char* v = std::getenv("PSX_DISPLAY_RING");
        s_disp_enabled = (v != nullptr && v[0] == '0') ? 0 : 1;
    }
    if (!s_disp_enabled || s_capture_frozen) return;
    if (s_disp_ring_px == nullptr) {
        s_disp_ring_px = static_cast<uint16_t*>(plat_reserve_zeroed(DISP_SLOT_BYTES * DBG_DISPLAY_SLOTS));
        if (s_disp_ring_px == nullptr) return;   // tried again next frame
        for (uint32_t i = 0; i < DBG_DISPLAY_SLOTS; i++) s_disp_ring[i].pixels = s_disp_ring_px + i * (DISP_SLOT_BYTES / 2);
    }
    DisplayRingSlot& slot = s_disp_ring[f % DBG_DISPLAY_SLOTS];
    slot.frame = static_cast<uint32_t>(f);
    slot.valid = 0;
    GpuDisplayInfo d{};
    gpu_get_display_info(&d);
    if (d.display_disabled || d.width == 0 || d.height == 0) return;
    gpu_timeline_note(8, static_cast<int32_t>(d.y * 65536 + d.x), 0);
    slot.info = d;
    if (d.is_24bit || !gl_renderer_fbo_peek_deferred(0, 0, 1024, 512, slot.pixels)) {
        const uint16_t* vram = gpu_get_vram();
        if (vram != nullptr) std::memcpy(slot.pixels, vram, DISP_SLOT_BYTES);
    }
    slot.valid = 1;
}

void debug_server_record_frame(void)
{
    if (debug_server_fmv_quiet()) {
        psx_counter_add(s_frame_count, uint64_t{1});   // the freeze watchdog reads it on its thread
        s_history_count = s_frame_count;
        return;
    }
    if (s_frame_history == nullptr || debug_cpu_ptr == nullptr) return;
    const uint64_t f = s_frame_count;
    const CPUState* c = debug_cpu_ptr;
    FrameHistoryEntry& e = s_frame_history[f % DBG_HISTORY];
    std::memset(&e, 0, sizeof e);
    e.frame = static_cast<uint32_t>(f);
    e.verify_pass = -1;
    std::memcpy(e.gpr, c->gpr, sizeof e.gpr);
    e.hi = c->hi;
    e.lo = c->lo;
    e.sr = c->cop0[12];
    e.cause = c->cop0[13];
    e.epc = c->cop0[14];
    e.i_stat = i_stat;
    e.i_mask = i_mask;
    GpuDisplayInfo d{};
    gpu_get_display_info(&d);
    e.disp_x = static_cast<uint16_t>(d.x);
    e.disp_y = static_cast<uint16_t>(d.y);
    e.disp_w = static_cast<uint16_t>(d.width);
    e.disp_h = static_cast<uint16_t>(d.height);
    e.disp_disabled = static_cast<uint8_t>(d.display_disabled != 0);
    e.pad_buttons = sio_get_pad_buttons();
    e.sio_stat = sio_peek_stat();
    e.sio_ctrl = sio_peek_ctrl();
    e.total_dispatches = f;
    std::snprintf(e.last_func, sizeof e.last_func, "(no tracking)");
    for (uint32_t s = 0; s < DBG_SNAPSHOTS; s++) {
        e.snapshot_addr[s] = s_snapshot_addrs[s];
        if (s_snapshot_active[s] && s_snapshot_addrs[s] != 0)
            for (uint32_t i = 0; i < DBG_SNAPSHOT_BYTES; i++)
                e.snapshot_bytes[s][i] = static_cast<uint8_t>(psx_read_byte(s_snapshot_addrs[s] + i));
    }
    capture_display(f);
    psx_counter_set(s_frame_count, f + 1);
    s_history_count = f + 1;
    if (s_fp_ring != nullptr) {
        FingerprintEntry& fp = s_fp_ring[s_fp_head];
        fp.frame = static_cast<uint32_t>(f + 1);
        std::memcpy(fp.v, s_fp, sizeof fp.v);
        fp.cycle = psx_get_cycle_count();
        s_fp_total++;
        s_fp_head = (s_fp_head + 1) % DBG_FP_RING;
    }
}

//---- read watch ----------------------------------------------------------------------------------
void debug_server_trace_ram_read_watch(uint32_t offset, uint32_t value)
{
    if (offset < s_rwatch_lo || offset >= s_rwatch_hi) return;
    if (s_rec_frame < 0 || static_cast<uint64_t>(s_rec_frame) != s_frame_count || s_rec_buf == nullptr) return;
    if (s_rec_count >= DBG_REC_ENTRIES) {
        s_rec_overflow++;
        return;
    }
    s_rec_buf[s_rec_count++] = {4, offset, value, 0, 0, psx_get_cycle_count()};
}

//---- watchpoints ---------------------------------------------------------------------------------
int debug_server_check_watchpoints(void)
{
    if (debug_server_fmv_quiet() || !debug_server_is_connected()) return 0;
    int changed = 0;
    for (DbgWatchpoint& w : s_watchpoints) {
        if (!w.active) continue;
        const uint32_t now = psx_read_byte(w.address) & 0xFF;
        if (now == w.last) continue;
        debug_server_send_fmt("{\"event\":\"watchpoint\",\"addr\":\"0x%08X\",\"old\":\"0x%02X\",\"new\":\"0x%02X\","
                              "\"frame\":%llu}",
                              w.address, w.last, now, static_cast<unsigned long long>(s_frame_count));
        w.last = now;
        changed++;
    }
    return changed;
}

//---- dirty break, see (4) ------------------------------------------------------------------------
void dbg_dispatch_hook_refresh(void)
{
    g_debug_dispatch_hook = s_dirty_break_active || cyc_watch_armed() ? 1u : 0u;
}

int debug_server_dirty_break_maybe_pause(uint32_t address, CPUState* cpu)
{
    cyc_watch_observe(address);   // the cycle watch sees every RAM dispatch first
    if (!s_dirty_break_active || address < s_dirty_break_lo || address >= s_dirty_break_hi) return 0;
    s_dirty_break_hits++;
    s_dirty_break_active = 0;
    dbg_dispatch_hook_refresh();
    s_dirty_break_target = address;
    s_dirty_break_ra = cpu ? cpu->gpr[31] : 0;
    for (int i = 0; i < 4; i++) s_dirty_break_a[i] = cpu ? cpu->gpr[4 + i] : 0;
    s_dirty_break_sp = cpu ? cpu->gpr[29] : 0;
    s_dirty_break_frame = static_cast<uint32_t>(s_frame_count);
    return 1;
}

int debug_server_note_savestate_loaded(void)
{
    if (!s_fp_reset_on_load) return 0;
    s_fp_reset_on_load = 0;
    fp_reset();
    s_fp_head = 0;
    s_fp_total = 0;
    return 1;
}

//---- overrides, see (3) --------------------------------------------------------------------------
static uint32_t take(int32_t* value, int32_t* frames)
{
    const int32_t v = *value;
    if (v != -1 && *frames > 0 && --*frames == 0) *value = -1;   // the call reaching 0 still answers
    return v == -1 ? 0xFFFFFFFFu : static_cast<uint32_t>(v);
}

uint32_t debug_server_get_input_override(void)
{
    DbgInputRoute& r = s_route;
    if (r.active && r.index < r.count && s_frame_count >= r.start_frame) {
        const uint32_t buttons = r.steps[r.index].buttons;
        if (r.remaining > 0 && --r.remaining == 0) {
            if (++r.index < r.count) r.remaining = r.steps[r.index].frames;
            else r.active = 0;
        }
        return buttons;
    }
    return take(&s_pad.p1, &s_pad.p1_frames);
}

uint32_t debug_server_get_input_override_port2(void) { return take(&s_pad.p2, &s_pad.p2_frames); }

int debug_server_get_axis_override(uint8_t sticks[4])
{
    if (!s_pad.axis_on) return 0;
    if (sticks) std::memcpy(sticks, s_pad.axes, 4);
    return 1;
}

int debug_server_get_trigger_override(int* lt, int* rt)
{
    if (!s_pad.trigger_on) return 0;
    if (lt) *lt = s_pad.lt;
    if (rt) *rt = s_pad.rt;
    return 1;
}

int debug_server_get_host_pad(uint16_t* buttons, uint8_t sticks[4], uint8_t* lt, uint8_t* rt)
{
    if (!s_pad.host_layer) return 0;
    if (buttons) *buttons = s_pad.host_buttons;
    if (sticks) std::memcpy(sticks, s_pad.host_axes, 4);
    if (lt) *lt = s_pad.host_lt;
    if (rt) *rt = s_pad.host_rt;
    return 1;
}

int debug_server_get_pad_type_override(void) { return s_pad.pad_type; }
int debug_server_get_pad_connected_override(int port) { return port == 0 || port == 1 ? s_pad.connected[port] : -1; }
int debug_server_turbo_enabled(void) { return s_turbo_enabled != 0 ? 1 : 0; }

// What a pad path does with the overrides after it has sampled its own
// input: the host layer stands in for the host controller, the digital
// overrides replace the words (each consumed), then sticks, pad type and
// connection go to the serial port.
void debug_server_apply_pad_overrides(uint16_t* p1, uint16_t* p2)
{
    uint16_t host_buttons = 0xFFFF;
    uint8_t host_axes[4];
    if (debug_server_get_host_pad(&host_buttons, host_axes, nullptr, nullptr)) {
        if (p1) *p1 = host_buttons;
        sio_set_pad_sticks(0, host_axes[0], host_axes[1], host_axes[2], host_axes[3]);
    }
    const uint32_t o1 = debug_server_get_input_override();
    if (o1 != 0xFFFFFFFFu && p1) *p1 = static_cast<uint16_t>(o1);
    const uint32_t o2 = debug_server_get_input_override_port2();
    if (o2 != 0xFFFFFFFFu && p2) *p2 = static_cast<uint16_t>(o2);
    uint8_t axes[4];
    const bool axis = debug_server_get_axis_override(axes) != 0;
    if (axis) sio_set_pad_sticks(0, axes[0], axes[1], axes[2], axes[3]);
    const int type = debug_server_get_pad_type_override();
    if (type >= 0 && sio_get_pad_analog(0) != type)
        sio_set_pad_type(0, static_cast<uint8_t>(type), axis ? axes[0] : 0x80, axis ? axes[1] : 0x80,
                         axis ? axes[2] : 0x80, axis ? axes[3] : 0x80);
    for (int port = 0; port < 2; port++) {
        const int c = debug_server_get_pad_connected_override(port);
        if (c >= 0 && sio_get_pad_connected(port) != c) sio_set_pad_connected(port, c);
    }
}

//---- capture mark --------------------------------------------------------------------------------
int debug_server_capture_mark(void)
{
    if (s_capture_frozen) return 1;
    s_capture_mark_count++;
    s_capture_mark_frame = s_frame_count;
    std::snprintf(s_capture_wide_path, sizeof s_capture_wide_path, "capture_mark_%llu_wide.png",
                  static_cast<unsigned long long>(s_frame_count));
    gl_renderer_sync_cpu();
    s_capture_wide_ok = gr_wide_supported() && write_wide_png(s_capture_wide_path, nullptr, nullptr) == nullptr;
    s_capture_frozen = 1;
    gpu_gp0_ring_set_frozen(1);
    gl_renderer_render_thread_sync("capture_mark");
    present_image_ring_set_frozen(1);
    gpu_timeline_set_frozen(1);
    return 1;
}

void debug_server_capture_release(void)
{
    s_capture_frozen = 0;
    gpu_gp0_ring_set_frozen(0);
    present_image_ring_set_frozen(0);
    gpu_timeline_set_frozen(0);
}

int debug_server_set_fmv_quiet(int on)
{
    if (s_fmv_quiet_allowed < 0) {
        const char* v = std::getenv("PSX_DEBUG_FMV_QUIET");
        s_fmv_quiet_allowed = (v != nullptr && v[0] == '0') ? 0 : 1;
    }
    s_fmv_quiet = on && s_fmv_quiet_allowed ? 1 : 0;
    return s_fmv_quiet;
}

int debug_server_fmv_quiet(void) { return s_fmv_quiet; }

//---- readers -------------------------------------------------------------------------------------
uint64_t frame_history_oldest(void) { return s_history_count > DBG_HISTORY ? s_history_count - DBG_HISTORY : 0; }

const FrameHistoryEntry* frame_history_get(uint64_t f)
{
    if (s_frame_history == nullptr || f >= s_history_count || f < frame_history_oldest()) return nullptr;
    return &s_frame_history[f % DBG_HISTORY];
}

void frame_recorder_reset_for_tests(void)
{
    if (s_frame_history != nullptr) std::memset(s_frame_history, 0, sizeof(FrameHistoryEntry) * DBG_HISTORY);
    s_history_count = 0;
    s_frame_count = 0;
    for (DisplayRingSlot& s : s_disp_ring) {
        s.valid = 0;
        s.frame = 0;
    }
    fp_reset();
    s_fp_head = 0;
    s_fp_total = 0;
    s_fp_reset_on_load = 0;
    s_rec_frame = -1;
    s_rec_count = s_rec_overflow = 0;
    s_rwatch_lo = s_rwatch_hi = 0;
    std::memset(s_watchpoints, 0, sizeof s_watchpoints);
    s_dirty_break_active = 0;
    s_dirty_break_hits = 0;
    s_pad = DBG_PAD_OVERRIDES_INIT;
    s_route = DbgInputRoute{};
    s_turbo_enabled = 0;
    s_capture_frozen = 0;
    s_capture_mark_count = s_capture_mark_frame = 0;
    s_capture_wide_path[0] = '\0';
    s_capture_wide_ok = 0;
    s_fmv_quiet = 0;
    std::memset(s_snapshot_addrs, 0, sizeof s_snapshot_addrs);
    std::memset(s_snapshot_active, 0, sizeof s_snapshot_active);
    dbg_dispatch_hook_refresh();
}
