// The interpreter's probe records: watch-list parsing, the armed frame trip,
// the per-frame call counters and their wiring into the dispatcher, the
// instruction-log marker and its freeze, and the bounds of every JSON writer.
#include <cstdlib>
#include <string>
#include <vector>

#include "../interp/interp_support.h"
#include "psx_interp_probes.h"

using namespace interp_test;

namespace {

CPUState g_ctx;

class Probes : public ::testing::Test {
protected:
    void SetUp() override
    {
        interp_machine_reset(&g_ctx);
        unsetenv("PSX_XPROBE_WATCH");
        dirty_ram_probes_reset();
        g_vblank_raise_count = 0;
    }
};

std::vector<uint32_t> watch_list(void)
{
    std::vector<uint32_t> out;
    for (uint32_t i = 0; i < dirty_ram_xprobe_watch_count(); i++) {
        uint32_t v = 0;
        EXPECT_EQ(dirty_ram_xprobe_watch_get(i, &v), 1);
        out.push_back(v);
    }
    return out;
}

//---- watch list ----------------------------------------------------------------------------------
TEST_F(Probes, WatchListParsing)
{
    std::string many;
    std::vector<uint32_t> first32;
    for (uint32_t i = 1; i <= 33; i++) {
        many += std::to_string(i) + " ";
        if (i <= 32) first32.push_back(i);
    }
    const struct {
        const char* text;
        std::vector<uint32_t> want;
    } cases[] = {
        // KSEG0, then KSEG1, then the physical address of the second: all physical, the duplicate kept.
        {"0x8001A954, 0xA0046264;0x00046264", {0x1A954, 0x46264, 0x46264}},
        {"100 0100 0x100\t0X1f", {100, 64, 256, 31}},            // decimal, octal, hexadecimal
        {";; ,\t7", {7}},                                         // separators before the first number
        {"0x10 , zz 0x20", {0x10}},                               // a letter starts no number
        {"5 -6 7", {5}},                                          // nor does a sign
        {"1 2\n3", {1, 2}},                                       // nor a line break
        {"0x", {0}},                                              // "0" then 'x' starts no number
        {"0xFFFFFFFF", {0x1FFFFFFF}},
        {"", {}},
        {many.c_str(), first32},                                  // 33 addresses: the first 32
    };
    for (const auto& c : cases) {
        dirty_ram_xprobe_watch_set(c.text);
        EXPECT_EQ(watch_list(), c.want) << "\"" << c.text << "\"";
    }

    dirty_ram_xprobe_watch_set("0x80010000");
    dirty_ram_xprobe_watch_set(nullptr);
    EXPECT_EQ(dirty_ram_xprobe_watch_count(), 0u);
    uint32_t v = 0x55;
    EXPECT_EQ(dirty_ram_xprobe_watch_get(0, &v), 0);
    EXPECT_EQ(v, 0x55u);
}

TEST_F(Probes, WatchListFromTheEnvironmentIsReadOnceUnlessSet)
{
    setenv("PSX_XPROBE_WATCH", "0x80010000 0x80020000", 1);
    EXPECT_EQ(watch_list(), (std::vector<uint32_t>{0x10000, 0x20000}));
    setenv("PSX_XPROBE_WATCH", "0x80030000", 1);
    EXPECT_EQ(dirty_ram_xprobe_watch_count(), 2u);   // read once

    dirty_ram_probes_reset();
    dirty_ram_xprobe_watch_set("0x80040000");   // set explicitly: the environment is never read
    EXPECT_EQ(watch_list(), (std::vector<uint32_t>{0x40000}));
    unsetenv("PSX_XPROBE_WATCH");
}

//---- xprobe thresholds ---------------------------------------------------------------------------
// A watched call made with at least 64 KiB more of the host stack in use
// (the store after the call keeps it from becoming a tail call).
__attribute__((noinline)) void note_with_64k_of_stack_in_use(void)
{
    volatile char pad[64 * 1024];
    pad[0] = 0;
    pad[sizeof pad - 1] = 0;
    dirty_ram_xprobe_call_note(&g_ctx, 0x80010000, 0x80100008, 0);
    pad[1] = 0;
}

TEST_F(Probes, ArmedFrameTripEndsTheProcessAfterTheWarmUp)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            // An environment threshold read after arming would never trip at eleven.
            setenv("PSX_XPROBE_FRAME_TRIP", "1000", 1);
            dirty_ram_xprobe_watch_set("0x80010000");
            dirty_ram_xprobe_arm(10, 0, 100);
            g_vblank_raise_count = 50;
            for (int i = 0; i < 11; i++) dirty_ram_xprobe_call_note(&g_ctx, 0x80010000, 0x80100008, 0);
            g_vblank_raise_count = 150;
            for (int i = 0; i < 10; i++) dirty_ram_xprobe_call_note(&g_ctx, 0x80010000, 0x80100008, 0);
            dirty_ram_xprobe_call_note(&g_ctx, 0x80020000, 0x80100008, 0);   // not watched
            std::fprintf(stderr, "ten calls survived\n");
            dirty_ram_xprobe_call_note(&g_ctx, 0xA0010000, 0x80100008, 1);   // the same target in KSEG1
            std::fprintf(stderr, "the eleventh survived\n");
            std::exit(0);
        },
        ::testing::ExitedWithCode(1),
        "ten calls survived\n.*xprobe: interp<->compiled boundary onset trip \\(per-frame crossings/host-stack "
        "over armed threshold — see xprobe rings\\)");
    EXPECT_EXIT(
        {
            dirty_ram_xprobe_watch_set("0x80010000");
            dirty_ram_xprobe_arm(0, 32, 0);
            note_with_64k_of_stack_in_use();
            std::exit(0);
        },
        ::testing::ExitedWithCode(1), "boundary onset trip");
}

