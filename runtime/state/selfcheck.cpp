// selfcheck.cpp - the determinism self-check: at intervals it takes a raw
// snapshot at a safe point, records the next frames' pad input and state
// digests, then reloads the snapshot and re-simulates those frames with the
// recorded input several times, comparing the digests between passes, and
// prints one PASS or FAIL line per window. Armed by PSX_RB_SELFCHECK alone;
// meant for developers. It can also drive pad 1 with pseudo-random input.
//
// Design notes
//  (1) Phases: 0 off, 1 idle, 2 armed (waiting for a safe point to take the
//      snapshot), 3 recording, 4 waiting to reload, 5 re-simulating. Warm-up
//      passes (prime) come first; then pass 1 is compared with the
//      recording (restore drift), pass 2 with pass 1 (cold) and pass 3 with
//      pass 2 (warm: the verdict).
//  (2) A reload takes a raw backup of the running machine first; when the
//      snapshot fails after it began applying, the backup is put back and
//      the window aborts, so the game goes on from where it was.
//  (3) A reload leaves through the scheduler's restart point: no frame
//      below it owns a destructor, and the backup is freed before it.
//  (4) Every problem aborts only the current window, with its reason; the
//      next window starts one interval later.
// Sections: configuration, state, digests, mash, windows, snapshot, reload,
// frames, queries.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "devices/sio.h"
#include "devices/spu.h"
#include "gpu/gpu.h"
#include "gpu/gpu_color.h"
#include "psx_cpu.h"
#include "psx_cycles.h"
#include "psx_diag.h"
#include "psx_fntrace.h"
#include "psx_frontend.h"
#include "psx_interp.h"
#include "psx_interrupts.h"
#include "psx_memory.h"
#include "psx_overlay.h"
#include "psx_savestate.h"
#include "psx_scheduler.h"
#include "psx_threads.h"
#include "state/savestate_internal.h"
#include "state/selfcheck_internal.h"

// The host's 8-byte pad record, field for field (buttons active low, four
// stick bytes, pad type, connected).
struct PadRecord8 {
    uint16_t buttons;
    uint8_t  lx, ly, rx, ry, type, connected;
};
// Only the size is checked here. apply_pads hands this struct to the frontend through a
// reinterpret_cast, so the order of the fields has to be kept by hand.
static_assert(sizeof(PadRecord8) == 8, "the host's pad record is 8 bytes");

//---- configuration ----------------------------------------------------------------------------------
static constexpr uint32_t SPAN_MAX = 120, FIRST_WINDOW = 900, DEADLINE_FRAMES = 10, PADS = 8;

// Unsigned decimal; unset, empty or not a number keeps the default.
static uint32_t env_u32(const char* name, uint32_t dflt)
{
    const char* v = std::getenv(name);
    if (v == nullptr || *v == '\0') return dflt;
    char* end = nullptr;
    const unsigned long long n = std::strtoull(v, &end, 10);
    // strtoull accepts a minus sign and wraps the value, so "-5" would come back as a huge number;
    // the test on v[0] refuses it. Trailing text such as "60x" is refused through end.
    if (end == v || *end != '\0' || v[0] == '-') {
        std::fprintf(stderr, "vandrosel: selfcheck %s=\"%s\" is not an unsigned number; default %u kept\n", name, v, dflt);
        return dflt;
    }
    // Values beyond 32 bits saturate instead of being cut: 4294967296 becomes 4294967295, where a
    // plain cast would give 0.
    return n > 0xFFFFFFFFull ? 0xFFFFFFFFu : static_cast<uint32_t>(n);
}

static uint32_t clamp(uint32_t v, uint32_t lo, uint32_t hi) { return v < lo ? lo : v > hi ? hi : v; }

// Out-of-range numbers are pulled to the nearest limit without a message; only text that is no
// number is reported, by env_u32.
void selfcheck_read_config(SelfcheckConfig* out)
{
    out->interval = clamp(env_u32("PSX_RB_SELFCHECK_INTERVAL", 600), 120, 1000000);
    // The upper limit guards memory: recording and ref hold SPAN_MAX entries and are indexed by
    // frame up to span - 1. A setting of 500 ends as 120, and 2 ends as 4.
    out->span = clamp(env_u32("PSX_RB_SELFCHECK_SPAN", 32), 4, SPAN_MAX);
    out->fault = static_cast<int32_t>(env_u32("PSX_RB_SELFCHECK_FAULT", 0) != 0);
    out->prime = clamp(env_u32("PSX_RB_SELFCHECK_PRIME", 1), 0, 4);
    out->mash = static_cast<int32_t>(env_u32("PSX_RB_SELFCHECK_MASH", 0) != 0);
    out->rate = clamp(env_u32("PSX_RB_SELFCHECK_MASH_RATE", 75), 1, 100);
    const uint32_t seed = env_u32("PSX_RB_SELFCHECK_MASH_SEED", 12648430);
    // Zero is the one state that the shifts in mash_next cannot leave, so it is replaced before it
    // can become the seed.
    out->seed = seed != 0 ? seed : 1;
}

//---- state ------------------------------------------------------------------------------------------
struct SelfcheckPadRecord {
    uint16_t buttons;     // active low
    uint8_t  lx, ly, rx, ry;
    uint8_t  type;        // 0..3
    // 0 means nothing was noted for this slot in the frame, and apply_pads then leaves the slot
    // alone.
    uint8_t  valid;
};

// The position of a part is fixed in several places: this name list, the parts array in
// current_record, the bit in compare's mask, and the literal indexes in the log lines (0 cpu, 1
// clk, 3 ram, 5 av, 7 cd, 13 sioT). Appending at the end keeps them valid, inserting does not; the
// 32-bit mask leaves room for 32 parts.
static constexpr int PARTS = 14;
static const char* const k_part_names[PARTS] = {"cpu", "clk", "tim", "ram", "dirty", "av", "aux",
                                                "cd", "spad", "dma", "sioR", "sioP", "sioM", "sioT"};

