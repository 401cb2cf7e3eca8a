// session_test.cpp - the HD texture session: the preload runner and both
// preloads, the GPU-side hooks, switching dumping, and configuration,
// reload and shutdown on packs in temporary folders. The renderer's three
// calls are recorded (the OpenGL renderer itself is not up).
#include <gtest/gtest.h>

#include <cstring>
#include <thread>

#include "duck_test_support.h"
#include "gpu/gpu_render.h"
#include "psx_hd_textures.h"
#include "textures/gpu_hd_internal.h"
#include "textures/hd_pack_internal.h"
#include "textures/texture_preload.h"

namespace fs = std::filesystem;

//---- the runner --------------------------------------------------------------------------------------------
namespace {
// Takes the place of the machine's thread count, so the expected worker numbers hold on any host.
unsigned four_threads(void) { return 4; }
}

TEST(PreloadRunner, ThreadsAndFailures)
{
    // The hook is a global: it is put back at the end so that later tests see the real count. The
    // checks in this test are EXPECTs, which do not return early and skip that step.
    const auto saved = psx_texpreload::hardware_threads;
    psx_texpreload::hardware_threads = four_threads;
    // The caller works too, so it is not among the started threads. With 8 asked, 4 hardware
    // threads and 4 jobs, 3 workers and the caller make 4; with 2 jobs and 4 asked, one worker is
    // enough.
    const struct {
        const char* why;
        uint64_t jobs;
        unsigned asked, started;
    } cases[] = {{"0 asked: the caller only", 10, 0, 0},
                 {"8 asked of 4 hardware threads, 4 jobs", 4, 8, 3},
                 {"2 jobs, 4 asked", 2, 4, 1},
                 {"no jobs", 0, 4, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        // One slot for each job: a skipped job would show as 0 and a job handed out twice as 2.
        std::vector<int> ran(c.jobs, 0);
        const std::thread::id caller = std::this_thread::get_id();
        bool off_caller = false;
        const uint64_t failures = psx_texpreload::run(c.jobs, c.asked, [&](uint64_t i) {
            ran[i]++;
            if (std::this_thread::get_id() != caller) off_caller = true;
        });
        EXPECT_EQ(failures, 0u);
        EXPECT_EQ(psx_texpreload::last_workers_started(), c.started);
        for (const int r : ran) EXPECT_EQ(r, 1);
        if (c.asked == 0) {
            EXPECT_FALSE(off_caller);
        }
    }
    // Jobs 1, 3 and 5 throw. The exceptions must end inside the runner and come back as a count of
    // 3, with the other jobs unaffected.
    const uint64_t thrown = psx_texpreload::run(6, 2, [](uint64_t i) {
        if (i % 2 == 1) throw std::runtime_error("job");
    });
    EXPECT_EQ(thrown, 3u);
    psx_texpreload::hardware_threads = saved;
}

//---- the preloads --------------------------------------------------------------------------------------------
namespace {

// A pack of small images of each layout: names 1..n.
struct PreloadPacks {
    // The CRC-named files live here and the hash-named ones in the folder of the DuckFixture, so a
    // test can damage or delete either set.
    TexTempDir crc_dir;
    DuckFixture duck;
    HdTexturePack* crc = nullptr;
    // Writes the same images in both layouts, so one test body fits either pack. The CRC pack is
    // created after the loop because it indexes the files it finds; the other pack is already open
    // by then, so its entries are added by hand.
    explicit PreloadPacks(uint32_t n, const std::string& config = "") : duck(config)
    {
        std::string err;
        for (uint32_t i = 1; i <= n; ++i) {
            // An image of 8 x 8 pixels decodes to 8 * 8 * 4 = 256 bytes, the unit of the budgets
            // and byte counts in the tests below.
            tex_write_file(crc_dir.path / (std::to_string(i) + "-0.png"), tex_png_solid(8, 8, 0xFF00FF00 + i));
            const fs::path p = duck.dir.path / "replacements" / ("img" + std::to_string(i) + ".png");
            tex_write_file(p, tex_png_solid(8, 8, 0xFF00FF00 + i));
            DuckTextureKey k{};
            k.mode = 2;
            k.texture_hash = i;
            k.source_width = k.source_height = 16;
            k.width = k.height = 16;
            EXPECT_TRUE(duckpack::add_entry(duck.pack, k, p.string(), &err));
        }
        char e[256];
        if (n != 0) {
            EXPECT_EQ(hd_texture_pack_create(crc_dir.str().c_str(), &crc, e, sizeof e), 1) << e;
        }
    }
    // Frees the CRC pack only; the other pack belongs to its fixture.
    ~PreloadPacks() { hd_texture_pack_destroy(crc); }
};

using PreloadFn = int (*)(PreloadPacks&, uint64_t, HdTexturePreloadStats*);
// These two wrappers give both preloads one signature, so the tests can take either as their
// parameter. Both ask for 4 threads.
int preload_crc(PreloadPacks& p, uint64_t budget, HdTexturePreloadStats* st)
{
    return hd_texture_pack_preload(p.crc, budget, 4, st);
}
int preload_duck(PreloadPacks& p, uint64_t budget, HdTexturePreloadStats* st)
{
    return duck_texture_pack_preload(p.duck.pack, budget, 4, st);
}

// Takes the numbers in the order total, preloaded, over the cap, failed, bytes. In the cases below
// the three middle numbers add up to the total: an image left out is counted either as over the
// cap or as failed.
void expect_stats(const HdTexturePreloadStats& s, uint32_t total, uint32_t preloaded, uint32_t over, uint32_t failed,
                  uint64_t bytes)
{
    EXPECT_EQ(s.total, total);
    EXPECT_EQ(s.preloaded, preloaded);
    EXPECT_EQ(s.over_cap, over);
    EXPECT_EQ(s.failed, failed);
    EXPECT_EQ(s.bytes, bytes);
}

}  // namespace

class Preload : public testing::TestWithParam<PreloadFn> {};

TEST_P(Preload, BudgetsAndRepeats)
{
    PreloadFn preload = GetParam();
    {
        PreloadPacks p(3);
        HdTexturePreloadStats st;
        // A budget of 0 is not an error: the images are counted as over the cap and the call still
        // returns 0.
        EXPECT_EQ(preload(p, 0, &st), 0) << "budget 0";
        expect_stats(st, 3, 0, 3, 0, 0);
        // Two images fill the 512 bytes exactly, so a budget that is just reached is allowed and
        // the third image is over it.
        EXPECT_EQ(preload(p, 2 * 256, &st), 0) << "room for two";
        expect_stats(st, 3, 2, 1, 0, 512);
        for (uint32_t i = 1; i <= 3; ++i) {   // a second preload reads none of the first's files
            fs::remove(p.crc_dir.path / (std::to_string(i) + "-0.png"));
            fs::remove(p.duck.dir.path / "replacements" / ("img" + std::to_string(i) + ".png"));
        }
        // With the files gone, the two images already held still count as preloaded. The third now
        // fits the budget but has no file left to read, so it moves from over the cap to failed.
        EXPECT_EQ(preload(p, 1u << 20, &st), 0);
        expect_stats(st, 3, 2, 0, 1, 512);
        // 100 bytes is less than the 512 already held. The call refuses and gives nothing up, and
        // the numbers stay those of the call before.
        EXPECT_EQ(preload(p, 100, &st), -1) << "below what is pinned";
        expect_stats(st, 3, 2, 0, 1, 512);
    }
    {
        // The preload budget of 1 MiB has room for both images, but the pack's own decode budget
        // has none. They count as failed here, not as over the cap.
        PreloadPacks p(2);
        hd_texture_pack_set_decode_budget(p.crc, 0);
        duck_texture_pack_set_decode_budget(p.duck.pack, 0);
        HdTexturePreloadStats st;
        EXPECT_EQ(preload(p, 1u << 20, &st), 0) << "a decode cache budget of 0";
        expect_stats(st, 2, 0, 0, 2, 0);
    }
}

// A counted failure is named: the file and why.
TEST_P(Preload, AnImageThatFailsIsNamed)
{
    PreloadPacks p(2);
    const fs::path crc = p.crc_dir.path / "1-0.png", duck = p.duck.dir.path / "replacements" / "img1.png";
    // Both packs have indexed the image by now, so the damage is first met when the preload
    // decodes it. Both files are spoilt because the test does not know yet which pack its
    // parameter will read.
    tex_write_text(crc, "not an image");
    tex_write_text(duck, "not an image");
    HdTexturePreloadStats st;
    // The capture spans just the preload call, and the text is compared whole: one bad image gives
    // one line. The good image must still be loaded, hence 1 preloaded and 256 bytes.
    testing::internal::CaptureStderr();
    EXPECT_EQ(GetParam()(p, 1u << 20, &st), 0);
    const std::string err = testing::internal::GetCapturedStderr();
    expect_stats(st, 2, 1, 0, 1, 256);
    const fs::path bad = GetParam() == preload_crc ? crc : duck;
    EXPECT_EQ(err, "vandrosel: texture pack: " + bad.string() +
                       " was not decoded: texture image must be PNG, JPEG, or WebP\n");
}

// Runs each Preload test once for each layout, with a readable suffix in place of an index.
INSTANTIATE_TEST_SUITE_P(BothLayouts, Preload, testing::Values(preload_crc, preload_duck),
                         [](const testing::TestParamInfo<PreloadFn>& i) {
                             return i.param == preload_crc ? std::string("crc") : std::string("xxh3");
                         });

TEST(PreloadEdges, EmptyIndexesLargeImagesAndTheWorkersEntries)
{
    HdTexturePreloadStats st;
    DuckFixture empty;
    // An empty index returns 1, which tells nothing to do apart from a finished preload (0) and a
    // refused call (-1).
    EXPECT_EQ(duck_texture_pack_preload(empty.pack, 1u << 20, 4, &st), 1);
    expect_stats(st, 0, 0, 0, 0, 0);
    EXPECT_EQ(duck_texture_pack_preload(nullptr, 1, 1, &st), -1);
    {
        TexTempDir dup;   // every key ambiguous: nothing to preload
        tex_write_file(dup.path / "1-0.png", tex_png_solid(2, 2, 0xFF0000FF));
        // 01 and 1 are the same number, so the two files claim one key and neither is usable. The
        // total is 0, not 2.
        tex_write_file(dup.path / "01-0.png", tex_png_solid(2, 2, 0xFF0000FF));
        HdTexturePack* pack = nullptr;
        char e[128];
        ASSERT_EQ(hd_texture_pack_create(dup.str().c_str(), &pack, e, sizeof e), 1);
        EXPECT_EQ(hd_texture_pack_preload(pack, 1u << 20, 4, &st), 1);
        expect_stats(st, 0, 0, 0, 0, 0);
        hd_texture_pack_destroy(pack);
    }
    {
        TexTempDir big;
        // 4096 x 4096 pixels take 64 MiB and are accepted. The second image is one pixel wider and
        // fails although the 512 MiB budget has ample room, so this limit is on the dimensions.
        tex_write_file(big.path / "1-0.png", tex_png_grey(4096, 4096, 7));
        tex_write_file(big.path / "2-0.png", tex_png_header(4097, 4096));
        HdTexturePack* pack = nullptr;
        char e[128];
        ASSERT_EQ(hd_texture_pack_create(big.str().c_str(), &pack, e, sizeof e), 1);
        EXPECT_EQ(hd_texture_pack_preload(pack, 512u << 20, 2, &st), 0);
        expect_stats(st, 2, 1, 0, 1, 64u << 20);
        hd_texture_pack_destroy(pack);
    }
    {
        // Three images meet the preload in three states: the first queued, the second decoded on
        // demand and ready, the third not asked for yet.
        PreloadPacks p(3);
        {
            // 1 queued for the worker (not running), 2 ready from the worker.
            std::lock_guard<std::mutex> lock(p.crc->decode.mutex);
            // The entries are planted by hand under the decoder's mutex, and the block ends so
            // that the lock is released before the preload starts.
            p.crc->decode.items[hdpack::make_key(1, 0)] = hdpack::DecodeItem{};
            hdpack::DecodeItem ready;
            ready.state = hdpack::ITEM_READY;
            ready.image = std::make_shared<hdpack::DecodedImage>();
            ready.image->pixels.resize(1000);
            ready.bytes = 1000;
            p.crc->decode.items[hdpack::make_key(2, 0)] = ready;
            // The total has to agree with the planted item's size. 1000 bytes is also not the 256
            // a real image takes, so the result shows whether the planted image was kept or
            // replaced.
            p.crc->decode.used_bytes = 1000;
        }
        EXPECT_EQ(hd_texture_pack_preload(p.crc, 1u << 20, 4, &st), 0);
        // The second and third images give 2 * 256 = 512 bytes. The queued one counts as failed,
        // because it is still the worker's to finish.
        expect_stats(st, 3, 2, 0, 1, 512);
        EXPECT_EQ(p.crc->decode.items.at(hdpack::make_key(1, 0)).state, hdpack::ITEM_QUEUED) << "left alone";
        EXPECT_TRUE(p.crc->decode.items.at(hdpack::make_key(2, 0)).preloaded);
        // The 1000 bytes are gone from the on-demand total and the preloaded image is not charged
        // there instead.
        EXPECT_EQ(p.crc->decode.used_bytes, 0u);
        {
            // The same three states for the other pack, with a ready image of 300 bytes in place
            // of 1000.
            std::lock_guard<std::mutex> lock(p.duck.pack->worker.mutex);
            duckpack::Decode d;
            d.state = duckpack::DECODE_READY;
            d.image = std::make_shared<duckpack::Image>();
            d.image->rgba.resize(300);
            p.duck.pack->worker.decodes[1] = d;
            p.duck.pack->worker.decoded_bytes = 300;
            // A default Decode is in the queued state, and no job is put in for it, so nothing
            // will finish it while the test looks.
            p.duck.pack->worker.decodes[2] = duckpack::Decode{};   // queued
        }
        EXPECT_EQ(duck_texture_pack_preload(p.duck.pack, 1u << 20, 4, &st), 0);
        expect_stats(st, 3, 2, 0, 1, 512);
        EXPECT_EQ(p.duck.pack->worker.decoded_bytes, 0u) << "the ready image was replaced";
        EXPECT_EQ(p.duck.pack->worker.preloaded_count, 2u);
        EXPECT_EQ(p.duck.pack->worker.decodes.at(2).state, duckpack::DECODE_QUEUED);
    }
}

//---- the session -------------------------------------------------------------------------------------------
namespace {

// Collects what the session asks of the renderer: HD mode switches, cache clears and named syncs,
// the first and last in call order.
struct GlRecord {
    std::vector<int32_t> modes;
    int clears = 0;
    std::vector<std::string> syncs;
};
// Global because the renderer calls are plain function pointers with no context argument to carry
// a recorder.
GlRecord g_gl;

void fake_mode(int32_t on) { g_gl.modes.push_back(on); }
void fake_clear(void) { g_gl.clears++; }
void fake_sync(const char* name) { g_gl.syncs.push_back(name); }
// Answers 0 for any key, leaves the output pointers alone and records nothing.
int32_t fake_cached(uint64_t, uint64_t, int32_t*, int32_t*) { return 0; }

// Gives each test its own VRAM, temporary folder and emptied recorder. The session itself is a
// global, so it is shut down both before and after a test.
class Session : public testing::Test {
protected:
    std::vector<uint16_t> vram = std::vector<uint16_t>(1024 * 512);
    TexTempDir dir;

    // The order matters. Shutdown sends a mode switch and a clear even with no session, so it runs
    // before the recorder is put in and emptied; otherwise a test would start with calls it did
    // not cause.
    void SetUp() override
    {
        gpu_hd_textures_shutdown();
        *hd_renderer_calls() = HdRendererCalls{fake_mode, fake_clear, fake_sync, fake_cached};
        g_gl = GlRecord{};
        // Varied texels are needed. In a blank VRAM the 16 x 16 rectangles would share one hash,
        // and the 257 keys of the restage test would fall together.
        for (size_t i = 0; i < vram.size(); ++i) vram[i] = static_cast<uint16_t>(i * 2654435761u >> 13);
        // The hooks read texels through this pointer, so the vector must stay in place until
        // TearDown has shut the session down.
        gpu_hd_textures_set_vram(vram.data());
    }
    void TearDown() override
    {
        gpu_hd_textures_shutdown();
        hd_renderer_calls_reset();
        // The suppression flag lies outside the session and would otherwise carry over into the
        // next test.
        g_hd_dumps_suppressed = false;
    }
    // The buffer starts as "x", so a message that a test compares is one the call really wrote.
    int configure(const fs::path& root, int replacements, int dump, std::string* error = nullptr)
    {
        char err[512] = "x";
        const int r = gpu_hd_textures_configure(root.c_str(), replacements, dump, err, sizeof err);
        if (error != nullptr) *error = err;
        return r;
    }
    // Needs a session: the pointer is null after a shutdown. Fetch it anew each time, since
    // configuring and reloading can put another session in its place.
    HdTextureSession& s() { return *g_hd_session; }
    // The corners are inclusive, so 0..63 spans 64 texels. The texture window is 0, which leaves
    // the coordinates unfolded.
    void draw(uint32_t texpage, int32_t u0, int32_t v0, int32_t u1, int32_t v1, int32_t clut_x = 0,
              int32_t clut_y = 480, int32_t semi = 0)
    {
        const HdUvRange uv{u0, v0, u1, v1};
        gpu_hd_textures_observe_draw(texpage, clut_x, clut_y, &uv, 0, semi);
    }
};

}  // namespace

TEST_F(Session, WithoutASessionEverythingIsInert)
{
    EXPECT_EQ(gpu_hd_textures_active(), 0);
    EXPECT_EQ(gpu_hd_textures_replacements_enabled(), 0);
    EXPECT_EQ(gpu_hd_textures_dump_enabled(), 0);
    // The sizes here are larger than the VRAM on purpose. With a session such a write would reset
    // the tracking; without one even this must not reach the renderer.
    gpu_hd_textures_invalidate(0, 0, 5000, 5000);
    gpu_hd_textures_begin_upload(0, 0, 16, 16);
    gpu_hd_textures_track_upload(0, 0, 16, 16, nullptr);
    gpu_hd_textures_begin_copy(0, 0, 16, 16, 4, 4);
    gpu_hd_textures_end_copy();
    gpu_hd_textures_reset_tracking();
    gpu_hd_textures_restage();
    // Asking for dumps must not bring a session into being.
    gpu_hd_textures_set_dump_enabled(1);
    gpu_hd_textures_note_applied();
    gpu_hd_textures_note_gl_cache(1);
    draw(0, 0, 0, 15, 15);
    // The caller's text must be emptied and not left as junk, even when there is nothing to
    // report.
    char text[16] = "junk";
    EXPECT_EQ(gpu_hd_textures_debug_uploads_at(0, 0, text, sizeof text), 0u);
    EXPECT_STREQ(text, "");
    EXPECT_EQ(g_gl.clears, 0);
    EXPECT_TRUE(g_gl.modes.empty());
}

TEST_F(Session, UploadHooks)
{
    ASSERT_EQ(configure(dir.path, 1, 0), 1);
    // Configuring may clear too, so the counts below are taken from this point.
    const int clears = g_gl.clears;
    gpu_hd_textures_track_upload(0, 0, 1024, 512, nullptr);
    EXPECT_EQ(g_gl.clears, clears + 1) << "a whole-VRAM upload resets";
    // Uploads that are too wide or have no height are ignored, and so is an empty write. The
    // over-wide write a few lines down is treated differently: it may have touched anything, so it
    // resets.
    gpu_hd_textures_track_upload(0, 0, 1025, 1, nullptr);
    gpu_hd_textures_track_upload(0, 0, 16, 0, nullptr);
    gpu_hd_textures_invalidate(0, 0, 0, 1);
    EXPECT_EQ(g_gl.clears, clears + 1) << "nothing at all";
    gpu_hd_textures_invalidate(0, 0, 1025, 1);
    EXPECT_EQ(g_gl.clears, clears + 2) << "an over-wide write resets";
    // 1020 + 8 passes 1024 and 510 + 4 passes 512, so the rectangle wraps on both axes.
    gpu_hd_textures_track_upload(1020, 510, 8, 4, nullptr);
    ASSERT_EQ(s().duck->uploads.size(), 0u) << "a wrapping upload is not tracked by the XXH3-named pack";
    EXPECT_EQ(s().duck->revision, 3u) << "its area was invalidated (two resets before)";
    gpu_hd_textures_track_upload(100, 100, 16, 16, nullptr);
    ASSERT_EQ(s().duck->uploads.size(), 1u);
    // The arguments are source, destination, then size. The count of 3 also shows that the two
    // uploads before it did not clear the cache, and the reset drops the upload just tracked.
    gpu_hd_textures_begin_copy(0, 0, 300, 300, 0, 4);
    EXPECT_EQ(g_gl.clears, clears + 3) << "a copy of width 0 resets";
    EXPECT_TRUE(s().duck->uploads.empty());
    const uint64_t revision = s().duck->revision;
    gpu_hd_textures_end_copy();
    EXPECT_EQ(s().duck->revision, revision) << "an end without a begin does nothing";
}

TEST_F(Session, WrapCopyOfTheCrcPack)
{
    // The texels of (1020, 510, 8, 4) are copied with wrap-around: their CRC is the key.
    std::vector<uint16_t> t;
    // Rows run 510, 511, 0, 1 and columns 1020..1023, then 0..3. The CRC depends on this order, so
    // it has to match the one in which the pack reads the texels.
    for (uint32_t j = 0; j < 4; ++j)
        for (uint32_t i = 0; i < 8; ++i) t.push_back(vram[((510 + j) & 511) * 1024 + ((1020 + i) & 1023)]);
    char name[40];
    std::snprintf(name, sizeof name, "%x-0.png", hd_texture_crc32_words_le(t.data(), t.size()));
    // An empty Hashes.ini beside a folder ending in -texture-replacements is enough for the root
    // to open as a CRC-keyed pack.
    tex_write_text(dir.path / "Hashes.ini", "");
    tex_write_file(dir.path / "x-texture-replacements" / name, tex_png_solid(2, 2, 0xFF0000FF));
    ASSERT_EQ(configure(dir.path, 1, 0), 1);
    ASSERT_NE(s().beetle, nullptr);
    gpu_hd_textures_track_upload(1020, 510, 8, 4, nullptr);
    ASSERT_EQ(s().beetle->uploads.size(), 1u);
    // Wrapping splits the width into 4 + 4 and the height into 2 + 2, which makes four pieces of 4
    // x 2.
    EXPECT_EQ(s().beetle->uploads.back()->fragments.size(), 4u);
    ASSERT_EQ(s().restage_rects.size(), 1u);
    // One remembered entry, not four: x, y, width and height are packed 16 bits each from the low
    // end, and the rectangle keeps its unwrapped size.
    EXPECT_EQ(s().restage_rects[0], 1020u | 510ull << 16 | 8ull << 32 | 4ull << 48);
    char text[512];
    // (2, 1) lies in the piece that wrapped to the top left corner, so finding the upload there
    // proves that the far fragments are tracked too.
    EXPECT_EQ(gpu_hd_textures_debug_uploads_at(2, 1, text, sizeof text), 1u);
    EXPECT_NE(std::strstr(text, "\"in_pack\":1"), nullptr) << text;
}

TEST_F(Session, RestageRectangles)
{
    // Every upload's hash as a key: all are remembered.
    TexTempDir pack;
    tex_write_text(pack.path / "Hashes.ini", "");
    // Writes an image named after the CRC of the rectangle's current texels. The keys must be
    // written before the pack is opened, and the VRAM must not change afterwards.
    auto key_of = [&](uint32_t x, uint32_t y, uint32_t w, uint32_t h) {
        std::vector<uint16_t> t;
        for (uint32_t j = 0; j < h; ++j)
            for (uint32_t i = 0; i < w; ++i) t.push_back(vram[(y + j) * 1024 + x + i]);
        char name[40];
        std::snprintf(name, sizeof name, "%x-0.png", hd_texture_crc32_words_le(t.data(), t.size()));
        tex_write_file(pack.path / "a-texture-replacements" / name, tex_png_solid(2, 2, 0xFF0000FF));
    };
    // 64 rectangles fit a row of 1024 words, so number 256 lands at (0, 64). That makes one
    // rectangle more than the list holds.
    for (uint32_t i = 0; i < 257; ++i) key_of((i % 64) * 16, (i / 64) * 16, 16, 16);
    key_of(0, 0, 1024, 511);
    key_of(0, 0, 64, 64);
    ASSERT_EQ(configure(pack.path, 1, 0), 1);
    gpu_hd_textures_track_upload(0, 0, 16, 16, nullptr);
    gpu_hd_textures_track_upload(0, 0, 16, 16, nullptr);
    EXPECT_EQ(s().restage_rects.size(), 1u) << "a repeated rectangle once";
    // With (0, 0) already in, this brings the distinct rectangles to 257. The list stops at 256,
    // and the new front is (16, 0).
    for (uint32_t i = 1; i < 257; ++i) gpu_hd_textures_track_upload((i % 64) * 16, (i / 64) * 16, 16, 16, nullptr);
    ASSERT_EQ(s().restage_rects.size(), 256u);
    EXPECT_EQ(s().restage_rects.front(), 16u | 16ull << 32 | 16ull << 48) << "the oldest, (0, 0), went";
    // 1024 x 511 is 523,264 words, just under the VRAM's 524,288, so it may be remembered. Adding
    // 64 x 64 passes that limit, and older entries go until the newest fits.
    gpu_hd_textures_track_upload(0, 0, 1024, 511, nullptr);
    gpu_hd_textures_track_upload(0, 0, 64, 64, nullptr);
    ASSERT_EQ(s().restage_rects.size(), 1u) << "523,264 + 4,096 words pass the whole VRAM";
    EXPECT_EQ(s().restage_rects[0], 64ull << 32 | 64ull << 48);
    // The restage tracks the remembered upload again from VRAM.
    hd_texture_pack_reset_tracking(s().beetle);
    // The remembered rectangles belong to the session, so they outlive the reset of the pack's own
    // tracking.
    gpu_hd_textures_restage();
    EXPECT_EQ(s().beetle->uploads.size(), 1u);
}

TEST_F(Session, DumpFailureStopsDumpingUntilSwitchedAgain)
{
    tex_write_text(dir.path / "config.yaml", "ReducePaletteRange: false\n");
    ASSERT_EQ(configure(dir.path, 0, 1), 1);
    ASSERT_EQ(g_gl.modes.back(), 1) << "dumping alone is an HD mode";
    // Texpage 10 starts at x = 10 * 64 = 640 with 4-bit texels. 16 words hold 64 of them, so a
    // draw of 0..63 covers this upload exactly.
    gpu_hd_textures_track_upload(640, 0, 16, 64, nullptr);
    // A regular file where dumps/ should be: the worker's job fails.
    fs::remove_all(dir.path / "dumps");
    tex_write_text(dir.path / "dumps", "in the way");
    draw(10, 0, 0, 63, 63);
    EXPECT_EQ(s().counters.draw_queries, 1u);
    // The checkpoint returns 1 although the job will fail: it hands the work over, and the failure
    // comes up later on the worker's side.
    ASSERT_EQ(duck_texture_pack_checkpoint_dumps(s().duck, nullptr, 0), 1);
    {
        std::unique_lock<std::mutex> lock(s().duck->worker.mutex);
        // Waits until the queue is empty and the worker idle, so that its error is on record
        // before the next draw. Without this the outcome would depend on timing.
        s().duck->worker.cv.wait(lock, [&] { return s().duck->worker.dump_queue.empty() && !s().duck->worker.busy; });
    }
    // This draw is where the session learns of the worker's error. It is still counted as a query;
    // the one after it is not.
    draw(10, 0, 0, 31, 63);
    EXPECT_TRUE(s().dump_failed);
    EXPECT_EQ(s().last_error.rfind("cannot create texture dump directory: ", 0), 0u) << s().last_error;
    // The switch still reads as on: a failure stops the work but does not change the user's
    // setting.
    EXPECT_EQ(gpu_hd_textures_dump_enabled(), 1);
    draw(10, 0, 0, 15, 63);
    EXPECT_EQ(s().counters.draw_queries, 2u) << "a stopped dumper does not even ask";
    // The obstacle has to go first. Off and on again is then what clears the failure, and the
    // upload and draw that follow prove that dumping really resumed.
    fs::remove(dir.path / "dumps");
    gpu_hd_textures_set_dump_enabled(0);
    EXPECT_EQ(gpu_hd_textures_dump_enabled(), 0);
    gpu_hd_textures_set_dump_enabled(1);
    EXPECT_FALSE(s().dump_failed);
    gpu_hd_textures_track_upload(640, 0, 16, 64, nullptr);
    draw(10, 0, 0, 63, 63);
    // Switching off writes out what is pending, so the folder can be counted straight after.
    gpu_hd_textures_set_dump_enabled(0);
    EXPECT_FALSE(s().dump_failed);
    size_t files = 0;
    for (const auto& e : fs::directory_iterator(dir.path / "dumps")) files += e.is_regular_file() ? 1 : 0;
    EXPECT_EQ(files, 1u) << "dumping works again after off and on";
}

TEST_F(Session, FailedFlushLeavesDumpingOn)
{
    ASSERT_EQ(configure(dir.path, 0, 1), 1);
    gpu_hd_textures_track_upload(640, 0, 16, 64, nullptr);
    draw(10, 0, 0, 63, 63);
    fs::remove_all(dir.path / "dumps");
    tex_write_text(dir.path / "dumps", "in the way");
    // Switching off must first flush the pending dump, which the regular file blocks. The switch
    // therefore stays on, and the error is kept for the caller.
    gpu_hd_textures_set_dump_enabled(0);
    EXPECT_EQ(gpu_hd_textures_dump_enabled(), 1);
    EXPECT_TRUE(s().dump_failed);
    EXPECT_FALSE(s().last_error.empty());
    EXPECT_EQ(g_gl.syncs.back(), "hd_set_dump");
}

TEST_F(Session, SuppressedAndRefusedDraws)
{
    ASSERT_EQ(configure(dir.path, 0, 1), 1);
    gpu_hd_textures_track_upload(640, 0, 16, 64, nullptr);
    // Suppression acts after the query is built: the draw is counted, but no palette record is
    // made.
    gpu_hd_textures_suppress_dumps(1);
    draw(10, 0, 0, 63, 63);
    EXPECT_EQ(s().counters.draw_queries, 1u);
    EXPECT_EQ(s().duck->palette_record_count, 0u) << "suppressed draws are not dumped";
    gpu_hd_textures_suppress_dumps(0);
    // 0x18A is page 10 with both format bits set. This draw and the two after it are refused
    // before the counter, which stays at 1.
    draw(0x18A, 0, 0, 63, 63);   // format 3
    draw(10, 0, 0, 256, 63);
    draw(10, 5, 0, 4, 63);
    EXPECT_EQ(s().counters.draw_queries, 1u);
    // The same draw as the suppressed one now leaves a record, so suppressing it did not mark it
    // as already seen.
    draw(10, 0, 0, 63, 63);
    EXPECT_EQ(s().duck->palette_record_count, 1u);
}

//---- configuration --------------------------------------------------------------------------------------
TEST_F(Session, EmptyRoot)
{
    ASSERT_EQ(configure(dir.path, 1, 0), 1);
    std::string err;
    // Replacements need a folder, so this fails, and a failed configuration must not disturb the
    // session in use.
    EXPECT_EQ(configure("", 1, 0, &err), 0);
    EXPECT_EQ(err, "Select an external texture-pack directory.");
    EXPECT_NE(g_hd_session, nullptr) << "the installed session stays";
    const uint64_t generation = g_hd_generation;
    // With both switches off an empty root is a valid request to close the session. The generation
    // moves by one, so anything holding the old number can tell.
    EXPECT_EQ(configure("", 0, 0, &err), 1);
    EXPECT_EQ(g_hd_session, nullptr);
    EXPECT_EQ(g_hd_generation, generation + 1);
}

TEST_F(Session, LayoutSigns)
{
    // The name alone is the sign, even on an empty folder. The session must report the failure
    // rather than fall back to the other layout and create folders in it.
    const fs::path crcname = dir.path / "mygame-texture-replacements";
    fs::create_directories(crcname);
    std::string err;
    EXPECT_EQ(configure(crcname, 1, 0, &err), 0) << "a -texture-replacements name must open as a CRC-keyed pack";
    EXPECT_EQ(err, "no numeric PNGs or Hashes.ini + replacement directory found");
    EXPECT_FALSE(fs::exists(crcname / "replacements"));
    const fs::path plain = dir.path / "mygame";
    // No sign here, so the folder opens in the other layout, which makes its two working folders
    // when they are absent.
    fs::create_directories(plain);
    ASSERT_EQ(configure(plain, 1, 0, &err), 1) << err;
    EXPECT_EQ(s().beetle, nullptr);
    EXPECT_TRUE(fs::is_directory(plain / "replacements"));
    EXPECT_TRUE(fs::is_directory(plain / "dumps"));
    const fs::path child = dir.path / "parent" / "child";
    fs::create_directories(child);
    tex_write_text(dir.path / "parent" / "Hashes.ini", "");
    EXPECT_EQ(configure(child, 1, 0, &err), 0) << "a parent Hashes.ini is a sign";
    // Only the lower-case name is taken as the inner folder of a pack, with the parent as its
    // root. Replacements with a capital is a root like any other and gets both folders inside it.
    const fs::path lower = dir.path / "a" / "replacements", upper = dir.path / "b" / "Replacements";
    fs::create_directories(lower);
    fs::create_directories(upper);
    ASSERT_EQ(configure(lower, 1, 0), 1);
    EXPECT_TRUE(fs::is_directory(dir.path / "a" / "dumps"));
    EXPECT_FALSE(fs::exists(lower / "replacements"));
    ASSERT_EQ(configure(upper, 1, 0), 1);
    EXPECT_TRUE(fs::is_directory(upper / "replacements"));
    EXPECT_TRUE(fs::is_directory(upper / "dumps"));
    // A folder whose name is not UTF-8 is refused before anything is made under it.
    const fs::path bad = dir.path / "caf\xe9";
    // The byte E9 opens a multi-byte sequence in UTF-8 and nothing follows it. Both switches are
    // on below, so a late check would leave folders behind.
    fs::create_directories(bad);
    EXPECT_EQ(configure(bad, 1, 1, &err), 0);
    EXPECT_EQ(err, "texture pack root is not valid UTF-8");
    EXPECT_TRUE(fs::is_empty(bad));
}

TEST_F(Session, ReloadCarriesTracking)
{
    // A replacement of an upload, named after its hash before the pack is opened.
    DuckTextureKey k{};
    // Mode 2 goes with the direct-colour format that texpage 0x100 selects below. There one word
    // is one texel, so the source and the texture are both 16 wide.
    k.kind = 0;
    k.mode = 2;
    k.texture_hash = duck_texture_hash_rect(vram.data(), vram.size(), 0, 0, 16, 16);
    k.source_width = k.source_height = 16;
    k.width = k.height = 16;
    char name[192];
    ASSERT_TRUE(duck_texture_format_name(&k, name, sizeof name));
    tex_write_file(dir.path / "replacements" / (std::string(name) + ".png"), tex_png_solid(16, 16, 0xFF0000FF));
    ASSERT_EQ(configure(dir.path, 1, 0), 1);
    gpu_hd_textures_track_upload(0, 0, 16, 16, nullptr);
    HdTextureDrawQuery q{};
    const int32_t rect[4] = {0, 0, 15, 15};
    ASSERT_TRUE(hd_texture_build_query(0x100, 0, 0, rect, 0, vram.data(), &q));
    DuckTextureMatch m;
    // Matching before the reload shows that the name and the upload fit, so a miss afterwards
    // could only mean lost tracking.
    ASSERT_EQ(duck_texture_pack_match(s().duck, &q, &m), 1);
    char err[256];
    ASSERT_EQ(gpu_hd_textures_reload(err, sizeof err), 1) << err;
    // No upload is repeated after the reload, so the match depends on what was carried over.
    EXPECT_EQ(duck_texture_pack_match(s().duck, &q, &m), 1) << "the upload was carried over";
    TexTempDir other;
    // Uploads are carried when the same root is reloaded, not when another one is configured.
    ASSERT_EQ(configure(other.path, 1, 0), 1);
    EXPECT_TRUE(s().duck->uploads.empty()) << "another root starts empty";
    ASSERT_EQ(configure(dir.path, 0, 0), 1);
    gpu_hd_textures_track_upload(0, 0, 16, 16, nullptr);
    ASSERT_EQ(gpu_hd_textures_reload(err, sizeof err), 1);
    EXPECT_TRUE(s().duck->uploads.empty()) << "both switches off carry nothing";
    gpu_hd_textures_shutdown();
    EXPECT_EQ(gpu_hd_textures_reload(err, sizeof err), 0);
    EXPECT_STREQ(err, "No texture-pack session is active.");
}

TEST_F(Session, PrintedLinesAndShutdown)
{
    tex_write_file(dir.path / "replacements" / "texupload-C16-0000000000000001-16x16-0-0-16x16.png",
                   tex_png_solid(16, 16, 0xFF00FF00));
    // Has the prefix of a replacement but not a full name or an image type, so it is the one
    // ignored file in the summary.
    tex_write_text(dir.path / "replacements" / "texupload-x.txt", "x");
    testing::internal::CaptureStdout();
    ASSERT_EQ(configure(dir.path, 0, 0), 1);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out, "vandrosel: texture pack '" + dir.str() + "': 1 replacements, 0 ambiguous, 1 ignored\n")
        << "no preload line with replacements off";
    testing::internal::CaptureStdout();
    ASSERT_EQ(configure(dir.path, 1, 0), 1);
    out = testing::internal::GetCapturedStdout();
    // The summary comes last, after the preload line. It is cut off the end because the line
    // before it holds a time that differs from run to run.
    const std::string want_tail = "vandrosel: texture pack '" + dir.str() + "': 1 replacements, 0 ambiguous, 1 ignored\n";
    ASSERT_GE(out.size(), want_tail.size());
    EXPECT_EQ(out.substr(out.size() - want_tail.size()), want_tail);
    const std::string line = out.substr(0, out.size() - want_tail.size());
    // The text is checked on either side of the milliseconds. The single image takes 16 * 16 * 4 =
    // 1024 bytes, which rounds to 0.0 MiB.
    EXPECT_EQ(line.rfind("vandrosel: texture pack: preloaded 1/1 images (0.0 MiB) in ", 0), 0u) << line;
    EXPECT_NE(line.find(" ms (complete); 0 over the 512 MiB preload cap, 0 failed (0 worker errors); the rest "
                        "decode on demand\n"),
              std::string::npos)
        << line;
    // Shutdown without a session still counts a generation and leaves HD mode.
    gpu_hd_textures_shutdown();
    // The first shutdown dropped the real session; the recorder is emptied so that only the second
    // one, with no session, is measured.
    g_gl = GlRecord{};
    const uint64_t generation = g_hd_generation;
    gpu_hd_textures_shutdown();
    EXPECT_EQ(g_hd_generation, generation + 1);
    ASSERT_EQ(g_gl.modes.size(), 1u);
    EXPECT_EQ(g_gl.modes[0], 0);
    EXPECT_EQ(g_gl.clears, 1);
}

TEST_F(Session, RendererCallsAreSafeWhileItIsDown)
{
    hd_renderer_calls_reset();   // the OpenGL renderer's own calls, with no context: they do nothing
    ASSERT_EQ(configure(dir.path, 1, 1), 1);
    gpu_hd_textures_track_upload(640, 0, 16, 64, nullptr);
    // Configuring, switching dumps and shutting down are the steps that call the renderer for a
    // mode, a sync or a clear, so this sequence takes each of those paths without the recorder.
    gpu_hd_textures_set_dump_enabled(0);
    gpu_hd_textures_set_dump_enabled(1);
    gpu_hd_textures_shutdown();
    EXPECT_EQ(g_hd_session, nullptr);
}
