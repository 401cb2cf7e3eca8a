// config_hash_test.cpp - the overlay code-generation configuration hash: the
// value of an empty configuration and of a full one against the independent
// reference script (tests/tools/config_hash_reference.py), order and
// duplicate independence, address aliases, and the fields left out.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>

#include "config_hash.h"
#include "config_rows.h"
#include "site_words.h"

namespace {

using namespace config_test;
using VandroselV4::ConfigHash;
using VandroselV4::overlay_codegen_config_hash;

// The hash of an empty configuration; it keys the overlay shard cache, so a
// change here invalidates every cache on every player's machine.
constexpr uint32_t kEmptyHash = 0xD9D6F4C5u;

//---- the reference script ------------------------------------------------------------------

std::string json_list(const std::vector<uint32_t>& v)
{
    // An empty list gives "[]". The comma goes before every element except the first, so {7, 9}
    // becomes "[7,9]" with no trailing comma, which JSON would reject.
    std::string out = "[";
    for (size_t i = 0; i < v.size(); ++i) out += (i ? "," : "") + std::to_string(v[i]);
    return out + "]";
}
// Copies the array into a vector so that fixed-size and growing lists share one text form.
// Overload resolution picks this version for std::array fields.
template <size_t N>
std::string json_list(const std::array<uint32_t, N>& v)
{
    // The order is kept and nothing is dropped, so position in the array survives into the JSON.
    return json_list(std::vector<uint32_t>(v.begin(), v.end()));
}

// Every hashed field of `c` as the JSON object the reference script reads.
std::string to_json(const GameConfig& c)
{
    // The two characters of this opening text are what the size test in the field helper relies
    // on. If the opening gets longer or shorter, the first field gains a stray comma or a later
    // one could lose its separator.
    std::string j = "{\n";
    // Appends one member to the object. The value must already be JSON text, because nothing is
    // quoted or escaped here; numbers, booleans, lists and records are all that gets passed in.
    const auto field = [&j](const char* name, const std::string& value) {
        j += std::string(j.size() > 2 ? ",\n" : "") + "\"" + name + "\": " + value;
    };
    // Taking int64_t lets unsigned words and signed settings share one helper without changing
    // value: 0x80010400 is written as 2147550208, where a 32-bit signed parameter would make it
    // negative.
    const auto num = [](int64_t v) { return std::to_string(v); };
    // std::to_string on a bool would give 1 or 0, so the JSON words are spelled out.
    const auto boolean = [](bool v) { return std::string(v ? "true" : "false"); };
    // Turns a list of structs into an array of objects. The callback returns the members of one
    // record without braces, which are added here; an empty list gives "[]" and the callback is
    // not called.
    const auto records = [](const auto& list, const auto& one) {
        std::string out = "[";
        for (size_t i = 0; i < list.size(); ++i) out += (i ? "," : "") + std::string("{") + one(list[i]) + "}";
        return out + "]";
    };
    // Builds one member of a record. The callers join members with commas themselves, so a new
    // member in a record needs its own "," in the chain.
    const auto kv = [](const char* k, const std::string& v) { return std::string("\"") + k + "\": " + v; };

    // Lists are written as the configuration holds them, repeats and order included. Any sorting
    // or duplicate removal is thus left to the script, which makes the comparison test that part
    // of the hash too.
    field("widescreen_sprite_tag_funcs", json_list(c.widescreen_sprite_tag_funcs));
    field("mod_function_entry_funcs", json_list(c.mod_function_entry_funcs));
    field("cull_packed_x_sites", records(c.cull_packed_x_sites, [&](const auto& s) {
              return kv("address", num(s.address)) + "," + kv("expected", num(s.expected));
          }));
    field("cull_masked_reject_sites", records(c.cull_masked_reject_sites, [&](const auto& s) {
              return kv("address", num(s.address)) + "," + kv("expected", num(s.expected)) + "," +
                     kv("reject_mask", num(s.reject_mask));
          }));
    field("mod_instruction_sites", json_list(c.mod_instruction_sites));
    // The values are converted to a uint32_t vector through iterators, so json_list accepts them
    // whatever integer type the site stores them in.
    field("mod_immediate_sites", records(c.mod_immediate_sites, [&](const auto& s) {
              return kv("address", num(s.address)) + "," + kv("expected", num(s.expected)) + "," +
                     kv("group", num(s.group)) + "," +
                     kv("values", json_list(std::vector<uint32_t>(s.values.begin(), s.values.end())));
          }));
    // The plain word lists that need no special handling, held as pointers so that nothing is
    // copied; they stay valid because c outlives the table. A further list of this kind needs one
    // row here, with the key under which the script looks it up.
    const std::pair<const char*, const std::vector<uint32_t>*> lists[] = {
        {"cull_bias_sites", &c.cull_bias_sites},
        {"cull_bias_lower_sites", &c.cull_bias_lower_sites},
        {"cull_range_sites", &c.cull_range_sites},
        {"cull_a1_sites", &c.cull_a1_sites},
        {"cull_screen_x_sites", &c.cull_screen_x_sites},
        {"cull_slti_sites", &c.cull_slti_sites},
        {"cull_slti_lower_sites", &c.cull_slti_lower_sites},
        {"cull_bltz_sites", &c.cull_bltz_sites},
        {"cull_negsub_sites", &c.cull_negsub_sites},
        {"cull_vxrange_sites", &c.cull_vxrange_sites},
        {"cull_depth_sites", &c.cull_depth_sites},
        {"cull_plane_nx_sites", &c.cull_plane_nx_sites},
        {"cull_xclip_load_sites", &c.cull_xclip_load_sites},
        {"cull_nclip_keep_sites", &c.cull_nclip_keep_sites},
        {"cull_nclip_exact_sites", &c.cull_nclip_exact_sites},
        {"cull_branch_keep_sites", &c.cull_branch_keep_sites},
        {"cull_screen_w_imms", &c.cull_screen_w_imms},
        {"cull_screen_h_imms", &c.cull_screen_h_imms},
        {"backdrop_x_sites", &c.backdrop_x_sites},
        {"backdrop_unsquash_funcs", &c.backdrop_unsquash_funcs},
        {"cull_bgez_sites", &c.cull_bgez_sites},
        {"cull_clip_edge_x_load_sites", &c.cull_clip_edge_x_load_sites},
        {"local_viewport_width_sites", &c.local_viewport_width_sites},
        {"load_charge_batch_funcs", &c.load_charge_batch_funcs},
    };
    for (const auto& [name, list] : lists) field(name, json_list(*list));
    field("cull_clip_edge_width", num(c.cull_clip_edge_width));
    field("cull_auto_screen_x", boolean(c.cull_auto_screen_x));
    field("cull_auto_backdrop", boolean(c.cull_auto_backdrop));
    field("bg2d_init_func", num(c.bg2d_init_func));
    field("cull_guard_pixels", num(c.cull_guard_pixels));
    field("cull_activation_guard_pixels", num(c.cull_activation_guard_pixels));
    field("widescreen_signed_x_bound_sites", records(c.widescreen_signed_x_bound_sites, [&](const auto& s) {
              return kv("address", num(s.address)) + "," + kv("expected", num(s.expected));
          }));
    field("cull_keep_sites", records(c.cull_keep_sites, [&](const auto& s) {
              return kv("address", num(s.address)) + "," + kv("expected", num(s.expected)) + "," +
                     kv("result", num(s.result));
          }));
    // The kind is written as a number although the TOML gives it as a word such as "tri". The
    // vertex registers and fold words keep their positions.
    field("cull_sxy_sites", records(c.cull_sxy_sites, [&](const auto& s) {
              return kv("kind", num(s.kind)) + "," + kv("fold_addresses", json_list(s.fold_addresses)) + "," +
                     kv("fold_expected", json_list(s.fold_expected)) + "," +
                     kv("vertex_regs", json_list(s.vertex_regs)) + "," +
                     kv("consumer_address", num(s.consumer_address)) + "," +
                     kv("consumer_expected", num(s.consumer_expected));
          }));
    // The operand also goes out as a number, where the TOML says "rs" or "rt".
    field("cull_scale_sites", records(c.cull_scale_sites, [&](const auto& s) {
              return kv("address", num(s.address)) + "," + kv("expected", num(s.expected)) + "," +
                     kv("operand", num(s.operand)) + "," + kv("half_extent", num(s.half_extent));
          }));
    field("cull_angle_sites", records(c.cull_angle_sites, [&](const auto& s) {
              return kv("address", num(s.address)) + "," + kv("expected", num(s.expected));
          }));
    // A site carries its own registers and queue guard next to the table-wide registers written
    // further down. In kFull the second site sets x_reg to 3 while the table says 8, so both
    // levels have to reach the script.
    field("aspect_cone_sites", records(c.aspect_cone_sites, [&](const auto& s) {
              return kv("address", num(s.address)) + "," + kv("expected", num(s.expected)) + "," +
                     kv("cosine_threshold", num(s.cosine_threshold)) + "," + kv("object_reg", num(s.object_reg)) +
                     "," + kv("x_reg", num(s.x_reg)) + "," + kv("z_reg", num(s.z_reg)) + "," +
                     kv("y_reg", num(s.y_reg)) + "," + kv("queue_guard", boolean(s.queue_guard));
          }));
    field("aspect_cone_forward_addr", num(c.aspect_cone_forward_addr));
    // These offsets must stay in configuration order: ClipEdgeWidthAndAspectConeForms expects [0,
    // 2, 4] and [4, 2, 0] to hash differently.
    field("aspect_cone_forward_offsets", json_list(c.aspect_cone_forward_offsets));
    field("aspect_cone_object_type_offset", num(c.aspect_cone_object_type_offset));
    field("aspect_cone_object_reg", num(c.aspect_cone_object_reg));
    field("aspect_cone_x_reg", num(c.aspect_cone_x_reg));
    field("aspect_cone_z_reg", num(c.aspect_cone_z_reg));
    field("aspect_cone_y_reg", num(c.aspect_cone_y_reg));
    field("aspect_cone_hysteresis_pixels", num(c.aspect_cone_hysteresis_pixels));
    field("aspect_cone_queue_reserve", num(c.aspect_cone_queue_reserve));
    field("aspect_cone_queue_count_addrs", json_list(c.aspect_cone_queue_count_addrs));
    field("aspect_cone_queue_capacities", json_list(c.aspect_cone_queue_capacities));
    field("aspect_cone_queue_type_masks", json_list(c.aspect_cone_queue_type_masks));
    // The id and the note of a patch are left out, since neither takes part in the hash;
    // OnlyCodeGenerationFieldsEnterTheHash changes both and expects the same value.
    field("patches", records(c.patches, [&](const auto& p) {
              return kv("address", num(p.address)) + "," + kv("expected", num(p.expected)) + "," +
                     kv("replacement", num(p.replacement));
          }));
    field("load_charge_batch", boolean(c.load_charge_batch));
    return j + "\n}\n";
}

// Asks the shell whether python3 can be found and discards the shell's output. The tests that need
// the script call this after their other checks, so those still run on a machine without Python.
bool have_python() { return std::system("command -v python3 >/dev/null 2>&1") == 0; }

// The script's value for `c` (an empty argument list when `c` is null), or
// an empty text when the script could not run.
std::string reference_hash(const GameConfig* c, const TempDir& dir)
{
    // The paths stand in single quotes so that the shell keeps one with spaces together as a
    // single argument.
    std::string command = std::string("python3 '") + VANDROSEL_SOURCE_DIR + "/tests/tools/config_hash_reference.py'";
    if (c) {
        const fs::path json = dir / "config.json";
        // The file has to be complete before popen starts the script, which may read it at once.
        write_file(json, to_json(*c));
        command += " '" + json.string() + "'";
    }
    // The deleter closes the pipe on every way out and waits for the child to end. Its exit status
    // is not looked at: a script that fails without printing gives an empty text, which then fails
    // the caller's comparison.
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
    // A null pipe means that the process could not be started; unique_ptr does not call pclose for
    // it.
    if (!pipe) return {};
    std::string out;
    // The size is no limit on the output: fgets hands over a longer line in pieces, and the loop
    // joins them.
    char buf[128];
    while (std::fgets(buf, sizeof buf, pipe.get())) out += buf;
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
    // The line ends have been stripped because the callers compare the whole text with hex_text,
    // which has none.
    return out;
}

// Fixed-width upper-case form, padded with zeros, so 0x1F becomes "0x0000001F". The comparison
// with the script is by text, so prefix, width and letter case all matter.
std::string hex_text(uint32_t v)
{
    // Ten characters and the terminating zero fit in here for any 32-bit value.
    char buf[16];
    std::snprintf(buf, sizeof buf, "0x%08X", v);
    return buf;
}

// Loads `toml` as game.toml in a fresh project folder.
GameConfig load(const std::string& toml)
{
    // The folder lives until the returned configuration has been built, so the file is there for
    // the whole load.
    TempDir dir;
    fs::create_directory(dir / ".git");
    write_file(dir / "game.toml", toml);
    return VandroselV4::load_game_config(dir / "game.toml");
}

// Covers the whole way from TOML text to hash, loader included. Tests that edit a GameConfig in
// memory instead leave the loader out of the comparison.
uint32_t hash_of(const std::string& toml) { return overlay_codegen_config_hash(load(toml)); }

// A configuration with every hashed part present.
const std::string kFull =
    kGame +
    "[recompiler]\nseeds = \"seeds.txt\"\nmod_function_entry_funcs = [\"0x80010400\", \"0x80010200\", \"0x80010400\"]\n"
    "mod_instruction_sites = [\"0x80010804\", \"0x80010800\"]\nload_charge_batch = true\n"
    "load_charge_batch_funcs = [\"0x80012000\", \"0x80011000\", \"0x80012000\"]\n"
    "[[recompiler.patch]]\nid = \"b\"\naddress = \"0x80013004\"\nexpected = \"0x24020001\"\nreplacement = \"0x24020002\"\n"
    "[[recompiler.patch]]\nid = \"a\"\naddress = \"0x00013000\"\nexpected = \"0x24020003\"\nreplacement = \"0\"\n"
    "[netplay]\nlocal_viewport = \"vertical_split\"\nlocal_viewport_renderer = \"projection\"\n"
    "local_viewport_width_sites = [\"0x80014000\"]\n"
    "[widescreen]\nsprite_tag_funcs = [\"0x80020010\", \"0x80020000\"]\nsprite_anchor_addr = \"0x800F0000\"\n"
    "[[widescreen.signed_x_bound]]\naddress = \"0x80030004\"\nexpected = \"0x3C020001\"\n"
    "[[widescreen.signed_x_bound]]\naddress = \"0x00030000\"\nexpected = \"0x2402FFC0\"\n"
    "[widescreen.cull]\nbias_sites = [\"0x80060008\", \"0x80060000\", \"0x80060008\"]\nbias_lower_sites = [\"0x80060010\"]\n"
    "range_sites = [\"0x80060014\"]\nbranch_keep_sites = [\"0x80060018\"]\nbgez_sites = [\"0x8006001C\"]\n"
    "clip_edge_x_load_sites = [\"0x80060020\"]\nguard_pixels = 16\nactivation_guard_pixels = 8\n"
    "screen_w_imms = [\"0x200\", \"0x140\"]\nauto_screen_x = true\n"
    "[[widescreen.cull.masked_reject]]\naddress = \"0x80070004\"\nexpected = \"0x14800004\"\nreject_mask = \"0x3\"\n"
    "[[widescreen.cull.masked_reject]]\naddress = \"0x00070000\"\nexpected = \"0x05200004\"\nreject_mask = \"0x1\"\n"
    "[[widescreen.cull.packed_x]]\naddress = \"0x80070104\"\nexpected = \"0x0064102B\"\n"
    "[[widescreen.cull.packed_x]]\naddress = \"0xA0070100\"\nexpected = \"0x0064102B\"\n"
    "[[widescreen.cull.keep]]\naddress = \"0x80071004\"\nexpected = \"0x0064102A\"\nresult = 1\n"
    "[[widescreen.cull.keep]]\naddress = \"0x80071000\"\nexpected = \"0x28620009\"\nresult = 0\n"
    "[[widescreen.cull.scale]]\naddress = \"0x80072004\"\nexpected = \"0x0064102A\"\noperand = \"rt\"\nhalf_extent = 160\n"
    "[[widescreen.cull.scale]]\naddress = \"0x80072000\"\nexpected = \"0x0064102B\"\noperand = \"rs\"\nhalf_extent = 8\n"
    "[[widescreen.cull.angle]]\naddress = \"0x80073004\"\nexpected = \"0x24020010\"\n"
    "[[widescreen.cull.angle]]\naddress = \"0x80073000\"\nexpected = \"0x20050001\"\n"
    "[widescreen.cull.aspect_cone]\nforward_addr = \"0x800E0000\"\nforward_offsets = [2, 0, 4]\nobject_type_offset = 12\n"
    "object_reg = 16\nx_reg = 8\nz_reg = 9\ny_reg = 10\nhysteresis_pixels = 4\nqueue_reserve = 2\n"
    "queue_count_addrs = [\"0x800E1000\", \"0x800E1002\", \"0x800E1004\"]\nqueue_capacities = [32, 64, 128]\n"
    "queue_type_masks = [\"0x1\", \"0x2\", \"0x4\"]\n"
    "[[widescreen.cull.aspect_cone.sites]]\naddress = \"0x80074004\"\nexpected = \"0x28620100\"\n"
    "[[widescreen.cull.aspect_cone.sites]]\naddress = \"0x80074000\"\nexpected = \"0x0064102A\"\ncosine_threshold = 7\n"
    "queue_guard = false\nx_reg = 3\n"
    "[[widescreen.cull.sxy]]\nkind = \"tri\"\nvertex_regs = [4, 5, 6]\n"
    "fold_addresses = [\"0x80076000\", \"0x80076004\", \"0x80076008\"]\n"
    "fold_expected = [\"0x00994024\", \"0x00A84024\", \"0x01064024\"]\n"
    "consumer_address = \"0x8007600C\"\nconsumer_expected = \"0x15000004\"\n"
    "[[widescreen.cull.sxy]]\nkind = \"tri\"\nvertex_regs = [4, 5, 6]\n"
    "fold_addresses = [\"0x80075000\", \"0x80075004\", \"0x80075008\"]\n"
    "fold_expected = [\"0x00994024\", \"0x00A84024\", \"0x01064024\"]\n"
    "consumer_address = \"0x8007500C\"\nconsumer_expected = \"0x11000004\"\n"
    "[widescreen.bg2d]\ninit_func = \"0x80041000\"\n"
    "[widescreen.backdrop]\nx_sites = [\"0x80050004\", \"0x80050000\"]\nunsquash_funcs = [\"0x80051000\"]\n"
    "[[mod_immediate.sites]]\naddress = \"0x80015004\"\nexpected = \"0x24020001\"\ngroup = 2\nvalues = [1, 65535]\n"
    "[[mod_immediate.sites]]\naddress = \"0x00015000\"\nexpected = \"0x24030001\"\ngroup = 1\nvalues = [7]\n";

// Pins the byte stream that the hash is built from, without a configuration, so a failure here
// points at ConfigHash itself and not at the choice of fields.
TEST(ConfigHash, WordsSortsAndDeduplicates)
{
    ConfigHash a, b;
    a.words("x", {3, 1, 3});
    // The same stream fed by hand: the name, its zero byte, the count, then the words in ascending
    // order. {3, 1, 3} sorts to {1, 3, 3} and reduces to {1, 3}, so the count is 2; counting
    // before the repeats are removed would give 3 and another hash.
    b.byte('x');
    b.byte(0);
    b.u32(2);
    b.u32(1);
    b.u32(3);
    EXPECT_EQ(a.value(), b.value());

    ConfigHash empty;                 // text of the empty string is one zero byte
    empty.text("");
    // One FNV-1a step written out: the start value is xored with the byte and then multiplied by
    // the prime. The unsigned product wraps at 32 bits, as the algorithm requires.
    EXPECT_EQ(empty.value(), (0x811C9DC5u ^ 0u) * 0x01000193u);
    ConfigHash fnv;                   // the FNV-1a value of "a"
    // byte() adds no terminator, unlike text(), so the published value for a single letter can be
    // compared directly.
    fnv.byte('a');
    EXPECT_EQ(fnv.value(), 0xE40C292Cu);
}

// The empty value is reached from a default-constructed configuration and from loaded files, so
// the loader's defaults and the struct's defaults have to agree for the hashed fields.
TEST(ConfigHash, EmptyConfigurationMatchesTheReference)
{
    const GameConfig empty;
    EXPECT_EQ(overlay_codegen_config_hash(empty), kEmptyHash);
    EXPECT_EQ(hash_of(kBase), kEmptyHash) << "a loaded file without hashed content";
    // Tables that are present but empty count the same as missing ones, and the renderer is a
    // setting outside the hash.
    EXPECT_EQ(hash_of(kBase + "[widescreen]\n[widescreen.cull]\n[video]\nrenderer = \"vulkan\"\n"), kEmptyHash);
    // Skipping leaves the test at this point. A failure recorded by the checks above still makes
    // the test fail.
    if (!have_python()) GTEST_SKIP() << "python3 not found; the reference script was not run";
    TempDir dir;
    // The first call uses the script's own idea of an empty configuration; the second sends every
    // field through to_json, so a default that the two sides see differently shows up there.
    EXPECT_EQ(reference_hash(nullptr, dir), hex_text(kEmptyHash));
    EXPECT_EQ(reference_hash(&empty, dir), hex_text(kEmptyHash));
}

TEST(ConfigHash, FullConfigurationMatchesTheReference)
{
    const GameConfig full = load(kFull);
    // The script gets its input from the loaded configuration, so records lost by the loader would
    // be missing on both sides and the hashes would still agree. These counts catch that, and
    // ASSERT stops before a comparison that would mean little.
    ASSERT_EQ(full.cull_sxy_sites.size(), 2u);
    ASSERT_EQ(full.aspect_cone_sites.size(), 2u);
    ASSERT_EQ(full.mod_immediate_sites.size(), 2u);
    // Taken before the first hash call, so that sorting done in place on the configuration would
    // show up as a difference.
    const GameConfig copy = full;
    const uint32_t value = overlay_codegen_config_hash(full);
    EXPECT_EQ(overlay_codegen_config_hash(full), value);
    EXPECT_TRUE(full == copy) << "hashing must not change the configuration";
    // Guards against a hash that ignores its input, which would pass the two checks above.
    EXPECT_NE(value, kEmptyHash);
    if (!have_python()) GTEST_SKIP() << "python3 not found; the reference script was not run";
    TempDir dir;
    EXPECT_EQ(reference_hash(&full, dir), hex_text(value));
}

// The changes are made to a copy in memory, so the result depends on the hash function alone and
// not on how the loader orders its lists.
TEST(ConfigHash, OrderAndDuplicatesDoNotMatter)
{
    const GameConfig full = load(kFull);
    GameConfig shuffled = full;
    std::reverse(shuffled.cull_bias_sites.begin(), shuffled.cull_bias_sites.end());
    // Adds one more copy of an address that the list already has, so the set of distinct addresses
    // stays the same.
    shuffled.cull_bias_sites.push_back(shuffled.cull_bias_sites.front());
    shuffled.widescreen_sprite_tag_funcs.push_back(shuffled.widescreen_sprite_tag_funcs[0]);
    // The record lists in kFull have two different entries, so reversing one swaps them. Equal
    // hashes require the records to be brought into an order of their own before they are hashed.
    std::reverse(shuffled.cull_packed_x_sites.begin(), shuffled.cull_packed_x_sites.end());
    std::reverse(shuffled.cull_masked_reject_sites.begin(), shuffled.cull_masked_reject_sites.end());
    std::reverse(shuffled.cull_keep_sites.begin(), shuffled.cull_keep_sites.end());
    std::reverse(shuffled.cull_sxy_sites.begin(), shuffled.cull_sxy_sites.end());
    std::reverse(shuffled.cull_scale_sites.begin(), shuffled.cull_scale_sites.end());
    std::reverse(shuffled.cull_angle_sites.begin(), shuffled.cull_angle_sites.end());
    std::reverse(shuffled.aspect_cone_sites.begin(), shuffled.aspect_cone_sites.end());
    std::reverse(shuffled.widescreen_signed_x_bound_sites.begin(), shuffled.widescreen_signed_x_bound_sites.end());
    std::reverse(shuffled.patches.begin(), shuffled.patches.end());
    std::reverse(shuffled.mod_immediate_sites.begin(), shuffled.mod_immediate_sites.end());
    std::reverse(shuffled.load_charge_batch_funcs.begin(), shuffled.load_charge_batch_funcs.end());
    EXPECT_EQ(overlay_codegen_config_hash(shuffled), overlay_codegen_config_hash(full));

    // The same rule by way of the loader: both lists reduce to the two words 0x80060000 and
    // 0x80060008 with a count of 2.
    EXPECT_EQ(hash_of(kBase + "[widescreen.cull]\nbias_sites = [\"0x80060000\", \"0x80060008\"]\n"),
              hash_of(kBase + "[widescreen.cull]\nbias_sites = [\"0x80060008\", \"0x80060000\", \"0x80060008\"]\n"));

    // The load-charge list keeps its duplicates.
    GameConfig twice = full;
    // The same kind of edit as for the sprite tag functions above, with the opposite result
    // expected. This list therefore cannot go through ConfigHash::words, which would drop the
    // repeat.
    twice.load_charge_batch_funcs.push_back(twice.load_charge_batch_funcs[0]);
    EXPECT_NE(overlay_codegen_config_hash(twice), overlay_codegen_config_hash(full));
}

// Tests which addresses are reduced to their physical part before hashing and which are hashed as
// written. Treating one kind like the other would change hashes that these checks hold fixed.
TEST(ConfigHash, AddressAliases)
{
    // The configurations built by this helper differ in nothing but the address text, so a
    // different hash can have no other cause.
    const auto packed = [](const char* address) {
        return kBase + "[[widescreen.cull.packed_x]]\naddress = \"" + address + "\"\nexpected = \"0x0064102B\"\n";
    };
    const auto bound = [](const char* address) {
        return kBase + "[[widescreen.signed_x_bound]]\naddress = \"" + address + "\"\nexpected = \"0x3C020001\"\n";
    };
    // The id is used for the note as well, so one argument changes both texts.
    const auto patch = [](const char* address, const char* id) {
        return kBase + "[[recompiler.patch]]\nid = \"" + id + "\"\naddress = \"" + address +
               "\"\nexpected = \"0\"\nreplacement = \"1\"\nnote = \"" + id + "\"\n";
    };
    // Physical addresses: packed-x, masked-reject, mod-immediate, instruction patches.
    EXPECT_NE(hash_of(packed("0x00070100")), kEmptyHash);
    // Both spellings have the physical address 0x00070100. The check before this one matters here:
    // if packed-x sites were ignored altogether, the two hashes would be equal for the wrong
    // reason.
    EXPECT_EQ(hash_of(packed("0x00070100")), hash_of(packed("0x80070100")));
    // Two things at once: the address alias, and that a new id and note leave the hash alone.
    EXPECT_EQ(hash_of(patch("0x00013000", "a")), hash_of(patch("0x80013000", "renamed")));
    // As written: every other kind.
    EXPECT_NE(hash_of(bound("0x00030000")), hash_of(bound("0x80030000")));
    // The plain word lists keep the upper address bits, so 0x00060000 and 0x80060000 count as two
    // different sites.
    EXPECT_NE(hash_of(kBase + "[widescreen.cull]\nbias_sites = [\"0x00060000\"]\n"),
              hash_of(kBase + "[widescreen.cull]\nbias_sites = [\"0x80060000\"]\n"));

    GameConfig a = load(kFull), b = a;
    // Flips bits 31 and 29. The first masked-reject address in kFull, 0x80070004, becomes
    // 0x20070004; both share the physical part 0x00070004, so the hash has to drop the two bits.
    b.cull_masked_reject_sites[0].address ^= 0xA0000000u;
    // The second immediate site is written as 0x00015000 in kFull and becomes 0x80015000 here,
    // another alias of the same place.
    b.mod_immediate_sites[1].address |= 0x80000000u;
    EXPECT_EQ(overlay_codegen_config_hash(a), overlay_codegen_config_hash(b));
    // The same flip on an angle site, which is hashed as written. Up to here a and b had equal
    // hashes, so the difference comes from this one edit.
    b.cull_angle_sites[0].address ^= 0xA0000000u;
    EXPECT_NE(overlay_codegen_config_hash(a), overlay_codegen_config_hash(b));
}

TEST(ConfigHash, ClipEdgeWidthAndAspectConeForms)
{
    // The text ends inside the [widescreen.cull] table, so the lines appended below become keys of
    // that table. A new table header at the end would move them elsewhere.
    const std::string sites = kBase + "[widescreen.cull]\nclip_edge_x_load_sites = [\"0x80060020\"]\n";
    EXPECT_EQ(hash_of(sites), hash_of(sites + "clip_edge_width = 320\n")) << "default immediates give 320";
    // Without a width of its own, the configuration takes the first immediate in file order:
    // 0x200, which is 512.
    EXPECT_EQ(hash_of(sites + "screen_w_imms = [\"0x200\", \"0x140\"]\n"),
              hash_of(sites + "screen_w_imms = [\"0x200\", \"0x140\"]\nclip_edge_width = 512\n"))
        << "the first immediate as written";
    // 0x140 is 320 and would come first in a sorted list. This check fails if the width is taken
    // after the immediates have been sorted.
    EXPECT_NE(hash_of(sites + "screen_w_imms = [\"0x200\", \"0x140\"]\n"),
              hash_of(sites + "screen_w_imms = [\"0x200\", \"0x140\"]\nclip_edge_width = 320\n"));
    EXPECT_EQ(hash_of(sites + "screen_w_imms = []\n"), hash_of(sites + "screen_w_imms = []\nclip_edge_width = 320\n"))
        << "no immediates give 320";

    // The two arguments land in different tables: the first is placed before the sites header and
    // belongs to the aspect cone, the second after it and belongs to the site. In TOML a key
    // belongs to the header above it, so the order of the pieces matters.
    const auto cone = [](const std::string& table, const std::string& site) {
        return kBase + "[widescreen.cull.aspect_cone]\nforward_addr = \"0x800E0000\"\nobject_type_offset = 0\n"
                       "object_reg = 1\nx_reg = 2\nz_reg = 3\ny_reg = 4\n"
                       "queue_count_addrs = [\"0x800E1000\", \"0x800E1002\", \"0x800E1004\"]\n"
                       "queue_capacities = [8, 8, 8]\nqueue_type_masks = [\"1\", \"2\", \"4\"]\n" +
               table + "[[widescreen.cull.aspect_cone.sites]]\naddress = \"0x80074000\"\nexpected = \"0x28620100\"\n" +
               site;
    };
    // Missing offsets count as 0, 2, 4.
    EXPECT_EQ(hash_of(cone("", "")), hash_of(cone("forward_offsets = [0, 2, 4]\n", "")));
    // Unlike the address lists, the offsets are hashed by position; sorting them would make these
    // two equal.
    EXPECT_NE(hash_of(cone("", "")), hash_of(cone("forward_offsets = [4, 2, 0]\n", "")));
    // Neither side is the default here, and the last offset is the same, so the first two
    // positions alone have to make the difference.
    EXPECT_NE(hash_of(cone("forward_offsets = [2, 4, 0]\n", "")), hash_of(cone("forward_offsets = [4, 2, 0]\n", "")));
    EXPECT_EQ(hash_of(cone("", "")), hash_of(cone("", "queue_guard = true\n"))) << "a missing queue_guard hashes as 1";
    EXPECT_NE(hash_of(cone("", "")), hash_of(cone("", "queue_guard = false\n")));
}

// Works from both sides: one copy with many fields changed must keep the hash, and then single
// edits to hashed fields must change it. A field that newly affects the generated code belongs in
// the second group.
TEST(ConfigHash, OnlyCodeGenerationFieldsEnterTheHash)
{
    const GameConfig full = load(kFull);
    const uint32_t value = overlay_codegen_config_hash(full);
    GameConfig other = full;
    // The edits down to the patch note are all made on one copy, so a single comparison covers
    // them; a failure does not tell which field got into the hash.
    other.name = "Other";
    other.disc_serials = {"SLUS-00000"};
    other.runtime.renderer = 2;
    other.widescreen_native_wide = false;
    other.widescreen_gameplay_state_values = {1};
    other.bg2d_ring_cols = 128;
    other.dome_call_sites = {0x80052000};
    other.draw_distance_clamps.resize(1);
    other.hot_funcs = {0x80010000};
    other.patches[0].id = "renamed";
    other.patches[0].note = "changed";
    EXPECT_EQ(overlay_codegen_config_hash(other), value);

    // True when the edit changes the hash. Every call starts from a new copy of full, so the edits
    // do not add up and the order of the checks below does not matter.
    const auto changed = [&](auto edit) {
        GameConfig c = full;
        edit(c);
        return overlay_codegen_config_hash(c) != value;
    };
    // An edit has to differ from what kFull holds, or the check fails for no good reason. Here the
    // function address 0x80041000 is replaced by zero.
    EXPECT_TRUE(changed([](GameConfig& c) { c.bg2d_init_func = 0; }));
    EXPECT_TRUE(changed([](GameConfig& c) { c.cull_auto_backdrop = true; }));
    // kFull sets 16, so a step of one pixel has to be enough.
    EXPECT_TRUE(changed([](GameConfig& c) { c.cull_guard_pixels = 17; }));
    EXPECT_TRUE(changed([](GameConfig& c) { c.local_viewport_width_sites.clear(); }));
    EXPECT_TRUE(changed([](GameConfig& c) { c.cull_screen_h_imms.push_back(0x100); }));
    // Changes one element of the array, from 4 to 8, which shows that the last position is hashed
    // too.
    EXPECT_TRUE(changed([](GameConfig& c) { c.aspect_cone_queue_type_masks[2] = 8; }));
    // Reaches into a nested list: the first vertex register goes from 4 to 7 while the addresses
    // and expected words stay the same.
    EXPECT_TRUE(changed([](GameConfig& c) { c.cull_sxy_sites[0].vertex_regs[0] = 7; }));
    EXPECT_TRUE(changed([](GameConfig& c) { c.mod_immediate_sites[0].values[0] = 2; }));
    // Flipping the lowest bit changes the replacement word whatever its value, so this edit does
    // not depend on which patch comes first.
    EXPECT_TRUE(changed([](GameConfig& c) { c.patches[0].replacement ^= 1; }));
    EXPECT_TRUE(changed([](GameConfig& c) { c.load_charge_batch = false; }));
    // The list has one address in kFull. Emptying it must show in the hash, even though the other
    // lists are untouched.
    EXPECT_TRUE(changed([](GameConfig& c) { c.cull_bias_lower_sites.clear(); }));
}

}  // namespace
