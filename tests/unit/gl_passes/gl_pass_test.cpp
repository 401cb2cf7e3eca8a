// gl_pass_test.cpp - render transactions through the renderer's entry points
// on llvmpipe: what refuses a begin and under which name, that a rollback
// brings the scaled and raw surfaces, the stencil and the CPU copy back (the
// journal's whole-VRAM last entry included), that a committed local view
// keeps only its colour, and that a repeated pass reuses its backup.
#include <SDL3/SDL_timer.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <unistd.h>

#include "gl_test_support.h"
#include "psx_passes.h"

namespace {

class GlPass : public GlHarness {
protected:
    void SetUp() override
    {
        // Every rollback in this binary is verified; read at the first begin.
        setenv("PSX_RENDER_PASS_VERIFY", "1", 1);
        GlHarness::SetUp();
    }
    void TearDown() override
    {
        s_interp_enabled = s_interp_suspended = s_interp_valid = 0;
        s_interp_source = 0;
        s_interp_source_hz = 0.0;
        s_cpu_auth_dual = s_hd_native_authority = s_hiw = 0;
        gl_renderer_pass_force_refuse(0);
        pass_dump_reset_for_tests();   // the dump counter is process-wide
        GlHarness::TearDown();
    }
    // Brings the backend up with passes ready: blending on, following flips,
    // a frame held, the GPU copy the authority.
    void ready(int32_t scale)
    {
        ASSERT_EQ(bring_up(scale), 1);
        s_interp_enabled = 1;
        s_interp_suspended = 0;
        s_interp_source = 1;
        s_interp_source_hz = 60.0;
        s_interp_valid = 1;
        gl_renderer_pass_force_refuse(0);
        // A start that is not uniform, so a rollback has something to get wrong.
        GL_BACKEND.fill_rect(0, 0, 1024, 512, 0x1234);
        GL_BACKEND.fill_rect(32, 32, 128, 64, 0x801f);
        GL_BACKEND.fill_rect(600, 300, 200, 100, 0x03e0);
        flush_uploads_if_any();
    }
};

// Opens a generation over the rectangle (the blending surface sized to its
// capture) with a first pass: 1 when it began.
int32_t open_generation(int32_t x, int32_t y, int32_t w, int32_t h)
{
    s_interp_w = w * s_hr_scale;
    s_interp_h = h * s_hr_scale;
    return gl_renderer_pass_begin(x, y, w, h, 1, 1, 0);
}

const char* last_reason()
{
    GlPassBeginDiag d{};
    gl_renderer_pass_begin_diag(&d);
    return d.reason != nullptr ? d.reason : "";
}

struct Snapshot {
    std::vector<uint32_t> hr;
    std::vector<uint16_t> raw;
    std::vector<uint8_t>  stencil;
    std::vector<uint16_t> cpu;
};

Snapshot snap(int32_t s)
{
    Snapshot n;
    n.hr = gl_test_read_rgba(s_hr_fbo, 0, 0, 1024 * s, 512 * s);
    n.raw = gl_test_read_r16ui(s_raw_fbo, 0, 0, 1024, 512);
    n.stencil = gl_test_read_stencil(s_hr_fbo, 0, 0, 1024 * s, 512 * s);
    n.cpu.assign(s_vram, s_vram + 1024 * 512);
    return n;
}

TEST_F(GlPass, AvailabilityCodes)
{
    ready(1);
    EXPECT_EQ(gl_renderer_pass_unavailable(), 0);
    EXPECT_EQ(gl_renderer_pass_ready(), 1);
    struct Case {
        const char* what;
        int32_t*    flag;
        int32_t     value;
        int32_t     code;
    } cases[] = {
        {"blending off", &s_interp_enabled, 0, 1},  {"blending suspended", &s_interp_suspended, 1, 1},
        {"time-based source", &s_interp_source, 0, 1}, {"HD-native authority", &s_hd_native_authority, 1, 2},
        {"dual authority", &s_cpu_auth_dual, 1, 2},    {"high-resolution window", &s_hiw, 1, 2},
        {"no frame held", &s_interp_valid, 0, 6},
    };
    for (const Case& c : cases) {
        const int32_t saved = *c.flag;
        *c.flag = c.value;
        EXPECT_EQ(gl_renderer_pass_unavailable(), c.code) << c.what;
        EXPECT_EQ(gl_renderer_pass_ready(), 0) << c.what;
        *c.flag = saved;
    }
    s_interp_source_hz = 0.0;
    EXPECT_EQ(gl_renderer_pass_unavailable(), 1);
    s_interp_source_hz = 60.0;
    EXPECT_EQ(gl_renderer_pass_force_refuse(1), 1);
    EXPECT_EQ(gl_renderer_pass_unavailable(), 2);
    EXPECT_EQ(open_generation(0, 0, 64, 64), 0);
    EXPECT_STREQ(last_reason(), "gl_status");
    GlPassBeginDiag d{};
    gl_renderer_pass_begin_diag(&d);
    EXPECT_EQ(d.status, 2);
    gl_renderer_pass_force_refuse(0);

    // A local view needs the CPU copy as the authority.
    EXPECT_EQ(gl_renderer_local_view_unavailable(), 2);
    s_cpu_auth_dual = 1;
    EXPECT_EQ(gl_renderer_local_view_unavailable(), 0);
    s_hiw = 1;
    EXPECT_EQ(gl_renderer_local_view_unavailable(), 2);
}

TEST_F(GlPass, RefusalByTheEnvironmentIsLoggedOnce)
{
    ready(1);
    struct Case {
        const char* value;
        int32_t     code;
    } cases[] = {{"1", 2}, {"yes", 2}, {"0", 0}, {"", 0}};
    for (const Case& c : cases) {
        setenv("PSX_RENDER_PASS_REFUSE", c.value, 1);
        pass_refuse_env_forget();
        testing::internal::CaptureStderr();
        EXPECT_EQ(gl_renderer_pass_unavailable(), c.code) << "'" << c.value << "'";
        EXPECT_EQ(gl_renderer_pass_unavailable(), c.code) << "'" << c.value << "'";
        const std::string err = testing::internal::GetCapturedStderr();
        const std::string line = "vandrosel: render passes refused by the backend (PSX_RENDER_PASS_REFUSE, debug)\n";
        EXPECT_EQ(err, c.code ? line : "") << "'" << c.value << "'";
    }
    unsetenv("PSX_RENDER_PASS_REFUSE");
}

TEST_F(GlPass, BeginRefusalsAreNamedAndLeaveNothingOpen)
{
    ready(2);
    struct Rect {
        int32_t x, y, w, h;
    } bad[] = {{1000, 0, 64, 16}, {-1, 0, 8, 8}, {0, -1, 8, 8}, {0, 0, 0, 8}, {0, 0, 8, 0}, {0, 500, 8, 13}};
    for (const Rect& r : bad) {
        EXPECT_EQ(gl_renderer_pass_begin(r.x, r.y, r.w, r.h, 0, 0, 0), 0) << r.x << "," << r.y << " " << r.w;
        EXPECT_STREQ(last_reason(), "rect_range");
        EXPECT_EQ(s_pass_active, 0);
    }
    EXPECT_EQ(gl_renderer_pass_begin(960, 0, 64, 512, 0, 0, 0), 0);
    EXPECT_STREQ(last_reason(), "generation_state") << "no generation is open";
    s_interp_w = 100;
    EXPECT_EQ(gl_renderer_pass_begin(960, 0, 64, 512, 1, 1, 0), 0);
    EXPECT_STREQ(last_reason(), "capture_size");
    ASSERT_EQ(open_generation(960, 0, 64, 512), 1);
    EXPECT_STREQ(last_reason(), "");
    EXPECT_EQ(gl_renderer_pass_begin(960, 0, 64, 512, 0, 0, 0), 0);
    EXPECT_STREQ(last_reason(), "gl_active");
    EXPECT_EQ(gl_renderer_local_view_end(1), 0) << "a pass is no local view";
    EXPECT_EQ(s_pass_active, 1) << "the refused second begin left the first running";
    gl_renderer_pass_end(0, 0);
    EXPECT_EQ(s_pass_active, 0);
    gl_renderer_pass_end(0, 0);   // an end while idle does nothing
    EXPECT_EQ(gl_test_errors(), 0u);
}

// A pass captures the present crop: one reaching out of the pass rectangle
// is refused; one inside it sets the capture size the generation must match.
TEST_F(GlPass, CaptureIsThePresentCrop)
{
    ready(2);
    s_present_crop_w = 32;
    s_present_crop_h = 16;
    s_present_crop_dx = 40;   // 40 + 32 > 64
    s_present_crop_dy = 0;
    EXPECT_EQ(gl_renderer_pass_begin(960, 0, 64, 512, 1, 1, 0), 0);
    EXPECT_STREQ(last_reason(), "present_crop");
    s_present_crop_dx = 16;
    s_interp_w = 64 * 2;   // the whole rectangle's width: not what a crop captures
    s_interp_h = 512 * 2;
    EXPECT_EQ(gl_renderer_pass_begin(960, 0, 64, 512, 1, 1, 0), 0);
    EXPECT_STREQ(last_reason(), "capture_size");
    s_interp_w = 32 * 2;
    s_interp_h = 16 * 2;
    EXPECT_EQ(gl_renderer_pass_begin(960, 0, 64, 512, 1, 1, 0), 1) << last_reason();
    GlPassBeginDiag d{};
    gl_renderer_pass_begin_diag(&d);
    EXPECT_EQ(d.target_w, 64);
    EXPECT_EQ(d.target_h, 32);
    gl_renderer_pass_end(0, 0);
    s_present_crop_w = s_present_crop_h = s_present_crop_dx = s_present_crop_dy = 0;
    EXPECT_EQ(gl_test_errors(), 0u);
}

TEST_F(GlPass, RepeatedPassReusesItsBackupAndAllocatesNothing)
{
    ready(2);
    const Snapshot before = snap(2);
    const uint64_t reused = gl_renderer_pass_backups_reused();
    for (int i = 0; i < 3; i++) {
        const int32_t allocs = s_pass_allocs;
        ASSERT_EQ(i == 0 ? open_generation(64, 64, 256, 128) : gl_renderer_pass_begin(64, 64, 256, 128, 0, 0, 1), 1);
        if (i > 0) {
            EXPECT_EQ(s_pass_allocs, allocs) << "pass " << i;
        }
        GL_BACKEND.fill_rect(80, 80, 32, 32, static_cast<uint16_t>(0x7c00 + i));
        gl_renderer_pass_end(0, 0);
        EXPECT_EQ(gl_renderer_pass_verify_vram(), 1) << "pass " << i;
    }
    EXPECT_EQ(gl_renderer_pass_backups_reused(), reused + 2);
    const Snapshot after = snap(2);
    EXPECT_EQ(after.hr, before.hr);
    EXPECT_EQ(after.raw, before.raw);
    EXPECT_EQ(after.stencil, before.stencil);

    // Another rectangle takes a new backup; without reuse it is taken again.
    ASSERT_EQ(open_generation(64, 64, 128, 128), 1);
    gl_renderer_pass_end(0, 0);
    ASSERT_EQ(gl_renderer_pass_begin(64, 64, 128, 128, 0, 0, 0), 1);
    gl_renderer_pass_end(0, 0);
    EXPECT_EQ(gl_renderer_pass_backups_reused(), reused + 2);
    EXPECT_EQ(gl_test_errors(), 0u);
}

TEST_F(GlPass, JournalEndsWithTheWholeVramAndRollsEverythingBack)
{
    ready(1);
    const Snapshot before = snap(1);
    s_force_present_remaining = 2;
    s_last_present_path = GL_PRESENT_PATH_VRAM;
    s_last_dx = 0, s_last_dy = 0, s_last_dw = 320, s_last_dh = 240;
    ASSERT_EQ(open_generation(0, 0, 64, 64), 1);
    const uint64_t journaled = gl_renderer_pass_journaled();
    for (int32_t i = 0; i < 63; i++)
        GL_BACKEND.fill_rect(100 + (i % 28) * 32, 100 + (i / 28) * 32, 16, 16, static_cast<uint16_t>(i));
    ASSERT_EQ(s_pj_cpu.count, 63);
    GL_BACKEND.fill_rect(900, 400, 16, 16, 0x7fff);   // the 64th: journals all of VRAM
    ASSERT_EQ(s_pj_cpu.count, 64);
    EXPECT_EQ(s_pj_cpu.x[63], 0);
    EXPECT_EQ(s_pj_cpu.y[63], 0);
    EXPECT_EQ(s_pj_cpu.width[63], 1024);
    EXPECT_EQ(s_pj_cpu.height[63], 512);
    GL_BACKEND.fill_rect(300, 450, 40, 40, 0x0001);   // every later write is allowed
    GL_BACKEND.vram_write(1023, 511, 0x0002);
    s_force_present_remaining = 0;   // a present inside the pass
    s_last_present_path = GL_PRESENT_PATH_WIDE;
    s_last_dx = 64, s_last_dw = 428;
    EXPECT_EQ(gl_renderer_pass_leaks(), 0u);
    EXPECT_EQ(gl_renderer_pass_journaled(), journaled + 64);
    gl_renderer_pass_end(0, 0);
    EXPECT_EQ(gl_renderer_pass_verify_vram(), 1);
    EXPECT_EQ(s_pj_cpu.count, 0);
    const Snapshot after = snap(1);
    EXPECT_EQ(after.hr, before.hr);
    EXPECT_EQ(after.raw, before.raw);
    EXPECT_EQ(after.stencil, before.stencil);
    EXPECT_EQ(after.cpu, before.cpu);
    // The present bookkeeping is the one from before the pass.
    EXPECT_EQ(s_force_present_remaining, 2);
    EXPECT_EQ(s_last_present_path, GL_PRESENT_PATH_VRAM);
    EXPECT_EQ(s_last_dx, 0);
    EXPECT_EQ(s_last_dw, 320);
    EXPECT_EQ(gl_test_errors(), 0u);
}

// Clears a rectangle of a framebuffer's colour to one value.
void clear_colour(GLuint fbo, int32_t x, int32_t y, int32_t w, int32_t h, float r)
{
    p_glBindFramebuffer(GL_FRAMEBUFFER, fbo);
    p_glEnable(GL_SCISSOR_TEST);
    p_glScissor(x, y, w, h);
    p_glClearColor(r, 0.25f, 0.5f, 1.0f);
    p_glClear(GL_COLOR_BUFFER_BIT);
    p_glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
    p_glDisable(GL_SCISSOR_TEST);
    p_glBindFramebuffer(GL_FRAMEBUFFER, 0);
}

// A pass over a native-wide surface: the wide rows it draws over come back
// at its end.
void expect_wide_rows_restored()
{
    GL_BACKEND.wide_configure(428, 54);
    ASSERT_NE(GL_BACKEND.wide_set_target(0), nullptr);
    GL_BACKEND.wide_disable_target();
    const int32_t slot = wide_slot_of_base(0);
    ASSERT_GE(slot, 0);
    clear_colour(s_wide_fbo[slot], 0, 0, 428, 512, 0.75f);
    clear_colour(s_wide_fbo[slot], 10, 100, 30, 30, 0.125f);
    const std::vector<uint32_t> before = gl_test_read_rgba(s_wide_fbo[slot], 0, 0, 428, 512);
    ASSERT_EQ(open_generation(0, 0, 320, 240), 1);
    clear_colour(s_wide_fbo[slot], 0, 0, 428, 240, 1.0f);   // the pass draws across the wide rows
    gl_renderer_pass_end(0, 0);
    EXPECT_EQ(gl_test_read_rgba(s_wide_fbo[slot], 0, 0, 428, 512), before);
    EXPECT_EQ(gl_test_errors(), 0u);
}

TEST_F(GlPass, TheWideSurfaceOfThePassIsBackedUpAndRestored)
{
    ready(1);
    expect_wide_rows_restored();
}

// The renderer brought up again in the same process starts from nothing the
// first context left: a stale name of its pass state (the backup set, the
// generations' capture framebuffer) would now name another object, here the
// new context's wide surface.
TEST_F(GlPass, ASecondBringUpFindsNoPassStateOfTheFirst)
{
    ready(1);
    ASSERT_EQ(open_generation(0, 0, 64, 64), 1);
    gl_renderer_pass_end(0, 0);
    EXPECT_EQ(s_pb.valid, 1);
    gl_renderer_shutdown();
    EXPECT_EQ(s_pb.valid, 0);
    EXPECT_EQ(s_pb.hr_fbo, 0u);
    ready(1);
    expect_wide_rows_restored();
}

TEST_F(GlPass, VerificationCatchesAWriteThatBypassedTheGuard)
{
    ready(1);
    ASSERT_EQ(open_generation(0, 0, 64, 64), 1);
    GL_BACKEND.fill_rect(8, 8, 16, 16, 0x001f);   // inside only
    gl_renderer_pass_end(0, 0);
    EXPECT_EQ(gl_renderer_pass_verify_vram(), 1);

    ASSERT_EQ(gl_renderer_pass_begin(0, 0, 64, 64, 0, 0, 1), 1);
    s_vram[200 * 1024 + 500] ^= 0x0101;   // outside, behind the guard's back
    gl_renderer_pass_end(0, 0);
    EXPECT_EQ(gl_renderer_pass_verify_vram(), 0);
    s_vram[200 * 1024 + 500] ^= 0x0101;
}

TEST_F(GlPass, LocalViewCommitKeepsOnlyItsColour)
{
    ready(2);
    s_cpu_auth_dual = 1;
    const Snapshot before = snap(2);
    std::memset(s_present_dirty, 0, sizeof s_present_dirty);
    ASSERT_EQ(gl_renderer_local_view_begin(128, 64, 64, 32), 1);
    GL_BACKEND.fill_rect(128, 64, 64, 32, 0x801f);   // the view: red with the mask bit, drawn on the GPU
    s_vram[70 * 1024 + 130] ^= 0x7fff;                // and a CPU-side trace of it
    p_glBindFramebuffer(GL_FRAMEBUFFER, s_hr_fbo);    // and the mask bits it set
    p_glEnable(GL_SCISSOR_TEST);
    p_glScissor(128 * 2, 64 * 2, 64 * 2, 32 * 2);
    p_glClearStencil(1);
    p_glClear(GL_STENCIL_BUFFER_BIT);
    p_glClearStencil(0);
    p_glDisable(GL_SCISSOR_TEST);
    p_glBindFramebuffer(GL_FRAMEBUFFER, 0);
    const Snapshot drawn = snap(2);
    ASSERT_NE(drawn.hr, before.hr);
    ASSERT_NE(drawn.stencil, before.stencil);
    ASSERT_EQ(gl_renderer_local_view_end(1), 1);
    EXPECT_EQ(gl_renderer_local_view_end(1), 0) << "nothing left to end";

    const Snapshot after = snap(2);
    EXPECT_EQ(after.hr, drawn.hr) << "the view stays visible";
    EXPECT_EQ(after.raw, before.raw);
    EXPECT_EQ(after.stencil, before.stencil);
    EXPECT_EQ(after.cpu, before.cpu);
    // Its tiles (columns 8..11, rows 4..5) are marked for presentation, nothing else.
    for (int32_t r = 0; r < GL_TILE_ROWS; r++) {
        const uint64_t want = (r == 4 || r == 5) ? (0xfull << 8) : 0;
        EXPECT_EQ(s_present_dirty[r], want) << "tile row " << r;
    }

    // Discarded, nothing of it remains.
    std::memset(s_present_dirty, 0, sizeof s_present_dirty);
    ASSERT_EQ(gl_renderer_local_view_begin(128, 64, 64, 32), 1);
    GL_BACKEND.fill_rect(140, 70, 8, 8, 0x03e0);
    ASSERT_EQ(gl_renderer_local_view_end(0), 1);
    EXPECT_EQ(gl_renderer_pass_verify_vram(), 1);
    EXPECT_EQ(snap(2).hr, after.hr);
    for (int32_t r = 0; r < GL_TILE_ROWS; r++) EXPECT_EQ(s_present_dirty[r], 0u) << "tile row " << r;
    EXPECT_EQ(gl_test_errors(), 0u);
}

//---- generations --------------------------------------------------------------------------------------

TEST(GlPassGen, CapacityFollowsTheCaptureSize)
{
    struct Case {
        int32_t w, h, images;
    } cases[] = {{1280, 960, 17}, {4096, 4096, 1}, {2048, 2048, 5}, {0, 0, 17}, {320, 240, 17}};
    for (const Case& c : cases) EXPECT_EQ(pass_gen_capacity(c.w, c.h), c.images) << c.w << "x" << c.h;
}

TEST(GlPassGen, BudgetPercentage)
{
    struct Case {
        const char* value;
        int32_t     pct;
    } cases[] = {{"3", 80}, {"150", 80}, {"5", 5}, {"100", 100}, {"55", 55}, {"", 80}, {"7x", 80}, {nullptr, 80}};
    for (const Case& c : cases) EXPECT_EQ(pass_budget_parse(c.value), c.pct) << (c.value ? c.value : "unset");
}

TEST_F(GlPass, PassImagesAreStoredByKeyWithTheirTextures)
{
    ready(1);
    ASSERT_EQ(open_generation(0, 0, 32, 16), 1);
    gl_renderer_pass_end(0, 0);   // the opening pass adds no image without a key
    const int32_t slot = s_pgen_write;
    ASSERT_GE(slot, 0);
    const uint32_t keys[3] = {300, 100, 200};
    const uint16_t colours[3] = {0x001f, 0x03e0, 0x7c00};
    for (int i = 0; i < 3; i++) {
        ASSERT_EQ(gl_renderer_pass_begin(0, 0, 32, 16, 0, 0, 1), 1) << last_reason();
        GL_BACKEND.fill_rect(0, 0, 32, 16, colours[i]);
        gl_renderer_pass_end(static_cast<int32_t>(keys[i]), 1);
    }
    const GlPassGen& g = s_pgen[slot];
    ASSERT_EQ(g.count, 4);
    EXPECT_EQ(g.keys[0], 0u);
    EXPECT_EQ(g.keys[1], 100u);
    EXPECT_EQ(g.keys[2], 200u);
    EXPECT_EQ(g.keys[3], 300u);
    // Each image is the pass drawn under its key: 100 green, 200 blue, 300 red.
    GLuint fbo = 0;
    p_glGenFramebuffers(1, &fbo);
    const uint32_t want[4] = {0, 0xff00ff00u, 0xffff0000u, 0xff0000ffu};
    for (int i = 1; i < 4; i++) {
        p_glBindFramebuffer(GL_FRAMEBUFFER, fbo);
        p_glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, s_pgen_tex[slot][i], 0);
        const std::vector<uint32_t> px = gl_test_read_rgba(fbo, 4, 4, 1, 1);
        EXPECT_EQ(px[0] & 0x00f8f8f8u, want[i] & 0x00f8f8f8u) << "image " << i;
    }
    p_glDeleteFramebuffers(1, &fbo);
    uint64_t bytes = 0;
    EXPECT_GE(gl_renderer_pass_image_textures(&bytes), 4u);
    EXPECT_EQ(bytes % (32 * 16 * 4), 0u);

