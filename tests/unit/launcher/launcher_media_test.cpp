// launcher_media_test.cpp - choosing a medium: the host's disc check and its
// fallback, SBI files, the lock, the roster and sibling discs, cartridge
// hashing and verdicts, and sizes.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/launcher_hashes.h"
#include "core/launcher_model.h"
#include "core/launcher_text.h"
#include "launcher_test_support.h"

using host_test::write_file;
using launcher_test::ModelWorld;
namespace fs = std::filesystem;

namespace {

// Stands in for the host while the launcher model chooses a medium: the two fake callbacks log
// their calls in g_host and answer with what a test has put there. The fixture renews that record,
// hooks the callbacks into info_ and writes a small cue sheet. A test then sets the answer, passes
// a path to init or launcher_model_set_rom and reads the model's fields. The cartridge tests zero
// info_ first, which removes the callbacks, and the model hashes the file itself.
struct FakeHost {
    int                       verify_result = 1;
    MorvexLauncherCDiscVerify answer{};
    std::vector<std::string>  verified;
    std::vector<std::string>  imports;   // "disc|sbi"
    std::string               import_out;
    int                       import_result = 1;
};
// Global because the callbacks are plain function pointers and get no argument that could lead
// them to the fixture.
FakeHost g_host;

// The record is filled in even when the result is 0, so a test can show that the model goes by the
// result and not by what it finds in the record.
int fake_disc_verify(const char* path, MorvexLauncherCDiscVerify* out)
{
    g_host.verified.push_back(path);
    *out = g_host.answer;
    return g_host.verify_result;
}
// Returns 0 with a text in err, or 1 with the path of the new disc in out. Both input paths are
// made into strings, so neither may be null.
int fake_import(const char* disc, const char* sbi, char* out, size_t out_size, char* err, size_t err_size)
{
    g_host.imports.push_back(std::string(disc) + "|" + sbi);
    if (g_host.import_result == 0) {
        std::snprintf(err, err_size, "This SBI file does not match the selected disc. Select its matching SBI file.");
        return 0;
    }
    std::snprintf(out, out_size, "%s", g_host.import_out.c_str());
    return 1;
}

class LauncherMedia : public ModelWorld {
protected:
    void SetUp() override
    {
        ModelWorld::SetUp();
        // Without a new record the logged calls and answers of one test would carry over to the
        // next.
        g_host = FakeHost{};
        psx_profile();
        info_.disc_verify = fake_disc_verify;
        info_.import_sbi = fake_import;
        disc_ = (work() / "game.cue").string();
        // The sheet names game.bin, which is not created. The fake check never opens the sheet, so
        // a path is all it needs.
        write_file(disc_, "FILE \"game.bin\" BINARY\n");
    }
    std::string disc_;
};

}  // namespace

