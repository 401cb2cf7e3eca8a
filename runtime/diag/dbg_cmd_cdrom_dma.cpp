// dbg_cmd_cdrom_dma.cpp - the debug commands that show the CD-ROM controller
// and the DMA controller from the inside: register snapshots, the
// controllers' trace and history rings, the last delivered sector,
// per-sector timing and the GPU DMA hold statistics.
//
// Design notes
//  (1) The rings belong to the controllers, which fill them whether or not
//      the server runs; these commands read, filter and format them, and the
//      three clear commands empty them. Nothing else changes state.
//  (2) Record s of a ring lives in slot s mod its size and carries s; an
//      entry is printed only when its stored sequence is the one visited,
//      so an overwritten slot is skipped.
//  (3) Three selection rules. Trace windows (the CD-ROM and DMA traces, the
//      hold ring, the timing records) take the last count sequence numbers
//      first and filter inside them. Histories read newest first (sectors,
//      commands) print up to count matches going back to the oldest kept.
//      The CD-ROM DMA history runs oldest first from the oldest kept, or
//      from the last count sequence numbers with "newest".
//  (4) List replies are built in a buffer sized per requested entry, at
//      most the dump limit (DEBUG_SERVER_DUMP_BYTES), and stop adding
//      entries a margin before its end, so a reply is always a whole JSON
//      object; a list the limit cut before its count or the ring's end says
//      "capped":true. A buffer that cannot be had answers "oom".
// Sections: CD-ROM commands, DMA commands, rows.
#include <cstdio>
#include <cstring>

#include "devices/dma.h"
#include "diag/dbg_device_cmds.h"
#include "disc/cdrom.h"

namespace {

// Answers debug requests about the two controllers with JSON text. Handlers that take options read
// them from the raw request line and clamp sizes and counts before anything is allocated from
// them. The ring dumps then fetch a pointer into the controller's own ring together with its
// running total, walk it by sequence number and close the list. Five of them reserve the reply
// buffer before they look at the ring, so a lack of memory is answered before any walking. The
// small helpers at the top hold the start, filter and comma rules the dumps share, and the table
// at the end binds command names to handlers.
uint64_t oldest_of(uint64_t total, uint32_t cap) { return total > cap ? total - cap : 0; }

// The first of the last count sequence numbers, see (3).
uint64_t window_start(uint64_t total, uint32_t cap, int count)
{
    // count is at least 1 here because every caller clamps it, so the cast cannot turn a negative
    // number into a huge one.
    const uint64_t c = static_cast<uint64_t>(count);
    // Returning early keeps the unsigned subtraction below from wrapping: with total 40 and count
    // 256 the window simply starts at 0.
    if (c >= total) return 0;
    // With total 1000, a ring of 512 and count 100, lo is 900 and oldest is 488, so the window
    // starts at 900. With count 600, lo would be 400, already overwritten, and the start moves up
    // to 488.
    const uint64_t lo = total - c, oldest = oldest_of(total, cap);
    return lo > oldest ? lo : oldest;
}

// Both bounds are inclusive and a negative bound means no bound, which is why the commands default
// them to -1: lo 100 with hi -1 passes 100 and everything later. The value is taken as 64-bit
// signed, so an unsigned 32-bit frame counter compares correctly even above the int range. The
// timing dump uses the same rule for sector addresses.
bool frame_passes(int64_t frame, int lo, int hi) { return (lo < 0 || frame >= lo) && (hi < 0 || frame <= hi); }

// Maps the one-letter event code stored in a trace record to the word printed as "kind". An
// unlisted code still yields a valid string, so the JSON stays well formed when a new code appears
// before it is added here.
const char* cd_trace_kind(uint8_t code)
{
    // Upper and lower case are different events: 'D' is a DMA event but 'd' a CD audio sector, 'F'
    // a fired interrupt but 'f' a masked one.
    switch (code) {
    case 'A': return "xa_audio";
    case 'C': return "cmd";
    case 'D': return "dma";
    case 'F': return "fire_irq";
    case 'I': return "set_irq";
    case 'N': return "init";
    case 'O': return "overwrite";
    case 'P': return "int1_lost";
    case 'R': return "read";
    case 'S': return "sector";
    case 'W': return "write";
    case 'X': return "xa_unsupported";
    case 'a': return "xa_skip";
    case 'd': return "cdda_sector";
    case 'f': return "irq_masked";
    case 's': return "sector_skip";
    default: return "unknown";
    }
}

// Takes the number of entries already written, not the loop index, so records that a filter skips
// never leave a stray comma.
const char* sep(int emitted) { return emitted ? "," : ""; }

//---- CD-ROM commands -------------------------------------------------------------------------
void cmd_cdrom_state(int id, const char*)
{
    // All controller values in the reply come from this one snapshot call, so they describe the
    // same moment. The format below is positional: a field added to it needs its argument at the
    // same place in the list, with a cast that fits its conversion.
    PsxCdromDebugState s;
    cdrom_debug_snapshot(&s);
    // The controller keeps no read-hold counters in this build: they print 0.
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"seq\":%llu,\"has_disc\":%d,\"index\":%u,\"stat\":\"0x%02X\",\"request\":\"0x%02X\","
        "\"irq_enable\":\"0x%02X\",\"irq_flag\":\"0x%02X\",\"mode\":\"0x%02X\",\"param_count\":%d,"
        "\"response_read\":%d,\"response_count\":%d,\"sector_available\":%d,\"sector_read_pos\":%d,"
        "\"sector_size\":%d,\"reading\":%d,\"read_msf\":[%d,%d,%d],\"read_cmd\":\"0x%02X\",\"read_delay\":%d,"
        "\"read_hold_cycles\":%llu,\"read_hold_events\":%llu,\"int1_pended\":%llu,\"int1_lost\":%llu,"
        "\"int1_pending_now\":%u,\"accel_consumer_waits\":%llu,\"accel_consumer_wait_cycles\":%llu,"
        "\"ring_starved\":%llu,\"ring_dropped\":%llu,\"filter_file\":%u,\"filter_channel\":%u,\"muted\":%u,"
        "\"seek_msf\":[%u,%u,%u],\"pending\":{\"cmd\":\"0x%02X\",\"active\":%d,\"delay\":%d,\"phase\":%d},"
        "\"last_sector\":{\"lba\":%d,\"size\":%d,\"frame\":%u,\"mode\":\"0x%02X\",\"have_raw\":%u},"
        "\"i_stat\":\"0x%08X\"}",
        id, dbg_ull(s.trace_seq), static_cast<int>(s.disc_present), s.index_reg, s.stat_reg, s.request_reg,
        s.irq_enable, s.irq_flag, s.mode_reg, static_cast<int>(s.param_count), static_cast<int>(s.response_read),
        static_cast<int>(s.response_count), static_cast<int>(s.fifo_not_empty), static_cast<int>(s.fifo_pos),
        s.fifo_size, static_cast<int>(s.reading), static_cast<int>(s.read_min), static_cast<int>(s.read_sec),
        static_cast<int>(s.read_sect), s.read_cmd, static_cast<int>(s.read_delay), 0ull, 0ull,
        dbg_ull(s.int1_pended), dbg_ull(s.int1_lost), static_cast<unsigned>(s.pending_dataready),
        dbg_ull(s.accel_consumer_waits), dbg_ull(s.accel_consumer_wait_cycles), dbg_ull(s.ring_starved),
        dbg_ull(s.ring_dropped), s.filter_file, s.filter_channel, s.cd_muted, s.seek_min, s.seek_sec, s.seek_sect,
        s.pending_cmd, static_cast<int>(s.pending_active), static_cast<int>(s.pending_cycles),
        static_cast<int>(s.pending_scheduled), static_cast<int>(s.last_sector_lba),
        static_cast<int>(s.last_sector_size), s.last_sector_frame, s.last_sector_mode, s.last_sector_have_raw,
        s.i_stat);
}

