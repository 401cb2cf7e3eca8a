// dbg_cmd_bios.cpp - the debug commands that read what the runtime keeps
// about the guest's use of the BIOS, the GPU transfer ports and interrupts:
// the BIOS-call log, the BIOS emulation ring, the guest's TTY output, the
// active BIOS image, the GPU upload and read-back histories, and the
// interrupt-context ring with its per-source totals.
//
// Design notes
//  (1) The histories belong to the BIOS-call recorder, the execution core,
//      the GPU core and the BIOS backend registry; the handlers select and
//      format. Each reply is built whole in one buffer.
//  (2) Lists stop at the reply limits below (the dump limit at most) and
//      are closed after the last whole item; a ring's list so cut says
//      "capped":true (the emulation ring's also "truncated":1).
// Sections: helpers, BIOS calls and emulation, TTY and image, GPU
// transfers, interrupts, rows.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/guest_tty.h"
#include "diag/debug_server.h"
#include "diag/diag_internal.h"
#include "gpu/gpu_gp0.h"
#include "psx_bios_backend.h"
#include "psx_bios_hle.h"
#include "psx_cycles.h"
#include "psx_diag.h"
#include "psx_interrupts.h"
#include "psx_memory.h"

//---- helpers -------------------------------------------------------------------------------------
static unsigned long long ull(uint64_t v) { return static_cast<unsigned long long>(v); }
// Every caller passes a short literal, because the error text goes into the JSON unescaped. It
// returns void, so a handler can leave with "return fail(...)" in one statement.
static void fail(int id, const char* error) { debug_server_send_fmt("{\"id\":%d,\"ok\":false,\"error\":\"%s\"}", id, error); }

//---- BIOS calls and emulation --------------------------------------------------------------------
static void cmd_bioscall_dump(int id, const char* line)
{
    // The reply buffer is 2 MiB (0x200000 bytes); the two list loops below stop at 0x1FFF00 and
    // 0x1FFE00, which leaves 256 and 512 bytes for the last item and the closing text. An item is
    // about 70 characters at most in the counts and about 250 in the tail, so the item that
    // crosses the limit is still written whole.
    static constexpr size_t REPLY = 2u << 20;
    const int tail = json_get_int(line, "tail", 0), index = json_get_int(line, "index", -1);
    char table_text[32];
    // The text form is fetched only to learn whether a table was given. The number alone cannot
    // tell, since its default is 0 and table 0 is a value one may ask for.
    const bool by_table = json_get_str(line, "table", table_text, sizeof table_text) != nullptr && table_text[0] != '\0';
    const uint32_t table = static_cast<uint32_t>(json_get_u64(line, "table", 0));
    // Both filters must hold, and one that is left out accepts everything: index 5 without a table
    // matches function 5 of every table.
    auto passes = [&](uint32_t t, uint32_t i) {
        return (index < 0 || i == static_cast<uint32_t>(index)) && (!by_table || t == table);
    };
    char* buf = static_cast<char*>(std::malloc(REPLY));
    if (buf == nullptr) return fail(id, "oom");
    DiagText t = diag_text(buf, REPLY, 0);
    const uint64_t total = psx_bioscall_seq_get();
    bool capped = false;   // the buffer ended the tail before its last call
    // Without a tail of at least 1 the reply gives a count per distinct call; with one it lists
    // single calls from the ring.
    if (tail < 1) {
        diag_put(&t, "{\"id\":%d,\"ok\":true,\"total\":%llu,\"unique\":%d,\"counts\":[", id, ull(total),
                 static_cast<int>(psx_bioscall_unique_count()));
        bool first = true;
        uint32_t tb, ix;
        uint64_t count;
        for (uint32_t s = 0; psx_bioscall_unique_get(s, &tb, &ix, &count) && t.len <= 0x1FFF00; s++) {
            if (count == 0 || !passes(tb, ix)) continue;
            diag_put(&t, "%s{\"table\":\"0x%08X\",\"index\":%u,\"count\":%llu}", first ? "" : ",", tb, ix, ull(count));
            first = false;
        }
    } else {
        // Clamped first to what the ring can hold, then to what was recorded, so total - n below
        // cannot go under zero: tail 500 with 120 calls recorded gives n = 120 and starts at
        // sequence 0. The reply's "tail" is this clamped n.
        uint64_t n = static_cast<uint64_t>(tail);
        if (n > PSX_BIOSCALL_RING) n = PSX_BIOSCALL_RING;
        if (n > total) n = total;
        diag_put(&t, "{\"id\":%d,\"ok\":true,\"total\":%llu,\"tail\":%d,\"entries\":[", id, ull(total),
                 static_cast<int>(n));
        bool first = true;
        uint64_t s = total - n;
        // The filter works inside the last n calls and does not look further back for
        // replacements, so a narrow filter may list fewer than n entries or none.
        for (; s < total && t.len <= 0x1FFE00; s++) {
            const PsxBiosCall c = psx_bioscall_get(s);
            if (!passes(c.table, c.index)) continue;
            diag_put(&t,
                     "%s{\"seq\":%llu,\"table\":\"0x%08X\",\"index\":%u,\"func\":\"0x%08X\",\"a0\":\"0x%08X\","
                     "\"a1\":\"0x%08X\",\"a2\":\"0x%08X\",\"a3\":\"0x%08X\",\"ra\":\"0x%08X\",\"current_func\":\"0x%08X\","
                     "\"in_exc\":%u,\"frame\":%u}",
                     first ? "" : ",", ull(c.seq), c.table, c.index, c.func, c.a0, c.a1, c.a2, c.a3, c.ra,
                     c.current_func, c.in_exc, c.frame);
            first = false;
        }
        // This is why s is declared outside the loop: it falls short of total only if the size
        // limit ended the walk. Calls the filter rejected do not count as cut, but a cut is
        // reported even if no later call would have matched.
        capped = s < total;
    }
    t.reserve = 0;
    diag_put(&t, "]%s}\n", dbg_capped(capped));
    debug_server_send_line(buf);
    std::free(buf);
}