TEST_F(Probes, ThresholdsFromTheEnvironmentIgnoreEmptyValues)
{
    setenv("PSX_XPROBE_FRAME_TRIP", "", 1);
    setenv("PSX_XPROBE_STK_KB", "", 1);
    setenv("PSX_XPROBE_WARMUP", "7", 1);
    g_xprobe_frame_trip = 3;   // what an empty value leaves alone
    dirty_ram_xprobe_watch_set("0x80010000");
    dirty_ram_xprobe_call_note(&g_ctx, 0x80010000, 0x80100008, 0);
    EXPECT_EQ(g_xprobe_frame_trip, 3);
    EXPECT_EQ(g_xprobe_stk_kb, 0);
    EXPECT_EQ(g_xprobe_warmup, 7);
    unsetenv("PSX_XPROBE_FRAME_TRIP");
    unsetenv("PSX_XPROBE_STK_KB");
    unsetenv("PSX_XPROBE_WARMUP");
}

//---- per-frame counters --------------------------------------------------------------------------
TEST_F(Probes, NeverCountedSiteHasNoFrameAndNoHistory)
{
    PsxSiteCounter rec{};
    char buf[256];
    const int n = site_json(buf, sizeof buf, "x", &rec);
    EXPECT_STREQ(buf, "  \"x\": {\"max_per_frame\":0,\"cur_frame\":4294967295,\"cur_count\":0,\"history\":[]},\n");
    EXPECT_EQ(n, static_cast<int>(std::strlen(buf)));
}

TEST_F(Probes, SiteCountsPerFrameAndKeepsTheNewest32FramesOldestFirst)
{
    const struct {
        uint32_t frame, calls;
    } frames[] = {{5, 3}, {6, 1}, {9, 2}};
    for (const auto& f : frames) {
        g_vblank_raise_count = (uint64_t{1} << 32) | f.frame;   // only the low 32 bits are the frame
        for (uint32_t i = 0; i < f.calls; i++) dirty_ram_probe_dispatch(0x8001A954);
    }
    dirty_ram_probe_dispatch(0x80046264);
    dirty_ram_probe_dispatch(0x8001A950);   // neither
    char buf[1024];
    site_json(buf, sizeof buf, "s", &g_site_dd954);
    const std::string cyc = std::to_string(psx_get_cycle_count());
    EXPECT_EQ(std::string(buf), "  \"s\": {\"max_per_frame\":3,\"cur_frame\":9,\"cur_count\":2,\"history\":[{\"f\":5,"
                                "\"n\":3,\"cyc\":" + cyc + "},{\"f\":6,\"n\":1,\"cyc\":" + cyc + "}]},\n");
    EXPECT_EQ(g_site_dd264.cur_count, 1u);
    EXPECT_EQ(g_site_dd264.seq, 0u);

    for (uint32_t f = 10; f <= 50; f++) {
        g_vblank_raise_count = f;
        dirty_ram_probe_dispatch(0x8001A954);
    }
    // Frames 5, 6, 9, 10..49 are closed: the newest 32 begin with frame 18.
    site_json(buf, sizeof buf, "s", &g_site_dd954);
    const std::string text(buf);
    EXPECT_NE(text.find("\"history\":[{\"f\":18,\"n\":1,"), std::string::npos) << text;
    EXPECT_NE(text.find("{\"f\":49,\"n\":1,\"cyc\":" + cyc + "}]},\n"), std::string::npos) << text;
    EXPECT_EQ(g_site_dd954.max_per_frame, 3u);
}