void cmd_cdrom_sector_dump(int id, const char* line)
{
    int offset = json_get_int(line, "offset", 0);
    // A negative offset is raised to 0, and the reply reports the offset actually used rather than
    // the one requested.
    if (offset < 0) offset = 0;
    const int len = dbg_clamp(json_get_int(line, "len", 128), 1, 2340);
    // This buffer is owned by the function from here on, so both later exits, the failed reply and
    // the normal end, have to free it.
    uint8_t* bytes = static_cast<uint8_t*>(std::malloc(static_cast<size_t>(len)));
    if (bytes == nullptr) return dbg_dev_fail(id, "oom");
    // Zeroed first, so no printed field is left indeterminate if the copy does not fill the
    // structure.
    PsxCdromLastSectorInfo info{};
    const int32_t got = cdrom_debug_copy_last_sector(offset, len, bytes, &info);
    // A zero or negative result becomes n = 0. The command then still answers ok, with "len":0 and
    // an empty hex string, so a client must look at len to learn whether there was data.
    const uint32_t n = got > 0 ? static_cast<uint32_t>(got) : 0;
    // Each byte takes two hex digits, and 512 covers the fixed text and numbers: 128 bytes give
    // 768, and the largest request of 2340 gives 5192.
    DbgReply r(2 * static_cast<size_t>(n) + 512);
    if (!r.ok()) {
        std::free(bytes);
        return dbg_dev_fail(id, "oom");
    }
    // The hex string is left open at the end of this format. The digits are appended straight
    // after it and the last put closes both the string and the object.
    diag_put(&r.t,
             "{\"id\":%d,\"ok\":true,\"current\":{\"available\":%d,\"read_pos\":%d,\"size\":%d},"
             "\"last\":{\"lba\":%d,\"size\":%d,\"frame\":%u,\"mode\":\"0x%02X\",\"have_raw\":%u},"
             "\"offset\":%d,\"len\":%u,\"hex\":\"",
             id, static_cast<int>(info.fifo_not_empty), info.fifo_pos, info.fifo_size, info.last_sector_lba,
             info.last_sector_size, info.last_sector_frame, info.last_sector_mode, info.last_sector_have_raw, offset,
             n);
    dbg_put_hex(&r.t, bytes, n, false);
    diag_put(&r.t, "\"}");
    std::free(bytes);
    r.send();
}

