// The overlay start-up worker: where the capture store lives, compiler.txt,
// the default compile command and the environment's switches.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>

#include "psx_autocompile.h"
#include "psx_codegen_host.h"
#include "psx_cpu.h"
#include "psx_overlay_capture.h"
#include "psx_overlay_worker.h"

namespace fs = std::filesystem;

namespace {

// Runs the overlay start-up worker against a scratch project and executable folder and judges it
// by its return values, its standard output and the autocompile state it leaves. That state, the
// environment, the capture store and the executable-folder override are process-wide, so the
// fixture clears them between tests and waits for pending captures before it deletes the folders.
// Tests of the whole worker go through run_worker, or call the worker directly when it must throw;
// those of the capture path, compiler.txt and the default command call one function each.
void write(const fs::path& p, const std::string& text)
{
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << text;
}

// A test that sets a further variable must add its name here, or the value reaches the tests that
// run after it in the same process.
const char* const k_env[] = {"PSX_OVERLAY_CAPTURES", "PSX_OVERLAY_CAPTURE_ROOT", "PSX_OVERLAY_AUTOCOMPILE_CMD",
                             "PSX_OVERLAY_AUTOCOMPILE_OFF", "PSX_OVERLAY_AUTOCOMPILE_CWD",
                             "PSX_OVERLAY_ALLOW_STALE_TOOLCHAIN"};

class Worker : public ::testing::Test {
protected:
    fs::path root_, project_, exe_;
    void SetUp() override
    {
        // mkdtemp writes the final name over the X characters, so this must be a writable array
        // and not a pointer to a literal.
        char tmpl[] = "/tmp/worker_test.XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        root_ = tmpl;
        project_ = root_ / "project";
        exe_ = root_ / "bin";
        fs::create_directories(project_);
        fs::create_directories(exe_);
        for (const char* n : k_env) unsetenv(n);
        autocompile_reset_for_test();
    }
    void TearDown() override
    {
        for (const char* n : k_env) unsetenv(n);
        // Pending captures end before the store is reset and before root_ goes, since one still
        // running could use either.
        overlay_capture_wait_pending();
        overlay_capture_reset_for_test();
        autocompile_reset_for_test();
        overlay_startup_worker_set_exe_dir_for_test({});
        fs::remove_all(root_);
    }
    // The whole worker with the title's command cmd (none when empty); its standard output.
    std::string run_worker(const std::string& cmd, const std::string& backend = "gcc")
    {
        OverlayWorkerInputs in;
        in.project_dir = project_;
        in.game_id = "SLUS-00001";
        in.backend = backend;
        in.has_cmd = !cmd.empty();
        in.cmd = cmd;
        overlay_startup_worker_set_exe_dir_for_test(exe_);
        testing::internal::CaptureStdout();
        overlay_startup_worker(in);
        return testing::internal::GetCapturedStdout();
    }
};

TEST_F(Worker, CaptureLocation)
{
    // A null leaves the variable unset or the file absent. A relative value is taken against the
    // folder it belongs to: caps in the project's .env gives {p}/caps, mine.json beside the
    // executable gives {e}/mine.json. PSX_OVERLAY_CAPTURE_ROOT names a folder to which the game id
    // and overlay_captures.json are added; PSX_OVERLAY_CAPTURES names the file itself.
    const struct {
        const char* name;
        const char* captures;      // PSX_OVERLAY_CAPTURES or null
        const char* project_env;   // the project's .env
        const char* project_venv;  // the project's .vandrosel.env
        const char* exe_venv;      // .vandrosel.env beside the executable
        // Shows in the result under a capture root only. There ../SLUS 1/x becomes ___SLUS_1_x:
        // the two dots, both slashes and the blank each turn into an underscore, so the id adds a
        // single folder.
        const char* game_id;
        std::string want;          // {p} the project, {e} the executable's folder
    } cases[] = {
        {"relative variable", "caps/c.json", nullptr, nullptr, nullptr, "G", "{p}/caps/c.json"},
        {"absolute variable", "/srv/c.json", "PSX_OVERLAY_CAPTURES=x", nullptr, nullptr, "G", "/srv/c.json"},
        {"the project's .env wins", nullptr, "PSX_OVERLAY_CAPTURE_ROOT='caps'\n", nullptr,
         "PSX_OVERLAY_CAPTURE_ROOT=other\n", "SLUS-00001", "{p}/caps/SLUS-00001/overlay_captures.json"},
        {"a comment-only file is skipped", nullptr, nullptr, "# PSX_OVERLAY_CAPTURES=x.json\n\n",
         "  PSX_OVERLAY_CAPTURES = \"mine.json\"  \n", "G", "{e}/mine.json"},
        {"a game id is one path component", nullptr, "PSX_OVERLAY_CAPTURE_ROOT=/r\n", nullptr, nullptr,
         "../SLUS 1/x", "/r/___SLUS_1_x/overlay_captures.json"},
        {"an empty game id", nullptr, "PSX_OVERLAY_CAPTURE_ROOT=/r\n", nullptr, nullptr, "",
         "/r/UNKNOWN/overlay_captures.json"},
        {"nothing set", nullptr, nullptr, nullptr, nullptr, "G", "{e}/overlay_captures.json"},
    };
    for (const auto& c : cases) {
        // Rows share the fixture's folders, so a file left by an earlier row would answer for this
        // one.
        fs::remove(project_ / ".env");
        fs::remove(project_ / ".vandrosel.env");
        fs::remove(exe_ / ".vandrosel.env");
        if (c.captures) setenv("PSX_OVERLAY_CAPTURES", c.captures, 1);
        else unsetenv("PSX_OVERLAY_CAPTURES");
        if (c.project_env) write(project_ / ".env", c.project_env);
        if (c.project_venv) write(project_ / ".vandrosel.env", c.project_venv);
        if (c.exe_venv) write(exe_ / ".vandrosel.env", c.exe_venv);
        std::string want = c.want;
        if (want.rfind("{p}", 0) == 0) want = project_.string() + want.substr(3);
        if (want.rfind("{e}", 0) == 0) want = exe_.string() + want.substr(3);
        testing::internal::CaptureStdout();
        const fs::path got = overlay_worker_capture_file(project_, exe_, c.game_id);
        testing::internal::GetCapturedStdout();
        EXPECT_EQ(got.lexically_normal().string(), want) << c.name;
    }
}

TEST_F(Worker, CompilerTxtLosesTrailingLineEndsAndSpacesButKeepsATab)
{
    const fs::path tool = root_ / "tool", gcc = root_ / "gcc";
    write(gcc, "");
    // Only the first line counts, and its trailing \r and two spaces go, which leaves the path of
    // the empty file written above.
    write(tool / "compiler.txt", gcc.string() + "\r  \nsecond line\n");
    EXPECT_EQ(overlay_worker_read_compiler_txt(tool), gcc.string());
    write(tool / "compiler.txt", gcc.string() + "\t\n");
    EXPECT_EQ(overlay_worker_read_compiler_txt(tool), "");   // "gcc\t" does not exist
    // With a file of that very name the same text now gives a path, which shows that the tab was
    // kept and that the earlier empty result came from the missing file.
    write(root_ / "gcc\t", "");
    EXPECT_EQ(overlay_worker_read_compiler_txt(tool), gcc.string() + "\t");
    write(tool / "compiler.txt", (root_ / "missing").string() + "\n");
    EXPECT_EQ(overlay_worker_read_compiler_txt(tool), "");
}

TEST_F(Worker, DefaultCommandText)
{
    OverlayWorkerPaths p;
    p.exe_dir = "/opt/v";
    p.tooldir = "/opt/v/overlay_toolchain";
    p.python = "/opt/v/overlay_toolchain/python/bin/python3";
    p.capture_file = "/opt/v/overlay_captures.json";
    p.gcc_path = "/usr/bin/gcc";
    const uint32_t cps = g_psx_cps_mode;
    g_psx_cps_mode = 1;
    EXPECT_EQ(default_autocompile_cmd(p, "gcc"),
              "\"/opt/v/overlay_toolchain/python/bin/python3\" \"/opt/v/overlay_toolchain/compile_overlays.py\" "
              "--captures \"/opt/v/overlay_captures.json\" --game-toml \"game.toml\" "
              "--recompiler \"/opt/v/overlay_toolchain/vandrosel-game\" "
              "--runtime-include \"/opt/v/overlay_toolchain/include\" --project-root \"/opt/v/overlay_toolchain\" "
              "--out-dir \"/opt/v/cache\" --cps --compiler gcc --gcc \"/usr/bin/gcc\"");
    g_psx_cps_mode = 0;
    p.game_toml_arg = "my game.toml";
    const std::string tcc = default_autocompile_cmd(p, "tcc");
    EXPECT_NE(tcc.find("--game-toml \"my game.toml\" "), std::string::npos) << tcc;
    // gcc_path is still set, yet the tail names only the bundled tcc, and --cps is gone with the
    // mode at 0.
    EXPECT_EQ(tcc.substr(tcc.find("--out-dir")),
              "--out-dir \"/opt/v/cache\" --compiler tcc --tcc \"/opt/v/overlay_toolchain/tcc/tcc\"");
    g_psx_cps_mode = cps;
}

TEST_F(Worker, TheEnvironmentSwitchesAutocompile)
{
    std::string out = run_worker("true");
    EXPECT_EQ(autocompile_configured(), 1);
    EXPECT_NE(out.find("vandrosel: additive overlay capture store = " + exe_.string() + "/overlay_captures.json"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("vandrosel: overlay autocompile enabled (gcc); cache=" + exe_.string() + "/cache"),
              std::string::npos)
        << out;

    // Without the reset, the 1 left by the run before would satisfy the next check.
    autocompile_reset_for_test();
    // The value counts, not its presence: 0 leaves autocompile on and 1 turns it off.
    setenv("PSX_OVERLAY_AUTOCOMPILE_OFF", "0", 1);
    run_worker("true");
    EXPECT_EQ(autocompile_configured(), 1);

    autocompile_reset_for_test();
    setenv("PSX_OVERLAY_AUTOCOMPILE_OFF", "1", 1);
    setenv("PSX_OVERLAY_AUTOCOMPILE_CMD", "true", 1);
    out = run_worker("");
    EXPECT_EQ(autocompile_configured(), 0);
    const size_t over = out.find("vandrosel: overlay autocompile command overridden by environment\n");
    const size_t off = out.find("vandrosel: overlay autocompile disabled by environment\n");
    // A missing line would give npos, the largest size_t, and over < npos would pass the order
    // check below.
    ASSERT_NE(over, std::string::npos) << out;
    ASSERT_NE(off, std::string::npos) << out;
    EXPECT_LT(over, off);
}

TEST_F(Worker, WithoutABundledToolchainOnlyTheTccTierSaysSo)
{
    std::string out = run_worker("", "gcc");
    EXPECT_EQ(autocompile_configured(), 0);
    EXPECT_EQ(out.find("autocompile"), std::string::npos) << out;
    out = run_worker("", "tcc");
    EXPECT_EQ(autocompile_configured(), 0);
    EXPECT_NE(out.find("vandrosel: tcc tier active but no bundled toolchain at " + exe_.string() +
                       "/overlay_toolchain (overlay gaps -> interpreter)\n"),
              std::string::npos)
        << out;
}

TEST_F(Worker, ACapturePathTheStoreRefusesTwiceEndsTheWorker)
{
    fs::path deep = root_;
    // Eight folders of 100 characters add 808 with their separators. Each name alone is short
    // enough for common file systems; it is the whole path that is too long.
    for (int i = 0; i < 8; i++) deep /= std::string(100, 'd');
    exe_ = deep;   // the fallback beside the executable is too long too
    setenv("PSX_OVERLAY_CAPTURES", (deep / "c.json").c_str(), 1);
    // run_worker is not used, because the exception would leave its capture of standard output
    // open.
    OverlayWorkerInputs in;
    in.project_dir = project_;
    overlay_startup_worker_set_exe_dir_for_test(exe_);
    testing::internal::CaptureStderr();
    EXPECT_THROW(
        {
            try {
                overlay_startup_worker(in);
            } catch (const std::runtime_error& e) {
                EXPECT_STREQ(e.what(), "overlay capture path exceeds runtime limit");
                // EXPECT_THROW checks the type only, so the text is compared here and the
                // exception thrown on for it to see.
                throw;
            }
        },
        std::runtime_error);
    testing::internal::GetCapturedStderr();
}

}  // namespace
