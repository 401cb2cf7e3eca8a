// dbg_cmd_gpu.cpp - the debug commands that look into the GPU: the register
// summary with the widescreen state, GP0 counts by opcode, the GP0 and GP1
// trace rings, the GPU timeline, single VRAM pixels, the shaded-quad
// capture, the precise-NCLIP statistics and three probes of the OpenGL
// renderer's VRAM coherence.
//
// Design notes
//  (1) The GP1 trace ring (512 Ki entries) is reserved with the server's
//      other rings when the listener first comes up and emptied at every
//      start; while the server listens the I/O write hook hands it every
//      store to GP1 (0x1F801814) with the guest context of that moment
//      (gp1_trace_note). Before the first start the ring does not exist and
//      gp1_dump says so.
//  (2) The GP0 trace ring of the GPU core is a stub that holds nothing;
//      gpu_ring_stats and gpu_frame_dump are built against its interface.
//  (3) Replies built in a heap buffer never ask for more than the dump
//      limit (DEBUG_SERVER_DUMP_BYTES): a dump's entries stop at the
//      buffer's margin, the list stays closed and the reply says it was
//      capped, so a large count costs neither the only line nor seconds.
//  (4) The OpenGL probes ask the renderer, which refuses when its pipeline
//      is not live (the software or Vulkan backend); the commands then
//      answer with their refusal texts and change nothing.
// Sections: GP1 trace, registers and counters, rings, VRAM and quads,
// NCLIP, OpenGL probes, rows.
#include <climits>
#include <cstdio>
#include <cstring>

#include "diag/dbg_device_cmds.h"
#include "gpu/gpu.h"
#include "gpu/gpu_gp0.h"
#include "gpu/gpu_precise.h"
#include "psx_cpu.h"
#include "psx_devices.h"
#include "psx_gl_renderer.h"
#include "psx_gte.h"
#include "psx_gte_services.h"
#include "psx_widescreen.h"

//---- GP1 trace, see (1) ---------------------------------------------------------------------------
namespace {

// The ring is indexed modulo this count, and it bounds both the clearing in gp1_trace_rings and
// the walk in gp1_dump. An entry takes 56 bytes on a 64-bit build, so the full ring comes to 28
// MiB.
constexpr uint32_t GP1_RING = 524288;
constexpr uint32_t GP1_PORT = 0x1F801814;

// One store to GP1 with the guest state around it. The field pc is the recorded address of the
// last store and cpu_pc is the pc held in the CPU context, so the two can differ. The frame is
// kept in 32 bits.
struct Gp1TraceEntry {
    uint64_t seq;
    uint32_t val, func, pc, cpu_pc, ra, sp, a0, a1, sr, epc;
    uint32_t frame;
};

Gp1TraceEntry* s_gp1_trace;     // null until the server first starts
// Head and sequence start at 0 and advance together, so head equals s_gp1_trace_seq modulo
// GP1_RING. After 524290 stores the sequence is 524290 and head is 2. Code that changes one must
// change the other, or gp1_dump finds the wrong oldest slot.
uint32_t s_gp1_trace_head;      // next slot
uint64_t s_gp1_trace_seq;       // entries ever written
// The gate that gp1_trace_note tests first. It is true only when gp1_trace_rings has found a ring
// to write to, so the hook needs no null check of its own.
bool s_gp1_recording;

// The separator before a list item: pass how many items are already printed, or the index if no
// item is skipped. 0 gives an empty text, so a list neither starts nor ends with a comma.
const char* sep(uint64_t n) { return n ? "," : ""; }

}  // namespace

// Readies the ring for a new start: reserves it, wipes what the last run left, resets the position
// and opens the gate. If the reservation leaves the pointer null, recording stays off and gp1_dump
// reports that the trace is not initialized.
void gp1_trace_rings(void)
{
    dbg_ring_reserve(reinterpret_cast<void**>(&s_gp1_trace), sizeof(Gp1TraceEntry) * GP1_RING, "GP1 trace");
    // Clears just the part that was written, so a short run does not touch the whole ring: 1000
    // entries cost 56000 bytes of clearing. This needs the old s_gp1_trace_seq and therefore has
    // to come before the counters are reset.
    if (s_gp1_trace != nullptr && s_gp1_trace_seq > 0)
        std::memset(s_gp1_trace, 0,
                    sizeof(Gp1TraceEntry) * (s_gp1_trace_seq < GP1_RING ? s_gp1_trace_seq : GP1_RING));
    s_gp1_trace_head = 0;
    s_gp1_trace_seq = 0;
    s_gp1_recording = s_gp1_trace != nullptr;
}

