// dbg_cmd_overlay.cpp - the debug commands that inspect and steer native code
// for guest code loaded at run time: the overlay loader's status, candidate
// and lazy indexes, native-execution and shadow-diff switches, native-call
// and fingerprint recorders, interrupt suppression inside native shards,
// the call-site probe, capture, the autocompile job, and a dump of the RAM
// regions holding loaded code.
//
// Design notes
//  (1) The loader owns every value; the handlers call its operations and
//      format. Replies render into static buffers of fixed size (candidates
//      64 KiB, native ring 2 MiB, shadow 256 KiB, shadow detail 8 KiB, the
//      region dump 64 KiB), so the emulation thread allocates only for the
//      native ring's reply.
//  (2) Texts that come from files or the loader (the cache folder, the game
//      id, the last message) are escaped whole for JSON, so a quote or a
//      backslash in a folder name cannot break the reply.
//  (3) Files land only under the working directory (dbg_write_output): the
//      fingerprint file and the region dump's one folder level, named by
//      the client, are refused outside it and nothing is written then.
// Sections: helpers, loader status, indexes and recorders, switches,
// region dump, autocompile, rows.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "diag/debug_server.h"
#include "diag/diag_internal.h"
#include "disc/crc32.h"
#include "psx_code_guards.h"
#include "psx_diag.h"
#include "psx_cycles.h"
#include "psx_interrupts.h"
#include "psx_memory.h"
#include "psx_overlay.h"

//---- helpers -------------------------------------------------------------------------------------
static unsigned long long ull(uint64_t v) { return static_cast<unsigned long long>(v); }
// The message is escaped here because callers also pass texts handed back by dbg_open_output and
// dbg_write_failure, not just literals from this file. A quote inside one would otherwise end the
// JSON string early.
static void fail(int id, const char* error)
{
    char text[512];
    json_escape_string(text, sizeof text, error);
    debug_server_send_fmt("{\"id\":%d,\"ok\":false,\"error\":\"%s\"}", id, text);
}
// Presence is tested on the text of the key, so an absent key can be told from one whose value is
// 0. When the result is false, *out is left untouched; a caller must either test the result or set
// its variable beforehand, as cmd_overlay_candidates does with pc.
static bool hex_key(const char* line, const char* key, uint32_t* out)
{
    char text[32];
    if (json_get_str(line, key, text, sizeof text) == nullptr) return false;
    *out = json_get_hex(line, key, 0);
    return true;
}
// At most max_chars characters of src, escaped for JSON into dst, see (2).
static void escape_limited(char* dst, size_t cap, const char* src, size_t max_chars)
{
    char cut[1024];
    // Cutting happens before escaping, so the limit counts source bytes and can never split an
    // escape pair. The precision is capped at 1023 to leave room for the terminator: 765 is used
    // as it is, while 2000 would become 1023. A null src is treated as empty text.
    std::snprintf(cut, sizeof cut, "%.*s", static_cast<int>(max_chars < sizeof cut ? max_chars : sizeof cut - 1),
                  src != nullptr ? src : "");
    json_escape_string(dst, cap, cut);
}

//---- loader status -------------------------------------------------------------------------------
static void cmd_overlay_rescan(int id, const char*)
{
    overlay_loader_rescan();
    debug_server_send_fmt("{\"id\":%d,\"ok\":true}\n", id);
}