TEST_F(LauncherMedia, EachVerdictCopiesTheHostsRecord)
{
    for (int verdict = 1; verdict <= 3; verdict++) {
        SCOPED_TRACE(verdict);
        // Cleared in each round so that no field is left over from the verdict before.
        g_host.answer = MorvexLauncherCDiscVerify{};
        std::snprintf(g_host.answer.serial, sizeof g_host.answer.serial, "SLUS-01234");
        std::snprintf(g_host.answer.region, sizeof g_host.answer.region, "NTSC-J");
        g_host.answer.identified = 1;
        g_host.answer.verdict = verdict;
        g_host.answer.track_count = 4;
        g_host.answer.netplay_match = 1;
        // Pads the 7 with zeros to 64 characters, so a fingerprint field that is too short in the
        // model would show as a smaller size.
        std::snprintf(g_host.answer.fingerprint, sizeof g_host.answer.fingerprint, "%064d", 7);
        std::snprintf(g_host.answer.message, sizeof g_host.answer.message, "note %d", verdict);
        g_host.answer.sbi_state = 2;
        init(disc_.c_str());
        EXPECT_STREQ(m_.disc_serial, "SLUS-01234");
        EXPECT_STREQ(m_.disc_region, "NTSC-J");
        EXPECT_TRUE(m_.disc_identified);
        EXPECT_EQ(m_.disc_verdict, verdict);
        EXPECT_EQ(m_.disc_track_count, 4);
        EXPECT_EQ(m_.disc_netplay_match, 1);
        EXPECT_EQ(std::string(m_.disc_fingerprint).size(), 64u);
        EXPECT_EQ(m_.disc_message, "note " + std::to_string(verdict));
        EXPECT_EQ(m_.disc_sbi_state, 2);
        // The cartridge verdict stays unchecked for a disc: the host's record is the one that
        // counts.
        EXPECT_EQ(m_.media_verdict, MEDIA_NOT_CHECKED);
        EXPECT_FALSE(m_.regional_handoff_pending);
        // Verdicts 1 and 2 can be launched, and 3 is the one that cannot.
        EXPECT_EQ(launcher_model_can_launch(&m_), verdict == 3 ? 0 : 1);
    }
    // The answer still holds verdict 3 from the last round. The handoff is a flag of its own and
    // asks the launcher to close in spite of that.
    g_host.answer.regional_handoff = 1;
    launcher_model_set_rom(&m_, disc_.c_str());
    EXPECT_TRUE(m_.regional_handoff_pending);
    EXPECT_EQ(m_.exit_action, LAUNCHER_EXIT_CLOSE);
}

TEST_F(LauncherMedia, WithoutAHostCheckADiscGetsThePlaceholderIdentity)
{
    // With no callback the model supplies a fixed serial and verdict 1. The region is NTSC-U until
    // region_label says otherwise.
    info_.disc_verify = nullptr;
    init(disc_.c_str());
    EXPECT_STREQ(m_.disc_serial, "QZVX-30517");
    EXPECT_STREQ(m_.disc_region, "NTSC-U");
    EXPECT_EQ(m_.disc_verdict, 1);
    info_.region_label = "PAL";
    init(disc_.c_str());
    EXPECT_STREQ(m_.disc_region, "PAL");
    info_.disc_verify = fake_disc_verify;
    g_host.verify_result = 0;   // a check that reports nothing counts as none
    init(disc_.c_str());
    EXPECT_STREQ(m_.disc_serial, "QZVX-30517");
}

TEST_F(LauncherMedia, AnSbiFileGoesToTheImportAndIsNeverTheMedium)
{
    g_host.answer.verdict = 1;
    init();
    // GAME.SBI is never created, so the model must know it by its name, and in capitals too. With
    // no disc there is nothing to match it to, and the import is not called.
    launcher_model_set_rom(&m_, (work() / "GAME.SBI").string().c_str());   // no disc yet
    EXPECT_STREQ(m_.setup_error, "Select a supported disc first, then select its matching SBI file.");
    EXPECT_TRUE(g_host.imports.empty());
    EXPECT_FALSE(m_.media_loaded);

    launcher_model_set_rom(&m_, disc_.c_str());
    const std::string imported = (work() / "sbi-input" / "disc.cue").string();
    write_file(imported, "x");
    g_host.import_out = imported;
    // The import gets the current disc together with the SBI file, and the path it returns becomes
    // the medium.
    launcher_model_set_rom(&m_, (work() / "GAME.SBI").string().c_str());
    ASSERT_EQ(g_host.imports.size(), 1u);
    EXPECT_EQ(g_host.imports[0], disc_ + "|" + (work() / "GAME.SBI").string());
    EXPECT_EQ(std::string(m_.media_path), imported);

    // An import that answers with an SBI file again stops instead of importing without end.
    g_host.import_out = (work() / "again.sbi").string();
    // The count goes from 1 to 2: the import runs once for this choice, and its answer again.sbi
    // is not imported in turn. The medium stays the disc from before.
    launcher_model_set_rom(&m_, (work() / "GAME.SBI").string().c_str());
    EXPECT_EQ(g_host.imports.size(), 2u);
    EXPECT_EQ(std::string(m_.media_path), imported);
    EXPECT_STREQ(m_.setup_error, "Select a supported disc first, then select its matching SBI file.");

    // A failed import shows the host's own text and leaves the medium alone.
    g_host.import_result = 0;
    launcher_model_set_rom(&m_, (work() / "GAME.SBI").string().c_str());
    EXPECT_STREQ(m_.setup_error, "This SBI file does not match the selected disc. Select its matching SBI file.");
    EXPECT_EQ(std::string(m_.media_path), imported);
}