void cmd_cdrom_sector_history(int id, const char* line)
{
    const int count = dbg_clamp(json_get_int(line, "count", 64), 1, 8192);
    char text[32];
    // Only the presence of "lba" switches the filter on. A separate flag is needed because 0 is
    // itself a sector address that can be asked for.
    const bool by_lba = json_get_str(line, "lba", text, sizeof text) != nullptr;
    const char* digits = text;
    if (by_lba && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X')) digits += 2;
    // The text is read as hexadecimal with or without the prefix: "0x1F4" and "1F4" both mean 500,
    // and "150" means 336, not one hundred and fifty.
    const int32_t want = by_lba ? static_cast<int32_t>(std::strtoul(digits, nullptr, 16)) : 0;
    // 760 is the room allowed for one entry. The same number is subtracted below to get stop, so
    // the two have to change together when the entry format grows.
    const size_t cap = dbg_dump_bytes(static_cast<uint64_t>(count), 760, 256);
    DbgReply r(cap);
    if (!r.ok()) return dbg_dev_fail(id, "oom");
    const PsxCdromSectorEntry* ring = nullptr;
    // The total counts records by sequence number and can be far larger than the ring. The pointer
    // leads into the controller's storage, so it is neither freed nor written here, and a null
    // pointer gives an empty list.
    const uint64_t total = cdrom_debug_get_sector_history(&ring);
    const uint64_t oldest = oldest_of(total, CDROM_SECTOR_HISTORY_ENTRIES);
    diag_put(&r.t, "{\"id\":%d,\"ok\":true,\"total\":%llu,\"oldest\":%llu,\"entries\":[", id, dbg_ull(total),
             dbg_ull(oldest));
    int emitted = 0;
    const size_t stop = cap - 760;
    // s stands one past the record being visited, so the unsigned counter can go down to 0 without
    // wrapping. With total 10 and oldest 0 the loop visits 9 down to 0, and with total 0 it does
    // not start.
    uint64_t s = total;
    for (; ring != nullptr && s > oldest && emitted < count && r.t.len < stop; s--) {
        const PsxCdromSectorEntry& e = ring[(s - 1) % CDROM_SECTOR_HISTORY_ENTRIES];
        // Skipped records do not raise emitted, so a search for one sector address may go back
        // through the whole ring to find its count matches.
        if (e.seq != s - 1 || (by_lba && e.lba != want)) continue;
        // Limits the hex part to 128 bytes, or 256 digits, which keeps an entry within its
        // 760-byte allowance whatever length the record carries.
        const uint32_t kept = e.kept > 128 ? 128 : e.kept;
        // An entry is written in three steps, and the length is noted so that a failure in the
        // last one can be undone back to the end of the previous entry.
        const size_t before = r.t.len;
        // Leaving by break skips the s-- of the loop, so the record that did not fit still counts
        // as unvisited and the reply is marked as capped.
        if (!diag_put(&r.t,
                      "%s{\"seq\":%llu,\"lba\":%d,\"size\":%d,\"frame\":%u,\"mode\":\"0x%02X\",\"have_raw\":%u,"
                      "\"raw_mode\":\"0x%02X\",\"xa_file\":%u,\"xa_channel\":%u,\"xa_submode\":\"0x%02X\","
                      "\"xa_coding\":\"0x%02X\",\"data_delivered\":%u,\"xa_audio_delivered\":%u,\"skip_reason\":%u,"
                      "\"bytes_len\":%u,\"hex\":\"",
                      sep(emitted), dbg_ull(e.seq), e.lba, e.length, e.frame, e.mode_reg, e.have_raw, e.sector_mode,
                      e.file, e.channel, e.submode, e.coding, e.delivered, e.played, e.audio, kept))
            break;
        dbg_put_hex(&r.t, e.head, kept, false);
        if (!diag_put(&r.t, "\"}")) {
            r.t.len = before;   // a cut entry is taken back whole
            r.t.buf[before] = '\0';
            break;
        }
        emitted++;
    }
    // True only when the buffer ended the walk. Reaching count, or the oldest kept record, is a
    // complete answer even if older records remain.
    const bool capped = ring != nullptr && s > oldest && emitted < count;
    diag_put(&r.t, "],\"emitted\":%d%s}", emitted, dbg_capped(capped));
    r.send();
}

// "[" "0x%02X"... "]" of n bytes while the reply is below limit bytes.
void put_byte_list(DiagText* t, const uint8_t* bytes, uint32_t n, size_t limit)
{
    // Writes only the items, as the brackets are part of the callers' formats. At most 16 bytes
    // are listed even when n is larger, while the param_count printed by the caller stays the
    // recorded number. The limit is tested before every item, so a nearly full buffer shortens the
    // list instead of cutting an item.
    for (uint32_t i = 0; i < n && i < 16 && t->len < limit; i++) diag_put(t, "%s\"0x%02X\"", i ? "," : "", bytes[i]);
}

void cmd_cdrom_command_history(int id, const char* line)
{
    const int count = dbg_clamp(json_get_int(line, "count", 128), 1, 8192);
    const int frame_lo = json_get_int(line, "frame_lo", -1), frame_hi = json_get_int(line, "frame_hi", -1);
    const size_t cap = dbg_dump_bytes(static_cast<uint64_t>(count), 800, 256);
    DbgReply r(cap);
    if (!r.ok()) return dbg_dev_fail(id, "oom");
    const PsxCdromCommandEntry* ring = nullptr;
    const uint64_t total = cdrom_debug_get_command_history(&ring);
    const uint64_t oldest = oldest_of(total, CDROM_COMMAND_HISTORY_ENTRIES);
    diag_put(&r.t, "{\"id\":%d,\"ok\":true,\"total\":%llu,\"oldest\":%llu,\"entries\":[", id, dbg_ull(total),
             dbg_ull(oldest));
    int emitted = 0;
    // The puts of an entry are not checked one by one here. This margin has to hold a whole entry,
    // including two lists of up to 16 items at 7 characters or fewer, about 112 characters each.
    const size_t stop = cap - 800;
    uint64_t s = total;
    for (; ring != nullptr && s > oldest && emitted < count && r.t.len < stop; s--) {
        const PsxCdromCommandEntry& e = ring[(s - 1) % CDROM_COMMAND_HISTORY_ENTRIES];
        // The frame filter works on the frame stored with the record. As in the sector history, a
        // rejected record does not use up any of count.
        if (e.seq != s - 1 || !frame_passes(e.frame, frame_lo, frame_hi)) continue;
        const char* kind = e.kind == 'C' ? "exec" : e.kind == 'Q' ? "queued" : "unknown";
        diag_put(&r.t,
                 "%s{\"seq\":%llu,\"cycle\":%llu,\"frame\":%u,\"kind\":\"%s\",\"cmd\":\"0x%02X\",\"param_count\":%u,"
                 "\"params\":[",
                 sep(emitted), dbg_ull(e.seq), dbg_ull(e.cycle), e.frame, kind, e.cmd, e.param_count);
        // This limit and the one for the response list lie much nearer the end of the buffer than
        // stop does. In an entry begun before stop, a list therefore normally ends at its own
        // length or at 16 items.
        put_byte_list(&r.t, e.params, e.param_count, cap - 96);
        diag_put(&r.t,
                 "],\"stat\":\"0x%02X\",\"request\":\"0x%02X\",\"irq_enable\":\"0x%02X\",\"irq_flag\":\"0x%02X\","
                 "\"mode\":\"0x%02X\",\"seek_msf\":[%u,%u,%u],\"read_msf\":[%u,%u,%u],\"read_cmd\":\"0x%02X\","
                 "\"reading\":%u,\"pending_cmd\":\"0x%02X\",\"pending\":%u,\"queued_cmd\":\"0x%02X\",\"queued\":%u,"
                 "\"func\":\"0x%08X\",\"pc\":\"0x%08X\",\"i_stat\":\"0x%08X\",\"response\":[",
                 e.stat_reg, e.request_reg, e.irq_enable, e.irq_flag, e.mode_reg, e.seek_min, e.seek_sec, e.seek_sect,
                 e.read_min, e.read_sec, e.read_sect, e.read_cmd, e.reading, e.pending_cmd, e.pending_active,
                 e.queued_cmd, e.queued_valid, e.func_addr, e.store_pc, e.i_stat);
        put_byte_list(&r.t, e.response, e.response_count, cap - 16);
        diag_put(&r.t, "]}");
        emitted++;
    }
    const bool capped = ring != nullptr && s > oldest && emitted < count;
    diag_put(&r.t, "],\"emitted\":%d%s}", emitted, dbg_capped(capped));
    r.send();
}

void cmd_cdrom_trace_dump(int id, const char* line)
{
    const int count = dbg_clamp(json_get_int(line, "count", 256), 1, 65536);
    const int frame_lo = json_get_int(line, "frame_lo", -1), frame_hi = json_get_int(line, "frame_hi", -1);
    const size_t cap = dbg_dump_bytes(static_cast<uint64_t>(count), 640, 256);
    DbgReply r(cap);
    if (!r.ok()) return dbg_dev_fail(id, "oom");
    const PsxCdromTraceEntry* ring = nullptr;
    const uint64_t total = cdrom_debug_get_trace(&ring);
    diag_put(&r.t, "{\"id\":%d,\"ok\":true,\"total\":%llu,\"oldest\":%llu,\"entries\":[", id, dbg_ull(total),
             dbg_ull(oldest_of(total, CDROM_TRACE_ENTRIES)));
    int emitted = 0;
    const size_t stop = cap - 640;
    // The window is fixed before the frame filter runs. With total 1000 and count 256 it covers
    // 744 to 999 at most, so a filter for an older frame can return an empty list although
    // matching records are still in the ring.
    uint64_t s = window_start(total, CDROM_TRACE_ENTRIES, count);
    for (; ring != nullptr && s < total && r.t.len < stop; s++) {
        const PsxCdromTraceEntry& e = ring[s % CDROM_TRACE_ENTRIES];
        if (e.seq != s || !frame_passes(e.frame, frame_lo, frame_hi)) continue;
        // The printed "kind" is the word for e.code, while e.kind goes out as the number "w". The
        // casts give the %X conversions the unsigned 32-bit values they expect.
        if (!diag_put(&r.t,
                      "%s{\"seq\":%llu,\"kind\":\"%s\",\"addr\":\"0x%08X\",\"val\":\"0x%08X\",\"w\":%u,"
                      "\"func\":\"0x%08X\",\"pc\":\"0x%08X\",\"frame\":%u,\"i_stat\":\"0x%08X\",\"index\":%u,"
                      "\"stat\":\"0x%02X\",\"request\":\"0x%02X\",\"irq_enable\":\"0x%02X\",\"irq_flag\":\"0x%02X\","
                      "\"mode\":\"0x%02X\",\"param\":%u,\"resp_read\":%u,\"resp_count\":%u,\"sector_avail\":%u,"
                      "\"sector_pos\":%d,\"sector_size\":%d,\"pending_cmd\":\"0x%02X\",\"pending\":%u,"
                      "\"pending_delay\":%d,\"reading\":%u,\"read_cmd\":\"0x%02X\",\"read_delay\":%d}",
                      sep(emitted), dbg_ull(e.seq), cd_trace_kind(e.code), static_cast<uint32_t>(e.arg),
                      static_cast<uint32_t>(e.value), e.kind, e.func_addr, e.store_pc, static_cast<uint32_t>(e.frame),
                      e.i_stat, e.index_reg, e.stat_reg, e.request_reg, e.irq_enable, e.irq_flag, e.mode_reg,
                      e.param_count, e.response_read, e.response_count, e.fifo_not_empty,
                      static_cast<int>(e.fifo_pos), static_cast<int>(e.fifo_size), e.pending_cmd, e.pending_active,
                      e.pending_cycles, e.reading, e.read_cmd, static_cast<int>(e.read_delay)))
            break;
        emitted++;
    }
    // No test against count is needed: the window holds at most count sequence numbers, so
    // stopping before total can only mean that the buffer was full.
    diag_put(&r.t, "],\"emitted\":%d%s}", emitted, dbg_capped(ring != nullptr && s < total));
    r.send();
}

// Sent in pieces through the formatted send, one line each (a client joins them).
void cmd_cdrom_timing_dump(int id, const char* line)
{
    const int tail = dbg_clamp(json_get_int(line, "tail", 1024), 1, 4096);
    const int lba_lo = json_get_int(line, "lba_lo", -1), lba_hi = json_get_int(line, "lba_hi", -1);
    const uint64_t total = cdrom_timing_total();
    // The object is opened before any record is read, so from here on the command has to run
    // through to the closing send, or the client is left with half an object.
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"total\":%llu,\"entries\":[", id, dbg_ull(total));
    int emitted = 0;
    // The comparison guards the unsigned subtraction. With total 5000 and tail 1024 the first
    // record asked for is 3976; with total 300 it is 0.
    for (uint64_t i = total > static_cast<uint64_t>(tail) ? total - static_cast<uint64_t>(tail) : 0; i < total; i++) {
        PsxCdromTimingRecord rec;
        // A record the controller cannot supply is passed over like one outside the address
        // bounds. The frame test is reused here on the sector address, with the same inclusive and
        // open-ended bounds.
        if (!cdrom_timing_record(i, &rec) || !frame_passes(rec.lba, lba_lo, lba_hi)) continue;
        // Bits 0 to 5 are printed as separate 0 or 1 fields in the order data, dma, pended, lost,
        // irq_armed, intc_seen. A value of 0x13 has bits 0, 1 and 4 set and so reports data, dma
        // and irq_armed.
        const uint8_t f = rec.flags;
        debug_server_send_fmt(
            "%s{\"seq\":%llu,\"lba\":%d,\"frame\":%u,\"due\":%llu,\"buffer\":%llu,\"irq_arm\":%llu,\"intc\":%llu,"
            "\"data\":%u,\"dma\":%u,\"pended\":%u,\"lost\":%u,\"irq_armed\":%u,\"intc_seen\":%u}",
            sep(emitted), dbg_ull(rec.seq), rec.lba, rec.frame, dbg_ull(rec.due_cycle), dbg_ull(rec.service_cycle),
            dbg_ull(rec.armed_cycle), dbg_ull(rec.exposed_cycle), f & 1u, (f >> 1) & 1u, (f >> 2) & 1u,
            (f >> 3) & 1u, (f >> 4) & 1u, (f >> 5) & 1u);
        emitted++;
    }
    // This reply ends without an emitted count or a capped mark, so the client has to count the
    // entries itself.
    debug_server_send_fmt("]}\n");
}