// Called from the I/O write path, so it leaves at once for other ports. Otherwise it fills the
// slot at head in place, overwriting the oldest entry once the ring is full.
void gp1_trace_note(uint32_t address, uint32_t value)
{
    // The mask drops the three segment bits of a MIPS address, so 0x1F801814, 0x9F801814 and
    // 0xBF801814 all count as the same port.
    if (!s_gp1_recording || (address & 0x1FFFFFFF) != GP1_PORT) return;
    // Without a registered CPU context the store is still recorded, and the register fields read
    // 0. Those zeros then mean "no context", not guest values.
    const CPUState* c = debug_cpu_ptr;
    Gp1TraceEntry& e = s_gp1_trace[s_gp1_trace_head];
    // The sequence is the count before this store, so the first entry has 0 and the newest one has
    // s_gp1_trace_seq - 1.
    e.seq = s_gp1_trace_seq++;
    e.val = value;
    e.func = g_debug_current_func_addr;
    e.pc = g_debug_last_store_pc;
    e.cpu_pc = c ? c->pc : 0;
    // MIPS register numbers: 31 is ra, 29 sp, 4 and 5 the first two arguments; in coprocessor 0,
    // 12 is the status register and 14 the exception pc.
    e.ra = c ? c->gpr[31] : 0;
    e.sp = c ? c->gpr[29] : 0;
    e.a0 = c ? c->gpr[4] : 0;
    e.a1 = c ? c->gpr[5] : 0;
    e.sr = c ? c->cop0[12] : 0;
    e.epc = c ? c->cop0[14] : 0;
    e.frame = static_cast<uint32_t>(s_frame_count);
    s_gp1_trace_head = (s_gp1_trace_head + 1) % GP1_RING;
}

// Puts the trace back in its state before the first start. With the sequence at 0, the next
// gp1_trace_rings skips its clearing step, and until then gp1_dump refuses.
void gp1_trace_forget_for_tests(void)
{
    s_gp1_recording = false;
    s_gp1_trace = nullptr;   // reserved pages stay mapped; the next start reserves anew
    s_gp1_trace_head = 0;
    s_gp1_trace_seq = 0;
}

