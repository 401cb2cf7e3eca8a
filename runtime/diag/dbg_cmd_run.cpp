// dbg_cmd_run.cpp - the debug commands that report the machine's progress
// and look back over the frame recorder: the frame and its history, guest
// memory kept per frame, the one-frame access record, the fingerprints, the
// one-shot dirty break, the capture mark, save-state and rewind status and
// requests, the lockstep windows, idle skipping, game options, turbo and
// quit. The old pause and single-step commands answer with the ring buffer
// to use instead. Emulation thread only (inside debug_server_poll).
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/bounded_text.h"
#include "diag/debug_server.h"
#include "diag/frame_recorder.h"
#include "gpu/gpu_gp0.h"
#include "psx_cpu.h"
#include "psx_cycles.h"
#include "psx_diag.h"
#include "psx_gl.h"
#include "psx_interrupts.h"
#include "psx_lockstep.h"
#include "psx_mods.h"
#include "psx_netplay.h"
#include "psx_savestate.h"

// Answers debug requests for an emulated machine. A handler gets the request id and its JSON line,
// pulls out arguments with the json_get helpers, and replies with a JSON object that carries the
// same id and an ok flag. Most integer arguments default to -1, so a negative value counts as
// absent. The handlers share global state: some requests arm or set something, and a later request
// reads back what was gathered. fail() pastes its text into the JSON as it is, so error texts must
// need no escaping. The table at the end ties command names to the handlers, which are otherwise
// local to this unit.
static void fail(int id, const char* error) { debug_server_send_fmt("{\"id\":%d,\"ok\":false,\"error\":\"%s\"}", id, error); }
static void plain_ok(int id) { debug_server_send_fmt("{\"id\":%d,\"ok\":true}", id); }

//---- progress and history ------------------------------------------------------------------------
static void cmd_ping(int id, const char*)
{
    // The 64-bit counters are cast to unsigned long long because %llu needs exactly that type,
    // while the type behind uint64_t differs between platforms. The same casts recur in the
    // replies below.
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"frame\":%llu,\"dispatch_miss_total\":%llu,\"dispatch_miss_unique\":%d,"
                          "\"segment_miss_total\":%llu}",
                          id, static_cast<unsigned long long>(s_frame_count),
                          static_cast<unsigned long long>(crash_trace_unknown_seq_get()),
                          static_cast<int>(crash_trace_unknown_unique_count()),
                          static_cast<unsigned long long>(psx_segment_miss_total()));
}

static void cmd_frame(int id, const char*)
{
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"frame\":%llu}", id, static_cast<unsigned long long>(s_frame_count));
}

// Gives the span of frame numbers that can be asked for. Frames are numbered from 0, so after 10
// recorded frames the newest is 9; with nothing recorded, newest is 0 and only count tells the two
// cases apart.
static void cmd_history(int id, const char*)
{
    const uint64_t count = s_history_count;
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"count\":%llu,\"oldest\":%llu,\"newest\":%llu}", id,
                          static_cast<unsigned long long>(count), static_cast<unsigned long long>(frame_history_oldest()),
                          static_cast<unsigned long long>(count ? count - 1 : 0));
}

// Prints one recorded frame in full. The frame number must pass the range test before the ring is
// indexed, and the entry found must then prove that it belongs to that frame.
static void cmd_get_frame(int id, const char* line)
{
    const int f = json_get_int(line, "frame", -1);
    if (f < 0) return fail(id, "missing frame");
    const uint64_t frame = static_cast<uint64_t>(f);
    // The null test comes first because the ring may not be allocated. The upper bound is
    // exclusive: with a count of 10, frame 9 is accepted and frame 10 refused.
    if (s_frame_history == nullptr || frame >= s_history_count || frame < frame_history_oldest())
        return fail(id, "frame not in buffer");
    // The ring reuses slots, so frames that lie DBG_HISTORY apart share one. The modulo is only
    // meaningful once the frame is known to be inside the live span.
    const FrameHistoryEntry& e = s_frame_history[frame % DBG_HISTORY];
    // The entry stores its frame number in 32 bits, hence the cast. A slot that holds another
    // frame is reported as an error instead of being printed under the wrong number.
    if (e.frame != static_cast<uint32_t>(frame)) return fail(id, "frame record mismatch");
    char buf[8192];
    PsxBoundedText t = psx_text_open(buf, sizeof buf);
    psx_text_put(&t,
                 "{\"id\":%d,\"ok\":true,\"frame\":%u,\"verify_pass\":%d,\"diff_count\":%d,\"cop0_sr\":\"0x%08X\","
                 "\"cop0_cause\":\"0x%08X\",\"cop0_epc\":\"0x%08X\",\"i_stat\":\"0x%08X\",\"i_mask\":\"0x%08X\","
                 "\"display\":{\"x\":%d,\"y\":%d,\"w\":%d,\"h\":%d,\"disabled\":%d},\"pad_buttons\":\"0x%04X\","
                 "\"sio_stat\":\"0x%04X\",\"sio_ctrl\":\"0x%04X\",\"dispatch_count\":%u,\"total_dispatches\":%llu,"
                 "\"last_func\":\"%s\",\"gpr\":[",
                 id, e.frame, e.verify_pass, e.diff_count, e.sr, e.cause, e.epc, e.i_stat, e.i_mask, e.disp_x, e.disp_y,
                 e.disp_w, e.disp_h, e.disp_disabled, e.pad_buttons, e.sio_stat, e.sio_ctrl, e.dispatch_count,
                 static_cast<unsigned long long>(e.total_dispatches), e.last_func);
    for (int i = 0; i < 32; i++) psx_text_put(&t, "%s\"0x%08X\"", i ? "," : "", e.gpr[i]);
    psx_text_put(&t, "]}");
    debug_server_send_line(buf);
}

