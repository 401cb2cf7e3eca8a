// code_guards.cpp - the code guards: whether compiled code at a guest address
// may still run, or the address must go to the interpreter.
//
// Design notes
//  (1) Three guards, all fed by the store path: the kernel bless (a BIOS
//      kernel function in low RAM is compared once with its ROM copy, the
//      verdict cached until a store touches the body), the dirty-RAM map with
//      the game's text image (pages holding code written at run time, and a
//      reference copy of the executable's text), and the overlay watch (a
//      generation counter per page that any store bumps).
//  (2) The text image is copied at registration and owned here: the store
//      path and dirty_ram_text_bless read and write it for as long as it is
//      registered, so it must not borrow a caller's buffer that may be freed.
//  (3) The common case of dirty_ram_text_native_ok is two bit tests and the
//      dirty test; RAM is compared with the image only on pages a store
//      changed or that are dirty, and a failed compare is cached as a
//      diverged page (sticky until a bless, a resync or a new registration).
//  (4) Bitmaps have one bit per 4 KiB page of the 8 MiB array; only the words
//      covering the active RAM size are meaningful.
// Sections: state, settings, dirty map, text image, exact range check,
// kernel bless, overlay watch, snapshot, reset.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/interp_decode_cache.h"
#include "platform/plat_memory.h"

#include "psx_bios_backend.h"
#include "psx_code_guards.h"
#include "psx_dispatch.h"
#include "psx_memory.h"
#include "psx_overlay.h"
#include "psx_overlay_loader.h"

//---- state ---------------------------------------------------------------------------------------
uint32_t dirty_ram_bitmap[PSX_PAGE_BITMAP_WORDS];
uint32_t g_dirty_ram_code_gen = 1;
uint8_t* text_ref_image;
uint32_t text_ref_lo, text_ref_hi;
uint32_t text_modified_bitmap[PSX_PAGE_BITMAP_WORDS];
uint32_t text_modified_line_bitmap[PSX_LINE_BITMAP_WORDS];
uint32_t g_text_line_gen = 1;
static uint32_t text_diverged_bitmap[PSX_PAGE_BITMAP_WORDS];
uint32_t g_text_diverged_pages;
uint64_t g_text_native_blocked;
uint64_t g_text_exact_mismatches;
static PsxTextExactMismatch s_exact_last;
uint32_t g_text_image_lo = 0x10000;
uint32_t g_overlay_region_floor = 0x98000;

uint32_t overlay_watch_bitmap[PSX_PAGE_BITMAP_WORDS];
uint32_t overlay_page_gen[PSX_RAM_PAGES];

int32_t  kbless_enabled = -1;
uint8_t  kbless_state[4096];
uint64_t kbless_invalidations;
uint64_t kbless_verifies, kbless_mismatches, kbless_native_hits, kbless_patch_skips;
static uint32_t s_kb_lo, s_kb_span, s_kb_rom_off;
static const PsxKernelPatchRange* s_kb_pr;
static uint32_t s_kb_pr_n;

uint32_t g_dirty_ram_exec_page_bitmap[PSX_PAGE_BITMAP_WORDS];
// The kernel area's flags never change; the rest start clear, as their sources do.
uint8_t g_psx_store_page_slow[PSX_RAM_PAGES] = {
    PSX_STORE_PAGE_KERNEL, PSX_STORE_PAGE_KERNEL, PSX_STORE_PAGE_KERNEL, PSX_STORE_PAGE_KERNEL,
    PSX_STORE_PAGE_KERNEL, PSX_STORE_PAGE_KERNEL, PSX_STORE_PAGE_KERNEL, PSX_STORE_PAGE_KERNEL,
    PSX_STORE_PAGE_KERNEL, PSX_STORE_PAGE_KERNEL, PSX_STORE_PAGE_KERNEL, PSX_STORE_PAGE_KERNEL,
    PSX_STORE_PAGE_KERNEL, PSX_STORE_PAGE_KERNEL, PSX_STORE_PAGE_KERNEL, PSX_STORE_PAGE_KERNEL,
};
uint32_t g_dirty_ram_exec_pc_bitmap[PSX_WORD_BITMAP_WORDS];
uint32_t g_dirty_ram_exec_mark_epoch = 1;
uint32_t g_dirty_ram_dispatch_pc_bitmap[PSX_WORD_BITMAP_WORDS];
uint32_t g_dirty_ram_dispatch_seg_bitmap[3][PSX_WORD_BITMAP_WORDS];

