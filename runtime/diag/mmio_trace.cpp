// mmio_trace.cpp - the debug server's I/O traces: every guest store to an
// I/O register, the guest loads from I/O registers inside a small table of
// read ranges, and the call-focus ring, with their ten commands.
//
// Design notes
//  (1) The memory map calls debug_server_trace_mmio_write before every I/O
//      store and debug_server_trace_mmio_read after every I/O load; the
//      records are taken only while the server listens (the write observer
//      a test tool registers is called either way). Each record carries the
//      registers, SR, EPC, I_STAT and I_MASK of the moment.
//  (2) The call-focus ring has no recorder: nothing says which calls to
//      take or which register holds the object, so its commands serve an
//      empty ring.
//  (3) A dump's buffer is sized from its count but never above the dump
//      limit (DEBUG_SERVER_DUMP_BYTES): entries stop with 512 bytes of
//      margin left (a record prints in under 400), the JSON stays closed and "capped" says the limit cut
//      the list, so one dump costs the emulation thread milliseconds.
#include <cstdio>
#include <cstring>
#include <vector>

#include "core/bounded_text.h"
#include "diag/debug_server.h"
#include "psx_cpu.h"
#include "psx_diag.h"
#include "psx_interrupts.h"

//---- state ---------------------------------------------------------------------------------------
static constexpr uint32_t MMIO_RING = 262144, FOCUS_RING = 1048576;
// Table capacity. The defaults fill slots 0 and 1, so rtrace_arm can add six more ranges before it
// refuses.
static constexpr int READ_RANGES = 8;

// Both I/O rings use this layout. Its fields take 73 bytes and are padded to 80 for the 8-byte
// seq, so a ring of 262,144 records needs 20 MiB.
struct MmioRecord {
    uint64_t seq;
    // addr keeps the address as the caller passed it, not the masked physical one, so the dump's
    // addr filter has to name the same form.
    uint32_t addr, val, func, pc, cpu_pc, ra, sp, a[4], sr, epc, i_stat, i_mask, frame;
    uint8_t  w;
};
static_assert(sizeof(MmioRecord) == 80, "the MMIO record's size");
struct CallFocusRecord {
    uint64_t seq;
    // The dump filters on word 0 as the function and word 3 as the frame, and labels every word
    // from its name table, so this order and that table must agree.
    uint32_t w[50];
};

struct MmioRing {
    MmioRecord* rec;
    uint64_t seq;
    // The slot the next record goes into, equal to seq mod 262,144. Both must be advanced and
    // zeroed together, because the dump takes its start slot from head but the number of records
    // from seq.
    uint32_t head;
};
static MmioRing s_mmio, s_rtrace;
static CallFocusRecord* s_call_focus;
static uint64_t s_call_focus_seq;
static uint32_t s_read_ranges[READ_RANGES][2];
static int s_read_range_count;
// Lets the range commands fill in the defaults when they run before mmio_trace_rings, which loads
// them again and so drops ranges armed earlier.
static bool s_ranges_loaded;
// True only when both I/O rings exist, which is why record() indexes rec without testing it.
static bool s_recording;
static PsxMmioWriteObserver s_mmio_write_observer;

// Bounds are physical, with the low end included and the high end excluded: the first pair covers
// 0x1F801800 to 0x1F801803. Setting the count to 2 discards ranges armed in later slots; their old
// bounds stay in the array but are not looked at.
static void load_default_ranges(void)
{
    s_read_ranges[0][0] = 0x1F801800;
    s_read_ranges[0][1] = 0x1F801804;
    s_read_ranges[1][0] = 0x1F801070;
    s_read_ranges[1][1] = 0x1F801078;
    s_read_range_count = 2;
    s_ranges_loaded = true;
}

void mmio_trace_rings(void)
{
    dbg_ring_reserve(reinterpret_cast<void**>(&s_mmio.rec), sizeof(MmioRecord) * MMIO_RING, "MMIO write trace");
    dbg_ring_reserve(reinterpret_cast<void**>(&s_rtrace.rec), sizeof(MmioRecord) * MMIO_RING, "MMIO read trace");
    dbg_ring_reserve(reinterpret_cast<void**>(&s_call_focus), sizeof(CallFocusRecord) * FOCUS_RING, "call focus");
    s_mmio.seq = s_rtrace.seq = 0;
    s_mmio.head = s_rtrace.head = 0;
    s_call_focus_seq = 0;
    load_default_ranges();
    // One missing I/O ring stops recording into both; a missing call-focus ring has no effect
    // here.
    s_recording = s_mmio.rec != nullptr && s_rtrace.rec != nullptr;
}

