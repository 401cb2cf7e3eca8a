// gl_stereo_test.cpp - stereo pairs through the renderer's entry points on
// llvmpipe: when stereo eyes can run, that an eye is captured through a
// transaction that still rolls VRAM back, what publish and the read-back
// refuse, dumps and their capture records, the presentation mode, and the
// stereo present in the window.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "devices/psx_video_timing.h"
#include "gl_test_support.h"
#include "psx_cycles.h"

namespace {

// Each test brings the renderer up through ready(), draws eyes as solid rectangles between a begin
// and an end, and checks what is staged, published, read back, dumped or presented. Colour tells
// the source of a pixel: red is the left eye, blue the right, green the VRAM behind them. Captured
// eyes collect in the staged one of two pair slots, and a publish makes that slot current, so the
// order is stage reset, both eyes, publish, then present. Many checks write the renderer's own
// globals directly, and these must be put back before the next test.
constexpr uint16_t kRed = 0x001F, kBlue = 0x7C00, kGreen = 0x03E0;

// Which channel of a 0xAABBGGRR pixel dominates: 'r', 'g', 'b', or '?'.
char hue(uint32_t px)
{
    // A full 5-bit channel comes out near 255 and an empty one near 0, so the wide thresholds hold
    // for any usual widening to 8 bits. 'k' stands for near black, which the letterbox check
    // needs.
    const int r = px & 0xFF, g = (px >> 8) & 0xFF, b = (px >> 16) & 0xFF;
    if (r > 200 && g < 40 && b < 40) return 'r';
    if (g > 200 && r < 40 && b < 40) return 'g';
    if (b > 200 && r < 40 && g < 40) return 'b';
    if (r < 16 && g < 16 && b < 16) return 'k';
    return '?';
}

class GlStereo : public GlHarness {
protected:
    void TearDown() override
    {
        // These globals outlive a test, so a failed one would otherwise pass its setting on. The
        // stereo reset comes before the harness's TearDown because that shuts the renderer down
        // and destroys the window.
        s_cpu_auth_dual = s_hd_native_authority = s_hiw = 0;
        gl_renderer_pass_force_refuse(0);
        gl_renderer_stereo_reset();
        GlHarness::TearDown();
    }
    void ready(int32_t scale)
    {
        // ASSERT_EQ returns from ready() alone, which is why this helper must return void.
        ASSERT_EQ(bring_up(scale), 1);
        gl_renderer_pass_force_refuse(0);
        gl_renderer_stereo_reset();
        // Green differs from both eye colours and from black, so a pixel that shows the background
        // instead of an eye cannot pass a hue check.
        GL_BACKEND.fill_rect(0, 0, 1024, 512, kGreen);
        flush_uploads_if_any();
    }
    // One eye over (x, y, w, h) drawn in colour; the end's result.
    int32_t eye(int32_t which, uint16_t colour, int32_t x = 0, int32_t y = 0, int32_t w = 64, int32_t h = 32)
    {
        // -1 marks a refused begin, apart from the 0 with which the end refuses a capture.
        if (gl_renderer_stereo_begin(x, y, w, h, 1) == 0) return -1;
        GL_BACKEND.fill_rect(x, y, w, h, colour);
        return gl_renderer_stereo_end(which, 1);
    }
    // A complete pair, left red and right blue, published as id.
    int32_t pair(uint64_t id, int32_t w = 64, int32_t h = 32)
    {
        // Starting from an empty stage means an eye left by an earlier step cannot complete this
        // pair.
        gl_renderer_stereo_stage_reset();
        if (eye(0, kRed, 0, 0, w, h) != 1 || eye(1, kBlue, 0, 0, w, h) != 1) return 0;
        // The offsets are -3 and 3 in x so that a swap of the eyes shows in the published view
        // offsets and the capture records. The pair is stamped with the current cycle count, from
        // which its age is later measured.
        const int32_t views[2][3] = {{-3, 0, 0}, {3, 0, 0}};
        return gl_renderer_stereo_publish(id, psx_cycle_count, views);
    }
    GlStereoDiag diag()
    {
        GlStereoDiag d{};
        gl_renderer_stereo_diag(&d);
        return d;
    }
};

TEST_F(GlStereo, AvailabilityCodes)
{
    ready(1);
    EXPECT_EQ(gl_renderer_stereo_unavailable(), 0);
    // The cases hold pointers to the live globals. One flag is raised at a time and put back after
    // its checks, so code 2 can be traced to that flag.
    struct Case {
        const char* what;
        int32_t*    flag;
    } cases[] = {{"dual authority", &s_cpu_auth_dual},
                 {"HD-native authority", &s_hd_native_authority},
                 {"high-resolution window", &s_hiw},
                 {"a native-wide surface", &g_wide_w}};
    for (const Case& c : cases) {
        const int32_t saved = *c.flag;
        *c.flag = 1;
        EXPECT_EQ(gl_renderer_stereo_unavailable(), 2) << c.what;
        // A begin must refuse for the same reason as the query and leave no transaction open.
        EXPECT_EQ(gl_renderer_stereo_begin(0, 0, 64, 32, 0), 0) << c.what;
        EXPECT_EQ(s_pass_active, 0) << c.what;
        *c.flag = saved;
    }
    // A missing rasteriser has its own code, 1, while the modes above give 2.
    const int32_t raster = s_raster_ok;
    s_raster_ok = 0;
    EXPECT_EQ(gl_renderer_stereo_unavailable(), 1);
    s_raster_ok = raster;
}

TEST_F(GlStereo, RefusalByTheEnvironmentIsLoggedOnce)
{
    ready(1);
    struct Case {
        const char* value;
        int32_t     code;
    } cases[] = {{"1", 2}, {"0", 0}, {"", 0}};
    // The variable is forgotten after every change so that the next query reads it anew. Two
    // queries run inside one capture: for "1" the expected text holds the line once, so a second
    // log would fail the comparison. "0" and the empty value refuse nothing and print nothing.
    for (const Case& c : cases) {
        setenv("PSX_RENDER_PASS_REFUSE", c.value, 1);
        pass_refuse_env_forget();
        testing::internal::CaptureStderr();
        EXPECT_EQ(gl_renderer_stereo_unavailable(), c.code) << "'" << c.value << "'";
        EXPECT_EQ(gl_renderer_stereo_unavailable(), c.code) << "'" << c.value << "'";
        const std::string err = testing::internal::GetCapturedStderr();
        const std::string line = "vandrosel: render passes refused by the backend (PSX_RENDER_PASS_REFUSE, debug)\n";
        EXPECT_EQ(err, c.code ? line : "") << "'" << c.value << "'";
    }
    // The harness clears only its own list of PSX_GL_ variables, so this one has to be removed
    // here or later tests in the process would see it.
    unsetenv("PSX_RENDER_PASS_REFUSE");
    pass_refuse_env_forget();
}

// An eye is captured at the internal scale, and every end rolls VRAM back,
// captured or not.
TEST_F(GlStereo, EyeEndsCaptureAndRestore)
{
    ready(2);
    // The snapshot covers the whole surface, 1024 x 512 at scale 2, so a stray change outside the
    // eye's rectangle is found as well.
    const std::vector<uint32_t> hr_before = gl_test_read_rgba(s_hr_fbo, 0, 0, 2048, 1024);
    const std::vector<uint16_t> cpu_before(s_vram, s_vram + 1024 * 512);

    EXPECT_EQ(gl_renderer_stereo_end(0, 1), 0) << "no pass is active";
    // The refused capture still has to close the transaction, which the next check confirms.
    EXPECT_EQ(eye(2, kRed), 0) << "eye 2 with capture";
    EXPECT_EQ(s_pass_active, 0);
    ASSERT_EQ(gl_renderer_stereo_begin(0, 0, 64, 32, 1), 1);
    EXPECT_EQ(gl_renderer_stereo_begin(0, 0, 64, 32, 1), 0) << "a second begin while one runs";
    GL_BACKEND.fill_rect(0, 0, 64, 32, kRed);
    // The refused second begin left the first pass running, so this end succeeds. With capture
    // off, eye number 2 is accepted.
    EXPECT_EQ(gl_renderer_stereo_end(2, 0), 1) << "without capture";
    EXPECT_EQ(diag().staged_mask, 0) << "nothing captured";

    EXPECT_EQ(eye(0, kRed), 1);
    EXPECT_EQ(diag().staged_mask, 1);
    EXPECT_EQ(eye(1, kBlue), 1);
    EXPECT_EQ(diag().staged_mask, 3);
    // There are two slots, and the staged one is whichever is not current.
    const GlStereoPair& st = s_stereo_pair[1 - s_stereo_current];
    // Eye sizes are in scaled texels, 64 x 32 at scale 2 giving 128 x 64, while x and w stay in
    // VRAM units.
    EXPECT_EQ(st.eye_w[0], 128);
    EXPECT_EQ(st.eye_h[0], 64);
    EXPECT_EQ(st.x, 0);
    EXPECT_EQ(st.w, 64);
    const std::vector<uint32_t> left = gl_test_read_rgba(st.eye_fbo[0], 0, 0, 128, 64);
    const std::vector<uint32_t> right = gl_test_read_rgba(st.eye_fbo[1], 0, 0, 128, 64);
    EXPECT_EQ(hue(left[0]), 'r');
    EXPECT_EQ(hue(left.back()), 'r');
    // Rows are 128 texels wide, so index 64 * 64 = 4096 is the first texel of row 32, halfway up
    // the eye.
    EXPECT_EQ(hue(right[64 * 64]), 'b');

    EXPECT_EQ(gl_test_read_rgba(s_hr_fbo, 0, 0, 2048, 1024), hr_before) << "the eyes' drawing was rolled back";
    EXPECT_EQ(std::vector<uint16_t>(s_vram, s_vram + 1024 * 512), cpu_before);

    // A repeated pair of the same size makes no GL object.
    const int32_t allocs = s_pass_allocs;
    EXPECT_EQ(eye(0, kRed), 1);
    EXPECT_EQ(s_pass_allocs, allocs);

    // An eye over 256 MiB at 16 bytes a texel (the whole VRAM at scale 6) is
    // refused, and its transaction still ends.
    ASSERT_EQ(gl_renderer_stereo_begin(0, 0, 1024, 512, 0), 1);
    // 6144 x 3072 texels at 16 bytes are 288 MiB, over the limit, while scale 2 needs only 32 MiB.
    // The scale is raised just around the end, so no surface of that size has to exist, and it is
    // restored before the reads below.
    s_hr_scale = 6;
    EXPECT_EQ(gl_renderer_stereo_end(0, 1), 0);
    s_hr_scale = 2;
    EXPECT_EQ(s_pass_active, 0);
    EXPECT_EQ(diag().staged_mask, 3) << "the staged eyes are untouched";
    EXPECT_EQ(gl_test_read_rgba(s_hr_fbo, 0, 0, 2048, 1024), hr_before);
    gl_renderer_stereo_stage_reset();
    EXPECT_EQ(diag().staged_mask, 0);
    EXPECT_EQ(gl_test_errors(), 0u);
}

TEST_F(GlStereo, PublishNeedsBothEyesOfOneSize)
{
    ready(1);
    ASSERT_EQ(pair(7), 1);
    GlStereoDiag d = diag();
    EXPECT_EQ(d.valid, 1);
    EXPECT_EQ(d.pair_id, 7u);
    EXPECT_EQ(d.width, 64);
    EXPECT_EQ(d.height, 32);
    EXPECT_EQ(s_stereo_pair[s_stereo_current].view_offset[1][0], 3);

    gl_renderer_stereo_stage_reset();
    // Only the left eye is staged here. It stays staged through the refused publish, so the 32 x
    // 32 right eye below completes the mask and the size mismatch alone is left to cause the
    // second refusal.
    ASSERT_EQ(eye(0, kRed), 1);
    EXPECT_EQ(gl_renderer_stereo_publish(8, 0, nullptr), 0) << "the left eye only";
    EXPECT_EQ(diag().pair_id, 7u) << "the previous pair stays current";
    ASSERT_EQ(eye(1, kBlue, 0, 0, 32, 32), 1);
    EXPECT_EQ(gl_renderer_stereo_publish(8, 0, nullptr), 0) << "eyes of different sizes";
    EXPECT_EQ(diag().pair_id, 7u);
    EXPECT_EQ(diag().valid, 1);

    gl_renderer_invalidate_present();
    EXPECT_EQ(diag().valid, 0) << "an invalidated present drops the pairs";
    EXPECT_EQ(diag().staged_mask, 0);
}

TEST_F(GlStereo, ReadBackStacksTheEyesAndRefusesBadSizes)
{
    ready(2);
    // The buffer fits the largest request, 1024 x 512 for each of two stacked eyes. The fill value
    // 0xAB shows whether a refused call wrote to it.
    std::vector<uint8_t> px(1024 * 1024 * 4, 0xAB);
    EXPECT_EQ(gl_renderer_stereo_stage_readback_pair(64, 32, px.data()), 0) << "nothing staged";
    gl_renderer_stereo_stage_reset();
    ASSERT_EQ(eye(0, kRed), 1);
    ASSERT_EQ(eye(1, kBlue), 1);
    struct Case {
        int32_t w, h;
    } bad[] = {{1025, 200}, {640, 0}, {0, 10}, {10, 513}, {-1, 10}};
    // 1025 and 513 lie one past the width and height limits; the rest are zero or negative sizes.
    for (const Case& c : bad) {
        EXPECT_EQ(gl_renderer_stereo_stage_readback_pair(c.w, c.h, px.data()), 0) << c.w << "x" << c.h;
        EXPECT_EQ(px[0], 0xAB) << "nothing written";
    }
    EXPECT_EQ(gl_renderer_stereo_stage_readback_pair(64, 32, nullptr), 0);

    p_glPixelStorei(GL_PACK_ALIGNMENT, 8);   // the caller's state survives the read
    // The eyes were captured at 128 x 64, so asking for 64 x 32 also makes the read-back scale
    // them down.
    ASSERT_NE(gl_renderer_stereo_stage_readback_pair(64, 32, px.data()), 0);
    GLint align = 0;
    p_glGetIntegerv(GL_PACK_ALIGNMENT, &align);
    EXPECT_EQ(align, 8);
    p_glPixelStorei(GL_PACK_ALIGNMENT, 4);
    // The bytes are joined with R lowest, as hue() expects. Rows run on through both eyes: row 32
    // starts at byte 32 * 64 * 4 = 8192, the first pixel of the right eye.
    auto at = [&](int32_t x, int32_t row) {
        const uint8_t* p = &px[(static_cast<size_t>(row) * 64 + x) * 4];
        return static_cast<uint32_t>(p[0] | p[1] << 8 | p[2] << 16 | p[3] << 24);
    };
    EXPECT_EQ(hue(at(0, 0)), 'r');
    EXPECT_EQ(hue(at(63, 31)), 'r');
    EXPECT_EQ(hue(at(0, 32)), 'b') << "the right eye from row h on";
    EXPECT_EQ(hue(at(63, 63)), 'b');
    EXPECT_EQ(gl_test_errors(), 0u);
}

TEST_F(GlStereo, PresentationModeAcceptsOnlyZeroAndOne)
{
    ready(1);
    // Mode 1 is set before the refused values, so a refusal that fell back to 0 would show.
    EXPECT_EQ(gl_renderer_stereo_set_presentation(1), 1);
    EXPECT_EQ(gl_renderer_stereo_set_presentation(2), 0);
    EXPECT_EQ(gl_renderer_stereo_set_presentation(-1), 0);
    EXPECT_EQ(diag().mode, 1) << "a refused mode leaves it unchanged";
    EXPECT_EQ(gl_renderer_stereo_set_presentation(0), 1);
    EXPECT_EQ(diag().mode, 0);
    gl_renderer_stereo_diag(nullptr);   // nothing for a missing record
}

TEST_F(GlStereo, DumpsAtMostAHundredPairs)
{
    ready(1);
    // The dump folder is one of the working directory; a link there to a
    // folder outside gets nothing.
    const std::filesystem::path work =
        std::filesystem::path(testing::TempDir()) / ("stereo_dump_" + std::to_string(getpid()));
    // The process id keeps parallel runs apart, and the removal clears what an earlier process
    // with the same id left.
    std::filesystem::remove_all(work);
    std::filesystem::create_directories(work / "cwd" / "dump");
    std::filesystem::create_directories(work / "outside");
    std::filesystem::create_directory_symlink(work / "outside", work / "cwd" / "linkdir");
    // Declared before InDir, so it is destroyed after it: the old working directory is restored
    // first, then the tree is removed. The error_code overload keeps the destructor from throwing.
    struct Gone {
        std::filesystem::path path;
        ~Gone() { std::error_code ec; std::filesystem::remove_all(path, ec); }
    } gone{work};
    struct InDir {
        std::filesystem::path old = std::filesystem::current_path();
        explicit InDir(const std::filesystem::path& to) { std::filesystem::current_path(to); }
        ~InDir() { std::filesystem::current_path(old); }
    } in_cwd(work / "cwd");
    const std::filesystem::path dir = "dump";

    gl_renderer_stereo_dump_arm("linkdir", 1);
    ASSERT_EQ(pair(1), 1);
    EXPECT_TRUE(std::filesystem::is_empty(work / "outside")) << "a dump went through the folder link";

    // 250 pairs are asked for and 110 published, so the count of 100 found below comes from the
    // cap and not from either number.
    gl_renderer_stereo_dump_arm(dir.c_str(), 250);
    // Two full pairs fill both slots, which the bare publishes that follow rely on.
    ASSERT_EQ(pair(1), 1);
    ASSERT_EQ(pair(2), 1);
    // The staged slot keeps its complete pair, so publishing again swaps the two.
    for (uint64_t id = 3; id <= 110; id++) ASSERT_EQ(gl_renderer_stereo_publish(id, id * 10, nullptr), 1);

    size_t files = 0;
    for (const auto& e : std::filesystem::directory_iterator(dir)) files += e.is_regular_file() ? 1 : 0;
    EXPECT_EQ(files, 300u) << "left, right and side by side of 100 pairs";
    EXPECT_TRUE(std::filesystem::exists(dir / "p000001_left.png"));
    EXPECT_TRUE(std::filesystem::exists(dir / "p000100_sbs.png"));
    EXPECT_FALSE(std::filesystem::exists(dir / "p000101_left.png"));

    // With room for 120 the call returns the 100 records held, and with room for 2 it stops at 2.
    // Record 99 is pair 100, published at cycle 100 * 10 = 1000.
    std::vector<GlStereoCapture> rec(120);
    ASSERT_EQ(gl_renderer_stereo_capture_records(rec.data(), 120), 100);
    EXPECT_EQ(rec[0].pair_id, 1u);
    EXPECT_EQ(rec[0].width, 64u);
    EXPECT_EQ(rec[0].height, 32u);
    EXPECT_EQ(rec[0].view_left[0], -3);
    EXPECT_EQ(rec[0].view_right[0], 3);
    EXPECT_EQ(rec[99].pair_id, 100u);
    EXPECT_EQ(rec[99].guest_cycle, 1000u);
    EXPECT_EQ(gl_renderer_stereo_capture_records(rec.data(), 2), 2);
    EXPECT_EQ(gl_renderer_stereo_capture_records(nullptr, 2), 0);

    // An empty folder disarms, and so does one too long to keep whole (cut,
    // it would name the folder it starts with).
    gl_renderer_stereo_dump_arm(dir.c_str(), 5);
    // The arming just before leaves dumps on, so the missing file shows that the empty folder
    // turned them off and not that the count was used up.
    gl_renderer_stereo_dump_arm("", 5);
    ASSERT_EQ(gl_renderer_stereo_publish(200, 0, nullptr), 1);
    EXPECT_FALSE(std::filesystem::exists(dir / "p000200_left.png"));
    // "dump/" and 200 letters make 205 characters, then a slash and 193 more make 399. Two
    // components are used because file systems commonly limit one name to 255 bytes. The folder is
    // created so that a path cut at that length would have a place to write to, and the check
    // would see the file.
    const std::string first = dir.string() + "/" + std::string(200, 'p');
    const std::string cut = first + "/" + std::string(399 - first.size() - 1, 'q');   // 399 characters
    ASSERT_EQ(cut.size(), 399u);
    std::filesystem::create_directories(cut);
    gl_renderer_stereo_dump_arm((cut + "/more").c_str(), 5);
    ASSERT_EQ(gl_renderer_stereo_publish(201, 0, nullptr), 1);
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(cut) / "p000201_left.png"));
    EXPECT_EQ(gl_renderer_stereo_capture_records(rec.data(), 120), 0) << "arming cleared the records";
}

