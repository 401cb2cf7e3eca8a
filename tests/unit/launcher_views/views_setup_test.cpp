// views_setup_test.cpp - the first-run setup screens over a Dear ImGui
// context with a built atlas and no renderer: the text comparisons, the
// progress dialog's status cut, colours and bar, the wizard's pages over
// model states, and the system panel with its BIOS picker. What was drawn
// is read back from the screens' probes and Dear ImGui's popup stack.
#include <gtest/gtest.h>

#include <imgui.h>
#include <imgui_internal.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>

#include "core/launcher_model.h"
#include "core/launcher_model_setup.h"
#include "core/launcher_text.h"
#include "core/launcher_theme.h"
#include "views/launcher_setup_views.h"
#include "views/launcher_view_loop.h"
#include "views/launcher_views.h"
#include "views_test_support.h"

namespace {

using views_test::TempDir;
using views_test::write_file;

// Each test gets its own Dear ImGui context, host info, model and theme. Host options go into
// info_ before init() builds the model from it; after that a test sets model fields directly and
// draws frames, so most states are reached without a real job or a real pick.
class SetupViews : public testing::Test {
protected:
    void SetUp() override
    {
        ImGui::CreateContext();
        ImGuiIO& io = ImGui::GetIO();
        // A null name keeps Dear ImGui from reading or writing its ini file, so no window position
        // carries over from one test or run to the next.
        io.IniFilename = nullptr;
        // There is no platform backend to supply the display size and the frame time, so both are
        // set here; NewFrame() asserts on a negative size or a zero time step.
        io.DisplaySize = ImVec2(1100, 880);
        io.DeltaTime = 1.0f / 60.0f;
        io.Fonts->AddFontDefault();
        // Text is measured from this atlas. With no renderer to build it on first use, it has to
        // be built before the first NewFrame().
        io.Fonts->Build();
        theme_ = launcher_theme_for("psx");
        // A global pointer into the fixture. It is valid only as long as this object, so
        // TearDown() sets it back to null.
        g_th = &theme_;
        // Tests look at g_picker and draw the picker themselves, which needs the built-in one. The
        // setting lives outside the fixture, so TearDown() puts it back to 0.
        setup_pick_force_builtin(1);
        info_.title = "Setup Test";
        info_.platform_name = "Sony PlayStation";
        info_.platform_id = "psx";
        info_.media_noun = "Disc";
        info_.bios_supported = 1;
        info_.setup_host_present = 1;
        info_.no_sidecar_files = 1;   // a pick writes no bios.cfg or disc.cfg into the working folder
    }
    void TearDown() override
    {
        // The picker state is global and a test may end with the picker still open, as the title
        // and filter test does; cancelling keeps that from reaching the next test.
        setup_pick_cancel();
        setup_pick_force_builtin(0);
        g_th = nullptr;
        ImGui::DestroyContext();
    }
    // May be called again within one test, to build the model anew after info_ has changed. A null
    // media means that no disc is named at the start.
    void init(const char* media = nullptr) { launcher_model_init(&m_, nullptr, &info_, media); }
    // One frame of the given body inside a full-size window.
    template <typename F>
    void frame(F body)
    {
        ImGui::NewFrame();
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(1100, 880));
        // The name matters: the picker test finds this window as "w" and computes button ids from
        // it.
        ImGui::Begin("w", nullptr, ImGuiWindowFlags_NoDecoration);
        body();
        ImGui::End();
        ImGui::Render();
    }
    // Two frames of the wizard (a popup shows from its second frame); the probe holds the last.
    const SetupWizardProbe& wizard()
    {
        for (int i = 0; i < 2; i++) {
            // Started anew for each frame, so that texts and buttons of the first frame do not mix
            // with those of the last.
            launcher_setup_wizard_probe_start();
            frame([&] { draw_setup_wizard_modal(&m_, theme_); });
        }
        return *launcher_setup_wizard_probe();
    }
    const SetupWizardProbe& system_panel()
    {
        // One frame is enough here, since the panel is drawn straight into the window and not into
        // a popup.
        launcher_setup_wizard_probe_start();
        frame([&] { draw_system_controls(&m_, theme_); });
        return *launcher_setup_wizard_probe();
    }
    const SetupProgressProbe& progress()
    {
        // Two frames for the same reason as in wizard(): the dialog is a popup.
        for (int i = 0; i < 2; i++) frame([&] { draw_setup_progress_modal(&m_, theme_); });
        return *launcher_setup_progress_probe();
    }
    // The braces zero the struct, so a callback that a test does not set is null and an option it
    // does not set is off.
    MorvexLauncherCGameInfo info_{};
    LauncherModel           m_;
    LauncherTheme           theme_;
};

