// mod_commit_test.cpp - the mod commit job and the commit before launch
// with fake providers: a ready disc starts no thread, a revision change asks
// once, failures end in one text. Also built under ThreadSanitizer
// (tests/unit/launcher_commit_tsan).
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <thread>

#include "core/launcher_model.h"
#include "psx_launcher.h"
#include "views/launcher_mod_commit.h"

//---- the commit job --------------------------------------------------------------------------------------
namespace {
// The static functions reach their instance through the void* user value, so the fake must outlive
// the table and any job using it. The counters are plain ints and commit may run on the job's
// thread, so tests read commits only after run_job has seen the job end.
struct FakeMods {
    int         prepares = 0, commits = 0;
    int         prepare_result = 0;
    uint64_t    rev = 1;
    int         commit_result = 1;
    bool        throw_other = false;
    static int  prepare(void* u, const char*) { auto* f = static_cast<FakeMods*>(u); f->prepares++; return f->prepare_result; }
    static uint64_t revision(void* u) { return static_cast<FakeMods*>(u)->rev; }
    static int  commit(void* u, const char*)
    {
        auto* f = static_cast<FakeMods*>(u);
        f->commits++;
        // Throws an int, which a handler for std::exception does not catch, so only a catch-all in
        // the job can turn it into an error text.
        if (f->throw_other) throw 42;
        return f->commit_result;
    }
    MorvexLauncherCModProvider table()
    {
        MorvexLauncherCModProvider p{};
        p.user = this;
        p.commit = commit;
        p.prepare = prepare;
        p.revision = revision;
        p.background_commit = 1;
        return p;
    }
};

// Polls about once a millisecond, up to 30000 times, so a stuck job ends after roughly half a
// minute as a failed expectation and not as a hang. A failed ASSERT_TRUE here leaves only this
// function; the calling test goes on.
void run_job(LauncherModPreparation* prep)
{
    ASSERT_TRUE(launcher_mod_commit_start(prep));
    for (int i = 0; i < 30000 && !launcher_mod_commit_poll(prep); i++) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_FALSE(prep->job.running.load());
}
}  // namespace

TEST(CommitJob, AReadyDiscStartsNoThreadAndARevisionChangeRequestsOnce)
{
    FakeMods fake;
    fake.prepare_result = 1;
    MorvexLauncherCModProvider p = fake.table();
    MorvexLauncherCGameInfo info{};
    info.mod_provider = &p;
    LauncherModel m;
    launcher_model_init(&m, nullptr, &info, nullptr);
    m.media_loaded = true;
    std::snprintf(m.media_path, sizeof m.media_path, "/d.cue");
    LauncherModPreparation prep;
    // The second call sees the same disc and revision, so prepare is not asked again and the count
    // stays at 1.
    launcher_mod_commit_observe(&m, &prep);
    launcher_mod_commit_observe(&m, &prep);
    EXPECT_EQ(fake.prepares, 1);
    EXPECT_FALSE(prep.job.start_requested.load());
    EXPECT_FALSE(launcher_mod_commit_start(&prep));
    // A new revision makes the earlier answer stale: the next observe asks prepare once more and
    // the one after it does not, giving 2 in all.
    fake.rev = 2;
    launcher_mod_commit_observe(&m, &prep);
    launcher_mod_commit_observe(&m, &prep);
    EXPECT_EQ(fake.prepares, 2);

    fake.prepare_result = 0;   // content to commit: the job is armed
    // The job counts as busy from the moment it is armed, before run_job starts its thread. The
    // second request is therefore turned away with 3, and only one commit follows.
    EXPECT_EQ(prep.request(&p, "/d.cue", true), 2);
    EXPECT_EQ(prep.request(&p, "/d.cue", true), 3);   // while it runs, no second request
    run_job(&prep);
    EXPECT_TRUE(prep.job.ok);
    EXPECT_EQ(fake.commits, 1);
}

TEST(CommitJob, FailuresEndInOneText)
{
    FakeMods fake;
    MorvexLauncherCModProvider p = fake.table();
    LauncherModPreparation prep;
    fake.throw_other = true;
    ASSERT_TRUE(prep.arm(&p, "/d.cue", true));
    run_job(&prep);
    EXPECT_FALSE(prep.job.ok);
    EXPECT_STREQ(prep.job.error_text, "The mod operation raised an exception.");
    fake.throw_other = false;
    // The same preparation is armed again after a failure, so this also shows that a finished job
    // can be reused and that its old error text is replaced.
    fake.commit_result = 0;   // no error callback
    ASSERT_TRUE(prep.arm(&p, "/d.cue", true));
    run_job(&prep);
    EXPECT_FALSE(prep.job.ok);
    EXPECT_STREQ(prep.job.error_text, "The mod operation failed.");
}

TEST(CommitLaunch, ANullModelOrAProviderWithoutCommitNeverBlocks)
{
    EXPECT_TRUE(mod_commit_launch(nullptr));
    // The zeroed table has a null commit, so there is nothing to run and the launch may go ahead.
    MorvexLauncherCModProvider p{};
    MorvexLauncherCGameInfo info{};
    info.mod_provider = &p;
    LauncherModel m;
    launcher_model_init(&m, nullptr, &info, nullptr);
    EXPECT_TRUE(mod_commit_launch(&m));
}

