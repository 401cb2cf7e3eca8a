// boot_state_write.cpp - the machine snapshot writer: file, growable memory
// and raw memory sinks, the VRAM dirty-row mirror and the game-start capture.
//
// Runs on the emulation thread between guest instructions, at safe points
// its callers choose (save states, rewind, the self-check) or from the
// game-start hook of the function-entry trace.
//
// Design notes
//  (1) The sections are one table in writer order; the header's section
//      count is the number of table rows present, so the two cannot disagree.
//  (2) Device state and the clock agree before anything is written: pending
//      cycle charges are folded in, every device is brought up to the clock
//      and the SPU mixes up to it (a frame grid the guest has not started
//      stays unstarted, so a save leaves the run as it was). The charges are
//      folded once more just before the clock section, so the clock written
//      is the one the device sections were taken at.
//  (3) A compressed section is stored compressed even when that is larger;
//      when the deflater or its buffer fails the payload is stored as it is.
//  (4) Raw saves take VRAM from a mirror kept up to date row by row from the
//      GPU's dirty-row map, so a raw save copies only the rows that changed
//      since the last one; any doubt (no CPU-visible VRAM, an invalid mirror,
//      every row dirty, a failed verification) copies all of it.
//  (5) A file save never touches the previous file until the new one is
//      complete: it writes the per-process temporary of state_file.h and
//      moves it over the path.
//  (6) A compressed save takes every section first, in writer order, then
//      deflates them on worker threads and the calling thread together, then
//      writes them in order: the guest waits for the slowest worker, not for
//      the sum. A section up to BS_CHUNK_BYTES is one compress2 stream, as
//      before; a larger one is cut into chunks deflated apart (raw deflate,
//      each but the last ended by a sync flush) and joined into one zlib
//      stream with the Adler-32 of the whole payload, which any zlib
//      inflater, this build's reader and older ones, reads as one stream.
//      A chunk that fails stores its section as it is, see (3).
// Sections: state, sinks, sections, VRAM mirror, writer, file and buffer
// writers, game-start capture.
#include <unistd.h>
#include <zlib.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "boot_state_format.h"
#include "devices/dma.h"
#include "devices/mdec.h"
#include "devices/sio.h"
#include "devices/spu.h"
#include "devices/timers.h"
#include "disc/cdrom.h"
#include "gpu/gpu.h"
#include "gpu/gpu_render.h"
#include "gpu/gpu_snapshot.h"
#include "gpu/gpu_vram_dirty.h"
#include "platform/plat_thread.h"
#include "pst_bytes.h"
#include "psx_code_guards.h"
#include "psx_cpu.h"
#include "psx_cycles.h"
#include "psx_fntrace.h"
#include "psx_gte.h"
#include "psx_icache.h"
#include "psx_interrupts.h"
#include "psx_lockstep.h"
#include "psx_memory.h"
#include "psx_savestate.h"
#include "psx_timing.h"
#include "state/state_file.h"

//---- state ------------------------------------------------------------------------------------------
static constexpr uint32_t VRAM_ROWS = 512;
static constexpr uint32_t VRAM_ROW_PIXELS = 1024;
static constexpr uint32_t CAPTURE_PATH_MAX = 511;   // characters kept of an armed capture path

// The pixels are zero-initialised storage of their own, so the 1 MiB costs
// nothing until the first raw save touches it.
static uint16_t s_mirror_pixels[VRAM_ROWS * VRAM_ROW_PIXELS];   // the VRAM a raw save last wrote, see (4)
struct BootStateMirror {
    uint16_t* pixels;
    uint32_t  valid;
    uint32_t  last_dirty_rows;                                   // 512 after any full copy
    uint32_t  last_incremental;
};
static BootStateMirror s_mirror = {s_mirror_pixels, 0, VRAM_ROWS, 0};

struct BootStateCapture {
    char     path[CAPTURE_PATH_MAX + 1];   // empty: disarmed
    uint32_t checksum;
    uint32_t entry_pc;
};
static BootStateCapture s_capture;

uint32_t g_boot_state_cpu_timing_restored;

uint32_t boot_state_machine_cookie(void)
{
    uint32_t c = psx_mod_memory_layout_cookie();
    if (psx_ram_8mb_active()) c ^= BOOT_STATE_COOKIE_8MB;
    return c ^ BOOT_STATE_COOKIE_BASE;
}