// Shared body of frame_range and frame_timeseries; series picks the compact rows with short keys.
// Both bounds are inclusive, and a frame that cannot be read still gets a row, so a gap does not
// fail the request.
static void frame_list(int id, const char* line, bool series)
{
    const int start = json_get_int(line, "start", -1), end = json_get_int(line, "end", -1);
    if (start < 0 || end < 0) return fail(id, "missing start/end");
    // The difference is one less than the number of frames: 100 to 299 gives 199 and passes as 200
    // frames, while 100 to 300 gives 200 and is refused. Both bounds are non-negative here, so the
    // subtraction cannot overflow. An end below start passes too and yields an empty list.
    if (end - start >= 200) return fail(id, "max 200 frames per request");
    // The sizes follow from the 200-frame limit: 200 * 320 + 256 = 64256 and 200 * 256 + 256 =
    // 51456. Raising the limit or adding fields to a row means growing these as well.
    std::vector<char> buf(series ? 64256 : 51456);
    PsxBoundedText t = psx_text_open(buf.data(), buf.size());
    psx_text_put(&t, series ? "{\"id\":%d,\"ok\":true,\"ts\":[" : "{\"id\":%d,\"ok\":true,\"frames\":[", id);
    for (int k = 0; k <= end - start; k++) {   // counted from start: an end of INT_MAX cannot step past it
        const int f = start + k;
        const FrameHistoryEntry* e = frame_history_get(static_cast<uint64_t>(f));
        // An entry that carries another frame's number is treated like a missing one.
        if (e != nullptr && e->frame != static_cast<uint32_t>(f)) e = nullptr;
        const char* sep = f > start ? "," : "";
        // The null keeps the array aligned with the request, so element k is always frame start +
        // k. The longer form names the frame in its placeholder instead.
        if (e == nullptr && series) psx_text_put(&t, "%snull", sep);
        else if (e == nullptr) psx_text_put(&t, "%s{\"frame\":%d,\"available\":false}", sep, f);
        else if (series)
            psx_text_put(&t, "%s{\"f\":%u,\"v\":%d,\"sr\":\"0x%08X\",\"ist\":\"0x%08X\",\"imk\":\"0x%08X\",\"pad\":\"0x%04X\","
                             "\"dc\":%u}",
                         sep, e->frame, e->verify_pass, e->sr, e->i_stat, e->i_mask, e->pad_buttons, e->dispatch_count);
        else
            psx_text_put(&t, "%s{\"frame\":%u,\"verify\":%d,\"sr\":\"0x%08X\",\"i_stat\":\"0x%08X\",\"pad\":\"0x%04X\"}", sep,
                         e->frame, e->verify_pass, e->sr, e->i_stat, e->pad_buttons);
    }
    psx_text_put(&t, "]}");
    debug_server_send_line(buf.data());
}
static void cmd_frame_range(int id, const char* line) { frame_list(id, line, false); }
static void cmd_frame_timeseries(int id, const char* line) { frame_list(id, line, true); }

// Scans from the oldest frame still held to the newest and stops at the first one whose
// verify_pass is 0. Failures in frames that have left the ring are not seen. Finding none is still
// an ok reply, with frame -1.
static void cmd_first_failure(int id, const char*)
{
    for (uint64_t f = frame_history_oldest(); f < s_history_count; f++) {
        const FrameHistoryEntry* e = frame_history_get(f);
        if (e != nullptr && e->frame == static_cast<uint32_t>(f) && e->verify_pass == 0)
            return debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"frame\":%u,\"diff_count\":%d}", id, e->frame,
                                         e->diff_count);
    }
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"frame\":-1,\"message\":\"no failures found\"}", id);
}