static constexpr uint32_t KBLESS_MAX_BODIES = 4096;
static constexpr uint32_t TEXT_ENTRY_COMPARE_BYTES = 256;

//---- settings ------------------------------------------------------------------------------------
// 1 when set to a non-empty value that does not start with "0".
static int env_on(const char* name)
{
    const char* v = std::getenv(name);
    return v != nullptr && v[0] != '\0' && v[0] != '0';
}

static bool force_interp(void)
{
    static int s_v = -1;
    if (s_v < 0) s_v = env_on("PSX_FORCE_INTERP");
    return s_v != 0;
}

int dirty_ram_forced_interp(void) { return force_interp() ? 1 : 0; }

static bool shellwin_interp(void)
{
    static int s_v = -1;
    if (s_v < 0) s_v = env_on("PSX_SHELLWIN_INTERP");
    return s_v != 0;
}

static inline void page_set(uint32_t* bm, uint32_t page) { bm[page >> 5] |= 1u << (page & 31); }
static inline void page_clear(uint32_t* bm, uint32_t page) { bm[page >> 5] &= ~(1u << (page & 31)); }

//---- dirty map -----------------------------------------------------------------------------------
// Dirty by address alone (no page bits): forced ranges and the areas outside
// the game's text that only ever hold run-time code.
static inline int dirty_by_rule(uint32_t p)
{
    if (force_interp() && p > 0xFFFF) return 1;
    if (shellwin_interp() && p >= 0x30000 && p <= 0x5AFFF) return 1;
    if (p >= g_overlay_region_floor || (p > 0xFFFF && p < g_text_image_lo)) return 1;
    return 0;
}

int dirty_ram_is_dirty(uint32_t address)
{
    uint32_t p = address & 0x1FFFFFFF;
    if ((address & 0x1F800000) == 0) p &= g_psx_ram_mask;
    if (p >= g_psx_ram_size) return 0;   // ROM, I/O and the arenas are never dirty
    if (dirty_by_rule(p)) return 1;
    return psx_page_bit_test(dirty_ram_bitmap, p >> 12);
}

static void kbless_reset_all_verdicts(void);

void dirty_ram_mark_executable_range(uint32_t phys, uint32_t length)
{
    if (length == 0 || phys >= g_psx_ram_size) return;
    uint32_t last = phys + length - 1;
    if (last < phys || last >= g_psx_ram_size) last = g_psx_ram_size - 1;   // saturate
    if (kbless_enabled == 1 && s_kb_span != 0 && phys < s_kb_lo + s_kb_span && last >= s_kb_lo)
        kbless_reset_all_verdicts();
    for (uint32_t page = phys >> 12; page <= last >> 12; page++) page_set(dirty_ram_bitmap, page);
    ++g_dirty_ram_code_gen;
}

uint32_t dirty_ram_get_bitmap(void) { return dirty_ram_bitmap[0]; }
uint32_t dirty_ram_get_bitmap_word(uint32_t index) { return index < PSX_PAGE_BITMAP_WORDS ? dirty_ram_bitmap[index] : 0; }
uint32_t dirty_ram_get_bitmap_word_count(void) { return (g_psx_ram_size / 4096 + 31) / 32; }

void dirty_ram_set_bitmap_words(const uint32_t* words, uint32_t count)
{
    std::memset(dirty_ram_bitmap, 0, sizeof dirty_ram_bitmap);
    const uint32_t n = count < dirty_ram_get_bitmap_word_count() ? count : dirty_ram_get_bitmap_word_count();
    if (words) std::memcpy(dirty_ram_bitmap, words, n * sizeof(uint32_t));
    ++g_dirty_ram_code_gen;
}

//---- text image ----------------------------------------------------------------------------------
// The registration's own buffer (text_ref_image points into it while an
// image is registered) and its capacity.
static uint8_t* s_text_image_buf;
static uint32_t s_text_image_cap;