//---- sinks ------------------------------------------------------------------------------------------
// Makes room for n more bytes in a memory sink: the capacity doubles (from
// 256 KiB when there is none) until they fit.
static int sink_reserve(BootStateSink* s, uint64_t n)
{
    if (n > UINT64_MAX - s->used) return 0;
    const uint64_t need = s->used + n;
    if (need <= s->capacity) return 1;
    if (s->capacity > UINT64_MAX / 2) return 0;
    uint64_t cap = s->capacity != 0 ? s->capacity * 2 : BOOT_STATE_SINK_FIRST_GROWTH;
    while (cap < need) {
        if (cap > UINT64_MAX / 2) return 0;
        cap *= 2;
    }
    if (cap > SIZE_MAX) return 0;
    uint8_t* grown = static_cast<uint8_t*>(std::realloc(s->data, static_cast<size_t>(cap)));
    if (grown == nullptr) return 0;
    s->data = grown;
    s->capacity = cap;
    return 1;
}

static int sink_put(BootStateSink* s, const void* bytes, uint64_t n)
{
    if (n == 0) return 1;
    if (s->file != nullptr) {
        if (std::fwrite(bytes, 1, static_cast<size_t>(n), s->file) != n) return 0;
        s->used += n;
        return 1;
    }
    if (!sink_reserve(s, n)) return 0;
    std::memcpy(s->data + s->used, bytes, static_cast<size_t>(n));
    s->used += n;
    return 1;
}

static int sink_put_record(BootStateSink* s, uint32_t tag, uint32_t compressed, uint64_t length)
{
    uint8_t rec[BOOT_STATE_RECORD_BYTES];
    PstWriter w = pst_writer(rec, sizeof rec);
    pst_w_u32(&w, tag);
    pst_w_u32(&w, compressed);
    pst_w_u64(&w, length);
    return sink_put(s, rec, sizeof rec);
}

//---- sections ---------------------------------------------------------------------------------------
// Deflates a payload into [R][zlib stream]; null when the deflater or the
// buffer fails, see (3).
static uint8_t* deflate_payload(const uint8_t* raw, uint64_t size, uint64_t* out_len)
{
    const uLong bound = compressBound(static_cast<uLong>(size));
    uint8_t* buf = static_cast<uint8_t*>(std::malloc(static_cast<size_t>(bound) + 4));
    if (buf == nullptr) return nullptr;
    uLongf got = bound;
    if (compress2(buf + 4, &got, raw, static_cast<uLong>(size), BOOT_STATE_ZLIB_LEVEL) != Z_OK) {
        std::free(buf);
        return nullptr;
    }
    PstWriter w = pst_writer(buf, 4);
    pst_w_u32(&w, static_cast<uint32_t>(size));
    *out_len = 4 + static_cast<uint64_t>(got);
    return buf;
}

// Emits one section: compressed outside raw mode from 256 bytes on.
static int emit_section(BootStateSink* s, uint32_t tag, const uint8_t* payload, uint64_t size)
{
    if (!s->raw && size >= BOOT_STATE_COMPRESS_MIN_BYTES && size <= 0xFFFFFFFFu) {
        uint64_t len = 0;
        if (uint8_t* packed = deflate_payload(payload, size, &len)) {
            const int ok = sink_put_record(s, tag, 1, len) && sink_put(s, packed, len);
            std::free(packed);
            return ok;
        }
    }
    return sink_put_record(s, tag, 0, size) && sink_put(s, payload, size);
}

// A section whose supplier fills a buffer of the size it reports.
typedef int (*BsFill)(uint8_t* dst, uint64_t size, const CPUState* ctx);

static int emit_supplied(BootStateSink* s, uint32_t tag, uint64_t size, BsFill fill, const CPUState* ctx)
{
    if (size > SIZE_MAX) return 0;
    uint8_t* buf = static_cast<uint8_t*>(std::malloc(size != 0 ? static_cast<size_t>(size) : 1));
    if (buf == nullptr) return 0;
    const int ok = fill(buf, size, ctx) && emit_section(s, tag, buf, size);
    std::free(buf);
    return ok;
}

// Folds every pending cycle charge into the clock. Under a lockstep replay
// or conservative stepping the charges go through the slow path, which
// steps the devices as those modes require.
static void fold_pending_cycles(void)
{
    if (g_ls_replay_active || g_event_step_conservative) {
        uint64_t pending = g_psx_cyc_batch;
        g_psx_cyc_batch = 0;
        psx_cyc_set_batch_limit(0);
        if (g_psx_cyc_local_acc != nullptr) {
            pending += *g_psx_cyc_local_acc;
            *g_psx_cyc_local_acc = 0;
        }
        while (pending != 0) {
            const uint32_t n = pending > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(pending);
            psx_advance_cycles_slow(n);
            pending -= n;
        }
        return;
    }
    psx_cyc_batch_flush();
}