struct SelfcheckFrameRecord {
    SelfcheckPadRecord pads[PADS];
    uint32_t part[PARTS];   // in k_part_names order
    uint32_t core;          // the combined core value (printed, not compared)
};

// What an earlier pass saw at one frame. Mismatches are counted from rec.part alone; registers,
// cycles, csv, pc and host_frame are kept so that a difference can be described in the log.
struct SelfcheckRef {
    SelfcheckFrameRecord rec;
    uint32_t gpr[32];
    uint64_t cycles;
    uint32_t csv;
    uint32_t pc;
    uint64_t host_frame;
};

// One zero-filled block that arm wipes with memset, so members have to stay plain data. Anything
// owned, such as blob, must be released before the wipe.
struct Selfcheck {
    int       phase;
    SelfcheckConfig cfg;
    // Borrowed from whoever armed the check; it has to stay valid as long as s_sc exists, because
    // finish_frame and psx_selfcheck_flush_load use it later.
    CPUState* ctx;
    uint32_t  bios, entry;
    // frame goes on counting during re-simulation and is not rewound by a reload. It may wrap, so
    // next_window and deadline are compared with it through signed differences.
    uint32_t  window, frame, next_window, deadline;
    uint8_t*  blob;           // owned
    size_t    blob_len;
    uint32_t  snap_frame, snap_csv;
    uint64_t  snap_host_frame;
    // Pads noted since the last finished frame; finish_frame moves them into the recording and
    // clears them.
    SelfcheckPadRecord staged[PADS];
    SelfcheckFrameRecord recording[SPAN_MAX];
    SelfcheckRef ref[SPAN_MAX];
    // The machine right after the load of pass 1, before a frame has run. Passes 2 and 3 are
    // compared with it in the log.
    SelfcheckRef post_load;
    // pass is 0 until the first counted reload, then 1 to 3. warm_left counts the warm-up passes
    // still to run while warming is set. reload_pending marks a reload that
    // psx_selfcheck_flush_load carries out, not the poll.
    int       pass, warm_left, warming, reload_pending;
    uint32_t  idx;
    // drift, cold and warm each count mismatching frames of one pass, and the matching _first
    // field keeps the index of the first one. They are cleared when pass 1 begins, not at the end
    // of a window.
    uint32_t  drift, drift_first;
    char      drift_parts[128];
    uint32_t  cold, cold_first, warm, warm_first;
    uint32_t  passed, failed, mash_edges;
    uint32_t  mash_x, mash_hold, mash_frame;
    uint16_t  mash_word;
    int       mash_drawn;
};
// Null means not armed. The entry points test for it, so they may be called at any time.
static Selfcheck* s_sc;   // allocated at arming (about 170 KiB of records)

// The check point polls at its entry while the window's snapshot or a reload
// waits for a safe point (g_psx_state_poll_due); set again after every
// change of phase the host frame or a poll makes.
static void update_poll_due(void)
{
    // A pending reload needs no poll, since psx_selfcheck_flush_load performs it; that is why
    // reload_pending switches the request off here.
    const bool due = s_sc != nullptr && (s_sc->phase == 2 || (s_sc->phase == 4 && !s_sc->reload_pending));
    // Only this module's bit is changed, because the word can carry other requests as well.
    if (due) g_psx_state_poll_due |= PSX_STATE_POLL_SELFCHECK;
    else g_psx_state_poll_due &= ~PSX_STATE_POLL_SELFCHECK;
    psx_irq_gen_gates_refresh();
}

//---- digests ----------------------------------------------------------------------------------------
static void current_record(const CPUState* ctx, SelfcheckFrameRecord* r)
{
    // Fills the digests and leaves r->pads alone; callers copy the pads in themselves.
    NetplayCoreDigests d;
    netplay_core_digest_parts(ctx, &d);
    uint32_t sio[5];
    netplay_sio_digest_parts(sio);
    // The order has to follow k_part_names. Of the five sio values the first four are used, and
    // the fifth stays out of the record.
    const uint32_t parts[PARTS] = {d.cpu, d.clk, d.tim, d.ram, d.dirty, netplay_av_digest(), netplay_aux_digest(),
                                   netplay_cdrom_digest(), netplay_spad_digest(), netplay_dma_digest(),
                                   sio[0], sio[1], sio[2], sio[3]};
    std::memcpy(r->part, parts, sizeof parts);
    r->core = d.core;
}

// Cycle count, csv and host frame are read live, so the call has to come while the machine still
// stands at the frame that rec describes.
static void fill_ref(SelfcheckRef* ref, const SelfcheckFrameRecord& rec, const CPUState* ctx)
{
    ref->rec = rec;
    std::memcpy(ref->gpr, ctx->gpr, sizeof ref->gpr);
    ref->cycles = psx_get_cycle_count();
    ref->csv = interrupts_get_cycles_since_vblank();
    ref->pc = ctx->pc;
    ref->host_frame = s_frame_count;
}

// The differing parts as a bit mask; their names, comma-separated, in names.
static uint32_t compare(const SelfcheckFrameRecord& a, const SelfcheckFrameRecord& b, char* names, size_t size)
{
    // Neither core nor the pads take part. If only parts 3 and 7 differ, the result is 0x88 and
    // names holds "ram,cd".
    uint32_t mask = 0;
    size_t n = 0;
    if (size > 0) names[0] = '\0';
    for (int i = 0; i < PARTS; i++) {
        if (a.part[i] == b.part[i]) continue;
        mask |= 1u << i;
        const int w = std::snprintf(names + n, size - n, "%s%s", n != 0 ? "," : "", k_part_names[i]);
        // n moves on only when the name fitted, so the offset stays inside the buffer and size - n
        // cannot wrap. All 14 names with their commas take 60 characters, well within the 128
        // bytes that callers pass.
        if (w > 0 && n + static_cast<size_t>(w) < size) n += static_cast<size_t>(w);
    }
    return mask;
}

