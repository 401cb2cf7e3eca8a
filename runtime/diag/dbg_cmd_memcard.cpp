// dbg_cmd_memcard.cpp - the debug commands for the memory cards: the card
// files' state, raw card bytes, the serial port's card transaction and
// hand-off rings, the card read summary and data-write watch, the
// card-manager trace, and a live walk of the guest kernel's event control
// blocks (which the game's card library waits on) with the server's ring of
// such walks.
//
// Design notes
//  (1) The card files and the serial port's rings belong to the devices, the
//      read summary and the data-write watch to their recorders; these
//      commands read and format them, and only the three reset commands
//      change anything.
//  (2) The card-manager trace (65,536 records of 160 bytes) and the
//      event-control-block ring (4,096 snapshots of 960 bytes) are the
//      server's, reserved when it starts; nothing writes them in this
//      build, so their commands serve empty rings.
//  (3) The live walk reads the kernel's table pointer and size at guest
//      0x120/0x124 byte by byte through the memory map (RAM bytes: no side
//      effects) and the entries from guest RAM; at most 32 entries, each
//      read only while it lies whole inside RAM.
//  (4) The transaction and walk dumps are streamed (one line per piece);
//      their count is clamped first so that the whole reply fits the dump
//      limit (dbg_stream_fit), and a reply the clamp cut says "capped":true,
//      as do the card-manager trace and the data-write list when their
//      buffers end before their count.
// Sections: state, card files, transactions and hand-offs, recorders,
// card-manager trace, event control blocks, rows.
#include <cstdio>
#include <cstring>

#include "devices/memcard.h"
#include "devices/sio.h"
#include "diag/dbg_device_cmds.h"
#include "psx_cpu.h"
#include "psx_memory.h"

//---- state -----------------------------------------------------------------------------------
namespace {

// EVCB_ENTRY_BYTES is the stride of the table in guest memory and also the size of EvcbEntry,
// seven 32-bit words. The two ring lengths serve as the modulus that turns a sequence number into
// a slot.
constexpr uint32_t CARD_MGR_TRACE = 65536, EVCB_RING = 4096, EVCB_MAX_ENTRIES = 32, EVCB_ENTRY_BYTES = 28;

// A record numbered seq lives in slot seq % CARD_MGR_TRACE and carries its own number, which lets
// the dump tell whether a slot really holds the record it is looking for.
struct CardMgrRecord {
    uint64_t seq;
    uint32_t func, ra, pc, a0, a1, a2, a3, v0, t0, t1, frame;
    // The position in this array is the only link to the printed key, so a change of order here
    // needs the same change in the name table.
    uint32_t words[24];   // s9f20 ... s756c, in the order of k_card_mgr_words
    uint32_t rep;
    uint8_t  src;
    uint8_t  reserved[3];
};
// The fields add up to 156 bytes (8 + 11 * 4 + 24 * 4 + 4 + 1 + 3), and the 8-byte alignment of
// seq pads the record to 160. A new field of up to 4 bytes could therefore slip in without
// tripping this check.
static_assert(sizeof(CardMgrRecord) == 160, "card-manager records are 160 bytes");

// The first five words are copied from the guest and printed. The last two only keep the entry at
// the guest's 28 bytes; the live walk sets them to zero.
struct EvcbEntry {
    uint32_t cls, status, spec, mode, fhandler, reserved[2];
};
// Used both for the ring's records and for the live walk, so that one formatter prints either.
// entry_count says how many of the entries are meaningful and is limited again when printing.
struct EvcbSnapshot {
    uint64_t seq, fn_entry_seq;
    uint32_t tag;   // 0 entry, non-zero exit
    uint32_t evcb_base, evcb_total_bytes, entry_count;
    uint32_t a0, a1, v0, counter_7514, flag_755a, flag_75c0, frame;
    EvcbEntry entries[EVCB_MAX_ENTRIES];
    uint32_t reserved;
};
// 16 bytes of sequence numbers, 44 of words before the entries, 32 * 28 = 896 of entries and the
// closing reserved word make 960, already a multiple of 8, so there is no hidden padding.
static_assert(sizeof(EvcbSnapshot) == 960, "event-control-block snapshots are 960 bytes");

CardMgrRecord* s_card_mgr_trace;   // see (2)
// Both the number of records so far and the number the next one would get; the newest record is
// therefore this value minus 1.
uint64_t s_card_mgr_trace_seq;
EvcbSnapshot* s_evcb_ring;
// The first of these numbers the snapshots and selects the ring slot; the other three are only
// reported by the walk commands.
uint64_t s_evcb_ring_seq, s_evcb_ring_entry_count, s_evcb_ring_exit_count, s_evcb_unwound_count;
int32_t s_evcb_pending_active;

const char* const k_card_mgr_words[24] = {"s9f20", "s9f24", "s9f28", "s9f2c", "s9f30", "s9f34", "s7258", "s725c",
                                          "s7264", "s74bc", "s7500", "s7504", "s7508", "s750c", "s7510", "s7514",
                                          "s7518", "s751c", "s7520", "s7528", "s752c", "s7558", "s7568", "s756c"};

}  // namespace

