// overlay_capture.cpp - the overlay capture store and the autocapture.
//
// Guest code the interpreter ran (code loaded at run time, with no compiled
// translation) is the raw material of new overlay shards. This file copies
// the executed RAM pages with the interpreter's evidence bitmaps into
// snapshots, writes them as capture files for the shard compiler, keeps the
// distinct snapshots in a history folder (at most 8 byte versions of a
// region, see (5)) and logs each in an append-only addendum. Before a CD-ROM transfer overwrites executed code the outgoing
// pages are preserved; once per frame the autocapture samples the
// interpreter's activity, takes a periodic snapshot and asks the code
// provider to compile it.
//
// Design notes
//  (1) The emulation thread only copies memory. Formatting and file work run
//      on "overlay-capture-write" (one periodic job at a time, handed over by
//      s_autocap_write_state: 0 idle -> 1 writing [tick] -> 2 written [writer]
//      -> 0 [tick joins]) and "overlay-preserve-write" (a queue under
//      s_preserve_mutex / s_preserve_cond). Snapshots own their copies, so a
//      writer never reads live emulation state; the synchronous paths (the
//      fallback and the final write) run on the emulation thread.
//  (2) s_commit_mutex serialises the history folder and the latest file
//      among all writers. The latest file only moves forward in sequence, so
//      an older snapshot finishing last enters the history but not the
//      latest file.
//  (3) s_addendum_mutex guards the history log state. Each addendum line is
//      built whole in memory and appended with one write of an O_APPEND
//      descriptor under that mutex, so two writers never interleave and a
//      source that cannot be read writes nothing at all.
//  (4) Clearing executed-word bits moves the interpreter's mark epoch on, so
//      its decoded blocks mark the words again when they next run.
//  (5) The history keeps at most CAP_VERSIONS_KEPT byte versions of a region
//      (windows with the same load address and different bytes: a window
//      that also holds data the game writes has a new one in nearly every
//      snapshot). A version's age is that of the newest history file that
//      holds it, the snapshot just committed counting as the newest (it
//      may have been there already); after each commit, the files holding
//      older versions are written again without those windows, under the
//      name of their new content, keeping their time (a file left without a
//      window goes). A file this store cannot read as a capture file is left
//      as it is.
// Sections: state, snapshots, the capture format, commit and history, the
// history's bound, the DMA hooks, the preserve writer, the autocapture,
// shutdown, getters.
#include "psx_overlay_capture.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

#include "disc/cdrom.h"
#include "disc/crc32.h"
#include "platform/plat_fs.h"
#include "platform/plat_thread.h"
#include "platform/plat_time.h"
#include "psx_code_guards.h"
#include "psx_diag.h"
#include "psx_fntrace.h"
#include "psx_interp.h"
#include "psx_memory.h"
#include "psx_overlay_loader.h"

//---- state ---------------------------------------------------------------------------------------
static constexpr uint32_t CAP_PAGE_WORDS = 1024;                    // RAM words per 4 KiB page
static constexpr uint32_t CAP_LOW_PAGES = 16;                       // pages 0-15: the first 64 KiB
static constexpr uint64_t CAP_FNV_START = 0x14650FB0739D0383ull;
static constexpr uint64_t CAP_FNV_PRIME = 0x100000001B3ull;
static constexpr size_t   CAP_COPY_BLOCK = 64 * 1024;

struct CaptureSnapshot {
    uint8_t*  ram;                    // ram_size bytes
    uint32_t  ram_size;
    uint32_t  region_floor;           // g_overlay_region_floor when taken
    uint32_t* dispatch;               // PSX_WORD_BITMAP_WORDS
    uint32_t* seg;                    // 3 x PSX_WORD_BITMAP_WORDS: kuseg, kseg0, kseg1
    uint32_t* exec;                   // PSX_WORD_BITMAP_WORDS
    uint32_t  pages[PSX_PAGE_BITMAP_WORDS];   // pages selected for writing
    uint32_t  word_count;             // meaningful words of pages
    uint64_t  signature;              // FNV of the written file; 0 until written
    uint64_t  sequence;
    uint64_t  retry_frame;            // a failed periodic write waits for this frame
    uint32_t  retries;
    CaptureSnapshot* next;            // preserve queue link
    uint32_t  failures;               // preserve writer attempts that failed
};

// What a writer formats: a snapshot's copies or the live state.
struct CaptureView {
    const uint8_t*  ram;
    uint32_t        ram_size, region_floor;
    const uint32_t* dispatch;
    const uint32_t* seg[3];
    const uint32_t* exec;
    const uint32_t* pages;
    uint32_t        word_count;
};

struct CaptureRegion {
    uint32_t address, length;
    uint8_t* bytes;
};

// Set before the writers start; read by them afterwards.
static char s_capture_path[OVERLAY_CAPTURE_PATH_MAX + 1] = "overlay_captures.json";

// Emulation thread.
static int32_t s_enabled, s_active, s_autocap_enabled;
static CaptureRegion s_entries[OVERLAY_CAPTURE_REGION_MAX];
static int32_t s_count;
static std::atomic<uint64_t> s_snapshot_seq{0};

// Guarded by s_commit_mutex, see (2).
static PlatMutex s_commit_mutex = PLAT_MUTEX_INIT;
static uint64_t  s_latest_commit_seq;

// Guarded by s_addendum_mutex, see (3); written by configure_history before the writers run.
static PlatMutex s_addendum_mutex = PLAT_MUTEX_INIT;
static int32_t   s_history_enabled;
static char      s_history_persist_dir[600];
static char      s_history_game_id[64] = "UNKNOWN";
static char      s_history_session[64];
static char      s_history_addendum[OVERLAY_CAPTURE_PATH_MAX + 64];
static uint32_t  s_history_sequence;
static uint64_t  s_history_last_sig;
static int32_t   s_history_written;

// The preserve queue, see (1).
static PlatMutex s_preserve_mutex = PLAT_MUTEX_INIT;
static PlatCond  s_preserve_cond = PLAT_COND_INIT;
static CaptureSnapshot* s_preserve_head;
static CaptureSnapshot* s_preserve_tail;
static int32_t   s_preserve_stop;
static PlatThread* s_preserve_thread;   // emulation thread: started and joined there

// The autocapture (emulation thread but for s_autocap_write_state).
static CaptureSnapshot* s_autocap_write_job;
static PlatThread* s_autocap_write_thread;
static std::atomic<int32_t> s_autocap_write_state{0};
static int32_t  s_autocap_gate_hit;
static uint64_t s_autocap_last_check, s_autocap_last_check_ms, s_autocap_last_sample_ms;
static uint64_t s_autocap_last_disp, s_autocap_last_insns;
static uint64_t s_autocap_last_delta, s_autocap_last_insns_delta;
static uint64_t s_autocap_next_ok, s_autocap_next_ok_ms;
static uint64_t s_autocap_provider_sig_pending;
static uint32_t s_autocap_provider_attempts;
static uint64_t s_autocap_provider_retry_frame;
static uint64_t s_autocap_sig_at_req;
static int32_t  s_autocap_reg_at_req = -1;
static uint32_t s_autocap_backoff = 1;
static uint32_t s_autocap_triggers, s_autocap_futile;

static uint64_t (*s_now_ms_fn)(void);

enum : int32_t {
    GATE_NONE = 0, GATE_WRITE_JOIN, GATE_WRITE_RETRY, GATE_PROVIDER_PENDING, GATE_DISABLED, GATE_WRITE_BUSY,
    GATE_INTERVAL,
};
enum : int32_t { WRITE_IDLE = 0, WRITE_BUSY = 1, WRITE_DONE = 2 };

static uint64_t cap_now_ms(void) { return s_now_ms_fn != nullptr ? s_now_ms_fn() : plat_tick_ms(); }

static uint64_t cap_next_sequence(void) { return s_snapshot_seq.fetch_add(1, std::memory_order_relaxed) + 1; }

//---- snapshots -----------------------------------------------------------------------------------
static inline int cap_bit(const uint32_t* bits, uint32_t word) { return (bits[word >> 5] >> (word & 31)) & 1; }