// Compares whole texts, not parts of them: a wrapped paragraph has to be given in full, exactly as
// the screen recorded it.
bool has_text(const SetupWizardProbe& p, const std::string& text)
{
    for (int i = 0; i < p.text_count; i++)
        if (text == p.texts[i]) return true;
    return false;
}

// The label is compared with its "##" suffix included, such as "Use OpenBIOS##setup". The result
// points into the probe and is null when no such button was recorded, so tests assert on it before
// reading its fields.
const SetupProbeButton* button(const SetupWizardProbe& p, const char* label)
{
    for (int i = 0; i < p.button_count; i++)
        if (std::strcmp(p.buttons[i].label, label) == 0) return &p.buttons[i];
    return nullptr;
}

// The index of a text the probe recorded; -1 when it was not drawn.
int text_at(const SetupWizardProbe& p, const std::string& text)
{
    for (int i = 0; i < p.text_count; i++)
        if (text == p.texts[i]) return i;
    return -1;
}

// A toolchain download held until its cancel.
std::atomic<bool> g_download_released{false};
// Atomic, as are the flag above and its uses: the download waits on the job's worker thread while
// the test thread changes both.
std::atomic<int> g_download_cancels{0};
// Stands in for a host's download. It ignores its path and progress arguments, polls the flag
// every millisecond, then fails with 0 and an error text. It has no timeout, so a test that starts
// it must set g_download_released before joining the job.
int held_download(int, const char*, char* err, size_t err_size, LauncherJobProgressFn, void*)
{
    while (!g_download_released) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    std::snprintf(err, err_size, "Toolchain download cancelled.");
    return 0;
}
// The host's cancel callback. It counts before it releases, so a worker that sees the flag set can
// rely on the count being up to date.
void release_download()
{
    g_download_cancels++;
    g_download_released = true;
}

// Matches by prefix, so a window name that goes on after the given text, for example with an id
// suffix, still counts.
bool popup_open(const char* name)
{
    // A popup that was opened but not yet begun is on the stack without a window, hence the null
    // check. Such a popup does not count as open here.
    for (const ImGuiPopupData& d : ImGui::GetCurrentContext()->OpenPopupStack)
        if (d.Window != nullptr && std::strncmp(d.Window->Name, name, std::strlen(name)) == 0) return true;
    return false;
}

}  // namespace

//---- text comparisons ------------------------------------------------------------------------------------
TEST(SetupText, CaseFoldingComparisons)
{
    // The second argument is searched for anywhere in the first, whatever the case. An empty one
    // is found in any text, while a null on either side gives false.
    EXPECT_TRUE(setup_plat_contains_ci("Sony PlayStation", "PLAYSTATION"));
    EXPECT_TRUE(setup_plat_contains_ci("my psx box", "PSX"));
    EXPECT_TRUE(setup_plat_contains_ci("x", ""));
    EXPECT_FALSE(setup_plat_contains_ci("", "PSX"));
    EXPECT_FALSE(setup_plat_contains_ci(nullptr, "PSX"));
    EXPECT_FALSE(setup_plat_contains_ci("PSX", nullptr));
    EXPECT_FALSE(setup_plat_contains_ci("PS", "PSX"));
    EXPECT_TRUE(lps_streq_ci(".BIN", ".bin"));
    // One string is a prefix of the other, tried in both orders, so a comparison that stopped at
    // the end of either side would fail one of the two.
    EXPECT_FALSE(lps_streq_ci(".bin2", ".bin"));
    EXPECT_FALSE(lps_streq_ci(".bin", ".bin2"));
    EXPECT_FALSE(lps_streq_ci("\xC3\x89", "\xC3\xA9"));   // only ASCII letters fold
}