    // The generation dumps as one PNG per image, named by counter, index and
    // key, into a folder of the working directory; into a link there to a
    // folder outside, nothing.
    char tmpl[] = "/tmp/vandrosel_gl_pass_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    const std::string work = tmpl;
    ASSERT_EQ(std::system(("mkdir -p '" + work + "/cwd/gl_pass_dump' '" + work + "/outside' && ln -s '" + work +
                           "/outside' '" + work + "/cwd/linkdir'").c_str()), 0);
    char old[4096];
    ASSERT_NE(getcwd(old, sizeof old), nullptr);
    ASSERT_EQ(chdir((work + "/cwd").c_str()), 0);
    const std::string dir = "gl_pass_dump";
    gl_renderer_pass_dump_arm(dir.c_str(), 1);
    pass_dump_generation(slot);
    pass_dump_generation(slot);   // disarmed after one
    gl_renderer_pass_dump_arm("linkdir", 1);
    pass_dump_generation(slot);
    const bool chdir_back = chdir(old) == 0;
    for (const char* name : {"g000_00_a00000.png", "g000_01_a00100.png", "g000_03_a00300.png"}) {
        FILE* f = std::fopen((work + "/cwd/" + dir + "/" + name).c_str(), "rb");
        EXPECT_NE(f, nullptr) << name;
        if (f != nullptr) std::fclose(f);
    }
    EXPECT_EQ(std::fopen((work + "/cwd/" + dir + "/g001_00_a00000.png").c_str(), "rb"), nullptr);
    EXPECT_EQ(std::fopen((work + "/outside/g001_00_a00000.png").c_str(), "rb"), nullptr) << "through the link";
    EXPECT_EQ(std::system(("rm -rf '" + work + "'").c_str()), 0);
    ASSERT_TRUE(chdir_back);
    EXPECT_EQ(gl_test_errors(), 0u);
}

