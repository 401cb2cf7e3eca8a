// builtin_test.cpp - the enhancement built-ins: the option-text parsers, the
// host-enhancement record and its appliers, the plug-in internal-resolution
// request, each built-in's request from the options of a committed test
// plan (one table), the buffer sizes of the option reads, live option
// changes, and the bundled packages, whose defaults ask for the parsers'
// defaults.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "../mods/mods_test_support.h"
#include "host_fakes.h"
#include "mods/host_enhancements.h"
#include "mods/mod_runtime.h"
#include "psx_hd_textures.h"
#include "psx_memory.h"
#include "psx_mod_api.h"
#include "psx_mod_resolution.h"
#include "psx_mods.h"
#include "psx_pgxp.h"

using namespace VandroselV4;
namespace fs = std::filesystem;

namespace {

using Options = std::vector<std::pair<std::string, std::string>>;

// A mods folder holding one package with one feature, on by default, whose
// plug-in is `plugin`; each option is a choice whose only value (and
// default) is the given text, so it is the value in force; `resource` adds a
// package-relative file or folder resource named after its default.
struct Plan {
    // Declared before mods, whose initialiser reads it. The destructor body runs before the
    // members are destroyed, so the folder still exists while ~Plan detaches the runtime from it.
    mods_test::TempDir dir;
    fs::path mods = dir / "mods";

    // Writes the package by pasting its arguments into TOML text without escaping, so a quote or
    // backslash in an id or value would break the manifest. Call it before activate(), which reads
    // the folder.
    void package(const std::string& id, const std::string& feature, const std::string& plugin, const Options& options,
                 const std::string& resource = "", const std::string& resource_format = "file")
    {
        // The folder names repeat the id and version written in the manifest below. The bezel case
        // also relies on this layout when it looks for "/psx.enhancement.bezel/1.0.0/artwork" in
        // the path handed to the host.
        const fs::path at = mods / "installed" / id / "1.0.0";
        std::string m = "format_version = 11\nid = \"" + id + "\"\nversion = \"1.0.0\"\nname = \"Test\"\n\n"
                        "[[target]]\ngame_id = \"*\"\n\n[[feature]]\nid = \"" + feature +
                        "\"\nname = \"F\"\ndefault_enabled = true\n\n[[plugin]]\nfeature = \"" + feature +
                        "\"\nid = \"" + plugin + "\"\n";
        // An empty list writes no option table at all, so the plug-in asks for options the
        // manifest never declares; the "defaults" and "nothing set" cases depend on that. Odd
        // texts such as "2x" or "-3" get through because each is its option's single listed
        // choice.
        for (const auto& [option, value] : options)
            m += "\n[[option]]\nfeature = \"" + feature + "\"\nid = \"" + option +
                 "\"\nlabel = \"O\"\ntype = \"choice\"\ndefault = \"" + value + "\"\nchoice = [{ value = \"" + value +
                 "\", label = \"V\" }]\n";
        // An empty resource name leaves the table out, which is how the bezel case without artwork
        // is built.
        if (!resource.empty()) {
            m += "\n[[resource]]\nfeature = \"" + feature + "\"\nid = \"" + resource + "\"\nlabel = \"R\"\nformat = \"" +
                 resource_format + "\"\ndefault = \"" + resource + "\"\n";
            // A file resource holds the single character "x" and a folder resource is empty, so
            // these tests exercise paths and never real artwork or texture content.
            if (resource_format == "file") mods_test::write_file(at / resource, "x");
            else fs::create_directories(at / resource);
        }
        mods_test::write_file(at / "manifest.toml", m);
    }

