// savestate_requests.cpp - save and load requests and the safe-point poll:
// the queue and its refusals, the choice of a resume PC, writing a slot's
// files, loading a slot (or a snapshot handed over in memory) behind a raw
// backup of the running machine, and the status the debug server reads.
//
// Requests come from the host frame, the menus, the debug server and
// start-up; the interrupt check point calls the poll. All on the emulation
// thread; times are host milliseconds.
//
// Design notes
//  (1) Nothing is done at request time: one save and one load can be
//      queued (a newer request of a kind replaces the older slot), and the
//      poll does the work between guest instructions.
//  (2) A save is taken only at a PC compiled code can resume from: the
//      first usable candidate (the captured resume context, the hint, the
//      context's pc, the compiled resume PC, the last check PC, the sticky
//      block PC, $ra), where a snapshot is safe, and either a hint was given
//      or the candidate is the context's own pc. Otherwise the save waits,
//      for 2,000 ms at most, and a queued load waits with it.
//  (3) A load never leaves a half-replaced machine. A raw backup of the
//      running machine is taken first, and without one the load is refused
//      before anything changes. A load that fails after it began applying
//      sections (a device refusing its payload) or that brings an unusable
//      resume PC puts the backup back; one refused earlier (a missing file,
//      a rejected header, a damaged section) has changed nothing.
//  (4) A slot's thumbnail and residency block belong to its snapshot. The
//      old ones are removed once the new snapshot is written whole and
//      before it is moved into place, so a crash between leaves the old
//      state without them or the new state without them, never the new
//      state beside the old picture; after the move they are written anew,
//      and one that cannot be written is simply missing. The snapshot and
//      thumbnail are written together (savestate_slot_write.cpp), in this
//      order.
//  (6) Every failure names its reason, in the log line and (through the
//      refused notice, after the failed notice) to the player: the section,
//      tag and rule a refused snapshot broke, or what a write could not do
//      where and the system's error (a folder that could not be made is
//      named, not the file that then could not be created in it). The log
//      gives paths in full; the notice names a folder by its own name, so
//      the sentence stays short enough for the on-screen toast.
//  (5) A successful load leaves through the scheduler's restart point
//      (psx_scheduler_resume_at): no frame below it owns a destructor, and
//      every buffer of the poll is freed before it.
// Sections: state, hooks, status, requests, save, load, poll.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "disc/cdrom.h"
#include "platform/plat_fs.h"
#include "platform/plat_time.h"
#include "psx_cpu.h"
#include "psx_cycles.h"
#include "psx_diag.h"
#include "psx_frontend.h"
#include "psx_hd_textures.h"
#include "psx_interp.h"
#include "psx_interrupts.h"
#include "psx_mods.h"
#include "psx_netplay.h"
#include "psx_savestate.h"
#include "psx_scheduler.h"
#include "psx_threads.h"
#include "state/boot_state_format.h"
#include "state/savestate_internal.h"
#include "state/state_file.h"

//---- state ------------------------------------------------------------------------------------------
static constexpr int    KIND_SAVE = 0, KIND_LOAD = 1;
static constexpr double SAVE_DEFER_LIMIT_MS = 2000.0;
static constexpr uint64_t HDRES_MAX_BYTES = 0x4000000;   // 64 MiB

struct SavestateRequests {
    int32_t  save_pending;       // slot of the queued save, -1 none
    int32_t  load_pending;       // slot of the queued load, -1 none
    int32_t  save_defer_slot;    // slot whose save waits for a safe resume PC, -1 none
    double   save_defer_t0_ms;   // first deferral of that slot
    uint8_t* load_blob;          // owned; loaded instead of a slot file when set
    size_t   load_blob_len;
    uint32_t last_save_pc;       // 0 after a failed save
    uint32_t save_failed, load_failed, load_completed;
    uint32_t status_generation;  // + 1 at the end of every finished request
    uint32_t status_pending;
    uint32_t status_polls;       // polls since the last request
    int32_t  status_last_slot;
    uint32_t status_last_load;
    uint32_t status_last_ok;
    char     status_wait[16];    // "boundary", "resume_pc" or "mod_callback"
};
static constexpr SavestateRequests k_req_start = {-1, -1, -1, 0.0, nullptr, 0, 0, 0, 0, 0, 0, 0, 0, -1, 0, 0, ""};
static SavestateRequests s_req = k_req_start;