// The two ring pointers can be null as far as the commands are concerned: each command that reads
// a ring tests its pointer before touching a record.
void card_evcb_rings(void)
{
    dbg_ring_reserve(reinterpret_cast<void**>(&s_card_mgr_trace), sizeof(CardMgrRecord) * CARD_MGR_TRACE,
                     "card-manager trace");
    dbg_ring_reserve(reinterpret_cast<void**>(&s_evcb_ring), sizeof(EvcbSnapshot) * EVCB_RING,
                     "event-control-block");
    s_evcb_ring_seq = s_evcb_ring_entry_count = s_evcb_ring_exit_count = s_evcb_unwound_count = 0;
    s_evcb_pending_active = 0;
}

namespace {

// Takes the number of items already printed, so the first item gets no comma. Pass the count of
// emitted items, not the loop index, wherever items can be skipped.
const char* sep(uint64_t n) { return n ? "," : ""; }

//---- card files ------------------------------------------------------------------------------
void cmd_mc_status(int id, const char*)
{
    // Sized for two escaped paths of up to 1,023 characters each, with the remaining 512 bytes for
    // the fixed text. A longer path buffer or more fields per slot needs a larger array.
    char big[2 * 1024 + 512];
    DiagText t = diag_text(big, sizeof big, 0);
    diag_put(&t, "{\"id\":%d,\"ok\":true", id);
    for (int slot = 0; slot < 2; slot++) {
        char path[1024] = "", escaped[1024];
        // These starting values are what prints for a slot about which the card code reports
        // nothing: not present, not dirty, magic 0000.
        uint8_t magic[2] = {0, 0};
        int present = 0, dirty = 0;
        memcard_debug_info(slot, path, sizeof path, magic, &present, &dirty);
        json_escape_string(escaped, sizeof escaped, path);
        // A byte outside 32..126, and the two that would end or escape the
        // JSON text ('"' and '\'), print as "?"; magic_hex keeps them all.
        char m[2];
        for (int i = 0; i < 2; i++)
            m[i] = (magic[i] >= 32 && magic[i] <= 126 && magic[i] != '"' && magic[i] != '\\') ? static_cast<char>(magic[i])
                                                                                                 : '?';
        diag_put(&t,
                 ",\"slot%d\":{\"present\":%s,\"dirty\":%s,\"path\":\"%s\",\"magic\":\"%c%c\",\"magic_hex\":\"%02X%02X\","
                 "\"flush_result\":%d}",
                 slot, present ? "true" : "false", dirty ? "true" : "false", escaped, m[0], m[1], magic[0], magic[1],
                 memcard_last_flush_result(slot));
    }
    diag_put(&t, "}");
    debug_server_send_line(big);
}

void cmd_card_buffer_dump(int id, const char* line)
{
    const int slot = json_get_int(line, "slot", 0);
    if (slot != 0 && slot != 1) return dbg_dev_fail(id, "bad slot");
    const int offset = json_get_int(line, "offset", 0);
    if (offset < 0 || offset > static_cast<int>(MEMCARD_IMAGE_BYTES)) return dbg_dev_fail(id, "bad offset");
    int len = json_get_int(line, "len", 256);
    if (len <= 0) return dbg_dev_fail(id, "bad len");
    // len is cut to the image size before it is added to offset. Both terms are then bounded by
    // the image size, so the sum on the next line cannot overflow even for a request near the int
    // limit.
    if (len > static_cast<int>(MEMCARD_IMAGE_BYTES)) len = static_cast<int>(MEMCARD_IMAGE_BYTES);
    // The tail of the image shortens the read instead of failing it: an offset 100 bytes before
    // the end with the default len of 256 reads 100 bytes.
    if (offset + len > static_cast<int>(MEMCARD_IMAGE_BYTES)) len = static_cast<int>(MEMCARD_IMAGE_BYTES) - offset;
    // The extra byte keeps the request above zero when offset equals the image size and len has
    // dropped to 0, so a null result here means a failed allocation.
    uint8_t* bytes = static_cast<uint8_t*>(std::malloc(static_cast<size_t>(len) + 1));
    // Each card byte becomes two hex digits; the 256 bytes on top cover the header and the close.
    DbgReply r(2 * static_cast<size_t>(len) + 256);
    // Both allocations are tested together, so bytes may be valid when the reply buffer is not;
    // free accepts null, which makes one path enough for either failure.
    if (bytes == nullptr || !r.ok()) {
        std::free(bytes);
        return dbg_dev_fail(id, "alloc failed");
    }
    // n is the number of bytes actually delivered, and from here on it replaces len both in the
    // reply and in the hex text.
    const uint32_t n = memcard_debug_read_buffer(slot, static_cast<uint32_t>(offset), static_cast<uint32_t>(len), bytes);
    if (n == 0) {
        std::free(bytes);
        return dbg_dev_fail(id, "slot empty or read failed");
    }
    diag_put(&r.t, "{\"id\":%d,\"ok\":true,\"slot\":%d,\"offset\":%d,\"len\":%d,\"hex\":\"", id, slot, offset,
             static_cast<int>(n));
    dbg_put_hex(&r.t, bytes, n, false);
    diag_put(&r.t, "\"}");
    std::free(bytes);
    r.send();
}

void cmd_card_trace_dump(int id, const char* line)
{
    int count = json_get_int(line, "count", 200);
    if (count > 65536) count = 65536;
    char text[32];
    const bool filtered = json_get_str(line, "addr_lo", text, sizeof text) != nullptr ||
                          json_get_str(line, "addr_hi", text, sizeof text) != nullptr;
    DbgReply r(2u * 1024 * 1024);
    if (!r.ok()) return dbg_dev_fail(id, "oom");
    diag_put(&r.t, "{\"id\":%d,\"ok\":true,\"total\":%llu,\"count\":%d,\"filtered\":%d,\"entries\":[]}\n", id, 0ull,
             count, filtered ? 1 : 0);
    r.send();
}

//---- transactions and hand-offs --------------------------------------------------------------
const char* end_reason_name(uint8_t reason)
{
    // Indexed directly by the record's end_kind, so the order must follow those values and the
    // bound below must follow the length of the list.
    static const char* const k_names[] = {"open",       "success",       "abort_reselect", "abort_reset",
                                          "abort_slot", "abort_bad_cmd", "abort_other"};
    return reason < 7 ? k_names[reason] : "unknown";
}

// One transaction as a JSON object into out (cap bytes); its length, or 0
// when it does not fit.
size_t emit_card_txn_json(char* out, size_t cap, const SioCardTxnRecord* r, int live)
{
    DiagText t = diag_text(out, cap, 0);
    diag_put(&t,
             "{\"txn_seq\":%u,\"slot\":%u,\"cmd\":\"0x%02X\",\"sector\":\"0x%04X\",\"bytes\":%u,\"acks\":%u,"
             "\"start_byte_seq\":%u,\"end_byte_seq\":%u,\"start_func\":\"0x%08X\",\"end_func\":\"0x%08X\","
             "\"end_reason\":\"%s\",\"terminal_state\":%u,\"live\":%s,\"tx\":[",
             r->txn_seq, r->slot, r->cmd, static_cast<uint16_t>(r->sector), r->bytes, r->acks, r->trace_seq_open,
             r->trace_seq_latest, r->func_open, r->func_close, end_reason_name(r->end_kind), r->end_state,
             live ? "true" : "false");
    // The lists stop at 256 bytes while the bytes field keeps the full number, so a longer
    // transaction shows more bytes than it lists. At 7 characters per byte the two lists take at
    // most about 3,600 characters, which the buffer size relies on.
    const uint32_t n = r->bytes < 256 ? r->bytes : 256;
    for (uint32_t i = 0; i < n; i++) diag_put(&t, "%s\"0x%02X\"", i ? "," : "", r->sent[i]);
    diag_put(&t, "],\"rx\":[");
    for (uint32_t i = 0; i < n; i++) diag_put(&t, "%s\"0x%02X\"", i ? "," : "", r->received[i]);
    return diag_put(&t, "]}") ? t.len : 0;
}

constexpr size_t TXN_TEXT_BYTES = 4096;   // the longest transaction text is under 3,900 bytes

void send_txn(const SioCardTxnRecord* r, int live, uint64_t emitted)
{
    char text[TXN_TEXT_BYTES];
    // The text is built whole before anything is sent, so a transaction that does not fit leaves
    // neither a fragment nor a stray comma in the stream.
    if (emit_card_txn_json(text, sizeof text, r, live) > 0) debug_server_send_fmt("%s%s", sep(emitted), text);
}

void cmd_card_txn_dump(int id, const char* line)
{
    const int count = dbg_clamp(json_get_int(line, "count", 16), 1, static_cast<int>(SIO_CARD_TXN_RING));
    const int slot = json_get_int(line, "slot", -1);
    const SioCardTxnRecord* ring = nullptr;
    uint32_t next = 0;
    int open = 0;
    const uint32_t closed = sio_get_card_txns(&ring, &next, &open);
    // The transaction still in progress is held apart from the ring of closed ones and is null
    // when there is none.
    const SioCardTxnRecord* live = sio_get_card_txn_live();
    uint64_t n = closed < SIO_CARD_TXN_RING ? closed : SIO_CARD_TXN_RING;
    if (n > static_cast<uint64_t>(count)) n = static_cast<uint64_t>(count);
    if (ring == nullptr) n = 0;
    // One place is kept for the live transaction, see (4).
    const uint64_t fit = dbg_stream_fit(SIO_CARD_TXN_RING + 1, TXN_TEXT_BYTES);
    // If 10 objects fit and 16 closed ones are wanted, 17 > 10 cuts n to 9 and the tenth place
    // stays with the live one. The place is kept whether or not a live transaction exists.
    const bool capped = n + 1 > fit;
    if (capped) n = fit - 1;
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"total_closed\":%u,\"open\":%s,\"slot_filter\":%d,\"count\":%d,"
                          "\"entries\":[",
                          id, closed, open ? "true" : "false", slot, static_cast<int>(n));
    uint64_t emitted = 0;
    for (uint64_t k = 0; k < n; k++) {
        // next is the slot after the newest record. The ring length is added first so that the
        // unsigned subtraction cannot wrap: with a ring of 16, next 3 and n 5, the slots are 14,
        // 15, 0, 1, 2, oldest first.
        const SioCardTxnRecord* r = &ring[(next + SIO_CARD_TXN_RING - n + k) % SIO_CARD_TXN_RING];
        // The filter works inside the window of the n newest records and does not search further
        // back for more matches. The count in the header is that window.
        if (slot >= 0 && r->slot != slot) continue;
        send_txn(r, 0, emitted++);
    }
    // Sent last because it is newer than every closed transaction, and subject to the same slot
    // filter.
    if (live != nullptr && (slot < 0 || live->slot == slot)) send_txn(live, 1, emitted++);
    // The number emitted is known only after the filter has run, and the head of the reply has
    // already been streamed by then, so it goes at the end.
    debug_server_send_fmt("],\"emitted\":%d%s}\n", static_cast<int>(emitted), dbg_capped(capped));
}

