// duck_tracking_test.cpp - VRAM source tracking: a model of who owns every
// pixel checked after every step of random uploads, writes and resets, and
// the edge cases of capturing, coalescing, splitting, eviction and reset.
#include <gtest/gtest.h>

#include <map>
#include <unordered_map>

#include "duck_test_support.h"

using namespace duckpack;

namespace {

// The tracker as a per-pixel model of a 128 x 64 corner of VRAM: which
// upload owns each pixel and which piece of it the pixel lies in. A write
// drops a touched piece whole when it was split MaxVRAMWriteSplits times or
// the write covers it; otherwise its pixels outside the write fall into the
// top band, the bottom band, the left or the right part, each a new piece.
class OwnershipModel {
public:
    // Pixel (x, y) sits at index y * W + x in the model's arrays, while f.vram has rows of 1024,
    // so the two indices differ for every row but the first. The small corner makes random
    // rectangles overlap often.
    static constexpr uint32_t W = 128, H = 64;

    OwnershipModel(uint32_t max_splits, bool coalesce) : max_splits_(max_splits), coalesce_(coalesce) { reset(); }

    // The id counters keep running across a reset, so a new upload or piece can't share an id with
    // one from before it. Old entries in piece_splits_ do no harm, because set_splits writes the
    // count of each new piece before it is read.
    void reset()
    {
        owner_.assign(W * H, -1);
        piece_.assign(W * H, -1);
        uploads_.clear();
    }

    // A pixel's fate depends on its whole piece, so the work takes several passes: collect the
    // touched pieces, find out which are covered, reserve new ids, and only then change pixels.
    void write(const Rect& r)
    {
        // For each touched piece: whether the write covers it, and its first new piece.
        std::unordered_map<int, std::pair<bool, int>> touched;
        // Each touched piece starts as covered (true), and emplace keeps the first entry when
        // later pixels find the same piece. An empty rectangle touches nothing and leaves at the
        // next line.
        for (uint32_t y = r.y; y < r.y + r.h; ++y)
            for (uint32_t x = r.x; x < r.x + r.w; ++x)
                if (piece_[y * W + x] >= 0) touched.emplace(piece_[y * W + x], std::make_pair(true, 0));
        if (touched.empty()) return;
        // One pixel of a touched piece outside the write is enough to show that the write doesn't
        // cover it.
        for (uint32_t i = 0; i < W * H; ++i)
            if (piece_[i] >= 0 && !inside(r, i % W, i / W))
                if (auto it = touched.find(piece_[i]); it != touched.end()) it->second.first = false;
        for (auto& t : touched) {
            // Four ids are reserved for each touched piece, one per band, even if some bands stay
            // empty. With next_piece_ at 10, two touched pieces get 10..13 and 14..17. The map's
            // order changes only the numbers, not the shapes.
            t.second.second = next_piece_;
            next_piece_ += 4;
        }
        for (uint32_t i = 0; i < W * H; ++i) {
            if (piece_[i] < 0) continue;
            const auto it = touched.find(piece_[i]);
            if (it == touched.end()) continue;
            // The split count must be read before piece_[i] is overwritten below. New ids are
            // above all the old ones, so they can't be found in touched.
            const uint32_t x = i % W, y = i / W, splits = piece_splits_[piece_[i]];
            if (it->second.first || splits >= max_splits_ || inside(r, x, y)) {
                piece_[i] = owner_[i] = -1;
                continue;
            }
            // Top and bottom are tested first and so take the full width; left and right get only
            // the rows of the write. For a write of {20, 20, 8, 8}, pixel (5, 30) goes to the
            // bottom, (5, 22) to the left and (40, 22) to the right.
            const int band = y < r.y ? 0 : y >= r.y + r.h ? 1 : x < r.x ? 2 : 3;
            const int p = it->second.second + band;
            piece_[i] = p;
            // Repeated for each pixel of the new piece, with the same value each time, since all
            // its pixels come from one old piece.
            set_splits(p, splits + 1);
        }
        // An upload without a pixel left is forgotten, so the last entry of uploads_ is the newest
        // upload that still owns something. The merge test in upload() relies on that.
        std::map<int, bool> live;
        for (const int o : owner_)
            if (o >= 0) live[o] = true;
        for (auto it = uploads_.begin(); it != uploads_.end();)
            it = live.count(it->first) ? std::next(it) : uploads_.erase(it);
    }

