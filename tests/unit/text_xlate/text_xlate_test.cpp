// The text translator: table loading (every rule of the folder and the four
// arrays, the summary line), the record reader and the three encoders,
// replacement and capture through the dispatch hook and on the interpreter,
// the fixed-address passes, VRAM patches and the JSON replies.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "../core_support/core_machine.h"
#include "../interp/interp_support.h"
#include "gpu/gpu_render.h"
#include "mods/text_xlate.h"
#include "psx_dispatch.h"
#include "psx_mods.h"

using namespace interp_test;

namespace {

// Shared by the whole fixture and handed to core_machine_reset in SetUp, so a test sets up just
// the registers it depends on.
CPUState g_ctx;

// A translations folder under a temporary base.
struct Tables {
    CoreTempDir dir;
    // write() opens files inside translations, and an ofstream does not create missing folders, so
    // the folder has to exist first. The single quotes keep a path with spaces as one shell word.
    Tables() { std::system(("mkdir -p '" + dir.path + "/translations'").c_str()); }
    void write(const std::string& name, const std::string& text) const
    {
        // The temporary stream closes at the end of the statement, so the text is on disk before a
        // following load reads it.
        std::ofstream(dir.path + "/translations/" + name, std::ios::binary) << text;
    }
};

// Brings the translator's process-wide state back to a known start. g_dir is emptied before
// load_tables_locked runs, so that load has no folder left over from the previous test. Runs both
// before and after each test of the fixture.
void reset_translator(void)
{
    // Held across the whole reset, load_tables_locked included. std::mutex is not recursive, so a
    // test must let go of g_mtx before TearDown comes here; guards local to a test body do that.
    std::lock_guard<std::mutex> lock(xlate::g_mtx);
    xlate::g_dir.clear();
    xlate::g_lang = "en";
    xlate::g_inv.clear();
    xlate::g_capture_on = false;
    xlate::load_tables_locked();
    for (auto& s : xlate::g_scratch_ring) s = 0;
    xlate::g_calls = 0;   // the tests count calls from 0
    xlate::g_hits = 0;
}

// Loads the folder for lang and returns what the load printed.
std::string load(const Tables& t, const char* lang = "en")
{
    // GoogleTest allows one stderr capture at a time, so load() must not be called while a test
    // has its own capture open.
    testing::internal::CaptureStderr();
    text_xlate_init(t.dir.path.c_str(), lang);
    return testing::internal::GetCapturedStderr();
}

// The mask drops the segment bits and wraps at 2 MiB, so 0x80100000 and 0x100000 name the same
// byte. Tests poke with the short form and put the 0x80... form in registers.
void poke_bytes(uint32_t addr, const std::vector<uint8_t>& bytes)
{
    for (size_t i = 0; i < bytes.size(); i++) g_psx_ram[(addr + i) & 0x1FFFFF] = bytes[i];
}
// Uses the same wrapping as poke_bytes, so an address taken from a register can be passed with or
// without its segment bits.
std::vector<uint8_t> peek_bytes(uint32_t addr, size_t n)
{
    std::vector<uint8_t> out;
    for (size_t i = 0; i < n; i++) out.push_back(g_psx_ram[(addr + i) & 0x1FFFFF]);
    return out;
}

// ポーション: katakana, capture-worthy.
const std::vector<uint8_t> kPotion = {0x83, 0x7C, 0x81, 0x5B, 0x83, 0x56, 0x83, 0x87, 0x83, 0x93};

class Xlate : public ::testing::Test {
protected:
    void SetUp() override
    {
        core_machine_reset(&g_ctx);
        // Variables set by an earlier test stay in the process until they are removed here. A
        // leftover PSX_LANG would override the language a test asks for, and a leftover
        // PSX_XLATE_CAPTURE would switch capture on at its next load.
        unsetenv("PSX_LANG");
        unsetenv("PSX_XLATE_CAPTURE");
        reset_translator();
        // A fixed stack pointer makes the place of a replacement copy predictable: the tests
        // expect the first one at (0x801FFF00 - 0x900) & ~7 = 0x801FF600.
        g_ctx.gpr[PSX_REG_SP] = 0x801FFF00;
    }
    void TearDown() override { reset_translator(); }
};

// Two lower-case digits per byte, without separators. The result goes into src_hex and is also
// compared with the "hex" field of the JSON reply, so the letter case matters.
std::string hex(const std::vector<uint8_t>& b)
{
    std::string s;
    char d[3];
    for (uint8_t c : b) {
        std::snprintf(d, sizeof d, "%02x", c);
        s += d;
    }
    return s;
}

//---- loading -------------------------------------------------------------------------------------
TEST_F(Xlate, SummaryLineAndTheFileRules)
{
    Tables t;
    t.write("a.toml",
            "[[entry]]\nsrc_hex = \"8341834283438344\"\nen = \"ABCD\"\n"
            "[[entry]]\nsrc_hex = \"8341834283438344\"\nen = \"Later\"\n"   // the later one wins, both counted
            "[[entry]]\nsrc_hex = \"8341 8342\"\nen = \"space\"\n"          // rejected
            "[[entry]]\nsrc_hex = \"83418\"\nen = \"five\"\n"               // read as 83 41
            "[[entry]]\nsrc_hex = \"8345\"\n"                               // no text
            "[[entry]]\nsrc_hex = \"8346\"\nen = \"msg\"\nram_addr = 0x80050000\n"
            "entry2 = 1\n");
    t.write("b.TOML", "[[entry]]\nsrc_hex = \"8347\"\nen = \"upper\"\n");
    // A folder whose name ends in .toml must be passed over, not opened as a table file.
    std::system(("mkdir -p '" + t.dir.path + "/translations/x.toml'").c_str());
    t.write("c.toml", "[[entry]\nbroken");
    // An entry key that holds plain numbers instead of tables adds no entries, but the glyph label
    // in the same file still loads.
    t.write("d.toml", "entry = [1, 2]\n[[glyph_label]]\naddr = 0x80060000\nsrc_hex = \"8341\"\nen = \"Hi\"\n");
    const std::string out = load(t);
    // The four entries are ABCD, Later, five and msg. The two files are a.toml and d.toml: b.TOML
    // has an upper-case suffix, c.toml does not parse and x.toml is a folder.
    EXPECT_EQ(out, "[xlate] loaded 4 entries + 1 glyph-labels + 0 vram-patches + 1 msg-inplace from 2 file(s) in " +
                       t.dir.path + "/translations (lang=en apply=on)\n");
    std::lock_guard<std::mutex> lock(xlate::g_mtx);
    const uint8_t later[] = {0x83, 0x41, 0x83, 0x42, 0x83, 0x43, 0x83, 0x44};
    EXPECT_EQ(xlate::g_table.at(xlate::record_hash(later, 8)).text, "Later");
    const uint8_t five[] = {0x83, 0x41};
    EXPECT_EQ(xlate::g_table.at(xlate::record_hash(five, 2)).text, "five");
    // Four entries were counted but two share one source, so the table keeps three: Later, five
    // and the one for 83 46. The entry with ram_addr is in this table as well as in g_msg_inplace.
    EXPECT_EQ(xlate::g_table.size(), 3u);
    ASSERT_EQ(xlate::g_msg_inplace.size(), 1u);
    EXPECT_EQ(xlate::g_msg_inplace[0].ram_addr, 0x80050000u);
    EXPECT_TRUE(xlate::g_apply_armed.load());
}

TEST_F(Xlate, HexDecoding)
{
    // Upper and lower case digits mix freely, and the odd fifth digit is dropped.
    EXPECT_EQ(xlate::hex_to_bytes("0aFf1"), (std::vector<uint8_t>{0x0A, 0xFF}));
    // One character that is not a hex digit empties the whole result; the digits around it are not
    // salvaged.
    EXPECT_TRUE(xlate::hex_to_bytes("0x12").empty());
    EXPECT_TRUE(xlate::hex_to_bytes("12,34").empty());
    // Halfwords are read low byte first: 34 12 becomes 0x1234.
    EXPECT_EQ(xlate::hex_to_halfwords("34127856"), (std::vector<uint16_t>{0x1234, 0x5678}));
    EXPECT_TRUE(xlate::hex_to_halfwords("341278").empty());   // three bytes
    EXPECT_EQ(xlate::record_hash(nullptr, 0), 0x14650fb0739d0383ull);
}

TEST_F(Xlate, LabelsAndPatchesRecordRules)
{
    Tables t;
    t.write("l.toml",
            "[[glyph_label]]\naddr = 0x80060000\nsrc_hex = \"83418342\"\nen = \"AB\"\n"            // width 4
            "[[glyph_label]]\naddr = 0x80060010\nsrc_hex = \"83418342\"\nen = \"AB\"\nwidth = 3\n"  // dropped
            "[[glyph_label]]\naddr = 0\nsrc_hex = \"8341\"\nen = \"AB\"\n"                          // dropped
            "[[vram_patch]]\nx = 1000\ny = 0\nw = 30\nh = 1\nsrc_hex = \"00\"\nen_hex = \"00\"\n"   // dropped
            "[[vram_patch]]\nx = 10\ny = 20\nw = 2\nh = 1\nsrc_hex = \"01000200\"\nen_hex = \"03000400\"\n"
            "[[vram_patch]]\nx = 10\ny = 20\nw = 2\nh = 1\nsrc_hex = \"01000200\"\n"              // no replacement
            "[[vram_patch]]\nx = 10\ny = 20\nw = 2\nh = 1\nsrc_hex = \"01000200\"\nde_hex = \"05000600\"\n"
            "[[msg_sep]]\naddr = 0x80070000\n[[msg_sep]]\naddr = 0\n");
    load(t, "de");
    std::lock_guard<std::mutex> lock(xlate::g_mtx);
    ASSERT_EQ(xlate::g_glyph_labels.size(), 1u);
    // Without a width key the label takes the length of its source, here the four bytes 83 41 83
    // 42. The second label asks for 3, less than its source needs. An odd width alone is no reason
    // to drop a label: the pass test below loads one of 7.
    EXPECT_EQ(xlate::g_glyph_labels[0].width, 4u);
    // Of the five patches, the first would end at x = 1000 + 30 = 1030, past the 1024-pixel width,
    // and its one-byte source cannot fill 30 pixels. The one with neither en_hex nor de_hex goes
    // too, which leaves two.
    ASSERT_EQ(xlate::g_vram_patches.size(), 2u);   // the en_hex fallback, then de_hex
    EXPECT_EQ(xlate::g_vram_patches[0].replacement, (std::vector<uint16_t>{3, 4}));
    EXPECT_EQ(xlate::g_vram_patches[1].replacement, (std::vector<uint16_t>{5, 6}));
    EXPECT_EQ(xlate::g_msg_seps.size(), 1u);
    EXPECT_EQ(xlate::g_msg_sep_pending.load(), 1);
}

TEST_F(Xlate, NoApplyLanguagesLoadEntriesOnlyAndCaptureStillMarks)
{
    Tables t;
    t.write("a.toml", std::string("[[entry]]\nsrc_hex = \"") + hex(kPotion) + "\"\nen = \"Potion\"\n"
                      "[[glyph_label]]\naddr = 0x80060000\nsrc_hex = \"8341\"\nen = \"A\"\n");
    setenv("PSX_XLATE_CAPTURE", "1", 1);
    const std::string out = load(t, "jp");
    EXPECT_NE(out.find("loaded 1 entries + 0 glyph-labels"), std::string::npos) << out;
    EXPECT_NE(out.find("(lang=jp apply=off)"), std::string::npos) << out;
    EXPECT_TRUE(xlate::g_capture_on.load());
    poke_bytes(0x100000, kPotion);
    // Ends the record right after its last byte; without it the reader would go on into whatever
    // RAM holds next.
    poke_bytes(0x100000 + kPotion.size(), {0});
    g_ctx.gpr[4] = 0x80100000;
    text_xlate_on_dispatch(&g_ctx, 0x80012340);
    EXPECT_EQ(g_ctx.gpr[4], 0x80100000u);   // nothing replaced
    {
        std::lock_guard<std::mutex> lock(xlate::g_mtx);
        // Capture does not depend on replacement: with apply off the string is still recorded, and
        // in_table tells that the loaded entries already cover it.
        ASSERT_EQ(xlate::g_inv.size(), 1u);
        EXPECT_TRUE(xlate::g_inv.begin()->second.in_table);
    }
    // "2" leaves capture mode as it was; "0" switches it off.
    setenv("PSX_XLATE_CAPTURE", "2", 1);
    load(t, "jp");
    EXPECT_TRUE(xlate::g_capture_on.load());
    setenv("PSX_XLATE_CAPTURE", "0", 1);
    load(t, "jp");
    EXPECT_FALSE(xlate::g_capture_on.load());
}

TEST_F(Xlate, SetLanguageRules)
{
    Tables t;
    t.write("a.toml", "[[entry]]\nsrc_hex = \"83418342\"\nen = \"AB\"\n");
    load(t, "en");
    testing::internal::CaptureStderr();
    text_xlate_set_language("en");   // the same language: no reload
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    // The environment wins over the argument: the call asks for "de" and the load reports "fr".
    setenv("PSX_LANG", "fr", 1);
    testing::internal::CaptureStderr();
    text_xlate_set_language("de");
    EXPECT_NE(testing::internal::GetCapturedStderr().find("(lang=fr apply=on)"), std::string::npos);
    // Has to go before the null call, or PSX_LANG would supply a language again. With none from
    // either side the language is empty and apply is off.
    unsetenv("PSX_LANG");
    testing::internal::CaptureStderr();
    text_xlate_set_language(nullptr);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("(lang= apply=off)"), std::string::npos);
    EXPECT_FALSE(xlate::g_apply_armed.load());
}