//---- the progress dialog ---------------------------------------------------------------------------------
TEST_F(SetupViews, ProgressStatusColoursFollowTheWarningRules)
{
    init();
    // Only the flag is set and no job is started. The dialog is drawn from the model's fields, so
    // this is enough to show it.
    m_.setup_job_running = true;
    // A null shown leaves the text unchecked and tests the colour alone. "WARNING" counts only at
    // the very start, so "Step 2 WARNING" stays ordinary, while "Do not close" and "DO NOT" count
    // further in as well.
    const struct { const char* why; const char* status; const char* shown; bool warn; } cases[] = {
        {"empty status", "", "Working…", false},
        {"WARNING at the start", "WARNING: x", "WARNING: x", true},
        {"Do not close inside", "Copying. Do not close the launcher", nullptr, true},
        {"DO NOT inside", "Unpacking, DO NOT unplug", nullptr, true},
        {"warning later in the text is ordinary", "Step 2 WARNING", nullptr, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        std::snprintf(m_.setup_status, sizeof m_.setup_status, "%s", c.status);
        const SetupProgressProbe& p = progress();
        if (c.shown != nullptr) {
            EXPECT_STREQ(p.status, c.shown);
        }
        EXPECT_EQ(p.status_warn, c.warn);
        EXPECT_TRUE(popup_open("Setup progress"));
    }
}

TEST_F(SetupViews, ALongStatusIsCutToTwoLinesOnCharacterBoundariesAndTheBarStaysPut)
{
    init();
    m_.setup_job_running = true;
    std::snprintf(m_.setup_status, sizeof m_.setup_status, "one line");
    // A copy and not a reference, because the loop below draws the dialog again and still needs
    // the bar position measured with a one-line status.
    const SetupProgressProbe one = progress();
    const float line = ImGui::GetTextLineHeight();
    // Room for two lines and one pixel of slack: with a line height of 13 the limit is 27.
    EXPECT_FLOAT_EQ(one.status_limit, line * 2.0f + 1.0f);

    // Words, then 2- and 3-byte characters without spaces, so the cut may fall anywhere.
    const char* fillers[] = {"word ", "\xC3\xA9t\xC3\xA9", "xx\xE2\x82\xAC"};
    for (const char* f : fillers) {
        SCOPED_TRACE(f);
        // Each filler is 5 bytes long, so the loop below ends after 49 copies with 245 bytes,
        // because 245 + 5 is no longer under 250.
        std::string s;
        while (s.size() + std::strlen(f) < 250) s += f;
        std::snprintf(m_.setup_status, sizeof m_.setup_status, "%s", s.c_str());
        const SetupProgressProbe& p = progress();
        const std::string shown = p.status;
        // The ellipsis takes 3 bytes in UTF-8. With a shorter text the size() - 3 below would wrap
        // around to a huge value.
        ASSERT_GE(shown.size(), 3u);
        EXPECT_EQ(shown.substr(shown.size() - 3), "…");
        // Measures the height of the cut text when wrapped at 480 less the window padding on both
        // sides; a padding of 8 gives a width of 464.
        EXPECT_LE(ImGui::CalcTextSize(p.status, nullptr, false, 480.0f - 2 * ImGui::GetStyle().WindowPadding.x).y,
                  p.status_limit);
        // Compares what was kept, without the ellipsis, with the same number of bytes from the
        // start of the full text.
        EXPECT_EQ(s.compare(0, shown.size() - 3, shown, 0, shown.size() - 3), 0) << "not a prefix";
        const unsigned char last = static_cast<unsigned char>(shown[shown.size() - 4]);
        // The first byte that was dropped. If 123 bytes are shown, 120 of them were kept, and this
        // is s[120].
        const unsigned char next = static_cast<unsigned char>(s[shown.size() - 3]);
        // UTF-8 continuation bytes have 10 as their top bits. 0xA9 & 0xC0 is 0x80, so a cut before
        // it would split a character; 0xC3 & 0xC0 is 0xC0, which starts one.
        EXPECT_NE(next & 0xC0, 0x80) << "cut inside a character (last byte kept " << int(last) << ")";
        // The bar sits at the same height as under a one-line status, so it does not jump while
        // the status text changes.
        EXPECT_FLOAT_EQ(p.bar_top, one.bar_top);
    }
}

TEST_F(SetupViews, TheBarFillsFromTheProgressOrElseTheSpinner)
{
    init();
    m_.setup_job_running = true;
    // A negative progress means that none is known, and the spinner value fills the bar. Zero is a
    // real progress: with a spinner of 0.7 the bar still stays empty.
    const struct { float progress, spinner, fill; } cases[] = {{-1.0f, 0.4f, 0.4f}, {0.0f, 0.7f, 0.0f}, {0.0f, 0.0f, 0.0f}, {0.6f, 0.1f, 0.6f}};
    for (const auto& c : cases) {
        m_.setup_job_progress = c.progress;
        m_.setup_job_spinner = c.spinner;
        EXPECT_FLOAT_EQ(progress().fraction, c.fill) << c.progress << " " << c.spinner;
    }
}

// Cancel is offered while a toolchain job may download and the host can stop
// it; pressed, it asks the host and stays disabled until the job ends. An
// install from an archive, or a host without the cancel, offers none.
TEST_F(SetupViews, TheProgressDialogOffersCancelOnlyForADownload)
{
    info_.toolchain_supported = 1;
    info_.ensure_toolchain = held_download;
    const struct { bool download, host_cancels, offered; } cases[] = {
        {false, true, false}, {true, false, false}, {true, true, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.download << c.host_cancels);
        // A null callback is how a host says that it cannot stop a download.
        info_.toolchain_download_cancel = c.host_cancels ? release_download : nullptr;
        init();
        // The case before leaves the flag set, and a worker that started with it set would end at
        // once. Both globals are reset before the job starts.
        g_download_released = false;
        g_download_cancels = 0;
        m_.toolchain_auto_download = c.download;
        launcher_copy(m_.toolchain_zip_path, "/packs/cmake-clang-v1.zip");
        launcher_model_start_ensure_toolchain(&m_);
        ASSERT_TRUE(m_.setup_job_running);
        const SetupProgressProbe& p = progress();
        EXPECT_EQ(p.cancel_shown, c.offered);
        if (c.offered) {
            EXPECT_TRUE(p.cancel_enabled);
            ImGuiWindow* w = nullptr;
            for (ImGuiWindow* win : ImGui::GetCurrentContext()->Windows)
                if (std::strncmp(win->Name, "Setup progress", 14) == 0) w = win;
            ASSERT_NE(w, nullptr);
            // With "###" only the part from there on is hashed, so the id stays the same whatever
            // visible label stands in front of it.
            const ImGuiID cancel = w->GetID("###setup_cancel");
            // ActivateItemByID() takes effect in the frame after the call, so one pass is not
            // enough. The loop stops at the first cancel and the upper bound keeps a dead button
            // from hanging the test.
            for (int i = 0; i < 3 && g_download_cancels == 0; i++) {
                ImGui::NewFrame();
                ImGui::ActivateItemByID(cancel);
                draw_setup_progress_modal(&m_, theme_);
                ImGui::Render();
            }
            EXPECT_EQ(g_download_cancels, 1);
            EXPECT_TRUE(m_.setup_job_cancelling);
            EXPECT_STREQ(m_.setup_status, "Cancelling the download…");
            EXPECT_FALSE(progress().cancel_enabled);   // nothing polled: the job is still running here
        }
        // In the cases without a cancel nothing has released the worker yet. It has to be let go
        // before the join, which would otherwise wait forever, and joined before the next init()
        // rebuilds the model.
        g_download_released = true;
        launcher_setup_join_for_exit(&m_);
    }
}

//---- the wizard --------------------------------------------------------------------------------------------
// A failure shows right under the page's heading, above the page's steps,
// on the toolchain page and on the media page alike.
TEST_F(SetupViews, AFailureShowsUnderThePagesHeading)
{
    init();
    // With a toolchain needed the wizard has two pages: step 0 for the toolchain and step 1 for
    // the media.
    m_.toolchain_needed = true;
    std::snprintf(m_.setup_error, sizeof m_.setup_error, "Toolchain download cancelled.");
    const struct { int step; const char* heading; const char* first_step; } pages[] = {
        {0, "Build tools", "1. Portable toolchain"}, {1, "Setup required", "1. PlayStation BIOS (optional)"}};
    for (const auto& page : pages) {
        SCOPED_TRACE(page.heading);
        m_.setup_wizard_step = page.step;
        const SetupWizardProbe& p = wizard();
        const int heading = text_at(p, page.heading), error = text_at(p, m_.setup_error);
        // text_at() gives -1 for a missing text, and the next check would then compare with index
        // 1; stopping here names the real cause.
        ASSERT_GE(heading, 0);
        EXPECT_EQ(error, heading + 2) << "the heading, its note, then the failure";
        // A first step that was not drawn gives -1 and fails this check too.
        EXPECT_LT(error, text_at(p, page.first_step));
    }
}

TEST_F(SetupViews, AFirstRunShowsThePlayStationMediaPage)
{
    init();
    ASSERT_TRUE(m_.setup_wizard_open);
    const SetupWizardProbe& p = wizard();
    EXPECT_TRUE(p.wizard_drawn);
    // No toolchain is needed in this setup, so the wizard opens on the media page and not on page
    // 0.
    EXPECT_EQ(p.page, 1);
    EXPECT_TRUE(has_text(p, "Setup required"));
    // Built from the title and the media noun that SetUp() put into info_.
    EXPECT_TRUE(has_text(p, "Setup Test needs a Disc to launch. You must legally own the dumps."));
    EXPECT_TRUE(has_text(p, "1. PlayStation BIOS (optional)"));
    EXPECT_TRUE(has_text(p, "OpenBIOS"));
    EXPECT_TRUE(has_text(p, "2. Disc image"));
    ASSERT_NE(button(p, "Use OpenBIOS##setup"), nullptr);
    // The button is drawn but disabled, since OpenBIOS is what a fresh model without a BIOS path
    // already uses.
    EXPECT_FALSE(button(p, "Use OpenBIOS##setup")->enabled);
    const SetupProbeButton* go = button(p, "Continue to launcher");
    ASSERT_NE(go, nullptr);
    EXPECT_FALSE(go->enabled);
    EXPECT_STREQ(go->why, "Select a Disc first");
    EXPECT_NE(button(p, "Quit"), nullptr);
}

// With a long BIOS path in the row, both of its buttons stay inside the
// modal (the path gives way). The BIOS row shows such a path in a setup
// with a retail dump.
TEST_F(SetupViews, TheBiosRowsButtonsFitBesideALongPath)
{
    // The launcher's own style and font size, as its window draws them.
    launcher_build_style(theme_);
    ImGuiIO& io = ImGui::GetIO();
    // Button widths depend on the font size, so the atlas from SetUp() is replaced by one at the
    // theme's size. Dear ImGui allows this only between frames, so it is done before wizard()
    // draws.
    io.Fonts->Clear();
    ImFontConfig font;
    font.SizePixels = theme_.font_size;
    io.Fonts->AddFontDefault(&font);
    io.Fonts->Build();
    init();
    // Only the layout is tested, so the file does not have to exist.
    std::snprintf(m_.settings.bios_path, sizeof m_.settings.bios_path, "%s",
                  "/home/player/some/long/folder/of/dumps/and/more/folders/SCPH1001.BIN");
    const SetupWizardProbe& p = wizard();
    for (const char* label : {"Browse BIOS##setup", "Use OpenBIOS##setup"}) {
        SCOPED_TRACE(label);
        ASSERT_NE(button(p, label), nullptr);
        EXPECT_TRUE(button(p, label)->inside);
    }
}

TEST_F(SetupViews, PressingQuitEndsWithResultTwo)
{
    init();
    // Draws the wizard once so that its window exists; the search below finds nothing before that.
    wizard();
    // Press "Quit" with the keyboard: focus it by its id and activate it.
    ImGuiWindow* w = nullptr;
    for (ImGuiWindow* win : ImGui::GetCurrentContext()->Windows)
        if (std::strncmp(win->Name, "First-run setup", 15) == 0) w = win;
    ASSERT_NE(w, nullptr);
    // The id is hashed from the label and the window's own id, so this matches only while the
    // button is drawn directly in the modal, outside any child window or pushed id.
    const ImGuiID quit = w->GetID("Quit");
    for (int i = 0; i < 3 && m_.exit_action == LAUNCHER_EXIT_STAY; i++) {
        ImGui::NewFrame();
        ImGui::ActivateItemByID(quit);
        draw_setup_wizard_modal(&m_, theme_);
        ImGui::Render();
    }
    EXPECT_EQ(m_.exit_action, LAUNCHER_EXIT_CLOSE);
}

TEST_F(SetupViews, FindOtherDiscsNeedsSomeButNotAllDiscsLocated)
{
    TempDir dir;
    // The disc entries below keep pointers into these two strings, so the strings have to outlive
    // every use of info_.discs.
    const std::string d1 = (dir / "game (Disc 1).cue").string(), d2 = (dir / "game (Disc 2).cue").string();
    MorvexLauncherCDiscEntry discs[2] = {{1, "", d1.c_str()}, {2, "", d2.c_str()}};
    info_.discs = discs;
    info_.disc_count = 2;
    // The button is enabled only with one disc found and one still missing. With none there is
    // nothing to start from, and the tip says so; with both it is disabled without a tip.
    const struct { const char* why; bool one, two, enabled; const char* tip; } cases[] = {
        {"none located", false, false, false, "Pick one disc first, then this looks for the rest."},
        {"one located", true, false, true, ""},
        {"both located", true, true, false, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        // Both files go first, so each case starts from an empty folder, and init() runs after the
        // wanted ones are written so that the model finds them.
        std::filesystem::remove(d1);
        std::filesystem::remove(d2);
        if (c.one) write_file(d1, "FILE");
        if (c.two) write_file(d2, "FILE");
        init();
        const SetupWizardProbe& p = wizard();
        EXPECT_TRUE(has_text(p, "2. Disc images (2)"));
        const SetupProbeButton* b = button(p, "Find other discs");
        ASSERT_NE(b, nullptr);
        EXPECT_EQ(b->enabled, c.enabled);
        EXPECT_STREQ(b->why, c.tip);
    }
}

TEST_F(SetupViews, ATrackImageNamesItsExtension)
{
    TempDir dir;
    const std::string bin = (dir / "track01.BIN").string();
    // Sixteen raw CD sectors of 2352 bytes, 37632 zero bytes in all.
    write_file(bin, std::string(2352 * 16, '\0'));
    info_.setup_required = 1;   // the host asks for the wizard with a disc chosen
    init(bin.c_str());
    ASSERT_TRUE(m_.media_loaded);
    const SetupWizardProbe& p = wizard();
    EXPECT_TRUE(has_text(p, "You picked a track image (.BIN). Prefer the matching .cue in the same folder so "
                            "multitrack discs are handled correctly."));
}

// The disc the host named but refused: the disc row says it is needed and
// shows the host's reason under the verdict.
TEST_F(SetupViews, ARefusedDiscShowsTheHostsReason)
{
    TempDir dir;
    const std::string cue = (dir / "other.cue").string();
    write_file(cue, "FILE");
    info_.setup_required = 1;
    // A lambda without captures, which converts to the plain function pointer the host struct
    // holds. It answers for any path; verdict 3 is the refusal that the texts below report.
    info_.disc_verify = [](const char*, MorvexLauncherCDiscVerify* out) {
        out->verdict = 3;
        out->identified = 1;
        std::snprintf(out->message, sizeof out->message, "This is not the title's disc TKRZ-00417.");
        return 1;
    };
    init(cue.c_str());
    const SetupWizardProbe& p = wizard();
    EXPECT_TRUE(has_text(p, "Needed"));
    EXPECT_TRUE(has_text(p, "Disc verification failed"));
    EXPECT_TRUE(has_text(p, "This is not the title's disc TKRZ-00417."));
}

// A generated build's page only confirms the disc and BIOS. It says what is
// missing or refused now, not that earlier choices were cleared: showing it
// clears nothing.
TEST_F(SetupViews, TheConfirmPageSaysWhatIsMissingAndClaimsNothingCleared)
{
    TempDir dir;
    const std::string notes = (dir / "notes.iso").string();
    write_file(notes, "not a disc");
    info_.setup_required = 1;
    info_.generate = [](const char*, char*, size_t, char*, size_t, LauncherJobProgressFn, void*) { return 1; };
    info_.disc_verify = [](const char*, MorvexLauncherCDiscVerify* out) {
        out->verdict = 3;
        std::snprintf(out->message, sizeof out->message, "No ISO9660 CD001 header was found.");
        return 1;
    };
    const struct {
        const char* why;
        const char* disc;
        const char* said;
    } cases[] = {
        {"a refused --disc", notes.c_str(), "The Disc chosen for this start cannot be played; the reason is shown below."},
        {"no disc", nullptr, "No playable Disc is chosen yet."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        init(c.disc);
        // Checks the precondition: without it the wizard would show another page, and the text
        // checks below would fail for an unrelated reason.
        ASSERT_EQ(launcher_model_setup_media_confirm_only(&m_), 1);
        const SetupWizardProbe& p = wizard();
        EXPECT_TRUE(has_text(p, "Confirm BIOS and Disc"));
        EXPECT_TRUE(has_text(p, "This build is already generated. Select a PlayStation BIOS (or keep OpenBIOS) and a "
                                "Redump-style .cue with sibling .bin tracks so Setup Test can launch."));
        EXPECT_TRUE(has_text(p, c.said));
        // Looks inside each recorded text, because has_text() matches only whole ones and would
        // miss the word within a sentence.
        for (int i = 0; i < p.text_count; i++) EXPECT_EQ(std::string(p.texts[i]).find("cleared"), std::string::npos) << p.texts[i];
    }
}

TEST_F(SetupViews, BackFromTheMediaPageReturnsToTheToolchainPageAndClearsTheTexts)
{
    init();
    m_.toolchain_needed = true;
    m_.setup_wizard_step = 1;
    // Both texts are filled beforehand, so finding them empty after the press shows that going
    // back cleared them.
    std::snprintf(m_.setup_status, sizeof m_.setup_status, "status");
    std::snprintf(m_.setup_error, sizeof m_.setup_error, "error");
    const SetupWizardProbe& p = wizard();
    ASSERT_NE(button(p, "Back"), nullptr);
    ImGuiWindow* w = nullptr;
    for (ImGuiWindow* win : ImGui::GetCurrentContext()->Windows)
        if (std::strncmp(win->Name, "First-run setup", 15) == 0) w = win;
    ASSERT_NE(w, nullptr);
    const ImGuiID back = w->GetID("Back");
    for (int i = 0; i < 3 && m_.setup_wizard_step != 0; i++) {
        ImGui::NewFrame();
        ImGui::ActivateItemByID(back);
        draw_setup_wizard_modal(&m_, theme_);
        ImGui::Render();
    }
    EXPECT_EQ(m_.setup_wizard_step, 0);
    EXPECT_STREQ(m_.setup_status, "");
    EXPECT_STREQ(m_.setup_error, "");
    const SetupWizardProbe& again = wizard();
    EXPECT_EQ(again.page, 0);
    EXPECT_TRUE(has_text(again, "Build tools"));
    EXPECT_NE(button(again, "Next##tc_next"), nullptr);
}

TEST_F(SetupViews, WhileAJobRunsOnlyTheProgressDialogExists)
{
    init();
    // Opens the wizard's popup first, so that the checks below show a popup being closed and not
    // one that never opened.
    wizard();
    EXPECT_TRUE(popup_open("First-run setup"));
    m_.setup_job_running = true;   // no worker: the poll finds no job record and keeps the flag
    const SetupWizardProbe& p = wizard();
    EXPECT_FALSE(p.wizard_drawn);
    EXPECT_FALSE(popup_open("First-run setup"));
    EXPECT_TRUE(popup_open("Setup progress"));
}

TEST_F(SetupViews, ContinueGivesItsReasonsInOrder)
{
    TempDir dir;
    const std::string cue = (dir / "game.cue").string();
    write_file(cue, "FILE \"game.bin\" BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n");
    write_file(dir / "game.bin", std::string(2352 * 16, '\0'));
    info_.netplay_supported = 0;
    init(cue.c_str());
    // Room for a reason that has to be put together, such as one naming the media. The returned
    // text may lie in here, so it is checked before the next call.
    char buf[128];
    LauncherModel base = m_;
    // Where a case sets two obstacles, the expected text shows which one wins. The order is media,
    // running job, BIOS rebuild, BIOS check, then the disc mount, and a refused mount blocks only
    // when netplay is available. A null reason means that Continue is allowed.
    const struct { const char* why; void (*set)(LauncherModel*); const char* reason; } cases[] = {
        {"no media", [](LauncherModel* m) { m->media_loaded = false; }, "Select a Disc first"},
        {"empty path beats a job", [](LauncherModel* m) { m->media_path[0] = '\0'; m->setup_job_running = true; },
         "Select a Disc first"},
        {"a job beats the BIOS", [](LauncherModel* m) { m->setup_job_running = true; m->bios_usable = false; },
         "Wait for the current job to finish"},
        {"a rebuild beats the check",
         [](LauncherModel* m) {
             std::snprintf(m->settings.bios_path, sizeof m->settings.bios_path, "/x/scph1001.bin");
             m->bios_needs_prepare = true;
             m->bios_usable = false;
         },
         "Generate & rebuild with this BIOS first, or switch to OpenBIOS"},
        {"an unusable BIOS", [](LauncherModel* m) { m->bios_usable = false; }, "BIOS check required"},
        {"a refused mount with netplay",
         [](LauncherModel* m) { m->bios_usable = true; m->netplay_available = true; m->disc_verdict = 3; },
         "Disc mount / track layout not accepted"},
        {"a refused mount without netplay", [](LauncherModel* m) { m->bios_usable = true; m->disc_verdict = 3; }, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        // Starts each case from the same untouched model, so the changes of one case do not add up
        // with those of the next.
        m_ = base;
        m_.media_loaded = true;
        c.set(&m_);
        const char* r = setup_finish_reason(&m_, buf, sizeof buf);
        if (c.reason == nullptr) {
            EXPECT_EQ(r, nullptr);
        } else {
            // A null result is replaced by "(none)", so a missing reason fails with a readable
            // text.
            EXPECT_STREQ(r != nullptr ? r : "(none)", c.reason);
        }
    }
}

//---- the system panel and the BIOS picker --------------------------------------------------------------------
TEST_F(SetupViews, TheBiosPickerTitleAndFilters)
{
    init();
    // An empty title falls back to the default one checked below. The last argument says whether
    // the picker is drawn inside the wizard.
    request_bios_picker(&m_, "", false);
    EXPECT_TRUE(g_picker.open);
    EXPECT_FALSE(g_picker.inline_in_wizard);
    EXPECT_STREQ(g_picker.title, "Select BIOS file");
    EXPECT_STREQ(setup_pick_filter(0), "*.bin");
    EXPECT_STREQ(setup_pick_filter(1), "*.rom");
    // Null marks the end of the list, so a caller can count up from 0 until it gets one.
    EXPECT_EQ(setup_pick_filter(2), nullptr);
    EXPECT_STREQ(setup_pick_filter_label(), "BIOS image (.bin .rom)");

    static const char* const host[] = {"*.img", nullptr, "*.bios"};
    info_.bios_patterns = host;
    info_.bios_pattern_count = 0;   // a count of 0 is no list at all
    init();
    request_bios_picker(&m_, nullptr, true);
    EXPECT_STREQ(setup_pick_filter(0), "*.bin");
    EXPECT_TRUE(g_picker.inline_in_wizard);
    info_.bios_pattern_count = 3;
    info_.bios_label = "Console ROM";
    init();
    // The title is built from the host's bios_label. This request replaces the one before it,
    // although that picker was never closed.
    request_bios_picker(&m_, named_bios_picker_title(&m_), false);
    EXPECT_STREQ(g_picker.title, "Select Console ROM");
    EXPECT_STREQ(setup_pick_filter(0), "*.img");
    EXPECT_STREQ(setup_pick_filter(1), "*.bios");   // the null entry is skipped
    EXPECT_STREQ(setup_pick_filter_label(), "BIOS image");
}

TEST_F(SetupViews, CancellingThePickerKeepsTheBiosAndAPickAppliesIt)
{
    TempDir dir;
    const std::string bios = (dir / "retail.bin").string();
    write_file(bios, std::string(512 * 1024, '\0'));
    init();
    std::snprintf(m_.settings.bios_path, sizeof m_.settings.bios_path, "%s", "");
    request_bios_picker(&m_, "Pick", false);
    setup_pick_cancel();
    EXPECT_FALSE(g_picker.open);
    EXPECT_STREQ(m_.settings.bios_path, "");

    request_bios_picker(&m_, "Pick", false);
    // Writes the choice straight into the picker's state instead of clicking through its file
    // list.
    std::snprintf(g_picker.selection, sizeof g_picker.selection, "%s", bios.c_str());
    ImGuiWindow* w = nullptr;
    // A first frame so that the window exists and its button id can be computed.
    frame([&] { setup_picker_draw_contents(&m_, theme_, true); });
    for (ImGuiWindow* win : ImGui::GetCurrentContext()->Windows)
        if (std::strcmp(win->Name, "w") == 0) w = win;
    ASSERT_NE(w, nullptr);
    const ImGuiID open = w->GetID("Use selected file");
    // Calls the activation inside the frame body, after NewFrame(), and repeats it because it
    // works one frame later. It ends as soon as the pick closes the picker.
    for (int i = 0; i < 3 && g_picker.open; i++)
        frame([&] {
            ImGui::ActivateItemByID(open);
            setup_picker_draw_contents(&m_, theme_, true);
        });
    EXPECT_FALSE(g_picker.open);
    EXPECT_STREQ(m_.settings.bios_path, bios.c_str());
}

TEST_F(SetupViews, ThePlayStationPanelWithoutARetailBios)
{
    init();
    const SetupWizardProbe& p = system_panel();
    EXPECT_TRUE(has_text(p, "OpenBIOS"));
    const SetupProbeButton* use = button(p, "Use OpenBIOS");
    ASSERT_NE(use, nullptr);
    EXPECT_FALSE(use->enabled);
    EXPECT_STREQ(use->why, "OpenBIOS is already selected.");
    // Without a retail BIOS there is nothing to clear, so the button is not drawn at all, unlike
    // "Use OpenBIOS", which is drawn disabled.
    EXPECT_EQ(button(p, "Clear"), nullptr);
}

TEST_F(SetupViews, OptimizeWaitsForARunningJob)
{
    // Never has to run: giving the host an optimize callback is what the test needs for the
    // button, and the running job keeps it disabled.
    static int (*const pgo)(const char*, char*, size_t, char*, size_t, LauncherJobProgressFn, void*) =
        [](const char*, char*, size_t, char*, size_t, LauncherJobProgressFn, void*) { return 1; };
    info_.pgo_optimize = pgo;
    TempDir dir;
    const std::string cue = (dir / "game.cue").string();
    write_file(cue, "FILE \"game.bin\" BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n");
    write_file(dir / "game.bin", std::string(2352 * 16, '\0'));
    init(cue.c_str());
    // Set after init(), which builds the model, so that the flag is still there when the panel is
    // drawn.
    m_.setup_job_running = true;
    const SetupWizardProbe& p = system_panel();
    const SetupProbeButton* b = button(p, "Optimize FMV Playback");
    ASSERT_NE(b, nullptr);
    EXPECT_FALSE(b->enabled);
    EXPECT_STREQ(b->why, "A build job is already running.");
}