static uint32_t cap_page_word_count(void) { return dirty_ram_get_bitmap_word_count(); }

// Sets the bit of every page in [start, end) (widened by a page on each side
// when with_neighbours) that holds at least one executed word.
static void capture_executed_pages(uint32_t* pages, uint32_t word_count, const uint32_t* exec, uint32_t start,
                                   uint32_t end, int with_neighbours)
{
    std::memset(pages, 0, word_count * sizeof(uint32_t));
    if (end > g_psx_ram_size) end = g_psx_ram_size;
    if (start >= end) return;
    uint32_t first = start >> 12, last = (end - 1) >> 12;
    const uint32_t last_page = (g_psx_ram_size >> 12) - 1;
    if (with_neighbours) {
        if (first > 0) first--;
        if (last < last_page) last++;
    }
    for (uint32_t p = first; p <= last && (p >> 5) < word_count; p++) {
        const uint32_t* row = exec + p * (CAP_PAGE_WORDS / 32);
        for (uint32_t i = 0; i < CAP_PAGE_WORDS / 32; i++)
            if (row[i] != 0) {
                pages[p >> 5] |= 1u << (p & 31);
                break;
            }
    }
}

static void snapshot_free(CaptureSnapshot* s)
{
    if (s == nullptr) return;
    std::free(s->ram);
    std::free(s->dispatch);
    std::free(s->seg);
    std::free(s->exec);
    std::free(s);
}

// A copy of RAM and the evidence with the executed pages of [start, end)
// selected; null when memory is short.
static CaptureSnapshot* snapshot_take(uint32_t start, uint32_t end, int with_neighbours)
{
    const size_t bits = PSX_WORD_BITMAP_WORDS * sizeof(uint32_t);
    CaptureSnapshot* s = static_cast<CaptureSnapshot*>(std::calloc(1, sizeof *s));
    if (s == nullptr) return nullptr;
    s->ram = static_cast<uint8_t*>(std::malloc(g_psx_ram_size));
    s->dispatch = static_cast<uint32_t*>(std::malloc(bits));
    s->seg = static_cast<uint32_t*>(std::malloc(3 * bits));
    s->exec = static_cast<uint32_t*>(std::malloc(bits));
    if (s->ram == nullptr || s->dispatch == nullptr || s->seg == nullptr || s->exec == nullptr) {
        snapshot_free(s);
        return nullptr;
    }
    s->ram_size = g_psx_ram_size;
    s->region_floor = g_overlay_region_floor;
    std::memcpy(s->ram, g_psx_ram, g_psx_ram_size);
    std::memcpy(s->dispatch, g_dirty_ram_dispatch_pc_bitmap, bits);
    for (int i = 0; i < 3; i++) std::memcpy(s->seg + i * PSX_WORD_BITMAP_WORDS, g_dirty_ram_dispatch_seg_bitmap[i], bits);
    std::memcpy(s->exec, g_dirty_ram_exec_pc_bitmap, bits);
    s->word_count = cap_page_word_count();
    if (s->word_count > PSX_PAGE_BITMAP_WORDS) s->word_count = PSX_PAGE_BITMAP_WORDS;
    capture_executed_pages(s->pages, s->word_count, s->exec, start, end, with_neighbours);
    return s;
}

static CaptureView view_of(const CaptureSnapshot* s)
{
    return CaptureView{s->ram,
                       s->ram_size,
                       s->region_floor,
                       s->dispatch,
                       {s->seg, s->seg + PSX_WORD_BITMAP_WORDS, s->seg + 2 * PSX_WORD_BITMAP_WORDS},
                       s->exec,
                       s->pages,
                       s->word_count};
}

static CaptureView view_live(const uint32_t* pages, uint32_t word_count)
{
    return CaptureView{g_psx_ram,
                       g_psx_ram_size,
                       g_overlay_region_floor,
                       g_dirty_ram_dispatch_pc_bitmap,
                       {g_dirty_ram_dispatch_seg_bitmap[0], g_dirty_ram_dispatch_seg_bitmap[1],
                        g_dirty_ram_dispatch_seg_bitmap[2]},
                       g_dirty_ram_exec_pc_bitmap,
                       pages,
                       word_count};
}

// Clears the execution evidence of pages [first, last], see (4).
static void clear_evidence(uint32_t first, uint32_t last)
{
    for (uint32_t p = first; p <= last && p < PSX_RAM_PAGES; p++) {
        const size_t w = p * (CAP_PAGE_WORDS / 32), n = (CAP_PAGE_WORDS / 32) * sizeof(uint32_t);
        std::memset(g_dirty_ram_exec_pc_bitmap + w, 0, n);
        std::memset(g_dirty_ram_dispatch_pc_bitmap + w, 0, n);
        for (auto& seg : g_dirty_ram_dispatch_seg_bitmap) std::memset(seg + w, 0, n);
        psx_exec_page_unmark(p);
    }
    dirty_ram_exec_mark_epoch_bump();
}

//---- the capture format --------------------------------------------------------------------------
static const char k_b64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Standard base64 with '=' padding, streamed in blocks.
static bool write_base64(std::FILE* f, const uint8_t* p, size_t n)
{
    char out[4096];
    size_t o = 0;
    for (size_t i = 0; i < n; i += 3) {
        const uint32_t b0 = p[i], b1 = i + 1 < n ? p[i + 1] : 0, b2 = i + 2 < n ? p[i + 2] : 0;
        const uint32_t v = b0 << 16 | b1 << 8 | b2;
        out[o++] = k_b64[v >> 18 & 63];
        out[o++] = k_b64[v >> 12 & 63];
        out[o++] = i + 1 < n ? k_b64[v >> 6 & 63] : '=';
        out[o++] = i + 2 < n ? k_b64[v & 63] : '=';
        if (o + 4 > sizeof out) {
            if (std::fwrite(out, 1, o, f) != o) return false;
            o = 0;
        }
    }
    return std::fwrite(out, 1, o, f) == o;
}

// ["0x%08X", ...] of every word in [lo, hi) whose bit is set, ORed with or_mask.
static void write_pc_list(std::FILE* f, const uint32_t* bits, uint32_t lo, uint32_t hi, uint32_t or_mask)
{
    std::fputc('[', f);
    bool first = true;
    for (uint32_t w = lo; w < hi; w++) {
        if ((w & 31) == 0 && bits[w >> 5] == 0) {
            w += 31;
            continue;
        }
        if (!cap_bit(bits, w)) continue;
        std::fprintf(f, first ? "\"0x%08X\"" : ", \"0x%08X\"", (w << 2) | or_mask);
        first = false;
    }
    std::fputc(']', f);
}

static bool window_has_evidence(const CaptureView& v, uint32_t lo, uint32_t hi)
{
    for (uint32_t i = lo >> 5; i < (hi + 31) >> 5; i++)
        if ((v.exec[i] | v.dispatch[i]) != 0) return true;
    return false;
}

// One object for pages [first, first + count); nothing when no word of it was
// executed or dispatched to.
static bool write_window(std::FILE* f, const CaptureView& v, uint32_t first, uint32_t count, bool* any)
{
    const uint32_t start = first << 12, len = count << 12;
    const uint32_t lo = start >> 2, hi = (start + len) >> 2;
    if (!window_has_evidence(v, lo, hi)) return true;
    const uint32_t guard = static_cast<uint64_t>(start) + len + 4 <= v.ram_size ? 4 : 0;
    std::fputs(*any ? ",\n  {\n" : "  {\n", f);
    *any = true;
    std::fputs("    \"schema\": \"vandrosel overlay capture v3\",\n", f);
    std::fprintf(f, "    \"load_addr\": \"0x%08X\",\n", (start & (v.ram_size - 1) & 0x7FFFFF) | 0x80000000u);
    std::fprintf(f, "    \"size\": %u,\n    \"guard_bytes\": %u,\n    \"bytes_b64\": \"", len + guard, guard);
    if (!write_base64(f, v.ram + start, len + guard)) return false;
    std::fputs("\",\n    \"executed_pcs\": ", f);
    write_pc_list(f, v.exec, lo, hi, 0x80000000u);
    std::fputs(",\n    \"dispatch_entry_pcs\": ", f);
    write_pc_list(f, v.dispatch, lo, hi, 0x80000000u);
    std::fputs(",\n    \"dispatch_entry_segments\": {\"kuseg\": ", f);
    write_pc_list(f, v.seg[0], lo, hi, 0);
    std::fputs(", \"kseg0\": ", f);
    write_pc_list(f, v.seg[1], lo, hi, 0x80000000u);
    std::fputs(", \"kseg1\": ", f);
    write_pc_list(f, v.seg[2], lo, hi, 0xA0000000u);
    std::fputs("},\n    \"function_entry_pcs\": [],\n    \"seeds\": ", f);
    write_pc_list(f, v.dispatch, lo, hi, 0x80000000u);
    std::fputs("\n  }", f);
    return std::ferror(f) == 0;
}