namespace {

//---- registers and counters -----------------------------------------------------------------------
void handle_gpu_state(int id, const char*)
{
    // The handler gathers all figures first and prints them afterwards into one reply. The records
    // are zeroed beforehand, so a field that a query does not fill prints as 0.
    GpuDisplayInfo d{};
    gpu_get_display_info(&d);
    const uint32_t gpustat = gpu_read_gpustat();
    int32_t x1 = 0, x2 = 0, y1 = 0, y2 = 0, hres1 = 0, hres2 = 0;
    gpu_get_crtc_debug(&x1, &x2, &y1, &y2, &hres1, &hres2);
    // Six values in one array: the first four print as the unsigned draw area, the last two as the
    // signed draw offset.
    int32_t area[6] = {};
    gpu_get_draw_area(area);
    uint64_t nop = 0, fill = 0, draw = 0, env = 0, copy = 0;
    gpu_get_gp0_stats(&nop, &fill, &draw, &env, &copy);
    int32_t split = 0, left_age = 0, right_age = 0;
    gpu_vertical_split_debug(&split, &left_age, &right_age);
    WidescreenDebugInfo w{};
    gpu_ws_get_debug(&w);
    int32_t view[5] = {};
    ws_view_current(view);   // the padding on both sides (the record keeps the left one)
    const uint64_t words = gpu_get_gp0_count();
    // If the reply buffer cannot be had, the command answers with a failure and returns before
    // printing.
    DbgReply r(8192);
    if (!r.ok()) return dbg_dev_fail(id, "alloc failed");
    // The reply is one JSON object written in three pieces. This piece ends in a comma for the
    // next to continue, so their order matters. The casts bring the arguments to the widths that
    // %d, %u and %llu expect; a new field needs the same care.
    diag_put(&r.t,
             "{\"id\":%d,\"ok\":true,\"display_x\":%d,\"display_y\":%d,\"width\":%d,\"height\":%d,"
             "\"screen_offset_y\":%d,\"depth\":%d,\"depth24\":%d,\"disabled\":%d,\"h_display\":[%u,%u],"
             "\"v_display\":[%u,%u],\"hres1\":%u,\"hres2\":%u,\"gpustat\":\"0x%08X\",\"gp0_writes\":%llu,"
             "\"gp0_nop\":%llu,\"gp0_fill\":%llu,\"gp0_draw\":%llu,\"gp0_env\":%llu,\"gp0_copy\":%llu,"
             "\"draw_area\":[%u,%u,%u,%u],\"draw_offset\":[%d,%d],"
             "\"vertical_split\":{\"active\":%d,\"left_age\":%d,\"right_age\":%d},",
             id, static_cast<int>(d.x), static_cast<int>(d.y), static_cast<int>(d.width), static_cast<int>(d.height),
             d.center_offset, d.is_24bit ? 24 : 15, d.is_24bit ? 1 : 0, d.display_disabled ? 1 : 0,
             static_cast<uint32_t>(x1), static_cast<uint32_t>(x2), static_cast<uint32_t>(y1), static_cast<uint32_t>(y2),
             static_cast<uint32_t>(hres1), static_cast<uint32_t>(hres2), gpustat, dbg_ull(words), dbg_ull(nop),
             dbg_ull(fill), dbg_ull(draw), dbg_ull(env), dbg_ull(copy), static_cast<uint32_t>(area[0]),
             static_cast<uint32_t>(area[1]), static_cast<uint32_t>(area[2]), static_cast<uint32_t>(area[3]), area[4],
             area[5], split, left_age, right_age);
    // Opens the "ws" object and leaves it open: the cone, angle and backdrop groups of the next
    // piece belong inside it. Of the view array only the last two values are used here, as the
    // left and right padding.
    diag_put(&r.t,
             "\"ws\":{\"configured\":%d,\"active\":%d,\"game_mode\":%d,\"present_native_43\":%d,\"x_margin\":%d,"
             "\"activation_margin\":%d,\"squash\":[%d,%d],\"mode\":%d,\"nw_extra\":%d,\"view_anchor\":%d,"
             "\"view_left\":%d,\"view_right\":%d,\"view_shift\":%d,\"view_padding\":[%d,%d],\"bg2d_generations\":%u,"
             "\"cur_frame\":%llu,\"last_tag_frame\":%u,\"last_3d_frame\":%u,\"gte_verts\":%u,"
             "\"last_world3d_frame\":%u,\"ovh_prims\":%u,\"last_ovh_frame\":%u,"
             "\"auto_ui\":{\"configured\":%d,\"in_place\":%d,\"dense\":%d,\"ot_rank\":%u,\"candidates\":%llu,"
             "\"transforms\":%llu},",
             w.stretch_active, w.widescreen_active, w.gameplay_candidate, w.presented_43, w.x_margin,
             w.activation_margin, w.xnum, w.xden, w.mode, w.nw_extra, w.view_enabled, w.view_left, w.view_right,
             w.view_shift, view[3], view[4],
             static_cast<uint32_t>(w.bg2d_host_generation), dbg_ull(w.frame), static_cast<uint32_t>(w.last_tag_frame),
             static_cast<uint32_t>(w.last_3d_frame), static_cast<uint32_t>(w.gte_prev_verts),
             static_cast<uint32_t>(w.sust_world3d_frame), static_cast<uint32_t>(w.ovh_prev),
             static_cast<uint32_t>(w.sust_ovh_frame), w.auto_ui_squash, w.auto_ui_in_place, w.auto_ui_dense,
             static_cast<uint32_t>(w.auto_ui_rank), dbg_ull(w.auto_ui_candidates), dbg_ull(w.auto_ui_transforms));
    // The three closing braces at the end close "backdrop", "ws" and the reply itself. A group
    // added after "backdrop" has to go in before the last two.
    diag_put(&r.t,
             "\"aspect_cone\":{\"calls\":%llu,\"identity_43\":%llu,\"vanilla_keep\":%llu,\"visible_keep\":%llu,"
             "\"guard_keep\":%llu,\"hysteresis_keep\":%llu,\"outside_reject\":%llu,\"queue_reject\":%llu,"
             "\"queue_highwater\":[%u,%u,%u]},"
             "\"terrain_angle\":{\"calls\":%llu,\"identity_43\":%llu,\"max_vanilla\":%u,\"max_widened\":%u},"
             "\"backdrop\":{\"veto\":%d,\"eval_frame\":%u,\"rects\":%u,\"full\":%d,\"short\":%d,\"x\":[%d,%d],"
             "\"reveal\":%d,\"canon_pct\":%u,\"left_pct\":%u,\"right_pct\":%u,\"last_short\":%u,"
             "\"evaluations\":%llu,\"short_frames\":%llu}}}",
             dbg_ull(w.cone_calls), dbg_ull(w.cone_identity), dbg_ull(w.cone_vanilla_keep),
             dbg_ull(w.cone_visible_keep), dbg_ull(w.cone_guard_keep), dbg_ull(w.cone_hysteresis_keep),
             dbg_ull(w.cone_outside_reject), dbg_ull(w.cone_queue_reject), w.cone_queue_high0, w.cone_queue_high1,
             static_cast<uint32_t>(w.cone_queue_high2), dbg_ull(w.angle_calls), dbg_ull(w.angle_identity),
             static_cast<uint32_t>(w.angle_max_vanilla), static_cast<uint32_t>(w.angle_max_widened),
             w.bdx_latch_recent, w.bdx_eval_frame, static_cast<uint32_t>(w.bdx_rects), w.bdx_complete,
             w.bdx_needs_extension, w.bdx_min_x, w.bdx_max_x, w.bdx_offset, static_cast<uint32_t>(w.bdx_coverage_pct),
             static_cast<uint32_t>(w.bdx_left_fill_pct), static_cast<uint32_t>(w.bdx_right_fill_pct),
             w.bdx_last_extension_frame, dbg_ull(w.bdx_evaluations), dbg_ull(w.bdx_extensions));
    r.send();
}

// Lists the GP0 opcodes that have a count other than 0, keyed by the opcode byte in hex. With 0x02
// seen 5 times and 0x60 seen 9 times, the list is "0x02":5,"0x60":9.
void handle_gpu_opcodes(int id, const char*)
{
    char buf[4096];
    DiagText t = diag_text(buf, sizeof buf, 2);   // room for the closing "}}"
    diag_put(&t, "{\"id\":%d,\"ok\":true,\"opcodes\":{", id);
    uint32_t printed = 0;
    for (uint32_t op = 0; op < 256; op++) {
        const uint32_t n = gpu_get_opcode_count(op);
        // The comma depends on printed, which moves only when the text went in. Opcodes that were
        // skipped or did not fit therefore leave no stray comma.
        if (n != 0 && diag_put(&t, "%s\"0x%02X\":%u", sep(printed), op, n)) printed++;
    }
    // Gives back the two characters held in reserve, so that the closing braces are accepted even
    // when the list has filled the buffer.
    t.reserve = 0;
    diag_put(&t, "}}");
    debug_server_send_line(buf);
}

//---- rings --------------------------------------------------------------------------------------
void handle_gpu_ring_stats(int id, const char*)
{
    // Both frames start at 0, which is what the reply shows if the ring reports no span.
    uint32_t oldest = 0, newest = 0;
    gpu_gp0_ring_frame_span(&oldest, &newest);
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"total\":%llu,\"capacity\":%u,\"max_words\":%u,\"oldest_frame\":%u,"
        "\"newest_frame\":%u}",
        id, dbg_ull(gpu_gp0_ring_total()), gpu_gp0_ring_capacity(), gpu_gp0_ring_max_words(), oldest, newest);
}