    // Start-up's session steps: initialise, commit, reset the requests, activate.
    void activate(std::string* out = nullptr)
    {
        std::string err;
        // Whatever initialise and commit print is captured and thrown away. A second capture then
        // starts for activation alone, which lets the bezel case compare the whole output with one
        // exact line.
        testing::internal::CaptureStdout();
        ASSERT_TRUE(mod_runtime_initialize(mods, "GAME", 0x80010000, fs::path(), &err)) << err;
        ASSERT_TRUE(mod_runtime_commit(fs::path(), &err, true)) << err;
        // Cleared after the commit, so the log holds only the calls made by the plug-ins'
        // activation.
        g_host_fake.log.clear();
        testing::internal::GetCapturedStdout();
        testing::internal::CaptureStdout();
        // Requests live in process-wide state, so those of an earlier case would still be there.
        // These resets must precede activation: run after it, they would wipe the very requests
        // under test.
        psx_mod_internal_resolution_reset();
        psx_host_enh_reset();
        psx_ram_reset_size_request();
        // The PGXP request is put back by overwriting it with zeros.
        pgxp_mod_request(0, 0, 0);
        ASSERT_TRUE(VandroselV4::mod_runtime_activate_plugins(&err)) << err;
        const std::string o = testing::internal::GetCapturedStdout();
        // The text leaves through a pointer because the ASSERT macros above return without a value
        // and so compile only in a void function.
        if (out != nullptr) *out = o;
    }
    // Initialises the runtime again with empty paths and no game, so that it stops using this
    // plan's folder before the folder goes. The result is ignored, since an empty start has
    // nothing to check here.
    ~Plan()
    {
        std::string err;
        mod_runtime_initialize(fs::path(), "", 0, fs::path(), &err);
    }
};

// Returns a copy of the record as it is now. Later requests do not reach that copy, so tests call
// this again after each change.
PsxHostEnhRequests requests()
{
    PsxHostEnhRequests r{};
    psx_host_enh_requests(&r);
    return r;
}

// Counts calls of the live applier. Tests that check it set it to zero first, because it keeps its
// value from one test to the next.
int g_look_applied = 0;
void look_applier() { g_look_applied++; }
int32_t g_resolution_seen = 0;
// Reads the line request from inside the callback instead of afterwards. The value it keeps
// therefore shows whether the request was already updated when the applier ran.
int resolution_applier()
{
    g_resolution_seen = psx_mod_internal_resolution_request();
    return 1;
}

}  // namespace