void dirty_ram_register_text_image(uint32_t phys, const uint8_t* bytes, uint32_t size)
{
    if (bytes == nullptr || size == 0 || phys >= g_psx_ram_size) return;
    const uint32_t len = size < g_psx_ram_size - phys ? size : g_psx_ram_size - phys;
    if (len > s_text_image_cap) {
        uint8_t* grown = static_cast<uint8_t*>(std::malloc(len));
        if (grown == nullptr) {
            std::fprintf(stderr, "vandrosel runtime: code guards: no memory for a %u-byte text image\n", len);
            return;
        }
        std::memcpy(grown, bytes, len);   // the caller's bytes may be the old image: copy before freeing it
        std::free(s_text_image_buf);
        s_text_image_buf = grown;
        s_text_image_cap = len;
    } else {
        std::memmove(s_text_image_buf, bytes, len);
    }
    text_ref_image = s_text_image_buf;   // see (2)
    text_ref_lo = phys;
    text_ref_hi = phys + len;
    psx_store_pages_rebuild();
    std::memset(text_modified_bitmap, 0, sizeof text_modified_bitmap);
    std::memset(text_modified_line_bitmap, 0, sizeof text_modified_line_bitmap);
    ++g_text_line_gen;
    std::memset(text_diverged_bitmap, 0, sizeof text_diverged_bitmap);
    g_text_native_blocked = 0;
    g_text_diverged_pages = 0;
    g_text_exact_mismatches = 0;
    s_exact_last = PsxTextExactMismatch{};
}

int dirty_ram_text_image_registered(void) { return text_ref_image != nullptr && text_ref_hi > text_ref_lo; }

// Whether a CPU store changed any byte of [lo, lo + len) from the image (the
// store path sets a line's bit beside its page's; len is at least 1).
static bool modified_lines_in(uint32_t lo, uint32_t len)
{
    const uint32_t first = lo >> 6, last = (lo + len - 1) >> 6;
    for (uint32_t w = first >> 5; w <= last >> 5; w++) {
        uint32_t bits = text_modified_line_bitmap[w];
        if (w == first >> 5) bits &= ~0u << (first & 31);
        if (w == last >> 5) bits &= ~0u >> (31 - (last & 31));
        if (bits != 0) return true;
    }
    return false;
}

int dirty_ram_text_native_ok(uint32_t phys)
{
    const uint32_t p = phys & 0x1FFFFFFF;
    if (force_interp() && p > 0xFFFF) return 0;
    if (dirty_ram_text_image_registered() && p >= text_ref_lo && p < text_ref_hi) {
        const uint32_t page = p >> 12;
        if (psx_page_bit_test(text_diverged_bitmap, page)) {
            ++g_text_native_blocked;
            return 0;
        }
        const uint32_t n = text_ref_hi - p < TEXT_ENTRY_COMPARE_BYTES ? text_ref_hi - p : TEXT_ENTRY_COMPARE_BYTES;
        if (!dirty_ram_is_dirty(p) && !modified_lines_in(p, n)) return 1;
        if (std::memcmp(g_psx_ram + p, text_ref_image + (p - text_ref_lo), n) == 0) return 1;
        page_set(text_diverged_bitmap, page);
        ++g_text_diverged_pages;
        ++g_text_native_blocked;
        return 0;
    }
    return !dirty_ram_is_dirty(p);
}

// Without translations of the game linked (a test program side-loaded into
// psx-harness) nothing compiled takes the window over: its pages stay the
// run-time code the loader marked, or every call in them would nest a
// dispatch level and no save could be taken inside a called function.
void dirty_ram_clear_image_baseline(void)
{
    if (g_overlay_region_floor <= 0x10000 || g_psx_game_tables->record_count == 0) return;
    const uint32_t lo = g_text_image_lo > 0x10000 ? g_text_image_lo : 0x10000;
    const uint32_t hi = g_overlay_region_floor < g_psx_ram_size ? g_overlay_region_floor : g_psx_ram_size;
    if (hi <= lo) return;
    for (uint32_t page = lo >> 12; page <= (hi - 1) >> 12; page++) page_clear(dirty_ram_bitmap, page);
    ++g_dirty_ram_code_gen;
}

