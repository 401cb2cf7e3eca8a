// dbg_cmd_sio.cpp - the debug commands that look into the serial port that
// carries the pad and memory-card protocols: its registers and protocol
// counters, its byte trace, its interrupt ring, the pacing model, the
// per-device arming audit, and the server's own control-register trace
// with its recorder.
//
// Design notes
//  (1) The byte trace and the interrupt ring belong to the serial port,
//      which fills them; the commands only window and format them.
//  (2) The control-register trace (65,536 records of 80 bytes, record n in
//      slot n mod 65,536) is the server's: reserved when the server starts
//      (pages cost memory only where records land) and written by
//      debug_server_log_sio_write, which the port calls on every register
//      write, for writes to the control register while the server listens.
//  (3) The PC trace has no writer: its two commands answer empty lists.
//  (4) The port numbers bytes and interrupts from 1; record n sits in the
//      slot before the next-write index when n is the newest.
//  (5) A byte_seq window keeps lo <= byte_seq <= hi with lo = byte_seq -
//      max(before, 0) (at least 0) and hi = byte_seq + after, or byte_seq
//      itself when after is negative.
//  (6) The lists are streamed: one line per piece through the formatted
//      send, counts clamped first so the whole reply fits the dump limit
//      (dbg_stream_fit); a list the clamp cut says "capped":true.
// Sections: state, recorder, single-line commands, byte trace, PC trace,
// control-register trace, interrupt ring, rows.
#include <cstdio>
#include <cstring>

#include "devices/sio.h"
#include "diag/dbg_device_cmds.h"
#include "psx_cpu.h"
#include "psx_interrupts.h"

//---- state -----------------------------------------------------------------------------------
namespace {

// Slot count of the control-register trace, used both to size the reservation and as the modulus
// that finds a slot. At 80 bytes a record the whole ring spans 5,242,880 bytes.
constexpr uint32_t CTRL_TRACE = 65536;

// One control-register write, with the guest registers and interrupt state at that moment. seq
// must hold the record's own number, because the readers compare it with the number they expect
// before they send a slot.
struct CtrlRegRecord {
    uint64_t seq;
    uint32_t pc, func, value, byte_seq, cpu_pc, ra, sp, v0, v1, a0, a1, a2, a3, sr, epc, istat, imask;
    uint8_t  width, in_exc, ctr;
};
// The 8-byte seq, seventeen 32-bit words and three bytes make 79, and the 8-byte alignment of seq
// pads that to 80. A new field changes the size and with it the memory the ring needs.
static_assert(sizeof(CtrlRegRecord) == 80, "control-register records are 80 bytes");

CtrlRegRecord* s_ctrl_trace;   // null until the server starts, see (2)
// Number the next record will get, and so also the count of records since the last clear. These
// numbers start at 0, unlike the port's own, so the newest record is this value minus 1.
uint64_t s_ctrl_trace_seq;

// Comma before an entry unless it is the first. Callers pass the number of entries already sent,
// so entries that a filter skips leave no stray comma.
const char* sep(uint64_t emitted) { return emitted ? "," : ""; }

}  // namespace

// Hands over the address of s_ctrl_trace so that the reservation can fill it in. While the pointer
// is null the recorder returns before it takes a number, and the two list commands skip their
// loops.
void sio_ctrl_trace_rings(void)
{
    dbg_ring_reserve(reinterpret_cast<void**>(&s_ctrl_trace), sizeof(CtrlRegRecord) * CTRL_TRACE,
                     "serial control-register trace");
}