//---- parsers ----------------------------------------------------------------------------------------------
TEST(HostEnhancements, ParsersMatchExactlyAndFallBackToTheirDefaults)
{
    // The parsers share one signature, so a plain function pointer lets a single table drive them
    // all.
    struct Row {
        int (*parse)(const char*);
        const char* text;
        int want;
    };
    // Matching is case-sensitive and a failed match gives the parser's own default. Strength takes
    // 1 to 100, allows a leading space and plus sign (" +75" is 75), and gives 50 for trailing
    // text, an empty string or a number too large to hold. Rewind values must come from a fixed
    // set: a depth of "75" is a good number but still gives 50, and an interval of "2" gives 15.
    const Row rows[] = {
        {psx_host_enh_parse_screen_kind, "crt", 1},        {psx_host_enh_parse_screen_kind, "composite", 2},
        {psx_host_enh_parse_screen_kind, "trinitron", 3},  {psx_host_enh_parse_screen_kind, "CRT", -1},
        {psx_host_enh_parse_screen_kind, nullptr, -1},     {psx_host_enh_parse_tristate, "on", 1},
        {psx_host_enh_parse_tristate, "off", 0},           {psx_host_enh_parse_tristate, "On", -1},
        {psx_host_enh_parse_tristate, nullptr, -1},        {psx_host_enh_parse_strength, "100", 100},
        {psx_host_enh_parse_strength, "1", 1},             {psx_host_enh_parse_strength, " +75", 75},
        {psx_host_enh_parse_strength, "0", 50},            {psx_host_enh_parse_strength, "101", 50},
        {psx_host_enh_parse_strength, "75%", 50},          {psx_host_enh_parse_strength, "", 50},
        {psx_host_enh_parse_strength, nullptr, 50},        {psx_host_enh_parse_strength, "99999999999999999999", 50},
        {psx_host_enh_parse_smoothing, "smooth", 1},       {psx_host_enh_parse_smoothing, "sharp", 0},
        {psx_host_enh_parse_smoothing, "soft", -1},        {psx_host_enh_parse_texture_filter, "nearest", 0},
        {psx_host_enh_parse_texture_filter, "bilinear", 1}, {psx_host_enh_parse_texture_filter, "xbr", 3},
        {psx_host_enh_parse_texture_filter, "sharp", -1},  {psx_host_enh_parse_texture_filter, nullptr, -1},
        {psx_host_enh_parse_fmv_filter, "nearest", 0},     {psx_host_enh_parse_fmv_filter, "bilinear", 1},
        {psx_host_enh_parse_fmv_filter, "sharp", 2},       {psx_host_enh_parse_fmv_filter, "bicubic", 3},
        {psx_host_enh_parse_fmv_filter, "xbr", -1},        {psx_host_enh_parse_rewind_depth, "100", 100},
        {psx_host_enh_parse_rewind_depth, "200", 200},     {psx_host_enh_parse_rewind_depth, "75", 50},
        {psx_host_enh_parse_rewind_depth, "", 50},         {psx_host_enh_parse_rewind_depth, nullptr, 50},
        {psx_host_enh_parse_rewind_interval, "12", 12},    {psx_host_enh_parse_rewind_interval, "1", 1},
        {psx_host_enh_parse_rewind_interval, "15", 15},    {psx_host_enh_parse_rewind_interval, "2", 15},
        {psx_host_enh_parse_rewind_interval, "8x", 15},    {psx_host_enh_parse_rewind_interval, nullptr, 15},
        {psx_host_enh_parse_internal_resolution, "default", 0}, {psx_host_enh_parse_internal_resolution, "4k", 2160},
        {psx_host_enh_parse_internal_resolution, "4K", 0}, {psx_host_enh_parse_internal_resolution, "native", 1},
        {psx_host_enh_parse_internal_resolution, "8k", 4320}, {psx_host_enh_parse_internal_resolution, "display", -1},
        {psx_host_enh_parse_internal_resolution, "auto", -2}, {psx_host_enh_parse_internal_resolution, "720", 0},
        {psx_host_enh_parse_internal_resolution, nullptr, 0},
    };
    // The failure message names the text but not the parser. The same text can occur under two
    // parsers with different results: "xbr" is 3 as a texture filter and -1 as an FMV filter.
    for (const Row& r : rows) EXPECT_EQ(r.parse(r.text), r.want) << (r.text != nullptr ? r.text : "(null)");
    // Converting -1 to uint32_t wraps to 0xFFFFFFFF, so "display" keeps one bit pattern whether
    // the code is held signed or unsigned.
    EXPECT_EQ(static_cast<uint32_t>(psx_host_enh_parse_internal_resolution("display")), 0xFFFFFFFFu);
}

