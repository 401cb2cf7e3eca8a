// render_pass_fakes.cpp - the fake renderer, the fake host services and the
// render-pass test machine (see render_pass_fakes.h).
#include "render_pass_fakes.h"

#include <cstdlib>

#include "psx_gl_renderer.h"
#include "psx_interp.h"

// Stands in for the renderer and the host: each function returns an answer that a test placed in
// the shared fake objects and records how it was called. The fixture builds a fresh machine,
// installs the host table and resets both fakes, so tests start alike. Guest code is written
// first, its range is stored with the span setter, and the callback then runs that range in the
// interpreter.
FakeRenderer g_fake;
FakeHost g_host;

//---- the renderer's pass side --------------------------------------------------------------------
int32_t gl_renderer_pass_unavailable(void) { return g_fake.unavailable; }
int32_t gl_renderer_stereo_unavailable(void) { return g_fake.stereo_unavailable; }
int32_t gl_renderer_local_view_unavailable(void) { return g_fake.local_unavailable; }
// Counts the attempt even when it is refused, so a count of zero proves that the caller stopped
// earlier.
int32_t gl_renderer_pass_begin(int32_t, int32_t, int32_t, int32_t, int32_t open_generation, int32_t, int32_t reuse)
{
    g_fake.begins++;
    g_fake.last_reuse = reuse;
    g_fake.last_open_generation = open_generation;
    return g_fake.begin_accepts;
}
int32_t gl_renderer_stereo_begin(int32_t, int32_t, int32_t, int32_t, int32_t reuse)
{
    g_fake.stereo_begins++;
    g_fake.last_reuse = reuse;
    return g_fake.begin_accepts;
}
int32_t gl_renderer_local_view_begin(int32_t, int32_t, int32_t, int32_t)
{
    g_fake.local_begins++;
    return g_fake.begin_accepts;
}
void gl_renderer_pass_begin_diag(GlPassBeginDiag* out)
{
    *out = GlPassBeginDiag{};
    out->reason = g_fake.begin_accepts ? nullptr : "fake_refused";
    out->status = g_fake.begin_accepts ? 0 : 2;
}
void gl_renderer_pass_end(int32_t alpha, int32_t keep)
{
    g_fake.ends++;
    g_fake.last_alpha = alpha;
    g_fake.last_keep = keep;
}
int32_t gl_renderer_local_view_end(int32_t keep)
{
    g_fake.ends++;
    g_fake.last_keep = keep;
    return 1;
}
// All three end functions share one counter, while their begin functions count separately.
int32_t gl_renderer_stereo_end(int32_t, int32_t keep)
{
    g_fake.ends++;
    g_fake.last_keep = keep;
    return g_fake.stereo_end_ok;
}
uint32_t gl_renderer_pass_leaks(void) { return g_fake.leaks; }
int32_t gl_renderer_pass_verify_vram(void)
{
    // The hook runs before the verdict is read, so it can still change vram_ok for this very call.
    if (g_fake.on_verify) g_fake.on_verify();
    return g_fake.vram_ok;
}
// Reports the wanted count apart from the phases it copies, so a test can describe a plan that
// falls short. Phases beyond the capacity are left out: five phases with room for two give 2.
int32_t gl_renderer_pass_plan(uint32_t, uint32_t, int32_t* phases, uint32_t capacity, uint32_t* wanted)
{
    *wanted = g_fake.plan_wanted;
    uint32_t n = 0;
    for (int32_t p : g_fake.plan)
        if (n < capacity) phases[n++] = p;
    return static_cast<int32_t>(n);
}
void gl_renderer_pass_set_flip_shown(int32_t on) { g_fake.flip_shown = on; }
int32_t gl_renderer_stereo_publish(uint64_t, uint64_t, const int32_t[2][3])
{
    g_fake.publishes++;
    return g_fake.publish_ok;
}
int32_t gl_renderer_stereo_stage_readback_pair(int32_t w, int32_t h, uint8_t* rgba)
{
    // Two images side by side in memory, 4 bytes a pixel, hence 8. The buffer is filled even if
    // the read-back is set to fail.
    std::memset(rgba, 0x5A, static_cast<size_t>(w) * h * 8);
    return g_fake.readback_ok;
}