//---- recorder, see (2) -----------------------------------------------------------------------
void debug_server_log_sio_write(uint32_t address, uint32_t value, uint32_t width_bytes)
{
    // The mask drops the top three address bits, so the cached and uncached mirrors of a register
    // compare equal: 0x9F801000 and 0xBF801000 both become 0x1F801000. The null test comes first
    // and makes the call cheap while no ring exists.
    if (s_ctrl_trace == nullptr || (address & 0x1FFFFFFFu) != SIO_REG_CTRL) return;
    const CPUState* c = debug_cpu_ptr;
    // Takes the number and advances the counter in one step; n then serves as both the stored seq
    // and the slot choice.
    const uint64_t n = s_ctrl_trace_seq++;
    // Zeroes every field first, so the register fields read 0 when there is no CPU state to copy
    // from.
    CtrlRegRecord r{};
    r.seq = n;
    r.pc = g_debug_last_store_pc;
    r.func = g_debug_current_func_addr;
    r.value = value;
    // Ties the write to the port's byte numbering. This is the field that cmd_sio_ctrl_reg_window
    // filters on, so one byte_seq can be looked up in the control, byte and interrupt lists alike.
    r.byte_seq = sio_get_seq();
    if (c != nullptr) {
        r.cpu_pc = c->pc;
        r.ra = c->gpr[PSX_REG_RA];
        r.sp = c->gpr[PSX_REG_SP];
        r.v0 = c->gpr[PSX_REG_V0];
        r.v1 = c->gpr[PSX_REG_V1];
        r.a0 = c->gpr[PSX_REG_A0];
        r.a1 = c->gpr[PSX_REG_A1];
        r.a2 = c->gpr[PSX_REG_A2];
        r.a3 = c->gpr[PSX_REG_A3];
        r.sr = c->cop0[PSX_COP0_SR];
        r.epc = c->cop0[PSX_COP0_EPC];
    }
    r.istat = i_stat;
    r.imask = i_mask;
    r.width = static_cast<uint8_t>(width_bytes);
    r.in_exc = psx_get_in_exception() ? 1 : 0;
    // The finished record is stored in one assignment over whatever was there: record 65,536 lands
    // in slot 0 and replaces record 0.
    s_ctrl_trace[n % CTRL_TRACE] = r;
}

namespace {

//---- single-line commands --------------------------------------------------------------------
void cmd_sio_state(int id, const char*)
{
    // Sends the whole reply in one call, so the argument order must follow the format string
    // exactly. The counters are cast to int to match their %d.
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"sio_stat\":\"0x%04X\",\"sio_ctrl\":\"0x%04X\",\"sio_rx\":\"0x%02X\","
        "\"pad_buttons\":\"0x%04X\",\"mc_probes\":%d,\"mc_acks\":%d,\"mc_cmds\":%d,\"mc_reads\":%d,"
        "\"mc_read_done\":%d,\"mc_last_caller\":\"0x%08X\",\"mc_aborts\":%d,\"mc_abort_state\":%d,"
        "\"mc_abort_ctrl\":\"0x%04X\",\"mc_max_state\":%d,\"tx_writes\":%d,\"tx_gated\":%d,"
        "\"last_ctrl_on_tx\":\"0x%04X\"}",
        id, sio_peek_stat(), sio_peek_ctrl(), sio_peek_rx_data() & 0xFF, sio_get_pad_buttons(),
        static_cast<int>(sio_get_mc_probe_count()), static_cast<int>(sio_get_mc_ack_count()),
        static_cast<int>(sio_get_mc_cmd_count()), static_cast<int>(sio_get_mc_read_count()),
        static_cast<int>(sio_get_mc_read_done()), sio_get_mc_last_caller(), static_cast<int>(sio_get_mc_abort_count()),
        sio_get_mc_abort_state(), sio_get_mc_abort_ctrl(), sio_get_mc_max_state(),
        static_cast<int>(sio_get_tx_writes()), static_cast<int>(sio_get_tx_gated()), sio_get_last_ctrl_on_tx());
}