static void gpr_diff(const char* label, const uint32_t* ref, const uint32_t* cur, const char* suffix)
{
    char text[512] = "";
    size_t n = 0;
    int listed = 0;
    for (int r = 0; r < 32; r++) {
        if (ref[r] == cur[r]) continue;
        // At most 12 registers are written out, and n= counts the listed ones: "n=12" followed by
        // "..." stands for more than 12 differences. Twelve entries of up to 22 characters fit in
        // text.
        if (listed == 12) {
            std::snprintf(text + n, sizeof text - n, " ...");
            break;
        }
        const int w = std::snprintf(text + n, sizeof text - n, "%sr%d=%08x/%08x", listed != 0 ? " " : "", r, ref[r], cur[r]);
        if (w > 0 && n + static_cast<size_t>(w) < sizeof text) n += static_cast<size_t>(w);
        listed++;
    }
    std::fprintf(stderr, "vandrosel: selfcheck %s gpr_diff n=%d %s%s\n", label, listed, listed != 0 ? text : "(none)",
                 suffix);
}

//---- mash -------------------------------------------------------------------------------------------
static constexpr uint16_t k_mash_buttons[12] = {0x0010, 0x0040, 0x0080, 0x0020, 0x1000, 0x2000,
                                                0x4000, 0x8000, 0x0400, 0x0800, 0x0100, 0x0200};

// A xorshift generator: the same seed gives the same sequence of numbers, so a run of presses can
// be repeated. How many numbers one draw uses depends on the branches in mash_draw, so adding a
// call there shifts everything after it.
static uint32_t mash_next(void)
{
    uint32_t x = s_sc->mash_x;
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    // Each of the three steps maps 0 to 0, so a zero state would repeat for good.
    if (x == 0) x = 0xA5A5A5A5u;
    s_sc->mash_x = x;
    return x;
}

static void mash_reset(void)
{
    s_sc->mash_x = s_sc->cfg.seed;
    // Buttons are active low, so all bits set means nothing is pressed.
    s_sc->mash_word = 0xFFFF;
    s_sc->mash_hold = 0;
    s_sc->mash_edges = 0;
    // Forces a draw at the next request. Comparing frame numbers alone would miss it after arming,
    // when mash_frame and frame are both 0.
    s_sc->mash_drawn = 0;
}

// Runs once per frame through psx_selfcheck_mash_override. It either keeps the current word for
// another frame or picks a new press or a pause, with cfg.rate as the percentage of picks that
// press something.
static void mash_draw(void)
{
    const uint16_t before = s_sc->mash_word;
    if (s_sc->mash_hold > 0) {
        s_sc->mash_hold--;
    } else if (mash_next() % 100 < s_sc->cfg.rate) {
        // k of 0, 1 or 2 gives one, two or three picks. The same button may be picked twice, so
        // the number of distinct buttons can be lower.
        const uint32_t k = mash_next() % 3;
        uint16_t pressed = k_mash_buttons[mash_next() % 12];
        if (k >= 1) pressed |= k_mash_buttons[mash_next() % 12];
        if (k == 2) pressed |= k_mash_buttons[mash_next() % 12];
        if (mash_next() % 100 < 8) pressed |= 0x0008;   // START
        // Inverted for the active-low word: 0x0010 and 0x0040 together give 0x0050, which is
        // stored as 0xFFAF.
        s_sc->mash_word = static_cast<uint16_t>(~pressed);
        // The hold counts the frames after this one, so 1 to 3 keeps a press for 2 to 4 frames.
        // The pause below uses 0 to 2 and lasts 1 to 3 frames.
        s_sc->mash_hold = mash_next() % 3 + 1;
    } else {
        s_sc->mash_word = 0xFFFF;
        s_sc->mash_hold = mash_next() % 3;
    }
    // Counts changes of the whole word, so going from one button straight to another is one edge,
    // and picking the same word again is none.
    if (s_sc->mash_word != before) s_sc->mash_edges++;
}

int psx_selfcheck_mash_override(uint16_t* word)
{
    // Random input stops at phase 4, because from there on the frames must get the recorded pads.
    // On a 0 return *word is untouched.
    if (s_sc == nullptr || !s_sc->cfg.mash || s_sc->phase < 1 || s_sc->phase > 3 || word == nullptr) return 0;
    // Several requests within one frame get the same word; without this check the sequence would
    // depend on how often the pad is read.
    if (!s_sc->mash_drawn || s_sc->mash_frame != s_sc->frame) {
        s_sc->mash_drawn = 1;
        s_sc->mash_frame = s_sc->frame;
        mash_draw();
    }
    *word = s_sc->mash_word;
    return 1;
}

//---- windows ----------------------------------------------------------------------------------------
static void end_window(void)
{
    // Finished and aborted windows both end here. It may run with no snapshot taken, since free
    // accepts null, and it leaves the pass and fail totals alone.
    std::free(s_sc->blob);
    s_sc->blob = nullptr;
    s_sc->blob_len = 0;
    overlay_loader_set_load_freeze(0);
    s_sc->reload_pending = 0;
    s_sc->warming = 0;
    s_sc->phase = 1;
    // The interval runs from the end of the window, not its start: a window that ends at frame
    // 1000 with interval 600 is followed at frame 1600 at the earliest.
    s_sc->next_window = s_sc->frame + s_sc->cfg.interval;
}