//---- host services -------------------------------------------------------------------------------
static int host_ff(void) { return g_host.fast_forward; }
// Logs the request before judging it, so refused rates show up in the call list too. Zero is
// accepted, as is 60 to 1000.
static int host_fps(uint32_t fps)
{
    g_host.calls.push_back("fps " + std::to_string(fps));
    return fps == 0 || (fps >= 60 && fps <= 1000);
}
static int host_blend(uint32_t b)
{
    g_host.calls.push_back("blend " + std::to_string(b));
    return b <= 2;
}
static int host_source(uint32_t s)
{
    g_host.calls.push_back("source " + std::to_string(s));
    return s <= 1;
}
// Static storage keeps the table valid after the install function returns.
static const RenderPassHostOps k_host_ops = {host_ff, host_fps, host_blend, host_source};
void fake_host_install(void) { render_pass_set_host_ops(&k_host_ops); }

//---- the machine ---------------------------------------------------------------------------------
uint32_t rp_put_code(std::initializer_list<uint32_t> words, uint32_t at)
{
    // The mask turns the CPU address into a physical one, 0x80100000 into 0x00100000. The returned
    // end address keeps the unmasked form, ready for use as a span's stop.
    interp_test::poke_words(at & 0x1FFFFFFF, words);
    return at + 4 * static_cast<uint32_t>(words.size());
}

static CPUState* s_test_ctx;
static int32_t discard_cb(CPUState*, void*, int32_t) { return 0; }
// SetUp does not clear these, so set the span before a test runs the callback.
static uint32_t s_start, s_stop;

int32_t rp_run_span_cb(CPUState* ctx, void*, int32_t)
{
    return dirty_ram_run_span(ctx, s_start, s_stop, ~0ull);
}

void RenderPassTest::SetUp()
{
    setenv("PSX_RENDER_PASS_VERIFY", "1", 1);   // read once: every test verifies its rollback
    state_machine_build(&ctx);
    psx_bios_activate(&psx_interp_bios_backend);
    dirty_ram_ld_delay_discard();
    dirty_ram_span_set(0, 0);
    ctx.gpr[PSX_REG_SP] = 0x801FFF00;
    g_fake = FakeRenderer{};
    g_host = FakeHost{};
    fake_host_install();
    render_pass_reset_session();
    // Fails if the variable was first read before it was set above, since the tests rely on
    // verified rollbacks.
    ASSERT_EQ(render_pass_verification_enabled(), 1);
    // One discarded pass first: the state hash covers the DMA snapshot once the
    // transaction's DMA copy exists, so hashes taken by the test compare alike.
    const RenderPassDesc warm{16, 0x8000, 0, 0, 8, 8};
    psx_mod_render_pass(&ctx, &warm, discard_cb, nullptr);
    render_pass_reset_session();
    // Reset again so the warm-up pass does not appear in a test's counters; last_keep and its like
    // are back at -1, meaning not called.
    g_fake = FakeRenderer{};
    s_test_ctx = &ctx;
}

void RenderPassTest::TearDown()
{
    render_pass_set_host_ops(nullptr);
    s_test_ctx = nullptr;
}

// Alpha comes first because it varies most easily on its own; the rectangle starts at the origin.
// The size is a parameter so that a wrong one can be passed.
RenderPassDesc rp_desc(int32_t alpha, uint32_t size, uint16_t w, uint16_t h)
{
    return RenderPassDesc{size, alpha, 0, 0, w, h};
}

// The span the callback runs: tests set it through these.
void rp_set_span(uint32_t start, uint32_t stop)
{
    s_start = start;
    s_stop = stop;
}
