// config_cull_test.cpp - [widescreen.cull]: the plain site lists, the decoded
// site kinds with their limits and alias duplicates, the aspect cone and its
// queues, and the sxy fold sites.
#include <gtest/gtest.h>

#include <map>

#include "config_rows.h"
#include "site_words.h"

namespace {

using namespace config_test;

// Begins a whole document with kBase and the plain [widescreen.cull] table. The helpers below
// return only an entry, so that several can be joined after a single kBase.
std::string cull(const std::string& keys) { return kBase + "[widescreen.cull]\n" + keys; }
// The double brackets append a new element to the array with each use, which lets a row list
// several sites by joining the strings in the order it wants them read.
std::string entry(const char* kind, const std::string& keys) { return std::string("[[widescreen.cull.") + kind + "]]\n" + keys; }

// One masked_reject entry: the site's address, the instruction word expected there, and the mask.
// The row for a missing mask cannot use this helper and builds its entry by hand.
std::string masked(uint32_t address, uint32_t expected, uint32_t mask)
{
    return entry("masked_reject", site(address, expected) + "reject_mask = " + hx(mask) + "\n");
}
std::string packed(uint32_t address, uint32_t expected) { return entry("packed_x", site(address, expected)); }
// The result goes in as raw TOML text, so a row can also write 2, -1 or true and reach the checks
// for range and type.
std::string keep(uint32_t address, uint32_t expected, const char* result)
{
    return entry("keep", site(address, expected) + "result = " + result + "\n");
}
// The operand is quoted here, while half_extent is inserted as it stands. Rows therefore pass rs
// without quotes and 1024 as text.
std::string scale(uint32_t address, uint32_t expected, const char* operand, const char* half_extent)
{
    return entry("scale", site(address, expected) + "operand = \"" + operand + "\"\nhalf_extent = " + half_extent + "\n");
}
// An angle entry has no key besides the site's own, because the number that is checked, the
// immediate, sits inside the instruction word.
std::string angle(uint32_t address, uint32_t expected) { return entry("angle", site(address, expected)); }

TEST(ConfigCull, PlainListsAndNumbers)
{
    // The order must match the lists array in the row below: position i ties a key to the vector
    // it should fill. A new key has to be added to both at the same place.
    static const char* const keys[] = {
        "bias_sites",     "bias_lower_sites",  "range_sites",      "a1_sites",          "screen_x_sites",
        "slti_sites",     "slti_lower_sites",  "bltz_sites",       "negsub_sites",      "vxrange_sites",
        "depth_sites",    "plane_nx_sites",    "xclip_load_sites", "nclip_keep_sites",  "nclip_exact_sites",
        "branch_keep_sites", "bgez_sites",     "clip_edge_x_load_sites",
    };
    std::string all;
    // The first address differs for each list, 0x80060000 + 8 * i, so a key that fills the wrong
    // vector is found. The other two entries are equal and show that duplicates are kept. From the
    // second list on, the first address is higher than the others, for example 0x80060008 before
    // 0x80060004, so sorting would be noticed as well.
    for (size_t i = 0; i < std::size(keys); ++i)
        all += std::string(keys[i]) + " = " + hx_list({0x80060000u + uint32_t(i) * 8, 0x80060004, 0x80060004}) + "\n";
    // Addresses must be written as hex strings. 2147876864 is 0x80060000, the very address used
    // above, yet as an integer it is a type error. The limits are inclusive: a clip width of 1 or
    // 1024 and a guard of 0 or 256 load, while 0 and 1025 for the width, and 257 or -1 for a
    // guard, do not.
    run_rows({
        fields("all eighteen lists keep order and duplicates", cull(all), [](const GameConfig& c) {
            const std::vector<uint32_t>* lists[] = {
                &c.cull_bias_sites,        &c.cull_bias_lower_sites,  &c.cull_range_sites,     &c.cull_a1_sites,
                &c.cull_screen_x_sites,    &c.cull_slti_sites,        &c.cull_slti_lower_sites, &c.cull_bltz_sites,
                &c.cull_negsub_sites,      &c.cull_vxrange_sites,     &c.cull_depth_sites,     &c.cull_plane_nx_sites,
                &c.cull_xclip_load_sites,  &c.cull_nclip_keep_sites,  &c.cull_nclip_exact_sites,
                &c.cull_branch_keep_sites, &c.cull_bgez_sites,        &c.cull_clip_edge_x_load_sites,
            };
            // The index is streamed into the message because the vectors are reached by pointer;
            // without it a failure would not say which of the lists is wrong.
            for (size_t i = 0; i < std::size(lists); ++i)
                EXPECT_EQ(*lists[i], (std::vector<uint32_t>{0x80060000u + uint32_t(i) * 8, 0x80060004, 0x80060004}))
                    << i;
        }),
        fails("a bad plain site names its key", cull("nclip_exact_sites = [\"0x80060000\", \"nclip\"]\n"),
              "config field 'widescreen.cull.nclip_exact_sites': expected hex string, got 'nclip' (stoul)"),
        type_error("an integer site", cull("bias_sites = [2147876864]\n")),
        fields("numbers and switches",
               cull("clip_edge_width = 1024\nguard_pixels = 256\nactivation_guard_pixels = 0\n"
                    "screen_w_imms = []\nscreen_h_imms = [\"0x1E0\"]\nauto_screen_x = true\nauto_backdrop = true\n"),
               [](const GameConfig& c) {
                   EXPECT_EQ(c.cull_clip_edge_width, 1024u);
                   EXPECT_EQ(c.cull_guard_pixels, 256);
                   EXPECT_EQ(c.cull_activation_guard_pixels, 0);
                   // An explicit empty list has to load as an empty list and not as an error.
                   EXPECT_TRUE(c.cull_screen_w_imms.empty());
                   EXPECT_EQ(c.cull_screen_h_imms, (std::vector<uint32_t>{0x1E0}));
                   EXPECT_TRUE(c.cull_auto_screen_x && c.cull_auto_backdrop);
               }),
        fields("clip width 1", cull("clip_edge_width = 1\n"),
               [](const GameConfig& c) { EXPECT_EQ(c.cull_clip_edge_width, 1u); }),
        fails("clip width 0", cull("clip_edge_width = 0\n"), "{P}: [widescreen.cull] clip_edge_width must be 1..1024"),
        fails("clip width 1025", cull("clip_edge_width = 1025\n"), "{P}: [widescreen.cull] clip_edge_width must be 1..1024"),
        fails("guard 257", cull("guard_pixels = 257\n"), "{P}: [widescreen.cull] guard_pixels must be in [0, 256]"),
        fails("a negative activation guard", cull("activation_guard_pixels = -1\n"),
              "{P}: [widescreen.cull] activation_guard_pixels must be in [0, 256]"),
        type_error("[widescreen.cull] that is not a table", kBase + "[widescreen]\ncull = [1]\n"),
    });
}

TEST(ConfigCull, MaskedRejectAndPackedX)
{
    // These texts carry no {P} mark, unlike those for keep, scale and angle. One message covers
    // several faults: a misaligned address, a wrong instruction and a zero mask all give it, so a
    // failing row does not tell which test fired.
    const std::string form = "masked_reject needs aligned BNE reg,zero or BLTZ reg and nonzero reject_mask";
    const std::string packed_form = "packed_x needs aligned SLTU rd,rs,rt with nonzero registers";
    std::string many_masked, many_packed;
    // Fills both kinds to their limit of 256 with consecutive words from 0x80070000 to 0x800703FC.
    // The extra site at 0x80079000 lies clear of that run, so only the count can refuse it.
    for (uint32_t i = 0; i < 256; ++i) {
        many_masked += masked(0x80070000 + i * 4, bne(4, 0), 1);
        many_packed += packed(0x80070000 + i * 4, sltu(2, 3, 4));
    }
    // Duplicates are found by physical address: 0x00070000, 0x80070000 and 0xA0070000 reach the
    // same memory through different MIPS segments and count as one site. The faults of a site are
    // reported before the count, so a 257th site that repeats 0x80070000 gives the duplicate
    // message and not the limit. BNE has to compare against $zero. An SLTU needs a zero shift
    // field and three nonzero registers, so r_type with a shift amount of 1 is refused although
    // its function code 0x2B is that of SLTU.
    run_rows({
        fields("BNE against $zero and BLTZ",
               kBase + masked(0x80070000, bne(4, 0), 1) + masked(0x80070004, bltz(9), 0xF0),
               [](const GameConfig& c) {
                   // ASSERT and not EXPECT, because the next lines index the vector and would read
                   // past its end if a site were missing.
                   ASSERT_EQ(c.cull_masked_reject_sites.size(), 2u);
                   // The second entry is read to show that sites stay in file order and that the
                   // instruction word is stored whole.
                   EXPECT_EQ(c.cull_masked_reject_sites[1].expected, bltz(9));
                   EXPECT_EQ(c.cull_masked_reject_sites[1].reject_mask, 0xF0u);
               }),
        fails("mask 0", kBase + masked(0x80070000, bne(4, 0), 0), form),
        fails("BNE against a register", kBase + masked(0x80070000, bne(4, 5), 1), form),
        fails("BEQ", kBase + masked(0x80070000, beq(4, 0), 1), form),
        fails("an address ending in 2", kBase + masked(0x80070002, bne(4, 0), 1), form),
        fails("BLTZ of $zero", kBase + masked(0x80070000, bltz(0), 1), form),
        fails("BGEZ", kBase + masked(0x80070000, bgez(4), 1), form),
        fails("an alias of one site", kBase + masked(0x80070000, bne(4, 0), 1) + masked(0x00070000, bne(4, 0), 1),
              "duplicate masked_reject address"),
        fields("256 masked sites", kBase + many_masked,
               [](const GameConfig& c) { EXPECT_EQ(c.cull_masked_reject_sites.size(), 256u); }),
        fails("a 257th masked site", kBase + many_masked + masked(0x80079000, bne(4, 0), 1),
              "masked_reject supports at most 256 sites"),
        fails("a 257th masked site reports its own fault first", kBase + many_masked + masked(0x80070000, bne(4, 0), 1),
              "duplicate masked_reject address"),
        fields("SLTU with nonzero registers", kBase + packed(0x80070000, sltu(2, 3, 4)),
               [](const GameConfig& c) {
                   ASSERT_EQ(c.cull_packed_x_sites.size(), 1u);
                   EXPECT_EQ(c.cull_packed_x_sites[0].expected, sltu(2, 3, 4));
               }),
        fails("SLTU with a shift amount", kBase + packed(0x80070000, r_type(3, 4, 2, 1, 0x2B)), packed_form),
        fails("SLTU writing $zero", kBase + packed(0x80070000, sltu(0, 3, 4)), packed_form),
        fails("SLTU reading $zero", kBase + packed(0x80070000, sltu(2, 0, 4)), packed_form),
        fails("SLT", kBase + packed(0x80070000, slt(2, 3, 4)), packed_form),
        fails("unaligned packed", kBase + packed(0x80070001, sltu(2, 3, 4)), packed_form),
        fails("a KSEG1 alias", kBase + packed(0x80070000, sltu(2, 3, 4)) + packed(0xA0070000, sltu(2, 3, 4)),
              "duplicate packed_x address"),
        fields("256 packed sites", kBase + many_packed,
               [](const GameConfig& c) { EXPECT_EQ(c.cull_packed_x_sites.size(), 256u); }),
        fails("a 257th packed site", kBase + many_packed + packed(0x80079000, sltu(2, 3, 4)),
              "packed_x supports at most 256 sites"),
        missing_key("a masked site without a mask", kBase + entry("masked_reject", site(0x80070000, bne(4, 0)))),
    });
}

TEST(ConfigCull, KeepScaleAndAngle)
{
    // Four compare forms are allowed, with a register or an immediate. A scale site takes only the
    // two register forms, so SLTI is fine here and refused there.
    const std::string keep_form = "{P}: [[widescreen.cull.keep]] expected must be SLT/SLTU/SLTI/SLTIU";
    // The immediate of an ADDI or ADDIU is a signed 16-bit number, so 0xFFFF in the row below
    // means -1 and falls under the lower limit of 1.
    const std::string angle_form =
        "{P}: [[widescreen.cull.angle]] expected must be ADDI/ADDIU rt,zero,imm with imm in [1, 1023]";
    // keep is looser than the other kinds: it accepts an SLT with a shift amount of 5 and the odd
    // address 0x80071001, which does not collide with 0x80071000. For scale, the order of checks
    // is operand, then half_extent, then the instruction: RS with a half extent of 0 reports the
    // operand, and an ADDIU with a half extent of 0 reports the half extent. Angle aliases collide
    // by address alone, even though their words hold the different immediates 8 and 9. The
    // duplicate messages show the second address as the file spells it.
    run_rows({
        fields("SLT with a shift amount, SLTIU, SLTU and SLTI; an unaligned keep",
               kBase + keep(0x80071000, r_type(3, 4, 2, 5, 0x2A), "1") + keep(0x80071004, sltiu(2, 3, 9), "0") +
                   keep(0x80071008, sltu(2, 3, 4), "0") + keep(0x80071001, slti(2, 3, -1), "1"),
               [](const GameConfig& c) {
                   ASSERT_EQ(c.cull_keep_sites.size(), 4u);
                   EXPECT_EQ(c.cull_keep_sites[0].result, 1);
                   // The last entry is the unaligned one; its address must be kept as written and
                   // not rounded down to a word.
                   EXPECT_EQ(c.cull_keep_sites[3].address, 0x80071001u);
               }),
        fails("ADDIU is not a compare", kBase + keep(0x80071000, addiu(2, 3, 1), "0"), keep_form),
        fails("result 2", kBase + keep(0x80071000, slt(2, 3, 4), "2"), "{P}: [[widescreen.cull.keep]] result must be 0 or 1"),
        fails("result -1", kBase + keep(0x80071000, slt(2, 3, 4), "-1"), "{P}: [[widescreen.cull.keep]] result must be 0 or 1"),
        fails("a keep alias", kBase + keep(0x00071000, slt(2, 3, 4), "0") + keep(0x80071000, slt(2, 3, 4), "1"),
              "{P}: duplicate [[widescreen.cull.keep]] address 0x80071000"),
        type_error("result as a boolean", kBase + keep(0x80071000, slt(2, 3, 4), "true")),
        fields("scale on rs and rt", kBase + scale(0x80072000, slt(2, 3, 4), "rs", "1") +
                                         scale(0x80072004, sltu(2, 3, 4), "rt", "1024"),
               [](const GameConfig& c) {
                   ASSERT_EQ(c.cull_scale_sites.size(), 2u);
                   // The operand name becomes a number: rs is stored as 0 and rt as 1.
                   EXPECT_EQ(c.cull_scale_sites[0].operand, 0);
                   EXPECT_EQ(c.cull_scale_sites[1].operand, 1);
                   EXPECT_EQ(c.cull_scale_sites[1].half_extent, 1024);
               }),
        fails("an operand in capitals is refused before half_extent", kBase + scale(0x80072000, slt(2, 3, 4), "RS", "0"),
              "{P}: [[widescreen.cull.scale]] operand must be rs or rt"),
        fails("half extent 0", kBase + scale(0x80072000, addiu(2, 3, 4), "rt", "0"),
              "{P}: [[widescreen.cull.scale]] half_extent must be 1..1024"),
        fails("half extent 1025", kBase + scale(0x80072000, slt(2, 3, 4), "rt", "1025"),
              "{P}: [[widescreen.cull.scale]] half_extent must be 1..1024"),
        fails("SLTI is not a register compare", kBase + scale(0x80072000, slti(2, 3, 4), "rt", "8"),
              "{P}: [[widescreen.cull.scale]] expected must be SLT/SLTU"),
        fails("a scale alias", kBase + scale(0x80072000, slt(2, 3, 4), "rt", "8") + scale(0x00072000, slt(2, 3, 4), "rs", "8"),
              "{P}: duplicate [[widescreen.cull.scale]] address 0x00072000"),
        fields("ADDI with rt 5 and 1, ADDIU with 1023", kBase + angle(0x80073000, addi(5, 0, 1)) +
                                                            angle(0x80073004, addiu(2, 0, 1023)),
               [](const GameConfig& c) { EXPECT_EQ(c.cull_angle_sites.size(), 2u); }),
        fails("immediate 1024", kBase + angle(0x80073000, addiu(2, 0, 1024)), angle_form),
        fails("immediate -1", kBase + angle(0x80073000, addiu(2, 0, 0xFFFF)), angle_form),
        fails("immediate 0", kBase + angle(0x80073000, addiu(2, 0, 0)), angle_form),
        fails("from a register", kBase + angle(0x80073000, addiu(2, 4, 8)), angle_form),
        fails("ORI", kBase + angle(0x80073000, ori(2, 0, 8)), angle_form),
        fails("an unaligned angle", kBase + angle(0x80073002, addiu(2, 0, 8)),
              "{P}: cull-angle address 0x80073002 is not instruction-aligned"),
        fails("an angle alias", kBase + angle(0x80073000, addiu(2, 0, 8)) + angle(0xA0073000, addiu(2, 0, 9)),
              "{P}: duplicate cull-angle address 0xA0073000"),
    });
}

//---- aspect cone -------------------------------------------------------------------------

// The aspect-cone table with valid values, each key replaceable (an empty
// value leaves the key out), followed by `sites`.
std::string cone(const std::map<std::string, std::string>& over = {},
                 const std::string& sites = "[[widescreen.cull.aspect_cone.sites]]\n" + site(0x80074000, slti(2, 3, 0x100)))
{
    // The values are raw TOML text, so strings carry their own quotes. Together they form a table
    // that loads, which lets a row replace one key and know that the error comes from that key.
    static const std::pair<const char*, const char*> base[] = {
        {"forward_addr", "\"0x800E0000\""},
        {"object_type_offset", "12"},
        {"object_reg", "16"},
        {"x_reg", "8"},
        {"z_reg", "9"},
        {"y_reg", "10"},
        {"hysteresis_pixels", "4"},
        {"queue_reserve", "2"},
        {"queue_count_addrs", "[\"0x800E1000\", \"0x800E1002\", \"0x800E1004\"]"},
        {"queue_capacities", "[32, 64, 128]"},
        {"queue_type_masks", "[\"0x1\", \"0x2\", \"0x4\"]"},
    };
    std::string out = kBase + "[widescreen.cull.aspect_cone]\n";
    for (const auto& [key, value] : base) {
        // A replacement takes the place of the base value instead of being added after it, since
        // TOML forbids defining the same key twice.
        const auto it = over.find(key);
        const std::string v = it == over.end() ? value : it->second;
        // An empty replacement leaves the whole line out. That is how the rows for missing keys
        // remove forward_addr or queue_type_masks.
        if (!v.empty()) out += std::string(key) + " = " + v + "\n";
    }
    // Keys without a base value, such as forward_offsets, are written here. They have to come
    // before the sites, because a [[...sites]] header ends the parent table and later keys would
    // belong to that site.
    for (const auto& extra : over)
        if (std::none_of(std::begin(base), std::end(base), [&](const auto& b) { return extra.first == b.first; }))
            out += extra.first + " = " + extra.second + "\n";
    // An empty sites argument gives a table with no site. The row that sets sites = [] must pass
    // it too, as TOML does not let a header extend an array that was written inline.
    return out + sites;
}

std::string cone_site(uint32_t address, uint32_t expected, const std::string& extra = "")
{
    // The extra lines follow the site's own keys, so they land in the same array element and set
    // values for this site alone.
    return "[[widescreen.cull.aspect_cone.sites]]\n" + site(address, expected) + extra;
}

TEST(ConfigCull, AspectConeTable)
{
    // The three offsets are in the order X, Z, Y, not X, Y, Z. [4, 0, 2] therefore puts X at 4, Z
    // at 0 and Y at 2.
    const std::string perm = "{P}: [widescreen.cull.aspect_cone] forward_offsets must be a permutation of [0, 2, 4] "
                             "for X, Z, Y (Y is world vertical)";
    // Overlap means shared bits, not only equal masks: in 1, 2, 3 the last one is 1 | 2 and
    // clashes with both others, and 1, 1, 4 clashes by repetition.
    const std::string masks = "{P}: [widescreen.cull.aspect_cone] queue_type_masks must not overlap";
    // Optional and required integers differ in how they treat a wrong type: hysteresis_pixels as
    // text and queue_reserve as 1.5 quietly become 0, while x_reg as text is a type error. The
    // reserve must stay below every capacity, so 64 fails against 32, 64 and 128. When a table has
    // both a capacity of 0 and overlapping masks, the capacity is what gets reported. Halfword
    // alignment is enough for the addresses, so 0x800E1002 is valid and 0x800E1003 is not.
    run_rows({
        fields("a full table", cone({{"forward_offsets", "[4, 0, 2]"}}), [](const GameConfig& c) {
            EXPECT_EQ(c.aspect_cone_forward_addr, 0x800E0000u);
            EXPECT_EQ(c.aspect_cone_forward_offsets, (std::array<uint32_t, 3>{4, 0, 2}));
            EXPECT_EQ(c.aspect_cone_object_type_offset, 12);
            EXPECT_EQ(c.aspect_cone_object_reg, 16);
            EXPECT_EQ(c.aspect_cone_x_reg, 8);
            EXPECT_EQ(c.aspect_cone_z_reg, 9);
            EXPECT_EQ(c.aspect_cone_y_reg, 10);
            EXPECT_EQ(c.aspect_cone_hysteresis_pixels, 4);
            EXPECT_EQ(c.aspect_cone_queue_reserve, 2);
            EXPECT_EQ(c.aspect_cone_queue_count_addrs, (std::array<uint32_t, 3>{0x800E1000, 0x800E1002, 0x800E1004}));
            EXPECT_EQ(c.aspect_cone_queue_capacities, (std::array<uint32_t, 3>{32, 64, 128}));
            EXPECT_EQ(c.aspect_cone_queue_type_masks, (std::array<uint32_t, 3>{1, 2, 4}));
            ASSERT_EQ(c.aspect_cone_sites.size(), 1u);
            // The default site gives only an address and a word. Its threshold comes from the SLTI
            // immediate, 0x100 = 256, its registers come from the table, and the queue guard is on
            // unless the site turns it off.
            const VandroselV4::WidescreenAspectConeSite& s = c.aspect_cone_sites[0];
            EXPECT_EQ(s.cosine_threshold, 256);
            EXPECT_EQ(s.object_reg, 16);
            EXPECT_EQ(s.x_reg, 8);
            EXPECT_EQ(s.z_reg, 9);
            EXPECT_EQ(s.y_reg, 10);
            EXPECT_TRUE(s.queue_guard);
        }),
        fields("optional integers of another type count as 0",
               cone({{"hysteresis_pixels", "\"4\""}, {"queue_reserve", "1.5"}}), [](const GameConfig& c) {
                   // Both base values, 4 and 2, were replaced by values of another type, so the
                   // zeros here come from the loader and not from the helper.
                   EXPECT_EQ(c.aspect_cone_hysteresis_pixels, 0);
                   EXPECT_EQ(c.aspect_cone_queue_reserve, 0);
               }),
        fails("offsets 0, 2, 2", cone({{"forward_offsets", "[0, 2, 2]"}}), perm),
        fails("four offsets", cone({{"forward_offsets", "[0, 2, 4, 6]"}}),
              "{P}: [widescreen.cull.aspect_cone] forward_offsets must contain exactly three values"),
        fails("a negative offset", cone({{"forward_offsets", "[0, -2, 4]"}}),
              "{P}: [widescreen.cull.aspect_cone] forward_offsets values must be non-negative"),
        fails("type offset 65536", cone({{"object_type_offset", "65536"}}),
              "{P}: [widescreen.cull.aspect_cone] object_type_offset must be in [0, 65535]"),
        fails("register 32", cone({{"z_reg", "32"}}), "{P}: [widescreen.cull.aspect_cone] register indices must be in [0, 31]"),
        fails("hysteresis 257", cone({{"hysteresis_pixels", "257"}}),
              "{P}: [widescreen.cull.aspect_cone] hysteresis_pixels and queue_reserve must be in [0, 256]"),
        fails("an odd forward address", cone({{"forward_addr", "\"0x800E0001\""}}),
              "{P}: [widescreen.cull.aspect_cone] forward_addr must be halfword-aligned"),
        fails("an odd count address", cone({{"queue_count_addrs", "[\"0x800E1000\", \"0x800E1003\", \"0x800E1004\"]"}}),
              "{P}: [widescreen.cull.aspect_cone] queue_count_addrs values must be halfword-aligned"),
        fails("two count addresses", cone({{"queue_count_addrs", "[\"0x800E1000\", \"0x800E1002\"]"}}),
              "{P}: [widescreen.cull.aspect_cone] queue_count_addrs must contain exactly three values"),
        fails("capacity 32768", cone({{"queue_capacities", "[32, 32768, 128]"}}),
              "{P}: [widescreen.cull.aspect_cone] queue_capacities values must be in [1, 32767]"),
        fails("capacity 0", cone({{"queue_capacities", "[0, 64, 128]"}}),
              "{P}: [widescreen.cull.aspect_cone] queue_capacities values must be in [1, 32767]"),
        fails("a reserve equal to a capacity", cone({{"queue_reserve", "64"}}),
              "{P}: [widescreen.cull.aspect_cone] queue_reserve must be smaller than every queue capacity"),
        fails("masks 1, 2, 3", cone({{"queue_type_masks", "[\"1\", \"2\", \"3\"]"}}), masks),
        fails("masks 1, 1, 4", cone({{"queue_type_masks", "[\"1\", \"1\", \"4\"]"}}), masks),
        fails("the first queue is checked before the masks",
              cone({{"queue_type_masks", "[\"1\", \"1\", \"4\"]"}, {"queue_capacities", "[32, 0, 128]"}}),
              "{P}: [widescreen.cull.aspect_cone] queue_capacities values must be in [1, 32767]"),
        fails("no sites", cone({}, ""), "{P}: [widescreen.cull.aspect_cone] requires at least one [[...sites]] entry"),
        fails("an empty sites array", cone({{"sites", "[]"}}, ""),
              "{P}: [widescreen.cull.aspect_cone] requires at least one [[...sites]] entry"),
        missing_key("no forward address", cone({{"forward_addr", ""}})),
        missing_key("no masks", cone({{"queue_type_masks", ""}})),
        type_error("a register as text", cone({{"x_reg", "\"8\""}})),
    });
}

TEST(ConfigCull, AspectConeSites)
{
    // One message covers a threshold that is missing and one that is out of range, whether it came
    // from the key or from the instruction.
    const std::string cosine =
        "{P}: [[widescreen.cull.aspect_cone.sites]] cosine_threshold must be in [1, 1023] (and is required for SLT)";
    // An SLT compares two registers and holds no number, so the site must supply cosine_threshold;
    // an SLTI can fall back on its immediate. The key takes precedence when present: 0 is refused
    // even though the immediate 5 would be valid. An immediate of 1024 fails by one. The unsigned
    // SLTIU is not accepted, nor is an SLT whose shift field is not zero, although keep allows the
    // latter.
    run_rows({
        fields("an SLT with its threshold and its own registers",
               cone({}, cone_site(0x80074000, slt(2, 3, 4),
                                  "cosine_threshold = 1023\nx_reg = 0\ny_reg = 31\nqueue_guard = false\n") +
                            cone_site(0x80074004, slti(2, 3, 0x100), "cosine_threshold = \"high\"\nqueue_guard = 1\n")),
               [](const GameConfig& c) {
                   ASSERT_EQ(c.aspect_cone_sites.size(), 2u);
                   const auto& a = c.aspect_cone_sites[0];
                   EXPECT_EQ(a.cosine_threshold, 1023);
                   // object_reg and z_reg are not in this site and come from the table, while
                   // x_reg and y_reg are its own.
                   EXPECT_EQ(a.object_reg, 16);
                   // Register 0 is a real setting here and must not be mistaken for an absent key,
                   // which would give the table's 8.
                   EXPECT_EQ(a.x_reg, 0);
                   EXPECT_EQ(a.z_reg, 9);
                   EXPECT_EQ(a.y_reg, 31);
                   EXPECT_FALSE(a.queue_guard);
                   EXPECT_EQ(c.aspect_cone_sites[1].cosine_threshold, 256);   // a non-integer counts as absent
                   EXPECT_TRUE(c.aspect_cone_sites[1].queue_guard);          // so does a non-boolean
               }),
        fails("an SLT without a threshold", cone({}, cone_site(0x80074000, slt(2, 3, 4))), cosine),
        fails("an SLT with a shift amount is not an SLT", cone({}, cone_site(0x80074000, r_type(3, 4, 2, 1, 0x2A))),
              "{P}: [[widescreen.cull.aspect_cone.sites]] expected must be signed SLTI or SLT"),
        fails("an SLTIU", cone({}, cone_site(0x80074000, sltiu(2, 3, 0x100))),
              "{P}: [[widescreen.cull.aspect_cone.sites]] expected must be signed SLTI or SLT"),
        fails("an SLTI immediate of 1024", cone({}, cone_site(0x80074000, slti(2, 3, 1024))), cosine),
        fails("a threshold of 0", cone({}, cone_site(0x80074000, slti(2, 3, 5), "cosine_threshold = 0\n")), cosine),
        fails("a site register of 32", cone({}, cone_site(0x80074000, slti(2, 3, 5), "z_reg = 32\n")),
              "{P}: [[widescreen.cull.aspect_cone.sites]] z_reg must be in [0, 31]"),
        fails("an unaligned site", cone({}, cone_site(0x80074002, slti(2, 3, 5))),
              "{P}: aspect-cone address 0x80074002 is not instruction-aligned"),
        fails("a site alias", cone({}, cone_site(0x80074000, slti(2, 3, 5)) + cone_site(0x00074000, slti(2, 3, 6))),
              "{P}: duplicate aspect-cone address 0x00074000"),
    });
}

//---- sxy -----------------------------------------------------------------------------------

struct Sxy {
    // The defaults describe one valid quad, and each failing row alters it just enough to break
    // one rule.
    std::string           kind = "quad";
    // Signed 64-bit values, so that a row can put in -3 and have it written to the TOML as a
    // negative number.
    std::vector<int64_t>  regs{4, 5, 6, 7};
    std::vector<uint32_t> addresses;
    // A chain of ANDs that gathers its result in register 8: r4 & r25, then r5, r6 and r7 joined
    // in turn. Register 25 is the separate mask, read only by the first one. A bit survives only
    // if it is set in the mask and in all four vertex registers. The running value appears as the
    // first source in one word and as the second in others, since both orders are allowed.
    std::vector<uint32_t> words{and_(8, 4, 25), and_(8, 5, 8), and_(8, 8, 6), and_(8, 7, 8)};
    uint32_t              consumer_address = 0;
    // Branches if a bit is left in register 8 after the last AND, which makes it the consumer of
    // the fold.
    uint32_t              consumer = bne(8, 0);