// Reports the arming counters for each device. The reply is one JSON object sent in pieces: a
// header that opens by_device, one piece per device, then the braces that close both levels.
void cmd_sio_arm_audit(int id, const char*)
{
    SioArmAuditRecord a[3];
    sio_get_card_arm_audit(a);   // no device, pad, card
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"countdown_after_last_card\":%d,\"by_device\":{", id,
                          static_cast<int>(sio_get_card_arm_countdown_after()));
    // Maps the order of the reply to the order of the audit array: card is sent first but sits at
    // index 2, and none is sent last from index 0.
    static const struct { const char* name; int index; } k_devices[] = {{"card", 2}, {"pad", 1}, {"none", 0}};
    for (int i = 0; i < 3; i++) {
        const SioArmAuditRecord& r = a[k_devices[i].index];
        debug_server_send_fmt("%s\"%s\":{\"tx_total\":%u,\"armed\":%u,\"no_ack\":%u,\"no_ackirqen\":%u,"
                              "\"ctrl_last\":\"0x%04X\",\"stat_pre_last\":\"0x%04X\",\"stat_post_last\":\"0x%04X\"}",
                              i ? "," : "", k_devices[i].name, static_cast<uint32_t>(r.total),
                              static_cast<uint32_t>(r.acked_irq), static_cast<uint32_t>(r.not_acked),
                              static_cast<uint32_t>(r.acked_no_irq_enable), r.last_ctrl & 0xFFFF,
                              r.stat_before & 0xFFFF, r.stat_after & 0xFFFF);
    }
    debug_server_send_fmt("}}\n");
}

void cmd_sio_burst_stats(int id, const char*)
{
    // The port delivers its statistics as 80 raw bytes, that is ten 64-bit values. Copying them
    // into v with memcpy avoids reading a byte array through a pointer of another type, which
    // alignment and aliasing rules forbid.
    uint8_t raw[80];
    sio_get_burst_stats(raw);
    uint64_t v[10];
    std::memcpy(v, raw, sizeof v);
    // v[8] is a code for why the last burst ended. Codes 1 to 3 get names that match the three
    // break counters v[3] to v[5], and any other value prints as n/a.
    const char* reason = v[8] == 1 ? "idle" : v[8] == 2 ? "mode_clear" : v[8] == 3 ? "capped" : "n/a";
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"calls\":%llu,\"iters_total\":%llu,\"iter_max\":%llu,"
                          "\"break_idle\":%llu,\"break_mode_clear\":%llu,\"break_capped\":%llu,"
                          "\"fires_in_burst\":%llu,\"last_iters\":%llu,\"last_break_reason\":\"%s\"}\n",
                          id, dbg_ull(v[0]), dbg_ull(v[1]), dbg_ull(v[2]), dbg_ull(v[3]), dbg_ull(v[4]), dbg_ull(v[5]),
                          dbg_ull(v[6]), dbg_ull(v[7]), reason);
}

void cmd_pace_state(int id, const char*)
{
    // The array layout is a contract with sio_get_pace_state: p[0] selects the model name, p[7]
    // the bus owner, and the other values are printed as numbers. A change of order there must be
    // matched in the argument list below.
    int64_t p[16];
    sio_get_pace_state(p);
    unsigned long long u[16];
    // Converts to the type %llu expects. A negative value would show as a very large number, -1 as
    // 18446744073709551615.
    for (int i = 0; i < 16; i++) u[i] = static_cast<unsigned long long>(p[i]);
    const char* owner = p[7] == 0 ? "none" : p[7] == 1 ? "card" : p[7] == 2 ? "pad" : "unknown";
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"sio_model\":\"%s\",\"sio_quantum_cycles\":%llu,\"timing_active\":%d,"
        "\"shift_active\":%llu,\"shift_remaining\":%llu,\"tx_buffered\":%llu,\"ack_active\":%llu,"
        "\"ack_remaining\":%llu,\"bus_owner\":\"%s\",\"bus_byte_index\":%llu,\"tx_writes_buffered\":%llu,"
        "\"tx_writes_dropped_busy\":%llu,\"tx_writes_dropped_cross_device\":%llu,\"tx_buffer_promoted\":%llu,"
        "\"tx_buffer_promoted_during_card\":%llu,\"pad_byte_processed_in_card_data\":%llu,"
        "\"cross_device_pad_during_card\":%llu}\n",
        id, p[0] != 0 ? "cycle_paced" : "access_legacy", u[1], g_sio_timing_active, u[2], u[3], u[4], u[5], u[6],
        owner, u[8], u[9], u[10], u[11], u[12], u[13], u[14], u[15]);
}

