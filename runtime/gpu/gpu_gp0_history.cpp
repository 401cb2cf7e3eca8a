// gpu_gp0_history.cpp - the GP0 path's counters and its two transfer
// histories, for diagnostics: words and commands by class and by command
// byte, the first 128 CPU-to-VRAM uploads since start-up with the guest
// context they were sent from, and a ring of the last 256 VRAM-to-CPU reads.
//
// Nothing here changes what is drawn, nothing is reset by a GPU reset and
// nothing is saved in snapshots. The A0 records are never reused, so the
// uploads a game makes while it boots stay visible however long it runs.
// Emulation thread only; readers run on the same thread.
#include <cstring>

#include "gpu/gpu_gp0.h"
#include "gpu/gpu_gp0_internal.h"
#include "psx_cpu.h"
#include "psx_diag.h"
#include "psx_memory.h"

// Passively observes the GP0 command path and keeps figures that the getters return by index or
// through optional pointers. Each history has an open step that records the rectangle, guest
// registers and frame and selects a capture slot; later data words go to that slot until it is
// closed or replaced. Opening must therefore precede the words, as gp0_setup_cpu_to_vram does
// before stream_word runs. The ring functions at the end are constant stubs. This counter has
// external linkage because gpu_write_gp0 increments it for every word.
uint64_t gp0_write_count;
static uint64_t gp0_nop_count, gp0_fill_count, gp0_draw_count, gp0_copy_count, gp0_env_count;
static uint32_t gp0_opcode_count[256];

struct A0Record {
    uint16_t x, y, w, h;
    // Holds only the first four data words, while words counts all of them. A 3 x 3 upload has 9
    // pixels, so it arrives as 5 words: words ends at 5 and the fifth is not kept.
    uint32_t first[4];
    int32_t  words;
    uint32_t func, sp, ra, s1, s2, a0, a1;
    uint32_t frame;
    uint32_t stack[10];
};
static constexpr int32_t A0_CAPACITY = 128;
static A0Record a0_history[A0_CAPACITY];
static int32_t a0_history_count;
// Index of the record receiving upload words, or -1 when the current upload is not recorded.
static int32_t a0_capture_slot = -1;

struct C0Record {
    uint16_t x, y, w, h;
    uint32_t func, sp, s1;
    uint32_t first[4];
    int32_t  words;
    uint32_t frame;
};
// Must stay a power of two, because slots are found by masking with C0_CAPACITY - 1.
static constexpr uint32_t C0_CAPACITY = 256;
static C0Record c0_history_fwd[C0_CAPACITY];
// Counts every read ever opened, not the records held; both the next slot and the oldest record
// are derived from it.
static uint64_t c0_history_count_fwd;
static int32_t c0_capture_slot_fwd = -1;

// Core services, one line each to swap.
static uint32_t guest_func(void) { return g_debug_current_func_addr; }
static const CPUState* guest_cpu(void) { return debug_cpu_ptr; }
static uint32_t guest_read_word(uint32_t address) { return psx_read_word(address); }
static uint32_t frame_low(void) { return static_cast<uint32_t>(s_frame_count); }

//---- counters ------------------------------------------------------------------------------------

void gp0_count_opcode(uint32_t cmd) { ++gp0_opcode_count[cmd & 0xFF]; }

// The ranges leave gaps: 0x03-0x1F, 0xE0 and 0xE7-0xFF add to no class, so the class totals can be
// lower than the sum of the per-byte counts. The copy class takes in all three transfer
// directions, 0x80-0xDF.
void gp0_count_class(uint32_t cmd)
{
    cmd &= 0xFF;
    if (cmd <= 0x01)
        ++gp0_nop_count;
    else if (cmd == 0x02)
        ++gp0_fill_count;
    else if (cmd >= 0x20 && cmd <= 0x7F)
        ++gp0_draw_count;
    else if (cmd >= 0x80 && cmd <= 0xDF)
        ++gp0_copy_count;
    else if (cmd >= 0xE1 && cmd <= 0xE6)
        ++gp0_env_count;
}

// Polylines go from idle_word straight to polyline_start and never reach gp0_execute_command, so
// they are counted here, once per polyline and not per segment.
void gp0_count_polyline_start(uint32_t cmd)
{
    ++gp0_draw_count;
    gp0_count_opcode(cmd);
}

uint64_t gpu_get_gp0_count(void) { return gp0_write_count; }