void cmd_cdrom_sector_history_clear(int id, const char*)
{
    cdrom_debug_clear_sector_history();
    dbg_dev_ok(id);
}
void cmd_cdrom_command_history_clear(int id, const char*)
{
    cdrom_debug_clear_command_history();
    dbg_dev_ok(id);
}
void cmd_cdrom_trace_clear(int id, const char*)
{
    cdrom_debug_clear_trace();
    dbg_dev_ok(id);
}

//---- DMA commands ----------------------------------------------------------------------------
void cmd_dma_state(int id, const char*)
{
    PsxDmaDebugState s;
    dma_debug_get_state(&s);
    PsxDmaGpuOtStats ot{};
    dma_debug_get_gpu_ot_stats(&ot);
    // The reply is built on the stack because its lists are bounded by fixed channel and
    // cancel-record counts, so unlike the ring dumps this command has no out-of-memory answer.
    char buf[4096];
    DiagText t = diag_text(buf, sizeof buf, 0);
    diag_put(&t, "{\"id\":%d,\"ok\":true,\"dpcr\":\"0x%08X\",\"dicr\":\"0x%08X\",\"channels\":[", id, s.dpcr, s.dicr);
    for (int ch = 0; ch < static_cast<int>(DMA_CHANNELS) && t.len < 3904; ch++) {
        const PsxDmaDebugChannel& c = s.ch[ch];
        diag_put(&t,
                 "%s{\"ch\":%d,\"madr\":\"0x%08X\",\"bcr\":\"0x%08X\",\"chcr\":\"0x%08X\",\"active\":%u,"
                 "\"remaining_words\":%u,\"cycles_accum\":%u}",
                 ch ? "," : "", ch, c.madr, c.bcr, c.chcr, c.active, c.words_left, c.cycles);
    }
    diag_put(&t,
             "],\"gpu_ot\":{\"starts\":%llu,\"starts_dropped\":%llu,\"completes\":%llu,\"cancels\":%llu,"
             "\"nodes_last\":%u,\"nodes_max\":%u,\"words_last\":%u,\"words_max\":%u,\"cycles_last\":%llu,"
             "\"cycles_max\":%llu,\"active\":%u},\"gpu_ot_chcr\":{\"reads_total\":%llu,\"reads_in_walk\":%llu,"
             "\"cancel_ring_count\":%u,\"initiator_pc\":\"0x%08X\"},\"gpu_ot_cancels\":[",
             dbg_ull(ot.walks_started), dbg_ull(ot.restart_requests), dbg_ull(ot.walks_completed),
             dbg_ull(ot.walks_cancelled), ot.last_nodes, ot.max_nodes, ot.last_words, ot.max_words,
             dbg_ull(ot.last_cycles), dbg_ull(ot.max_cycles), ot.walker_active, dbg_ull(ot.chcr_reads),
             dbg_ull(ot.chcr_reads_in_walks), ot.cancel_count, ot.initiator_pc);
    // Oldest first: once the eight slots have wrapped, the oldest is at count mod 8.
    const uint32_t n = ot.cancel_count < DMA_OT_CANCEL_RECORDS ? ot.cancel_count : DMA_OT_CANCEL_RECORDS;
    // With 11 cancels in eight slots, first is 11 mod 8 = 3, and the loop visits slots 3 to 7 and
    // then 0 to 2. Until the slots have wrapped, the records start at slot 0.
    const uint32_t first = ot.cancel_count > DMA_OT_CANCEL_RECORDS ? ot.cancel_count % DMA_OT_CANCEL_RECORDS : 0;
    for (uint32_t i = 0; i < n; i++) {
        const PsxDmaOtCancel& c = ot.cancels[(first + i) % DMA_OT_CANCEL_RECORDS];
        diag_put(&t,
                 "%s{\"pc\":\"0x%08X\",\"chcr\":\"0x%08X\",\"nodes\":%u,\"words\":%u,\"cycles\":%u,\"polls\":%u}",
                 i ? "," : "", c.store_pc, c.chcr, c.nodes, c.words, c.cycles, c.polls);
    }
    diag_put(&t, "]}");
    // buf is sent directly since t only writes into it and owns nothing.
    debug_server_send_line(buf);
}

