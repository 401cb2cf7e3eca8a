// config_runtime_test.cpp - the runtime block: [localization], [runtime] with
// its warm CD routes, [quillomb_timing], [timing] gates, [launcher], [audio]
// and [controller].
#include <gtest/gtest.h>

#include "config_rows.h"

namespace {

using namespace config_test;
using VandroselV4::RuntimeConfig;

// Puts one extra section behind kBase, so a row that loads a whole game.toml already has its
// [game] and [recompiler] tables. The section comes last, which lets callers append a further
// header to the result; `keys` must therefore end in a newline. Example: table("audio", "buffer_ms
// = 29\n") ends in "[audio]\nbuffer_ms = 29\n".
std::string table(const char* name, const std::string& keys) { return kBase + "[" + name + "]\n" + keys; }
std::string runtime(const std::string& keys) { return table("runtime", keys); }

// Builds `count` entries of the route array without kBase, since parse_runtime_block can read them
// from a document that has no [game] table; rows that load a file add kBase themselves. `extra` is
// pasted into each entry after its lbas line, so it must be whole lines ending in a newline.
std::string routes(int count, const std::string& extra = "")
{
    std::string out;
    // The arm rises with each entry while the first LBA stays 200. Duplicates are judged on that
    // pair, so routes(16) gives arms 100 to 115 and none of them collide, which keeps the count
    // rows from failing for another reason.
    for (int i = 0; i < count; ++i)
        out += "[[runtime.warm_cd_routes]]\narm_lba = " + std::to_string(100 + i) + "\nlbas = [200]\n" + extra;
    return out;
}

// Calls the block parsers directly on parsed text, with no file or project folder, to pin down the
// defaults that apply when a section is absent.
TEST(ConfigRuntime, EmptyDocumentGivesTheInitialRecord)
{
    const RuntimeConfig rt = VandroselV4::parse_runtime_block(parse_text(""), "/project");
    // The whole-record comparison covers fields that are not named here; the lines after it fix a
    // few defaults by value, so changing an initializer in the record itself is noticed too.
    EXPECT_TRUE(rt == RuntimeConfig{});
    EXPECT_EQ(rt.language, "en");
    EXPECT_TRUE(rt.languages.empty());
    // These three start as true, which is why the "switches" row sets them to false: a key that
    // was never read would leave them true and fail that row.
    EXPECT_TRUE(rt.openbios && rt.bios_hle && rt.hle_scheduler);
    EXPECT_TRUE(rt.warm_cd_routes.empty());
    EXPECT_TRUE(VandroselV4::parse_draw_distance_clamps(parse_text(""), "/p/game.toml").empty());
    EXPECT_TRUE(VandroselV4::parse_mod_immediate_sites(parse_text(""), "/p/game.toml").empty());

    // A table name bound to a non-table fails at its first key test.
    EXPECT_THROW(VandroselV4::parse_runtime_block(parse_text("runtime = 1\n"), "/p"), toml::type_error);
}

// Covers [localization] and the plain [runtime] keys. The language rows build up an order of
// precedence: [runtime] language beats [localization] default, which beats [localization]
// language. Each row loads from its own folder, so rows do not depend on their order.
TEST(ConfigRuntime, LocalizationAndRuntimeRows)
{
    run_rows({
        fields("default wins over language", table("localization", "language = \"de\"\ndefault = \"fr\"\n"),
               [](const GameConfig& c) { EXPECT_EQ(c.runtime.language, "fr"); }),
        fields("[runtime] language wins over both",
               table("localization", "language = \"de\"\ndefault = \"fr\"\n") + "[runtime]\nlanguage = \"es\"\n",
               [](const GameConfig& c) { EXPECT_EQ(c.runtime.language, "es"); }),
        fields("language options",
               table("localization", "languages = [{code = \"pt\"}, {label = \"X\"}, {code = \"\"}, 5, "
                                     "{code = \"de\", label = \"Deutsch\"}]\n"),
               [](const GameConfig& c) {
                   // Five entries go in and two come out. The one with just a label, the one with
                   // an empty code and the bare integer 5 are dropped without an error, and the
                   // remaining two keep their order, "pt" then "de".
                   ASSERT_EQ(c.runtime.languages.size(), 2u);
                   EXPECT_EQ(c.runtime.languages[0].code, "pt");
                   // An option without a label shows its code instead.
                   EXPECT_EQ(c.runtime.languages[0].label, "pt");
                   EXPECT_EQ(c.runtime.languages[1].label, "Deutsch");
               }),
        fields("languages that is not an array is ignored", table("localization", "languages = \"en\"\n"),
               [](const GameConfig& c) { EXPECT_TRUE(c.runtime.languages.empty()); }),
        fields("debug port, title, disc speed",
               runtime("debug_port = 65535\nwindow_title = \"Glimmer\"\ndisc_speed = \"2x\"\ninstant_max_per_frame = 4096\n"),
               [](const GameConfig& c) {
                   // The has_ flags record that the file set a value, separately from the value
                   // itself, so a setting equal to its default can still be told from one left
                   // out.
                   EXPECT_TRUE(c.runtime.has_debug_port);
                   // 65535 is the last accepted port; the failing rows below take the neighbours
                   // of the range, -1 and 65536.
                   EXPECT_EQ(c.runtime.debug_port, 65535);
                   EXPECT_TRUE(c.runtime.has_window_title);
                   EXPECT_EQ(c.runtime.window_title, "Glimmer");
                   EXPECT_TRUE(c.runtime.has_disc_speed);
                   EXPECT_EQ(c.runtime.disc_speed, "2x");
                   EXPECT_TRUE(c.runtime.has_instant_max_per_frame);
                   // The upper end of 1..4096. A value of 0 is rejected rather than read as "off"
                   // or "no limit".
                   EXPECT_EQ(c.runtime.instant_max_per_frame, 4096);
               }),
        fails("a negative debug port", runtime("debug_port = -1\n"), "[runtime] debug_port out of range (0..65535): -1"),
        fails("debug port 65536", runtime("debug_port = 65536\n"), "[runtime] debug_port out of range (0..65535): 65536"),
        fails("instant reads 0", runtime("instant_max_per_frame = 0\n"),
              "[runtime] instant_max_per_frame out of range (1..4096): 0"),
        fields("the controller is lower-cased", runtime("controller = \"DualShock\"\n"),
               [](const GameConfig& c) {
                   EXPECT_TRUE(c.runtime.has_controller);
                   // Lower-casing happens before the name is checked, as the next row shows as
                   // well: "Analog" is refused with the message quoting 'analog'.
                   EXPECT_EQ(c.runtime.controller, "dualshock");
               }),
        fails("an unknown controller", runtime("controller = \"Analog\"\n"),
              "[runtime] controller must be 'digital' or 'dualshock', got 'analog'"),
        fields("a relative memory-card folder", runtime("memcard_dir = \"cards\"\n"),
               [](const GameConfig& c) {
                   EXPECT_TRUE(c.runtime.has_memcard_dir);
                   // A relative folder is joined to the project root, not to the working directory
                   // of the process, while an absolute one is kept as written. An empty string
                   // names the root itself; that row compares with fs::equivalent because the two
                   // spellings of the path may differ.
                   EXPECT_EQ(c.runtime.memcard_dir, c.project_root / "cards");
               }),
        fields("an absolute memory-card folder", runtime("memcard_dir = \"/srv/cards\"\n"),
               [](const GameConfig& c) { EXPECT_EQ(c.runtime.memcard_dir, "/srv/cards"); }),
        fields("an empty memory-card folder is the project root", runtime("memcard_dir = \"\"\n"),
               [](const GameConfig& c) { EXPECT_TRUE(fs::equivalent(c.runtime.memcard_dir, c.project_root)); }),
        fields("switches",
               runtime("fast_boot = true\nopenbios = false\nbios_hle = false\nbios_hle_keep_intro = true\n"
                       "hide_hidden_mod_features = true\nhle_scheduler = false\noverlay_cache = true\n"
                       "overlay_capture_history = true\nturbo_loads = false\noffer_turbo_loads = true\n"
                       "turbo_audio_sink = true\nidle_skip_store_counters = true\nidle_skip = true\n"
                       "overlay_backend = \"shards\"\n"),
               [](const GameConfig& c) {
                   const RuntimeConfig& r = c.runtime;
                   EXPECT_TRUE(r.fast_boot && !r.openbios && !r.bios_hle && r.bios_hle_keep_intro);
                   EXPECT_TRUE(r.hide_hidden_mod_features && !r.hle_scheduler && r.overlay_cache);
                   // turbo_loads is written as false, yet has_turbo_loads must be true: the flag
                   // follows the presence of the key, not its value.
                   EXPECT_TRUE(r.overlay_capture_history && !r.turbo_loads && r.has_turbo_loads);
                   EXPECT_TRUE(r.offer_turbo_loads && r.has_offer_turbo_loads && r.turbo_audio_sink);
                   EXPECT_TRUE(r.idle_skip_store_counters && r.idle_skip);
                   EXPECT_EQ(r.overlay_backend, "shards");
               }),
        fields("address lists and commands",
               runtime("idle_skip_store_counter_sites = [\"0x80011000\", \"80011010\"]\n"
                       "overlay_native_block = [\"0x80100000\"]\noverlay_autocompile_cmd = \"\"\n"
                       "overlay_autocompile_cmd_tcc = \"tcc -shared\"\n"),
               [](const GameConfig& c) {
                   // Entries are read as base 16 with or without the "0x" prefix, so "80011010"
                   // becomes 0x80011010 and not a decimal number. They must be strings: an integer
                   // entry is a type error, as the last list row shows.
                   EXPECT_EQ(c.runtime.idle_skip_store_counter_sites, (std::vector<uint32_t>{0x80011000, 0x80011010}));
                   EXPECT_EQ(c.runtime.overlay_native_block, (std::vector<uint32_t>{0x80100000}));
                   // An empty command counts as not set, so its flag stays false even though the
                   // key is in the file.
                   EXPECT_FALSE(c.runtime.has_overlay_autocompile_cmd);
                   EXPECT_TRUE(c.runtime.has_overlay_autocompile_cmd_tcc);
                   EXPECT_EQ(c.runtime.overlay_autocompile_cmd_tcc, "tcc -shared");
               }),
        fails("a bad loop site", runtime("idle_skip_store_counter_sites = [\"loop\"]\n"),
              "config field 'runtime.idle_skip_store_counter_sites': expected hex string, got 'loop' (stoul)"),
        type_error("an integer loop site", runtime("overlay_native_block = [1]\n")),
        type_error("a switch written as a number", runtime("fast_boot = 1\n")),
    });
}

// Two settings with strict validation: a folder that must stay below the project, and an address
// floor that accepts either an integer or a hex string.
TEST(ConfigRuntime, PersistDirAndRegionFloorRows)
{
    // Expected when a whole path component is "..". Both '/' and '\' separate components, so
    // 'a\..\b' is refused on any platform, while "a/..b" and "..a/b.." pass because there the dots
    // are just part of a name.
    const std::string inside = "runtime.overlay_capture_persist_dir must stay inside the project";
    // Expected for paths that start at a root or a drive. 'D:x' and '\x' are refused even where
    // the host's own path rules would treat them as relative names.
    const std::string relative = "runtime.overlay_capture_persist_dir must be project-relative";
    // The offending value is appended, and its form shows which check failed. An integer that does
    // not fit 32 bits is printed in decimal (4294967296, -1). One that fits but lies outside the
    // range is printed as eight hex digits, so 8388608 appears as 0x00800000.
    const std::string floor = "[runtime] overlay_region_floor out of range (0x10000..0x7FFFFF physical, "
                              "KSEG0/KSEG1 prefix allowed): ";
    const auto dir_ok = [](const char* text) {
        return fields(text, runtime(std::string("overlay_capture_persist_dir = '") + text + "'\n"),
                      [text](const GameConfig& c) { EXPECT_EQ(c.runtime.overlay_capture_persist_dir, text); });
    };
    // `value` is pasted in as raw TOML: "65536" is an integer, while a hex string has to bring its
    // own quotes.
    const auto floor_ok = [](const char* value, uint32_t stored) {
        return fields(value, runtime(std::string("overlay_region_floor = ") + value + "\n"),
                      [stored](const GameConfig& c) {
                          EXPECT_TRUE(c.runtime.has_overlay_region_floor);
                          // The address is stored as written, with its segment prefix:
                          // "0x80010000" stays 0x80010000 although the range is checked on the
                          // physical part, 0x10000. Likewise 0xA07FFFFF passes because its
                          // physical part is 0x7FFFFF, the last allowed byte.
                          EXPECT_EQ(c.runtime.overlay_region_floor, stored);
                      });
    };
    // The NUL row also contains a ".." component but expects the NUL message, so that check has to
    // come before the one on components. Swapping them would change the error the user sees.
    run_rows({
        dir_ok("a/..b"), dir_ok(""), dir_ok("capture/overlays"), dir_ok("..a/b.."),
        fails("a/../b", runtime("overlay_capture_persist_dir = 'a/../b'\n"), inside),
        fails("backslash parts", runtime("overlay_capture_persist_dir = 'a\\..\\b'\n"), inside),
        fails("..", runtime("overlay_capture_persist_dir = '..'\n"), inside),
        fails("drive letter", runtime("overlay_capture_persist_dir = 'D:x'\n"), relative),
        fails("root", runtime("overlay_capture_persist_dir = '/var/x'\n"), relative),
        fails("backslash root", runtime("overlay_capture_persist_dir = '\\x'\n"), relative),
        fails("a NUL byte", runtime("overlay_capture_persist_dir = \"a\\u0000/../b\"\n"),
              "runtime.overlay_capture_persist_dir must not contain a NUL byte"),
        floor_ok("65536", 0x10000), floor_ok("\"0x80010000\"", 0x80010000), floor_ok("\"0xA07FFFFF\"", 0xA07FFFFF),
        fails("integer past 32 bits", runtime("overlay_region_floor = 4294967296\n"), floor + "4294967296"),
        fails("a negative integer", runtime("overlay_region_floor = -1\n"), floor + "-1"),
        fails("scratchpad", runtime("overlay_region_floor = \"0x1F800000\"\n"), floor + "0x1F800000"),
        fails("below the floor", runtime("overlay_region_floor = \"0x0000FFFF\"\n"), floor + "0x0000FFFF"),
        fails("past main RAM", runtime("overlay_region_floor = 8388608\n"), floor + "0x00800000"),
        fails("a bad hex floor", runtime("overlay_region_floor = \"none\"\n"),
              "config field 'runtime.overlay_region_floor': expected hex string, got 'none' (stoul)"),
        type_error("a floor written as a bool", runtime("overlay_region_floor = true\n")),
    });
}

// Covers the route array: its size, the shape of each entry, the ranges and the duplicates. Entry
// numbers in the messages count from 0, so the row that puts a broken route after routes(1)
// expects "entry 1".
TEST(ConfigRuntime, WarmRouteRows)
{
    // Among several LBAs the first bad one is reported: [5, 2147483648, -1] names 2147483648, one
    // past the largest int32_t, and not the -1 behind it. In the duplicate row the lists [200, 1]
    // and [200, 2] differ, yet they clash, because only the arm and the first LBA are compared.
    run_rows({
        fields("two routes with one arm and different first LBAs",
               kBase + "[[runtime.warm_cd_routes]]\narm_lba = 100\nlbas = [200, 201]\n"
                       "[[runtime.warm_cd_routes]]\narm_lba = 100\nlbas = [300]\ninstant_max_per_frame = 4096\n",
               [](const GameConfig& c) {
                   // Sharing arm 100 is allowed here, since the first LBAs are 200 and 300 and the
                   // pairs therefore differ.
                   ASSERT_EQ(c.runtime.warm_cd_routes.size(), 2u);
                   EXPECT_EQ(c.runtime.warm_cd_routes[0].lbas, (std::vector<int32_t>{200, 201}));
                   // 32 is the per-route default when the entry has no instant_max_per_frame; the
                   // second route overrides it with the maximum.
                   EXPECT_EQ(c.runtime.warm_cd_routes[0].instant_max_per_frame, 32);
                   EXPECT_EQ(c.runtime.warm_cd_routes[1].instant_max_per_frame, 4096);
               }),
        fields("sixteen routes", kBase + routes(16),
               [](const GameConfig& c) { EXPECT_EQ(c.runtime.warm_cd_routes.size(), 16u); }),
        fails("an empty array", runtime("warm_cd_routes = []\n"), "[[runtime.warm_cd_routes]] must contain 1..16 routes"),
        fails("seventeen routes", kBase + routes(17), "[[runtime.warm_cd_routes]] must contain 1..16 routes"),
        fails("not an array", runtime("warm_cd_routes = 3\n"), "[[runtime.warm_cd_routes]] must contain 1..16 routes"),
        fails("an entry that is not a table", runtime("warm_cd_routes = [{arm_lba = 1, lbas = [2]}, 5]\n"),
              "[[runtime.warm_cd_routes]] entries must be tables"),
        fails("a missing lbas", kBase + routes(1) + "[[runtime.warm_cd_routes]]\narm_lba = 5\n",
              "[[runtime.warm_cd_routes]] entry 1 arm_lba and lbas are required"),
        fails("a negative arm", runtime("warm_cd_routes = [{arm_lba = -1, lbas = [2]}]\n"),
              "[[runtime.warm_cd_routes]] entry 0 arm_lba out of range: -1"),
        fails("65 LBAs", runtime("warm_cd_routes = [{arm_lba = 1, lbas = [" + [] {
                  // Builds "0,1,...,64", which is 65 entries, one more than the limit. The values
                  // themselves are in range, so the count is the single thing wrong with the list.
                  std::string l = "0";
                  for (int i = 1; i < 65; ++i) l += "," + std::to_string(i);
                  return l;
              }() + "]}]\n"),
              "[[runtime.warm_cd_routes]] entry 0 lbas must contain 1..64 entries"),
        fails("no LBAs", runtime("warm_cd_routes = [{arm_lba = 1, lbas = []}]\n"),
              "[[runtime.warm_cd_routes]] entry 0 lbas must contain 1..64 entries"),
        fails("an LBA past 31 bits", runtime("warm_cd_routes = [{arm_lba = 1, lbas = [5, 2147483648, -1]}]\n"),
              "[[runtime.warm_cd_routes]] entry 0 LBA out of range: 2147483648"),
        fails("instant reads 0", kBase + routes(1, "instant_max_per_frame = 0\n"),
              "[[runtime.warm_cd_routes]] entry 0 instant_max_per_frame out of range (1..4096): 0"),
        fails("a duplicate route",
              runtime("warm_cd_routes = [{arm_lba = 100, lbas = [200, 1]}, {arm_lba = 100, lbas = [200, 2]}]\n"),
              "[[runtime.warm_cd_routes]] entry 1 duplicates route arm 100 / first LBA 200"),
        fails("the deprecated table's own label", runtime("warm_cd_route = {arm_lba = 5}\n"),
              "[runtime.warm_cd_route] arm_lba and lbas are required"),
        type_error("an LBA written as a string", runtime("warm_cd_routes = [{arm_lba = 1, lbas = [\"2\"]}]\n")),
    });
}

// The older single table is still read alongside the array. Its route goes in first, and the limit
// of 16 applies to the array alone, so the two together can give 17.
TEST(ConfigRuntime, DeprecatedWarmRouteWarnsOnceAndAddsASeventeenth)
{
    // Arm 7 with first LBA 8 matches none of the pairs from routes(16), so no duplicate error gets
    // in the way.
    const std::string doc = "[runtime.warm_cd_route]\narm_lba = 7\nlbas = [8]\n" + routes(16);
    // The warning goes to stderr, so capturing has to start before the parse and end before the
    // next capture begins.
    testing::internal::CaptureStderr();
    const RuntimeConfig rt = VandroselV4::parse_runtime_block(parse_text(doc), "/p");
    const std::string err = testing::internal::GetCapturedStderr();
    // Comparing the whole captured text, not searching within it, is what proves that the warning
    // appears once and that nothing else was printed.
    EXPECT_EQ(err, "vandrosel: warning: [runtime.warm_cd_route] is deprecated; use [[runtime.warm_cd_routes]]\n");
    ASSERT_EQ(rt.warm_cd_routes.size(), 17u);
    EXPECT_EQ(rt.warm_cd_routes[0].arm_lba, 7);
    // Index 0 holds the deprecated route, so the array's last entry, arm 100 + 15, lands at index
    // 16.
    EXPECT_EQ(rt.warm_cd_routes[16].arm_lba, 115);

    // The deprecated route counts for duplicates too.
    const std::string dup = "[runtime.warm_cd_route]\narm_lba = 100\nlbas = [200]\n" + routes(1);
    // Captures again to keep this parse's stderr output out of the test log. Nothing is compared
    // this time.
    testing::internal::CaptureStderr();
    try {
        VandroselV4::parse_runtime_block(parse_text(dup), "/p");
        // ADD_FAILURE does not leave the test, so the capture is still closed below when the parse
        // unexpectedly succeeds.
        ADD_FAILURE() << "loaded";
    } catch (const std::runtime_error& e) {
        // The clash is reported against entry 0 of the array: the deprecated route takes part in
        // the comparison but has no number in the array's count.
        EXPECT_STREQ(e.what(), "[[runtime.warm_cd_routes]] entry 0 duplicates route arm 100 / first LBA 200");
    }
    // Ends the capture after either outcome; the returned text is dropped.
    testing::internal::GetCapturedStderr();
}

// Covers the timing sections, the cycle-scale predicates, the launcher and audio. Ranges are
// tested at their ends and one step beyond, as with 30 and 500 against 29 and 501 for buffer_ms.
TEST(ConfigRuntime, TimingLauncherAudioRows)
{
    // One message covers three rules, so the rows that expect it each break just one: alignment
    // (0x80010002 with size 4), size (3) or region (0x1F800000).
    const std::string gate_addr =
        "[timing] guest_cycle_scale_gate: addr must be an aligned main-RAM address and size 1, 2 or 4";
    // Writes the predicate as a single table instead of an array; the loader takes both forms. The
    // dotted header also creates [timing] itself, so no separate header is needed.
    const auto gate = [](const std::string& keys) { return kBase + "[timing.guest_cycle_scale_gate]\n" + keys; };
    // The nine-predicate row uses empty tables, which would fail on their missing keys if they
    // were read; getting the "at most 8" message shows that the count is checked first. Numbers
    // must also fit 32 bits before the address rules apply, so addr = -1 gets the range message
    // and not the alignment one.
    run_rows({
        fields("an empty [quillomb_timing]", kBase + "[quillomb_timing]\n",
               [](const GameConfig& c) {
                   // An empty section is enough to set the flag; the mode then keeps its default.
                   EXPECT_TRUE(c.runtime.has_quillomb_timing);
                   EXPECT_EQ(c.runtime.quillomb_mode, "stock");
               }),
        fields("quillomb values", table("quillomb_timing", "mode = \"Easy\"\nextra_early = 60\nextra_late = 0\n"),
               [](const GameConfig& c) {
                   // The mode is stored in lower case, so "Easy" and "easy" are the same setting.
                   EXPECT_EQ(c.runtime.quillomb_mode, "easy");
                   EXPECT_EQ(c.runtime.quillomb_extra_early, 60);
               }),
        fails("extra_early 61", table("quillomb_timing", "extra_early = 61\n"),
              "[quillomb_timing] extra_early out of range (0..60): 61"),
        fails("extra_early -1", table("quillomb_timing", "extra_early = -1\n"),
              "[quillomb_timing] extra_early out of range (0..60): -1"),
        fails("extra_late 61", table("quillomb_timing", "extra_late = 61\n"),
              "[quillomb_timing] extra_late out of range (0..60): 61"),
        fields("scale 64 and its switches",
               table("timing", "guest_cycle_scale = 64\nguest_cycle_scale_gated = true\nguest_cycle_scale_batch = true\n"),
               [](const GameConfig& c) {
                   EXPECT_EQ(c.runtime.guest_cycle_scale, 64);
                   EXPECT_TRUE(c.runtime.guest_cycle_scale_gated && c.runtime.guest_cycle_scale_batch);
               }),
        fails("scale 0", table("timing", "guest_cycle_scale = 0\n"), "[timing] guest_cycle_scale must be 1..64"),
        fails("scale 65", table("timing", "guest_cycle_scale = 65\n"), "[timing] guest_cycle_scale must be 1..64"),
        fields("a single predicate takes the default size and mask", gate("addr = 0x80010000\nvalue = 1\n"),
               [](const GameConfig& c) {
                   ASSERT_EQ(c.runtime.guest_cycle_scale_gates.size(), 1u);
                   const RuntimeConfig::CycleScaleGate& g = c.runtime.guest_cycle_scale_gates[0];
                   EXPECT_EQ(g.addr, 0x80010000u);
                   // A predicate without size or mask compares all 32 bits of a word. addr and
                   // value have no such default: leaving out value is a missing-key error.
                   EXPECT_EQ(g.size, 4u);
                   EXPECT_EQ(g.mask, 0xFFFFFFFFu);
                   EXPECT_EQ(g.value, 1u);
               }),
        fails("a half-word address with size 4", gate("addr = 0x80010002\nvalue = 1\n"), gate_addr),
        fields("a half-word address with size 2", gate("addr = 0x80010002\nvalue = 1\nsize = 2\nmask = 0xFF\n"),
               [](const GameConfig& c) {
                   // Alignment is measured against the size, so 0x80010002 is accepted for 2 bytes
                   // although the row above refuses it for 4.
                   EXPECT_EQ(c.runtime.guest_cycle_scale_gates[0].size, 2u);
                   EXPECT_EQ(c.runtime.guest_cycle_scale_gates[0].mask, 0xFFu);
               }),
        fails("size 3", gate("addr = 0x80010000\nvalue = 1\nsize = 3\n"), gate_addr),
        fails("outside main RAM", gate("addr = 0x1F800000\nvalue = 1\n"), gate_addr),
        fields("the last word of main RAM, uncached", gate("addr = 0xA07FFFFC\nvalue = 1\n"),
               [](const GameConfig& c) { EXPECT_EQ(c.runtime.guest_cycle_scale_gates[0].addr, 0xA07FFFFCu); }),
        fails("a negative address", gate("addr = -1\nvalue = 1\n"),
              "[timing] guest_cycle_scale_gate: addr must be 0..0xFFFFFFFF"),
        fails("a mask past 32 bits", gate("addr = 0x80010000\nvalue = 1\nmask = 0x100000000\n"),
              "[timing] guest_cycle_scale_gate: mask must be 0..0xFFFFFFFF"),
        fails("nine predicates, before any is read", table("timing", "guest_cycle_scale_gate = [{},{},{},{},{},{},{},{},{}]\n"),
              "[timing] guest_cycle_scale_gate: at most 8 predicates"),
        fields("an empty array", table("timing", "guest_cycle_scale_gate = []\n"),
               [](const GameConfig& c) { EXPECT_TRUE(c.runtime.guest_cycle_scale_gates.empty()); }),
        fields("eight predicates in order",
               table("timing", "guest_cycle_scale_gate = [" + [] {
                   std::string l;
                   // Gives each predicate its own index as value, so the order can be checked; the
                   // comma is written before every entry but the first.
                   for (int i = 0; i < 8; ++i) l += (i ? ", " : "") + std::string("{addr = 0x80010000, value = ") + std::to_string(i) + "}";
                   return l;
               }() + "]\n"),
               [](const GameConfig& c) {
                   ASSERT_EQ(c.runtime.guest_cycle_scale_gates.size(), 8u);
                   // Eight is the most allowed, and the last one must still hold value 7, which
                   // shows that the list is neither cut short nor reordered.
                   EXPECT_EQ(c.runtime.guest_cycle_scale_gates[7].value, 7u);
               }),
        missing_key("value is required", gate("addr = 0x80010000\n")),
        type_error("a predicate that is not a table", table("timing", "guest_cycle_scale_gate = [1]\n")),
        fields("launcher and audio", table("launcher", "quick_controls = true\n") + "[audio]\nbuffer_ms = 30\nspu_hq = true\n",
               [](const GameConfig& c) {
                   EXPECT_TRUE(c.runtime.quick_controls);
                   EXPECT_EQ(c.runtime.buffer_ms, 30);
                   EXPECT_TRUE(c.runtime.spu_hq);
               }),
        fields("buffer 500", table("audio", "buffer_ms = 500\n"), [](const GameConfig& c) { EXPECT_EQ(c.runtime.buffer_ms, 500); }),
        fails("buffer 29", table("audio", "buffer_ms = 29\n"), "[audio] buffer_ms out of range (30..500): 29"),
        fails("buffer 501", table("audio", "buffer_ms = 501\n"), "[audio] buffer_ms out of range (30..500): 501"),
    });
}

// Covers [controller], where several keys can decide a player's pad mode. A stored 1 means analog
// and 2 means digital.
TEST(ConfigRuntime, ControllerRows)
{
    // Hybrid has its own error, while other unknown mode names are accepted and become analog. The
    // test is on the lower-cased name, as "Hybrid" in the row shows.
    const std::string hybrid = "[controller] pad mode \"hybrid\" is not selectable. Hybrid is a game-owned mod "
                               "policy, not a game.toml value. Use \"analog\" or \"digital\" here.";
    // Returns a check for rows that contain at least one mode key. has_pad_modes is part of it
    // because 1 is also the default, so modes(1, 1) could not otherwise be told from a section
    // without mode keys.
    const auto modes = [](int p1, int p2) {
        return [p1, p2](const GameConfig& c) {
            EXPECT_TRUE(c.runtime.has_pad_modes);
            EXPECT_EQ(c.runtime.p1_pad_mode, p1);
            EXPECT_EQ(c.runtime.p2_pad_mode, p2);
        };
    };
    const auto ctl = [](const std::string& keys) { return table("controller", keys); };
    // For each player, pN_mode is stronger than default_mode, which is stronger than the analog
    // switches. With default_mode digital and p1_mode analog the result is 1 and 2; with p2_analog
    // true and default_mode digital it is 2 and 2. An unknown name does not fall through to a
    // weaker key: p1_analog = false alone would mean 2, yet p1_mode "dualshock" gives 1.
    run_rows({
        fields("no mode keys", ctl("lock_mode = true\n"),
               [](const GameConfig& c) {
                   EXPECT_FALSE(c.runtime.has_pad_modes);
                   EXPECT_EQ(c.runtime.p1_pad_mode, 1);
                   EXPECT_EQ(c.runtime.p2_pad_mode, 1);
                   EXPECT_TRUE(c.runtime.lock_mode);
               }),
        fields("default_mode Digital", ctl("default_mode = \"Digital\"\n"), modes(2, 2)),
        fields("default_mode DIGITAL", ctl("default_mode = \"DIGITAL\"\n"), modes(2, 2)),
        fails("default_mode Hybrid", ctl("default_mode = \"Hybrid\"\n"), hybrid),
        fields("an unknown name is analog", ctl("p1_analog = false\np1_mode = \"dualshock\"\n"), modes(1, 1)),
        fields("default_analog false, p2_mode analog", ctl("default_analog = false\np2_mode = \"analog\"\n"), modes(2, 1)),
        fields("p1_mode wins over default_mode", ctl("default_mode = \"digital\"\np1_mode = \"analog\"\n"), modes(1, 2)),
        fields("default_mode wins over p2_analog", ctl("p2_analog = true\ndefault_mode = \"digital\"\n"), modes(2, 2)),
        fields("devices",
               ctl("p1_device = \"\"\np2_device = \"Pad B\"\nlock_device = true\nlegacy_pad_config = true\n"),
               [](const GameConfig& c) {
                   // An empty device name counts as not set, as with the empty compile command.
                   EXPECT_FALSE(c.runtime.has_p1_device);
                   EXPECT_TRUE(c.runtime.has_p2_device);
                   EXPECT_EQ(c.runtime.p2_device, "Pad B");
                   EXPECT_TRUE(c.runtime.lock_device && c.runtime.legacy_pad_config);
               }),
        fields("dead zones and the multitap",
               ctl("deadzone = 32767\nanti_deadzone = 0\nmultitap_port = 2\nmultitap = false\nmultitap_analog = false\n"
                   "experimental_jogcon_force_feedback = true\nexperimental_jogcon_force_feedback_invert = true\n"),
               [](const GameConfig& c) {
                   const RuntimeConfig& r = c.runtime;
                   EXPECT_TRUE(r.has_deadzone && r.deadzone == 32767);
                   // Zero is a real setting here: the flag must be true even though the value is
                   // 0.
                   EXPECT_TRUE(r.has_anti_deadzone && r.anti_deadzone == 0);
                   EXPECT_TRUE(r.has_multitap_port && r.multitap_port == 2);
                   // As with turbo_loads, an explicit false still raises the has_ flag.
                   EXPECT_TRUE(r.has_multitap && !r.multitap);
                   EXPECT_TRUE(r.has_multitap_analog && !r.multitap_analog);
                   // These two are stored without the "experimental_" prefix that their keys
                   // carry.
                   EXPECT_TRUE(r.jogcon_force_feedback && r.jogcon_force_feedback_invert);
               }),
        fails("deadzone 32768", ctl("deadzone = 32768\n"), "[controller] deadzone out of range (0..32767): 32768"),
        fails("deadzone -1", ctl("deadzone = -1\n"), "[controller] deadzone out of range (0..32767): -1"),
        fails("anti_deadzone 32768", ctl("anti_deadzone = 32768\n"),
              "[controller] anti_deadzone out of range (0..32767): 32768"),
        fails("multitap port 0", ctl("multitap_port = 0\n"), "[controller] multitap_port must be 1 or 2, got 0"),
        fields("a direct shortcut", ctl("direct_shortcut = \"fast_forward_toggle\"\ndirect_shortcut_button = \"L3\"\n"),
               [](const GameConfig& c) {
                   // Shortcut names are matched exactly and never lower-cased, unlike the pad
                   // modes, so "Rewind" is refused.
                   EXPECT_EQ(c.runtime.direct_shortcut, "fast_forward_toggle");
                   // The button is read only when direct_shortcut is present. The last row relies
                   // on this: its integer 5 would be a type error if the key were read, but the
                   // load succeeds and the field stays empty.
                   EXPECT_EQ(c.runtime.direct_shortcut_button, "L3");
               }),
        fails("a shortcut without its button", ctl("direct_shortcut = \"rewind\"\n"),
              "[controller] direct_shortcut needs direct_shortcut_button"),
        fails("shortcut names are exact", ctl("direct_shortcut = \"Rewind\"\ndirect_shortcut_button = \"L3\"\n"),
              "[controller] direct_shortcut must be rewind, save_state_menu, fast_forward or fast_forward_toggle, got 'Rewind'"),
        fields("a button alone is not read", ctl("direct_shortcut_button = 5\n"),
               [](const GameConfig& c) { EXPECT_EQ(c.runtime.direct_shortcut_button, ""); }),
    });
}

// Tests two helper readers on their own, so a failure here points at the helper and not at the
// section that uses it.
TEST(ConfigRuntime, PadModeAndNumberReaders)
{
    // The fallback 7 is no real mode, so a result of 1 or 2 must have come from the name, and a 7
    // from the fallback.
    EXPECT_EQ(VandroselV4::pad_mode_from_string("AnAlOg", 7), 1);
    EXPECT_EQ(VandroselV4::pad_mode_from_string("digital", 7), 2);
    // An empty name means "not given" and returns the fallback unchanged.
    EXPECT_EQ(VandroselV4::pad_mode_from_string("", 7), 7);
    EXPECT_EQ(VandroselV4::pad_mode_from_string("neGcon", 1), 1);
    // Hybrid throws in any letter case and is not replaced by the fallback.
    EXPECT_THROW(VandroselV4::pad_mode_from_string("HYBRID", 1), std::runtime_error);

    const toml::value t = parse_text("i = -3\nf = 0.25\nbig = 9007199254740993\ns = \"1\"\n");
    EXPECT_EQ(VandroselV4::toml_number(t, "i"), -3.0);
    EXPECT_EQ(VandroselV4::toml_number(t, "f"), 0.25);
    // This integer is 2^53 + 1, which a double cannot hold, so it is rounded to a neighbour. The
    // expected side makes the same conversion, so the test accepts the lost precision but not a
    // different value.
    EXPECT_EQ(VandroselV4::toml_number(t, "big"), static_cast<double>(9007199254740993LL));
    // A string is not converted, even when its text is a number.
    EXPECT_THROW(VandroselV4::toml_number(t, "s"), toml::type_error);
    // A missing key raises std::out_of_range, the same type that run_row accepts for MissingKey
    // rows.
    EXPECT_THROW(VandroselV4::toml_number(t, "absent"), std::out_of_range);
}

}  // namespace
