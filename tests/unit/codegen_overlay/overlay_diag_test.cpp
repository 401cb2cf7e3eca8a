// The loader's diagnostics: shadow runs of a candidate against the real
// interpreter (matching runs counted up to 32, a divergent register
// recorded once per run up to 16 records per entry, an exception in the
// interpreter half skipped, an escape putting every switch back, a call
// that leaves its code through a hand-over followed to its return), the
// function-pair log file, and every JSON text at buffer sizes from 16 bytes
// to 64 KiB.
#include "overlay_test_support.h"

#include <csetjmp>
#include <vector>

#include "../interp/interp_support.h"
#include "psx_cycles.h"
#include "psx_dispatch.h"
#include "psx_interrupts.h"
#include "psx_lockstep.h"
#include "psx_overlay.h"
#include "psx_overlay_loader.h"

using namespace overlay_test;
using namespace interp_test;

namespace {

//---- a JSON well-formedness check -----------------------------------------------------------------------
struct JsonCheck {
    const char *p, *end;
    void ws()
    {
        while (p < end && (*p == ' ' || *p == '\t' || *p == '\r' || *p == '\n')) p++;
    }
    bool string()
    {
        if (p >= end || *p != '"') return false;
        for (p++; p < end && *p != '"'; p++)
            if (static_cast<unsigned char>(*p) < 0x20 || (*p == '\\' && ++p >= end)) return false;
        return p < end && *p++ == '"';
    }
    bool number()
    {
        const char* s = p;
        if (p < end && *p == '-') p++;
        while (p < end && *p >= '0' && *p <= '9') p++;
        return p > s && !(p == s + 1 && *s == '-');
    }
    bool value(int depth)
    {
        ws();
        if (depth > 32 || p >= end) return false;
        if (*p == '{' || *p == '[') {
            const bool obj = *p == '{';
            const char close = obj ? '}' : ']';
            p++;
            ws();
            if (p < end && *p == close) return ++p, true;
            for (;;) {
                ws();
                if (obj && !(string() && (ws(), p < end && *p++ == ':'))) return false;
                if (!value(depth + 1)) return false;
                ws();
                if (p < end && *p == ',') {
                    p++;
                    continue;
                }
                return p < end && *p++ == close;
            }
        }
        return *p == '"' ? string() : number();
    }
};
bool json_parses(const std::string& text)
{
    JsonCheck c{text.data(), text.data() + text.size()};
    if (!c.value(0)) return false;
    c.ws();
    return c.p == c.end;
}

//---- candidates whose native code is a host function ----------------------------------------------------
CPUState g_ctx;
constexpr uint32_t k_entry = 0x80100000u, k_ret = 0x80100100u;
uint32_t g_native_cycles;   // what the native body charges
uint32_t g_native_v0_add = 1;
std::jmp_buf g_escape;
bool g_escape_armed;
bool g_switch_threads;   // the native body asks for a guest thread switch

// The interpreted code at k_entry: $v0 += 1, then back to $ra.
void native_body(CPUState* c)
{
    c->gpr[2] += g_native_v0_add;
    c->pc = c->gpr[31];
    overlay_cpu_charge(g_native_cycles);
    if (g_switch_threads && !overlay_loader_shadow_native_thread_switch_bail()) std::abort();
    if (g_escape_armed) {   // as an exception exit does: fix up, then leave by a long jump
        overlay_loader_shadow_escape_fixup(psx_exception_setjmp_epoch(), 0);
        std::longjmp(g_escape, 1);
    }
}

// A compiled game function that enters a guest exception (as the check point marks it).
void excepting_body(CPUState* c)
{
    ls_note_exception_entry();
    c->pc = 0;
}
// One that leaves by a long jump, as an exception exit does.
void escaping_body(CPUState* c)
{
    c->pc = 0;
    overlay_loader_shadow_escape_fixup(psx_exception_setjmp_epoch(), 0);
    std::longjmp(g_escape, 1);
}
constexpr uint32_t k_compiled = 0x80020000u;
const PsxGameCodeRange k_ranges[] = {{k_compiled, 16}};
const PsxGameDispatchEntry k_records[] = {{k_compiled, 0, 0, 1, excepting_body}};
const PsxGameDispatchEntry k_escaping_records[] = {{k_compiled, 0, 0, 1, escaping_body}};
uint16_t g_index[4] = {1, 0, 0, 0};
const PsxGameDispatchTable k_game = {k_records, 1, g_index, 4, 0x20000, k_ranges, 1, 0x20000, 0x1000};
const PsxGameDispatchTable k_escaping_game = {k_escaping_records, 1, g_index, 4, 0x20000, k_ranges, 1, 0x20000, 0x1000};

class OverlayDiag : public OverlayTest {
protected:
    OverlayCandidate* cand = nullptr;

