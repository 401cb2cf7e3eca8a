// mdec_snapshot_test.cpp - the MDEC snapshot section and the diagnostics getters.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "devices/mdec.h"
#include "mdec_test_util.h"

// Puts the decoder into a known state, saves it to bytes, re-initialises or corrupts, and checks
// what a restore brings back. The decoder and the cycle counter are global, so the fixture resets
// both and loads flat tables before each test. States are built by sending a decode command and
// then some or all of its parameter words, and are compared through the output bytes, the status
// word or a second snapshot. Patches go straight to byte offsets, so the tests pin the section
// layout: a 340-byte head, followed by waiting input halfwords or output bytes.
extern uint64_t psx_cycle_count;

namespace {

// The buffer is sized from the current state, so nothing may touch the decoder between the two
// calls. EXPECT is used because a gtest ASSERT cannot return from a function that yields a value.
std::vector<uint8_t> take_snapshot()
{
    std::vector<uint8_t> s(mdec_snapshot_bytes());
    EXPECT_EQ(mdec_snapshot_write(s.data()), 1);
    return s;
}

// Writes the low byte first, matching get_u32, whatever the byte order of the host.
void put_u32(std::vector<uint8_t>* s, size_t off, uint32_t v)
{
    for (int i = 0; i < 4; i++) (*s)[off + i] = uint8_t(v >> (8 * i));
}

void put_i64(std::vector<uint8_t>* s, size_t off, int64_t v)
{
    // The cast to unsigned makes the shift bring in zeros, and -1 becomes eight 0xFF bytes.
    for (int i = 0; i < 8; i++) (*s)[off + i] = uint8_t(uint64_t(v) >> (8 * i));
}

uint32_t get_u32(const std::vector<uint8_t>& s, size_t off)
{
    // Only the top byte needs the cast: 0x80 << 24 does not fit in a signed int, while the lower
    // three terms do.
    return s[off] | s[off + 1] << 8 | s[off + 2] << 16 | uint32_t(s[off + 3]) << 24;
}

int restore(const std::vector<uint8_t>& s) { return mdec_snapshot_read(s.data(), uint32_t(s.size())); }

// Two macroblocks at 24 bits: 1,536 bytes of output from 12 words.
std::vector<uint32_t> two_macroblocks()
{
    // The two macroblocks differ in colour, so output resumed in the wrong one would not compare
    // equal. Each is six blocks of two halfwords, which gives 24 halfwords or 12 words.
    std::vector<uint16_t> hw = mdec_flat_macroblock(MDEC_DC_ZERO, MDEC_DC_ZERO, MDEC_DC_MAX);
    const std::vector<uint16_t> second = mdec_flat_macroblock(MDEC_DC_MAX, MDEC_DC_MIN, MDEC_DC_ZERO);
    hw.insert(hw.end(), second.begin(), second.end());
    return mdec_pack(hw);
}

class MdecSnapshot : public ::testing::Test {
protected:
    void SetUp() override
    {
        psx_cycle_count = 0;
        // Initialising clears the tables, so the upload has to come after it.
        mdec_init();
        mdec_load_flat_tables();
    }
};

TEST_F(MdecSnapshot, IdleSectionIsTheHeadAlone)
{
    // Started afresh so that no input or output is held and the size is the fixed part only.
    mdec_init();
    EXPECT_EQ(mdec_snapshot_bytes(), 340u);
    const std::vector<uint8_t> s = take_snapshot();
    EXPECT_EQ(get_u32(s, 0), 2u);                                 // version
    EXPECT_EQ(mdec_snapshot_validate(s.data(), uint32_t(s.size())), 1);
    EXPECT_EQ(mdec_snapshot_write(nullptr), 0);
}

TEST_F(MdecSnapshot, PendingOutputResumesAtTheSameByte)
{
    const std::vector<uint32_t> mb = mdec_pack(mdec_flat_macroblock(MDEC_DC_MAX, MDEC_DC_ZERO, MDEC_DC_MAX));
    mdec_send(mdec_decode_cmd(MDEC_OUT_24BIT, mb.size()));
    mdec_send(mb);
    uint32_t head[100];
    ASSERT_EQ(mdec_dma_read_words(head, 100), 100u);

    const std::vector<uint8_t> s = take_snapshot();
    // The whole 768-byte macroblock is stored, including the 400 bytes already read; the position
    // alone marks where reading resumes.
    EXPECT_EQ(s.size(), 340u + 768u);
    EXPECT_EQ(get_u32(s, 48), 400u);                              // output_pos
    // Reading the rest here empties the live decoder, so the later match can only come from the
    // restored section.
    const std::vector<uint8_t> rest = mdec_read_all();            // bytes 400..767

    mdec_init();
    ASSERT_EQ(restore(s), 1);
    EXPECT_EQ(mdec_read_all(), rest);
}

TEST_F(MdecSnapshot, HalfReceivedCommandResumesExactly)
{
    const std::vector<uint32_t> words = two_macroblocks();
    // Sets both DMA enable bits, which the status comparison after the restore then covers as
    // well.
    mdec_write(MDEC_PORT_STATUS, 0x60000000);
    mdec_send(mdec_decode_cmd(MDEC_OUT_24BIT, words.size()));
    for (size_t i = 0; i < 5; i++) mdec_send(words[i]);
    const uint32_t status = mdec_status_now();
    const std::vector<uint8_t> s = take_snapshot();
    // Five words are ten halfwords of two bytes each, so 20 bytes follow the head.
    EXPECT_EQ(s.size(), 340u + 10 * 2);
    for (size_t i = 5; i < words.size(); i++) mdec_send(words[i]);
    const std::vector<uint8_t> straight = mdec_read_all();
    ASSERT_EQ(straight.size(), 1536u);

    mdec_init();                                                  // tables, buffers and counts gone
    ASSERT_EQ(restore(s), 1);
    // Seven of twelve words are still to come, and the low half of the status holds that number
    // minus one, 6.
    EXPECT_EQ(mdec_status_now(), status);
    for (size_t i = 5; i < words.size(); i++) mdec_send(words[i]);
    EXPECT_EQ(mdec_read_all(), straight);
}

TEST_F(MdecSnapshot, LargestWaitingCommandRestoresRoomForAllItsParameters)
{
    // A decode of 0xFFFF words saved after three: the restored input buffer
    // must hold every halfword still to come, not just the six received.
    std::vector<uint32_t> words(0xFFFF, 0xFE00FE00u);
    mdec_send(mdec_decode_cmd(MDEC_OUT_8BIT, words.size()));
    for (int i = 0; i < 3; i++) mdec_send(words[i]);
    const std::vector<uint8_t> s = take_snapshot();

    mdec_init();
    ASSERT_EQ(restore(s), 1);
    // The count returned must be all 65,532 remaining words; a lower one would mean that input
    // stopped early.
    EXPECT_EQ(mdec_dma_write_words(words.data() + 3, uint32_t(words.size() - 3)), words.size() - 3);
    PsxMdecDebugState st;
    mdec_debug_get_state(&st);
    // 0xFFFF words are 0x1FFFE halfwords, the largest input one command can ask for.
    EXPECT_EQ(st.decode_input_end, 0x1FFFEu);
    EXPECT_EQ(st.busy, 0u);
}

TEST_F(MdecSnapshot, InconsistentSectionsAreRefusedAndChangeNothing)
{
    // Two live states to corrupt: output waiting (100 words read), and a
    // command waiting for parameters.
    const std::vector<uint32_t> words = two_macroblocks();
    mdec_send(mdec_decode_cmd(MDEC_OUT_24BIT, words.size()));
    mdec_send(words);
    uint32_t head[100];
    mdec_dma_read_words(head, 100);
    const std::vector<uint8_t> pending = take_snapshot();
    // Waiting output blocks new input, so it has to be drained before the second command can be
    // taken.
    mdec_read_all();
    mdec_send(mdec_decode_cmd(MDEC_OUT_24BIT, words.size()));
    for (size_t i = 0; i < 3; i++) mdec_send(words[i]);
    const std::vector<uint8_t> waiting = take_snapshot();
    ASSERT_EQ(waiting[64], 1);                                    // busy

    // Three words were sent, so this is 6 halfwords out of the 24 expected.
    const uint32_t n_waiting = get_u32(waiting, 324);
    // Each row breaks one rule and leaves the other fields as saved, so a refusal points at that
    // rule. The limits are hit just past the edge: position 1537 against 1536 bytes of output, or
    // 0x20000 halfwords against a maximum of 0x1FFFE. The second row cuts size - 339 bytes and so
    // leaves 339, one short of the head.
    const struct {
        const char* why;
        const std::vector<uint8_t>* base;
        size_t cut;           // bytes removed from the end
        size_t off;           // field patched, or ~0
        uint32_t value;
        bool byte;            // patch one byte instead of a u32
    } cases[] = {
        {"truncated by one byte", &pending, 1, ~size_t(0), 0, false},
        {"shorter than the head", &pending, pending.size() - 339, ~size_t(0), 0, false},
        {"version 3", &pending, 0, 0, 3, false},
        {"version 0", &pending, 0, 0, 0, false},
        {"output position past the output size", &pending, 0, 48, 1537, false},
        {"input count past the limit", &waiting, 0, 324, 0x400001, false},
        {"output size past the limit", &pending, 0, 328, 0x800001, false},
        {"input count larger than the section holds", &waiting, 0, 324, n_waiting + 1, false},
        {"waiting command expecting more than any command takes", &waiting, 0, 8, 0x20000, false},
        {"waiting command that already has every parameter", &waiting, 0, 8, n_waiting, false},
        {"a flag that is not one bit", &pending, 0, 60, 2, true},
        {"busy that is not one bit", &waiting, 0, 64, 3, true},
        {"a depth outside 0-3", &pending, 0, 62, 4, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        // Loading the good section first gives every row the same starting state, whatever the row
        // before it did.
        ASSERT_EQ(restore(*c.base), 1);
        const std::vector<uint8_t> live = take_snapshot();
        std::vector<uint8_t> bad(c.base->begin(), c.base->end() - ptrdiff_t(c.cut));
        if (c.off != ~size_t(0)) {
            if (c.byte)
                bad[c.off] = uint8_t(c.value);
            else
                put_u32(&bad, c.off, c.value);
        }
        EXPECT_EQ(mdec_snapshot_validate(bad.data(), uint32_t(bad.size())), 0);
        EXPECT_EQ(restore(bad), 0);
        // Comparing whole snapshots shows that a refused section is checked before anything is
        // stored. The cycle counter does not move in between, so the saved age cannot differ by
        // itself.
        EXPECT_EQ(take_snapshot(), live);
    }
    // A length of 400 exceeds the head, so the size alone is no ground for refusal and the null
    // pointer has to be.
    EXPECT_EQ(mdec_snapshot_validate(nullptr, 400), 0);
    EXPECT_EQ(mdec_snapshot_read(nullptr, 400), 0);
}

TEST_F(MdecSnapshot, ColourAgeTravelsAsCyclesAgo)
{
    psx_cycle_count = 1000;
    const std::vector<uint32_t> mb = mdec_pack(mdec_flat_macroblock(0, 0, 0));
    mdec_send(mdec_decode_cmd(MDEC_OUT_15BIT, mb.size()));
    mdec_send(mb);
    // Draining the output leaves the head alone in the section, with the age as its last eight
    // bytes.
    mdec_read_all();
    psx_cycle_count = 4000;
    std::vector<uint8_t> s = take_snapshot();
    int64_t age = 0;
    std::memcpy(&age, s.data() + 332, 8);
    EXPECT_EQ(age, 3000);

    // An age is turned back into a moment by subtracting it from the current count. 1000 at count
    // 3000 is valid, but 5000 would lie before cycle 0 and loads as no decode.
    const struct {
        const char* why;
        uint32_t version;
        int64_t age;
        uint64_t now;
        int64_t want_age;     // after the load
    } cases[] = {
        {"age within the run", 2, 1000, 3000, 1000},
        {"age larger than the cycle count: none", 2, 5000, 3000, -1},
        {"no colour decode", 2, -1, 3000, -1},
        {"a negative age other than -1: none", 2, -5, 3000, -1},
        {"version 1's 1000 means none", 1, 1000, 3000, -1},
        {"version 1 otherwise as version 2", 1, 999, 3000, 999},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        // The same buffer is patched for every row, so both version and age are rewritten each
        // time.
        put_u32(&s, 0, c.version);
        put_i64(&s, 332, c.age);
        psx_cycle_count = c.now;
        ASSERT_EQ(restore(s), 1);
        EXPECT_EQ(mdec_color_age_cycles(), c.want_age);
        // A real age must grow with the counter, 1000 becoming 1100, while -1 is a marker and must
        // stay put.
        psx_cycle_count = c.now + 100;
        EXPECT_EQ(mdec_color_age_cycles(), c.want_age < 0 ? -1 : c.want_age + 100);
    }
}

//---- diagnostics ----------------------------------------------------------------------------
TEST_F(MdecSnapshot, DebugStateAndEmptyTrace)
{
    const std::vector<uint32_t> words = two_macroblocks();
    mdec_write(MDEC_PORT_STATUS, 0x20000000);
    mdec_send(mdec_decode_cmd(MDEC_OUT_24BIT | MDEC_OUT_SIGNED, words.size()));
    mdec_send(words);
    mdec_dma_read_word();
    mdec_debug_dma_in_start(0x100);
    mdec_debug_dma_in_end(0x130, 12);
    mdec_debug_dma_out_start(0x200);
    mdec_debug_dma_out_end(0x200, 1);

    PsxMdecDebugState st;
    // Filling with 0xAA first exposes any checked field that the getter leaves unwritten.
    std::memset(&st, 0xAA, sizeof st);
    mdec_debug_get_state(&st);
    EXPECT_EQ(st.command, mdec_decode_cmd(MDEC_OUT_24BIT | MDEC_OUT_SIGNED, words.size()));
    EXPECT_EQ(st.expected_halfwords, 0u);
    EXPECT_EQ(st.input_count, 0u);
    EXPECT_EQ(st.output_size, 1536u);
    EXPECT_EQ(st.output_pos, 4u);
    EXPECT_EQ(st.output_depth, 2u);
    EXPECT_EQ(st.output_signed, 1u);
    EXPECT_EQ(st.output_bit15, 0u);
    // These flags are not the status bits: 1,532 bytes still wait here, yet busy and input_full
    // both read 0.
    EXPECT_EQ(st.busy, 0u);
    EXPECT_EQ(st.input_full, 0u);
    EXPECT_EQ(st.enable_dma_in, 0u);
    EXPECT_EQ(st.enable_dma_out, 1u);
    EXPECT_EQ(st.decode_macroblocks, 2u);
    EXPECT_EQ(st.decode_blocks, 12u);
    EXPECT_EQ(st.decode_stop_reason, 1u);
    EXPECT_EQ(st.decode_input_pos, 24u);
    EXPECT_EQ(st.decode_input_end, 24u);
    EXPECT_EQ(st.dma_in_words, 12u);
    EXPECT_EQ(st.dma_out_words, 1u);
    mdec_debug_get_state(nullptr);

    // The four DMA notifications above record no events, so even the widest range copies none.
    EXPECT_EQ(mdec_debug_get_event_total(), 0u);
    PsxMdecTraceEvent ev[4];
    EXPECT_EQ(mdec_debug_copy_events(0, ~0ull, ev, 4), 0u);
    mdec_debug_clear();
    EXPECT_EQ(mdec_debug_get_event_total(), 0u);
}

}  // namespace