// Builds one flat JSON object in steps, each group of getters followed by a diag_put that appends
// its fields. The first put opens the brace and only the last one closes it, so a new group
// belongs between them and must start with a comma. The locals start at zero or empty, so a value
// that a getter leaves alone is still printable.
static void cmd_overlay_loader_status(int id, const char*)
{
    int32_t active = 0, valid = 0, regions_checked = 0, last_crc = 0, file_found = 0;
    char cache_dir[1024] = "", game_id[64] = "";
    uint32_t checked[8] = {}, checked_count = 0;
    overlay_loader_get_status(&active, &valid, &regions_checked, cache_dir, sizeof cache_dir, game_id, sizeof game_id,
                              checked, 8, &checked_count, &last_crc, &file_found);
    char dir_esc[1600], id_esc[400], msg_esc[1100];
    // The limits match the buffers when each character is doubled by a backslash: 765 becomes at
    // most 1530 bytes in 1600, 63 becomes 126 in 400, and 509 becomes 1018 in 1100. Raising a
    // limit means raising its buffer as well.
    escape_limited(dir_esc, sizeof dir_esc, cache_dir, 765);
    escape_limited(id_esc, sizeof id_esc, game_id, 63);
    escape_limited(msg_esc, sizeof msg_esc, overlay_loader_last_msg(), 509);

    static char buf[4096];
    DiagText t = diag_text(buf, sizeof buf, 0);
    diag_put(&t, "{\"id\":%d,\"ok\":true,\"active\":%d,\"registered\":%d,\"regions_checked\":%d,\"last_crc\":\"0x%08X\","
                 "\"file_found\":%d,\"cache_dir\":\"%s\",\"game_id\":\"%s\",\"last_msg\":\"%s\"",
             id, active, valid, regions_checked, static_cast<uint32_t>(last_crc), file_found, dir_esc, id_esc, msg_esc);
    // The "checked" key is left out entirely when the count is zero, so a client must read its
    // absence as an empty list. The loop is also bounded by 8, the size of the array, in case the
    // count reported is larger than what was stored.
    if (checked_count > 0) {
        diag_put(&t, ",\"checked\":[");
        for (uint32_t i = 0; i < checked_count && i < 8; i++) diag_put(&t, "%s\"0x%08X\"", i ? "," : "", checked[i]);
        diag_put(&t, "]");
    }
    int32_t loads = 0, invalidations = 0, no_manifest = 0, loaded = 0, revalidations = 0;
    uint64_t native = 0, interp = 0, stale = 0;
    uint32_t wpc = 0, waddr = 0, wsize = 0;
    overlay_loader_get_counters(&loads, &invalidations, &no_manifest, &native, &interp, &stale, &wpc, &waddr, &wsize,
                                &loaded, &revalidations);
    diag_put(&t, ",\"regions\":%d,\"loads\":%u,\"invalidations\":%u,\"revalidations\":%u,\"unregistered_funcs\":%u,"
                 "\"dispatch_native\":%llu,\"dispatch_interp_fallback\":%llu,\"stale_blocked\":%llu,"
                 "\"last_write_pc\":\"0x%08X\",\"last_write_addr\":\"0x%08X\",\"last_write_size\":%u",
             loads, static_cast<uint32_t>(loads), static_cast<uint32_t>(invalidations),
             static_cast<uint32_t>(revalidations), static_cast<uint32_t>(no_manifest), ull(native), ull(interp),
             ull(stale), wpc, waddr, wsize);
    int32_t r_valid = 0;
    uint32_t selfmod = 0, cands = 0, shards = 0, rcrc = 0, rehash = 0, rehash_miss = 0;
    overlay_loader_get_reload_debug(&r_valid, &selfmod, &cands, &shards, &rcrc, &rehash, &rehash_miss);
    PsxOverlayIndexCounters ix{};
    overlay_loader_get_index_counters(&ix);
    diag_put(&t, ",\"r0_valid\":%d,\"r0_writes_since_invalid\":%u,\"r0_fn_lo\":\"0x%08X\",\"r0_fn_hi\":\"0x%08X\","
                 "\"r0_crc_live\":\"0x%08X\",\"reval_attempts\":%u,\"reval_crc_miss\":%u,\"last_reval_crc\":\"0x%08X\","
                 "\"gen_fastpath\":%llu,\"range_links\":%d,\"range_index_overflow\":%d,\"lazy_manifests\":%d,"
                 "\"lazy_manifest_overflow\":%d,\"candidate_overflow\":%llu,\"pair_aliases\":%llu,"
                 "\"segment_alias_interp\":%llu,\"segment_native\":%llu",
             r_valid, selfmod, cands, shards, rcrc, rehash, rehash_miss, rcrc, ull(ix.gen_fastpath), ix.range_links,
             ix.range_index_overflow, ix.lazy_manifests, ix.lazy_manifest_overflow, ull(ix.candidate_overflow),
             ull(ix.pair_aliases), ull(ix.segment_alias_interp), ull(ix.segment_native));
    uint64_t d[6] = {};
    // The six counts are matched to their keys by position alone: d[0] prints as irq_need_defer
    // and d[5] as irq_skip_nested. Changing the order on one side without the other would mislabel
    // them silently.
    psx_interrupt_delivery_diag(&d[0], &d[1], &d[2], &d[3], &d[4], &d[5]);
    diag_put(&t, ",\"irq_need_defer\":%llu,\"irq_need_delivery\":%llu,\"irq_skip_none\":%llu,\"irq_skip_sr\":%llu,"
                 "\"irq_skip_cooldown\":%llu,\"irq_skip_nested\":%llu",
             ull(d[0]), ull(d[1]), ull(d[2]), ull(d[3]), ull(d[4]), ull(d[5]));
    uint64_t ci[6] = {};
    // Positional like the interrupt counts above: ci[0] prints as ci_skip_unit and ci[5] as
    // ci_enter. The call unit depth comes from its own call and is signed.
    overlay_loader_get_ci_skip_diag(&ci[0], &ci[1], &ci[2], &ci[3], &ci[4], &ci[5]);
    diag_put(&t, ",\"ci_skip_unit\":%llu,\"ci_skip_supp\":%llu,\"ci_skip_none\":%llu,\"ci_skip_sr\":%llu,"
                 "\"ci_skip_deliv\":%llu,\"ci_enter\":%llu,\"call_unit_depth\":%d",
             ull(ci[0]), ull(ci[1]), ull(ci[2]), ull(ci[3]), ull(ci[4]), ull(ci[5]), overlay_loader_call_unit_depth());
    // This put closes the object opened by the first one, so it has to stay last.
    diag_put(&t, ",\"image_warm_loaded\":%ld,\"image_warm_pending\":%ld}\n", g_overlay_image_warm_loaded,
             g_overlay_image_warm_pending);
    debug_server_send_line(buf);
}