static void cmd_hle_dump(int id, const char* line)
{
    // The 512 bytes kept above LIMIT take one more entry, at most a little over 300 characters,
    // and the closing text.
    static constexpr size_t REPLY = DEBUG_SERVER_DUMP_BYTES, LIMIT = REPLY - 512;
    // A negative fn, route or since means not given. When since is given, tail only has to be 1 or
    // more to ask for the list; its value does not limit the number of entries.
    const int tail = json_get_int(line, "tail", 0), fn = json_get_int(line, "fn", -1),
              route = json_get_int(line, "route", -1), since = json_get_int(line, "since", -1);
    const uint64_t total = psx_hle_ring_seq();
    if (tail < 1)
        return debug_server_send_fmt(
            "{\"id\":%d,\"ok\":true,\"backend\":\"%s\",\"boot_skip\":%d,\"boot_turbo_active\":%d,\"total\":%llu}\n", id,
            psx_bios_hle_backend_name(), static_cast<int>(psx_bios_hle_boot_skip_enabled()),
            static_cast<int>(psx_bios_hle_boot_turbo_active()), ull(total));
    uint64_t start;
    // Newest entries: the smallest of the ring size, the number recorded and tail. With 30
    // recorded and tail 100, n is 30 and the list starts at 0.
    if (since < 0) {
        uint64_t n = total < PSX_HLE_RING ? total : PSX_HLE_RING;
        if (n > static_cast<uint64_t>(tail)) n = static_cast<uint64_t>(tail);
        start = total - n;
    } else {
        // A client can poll by passing the "total" of its last reply as since, and gets just the
        // entries added after it. A since at or past the total gives an empty list.
        start = static_cast<uint64_t>(since);
        // Entries older than one ring length are overwritten, so the start moves up to the oldest
        // that can still be held. The test adds to start instead of subtracting from total, which
        // would wrap around while total is below the ring size. The reply's "start" shows the
        // moved value, so a client can see the gap.
        if (start + PSX_HLE_RING < total) start = total - PSX_HLE_RING;
    }
    char* buf = static_cast<char*>(std::malloc(REPLY));
    if (buf == nullptr) return fail(id, "oom");
    DiagText t = diag_text(buf, REPLY, 0);
    diag_put(&t, "{\"id\":%d,\"ok\":true,\"total\":%llu,\"start\":%llu,\"entries\":[", id, ull(total), ull(start));
    int truncated = 0;
    bool first = true;
    for (uint64_t s = start; s < total; s++) {
        const PsxHleRecord* r = psx_hle_ring_entry(s);
        if (r == nullptr) continue;   // no longer held
        if ((fn >= 0 && r->function != static_cast<uint32_t>(fn)) || (route >= 0 && r->handling != route)) continue;
        // Tested after the filter, so truncated is set only when an entry that matched had to be
        // left out.
        if (t.len > LIMIT) {
            truncated = 1;
            break;
        }
        diag_put(&t,
                 "%s{\"seq\":%llu,\"cycle\":%llu,\"cycle_last\":%llu,\"vec\":\"0x%X\",\"fn\":\"0x%02X\",\"a0\":\"0x%08X\","
                 "\"a1\":\"0x%08X\",\"a2\":\"0x%08X\",\"a3\":\"0x%08X\",\"ra\":\"0x%08X\",\"v0\":\"0x%08X\","
                 "\"repeat\":%u,\"tcb\":\"0x%08X\",\"exc\":%u,\"route\":%u}",
                 first ? "" : ",", ull(r->seq), ull(r->first_cycle), ull(r->last_cycle), r->kind, r->function, r->a0,
                 r->a1, r->a2, r->a3, r->ra, r->result, r->repeat, r->tcb, r->in_exception, r->handling);
        first = false;
    }
    diag_put(&t, "],\"truncated\":%d%s}\n", truncated, dbg_capped(truncated != 0));
    debug_server_send_line(buf);
    std::free(buf);
}