// Reads the live CPU state, not the frame ring, so the values belong to the moment the request is
// handled. Compare get_frame, which prints the values stored with a past frame.
static void cmd_get_registers(int id, const char*)
{
    const CPUState* c = debug_cpu_ptr;
    if (c == nullptr) return fail(id, "no cpu");
    char buf[4096];
    PsxBoundedText t = psx_text_open(buf, sizeof buf);
    psx_text_put(&t, "{\"id\":%d,\"ok\":true,\"frame\":%llu,\"gpr\":[", id, static_cast<unsigned long long>(s_frame_count));
    for (int i = 0; i < 32; i++) psx_text_put(&t, "%s\"0x%08X\"", i ? "," : "", c->gpr[i]);
    // COP0 registers 12, 13 and 14 are the MIPS status, cause and exception PC. The pc comes from
    // savestate_settled_pc() instead of being read straight from the CPU structure.
    psx_text_put(&t, "],\"hi\":\"0x%08X\",\"lo\":\"0x%08X\",\"cop0_sr\":\"0x%08X\",\"cop0_cause\":\"0x%08X\","
                     "\"cop0_epc\":\"0x%08X\",\"i_stat\":\"0x%08X\",\"i_mask\":\"0x%08X\",\"pc\":\"0x%08X\"}",
                 c->hi, c->lo, c->cop0[12], c->cop0[13], c->cop0[14], i_stat, i_mask, savestate_settled_pc(c));
    debug_server_send_line(buf);
}

//---- snapshots -----------------------------------------------------------------------------------
static void cmd_set_snapshot(int id, const char* line)
{
    // Points one of the snapshot slots at a guest address. Address 0 switches the slot off, which
    // is why read_frame_ram can take a base of 0 to mean an unused slot.
    const int slot = json_get_int(line, "slot", -1);
    if (slot < 0 || slot >= static_cast<int>(DBG_SNAPSHOTS)) return fail(id, "invalid slot (0-3)");
    char text[32];
    // The string is fetched only to learn whether the key is present. json_get_hex falls back to
    // 0, and that could not be told from an explicit address of 0, which is a valid request here.
    if (json_get_str(line, "addr", text, sizeof text) == nullptr) return fail(id, "missing addr");
    const uint32_t addr = json_get_hex(line, "addr", 0);
    s_snapshot_addrs[slot] = addr;
    s_snapshot_active[slot] = addr != 0 ? 1 : 0;
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"slot\":%d,\"addr\":\"0x%08X\"}", id, slot, addr);
}

// The reply is written out for exactly four slots, so a change to DBG_SNAPSHOTS has to be carried
// into this format and its arguments, and into the range named by set_snapshot's error text.
static void cmd_get_snapshots(int id, const char*)
{
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"snapshots\":[{\"slot\":0,\"addr\":\"0x%08X\",\"active\":%d},"
                          "{\"slot\":1,\"addr\":\"0x%08X\",\"active\":%d},{\"slot\":2,\"addr\":\"0x%08X\",\"active\":%d},"
                          "{\"slot\":3,\"addr\":\"0x%08X\",\"active\":%d}]}",
                          id, s_snapshot_addrs[0], s_snapshot_active[0], s_snapshot_addrs[1], s_snapshot_active[1],
                          s_snapshot_addrs[2], s_snapshot_active[2], s_snapshot_addrs[3], s_snapshot_active[3]);
}

static void cmd_snapshot_status(int id, const char*)
{
    // The pc is read once and used both for the reply and for the safe query, so the two fields
    // describe the same address.
    const uint32_t pc = psx_irq_resume_context_snapshot_pc();
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"callback_active\":%s,\"host_call_depth\":%u,\"site\":%d,"
                          "\"pc\":\"0x%08X\",\"safe\":%s}",
                          id, psx_mod_function_entry_active() ? "true" : "false",
                          static_cast<uint32_t>(psx_snapshot_host_call_depth()),
                          static_cast<int>(psx_irq_resume_context_snapshot_site()), pc,
                          psx_irq_resume_context_snapshot_safe_at(pc) ? "true" : "false");
}

