// widescreen_test.cpp - the widescreen HUD plug-in over packets poked into
// guest RAM: which calls capture, the shift and its stops, the list of
// captured packets with its re-check at vertical blanks (native-wide
// switched off and on, a rewritten packet, the 60-vblank horizon, one entry
// per address, a full list) and the named counters.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "core_machine.h"
#include "gpu/gpu.h"
#include "host_fakes.h"
#include "mods/mod_runtime.h"
#include "psx_mod_api.h"
#include "psx_mods.h"
#include "psx_widescreen.h"

using namespace VandroselV4;

namespace {

// Guest code addresses the plug-in recognises. A call of kDrawA returning to kHudRa opens a
// capture, and a call of kDrawB closes it.
constexpr uint32_t kDrawA = 0x80010258, kDrawB = 0x80010204, kHudRa = 0x80039BA0;
// The element and packet addresses are free RAM picked by the tests. kPrimPointer is where the
// plug-in finds the end of the packets when a vertical blank closes the capture.
constexpr uint32_t kElement = 0x80050000, kPrims = 0x80060000, kPrimPointer = 0x80076188;

// Returns 0 for a name not found. Tests compare differences rather than totals, because counts can
// carry over from earlier tests.
uint64_t counter(const char* name)
{
    const char* names[128];
    uint64_t values[128];
    const int n = psx_mod_counters_snapshot(names, values, nullptr, 128, nullptr);
    for (int i = 0; i < n && i < 128; i++)
        if (std::strcmp(names[i], name) == 0) return values[i];
    return 0;
}

int32_t g_native_shown = 0;
int32_t native_shown() { return g_native_shown; }
int32_t world_scene() { return 1; }   // every frame is the game's world: presented wide

struct Widescreen : testing::Test {
    CPUState cpu;
    uint32_t at = kPrims;   // where the next packet goes

    void SetUp() override
    {
        core_machine_reset(&cpu);
        gpu_init();
        gpu_write_gp1(0x08000002);   // 512 wide
        gpu_ws_configure(16, 9, 0, 0, 2);
        g_native_shown = 0;
        RuntimeMods& s = state();
        // Puts a resolved plan straight into the runtime's state, so no manifest or mods folder is
        // needed to activate this one plug-in.
        s.plan = ModResolution{};
        s.plan.ok = true;
        ModResolution::Plugin p;
        p.id = p.package_id = "quillfern.widescreen";
        p.feature_id = "widescreen";
        s.plan.plugins = {p};
        s.initialized = true;
        // Must come before activation, whose aspect call the first test reads from the log.
        g_host_fake.log.clear();
        mod_runtime_activate_plugins();
        gpu_ws_set_native_scene_predicate(native_shown);
        psx_mod_set_world_scene_predicate(world_scene);
    }
    void TearDown() override
    {
        RuntimeMods& s = state();
        // Activating an empty plan replaces this fixture's plug-in with none, so the next test
        // does not inherit it.
        s.plan = ModResolution{};
        s.initialized = false;
        mod_runtime_activate_plugins();
        psx_mod_set_world_scene_predicate(nullptr);
        gpu_ws_configure(4, 3, 0, 0, 0);
    }
    void element(int32_t x, int32_t side)
    {
        // The x position sits in the upper half of its word: -200 is stored as 0xFF380000.
        psx_write_word(kElement + 168, static_cast<uint32_t>(x) << 16);
        psx_write_word(kElement + 172, static_cast<uint32_t>(side));
    }
    // The mask stops a negative x from spilling into y. With x -150 and y 10 the word is
    // 0x000AFF6A.
    static uint32_t xy(int32_t x, int32_t y) { return (static_cast<uint32_t>(y) << 16) | (static_cast<uint32_t>(x) & 0xFFFF); }
    // A flat quad at `at` with its four x values; returns its address.
    uint32_t flat_quad(int32_t x0, int32_t x1, int32_t x2, int32_t x3)
    {
        const uint32_t p = at;
        // The top byte of the first word counts the words after it: 5 plus the tag itself makes 6
        // words, or 24 bytes.
        const uint32_t w[6] = {5u << 24, 0x28102030, xy(x0, 10), xy(x1, 10), xy(x2, 20), xy(x3, 20)};
        for (uint32_t i = 0; i < 6; i++) psx_write_word(p + 4 * i, w[i]);
        at += 24;
        return p;
    }
    uint32_t gouraud_textured_quad(int32_t x)
    {
        const uint32_t p = at;
        psx_write_word(p, 12u << 24);
        // Fills each word with a distinct pattern first, so a stray change to a colour or texture
        // word can be seen. The command and the vertices are then written over it.
        for (uint32_t i = 1; i <= 12; i++) psx_write_word(p + 4 * i, 0x00112233u + i);
        psx_write_word(p + 4, 0x3C808080);
        // Vertices are words 2, 5, 8 and 11. Subtracting the index gives each its own x: for -110
        // they are -112, -115, -118 and -121.
        for (uint32_t v : {2u, 5u, 8u, 11u}) psx_write_word(p + 4 * v, xy(x - static_cast<int32_t>(v), 30));
        at += 52;
        return p;
    }
    uint32_t sprite(int32_t x)
    {
        const uint32_t p = at;
        const uint32_t w[5] = {4u << 24, 0x64808080, xy(x, 40), 0, (16u << 16) | 16u};
        for (uint32_t i = 0; i < 5; i++) psx_write_word(p + 4 * i, w[i]);
        at += 20;
        return p;
    }
    void call(uint32_t routine, uint32_t ra, uint32_t a1)
    {
        cpu.gpr[PSX_REG_RA] = ra;
        cpu.gpr[PSX_REG_A0] = kElement;
        cpu.gpr[PSX_REG_A1] = a1;
        EXPECT_EQ(psx_mod_function_entry(&cpu, routine), 0) << "the guest routine always runs";
    }
    // One HUD call capturing from `start`, closed by the sibling routine's call at `at`.
    void capture(uint32_t start)
    {
        // The closing call passes the current value of at, so the packets must be built before
        // capture() is called.
        call(kDrawA, kHudRa, start);
        call(kDrawB, 0x80001000, at);
    }
    // The cast to int16_t restores the sign: 0xFF6A reads back as -150.
    static int32_t x_of(uint32_t packet, uint32_t word) { return static_cast<int16_t>(psx_read_half(packet + 4 * word)); }
};

}  // namespace