uint32_t g_psx_savestate_pending;
uint32_t g_psx_state_poll_due;

//---- hooks ------------------------------------------------------------------------------------------
static double host_now_ms(void)
{
    static uint64_t s_freq;   // counts per second, read once
    if (s_freq == 0) s_freq = plat_perf_frequency();
    return static_cast<double>(plat_perf_counter()) * 1000.0 / static_cast<double>(s_freq);
}

static void machine_resume_at(uint32_t pc) { psx_scheduler_resume_at(pc); }

static const SavestatePollHooks k_machine_hooks = {
    host_now_ms,
    psx_irq_resume_context_snapshot_site,
    psx_irq_resume_context_snapshot_pc,
    psx_irq_resume_context_snapshot_safe_at,
    psx_compiled_irq_resume_pc,
    psx_last_irq_check_pc,
    psx_netplay_rb_sticky_bb_pc,
    psx_netplay_active,
    psx_netplay_is_host,
    boot_state_save_buffer_raw,
    machine_resume_at,
};
static SavestatePollHooks s_hooks = k_machine_hooks;

void savestate_set_poll_hooks(const SavestatePollHooks* hooks) { s_hooks = hooks != nullptr ? *hooks : k_machine_hooks; }

void savestate_requests_reset(void)
{
    std::free(s_req.load_blob);
    s_req = k_req_start;
    g_psx_savestate_pending = 0;
    psx_irq_gen_gates_refresh();
    s_hooks = k_machine_hooks;
}

void savestate_reset(void)
{
    savestate_slot_write_wait();
    savestate_scope_reset();
    savestate_requests_reset();
    savestate_menu_reset();
}
const SavestatePollHooks* savestate_machine_poll_hooks(void) { return &k_machine_hooks; }
const SavestatePollHooks* savestate_poll_hooks(void) { return &s_hooks; }

//---- status -----------------------------------------------------------------------------------------
static void set_wait(const char* what) { std::snprintf(s_req.status_wait, sizeof s_req.status_wait, "%s", what); }

// The check point polls at once while either queue holds a request.
static void update_pending(void)
{
    g_psx_savestate_pending = (s_req.save_pending >= 0 || s_req.load_pending >= 0) ? 1 : 0;
    psx_irq_gen_gates_refresh();
}

static void finish(uint32_t ok)
{
    s_req.status_pending = 0;
    s_req.status_last_ok = ok;
    s_req.status_generation++;
}

int savestate_pending(void) { return (s_req.save_pending >= 0 || s_req.load_pending >= 0) ? 1 : 0; }

void savestate_get_status(PsxSavestateStatus* out)
{
    if (out == nullptr) return;
    out->generation = s_req.status_generation;
    out->pending = g_psx_savestate_pending;
    out->last_ok = s_req.status_last_ok;
    out->last_load = s_req.status_last_load;
    out->last_slot = s_req.status_last_slot;
}

int savestate_status_json(char* buf, size_t size)
{
    if (buf == nullptr || size == 0) return 0;
    const int n = std::snprintf(buf, size,
                                "\"generation\":%u,\"pending\":%u,\"last_ok\":%u,\"last_op\":\"%s\",\"last_slot\":%d,"
                                "\"polls\":%u,\"wait\":\"%s\"",
                                s_req.status_generation, s_req.status_pending, s_req.status_last_ok,
                                s_req.status_last_load ? "load" : "save", s_req.status_last_slot, s_req.status_polls,
                                s_req.status_pending ? s_req.status_wait : "");
    return n >= 0 && static_cast<size_t>(n) < size ? 1 : 0;
}

static int take(uint32_t* flag)
{
    const int v = static_cast<int>(*flag);
    *flag = 0;
    return v;
}
int      savestate_take_load_completed(void) { return take(&s_req.load_completed); }
int      savestate_take_load_failed(void) { return take(&s_req.load_failed); }
int      savestate_take_save_failed(void) { return take(&s_req.save_failed); }
uint32_t savestate_last_save_pc(void) { return s_req.last_save_pc; }

static void free_blob(void)
{
    std::free(s_req.load_blob);
    s_req.load_blob = nullptr;
    s_req.load_blob_len = 0;
}