//---- VRAM mirror ------------------------------------------------------------------------------------
static void mirror_stats(uint32_t rows, uint32_t incremental)
{
    s_mirror.last_dirty_rows = rows;
    s_mirror.last_incremental = incremental;
}

// Brings the mirror up to the GPU's VRAM for a raw save, see (4).
static void mirror_update(void)
{
    s_mirror.last_dirty_rows = static_cast<uint32_t>(gpu_vram_dirty_row_count());
    const uint16_t* vram = gpu_get_vram();
    if (vram == nullptr) {
        gr_vram_transfer_out(0, 0, VRAM_ROW_PIXELS, VRAM_ROWS, s_mirror.pixels);
        s_mirror.valid = 1;
        mirror_stats(VRAM_ROWS, 0);
    } else if (!s_mirror.valid || s_mirror.last_dirty_rows >= VRAM_ROWS) {
        std::memcpy(s_mirror.pixels, vram, BS_VRAM_BYTES);
        s_mirror.valid = 1;
        mirror_stats(VRAM_ROWS, 0);
    } else if (s_mirror.last_dirty_rows == 0) {
        s_mirror.last_incremental = 1;
    } else {
        const uint64_t* mask = gpu_vram_dirty_mask();
        for (uint32_t row = 0; row < VRAM_ROWS; row++) {
            if (((mask[row / 64] >> (row % 64)) & 1) == 0) continue;
            const size_t at = static_cast<size_t>(row) * VRAM_ROW_PIXELS;
            std::memcpy(s_mirror.pixels + at, vram + at, VRAM_ROW_PIXELS * 2);
        }
        s_mirror.last_incremental = 1;
    }
    if (gpu_vram_dirty_verify_enabled()) {
        // Checks the dirty-row map itself: a write that did not mark its row
        // shows up here as a difference from what the renderer holds.
        uint16_t* truth = static_cast<uint16_t*>(std::malloc(BS_VRAM_BYTES));
        if (truth != nullptr) {
            gr_vram_transfer_out(0, 0, VRAM_ROW_PIXELS, VRAM_ROWS, truth);
            if (std::memcmp(truth, s_mirror.pixels, BS_VRAM_BYTES) != 0) {
                std::fprintf(stderr,
                             "vandrosel: VRAM dirty VERIFY FAIL dirty_rows=%u incr=%d \xE2\x80\x94 forcing full mirror\n",
                             s_mirror.last_dirty_rows, static_cast<int>(s_mirror.last_incremental));
                std::memcpy(s_mirror.pixels, truth, BS_VRAM_BYTES);
                mirror_stats(VRAM_ROWS, 0);
            }
            std::free(truth);
        }
    }
    gpu_vram_dirty_clear();
}

static int emit_vram(BootStateSink* s)
{
    if (s->raw && gpu_vram_dirty_tracking()) {
        mirror_update();
        return emit_section(s, BS_TAG_VRAM, reinterpret_cast<const uint8_t*>(s_mirror.pixels), BS_VRAM_BYTES);
    }
    uint16_t* vram = static_cast<uint16_t*>(std::malloc(BS_VRAM_BYTES));
    if (vram == nullptr) return 0;
    gr_vram_transfer_out(0, 0, VRAM_ROW_PIXELS, VRAM_ROWS, vram);
    mirror_stats(VRAM_ROWS, 0);
    const int ok = emit_section(s, BS_TAG_VRAM, reinterpret_cast<const uint8_t*>(vram), BS_VRAM_BYTES);
    std::free(vram);
    return ok;
}

int boot_state_vram_apply(const uint8_t* payload, uint64_t length)
{
    if (payload == nullptr || length != BS_VRAM_BYTES) return 0;
    // The mirror doubles as the aligned staging buffer of the upload.
    std::memcpy(s_mirror.pixels, payload, BS_VRAM_BYTES);
    gr_vram_transfer_in(0, 0, VRAM_ROW_PIXELS, VRAM_ROWS, s_mirror.pixels);
    if (gpu_vram_dirty_tracking()) {
        s_mirror.valid = 1;
        gpu_vram_dirty_clear();
    } else {
        s_mirror.valid = 0;
    }
    return 1;
}

uint32_t boot_state_last_vram_dirty_rows(void) { return s_mirror.last_dirty_rows; }
int      boot_state_last_vram_incremental(void) { return static_cast<int>(s_mirror.last_incremental); }

void boot_state_vram_mirror_reset(void)
{
    s_mirror.valid = 0;
    mirror_stats(VRAM_ROWS, 0);
}