int dirty_ram_text_bless(uint32_t phys, const uint8_t* bytes, uint32_t length)
{
    if (!dirty_ram_text_image_registered() || bytes == nullptr || length == 0) return 0;
    uint32_t lo = phys & 0x1FFFFFFF;
    uint64_t hi = static_cast<uint64_t>(lo) + length;
    const uint32_t skip = lo < text_ref_lo ? text_ref_lo - lo : 0;
    if (lo < text_ref_lo) lo = text_ref_lo;
    if (hi > text_ref_hi) hi = text_ref_hi;
    if (hi <= lo) return 0;
    const uint32_t n = static_cast<uint32_t>(hi - lo);
    uint8_t* dst = text_ref_image + (lo - text_ref_lo);
    if (std::memcmp(dst, bytes + skip, n) == 0) return 0;
    std::memcpy(dst, bytes + skip, n);
    for (uint32_t page = lo >> 12; page <= (lo + n - 1) >> 12; page++) {
        if (psx_page_bit_test(text_diverged_bitmap, page)) {
            page_clear(text_diverged_bitmap, page);
            if (g_text_diverged_pages) --g_text_diverged_pages;
        }
    }
    ++g_dirty_ram_code_gen;
    return 1;
}

void dirty_ram_text_guard_resync_after_restore(void)
{
    std::memset(text_modified_bitmap, 0, sizeof text_modified_bitmap);
    std::memset(text_modified_line_bitmap, 0, sizeof text_modified_line_bitmap);
    ++g_text_line_gen;
    std::memset(text_diverged_bitmap, 0, sizeof text_diverged_bitmap);
    g_text_diverged_pages = 0;
    if (!dirty_ram_text_image_registered()) return;
    const uint32_t hi = text_ref_hi < g_psx_ram_size ? text_ref_hi : g_psx_ram_size;
    for (uint32_t a = text_ref_lo; a < hi;) {
        const uint32_t line_end = ((a >> 6) + 1) << 6;
        const uint32_t end = line_end < hi ? line_end : hi;
        if (std::memcmp(g_psx_ram + a, text_ref_image + (a - text_ref_lo), end - a) != 0) {
            page_set(text_modified_bitmap, a >> 12);
            text_modified_line_bitmap[a >> 11] |= 1u << ((a >> 6) & 31);
        }
        a = end;
    }
}

uint64_t dirty_ram_text_native_blocked(void) { return g_text_native_blocked; }
uint32_t dirty_ram_text_diverged_pages(void) { return g_text_diverged_pages; }
uint32_t dirty_ram_text_modified_bitmap_word(uint32_t index)
{
    return index < PSX_PAGE_BITMAP_WORDS ? text_modified_bitmap[index] : 0;
}
uint32_t dirty_ram_text_diverged_bitmap_word(uint32_t index)
{
    return index < PSX_PAGE_BITMAP_WORDS ? text_diverged_bitmap[index] : 0;
}

void dirty_ram_text_exact_mismatch_stats(uint64_t* mismatches, PsxTextExactMismatch* last)
{
    if (mismatches) *mismatches = g_text_exact_mismatches;
    if (last) *last = s_exact_last;
}

//---- exact range check ---------------------------------------------------------------------------
// Whether any page of [lo, lo + len) is dirty (pages at or above the RAM size
// count as clean) or a CPU store changed one of its lines from the image.
static bool range_touched(uint32_t lo, uint32_t len)
{
    for (uint32_t page = lo >> 12; page <= (lo + len - 1) >> 12; page++) {
        const uint32_t a = page << 12 < lo ? lo : page << 12;
        if (a < g_psx_ram_size && dirty_ram_is_dirty(a)) return true;
    }
    return modified_lines_in(lo, len);
}

// A record's ranges found untouched (no dirty page, no modified line) while
// the map and the line bitmap stayed as they were: that verdict depends on
// nothing else, so the dispatcher's checks of the same record, two at each
// entry, find it here until either changes. Direct-mapped by the ranges'
// address.
struct UntouchedMemo {
    const PsxGameCodeRange* ranges;
    uint32_t count, code_gen, line_gen;
};
static UntouchedMemo s_untouched_memo[256];

