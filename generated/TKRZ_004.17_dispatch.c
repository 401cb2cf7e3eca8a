// The game's dispatch tables as the offline recompiler (psx-recomp) emits
// them beside the game's generated functions, and the table lookups the
// dispatcher and the code guards make.
//
// Records are function entries (resume pc 0) or resume points inside a
// function; the index holds one 1-based record number per aligned word of the
// dispatchable text. Every bound (record count, index window, code ranges)
// is taken from the tables in use, g_psx_game_tables, which tests may replace.
// The last entry of each array is a terminator that is not a record.
#include "psx_code_guards.h"
#include "psx_cpu.h"
#include "psx_disc_services.h"
#include "psx_dispatch.h"
#include "psx_interrupts.h"

//---- tables --------------------------------------------------------------------------------------
static const PsxGameDispatchEntry k_psx_game_dispatch[] = {
    {0, 0, 0, 0, NULL},   // terminator
};
static const uint16_t k_psx_game_dispatch_index[] = {
    0,   // terminator
};
static const PsxGameCodeRange k_psx_game_code_ranges[] = {
    {0, 0},   // terminator
};

// The records of an array: its entries but the terminator.
#define records_of(a) ((uint32_t)(sizeof(a) / sizeof((a)[0]) - 1))

// The game's text window is physical 0x14A00 .. 0x699FF; the index starts at
// its first word.
const PsxGameDispatchTable k_psx_game_tables = {
    k_psx_game_dispatch, records_of(k_psx_game_dispatch),
    k_psx_game_dispatch_index, records_of(k_psx_game_dispatch_index), 0x14A00,
    k_psx_game_code_ranges, records_of(k_psx_game_code_ranges),
    0x14A00, 0x55000,
};

// The program the records were translated from: the SHA-256 of its whole
// PS-X EXE (empty when nothing is translated). Start-up dispatches them only
// when the game's program is that one.
const char psx_game_source_sha256[65] = "";

const PsxGameDispatchTable* g_psx_game_tables = &k_psx_game_tables;

const PsxGameDispatchTable* psx_game_tables_install(const PsxGameDispatchTable* tables)
{
    const PsxGameDispatchTable* old = g_psx_game_tables;
    g_psx_game_tables = tables ? tables : &k_psx_game_tables;
    return old;
}

//---- lookups -------------------------------------------------------------------------------------
// The record that starts exactly at address, or null.
static const PsxGameDispatchEntry* record_at(uint32_t address)
{
    const PsxGameDispatchTable* t = g_psx_game_tables;
    if (address & 3) return NULL;
    const uint32_t i = ((address & 0x1FFFFFFF) - t->index_base) >> 2;
    if (i >= t->index_count) return NULL;
    const uint32_t n = t->index[i];
    if (n == 0 || n > t->record_count) return NULL;
    const PsxGameDispatchEntry* e = &t->records[n - 1];
    if (e->guest_addr != address) return NULL;
    if (e->range_first > t->range_count || e->range_count > t->range_count - e->range_first) return NULL;
    return e;
}

int psx_game_address_in_text(uint32_t address)
{
    const PsxGameDispatchTable* t = g_psx_game_tables;
    return (address & 0x1FFFFFFF) - t->text_lo < t->text_len;
}

int psx_game_is_function_entry(uint32_t address) { return record_at(address) != NULL; }

int psx_game_text_native_ok(uint32_t address)
{
    const PsxGameDispatchEntry* e = record_at(address);
    return e && dirty_ram_text_native_ok_ranges_from(g_psx_game_tables->ranges + e->range_first, e->range_count,
                                                      address);
}

int psx_game_text_native_ok_full(uint32_t address)
{
    const PsxGameDispatchEntry* e = record_at(address);
    return e && dirty_ram_text_native_ok_ranges(g_psx_game_tables->ranges + e->range_first, e->range_count);
}

int psx_dispatch_game_compiled(CPUState* ctx, uint32_t address)
{
    const PsxGameDispatchEntry* e = record_at(address);
    if (e == NULL ||
        !dirty_ram_text_native_ok_ranges_from(g_psx_game_tables->ranges + e->range_first, e->range_count, address))
        return 0;
    psx_check_interrupts_dispatch_entry(ctx, address);
    ctx->pc = e->resume_pc;
    if (!psx_vsync_query_hle_try(ctx, address)) e->fn(ctx);
    return 1;
}

__attribute__((constructor)) void psx_cps_mark_game_ctor(void) { g_psx_cps_mode = 1; }