//---- TTY and image -------------------------------------------------------------------------------
static void cmd_guest_tty_dump(int id, const char* line)
{
    static constexpr int TTY_MAX = 65536;
    int tail = json_get_int(line, "tail", 4096);
    // A tail below 1 becomes 0, which yields an empty text and the total alone; 100000 becomes
    // 65536, the size of the text buffer.
    tail = tail < 1 ? 0 : tail > TTY_MAX ? TTY_MAX : tail;
    // This buffer and the reply are static, about 192 KiB together, which keeps them off the
    // stack. They are shared by all calls, so the handler must not run twice at the same time.
    static char text[TTY_MAX];
    uint64_t total = 0;
    const uint64_t n = psx_guest_tty_snapshot(text, static_cast<uint64_t>(tail), &total);
    // Two hex digits for each byte, with 256 bytes over for the header and the closing quote,
    // brace and newline.
    static char reply[2 * TTY_MAX + 256];
    int pos = std::snprintf(reply, sizeof reply, "{\"id\":%d,\"ok\":true,\"total\":%llu,\"tail\":%llu,\"hex\":\"", id,
                            ull(total), ull(n));
    static const char digits[] = "0123456789abcdef";
    for (uint64_t i = 0; i < n; i++) {
        // The cast matters where char is signed: byte 0x9B would be -101, and shifting it would
        // index before the digit table. As unsigned it gives "9" and "b". Sending hex also means
        // that quotes and control characters in the guest's output need no JSON escaping.
        const unsigned char c = static_cast<unsigned char>(text[i]);
        reply[pos++] = digits[c >> 4];
        reply[pos++] = digits[c & 15];
    }
    // The loop writes no terminator; this call adds it along with the closing text.
    std::snprintf(reply + pos, sizeof reply - static_cast<size_t>(pos), "\"}\n");
    debug_server_send_line(reply);
}