    // Predicts the rectangle the tracker should hold after this upload and compares it with
    // rect_in_tracker, which is used for nothing else. The model's own state comes from its own
    // calculation, so a wrong merge in the tracker can't spread into it.
    void upload(const Rect& r, const Source* src, const Rect& rect_in_tracker)
    {
        // The write comes before the merge test, because the new rectangle may split or remove the
        // very upload it would otherwise join.
        write(r);
        Rect area = r;
        if (coalesce_ && !uploads_.empty()) {
            auto last = std::prev(uploads_.end());
            const Rect& s = last->second.rect;
            // Only an exact fit on the right or below counts. With a last upload of {0, 0, 64, 1},
            // a new {0, 1, 64, 1} lies below it and the area becomes {0, 0, 64, 2}. An upload to
            // the left or above stays separate.
            const bool side = r.y == s.y && r.h == s.h && r.x == s.x + s.w;
            const bool below = r.x == s.x && r.w == s.w && r.y == s.y + s.h;
            if ((side || below) && !split(last->first)) {
                area = Rect{std::min(s.x, r.x), std::min(s.y, r.y), 0, 0};
                area.w = std::max(s.x + s.w, r.x + r.w) - area.x;
                area.h = std::max(s.y + s.h, r.y + r.h) - area.y;
                for (uint32_t i = 0; i < W * H; ++i)
                    if (owner_[i] == last->first) owner_[i] = piece_[i] = -1;
                // s refers into this map node, so the area has to be complete before the node is
                // erased.
                uploads_.erase(last);
            }
        }
        EXPECT_EQ(area.x, rect_in_tracker.x);
        EXPECT_EQ(area.w, rect_in_tracker.w);
        EXPECT_EQ(area.h, rect_in_tracker.h);
        const int id = next_upload_++;
        // A merged area starts as one fresh piece with no splits, so it can be split as often as a
        // new upload.
        const int p = next_piece_++;
        set_splits(p, 0);
        for (uint32_t y = area.y; y < area.y + area.h; ++y)
            for (uint32_t x = area.x; x < area.x + area.w; ++x) {
                owner_[y * W + x] = id;
                piece_[y * W + x] = p;
            }
        // After a merge the older pixels also belong to src, since the whole area was given the
        // new id.
        uploads_[id] = Tracked{area, src};
    }

    // The source the model says owns each pixel of the corner, or null.
    void owners(std::vector<const Source*>* out) const
    {
        // Neighbouring pixels mostly share an owner, so the map is searched only when the id
        // changes. The start values, -1 and null, belong together. The caller must give out room
        // for W * H pointers.
        int id = -1;
        const Source* src = nullptr;
        for (uint32_t i = 0; i < W * H; ++i) {
            if (owner_[i] != id) {
                id = owner_[i];
                src = id < 0 ? nullptr : uploads_.at(id).source;
            }
            (*out)[i] = src;
        }
    }

private:
    struct Tracked {
        Rect rect;
        const Source* source;
    };
    void set_splits(int piece, uint32_t splits)
    {
        // Doubling works because the table starts with 1,048,576 entries; from an empty table it
        // would stay empty.
        if (static_cast<size_t>(piece) >= piece_splits_.size()) piece_splits_.resize(2 * piece_splits_.size());
        piece_splits_[piece] = splits;
    }
    // The right and bottom edges are outside: with x = 100 and w = 16, column 115 is inside and
    // 116 is not.
    static bool inside(const Rect& r, uint32_t x, uint32_t y)
    {
        return x >= r.x && x < r.x + r.w && y >= r.y && y < r.y + r.h;
    }
    // An upload counts as split if one of its pixels lies in a piece with a split count above 0,
    // or if its rectangle has a pixel it no longer owns. The id must be in uploads_, or at()
    // throws.
    bool split(int id) const
    {
        for (uint32_t i = 0; i < W * H; ++i)
            if (owner_[i] == id && piece_splits_[piece_[i]] != 0) return true;
        const Rect& r = uploads_.at(id).rect;
        for (uint32_t y = r.y; y < r.y + r.h; ++y)
            for (uint32_t x = r.x; x < r.x + r.w; ++x)
                if (owner_[y * W + x] != id) return true;
        return false;
    }