void cmd_dma_trace_dump(int id, const char* line)
{
    const int count = dbg_clamp(json_get_int(line, "count", 256), 1, 16384);
    const size_t cap = dbg_dump_bytes(static_cast<uint64_t>(count), 512, 256);
    DbgReply r(cap);
    if (!r.ok()) return dbg_dev_fail(id, "oom");
    const PsxDmaTraceEntry* ring = nullptr;
    const uint64_t total = dma_debug_get_trace(&ring);
    diag_put(&r.t, "{\"id\":%d,\"ok\":true,\"total\":%llu,\"oldest\":%llu,\"entries\":[", id, dbg_ull(total),
             dbg_ull(oldest_of(total, DMA_TRACE_ENTRIES)));
    int emitted = 0;
    const size_t stop = cap - 512;
    // There is no filter in this command, so apart from overwritten slots the window is printed
    // whole, oldest first.
    uint64_t s = window_start(total, DMA_TRACE_ENTRIES, count);
    for (; ring != nullptr && s < total && r.t.len < stop; s++) {
        const PsxDmaTraceEntry& e = ring[s % DMA_TRACE_ENTRIES];
        if (e.seq != s) continue;
        // Record kinds without a word here print as "unknown" and are not dropped, so emitted
        // still counts them.
        const char* kind = e.kind == DMA_TRACE_START      ? "start"
                           : e.kind == DMA_TRACE_DICR_WRITE ? "write"
                           : e.kind == DMA_TRACE_COMPLETE   ? "complete"
                                                            : "unknown";
        // When an entry does not fit, s stays on it and is below total, which is what sets the
        // capped mark after the loop.
        if (!diag_put(&r.t,
                      "%s{\"seq\":%llu,\"frame\":%u,\"kind\":\"%s\",\"ch\":%u,\"words\":%u,\"madr\":\"0x%08X\","
                      "\"bcr\":\"0x%08X\",\"chcr\":\"0x%08X\",\"dpcr\":\"0x%08X\",\"dicr_before\":\"0x%08X\","
                      "\"dicr_after\":\"0x%08X\",\"i_stat_before\":\"0x%08X\",\"i_stat_after\":\"0x%08X\","
                      "\"func\":\"0x%08X\",\"pc\":\"0x%08X\"}",
                      sep(emitted), dbg_ull(e.seq), e.frame, kind, static_cast<uint32_t>(e.channel), e.words, e.madr,
                      e.bcr, e.chcr, e.dpcr, e.dicr_before, e.dicr_after, e.istat_before, e.istat_after, e.guest_func,
                      e.store_pc))
            break;
        emitted++;
    }
    diag_put(&r.t, "],\"emitted\":%d%s}", emitted, dbg_capped(ring != nullptr && s < total));
    r.send();
}

