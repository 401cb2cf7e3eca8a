// disc_tray_cycle.cpp - the disc tray: the one place discs are changed or
// taken out and put back, and the log of every attempt. Built on the drive
// and the state modules alone, so a host without the game menu (the test
// harness) has the same tray.
//
// Design notes
//  (1) psx_disc_tray_cycle appends exactly one log record per call, whatever
//      its result; record i lives at ring slot i % 32 and the total keeps
//      counting past the ring.
//  (2) A change to another disc discards the rewind history (its snapshots
//      hold the old disc's drive state) and tells the save-state menu its
//      slots changed; asking for the disc already in keeps the history.
//  (3) A mod's disc request is tried once per episode: the episode restarts
//      only when the disc asked for changes, so a failing disc is not retried
//      on every frame.
// Sections: tray state, tray.
#include "menu/disc_tray.h"

#include "disc/cdrom.h"
#include "psx_cycles.h"
#include "psx_host_frame.h"
#include "psx_netplay.h"
#include "psx_savestate.h"

//---- tray state ---------------------------------------------------------------------------------------------
struct DiscTrayState {
    PsxDiscTrayHook hook;
    void*    hook_ctx;
    int32_t  auto_disc;       // the disc a mod last asked for, see (3)
    bool     auto_tried;
    uint64_t log_total;
    PsxDiscTrayRecord log[DISC_TRAY_LOG_RING];
};
static DiscTrayState s_tray;

//---- tray -------------------------------------------------------------------------------------------------
void psx_disc_tray_reset_session(void)
{
    s_tray.auto_disc = 0;
    s_tray.auto_tried = false;
}

void psx_disc_tray_set_host_hook(PsxDiscTrayHook hook, void* ctx)
{
    s_tray.hook = hook;
    s_tray.hook_ctx = hook != nullptr ? ctx : nullptr;
}

int32_t psx_disc_tray_disc_count(void)
{
    int32_t n = cdrom_disc_roster_count();
    return n >= 2 ? n : 0;
}

int32_t psx_disc_tray_mounted_disc(void) { return cdrom_disc_roster_count() >= 2 ? cdrom_disc_selected() : 0; }

const char* psx_disc_tray_disc_path(int32_t disc)
{
    return cdrom_disc_roster_count() >= 2 ? cdrom_disc_roster_path(disc) : nullptr;
}

static void tray_log(int32_t origin, int32_t requested, int32_t before, int32_t after, int32_t result,
                     int32_t discarded)
{
    PsxDiscTrayRecord& r = s_tray.log[s_tray.log_total % DISC_TRAY_LOG_RING];
    r = PsxDiscTrayRecord{s_tray.log_total, psx_get_cycle_count(), origin, requested, before, after, result,
                          discarded};
    s_tray.log_total++;
}

int32_t psx_disc_tray_cycle(int32_t r, int32_t origin)
{
    const int32_t n = cdrom_disc_roster_count();
    const bool netplay = psx_netplay_active() != 0;
    int32_t before = 0, after = 0, result = DISC_TRAY_OK, discarded = 0;
    if (n < 2) {
        if (r != 0) result = DISC_TRAY_NO_ROSTER;
        else if (netplay) result = DISC_TRAY_NETPLAY;
        else debug_force_cd_reinsert();
    } else {
        before = after = cdrom_disc_selected();
        if (r < 0 || r > n) {
            result = DISC_TRAY_OUT_OF_RANGE;
        } else if (netplay) {
            result = DISC_TRAY_NETPLAY;
        } else if (r == 0) {
            debug_force_cd_reinsert();
        } else {
            int opened = cdrom_disc_select(r);
            after = cdrom_disc_selected();
            if (!opened) {
                discarded = psx_rewind_discard_history();
                result = DISC_TRAY_OPEN_FAILED;
            } else if (r == before) {
                psx_savestate_menu_note_slots_changed();
            } else {
                discarded = psx_rewind_discard_history();
                psx_savestate_menu_note_slots_changed();
                if (s_tray.hook != nullptr) s_tray.hook(s_tray.hook_ctx, r, cdrom_disc_roster_path(r), before);
            }
        }
    }
    tray_log(origin, r, before, after, result, discarded);
    return result;
}

int32_t psx_disc_tray_auto_poll(int32_t r, int32_t ready)
{
    if (r != s_tray.auto_disc) {
        s_tray.auto_disc = r;
        s_tray.auto_tried = false;
    }
    if (r <= 0 || ready == 0 || s_tray.auto_tried) return -1;
    if (cdrom_disc_roster_count() > 1 && cdrom_disc_selected() == r) return -1;
    s_tray.auto_tried = true;
    return psx_disc_tray_cycle(r, DISC_ORIGIN_AUTO);
}

const char* psx_disc_tray_result_name(int32_t code)
{
    static const char* const k[] = {"ok", "no_roster", "out_of_range", "netplay", "open_failed"};
    return code >= 0 && code < 5 ? k[code] : "unknown";
}

const char* psx_disc_tray_origin_name(int32_t code)
{
    static const char* const k[] = {"unknown", "menu", "hotkey_reinsert", "debug_select", "debug_reinsert",
                                    "debug_menu", "auto"};
    return code >= 0 && code < 7 ? k[code] : "unknown";
}

uint64_t psx_disc_tray_log(const PsxDiscTrayRecord** ring)
{
    if (ring != nullptr) *ring = s_tray.log;
    return s_tray.log_total;
}

uint64_t psx_disc_tray_log_view(PsxDiscTrayEventView out[32], uint32_t* copied)
{
    const uint64_t total = s_tray.log_total;
    const uint64_t n = total < DISC_TRAY_LOG_RING ? total : DISC_TRAY_LOG_RING;
    for (uint64_t k = 0; k < n; k++) {
        const PsxDiscTrayRecord& r = s_tray.log[(total - n + k) % DISC_TRAY_LOG_RING];
        out[k] = {r.sequence, r.guest_cycle, r.origin, r.requested, r.before, r.after, r.result, r.rewind_discarded};
    }
    *copied = static_cast<uint32_t>(n);
    return total;
}

void psx_disc_tray_log_reset(void) { s_tray = DiscTrayState{}; }
