// config_recompiler_test.cpp - [recompiler] paths, switches, patches and code
// sites; [video] offer_vulkan; [data_shards]; [load_accel.vsync_query].
#include <gtest/gtest.h>

#include "config_rows.h"

namespace {

using namespace config_test;

// The text ends inside [recompiler], so bare keys such as hot_funcs land in that table. Rows that
// write their own [recompiler] header start from kGame instead, since TOML forbids defining a
// table twice.
std::string recompiler(const std::string& keys) { return kGame + kRecompiler + keys; }

// Yields one [[recompiler.patch]] entry and leaves it open, so a "note" line appended after the
// call belongs to that patch. The id and address go in verbatim, which lets rows pass an empty id
// or a misaligned address; the two instruction words are fixed because the rows that call this
// vary neither.
std::string patch(const char* id, const char* address)
{
    // Starting from a std::string makes the chain of + work, as literals and char pointers cannot
    // be added to each other.
    return std::string("[[recompiler.patch]]\nid = \"") + id + "\"\naddress = \"" + address +
           "\"\nexpected = \"0x24020001\"\nreplacement = \"0x24020002\"\n";
}

// Holds four of the five addresses that must appear together and omits timer1_cache_addr. Used
// alone it triggers the incomplete-set error; rows append the fifth key, and any event-horizon
// keys, to the still open table.
const std::string kVsyncFour = "[load_accel.vsync_query]\nfunc = \"0x80020000\"\ncounter_addr = \"0x800F0000\"\n"
                               "gpustat_ptr_addr = \"0x800F0004\"\ntimer1_ptr_addr = \"0x800F0008\"\n";

TEST(ConfigRecompiler, PathsAndSwitches)
{
    // The discovery word is matched exactly, so "Reachable" fails, unlike the [netplay] words,
    // which are lower-cased first.
    run_rows({
        fails("no [recompiler]", kGame, "{P}: missing [recompiler] block"),
        fails("no seeds", kGame + "[recompiler]\nstrict = true\n", "{P}: [recompiler] missing 'seeds' field"),
        fields("defaults", kBase,
               [](const GameConfig& c) {
                   EXPECT_EQ(c.seeds, c.project_root / "seeds.txt");
                   // An absent optional path stays empty. Joining it to project_root would turn
                   // "not given" into the project directory itself.
                   EXPECT_TRUE(c.bios_thunks.empty());
                   EXPECT_TRUE(c.bios_config.empty());
                   // With no out_dir key the output goes to "generated" under the project root.
                   EXPECT_EQ(c.out_dir, c.project_root / "generated");
                   EXPECT_TRUE(c.strict);
                   EXPECT_EQ(c.discovery, "whole-image");
                   // With no out_stem key the name is derived from the exe string; the rules are
                   // pinned in OutStemFromTheExeString.
                   EXPECT_EQ(c.out_stem, "GAME");
                   EXPECT_TRUE(c.patches.empty());
               }),
        fields("every path key",
               kGame + "[recompiler]\nseeds = \"/abs/seeds.txt\"\nbios_thunks = \"bios/thunks.txt\"\n"
                       "bios_config = \"bios/cfg.toml\"\nout_dir = \"/tmp/out\"\nstrict = false\ndiscovery = \"reachable\"\n"
                       "out_stem = \"glim\"\n",
               [](const GameConfig& c) {
                   // Absolute paths are kept as written, while the relative BIOS paths below are
                   // resolved against project_root.
                   EXPECT_EQ(c.seeds, "/abs/seeds.txt");
                   EXPECT_EQ(c.bios_thunks, c.project_root / "bios/thunks.txt");
                   EXPECT_EQ(c.bios_config, c.project_root / "bios/cfg.toml");
                   EXPECT_EQ(c.out_dir, "/tmp/out");
                   EXPECT_FALSE(c.strict);
                   EXPECT_EQ(c.discovery, "reachable");
                   EXPECT_EQ(c.out_stem, "glim");
               }),
        fields("a relative out_dir", kGame + "[recompiler]\nseeds = \"s\"\nout_dir = \"build/gen\"\n",
               [](const GameConfig& c) { EXPECT_EQ(c.out_dir, c.project_root / "build/gen"); }),
        fails("discovery is case-sensitive", kGame + "[recompiler]\nseeds = \"s\"\ndiscovery = \"Reachable\"\n",
              "{P}: [recompiler].discovery must be 'whole-image' or 'reachable'"),
        type_error("strict written as a string", kGame + "[recompiler]\nseeds = \"s\"\nstrict = \"no\"\n"),
    });
}

TEST(ConfigRecompiler, OutStemFromTheExeString)
{
    // The stem is what follows the last slash or backslash, with .EXE or .BIN removed. A general
    // extension strip would be wrong: "SCUS_944.55" must keep its ".55". A string ending in a
    // separator gives an empty stem and still loads. The four backslashes become two in the TOML
    // text and one after TOML unescapes them, so the parser sees disc\MAIN.BIN.
    const struct { const char* exe; const char* stem; } cases[] = {
        {"disc/GAME.EXE", "GAME"}, {"disc\\\\MAIN.BIN", "MAIN"}, {"data/PROG", "PROG"},
        {"SCUS_944.55", "SCUS_944.55"}, {"dir/", ""},
    };
    for (const auto& k : cases) {
        TempDir dir;
        fs::create_directory(dir / ".git");
        // The [game] table is spelled out here because exe is the value under test. The exe string
        // doubles as the row name, which ties a row to its case.
        run_row(fields(k.exe,
                       std::string("[game]\nname = \"T\"\nexe = \"") + k.exe +
                           "\"\nload_address = \"0x80010000\"\nentry_pc = \"0x80010000\"\ntext_size = \"0x800\"\n"
                           "stack_base = \"0x801FFFF0\"\n" + kRecompiler,
                       [&](const GameConfig& c) { EXPECT_EQ(c.out_stem, k.stem); }),
                dir);
    }
}

TEST(ConfigRecompiler, Patches)
{
    // Check order matters in these rows. The second patch "a" at 0x80010001 repeats an id and is
    // misaligned, and alignment is reported; an empty id at 0x80010002 is reported ahead of its
    // alignment. Duplicate addresses are compared after dropping the segment bits: 0x80010000 and
    // 0xA0010000 both become 0x00010000, the form the message prints. The repeated-id row uses two
    // different addresses so that the address check cannot fire instead.
    run_rows({
        fields("two patches kept in order",
               recompiler(patch("a", "0x80010000") + "note = \"first\"\n" + patch("b", "0x80010004")),
               [](const GameConfig& c) {
                   // ASSERT leaves the lambda on a wrong count, so the indexing below cannot run
                   // past the end of the vector.
                   ASSERT_EQ(c.patches.size(), 2u);
                   EXPECT_EQ(c.patches[0].id, "a");
                   // The stored address keeps its KSEG0 form; folding to a physical address serves
                   // the duplicate check alone.
                   EXPECT_EQ(c.patches[0].address, 0x80010000u);
                   EXPECT_EQ(c.patches[0].expected, 0x24020001u);
                   EXPECT_EQ(c.patches[0].replacement, 0x24020002u);
                   EXPECT_EQ(c.patches[0].note, "first");
                   // The note is optional and belongs to a single entry, so the first patch's text
                   // must not carry over.
                   EXPECT_EQ(c.patches[1].note, "");
               }),
        fails("aliases of one physical address", recompiler(patch("a", "0x80010000") + patch("b", "0x00010000")),
              "{P}: duplicate [[recompiler.patch]] physical address 0x00010000 (KUSEG/KSEG aliases are one site)"),
        fails("KSEG1 alias too", recompiler(patch("a", "0x00010000") + patch("b", "0xA0010000")),
              "{P}: duplicate [[recompiler.patch]] physical address 0x00010000 (KUSEG/KSEG aliases are one site)"),
        fails("misalignment is checked before duplicates", recompiler(patch("a", "0x80010000") + patch("a", "0x80010001")),
              "{P}: recompiler patch 'a' address 0x80010001 is not instruction-aligned"),
        fails("an empty id before misalignment", recompiler(patch("", "0x80010002")), "recompiler.patch.id must not be empty"),
        fails("a repeated id", recompiler(patch("a", "0x80010000") + patch("a", "0x80020000")),
              "{P}: duplicate [[recompiler.patch]] id 'a'"),
        missing_key("replacement is required",
                    recompiler("[[recompiler.patch]]\nid = \"a\"\naddress = \"0x80010000\"\nexpected = \"0\"\n")),
        fails("a bad expected word",
              recompiler("[[recompiler.patch]]\nid = \"a\"\naddress = \"0x80010000\"\nexpected = \"?\"\nreplacement = \"0\"\n"),
              "config field 'recompiler.patch.expected': expected hex string, got '?' (stoul)"),
    });
}

TEST(ConfigRecompiler, CodeSitesAndSmallTables)
{
    // Each rejected site isolates one reason. 0x80010002 is in main RAM but not a multiple of 4,
    // and 0x1F800000 is aligned but is scratchpad. 0xC0000000 would become physical 0 if its top
    // three bits were simply masked off, so the segment has to be examined too. For batching, a
    // missing list and an empty list behave alike, so an empty list cannot be used to mean "no
    // functions".
    run_rows({
        fields("mod instruction sites: aliases and repeats accepted",
               recompiler("mod_instruction_sites = [\"0x80010000\", \"0xA0010000\", \"0x80010000\"]\n"
                          "mod_function_entry_funcs = [\"0x80020000\"]\nhot_funcs = [\"0x80030000\", \"0x80030100\"]\n"),
               [](const GameConfig& c) {
                   // Order, aliases and exact repeats all survive here, whereas patches reject two
                   // entries for one physical address.
                   EXPECT_EQ(c.mod_instruction_sites, (std::vector<uint32_t>{0x80010000, 0xA0010000, 0x80010000}));
                   EXPECT_EQ(c.mod_function_entry_funcs, (std::vector<uint32_t>{0x80020000}));
                   EXPECT_EQ(c.hot_funcs, (std::vector<uint32_t>{0x80030000, 0x80030100}));
                   EXPECT_FALSE(c.load_charge_batch);
                   // hot_funcs is set in this row, yet nothing is copied: the fallback applies
                   // when load_charge_batch is on.
                   EXPECT_TRUE(c.load_charge_batch_funcs.empty());
               }),
        fails("a KSEG2 site", recompiler("mod_instruction_sites = [\"0xC0000000\"]\n"),
              "mod instruction site must be aligned main RAM"),
        fails("an unaligned site", recompiler("mod_instruction_sites = [\"0x80010002\"]\n"),
              "mod instruction site must be aligned main RAM"),
        fails("a scratchpad site", recompiler("mod_instruction_sites = [\"0x1F800000\"]\n"),
              "mod instruction site must be aligned main RAM"),
        fails("a bad hot function", recompiler("hot_funcs = [\"hot\"]\n"),
              "config field 'recompiler.hot_funcs': expected hex string, got 'hot' (stoul)"),
        fields("batching without a list copies the hot functions",
               recompiler("hot_funcs = [\"0x80030000\"]\nload_charge_batch = true\n"),
               [](const GameConfig& c) { EXPECT_EQ(c.load_charge_batch_funcs, (std::vector<uint32_t>{0x80030000})); }),
        fields("batching with an empty list copies them too",
               recompiler("hot_funcs = [\"0x80030000\"]\nload_charge_batch = true\nload_charge_batch_funcs = []\n"),
               [](const GameConfig& c) { EXPECT_EQ(c.load_charge_batch_funcs, (std::vector<uint32_t>{0x80030000})); }),
        fields("a batch list is used unchanged",
               recompiler("hot_funcs = [\"0x80030000\"]\nload_charge_batch = true\n"
                          "load_charge_batch_funcs = [\"0x80040000\"]\n"),
               [](const GameConfig& c) {
                   EXPECT_TRUE(c.load_charge_batch);
                   // An explicit list replaces the fallback entirely; 0x80030000 from hot_funcs is
                   // not merged in.
                   EXPECT_EQ(c.load_charge_batch_funcs, (std::vector<uint32_t>{0x80040000}));
               }),
        fields("[video] without offer_vulkan", kBase + "[video]\nvsync = \"on\"\n",
               [](const GameConfig& c) { EXPECT_FALSE(c.offer_vulkan); }),
        fields("[video] offer_vulkan", kBase + "[video]\noffer_vulkan = true\n",
               [](const GameConfig& c) {
                   EXPECT_TRUE(c.offer_vulkan);
               }),
        fields("[data_shards] funcs", kBase + "[data_shards]\nfuncs = [\"0x80050000\", \"0x80050000\"]\n",
               [](const GameConfig& c) { EXPECT_EQ(c.data_shard_funcs, (std::vector<uint32_t>{0x80050000, 0x80050000})); }),
        fails("a bad data shard", kBase + "[data_shards]\nfuncs = [\"\"]\n",
              "config field 'data_shards.funcs': expected hex string, got '' (stoul)"),
    });
}

TEST(ConfigRecompiler, VsyncQuery)
{
    // The five addresses are all or nothing. With none present the rest of the table is skipped,
    // so the "bad" site raises no hex error. With all five present, each value is parsed and a
    // failure names the full key path.
    run_rows({
        fails("four of the five addresses", kBase + kVsyncFour,
              "{P}: [load_accel.vsync_query] func, counter_addr, gpustat_ptr_addr, timer1_ptr_addr, and "
              "timer1_cache_addr must be set together"),
        fields("none of them: the event-horizon keys are not read",
               kBase + "[load_accel.vsync_query]\nevent_horizon_sites = [\"bad\"]\nevent_horizon_any = true\n",
               [](const GameConfig& c) {
                   // Zero stands for "not configured" in the address fields.
                   EXPECT_EQ(c.vsync_query_func, 0u);
                   EXPECT_TRUE(c.event_horizon_sites.empty());
                   // The row sets this key to true, so false proves the key was skipped, not
                   // merely left at its default.
                   EXPECT_FALSE(c.event_horizon_any);
               }),
        fields("[load_accel] without vsync_query", kBase + "[load_accel]\nother = 1\n",
               [](const GameConfig& c) { EXPECT_EQ(c.vsync_query_counter_addr, 0u); }),
        fields("all five",
               kBase + kVsyncFour + "timer1_cache_addr = \"0x800F000C\"\nevent_horizon_sites = [\"0x80021000\"]\n"
                                    "event_horizon_extra_sites = [\"0x80022000\", \"0x80023000\"]\nevent_horizon_any = true\n",
               [](const GameConfig& c) {
                   // All five addresses differ, so a value stored in the wrong field would show
                   // up.
                   EXPECT_EQ(c.vsync_query_func, 0x80020000u);
                   EXPECT_EQ(c.vsync_query_counter_addr, 0x800F0000u);
                   EXPECT_EQ(c.vsync_query_gpustat_ptr_addr, 0x800F0004u);
                   EXPECT_EQ(c.vsync_query_timer1_ptr_addr, 0x800F0008u);
                   EXPECT_EQ(c.vsync_query_timer1_cache_addr, 0x800F000Cu);
                   EXPECT_EQ(c.event_horizon_sites, (std::vector<uint32_t>{0x80021000}));
                   // Extra sites stay in their own list and are not appended to
                   // event_horizon_sites.
                   EXPECT_EQ(c.event_horizon_extra_sites, (std::vector<uint32_t>{0x80022000, 0x80023000}));
                   EXPECT_TRUE(c.event_horizon_any);
               }),
        fails("a bad address names its key", kBase + kVsyncFour + "timer1_cache_addr = \"no\"\n",
              "config field 'load_accel.vsync_query.timer1_cache_addr': expected hex string, got 'no' (stoul)"),
    });
}

}  // namespace