// The windows: maximal runs of selected pages within [lo, hi).
static bool write_windows_in(std::FILE* f, const CaptureView& v, uint32_t lo, uint32_t hi, bool* any)
{
    for (uint32_t p = lo; p < hi;) {
        if (!cap_bit(v.pages, p)) {
            p++;
            continue;
        }
        uint32_t e = p;
        while (e < hi && cap_bit(v.pages, e)) e++;
        if (!write_window(f, v, p, e - p, any)) return false;
        p = e;
    }
    return true;
}

// The whole capture file: no window crosses 64 KiB or the region floor.
static bool write_capture(std::FILE* f, const CaptureView& v)
{
    uint32_t end = v.word_count * 32;
    if (end > v.ram_size >> 12) end = v.ram_size >> 12;
    uint32_t floor_page = v.region_floor >> 12;
    if (floor_page < CAP_LOW_PAGES) floor_page = CAP_LOW_PAGES;
    if (floor_page > end) floor_page = end;
    const uint32_t low_end = end < CAP_LOW_PAGES ? end : CAP_LOW_PAGES;
    bool any = false;
    std::fputs("[\n", f);
    if (!write_windows_in(f, v, 0, low_end, &any) || !write_windows_in(f, v, low_end, floor_page, &any) ||
        !write_windows_in(f, v, floor_page, end, &any))
        return false;
    std::fputs("\n]\n", f);
    return std::ferror(f) == 0;
}

// Flushes a written stream to the device and closes it; false when any step fails.
static bool close_durable(std::FILE* f)
{
    bool ok = std::ferror(f) == 0 && std::fflush(f) == 0 && fsync(fileno(f)) == 0;
    return std::fclose(f) == 0 && ok;
}

//---- commit and history --------------------------------------------------------------------------
static uint64_t capture_file_sig(const char* path)
{
    std::FILE* f = std::fopen(path, "rb");
    uint8_t* buf = static_cast<uint8_t*>(std::malloc(CAP_COPY_BLOCK));
    if (f == nullptr || buf == nullptr) {
        if (f != nullptr) std::fclose(f);
        std::free(buf);
        return 0;
    }
    uint64_t h = CAP_FNV_START;
    size_t n;
    while ((n = std::fread(buf, 1, CAP_COPY_BLOCK, f)) > 0)
        for (size_t i = 0; i < n; i++) h = (h ^ buf[i]) * CAP_FNV_PRIME;
    const bool bad = std::ferror(f) != 0;
    std::fclose(f);
    std::free(buf);
    return bad ? 0 : h;
}

static bool capture_files_equal(const char* a, const char* b)
{
    std::FILE* fa = std::fopen(a, "rb");
    std::FILE* fb = fa != nullptr ? std::fopen(b, "rb") : nullptr;
    uint8_t* ba = static_cast<uint8_t*>(std::malloc(2 * CAP_COPY_BLOCK));
    uint8_t* bb = ba != nullptr ? ba + CAP_COPY_BLOCK : nullptr;
    bool same = fb != nullptr && ba != nullptr;
    while (same) {
        const size_t na = std::fread(ba, 1, CAP_COPY_BLOCK, fa), nb = std::fread(bb, 1, CAP_COPY_BLOCK, fb);
        if (na != nb || std::memcmp(ba, bb, na) != 0 || std::ferror(fa) || std::ferror(fb)) same = false;
        if (na == 0) break;
    }
    if (fa != nullptr) std::fclose(fa);
    if (fb != nullptr) std::fclose(fb);
    std::free(ba);
    return same;
}

// Copies src to dst (created or truncated), flushed to the device.
static bool capture_copy_file(const char* src, const char* dst)
{
    std::FILE* in = std::fopen(src, "rb");
    if (in == nullptr) return false;
    std::FILE* out = std::fopen(dst, "wb");
    if (out == nullptr) {
        std::fclose(in);
        return false;
    }
    uint8_t* buf = static_cast<uint8_t*>(std::malloc(CAP_COPY_BLOCK));
    bool ok = buf != nullptr;
    size_t n;
    while (ok && (n = std::fread(buf, 1, CAP_COPY_BLOCK, in)) > 0) ok = std::fwrite(buf, 1, n, out) == n;
    ok = ok && std::ferror(in) == 0;
    std::fclose(in);
    std::free(buf);
    return close_durable(out) && ok;
}

// Copies src onto dst through "%s.tmp-p%d"; nothing is left behind on failure.
static bool copy_file_atomic(const char* src, const char* dst)
{
    char tmp[1024];
    if (std::snprintf(tmp, sizeof tmp, "%s.tmp-p%d", dst, static_cast<int>(plat_process_id())) >= (int)sizeof tmp)
        return false;
    if (capture_copy_file(src, tmp) && plat_atomic_replace(tmp, dst)) return true;
    std::remove(tmp);
    return false;
}

// The history name of a snapshot with signature sig whose file is tmp:
// the first free name or the one already holding the same bytes. *exists
// tells which. Commit mutex held.
static bool history_name(const char* dir, uint64_t sig, const char* tmp, char* out, size_t cap, bool* exists)
{
    for (uint32_t n = 0;; n++) {
        const int len = n == 0 ? std::snprintf(out, cap, "%s/%016llX.json", dir, (unsigned long long)sig)
                               : std::snprintf(out, cap, "%s/%016llX-%u.json", dir, (unsigned long long)sig, n);
        if (len < 0 || static_cast<size_t>(len) >= cap) return false;
        PlatFileInfo info{};
        if (!plat_file_info(out, &info) || info.kind == PLAT_FILE_NONE) {
            *exists = false;
            return true;
        }
        if (capture_files_equal(out, tmp)) {
            *exists = true;
            return true;
        }
    }
}

// JSON string body of text: quote and backslash escaped, control bytes \u00XX.
static size_t json_string_into(char* out, size_t cap, const char* text)
{
    size_t o = 0;
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p != 0 && o + 7 < cap; p++) {
        if (*p == '"' || *p == '\\') {
            out[o++] = '\\';
            out[o++] = static_cast<char>(*p);
        } else if (*p < 0x20) {
            o += std::snprintf(out + o, cap - o, "\\u%04X", *p);
        } else {
            out[o++] = static_cast<char>(*p);
        }
    }
    out[o] = '\0';
    return o;
}

// The capture file at path with every whitespace byte outside strings
// removed, into a fresh buffer; null when it cannot be read whole or ends
// inside a string (such a line would be torn).
static char* compact_json_file(const char* path, size_t* len)
{
    std::FILE* f = std::fopen(path, "rb");
    if (f == nullptr) return nullptr;
    struct stat st{};
    if (fstat(fileno(f), &st) != 0 || st.st_size < 0) {
        std::fclose(f);
        return nullptr;
    }
    const size_t size = static_cast<size_t>(st.st_size);
    char* buf = static_cast<char*>(std::malloc(size + 1));
    const bool read = buf != nullptr && std::fread(buf, 1, size, f) == size && std::ferror(f) == 0;
    std::fclose(f);
    if (!read) {
        std::free(buf);
        return nullptr;
    }
    size_t o = 0;
    bool in_str = false, esc = false;
    for (size_t i = 0; i < size; i++) {
        const char c = buf[i];
        if (in_str) {
            if (esc) esc = false;
            else if (c == '\\') esc = true;
            else if (c == '"') in_str = false;
        } else if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
            continue;
        } else if (c == '"') {
            in_str = true;
        }
        buf[o++] = c;
    }
    if (in_str) {
        std::free(buf);
        return nullptr;
    }
    *len = o;
    return buf;
}