const char* handoff_kind_name(uint8_t kind)
{
    // Indexed by the event's kind. Kind 0 and any kind past the end of the list print alike as
    // "?".
    static const char* const k_names[] = {"?", "probe_abort", "b7_set", "b7_clear", "tx", "card_ack"};
    return kind < 6 ? k_names[kind] : "?";
}

void cmd_card_handoff(int id, const char* line)
{
    const int count = json_get_int(line, "count", 64);
    uint32_t head = 0, total = 0;
    const SioCardHandoffEvent* ring = sio_get_card_handoff(&head, &total);
    // Signed 64-bit arithmetic lets a negative count be compared with the unsigned limits without
    // turning into a large number; it ends up as 0 and gives an empty list.
    int64_t n = count;
    if (n > static_cast<int64_t>(sio_card_handoff_cap)) n = sio_card_handoff_cap;
    if (n > static_cast<int64_t>(total)) n = total;
    if (ring == nullptr || n < 0) n = 0;
    char text[256 * 224 + 256];
    DiagText t = diag_text(text, sizeof text, 0);
    diag_put(&t, "{\"id\":%d,\"ok\":true,\"armed\":%d,\"total\":%d,\"count\":%d,\"entries\":[", id,
             static_cast<int>(sio_card_handoff_armed), static_cast<int>(total), static_cast<int>(n));
    for (int64_t k = 0; k < n; k++) {
        const SioCardHandoffEvent& e =
            ring[(head + sio_card_handoff_cap - static_cast<uint32_t>(n) + static_cast<uint32_t>(k)) % sio_card_handoff_cap];
        diag_put(&t,
                 "%s{\"kind\":\"%s\",\"byte\":\"0x%02X\",\"imask\":\"0x%03X\",\"pc\":\"0x%08X\",\"func\":\"0x%08X\","
                 "\"ctrl\":\"0x%04X\",\"stat\":\"0x%04X\",\"card_state\":%u,\"cyc\":%llu}",
                 sep(static_cast<uint64_t>(k)), handoff_kind_name(e.kind), e.value, e.imask, e.store_pc, e.guest_func,
                 e.ctrl, e.stat, static_cast<uint32_t>(e.state), dbg_ull(e.cycle));
    }
    diag_put(&t, "]}\n");
    debug_server_send_line(text);
}

