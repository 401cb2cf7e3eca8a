// launcher_saves_test.cpp - memory cards and the formatter, players and the
// multitap, accessory ports, the solar texts, the battery save and the game
// password, and the host's read-back of what the launcher changed.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <string>

#include "core/launcher_model.h"
#include "core/launcher_model_saves.h"
#include "core/launcher_model_settings.h"
#include "core/launcher_ng_capi.h"
#include "core/launcher_platform.h"
#include "devices/memcard.h"
#include "launcher_test_support.h"
#include "psx_host_startup.h"
#include "startup/host_state.h"
#include "startup/launcher_callbacks.h"
#include "startup/launcher_handoff.h"
#include "user_settings.h"

using host_test::slurp;
using host_test::write_file;
using launcher_test::ModelWorld;
namespace fs = std::filesystem;

namespace {

// Runs fn in a forked child whose files cannot grow past limit bytes, which makes a write fail
// part way. The limit belongs to the process, so the test runner itself stays unrestricted. The
// child shares the disk but not the memory: files written by fn remain, while changes to the model
// or other variables end with the child.
void with_file_size_limit(rlim_t limit, const std::function<void()>& fn)
{
    const pid_t pid = fork();
    if (pid == 0) {
        // Going past the limit raises SIGXFSZ, which by default kills the process. With the signal
        // ignored, the write returns an error instead and the code under test can react to it.
        signal(SIGXFSZ, SIG_IGN);
        const rlimit lim{limit, limit};
        setrlimit(RLIMIT_FSIZE, &lim);
        fn();
        // _exit skips exit handlers and static destructors, so this copy of the test runner ends
        // here and does not go on to run the remaining tests.
        _exit(0);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    // A child that crashed or was killed by a signal fails the test, as WIFEXITED is then false.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

// Reports that the inspection took place (return value 1) but that the card is not valid, which
// separates the model's inspected flag from its formatted flag.
int present_but_invalid(const char*, MorvexLauncherCMemcard* out)
{
    out->valid = 0;
    return 1;
}

// Prepares the inputs for a PlayStation game with four players but does not call init(). The tests
// fill in info_ and settings_ first and then call init() to bring them into m_, again after each
// later change to those inputs.
class LauncherSaves : public ModelWorld {
protected:
    void SetUp() override
    {
        ModelWorld::SetUp();
        psx_profile();
        info_.max_players = 4;
    }
};

}  // namespace

TEST_F(LauncherSaves, CardsAreInspectedThroughTheHost)
{
    init();
    EXPECT_EQ(launcher_model_memcard_blocks_used(&m_, 0), 0x0025);   // no inspection at all: the preview
    EXPECT_EQ(launcher_model_memcard_blocks_used(&m_, 1), 0x0009);
    // The card slots are 0 and 1. Index 2 reads as no blocks, and setting a path for it has no
    // effect.
    EXPECT_EQ(launcher_model_memcard_blocks_used(&m_, 2), 0);
    launcher_model_set_memcard_path(&m_, 2, "/x.mcd");   // ignored

    info_.memcard_inspect = present_but_invalid;
    init();
    // Setting the path is enough to trigger the inspection: the flags checked next change without
    // a further call.
    launcher_model_set_memcard_path(&m_, 0, (work() / "none.mcd").string().c_str());
    EXPECT_TRUE(m_.memcard_inspected[0]);
    EXPECT_FALSE(m_.memcard_formatted[0]);
    EXPECT_EQ(launcher_model_memcard_blocks_used(&m_, 0), 0);

    // The host's own summary: a missing card file is a card with nothing on it.
    info_.memcard_inspect = ae_memcard_inspect;
    init();
    launcher_model_set_memcard_path(&m_, 1, (work() / "none.mcd").string().c_str());
    EXPECT_TRUE(m_.memcard_inspected[1]);
    EXPECT_FALSE(m_.memcard_formatted[1]);
    EXPECT_EQ(launcher_model_memcard_blocks_used(&m_, 1), 0);

    // A new card over an existing name changes nothing.
    const std::string taken = (work() / "taken.mcd").string();
    // The known content shows whether the existing file was touched. The slot must not take over
    // the path either, so a refused card leaves both the disk and the settings as they were.
    write_file(taken, "mine");
    launcher_model_new_memcard(&m_, 0, taken.c_str());
    EXPECT_EQ(slurp(taken), "mine");
    EXPECT_NE(std::string(m_.settings.memcard_path[0]), taken);
    const std::string fresh = (work() / "fresh.mcd").string();
    // With a free name, one call creates the file, stores its path in the slot and marks the card
    // as created and formatted.
    launcher_model_new_memcard(&m_, 0, fresh.c_str());
    EXPECT_EQ(std::string(m_.settings.memcard_path[0]), fresh);
    EXPECT_TRUE(m_.memcard_created[0]);
    EXPECT_TRUE(m_.memcard_formatted[0]);
    launcher_model_toggle_memcard(&m_, 1);
    EXPECT_EQ(m_.settings.memcard_enabled[1], 0);
}

TEST_F(LauncherSaves, TheFormatterWritesAnEmptyCardOnlyWhereNothingIs)
{
    const std::string path = (work() / "new.mcd").string();
    const mode_t old_mask = umask(022);
    ASSERT_EQ(morvexui_memcard_format_file(path.c_str()), 0);
    umask(old_mask);
    const std::string card = slurp(path);
    // A card is 1024 frames of 128 bytes, so frame f starts at byte 128 * f, as the checks below
    // use it.
    ASSERT_EQ(card.size(), 131072u);
    EXPECT_EQ(card.compare(0, 2, "MC"), 0);
    // Frame 63 repeats the header in frame 0.
    EXPECT_EQ(card.substr(63 * 128, 128), card.substr(0, 128));
    // The last byte of each of these frames is the XOR of the 127 before it. A frame with 'M', 'C'
    // and zeros, for instance, would end in 0x4D ^ 0x43 = 0x0E.
    for (int f = 0; f <= 35; f++) {
        uint8_t x = 0;
        for (int i = 0; i < 127; i++) x ^= static_cast<uint8_t>(card[128 * f + i]);
        EXPECT_EQ(static_cast<uint8_t>(card[128 * f + 127]), x) << f;
    }
    // Frames 1 to 15 are the directory, one for each save block. 0xA0 marks the block as free, and
    // 0xFFFF in bytes 8 and 9 means that no further block follows.
    for (int f = 1; f <= 15; f++) {
        EXPECT_EQ(static_cast<uint8_t>(card[128 * f]), 0xA0) << f;
        EXPECT_EQ(static_cast<uint8_t>(card[128 * f + 8]), 0xFF) << f;
        EXPECT_EQ(static_cast<uint8_t>(card[128 * f + 9]), 0xFF) << f;
    }
    // Byte 8192 is frame 64, the end of the first block. From there to the end of the card every
    // byte must be 0xFF.
    EXPECT_EQ(card.find_first_not_of('\xFF', 8192), std::string::npos);
    struct stat st;
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // The card device's own summary reader must also accept the image and find no used block.
    PsxMemcardSummary s;
    ASSERT_EQ(memcard_summary_path(path.c_str(), &s), 0);
    EXPECT_NE(s.image_valid, 0);
    EXPECT_EQ(s.blocks_used, 0);

    EXPECT_EQ(morvexui_memcard_format_file(path.c_str()), -1);   // never over an existing file
    EXPECT_EQ(slurp(path), card);
    EXPECT_EQ(morvexui_memcard_format_file(""), -1);

    const std::string cut = (work() / "cut.mcd").string();
    // 4096 bytes is 32 of the 1024 frames, so the formatter fails in the middle of the file and
    // has to remove what it has already written.
    with_file_size_limit(4096, [&] { EXPECT_EQ(morvexui_memcard_format_file(cut.c_str()), -1); });
    EXPECT_FALSE(fs::exists(cut));   // no half card left under the name
}

TEST_F(LauncherSaves, PlayersMultitapAndPorts)
{
    for (int p = 0; p < 4; p++) settings_.player_source[p] = 1;
    init();
    EXPECT_EQ(launcher_model_visible_player_count(&m_), 2);
    m_.settings.multitap = 1;
    EXPECT_EQ(launcher_model_visible_player_count(&m_), 4);
    // Player index 3 exists only with the multitap. Turning it off leaves two visible players, so
    // the selection must fall back to index 1, the last one still shown.
    m_.config_player = 3;
    launcher_model_toggle_multitap(&m_);
    EXPECT_EQ(m_.settings.multitap, 0);
    EXPECT_EQ(m_.config_player, 1);
    // The room limit is 4 although the multitap is now off, so it does not follow the visible
    // count of 2.
    EXPECT_EQ(launcher_model_netplay_room_max_players(&m_, 0), 4);

    // Accessory ports of a profile whose pads take one.
    std::memset(&info_, 0, sizeof info_);
    info_.platform_name = "NINTENDO 64";
    info_.max_players = 4;
    init();
    ASSERT_EQ(launcher_model_pak_ports(&m_), 4);
    EXPECT_EQ(launcher_model_tpak_enabled(&m_, 0), 0);
    // Choosing a ROM switches the port on and clearing it switches it off. The toggle further down
    // also works without a ROM and sets pak_enabled with it.
    launcher_model_set_tpak_rom(&m_, 0, "/roms/pokemon.gb");
    EXPECT_EQ(launcher_model_tpak_enabled(&m_, 0), 1);
    launcher_model_clear_tpak(&m_, 0);
    EXPECT_EQ(launcher_model_tpak_enabled(&m_, 0), 0);
    launcher_model_toggle_tpak(&m_, 0);
    EXPECT_EQ(launcher_model_tpak_enabled(&m_, 0), 1);
    EXPECT_EQ(m_.settings.pak_enabled[0], 1);
    // Four ports means indexes 0 to 3; index 4 reads as off.
    EXPECT_EQ(launcher_model_tpak_enabled(&m_, 4), 0);
}

TEST_F(LauncherSaves, SolarTextsAndRanges)
{
    info_.solar_supported = 1;
    init();
    // Blanks around the text are dropped. The country below is cut instead: 11 characters go in
    // and the first 7 stay.
    launcher_model_set_solar_zip(&m_, "  12345  ");
    EXPECT_STREQ(m_.settings.solar_zip, "12345");
    launcher_model_set_solar_country(&m_, "ABCDEFGHIJK");
    EXPECT_STREQ(m_.settings.solar_country, "ABCDEFG");
    // Full sun is held between 300 and 1200, so 1500 becomes 1200 and 100 becomes 300. The manual
    // step has its lower limit at 0.
    launcher_model_set_solar_full_sun(&m_, 1500);
    EXPECT_EQ(m_.settings.solar_full_sun, 1200);
    launcher_model_set_solar_full_sun(&m_, 100);
    EXPECT_EQ(m_.settings.solar_full_sun, 300);
    launcher_model_set_solar_manual_step(&m_, -2);
    EXPECT_EQ(m_.settings.solar_manual_step, 0);
    EXPECT_STREQ(launcher_model_audio_device_label(&m_), "(system default)");
}

TEST_F(LauncherSaves, TheBatterySaveIsNeverLost)
{
    const std::string save = (work() / "game.srm").string(), chosen = (work() / "other.srm").string();
    info_.sram_path = save.c_str();
    init();
    write_file(chosen, std::string(10000, 'n'));
    launcher_model_import_sram(&m_, chosen.c_str());   // no save yet: no backup, the save is created
    EXPECT_FALSE(fs::exists(save + ".bak"));
    EXPECT_EQ(slurp(save), std::string(10000, 'n'));

    // The old save and the import differ in both letter and length, so each later comparison shows
    // which of the two is on disk.
    write_file(save, std::string(9000, 'o'));
    launcher_model_import_sram(&m_, (work() / "missing.srm").string().c_str());
    EXPECT_EQ(slurp(save), std::string(9000, 'o'));

    // The limit lies between the two sizes: a 9000-byte backup still fits, but the 10000-byte
    // import does not. The failure therefore hits the import itself and not the backup before it.
    with_file_size_limit(9500, [&] { launcher_model_import_sram(&m_, chosen.c_str()); });
    EXPECT_EQ(slurp(save), std::string(9000, 'o'));   // the cut import left the save alone

    fs::remove(save + ".bak");
    fs::create_directories(save + ".bak");   // the backup cannot be written: the save stays
    // A file inside keeps the directory in place, because remove() and rename() can get rid of an
    // empty directory but not a filled one.
    write_file(save + ".bak/keep", "x");
    launcher_model_clear_sram(&m_);
    EXPECT_EQ(slurp(save), std::string(9000, 'o'));
    fs::remove_all(save + ".bak");
    // With the name free again the same call succeeds, and the old save is found in the backup.
    launcher_model_clear_sram(&m_);
    EXPECT_FALSE(fs::exists(save));
    EXPECT_EQ(slurp(save + ".bak"), std::string(9000, 'o'));

    // A save path whose ".bak" does not fit refuses both operations.
    std::string deep = work().string();
    while (deep.size() < 600) deep += "/" + std::string(100, 'd');
    // Each added part is 101 characters with its slash, so every name stays within the usual
    // 255-character limit while the path as a whole passes 600.
    fs::create_directories(deep);
    // sram_path is a bare pointer; static storage keeps the text alive beyond the end of the test
    // body.
    static std::string long_save;
    long_save = deep + "/g.srm";
    write_file(long_save, "keep");
    info_.sram_path = long_save.c_str();
    init();
    launcher_model_clear_sram(&m_);
    launcher_model_import_sram(&m_, chosen.c_str());
    EXPECT_EQ(slurp(long_save), "keep");
}

TEST_F(LauncherSaves, ThePasswordRecord)
{
    const std::string save = (work() / "game.sav").string();
    info_.password_record_path = save.c_str();
    init();
    launcher_model_password_commit(&m_, "1234-5678-1234");
    EXPECT_STREQ(m_.password_text, "1234-5678-1234");
    const std::string first = slurp(save);
    EXPECT_EQ(first.size(), 2048u);
    // Separators are not part of the stored password: blanks in place of dashes must give a
    // byte-identical file.
    launcher_model_password_commit(&m_, "1234 5678 1234");
    EXPECT_EQ(slurp(save), first);

    // These differ from the accepted password only in the last character, which is wrong or
    // absent. Each is tried on a path with no file, so even an empty file left behind would show.
    for (const char* bad : {"1234-5678-1239", "1234-5678-1230", "1234-5678-123"}) {
        SCOPED_TRACE(bad);
        const std::string other = (work() / "untouched.sav").string();
        info_.password_record_path = other.c_str();
        init();
        launcher_model_password_commit(&m_, bad);
        EXPECT_FALSE(fs::exists(other));   // never opened
    }
    // An existing short save grows to its size; a larger offset grows it to the record's end.
    write_file(save, std::string(100, 'g'));
    info_.password_record_path = save.c_str();
    init();
    launcher_model_password_commit(&m_, "8888-8888-8888");
    EXPECT_EQ(slurp(save).size(), 2048u);
    // The record takes the first 22 bytes at offset 0, so 78 of the 100 old bytes follow it. At
    // offset 4000 the same record ends at 4000 + 22 = 4022, the file size expected below.
    EXPECT_EQ(slurp(save).substr(22, 78), std::string(78, 'g'));   // the game's bytes past the record stay
    info_.password_record_offset = 4000;
    init();
    launcher_model_password_commit(&m_, "8888-8888-8888");
    EXPECT_EQ(slurp(save).size(), 4022u);
    // A check byte off by one reads as no password.
    std::string bytes = slurp(save);
    // Byte 4021 is the last one of the record. The reload must then clear the text and not keep
    // the password committed before.
    bytes[4021] = static_cast<char>(bytes[4021] + 1);
    write_file(save, bytes);
    launcher_model_password_reload(&m_);
    EXPECT_STREQ(m_.password_text, "");

    const std::string txt = (work() / "password.txt").string();
    // Without a record path the password goes to the text file. There "ABC-DEF" is accepted
    // although it is no twelve-digit password, and a newline is added in the file but not in the
    // model.
    info_.password_record_path = nullptr;
    info_.password_text_path = txt.c_str();
    init();
    launcher_model_password_commit(&m_, "ABC-DEF");
    EXPECT_EQ(slurp(txt), "ABC-DEF\n");
    EXPECT_STREQ(m_.password_text, "ABC-DEF");
}

//---- into the host ---------------------------------------------------------------------------------------------
namespace {
// Stands in for opening a window: it resets the platform, gives it a logical size and reports
// success with 1.
int  fake_open(LauncherPlatform* p, const char*, int, int)
{
    *p = LauncherPlatform{};
    p->logical_width = 1100;
    p->logical_height = 880;
    return 1;
}
void fake_close(LauncherPlatform* p) { *p = LauncherPlatform{}; }
// Plays the part of the user: it makes three changes through the model's own operations and
// returns 1, which the handoff turns into HOST_LAUNCHER_PLAY.
int  fake_play(LauncherPlatform*, LauncherModel* m, const LauncherTheme*)
{
    launcher_model_toggle_memcard(m, 1);
    launcher_model_set_vsync(m, 2);
    launcher_model_cycle_interp_fps(m);
    return 1;
}
}  // namespace

// Runs the whole handoff with a fake window and a fake session, then looks for the changes in
// three places: the saved settings file, the launch request and the live host settings.
TEST(LauncherIntoTheHost, ChangesReachSettingsTomlAndTheGame)
{
    host_test::TempDir dir;
    host_test::reset_host();
    launcher_callbacks_reset();
    g_headless = true;
    g_lnch_settings_path = dir / "settings.toml";
    host_test::Args args{"vandrosel"};
    HostLaunchRequest req = host_test::request_for(args);
    req.memcard_dir = dir / "memcards";
    // Both cards start inserted, so the toggle of slot 1 shows up as a change from true to false.
    req.card_inserted[0] = req.card_inserted[1] = true;
    g_host_settings.frame_interpolation_fps = 0;
    host_test::ScopedEnv video("SDL_VIDEO_DRIVER", "dummy");
    // Starting from the default hooks keeps every entry that is not replaced below at its real
    // function.
    LauncherEntryHooks hooks = launcher_entry_default_hooks();
    hooks.platform_open = fake_open;
    hooks.platform_close = fake_close;
    hooks.platform_set_icon = [](LauncherPlatform*, const char*) {};
    hooks.backend_run = fake_play;
    launcher_entry_set_hooks(&hooks);
    launcher_files_set_exe_dir(dir.path().string().c_str());
    const fs::path old = fs::current_path();
    fs::current_path(dir.path());
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    const int r = launcher_handoff_run(req, dir.path(), nullptr);
    testing::internal::GetCapturedStdout();
    testing::internal::GetCapturedStderr();
    // The working directory, the executable directory and the hooks belong to the whole process,
    // so they are put back before the results are checked.
    fs::current_path(old);
    launcher_files_set_exe_dir(nullptr);
    launcher_entry_set_hooks(nullptr);
    EXPECT_EQ(r, HOST_LAUNCHER_PLAY);
    const VandroselV4::UserSettings u = VandroselV4::load_user_settings(dir / "settings.toml");
    // Slot 1 of the model is enable2 in the file. The has_ flag shows that the file really
    // contains the value and that false is not just a default.
    EXPECT_TRUE(u.has_enable2);
    EXPECT_FALSE(u.enable2);
    // The numbering differs between the two sides: the model was set to 2 and the host stores 0.
    EXPECT_EQ(u.vsync, 0);
    EXPECT_EQ(u.frame_interpolation_fps, 90);
    EXPECT_FALSE(req.card_inserted[1]);   // the game starts with them
    EXPECT_EQ(g_host_settings.vsync, 0);
    EXPECT_EQ(g_host_settings.frame_interpolation_fps, 90);
    host_test::reset_host();
}
