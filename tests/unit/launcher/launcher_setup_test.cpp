// launcher_setup_test.cpp - the setup worker over fake host jobs held by a
// latch: the poll's outcome per job kind, progress, ownership and refusals,
// the wizard's toolchain step and BIOS routine, and the entry waiting for a
// job that still runs when the window closes.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>

#include "core/launcher_model.h"
#include "core/launcher_model_setup.h"
#include "core/launcher_ng_capi.h"
#include "core/launcher_platform.h"
#include "core/launcher_text.h"
#include "launcher_test_support.h"

using host_test::slurp;
using host_test::write_file;
using launcher_test::ModelWorld;
namespace fs = std::filesystem;

namespace {

// What the fake host jobs answer, and the latch that holds them.
struct FakeHost {
    std::mutex mu;
    std::condition_variable cv;
    bool open = true;
    int free_calls = 0;            // calls up to this number pass a closed latch
    int result = 1;
    std::string output, error;
    float progress = -2.0f;        // below -1: no report
    std::string progress_text;
    int calls = 0, last_mode = -1;
    bool archive_null = true;
    std::string last_input, last_archive;
    int ready = 0;                 // toolchain_ready's answer
    bool in_toolchain = false;     // a toolchain call is held (its download, for the cancel)
};
FakeHost* g_host;

// How many fake host calls run at once, and whether two ever did: the host
// takes one toolchain call at a time.
std::atomic<int> g_in_host{0}, g_overlaps{0};
struct InHost {
    InHost()
    {
        if (g_in_host++ > 0) g_overlaps++;
    }
    ~InHost() { g_in_host--; }
};

void hold()
{
    std::unique_lock<std::mutex> lk(g_host->mu);
    const int call = g_host->calls;
    g_host->cv.wait(lk, [call] { return g_host->open || call <= g_host->free_calls; });
}

int fake_job(const char* in, char* out, size_t out_size, char* err, size_t err_size, LauncherJobProgressFn progress,
             void* user)
{
    InHost inside;
    // The progress is reported before the call is counted: a test that waits
    // for the count then finds the report.
    if (g_host->progress >= -1.0f) progress(user, g_host->progress, g_host->progress_text.c_str());
    {
        std::lock_guard<std::mutex> lk(g_host->mu);
        g_host->calls++;
        g_host->last_input = in;
    }
    hold();
    std::snprintf(out, out_size, "%s", g_host->output.c_str());
    std::snprintf(err, err_size, "%s", g_host->error.c_str());
    return g_host->result;
}

int fake_toolchain(int mode, const char* archive, char* err, size_t err_size, LauncherJobProgressFn, void*)
{
    InHost inside;
    {
        std::lock_guard<std::mutex> lk(g_host->mu);
        g_host->calls++;
        g_host->last_mode = mode;
        g_host->archive_null = archive == nullptr;
        g_host->last_archive = archive != nullptr ? archive : "";
        g_host->in_toolchain = true;
    }
    hold();
    std::lock_guard<std::mutex> lk(g_host->mu);
    g_host->in_toolchain = false;
    std::snprintf(err, err_size, "%s", g_host->error.c_str());
    return g_host->result;
}

int fake_bios_prepare(const char* bios, char* err, size_t err_size, LauncherJobProgressFn, void*)
{
    {
        std::lock_guard<std::mutex> lk(g_host->mu);
        g_host->calls++;
        g_host->last_input = bios;
    }
    hold();
    std::snprintf(err, err_size, "%s", g_host->error.c_str());
    return g_host->result;
}

int fake_ready()
{
    InHost inside;
    return g_host->ready;
}

// The update check: held by the latch like the jobs. A cancel opens it, and
// the check it cancelled offers nothing.
std::atomic<int> g_checks{0}, g_cancels{0};
std::atomic<bool> g_check_cancelled{false};
int fake_update(char* local, size_t local_size, char* offered, size_t offered_size)
{
    InHost inside;
    g_checks++;
    {
        std::unique_lock<std::mutex> lk(g_host->mu);
        g_host->cv.wait(lk, [] { return g_host->open; });
    }
    if (g_check_cancelled) return 0;
    std::snprintf(local, local_size, "1.0.14");
    std::snprintf(offered, offered_size, "1.0.15");
    return 1;
}
void fake_cancel()
{
    g_cancels++;
    g_check_cancelled = true;
    {
        std::lock_guard<std::mutex> lk(g_host->mu);
        g_host->open = true;
    }
    g_host->cv.notify_all();
}

// The host's download cancel: like the host's, it is not seen before the
// toolchain call has begun, nor by another job; once seen, the held call
// ends with the host's message.
std::atomic<int> g_download_cancels{0};
void fake_download_cancel()
{
    g_download_cancels++;
    {
        std::lock_guard<std::mutex> lk(g_host->mu);
        if (!g_host->in_toolchain) return;
        g_host->result = 0;
        g_host->error = "Toolchain download cancelled.";
        g_host->open = true;
    }
    g_host->cv.notify_all();
}

PlatThread* no_thread(const char*, PlatThreadFn, void*) { return nullptr; }

// A worker thread held at its start until the gate opens.
std::atomic<bool> g_gate_open{true};
struct GatedStart {
    PlatThreadFn fn;
    void* arg;
};
void gated_main(void* p)
{
    const GatedStart start = *static_cast<GatedStart*>(p);
    delete static_cast<GatedStart*>(p);
    while (!g_gate_open) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    start.fn(start.arg);
}
PlatThread* gated_thread(const char* name, PlatThreadFn fn, void* arg)
{
    return plat_thread_create(name, gated_main, new GatedStart{fn, arg});
}

class LauncherSetup : public ModelWorld {
protected:
    void SetUp() override
    {
        ModelWorld::SetUp();
        g_host = &host_;
        info_.setup_host_present = 1;
        write_file(work() / "game.cue", "cue");
        write_file(work() / "new.cue", "cue2");
        media_ = (work() / "game.cue").string();
    }
    void TearDown() override
    {
        open_latch();
        launcher_setup_join_for_exit(&m_);
        launcher_setup_set_thread_create(nullptr);
        g_host = nullptr;
        ModelWorld::TearDown();
    }
    void init_model()
    {
        init(media_.c_str());
    }
    void close_latch()
    {
        std::lock_guard<std::mutex> lk(host_.mu);
        host_.open = false;
    }
    void open_latch()
    {
        {
            std::lock_guard<std::mutex> lk(host_.mu);
            host_.open = true;
        }
        host_.cv.notify_all();
    }
    // Polls until the running job (and any chained after it) is applied.
    void finish()
    {
        for (int i = 0; i < 20000 && m_.setup_job_running; i++) {
            launcher_model_poll_prepare_disc(&m_);
            if (m_.setup_job_running) std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        ASSERT_FALSE(m_.setup_job_running) << "the job never finished";
    }
    // Waits until the fake job has been called n times.
    void wait_calls(int n)
    {
        for (int i = 0; i < 20000; i++) {
            {
                std::lock_guard<std::mutex> lk(host_.mu);
                if (host_.calls >= n) return;
            }
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        FAIL() << "the job was never called";
    }

    int calls()
    {
        std::lock_guard<std::mutex> lk(host_.mu);
        return host_.calls;
    }

    FakeHost host_;
    std::string media_;
};

}  // namespace

//---- kind 2: the toolchain ----------------------------------------------------------------------------------
TEST_F(LauncherSetup, ToolchainOutcomes)
{
    info_.toolchain_supported = 1;
    info_.ensure_toolchain = fake_toolchain;
    init_model();
    m_.toolchain_auto_download = true;
    m_.toolchain_update_offered = true;   // pending: an update
    launcher_model_start_ensure_toolchain(&m_);
    ASSERT_TRUE(m_.setup_job_running);
    EXPECT_STREQ(m_.setup_job_title, "Updating build tools…");
    EXPECT_STREQ(m_.setup_status, "Downloading toolchain update…");
    finish();
    EXPECT_EQ(host_.last_mode, TOOLCHAIN_UPDATE);
    EXPECT_TRUE(m_.toolchain_installed);
    EXPECT_FALSE(m_.toolchain_update_offered);
    EXPECT_EQ(m_.setup_wizard_step, 1);
    EXPECT_STREQ(m_.setup_status, "Build tools ready — continue with BIOS and disc.");
    EXPECT_STREQ(m_.setup_job_title, "");

    struct Case { const char* host_error; const char* expect; } cases[] = {
        {"", "Toolchain install failed."}, {"checksum mismatch", "checksum mismatch"}};
    for (const Case& c : cases) {
        m_.toolchain_installed = false;
        host_.result = 0;
        host_.error = c.host_error;
        launcher_model_start_ensure_toolchain(&m_);
        ASSERT_TRUE(m_.setup_job_running);
        finish();
        EXPECT_FALSE(m_.toolchain_installed);
        EXPECT_STREQ(m_.setup_error, c.expect);
        EXPECT_STREQ(m_.setup_status, "");
        EXPECT_STREQ(m_.setup_job_title, "");
    }
}

// A download can be left: Cancel asks the host, again every frame until
// the job ends (a cancel before the host began its download is not seen),
// and the toolchain page comes back with the host's message; an install
// from an archive downloads nothing and offers no Cancel; the entry's end
// stops a download instead of waiting for it.
TEST_F(LauncherSetup, ACancelStopsTheDownloadAndTheToolchainPageSaysSo)
{
    info_.toolchain_supported = 1;
    info_.setup_incomplete = 1;
    info_.ensure_toolchain = fake_toolchain;
    info_.toolchain_download_cancel = fake_download_cancel;
    init_model();
    m_.setup_wizard_open = true;
    m_.toolchain_auto_download = true;
    g_download_cancels = 0;
    close_latch();
    // The worker waits at its start: the Cancel comes before the host call
    // and is not seen; the poll's repeats are.
    g_gate_open = false;
    launcher_setup_set_thread_create(gated_thread);
    launcher_model_start_ensure_toolchain(&m_);
    ASSERT_TRUE(m_.setup_job_running);
    EXPECT_EQ(launcher_model_setup_job_cancellable(&m_), 1);
    launcher_model_cancel_setup_job(&m_);
    EXPECT_TRUE(m_.setup_job_cancelling);
    EXPECT_STREQ(m_.setup_status, "Cancelling the download…");
    EXPECT_EQ(g_download_cancels, 1);
    g_gate_open = true;
    finish();
    launcher_setup_set_thread_create(nullptr);
    EXPECT_GE(g_download_cancels, 2);
    EXPECT_EQ(calls(), 1);
    EXPECT_FALSE(m_.setup_job_cancelling);
    EXPECT_FALSE(m_.toolchain_installed);
    EXPECT_STREQ(m_.setup_error, "Toolchain download cancelled.");
    EXPECT_TRUE(m_.setup_wizard_open);
    EXPECT_EQ(m_.setup_wizard_step, 0) << "the toolchain page, where the failure shows";

    // An archive: nothing to cancel.
    host_.result = 1;
    host_.error.clear();
    close_latch();
    m_.toolchain_auto_download = false;
    launcher_copy(m_.toolchain_zip_path, (work() / "cmake-clang-v1.zip").string().c_str());
    launcher_model_start_ensure_toolchain(&m_);
    ASSERT_TRUE(m_.setup_job_running);
    EXPECT_EQ(launcher_model_setup_job_cancellable(&m_), 0);
    open_latch();
    finish();

    // The entry's end, with a download held: it is stopped, not waited for.
    host_.result = 1;
    m_.toolchain_installed = false;
    m_.toolchain_auto_download = true;
    close_latch();
    launcher_model_start_ensure_toolchain(&m_);
    ASSERT_TRUE(m_.setup_job_running);
    wait_calls(3);
    testing::internal::CaptureStderr();
    launcher_setup_join_for_exit(&m_);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("waiting for the setup job"), std::string::npos);
    EXPECT_FALSE(m_.setup_job_running);