void savestate_cancel_pending(void)
{
    const bool save = s_req.save_pending >= 0 || s_req.save_defer_slot >= 0;
    const bool load = s_req.load_pending >= 0 || s_req.load_blob != nullptr;
    if (save) s_req.save_failed = 1;
    if (load) s_req.load_failed = 1;
    s_req.save_pending = s_req.load_pending = s_req.save_defer_slot = -1;
    s_req.last_save_pc = 0;
    free_blob();
    update_pending();
    // A cancelled request has ended, as a failure, so a status reader waiting for it does not wait forever.
    if (save || load) finish(0);
}

//---- the front end ------------------------------------------------------------------------------------
// Host start-up installs the player's front end; without one (the harness,
// the tests) every notice is only logged, and the slot menu still learns of
// a new save.
static PsxSavestateFrontend s_frontend;

void savestate_set_frontend(const PsxSavestateFrontend* fe) { s_frontend = fe != nullptr ? *fe : PsxSavestateFrontend{}; }

static PsxInputFrontend s_input_frontend;

void psx_state_set_input_frontend(const PsxInputFrontend* fe) { s_input_frontend = fe != nullptr ? *fe : PsxInputFrontend{}; }
const PsxInputFrontend* psx_state_input_frontend(void) { return &s_input_frontend; }

static void frontend_notify(int kind, int slot, int ok)
{
    if (s_frontend.notify != nullptr) {
        s_frontend.notify(kind, slot, ok);
        return;
    }
    static const char* const k_text[2][2] = {{"Save failed slot %d", "Saved slot %d"},
                                              {"Load failed slot %d", "Loaded slot %d"}};
    char line[64];
    // Without a front end the line goes to a log beside "LOADED slot %d" and
    // the tools that asked for the slot: the slot is numbered as they number it.
    std::snprintf(line, sizeof line, k_text[kind != 0][ok != 0], slot);
    std::fprintf(stderr, "savestate: %s\n", line);
    if (kind == KIND_SAVE && ok) psx_savestate_menu_note_slots_changed();
}

// A refusal already logged in its own words: the front end alone is told.
static void refuse_notice(int kind, int slot, const char* message)
{
    if (s_frontend.refused != nullptr) s_frontend.refused(kind, slot, message);
}

// The reason of a failed request for the player, after the failed notice, see (6).
static void failure_notice(int kind, int slot, const char* why)
{
    if (why == nullptr || why[0] == '\0') return;
    char text[192];
    std::snprintf(text, sizeof text, "%s failed slot %d: %s", kind == KIND_SAVE ? "Save" : "Load", slot + 1, why);
    refuse_notice(kind, slot, text);
}

void savestate_frontend_loaded(void)
{
    if (s_frontend.loaded != nullptr) s_frontend.loaded();
}

//---- requests ---------------------------------------------------------------------------------------
static void refuse(int kind, int slot, const char* message)
{
    std::fprintf(stderr, "savestate: %s\n", message);
    refuse_notice(kind, slot, message);
}

// The refusals every request form shares: the content scope, the title's
// mode and the netplay profile. 1 when none applies.
static int scope_allows(int kind, int slot)
{
    if (!savestate_scope_valid()) {
        refuse(kind, slot, "Save states require a verified content plan");
        return 0;
    }
    if (savestate_title_blocked()) {
        refuse(kind, slot, "Save states are unavailable in this game mode");
        return 0;
    }
    if (!psx_mod_netplay_savestates_supported()) {
        refuse(kind, slot, "Save states are unavailable in this netplay mode");
        return 0;
    }
    return 1;
}

static void enqueue(int kind, int slot)
{
    if (kind == KIND_SAVE) {
        s_req.save_failed = 0;
        s_req.last_save_pc = 0;
        s_req.save_defer_slot = -1;
        s_req.save_defer_t0_ms = 0;
        s_req.save_pending = slot;
    } else {
        s_req.load_failed = 0;
        s_req.load_completed = 0;
        s_req.load_pending = slot;
    }
    set_wait("boundary");
    s_req.status_polls = 0;
    s_req.status_pending = 1;
    s_req.status_last_slot = slot;
    s_req.status_last_load = kind == KIND_LOAD;
    update_pending();
}

