// The cycle watch fed through the dispatcher's debug hook, the PC probe,
// the register watches and the short recorders' reads, on the fakes.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "../diag/fakes/diag_fakes.h"
#include "diag/debug_server.h"
#include "psx_cycles.h"
#include "psx_diag.h"
#include "psx_fntrace.h"
#include "psx_interp_probes.h"
#include "psx_memory.h"

namespace {

// Checks the watch, probe and short recorder commands by their JSON replies, with emulated time
// set by hand through psx_cycle_count. SetUp resets the fakes, then clears the cycle watch and the
// PC probe with their own commands. A dispatch reaches the cycle watch only while the hook flag is
// set, so the tests follow arming and disarming as well as hits. For the short recorders the tests
// write ring entries and sequence counters directly and check which records the commands list.
class Watch : public ::testing::Test {
protected:
    void SetUp() override
    {
        diag_fakes_reset();
        diag_run("{\"cmd\":\"cyc_watch_clear\"}");
        diag_run("{\"cmd\":\"pc_probe_clear\"}");
        psx_cycle_count = 1000;
    }
    static bool has(const std::string& r, const std::string& part) { return r.find(part) != std::string::npos; }
    static int count_of(const std::string& r, const std::string& part)
    {
        int n = 0;
        // The search goes on one character after each match, so overlapping matches would count
        // too.
        for (size_t at = r.find(part); at != std::string::npos; at = r.find(part, at + 1)) n++;
        return n;
    }
    // A dispatch of a RAM address at cycle now, as the dispatcher calls the hook.
    static void dispatch(uint32_t address, uint64_t now)
    {
        // The clock must be set before the hook runs, since the watch takes its cycle from it. The
        // CPU pointer passed is null, so the cycle watch must work without registers.
        psx_cycle_count = now;
        if (g_debug_dispatch_hook != 0) debug_server_dirty_break_maybe_pause(address, nullptr);
    }
};

TEST_F(Watch, CycleWatchPointAndRegion)
{
    EXPECT_TRUE(has(diag_run("{\"cmd\":\"cyc_watch\"}"), "cyc_watch requires pc"));
    // A refused command leaves the hook flag off, so nothing is armed.
    EXPECT_EQ(g_debug_dispatch_hook, 0u);
    // The hit limit is held between 1 and 1024: 0 is raised and 5000 is cut.
    EXPECT_TRUE(has(diag_run("{\"cmd\":\"cyc_watch\",\"pc\":\"80010000\",\"n\":0}"), "\"region\":0,\"max_hits\":1}"));
    EXPECT_TRUE(has(diag_run("{\"cmd\":\"cyc_watch\",\"pc\":\"80010000\",\"n\":5000}"), "\"max_hits\":1024}"));

    // Point mode: absolute cycles from index 0; the same dispatch twice counts once.
    const std::string armed = diag_run("{\"cmd\":\"cyc_watch\",\"pc\":\"0x80010000\",\"n\":3}");
    EXPECT_TRUE(has(armed, "\"anchor\":\"0x80010000\",\"anchor_phys\":\"0x00010000\",")) << armed;
    EXPECT_EQ(g_debug_dispatch_hook, 1u);
    // Cycle 5000 is hit 0 and its repeat is dropped; 0x80020000 is not the anchor. 0x00010000 and
    // 0xA0010000 share the anchor's physical address 0x00010000, so cycles 7000 and 9000 are hits
    // 1 and 2. The third hit reaches the limit and disarms the watch.
    dispatch(0x80010000, 5000);
    dispatch(0x80010000, 5000);
    dispatch(0x80020000, 6000);
    dispatch(0x00010000, 7000);   // another segment of the anchor
    dispatch(0xA0010000, 9000);
    const std::string point = diag_run("{\"cmd\":\"cyc_watch_dump\"}");
    EXPECT_TRUE(has(point, "\"armed\":0,\"max_hits\":3,\"hits\":3,\"entries\":[\n{\"hit_index\":0,\"pc\":\"0x00010000\","
                           "\"cycles\":5000}\n,{\"hit_index\":1,\"pc\":\"0x00010000\",\"cycles\":7000}"))
        << point;
    EXPECT_EQ(g_debug_dispatch_hook, 0u);   // disarmed at the limit
    dispatch(0x80010000, 10000);
    EXPECT_TRUE(has(diag_run("{\"cmd\":\"cyc_watch_dump\"}"), "\"hits\":3,"));

    // Region mode: an end before the anchor records nothing; each pass its length.
    diag_run("{\"cmd\":\"cyc_watch\",\"pc\":\"80010000\",\"end\":\"80010100\",\"n\":2}");
    // No pass is open yet, so this end is ignored. The first pass runs from 200 to 260 and records
    // 60; the dispatch at 250 neither opens nor closes one. The end at 300 again finds no open
    // pass. The second runs from 1000 to 1500 and records 500, which reaches the limit of 2.
    dispatch(0x80010100, 100);
    dispatch(0x80010000, 200);
    dispatch(0x80010080, 250);
    dispatch(0x80010100, 260);
    dispatch(0x80010100, 300);   // outside the region again
    dispatch(0x80010000, 1000);
    dispatch(0x80010100, 1500);
    const std::string region = diag_run("{\"cmd\":\"cyc_watch_dump\"}");
    EXPECT_TRUE(has(region, "\"region\":1,\"armed\":0,\"max_hits\":2,\"hits\":2,")) << region;
    EXPECT_TRUE(has(region, "\"cycles\":60}") && has(region, "\"cycles\":500}")) << region;
    EXPECT_EQ(diag_run("{\"id\":2,\"cmd\":\"cyc_watch_clear\"}"), "{\"id\":2,\"ok\":true}\n");
    EXPECT_TRUE(has(diag_run("{\"cmd\":\"cyc_watch_dump\"}"), "\"anchor\":\"0x00000000\",\"anchor_phys\":\"0x00000000\","));
}

TEST_F(Watch, PcProbeArming)
{
    EXPECT_TRUE(has(diag_run("{\"cmd\":\"pc_probe_arm\"}"), "pc_probe_arm needs pcs=... and/or qorm_intro=1..5"));
    EXPECT_TRUE(has(diag_run("{\"cmd\":\"pc_probe_dump\"}"), "\"armed\":0,\"n_pcs\":0,"));
    EXPECT_TRUE(has(diag_run("{\"cmd\":\"pc_probe_arm\",\"qorm_intro\":3}"), "\"armed\":1,\"n_pcs\":8,\"sample_max\":32,\"qorm_intro\":3}"));
    EXPECT_TRUE(has(diag_run("{\"cmd\":\"pc_probe_arm\",\"qorm_intro\":9}"), "\"n_pcs\":9,"));
    std::string many;
    // Twenty different addresses, 4 apart, go in and 16 are kept; the command still arms.
    for (int i = 0; i < 20; i++) many += (i ? "," : "") + std::to_string(0x80010000 + 4 * i);
    EXPECT_TRUE(has(diag_run("{\"cmd\":\"pc_probe_arm\",\"pcs\":\"" + many + "\"}"), "\"n_pcs\":16,"));
    // Spaces and commas both separate entries. The first two have the same physical address and
    // become one probe, so three entries give two, and the sample limit of 100 is cut to 64.
    const std::string twice = diag_run("{\"cmd\":\"pc_probe_arm\",\"pcs\":\"0x80010000 0x10000,0x80010004\",\"n\":100}");
    EXPECT_TRUE(has(twice, "\"n_pcs\":2,\"sample_max\":64,")) << twice;
    const std::string dump = diag_run("{\"cmd\":\"pc_probe_dump\"}");
    EXPECT_TRUE(has(dump, "\"slots\":[\n{\"pc\":\"0x00010000\",\"count\":0,") && has(dump, "\"samples\":[\n]}")) << dump;
    // Clearing disarms the probe and empties its list but keeps the sample limit of 64 from the
    // last arming.
    diag_run("{\"cmd\":\"pc_probe_clear\"}");
    EXPECT_TRUE(has(diag_run("{\"cmd\":\"pc_probe_dump\"}"), "\"armed\":0,\"n_pcs\":0,\"sample_max\":64,"));
}

TEST_F(Watch, RegisterWatchesAndRecorderReads)
{
    EXPECT_TRUE(has(diag_run("{\"cmd\":\"s3_smear_watch\",\"lo\":\"80010000\",\"hi\":\"80020000\"}"),
                    "\"armed\":true,\"lo\":\"0x80010000\",\"hi\":\"0x80020000\",\"excl\":\"0x00000000\",\"valid\":0,"));
    // Without lo and hi the command only reports, so the watch set before stays armed.
    EXPECT_TRUE(has(diag_run("{\"cmd\":\"s3_smear_watch\"}"), "\"armed\":true,"));
    const std::string ra = diag_run("{\"cmd\":\"ra_load_watch\",\"value\":\"8001ABCD\"}");
    EXPECT_TRUE(has(ra, "\"watch\":\"0x8001ABCD\",\"valid\":0,") && has(ra, "\"fp\":\"0x00000000\",\"ra\":\"0x00000000\"}}"));

    // An empty window is answered with ok true but armed false, so a caller must read armed to
    // know whether anything is recorded.
    EXPECT_EQ(diag_run("{\"id\":1,\"cmd\":\"callret_watch\",\"lo\":\"80010000\",\"hi\":\"80010000\"}"),
              "{\"id\":1,\"ok\":true,\"lo\":\"0x80010000\",\"hi\":\"0x80010000\",\"armed\":false,"
              "\"note\":\"empty window (hi <= lo) - NOT recording\"}\n\n");
    EXPECT_TRUE(has(diag_run("{\"cmd\":\"callret_watch\",\"lo\":\"80010000\",\"hi\":\"80010100\"}"), "\"armed\":true}"));
    // This request is refused and the earlier window stays in force: armed is still true, and the
    // dump below shows 0x80010000 to 0x80010100.
    EXPECT_TRUE(has(diag_run("{\"cmd\":\"callret_watch\",\"lo\":\"80020000\"}"), "\"error\":\"lo without hi\",\"armed\":true,"));
    // Moves only the sequence counter, with no records written. The dump lists the last 64 of 70,
    // while total still reports 70.
    g_callret_seq = 70;
    const std::string dump = diag_run("{\"cmd\":\"callret_watch\"}");
    EXPECT_TRUE(has(dump, "\"armed\":true,\"lo\":\"0x80010000\",\"hi\":\"0x80010100\",\"total\":70,"));
    EXPECT_EQ(count_of(dump, "{\"cyc\":"), 64);
    EXPECT_TRUE(has(diag_run("{\"cmd\":\"callret_watch\",\"disarm\":true}"), "\"armed\":false,"));
    EXPECT_FALSE(callret_armed());
    EXPECT_TRUE(has(diag_run("{\"cmd\":\"callret_watch\",\"lo\":\"0\"}"), "legacy lo=0 spelling"));

    // The ring has 32 slots, so records 32 to 39 overwrite 0 to 7. The dump must begin at 40 - 32
    // = 8 and wrap round to end with 39 from slot 7.
    for (uint64_t s = 0; s < 40; s++) g_d44_ring[s & 31] = {s, static_cast<uint32_t>(s), 0, 0, 0, 0, 0, 0, 0};
    g_d44_seq = 40;
    const std::string d44 = diag_run("{\"cmd\":\"d44_ring\"}");
    EXPECT_TRUE(has(d44, "\"total\":40,\"entries\":[{\"seq\":8,") && has(d44, "{\"seq\":39,")) << d44.substr(0, 120);
    EXPECT_EQ(count_of(d44, "{\"seq\":"), 32);

    // A sequence of 3 makes record 2 the newest, so only slot 2 needs filling: the count of 0 is
    // raised to 1 and the newest record is the one listed.
    g_spdom_ring[2] = {2, 77, 0x801FFF00, 0x800F0000, 0x80010000, 0x80011000, 0, 1};
    g_spdom_seq = 3;
    const std::string sp = diag_run("{\"cmd\":\"sp_ring\",\"count\":0}");
    EXPECT_TRUE(has(sp, "\"total\":3,\"entries\":[{\"seq\":2,\"cycle\":77,\"frame\":1,\"prev_sp\":\"0x801FFF00\","));
    EXPECT_EQ(count_of(sp, "{\"seq\":"), 1);
    EXPECT_TRUE(has(diag_run("{\"cmd\":\"stack_profile\"}"), "\"sp\":"));
}

}  // namespace
