// savestate_poll_test.cpp - save and load requests and the safe-point poll:
// the refusal chain, the plug-in hook wait, the resume-PC choice with its
// deferral and fallback, a save and a load in one poll, failed loads that
// leave the machine as it was, a save that fails midway, the slot's
// thumbnail and residency files, the in-memory snapshot, and the pc the
// diagnostics read of a running and of a stopped guest.
#include <sys/resource.h>
#include <sys/stat.h>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>

#include "psx_interp.h"
#include "psx_mods.h"
#include "psx_scheduler.h"
#include "savestate_fakes.h"

namespace {

using PollTest = SavestateTest;

constexpr uint32_t kHint = 0x80010040;

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

std::vector<std::string> notices_since(size_t n)
{
    return std::vector<std::string>(g_fakes.notices.begin() + static_cast<std::ptrdiff_t>(n), g_fakes.notices.end());
}

// Every digest of the machine, master included.
std::vector<uint32_t> digests(const CPUState* ctx)
{
    NetplayCoreDigests d;
    netplay_core_digest_parts(ctx, &d);
    uint32_t parts[5];
    netplay_sio_digest_parts(parts);
    return {d.cpu,
            d.clk,
            d.tim,
            d.ram,
            d.dirty,
            d.core,
            netplay_av_digest(),
            netplay_spu_digest(),
            netplay_mdec_digest(),
            netplay_aux_digest(),
            netplay_cdrom_digest(),
            netplay_spad_digest(),
            netplay_dma_digest(),
            netplay_sio_digest(),
            parts[0],
            parts[1],
            parts[2],
            netplay_master_digest(ctx)};
}

// Brings the pending charges, the devices and the SPU to the clock, as every
// snapshot writer does first, so that taking a backup changes nothing more.
void settle(const CPUState* ctx) { (void)state_save(ctx, true); }

//---- requests ------------------------------------------------------------------------------------

TEST_F(PollTest, RefusalsComeInTheirOrderEachWithItsTextAndNotice)
{
    // Every reason to refuse at once; each step takes away the one that answered.
    g_poll.netplay = 1;
    savestate_set_content_scope("invalid");
    savestate_set_title_blocked(1);
    // An active title netplay profile that refuses save states.
    static const PSXModNetplayProfile no_states = {"sim", "v1", 1, 0, 0, 0, nullptr, nullptr, 0,
                                                   nullptr, nullptr, nullptr, nullptr};
    psx_mod_netplay_registry_reset();
    ASSERT_EQ(psx_mod_register_netplay_profile(&no_states), 1);
    psx_mod_netplay_set_active(1);
    psx_hle_scheduler_set_default(false);
    const struct {
        const char* text;
        const char* notice;   // null: none
        std::function<void()> take_away;
    } steps[] = {
        {"savestate: during netplay use host Shift+F / F (synced path)\n", nullptr, [] { g_poll.netplay_host = 0; }},
        {"savestate: netplay guest cannot save/load (host-only)\n", nullptr, [] { g_poll.netplay = 0; }},
        {"savestate: Save states require a verified content plan\n",
         "refused 1 3 Save states require a verified content plan", [] { savestate_set_content_scope(nullptr); }},
        {"savestate: Save states are unavailable in this game mode\n",
         "refused 1 3 Save states are unavailable in this game mode", [] { savestate_set_title_blocked(0); }},
        {"savestate: Save states are unavailable in this netplay mode\n",
         "refused 1 3 Save states are unavailable in this netplay mode", [] { psx_mod_netplay_registry_reset(); }},
        {"savestate: not configured\n", "refused 1 3 Save states are not available yet", [this] { configure(); }},
        {"savestate: load requires the HLE scheduler (default); PSX_HLE_SCHEDULER=0 run cannot load states.\n",
         "refused 1 3 Cannot load: this run uses the legacy thread scheduler",
         [] { psx_hle_scheduler_set_default(true); }},
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(s.text);
        const size_t n = g_fakes.notices.size();
        testing::internal::CaptureStderr();
        EXPECT_EQ(savestate_request_load(3), 0);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), s.text);
        EXPECT_EQ(notices_since(n), s.notice ? std::vector<std::string>{s.notice} : std::vector<std::string>{});
        EXPECT_EQ(savestate_pending(), 0);
        s.take_away();
    }
    const size_t n = g_fakes.notices.size();
    testing::internal::CaptureStderr();
    EXPECT_EQ(savestate_request_load(12), 0);
    EXPECT_EQ(savestate_request_save(-1), 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << "a slot out of range is refused silently";
    EXPECT_EQ(g_fakes.notices.size(), n);
    EXPECT_EQ(savestate_request_load(3), 1);
    EXPECT_EQ(g_psx_savestate_pending, 1u);
}