static int request(int kind, int slot, bool netplay_test)
{
    if (netplay_test && s_hooks.netplay_active() != 0) {
        std::fputs(s_hooks.netplay_is_host() != 0 ? "savestate: during netplay use host Shift+F / F (synced path)\n"
                                                  : "savestate: netplay guest cannot save/load (host-only)\n",
                   stderr);
        return 0;
    }
    if (!scope_allows(kind, slot)) return 0;
    if (!savestate_scope_configured()) {
        std::fputs("savestate: not configured\n", stderr);
        refuse_notice(kind, slot, "Save states are not available yet");
        return 0;
    }
    if (slot < 0 || slot >= SAVESTATE_SLOTS) return 0;
    if (kind == KIND_LOAD && !psx_hle_scheduler_enabled()) {
        std::fputs("savestate: load requires the HLE scheduler (default); PSX_HLE_SCHEDULER=0 run cannot load "
                   "states.\n",
                   stderr);
        refuse_notice(kind, slot, "Cannot load: this run uses the legacy thread scheduler");
        return 0;
    }
    enqueue(kind, slot);
    return 1;
}

int savestate_request_save(int slot) { return request(KIND_SAVE, slot, true); }
int savestate_request_load(int slot) { return request(KIND_LOAD, slot, true); }
int savestate_request_save_protocol(int slot) { return request(KIND_SAVE, slot, false); }

int savestate_request_load_protocol(int slot)
{
    free_blob();
    return request(KIND_LOAD, slot, false);
}

int savestate_request_load_blob_protocol(const uint8_t* bytes, size_t len)
{
    if (!scope_allows(KIND_LOAD, -1)) return 0;
    if (!savestate_scope_configured()) {
        std::fputs("savestate: load_blob \xE2\x80\x94 not configured\n", stderr);
        return 0;
    }
    if (bytes == nullptr || len == 0 || len > BOOT_STATE_MAX_BYTES) return 0;
    if (!psx_hle_scheduler_enabled()) {
        std::fputs("savestate: load_blob requires the HLE scheduler\n", stderr);
        return 0;
    }
    uint8_t* copy = static_cast<uint8_t*>(std::malloc(len));
    if (copy == nullptr) {
        std::fprintf(stderr, "savestate: load_blob malloc(%zu) failed\n", len);
        return 0;
    }
    std::memcpy(copy, bytes, len);
    free_blob();
    s_req.load_blob = copy;
    s_req.load_blob_len = len;
    enqueue(KIND_LOAD, 0);
    return 1;
}

//---- save -------------------------------------------------------------------------------------------
bool savestate_resume_pc_usable(uint32_t pc)
{
    return pc != 0 && pc != 0x80000000u && (pc & 3) == 0 && pc != 0xBFC00180u && pc != 0x80000080u &&
           psx_is_dispatchable(pc);
}

// The first usable of the candidates, handoff standing for the context's
// pc word (0 leaves it out).
static uint32_t pick_resume_pc(const CPUState* ctx, uint32_t hint, uint32_t handoff)
{
    uint32_t candidates[7];
    uint32_t n = 0;
    if (s_hooks.resume_site() != 0) candidates[n++] = s_hooks.resume_pc();
    for (uint32_t c : {hint, handoff, s_hooks.compiled_resume_pc(), s_hooks.last_check_pc(), s_hooks.sticky_pc(),
                       ctx->gpr[31]})
        candidates[n++] = c;
    for (uint32_t i = 0; i < n; i++)
        if (savestate_resume_pc_usable(candidates[i])) return candidates[i];
    return 0;
}

uint32_t savestate_pick_resume_pc(const CPUState* ctx, uint32_t hint) { return pick_resume_pc(ctx, hint, ctx->pc); }

// The guest no longer runs: the scheduler's loop has returned (or was never
// entered), or a fatal stop is ending the process.
static bool guest_stopped(void)
{
    return g_in_scheduler_run == 0 || g_psx_fatal_reason.load() != nullptr || psx_scheduler_stop_pc() != 0;
}

