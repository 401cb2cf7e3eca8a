// Guest address dispatch over a hand-written BIOS table and game table: the
// vector trampolines, kernel and shell key mapping, segment misses of BIOS
// and game code, the call
// contract with its bails, and the game-table lookups. The "generated"
// functions below follow the shape generated code has: resume compare tree,
// pc hand-off, cycle charging and exit bookkeeping.
#include <gtest/gtest.h>

#include "../core_support/core_machine.h"
#include "core/dirty_ram_interp_internal.h"
#include "diag/debug_server.h"
#include "psx_diag.h"
#include "psx_icache.h"
#include "psx_interp.h"
#include "psx_timing.h"

//---- link seams ----------------------------------------------------------------------------------
namespace {
int g_seg_misses;
uint32_t g_seg_addr, g_seg_canonical, g_seg_kind;
uint32_t g_bless_refuse_key;   // 0 = every kernel function may run
}  // namespace

extern "C" void __wrap__Z28psx_segment_miss_record_kindjjjjjj(uint32_t a, uint32_t canonical, uint32_t, uint32_t,
                                                              uint32_t, uint32_t kind)
{
    ++g_seg_misses;
    g_seg_addr = a;
    g_seg_canonical = canonical;
    g_seg_kind = kind;
}

extern "C" int __wrap_psx_kernel_bless_dispatchable(uint32_t key) { return key != g_bless_refuse_key; }