TEST_F(GlPass, PresentCountsLateAndExpires)
{
    ready(1);
    ASSERT_EQ(open_generation(0, 0, 32, 16), 1);
    gl_renderer_pass_end(0, 0);
    const int32_t slot = s_pgen_write;
    GlPassGen& g = s_pgen[slot];
    g.promoted = 1;
    g.interval = 1000.0;
    s_pgen_cur = slot;
    s_interp_source_path = 0;
    const uint64_t now = 1000000;
    const uint64_t presents = s_pgen_presents, late = s_pgen_late, expired = s_pgen_expired;
    g.base_time = static_cast<double>(now) - 500.0;   // t = 0.5
    EXPECT_EQ(pass_gen_present(now), 1);
    EXPECT_EQ(s_pgen_late, late);
    g.base_time = static_cast<double>(now) - 1020.0;   // t = 1.02
    EXPECT_EQ(pass_gen_present(now), 1);
    EXPECT_EQ(s_pgen_late, late + 1);
    EXPECT_EQ(s_pgen_presents, presents + 2);
    g.base_time = static_cast<double>(now) - 4100.0;   // t = 4.1: expired
    EXPECT_EQ(pass_gen_present(now), 0);
    EXPECT_EQ(s_pgen_expired, expired + 1);
    EXPECT_EQ(g.valid, 0);
    EXPECT_EQ(pass_gen_present(now), 0) << "nothing left to present";
    s_pgen_cur = 0;
}

