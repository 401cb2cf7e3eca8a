// Shards written by psx-recomp's shard flavour and compiled by the system's
// C compiler (see CMakeLists.txt: two overlays A and B of one layout at
// 0x80100000): the loader takes them and validates their candidates against
// the overlay in RAM, and a translated function leaves the machine as the
// interpreter leaves it.
#include "overlay_test_support.h"

#include <algorithm>
#include <iterator>

#include "../core_support/core_machine.h"
#include "psx_cycles.h"
#include "psx_icache.h"
#include "psx_interp.h"
#include "psx_overlay.h"
#include "psx_overlay_loader.h"
#include "psx_timing.h"

using namespace overlay_test;

#ifdef VANDROSEL_GENERATED_SHARD_DIR

namespace {

const fs::path k_gen = VANDROSEL_GENERATED_SHARD_DIR;

std::vector<uint8_t> slurp(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string stem_of(char v) { return std::string("00100000_0000000") + v; }

class GeneratedShard : public OverlayTest {
protected:
    // The machine a test compares on (prepare) lives on the test's stack, and
    // resetting it aims the memory module's status-register pointer and the
    // interrupt module's Cause pointer at it: both go back to their modules'
    // own words before that stack is gone, so no later test reads through
    // them. The function-entry trace forgets the calls these runs made (its
    // stack-pointer region among them), which changed how a later test's
    // interpreted call was followed.
    void TearDown() override
    {
        memory_set_sr_ptr(nullptr);
        psx_irq_set_cause_ptr(nullptr);
        fntrace_reset();
        OverlayTest::TearDown();
    }
    // The shard generated from overlay v, copied into the tag folder under
    // the name 00100000_<second> (a library stays mapped once loaded: a new
    // one never goes over it).
    fs::path place_generated(char v, uint32_t second, const char* compiler = "")
    {
        fs::create_directories(tag);
        const fs::path src = k_gen / std::string(1, v) / compiler / stem_of(v);
        const fs::path dst = tag / ("00100000_" + hex8(second) + PSX_OVERLAY_LIB_SUFFIX);
        fs::copy_file(fs::path(src.string() + PSX_OVERLAY_LIB_SUFFIX), dst, fs::copy_options::overwrite_existing);
        fs::copy_file(fs::path(src.string() + ".ranges"), ranges_of(dst), fs::copy_options::overwrite_existing);
        return dst;
    }
    static std::vector<uint8_t> overlay(char v) { return slurp(k_gen / std::string(1, v) / (std::string("ovl_") + v + ".bin")); }
    std::string msg() const { return g_ovl.last_msg; }
    static std::string dump_shadow()
    {
        static char buf[64 * 1024];
        return std::string(buf, overlay_loader_dump_shadow(buf, sizeof buf));
    }
};

TEST_F(GeneratedShard, ManifestCoversEachFunctionAndWhatItCallsInPlace)
{
    const std::vector<uint8_t> a = overlay('A');
    ASSERT_GE(a.size(), 0x22Cu);
    std::ifstream in(k_gen / "A" / (stem_of('A') + ".ranges"));
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // ovl_sum: 0x58 bytes from the entry to its delay slot; ovl_call: its
    // 0x20 and ovl_sum's, which it calls in place (in address order, so its
    // entry is not its lowest range start); ovl_down calls only itself.
    std::vector<uint8_t> call(a.begin(), a.begin() + 0x58);
    call.insert(call.end(), a.begin() + 0x100, a.begin() + 0x120);
    const std::string want = "# vandrosel overlay provenance hosted-v1\nP 0000000A0000000A\nF 80100000 " +
                             hex8(crc_of(a, 0, 0x58)) + "\nR 80100000 00000058\nF 80100100 " +
                             hex8(crc_of(call, 0, static_cast<uint32_t>(call.size()))) +
                             "\nR 80100000 00000058\nR 80100100 00000020\nF 80100200 " + hex8(crc_of(a, 0x200, 0x2C)) +
                             "\nR 80100200 0000002C\n";
    EXPECT_EQ(text, want);
}

TEST_F(GeneratedShard, ValidAgainstItsOverlayStaleAgainstTheOther)
{
    const std::vector<uint8_t> a = overlay('A'), b = overlay('B');
    ASSERT_NE(a, b);
    struct Row {
        char shard, ram;
        int valid;
        uint32_t second;
    };
    for (const Row& r : {Row{'A', 'A', 3, 1}, Row{'A', 'B', 0, 2}, Row{'B', 'B', 3, 3}, Row{'B', 'A', 0, 4}}) {
        SCOPED_TRACE(std::string("shard ") + r.shard + " over RAM " + r.ram);
        overlay_loader_reset_for_tests();
        std::memset(g_psx_ram + 0x100000, 0, 0x1000);
        fill_ram(0x100000, r.ram == 'A' ? a : b);
        const fs::path p = place_generated(r.shard, r.second);
        EXPECT_EQ(load_one_dll_impl(p.c_str(), nullptr), 3);
        EXPECT_EQ(msg(), "loaded " + p.string() + " -> 3 candidates (0 no-manifest)");
        ASSERT_EQ(g_ovl.cand_n, 3);
        EXPECT_EQ(g_ovl.valid_count, r.valid);
        for (int i = 0; i < 3; i++) {
            EXPECT_EQ(g_ovl.cand[i].guest_addr & ~0x300u, 0x00100000u);
            EXPECT_EQ(g_ovl.cand[i].state, r.valid ? OVL_CAND_VALID : OVL_CAND_STALE);
        }
        EXPECT_NE(g_ovl.dll_flush[0], nullptr);
    }
}

// The machine a translated function is compared on: the test machine, the
// overlay at 0x80100000, six words to sum at 0x80120000 and the output at
// 0x80121000; ovl_sum returns to the end of its own code.
constexpr uint32_t k_ret = 0x80100058;

void prepare(CPUState* c, const std::vector<uint8_t>& code)
{
    core_machine_reset(c);
    psx_icache_reset();   // both runs start with every line to fetch
    psx_next_service_cycle = ~0ull;
    std::memcpy(g_psx_ram + 0x100000, code.data(), code.size());
    for (uint32_t i = 0; i < 6; i++) core_poke(0x120000 + 4 * i, 0x01010101u * (i + 1));
    core_poke(0x121000, 0xDEADBEEFu);
    core_poke(0x121004, 0xDEADBEEFu);
    c->gpr[4] = 0x80120000u;
    c->gpr[5] = 6;
    c->gpr[6] = 0x80121000u;
    c->gpr[31] = k_ret;
}

struct After {
    CPUState ctx;
    uint64_t cycles;
    std::vector<uint8_t> data;
};

After snapshot(const CPUState& c)
{
    After a{c, psx_get_cycle_count(), {}};
    a.data.assign(g_psx_ram + 0x120000, g_psx_ram + 0x122000);
    return a;
}

// The compilers the generated shard was built with (subfolders of generated/A).
std::vector<const char*> compilers()
{
    std::vector<const char*> v = {""};
#ifdef VANDROSEL_GENERATED_TCC_SHARD
    v.push_back("tcc");
#endif
    return v;
}

TEST_F(GeneratedShard, FunctionLeavesTheMachineAsTheInterpreterDoes)
{
    const std::vector<uint8_t> a = overlay('A');
    CPUState interp{};
    prepare(&interp, a);
    ASSERT_EQ(dirty_ram_run_span(&interp, 0x80100000u, k_ret, 10000), 1);
    const After i = snapshot(interp);
    EXPECT_EQ(i.ctx.pc, k_ret);
    EXPECT_EQ(i.ctx.gpr[2], 0x15151515u);   // 1 + 2 + ... + 6 in every byte

    uint32_t second = 5;
    for (const char* compiler : compilers()) {
        SCOPED_TRACE(*compiler ? compiler : "cc");
        overlay_loader_reset_for_tests();
        overlay_callbacks_reset_for_tests();
        fill_ram(0x100000, a);
        const fs::path p = place_generated('A', second++, compiler);
        ASSERT_EQ(load_one_dll_impl(p.c_str(), nullptr), 3);
        OverlayNativeFn sum = nullptr;
        for (int k = 0; k < g_ovl.cand_n; k++)
            if (g_ovl.cand[k].guest_addr == 0x00100000u) sum = g_ovl.cand[k].native_fn;
        ASSERT_NE(sum, nullptr);
        const OverlayFlushCyclesFn flush = g_ovl.dll_flush[0];

        CPUState native{};
        prepare(&native, a);
        native.pc = 0;
        sum(&native);
        flush();
        const After n = snapshot(native);
        EXPECT_EQ(n.ctx.pc, k_ret);
        for (int r = 0; r < 32; r++) EXPECT_EQ(n.ctx.gpr[r], i.ctx.gpr[r]) << "register " << r;
        EXPECT_EQ(n.ctx.hi, i.ctx.hi);
        EXPECT_EQ(n.ctx.lo, i.ctx.lo);
        EXPECT_EQ(std::memcmp(n.ctx.cop0, i.ctx.cop0, sizeof n.ctx.cop0), 0);
        EXPECT_EQ(n.ctx.muldiv_ready_cycle, i.ctx.muldiv_ready_cycle);
        EXPECT_EQ(std::memcmp(n.ctx.ld_slots, i.ctx.ld_slots, sizeof n.ctx.ld_slots), 0);
        EXPECT_EQ(n.ctx.ld_cur, i.ctx.ld_cur);
        EXPECT_EQ(n.ctx.ld_last, i.ctx.ld_last);
        EXPECT_EQ(n.ctx.ld_pending, i.ctx.ld_pending);
        EXPECT_EQ(n.ctx.ld_pending_stall, i.ctx.ld_pending_stall);
        EXPECT_EQ(n.data, i.data);
        EXPECT_EQ(n.cycles, i.cycles);
        EXPECT_GT(n.cycles, 40u);

        // Asked to resume at a pc it has no resume point for, the function
        // runs nothing and says so.
        CPUState bad{};
        prepare(&bad, a);
        const uint64_t before = psx_get_cycle_count();
        bad.pc = 0x80100010u;
        sum(&bad);
        uint32_t owner = 0, pc = 0, count = 0;
        overlay_loader_bad_entry_stats(&owner, &pc, &count);
        EXPECT_EQ(owner, 0x80100000u);
        EXPECT_EQ(pc, 0x80100010u);
        EXPECT_EQ(count, 1u);
        EXPECT_EQ(bad.pc, 0x80100010u);
        EXPECT_EQ(bad.gpr[2], 0u);
        EXPECT_EQ(psx_get_cycle_count(), before);
    }
}

// Calls between the shard's functions run in place: a call that returns
// within the nesting bound leaves the machine in one native call as the
// interpreter leaves it; past the bound the call leaves through pc for the
// dispatcher (here the interpreter) to go on, and ends alike. The stack and
// the output lie in the compared window.
constexpr uint32_t k_end = 0x80100300;   // past the overlay's code: where these calls return

void prepare_call(CPUState* c, const std::vector<uint8_t>& code, uint32_t a0)
{
    prepare(c, code);
    c->gpr[4] = a0;
    c->gpr[29] = 0x80121800u;
    c->gpr[31] = k_end;
}

OverlayNativeFn native_of(uint32_t phys)
{
    for (int k = 0; k < g_ovl.cand_n; k++)
        if (g_ovl.cand[k].guest_addr == phys) return g_ovl.cand[k].native_fn;
    return nullptr;
}

void expect_same_machine(const After& n, const After& i)
{
    EXPECT_EQ(n.ctx.pc, i.ctx.pc);
    for (int r = 0; r < 32; r++) EXPECT_EQ(n.ctx.gpr[r], i.ctx.gpr[r]) << "register " << r;
    EXPECT_EQ(n.ctx.hi, i.ctx.hi);
    EXPECT_EQ(n.ctx.lo, i.ctx.lo);
    EXPECT_EQ(std::memcmp(n.ctx.cop0, i.ctx.cop0, sizeof n.ctx.cop0), 0);
    EXPECT_EQ(n.ctx.muldiv_ready_cycle, i.ctx.muldiv_ready_cycle);
    EXPECT_EQ(std::memcmp(n.ctx.ld_slots, i.ctx.ld_slots, sizeof n.ctx.ld_slots), 0);
    EXPECT_EQ(n.ctx.ld_pending, i.ctx.ld_pending);
    EXPECT_EQ(n.data, i.data);
    EXPECT_EQ(n.cycles, i.cycles);
}

TEST_F(GeneratedShard, CallsInsideTheShardRunInPlaceAsTheInterpreterRunsThem)
{
    const std::vector<uint8_t> a = overlay('A');
    struct Case {
        const char* what;
        uint32_t entry, a0, v0, native_pc;   // native_pc: where the native call leaves
    } cases[] = {
        {"ovl_call calls ovl_sum", 0x80100100u, 0x80120000u, 0x15151516u, k_end},
        {"ovl_down 10 deep", 0x80100200u, 10, 10, k_end},
        {"ovl_down 40 deep: the 33rd nested call leaves", 0x80100200u, 40, 40, 0x80100200u},
    };
    std::vector<After> interpreted;
    for (const Case& c : cases) {
        CPUState i{};
        prepare_call(&i, a, c.a0);
        ASSERT_EQ(dirty_ram_run_span(&i, c.entry, k_end, 100000), 1) << c.what;
        interpreted.push_back(snapshot(i));
        EXPECT_EQ(i.gpr[2], c.v0) << c.what;
    }
    uint32_t second = 0x31;
    for (const char* compiler : compilers()) {
        overlay_loader_reset_for_tests();
        overlay_callbacks_reset_for_tests();
        fill_ram(0x100000, a);
        const fs::path p = place_generated('A', second++, compiler);
        ASSERT_EQ(load_one_dll_impl(p.c_str(), nullptr), 3);
        for (size_t k = 0; k < std::size(cases); k++) {
            const Case& c = cases[k];
            SCOPED_TRACE(std::string(*compiler ? compiler : "cc") + ": " + c.what);
            const OverlayNativeFn fn = native_of(c.entry & 0x1FFFFFFFu);
            ASSERT_NE(fn, nullptr);
            CPUState n{};
            prepare_call(&n, a, c.a0);
            n.pc = 0;
            fn(&n);
            g_ovl.dll_flush[0]();
            EXPECT_EQ(n.pc, c.native_pc);
            if (n.pc != k_end) {   // 33 frames deep (a0 = 40 - 33): the interpreter takes the rest
                EXPECT_EQ(n.gpr[4], 7u);
                EXPECT_EQ(n.gpr[29], 0x80121800u - 33 * 8);
                ASSERT_EQ(dirty_ram_run_span(&n, n.pc, k_end, 100000), 1);
            }
            expect_same_machine(snapshot(n), interpreted[k]);
        }
    }
}

// With PSX_OVERLAY_DIFF=1 the dispatcher hands ovl_sum to the shadow diff 32
// times, each matching the interpreter, then runs it natively; the machine
// is the interpreter's every time.
TEST_F(GeneratedShard, WithTheDiffModeACandidateRunsNativelyAfter32MatchingRuns)
{
    const std::vector<uint8_t> a = overlay('A');
    CPUState ref{};
    prepare_call(&ref, a, 0x80120000u);
    ASSERT_EQ(dirty_ram_run_span(&ref, 0x80100000u, k_end, 100000), 1);
    const After want = snapshot(ref);

    setenv("PSX_OVERLAY_DIFF", "1", 1);
    overlay_loader_init(root.c_str(), "GAME", k_config);
    unsetenv("PSX_OVERLAY_DIFF");
    ASSERT_EQ(g_ovl.diff_mode, 1);
    fill_ram(0x100000, a);
    const fs::path p = place_generated('A', 0x41);
    ASSERT_EQ(load_one_dll_impl(p.c_str(), nullptr), 3);
    for (uint64_t run = 1; run <= 34; run++) {
        SCOPED_TRACE("run " + std::to_string(run));
        CPUState c{};
        prepare_call(&c, a, 0x80120000u);
        c.pc = 0;
        ASSERT_EQ(overlay_loader_dispatch(&c, 0x80100000u), 1);
        expect_same_machine(snapshot(c), want);
        uint64_t calls = 0, divs = 0;
        overlay_loader_get_shadow_summary(&calls, &divs, nullptr);
        EXPECT_EQ(calls, std::min<uint64_t>(run, 32));
        EXPECT_EQ(divs, 0u);
        uint64_t native = 0;
        overlay_loader_get_counters(nullptr, nullptr, nullptr, &native, nullptr, nullptr, nullptr, nullptr, nullptr,
                                    nullptr, nullptr);
        EXPECT_EQ(native, run > 32 ? run - 32 : 0);
    }
    for (int k = 0; k < g_ovl.cand_n; k++) {
        if (g_ovl.cand[k].guest_addr == 0x00100000u) {
            EXPECT_EQ(g_ovl.cand[k].diff_passes, 32u);
        }
    }
}

// The same over candidates whose code calls candidates: the interpreter
// half of a shadow run runs the whole call, callees included, as the native
// half does (calling in place, or leaving past the nesting bound for the
// dispatcher to go on), so each call matches 32 times and then runs
// natively; the machine is the interpreter's every time.
TEST_F(GeneratedShard, WithTheDiffModeCallsOfOtherCandidatesMatchAndThenRunNatively)
{
    const std::vector<uint8_t> a = overlay('A');
    struct Case {
        const char* what;
        uint32_t entry, a0;
    } cases[] = {
        {"ovl_call calls ovl_sum", 0x80100100u, 0x80120000u},
        {"ovl_down 10 deep", 0x80100200u, 10},
        {"ovl_down 40 deep: past the nesting bound", 0x80100200u, 40},
    };
    uint32_t second = 0x61;
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        CPUState ref{};
        prepare_call(&ref, a, k.a0);
        ASSERT_EQ(dirty_ram_run_span(&ref, k.entry, k_end, 100000), 1);
        const After want = snapshot(ref);

        overlay_loader_reset_for_tests();
        overlay_callbacks_reset_for_tests();
        setenv("PSX_OVERLAY_DIFF", "1", 1);
        overlay_loader_init(root.c_str(), "GAME", k_config);
        unsetenv("PSX_OVERLAY_DIFF");
        fill_ram(0x100000, a);
        const fs::path p = place_generated('A', second++);
        ASSERT_EQ(load_one_dll_impl(p.c_str(), nullptr), 3);
        for (uint64_t run = 1; run <= 34; run++) {
            SCOPED_TRACE("run " + std::to_string(run));
            CPUState c{};
            prepare_call(&c, a, k.a0);
            psx_bios_activate(&psx_interp_bios_backend);
            c.pc = 0;
            ASSERT_EQ(dirty_ram_dispatch(&c, k.entry, k_end), 1);
            if (c.pc != k_end) {   // left natively 33 deep: the interpreter takes the rest
                ASSERT_EQ(dirty_ram_run_span(&c, c.pc, k_end, 100000), 1);
            }
            expect_same_machine(snapshot(c), want);
            uint64_t calls = 0, divs = 0, native = 0;
            overlay_loader_get_shadow_summary(&calls, &divs, nullptr);
            EXPECT_EQ(calls, std::min<uint64_t>(run, 32));
            ASSERT_EQ(divs, 0u) << dump_shadow();
            overlay_loader_get_counters(nullptr, nullptr, nullptr, &native, nullptr, nullptr, nullptr, nullptr,
                                        nullptr, nullptr, nullptr);
            EXPECT_EQ(native, run > 32 ? run - 32 : 0);
        }
        for (int i = 0; i < g_ovl.cand_n; i++) {
            const OverlayCandidate& c = g_ovl.cand[i];
            EXPECT_EQ(c.device_touch, 0u);
            EXPECT_EQ(c.diff_passes, c.guest_addr == (k.entry & 0x1FFFFFFFu) ? 32u : 0u) << hex8(c.guest_addr);
        }
    }
}

// ovl_call and ovl_sum in shards of their own, ovl_sum's native code made
// wrong ($v0 one more): ovl_call leaves through pc at its call, and the
// native half of its shadow runs goes on there as the interpreter, so its
// 32 runs match; once it runs natively, the dispatcher reaches ovl_sum
// itself, whose first shadow run diverges in $v0 and blames ovl_sum alone,
// which is interpreted from then on. The machine is the interpreter's.
OverlayNativeFn g_sum_native;
void wrong_sum(CPUState* c)
{
    g_sum_native(c);
    c->gpr[2] += 1;
}

TEST_F(GeneratedShard, WithTheDiffModeAWrongCalleeLeftThroughPcIsBlamedAloneNotItsCaller)
{
    const std::vector<uint8_t> a = overlay('A');
    CPUState ref{};
    prepare_call(&ref, a, 0x80120000u);
    ASSERT_EQ(dirty_ram_run_span(&ref, 0x80100100u, k_end, 100000), 1);
    const After want = snapshot(ref);

    setenv("PSX_OVERLAY_DIFF", "1", 1);
    overlay_loader_init(root.c_str(), "GAME", k_config);
    unsetenv("PSX_OVERLAY_DIFF");
    fill_ram(0x100000, a);
    fs::create_directories(tag);
    for (const char* stem : {"00100000_0000000C", "00100000_0000000D"}) {
        const fs::path src = k_gen / "A" / "split" / stem, dst = tag / (std::string(stem) + PSX_OVERLAY_LIB_SUFFIX);
        fs::copy_file(fs::path(src.string() + PSX_OVERLAY_LIB_SUFFIX), dst, fs::copy_options::overwrite_existing);
        fs::copy_file(fs::path(src.string() + ".ranges"), ranges_of(dst), fs::copy_options::overwrite_existing);
        ASSERT_EQ(load_one_dll_impl(dst.c_str(), nullptr), 1) << msg();
    }
    ASSERT_EQ(g_ovl.cand_n, 2);
    OverlayCandidate& call = g_ovl.cand[0];
    OverlayCandidate& sum = g_ovl.cand[1];
    ASSERT_EQ(call.guest_addr, 0x00100100u);
    ASSERT_EQ(sum.guest_addr, 0x00100000u);
    g_sum_native = sum.native_fn;
    sum.native_fn = wrong_sum;
    psx_bios_activate(&psx_interp_bios_backend);
    for (uint64_t run = 1; run <= 34; run++) {
        SCOPED_TRACE("run " + std::to_string(run));
        CPUState c{};
        prepare_call(&c, a, 0x80120000u);
        psx_dispatch_call(&c, 0x80100100u, k_end);   // the dispatcher: back at k_end on the same stack
        ASSERT_EQ(c.pc, 0u);
        c.pc = k_end;
        expect_same_machine(snapshot(c), want);
        uint64_t divs = 0;
        overlay_loader_get_shadow_summary(nullptr, &divs, nullptr);
        EXPECT_EQ(divs, run > 32 ? 1u : 0u) << dump_shadow();
    }
    EXPECT_EQ(call.diff_passes, 32u);
    EXPECT_EQ(call.device_touch, 0u);
    EXPECT_EQ(sum.device_touch, 1u);
    const std::string text = dump_shadow();
    EXPECT_NE(text.find("\"shadow_calls\":33,\"divergences\":1,"), std::string::npos) << text;
    // ovl_sum's $v0 is ovl_call's less one; its wrong native code leaves ovl_call's.
    char rec[160];
    std::snprintf(rec, sizeof rec, "\"records\":[{\"seq\":33,\"addr\":\"0x00100000\",\"kind\":2,\"index\":2,\"reg\":2,"
                  "\"reg_native\":\"0x%08X\",\"reg_interp\":\"0x%08X\",", want.ctx.gpr[2], want.ctx.gpr[2] - 1);
    EXPECT_NE(text.find(rec), std::string::npos) << text;
    EXPECT_EQ(text.find("{\"seq\":", text.find(rec) + 12), std::string::npos) << "one record: " << text;
    uint64_t native = 0;
    overlay_loader_get_counters(nullptr, nullptr, nullptr, &native, nullptr, nullptr, nullptr, nullptr, nullptr,
                                nullptr, nullptr);
    EXPECT_GT(native, 0u);
}

// With PSX_OVERLAY_FP_LOG=1 the dispatcher fallback logs a candidate's entry
// with the registers it found and left: native when its shard code ran,
// interpreted when native execution is off; an address that is no
// candidate's entry is not logged.
TEST_F(GeneratedShard, TheFallbackLogsFunctionPairsNativeAndInterpreted)
{
    const std::vector<uint8_t> a = overlay('A');
    setenv("PSX_OVERLAY_FP_LOG", "1", 1);
    overlay_loader_reset_for_tests();   // the switch is read again on first use
    g_ovl.active = 1;
    fill_ram(0x100000, a);
    const fs::path p = place_generated('A', 0x51);
    ASSERT_EQ(load_one_dll_impl(p.c_str(), nullptr), 3);
    struct Run {
        int native_exec;
        uint32_t address;
    };
    std::vector<std::pair<uint32_t, uint32_t>> crcs;   // in, out of each logged run
    // The third run starts at ovl_down's closing JR.
    for (const Run& r : {Run{1, 0x80100200u}, Run{0, 0x80100200u}, Run{1, 0x80100224u}}) {
        overlay_loader_set_native_exec(r.native_exec);
        CPUState c{};
        prepare_call(&c, a, 3);
        const uint32_t in = overlay_regs_crc(&c);
        c.pc = 0;
        ASSERT_EQ(dirty_ram_dispatch(&c, r.address, k_end), 1);
        crcs.push_back({in, overlay_regs_crc(&c)});
    }
    unsetenv("PSX_OVERLAY_FP_LOG");
    const fs::path log = root / "pairs.json";
    ASSERT_EQ(overlay_loader_write_fp_file(log.c_str()), 2);
    std::ifstream in(log);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    for (int k = 0; k < 2; k++) {
        char want[128];
        std::snprintf(want, sizeof want, "\"seq\":%d,", k);
        const size_t at = text.find(want);
        ASSERT_NE(at, std::string::npos) << text;
        std::snprintf(want, sizeof want, "\"addr\":\"0x00100200\",\"in\":\"0x%08X\",\"out\":\"0x%08X\",\"native\":%d,",
                      crcs[k].first, crcs[k].second, k == 0 ? 1 : 0);
        EXPECT_EQ(text.find(want, at), text.find("\"addr\"", at)) << want << "\n" << text;
    }
}

#ifdef VANDROSEL_OVERLAY_FIXTURE_SHARD_DIR
// The overlay test disc's overlays (tests/guest/overlay), both at
// 0x800A0000: each one's shard validates over its own file in RAM and is
// stale over the other's.
TEST_F(GeneratedShard, DiscOverlayShardsValidOnlyOverTheirOwnOverlay)
{
    const fs::path disc = VANDROSEL_OVERLAY_DISC_DIR, shards = VANDROSEL_OVERLAY_FIXTURE_SHARD_DIR;
    const std::vector<uint8_t> a = slurp(disc / "OVL_A.BIN"), b = slurp(disc / "OVL_B.BIN");
    ASSERT_GT(a.size(), 64u);
    ASSERT_GT(b.size(), 64u);
    struct Row {
        char shard, ram;
        bool valid;
        uint32_t second;
    };
    for (const Row& r : {Row{'A', 'A', true, 0x11}, Row{'A', 'B', false, 0x12}, Row{'B', 'B', true, 0x13},
                         Row{'B', 'A', false, 0x14}}) {
        SCOPED_TRACE(std::string("shard of OVL_") + r.shard + " over OVL_" + r.ram);
        overlay_loader_reset_for_tests();
        std::memset(g_psx_ram + 0x0A0000, 0, 0x8000);
        fill_ram(0x0A0000, r.ram == 'A' ? a : b);
        fs::create_directories(tag);
        const std::string stem = std::string("000A0000_0000000") + r.shard;
        const fs::path dst = tag / ("000A0000_" + hex8(r.second) + PSX_OVERLAY_LIB_SUFFIX);
        fs::copy_file(shards / std::string(1, r.shard) / (stem + PSX_OVERLAY_LIB_SUFFIX), dst,
                      fs::copy_options::overwrite_existing);
        fs::copy_file(shards / std::string(1, r.shard) / (stem + ".ranges"), ranges_of(dst),
                      fs::copy_options::overwrite_existing);
        const int n = load_one_dll_impl(dst.c_str(), nullptr);
        EXPECT_GE(n, 3);   // the table's three functions at least
        EXPECT_EQ(msg(), "loaded " + dst.string() + " -> " + std::to_string(n) + " candidates (0 no-manifest)");
        ASSERT_EQ(g_ovl.cand_n, n);
        EXPECT_EQ(g_ovl.valid_count, r.valid ? n : 0);
        for (int i = 0; i < n; i++) {
            EXPECT_EQ(g_ovl.cand[i].segment, 0x80000000u);
            EXPECT_EQ(g_ovl.cand[i].guest_addr & ~0x7FFFu, 0x000A0000u);
            EXPECT_EQ(g_ovl.cand[i].state, r.valid ? OVL_CAND_VALID : OVL_CAND_STALE);
        }
    }
}
#endif

}  // namespace

#endif
