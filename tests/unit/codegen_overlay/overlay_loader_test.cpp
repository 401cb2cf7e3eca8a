// Loading shards: candidates validated against guest RAM, every refusal
// with its message, duplicate pairs, the candidate capacity, the native
// block list, publication across the cache root and through the compile
// job (one commit a frame), and the restore resync.
#include "overlay_test_support.h"
#include "load_mark_support.h"

#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "psx_autocompile.h"
#include "psx_code_guards.h"
#include "psx_cycles.h"
#include "psx_overlay.h"
#include "psx_overlay_loader.h"

using namespace overlay_test;

namespace {

class OverlayLoader : public OverlayTest {
protected:
    fs::path shard(const char* variant, const std::string& ranges, uint32_t second = 1, const fs::path& folder = {})
    {
        const fs::path p = place(folder.empty() ? tag : folder, variant, 0x00100000u, second);
        spit(ranges_of(p), ranges);
        return p;
    }
    std::string msg() const { return g_ovl.last_msg; }
};

TEST_F(OverlayLoader, CandidatesValidateAgainstTheOverlayInRam)
{
    fill_ram(0x100000, overlay_bytes('A', 0x40));
    const fs::path p = shard("ok", manifest("P 1122334455667788\n"));
    EXPECT_EQ(load_one_dll_impl(p.c_str(), nullptr), 2);
    EXPECT_EQ(msg(), "loaded " + p.string() + " -> 2 candidates (1 no-manifest)");
    ASSERT_EQ(g_ovl.cand_n, 2);
    EXPECT_EQ(g_ovl.valid_count, 2);
    // Candidates follow the library's export table, whatever its order.
    const int second = g_ovl.cand[0].guest_addr == 0x00100020u ? 0 : 1;
    EXPECT_EQ(g_ovl.cand[1 - second].guest_addr, 0x00100000u);
    EXPECT_EQ(g_ovl.cand[second].guest_addr, 0x00100020u);
    EXPECT_EQ(g_ovl.cand[0].state, OVL_CAND_VALID);
    EXPECT_EQ(g_ovl.cand[0].segment, 0x80000000u);
    EXPECT_EQ(g_ovl.cand[0].compiler_rank, 2);   // from the "gcc" folder
    EXPECT_EQ(g_ovl.no_manifest, 1u);            // func_80200000 only
    EXPECT_EQ(g_ovl.ndlls, 1);
    EXPECT_EQ(g_ovl.nloaded_paths, 1);
    EXPECT_NE(g_ovl.dll_flush[0], nullptr);
    EXPECT_NE(g_ovl.exact_entry_bitmap[0x100000 >> 7] & 1u, 0u);
    EXPECT_GE(g_ovl.range_page_head[0x100], 0);
    EXPECT_GE(g_ovl.range_link_n, 2);

    // The shard's code runs and reaches the clock only through the table.
    CPUState ctx{};
    g_ovl.cand[second].native_fn(&ctx);
    EXPECT_EQ(ctx.gpr[2], 2u);
    const uint64_t before = psx_cycle_count;
    psx_next_service_cycle = ~0ull;
    g_ovl.dll_flush[0]();
    EXPECT_EQ(psx_cycle_count, before + 8);

    // A second overlay at the same address: the same shard is stale there.
    overlay_loader_reset_for_tests();
    fill_ram(0x100000, overlay_bytes('B', 0x40));
    const fs::path q = shard("ok", manifest("P 1122334455667788\n"), 2);
    EXPECT_EQ(load_one_dll_impl(q.c_str(), nullptr), 2);
    EXPECT_EQ(g_ovl.valid_count, 0);
    EXPECT_EQ(g_ovl.cand[0].state, OVL_CAND_STALE);
    EXPECT_EQ(g_ovl.cand[1].state, OVL_CAND_STALE);
}

TEST_F(OverlayLoader, EveryRefusalLeavesItsMessage)
{
    fill_ram(0x100000, overlay_bytes('A', 0x40));
    const std::string with_pair = manifest("P 1122334455667788\n");
    const std::string other_pair = manifest("P 99\n");
    const std::string missing_fn = manifest("", "F 80100040 0\nR 80100040 4\n");
    struct Row {
        const char* variant;
        std::string ranges;
        const char* folder;
        std::string expect;   // %s: the shard's path, %m: its manifest's
    } rows[] = {
        {"ok", "", "", "no/empty manifest %s — DLL left to interpreter"},
        {"ok", with_pair, "seg-kseg1",
         "manifest %m names segment 0x80000000, not its directory's 0xA0000000 -- DLL left to interpreter"},
        {"abi33", manifest(), "", "ABI/flavor mismatch in %s: dll=0x21 runtime=0x22 — rejecting without pathname deletion"},
        {"nopair", with_pair, "",
         "DLL/manifest pair mismatch in %s -- rejecting without deleting (publication may be in progress)"},
        {"ok", manifest(), "",
         "DLL/manifest pair mismatch in %s -- rejecting without deleting (publication may be in progress)"},
        {"ok", other_pair, "",
         "DLL/manifest pair mismatch in %s -- rejecting without deleting (publication may be in progress)"},
        {"noinit", manifest(), "", "no overlay_init in %s"},
        {"nopair", missing_fn, "", "manifest/export mismatch in %s: missing func_80100040 -- rejecting whole DLL"},
        {"noflush", manifest(), "", "no ABI-v11 cycle flush export in %s"},
        {"notag", manifest(), "", "no overlay_abi_tag record in %s -- DLL left to interpreter"},
    };
    uint32_t second = 1;
    std::string named;   // each refused shard is named once on standard error, with its reason
    std::vector<fs::path> refused;
    testing::internal::CaptureStderr();
    for (const Row& r : rows) {
        const fs::path folder = std::strlen(r.folder) ? tag / r.folder : tag;
        fs::path p = place(folder, r.variant, 0x00100000u, second++);
        if (!r.ranges.empty()) spit(ranges_of(p), r.ranges);
        EXPECT_EQ(load_one_dll_impl(p.c_str(), nullptr), 0) << r.expect;
        std::string want = r.expect;
        if (auto at = want.find("%s"); at != std::string::npos) want.replace(at, 2, p.string());
        if (auto at = want.find("%m"); at != std::string::npos) want.replace(at, 2, ranges_of(p).string());
        EXPECT_EQ(msg(), want);
        EXPECT_TRUE(fs::exists(p));
        named += "vandrosel runtime: overlay shard refused: " + want + "\n";
        refused.push_back(p);
    }
    EXPECT_EQ(load_one_dll_impl(refused[0].c_str(), nullptr), 0);   // refused again: not named again
    EXPECT_EQ(testing::internal::GetCapturedStderr(), named);
    ASSERT_EQ(overlay_loader_refusal_count(), static_cast<int32_t>(refused.size()));
    const char *path = nullptr, *reason = nullptr;
    ASSERT_EQ(overlay_loader_refusal(2, &path, &reason), 1);
    EXPECT_EQ(path, refused[2].string());
    EXPECT_EQ(std::string(reason).rfind("ABI/flavor mismatch in " + refused[2].string(), 0), 0u) << reason;
    EXPECT_EQ(g_ovl.cand_n, 0);
    EXPECT_EQ(g_ovl.nloaded_paths, 0);

    // A library that will not load, and one the loader may not trust.
    const fs::path junk = tag / "00200000_00000001.so";
    spit(junk, "not a library");
    spit(ranges_of(junk), manifest());
    EXPECT_EQ(load_one_dll_impl(junk.c_str(), nullptr), 0);
    EXPECT_EQ(msg(), "dlopen(" + junk.string() + ") failed: not an ELF file (13 bytes)");
    const fs::path open = shard("nopair", manifest(), 77, root / "loose");
    fs::permissions(root / "loose", fs::perms::group_write | fs::perms::others_write, fs::perm_options::add);
    EXPECT_EQ(load_one_dll_impl(open.c_str(), nullptr), 0);
    EXPECT_EQ(msg(), "overlay cache " + (root / "loose").string() +
                         " is writable by others -- shards left to the interpreter");
}

// A start that crashed while the dynamic loader mapped a shard, or while
// its code ran for the first time, left the shard's mark; the next load
// finds it and removes the shard (library, manifest, resident marker),
// naming it, so its code runs interpreted until the compile job builds it
// again. A shard of another ABI never runs, not even its constructor: its
// tag is read from the file.
TEST_F(OverlayLoader, AShardTheLastStartCrashedLoadingOrRunningIsRemovedAndNamed)
{
    fill_ram(0x100000, overlay_bytes('A', 0x40));
    const struct {
        const char* mark;
        const char* when;
        uint32_t second;   // of the shard's name
    } cases[] = {{load_mark_test::k_loading, "while it was being loaded", 2},
                 {load_mark_test::k_running, "in its code", 3}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mark);
        const fs::path p = shard("ok", manifest("P 1122334455667788\n"), c.second);
        const fs::path resident = fs::path(p).replace_extension(".resident");
        spit(resident, PSX_OVERLAY_RESIDENT_MARKER_TEXT);
        ASSERT_TRUE(load_mark_test::leave_load_mark(p.string(), c.mark));
        testing::internal::CaptureStderr();
        EXPECT_EQ(load_one_dll_impl(p.c_str(), nullptr), 0);
        const std::string want = p.string() + " crashed the last start " + c.when +
                                 ": removed from the cache, its code runs interpreted until it is compiled again";
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "vandrosel runtime: overlay shard refused: " + want + "\n");
        EXPECT_EQ(msg(), want);
        for (const fs::path& f : {p, ranges_of(p), resident, fs::path(load_mark_test::mark_of(p.string(), c.mark))})
            EXPECT_FALSE(fs::exists(f)) << f;
    }

    // Built again, it loads: no load mark is left, and its first run is
    // marked until a call of its code returns (or the process ends).
    const fs::path p = shard("ok", manifest("P 1122334455667788\n"));
    EXPECT_EQ(load_one_dll_impl(p.c_str(), nullptr), 2);
    EXPECT_FALSE(fs::exists(load_mark_test::mark_of(p.string())));
    EXPECT_TRUE(fs::exists(load_mark_test::mark_of(p.string(), load_mark_test::k_running)));

    const fs::path ran = root / "constructor_ran";
    setenv("VANDROSEL_FIXTURE_CONSTRUCTOR_FILE", ran.c_str(), 1);
    const fs::path stale = shard("ctor33", manifest(), 7);
    EXPECT_EQ(load_one_dll_impl(stale.c_str(), nullptr), 0);
    EXPECT_EQ(msg(), "ABI/flavor mismatch in " + stale.string() +
                         ": dll=0x21 runtime=0x22 \xE2\x80\x94 rejecting without pathname deletion");
    unsetenv("VANDROSEL_FIXTURE_CONSTRUCTOR_FILE");
    EXPECT_FALSE(fs::exists(ran)) << "the stale shard's constructor ran";
    EXPECT_FALSE(fs::exists(load_mark_test::mark_of(stale.string(), load_mark_test::k_running)));
}