// Returns guest bytes as they were stored with a past frame. The whole requested range must lie
// inside one snapshot region of that frame; a range that straddles two regions is not pieced
// together.
static void cmd_read_frame_ram(int id, const char* line)
{
    const int f = json_get_int(line, "frame", -1);
    if (f < 0) return fail(id, "missing frame");
    if (s_frame_history == nullptr) return fail(id, "ring buffer not allocated");
    char text[32];
    if (json_get_str(line, "addr", text, sizeof text) == nullptr) return fail(id, "missing addr");
    const uint32_t addr = json_get_hex(line, "addr", 0);
    const uint64_t frame = static_cast<uint64_t>(f);
    if (frame >= s_history_count || frame < frame_history_oldest()) return fail(id, "frame not in buffer");
    int len = json_get_int(line, "len", 1);
    // Clamps len to 1..DBG_SNAPSHOT_BYTES. The upper limit also keeps the hex text within its
    // buffer, which has two digits per byte plus the terminator.
    len = len < 1 ? 1 : len > static_cast<int>(DBG_SNAPSHOT_BYTES) ? static_cast<int>(DBG_SNAPSHOT_BYTES) : len;
    const FrameHistoryEntry& e = s_frame_history[frame % DBG_HISTORY];
    for (uint32_t s = 0; s < DBG_SNAPSHOTS; s++) {
        // Uses the address stored in the frame's own entry, not the current slot setting, so
        // retargeting a slot with set_snapshot does not change how older frames are looked up.
        const uint32_t base = e.snapshot_addr[s];
        // The ends are compared in 64 bits because a 32-bit sum could wrap: 0xFFFFFFFF plus a len
        // of 1 is 0x100000000 here, not 0. The test base > addr also keeps addr - base below from
        // going negative.
        if (base == 0 || base > addr || static_cast<uint64_t>(addr) + len > static_cast<uint64_t>(base) + DBG_SNAPSHOT_BYTES)
            continue;
        char hex[2 * DBG_SNAPSHOT_BYTES + 1];
        // Each call writes two digits and a terminator, which the next byte overwrites; the last
        // terminator ends the string.
        for (int i = 0; i < len; i++) std::snprintf(hex + 2 * i, 3, "%02x", e.snapshot_bytes[s][addr - base + i]);
        return debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"frame\":%d,\"addr\":\"0x%08X\",\"len\":%d,\"hex\":\"%s\"}",
                                     id, f, addr, len, hex);
    }
    fail(id, "address not in any snapshot region for this frame");
}

//---- access record, fingerprints -----------------------------------------------------------------
static void cmd_record_frame(int id, const char* line)
{
    // Sets the frame whose accesses are to be recorded and empties the record, so entries from an
    // earlier request are lost. A missing or negative frame stores -1. The reply also gives the
    // current frame, to help choose one that is still ahead.
    const int f = json_get_int(line, "frame", -1);
    s_rec_frame = f < 0 ? -1 : f;
    s_rec_count = 0;
    s_rec_overflow = 0;
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"armed_frame\":%lld,\"cur_frame\":%llu}", id,
                          static_cast<long long>(s_rec_frame), static_cast<unsigned long long>(s_frame_count));
}

// The index is the kind number stored in an access entry and also the number the kind argument of
// record_frame_dump expects, so the order of the names matters.
static const char* rec_kind_name(uint8_t kind)
{
    static const char* const names[] = {"ramw", "spw", "mmiow", "mmior", "ramr"};
    return kind < 5 ? names[kind] : "?";
}

// Pages through the access record for both dump commands. Continue a long dump by raising offset
// by the number of entries already received; total is the size of the whole record, not the number
// of matches.
static void record_dump(int id, const char* line, bool reads_only)
{
    int count = json_get_int(line, "count", 1500);
    count = count < 1 ? 1 : count > 4000 ? 4000 : count;
    int offset = json_get_int(line, "offset", 0);
    if (offset < 0) offset = 0;
    // record_reads_dump is fixed to kind 3, which rec_kind_name prints as mmior. For the other
    // command, a negative or absent kind means no filter.
    const int kind = reads_only ? 3 : json_get_int(line, "kind", -1);
    // Sized from the clamped count, with 112 or 160 characters per entry and 512 for the rest. A
    // new field in either entry format has to fit in that allowance.
    std::vector<char> buf(static_cast<size_t>(count) * (reads_only ? 112 : 160) + 512);
    PsxBoundedText t = psx_text_open(buf.data(), buf.size());
    const uint32_t total = s_rec_buf != nullptr ? s_rec_count : 0;
    if (reads_only)
        psx_text_put(&t, "{\"id\":%d,\"ok\":true,\"frame\":%lld,\"total\":%u,\"offset\":%d,\"entries\":[", id,
                     static_cast<long long>(s_rec_frame), total, offset);
    else
        psx_text_put(&t, "{\"id\":%d,\"ok\":true,\"frame\":%lld,\"total\":%u,\"overflow\":%u,\"offset\":%d,\"entries\":[", id,
                     static_cast<long long>(s_rec_frame), total, s_rec_overflow, offset);
    int written = 0, skipped = 0;
    // Without a filter, offset is a plain index and the loop starts there. With a filter it must
    // start at 0, because offset then counts matching entries.
    for (uint32_t i = kind < 0 ? static_cast<uint32_t>(offset) : 0; i < total && written < count; i++) {
        const FrameAccessEntry& e = s_rec_buf[i];
        // The short circuit makes skipped count matching entries only. With kinds 0,3,3,0,3, a
        // filter of 3 and offset 1, entry 1 is passed over and entries 2 and 4 are printed. The
        // printed i remains the index in the whole record.
        if (kind >= 0 && (e.kind != kind || skipped++ < offset)) continue;
        const char* sep = written ? "," : "";
        if (reads_only)
            psx_text_put(&t, "%s{\"i\":%u,\"addr\":\"0x%08X\",\"val\":\"0x%08X\",\"pc\":\"0x%08X\"}", sep, i, e.addr, e.value, e.pc);
        else
            psx_text_put(&t, "%s{\"i\":%u,\"kind\":\"%s\",\"addr\":\"0x%08X\",\"val\":\"0x%08X\",\"pc\":\"0x%08X\","
                             "\"ra\":\"0x%08X\",\"cyc\":%llu}",
                         sep, i, rec_kind_name(e.kind), e.addr, e.value, e.pc, e.ra,
                         static_cast<unsigned long long>(e.cycle));
        written++;
    }
    psx_text_put(&t, "]}\n");
    debug_server_send_line(buf.data());
}
static void cmd_record_frame_dump(int id, const char* line) { record_dump(id, line, false); }
static void cmd_record_reads_dump(int id, const char* line) { record_dump(id, line, true); }

