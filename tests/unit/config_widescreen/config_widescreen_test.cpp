// config_widescreen_test.cpp - the [widescreen] keys, the signed screen-edge
// sites and the [widescreen.bg2d], [widescreen.backdrop] and [widescreen.dome]
// tables.
#include <gtest/gtest.h>

#include "config_rows.h"
#include "site_words.h"

namespace {

using namespace config_test;

// The header is added here, so callers pass only key lines, each ending in a newline. `ws("")`
// gives a table that is present but has no keys, which is a different input from `kBase` alone.
std::string ws(const std::string& keys) { return kBase + "[widescreen]\n" + keys; }
// Each call opens a new element of the array of tables, so joining calls with + lists the sites in
// that order. Unlike its two neighbours it leaves out `kBase`, which the caller must put in front
// exactly once.
std::string bound(uint32_t address, uint32_t expected) { return "[[widescreen.signed_x_bound]]\n" + site(address, expected); }
// In TOML this header also creates the parent `widescreen` table, so these rows run with that
// table present and none of its own keys set.
std::string bg2d(const std::string& keys) { return kBase + "[widescreen.bg2d]\n" + keys; }

// The fields of this group as a file without [widescreen] leaves them.
void expect_widescreen_defaults(const GameConfig& c)
{
    // Only the signed-bound sites are compared with this default-constructed config. Everything
    // else is checked against a literal, so changing a default in the struct fails here, where a
    // comparison of one default with another would still pass.
    const GameConfig d;
    // These are the two switches that start on; the switches checked below start off.
    EXPECT_TRUE(c.widescreen_native_wide);
    EXPECT_TRUE(c.widescreen_offer);
    EXPECT_TRUE(c.widescreen_sprite_tag_funcs.empty());
    // Zero doubles as "not set" for the anchor: KeyRows shows tag functions refused with an anchor
    // of "0" just as with none.
    EXPECT_EQ(c.widescreen_sprite_anchor_addr, 0u);
    // Each line of ORed switches passes only if all of its operands are false. A failure names the
    // expression, not the switch that was on.
    EXPECT_FALSE(c.widescreen_hud_sprt_squash || c.widescreen_auto_ui_squash || c.widescreen_auto_ui_in_place);
    EXPECT_FALSE(c.widescreen_auto_ui_proportional || c.widescreen_full_2d || c.widescreen_gte_game_mode);
    EXPECT_FALSE(c.widescreen_precise_nclip || c.widescreen_nw_hud_corners || c.widescreen_nw_backdrop);
    EXPECT_FALSE(c.widescreen_clear_reveal || c.widescreen_nw_flat_backdrop || c.widescreen_nw_phase_backdrop);
    EXPECT_FALSE(c.widescreen_nw_textured_edges || c.widescreen_nw_full_mirror || c.widescreen_adaptive_view);
    EXPECT_FALSE(c.widescreen_offer_ultrawide);
    EXPECT_EQ(c.widescreen_gameplay_state_addr, 0u);
    EXPECT_TRUE(c.widescreen_gameplay_state_values.empty());
    EXPECT_EQ(c.widescreen_nw_left_hud_packet_lo, 0u);
    EXPECT_EQ(c.widescreen_nw_left_hud_packet_hi, 0u);
    // 0 is the default and also the one value accepted outside [100, 400], see TexturedEdgeScale.
    EXPECT_EQ(c.widescreen_nw_textured_edge_scale, 0);
    EXPECT_TRUE(c.widescreen_signed_x_bound_sites.empty());
    // bg2d: the four guest addresses and four counts have defaults, the rest 0.
    EXPECT_EQ(c.bg2d_layer_base, 0x800971F8u);
    EXPECT_EQ(c.bg2d_ring_base, 0x800A21B8u);
    EXPECT_EQ(c.bg2d_map_size_addr, 0x800CD338u);
    EXPECT_EQ(c.bg2d_layer_stride_addr, 0x8008EC10u);
    EXPECT_EQ(c.bg2d_ring_cols, 64u);
    EXPECT_EQ(c.bg2d_layer_count, 3u);
    EXPECT_EQ(c.bg2d_layer_struct_stride, 84u);
    EXPECT_EQ(c.bg2d_packet_cap, 1000u);
    // A failure in this loop prints the value found but not which of the eight fields held it.
    for (uint32_t v : {c.bg2d_count_site, c.bg2d_startcol_site, c.bg2d_startx_site, c.bg2d_stream_left_site,
                       c.bg2d_stream_right_site, c.bg2d_bufbase_site, c.bg2d_cap_site, c.bg2d_init_func})
        EXPECT_EQ(v, 0u);
    EXPECT_TRUE(c.backdrop_x_sites.empty() && c.backdrop_unsquash_funcs.empty() && c.dome_call_sites.empty());
    // And the cull group as a whole.
    EXPECT_EQ(c.cull_screen_w_imms, (std::vector<uint32_t>{0x140, 0x141}));
    EXPECT_EQ(c.cull_screen_h_imms, (std::vector<uint32_t>{0xE0, 0xF1}));
    EXPECT_EQ(c.aspect_cone_forward_offsets, (std::array<uint32_t, 3>{0, 2, 4}));
    EXPECT_TRUE(c.cull_bias_sites.empty() && c.cull_keep_sites.empty() && c.aspect_cone_sites.empty());
    EXPECT_EQ(c.widescreen_signed_x_bound_sites, d.widescreen_signed_x_bound_sites);
}

TEST(ConfigWidescreen, AbsentOrEmptyTablesGiveTheDefaults)
{
    // One checker serves all the rows that load, so a table that is present but empty must give
    // exactly what a missing one gives. In the row with the wrong type, `widescreen = 1` comes
    // before `kBase` because a TOML key written after a table header belongs to that table and not
    // to the root.
    run_rows({
        fields("no [widescreen]", kBase, expect_widescreen_defaults),
        fields("an empty [widescreen]", ws(""), expect_widescreen_defaults),
        fields("an empty [widescreen.bg2d]", bg2d(""), expect_widescreen_defaults),
        fields("empty cull, backdrop and dome tables",
               kBase + "[widescreen.cull]\n[widescreen.backdrop]\n[widescreen.dome]\ncall_sites = []\n",
               expect_widescreen_defaults),
        type_error("[widescreen] that is not a table", "widescreen = 1\n" + kBase),
        type_error("a bg2d key that is not a table", ws("bg2d = 5\n")),
    });
}

// The failing rows also fix the order of the checks. With tag functions, no anchor and
// `hud_sprt_squash = 3`, the missing anchor is reported rather than the wrong type. With
// `gameplay_state_values = ["zz"]` alone, the missing partner is reported and "zz" is never
// complained about. Moving a check in the loader can therefore fail a row although the same inputs
// are still refused.
TEST(ConfigWidescreen, KeyRows)
{
    // The first row sets each key away from its default, so a key that is not read shows up as a
    // leftover default. The HUD range needs low < high as unsigned numbers: 0x10 to 0x10 is empty,
    // and 0x80000000 to 0x10 is reversed, although a signed comparison would take the low bound as
    // negative and accept it.
    run_rows({
        fields("every key",
               ws("sprite_tag_funcs = [\"0x80020000\", \"0x80020000\", \"80021000\"]\nsprite_anchor_addr = \"0x800F0000\"\n"
                  "hud_sprt_squash = true\nauto_ui_squash = true\nauto_ui_anchor = \"in_place\"\n"
                  "auto_ui_size = \"proportional\"\nfull_2d = true\ngte_game_mode = true\nprecise_nclip = true\n"
                  "gameplay_state_addr = \"0x800B0000\"\ngameplay_state_values = [\"3\", \"0x10\"]\n"
                  "native_wide = false\nnw_hud_corners = true\nnw_left_hud_packet_lo = \"0x80100000\"\n"
                  "nw_left_hud_packet_hi = \"0x80100100\"\nnw_backdrop = true\nclear_reveal = true\n"
                  "nw_flat_backdrop = true\nnw_phase_backdrop = true\nnw_textured_edges = true\n"
                  "nw_textured_edge_scale = 400\nnw_full_mirror = true\noffer = false\noffer_ultrawide = true\n"
                  "adaptive_view = true\n"),
               [](const GameConfig& c) {
                   // The third entry is written without 0x and still reads as 0x80021000, so the
                   // strings are parsed in base 16 with an optional prefix. The repeated entry is
                   // kept.
                   EXPECT_EQ(c.widescreen_sprite_tag_funcs, (std::vector<uint32_t>{0x80020000, 0x80020000, 0x80021000}));
                   EXPECT_EQ(c.widescreen_sprite_anchor_addr, 0x800F0000u);
                   EXPECT_TRUE(c.widescreen_hud_sprt_squash && c.widescreen_auto_ui_squash);
                   // The two word keys end up as booleans: "in_place" and "proportional" set them,
                   // "edges" and "original" leave them false. Other spellings, including a
                   // different case, are refused.
                   EXPECT_TRUE(c.widescreen_auto_ui_in_place && c.widescreen_auto_ui_proportional);
                   EXPECT_TRUE(c.widescreen_full_2d && c.widescreen_gte_game_mode && c.widescreen_precise_nclip);
                   EXPECT_EQ(c.widescreen_gameplay_state_addr, 0x800B0000u);
                   // These values are hex strings too, so "0x10" is 16.
                   EXPECT_EQ(c.widescreen_gameplay_state_values, (std::vector<uint32_t>{3, 0x10}));
                   EXPECT_FALSE(c.widescreen_native_wide);
                   EXPECT_TRUE(c.widescreen_nw_hud_corners);
                   EXPECT_EQ(c.widescreen_nw_left_hud_packet_lo, 0x80100000u);
                   EXPECT_EQ(c.widescreen_nw_left_hud_packet_hi, 0x80100100u);
                   EXPECT_TRUE(c.widescreen_nw_backdrop && c.widescreen_clear_reveal && c.widescreen_nw_flat_backdrop);
                   EXPECT_TRUE(c.widescreen_nw_phase_backdrop && c.widescreen_nw_textured_edges);
                   EXPECT_EQ(c.widescreen_nw_textured_edge_scale, 400);
                   // `offer` is negated because its default is true; the row has to turn it off to
                   // prove that the key is read.
                   EXPECT_TRUE(c.widescreen_nw_full_mirror && !c.widescreen_offer && c.widescreen_offer_ultrawide);
                   EXPECT_TRUE(c.widescreen_adaptive_view);
               }),
        fields("the edge and original words", ws("auto_ui_anchor = \"edges\"\nauto_ui_size = \"original\"\n"),
               [](const GameConfig& c) {
                   // Both words select what is already the default, so this row shows that they
                   // are accepted, not that they change a field.
                   EXPECT_FALSE(c.widescreen_auto_ui_in_place);
                   EXPECT_FALSE(c.widescreen_auto_ui_proportional);
               }),
        fields("an anchor without tag functions", ws("sprite_anchor_addr = \"0x800F0000\"\nsprite_tag_funcs = []\n"),
               [](const GameConfig& c) { EXPECT_EQ(c.widescreen_sprite_anchor_addr, 0x800F0000u); }),
        fails("tag functions without an anchor", ws("sprite_tag_funcs = [\"0x80020000\"]\n"),
              "{P}: [widescreen] sprite_tag_funcs requires sprite_anchor_addr"),
        fails("tag functions with a zero anchor", ws("sprite_tag_funcs = [\"0x80020000\"]\nsprite_anchor_addr = \"0\"\n"),
              "{P}: [widescreen] sprite_tag_funcs requires sprite_anchor_addr"),
        fails("the anchor is tested before hud_sprt_squash is read",
              ws("sprite_tag_funcs = [\"0x80020000\"]\nhud_sprt_squash = 3\n"),
              "{P}: [widescreen] sprite_tag_funcs requires sprite_anchor_addr"),
        fails("a bad tag function", ws("sprite_tag_funcs = [\"main\"]\n"),
              "config field 'widescreen.sprite_tag_funcs': expected hex string, got 'main' (stoul)"),
        fails("Edges with a capital", ws("auto_ui_anchor = \"Edges\"\n"),
              "{P}: [widescreen] auto_ui_anchor must be \"edges\" or \"in_place\", got \"Edges\""),
        fails("an unknown size", ws("auto_ui_size = \"scaled\"\n"),
              "{P}: [widescreen] auto_ui_size must be \"original\" or \"proportional\", got \"scaled\""),
        fails("an empty state list", ws("gameplay_state_addr = \"0x800B0000\"\ngameplay_state_values = []\n"),
              "{P}: [widescreen] gameplay_state_values must not be empty"),
        fails("a state address alone", ws("gameplay_state_addr = \"0x800B0000\"\n"),
              "{P}: [widescreen] gameplay_state_addr and gameplay_state_values must be set together"),
        fails("the pair is tested before either is parsed", ws("gameplay_state_values = [\"zz\"]\n"),
              "{P}: [widescreen] gameplay_state_addr and gameplay_state_values must be set together"),
        fails("a low HUD bound alone", ws("nw_left_hud_packet_lo = \"0x10\"\n"),
              "{P}: [widescreen] nw_left_hud_packet_lo and nw_left_hud_packet_hi must be set together"),
        fails("an empty HUD range", ws("nw_left_hud_packet_lo = \"0x10\"\nnw_left_hud_packet_hi = \"0x10\"\n"),
              "{P}: [widescreen] nw_left_hud_packet range is empty or reversed"),
        fails("an unsigned HUD comparison", ws("nw_left_hud_packet_lo = \"0x80000000\"\nnw_left_hud_packet_hi = \"0x10\"\n"),
              "{P}: [widescreen] nw_left_hud_packet range is empty or reversed"),
        type_error("a switch written as a string", ws("native_wide = \"yes\"\n")),
        type_error("tag functions that are a table", ws("sprite_tag_funcs = {a = 1}\n")),
    });
}

TEST(ConfigWidescreen, TexturedEdgeScale)
{
    // One piece of text serves as row name, TOML value and expected result, so a new case is one
    // more string in a loop.
    std::vector<Row> rows;
    // 100 and 400 are the inclusive ends of the range, 250 lies inside it, and 0 is the exception.
    for (const char* ok : {"0", "100", "400", "250"})
        rows.push_back(fields(ok, ws(std::string("nw_textured_edge_scale = ") + ok + "\n"), [ok](const GameConfig& c) {
            // The lambda runs later, from `run_rows`, when the loop variable is gone. Capturing
            // `ok` by value copies a pointer to a string literal, which lives as long as the
            // program; a capture by reference would dangle.
            EXPECT_EQ(c.widescreen_nw_textured_edge_scale, std::atoi(ok));
        }));
    // 1 and 99 lie in the gap between 0 and 100, and 401 is one past the top. -1 must get the
    // range message as well, so a negative number is neither a type error nor wrapped to a large
    // one.
    for (const char* bad : {"1", "99", "401", "-1"})
        rows.push_back(fails(bad, ws(std::string("nw_textured_edge_scale = ") + bad + "\n"),
                             "{P}: [widescreen] nw_textured_edge_scale must be 0 or in [100, 400]"));
    // Nothing is loaded before this call; the loops above only collect rows.
    run_rows(rows);
}

// `expected` holds a whole MIPS instruction word, and the loader checks its fields. LUI passes
// with any fields. ADDIU and ORI pass only when they load a constant: source register $zero, a
// destination other than $zero and a non-zero immediate. The address need not be aligned, since
// 0x80030002 is accepted.
TEST(ConfigWidescreen, SignedBoundSites)
{
    // With rs = $zero the instruction yields its immediate alone. `addiu(2, 4, 5)` adds 5 to
    // register 4, so its result is not a fixed screen edge.
    const std::string rs = "{P}: [[widescreen.signed_x_bound]] ADDIU/ORI expected must use rs=$zero";
    // ADDI lays out its fields as ADDIU does and differs only in the opcode, 8 against 9, so the
    // row that uses it shows that the opcode itself is tested.
    const std::string opcode = "{P}: [[widescreen.signed_x_bound]] expected must be LUI or ADDIU/ORI";
    // Duplicates are found with the segment bits ignored: 0x80030000 and 0x00030000 name the same
    // memory and collide. The message shows the second address as the file wrote it, not in a
    // normalised form.
    run_rows({
        fields("LUI with any fields, ADDIU with a negative edge, ORI, an unaligned address",
               kBase + bound(0x80030000, lui(0, 0)) + bound(0x80030004, addiu(2, 0, 0xFFC0)) +
                   bound(0x80030008, ori(3, 0, 320)) + bound(0x80030002, lui(31, 0xFFFF)),
               [](const GameConfig& c) {
                   // An ASSERT, because the next lines index up to element 3 and must not run on a
                   // shorter vector.
                   ASSERT_EQ(c.widescreen_signed_x_bound_sites.size(), 4u);
                   // The word is stored whole, here 0x2402FFC0. Its low half 0xFFC0 is -64 as a
                   // signed 16-bit number, so a negative edge passes the non-zero test.
                   EXPECT_EQ(c.widescreen_signed_x_bound_sites[1].expected, addiu(2, 0, 0xFFC0));
                   // Index 3 is the last entry of the file: sites keep file order, even though
                   // this address is lower than the two before it.
                   EXPECT_EQ(c.widescreen_signed_x_bound_sites[3].address, 0x80030002u);
               }),
        fails("ADDI with the same fields", kBase + bound(0x80030000, addi(2, 0, 0xFFC0)), opcode),
        fails("SLTI", kBase + bound(0x80030000, slti(2, 0, 5)), opcode),
        fails("ADDIU from a register", kBase + bound(0x80030000, addiu(2, 4, 5)), rs),
        fails("ORI writing $zero", kBase + bound(0x80030000, ori(0, 0, 5)),
              "{P}: [[widescreen.signed_x_bound]] ADDIU/ORI expected must not write $zero"),
        fails("ADDIU with a zero edge", kBase + bound(0x80030000, addiu(2, 0, 0)),
              "{P}: [[widescreen.signed_x_bound]] ADDIU/ORI expected must have a non-zero signed screen edge"),
        fails("KSEG0 and KUSEG aliases, shown as written",
              kBase + bound(0x80030000, lui(2, 1)) + bound(0x00030000, lui(2, 1)),
              "{P}: duplicate [[widescreen.signed_x_bound]] address 0x00030000"),
        missing_key("a site without expected", kBase + "[[widescreen.signed_x_bound]]\naddress = \"0x80030000\"\n"),
        fails("a bad address", kBase + "[[widescreen.signed_x_bound]]\naddress = \"q\"\nexpected = \"0\"\n",
              "config field 'widescreen.signed_x_bound.address': expected hex string, got 'q' (stoul)"),
    });
}

TEST(ConfigWidescreen, Bg2dBackdropAndDome)
{
    // Shared by 0, -1 and 4294967296. The last is 2^32, one more than a 32-bit field can hold, and
    // has to be refused rather than cut down to its low 32 bits.
    const std::string positive = "widescreen.bg2d.ring_cols must be a positive 32-bit integer";
    // All counts are range-checked before `ring_cols` gets its power-of-two test, so `ring_cols =
    // 48` with `packet_cap = 0` reports the cap. 48 is 32 + 16 and fails that test; 1 is 2^0 and
    // passes. Addresses must be hex strings and counts must be integers: 2148102648 is 0x800971F8,
    // the default `layer_base` itself, and is refused only because of its type.
    run_rows({
        fields("every bg2d key",
               bg2d("count_site = \"0x80040000\"\nstartcol_site = \"0x80040004\"\nstartx_site = \"0x80040008\"\n"
                    "stream_left_site = \"0x8004000C\"\nstream_right_site = \"0x80040010\"\n"
                    "bufbase_site = \"0x80040014\"\ncap_site = \"0x80040018\"\nlayer_base = \"0x80090000\"\n"
                    "ring_base = \"0x800A0000\"\nmap_size_addr = \"0x800C0000\"\nlayer_stride_addr = \"0x80080000\"\n"
                    "ring_cols = 128\nlayer_count = 2\nlayer_struct_stride = 96\npacket_cap = 4294967295\n"
                    "init_func = \"0x80041000\"\n"),
               [](const GameConfig& c) {
                   // Every key in this row has a value of its own, different from the default, so
                   // two keys stored in each other's fields would be noticed.
                   EXPECT_EQ(c.bg2d_count_site, 0x80040000u);
                   EXPECT_EQ(c.bg2d_startcol_site, 0x80040004u);
                   EXPECT_EQ(c.bg2d_startx_site, 0x80040008u);
                   EXPECT_EQ(c.bg2d_stream_left_site, 0x8004000Cu);
                   EXPECT_EQ(c.bg2d_stream_right_site, 0x80040010u);
                   EXPECT_EQ(c.bg2d_bufbase_site, 0x80040014u);
                   EXPECT_EQ(c.bg2d_cap_site, 0x80040018u);
                   EXPECT_EQ(c.bg2d_layer_base, 0x80090000u);
                   EXPECT_EQ(c.bg2d_ring_base, 0x800A0000u);
                   EXPECT_EQ(c.bg2d_map_size_addr, 0x800C0000u);
                   EXPECT_EQ(c.bg2d_layer_stride_addr, 0x80080000u);
                   EXPECT_EQ(c.bg2d_ring_cols, 128u);
                   EXPECT_EQ(c.bg2d_layer_count, 2u);
                   EXPECT_EQ(c.bg2d_layer_struct_stride, 96u);
                   // 2^32 - 1 is the largest count that fits, so the value must not pass through a
                   // signed 32-bit integer on its way here.
                   EXPECT_EQ(c.bg2d_packet_cap, 4294967295u);
                   EXPECT_EQ(c.bg2d_init_func, 0x80041000u);
               }),
        fields("ring_cols 1", bg2d("ring_cols = 1\n"), [](const GameConfig& c) { EXPECT_EQ(c.bg2d_ring_cols, 1u); }),
        fields("ring_cols 65536", bg2d("ring_cols = 65536\n"),
               [](const GameConfig& c) { EXPECT_EQ(c.bg2d_ring_cols, 65536u); }),
        fails("ring_cols 48", bg2d("ring_cols = 48\n"), "widescreen.bg2d.ring_cols must be a power of two"),
        fails("ring_cols 0", bg2d("ring_cols = 0\n"), positive),
        fails("ring_cols -1", bg2d("ring_cols = -1\n"), positive),
        fails("ring_cols 4294967296", bg2d("ring_cols = 4294967296\n"), positive),
        fails("the counts are read before the power-of-two test", bg2d("ring_cols = 48\npacket_cap = 0\n"),
              "widescreen.bg2d.packet_cap must be a positive 32-bit integer"),
        fails("a bad code site", bg2d("cap_site = \"site\"\n"),
              "config field 'widescreen.bg2d.cap_site': expected hex string, got 'site' (stoul)"),
        type_error("packet_cap as a string", bg2d("packet_cap = \"1000\"\n")),
        type_error("layer_base as an integer", bg2d("layer_base = 2148102648\n")),
        fields("backdrop and dome lists keep order and duplicates",
               kBase + "[widescreen.backdrop]\nx_sites = [\"0x80050000\", \"0x80050000\"]\n"
                       "unsquash_funcs = [\"0x80051000\"]\n[widescreen.dome]\ncall_sites = [\"0x80052004\", \"0x80052000\"]\n",
               [](const GameConfig& c) {
                   // A repeated address is kept here, whereas a repeated signed-bound site is an
                   // error.
                   EXPECT_EQ(c.backdrop_x_sites, (std::vector<uint32_t>{0x80050000, 0x80050000}));
                   EXPECT_EQ(c.backdrop_unsquash_funcs, (std::vector<uint32_t>{0x80051000}));
                   // The higher address comes first, so a list that had been sorted would fail.
                   EXPECT_EQ(c.dome_call_sites, (std::vector<uint32_t>{0x80052004, 0x80052000}));
               }),
        fails("a bad dome site", kBase + "[widescreen.dome]\ncall_sites = [\"sky\"]\n",
              "config field 'widescreen.dome.call_sites': expected hex string, got 'sky' (stoul)"),
        fails("a bad backdrop function", kBase + "[widescreen.backdrop]\nunsquash_funcs = [\"-\"]\n",
              "config field 'widescreen.backdrop.unsquash_funcs': expected hex string, got '-' (stoul)"),
    });
}

}  // namespace
