// launcher_bios_test.cpp - the BIOS choice and status over fake host checks,
// the PLAY prompt's blockers, the readiness checks, and the setup sidecars.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/launcher_model.h"
#include "core/launcher_text.h"
#include "launcher_test_support.h"

using host_test::slurp;
using host_test::write_file;
using launcher_test::ModelWorld;
namespace fs = std::filesystem;

namespace {

// A BIOS check that answers by the file's name.
struct FakeBios {
    // Lets a test show that a pick was settled without asking the check: the count is read before
    // the request and compared after it.
    int calls = 0;
    int empty_result = 1;   // what the check of the empty path returns
};
// Global because bios_verify is a plain function pointer with no context argument. SetUp puts it
// back to its defaults, so a changed empty_result does not reach the next test.
FakeBios g_bios;

// The branches search the whole path, not just the file name, and the first match wins, so the
// folders above a test file must not contain these words either.
int fake_bios_verify(const char* path, MorvexLauncherCBiosVerify* out)
{
    g_bios.calls++;
    // Clears both flags first. The last branch sets neither, and that pair of zeros is how the
    // model sees a file that is refused outright.
    std::memset(out, 0, sizeof *out);
    const std::string p = path;
    if (p.empty()) {
        out->usable = 1;
        std::snprintf(out->message, sizeof out->message, "Using bundled OpenBIOS.");
        // With empty_result at 0 the filled-in message and usable flag go out together with a
        // failing return value, so a test can see which of the two the model believes.
        return g_bios.empty_result;
    }
    if (p.find("gone") != std::string::npos) {   // the host's word on a chosen file that is not there
        out->usable = 1;
        std::snprintf(out->message, sizeof out->message, "gone.bin is not found, so OpenBIOS is used for now.");
    } else if (p.find("retail") != std::string::npos) {
        out->usable = 1;
        std::snprintf(out->message, sizeof out->message, "SCPH1001 (CRC OK, ready).");
    } else if (p.find("prepare") != std::string::npos) {
        out->needs_prepare = 1;
        std::snprintf(out->message, sizeof out->message, "Prepare it once.");
    } else {
        std::snprintf(out->message, sizeof out->message, "Not a BIOS.");
    }
    // Also 1 for a file that is no BIOS: the return value says that the check ran, and the verdict
    // on the file is in the flags.
    return 1;
}

int fake_disc_ok(const char*, MorvexLauncherCDiscVerify* out)
{
    out->verdict = 1;
    out->identified = 1;
    return 1;
}

// Fixture for a console title with both host checks in place. The files hold filler, because the
// fakes judge by path and do not read them; they exist on disk because the model looks for some
// files itself.
class LauncherBios : public ModelWorld {
protected:
    void SetUp() override
    {
        ModelWorld::SetUp();
        g_bios = FakeBios{};
        psx_profile();
        // Tests change info_ and settings_ further and then call init, which builds m_ from them.
        // A change to info_ after init needs another init to show.
        info_.bios_verify = fake_bios_verify;
        info_.disc_verify = fake_disc_ok;
        disc_ = (work() / "game.cue").string();
        write_file(disc_, "x");
        retail_ = (work() / "retail.bin").string();
        prepare_ = (work() / "prepare.bin").string();
        write_file(retail_, std::string(16, 'r'));
        write_file(prepare_, std::string(16, 'p'));
    }
    std::string disc_, retail_, prepare_;
};

}  // namespace