// Lists the fingerprint ring from oldest to newest, optionally limited to a range of frames. With
// reset_on_load set it only arms that flag and returns, ignoring the other arguments.
static void cmd_frame_fingerprint(int id, const char* line)
{
    if (json_get_int(line, "reset_on_load", 0) != 0) {
        s_fp_reset_on_load = 1;
        return debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"armed\":1}", id);
    }
    int count = json_get_int(line, "count", 1024);
    count = count < 1 ? 1 : count > static_cast<int>(DBG_FP_RING) ? static_cast<int>(DBG_FP_RING) : count;
    const int lo = json_get_int(line, "frame_lo", -1), hi = json_get_int(line, "frame_hi", -1);
    const uint64_t total = s_fp_ring != nullptr ? s_fp_total : 0;
    // True once the ring has filled. Until then the entries run from slot 0 up to total;
    // afterwards every slot is in use and reading starts at s_fp_head, wrapping by the modulo in
    // the loop.
    const bool full = total > DBG_FP_RING - 1;
    const uint32_t available = full ? DBG_FP_RING : static_cast<uint32_t>(total);
    const uint32_t first = full ? s_fp_head : 0;
    // An entry prints in under 320 characters; the list stops where one more and the close might not fit.
    std::vector<char> buf(dbg_dump_bytes(static_cast<uint64_t>(count), 320, 512));
    PsxBoundedText t = psx_text_open(buf.data(), buf.size());
    psx_text_put(&t, "{\"id\":%d,\"ok\":true,\"total\":%llu,\"available\":%u,\"entries\":[", id,
                 static_cast<unsigned long long>(total), available);
    int written = 0;
    uint32_t k = 0;
    for (; k < available && written < count && psx_text_room(&t) > 384; k++) {
        const FingerprintEntry& e = s_fp_ring[(first + k) % DBG_FP_RING];
        // Widened to a signed 64-bit value so that comparing it with the signed bounds does not
        // turn them into unsigned numbers.
        const int64_t f = e.frame;
        // The two tests make each bound optional: a negative lo or hi leaves that side open.
        // Entries filtered out here do not use up count, so count limits the rows printed, not the
        // slots visited.
        if (lo >= 0 && (f < lo || (hi >= 0 && f > hi))) continue;
        if (lo < 0 && hi >= 0 && f > hi) continue;
        psx_text_put(&t, "%s{\"frame\":%u,\"wr\":\"0x%016llx\",\"pc\":\"0x%016llx\",\"wc\":%llu,\"ws\":\"0x%016llx\","
                         "\"mmio\":\"0x%016llx\",\"mc\":%llu,\"sp\":\"0x%016llx\",\"sc\":%llu,\"qc\":%llu,\"cyc\":%llu}",
                     written ? "," : "", e.frame, static_cast<unsigned long long>(e.v[0]),
                     static_cast<unsigned long long>(e.v[1]), static_cast<unsigned long long>(e.v[2]),
                     static_cast<unsigned long long>(e.v[3]), static_cast<unsigned long long>(e.v[4]),
                     static_cast<unsigned long long>(e.v[5]), static_cast<unsigned long long>(e.v[6]),
                     static_cast<unsigned long long>(e.v[7]), static_cast<unsigned long long>(e.v[8]),
                     static_cast<unsigned long long>(e.cycle));
        written++;
    }
    // If entries remain and count was not reached, only the room test can have ended the loop, and
    // that is the case passed to dbg_capped. Stopping because count was reached is not flagged.
    psx_text_put(&t, "]%s}\n", dbg_capped(k < available && written < count));
    debug_server_send_line(buf.data());
}