static void cmd_bios_info(int id, const char*)
{
    const PsxBiosImage& b = psx_bios_image;
    // The word sum of the BIOS in memory, set against the one the image description carries;
    // "match" is 1 only when the two are equal. The CRC-32 and SHA-256 are reported as described
    // and take no part in the comparison.
    const uint32_t loaded = memory_get_bios_checksum();
    char name[128], sha[160];
    // An image without an id or hash is reported with an empty string, as a null pointer must not
    // reach the escaping.
    json_escape_string(name, sizeof name, b.image_id != nullptr ? b.image_id : "");
    json_escape_string(sha, sizeof sha, b.sha256 != nullptr ? b.sha256 : "");
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"image_id\":\"%s\",\"sha256\":\"%s\",\"crc32\":\"%08X\",\"size\":%u,"
                          "\"bundled\":%d,\"kbless_ram_lo\":\"0x%X\",\"kbless_ram_hi\":\"0x%X\",\"kbless_rom_off\":\"0x%X\","
                          "\"shell_entry_phys\":\"0x%X\",\"deliver_event_ret\":\"0x%X\",\"image_wordsum\":\"%08X\","
                          "\"loaded_wordsum\":\"%08X\",\"match\":%d}\n",
                          id, name, sha, b.crc32, b.size, static_cast<int>(b.bundled), b.kbless_ram_lo, b.kbless_ram_hi,
                          b.kbless_rom_off, b.shell_entry_phys, b.deliver_event_ret, b.image_wordsum, loaded,
                          b.image_wordsum == loaded ? 1 : 0);
}

//---- GPU transfers -------------------------------------------------------------------------------
static void cmd_a0_history(int id, const char*)
{
    char* buf = static_cast<char*>(std::malloc(64 * 1024));
    if (buf == nullptr) return debug_server_send_fmt("{\"id\":%d,\"ok\":false,\"error\":\"OOM\"}", id);
    DiagText t = diag_text(buf, 64 * 1024, 0);
    const int32_t count = gpu_get_a0_count();
    diag_put(&t, "{\"id\":%d,\"ok\":true,\"count\":%d,\"uploads\":[", id, count);
    // Stops 500 bytes before the end of the buffer, and an item needs about 400 at most. "count"
    // is sent in full beforehand, so a list cut here shows as fewer uploads than count.
    for (int32_t i = 0; i < count && t.len < 65036; i++) {
        // Cleared anew for each upload, so a field that a getter leaves alone prints as 0 and not
        // as the value of the upload before.
        uint16_t x = 0, y = 0, w = 0, h = 0;
        uint32_t fw0 = 0, fw1 = 0, func = 0, sp = 0, ra = 0, s1 = 0, stk[10] = {}, s2 = 0, a0 = 0, a1 = 0, frame = 0;
        int32_t words = 0;
        // Three getters each supply part of one upload, so all must be given the same i.
        gpu_get_a0_history(i, &x, &y, &w, &h, &fw0, &fw1, &words);
        gpu_get_a0_extra(i, &func, &sp, &ra, &s1, stk);
        gpu_get_a0_src(i, &s2, &a0, &a1, &frame);
        diag_put(&t,
                 "%s{\"i\":%d,\"x\":%d,\"y\":%d,\"w\":%d,\"h\":%d,\"fw0\":\"0x%08X\",\"fw1\":\"0x%08X\",\"words\":%d,"
                 "\"func\":\"0x%08X\",\"sp\":\"0x%08X\",\"ra\":\"0x%08X\",\"s1\":\"0x%08X\",\"s2\":\"0x%08X\","
                 "\"a0\":\"0x%08X\",\"a1\":\"0x%08X\",\"frame\":%u,\"stk\":[\"0x%08X\",\"0x%08X\",\"0x%08X\","
                 "\"0x%08X\",\"0x%08X\",\"0x%08X\",\"0x%08X\",\"0x%08X\",\"0x%08X\",\"0x%08X\"]}",
                 i ? "," : "", i, x, y, w, h, fw0, fw1, words, func, sp, ra, s1, s2, a0, a1, frame, stk[0], stk[1],
                 stk[2], stk[3], stk[4], stk[5], stk[6], stk[7], stk[8], stk[9]);
    }
    diag_put(&t, "]}");
    // The text goes through "%s" so that it is never itself read as a format string.
    debug_server_send_fmt("%s", buf);
    std::free(buf);
}