//---- indexes and recorders -----------------------------------------------------------------------
static void cmd_overlay_candidates(int id, const char* line)
{
    static char text[64 * 1024];
    uint32_t pc = 0;
    const bool has_pc = hex_key(line, "pc", &pc);
    // Three reports share this command. Without pc the whole candidate index is dumped and lazy is
    // ignored; with pc alone, the candidates at that address; with pc and a nonzero lazy, the lazy
    // index at that address. The pc is passed on with its segment bits, unlike the addresses of
    // the block and probe commands, which are masked.
    if (!has_pc) overlay_loader_dump_candidates(text, sizeof text);
    else if (json_get_int(line, "lazy", 0) != 0) overlay_loader_dump_lazy_at(pc, text, sizeof text);
    else overlay_loader_dump_candidates_at(pc, text, sizeof text);
    // The text goes in as a JSON value without quotes or escaping, so the loader has to deliver
    // complete JSON.
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"candidates\":%s}\n", id, text);
}

// Does no lookup: every request gets this same error reply, so the command name stays known to
// clients.
static void cmd_overlay_static_entries(int id, const char*)
{
    fail(id, "no static overlay dispatcher linked (GAME_OVERLAY_STATIC_C unset)");
}

static void cmd_overlay_native_ring(int id, const char*)
{
    static char text[2u << 20];
    const size_t need = overlay_loader_dump_native_ring(text, sizeof text);
    // The returned size can be larger than the buffer, so it is clamped to what the buffer can
    // hold. A need of 3 MiB, for instance, gives 2,097,151, one byte less than the 2 MiB array.
    const size_t len = need < sizeof text ? need : sizeof text - 1;
    // The 128 spare bytes hold the head, the closing brace and the terminator, which take fewer
    // than 40 even with the longest id.
    char* buf = static_cast<char*>(std::malloc(len + 128));
    if (buf == nullptr) return debug_server_send_fmt("{\"id\":%d,\"ok\":false,\"error\":\"oom\"}\n", id);
    std::snprintf(buf, len + 128, "{\"id\":%d,\"ok\":true,\"ring\":%s}", id, text);
    debug_server_send_line(buf);
    std::free(buf);
}

