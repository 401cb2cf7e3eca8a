// dbg_cmd_mods.cpp - the debug commands that reach into the mod runtime,
// the resident packs, text translation and the netplay front: a named mod
// command, the plug-in counters, the resident packs' status and event log,
// the translation report and one netplay status line.
//
// Design notes
//  (1) The data and the commands belong to the mod runtime and the netplay
//      front; these handlers frame their texts as replies.
//  (2) A report whose size is not known up front is asked for with growing
//      buffers (4 times larger each try) until it fits or the last size
//      fails; nothing larger than that last size is ever allocated.
// Sections: helpers, mod command and counters, resident packs,
// translation, netplay, rows.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "diag/debug_server.h"
#include "diag/diag_internal.h"
#include "mods/text_xlate.h"
#include "psx_diag.h"
#include "psx_mod_api.h"
#include "psx_mods.h"
#include "psx_netplay.h"

//---- helpers -------------------------------------------------------------------------------------
static unsigned long long ull(uint64_t v) { return static_cast<unsigned long long>(v); }
static void fail(int id, const char* error) { debug_server_send_fmt("{\"id\":%d,\"ok\":false,\"error\":\"%s\"}", id, error); }

// The mod command's reply for JSON: '"' and '\' get a backslash, a line feed
// becomes \n, other bytes below 0x20 are dropped; stops before 2,045 bytes.
static void escape_reply(char* dst, size_t cap, const char* src)
{
    static constexpr size_t LIMIT = 2045;
    size_t n = 0;
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(src); *p != 0; p++) {
        char piece[2];
        size_t len = 1;
        if (*p == '"' || *p == '\\') piece[0] = '\\', piece[1] = static_cast<char>(*p), len = 2;
        else if (*p == '\n') piece[0] = '\\', piece[1] = 'n', len = 2;
        else if (*p < 0x20) continue;
        else piece[0] = static_cast<char>(*p);
        if (n + len >= LIMIT || n + len + 1 > cap) break;
        std::memcpy(dst + n, piece, len);
        n += len;
    }
    dst[n] = '\0';
}

//---- mod command and counters --------------------------------------------------------------------
static void cmd_mod_cmd(int id, const char* line)
{
    char name[64], args[1024];
    if (json_get_str(line, "name", name, sizeof name) == nullptr || name[0] == '\0') return fail(id, "name required");
    if (json_get_str(line, "args", args, sizeof args) == nullptr) args[0] = '\0';
    char reply[1024];
    reply[0] = '\0';
    const int result = psx_mod_run_command(name, args, reply, static_cast<int32_t>(sizeof reply));
    if (result == -1) return fail(id, "unknown mod command");
    reply[sizeof reply - 1] = '\0';
    char esc[2048];
    escape_reply(esc, sizeof esc, reply);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"result\":%d,\"reply\":\"%s\"}\n", id, result, esc);
}

static void cmd_mod_counters(int id, const char*)
{
    static constexpr int CAP = 128;
    static const char* names[CAP];
    static uint64_t values[CAP], last_vblanks[CAP];
    uint64_t overflow = 0;
    const int n = psx_mod_counters_snapshot(names, values, last_vblanks, CAP, &overflow);
    const int shown = n < 0 ? 0 : n < CAP ? n : CAP;
    const size_t cap = static_cast<size_t>(shown) * 160 + 256;
    char* buf = static_cast<char*>(std::malloc(cap));
    if (buf == nullptr) return fail(id, "oom");
    DiagText t = diag_text(buf, cap, 24);   // the trailer always fits
    diag_put(&t, "{\"id\":%d,\"ok\":true,\"frame\":%llu,\"counters\":[", id, ull(s_frame_count));
    for (int i = 0; i < shown; i++) {
        char clean[96];
        size_t k = 0;
        for (const unsigned char* p = reinterpret_cast<const unsigned char*>(names[i] != nullptr ? names[i] : "");
             *p != 0 && k < 94; p++)
            if (*p != '"' && *p != '\\' && *p >= 0x20) clean[k++] = static_cast<char>(*p);
        clean[k] = '\0';
        if (!diag_put(&t, "%s{\"name\":\"%s\",\"count\":%llu,\"last_frame\":%llu}", i ? "," : "", clean,
                      ull(values[i]), ull(last_vblanks[i])))
            break;
    }
    t.reserve = 0;
    diag_put(&t, "],\"overflow\":%llu}", ull(overflow));
    debug_server_send_line(buf);
    std::free(buf);
}