// The GP0 ring's records carry the frame, the source address and the words;
// the fields the ring does not keep (guest context, ordering-table index,
// blend list) print as zeros.
void handle_gpu_frame_dump(int id, const char* line)
{
    // The frame has no default: a missing key reads as -1 and is refused, as is a negative number.
    // The count does have one, 8192, and is held to 1 to 65536.
    const int frame = json_get_int(line, "frame", -1);
    if (frame < 0) return dbg_dev_fail(id, "missing frame");
    const int count = dbg_clamp(json_get_int(line, "count", 8192), 1, 65536);
    // The records are copied out into a zeroed array of the requested size, so the walk below
    // works on a private copy. It is plain heap memory, and each way out after this line has to
    // free it.
    GpuGp0RingRecord* entries = static_cast<GpuGp0RingRecord*>(std::calloc(static_cast<size_t>(count),
                                                                             sizeof(GpuGp0RingRecord)));
    if (entries == nullptr) return dbg_dev_fail(id, "alloc failed");
    uint32_t got = gpu_gp0_ring_dump_frame(static_cast<uint32_t>(frame), entries, static_cast<uint32_t>(count));
    // Keeps the walk inside the array whatever number the ring returns.
    if (got > static_cast<uint32_t>(count)) got = static_cast<uint32_t>(count);
    // An entry prints in under 400 characters; the list stops with room for one and the close, see (3).
    const size_t size = dbg_dump_bytes(got, 400, 256), budget = size - 512;
    DbgReply r(size);
    if (!r.ok()) {
        std::free(entries);
        return dbg_dev_fail(id, "alloc failed");
    }
    const uint32_t max_words = gpu_gp0_ring_max_words();
    // The count is printed before the walk and tells how many records were copied out. If the walk
    // stops at the budget, fewer entries follow and the close says so.
    diag_put(&r.t, "{\"id\":%d,\"ok\":true,\"frame\":%u,\"count\":%d,\"max_words\":%u,\"entries\":[", id,
             static_cast<uint32_t>(frame), static_cast<int>(got), max_words);
    uint32_t i = 0;
    for (; i < got && r.t.len < budget; i++) {
        const GpuGp0RingRecord& e = entries[i];
        // The opcode is the top byte of the first command word: 0x80000000 gives 0x80.
        const uint32_t op = e.words[0] >> 24;
        // "seq" is the position in this dump, starting at 0, not a sequence number of the ring.
        diag_put(&r.t,
                 "%s{\"seq\":%u,\"op\":\"0x%02X\",\"n\":%u,\"src\":\"0x%08X\",\"ot\":%u,\"pc\":\"0x%08X\","
                 "\"func\":\"0x%08X\",\"ra\":\"0x%08X\",\"w\":[",
                 sep(i), i, op, e.word_count, e.source, 0u, 0u, 0u, 0u);
        // At most 12 words print, while "n" gives the full word count: a record of 16 words shows
        // "n":16 and a list of 12.
        const uint32_t n = e.word_count < 12 ? e.word_count : 12;
        // The words have a margin of their own, 224 characters past the budget. That stops the
        // list 288 characters before the end of the buffer, enough for a last word of 13
        // characters and the closing brackets.
        for (uint32_t k = 0; k < n && r.t.len < budget + 224; k++) diag_put(&r.t, "%s\"0x%08X\"", sep(k), e.words[k]);
        diag_put(&r.t, "]");
        // Opcode 0x80 is the VRAM to VRAM copy, and its entries carry two further fields.
        if (op == 0x80) diag_put(&r.t, ",\"csp\":\"0x%08X\",\"bld\":[]", 0u);
        diag_put(&r.t, "}");
    }
    // i is still below got exactly when the budget ended the walk early.
    diag_put(&r.t, "]%s}", dbg_capped(i < got));
    std::free(entries);
    r.send();
}