static inline UntouchedMemo& untouched_memo_slot(const PsxGameCodeRange* ranges)
{
    const uintptr_t k = reinterpret_cast<uintptr_t>(ranges) / sizeof(PsxGameCodeRange);
    return s_untouched_memo[(k ^ (k >> 8)) & 255];
}

int dirty_ram_text_native_ok_ranges_from(const PsxGameCodeRange* ranges, uint32_t count, uint32_t)
{
    if (!dirty_ram_text_image_registered() || ranges == nullptr || count == 0 || force_interp()) return 0;
    UntouchedMemo& memo = untouched_memo_slot(ranges);
    if (memo.ranges == ranges && memo.count == count && memo.code_gen == g_dirty_ram_code_gen &&
        memo.line_gen == g_text_line_gen)
        return 1;
    bool untouched = true;
    for (uint32_t i = 0; i < count; i++) {
        const uint32_t lo = ranges[i].start & 0x1FFFFFFF, len = ranges[i].length;
        if (len == 0 || lo < text_ref_lo || lo >= text_ref_hi || len > text_ref_hi - lo) {
            ++g_text_native_blocked;
            return 0;
        }
        if (!range_touched(lo, len)) continue;
        untouched = false;
        const uint8_t* live = g_psx_ram + lo;
        const uint8_t* ref = text_ref_image + (lo - text_ref_lo);
        if (std::memcmp(live, ref, len) == 0) continue;
        uint32_t k = 0;
        while (live[k] == ref[k]) k++;
        s_exact_last = PsxTextExactMismatch{lo, len, lo + k, live[k], ref[k]};
        ++g_text_exact_mismatches;
        ++g_text_native_blocked;
        return 0;
    }
    if (untouched) memo = UntouchedMemo{ranges, count, g_dirty_ram_code_gen, g_text_line_gen};
    return 1;
}

int dirty_ram_text_native_ok_ranges(const PsxGameCodeRange* ranges, uint32_t count)
{
    return dirty_ram_text_native_ok_ranges_from(ranges, count, 0);
}

//---- kernel bless --------------------------------------------------------------------------------
static uint32_t kbless_body_count(void)
{
    return psx_bios_kernel_body_count < KBLESS_MAX_BODIES ? psx_bios_kernel_body_count : KBLESS_MAX_BODIES;
}

static void kbless_reset_all_verdicts(void)
{
    const uint32_t n = psx_bios_kernel_body_count;
    if (n == 0 || n > KBLESS_MAX_BODIES) return;
    for (uint32_t i = 0; i < n; i++) {
        if (kbless_state[i] != 0) {
            kbless_state[i] = 0;
            ++kbless_invalidations;
        }
    }
}

// Decides the bless on first use; see the image description of the active backend.
static void kbless_decide(void)
{
    const char* bless = std::getenv("PSX_KERNEL_BLESS");
    const char* ranges = std::getenv("PSX_KERNEL_PATCH_RANGES");
    kbless_enabled = (psx_bios_kernel_body_count <= KBLESS_MAX_BODIES && !(bless && bless[0] == '0')) ? 1 : 0;
    s_kb_lo = psx_bios_image.kbless_ram_lo;
    s_kb_span = psx_bios_image.kbless_ram_hi > s_kb_lo ? psx_bios_image.kbless_ram_hi - s_kb_lo : 0;
    s_kb_rom_off = psx_bios_image.kbless_rom_off;
    const bool use_ranges = !(ranges && ranges[0] == '0') && psx_bios_kernel_patch_ranges != nullptr;
    s_kb_pr = use_ranges ? psx_bios_kernel_patch_ranges : nullptr;
    s_kb_pr_n = use_ranges ? psx_bios_kernel_patch_range_count : 0;
    if (s_kb_span == 0) kbless_enabled = 0;
    if (kbless_enabled && static_cast<uint64_t>(s_kb_rom_off) + s_kb_span > PSX_BIOS_ROM_BYTES) {
        std::fprintf(stderr, "FATAL: psx_bios_image kbless window [0x%X,+0x%X) exceeds the %u-byte ROM\n",
                     s_kb_rom_off, s_kb_span, PSX_BIOS_ROM_BYTES);
        std::exit(1);
    }
}