TEST_F(Xlate, NoFolderLoadsNothingAndPrintsNothing)
{
    // Calls text_xlate_init directly because load() takes a Tables, whose constructor would create
    // the very folder that has to be absent.
    CoreTempDir base;
    testing::internal::CaptureStderr();
    text_xlate_init(base.path.c_str(), "en");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_FALSE(xlate::g_apply_armed.load());
}

TEST_F(Xlate, TheWinnerOfTwoFilesDoesNotDependOnCreationOrder)
{
    // Directory listings come in no promised order, and creation order can influence it. Both
    // orders must give "fromB", so the later file name wins.
    for (int order = 0; order < 2; order++) {
        Tables t;
        const std::string a = "[[entry]]\nsrc_hex = \"83418342\"\nen = \"fromA\"\n";
        const std::string b = "[[entry]]\nsrc_hex = \"83418342\"\nen = \"fromB\"\n";
        if (order == 0) {
            t.write("a.toml", a);
            t.write("b.toml", b);
        } else {
            t.write("b.toml", b);
            t.write("a.toml", a);
        }
        load(t);
        const uint8_t k[] = {0x83, 0x41, 0x83, 0x42};
        // Lives to the end of this pass of the loop, so the mutex is free again when the next pass
        // loads.
        std::lock_guard<std::mutex> lock(xlate::g_mtx);
        EXPECT_EQ(xlate::g_table.at(xlate::record_hash(k, 4)).text, "fromB") << order;
    }
}