    uint32_t max_splits_;
    bool coalesce_;
    // Both hold -1 for an untracked pixel and are set and cleared together, so a pixel has an
    // owner exactly when it has a piece.
    std::vector<int> owner_, piece_;
    std::vector<uint32_t> piece_splits_ = std::vector<uint32_t>(1u << 20);   // by piece id
    // Keyed by upload id. Ids only grow, so the map's order is the order of upload and its last
    // entry is the newest.
    std::map<int, Tracked> uploads_;
    int next_upload_ = 0, next_piece_ = 0;
};

// Paints the tracker's rectangles into a pixel map, which shows overlaps and strays, then compares
// that map with the model. A fatal failure here leaves only this function, so the caller has to
// test for it.
void check_against(const DuckFixture& f, const OwnershipModel& m, uint64_t step)
{
    constexpr uint32_t W = OwnershipModel::W, H = OwnershipModel::H;
    std::vector<const Source*> tracked(W * H, nullptr);
    for (const Upload& u : f.pack->uploads)
        for (uint32_t y = u.rect.y; y < u.rect.y + u.rect.h; ++y)
            for (uint32_t x = u.rect.x; x < u.rect.x + u.rect.w; ++x) {
                ASSERT_TRUE(x < W && y < H) << "an upload outside the corner at step " << step;
                ASSERT_EQ(tracked[y * W + x], nullptr) << "two uploads hold " << x << "," << y << " at step " << step;
                tracked[y * W + x] = u.source.get();
            }
    std::vector<const Source*> model(W * H);
    m.owners(&model);
    for (uint32_t y = 0; y < H; ++y)
        for (uint32_t x = 0; x < W; ++x) {
            const Source* s = tracked[y * W + x];
            if (s != model[y * W + x]) FAIL() << "step " << step << " pixel " << x << "," << y << " has another owner";
            // The snapshot is indexed from the source's rectangle, not the upload's, because a
            // split piece keeps the whole source. For a source at {8, 8, 16, 16}, pixel (10, 9) is
            // entry 1 * 16 + 2 = 18 and VRAM word 9 * 1024 + 10.
            if (s != nullptr && s->pixels[(y - s->rect.y) * s->rect.w + (x - s->rect.x)] != f.vram[y * 1024 + x])
                FAIL() << "a stale snapshot is still tracked at step " << step;
        }
}

}  // namespace

// One configuration a test, so that CTest runs the four side by side.
class DuckTrackingModel : public testing::TestWithParam<std::tuple<uint32_t, bool>> {};

