// host_generate_test.cpp - the launcher record the setup host fills, the
// loop breaker, the generate job against a fake recompiler CLI, the deferred
// rebuild script (its text and a real run), and --setup-selfcheck.
#include <sys/wait.h>

#include <algorithm>
#include <cmath>
#include <ctime>
#include <functional>

#include "disc/crc32.h"
#include "platform/plat_fs.h"
#include "platform/plat_time.h"
#include "psx_codegen_host.h"
#include "setup_test_support.h"

namespace {

using namespace setup_test;

const std::string kFakeCli = std::string(VANDROSEL_SOURCE_DIR) + "/tests/tools/fake_vandrosel_cli.py";
const char* const kDispatch = "generated/local/TKRZ_004.17_dispatch.c";

class Generate : public SetupHostTest {
  public:
    fs::path root;
    void SetUp() override
    {
        SetupHostTest::SetUp();
        root = tmp / "root";
        make_root(root);
        fs::copy_file(kFakeCli, root / "tools/codegen/vandrosel_cli.py", fs::copy_options::overwrite_existing);
        setenv("QUILLFERNDRIFTWARDS_PROJECT_ROOT", root.c_str(), 1);
        for (const char* v : {"QUILLFERNDRIFTWARDS_FORCE_SETUP", "FAKE_CLI_MODE", "FAKE_CLI_LINES", "FAKE_CLI_LOG",
                              "FAKE_PUBLISH"})
            unsetenv(v);
    }
    void TearDown() override
    {
        for (const char* v : {"QUILLFERNDRIFTWARDS_FORCE_SETUP", "FAKE_CLI_MODE", "FAKE_CLI_LINES", "FAKE_CLI_LOG",
                              "FAKE_PUBLISH"})
            unsetenv(v);
        SetupHostTest::TearDown();
    }
    MorvexLauncherCGameInfo apply()
    {
        MorvexLauncherCGameInfo info;
        std::memset(&info, 0, sizeof info);
        ch::vandrosel_codegen_host_apply(&info, &ch::kCodegenConfig);
        return info;
    }
    void stamp(long long age)
    {
        spit(root / ".vandrosel_last_generate", std::to_string(static_cast<long long>(std::time(nullptr)) - age) + "\n");
    }
    void sources(bool dispatch, bool openbios)
    {
        if (dispatch) spit(root / kDispatch, "// game\n");
        if (openbios) spit(root / "generated/OpenBIOS_dispatch.c", "const X OpenBIOS_psx_bios_backend = {0};\n");
    }
};

//---- the record -------------------------------------------------------------------------------------------
TEST_F(Generate, ApplyTable)
{
    const std::string stamp_file = (root / ".vandrosel_last_generate").string();
    struct Case {
        const char* name;
        std::function<void(Generate&)> prepare;
        int wizard;           // setup_required and setup_incomplete
        int ready;            // the generate job installed
        const char* note;     // start of setup_action_note; null: the normal help text
        bool stamp_kept;
    };
    const Case cases[] = {
        {"root missing", [](Generate& t) { unsetenv("QUILLFERNDRIFTWARDS_PROJECT_ROOT"); fs::remove(t.root / "game.toml"); },
         0, 0, nullptr, true},
        {"root missing, forced", [](Generate& t) {
             unsetenv("QUILLFERNDRIFTWARDS_PROJECT_ROOT");
             fs::remove(t.root / "game.toml");
             setenv("QUILLFERNDRIFTWARDS_FORCE_SETUP", "1", 1);
         }, 1, 0, nullptr, true},
        {"sources missing, no stamp", [](Generate&) {}, 1, 1, nullptr, true},
        {"sources missing, 10-minute-old stamp", [](Generate& t) { t.stamp(600); }, 1, 1,
         "A Generate completed here recently, yet the launcher still cannot find generated/local/TKRZ_004.17_dispatch.c "
         "and the BIOS backends under generated/. generated/ contains: no *_dispatch.c at all.", true},
        {"dispatch present without BIOS backends", [](Generate& t) { t.stamp(600); t.sources(true, false); }, 1, 1,
         "A Generate completed here recently, yet the launcher still cannot find the BIOS backends under generated/. "
         "generated/ contains: no *_dispatch.c at all. Running Generate again will very likely loop — Generate produced "
         "the game code but no BIOS backend", true},
        {"stamp 21,601 s old", [](Generate& t) { t.stamp(21601); }, 1, 1, nullptr, true},
        {"stamp in the future", [](Generate& t) { t.stamp(-100); }, 1, 1, nullptr, true},
        {"sources present", [](Generate& t) { t.stamp(600); t.sources(true, true); }, 0, 1, nullptr, false},
        {"sources present, forced", [](Generate& t) {
             t.stamp(600);
             t.sources(true, true);
             setenv("QUILLFERNDRIFTWARDS_FORCE_SETUP", "yes", 1);
         }, 1, 1, nullptr, true},
        {"forced with a value starting with 0", [](Generate& t) {
             t.sources(true, true);
             setenv("QUILLFERNDRIFTWARDS_FORCE_SETUP", "0", 1);
         }, 0, 1, nullptr, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(root);
        make_root(root);
        fs::copy_file(kFakeCli, root / "tools/codegen/vandrosel_cli.py", fs::copy_options::overwrite_existing);
        setenv("QUILLFERNDRIFTWARDS_PROJECT_ROOT", root.c_str(), 1);
        unsetenv("QUILLFERNDRIFTWARDS_FORCE_SETUP");
        if (c.name == std::string("sources present")) spit(root / ".vandrosel_last_generate", "1\n");
        c.prepare(*this);
        const bool had_stamp = fs::exists(stamp_file);
        MorvexLauncherCGameInfo info = apply();
        EXPECT_EQ(info.setup_host_present, 1);
        EXPECT_EQ(info.setup_required, c.wizard);
        EXPECT_EQ(info.setup_incomplete, c.wizard);
        EXPECT_EQ(info.generate != nullptr, c.ready != 0);
        if (c.ready != 0) {
            EXPECT_EQ(info.generate_supported, 1);
            EXPECT_STREQ(info.generate_label, "Generate BIOS + game C & rebuild");
            ASSERT_NE(info.setup_action_note, nullptr);
            const std::string note = info.setup_action_note;
            EXPECT_EQ(note.rfind(c.note != nullptr ? c.note : "Uses your legal disc", 0), 0u) << note;
        }
        if (had_stamp) {
            EXPECT_EQ(fs::exists(stamp_file), c.stamp_kept);
        }
    }
}

// A record that leaves fields null takes their defaults: the dispatch file,
// the variables and the help texts; an empty help text is shown as it is.
TEST_F(Generate, NullFieldsOfTheRecordTakeTheirDefaults)
{
    ch::CodegenHostConfig cfg{};
    cfg.cmake_target = "vandrosel";
    cfg.exe_basename = "vandrosel";
    cfg.cli_relpath = "tools/codegen/vandrosel_cli.py";   // the project's (the default is vandrosel/...)
    unsetenv("QUILLFERNDRIFTWARDS_PROJECT_ROOT");
    setenv("VANDROSEL_PROJECT_ROOT", root.c_str(), 1);
    MorvexLauncherCGameInfo info;
    std::memset(&info, 0, sizeof info);
    ch::vandrosel_codegen_host_apply(&info, &cfg);
    EXPECT_STREQ(ch::g_display, "Game");
    EXPECT_EQ(std::string(ch::g_project_root), root.string());
    EXPECT_STREQ(ch::cfg_game_dispatch(), "generated/TKRZ_015.53_dispatch.c");
    ASSERT_NE(info.setup_action_note, nullptr);
    EXPECT_STREQ(info.setup_action_note, "Uses your disc with the local vandrosel SDK to regenerate generated/, then "
                                         "quits and rebuilds via a helper so the running .exe is not locked.");
    EXPECT_EQ(info.setup_incomplete, 1);   // the default dispatch file is missing
    spit(root / "generated/TKRZ_015.53_dispatch.c", "// game\n");
    spit(root / "generated/OpenBIOS_dispatch.c", "const X OpenBIOS_psx_bios_backend = {0};\n");
    EXPECT_EQ(ch::vandrosel_codegen_host_sources_missing(&cfg), 0);

    cfg.help_rebuild = "";
    std::memset(&info, 0, sizeof info);
    ch::vandrosel_codegen_host_apply(&info, &cfg);
    EXPECT_STREQ(info.setup_action_note, "");
    unsetenv("VANDROSEL_PROJECT_ROOT");
}

// The setup host builds the project's own title only: another title's
// configuration (the test disc's, passed with --game) is played as it is.
TEST_F(Generate, OnlyTheProjectsOwnTitleConfigurationIsItsToBuild)
{
    spit(tmp / "elsewhere" / "game.toml", "[game]\nname = \"Other\"\n");
    const struct {
        std::string config;
        int         builds;
    } rows[] = {
        {"", 1},
        {(root / "game.toml").string(), 1},
        {(root / "tools" / ".." / "game.toml").string(), 1},   // the same file, spelt another way
        {(tmp / "elsewhere" / "game.toml").string(), 0},
        {(tmp / "missing.toml").string(), 0},
    };
    for (const auto& r : rows) EXPECT_EQ(psx_game_codegen_builds_config(r.config.c_str()), r.builds) << r.config;
}

TEST_F(Generate, LoopBreakerForMissingDispatchEndsWithTheMaintainerRequest)
{
    sources(false, true);
    stamp(600);
    MorvexLauncherCGameInfo info = apply();
    const std::string note = info.setup_action_note;
    EXPECT_NE(note.find("cannot find generated/local/TKRZ_004.17_dispatch.c. generated/ contains: OpenBIOS_dispatch.c."),
              std::string::npos)
        << note;
    EXPECT_NE(note.find("please report this to the port maintainer: the project's boot-EXE names disagree."),
              std::string::npos);
    EXPECT_EQ(note.back(), '.');
}

TEST_F(Generate, BuildDirectorySelectsTheRebuildVariant)
{
    MorvexLauncherCGameInfo plain = apply();
    EXPECT_STREQ(plain.setup_action_label, "Generate & rebuild…");   // the default build folder is named
    EXPECT_EQ(plain.generate_then_rebuild, 1);
    EXPECT_EQ(plain.rebuild_relaunches, 1);
    EXPECT_EQ(plain.toolchain_supported, 1);
    EXPECT_NE(plain.rebuild, nullptr);
    EXPECT_NE(plain.pgo_optimize, nullptr);
    EXPECT_NE(plain.toolchain_ready, nullptr);

    // The name a build publishes is taken only as one plain component.
    const fs::path build = root / "build/release";
    for (const auto& [name, exe] : std::vector<std::pair<std::string, std::string>>{
             {"Game2", "Game2"}, {"../x", "vandrosel"}, {"/bin/sh", "vandrosel"}, {".hidden", "vandrosel"}}) {
        spit(build / "vandrosel_exe_name-vandrosel.txt", name + "\n");
        ASSERT_TRUE(ch::resolve_build_paths());
        EXPECT_EQ(fs::path(ch::g_exe_path), build / "bin" / exe) << name;
    }
}

//---- the per-line handlers ---------------------------------------------------------------------------
TEST(GenerateLines, ProgressAndTail)
{
    struct Seen {
        std::vector<std::pair<float, std::string>> calls;
    } seen;
    auto cb = [](void* u, float f, const char* t) {
        static_cast<Seen*>(u)->calls.emplace_back(f, t != nullptr ? t : "(null)");
    };
    struct Case {
        const char* line;
        float fraction;        // expected report; NAN: none
        const char* text;
        const char* last;      // last line after it; null: unchanged
        const char* last_error;
    };
    const Case cases[] = {
        {"{\"event\":\"phase\",\"phase\":\"emit\",\"pct\":0.5}", 0.5f, "emit", nullptr, nullptr},
        {"{\"event\":\"phase\",\"phase\":\"emit\",\"pct\": 0.25,\"message\":\"Writing\"}", 0.25f, "Writing", "Writing",
         nullptr},
        {"{\"event\":\"phase\",\"phase\":\"x\"}", -1.0f, "x", nullptr, nullptr},
        {"{\"event\":\"log\",\"message\":\"x\"}", -1.0f, "x", "x", nullptr},
        {"plain text line", NAN, nullptr, "plain text line", nullptr},
        {"{\"event\":\"error\",\"message\":\"bad disc\"}", -1.0f, "bad disc", "bad disc", "bad disc"},
        {"step failed here", NAN, nullptr, "step failed here", "step failed here"},
        {"{\"event\":\"other\",\"message\":\"m\"}", NAN, nullptr, "m", nullptr},
    };
    char note[2 * ch::CLI_NOTE_HALF] = {};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        seen.calls.clear();
        std::string before_last = note, before_err = note + ch::CLI_NOTE_HALF;
        ch::handle_progress_line(c.line, cb, &seen);
        ch::cli_tail_note(note, c.line);
        if (std::isnan(c.fraction)) {
            EXPECT_TRUE(seen.calls.empty());
        } else {
            ASSERT_EQ(seen.calls.size(), 1u);
            EXPECT_FLOAT_EQ(seen.calls[0].first, c.fraction);
            EXPECT_EQ(seen.calls[0].second, c.text);
        }
        EXPECT_EQ(std::string(note), c.last != nullptr ? std::string(c.last) : before_last);
        EXPECT_EQ(std::string(note + ch::CLI_NOTE_HALF), c.last_error != nullptr ? std::string(c.last_error) : before_err);
    }
}

TEST_F(Generate, ResultLinePutsTheToolchainIntoTheChildEnvironmentOnly)
{
    fs::path bin = tmp / "tc/bin";
    fs::create_directories(bin);
    unsetenv("VANDROSEL_TOOLCHAIN_DIR");
    std::string line = "{\"event\":\"result\",\"toolchain_bin\":\"" + bin.string() + "\"}";
    ch::handle_progress_line(line.c_str(), nullptr, nullptr);
    EXPECT_STREQ(ch::g_cli_toolchain_bin, bin.c_str());
    EXPECT_EQ(ch::host_getenv("VANDROSEL_TOOLCHAIN_DIR"), (tmp / "tc").string());
    EXPECT_EQ(std::getenv("VANDROSEL_TOOLCHAIN_DIR"), nullptr);
}

//---- the generate job -----------------------------------------------------------------------------------
TEST_F(Generate, JobRunsTheCliWithTheDiscAsItIsNamedAbsolute)
{
    fs::path disc = tmp / "discs/a \"b\" $(x) `y`.cue";
    spit(disc, "FILE\n");
    fs::path log = tmp / "cli.log";
    setenv("FAKE_CLI_LOG", log.c_str(), 1);
    apply();
    ch::g_wizard_bios_explicit = 1;   // the built-in BIOS
    char out[512], err[256];
    std::vector<std::string> texts;
    auto cb = [](void* u, float, const char* t) { static_cast<std::vector<std::string>*>(u)->push_back(t ? t : ""); };
    ASSERT_EQ(ch::host_prepare_generate(disc.c_str(), out, sizeof out, err, sizeof err, cb, &texts), 1) << err;
    EXPECT_STREQ(out, disc.c_str());
    EXPECT_TRUE(fs::exists(root / kDispatch));
    EXPECT_TRUE(fs::exists(root / ".vandrosel_last_generate"));
    ASSERT_FALSE(texts.empty());
    EXPECT_EQ(texts.front(), "Starting vandrosel generate…");
    EXPECT_EQ(texts.back(), "Generate complete");
    const std::string args = slurp(log);
    EXPECT_NE(args.find("\"--disc\", \"" + std::string(tmp.string()) + "/discs/a \\\"b\\\" $(x) `y`.cue\""),
              std::string::npos)
        << args;
    EXPECT_NE(args.find("\"--gen-marker\", \"TKRZ_004.17_dispatch.c\", \"--json-progress\""), std::string::npos);
    EXPECT_EQ(args.find("--bios"), std::string::npos);
    EXPECT_EQ(slurp(root / "disc.cfg"), disc.string() + "\n");
    // The built-in BIOS is what the rebuilt program carries: the relaunch's choice.
    EXPECT_EQ(ch::g_job_bios_set, 1);
    EXPECT_STREQ(ch::g_job_bios, "");

    // A disc named relative to this process's folder reaches the CLI (which
    // runs in the project root) and disc.cfg absolute.
    fs::remove(log);
    fs::create_directories(fs::current_path() / "rel");
    spit(fs::current_path() / "rel/disc.cue", "FILE\n");
    ASSERT_EQ(ch::host_prepare_generate("rel/disc.cue", out, sizeof out, err, sizeof err, nullptr, nullptr), 1) << err;
    const std::string abs = (fs::current_path() / "rel/disc.cue").string();
    EXPECT_STREQ(out, abs.c_str());
    EXPECT_NE(slurp(log).find("\"--disc\", \"" + abs + "\""), std::string::npos) << slurp(log);
    EXPECT_EQ(slurp(root / "disc.cfg"), abs + "\n");
}

TEST_F(Generate, ExitThreeIsADiscVerificationFailure)
{
    fs::path disc = tmp / "d.cue";
    spit(disc, "x");
    apply();
    ch::g_wizard_bios_explicit = 1;
    char out[512] = "", err[256];
    struct Case {
        const char* lines;
        const char* err;
    } cases[] = {
        {"psx-recomp: reading|psx-recomp: d.cue: boot EXE lookup failed|later line",
         "Disc verification failed: psx-recomp: d.cue: boot EXE lookup failed"},
        {"only a plain line", "Disc verification failed: only a plain line"},
        {"", "Disc verification failed (wrong dump)."},
    };
    setenv("FAKE_CLI_MODE", "fail3", 1);
    spit(root / "disc.cfg", "/discs/before.cue\n");
    for (const auto& c : cases) {
        setenv("FAKE_CLI_LINES", c.lines, 1);
        EXPECT_EQ(ch::host_prepare_generate(disc.c_str(), out, sizeof out, err, sizeof err, nullptr, nullptr), 0);
        EXPECT_STREQ(err, c.err);
    }
    EXPECT_FALSE(fs::exists(root / ".vandrosel_last_generate"));
    // The refused disc is not remembered, and no BIOS was compiled in.
    EXPECT_EQ(slurp(root / "disc.cfg"), "/discs/before.cue\n");
    EXPECT_EQ(ch::g_job_bios_set, 0);
}

TEST_F(Generate, RetailDumpIsFoundBySizeAndCrc)
{
    // A dump of the right size and CRC-32: its last four bytes force the CRC.
    std::vector<unsigned char> dump(524288, 0x5A);
    auto crc_of = [&] { return crc32_compute(dump.data(), dump.size()); };
    uint32_t target = 0x37157331;
    uint32_t word = 0;
    {
        // CRC-32 is affine in the data: each bit of the last word flips a fixed
        // set of CRC bits, so the word is found by elimination over GF(2).
        std::memset(&dump[524284], 0, 4);
        uint32_t base = crc_of();
        uint32_t cols[32];
        for (int i = 0; i < 32; i++) {
            uint32_t w = 1u << i;
            std::memcpy(&dump[524284], &w, 4);
            cols[i] = crc_of() ^ base;
        }
        uint32_t want = target ^ base;
        // Solve sum(x_i * cols[i]) = want over GF(2).
        uint32_t rows[32];
        uint32_t pick[32];
        int n = 0;
        for (int i = 0; i < 32; i++) {
            uint32_t v = cols[i], m = 1u << i;
            for (int j = 0; j < n; j++)
                if ((v ^ rows[j]) < v) {
                    v ^= rows[j];
                    m ^= pick[j];
                }
            if (v != 0) {
                rows[n] = v;
                pick[n] = m;
                n++;
            }
        }
        uint32_t v = want, m = 0;
        for (int j = 0; j < n; j++)
            if ((v ^ rows[j]) < v) {
                v ^= rows[j];
                m ^= pick[j];
            }
        ASSERT_EQ(v, 0u);
        word = m;
        std::memcpy(&dump[524284], &word, 4);
        ASSERT_EQ(crc_of(), target);
    }
    auto write_dump = [](const fs::path& p, const std::vector<unsigned char>& d) {
        fs::create_directories(p.parent_path());
        std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(d.data()), d.size());
    };
    std::vector<unsigned char> other(524288, 0x11);
    write_dump(root / "bios/scph1001.bin", other);                 // right size, other CRC: ignored
    write_dump(tmp / "firmware/SCPH-1001.BIN", dump);
    fs::path deep = tmp / "a/b";
    fs::create_directories(deep);
    fs::rename(root, deep / "root");
    root = deep / "root";
    fs::rename(tmp / "firmware", tmp / "a/firmware");              // two folders above: a/firmware
    setenv("QUILLFERNDRIFTWARDS_PROJECT_ROOT", root.c_str(), 1);
    fs::path disc = tmp / "d.cue";
    spit(disc, "x");
    fs::path log = tmp / "cli.log";
    setenv("FAKE_CLI_LOG", log.c_str(), 1);
    apply();
    char out[512], err[256];
    ASSERT_EQ(ch::host_prepare_generate(disc.c_str(), out, sizeof out, err, sizeof err, nullptr, nullptr), 1) << err;
    const std::string found = (tmp / "a/firmware/SCPH-1001.BIN").string();
    EXPECT_STREQ(ch::g_wizard_bios, found.c_str());
    EXPECT_EQ(slurp(root / "bios.cfg"), found + "\n");
    EXPECT_NE(slurp(log).find("\"--bios\", \"" + found + "\""), std::string::npos);
    EXPECT_STREQ(ch::g_job_bios, found.c_str());   // the dump the rebuilt program carries
}