static void cmd_c0_history(int id, const char*)
{
    char* buf = static_cast<char*>(std::malloc(64 * 1024));
    if (buf == nullptr) return fail(id, "oom");
    DiagText t = diag_text(buf, 64 * 1024, 0);
    const int32_t count = gpu_get_c0_count();
    diag_put(&t, "{\"id\":%d,\"ok\":true,\"count\":%d,\"total\":%llu,\"reads\":[", id, count, ull(gpu_get_c0_total()));
    // The margin is 300 bytes here because an item is shorter, about 190 characters at most. As
    // with the uploads, a cut list shows as fewer reads than "count".
    for (int32_t i = 0; i < count && t.len < 65236; i++) {
        uint16_t x = 0, y = 0, w = 0, h = 0;
        uint32_t func = 0, sp = 0, s1 = 0, fw0 = 0, fw1 = 0;
        int32_t reads = 0;
        gpu_get_c0_history(i, &x, &y, &w, &h, &func, &sp, &s1, &fw0, &fw1, &reads);
        diag_put(&t,
                 "%s{\"i\":%d,\"frame\":%u,\"x\":%d,\"y\":%d,\"w\":%d,\"h\":%d,\"func\":\"0x%08X\",\"sp\":\"0x%08X\","
                 "\"s1\":\"0x%08X\",\"fw0\":\"0x%08X\",\"fw1\":\"0x%08X\",\"reads\":%d}",
                 i ? "," : "", i, gpu_get_c0_frame(i), x, y, w, h, func, sp, s1, fw0, fw1, reads);
    }
    diag_put(&t, "]}");
    debug_server_send_fmt("%s", buf);
    std::free(buf);
}

//---- interrupts ----------------------------------------------------------------------------------
static void cmd_irqctx_ring(int id, const char* line)
{
    // Either bound may be left out: a negative one is not tested, so frame_lo alone lists from
    // that frame on.
    const int frame_lo = json_get_int(line, "frame_lo", -1), frame_hi = json_get_int(line, "frame_hi", -1);
    int count = json_get_int(line, "count", 128);
    count = count < 1 ? 1 : count > static_cast<int>(PSX_IRQCTX_RING) ? static_cast<int>(PSX_IRQCTX_RING) : count;
    const uint64_t total = g_irqctx_seq;
    // n is the smallest of the total, the ring size and count. It must not exceed the ring size,
    // because the loop turns a sequence number into a slot by remainder and an older number would
    // land on a newer record.
    uint64_t n = total < PSX_IRQCTX_RING ? total : PSX_IRQCTX_RING;
    if (n > static_cast<uint64_t>(count)) n = static_cast<uint64_t>(count);
    // Sized by the number of records asked for, so a small request allocates little: n = 128 gives
    // 128 x 480 + 512 = 61,952 bytes.
    const size_t cap = static_cast<size_t>(n) * 480 + 512;
    char* buf = static_cast<char*>(std::malloc(cap));
    if (buf == nullptr) return fail(id, "oom");
    DiagText t = diag_text(buf, cap, 0);
    diag_put(&t, "{\"id\":%d,\"ok\":true,\"total\":%llu,\"entries\":[", id, ull(total));
    int emitted = 0;
    // count limits the records looked at, not those listed. To reach an older frame range a client
    // has to raise count as well, or the list may come back empty.
    for (uint64_t s = total - n; s < total && t.len < n * 480; s++) {   // the filter stays inside these n
        const PsxIrqCtxRecord& r = g_irqctx_ring[s % PSX_IRQCTX_RING];
        // Made signed to compare with the signed bounds.
        const int32_t frame = static_cast<int32_t>(r.frame);
        if ((frame_lo >= 0 && frame < frame_lo) || (frame_hi >= 0 && frame > frame_hi)) continue;
        // The ring keeps no ra pair: both read 0.
        diag_put(&t,
                 "%s{\"seq\":%llu,\"cycle\":%llu,\"frame\":%u,\"vblank\":%u,\"d44\":\"0x%08X\",\"cdrom_active\":%u,"
                 "\"dma_depth\":%d,\"sr\":\"0x%08X\",\"istat\":\"0x%08X\",\"imask\":\"0x%08X\",\"take_pc\":\"0x%08X\","
                 "\"real_epc\":\"0x%08X\",\"exit_pc\":\"0x%08X\",\"exit_reason\":%u,\"same_thread\":%u,\"restored\":%u,"
                 "\"v0_exit\":\"0x%08X\",\"v0_saved\":\"0x%08X\",\"v1_exit\":\"0x%08X\",\"v1_saved\":\"0x%08X\","
                 "\"ra_exit\":\"0x%08X\",\"ra_saved\":\"0x%08X\",\"redirects\":%u,\"entry_sp\":\"0x%08X\","
                 "\"pump_site\":%u,\"exit_cycle\":%llu}",
                 emitted ? "," : "", ull(r.seq), ull(r.entry_cycle), r.frame, r.vblank, r.diag_word, r.cdrom_dma_active,
                 static_cast<int32_t>(r.dma_depth), r.sr, r.istat, r.imask, r.resume_pc, r.epc, r.exit_pc,
                 r.exit_reason, r.same_thread, r.restored, r.v0_exit, r.v0_saved, r.v1_exit, r.v1_saved, 0u, 0u,
                 r.redispatches, r.sp, r.pump_site, ull(r.exit_cycle));
        emitted++;
    }
    // Sent after the list because the number that passed the filter is known only now.
    diag_put(&t, "],\"emitted\":%d}", emitted);
    debug_server_send_line(buf);
    std::free(buf);
}

