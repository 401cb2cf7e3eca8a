// launcher_mod_commit.cpp - committing the player's mod changes before a
// game starts: synchronously at PLAY, or, for providers that prepare
// content ahead of time, on a thread of its own while the window keeps
// drawing ("Preparing game").
//
// Design notes
//  (1) A provider's commit answers non-zero on success; on failure its
//      error text says why, else "The mod operation failed.".
//  (2) Exceptions never leave a provider call or the job's thread; their
//      texts become the message or the job's error text, cut to 1,023 bytes.
//  (3) The flags the two threads share are atomics: the thread stores ok
//      and the error text, then done with release; the loop loads done with
//      acquire and joins before it reads ok or the text.
//  (4) While the job runs, the loop's thread calls the provider only for
//      the running step's label and for a stop; the provider answers both
//      from any thread. A stop is asked again every frame until the job
//      ends, so one asked before the commit began its work is not lost.
#include "views/launcher_mod_commit.h"

#include <imgui.h>

#include <cstdio>
#include <cstring>
#include <exception>

#include "core/launcher_model.h"
#include "psx_launcher.h"

static const char kFailed[] = "The mod operation failed.";

template <size_t N>
static void put(char (&out)[N], const char* text)
{
    std::snprintf(out, N, "%.1023s", text != nullptr && text[0] != '\0' ? text : kFailed);
}

static const char* provider_error(const MorvexLauncherCModProvider* p)
{
    const char* e = p != nullptr && p->error != nullptr ? p->error(p->user) : nullptr;
    return e != nullptr && e[0] != '\0' ? e : kFailed;
}

bool launcher_mod_provider_prepares(const MorvexLauncherCModProvider* p)
{
    return p != nullptr && p->background_commit != 0 && p->commit != nullptr && p->prepare != nullptr &&
           p->revision != nullptr;
}

//---- the record ----------------------------------------------------------------------------------------------
LauncherModPreparation::~LauncherModPreparation()
{
    if (job.thread.joinable()) job.thread.join();
}

bool LauncherModPreparation::read_revision(const MorvexLauncherCModProvider* p, uint64_t* out)
{
    try {
        *out = p->revision(p->user);
        return true;
    } catch (const std::exception& e) {
        put(message, e.what());
    } catch (...) {
        put(message, "The mod preparation callback raised an exception.");
    }
    callback_raised = true;
    return false;
}

bool LauncherModPreparation::observe(const MorvexLauncherCModProvider* p, const char* disc_path, uint64_t revision)
{
    try {
        observed_path = disc_path != nullptr ? disc_path : "";
    } catch (const std::exception& e) {
        put(message, e.what());
        return false;
    }
    observed_provider = p;
    observed_revision = revision;
    observing = true;
    callback_raised = false;
    return true;
}

bool LauncherModPreparation::arm(const MorvexLauncherCModProvider* p, const char* disc_path, bool launch)
{
    launch_requested = launch;
    try {
        job.disc_path = disc_path != nullptr ? disc_path : "";
    } catch (const std::exception& e) {
        put(job.error_text, e.what());
        return false;
    }
    job.commit = p->commit;
    job.error = p->error;
    job.user = p->user;
    job.error_text[0] = '\0';
    job.ok = false;
    job.done.store(false);
    cancel_requested = false;
    job.running.store(true);
    job.start_requested.store(true);
    return true;
}

int LauncherModPreparation::request(const MorvexLauncherCModProvider* p, const char* disc_path, bool launch)
{
    message[0] = '\0';
    int r = -1;
    try {
        r = p->prepare(p->user, disc_path != nullptr ? disc_path : "");
    } catch (const std::exception& e) {
        put(message, e.what());
        callback_raised = true;
        return 3;
    } catch (...) {
        put(message, "The mod preparation callback raised an exception.");
        callback_raised = true;
        return 3;
    }
    if (r == 1) return 1;
    if (r != 0) {
        try {
            put(message, provider_error(p));
        } catch (...) {
            put(message, kFailed);
        }
        return 3;
    }
    launch_requested = launch;
    if (job.running.load() || p->commit == nullptr) return 3;
    return arm(p, disc_path, launch) ? 2 : 3;
}

//---- the job -------------------------------------------------------------------------------------------------
static void job_body(LauncherModCommitJob* job)
{
    bool ok = false;
    try {
        const int result = job->commit(job->user, job->disc_path.c_str());
        ok = result != 0;   // see (1)
        if (!ok) {
            const char* why = job->error != nullptr ? job->error(job->user) : nullptr;
            put(job->error_text, why);
        }
    } catch (const std::exception& e) {
        ok = false;
        put(job->error_text, e.what());
    } catch (...) {
        ok = false;
        put(job->error_text, "The mod operation raised an exception.");
    }
    job->ok = ok;
    job->done.store(true, std::memory_order_release);   // see (3)
}