// Env comes before copy in the parameter list. All five pointers have the same type, so the
// compiler will not notice a swapped pair.
void gpu_get_gp0_stats(uint64_t* nop, uint64_t* fill, uint64_t* draw, uint64_t* env, uint64_t* copy)
{
    if (nop) *nop = gp0_nop_count;
    if (fill) *fill = gp0_fill_count;
    if (draw) *draw = gp0_draw_count;
    if (env) *env = gp0_env_count;
    if (copy) *copy = gp0_copy_count;
}

uint32_t gpu_get_opcode_count(uint32_t command_byte) { return gp0_opcode_count[command_byte & 0xFF]; }

//---- A0 history ------------------------------------------------------------------------------------

void gp0_a0_open(uint16_t x, uint16_t y, uint16_t w, uint16_t h)
{
    // Cleared before the capacity test, so that once the table is full the words of a later upload
    // are dropped instead of being added to the last record.
    a0_capture_slot = -1;
    if (a0_history_count >= A0_CAPACITY) return;
    A0Record& r = a0_history[a0_history_count];
    r = A0Record{};
    r.x = x;
    r.y = y;
    r.w = w;
    r.h = h;
    r.func = guest_func();
    r.frame = frame_low();
    // Without a CPU state the registers and stack words stay zero from the reset above.
    if (const CPUState* cpu = guest_cpu()) {
        r.sp = cpu->gpr[PSX_REG_SP];
        r.ra = cpu->gpr[PSX_REG_RA];
        r.s1 = cpu->gpr[PSX_REG_S1];
        r.s2 = cpu->gpr[PSX_REG_S2];
        r.a0 = cpu->gpr[PSX_REG_A0];
        r.a1 = cpu->gpr[PSX_REG_A1];
        // Stack words, never reading past the end of guest RAM.
        const uint32_t offset = r.sp & g_psx_ram_mask;
        // With a RAM size of 0x200000 and a masked offset of 0x1FFFF0, words 0 to 3 are read, the
        // last ending exactly at the limit; word 4 stops the loop and the rest stay zero.
        for (uint32_t i = 0; i < 10; i++) {
            if (offset + 4 * (i + 1) > g_psx_ram_size) break;
            r.stack[i] = guest_read_word(r.sp + 4 * i);
        }
    }
    a0_capture_slot = a0_history_count++;
}

void gp0_a0_word(uint32_t word)
{
    if (a0_capture_slot < 0 || a0_capture_slot >= A0_CAPACITY) return;
    A0Record& r = a0_history[a0_capture_slot];
    if (r.words < 4) r.first[r.words] = word;
    ++r.words;
}

// Index 0 is the oldest upload. Null for an index outside the filled part makes the getters return
// 0 and leave their outputs untouched.
static const A0Record* a0_at(int32_t index)
{
    return index >= 0 && index < a0_history_count ? &a0_history[index] : nullptr;
}

int32_t gpu_get_a0_count(void) { return a0_history_count; }

int32_t gpu_get_a0_history(int32_t index, uint16_t* x, uint16_t* y, uint16_t* w, uint16_t* h, uint32_t* first_word,
                           uint32_t* second_word, int32_t* words)
{
    const A0Record* r = a0_at(index);
    if (!r) return 0;
    if (x) *x = r->x;
    if (y) *y = r->y;
    if (w) *w = r->w;
    if (h) *h = r->h;
    if (first_word) *first_word = r->first[0];
    if (second_word) *second_word = r->first[1];
    if (words) *words = r->words;
    return 1;
}

int32_t gpu_get_a0_extra(int32_t index, uint32_t* func, uint32_t* sp, uint32_t* ra, uint32_t* s1,
                         uint32_t stack_out[10])
{
    const A0Record* r = a0_at(index);
    if (!r) return 0;
    if (func) *func = r->func;
    if (sp) *sp = r->sp;
    if (ra) *ra = r->ra;
    if (s1) *s1 = r->s1;
    // The size comes from the record's array, since stack_out is only a pointer here; the caller
    // must provide room for ten words.
    if (stack_out) std::memcpy(stack_out, r->stack, sizeof r->stack);
    return 1;
}

