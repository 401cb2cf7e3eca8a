// The one way the process ends: phases in order, hooks once, host threads
// joined before anything is saved, and the same preparation for an exit that
// bypasses host_terminate.
#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <thread>

#include "host_test_support.h"
#include "psx_host_frame.h"

using namespace host_test;

namespace {

std::string g_log_path;   // the child appends one word per event

void note(const char* word)
{
    if (FILE* f = std::fopen(g_log_path.c_str(), "a")) {
        std::fprintf(f, "%s ", word);
        std::fclose(f);
    }
}

std::thread* g_thread;
std::atomic<bool> g_thread_done{false};

void join_thread(void)
{
    if (g_thread != nullptr) g_thread->join();
    note(g_thread_done ? "joined-after-work" : "joined-early");
}

class HostTerminate : public testing::Test {
protected:
    void SetUp() override
    {
        // The child forks from here, so it writes to this test's folder.
        GTEST_FLAG_SET(death_test_style, "fast");
        g_log_path = (dir / "log").string();
        reset_host();
    }
    TempDir dir;
};

}  // namespace

// Recorded like any other end step; the stand-in closes nothing.
void psx_sdl_audio_close(void) { if (!g_log_path.empty()) note("audio-close"); }

TEST_F(HostTerminate, PhasesRunInOrderOnceAndExitWithTheCode)
{
    EXPECT_EXIT(
        {
            host_end_register(HOST_END_AUDIO, [] { note("free-audio-buffer"); });
            host_end_register(HOST_END_SAVES, [] { note("cards"); });
            host_end_register(HOST_END_SAVES, [] { note("options"); });
            host_end_register(HOST_END_THREADS, [] { note("stop-threads"); });
            host_end_prepare();                 // e.g. before a relaunch
            host_terminate(3);                  // the phases do not run again
        },
        testing::ExitedWithCode(3), "");
    EXPECT_EQ(slurp(dir / "log"), "stop-threads options cards audio-close free-audio-buffer ");
}

TEST_F(HostTerminate, HostThreadsAreJoinedBeforeAnythingIsSaved)
{
    EXPECT_EXIT(
        {
            g_thread = new std::thread([] {
                usleep(100 * 1000);
                g_thread_done = true;
            });
            host_end_register(HOST_END_THREADS, join_thread);
            host_end_register(HOST_END_SAVES, [] { note(g_thread_done ? "saved-after-join" : "saved-too-early"); });
            host_terminate(0);
        },
        testing::ExitedWithCode(0), "");
    EXPECT_EQ(slurp(dir / "log"), "joined-after-work saved-after-join audio-close ");
}

TEST_F(HostTerminate, AnExitFromElsewhereStillRunsThePreparation)
{
    EXPECT_EXIT(
        {
            host_end_register(HOST_END_SAVES, [] { note("cards"); });
            std::exit(1);   // as a fatal halt would
        },
        testing::ExitedWithCode(1), "");
    EXPECT_EQ(slurp(dir / "log"), "cards audio-close ");
}

TEST_F(HostTerminate, RegistrationRefusesBadPhasesAndAFullPhase)
{
    EXPECT_EQ(host_end_register(3, [] {}), 0);
    EXPECT_EQ(host_end_register(HOST_END_SAVES, nullptr), 0);
    for (int i = 0; i < HOST_END_HOOKS_PER_PHASE; i++) EXPECT_EQ(host_end_register(HOST_END_AUDIO, [] {}), 1);
    EXPECT_EQ(host_end_register(HOST_END_AUDIO, [] {}), 0);
    host_end_reset();
}
