// recomp_tables.cpp - the dispatch file: the game's records (function entries
// and resume points, sorted by address), the per-word index, the code ranges,
// the text window, the digest of the program they were made from, the
// lookups the dispatcher and the code guards make, and the start-up
// constructor.
//
// Design notes
//  (1) One record per address: a function entry wins over a resume point, and
//      of two functions that both resume at an address the one with the lower
//      entry keeps it (both translate the same words).
//  (2) A function's code ranges are its translated words merged into runs;
//      its resume records share them.
//  (3) Every bound the runtime uses is taken from the tables' own sizes; the
//      arrays end in a terminator that is not a record, so an empty table is
//      still a valid array.
#include <cstdarg>
#include <cstdio>
#include <map>
#include <stdexcept>

#include "recomp.h"

namespace Recomp {

// The format attribute makes the compiler check each call's arguments against its format string,
// with the format as parameter 2 and the values from parameter 3 on.
static void put(std::string* out, const char* f, ...) __attribute__((format(printf, 2, 3)));
static void put(std::string* out, const char* f, ...)
{
    // The buffer holds at most 511 characters plus the terminating zero, and that limit applies to
    // a whole call, even one that emits several lines. Longer fixed text such as k_tail is
    // appended to the string directly.
    char buf[512];
    va_list ap;
    va_start(ap, f);
    const int n = std::vsnprintf(buf, sizeof buf, f, ap);
    va_end(ap);
    // vsnprintf returns the length the full text would have had, so a result of 512 or more means
    // it was cut. Throwing here keeps a truncated line out of the generated source.
    if (n < 0 || static_cast<size_t>(n) >= sizeof buf) throw std::logic_error("emitted line too long");
    out->append(buf, static_cast<size_t>(n));
}

// One row of the emitted dispatch table. resume is 0 for a function entry and equals addr for a
// resume point; fn_entry names the generated function to call. range_first and range_count select
// that function's slice of the shared ranges list, so they are positions in it, not addresses.
struct Record {
    uint32_t addr, resume, fn_entry, range_first, range_count;
};

static const char k_head[] =
    "// The game's dispatch tables as the offline recompiler (psx-recomp) emits\n"
    "// them beside the game's generated functions, and the table lookups the\n"
    "// dispatcher and the code guards make.\n"
    "//\n"
    "// Records are function entries (resume pc 0) or resume points inside a\n"
    "// function; the index holds one 1-based record number per aligned word of the\n"
    "// dispatchable text. Every bound (record count, index window, code ranges)\n"
    "// is taken from the tables in use, g_psx_game_tables, which tests may replace.\n"
    "// The last entry of each array is a terminator that is not a record.\n"
    "#include \"psx_code_guards.h\"\n"
    "#include \"psx_cpu.h\"\n"
    "#include \"psx_disc_services.h\"\n"
    "#include \"psx_dispatch.h\"\n"
    "#include \"psx_interrupts.h\"\n";

// Fixed text that must follow the tables, since it refers to k_psx_game_tables. record_at masks
// the address to find its index slot but then compares the full address, so another mirror of the
// same word finds no record. It also finds resume points, so psx_game_is_function_entry answers
// yes for those. The window test needs one unsigned compare, because an address below text_lo
// wraps to a huge number. Dispatch sets ctx->pc to the record's resume pc before calling the
// function, and returns 0 without running anything when the guard refuses.
static const char k_tail[] =
    "\n"
    "const PsxGameDispatchTable* g_psx_game_tables = &k_psx_game_tables;\n"
    "\n"
    "const PsxGameDispatchTable* psx_game_tables_install(const PsxGameDispatchTable* tables)\n"
    "{\n"
    "    const PsxGameDispatchTable* old = g_psx_game_tables;\n"
    "    g_psx_game_tables = tables ? tables : &k_psx_game_tables;\n"
    "    return old;\n"
    "}\n"
    "\n"
    "//---- lookups -------------------------------------------------------------------------------------\n"
    "// The record that starts exactly at address, or null.\n"
    "static const PsxGameDispatchEntry* record_at(uint32_t address)\n"
    "{\n"
    "    const PsxGameDispatchTable* t = g_psx_game_tables;\n"
    "    if (address & 3) return NULL;\n"
    "    const uint32_t i = ((address & 0x1FFFFFFF) - t->index_base) >> 2;\n"
    "    if (i >= t->index_count) return NULL;\n"
    "    const uint32_t n = t->index[i];\n"
    "    if (n == 0 || n > t->record_count) return NULL;\n"
    "    const PsxGameDispatchEntry* e = &t->records[n - 1];\n"
    "    if (e->guest_addr != address) return NULL;\n"
    "    if (e->range_first > t->range_count || e->range_count > t->range_count - e->range_first) return NULL;\n"
    "    return e;\n"
    "}\n"
    "\n"
    "int psx_game_address_in_text(uint32_t address)\n"
    "{\n"
    "    const PsxGameDispatchTable* t = g_psx_game_tables;\n"
    "    return (address & 0x1FFFFFFF) - t->text_lo < t->text_len;\n"
    "}\n"
    "\n"
    "int psx_game_is_function_entry(uint32_t address) { return record_at(address) != NULL; }\n"
    "\n"
    "int psx_game_text_native_ok(uint32_t address)\n"
    "{\n"
    "    const PsxGameDispatchEntry* e = record_at(address);\n"
    "    return e && dirty_ram_text_native_ok_ranges_from(g_psx_game_tables->ranges + e->range_first, e->range_count,\n"
    "                                                      address);\n"
    "}\n"
    "\n"
    "int psx_game_text_native_ok_full(uint32_t address)\n"
    "{\n"
    "    const PsxGameDispatchEntry* e = record_at(address);\n"
    "    return e && dirty_ram_text_native_ok_ranges(g_psx_game_tables->ranges + e->range_first, e->range_count);\n"
    "}\n"
    "\n"
    "int psx_dispatch_game_compiled(CPUState* ctx, uint32_t address)\n"
    "{\n"
    "    const PsxGameDispatchEntry* e = record_at(address);\n"
    "    if (e == NULL ||\n"
    "        !dirty_ram_text_native_ok_ranges_from(g_psx_game_tables->ranges + e->range_first, e->range_count, address))\n"
    "        return 0;\n"
    "    psx_check_interrupts_dispatch_entry(ctx, address);\n"
    "    ctx->pc = e->resume_pc;\n"
    "    if (!psx_vsync_query_hle_try(ctx, address)) e->fn(ctx);\n"
    "    return 1;\n"
    "}\n"
    "\n"
    "__attribute__((constructor)) void psx_cps_mark_game_ctor(void) { g_psx_cps_mode = 1; }\n";

// Records, ranges and the index of the program, see (1) and (2).
static void build(const Image& img, const Program& p, std::vector<Record>* recs,
                  std::vector<std::pair<uint32_t, uint32_t>>* ranges, std::vector<uint16_t>* index)
{
    // The map gives one record per address and later yields them in ascending order, which is what
    // sorts the emitted table.
    std::map<uint32_t, Record> by_addr;
    for (const Function& f : p.functions) {
        const uint32_t first = static_cast<uint32_t>(ranges->size());
        // end is the address just past the open run, and 0 means no run is open yet. Merging
        // relies on ascending instruction addresses: 0x80010000, 0x80010004 and 0x80010010 become
        // the ranges {0x80010000, 8} and {0x80010010, 4}.
        uint32_t start = 0, end = 0;
        for (uint32_t a : f.insns) {
            if (end != 0 && a == end) {
                end += 4;
                continue;
            }
            if (end != 0) ranges->push_back({start, end - start});
            start = a;
            end = a + 4;
        }
        // The loop stores a run only when the next one starts, so the last run is stored here. A
        // function without instructions adds no range and gets a count of 0.
        if (end != 0) ranges->push_back({start, end - start});
        const uint32_t count = static_cast<uint32_t>(ranges->size()) - first;
        // Plain assignment replaces a resume record that an earlier function left at this address,
        // while emplace below leaves any existing record alone. Together they make entries win
        // whatever the order. Between two resume points the earlier function in p.functions wins,
        // so the lower-entry rule needs that list sorted by entry.
        by_addr[f.entry] = Record{f.entry, 0, f.entry, first, count};
        for (uint32_t a : f.resumes) by_addr.emplace(a, Record{a, a, f.entry, first, count});   // first one keeps it
    }
    // Record numbers start at 1 and are stored in 16 bits, so 65,535 is the largest that fits; one
    // more would wrap to 0, which means no record.
    if (by_addr.size() > 0xFFFF)
        throw std::runtime_error("the program needs " + std::to_string(by_addr.size()) +
                                 " dispatch records; the index holds at most 65,535");
    index->assign(img.words.size(), 0);
    for (const auto& [a, r] : by_addr) {
        // The record is pushed before the index is written, so size() is already its 1-based
        // number. With text_lo 0x80010000, a record at 0x80010010 lands in slot 4. Record
        // addresses must lie inside the image's text, in the same address segment as text_lo.
        recs->push_back(r);
        (*index)[(a - img.text_lo) >> 2] = static_cast<uint16_t>(recs->size());
    }
}

std::string emit_dispatch(const Image* img, const Program* p, const std::string&)
{
    std::vector<Record> recs;
    std::vector<std::pair<uint32_t, uint32_t>> ranges;
    std::vector<uint16_t> index;
    // These defaults stay in force when there is no image or program. The tables are then empty
    // and record_at finds nothing, yet psx_game_address_in_text still answers for this window.
    uint32_t lo = 0x14A00, len = 0x55000;   // the built-in title's text window
    if (img != nullptr && p != nullptr) {
        build(*img, *p, &recs, &ranges, &index);
        // The mask turns the load address into a physical one, matching the mask the emitted
        // lookups apply: 0x80010000 becomes 0x10000.
        lo = img->text_lo & 0x1FFFFFFF;
        len = static_cast<uint32_t>(4 * img->words.size());
    }
    std::string o = k_head;
    if (!p || p->functions.empty()) {
        o += "\n";
    } else {
        o += "\n//---- functions ----------------------------------------------------------------------------------\n";
        // The record table below takes the address of each function, so all of them must be
        // declared first.
        for (const Function& f : p->functions) put(&o, "void func_%08X(CPUState* ctx);\n", f.entry);
        o += "\n";
    }
    o += "//---- tables --------------------------------------------------------------------------------------\n"
         "static const PsxGameDispatchEntry k_psx_game_dispatch[] = {\n";
    // A resume point at 0x80010010 in the function at 0x80010000, with two ranges from position 0,
    // becomes {0x80010010u, 0x80010010u, 0, 2, func_80010000}.
    for (const Record& r : recs)
        put(&o, "    {0x%08Xu, 0x%08Xu, %u, %u, func_%08X},\n", r.addr, r.resume, r.range_first, r.range_count, r.fn_entry);
    o += "    {0, 0, 0, 0, NULL},   // terminator\n};\n"
         "static const uint16_t k_psx_game_dispatch_index[] = {\n";
    // Sixteen numbers go on a row and the last row may be shorter: 40 entries give rows of 16, 16
    // and 8.
    for (size_t i = 0; i < index.size(); i += 16) {
        o += "   ";
        for (size_t j = i; j < i + 16 && j < index.size(); j++) put(&o, " %u,", index[j]);
        o += "\n";
    }
    o += "    0,   // terminator\n};\n"
         "static const PsxGameCodeRange k_psx_game_code_ranges[] = {\n";
    for (const auto& [s, l] : ranges) put(&o, "    {0x%08Xu, 0x%X},\n", s, l);
    // records_of subtracts the terminator, so an array holding nothing else counts as 0 records.
    o += "    {0, 0},   // terminator\n};\n"
         "\n"
         "// The records of an array: its entries but the terminator.\n"
         "#define records_of(a) ((uint32_t)(sizeof(a) / sizeof((a)[0]) - 1))\n\n";
    // The upper bound is inclusive: the default window prints as 0x14A00 .. 0x699FF.
    put(&o, "// The game's text window is physical 0x%X .. 0x%X; the index starts at\n// its first word.\n", lo, lo + len - 1);
    // lo is passed twice, first as the base of the index and then as the start of the text window,
    // followed by the window's length in bytes. Index slots and window therefore cover the same
    // words when an image is given.
    put(&o,
        "const PsxGameDispatchTable k_psx_game_tables = {\n"
        "    k_psx_game_dispatch, records_of(k_psx_game_dispatch),\n"
        "    k_psx_game_dispatch_index, records_of(k_psx_game_dispatch_index), 0x%X,\n"
        "    k_psx_game_code_ranges, records_of(k_psx_game_code_ranges),\n"
        "    0x%X, 0x%X,\n"
        "};\n",
        lo, lo, len);
    // The digit check keeps the emitted text a plain string literal whatever the image holds.
    const std::string sha = img != nullptr ? img->source_sha256 : std::string();
    // An empty digest is accepted and emitted as an empty string; otherwise 64 digits plus the
    // terminating zero exactly fill the emitted char[65].
    if (sha.size() != 64 && !sha.empty()) throw std::logic_error("the source digest is not 64 hex digits");
    // Only lowercase hex passes, so a digest written with A to F throws.
    for (char c : sha)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) throw std::logic_error("the source digest is not hex");
    put(&o,
        "\n// The program the records were translated from: the SHA-256 of its whole\n"
        "// PS-X EXE (empty when nothing is translated). Start-up dispatches them only\n"
        "// when the game's program is that one.\n"
        "const char psx_game_source_sha256[65] = \"%s\";\n",
        sha.c_str());
    o += k_tail;
    return o;
}

}  // namespace Recomp
