// rewind_guest_test.cpp - rewind on a running guest program (the "j ." wait
// that counts its vblank interrupts), side-loaded and run through the
// scheduler as the harness runs it, with the host frame's calls made from
// the vblank callback: 20 captures every 4 frames, entry 10 chosen through
// the strip, the newer entries dropped, the machine as it was captured, and
// the next capture 4 frames after the loaded tick; and the 51st capture of
// a 50-deep history evicting the oldest.
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>

#include "../widescreen/ws_guest_machine.h"
#include "psx_savestate.h"
#include "psx_threads.h"
#include "state/rewind_internal.h"
#include "state/savestate_internal.h"
#include "state/snap_ring.h"

#ifdef REWIND_JSELF_EXE
namespace {

CPUState g_ctx;

struct GuestRun {
    uint32_t frames = 0;
    std::map<uint32_t, uint32_t> capture_ram;   // tick -> RAM digest at the capture
    std::map<uint32_t, uint32_t> capture_cpu;   // tick -> CPU digest (pc = the resume PC)
    uint32_t chosen = 0, loaded_tick = 0, loaded_ram = 0, loaded_cpu = 0;
    int loads = 0;
    uint32_t count_after_load = 0, newest_after_load = 0, next_tick = 0;
};
GuestRun g_run;

// A capture's machine, taken where the capture takes it: devices brought to
// the clock first, as the snapshot writer does.
bool safe_and_record(uint32_t pc)
{
    const bool safe = savestate_machine_poll_hooks()->snapshot_safe_at(pc);
    if (safe) {
        uint8_t* b = nullptr;
        size_t n = 0;
        boot_state_save_buffer_raw(&g_ctx, 0, 0, &b, &n);   // settles the devices
        std::free(b);
        CPUState copy = g_ctx;
        copy.pc = pc;
        NetplayCoreDigests d;
        netplay_core_digest_parts(&copy, &d);
        g_run.capture_ram[rewind_frame()] = d.ram;
        g_run.capture_cpu[rewind_frame()] = d.cpu;
    }
    return safe;
}

void resume_after_load(uint32_t pc)
{
    NetplayCoreDigests d;
    netplay_core_digest_parts(&g_ctx, &d);
    g_run.loads++;
    g_run.loaded_tick = rewind_frame();
    g_run.loaded_ram = d.ram;
    g_run.loaded_cpu = d.cpu;
    g_run.count_after_load = static_cast<uint32_t>(psx_rewind_snap_count());
    g_run.newest_after_load = rbe_snap_ring_newest_tick(rewind_ring());
    psx_scheduler_resume_at(pc);
}

// The host frame: counts, chooses entry 10 once 20 captures exist, and ends
// the run at the first capture after the load.
void on_vblank()
{
    g_run.frames++;
    s_frame_count++;
    psx_rewind_note_frame();
    psx_rewind_present_tick(g_run.frames * 16);
    if (g_run.loads == 0 && g_run.chosen == 0 && psx_rewind_snap_count() == 20) {
        psx_rewind_toggle();
        psx_rewind_move(-10);
        g_run.chosen = rewind_history_tick(static_cast<uint32_t>(rewind_selected()));
        psx_rewind_accept();
    }
    if (g_run.loads == 1 && psx_rewind_snap_count() == 11) {
        g_run.next_tick = rewind_history_tick(10);
        psx_scheduler_escape(PSX_ESCAPE_END, 0, 0);
    }
    if (g_run.frames > 2000) psx_scheduler_escape(PSX_ESCAPE_END, 0, 0);
}

TEST(RewindGuest, LoadingEntryTenOfTwenty)
{
    ASSERT_TRUE(ws_guest_machine_init(&g_ctx));
    WsGuestProgram p;
    std::string err;
    ASSERT_TRUE(ws_guest_load(REWIND_JSELF_EXE, &p, &err)) << err;
    psx_hle_scheduler_set_default(true);
    setenv("PSX_REWIND", "1", 1);
    setenv("PSX_REWIND_INTERVAL", "4", 1);
    setenv("PSX_REWIND_DEPTH", "50", 1);
    rewind_reset();
    psx_rewind_configure(memory_get_bios_checksum(), p.entry);
    ASSERT_EQ(psx_rewind_enabled(), 1);
    SavestatePollHooks h = *savestate_machine_poll_hooks();
    h.snapshot_safe_at = safe_and_record;
    h.resume_at = resume_after_load;
    savestate_set_poll_hooks(&h);
    gpu_set_vblank_callback(on_vblank);

    g_ctx.gpr[PSX_REG_SP] = 0x801FFF00;
    g_ctx.pc = p.entry;
    psx_scheduler_run(&g_ctx);
    gpu_set_vblank_callback(nullptr);
    savestate_set_poll_hooks(nullptr);

    ASSERT_NE(g_run.chosen, 0u) << "20 captures never came (frames " << g_run.frames << ")";
    ASSERT_EQ(g_run.loads, 1);
    EXPECT_EQ(g_run.loaded_tick, g_run.chosen);
    EXPECT_EQ(g_run.count_after_load, 10u);
    EXPECT_EQ(g_run.newest_after_load, g_run.chosen);
    EXPECT_EQ(g_run.loaded_ram, g_run.capture_ram[g_run.chosen]);
    EXPECT_EQ(g_run.loaded_cpu, g_run.capture_cpu[g_run.chosen]);
    EXPECT_EQ(g_run.next_tick, g_run.chosen + 4);
    rewind_reset();
    for (const char* v : {"PSX_REWIND", "PSX_REWIND_INTERVAL", "PSX_REWIND_DEPTH"}) unsetenv(v);
}

void on_vblank_until_51()
{
    g_run.frames++;
    psx_rewind_note_frame();
    if (g_run.capture_ram.size() == 51 || g_run.frames > 2000) psx_scheduler_escape(PSX_ESCAPE_END, 0, 0);
}

TEST(RewindGuest, The51stCaptureEvictsTheOldest)
{
    g_run = GuestRun{};
    ASSERT_TRUE(ws_guest_machine_init(&g_ctx));
    WsGuestProgram p;
    std::string err;
    ASSERT_TRUE(ws_guest_load(REWIND_JSELF_EXE, &p, &err)) << err;
    setenv("PSX_REWIND", "1", 1);
    setenv("PSX_REWIND_INTERVAL", "4", 1);
    setenv("PSX_REWIND_DEPTH", "50", 1);
    rewind_reset();
    psx_rewind_configure(memory_get_bios_checksum(), p.entry);
    SavestatePollHooks h = *savestate_machine_poll_hooks();
    h.snapshot_safe_at = safe_and_record;
    savestate_set_poll_hooks(&h);
    gpu_set_vblank_callback(on_vblank_until_51);
    g_ctx.gpr[PSX_REG_SP] = 0x801FFF00;
    g_ctx.pc = p.entry;
    psx_scheduler_run(&g_ctx);
    gpu_set_vblank_callback(nullptr);
    savestate_set_poll_hooks(nullptr);

    ASSERT_EQ(g_run.capture_ram.size(), 51u);
    EXPECT_EQ(psx_rewind_snap_count(), 50);
    EXPECT_FALSE(rbe_snap_ring_has(rewind_ring(), 1));
    EXPECT_EQ(rbe_snap_ring_oldest_tick(rewind_ring()), 5u);
    EXPECT_EQ(rewind_history_tick(0), 5u);
    EXPECT_EQ(rewind_history_tick(49), 201u);
    rewind_reset();
    for (const char* v : {"PSX_REWIND", "PSX_REWIND_INTERVAL", "PSX_REWIND_DEPTH"}) unsetenv(v);
}

}  // namespace
#else
TEST(RewindGuest, LoadingEntryTenOfTwenty) { GTEST_SKIP() << "built without the guest tools"; }
TEST(RewindGuest, The51stCaptureEvictsTheOldest) { GTEST_SKIP() << "built without the guest tools"; }
#endif