static void cmd_overlay_shadow_dump(int id, const char*)
{
    static char text[256 * 1024];
    overlay_loader_dump_shadow(text, sizeof text);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"shadow\":%s}\n", id, text);
}

static void cmd_overlay_shadow_detail(int id, const char*)
{
    static char text[8192];
    overlay_loader_dump_shadow_detail(text, sizeof text);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"detail\":%s}\n", id, text);
}

static void cmd_overlay_fp_dump(int id, const char* line)
{
    static char text[256 * 1024];
    char given[512], rel[256], err[256] = "";
    const char* path = json_get_str(line, "path", given, sizeof given);
    // The path is settled before the fingerprints are rendered, so a refused name costs nothing
    // and leaves no file. A null result means accepted, with rel holding the name to write;
    // without a path from the client the default name is used.
    if (const char* refused = dbg_open_output(path, "overlay_fp.json", rel, sizeof rel)) return fail(id, refused);
    int32_t entries = 0;
    const size_t need = overlay_loader_fp_json(text, sizeof text, &entries);
    const size_t len = need < sizeof text ? need : sizeof text - 1;
    // Write failures are split in two. Those for which dbg_write_failure returns a text end in an
    // error reply; the others still answer ok, but with entries set to -1. A client therefore has
    // to look at entries, not only at ok, to know whether the file was written.
    if (const char* failed = dbg_write_output(rel, nullptr, text, len, err, sizeof err)) {
        if (const char* refused = dbg_write_failure(failed, nullptr)) return fail(id, refused);   // a link, said so
        entries = -1;
    }
    char shown[600];
    json_escape_string(shown, sizeof shown, rel);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"file\":\"%s\",\"entries\":%d}\n", id, shown, entries);
}

static void cmd_overlay_capture_dump(int id, const char*)
{
    overlay_capture_write_json();
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"capture_entries\":%d}\n", id, overlay_capture_count());
}

//---- switches ------------------------------------------------------------------------------------
static void cmd_overlay_native_on(int id, const char*)
{
    overlay_loader_set_native_exec(1);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"native_exec\":1}\n", id);
}
static void cmd_overlay_native_off(int id, const char*)
{
    overlay_loader_set_native_exec(0);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"native_exec\":0}\n", id);
}
static void cmd_overlay_diff_on(int id, const char*)
{
    overlay_loader_set_diff_mode(1);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"diff_mode\":1}\n", id);
}
static void cmd_overlay_diff_off(int id, const char*)
{
    overlay_loader_set_diff_mode(0);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"diff_mode\":0}\n", id);
}