TEST_F(GlPass, PlanIsLimitedByWhatASlotHolds)
{
    ready(1);
    const double freq = static_cast<double>(SDL_GetPerformanceFrequency());
    const double frame = freq / 60.0;
    struct Case {
        int32_t w, h, phases;
    } cases[] = {{1280, 960, 16}, {2048, 2048, 4}, {4096, 4096, 0}};
    for (const Case& c : cases) {
        s_interp_w = c.w;
        s_interp_h = c.h;
        s_pass_allocs_begin = s_pass_allocs;
        for (int i = 0; i < 5; i++) gl_renderer_pass_note_cost(10);   // measured: 10 ticks a pass
        s_interp_schedule = FrameInterpSchedule{};
        s_interp_schedule.step = frame / 40.0;   // 40 presents in the window
        s_interp_schedule.next_due = 1000.0;
        s_interp_schedule.interval_start = 1000.0;
        s_idle_ticks_accum = static_cast<uint64_t>(frame * 10.0);
        pass_gen_note_interval();
        int32_t phases[32] = {};
        uint32_t wanted = 0;
        EXPECT_EQ(gl_renderer_pass_plan(1, 0, phases, 32, &wanted), c.phases) << c.w << "x" << c.h;
        GlPassPlanDiag d{};
        gl_renderer_pass_plan_diag(&d);
        if (c.phases > 0) {   // a slot of one image refuses before any plan is made
            EXPECT_EQ(d.result, c.phases) << c.w << "x" << c.h;
            EXPECT_EQ(d.phases, 40) << c.w << "x" << c.h;
        }
        // No guest frame passed since: nothing to plan.
        EXPECT_EQ(gl_renderer_pass_plan(1, 0, phases, 32, &wanted), 0) << c.w << "x" << c.h;
    }
}

}   // namespace