//---- writer -----------------------------------------------------------------------------------------
static int fill_cpu(uint8_t* d, uint64_t, const CPUState* c)
{
    if (!psx_cpu_snapshot_write(c, d)) return 0;
    // LZCR as the leading-bit count of LZCS, whatever the stored word says
    // (the GTE's read rule never writes).
    const uint32_t lzcr = gte_read_data(const_cast<CPUState*>(c), 31);
    PstWriter w = pst_writer(d + 4 * BS_CPU_LZCR_WORD, 4);
    return pst_w_u32(&w, lzcr);
}
static int fill_mod_memory(uint8_t* d, uint64_t, const CPUState*)
{
    psx_mod_memory_snapshot_write(d);
    return 1;
}
static int fill_irq(uint8_t* d, uint64_t, const CPUState*) { return interrupts_snapshot_write(d); }
static int fill_timers(uint8_t* d, uint64_t, const CPUState*) { return timers_snapshot_write(d); }
static int fill_cycles(uint8_t* d, uint64_t, const CPUState*)
{
    fold_pending_cycles();   // see (2)
    return psx_cycles_snapshot_write(d);
}
static int fill_gpu(uint8_t* d, uint64_t, const CPUState*) { return gpu_snapshot_write(d) == 1; }
static int fill_spu(uint8_t* d, uint64_t, const CPUState*)
{
    spu_snapshot_write(d);
    return 1;
}
static int fill_cdrom(uint8_t* d, uint64_t n, const CPUState*) { return cdrom_snapshot_write(d, n) == 1; }
static int fill_dma(uint8_t* d, uint64_t, const CPUState*)
{
    dma_snapshot_write(d);
    return 1;
}
static int fill_sio(uint8_t* d, uint64_t, const CPUState*)
{
    sio_snapshot_write(d);
    return 1;
}
static int fill_mdec(uint8_t* d, uint64_t, const CPUState*) { return mdec_snapshot_write(d) == 1; }
static int fill_icache(uint8_t* d, uint64_t, const CPUState*) { return psx_icache_snapshot_write(d); }
static int fill_dirty(uint8_t* d, uint64_t, const CPUState*) { return dirty_ram_snapshot_write(d); }
static int fill_started(uint8_t* d, uint64_t, const CPUState*) { return fntrace_snapshot_write(d); }
static int fill_spu_cd(uint8_t* d, uint64_t, const CPUState*)
{
    spu_cd_snapshot_write(d);
    return 1;
}
static int fill_cpu_timing(uint8_t* d, uint64_t, const CPUState* c) { return psx_cpu_timing_snapshot_write(c, d); }
static int fill_cycle_scale(uint8_t* d, uint64_t, const CPUState*)
{
    PsxCycleScaleSnapshot v;
    psx_guest_cycle_scale_snapshot(&v);
    PstWriter w = pst_writer(d, 12);
    return pst_w_u32(&w, v.fraction) && pst_w_u32(&w, v.gate_open) && pst_w_u32(&w, v.ram_satisfied);
}

static uint64_t bytes_cpu(void) { return PSX_CPU_SNAPSHOT_BYTES; }
static uint64_t bytes_ram(void) { return memory_get_ram_bytes(); }
static uint64_t bytes_scratchpad(void) { return PSX_SCRATCHPAD_BYTES; }
static uint64_t bytes_mod_memory(void) { return psx_mod_memory_snapshot_bytes(); }
static uint64_t bytes_irq(void) { return PSX_INTERRUPTS_SNAPSHOT_BYTES; }
static uint64_t bytes_timers(void) { return PSX_TIMERS_SNAPSHOT_BYTES; }
static uint64_t bytes_cycles(void) { return PSX_CYCLES_SNAPSHOT_BYTES; }
static uint64_t bytes_gpu(void) { return gpu_snapshot_bytes(); }
static uint64_t bytes_vram(void) { return BS_VRAM_BYTES; }
static uint64_t bytes_spu(void) { return spu_snapshot_bytes(); }
static uint64_t bytes_spu_ram(void) { return spu_get_ram_bytes(); }
static uint64_t bytes_cdrom(void) { return cdrom_snapshot_bytes(); }
static uint64_t bytes_dma(void) { return dma_snapshot_bytes(); }
static uint64_t bytes_sio(void) { return sio_snapshot_bytes(); }
static uint64_t bytes_mdec(void) { return mdec_snapshot_bytes(); }
static uint64_t bytes_icache(void) { return PSX_ICACHE_SNAPSHOT_BYTES; }
static uint64_t bytes_dirty(void) { return dirty_ram_snapshot_bytes(); }
static uint64_t bytes_started(void) { return FNTRACE_SNAPSHOT_BYTES; }
static uint64_t bytes_spu_cd(void) { return spu_cd_snapshot_bytes(); }
static uint64_t bytes_cpu_timing(void) { return PSX_CPU_TIMING_SNAPSHOT_BYTES; }
static uint64_t bytes_cycle_scale(void) { return sizeof(PsxCycleScaleSnapshot); }