// While the guest runs, the context's pc word holds whatever the last
// transfer handed over (0 after most checks, the checked pc after others), so
// it is left out: what remains are the latches the checks themselves keep.
// Once it stopped, the pc is where it stopped: the pc the stop named (a
// fatal trap's, a stop rule's), the interpreter's own instruction when the
// guest ran interpreted last, else the choice a save makes, in which the pc
// word is the pc the stopped code was handed over at.
uint32_t savestate_settled_pc(const CPUState* ctx)
{
    if (ctx == nullptr) return 0;
    if (!guest_stopped()) return pick_resume_pc(ctx, 0, 0);
    if (psx_scheduler_stop_pc() != 0) return psx_scheduler_stop_pc();
    if (psx_interp_ran_last() && savestate_resume_pc_usable(g_interp_current_pc)) return g_interp_current_pc;
    return savestate_pick_resume_pc(ctx, 0);
}

static void write_residency(int slot)
{
    char path[SAVESTATE_PATH_BYTES];
    if (!savestate_slot_file(slot, "hdres", path, sizeof path)) return;
    uint8_t* block = nullptr;
    size_t len = 0;
    // The old file went before the new state moved in, see (4); no block, no file.
    if (gpu_hd_textures_residency_save(&block, &len) && block != nullptr && len != 0)
        state_file_write(path, block, len, nullptr);
    std::free(block);
}

// The last name of folder (trailing separators ignored) into out, for the brief text.
static void folder_name(const char* folder, char* out, size_t cap)
{
    const char* end = folder + std::strlen(folder);
    while (end > folder + 1 && end[-1] == '/') end--;
    const char* start = end;
    while (start > folder && start[-1] != '/') start--;
    std::snprintf(out, cap, "%.*s", static_cast<int>(end - start), start);
}

// Why a slot's write failed, see (6): in full for the log and brief for the
// player. unmade is the folder savestate_make_dir could not make ("" when
// the folder is there) with its error; it is the cause of a temporary that
// could not be created.
static void describe_save_failure(const StateFileResult* r, const char* path, const char* unmade, int unmade_errno,
                                  char* full, size_t full_cap, char* brief, size_t brief_cap)
{
    if (r->step != STATE_FILE_CREATE) {
        state_file_describe(r, full, full_cap);
        std::snprintf(brief, brief_cap, "%s", full);
        return;
    }
    char folder[SAVESTATE_PATH_BYTES];
    const bool made = unmade[0] == '\0';
    if (made) {
        const char* slash = std::strrchr(path, '/');
        if (slash == nullptr) std::snprintf(folder, sizeof folder, ".");
        else std::snprintf(folder, sizeof folder, "%.*s", static_cast<int>(slash - path), path);
    } else {
        std::snprintf(folder, sizeof folder, "%s", unmade);
    }
    const int e = made ? r->err_no : unmade_errno;
    PlatFileInfo info;
    const bool file_in_the_way = !made && plat_file_info(folder, &info) && info.kind != PLAT_FILE_NONE &&
                                 info.kind != PLAT_FILE_DIRECTORY;
    const char* reason = file_in_the_way ? "a file has that name"
                                         : (e != 0 ? std::strerror(e) : "no system error given");
    char name[64];   // a longer name is cut: the toast could not show it whole anyway
    folder_name(folder, name, sizeof name);
    if (made) {
        std::snprintf(full, full_cap, "no file can be created in the folder %s: %s", folder, reason);
        std::snprintf(brief, brief_cap, "cannot write in %s/: %s", name, reason);
    } else {
        std::snprintf(full, full_cap, "the folder %s could not be created: %s", folder, reason);
        std::snprintf(brief, brief_cap, "cannot create %s/: %s", name, reason);
    }
}