TEST_F(PollTest, ASaveWaitsWhileAPluginHookRuns)
{
    configure();
    ASSERT_EQ(savestate_request_save(1), 1);
    char json[256];
    ASSERT_EQ(savestate_status_json(json, sizeof json), 1);
    EXPECT_STREQ(json, "\"generation\":0,\"pending\":1,\"last_ok\":0,\"last_op\":\"save\",\"last_slot\":1,\"polls\":0,"
                       "\"wait\":\"boundary\"");
    // The context of a function-entry hook that is running (depth 1 first).
    PsxModFunctionEntryContext in_hook{};
    const int32_t depth = 1;
    std::memcpy(in_hook.bytes, &depth, sizeof depth);
    mod_runtime_function_entry_context_restore(&in_hook);
    EXPECT_FALSE(poll_once(&ctx_, kHint));
    EXPECT_EQ(savestate_pending(), 1);
    ASSERT_EQ(savestate_status_json(json, sizeof json), 1);
    EXPECT_TRUE(contains(json, "\"polls\":1,\"wait\":\"mod_callback\"")) << json;
    EXPECT_FALSE(file_exists(slot_file(1, "pst")));

    mod_runtime_function_entry_context_restore(nullptr);
    testing::internal::CaptureStderr();
    EXPECT_FALSE(poll_once(&ctx_, kHint));
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, "savestate: SAVED slot 1 @ pc=0x80010040 -> " + slot_file(1, "pst") + "\n");
    EXPECT_EQ(g_fakes.notices, std::vector<std::string>{"notify 0 1 1"});
    EXPECT_TRUE(file_exists(slot_file(1, "thumb")));
    EXPECT_EQ(savestate_last_save_pc(), kHint);
    ASSERT_EQ(savestate_status_json(json, sizeof json), 1);
    EXPECT_STREQ(json, "\"generation\":1,\"pending\":0,\"last_ok\":1,\"last_op\":\"save\",\"last_slot\":1,\"polls\":2,"
                       "\"wait\":\"\"");
    PsxSavestateStatus st;
    savestate_get_status(&st);
    EXPECT_EQ(st.generation, 1u);
    EXPECT_EQ(st.pending, 0u);
    EXPECT_EQ(st.last_ok, 1u);
    EXPECT_EQ(st.last_load, 0u);
    EXPECT_EQ(st.last_slot, 1);
    char tiny[8];
    EXPECT_EQ(savestate_status_json(tiny, sizeof tiny), 0) << "cut, and says so";
    EXPECT_EQ(std::strlen(tiny), 7u);
}

//---- the resume PC -------------------------------------------------------------------------------

TEST_F(PollTest, WithoutASafePcASaveDefersThenFailsAfter2000MsAndAQueuedLoadRuns)
{
    configure();
    const Bytes snap = state_save(&ctx_, false);
    ASSERT_EQ(savestate_write_slot(4, snap.data(), snap.size()), 1);
    ASSERT_EQ(savestate_request_save(2), 1);
    ASSERT_EQ(savestate_request_load(4), 1);
    g_poll.safe = false;

    testing::internal::CaptureStderr();
    EXPECT_FALSE(poll_once(&ctx_, kHint));
    const std::string first = testing::internal::GetCapturedStderr();
    char detail[160];
    std::snprintf(detail, sizeof detail,
                  "no safe resume PC (hint=0x80010040 cpu=0x80010000 compiled=0x00000000 last=0x00000000 "
                  "sticky=0x00000000 ra=0x%08X safe=0 site=0)\n",
                  ctx_.gpr[31]);
    EXPECT_EQ(first, std::string("savestate: deferring slot 2 \xE2\x80\x94 ") + detail);

    g_poll.now_ms += 1999;
    testing::internal::CaptureStderr();
    EXPECT_FALSE(poll_once(&ctx_, kHint));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << "one deferral line per slot";
    EXPECT_EQ(savestate_pending(), 1) << "the load waits with the save";
    EXPECT_TRUE(g_fakes.notices.empty());

    g_poll.now_ms += 1;
    testing::internal::CaptureStderr();
    EXPECT_TRUE(poll_once(&ctx_, kHint));
    const std::string last = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(contains(last, std::string("savestate: SAVE FAILED slot 2 \xE2\x80\x94 ") + detail)) << last;
    EXPECT_TRUE(contains(last, "savestate: LOADED slot 4 -> resuming pc=0x80010000")) << last;
    EXPECT_EQ(g_fakes.notices, (std::vector<std::string>{"notify 0 2 0", "loaded", "notify 1 4 1"}));
    EXPECT_EQ(g_poll.resumed_pc, 0x80010000u);
    EXPECT_FALSE(file_exists(slot_file(2, "pst")));
    EXPECT_EQ(savestate_take_save_failed(), 1);
    EXPECT_EQ(savestate_take_load_completed(), 1);
    EXPECT_EQ(savestate_last_save_pc(), 0u);
}