//---- dirty break, capture ------------------------------------------------------------------------
static void cmd_dirty_break_range(int id, const char* line)
{
    // Arms the dirty break for an address range. Both bounds are required, with the strings read
    // only to test for presence, since 0 is a usable lower bound.
    char text[32];
    if (json_get_str(line, "lo", text, sizeof text) == nullptr) return fail(id, "missing lo");
    if (json_get_str(line, "hi", text, sizeof text) == nullptr) return fail(id, "missing hi");
    const uint32_t lo = json_get_hex(line, "lo", 0), hi = json_get_hex(line, "hi", 0);
    if (!(lo < hi)) return fail(id, "invalid range");
    s_dirty_break_lo = lo;
    s_dirty_break_hi = hi;
    // Clears the values caught by an earlier break before the new one goes active, so
    // dirty_break_state does not show them as belonging to the new range. The hit count is left
    // alone.
    s_dirty_break_target = s_dirty_break_ra = s_dirty_break_sp = s_dirty_break_frame = 0;
    std::memset(s_dirty_break_a, 0, sizeof s_dirty_break_a);
    s_dirty_break_active = 1;
    // Runs after the active flag has changed, as in dirty_break_clear, so the refresh works from
    // the new setting.
    dbg_dispatch_hook_refresh();
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"active\":true,\"lo\":\"0x%08X\",\"hi\":\"0x%08X\"}", id, lo, hi);
}

// Reports the range and the registers caught. The values stay readable after dirty_break_clear,
// which drops only the active flag. The paused field is a constant false.
static void cmd_dirty_break_state(int id, const char*)
{
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"active\":%s,\"lo\":\"0x%08X\",\"hi\":\"0x%08X\",\"hits\":%llu,"
                          "\"target\":\"0x%08X\",\"ra\":\"0x%08X\",\"a0\":\"0x%08X\",\"a1\":\"0x%08X\",\"a2\":\"0x%08X\","
                          "\"a3\":\"0x%08X\",\"sp\":\"0x%08X\",\"frame\":%u,\"paused\":%s}",
                          id, s_dirty_break_active ? "true" : "false", s_dirty_break_lo, s_dirty_break_hi,
                          static_cast<unsigned long long>(s_dirty_break_hits), s_dirty_break_target, s_dirty_break_ra,
                          s_dirty_break_a[0], s_dirty_break_a[1], s_dirty_break_a[2], s_dirty_break_a[3],
                          s_dirty_break_sp, s_dirty_break_frame, "false");
}

static void cmd_dirty_break_clear(int id, const char*)
{
    s_dirty_break_active = 0;
    dbg_dispatch_hook_refresh();
    plain_ok(id);
}

// Marks, releases or just queries the capture; a missing or empty op means status. All three end
// in the same reply, so a mark or release request shows the resulting state at once.
static void cmd_capture_mark(int id, const char* line)
{
    char op[16];
    const char* o = json_get_str(line, "op", op, sizeof op);
    if (o == nullptr || o[0] == '\0') o = "status";
    if (std::strcmp(o, "mark") == 0) debug_server_capture_mark();
    else if (std::strcmp(o, "release") == 0) debug_server_capture_release();
    else if (std::strcmp(o, "status") != 0) return fail(id, "op must be status|mark|release");
    uint32_t gp0_first = 0, gp0_last = 0;
    gpu_gp0_ring_frame_span(&gp0_first, &gp0_last);
    // The sync with the render thread comes before the walk over s_disp_ring, so the slots are
    // read after it and not while earlier render work is pending.
    gl_renderer_render_thread_sync("display_ring");
    uint32_t lo = 0, hi = 0;
    bool any = false;
    for (const DisplayRingSlot& s : s_disp_ring) {
        if (!s.valid) continue;
        // The first valid slot sets both ends whatever its number, which spares a sentinel value;
        // later slots only widen the span. Slots need not be in frame order. With no valid slot
        // the reply shows [0,0].
        if (!any || s.frame < lo) lo = s.frame;
        if (!any || s.frame > hi) hi = s.frame;
        any = true;
    }
    char path[600];
    // A file path can contain backslashes or quotes, which would break the JSON string if pasted
    // in directly.
    json_escape_string(path, sizeof path, s_capture_wide_path);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"frozen\":%d,\"mark_frame\":%llu,\"count\":%llu,\"wide_path\":\"%s\","
                          "\"wide_ok\":%d,\"display_ring\":[%u,%u],\"gp0_ring\":[%u,%u],\"frame\":%llu}",
                          id, s_capture_frozen, static_cast<unsigned long long>(s_capture_mark_frame),
                          static_cast<unsigned long long>(s_capture_mark_count), path, s_capture_wide_ok, lo, hi,
                          gp0_first, gp0_last, static_cast<unsigned long long>(s_frame_count));
}

// Frame from which the capture counts as frozen; 0 means no freeze is set.
uint32_t g_capture_freeze_frame;