//---- recording, see (1) --------------------------------------------------------------------------
static void record(MmioRing* ring, uint32_t address, uint32_t value, uint32_t width)
{
    MmioRecord& r = ring->rec[ring->head];
    // Without a CPU context the register fields are written as zero, so nothing remains from the
    // record that held this slot before.
    const CPUState* c = debug_cpu_ptr;
    // The number keeps running when the ring wraps: record 262,144 goes into slot 0 but still
    // carries 262,144.
    r.seq = ring->seq++;
    r.addr = address;
    r.val = value;
    r.func = g_debug_current_func_addr;
    r.pc = g_debug_last_store_pc;
    r.cpu_pc = c ? c->pc : 0;
    r.ra = c ? c->gpr[31] : 0;
    r.sp = c ? c->gpr[29] : 0;
    for (int i = 0; i < 4; i++) r.a[i] = c ? c->gpr[4 + i] : 0;
    r.sr = c ? c->cop0[12] : 0;
    r.epc = c ? c->cop0[14] : 0;
    r.i_stat = i_stat;
    r.i_mask = i_mask;
    r.frame = static_cast<uint32_t>(s_frame_count);
    r.w = static_cast<uint8_t>(width);
    ring->head = (ring->head + 1) % MMIO_RING;
}

void debug_server_set_mmio_write_observer(PsxMmioWriteObserver observer) { s_mmio_write_observer = observer; }

void debug_server_trace_mmio_write(uint32_t address, uint32_t value, uint32_t width_bytes)
{
    // Called before the record is taken, so any change the observer makes to the CPU or interrupt
    // registers would show up in it.
    if (s_mmio_write_observer) s_mmio_write_observer(address, value, width_bytes);
    if (s_recording) record(&s_mmio, address, value, width_bytes);
    // Gets the unmasked address and runs even when the rings are missing.
    gp1_trace_note(address, value);
}

void debug_server_trace_mmio_read(uint32_t address, uint32_t value, uint32_t width_bytes)
{
    if (!s_recording) return;
    // Drops the segment bits so that mirrors of a register match the same range: 0x9F801800 and
    // 0xBF801800 both become 0x1F801800.
    const uint32_t phys = address & 0x1FFFFFFF;
    // The first matching range ends the search, so a load covered by two overlapping ranges is
    // recorded once.
    for (int i = 0; i < s_read_range_count; i++)
        if (phys >= s_read_ranges[i][0] && phys < s_read_ranges[i][1]) return record(&s_rtrace, address, value, width_bytes);
}

//---- commands ------------------------------------------------------------------------------------
static void fail(int id, const char* error) { debug_server_send_fmt("{\"id\":%d,\"ok\":false,\"error\":\"%s\"}", id, error); }
static void plain_ok(int id) { debug_server_send_fmt("{\"id\":%d,\"ok\":true}", id); }
// Sequence number of the oldest record still held. With a capacity of 262,144, a total of 262,150
// gives 6; a ring that has not wrapped gives 0.
static uint64_t oldest_of(uint64_t total, uint32_t cap) { return total > cap ? total - cap : 0; }
// An empty ring gives 0, just like a ring holding only record 0; the total sent alongside tells
// them apart.
static uint64_t newest_of(uint64_t total) { return total ? total - 1 : 0; }