static void abort_window(const char* why)
{
    std::fprintf(stderr, "vandrosel: selfcheck win#%u aborted (%s)\n", s_sc->window, why);
    end_window();
}

// Only requests the reload. A successful reload does not return to its caller, so it is left to
// psx_selfcheck_flush_load instead of being done in the middle of finish_frame.
static void schedule_reload(void)
{
    s_sc->phase = 4;
    s_sc->reload_pending = 1;
    // The deadline frame itself still waits: a request made at frame 950 sets 960, and
    // finish_frame aborts at 961.
    s_sc->deadline = s_sc->frame + DEADLINE_FRAMES;
}

static void report(void)
{
    const uint32_t span = s_sc->cfg.span;
    char drift[200];
    if (s_sc->drift != 0)
        std::snprintf(drift, sizeof drift, "restore-drift %u/%u (first idx=%u parts=%s)", s_sc->drift, span,
                      s_sc->drift_first, s_sc->drift_parts);
    else
        std::snprintf(drift, sizeof drift, "restore-drift 0/%u", span);
    // The warm count alone decides between PASS and FAIL; cold and drift are printed for
    // information and do not change the totals of failed windows.
    if (s_sc->warm != 0) {
        s_sc->failed++;
        std::fprintf(stderr,
                     "vandrosel: selfcheck win#%u FAIL warm-resim(#2vs#3) mismatched=%u/%u first_idx=%u; "
                     "cold(#1vs#2) mismatched=%u/%u first_idx=%u; %s (pass=%u fail=%u)",
                     s_sc->window, s_sc->warm, span, s_sc->warm_first, s_sc->cold, span, s_sc->cold_first, drift,
                     s_sc->passed, s_sc->failed);
    } else {
        s_sc->passed++;
        std::fprintf(stderr,
                     "vandrosel: selfcheck win#%u PASS warm-resim(#2vs#3) %u/%u; cold(#1vs#2) mismatched=%u/%u; %s "
                     "(pass=%u fail=%u)",
                     s_sc->window, span, span, s_sc->cold, span, drift, s_sc->passed, s_sc->failed);
    }
    if (s_sc->cfg.mash) std::fprintf(stderr, " mash_edges=%u", s_sc->mash_edges);
    std::fputc('\n', stderr);
    // Comes last on both verdicts and lets phase 1 look for the next window.
    end_window();
}

//---- snapshot ---------------------------------------------------------------------------------------
static bool snap_pc_qualifies(uint32_t pc)
{
    // This test comes first and can refuse any address, including those in the two ranges accepted
    // below.
    if (!savestate_resume_pc_usable(pc)) return false;
    // The BIOS ROM range, accepted by its full address, because the RAM test below would reject
    // it.
    if (pc >= 0xBFC00000u && pc <= 0xBFCFFFFFu) return true;
    // Dropping the top three bits makes the cached and uncached views of RAM equal: 0x80010000
    // becomes 0x00010000. The page test then refuses the first 4 KiB, so 0x80000080 does not
    // qualify.
    const uint32_t phys = pc & 0x1FFFFFFFu;
    return (pc & 0x1FFFF000u) != 0 && phys < memory_get_ram_bytes();
}

static void take_snapshot(CPUState* ctx, uint32_t hint)
{
    const SavestatePollHooks* hooks = savestate_poll_hooks();
    // In order of preference: the first address that qualifies wins, and the poll's own hint is
    // tried before the others.
    const uint32_t candidates[5] = {hint, hooks->last_check_pc(), hooks->compiled_resume_pc(), ctx->gpr[31], ctx->pc};
    uint32_t pc = 0;
    for (uint32_t c : candidates)
        if (pc == 0 && snap_pc_qualifies(c)) pc = c;
    // Leaves phase 2 in place, so a later poll can try again until the deadline in finish_frame
    // aborts the window.
    if (pc == 0) return;
    // The chosen pc goes into a copy, so the running machine keeps its own pc and carries on
    // undisturbed.
    CPUState copy = *ctx;
    copy.pc = pc;
    std::free(s_sc->blob);
    s_sc->blob = nullptr;
    s_sc->blob_len = 0;
    if (!boot_state_save_buffer_raw(&copy, s_sc->bios, s_sc->entry, &s_sc->blob, &s_sc->blob_len)) {
        abort_window("snap save failed");
        return;
    }
    // The origin for the recording: finish_frame finds the slot of each later frame from its
    // distance to snap_frame.
    s_sc->snap_frame = s_sc->frame;
    s_sc->snap_csv = interrupts_get_cycles_since_vblank();
    s_sc->snap_host_frame = s_frame_count;
    // Set only once the blob exists, since recording without a snapshot could not be replayed.
    s_sc->phase = 3;
    std::fprintf(stderr, "vandrosel: selfcheck win#%u snap boundary=%u pc=0x%08x bytes=%zu span=%u csv=%u host_f=%llu%s\n",
                 s_sc->window, s_sc->frame, pc, s_sc->blob_len, s_sc->cfg.span, s_sc->snap_csv,
                 static_cast<unsigned long long>(s_sc->snap_host_frame), pc != hint ? " (picked)" : "");
}

