// launcher_setup_host_test.cpp - a disc preparation through the host's real
// conversion on the setup worker: a temporary install whose own
// tools/prepare_disc.py (run with python3, as the host runs it) turns a
// 2,448-byte-sector dump into a 2,352-byte-sector image, which the poll then
// loads and the host's disc check accepts.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "core/launcher_model.h"
#include "core/launcher_model_setup.h"
#include "launcher_test_support.h"
#include "media_support.h"
#include "startup/host_state.h"
#include "startup/launcher_callbacks.h"

using host_test::slurp;
using launcher_test::ModelWorld;
namespace fs = std::filesystem;

namespace {

// The install's conversion: drops the 96 subchannel bytes of every sector and
// writes the image with its cue sheet under the name the host looks for.
const char k_prepare_disc[] = R"(import os, sys
src, out = sys.argv[1], sys.argv[3]
data = open(src, "rb").read()
if len(data) % 2448 != 0:
    sys.exit(2)
raw = b"".join(data[i:i + 2352] for i in range(0, len(data), 2448))
open(os.path.join(out, "Glimmerfall Arena (USA).bin"), "wb").write(raw)
open(os.path.join(out, "Glimmerfall Arena (USA).cue"), "w").write(
    'FILE "Glimmerfall Arena (USA).bin" BINARY\r\n  TRACK 01 MODE2/2352\r\n    INDEX 01 00:00:00\r\n')
)";

fs::path g_install;

int convert_in_install(const char* source, char* out, size_t out_size, char* err, size_t err_size)
{
    return launcher_prepare_disc_in(g_install, source, out, out_size, err, err_size);
}

class LauncherSetupHost : public ModelWorld {
protected:
    void TearDown() override
    {
        launcher_setup_join_for_exit(&m_);
        g_lnch_expected_serial.clear();
        g_install.clear();
        ModelWorld::TearDown();
    }
};

}  // namespace

TEST_F(LauncherSetupHost, PrepareDiscRunsTheInstallsConversionOnTheWorker)
{
    ASSERT_EQ(std::system("python3 -c '' >/dev/null 2>&1"), 0) << "python3 is part of the build's packages";
    g_install = dir_ / "install";
    disc_fixture::write_text(g_install / "tools" / "prepare_disc.py", k_prepare_disc);

    // The dump: the fixture disc's 2,352-byte sectors, each followed by 96 subchannel bytes.
    const fs::path dump_dir = dir_ / "dump";
    media_test::write_cue_disc(dump_dir, "cooked.cue", "cooked.bin", "SLUS-12345");
    const disc_fixture::Bytes cooked = [&] {
        const std::string s = slurp(dump_dir / "cooked.bin");
        return disc_fixture::Bytes(s.begin(), s.end());
    }();
    ASSERT_EQ(cooked.size() % 2352, 0u);
    disc_fixture::Bytes dump;
    for (size_t i = 0; i < cooked.size(); i += 2352) {
        dump.insert(dump.end(), cooked.begin() + static_cast<long>(i), cooked.begin() + static_cast<long>(i + 2352));
        dump.insert(dump.end(), 96, 0);
    }
    const fs::path source = dump_dir / "game.img";
    disc_fixture::write_file(source, dump);

    g_lnch_expected_serial = "SLUS-12345";
    psx_profile();
    info_.setup_host_present = 1;
    info_.disc_verify = ae_disc_verify;
    info_.prepare_disc = convert_in_install;
    init(source.string().c_str());
    launcher_model_start_prepare_disc(&m_, source.string().c_str());
    ASSERT_TRUE(m_.setup_job_running) << m_.setup_error;
    for (int i = 0; i < 3000 && m_.setup_job_running; i++) {
        launcher_model_poll_prepare_disc(&m_);
        if (m_.setup_job_running) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_FALSE(m_.setup_job_running);
    EXPECT_STREQ(m_.setup_error, "");
    EXPECT_STREQ(m_.setup_status, "Disc ready.");
    EXPECT_TRUE(m_.setup_built);

    const fs::path image = g_install / "glar" / "Glimmerfall Arena (USA).cue";
    EXPECT_EQ(fs::file_size(g_install / "glar" / "Glimmerfall Arena (USA).bin"), cooked.size());
    EXPECT_EQ(fs::path(m_.media_path), image);
    EXPECT_TRUE(m_.media_loaded);
    EXPECT_EQ(m_.disc_verdict, 1);
    EXPECT_STREQ(m_.disc_serial, "SLUS-12345");
    EXPECT_NE(slurp(work() / "disc.cfg").find(image.string()), std::string::npos);
    EXPECT_NE(slurp(exe() / "disc.cfg").find(image.string()), std::string::npos);
}