    void SetUp() override
    {
        OverlayTest::SetUp();
        interp_machine_reset(&g_ctx);
        poke_words(k_entry & 0x1FFFFFFFu, {ADDIU(2, 2, 1), JR(31), NOP});
        g_ctx.gpr[31] = k_ret;
        g_native_v0_add = 1;
        g_escape_armed = false;
        g_switch_threads = false;
        g_ovl.cand_n = 1;
        cand = &g_ovl.cand[0];
        *cand = OverlayCandidate{};
        cand->guest_addr = k_entry & 0x1FFFFFFFu;
        cand->segment = 0x80000000u;
        cand->native_fn = native_body;
        cand->range_count = 1;
        cand->range_start[0] = k_entry & 0x1FFFFFFFu;
        cand->range_len[0] = 12;
        cand->dll_index = OVL_MAX_LOADED_DLLS;   // no shard flush
        cand->next_same_addr = -1;
        // The interpreter's cost of the call once its code is cached, which
        // a matching native body charges too.
        interp_call();
        const uint64_t t0 = psx_get_cycle_count();
        interp_call();
        g_native_cycles = static_cast<uint32_t>(psx_get_cycle_count() - t0);
    }
    void TearDown() override
    {
        psx_game_tables_install(nullptr);
        OverlayTest::TearDown();
    }
    static void interp_call()
    {
        g_ctx.pc = 0;
        dirty_ram_dispatch(&g_ctx, k_entry, g_ctx.gpr[31]);
    }
    static void shadow_call(uint32_t address = k_entry)
    {
        g_ctx.pc = 0;
        run_shadow_diff(&g_ctx, &g_ovl.cand[0], address);
    }
    static std::string shadow_text()
    {
        static char buf[256 * 1024];
        return std::string(buf, overlay_loader_dump_shadow(buf, sizeof buf));
    }
};

TEST_F(OverlayDiag, MatchingRunsAreCountedUpTo32)
{
    for (int i = 0; i < 40; i++) {
        const uint32_t v0 = g_ctx.gpr[2];
        shadow_call();
        ASSERT_EQ(g_ctx.gpr[2], v0 + 1) << "the interpreter's result stands";
        ASSERT_EQ(g_ctx.pc, k_ret);
    }
    EXPECT_EQ(cand->diff_passes, 32u);
    EXPECT_EQ(cand->device_touch, 0u);
    uint64_t calls = 0, divs = 0;
    uint32_t first = 1;
    overlay_loader_get_shadow_summary(&calls, &divs, &first);
    EXPECT_EQ(calls, 40u);
    EXPECT_EQ(divs, 0u) << shadow_text();
    EXPECT_EQ(first, 0u);
    // Every switch is back.
    EXPECT_EQ(psx_overlay_shadow_diff_active(), 0);
    EXPECT_EQ(g_ovl.native_exec, 1);
    EXPECT_EQ(g_shadow_mmio_watch, 0);
    int32_t on = 1;
    overlay_loader_get_irq_suppress(&on, nullptr, nullptr, nullptr);
    EXPECT_EQ(on, 0);
    EXPECT_EQ(g_ls_mode, 0u);
}

TEST_F(OverlayDiag, ADifferentV0IsOneKind2RecordAndEndsNativeLife)
{
    g_native_v0_add = 2;
    const uint32_t v0 = g_ctx.gpr[2];
    shadow_call();
    EXPECT_EQ(g_ctx.gpr[2], v0 + 1);
    EXPECT_EQ(cand->device_touch, 1u);
    EXPECT_EQ(cand->diff_passes, 0u);
    const std::string text = shadow_text();
    ASSERT_TRUE(json_parses(text)) << text;
    char want[160];
    std::snprintf(want, sizeof want,
                  "\"addr\":\"0x00100000\",\"kind\":2,\"index\":2,\"reg\":2,\"reg_native\":\"0x%08X\","
                  "\"reg_interp\":\"0x%08X\"",
                  v0 + 2, v0 + 1);
    EXPECT_NE(text.find(want), std::string::npos) << text;
    EXPECT_NE(text.find("\"divergences\":1,"), std::string::npos);

    char buf[4096];
    const std::string detail(buf, overlay_loader_dump_shadow_detail(buf, sizeof buf));
    ASSERT_TRUE(json_parses(detail)) << detail;
    std::snprintf(want, sizeof want, "\"regs\":[{\"r\":2,\"name\":\"v0\",\"native\":\"0x%08X\",\"interp\":\"0x%08X\"}]",
                  v0 + 2, v0 + 1);
    EXPECT_NE(detail.find(want), std::string::npos) << detail;
    uint32_t first = 0;
    overlay_loader_get_shadow_summary(nullptr, nullptr, &first);
    EXPECT_EQ(first, 0x00100000u);

    // The 17th divergence of one entry is counted, not recorded.
    for (int i = 1; i < 17; i++) shadow_call();
    uint64_t divs = 0;
    overlay_loader_get_shadow_summary(nullptr, &divs, nullptr);
    EXPECT_EQ(divs, 17u);
    const std::string all = shadow_text();
    size_t records = 0;
    for (size_t at = all.find("\"kind\":2"); at != std::string::npos; at = all.find("\"kind\":2", at + 1)) records++;
    EXPECT_EQ(records, 16u);
}

TEST_F(OverlayDiag, AThreadSwitchInTheNativeHalfBlacklists)
{
    EXPECT_FALSE(overlay_loader_shadow_native_thread_switch_bail());   // no shadow run: the switch may happen
    cand->state = OVL_CAND_VALID;
    g_ovl.valid_count = 1;
    g_switch_threads = true;
    shadow_call();
    EXPECT_EQ(cand->state, OVL_CAND_BLACKLISTED);
    EXPECT_EQ(g_ovl.valid_count, 0);
    EXPECT_STREQ(g_ovl.last_msg, "blacklist shadow scheduler divergence 0x00100000");
    EXPECT_NE(shadow_text().find("\"kind\":18,"), std::string::npos) << shadow_text();
    EXPECT_EQ(g_psx_call_bail, 0u);
}

TEST_F(OverlayDiag, AnExceptionInTheInterpreterHalfIsSkipped)
{
    poke_words(0x20000, {JR(PSX_REG_RA), NOP, NOP, NOP});
    uint8_t image[0x1000];
    std::memcpy(image, g_psx_ram + 0x20000, sizeof image);
    dirty_ram_register_text_image(0x20000, image, sizeof image);
    psx_game_tables_install(&k_game);
    cand->diff_passes = 5;
    shadow_call(k_compiled);
    EXPECT_NE(shadow_text().find("\"shadow_calls\":1,\"divergences\":0,\"skipped_device\":1,"), std::string::npos)
        << shadow_text();
    EXPECT_EQ(cand->diff_passes, 5u);
    EXPECT_EQ(cand->device_touch, 0u);
    // A recorder already busy: the call is only interpreted, also skipped.
    ASSERT_EQ(ls_shadow_record_begin(), 1);
    shadow_call();
    ls_shadow_abort();
    EXPECT_NE(shadow_text().find("\"shadow_calls\":2,\"divergences\":0,\"skipped_device\":2,"), std::string::npos);
    EXPECT_EQ(cand->diff_passes, 5u);
}

TEST_F(OverlayDiag, AnEscapeFromTheNativeHalfRestoresEverySwitch)
{
    overlay_loader_set_irq_suppress(0, 0);
    const uint32_t phase = g_exec_phase, func = g_debug_current_func_addr = 0x1234;
    g_psx_call_bail = 0;
    g_escape_armed = true;
    cand->diff_passes = 7;
    if (setjmp(g_escape) == 0) shadow_call();
    g_escape_armed = false;
    EXPECT_EQ(psx_overlay_shadow_diff_active(), 0);
    EXPECT_EQ(g_ovl.native_exec, 1);
    EXPECT_EQ(g_shadow_mmio_watch, 0);
    EXPECT_EQ(g_exec_phase, phase);
    EXPECT_EQ(g_psx_call_bail, 0u);
    EXPECT_EQ(g_debug_current_func_addr, func);
    int32_t on = 1;
    overlay_loader_get_irq_suppress(&on, nullptr, nullptr, nullptr);
    EXPECT_EQ(on, 0);
    EXPECT_EQ(g_psx_cycle_replay_active, 0u);
    EXPECT_EQ(g_ls_mode, 0u);
    EXPECT_EQ(g_ls_replay_active, 0u);
    EXPECT_EQ(cand->diff_passes, 0u);
    EXPECT_EQ(cand->device_touch, 1u);
    const std::string text = shadow_text();
    EXPECT_NE(text.find("\"escapes\":1,\"escapes_native\":1,"), std::string::npos) << text;
    // The shadow machinery is free again.
    ASSERT_EQ(ls_shadow_record_begin(), 1);
    ls_shadow_abort();
}

// A long jump out of the interpreter half: no candidate is judged, and the
// interpreter hands over at candidates' entries again.
TEST_F(OverlayDiag, AnEscapeFromTheInterpreterHalfRestoresEverySwitch)
{
    poke_words(0x20000, {JR(PSX_REG_RA), NOP, NOP, NOP});
    uint8_t image[0x1000];
    std::memcpy(image, g_psx_ram + 0x20000, sizeof image);
    dirty_ram_register_text_image(0x20000, image, sizeof image);
    psx_game_tables_install(&k_escaping_game);
    cand->diff_passes = 5;
    if (setjmp(g_escape) == 0) shadow_call(k_compiled);
    EXPECT_EQ(psx_overlay_shadow_diff_active(), 0);
    EXPECT_EQ(g_ovl.shadow_whole_call, 0);
    EXPECT_EQ(g_ovl.native_exec, 1);
    EXPECT_EQ(g_ls_mode, 0u);
    EXPECT_EQ(cand->diff_passes, 5u);
    EXPECT_EQ(cand->device_touch, 0u);
    const std::string text = shadow_text();
    EXPECT_NE(text.find("\"escapes\":1,\"escapes_native\":0,"), std::string::npos) << text;
    ASSERT_EQ(ls_shadow_record_begin(), 1);
    ls_shadow_abort();
}

//---- calls that leave the candidate's code part-way -------------------------------------------------
// The candidate's native body for these: what its code does in the end ($v0
// one up, $t0 counted down to 0), leaving through g_leave_to (0: a return
// to $ra) with the interpreter's cost of its own instructions.
uint32_t g_leave_to;
void leaving_body(CPUState* c)
{
    c->gpr[2] += 1;
    c->gpr[8] = 0;
    c->pc = g_leave_to != 0 ? g_leave_to : c->gpr[31];
    overlay_cpu_charge(g_native_cycles);
}

// A BIOS table for the dispatcher's levels: the A0 vector's function, which
// the dirty-RAM dispatch refuses (clean kernel RAM), adds 10 to $v0 and
// returns natively.
void bios_a0(CPUState* c)
{
    c->gpr[2] += 10;
    c->pc = 0;
}
const PsxBiosDispatchEntry k_bios_entries[] = {{0x000000A0, 0, bios_a0}};
const PsxBiosDispatchTable k_bios_table = {k_bios_entries, 1, 0, 0, 0};
const PsxBiosImage k_bios_image = {0, 0, 0, 0, 0, 0x80000, 0, 0, "", "TEST", 0};
void bios_dispatch(CPUState* c, uint32_t a) { psx_dispatch_impl(c, a, 0); }
void bios_dispatch_call(CPUState* c, uint32_t a, uint32_t r) { psx_dispatch_impl(c, a, r); }
const PsxBiosBackend k_bios = {&k_bios_image, bios_dispatch, bios_dispatch_call, nullptr, 0, nullptr, 0,
                               "", "TEST", &k_bios_table};

// Compiled game code a tail jump reaches: it adds 100 to $v0 and returns to
// $ra, or (bouncing) jumps back to RAM code that jumps to it again.
constexpr uint32_t k_bounce = 0x80100040u;
bool g_bounce;
void tail_target(CPUState* c)
{
    c->gpr[2] += 100;
    c->pc = g_bounce ? k_bounce : c->gpr[31];
}
const PsxGameDispatchEntry k_tail_records[] = {{k_compiled, 0, 0, 1, tail_target}};
const PsxGameDispatchTable k_tail_game = {k_tail_records, 1, g_index, 4, 0x20000, k_ranges, 1, 0x20000, 0x1000};

constexpr uint32_t BNE(uint32_t rs, uint32_t rt, int32_t off) { return I(5, rs, rt, static_cast<uint32_t>(off)); }
constexpr uint32_t LUI(uint32_t rt, uint32_t imm) { return I(15, 0, rt, imm); }

// A call leaves the candidate's code through a BIOS vector, a tail jump into
// compiled game text, or (a loop of 3 million instructions) the
// interpreter's instruction guard: the interpreter half follows each
// hand-over to the call's return as the native half's continuations do, so
// the call is judged, and matches. A chain of hand-overs that never comes
// back to the return within the continuation bound is not comparable:
// counted as skipped, the candidate not judged.
TEST_F(OverlayDiag, CallsLeavingThroughAHandOverAreFollowedToTheirReturn)
{
    psx_bios_activate(&k_bios);
    poke_words(0x20000, {JR(PSX_REG_RA), NOP, NOP, NOP});
    static uint8_t image[0x1000];
    std::memcpy(image, g_psx_ram + 0x20000, sizeof image);
    dirty_ram_register_text_image(0x20000, image, sizeof image);
    psx_game_tables_install(&k_tail_game);
    poke_words(k_bounce & 0x1FFFFFFFu, {J(2, k_compiled), NOP});

    struct Case {
        const char* name;
        std::vector<uint32_t> code;
        uint32_t leave_to;
        uint32_t v0_added;
        bool bounce;
    } cases[] = {
        {"BIOS vector", {ADDIU(2, 2, 1), J(2, 0x800000A0u), NOP}, 0x800000A0u, 11, false},
        {"tail jump into compiled game text", {ADDIU(2, 2, 1), J(2, k_compiled), NOP}, k_compiled, 101, false},
        {"instruction guard",
         {LUI(8, 0x10), ADDIU(8, 8, 0xFFFF), BNE(8, 0, -2), NOP, ADDIU(2, 2, 1), JR(PSX_REG_RA), NOP}, 0, 1, false},
        {"a chain that never returns", {ADDIU(2, 2, 1), J(2, k_compiled), NOP}, k_compiled, 0, true},
    };
    uint64_t calls = 0, skipped = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (size_t i = 0; i < c.code.size(); i++) psx_write_word(k_entry + 4 * static_cast<uint32_t>(i), c.code[i]);
        *cand = OverlayCandidate{};
        cand->guest_addr = k_entry & 0x1FFFFFFFu;
        cand->segment = 0x80000000u;
        cand->native_fn = leaving_body;
        cand->range_count = 1;
        cand->range_start[0] = k_entry & 0x1FFFFFFFu;
        cand->range_len[0] = 4 * static_cast<uint32_t>(c.code.size());
        cand->dll_index = OVL_MAX_LOADED_DLLS;
        cand->next_same_addr = -1;
        g_leave_to = c.leave_to;
        g_bounce = false;
        // The interpreter's cost of the candidate's own instructions, warm:
        // its run up to the hand-over (the loop followed through the guard).
        uint64_t cost = 0;
        for (int pass = 0; pass < 2; pass++) {
            const uint64_t t0 = psx_get_cycle_count();
            interp_call();
            while (c.leave_to == 0 && g_ctx.pc != k_ret && g_ctx.pc != 0) {
                const uint32_t at = g_ctx.pc;
                g_ctx.pc = 0;
                dirty_ram_dispatch(&g_ctx, at, k_ret);
            }
            cost = psx_get_cycle_count() - t0;
        }
        g_native_cycles = static_cast<uint32_t>(cost);
        g_bounce = c.bounce;
        const uint32_t v0 = g_ctx.gpr[2];
        g_ctx.gpr[8] = 0;
        shadow_call();
        const std::string text = shadow_text();
        ++calls;
        EXPECT_EQ(psx_overlay_shadow_diff_active(), 0);
        EXPECT_EQ(g_ovl.native_exec, 1);
        EXPECT_EQ(cand->device_touch, 0u) << text;
        if (c.bounce) {
            ++skipped;
            EXPECT_EQ(cand->diff_passes, 0u);
        } else {
            EXPECT_EQ(g_ctx.pc, k_ret) << "the interpreted call ran to its return";
            EXPECT_EQ(g_ctx.gpr[2], v0 + c.v0_added);
            EXPECT_EQ(cand->diff_passes, 1u) << text;
        }
        char want[96];
        std::snprintf(want, sizeof want, "\"shadow_calls\":%llu,\"divergences\":0,\"skipped_device\":%llu,",
                      static_cast<unsigned long long>(calls), static_cast<unsigned long long>(skipped));
        EXPECT_NE(text.find(want), std::string::npos) << text;
    }
    g_bounce = false;
}