// Appends one line to the addendum log with one write, closing a torn last
// line first. Addendum mutex held. line has one spare byte before it.
static bool addendum_append(char* line_with_room, size_t len)
{
    const int fd = open(s_history_addendum, O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0) return false;
    char* line = line_with_room + 1;
    struct stat st{};
    bool ok = fstat(fd, &st) == 0;
    if (ok && st.st_size > 0) {
        char last = '\n';
        ok = pread(fd, &last, 1, st.st_size - 1) == 1;
        if (last != '\n') {
            line = line_with_room;
            line[0] = '\n';
            len++;
        }
    }
    size_t done = 0;
    while (ok && done < len) {
        const ssize_t n = write(fd, line + done, len - done);
        if (n < 0 && errno == EINTR) continue;
        ok = n > 0;
        if (ok) done += static_cast<size_t>(n);
    }
    ok = ok && fsync(fd) == 0;
    return close(fd) == 0 && ok;
}

// Appends a committed snapshot's line to the history log, once per signature, see (3).
static void history_log(uint64_t sig, const char* history_file, const char* reason)
{
    plat_mutex_lock(&s_addendum_mutex);
    if (!s_history_enabled || (s_history_written && s_history_last_sig == sig)) {
        plat_mutex_unlock(&s_addendum_mutex);
        return;
    }
    const uint32_t seq = ++s_history_sequence;
    char persisted[1024];
    bool use_v2 = false;
    if (s_history_persist_dir[0] != '\0') {
        plat_make_folder(s_history_persist_dir);
        const int n = std::snprintf(persisted, sizeof persisted, "%s/%s_%s_%04u_%016llX.json", s_history_persist_dir,
                                    s_history_game_id, s_history_session, seq, (unsigned long long)sig);
        use_v2 = n > 0 && static_cast<size_t>(n) < sizeof persisted && copy_file_atomic(history_file, persisted);
        if (!use_v2) std::fprintf(stderr, "vandrosel: failed to persist overlay capture snapshot %s\n", history_file);
    }
    char head[512];
    const int hn = std::snprintf(head, sizeof head,
                                 "{\"schema\":\"vandrosel overlay capture addendum %s\",\"game\":\"%s\","
                                 "\"session\":\"%s\",\"sequence\":%u,\"reason\":\"%s\",\"fnv64\":\"%016llX\",\"%s\":",
                                 use_v2 ? "v2" : "v1", s_history_game_id, s_history_session, seq, reason,
                                 (unsigned long long)sig, use_v2 ? "snapshot" : "captures");
    size_t body_len = 0;
    char* body = nullptr;
    char quoted[2200];
    if (use_v2) {
        quoted[0] = '"';
        body_len = 1 + json_string_into(quoted + 1, sizeof quoted - 2, persisted);
        quoted[body_len++] = '"';
        body = quoted;
    } else {
        body = compact_json_file(history_file, &body_len);
    }
    bool ok = false;
    if (body != nullptr && hn > 0) {
        const size_t len = static_cast<size_t>(hn) + body_len + 2;
        char* line = static_cast<char*>(std::malloc(len + 1));
        if (line != nullptr) {
            std::memcpy(line + 1, head, static_cast<size_t>(hn));
            std::memcpy(line + 1 + hn, body, body_len);
            std::memcpy(line + 1 + hn + body_len, "}\n", 2);
            ok = addendum_append(line, len);
            std::free(line);
        }
    }
    if (body != quoted) std::free(body);
    if (ok && (use_v2 || s_history_persist_dir[0] == '\0')) {
        s_history_last_sig = sig;
        s_history_written = 1;
    }
    plat_mutex_unlock(&s_addendum_mutex);
    if (!ok) std::fprintf(stderr, "vandrosel: failed to append overlay capture history %s\n", s_history_addendum);
}

static void history_bound(const char* dir, const char* committed);

// Moves a finished temporary into the history and, when newest, onto the
// capture path. The signature, or 0 when the history step failed.
static uint64_t capture_commit_temp(const char* tmp, const char* reason, uint64_t seq)
{
    const uint64_t sig = capture_file_sig(tmp);
    if (sig == 0) {
        std::remove(tmp);
        return 0;
    }
    char dir[OVERLAY_CAPTURE_PATH_MAX + 8], name[OVERLAY_CAPTURE_PATH_MAX + 48], copy[OVERLAY_CAPTURE_PATH_MAX + 96];
    name[0] = '\0';
    std::snprintf(dir, sizeof dir, "%s.d", s_capture_path);
    bool history_ok = false, exists = false;
    plat_mutex_lock(&s_commit_mutex);
    plat_make_folder(dir);
    if (history_name(dir, sig, tmp, name, sizeof name, &exists)) {
        if (exists) {
            history_ok = true;
        } else {
            std::snprintf(copy, sizeof copy, "%s.%lu.%llu.tmp", name, (unsigned long)plat_process_id(),
                          (unsigned long long)seq);
            history_ok = capture_copy_file(tmp, copy) && plat_atomic_replace(copy, name);
            if (!history_ok) std::remove(copy);
        }
    }
    if (!history_ok)
        std::fprintf(stderr, "vandrosel: ERROR: additive capture history write failed: %s\n", name);
    if (history_ok) history_bound(dir, name);
    if (seq < s_latest_commit_seq) {
        std::remove(tmp);   // a newer snapshot is the latest already, see (2)
    } else if (plat_atomic_replace(tmp, s_capture_path)) {
        s_latest_commit_seq = seq;
    } else {
        std::remove(tmp);
        std::fprintf(stderr, "vandrosel: ERROR: latest capture write failed: %s\n", s_capture_path);
    }
    plat_mutex_unlock(&s_commit_mutex);
    if (!history_ok) return 0;
    history_log(sig, name, reason);
    return sig;
}

//---- the history's bound -------------------------------------------------------------------------
// See (5). The index of the history folder's files, kept by the committing
// writers under s_commit_mutex: each file's time and the version of each of
// its windows, read once per file.
static constexpr size_t   CAP_VERSIONS_KEPT = 8;
static constexpr uint64_t CAP_HISTORY_READ_MAX = 256ull << 20;   // larger is no capture file of 8 MiB RAM

struct HistoryWindow {
    size_t   begin, end;              // the object's text: its "  {" line up to its "  }"
    uint32_t load_addr, crc;          // the version: where, and the CRC-32 of its bytes
};

struct HistoryFile {
    std::string name;                 // in the folder
    int64_t     mtime_ns;
    bool        readable;             // false: left as it is
    std::vector<std::pair<uint32_t, uint32_t>> versions;   // (load address, CRC-32) of each window
};

struct HistoryIndex {
    std::string dir;
    std::vector<HistoryFile> files;
};
static HistoryIndex* s_history_index;   // commit mutex held; allocated by the first bound

static bool history_file_name(const char* n)
{
    size_t i = 0;
    while (i < 16 && ((n[i] >= '0' && n[i] <= '9') || (n[i] >= 'A' && n[i] <= 'F'))) i++;
    if (i != 16) return false;
    if (n[i] == '-') {
        const size_t d = ++i;
        while (n[i] >= '0' && n[i] <= '9') i++;
        if (i == d) return false;
    }
    return std::strcmp(n + i, ".json") == 0;
}

static bool read_whole(const char* path, std::string* out)
{
    std::FILE* f = std::fopen(path, "rb");
    if (f == nullptr) return false;
    struct stat st{};
    bool ok = fstat(fileno(f), &st) == 0 && S_ISREG(st.st_mode) && static_cast<uint64_t>(st.st_size) <= CAP_HISTORY_READ_MAX;
    if (ok) {
        out->resize(static_cast<size_t>(st.st_size));
        ok = std::fread(out->data(), 1, out->size(), f) == out->size() && std::ferror(f) == 0;
    }
    std::fclose(f);
    return ok;
}