// Writes the slot's files at resume PC pc, see (2) and (4).
static void save_now(const CPUState* ctx, int slot, uint32_t pc, uint32_t hint)
{
    s_req.save_pending = -1;
    s_req.save_defer_slot = -1;
    update_pending();
    if (hint == 0) std::fprintf(stderr, "savestate: slot %d resume_pc was 0 \xE2\x80\x94 using fallback pc=0x%08X\n", slot, pc);
    char path[SAVESTATE_PATH_BYTES];
    char why[SAVESTATE_PATH_BYTES + 160] = "";
    char brief[160] = "";
    int ok = savestate_slot_file(slot, "pst", path, sizeof path);
    if (!ok) {
        std::snprintf(brief, sizeof brief, "no path for the slot");
        std::fprintf(stderr, "savestate: SAVE FAILED slot %d (no path)\n", slot);
    } else {
        uint32_t checksum = 0, entry_pc = 0;
        savestate_get_integrity(&checksum, &entry_pc);
        char unmade[SAVESTATE_PATH_BYTES];
        int unmade_errno = 0;
        savestate_make_dir(unmade, sizeof unmade, &unmade_errno);
        CPUState copy = *ctx;
        copy.pc = pc;
        StateFileResult r{STATE_FILE_OK, 0, 0};
        ok = savestate_write_slot_files(&copy, slot, path, checksum, entry_pc, &r);
        if (ok) {
            write_residency(slot);
            std::fprintf(stderr, "savestate: SAVED slot %d @ pc=0x%08X -> %s\n", slot, pc, path);
        } else {
            describe_save_failure(&r, path, unmade, unmade_errno, why, sizeof why, brief, sizeof brief);
            std::fprintf(stderr, "savestate: SAVE FAILED slot %d @ pc=0x%08X -> %s: %s\n", slot, pc, path, why);
        }
    }
    s_req.last_save_pc = ok ? pc : 0;
    s_req.save_failed = ok ? 0 : 1;
    finish(ok ? 1 : 0);
    frontend_notify(KIND_SAVE, slot, ok);
    if (!ok) failure_notice(KIND_SAVE, slot, brief);
}

// The queued save: 1 when it ended (saved or failed), 0 while it waits.
static int poll_save(const CPUState* ctx, uint32_t hint)
{
    const int slot = s_req.save_pending;
    const uint32_t site = s_hooks.resume_site();
    const uint32_t compiled = s_hooks.compiled_resume_pc(), last = s_hooks.last_check_pc(), sticky = s_hooks.sticky_pc();
    const uint32_t pc = savestate_pick_resume_pc(ctx, hint);
    const bool safe = pc != 0 && s_hooks.snapshot_safe_at(pc);
    if (safe && (hint != 0 || ((pc ^ ctx->pc) & 0x1FFFFFFF) == 0)) {
        save_now(ctx, slot, pc, hint);
        return 1;
    }

    char why[160];
    std::snprintf(why, sizeof why,
                  "no safe resume PC (hint=0x%08X cpu=0x%08X compiled=0x%08X last=0x%08X sticky=0x%08X ra=0x%08X "
                  "safe=%d site=%d)",
                  hint, ctx->pc, compiled, last, sticky, ctx->gpr[31], safe ? 1 : 0, static_cast<int>(site));
    const double now = s_hooks.now_ms();
    if (s_req.save_defer_slot != slot) {
        s_req.save_defer_slot = slot;
        s_req.save_defer_t0_ms = now;
        std::fprintf(stderr, "savestate: deferring slot %d \xE2\x80\x94 %s\n", slot, why);
    }
    if (now - s_req.save_defer_t0_ms < SAVE_DEFER_LIMIT_MS) return 0;
    s_req.save_pending = -1;
    s_req.save_defer_slot = -1;
    s_req.last_save_pc = 0;
    s_req.save_failed = 1;
    update_pending();
    finish(0);
    std::fprintf(stderr, "savestate: SAVE FAILED slot %d \xE2\x80\x94 %s\n", slot, why);
    frontend_notify(KIND_SAVE, slot, 0);
    return 1;
}

//---- load -------------------------------------------------------------------------------------------
// Puts the pre-load backup back after a load that touched the machine, see (3).
static void restore_backup(CPUState* ctx, const uint8_t* backup, size_t len)
{
    uint32_t checksum = 0, entry_pc = 0;
    savestate_get_integrity(&checksum, &entry_pc);
    if (!boot_state_load_buffer(backup, len, checksum, entry_pc, ctx))
        std::fputs("savestate: the machine could not be put back from its pre-load backup\n", stderr);
}

static void load_failed(int slot, const char* why)
{
    s_req.load_failed = 1;
    finish(0);
    frontend_notify(KIND_LOAD, slot, 0);
    failure_notice(KIND_LOAD, slot, why);
}

// The slot's residency block, when it has one, for the HD texture replacement.
static void restore_residency(int slot)
{
    char path[SAVESTATE_PATH_BYTES];
    uint8_t* block = nullptr;
    size_t len = 0;
    if (!savestate_slot_file(slot, "hdres", path, sizeof path) || !state_file_read(path, HDRES_MAX_BYTES, &block, &len))
        return;
    if (!gpu_hd_textures_residency_load(block, len))
        std::fprintf(stderr,
                     "savestate: slot %d HD texture residency not restored (different pack or VRAM); replacements "
                     "resume on new uploads\n",
                     slot);
    std::free(block);
}

