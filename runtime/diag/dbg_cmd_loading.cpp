// dbg_cmd_loading.cpp - the debug commands that observe and switch the
// loading accelerations and report CD-ROM timing: turbo loads and the turbo
// audio sink of the host frame, its load-transition ring, the drive's
// instant-read rate, read bursts, timing statistics and warm route, the
// drive's interrupt overwrite record and the CD-ROM DMA log.
//
// Design notes
//  (1) The handlers hold no state beyond the host's table of loading
//      services (psx_debug_load.h), which host start-up registers (the
//      test harness registers its turbo-loads switch and the transitions
//      its vblanks see); a switch or ring left out answers that this host
//      has none, never an empty ok.
//  (2) Switch keys act only for 0 and 1; any other value, and an absent key
//      (-1), only reads the state.
// Sections: host services, host loading state, drive, DMA log, rows.
#include <cstdio>
#include <cstring>

#include "devices/dma.h"
#include "diag/debug_server.h"
#include "disc/cdrom.h"
#include "disc/load_accel.h"
#include "psx_debug_load.h"
#include "psx_diag.h"
#include "psx_fntrace.h"

//---- host services, see (1) ----------------------------------------------------------------------
static const PsxDebugLoadServices* s_load;   // set by host start-up; emulation thread

// Keeps the pointer and copies nothing, so the table must stay alive and at the same address while
// commands can run. Null is allowed: every handler that uses the table tests for it first.
void debug_server_set_load_services(const PsxDebugLoadServices* services) { s_load = services; }

// uint64_t may be unsigned long on some platforms, while %llu needs exactly unsigned long long in
// a variadic call.
static unsigned long long ull(uint64_t v) { return static_cast<unsigned long long>(v); }
// The error text goes into the JSON without escaping, so pass only plain text with no quotes or
// backslashes. Returning void lets a handler answer and leave in one statement.
static void fail(int id, const char* error) { debug_server_send_fmt("{\"id\":%d,\"ok\":false,\"error\":\"%s\"}", id, error); }
static int clamp(int v, int lo, int hi) { return v < lo ? lo : v > hi ? hi : v; }

//---- host loading state --------------------------------------------------------------------------
static void cmd_turbo_loads(int id, const char* line)
{
    // Two cases lead here: no table was registered at all, or the table was registered with this
    // member left null.
    if (s_load == nullptr || s_load->turbo_loads == nullptr)
        return fail(id, "this host has no turbo loads (no host frame loop)");
    uint64_t frames = 0;
    // The key's value is handed over as it came, so -1 or 2 reaches the service too, and ignoring
    // such values is the service's part of the contract.
    const int32_t enabled = s_load->turbo_loads(json_get_int(line, "n", -1), &frames);   // see (2)
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"enabled\":%d,\"load_active\":%d,\"game_started\":%d,"
                          "\"turbo_frames\":%llu}\n",
                          id, enabled, cdrom_load_in_progress(), static_cast<int>(fntrace_is_game_started()), ull(frames));
}

static void cmd_turbo_audio_sink(int id, const char* line)
{
    if (s_load == nullptr || s_load->turbo_audio_sink == nullptr)
        return fail(id, "this host has no turbo audio sink");
    int32_t active = 0;
    uint64_t discarded = 0;
    // active and discarded are results filled in by the service; they start at 0 so that the reply
    // never prints indeterminate values.
    const int32_t enabled = s_load->turbo_audio_sink(json_get_int(line, "n", -1), &active, &discarded);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"enabled\":%d,\"active\":%d,\"discarded_spu_frames\":%llu}\n", id,
                          enabled, active, ull(discarded));
}

static void cmd_load_transitions(int id, const char* line)
{
    // The clamp has to come before the cast to unsigned: a count of -5 becomes 1 here, where a
    // direct cast would turn it into a huge number.
    const uint64_t count = static_cast<uint64_t>(clamp(json_get_int(line, "count", 128), 1, 512));
    if (s_load == nullptr || s_load->load_transition_total == nullptr || s_load->load_transition_get == nullptr)
        return fail(id, "this host keeps no load-transition ring (no host frame loop)");   // see (1)
    const uint64_t total = s_load->load_transition_total();
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"total\":%llu,\"edges\":[", id, ull(total));
    bool first = true;
    // Walks oldest to newest over the last count entries. With total 1000 and count 128 it visits
    // 872 to 999; with total 50 it starts at 0, since the subtraction would wrap below zero.
    for (uint64_t s = total > count ? total - count : 0; s < total; s++) {
        PsxLoadTransitionView r{};
        // An entry the ring cannot supply is skipped, not printed as zeros. That is why the comma
        // depends on a flag and not on the loop position.
        if (!s_load->load_transition_get(s, &r)) continue;
        debug_server_send_fmt("%s{\"seq\":%llu,\"frame\":%u,\"host_ms\":%u,\"read\":%u,\"load\":%u,\"turbo\":%u,"
                              "\"load_run\":%u}",
                              first ? "" : ",", ull(s), r.frame, r.host_ms, r.read, r.load, r.turbo, r.load_run);
        first = false;
    }
    debug_server_send_line("]}\n");
}

//---- drive ---------------------------------------------------------------------------------------
static void cmd_cdrom_instant_rate(int id, const char* line)
{
    // An absent key reads as 0, and 0 or a negative value leaves the rate alone. The reply asks
    // the drive for the rate again, so it reports the value in force and not the one requested.
    const int n = json_get_int(line, "n", 0);
    if (n > 0) cdrom_set_instant_rate(n);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"instant_max_per_frame\":%d}\n", id, cdrom_get_instant_rate());
}

