// relaunch_test.cpp - psx_relaunch_self runs the program again with the
// same arguments, after the end preparation wrote what must not be lost.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <system_error>

#include "platform/plat_process.h"

namespace fs = std::filesystem;

TEST(Relaunch, RunsTheSameProgramWithTheSameArgumentsAfterTheSaves)
{
    const fs::path dir = fs::temp_directory_path() / ("vandrosel_relaunch_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const std::string report = (dir / "report.txt").string(), options = (dir / "game.options").string();
    const std::string env_report = "VANDROSEL_STUB_REPORT=" + report, env_options = "VANDROSEL_STUB_OPTIONS=" + options;
    const char* const envp[] = {env_report.c_str(), env_options.c_str(), nullptr};
    const char* const argv[] = {VANDROSEL_RELAUNCH_STUB, "--disc", "My Disc.cue", "", "--x=\"q\"", nullptr};
    const fs::path log = dir / "stub.log";
    PlatSpawnOptions opt{argv, envp, nullptr, PLAT_OUTPUT_FILE, nullptr};
    const std::string log_path = log.string();
    opt.output_path = log_path.c_str();
    char err[256] = "";
    PlatProcess* p = plat_process_spawn(&opt, err, sizeof err);
    ASSERT_NE(p, nullptr) << err;
    int code = -1;
    ASSERT_EQ(plat_process_wait(p, 20000, &code), 1);
    plat_process_close(p);
    std::ifstream in(report);
    std::stringstream got;
    got << in.rdbuf();
    std::ifstream lin(log);
    std::stringstream out;
    out << lin.rdbuf();
    EXPECT_EQ(code, 0) << out.str();
    EXPECT_EQ(got.str(), std::string("options written\n") + VANDROSEL_RELAUNCH_STUB + "\n--disc\nMy Disc.cue\n\n--x=\"q\"\n");
    EXPECT_NE(out.str().find("stub: buffered output before the relaunch"), std::string::npos)
        << "buffered output is flushed before the exec";
    std::error_code ec;
    fs::remove_all(dir, ec);
}