// Walks a ring by age and prints the records that pass the filters. A record filtered out uses up
// neither count nor buffer, so a narrow filter can search the whole ring. The caller must have
// checked that the ring exists.
static void ring_dump(int id, const char* line, const MmioRing& ring)
{
    char text[32];
    // Tests only whether the key is present, since a filter for address 0 could not be told from
    // the fallback 0 of json_get_hex.
    const bool by_addr = json_get_str(line, "addr", text, sizeof text) != nullptr;
    const uint32_t addr = json_get_hex(line, "addr", 0);
    // Both bounds are inclusive, unlike frame_hi in the call-focus dump; a negative one, the
    // default, leaves that side open.
    const int frame_lo = json_get_int(line, "frame_lo", -1), frame_hi = json_get_int(line, "frame_hi", -1);
    int count = json_get_int(line, "count", 65536);
    // Has to come before the size is computed, where a negative count would turn into a huge
    // size_t.
    count = count < 1 ? 1 : count > static_cast<int>(MMIO_RING) ? static_cast<int>(MMIO_RING) : count;
    const bool newest = json_get_int(line, "newest", 0) != 0;
    // Allows 512 bytes per entry and 256 for head and tail: a count of 1 asks for 768 bytes, the
    // default 65,536 for 32 MiB and 256 bytes before the limit applies.
    size_t size = static_cast<size_t>(count) * 512 + 256;
    if (size > DEBUG_SERVER_DUMP_BYTES) size = DEBUG_SERVER_DUMP_BYTES;   // see (3)
    std::vector<char> buf(size);
    PsxBoundedText t = psx_text_open(buf.data(), buf.size());
    const uint64_t total = ring.seq;
    const uint32_t avail = static_cast<uint32_t>(total < MMIO_RING ? total : MMIO_RING);
    psx_text_put(&t, "{\"id\":%d,\"ok\":true,\"total\":%llu,\"available\":%u,\"entries\":[", id,
                 static_cast<unsigned long long>(total), avail);
    // After the ring has wrapped, head is at the oldest record, the next to be overwritten; until
    // then the oldest is in slot 0.
    const uint32_t start = total >= MMIO_RING ? ring.head : 0;
    uint32_t emitted = 0, k = 0;
    for (; k < avail && emitted < static_cast<uint32_t>(count) && psx_text_room(&t) >= 512; k++) {   // a record and the close
        // With a total of 262,150, start is 6: oldest first visits slots 6, 7 and so on, newest
        // first begins at (6 + 262,143) mod 262,144 = 5.
        const MmioRecord& r = ring.rec[newest ? (start + avail - 1 - k) % MMIO_RING : (start + k) % MMIO_RING];
        if (by_addr && r.addr != addr) continue;
        if (frame_lo >= 0 && static_cast<int32_t>(r.frame) < frame_lo) continue;
        if (frame_hi >= 0 && static_cast<int32_t>(r.frame) > frame_hi) continue;
        psx_text_put(&t, "%s{\"seq\":%llu,\"addr\":\"0x%08X\",\"val\":\"0x%08X\",\"func\":\"0x%08X\",\"pc\":\"0x%08X\","
                         "\"cpu_pc\":\"0x%08X\",\"ra\":\"0x%08X\",\"sp\":\"0x%08X\",\"a0\":\"0x%08X\",\"a1\":\"0x%08X\","
                         "\"a2\":\"0x%08X\",\"a3\":\"0x%08X\",\"sr\":\"0x%08X\",\"epc\":\"0x%08X\",\"i_stat\":\"0x%08X\","
                         "\"i_mask\":\"0x%08X\",\"frame\":%u,\"w\":%u}",
                     emitted ? "," : "", static_cast<unsigned long long>(r.seq), r.addr, r.val, r.func, r.pc, r.cpu_pc,
                     r.ra, r.sp, r.a[0], r.a[1], r.a[2], r.a[3], r.sr, r.epc, r.i_stat, r.i_mask, r.frame, r.w);
        emitted++;
    }
    // With the count unmet and records left over, lack of room is the only loop condition that can
    // have failed. Reaching the count or the end of the ring reports false.
    const bool capped = emitted < static_cast<uint32_t>(count) && k < avail;   // the limit stopped the walk
    psx_text_put(&t, "],\"emitted\":%u,\"capped\":%s}", emitted, capped ? "true" : "false");
    debug_server_send_line(buf.data());
}

static void cmd_mmio_dump(int id, const char* line)
{
    if (s_mmio.rec == nullptr) return fail(id, "mmio trace not initialized");
    ring_dump(id, line, s_mmio);
}

static void cmd_rtrace_dump(int id, const char* line)
{
    if (s_rtrace.rec == nullptr) return fail(id, "rtrace not initialized");
    ring_dump(id, line, s_rtrace);
}

// Resets zero only the slots records reached (from slot 0 up), so an
// untouched reserved ring stays untouched.
static size_t used(uint64_t total, uint32_t cap) { return static_cast<size_t>(total < cap ? total : cap); }

static void ring_clear(MmioRing* ring)
{
    // The length comes from seq, so the clearing has to happen before seq is zeroed.
    if (ring->rec != nullptr) std::memset(ring->rec, 0, sizeof(MmioRecord) * used(ring->seq, MMIO_RING));
    ring->seq = 0;
    ring->head = 0;
}
static void cmd_mmio_clear(int id, const char*)
{
    ring_clear(&s_mmio);
    plain_ok(id);
}
static void cmd_rtrace_clear(int id, const char*)
{
    ring_clear(&s_rtrace);
    plain_ok(id);
}

