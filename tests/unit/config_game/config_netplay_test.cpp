// config_netplay_test.cpp - the [netplay] table: disc requirements and the
// local split-screen words, width sites and state gate.
#include <gtest/gtest.h>

#include <cstdio>

#include "config_rows.h"

namespace {

using namespace config_test;

// Opens the table after the shared base text, so the caller's keys belong to [netplay] until
// another header appears. Each key line must carry its own newline, because rows join fragments by
// plain concatenation. An empty argument leaves just the header, which is how the empty-table row
// is built.
std::string netplay(const std::string& keys) { return kBase + "[netplay]\n" + keys; }

// Width sites are accepted with the projection renderer, and a renderer in turn needs a split
// mode, so a valid site list needs both keys. The trailing newline lets a row append the site list
// directly.
const std::string kProjection = "local_viewport = \"vertical_split\"\nlocal_viewport_renderer = \"projection\"\n";

TEST(ConfigNetplay, Rows)
{
    // Several rows break two rules at once and so pin which message wins. A lone state address
    // also lacks a split, yet the pairing error is expected; width sites with neither split nor
    // renderer report the renderer. "Horizontal" is quoted back as 'horizontal', so lower-casing
    // comes before validation. An empty split or aspect passes, but an empty renderer is rejected.
    // An empty state value list counts as set: it gets its own error, not the pairing one.
    run_rows({
        fields("disc requirements",
               netplay("content_negotiation = true\nrequire_cue = true\nrequired_tracks = 3\nrequired_leadout_lba = 0\n"
                       "required_disc_fp = \"ABCdef01\"\nrequired_disc_fps = [\"AA\", \"\", \"Bb\"]\n"),
               [](const GameConfig& c) {
                   EXPECT_TRUE(c.content_negotiation);
                   EXPECT_TRUE(c.require_cue);
                   EXPECT_EQ(c.required_tracks, 3);
                   // Zero is a legal lead-out value, so presence needs its own flag; testing the
                   // number against 0 would lose this requirement.
                   EXPECT_TRUE(c.has_required_leadout_lba);
                   EXPECT_EQ(c.required_leadout_lba, 0);
                   EXPECT_EQ(c.required_disc_fp, "abcdef01");
                   // List entries are lower-cased one by one, and the empty entry keeps its place
                   // instead of being dropped.
                   EXPECT_EQ(c.required_disc_fps, (std::vector<std::string>{"aa", "", "bb"}));
               }),
        fields("an empty table changes nothing", netplay(""),
               [](const GameConfig& c) {
                   EXPECT_FALSE(c.has_required_leadout_lba);
                   EXPECT_EQ(c.local_viewport, "");
               }),
        fields("the split mode is lower-cased", netplay("local_viewport = \"Vertical_Split\"\nlocal_viewport_aspect = \"FIXED\"\n"),
               [](const GameConfig& c) {
                   EXPECT_EQ(c.local_viewport, "vertical_split");
                   EXPECT_EQ(c.local_viewport_aspect, "fixed");
               }),
        fields("empty words are accepted", netplay("local_viewport = \"\"\nlocal_viewport_aspect = \"\"\n"),
               [](const GameConfig& c) { EXPECT_EQ(c.local_viewport, ""); }),
        fails("an unknown split mode", netplay("local_viewport = \"Horizontal\"\n"),
              "[netplay] local_viewport must be \"vertical_split\", got 'horizontal'"),
        fails("an unknown aspect", netplay("local_viewport = \"vertical_split\"\nlocal_viewport_aspect = \"4:3\"\n"),
              "[netplay] local_viewport_aspect must be \"16:9\", \"21:9\", \"fixed\", or \"adaptive\", got '4:3'"),
        fails("an aspect without a split", netplay("local_viewport_aspect = \"21:9\"\n"),
              "[netplay] local_viewport_aspect requires local_viewport"),
        fails("an empty renderer", netplay("local_viewport = \"vertical_split\"\nlocal_viewport_renderer = \"\"\n"),
              "[netplay] local_viewport_renderer must be \"native_wide\" or \"projection\", got ''"),
        fails("a renderer without a split", netplay("local_viewport_renderer = \"Projection\"\n"),
              "[netplay] local_viewport_renderer requires local_viewport"),
        fields("width sites under the projection renderer",
               netplay(kProjection + "local_viewport_width_sites = [\"0x80010000\", \"0xA0010004\"]\n"),
               [](const GameConfig& c) {
                   EXPECT_EQ(c.local_viewport_renderer, "projection");
                   // Addresses keep their segment bits: 0xA0010004 is not rewritten to 0x80010004.
                   // Duplicate detection still treats segments as aliases, as the row pairing
                   // 0x80010000 with 0x00010000 shows.
                   EXPECT_EQ(c.local_viewport_width_sites, (std::vector<uint32_t>{0x80010000, 0xA0010004}));
               }),
        fails("width sites with the native-wide renderer",
              netplay("local_viewport = \"vertical_split\"\nlocal_viewport_renderer = \"native_wide\"\n"
                      "local_viewport_width_sites = [\"0x80010000\"]\n"),
              "[netplay] local_viewport_width_sites requires projection renderer"),
        fails("width sites without a renderer", netplay("local_viewport_width_sites = [\"0x80010000\"]\n"),
              "[netplay] local_viewport_width_sites requires projection renderer"),
        fails("seventeen valid width sites", netplay(kProjection + "local_viewport_width_sites = [" + [] {
                  // The lambda is called on the spot and yields the quoted entries. The sites are
                  // distinct, aligned and in main RAM, so the count limit is the one rule they
                  // break.
                  std::string list;
                  // "0x" plus eight digits and the terminator takes 11 bytes, so 16 is enough.
                  char site[16];
                  for (int i = 0; i < 17; ++i) {
                      // A step of 4 keeps every site word-aligned and unique; the last, at i = 16,
                      // is 0x80010040.
                      std::snprintf(site, sizeof site, "0x%08X", 0x80010000u + 4u * static_cast<unsigned>(i));
                      // The first entry gets just an opening quote, later ones a comma before it.
                      // The std::string wrapper is needed because the conditional yields a char
                      // pointer, which cannot be added to a char array.
                      list += std::string(i ? ", \"" : "\"") + site + "\"";
                  }
                  return list;
              }() + "]\n"),
              "[netplay] local_viewport_width_sites supports at most 16 sites"),
        fails("aliases of one site", netplay(kProjection + "local_viewport_width_sites = [\"0x80010000\", \"0x00010000\"]\n"),
              "[netplay] duplicate local_viewport_width_sites address"),
        fails("an unaligned site", netplay(kProjection + "local_viewport_width_sites = [\"0x80010002\"]\n"),
              "[netplay] local_viewport_width_sites requires aligned main RAM addresses"),
        fails("a site past main RAM", netplay(kProjection + "local_viewport_width_sites = [\"0x80800000\"]\n"),
              "[netplay] local_viewport_width_sites requires aligned main RAM addresses"),
        fails("a bad hex site", netplay(kProjection + "local_viewport_width_sites = [\"site\"]\n"),
              "config field 'netplay.local_viewport_width_sites': expected hex string, got 'site' (stoul)"),
        fails("a state address alone", netplay("local_viewport_state_addr = \"0x800F0000\"\n"),
              "[netplay] local_viewport_state_addr and local_viewport_state_values must be set together"),
        fails("state values alone", netplay("local_viewport_state_values = [\"1\"]\n"),
              "[netplay] local_viewport_state_addr and local_viewport_state_values must be set together"),
        fails("a state gate without a split",
              netplay("local_viewport_state_addr = \"0x800F0000\"\nlocal_viewport_state_values = [\"1\"]\n"),
              "[netplay] local_viewport_state_addr requires local_viewport"),
        fails("an empty state value list",
              netplay("local_viewport = \"vertical_split\"\nlocal_viewport_state_addr = \"0x800F0000\"\n"
                      "local_viewport_state_values = []\n"),
              "[netplay] local_viewport_state_values must not be empty"),
        fields("a state gate",
               netplay("local_viewport = \"vertical_split\"\nlocal_viewport_state_addr = \"0x800F0000\"\n"
                       "local_viewport_state_values = [\"1\", \"0x3\"]\n"),
               [](const GameConfig& c) {
                   EXPECT_EQ(c.local_viewport_state_addr, 0x800F0000u);
                   // The 0x prefix is optional: "1" and "0x3" both parse.
                   EXPECT_EQ(c.local_viewport_state_values, (std::vector<uint32_t>{1, 3}));
               }),
        type_error("a switch written as a string", netplay("require_cue = \"yes\"\n")),
    });
}

}  // namespace