TEST_F(Widescreen, ActivationFixes16By9)
{
    EXPECT_EQ(g_host_fake.log, "aspect(16:9);");
    EXPECT_EQ(g_psx_mod_function_entry_hooks, 2u);
    ASSERT_GT(psx_mod_widescreen_view_x_margin(), 0);
    EXPECT_EQ(psx_mod_display_width(), 512);
    EXPECT_EQ(ws_native_wide_active(), 1);
}

TEST_F(Widescreen, LeftCaptureShiftsUntilASprite)
{
    // An element at the left edge moves its packets right by 8: -150 becomes -142, and the
    // textured quad's last vertex goes from -121 to -113. The sprite ends the walk, so the
    // matching quad after it stays put.
    element(-200, -1);
    const uint64_t prims = counter("quillfern.widescreen.hud.prims"), stops = counter("quillfern.widescreen.hud.stop");
    const uint32_t a = flat_quad(-150, -120, -150, -120);
    const uint32_t b = gouraud_textured_quad(-110);
    const uint32_t c = sprite(-150);
    const uint32_t d = flat_quad(-150, -120, -150, -120);
    capture(kPrims);
    EXPECT_EQ(x_of(a, 2), -142);
    EXPECT_EQ(x_of(a, 5), -112);
    EXPECT_EQ(x_of(b, 2), -104);
    EXPECT_EQ(x_of(b, 11), -113);
    EXPECT_EQ(psx_read_word(b + 12), 0x00112236u) << "colour and texture words stay";
    EXPECT_EQ(x_of(c, 2), -150);
    EXPECT_EQ(x_of(d, 2), -150) << "nothing after the stop";
    EXPECT_EQ(counter("quillfern.widescreen.hud.prims") - prims, 2u);
    EXPECT_EQ(counter("quillfern.widescreen.hud.stop") - stops, 1u);
}

TEST_F(Widescreen, RightCaptureAndSideStop)
{
    // On the right the shift is 2 to the left, so 150 becomes 148.
    element(200, 0);
    const uint32_t a = flat_quad(150, 200, 150, 200);
    capture(kPrims);
    EXPECT_EQ(x_of(a, 2), 148);
    EXPECT_EQ(x_of(a, 3), 198);

    element(-200, -1);
    const uint64_t side = counter("quillfern.widescreen.hud.side_stop");
    at = kPrims + 0x1000;
    const uint32_t b = flat_quad(-150, -120, -150, -120);
    // Its first vertex alone would qualify, but the one at -90 rules out the whole packet; no
    // vertex may be moved before all are checked.
    const uint32_t c = flat_quad(-150, -90, -150, -120);
    capture(kPrims + 0x1000);
    EXPECT_EQ(x_of(b, 2), -142);
    EXPECT_EQ(x_of(c, 2), -150) << "stopped before the packet with a vertex at -90";
    EXPECT_EQ(counter("quillfern.widescreen.hud.side_stop") - side, 1u);
}