//---- recorders -------------------------------------------------------------------------------
void cmd_card_read_summary(int id, const char*)
{
    const PsxCardReadSummary* table = nullptr;
    const uint32_t count = card_read_summary_get(&table);
    DbgReply r(16 * 1024);
    if (!r.ok()) return dbg_dev_fail(id, "oom");
    diag_put(&r.t, "{\"id\":%d,\"ok\":true,\"count\":%u,\"cap\":%d,\"entries\":[", id, count,
             static_cast<int>(PSX_CARD_READ_SUMMARY));
    // Stops 512 bytes before the end of the 16 KB buffer, which leaves room for one more entry and
    // the closing brackets. The count in the header is the recorder's own, so it may exceed the
    // number of entries listed.
    for (uint32_t i = 0; table != nullptr && i < count && r.t.len < 15872; i++) {
        const PsxCardReadSummary& e = table[i];
        // Sixteen bytes give 32 hex digits plus the terminator. Each snprintf writes its own
        // terminator, which the next one overwrites.
        char peek[33];
        for (int b = 0; b < 16; b++) std::snprintf(peek + 2 * b, 3, "%02X", e.data_peek[b]);
        diag_put(&r.t,
                 "%s{\"seq\":%llu,\"cyc\":%llu,\"slot\":%u,\"cmd\":\"0x%02X\",\"sector\":%u,\"checksum\":\"0x%02X\","
                 "\"data_idx\":%u,\"current_func\":\"0x%08X\",\"last_store_pc\":\"0x%08X\",\"dest_ram\":\"0x%08X\","
                 "\"data_peek\":\"%s\"}",
                 sep(i), dbg_ull(e.seq), dbg_ull(e.cyc), e.slot, e.cmd, e.sector, e.checksum, e.data_idx,
                 e.current_func, e.last_store_pc, e.dest_ram, peek);
    }
    diag_put(&r.t, "]}");
    r.send();
}

