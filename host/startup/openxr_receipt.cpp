// openxr_receipt.cpp - the VR start-up receipt: one small JSON file an outside
// harness names in PSX_OPENXR_READY_FILE, written once the VR output runs or
// once the state load PSX_LOAD_SLOT asked for has failed.
//
// Design notes
//  (1) The path is taken once, at the first host frame, and only when
//      nothing exists there yet: an existing entry (a dangling link too) or
//      one the file system cannot tell about is refused with one line, and
//      the receipt stays off for the process. Off, a frame costs one test.
//  (2) One receipt per game and per VR session. A new game (the execution
//      generation the bring-up counts) or a new VR session starts the load
//      bookkeeping over; the recorded PSX_LOAD_SLOT outcome is taken only
//      when it belongs to this game.
//  (3) A load that was expected resolves when the save-state status shows a
//      finished load of that slot after the request; a refused or malformed
//      request is final at once. A failed load is reported without a VR
//      session; a ready receipt needs a running session that has submitted
//      frames since the floor taken when the game or the session began (no
//      session ever runs in this build).
//  (4) The receipt is written through the atomic file write; a failed write
//      is retried no sooner than a second later.
// Sections: state, recording, the tick.
#include <SDL3/SDL_timer.h>

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

#include "psx_host_startup.h"
#include "psx_passes.h"
#include "psx_savestate.h"
#include "startup/host_paths.h"

//---- state ----------------------------------------------------------------------------------------------
uint64_t g_openxr_ready_execution_generation;

struct LoadRequestRecord {
    uint64_t    seq;          // 0 = none yet
    uint64_t    execution;
    uint32_t    status_base;
    int32_t     slot;         // -1 none
    const char* error;        // null: staged
};
static LoadRequestRecord s_load_request = {0, 0, 0, -1, nullptr};

struct LoadState {
    uint64_t    execution = 0, request_seq = 0;
    uint32_t    status_floor = 0;
    uint32_t    expect = 0, request_seen = 0, resolved = 1, load_ok = 0;
    int32_t     slot = -1;
    const char* error = nullptr;
};

struct ReceiptState {
    bool        initialized = false;
    bool        requested = false;
    std::string path;
    uint64_t    retry_at_ms = 0;
    bool        published_for_session = false;
    uint64_t    submission_floor = 0;
    uint64_t    observed_session = 0, observed_execution = 0;
    LoadState   load;
};
static ReceiptState s_rx;

void openxr_ready_reset(void)
{
    s_rx = ReceiptState{};
    s_load_request = LoadRequestRecord{0, 0, 0, -1, nullptr};
    g_openxr_ready_execution_generation = 0;
}

//---- recording --------------------------------------------------------------------------------------------
void openxr_ready_record_load_request(int slot, const char* error)
{
    PsxSavestateStatus st{};
    savestate_get_status(&st);
    s_load_request.slot = slot;
    s_load_request.error = error;
    s_load_request.seq = s_load_request.seq + 1 == 0 ? 1 : s_load_request.seq + 1;
    s_load_request.execution = g_openxr_ready_execution_generation;
    s_load_request.status_base = st.generation;
}

//---- the tick ---------------------------------------------------------------------------------------------
// See (2): the load bookkeeping of a new game or session.
static void load_state_restart(uint64_t execution)
{
    LoadState& l = s_rx.load;
    l.execution = execution;
    l.request_seq = 0;
    l.status_floor = 0;
    l.request_seen = 0;
    l.load_ok = 0;
    l.error = nullptr;
    l.resolved = l.expect ? 0 : 1;
}

static void take_recorded_request(void)
{
    LoadState& l = s_rx.load;
    const LoadRequestRecord& r = s_load_request;
    if (!l.expect || r.execution != l.execution || r.seq == 0 || r.seq == l.request_seq) return;
    l.request_seq = r.seq;
    l.request_seen = 1;
    l.status_floor = r.status_base;
    l.slot = r.slot;
    l.error = r.error;
    l.load_ok = 0;
    l.resolved = r.error != nullptr ? 1 : 0;
}