// A GP1 entry prints in at most about 330 characters; 512 are allowed.
void handle_gp1_dump(int id, const char* line)
{
    if (s_gp1_trace == nullptr) return dbg_dev_fail(id, "gp1 trace not initialized");
    // Both frame bounds are inclusive and compare as signed 32-bit numbers. The defaults, 0 and
    // 0x7FFFFFFF, keep every frame number in the positive range.
    const int frame_lo = json_get_int(line, "frame_lo", 0);
    const int frame_hi = json_get_int(line, "frame_hi", 0x7FFFFFFF);
    const uint32_t e = static_cast<uint32_t>(dbg_clamp(json_get_int(line, "count", 4096), 1, static_cast<int>(GP1_RING)));
    const bool newest = json_get_int(line, "newest", 0) != 0;
    // Sized from the requested count: the default of 4096 entries asks for 2097408 bytes, unless
    // the dump limit is lower. An entry is started only while 256 bytes or more would be left.
    size_t size = static_cast<size_t>(e) * 512 + 256;
    if (size > DEBUG_SERVER_DUMP_BYTES) size = DEBUG_SERVER_DUMP_BYTES;   // see (3)
    const size_t budget = size - 256;
    DbgReply r(size);
    if (!r.ok()) return dbg_dev_fail(id, "oom");
    r.t.reserve = 64;   // the close always fits
    const uint64_t total = s_gp1_trace_seq;
    // The number of valid entries: the total until the ring is full, then its capacity.
    const uint32_t available = static_cast<uint32_t>(total < GP1_RING ? total : GP1_RING);
    diag_put(&r.t, "{\"id\":%d,\"ok\":true,\"total\":%llu,\"available\":%u,\"entries\":[", id, dbg_ull(total),
             available);
    // Once the ring has wrapped, the next slot to be overwritten holds the oldest entry. With a
    // total of 524290, head is 2 and slot 2 holds sequence 2; before the wrap the oldest is in
    // slot 0.
    const uint32_t start = total >= GP1_RING ? s_gp1_trace_head : 0;
    uint32_t emitted = 0, i = 0;
    // i counts entries looked at and emitted those printed, so entries dropped by the frame filter
    // do not use up the requested count.
    for (; i < available && emitted < e && r.t.len < budget; i++) {
        // Newest first steps back from head: with head 2, i = 0 gives slot 1 and i = 2 gives slot
        // 524287. Adding GP1_RING first keeps the unsigned sum from going below zero, since i
        // stays under GP1_RING.
        const uint32_t slot = newest ? (s_gp1_trace_head + GP1_RING - 1 - i) % GP1_RING : (start + i) % GP1_RING;
        const Gp1TraceEntry& g = s_gp1_trace[slot];
        const int32_t f = static_cast<int32_t>(g.frame);
        if (f < frame_lo || f > frame_hi) continue;
        // If the entry does not fit, the walk ends without advancing i, so the test for "capped"
        // below sees an entry left over.
        if (!diag_put(&r.t,
                      "%s{\"seq\":%llu,\"val\":\"0x%08X\",\"func\":\"0x%08X\",\"pc\":\"0x%08X\",\"cpu_pc\":\"0x%08X\","
                      "\"ra\":\"0x%08X\",\"sp\":\"0x%08X\",\"a0\":\"0x%08X\",\"a1\":\"0x%08X\",\"sr\":\"0x%08X\","
                      "\"epc\":\"0x%08X\",\"frame\":%u}",
                      sep(emitted), dbg_ull(g.seq), g.val, g.func, g.pc, g.cpu_pc, g.ra, g.sp, g.a0, g.a1, g.sr, g.epc,
                      g.frame))
            break;
        emitted++;
    }
    // Reaching the requested count is not a cap, and neither is running out of entries.
    const bool capped = emitted < e && i < available;   // the limit stopped the walk
    r.t.reserve = 0;
    diag_put(&r.t, "],\"emitted\":%u,\"capped\":%s}", emitted, capped ? "true" : "false");
    r.send();
}

constexpr size_t TIMELINE_BYTES = 328960;
constexpr int TIMELINE_MAX_EVENTS = 4096;