TEST_P(DuckTrackingModel, MatchesThePixelModel)
{
    const uint32_t max_splits = std::get<0>(GetParam());
    const bool coalesce = std::get<1>(GetParam());
            for (uint32_t seed = 1; seed <= 20; ++seed) {
                SCOPED_TRACE(testing::Message() << "splits " << max_splits << " coalesce " << coalesce << " seed " << seed);
                const std::string cfg = "MaxVRAMWriteSplits: " + std::to_string(max_splits) +
                                        (coalesce ? "\nMaxVRAMWriteCoalesceWidth: 16\nMaxVRAMWriteCoalesceHeight: 16\n"
                                                  : "\n");
                DuckFixture f(cfg);
                OwnershipModel m(max_splits, coalesce);
                // The generator's sequence is fixed by the C++ standard, so the seed and step in a
                // failure message are enough to repeat it.
                std::mt19937 rng(seed);
                // A starting value, so that a neighbour can be chosen before the first upload has
                // happened.
                Rect last{0, 0, 8, 8};
                for (uint64_t step = 0; step < 2000; ++step) {
                    const uint32_t pick = rng() % 100;
                    // Braces evaluate the rng() calls from left to right, so a seed gives the same
                    // rectangles with every compiler. Plain function arguments would not promise
                    // that order.
                    Rect r{uint32_t(rng() % 120), uint32_t(rng() % 56), uint32_t(1 + rng() % 16), uint32_t(1 + rng() % 16)};
                    // x is at most 119, so 119 + 16 = 135 is cut back to a width of 9. Neither
                    // side can become 0.
                    r.w = std::min(r.w, OwnershipModel::W - r.x);
                    r.h = std::min(r.h, OwnershipModel::H - r.y);
                    // About 1 step in 100 resets, 49 upload and 50 write.
                    if (pick < 1) {
                        duck_texture_pack_reset_tracking(f.pack);
                        m.reset();
                    } else if (pick < 50) {
                        // The extra number is drawn only when coalescing, so the same seed gives
                        // different steps in the two kinds of configuration.
                        if (coalesce && (rng() & 1)) {   // next to the last upload, to coalesce
                            r = (rng() & 1) ? Rect{last.x + last.w, last.y, r.w, last.h}
                                            : Rect{last.x, last.y + last.h, last.w, r.h};
                            // Nothing has changed on either side yet, so the check can be skipped
                            // with the step.
                            if (r.x + r.w > OwnershipModel::W || r.y + r.h > OwnershipModel::H) continue;
                        }
                        ASSERT_EQ(f.upload(r.x, r.y, r.w, r.h), 1);
                        const Upload& u = f.pack->uploads.back();
                        m.upload(r, u.source.get(), u.rect);
                        // The tracker's rectangle, not r: after a merge it spans both uploads, and
                        // the next neighbour must touch the merged edge. Writes and resets leave
                        // last alone, so some neighbours border an upload that is already split or
                        // gone.
                        last = u.rect;
                    } else {
                        f.write(r.x, r.y, r.w, r.h);
                        m.write(r);
                    }
                    check_against(f, m, step);
                    // Without this the loop would go on after the first mismatch and bury it under
                    // later ones.
                    if (testing::Test::HasFatalFailure()) return;
                }
            }
}
INSTANTIATE_TEST_SUITE_P(SplitsAndCoalescing, DuckTrackingModel,
                         testing::Combine(testing::Values(0u, 1u), testing::Bool()),
                         [](const testing::TestParamInfo<DuckTrackingModel::ParamType>& info) {
                             // GoogleTest allows only letters, digits and underscores in these
                             // names, for example splits1_coalescing.
                             return "splits" + std::to_string(std::get<0>(info.param)) +
                                    (std::get<1>(info.param) ? "_coalescing" : "_separate");
                         });

TEST(DuckTracking, WritesThatTouchNothingChangeNothing)
{
    DuckFixture f;
    ASSERT_EQ(f.upload(100, 100, 16, 16), 1);
    const uint64_t revision = f.pack->revision;
    f.write(300, 300, 8, 8);
    f.write(116, 100, 4, 16);   // right beside it
    EXPECT_EQ(f.pack->revision, revision);
    EXPECT_EQ(f.pack->uploads.size(), 1u);
    EXPECT_EQ(f.pack->sources.size(), 1u);
    // A write with no width touches nothing, even though its height is 5.
    f.write(0, 0, 0, 5);
    EXPECT_EQ(f.pack->revision, revision);
}

TEST(DuckTracking, WholeVramWriteIsNotAReset)
{
    DuckFixture f;
    ASSERT_EQ(f.upload(0, 0, 16, 16), 1);
    ASSERT_EQ(f.upload(500, 300, 16, 16), 1);
    f.pack->copy_pending = true;   // only a reset clears it
    const uint64_t revision = f.pack->revision;
    // This covers both uploads through the ordinary write path: they go together for a single
    // revision step, and copy_pending survives.
    f.write(0, 0, 1024, 512);
    EXPECT_TRUE(f.pack->uploads.empty());
    EXPECT_TRUE(f.pack->sources.empty());
    EXPECT_EQ(f.pack->snapshot_bytes, 0u);
    EXPECT_TRUE(f.pack->copy_pending);
    EXPECT_EQ(f.pack->revision, revision + 1);
    ASSERT_EQ(f.upload(0, 0, 16, 16), 1);
    // One column more than VRAM is wide makes this a reset, as the cleared copy_pending shows. The
    // revision is two above the start: one step for the write, one for this call, none for the
    // upload between them.
    duck_texture_pack_invalidate(f.pack, 0, 0, 1025, 1);
    EXPECT_TRUE(f.pack->uploads.empty());
    EXPECT_FALSE(f.pack->copy_pending);
    EXPECT_EQ(f.pack->revision, revision + 2);
}