static bool bytes_differ(const uint8_t* ram, const uint8_t* rom, uint32_t window_lo, uint32_t rom_off, uint32_t a,
                         uint32_t b)
{
    return a < b && std::memcmp(ram + a, rom + rom_off + (a - window_lo), b - a) != 0;
}

int psx_kernel_patch_cmp(const PsxKernelPatchRange* ranges, uint32_t count, const uint8_t* ram, const uint8_t* rom,
                         uint32_t window_lo, uint32_t rom_off, uint32_t body_start, uint32_t body_end,
                         uint64_t* skips)
{
    uint32_t cursor = body_start;
    for (uint32_t i = 0; ranges != nullptr && i < count; i++) {
        const PsxKernelPatchRange& r = ranges[i];
        if (r.end <= cursor) continue;
        if (r.start >= body_end) break;
        if (bytes_differ(ram, rom, window_lo, rom_off, cursor, r.start)) return 1;
        if (skips) ++*skips;
        cursor = r.end < body_end ? r.end : body_end;
        if (cursor >= body_end) return 0;
    }
    return bytes_differ(ram, rom, window_lo, rom_off, cursor, body_end) ? 1 : 0;
}

int psx_kernel_patch_ends_at(const PsxKernelPatchRange* ranges, uint32_t count, uint32_t address)
{
    for (uint32_t i = 0; ranges != nullptr && i < count; i++)
        if (ranges[i].end == address) return 1;
    return 0;
}

int psx_kernel_patch_range_ends_at(uint32_t address)
{
    if (kbless_enabled < 0) kbless_decide();
    return psx_kernel_patch_ends_at(s_kb_pr, s_kb_pr_n, address);
}

// The first body whose entry is not below phys (bodies sorted by entry).
// Every dispatch of a kernel record asks, mostly for the same few entries,
// so the answers are remembered in a small direct-mapped memo while the same
// bodies are installed.
static uint32_t kbless_body_index(const PsxKernelBody* bodies, uint32_t phys)
{
    struct Memo {
        uint32_t phys;    // 0xFFFFFFFF: empty
        uint32_t index;
    };
    static Memo s_memo[256];
    static const PsxKernelBody* s_memo_bodies;
    static uint32_t s_memo_count;
    const uint32_t n = kbless_body_count();
    if (bodies == nullptr) return n;
    if (s_memo_bodies != bodies || s_memo_count != n) {
        for (Memo& m : s_memo) m.phys = 0xFFFFFFFFu;
        s_memo_bodies = bodies;
        s_memo_count = n;
    }
    Memo& m = s_memo[((phys >> 2) ^ (phys >> 10)) & 255];
    if (m.phys != phys) {
        uint32_t lo = 0, hi = n;
        while (lo < hi) {
            const uint32_t mid = lo + (hi - lo) / 2;
            if (bodies[mid].entry < phys) lo = mid + 1;
            else hi = mid;
        }
        m.phys = phys;
        m.index = lo;
    }
    return m.index;
}

int psx_kernel_bless_dispatchable(uint32_t phys)
{
    if (kbless_enabled < 0) kbless_decide();
    if (kbless_enabled != 1) return 0;
    if (phys - s_kb_lo >= s_kb_span) return 0;
    const PsxKernelBody* bodies = psx_bios_kernel_bodies;
    const uint32_t lo = kbless_body_index(bodies, phys);
    if (bodies == nullptr || lo >= kbless_body_count() || bodies[lo].entry != phys) return 0;
    if (kbless_state[lo] == 1) {
        ++kbless_native_hits;
        return 1;
    }
    if (kbless_state[lo] == 2) return 0;
    ++kbless_verifies;
    const uint8_t* rom = memory_get_bios_rom_ptr();
    if (psx_kernel_patch_cmp(s_kb_pr, s_kb_pr_n, g_psx_ram, rom, s_kb_lo, s_kb_rom_off, bodies[lo].body_start,
                             bodies[lo].body_end, &kbless_patch_skips)) {
        kbless_state[lo] = 2;
        ++kbless_mismatches;
        return 0;
    }
    kbless_state[lo] = 1;
    ++kbless_native_hits;
    return 1;
}

