// The decoded blocks and the wait loops held against the instruction core:
// each program runs once with blocks (and wait loops taken ahead) and once
// one instruction at a time, and both runs must leave the same registers,
// load scoreboard, held load, clock, instruction count and memory. The wait
// loops must also have been taken ahead, so the comparison is not empty.
// The poll loops on device registers run three ways (blocks with the loops
// taken ahead, blocks without, the instruction core alone) on freshly reset
// devices and must also leave the same device state, digest by digest.
#include <cstring>
#include <functional>
#include <vector>

#include "core/dirty_ram_interp_internal.h"
#include "core/interp_decode_cache.h"
#include "core/interrupts_internal.h"
#include "devices/dma.h"
#include "devices/mdec.h"
#include "devices/sio.h"
#include "devices/spu.h"
#include "devices/timers.h"
#include "disc/cdrom.h"
#include "gpu/gpu.h"
#include "interp_support.h"
#include "psx_icache.h"
#include "psx_savestate.h"

using namespace interp_test;

namespace {

CPUState g_ctx;

constexpr uint32_t T0 = 8, T1 = 9, T2 = 10, T3 = 11, T4 = 12, T5 = 13;
constexpr uint32_t CODE = 0x80100000;     // above the overlay floor: dirty by rule
constexpr uint32_t KCODE = 0x80004000;    // kernel RAM: loads there are held for one instruction
constexpr uint32_t DATA = 0x80180000;
constexpr uint32_t CLEAN = 0x80008000;    // clean low RAM: the run hands back there

constexpr uint32_t SW(uint32_t rt, uint32_t base, uint32_t off) { return I(43, base, rt, off); }
constexpr uint32_t SB(uint32_t rt, uint32_t base, uint32_t off) { return I(40, base, rt, off); }
constexpr uint32_t SH(uint32_t rt, uint32_t base, uint32_t off) { return I(41, base, rt, off); }
constexpr uint32_t LBU(uint32_t rt, uint32_t base, uint32_t off) { return I(36, base, rt, off); }
constexpr uint32_t LHU(uint32_t rt, uint32_t base, uint32_t off) { return I(37, base, rt, off); }
constexpr uint32_t ANDI(uint32_t rt, uint32_t rs, uint32_t imm) { return I(12, rs, rt, imm); }
constexpr uint32_t AND(uint32_t rd, uint32_t rs, uint32_t rt) { return R(36, rs, rt, rd); }
constexpr uint32_t SRL(uint32_t rd, uint32_t rt, uint32_t sa) { return R(2, 0, rt, rd, sa); }
constexpr uint32_t BGTZ(uint32_t rs, int32_t off) { return I(7, rs, 0, static_cast<uint32_t>(off)); }
constexpr uint32_t LUI(uint32_t rt, uint32_t imm) { return I(15, 0, rt, imm); }
constexpr uint32_t ORI(uint32_t rt, uint32_t rs, uint32_t imm) { return I(13, rs, rt, imm); }
constexpr uint32_t SLTIU(uint32_t rt, uint32_t rs, uint32_t imm) { return I(11, rs, rt, imm); }
constexpr uint32_t BNE(uint32_t rs, uint32_t rt, int32_t off) { return I(5, rs, rt, static_cast<uint32_t>(off)); }
constexpr uint32_t JUMP(uint32_t target) { return J(2, target); }

struct Program {
    const char* name;
    uint32_t entry;
    std::vector<uint32_t> words;
    bool through_store_path;   // written with guest stores (kernel RAM must be dirty to run)
    bool waits;                // a wait loop: some iterations must be taken ahead
    uint32_t start = 0;        // where the run starts when not at entry
    const PsxGameDispatchTable* tables = nullptr;   // the game's tables, when not the built-in ones
    bool in_handler = false;   // runs as inside an exception handler, interrupts off
};

struct State {
    uint32_t gpr[32], hi, lo, pc;
    uint8_t ld[36];
    int32_t stall;
    PsxLdDelayRecord held;
    uint64_t cycles, insns;
    std::vector<uint8_t> data;
};

State run(const Program& p, bool blocks)
{
    interp_machine_reset(&g_ctx);
    if (p.tables != nullptr) psx_game_tables_install(p.tables);
    interp_blocks_flush();
    psx_icache_reset();   // both runs start with a cold cache
    g_interp_blocks_on = blocks;
    g_interp_wait_ahead_on = blocks;
    for (size_t i = 0; i < p.words.size(); i++) {
        const uint32_t a = p.entry + 4 * static_cast<uint32_t>(i);
        if (p.through_store_path) psx_write_word(a, p.words[i]);
        else core_poke(a & 0x1FFFFFFF, p.words[i]);
    }
    // With the game's tables of its own, the words are a program loaded
    // without translations: code written by the loader.
    if (p.tables != nullptr)
        dirty_ram_mark_executable_range(p.entry & 0x1FFFFFFF, 4 * static_cast<uint32_t>(p.words.size()));
    for (uint32_t i = 0; i < 64; i++) core_poke((DATA & 0x1FFFFFFF) + 4 * i, i * 0x01010101u);
    g_ctx.gpr[T3] = DATA;
    const uint64_t insns0 = g_dirty_ram_insns_run;
    EXPECT_EQ(dirty_ram_dispatch(&g_ctx, p.start != 0 ? p.start : p.entry, 0), 1) << p.name;
    State s{};
    std::memcpy(s.gpr, g_ctx.gpr, sizeof s.gpr);
    s.hi = g_ctx.hi;
    s.lo = g_ctx.lo;
    s.pc = g_ctx.pc;
    std::memcpy(s.ld, g_ctx.ld_slots, sizeof s.ld);
    s.stall = g_ctx.ld_pending_stall;
    dirty_ram_ld_delay_save(&s.held);
    s.cycles = psx_get_cycle_count();
    s.insns = g_dirty_ram_insns_run - insns0;
    for (uint32_t i = 0; i < 256; i++) s.data.push_back(static_cast<uint8_t>(psx_read_byte_raw(DATA + i)));
    g_interp_blocks_on = 1;
    g_interp_wait_ahead_on = 1;
    return s;
}

// The devices' state after a run, as the machine-state digests and the
// bus's and CD-ROM trace's counts see it.
struct Devices {
    NetplayCoreDigests core;
    uint32_t av, spu, mdec, aux, cd, spad, dma, sio, master;
    uint64_t mmio, cd_trace_seq, cd_trace_hash;
};

Devices devices_now(const CPUState* ctx)
{
    Devices d{};
    netplay_core_digest_parts(ctx, &d.core);
    d.av = netplay_av_digest();
    d.spu = netplay_spu_digest();
    d.mdec = netplay_mdec_digest();
    d.aux = netplay_aux_digest();
    d.cd = netplay_cdrom_digest();
    d.spad = netplay_spad_digest();
    d.dma = netplay_dma_digest();
    d.sio = netplay_sio_digest();
    d.master = netplay_master_digest(ctx);
    d.mmio = g_mmio_access_count;
    const PsxCdromTraceEntry* t = nullptr;
    d.cd_trace_seq = cdrom_debug_get_trace(&t);
    uint64_t h = 1469598103934665603ull;
    if (t != nullptr) {
        const auto* bytes = reinterpret_cast<const uint8_t*>(t);
        for (size_t i = 0; i < sizeof(PsxCdromTraceEntry) * CDROM_TRACE_ENTRIES; i++) h = (h ^ bytes[i]) * 1099511628211ull;
    }
    d.cd_trace_hash = h;
    return d;
}

// How a poll program runs: blocks and wait loops, blocks alone, one
// instruction at a time, or with its loop [loop_head, loop_end) handed over
// as translated code hands it over (blocks and wait loops on).
enum class Way { Skip, Blocks, Core, HandOver };

State run_polling(const Program& p, Way way, Devices* dev, uint64_t* skips, uint32_t loop_head = 0,
                  uint32_t loop_end = 0, int dispatches = 64)
{
    interp_machine_reset(&g_ctx);
    gpu_init();
    dma_init();
    mdec_init();
    timers_init();
    sio_init();
    spu_init();
    g_debug_last_store_pc = 0;   // the CD-ROM trace's reset entry records them
    g_debug_current_func_addr = 0;
    cdrom_init(nullptr);
    g_mmio_access_count = 0;
    const uint64_t skips0 = g_dirty_ram_wait_loop_skips;
    interp_blocks_flush();
    psx_icache_reset();
    g_interp_blocks_on = way != Way::Core;
    g_interp_wait_ahead_on = way == Way::Skip || way == Way::HandOver;
    for (size_t i = 0; i < p.words.size(); i++) {
        const uint32_t a = p.entry + 4 * static_cast<uint32_t>(i);
        if (p.through_store_path) psx_write_word(a, p.words[i]);
        else core_poke(a & 0x1FFFFFFF, p.words[i]);
    }
    if (p.in_handler) {
        in_exception = 1;
        g_ctx.cop0[PSX_COP0_SR] &= ~1u;
    }
    const uint64_t insns0 = g_dirty_ram_insns_run;
    // The run hands back at every guard; it ends at CLEAN. Kernel code runs
    // as the interpreter backend runs the BIOS's (it follows its branches).
    // Handed over, the code before the loop ends at the jump to its head
    // (its target pumped, as translated code checks it), and the loop is
    // handed over while it comes back there.
    const bool kernel = (p.entry & 0x1FFFFFFF) < 0x10000;
    if (way == Way::HandOver) {
        EXPECT_EQ(psx_interp_backend_miss(&g_ctx, p.entry, loop_head), 1);
        EXPECT_EQ(g_ctx.pc, loop_head);
        for (int i = 0; i < 64 && g_ctx.pc == loop_head; i++) {
            g_ctx.pc = 0;
            const int taken = interp_run_wait_loop(&g_ctx, loop_head, loop_end);
            EXPECT_EQ(taken, 1);
            if (taken != 1) break;
        }
    }
    for (int i = 0; i < dispatches && g_ctx.pc != CLEAN; i++) {
        const uint32_t from = i == 0 && way != Way::HandOver ? p.entry : g_ctx.pc;
        const int handled = kernel ? psx_interp_backend_miss(&g_ctx, from, CLEAN) : dirty_ram_dispatch(&g_ctx, from, 0);
        if (handled != 1) break;
    }
    State s{};
    std::memcpy(s.gpr, g_ctx.gpr, sizeof s.gpr);
    s.hi = g_ctx.hi;
    s.lo = g_ctx.lo;
    s.pc = g_ctx.pc;
    std::memcpy(s.ld, g_ctx.ld_slots, sizeof s.ld);
    s.stall = g_ctx.ld_pending_stall;
    dirty_ram_ld_delay_save(&s.held);
    s.cycles = psx_get_cycle_count();
    s.insns = g_dirty_ram_insns_run - insns0;
    for (uint32_t i = 0; i < 256; i++) s.data.push_back(static_cast<uint8_t>(psx_read_byte_raw(DATA + i)));
    *dev = devices_now(&g_ctx);
    *skips = g_dirty_ram_wait_loop_skips - skips0;
    in_exception = 0;
    g_interp_blocks_on = 1;
    g_interp_wait_ahead_on = 1;
    return s;
}

class InterpBlocks : public ::testing::Test {};

TEST_F(InterpBlocks, EveryProgramEndsAsInTheInstructionCore)
{
    const std::vector<Program> programs = {
        {"alu loop",
         CODE,
         {ADDIU(T0, T0, 1), ADDU(T1, T1, T0), SLTIU(T2, T0, 300), BNE(T2, 0, -4), ADDIU(T4, T4, 2), JUMP(CLEAN), NOP},
         false, false},
        {"loads and stores with load credit",
         CODE,
         {LW(T4, T3, 0), ADDIU(T4, T4, 3), SW(T4, T3, 4), LW(T5, T3, 4), ADDU(T1, T1, T5), ADDIU(T3, T3, 4),
          ADDIU(T0, T0, 1), SLTIU(T2, T0, 40), BNE(T2, 0, -9), NOP, JUMP(CLEAN), NOP},
         false, false},
        {"kernel code: the held load and the slot that sees the old value",
         KCODE,
         {LW(T4, T3, 0), ADDU(T1, T4, 0), ADDU(T5, T4, 0), LW(T4, T3, 8), BEQ(0, 0, 1), ADDU(T2, T4, 0),
          ADDIU(T3, T3, 4), ADDIU(T0, T0, 1), SLTIU(T1, T0, 30), BNE(T1, 0, -10), NOP, JUMP(CLEAN), NOP},
         true, false},
        {"a store that rewrites an instruction of its own block",
         CODE,
         {LUI(T1, 0x2508), ORI(T1, T1, 0x0064), LUI(T3, 0x8010), SW(T1, T3, 0x14), NOP, ADDIU(T0, T0, 1),
          ADDIU(T0, T0, 1), JUMP(CLEAN), NOP},
         false, false},
        {"straight code across a page boundary",
         CODE + 0xFF0,
         {ADDIU(T0, T0, 5), ADDIU(T1, T1, 6), LW(T4, T3, 0), ADDU(T2, T4, T0), ADDIU(T5, T5, 7), ADDU(T1, T1, T2),
          JUMP(CLEAN), NOP},
         false, false},
        {"a self-loop", CODE, {BEQ(0, 0, -1), NOP}, false, true},
        {"a poll loop on RAM", CODE, {LW(T4, T3, 0x100), NOP, BEQ(T4, 0, -3), NOP, JUMP(CLEAN), NOP}, false, true},
    };
    for (const Program& p : programs) {
        SCOPED_TRACE(p.name);
        const uint64_t skips0 = g_dirty_ram_wait_loop_skips;
        const State a = run(p, true);
        const uint64_t skips = g_dirty_ram_wait_loop_skips - skips0;
        const State b = run(p, false);
        EXPECT_EQ(std::memcmp(a.gpr, b.gpr, sizeof a.gpr), 0);
        EXPECT_EQ(a.hi, b.hi);
        EXPECT_EQ(a.lo, b.lo);
        EXPECT_EQ(a.pc, b.pc);
        EXPECT_EQ(std::memcmp(a.ld, b.ld, sizeof a.ld), 0);
        EXPECT_EQ(a.stall, b.stall);
        EXPECT_EQ(std::memcmp(&a.held, &b.held, sizeof a.held), 0);
        EXPECT_EQ(a.cycles, b.cycles);
        EXPECT_EQ(a.insns, b.insns);
        EXPECT_EQ(a.data, b.data);
        if (p.waits) EXPECT_GT(skips, 0u);
        else EXPECT_EQ(a.pc, CLEAN);
    }
}

// Game text (a text window of one page, no translations) that jumps into a
// wait loop written on the next page: the run goes on there as a dirty run,
// so its blocks start and the wait is taken ahead, and it ends as the
// instruction core ends it. Under the game text's rules every instruction of
// the loop ended the straight line and no wait was skipped.
TEST_F(InterpBlocks, GameTextGoingOnIntoDirtyCodeRunsItAsDirtyCode)
{
    constexpr uint32_t TEXT = 0x80031000, LOOP = 0x80030000;   // below the overlay floor, the loop below the text
    PsxGameDispatchTable text{};
    text.text_lo = TEXT & 0x1FFFFFFF;
    text.text_len = 0x1000;
    Program p{"a jump from game text into a poll loop on RAM", LOOP,
              {LW(T4, T3, 0x100), NOP, BEQ(T4, 0, -3), NOP, JUMP(CLEAN), NOP}, false, true};
    p.words.resize((TEXT - LOOP) / 4, NOP);
    p.words.push_back(JUMP(LOOP));
    p.words.push_back(NOP);
    p.start = TEXT;
    p.tables = &text;
    const uint64_t skips0 = g_dirty_ram_wait_loop_skips;
    const State a = run(p, true);
    const uint64_t skips = g_dirty_ram_wait_loop_skips - skips0;
    const State b = run(p, false);
    EXPECT_TRUE(psx_game_address_in_text(TEXT));
    EXPECT_FALSE(psx_game_address_in_text(LOOP));
    psx_game_tables_install(nullptr);
    EXPECT_GT(skips, 0u);
    EXPECT_EQ(std::memcmp(a.gpr, b.gpr, sizeof a.gpr), 0);
    EXPECT_EQ(a.pc, b.pc);
    EXPECT_EQ(std::memcmp(a.ld, b.ld, sizeof a.ld), 0);
    EXPECT_EQ(a.stall, b.stall);
    EXPECT_EQ(a.cycles, b.cycles);
    EXPECT_EQ(a.insns, b.insns);
    EXPECT_EQ(a.data, b.data);
}

TEST_F(InterpBlocks, EveryPollShapeEndsAsRunIterationByIteration)
{
    constexpr uint32_t IO = 0x1F80;   // LUI of the I/O window
    const std::vector<Program> programs = {
        // Word loads of I_STAT until the vblank's bit is set.
        {"I_STAT until the vblank",
         CODE,
         {LUI(T3, IO), LW(T4, T3, 0x1070), NOP, ANDI(T4, T4, 1), BEQ(T4, 0, -4), NOP, JUMP(CLEAN), NOP},
         false, true},
        // Root counter 2's mode word until its target is reached (the read clears the flag).
        {"a counter's mode word until its target",
         CODE,
         {LUI(T3, IO), ORI(T4, 0, 3000), SW(T4, T3, 0x1128), ORI(T4, 0, 0x0008), SW(T4, T3, 0x1124),
          LW(T4, T3, 0x1124), NOP, ANDI(T4, T4, 0x800), BEQ(T4, 0, -4), NOP, JUMP(CLEAN), NOP},
         false, true},
        // The CD-ROM's Init, its first response acknowledged, then byte reads
        // of the flag port in kernel code until the second one, with a
        // count-down that would end the wait: two blocks, a counter and a
        // load completing in line.
        {"the CD-ROM flag port in kernel code, counted down",
         KCODE,
         {LUI(T3, IO), ORI(T4, 0, 0), SB(T4, T3, 0x1800), ORI(T4, 0, 0x0A), SB(T4, T3, 0x1801), ORI(T4, 0, 1),
          SB(T4, T3, 0x1800), ORI(T4, 0, 7), SB(T4, T3, 0x1803), LUI(T5, 0x0100), LBU(T4, T3, 0x1803),
          ADDIU(T5, T5, 0xFFFF), BEQ(T5, 0, 3), ANDI(T4, T4, 7), BEQ(T4, 0, -5), NOP, JUMP(CLEAN), NOP},
         true, true},
        // A count-down that runs out first: the wait ends at its own test.
        {"a count-down that ends the wait before the device",
         CODE,
         {LUI(T3, IO), ORI(T5, 0, 400), LHU(T4, T3, 0x1074), ADDIU(T5, T5, 0xFFFF), BGTZ(T5, -3), NOP, JUMP(CLEAN),
          NOP},
         false, true},
        // An SPU transfer from RAM, then CHCR until its start bit clears.
        {"DMA channel 4's CHCR until the transfer ends",
         CODE,
         {LUI(T3, IO), LUI(T4, 0x0008), SW(T4, T3, 0x10F0), LUI(T4, 0x8018), SW(T4, T3, 0x10C0), LUI(T4, 0x0004),
          ORI(T4, T4, 0x0010), SW(T4, T3, 0x10C4), LUI(T4, 0x0100), ORI(T4, T4, 0x0201), SW(T4, T3, 0x10C8),
          LUI(T5, 0x0100), LW(T4, T3, 0x10C8), NOP, AND(T4, T4, T5), BNE(T4, 0, -4), NOP, JUMP(CLEAN), NOP},
         false, true},
        // The serial port's status, a byte being shifted out, until its
        // receive bit is set at the shift's end; then the same register
        // polled inside a handler with interrupts off, the port idle, until
        // a count-down ends the wait.
        {"the serial port's status until a byte is shifted",
         CODE,
         {LUI(T3, IO), ORI(T4, 0, 3), SH(T4, T3, 0x104A), ORI(T4, 0, 1), SB(T4, T3, 0x1040), LHU(T4, T3, 0x1044),
          NOP, ANDI(T4, T4, 2), BEQ(T4, 0, -4), NOP, JUMP(CLEAN), NOP},
         false, true},
        {"the serial port's status in a handler, counted down",
         CODE,
         {LUI(T3, IO), ORI(T5, 0, 3000), LHU(T4, T3, 0x1044), ADDIU(T5, T5, 0xFFFF), BGTZ(T5, -3), NOP, JUMP(CLEAN),
          NOP},
         false, true, 0, nullptr, true},
        // GPUSTAT until its bit 31 turns at the vblank, counting the polls.
        {"GPUSTAT until it turns, counting up",
         CODE,
         {LUI(T3, IO), LW(T5, T3, 0x1814), ORI(T0, 0, 0), SRL(T5, T5, 31), LW(T4, T3, 0x1814), ADDIU(T0, T0, 1),
          SRL(T4, T4, 31), BEQ(T4, T5, -4), NOP, JUMP(CLEAN), NOP},
         false, true},
    };
    for (const Program& p : programs) {
        SCOPED_TRACE(p.name);
        Devices da, db, dc;
        uint64_t skips = 0, none = 0;
        const State a = run_polling(p, Way::Skip, &da, &skips);
        const State b = run_polling(p, Way::Blocks, &db, &none);
        const State c = run_polling(p, Way::Core, &dc, &none);
        EXPECT_EQ(a.pc, CLEAN);
        EXPECT_GT(skips, 0u);
        for (const State* o : {&b, &c}) {
            EXPECT_EQ(std::memcmp(a.gpr, o->gpr, sizeof a.gpr), 0);
            EXPECT_EQ(a.hi, o->hi);
            EXPECT_EQ(a.lo, o->lo);
            EXPECT_EQ(a.pc, o->pc);
            EXPECT_EQ(std::memcmp(a.ld, o->ld, sizeof a.ld), 0);
            EXPECT_EQ(a.stall, o->stall);
            EXPECT_EQ(std::memcmp(&a.held, &o->held, sizeof a.held), 0);
            EXPECT_EQ(a.cycles, o->cycles);
            EXPECT_EQ(a.insns, o->insns);
            EXPECT_EQ(a.data, o->data);
        }
        for (const Devices* o : {&db, &dc}) {
            EXPECT_EQ(std::memcmp(&da.core, &o->core, sizeof da.core), 0);
            EXPECT_EQ(da.av, o->av);
            EXPECT_EQ(da.spu, o->spu);
            EXPECT_EQ(da.mdec, o->mdec);
            EXPECT_EQ(da.aux, o->aux);
            EXPECT_EQ(da.cd, o->cd);
            EXPECT_EQ(da.spad, o->spad);
            EXPECT_EQ(da.dma, o->dma);
            EXPECT_EQ(da.sio, o->sio);
            EXPECT_EQ(da.master, o->master);
            EXPECT_EQ(da.mmio, o->mmio);
            EXPECT_EQ(da.cd_trace_seq, o->cd_trace_seq);
            EXPECT_EQ(da.cd_trace_hash, o->cd_trace_hash);
        }
    }
}

// A self-loop waits across hundreds of service deadlines (every guard's
// worth of iterations is one dispatch) with the vblank raised and masked:
// taken ahead, each iteration that meets a deadline runs at once, in either
// phase (the branch's charge or its slot's meets it; the NOPs before the loop
// move the phase), in user and kernel RAM; the end must be the same as
// running every iteration with blocks alone and in the instruction core.
TEST_F(InterpBlocks, SelfLoopsAcrossServiceDeadlinesEndAsRunIterationByIteration)
{
    constexpr uint32_t IO = 0x1F80;
    std::vector<Program> programs;
    for (uint32_t nops = 0; nops < 3; nops++) {
        for (const uint32_t entry : {CODE, KCODE}) {
            Program p{entry == CODE ? "user RAM" : "kernel RAM", entry, {LUI(T3, IO), ORI(T4, 0, 1), SW(T4, T3, 0x1074)},
                      entry == KCODE, true};
            p.words.insert(p.words.end(), nops, NOP);
            const uint32_t at = entry + 4 * static_cast<uint32_t>(p.words.size());
            p.words.push_back(entry == CODE ? BEQ(0, 0, -1) : JUMP(at));
            p.words.push_back(NOP);
            programs.push_back(p);
        }
    }
    for (const Program& p : programs) {
        SCOPED_TRACE(testing::Message() << p.name << ", " << p.words.size() - 5 << " NOPs first");
        Devices da, db, dc;
        uint64_t skips = 0, none = 0;
        const State a = run_polling(p, Way::Skip, &da, &skips, 0, 0, 3);
        const State b = run_polling(p, Way::Blocks, &db, &none, 0, 0, 3);
        const State c = run_polling(p, Way::Core, &dc, &none, 0, 0, 3);
        EXPECT_GT(skips, 0u);
        EXPECT_GT(a.cycles, 5'000'000u);   // about 300 deadlines and ten vblanks
        for (const State* o : {&b, &c}) {
            EXPECT_EQ(std::memcmp(a.gpr, o->gpr, sizeof a.gpr), 0);
            EXPECT_EQ(a.pc, o->pc);
            EXPECT_EQ(std::memcmp(a.ld, o->ld, sizeof a.ld), 0);
            EXPECT_EQ(a.stall, o->stall);
            EXPECT_EQ(a.cycles, o->cycles);
            EXPECT_EQ(a.insns, o->insns);
        }
        for (const Devices* o : {&db, &dc}) {
            EXPECT_EQ(std::memcmp(&da.core, &o->core, sizeof da.core), 0);
            EXPECT_EQ(da.av, o->av);
            EXPECT_EQ(da.spu, o->spu);
            EXPECT_EQ(da.dma, o->dma);
            EXPECT_EQ(da.cd, o->cd);
            EXPECT_EQ(da.master, o->master);
            EXPECT_EQ(da.mmio, o->mmio);
        }
    }
}

// Translated BIOS code hands its kernel-RAM poll loops over as game text's:
// the CD-ROM flag port polled in kernel code, counted down, ends handed over
// as it ends run iteration by iteration, its iterations taken ahead. Loops a
// kernel run would not take are refused before anything runs.
TEST_F(InterpBlocks, KernelPollLoopsHandedOverEndAsRunIterationByIteration)
{
    constexpr uint32_t IO = 0x1F80;
    constexpr uint32_t HEAD = KCODE + 4 * 12, END = KCODE + 4 * 18;
    const Program p{"the CD-ROM flag port in kernel code, handed over",
                    KCODE,
                    {LUI(T3, IO), ORI(T4, 0, 0), SB(T4, T3, 0x1800), ORI(T4, 0, 0x0A), SB(T4, T3, 0x1801),
                     ORI(T4, 0, 1), SB(T4, T3, 0x1800), ORI(T4, 0, 7), SB(T4, T3, 0x1803), LUI(T5, 0x0100),
                     JUMP(HEAD), NOP,
                     // HEAD:
                     LBU(T4, T3, 0x1803), ADDIU(T5, T5, 0xFFFF), BEQ(T5, 0, 3), ANDI(T4, T4, 7), BEQ(T4, 0, -5), NOP,
                     // END:
                     JUMP(CLEAN), NOP},
                    true, true};
    Devices da, dc;
    uint64_t skips = 0, none = 0;
    const State a = run_polling(p, Way::HandOver, &da, &skips, HEAD, END);
    const State c = run_polling(p, Way::Core, &dc, &none);
    EXPECT_EQ(a.pc, CLEAN);
    EXPECT_GT(skips, 0u);
    EXPECT_EQ(std::memcmp(a.gpr, c.gpr, sizeof a.gpr), 0);
    EXPECT_EQ(a.hi, c.hi);
    EXPECT_EQ(a.lo, c.lo);
    EXPECT_EQ(a.pc, c.pc);
    EXPECT_EQ(std::memcmp(a.ld, c.ld, sizeof a.ld), 0);
    EXPECT_EQ(a.stall, c.stall);
    EXPECT_EQ(std::memcmp(&a.held, &c.held, sizeof a.held), 0);
    EXPECT_EQ(a.cycles, c.cycles);
    EXPECT_EQ(a.insns, c.insns);
    EXPECT_EQ(a.data, c.data);
    EXPECT_EQ(std::memcmp(&da.core, &dc.core, sizeof da.core), 0);
    EXPECT_EQ(da.cd, dc.cd);
    EXPECT_EQ(da.dma, dc.dma);
    EXPECT_EQ(da.master, dc.master);
    EXPECT_EQ(da.mmio, dc.mmio);
    EXPECT_EQ(da.cd_trace_seq, dc.cd_trace_seq);
    EXPECT_EQ(da.cd_trace_hash, dc.cd_trace_hash);

    // Refused: kernel RAM never written as code (clean), and the vectors.
    interp_machine_reset(&g_ctx);
    const uint32_t clean = 0x80006000;
    core_poke(clean & 0x1FFFFFFF, LBU(T4, T3, 0x1803));
    core_poke((clean & 0x1FFFFFFF) + 4, BEQ(T4, 0, -2));
    core_poke((clean & 0x1FFFFFFF) + 8, NOP);
    psx_write_word(0x80000080, BEQ(0, 0, -1));
    psx_write_word(0x80000084, NOP);
    const struct {
        const char* name;
        uint32_t head, end;
    } refused[] = {{"clean kernel RAM", clean, clean + 12}, {"the exception vector", 0x80000080, 0x80000088}};
    for (const auto& r : refused) {
        SCOPED_TRACE(r.name);
        const uint64_t insns0 = g_dirty_ram_insns_run, cycles0 = psx_get_cycle_count();
        g_ctx.pc = 0;
        EXPECT_EQ(interp_run_wait_loop(&g_ctx, r.head, r.end), 0);
        EXPECT_EQ(g_ctx.pc, 0u);
        EXPECT_EQ(g_dirty_ram_insns_run, insns0);
        EXPECT_EQ(psx_get_cycle_count(), cycles0);
    }
}

}  // namespace