TEST_F(PollTest, WithoutAHintOnlyTheContextsOwnPcWillDo)
{
    configure();
    // A captured context at another pc comes first and is usable, but with
    // no hint only the context's own pc may be saved at: deferred.
    g_poll.site = 1;
    g_poll.site_pc = 0x80010100;
    ASSERT_EQ(savestate_request_save(1), 1);
    testing::internal::CaptureStderr();
    EXPECT_FALSE(poll_once(&ctx_, 0));
    EXPECT_TRUE(contains(testing::internal::GetCapturedStderr(), "savestate: deferring slot 1")) ;

    // The context's pc as the first usable candidate: the fallback.
    g_poll.site = 0;
    testing::internal::CaptureStderr();
    EXPECT_FALSE(poll_once(&ctx_, 0));
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(contains(err, "savestate: slot 1 resume_pc was 0 \xE2\x80\x94 using fallback pc=0x80010000\n")) << err;
    EXPECT_TRUE(contains(err, "savestate: SAVED slot 1 @ pc=0x80010000")) << err;
    EXPECT_EQ(savestate_last_save_pc(), 0x80010000u);
}

TEST_F(PollTest, UnusableCandidatesAreSkipped)
{
    configure();
    // The exception vectors, the bare segment base, a misaligned pc and 0
    // are passed over for the compiled resume pc.
    ctx_.pc = 0x80000080;
    g_poll.site = 2;
    g_poll.site_pc = 0xBFC00180;
    g_poll.compiled = 0x80010202;
    g_poll.last = 0x80010300;
    ASSERT_EQ(savestate_request_save(0), 1);
    testing::internal::CaptureStderr();
    EXPECT_FALSE(poll_once(&ctx_, 0x80000000));
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(contains(err, "savestate: SAVED slot 0 @ pc=0x80010300")) << err;
}