// Sets the freeze frame, or only reports it when frame is missing or negative. Passing 0 removes
// the freeze. With a freeze frame of 500, frozen is 0 while the current frame is 499 and 1 from
// frame 500 on.
static void cmd_capture_freeze(int id, const char* line)
{
    const int f = json_get_int(line, "frame", -1);
    if (f >= 0) g_capture_freeze_frame = static_cast<uint32_t>(f);
    const uint32_t cur = static_cast<uint32_t>(s_frame_count);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"freeze_frame\":%u,\"cur_frame\":%u,\"frozen\":%d}", id,
                          g_capture_freeze_frame, cur,
                          g_capture_freeze_frame != 0 && g_capture_freeze_frame <= cur ? 1 : 0);
}

//---- save states, rewind, lockstep, settings -----------------------------------------------------
static void cmd_savestate(int id, const char* line)
{
    // Files a save or load request for slots 0 to 11. The arguments are checked before anything
    // else, so a malformed request gets its own error whatever state the guest is in. An ok reply
    // means the request was accepted.
    const int slot = json_get_int(line, "slot", -1);
    if (slot < 0) return fail(id, "missing slot");
    if (slot > 11) return debug_server_send_fmt("{\"id\":%d,\"ok\":false,\"error\":\"slot %d out of range (0..%d)\"}",
                                                id, slot, 11);
    char op[16];
    if (json_get_str(line, "op", op, sizeof op) == nullptr) return fail(id, "missing op");
    const bool save = std::strcmp(op, "save") == 0;
    if (!save && std::strcmp(op, "load") != 0) return fail(id, "op must be save|load");
    if (dbg_guest_gone(id, "savestate")) return;   // a request only the running guest would carry out
    int ok;
    // During netplay the request goes through the netplay layer, and only the host may make it;
    // outside netplay it goes directly to the save-state code. Both routes return 0 when they
    // refuse.
    if (psx_netplay_active()) {
        if (!psx_netplay_is_host()) return fail(id, "savestate refused (netplay guest; host-only)");
        ok = save ? psx_netplay_request_save(slot) : psx_netplay_request_load(slot);
    } else {
        ok = save ? savestate_request_save(slot) : savestate_request_load(slot);
    }
    if (!ok) return fail(id, "savestate request refused (LLE run cannot load states; check slot / configuration / netplay host)");
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"op\":\"%s\",\"slot\":%d}", id, op, slot);
}

static void cmd_savestate_status(int id, const char*)
{
    char fields[256];
    if (savestate_status_json(fields, sizeof fields) <= 0) fields[0] = '\0';
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,%s}", id, fields);
}

static void cmd_rewind_status(int id, const char*)
{
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"enabled\":%s,\"open\":%s,\"title_blocked\":%s,\"snaps\":%u}\n", id,
                          psx_rewind_enabled() ? "true" : "false", psx_rewind_is_open() ? "true" : "false",
                          psx_rewind_title_blocked() ? "true" : "false", static_cast<uint32_t>(psx_rewind_snap_count()));
}

// Serves both lockstep commands; funcs selects the function-level set of calls. Settings are
// applied first and the state is reported afterwards, so a request without arguments is a pure
// query.
static void lockstep(int id, const char* line, bool funcs)
{
    const int lo = json_get_int(line, "lo", -1), hi = json_get_int(line, "hi", -1);
    const int record_only = json_get_int(line, "record_only", -1);
    if (record_only >= 0) (funcs ? ls_func_set_record_only : ls_set_record_only)(record_only);
    // The window changes only when both ends are given; a lone lo or hi is ignored without an
    // error.
    if (lo >= 0 && hi >= 0) (funcs ? ls_func_set_window : ls_set_window)(static_cast<uint32_t>(lo), static_cast<uint32_t>(hi));
    // The vector starts out zeroed, so if the call below writes nothing, the first character is
    // still the terminator and the reply carries null, which keeps it valid JSON.
    std::vector<char> json(funcs ? 8192 : 4096);
    (funcs ? ls_get_func_json : ls_get_diverge_json)(json.data(), json.size());
    debug_server_send_fmt(funcs ? "{\"id\":%d,\"ok\":true,\"lockstep_func\":%s}" : "{\"id\":%d,\"ok\":true,\"lockstep\":%s}",
                          id, json[0] != '\0' ? json.data() : "null");
}
static void cmd_lockstep(int id, const char* line) { lockstep(id, line, false); }
static void cmd_lockstep_func(int id, const char* line) { lockstep(id, line, true); }