static void cmd_overlay_native_block(int id, const char* line)
{
    // Clearing comes before adding, so one request with both keys replaces the whole list with a
    // single address. With neither key the command changes nothing and just reports the list and
    // its hit count.
    if (json_get_int(line, "clear", 0) != 0) overlay_loader_native_block_clear();
    uint32_t addr;
    // The mask drops the top three address bits, so the cached and uncached views of a location
    // become one entry: 0x80012340 and 0xA0012340 are both added as 0x00012340.
    if (hex_key(line, "addr", &addr)) overlay_loader_native_block_add(addr & 0x1FFFFFFFu);
    char buf[1200];
    // Three bytes are held back for the closing "]}\n", so a list that fills the buffer can still
    // be ended properly.
    DiagText t = diag_text(buf, sizeof buf, 3);
    uint32_t blocked[PSX_OVERLAY_BLOCK_MAX];
    const int32_t count = overlay_loader_native_block_list(blocked, PSX_OVERLAY_BLOCK_MAX);
    diag_put(&t, "{\"id\":%d,\"ok\":true,\"count\":%d,\"hits\":%llu,\"blocked\":[", id, count,
             ull(overlay_loader_native_block_hits()));
    // The loop stops at the array size or at the first entry that does not fit, while "count"
    // keeps the number the loader reported. The array in the reply can thus be shorter than the
    // count.
    for (int32_t i = 0; i < count && i < PSX_OVERLAY_BLOCK_MAX; i++)
        if (!diag_put(&t, "%s\"0x%08X\"", i ? "," : "", blocked[i])) break;
    // Releases the held bytes; without this the closing text could be turned away by the very
    // reserve made for it.
    t.reserve = 0;
    diag_put(&t, "]}\n");
    debug_server_send_line(buf);
}

static void cmd_overlay_native_event_granularity(int id, const char* line)
{
    char mode[64];
    if (json_get_str(line, "mode", mode, sizeof mode) == nullptr) return fail(id, "missing mode (conservative|normal)");
    // Only the exact word "conservative" selects that mode; any other text, including a
    // misspelling, selects normal. The reply is built from the flag rather than from the request,
    // so it shows what is really in force.
    g_event_step_conservative = std::strcmp(mode, "conservative") == 0 ? 1 : 0;
    // Called after the flag is stored, so that a refresh depending on it works from the new value.
    psx_cyc_plain_refresh();
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"event_granularity\":\"%s\"}\n", id,
                          g_event_step_conservative ? "conservative" : "normal");
}

static void cmd_overlay_irq_suppress_on(int id, const char*)
{
    overlay_loader_set_irq_suppress(1, 0);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"irq_suppress\":1}\n", id);
}
static void cmd_overlay_irq_ratelimit(int id, const char* line)
{
    int n = json_get_int(line, "n", 1);
    // Zero and negative values become 1. A zero would make this the same loader call as plain
    // suppression, which passes 0 as its second argument.
    if (n <= 0) n = 1;
    overlay_loader_set_irq_suppress(1, n);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"irq_suppress\":1,\"ratelimit\":%d}\n", id, n);
}
static void cmd_overlay_irq_suppress_off(int id, const char*)
{
    uint64_t suppressed = 0;
    // The count is fetched before the switch, so the reply gives the figure from the suppressed
    // period whatever switching off does to it. The three null arguments are values this command
    // has no use for.
    overlay_loader_get_irq_suppress(nullptr, nullptr, nullptr, &suppressed);
    overlay_loader_set_irq_suppress(0, 0);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"irq_suppress\":0,\"was_suppressed\":%llu}\n", id, ull(suppressed));
}

static void cmd_overlay_cps_probe(int id, const char* line)
{
    uint32_t addr;
    // Setting the probe is optional: a request with addr moves it and one without only reads it. A
    // client therefore sends the address once and then polls without it, since the reply follows
    // at once, before the guest has run any further.
    if (hex_key(line, "addr", &addr)) overlay_loader_cps_probe_set(addr & 0x1FFFFFFFu);
    PsxOverlayCpsProbe p{};
    overlay_loader_cps_probe_get(&p);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"probe_pc\":\"0x%08X\",\"count\":%llu,\"chosen_addr\":\"0x%08X\","
                          "\"ci\":%d,\"chosen_nranges\":%d,\"cands_in_range\":%d,\"crc_matched\":%d,\"outcome\":%d}\n",
                          id, p.pc, ull(p.count), p.chosen_addr, p.ci, p.chosen_nranges, p.cands_in_range,
                          p.crc_matched, p.outcome);
}