//---- byte trace ------------------------------------------------------------------------------
// One byte-trace entry (without separator) into out; its length.
int trace_entry(char* out, size_t cap, const SioByteTraceRecord& r)
{
    // snprintf returns the full length of the text even when it is cut to cap, and trace_entry_max
    // relies on that return value.
    return std::snprintf(out, cap,
                         "{\"seq\":%u,\"tx\":\"0x%02X\",\"rx\":\"0x%02X\",\"mc_pre\":%d,\"mc_post\":%d,\"dev_pre\":%d,"
                         "\"dev_post\":%d,\"ctrl\":\"0x%04X\",\"func\":\"0x%08X\",\"abort\":%d,\"irq_cd\":%d,"
                         "\"in_exc\":%d,\"ctr\":%d,\"sr\":\"0x%08X\",\"slot0\":%d,\"slot1\":%d}",
                         r.seq, r.sent, r.received, r.card_state_before, r.card_state_after, r.device_before,
                         r.device_after, r.ctrl, r.guest_func, r.abort_counted, r.irq_countdown, r.in_exception,
                         r.ram_7514, r.cop0_sr, r.slot0_state, r.slot1_state);
}

// The longest entry text, measured on a record with every field at its widest.
size_t trace_entry_max(void)
{
    SioByteTraceRecord r;
    std::memset(&r, 0xFF, sizeof r);
    char buf[512];
    // The 1 added is for the comma that send_trace_entry may put in front, which trace_entry
    // itself does not write.
    return static_cast<size_t>(trace_entry(buf, sizeof buf, r)) + 1;
}

// Formats and sends one entry. A field added to trace_entry must still fit this 512-byte buffer
// and the equal one in trace_entry_max, or the JSON is cut short.
void send_trace_entry(const SioByteTraceRecord& r, uint64_t emitted)
{
    char buf[512];
    trace_entry(buf, sizeof buf, r);
    debug_server_send_fmt("%s%s", sep(emitted), buf);
}

// Sends the newest count bytes of the trace, oldest of them first. The number is cut in turn by
// what was recorded, by count, by a null ring and by the dump limit, all before the header goes
// out, so its count field agrees with the entries that follow.
void cmd_sio_trace(int id, const char* line)
{
    const int count = dbg_clamp(json_get_int(line, "count", 64), 1, static_cast<int>(SIO_TRACE_RING));
    const SioByteTraceRecord* ring = nullptr;
    uint32_t next = 0;
    const uint32_t total = sio_get_trace(&ring, &next);
    uint64_t n = total < SIO_TRACE_RING ? total : SIO_TRACE_RING;
    if (n > static_cast<uint64_t>(count)) n = static_cast<uint64_t>(count);
    if (ring == nullptr) n = 0;
    const uint64_t fit = dbg_stream_fit(n, trace_entry_max());
    // Must be worked out before n is overwritten with fit. It flags only the cut made by the dump
    // limit, not a ring that holds fewer entries than asked for.
    const bool capped = fit < n;
    n = fit;
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"total\":%u,\"count\":%d,\"entries\":[", id, total,
                          static_cast<int>(n));
    // Adding the ring size before subtracting n keeps the unsigned index from going below zero.
    // With next 3 and n 5, k = 0 reads slot size - 2 and k = 4 reads slot 2, the newest.
    for (uint64_t k = 0; k < n; k++)
        send_trace_entry(ring[(next + SIO_TRACE_RING - n + k) % SIO_TRACE_RING], k);
    debug_server_send_fmt("]%s}\n", dbg_capped(capped));
}