TEST_F(LauncherBios, PicksAreAppliedRefusedOrHeldForConfirmation)
{
    init(disc_.c_str());
    EXPECT_STREQ(m_.bios_status, "Using bundled OpenBIOS.");
    EXPECT_TRUE(m_.bios_usable);
    launcher_model_request_bios_path(&m_, retail_.c_str());
    EXPECT_EQ(std::string(m_.settings.bios_path), retail_);
    EXPECT_STREQ(m_.bios_status, "SCPH1001 (CRC OK, ready).");

    // The same BIOS in another case changes nothing, not even the status.
    std::string upper = retail_;
    // Upper-cases the folders too. The cast keeps a negative char from reaching toupper, where it
    // would be undefined. The fake looks for lower-case words, so if this path did reach it the
    // status would turn into "Not a BIOS.".
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    // A marker text that no check returns, so even rewriting the same status would be noticed.
    launcher_copy(m_.bios_status, "kept");
    const int calls = g_bios.calls;
    launcher_model_request_bios_path(&m_, upper.c_str());
    EXPECT_EQ(std::string(m_.settings.bios_path), retail_);
    EXPECT_STREQ(m_.bios_status, "kept");
    EXPECT_EQ(g_bios.calls, calls);

    // Not a BIOS: refused, the current one stays.
    write_file(work() / "junk.bin", "j");
    launcher_model_request_bios_path(&m_, (work() / "junk.bin").string().c_str());
    // The status carries the refused file's message while the settings keep the retail path, so
    // status and path describe different files at this point.
    EXPECT_TRUE(m_.bios_pick_rejected);
    EXPECT_STREQ(m_.bios_status, "Not a BIOS.");
    EXPECT_EQ(std::string(m_.settings.bios_path), retail_);

    // Needs preparing, from the dashboard: held until confirmed.
    launcher_model_request_bios_path(&m_, prepare_.c_str());
    // The request leaves the settings alone and parks the path in bios_pending_path; cancelling
    // empties that and closes the question, with nothing to undo in the settings.
    EXPECT_EQ(std::string(m_.settings.bios_path), retail_);
    EXPECT_EQ(std::string(m_.bios_pending_path), prepare_);
    EXPECT_TRUE(m_.bios_confirm_open);
    launcher_model_bios_confirm_cancel(&m_);
    EXPECT_FALSE(m_.bios_confirm_open);
    EXPECT_STREQ(m_.bios_pending_path, "");

    // Inside the wizard: applied provisionally, the previous path kept.
    m_.setup_wizard_open = true;
    launcher_model_request_bios_path(&m_, prepare_.c_str());
    EXPECT_EQ(std::string(m_.settings.bios_path), prepare_);
    EXPECT_EQ(std::string(m_.bios_previous_path), retail_);
    EXPECT_TRUE(m_.bios_change_pending);
    EXPECT_TRUE(m_.bios_needs_prepare);
    // Provisionally applied is not playable: the fake leaves usable at 0 for this file, so PLAY
    // stays blocked until it is prepared or another BIOS is chosen.
    EXPECT_EQ(launcher_model_bios_blocks_play(&m_), 1);
    EXPECT_EQ(launcher_model_can_launch(&m_), 0);

    // OpenBIOS from the prompt, even when the host's check of the empty path fails.
    g_bios.empty_result = 0;
    launcher_model_bios_play_prompt(&m_);
    // Choosing OpenBIOS here also settles the provisional change made in the wizard, so
    // bios_change_pending drops along with the path.
    launcher_model_bios_play_use_openbios(&m_);
    EXPECT_FALSE(m_.bios_play_prompt_open);
    EXPECT_STREQ(m_.settings.bios_path, "");
    EXPECT_FALSE(m_.bios_change_pending);
    // The fake had written "Using bundled OpenBIOS." before it returned 0. Seeing this text
    // instead shows that a failing return value outranks whatever the check filled in.
    EXPECT_STREQ(m_.bios_status, "BIOS verification failed.");
}