// The pc the diagnostics read: while the guest runs, the latches alone;
// once it stopped, the pc the stop named, then the interpreter's own
// instruction when the guest ran interpreted last, then a save's choice (the
// context's pc word first). Each case starts from nothing usable anywhere.
TEST_F(PollTest, TheSettledPcIsWhereAStoppedGuestStoodAndTheLatchesWhileItRuns)
{
    constexpr uint32_t kInterp = 0x800105C0, kWord = 0x80010590, kLast = 0x80001F3C, kStop = 0xC00065A0;
    struct Case {
        const char* what;
        bool running;
        uint32_t stop_pc, interp, own, word, site_pc, last, ra;
        uint32_t want;
    };
    const Case cases[] = {
        {"running: the latch, not the pc word nor the interpreter's", true, 0, kInterp, kInterp, kWord, 0, kLast, 0, kLast},
        {"running: nothing latched leaves $ra", true, 0, kInterp, kInterp, kWord, 0, 0, 0x80010108, 0x80010108},
        {"stopped where a stop named its pc", false, kStop, kInterp, kInterp, kWord, 0, kLast, 0, kStop},
        {"stopped in the interpreter", false, 0, kInterp, kInterp, kWord, 0, kLast, 0, kInterp},
        {"stopped in translated code, handed over at the pc word", false, 0, 0x80010594, kInterp, kWord, 0, kLast, 0,
         kWord},
        {"stopped in library code", false, 0, kInterp, PSX_INTERP_LEFT, kWord, 0, kLast, 0, kWord},
        {"stopped in the interpreter at a vector: the pc word", false, 0, 0x80000080, 0x80000080, kWord, 0, kLast, 0,
         kWord},
        {"stopped with the pc word clear: a captured context", false, 0, 0x80010594, kInterp, 0, 0x80010100, kLast, 0,
         0x80010100},
        {"stopped with the pc word clear: the latch", false, 0, 0x80010594, kInterp, 0, 0, kLast, 0, kLast},
        {"stopped with nothing usable", false, 0, 0, 0, 0, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        g_in_scheduler_run = c.running ? 1 : 0;
        psx_scheduler_note_stop_pc(c.stop_pc);
        g_interp_current_pc = c.interp;
        g_interp_own_pc = c.own;
        ctx_.pc = c.word;
        g_poll.site = c.site_pc != 0 ? 1 : 0;
        g_poll.site_pc = c.site_pc;
        g_poll.last = c.last;
        ctx_.gpr[PSX_REG_RA] = c.ra;
        EXPECT_EQ(savestate_settled_pc(&ctx_), c.want) << c.what;
    }
    g_in_scheduler_run = 0;
    psx_scheduler_note_stop_pc(0);
    g_interp_current_pc = g_interp_own_pc = 0;
    EXPECT_EQ(savestate_settled_pc(nullptr), 0u);
}

TEST_F(PollTest, ASaveAndALoadQueuedTogetherRunInOnePollSaveFirst)
{
    configure();
    ASSERT_EQ(savestate_request_save(0), 1);
    ASSERT_EQ(savestate_request_save(6), 1);   // replaces slot 0
    ASSERT_EQ(savestate_request_load(6), 1);
    testing::internal::CaptureStderr();
    EXPECT_TRUE(poll_once(&ctx_, kHint));
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_LT(err.find("SAVED slot 6"), err.find("LOADED slot 6")) << err;
    EXPECT_EQ(g_fakes.notices, (std::vector<std::string>{"notify 0 6 1", "loaded", "notify 1 6 1"}));
    EXPECT_EQ(g_poll.resumed_pc, kHint) << "the load resumes at the pc the save chose";
    EXPECT_EQ(ctx_.pc, kHint);
    EXPECT_FALSE(file_exists(slot_file(0, "pst")));
    EXPECT_EQ(savestate_pending(), 0);
}

//---- failed loads --------------------------------------------------------------------------------

// The raw snapshot's CPU section payload (tag 1 comes first, uncompressed).
constexpr size_t kRawCpuPc = BOOT_STATE_HEADER_BYTES + BOOT_STATE_RECORD_BYTES + 4 * 32;

TEST_F(PollTest, FailedLoadsLeaveTheMachineAsItWas)
{
    // The slot holds another machine's state, so a load that got anywhere shows.
    StateMachineOptions other;
    other.seed = 0xC0FFEE;
    state_machine_build(&ctx_, other);
    const Bytes theirs_raw = state_save(&ctx_, true);
    const Bytes theirs = state_save(&ctx_, false);
    const std::vector<uint32_t> their_digests = digests(&ctx_);

    // The reason is in the log line and, after the failed notice, in the
    // refused notice the player sees.
    const struct {
        const char* why;
        std::function<Bytes()> slot;   // the slot file's bytes; empty: no file
        bool backup_fails;
        const char* log;
        const char* reason;
    } cases[] = {
        {"a missing file", [] { return Bytes{}; }, false, "LOAD FAILED slot 7 ",
         "cannot read the file: No such file or directory"},
        {"a header from another title", [&] { Bytes b = theirs; state_put_u32(b, 12, 0x80020000); return b; }, false,
         "boot_state: reject \xE2\x80\x94 header: entry=80020000(want 80010000)",
         "header: entry=80020000(want 80010000)"},
        {"an unusable resume pc",
         [&] { Bytes b = theirs_raw; state_put_u32(b, kRawCpuPc, 0x80000080); return b; }, false,
         "resume pc=0x80000080 (null/undispatchable)", "resume pc=0x80000080 cannot be dispatched"},
        {"a scoreboard cursor past its 33 slots, refused by the section check",
         [&] {
             Bytes head;
             std::vector<StateSection> s = state_split(theirs_raw, &head);
             for (StateSection& sec : s)
                 if (sec.tag == BS_TAG_CPU_TIMING) sec.stored[41] = 33;
             return state_join(head, s);
         },
         false, "LOAD FAILED slot 7 ", nullptr},
        {"no backup of the running machine", [&] { return theirs; }, true,
         "LOAD FAILED slot 7 \xE2\x80\x94 no backup of the running machine", "no backup of the running machine"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        state_machine_build(&ctx_);
        savestate_reset();
        install_poll_fake();
        g_fakes.notices.clear();
        configure();
        std::remove(slot_file(7, "pst").c_str());
        const Bytes bytes = c.slot();
        if (!bytes.empty()) write_file(slot_file(7, "pst"), bytes);
        g_poll.backup_fails = c.backup_fails;
        settle(&ctx_);
        const std::vector<uint32_t> before = digests(&ctx_);
        ASSERT_NE(before, their_digests);

        ASSERT_EQ(savestate_request_load(7), 1);
        testing::internal::CaptureStderr();
        EXPECT_FALSE(poll_once(&ctx_, kHint));
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_TRUE(contains(err, c.log)) << err;
        EXPECT_FALSE(contains(err, "could not be put back")) << err;
        EXPECT_EQ(digests(&ctx_), before);
        ASSERT_EQ(g_fakes.notices.size(), 2u);
        EXPECT_EQ(g_fakes.notices[0], "notify 1 7 0");
        if (c.reason != nullptr) {
            EXPECT_EQ(g_fakes.notices[1], std::string("refused 1 7 Load failed slot 8: ") + c.reason);
        } else {
            EXPECT_TRUE(contains(g_fakes.notices[1], "Load failed slot 8: section ")) << g_fakes.notices[1];
            EXPECT_TRUE(contains(g_fakes.notices[1], " (tag 20): scoreboard cursor 33")) << g_fakes.notices[1];
        }
        EXPECT_EQ(g_poll.resumes, 0);
        EXPECT_EQ(savestate_take_load_failed(), 1);
        EXPECT_EQ(savestate_pending(), 0);
    }
}

//---- a save that fails midway --------------------------------------------------------------------

TEST_F(PollTest, ASaveThatFailsMidwayKeepsThePreviousFilesByteForByte)
{
    configure();
    ASSERT_EQ(savestate_request_save(3), 1);
    EXPECT_FALSE(poll_once(&ctx_, kHint));
    const std::string pst = read_file(slot_file(3, "pst")), thumb = read_file(slot_file(3, "thumb"));
    ASSERT_GT(pst.size(), 256u * 1024) << "a snapshot that cannot fit under the limit below";
    ASSERT_FALSE(thumb.empty());

    for (uint32_t i = 0; i < 0x1000; i++) memory_get_ram_ptr()[0x100000 + i] = static_cast<uint8_t>(i * 7);
    state_gp1(0x08000003);   // another display width: another thumbnail
    struct rlimit old;
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    const struct rlimit small = {128 * 1024, old.rlim_max};
    void (*old_handler)(int) = std::signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(savestate_request_save(3), 1);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    testing::internal::CaptureStderr();
    poll_once(&ctx_, kHint);
    const std::string err = testing::internal::GetCapturedStderr();
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, old_handler);

    // The system's error is named, in the log and to the player.
    EXPECT_EQ(err, "savestate: SAVE FAILED slot 3 @ pc=0x80010040 -> " + slot_file(3, "pst") +
                       ": writing it failed: File too large\n");
    EXPECT_EQ(g_fakes.notices, (std::vector<std::string>{"notify 0 3 1", "notify 0 3 0",
                                                         "refused 0 3 Save failed slot 4: writing it failed: File too large"}));
    EXPECT_EQ(read_file(slot_file(3, "pst")), pst);
    EXPECT_EQ(read_file(slot_file(3, "thumb")), thumb);
    EXPECT_FALSE(file_exists(slot_file(3, "pst") + "." + std::to_string(getpid()) + ".tmp"));
    EXPECT_EQ(savestate_take_save_failed(), 1);
}

// A folder of the slot's path that cannot be made is the cause named, not
// the temporary that then cannot be created in it: the log has the whole
// path, the player's notice the folder's own name.
TEST_F(PollTest, ASaveWhoseFolderCannotBeMadeNamesThatFolder)
{
    const std::string family = root() + "/scph1001";
    ASSERT_EQ(mkdir(root().c_str(), 0777), 0);
    write_file(family, {'x'});   // a file where the BIOS family's folder goes (as the superuser too)
    configure();
    ASSERT_EQ(savestate_request_save(0), 1);
    const size_t before = g_fakes.notices.size();
    testing::internal::CaptureStderr();
    poll_once(&ctx_, kHint);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, "savestate: SAVE FAILED slot 0 @ pc=0x80010040 -> " + slot_file(0, "pst") + ": the folder " +
                       family + " could not be created: a file has that name\n");
    EXPECT_EQ(notices_since(before), (std::vector<std::string>{"notify 0 0 0", "refused 0 0 Save failed slot 1: cannot "
                                                                               "create scph1001/: a file has that "
                                                                               "name"}));
    std::remove(family.c_str());
}