TEST_F(Probes, DispatchAndNestedCallsCountTheirSites)
{
    g_vblank_raise_count = 4;
    poke_words(0x1A954, {JR(PSX_REG_RA), NOP});
    g_ctx.gpr[PSX_REG_RA] = 0;
    dirty_ram_dispatch(&g_ctx, 0x8001A954, 0);
    dirty_ram_dispatch(&g_ctx, 0x80046264, 0);
    EXPECT_EQ(interp_enter_compiled(&g_ctx, 0x8001A954), 0);   // no translation: counted all the same
    EXPECT_EQ(g_site_dd954.cur_frame, 4u);
    EXPECT_EQ(g_site_dd954.cur_count, 1u);
    EXPECT_EQ(g_site_dd264.cur_count, 1u);
    EXPECT_EQ(g_site_interp.cur_count, 1u);
    char buf[1024];
    const int n = dirty_ram_re954_json(buf, sizeof buf);
    const std::string text(buf, static_cast<size_t>(n));
    const size_t a = text.find("  \"reentry_interp_8001A954\": {"), b = text.find("  \"dispatch_8001A954\": {"),
                 c = text.find("  \"dispatch_80046264\": {");
    EXPECT_EQ(a, 0u);
    EXPECT_TRUE(a < b && b < c && c != std::string::npos) << text;
}

//---- instruction log -----------------------------------------------------------------------------
TEST_F(Probes, LogMarkerUntilTheFreezeCountIsReached)
{
    g_vblank_raise_count = 12;
    EXPECT_EQ(dirty_ram_log_marker(0x80100000, 0x80020000, 57), 12u);
    EXPECT_EQ(g_dirty_ram_insn_log_seq, 1u);
    EXPECT_EQ(g_dirty_ram_insn_log.seq, 0u);
    EXPECT_EQ(g_dirty_ram_insn_log.pc, 0x80100000u);
    EXPECT_EQ(g_dirty_ram_insn_log.target, 0x80020000u);
    EXPECT_EQ(g_dirty_ram_insn_log.frame, 12u);
    EXPECT_EQ(g_dirty_ram_insn_log.transferred, 1u);
    EXPECT_EQ(g_dirty_ram_insn_log.insn, 0u);

    g_insn_freeze_addr = 0x1A954;
    g_insn_freeze_nth = 2;
    dirty_ram_insn_freeze_note(0x80046264);   // another address
    dirty_ram_insn_freeze_note(0x8001A954);
    EXPECT_EQ(g_insn_log_frozen, 0);
    dirty_ram_insn_freeze_note(0xA001A954);   // the same physical address
    EXPECT_EQ(g_insn_freeze_count, 2u);
    EXPECT_EQ(g_insn_log_frozen, 1);
    EXPECT_EQ(dirty_ram_log_marker(0x80100010, 0, 60), 1u);
    EXPECT_EQ(g_dirty_ram_insn_log_seq, 1u);
    EXPECT_EQ(g_dirty_ram_insn_log.pc, 0x80100000u);
}

//---- xprobe report -------------------------------------------------------------------------------
// Frame 3 with frame3_calls watched calls (before and after alternating),
// frame 4 with two; each call has its own return pc.
void xprobe_fixture(uint32_t frame3_calls = 30)
{
    dirty_ram_probes_reset();
    dirty_ram_xprobe_watch_set("0x8001A954 0x80010000");
    g_ctx.gpr[PSX_REG_A0] = 0xA0A0A0A0;
    g_ctx.gpr[PSX_REG_V0] = 0x0B0B0B0B;
    i_stat = 0x5;
    i_mask = 0xD;
    for (uint32_t i = 0; i < frame3_calls + 2; i++) {
        g_vblank_raise_count = i < frame3_calls ? 3 : 4;
        dirty_ram_xprobe_call_note(&g_ctx, i % 3 ? 0x80010000 : 0x8001A954, 0x80100000 + 4 * i,
                                   static_cast<uint8_t>(i & 1));
    }
}