TEST(DuckTracking, WrappingUploadInvalidatesBothSidesAndIsNotTracked)
{
    DuckFixture f;
    ASSERT_EQ(f.upload(990, 4, 8, 1), 1);    // columns 990..997: untouched
    ASSERT_EQ(f.upload(998, 4, 4, 1), 1);    // 998..1001: touched
    ASSERT_EQ(f.upload(70, 4, 6, 1), 1);     // 70..75: touched
    ASSERT_EQ(f.upload(76, 4, 10, 1), 1);    // 76..85: untouched
    ASSERT_EQ(f.upload(0, 5, 10, 1), 1);     // the next row: untouched
    // Columns 1000 to 1099 wrap at 1024, so the upload covers 1000..1023 and 0..75 of row 4. That
    // makes 75 the last column hit and 76 the first one spared.
    EXPECT_EQ(f.upload(1000, 4, 100, 1), 0);
    std::vector<uint32_t> xs;
    for (const Upload& u : f.pack->uploads) xs.push_back(u.rect.x);
    EXPECT_EQ(xs, (std::vector<uint32_t>{990, 76, 0}));
}

TEST(DuckTracking, SplitsLeaveFourPiecesThatDropWhenWrittenAgain)
{
    // The default configuration allows no splits, so a single written pixel drops all 4096.
    DuckFixture zero;
    ASSERT_EQ(zero.upload(0, 0, 64, 64), 1);
    zero.write(20, 20, 1, 1);
    EXPECT_TRUE(zero.pack->uploads.empty()) << "no splits allowed: the whole upload goes";

    DuckFixture f("MaxVRAMWriteSplits: 1\n");
    ASSERT_EQ(f.upload(0, 0, 64, 64), 1);
    const Source* src = f.pack->uploads[0].source.get();
    f.write(20, 20, 8, 8);
    ASSERT_EQ(f.pack->uploads.size(), 4u);
    // The pieces come in the order top, bottom, left, right. The bottom starts at 20 + 8 = 28 and
    // is 64 - 28 = 36 high. Together they hold 1280 + 2304 + 160 + 288 = 4032 pixels, which is
    // 4096 less the 64 written.
    const Rect want[4] = {{0, 0, 64, 20}, {0, 28, 64, 36}, {0, 20, 20, 8}, {28, 20, 36, 8}};
    for (int i = 0; i < 4; ++i) {
        const Upload& u = f.pack->uploads[i];
        EXPECT_EQ(u.source.get(), src);
        EXPECT_EQ(u.splits, 1u);
        EXPECT_EQ(u.rect.x, want[i].x);
        EXPECT_EQ(u.rect.y, want[i].y);
        EXPECT_EQ(u.rect.w, want[i].w);
        EXPECT_EQ(u.rect.h, want[i].h);
    }
    // The top piece already has 1 split, the limit, so it is dropped whole and the bottom piece,
    // at y = 28, moves to the front.
    f.write(5, 5, 1, 1);   // into the top piece
    ASSERT_EQ(f.pack->uploads.size(), 3u);
    EXPECT_EQ(f.pack->uploads[0].rect.y, 28u);
    EXPECT_EQ(f.pack->sources.size(), 1u) << "the pieces keep the source alive";
}

TEST(DuckTracking, SnapshotBudget)
{
    // With a budget of 0 even one pixel is too much. The refused upload must leave no source
    // behind.
    DuckFixture f("MaxHashCacheVRAMUsageMB: 0\n");
    EXPECT_EQ(f.upload(0, 0, 1, 1), 0);
    EXPECT_EQ(f.pack->last_error, "upload snapshot exceeds bounded authoring budget");
    EXPECT_TRUE(f.pack->sources.empty());
}