//---- the deferred rebuild script --------------------------------------------------------------------------
// The host state of a rebuild, with a '%' and a ' in the names and paths.
void rebuild_state(const fs::path& root, bool tc)
{
    auto set = [](char* dst, size_t n, const std::string& v) { std::snprintf(dst, n, "%s", v.c_str()); };
    set(ch::g_display, sizeof ch::g_display, "Drift 100% 'Deluxe'");
    set(ch::g_python, sizeof ch::g_python, "/usr/bin/python3");
    set(ch::g_project_root, sizeof ch::g_project_root, root.string());
    set(ch::g_cli_path, sizeof ch::g_cli_path, (root / "tools/codegen/vandrosel_cli.py").string());
    set(ch::g_game_toml, sizeof ch::g_game_toml, (root / "game.toml").string());
    set(ch::g_build_dir, sizeof ch::g_build_dir, (root / "build/release").string());
    set(ch::g_exe_path, sizeof ch::g_exe_path, (root / "build/release/bin/vandrosel").string());
    set(ch::g_toolchain_bin, sizeof ch::g_toolchain_bin, tc ? "/opt/tc 1/bin" : "");
}

TEST(RebuildScript, GoldenText)
{
    ch::host_state_reset(nullptr);
    const fs::path root = "/p/it's 50%";
    struct Case {
        int pgo;
        bool tc;
    } cases[] = {{0, false}, {0, true}, {1, false}, {1, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.pgo) + (c.tc ? " tc" : ""));
        rebuild_state(root, c.tc);
        const std::string s = ch::deferred_rebuild_script(c.pgo, "/d/it's.cue", 4242);
        std::string head = std::string("#!/bin/sh\n# Drift 100% 'Deluxe' - ") + (c.pgo ? "PGO optimize\n" : "rebuilding\n") +
                           "PARENT_PID='4242'\n"
                           "PYTHON='/usr/bin/python3'\n"
                           "CLI='/p/it'\\''s 50%/tools/codegen/vandrosel_cli.py'\n"
                           "ROOT='/p/it'\\''s 50%'\n"
                           "CONFIG='/p/it'\\''s 50%/game.toml'\n"
                           "BUILD_DIR='/p/it'\\''s 50%/build/release'\n"
                           "TARGET='vandrosel'\n"
                           "EXE_BASE='vandrosel'\n"
                           "EXE='/p/it'\\''s 50%/build/release/bin/vandrosel'\n"
                           "DISPLAY_NAME='Drift 100% '\\''Deluxe'\\'''\n"
                           "GEN_MARKER='/p/it'\\''s 50%/generated/local/TKRZ_004.17_dispatch.c'\n" +
                           (c.pgo ? "DISC='/d/it'\\''s.cue'\n" : "") + "TC_BIN='" + (c.tc ? "/opt/tc 1/bin" : "") +
                           "'\n"
                           "printf 'Waiting for %s to exit...\\n' \"$DISPLAY_NAME\"\n"
                           "while kill -0 \"$PARENT_PID\" 2>/dev/null; do sleep 1; done\n";
        EXPECT_EQ(s.substr(0, head.size()), head);
        EXPECT_EQ(s.find('\r'), std::string::npos);
        const char* build = c.pgo ? "--disc \"$DISC\" --force-pgo --pgo-video; then\n"
                                  : "--no-pgo --prune-after build-intermediates; then\n";
        EXPECT_NE(s.find(build), std::string::npos);
        EXPECT_NE(s.find("if [ -n \"$TC_BIN\" ]; then PATH=\"$TC_BIN:$PATH\"; export PATH; fi\n"), std::string::npos);
        const std::string tail = "printf 'Starting %s...\\n' \"$DISPLAY_NAME\"\ncd \"$ROOT\" || exit 1\n"
                                 "exec \"$EXE_FINAL\" --launcher\n";
        EXPECT_EQ(s.substr(s.size() - tail.size()), tail);
    }
    // The quoted values read back unchanged through a real shell.
    rebuild_state(root, false);
    std::string s = ch::deferred_rebuild_script(1, "/d/it's.cue", 1);
    s = s.substr(0, s.find("printf 'Waiting"));
    s += "printf '%s|%s|%s' \"$ROOT\" \"$DISPLAY_NAME\" \"$DISC\"\n";
    char tmpl[] = "/tmp/vandrosel-script-XXXXXX";
    int fd = mkstemp(tmpl);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(write(fd, s.data(), s.size()), static_cast<ssize_t>(s.size()));
    close(fd);
    const char* argv[] = {"/bin/sh", tmpl, nullptr};
    char line[512];
    ASSERT_TRUE(ch::capture_cmd_first_line(argv, line, sizeof line));
    EXPECT_STREQ(line, "/p/it's 50%|Drift 100% 'Deluxe'|/d/it's.cue");
    unlink(tmpl);
}