    /// The example quad at `base`: four consecutive ANDs and the branch after them.
    explicit Sxy(uint32_t base = 0x80075000)
        : addresses{base, base + 4, base + 8, base + 12}, consumer_address(base + 16) {}

    std::string toml() const
    {
        // Nothing is checked or corrected here; lists of unequal length and illegal registers are
        // written as they are, so that the parser has to find them.
        return "[[widescreen.cull.sxy]]\nkind = \"" + kind + "\"\nvertex_regs = " + int_list(regs) +
               "\nfold_addresses = " + hx_list(addresses) + "\nfold_expected = " + hx_list(words) +
               "\nconsumer_address = " + hx(consumer_address) + "\nconsumer_expected = " + hx(consumer) + "\n";
    }
};

Row sxy_fails(const char* why, const std::string& sites, const std::string& text)
{
    // Adds kBase and the common beginning of the messages. {P} stands for the path of the config
    // file, which SxyParserSharesItsAddressSet shows spelled out.
    return fails(why, kBase + sites, "{P}: [[widescreen.cull.sxy]] " + text);
}

template <typename F>
std::string sxy_with(F change, uint32_t base = 0x80075000)
{
    // The change is applied after the constructor has filled in the addresses, so it can alter a
    // finished site. Another base keeps a second site from colliding with the first.
    Sxy s(base);
    change(s);
    return s.toml();
}

TEST(ConfigCull, SxyFoldSites)
{
    std::string sixty_four;
    // A step of 0x20 bytes leaves room for the five words of a site, 0x14 bytes. The last of the
    // 64 starts at 0x800807E0, so the extra one at 0x80090000 shares no address and can fail only
    // on the count.
    for (uint32_t i = 0; i < 64; ++i) sixty_four += Sxy(0x80080000 + i * 0x20).toml();
    // The AND rows break the chain at different points. The first AND must join a vertex with a
    // mask that is neither $zero nor a vertex register, the later ones must join their vertex with
    // register 8, and all of them must write register 8. In the messages the word can be decoded:
    // 0x00864024 is AND with destination 8 and sources 4 and 6. The consumer must be a BEQ or BNE
    // of that register against $zero, so a BLTZ is refused.
    run_rows({
        fields("the example quad, and a triangle that branches with BEQ",
               kBase + Sxy().toml() + sxy_with([](Sxy& s) {
                   s.kind = "tri";
                   s.regs = {4, 5, 6};
                   // Only the AND address is dropped. The consumer stays at base + 16, two
                   // instructions after the last AND at base + 8, which is within the limit of
                   // four.
                   s.addresses.pop_back();
                   // This chain uses register 9 and has the mask as the first source, so neither
                   // the choice of fold register nor the operand order is fixed.
                   s.words = {and_(9, 25, 4), and_(9, 9, 5), and_(9, 6, 9)};
                   // $zero is the first operand here and the second one in the quad's BNE; both
                   // orders must be accepted.
                   s.consumer = beq(0, 9);
               }, 0x80076000),
               [](const GameConfig& c) {
                   ASSERT_EQ(c.cull_sxy_sites.size(), 2u);
                   const VandroselV4::WidescreenSxyCullSite& q = c.cull_sxy_sites[0];
                   // The kind is stored as the number of vertices, 4 for quad and 3 for tri, and
                   // not as an index of the names.
                   EXPECT_EQ(q.kind, 4u);
                   EXPECT_EQ(q.vertex_regs, (std::vector<uint32_t>{4, 5, 6, 7}));
                   EXPECT_EQ(q.fold_addresses, (std::vector<uint32_t>{0x80075000, 0x80075004, 0x80075008, 0x8007500C}));
                   EXPECT_EQ(q.fold_expected[0], and_(8, 4, 25));
                   EXPECT_EQ(q.consumer_address, 0x80075010u);
                   EXPECT_EQ(q.consumer_expected, bne(8, 0));
                   EXPECT_EQ(c.cull_sxy_sites[1].kind, 3u);
               }),
        fields("64 sites", kBase + sixty_four, [](const GameConfig& c) { EXPECT_EQ(c.cull_sxy_sites.size(), 64u); }),
        fails("a 65th site", kBase + sixty_four + Sxy(0x80090000).toml(), "{P}: [[widescreen.cull.sxy]] supports at most 64 sites"),
        sxy_fails("swapped fold addresses", sxy_with([](Sxy& s) { std::swap(s.addresses[1], s.addresses[2]); }),
                  "0x80075004 must follow 0x80075008"),
        sxy_fails("an address reused by another site, in another segment",
                  Sxy().toml() + sxy_with([](Sxy& s) {
                      // Only the last of these ANDs meets the first site: 0x00075000 and
                      // 0x80075000 are the same physical address. The others lie just below it.
                      s.addresses = {0x00074FF0, 0x00074FF4, 0x00074FF8, 0x00075000};
                      // Moved along with the ANDs, because the default consumer at 0x80075010
                      // would be in another segment and fail a different check. 0x00075008 also
                      // belongs to the first site, but the expected message names 0x00075000, so
                      // the ANDs are looked up first.
                      s.consumer_address = 0x00075008;
                  }),
                  "address 0x00075000 is already used by another sxy site"),
        sxy_fails("a mask register that is a vertex register", sxy_with([](Sxy& s) { s.words[0] = and_(8, 4, 6); }),
                  "first AND 0x00864024 must combine vertex register 4 with a separate mask register"),
        sxy_fails("a mask register of $zero", sxy_with([](Sxy& s) { s.words[0] = and_(8, 4, 0); }),
                  "first AND 0x00804024 must combine vertex register 4 with a separate mask register"),
        sxy_fails("kind Quad", sxy_with([](Sxy& s) { s.kind = "Quad"; }), "kind must be \"tri\" or \"quad\""),
        sxy_fails("vertex register 0", sxy_with([](Sxy& s) { s.regs[2] = 0; }), "vertex_regs: 0 is not a GPR 1..31"),
        sxy_fails("vertex register -3", sxy_with([](Sxy& s) { s.regs[2] = -3; }), "vertex_regs: -3 is not a GPR 1..31"),
        sxy_fails("three registers for a quad", sxy_with([](Sxy& s) { s.regs.pop_back(); }),
                  "quad needs exactly 4 vertex_regs, fold_addresses and fold_expected"),
        sxy_fails("repeated vertex registers", sxy_with([](Sxy& s) { s.regs[3] = 4; }), "vertex_regs must be distinct"),
        sxy_fails("a consumer in another segment", sxy_with([](Sxy& s) { s.consumer_address = 0x00075010; }),
                  "0x00075010 must be word-aligned and in the segment of the first AND"),
        sxy_fails("an unaligned AND", sxy_with([](Sxy& s) { s.addresses[1] = 0x80075006; }),
                  "0x80075006 must be word-aligned and in the segment of the first AND"),
        sxy_fails("a fold of 17 instructions", sxy_with([](Sxy& s) {
                      // The span counts both ends: from 0x80075000 to 0x80075040 are 0x40 / 4 + 1
                      // = 17 instructions, one too many.
                      s.addresses[3] = 0x80075040;
                      // Keeps the branch right behind the moved AND, so that the distance to the
                      // consumer is not what fails.
                      s.consumer_address = 0x80075044;
                  }),
                  "the AND fold spans more than 16 instructions"),
        fields("a fold of exactly 16 instructions and a branch 4 later", kBase + sxy_with([](Sxy& s) {
                   // 0x3C / 4 + 1 = 16, the longest fold allowed. The four ANDs need not be
                   // adjacent, only in rising order.
                   s.addresses[3] = 0x8007503C;
                   // 0x8007504C - 0x8007503C is 0x10, or exactly 4 instructions. The next row puts
                   // the branch at 0x80075020, which is 0x14 or 5 instructions after the default
                   // last AND, and is refused.
                   s.consumer_address = 0x8007504C;
               }),
               [](const GameConfig& c) { EXPECT_EQ(c.cull_sxy_sites.size(), 1u); }),
        sxy_fails("a branch 5 instructions later", sxy_with([](Sxy& s) { s.consumer_address = 0x80075020; }),
                  "consumer_address must be within 4 instructions of the last AND"),
        sxy_fails("a fold into $zero", sxy_with([](Sxy& s) { s.words[0] = and_(0, 4, 25); }),
                  "the AND fold must not write $zero"),
        sxy_fails("a second AND with another destination", sxy_with([](Sxy& s) { s.words[1] = and_(9, 5, 8); }),
                  "fold_expected 0x00A84824 must be `and r, ...` with the same destination as the first AND"),
        sxy_fails("an OR in the fold", sxy_with([](Sxy& s) { s.words[2] = r_type(8, 6, 8, 0, 0x25); }),
                  "fold_expected 0x01064025 must be `and r, ...` with the same destination as the first AND"),
        sxy_fails("a vertex register that is the fold register", sxy_with([](Sxy& s) { s.regs[1] = 8; }),
                  "vertex register 8 is the fold register"),
        sxy_fails("an AND that does not read its vertex", sxy_with([](Sxy& s) { s.words[2] = and_(8, 8, 9); }),
                  "fold_expected 0x01094024 does not read vertex register 6"),
        sxy_fails("a later AND that leaves the fold", sxy_with([](Sxy& s) { s.words[3] = and_(8, 7, 25); }),
                  "fold_expected 0x00F94024 must combine vertex register 7 with the fold register 8"),
        sxy_fails("a branch against another register", sxy_with([](Sxy& s) { s.consumer = bne(8, 9); }),
                  "consumer_expected 0x15090004 must be beq/bne of the fold register 8 against $zero"),
        sxy_fails("a BLTZ consumer", sxy_with([](Sxy& s) { s.consumer = bltz(8); }),
                  "consumer_expected 0x05000004 must be beq/bne of the fold register 8 against $zero"),
        type_error("a vertex register as text", kBase + "[[widescreen.cull.sxy]]\nkind = \"tri\"\nvertex_regs = [\"4\"]\n"),
    });
}

// Calls the parser without the loader, because the set of used addresses belongs to the caller and
// links one site to the next.
TEST(ConfigCull, SxyParserSharesItsAddressSet)
{
    std::set<uint32_t> used;
    // The document has to stay in a named variable: first refers to a value inside it and is used
    // until the end of the test.
    const toml::value doc = parse_text(Sxy().toml());
    const toml::value& first = toml::find(doc, "widescreen", "cull", "sxy").as_array().at(0);
    const VandroselV4::WidescreenSxyCullSite site = VandroselV4::parse_sxy_cull_site(first, "/x/game.toml", used);
    EXPECT_EQ(site.kind, 4u);
    // The set holds addresses without their segment bits, 0x75000 for 0x80075000, which is what
    // makes aliases collide. It has the four ANDs and the consumer as well, so a branch cannot be
    // shared between sites either.
    EXPECT_EQ(used, (std::set<uint32_t>{0x75000, 0x75004, 0x75008, 0x7500C, 0x75010}));
    // The same site collides with itself as soon as the set is passed on. A caller that parses a
    // document twice needs a new set for the second pass.
    try {
        VandroselV4::parse_sxy_cull_site(first, "/x/game.toml", used);
        // Without this line the test would pass when nothing is thrown, since the check on the
        // message is reached only in the handler.
        ADD_FAILURE() << "a second parse of the same site must collide";
    } catch (const std::runtime_error& e) {
        // The message gives the address as the file writes it, 0x80075000, and not the reduced
        // 0x75000 that was looked up.
        EXPECT_STREQ(e.what(), "/x/game.toml: [[widescreen.cull.sxy]] address 0x80075000 is already used by another sxy site");
    }
}

}  // namespace