//---- the record, the appliers and the line request -----------------------------------------------------------
TEST(HostEnhancements, RecordAppliersAndLineRequest)
{
    // The record and both appliers outlive a single test, so all three are cleared before the
    // checks for "nothing installed".
    psx_host_enh_reset();
    psx_host_enh_set_live_applier(nullptr);
    psx_host_enh_set_resolution_applier(nullptr);
    g_look_applied = 0;
    EXPECT_EQ(psx_host_enh_apply_live(), 0) << "no applier yet";
    // With no resolution applier the call reports 0 and must leave the record alone; the
    // comparison with zero below would catch a stored 720.
    EXPECT_EQ(psx_host_enh_apply_resolution_live(720), 0);
    EXPECT_EQ(g_look_applied, 0);
    // A reset record is all zero bytes. The *_requested flags are therefore what separates a
    // request for the value 0 from no request.
    const PsxHostEnhRequests zero{};
    PsxHostEnhRequests r = requests();
    EXPECT_EQ(std::memcmp(&r, &zero, sizeof r), 0) << "nothing changed";
    // A null destination must be tolerated. There is nothing to compare: the check is that the
    // call returns.
    psx_host_enh_requests(nullptr);

    psx_host_enh_request_rewind(100, 4);
    psx_host_enh_request_audio();
    r = requests();
    EXPECT_EQ(r.rewind_requested, 1);
    EXPECT_EQ(r.rewind_depth, 100);
    EXPECT_EQ(r.rewind_interval, 4);
    EXPECT_EQ(r.audio_requested, 1);
    // look_applier returns nothing, so the 1 expected below comes from psx_host_enh_apply_live
    // itself and reports that an applier was installed and called.
    psx_host_enh_set_live_applier(look_applier);
    EXPECT_EQ(psx_host_enh_apply_live(), 1);
    EXPECT_EQ(g_look_applied, 1);
    psx_host_enh_reset();
    r = requests();
    EXPECT_EQ(std::memcmp(&r, &zero, sizeof r), 0);

    psx_mod_internal_resolution_reset();
    struct Lines {
        uint32_t lines;
        int accepted;
        int32_t kept;
    };
    // The order of the rows matters, because a refused value must leave the previous one standing.
    // 720 is taken, then 119 and 8193 are refused and the request still reads 720. The limits 120
    // and 8192 are themselves accepted, and so is 0, although it lies below the range.
    for (const Lines& l : {Lines{720, 1, 720}, Lines{119, 0, 720}, Lines{8193, 0, 720}, Lines{120, 1, 120},
                           Lines{8192, 1, 8192}, Lines{0, 1, 0}}) {
        EXPECT_EQ(psx_mod_set_internal_resolution(l.lines), l.accepted) << l.lines;
        EXPECT_EQ(psx_mod_internal_resolution_request(), l.kept) << l.lines;
    }
    // Stores a nonzero value first, since the loop ended on 0 and the reset could not be seen to
    // do anything.
    psx_mod_set_internal_resolution(1080);
    psx_mod_internal_resolution_reset();
    EXPECT_EQ(psx_mod_internal_resolution_request(), 0);
    // Removes the callback so that a later test does not reach look_applier by accident.
    psx_host_enh_set_live_applier(nullptr);
}