void psx_kernel_bless_invalidate_at(uint32_t phys)
{
    const uint32_t n = kbless_body_count();
    for (uint32_t i = 0; i < n; i++) {
        const PsxKernelBody& b = psx_bios_kernel_bodies[i];
        if (phys >= b.body_start && phys < b.body_end && kbless_state[i] != 0) {
            kbless_state[i] = 0;
            ++kbless_invalidations;
        }
    }
}

void psx_kernel_bless_note_range(uint32_t phys, uint32_t length)
{
    if (kbless_enabled != 1 || length == 0 || s_kb_span == 0) return;
    const uint64_t end = static_cast<uint64_t>(phys) + length;
    if (phys < s_kb_lo + s_kb_span && end > s_kb_lo) kbless_reset_all_verdicts();
}

void psx_kernel_bless_resync_after_restore(void) { std::memset(kbless_state, 0, sizeof kbless_state); }

void psx_kernel_bless_reset_for_boot(void)
{
    kbless_enabled = -1;
    s_kb_lo = s_kb_span = s_kb_rom_off = 0;
    s_kb_pr = nullptr;
    s_kb_pr_n = 0;
    std::memset(kbless_state, 0, sizeof kbless_state);
}

void psx_kernel_bless_stats(uint64_t out[8])
{
    if (out == nullptr) return;
    uint64_t ok = 0, bad = 0;
    for (uint32_t i = 0; i < kbless_body_count(); i++) {
        ok += kbless_state[i] == 1;
        bad += kbless_state[i] == 2;
    }
    out[0] = psx_bios_kernel_body_count;
    out[1] = ok;
    out[2] = bad;
    out[3] = kbless_native_hits;
    out[4] = kbless_verifies;
    out[5] = kbless_invalidations;
    out[6] = s_kb_pr_n;
    out[7] = kbless_patch_skips;
}

//---- overlay watch -------------------------------------------------------------------------------
// Page span of [phys, phys + length) clipped to RAM; false when empty.
static bool watch_span(uint32_t phys, uint32_t length, uint32_t* first, uint32_t* last)
{
    if (length == 0 || phys >= g_psx_ram_size) return false;
    uint32_t end = phys + length - 1;
    if (end < phys || end >= g_psx_ram_size) end = g_psx_ram_size - 1;
    *first = phys >> 12;
    *last = end >> 12;
    return true;
}

void overlay_watch_set_range(uint32_t phys, uint32_t length)
{
    uint32_t a, b;
    if (watch_span(phys, length, &a, &b))
        for (uint32_t p = a; p <= b; p++) {
            page_set(overlay_watch_bitmap, p);
            psx_store_page_set(p, PSX_STORE_PAGE_OVERLAY);
        }
}

void overlay_watch_clear_range(uint32_t phys, uint32_t length)
{
    uint32_t a, b;
    if (watch_span(phys, length, &a, &b))
        for (uint32_t p = a; p <= b; p++) {
            page_clear(overlay_watch_bitmap, p);
            psx_store_page_clear(p, PSX_STORE_PAGE_OVERLAY);
        }
}

uint32_t overlay_watch_pagegen_sum(uint32_t phys, uint32_t length)
{
    uint32_t a, b, sum = 0;
    if (watch_span(phys, length, &a, &b))
        for (uint32_t p = a; p <= b; p++) sum += overlay_page_gen[p];
    return sum;
}

void overlay_watch_invalidate_after_ram_restore(void)
{
    for (uint32_t& g : overlay_page_gen) ++g;
    overlay_loader_note_code_write();
    overlay_loader_resync_validation_after_restore();
    dirty_ram_text_guard_resync_after_restore();
    kbless_reset_all_verdicts();
}

//---- snapshot ------------------------------------------------------------------------------------
uint32_t dirty_ram_snapshot_bytes(void) { return dirty_ram_get_bitmap_word_count() * 4; }