// Sends the bytes numbered around seq, walking the numbers themselves and working out the slot for
// each. The argument check has to come before the first send, since a reply that has been opened
// can no longer turn into an error.
void cmd_sio_trace_window(int id, const char* line)
{
    const int seq = json_get_int(line, "seq", -1);
    if (seq < 0) return dbg_dev_fail(id, "missing seq");
    int before = json_get_int(line, "before", 8);
    const int after = json_get_int(line, "after", 16);
    if (before < 0) before = 0;
    const SioByteTraceRecord* ring = nullptr;
    uint32_t next = 0;
    const uint32_t total = sio_get_trace(&ring, &next);
    const uint64_t oldest = total > SIO_TRACE_RING ? total - SIO_TRACE_RING : 0;
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"total\":%u,\"oldest\":%u,\"seq\":%d,\"entries\":[", id, total,
                          static_cast<uint32_t>(oldest), seq);
    // The port numbers its bytes from 1: the newest is byte total, in the
    // slot before the next-write index; the oldest kept is total - size + 1.
    const uint64_t first_kept = total > SIO_TRACE_RING ? total - SIO_TRACE_RING + 1u : 1u;
    // The subtraction is unsigned and wraps when before exceeds seq, so the next line tests before
    // >= seq first. Seq 100 with before 8 gives 92; seq 5 with before 8 falls back to the oldest
    // byte kept.
    uint64_t lo = static_cast<uint64_t>(seq) - static_cast<uint64_t>(before);
    if (before >= seq || lo < first_kept) lo = first_kept;
    uint64_t hi = after < 0 ? static_cast<uint64_t>(seq) : static_cast<uint64_t>(seq) + static_cast<uint64_t>(after);
    // Keeps hi from passing the newest byte. The slot formula below subtracts s from total and
    // would wrap for a larger s.
    if (hi > total) hi = total;
    // The number of matches is not known in advance, so this asks for the most entries that fit
    // and the loop stops there.
    const uint64_t fit = dbg_stream_fit(UINT64_MAX, trace_entry_max());
    uint64_t emitted = 0, s = lo;
    // s lives outside the loop because its final value tells how the loop ended: s <= hi means the
    // limit stopped it with numbers still to visit.
    for (; ring != nullptr && s <= hi && emitted < fit; s++) {
        // Counts back from the newest byte, which sits just before next. With total 50, next 50
        // and s 48 the slot is 50 - 1 - 2 = 47. Because lo is at least the oldest byte kept, total
        // - s stays below the ring size.
        const SioByteTraceRecord& r = ring[(next + SIO_TRACE_RING - 1u - (total - s)) % SIO_TRACE_RING];
        // Sends a slot only if it really holds byte s. The stored number has 32 bits, hence the
        // cast.
        if (r.seq != static_cast<uint32_t>(s)) continue;
        send_trace_entry(r, emitted++);
    }
    debug_server_send_fmt("],\"emitted\":%d%s}\n", static_cast<int>(emitted), dbg_capped(ring != nullptr && s <= hi));
}

//---- PC trace, see (3) -----------------------------------------------------------------------
void cmd_sio_pc_trace(int id, const char* line)
{
    json_get_int(line, "count", 200);
    json_get_hex(line, "addr_lo", 0);
    json_get_hex(line, "addr_hi", 0xFFFFFFFFu);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"total\":%llu,\"available\":%d,\"entries\":[", id, 0ull, 0);
    debug_server_send_fmt("]}\n");
}

// The byte_seq window of (5); false after the "missing byte_seq" reply.
bool byte_seq_window(int id, const char* line, int* byte_seq, uint64_t* lo, uint64_t* hi)
{
    *byte_seq = json_get_int(line, "byte_seq", -1);
    // The error reply goes out here, so a caller that gets false must return without sending more.
    // lo and hi are not set in that case.
    if (*byte_seq < 0) {
        dbg_dev_fail(id, "missing byte_seq");
        return false;
    }
    const int before = json_get_int(line, "before", 8), after = json_get_int(line, "after", 16);
    // Works in signed 64 bits, so before may exceed byte_seq and after may be large without
    // overflow. Byte_seq 5 with the defaults 8 and 16 gives l = -3, so lo is 0 and hi is 21.
    const int64_t b = *byte_seq, l = b - (before > 0 ? before : 0);
    *lo = l < 0 ? 0 : static_cast<uint64_t>(l);
    *hi = after < 0 ? static_cast<uint64_t>(b) : static_cast<uint64_t>(b + after);
    return true;
}