// A guest frame the blending presenter captures promotes the generation
// written for it: matched by display position, capture size and path, it
// becomes the current one spanning the source interval; the next frame at
// another position with no generation written drops it as unmatched.
TEST_F(GlPass, CapturedFramePromotesItsGeneration)
{
    ready(1);
    s_interp_target_hz = 120.0;
    ASSERT_EQ(open_generation(0, 0, 32, 16), 1);
    gl_renderer_pass_end(0, 0);
    s_interp_valid = 0;   // the frame the generation was written for is captured next
    const int32_t slot = s_pgen_write;
    ASSERT_GE(slot, 0);
    ASSERT_EQ(s_pgen[slot].promoted, 0);
    const uint64_t promotions = s_pgen_promotions, unmatched = s_pgen_unmatched;

    ASSERT_EQ(interp_capture(s_hr_fbo, 0, 0, 32, 16, 0, 0, 0, 0, 0, 1), 1);
    EXPECT_EQ(s_pgen_promote, slot);
    interp_present_source_interval();
    EXPECT_EQ(s_pgen_promotions, promotions + 1);
    EXPECT_EQ(s_pgen_cur, slot);
    EXPECT_EQ(s_pgen[slot].promoted, 1);
    EXPECT_GT(s_pgen[slot].interval, 0.0) << "the generation spans the source interval";
    EXPECT_EQ(s_pgen_promote, -1);

    ASSERT_EQ(interp_capture(s_hr_fbo, 0, 256, 32, 16, 0, 0, 0, 0, 256, 1), 1);   // a flip, nothing written for it
    EXPECT_EQ(s_pgen_promote, -1);
    EXPECT_EQ(s_pgen_unmatched, unmatched + 1);
    EXPECT_EQ(s_pgen[slot].valid, 0);

    // An invalidation resets the history, generations and a pending promotion with it.
    ASSERT_EQ(open_generation(0, 0, 32, 16), 1);
    gl_renderer_pass_end(0, 0);
    s_pgen_promote = s_pgen_write;
    interp_reset_history();
    EXPECT_EQ(s_pgen_promote, -1);
    EXPECT_EQ(s_pgen[s_pgen_write].valid, 0);
    EXPECT_EQ(gl_test_errors(), 0u);
}