// Adds one physical range, high end excluded. Ranges leave the table only when load_default_ranges
// cuts it back to two.
static void cmd_rtrace_arm(int id, const char* line)
{
    if (!s_ranges_loaded) load_default_ranges();
    if (s_read_range_count >= READ_RANGES) return fail(id, "max ranges reached");   // before the keys
    char text[32];
    // A missing bound is refused before a slot is taken, so a failed command leaves the table as
    // it was.
    if (json_get_str(line, "lo", text, sizeof text) == nullptr) return fail(id, "missing lo");
    if (json_get_str(line, "hi", text, sizeof text) == nullptr) return fail(id, "missing hi");
    // Masked the same way as the load address; a low bound kept as 0xBF801800 would lie above
    // every masked address and never match.
    const uint32_t lo = json_get_hex(line, "lo", 0) & 0x1FFFFFFF, hi = json_get_hex(line, "hi", 0) & 0x1FFFFFFF;
    const int slot = s_read_range_count++;
    s_read_ranges[slot][0] = lo;
    s_read_ranges[slot][1] = hi;
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"slot\":%d,\"lo\":\"0x%08X\",\"hi\":\"0x%08X\"}", id, slot, lo, hi);
}

static void cmd_rtrace_ranges(int id, const char*)
{
    if (!s_ranges_loaded) load_default_ranges();
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"count\":%d,\"ranges\":[", id, s_read_range_count);
    for (int i = 0; i < s_read_range_count; i++) {
        if (i) debug_server_send_fmt(",");
        debug_server_send_fmt("{\"slot\":%d,\"lo\":\"0x%08X\",\"hi\":\"0x%08X\"}", i, s_read_ranges[i][0], s_read_ranges[i][1]);
    }
    debug_server_send_fmt("]}");
}

static void cmd_rtrace_stats(int id, const char*)
{
    if (!s_ranges_loaded) load_default_ranges();
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"total\":%llu,\"capacity\":%d,\"oldest_seq\":%llu,\"newest_seq\":%llu,"
                          "\"ranges\":%d}",
                          id, static_cast<unsigned long long>(s_rtrace.seq), static_cast<int>(MMIO_RING),
                          static_cast<unsigned long long>(oldest_of(s_rtrace.seq, MMIO_RING)),
                          static_cast<unsigned long long>(newest_of(s_rtrace.seq)), s_read_range_count);
}