//---- reader and encoder --------------------------------------------------------------------------
TEST_F(Xlate, RecordReaderLimitsAndCounts)
{
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        bool ok;
    };
    const std::vector<Case> cases = {
        {"511 letters", std::vector<uint8_t>(511, 'a'), true},
        {"512 letters", std::vector<uint8_t>(512, 'a'), false},
        {"2 letters", {'a', 'b'}, false},
        {"3 letters", {'a', 'b', 'c'}, true},
        {"one two-byte character", {0x82, 0xA0}, false},
        {"two two-byte characters", {0x82, 0xA0, 0x82, 0xA2}, true},
        {"81 FF", {0x81, 0xFF}, false},
    };
    uint8_t buf[512];
    for (const Case& c : cases) {
        // Overwrites what the previous, perhaps longer, case left behind. The 0x400 bytes reach
        // beyond the longest case (512 letters and its NUL), so no stale zero can end a record
        // early.
        std::memset(g_psx_ram + 0x100000, 0xEE, 0x400);
        poke_bytes(0x100000, c.bytes);
        poke_bytes(0x100000 + c.bytes.size(), {0});
        uint32_t len = 0;
        int32_t term = -1;
        // The lower limit goes by bytes, not characters: two letters (2 bytes) fail while two
        // two-byte characters (4 bytes) pass. At the top, 511 bytes pass and 512 do not.
        EXPECT_EQ(xlate::sj_read_record(g_psx_ram, 0x80100000, buf, &len, &term), c.ok) << c.name;
        if (c.ok) {
            EXPECT_EQ(len, c.bytes.size()) << c.name;
            EXPECT_EQ(term, xlate::TERM_NUL) << c.name;
        }
    }
    poke_bytes(0x100000, {'a', 'b', 'c', 0xFF, 0xFF});
    uint32_t len = 0;
    int32_t term = 0;
    ASSERT_TRUE(xlate::sj_read_record(g_psx_ram, 0x80100000, buf, &len, &term));
    // The FF FF pair ends the record and is not counted in its length.
    EXPECT_EQ(len, 3u);
    EXPECT_EQ(term, xlate::TERM_FFFF);
}