void cmd_sio_pc_window(int id, const char* line)
{
    int byte_seq;
    uint64_t lo, hi;
    // Even with no records to list, a request without byte_seq gets the error reply instead of an
    // empty list.
    if (!byte_seq_window(id, line, &byte_seq, &lo, &hi)) return;
    json_get_hex(line, "addr_lo", 0);
    json_get_hex(line, "addr_hi", 0xFFFFFFFFu);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"total\":%llu,\"available\":%llu,\"byte_seq\":%d,\"entries\":[", id,
                          0ull, 0ull, byte_seq);
    debug_server_send_fmt("],\"emitted\":%d}\n", 0);
}

//---- control-register trace ------------------------------------------------------------------
int ctrl_entry(char* out, size_t cap, const CtrlRegRecord& r, uint64_t emitted)
{
    // Unlike trace_entry, this writes the separator into the text itself, so the result can be
    // sent as it stands. The return value is again the uncut length, which ctrl_entry_max
    // measures.
    return std::snprintf(out, cap,
                         "%s{\"seq\":%llu,\"pc\":\"0x%08X\",\"func\":\"0x%08X\",\"value\":\"0x%08X\",\"byte_seq\":%u,"
                         "\"cpu_pc\":\"0x%08X\",\"ra\":\"0x%08X\",\"sp\":\"0x%08X\",\"v0\":\"0x%08X\",\"v1\":\"0x%08X\","
                         "\"a0\":\"0x%08X\",\"a1\":\"0x%08X\",\"a2\":\"0x%08X\",\"a3\":\"0x%08X\",\"sr\":\"0x%08X\","
                         "\"epc\":\"0x%08X\",\"istat\":\"0x%08X\",\"imask\":\"0x%08X\",\"width\":%u,\"in_exc\":%u,"
                         "\"ctr\":%u}",
                         sep(emitted), dbg_ull(r.seq), r.pc, r.func, r.value, r.byte_seq, r.cpu_pc, r.ra, r.sp, r.v0,
                         r.v1, r.a0, r.a1, r.a2, r.a3, r.sr, r.epc, r.istat, r.imask, r.width, r.in_exc, r.ctr);
}

// The longest entry text (separator included), measured on a record with every field at its widest.
size_t ctrl_entry_max(void)
{
    CtrlRegRecord r;
    std::memset(&r, 0xFF, sizeof r);
    char buf[640];
    // Passing 1 as emitted makes the comma part of the measured text.
    return static_cast<size_t>(ctrl_entry(buf, sizeof buf, r, 1)) + 1;
}

void send_ctrl_entry(const CtrlRegRecord& r, uint64_t emitted)
{
    char buf[640];
    ctrl_entry(buf, sizeof buf, r, emitted);
    debug_server_send_line(buf);
}

// Records still in the ring: 100 after 100 writes, 65,536 after 70,000. It depends only on the
// counter, so the loops that use it test the pointer themselves.
uint64_t ctrl_available(void) { return s_ctrl_trace_seq < CTRL_TRACE ? s_ctrl_trace_seq : CTRL_TRACE; }

void cmd_sio_ctrl_reg_trace(int id, const char* line)
{
    // The lower bound is 0 here, so a count of 0 is a way to read the totals without any entries.
    const int count = dbg_clamp(json_get_int(line, "count", 200), 0, static_cast<int>(CTRL_TRACE));
    const uint64_t total = s_ctrl_trace_seq, available = ctrl_available();
    const uint64_t asked = available < static_cast<uint64_t>(count) ? available : static_cast<uint64_t>(count);
    const uint64_t m = dbg_stream_fit(asked, ctrl_entry_max());
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"total\":%llu,\"available\":%llu,\"entries\":[", id, dbg_ull(total),
                          dbg_ull(available));
    uint64_t emitted = 0;
    // Walks the last m record numbers in ascending order. With total 70,000 and m 200 it goes from
    // 69,800, in slot 4,264, to 69,999. m never exceeds available, so total - m cannot wrap.
    for (uint64_t s = total - m; s_ctrl_trace != nullptr && s < total; s++) {
        const CtrlRegRecord& r = s_ctrl_trace[s % CTRL_TRACE];
        if (r.seq == s) send_ctrl_entry(r, emitted++);
    }
    debug_server_send_fmt("]%s}\n", dbg_capped(m < asked));
}