size_t count_of(const std::string& text, const std::string& what)
{
    size_t n = 0;
    for (size_t p = text.find(what); p != std::string::npos; p = text.find(what, p + 1)) n++;
    return n;
}

TEST_F(Probes, XprobeReportSections)
{
    xprobe_fixture();
    std::vector<char> buf(1 << 20);
    const int n = dirty_ram_xprobe_json(buf.data(), buf.size());
    const std::string text(buf.data(), static_cast<size_t>(n));
    EXPECT_EQ(text.rfind("{\n    \"tripped\": 0, \"trip_frame\": 4, \"mixed_depth_now\": 0,\n"
                         "    \"first_depth_frame\": 4294967295, \"first_depth_cycle\": 0,\n"
                         "    \"frame_trip\": 0, \"stk_kb_trip\": 0, \"warmup\": 0,\n    \"watched\": [{\"f\":3,",
                         0),
              0u)
        << text;
    EXPECT_EQ(text.substr(text.size() - 5), "]\n  }");

    const size_t w = text.find("\"watched\""), s = text.find("\"summary\""), d = text.find("\"detail\"");
    ASSERT_TRUE(w < s && s < d && d != std::string::npos) << text;
    const std::string watched = text.substr(w, s - w), summary = text.substr(s, d - s), detail = text.substr(d);
    EXPECT_EQ(count_of(watched, "{\"f\":"), 32u);
    EXPECT_EQ(count_of(watched, "\"op\":\"RES\",\"site\":20,"), 16u);
    EXPECT_EQ(count_of(watched, "\"op\":\"RES\",\"site\":21,"), 16u);
    EXPECT_NE(watched.find("\"src\":\"0x80100000\",\"tgt\":\"0x8001A954\",\"ds\":\"0xA0A0A0A0\""), std::string::npos);
    EXPECT_NE(watched.find("\"src\":\"0x80100004\",\"tgt\":\"0x80010000\",\"ds\":\"0x0B0B0B0B\""), std::string::npos);

    // Frame 3 was pushed when frame 4 began, frame 4 by the report: 30 calls, 10 of them 0x8001A954.
    EXPECT_NE(summary.find("[{\"f\":3,\"cr\":30,\"a954\":10,\"dmax\":0,"), std::string::npos) << summary;
    EXPECT_NE(summary.find("},{\"f\":4,\"cr\":2,\"a954\":1,\"dmax\":0,"), std::string::npos) << summary;
    EXPECT_EQ(count_of(summary, "{\"f\":"), 2u);

    // The open frame's first record is number 30: the detail starts 24 before it.
    EXPECT_EQ(detail.find("\"detail\": [{\"f\":3,"), 0u);
    EXPECT_NE(detail.find("\"src\":\"0x80100018\""), std::string::npos);
    EXPECT_EQ(detail.find("\"src\":\"0x80100014\""), std::string::npos);
    EXPECT_EQ(count_of(detail, "{\"f\":"), 26u);
    EXPECT_EQ(count_of(detail, "\"op\":\"?\""), 26u);
    EXPECT_EQ(count_of(detail, ",\"ist\":\"0x5\",\"imk\":\"0xD\"}"), 26u);

    // Every report pushes the open frame once more.
    dirty_ram_xprobe_json(buf.data(), buf.size());
    EXPECT_EQ(g_xsum_seq, 3u);
}

TEST_F(Probes, XprobeReportBeforeAnyCall)
{
    char buf[1024];
    dirty_ram_xprobe_json(buf, sizeof buf);
    EXPECT_NE(std::strstr(buf, "\"trip_frame\": 4294967295,"), nullptr);
    EXPECT_NE(std::strstr(buf, "\"watched\": [],\n    \"summary\": [],\n    \"detail\": []\n  }"), nullptr) << buf;
    EXPECT_EQ(g_xsum_seq, 0u);
}

