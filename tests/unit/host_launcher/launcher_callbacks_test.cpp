// The launcher's callbacks: the disc check's verdicts and SBI state, the
// BIOS check's messages, the BIOS preparation's progress, the raw disc
// conversion through the install's own script, and the memory-card summary.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "disc/disc_identity.h"
#include "host_test_support.h"
#include "launcher_fakes.h"
#include "media_support.h"
#include "psx_bios_backend.h"
#include "psx_bios_module.h"
#include "psx_codegen_host.h"
#include "psx_host_startup.h"
#include "startup/host_state.h"
#include "startup/bios_choice.h"
#include "startup/disc_choice.h"
#include "startup/launcher_callbacks.h"

using namespace host_test;
using namespace media_test;
using disc_fixture::write_file;
using disc_fixture::write_text;

namespace {

class LauncherCallbacks : public testing::Test {
protected:
    void SetUp() override
    {
        reset_host();
        launcher_callbacks_reset();
        g_headless = true;
    }
    void TearDown() override { reset_host(); }
    TempDir dir;
};

//---- the disc check -----------------------------------------------------------------------------------------
TEST_F(LauncherCallbacks, DiscVerdicts)
{
    write_cue_disc(dir.path(), "A.cue", "A.bin", "SLUS-12345");
    const std::string disc = (dir / "A.cue").string();
    const VandroselV4::DiscIdentity id = VandroselV4::identify_disc(disc, "", 0, false, true, nullptr);
    ASSERT_TRUE(id.crc_computed);
    const struct {
        const char* why;
        const char* serial;
        bool has_crc;
        uint32_t crc;
        int verdict;
    } cases[] = {
        {"the expected disc", "SLUS-12345", false, 0, 1},
        {"the right CRC-32", "SLUS-12345", true, id.crc32, 1},
        {"a wrong serial is refused", "SLUS-99999", false, 0, 3},
        {"a wrong CRC-32 with the right serial is a caution", "SLUS-12345", true, id.crc32 ^ 1, 2},
        {"no serial expected", "", false, 0, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        g_lnch_expected_serial = c.serial;
        g_lnch_has_crc = c.has_crc;
        g_lnch_expected_crc = c.crc;
        MorvexLauncherCDiscVerify v;
        std::memset(&v, 0x7F, sizeof v);
        ASSERT_EQ(ae_disc_verify(disc.c_str(), &v), 1);
        EXPECT_EQ(v.verdict, c.verdict);
        EXPECT_STREQ(v.serial, "SLUS-12345");
        EXPECT_EQ(v.identified, 1);
        EXPECT_EQ(v.netplay_match, 1);   // no netplay offered
        EXPECT_EQ(v.sbi_state, 0);
        EXPECT_EQ(v.regional_handoff, 0);
        EXPECT_EQ(v.fingerprint[0], '\0');
    }
    EXPECT_EQ(g_launcher_disc_path, disc);

    MorvexLauncherCDiscVerify v;
    g_lnch_expected_serial = "SLUS-12345";
    ASSERT_EQ(ae_disc_verify((dir / "missing.cue").string().c_str(), &v), 1);
    EXPECT_EQ(v.verdict, 3);
    EXPECT_STREQ(v.serial, "");       // no disc read: no serial of the title's to tick
    EXPECT_NE(v.message[0], '\0');    // a refusal says why
    EXPECT_EQ(ae_disc_verify("", &v), 0);
    EXPECT_EQ(ae_disc_verify(disc.c_str(), nullptr), 0);
}

// The disc of another program that also holds the title's program file: the
// title's serial occurs on it, but the serial it boots decides, as in the
// setup's generate. Each refusal names its reason.
TEST_F(LauncherCallbacks, ADiscIsTheTitlesByTheSerialItBoots)
{
    write_file(dir / "other.iso", tiny_disc(cnf_for("SLES-54321"), "SLUS_123.45", 4096));
    write_text(dir / "notes.txt", "not a disc\n");
    const std::string other = (dir / "other.iso").string();
    ASSERT_TRUE(VandroselV4::identify_disc(other, "SLUS-12345", 0, false, false, nullptr).serial_matches);
    g_lnch_expected_serial = "SLUS-12345";
    const struct {
        const char* why;
        std::string path;
        const char* serial;
        const char* region;
        const char* message;
    } cases[] = {
        {"another program's disc", other, "SLES-54321", "PAL",
         "This is not the title's disc SLUS-12345: this disc is SLES-54321."},
        {"a text file carries no serial or region", (dir / "notes.txt").string(), "", "",
         "No ISO9660 CD001 header was found at the standard PS1 disc locations."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        MorvexLauncherCDiscVerify v;
        ASSERT_EQ(ae_disc_verify(c.path.c_str(), &v), 1);
        EXPECT_EQ(v.verdict, 3);
        EXPECT_STREQ(v.serial, c.serial);
        EXPECT_STREQ(v.region, c.region);
        EXPECT_STREQ(v.message, c.message);
    }
    // The start-up check of a disc agrees, naming both serials.
    const DiscImageCheck check = validate_disc_image(dir / "other.iso", "slus-12345");
    EXPECT_TRUE(check.opened && check.has_header);
    EXPECT_FALSE(check.serial_ok);
    EXPECT_EQ(check.message, "The disc header is readable, but it is SLES-54321, not the expected game ID SLUS-12345.");
    // A disc without a SYSTEM.CNF is still taken by the serial occurring on it.
    write_file(dir / "nocnf.iso", tiny_disc("", "SLUS_123.45", 4096));
    EXPECT_TRUE(validate_disc_image(dir / "nocnf.iso", "SLUS-12345").serial_ok);
}

// A cue sheet that cannot be used plays as the image beside it, without its
// other tracks: the check agrees with start-up's warning and names both files,
// while the image's own checks still decide a refusal.
TEST_F(LauncherCallbacks, AnUnusableCueSheetIsACautionNamingBothFiles)
{
    write_cue_disc(dir.path(), "game.cue", "game.bin", "SLUS-12345");
    write_text(dir / "game.cue", "these are notes, not a cue sheet\n");
    const std::string cue = (dir / "game.cue").string();
    const struct {
        const char* why;
        const char* serial;
        int verdict;
        const char* message;
    } cases[] = {
        {"the title's disc", "SLUS-12345", 2,
         "The cue sheet \"game.cue\" cannot be used: \"game.bin\" plays instead, without its CD audio tracks."},
        {"another title's disc is refused for that", "SLUS-99999", 3,
         "This is not the title's disc SLUS-99999: this disc is SLUS-12345."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        g_lnch_expected_serial = c.serial;
        MorvexLauncherCDiscVerify v;
        ASSERT_EQ(ae_disc_verify(cue.c_str(), &v), 1);
        EXPECT_EQ(v.verdict, c.verdict);
        EXPECT_STREQ(v.serial, "SLUS-12345");
        EXPECT_EQ(v.identified, 1);
        EXPECT_STREQ(v.message, c.message);
    }
}

TEST_F(LauncherCallbacks, AMissingSbiFileRefusesTheDiscAndWarnsOnce)
{
    write_cue_disc(dir.path(), "A.cue", "A.bin", "SLUS-12345");
    write_file(dir / "keep" / "right.sbi", sbi_file(1));
    const Row row(dir / "A.bin", dir / "keep" / "right.sbi");
    g_sbi_requirements = &row.row;
    g_sbi_requirement_count = 1;
    g_lnch_expected_serial = "SLUS-12345";
    const std::string disc = (dir / "A.cue").string();
    MorvexLauncherCDiscVerify v;
    const std::string twice = stderr_of([&] {
        ae_disc_verify(disc.c_str(), &v);
        EXPECT_EQ(v.verdict, 3);
        EXPECT_EQ(v.sbi_state, 1);
        ae_disc_verify(disc.c_str(), &v);
        EXPECT_EQ(v.verdict, 3);
    });
    EXPECT_EQ(twice.find("SBI file required: "), twice.rfind("SBI file required: ")) << twice;
    EXPECT_NE(twice.find("SBI file required: Test Title (TEST-00001) needs a matching SBI file."), std::string::npos);

    fs::copy_file(dir / "keep" / "right.sbi", dir / "A.sbi");
    EXPECT_EQ(stderr_of([&] { ae_disc_verify(disc.c_str(), &v); }), "");
    EXPECT_EQ(v.verdict, 1);
    EXPECT_EQ(v.sbi_state, 2);
    fs::remove(dir / "A.sbi");   // a check that passed forgets the text: the next failure is shown again
    EXPECT_NE(stderr_of([&] { ae_disc_verify(disc.c_str(), &v); }).find("SBI file required"), std::string::npos);
}

TEST_F(LauncherCallbacks, TheRegionalCatalogueDecidesAloneBeforeTheGameStarts)
{
    write_cue_disc(dir / "discs", "eu.cue", "eu.bin", "SLES-01234");
    write_cue_disc(dir / "discs", "jp.cue", "jp.bin", "SLPS-00001");
    write_text(dir / "eu" / "vandrosel-eu", "");
    const fs::path data = dir / "discs" / "eu.bin";
    VandroselV4::regional::profiles = {
        {"SLES-01234", VandroselV4::sbi_setup_hash(data), static_cast<int64_t>(fs::file_size(data)),
         dir / "eu" / "vandrosel-eu"}};
    g_lnch_expected_serial = "SLUS-12345";   // this build's own disc is another
    MorvexLauncherCDiscVerify v;
    ASSERT_EQ(ae_disc_verify((dir / "discs" / "eu.cue").string().c_str(), &v), 1);
    EXPECT_EQ(v.verdict, 1);
    EXPECT_EQ(v.regional_handoff, 1);
    EXPECT_STREQ(v.serial, "");   // answered from the catalogue, nothing else filled
    EXPECT_EQ(VandroselV4::regional::pending, &VandroselV4::regional::profiles[0]);
    ASSERT_EQ(ae_disc_verify((dir / "discs" / "jp.cue").string().c_str(), &v), 1);
    EXPECT_EQ(v.verdict, 3);   // in no profile of the catalogue
    EXPECT_EQ(v.regional_handoff, 0);
    EXPECT_EQ(v.identified, 0);
}

//---- the BIOS check -------------------------------------------------------------------------------------------
TEST_F(LauncherCallbacks, BiosMessages)
{
    const uint32_t registered = psx_bios_registry_count;
    char msg[256] = "";
    ASSERT_NE(psx_bios_module_load(VANDROSEL_BIOS_MODULE_FIXTURE_SCPH1001, msg, sizeof msg), nullptr) << msg;
    write_file(dir / "short.bin", disc_fixture::Bytes(524287, 0x11));
    write_bios_with_crc(dir / "scph1001.bin", 0x37157331u);
    write_bios_with_crc(dir / "other.bin", 0x12345678u);
    write_bios_with_crc(dir / "scph5500.bin", 0xFF3EEB8Cu);
    // The texts name what this build carries, never a dump it does not expect.
    const char* const other = "CRC32 12345678 (this build carries OpenBIOS and SCPH-1001). It runs interpreted.";
    // setup_host: the setup host regenerates the program (g_lnch_can_regen).
    const struct {
        const char* why;
        std::string path;
        bool openbios_allowed, setup_host;
        int usable, mismatch, needs_prepare;
        const char* message;
    } cases[] = {
        {"no BIOS: the bundled one", "", true, false, 1, 0, 0, "Using bundled OpenBIOS."},
        {"no BIOS where the title forbids the bundled one", "", false, false, 0, 0, 0,
         "PlayStation BIOS required (SCPH1001.BIN)."},
        {"a missing file", (dir / "none.bin").string(), true, false, 0, 0, 0, "BIOS file not found."},
        // The launcher opened on it (the player's choice): OpenBIOS plays for it, unless the title forbids that.
        {"the chosen file, gone", (dir / "chosen.bin").string(), true, false, 1, 0, 0,
         "chosen.bin is not found, so OpenBIOS is used for now. Put the file back to play on it again."},
        {"the chosen file, gone, where the title forbids OpenBIOS", (dir / "chosen.bin").string(), false, false, 0,
         0, 0, "BIOS file not found."},
        {"a folder", dir.path().string(), true, false, 0, 0, 0, "BIOS file not found."},
        {"one byte short", (dir / "short.bin").string(), true, false, 0, 0, 0,
         "BIOS must be exactly 524288 bytes (got 524287). Use SCPH1001.BIN."},
        {"the reference dump, served by its loaded module", (dir / "scph1001.bin").string(), true, false, 1, 0, 0,
         "SCPH1001.BIN (CRC OK)."},
        // No module and none can be built beside this executable: usable all the same, on the interpreter.
        {"a known dump without its module", (dir / "scph5500.bin").string(), false, false, 1, 0, 0,
         "SCPH-5500 (CRC OK). No BIOS module can be built here, so it runs interpreted."},
        {"an image no backend and no module serves", (dir / "other.bin").string(), true, false, 1, 1, 0, other},
        // The setup host compiles a known dump in with Generate & rebuild; an
        // image the generate does not translate would ask for that for good.
        {"a known dump in the setup host", (dir / "scph5500.bin").string(), true, true, 0, 0, 1,
         "SCPH-5500 is not compiled into the current build (it carries OpenBIOS and SCPH-1001). Generate & rebuild "
         "to switch (or use OpenBIOS)."},
        {"an image no rebuild compiles in, in the setup host", (dir / "other.bin").string(), true, true, 1, 1, 0,
         other},
    };
    g_lnch_chosen_bios = (dir / "chosen.bin").string();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        g_host_settings.openbios_allowed = c.openbios_allowed;
        g_lnch_can_regen = c.setup_host;
        MorvexLauncherCBiosVerify v;
        std::memset(&v, 0x7F, sizeof v);
        ASSERT_EQ(ae_bios_verify(c.path.c_str(), &v), 1);
        EXPECT_EQ(v.usable, c.usable);
        EXPECT_EQ(v.crc_mismatch, c.mismatch);
        EXPECT_EQ(v.needs_prepare, c.needs_prepare);
        EXPECT_STREQ(v.message, c.message);
    }
    EXPECT_EQ(ae_bios_verify("", nullptr), 0);
    psx_bios_registry_count = registered;   // forget the module
}

TEST_F(LauncherCallbacks, ARegisteredRetailBiosIsUsableWhileItsCrcShows)
{
    write_bios_with_crc(dir / "scph5501.bin", 0x8D8CB7E4u);
    const std::string path = (dir / "scph5501.bin").string();
    const uint32_t registered = psx_bios_registry_count;
    char err[256];
    ASSERT_NE(psx_bios_module_load(VANDROSEL_BIOS_MODULE_FIXTURE_SCPH5501, err, sizeof err), nullptr) << err;
    MorvexLauncherCBiosVerify v;
    ae_bios_verify(path.c_str(), &v);
    EXPECT_EQ(v.usable, 1);
    EXPECT_EQ(v.crc_mismatch, 1);
    EXPECT_STREQ(v.message, "SCPH-5501 (CRC32 8D8CB7E4), compiled into this build.");
    psx_bios_registry_count = registered;

    // The bundled BIOS given by its path is named as such.
    const fs::path test_bios = fs::path(VANDROSEL_BINARY_DIR) / "tests" / "bios" / "testbios.bin";
    if (!fs::exists(test_bios) || bios_backend_for_file(test_bios, nullptr, nullptr) != psx_bios_bundled())
        GTEST_SKIP() << "no test BIOS serving the bundled backend in this build";
    ae_bios_verify(test_bios.string().c_str(), &v);
    EXPECT_EQ(v.usable, 1);
    EXPECT_EQ(std::string(v.message).rfind("OpenBIOS, the BIOS bundled with this build (CRC32 ", 0), 0u) << v.message;
}

//---- BIOS preparation ------------------------------------------------------------------------------------------
struct Progress {
    std::vector<std::pair<float, std::string>> reports;
    static void on(void* user, float fraction, const char* text)
    {
        static_cast<Progress*>(user)->reports.push_back({fraction, text != nullptr ? text : ""});
    }
};

TEST_F(LauncherCallbacks, BiosPreparation)
{
    write_bios_with_crc(dir / "scph5501.bin", 0x8D8CB7E4u);
    write_bios_with_crc(dir / "scph5500.bin", 0xFF3EEB8Cu);
    write_bios_with_crc(dir / "other.bin", 0x12345678u);
    const uint32_t registered = psx_bios_registry_count;
    Progress p;
    char err[256] = "stale";
    ASSERT_NE(psx_bios_module_load(VANDROSEL_BIOS_MODULE_FIXTURE_SCPH5501, err, sizeof err), nullptr) << err;
    ASSERT_EQ(ae_bios_prepare((dir / "scph5501.bin").string().c_str(), err, sizeof err, Progress::on, &p), 1);
    EXPECT_STREQ(err, "");
    ASSERT_FALSE(p.reports.empty());
    EXPECT_FLOAT_EQ(p.reports.back().first, 1.0f);
    EXPECT_EQ(p.reports.back().second, "BIOS ready.");
    EXPECT_EQ(ae_bios_prepare((dir / "scph5501.bin").string().c_str(), nullptr, 0, nullptr, nullptr), 1);
    psx_bios_registry_count = registered;

    // No module and no overlay_toolchain/ beside this executable to build one.
    EXPECT_EQ(ae_bios_prepare((dir / "scph5500.bin").string().c_str(), err, sizeof err, Progress::on, &p), 0);
    EXPECT_STREQ(err, "no overlay toolchain beside the executable (or no compiler)");

    EXPECT_EQ(ae_bios_prepare((dir / "other.bin").string().c_str(), err, sizeof err, Progress::on, &p), 0);
    EXPECT_STREQ(err, "no shipped profile matches this image (size/CRC)");
    EXPECT_EQ(ae_bios_prepare("", err, sizeof err, nullptr, nullptr), 0);
    EXPECT_STREQ(err, "No BIOS selected.");
    char tiny[4];
    EXPECT_EQ(ae_bios_prepare("", tiny, sizeof tiny, nullptr, nullptr), 0);
    EXPECT_STREQ(tiny, "No ");   // cut to the buffer, terminated
}

//---- the raw disc conversion -----------------------------------------------------------------------------------
// A stand-in for the install's script: by the source's first word it fails
// with exit 3, writes nothing, or writes the converted image (a copy of the
// payload beside the source, with its cue sheet). It records its arguments.
static const char k_script[] = R"(import os, shutil, sys
src, flag, out = sys.argv[1], sys.argv[2], sys.argv[3]
open(os.path.join(out, "args.txt"), "w").write("|".join(sys.argv[1:]))
word = open(src).read().split()[0]
if word == "fail":
    sys.exit(3)
if word == "ok":
    shutil.copy(os.path.join(os.path.dirname(src), "payload.bin"), os.path.join(out, "Glimmerfall Arena (USA).bin"))
    open(os.path.join(out, "Glimmerfall Arena (USA).cue"), "w").write(
        'FILE "Glimmerfall Arena (USA).bin" BINARY\r\n  TRACK 01 MODE2/2352\r\n    INDEX 01 00:00:00\r\n')
)";

static bool have_python3() { return std::system("python3 -c '' >/dev/null 2>&1") == 0; }

TEST_F(LauncherCallbacks, DiscConversionRunsOnlyTheInstallsScript)
{
    const fs::path install = dir / "install";
    fs::create_directories(install);
    write_text(dir / "dump" / "ok.img", "ok");
    write_cue_disc(dir / "dump", "payload.cue", "payload.bin");
    write_text(dir / "dump" / "fail.img", "fail");
    write_text(dir / "dump" / "none.img", "none");
    char out[512] = "stale", err[256] = "stale";
    auto convert = [&](const fs::path& source) {
        return launcher_prepare_disc_in(install, source.string().c_str(), out, sizeof out, err, sizeof err);
    };

    EXPECT_EQ(convert(dir / "dump"), 0);   // a folder is no dump
    EXPECT_STREQ(err, "Source dump not found.");
    EXPECT_STREQ(out, "");

    // A script in a folder above the install is not the install's: it must not run.
    write_text(dir / "tools" / "prepare_disc.py", "open('" + (dir / "planted").string() + "', 'w').write('ran')\n");
    EXPECT_EQ(convert(dir / "dump" / "ok.img"), 0);
    EXPECT_STREQ(err, "tools/prepare_disc.py not found near the executable.");
    EXPECT_FALSE(fs::exists(dir / "planted"));
    EXPECT_FALSE(fs::exists(install / "glar"));

    if (!have_python3()) GTEST_SKIP() << "python3 is not installed";
    write_text(install / "tools" / "prepare_disc.py", k_script);
    ASSERT_EQ(convert(dir / "dump" / "ok.img"), 1) << err;
    EXPECT_EQ(std::string(out), (install / "glar" / "Glimmerfall Arena (USA).cue").string());
    EXPECT_STREQ(err, "");
    EXPECT_EQ(slurp(install / "glar" / "args.txt"),
              (dir / "dump" / "ok.img").string() + "|--out-dir|" + (install / "glar").string());
    EXPECT_FALSE(fs::exists(dir / "planted"));

    fs::remove_all(install / "glar");
    EXPECT_EQ(convert(dir / "dump" / "fail.img"), 0);
    EXPECT_STREQ(err, "prepare_disc.py failed (exit 3). Check the dump is 2448 bytes/sector.");
    EXPECT_EQ(convert(dir / "dump" / "none.img"), 0);
    EXPECT_STREQ(err, "prepare_disc finished but no .cue/.bin was written.");
    EXPECT_EQ(launcher_prepare_disc_in(install, (dir / "dump" / "ok.img").string().c_str(), out, sizeof out, nullptr, 0),
              1);   // no error buffer: the conversion still runs
    EXPECT_EQ(launcher_prepare_disc_in(install, "", out, sizeof out, err, sizeof err), 0);
}

//---- memory cards ----------------------------------------------------------------------------------------------
TEST_F(LauncherCallbacks, MemoryCardSummary)
{
    disc_fixture::Bytes card(131072, 0);
    card[0] = 'M';
    card[1] = 'C';
    card[128] = 0x51;       // frame 1 in use
    card[3 * 128] = 0x52;   // frame 3 in use
    write_file(dir / "good.mcd", card);
    card.pop_back();
    write_file(dir / "short.mcd", card);

    MorvexLauncherCMemcard m;
    std::memset(&m, 0x7F, sizeof m);
    ASSERT_EQ(ae_memcard_inspect((dir / "good.mcd").string().c_str(), &m), 1);
    EXPECT_EQ(m.valid, 1);
    EXPECT_EQ(m.blocks_used, 2);
    EXPECT_EQ(m.block_in_use[0], 1);
    EXPECT_EQ(m.block_in_use[1], 0);
    EXPECT_EQ(m.block_in_use[2], 1);
    ASSERT_EQ(ae_memcard_inspect((dir / "short.mcd").string().c_str(), &m), 1);
    EXPECT_EQ(m.valid, 0);   // 131,071 bytes are not a card
    // A card that does not exist yet answers: an empty slot, not a failure.
    std::memset(&m, 0x7F, sizeof m);
    ASSERT_EQ(ae_memcard_inspect((dir / "none.mcd").string().c_str(), &m), 1);
    EXPECT_EQ(m.valid, 0);
    EXPECT_EQ(m.blocks_used, 0);
    EXPECT_EQ(m.block_in_use[0], 0);
    EXPECT_EQ(ae_memcard_inspect("", &m), 0);
    EXPECT_EQ(ae_memcard_inspect((dir / "good.mcd").string().c_str(), nullptr), 0);
}

}  // namespace