static int b64_value(char c)
{
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    return c == '+' ? 62 : c == '/' ? 63 : -1;
}

// The CRC-32 of the bytes of the base64 text from at up to its closing
// quote; false when it is not base64 of this store's form.
static bool b64_crc(const std::string& t, size_t at, uint32_t* crc)
{
    uint32_t reg = 0xFFFFFFFFu;
    uint8_t out[3072];
    size_t o = 0;
    for (;; at += 4) {
        if (at < t.size() && t[at] == '"') break;
        if (at + 4 > t.size()) return false;
        int v[4];
        for (int k = 0; k < 4; k++) v[k] = t[at + k] == '=' && k >= 2 ? 0 : b64_value(t[at + k]);
        if (v[0] < 0 || v[1] < 0 || v[2] < 0 || v[3] < 0) return false;
        const uint32_t w = static_cast<uint32_t>(v[0] << 18 | v[1] << 12 | v[2] << 6 | v[3]);
        const int bytes = t[at + 2] == '=' ? 1 : t[at + 3] == '=' ? 2 : 3;
        for (int k = 0; k < bytes; k++) out[o++] = static_cast<uint8_t>(w >> (16 - 8 * k));
        if (o + 3 > sizeof out) {
            reg = crc32_update(reg, out, o);
            o = 0;
        }
    }
    *crc = ~crc32_update(reg, out, o);
    return true;
}

// The windows of a capture file's text in this store's format (objects that
// open with a line "  {" and close with "  }"); false when it is not one.
static bool history_windows(const std::string& t, std::vector<HistoryWindow>* out)
{
    static const char k_addr[] = "\n    \"load_addr\": \"0x", k_b64[] = "\n    \"bytes_b64\": \"";
    out->clear();
    if (t.compare(0, 2, "[\n") != 0) return false;
    for (size_t at = 2;;) {
        if (t.compare(at, 4, "  {\n") != 0) return t.compare(at, 3, "\n]\n") == 0 && at + 3 == t.size();
        const size_t close = t.find("\n  }", at);
        if (close == std::string::npos) return false;
        HistoryWindow w{at, close + 4, 0, 0};
        const size_t a = t.find(k_addr, at), b = t.find(k_b64, at);
        if (a == std::string::npos || a > close || b == std::string::npos || b > close) return false;
        char* end = nullptr;
        const std::string hex = t.substr(a + sizeof k_addr - 1, 8);
        w.load_addr = static_cast<uint32_t>(std::strtoul(hex.c_str(), &end, 16));
        if (hex.size() != 8 || end != hex.c_str() + 8 || !b64_crc(t, b + sizeof k_b64 - 1, &w.crc)) return false;
        out->push_back(w);
        at = w.end;
        if (t.compare(at, 2, ",\n") == 0) at += 2;
    }
}

static int64_t mtime_ns_of(const char* path)
{
    struct stat st{};
    if (stat(path, &st) != 0) return -1;
    return static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
}

// Brings the index up to the folder's files: new ones read, gone ones dropped.
static void history_index_sync(const char* dir)
{
    HistoryIndex& ix = *s_history_index;
    if (ix.dir != dir) {
        ix.dir = dir;
        ix.files.clear();
    }
    std::vector<std::string> names;
    plat_list_folder(
        dir,
        [](const char* name, bool is_folder, void* u) {
            if (!is_folder && history_file_name(name)) static_cast<std::vector<std::string>*>(u)->push_back(name);
            return 1;
        },
        &names);
    std::sort(names.begin(), names.end());
    std::vector<HistoryFile> next;
    for (const std::string& n : names) {
        const std::string path = ix.dir + "/" + n;
        auto known = std::find_if(ix.files.begin(), ix.files.end(), [&](const HistoryFile& f) { return f.name == n; });
        HistoryFile f;
        if (known != ix.files.end()) {
            f = std::move(*known);
        } else {
            f.name = n;
            std::string text;
            std::vector<HistoryWindow> ws;
            f.readable = read_whole(path.c_str(), &text) && history_windows(text, &ws);
            for (const HistoryWindow& w : ws) f.versions.emplace_back(w.load_addr, w.crc);
        }
        f.mtime_ns = mtime_ns_of(path.c_str());
        next.push_back(std::move(f));
    }
    ix.files = std::move(next);
}

// Writes the file again without the windows whose versions drop lists;
// removes it when none is left. The index entry follows.
static void history_rewrite(HistoryFile& f, const std::vector<std::pair<uint32_t, uint32_t>>& drop)
{
    const std::string dir = s_history_index->dir, path = dir + "/" + f.name;
    std::string text;
    std::vector<HistoryWindow> ws;
    if (!read_whole(path.c_str(), &text) || !history_windows(text, &ws)) {
        f.readable = false;   // changed behind the store's back: leave it
        return;
    }
    std::string out = "[\n";
    f.versions.clear();
    for (const HistoryWindow& w : ws) {
        if (std::find(drop.begin(), drop.end(), std::make_pair(w.load_addr, w.crc)) != drop.end()) continue;
        if (!f.versions.empty()) out += ",\n";
        out.append(text, w.begin, w.end - w.begin);
        f.versions.emplace_back(w.load_addr, w.crc);
    }
    out += "\n]\n";
    if (f.versions.empty()) {
        std::remove(path.c_str());
        f.name.clear();
        return;
    }
    char tmp[OVERLAY_CAPTURE_PATH_MAX + 64], name[OVERLAY_CAPTURE_PATH_MAX + 48];
    std::snprintf(tmp, sizeof tmp, "%s/rewrite.%lu.tmp", dir.c_str(), (unsigned long)plat_process_id());
    std::FILE* t = std::fopen(tmp, "wb");
    bool ok = t != nullptr && std::fwrite(out.data(), 1, out.size(), t) == out.size();
    if (t != nullptr) ok = close_durable(t) && ok;
    const uint64_t sig = ok ? capture_file_sig(tmp) : 0;
    bool exists = false;
    if (sig == 0 || !history_name(dir.c_str(), sig, tmp, name, sizeof name, &exists) ||
        (!exists && !plat_atomic_replace(tmp, name))) {
        std::remove(tmp);
        std::fprintf(stderr, "vandrosel: could not drop old versions from overlay capture history %s\n", path.c_str());
        return;
    }
    if (exists) std::remove(tmp);
    const timespec times[2] = {{0, UTIME_OMIT}, {f.mtime_ns / 1000000000, f.mtime_ns % 1000000000}};
    if (!exists) utimensat(AT_FDCWD, name, times, 0);   // its age stays its snapshot's
    if (std::strcmp(name, path.c_str()) != 0) std::remove(path.c_str());
    const char* base = std::strrchr(name, '/');
    f.name = exists ? std::string() : std::string(base != nullptr ? base + 1 : name);   // a twin is indexed already
}

static void history_bound(const char* dir, const char* committed)
{
    if (s_history_index == nullptr) s_history_index = new HistoryIndex();
    history_index_sync(dir);
    std::vector<HistoryFile>& files = s_history_index->files;
    const char* base = std::strrchr(committed, '/');
    const std::string newest = base != nullptr ? base + 1 : committed;
    std::stable_sort(files.begin(), files.end(), [&](const HistoryFile& a, const HistoryFile& b) {
        if ((a.name == newest) != (b.name == newest)) return a.name == newest;
        return a.mtime_ns > b.mtime_ns;
    });
    // Newest first: a version is kept when it is one of its region's first CAP_VERSIONS_KEPT.
    std::vector<std::pair<uint32_t, std::vector<uint32_t>>> kept;   // region -> its kept versions
    std::vector<std::pair<uint32_t, uint32_t>> drop;
    for (const HistoryFile& f : files)
        for (const auto& v : f.versions) {
            auto r = std::find_if(kept.begin(), kept.end(), [&](const auto& k) { return k.first == v.first; });
            if (r == kept.end()) r = kept.insert(kept.end(), {v.first, {}});
            if (std::find(r->second.begin(), r->second.end(), v.second) != r->second.end()) continue;
            if (r->second.size() < CAP_VERSIONS_KEPT)
                r->second.push_back(v.second);
            else if (std::find(drop.begin(), drop.end(), v) == drop.end())
                drop.push_back(v);
        }
    if (drop.empty()) return;
    for (HistoryFile& f : files) {
        if (!f.readable || f.name == newest) continue;
        const bool touched = std::any_of(f.versions.begin(), f.versions.end(), [&](const auto& v) {
            return std::find(drop.begin(), drop.end(), v) != drop.end();
        });
        if (touched) history_rewrite(f, drop);
    }
    files.erase(std::remove_if(files.begin(), files.end(), [](const HistoryFile& f) { return f.name.empty(); }),
                files.end());
}