//---- reload -----------------------------------------------------------------------------------------
static void log_post_load(CPUState* ctx, const SelfcheckFrameRecord& cur)
{
    // A mismatch at this point lies in the load itself, because no frame has been simulated yet.
    // It is logged and the pass goes on.
    const SelfcheckRef& p = s_sc->post_load;
    const uint64_t cyc = psx_get_cycle_count();
    const int ovl = overlay_loader_registered_count(), freeze = overlay_loader_load_frozen();
    if (s_sc->pass == 1) {
        fill_ref(&s_sc->post_load, cur, ctx);
        std::fprintf(stderr,
                     "vandrosel: selfcheck win#%u replay#1 begin pc=0x%08x span=%u post_load core=%08x ram=%08x "
                     "cpu=%08x clk=%08x cyc=%llu host_f=%llu ovl=%d freeze=%d\n",
                     s_sc->window, ctx->pc, s_sc->cfg.span, cur.core, cur.part[3], cur.part[0], cur.part[1],
                     static_cast<unsigned long long>(cyc), static_cast<unsigned long long>(s_frame_count), ovl, freeze);
        return;
    }
    char names[128];
    const uint32_t diff = compare(p.rec, cur, names, sizeof names);
    std::fprintf(stderr,
                 "vandrosel: selfcheck win#%u replay#%d begin pc=0x%08x span=%u post_load %s parts=%s core=%08x/%08x "
                 "ram=%08x/%08x cpu=%08x/%08x clk=%08x/%08x cyc=%llu/%llu host_f=%llu/%llu ovl=%d freeze=%d\n",
                 s_sc->window, s_sc->pass, ctx->pc, s_sc->cfg.span, diff != 0 ? "MISMATCH" : "MATCH",
                 diff != 0 ? names : "-", p.rec.core, cur.core, p.rec.part[3], cur.part[3], p.rec.part[0], cur.part[0],
                 p.rec.part[1], cur.part[1], static_cast<unsigned long long>(p.cycles),
                 static_cast<unsigned long long>(cyc), static_cast<unsigned long long>(p.host_frame),
                 static_cast<unsigned long long>(s_frame_count), ovl, freeze);
    char label[48];
    if (diff != 0) {
        std::snprintf(label, sizeof label, "win#%u post_load", s_sc->window);
        gpr_diff(label, p.gpr, ctx->gpr, "");
    } else if (std::memcmp(p.gpr, ctx->gpr, sizeof p.gpr) != 0) {
        // The digests agreed but the raw registers do not, so the difference gets a label of its
        // own.
        std::snprintf(label, sizeof label, "win#%u post_load_gpr", s_sc->window);
        gpr_diff(label, p.gpr, ctx->gpr, "");
    }
    if (ctx->pc != p.pc)
        std::fprintf(stderr, "vandrosel: selfcheck win#%u post_load PC 0x%08x vs 0x%08x\n", s_sc->window, ctx->pc, p.pc);
}

// Loads the window's snapshot behind a backup, see (2), and resumes the guest, see (3).
static void reload(CPUState* ctx, const char* via)
{
    if (s_sc->blob == nullptr) {
        abort_window("no snap blob");
        return;
    }
    if (ctx == nullptr) {
        abort_window("load with null cpu");
        return;
    }
    s_sc->reload_pending = 0;
    // The counted pass number is printed one ahead, because pass is incremented only after the
    // load succeeds; 0 stands for a warm-up pass.
    std::fprintf(stderr,
                 "vandrosel: selfcheck win#%u load ambient pre pass=%d via=%s dirty_resume=%08x irq_resume=%08x "
                 "irq_chk_pc=%08x irq_chk_cyc=%llu tot_chk=%llu fast_m=%u code_gen=%u stores=%llu irqctx=%llu "
                 "ls_sup=%d ls_mode=%d idle_skip=%d ovl=%d txt_div=%u kb_clean=%llu kb_mism=%llu\n",
                 s_sc->window, s_sc->warming ? 0 : s_sc->pass + 1, via, g_dirty_safe_resume_pc,
                 psx_compiled_irq_resume_pc(), psx_last_irq_check_pc(), 0ull, 0ull, 0u, 0u, 0ull, 0ull, 0, 0,
                 psx_idle_skip_is_enabled() ? 1 : 0, overlay_loader_registered_count(), 0u, 0ull, 0ull);
    const SavestatePollHooks* hooks = savestate_poll_hooks();
    uint8_t* backup = nullptr;
    size_t backup_len = 0;
    // Taken before the snapshot is loaded, while the machine is still whole. Without a backup the
    // load is not attempted, so the game continues from here.
    if (!hooks->backup(ctx, s_sc->bios, s_sc->entry, &backup, &backup_len) || backup == nullptr) {
        std::free(backup);
        abort_window("no backup of the running machine");
        return;
    }
    if (!boot_state_load_buffer(s_sc->blob, s_sc->blob_len, s_sc->bios, s_sc->entry, ctx)) {
        // The backup goes back only if the failed load had already changed the machine; a load
        // refused beforehand leaves nothing to undo, and && then skips the second load.
        if (boot_state_last_load_touched() && !boot_state_load_buffer(backup, backup_len, s_sc->bios, s_sc->entry, ctx))
            std::fputs("vandrosel: selfcheck could not put the machine back from its pre-load backup\n", stderr);
        std::free(backup);
        abort_window("snap load failed");
        return;
    }
    std::free(backup);
    psx_cycles_resync_after_restore(ctx);
    interrupts_resync_after_restore();
    // snap_csv and snap_host_frame were kept beside the blob and are put back by hand, after the
    // resync calls. Each pass then starts with the same vblank distance and host frame number, and
    // the logged values can be compared between passes.
    interrupts_set_cycles_since_vblank(s_sc->snap_csv);
    s_frame_count = s_sc->snap_host_frame;
    overlay_loader_clear_lazy_miss();
    spu_cd_audio_reset();
    savestate_frontend_loaded();
    gpu_vblank_release_present_flush_guard();
    gpu_vblank_clear_deferred_present();
    s_sc->idx = 0;
    if (s_sc->warming) {
        s_sc->phase = 5;
        std::fprintf(stderr, "vandrosel: selfcheck win#%u ambient-prime begin pc=0x%08x span=%u via=%s\n", s_sc->window,
                     ctx->pc, s_sc->cfg.span, via);
    } else {
        // The counters are cleared for the first counted pass only; clearing them on each reload
        // would lose the drift and cold results before report prints them.
        if (s_sc->pass == 0) {
            s_sc->drift = s_sc->drift_first = s_sc->cold = s_sc->cold_first = s_sc->warm = s_sc->warm_first = 0;
            s_sc->drift_parts[0] = '\0';
            s_sc->post_load = SelfcheckRef{};
        }
        s_sc->pass++;
        s_sc->phase = 5;
        SelfcheckFrameRecord cur = {};
        // Taken after the resets above and before the guest runs again, which makes it comparable
        // from pass to pass.
        current_record(ctx, &cur);
        log_post_load(ctx, cur);
    }
    // Control leaves through this call, see (3), so work that must happen on a successful reload
    // belongs above it.
    hooks->resume_at(ctx->pc);
}