//---- region dump, see (3) ------------------------------------------------------------------------
static void cmd_overlay_dump(int id, const char* line)
{
    char lo_text[64], dir_text[512];
    uint32_t page = 152;
    // Base 0 lets the client write hex or decimal: "0x98000" and "622592" both give page 152,
    // which is also the default. The division rounds down to a page start, and text that is not a
    // number gives page 0. The value is an offset into RAM, so it must come without segment bits.
    if (json_get_str(line, "lo", lo_text, sizeof lo_text) != nullptr)
        page = static_cast<uint32_t>(std::strtoull(lo_text, nullptr, 0) / 4096);
    const char* dir = json_get_str(line, "dir", dir_text, sizeof dir_text);
    if (dir == nullptr || dir[0] == '\0') dir = "overlays";
    // The folder must be one plain name: the same rule checked on a file inside it.
    char probe[600], rel[256];
    // The sample name has the same length and form as the real ones, eight hex digits and ".bin",
    // so a folder accepted here is judged on the same kind of path as the later writes.
    std::snprintf(probe, sizeof probe, "%s/00000000.bin", dir);
    if (const char* refused = dbg_open_output(probe, nullptr, rel, sizeof rel)) return fail(id, refused);

    static char buf[64 * 1024];
    DiagText t = diag_text(buf, sizeof buf, 4);
    diag_put(&t, "{\"id\":%d,\"ok\":true,\"regions\":[", id);
    // Each bitmap word covers 32 pages of 4096 bytes. The bitmap may reach beyond the installed
    // RAM, which is why the RAM's own page count is kept separately.
    const uint32_t pages = dirty_ram_get_bitmap_word_count() * 32;
    const uint32_t ram_pages = g_psx_ram_size / 4096;
    int listed = 0;
    for (uint32_t p = page; p < pages;) {
        // Page 152, for example, is bit 24 of word 4.
        if ((dirty_ram_get_bitmap_word(p / 32) >> (p % 32) & 1u) == 0) {
            p++;
            continue;
        }
        // Neighbouring marked pages are merged into one region. With pages 152 to 154 marked, end
        // becomes 155 and the region is 0x3000 bytes at 0x98000. A run that began below the
        // requested start is listed from that start on.
        uint32_t end = p;
        while (end < pages && (dirty_ram_get_bitmap_word(end / 32) >> (end % 32) & 1u) != 0) end++;
        const uint32_t first = p, last = end < ram_pages ? end : ram_pages;   // never past the RAM
        // Moves on before the test below, so a run lying wholly past the RAM is skipped without
        // looping on it forever.
        p = end;
        if (first >= last) continue;
        const uint32_t addr = first * 4096, size = (last - first) * 4096;
        // The checksum of the content names the file, so a region that has not changed goes to the
        // same name on every dump, and two regions with equal bytes share one file.
        const uint32_t crc = crc32_compute(g_psx_ram + addr, size);
        char name[16], file[600], err[256];
        std::snprintf(name, sizeof name, "%08X.bin", crc);
        std::snprintf(file, sizeof file, "%s/%s", dir, name);
        dbg_write_output(file, nullptr, g_psx_ram + addr, size, err, sizeof err);   // a failed file is skipped
        // The entry is added whatever the write returned, so a listed name does not prove that the
        // file exists. When an entry no longer fits, the scan ends there and later regions are
        // neither written nor listed.
        if (!diag_put(&t, "%s{\"addr\":\"0x%08X\",\"size\":%u,\"crc32\":\"0x%08X\",\"file\":\"%s\"}", listed ? "," : "",
                      addr, size, crc, name))
            break;
        listed++;
    }
    t.reserve = 0;
    diag_put(&t, "]}\n");
    debug_server_send_line(buf);
}

//---- autocompile ---------------------------------------------------------------------------------
static void cmd_autocompile_run(int id, const char*)
{
    // The reply is ok even when nothing was started; "started" carries the provider's own result.
    const int32_t started = code_provider_run();
    char name[128];
    json_escape_string(name, sizeof name, code_provider_active()->name);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"started\":%d,\"backend\":\"%s\"}\n", id, started, name);
}