TEST_F(OverlayDiag, DiffSelectionByAddress)
{
    OverlayCandidate& other = g_ovl.cand[1];
    other = *cand;
    other.guest_addr = 0x00100200u;
    other.range_start[0] = 0x00100008u;   // overlaps the first candidate's code
    other.range_len[0] = 0x10;
    OverlayCandidate& apart = g_ovl.cand[2];
    apart = *cand;
    apart.guest_addr = apart.range_start[0] = 0x00180000u;
    g_ovl.cand_n = 3;
    struct Case {
        uint32_t diff_addr;
        int first, apart;
    } cases[] = {
        {0, 1, 1},                 // none set: every candidate
        {0x80100000u, 1, 0},       // the entry, in any segment form
        {0x00100004u, 1, 0},       // inside its range
        {0x00100200u, 1, 0},       // an overlapping candidate's entry
        {0x00180000u, 0, 1},
    };
    for (const Case& c : cases) {
        g_ovl.diff_addr = c.diff_addr;
        EXPECT_EQ(cand_selected_for_diff(cand), c.first) << std::hex << c.diff_addr;
        EXPECT_EQ(cand_selected_for_diff(&apart), c.apart) << std::hex << c.diff_addr;
    }
}

TEST_F(OverlayDiag, PairLogFileHoldsTheNewest65536OldestFirst)
{
    uint32_t snap[34];
    CPUState after{};
    for (uint32_t i = 0; i < 70000; i++) {
        after.gpr[2] = i;
        overlay_regs_snap(snap, &g_ctx);
        const uint32_t crc = overlay_fp_log(0x80100000u, snap, &after, static_cast<int>(i & 1));
        if (i == 0) {
            EXPECT_EQ(crc, overlay_regs_crc(&after));
        }
    }
    const fs::path file = root / "fp.json";
    ASSERT_EQ(overlay_loader_write_fp_file(file.c_str()), 65536);
    std::ifstream in(file, std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_TRUE(json_parses(text));
    const size_t first = text.find("{\"seq\":");
    ASSERT_NE(first, std::string::npos);
    EXPECT_EQ(text.compare(first, 18, "{\"seq\":4464,\"cycle"), 0) << text.substr(first, 40);
    const size_t last = text.rfind("{\"seq\":");
    EXPECT_EQ(text.compare(last, 19, "{\"seq\":69999,\"cycle"), 0) << text.substr(last, 40);
    EXPECT_NE(text.find("\"addr\":\"0x00100000\""), std::string::npos);
    size_t records = 0;
    for (size_t at = text.find("{\"seq\":"); at != std::string::npos; at = text.find("{\"seq\":", at + 1)) records++;
    EXPECT_EQ(records, 65536u);
    EXPECT_EQ(overlay_loader_write_fp_file((root / "no" / "such" / "fp.json").c_str()), -1);
}

TEST_F(OverlayDiag, EveryDumpIsWholeJsonOrEmptyAtEverySize)
{
    // Something in every list: candidates, lazy entries, divergence records, pair records, a detail.
    const fs::path shard = place(tag, "nopair", 0x00100000u, 1);
    fill_ram(0x100000, overlay_bytes('A', 0x40));
    spit(ranges_of(shard), manifest());
    scan_cache_dir();
    ASSERT_EQ(try_load_region_impl(0x80000000u, 0x100000u), 1);
    poke_words(k_entry & 0x1FFFFFFFu, {ADDIU(2, 2, 1), JR(31), NOP});
    g_ovl.cand[0] = *cand;   // the host-function candidate in the first slot again
    g_native_v0_add = 2;
    for (int i = 0; i < 40; i++) shadow_call();
    uint32_t snap[34];
    for (int i = 0; i < 300; i++) {
        overlay_regs_snap(snap, &g_ctx);
        overlay_fp_log(k_entry, snap, &g_ctx, 1);
    }
    using Dump = size_t (*)(char*, size_t);
    const struct {
        const char* name;
        Dump fn;
    } dumps[] = {
        {"shadow", overlay_loader_dump_shadow},
        {"shadow_detail", overlay_loader_dump_shadow_detail},
        {"native_ring", overlay_loader_dump_native_ring},
        {"candidates", overlay_loader_dump_candidates},
        {"candidates_at", [](char* b, size_t n) { return overlay_loader_dump_candidates_at(0x80100020u, b, n); }},
        {"lazy_at", [](char* b, size_t n) { return overlay_loader_dump_lazy_at(0x80100020u, b, n); }},
        {"fp_json", [](char* b, size_t n) { return overlay_loader_fp_json(b, n, nullptr); }},
    };
    std::vector<char> buf(64 * 1024 + 1);
    for (const auto& d : dumps) {
        for (size_t size = 16; size <= 64 * 1024; size = size < 512 ? size + 7 : size * 5 / 4 + 1) {
            SCOPED_TRACE(std::string(d.name) + " at " + std::to_string(size));
            buf[size] = 'X';   // the byte after the buffer
            const size_t len = d.fn(buf.data(), size);
            ASSERT_EQ(buf[size], 'X');
            ASSERT_LT(len, size);
            ASSERT_EQ(std::strlen(buf.data()), len);
            if (len == 0) continue;
            ASSERT_TRUE(json_parses(std::string(buf.data(), len))) << buf.data();
        }
        const size_t big = d.fn(buf.data(), 64 * 1024);
        EXPECT_GT(big, 0u) << d.name;
    }
    // A head that does not fit leaves an empty string, not a cut text.
    std::memset(buf.data(), 'X', 64);
    EXPECT_EQ(overlay_loader_dump_shadow(buf.data(), 64), 0u);
    EXPECT_EQ(buf[0], '\0');
    // With room enough, each list has its records.
    const size_t n = overlay_loader_dump_candidates(buf.data(), buf.size());
    EXPECT_NE(std::string(buf.data(), n).find("\"addr\":\"0x00100020\",\"state\":0,\"nranges\":1"), std::string::npos)
        << buf.data();
    const size_t m = overlay_loader_dump_lazy_at(0x80100020u, buf.data(), buf.size());
    EXPECT_NE(std::string(buf.data(), m).find("\"entry\":\"0x80100020\""), std::string::npos) << buf.data();
    int32_t entries = 0;
    overlay_loader_fp_json(buf.data(), buf.size(), &entries);
    EXPECT_GT(entries, 10);
}

TEST_F(OverlayDiag, StatusNamesTheRegionsTried)
{
    std::snprintf(g_ovl.cache_dir, sizeof g_ovl.cache_dir, "/some/cache");
    try_load_region_impl(0x80000000u, 0x100000u);
    rebuild_lazy_manifest_index();   // allocates the index
    try_load_region_impl(0x80000000u, 0x100000u);
    try_load_region_impl(0x80000000u, 0x140000u);
    try_load_region_impl(0x80000000u, 0x100004u);
    int32_t tried = 0;
    char dir[8], id[3];
    uint32_t regions[1], copied = 0;
    overlay_loader_get_status(nullptr, nullptr, &tried, dir, sizeof dir, id, sizeof id, regions, 1, &copied, nullptr,
                              nullptr);
    EXPECT_EQ(tried, 2);
    EXPECT_STREQ(dir, "/some/c");
    EXPECT_STREQ(id, "GA");
    EXPECT_EQ(copied, 1u);
    EXPECT_EQ(regions[0], 0x100000u);
    overlay_loader_clear_lazy_miss();
    overlay_loader_get_status(nullptr, nullptr, &tried, nullptr, 0, nullptr, 0, nullptr, 0, nullptr, nullptr, nullptr);
    EXPECT_EQ(tried, 0);
}

}  // namespace