static bool always(void) { return true; }
static bool mod_memory_in_use(void) { return psx_mod_memory_snapshot_bytes() != 0; }
static bool cycle_scale_configured(void) { return psx_guest_cycle_scale_config() != 1; }

// How one section is produced: from a supplier's buffer (fill), straight
// from device memory (memory), or by its own emitter (VRAM).
struct BsWriterRow {
    uint32_t tag;
    bool (*present)(void);
    uint64_t (*bytes)(void);
    BsFill fill;                    // null: memory or VRAM
    const uint8_t* (*memory)(void); // null: fill or VRAM
};

static const uint8_t* memory_ram(void) { return memory_get_ram_ptr(); }
static const uint8_t* memory_scratchpad(void) { return memory_get_scratchpad_ptr(); }
static const uint8_t* memory_spu_ram(void) { return spu_get_ram_ptr(); }

// Writer order, see (1).
static const BsWriterRow k_writer_rows[] = {
    {BS_TAG_CPU, always, bytes_cpu, fill_cpu, nullptr},
    {BS_TAG_RAM, always, bytes_ram, nullptr, memory_ram},
    {BS_TAG_SCRATCHPAD, always, bytes_scratchpad, nullptr, memory_scratchpad},
    {BS_TAG_MOD_MEMORY, mod_memory_in_use, bytes_mod_memory, fill_mod_memory, nullptr},
    {BS_TAG_IRQ, always, bytes_irq, fill_irq, nullptr},
    {BS_TAG_TIMERS, always, bytes_timers, fill_timers, nullptr},
    {BS_TAG_CYCLES, always, bytes_cycles, fill_cycles, nullptr},
    {BS_TAG_GPU, always, bytes_gpu, fill_gpu, nullptr},
    {BS_TAG_VRAM, always, bytes_vram, nullptr, nullptr},
    {BS_TAG_SPU, always, bytes_spu, fill_spu, nullptr},
    {BS_TAG_SPU_RAM, always, bytes_spu_ram, nullptr, memory_spu_ram},
    {BS_TAG_CDROM, always, bytes_cdrom, fill_cdrom, nullptr},
    {BS_TAG_DMA, always, bytes_dma, fill_dma, nullptr},
    {BS_TAG_SIO, always, bytes_sio, fill_sio, nullptr},
    {BS_TAG_MDEC, always, bytes_mdec, fill_mdec, nullptr},
    {BS_TAG_ICACHE, always, bytes_icache, fill_icache, nullptr},
    {BS_TAG_DIRTY_RAM, always, bytes_dirty, fill_dirty, nullptr},
    {BS_TAG_GAME_STARTED, always, bytes_started, fill_started, nullptr},
    {BS_TAG_SPU_CD, always, bytes_spu_cd, fill_spu_cd, nullptr},
    {BS_TAG_CPU_TIMING, always, bytes_cpu_timing, fill_cpu_timing, nullptr},
    {BS_TAG_CYCLE_SCALE, cycle_scale_configured, bytes_cycle_scale, fill_cycle_scale, nullptr},
};

static int emit_row(BootStateSink* s, const BsWriterRow& row, const CPUState* ctx)
{
    const uint64_t size = row.bytes();
    if (row.fill != nullptr) return emit_supplied(s, row.tag, size, row.fill, ctx);
    if (row.memory == nullptr) return emit_vram(s);
    const uint8_t* mem = row.memory();
    if (mem == nullptr && size != 0) return 0;   // a machine without that memory cannot be saved
    return emit_section(s, row.tag, mem, size);
}

//---- parallel deflate -------------------------------------------------------------------------------
// See (6).
static constexpr uint64_t BS_CHUNK_BYTES = 64 * 1024;
static constexpr uint32_t BS_MAX_WORKERS = 8;
static constexpr uint32_t BS_ROWS = sizeof k_writer_rows / sizeof k_writer_rows[0];
static constexpr uint32_t BS_MAX_CHUNKS = 256;

// A section taken for a compressed save.
struct BsTaken {
    uint32_t       tag;
    const uint8_t* payload;
    uint64_t       size;
    uint8_t*       owned;        // the payload's buffer when the writer made it
    uint32_t       first, count; // its chunks (count 0: stored as it is)
};