void cmd_card_read_summary_reset(int id, const char*)
{
    card_read_summary_reset();
    debug_server_send_fmt("{\"id\":%d,\"ok\":true}\n", id);
}

void cmd_card_data_writes(int id, const char* line)
{
    const int count = dbg_clamp(json_get_int(line, "count", 256), 1, static_cast<int>(PSX_CARD_DATA_WRITES));
    const PsxCardDataWrite* ring = nullptr;
    uint64_t total = 0;
    uint32_t head = 0;
    const uint32_t avail = card_data_writes_get(&ring, &total, &head);
    // n is the smaller of what the recorder holds and what was asked for. As count is already
    // limited to the ring length, the index computed below cannot go negative.
    const uint32_t n = avail < static_cast<uint32_t>(count) ? avail : static_cast<uint32_t>(count);
    DbgReply r(64 * 1024);
    if (!r.ok()) return dbg_dev_fail(id, "oom");
    diag_put(&r.t, "{\"id\":%d,\"ok\":true,\"total_seq\":%llu,\"avail\":%u,\"count\":%d,\"entries\":[", id,
             dbg_ull(total), avail, static_cast<int>(n));
    // Declared outside the loop because its final value tells whether the buffer limit, and not n,
    // ended the list.
    uint32_t k = 0;
    // 65,024 is 512 bytes short of the 64 KB buffer, enough for the entry being added and the
    // close.
    for (; ring != nullptr && k < n && r.t.len < 65024; k++) {
        const PsxCardDataWrite& e = ring[(head + PSX_CARD_DATA_WRITES - n + k) % PSX_CARD_DATA_WRITES];
        diag_put(&r.t,
                 "%s{\"seq\":%llu,\"cyc\":%llu,\"addr\":\"0x%08X\",\"value\":\"0x%08X\",\"width\":%u,\"mc_state\":%u,"
                 "\"mc_idx\":%u,\"slot\":%u,\"store_pc\":\"0x%08X\",\"func\":\"0x%08X\"}",
                 sep(k), dbg_ull(e.seq), dbg_ull(e.cyc), e.addr, e.value, e.width, e.mc_state, e.mc_idx, e.slot,
                 e.store_pc, e.func);
    }
    diag_put(&r.t, "]%s}", dbg_capped(ring != nullptr && k < n));
    r.send();
}