// With mode 1 a fresh pair of the displayed size replaces the VRAM picture:
// both eyes side by side at twice the display aspect.
TEST_F(GlStereo, FreshPairIsPresentedSideBySide)
{
    ready(1);
    psx_cycle_count = 1000000;
    ASSERT_EQ(pair(5, 320, 240), 1);
    const uint64_t swaps = s_swaps_total;

    gl_renderer_present_vram(0, 0, 320, 240, 0, 0);
    EXPECT_EQ(s_last_present_path, GL_PRESENT_PATH_VRAM) << "mode 0 shows the VRAM picture";

    ASSERT_EQ(gl_renderer_stereo_set_presentation(1), 1);
    // Only the width differs from the pair's 320 x 240, which is enough to keep the VRAM picture.
    gl_renderer_present_vram(0, 0, 256, 240, 0, 0);
    EXPECT_EQ(s_last_present_path, GL_PRESENT_PATH_VRAM) << "another display size";

    gl_renderer_present_vram(0, 0, 320, 240, 0, 0);
    EXPECT_EQ(s_last_present_path, GL_PRESENT_PATH_STEREO);
    EXPECT_EQ(diag().presents, 1u);
    // Each of the three presents swaps once, whichever picture it shows.
    EXPECT_EQ(s_swaps_total, swaps + 3);
    // 640 x 480 at 8:3: 640 x 240 centred, left eye on the left half.
    const std::vector<uint32_t> win = gl_test_read_rgba(0, 0, 0, 640, 480);
    // GL returns rows bottom-up, so a row counted from the top is flipped. The picture fills rows
    // 120 to 359: row 240 lies inside it and row 60 in the bar above. Columns 160 and 480 are the
    // middles of the two halves.
    auto at = [&](int32_t x, int32_t y_from_top) { return win[static_cast<size_t>(479 - y_from_top) * 640 + x]; };
    EXPECT_EQ(hue(at(160, 240)), 'r');
    EXPECT_EQ(hue(at(480, 240)), 'b');
    EXPECT_EQ(hue(at(320, 60)), 'k') << "letterbox";

    // Only the clock moves. The pair keeps its old stamp and mode 1 stays set, so its age alone
    // sends the present back to VRAM.
    psx_cycle_count += 25ull * g_psx_vblank_cycles;   // no longer fresh
    gl_renderer_present_vram(0, 0, 320, 240, 0, 0);
    EXPECT_EQ(s_last_present_path, GL_PRESENT_PATH_VRAM);
    EXPECT_EQ(gl_test_errors(), 0u);
}

}   // namespace