static void cmd_cdrom_bursts(int id, const char* line)
{
    // The upper bound must stay equal to the length of the array below, because count is the
    // capacity given to the drive.
    const int count = clamp(json_get_int(line, "count", 32), 1, 128);
    PsxCdromBurst bursts[128];
    const int32_t n = cdrom_get_bursts(bursts, count);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"total\":%u,\"instant_max_per_frame\":%d,\"bursts\":[", id,
                          cdrom_get_burst_total(), cdrom_get_instant_rate());
    for (int32_t i = 0; i < n && i < count; i++) {
        const PsxCdromBurst& b = bursts[i];
        // The frame span counts both ends: a burst from frame 100 to 102 reports 3 frames, and one
        // that starts and ends in the same frame reports 1. The ms value is a plain difference, so
        // it can be 0.
        debug_server_send_fmt("%s{\"start_frame\":%u,\"end_frame\":%u,\"frames\":%u,\"ms\":%llu,\"sectors\":%u,"
                              "\"rate\":%u,\"divisor\":%u}",
                              i ? "," : "", b.first_frame, b.last_frame, b.last_frame - b.first_frame + 1,
                              ull(b.last_tick - b.first_tick), b.sectors, b.rate, b.divisor);
    }
    debug_server_send_line("]}\n");
}

static void cmd_cdrom_timing(int id, const char* line)
{
    // The reset comes before the statistics are read, so a reply to reset=1 shows the state after
    // the reset. Any value other than 1 only reads.
    if (json_get_int(line, "reset", 0) == 1) cdrom_timing_reset();
    char stats[2048] = "";
    cdrom_timing_stats_json(stats, sizeof stats);
    // The statistics text is spliced in as bare members; the braces around them come from this
    // format string.
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,%s}\n", id, stats);
}

static void cmd_warm_cd_route(int id, const char* line)
{
    const int enable = json_get_int(line, "enable", -1);
    // The switch is applied before the statistics are fetched, so the reply already describes the
    // new setting.
    if (enable == 0 || enable == 1) cdrom_warm_route_set_enabled(enable);
    char stats[512] = "";
    cdrom_warm_route_stats_json(stats, sizeof stats);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,%s}\n", id, stats);
}

static void cmd_cd_overwrite(int id, const char*)
{
    // These are references to the drive's live records, and reading them clears nothing: repeated
    // commands show the same first overwrite.
    const PsxCdOverwrite &f = g_cd_overwrite_first, &l = g_cd_overwrite_last;
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"overwrites\":%u,\"first\":{\"prev_int\":%u,\"new_int\":%u,\"frame\":%u},"
                          "\"last\":{\"prev_int\":%u,\"new_int\":%u,\"frame\":%u}}\n",
                          id, g_cd_overwrite_count, f.prev_int, f.new_int, f.frame, l.prev_int, l.new_int, l.frame);
}

//---- DMA log -------------------------------------------------------------------------------------
static void cmd_cd_read_log(int id, const char* line)
{
    // A negative lba_lo or lba_hi leaves that side of the range open. tail selects how far back to
    // look, and max_entries limits how many matches are printed.
    const int tail = json_get_int(line, "tail", 256), lba_lo = json_get_int(line, "lba_lo", -1),
              lba_hi = json_get_int(line, "lba_hi", -1), max_entries = json_get_int(line, "max_entries", 65536);
    const uint32_t total = static_cast<uint32_t>(cd_dma_log_get_total());
    // At most the newest 65,536 entries are considered, whatever tail asks for. The count in the
    // reply is the size of this window before the sector filter, so the list can be shorter.
    uint64_t count = total < 65536u ? total : 65536u;
    if (tail < 0) count = 0;
    else if (count > static_cast<uint64_t>(tail)) count = static_cast<uint64_t>(tail);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"total\":%u,\"count\":%d,\"entries\":[", id, total,
                          static_cast<int>(count));
    int listed = 0;
    // count never exceeds total, so the start cannot wrap. The walk runs from old to new, so when
    // max_entries stops it the oldest matches are kept and the newest are dropped. A max_entries
    // of 0 or less lists nothing.
    for (uint64_t s = total - count; s < total && listed < max_entries; s++) {
        // Set back to -1 on each pass, so an entry that the log does not fill in is recognised
        // below instead of repeating the previous one.
        int32_t lba = -1;
        uint32_t dest = 0, size = 0;
        cd_dma_log_get_entry(s, &lba, &dest, &size);
        if (lba < 0) continue;   // overwritten
        // Both bounds are inclusive: with lba_lo 100 and lba_hi 200, sectors 100 and 200 are
        // listed and 99 and 201 are not.
        if ((lba_lo >= 0 && lba < lba_lo) || (lba_hi >= 0 && lba > lba_hi)) continue;
        debug_server_send_fmt("%s{\"lba\":%d,\"dest\":\"0x%08X\",\"size\":%u}", listed ? "," : "", lba, dest, size);
        listed++;
    }
    debug_server_send_line("]}\n");
}

//---- rows ----------------------------------------------------------------------------------------
const DebugServerCommand g_dbg_rows_loading[] = {
    {"turbo_loads", cmd_turbo_loads},
    {"turbo_audio_sink", cmd_turbo_audio_sink},
    {"load_transitions", cmd_load_transitions},
    {"cdrom_instant_rate", cmd_cdrom_instant_rate},
    {"cdrom_bursts", cmd_cdrom_bursts},
    {"cdrom_timing", cmd_cdrom_timing},
    {"warm_cd_route", cmd_warm_cd_route},
    {"cd_overwrite", cmd_cd_overwrite},
    {"cd_read_log", cmd_cd_read_log},
    {nullptr, nullptr},
};
