// recomp_bios_module.cpp - BIOS module flavour: the glue that makes a BIOS
// translation a shared library the runtime loads at run time (psx-recomp
// bios --module): the module exports with the identity record, the backend
// record with its image description, dispatch table and kernel tables, and
// the module's own dispatch loop.
//
// Design notes
//  (1) A module links against no runtime symbol. Everything the built-in
//      dispatch loop calls or reads is reached through the two tables that
//      psx_bios_module_init receives (the overlay runtime callbacks and the
//      BIOS module host table) or through CPUState; the tables' addresses
//      are kept in two file statics that init sets and nothing else writes.
//  (2) The loop is the built-in one (runtime/core/psx_dispatch.cpp) step by
//      step, with the module's own table, copy windows and kernel window in
//      place of the active backend's (they are the same once it is active).
//      What the tables do not carry is left out: the debug server's entry
//      and dirty-break hooks and the function override hook (none is set in
//      a player's build), and the innermost call level the interpreter
//      consults before nesting a call. The interrupt check that ends an
//      outermost level is the callbacks table's.
//  (3) PSX_FORCE_INTERP is read from the environment once, with the code
//      guards' rule (set, not empty, not starting with '0'): no translation
//      runs then, as with the built-in loop.
//  (4) A translation without records carries no kernel window and no
//      shell copy: with nothing translated there is nothing to bless, and
//      every address goes to the runtime's miss path (host slot 5), which
//      interprets it as the interpreter backend does.
//  (5) Only numbers, the stem (letters, digits, '_') and the image id reach
//      the output; the text is plain C.
//  (6) The translated functions are in the hosted instruction form
//      (psx_hosted.h), in part files that are units of this one library:
//      the form's state (its table, its pending cycles) is defined here once
//      and bound to the callbacks table by init, before any of them runs.
//      Every unit defines PSX_HOSTED_EXACT_DEVICES: the module's charges
//      reach the clock at once, so the devices step at the instructions the
//      interpreter steps them at and a run on the module is the image's
//      interpreted run, instruction for instruction.
//  (7) Besides the four exports the loader requires, psx_bios_module_count_insns
//      takes the address of the runtime's translated-instruction counter
//      (the loader hands it when present): neither table carries it.
//  (8) The identity record psx_bios_module_identity is constant data (no
//      relocation): the loader reads its ABI tag and code-generation hash
//      from the file, through the segment that maps it, before it loads the
//      library, so a module made for another build runs nothing.
#include <cstdarg>
#include <cstdio>
#include <map>
#include <stdexcept>

#include "disc/crc32.h"
#include "disc/psx_sha256.h"
#include "recomp.h"