void cmd_card_data_writes_reset(int id, const char*)
{
    card_data_writes_reset();
    debug_server_send_fmt("{\"id\":%d,\"ok\":true}\n", id);
}

//---- card-manager trace, see (2) -------------------------------------------------------------
void cmd_card_mgr_trace(int id, const char* line)
{
    const int count = dbg_clamp(json_get_int(line, "count", 256), 1, static_cast<int>(CARD_MGR_TRACE));
    const bool newest = json_get_int(line, "newest", 0) != 0;
    const int before = json_get_int(line, "before", -1);
    const uint64_t total = s_card_mgr_trace_seq;
    // end is exclusive, so a client can page backwards by passing the lowest seq it has seen as
    // before. A negative value, or one at or past total, means the newest end of the trace.
    uint64_t end = (before >= 0 && static_cast<uint64_t>(before) < total) ? static_cast<uint64_t>(before) : total;
    const uint64_t oldest = total > CARD_MGR_TRACE ? total - CARD_MGR_TRACE : 0;
    // Without this, a before that lies ahead of the oldest kept record would make end - oldest
    // wrap. With total 70000, oldest is 4464, so before=100 moves end to 4464 and the list is
    // empty.
    if (end < oldest) end = oldest;
    const uint64_t n = end - oldest < static_cast<uint64_t>(count) ? end - oldest : static_cast<uint64_t>(count);
    // A record prints in under 800 characters: the list stops with room for one and the close.
    const size_t cap = dbg_dump_bytes(n, 800, 256);
    DbgReply r(cap);
    if (!r.ok()) return dbg_dev_fail(id, "oom");
    diag_put(&r.t, "{\"id\":%d,\"ok\":true,\"total\":%llu,\"oldest\":%llu,\"entries\":[", id, dbg_ull(total),
             dbg_ull(oldest));
    uint64_t emitted = 0, k = 0;
    // A record is started only while 800 bytes remain, so no record is cut in the middle and the
    // closing text still fits.
    for (; s_card_mgr_trace != nullptr && k < n && cap - r.t.len >= 800; k++) {
        // Both directions cover the same n records. With end 5000 and n 256, newest runs from 4999
        // down to 4744, and the default runs from 4744 up to 4999.
        const uint64_t s = newest ? end - 1 - k : end - n + k;
        const CardMgrRecord& e = s_card_mgr_trace[s % CARD_MGR_TRACE];
        // The slot holds some other record, or none, so it is passed over; the comma therefore
        // follows emitted and not k.
        if (e.seq != s) continue;
        diag_put(&r.t,
                 "%s{\"seq\":%llu,\"src\":%u,\"rep\":%u,\"frame\":%u,\"func\":\"0x%08X\",\"pc\":\"0x%08X\","
                 "\"ra\":\"0x%08X\",\"a0\":\"0x%08X\",\"a1\":\"0x%08X\",\"a2\":\"0x%08X\",\"a3\":\"0x%08X\","
                 "\"v0\":\"0x%08X\",\"t0\":\"0x%08X\",\"t1\":\"0x%08X\"",
                 sep(emitted), dbg_ull(e.seq), e.src, e.rep, e.frame, e.func, e.pc, e.ra, e.a0, e.a1, e.a2, e.a3, e.v0,
                 e.t0, e.t1);
        for (int w = 0; w < 24; w++) diag_put(&r.t, ",\"%s\":\"0x%08X\"", k_card_mgr_words[w], e.words[w]);
        diag_put(&r.t, "}");
        emitted++;
    }
    diag_put(&r.t, "]%s}", dbg_capped(s_card_mgr_trace != nullptr && k < n));
    r.send();
}

void cmd_card_mgr_clear(int id, const char*)
{
    // Only the slots ever written hold anything (the rest of the reservation
    // stays uncommitted).
    const uint64_t used = s_card_mgr_trace_seq < CARD_MGR_TRACE ? s_card_mgr_trace_seq : CARD_MGR_TRACE;
    if (s_card_mgr_trace != nullptr) std::memset(s_card_mgr_trace, 0, sizeof(CardMgrRecord) * used);
    s_card_mgr_trace_seq = 0;
    dbg_dev_ok(id);
}