//---- frames -----------------------------------------------------------------------------------------
static void apply_pads(const SelfcheckFrameRecord& rec)
{
    for (uint32_t slot = 0; slot < PADS; slot++) {
        const SelfcheckPadRecord& p = rec.pads[slot];
        // A slot without a note during recording is skipped, not fed with neutral input.
        if (!p.valid) continue;
        // Types outside 0 to 3 are passed on as 0, so a 7 becomes 0.
        const uint8_t type = p.type > 3 ? 0 : p.type;
        const PsxInputFrontend* input = psx_state_input_frontend();
        if (input->pad_apply_to_sio != nullptr) {
            const PadRecord8 pad = {p.buttons, p.lx, p.ly, p.rx, p.ry, type, 1};
            // The frontend hook receives the full record, sticks and type included. Without the
            // hook only the buttons of slot 0 are replayed.
            input->pad_apply_to_sio(static_cast<int>(slot), reinterpret_cast<const PsxNetPad*>(&pad));
        } else if (slot == 0) {
            sio_set_pad_state_slot(0, p.buttons);
        }
    }
}

// Handles one finished frame of a re-simulation. At the end of the span it either schedules the
// next reload or, after pass 3, reports the verdict.
static void resim_frame(void)
{
    const uint32_t span = s_sc->cfg.span;
    if (s_sc->idx >= span) {   // nothing left to compare: close quietly
        end_window();
        return;
    }
    const uint32_t i = s_sc->idx;
    // The input goes in before the digests are taken, in warm-up and counted passes alike, so that
    // the passes are measured at the same point of the frame.
    apply_pads(s_sc->recording[i]);
    SelfcheckFrameRecord cur = {};
    std::memcpy(cur.pads, s_sc->recording[i].pads, sizeof cur.pads);
    current_record(s_sc->ctx, &cur);
    char names[128];
    if (s_sc->warming) {
        // Warm-up frames are run for their effect on the process; their digests are not compared
        // with anything.
        if (++s_sc->idx < span) return;
        // With prime 2, the first pass leaves 1 and reloads; the second leaves 0, clears warming,
        // and the reload after it starts pass 1.
        if (--s_sc->warm_left > 0) {
            std::fprintf(stderr, "vandrosel: selfcheck win#%u ambient-prime pass done (%d left)\n", s_sc->window,
                         s_sc->warm_left);
        } else {
            std::fprintf(stderr, "vandrosel: selfcheck win#%u ambient-prime done \xE2\x80\x94 starting counted resims\n",
                         s_sc->window);
            s_sc->warming = 0;
            // Makes the next reload clear the counters and become pass 1.
            s_sc->pass = 0;
        }
        schedule_reload();
        return;
    }
    // Holds the result of the previous counted pass: pass 1 fills it, pass 2 compares and then
    // overwrites it, pass 3 only reads it.
    SelfcheckRef& ref = s_sc->ref[i];
    if (s_sc->pass == 1) {
        fill_ref(&ref, cur, s_sc->ctx);
        // The increment sits behind &&, so each mismatching frame is counted while the body runs
        // for the first one alone. The cold test below works the same way.
        if (compare(s_sc->recording[i], cur, names, sizeof names) != 0 && s_sc->drift++ == 0) {
            s_sc->drift_first = i;
            std::snprintf(s_sc->drift_parts, sizeof s_sc->drift_parts, "%s", names);
        }
    } else if (s_sc->pass == 2) {
        if (compare(ref.rec, cur, names, sizeof names) != 0 && s_sc->cold++ == 0) {
            s_sc->cold_first = i;
            std::fprintf(stderr, "vandrosel: selfcheck win#%u COLD idx=%u parts=%s raw_pc=%08x/%08x\n", s_sc->window, i,
                         names, ref.pc, s_sc->ctx->pc);
            char label[48];
            std::snprintf(label, sizeof label, "win#%u cold idx=%u", s_sc->window, i);
            gpr_diff(label, ref.gpr, s_sc->ctx->gpr, "");
            interrupts_log_last_vblank_irqctx(label);
        }
        // Has to follow the comparison, since it replaces the values of pass 1 with those of pass
        // 2, the baseline for pass 3.
        fill_ref(&ref, cur, s_sc->ctx);
    } else {
        // Pass 3 logs each diverging frame, but dumps registers for the first one only.
        if (compare(ref.rec, cur, names, sizeof names) != 0) {
            const uint64_t cyc = psx_get_cycle_count();
            const uint32_t csv = interrupts_get_cycles_since_vblank();
            std::fprintf(stderr,
                         "vandrosel: selfcheck win#%u DIVERGE idx=%u parts=%s core=%08x/%08x ram=%08x/%08x cpu=%08x/%08x "
                         "clk=%08x/%08x av=%08x/%08x cd=%08x/%08x sioT=%08x/%08x cyc=%llu/%llu d_cyc=%lld csv=%u/%u "
                         "host_f=%llu raw_pc=%08x/%08x\n",
                         s_sc->window, i, names, ref.rec.core, cur.core, ref.rec.part[3], cur.part[3], ref.rec.part[0],
                         cur.part[0], ref.rec.part[1], cur.part[1], ref.rec.part[5], cur.part[5], ref.rec.part[7],
                         cur.part[7], ref.rec.part[13], cur.part[13], static_cast<unsigned long long>(ref.cycles),
                         static_cast<unsigned long long>(cyc), static_cast<long long>(cyc - ref.cycles), ref.csv, csv,
                         static_cast<unsigned long long>(s_frame_count), ref.pc, s_sc->ctx->pc);
            if (s_sc->warm++ == 0) {
                s_sc->warm_first = i;
                char label[48];
                std::snprintf(label, sizeof label, "win#%u idx=%u", s_sc->window, i);
                gpr_diff(label, ref.gpr, s_sc->ctx->gpr, "");
                interrupts_log_last_vblank_irqctx(label);
            }
        }
    }
    // idx has now moved past the frame just handled; what follows runs once, after the last frame
    // of the span.
    if (++s_sc->idx < span) return;
    if (s_sc->pass == 1) {
        if (s_sc->cfg.fault) {
            s_sc->ref[span / 2].rec.part[3] ^= 1;   // the ram digest
            std::fprintf(stderr, "vandrosel: selfcheck win#%u fault injected idx=%u\n", s_sc->window, span / 2);
        }
        schedule_reload();
    } else if (s_sc->pass == 2) {
        schedule_reload();
    } else {
        report();
    }
}

