// The dirty-RAM interpreter's commands and the overlay and native-code
// commands on a fake per-PC table and the runtime's idle loader, with the
// files they write landing in a temporary working directory.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "../diag/fakes/diag_fakes.h"
#include "diag/debug_server.h"
#include "disc/crc32.h"
#include "psx_code_guards.h"
#include "psx_cycles.h"
#include "psx_interp.h"
#include "psx_interp_probes.h"
#include "psx_memory.h"

// The per-PC table the commands walk: a few records set by the test, the
// rest free (linked before the runtime's, see the CMake list).
static PsxDirtyPcEntry s_fake_table[8];
// The lookup has three outcomes: null past the runtime's table size, one of the eight fake
// records, or a blank record. A command that walks the whole table therefore meets valid pointers
// up to the real size, although just eight records exist here.
const PsxDirtyPcEntry* dirty_ram_pc_table_at(uint32_t index)
{
    // The size test has to come first, or an index past the end would get the blank record and a
    // walk that stops on null would run on.
    if (index >= PSX_DIRTY_PC_TABLE_ENTRIES) return nullptr;
    static const PsxDirtyPcEntry free_record{};
    return index < 8 ? &s_fake_table[index] : &free_record;
}

namespace {

bool has(const std::string& r, const std::string& part) { return r.find(part) != std::string::npos; }
// The search resumes one character after each match, so overlapping matches count too: "aa" is
// found twice in "aaa". The parts passed in below cannot overlap themselves.
int count_of(const std::string& r, const std::string& part)
{
    int n = 0;
    for (size_t at = r.find(part); at != std::string::npos; at = r.find(part, at + 1)) n++;
    return n;
}
// A file that cannot be opened gives the same empty string as an empty file, so a comparison with
// expected text also fails when the file is missing. Binary mode keeps line feeds and dump bytes
// as written.
std::string slurp(const std::string& path)
{
    std::ifstream f(path, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}
// lstat does not follow links, so even a dangling symbolic link left by a refused command would
// count as existing.
bool exists(const std::string& path)
{
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0;
}

// Runs each test in a fresh temporary working directory.
class CodeCommands : public ::testing::Test {
protected:
    char old_cwd[PATH_MAX] = {};
    // mkdtemp writes the final name over the six X characters, so this must be a writable array.
    // gtest builds a new fixture object for each test, which restores the template.
    char dir[64] = "/tmp/vandrosel_code_cmd_XXXXXX";
    // The table, the bitmap and the log counters belong to the process, not to the fixture, so
    // they are cleared here for each test. The directory change lets the relative paths in the
    // requests land in the new directory.
    void SetUp() override
    {
        diag_fakes_reset();
        std::memset(s_fake_table, 0, sizeof s_fake_table);
        ASSERT_NE(::getcwd(old_cwd, sizeof old_cwd), nullptr);
        ASSERT_NE(::mkdtemp(dir), nullptr);
        ASSERT_EQ(::chdir(dir), 0);
        const uint32_t none[64] = {};
        dirty_ram_set_bitmap_words(none, 64);
        // A counter of zero makes its log read as empty whatever the entry holds. A test that
        // wants an entry fills the entry first and then sets the counter to 1.
        g_dirty_ram_block_log_seq = g_dirty_ram_flow_log_seq = g_dirty_ram_insn_log_seq = 0;
    }
    // The working directory is restored before the temporary one is deleted. If the change back
    // fails, the assertion returns early and nothing is removed.
    void TearDown() override
    {
        ASSERT_EQ(::chdir(old_cwd), 0);
        std::string cmd = std::string("rm -rf '") + dir + "'";
        ASSERT_EQ(std::system(cmd.c_str()), 0);
    }
};

// Records 0, 3 and 5 match by default; record 2 has instructions but no hits. In the window case
// 80020000 becomes 0x00020000, and just the record at 0x00030000 is left: the one at the lower
// bound was never hit, and the one at 0x00040000 shows that the upper bound is excluded.
TEST_F(CodeCommands, DirtyStatsFiltersSkipsAndListsEveryBitmapWord)
{
    // The initialisers follow the order of the reply's keys: pc, hits, insns, entries, occ_crc,
    // occ_ok, ext_ra. The full record compared at the end of the test shows the mapping.
    s_fake_table[0] = {0x00010000, 5, 50, 1, 0xAB, 1, 0x80001000};
    s_fake_table[2] = {0x00020000, 0, 9, 0, 0, 0, 0};   // never hit: not matching
    s_fake_table[3] = {0x00030000, 7, 70, 2, 0, 0, 0};
    s_fake_table[5] = {0x00040000, 1, 10, 0, 0, 0, 0};
    const uint32_t words = dirty_ram_get_bitmap_word_count();
    const struct {
        const char* why;
        const char* req;
        const char* counts;
        int records;
    } cases[] = {
        {"all", "{\"cmd\":\"dirty_ram_stats\"}", "\"per_pc_matching\":3,\"per_pc_skipped\":0,\"per_pc_emitted\":3", 3},
        {"window made physical", "{\"cmd\":\"dirty_ram_stats\",\"lo\":\"80020000\",\"hi\":\"0x80040000\"}",
         "\"per_pc_matching\":1,\"per_pc_skipped\":0,\"per_pc_emitted\":1", 1},
        {"skip one", "{\"cmd\":\"dirty_ram_stats\",\"skip\":1}",
         "\"per_pc_matching\":3,\"per_pc_skipped\":1,\"per_pc_emitted\":2", 2},
        {"skip past the matches", "{\"cmd\":\"dirty_ram_stats\",\"skip\":10}",
         "\"per_pc_matching\":3,\"per_pc_skipped\":3,\"per_pc_emitted\":0", 0},
        {"lo above hi", "{\"cmd\":\"dirty_ram_stats\",\"lo\":\"40000\",\"hi\":\"10000\"}",
         "\"per_pc_matching\":0,\"per_pc_skipped\":0,\"per_pc_emitted\":0", 0},
    };
    // In each row the matching count equals skipped plus emitted. A skip larger than the matches
    // is cut down to them, so skip 10 over three matches reports 3 skipped and 0 emitted.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        const std::string r = diag_run(c.req);
        EXPECT_TRUE(has(r, c.counts)) << r;
        EXPECT_EQ(count_of(r, "{\"pc\":"), c.records) << r;
        const size_t at = r.find("\"dirty_bitmap_words\":[");
        ASSERT_NE(at, std::string::npos);
        // The count is limited to the text between the array's brackets, because the per-PC
        // records also hold quoted hex values. The expected number comes from the runtime, not
        // from a constant in the test.
        EXPECT_EQ(count_of(r.substr(at, r.find(']', at) - at), "\"0x"), static_cast<int>(words));
        EXPECT_EQ(r.substr(r.size() - 4), "]}\n\n");
    }
    EXPECT_TRUE(has(diag_run("{\"cmd\":\"dirty_ram_stats\"}"),
                    "{\"pc\":\"0x00010000\",\"hits\":5,\"insns\":50,\"entries\":1,\"occ_crc\":\"0x000000AB\",\"occ_ok\":1,"
                    "\"ext_ra\":\"0x80001000\"}"));
}

// Each log keeps a single latest entry plus a counter, so the test builds its entries directly
// instead of running instructions. Bounds that are left out read as 0 and 0xFFFFFFFF, and "100"
// without a prefix is taken as hex.
TEST_F(CodeCommands, LatestEntryLogsAndTheirFiles)
{
    const struct {
        const char* req;
        const char* want;
    } empty[] = {
        {"{\"id\":1,\"cmd\":\"dirty_block_log\"}",
         "{\"id\":1,\"ok\":true,\"total\":0,\"available\":0,\"target_lo\":\"0x00000000\",\"target_hi\":\"0xFFFFFFFF\","
         "\"entries\":[],\"emitted\":0}\n\n"},
        {"{\"id\":2,\"cmd\":\"dirty_flow_log\",\"target_lo\":\"100\"}",
         "{\"id\":2,\"ok\":true,\"total\":0,\"available\":0,\"target_lo\":\"0x00000100\",\"target_hi\":\"0xFFFFFFFF\","
         "\"entries\":[],\"emitted\":0}\n\n"},
        {"{\"id\":3,\"cmd\":\"dirty_insn_log\"}",
         "{\"id\":3,\"ok\":true,\"total\":0,\"available\":0,\"pc_lo\":\"0x00000000\",\"pc_hi\":\"0xFFFFFFFF\","
         "\"changed_only\":0,\"entries\":[],\"emitted\":0}\n\n"},
    };
    for (const auto& c : empty) EXPECT_EQ(diag_run(c.req), c.want);

    // A file without an entry is "[]" and a line feed.
    EXPECT_EQ(diag_run("{\"id\":4,\"cmd\":\"dirty_insn_dump_file\"}"),
              "{\"id\":4,\"ok\":true,\"file\":\"dirty_insn_log.json\",\"entries\":0}\n\n");
    EXPECT_EQ(slurp("dirty_insn_log.json"), "[]\n");

    // One instruction entry: changed_only hides it while s0 is unchanged.
    g_dirty_ram_insn_log = PsxDirtyInsnLogEntry{};
    g_dirty_ram_insn_log.seq = 0;
    g_dirty_ram_insn_log.pc = 0x80010000;
    g_dirty_ram_insn_log.before_s0 = g_dirty_ram_insn_log.after_s0 = 7;
    // The counter is the number of entries so far, while the entry's own seq starts at 0. With the
    // counter at 1 and seq at 0, the log holds its first entry.
    g_dirty_ram_insn_log_seq = 1;
    EXPECT_TRUE(has(diag_run("{\"cmd\":\"dirty_insn_log\"}"), "\"emitted\":1}"));
    EXPECT_TRUE(has(diag_run("{\"cmd\":\"dirty_insn_log\",\"changed_only\":1}"), "\"entries\":[],\"emitted\":0}"));
    // An upper bound equal to the entry's own pc already hides it.
    EXPECT_TRUE(has(diag_run("{\"cmd\":\"dirty_insn_log\",\"pc_hi\":\"80010000\"}"), "\"emitted\":0}"));
    g_dirty_ram_insn_log.after_s0 = 8;
    EXPECT_TRUE(has(diag_run("{\"cmd\":\"dirty_insn_log\",\"changed_only\":1}"), "\"emitted\":1}"));
    // The logs directory does not exist yet in the fresh working directory, so the command has to
    // create it. One directory level is accepted, two are refused further down.
    EXPECT_TRUE(has(diag_run("{\"cmd\":\"dirty_insn_dump_file\",\"path\":\"logs/insn.json\"}"),
                    "\"file\":\"logs/insn.json\",\"entries\":1}"));
    // rfind with position 0 can match just at the start, which makes this a starts-with test.
    EXPECT_EQ(slurp("logs/insn.json").rfind("[{\"seq\":0,\"pc\":\"0x80010000\"", 0), 0u);

    // The block file orders t0..t2 before sp.
    g_dirty_ram_block_log = PsxDirtyBlockLogEntry{};
    g_dirty_ram_block_log.target = 0x80020000;
    g_dirty_ram_block_log_seq = 1;
    diag_run("{\"cmd\":\"dirty_block_dump_file\"}");
    EXPECT_TRUE(has(slurp("dirty_block_log.json"), "\"t2\":\"0x00000000\",\"sp\":\"0x00000000\",\"frame\":0}]\n"));

    // Paths outside the working directory are refused and nothing is written.
    const std::string outside = std::string(dir) + "/abs.json";
    // The absolute path is refused even though it points into the current working directory: the
    // form of the path decides, not where it leads.
    for (const std::string& p : {outside, std::string("../x.json"), std::string("a/b/c.json")}) {
        SCOPED_TRACE(p);
        const std::string r = diag_run("{\"cmd\":\"dirty_block_dump_file\",\"path\":\"" + p + "\"}");
        EXPECT_TRUE(has(r, "\"ok\":false,\"error\":\"path refused")) << r;
    }
    EXPECT_FALSE(exists(outside));
}

// The commands run here build on each other's state, so their order matters: the later freeze
// requests rely on the address armed first, and the gate and the watch list are read back after
// being set.
TEST_F(CodeCommands, FreezeGateProbeAndOverrides)
{
    EXPECT_EQ(diag_run("{\"id\":1,\"cmd\":\"insn_freeze\",\"addr\":\"80012340\",\"nth\":0}"),
              "{\"id\":1,\"ok\":true,\"freeze_addr\":\"0x00012340\",\"nth\":0}\n\n");
    // The address was armed as physical 0x00012340, yet notes given the 0x80012340 form are
    // counted, so both forms name the same instruction.
    for (int i = 0; i < 5; i++) dirty_ram_insn_freeze_note(0x80012340);
    EXPECT_TRUE(has(diag_run("{\"cmd\":\"insn_freeze_status\"}"), "\"nth\":0,\"count\":5,\"frozen\":0,"));   // nth 0 never freezes
    diag_run("{\"cmd\":\"insn_freeze\",\"nth\":2}");   // address kept, re-armed
    // Re-arming restarted the count, which was 5. These two notes bring it to 2, which equals nth,
    // and the log freezes on the second.
    dirty_ram_insn_freeze_note(0x00012340);
    dirty_ram_insn_freeze_note(0x00012340);
    EXPECT_TRUE(has(diag_run("{\"cmd\":\"insn_freeze_status\"}"), "\"freeze_addr\":\"0x00012340\",\"nth\":2,\"count\":2,\"frozen\":1,"));
    EXPECT_EQ(diag_run("{\"id\":2,\"cmd\":\"insn_freeze_target\",\"target\":\"80050000\"}"),
              "{\"id\":2,\"ok\":true,\"freeze_on_target\":\"0x80050000\"}\n\n");
    // The status just read had frozen at 1. Arming a target lifts that freeze, so the log can run
    // until the target is reached.
    EXPECT_EQ(g_insn_log_frozen, 0);
    const std::string snap = diag_run("{\"cmd\":\"insn_freeze_snapshot\"}");
    EXPECT_TRUE(has(snap, "\"valid\":0,") && has(snap, "\"target\":\"0x80050000\"") && has(snap, "\"ra\":\"0x00000000\"}}\n"));
    // The pattern includes the colon, so it counts keys with a hex value. The snapshot carries all
    // 36 even while valid is 0.
    EXPECT_EQ(count_of(snap, "\":\"0x"), 4 + 32);

    diag_run("{\"cmd\":\"dirty_insn_gate\",\"lo\":\"100\",\"hi\":\"200\"}");
    // A bound missing from the request keeps its earlier value, so the lower one is still 0x100
    // from the command before.
    EXPECT_EQ(diag_run("{\"id\":3,\"cmd\":\"dirty_insn_gate\",\"hi\":\"300\"}"),
              "{\"id\":3,\"ok\":true,\"gate_lo\":\"0x00000100\",\"gate_hi\":\"0x00000300\"}\n\n");

    diag_run("{\"cmd\":\"xprobe_watch\",\"targets\":\"\"}");
    EXPECT_TRUE(has(diag_run("{\"cmd\":\"xprobe_watch\"}"), "\"count\":0,\"watching\":[],\"note\":\"no targets watched"));
    diag_run("{\"cmd\":\"xprobe_watch\",\"targets\":\"0x8001A954,0x80046264\"}");
    // Without targets the command just reports the list. The addresses come back in physical form,
    // so 0x8001A954 is listed as 0x0001A954.
    EXPECT_EQ(diag_run("{\"id\":4,\"cmd\":\"xprobe_watch\"}"),
              "{\"id\":4,\"ok\":true,\"count\":2,\"watching\":[\"0x0001A954\",\"0x00046264\"]}\n");
    EXPECT_EQ(diag_run("{\"id\":5,\"cmd\":\"xprobe_arm\",\"frame_trip\":3}"),
              "{\"id\":5,\"ok\":true,\"frame_trip\":3,\"stk_kb\":0,\"warmup\":0}\n");
    EXPECT_TRUE(has(diag_run("{\"id\":6,\"cmd\":\"xprobe\"}"), "{\"id\":6,\"ok\":true,\"xprobe\":{"));
    dirty_ram_xprobe_arm(0, 0, 0);
    dirty_ram_xprobe_watch_set(nullptr);

    EXPECT_TRUE(has(diag_run("{\"cmd\":\"kernel_bless\"}"), "\"patch_skips\":"));
    EXPECT_EQ(diag_run("{\"id\":7,\"cmd\":\"func_override\"}"), "{\"id\":7,\"ok\":true,\"count\":0,\"overrides\":[]}\n");
    EXPECT_EQ(diag_run("{\"id\":8,\"cmd\":\"synth_recurse\"}"), "");
    EXPECT_TRUE(has(diag_run("{\"cmd\":\"dirty_ram_unsupported\"}"), "\"reason\":\""));
}

TEST_F(CodeCommands, OverlaySwitchesAndBlockList)
{
    // The rows share state and run in order. A rate limit of 0 is raised to 1 and turns
    // suppression on, which the second row turns off again. The mode is case-sensitive:
    // "CONSERVATIVE" gives normal, and the later lower-case request sets the value checked after
    // the loop.
    const struct {
        const char* req;
        const char* want;
    } cases[] = {
        {"{\"id\":1,\"cmd\":\"overlay_irq_ratelimit\",\"n\":0}", "{\"id\":1,\"ok\":true,\"irq_suppress\":1,\"ratelimit\":1}\n\n"},
        {"{\"id\":2,\"cmd\":\"overlay_irq_suppress_off\"}", "{\"id\":2,\"ok\":true,\"irq_suppress\":0,\"was_suppressed\":0}\n\n"},
        {"{\"id\":3,\"cmd\":\"overlay_native_event_granularity\",\"mode\":\"CONSERVATIVE\"}",
         "{\"id\":3,\"ok\":true,\"event_granularity\":\"normal\"}\n\n"},
        {"{\"id\":4,\"cmd\":\"overlay_native_event_granularity\"}",
         "{\"id\":4,\"ok\":false,\"error\":\"missing mode (conservative|normal)\"}\n"},
        {"{\"id\":5,\"cmd\":\"overlay_native_event_granularity\",\"mode\":\"conservative\"}",
         "{\"id\":5,\"ok\":true,\"event_granularity\":\"conservative\"}\n\n"},
        {"{\"id\":6,\"cmd\":\"overlay_static_entries\"}",
         "{\"id\":6,\"ok\":false,\"error\":\"no static overlay dispatcher linked (GAME_OVERLAY_STATIC_C unset)\"}\n"},
        {"{\"id\":7,\"cmd\":\"overlay_cps_probe\",\"addr\":\"80031000\"}",
         "{\"id\":7,\"ok\":true,\"probe_pc\":\"0x00031000\",\"count\":0,\"chosen_addr\":\"0x00000000\",\"ci\":-2,"
         "\"chosen_nranges\":-1,\"cands_in_range\":0,\"crc_matched\":-1,\"outcome\":-1}\n\n"},
        {"{\"id\":8,\"cmd\":\"autocompile_run\"}", "{\"id\":8,\"ok\":true,\"started\":0,\"backend\":\"gcc\"}\n\n"},
        {"{\"id\":9,\"cmd\":\"overlay_native_off\"}", "{\"id\":9,\"ok\":true,\"native_exec\":0}\n\n"},
        {"{\"id\":10,\"cmd\":\"overlay_diff_on\"}", "{\"id\":10,\"ok\":true,\"diff_mode\":1}\n\n"},
    };
    for (const auto& c : cases) EXPECT_EQ(diag_run(c.req), c.want) << c.req;
    EXPECT_EQ(g_event_step_conservative, 1u);
    // The setting is a process-wide global, so it is put back for the tests that follow.
    g_event_step_conservative = 0;

    // The block list holds 64 addresses. Sixty-five different ones are sent, and neither the last
    // of them nor the extra request below moves the count past 64.
    for (uint32_t i = 0; i < 65; i++) diag_run("{\"cmd\":\"overlay_native_block\",\"addr\":\"" + std::to_string(0x80010000 + i * 4) + "\"}");
    std::string r = diag_run("{\"cmd\":\"overlay_native_block\",\"addr\":\"0x80010000\"}");
    EXPECT_TRUE(has(r, "\"count\":64,")) << r;
    EXPECT_EQ(count_of(r, "\"0x"), 64);
    // Clearing happens before the address is added, so one request can replace the whole list: 64
    // entries become just 0x00020000.
    r = diag_run("{\"id\":2,\"cmd\":\"overlay_native_block\",\"clear\":1,\"addr\":\"80020000\"}");
    EXPECT_EQ(r, "{\"id\":2,\"ok\":true,\"count\":1,\"hits\":0,\"blocked\":[\"0x00020000\"]}\n\n");
    diag_run("{\"cmd\":\"overlay_native_block\",\"clear\":1}");

    // Without a pc the candidates value is an array. With one it is an object that holds the
    // recovered region and its entries.
    EXPECT_TRUE(has(diag_run("{\"cmd\":\"overlay_candidates\",\"lazy\":1}"), "\"candidates\":[]}"));
    const std::string lazy = diag_run("{\"cmd\":\"overlay_candidates\",\"pc\":\"80010000\",\"lazy\":1}");
    EXPECT_TRUE(has(lazy, "\"candidates\":{\"recovered_region\":\"0x00010000\",\"entries\":[]}")) << lazy;
    const std::string status = diag_run("{\"cmd\":\"overlay_loader_status\"}");
    EXPECT_TRUE(has(status, "\"active\":0,") && has(status, "\"image_warm_pending\":0}\n")) << status;
    EXPECT_FALSE(has(status, "\"checked\":["));
    const std::string ac = diag_run("{\"cmd\":\"autocompile_status\"}");
    EXPECT_TRUE(has(ac, "\"autocapture\":{\"wedged\":0,") && has(ac, "\"compile\":{")) << ac;
}

TEST_F(CodeCommands, OverlayDumpWritesRegionsByCrcUnderTheWorkingDirectory)
{
    EXPECT_EQ(diag_run("{\"id\":1,\"cmd\":\"overlay_dump\",\"dir\":\"ovl\"}"), "{\"id\":1,\"ok\":true,\"regions\":[]}\n\n");
    EXPECT_FALSE(exists("ovl/00000000.bin"));

    // Pages 100 (below the default start), 160-161 and 170 dirty.
    uint32_t words[64] = {};
    // Page p is bit p % 32 of word p / 32, so page 100 is bit 4 of word 3, and pages 160, 161 and
    // 170 are bits 0, 1 and 10 of word 5.
    for (uint32_t p : {100u, 160u, 161u, 170u}) words[p / 32] |= 1u << (p % 32);
    dirty_ram_set_bitmap_words(words, 64);
    // The pattern runs one page beyond the dirty pair, so the bytes right after the region are not
    // blank either.
    for (uint32_t i = 0; i < 3 * 4096; i++) g_psx_ram[160 * 4096 + i] = static_cast<uint8_t>(i * 7);
    const std::string a = diag_run("{\"cmd\":\"overlay_dump\",\"dir\":\"ovl\"}");
    // 0x98000 is page 152, the default start. Giving it explicitly must change nothing, and the
    // second dump writes the same names over the first.
    const std::string b = diag_run("{\"cmd\":\"overlay_dump\",\"dir\":\"ovl\",\"lo\":\"0x98000\"}");
    EXPECT_EQ(a, b);
    // Neighbouring dirty pages join into one region, so 160 and 161 make one of 8,192 bytes at
    // 0xA0000 and page 170 makes the other.
    EXPECT_EQ(count_of(a, "{\"addr\":"), 2) << a;
    const uint32_t crc = crc32_compute(g_psx_ram + 160 * 4096, 2 * 4096);
    char name[16];
    std::snprintf(name, sizeof name, "%08X.bin", crc);
    // The first eight characters of the file name serve as the expected checksum, which ties the
    // crc32 field and the file name to the same digits.
    EXPECT_TRUE(has(a, std::string("{\"addr\":\"0x000A0000\",\"size\":8192,\"crc32\":\"0x") + std::string(name, 8) +
                           "\",\"file\":\"" + name + "\"}")) << a;
    const std::string bytes = slurp(std::string("ovl/") + name);
    ASSERT_EQ(bytes.size(), 8192u);
    EXPECT_EQ(crc32_compute(bytes.data(), bytes.size()), crc);
    EXPECT_EQ(count_of(diag_run("{\"cmd\":\"overlay_dump\",\"dir\":\"ovl\",\"lo\":\"0\"}"), "{\"addr\":"), 3);

    const std::string outside = std::string(dir) + "/abs";
    // The name is built from this run's unique directory, so a directory wrongly created in the
    // parent could not be confused with one from another run.
    const std::string up = std::string("../") + (std::strrchr(dir, '/') + 1) + "_up";
    for (const std::string& d : {outside, up, std::string("a/b")}) {
        SCOPED_TRACE(d);
        EXPECT_TRUE(has(diag_run("{\"cmd\":\"overlay_dump\",\"dir\":\"" + d + "\"}"), "\"ok\":false,\"error\":\"path refused"));
    }
    EXPECT_FALSE(exists(outside));
    EXPECT_FALSE(exists(up));

    EXPECT_EQ(diag_run("{\"id\":2,\"cmd\":\"overlay_fp_dump\"}"), "{\"id\":2,\"ok\":true,\"file\":\"overlay_fp.json\",\"entries\":0}\n\n");
    EXPECT_EQ(slurp("overlay_fp.json"), "[\n]\n");
    EXPECT_TRUE(has(diag_run("{\"cmd\":\"overlay_fp_dump\",\"path\":\"/tmp/fp.json\"}"), "path refused"));
}

}  // namespace
