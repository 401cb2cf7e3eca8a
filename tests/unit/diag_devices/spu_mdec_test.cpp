// The sound, MDEC, timer, interrupt and display commands.
#include <gtest/gtest.h>

#include <string>

#include "device_fakes.h"
#include "devices/spu_internal.h"
#include "psx_interrupts.h"

namespace {

bool has(const std::string& s, const std::string& part) { return s.find(part) != std::string::npos; }

// These tests also touch globals outside g_dev, namely g_spu_ram and i_mask.
class SoundAndTimerCommands : public ::testing::Test {
protected:
    void SetUp() override { device_fakes_reset(); }
};

TEST_F(SoundAndTimerCommands, SoundRamBounds)
{
    // 0x7FFFF is the last byte of the 512 KiB sound RAM, so it must come out as the final pair of
    // digits in a read that reaches the end.
    g_spu_ram[0x7FFFF] = 0xAB;
    // A read is cut at the end of the RAM: from 0x7FFF0, 16 of the 64 bytes remain. An address
    // past the end gives an empty dump rather than an error, and len 0 is raised to 1.
    const struct { const char* request; const char* expect; } cases[] = {
        {"{\"cmd\":\"spu_ram\",\"addr\":\"0x7FFF0\",\"len\":64}",
         "\"addr\":\"0x7FFF0\",\"len\":16,\"hex\":\"000000000000000000000000000000AB\"}"},
        {"{\"cmd\":\"spu_ram\",\"addr\":\"0x80000\"}", "\"len\":0,\"hex\":\"\"}"},
        {"{\"cmd\":\"spu_ram\",\"len\":0}", "\"addr\":\"0x00000\",\"len\":1,"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.request);
        const std::string r = dev_run(c.request);
        EXPECT_TRUE(has(r, c.expect)) << r;
    }
}

TEST_F(SoundAndTimerCommands, ScanlineAppliesOnlyWhatIsGiven)
{
    g_dev->scan_on = 1;
    g_dev->scan_strength = 0.25f;
    // The settings carry over from one case to the next, so the order matters. The pct of 150 is
    // ignored, not clamped, leaving 25; turning the effect off keeps that 25; and the last case
    // starts from off, where on 5 is stored as 1.
    const struct { const char* why; const char* request; int on; int pct; } cases[] = {
        {"no keys", "{\"cmd\":\"scanline\"}", 1, 25},
        {"pct out of range", "{\"cmd\":\"scanline\",\"pct\":150}", 1, 25},
        {"off", "{\"cmd\":\"scanline\",\"on\":0}", 0, 25},
        {"strength", "{\"cmd\":\"scanline\",\"on\":5,\"pct\":70}", 1, 70},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        const std::string r = dev_run(c.request);
        EXPECT_TRUE(has(r, "\"scanlines\":" + std::to_string(c.on) + ",\"strength_pct\":" + std::to_string(c.pct) + "}"))
            << r;
    }
}

TEST_F(SoundAndTimerCommands, ImaskTraceCounts)
{
    EXPECT_TRUE(has(dev_run("{\"cmd\":\"imask_trace\"}"), "\"total\":0,\"count\":0,\"entries\":[]}"));
    g_dev->imask.assign(PSX_IMASK_TRACE_ENTRIES, PsxImaskTraceEntry{});
    // Numbering the new masks 0 to 5 identifies each entry in the reply, and only entry 3 is
    // marked as having cleared bit 7.
    for (uint32_t i = 0; i < 6; i++) {
        g_dev->imask[i].after = i;
        g_dev->imask[i].bit7_cleared = i == 3 ? 1 : 0;
    }
    g_dev->imask_total = 6;
    // Count 0 is raised to 1 and returns the newest entry, whose new mask is 5. With only_b7c the
    // first entry listed is number 3, yet count stays at 6: it gives the entries examined, not the
    // matches.
    const struct { const char* request; const char* expect; } cases[] = {
        {"{\"cmd\":\"imask_trace\",\"count\":0}", "\"count\":1,\"entries\":[{\"old\":\"0x000\",\"new\":\"0x005\","},
        {"{\"cmd\":\"imask_trace\",\"count\":6,\"only_b7c\":1}", "\"count\":6,\"entries\":[{\"old\":\"0x000\",\"new\":\"0x003\","},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.request);
        const std::string r = dev_run(c.request);
        EXPECT_TRUE(has(r, c.expect)) << r;
        EXPECT_TRUE(json_parses(r)) << r;
    }
}