static void poll_load(CPUState* ctx, double poll_t0)
{
    const int slot = s_req.load_pending;
    s_req.load_pending = -1;
    update_pending();
    const double t0 = s_hooks.now_ms();
    const bool blob = s_req.load_blob != nullptr;
    const char* tag = blob ? " [blob]" : "";
    uint32_t checksum = 0, entry_pc = 0;
    savestate_get_integrity(&checksum, &entry_pc);

    uint8_t* backup = nullptr;
    size_t backup_len = 0;
    if (!s_hooks.backup(ctx, checksum, entry_pc, &backup, &backup_len) || backup == nullptr) {
        std::fprintf(stderr, "savestate: LOAD FAILED slot %d \xE2\x80\x94 no backup of the running machine%s\n", slot, tag);
        std::free(backup);
        free_blob();
        load_failed(slot, "no backup of the running machine");
        return;
    }

    int ok;
    char why[288] = "";
    if (blob) {
        ok = boot_state_load_buffer(s_req.load_blob, s_req.load_blob_len, checksum, entry_pc, ctx);
        if (!ok) {
            std::snprintf(why, sizeof why, "%s", boot_state_last_load_reason());
            std::fprintf(stderr, "savestate: LOAD FAILED blob (%zu bytes, entry=%08X): %s\n", s_req.load_blob_len,
                         entry_pc, why);
        }
        free_blob();
    } else {
        char path[SAVESTATE_PATH_BYTES];
        if (!savestate_slot_file(slot, "pst", path, sizeof path)) {
            std::snprintf(why, sizeof why, "no path for the slot");
            std::fprintf(stderr, "savestate: LOAD FAILED slot %d (no path)\n", slot);
            ok = 0;
        } else {
            ok = boot_state_load(path, checksum, entry_pc, ctx);
            if (!ok) {
                std::snprintf(why, sizeof why, "%s", boot_state_last_load_reason());
                std::fprintf(stderr, "savestate: LOAD FAILED slot %d %s: %s\n", slot, path, why);
            }
        }
    }
    int touched = ok ? 1 : boot_state_last_load_touched();
    if (ok && !(savestate_resume_pc_usable(ctx->pc))) {
        std::snprintf(why, sizeof why, "resume pc=0x%08X cannot be dispatched", ctx->pc);
        std::fprintf(stderr, "savestate: LOAD FAILED slot %d \xE2\x80\x94 resume pc=0x%08X (null/undispatchable)%s\n", slot,
                     ctx->pc, tag);
        ok = 0;
    }
    if (!ok) {
        if (touched) restore_backup(ctx, backup, backup_len);
        std::free(backup);
        load_failed(slot, why);
        return;
    }

    std::free(backup);
    psx_cycles_resync_after_restore(ctx);
    interrupts_resync_after_restore();
    cdrom_accelerate_after_savestate();
    s_req.load_completed = 1;
    finish(1);
    const double t1 = s_hooks.now_ms();
    savestate_frontend_loaded();
    if (!blob) restore_residency(slot);
    const double t2 = s_hooks.now_ms();
    std::fprintf(stderr,
                 "savestate: LOADED slot %d -> resuming pc=0x%08X (boot=%.1f frontend=%.1f poll_total=%.1f ms)%s\n",
                 slot, ctx->pc, t1 - t0, t2 - t1, t2 - poll_t0, tag);
    frontend_notify(KIND_LOAD, slot, 1);
    s_hooks.resume_at(ctx->pc);   // see (5)
}

//---- poll -------------------------------------------------------------------------------------------
void savestate_poll(CPUState* ctx, uint32_t hint_pc)
{
    if ((s_req.save_pending < 0 && s_req.load_pending < 0) || ctx == nullptr) return;
    const double t0 = s_hooks.now_ms();
    s_req.status_polls++;
    if (psx_mod_function_entry_active()) {
        set_wait("mod_callback");
        return;
    }
    set_wait("resume_pc");
    if (s_req.save_pending >= 0 && !poll_save(ctx, hint_pc)) return;   // a queued load waits with the save
    if (s_req.load_pending >= 0) poll_load(ctx, t0);
}