int32_t gpu_get_a0_src(int32_t index, uint32_t* s2, uint32_t* a0, uint32_t* a1, uint32_t* frame)
{
    const A0Record* r = a0_at(index);
    if (!r) return 0;
    if (s2) *s2 = r->s2;
    if (a0) *a0 = r->a0;
    if (a1) *a1 = r->a1;
    if (frame) *frame = r->frame;
    return 1;
}

//---- C0 history ------------------------------------------------------------------------------------

void gp0_c0_open(uint16_t x, uint16_t y, uint16_t w, uint16_t h)
{
    const uint32_t slot = static_cast<uint32_t>(c0_history_count_fwd & (C0_CAPACITY - 1));
    C0Record& r = c0_history_fwd[slot];
    // The slot may hold an older read, whose word count would otherwise carry on into this one.
    r = C0Record{};
    r.x = x;
    r.y = y;
    r.w = w;
    r.h = h;
    r.func = guest_func();
    if (const CPUState* cpu = guest_cpu()) {
        r.sp = cpu->gpr[PSX_REG_SP];
        r.s1 = cpu->gpr[PSX_REG_S1];
    }
    r.frame = frame_low();
    ++c0_history_count_fwd;
    // Opening a new read before the last one ended simply moves the capture here; the earlier
    // record keeps its partial count.
    c0_capture_slot_fwd = static_cast<int32_t>(slot);
}

void gpu_gp0_c0_note_read(uint32_t word, int32_t ended)
{
    if (c0_capture_slot_fwd < 0) return;
    C0Record& r = c0_history_fwd[c0_capture_slot_fwd];
    if (r.words < 4) r.first[r.words] = word;
    ++r.words;
    // The ending word is itself counted first; after that, further reads are ignored until the
    // next open.
    if (ended) c0_capture_slot_fwd = -1;
}

uint64_t gpu_get_c0_total(void) { return c0_history_count_fwd; }

int32_t gpu_get_c0_count(void)
{
    return static_cast<int32_t>(c0_history_count_fwd < C0_CAPACITY ? c0_history_count_fwd : C0_CAPACITY);
}

// Index 0 is the oldest record still held. After 300 reads it maps to slot 300 & 255 = 44, the
// next to be overwritten, and index 255 maps to 555 & 255 = 43, the newest. At exactly 256 reads
// both branches give the same slot.
static const C0Record* c0_at(int32_t index)
{
    if (index < 0 || index >= gpu_get_c0_count()) return nullptr;
    const uint64_t slot = c0_history_count_fwd > C0_CAPACITY ? (c0_history_count_fwd + static_cast<uint64_t>(index))
                                                             : static_cast<uint64_t>(index);
    return &c0_history_fwd[slot & (C0_CAPACITY - 1)];
}

int32_t gpu_get_c0_history(int32_t index, uint16_t* x, uint16_t* y, uint16_t* w, uint16_t* h, uint32_t* func,
                           uint32_t* sp, uint32_t* s1, uint32_t* first_word, uint32_t* second_word,
                           int32_t* words_read)
{
    const C0Record* r = c0_at(index);
    if (!r) return 0;
    if (x) *x = r->x;
    if (y) *y = r->y;
    if (w) *w = r->w;
    if (h) *h = r->h;
    if (func) *func = r->func;
    if (sp) *sp = r->sp;
    if (s1) *s1 = r->s1;
    if (first_word) *first_word = r->first[0];
    if (second_word) *second_word = r->first[1];
    if (words_read) *words_read = r->words;
    return 1;
}

// A result of 0 can mean either an index out of range or a read made in frame 0; gpu_get_c0_count
// tells them apart.
uint32_t gpu_get_c0_frame(int32_t index)
{
    const C0Record* r = c0_at(index);
    return r ? r->frame : 0;
}

//---- GP0 ring interface (no recorder is built in) -----------------------------------------------------

void gpu_gp0_ring_set_frozen(int32_t) {}
uint64_t gpu_gp0_ring_total(void) { return 0; }
uint32_t gpu_gp0_ring_capacity(void) { return 0; }
// Equals the longest fixed-length command in gp0_command_word_count, 12 words for 0x3C-0x3F.
uint32_t gpu_gp0_ring_max_words(void) { return 12; }
uint32_t gpu_gp0_ring_dump_frame(uint32_t, GpuGp0RingRecord*, uint32_t) { return 0; }
void gpu_gp0_ring_frame_span(uint32_t* first, uint32_t* last)
{
    if (first) *first = 0;
    if (last) *last = 0;
}