void cmd_dma_trace_clear(int id, const char*)
{
    dma_debug_clear_trace();
    dbg_dev_ok(id);
}

void cmd_dma_cdrom_history(int id, const char* line)
{
    const int count = dbg_clamp(json_get_int(line, "count", 256), 1, 8192);
    const int frame_lo = json_get_int(line, "frame_lo", -1), frame_hi = json_get_int(line, "frame_hi", -1);
    const bool newest = json_get_int(line, "newest", 0) != 0;
    const size_t cap = dbg_dump_bytes(static_cast<uint64_t>(count), 1152, 256);
    DbgReply r(cap);
    if (!r.ok()) return dbg_dev_fail(id, "oom");
    const PsxCdromDmaHistoryEntry* ring = nullptr;
    const uint64_t total = dma_debug_get_cdrom_history(&ring);
    const uint64_t oldest = oldest_of(total, DMA_CDROM_HISTORY_ENTRIES);
    diag_put(&r.t, "{\"id\":%d,\"ok\":true,\"total\":%llu,\"oldest\":%llu,\"entries\":[", id, dbg_ull(total),
             dbg_ull(oldest));
    int emitted = 0;
    const size_t stop = cap - 1152;
    // With 300 records all still in the ring and count 256, the default prints 0 to 255 and
    // "newest" prints 44 to 299. Under a frame filter the default searches the whole ring for
    // count matches, while "newest" looks only inside its window.
    uint64_t s = newest ? window_start(total, DMA_CDROM_HISTORY_ENTRIES, count) : oldest;
    // The test on emitted is needed for the default start, where the range up to total can hold
    // more than count records.
    for (; ring != nullptr && s < total && emitted < count && r.t.len < stop; s++) {
        const PsxCdromDmaHistoryEntry& e = ring[s % DMA_CDROM_HISTORY_ENTRIES];
        // Only the starting frame is tested, so a transfer that began before frame_lo is left out
        // even if it ended inside the range.
        if (e.seq != s || !frame_passes(e.frame_start, frame_lo, frame_hi)) continue;
        diag_put(&r.t,
                 "%s{\"seq\":%llu,\"frame_start\":%u,\"frame_end\":%u,\"start_addr\":\"0x%08X\","
                 "\"final_addr\":\"0x%08X\",\"requested_words\":%u,\"moved_words\":%u,\"bcr\":\"0x%08X\","
                 "\"chcr\":\"0x%08X\",\"dpcr\":\"0x%08X\",\"dicr_start\":\"0x%08X\",\"dicr_end\":\"0x%08X\","
                 "\"i_stat_start\":\"0x%08X\",\"i_stat_end\":\"0x%08X\",\"func\":\"0x%08X\",\"pc\":\"0x%08X\","
                 "\"lba\":%d,\"sector_size\":%d,\"sector_read_pos_start\":%d,\"sector_read_pos_end\":%d,"
                 "\"mode\":\"0x%02X\",\"sector_available_start\":%u,\"sector_available_end\":%u,\"completed\":%u,"
                 "\"first_words\":",
                 sep(emitted), dbg_ull(e.seq), e.frame_start, e.frame_end, e.start_addr, e.cur_addr, e.words,
                 e.words_delivered, e.bcr, e.chcr, e.dpcr, e.dicr_start, e.dicr_end, e.istat_start, e.istat_end,
                 e.guest_func, e.store_pc, static_cast<int>(e.last_lba), static_cast<int>(e.fifo_size),
                 static_cast<int>(e.fifo_pos_start), static_cast<int>(e.fifo_pos_end), e.last_mode,
                 e.fifo_data_start, e.fifo_data_end, e.completed);
        // The word arrays are appended by a helper that takes the raw buffer and a pointer to the
        // length, so it continues exactly where diag_put stopped and the next put follows on. Both
        // counts are held to 16 words.
        append_word_array(r.t.buf, r.t.cap, &r.t.len, e.first_words, e.first_count > 16 ? 16 : e.first_count);
        diag_put(&r.t, ",\"last_words\":");
        append_word_array(r.t.buf, r.t.cap, &r.t.len, e.last_words, e.last_count > 16 ? 16 : e.last_count);
        diag_put(&r.t, "}");
        emitted++;
    }
    const bool capped = ring != nullptr && s < total && emitted < count;
    diag_put(&r.t, "],\"emitted\":%d%s}", emitted, dbg_capped(capped));
    r.send();
}