TEST_F(Xlate, TableEncoderOrders)
{
    std::vector<uint8_t> out;
    xlate::sj_transcode("Hello", out);
    // Letters become fullwidth, high byte first. 'H' is the eighth capital: 82 60 + 7 = 82 67. 'e'
    // is the fifth small letter: 82 81 + 4 = 82 85.
    EXPECT_EQ(out, (std::vector<uint8_t>{0x82, 0x67, 0x82, 0x85, 0x82, 0x8C, 0x82, 0x8C, 0x82, 0x8F}));
    out.clear();
    xlate::sj_transcode("\xEF\xBC\xA1!\n\xF0", out);   // fullwidth A, '!', line feed, a bad byte
    // A character that is already fullwidth gives the same code as its plain form, a line feed
    // stays one byte, and the undecodable byte becomes a fullwidth space, 81 40.
    EXPECT_EQ(out, (std::vector<uint8_t>{0x82, 0x60, 0x81, 0x49, 0x0A, 0x81, 0x40}));
}

// PSX_XLATE_LE is read once: a child process sees it set from the start.
int hello_low_byte_first(void)
{
    // Must come before the first call of the encoder in this process, or the setting is ignored.
    setenv("PSX_XLATE_LE", "1", 1);
    std::vector<uint8_t> out;
    xlate::sj_transcode("Hello", out);
    const std::vector<uint8_t> want = {0x67, 0x82, 0x85, 0x82, 0x8C, 0x82, 0x8C, 0x82, 0x8F, 0x82};
    return out == want ? 0 : 1;
}

TEST_F(Xlate, TableEncoderLowByteFirst)
{
    // This style starts the test program afresh for the child. A plain fork would inherit a
    // setting that earlier tests had already caused to be read.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(std::exit(hello_low_byte_first()), ::testing::ExitedWithCode(0), "");
}

//---- replacement through the hook ----------------------------------------------------------------
// A table of entries (src bytes, text, term) loaded with apply on.
void load_entries(const Tables& t, const std::vector<std::pair<std::vector<uint8_t>, std::string>>& entries,
                  const char* extra = "")
{
    // The second member of each pair is pasted in as raw TOML lines, so it can carry a term key
    // beside the text.
    std::string toml;
    for (const auto& [src, text] : entries) toml += "[[entry]]\nsrc_hex = \"" + hex(src) + "\"\n" + text + "\n";
    t.write("t.toml", toml + extra);
    load(t);
}