TEST_F(LauncherMedia, TheLockRefusesAnotherMedium)
{
    info_.media_locked = 1;
    // The path given at the start is accepted under the lock. Later changes are refused, and so is
    // clearing the medium with null.
    init(disc_.c_str());
    ASSERT_TRUE(m_.media_locked);
    const std::string other = (work() / "other.cue").string();
    write_file(other, "x");
    launcher_model_set_rom(&m_, other.c_str());
    launcher_model_set_rom(&m_, nullptr);
    EXPECT_EQ(std::string(m_.media_path), disc_);
}

TEST_F(LauncherMedia, TheRosterFollowsThePathAndFillsSiblings)
{
    const std::string d1 = (work() / "Game (Disc 1).cue").string(), d2 = (work() / "Game (Disc 2).cue").string();
    write_file(d1, "1");
    write_file(d2, "2");
    // The roster holds bare c_str pointers into these strings, so they must not change while the
    // model reads it.
    static std::string p1, p2, p3;
    p1 = d1;
    p2 = (work() / "old" / "Game (Disc 2).cue").string();   // the roster's default for disc 2 is elsewhere
    p3 = (work() / "missing" / "x3.cue").string();
    // An entry without a label is named after its number, as "Disc 1". The third has its own,
    // "Bonus".
    const MorvexLauncherCDiscEntry discs[3] = {{1, nullptr, p1.c_str()}, {2, nullptr, p2.c_str()}, {3, "Bonus", p3.c_str()}};
    info_.discs = discs;
    info_.disc_count = 3;
    init(d1.c_str());
    EXPECT_EQ(m_.disc_selected, 0);
    EXPECT_STREQ(launcher_model_disc_label(&m_, 0), "Disc 1");
    EXPECT_STREQ(launcher_model_disc_label(&m_, 2), "Bonus");
    // Disc 2's default path does not exist, so the file beside disc 1 takes its place. Nothing is
    // found for disc 3, which leaves two of three ready.
    EXPECT_EQ(launcher_model_autofill_sibling_discs(&m_), 1);
    EXPECT_EQ(std::string(launcher_model_disc_path(&m_, 1)), d2);
    EXPECT_EQ(launcher_model_discs_ready_count(&m_), 2);

    // A path equal to disc 2's own (its stem) selects disc 2 and its number.
    launcher_model_set_rom(&m_, d2.c_str());
    EXPECT_EQ(m_.disc_selected, 1);
    EXPECT_EQ(m_.settings.disc_number, 2);
    // Works the other way round from set_rom: the index is given, and the path and the disc number
    // follow from the roster entry.
    launcher_model_select_disc(&m_, 0);
    EXPECT_EQ(std::string(m_.media_path), d1);
    EXPECT_EQ(m_.settings.disc_number, 1);
}

