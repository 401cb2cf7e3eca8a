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

// Runs the stub with the arguments and extra environment; returns its exit
// code, the report the relaunched run wrote and the first run's output.
struct StubRun {
    int code = -1;
    std::string report, output;
};

static StubRun run_stub(const char* const* argv, const char* add)
{
    StubRun r;
    const fs::path dir = fs::temp_directory_path() / ("vandrosel_relaunch_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const std::string report = (dir / "report.txt").string(), options = (dir / "game.options").string();
    const std::string env_report = "VANDROSEL_STUB_REPORT=" + report, env_options = "VANDROSEL_STUB_OPTIONS=" + options;
    const std::string env_add = std::string("VANDROSEL_STUB_ADD=") + (add != nullptr ? add : "");
    const char* const envp[] = {env_report.c_str(), env_options.c_str(), add != nullptr ? env_add.c_str() : nullptr,
                                nullptr};
    const std::string log_path = (dir / "stub.log").string();
    PlatSpawnOptions opt{argv, envp, nullptr, PLAT_OUTPUT_FILE, nullptr, false, 0, nullptr};
    opt.output_path = log_path.c_str();
    char err[256] = "";
    PlatProcess* p = plat_process_spawn(&opt, err, sizeof err);
    EXPECT_NE(p, nullptr) << err;
    if (p == nullptr) return r;
    EXPECT_EQ(plat_process_wait(p, 20000, &r.code), 1);
    plat_process_close(p);
    std::stringstream got, out;
    got << std::ifstream(report).rdbuf();
    out << std::ifstream(log_path).rdbuf();
    r.report = got.str();
    r.output = out.str();
    std::error_code ec;
    fs::remove_all(dir, ec);
    return r;
}

TEST(Relaunch, RunsTheSameProgramWithTheSameArgumentsAfterTheSaves)
{
    const char* const argv[] = {VANDROSEL_RELAUNCH_STUB, "--disc", "My Disc.cue", "", "--x=\"q\"", nullptr};
    const StubRun r = run_stub(argv, nullptr);
    EXPECT_EQ(r.code, 0) << r.output;
    EXPECT_EQ(r.report, std::string("options written\n") + VANDROSEL_RELAUNCH_STUB + "\n--disc\nMy Disc.cue\n\n--x=\"q\"\n");
    EXPECT_NE(r.output.find("stub: buffered output before the relaunch"), std::string::npos)
        << "buffered output is flushed before the exec";
}

// The menu's return to the launcher: the flag is added once, never twice.
TEST(Relaunch, AddingAnArgumentAppendsItUnlessAlreadyThere)
{
    const char* const plain[] = {VANDROSEL_RELAUNCH_STUB, "--disc", "a.cue", nullptr};
    StubRun r = run_stub(plain, "--launcher");
    EXPECT_EQ(r.code, 0) << r.output;
    EXPECT_EQ(r.report, std::string("options written\n") + VANDROSEL_RELAUNCH_STUB + "\n--disc\na.cue\n--launcher\n");
    const char* const has[] = {VANDROSEL_RELAUNCH_STUB, "--launcher", "--disc", "a.cue", nullptr};
    r = run_stub(has, "--launcher");
    EXPECT_EQ(r.code, 0) << r.output;
    EXPECT_EQ(r.report, std::string("options written\n") + VANDROSEL_RELAUNCH_STUB + "\n--launcher\n--disc\na.cue\n");
}