TEST_F(Xlate, TermsAndLineFeeds)
{
    Tables t;
    const std::vector<uint8_t> a = {0x83, 0x41, 0x83, 0x42}, b = {0x83, 0x43, 0x83, 0x44};
    load_entries(t, {{a, "en = \"A\\nB\"\nterm = \"ffff\""}, {b, "en = \"A\\nB\""}});
    poke_bytes(0x100000, a);
    poke_bytes(0x100004, {0});
    poke_bytes(0x100010, b);
    poke_bytes(0x100014, {0});
    g_ctx.gpr[4] = 0x80100000;
    text_xlate_on_dispatch(&g_ctx, 0x80012340);
    const uint32_t s = g_ctx.gpr[4];
    EXPECT_EQ(s, (0x801FFF00u - 0x900) & ~7u);
    // The record in RAM ends in NUL, yet the copy ends in FF FF: the entry's term chooses the
    // ending. With that term the line feed becomes FE FF.
    EXPECT_EQ(peek_bytes(s & 0x1FFFFF, 8), (std::vector<uint8_t>{0x82, 0x60, 0xFE, 0xFF, 0x82, 0x61, 0xFF, 0xFF}));
    g_ctx.gpr[4] = 0x80100010;
    text_xlate_on_dispatch(&g_ctx, 0x80012340);
    // Without a term the copy ends in a single zero and the line feed is dropped, leaving A and B
    // side by side.
    EXPECT_EQ(peek_bytes(g_ctx.gpr[4] & 0x1FFFFF, 5), (std::vector<uint8_t>{0x82, 0x60, 0x82, 0x61, 0x00}));
    EXPECT_EQ(peek_bytes(0x100000, 4), a);   // the game's own string is untouched
    EXPECT_EQ(xlate::g_hits.load(), 2u);
}

// PSX_XLATE_ALLOW_NUL is read once: run in a child process.
int control_byte_replaced_with_allow_nul(void)
{
    // Set before the load and the dispatch, so the first read of the variable in this process sees
    // it.
    setenv("PSX_XLATE_ALLOW_NUL", "1", 1);
    Tables t;
    const std::vector<uint8_t> src = {0x83, 0x41, 0x05, 0x83, 0x42};
    load_entries(t, {{src, "en = \"X\""}});
    poke_bytes(0x100000, src);
    poke_bytes(0x100005, {0});
    g_ctx.gpr[4] = 0x80100000;
    text_xlate_on_dispatch(&g_ctx, 0x80012340);
    return g_ctx.gpr[4] != 0x80100000u ? 0 : 1;
}

TEST_F(Xlate, ControlBytesInANulEndedRecord)
{
    struct Case {
        uint8_t control;
        bool replaced;
    };
    // The control byte sits between two characters. 05 keeps the string from being replaced
    // although the entry's source matches it byte for byte; a line feed and 10 do not.
    for (const Case c : {Case{0x05, false}, Case{0x0A, true}, Case{0x10, true}}) {
        Tables t;
        const std::vector<uint8_t> src = {0x83, 0x41, c.control, 0x83, 0x42};
        load_entries(t, {{src, "en = \"X\""}});
        poke_bytes(0x100000, src);
        poke_bytes(0x100005, {0});
        // Set again on each pass, because a successful replacement leaves the register pointing at
        // the copy.
        g_ctx.gpr[4] = 0x80100000;
        text_xlate_on_dispatch(&g_ctx, 0x80012340);
        EXPECT_EQ(g_ctx.gpr[4] != 0x80100000u, c.replaced) << int(c.control);
    }
}

TEST_F(Xlate, ControlBytesReplacedWithAllowNul)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(std::exit(control_byte_replaced_with_allow_nul()), ::testing::ExitedWithCode(0), "");
}