// Only 0 and 1 change the setting; other values make this a query. The gate refresh runs either
// way, after the possible change. The enabled field comes from psx_idle_skip_is_enabled(), not
// from the flag just written.
static void cmd_idle_skip(int id, const char* line)
{
    const int enable = json_get_int(line, "enable", -1);
    if (enable == 0 || enable == 1) g_idle_skip_enabled = enable;
    psx_irq_gen_gates_refresh();
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"enabled\":%d,\"skips\":%llu,\"cycles_skipped\":%llu,\"last_pc\":\"0x%08X\","
                          "\"last_quantum\":%u}",
                          id, psx_idle_skip_is_enabled() ? 1 : 0, static_cast<unsigned long long>(g_idle_skip_count),
                          static_cast<unsigned long long>(g_idle_skip_cycles), g_idle_skip_last_pc,
                          g_idle_skip_last_quantum);
}

static void cmd_game_options(int id, const char*)
{
    char go[3072];
    const PsxDebugHostServices* h = debug_server_host_services();
    // The host services, the callback and its result can each be absent. All three cases give
    // null, so the reply still parses; the order of the tests prevents a call through a null
    // pointer.
    if (h == nullptr || h->game_options_json == nullptr || h->game_options_json(go, sizeof go) <= 0)
        std::snprintf(go, sizeof go, "null");
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"go\":%s}", id, go);
}

// Accepts the value under enabled, or under on when enabled is absent or negative. Nonzero values
// are stored as 1. The setting is left untouched when dbg_guest_gone() stops the request, while
// turbo_state can be read regardless.
static void cmd_turbo(int id, const char* line)
{
    int v = json_get_int(line, "enabled", -1);
    if (v < 0) v = json_get_int(line, "on", -1);
    if (v < 0) return fail(id, "missing enabled");
    if (dbg_guest_gone(id, "turbo")) return;
    s_turbo_enabled = v != 0 ? 1 : 0;
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"enabled\":%d}", id, s_turbo_enabled);
}

static void cmd_turbo_state(int id, const char*)
{
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"enabled\":%d}", id, s_turbo_enabled);
}

// The success line goes out first, then the process ends with code 0
// through its normal exit (the reply is sent before the exit handlers run).
static void cmd_quit(int id, const char*)
{
    plain_ok(id);
    // The origin has to be recorded before the exit request, since the process ends from there.
    psx_crash_trace_set_exit_origin("tcp_quit");
    debug_server_request_exit(0);
}

// This handler and the next three only send an error. They change no state, so the machine keeps
// running.
static void cmd_pause(int id, const char*)
{
    fail(id, "pause is removed; query a ring buffer (fn_entry_tail, wtrace_dump, gpu_frame_dump, etc.) instead of "
             "synthesizing a snapshot");
}
static void cmd_continue(int id, const char*) { fail(id, "continue is removed (pause is removed; nothing to resume)"); }
static void cmd_step(int id, const char*)
{
    fail(id, "step is removed; query a ring buffer over the window of interest instead of advancing N frames "
             "synchronously");
}
static void cmd_run_to_frame(int id, const char*)
{
    fail(id, "run_to_frame is removed; use frame_range / read_frame_ram against the live frame ring buffer instead");
}

// The handlers are static, so a command can be reached only through its row here. New rows go
// above the null row, which marks the end of the table.
const DebugServerCommand g_dbg_rows_run[] = {
    {"ping", cmd_ping},
    {"frame", cmd_frame},
    {"history", cmd_history},
    {"get_frame", cmd_get_frame},
    {"frame_range", cmd_frame_range},
    {"frame_timeseries", cmd_frame_timeseries},
    {"first_failure", cmd_first_failure},
    {"get_registers", cmd_get_registers},
    {"set_snapshot", cmd_set_snapshot},
    {"get_snapshots", cmd_get_snapshots},
    {"snapshot_status", cmd_snapshot_status},
    {"read_frame_ram", cmd_read_frame_ram},
    {"record_frame", cmd_record_frame},
    {"record_frame_dump", cmd_record_frame_dump},
    {"record_reads_dump", cmd_record_reads_dump},
    {"frame_fingerprint", cmd_frame_fingerprint},
    {"dirty_break_range", cmd_dirty_break_range},
    {"dirty_break_state", cmd_dirty_break_state},
    {"dirty_break_clear", cmd_dirty_break_clear},
    {"capture_mark", cmd_capture_mark},
    {"capture_freeze", cmd_capture_freeze},
    {"savestate", cmd_savestate},
    {"savestate_status", cmd_savestate_status},
    {"rewind_status", cmd_rewind_status},
    {"lockstep", cmd_lockstep},
    {"lockstep_func", cmd_lockstep_func},
    {"idle_skip", cmd_idle_skip},
    {"game_options", cmd_game_options},
    {"turbo", cmd_turbo},
    {"turbo_state", cmd_turbo_state},
    {"quit", cmd_quit},
    {"pause", cmd_pause},
    {"continue", cmd_continue},
    {"step", cmd_step},
    {"run_to_frame", cmd_run_to_frame},
    {nullptr, nullptr},
};