//---- thumbnail and residency files ---------------------------------------------------------------

// The old picture goes once the new snapshot is written and before it moves
// in: a save that dies after that point (here its move fails, the slot's name
// taken by a folder) leaves no thumbnail, never the old one beside a new state.
TEST_F(PollTest, TheOldThumbnailGoesBeforeTheNewStateMovesIn)
{
    configure();
    const std::string pst = slot_file(4, "pst"), thumb = slot_file(4, "thumb");
    write_file(thumb, {1, 2, 3});
    ASSERT_EQ(mkdir(pst.c_str(), 0777), 0);
    write_file(pst + "/keep", {0});
    ASSERT_EQ(savestate_request_save(4), 1);
    testing::internal::CaptureStderr();
    poll_once(&ctx_, kHint);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(contains(err, "SAVE FAILED slot 4 @ pc=0x80010040 -> " + pst + ": it could not be moved into place: "))
        << err;
    EXPECT_FALSE(file_exists(thumb));
    std::remove((pst + "/keep").c_str());
    rmdir(pst.c_str());
}

TEST_F(PollTest, ThumbnailAndResidencyFilesBelongToTheirSnapshot)
{
    configure();
    const std::string thumb = slot_file(5, "thumb"), hdres = slot_file(5, "hdres");
    auto save5 = [this] {
        EXPECT_EQ(savestate_request_save(5), 1);
        EXPECT_FALSE(poll_once(&ctx_, kHint));
        EXPECT_EQ(g_fakes.notices.back(), "notify 0 5 1");
    };
    g_fakes.residency = {1, 2, 3};
    save5();
    EXPECT_EQ(read_file(hdres), std::string("\x01\x02\x03", 3));
    EXPECT_TRUE(file_exists(thumb));

    // Neither can be written beside the new snapshot (a folder holds this
    // process's temporary name): the old ones are gone all the same.
    const std::string tmp = "." + std::to_string(getpid()) + ".tmp";
    for (const std::string& f : {thumb, hdres}) {
        ASSERT_EQ(mkdir((f + tmp).c_str(), 0777), 0);
        write_file(f + tmp + "/keep", {0});
    }
    save5();
    EXPECT_FALSE(file_exists(thumb));
    EXPECT_FALSE(file_exists(hdres));
    for (const std::string& f : {thumb, hdres}) {
        std::remove((f + tmp + "/keep").c_str());
        rmdir((f + tmp).c_str());
    }

    // No block: none is kept.
    save5();
    g_fakes.residency.clear();
    save5();
    EXPECT_TRUE(file_exists(thumb));
    EXPECT_FALSE(file_exists(hdres));

    // A load hands the slot's block back; a refusal is only reported.
    g_fakes.residency = {4, 5};
    save5();
    for (int accepted : {1, 0}) {
        g_fakes.residency_load_result = accepted;
        g_fakes.residency_loaded.clear();
        ASSERT_EQ(savestate_request_load(5), 1);
        testing::internal::CaptureStderr();
        EXPECT_TRUE(poll_once(&ctx_, kHint));
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(g_fakes.residency_loaded, (Bytes{4, 5}));
        EXPECT_EQ(contains(err, "savestate: slot 5 HD texture residency not restored (different pack or VRAM); "
                                "replacements resume on new uploads\n"),
                  accepted == 0)
            << err;
    }
}

