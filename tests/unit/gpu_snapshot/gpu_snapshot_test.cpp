// gpu_snapshot_test.cpp - the 288-byte register snapshot (layout, hold word,
// validation, reopened uploads), the co-simulation text, the render-pass
// checkpoint and state hash, and VRAM's round trip as save states move it.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "gpu/gpu.h"
#include "gpu/gpu_internal.h"
#include "gpu/gpu_render.h"
#include "gpu/gpu_render_recorder.h"
#include "gpu/gpu_services.h"
#include "gpu/gpu_snapshot.h"
#include "gpu/gpu_sw_renderer.h"
#include "../gpu_regs/gpu_regs_test_support.h"

namespace {

// Indexes handed to gr_rec_last_slot to find the latest recorded call of one kind. They have to
// match the recorder's numbering, or a lookup yields another call or null.
constexpr int32_t SLOT_DRAW_AREA = 30, SLOT_MASK = 7, SLOT_UPLOAD_OPEN = 43;

// Assembles the value byte by byte, low byte first, so an unaligned offset such as 226 works. The
// top byte is cast before its shift because a uint8_t promotes to int and could be shifted into
// the sign bit. The caller keeps off + 3 inside the vector.
uint32_t u32_at(const std::vector<uint8_t>& b, size_t off)
{
    return b[off] | b[off + 1] << 8 | b[off + 2] << 16 | static_cast<uint32_t>(b[off + 3]) << 24;
}

std::vector<uint8_t> snapshot(void)
{
    // The filler is not zero, so a byte the writer skipped would not pass for a field holding 0.
    std::vector<uint8_t> b(gpu_snapshot_bytes(), 0xCC);
    EXPECT_EQ(gpu_snapshot_write(b.data()), 1);
    return b;
}

void send(std::initializer_list<uint32_t> words)
{
    for (uint32_t w : words) {
        // Gives each word the same source address that a reset leaves in the snapshot's two
        // address fields.
        gpu_set_gp0_source(0xFFFFFFFFu);
        gpu_write_gp0(w);
    }
}

// Runs the GPU against a backend that records calls, so a test can check both the register state
// and what a load sent on to the renderer.
class GpuSnapshot : public ::testing::Test {
protected:
    void SetUp() override
    {
        gpu_test_fresh_start();
        // The recorder goes in before gpu_init, so calls made by the reset land in it. Clearing it
        // last lets a test read a count of 0 as "no backend call since setup".
        gr_install_backend(&GR_RECORDING_BACKEND, GR_KIND_SOFTWARE);
        gpu_init();
        gr_rec_reset();
    }
    void TearDown() override { gr_install_backend(nullptr, GR_KIND_SOFTWARE); }
};

TEST_F(GpuSnapshot, LayoutAfterResetAndSizeCheck)
{
    EXPECT_EQ(gpu_snapshot_bytes(), 288u);
    EXPECT_EQ(gpu_cosim_snapshot_bytes(), 288u);
    const std::vector<uint8_t> b = snapshot();
    EXPECT_EQ(u32_at(b, 216), 0xFFFFFFFFu);   // gp0_next_source_addr
    EXPECT_EQ(u32_at(b, 220), 0xFFFFFFFFu);   // gp0_cmd_source_addr
    EXPECT_EQ(u32_at(b, 280), 0x200u);        // hold word: no hold, layout bit
    EXPECT_EQ(u32_at(b, 96), 1u);             // display_disabled
    EXPECT_EQ(u32_at(b, 120), 0x200u);        // h_display_x1
    EXPECT_EQ(u32_at(b, 132), 256u);          // v_display_y2

    // Wrong sizes are refused without touching anything.
    g_gpu.texpage_x = 5;
    const uint64_t before = gpu_pass_state_hash();
    // One byte longer than a snapshot, so the claimed sizes 287 and 289 both stay within the
    // allocation. Its zeros would turn texpage_x from 5 to 0 if they were loaded, and the hash
    // would show it.
    std::vector<uint8_t> other(289, 0);
    EXPECT_EQ(gpu_snapshot_read(other.data(), 287), 0);
    EXPECT_EQ(gpu_snapshot_read(other.data(), 289), 0);
    EXPECT_EQ(gpu_snapshot_read(nullptr, 288), 0);
    EXPECT_EQ(gpu_pass_state_hash(), before);
    EXPECT_EQ(gr_rec_count(), 0u);
    EXPECT_EQ(gpu_snapshot_write(nullptr), 0);
}

TEST_F(GpuSnapshot, RoundTripRestoresEveryFieldAndReappliesTheEnvironment)
{
    // Draw area from (7, 5) to (300, 200), draw offset (-3, 9) and both mask bits. The offset is
    // an 11-bit signed field, so -3 is sent as 0x7FD and has to come back sign-extended.
    send({0xE1000000u | 0x7FFu, 0xE2000000u | 0x12345u, 0xE3000000u | 5u << 10 | 7u,
          0xE4000000u | 200u << 10 | 300u, 0xE5000000u | (0x7FFu & static_cast<uint32_t>(-3)) | 9u << 11,
          0xE6000003u});
    gpu_write_gp1(0x05000000u | 40u << 10 | 64u);
    gpu_write_gp1(0x08000000u | 0x3Fu);   // PAL, 24-bit, interlaced
    g_gpu.d24_upload_x1 = 700;
    g_gpu.d24_present_hold = 2;
    g_gpu.d24_present_skip = 1;
    g_gpu.d24_prev_disp_h = 123;
    g_gpu.polyline_prev_x = -77;
    g_gpu.polyline_color = 0x1234;
    // Gives each slot its own value, so a swapped or shifted word would show: slot 3 holds 0x3001
    // and lies at byte 144 + 12 = 156.
    for (int i = 0; i < 16; i++) g_gpu.gp0_cmd_buf[i] = 0x1000u * i + 1;
    const std::vector<uint8_t> saved = snapshot();
    // 0x200 is the layout bit, 0x100 the skip flag, and the low bits carry the hold of 2.
    EXPECT_EQ(u32_at(saved, 280), 0x302u);
    EXPECT_EQ(u32_at(saved, 276), 700u);
    EXPECT_EQ(u32_at(saved, 144 + 4 * 3), 0x3001u);
    EXPECT_EQ(saved[224] | saved[225] << 8, 0x1234);   // polyline colour: two bytes
    // The pen follows the two-byte colour with no padding, which puts this 32-bit field at 226,
    // off a 4-byte boundary.
    EXPECT_EQ(static_cast<int32_t>(u32_at(saved, 226)), -77);

    // Wipes the state and the recorded calls, so the matches below can only come from the load.
    gpu_init();
    gr_rec_reset();
    ASSERT_EQ(gpu_snapshot_read(saved.data(), 288), 1);
    EXPECT_EQ(snapshot(), saved);
    EXPECT_EQ(g_gpu.draw_offset_x, -3);
    EXPECT_EQ(g_gpu.video_mode, 1u);
    // The backend follows the restored environment.
    const GrRecordedCall* area = gr_rec_last_slot(SLOT_DRAW_AREA);
    ASSERT_NE(area, nullptr);
    EXPECT_EQ(area->a[0], 7);
    EXPECT_EQ(area->a[2], 300);
    const GrRecordedCall* mask = gr_rec_last_slot(SLOT_MASK);
    ASSERT_NE(mask, nullptr);
    EXPECT_EQ(mask->a[0], 1);
    EXPECT_EQ(mask->a[1], 1);
    const GrRecordedCall* open = gr_rec_last_slot(SLOT_UPLOAD_OPEN);
    ASSERT_NE(open, nullptr);
    // The load reports the upload state even when none is running: the call is there and its
    // argument is 0.
    EXPECT_EQ(open->a[0], 0);
}

TEST_F(GpuSnapshot, HoldWordOfBothLayouts)
{
    // With bit 9 set, skip follows bit 8: 0x203 gives hold 3 without skip, 0x303 gives hold 3 with
    // it. Without bit 9, a hold of 3 brings skip with it although bit 8 is clear, and 0x100 still
    // gives skip alone.
    const struct {
        uint32_t word, hold, skip;
    } cases[] = {{3, 3, 1}, {0x203, 3, 0}, {0x303, 3, 1}, {0x100, 0, 1}, {0x200, 0, 0}, {0, 0, 0}};
    for (const auto& c : cases) {
        std::vector<uint8_t> b = snapshot();
        for (int i = 0; i < 4; i++) b[280 + i] = static_cast<uint8_t>(c.word >> (8 * i));
        ASSERT_EQ(gpu_snapshot_read(b.data(), 288), 1);
        EXPECT_EQ(g_gpu.d24_present_hold, c.hold) << std::hex << c.word;
        EXPECT_EQ(g_gpu.d24_present_skip, c.skip) << std::hex << c.word;
    }
}

TEST_F(GpuSnapshot, LoadingMidUploadReopensTheBackendUpload)
{
    send({0xA0000000u, 10u | 20u << 16, 4u | 2u << 16, 0x11112222u});   // 8 pixels, 2 sent
    ASSERT_EQ(g_gpu.gp0_state, 2u);
    const std::vector<uint8_t> mid = snapshot();
    // Leaves the port idle, so the open upload seen after the load must come from the snapshot.
    gpu_write_gp1(0x01000000u);   // drop the transfer
    ASSERT_EQ(g_gpu.gp0_state, 0u);
    gr_rec_reset();
    ASSERT_EQ(gpu_snapshot_read(mid.data(), 288), 1);
    EXPECT_EQ(g_gpu.gp0_state, 2u);
    // The 4 x 2 rectangle is 8 pixels, or 4 words at two pixels a word; one has arrived.
    EXPECT_EQ(g_gpu.vram_write_remaining, 3u);
    const GrRecordedCall* open = gr_rec_last_slot(SLOT_UPLOAD_OPEN);
    ASSERT_NE(open, nullptr);
    EXPECT_EQ(open->a[0], 1);
}

// Stores the low size bytes of v, low byte first, and leaves the neighbouring fields alone. The
// size may be at most 4, since the shift must stay below 32.
void put(std::vector<uint8_t>& b, size_t off, uint32_t size, uint32_t v)
{
    for (uint32_t i = 0; i < size; i++) b[off + i] = static_cast<uint8_t>(v >> (8 * i));
}

// A section saved mid-upload whose rectangle was enlarged past VRAM: taking
// it would make the stream's last word copy 4 G pixels into the 1024 x 512
// staging buffer. It is refused, and the stream in progress goes on in bounds.
TEST_F(GpuSnapshot, UploadRectangleLargerThanVramIsRefused)
{
    send({0xA0000000u, 10u | 20u << 16, 4u | 2u << 16, 0x11112222u});
    const std::vector<uint8_t> mid = snapshot();
    std::vector<uint8_t> bad = mid;
    put(bad, 248, 2, 0xFFFF);   // vram_write_w
    put(bad, 250, 2, 0xFFFF);   // vram_write_h
    put(bad, 252, 2, 0xFFFD);   // vram_write_col: the next word ends the rectangle
    put(bad, 254, 2, 0xFFFE);   // vram_write_row
    // Position and count agree with each other: the last row has 0xFFFF - 0xFFFD = 2 pixels left,
    // which is one word. Only the limits on the rectangle's size and position can refuse this
    // section.
    put(bad, 256, 4, 1);        // vram_write_remaining
    gr_rec_reset();
    EXPECT_EQ(gpu_snapshot_read(bad.data(), 288), 0);
    EXPECT_EQ(snapshot(), mid);
    EXPECT_EQ(gr_rec_count(), 0u);
    // The three words still owed finish the original rectangle. The low half of a word is placed
    // first, so the last pixel, at (10 + 3, 20 + 1), gets the high half 0x7777.
    send({0x33334444u, 0x55556666u, 0x77778888u});
    EXPECT_EQ(g_gpu.gp0_state, 0u);
    EXPECT_EQ(gpu_get_vram()[21 * 1024 + 13], 0x7777u);
}

// One field at a time pushed outside what the ports can produce; each load is
// refused and leaves the GPU and the backend untouched.
TEST_F(GpuSnapshot, ValuesThePortsCannotProduceAreRefused)
{
    send({0xA0000000u, 10u | 20u << 16, 4u | 2u << 16, 0x11112222u});   // 2 of 8 pixels placed
    const std::vector<uint8_t> mid = snapshot();
    // Many values sit just past their limit: 1024 for a 10-bit coordinate, 1025 for a width that
    // may be 1024, column 4 in a width of 4. The size matters too: the colour at 224 is patched
    // with 2 bytes so that the pen at 226 stays valid. Two words left is within the rectangle, but
    // the 6 pixels still missing need 3.
    const struct {
        const char* why;
        size_t off;
        uint32_t size, value;
    } cases[] = {
        {"texture page x beyond 4 bits", 0, 4, 16},
        {"texture window beyond 20 bits", 28, 4, 0x100000},
        {"draw area beyond 10 bits", 56, 4, 1024},
        {"draw offset beyond 11 signed bits", 64, 4, 1024},
        {"draw offset below 11 signed bits", 68, 4, static_cast<uint32_t>(-1025)},
        {"resolution code beyond 2 bits", 72, 4, 4},
        {"DMA direction beyond 2 bits", 104, 4, 4},
        {"display X past VRAM (scan-out adds to it)", 112, 4, 0x7FFFFFFF},
        {"display Y past VRAM", 116, 4, 512},
        {"horizontal range beyond 12 bits", 124, 4, 0x1000},
        {"vertical range beyond 10 bits", 132, 4, 0x400},
        {"unknown port state", 140, 4, 5},
        {"collecting with the command's count reached", 140, 4, 1},
        {"finished command with more words than any command", 212, 4, 13},
        {"polyline pen beyond the offset vertex range", 226, 4, 0x80000000u},
        {"polyline colour beyond 15 bits", 224, 2, 0x8000},
        {"polyline phase unknown", 240, 4, 4},
        {"upload X past VRAM", 244, 2, 1024},
        {"upload wider than VRAM", 248, 2, 1025},
        {"upload taller than VRAM", 250, 2, 513},
        {"upload column past its width", 252, 2, 4},
        {"upload row past its height", 254, 2, 2},
        {"upload words beyond the rectangle", 256, 4, 5},
        {"upload words disagree with the pixels placed", 256, 4, 2},
        {"VRAM read active over an empty rectangle", 260, 4, 1},
        {"VRAM read flag beyond 1", 260, 4, 2},
        {"24-bit upload edge past VRAM", 276, 4, 1025},
        {"24-bit hold longer than three vblanks", 280, 4, 0x204},
        {"24-bit hold word with bits above the layout bit", 280, 4, 0x600},
        {"24-bit previous height beyond 10 bits", 284, 4, 0x400},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        // Starts again from the valid section, so each case carries a single bad field.
        std::vector<uint8_t> bad = mid;
        put(bad, c.off, c.size, c.value);
        gr_rec_reset();
        EXPECT_EQ(gpu_snapshot_read(bad.data(), 288), 0);
        // Shows that a refusal leaves no field half loaded. The GPU is not reset between cases, so
        // a section wrongly accepted would upset the later comparisons as well.
        EXPECT_EQ(snapshot(), mid);
        EXPECT_EQ(gr_rec_count(), 0u);
    }
}

// States the ports do reach load back exactly: a command half collected, a
// shaded polyline between a vertex and its colour, a VRAM read under way, an
// upload one word from its end, and each after a GP1 01 cut it short.
TEST_F(GpuSnapshot, StatesThePortsReachAreAccepted)
{
    // The polyline drives the pen to its low end: a y offset of -1024 plus a vertex y of 0x400,
    // which is -1024 in 11 signed bits, gives -2048. The read and the odd upload start at VRAM's
    // last pixel and so wrap. Three pixels take two words, the second half used. A size of 0 by 0
    // stands for the full 1024 x 512.
    const struct {
        const char* why;
        std::vector<uint32_t> gp0;
        bool reads;
    } cases[] = {
        {"shaded quad half collected", {0x38102030u, 0x00100010u, 0x00405060u}, false},
        {"shaded polyline awaiting a colour", {0xE5000000u | 0x7FFu | 0x400u << 11, 0x58FF0000u, 0x03FF03FFu,
                                               0x0000FF00u, 0x04000400u},
         false},
        {"mono polyline after its terminator", {0x48FFFFFFu, 0x00010001u, 0x00200020u, 0x55555555u}, false},
        {"VRAM read under way", {0xC0000000u, 1023u | 511u << 16, 3u | 3u << 16}, true},
        {"odd upload one word from its end", {0xA0000000u, 1023u | 511u << 16, 3u | 1u << 16, 0x1u}, false},
        {"full-VRAM upload just begun", {0xA0000000u, 0, 0}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        // The second pass ends the command with GP1 01 before saving, so fields left behind by the
        // interrupted command must pass validation too.
        for (int cut = 0; cut < 2; cut++) {
            gpu_init();
            for (uint32_t w : c.gp0) send({w});
            if (c.reads) gpu_read_gpuread();
            if (cut) gpu_write_gp1(0x01000000u);
            const std::vector<uint8_t> saved = snapshot();
            // Without this reset the comparison would hold even if the load changed nothing.
            gpu_init();
            ASSERT_EQ(gpu_snapshot_read(saved.data(), 288), 1) << "after GP1 01: " << cut;
            EXPECT_EQ(snapshot(), saved);
        }
    }
}

// Scan-out wraps any start into VRAM without signed overflow.
TEST_F(GpuSnapshot, ScanOutFromAnExtremeStartWraps)
{
    // This test needs real pixels, so the software renderer replaces the recorder.
    gr_install_backend(nullptr, GR_KIND_SOFTWARE);
    gpu_init();
    gpu_get_vram()[0] = 0x001F;      // (0, 0) red
    gpu_get_vram()[1023] = 0x7C00;   // (1023, 0) blue
    uint32_t px[2] = {};
    // The row start 0x7FFFFE00 is a multiple of 512 and wraps to row 0. Adding 1 to x 0x7FFFFFFF
    // would overflow an int32_t, so the wrap has to come without a signed sum. The pitch of 8
    // bytes is two 32-bit pixels.
    ASSERT_EQ(gr_render_display(px, 8, 0x7FFFFFFF, 0x7FFFFE00, 2, 1), 2);
    EXPECT_EQ(px[0], 0xFF0000FFu);   // x 0x7FFFFFFF wraps to 1023
    EXPECT_EQ(px[1], 0xFFFF0000u);   // and the next pixel to 0
}

TEST_F(GpuSnapshot, HashFollowsStateAndGpustatPolls)
{
    const uint64_t a = gpu_pass_state_hash();
    EXPECT_NE(a, 0u);
    EXPECT_EQ(gpu_pass_state_hash(), a);
    // Reading the status raises the poll count, which the hash covers although the 288 bytes do
    // not hold it.
    gpu_read_gpustat();
    const uint64_t b = gpu_pass_state_hash();
    EXPECT_NE(b, a);
    // By definition: the seeded FNV-1a over the bytes, then the poll count as one number.
    const std::vector<uint8_t> bytes = snapshot();
    // The test computes the hash with its own constants, so changing the seed, the multiplier or
    // the byte order in the GPU code fails here.
    uint64_t h = 0x14650FB0739D0383ull;
    for (uint8_t c : bytes) h = (h ^ c) * 0x100000001B3ull;
    h = (h ^ g_gpu.gpustat_poll_count) * 0x100000001B3ull;
    EXPECT_EQ(b, h);
    g_gpu.texpage_y = 1;
    EXPECT_NE(gpu_pass_state_hash(), b);
}

TEST_F(GpuSnapshot, CheckpointRestoresOnce)
{
    send({0xE5000000u | 5u | 6u << 11});
    gpu_read_gpustat();
    // The split trace and the overlay count live outside g_gpu, so the checkpoint has to carry
    // them separately.
    gpu_split_trace_this = GpuSplitTrace{1, 0, 320, 240};
    ws_ovh_count = 4;
    ASSERT_EQ(gpu_pass_checkpoint_save(), 1);
    const uint64_t saved_hash = gpu_pass_state_hash();

    // Changes each saved item to a different value, so a restore that missed one would be noticed.
    send({0xE5000000u | 50u | 60u << 11});
    gpu_read_gpustat();
    gpu_split_trace_this = GpuSplitTrace{};
    ws_ovh_count = 9;
    gr_rec_reset();
    gpu_pass_checkpoint_restore();
    EXPECT_EQ(g_gpu.draw_offset_x, 5);
    // One poll came before the save and one after it; the restore takes the count back from 2 to
    // 1.
    EXPECT_EQ(g_gpu.gpustat_poll_count, 1u);
    EXPECT_EQ(gpu_split_trace_this.width, 320);
    EXPECT_EQ(ws_ovh_count, 4);
    EXPECT_EQ(gpu_pass_state_hash(), saved_hash);
    EXPECT_NE(gr_rec_last_slot(SLOT_DRAW_AREA), nullptr);

    // A second restore without a new save does nothing.
    send({0xE5000000u | 70u});
    // Cleared after the send, because the offset command may reach the backend itself. A count of
    // 0 below then speaks for the restore alone.
    gr_rec_reset();
    gpu_pass_checkpoint_restore();
    EXPECT_EQ(g_gpu.draw_offset_x, 70);
    EXPECT_EQ(gr_rec_count(), 0u);
}

TEST_F(GpuSnapshot, CosimTextTruncatesAndTerminates)
{
    char small[16];
    // Leaves no zero byte in the buffer, so the string compare depends on the dump writing its own
    // terminator: 15 characters and the zero fill the 16 bytes.
    std::memset(small, 'x', sizeof small);
    gpu_cosim_dump(small, sizeof small);
    EXPECT_STREQ(small, " texpage_x 0 te");

    // The two values show the number formats: command words are padded to eight hex digits
    // (000000ab), while the read row is not (1f).
    g_gpu.gp0_cmd_buf[2] = 0xAB;
    g_gpu.vram_read_row = 0x1F;
    std::vector<char> text(8192);
    gpu_cosim_dump(text.data(), static_cast<uint32_t>(text.size()));
    const std::string s(text.data());
    EXPECT_NE(s.find(" gp0_state 0 gp0_cmd_buf0 00000000"), std::string::npos);
    EXPECT_NE(s.find(" gp0_cmd_buf2 000000ab"), std::string::npos);
    EXPECT_NE(s.find(" gp0_cmd_buf15 00000000 gp0_words_collected 0"), std::string::npos);
    EXPECT_NE(s.find(" gp0_next_source_addr ffffffff"), std::string::npos);
    // The last 18 characters are the final field and its newline, which also proves that 8192
    // bytes held the whole text.
    EXPECT_EQ(s.substr(s.size() - 18), " vram_read_row 1f\n");
    EXPECT_EQ(s.find("d24"), std::string::npos);

    std::vector<uint8_t> b(288);
    // Returns 1 for a null buffer, whereas gpu_snapshot_write returns 0.
    EXPECT_EQ(gpu_cosim_snapshot_write(nullptr), 1);
    EXPECT_EQ(gpu_cosim_snapshot_write(b.data()), 1);
    EXPECT_EQ(b, snapshot());
}

// Section 8 as the save-state writer and loader move it: a full read-back
// through the backend, and a full transfer in that also refills the scaled buffer.
TEST(GpuVramSection, RoundTripThroughTheSoftwareBackend)
{
    gpu_test_fresh_start();
    uint16_t* vram = gpu_get_vram();
    // The product wraps in 32 bits, then is shifted and cut to 16. Neighbouring pixels differ
    // widely, so a misplaced row or column would not compare equal.
    for (uint32_t i = 0; i < 1024 * 512; i++) vram[i] = static_cast<uint16_t>(i * 2654435761u >> 13);
    std::vector<uint16_t> section(1024 * 512);
    gr_vram_transfer_out(0, 0, 1024, 512, section.data());
    ASSERT_EQ(section.size() * 2, 1048576u);
    ASSERT_EQ(std::memcmp(section.data(), vram, 1048576), 0);

    // Set before the transfer in, so that the scaled buffer is there to be refilled by it.
    gr_set_scale(2);
    std::memset(vram, 0, 1048576);
    gr_vram_transfer_in(0, 0, 1024, 512, section.data());
    EXPECT_EQ(std::memcmp(section.data(), vram, 1048576), 0);
    std::vector<uint32_t> px(4);
    // One VRAM pixel at scale 2 is a 2 x 2 block, hence 4 pixels and a pitch of 8 bytes.
    ASSERT_EQ(gr_render_display_hires(px.data(), 8, 300, 200, 1, 1), 4);
    const uint16_t p = vram[200 * 1024 + 300];
    const uint32_t r = p & 31;
    // Checks the block's bottom right pixel. Five bits widen to eight by repeating the top three:
    // 16 becomes 128 | 4 = 132, and 31 becomes 255.
    EXPECT_EQ((px[3] >> 16) & 0xFF, (r << 3) | (r >> 2));
    // The scale outlives the test, so it is put back for those that run next.
    gr_set_scale(1);
}

}  // namespace