static void finish_frame(int hold);

// finish_frame returns from several places; wrapping it refreshes the poll request after whichever
// path it took.
void psx_selfcheck_finish_frame(int hold)
{
    finish_frame(hold);
    update_poll_due();
}

static void finish_frame(int hold)
{
    if (s_sc == nullptr || s_sc->phase == 0) return;
    // Netplay switches the check off altogether, not just this window: phase 0 lasts until the
    // check is armed again.
    if (psx_netplay_active() != 0) {
        std::fputs("vandrosel: selfcheck off (netplay active)\n", stderr);
        std::free(s_sc->blob);
        s_sc->blob = nullptr;
        overlay_loader_set_load_freeze(0);
        s_sc->phase = 0;
        return;
    }
    if (s_sc->phase == 5) psx_scheduler_top_level_resume_clear();
    // Counts re-simulated frames too, so deadlines and intervals measure frames the host finished,
    // while s_frame_count jumps back at each reload.
    s_sc->frame++;
    switch (s_sc->phase) {
    case 1:
        // The signed difference survives a wrap: frame 5 against next_window 0xFFFFFFF0 gives 21,
        // so the window is due. A hold, a game not yet started, a 24-bit display or a pending
        // savestate only postpones it, as the test is repeated each frame.
        if (static_cast<int32_t>(s_sc->frame - s_sc->next_window) >= 0 && !hold && fntrace_is_game_started() &&
            !gpu_display_is_depth24() && !savestate_pending()) {
            s_sc->window++;
            std::memset(s_sc->staged, 0, sizeof s_sc->staged);
            // Stays on through recording and all passes until end_window lifts it, so a path that
            // leaves the window has to go through there.
            overlay_loader_set_load_freeze(1);
            s_sc->phase = 2;
            s_sc->deadline = s_sc->frame + DEADLINE_FRAMES;
        }
        break;
    case 2:
        // Pads from frames before the snapshot are dropped. Those noted in the snapshot's own
        // frame remain and end up in recording[0].
        std::memset(s_sc->staged, 0, sizeof s_sc->staged);
        if (static_cast<int32_t>(s_sc->frame - s_sc->deadline) > 0) abort_window("no BB-edge save opportunity");
        break;
    case 3: {
        if (savestate_pending()) {
            abort_window("user savestate during record");
            break;
        }
        // With the snapshot at frame 900 and span 32, frame 901 gives k = 1 and fills
        // recording[0]; frame 932 gives k = 32, fills recording[31] and ends the recording.
        const uint32_t k = s_sc->frame - s_sc->snap_frame;
        if (k >= 1 && k <= s_sc->cfg.span) {
            SelfcheckFrameRecord& r = s_sc->recording[k - 1];
            std::memcpy(r.pads, s_sc->staged, sizeof r.pads);
            CPUState copy = *s_sc->ctx;
            current_record(&copy, &r);
        }
        std::memset(s_sc->staged, 0, sizeof s_sc->staged);
        if (k >= s_sc->cfg.span) {
            s_sc->pass = 0;
            s_sc->warm_left = static_cast<int>(s_sc->cfg.prime);
            // With prime 0 there is no warm-up, and the first reload is already pass 1.
            s_sc->warming = s_sc->cfg.prime != 0;
            schedule_reload();
        }
        break;
    }
    case 4:
        if (static_cast<int32_t>(s_sc->frame - s_sc->deadline) > 0) abort_window("no BB-edge load opportunity");
        break;
    case 5:
        if (savestate_pending()) {
            abort_window("user savestate during replay");
            break;
        }
        resim_frame();
        break;
    default: break;
    }
}

// Called at a safe point. It takes the snapshot in phase 2 and returns 0; resume_pc is the first
// choice for the snapshot's pc.
int psx_selfcheck_poll(CPUState* ctx, uint32_t resume_pc)
{
    if (s_sc == nullptr || ctx == nullptr) return 0;
    if (s_sc->phase == 2 && psx_netplay_active() == 0) take_snapshot(ctx, resume_pc);
    else if (s_sc->phase == 4 && !s_sc->reload_pending) reload(ctx, "poll");
    update_poll_due();
    return 0;
}