static void cmd_call_focus_dump(int id, const char* line)
{
    if (s_call_focus == nullptr) return fail(id, "call_focus not initialized");
    const uint64_t total = s_call_focus_seq;
    const uint64_t avail = total < FOCUS_RING ? total : FOCUS_RING;
    const uint64_t oldest = total - avail;
    // Pulls a requested number into the span from oldest to total, so the window cannot name
    // overwritten or unwritten records. total itself is allowed because the window's upper end is
    // excluded.
    auto clamp = [&](uint64_t v) { return v < oldest ? oldest : v > total ? total : v; };
    const uint64_t seq_lo = clamp(json_get_u64(line, "seq_lo", oldest)), seq_hi = clamp(json_get_u64(line, "seq_hi", total));
    char text[32];
    uint32_t func_lo, func_hi;
    if (json_get_str(line, "func", text, sizeof text) != nullptr) {
        func_lo = json_get_hex(line, "func", 0);
        // A single function becomes a range one address wide, so the loop needs just one form of
        // test.
        func_hi = func_lo + 1;
    } else {
        func_lo = json_get_hex(line, "func_lo", 0);
        func_hi = json_get_hex(line, "func_hi", 0xFFFFFFFFu);
    }
    // The upper frame is excluded: frame 100 alone is frame_lo 100 and frame_hi 101.
    const uint64_t frame_lo = json_get_u64(line, "frame_lo", 0), frame_hi = json_get_u64(line, "frame_hi", 0xFFFFFFFFu);
    int count = json_get_int(line, "count", 128);
    count = count < 1 ? 1 : count > 512 ? 512 : count;
    const bool newest = json_get_int(line, "newest", 0) != 0;
    // The walk stops adding entries 1,280 bytes before the end of the buffer, which leaves room
    // for one last record and the closing text. For a count of 1 the limit is 256 and the buffer
    // 1,536 bytes.
    const size_t limit = static_cast<size_t>(count) * 1280 - 1024;
    std::vector<char> buf(static_cast<size_t>(count) * 1280 + 256);
    PsxBoundedText t = psx_text_open(buf.data(), buf.size());
    psx_text_put(&t, "{\"id\":%d,\"ok\":true,\"total\":%llu,\"available\":%llu,\"oldest\":%llu,\"seq_lo\":%llu,"
                     "\"seq_hi\":%llu,\"entries\":[",
                 id, static_cast<unsigned long long>(total), static_cast<unsigned long long>(avail),
                 static_cast<unsigned long long>(oldest), static_cast<unsigned long long>(seq_lo),
                 static_cast<unsigned long long>(seq_hi));
    int emitted = 0;
    for (uint64_t k = 0; seq_lo + k < seq_hi && emitted < count && t.len < limit; k++) {
        const uint64_t seq = newest ? seq_hi - 1 - k : seq_lo + k;
        const CallFocusRecord& r = s_call_focus[seq % FOCUS_RING];
        // A slot counts only while it carries the number being looked for, the same rule the seq
        // window relies on.
        if (r.seq != seq) continue;
        const uint32_t func = r.w[0], frame = r.w[3];
        if (func < func_lo || func >= func_hi || frame < frame_lo || frame >= frame_hi) continue;
        // Listed in the word order of CallFocusRecord. Inserting a name also shifts the indices
        // used in the decimal test below.
        static const char* const names[50] = {
            "func", "ra", "pc", "frame", "sp", "v0", "v1", "a0", "a1", "a2", "a3", "t0", "t1", "s0", "s1", "s2", "s3",
            "stk10", "stk14", "stk18", "stk20", "stk40", "obj", "obj10", "obj14", "obj18", "obj30", "obj30_0",
            "obj30_1", "obj34", "obj35", "obj36", "obj37", "obj38", "obj3c", "obj40", "obj44", "obj45", "obj46",
            "obj49", "obj4a", "obj50", "obje0", "obje3", "obje4", "obje5", "obje6", "obje8", "obje9", "objea"};
        psx_text_put(&t, "%s{\"seq\":%llu", emitted ? "," : "", static_cast<unsigned long long>(r.seq));
        for (int i = 0; i < 50; i++) {
            // Word 3 (frame), words 27 to 33 and words 36 to 49 print as decimal numbers, the rest
            // as hex strings; obj3c and obj40, at 34 and 35, are the gap between the two runs.
            const bool number = i == 3 || (i >= 27 && i <= 33) || (i >= 36 && i <= 49);
            // Both formats take a name and one 32-bit word, so either can be picked at run time.
            psx_text_put(&t, number ? ",\"%s\":%u" : ",\"%s\":\"0x%08X\"", names[i], r.w[i]);
        }
        psx_text_put(&t, "}");
        emitted++;
    }
    psx_text_put(&t, "],\"emitted\":%d}", emitted);
    debug_server_send_line(buf.data());
}

static void cmd_call_focus_stats(int id, const char*)
{
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"total\":%llu,\"capacity\":%d,\"oldest_seq\":%llu,\"newest_seq\":%llu}",
                          id, static_cast<unsigned long long>(s_call_focus_seq), static_cast<int>(FOCUS_RING),
                          static_cast<unsigned long long>(oldest_of(s_call_focus_seq, FOCUS_RING)),
                          static_cast<unsigned long long>(newest_of(s_call_focus_seq)));
}

static void cmd_call_focus_reset(int id, const char*)
{
    // Like ring_clear, this needs the old total for its length, so the total is zeroed afterwards.
    if (s_call_focus != nullptr) std::memset(s_call_focus, 0, sizeof(CallFocusRecord) * used(s_call_focus_seq, FOCUS_RING));
    s_call_focus_seq = 0;
    plain_ok(id);
}

// The null pair ends the table; new commands go above it.
const DebugServerCommand g_dbg_rows_mmio[] = {
    {"mmio_dump", cmd_mmio_dump},           {"mmio_clear", cmd_mmio_clear},
    {"rtrace_dump", cmd_rtrace_dump},       {"rtrace_clear", cmd_rtrace_clear},
    {"rtrace_arm", cmd_rtrace_arm},         {"rtrace_ranges", cmd_rtrace_ranges},
    {"rtrace_stats", cmd_rtrace_stats},     {"call_focus_dump", cmd_call_focus_dump},
    {"call_focus_stats", cmd_call_focus_stats}, {"call_focus_reset", cmd_call_focus_reset},
    {nullptr, nullptr},
};