// Scans the whole ring from the oldest record kept and filters on byte_seq. Records are numbered
// by write, not by byte, so the slot cannot be worked out from byte_seq, and several writes may
// match the same one.
void cmd_sio_ctrl_reg_window(int id, const char* line)
{
    int byte_seq;
    uint64_t lo, hi;
    if (!byte_seq_window(id, line, &byte_seq, &lo, &hi)) return;
    const uint64_t total = s_ctrl_trace_seq, available = ctrl_available();
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"total\":%llu,\"available\":%llu,\"byte_seq\":%d,\"entries\":[", id,
                          dbg_ull(total), dbg_ull(available), byte_seq);
    const uint64_t fit = dbg_stream_fit(UINT64_MAX, ctrl_entry_max());
    uint64_t emitted = 0, s = total - available;
    for (; s_ctrl_trace != nullptr && s < total && emitted < fit; s++) {
        const CtrlRegRecord& r = s_ctrl_trace[s % CTRL_TRACE];
        if (r.seq == s && r.byte_seq >= lo && r.byte_seq <= hi) send_ctrl_entry(r, emitted++);
    }
    // True when the scan stopped before the newest record. It says that some records were not
    // looked at, not that another match is among them.
    const bool capped = s_ctrl_trace != nullptr && s < total;
    debug_server_send_fmt("],\"emitted\":%d%s}\n", static_cast<int>(emitted), dbg_capped(capped));
}

void cmd_sio_ctrl_reg_clear(int id, const char*)
{
    // Only the slots ever written hold anything: zeroing those leaves the
    // untouched pages of the reservation uncommitted.
    if (s_ctrl_trace != nullptr) std::memset(s_ctrl_trace, 0, sizeof(CtrlRegRecord) * ctrl_available());
    // Has to follow the memset, whose size comes from this counter through ctrl_available; reset
    // first, it would clear nothing. The next write becomes record 0 in slot 0, while the port's
    // byte numbers carry on.
    s_ctrl_trace_seq = 0;
    dbg_dev_ok(id);
}

//---- interrupt ring --------------------------------------------------------------------------
const char* irq_src_name(uint8_t src) { return src == 1 ? "card" : src == 2 ? "pad" : "unknown"; }

// One interrupt entry without separator. As with the byte trace, the returned length is the uncut
// one.
int irq_entry(char* out, size_t cap, const SioIrqRecord& r)
{
    return std::snprintf(out, cap,
                         "{\"seq\":%u,\"src\":\"%s\",\"slot\":%u,\"delay\":%u,\"byte_seq\":%u,\"mc_state\":%u,"
                         "\"active_device\":%u,\"ctrl\":\"0x%04X\",\"func\":\"0x%08X\",\"counter_7514\":%u,"
                         "\"i_stat_before\":\"0x%08X\",\"i_stat_after\":\"0x%08X\"}",
                         r.seq, irq_src_name(r.source), r.slot, r.delay, r.byte_seq, r.card_state, r.active_device,
                         r.ctrl, r.guest_func, r.ram_7514, r.i_stat_before, r.i_stat_after);
}

size_t irq_entry_max(void)
{
    SioIrqRecord r;
    std::memset(&r, 0xFF, sizeof r);
    r.source = 0;   // "unknown" is the longest name
    char buf[512];
    // Leaves room for the comma that send_irq_entry adds.
    return static_cast<size_t>(irq_entry(buf, sizeof buf, r)) + 1;
}

void send_irq_entry(const SioIrqRecord& r, uint64_t emitted)
{
    char buf[512];
    irq_entry(buf, sizeof buf, r);
    debug_server_send_fmt("%s%s", sep(emitted), buf);
}