void handle_gpu_timeline(int id, const char* line)
{
    const uint64_t total = gpu_timeline_total();
    PsxGpuTimelineRecord ev{};
    // The frame of the last record serves as the newest frame, or 0 for an empty timeline. It is
    // also the default for "to".
    const uint32_t newest_frame = total > 0 && gpu_timeline_get(total - 1, &ev) ? ev.frame : 0;
    const int to = json_get_int(line, "to", static_cast<int>(newest_frame));
    // The range is inclusive, so the default covers eight frames: a "to" of 100 gives 93 to 100.
    int from = json_get_int(line, "from", to >= INT_MIN + 7 ? to - 7 : INT_MIN);   // seven frames back, no overflow
    // Early frames are cut at 0: a "to" of 3 gives -4, which becomes 0. A negative "to" then fails
    // the next test, so both bounds are known to be 0 or more before they are cast to unsigned in
    // the walk.
    if (from < 0) from = 0;
    if (to < from) return dbg_dev_fail(id, "to < from");
    DbgReply r(TIMELINE_BYTES);
    if (!r.ok()) return dbg_dev_fail(id, "alloc failed");
    // The oldest sequence the ring can still hold. Sequences count up from 0, so until the ring is
    // full the walk starts at 0.
    const uint64_t first = total > PSX_GPU_TIMELINE_RING ? total - PSX_GPU_TIMELINE_RING : 0;
    const uint32_t first_frame = total > 0 && gpu_timeline_get(first, &ev) ? ev.frame : 0;
    // "frames" gives the span of the timeline, not the requested range, so the caller can see what
    // could be asked for.
    diag_put(&r.t, "{\"id\":%d,\"ok\":true,\"total\":%llu,\"frames\":[%u,%u],\"events\":[", id, dbg_ull(total),
             first_frame, newest_frame);
    int printed = 0;
    bool truncated = false;
    for (uint64_t n = first; n < total && r.t.len <= 327807; n++) {
        // With 4096 events printed and a record still to look at, the walk ends and the reply says
        // truncated.
        if (printed >= TIMELINE_MAX_EVENTS) {
            truncated = true;
            break;
        }
        if (!gpu_timeline_get(n, &ev)) continue;
        if (ev.frame < static_cast<uint32_t>(from) || ev.frame > static_cast<uint32_t>(to)) continue;
        if (!diag_put(&r.t, "%s[%llu,%llu,%u,\"%s\",%u,%u]", sep(static_cast<uint64_t>(printed)), dbg_ull(n),
                      dbg_ull(ev.cycle), ev.frame, gpu_timeline_kind_name(ev.kind), ev.a, ev.b))
            break;
        printed++;
    }
    diag_put(&r.t, "],\"truncated\":%s}", truncated ? "true" : "false");
    r.send();
}

//---- VRAM and quads ---------------------------------------------------------------------------
void handle_vram_peek(int id, const char* line)
{
    const int x = json_get_int(line, "x", 0), y = json_get_int(line, "y", 0);
    const int w = dbg_clamp(json_get_int(line, "w", 8), 1, 128), h = dbg_clamp(json_get_int(line, "h", 1), 1, 128);
    // Four hex digits a pixel and 128 characters for the frame around them. The largest request,
    // 128 by 128, needs 65664 bytes.
    DbgReply r(static_cast<size_t>(w) * h * 4 + 128);
    if (!r.ok()) return dbg_dev_fail(id, "alloc failed");
    diag_put(&r.t, "{\"id\":%d,\"ok\":true,\"x\":%d,\"y\":%d,\"w\":%d,\"h\":%d,\"hex\":\"", id, x, y, w, h);
    static const char digits[] = "0123456789abcdef";
    for (int row = 0; row < h; row++)
        for (int col = 0; col < w; col++) {
            // The sums are made in 64 bits because x and y come unchecked from the request, and
            // adding a column to a value near INT_MAX would overflow an int. Pixels outside the
            // 1024 by 512 VRAM print as 0000, so the text keeps its full length.
            const int64_t px = static_cast<int64_t>(x) + col, py = static_cast<int64_t>(y) + row;
            const uint16_t v = (px >= 0 && py >= 0 && px < 1024 && py < 512)
                                   ? gpu_vram_peek(static_cast<uint32_t>(px), static_cast<uint32_t>(py))
                                   : 0;
            // Highest digit first: 0x7C1F prints as 7c1f. Rows follow each other without a break,
            // so with w = 8 the pixel in column 2 of row 1 starts at character 40.
            const char quad[4] = {digits[v >> 12], digits[(v >> 8) & 15], digits[(v >> 4) & 15], digits[v & 15]};
            diag_put_text(&r.t, quad, 4);
        }
    diag_put(&r.t, "\"}");
    r.send();
}

// Only arms the capture. The quads are picked up later with get_quads, once the GPU has drawn
// some.
void handle_capture_quads(int id, const char*)
{
    gpu_arm_shaded_quad_capture();
    dbg_dev_ok(id);
}

// The count of the last capture stays until the next arming.
int32_t s_quad_count;
GpuShadedQuadRecord s_quads[GPU_SHADED_QUAD_CAPTURE_MAX];

void handle_get_quads(int id, const char*)
{
    const GpuShadedQuadRecord* got = nullptr;
    // The number is cut to the size of s_quads before the copy, and a negative one becomes 0
    // afterwards.
    int32_t n = gpu_get_shaded_quad_capture(&got);
    if (n > GPU_SHADED_QUAD_CAPTURE_MAX) n = GPU_SHADED_QUAD_CAPTURE_MAX;
    if (got != nullptr && n > 0) std::memcpy(s_quads, got, sizeof(GpuShadedQuadRecord) * static_cast<size_t>(n));
    s_quad_count = n < 0 ? 0 : n;
    char buf[8192];
    DiagText t = diag_text(buf, sizeof buf, 0);
    diag_put(&t, "{\"id\":%d,\"ok\":true,\"count\":%d,\"quads\":[", id, s_quad_count);
    // Stops starting quads at 7936 characters, which leaves 256 of the buffer for the last one and
    // the close.
    for (int32_t i = 0; i < s_quad_count && t.len < 7936; i++) {
        const GpuShadedQuadRecord& q = s_quads[i];
        diag_put(&t, "%s{\"v\":[%d,%d,%d,%d,%d,%d,%d,%d],\"c\":[\"0x%06X\",\"0x%06X\",\"0x%06X\",\"0x%06X\"]}",
                 sep(static_cast<uint64_t>(i)), q.x[0], q.y[0], q.x[1], q.y[1], q.x[2], q.y[2], q.x[3], q.y[3],
                 q.colour[0] & 0xFFFFFF, q.colour[1] & 0xFFFFFF, q.colour[2] & 0xFFFFFF, q.colour[3] & 0xFFFFFF);
    }
    diag_put(&t, "]}");
    debug_server_send_line(buf);
}