// Writes a capture file for the view and commits it; the signature or 0.
static uint64_t write_and_commit_snapshot(const CaptureView& v, const char* reason, uint64_t seq)
{
    char tmp[OVERLAY_CAPTURE_PATH_MAX + 48];
    std::snprintf(tmp, sizeof tmp, "%s.%lu.%llu.tmp", s_capture_path, (unsigned long)plat_process_id(),
                  (unsigned long long)seq);
    std::FILE* f = std::fopen(tmp, "wb");
    if (f == nullptr) return 0;
    const bool written = write_capture(f, v);
    if (!close_durable(f) || !written) {
        std::remove(tmp);
        return 0;
    }
    return capture_commit_temp(tmp, reason, seq);
}

//---- configuration -------------------------------------------------------------------------------
static bool preserve_writer_start(void);

int overlay_capture_set_path(const char* path)
{
    if (path == nullptr || path[0] == '\0') path = "overlay_captures.json";
    const size_t len = std::strlen(path);
    if (len > OVERLAY_CAPTURE_PATH_MAX) {
        std::fprintf(stderr, "vandrosel: overlay capture path is too long (%zu bytes)\n", len);
        return 0;
    }
    std::memcpy(s_capture_path, path, len + 1);
    preserve_writer_start();
    return 1;
}

void overlay_capture_set_out_dir(const char* folder)
{
    char path[OVERLAY_CAPTURE_PATH_MAX + 32];
    std::snprintf(path, sizeof path, "%s/overlay_captures.json", folder != nullptr ? folder : ".");
    overlay_capture_set_path(path);
}

void overlay_capture_init(const char* folder) { overlay_capture_set_out_dir(folder); }

void overlay_capture_set_enabled(int on) { s_enabled = on != 0; }

void overlay_autocapture_set_enabled(int on) { s_autocap_enabled = on != 0; }

void overlay_capture_configure_history(int enabled, const char* persist_dir, const char* game_id)
{
    plat_mutex_lock(&s_addendum_mutex);
    s_history_enabled = enabled != 0;
    std::snprintf(s_history_persist_dir, sizeof s_history_persist_dir, "%s", persist_dir != nullptr ? persist_dir : "");
    size_t n = 0;
    for (const char* p = game_id != nullptr ? game_id : ""; *p != 0 && n < sizeof s_history_game_id - 1; p++) {
        const char c = *p;
        const bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
        s_history_game_id[n++] = keep ? c : '_';
    }
    s_history_game_id[n] = '\0';
    if (n == 0) std::strcpy(s_history_game_id, "UNKNOWN");
    char when[32] = "";
    const std::time_t now = std::time(nullptr);
    std::tm utc{};
    if (gmtime_r(&now, &utc) != nullptr) std::strftime(when, sizeof when, "%Y%m%dT%H%M%SZ", &utc);
    std::snprintf(s_history_session, sizeof s_history_session, "%s-p%d", when, static_cast<int>(plat_process_id()));
    const char* slash = std::strrchr(s_capture_path, '/');
    if (slash != nullptr)
        std::snprintf(s_history_addendum, sizeof s_history_addendum, "%.*s/overlay_captures.addendum.jsonl",
                      static_cast<int>(slash - s_capture_path), s_capture_path);
    else
        std::snprintf(s_history_addendum, sizeof s_history_addendum, "./overlay_captures.addendum.jsonl");
    s_history_sequence = 0;
    s_history_last_sig = 0;
    s_history_written = 0;
    plat_mutex_unlock(&s_addendum_mutex);
    if (enabled)
        std::printf("vandrosel: durable overlay capture history enabled (%s%s%s)\n", s_history_addendum,
                    s_history_persist_dir[0] != '\0' ? "; immutable dir=" : "", s_history_persist_dir);
}

//---- the DMA hooks -------------------------------------------------------------------------------
void overlay_capture_on_dma(uint32_t address, uint32_t length, const uint8_t* bytes)
{
    if (!s_enabled || length == 0 || bytes == nullptr) return;
    const uint64_t span = host_span_begin();
    if (!s_active && fntrace_is_game_started() != 0) s_active = 1;
    if (!s_active) {
        host_span_end(7, span, 0);
        return;
    }
    CaptureRegion* hit = nullptr;
    for (int32_t i = 0; i < s_count; i++)
        if (s_entries[i].address == address) {
            hit = &s_entries[i];
            break;
        }
    bool changed = false;
    if (hit != nullptr && hit->length == length && std::memcmp(hit->bytes, bytes, length) == 0) {
        // the same load again: nothing new
    } else if (hit != nullptr || s_count < OVERLAY_CAPTURE_REGION_MAX) {
        uint8_t* copy = static_cast<uint8_t*>(std::malloc(length));
        if (copy != nullptr) {
            std::memcpy(copy, bytes, length);
            if (hit == nullptr) hit = &s_entries[s_count++];
            else std::free(hit->bytes);
            *hit = CaptureRegion{address, length, copy};
            changed = true;
        }
    }
    if (changed) overlay_loader_check_cache(address, length, bytes);
    host_span_end(7, span, changed ? 1 : 0);
}

static bool preserve_enqueue(CaptureSnapshot* s);

void overlay_capture_before_dma(uint32_t address, uint32_t length)
{
    if (!s_enabled || !s_active || length == 0) return;
    const uint64_t span = host_span_begin();
    const uint32_t phys = address & g_psx_ram_mask & 0x7FFFFF;
    if (phys >= g_psx_ram_size) {
        host_span_end(8, span, 0);
        return;
    }
    uint64_t end = static_cast<uint64_t>(phys) + length;
    if (end > g_psx_ram_size) end = g_psx_ram_size;
    const uint32_t first = phys >> 12, last = static_cast<uint32_t>((end - 1) >> 12);
    bool executed = false;
    for (uint32_t i = first * (CAP_PAGE_WORDS / 32); i < (last + 1) * (CAP_PAGE_WORDS / 32) && !executed; i++)
        executed = g_dirty_ram_exec_pc_bitmap[i] != 0;
    if (!executed) {
        host_span_end(8, span, 0);
        return;
    }
    const uint32_t win_lo = first << 12, win_hi = (last + 1) << 12;
    CaptureSnapshot* s = snapshot_take(win_lo, win_hi, 1);
    bool kept = false;
    if (s != nullptr) {
        s->sequence = cap_next_sequence();
        kept = preserve_enqueue(s);
        if (!kept) snapshot_free(s);
    }
    if (!kept) {
        uint32_t pages[PSX_PAGE_BITMAP_WORDS];
        uint32_t words = cap_page_word_count();
        if (words > PSX_PAGE_BITMAP_WORDS) words = PSX_PAGE_BITMAP_WORDS;
        capture_executed_pages(pages, words, g_dirty_ram_exec_pc_bitmap, win_lo, win_hi, 1);
        if (write_and_commit_snapshot(view_live(pages, words), "preserve-sync-fallback", cap_next_sequence()) == 0)
            std::fprintf(stderr,
                         "vandrosel: ERROR: could not preserve outgoing overlay evidence; discarding stale epoch\n");
    }
    clear_evidence(first, last);
    host_span_end(8, span, 1);
}

