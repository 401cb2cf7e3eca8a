// The regional hand-off: the catalog and its five errors, the disc's
// identity against it, the start-up decisions and probe modes, the
// launcher's question, and the real program handing itself to a stub build
// that outlives it.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "media_support.h"
#include "platform/plat_time.h"
#include "startup/regional.h"

using namespace host_test;
using namespace media_test;
using disc_fixture::write_file;
using disc_fixture::write_text;
namespace regional = VandroselV4::regional;

namespace {

// An installation: pkg/ holds the catalog, this build is pkg/us/vandrosel,
// the European one pkg/eu/vandrosel-eu, and discs/ a disc of each release.
class Regional : public testing::Test {
protected:
    void SetUp() override
    {
        reset_host();
        pkg = dir / "pkg";
        self = pkg / "us" / "vandrosel";
        other = pkg / "eu" / "vandrosel-eu";
        write_text(self, "this build");
        write_text(other, "the other build");
        write_cue_disc(dir / "discs", "eu.cue", "eu.bin", "SLES-01234");
        write_cue_disc(dir / "discs", "us.cue", "us.bin", "SLUS-04321");
        eu_disc = (dir / "discs" / "eu.cue").string();
        us_disc = (dir / "discs" / "us.cue").string();
    }
    void TearDown() override { reset_host(); }
    std::string profile(const std::string& id, const std::string& bin, const std::string& backend,
                        const std::string& sha = "", const std::string& size = "")
    {
        const fs::path data = dir / "discs" / bin;
        return "[[profile]]\nid = \"" + id + "\"\nsha256 = \"" +
               (sha.empty() ? VandroselV4::sbi_setup_hash(data) : sha) + "\"\nsize = " +
               (size.empty() ? std::to_string(fs::file_size(data)) : size) + "\nbackend = \"" + backend + "\"\n";
    }
    std::string standard_catalog()
    {
        return profile("SLUS-04321", "us.bin", "us/vandrosel") + profile("SLES-01234", "eu.bin", "eu/vandrosel-eu");
    }
    // startup for this build with the words after argv[0]; out and err receive its lines.
    int start(std::vector<std::string> words)
    {
        words.insert(words.begin(), self.string());
        std::vector<char*> argv;
        for (std::string& w : words) argv.push_back(w.data());
        argv.push_back(nullptr);
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        const int r = regional::startup_for(self, static_cast<int>(words.size()), argv.data());
        out = testing::internal::GetCapturedStdout();
        err = testing::internal::GetCapturedStderr();
        return r;
    }
    TempDir dir;
    fs::path pkg, self, other;
    std::string eu_disc, us_disc, out, err;
};

TEST_F(Regional, TheCatalogIsRefusedWithItsFiveErrors)
{
    const std::string own = profile("SLUS-04321", "us.bin", "us/vandrosel");
    const struct {
        const char* why;
        std::string catalog;
        const char* text;
    } cases[] = {
        {"only other builds", profile("SLES-01234", "eu.bin", "eu/vandrosel-eu"), "Executable not declared in regional catalog"},
        {"the same id twice", own + profile("SLUS-04321", "eu.bin", "eu/vandrosel-eu"), "Duplicate regional profile"},
        {"the same build twice", own + profile("SLES-01234", "eu.bin", "us/../us/vandrosel"), "Duplicate regional profile"},
        {"a parent step out of the package", own + profile("SLES-01234", "eu.bin", "../outside/vandrosel"),
         "Profile backend escapes package"},
        {"an empty backend", own + profile("SLES-01234", "eu.bin", ""), "Profile backend must be relative"},
        {"an absolute backend", own + profile("SLES-01234", "eu.bin", other.string()), "Profile backend must be relative"},
        {"a digest one digit short", own + profile("SLES-01234", "eu.bin", "eu/vandrosel-eu", std::string(63, 'a')),
         "Invalid regional identity"},
        {"a size of 0", own + profile("SLES-01234", "eu.bin", "eu/vandrosel-eu", "", "0"), "Invalid regional identity"},
        {"an empty id", own + profile("", "eu.bin", "eu/vandrosel-eu"), "Invalid regional identity"},
        {"not TOML", "[[profile]\n", "TOML syntax error in "},
        {"no profiles", "disc_selection_locked = true\n", "regional launcher: "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        write_text(pkg / "regional-launch.toml", c.catalog);
        EXPECT_EQ(start({"--disc", us_disc}), 1);
        EXPECT_EQ(err.rfind("regional launcher: ", 0), 0u) << err;
        EXPECT_NE(err.find(c.text), std::string::npos) << err;
    }
}

TEST_F(Regional, WithoutACatalogWithinFourFoldersNothingHappens)
{
    self = pkg / "a" / "b" / "c" / "d" / "vandrosel";   // the catalog in pkg is five folders up
    write_text(self, "this build");
    write_text(pkg / "regional-launch.toml", "not even TOML [[");
    EXPECT_EQ(start({"--disc", us_disc}), -1);
    EXPECT_EQ(err, "");
    EXPECT_TRUE(regional::launch_flags.empty());   // the command line is not touched
    EXPECT_EQ(regional::picked(us_disc), 0);
    EXPECT_EQ(regional::handoff(), 1);
    self = pkg / "a" / "b" / "c" / "vandrosel";   // four folders up: found
    write_text(self, "this build");
    EXPECT_EQ(start({"--disc", us_disc}), 1);
    EXPECT_NE(err.find("TOML syntax error"), std::string::npos) << err;
}

TEST_F(Regional, StartUpDecisions)
{
    write_text(pkg / "regional-launch.toml", "disc_selection_locked = true\n" + standard_catalog());
    const fs::path selection = pkg / "europe-selection.toml";
    // Select-only with this build's own release: remembered, printed, no game.
    EXPECT_EQ(start({"--regional-select-only", "--disc", us_disc}), 0);
    EXPECT_EQ(out, "regional profile=SLUS-04321 backend=vandrosel\n");
    EXPECT_TRUE(regional::disc_selection_locked);
    EXPECT_NE(slurp(selection).find(us_disc), std::string::npos) << slurp(selection);
    fs::remove(selection);
    // A probe of the other release: printed, not remembered.
    EXPECT_EQ(start({"--regional-probe", "--disc", eu_disc}), 0);
    EXPECT_EQ(out, "regional profile=SLES-01234 backend=vandrosel-eu\n");
    EXPECT_FALSE(fs::exists(selection));
    // Playing this build's release: it continues here with the disc, remembered.
    EXPECT_EQ(start({"--disc", dir.path().string() + "/discs/../discs/us.cue"}), -1);
    EXPECT_EQ(regional::selected_disc, us_disc);   // absolute and normalised
    EXPECT_NE(slurp(selection).find(us_disc), std::string::npos);
    // ... and next time without a disc it is the remembered one.
    regional::selected_disc.clear();
    EXPECT_EQ(start({}), -1);
    EXPECT_EQ(regional::selected_disc, us_disc);
    EXPECT_EQ(start({"--regional-exec-probe"}), 0);
    EXPECT_EQ(out, "regional entered=SLUS-04321\n");
    // An unreadable record is ignored.
    write_text(selection, "disc = [");
    EXPECT_EQ(start({"--renderer", "opengl"}), -1);
    EXPECT_EQ(err, "Ignoring unreadable European selection record\n");
    EXPECT_EQ(start({"--regional-probe"}), 1);   // a probe needs a disc
    fs::remove(selection);
}

TEST_F(Regional, ADiscMatchesOnlyByItsSerialSizeDigestAndAnExistingBuild)
{
    const std::string eu_sha = VandroselV4::sbi_setup_hash(dir / "discs" / "eu.bin");
    std::string upper = eu_sha;
    for (char& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    const std::string own = profile("SLUS-04321", "us.bin", "us/vandrosel");
    const struct {
        const char* why;
        std::string catalog;
        bool matches;
    } cases[] = {
        {"as catalogued", own + profile("SLES-01234", "eu.bin", "eu/vandrosel-eu"), true},
        {"the digest in upper case never matches", own + profile("SLES-01234", "eu.bin", "eu/vandrosel-eu", upper), false},
        {"another serial", own + profile("SLES-09999", "eu.bin", "eu/vandrosel-eu"), false},
        {"another size", own + profile("SLES-01234", "eu.bin", "eu/vandrosel-eu", "", "2352"), false},
        {"a build that is not there", own + profile("SLES-01234", "eu.bin", "eu/missing"), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        write_text(pkg / "regional-launch.toml", c.catalog);
        EXPECT_EQ(start({"--regional-probe", "--disc", eu_disc}), c.matches ? 0 : 1);
        EXPECT_EQ(err, c.matches ? "" : "Unsupported European disc or missing backend\n");
    }
    // A disc from the remembered record alone that matches nothing continues here.
    write_text(pkg / "europe-selection.toml", "disc = \"" + (dir / "discs" / "none.cue").string() + "\"\n");
    EXPECT_EQ(start({}), -1);
}

TEST_F(Regional, TheLaunchersQuestion)
{
    write_text(pkg / "regional-launch.toml", standard_catalog());
    EXPECT_EQ(start({}), -1);   // loads the catalog
    EXPECT_EQ(regional::picked(us_disc), 0);   // this build's: remembered
    EXPECT_NE(slurp(pkg / "europe-selection.toml").find(us_disc), std::string::npos);
    EXPECT_EQ(regional::pending, nullptr);
    EXPECT_EQ(regional::picked(eu_disc), 1);   // the other's: pending
    ASSERT_NE(regional::pending, nullptr);
    EXPECT_EQ(regional::pending->id, "SLES-01234");
    EXPECT_EQ(regional::pending_disc, eu_disc);
    EXPECT_EQ(regional::picked((dir / "discs" / "none.cue").string()), -1);
    EXPECT_EQ(regional::handoff(), 1);   // the other build is a text file here: it cannot start
}

//---- the real program ------------------------------------------------------------------------------------------
// Waits up to 10 s for a file; its text, or empty.
std::string wait_for(const fs::path& p)
{
    for (int i = 0; i < 1000; i++) {
        std::error_code ec;
        if (fs::exists(p, ec)) return slurp(p);
        plat_sleep_ms(10);
    }
    return {};
}

TEST(RegionalProgram, TheOtherBuildStartsWithTheFilteredArgumentsAndOutlivesThisOne)
{
    TempDir dir;
    const fs::path pkg = dir / "pkg";
    fs::create_directories(pkg / "us");
    const fs::path exe = place_program(pkg / "us");
    write_cue_disc(dir / "discs", "eu.cue", "eu.bin", "SLES-01234");
    const fs::path data = dir / "discs" / "eu.bin";
    // The stub build lets go of the program's output at once, then waits for
    // a go the test gives only after the program has ended.
    const fs::path stub = pkg / "eu" / "vandrosel-eu", go = dir / "go", args = dir / "args";
    write_text(stub, "#!/bin/sh\nexec >/dev/null 2>&1\nwhile [ ! -e '" + go.string() +
                         "' ]; do sleep 0.02; done\nfor a in \"$0\" \"$@\"; do printf '%s\\n' \"$a\"; done > '" +
                         args.string() + ".tmp'\nmv '" + args.string() + ".tmp' '" + args.string() + "'\n");
    fs::permissions(stub, fs::perms::owner_all);
    write_text(pkg / "regional-launch.toml",
               "[[profile]]\nid = \"SLUS-04321\"\nsha256 = \"" + std::string(64, '0') +
                   "\"\nsize = 1\nbackend = \"us/vandrosel\"\n[[profile]]\nid = \"SLES-01234\"\nsha256 = \"" +
                   VandroselV4::sbi_setup_hash(data) + "\"\nsize = " + std::to_string(fs::file_size(data)) +
                   "\nbackend = \"eu/vandrosel-eu\"\n");
    const std::string disc = (dir / "discs" / "eu.cue").string();
    const RunResult r = run_exe(exe, {"--disc", disc, "--renderer", "opengl", "--game", "G.toml"}, dir.path());
    ASSERT_EQ(r.exit_code, 0) << r.output;   // this process has ended
    EXPECT_EQ(r.output.find("main() entered"), std::string::npos) << "nothing of start-up ran";
    write_text(go, "");
    EXPECT_EQ(wait_for(args), stub.string() + "\n--disc\n" + disc + "\n--renderer\nopengl\n");
    EXPECT_NE(slurp(pkg / "europe-selection.toml").find("SLES-01234"), std::string::npos);
}

}  // namespace