//---- NCLIP --------------------------------------------------------------------------------------
GteNclipStat s_nclip_funcs[256], s_nclip_sites[256];

// Rows are positional: key, count, first, second and last frame. The caller writes the brackets
// around the list and has already limited n to the size of the array.
void put_nclip_list(DiagText* t, const GteNclipStat* recs, int32_t n)
{
    for (int32_t i = 0; i < n; i++)
        diag_put(t, "%s[\"0x%08X\",%u,%u,%u,%u]", sep(static_cast<uint64_t>(i)), recs[i].key, recs[i].count,
                 recs[i].first, recs[i].second, recs[i].last_frame);
}

void handle_nclip_stats(int id, const char* line)
{
    const int reset = json_get_int(line, "reset", 0), exact = json_get_int(line, "exact", -1);
    int32_t nf = gte_nclip_func_stats(s_nclip_funcs, 256), ns = gte_nclip_site_stats(s_nclip_sites, 256);
    // The counts index the arrays and size the reply, so they are held to 0 to 256 before either
    // use.
    nf = dbg_clamp(nf, 0, 256);
    ns = dbg_clamp(ns, 0, 256);
    // A row takes at most 59 characters with its comma, so 72 a row leaves slack.
    DbgReply r(static_cast<size_t>(nf + ns) * 72 + 256);
    if (!r.ok()) return dbg_dev_fail(id, "alloc failed");
    uint64_t hits = 0, fallbacks = 0, disagreements = 0;
    gte_nclip_precise_stats(&hits, &fallbacks, &disagreements);
    diag_put(&r.t,
             "{\"id\":%d,\"ok\":true,\"enabled\":%d,\"exact\":%d,\"hits\":%llu,\"fallbacks\":%llu,"
             "\"disagreements\":%llu,\"funcs\":[",
             id, gpu_ws_precise_nclip_enabled() ? 1 : 0, gte_nclip_exact_enabled() ? 1 : 0, dbg_ull(hits),
             dbg_ull(fallbacks), dbg_ull(disagreements));
    put_nclip_list(&r.t, s_nclip_funcs, nf);
    diag_put(&r.t, "],\"sites\":[");
    put_nclip_list(&r.t, s_nclip_sites, ns);
    diag_put(&r.t, "]}");
    r.send();
    if (reset != 0) gte_nclip_stats_reset();   // after the reply: it shows the figures it clears
    // Changed after the reply is sent, so "exact" in that reply is the former setting. Without the
    // key the value is -1 and the setting stays.
    if (exact >= 0) gte_nclip_exact_set_enabled(exact != 0 ? 1 : 0);
}

//---- OpenGL probes, see (4) -----------------------------------------------------------------------
void put_hex16(DiagText* t, const uint16_t* px, size_t n)
{
    static const char digits[] = "0123456789abcdef";
    for (size_t i = 0; i < n; i++) {
        const uint16_t v = px[i];
        // Highest digit first, in the same form as vram_peek prints, so the two texts can be
        // compared directly.
        const char quad[4] = {digits[v >> 12], digits[(v >> 8) & 15], digits[(v >> 4) & 15], digits[v & 15]};
        diag_put_text(t, quad, 4);
    }
}

// Reads a rectangle back through the renderer. Unlike vram_peek, it refuses a rectangle that is
// partly outside VRAM instead of filling with zeros.
void handle_gl_fbo_peek(int id, const char* line)
{
    const int x = json_get_int(line, "x", 0), y = json_get_int(line, "y", 0);
    const int w = dbg_clamp(json_get_int(line, "w", 8), 1, 128), h = dbg_clamp(json_get_int(line, "h", 1), 1, 128);
    uint16_t* px = static_cast<uint16_t*>(std::malloc(sizeof(uint16_t) * static_cast<size_t>(w) * h));
    if (px == nullptr) return dbg_dev_fail(id, "alloc failed");
    const bool inside = x >= 0 && y >= 0 && x <= 1024 - w && y <= 512 - h;   // no sum that could overflow
    // The renderer is not asked when the rectangle is outside: with w = 128 the last allowed x is
    // 896. Both causes share one error text.
    if (!inside || gl_renderer_fbo_peek(x, y, w, h, px) == 0) {
        std::free(px);
        return dbg_dev_fail(id, "GL pipeline inactive or rect out of range");
    }
    int32_t dirty = 0, pending[5] = {}, pack[5] = {};
    gl_renderer_diag(&dirty, pending, pack);
    DbgReply r(static_cast<size_t>(w) * h * 4 + 256);
    if (!r.ok()) {
        std::free(px);
        return dbg_dev_fail(id, "alloc failed");
    }
    diag_put(&r.t,
             "{\"id\":%d,\"ok\":true,\"x\":%d,\"y\":%d,\"w\":%d,\"h\":%d,\"gpu_dirty\":%d,\"pending\":[%d,%d,%d,%d,%d],"
             "\"pack\":[%d,%d,%d,%d,%d],\"hex\":\"",
             id, x, y, w, h, dirty, pending[0], pending[1], pending[2], pending[3], pending[4], pack[0], pack[1],
             pack[2], pack[3], pack[4]);
    put_hex16(&r.t, px, static_cast<size_t>(w) * h);
    diag_put(&r.t, "\"}");
    // The pixels are already in the reply as text, so their buffer can go before the send.
    std::free(px);
    r.send();
}