uint32_t overlay_capture_get_region_crc(uint32_t address, uint32_t size)
{
    uint8_t* buf = static_cast<uint8_t*>(std::calloc(size != 0 ? size : 1, 1));
    if (buf == nullptr) return 0;
    for (int32_t i = 0; i < s_count; i++) {
        const CaptureRegion& r = s_entries[i];
        if (r.address < address || r.address - address >= size) continue;
        const uint32_t off = r.address - address;
        const uint32_t n = r.length < size - off ? r.length : size - off;
        std::memcpy(buf + off, r.bytes, n);
    }
    const uint32_t crc = crc32_compute(buf, size);
    std::free(buf);
    return crc;
}

int32_t overlay_capture_count(void) { return s_count; }

//---- the preserve writer -------------------------------------------------------------------------
static void preserve_writer_main(void*)
{
    plat_thread_lower_priority();
    plat_mutex_lock(&s_preserve_mutex);
    for (;;) {
        while (s_preserve_head == nullptr && !s_preserve_stop) plat_cond_wait(&s_preserve_cond, &s_preserve_mutex);
        if (s_preserve_head == nullptr) break;
        CaptureSnapshot* s = s_preserve_head;
        s_preserve_head = s->next;
        if (s_preserve_head == nullptr) s_preserve_tail = nullptr;
        s->next = nullptr;
        plat_mutex_unlock(&s_preserve_mutex);
        const uint64_t sig = write_and_commit_snapshot(view_of(s), "preserve-outgoing", s->sequence);
        plat_mutex_lock(&s_preserve_mutex);
        if (sig != 0) {
            snapshot_free(s);
            continue;
        }
        s->failures++;
        if (s_preserve_stop && s->failures >= 5) {
            std::fprintf(stderr,
                         "vandrosel: ERROR: outgoing overlay snapshot could not be retained after shutdown retries\n");
            snapshot_free(s);
            continue;
        }
        if (s_preserve_tail != nullptr) s_preserve_tail->next = s;
        else s_preserve_head = s;
        s_preserve_tail = s;
        const uint32_t pause_ms = s->failures >= 4 ? 1000 : s->failures * 100;
        plat_mutex_unlock(&s_preserve_mutex);
        plat_sleep_ms(pause_ms);
        plat_mutex_lock(&s_preserve_mutex);
    }
    plat_mutex_unlock(&s_preserve_mutex);
}

// Starts the writer unless it runs or was stopped for good.
static bool preserve_writer_start(void)
{
    if (s_preserve_thread != nullptr) return true;
    plat_mutex_lock(&s_preserve_mutex);
    const bool stopped = s_preserve_stop != 0;
    plat_mutex_unlock(&s_preserve_mutex);
    if (stopped) return false;
    s_preserve_thread = plat_thread_create("overlay-preserve-write", preserve_writer_main, nullptr);
    return s_preserve_thread != nullptr;
}

static bool preserve_enqueue(CaptureSnapshot* s)
{
    if (!preserve_writer_start()) return false;
    s->next = nullptr;
    plat_mutex_lock(&s_preserve_mutex);
    if (s_preserve_tail != nullptr) s_preserve_tail->next = s;
    else s_preserve_head = s;
    s_preserve_tail = s;
    plat_cond_signal(&s_preserve_cond);
    plat_mutex_unlock(&s_preserve_mutex);
    return true;
}

//---- the autocapture -----------------------------------------------------------------------------
static void autocap_writer_main(void* arg)
{
    plat_thread_lower_priority();
    CaptureSnapshot* job = static_cast<CaptureSnapshot*>(arg);
    job->signature = write_and_commit_snapshot(view_of(job), "autocap", job->sequence);
    s_autocap_write_state.store(WRITE_DONE, std::memory_order_release);
}

static uint64_t retry_wait_frames(uint32_t tries) { return tries * 6u < 60u ? tries * 6u : 60u; }

static void autocap_provider_request_try(const PsxCodeProvider* provider, uint64_t frame, uint64_t now_ms)
{
    if (s_autocap_provider_sig_pending == 0 || frame < s_autocap_provider_retry_frame) return;
    if (provider != nullptr && provider->busy != nullptr && provider->busy() != 0) return;
    const int32_t valid = overlay_loader_registered_count();
    if (s_autocap_provider_sig_pending == s_autocap_sig_at_req && valid == s_autocap_reg_at_req) {
        s_autocap_futile++;
        if (s_autocap_backoff <= 63) s_autocap_backoff *= 2;
        s_autocap_next_ok = frame + uint64_t{s_autocap_backoff} * 300;
        s_autocap_next_ok_ms = now_ms + uint64_t{s_autocap_backoff} * 5000;
        s_autocap_provider_sig_pending = 0;
        return;
    }
    if (provider != nullptr && provider->request != nullptr && provider->request() != 0) {
        s_autocap_triggers++;
        s_autocap_backoff = 1;
        s_autocap_sig_at_req = s_autocap_provider_sig_pending;
        s_autocap_reg_at_req = valid;
        s_autocap_provider_sig_pending = 0;
        return;
    }
    s_autocap_provider_attempts++;
    s_autocap_provider_retry_frame = frame + retry_wait_frames(s_autocap_provider_attempts);
}

// Starts the periodic writer for the job; false when no thread could be had.
static bool autocap_start_writer(void)
{
    s_autocap_write_state.store(WRITE_BUSY, std::memory_order_relaxed);
    s_autocap_write_thread = plat_thread_create("overlay-capture-write", autocap_writer_main, s_autocap_write_job);
    if (s_autocap_write_thread != nullptr) return true;
    s_autocap_write_state.store(WRITE_IDLE, std::memory_order_relaxed);
    return false;
}

// Joins a finished write, retries a write that is due again, or retries the pending provider
// request; true when one of them ended the tick.
static bool autocap_tick_job(const PsxCodeProvider* provider, uint64_t frame, uint64_t now_ms)
{
    const int32_t state = s_autocap_write_state.load(std::memory_order_acquire);
    if (state == WRITE_DONE) {
        s_autocap_gate_hit = GATE_WRITE_JOIN;
        plat_thread_join(s_autocap_write_thread);
        s_autocap_write_thread = nullptr;
        s_autocap_write_state.store(WRITE_IDLE, std::memory_order_relaxed);
        CaptureSnapshot* job = s_autocap_write_job;
        if (job == nullptr) return true;
        if (job->signature == 0) {
            job->retries++;
            job->retry_frame = frame + retry_wait_frames(job->retries);
            return true;
        }
        s_autocap_provider_sig_pending = job->signature;
        s_autocap_provider_attempts = 0;
        s_autocap_provider_retry_frame = frame;
        snapshot_free(job);
        s_autocap_write_job = nullptr;
        autocap_provider_request_try(provider, frame, now_ms);
        return true;
    }
    if (s_autocap_write_job != nullptr) {
        s_autocap_gate_hit = GATE_WRITE_RETRY;
        if (state == WRITE_IDLE && frame >= s_autocap_write_job->retry_frame) {
            s_autocap_write_job->signature = 0;
            if (!autocap_start_writer()) {
                s_autocap_write_job->retries++;
                s_autocap_write_job->retry_frame = frame + retry_wait_frames(s_autocap_write_job->retries);
            }
        }
        return true;
    }
    if (s_autocap_provider_sig_pending != 0) {
        s_autocap_gate_hit = GATE_PROVIDER_PENDING;
        autocap_provider_request_try(provider, frame, now_ms);
        return true;
    }
    return false;
}