//---- each built-in's request -------------------------------------------------------------------------------------
TEST(Builtins, EachActivationMakesExactlyItsRequest)
{
    // One row is a package to build, its options and a check. The check runs after activation and
    // receives what activation printed.
    struct Case {
        const char* what;
        const char* package;
        const char* feature;
        const char* plugin;
        Options options;
        const char* resource;
        const char* resource_format;
        std::function<void(const std::string& out)> check;
    };
    const PsxHostEnhRequests zero{};
    // Compares every byte of the record and also wants an empty host log. A plug-in that makes its
    // own request plus one more therefore fails, not just one that makes the wrong request.
    const auto only_record = [&](const PsxHostEnhRequests& want) {
        const PsxHostEnhRequests r = requests();
        EXPECT_EQ(std::memcmp(&r, &want, sizeof r), 0);
        EXPECT_EQ(g_host_fake.log, "");
    };
    // The counterpart of only_record for plug-ins that call the host's setters: the log must match
    // exactly and the record must stay zero. It returns the check as a closure. want is copied
    // into it because the parameter is gone once host_log returns, while zero lives until the end
    // of the test.
    const auto host_log = [&](const char* want) {
        return [&, want](const std::string&) {
            EXPECT_EQ(g_host_fake.log, want);
            const PsxHostEnhRequests r = requests();
            EXPECT_EQ(std::memcmp(&r, &zero, sizeof r), 0);
        };
    };
    // For cd speed a multiplier that is zero, negative or not a clean number becomes 4. Instant
    // mode sends 0 as the first value, ignoring a multiplier of 8, and a budget of 32 unless one
    // is given; only the exact text "true" turns it on. For fast loading, uncapped likewise sends
    // 0 in place of the multiplier.
    const std::vector<Case> cases = {
        {"cd speed, multiplier 8", "psx.enhancement.cd-speed", "cd-speed", "psx.cd-speed", {{"multiplier", "8"}},
         "", "", host_log("disc(8,0);")},
        {"cd speed, multiplier 0", "psx.enhancement.cd-speed", "cd-speed", "psx.cd-speed", {{"multiplier", "0"}},
         "", "", host_log("disc(4,0);")},
        {"cd speed, multiplier -3", "psx.enhancement.cd-speed", "cd-speed", "psx.cd-speed", {{"multiplier", "-3"}},
         "", "", host_log("disc(4,0);")},
        {"cd speed, multiplier 2x", "psx.enhancement.cd-speed", "cd-speed", "psx.cd-speed", {{"multiplier", "2x"}},
         "", "", host_log("disc(4,0);")},
        {"cd speed, instant without a budget", "psx.enhancement.cd-speed", "cd-speed", "psx.cd-speed",
         {{"instant", "true"}, {"multiplier", "8"}}, "", "", host_log("disc(0,32);")},
        {"cd speed, instant with a budget", "psx.enhancement.cd-speed", "cd-speed", "psx.cd-speed",
         {{"instant", "true"}, {"instant_budget", "64"}}, "", "", host_log("disc(0,64);")},
        {"cd speed, instant TRUE is not true", "psx.enhancement.cd-speed", "cd-speed", "psx.cd-speed",
         {{"instant", "TRUE"}}, "", "", host_log("disc(4,0);")},
        {"fast loading, uncapped", "psx.enhancement.fast-loading", "fast-loading", "psx.fast-loading",
         {{"uncapped", "true"}, {"multiplier", "8"}}, "", "", host_log("load(0,0);")},
        {"fast loading, multiplier 6", "psx.enhancement.fast-loading", "fast-loading", "psx.fast-loading",
         {{"multiplier", "6"}}, "", "", host_log("load(6,0);")},
        {"fast loading, defaults", "psx.enhancement.fast-loading", "fast-loading", "psx.fast-loading", {}, "", "",
         host_log("load(4,0);")},
        {"bezel with artwork", "psx.enhancement.bezel", "bezel", "psx.bezel", {}, "artwork", "file",
         [&](const std::string&) {
             // rfind with position 0 can match only at the start, so this is a prefix test. Only
             // the two ends of the entry are compared because the temporary folder in the middle
             // of the path is not known in advance.
             ASSERT_EQ(g_host_fake.log.rfind("bezel(", 0), 0u) << g_host_fake.log;
             EXPECT_NE(g_host_fake.log.find("/psx.enhancement.bezel/1.0.0/artwork);"), std::string::npos);
         }},
        {"bezel without artwork", "psx.enhancement.bezel", "bezel", "psx.bezel", {}, "", "",
         [&](const std::string& out) {
             // The missing image leads to a printed notice and no call to the host, hence an exact
             // output and an empty log.
             EXPECT_EQ(out, "vandrosel: bezel artwork enabled with no image selected\n");
             EXPECT_EQ(g_host_fake.log, "");
         }},
        {"8 MiB RAM", "psx.enhancement.8mb-ram", "8mb-ram", "psx.8mb-ram", {}, "", "",
         [&](const std::string&) {
             // 8 MiB is 0x800000 bytes, so 0x7FFFFF is the last offset within it. The size is a
             // global setting that takes effect on apply, so the request is reset and applied once
             // more; otherwise the following cases would run with this case's RAM size.
             EXPECT_EQ(psx_ram_apply_size_request(), 0x7FFFFFu);
             psx_ram_reset_size_request();
             psx_ram_apply_size_request();
             only_record(zero);
         }},
        {"pgxp with culling", "psx.enhancement.pgxp", "pgxp", "psx.pgxp", {{"culling", "true"}, {"cpu_mode", "yes"}},
         "", "",
         [&](const std::string&) {
             // Both start at -1, which neither expected value equals, so the checks also prove
             // that the call filled them in. The cpu_mode text "yes" is not "true" and counts as
             // off.
             int32_t cpu = -1, cull = -1;
             EXPECT_EQ(pgxp_mod_requested(&cpu, &cull), 1);
             EXPECT_EQ(cpu, 0);
             EXPECT_EQ(cull, 1);
             only_record(zero);
         }},
        {"crt, nothing set", "psx.enhancement.crt-filter", "crt-filter", "psx.crt-filter", {}, "", "",
         [&](const std::string&) {
             // Options the manifest lacks go through the parsers as unset: -1 for screen kind and
             // scanlines, 50 for the strength. The flag is set all the same, so the host can tell
             // that the feature is on.
             PsxHostEnhRequests want{};
             want.crt_requested = 1, want.screen_kind = -1, want.scanlines = -1, want.scanline_percent = 50;
             only_record(want);
         }},
        {"crt, all set", "psx.enhancement.crt-filter", "crt-filter", "psx.crt-filter",
         {{"screen_model", "trinitron"}, {"scanlines", "on"}, {"scanline_strength", "100"}}, "", "",
         [&](const std::string&) {
             PsxHostEnhRequests want{};
             want.crt_requested = 1, want.screen_kind = 3, want.scanlines = 1, want.scanline_percent = 100;
             only_record(want);
         }},
        {"image filtering", "psx.enhancement.image-filtering", "image-filtering", "psx.image-filtering",
         {{"smoothing", "sharp"}, {"texture_filtering", "bilinear"}, {"fmv_filtering", "bicubic"}}, "", "",
         [&](const std::string&) {
             // "sharp" means 0 for smoothing, which looks like an untouched field; image_requested
             // is what marks it as a real choice.
             PsxHostEnhRequests want{};
             want.image_requested = 1, want.smoothing = 0, want.texture_filter = 1, want.fmv_filter = 3;
             only_record(want);
         }},
        {"enhanced audio", "psx.enhancement.enhanced-audio", "enhanced-audio", "psx.enhanced-audio", {}, "", "",
         [&](const std::string&) {
             PsxHostEnhRequests want{};
             want.audio_requested = 1;
             only_record(want);
         }},
        {"rewind", "psx.feature.rewind", "rewind", "psx.rewind", {{"buffer", "75"}, {"interval", "12"}}, "", "",
         [&](const std::string&) {
             // A buffer of 75 is not an accepted depth and becomes 50, while the interval of 12 is
             // accepted and kept. One bad option does not discard the other.
             PsxHostEnhRequests want{};
             want.rewind_requested = 1, want.rewind_depth = 50, want.rewind_interval = 12;
             only_record(want);
         }},
        {"rewind, 8 characters in 16 bytes, 16 characters do not fit", "psx.feature.rewind", "rewind", "psx.rewind",
         {{"buffer", "00000200"}, {"interval", "0000000000000004"}}, "", "",
         [&](const std::string&) {
             // "00000200" is read as decimal 200; the leading zeros do not make it octal, which
             // would give 128. Sixteen characters need 17 bytes with the terminator, so the
             // interval does not fit its 16-byte buffer and takes the default of 15.
             PsxHostEnhRequests want{};
             want.rewind_requested = 1, want.rewind_depth = 200, want.rewind_interval = 15;
             only_record(want);
         }},
        {"internal resolution 4k", "psx.enhancement.internal-resolution", "internal-resolution",
         "psx.internal-resolution", {{"resolution", "4k"}}, "", "",
         [&](const std::string&) {
             PsxHostEnhRequests want{};
             want.resolution_requested = 1, want.resolution_code = 2160;
             only_record(want);
         }},
        {"internal resolution 4K", "psx.enhancement.internal-resolution", "internal-resolution",
         "psx.internal-resolution", {{"resolution", "4K"}}, "", "",
         [&](const std::string&) {
             PsxHostEnhRequests want{};
             want.resolution_requested = 1;   // 0, still requested
             only_record(want);
         }},
    };
    // Each case gets its own Plan, whose destructor detaches the runtime and removes the folder
    // before the next one is built. The trace adds the case's name to failures raised inside the
    // shared checks.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Plan plan;
        plan.package(c.package, c.feature, c.plugin, c.options, c.resource, c.resource_format);
        std::string out;
        plan.activate(&out);
        c.check(out);
    }
}