//---- event control blocks, see (3) -----------------------------------------------------------
uint32_t guest_word(uint32_t address)
{
    // Puts the bytes together lowest address first, as the guest stores them: 78 56 34 12 reads as
    // 0x12345678, whatever the host's byte order.
    uint32_t v = 0;
    for (uint32_t i = 0; i < 4; i++) v |= (psx_read_byte(address + i) & 0xFFu) << (8 * i);
    return v;
}

// Takes an offset into RAM, not a guest address, and checks nothing: the caller must make sure
// that RAM exists and that all four bytes lie inside it. memcpy avoids any demand on the alignment
// of the offset.
uint32_t ram_word(uint32_t offset)
{
    uint32_t v;
    std::memcpy(&v, g_psx_ram + offset, 4);
    return v;
}

// The snapshot's JSON object into t (pieces that do not fit are left out).
void emit_evcb_snapshot_json(DiagText* t, const EvcbSnapshot& s)
{
    diag_put(t,
             "{\"seq\":%llu,\"fn_entry_seq\":%llu,\"tag\":\"%s\",\"evcb_base\":\"0x%08X\",\"evcb_total_bytes\":%u,"
             "\"entry_count\":%u,\"a0\":\"0x%08X\",\"a1\":\"0x%08X\",\"v0\":\"0x%08X\",\"counter_7514\":%u,"
             "\"flag_755A\":\"0x%08X\",\"flag_75C0\":\"0x%08X\",\"frame\":%u,\"entries\":[",
             dbg_ull(s.seq), dbg_ull(s.fn_entry_seq), s.tag ? "exit" : "entry", s.evcb_base, s.evcb_total_bytes,
             s.entry_count, s.a0, s.a1, s.v0, s.counter_7514, s.flag_755a, s.flag_75c0, s.frame);
    // The loop has its own limit, so a snapshot whose entry_count is larger than the array cannot
    // lead it past the end.
    const uint32_t n = s.entry_count < EVCB_MAX_ENTRIES ? s.entry_count : EVCB_MAX_ENTRIES;
    for (uint32_t i = 0; i < n; i++) {
        const EvcbEntry& e = s.entries[i];
        diag_put(t,
                 "%s{\"i\":%u,\"class\":\"0x%08X\",\"status\":\"0x%08X\",\"spec\":\"0x%08X\",\"mode\":\"0x%08X\","
                 "\"fhandler\":\"0x%08X\"}",
                 i ? "," : "", i, e.cls, e.status, e.spec, e.mode, e.fhandler);
    }
    diag_put(t, "]}");
}

// Allows 160 characters for each of the 32 entries, which need fewer than 130, and 512 for the
// snapshot's own fields and the wrapper. Further printed fields must stay within these allowances.
constexpr size_t EVCB_TEXT_BYTES = 32 * 160 + 512;

void cmd_evcb_snapshot(int id, const char*)
{
    const CPUState* c = debug_cpu_ptr;
    if (c == nullptr) return dbg_dev_fail(id, "no cpu ptr");
    // Zero initialisation matters here: the walk may stop early, and tag stays 0, so a live walk
    // is printed with the tag "entry".
    EvcbSnapshot s{};
    s.seq = s.fn_entry_seq = UINT64_MAX;   // a live walk, not a ring record
    s.evcb_base = guest_word(0x120);
    s.evcb_total_bytes = guest_word(0x124);
    s.a0 = c->gpr[PSX_REG_A0];
    s.a1 = c->gpr[PSX_REG_A1];
    s.v0 = c->gpr[PSX_REG_V0];
    s.counter_7514 = guest_word(0x7514);
    // Only one byte is read at this address, although it prints as eight hex digits like the full
    // words beside it.
    s.flag_755a = psx_read_byte(0x755A) & 0xFF;
    s.flag_75c0 = guest_word(0x75C0);
    s.frame = static_cast<uint32_t>(s_frame_count);
    // 923 is the last size that still divides to 32 entries (923 / 28 = 32, 924 / 28 = 33). A
    // table of 448 bytes gives 16, and a trailing part of an entry is dropped.
    s.entry_count = s.evcb_total_bytes > 923 ? EVCB_MAX_ENTRIES : s.evcb_total_bytes / EVCB_ENTRY_BYTES;
    // Reduces the kernel's pointer to an offset in RAM by removing the segment bits: with a mask
    // of 0x1FFFFF, 0xA000E028 becomes 0xE028.
    const uint32_t base = s.evcb_base & g_psx_ram_mask & 0x7FFFFFu;
    for (uint32_t i = 0; i < s.entry_count; i++) {
        const uint64_t at = static_cast<uint64_t>(base) + EVCB_ENTRY_BYTES * i;
        // The test covers the whole entry and not just its first byte, which is what ram_word
        // depends on. entry_count is left unchanged when the walk stops.
        if (g_psx_ram == nullptr || at + EVCB_ENTRY_BYTES > g_psx_ram_size) break;   // the rest print as zeros
        const uint32_t o = static_cast<uint32_t>(at);
        s.entries[i] = {ram_word(o), ram_word(o + 4), ram_word(o + 8), ram_word(o + 12), ram_word(o + 16), {0, 0}};
    }
    char text[EVCB_TEXT_BYTES];
    DiagText t = diag_text(text, sizeof text, 0);
    diag_put(&t, "{\"id\":%d,\"ok\":true,\"snapshot\":", id);
    emit_evcb_snapshot_json(&t, s);
    diag_put(&t, "}\n");
    debug_server_send_line(text);
}