    // A generate, which does not download here, runs on after a close's
    // cancel and goes on showing its steps.
    info_.generate = fake_job;
    init_model();
    host_.result = 1;
    host_.output = media_;
    host_.progress = 0.5f;
    host_.progress_text = "Translating the disc…";
    close_latch();
    launcher_model_start_prepare_disc(&m_, media_.c_str());
    ASSERT_TRUE(m_.setup_job_running);
    EXPECT_EQ(launcher_model_setup_job_cancellable(&m_), 0);
    launcher_model_cancel_setup_job(&m_);
    wait_calls(4);
    launcher_model_poll_prepare_disc(&m_);
    EXPECT_STREQ(m_.setup_status, "Translating the disc…");
    open_latch();
    finish();
    EXPECT_STREQ(m_.setup_error, "");
}

TEST_F(LauncherSetup, ToolchainStepTable)
{
    info_.toolchain_supported = 1;
    info_.ensure_toolchain = fake_toolchain;
    init_model();
    const std::string zip = (work() / "cmake-clang-v1.zip").string();
    struct Case {
        bool download, installed, offered, skipped;
        const char* zip;
        int mode;                // -1: no job
        bool archive_null;
        const char* status;      // status or, with no job, the error
    } cases[] = {
        {false, false, false, false, zip.c_str(), 0, false, "Installing toolchain from zip…"},
        {true, false, false, false, zip.c_str(), 1, true, "Downloading portable cmake/clang…"},
        {true, true, true, false, "", 2, true, "Downloading toolchain update…"},
        {false, true, true, false, zip.c_str(), 0, false, "Installing toolchain from zip…"},
        {false, true, true, false, "", -1, true, "Select a cmake-clang-v1 toolchain zip, or enable automatic download."},
        {false, true, true, true, "", -1, true, "Using existing portable toolchain."},
        {false, true, false, false, "", -1, true, "Using existing portable toolchain."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.status);
        m_.toolchain_auto_download = c.download;
        m_.toolchain_installed = c.installed;
        m_.toolchain_update_offered = c.offered;
        m_.toolchain_update_skipped = c.skipped;
        launcher_copy(m_.toolchain_zip_path, c.zip);
        m_.setup_status[0] = m_.setup_error[0] = '\0';
        const int before = calls();
        launcher_model_start_ensure_toolchain(&m_);
        if (c.mode < 0) {
            EXPECT_FALSE(m_.setup_job_running);
            EXPECT_STREQ(c.status[0] == 'S' ? m_.setup_error : m_.setup_status, c.status);
            continue;
        }
        ASSERT_TRUE(m_.setup_job_running);
        EXPECT_STREQ(m_.setup_status, c.status);
        finish();
        EXPECT_EQ(calls(), before + 1);
        EXPECT_EQ(host_.last_mode, c.mode);
        EXPECT_EQ(host_.archive_null, c.archive_null);
        if (!c.archive_null) {
            EXPECT_EQ(host_.last_archive, zip);
        }
    }

    // Advancing, skipping, and a build without the install callback.
    m_.toolchain_installed = true;
    m_.toolchain_update_offered = true;
    m_.toolchain_update_skipped = false;
    m_.toolchain_auto_download = false;
    m_.toolchain_zip_path[0] = '\0';
    EXPECT_EQ(launcher_model_can_advance_toolchain(&m_), 0);
    launcher_model_skip_toolchain_update(&m_);
    EXPECT_TRUE(m_.toolchain_update_skipped);
    EXPECT_STREQ(m_.setup_status, "Keeping current toolchain — continue with BIOS and disc.");
    EXPECT_EQ(launcher_model_can_advance_toolchain(&m_), 1);
    m_.info.ensure_toolchain = nullptr;
    m_.toolchain_installed = false;
    launcher_model_start_ensure_toolchain(&m_);
    EXPECT_STREQ(m_.setup_error, "Toolchain install is not available in this build.");
}

//---- the toolchain update check -----------------------------------------------------------------------------
// The check waits for the host off the window thread: the model's start
// returns at once and a frame's poll takes the answer once it is there.
TEST_F(LauncherSetup, TheUpdateCheckRunsOffTheWindowThread)
{
    info_.toolchain_supported = 1;
    info_.toolchain_ready = fake_ready;
    info_.toolchain_update_available = fake_update;
    host_.ready = 1;
    g_check_cancelled = false;
    close_latch();
    std::atomic<bool> back{false};
    std::thread watchdog([&] {   // a start that waited for the check would wait forever
        for (int i = 0; i < 3000 && !back; i++) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        if (!back) open_latch();
    });
    const auto t0 = std::chrono::steady_clock::now();
    init_model();
    const auto took = std::chrono::steady_clock::now() - t0;
    back = true;
    watchdog.join();
    EXPECT_LT(took, std::chrono::seconds(10)) << "the start waited for the check (the watchdog let it go after 30 s)";
    EXPECT_TRUE(m_.toolchain_installed);
    EXPECT_EQ(launcher_model_toolchain_check_running(&m_), 1);
    launcher_model_poll_toolchain_check(&m_);
    EXPECT_FALSE(m_.toolchain_update_offered);
    open_latch();
    for (int i = 0; i < 20000 && launcher_model_toolchain_check_running(&m_) != 0; i++)
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    launcher_model_poll_toolchain_check(&m_);
    EXPECT_TRUE(m_.toolchain_update_offered);
    EXPECT_STREQ(m_.toolchain_local_version, "1.0.14");
    EXPECT_STREQ(m_.toolchain_offered_version, "1.0.15");
    EXPECT_EQ(launcher_model_toolchain_check_running(&m_), 0);
}

// A check still waiting is cancelled and its answer dropped before anything
// else calls the host: a job's start, the toolchain step's readiness probe,
// the entry's end. No two host calls ever overlap.
TEST_F(LauncherSetup, ARunningCheckEndsBeforeTheHostIsCalledAgain)
{
    info_.toolchain_supported = 1;
    info_.toolchain_ready = fake_ready;
    info_.toolchain_update_available = fake_update;
    info_.toolchain_update_cancel = fake_cancel;
    info_.generate = fake_job;
    host_.output = media_;
    enum Action { JOB, PROBE, EXIT };
    for (Action action : {JOB, PROBE, EXIT}) {
        SCOPED_TRACE(action);
        g_overlaps = 0;
        g_cancels = 0;
        g_check_cancelled = false;
        close_latch();
        host_.ready = action == PROBE ? 0 : 1;
        const int checks = g_checks;
        init_model();
        for (int i = 0; i < 20000 && g_checks == checks; i++) std::this_thread::sleep_for(std::chrono::microseconds(200));
        ASSERT_EQ(g_checks, checks + 1);
        host_.ready = 1;
        if (action == JOB) {
            launcher_model_start_prepare_disc(&m_, media_.c_str());
            EXPECT_TRUE(m_.setup_job_running);
            finish();
        } else if (action == PROBE) {
            launcher_model_start_ensure_toolchain(&m_);
            EXPECT_TRUE(m_.toolchain_installed);
            EXPECT_STREQ(m_.setup_status, "Using existing portable toolchain.");
        } else {
            launcher_setup_join_for_exit(&m_);
        }
        EXPECT_GE(g_cancels, 1);
        EXPECT_EQ(launcher_model_toolchain_check_running(&m_), 0);
        launcher_model_poll_toolchain_check(&m_);
        EXPECT_FALSE(m_.toolchain_update_offered);
        EXPECT_EQ(g_overlaps, 0);
    }
}

//---- kind 5: BIOS prepare -----------------------------------------------------------------------------------
TEST_F(LauncherSetup, BiosPrepareKeepsOrRollsBack)
{
    info_.bios_supported = 1;
    info_.bios_prepare = fake_bios_prepare;
    info_.bios_prepare_done_text = "Backend compiled.";
    init_model();
    // Success keeps the provisional change.
    launcher_copy(m_.bios_pending_path, "/bios/retail.bin");
    launcher_model_bios_confirm_accept(&m_);
    ASSERT_TRUE(m_.setup_job_running);
    EXPECT_STREQ(m_.setup_job_title, "Prepare this BIOS");
    EXPECT_STREQ(m_.setup_status, "Compiling your BIOS for this build…");
    finish();
    EXPECT_EQ(host_.last_input, "/bios/retail.bin");
    EXPECT_STREQ(m_.settings.bios_path, "/bios/retail.bin");
    EXPECT_FALSE(m_.bios_change_pending);
    EXPECT_STREQ(m_.setup_status, "Backend compiled.");
    EXPECT_STREQ(m_.setup_job_title, "");
    EXPECT_NE(slurp(work() / "bios.cfg").find("/bios/retail.bin"), std::string::npos);

    // Failure from the wizard restores the previous path and reopens step 1.
    host_.result = 0;
    m_.setup_wizard_open = true;
    m_.setup_wizard_step = 0;
    launcher_copy(m_.bios_pending_path, "/bios/other.bin");
    launcher_model_bios_confirm_accept(&m_);
    ASSERT_TRUE(m_.setup_job_running);   // the wizard closed for the job; it came from there
    m_.bios_regen_from_wizard = true;
    finish();
    EXPECT_STREQ(m_.settings.bios_path, "/bios/retail.bin");
    EXPECT_STREQ(m_.setup_error, "BIOS prepare failed.");
    EXPECT_TRUE(m_.setup_wizard_open);
    EXPECT_EQ(m_.setup_wizard_step, 1);
    EXPECT_FALSE(m_.bios_regen_from_wizard);
}

//---- kind 0 and the chained rebuild -------------------------------------------------------------------------
TEST_F(LauncherSetup, GenerateThenRebuild)
{
    info_.generate = fake_job;
    info_.rebuild = fake_job;
    info_.generate_then_rebuild = 1;
    info_.rebuild_progress_text = "Compiling the game…";
    init_model();
    host_.output = (work() / "new.cue").string();
    close_latch();
    launcher_model_start_prepare_disc(&m_, media_.c_str());
    ASSERT_TRUE(m_.setup_job_running);
    EXPECT_STREQ(m_.setup_status, "Preparing disc image…");
    {
        std::lock_guard<std::mutex> lk(host_.mu);
        host_.free_calls = 1;   // the generate ends, the rebuild waits
    }
    host_.cv.notify_all();
    for (int i = 0; i < 20000 && calls() < 2; i++) {
        launcher_model_poll_prepare_disc(&m_);
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    ASSERT_EQ(calls(), 2);
    EXPECT_TRUE(m_.setup_job_running);
    EXPECT_STREQ(m_.setup_status, "Compiling the game…");
    EXPECT_STREQ(m_.media_path, host_.output.c_str());
    EXPECT_FALSE(m_.setup_built);
    host_.output = (work() / "out" / "vandrosel").string();
    open_latch();
    finish();
    EXPECT_TRUE(m_.setup_built);
    EXPECT_EQ(host_.last_input, (work() / "new.cue").string());
    EXPECT_STREQ(m_.relaunch_path, host_.output.c_str());
    EXPECT_STREQ(m_.setup_status, "Build complete.");
}

TEST_F(LauncherSetup, GenerateFailures)
{
    info_.generate = fake_job;
    init_model();
    struct Case { int result; const char* output; const char* error; const char* expect; } cases[] = {
        {1, "", "", "Disc prepare failed."},
        {0, "", "", "Disc prepare failed."},
        {0, "", "no space left", "no space left"},
    };
    for (const Case& c : cases) {
        host_.result = c.result;
        host_.output = c.output;
        host_.error = c.error;
        launcher_model_start_prepare_disc(&m_, media_.c_str());
        ASSERT_TRUE(m_.setup_job_running);
        finish();
        EXPECT_STREQ(m_.setup_error, c.expect);
        EXPECT_STREQ(m_.setup_status, "");
        EXPECT_FALSE(m_.setup_built);
    }
    // Without any prepare callback nothing starts.
    m_.info.generate = nullptr;
    launcher_model_start_prepare_disc(&m_, media_.c_str());
    EXPECT_FALSE(m_.setup_job_running);
}

//---- kinds 1, 3, 4: builds that relaunch --------------------------------------------------------------------
TEST_F(LauncherSetup, BuildsSetTheRelaunchPath)
{
    info_.rebuild = info_.pgo_optimize = info_.fmv_timing_optimize = fake_job;
    info_.bios_supported = 1;
    init_model();
    struct Case { int kind; bool relaunches; const char* status; } cases[] = {
        {1, false, "Build complete."}, {1, true, "Build complete — restarting…"},
        {3, false, "FMV optimize complete."}, {3, true, "FMV optimize complete — restarting…"},
        {4, false, "FMV timing applied."}, {4, true, "FMV timing applied — restarting…"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.status);
        m_.info.rebuild_relaunches = c.relaunches ? 1 : 0;
        m_.exit_action = LAUNCHER_EXIT_STAY;
        const fs::path rel = work() / ("rel" + std::to_string(c.kind) + (c.relaunches ? "r" : "")) / "vandrosel";
        fs::create_directories(rel.parent_path());
        host_.output = rel.string();
        if (c.kind == 1) launcher_model_start_rebuild(&m_);
        if (c.kind == 3) {
            launcher_model_request_pgo_optimize(&m_);
            EXPECT_TRUE(m_.pgo_confirm_open);
            launcher_model_pgo_confirm_accept(&m_);
            EXPECT_STREQ(m_.setup_job_title, "Optimize FMV Playback");
        }
        if (c.kind == 4) {
            launcher_model_request_fmv_timing_optimize(&m_);
            launcher_model_fmv_timing_confirm_accept(&m_);
            EXPECT_STREQ(m_.setup_job_title, "Apply FMV Timing Opt");
        }
        ASSERT_TRUE(m_.setup_job_running);
        finish();
        EXPECT_STREQ(m_.relaunch_path, rel.string().c_str());
        EXPECT_STREQ(m_.setup_status, c.status);
        EXPECT_EQ(m_.exit_action, c.relaunches ? LAUNCHER_EXIT_RELAUNCH : LAUNCHER_EXIT_STAY);
        EXPECT_NE(slurp(rel.parent_path() / "disc.cfg").find("game.cue"), std::string::npos);
        EXPECT_TRUE(m_.setup_built);
    }
    struct Fail { int kind; const char* expect; } fails[] = {
        {1, "Rebuild failed."}, {3, "FMV optimize failed."}, {4, "FMV timing apply failed."}};
    host_.result = 0;
    for (const Fail& f : fails) {
        if (f.kind == 1) launcher_model_start_rebuild(&m_);
        if (f.kind == 3) launcher_model_pgo_confirm_accept(&m_);
        if (f.kind == 4) launcher_model_fmv_timing_confirm_accept(&m_);
        finish();
        EXPECT_STREQ(m_.setup_error, f.expect);
    }
}

//---- progress, ownership, refusals --------------------------------------------------------------------------
TEST_F(LauncherSetup, ProgressOwnershipAndRefusals)
{
    info_.generate = info_.rebuild = fake_job;
    init_model();
    host_.output = media_;
    host_.progress = 0.5f;
    host_.progress_text = "half";
    close_latch();
    launcher_model_start_prepare_disc(&m_, media_.c_str());
    wait_calls(1);
    launcher_model_poll_prepare_disc(&m_);
    EXPECT_FLOAT_EQ(m_.setup_job_progress, 0.5f);
    EXPECT_STREQ(m_.setup_status, "half");

    // A starter while the job runs is refused.
    launcher_model_start_rebuild(&m_);
    EXPECT_EQ(calls(), 1);

    // Another model's poll changes nothing.
    LauncherModel other;
    std::memset(&other, 0, sizeof other);
    other.setup_job_running = true;
    open_latch();
    for (int i = 0; i < 50; i++) {
        launcher_model_poll_prepare_disc(&other);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_TRUE(other.setup_job_running);
    EXPECT_STREQ(other.setup_status, "");
    finish();
    EXPECT_STREQ(m_.setup_status, "Disc ready.");

    // A negative value keeps the shown progress but replaces the text.
    host_.progress = -1.0f;
    host_.progress_text = "working";
    close_latch();
    launcher_model_start_prepare_disc(&m_, media_.c_str());
    wait_calls(2);
    m_.setup_job_progress = 0.25f;
    launcher_model_poll_prepare_disc(&m_);
    EXPECT_FLOAT_EQ(m_.setup_job_progress, 0.25f);
    EXPECT_STREQ(m_.setup_status, "working");
    open_latch();
    finish();

    // A thread that cannot start.
    launcher_setup_set_thread_create(no_thread);
    launcher_model_start_rebuild(&m_);
    EXPECT_FALSE(m_.setup_job_running);
    EXPECT_STREQ(m_.setup_status, "");
    EXPECT_STREQ(m_.setup_error, "Failed to start prepare thread.");
}

//---- the BIOS routine ---------------------------------------------------------------------------------------
TEST_F(LauncherSetup, BiosRoutine)
{
    info_.bios_supported = 1;
    info_.setup_host_present = 0;
    init_model();
    launcher_copy(m_.settings.bios_path, "/bios/old.bin");
    launcher_copy(m_.bios_pending_path, "/bios/new.bin");
    launcher_model_bios_confirm_accept(&m_);
    EXPECT_STREQ(m_.settings.bios_path, "/bios/old.bin");
    EXPECT_FALSE(m_.bios_change_pending);

    // With bios_prepare, the PLAY answer prepares; never a rebuild.
    info_.setup_host_present = 1;
    info_.bios_prepare = fake_bios_prepare;
    info_.generate = info_.rebuild = fake_job;
    info_.toolchain_supported = 1;
    init_model();
    launcher_copy(m_.settings.bios_path, "/bios/new.bin");
    launcher_model_bios_play_generate(&m_);
    ASSERT_TRUE(m_.setup_job_running);
    EXPECT_STREQ(m_.setup_job_title, "Prepare this BIOS");
    finish();
    EXPECT_EQ(host_.last_input, "/bios/new.bin");

    // Without bios_prepare and no toolchain: the wizard at step 0 only with setup_incomplete.
    info_.bios_prepare = nullptr;
    for (int incomplete : {0, 1}) {
        info_.setup_incomplete = incomplete;
        init_model();
        launcher_copy(m_.settings.bios_path, "/bios/old.bin");
        launcher_copy(m_.bios_pending_path, "/bios/new.bin");
        m_.bios_confirm_open = true;
        launcher_model_bios_confirm_accept(&m_);
        EXPECT_FALSE(m_.setup_job_running);
        if (incomplete != 0) {
            EXPECT_TRUE(m_.setup_wizard_open);
            EXPECT_EQ(m_.setup_wizard_step, 0);
            EXPECT_STREQ(m_.settings.bios_path, "/bios/new.bin");
        } else {
            EXPECT_FALSE(m_.setup_wizard_open);
            EXPECT_STREQ(m_.settings.bios_path, "/bios/old.bin");
        }
    }
    // A ready toolchain goes on to generate on the medium.
    host_.ready = 1;
    info_.toolchain_ready = fake_ready;
    info_.setup_incomplete = 0;
    init_model();
    host_.output = media_;
    launcher_model_bios_play_generate(&m_);
    ASSERT_TRUE(m_.setup_job_running);
    EXPECT_TRUE(m_.toolchain_installed);
    finish();
    EXPECT_EQ(host_.last_input, media_);
}

//---- the entry waits for a running job ----------------------------------------------------------------------
namespace {
int entry_backend_result = 2;
int entry_open(LauncherPlatform* p, const char*, int, int)
{
    *p = LauncherPlatform{};
    return 1;
}
void entry_close(LauncherPlatform* p) { *p = LauncherPlatform{}; }
void entry_icon(LauncherPlatform*, const char*) {}
int  entry_selftest() { return 0; }
void entry_binds(LauncherModel*, const char*, const char*) {}
int  entry_backend_close_mid_job(LauncherPlatform*, LauncherModel* m, const LauncherTheme*)
{
    launcher_model_start_prepare_disc(m, m->media_path);
    return entry_backend_result;
}
int entry_backend_relaunch(LauncherPlatform*, LauncherModel* m, const LauncherTheme*)
{
    launcher_model_start_rebuild(m);
    for (int i = 0; i < 20000 && m->exit_action == LAUNCHER_EXIT_STAY; i++) {
        launcher_model_poll_prepare_disc(m);
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return m->exit_action == LAUNCHER_EXIT_RELAUNCH ? 3 : 2;
}
}  // namespace

TEST_F(LauncherSetup, EntryWaitsForARunningJob)
{
    info_.generate = fake_job;
    host_.output = media_;
    const LauncherEntryHooks defaults = launcher_entry_default_hooks();
    LauncherEntryHooks hooks{entry_selftest, entry_open, entry_icon, entry_close, entry_backend_close_mid_job,
                             defaults.model_init, defaults.model_commit, entry_binds};
    launcher_entry_set_hooks(&hooks);
    close_latch();
    std::atomic<bool> released{false};
    std::thread opener([this, &released] {
        // Once the job is held inside the host callback, give the entry time
        // to return early if it did not wait, then let the job end.
        wait_calls(1);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        released = true;
        open_latch();
    });
    char out[1024];
    testing::internal::CaptureStderr();
    const int r = morvex_launcher_run_window("T", &settings_, &info_, nullptr, media_.c_str(), out, sizeof out);
    const bool returned_after_release = released;
    const std::string err = testing::internal::GetCapturedStderr();
    opener.join();
    EXPECT_EQ(r, MORVEX_LAUNCHER_CLOSED);
    EXPECT_TRUE(returned_after_release);
    EXPECT_NE(err.find("[launcher] waiting for the setup job to finish"), std::string::npos);
    launcher_entry_set_hooks(nullptr);
}

TEST_F(LauncherSetup, EntryReportsTheRelaunchProgram)
{
    info_.rebuild = fake_job;
    info_.rebuild_relaunches = 1;
    host_.output = (work() / "b" / "rebuild.sh").string();
    const LauncherEntryHooks defaults = launcher_entry_default_hooks();
    LauncherEntryHooks hooks{entry_selftest, entry_open, entry_icon, entry_close, entry_backend_relaunch,
                             defaults.model_init, defaults.model_commit, entry_binds};
    launcher_entry_set_hooks(&hooks);
    char out[1024];
    const int r = morvex_launcher_run_window("T", &settings_, &info_, nullptr, media_.c_str(), out, sizeof out);
    EXPECT_EQ(r, MORVEX_LAUNCHER_RELAUNCH);
    EXPECT_STREQ(out, media_.c_str());
    char exe[1024];
    ASSERT_NE(morvex_launcher_relaunch_exe(exe, sizeof exe), 0);
    EXPECT_EQ(std::string(exe), host_.output);
    launcher_entry_set_hooks(nullptr);
}