// A save over a slot: the new snapshot and the picture of the frame it was
// taken at, and once the tidy-up after the poll is done no other name beside
// them. Leftovers a crashed run might leave at the old files' second names
// (here folders, which no removal takes) cost only the speed-up.
TEST_F(PollTest, ASaveOverASlotLeavesItsTwoFilesAndThePictureOfItsFrame)
{
    configure();
    const std::string pst = slot_file(6, "pst"), thumb = slot_file(6, "thumb");
    const std::string folder = std::filesystem::path(pst).parent_path().string();
    auto names = [&folder] {
        std::vector<std::string> v;
        for (const auto& e : std::filesystem::directory_iterator(folder)) v.push_back(e.path().filename().string());
        std::sort(v.begin(), v.end());
        return v;
    };
    auto save6 = [this] {
        ASSERT_EQ(savestate_request_save(6), 1);
        EXPECT_FALSE(poll_once(&ctx_, kHint));
        EXPECT_EQ(g_fakes.notices.back(), "notify 0 6 1");
        savestate_slot_write_wait();
    };
    save6();
    std::string last_pst = read_file(pst), last_thumb = read_file(thumb);
    for (bool leftovers : {false, true}) {
        SCOPED_TRACE(leftovers ? "with leftovers" : "clean");
        if (leftovers) {
            for (const std::string& f : {pst, thumb}) {
                ASSERT_EQ(mkdir((f + ".tmp").c_str(), 0777), 0);
                write_file(f + ".tmp/keep", {0});
            }
        }
        for (uint32_t i = 0; i < 0x1000; i++) memory_get_ram_ptr()[0x100000 + i] = static_cast<uint8_t>(i * 7 + leftovers);
        state_gp1(leftovers ? 0x08000002 : 0x08000003);   // another display width: another thumbnail
        save6();
        ASSERT_EQ(savestate_capture_thumb(7), 1);
        const std::string now_pst = read_file(pst), now_thumb = read_file(thumb);
        EXPECT_TRUE(now_thumb == read_file(slot_file(7, "thumb")));
        EXPECT_TRUE(now_thumb != last_thumb);
        EXPECT_TRUE(now_pst != last_pst);
        last_pst = now_pst;
        last_thumb = now_thumb;
        std::remove(slot_file(7, "thumb").c_str());
        std::vector<std::string> want = {std::filesystem::path(pst).filename().string(),
                                         std::filesystem::path(thumb).filename().string()};
        if (leftovers) {
            want.push_back(want[0] + ".tmp");
            want.push_back(want[1] + ".tmp");
        }
        std::sort(want.begin(), want.end());
        EXPECT_EQ(names(), want);
    }
    for (const std::string& f : {pst, thumb}) {
        std::remove((f + ".tmp/keep").c_str());
        rmdir((f + ".tmp").c_str());
    }
    // The slot loads back.
    ASSERT_EQ(savestate_request_load(6), 1);
    EXPECT_TRUE(poll_once(&ctx_, kHint));
    EXPECT_EQ(g_fakes.notices.back(), "notify 1 6 1");
}

