// boot_state_read.cpp - the machine snapshot checker and reader: the header
// check with its reasons, the section parse, the required tags and the
// application of every section to the running machine.
//
// Runs on the emulation thread between guest instructions, at the safe
// points of its callers. Times are host milliseconds from the performance
// counter and only feed the load-timing line.
//
// Design notes
//  (1) Nothing is applied before every section has been parsed, inflated and
//      checked against its size rule, and the required tags are there. A
//      damaged file therefore fails with the machine untouched; only a
//      device reader refusing a payload that passed its size rule can stop a
//      load halfway, and the caller restores its backup then.
//  (2) Allocation is bounded by the input's own claims checked first: a
//      compressed section's raw length must pass its tag's length rule
//      before its buffer is allocated, unknown tags are skipped without
//      being inflated, and the raw lengths of all inflated sections together
//      may not pass 64 MiB.
//  (3) A reason that does not fit the caller's buffer is cut at its end and
//      nothing follows it, through the bounded appender.
//  (4) Every refusal leaves one sentence in s_reason and on standard error:
//      the section's index in the file (from 0), its tag and the rule it
//      broke, the header's mismatch, or the system's error for the file.
//  (5) The guest clock is applied before every other section, wherever the
//      file puts it: the device readers rebase their times on the clock as
//      they find it, so a clock applied after them would move every device
//      by the difference at once (the SPU would mix all those frames).
// Sections: header check, section rules, parse, apply, load.
#include <sys/stat.h>
#include <zlib.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "boot_state_format.h"
#include "core/bounded_text.h"
#include "devices/dma.h"
#include "devices/mdec.h"
#include "devices/sio.h"
#include "devices/spu.h"
#include "devices/timers.h"
#include "disc/cdrom.h"
#include "gpu/gpu_snapshot.h"
#include "platform/plat_time.h"
#include "pst_bytes.h"
#include "psx_code_guards.h"
#include "psx_cpu.h"
#include "psx_cycles.h"
#include "psx_fntrace.h"
#include "psx_gte.h"
#include "psx_icache.h"
#include "psx_interrupts.h"
#include "psx_memory.h"
#include "psx_savestate.h"
#include "psx_timing.h"

//---- header check -----------------------------------------------------------------------------------
static PsxBootStateHeader parse_header(const uint8_t* buf)
{
    PsxBootStateHeader h{};
    PstReader r = pst_reader(buf, BOOT_STATE_HEADER_BYTES);
    uint32_t abi = 0;
    pst_r_u32(&r, &h.magic);
    pst_r_u32(&r, &h.version);
    pst_r_u32(&r, &h.bios_checksum);
    pst_r_u32(&r, &h.entry_pc);
    pst_r_u32(&r, &h.codegen_hash);
    pst_r_u32(&r, &abi);
    pst_r_u32(&r, &h.codegen_version);
    pst_r_u32(&r, &h.section_count);
    pst_r_u32(&r, &h.cookie);
    h.abi_tag = static_cast<int32_t>(abi);
    return h;
}

// The reasons of one check, comma-separated, see (3).
struct BsReasons {
    PsxBoundedText text;
    uint32_t       count;
};