void cmd_evcb_walk_dump(int id, const char* line)
{
    if (s_evcb_ring == nullptr) return dbg_dev_fail(id, "evcb ring not allocated");
    const int count = dbg_clamp(json_get_int(line, "count", 8), 1, static_cast<int>(EVCB_RING));
    uint64_t shown = s_evcb_ring_seq < EVCB_RING ? s_evcb_ring_seq : EVCB_RING;
    if (shown > static_cast<uint64_t>(count)) shown = static_cast<uint64_t>(count);
    // The number of snapshots is cut before the header goes out, because the header states how
    // many follow.
    const uint64_t fit = dbg_stream_fit(shown, EVCB_TEXT_BYTES);
    const bool capped = fit < shown;
    shown = fit;
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"total\":%llu,\"entry_count\":%llu,\"exit_count\":%llu,"
                          "\"shown\":%d,\"snapshots\":[",
                          id, dbg_ull(s_evcb_ring_seq), dbg_ull(s_evcb_ring_entry_count),
                          dbg_ull(s_evcb_ring_exit_count), static_cast<int>(shown));
    for (uint64_t k = 0; k < shown; k++) {
        char text[EVCB_TEXT_BYTES];
        DiagText t = diag_text(text, sizeof text, 0);
        if (k) diag_put(&t, ",");
        // shown is never larger than the sequence number, so the subtraction cannot wrap. With
        // 5,000 snapshots taken and 8 shown, the numbers 4992 to 4999 come from slots 896 to 903.
        emit_evcb_snapshot_json(&t, s_evcb_ring[(s_evcb_ring_seq - shown + k) % EVCB_RING]);
        debug_server_send_line(text);
    }
    debug_server_send_fmt("]%s}\n", dbg_capped(capped));
}

void cmd_evcb_walk_stats(int id, const char*)
{
    // Needs no ring to be allocated, since it prints only the counters and the fixed limits.
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"total\":%llu,\"entry_count\":%llu,\"exit_count\":%llu,"
                          "\"unwound_count\":%llu,\"pending_active\":%d,\"ring_cap\":%d,\"max_entries\":%d}\n",
                          id, dbg_ull(s_evcb_ring_seq), dbg_ull(s_evcb_ring_entry_count),
                          dbg_ull(s_evcb_ring_exit_count), dbg_ull(s_evcb_unwound_count), s_evcb_pending_active,
                          static_cast<int>(EVCB_RING), static_cast<int>(EVCB_MAX_ENTRIES));
}

}  // namespace

//---- rows ------------------------------------------------------------------------------------
const DebugServerCommand g_dbg_rows_memcard[] = {
    {"mc_status", cmd_mc_status},
    {"card_buffer_dump", cmd_card_buffer_dump},
    {"card_trace_dump", cmd_card_trace_dump},
    {"card_txn_dump", cmd_card_txn_dump},
    {"card_handoff", cmd_card_handoff},
    {"card_read_summary", cmd_card_read_summary},
    {"card_read_summary_reset", cmd_card_read_summary_reset},
    {"card_data_writes", cmd_card_data_writes},
    {"card_data_writes_reset", cmd_card_data_writes_reset},
    {"card_mgr_trace", cmd_card_mgr_trace},
    {"card_mgr_clear", cmd_card_mgr_clear},
    {"evcb_snapshot", cmd_evcb_snapshot},
    {"evcb_walk_dump", cmd_evcb_walk_dump},
    {"evcb_walk_stats", cmd_evcb_walk_stats},
    {nullptr, nullptr},
};