// A shard damaged since its compile wrote its digest (a flipped bit, a page
// lost to zeros) or carrying none is refused before its library is loaded
// and, in the cache, removed with its manifest, so the compile job builds it
// again; one outside the cache is left where it is.
TEST_F(OverlayLoader, AShardThatNoLongerMatchesItsDigestIsRefusedBeforeItLoads)
{
    fill_ram(0x100000, overlay_bytes('A', 0x40));
    const std::string damaged = "its bytes do not match the digest its build wrote (damaged since it was built)";
    const struct {
        const char* why;
        void (*spoil)(const fs::path&);
        std::string reason;
    } cases[] = {
        {"a flipped bit", [](const fs::path& p) { load_mark_test::damage(p, 0x1010, 1); }, damaged},
        {"a page lost to zeros", [](const fs::path& p) { load_mark_test::damage(p, 0x1000, 0x1000, 0); }, damaged},
        {"no digest", [](const fs::path& p) { load_mark_test::unseal(p); }, "it ends in no digest of its build"},
    };
    uint32_t second = 2;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        const fs::path p = shard("ok", manifest("P 1122334455667788\n"), second++);
        c.spoil(p);
        EXPECT_EQ(load_one_dll_impl(p.c_str(), nullptr), 0);
        EXPECT_EQ(msg(), p.string() + ": " + c.reason +
                             ": removed from the cache, its code runs interpreted until it is compiled again");
        EXPECT_FALSE(fs::exists(p));
        EXPECT_FALSE(fs::exists(ranges_of(p)));
        EXPECT_FALSE(fs::exists(load_mark_test::mark_of(p.string(), load_mark_test::k_running))) << "it never ran";
    }
    const fs::path loose = shard("ok", manifest("P 1122334455667788\n"), 9, root.parent_path() / (root.filename().string() + "_loose"));
    load_mark_test::damage(loose, 0x1010, 1);
    EXPECT_EQ(load_one_dll_impl(loose.c_str(), nullptr), 0);
    EXPECT_EQ(msg(), loose.string() + ": " + damaged + ": left to the interpreter");
    EXPECT_TRUE(fs::exists(loose));
    fs::remove_all(loose.parent_path());
    EXPECT_EQ(g_ovl.cand_n, 0);
}