TEST(LauncherMediaAutofill, TokensAreRenumberedOnlyWhole)
{
    host_test::TempDir dir;
    // Pairs of a chosen disc and the file that should be found for disc 2. In the last one the
    // number is 10: changing just its 1 to 2 would give Disc 20, a file that does exist.
    const struct {
        const char* anchor;
        const char* sibling;   // null: nothing may be found
    } cases[] = {
        {"Game (Disc 1).cue", "Game (Disc 2).cue"},
        {"game_cd1.bin", "game_cd2.bin"},
        {"Game (Disc 10).cue", nullptr},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.anchor);
        // Each case has its own folder, so a sibling from an earlier case cannot be found.
        const fs::path folder = dir / std::to_string(n++);
        fs::create_directories(folder);
        write_file(folder / c.anchor, "a");
        // Lies in every folder, so a match on part of a number has something wrong to find.
        write_file(folder / "Game (Disc 20).cue", "decoy");
        if (c.sibling != nullptr) write_file(folder / c.sibling, "b");
        static std::string a, b;
        a = (folder / c.anchor).string();
        // This file does not exist, which leaves the second disc open to be filled in.
        b = (folder / "nothing-yet.cue").string();
        const MorvexLauncherCDiscEntry discs[2] = {{1, nullptr, a.c_str()}, {2, nullptr, b.c_str()}};
        MorvexLauncherCGameInfo info{};
        info.discs = discs;
        info.disc_count = 2;
        info.bios_supported = 1;
        LauncherModel m;
        launcher_model_init(&m, nullptr, &info, a.c_str());
        EXPECT_EQ(launcher_model_autofill_sibling_discs(&m), c.sibling != nullptr ? 1 : 0);
        if (c.sibling != nullptr) {
            EXPECT_EQ(std::string(launcher_model_disc_path(&m, 1)), (folder / c.sibling).string());
        }
    }
}

TEST_F(LauncherMedia, SizesAreTakenInSixtyFourBits)
{
    const std::string empty = (work() / "empty.bin").string();
    write_file(empty, "");
    init(empty.c_str());
    EXPECT_STREQ(m_.media_size_label, "--");
    EXPECT_EQ(launcher_model_can_launch(&m_), 0);

    const std::string big = (work() / "big.bin").string();
    write_file(big, "");
    // 5 << 30 is 5,368,709,120 bytes, more than the 4,294,967,296 that 32 bits can count. Cut to
    // 32 bits it would show as 1024 MB. The ll suffix keeps the shift itself from overflowing.
    ASSERT_EQ(truncate(big.c_str(), 5ll << 30), 0);   // sparse: no disc space used
    g_host.answer.verdict = 1;
    init(big.c_str());
    // 5,368,709,120 / 1,048,576 is 5120 MB, and times 8 that is 40960 Mbit.
    EXPECT_STREQ(m_.media_size_label, "5120.00 MB (40960 Mbit)");
    EXPECT_EQ(launcher_model_can_launch(&m_), 1);
}

//---- cartridges -----------------------------------------------------------------------------------------------
namespace {
// Gives the checksum of the bytes after a header of the given length, in the model's form of eight
// capital hex digits. The start must not lie past the end, or the unsigned length would wrap
// round.
std::string crc_hex(const std::string& bytes, size_t from)
{
    char t[9];
    std::snprintf(t, sizeof t, "%08X", morvexui_crc32_compute(bytes.data() + from, bytes.size() - from));
    return t;
}
}  // namespace

TEST_F(LauncherMedia, CartridgesAreHashedPastTheirHeaders)
{
    std::memset(&info_, 0, sizeof info_);   // the cartridge profile
    // The length is 4 + 1532 = 1536, the same as for a ROM with a copier header. The iNES mark has
    // to win, so 16 bytes are skipped and not 512.
    std::string ines = std::string("NES\x1A", 4) + std::string(1532, 'n');   // 1,536 bytes: 512 over, still iNES
    const struct {
        const char* why;
        std::string bytes;
        size_t      from;
    } cases[] = {
        {"513 bytes: no header", std::string(513, 'q'), 0},
        {"1,536 bytes: a copier header", std::string(512, 'h') + std::string(1024, 'r'), 512},
        {"an iNES header", ines, 16},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        const std::string path = (work() / "rom.bin").string();
        write_file(path, c.bytes);
        init(path.c_str());
        EXPECT_EQ(std::string(m_.media_crc32), crc_hex(c.bytes, c.from));
        // No checksum is expected here, so the file is hashed but not judged.
        EXPECT_EQ(m_.media_verdict, MEDIA_NOTHING_TO_VERIFY);
    }
}

