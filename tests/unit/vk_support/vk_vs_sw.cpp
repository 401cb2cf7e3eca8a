// vk_vs_sw.cpp - the Vulkan-against-software comparator (see the header).
#include "vk_vs_sw.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <string>

#include "gpu/gpu.h"
#include "gpu/vram_png.h"
#include "vk_internal.h"

using namespace vkr;

namespace {

// Compares two renderers that share the one VRAM array returned by gpu_get_vram. A run loads the
// same start into that array before each renderer and copies the words out before the next step
// overwrites them. The Vulkan side yields two copies, one from the ordinary sync and one from a
// forced read-back. The checks then work on those copies alone and touch no renderer, so a run can
// be judged more than once.
constexpr size_t kWords = 1024u * 512u;

std::vector<uint16_t> vram_copy(void)
{
    const uint16_t* v = gpu_get_vram();
    return std::vector<uint16_t>(v, v + kWords);
}

// src must hold kWords words, because the copy length is fixed and not taken from the vector.
void vram_load(const std::vector<uint16_t>& src) { std::memcpy(gpu_get_vram(), src.data(), kWords * 2); }

std::string out_dir(void)
{
    const char* d = std::getenv("VANDROSEL_VK_VS_SW_DIR");
    return (d != nullptr && d[0] != '\0') ? std::string(d) + "/" : std::string();
}

void write_pictures(const char* name, const std::vector<uint16_t>& sw, const std::vector<uint16_t>& vk)
{
    std::vector<uint16_t> diff(kWords);
    // Whole words are compared, so a word that differs in the mask bit alone shows white too.
    for (size_t i = 0; i < kWords; i++) diff[i] = sw[i] == vk[i] ? 0 : 0x7FFF;
    const std::string base = out_dir() + name;
    char err[256];
    const struct {
        const char* suffix;
        const std::vector<uint16_t>* img;
    } pics[] = {{".sw.png", &sw}, {".vk.png", &vk}, {".diff.png", &diff}};
    for (const auto& p : pics) {
        const std::string path = base + p.suffix;
        // A picture that cannot be written is reported on stderr; the loop goes on and the test's
        // verdict does not depend on it.
        if (!vram_png_write_vram(path.c_str(), p.img->data(), err, sizeof err)) std::fprintf(stderr, "%s\n", err);
    }
}

}  // namespace

VkSwRun vk_vs_sw_run(const GlSwStream& stream, const std::vector<uint16_t>& initial)
{
    VkSwRun run;
    // Any size other than 524288 words, not just an empty vector, is replaced by zeros, which
    // keeps vram_load in bounds.
    run.initial = initial.size() == kWords ? initial : std::vector<uint16_t>(kWords, 0);

    vram_load(run.initial);
    vram_streams_neutral_state(SW_BACKEND);
    stream(SW_BACKEND);
    run.sw = vram_copy();

    vram_load(run.initial);
    vram_streams_neutral_state(VK_BACKEND);
    // vram_load writes the array behind the backend's back; without this the stream would draw
    // over whatever the GPU copy held before.
    vk_renderer_restage_vram_after_savestate();   // the start, whole, into the GPU copy
    stream(VK_BACKEND);
    vk_renderer_sync_cpu();
    run.vk = vram_copy();

    // Everything the GPU copy holds, packed and read back.
    s_gpu_dirty = 1;
    // With the flag set, this sync reads back again although the one above has just run.
    vk_renderer_sync_cpu();
    run.packed = vram_copy();
    return run;
}

namespace {

bool near_word(uint16_t a, uint16_t b, int32_t steps)
{
    if ((a ^ b) & 0x8000) return false;
    for (int shift = 0; shift < 15; shift += 5) {
        // The channels are subtracted as signed values so that a negative difference does not
        // wrap. With steps 1, 0x0842 against 0x0421 is 2 against 1 in all three channels and
        // passes.
        const int32_t d = static_cast<int32_t>((a >> shift) & 31) - static_cast<int32_t>((b >> shift) & 31);
        if (d > steps || d < -steps) return false;
    }
    return true;
}

}  // namespace

::testing::AssertionResult vk_vs_sw_check_near(const VkSwRun& run, GlSwClass cls, int32_t steps, const char* name)
{
    // Near words are overwritten with software's in a copy, so the judge sees them as equal and
    // the caller's run stays as it was. Pictures from a failure here show forgiven words as
    // matching.
    VkSwRun forgiven = run;
    for (std::vector<uint16_t>* side : {&forgiven.vk, &forgiven.packed})
        for (size_t i = 0; i < kWords; i++)
            if (near_word((*side)[i], run.sw[i], steps)) (*side)[i] = run.sw[i];
    return vk_vs_sw_check(forgiven, cls, name);
}

::testing::AssertionResult vk_vs_sw_check(const VkSwRun& run, GlSwClass cls, const char* name)
{
    // Indexed by the value of GlSwClass, so the order must follow that enum.
    static const char* const k_class[] = {"exact", "edge", "lsb"};
    const struct {
        const char* what;
        const std::vector<uint16_t>* vk;
    } sides[] = {{"CPU-visible VRAM", &run.vk}, {"packed VRAM", &run.packed}};
    for (const auto& side : sides) {
        const GlSwVerdict v = vram_class_judge(run.initial.data(), run.sw.data(), side.vk->data(), cls);
        if (v.ok) continue;
        // The first failing side ends the check, so the pictures show that side and a later one is
        // not judged.
        write_pictures(name, run.sw, *side.vk);
        return ::testing::AssertionFailure()
               << name << ": " << side.what << " is not " << k_class[static_cast<int>(cls)] << " against software: "
               << v.why << " (" << v.differing << " words differ; pictures " << out_dir() << name << ".*.png)";
    }
    return ::testing::AssertionSuccess();
}