TEST_F(Xlate, TwoRegistersGetTheirOwnCopies)
{
    Tables t;
    const std::vector<uint8_t> a = {0x83, 0x41, 0x83, 0x42}, b = {0x83, 0x43, 0x83, 0x44};
    load_entries(t, {{a, "en = \"First\""}, {b, "en = \"Second\""}});
    poke_bytes(0x100000, a);
    poke_bytes(0x100004, {0});
    poke_bytes(0x100010, b);
    poke_bytes(0x100014, {0});
    g_ctx.gpr[4] = 0x80100000;
    g_ctx.gpr[5] = 0x80100010;
    text_xlate_on_dispatch(&g_ctx, 0x80012340);
    std::vector<uint8_t> first, second;
    xlate::sj_transcode("First", first);
    xlate::sj_transcode("Second", second);
    first.push_back(0);
    second.push_back(0);
    EXPECT_EQ(peek_bytes(g_ctx.gpr[4] & 0x1FFFFF, first.size()), first);
    EXPECT_EQ(peek_bytes(g_ctx.gpr[5] & 0x1FFFFF, second.size()), second);
    // The second copy lies below the first with at least two bytes between its terminator and the
    // first copy; the + 1 turns the strict comparison into "at most".
    EXPECT_LT(g_ctx.gpr[5] + second.size() + 2, g_ctx.gpr[4] + 1);
    EXPECT_EQ(g_ctx.gpr[5] % 8, 0u);
    // A copy handed on to another function is not read back as game text.
    const uint64_t hits = xlate::g_hits.load();
    // Leaves a0 as the register under test; it still points at the copy made by the first
    // dispatch.
    g_ctx.gpr[5] = 0;
    text_xlate_on_dispatch(&g_ctx, 0x80012340);
    EXPECT_EQ(xlate::g_hits.load(), hits);
}

//---- fixed-address passes ------------------------------------------------------------------------
TEST_F(Xlate, LabelMessageAndSeparatorPassesAndTheirRhythm)
{
    Tables t;
    const std::vector<uint8_t> label = {0x83, 0x41, 0x83, 0x42, 0x83, 0x43, 0x00};
    const std::vector<uint8_t> msg = {0x83, 0x41, 0x83, 0x42};
    t.write("p.toml", "[[glyph_label]]\naddr = 0x80060000\nsrc_hex = \"" + hex(label) +
                          "\"\nen = \"A\"\nwidth = 7\n"
                          "[[entry]]\nsrc_hex = \"" + hex(msg) + "\"\nen = \"Long message\"\nram_addr = 0x80061000\n"
                          "[[msg_sep]]\naddr = 0x80062000\n");
    load(t);
    poke_bytes(0x60000, std::vector<uint8_t>(16, 0x11));   // not there yet
    // Zero argument registers give the hook no strings to replace, so the changes below come from
    // the fixed-address passes.
    g_ctx.gpr[4] = g_ctx.gpr[5] = g_ctx.gpr[6] = g_ctx.gpr[7] = 0;
    text_xlate_on_dispatch(&g_ctx, 0x80012340);   // call 0: passes run, nothing matches
    EXPECT_EQ(xlate::g_glyph_pending.load(), 1);
    poke_bytes(0x60000, label);
    poke_bytes(0x61000, msg);
    poke_bytes(0x61004, {0x00});
    poke_bytes(0x62000, {0x40, 0x81});
    // Call 0 was the one above, so this loop makes the 511 calls numbered 1 to 511. The passes run
    // when the call number is a multiple of 512.
    for (int i = 1; i < 512; i++) text_xlate_on_dispatch(&g_ctx, 0x80012340);
    EXPECT_EQ(xlate::g_glyph_pending.load(), 1);   // calls 1..511 run no pass
    text_xlate_on_dispatch(&g_ctx, 0x80012340);    // call 512
    EXPECT_EQ(xlate::g_glyph_pending.load(), 0);
    // Labels are stored low byte first: 82 60 lies in RAM as 60 82. The 7-byte width is filled
    // with two fullwidth spaces and a last zero byte.
    EXPECT_EQ(peek_bytes(0x60000, 7), (std::vector<uint8_t>{0x60, 0x82, 0x40, 0x81, 0x40, 0x81, 0x00}));
    // The slot is as long as the source, 4 bytes, so the text is cut to two whole characters and
    // the zero at 0x61004 stays in place.
    EXPECT_EQ(peek_bytes(0x61000, 5), (std::vector<uint8_t>{0x6B, 0x82, 0x8F, 0x82, 0x00}));   // "Lo", cut
    EXPECT_EQ(peek_bytes(0x62000, 2), (std::vector<uint8_t>{0xFF, 0xFF}));
    // A reload makes them due again; the rhythm goes on from g_calls (now 513).
    poke_bytes(0x60000, label);
    load(t);
    // Loading does not restart g_calls. These are calls 513 to 1023, and none of them is a
    // multiple of 512.
    for (int i = 513; i < 1024; i++) text_xlate_on_dispatch(&g_ctx, 0x80012340);
    EXPECT_EQ(xlate::g_glyph_pending.load(), 1);
    text_xlate_on_dispatch(&g_ctx, 0x80012340);   // call 1024
    EXPECT_EQ(xlate::g_glyph_pending.load(), 0);
}

