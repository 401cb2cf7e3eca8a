// mod_runtime_state_test.cpp - the session record as first created, the
// accessors that read through it, the progress hook and the per-thread
// progress callable.
#include <gtest/gtest.h>

#include <thread>

#include "mods/mod_runtime.h"
#include "psx_mods.h"

using namespace VandroselV4;

namespace {
// Checks the one session record that state() hands out and the two progress channels beside it, a
// global hook and a pointer held per thread. The first test expects a fresh record, then writes
// its plan and manager fields directly and reads them back through the accessors. Each test puts
// back the record fields or pointers it changed, because they outlive the test.
int g_beats = 0;
void beat() { ++g_beats; }
}  // namespace

TEST(RuntimeRecord, StartsEmptyAndTheAccessorsReadThroughIt)
{
    // The default checks below hold only while nothing earlier in the process has filled this
    // shared record.
    RuntimeMods& r = state();
    EXPECT_EQ(&r, &state());
    EXPECT_TRUE(r.disc_extents.empty() && r.cdda_tracks.empty());
    EXPECT_EQ(r.disc_extent_start, 0u);
    EXPECT_TRUE(r.manager.root.empty());
    EXPECT_FALSE(r.plan.ok);
    EXPECT_FALSE(r.preview_plan.ok);
    EXPECT_TRUE(r.raw_write_index.empty() && r.user_write_index.empty() && r.raw_overlay_index.empty() &&
                r.user_overlay_index.empty());
    EXPECT_TRUE(r.game_id.empty() && r.error.empty() && r.exe_sha256.empty() && r.disc_digest.empty());
    EXPECT_TRUE(r.disc_path.empty() && r.effective_disc_path.empty());
    EXPECT_EQ(r.entry_pc, 0u);
    EXPECT_FALSE(r.activating_plugins || r.initialized || r.committed || r.exe_writes_handled ||
                 r.disc_patches_enabled || r.disc_plan_rejected || r.netplay_view_active || r.finish_requested);
    EXPECT_EQ(r.current_plugin, nullptr);
    EXPECT_EQ(r.current_cpu, nullptr);
    EXPECT_TRUE(mod_runtime_fingerprint().empty());

    // The fingerprint accessor returned empty just above, so the new value shows that it reads the
    // record on each call and keeps no earlier answer.
    r.plan.fingerprint = std::string(64, 'a');
    r.manager.root = "/tmp/mods-root";
    EXPECT_EQ(mod_runtime_fingerprint(), std::string(64, 'a'));
    EXPECT_EQ(mod_runtime_root(), std::filesystem::path("/tmp/mods-root"));
    r.plan = ModResolution{};
    r.manager.root.clear();
}

TEST(RuntimeRecord, ProgressHookAndPerThreadProgress)
{
    EXPECT_EQ(g_progress_hook, nullptr);
    mod_runtime_set_progress_hook(beat);
    ASSERT_EQ(g_progress_hook, beat);
    g_progress_hook();
    EXPECT_EQ(g_beats, 1);
    mod_runtime_set_progress_hook(nullptr);
    EXPECT_EQ(g_progress_hook, nullptr);

    const ModProgressCallback progress = [](float, const std::string&) { return true; };
    // This stores the address of a local, so it must be cleared before the test returns.
    active_prepare_progress = &progress;
    // Starts non-null, so the null seen after join() can only come from the new thread's own
    // pointer.
    const ModProgressCallback* seen = &progress;
    std::thread([&] { seen = active_prepare_progress; }).join();
    EXPECT_EQ(seen, nullptr);   // another thread has its own
    EXPECT_EQ(active_prepare_progress, &progress);
    active_prepare_progress = nullptr;
}