static void cmd_autocompile_status(int id, const char*)
{
    // In milliseconds, compared strictly and only while autocapture is enabled: 30000 still
    // reports wedged 0, 30001 reports 1, and a disabled autocapture reports 0 however old its last
    // sample is.
    static constexpr uint64_t WEDGED_MS = 30000;
    int32_t enabled = 0;
    uint32_t triggers = 0;
    uint64_t pressure = 0;
    overlay_autocapture_get_status(&enabled, &triggers, &pressure);
    PsxAutocaptureDetail d{};
    overlay_autocapture_get_detail(&d);
    char gate[128];
    json_escape_string(gate, sizeof gate, d.gate != nullptr ? d.gate : "");
    static char compile[4096];
    // Emptied first so that a call which writes nothing can be recognised below, rather than
    // showing the text of an earlier request from this static buffer.
    compile[0] = '\0';
    const size_t need = autocompile_status_json(compile, sizeof compile);
    // The text is inserted as a bare JSON value, so a cut or empty one would spoil the whole
    // reply; null takes its place. A need of 4095 still fits with its terminator, while 4096 does
    // not.
    if (need >= sizeof compile || compile[0] == '\0') std::snprintf(compile, sizeof compile, "null");
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"autocapture_enabled\":%d,\"triggers\":%u,\"futile_skips\":%u,\"backoff_mult\":%u,"
        "\"last_pressure\":%llu,\"last_insns_pressure\":%llu,\"autocapture\":{\"wedged\":%d,\"gate\":\"%s\","
        "\"ms_since_sample\":%llu,\"capture_active\":%d,\"write_state\":%d,\"write_job_pending\":%d,"
        "\"write_job_attempts\":%u,\"provider_pending\":%d,\"provider_attempts\":%u},\"compile\":%s}\n",
        id, enabled, triggers, d.futile_skips, d.backoff_mult, ull(pressure), ull(d.last_insns_pressure),
        enabled != 0 && d.ms_since_sample > WEDGED_MS ? 1 : 0, gate, ull(d.ms_since_sample), d.capture_active,
        d.write_state, d.write_job_pending, d.write_job_attempts, d.provider_pending, d.provider_attempts, compile);
}

//---- rows ----------------------------------------------------------------------------------------
const DebugServerCommand g_dbg_rows_overlay[] = {
    {"overlay_rescan", cmd_overlay_rescan},
    {"overlay_loader_status", cmd_overlay_loader_status},
    {"overlay_candidates", cmd_overlay_candidates},
    {"overlay_static_entries", cmd_overlay_static_entries},
    {"overlay_native_on", cmd_overlay_native_on},
    {"overlay_native_off", cmd_overlay_native_off},
    {"overlay_native_block", cmd_overlay_native_block},
    {"overlay_native_ring", cmd_overlay_native_ring},
    {"overlay_native_event_granularity", cmd_overlay_native_event_granularity},
    {"overlay_diff_on", cmd_overlay_diff_on},
    {"overlay_diff_off", cmd_overlay_diff_off},
    {"overlay_shadow_dump", cmd_overlay_shadow_dump},
    {"overlay_shadow_detail", cmd_overlay_shadow_detail},
    {"overlay_fp_dump", cmd_overlay_fp_dump},
    {"overlay_irq_suppress_on", cmd_overlay_irq_suppress_on},
    {"overlay_irq_ratelimit", cmd_overlay_irq_ratelimit},
    {"overlay_irq_suppress_off", cmd_overlay_irq_suppress_off},
    {"overlay_cps_probe", cmd_overlay_cps_probe},
    {"overlay_capture_dump", cmd_overlay_capture_dump},
    {"overlay_dump", cmd_overlay_dump},
    {"autocompile_run", cmd_autocompile_run},
    {"autocompile_status", cmd_autocompile_status},
    {nullptr, nullptr},
};