TEST_F(SoundAndTimerCommands, FailuresAndEdges)
{
    // The audio_wav failures use the key "err", not the "error" used by the card and serial
    // commands. For mdec_trace, a seq_lo above seq_hi is an empty range and not a failure.
    const struct { const char* request; const char* expect; } cases[] = {
        {"{\"id\":4,\"cmd\":\"audio_wav\"}", "{\"id\":4,\"ok\":false,\"err\":\"missing path\"}"},
        {"{\"id\":4,\"cmd\":\"audio_wav\",\"path\":\"out.wav\",\"count\":\"0x10\"}",
         "{\"id\":4,\"ok\":false,\"err\":\"dump failed (bad tap/path or empty ring)\"}"},
        {"{\"cmd\":\"mdec_trace\",\"seq_lo\":\"0x20\",\"seq_hi\":\"0x10\"}", "\"entries\":[],\"emitted\":0}"},
        {"{\"cmd\":\"mdec_trace_clear\"}", "\"ok\":true}"},
        {"{\"cmd\":\"spu_events_reset\"}", "\"ok\":true}"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.request);
        // The message after << is evaluated only on failure, and it then runs the command a second
        // time.
        EXPECT_TRUE(has(dev_run(c.request), c.expect)) << dev_run(c.request);
    }
    // An absolute path has to be turned down with a message of its own; getting "dump failed"
    // would mean that the request went as far as the dump.
    const std::string refused = dev_run("{\"cmd\":\"audio_wav\",\"path\":\"/etc/passwd\"}");
    EXPECT_TRUE(has(refused, "\"ok\":false,\"err\":\"") && !has(refused, "dump failed")) << refused;

    const uint32_t mask = i_mask;
    // With every interrupt masked, the four sources report 4294967295, the largest 32-bit value,
    // instead of a cycle count.
    i_mask = 0;
    EXPECT_TRUE(has(dev_run("{\"cmd\":\"cycles_to_next_event\"}"),
                    "\"timers\":4294967295,\"cdrom\":4294967295,\"dma\":4294967295,\"sio\":4294967295}"))
        << dev_run("{\"cmd\":\"cycles_to_next_event\"}");
    // The mask is a global, so it is put back for later tests. The EXPECT above does not end the
    // test when it fails, so this line still runs.
    i_mask = mask;
}

TEST_F(SoundAndTimerCommands, EveryReplyParses)
{
    // The commands run straight after the reset with no arguments, so each must build a valid
    // reply from defaults and idle devices.
    for (const char* name : {"spu_status", "spu_voices", "spu_events", "audio_stats", "audio_events", "mdec_state",
                             "mdec_trace", "fmv_state", "irq_state", "vblank_rate", "cycles_to_next_event",
                             "timers_state", "imask_trace", "disp_ring"}) {
        SCOPED_TRACE(name);
        const std::string r = dev_run(std::string("{\"id\":9,\"cmd\":\"") + name + "\"}");
        EXPECT_TRUE(has(r, "{\"id\":9,\"ok\":true")) << r;
        EXPECT_TRUE(json_parses(r)) << r;
    }
    // Voices and timers are numbered from 0, so finding 23 and 2 shows that the lists reach the
    // last of the 24 voices and the last of the 3 timers.
    EXPECT_TRUE(has(dev_run("{\"cmd\":\"spu_voices\"}"), "{\"v\":23,"));
    EXPECT_TRUE(has(dev_run("{\"cmd\":\"timers_state\"}"), "{\"ch\":2,"));
}

}  // namespace