int dirty_ram_snapshot_write(uint8_t* dst)
{
    if (dst == nullptr) return 0;
    const uint32_t n = dirty_ram_get_bitmap_word_count();
    for (uint32_t i = 0; i < n; i++) {
        const uint32_t w = dirty_ram_bitmap[i];
        dst[4 * i] = static_cast<uint8_t>(w);
        dst[4 * i + 1] = static_cast<uint8_t>(w >> 8);
        dst[4 * i + 2] = static_cast<uint8_t>(w >> 16);
        dst[4 * i + 3] = static_cast<uint8_t>(w >> 24);
    }
    return 1;
}

int dirty_ram_snapshot_read(const uint8_t* src, uint32_t size)
{
    if ((size & 3) != 0 || size / 4 > dirty_ram_get_bitmap_word_count() || (src == nullptr && size != 0)) return 0;
    uint32_t words[PSX_PAGE_BITMAP_WORDS] = {};
    for (uint32_t i = 0; i < size / 4; i++)
        words[i] = src[4 * i] | (src[4 * i + 1] << 8) | (src[4 * i + 2] << 16) | (static_cast<uint32_t>(src[4 * i + 3]) << 24);
    dirty_ram_set_bitmap_words(words, size / 4);
    return 1;
}

//---- reset ---------------------------------------------------------------------------------------
void dirty_ram_reset_for_boot(void)
{
    std::memset(dirty_ram_bitmap, 0, sizeof dirty_ram_bitmap);
    std::memset(text_modified_bitmap, 0, sizeof text_modified_bitmap);
    std::memset(text_modified_line_bitmap, 0, sizeof text_modified_line_bitmap);
    ++g_text_line_gen;
    std::memset(text_diverged_bitmap, 0, sizeof text_diverged_bitmap);
    g_text_diverged_pages = 0;
    std::memset(overlay_watch_bitmap, 0, sizeof overlay_watch_bitmap);
    std::memset(overlay_page_gen, 0, sizeof overlay_page_gen);
    std::memset(g_dirty_ram_exec_page_bitmap, 0, sizeof g_dirty_ram_exec_page_bitmap);
    // The word bitmaps cover all 8 MB of RAM a word a bit; their pages arrive as they are used.
    plat_zero_fill(g_dirty_ram_exec_pc_bitmap, sizeof g_dirty_ram_exec_pc_bitmap);
    plat_zero_fill(g_dirty_ram_dispatch_pc_bitmap, sizeof g_dirty_ram_dispatch_pc_bitmap);
    plat_zero_fill(g_dirty_ram_dispatch_seg_bitmap, sizeof g_dirty_ram_dispatch_seg_bitmap);
    psx_store_pages_rebuild();
    dirty_ram_exec_mark_epoch_bump();
    ++g_dirty_ram_code_gen;
}

void psx_store_pages_rebuild(void)
{
    const bool text = text_ref_image != nullptr && text_ref_hi > text_ref_lo;
    for (uint32_t p = 0; p < PSX_RAM_PAGES; p++) {
        const uint32_t lo = p << 12;
        uint32_t f = 0;
        if (lo <= 0xFFFF) f |= PSX_STORE_PAGE_KERNEL;
        if (text && lo < text_ref_hi && lo + 0x1000 > text_ref_lo) f |= PSX_STORE_PAGE_TEXT;
        if (psx_page_bit_test(g_dirty_ram_exec_page_bitmap, p)) f |= PSX_STORE_PAGE_EXEC;
        if (psx_page_bit_test(overlay_watch_bitmap, p)) f |= PSX_STORE_PAGE_OVERLAY;
        g_psx_store_page_slow[p] = static_cast<uint8_t>(f);
    }
}

void dirty_ram_exec_mark_epoch_bump(void)
{
    if (++g_dirty_ram_exec_mark_epoch == 0) {   // an old block's epoch could come round again
        interp_blocks_flush();
        g_dirty_ram_exec_mark_epoch = 1;
    }
}

void dirty_ram_exec_words_replaced(void) { dirty_ram_exec_mark_epoch_bump(); }
