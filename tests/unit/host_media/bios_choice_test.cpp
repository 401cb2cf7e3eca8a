// The BIOS choice: identity against the registered backends, the refusals
// and their texts, a retail dump served by its loaded module, any other
// 512 KiB image run interpreted with its reason, the retail search order,
// model tokens, and the real program with and without its bundled BIOS.
#include <gtest/gtest.h>

#include "media_support.h"
#include "psx_bios_backend.h"
#include "psx_bios_hle.h"
#include "psx_bios_module.h"
#include "psx_codegen_host.h"
#include "psx_codegen_identity.h"
#include "psx_host_startup.h"
#include "psx_interp.h"
#include "startup/bios_choice.h"
#include "startup/disc_choice.h"

using namespace host_test;
using namespace media_test;

namespace {

// Checks which BIOS image a run ends up with, first by calling the choice in process and then by
// starting the real program in a temporary folder. The in-process tests compare three results of
// one call: the path returned, the text written to stderr and the backend left active. The backend
// registry and the active backend are process-wide, so the fixture notes them before each test and
// puts them back afterwards. The program tests judge a run by its output and exit code, and they
// change the files beside the program between runs to move it from one outcome to the next. They
// skip when the build has not produced the test BIOS or the test disc.
constexpr uint32_t k_scph1001_crc = 0x37157331u;

// A retail backend a test registers: the identity of a fixture file.
struct RetailBackend {
    PsxBiosImage image{};
    PsxBiosBackend backend{};
    explicit RetailBackend(const fs::path& file)
    {
        const disc_fixture::Bytes b = disc_fixture::read_file(file);
        // Size and CRC are taken from the file itself, so a copy with the same bytes matches this
        // backend under any name, while a file of the same size with another CRC does not.
        image.size = static_cast<uint32_t>(b.size());
        image.crc32 = crc32_compute(b.data(), b.size());
        image.image_id = "RETAIL-TEST";
        image.sha256 = "";
        // The backend points into its own object. Do not copy or move an instance: the copy's
        // backend would still describe the image of the original, and would dangle once that is
        // gone.
        backend.image = &image;
    }
};

// Keeps the process-wide BIOS state from leaking between tests. A test may register backends, load
// a module or activate another backend without undoing it.
class BiosChoice : public testing::Test {
protected:
    void SetUp() override
    {
        reset_host();
        // Messages then go to stderr, where the tests read them, and a prompt is refused instead
        // of waiting for a person.
        g_headless = true;
        psx_bios_bundled();   // seeded
        // Saved only after the call above has seeded the registry. A count taken earlier could
        // miss the bundled backend, and TearDown would then cut it off for the tests that follow.
        registry_count_ = psx_bios_registry_count;
        active_ = psx_bios_active;
    }
    void TearDown() override
    {
        // Locals of the test body, such as a RetailBackend, are already destroyed when this runs,
        // so the count is cut back first, before anything else here can touch their entries.
        psx_bios_registry_count = registry_count_;   // forget what a test registered
        psx_bios_activate(active_);
        reset_host();
    }
    // Runs the choice with stderr captured and returns the chosen path. *err is replaced on each
    // call, so a string reused across several calls holds the text of the latest one only. An
    // empty file is passed on as an empty string, not as a null pointer.
    fs::path resolve(const fs::path& file, bool explicit_choice, std::string* err)
    {
        fs::path r;
        const std::string text = file.string();
        *err = stderr_of([&] { r = resolve_bios_for_runtime(text.c_str(), nullptr, explicit_choice); });
        return r;
    }
    TempDir dir;
    uint32_t registry_count_ = 0;
    const PsxBiosBackend* active_ = nullptr;
};

TEST_F(BiosChoice, A512KiBImageWithoutAModuleRunsInterpretedWithItsReason)
{
    // No module is loaded and none can be built beside this executable (no
    // overlay_toolchain/): a known dump and an unknown image alike run on the
    // interpreter backend, whether or not the title allows OpenBIOS.
    const struct {
        // Two rows carry a CRC with a shipped profile and two do not, and each pair has one title
        // that allows OpenBIOS and one that forbids it. The reason follows the CRC alone: the flag
        // changes neither the text nor the result.
        const char* name;
        uint32_t crc;
        bool openbios_allowed;
        const char* why;
    } cases[] = {
        {"SCPH1001.BIN", k_scph1001_crc, true, "no overlay toolchain beside the executable (or no compiler)"},
        {"SCPH5500.BIN", 0xFF3EEB8Cu, false, "no overlay toolchain beside the executable (or no compiler)"},
        {"odd.bin", 0x00ABCDEFu, true, "no shipped profile matches this image (size/CRC)"},
        {"odd2.bin", 0x00ABCDEEu, false, "no shipped profile matches this image (size/CRC)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        write_bios_with_crc(dir / c.name, c.crc);
        g_host_settings.openbios_allowed = c.openbios_allowed;
        // Each row starts from the backend saved in SetUp. Without this the interpreter backend
        // would still be active from the row before, and the check on psx_bios_active below could
        // pass without the choice having done anything.
        psx_bios_activate(active_);
        std::string err;
        EXPECT_EQ(resolve(dir / c.name, true, &err), dir / c.name);
        char note[512];
        // The CRC is padded to eight digits, so 0x00ABCDEF must appear as 00ABCDEF. The line break
        // is part of the match, which means nothing may follow the reason.
        std::snprintf(note, sizeof note, "vandrosel: BIOS %s (CRC32 %08X) runs interpreted: %s\n",
                      (dir / c.name).string().c_str(), c.crc, c.why);
        EXPECT_NE(err.find(note), std::string::npos) << err;
        // Neither a refusal nor a fall back to the bundled image may be reported when the chosen
        // file itself is used.
        EXPECT_EQ(err.find("BIOS Mismatch"), std::string::npos) << err;
        EXPECT_EQ(err.find("Bundled BIOS Missing"), std::string::npos) << err;
        EXPECT_EQ(psx_bios_active, &psx_interp_bios_backend);
        EXPECT_EQ(psx_bios_image.crc32, c.crc);   // the image described is the one chosen
        // 0x80000 is 524,288 bytes, the 512 KiB that the refusal text in the next test names as
        // the exact size.
        EXPECT_EQ(psx_bios_image.size, 0x80000u);
        EXPECT_EQ(psx_bios_has_selectable(), 0);   // nothing was registered for it
    }
}

TEST_F(BiosChoice, AnImageOfAnotherSizeIsAMismatchWithItsSizeAndCrc)
{
    // 0x7FFFF is 524,287, one byte short of the accepted size, so this pins the size check at its
    // lower edge.
    disc_fixture::write_file(dir / "short.bin", disc_fixture::Bytes(0x7FFFF, 0x11));
    // The CRC is taken from the bytes read back from disk. The vector is a temporary, but it lives
    // until the end of this statement, long enough for the call to use its data.
    const uint32_t crc = crc32_compute(disc_fixture::read_file(dir / "short.bin").data(), 0x7FFFF);
    char want[400];
    std::snprintf(want, sizeof want,
                  "BIOS Mismatch: That BIOS (524,287 bytes, CRC32 %08X) is not an image this build can run: a "
                  "PlayStation BIOS image is exactly 524,288 bytes (512 KiB).\n\nThis build accepts:\n"
                  "- SCPH-1001 (524,288 bytes, CRC32 37157331), run interpreted\n", crc);
    std::string err;
    // The returned path is not checked here, only the text. Two messages are expected in one
    // capture: the refusal of the file, then the fall back's own complaint that the bundled image
    // is not there.
    resolve(dir / "short.bin", true, &err);   // OpenBIOS allowed: the run falls back to it
    EXPECT_NE(err.find(want), std::string::npos) << err;
    // The list of accepted images is matched at its start above and at its end here. Entries
    // between the two fragments are not pinned, so a further supported model does not break the
    // test.
    EXPECT_NE(err.find("- any other image of 524,288 bytes, run interpreted\n- the bundled OPENBIOS "
                       "(bios/openbios.bin beside the program)\n\nFile: " + (dir / "short.bin").string()),
              std::string::npos) << err;
    EXPECT_NE(err.find("Bundled BIOS Missing: This build ships its own BIOS (OPENBIOS)"), std::string::npos) << err;
    EXPECT_EQ(err.find("runs interpreted"), std::string::npos) << err;

    g_host_settings.openbios_allowed = false;   // the title forbids it: no BIOS at all
    // The same file now yields an empty path, and the message about the missing bundled image is
    // gone because that image is no longer tried.
    EXPECT_EQ(resolve(dir / "short.bin", true, &err), fs::path());
    EXPECT_NE(err.find("BIOS Mismatch"), std::string::npos);
    EXPECT_EQ(err.find("Bundled BIOS Missing"), std::string::npos) << err;

    // A name that exists nowhere: nothing to measure.
    err = stderr_of([&] { EXPECT_FALSE(validate_bios_for_launch(dir / "nowhere.bin")); });
    // A file that cannot be measured is reported with size 0 and CRC 0 rather than with a message
    // of its own. openbios_allowed is still false from the step above, which is why the list must
    // leave out the bundled image.
    EXPECT_NE(err.find("That BIOS (0 bytes, CRC32 00000000)"), std::string::npos) << err;
    EXPECT_EQ(err.find("the bundled OPENBIOS"), std::string::npos) << "the title forbids it: not offered";
}

TEST_F(BiosChoice, ALoadedModuleServesItsDumpWithoutABuildNotice)
{
    write_bios_with_crc(dir / "SCPH1001.BIN", k_scph1001_crc);
    char msg[256] = "";
    // The module has to be loaded before the choice is made, so that the choice finds a backend
    // for the dump and has no reason to build one. On failure the loader leaves its reason in msg.
    const PsxBiosBackend* module = psx_bios_module_load(VANDROSEL_BIOS_MODULE_FIXTURE_SCPH1001, msg, sizeof msg);
    ASSERT_NE(module, nullptr) << msg;
    std::string err;
    EXPECT_EQ(resolve(dir / "SCPH1001.BIN", true, &err), dir / "SCPH1001.BIN");
    EXPECT_EQ(err.find("Preparing your BIOS"), std::string::npos) << err;
    // Compared by pointer: the active backend must be the very one the loader returned, not
    // another with the same identity.
    EXPECT_EQ(psx_bios_active, module);
    EXPECT_EQ(psx_bios_image.crc32, k_scph1001_crc);
    // A loaded module counts as selectable, unlike the interpreter backend, which leaves this at 0
    // in the interpreted test.
    EXPECT_EQ(psx_bios_has_selectable(), 1);
    // Choosing the same dump again must reuse the registered module. A count that grew here would
    // mean a duplicate entry for each repeated choice.
    const uint32_t count = psx_bios_registry_count;
    EXPECT_EQ(resolve(dir / "SCPH1001.BIN", true, &err), dir / "SCPH1001.BIN");
    EXPECT_EQ(psx_bios_registry_count, count);
    // The whole string is compared, so the bundled backend, although registered, must not be
    // listed here.
    EXPECT_EQ(bios_accepted_images(), "SCPH1001 (512 KB)");

}

TEST_F(BiosChoice, ThePromptAndTheSetupHostRefuseHeadless)
{
    g_host_settings.openbios_allowed = false;
    // A bios.cfg beside the test executable could supply a remembered path, and the prompt checked
    // below might then not be reached.
    ASSERT_FALSE(fs::exists(sidecar_cfg_path(nullptr, "bios.cfg"))) << "this test reads no bios.cfg of its own";
    std::string err;
    // No file is given, the choice is not explicit and OpenBIOS is forbidden, so what remains is
    // to ask the user. A headless run refuses that, returns an empty path and writes the text the
    // prompt would have shown.
    EXPECT_EQ(resolve("", false, &err), fs::path());
    // The three escapes are one UTF-8 dash. The space after them matters: a hex digit directly
    // behind \x94 would be read as part of the escape.
    EXPECT_NE(err.find("Vandrosel \xE2\x80\x94 PlayStation BIOS needed: Vandrosel requires a PlayStation BIOS.\n\nStep "
                       "1 of 2"),
              std::string::npos)
        << err;
    EXPECT_NE(err.find("Usually named SCPH1001.BIN and exactly 512 KB."), std::string::npos) << err;
    EXPECT_NE(err.find("cannot prompt for 'Vandrosel \xE2\x80\x94 Step 1 of 2: select PlayStation BIOS ("),
              std::string::npos)
        << err;
    EXPECT_NE(err.find("--bios <path>"), std::string::npos) << err;

    // Emptying the registry is enough to make the choice take this program for the setup host and
    // explain the rebuild instead of asking for a file. TearDown puts the count back.
    psx_bios_registry_count = 0;   // the setup host carries no backend at all
    EXPECT_EQ(resolve("", false, &err), fs::path());
    EXPECT_NE(err.find("Setup host \xE2\x80\x94 finish Generate & rebuild: This executable is the first-run setup host"),
              std::string::npos)
        << err;
    EXPECT_NE(err.find("the rebuilt program, build/release/bin/vandrosel in the checkout"), std::string::npos) << err;
    EXPECT_EQ(err.find("build-release"), std::string::npos) << err;
}

TEST_F(BiosChoice, TheRetailSearchTriesTheBiosFolderFirstAndWalksToTheRoot)
{
    // The search starts two levels down, in install/a/b. Neither b nor a holds a candidate at
    // first, so it has to climb to install.
    const fs::path top = dir / "install", start = top / "a" / "b";
    fs::create_directories(start);
    write_bios_with_crc(top / "scph-1001.bin", 0x11111111u);
    RetailBackend retail(top / "scph-1001.bin");
    // The search takes only files whose identity a registered backend has, so without this
    // registration every look-up below would come back without a match.
    ASSERT_EQ(psx_bios_register(&retail.backend), 1);
    EXPECT_EQ(discover_retail_bios_near_from(start), top / "scph-1001.bin");   // up the tree, any spelling

    fs::create_directories(top / "bios");
    // The copy has the same bytes and so the same identity. Both files qualify, and the order of
    // the search alone decides between them.
    fs::copy_file(top / "scph-1001.bin", top / "bios" / "SCPH1001.BIN");
    EXPECT_EQ(discover_retail_bios_near_from(start), top / "bios" / "SCPH1001.BIN");   // bios/ before the folder

    // The right name in the nearest folder is not enough: the CRC 22222222 belongs to no
    // registered backend, and the search carries on upwards to install/bios.
    write_bios_with_crc(start / "bios" / "SCPH1001.BIN", 0x22222222u);   // no backend has it: passed over
    EXPECT_EQ(discover_retail_bios_near_from(start), top / "bios" / "SCPH1001.BIN");
    fs::create_directories(start / "firmware");
    // The mismatching file in the bios folder of this level is still there. Finding the firmware
    // copy shows that a rejected candidate does not end the search of its own level.
    fs::copy_file(top / "scph-1001.bin", start / "firmware" / "SCPH1001.BIN");
    EXPECT_EQ(discover_retail_bios_near_from(start), start / "firmware" / "SCPH1001.BIN");   // nearer folders first
}

TEST_F(BiosChoice, ModelTokensAndTheLookUpBesideAPath)
{
    const struct {
        const char* path;
        const char* token;
    } tokens[] = {{"openbios-scph5501.rom", "SCPH5501"}, {"SCPH-1001.BIN", "1001"}, {"dir/scph1001.bin", "SCPH1001"},
                  {"a/b/", ""}};
    // The token comes from the file name alone and is in upper case. A hyphen splits the name, so
    // SCPH-1001.BIN gives 1001 without its prefix, while openbios-scph5501.rom gives SCPH5501. A
    // path ending in a slash has no file name and gives an empty token.
    for (const auto& t : tokens) EXPECT_EQ(VandroselV4::bios_model_token(t.path), t.token) << t.path;

    write_bios_with_crc(dir / "bios" / "openbios-scph1001.rom", 0x1u);
    // SCPH1001.BIN does not exist, but a file in the bios folder beside it carries the same token
    // and is taken instead. The match is by name: the CRC of 1 that it was written with plays no
    // part.
    EXPECT_EQ(resolve_bios_path((dir / "SCPH1001.BIN").string().c_str(), nullptr), dir / "bios" / "openbios-scph1001.rom");
    // With no file sharing the token the path comes back as given, although nothing exists there,
    // so a result that is not empty does not prove that the file exists.
    EXPECT_EQ(resolve_bios_path((dir / "SCPH9999.BIN").string().c_str(), nullptr), dir / "SCPH9999.BIN");
    EXPECT_EQ(resolve_bios_path("", nullptr), fs::path());
    EXPECT_EQ(resolve_bios_path(nullptr, nullptr), fs::path());
}

TEST_F(BiosChoice, TheBundledBackendCarriesTheIdentityOfTheImageTheBuildBundles)
{
    const fs::path test_bios = fs::path(VANDROSEL_BINARY_DIR) / "tests" / "bios" / "testbios.bin";
    if (!fs::exists(test_bios)) GTEST_SKIP() << "no test BIOS in this build (no guest toolchain)";
    uint32_t crc = 0;
    uint64_t size = 0;
    // The look-up reports the size and CRC it measured as well as the backend. The checks below
    // thus compare the file on disk with the identity compiled into the bundled backend.
    EXPECT_EQ(bios_backend_for_file(test_bios, &crc, &size), psx_bios_bundled());
    EXPECT_EQ(size, 0x80000u);
    EXPECT_EQ(crc, psx_bios_bundled()->image->crc32);
}

//---- the real program ------------------------------------------------------------------------------------------
TEST(BiosChoiceProgram, TheBundledSlotIsUsedWhenItMatchesAndExplainedWhenMissing)
{
    const fs::path test_bios = fs::path(VANDROSEL_BINARY_DIR) / "tests" / "bios" / "testbios.bin";
    if (!fs::exists(test_bios)) GTEST_SKIP() << "no test BIOS in this build (no guest toolchain)";
    TempDir dir;
    // The program is placed in the temporary folder, which makes that folder the place "next to
    // the executable" where the bundled image is looked for.
    const fs::path exe = place_program(dir.path());
    // The bundled backend is OPENBIOS, translated or (the zero-record glue)
    // left to the interpreter.
    const std::string id = "OPENBIOS";
    // Nothing has been put in a bios folder yet, so this run must explain the missing image and
    // end with 1.
    RunResult r = run_exe(exe, {"--headless"}, dir.path(), {"PSX_NO_LAUNCHER=1"});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_NE(r.output.find("Bundled BIOS Missing: This build ships its own BIOS (" + id + "), but the bundled image is "
                            "missing or does not match.\n\nExpected next to the executable:\nbios/openbios.bin\n\n"
                            "Reinstall or rebuild.\n"),
              std::string::npos)
        << r.output;
    EXPECT_NE(r.output.find("vandrosel: no BIOS selected; exiting.\n"), std::string::npos) << r.output;

    // The test disc gives the run an end: without a disc the BIOS waits for one.
    const fs::path disc = fs::path(VANDROSEL_BINARY_DIR) / "bin" / "testdisc" / "vandrosel-test.cue";
    // Skipping only at this point keeps the checks on the missing image active in a build that has
    // no test disc.
    if (!fs::exists(disc)) GTEST_SKIP() << "no test disc in this build (genisoimage missing)";
    fs::create_directories(dir / "bios");
    // The file goes exactly where the message above said it was expected; the same program must
    // now boot it.
    fs::copy_file(test_bios, dir / "bios" / "openbios.bin");
    r = run_exe(exe, {"--headless", "--disc", disc.string()}, dir.path(), {"PSX_NO_LAUNCHER=1"});
#ifdef VANDROSEL_TRANSLATED_BIOS
    EXPECT_EQ(r.output.find("runs interpreted"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("bios_backend=LLE (recompiled BIOS)"), std::string::npos) << r.output;
#else
    EXPECT_NE(r.output.find("bios_backend=LLE (interpreted BIOS)"), std::string::npos) << r.output;
#endif
    EXPECT_NE(r.output.find("vandrosel runtime: loading BIOS from " + (dir / "bios" / "openbios.bin").string()),
              std::string::npos)
        << r.output;   // the bundled slot booted
    EXPECT_EQ(r.exit_code, 0) << r.output;

    // The test BIOS forged to the reference dump's CRC-32: no module for it
    // and none can be built here, so it boots interpreted, said once.
    const fs::path forged = dir / "SCPH1001.BIN";
    const fs::path forge = fs::path(VANDROSEL_SOURCE_DIR) / "tests" / "fixtures" / "bios_module" / "forge_crc.py";
    r = run_exe("/usr/bin/python3", {forge.string(), test_bios.string(), forged.string()}, dir.path(), {});
    // Stops here when the script failed, because the run below would otherwise be judged on a file
    // that is missing or has another CRC.
    ASSERT_EQ(r.exit_code, 0) << r.output;
    r = run_exe(exe, {"--headless", "--bios", forged.string(), "--disc", disc.string()}, dir.path(), {"PSX_NO_LAUNCHER=1"});
    const std::string note = "vandrosel: BIOS " + forged.string() +
                             " (CRC32 37157331) runs interpreted: no overlay toolchain beside the executable (or no "
                             "compiler)\n";
    const size_t at = r.output.find(note);
    EXPECT_NE(at, std::string::npos) << r.output;
    // Looks for a second copy of the note behind the first. If the first was not found, at + 1
    // wraps round to 0 and the search merely repeats from the start, so the failure above stays
    // the one reported.
    EXPECT_EQ(r.output.find(note, at + 1), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("bios_backend=LLE (interpreted BIOS)"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("vandrosel runtime: loading BIOS from " + forged.string()), std::string::npos) << r.output;
    EXPECT_EQ(r.exit_code, 0) << r.output;
}

// A new user with the staged toolchain beside the program: the forged
// reference dump is built into a module once (the notice and the build's
// progress lines), the disc plays on it, and the second start loads the
// cached module without building. A cache folder others may write is not
// used (the disc plays interpreted, the module stays); a module cut short
// is refused with its reason and built again, and the disc plays on it.
TEST(BiosChoiceProgram, AKnownDumpIsBuiltOnceAndTheSecondStartLoadsItsCachedModule)
{
    const fs::path test_bios = fs::path(VANDROSEL_BINARY_DIR) / "tests" / "bios" / "testbios.bin";
    const fs::path disc = fs::path(VANDROSEL_BINARY_DIR) / "bin" / "testdisc" / "vandrosel-test.cue";
    const fs::path toolchain = fs::path(VANDROSEL_BINARY_DIR) / "bin" / "overlay_toolchain";
    if (!fs::exists(test_bios) || !fs::exists(disc)) GTEST_SKIP() << "no test BIOS or test disc in this build";
    // A missing toolchain fails the test instead of skipping it: unlike the BIOS and the disc, it
    // is something the build is expected to stage in any case.
    ASSERT_TRUE(fs::exists(toolchain / "bios_module_build.py")) << "the build stages " << toolchain;
    TempDir dir;
    const fs::path exe = place_program(dir.path());
    // The toolchain is looked for beside the program, so a link is enough to offer it. Its absence
    // is what made the same forged dump run interpreted in the test before.
    fs::create_directory_symlink(toolchain, dir / "overlay_toolchain");
    const fs::path forged = dir / "SCPH1001.BIN";
    const fs::path forge = fs::path(VANDROSEL_SOURCE_DIR) / "tests" / "fixtures" / "bios_module" / "forge_crc.py";
    RunResult r = run_exe("/usr/bin/python3", {forge.string(), test_bios.string(), forged.string()}, dir.path(), {});
    ASSERT_EQ(r.exit_code, 0) << r.output;
    char folder[64];
    // The folder name is put together from the module ABI and the code generator hash this test
    // was compiled with. An ABI of 3 and a hash of 0x1a2b, for example, would give
    // bm3_00001a2b_f0. A change of either moves the cache to another folder, so modules built for
    // the old values are not picked up.
    std::snprintf(folder, sizeof folder, "bm%u_%08x_f0", PSX_BIOS_MODULE_ABI, static_cast<unsigned>(PSX_OVERLAY_CODEGEN_HASH));
    const fs::path module = dir / "cache" / "bios" / "linux-x64" / folder / "SCPH1001_37157331.so";
    const std::string loaded = "psx_bios_module: loaded " + module.string() + " (SCPH1001, CRC 37157331)\n";
    // All four runs use the same arguments, so any difference between them comes from the state of
    // the cache.
    const std::vector<std::string> args = {"--headless", "--bios", forged.string(), "--disc", disc.string()};

    r = run_exe(exe, args, dir.path(), {"PSX_NO_LAUNCHER=1"});
    EXPECT_EQ(r.exit_code, 0) << r.output;
    EXPECT_NE(r.output.find("SCPH-1001 is not part of this build, so it will be compiled from your own image now."),
              std::string::npos)
        << r.output;
    const std::string building = "psx_bios_module: building SCPH1001 backend from " + forged.string() + " with gcc";
    EXPECT_NE(r.output.find(building), std::string::npos) << r.output;
    // Each step is looked for on its own, so this proves that all of them were printed but not in
    // which order.
    for (const char* step : {"dump: ", "emit: ", "compile: ", "self-check: ", "PSX_BIOS_MODULE_PUBLISHED "})
        EXPECT_NE(r.output.find(step), std::string::npos) << step << "\n" << r.output;
    EXPECT_NE(r.output.find(loaded), std::string::npos) << r.output;
    EXPECT_EQ(r.output.find("runs interpreted"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("vandrosel runtime: loading BIOS from " + forged.string()), std::string::npos) << r.output;
    EXPECT_TRUE(fs::is_regular_file(module));

    // The module from the first run is now in the cache. The load line must appear again, this
    // time with no build line and no notice to the user.
    r = run_exe(exe, args, dir.path(), {"PSX_NO_LAUNCHER=1"});
    EXPECT_EQ(r.exit_code, 0) << r.output;
    EXPECT_EQ(r.output.find("psx_bios_module: building"), std::string::npos) << r.output;
    EXPECT_EQ(r.output.find("Preparing your BIOS"), std::string::npos) << r.output;
    EXPECT_EQ(r.output.find("is not part of this build"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find(loaded), std::string::npos) << r.output;
    EXPECT_EQ(r.output.find("runs interpreted"), std::string::npos) << r.output;

    const fs::path folder_path = module.parent_path();
    // The size of the finished module is noted before the cache is disturbed. It shows later that
    // the refused module was left alone and that the truncated one was replaced by a full build.
    const uintmax_t built = fs::file_size(module);
    fs::permissions(folder_path, fs::perms::others_write, fs::perm_options::add);
    r = run_exe(exe, args, dir.path(), {"PSX_NO_LAUNCHER=1"});
    EXPECT_EQ(r.exit_code, 0) << r.output;
    // The complete reason is matched, with the folder's path in it, so that the user learns which
    // folder to change.
    EXPECT_NE(r.output.find("runs interpreted: BIOS module cache not used: " + folder_path.string() +
                            " is writable by others (fix the folder's owner or permissions)\n"),
              std::string::npos)
        << r.output;
    EXPECT_NE(r.output.find("bios_backend=LLE (interpreted BIOS)"), std::string::npos) << r.output;
    EXPECT_EQ(r.output.find("psx_bios_module: "), std::string::npos) << r.output;   // nothing loaded or built
    EXPECT_EQ(fs::file_size(module), built);
    // The permission has to be taken away again before the next run, which would otherwise refuse
    // the folder once more and never look at the shortened module.
    fs::permissions(folder_path, fs::perms::others_write, fs::perm_options::remove);

    fs::resize_file(module, 12000);   // a write that stopped short
    r = run_exe(exe, args, dir.path(), {"PSX_NO_LAUNCHER=1"});
    EXPECT_EQ(r.exit_code, 0) << r.output;
    // The rejection is matched in two pieces, here up to the word segment and below from the
    // file's size onwards, because the details of the segment between them depend on the module
    // that was built.
    EXPECT_NE(r.output.find("psx_bios_module: cached module " + module.string() + " rejected: segment "),
              std::string::npos)
        << r.output;
    EXPECT_NE(r.output.find(", past the file's 12000 bytes (rebuilding)\n"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find(building), std::string::npos) << r.output;
    EXPECT_NE(r.output.find(loaded), std::string::npos) << r.output;
    EXPECT_EQ(r.output.find("runs interpreted"), std::string::npos) << r.output;
    EXPECT_EQ(fs::file_size(module), built);
}

}  // namespace