TEST_F(OverlayLoader, DuplicatePairIsRecordedOnce)
{
    fill_ram(0x100000, overlay_bytes('A', 0x40));
    const fs::path a = shard("ok", manifest("P 1122334455667788\n"), 1);
    const fs::path b = shard("ok", manifest("P 1122334455667788\n"), 2);
    EXPECT_EQ(load_one_dll_impl(a.c_str(), nullptr), 2);
    EXPECT_EQ(load_one_dll_impl(b.c_str(), nullptr), -1);
    EXPECT_EQ(msg(), "validated duplicate overlay pair in " + b.string() + " -- reusing canonical candidate bundle");
    EXPECT_EQ(g_ovl.loaded_pair_n, 1);
    EXPECT_EQ(g_ovl.pair_aliases, 1u);
    EXPECT_EQ(g_ovl.cand_n, 2);
    EXPECT_EQ(g_ovl.nloaded_paths, 2);   // the duplicate counts as loaded
    EXPECT_EQ(g_ovl.ndlls, 1);
}

TEST_F(OverlayLoader, ATwoFunctionShardDoesNotFitOneSlot)
{
    fill_ram(0x100000, overlay_bytes('A', 0x40));
    const fs::path p = shard("nopair", manifest());
    overlay_loader_test_preset_candidates(OVL_CAND_CAP - 1);
    EXPECT_EQ(load_one_dll_impl(p.c_str(), nullptr), 0);
    EXPECT_EQ(msg(), "*** CANDIDATE TABLE SHORTFALL (32768): rejecting complete " + p.string() +
                         " pair (2 manifest candidates); native coverage is falling back to the interpreter");
    EXPECT_EQ(g_ovl.cand_overflow, 2u);
    EXPECT_EQ(g_ovl.cand_n, OVL_CAND_CAP - 1);

    // Indexed in the cache, the shard is suppressed and never tried again.
    scan_cache_dir();
    ASSERT_EQ(g_ovl.cache_idx_count, 1);
    EXPECT_EQ(load_one_dll_impl(p.c_str(), nullptr), 0);
    EXPECT_EQ(g_ovl.cache_idx[0].suppressed, 1);
    EXPECT_EQ(msg(), "*** CANDIDATE TABLE SHORTFALL (32768): suppressing " + p.string() +
                         " (2 manifest candidates, 1 slots remain); native coverage is falling back to the "
                         "interpreter");
    EXPECT_EQ(cache_entry_suppress_for_shortfall(0, 1), 1);
}