TEST(DuckTracking, Coalescing)
{
    {
        DuckFixture f("MaxVRAMWriteCoalesceHeight: 1\n");
        ASSERT_EQ(f.upload(0, 0, 64, 1), 1);
        ASSERT_EQ(f.upload(0, 1, 64, 1), 1);
        ASSERT_EQ(f.pack->uploads.size(), 1u);
        ASSERT_EQ(f.pack->sources.size(), 1u);
        const Source& s = *f.pack->uploads[0].source;
        EXPECT_EQ(s.rect.h, 2u);
        // The merged source has to carry the hash of the whole 64 x 2 area, not that of either
        // row.
        EXPECT_EQ(s.hash, duck_texture_hash_rect(f.vram.data(), f.vram.size(), 0, 0, 64, 2));
    }
    {
        DuckFixture f("MaxVRAMWriteCoalesceHeight: 1\n");
        ASSERT_EQ(f.upload(0, 0, 64, 1), 1);
        const HdTextureDrawQuery q = f.query(0, 0, 2, 0, 15, 0, 0);
        size_t n = 0;
        // Called for its side effect: it finds no part and returns 0, yet it marks the source as
        // used.
        EXPECT_EQ(duck_texture_pack_match_parts(f.pack, &q, 0, nullptr, 0, &n), 0);
        EXPECT_TRUE(f.pack->uploads[0].source->used);
        ASSERT_EQ(f.upload(0, 1, 64, 1), 1);
        EXPECT_EQ(f.pack->uploads.size(), 2u) << "a used source is never coalesced";
    }
    {
        DuckFixture f("MaxVRAMWriteCoalesceHeight: 4\nMaxVRAMWriteSplits: 1\n");
        ASSERT_EQ(f.upload(0, 0, 64, 4), 1);
        // Nothing lies above or left of the corner pixel, so two pieces remain: {0, 1, 64, 3} and
        // {1, 0, 63, 1}. The bottom one has the same width as the next upload and touches it, so
        // only the split keeps them apart. Two pieces and the new upload make 3.
        f.write(0, 0, 1, 1);   // split: the pieces (bottom, right) end at row 4
        ASSERT_EQ(f.upload(0, 4, 64, 1), 1);
        EXPECT_EQ(f.pack->uploads.size(), 3u) << "an upload after a split upload is not coalesced";
    }
}

TEST(DuckTracking, CaptureBeyondTheSourceCapEvictsTheOldest)
{
    DuckFixture f;
    // Fills rows 0 to 7 with single pixels, each a source of its own, up to exactly the cap.
    for (uint32_t i = 0; i < 8192; ++i) ASSERT_EQ(f.upload(i % 1024, i / 1024, 1, 1), 1);
    // The copy keeps the source alive after eviction, so its address can't be reused and the
    // comparisons below mean something.
    const SourcePtr oldest = f.pack->sources.front();
    // A page source that refers to the oldest source must go with it.
    f.pack->page_sources.push_back(PageSource{oldest, 2, 0, 0});
    ASSERT_EQ(f.pack->sources.size(), 8192u);
    // Row 100 is still empty, so this upload overwrites nothing and only the cap can remove a
    // source.
    ASSERT_EQ(f.upload(0, 100, 1, 1), 1);
    EXPECT_EQ(f.pack->sources.size(), 8192u);
    EXPECT_NE(f.pack->sources.front(), oldest);
    EXPECT_TRUE(f.pack->page_sources.empty());
    EXPECT_EQ(f.pack->uploads.size(), 8192u);
    EXPECT_NE(f.pack->uploads.front().source, oldest);
    // Two bytes a pixel: the evicted snapshot's bytes were given back as the new ones were added.
    EXPECT_EQ(f.pack->snapshot_bytes, 2u * 8192);
}

TEST(DuckTracking, ResetWhoseFlushFailsKeepsTheSources)
{
    DuckFixture f;
    ASSERT_EQ(f.upload(0, 0, 16, 16), 1);
    ASSERT_EQ(f.upload(32, 0, 16, 16), 1);
    // Makes every finalize fail during the reset. The hook is cleared right after that call, with
    // no assertion between that could return early and leave it set.
    duck_test_hooks()->finalize = [](DuckTexturePack*, const Source*) { return false; };
    const uint64_t revision = f.pack->revision;
    duck_texture_pack_reset_tracking(f.pack);
    duck_test_hooks()->finalize = nullptr;
    EXPECT_TRUE(f.pack->uploads.empty());
    EXPECT_EQ(f.pack->sources.size(), 2u);
    // Two sources of 16 x 16 pixels at 2 bytes each: 1024 bytes are still counted.
    EXPECT_EQ(f.pack->snapshot_bytes, 2u * 2 * 256);
    EXPECT_EQ(f.pack->revision, revision + 1);
    // The unreferenced sources go at the next retire.
    ASSERT_EQ(f.upload(100, 0, 4, 4), 1);
    // Removes the only upload, and the retire that follows also takes the two sources the failed
    // reset left without one.
    f.write(100, 0, 4, 4);
    EXPECT_TRUE(f.pack->sources.empty());
    duck_texture_pack_reset_tracking(f.pack);
    EXPECT_EQ(f.pack->snapshot_bytes, 0u);
}