static void reason(BsReasons* r, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
static void reason(BsReasons* r, const char* fmt, ...)
{
    char one[96];
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(one, sizeof one, fmt, ap);
    va_end(ap);
    psx_text_put(&r->text, "%s%s", r->count != 0 ? "," : "", one);
    r->count++;
}

int boot_state_check_buffer(const uint8_t* buf, size_t len, uint32_t bios_checksum, uint32_t entry_pc,
                            char* reason_text, size_t reason_size)
{
    BsReasons r{psx_text_open(reason_text, reason_size), 0};
    if (buf == nullptr || len < BOOT_STATE_HEADER_BYTES) {
        psx_text_put(&r.text, "missing_or_truncated");
        return 0;
    }
    if (len > BOOT_STATE_MAX_BYTES) {
        psx_text_put(&r.text, "too_large");
        return 0;
    }
    const PsxBootStateHeader h = parse_header(buf);
    if (h.magic != BOOT_STATE_MAGIC) {   // not a snapshot: nothing else in its header means anything
        reason(&r, "not_a_snapshot magic=%08X(want %08X)", h.magic, BOOT_STATE_MAGIC);
        return 0;
    }
    const uint32_t cookie = boot_state_machine_cookie();
    if (h.cookie != cookie) {
        // Differing only by the 8 MiB term: the same layout in the other RAM mode.
        if ((h.cookie ^ BOOT_STATE_COOKIE_8MB) == cookie) {
            const unsigned running = memory_get_ram_bytes() / (1024 * 1024);
            reason(&r, "main_ram=%uMiB(want %uMiB)", psx_ram_8mb_active() ? 2u : 8u, running);
        } else {
            reason(&r, "enhancement_memory_layout_or_execution_profile");
        }
        return 0;
    }
    if (h.version < BOOT_STATE_VERSION_OLDEST || h.version > BOOT_STATE_VERSION)
        reason(&r, "version=%u(want %u..%u)", h.version, BOOT_STATE_VERSION_OLDEST, BOOT_STATE_VERSION);
    if (h.bios_checksum != bios_checksum) reason(&r, "bios=%08X(want %08X)", h.bios_checksum, bios_checksum);
    if (h.entry_pc != entry_pc) reason(&r, "entry=%08X(want %08X)", h.entry_pc, entry_pc);
    if (h.codegen_hash != BOOT_STATE_CODEGEN_HASH)
        reason(&r, "codegen_hash=%08X(want %08X)", h.codegen_hash, BOOT_STATE_CODEGEN_HASH);
    if (h.abi_tag != BOOT_STATE_ABI_TAG) reason(&r, "abi_tag=%d(want %d)", h.abi_tag, BOOT_STATE_ABI_TAG);
    if (h.codegen_version != BOOT_STATE_CODEGEN_VERSION)
        reason(&r, "codegen_ver=%u(want %u)", h.codegen_version, BOOT_STATE_CODEGEN_VERSION);
    return r.count == 0 ? 1 : 0;
}

//---- section rules ----------------------------------------------------------------------------------
// The sizes a tag's payload may have, judged from its length alone: what is
// checked of a compressed section before its buffer is allocated, see (2).
static bool length_ok(uint32_t tag, uint64_t n)
{
    switch (tag) {
    case BS_TAG_CPU: return n == PSX_CPU_SNAPSHOT_BYTES;
    case BS_TAG_RAM: return n == memory_get_ram_bytes();
    case BS_TAG_SCRATCHPAD: return n == PSX_SCRATCHPAD_BYTES;
    case BS_TAG_IRQ: return n == 8 || n == PSX_INTERRUPTS_SNAPSHOT_BYTES;
    case BS_TAG_TIMERS: return n == PSX_TIMERS_SNAPSHOT_BYTES;
    case BS_TAG_CYCLES: return n == PSX_CYCLES_SNAPSHOT_BYTES;
    case BS_TAG_GPU: return n == gpu_snapshot_bytes();
    case BS_TAG_VRAM: return n == BS_VRAM_BYTES;
    case BS_TAG_SPU: return n <= 0xFFFFFFFFu && spu_snapshot_len_ok(static_cast<uint32_t>(n));
    case BS_TAG_SPU_RAM: return n == spu_get_ram_bytes();
    case BS_TAG_DMA: return n == DMA_SNAPSHOT_BYTES;
    case BS_TAG_DIRTY_RAM: return n % 4 == 0 && n / 4 <= dirty_ram_get_bitmap_word_count();
    case BS_TAG_ICACHE: return n == PSX_ICACHE_SNAPSHOT_BYTES;
    case BS_TAG_GAME_STARTED: return n == FNTRACE_SNAPSHOT_BYTES;
    case BS_TAG_CYCLE_SCALE: return n == sizeof(PsxCycleScaleSnapshot);
    case BS_TAG_CPU_TIMING: return n == PSX_CPU_TIMING_SNAPSHOT_BYTES;
    case BS_TAG_SPU_CD: return n >= 4 && n % 4 == 0;
    // The validators below decide from the contents; the length is bounded
    // by the snapshot limits alone.
    case BS_TAG_CDROM: case BS_TAG_SIO: case BS_TAG_MDEC: case BS_TAG_MOD_MEMORY: return n <= BOOT_STATE_MAX_BYTES;
    default: return false;
    }
}

// The rule length_ok applies, as the end of a reason ("want 12").
static void length_rule(uint32_t tag, char* out, size_t cap)
{
    const auto one = [out, cap](uint64_t n) { std::snprintf(out, cap, "want %llu", static_cast<unsigned long long>(n)); };
    switch (tag) {
    case BS_TAG_CPU: return one(PSX_CPU_SNAPSHOT_BYTES);
    case BS_TAG_RAM: return one(memory_get_ram_bytes());
    case BS_TAG_SCRATCHPAD: return one(PSX_SCRATCHPAD_BYTES);
    case BS_TAG_IRQ: std::snprintf(out, cap, "want 8 or %u", PSX_INTERRUPTS_SNAPSHOT_BYTES); return;
    case BS_TAG_TIMERS: return one(PSX_TIMERS_SNAPSHOT_BYTES);
    case BS_TAG_CYCLES: return one(PSX_CYCLES_SNAPSHOT_BYTES);
    case BS_TAG_GPU: return one(gpu_snapshot_bytes());
    case BS_TAG_VRAM: return one(BS_VRAM_BYTES);
    case BS_TAG_SPU:
        std::snprintf(out, cap, "want %u, %u, %u or %u", SPU_SNAPSHOT_BYTES - 4, SPU_SNAPSHOT_BYTES,
                      SPU_SNAPSHOT_BYTES_LONG - 4, SPU_SNAPSHOT_BYTES_LONG);
        return;
    case BS_TAG_SPU_RAM: return one(spu_get_ram_bytes());
    case BS_TAG_DMA: return one(DMA_SNAPSHOT_BYTES);
    case BS_TAG_DIRTY_RAM:
        std::snprintf(out, cap, "want a multiple of 4 up to %u", 4 * dirty_ram_get_bitmap_word_count());
        return;
    case BS_TAG_ICACHE: return one(PSX_ICACHE_SNAPSHOT_BYTES);
    case BS_TAG_GAME_STARTED: return one(FNTRACE_SNAPSHOT_BYTES);
    case BS_TAG_CYCLE_SCALE: return one(sizeof(PsxCycleScaleSnapshot));
    case BS_TAG_CPU_TIMING: return one(PSX_CPU_TIMING_SNAPSHOT_BYTES);
    case BS_TAG_SPU_CD: std::snprintf(out, cap, "want a multiple of 4, at least 4"); return;
    default: std::snprintf(out, cap, "want at most %llu", static_cast<unsigned long long>(BOOT_STATE_MAX_BYTES)); return;
    }
}

// The contents rule of a tag whose length passed: 1, or 0 with the rule the
// payload broke in why.
// The CPU context's resume PC (word 32) is word-aligned and lies in main RAM
// (its 8 MiB window), the scratchpad or the BIOS, through KUSEG, KSEG0 or
// KSEG1: the only places guest code can run from.
static int resume_pc_ok(const uint8_t* p, uint32_t n, char* why, size_t cap)
{
    if (n < 33 * 4) return 1;   // the length rule has refused it already
    const uint32_t pc = static_cast<uint32_t>(p[128]) | static_cast<uint32_t>(p[129]) << 8 |
                        static_cast<uint32_t>(p[130]) << 16 | static_cast<uint32_t>(p[131]) << 24;
    const uint32_t phys = pc & 0x1FFFFFFFu;
    const bool mapped = pc < 0x20000000u || (pc >= 0x80000000u && pc < 0xC0000000u);
    const bool memory = phys < 0x00800000u || (phys >= 0x1F800000u && phys < 0x1F800400u) ||
                        (phys >= 0x1FC00000u && phys < 0x1FC80000u);
    if (mapped && memory && (pc & 3) == 0) return 1;
    std::snprintf(why, cap,
                  "resume pc 0x%08X is not a word in RAM, scratchpad or BIOS (0x00000000-0x007FFFFF, "
                  "0x1F800000-0x1F8003FF or 0x1FC00000-0x1FC7FFFF, through KUSEG, KSEG0 or KSEG1)",
                  pc);
    return 0;
}

static int contents_ok(uint32_t tag, const uint8_t* p, uint32_t n, char* why, size_t cap)
{
    why[0] = '\0';
    int ok = 1;
    switch (tag) {
    case BS_TAG_CPU: return resume_pc_ok(p, n, why, cap);
    case BS_TAG_CPU_TIMING: return psx_cpu_timing_snapshot_validate(p, n, why, cap);
    case BS_TAG_TIMERS: return timers_snapshot_validate(p, n, why, cap);
    case BS_TAG_IRQ: return interrupts_snapshot_validate(p, n, why, cap);
    case BS_TAG_DMA: return dma_snapshot_validate(p, n, why, cap) ? 1 : 0;
    case BS_TAG_CYCLES: {
        PstReader r = pst_reader(p, n);
        uint64_t clock = 0;
        pst_r_u64(&r, &clock);
        if (clock < PSX_CYCLES_SNAPSHOT_LIMIT) return 1;
        std::snprintf(why, cap, "guest clock %llu, want below 2^62", static_cast<unsigned long long>(clock));
        return 0;
    }
    case BS_TAG_CYCLE_SCALE: {
        PstReader r = pst_reader(p, n);
        uint32_t fraction = 0, gate = 0, ram = 0;
        pst_r_u32(&r, &fraction);
        pst_r_u32(&r, &gate);
        pst_r_u32(&r, &ram);
        if (fraction <= 0xFFFF && gate <= 1 && ram <= 1) return 1;
        std::snprintf(why, cap, "fraction %u and gate flags %u, %u: want 0..65535 and 0 or 1", fraction, gate, ram);
        return 0;
    }
    case BS_TAG_CDROM: ok = cdrom_snapshot_validate(p, n, why, cap) == 1; break;
    case BS_TAG_SIO: ok = sio_snapshot_validate(p, n, why, cap); break;
    case BS_TAG_MDEC: ok = mdec_snapshot_validate(p, n, why, cap) == 1; break;
    case BS_TAG_SPU: ok = spu_snapshot_validate(p, n, why, cap) == 1; break;
    case BS_TAG_GPU: ok = gpu_snapshot_validate(p, n, why, cap) == 1; break;
    case BS_TAG_MOD_MEMORY: ok = psx_mod_memory_snapshot_validate(p, n, why, cap) == 1; break;
    case BS_TAG_GAME_STARTED:
        if (p[0] <= 1 && p[1] == 0 && p[2] == 0 && p[3] == 0) return 1;
        std::snprintf(why, cap, "game-started flag %u, want 0 or 1", p[0] | p[1] << 8 | p[2] << 16 | p[3] << 24);
        return 0;
    case BS_TAG_SPU_CD: {
        // The count must say exactly as many frames as follow, and no more
        // than the SPU buffers, so that a damaged count is refused here and
        // not halfway through a load.
        PstReader r = pst_reader(p, n);
        uint32_t count = 0;
        pst_r_u32(&r, &count);
        if (count <= SPU_CD_RING_FRAMES && 4 + 4 * static_cast<uint64_t>(count) == n) return 1;
        std::snprintf(why, cap, "%u frames of CD audio in %u bytes, want at most %u frames filling the section",
                      count, n, SPU_CD_RING_FRAMES);
        return 0;
    }
    default: return 1;
    }
    // Each device names the rule it applied; one that could not says so.
    if (!ok && why[0] == '\0') std::snprintf(why, cap, "contents out of the device's range");
    return ok;
}

//---- parse ------------------------------------------------------------------------------------------
struct BsSection {
    uint32_t       index;      // in the file, from 0
    uint32_t       tag;
    const uint8_t* data;
    uint64_t       length;
    uint8_t*       inflated;   // owned; null for a payload read in place
};

struct BsTable {
    BsSection sections[BOOT_STATE_MAX_SECTIONS];
    uint32_t  count;
    double    inflate_ms;
};

static void table_free(BsTable* t)
{
    for (uint32_t i = 0; i < t->count; i++) std::free(t->sections[i].inflated);
    t->count = 0;
}

static double ms_since(uint64_t start)
{
    static uint64_t s_freq;   // counts per second, read once
    if (s_freq == 0) s_freq = plat_perf_frequency();
    return s_freq != 0 ? static_cast<double>(plat_perf_counter() - start) * 1000.0 / static_cast<double>(s_freq) : 0.0;
}

// Inflates a compressed payload of raw length raw_len into a new buffer;
// null unless it inflates to exactly that many bytes.
static uint8_t* inflate_payload(const uint8_t* stream, uint64_t stream_len, uint32_t raw_len)
{
    uint8_t* out = static_cast<uint8_t*>(std::malloc(raw_len));
    if (out == nullptr) return nullptr;
    uLongf got = raw_len;
    uLong used = static_cast<uLong>(stream_len);
    if (uncompress2(out, &got, stream, &used) != Z_OK || got != raw_len) {
        std::free(out);
        return nullptr;
    }
    return out;
}

// Why the last load was refused; "" after a success, see (4).
static char s_reason[256];

// Sets the reason of the load being refused; always 0, for "return refuse(...)".
static int refuse(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
static int refuse(const char* fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(s_reason, sizeof s_reason, fmt, ap);
    va_end(ap);
    return 0;
}

const char* boot_state_last_load_reason(void) { return s_reason; }

// Fills the table from the sections after the header; 0 (table freed, the
// rule broken in s_reason) when any section breaks a rule, see (1) and (2).
static int parse_sections(const uint8_t* buf, size_t len, uint32_t count, BsTable* t)
{
    size_t at = BOOT_STATE_HEADER_BYTES;
    uint64_t inflated_total = 0;
    bool started_seen = false;
    char why[256], want[64];
    for (uint32_t i = 0; i < count; i++) {
        if (len - at < BOOT_STATE_RECORD_BYTES) {
            refuse("section %u: the file ends %zu bytes into its %u-byte record (the header names %u sections)", i,
                   len - at, BOOT_STATE_RECORD_BYTES, count);
            goto fail;
        }
        PstReader r = pst_reader(buf + at, BOOT_STATE_RECORD_BYTES);
        PsxBootStateSection rec{};
        pst_r_u32(&r, &rec.tag);
        pst_r_u32(&r, &rec.compressed);
        pst_r_u64(&r, &rec.length);
        at += BOOT_STATE_RECORD_BYTES;
        if (rec.compressed > 1) {
            refuse("section %u (tag %u): compression %u, want 0 or 1", i, rec.tag, rec.compressed);
            goto fail;
        }
        if (rec.length > BOOT_STATE_MAX_BYTES || rec.length > len - at) {
            refuse("section %u (tag %u): length %llu, but %zu bytes of the file follow its record", i, rec.tag,
                   static_cast<unsigned long long>(rec.length), len - at);
            goto fail;
        }
        const uint8_t* payload = buf + at;
        at += static_cast<size_t>(rec.length);
        const bool known = rec.tag >= 1 && rec.tag <= BS_TAG_LAST_KNOWN;

        BsSection s{i, rec.tag, payload, rec.length, nullptr};
        if (rec.compressed) {
            if (rec.length < 4) {
                refuse("section %u (tag %u): compressed length %llu, want at least 4", i, rec.tag,
                       static_cast<unsigned long long>(rec.length));
                goto fail;
            }
            uint32_t raw_len = 0;
            PstReader rr = pst_reader(payload, 4);
            pst_r_u32(&rr, &raw_len);
            if (raw_len < 1 || raw_len > BOOT_STATE_MAX_BYTES) {
                refuse("section %u (tag %u): raw length %u, want 1..%llu", i, rec.tag, raw_len,
                       static_cast<unsigned long long>(BOOT_STATE_MAX_BYTES));
                goto fail;
            }
            if (!known) continue;   // skipped without being inflated
            if (!length_ok(rec.tag, raw_len)) {
                length_rule(rec.tag, want, sizeof want);
                refuse("section %u (tag %u): raw length %u, %s", i, rec.tag, raw_len, want);
                goto fail;
            }
            if (raw_len > BOOT_STATE_MAX_BYTES - inflated_total) {
                refuse("section %u (tag %u): raw lengths add up past %llu bytes", i, rec.tag,
                       static_cast<unsigned long long>(BOOT_STATE_MAX_BYTES));
                goto fail;
            }
            inflated_total += raw_len;
            const uint64_t t0 = plat_perf_counter();
            s.inflated = inflate_payload(payload + 4, rec.length - 4, raw_len);
            t->inflate_ms += ms_since(t0);
            if (s.inflated == nullptr) {
                refuse("section %u (tag %u): the compressed data does not inflate to its %u bytes", i, rec.tag,
                       raw_len);
                goto fail;
            }
            s.data = s.inflated;
            s.length = raw_len;
        } else if (!known) {
            continue;
        }
        t->sections[t->count++] = s;   // owned by the table from here on
        if (!length_ok(s.tag, s.length)) {
            length_rule(s.tag, want, sizeof want);
            refuse("section %u (tag %u): length %llu, %s", i, s.tag, static_cast<unsigned long long>(s.length), want);
            goto fail;
        }
        // length_ok bounds every tag to 64 MiB.
        if (!contents_ok(s.tag, s.data, static_cast<uint32_t>(s.length), why, sizeof why)) {
            refuse("section %u (tag %u): %s", i, s.tag, why);
            goto fail;
        }
        if (s.tag == BS_TAG_GAME_STARTED) {
            if (started_seen) {
                refuse("section %u (tag %u): a second game-started section", i, s.tag);
                goto fail;
            }
            started_seen = true;
        }
    }
    return 1;
fail:
    table_free(t);
    return 0;
}

// Every tag 1 to 15, tag 17 while the mod arenas are in use, tag 18 from
// version 9; 0 with the first missing tag in s_reason.
static int required_present(const BsTable* t, uint32_t version)
{
    uint32_t seen = 0;   // bit n: tag n
    for (uint32_t i = 0; i < t->count; i++) seen |= 1u << t->sections[i].tag;
    uint32_t need = 0xFFFEu;   // tags 1..15
    if (psx_mod_memory_snapshot_bytes() != 0) need |= 1u << BS_TAG_MOD_MEMORY;
    if (version >= 9) need |= 1u << BS_TAG_GAME_STARTED;
    const uint32_t missing = need & ~seen;
    if (missing == 0) return 1;
    return refuse("no section with tag %d, which every snapshot of version %u has", __builtin_ctz(missing), version);
}

//---- apply ------------------------------------------------------------------------------------------
static int apply_section(const BsSection& s, CPUState* ctx)
{
    const uint8_t* p = s.data;
    const uint32_t n = static_cast<uint32_t>(s.length);
    switch (s.tag) {
    case BS_TAG_CPU:
        if (ctx == nullptr || !psx_cpu_snapshot_read(ctx, p, n)) return 0;
        gte_canonicalize_cpu_state(ctx);
        return 1;
    case BS_TAG_RAM: return memory_ram_snapshot_read(p, n);
    case BS_TAG_SCRATCHPAD: return memory_scratchpad_snapshot_read(p, n);
    case BS_TAG_IRQ: return interrupts_snapshot_read(p, n);
    case BS_TAG_TIMERS: return timers_snapshot_read(p, n);
    case BS_TAG_CYCLES:
        if (!psx_cycles_snapshot_read(p, n)) return 0;
        g_psx_gcs_frac = 0;
        return 1;
    case BS_TAG_GPU: return gpu_snapshot_read(p, n) == 1;
    case BS_TAG_VRAM: return boot_state_vram_apply(p, s.length);
    case BS_TAG_SPU: return spu_snapshot_read(p, n) == 1;
    case BS_TAG_SPU_RAM: {
        uint8_t* sram = spu_get_ram_ptr();
        if (sram == nullptr || n != spu_get_ram_bytes()) return 0;
        std::memcpy(sram, p, n);
        return 1;
    }
    case BS_TAG_CDROM: return cdrom_snapshot_read(p, n) == 1;
    case BS_TAG_DMA: return dma_snapshot_read(p, n) ? 1 : 0;
    case BS_TAG_SIO: return sio_snapshot_read(p, n) ? 1 : 0;
    case BS_TAG_DIRTY_RAM: return dirty_ram_snapshot_read(p, n);
    case BS_TAG_MDEC: return mdec_snapshot_read(p, n) == 1;
    case BS_TAG_ICACHE: return psx_icache_snapshot_read(p, n);
    case BS_TAG_MOD_MEMORY: return psx_mod_memory_snapshot_read(p, n) == 1;
    case BS_TAG_GAME_STARTED: return fntrace_snapshot_read(p, n);
    case BS_TAG_CYCLE_SCALE: {
        PstReader r = pst_reader(p, n);
        PsxCycleScaleSnapshot v;
        if (!pst_r_u32(&r, &v.fraction) || !pst_r_u32(&r, &v.gate_open) || !pst_r_u32(&r, &v.ram_satisfied))
            return 0;
        psx_guest_cycle_scale_restore(&v);
        return 1;
    }
    case BS_TAG_CPU_TIMING: return ctx != nullptr && psx_cpu_timing_snapshot_read(ctx, p, n) == 1;
    case BS_TAG_SPU_CD: return spu_cd_snapshot_read(p, n) == 1;
    default: return 1;
    }
}

// Whether the last load reached the apply step, see (1): a load that fails
// after it has left the machine partly replaced.
static int s_last_load_touched;

int boot_state_last_load_touched(void) { return s_last_load_touched; }

// Logs a refusal with its reason; always 0.
static int rejected(void)
{
    std::fprintf(stderr, "boot_state: reject \xE2\x80\x94 %s\n", s_reason);
    return 0;
}

int boot_state_load_buffer(const uint8_t* buf, size_t len, uint32_t bios_checksum, uint32_t entry_pc,
                           CPUState* ctx)
{
    const uint64_t start = plat_perf_counter();
    s_last_load_touched = 0;
    s_reason[0] = '\0';
    char why[sizeof s_reason];
    if (!boot_state_check_buffer(buf, len, bios_checksum, entry_pc, why, sizeof why)) {
        refuse("header: %s", why[0] != '\0' ? why : "unknown");
        return rejected();
    }
    const PsxBootStateHeader h = parse_header(buf);
    if (h.section_count < 1 || h.section_count > BOOT_STATE_MAX_SECTIONS) {
        refuse("header: section count %u, want 1..%u", h.section_count, BOOT_STATE_MAX_SECTIONS);
        return rejected();
    }
    // The table is large (a record per possible section): one per process,
    // and the reader never runs twice at once.
    static BsTable s_table;
    BsTable* t = &s_table;
    t->count = 0;
    t->inflate_ms = 0;
    if (!parse_sections(buf, len, h.section_count, t)) return rejected();
    if (!required_present(t, h.version)) {
        table_free(t);
        return rejected();
    }

    double ms_ram = 0, ms_vram = 0, ms_spuram = 0, ms_other = 0;
    int ok = 1;
    uint32_t failed = 0;
    s_last_load_touched = 1;
    // The clock goes first, see (5); the rest in file order.
    uint32_t order[BOOT_STATE_MAX_SECTIONS];
    uint32_t n = 0;
    for (uint32_t pass = 0; pass < 2; pass++)
        for (uint32_t i = 0; i < t->count; i++)
            if ((t->sections[i].tag == BS_TAG_CYCLES) == (pass == 0)) order[n++] = i;
    for (uint32_t k = 0; k < n && ok; k++) {
        const uint32_t i = order[k];
        const BsSection& s = t->sections[i];
        const uint64_t t0 = plat_perf_counter();
        ok = apply_section(s, ctx);
        if (!ok) failed = i;
        const double ms = ms_since(t0);
        double& total = s.tag == BS_TAG_RAM ? ms_ram : s.tag == BS_TAG_VRAM ? ms_vram
                      : s.tag == BS_TAG_SPU_RAM ? ms_spuram : ms_other;
        total += ms;
    }
    const BsSection failed_at = t->sections[failed];
    const double inflate_ms = t->inflate_ms;
    table_free(t);
    if (!ok) {
        refuse("section %u (tag %u): refused by its device while being applied", failed_at.index, failed_at.tag);
        return rejected();
    }

    overlay_watch_invalidate_after_ram_restore();
    std::fprintf(stderr,
                 "savestate: load_timing read=0.0 inflate=%.1f apply_ram=%.1f apply_vram=%.1f apply_spuram=%.1f "
                 "apply_other=%.1f total=%.1f ms (file=%zu)\n",
                 inflate_ms, ms_ram, ms_vram, ms_spuram, ms_other, ms_since(start), len);
    return 1;
}

//---- load -------------------------------------------------------------------------------------------
// Logs a refusal of the file itself, naming it; always 0.
static int file_rejected(const char* path)
{
    std::fprintf(stderr, "boot_state: reject \xE2\x80\x94 %s: %s\n", path != nullptr ? path : "(no path)", s_reason);
    return 0;
}

int boot_state_load(const char* path, uint32_t bios_checksum, uint32_t entry_pc, CPUState* ctx)
{
    s_last_load_touched = 0;
    s_reason[0] = '\0';
    // Only a regular file is opened: a FIFO or a device would block or never end.
    struct stat st;
    if (path == nullptr || stat(path, &st) != 0) {
        refuse("cannot read the file: %s", path != nullptr ? std::strerror(errno) : "no path");
        return file_rejected(path);
    }
    if (!S_ISREG(st.st_mode)) {
        refuse("not a regular file");
        return file_rejected(path);
    }
    std::FILE* f = std::fopen(path, "rb");
    if (f == nullptr) {
        refuse("cannot open the file: %s", std::strerror(errno));
        return file_rejected(path);
    }
    // Sized from the open file itself, so the size read is the size of what is read.
    if (fstat(fileno(f), &st) != 0 || !S_ISREG(st.st_mode)) {
        std::fclose(f);
        refuse("not a regular file");
        return file_rejected(path);
    }
    const long size = static_cast<long>(st.st_size);
    if (st.st_size < static_cast<off_t>(BOOT_STATE_HEADER_BYTES) ||
        st.st_size > static_cast<off_t>(BOOT_STATE_MAX_BYTES)) {
        std::fclose(f);
        refuse("the file is %ld bytes, want %u..%llu", size, BOOT_STATE_HEADER_BYTES,
               static_cast<unsigned long long>(BOOT_STATE_MAX_BYTES));
        return file_rejected(path);
    }
    uint8_t* buf = static_cast<uint8_t*>(std::malloc(static_cast<size_t>(size)));
    errno = 0;
    const bool read = buf != nullptr && std::fread(buf, 1, static_cast<size_t>(size), f) == static_cast<size_t>(size);
    const int read_errno = errno;
    std::fclose(f);
    if (!read) {
        std::free(buf);
        if (buf == nullptr) refuse("no memory for the file's %ld bytes", size);
        else refuse("cannot read the file: %s", read_errno != 0 ? std::strerror(read_errno) : "it got shorter");
        return file_rejected(path);
    }
    const int ok = boot_state_load_buffer(buf, static_cast<size_t>(size), bios_checksum, entry_pc, ctx);
    std::free(buf);
    return ok;
}