TEST_F(OverlayLoader, NativeBlockSeedsOneEntryForBothForms)
{
    setenv("PSX_NATIVE_BLOCK", "0x80100000, 0x00100000\t0", 1);
    overlay_loader_init(root.c_str(), "GAME", k_config);
    unsetenv("PSX_NATIVE_BLOCK");
    uint32_t listed[2] = {0, 0};
    EXPECT_EQ(overlay_loader_native_block_list(listed, 2), 1);
    EXPECT_EQ(listed[0], 0x00100000u);
    EXPECT_STREQ(g_ovl.last_msg, "PSX_NATIVE_BLOCK seeded 1 native-block entry from '0x80100000, 0x00100000\t0'");
    EXPECT_EQ(g_ovl.active, 1);
}

TEST_F(OverlayLoader, InitPreloadsBiosResidentShards)
{
    fill_ram(0x100000, overlay_bytes('A', 0x40));
    const fs::path p = shard("ok", manifest("P 1122334455667788\n"));
    spit(fs::path(p).replace_extension(".resident"), "vandrosel bios resident shard v1");
    overlay_loader_init(root.c_str(), "GAME", k_config);
    EXPECT_EQ(g_ovl.cand_n, 2);
    EXPECT_STREQ(g_ovl.last_msg, "preloaded 1 exact-guarded BIOS resident shard(s), 2 candidates");
    const OverlayRuntimeCallbacks* cb = overlay_loader_callbacks();
    EXPECT_EQ(cb->reserved7, nullptr);
    EXPECT_EQ(cb->reserved[0], nullptr);
    EXPECT_EQ(cb->reserved[1], nullptr);
    EXPECT_EQ(cb->cpu_charge, &overlay_cpu_charge);
    EXPECT_NE(cb->pgxp, nullptr);
    EXPECT_NE(cb->mod_immediate_select, nullptr);
}