TEST_F(Widescreen, CallsThatNeverCapture)
{
    struct Case {
        const char* what;
        int32_t x, side;
        uint32_t ra;
        int32_t aspect_num;   // 4: no margin
        uint32_t display_mode;
    };
    // Each row departs in one respect from a setup that would capture, so a failure points at the
    // condition named.
    const Case cases[] = {
        {"another return address", -200, -1, 0x80039B00, 16, 0x08000002},
        {"a left x with side word 0", -200, 0, kHudRa, 16, 0x08000002},
        {"x between the edges", 100, 0, kHudRa, 16, 0x08000002},
        {"no widescreen margin", -200, -1, kHudRa, 4, 0x08000002},
        {"a display 320 wide", -200, -1, kHudRa, 16, 0x08000001},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The aspect, display mode and element are set again for each row, because the previous
        // row may have changed them.
        gpu_ws_configure(c.aspect_num, c.aspect_num == 4 ? 3 : 9, 0, 0, 2);
        gpu_write_gp1(c.display_mode);
        element(c.x, c.side);
        at = kPrims;
        const uint32_t a = flat_quad(-150, -120, 150, 120);
        const uint64_t prims = counter("quillfern.widescreen.hud.prims");
        call(kDrawA, c.ra, kPrims);
        call(kDrawB, 0x80001000, at);
        EXPECT_EQ(x_of(a, 2), -150);
        EXPECT_EQ(counter("quillfern.widescreen.hud.prims"), prims);
    }
}

TEST_F(Widescreen, ReCheckedAtEveryVblankFor60)
{
    element(-200, -1);
    const uint32_t a = flat_quad(-150, -120, -150, -120);
    capture(kPrims);
    // The second capture shifts an already shifted packet, from -142 to -134. The entry for that
    // address still holds a single correction of 8, so switching native-wide off brings it back to
    // -142, not -150.
    capture(kPrims);   // the same packet again: still one entry
    EXPECT_EQ(x_of(a, 2), -134);
    const uint64_t re = counter("quillfern.widescreen.hud.recorrected");
    g_native_shown = 1;   // native-wide presentation off
    mod_runtime_on_vblank();
    EXPECT_EQ(x_of(a, 2), -142);
    EXPECT_EQ(counter("quillfern.widescreen.hud.recorrected") - re, 1u) << "one entry for the address";
    g_native_shown = 0;
    mod_runtime_on_vblank();
    EXPECT_EQ(x_of(a, 2), -134);
    // Two vertical blanks have already run, and 59 more make 61. The entry has then expired, so
    // the next switch leaves -134 alone.
    for (int i = 0; i < 59; i++) mod_runtime_on_vblank();   // 61 vblanks after the capture
    g_native_shown = 1;
    mod_runtime_on_vblank();
    EXPECT_EQ(x_of(a, 2), -134) << "forgotten 61 vblanks after its capture";
    EXPECT_EQ(counter("quillfern.widescreen.hud.recorrected") - re, 2u);
}

TEST_F(Widescreen, RewrittenPacketsAreForgotten)
{
    element(-200, -1);
    const uint32_t a = flat_quad(-150, -120, -150, -120);
    capture(kPrims);
    const uint64_t changed = counter("quillfern.widescreen.hud.changed");
    // Only the colour word changes and the coordinates stay. That is enough for the packet to
    // count as a different one, which must not be moved back.
    psx_write_word(a + 4, 0x28FFFFFF);   // the game drew another colour there
    mod_runtime_on_vblank();
    EXPECT_EQ(counter("quillfern.widescreen.hud.changed") - changed, 1u);
    g_native_shown = 1;
    mod_runtime_on_vblank();
    EXPECT_EQ(x_of(a, 2), -142) << "no longer corrected";
}

TEST_F(Widescreen, VblankClosesAtThePrimitivePointerAndStaleCaptures)
{
    element(-200, -1);
    const uint32_t a = flat_quad(-150, -120, -150, -120);
    // No closing call follows; the vertical blank ends the capture at the address held in
    // kPrimPointer.
    call(kDrawA, kHudRa, kPrims);
    psx_write_word(kPrimPointer, at);
    mod_runtime_on_vblank();
    EXPECT_EQ(x_of(a, 2), -142);

    const uint64_t stale = counter("quillfern.widescreen.hud.stale");
    call(kDrawA, kHudRa, kPrims + 0x100);
    call(kDrawB, 0x80001000, kPrims);   // ends before it began
    call(kDrawA, kHudRa, kPrims);
    // The second stale case is a span of 8196 bytes, too long to be accepted as one capture.
    call(kDrawB, 0x80001000, kPrims + 8196);
    EXPECT_EQ(counter("quillfern.widescreen.hud.stale") - stale, 2u);
}

TEST_F(Widescreen, AFullListRecordsNoMore)
{
    element(-200, -1);
    const uint64_t full = counter("quillfern.widescreen.hud.list_full");
    // Each run writes 300 packets of 24 bytes, 7200 in all, which fits the 0x2000 bytes between
    // starts, so no address repeats. Three runs fill 900 of the 1024 entries; the fourth adds 124
    // and the other 176 are counted as list_full.
    for (int run = 0; run < 4; run++) {
        const uint32_t start = kPrims + static_cast<uint32_t>(run) * 0x2000;
        at = start;
        for (int i = 0; i < 300; i++) flat_quad(-150, -120, -150, -120);
        capture(start);
    }
    EXPECT_EQ(counter("quillfern.widescreen.hud.list_full") - full, 1200u - 1024u);
}