// Watches the option's effect through the line printed at activation. With no option declared,
// replacements are on and dumping is off; "false" and "true" then switch each of them separately.
TEST(Builtins, HdTexturesReplacementsFollowTheirOption)
{
    struct Row {
        Options options;
        const char* line;   // what the HD texture session says it started with
    };
    for (const Row& r : {Row{{}, "(replacements on, dumping off)"},
                         Row{{{"replacements", "false"}, {"dump", "true"}}, "(replacements off, dumping on)"},
                         Row{{{"replacements", "true"}}, "(replacements on, dumping off)"}}) {
        Plan plan;
        plan.package("psx.enhancement.hd-textures", "hd-textures", "psx.hd-textures", r.options, "pack", "folder");
        std::string out;
        plan.activate(&out);
        EXPECT_NE(out.find(r.line), std::string::npos) << out;
        // Ends the texture session while the pack folder still exists. The Plan is destroyed at
        // the closing brace, and the next row starts a session of its own.
        gpu_hd_textures_shutdown();
    }
}

TEST(Builtins, LiveOptionChangesApplyAtOnce)
{
    // Zeroed here because earlier tests may have left counts or values behind.
    g_look_applied = 0;
    g_resolution_seen = 0;
    // Installed before activation on purpose: the count must be exactly 1 after one option change,
    // so a call made during activation would show up as a 2.
    psx_host_enh_set_live_applier(look_applier);
    psx_host_enh_set_resolution_applier(resolution_applier);
    {
        // The block ends this Plan before the second one is built, so the two packages are never
        // active together.
        Plan plan;
        plan.package("psx.enhancement.crt-filter", "crt-filter", "psx.crt-filter", {{"scanlines", "on"}});
        plan.activate();
        // The manifest lists "on" as the only choice, yet the live change to "off" is expected to
        // succeed and to reach both the applier and the record.
        EXPECT_EQ(psx_mod_set_option_live("psx.enhancement.crt-filter", "crt-filter", "scanlines", "off"), 1);
        EXPECT_EQ(g_look_applied, 1);
        EXPECT_EQ(requests().scanlines, 0);
    }
    {
        Plan plan;
        plan.package("psx.enhancement.internal-resolution", "internal-resolution", "psx.internal-resolution",
                     {{"resolution", "720p"}});
        plan.activate();
        // Fixes the starting point, so the 1440 seen below can come only from the live change.
        EXPECT_EQ(requests().resolution_code, 720);
        EXPECT_EQ(psx_mod_set_option_live("psx.enhancement.internal-resolution", "internal-resolution", "resolution",
                                          "1440p"),
                  1);
        // The applier recorded this value while it ran, so the request has to be updated before
        // the applier is called, not after.
        EXPECT_EQ(g_resolution_seen, 1440) << "the host's applier reads the new value";
        EXPECT_EQ(requests().resolution_code, 1440);
    }
    // Both callbacks are process-wide and would otherwise stay installed for the tests that
    // follow.
    psx_host_enh_set_live_applier(nullptr);
    psx_host_enh_set_resolution_applier(nullptr);
}