TEST_F(Xlate, InventoryHoldsAtMost60000Records)
{
    setenv("PSX_XLATE_CAPTURE", "1", 1);
    // Capture needs neither a folder nor a language; the call is made so that the variable set
    // above is read.
    text_xlate_init(nullptr, nullptr);
    {
        std::lock_guard<std::mutex> lock(xlate::g_mtx);
        // The loop watches the size, not the index, because emplace adds nothing for a key that is
        // already there.
        for (uint64_t i = 0; xlate::g_inv.size() < xlate::INV_MAX; i++) xlate::g_inv.emplace(i, xlate::CaptureRecord{});
    }
    poke_bytes(0x100000, kPotion);
    poke_bytes(0x100000 + kPotion.size(), {0});
    g_ctx.gpr[4] = 0x80100000;
    text_xlate_on_dispatch(&g_ctx, 0x80012340);
    std::lock_guard<std::mutex> lock(xlate::g_mtx);
    EXPECT_EQ(xlate::g_inv.size(), xlate::INV_MAX);
    // A full inventory turns the new record away instead of dropping an old one for it.
    EXPECT_EQ(xlate::g_inv.count(xlate::record_hash(kPotion.data(), kPotion.size())), 0u);
}

//---- on the interpreter --------------------------------------------------------------------------
// caller at CODE: jal CALLEE; then jumps to clean RAM. CALLEE opens a 2 KiB
// frame, zeroes it, then loads the first byte of its a0 record into t0 and
// a0 into v0.
TEST_F(Xlate, InterpretedCallReadsItsCopyIntact)
{
    interp_machine_reset(&g_ctx);
    Tables t;
    load_entries(t, {{kPotion, "en = \"Potion\""}});
    constexpr uint32_t CODE = 0x80100000, CALLEE = 0x80100100, CLEAN = 0x80008000;
    constexpr uint32_t A0 = 4, V0 = 2, T0 = 8, T1 = 9, SP = 29, RA = 31;
    // jal returns to the word after its delay slot, which is the jump to CLEAN, the same address
    // the dispatcher is given below as its third argument.
    poke_words(CODE & 0x1FFFFFFF, {J(3, CALLEE), NOP, J(2, CLEAN), NOP});
    // Zeroes the frame word by word (end pointer in $t2), then reads the record.
    poke_words(CALLEE & 0x1FFFFFFF,
               {ADDIU(SP, SP, static_cast<uint32_t>(-2048)), ADDIU(T1, SP, 0), ADDIU(10, SP, 2048),
                I(43, T1, 0, 0), ADDIU(T1, T1, 4), I(5, T1, 10, static_cast<uint32_t>(-3)) /* bne t1,t2 */, NOP,
                I(36, A0, T0, 0) /* lbu t0,0(a0) */, ADDU(V0, A0, 0), ADDIU(SP, SP, 2048), JR(RA), NOP});
    poke_bytes(0x180000, kPotion);
    poke_bytes(0x180000 + kPotion.size(), {0});
    g_ctx.gpr[A0] = 0x80180000;
    psx_dispatch_impl(&g_ctx, CODE, CLEAN);   // the call is handed to the dispatcher, whose hook replaces a0
    // This is 0x801FF600. The callee's frame covers 0x801FF700 to 0x801FFEFF, so its zeroing stops
    // 256 bytes above the copy. A copy placed inside the frame would be wiped before the callee
    // reads it, and $t0 would be 0.
    const uint32_t s = (0x801FFF00u - 0x900) & ~7u;
    EXPECT_EQ(g_ctx.gpr[V0], s);
    EXPECT_EQ(g_ctx.gpr[T0], 0x82u);   // 'P' in fullwidth: 82 6F
    std::vector<uint8_t> want;
    xlate::sj_transcode("Potion", want);
    want.push_back(0);
    EXPECT_EQ(peek_bytes(s & 0x1FFFFF, want.size()), want);
    (void)RA;
}

//---- VRAM and JSON -------------------------------------------------------------------------------
void vram_put(int32_t x, int32_t y, std::initializer_list<uint16_t> px, int32_t w)
{
    int32_t i = 0;
    for (uint16_t p : px) {
        // Row by row: with w = 2 at (10,20) the fourth pixel goes to (11,21). w must not be 0.
        gr_vram_write(x + i % w, y + i / w, p);
        i++;
    }
}

uint16_t s_vram[1024 * 512];