// Carries out the reload that schedule_reload asked for and does nothing in other phases. When the
// reload succeeds, control does not come back to the caller.
void psx_selfcheck_flush_load(void)
{
    if (s_sc != nullptr && s_sc->phase == 4 && s_sc->reload_pending) reload(s_sc->ctx, "present");
}

void psx_selfcheck_note_pad(int slot, uint16_t buttons, uint8_t lx, uint8_t ly, uint8_t rx, uint8_t ry, uint8_t type)
{
    // Phase 2 is included because the snapshot may fall in the middle of a frame whose pads were
    // noted already. Notes made during replay are ignored, so the recording stays as it was.
    if (s_sc == nullptr || (s_sc->phase != 2 && s_sc->phase != 3) || slot < 0 || slot >= static_cast<int>(PADS)) return;
    // A second note for the same slot within a frame replaces the first.
    s_sc->staged[slot] = SelfcheckPadRecord{buttons, lx, ly, rx, ry, type, 1};
}

//---- arming -----------------------------------------------------------------------------------------
static int arm(const SelfcheckConfig* cfg, CPUState* ctx, uint32_t bios, uint32_t entry, uint32_t first_window)
{
    // Arming again reuses the block, so the old blob is freed before memset wipes the pointer to
    // it. The totals, the frame counter and the window number start again from 0.
    if (s_sc == nullptr) s_sc = static_cast<Selfcheck*>(std::calloc(1, sizeof *s_sc));
    if (s_sc == nullptr) {
        std::fputs("vandrosel: selfcheck disabled \xE2\x80\x94 out of memory\n", stderr);
        return 0;
    }
    std::free(s_sc->blob);
    std::memset(s_sc, 0, sizeof *s_sc);
    s_sc->cfg = *cfg;
    s_sc->ctx = ctx;
    s_sc->bios = bios;
    s_sc->entry = entry;
    // Needs cfg in place, because it takes the seed from there.
    mash_reset();
    s_sc->phase = 1;
    s_sc->next_window = first_window;
    update_poll_due();
    return 1;
}

void psx_selfcheck_init(CPUState* ctx, uint32_t bios_checksum, uint32_t entry_pc)
{
    const char* on = std::getenv("PSX_RB_SELFCHECK");
    // Only the first character counts: unset, empty or anything that starts with 0 leaves the
    // check off.
    if (on == nullptr || on[0] == '\0' || on[0] == '0') return;
    // reload resumes the guest through the scheduler's restart point, so without that scheduler
    // there would be no way to continue after a load.
    if (!psx_hle_scheduler_enabled()) {
        std::fputs("vandrosel: selfcheck disabled \xE2\x80\x94 requires the HLE scheduler (rewind longjmp)\n", stderr);
        return;
    }
    SelfcheckConfig cfg;
    selfcheck_read_config(&cfg);
    if (!arm(&cfg, ctx, bios_checksum, entry_pc, FIRST_WINDOW)) return;
    if (psx_idle_skip_is_enabled()) std::fputs("vandrosel: selfcheck \xE2\x80\x94 idle_skip forced off\n", stderr);
    // Changed only after arming worked, so a failed attempt leaves the setting as it was. The
    // gates are refreshed after the change.
    g_idle_skip_enabled = 0;
    psx_irq_gen_gates_refresh();
    std::fprintf(stderr, "vandrosel: selfcheck enabled interval=%u span=%u fault=%d prime=%u mash=%d rate=%u seed=%u\n",
                 cfg.interval, cfg.span, cfg.fault, cfg.prime, cfg.mash, cfg.rate, cfg.seed);
}

void selfcheck_arm_for_test(const SelfcheckConfig* cfg, CPUState* ctx, uint32_t bios, uint32_t entry, uint32_t first)
{
    // Takes the configuration as given: no environment is read, no limits are applied and idle
    // skip is left alone, so the caller has to keep span within SPAN_MAX.
    arm(cfg, ctx, bios, entry, first);
}

void selfcheck_reset(void)
{
    if (s_sc != nullptr) {
        std::free(s_sc->blob);
        std::free(s_sc);
        s_sc = nullptr;
    }
    // Runs even with nothing armed; a null s_sc makes it withdraw the poll request.
    update_poll_due();
}

//---- queries ----------------------------------------------------------------------------------------
static int phase(void) { return s_sc != nullptr ? s_sc->phase : 0; }
bool psx_selfcheck_enabled(void) { return phase() != 0; }
// Already true while recording (phase 3), not just during the re-simulation.
int  psx_selfcheck_resim_active(void) { return phase() >= 3 ? 1 : 0; }
int  psx_selfcheck_input_locked(void) { return phase() >= 3 ? 1 : 0; }
// Starts one phase later than the input lock: recording still needs the live pads, replay does
// not.
int  psx_selfcheck_replay_input(void) { return phase() >= 4 ? 1 : 0; }
// Starts earliest, as soon as a window waits for its snapshot.
int  psx_selfcheck_defer_present(void) { return phase() >= 2 ? 1 : 0; }
int  selfcheck_phase(void) { return phase(); }
uint32_t selfcheck_window(void) { return s_sc != nullptr ? s_sc->window : 0; }
uint32_t selfcheck_frame(void) { return s_sc != nullptr ? s_sc->frame : 0; }
uint32_t selfcheck_windows_passed(void) { return s_sc != nullptr ? s_sc->passed : 0; }
uint32_t selfcheck_windows_failed(void) { return s_sc != nullptr ? s_sc->failed : 0; }
// The pointer stays owned by the check and becomes invalid when the window ends, a new snapshot is
// taken, or the check is reset or armed again. Between windows it is null with length 0.
uint8_t* selfcheck_blob(size_t* len)
{
    if (len != nullptr) *len = s_sc != nullptr ? s_sc->blob_len : 0;
    return s_sc != nullptr ? s_sc->blob : nullptr;
}