// See (1).
static void receipt_first_call(void)
{
    s_rx.initialized = true;
    const char* p = std::getenv("PSX_OPENXR_READY_FILE");
    if (p == nullptr || p[0] == '\0') return;
    std::error_code ec;
    const std::filesystem::file_status st = std::filesystem::symlink_status(p, ec);
    const bool absent = st.type() == std::filesystem::file_type::not_found;
    if (!absent) {
        std::fprintf(stderr, "vandrosel: refusing %s OpenXR readiness path '%s'\n",
                     ec && st.type() == std::filesystem::file_type::none ? "unreadable" : "existing", p);
        return;
    }
    s_rx.requested = true;
    s_rx.path = p;
    LoadState& l = s_rx.load;
    const char* slot = std::getenv("PSX_LOAD_SLOT");
    l = LoadState{};
    if (slot == nullptr || slot[0] == '\0') {
        l.expect = 0;
        l.resolved = 1;
        l.slot = -1;
    } else {
        char* end = nullptr;
        const long v = std::strtol(slot, &end, 10);
        l.expect = 1;
        l.resolved = 0;
        if (end != slot && *end == '\0' && v >= 0 && v <= 11) {
            l.slot = static_cast<int32_t>(v);
        } else {
            l.slot = -1;
            openxr_ready_record_load_request(-1, "state_load_request_invalid");
        }
    }
    l.execution = g_openxr_ready_execution_generation;
    s_rx.observed_execution = g_openxr_ready_execution_generation;
}

// See (4).
static void write_receipt(int ready, const char* error, uint64_t frame, const PsxOpenXrStats& xr)
{
    char ss[512];
    ss[0] = '\0';
    savestate_status_json(ss, sizeof ss);
    char text[2048];
    const int n = std::snprintf(text, sizeof text,
                                "{\"schema\":2,\"ready\":%d,\"error\":\"%s\",\"frame\":%llu,\"openxr\":{"
                                "\"session_generation\":%llu,\"submitted_session_generation\":%llu,\"running\":%u,"
                                "\"tracking\":%u,\"submitted\":%llu,\"empty\":%llu,\"failures\":%llu},"
                                "\"savestate\":{%s}}\n",
                                ready, error, (unsigned long long)frame, (unsigned long long)xr.session_generation,
                                (unsigned long long)xr.submitted_session_generation, xr.running, xr.tracking,
                                (unsigned long long)xr.submitted, (unsigned long long)xr.empty,
                                (unsigned long long)xr.failures, ss);
    const size_t len = n < 0 ? 0 : (static_cast<size_t>(n) < sizeof text ? static_cast<size_t>(n) : sizeof text - 1);
    std::string err;
    if (psx::atomic_write_file(s_rx.path, std::string_view(text, len), &err)) {
        s_rx.published_for_session = true;
        return;
    }
    s_rx.retry_at_ms = SDL_GetTicks() + 1000;
    std::fprintf(stderr, "vandrosel: cannot publish OpenXR startup receipt '%s': %s\n", s_rx.path.c_str(), err.c_str());
}

void openxr_ready_report_tick(uint64_t frame)
{
    if (!s_rx.initialized) receipt_first_call();
    if (!s_rx.requested) return;
    LoadState& l = s_rx.load;
    PsxOpenXrStats xr{};

    if (g_openxr_ready_execution_generation != s_rx.observed_execution) {   // a new game
        psx_openxr_stats(&xr);
        load_state_restart(g_openxr_ready_execution_generation);
        s_rx.observed_execution = g_openxr_ready_execution_generation;
        s_rx.published_for_session = false;
        s_rx.submission_floor = xr.submitted;
    }
    take_recorded_request();

    psx_openxr_stats(&xr);
    if (xr.session_generation != 0 && xr.session_generation != s_rx.observed_session) {   // a new VR session
        if (s_rx.observed_session != 0) {
            load_state_restart(l.execution);
            take_recorded_request();
        }
        s_rx.observed_session = xr.session_generation;
        s_rx.published_for_session = false;
        s_rx.submission_floor = xr.submitted;
    }

    if (l.expect && l.request_seen && !l.resolved) {   // see (3)
        PsxSavestateStatus st{};
        savestate_get_status(&st);
        if (!st.pending && st.generation > l.status_floor && st.last_load &&
            static_cast<int32_t>(st.last_slot) == l.slot) {
            l.resolved = 1;
            l.load_ok = st.last_ok;
            s_rx.submission_floor = xr.submitted;
        }
    }

    if (SDL_GetTicks() < s_rx.retry_at_ms || s_rx.published_for_session) return;
    if (l.expect) {
        if (!l.resolved) return;
        if (!l.load_ok) {
            write_receipt(0, l.error != nullptr ? l.error : "state_load_failed", frame, xr);
            return;
        }
    }
    if (xr.session_generation != 0 && xr.session_generation == xr.submitted_session_generation &&
        psx_openxr_session_active(nullptr, 0) && xr.running && xr.submitted > s_rx.submission_floor)
        write_receipt(1, "", frame, xr);
}