//---- JSON bounds ---------------------------------------------------------------------------------
// True when text is full with the trailing items of some of its lists left
// out (an item loop stopped at its margin), cut anywhere. Items open with
// '{' after '[' or with ',' after an item; no quoted value holds a bracket.
bool is_cut_of(const std::string& text, const std::string& full)
{
    size_t j = 0;
    for (size_t i = 0; i < text.size(); i++, j++) {
        if (j < full.size() && text[i] == full[j]) continue;
        if (text[i] != ']' || j >= full.size() || (full[j] != ',' && full[j] != '{')) return false;
        for (int depth = 0; j < full.size(); j++) {   // to the ']' that closes this list in full
            const char c = full[j];
            if (c == '[' || c == '{') {
                depth++;
            } else if (c == ']' || c == '}') {
                if (depth == 0) break;
                depth--;
            }
        }
        if (j >= full.size()) return false;
    }
    return true;
}

// Renders into a heap buffer of exactly size bytes for every size from 0 to
// past the full length (size 0: a one-byte buffer passed as empty, which
// must stay untouched): the text ends inside the buffer, NUL-terminated, and
// is the full text cut at the buffer's end, less the items whose margin did
// not fit; with room for every margin it is the full text.
template <typename Render>
void sweep_sizes(const char* what, Render render)
{
    std::vector<char> big(1 << 20);
    const int full_n = render(big.data(), big.size());
    const std::string full(big.data(), static_cast<size_t>(full_n));
    ASSERT_GT(full.size(), 200u) << what;
    ASSERT_LT(full.size() + 1, big.size()) << what;
    const size_t last = full.size() + 256;   // above every item margin
    for (size_t size = 0; size <= last; size++) {
        char* buf = static_cast<char*>(std::malloc(size ? size : 1));
        buf[0] = '#';
        const int n = render(buf, size);
        if (size == 0) {
            EXPECT_EQ(n, 0) << what;
            EXPECT_EQ(buf[0], '#') << what;
        } else {
            ASSERT_GE(n, 0) << what;
            ASSERT_LT(static_cast<size_t>(n), size) << what << " size " << size;
            ASSERT_EQ(buf[n], '\0') << what << " size " << size;
            const std::string text(buf, static_cast<size_t>(n));
            ASSERT_EQ(std::strlen(buf), text.size()) << what << " size " << size;
            if (text.size() < size - 1) {   // not cut: it closes as the full text does
                ASSERT_EQ(text.substr(text.size() - 4), full.substr(full.size() - 4)) << what << " size " << size;
            }
            ASSERT_TRUE(is_cut_of(text, full)) << what << " size " << size << "\n" << text;
            if (size == last) {
                ASSERT_EQ(text, full) << what;
            }
        }
        std::free(buf);
    }
}

TEST_F(Probes, JsonWritersStayInsideTheirBuffers)
{
    for (uint32_t f = 1; f <= 40; f++) {   // full histories everywhere
        g_vblank_raise_count = f;
        dirty_ram_probe_dispatch(0x8001A954);
        dirty_ram_probe_dispatch(0x80046264);
        dirty_ram_probe_reentry(0x8001A954);
    }
    sweep_sizes("site_json", [](char* b, size_t n) { return site_json(b, n, "dispatch_8001A954", &g_site_dd954); });
    sweep_sizes("dirty_ram_re954_json", [](char* b, size_t n) { return dirty_ram_re954_json(b, n); });
    // Each report adds a summary record: start every render from the same records.
    sweep_sizes("dirty_ram_xprobe_json", [](char* b, size_t n) {
        xprobe_fixture(10);
        return dirty_ram_xprobe_json(b, n);
    });
}

TEST_F(Probes, ItemLoopsStopAtTheirMargins)
{
    // 40 history frames need more than 96 free bytes each: a 600-byte
    // buffer holds the head, the items that fit with the margin and the close.
    for (uint32_t f = 1; f <= 40; f++) {
        g_vblank_raise_count = f;
        dirty_ram_probe_dispatch(0x8001A954);
    }
    char buf[600];
    const int n = site_json(buf, sizeof buf, "s", &g_site_dd954);
    const std::string text(buf, static_cast<size_t>(n));
    EXPECT_EQ(text.substr(text.size() - 4), "]},\n") << text;
    EXPECT_LT(count_of(text, "{\"f\":"), 32u);

    xprobe_fixture();
    std::vector<char> big(3000);
    const std::string report(big.data(), static_cast<size_t>(dirty_ram_xprobe_json(big.data(), big.size())));
    EXPECT_NE(report.find("}],\n    \"summary\": ["), std::string::npos) << report;
}

}  // namespace