//---- resident packs, see (2) ---------------------------------------------------------------------
static void cmd_resident_status(int id, const char*)
{
    size_t size = 4096;
    for (int attempt = 0; attempt < 6; attempt++, size *= 4) {
        char* report = static_cast<char*>(std::malloc(size));
        if (report == nullptr) break;
        if (psx_resident_status_json(report, static_cast<uint32_t>(size)) == 0) {
            std::free(report);
            continue;
        }
        const size_t len = std::strlen(report);
        char* buf = static_cast<char*>(std::malloc(len + 64));
        if (buf == nullptr) {
            std::free(report);
            return fail(id, "alloc failed");
        }
        std::snprintf(buf, len + 64, "{\"id\":%d,\"ok\":true,\"packs\":%s}", id, report);
        debug_server_send_line(buf);
        std::free(buf);
        std::free(report);
        return;
    }
    fail(id, "resident status too large");
}

static void cmd_resident_events(int id, const char* line)
{
    int frame_lo = json_get_int(line, "frame_lo", 0), frame_hi = json_get_int(line, "frame_hi", -1);
    const int count = json_get_int(line, "count", 4096);
    if (count <= 0) return fail(id, "count must be positive");
    if (frame_lo < 0) frame_lo = 0;
    if (frame_hi < 0) frame_hi = -1;
    size_t size = 64 * 1024;
    for (int attempt = 0; attempt < 5; attempt++, size *= 4) {
        char* report = static_cast<char*>(std::malloc(size));
        if (report == nullptr) break;
        // frame_hi -1 widens to the largest frame: no upper bound.
        if (psx_resident_events_json(report, static_cast<uint32_t>(size), static_cast<uint64_t>(frame_lo),
                                     static_cast<uint64_t>(static_cast<int64_t>(frame_hi)),
                                     static_cast<uint32_t>(count)) == 0) {
            std::free(report);
            continue;
        }
        const size_t len = std::strlen(report);
        const char* body = len > 0 && report[0] == '{' ? report + 1 : report;   // its brace becomes the head's
        char* buf = static_cast<char*>(std::malloc(len + 64));
        if (buf == nullptr) {
            std::free(report);
            return fail(id, "alloc failed");
        }
        std::snprintf(buf, len + 64, "{\"id\":%d,\"ok\":true,%s", id, body);
        debug_server_send_line(buf);
        std::free(buf);
        std::free(report);
        return;
    }
    fail(id, "resident events too large");
}

//---- translation ---------------------------------------------------------------------------------
static void cmd_xlate(int id, const char* line)
{
    static constexpr int32_t REPORT = 1 << 20;
    static char report[REPORT];
    char sub[32];
    if (json_get_str(line, "sub", sub, sizeof sub) == nullptr || sub[0] == '\0') std::snprintf(sub, sizeof sub, "stats");
    int32_t len = text_xlate_debug_json(sub, report, REPORT);
    if (len < 0) len = 0;
    if (len >= REPORT) len = REPORT - 1;
    report[len] = '\0';
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"xlate\":%s}", id, len > 0 ? report : "null");
}

//---- netplay -------------------------------------------------------------------------------------
static void cmd_netplay_status(int id, const char*)
{
    char arch[32] = "", stall[64] = "";
    int32_t max_players = 0, players = 0, lead = 0;
    uint32_t tick = 0;
    psx_netplay_diag_snapshot(arch, sizeof arch, &max_players, &players);
    psx_netplay_admit_wait_info(stall, sizeof stall, &tick, &lead);
    PsxNetplayInputDesync d{};
    const int32_t desync = psx_netplay_input_desync(&d);
    char arch_esc[80], stall_esc[140];
    json_escape_string(arch_esc, sizeof arch_esc, arch);
    json_escape_string(stall_esc, sizeof stall_esc, stall);
    char buf[768];
    std::snprintf(buf, sizeof buf,
                  "{\"id\":%d,\"ok\":true,\"active\":%d,\"host\":%d,\"rollback\":%d,\"architecture\":\"%s\","
                  "\"max_players\":%d,\"players\":%d,\"tick\":%u,\"resolved_through\":%u,\"stall\":\"%s\","
                  "\"remote_lead\":%d,\"desync\":%d,\"desync_tick\":%u,\"local_hash\":%u,\"remote_hash\":%u}",
                  id, psx_netplay_active(), psx_netplay_is_host(), psx_netplay_rollback_mode(), arch_esc, max_players,
                  players, tick, psx_netplay_resolved_through(), stall_esc, lead, desync, d.tick, d.local_word,
                  d.remote_word);
    debug_server_send_line(buf);
}

//---- rows ----------------------------------------------------------------------------------------
const DebugServerCommand g_dbg_rows_mods[] = {
    {"mod_cmd", cmd_mod_cmd},
    {"mod_counters", cmd_mod_counters},
    {"resident_status", cmd_resident_status},
    {"resident_events", cmd_resident_events},
    {"xlate", cmd_xlate},
    {"netplay_status", cmd_netplay_status},
    {nullptr, nullptr},
};
