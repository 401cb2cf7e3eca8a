// The disc choice: the one-path cache files, the checks that play, warn
// about or refuse an image, the choice for a run, the roster, region labels
// and the netplay requirement, and the real program reading disc.cfg.
#include <gtest/gtest.h>

#include "media_support.h"
#include "psx_host_startup.h"
#include "startup/disc_choice.h"

using namespace host_test;
using namespace media_test;
using disc_fixture::write_file;
using disc_fixture::write_text;

namespace {

// Checks how a disc image is picked, judged and remembered, mostly by calling the functions
// directly and at the end by starting the real program. The tests write small images and cue
// sheets into a temporary folder, run a check or a complete choice with stderr captured, and
// compare both the result and the wording. A problem either warns and lets the disc play or
// refuses it with an empty path, and much of the code pins down which of the two applies. Tables
// such as the per-disc serials, the SBI requirements and the netplay expectations are globals that
// a test fills before the call, so the host state is reset before and after each test.
class DiscChoice : public testing::Test {
protected:
    void SetUp() override
    {
        reset_host();
        g_headless = true;   // warnings are written, prompts refused
    }
    // Tests fill global tables and may leave them filled. The SBI test even leaves a pointer to
    // one of its own locals behind, so the reset must not be dropped.
    void TearDown() override { reset_host(); }
    TempDir dir;
};

TEST_F(DiscChoice, CacheFilesKeepOnePathRelativeInsideTheExecutableFolder)
{
    const fs::path exe = dir / "exe";
    fs::create_directories(exe / "discs");
    const fs::path outside = dir / "elsewhere" / "game.cue";
    const struct {
        const char* why;
        fs::path path;
        // A null text marks the row whose path is written in absolute form. The temporary folder's
        // name is not known in advance, so the expected line is built from the path in the loop.
        const char* text;
    } writes[] = {
        {"inside the tree: relative, '/' separators", exe / "discs" / "game.cue", "discs/game.cue\n"},
        {"outside the tree: absolute", outside, nullptr},
        {"nothing chosen: an empty first line", fs::path(), "\n"},
    };
    for (const auto& w : writes) {
        SCOPED_TRACE(w.why);
        write_cached_path_in(exe, "disc.cfg", w.path);
        EXPECT_EQ(slurp(exe / "disc.cfg"), w.text != nullptr ? std::string(w.text) : w.path.string() + "\n");
        // Reading undoes the shortening: discs/game.cue is joined to the executable folder again,
        // so callers do not see a relative path.
        EXPECT_EQ(read_cached_path_in(exe, "disc.cfg"), w.path);   // read back as the same absolute path
    }
    // Apart from the discs folder, which has no extension, only .cfg files may remain. Anything
    // else the writer left behind, such as a temporary file, fails here.
    for (const auto& e : fs::directory_iterator(exe)) EXPECT_EQ(e.path().extension(), e.is_directory() ? "" : ".cfg");

    const struct {
        const char* why;
        std::string bytes;
        fs::path read;
    } reads[] = {
        {"CR LF", "discs/game.cue\r\n", exe / "discs" / "game.cue"},
        {"trailing line breaks", "/abs/game.cue\r\n\r\n\n", "/abs/game.cue"},
        {"no line break", "/abs/game.cue", "/abs/game.cue"},
        {"an empty first line hides a later path", "\n/abs/game.cue\n", fs::path()},
        {"a line longer than any path", std::string(40000, 'x') + "\n", fs::path()},
    };
    for (const auto& r : reads) {
        SCOPED_TRACE(r.why);
        // Written as raw bytes so that the CR and LF in the table reach the file unchanged.
        write_file(exe / "disc.cfg", disc_fixture::Bytes(r.bytes.begin(), r.bytes.end()));
        // Only the first line counts, without its line ending. A first line of 40,000 characters
        // is dropped as a whole rather than cut to a shorter path, which might name something
        // else.
        EXPECT_EQ(read_cached_path_in(exe, "disc.cfg"), r.read);
    }
    // The file has to go first, because a folder of the same name cannot be created while it
    // exists.
    fs::remove(exe / "disc.cfg");
    EXPECT_EQ(read_cached_path_in(exe, "disc.cfg"), fs::path());   // missing
    fs::create_directory(exe / "disc.cfg");
    EXPECT_EQ(read_cached_path_in(exe, "disc.cfg"), fs::path());   // a folder, not a file
    write_cached_path_in(dir / "missing-folder", "disc.cfg", outside);   // skipped without a word
    EXPECT_FALSE(fs::exists(dir / "missing-folder"));
}

TEST_F(DiscChoice, AWrongSerialWarnsAndPlaysAMissingImageRefuses)
{
    write_cue_disc(dir.path(), "game.cue", "game.bin", "SLUS-12345");
    const fs::path cue = dir / "game.cue";
    bool ok = false;
    // A wrong serial is no reason to refuse: ok must turn true, and the text names both the serial
    // found and the one expected.
    std::string err = stderr_of([&] { ok = validate_disc_for_launch(cue, "SCES-99999"); });
    EXPECT_TRUE(ok);
    EXPECT_NE(err.find("Disc Image Warning: The disc header is readable, but it is SLUS-12345, not the expected game "
                       "ID SCES-99999.\n\nThis may be the wrong game or a corrupt image. "
                       "The runtime will try to run it anyway.\n"),
              std::string::npos)
        << err;
    // A disc that boots no serial is told by the serial occurring on it.
    write_file(dir / "plain.iso", tiny_disc("", "SLUS_123.45", 4096));
    // With no boot serial to quote, the warning can only say that the expected one does not occur
    // in the early data. It does not name the serial the disc does hold.
    err = stderr_of([&] { ok = validate_disc_for_launch(dir / "plain.iso", "SCES-99999"); });
    EXPECT_NE(err.find("Disc Image Warning: The disc header is readable, but it does not contain the expected game "
                       "ID SCES-99999 in the early disc metadata.\n"),
              std::string::npos)
        << err;

    err = stderr_of([&] { ok = validate_disc_for_launch(cue, "slus-12345"); });
    EXPECT_TRUE(ok);
    EXPECT_EQ(err, "");   // the right serial in any case: nothing to say

    // 64 sectors of 2048 zero bytes: the image can be opened and read but has no volume header,
    // which still earns only a warning.
    write_file(dir / "blank.iso", disc_fixture::Bytes(64 * 2048, 0));
    err = stderr_of([&] { ok = validate_disc_for_launch(dir / "blank.iso", ""); });
    EXPECT_TRUE(ok);
    EXPECT_NE(err.find("Disc Image Warning: No ISO9660 CD001 header"), std::string::npos) << err;

    // A file that does not exist is the one case in this test that refuses the disc.
    err = stderr_of([&] { ok = validate_disc_for_launch(dir / "gone.cue", ""); });
    EXPECT_FALSE(ok);
    EXPECT_NE(err.find("Disc Image Not Found: "), std::string::npos) << err;
    EXPECT_NE(err.find("\n\nSelected path:\n" + (dir / "gone.cue").string() + "\n"), std::string::npos) << err;
}

TEST_F(DiscChoice, AnUnusableCueSheetIsPlayedAsItsImageAndEveryTextNamesBoth)
{
    // A sheet with a WAVE track cannot be mounted; its data track is played.
    write_cue_disc(dir.path(), "game.cue", "game.bin", "SLUS-12345");
    // Replaces the good sheet just written by the helper, while its data image stays in place for
    // the fall back.
    write_text(dir / "game.cue", "FILE \"game.bin\" BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n"
                                 "FILE \"music.wav\" WAVE\n  TRACK 02 AUDIO\n    INDEX 01 00:00:00\n");
    // The sound file does exist, so the sheet is unusable because of its WAVE type and not because
    // a file is missing.
    write_text(dir / "music.wav", "RIFF");
    const std::string cue = (dir / "game.cue").string();
    fs::path chosen;
    std::string err = stderr_of([&] { chosen = resolve_disc_for_runtime("", cue.c_str(), "SLUS-12345", nullptr); });
    EXPECT_EQ(chosen, dir / "game.bin");
    // The whole text is compared. The serial matches this time, so nothing may be said beyond the
    // note on the sheet.
    EXPECT_EQ(err, "Disc Image Warning: The cue sheet \"game.cue\" does not resolve to a usable BINARY payload; "
                   "falling back to \"game.bin\". CD audio tracks described by the cue will not be available.\n\n"
                   "Selected path:\n" + cue + "\nMounted as:\n" + (dir / "game.bin").string() + "\n");
    // Relies on the choice made above, which recorded that game.bin stands in for game.cue. A path
    // with no such record, like other.bin, comes back unchanged.
    EXPECT_EQ(disc_choice_picked_path(dir / "game.bin"), dir / "game.cue");   // later texts name the sheet too
    EXPECT_EQ(disc_choice_picked_path(dir / "other.bin"), dir / "other.bin");

    // The same pick with a wrong serial: one warning, the fallback first.
    err = stderr_of([&] { chosen = resolve_disc_for_runtime("", cue.c_str(), "SCES-99999", nullptr); });
    // rfind with position 0 can match only at the very start, so this is a test that the text
    // begins with the fallback.
    EXPECT_EQ(err.rfind("Disc Image Warning: The cue sheet \"game.cue\" does not resolve", 0), 0u) << err;
    EXPECT_NE(err.find("will not be available.\n\nThe disc header is readable, but it is SLUS-12345, not the expected "
                       "game ID SCES-99999"),
              std::string::npos)
        << err;
    // The search starts at 1 to step over the heading at position 0. A second heading anywhere
    // would mean two warnings for one pick.
    EXPECT_EQ(err.find("Disc Image Warning", 1), std::string::npos) << err;
}

// What is offered to the launcher and remembered: the image to mount, except a
// cue sheet that cannot be used, which stays the pick so that each start
// warns again. The texts name the pick and the image: "Mounted as" only
// where the drive mounts it.
TEST_F(DiscChoice, AnUnusableCueSheetStaysThePickAndTheTextsSayWhatWasMounted)
{
    write_cue_disc(dir.path(), "good.cue", "good.bin", "SLUS-12345");
    write_cue_disc(dir.path(), "notes.cue", "notes.bin", "SLUS-12345");
    // The sheet no longer names any image. The data image of the same name beside it must still be
    // found, and not good.bin, which lies in the same folder.
    write_text(dir / "notes.cue", "these are notes, not a cue sheet\n");
    write_file(dir / "plain.iso", tiny_disc("", "SLUS_123.45", 4096));
    const struct {
        const char* why;
        // remembered is what is offered and stored, mounted is what the drive gets. They differ in
        // one row only: notes.cue is remembered, notes.bin is mounted.
        fs::path picked, remembered, mounted;
    } picks[] = {
        {"a usable sheet", dir / "good.cue", dir / "good.cue", dir / "good.cue"},
        {"a track its sheet names", dir / "good.bin", dir / "good.cue", dir / "good.cue"},
        {"an unusable sheet stays the sheet", dir / "notes.cue", dir / "notes.cue", dir / "notes.bin"},
        {"a single image", dir / "plain.iso", dir / "plain.iso", dir / "plain.iso"},
        {"nothing", fs::path(), fs::path(), fs::path()},
    };
    for (const auto& p : picks) {
        SCOPED_TRACE(p.why);
        EXPECT_EQ(disc_path_to_remember(p.picked), p.remembered);
        EXPECT_EQ(normalize_disc_path_for_launch(p.picked), p.mounted);
        // A path that comes from the configuration follows the same rule as a pick, so both
        // functions share one expected value.
        EXPECT_EQ(configured_disc_path(p.picked.string(), nullptr), p.remembered);
    }

    const std::string sheet = (dir / "notes.cue").string(), image = (dir / "notes.bin").string();
    const struct {
        const char* why;
        fs::path picked, image;
        bool mounted;
        std::string text;
    } lines[] = {
        {"the image picked", dir / "notes.bin", dir / "notes.bin", true, "\n\nSelected path:\n" + image},
        {"a mounted image in its place", dir / "notes.cue", dir / "notes.bin", true,
         "\n\nSelected path:\n" + sheet + "\nMounted as:\n" + image},
        {"an image nothing mounted", dir / "notes.cue", dir / "notes.bin", false,
         "\n\nSelected path:\n" + sheet + "\nTried in its place:\n" + image},
        {"no pick known", fs::path(), dir / "notes.bin", false, "\n\nSelected path:\n" + image},
    };
    for (const auto& l : lines) {
        SCOPED_TRACE(l.why);
        // A second line appears only when the pick and the image differ, and the flag then chooses
        // its wording. With no pick known, the image itself is shown as the selected path.
        EXPECT_EQ(disc_path_lines(l.picked, l.image, l.mounted), l.text);
    }
}

TEST_F(DiscChoice, APerDiscSerialTableChecksOnlyTheDiscsItLists)
{
    write_cue_disc(dir.path(), "disc1.cue", "disc1.bin", "SLUS-11111");
    write_cue_disc(dir.path(), "extra.cue", "extra.bin", "SLUS-33333");
    g_disc_serials = {{"DISC1", "SLUS-22222"}};
    // The table is keyed by the file name without its extension, in any case: Disc1.cue finds
    // DISC1.
    EXPECT_EQ(expected_serial_for_disc(dir / "Disc1.cue", "SLUS-99999"), "SLUS-22222");
    EXPECT_EQ(expected_serial_for_disc(dir / "extra.cue", "SLUS-99999"), "");   // the configured serial is not used
    EXPECT_FALSE(validate_disc_image(dir / "disc1.cue", "SLUS-99999").serial_ok);
    // The disc holds SLUS-33333, so a check against the configured SLUS-99999 would fail. That
    // serial_ok is true shows that a disc absent from the table is not checked at all.
    const DiscImageCheck unlisted = validate_disc_image(dir / "extra.cue", "SLUS-99999");
    EXPECT_TRUE(unlisted.opened && unlisted.has_header && unlisted.serial_ok);
    // Once the table is empty, the configured serial applies to every disc again.
    g_disc_serials.clear();
    EXPECT_EQ(expected_serial_for_disc(dir / "extra.cue", "SLUS-99999"), "SLUS-99999");
}

TEST_F(DiscChoice, AMissingRequiredSbiRefusesEvenFromTheCommandLine)
{
    write_cue_disc(dir.path(), "game.cue", "game.bin");
    // The fixture has a different name from the disc, so its presence in the folder does not yet
    // meet the requirement.
    write_file(dir / "fixture.sbi", sbi_file());
    const Row row(dir / "game.bin", dir / "fixture.sbi");
    // The global points into the local row, which therefore has to stay alive for both choices
    // below.
    g_sbi_requirements = &row.row;
    g_sbi_requirement_count = 1;
    const std::string disc = (dir / "game.cue").string();
    // Starts with a value that is not empty, so that the empty path checked below must have come
    // from the call.
    fs::path chosen = "unset";
    // The same disc is given as the configured and as the command-line one. Had the search gone on
    // after the refusal, it would have ended at the prompt, whose text is ruled out below.
    std::string err = stderr_of([&] { chosen = resolve_disc_for_runtime(disc, disc.c_str(), "", nullptr); });
    EXPECT_EQ(chosen, fs::path());
    EXPECT_NE(err.find("SBI file required: Test Title (TEST-00001) needs a matching SBI file.\n\nThe SBI file is "
                       "missing."),
              std::string::npos)
        << err;
    EXPECT_NE(err.find((dir / "game.sbi").string()), std::string::npos) << err;
    EXPECT_EQ(err.find("cannot prompt"), std::string::npos) << "a refused command-line disc ends the search";

    // The file now has the disc's own name with .sbi, the path the refusal pointed to, and the
    // same choice succeeds.
    fs::copy_file(dir / "fixture.sbi", dir / "game.sbi");
    err = stderr_of([&] { chosen = resolve_disc_for_runtime("", disc.c_str(), "", nullptr); });
    EXPECT_EQ(chosen, dir / "game.cue") << err;
}

TEST_F(DiscChoice, TheChoiceForARunTakesTheFirstAcceptedSource)
{
    write_cue_disc(dir.path(), "game.cue", "game.bin");
    const std::string cue = (dir / "game.cue").string(), bin = (dir / "game.bin").string();
    const std::string gone = (dir / "gone.cue").string();
    fs::path chosen;
    // A picked track is mounted through the sheet that names it.
    stderr_of([&] { chosen = resolve_disc_for_runtime("", bin.c_str(), "", nullptr); });
    EXPECT_EQ(chosen, dir / "game.cue");
    // A refused command-line disc ends the search even with a good configured one.
    std::string err = stderr_of([&] { chosen = resolve_disc_for_runtime(cue, gone.c_str(), "", nullptr); });
    EXPECT_EQ(chosen, fs::path());
    EXPECT_NE(err.find("Disc Image Not Found"), std::string::npos);
    // Without a command-line disc the configured one is taken.
    stderr_of([&] { chosen = resolve_disc_for_runtime(cue, nullptr, "", nullptr); });
    EXPECT_EQ(chosen, dir / "game.cue");
    // Nothing usable: the prompt, which a headless run refuses with how to supply the disc.
    ASSERT_FALSE(fs::exists(sidecar_cfg_path(nullptr, "disc.cfg"))) << "this test reads no disc.cfg of its own";
    // A missing configured disc does not end the search as a missing command-line disc does: the
    // choice moves on to the prompt.
    err = stderr_of([&] { chosen = resolve_disc_for_runtime(gone, nullptr, "", nullptr); });
    EXPECT_EQ(chosen, fs::path());
    EXPECT_NE(err.find("vandrosel: headless \xE2\x80\x94 cannot prompt for 'Select Vandrosel disc image (.cue / .bin "
                       "/ .img / .iso / .car / .chd)'.\n  Supply it on the command line:  --disc <path>"),
              std::string::npos)
        << err;
}

TEST_F(DiscChoice, RosterRegionAndNetplayTables)
{
    // None of these paths exists. The roster functions compare names and do not open the files.
    const std::vector<fs::path> roster = {"/d/Game (Disc 1).cue", "/d/Game (Disc 2).cue"};
    const struct {
        const char* why;
        std::vector<fs::path> roster;
        int32_t number;
        fs::path current, result;
    } selections[] = {
        {"no current path: the entry", roster, 2, "", roster[1]},
        {"the same disc elsewhere wins", roster, 2, "/other/GAME (DISC 2).bin", "/other/GAME (DISC 2).bin"},
        {"another disc: the entry", roster, 2, "/other/Game (Disc 1).cue", roster[1]},
        {"a roster of one", {roster[0]}, 1, "/x.cue", "/x.cue"},
        {"number 0", roster, 0, "/x.cue", "/x.cue"},
        {"number past the end", roster, 3, "/x.cue", "/x.cue"},
    };
    for (const auto& c : selections) {
        SCOPED_TRACE(c.why);
        // Numbers count from 1, so number 2 is roster[1]. The current path is kept when its name
        // matches that entry, whatever its folder, extension or case. It is also kept when the
        // number is out of range or the roster has a single entry.
        EXPECT_EQ(resolve_selected_disc(c.roster, c.number, c.current), c.result);
    }
    // Unlike the disc number above, this result counts from 0, with -1 for a disc that is not in
    // the roster.
    EXPECT_EQ(roster_index_for_disc(roster, "/elsewhere/game (disc 2).CHD"), 1);
    EXPECT_EQ(roster_index_for_disc(roster, ""), -1);
    EXPECT_EQ(roster_index_for_disc(roster, "/d/Other.cue"), -1);

    const struct {
        const char* serial;
        const char* label;
    } regions[] = {
        {"scus-94163", "(USA)"}, {"SLUS-00001", "(USA)"}, {"LSP", "(USA)"},       {"sles-01234", "(Europe)"},
        {"SCES-1", "(Europe)"},  {"SLPM-86000", "(Japan)"}, {"SCPS", "(Japan)"}, {"SL", ""},
        {"SLKA-00001", ""},      {"", ""},
    };
    // Letter case does not matter and the number may be missing, as SCPS shows. SL is too short to
    // tell a region, and it gets an empty label just as SLKA does.
    for (const auto& r : regions) EXPECT_EQ(region_label_from_serial(r.serial), r.label) << r.serial;

    g_netplay_disc_expect.required_tracks = 3;
    g_netplay_disc_expect.required_disc_fp = "title-wide";
    // An entry for one disc replaces the fingerprint alone. Disc 2 gets disc-two but keeps the 3
    // required tracks, and disc 1, which has no entry, keeps the title-wide value.
    g_disc_netplay_fps = {{"GAME (DISC 2)", "disc-two"}};
    EXPECT_EQ(netplay_expect_for_disc(roster[1]).required_disc_fp, "disc-two");
    EXPECT_EQ(netplay_expect_for_disc(roster[1]).required_tracks, 3);
    EXPECT_EQ(netplay_expect_for_disc(roster[0]).required_disc_fp, "title-wide");

    // Stdout is captured to show that nothing is announced when the path is passed through
    // unchanged. Each capture must be collected, as the last check does, before another can start.
    testing::internal::CaptureStdout();
    EXPECT_EQ(session_disc_path(roster[0]), roster[0].string());   // no mod supplies a disc
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

//---- the real program ------------------------------------------------------------------------------------------
TEST(DiscChoiceProgram, ARememberedDiscIsReadFromDiscCfgBesideTheProgram)
{
    TempDir dir;
    const fs::path exe = place_program(dir.path());
    write_file(dir / "discs" / "blank.iso", disc_fixture::Bytes(64 * 2048, 0));
    // Uses a relative path and a CR LF ending, as a file edited by hand may have, so the program
    // has to handle both before it finds the image.
    write_text(dir / "disc.cfg", "discs/blank.iso\r\n");
    const RunResult r = run_exe(exe, {"--headless", "--no-launcher"}, dir.path(), {"PSX_NO_LAUNCHER=1"});
    // Played after its warning; the run then ends where this build ends.
    EXPECT_NE(r.output.find("Disc Image Warning: No ISO9660 CD001 header"), std::string::npos) << r.output;
    EXPECT_EQ(r.exit_code, 1) << r.output;
    // The CR LF also reveals a rewrite: the cache writer ends its line with a plain LF, so the
    // bytes would no longer match.
    EXPECT_EQ(slurp(dir / "disc.cfg"), "discs/blank.iso\r\n");   // read, not rewritten
}

}  // namespace