static void cmd_irq_exc_stats(int id, const char*)
{
    // The order is the index into the per-source totals, so a name must keep its place: the
    // counters' interrupts 4, 5 and 6 are tmr0 to tmr2 here. The loop's 12 has to change together
    // with this list.
    static const char* const names[12] = {"vblank", "gpu",  "cdrom", "dma", "tmr0",     "tmr1",
                                          "tmr2",   "sio0", "sio1",  "spu", "lightpen", "sw"};
    // No length check is needed in the loop: with every number at its full 20 digits the twelve
    // sources and the header stay under about 1,000 characters.
    char buf[2048];
    DiagText t = diag_text(buf, sizeof buf, 0);
    // "deliveries" is the sequence counter of the interrupt-context ring, the same number
    // irqctx_ring reports as "total".
    diag_put(&t, "{\"id\":%d,\"ok\":true,\"cycle\":%llu,\"frame\":%llu,\"deliveries\":%llu,\"exits\":%llu,"
                 "\"exc_cycles\":%llu,\"src\":{",
             id, ull(psx_get_cycle_count()), ull(s_frame_count), ull(g_irqctx_seq), ull(g_exc_exits_total),
             ull(g_exc_cycles_total));
    for (int i = 0; i < 12; i++)
        diag_put(&t, "%s\"%s\":{\"n\":%llu,\"cyc\":%llu}", i ? "," : "", names[i], ull(g_exc_src_deliveries[i]),
                 ull(g_exc_src_cycles[i]));
    diag_put(&t, "}}");
    debug_server_send_line(buf);
}

//---- rows ----------------------------------------------------------------------------------------
const DebugServerCommand g_dbg_rows_bios[] = {
    {"bioscall_dump", cmd_bioscall_dump},
    {"hle_dump", cmd_hle_dump},
    {"guest_tty_dump", cmd_guest_tty_dump},
    {"bios_info", cmd_bios_info},
    {"a0_history", cmd_a0_history},
    {"c0_history", cmd_c0_history},
    {"irqctx_ring", cmd_irqctx_ring},
    {"irq_exc_stats", cmd_irq_exc_stats},
    {nullptr, nullptr},
};