TEST_F(LauncherMedia, CartridgeVerdictsAndMessages)
{
    std::memset(&info_, 0, sizeof info_);
    info_.title = "Game";
    const std::string path = (work() / "rom.sfc").string();
    const std::string rom(1024, 'r');
    const uint32_t crc = morvexui_crc32_compute(rom.data(), rom.size());
    write_file(path, rom);

    // An archive with no expectations is an archive, not "nothing to verify".
    write_file(work() / "a.zip", std::string("PK\x03\x04", 4) + std::string(60, 'z'));
    init((work() / "a.zip").string().c_str());
    EXPECT_EQ(m_.media_verdict, MEDIA_ARCHIVE);
    EXPECT_STREQ(m_.media_message, "This is a ZIP archive, not a ROM. Extract it first, then select the ROM file that was inside.");

    // The separate flag says that a checksum was given, as the number alone could not tell 0 from
    // none.
    info_.rom_crc32 = crc;
    info_.rom_crc32_set = 1;
    init(path.c_str());
    EXPECT_EQ(m_.media_verdict, MEDIA_VERIFIED);
    EXPECT_TRUE(m_.media_crc_match);
    EXPECT_EQ(launcher_model_can_launch(&m_), 1);

    // One flipped bit gives a value that is certain to differ from the file's checksum and can
    // still be printed in the expected text.
    info_.rom_crc32 = crc ^ 1;
    info_.rom_mismatch_hint = "See the readme.";
    init(path.c_str());
    EXPECT_EQ(m_.media_verdict, MEDIA_UNKNOWN_DUMP);
    char expected[640];
    std::snprintf(expected, sizeof expected,
                  "This file matches no known dump: it may be another revision or region, a hack, a translation or a "
                  "bad dump. Game needs the ROM it was built from (CRC32 %08X). See the readme.",
                  crc ^ 1);
    EXPECT_STREQ(m_.media_message, expected);
    EXPECT_EQ(launcher_model_can_launch(&m_), 0);

    // A known row that is not accepted names itself.
    static std::string crc_text;
    char t[9];
    // Small hex letters on purpose: the model keeps its checksum in capitals, so a match shows
    // that the case of letters is ignored.
    std::snprintf(t, sizeof t, "%08x", crc);
    crc_text = t;
    // The last field, 0, marks the row as known but not accepted. The file is then named in the
    // message, and its verdict is a wrong ROM instead of an unknown dump.
    const MorvexLauncherCRomEntry rows[1] = {{"the Beta", "", "", crc_text.c_str(), 0}};
    info_.accepted_roms = rows;
    info_.accepted_rom_count = 1;
    info_.rom_mismatch_hint = nullptr;
    init(path.c_str());
    EXPECT_EQ(m_.media_verdict, MEDIA_WRONG_KNOWN_ROM);
    std::snprintf(expected, sizeof expected, "This is the Beta. Game needs the ROM it was built from (CRC32 %08X).", crc ^ 1);
    EXPECT_STREQ(m_.media_message, expected);
    EXPECT_STREQ(m_.media_known_label, "the Beta");

    const std::string gone = (work() / "gone.sfc").string();
    // The path was never written. The verdict and message of the file before it have to give way
    // to the ones for a file that cannot be opened.
    launcher_model_set_rom(&m_, gone.c_str());
    EXPECT_EQ(m_.media_verdict, MEDIA_UNREADABLE);
    EXPECT_STREQ(m_.media_message, "This file could not be opened. It may have been moved or deleted.");
}