bool launcher_mod_commit_start(LauncherModPreparation* prep)
{
    LauncherModCommitJob& job = prep->job;
    if (!job.start_requested.exchange(false)) return false;
    if (job.thread.joinable()) job.thread.join();   // a finished run is joined before the next starts
    job.done.store(false);
    try {
        job.thread = std::thread(job_body, &job);
    } catch (const std::exception& e) {
        job.ok = false;
        put(job.error_text, e.what());
        job.done.store(true, std::memory_order_release);
    }
    return true;
}

bool launcher_mod_commit_poll(LauncherModPreparation* prep)
{
    LauncherModCommitJob& job = prep->job;
    if (!job.running.load() || !job.done.load(std::memory_order_acquire)) return false;
    if (job.thread.joinable()) job.thread.join();
    job.running.store(false);
    return true;
}

static void set_status(LauncherModel* m, const char* text)
{
    std::snprintf(m->mod_message, sizeof m->mod_message, "%.255s", text != nullptr ? text : "");
}

void launcher_mod_commit_observe(LauncherModel* m, LauncherModPreparation* prep)
{
    const MorvexLauncherCModProvider* p = m->have_info ? m->info.mod_provider : nullptr;
    if (!launcher_mod_provider_prepares(p) || prep->job.running.load() || !m->media_loaded || m->media_path[0] == '\0' ||
        m->resume_mode)
        return;
    if (ImGui::GetCurrentContext() != nullptr &&
        (ImGui::IsAnyItemActive() || ImGui::IsPopupOpen("", ImGuiPopupFlags_AnyPopupId | ImGuiPopupFlags_AnyPopupLevel)))
        return;
    const char* path = launcher_model_effective_rom_path(m);
    uint64_t rev = 0;
    if (!prep->read_revision(p, &rev)) {
        if (prep->observing && prep->observed_provider == p && prep->observed_path == path && prep->observed_revision == 0)
            return;   // the same failure is not retried every frame
        prep->observe(p, path, 0);
        set_status(m, prep->message);
        launcher_model_set_view(m, 4);
        return;
    }
    if (prep->observing && prep->observed_provider == p && prep->observed_path == path && prep->observed_revision == rev)
        return;
    if (!prep->observe(p, path, rev)) return;
    const int r = prep->request(p, path, false);
    if (r == 1) {
        m->mod_message[0] = '\0';
    } else if (r == 3) {
        set_status(m, prep->message[0] != '\0' ? prep->message : prep->job.error_text);
        launcher_model_set_view(m, 4);
    }
}

static const MorvexLauncherCModProvider* provider_of(const LauncherModel* m)
{
    return m != nullptr && m->have_info ? m->info.mod_provider : nullptr;
}

bool launcher_mod_commit_cancel(const LauncherModel* m, LauncherModPreparation* prep)
{
    const MorvexLauncherCModProvider* p = provider_of(m);
    if (p == nullptr || p->commit_cancel == nullptr || !prep->job.running.load()) return false;
    prep->cancel_requested = true;
    p->commit_cancel(p->user);   // see (4)
    return true;
}

bool launcher_mod_commit_step(const LauncherModel* m, char* text, int capacity)
{
    const MorvexLauncherCModProvider* p = provider_of(m);
    if (p == nullptr || p->commit_progress == nullptr || capacity < 1) return false;
    text[0] = '\0';
    return p->commit_progress(p->user, text, capacity) != 0 && text[0] != '\0';
}

//---- the synchronous commit ----------------------------------------------------------------------------------
bool mod_commit_launch(LauncherModel* m)
{
    if (m == nullptr) return true;
    const MorvexLauncherCModProvider* p = m->have_info ? m->info.mod_provider : nullptr;
    if (p != nullptr && p->commit != nullptr) {
        const char* path = launcher_model_effective_rom_path(m);
        if (p->commit(p->user, path != nullptr ? path : "") == 0) {
            set_status(m, provider_error(p));
            return false;
        }
    }
    if (launcher_model_bios_applies(m) == 0 || !m->have_info || m->info.bios_verify_ex == nullptr) return true;
    launcher_model_refresh_bios_status(m);
    if (!m->bios_usable) {
        set_status(m, m->bios_status);
        return false;
    }
    return true;
}