void overlay_autocapture_tick_at(uint64_t frame, uint64_t now_ms)
{
    const PsxCodeProvider* provider = code_provider_active();
    if (autocap_tick_job(provider, frame, now_ms)) return;
    if (!s_autocap_enabled || !s_active) {
        s_autocap_gate_hit = GATE_DISABLED;
        return;
    }
    if (s_autocap_write_state.load(std::memory_order_acquire) != WRITE_IDLE) {
        s_autocap_gate_hit = GATE_WRITE_BUSY;
        return;
    }
    if (frame - s_autocap_last_check < 120 && now_ms - s_autocap_last_check_ms < 2000) {
        s_autocap_gate_hit = GATE_INTERVAL;
        return;
    }
    s_autocap_gate_hit = GATE_NONE;
    s_autocap_last_check = frame;
    s_autocap_last_check_ms = now_ms;
    s_autocap_last_sample_ms = now_ms;
    const uint64_t disp = g_dirty_window_dispatches, insns = g_dirty_ram_insns_run;
    s_autocap_last_delta = disp - s_autocap_last_disp;
    s_autocap_last_insns_delta = insns - s_autocap_last_insns;
    s_autocap_last_disp = disp;
    s_autocap_last_insns = insns;
    if (s_autocap_last_delta < 128 && s_autocap_last_insns_delta < 100000) return;
    if (cdrom_load_in_progress() != 0) return;
    if (provider != nullptr && provider->busy != nullptr && provider->busy() != 0) return;
    if (frame < s_autocap_next_ok && now_ms < s_autocap_next_ok_ms) return;
    s_autocap_next_ok = frame + 300;
    s_autocap_next_ok_ms = now_ms + 5000;
    CaptureSnapshot* job = snapshot_take(0, g_psx_ram_size, 1);
    if (job == nullptr) return;
    job->sequence = cap_next_sequence();
    s_autocap_write_job = job;
    if (autocap_start_writer()) {
        clear_evidence(0, PSX_RAM_PAGES - 1);
        return;
    }
    snapshot_free(job);
    s_autocap_write_job = nullptr;
}

void overlay_autocapture_tick(void) { overlay_autocapture_tick_at(s_frame_count, cap_now_ms()); }

//---- shutdown ------------------------------------------------------------------------------------
void overlay_autocapture_shutdown(void)
{
    if (s_autocap_write_state.load(std::memory_order_acquire) == WRITE_IDLE) return;
    plat_thread_join(s_autocap_write_thread);
    s_autocap_write_thread = nullptr;
    snapshot_free(s_autocap_write_job);
    s_autocap_write_job = nullptr;
    s_autocap_write_state.store(WRITE_IDLE, std::memory_order_relaxed);
}

void overlay_capture_wait_pending(void)
{
    CaptureSnapshot* job = s_autocap_write_job;
    s_autocap_write_job = nullptr;
    if (job != nullptr && job->signature == 0) {
        if (!preserve_enqueue(job)) {
            std::fprintf(stderr,
                         "vandrosel: ERROR: periodic overlay snapshot could not be queued for shutdown retry\n");
            snapshot_free(job);
        }
    } else {
        snapshot_free(job);
    }
    if (s_preserve_thread == nullptr) return;
    plat_mutex_lock(&s_preserve_mutex);
    s_preserve_stop = 1;
    plat_cond_broadcast(&s_preserve_cond);
    plat_mutex_unlock(&s_preserve_mutex);
    plat_thread_join(s_preserve_thread);
    s_preserve_thread = nullptr;
}

void overlay_capture_write_json(void)
{
    if (!s_active) return;
    uint32_t pages[PSX_PAGE_BITMAP_WORDS];
    uint32_t words = cap_page_word_count();
    if (words > PSX_PAGE_BITMAP_WORDS) words = PSX_PAGE_BITMAP_WORDS;
    capture_executed_pages(pages, words, g_dirty_ram_exec_pc_bitmap, 0, g_psx_ram_size, 0);
    write_and_commit_snapshot(view_live(pages, words), "shutdown-or-manual", cap_next_sequence());
}

//---- getters -------------------------------------------------------------------------------------
void overlay_autocapture_get_status(int32_t* enabled, uint32_t* triggers, uint64_t* last_dispatch_delta)
{
    if (enabled != nullptr) *enabled = s_autocap_enabled;
    if (triggers != nullptr) *triggers = s_autocap_triggers;
    if (last_dispatch_delta != nullptr) *last_dispatch_delta = s_autocap_last_delta;
}

uint64_t overlay_autocapture_last_insns_delta(void) { return s_autocap_last_insns_delta; }

void overlay_autocapture_get_futility(uint32_t* backoff, uint32_t* futile)
{
    if (backoff != nullptr) *backoff = s_autocap_backoff;
    if (futile != nullptr) *futile = s_autocap_futile;
}

const char* overlay_autocapture_gate_name(void)
{
    static const char* const k_names[] = {"none",     "write-join", "write-retry", "provider-pending",
                                          "disabled", "write-busy", "interval"};
    const int32_t g = s_autocap_gate_hit;
    return g >= 0 && g < 7 ? k_names[g] : "none";
}

uint64_t overlay_autocapture_ms_since_sample(void)
{
    if (s_autocap_last_sample_ms == 0) return 0;
    const uint64_t now = cap_now_ms();
    return now >= s_autocap_last_sample_ms ? now - s_autocap_last_sample_ms : 0;
}

void overlay_autocapture_get_gates(int32_t* active, int32_t* write_state, int32_t* job_waiting,
                                   uint32_t* job_retries, int32_t* request_pending, uint32_t* request_attempts)
{
    if (active != nullptr) *active = s_active;
    if (write_state != nullptr) *write_state = s_autocap_write_state.load(std::memory_order_acquire);
    if (job_waiting != nullptr) *job_waiting = s_autocap_write_job != nullptr;
    if (job_retries != nullptr) *job_retries = s_autocap_write_job != nullptr ? s_autocap_write_job->retries : 0;
    if (request_pending != nullptr) *request_pending = s_autocap_provider_sig_pending != 0;
    if (request_attempts != nullptr) *request_attempts = s_autocap_provider_attempts;
}

void overlay_autocapture_get_detail(PsxAutocaptureDetail* out)
{
    if (out == nullptr) return;
    int32_t active = 0, state = 0, waiting = 0, pending = 0;
    uint32_t retries = 0, attempts = 0;
    overlay_autocapture_get_gates(&active, &state, &waiting, &retries, &pending, &attempts);
    *out = PsxAutocaptureDetail{s_autocap_last_insns_delta,
                                s_autocap_futile,
                                s_autocap_backoff,
                                overlay_autocapture_gate_name(),
                                overlay_autocapture_ms_since_sample(),
                                active,
                                state,
                                waiting,
                                retries,
                                pending,
                                attempts};
}

//---- tests ---------------------------------------------------------------------------------------
void overlay_capture_reset_for_test(void)
{
    for (int32_t i = 0; i < s_count; i++) std::free(s_entries[i].bytes);
    s_count = 0;
    s_enabled = s_active = s_autocap_enabled = 0;
    s_snapshot_seq.store(0);
    s_latest_commit_seq = 0;
    s_history_enabled = 0;
    s_history_persist_dir[0] = '\0';
    s_history_sequence = 0;
    s_history_last_sig = 0;
    s_history_written = 0;
    s_preserve_stop = 0;
    snapshot_free(s_autocap_write_job);
    s_autocap_write_job = nullptr;
    s_autocap_write_state.store(WRITE_IDLE);
    s_autocap_gate_hit = GATE_NONE;
    s_autocap_last_check = s_autocap_last_check_ms = s_autocap_last_sample_ms = 0;
    s_autocap_last_disp = g_dirty_window_dispatches;
    s_autocap_last_insns = g_dirty_ram_insns_run;
    s_autocap_last_delta = s_autocap_last_insns_delta = 0;
    s_autocap_next_ok = s_autocap_next_ok_ms = 0;
    s_autocap_provider_sig_pending = 0;
    s_autocap_provider_attempts = 0;
    s_autocap_provider_retry_frame = 0;
    s_autocap_sig_at_req = 0;
    s_autocap_reg_at_req = -1;
    s_autocap_backoff = 1;
    s_autocap_triggers = s_autocap_futile = 0;
    std::strcpy(s_capture_path, "overlay_captures.json");
}

void overlay_capture_set_clock_for_test(uint64_t (*now_ms)(void)) { s_now_ms_fn = now_ms; }

uint64_t overlay_capture_write_live_for_test(const char* reason, uint64_t sequence)
{
    uint32_t pages[PSX_PAGE_BITMAP_WORDS];
    uint32_t words = cap_page_word_count();
    if (words > PSX_PAGE_BITMAP_WORDS) words = PSX_PAGE_BITMAP_WORDS;
    capture_executed_pages(pages, words, g_dirty_ram_exec_pc_bitmap, 0, g_psx_ram_size, 0);
    return write_and_commit_snapshot(view_live(pages, words), reason, sequence);
}