// One deflate job: a whole small section (compress2) or a chunk of a large one.
struct BsChunk {
    uint32_t section;
    uint64_t at, len;
    int      last;               // the section's final chunk
    int      whole;              // the whole section through compress2
    uint8_t* out;
    uint64_t out_len;
    uLong    adler;
    int      ok;
};

struct BsDeflateJobs {
    const BsTaken* taken;
    BsChunk* chunks;
    uint32_t count;
    std::atomic<uint32_t> next;
};

static void deflate_job(const BsTaken& t, BsChunk& c)
{
    const uint8_t* in = t.payload + c.at;
    if (c.whole) {
        uint64_t len = 0;
        c.out = deflate_payload(in, c.len, &len);
        c.out_len = len;
        c.ok = c.out != nullptr;
        return;
    }
    c.adler = adler32(adler32(0L, Z_NULL, 0), in, static_cast<uInt>(c.len));
    z_stream z{};
    if (deflateInit2(&z, BOOT_STATE_ZLIB_LEVEL, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) return;
    const uLong bound = deflateBound(&z, static_cast<uLong>(c.len)) + 16;   // the sync flush's empty block
    c.out = static_cast<uint8_t*>(std::malloc(static_cast<size_t>(bound)));
    if (c.out != nullptr) {
        z.next_in = const_cast<Bytef*>(in);
        z.avail_in = static_cast<uInt>(c.len);
        z.next_out = c.out;
        z.avail_out = static_cast<uInt>(bound);
        const int r = deflate(&z, c.last ? Z_FINISH : Z_SYNC_FLUSH);
        c.ok = c.last ? r == Z_STREAM_END : (r == Z_OK && z.avail_in == 0);
        c.out_len = bound - z.avail_out;
    }
    deflateEnd(&z);
}

static void deflate_worker(void* arg)
{
    BsDeflateJobs* j = static_cast<BsDeflateJobs*>(arg);
    for (;;) {
        const uint32_t i = j->next.fetch_add(1, std::memory_order_relaxed);
        if (i >= j->count) return;
        deflate_job(j->taken[j->chunks[i].section], j->chunks[i]);
    }
}

// Joins a section's chunks into [R][zlib stream]; null when one failed.
static uint8_t* join_chunks(const BsTaken& t, const BsChunk* c, uint64_t* out_len)
{
    if (t.count == 1) {
        *out_len = c[0].out_len;
        return c[0].ok ? c[0].out : nullptr;
    }
    uint64_t len = 4 + 2 + 4;
    uLong adler = adler32(0L, Z_NULL, 0);
    for (uint32_t i = 0; i < t.count; i++) {
        if (!c[i].ok) return nullptr;
        len += c[i].out_len;
        adler = adler32_combine(adler, c[i].adler, static_cast<z_off_t>(c[i].len));
    }
    uint8_t* buf = static_cast<uint8_t*>(std::malloc(static_cast<size_t>(len)));
    if (buf == nullptr) return nullptr;
    PstWriter w = pst_writer(buf, 4);
    pst_w_u32(&w, static_cast<uint32_t>(t.size));
    uint64_t at = 4;
    buf[at++] = 0x78;   // deflate, 32 KiB window; the fastest level with its check bits
    buf[at++] = 0x01;
    for (uint32_t i = 0; i < t.count; i++) {
        std::memcpy(buf + at, c[i].out, static_cast<size_t>(c[i].out_len));
        at += c[i].out_len;
    }
    for (int k = 3; k >= 0; k--) buf[at++] = static_cast<uint8_t>(adler >> (8 * k));   // big-endian
    *out_len = len;
    return buf;
}

// The worker threads of one save: the processors beside the caller's, at
// most BS_MAX_WORKERS.
static uint32_t deflate_workers(uint32_t jobs)
{
    const long cpus = sysconf(_SC_NPROCESSORS_ONLN);
    uint32_t n = cpus > 1 ? static_cast<uint32_t>(cpus - 1) : 0;
    if (n > BS_MAX_WORKERS) n = BS_MAX_WORKERS;
    if (n + 1 > jobs) n = jobs > 0 ? jobs - 1 : 0;
    return n;
}

// Takes a row's section for a compressed save (the payload stays valid
// until the save is written).
static int take_row(const BsWriterRow& row, const CPUState* ctx, BsTaken* t)
{
    *t = BsTaken{row.tag, nullptr, row.bytes(), nullptr, 0, 0};
    if (row.fill != nullptr) {
        if (t->size > SIZE_MAX) return 0;
        t->owned = static_cast<uint8_t*>(std::malloc(t->size != 0 ? static_cast<size_t>(t->size) : 1));
        if (t->owned == nullptr || !row.fill(t->owned, t->size, ctx)) return 0;
        t->payload = t->owned;
        return 1;
    }
    if (row.memory == nullptr) {   // VRAM, read back from the renderer
        t->size = BS_VRAM_BYTES;
        t->owned = static_cast<uint8_t*>(std::malloc(BS_VRAM_BYTES));
        if (t->owned == nullptr) return 0;
        gr_vram_transfer_out(0, 0, VRAM_ROW_PIXELS, VRAM_ROWS, reinterpret_cast<uint16_t*>(t->owned));
        mirror_stats(VRAM_ROWS, 0);
        t->payload = t->owned;
        return 1;
    }
    t->payload = row.memory();
    return t->payload != nullptr || t->size == 0;   // a machine without that memory cannot be saved
}

// The sections of a compressed save, see (6).
static int emit_rows_parallel(BootStateSink* s, const CPUState* ctx)
{
    BsTaken taken[BS_ROWS];
    uint32_t n = 0;
    int ok = 1;
    for (const BsWriterRow& row : k_writer_rows) {
        if (!row.present()) continue;
        if (!take_row(row, ctx, &taken[n++])) {
            ok = 0;
            break;
        }
    }
    static BsChunk s_chunks[BS_MAX_CHUNKS];   // emulation thread only, like every save
    uint32_t nchunks = 0;
    for (uint32_t i = 0; ok && i < n; i++) {
        BsTaken& t = taken[i];
        if (t.size < BOOT_STATE_COMPRESS_MIN_BYTES || t.size > 0xFFFFFFFFu) continue;
        const uint32_t parts = t.size <= BS_CHUNK_BYTES ? 1 : static_cast<uint32_t>((t.size + BS_CHUNK_BYTES - 1) / BS_CHUNK_BYTES);
        if (nchunks + parts > BS_MAX_CHUNKS) continue;   // stored as it is
        t.first = nchunks;
        t.count = parts;
        for (uint32_t k = 0; k < parts; k++) {
            const uint64_t at = static_cast<uint64_t>(k) * BS_CHUNK_BYTES;
            s_chunks[nchunks++] = BsChunk{i, at, parts == 1 ? t.size : (t.size - at < BS_CHUNK_BYTES ? t.size - at : BS_CHUNK_BYTES),
                                          k + 1 == parts, parts == 1, nullptr, 0, 0, 0};
        }
    }
    if (ok) {
        BsDeflateJobs jobs;
        jobs.taken = taken;
        jobs.chunks = s_chunks;
        jobs.count = nchunks;
        jobs.next.store(0, std::memory_order_relaxed);
        PlatThread* workers[BS_MAX_WORKERS] = {};
        const uint32_t nw = deflate_workers(nchunks);
        for (uint32_t i = 0; i < nw; i++) workers[i] = plat_thread_create("psx-deflate", deflate_worker, &jobs);
        deflate_worker(&jobs);   // the caller takes jobs too (all of them when no worker started)
        for (uint32_t i = 0; i < nw; i++) plat_thread_join(workers[i]);
    }
    for (uint32_t i = 0; ok && i < n; i++) {
        const BsTaken& t = taken[i];
        uint64_t len = 0;
        uint8_t* packed = t.count != 0 ? join_chunks(t, s_chunks + t.first, &len) : nullptr;
        if (packed != nullptr) ok = sink_put_record(s, t.tag, 1, len) && sink_put(s, packed, len);
        else ok = sink_put_record(s, t.tag, 0, t.size) && sink_put(s, t.payload, t.size);
        if (packed != nullptr && t.count > 1) std::free(packed);
    }
    for (uint32_t i = 0; i < nchunks; i++) {
        std::free(s_chunks[i].out);
        s_chunks[i].out = nullptr;
    }
    for (uint32_t i = 0; i < n; i++) std::free(taken[i].owned);
    return ok;
}

int boot_state_save_to(BootStateSink* sink, const CPUState* ctx, uint32_t bios_checksum, uint32_t entry_pc)
{
    if (sink == nullptr || ctx == nullptr) return 0;
    uint32_t count = 0;
    for (const BsWriterRow& row : k_writer_rows) count += row.present() ? 1 : 0;

    fold_pending_cycles();   // see (2)
    psx_devices_service_to_now();
    spu_catch_up_if_started();

    uint8_t head[BOOT_STATE_HEADER_BYTES];
    PstWriter w = pst_writer(head, sizeof head);
    pst_w_u32(&w, BOOT_STATE_MAGIC);
    pst_w_u32(&w, BOOT_STATE_VERSION);
    pst_w_u32(&w, bios_checksum);
    pst_w_u32(&w, entry_pc);
    pst_w_u32(&w, BOOT_STATE_CODEGEN_HASH);
    pst_w_u32(&w, static_cast<uint32_t>(BOOT_STATE_ABI_TAG));
    pst_w_u32(&w, BOOT_STATE_CODEGEN_VERSION);
    pst_w_u32(&w, count);
    pst_w_u32(&w, boot_state_machine_cookie());
    if (!sink_put(sink, head, sizeof head)) return 0;

    if (!sink->raw) return emit_rows_parallel(sink, ctx);   // see (6)
    for (const BsWriterRow& row : k_writer_rows) {
        if (row.present() && !emit_row(sink, row, ctx)) return 0;
    }
    return 1;
}

//---- file and buffer writers ------------------------------------------------------------------------
namespace {
struct BsFileSave {
    const CPUState* ctx;
    uint32_t        checksum, entry_pc;
};
}  // namespace

static int fill_file(std::FILE* f, void* user)
{
    const BsFileSave* a = static_cast<const BsFileSave*>(user);
    BootStateSink sink{f, nullptr, 0, 0, 0};
    return boot_state_save_to(&sink, a->ctx, a->checksum, a->entry_pc);
}

int boot_state_save(const CPUState* ctx, uint32_t bios_checksum, uint32_t entry_pc, const char* path)
{
    return boot_state_save_staged(ctx, bios_checksum, entry_pc, path, nullptr, nullptr, nullptr);
}

int boot_state_save_staged(const CPUState* ctx, uint32_t bios_checksum, uint32_t entry_pc, const char* path,
                           StateFileComplete complete, void* complete_user, StateFileResult* out)
{
    const StateFileSteps steps{complete, complete_user, nullptr, nullptr, 1};
    return boot_state_save_with(ctx, bios_checksum, entry_pc, path, &steps, out);
}

int boot_state_save_with(const CPUState* ctx, uint32_t bios_checksum, uint32_t entry_pc, const char* path,
                         const StateFileSteps* steps, StateFileResult* out)
{
    if (path == nullptr || path[0] == '\0') {
        if (out != nullptr) *out = StateFileResult{STATE_FILE_CREATE, 0, 0};
        return 0;
    }
    BsFileSave a{ctx, bios_checksum, entry_pc};
    return state_file_replace_with(path, fill_file, &a, steps, out);   // see (5)
}

static int save_to_memory(const CPUState* ctx, uint32_t bios_checksum, uint32_t entry_pc, uint8_t** out,
                          size_t* out_len, uint64_t start_bytes, uint32_t raw)
{
    if (out != nullptr) *out = nullptr;
    if (out_len != nullptr) *out_len = 0;
    if (out == nullptr || out_len == nullptr) return 0;
    BootStateSink sink{nullptr, static_cast<uint8_t*>(std::malloc(static_cast<size_t>(start_bytes))), 0, 0, raw};
    if (sink.data == nullptr) return 0;
    sink.capacity = start_bytes;
    if (!boot_state_save_to(&sink, ctx, bios_checksum, entry_pc)) {
        std::free(sink.data);
        return 0;
    }
    *out = sink.data;
    *out_len = static_cast<size_t>(sink.used);
    return 1;
}

int boot_state_save_buffer(const CPUState* ctx, uint32_t bios_checksum, uint32_t entry_pc, uint8_t** out,
                           size_t* out_len)
{
    return save_to_memory(ctx, bios_checksum, entry_pc, out, out_len, BOOT_STATE_BUFFER_START_BYTES, 0);
}

int boot_state_save_buffer_raw(const CPUState* ctx, uint32_t bios_checksum, uint32_t entry_pc, uint8_t** out,
                               size_t* out_len)
{
    return save_to_memory(ctx, bios_checksum, entry_pc, out, out_len, BOOT_STATE_RAW_START_BYTES, 1);
}

//---- game-start capture -----------------------------------------------------------------------------
void boot_state_set_capture(const char* path, uint32_t bios_checksum, uint32_t entry_pc)
{
    std::snprintf(s_capture.path, sizeof s_capture.path, "%s", path != nullptr ? path : "");
    s_capture.checksum = bios_checksum;
    s_capture.entry_pc = entry_pc;
}

void boot_state_trigger_capture(CPUState* ctx)
{
    if (s_capture.path[0] == '\0') return;
    char path[sizeof s_capture.path];
    std::memcpy(path, s_capture.path, sizeof path);
    s_capture.path[0] = '\0';   // once, whatever happens below
    if (!boot_state_save(ctx, s_capture.checksum, s_capture.entry_pc, path))
        std::fprintf(stderr, "boot_state: game-start capture to %s failed\n", path);
}