TEST_F(OverlayLoader, PublicationStaysUnderTheRoot)
{
    fill_ram(0x100000, overlay_bytes('A', 0x40));
    overlay_loader_init(root.c_str(), "GAME", k_config);
    const fs::path outside = shard("nopair", manifest(), 1, fs::path(root.string() + "_elsewhere"));
    EXPECT_EQ(overlay_loader_prepare_published(outside.c_str()), nullptr);
    fs::remove_all(root.string() + "_elsewhere");
    const fs::path good = shard("nopair", manifest(), 2);
    const fs::path badname = tag / "shard.so";
    fs::copy_file(good, badname);
    EXPECT_EQ(overlay_loader_prepare_published(badname.c_str()), nullptr);
    const fs::path link = tag / "00100000_00000009.so";   // a link out of the root resolves outside it
    const fs::path target = fs::temp_directory_path() / ("ovl_link_target_" + std::to_string(getpid()) + ".so");
    fs::copy_file(good, target, fs::copy_options::overwrite_existing);
    fs::create_symlink(target, link);
    EXPECT_EQ(overlay_loader_prepare_published(link.c_str()), nullptr);
    fs::remove(target);

    OverlayPreparedShard* rec = overlay_loader_prepare_published(good.c_str());
    ASSERT_NE(rec, nullptr);
    EXPECT_EQ(overlay_loader_commit_published(rec), 2);
    rec = overlay_loader_prepare_published(good.c_str());
    ASSERT_NE(rec, nullptr);
    EXPECT_EQ(overlay_loader_commit_published(rec), 0);   // already loaded: unloaded again
    EXPECT_EQ(g_ovl.cand_n, 2);
    overlay_loader_discard_prepared(overlay_loader_prepare_published(good.c_str()));
    overlay_loader_discard_prepared(nullptr);

    overlay_loader_set_load_freeze(1);   // frozen: dropped
    const fs::path later = shard("nopair", manifest(), 3);
    rec = overlay_loader_prepare_published(later.c_str());
    ASSERT_NE(rec, nullptr);
    EXPECT_EQ(overlay_loader_commit_published(rec), 0);
    overlay_loader_set_load_freeze(0);
    EXPECT_EQ(g_ovl.nloaded_paths, 1);
}

// Prepare on a publish thread, commit on this one (the TSAN build checks the hand-over).
TEST_F(OverlayLoader, PrepareOnAThreadCommitHere)
{
    fill_ram(0x100000, overlay_bytes('A', 0x40));
    overlay_loader_init(root.c_str(), "GAME", k_config);
    std::vector<fs::path> shards;
    for (uint32_t i = 0; i < 4; i++) shards.push_back(shard("nopair", manifest(), 10 + i));
    std::vector<OverlayPreparedShard*> recs(shards.size());
    std::thread publisher([&] {
        for (size_t i = 0; i < shards.size(); i++) recs[i] = overlay_loader_prepare_published(shards[i].c_str());
    });
    publisher.join();
    int total = 0;
    for (OverlayPreparedShard* r : recs) {
        ASSERT_NE(r, nullptr);
        total += overlay_loader_commit_published(r);
    }
    EXPECT_EQ(total, 8);
}

