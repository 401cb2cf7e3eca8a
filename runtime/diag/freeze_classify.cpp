// freeze_classify.cpp - the freeze watchdog's judgement, without state of its
// own: the kind of a window of samples, the function diversity of the guest
// cycle profile behind it, the dump policy, and the dump's file name.
//
// Design notes
//  (1) A window is the 20 newest samples, about 1.9 s apart at first and
//      last. The frame counter decides first: no progress (or going back) is
//      a hard freeze; a storm of exception re-entries per frame is its own
//      kind; fewer than 10 frames is slow; 20 identical samples with frames
//      going on is a spin, unless MDEC work or many distinct functions in
//      the profile say the guest is busy in a loop that stores nothing.
//  (2) The policy writes at most one automatic hard-freeze dump and one of
//      another kind per run; an episode (opened by a wedge, escalated once
//      to a hard freeze, closed by 20 healthy samples or a failed dump)
//      asks for each at most once; three failures end a class.
#include "diag/freeze.h"

#include <cstdio>

const char* freeze_kind_name(uint32_t kind)
{
    static const char* const names[] = {"healthy", "hard_freeze", "reentry_storm", "slow_frames", "fatal",
                                        "spin_freeze"};
    return kind < sizeof names / sizeof names[0] ? names[kind] : "unknown";
}

uint32_t freeze_wedge_classify(const FreezeWindowRec* w, int n, int diversity, FreezeMdecTest mdec)
{
    if (w == nullptr || n < 2) return FREEZE_HEALTHY;
    const FreezeWindowRec& first = w[0];
    const FreezeWindowRec& last = w[n - 1];
    if (last.frame < first.frame) return FREEZE_HARD;
    const uint64_t f = last.frame - first.frame;
    if (f == 0) return FREEZE_HARD;
    if (last.exc_re >= first.exc_re && (last.exc_re - first.exc_re) / f > 20000) return FREEZE_REENTRY_STORM;
    if (f <= 9) return FREEZE_SLOW_FRAMES;
    for (int i = 1; i < n; i++)
        if (w[i].cur_fn != first.cur_fn || w[i].store_pc != first.store_pc || w[i].dirty_insns != first.dirty_insns)
            return FREEZE_HEALTHY;
    if (diversity >= 9) return FREEZE_HEALTHY;
    if (mdec == nullptr) return FREEZE_SPIN;
    const uint32_t frames = f + 1 > 0xFFFFFFFFull ? 0xFFFFFFFFu : static_cast<uint32_t>(f + 1);
    return mdec(frames) ? FREEZE_HEALTHY : FREEZE_SPIN;
}

int freeze_distinct_add(uint32_t set[9], uint32_t* count, uint32_t value)
{
    for (uint32_t i = 0; i < *count && i < 9; i++)
        if (set[i] == value) return 0;
    if (*count >= 9) return 1;
    set[(*count)++] = value;
    return *count == 9 ? 1 : 0;
}

int freeze_window_fn_diversity(uint64_t first, uint64_t end, uint64_t oldest, FreezeProfileReader read)
{
    if (read == nullptr) return -1;
    uint32_t seen[9];
    uint32_t distinct = 0;
    bool any = false;
    for (uint64_t i = first > oldest ? first : oldest; i < end; i++) {
        uint32_t fn = 0, flag = 0;
        if (!read(i, &fn, &flag) || flag != 0) continue;
        any = true;
        if (freeze_distinct_add(seen, &distinct, fn)) return 9;
    }
    return any ? static_cast<int>(distinct) : -1;
}

//---- dump policy, see (2) ------------------------------------------------------------------------
static void close_episode(FreezeDumpPolicy* p)
{
    p->healthy_streak = 0;
    p->episode_kind = 0;
    p->episode_open = 0;
}

int freeze_dump_policy_observe(FreezeDumpPolicy* p, uint32_t kind, int fatal)
{
    if (p == nullptr || fatal) return 0;
    if (kind == FREEZE_HEALTHY) {
        if (p->episode_open && ++p->healthy_streak >= 20) close_episode(p);
        return 0;
    }
    if (kind > FREEZE_SPIN || kind == FREEZE_FATAL) return 0;
    p->healthy_streak = 0;
    if (p->episode_open) {
        if (kind != FREEZE_HARD || p->episode_kind == FREEZE_HARD) return 0;
        p->episode_kind = FREEZE_HARD;   // the episode escalates once
    } else {
        p->episode_open = 1;
        p->episode_kind = kind;
    }
    const bool hard = kind == FREEZE_HARD;
    if (hard ? p->hard_done : p->other_done) {
        p->suppressed++;
        return 0;
    }
    p->pending = kind;
    return 1;
}

void freeze_dump_policy_record_result(FreezeDumpPolicy* p, int ok)
{
    if (p == nullptr || p->pending == 0) return;
    const bool hard = p->pending == FREEZE_HARD;
    p->pending = 0;
    if (ok) {
        (hard ? p->hard_done : p->other_done) = 1;
        p->written++;
        return;
    }
    p->failed++;
    uint32_t& fails = hard ? p->fail_hard : p->fail_other;
    if (++fails >= 3) (hard ? p->hard_done : p->other_done) = 1;
    close_episode(p);
}

int freeze_dump_format_path(char* buf, size_t size, const char* backend, long long epoch, uint32_t pid,
                            uint32_t sequence)
{
    if (buf == nullptr || size == 0) return 0;
    const int n = std::snprintf(buf, size, "psx_freeze_dump_%s_%lld_%u_%u.json", backend != nullptr ? backend : "",
                                epoch, pid, sequence);
    return n > 0 && static_cast<size_t>(n) < size ? 1 : 0;
}