//---- a snapshot handed over in memory ------------------------------------------------------------

TEST_F(PollTest, ASnapshotInMemoryLoadsLikeASlot)
{
    const Bytes snap = state_save(&ctx_, true);
    testing::internal::CaptureStderr();
    EXPECT_EQ(savestate_request_load_blob_protocol(snap.data(), snap.size()), 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "savestate: load_blob \xE2\x80\x94 not configured\n");
    configure();
    EXPECT_EQ(savestate_request_load_blob_protocol(nullptr, 4), 0);
    EXPECT_EQ(savestate_request_load_blob_protocol(snap.data(), 0), 0);
    EXPECT_EQ(savestate_request_load_blob_protocol(snap.data(), snap.size()), 1);
    ctx_.pc = 0x80012340;   // moved on since the snapshot was taken
    testing::internal::CaptureStderr();
    EXPECT_TRUE(poll_once(&ctx_, kHint));
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(contains(err, "savestate: LOADED slot 0 -> resuming pc=0x80010000")) << err;
    EXPECT_TRUE(contains(err, " [blob]\n")) << err;
    EXPECT_EQ(g_poll.resumed_pc, 0x80010000u);

    // A slot request of the protocol drops a blob that is still queued.
    ASSERT_EQ(savestate_request_load_blob_protocol(snap.data(), snap.size()), 1);
    ASSERT_EQ(savestate_request_load_protocol(9), 1);
    testing::internal::CaptureStderr();
    EXPECT_FALSE(poll_once(&ctx_, kHint));
    EXPECT_TRUE(contains(testing::internal::GetCapturedStderr(), "savestate: LOAD FAILED slot 9 "));
}

}  // namespace