TEST_F(Xlate, VramPatchesAndTheirReplies)
{
    gr_install_backend(nullptr, GR_KIND_SOFTWARE);
    gr_init(s_vram);
    Tables t;
    t.write("v.toml", "[[vram_patch]]\nx = 10\ny = 20\nw = 2\nh = 2\nsrc_hex = \"0100020003000400\"\n"
                      "en_hex = \"1100120013001400\"\n");
    load(t);
    vram_put(10, 20, {1, 2, 3, 4}, 2);
    // Reaches one of the patch's two rows. The patch waits for an upload that covers its whole
    // rectangle, even though the pixels already match.
    text_xlate_vram_upload(10, 20, 2, 1);   // covers half of it
    EXPECT_EQ(gr_vram_read(10, 20), 1);
    vram_put(10, 20, {1, 2, 3, 5}, 2);      // one pixel differs
    text_xlate_vram_upload(0, 0, 64, 64);
    EXPECT_EQ(gr_vram_read(10, 20), 1);
    vram_put(10, 20, {1, 2, 3, 4}, 2);
    text_xlate_vram_upload(10, 20, 2, 2);
    EXPECT_EQ(gr_vram_read(11, 21), 0x14);
    vram_put(10, 20, {1, 2, 3, 4}, 2);
    text_xlate_vram_upload(0, 0, 1024, 512);
    char buf[4096];
    int32_t n = text_xlate_debug_json("vpatch", buf, sizeof buf);
    // Two uploads applied the patch, the exact rectangle and the full screen. The command itself
    // finds the replacement pixels in place, not the source, so applied_now is 0.
    EXPECT_EQ(std::string(buf, n), "{\"applied_now\":0,\"patches\":[{\"x\":10,\"y\":20,\"w\":2,\"h\":2,\"applied\":2}]}");
    // With apply off "vpatch" writes nothing.
    vram_put(10, 20, {1, 2, 3, 4}, 2);
    load(t, "off");
    {
        std::lock_guard<std::mutex> lock(xlate::g_mtx);
        ASSERT_EQ(xlate::g_vram_patches.size(), 0u);
    }
    Tables t2;
    t2.write("v.toml", "[[vram_patch]]\nx = 10\ny = 20\nw = 2\nh = 2\nsrc_hex = \"0100020003000400\"\n"
                       "en_hex = \"1100120013001400\"\n");
    load(t2);
    xlate::g_apply_armed = false;   // replacement switched off with the patch still loaded
    n = text_xlate_debug_json("vpatch", buf, sizeof buf);
    // The count starts from 0 with the newly loaded patch. The source pixels are in place, so the
    // cleared flag alone holds the replacement back.
    EXPECT_EQ(std::string(buf, n), "{\"applied_now\":0,\"patches\":[{\"x\":10,\"y\":20,\"w\":2,\"h\":2,\"applied\":0}]}");
    EXPECT_EQ(gr_vram_read(10, 20), 1);
    xlate::g_apply_armed = true;
    n = text_xlate_debug_json("vpatch", buf, sizeof buf);
    EXPECT_EQ(std::string(buf, n).substr(0, 16), "{\"applied_now\":1");
}

TEST_F(Xlate, JsonCommands)
{
    Tables t;
    // After C++ and TOML unescaping the text is five characters: q, a double quote, b, a backslash
    // and the byte 01. The reply must escape the last two and the quote again.
    t.write("a.toml", "[[glyph_label]]\naddr = 0x80060000\nsrc_hex = \"8341\"\nen = \"q\\\"b\\\\\\u0001\"\n");
    setenv("PSX_XLATE_CAPTURE", "1", 1);
    load(t);
    char buf[4096];
    int32_t n = text_xlate_debug_json("glyph", buf, sizeof buf);
    EXPECT_EQ(std::string(buf, n),
              "[{\"addr\":\"80060000\",\"width\":2,\"patched\":false,\"en\":\"q\\\"b\\\\\\u0001\"}]");
    n = text_xlate_debug_json(nullptr, buf, sizeof buf);
    // Compares the first 45 characters, so the order of the leading fields is fixed while the
    // counts after them may change.
    EXPECT_EQ(std::string(buf, n).substr(0, 45), "{\"lang\":\"en\",\"apply\":true,\"capture\":true,\"tab");
    // todo: a captured record without an entry, then a reload that adds one.
    poke_bytes(0x100000, kPotion);
    poke_bytes(0x100000 + kPotion.size(), {0});
    g_ctx.gpr[4] = 0x80100000;
    text_xlate_on_dispatch(&g_ctx, 0x80012340);
    n = text_xlate_debug_json("todo", buf, sizeof buf);
    EXPECT_NE(std::string(buf, n).find("\"hex\":\"" + hex(kPotion) + "\"}]"), std::string::npos) << buf;
    t.write("b.toml", "[[entry]]\nsrc_hex = \"" + hex(kPotion) + "\"\nen = \"Potion\"\n");
    testing::internal::CaptureStderr();
    // Reads the folder again and so picks up b.toml, written after the first load. The capture
    // around it just keeps the summary line out of the test output.
    n = text_xlate_debug_json("reload", buf, sizeof buf);
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(std::string(buf, n), "{\"reloaded\":true,\"entries\":1}");
    n = text_xlate_debug_json("todo", buf, sizeof buf);
    EXPECT_EQ(std::string(buf, n), "[]");
    n = text_xlate_debug_json("all", buf, sizeof buf);
    EXPECT_NE(std::string(buf, n).find("\"xl\":true"), std::string::npos);
    // A small buffer: the reply stays inside it and its length is what was written.
    char small[200];
    // Non-zero filling, so the terminator that strlen finds is one the call has written.
    std::memset(small, 0x5A, sizeof small);
    n = text_xlate_debug_json("stats", small, 200);
    EXPECT_LT(n, 200);
    EXPECT_EQ(static_cast<size_t>(n), std::strlen(small));
    EXPECT_EQ(text_xlate_debug_json("stats", nullptr, 10), 0);
}

}  // namespace
