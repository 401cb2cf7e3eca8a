// gl_vs_sw.cpp - the OpenGL-against-software comparator (see the header).
#include "gl_vs_sw.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "gl_internal.h"
#include "gl_test_support.h"
#include "gpu/gpu.h"
#include "gpu/gpu_sw_renderer.h"
#include "gpu/vram_png.h"

namespace {

// One drawing stream is played through the software backend and the OpenGL backend from equal
// starting VRAM, and the two results are judged by a tolerance class. Both backends work on the
// GPU core's single VRAM array, so the runs go one after the other: load, neutral state, stream,
// copy out. The scaled run compares the enlarged surfaces instead, and the dual run lets the
// renderer compare its own two copies. A GL context must already be up, and the runs set renderer
// globals that stay set.
constexpr int32_t kW = 1024, kH = 512;
constexpr size_t kWords = static_cast<size_t>(kW) * kH;

std::vector<uint16_t> vram_copy(void)
{
    // A copy is needed because the next run overwrites this same array.
    const uint16_t* v = gpu_get_vram();
    return std::vector<uint16_t>(v, v + kWords);
}

void vram_load(const std::vector<uint16_t>& src)
{
    // The source must hold all kWords words; callers replace any other size with zeros first.
    std::memcpy(gpu_get_vram(), src.data(), kWords * sizeof(uint16_t));
}

std::string out_dir(void)
{
    const char* d = std::getenv("VANDROSEL_GL_VS_SW_DIR");
    // An empty prefix puts the pictures in the working directory.
    return (d != nullptr && d[0] != '\0') ? std::string(d) + "/" : std::string();
}

void write_pictures(const char* name, const std::vector<uint16_t>& sw, const std::vector<uint16_t>& gl)
{
    std::vector<uint16_t> diff(kWords);
    // Differing words become white (0x7FFF) and equal ones black.
    for (size_t i = 0; i < kWords; i++) diff[i] = sw[i] == gl[i] ? 0 : 0x7FFF;
    const std::string base = out_dir() + name;
    char err[256];
    const struct {
        const char* suffix;
        const std::vector<uint16_t>* img;
    } pics[] = {{".sw.png", &sw}, {".gl.png", &gl}, {".diff.png", &diff}};
    for (const auto& p : pics) {
        const std::string path = base + p.suffix;
        // A picture that cannot be written is only reported, so the comparison's own verdict still
        // reaches the test.
        if (!vram_png_write_vram(path.c_str(), p.img->data(), err, sizeof err)) std::fprintf(stderr, "%s\n", err);
    }
}

}  // namespace

GlSwRun gl_vs_sw_run(const GlSwStream& stream, const std::vector<uint16_t>& initial)
{
    GlSwRun run;
    // A start of any other size counts as all zero. It is kept in the result because the judge
    // needs it along with both outcomes.
    run.initial = initial.size() == kWords ? initial : std::vector<uint16_t>(kWords, 0);

    vram_load(run.initial);
    vram_streams_neutral_state(SW_BACKEND);
    stream(SW_BACKEND);
    run.sw = vram_copy();

    // The GL run: the GPU copy is the truth, accurate blending, no dithering.
    vram_load(run.initial);
    s_cpu_auth_dual = 0;
    s_hd_native_authority = 0;
    gl_renderer_set_accurate_blending(1);
    gl_renderer_set_dithering(0);
    gl_coherence_reset();   // the starting VRAM queued for upload into the GPU copies
    vram_streams_neutral_state(GL_BACKEND);
    stream(GL_BACKEND);
    // Drawing lives in the GPU copies until this call brings it back, so the copy below must come
    // after it.
    gl_renderer_sync_cpu();
    run.gl = vram_copy();

    // The whole packed surface: everything the GPU copies hold.
    gl_renderer_flush_cpu_uploads();
    // Marking the full area as written by the GPU makes the second sync read back every word,
    // including those the stream never touched. The corners are inclusive, hence kW - 1 and kH -
    // 1. Waiting uploads go first, or the read-back would replace words the GPU copies do not hold
    // yet.
    mark_gpu_write(0, 0, kW - 1, kH - 1);
    s_cpu_dirty = GlDirtyRect{0, 0, kW - 1, kH - 1, 1};
    s_gpu_dirty = 1;
    gl_renderer_sync_cpu();
    run.packed = vram_copy();
    return run;
}

GlSwVerdict gl_vs_sw_classify(const std::vector<uint16_t>& initial, const std::vector<uint16_t>& sw,
                              const std::vector<uint16_t>& gl, GlSwClass cls)
{
    return vram_class_judge(initial.data(), sw.data(), gl.data(), cls);
}

::testing::AssertionResult gl_vs_sw_check(const GlSwRun& run, GlSwClass cls, const char* name)
{
    // Indexed by the class value, so the names must keep the order of the GlSwClass enumerators.
    static const char* const k_class[] = {"exact", "edge", "lsb"};
    const struct {
        const char* what;
        const std::vector<uint16_t>* gl;
    } sides[] = {{"CPU-visible VRAM", &run.gl}, {"packed VRAM", &run.packed}};
    for (const auto& side : sides) {
        const GlSwVerdict v = gl_vs_sw_classify(run.initial, run.sw, *side.gl, cls);
        if (v.ok) continue;
        // Both sides would write the same file names, so the pictures belong to the first side
        // that fails, and the check stops there.
        write_pictures(name, run.sw, *side.gl);
        return ::testing::AssertionFailure()
               << name << ": " << side.what << " is not " << k_class[static_cast<int>(cls)] << " against software: "
               << v.why << " (" << v.differing << " words differ; pictures " << out_dir() << name << ".*.png)";
    }
    return ::testing::AssertionSuccess();
}