namespace Recomp {

static void putf(std::string* out, const char* f, ...) __attribute__((format(printf, 2, 3)));
static void putf(std::string* out, const char* f, ...)
{
    char buf[512];
    va_list ap;
    va_start(ap, f);
    const int n = std::vsnprintf(buf, sizeof buf, f, ap);
    va_end(ap);
    if (n < 0 || static_cast<size_t>(n) >= sizeof buf) throw std::logic_error("emitted line too long");
    out->append(buf, static_cast<size_t>(n));
}

// The loop and the exports: fixed text, see (2). BM_ stands for the module's
// names; nothing here depends on the image.
static const char k_loop[] = R"C(
//---- the runtime, through the two tables, see (1) -----------------------------------------------
static const OverlayRuntimeCallbacks* s_rt;
static const PsxBiosModuleHostCallbacks* s_host;

typedef int (*BmDirtyDispatchFn)(CPUState* ctx, uint32_t address, uint32_t ret);
typedef int (*BmAddressFn)(uint32_t address);
typedef uint32_t (*BmStartedFn)(void);
typedef void (*BmCtxAddressFn)(CPUState* ctx, uint32_t address);
typedef void (*BmCtxFn)(CPUState* ctx);
typedef void (*BmKeyFn)(uint32_t key);
typedef void (*BmSegmentMissFn)(uint32_t address, uint32_t home, uint32_t ra, uint32_t sp, uint32_t frame,
                                uint32_t kind);
typedef int (*BmHleHookFn)(CPUState* ctx, uint32_t phys);
typedef _Bool (*BmModGuestFn)(CPUState* ctx, uint32_t address);
typedef int (*BmModEntryFn)(CPUState* ctx, uint32_t address);
typedef void (*BmUnknownFn)(CPUState* ctx, uint32_t address, uint32_t key);

static int s_forced_interp = -1;   // see (3)

static int bm_forced_interp(void)
{
    if (s_forced_interp < 0) {
        const char* v = getenv("PSX_FORCE_INTERP");
        s_forced_interp = v != NULL && v[0] != '\0' && v[0] != '0';
    }
    return s_forced_interp;
}

//---- helpers ------------------------------------------------------------------------------------
static int bm_in_window(uint32_t x, uint32_t lo, uint32_t len) { return x - lo < len; }

static const PsxBiosDispatchEntry* bm_lookup(uint32_t key)
{
    uint32_t lo = 0, hi = BM_RECORD_COUNT;
    while (lo < hi) {
        const uint32_t mid = lo + (hi - lo) / 2;
        if (bm_records[mid].key < key) lo = mid + 1;
        else hi = mid;
    }
    return (lo < BM_RECORD_COUNT && bm_records[lo].key == key) ? &bm_records[lo] : NULL;
}

static int bm_in_scratchpad(uint32_t sp) { return sp - 0x1F800000u < 0x400u; }

// The stack of a level that reached its expected return, as the built-in loop judges it.
static int bm_stack_matches(const CPUState* ctx, uint32_t entry_sp, uint32_t ret)
{
    const uint32_t sp = ctx->gpr[PSX_REG_SP];
    if (bm_in_scratchpad(entry_sp) == bm_in_scratchpad(sp)) return sp == entry_sp;
    return ctx->gpr[PSX_REG_RA] == ret;
}

// One scoreboard step naming only $t0 or nothing, its issue charged through
// the callbacks table.
static void bm_step(CPUState* ctx, int names_t0)
{
    uint8_t* const slot = &ctx->ld_slots[ctx->ld_cur];
    if (*slot > 0) --*slot;
    else s_rt->cpu_charge(1);
    if (names_t0) ctx->ld_slots[PSX_REG_T0] = 0;
    const uint8_t pending = ctx->ld_pending;
    ctx->ld_slots[pending] = (uint8_t)ctx->ld_pending_stall;
    ctx->ld_cur = (uint8_t)(ctx->ld_cur | (pending & 31));
    ctx->ld_last = pending;
    ctx->ld_pending = 32;
}

static int32_t bm_sext16(uint32_t v) { return (int16_t)(v & 0xFFFFu); }

// The A0/B0/C0 call vectors' two four-instruction forms that load $t0 and
// jump to it, run in place with each instruction fetched and stepped.
static int bm_vector_trampoline(CPUState* ctx, uint32_t a, uint32_t phys)
{
    const uint32_t w0 = ctx->read32(phys), w1 = ctx->read32(phys + 4);
    const uint32_t w2 = ctx->read32(phys + 8), w3 = ctx->read32(phys + 12);
    uint32_t target, i;
    int names[4];
    if ((w0 >> 16) == 0x3C08u && (w1 >> 16) == 0x2508u && w2 == 0x01000008u && w3 == 0) {
        target = (w0 << 16) + (uint32_t)bm_sext16(w1);   // LUI/ADDIU $t0; JR $t0; NOP
        names[0] = names[1] = names[2] = 1;
        names[3] = 0;
    } else if ((w0 >> 16) == 0x2408u && w1 == 0x01000008u && w2 == 0 && w3 == 0) {
        target = (uint32_t)bm_sext16(w0);                 // ADDIU $t0,$zero; JR $t0; NOP; NOP
        names[0] = names[1] = 1;
        names[2] = names[3] = 0;
    } else {
        return 0;
    }
    for (i = 0; i < 4; i++) {
        ((BmCtxAddressFn)s_rt->icache_fetch_fn)(ctx, a + 4 * i);
        bm_step(ctx, names[i]);
    }
    ctx->gpr[PSX_REG_T0] = target;
    ctx->pc = target;
    return 1;
}

//---- one dispatch -------------------------------------------------------------------------------
// Runs the code at a once; leaves the continuation (or 0) in pc.
static void bm_dispatch_one(CPUState* ctx, uint32_t a, uint32_t ret)
{
    const uint32_t phys = a & 0x1FFFFFFFu;
    const int ram = (a & 0x1F800000u) == 0;
    const BmDirtyDispatchFn dirty_dispatch = (BmDirtyDispatchFn)s_host->dirty_ram_dispatch;
    BmHleHookFn hle;
    const PsxBiosDispatchEntry* e;
    uint32_t key, canonical;
    int started, shell, kernel_key, check_segment;
    ((BmCtxAddressFn)s_host->fntrace_record)(ctx, a);
    ctx->pc = 0;

    if (*(const uint32_t*)s_host->mod_guest_functions != 0 && ((BmModGuestFn)s_host->mod_dispatch_guest_function)(ctx, a))
        return;
    hle = *(const BmHleHookFn*)s_host->bios_hle_hook;
    if (hle != NULL && hle(ctx, phys)) {
        ctx->pc = ctx->gpr[PSX_REG_RA];
        return;
    }
    if (((phys & 0x1FFFFFEFu) == 0xA0u || phys == 0xC0u) && bm_vector_trampoline(ctx, a, phys)) return;

    started = ((BmStartedFn)s_host->fntrace_is_game_started)() != 0;
    shell = bm_in_window(phys, BM_SHELL_RAM_LO, BM_SHELL_LEN);
    if (shell && started) {
        ((BmAddressFn)s_host->dirty_ram_text_native_ok)(phys);
        if (dirty_dispatch(ctx, a, ret)) return;
    } else if (shell && ((BmAddressFn)s_host->dirty_ram_text_native_ok)(phys)) {
        if (dirty_dispatch(ctx, a, ret)) return;
    } else if (((BmAddressFn)s_host->game_address_in_text)(a) && ((BmAddressFn)s_host->dirty_ram_is_dirty)(phys)) {
        if (dirty_dispatch(ctx, a, ret)) return;
    }

    // The key under which the table knows the code at a.
    if (ram) {
        key = phys & *(const uint32_t*)s_host->ram_mask;
        if (bm_in_window(key, BM_SHELL_RAM_LO, BM_SHELL_LEN)) key = key - BM_SHELL_RAM_LO + BM_SHELL_ROM_PHYS;
    } else if (BM_KERNEL_LEN != 0 && bm_in_window(phys, 0x1FC00000u + BM_KERNEL_ROM_OFF, BM_KERNEL_LEN)) {
        key = phys - (0x1FC00000u + BM_KERNEL_ROM_OFF) + BM_KERNEL_RAM_LO;
    } else {
        key = phys;
    }

    e = bm_forced_interp() ? NULL : bm_lookup(key);
    kernel_key = BM_KERNEL_LEN != 0 && bm_in_window(key, BM_KERNEL_RAM_LO, BM_KERNEL_LEN);
    if (e != NULL && kernel_key && !((BmAddressFn)s_host->kernel_bless_dispatchable)(key)) e = NULL;
    if (e == NULL) {
        // Not translated here: the runtime's dirty-RAM dispatch and interpreter, see (4).
        if (!dirty_dispatch(ctx, a, ret)) ((BmUnknownFn)s_rt->unknown_dispatch)(ctx, a, key);
        return;
    }

    if (((BmModEntryFn)s_rt->mod_function_entry)(ctx, a)) return;
    *(uint32_t*)s_host->debug_current_func_addr = key;
    ((BmKeyFn)s_host->trace_dispatch)(key);
    check_segment = 1;
    canonical = key;
    if (!kernel_key) {
        if (BM_SHELL_LEN != 0 && bm_in_window(key, BM_SHELL_ROM_PHYS, BM_SHELL_LEN))
            canonical = 0x80000000u | (key - BM_SHELL_ROM_PHYS + BM_SHELL_RAM_LO);   // KSEG0 shell copy
        else if (bm_in_window(key, 0x1FC00000u, 0x80000u))
            canonical = key | 0xA0000000u;                                        // KSEG1 ROM
        else
            check_segment = 0;
    }
    if (check_segment && (a ^ canonical) > 0x1FFFFFFFu)
        ((BmSegmentMissFn)s_host->segment_miss_record_kind)(a, canonical, ctx->gpr[PSX_REG_RA], ctx->gpr[PSX_REG_SP],
                                                             (uint32_t)*(const uint64_t*)s_host->frame_count, 1);
    e->fn(ctx);
    ++*(uint64_t*)s_host->dispatch_static_hits;
}

//---- the loop -----------------------------------------------------------------------------------
static void bm_dispatch_loop(CPUState* ctx, uint32_t address, uint32_t ret)
{
    uint32_t* const depth = (uint32_t*)s_host->dispatch_depth;
    uint32_t* const bail = (uint32_t*)s_rt->call_bail;
    const uint32_t entry_depth = (*depth)++;
    const uint32_t entry_sp = ctx->gpr[PSX_REG_SP];
    uint32_t a = address;
    for (;;) {
        bm_dispatch_one(ctx, a, ret);
        ((BmCtxFn)s_host->rfe_escape_check)(ctx);

        if (*bail) {
            if (ret != 0 && ctx->pc == ret && ctx->gpr[PSX_REG_SP] == entry_sp) {
                *bail = 0;
                ++*(uint64_t*)s_rt->bail_resolved;
                break;
            }
            if (entry_depth != 0) {
                *depth = entry_depth;
                return;
            }
            *bail = 0;
            ++*(uint64_t*)s_host->bail_flattened;
            a = ctx->pc;
            continue;
        }
        if (ctx->pc != 0) {
            if (ret != 0 && ctx->pc == ret && bm_stack_matches(ctx, entry_sp, ret)) break;
            a = ctx->pc;
            continue;
        }
        // pc = 0: a native return without continuation.
        if (ret == 0) {
            *depth = entry_depth;
            if (entry_depth == 0) s_rt->ci(ctx);
            return;
        }
        if (ctx->gpr[PSX_REG_SP] == entry_sp && ctx->gpr[PSX_REG_RA] == ret) break;
        ctx->pc = ctx->gpr[PSX_REG_RA];
        *bail = 1;
        ++*(uint64_t*)s_rt->bail_first;
        if (entry_depth != 0) {
            *depth = entry_depth;
            return;
        }
        *bail = 0;
        ++*(uint64_t*)s_host->bail_flattened;
        a = ctx->pc;
    }
    // Returning to the caller of a call with an expected return.
    *depth = entry_depth;
    ctx->pc = 0;
    if (entry_depth == 0) {
        s_rt->ci_at(ctx, ret);
        if (ctx->pc == ret) ctx->pc = 0;
    }
}

static void bm_dispatch(CPUState* ctx, uint32_t address) { bm_dispatch_loop(ctx, address, 0); }
static void bm_dispatch_call(CPUState* ctx, uint32_t address, uint32_t ret) { bm_dispatch_loop(ctx, address, ret); }

static const PsxBiosBackend bm_backend = {
    &bm_image,
    bm_dispatch,
    bm_dispatch_call,
    BM_BODY_COUNT ? bm_kernel_bodies : NULL,
    BM_BODY_COUNT,
    NULL,
    0,
    BM_SHA256,
    BM_IMAGE_ID,
    &bm_table,
};

//---- the exports --------------------------------------------------------------------------------
// Read from the file before the library is loaded, see (8).
BM_EXPORT const PsxBiosModuleIdentity psx_bios_module_identity = {PSX_BIOS_MODULE_ABI, PSX_OVERLAY_CODEGEN_HASH};

BM_EXPORT uint32_t psx_bios_module_abi(void) { return PSX_BIOS_MODULE_ABI; }
BM_EXPORT uint32_t psx_bios_module_codegen_hash(void) { return PSX_OVERLAY_CODEGEN_HASH; }

// Keeps the two tables; refuses a host table of another size or a table
// without an entry the loop calls.
BM_EXPORT int psx_bios_module_init(const OverlayRuntimeCallbacks* callbacks, const PsxBiosModuleHostCallbacks* host)
{
    if (callbacks == NULL || host == NULL || host->size != sizeof(PsxBiosModuleHostCallbacks)) return 0;
    if (callbacks->ci == NULL || callbacks->ci_at == NULL || callbacks->cpu_charge == NULL ||
        callbacks->unknown_dispatch == NULL || callbacks->icache_fetch_fn == NULL ||
        callbacks->mod_function_entry == NULL || callbacks->call_bail == NULL || callbacks->bail_first == NULL ||
        callbacks->bail_resolved == NULL)
        return 0;
    if (host->dirty_ram_dispatch == NULL || host->dirty_ram_is_dirty == NULL || host->dirty_ram_text_native_ok == NULL ||
        host->kernel_bless_dispatchable == NULL || host->game_address_in_text == NULL ||
        host->fntrace_is_game_started == NULL || host->fntrace_record == NULL || host->trace_dispatch == NULL ||
        host->segment_miss_record_kind == NULL || host->rfe_escape_check == NULL || host->bios_hle_hook == NULL ||
        host->dispatch_depth == NULL || host->dispatch_static_hits == NULL || host->debug_current_func_addr == NULL ||
        host->bail_flattened == NULL || host->ram_mask == NULL || host->frame_count == NULL ||
        host->mod_guest_functions == NULL || host->mod_dispatch_guest_function == NULL)
        return 0;
    if (!BM_BIND(callbacks)) return 0;
    s_rt = callbacks;
    s_host = host;
    return 1;
}

BM_EXPORT const PsxBiosBackend* psx_bios_module_backend(void) { return &bm_backend; }

// The translated functions count their instructions into the runtime's
// counter (its address, from the loader once init succeeded), so a run on
// the module counts what the same run on the interpreter counts.
BM_EXPORT void psx_bios_module_count_insns(uint64_t* counter) { BM_COUNT_INTO(counter); }
)C";

