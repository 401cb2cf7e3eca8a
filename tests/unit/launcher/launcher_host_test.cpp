// launcher_host_test.cpp - the launcher model over the host's real disc,
// BIOS and memory-card callbacks, in this process.
#include <gtest/gtest.h>

#include <cstring>

#include "core/launcher_model.h"
#include "launcher_test_support.h"
#include "startup/host_state.h"
#include "startup/launcher_callbacks.h"
#include "startup/launcher_handoff.h"

using host_test::write_file;
using launcher_test::ModelWorld;
namespace fs = std::filesystem;

namespace {
// Runs the launcher model in this process against the host's real disc, BIOS and card callbacks.
// SetUp clears the host's state and the callbacks' state, applies the psx profile and then puts
// the three callbacks into info_, where the model finds them during init.
class LauncherWithHost : public ModelWorld {
protected:
    void SetUp() override
    {
        ModelWorld::SetUp();
        host_test::reset_host();
        launcher_callbacks_reset();
        g_headless = true;
        launcher_profile_apply(&info_, "psx");
        info_.disc_verify = ae_disc_verify;
        info_.bios_verify = ae_bios_verify;
        info_.memcard_inspect = ae_memcard_inspect;
    }
    void TearDown() override
    {
        host_test::reset_host();
        ModelWorld::TearDown();
    }
};
}  // namespace

TEST_F(LauncherWithHost, TheTestDiscAndTheBundledBiosArePlayable)
{
    // The skip stands before init because the cue path names a usable disc only when the build has
    // test media.
    if (!launcher_test::have_test_media()) GTEST_SKIP() << "no test disc in this build";
    init(launcher_test::test_disc_cue().string().c_str());
    EXPECT_EQ(m_.disc_verdict, 1);
    EXPECT_TRUE(m_.disc_identified);
    EXPECT_STREQ(m_.bios_status, "Using bundled OpenBIOS.");
    EXPECT_EQ(launcher_model_can_launch(&m_), 1);
    EXPECT_EQ(launcher_model_bios_blocks_play(&m_), 0);

    // A cue sheet whose track file is missing is refused.
    write_file(work() / "broken.cue", "FILE \"gone.bin\" BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n");
    // Verdict 3 blocks play by itself: can_launch falls from 1 to 0 although nothing about the
    // BIOS has changed.
    launcher_model_set_rom(&m_, (work() / "broken.cue").string().c_str());
    EXPECT_EQ(m_.disc_verdict, 3);
    EXPECT_EQ(launcher_model_can_launch(&m_), 0);
}