// The shards a compile run announces reach the tables through the compile
// job: prepared on its thread, committed by the per-frame poll, at most one
// a frame.
TEST_F(OverlayLoader, ACompileRunsShardsAreCommittedOnePerFrame)
{
    fill_ram(0x100000, overlay_bytes('A', 0x40));
    overlay_loader_init(root.c_str(), "GAME", k_config);
    std::string cmd = "python3 \"" VANDROSEL_SOURCE_DIR "/tests/tools/fake_compile_overlays.py\" publish";
    for (uint32_t i = 0; i < 3; i++) cmd += " \"" + shard("nopair", manifest(), 20 + i).string() + "\"";
    autocompile_reset_for_test();
    testing::internal::CaptureStdout();
    autocompile_configure(cmd.c_str(), nullptr);
    testing::internal::GetCapturedStdout();
    ASSERT_EQ(autocompile_request(), 1);
    std::vector<int32_t> seen{g_ovl.ndlls};   // the loaded count after every frame that changed it
    for (int frame = 0; frame < 4000 && autocompile_busy(); frame++) {
        const int32_t before = g_ovl.ndlls;
        autocompile_poll_main();
        EXPECT_LE(g_ovl.ndlls, before + 1) << "frame " << frame;
        if (g_ovl.ndlls != before) seen.push_back(g_ovl.ndlls);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    char status[4096];
    autocompile_status_json(status, sizeof status);
    EXPECT_EQ(autocompile_busy(), 0) << status;
    EXPECT_EQ(seen, (std::vector<int32_t>{0, 1, 2, 3})) << status;
    EXPECT_EQ(g_ovl.cand_n, 6);
    EXPECT_NE(std::strstr(status, "\"shard_ok\":3,"), nullptr) << status;
    EXPECT_NE(std::strstr(status, "\"consecutive_fails\":0,"), nullptr) << status;
    autocompile_shutdown();
    autocompile_reset_for_test();
}

// Another process's view of a shard's in-use byte (the compile script's
// exclusive lock): 1 when it could take it, 0 when a lock held here
// stopped it. With hold set the child keeps its lock until told through
// the pipe, and the result is -1 when it could not take it.
struct Remover {
    pid_t pid = -1;
    int go[2] = {-1, -1}, done[2] = {-1, -1};
};

static off_t in_use_byte(const fs::path& shard)
{
    uint32_t h = 0x811C9DC5u;
    for (unsigned char c : shard.filename().string()) h = (h ^ c) * 0x01000193u;
    return static_cast<off_t>(h & 0x7FFFFFFFu);
}

static int try_exclusive(const fs::path& shard, Remover* hold = nullptr)
{
    Remover r;
    if (pipe(r.go) != 0 || pipe(r.done) != 0) return -2;
    const std::string file = (shard.parent_path() / PSX_OVERLAY_IN_USE_FILE).string();
    const off_t at = in_use_byte(shard);
    r.pid = fork();
    if (r.pid == 0) {
        const int fd = open(file.c_str(), O_RDWR | O_CREAT, 0600);
        struct flock fl{};
        fl.l_type = F_WRLCK;
        fl.l_whence = SEEK_SET;
        fl.l_start = at;
        fl.l_len = 1;
        const char ok = fd >= 0 && fcntl(fd, F_SETLK, &fl) == 0 ? 1 : 0;
        if (write(r.done[1], &ok, 1) != 1) _exit(2);
        char c;
        if (hold != nullptr && read(r.go[0], &c, 1) != 1) _exit(2);
        _exit(0);
    }
    char ok = 0;
    const bool got = read(r.done[0], &ok, 1) == 1;
    if (hold != nullptr) {
        *hold = r;
        return got && ok ? 1 : -1;
    }
    waitpid(r.pid, nullptr, 0);
    for (int fd : {r.go[0], r.go[1], r.done[0], r.done[1]}) close(fd);
    return got ? ok : -2;
}

static void let_go(Remover& r)
{
    const char c = 1;
    EXPECT_EQ(write(r.go[1], &c, 1), 1);
    waitpid(r.pid, nullptr, 0);
    for (int fd : {r.go[0], r.go[1], r.done[0], r.done[1]}) close(fd);
}

// A loaded shard is marked in use, so the compile script cannot remove it;
// a shard the script is removing at that moment is not loaded.
TEST_F(OverlayLoader, LoadedShardsAreMarkedInUse)
{
    fill_ram(0x100000, overlay_bytes('A', 0x40));
    const fs::path loaded = shard("nopair", manifest(), 1);
    const fs::path other = shard("nopair", manifest(), 2);
    EXPECT_EQ(try_exclusive(loaded), 1);   // nothing marked yet
    ASSERT_EQ(load_one_dll_impl(loaded.c_str(), nullptr), 2);
    EXPECT_EQ(try_exclusive(loaded), 0);
    EXPECT_EQ(try_exclusive(other), 1);

    Remover r;
    ASSERT_EQ(try_exclusive(other, &r), 1);
    EXPECT_EQ(load_one_dll_impl(other.c_str(), nullptr), 0);
    EXPECT_EQ(msg(), "shard " + other.string() + " is being removed from the cache -- left to the interpreter");
    overlay_loader_init(root.c_str(), "GAME", k_config);
    EXPECT_EQ(overlay_loader_prepare_published(other.c_str()), nullptr);
    let_go(r);
    OverlayPreparedShard* rec = overlay_loader_prepare_published(other.c_str());
    ASSERT_NE(rec, nullptr);
    EXPECT_EQ(try_exclusive(other), 0);   // prepared: marked before the commit
    overlay_loader_discard_prepared(rec);
}

TEST_F(OverlayLoader, RestoreMakesEveryCandidateRevalidate)
{
    fill_ram(0x100000, overlay_bytes('A', 0x40));
    const fs::path p = shard("nopair", manifest());
    ASSERT_EQ(load_one_dll_impl(p.c_str(), nullptr), 2);
    const uint32_t g0 = g_ovl.cand[0].val_gen, g1 = g_ovl.cand[1].val_gen;
    overlay_watch_invalidate_after_ram_restore();
    EXPECT_EQ(g_ovl.cand[0].val_gen, g0 + 0x80000000u);
    EXPECT_EQ(g_ovl.cand[1].val_gen, g1 + 0x80000000u);
}

// A file opened twice through descriptors is one library known by two
// names; closing it once must not let the next file opened through the same
// descriptor number come back as that library.
TEST(OverlayPosixLibrary, ANameOfALibraryStillLoadedIsNotHandedToTheNextFile)
{
    const std::string ok = std::string(VANDROSEL_OVERLAY_FIXTURE_DIR) + "/ok.so";
    const std::string noflush = std::string(VANDROSEL_OVERLAY_FIXTURE_DIR) + "/noflush.so";
    auto open_lib = [](const std::string& path, int* fd_used) {
        const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
        *fd_used = fd;
        PlatLibrary* lib = psx_overlay_posix_library_open_fd(fd, nullptr, 0);
        close(fd);
        return lib;
    };
    int fd1 = -1, fd2 = -1, fd3 = -1;
    PlatLibrary* first = open_lib(ok, &fd1);
    PlatLibrary* second = open_lib(ok, &fd2);
    ASSERT_NE(first, nullptr);
    ASSERT_EQ(second, first);   // the same file: the same library
    psx_overlay_posix_library_close(second);
    PlatLibrary* other = open_lib(noflush, &fd3);
    ASSERT_NE(other, nullptr);
    EXPECT_EQ(fd3, fd1);   // the descriptor number came round again
    EXPECT_NE(other, first);
    EXPECT_EQ(psx_overlay_posix_library_symbol(other, "overlay_flush_cycles"), nullptr);
    EXPECT_NE(psx_overlay_posix_library_symbol(first, "overlay_flush_cycles"), nullptr);
    psx_overlay_posix_library_close(other);
    psx_overlay_posix_library_close(first);
}

}  // namespace
