// frame_recorder.h - the frame recorder's stores as the debug commands read
// and set them (frame_recorder.cpp): the frame history, the display ring,
// the fingerprints, the access record, watchpoints, the dirty break, the
// pad overrides and input route, turbo and the capture mark. The runtime's
// side (record_frame, the override queries) is in psx_diag.h. Emulation
// thread only.
#pragma once
#include <cstddef>
#include <cstdint>

#include "gpu/gpu.h"

inline constexpr uint32_t DBG_HISTORY = 36000, DBG_DISPLAY_SLOTS = 64, DBG_FP_RING = 32768;
inline constexpr uint32_t DBG_REC_ENTRIES = 400000, DBG_WATCHPOINTS = 8, DBG_SNAPSHOTS = 4;
inline constexpr uint32_t DBG_SNAPSHOT_BYTES = 128, DBG_ROUTE_STEPS = 4096;

struct FrameHistoryEntry {
    uint32_t frame;
    int32_t  verify_pass;        // -1: nothing verifies frames
    int32_t  diff_count;
    uint32_t gpr[32];
    uint32_t hi, lo;
    uint32_t sr, cause, epc;
    uint32_t i_stat, i_mask;
    uint16_t disp_x, disp_y, disp_w, disp_h;
    uint8_t  disp_disabled;
    uint16_t pad_buttons;
    uint16_t sio_stat, sio_ctrl;
    uint32_t dispatch_count;
    uint64_t total_dispatches;
    uint8_t  reserved0[32];
    char     last_func[32];
    uint32_t snapshot_addr[DBG_SNAPSHOTS];
    uint8_t  snapshot_bytes[DBG_SNAPSHOTS][DBG_SNAPSHOT_BYTES];
    uint8_t  reserved1[128];
};
static_assert(sizeof(FrameHistoryEntry) == 920, "the history entry's fixed size");

struct DisplayRingSlot {
    uint32_t frame;
    uint8_t  valid;
    GpuDisplayInfo info;
    uint16_t* pixels;            // one 1024 x 512 VRAM image
};

struct FingerprintEntry {
    uint32_t frame;
    uint64_t v[9];               // wr, pc, wc, ws, mmio, mc, sp, sc, qc
    uint64_t cycle;
};

struct FrameAccessEntry {
    uint8_t  kind;               // 0 ramw, 1 spw, 2 mmiow, 3 mmior, 4 ramr
    uint32_t addr, value, pc, ra;
    uint64_t cycle;
};

struct DbgWatchpoint {
    uint32_t address, last, active;
};

struct DbgPadOverrides {
    int32_t  p1, p1_frames;      // port 1 pad word (0 = pressed) or -1; reads left, 0 = no expiry
    int32_t  p2, p2_frames;
    int32_t  pad_type;           // -1 automatic, 0..2
    int32_t  connected[2];       // -1 automatic, 0, 1
    int32_t  axis_on;
    uint8_t  axes[4];            // lx, ly, rx, ry
    int32_t  trigger_on, lt, rt;
    int32_t  host_layer;
    uint16_t host_buttons;
    uint8_t  host_axes[4];
    uint8_t  host_lt, host_rt;
};
#define DBG_PAD_OVERRIDES_INIT \
    DbgPadOverrides{-1, 0, -1, 0, -1, {-1, -1}, 0, {0x80, 0x80, 0x80, 0x80}, 0, 0, 0, 0, 0xFFFF, {0x80, 0x80, 0x80, 0x80}, 0, 0}

struct DbgRouteStep {
    uint32_t frames;
    uint16_t buttons;
};
struct DbgInputRoute {
    DbgRouteStep steps[DBG_ROUTE_STEPS];
    uint32_t count, index, remaining;
    int32_t  active;
    uint64_t start_frame;
};

extern FrameHistoryEntry* s_frame_history;
extern uint64_t s_history_count;
extern uint32_t s_snapshot_addrs[DBG_SNAPSHOTS], s_snapshot_active[DBG_SNAPSHOTS];
extern DisplayRingSlot s_disp_ring[DBG_DISPLAY_SLOTS];
extern uint64_t s_fp[9];
extern FingerprintEntry* s_fp_ring;
extern uint32_t s_fp_head;
extern uint64_t s_fp_total;
extern int32_t s_fp_reset_on_load;
extern FrameAccessEntry* s_rec_buf;
extern int64_t s_rec_frame;
extern uint32_t s_rec_count, s_rec_overflow;
extern uint32_t s_rwatch_lo, s_rwatch_hi;
extern DbgWatchpoint s_watchpoints[DBG_WATCHPOINTS];
extern int32_t s_dirty_break_active;
extern uint32_t s_dirty_break_lo, s_dirty_break_hi;
extern uint64_t s_dirty_break_hits;
extern uint32_t s_dirty_break_target, s_dirty_break_ra, s_dirty_break_a[4], s_dirty_break_sp, s_dirty_break_frame;
extern DbgPadOverrides s_pad;
extern DbgInputRoute s_route;
extern int32_t s_turbo_enabled;
extern int32_t s_capture_frozen;
extern uint64_t s_capture_mark_count, s_capture_mark_frame;
extern char s_capture_wide_path[512];
extern int32_t s_capture_wide_ok;

// Start-up: the stores reserved (kept across a second start), the
// environment's overrides (PSX_DEBUG_INITIAL_PAD_TYPE, PSX_RECORD_FRAME,
// PSX_READ_WATCH).
void frame_recorder_rings(void);
void frame_recorder_env(void);
// The dispatch loop's switch follows the dirty break's arming.
void dbg_dispatch_hook_refresh(void);
// The capture mark's release: the rings it froze run again.
void debug_server_capture_release(void);
// The history entry of frame f while it is held, else null.
const FrameHistoryEntry* frame_history_get(uint64_t f);
uint64_t frame_history_oldest(void);
void frame_recorder_reset_for_tests(void);