GlSwScaledRun gl_vs_sw_run_scaled(const GlSwStream& stream, const std::vector<uint16_t>& start)
{
    GlSwScaledRun run;
    // The scale comes from the running renderer, so the software side is drawn at the size the GL
    // surface already has.
    run.scale = s_out_scale;
    const int32_t w = kW * run.scale, h = kH * run.scale;
    const size_t n = static_cast<size_t>(w) * static_cast<size_t>(h);
    const std::vector<uint16_t> zero(kWords, 0);

    // Software at the same scale into its own (zeroed) scaled buffer; the
    // GL backend keeps it at 1x, so it is put back afterwards.
    vram_load(zero);
    sw_renderer_set_scale(run.scale);
    vram_streams_neutral_state(SW_BACKEND);
    // The start goes in as a backend transfer, not a plain copy, so that each backend also fills
    // its scaled surface. A start of another size is ignored and VRAM stays zero.
    if (start.size() == kWords) SW_BACKEND.vram_transfer_in(0, 0, kW, kH, start.data());
    stream(SW_BACKEND);
    std::vector<uint32_t> argb(n);
    sw_render_display_hires(argb.data(), w * 4, 0, 0, kW, kH);
    sw_renderer_set_scale(1);
    run.sw.resize(n);
    for (size_t i = 0; i < n; i++) {   // 0xFFRRGGBB, each channel (c << 3) | (c >> 2)
        const uint32_t p = argb[i];
        // The top five bits of each channel are kept and red moves to the low end: 0xFFFF0000
        // gives (0xFF0000 >> 19) & 31 = 31, that is 0x001F.
        run.sw[i] = static_cast<uint16_t>(((p >> 19) & 31) | (((p >> 11) & 31) << 5) | (((p >> 3) & 31) << 10));
    }

    vram_load(zero);
    s_cpu_auth_dual = 0;
    s_hd_native_authority = 0;
    gl_renderer_set_accurate_blending(1);
    gl_renderer_set_dithering(0);
    gl_coherence_reset();
    vram_streams_neutral_state(GL_BACKEND);
    if (start.size() == kWords) GL_BACKEND.vram_transfer_in(0, 0, kW, kH, start.data());
    stream(GL_BACKEND);
    gl_renderer_sync_cpu();   // draws every pending batch
    // The pack stage's rule: (8-bit value + 0.5) >> 3 recovers k from either basis.
    const std::vector<uint32_t> abgr = gl_test_read_rgba(s_hr_fbo, 0, 0, w, h);
    run.gl.resize(n);
    for (size_t i = 0; i < n; i++) {
        const uint32_t p = abgr[i];
        // Here red is already in the low byte, so 0xFF0000FF also gives 0x001F and both images end
        // up in one layout.
        run.gl[i] = static_cast<uint16_t>(((p >> 3) & 31) | (((p >> 11) & 31) << 5) | (((p >> 19) & 31) << 10));
    }
    return run;
}

::testing::AssertionResult gl_vs_sw_check_scaled(const GlSwScaledRun& run, GlSwClass cls, const char* name)
{
    static const char* const k_class[] = {"exact", "edge", "lsb"};
    const int32_t w = kW * run.scale, h = kH * run.scale;
    // Both scaled runs begin from zeroed VRAM, so a zero image serves as the judge's starting
    // picture, and a start sent by transfer counts as written.
    const std::vector<uint16_t> zero(run.sw.size(), 0);
    const GlSwVerdict v = vram_class_judge_image(zero.data(), run.sw.data(), run.gl.data(), w, h, cls);
    if (v.ok) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << name << ": the " << run.scale << "x scaled surface is not "
                                         << k_class[static_cast<int>(cls)]
                                         << " against the software rasteriser's scaled buffer: " << v.why << " ("
                                         << v.differing << " of " << v.written << " written pixels differ, " << v.broken
                                         << " beyond the class)";
}

GlSwDualRun gl_vs_sw_run_dual(const GlSwStream& stream, const std::vector<uint16_t>& initial)
{
    GlSwDualRun run;
    vram_load(initial.size() == kWords ? initial : std::vector<uint16_t>(kWords, 0));
    s_hd_native_authority = 0;
    gl_renderer_set_accurate_blending(1);
    gl_renderer_set_dithering(0);
    gl_coherence_reset();
    // Dual mode goes on once the starting VRAM is queued and off again after the comparison,
    // because the setting outlives this function.
    gl_renderer_set_cpu_auth_dual(1);
    vram_streams_neutral_state(GL_BACKEND);
    stream(GL_BACKEND);
    // The renderer does the comparing here. The result, the count of differing words and their
    // bounding box are passed on unjudged for the caller to check.
    run.result = gl_renderer_vram_diff(&run.differing, run.bbox, nullptr, nullptr);
    run.cpu = vram_copy();
    gl_renderer_set_cpu_auth_dual(0);
    return run;
}