// A chosen BIOS whose file is gone and that the host plays OpenBIOS for is
// kept and plays: the model marks it (the dashboard says so) and PLAY does
// not ask. The same host word on a file that is there marks nothing.
TEST_F(LauncherBios, AChosenFileThatIsGoneIsMarkedAndPlays)
{
    const std::string gone = (work() / "gone.bin").string();
    // The fake gives the same answer in both cases because the path contains "gone", so the mark
    // can come only from the model looking for the file itself. The order matters: the second case
    // creates the file that the first needs absent.
    const struct {
        const char* why;
        bool file_there;
        bool stand_in;
    } cases[] = {{"the file is gone", false, true}, {"the file is back", true, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        if (c.file_there) write_file(gone, std::string(16, 'g'));
        // Goes into settings_ ahead of init, as a path remembered from an earlier run would, and
        // not through a pick in the running model.
        launcher_copy(settings_.bios_path, gone.c_str());
        init(disc_.c_str());
        EXPECT_EQ(m_.bios_stand_in, c.stand_in);
        EXPECT_TRUE(m_.bios_usable);
        EXPECT_EQ(std::string(m_.settings.bios_path), gone);
        EXPECT_EQ(launcher_model_bios_blocks_play(&m_), 0);
        EXPECT_EQ(launcher_model_can_launch(&m_), 1);
    }
    launcher_model_request_bios_path(&m_, retail_.c_str());
    EXPECT_FALSE(m_.bios_stand_in);
}

TEST_F(LauncherBios, WithoutACheckAMissingFileBlocksPlay)
{
    // With no host check the model falls back on whether the file exists, which is why the status
    // here is its own text and not one of the fake's.
    info_.bios_verify = nullptr;
    launcher_copy(settings_.bios_path, (work() / "nowhere.bin").string().c_str());
    init(disc_.c_str());
    EXPECT_STREQ(m_.bios_status, "BIOS file not found.");
    EXPECT_FALSE(m_.bios_usable);
    EXPECT_EQ(launcher_model_can_launch(&m_), 0);
    EXPECT_EQ(launcher_model_bios_blocks_play(&m_), 1);
    init(nullptr);   // no medium: PLAY never asks about the BIOS
    EXPECT_EQ(launcher_model_bios_blocks_play(&m_), 0);
    // Missing and blocking are separate questions: the file is still missing with no medium
    // loaded, but only a loaded medium makes that a reason to stop PLAY.
    EXPECT_EQ(launcher_model_bios_missing(&m_), 1);
}

// Each step removes the obstacle just reported and starts the model again, so the next text
// appears. The texts are compared word for word, so rewording one in the model means changing it
// here.
TEST_F(LauncherBios, BlockerTextsInOrder)
{
    // A lambda without captures converts to the plain function pointer the host structure wants.
    // It is not run here: what lifts the first blocker is that the pointer is set.
    static int (*const gen)(const char*, char*, size_t, char*, size_t, LauncherJobProgressFn, void*) =
        [](const char*, char*, size_t, char*, size_t, LauncherJobProgressFn, void*) { return 1; };
    info_.setup_host_present = 1;
    launcher_copy(settings_.bios_path, prepare_.c_str());
    init(nullptr);
    // The blocker texts below concern preparing a BIOS, so the test stops here if the model does
    // not see prepare.bin as needing it.
    ASSERT_EQ(launcher_model_setup_needs_bios_regen(&m_), 1);
    EXPECT_STREQ(launcher_model_setup_bios_regen_blocker(&m_), "Generate is unavailable (project/SDK not found)");
    info_.generate = gen;
    init(nullptr);
    EXPECT_STREQ(launcher_model_setup_bios_regen_blocker(&m_), "Select a disc image first");
    // The disc entries hold bare pointers into these strings, so the strings must outlive every
    // init that reads the entries and must not be reassigned in between.
    static std::string d2;
    d2 = (work() / "d2.cue").string();
    static std::string d1;
    d1 = disc_;
    // d2.cue is never written, so one of the two discs is missing on disk although disc 1 is there
    // and loaded.
    const MorvexLauncherCDiscEntry discs[2] = {{1, nullptr, d1.c_str()}, {2, nullptr, d2.c_str()}};
    info_.discs = discs;
    info_.disc_count = 2;
    init(disc_.c_str());
    EXPECT_STREQ(launcher_model_setup_bios_regen_blocker(&m_), "Locate every disc of the set first");
    // Back to a single disc, since the incomplete set would still be reported ahead of the verdict
    // tested next.
    info_.discs = nullptr;
    info_.disc_count = 0;
    info_.disc_verify = [](const char*, MorvexLauncherCDiscVerify* out) { out->verdict = 3; return 1; };
    init(disc_.c_str());
    EXPECT_STREQ(launcher_model_setup_bios_regen_blocker(&m_), "Disc image not accepted");
    info_.disc_verify = fake_disc_ok;
    init(disc_.c_str());
    // No blocker is a null pointer, not an empty text, so code that shows the reason must test for
    // null first.
    EXPECT_EQ(launcher_model_setup_bios_regen_blocker(&m_), nullptr);
    EXPECT_EQ(launcher_model_can_start_bios_regen(&m_), 1);
    m_.setup_job_running = true;
    EXPECT_STREQ(launcher_model_setup_bios_regen_blocker(&m_), "Wait for the current job to finish");
    EXPECT_STREQ(launcher_model_bios_prepare_title(&m_), "Prepare this BIOS");
    EXPECT_STREQ(launcher_model_bios_prepare_button(&m_), "Prepare BIOS");
}

TEST_F(LauncherBios, ReadinessChecks)
{
    // set edits the host's description before init; after edits the finished model, for states
    // that init would otherwise work out anew, such as disc_verdict or bios_usable. The columns
    // differ on purpose: an unusable BIOS stops finishing and launching (0, 0) but not mods (1),
    // while a disc warning does the reverse (1, 1, then 0).
    const struct {
        const char* why;
        std::function<void(MorvexLauncherCGameInfo&)> set;
        std::function<void(LauncherModel&)> after;
        int finish, launch, mods, netplay;
    } cases[] = {
        {"a verified disc", [](auto&) {}, [](auto&) {}, 1, 1, 1, 0},
        {"no medium", [](auto&) {}, [](LauncherModel& m) { launcher_model_set_rom(&m, nullptr); }, 0, 0, 0, 0},
        {"a job running", [](auto&) {}, [](LauncherModel& m) { m.setup_job_running = true; }, 0, 0, 0, 0},
        {"setup still incomplete", [](auto& g) { g.setup_incomplete = 1; }, [](auto&) {}, 0, 1, 1, 0},
        {"a disc with a warning", [](auto&) {}, [](LauncherModel& m) { m.disc_verdict = 2; }, 1, 1, 0, 0},
        {"a regional hand-off", [](auto&) {}, [](LauncherModel& m) { m.regional_handoff_pending = true; }, 1, 1, 0, 0},
        {"an unusable BIOS", [](auto&) {}, [](LauncherModel& m) { m.bios_usable = false; }, 0, 0, 1, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        // Wipes what the previous row set, such as setup_incomplete. It also wipes the profile and
        // both checks from SetUp, so these have to be put back before the row's own change is
        // applied.
        std::memset(&info_, 0, sizeof info_);
        psx_profile();
        info_.bios_verify = fake_bios_verify;
        info_.disc_verify = fake_disc_ok;
        c.set(info_);
        init(disc_.c_str());
        c.after(m_);
        EXPECT_EQ(launcher_model_can_finish_setup(&m_), c.finish);
        EXPECT_EQ(launcher_model_can_launch(&m_), c.launch);
        EXPECT_EQ(launcher_model_can_open_mods(&m_), c.mods);
        EXPECT_EQ(launcher_model_netplay_disc_ok(&m_), c.netplay);
    }
    EXPECT_EQ(launcher_model_setup_media_confirm_only(&m_), 0);
}

//---- sidecars ----------------------------------------------------------------------------------------------
namespace {
// Records what the host is asked to remember. SetUp does not reset it, so each test that installs
// a persist callback clears it first.
struct Persisted {
    int calls = 0;
    std::string rom, bios;
    std::vector<std::string> discs;
};
Persisted g_persisted;
int fake_persist(void*, const char* rom, const char* bios)
{
    g_persisted.calls++;
    // The model passes null when there is no disc to remember. A std::string cannot be built from
    // null, and the marker keeps that case apart from an empty path.
    g_persisted.rom = rom != nullptr ? rom : "(none)";
    g_persisted.bios = bios;
    return 1;
}
int fake_persist_discs(void*, const char* const* paths, int count, const char* bios)
{
    g_persisted.calls++;
    // Copies the paths into strings, so that the test can compare them after the call without
    // relying on the caller's array.
    g_persisted.discs.assign(paths, paths + count);
    g_persisted.bios = bios;
    return 1;
}
}  // namespace

TEST_F(LauncherBios, SidecarsLandInTheThreeFolders)
{
    g_persisted = Persisted{};
    info_.persist_setup = fake_persist;
    info_.persist_setup_discs = fake_persist_discs;
    const fs::path rel = dir_ / "rebuilt";
    fs::create_directories(rel);
    static std::string a, b, c;
    a = (work() / "a.cue").string();
    b = (work() / "b.cue").string();
    c = (work() / "c.cue").string();
    // b.cue is left out on purpose. The full roster below must still list it, because a set with
    // at least one disc on disk is written out whole.
    write_file(a, "a");
    write_file(c, "c");
    const MorvexLauncherCDiscEntry discs[3] = {{1, nullptr, a.c_str()}, {2, nullptr, nullptr}, {3, nullptr, c.c_str()}};
    info_.discs = discs;
    info_.disc_count = 3;   // the null path ends the roster after disc 1...
    init(a.c_str());
    EXPECT_EQ(m_.disc_count, 1);

    const MorvexLauncherCDiscEntry full[3] = {{1, nullptr, a.c_str()}, {2, nullptr, b.c_str()}, {3, nullptr, c.c_str()}};
    info_.discs = full;
    init(a.c_str());
    // The third folder is taken from the path of the program to start again. That program does not
    // exist here; its folder is enough.
    std::snprintf(m_.relaunch_path, sizeof m_.relaunch_path, "%s/vandrosel", rel.string().c_str());
    // Setting the BIOS writes the disc sidecars as well, so this one call yields all three files
    // in all three folders. disc.cfg gets one line per disc, rom.cfg just the loaded medium.
    launcher_model_set_bios_path(&m_, retail_.c_str());
    for (const fs::path& folder : {work(), exe(), rel}) {
        SCOPED_TRACE(folder.string());
        EXPECT_EQ(slurp(folder / "disc.cfg"), a + "\n" + b + "\n" + c + "\n");
        EXPECT_EQ(slurp(folder / "rom.cfg"), a + "\n");
        EXPECT_EQ(slurp(folder / "bios.cfg"), retail_ + "\n");
    }
    EXPECT_EQ(g_persisted.discs, (std::vector<std::string>{a, b, c}));
    EXPECT_EQ(g_persisted.bios, retail_);

    // OpenBIOS removes bios.cfg: a sidecar is never left empty.
    launcher_model_request_bios_path(&m_, "");
    for (const fs::path& folder : {work(), exe(), rel}) EXPECT_FALSE(fs::exists(folder / "bios.cfg")) << folder;

    // No disc of the set on disk: the medium alone.
    fs::remove(a);
    fs::remove(c);
    // Setting the BIOS again is what triggers the new write. The roster still has three entries,
    // but with none of them on disk disc.cfg shrinks to the loaded medium, even though a.cue
    // itself is gone too.
    launcher_model_set_bios_path(&m_, retail_.c_str());
    EXPECT_EQ(slurp(work() / "disc.cfg"), a + "\n");
}

// Returns 1 because the check itself worked; verdict 3 is the refusal. The path is ignored, so a
// file that does not exist gets the same answer.
int fake_disc_refused(const char*, MorvexLauncherCDiscVerify* out)
{
    out->verdict = 3;
    out->identified = 1;
    std::snprintf(out->message, sizeof out->message, "This is not the title's disc.");
    return 1;
}

// A disc the check refused is never remembered: the sidecars keep the disc
// they held and the host hears of the BIOS alone. A disc the host names
// opens refused, with the check's reason, also when it does not exist.
TEST_F(LauncherBios, ARefusedDiscIsNotRemembered)
{
    g_persisted = Persisted{};
    info_.persist_setup = fake_persist;
    info_.disc_verify = fake_disc_refused;
    // Written before init so there is an older choice to lose. The exe folder gets no disc.cfg,
    // which lets the test tell a file left alone from one newly created.
    write_file(work() / "disc.cfg", "/discs/before.cue\n");
    init(disc_.c_str());
    EXPECT_EQ(m_.disc_verdict, 3);
    EXPECT_STREQ(m_.disc_message, "This is not the title's disc.");
    launcher_model_set_bios_path(&m_, retail_.c_str());
    EXPECT_EQ(slurp(work() / "disc.cfg"), "/discs/before.cue\n");
    EXPECT_FALSE(fs::exists(exe() / "disc.cfg"));
    EXPECT_FALSE(fs::exists(work() / "rom.cfg"));
    EXPECT_EQ(slurp(exe() / "bios.cfg"), retail_ + "\n");
    EXPECT_EQ(g_persisted.rom, "(none)");
    EXPECT_EQ(g_persisted.bios, retail_);

    const std::string gone = (work() / "gone.cue").string();
    init(gone.c_str());
    // A path named by the host is loaded even though no such file exists, so that the player sees
    // the reason. A remembered path is treated differently: it is dropped when it does not open.
    EXPECT_TRUE(m_.media_loaded);
    EXPECT_EQ(std::string(m_.media_path), gone);
    EXPECT_EQ(m_.disc_verdict, 3);
}

TEST_F(LauncherBios, SidecarsCanBeTurnedOffAndLongNamesAreSkipped)
{
    g_persisted = Persisted{};
    info_.persist_setup = fake_persist;
    info_.no_sidecar_files = 1;
    init(disc_.c_str());
    launcher_model_set_bios_path(&m_, retail_.c_str());
    EXPECT_FALSE(fs::exists(work() / "rom.cfg"));
    EXPECT_FALSE(fs::exists(exe() / "bios.cfg"));
    // Turning the files off leaves the host callback working: one BIOS change gives exactly one
    // call, with the accepted disc in it.
    EXPECT_EQ(g_persisted.calls, 1);
    EXPECT_EQ(g_persisted.rom, disc_);

    // A folder and name joined to 1,100 characters are not written; 1,099 are.
    auto folder_of = [&](size_t len) {
        // Builds a folder path of exactly len characters from names of at most 200, below the
        // usual 255 limit for one name. From a 30-character work folder and len 1092, the loop
        // adds 201 five times to reach 1035, then a slash and 56 letters make 1092. The work
        // folder must be shorter than len.
        std::string d = work().string();
        while (d.size() + 201 < len) d += "/" + std::string(200, 'd');
        d += "/" + std::string(len - d.size() - 1, 'e');
        fs::create_directories(d);
        return d;
    };
    const std::string at_limit = folder_of(1092);   // + "/rom.cfg" = 1,100
    lm_write_sidecar_in_dir(at_limit.c_str(), "rom.cfg", "x");
    EXPECT_FALSE(fs::exists(at_limit + "/rom.cfg"));
    const std::string below = folder_of(1091);
    lm_write_sidecar_in_dir(below.c_str(), "rom.cfg", "x");
    EXPECT_TRUE(fs::exists(below + "/rom.cfg"));
    lm_write_sidecar_in_dir(work().string().c_str(), "rom.cfg", "y");
    EXPECT_EQ(slurp(work() / "rom.cfg"), "y\n");
    // An empty value deletes the existing file instead of truncating it.
    lm_write_sidecar_in_dir(work().string().c_str(), "rom.cfg", "");
    EXPECT_FALSE(fs::exists(work() / "rom.cfg"));
}

TEST_F(LauncherBios, RememberedMediumIsFoundBesideTheProgram)
{
    // The Windows line ending must be stripped whole; a carriage return left on the path would
    // name a file that does not exist.
    write_file(exe() / "rom.cfg", disc_ + "\r\n");
    init(nullptr);
    EXPECT_EQ(std::string(m_.media_path), disc_);
    write_file(work() / "disc.cfg", (work() / "missing.cue").string() + "\n");
    // Removes the other source, so the missing path in disc.cfg is the sole candidate and nothing
    // good can be found in its place.
    fs::remove(exe() / "rom.cfg");
    init(nullptr);
    EXPECT_FALSE(m_.media_loaded);   // a remembered path that no longer opens is not taken
}