std::string emit_bios_module(const std::vector<uint8_t>& rom, const BiosLayout& l, const std::vector<Program>& progs,
                             const std::string& stem, const std::string& image_id, bool translated)
{
    std::map<uint32_t, BiosRecord> recs;
    std::vector<BiosBody> bodies;
    if (translated) bios_records(l, progs, &recs, &bodies);
    const char* s = stem.c_str();
    std::string o;
    putf(&o, "// %s_module.c - the BIOS module of the image %s as the offline recompiler\n", stem.c_str(), image_id.c_str());
    o += "// emits it (psx-recomp bios --module): the module exports and identity\n"
         "// record, the backend record with its image description, dispatch and kernel\n"
         "// tables, and the module's own dispatch loop, which reaches the runtime only\n"
         "// through the two tables psx_bios_module_init keeps. Do not edit: the build\n"
         "// writes this file again from the ROM. Every count is taken from its table\n"
         "// (the last entry of each array is a terminator, not a record).\n"
         "#include <stdint.h>\n#include <stdlib.h>\n\n";
    if (translated)   // the functions' hosted form: its state is defined here, once, see (6)
        o += "#define PSX_HOSTED_MULTI_TU 1\n#define PSX_HOSTED_EXACT_DEVICES 1\n#include \"psx_hosted.h\"\n";
    o += "#include \"psx_bios_backend.h\"\n#include \"psx_bios_module.h\"\n"
         "#include \"psx_codegen_identity.h\"\n#include \"psx_cpu.h\"\n\n"
         "#define BM_EXPORT __attribute__((visibility(\"default\")))\n";
    o += translated ? "PSX_HOSTED_DEFINE_STATE\n#define BM_BIND(callbacks) psx_hosted_bind(callbacks)\n"
                      "#define BM_COUNT_INTO(counter) psx_hosted_count_insns_into(counter)\n\n"
                    : "#define BM_BIND(callbacks) 1\n#define BM_COUNT_INTO(counter) (void)(counter)\n\n";
    o += "//---- functions ----------------------------------------------------------------------------------\n";
    for (const auto& [k, r] : recs)
        if (r.entry) putf(&o, "void %s_func_%08X(CPUState* ctx);\n", s, r.fn_phys);
    for (const auto& [k, r] : recs)
        if (!r.entry)
            putf(&o, "static void bm_cont_%08X(CPUState* ctx)\n{\n    ctx->pc = 0x%08Xu;\n    %s_func_%08X(ctx);\n}\n",
                 r.resume, r.resume, s, r.fn_phys);
    o += "\n//---- tables --------------------------------------------------------------------------------------\n"
         "static const PsxBiosDispatchEntry bm_records[] = {\n";
    for (const auto& [k, r] : recs) {
        if (r.entry) putf(&o, "    {0x%08Xu, 0, %s_func_%08X},\n", k, s, r.fn_phys);
        else putf(&o, "    {0x%08Xu, 0, bm_cont_%08X},\n", k, r.resume);
    }
    o += "    {0, 0, NULL},   // terminator\n};\n"
         "#define BM_RECORD_COUNT ((uint32_t)(sizeof bm_records / sizeof bm_records[0] - 1))\n\n"
         "// For each RAM kernel key, the body that contains it (sorted by entry).\n"
         "static const PsxKernelBody bm_kernel_bodies[] = {\n";
    for (const BiosBody& b : bodies) putf(&o, "    {0x%08Xu, 0x%08Xu, 0x%08Xu},\n", b.entry, b.start, b.end);
    o += "    {0, 0, 0},   // terminator\n};\n"
         "#define BM_BODY_COUNT ((uint32_t)(sizeof bm_kernel_bodies / sizeof bm_kernel_bodies[0] - 1))\n\n";
    // The copy windows, see (4).
    const bool windows = translated && !recs.empty();
    if (windows) {
        putf(&o, "// The kernel runs at RAM 0x%X, copied from ROM offset 0x%X (%u bytes).\n", l.kernel_ram_lo,
             l.kernel_rom_off, l.kernel_len);
        putf(&o, "#define BM_KERNEL_RAM_LO 0x%Xu\n#define BM_KERNEL_LEN 0x%Xu\n#define BM_KERNEL_ROM_OFF 0x%Xu\n",
             l.kernel_ram_lo, l.kernel_len, l.kernel_rom_off);
        putf(&o, "#define BM_SHELL_RAM_LO 0x%Xu\n#define BM_SHELL_LEN 0x%Xu\n#define BM_SHELL_ROM_PHYS 0x%08Xu\n\n",
             l.shell_ram_lo, l.shell_len, l.shell_rom_phys);
    } else {
        o += "// Nothing translated: no kernel window and no shell copy.\n"
             "#define BM_KERNEL_RAM_LO 0u\n#define BM_KERNEL_LEN 0u\n#define BM_KERNEL_ROM_OFF 0u\n"
             "#define BM_SHELL_RAM_LO 0u\n#define BM_SHELL_LEN 0u\n#define BM_SHELL_ROM_PHYS 0u\n\n";
    }
    o += "static const PsxBiosDispatchTable bm_table = {\n"
         "    BM_RECORD_COUNT ? bm_records : NULL, BM_RECORD_COUNT, BM_SHELL_RAM_LO, BM_SHELL_LEN, BM_SHELL_ROM_PHYS,\n};\n\n";
    uint32_t sum = 0;
    for (size_t i = 0; i + 3 < rom.size(); i += 4)
        sum += rom[i] | (rom[i + 1] << 8) | (rom[i + 2] << 16) | (static_cast<uint32_t>(rom[i + 3]) << 24);
    uint8_t d[32];
    psx_sha256_compute(rom.data(), rom.size(), d);
    std::string sha;
    for (uint8_t x : d) {
        char b[3];
        std::snprintf(b, sizeof b, "%02x", x);
        sha += b;
    }
    putf(&o, "#define BM_SHA256 \"%s\"\n#define BM_IMAGE_ID \"%s\"\n\n", sha.c_str(), image_id.c_str());
    putf(&o, "static const PsxBiosImage bm_image = {\n"
             "    BM_KERNEL_RAM_LO, BM_KERNEL_RAM_LO + BM_KERNEL_LEN, BM_KERNEL_ROM_OFF,   // kernel copy window\n"
             "    0x%X, 0x%X,   // boot-skip shell entry, delivered-event return\n"
             "    0x%X, 0x%08Xu, 0x%08Xu,   // size, CRC-32, word sum\n"
             "    BM_SHA256, BM_IMAGE_ID, 0,\n};\n",
         windows ? l.shell_entry_phys : 0, windows ? l.deliver_event_ret : 0, static_cast<uint32_t>(rom.size()),
         crc32_compute(rom.data(), rom.size()), sum);
    o += k_loop;
    return o;
}

}  // namespace Recomp