void handle_gl_vram_diff(int id, const char*)
{
    uint32_t count = 0, values[GL_DIFF_SAMPLES] = {};
    // The box starts inverted, with its minimum past the VRAM edge and its maximum at -1. An
    // untouched box therefore reads as empty.
    int32_t bbox[4] = {1024, 512, -1, -1}, xy[2 * GL_DIFF_SAMPLES] = {};
    const int32_t rc = gl_renderer_vram_diff(&count, bbox, xy, values);
    if (rc <= 0) return dbg_dev_fail(id, "GL pipeline inactive");
    // A positive result is one more than the number of samples, so 1 means success with none. The
    // clamp keeps the index inside both arrays.
    const int32_t samples = dbg_clamp(rc - 1, 0, GL_DIFF_SAMPLES);
    int32_t dirty = 0;
    gl_renderer_diag(&dirty, nullptr, nullptr);
    char buf[1024];
    DiagText t = diag_text(buf, sizeof buf, 0);
    diag_put(&t, "{\"id\":%d,\"ok\":true,\"mismatches\":%u,\"bbox\":[%d,%d,%d,%d],\"gpu_dirty\":%d,\"samples_xy_fbo_cpu\":[",
             id, count, bbox[0], bbox[1], bbox[2], bbox[3], dirty);
    // A sample packs two pixels, the framebuffer's in the low half and the CPU side's in the high
    // half: 0x12347FFF prints as "0x7FFF","0x1234".
    for (int32_t i = 0; i < samples; i++)
        diag_put(&t, "%s[%d,%d,\"0x%04X\",\"0x%04X\"]", sep(static_cast<uint64_t>(i)), xy[2 * i], xy[2 * i + 1],
                 values[i] & 0xFFFF, values[i] >> 16);
    diag_put(&t, "]}");
    debug_server_send_line(buf);
}

void handle_gl_coh_ring(int id, const char* line)
{
    const int n = dbg_clamp(json_get_int(line, "n", 200), 1, 8192);
    const int frame_min = json_get_int(line, "frame_min", -1);
    // One event per 64 bytes and one more for the header, plus the 128 that
    // printing keeps free: a single event fits too.
    const size_t size = static_cast<size_t>(n + 1) * 64 + 128;
    DbgReply r(size);
    if (!r.ok()) return dbg_dev_fail(id, "alloc failed");
    const uint64_t total = gl_renderer_coh_total();
    diag_put(&r.t, "{\"id\":%d,\"ok\":true,\"total\":%llu,\"events\":[", id, dbg_ull(total));
    uint64_t printed = 0;
    // Starts n events before the end: a total of 1000 with n = 200 starts at 800. The frame filter
    // applies inside this window, so n limits the events looked at and the list may be shorter.
    for (uint64_t s = total > static_cast<uint64_t>(n) ? total - n : 0; s < total && r.t.len <= size - 128; s++) {
        GlCohEvent e{};
        if (gl_renderer_coh_get(s, &e) == 0) continue;
        if (frame_min >= 0 && e.frame < static_cast<uint32_t>(frame_min)) continue;
        if (!diag_put(&r.t, "%s[%llu,%u,\"%s\",%d,%d,%d,%d]", sep(printed), dbg_ull(s), e.frame,
                      gl_renderer_coh_kind_name(e.kind), e.x0, e.y0, e.x1, e.y1))
            break;
        printed++;
    }
    diag_put(&r.t, "]}");
    r.send();
}

}  // namespace

//---- rows ----------------------------------------------------------------------------------------
const DebugServerCommand g_dbg_rows_gpu[] = {
    {"gpu_state", handle_gpu_state},
    {"gpu_opcodes", handle_gpu_opcodes},
    {"gpu_ring_stats", handle_gpu_ring_stats},
    {"gpu_frame_dump", handle_gpu_frame_dump},
    {"gp1_dump", handle_gp1_dump},
    {"gpu_timeline", handle_gpu_timeline},
    {"vram_peek", handle_vram_peek},
    {"capture_quads", handle_capture_quads},
    {"get_quads", handle_get_quads},
    {"nclip_stats", handle_nclip_stats},
    {"gl_fbo_peek", handle_gl_fbo_peek},
    {"gl_vram_diff", handle_gl_vram_diff},
    {"gl_coh_ring", handle_gl_coh_ring},
    {nullptr, nullptr},
};