//---- the bundled packages ---------------------------------------------------------------------------------------
TEST(Builtins, RegisteredBeforeMainAndDeclaredByTheBundledPackages)
{
    // The comparison is exact and ordered. A new built-in must be added at its place in this
    // sorted list, and the manifest count below changes with its package.
    EXPECT_EQ(mod_registered_plugin_ids(),
              (std::vector<std::string>{"psx.8mb-ram", "psx.bezel", "psx.cd-speed", "psx.crt-filter",
                                        "psx.enhanced-audio", "psx.fast-loading", "psx.hd-textures",
                                        "psx.image-filtering", "psx.internal-resolution", "psx.pgxp", "psx.rewind",
                                        "quillfern.widescreen"}));
    const fs::path bundled = fs::path(VANDROSEL_SOURCE_DIR) / "assets" / "mods";
    // Checks the two sides against each other: the manifests under the assets folder and the ids
    // compiled into this program. An id that no manifest declares is reported in undeclared.
    const ModPluginAudit audit = mod_audit_registered_plugins({bundled.string()}, mod_registered_plugin_ids());
    EXPECT_EQ(audit.manifests, 12u);
    EXPECT_TRUE(audit.errors.empty());
    EXPECT_TRUE(audit.undeclared.empty());
}

// The launcher's file chooser splits a resource's patterns at commas: a
// bundled package written with another separator offers one pattern that
// matches no file.
TEST(Builtins, BundledResourcePatternsAreCommaSeparated)
{
    const fs::path bundled = fs::path(VANDROSEL_SOURCE_DIR) / "assets" / "mods" / "bundled";
    int seen = 0;
    // This iterator throws when the folder is missing, so a wrong source path fails the test
    // instead of passing with nothing read.
    for (const fs::directory_entry& e : fs::recursive_directory_iterator(bundled)) {
        if (e.path().filename() != "manifest.toml") continue;
        std::ifstream in(e.path());
        for (std::string line; std::getline(in, line);) {
            // Only lines that begin with the key in the first column are looked at, so an indented
            // key would be passed over.
            if (line.rfind("file_patterns", 0) != 0) continue;
            seen++;
            EXPECT_EQ(line.find(';'), std::string::npos) << e.path() << ": " << line;
        }
    }
    // Without this check the test would pass even if the key were renamed and no line was ever
    // examined.
    EXPECT_GT(seen, 0) << "no bundled resource names its patterns";
}