namespace {

CPUState g_ctx;
uint32_t g_ran[16];   // how often each test function ran
enum { RAN_A0, RAN_K500, RAN_K5C4, RAN_ROM, RAN_SHELL, RAN_LANDING, RAN_VECTOR, RAN_ROMVEC };

//---- BIOS-side functions -------------------------------------------------------------------------
void fn_a0(CPUState* c) { ++g_ran[RAN_A0]; c->pc = 0; }
void fn_k500(CPUState* c) { ++g_ran[RAN_K500]; c->pc = 0; }
void fn_k5c4(CPUState* c) { ++g_ran[RAN_K5C4]; c->pc = 0; }
void fn_rom(CPUState* c) { ++g_ran[RAN_ROM]; c->pc = 0; }
void fn_shell(CPUState* c) { ++g_ran[RAN_SHELL]; c->pc = 0; }
void fn_landing(CPUState* c) { ++g_ran[RAN_LANDING]; c->pc = 0; }

// X calls Y calls Z through nested dispatch levels, as the interpreter's
// nested calls and BIOS call emulation do; a level that sees the call bail
// stops at once.
constexpr uint32_t kY = 0x80007000, kZ = 0x80008000, kRetX = 0x80006008, kRetY = 0x80007008;
int32_t g_z_sp_delta;   // what Z does to $sp before it returns natively
// Each keeps its own $ra in a host local, as a guest function keeps it on its stack.
void fn_x(CPUState* c)
{
    const uint32_t ra = c->gpr[PSX_REG_RA];
    c->gpr[PSX_REG_RA] = kRetX;
    psx_dispatch_call(c, kY, kRetX);
    if (g_psx_call_bail) return;
    c->gpr[PSX_REG_RA] = ra;
    c->pc = 0;
}
void fn_y(CPUState* c)
{
    const uint32_t ra = c->gpr[PSX_REG_RA];
    c->gpr[PSX_REG_RA] = kRetY;
    psx_dispatch_call(c, kZ, kRetY);
    if (g_psx_call_bail) return;
    c->gpr[PSX_REG_RA] = ra;
    c->pc = 0;
}
void fn_z(CPUState* c)
{
    c->gpr[PSX_REG_SP] += static_cast<uint32_t>(g_z_sp_delta);
    c->pc = 0;   // a native return without naming a continuation
}
// Returns to ret by naming it (JR $ra) after moving the stack into the scratchpad.
void fn_jr_ra_scratch(CPUState* c)
{
    c->gpr[PSX_REG_SP] = 0x1F800200;
    c->pc = c->gpr[PSX_REG_RA];
}

const PsxBiosDispatchEntry k_bios_entries[] = {
    {0x000000A0, 0, fn_a0},
    {0x00000500, 0, fn_k500},
    {0x000005C4, 0, fn_k5c4},
    {0x00006000, 0, fn_x},
    {0x00007000, 0, fn_y},
    {0x00007008, 0, fn_landing},
    {0x00008000, 0, fn_z},
    {0x00009000, 0, fn_jr_ra_scratch},
    {0x1FC00100, 0, fn_rom},
    {0x1FC0A500, 0, fn_shell},
};
const PsxBiosDispatchTable k_bios_table = {k_bios_entries, sizeof k_bios_entries / sizeof k_bios_entries[0],
                                           0x30000, 0x13D44, 0x1FC0A500};
const PsxBiosImage k_image = {0x500, 0x4BA0, 0x1E4D4, 0, 0, 0x80000, 0, 0, "", "TEST", 0};
void test_dispatch(CPUState* c, uint32_t a) { psx_dispatch_impl(c, a, 0); }
void test_dispatch_call(CPUState* c, uint32_t a, uint32_t r) { psx_dispatch_impl(c, a, r); }
const PsxBiosBackend k_backend = {&k_image, test_dispatch, test_dispatch_call, nullptr, 0, nullptr, 0,
                                  "", "TEST", &k_bios_table};

//---- game functions ------------------------------------------------------------------------------
// func_80014A00: addiu sp,sp,-8; sw ra,4(sp); jal 0x80014B00; nop;
//   0x80014A10: addiu v0,v0,100; lw ra,4(sp); addiu sp,sp,8; jr ra; nop
void func_80014A00(CPUState* c)
{
    ++g_psx_cyc_bb_defer;
    if (c->pc != 0) {
        const uint32_t r = c->pc;
        c->pc = 0;
        if (r == 0x80014A10) goto L_80014A10;
    }
    g_psx_last_fn_entry = 0x80014A00;
    psx_icache_fetch(c, 0x80014A00);
    c->gpr[PSX_REG_SP] -= 8;
    psx_cyc_step(c, 1u << PSX_REG_SP);
    g_debug_last_store_pc = 0x80014A04;
    c->write32(c->gpr[PSX_REG_SP] + 4, c->gpr[PSX_REG_RA]);
    psx_cyc_step(c, (1u << PSX_REG_SP) | (1u << PSX_REG_RA));
    psx_cyc_step(c, 0);   // jal
    psx_icache_fetch(c, 0x80014A0C);
    psx_cyc_step(c, 0);   // delay slot
    c->gpr[PSX_REG_RA] = 0x80014A10;
    psx_cyc_batch_flush();
    psx_check_interrupts_at(c, 0x80014B00);
    c->pc = 0x80014B00;
    goto exit;
L_80014A10:
    psx_icache_fetch(c, 0x80014A10);
    c->gpr[PSX_REG_V0] += 100;
    psx_cyc_step(c, 1u << PSX_REG_V0);
    c->gpr[PSX_REG_RA] = psx_cyc_load_word(c, c->gpr[PSX_REG_SP] + 4, PSX_REG_RA, 1u << PSX_REG_SP);
    psx_cyc_step(c, (1u << PSX_REG_SP) | (1u << PSX_REG_RA));
    c->gpr[PSX_REG_SP] += 8;
    psx_cyc_step(c, 1u << PSX_REG_SP);
    psx_cyc_step(c, 1u << PSX_REG_RA);   // jr ra
    psx_cyc_step(c, 0);                   // delay slot
    psx_cyc_batch_flush();
    psx_check_interrupts_at(c, c->gpr[PSX_REG_RA]);
    c->pc = c->gpr[PSX_REG_RA];
exit:
    psx_cyc_bb_defer_end();
}

// func_80014B00: addiu v0,zero,5; jr ra; nop
void func_80014B00(CPUState* c)
{
    ++g_psx_cyc_bb_defer;
    if (c->pc != 0) c->pc = 0;   // no resume labels
    g_psx_last_fn_entry = 0x80014B00;
    psx_icache_fetch(c, 0x80014B00);
    c->gpr[PSX_REG_V0] = 5;
    psx_cyc_step(c, 1u << PSX_REG_V0);
    psx_cyc_step(c, 1u << PSX_REG_RA);
    psx_cyc_step(c, 0);
    psx_cyc_batch_flush();
    psx_check_interrupts_at(c, c->gpr[PSX_REG_RA]);
    c->pc = c->gpr[PSX_REG_RA];
    psx_cyc_bb_defer_end();
}

// func_80014C00: j 0x80014B00; nop -- a tail call of another function's entry.
void func_80014C00(CPUState* c)
{
    ++g_psx_cyc_bb_defer;
    if (c->pc != 0) c->pc = 0;
    g_psx_last_fn_entry = 0x80014C00;
    psx_icache_fetch(c, 0x80014C00);
    psx_cyc_step(c, 0);
    psx_cyc_step(c, 0);
    if (psx_game_text_native_ok(0x80014B00)) {
        c->pc = 0;
        func_80014B00(c);   // direct host call; its pc is this function's result
    } else {
        c->pc = 0x80014B00;
    }
    psx_cyc_bb_defer_end();
}

const PsxGameCodeRange k_ranges[] = {{0x80014A00, 0x24}, {0x80014B00, 0x0C}, {0x80014C00, 0x08}};
const PsxGameDispatchEntry k_records[] = {
    {0x80014A00, 0, 0, 1, func_80014A00},
    {0x80014A10, 0x80014A10, 0, 1, func_80014A00},
    {0x80014B00, 0, 1, 1, func_80014B00},
    {0x80014C00, 0, 2, 1, func_80014C00},
};
uint16_t g_index[129];
PsxGameDispatchTable g_game = {k_records, 4, g_index, 129, 0x14A00, k_ranges, 3, 0x14A00, 0x55000};

class Dispatch : public ::testing::Test {
protected:
    void SetUp() override
    {
        core_machine_reset(&g_ctx);
        psx_bios_activate(&k_backend);
        g_index[0] = 1;
        g_index[4] = 2;
        g_index[64] = 3;
        g_index[128] = 4;
        psx_game_tables_install(&g_game);
        // The game's text image: RAM as it is (zeros) over the game's
        // functions, so their compiled code may run; other bytes over the
        // BIOS shell's RAM copy, which holds the shell rather than game text
        // and so goes to the BIOS table.
        static uint8_t image[0x44000 - 0x14A00];
        std::memset(image, 0, sizeof image);
        std::memset(image + (0x30000 - 0x14A00), 0xFF, 0x44000 - 0x30000);
        dirty_ram_register_text_image(0x14A00, image, sizeof image);
        dirty_ram_text_guard_resync_after_restore();   // the shell's pages differ from the image
        for (uint32_t& r : g_ran) r = 0;
        g_seg_misses = 0;
        g_bless_refuse_key = 0;
        g_z_sp_delta = 0;
        g_ctx.gpr[PSX_REG_SP] = 0x801FFF00;
        // One cycle per instruction: the cache and load models are tested on their own.
        g_psx_icache_active = 0;
        g_psx_load_delay = 0;
    }
    void TearDown() override
    {
        psx_game_tables_install(nullptr);
        g_psx_icache_active = -1;
        g_psx_load_delay = -1;
    }
};

TEST_F(Dispatch, VectorTrampolinesRunInlineWithFourInstructionsCharged)
{
    struct Row {
        uint32_t dispatch, w[4];
    } rows[] = {
        {0x800000A0, {0x240805C4, 0x01000008, 0, 0}},            // ADDIU $t0,$zero; JR $t0; NOP; NOP
        {0x800000B0, {0x3C080000, 0x250805C4, 0x01000008, 0}},   // LUI/ADDIU $t0; JR $t0; NOP
        {0xA00000C0, {0x3C080000, 0x250805C4, 0x01000008, 0}},
        {0x000000B0, {0x240805C4, 0x01000008, 0, 0}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(::testing::Message() << std::hex << r.dispatch);
        for (int i = 0; i < 4; i++) core_poke((r.dispatch & 0xFF) + 4 * i, r.w[i]);
        g_ran[RAN_K5C4] = 0;
        g_ctx.gpr[PSX_REG_T0] = 0;
        const uint64_t before = psx_get_cycle_count();
        psx_dispatch(&g_ctx, r.dispatch);
        EXPECT_EQ(g_ran[RAN_K5C4], 1u);
        EXPECT_EQ(g_ctx.gpr[PSX_REG_T0], 0x5C4u);
        EXPECT_EQ(psx_get_cycle_count() - before, 4u);
    }
    // Any other content falls through to the table.
    core_poke(0xA0, 0x3C081234);
    psx_dispatch(&g_ctx, 0x800000A0);
    EXPECT_EQ(g_ran[RAN_A0], 1u);
}

TEST_F(Dispatch, SegmentMissesAndKeyMapping)
{
    struct Row {
        uint32_t dispatch;
        int ran;
        bool miss;
        uint32_t canonical;
    } rows[] = {
        {0x000005C4, RAN_K5C4, false, 0},
        {0x800005C4, RAN_K5C4, true, 0x000005C4},
        {0xBFC1E4D4, RAN_K500, true, 0x00000500},   // the kernel's ROM source runs the RAM kernel function
        {0xBFC00100, RAN_ROM, false, 0},
        {0x9FC00100, RAN_ROM, true, 0xBFC00100},
        {0x80030000, RAN_SHELL, false, 0},          // the shell's RAM copy
        {0xA0230000, RAN_SHELL, true, 0x80030000},  // a 2 MiB mirror of it through KSEG1
        {0xBFC0A500, RAN_SHELL, true, 0x80030000},  // its ROM source
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(::testing::Message() << std::hex << r.dispatch);
        g_ran[r.ran] = 0;
        g_seg_misses = 0;
        psx_dispatch(&g_ctx, r.dispatch);
        EXPECT_EQ(g_ran[r.ran], 1u);
        EXPECT_EQ(g_seg_misses, r.miss ? 1 : 0);
        if (r.miss) {
            EXPECT_EQ(g_seg_addr, r.dispatch);
            EXPECT_EQ(g_seg_canonical, r.canonical);
            EXPECT_EQ(g_seg_kind, 1u);
        }
    }
    EXPECT_EQ(g_debug_current_func_addr, 0x1FC0A500u);
}

TEST_F(Dispatch, ARefusedKernelFunctionIsNeverCalled)
{
    g_bless_refuse_key = 0x500;
    core_poke(0x500, 0x03E00008);   // jr $ra: the unknown-dispatch path follows it
    g_ctx.gpr[PSX_REG_RA] = kRetY;
    psx_dispatch(&g_ctx, 0x80000500);
    EXPECT_EQ(g_ran[RAN_K500], 0u);
    EXPECT_EQ(g_ran[RAN_LANDING], 1u);
}

TEST_F(Dispatch, NativeReturnWithUnchangedStackEndsTheCall)
{
    g_ctx.gpr[PSX_REG_RA] = 0x80001234;
    const uint64_t bails = g_psx_bail_first;
    psx_dispatch_call(&g_ctx, kZ, 0x80001234);
    EXPECT_EQ(g_ctx.pc, 0u);
    EXPECT_EQ(g_psx_call_bail, 0u);
    EXPECT_EQ(g_psx_bail_first, bails);
    EXPECT_EQ(g_psx_dispatch_depth, 0u);

    // A named return to ret is accepted across a switch into the scratchpad
    // stack only when $ra is ret.
    psx_dispatch_call(&g_ctx, 0x80009000, 0x80001234);
    EXPECT_EQ(g_ctx.pc, 0u);
    EXPECT_EQ(g_psx_call_bail, 0u);
}

TEST_F(Dispatch, ChangedStackBecomesABailThatUnwindsEveryLevel)
{
    g_z_sp_delta = -16;
    const uint64_t first = g_psx_bail_first, flat = g_psx_bail_flattened, resolved = g_psx_bail_resolved;
    psx_dispatch(&g_ctx, 0x80006000);   // X -> Y -> Z, two nested levels
    EXPECT_EQ(g_psx_bail_first - first, 1u);
    EXPECT_EQ(g_psx_bail_flattened - flat, 1u);   // only the outermost level resolves it
    EXPECT_EQ(g_psx_bail_resolved, resolved);
    EXPECT_EQ(g_ran[RAN_LANDING], 1u);            // continued at Z's $ra
    EXPECT_EQ(g_psx_call_bail, 0u);
    EXPECT_EQ(g_psx_dispatch_depth, 0u);

    g_z_sp_delta = 0;
    g_ran[RAN_LANDING] = 0;
    psx_dispatch(&g_ctx, 0x80006000);   // the same chain keeping the contract
    EXPECT_EQ(g_psx_bail_first - first, 1u);
    EXPECT_EQ(g_ran[RAN_LANDING], 0u);
}

TEST_F(Dispatch, JalReturnAddressIsAResumeEntry)
{
    g_ctx.gpr[PSX_REG_RA] = 0;   // the chain ends when the outer function returns
    g_ctx.gpr[PSX_REG_V0] = 0;
    const uint64_t before = psx_get_cycle_count();
    psx_dispatch(&g_ctx, 0x80014A00);
    EXPECT_EQ(g_ctx.gpr[PSX_REG_V0], 105u);   // 5 from the callee, then +100 after the resume
    EXPECT_EQ(g_ctx.gpr[PSX_REG_SP], 0x801FFF00u);
    EXPECT_EQ(g_ctx.pc, 0u);
    EXPECT_EQ(psx_get_cycle_count() - before, 12u);   // one cycle per instruction, all folded
    EXPECT_EQ(g_psx_cyc_bb_defer, 0);
    EXPECT_EQ(g_psx_cyc_batch, 0u);
}

TEST_F(Dispatch, UnknownResumeAddressRunsTheNormalEntry)
{
    g_psx_last_fn_entry = 0;
    g_ctx.pc = 0x80014A08;   // not one of the function's resume labels
    func_80014A00(&g_ctx);
    EXPECT_EQ(g_psx_last_fn_entry, 0x80014A00u);
    EXPECT_EQ(g_ctx.pc, 0x80014B00u);
    EXPECT_EQ(g_ctx.gpr[PSX_REG_RA], 0x80014A10u);

    g_psx_last_fn_entry = 0;
    g_ctx.pc = 0x80014A10;   // a resume label: no entry bookkeeping
    func_80014A00(&g_ctx);
    EXPECT_EQ(g_psx_last_fn_entry, 0u);
}

TEST_F(Dispatch, JumpToAnotherEntryIsADirectHostCall)
{
    g_ctx.gpr[PSX_REG_RA] = 0;
    g_ctx.gpr[PSX_REG_V0] = 0;
    psx_dispatch(&g_ctx, 0x80014C00);
    EXPECT_EQ(g_ctx.gpr[PSX_REG_V0], 5u);
    EXPECT_EQ(g_psx_last_fn_entry, 0x80014B00u);
}

TEST_F(Dispatch, GameTableLookups)
{
    EXPECT_TRUE(psx_game_is_function_entry(0x80014A00));
    EXPECT_TRUE(psx_game_is_function_entry(0x80014A10));   // a resume point
    EXPECT_TRUE(psx_game_text_native_ok(0x80014A10));
    EXPECT_FALSE(psx_game_text_native_ok(0x80014A04));     // one word past a record start
    EXPECT_FALSE(psx_game_is_function_entry(0x80014A04));
    EXPECT_FALSE(psx_game_text_native_ok(0x00014A00));     // the record is known by its KSEG0 address
    EXPECT_FALSE(psx_game_text_native_ok(0x80014A02));
    EXPECT_FALSE(psx_game_text_native_ok(0x80014C04));     // past the index window
    EXPECT_FALSE(psx_game_text_native_ok(0x800149FC));
    EXPECT_TRUE(psx_game_text_native_ok_full(0x80014B00));
    EXPECT_TRUE(psx_game_address_in_text(0x80014A00));
    EXPECT_TRUE(psx_game_address_in_text(0x000699FF));
    EXPECT_FALSE(psx_game_address_in_text(0x80069A00));
    EXPECT_FALSE(psx_game_address_in_text(0x800149FF));

    g_ctx.pc = 0x1234;
    EXPECT_EQ(psx_dispatch_game_compiled(&g_ctx, 0x80014A04), 0);
    EXPECT_EQ(g_ctx.pc, 0x1234u);   // a refusal changes nothing

    // The generated tables of this build are empty: every lookup refuses.
    psx_game_tables_install(nullptr);
    EXPECT_EQ(k_psx_game_tables.record_count, 0u);
    EXPECT_FALSE(psx_game_is_function_entry(0x80014A00));
    EXPECT_TRUE(psx_game_address_in_text(0x80014A00));
}

// Which kernel-RAM targets the table translates, as dispatch_one maps them:
// a record whose kernel body may run, anything in the shell's RAM copy, in
// every segment and mirror; not an address between records, nor a record
// whose body lost its verdict.
TEST_F(Dispatch, KernelTargetsTheTableTranslates)
{
    const struct {
        uint32_t address;
        uint32_t refuse;   // the bless verdict refused for this key
        int translated;
    } rows[] = {
        {0x80000500, 0, 1},     {0xA0000500, 0, 1},     {0x00200500, 0, 1},   // every segment, a 2 MiB mirror
        {0x80000504, 0, 0},     {0x80004000, 0, 0},                           // between records
        {0x80000500, 0x500, 0},                                                // the verdict refused
        {0x800005C4, 0x500, 1}, {0x80031000, 0, 1},                            // another record, the shell copy
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(::testing::Message() << std::hex << r.address);
        g_bless_refuse_key = r.refuse;
        EXPECT_EQ(psx_dispatch_kernel_translated(r.address), r.translated);
    }
}

// A kernel run follows its branches to targets the table does not
// translate, and hands a target it translates back to the dispatcher:
// J 0x80004080 is followed within one run, J 0x80007008 (a record) ends it.
TEST_F(Dispatch, KernelRunsFollowBranchesToWhatTheTableDoesNotTranslate)
{
    psx_write_word(0x80004000, 0x08000000u | (0x4080 >> 2));   // j 0x80004080
    psx_write_word(0x80004004, 0);
    psx_write_word(0x80004080, 0x08000000u | (0x7008 >> 2));   // j 0x80007008
    psx_write_word(0x80004084, 0);
    const uint64_t runs = g_dirty_ram_blocks_run;
    psx_dispatch(&g_ctx, 0x80004000);
    EXPECT_EQ(g_ran[RAN_LANDING], 1u);
    EXPECT_EQ(g_dirty_ram_blocks_run - runs, 1u);
}

// A jump into the game's text through a segment whose address has no
// translation, while another segment's alias is a function entry: the
// dirty-RAM dispatch notes a game miss with that alias as its home (KUSEG
// and KSEG1 both find the KSEG0 record), and the ledger's debug command
// lists it. An entry itself, or a word no alias starts a function at, is no
// miss. Each address holds "jr $ra", so the run returns to the landing.
TEST_F(Dispatch, GameTextAliasesWithoutATranslationAreSegmentMisses)
{
    struct Row {
        uint32_t dispatch, home;
    } rows[] = {
        {0x00014A00, 0x80014A00},
        {0xA0014B00, 0x80014B00},
        {0x80014A00, 0},   // the entry itself (its code changed, so it is interpreted)
        {0x00014A08, 0},   // no function starts at any alias
    };
    psx_segment_miss_reset();
    uint64_t total = 0;
    for (const Row& r : rows) {
        SCOPED_TRACE(::testing::Message() << std::hex << r.dispatch);
        core_poke(r.dispatch & 0x1FFFFFFF, 0x03E00008);   // jr $ra
        core_poke((r.dispatch & 0x1FFFFFFF) + 4, 0);
        g_ran[RAN_LANDING] = 0;
        g_seg_misses = 0;
        g_ctx.gpr[PSX_REG_RA] = kRetY;
        g_ctx.gpr[PSX_REG_SP] = 0x801FFE00;
        psx_dispatch(&g_ctx, r.dispatch);
        EXPECT_EQ(g_ran[RAN_LANDING], 1u);
        EXPECT_EQ(g_seg_misses, 0) << "no BIOS miss";
        if (r.home == 0) {
            EXPECT_EQ(psx_segment_miss_total(), total);
            continue;
        }
        ASSERT_EQ(psx_segment_miss_total(), ++total);
        PsxSegmentMiss m{};
        psx_segment_miss_get(&m, total - 1);
        EXPECT_EQ(m.pc, r.dispatch);
        EXPECT_EQ(m.home, r.home);
        EXPECT_EQ(m.ra, kRetY);
        EXPECT_EQ(m.sp, 0x801FFE00u);
        EXPECT_STREQ(psx_segment_miss_kind_name(m.kind), "game");
    }
    size_t len = 0;
    const std::string tail(debug_server_run_line("{\"cmd\":\"segment_misses\",\"tail\":4}", &len));
    EXPECT_NE(tail.find("\"tail\":2,\"entries\":[{\"seq\":0,\"pc\":\"0x00014A00\",\"home\":\"0x80014A00\","
                        "\"ra\":\"0x80007008\",\"sp\":\"0x801FFE00\",\"frame\":"),
              std::string::npos)
        << tail;
    EXPECT_NE(tail.find("\"pc\":\"0xA0014B00\",\"home\":\"0x80014B00\""), std::string::npos) << tail;
    EXPECT_NE(tail.find("\"kind\":\"game\"}]}"), std::string::npos) << tail;
    psx_segment_miss_reset();
}

TEST_F(Dispatch, NoActiveBackendRunsNothing)
{
    static const PsxBiosImage image = {};
    static const PsxBiosBackend empty = {&image, nullptr, nullptr, nullptr, 0, nullptr, 0, "", "", nullptr};
    psx_bios_activate(&empty);
    psx_dispatch(&g_ctx, 0x800005C4);
    psx_dispatch_call(&g_ctx, 0x800005C4, 0x80001000);
    EXPECT_EQ(g_ran[RAN_K5C4], 0u);
    EXPECT_EQ(psx_bios_activate(nullptr), 0);
    EXPECT_EQ(psx_bios_active, &empty);

    // The built-in backend dispatches through the same loop over its own (empty) table.
    ASSERT_TRUE(psx_bios_activate(&OpenBIOS_psx_bios_backend));
    EXPECT_STREQ(psx_bios_image.image_id, "OPENBIOS");
    EXPECT_EQ(OpenBIOS_psx_bios_backend.dispatch_table->count, 0u);
    EXPECT_EQ(g_psx_cps_mode, 1u);
}

}  // namespace