// Looks at the newest count interrupts and then applies the source filter. So shown is the number
// examined and emitted the number sent: if 10 of the last 64 came from the card, src 1 gives shown
// 64 and emitted 10.
void cmd_sio_irq_dump(int id, const char* line)
{
    const int count = dbg_clamp(json_get_int(line, "count", 64), 1, static_cast<int>(SIO_IRQ_RING));
    // A negative src, also the default, turns the filter off.
    const int src = json_get_int(line, "src", -1);
    const SioIrqRecord* ring = nullptr;
    uint32_t next = 0;
    const uint32_t total = sio_get_irq_ring(&ring, &next);
    uint64_t shown = total < SIO_IRQ_RING ? total : SIO_IRQ_RING;
    if (shown > static_cast<uint64_t>(count)) shown = static_cast<uint64_t>(count);
    if (ring == nullptr) shown = 0;
    // Worked out before the filter runs, as if every record examined would be sent. A filtered
    // list can therefore be marked capped although its own entries would have taken less room.
    const uint64_t fit = dbg_stream_fit(shown, irq_entry_max());
    const bool capped = fit < shown;
    shown = fit;
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"total\":%u,\"shown\":%d,\"src_filter\":%d,\"entries\":[", id, total,
                          static_cast<int>(shown), src);
    uint64_t emitted = 0;
    for (uint64_t k = 0; k < shown; k++) {
        const SioIrqRecord& r = ring[(next + SIO_IRQ_RING - shown + k) % SIO_IRQ_RING];
        if (src >= 0 && r.source != src) continue;
        send_irq_entry(r, emitted++);
    }
    debug_server_send_fmt("],\"emitted\":%d%s}\n", static_cast<int>(emitted), dbg_capped(capped));
}

// Sends the interrupts whose byte_seq lies in the window. It searches every record kept, since the
// ring is ordered by interrupt number and one byte number does not point to a slot.
void cmd_sio_irq_window(int id, const char* line)
{
    int byte_seq;
    uint64_t lo, hi;
    if (!byte_seq_window(id, line, &byte_seq, &lo, &hi)) return;
    const int src = json_get_int(line, "src", -1);
    const SioIrqRecord* ring = nullptr;
    uint32_t next = 0;
    const uint32_t total = sio_get_irq_ring(&ring, &next);
    // Counts 0 for a null ring, which also keeps the loop below from touching the pointer.
    const uint32_t available = ring == nullptr ? 0 : total < SIO_IRQ_RING ? total : SIO_IRQ_RING;
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"total\":%u,\"available\":%u,\"byte_seq\":%d,\"src_filter\":%d,\"entries\":[", id,
        total, available, byte_seq, src);
    const uint64_t fit = dbg_stream_fit(UINT64_MAX, irq_entry_max());
    uint64_t emitted = 0;
    uint32_t k = 0;
    for (; k < available && emitted < fit; k++) {
        // Finds the slot from total alone, which holds as long as interrupt 1 went into slot 0 and
        // each later one into the next slot. With total equal to size + 5 the scan starts at slot
        // 5, the oldest, and ends at slot 4.
        const SioIrqRecord& r = ring[(total - available + k) % SIO_IRQ_RING];
        if (r.byte_seq < lo || r.byte_seq > hi || (src >= 0 && r.source != src)) continue;
        send_irq_entry(r, emitted++);
    }
    // k below available means the dump limit ended the scan early; the records left over may or
    // may not match the window.
    debug_server_send_fmt("],\"emitted\":%d%s}\n", static_cast<int>(emitted), dbg_capped(k < available));
}

}  // namespace

//---- rows ------------------------------------------------------------------------------------
const DebugServerCommand g_dbg_rows_sio[] = {
    {"sio_state", cmd_sio_state},
    {"sio_arm_audit", cmd_sio_arm_audit},
    {"sio_burst_stats", cmd_sio_burst_stats},
    {"pace_state", cmd_pace_state},
    {"sio_trace", cmd_sio_trace},
    {"sio_trace_window", cmd_sio_trace_window},
    {"sio_pc_trace", cmd_sio_pc_trace},
    {"sio_pc_window", cmd_sio_pc_window},
    {"sio_ctrl_reg_trace", cmd_sio_ctrl_reg_trace},
    {"sio_ctrl_reg_window", cmd_sio_ctrl_reg_window},
    {"sio_ctrl_reg_clear", cmd_sio_ctrl_reg_clear},
    {"sio_irq_dump", cmd_sio_irq_dump},
    {"sio_irq_window", cmd_sio_irq_window},
    {nullptr, nullptr},
};