// Uses the real bundled packages in place of a generated manifest, so it fails when a default in a
// manifest and the matching parser default drift apart.
TEST(Builtins, BundledDefaultsAskForTheParsersDefaults)
{
    Plan plan;
    // The recursive copy creates its destination folder but not that folder's missing parents, so
    // mods has to exist first.
    fs::create_directories(plan.mods);
    fs::copy(fs::path(VANDROSEL_SOURCE_DIR) / "assets" / "mods" / "bundled", plan.mods / "bundled",
             fs::copy_options::recursive);
    {
        // Switches the features on through a package manager of its own and saves that to disk.
        // The block closes the manager before activate() starts the runtime on the same folder.
        ModPackageManager m(plan.mods);
        std::string err;
        ASSERT_TRUE(m.scan(&err)) << err;
        // These names serve both as the end of the package id and as the feature id. Rewind has a
        // different id prefix and is enabled separately.
        for (const char* f : {"crt-filter", "image-filtering", "internal-resolution", "cd-speed", "fast-loading"})
            ASSERT_TRUE(m.set_feature_enabled(std::string("psx.enhancement.") + f, f, true, &err)) << err;
        ASSERT_TRUE(m.set_feature_enabled("psx.feature.rewind", "rewind", true, &err)) << err;
        // The choice reaches the runtime only through the saved state, so without this call the
        // features would keep their default switches.
        ASSERT_TRUE(m.save_state(&err)) << err;
    }
    plan.activate();
    // -1 stands for "no preference" in the look settings, while the numbers are the parsers'
    // fallbacks: 50 percent, depth 50, interval 15. Fields left at zero matter too: enhanced audio
    // was not switched on here, so audio_requested must stay 0.
    PsxHostEnhRequests want{};
    want.crt_requested = 1, want.screen_kind = -1, want.scanlines = -1, want.scanline_percent = 50;
    want.image_requested = 1, want.smoothing = -1, want.texture_filter = -1, want.fmv_filter = -1;
    want.rewind_requested = 1, want.rewind_depth = 50, want.rewind_interval = 15;
    want.resolution_requested = 1, want.resolution_code = 0;
    const PsxHostEnhRequests r = requests();
    EXPECT_EQ(std::memcmp(&r, &want, sizeof r), 0);
    // Expects the disc call before the load call and nothing else, so a bezel or aspect entry from
    // a package not enabled above would fail here.
    EXPECT_EQ(g_host_fake.log, "disc(4,0);load(4,0);");
}