void cmd_dma_hold_stats(int id, const char*)
{
    PsxDmaHoldStats h{};
    // Only the accumulated statistics are wanted, so null is passed in place of the ring pointer
    // and the returned total is ignored.
    dma_debug_get_gpu_hold(&h, nullptr);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"frame\":%llu,\"count\":%llu,\"held_cycles\":%llu,\"host_us\":%llu,"
                          "\"words\":%llu,\"steps\":%llu,\"exc_count\":%llu,\"exc_held_cycles\":%llu,"
                          "\"exc_host_us\":%llu}",
                          id, dbg_ull(s_frame_count), dbg_ull(h.holds), dbg_ull(h.cycles), dbg_ull(h.micros),
                          dbg_ull(h.words), dbg_ull(h.polls), dbg_ull(h.exc_holds), dbg_ull(h.exc_cycles),
                          dbg_ull(h.exc_micros));
}

void cmd_dma_hold_ring(int id, const char* line)
{
    const int count = dbg_clamp(json_get_int(line, "count", 256), 1, 4096);
    const int frame_lo = json_get_int(line, "frame_lo", -1), frame_hi = json_get_int(line, "frame_hi", -1);
    PsxDmaHoldStats h{};
    const PsxDmaHoldRecord* ring = nullptr;
    const uint64_t total = dma_debug_get_gpu_hold(&h, &ring);
    // m becomes the smallest of total, ring size and count, so total - m cannot wrap and the walk
    // starts no earlier than the oldest kept record.
    uint64_t m = total < DMA_HOLD_ENTRIES ? total : DMA_HOLD_ENTRIES;
    if (m > static_cast<uint64_t>(count)) m = static_cast<uint64_t>(count);
    // Sized from the records that exist, not from count, so the ring has to be queried before the
    // buffer is reserved. At m = 4096 this comes to 1065216 bytes.
    DbgReply r(static_cast<size_t>(m) * 260 + 256);
    if (!r.ok()) return dbg_dev_fail(id, "oom");
    diag_put(&r.t, "{\"id\":%d,\"ok\":true,\"total\":%llu,\"entries\":[", id, dbg_ull(total));
    int emitted = 0;
    // Equal to the buffer size less 260, the room for one entry. When m is 0 the subtraction wraps
    // to a very large value, but total is then 0 as well and the loop does not run.
    const size_t stop = static_cast<size_t>(m) * 260 - 4;
    for (uint64_t s = total - m; ring != nullptr && s < total && r.t.len < stop; s++) {
        const PsxDmaHoldRecord& e = ring[s % DMA_HOLD_ENTRIES];
        if (e.seq != s || !frame_passes(e.frame, frame_lo, frame_hi)) continue;
        // Even with every number at its widest an entry is about 250 characters, so m of them fit
        // and this reply carries no capped mark.
        if (!diag_put(&r.t,
                      "%s{\"seq\":%llu,\"cycle\":%llu,\"frame\":%u,\"held_cycles\":%u,\"words\":%u,\"steps\":%u,"
                      "\"host_us\":%u,\"kick_pc\":\"0x%08X\",\"madr\":\"0x%08X\",\"in_exc\":%u,\"still_active\":%u}",
                      sep(emitted), dbg_ull(e.seq), dbg_ull(e.start_cycle), e.frame, e.cycles, e.words, e.polls,
                      e.micros, e.store_pc, e.madr, e.in_exception, e.walk_active))
            break;
        emitted++;
    }
    diag_put(&r.t, "],\"emitted\":%d}", emitted);
    r.send();
}

}  // namespace

//---- rows ------------------------------------------------------------------------------------
const DebugServerCommand g_dbg_rows_cdrom_dma[] = {
    {"cdrom_state", cmd_cdrom_state},
    {"cdrom_sector_dump", cmd_cdrom_sector_dump},
    {"cdrom_sector_history", cmd_cdrom_sector_history},
    {"cdrom_sector_history_clear", cmd_cdrom_sector_history_clear},
    {"cdrom_command_history", cmd_cdrom_command_history},
    {"cdrom_command_history_clear", cmd_cdrom_command_history_clear},
    {"cdrom_trace_dump", cmd_cdrom_trace_dump},
    {"cdrom_trace_clear", cmd_cdrom_trace_clear},
    {"cdrom_timing_dump", cmd_cdrom_timing_dump},
    {"dma_state", cmd_dma_state},
    {"dma_trace_dump", cmd_dma_trace_dump},
    {"dma_trace_clear", cmd_dma_trace_clear},
    {"dma_cdrom_history", cmd_dma_cdrom_history},
    {"dma_hold_stats", cmd_dma_hold_stats},
    {"dma_hold_ring", cmd_dma_hold_ring},
    {nullptr, nullptr},
};