// The rebuild runs in this process under the job's progress: the build's
// step lines move the bar, the new program is what the relaunch starts; a
// failed build keeps the old program and says why with the log's last lines;
// a build that cannot replace the running program leaves it to the script.
TEST_F(Generate, RebuildRunsHereAndHandsBackTheNewProgram)
{
    sources(true, true);
    MorvexLauncherCGameInfo info = apply();
    ASSERT_NE(info.rebuild, nullptr);
    fs::path pack = make_pack_dir(tmp / "pack");
    setenv("HALVESK_TOOLCHAIN_DIR", pack.c_str(), 1);
    const fs::path build = root / "build/release";
    std::vector<std::pair<float, std::string>> seen;
    auto record = [](void* user, float f, const char* text) {
        static_cast<std::vector<std::pair<float, std::string>>*>(user)->emplace_back(f, text != nullptr ? text : "");
    };
    char out[512], err[256];

    // The fake build waits until the log holds its line: the log is written
    // as the job goes, not when it ends. The CLI's word on a step still
    // running moves the dialog but is no line of the log.
    setenv("FAKE_PUBLISH", "Game2", 1);
    setenv("FAKE_CLI_MODE", "watch_log", 1);
    setenv("FAKE_CLI_LINES",
           "{\"event\":\"phase\",\"phase\":\"running\",\"pct\":0.3,\"message\":\"Building: compiling a.c (3 s)\"}|"
           "{\"event\":\"phase\",\"phase\":\"build\",\"pct\":0.5,\"message\":\"[1/2] Building C object x.o\"}", 1);
    ASSERT_EQ(ch::host_rebuild_game("/d.cue", out, sizeof out, err, sizeof err, record, &seen), 1) << err;
    EXPECT_NE(std::find(seen.begin(), seen.end(), std::make_pair(0.3f, std::string("Building: compiling a.c (3 s)"))),
              seen.end());
    EXPECT_EQ(slurp(build / "vandrosel_rebuild.log").find("compiling a.c"), std::string::npos);
    EXPECT_EQ(fs::path(out), build / "bin/Game2");
    EXPECT_EQ(ch::g_relaunch_is_helper, 0);
    ASSERT_FALSE(seen.empty());
    EXPECT_NE(std::find(seen.begin(), seen.end(), std::make_pair(0.5f, std::string("[1/2] Building C object x.o"))),
              seen.end());
    EXPECT_EQ(seen.back(), std::make_pair(1.0f, std::string("Build complete")));
    EXPECT_NE(slurp(build / "vandrosel_rebuild.log").find("[1/2] Building C object x.o"), std::string::npos);

    // A failed build keeps the old program (a link that took the file away
    // puts it back; a compile that failed before the link leaves it) with
    // no second name beside it, and says why: the step that failed (its
    // output's name, however long the rest) and the first lines naming an
    // error, not the build's closing lines.
    unsetenv("FAKE_PUBLISH");
    fs::remove(build / "vandrosel_exe_name-vandrosel.txt");
    ASSERT_EQ(ch::resolve_build_paths(), 1);
    const std::string obj = "generated/CMakeFiles/vandrosel_local_translation.dir/local/TKRZ_004.17_full.c.o";
    const std::string compile_failed =
        "[3/5] Building C object x.o|FAILED: " + obj + "|ccache /usr/bin/cc -O2 -g -Wall -Werror -MD -MF " + obj +
        ".d -o " + obj + " -c /p/generated/local/TKRZ_004.17_full.c|/p/generated/local/TKRZ_004.17_full.c:13:9: "
        "fatal error: opening dependency file " + obj + ".d: Not a directory|compilation terminated.|"
        "ninja: build stopped: subcommand failed.|{\"event\":\"error\",\"message\":\"building vandrosel failed\"}";
    const struct {
        const char* why;
        const char* mode;
        std::string lines;
        std::string text, text_end;   // the error text up to "Whole log: " (text_end: its end, text its start)
    } cases[] = {
        {"a failed link", "fail",
         "[6/9] Building CXX object error.cpp.o|[7/9] Linking CXX executable bin/vandrosel|"
         "collect2: error: ld returned 1 exit status",
         "collect2: error: ld returned 1 exit status\n", ""},
        // Too long to fit: the step by its output's name, the file without
        // its folder, the line cut in its middle so that the system's reason
        // stays; the command no longer fits.
        {"a failed compile", "stop", compile_failed,
         "Failed step: TKRZ_004.17_full.c.o. TKRZ_004.17_full.c:13:9: fatal error: opening dependency file ",
         ".d: Not a directory\n"},
        {"a failed step with a short name", "stop", "FAILED: a.o|cc -Werror -c a.c|a.c:1:1: error: expected ';'",
         "Failed step: a.o. a.c:1:1: error: expected ';'\ncc -Werror -c a.c\n", ""},
        {"no line naming an error", "stop", "[1/2] Linking x|something went wrong",
         "[1/2] Linking x\nsomething went wrong\n", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        spit(build / "bin/vandrosel", "old program\n", true);
        setenv("FAKE_CLI_MODE", c.mode, 1);
        setenv("FAKE_CLI_LINES", c.lines.c_str(), 1);
        EXPECT_EQ(ch::host_rebuild_game("/d.cue", out, sizeof out, err, sizeof err, nullptr, nullptr), 0);
        const std::string why = err;
        const std::string head = "Build failed (exit 1); the program was not changed. ";   // then the step, when known
        const size_t log_at = why.find("Whole log: ");
        ASSERT_NE(log_at, std::string::npos) << why;
        const std::string shown = why.substr(0, log_at);
        if (c.text_end.empty()) {
            EXPECT_EQ(shown, head + c.text) << why;
        } else {
            EXPECT_EQ(shown.rfind(head + c.text, 0), 0u) << why;
            EXPECT_EQ(shown.substr(shown.size() - std::min(shown.size(), c.text_end.size())), c.text_end) << why;
            EXPECT_NE(shown.find("..."), std::string::npos) << why;
        }
        EXPECT_EQ(why.substr(log_at), "Whole log: build/release/vandrosel_rebuild.log");
        EXPECT_EQ(slurp(build / "bin/vandrosel"), "old program\n");
        EXPECT_FALSE(fs::exists(build / "bin/vandrosel.previous"));
    }

    // The running program cannot be replaced: the deferred script does the build.
    setenv("FAKE_CLI_MODE", "busy", 1);
    unsetenv("FAKE_CLI_LINES");
    ASSERT_EQ(ch::host_rebuild_game("/d.cue", out, sizeof out, err, sizeof err, nullptr, nullptr), 1) << err;
    EXPECT_EQ(fs::path(out), build / "morvex_deferred_rebuild.sh");
    EXPECT_EQ(ch::g_relaunch_is_helper, 1);
    // The relaunch writes the job's disc, also when the caller reuses one buffer.
    std::snprintf(out, sizeof out, "%s", "/discs/mine.cue");
    ASSERT_EQ(ch::host_rebuild_game(out, out, sizeof out, err, sizeof err, nullptr, nullptr), 1) << err;
    EXPECT_STREQ(ch::g_job_disc, "/discs/mine.cue");
}

TEST_F(Generate, ScriptWaitsForTheParentThenStartsThePublishedExecutable)
{
    sources(true, true);
    apply();
    char err[256];
    ASSERT_EQ(ch::write_deferred_rebuild_helper(0, "/d.cue", err, sizeof err), 1) << err;
    const fs::path build = root / "build/release";
    const std::string out = ch::g_helper_path;
    EXPECT_EQ(fs::path(out), build / "morvex_deferred_rebuild.sh");

    struct Case {
        const char* published;
        const char* started;   // what the started program notes; null: nothing starts
    } cases[] = {{"Game2", "Game2 --launcher"}, {"../x", nullptr}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.published);
        fs::remove(build / "started");
        setenv("FAKE_PUBLISH", c.published, 1);
        // The script belongs to a parent that is still running: a sleeping child.
        pid_t parent = fork();
        if (parent == 0) {
            execl("/bin/sleep", "sleep", "1", static_cast<char*>(nullptr));
            _exit(127);
        }
        std::string text = slurp(out);
        const std::string pid_line = "PARENT_PID='" + std::to_string(getpid()) + "'";
        text.replace(text.find(pid_line), pid_line.size(), "PARENT_PID='" + std::to_string(parent) + "'");
        spit(tmp / "run.sh", text);
        const auto t0 = std::chrono::steady_clock::now();
        pid_t script = fork();
        if (script == 0) {
            // Reap-free: the sleeping parent is our sibling, so kill -0 sees it until it has been reaped.
            execl("/bin/sh", "sh", (tmp / "run.sh").c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        int st = 0;
        waitpid(parent, &st, 0);   // reaped after its second: only then can the script go on
        waitpid(script, &st, 0);
        const double waited = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        EXPECT_GE(waited, 0.9);
        if (c.started != nullptr) {
            EXPECT_EQ(WEXITSTATUS(st), 0);
            EXPECT_EQ(slurp(build / "started"), std::string(c.started) + "\n");
        } else {
            // The configured executable does not exist, so the script stops there.
            EXPECT_EQ(WEXITSTATUS(st), 1);
            EXPECT_FALSE(fs::exists(build / "started"));
        }
    }
}

TEST_F(Generate, RebuildJobChecks)
{
    char out[512], err[256];
    EXPECT_EQ(ch::host_rebuild_game("/d.cue", out, sizeof out, err, sizeof err, nullptr, nullptr), 0);
    EXPECT_STREQ(err, "CMake build environment is not available.");
    apply();
    EXPECT_EQ(ch::host_pgo_optimize("/d.cue", out, sizeof out, err, sizeof err, nullptr, nullptr), 0);
    EXPECT_STREQ(err, "Generated game C is missing — finish Generate & rebuild in the setup wizard first.");
    sources(true, true);
    EXPECT_EQ(ch::host_pgo_optimize((tmp / "none.cue").c_str(), out, sizeof out, err, sizeof err, nullptr, nullptr), 0);
    EXPECT_STREQ(err, "Select a playable disc image before optimizing FMV.");
}

// One setup of a build folder at a time. While another holds the folder's
// lock (a second launcher with another dump) the generate and the rebuild
// are refused before they write or run anything, naming the folder. This
// process's lock lasts from its generate through the build (the relaunch
// lets it go); a job that fails lets it go.
TEST_F(Generate, OneSetupOfABuildFolderAtATime)
{
    sources(true, true);
    MorvexLauncherCGameInfo info = apply();
    ASSERT_NE(info.rebuild, nullptr);
    fs::path pack = make_pack_dir(tmp / "pack");
    setenv("HALVESK_TOOLCHAIN_DIR", pack.c_str(), 1);
    const fs::path build = root / "build/release", lock_path = build / "vandrosel_rebuild.lock";
    const fs::path disc = tmp / "d.cue", log = tmp / "cli.log";
    spit(disc, "FILE\n");
    spit(tmp / "dump.bin", "dump\n");
    std::snprintf(ch::g_wizard_bios, sizeof ch::g_wizard_bios, "%s", (tmp / "dump.bin").c_str());
    spit(build / "bin/vandrosel", "old program\n", true);
    setenv("FAKE_CLI_LOG", log.c_str(), 1);
    auto held_elsewhere = [&] {
        PlatLock* l = nullptr;
        const PlatLockResult r = plat_lock_take(lock_path.c_str(), &l);
        plat_lock_release(l);
        return r == PLAT_LOCK_HELD_ELSEWHERE;
    };
    char out[512], err[256];

    PlatLock* other = nullptr;
    ASSERT_EQ(plat_lock_take(lock_path.c_str(), &other), PLAT_LOCK_TAKEN);
    EXPECT_EQ(ch::host_prepare_generate(disc.c_str(), out, sizeof out, err, sizeof err, nullptr, nullptr), 0);
    const std::string refusal = "Another Generate & rebuild of this game is running (its build folder " +
                                build.string() + " is locked); wait until it has ended, then try again.";
    EXPECT_EQ(std::string(err), refusal);
    EXPECT_EQ(ch::host_rebuild_game(disc.c_str(), out, sizeof out, err, sizeof err, nullptr, nullptr), 0);
    EXPECT_EQ(std::string(err), refusal);
    EXPECT_FALSE(fs::exists(log));   // nothing ran
    for (const char* f : {"bios.cfg", "disc.cfg"}) EXPECT_FALSE(fs::exists(root / f)) << f;
    EXPECT_FALSE(fs::exists(build / "bin/vandrosel.previous"));
    plat_lock_release(other);

    const struct {
        const char* why;
        const char* rebuild_mode;   // null: the generate fails
        bool held_after;
    } cases[] = {{"a setup that built", "ok", true}, {"a build that failed", "stop", false},
                 {"a generate that failed", nullptr, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        setenv("FAKE_CLI_MODE", c.rebuild_mode != nullptr ? "ok" : "fail3", 1);
        const int generated = ch::host_prepare_generate(disc.c_str(), out, sizeof out, err, sizeof err, nullptr, nullptr);
        EXPECT_EQ(generated, c.rebuild_mode != nullptr ? 1 : 0) << err;
        if (generated != 0) {
            EXPECT_TRUE(held_elsewhere());   // from the generate to the build
            setenv("FAKE_CLI_MODE", c.rebuild_mode, 1);
            ch::host_rebuild_game(disc.c_str(), out, sizeof out, err, sizeof err, nullptr, nullptr);
        }
        EXPECT_EQ(held_elsewhere(), c.held_after);
        ch::host_setup_lock_release();   // what the relaunch's exec does
        EXPECT_FALSE(held_elsewhere());
    }
}

// A build whose launcher is killed holds the folder's lock to its own end
// (the CLI's job got it as its descriptor 3): meanwhile another setup is
// refused, and the second name of the program the build replaces stays.
TEST_F(Generate, ABuildWhoseLauncherIsKilledHoldsTheLockToItsEnd)
{
    sources(true, true);
    apply();
    fs::path pack = make_pack_dir(tmp / "pack");
    setenv("HALVESK_TOOLCHAIN_DIR", pack.c_str(), 1);
    const fs::path build = root / "build/release", lock_path = build / "vandrosel_rebuild.lock";
    spit(build / "bin/vandrosel", "old program\n", true);
    setenv("FAKE_CLI_MODE", "hold", 1);
    const pid_t launcher = fork();
    if (launcher == 0) {
        char out[512], err[256];
        ch::host_rebuild_game("/d.cue", out, sizeof out, err, sizeof err, nullptr, nullptr);
        _exit(0);
    }
    ASSERT_GT(launcher, 0);
    for (int i = 0; i < 1000 && !fs::exists(build / "held"); i++) plat_sleep_ms(10);
    kill(launcher, SIGKILL);
    int st = 0;
    waitpid(launcher, &st, 0);
    ASSERT_TRUE(fs::exists(build / "held"));
    EXPECT_EQ(slurp(build / "held"), lock_path.string() + "\n");
    PlatLock* lock = nullptr;
    const PlatLockResult during = plat_lock_take(lock_path.c_str(), &lock);
    EXPECT_EQ(during, PLAT_LOCK_HELD_ELSEWHERE);
    if (during == PLAT_LOCK_TAKEN) plat_lock_release(lock);
    EXPECT_TRUE(fs::exists(build / "bin/vandrosel.previous"));
    fs::path disc = tmp / "d.cue";
    spit(disc, "FILE\n");
    char out[512], err[256];
    ch::g_wizard_bios_explicit = 1;
    EXPECT_EQ(ch::host_prepare_generate(disc.c_str(), out, sizeof out, err, sizeof err, nullptr, nullptr), 0);
    EXPECT_NE(std::string(err).find("Another Generate & rebuild of this game is running"), std::string::npos) << err;
    spit(build / "go", "");
    PlatLockResult r = PLAT_LOCK_HELD_ELSEWHERE;
    for (int i = 0; i < 3000 && r == PLAT_LOCK_HELD_ELSEWHERE; i++) {
        r = plat_lock_take(lock_path.c_str(), &lock);
        if (r == PLAT_LOCK_HELD_ELSEWHERE) plat_sleep_ms(10);
    }
    EXPECT_EQ(r, PLAT_LOCK_TAKEN);   // the build ended
    if (r == PLAT_LOCK_TAKEN) plat_lock_release(lock);
}

// A rebuild whose launcher was ended leaves the program's second name; the
// next start removes it, only beside the program running now (its file is
// whole, it runs) and only while no rebuild holds the build folder's lock.
TEST_F(Generate, AStartRemovesTheSecondNameALostRebuildLeft)
{
    char self[1100];
    ASSERT_GT(plat_executable_path(self, sizeof self), 0u);
    const fs::path kept = std::string(self) + ".previous";
    const fs::path build = tmp / "build";
    fs::create_directories(build);
    std::snprintf(ch::g_build_dir, sizeof ch::g_build_dir, "%s", build.c_str());
    auto set_exe = [](const std::string& p) { std::snprintf(ch::g_exe_path, sizeof ch::g_exe_path, "%s", p.c_str()); };

    spit(tmp / "other", "program\n", true);
    spit(tmp / "other.previous", "old program\n", true);
    set_exe((tmp / "other").string());
    EXPECT_EQ(ch::host_drop_stale_previous(), 0);
    EXPECT_TRUE(fs::exists(tmp / "other.previous"));   // not the running program: maybe the one good copy

    spit(kept, "old program\n", true);
    set_exe(self);
    PlatLock* lock = nullptr;
    ASSERT_EQ(plat_lock_take((build / "vandrosel_rebuild.lock").c_str(), &lock), PLAT_LOCK_TAKEN);
    EXPECT_EQ(ch::host_drop_stale_previous(), 0);
    EXPECT_TRUE(fs::exists(kept));   // a rebuild runs: it may still move the name back
    plat_lock_release(lock);
    EXPECT_EQ(ch::host_drop_stale_previous(), 1);
    EXPECT_FALSE(fs::exists(kept));
    EXPECT_EQ(ch::host_drop_stale_previous(), 0);
}

TEST(PublishedName, OnlyOnePlainComponent)
{
    for (const char* ok : {"vandrosel", "Game2", "a.b-c_d"}) EXPECT_EQ(ch::published_name_ok(ok), 1) << ok;
    for (const char* bad : {"", ".hidden", "../x", "a/b", "a b", "x;y", "a\r"})
        EXPECT_EQ(ch::published_name_ok(bad), 0) << bad;
}

//---- --setup-selfcheck ------------------------------------------------------------------------------------
TEST_F(Generate, SelfcheckReportAndExitCodes)
{
    char prog[] = "vandrosel", flag[] = "--setup-selfcheck";
    char* argv[] = {prog, flag, nullptr};
    // Dispatch missing: exit 2, the keys in order.
    EXPECT_EXIT(ch::host_selfcheck_or_return(&ch::kCodegenConfig, 2, argv), testing::ExitedWithCode(2), "");
    sources(true, true);
    EXPECT_EXIT(ch::host_selfcheck_or_return(&ch::kCodegenConfig, 2, argv), testing::ExitedWithCode(0), "");
    unsetenv("QUILLFERNDRIFTWARDS_PROJECT_ROOT");
    EXPECT_EXIT(ch::host_selfcheck_or_return(&ch::kCodegenConfig, 2, argv), testing::ExitedWithCode(1), "");
    // Without the flag it returns.
    ch::host_selfcheck_or_return(&ch::kCodegenConfig, 1, argv);
}

TEST_F(Generate, SelfcheckPrintsTheTwelveKeysInOrder)
{
    sources(true, true);
    spit(root / "game.toml", "[runtime]\noverlay_cache = true\n");
    fs::path out = tmp / "selfcheck.json";
    pid_t pid = fork();
    if (pid == 0) {
        std::freopen(out.c_str(), "w", stdout);
        char prog[] = "vandrosel", flag[] = "--setup-selfcheck";
        char* argv[] = {prog, flag, nullptr};
        ch::host_selfcheck_or_return(&ch::kCodegenConfig, 2, argv);
        _exit(99);
    }
    int st = 0;
    waitpid(pid, &st, 0);
    EXPECT_EQ(WEXITSTATUS(st), 0);
    const std::string text = slurp(out);
    const std::string expect = "{\n  \"display_name\": \"Glimmerfall Arena\",\n  \"project_root\": \"" + root.string() +
                               "\",\n  \"expected_bios_stem\": \"SCPH1001\",\n  \"expected_bios_id\": \"SCPH-1001\",\n"
                               "  \"expected_bios_crc32\": \"0x37157331\",\n"
                               "  \"game_dispatch\": \"generated/local/TKRZ_004.17_dispatch.c\",\n"
                               "  \"game_dispatch_present\": true,\n  \"bios_backends_present\": true,\n"
                               "  \"sources_missing\": false,\n  \"overlay_cache_configured\": true,\n"
                               "  \"toolchain_ready\": ";
    EXPECT_EQ(text.substr(0, expect.size()), expect) << text;
    EXPECT_NE(text.find(",\n  \"toolchain_note\": \"\"\n}\n"), std::string::npos) << text;
}

TEST_F(Generate, OverlayCacheLastLineRule)
{
    struct Case {
        const char* toml;
        int on;
    } cases[] = {
        {"overlay_cache = true\n", 1},
        {"overlay_cache = true\n\toverlay_cache=false\n", 0},
        {"overlay_cache = true\noverlay_cache_dir = \"x\"\n", 1},
        {"overlay_cache_dir = \"true\"\n", 0},
        {"  overlay_cache\t=\ttrue\n", 1},
    };
    for (const auto& c : cases) {
        spit(tmp / "g.toml", c.toml);
        EXPECT_EQ(ch::overlay_cache_configured((tmp / "g.toml").c_str()), c.on) << c.toml;
    }
    EXPECT_EQ(ch::overlay_cache_configured((tmp / "none.toml").c_str()), 0);
}

TEST_F(Generate, RelaunchWithoutAPathEndsWithCodeOne)
{
    EXPECT_EXIT(ch::vandrosel_codegen_host_relaunch_or_exit("", ""), testing::ExitedWithCode(1),
                "relaunch requested but no path");
}

}  // namespace
