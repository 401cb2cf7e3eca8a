// duck_copies_test.cpp - VRAM copies with and without ConvertCopiesToWrites,
// and carrying tracking into a reloaded pack.
#include <gtest/gtest.h>

#include "duck_test_support.h"

using namespace duckpack;

namespace {

// Brackets the word move with the two pack calls: begin is handed VRAM before a word has moved and
// end is handed it after, so a snapshot taken at the end sees the copied words.
void copy(DuckFixture& f, uint32_t sx, uint32_t sy, uint32_t dx, uint32_t dy, uint32_t w, uint32_t h, int* begin,
          int* end)
{
    *begin = duck_texture_pack_begin_copy(f.pack, sx, sy, dx, dy, w, h, f.vram.data(), f.vram.size());
    // Coordinates wrap at 1024 columns and 512 rows, so column 1020 + 5 lands in column 1. Words
    // move one at a time in place, so where the areas overlap a later read can pick up a word
    // already written.
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x) f.at((dx + x) & 1023, (dy + y) & 511) = f.at((sx + x) & 1023, (sy + y) & 511);
    *end = duck_texture_pack_end_copy(f.pack, f.vram.data(), f.vram.size());
}

}  // namespace

TEST(DuckCopies, PlainCopyLeavesTheSourceAlone)
{
    DuckFixture f;
    ASSERT_EQ(f.upload(0, 0, 64, 64), 1);
    // Lies inside the destination, columns 200..263, so the copy has to drop it and leave one
    // upload.
    ASSERT_EQ(f.upload(200, 0, 8, 8), 1);
    const SourcePtr src = f.pack->uploads[0].source;
    const uint64_t hash = src->hash, revision = f.pack->revision;
    // A dummy entry, there so that the later check for an empty cache proves the copy cleared it.
    f.pack->match_cache.push_back(MatchCache{});
    int b = 0, e = 0;
    copy(f, 0, 0, 200, 0, 64, 64, &b, &e);
    EXPECT_EQ(b, 1);
    EXPECT_EQ(e, 1);
    ASSERT_EQ(f.pack->uploads.size(), 1u) << "the destination is untracked";
    EXPECT_EQ(f.pack->uploads[0].source, src);
    EXPECT_EQ(src->hash, hash);
    EXPECT_TRUE(f.pack->match_cache.empty());
    EXPECT_EQ(f.pack->revision, revision + 2) << "the destination write and the end";
    EXPECT_EQ(duck_texture_pack_end_copy(f.pack, f.vram.data(), f.vram.size()), 0) << "no copy pending";
}

TEST(DuckCopies, ConvertedCopyRecapturesTheWholeUpload)
{
    DuckFixture f("ConvertCopiesToWrites: true\nMaxVRAMWriteSplits: 2\n");
    ASSERT_EQ(f.upload(0, 0, 256, 256), 1);
    // Cuts the upload below row 249, so the destination used later, rows 100..115, falls inside
    // the first piece only.
    f.write(250, 250, 2, 2);   // split once: the upload's pieces keep the source
    ASSERT_GT(f.pack->uploads.size(), 1u);
    const Upload piece = f.pack->uploads[0];   // the top band, rows 0..249
    const uint64_t old_hash = piece.source->hash;
    int b = 0, e = 0;
    copy(f, 300, 0, 100, 100, 16, 16, &b, &e);
    EXPECT_EQ(b, 1);
    EXPECT_EQ(e, 1);
    // The new capture is appended last. It keeps the rectangle and split count of the piece it
    // replaces, while its source spans the full 256 x 256 area.
    const Upload& now = f.pack->uploads.back();
    EXPECT_EQ(now.rect.x, piece.rect.x);
    EXPECT_EQ(now.rect.h, piece.rect.h);
    EXPECT_EQ(now.splits, piece.splits);
    EXPECT_EQ(now.source->rect.w, 256u) << "the whole source area is captured again";
    EXPECT_NE(now.source->hash, old_hash);
    EXPECT_EQ(now.source->hash, duck_texture_hash_rect(f.vram.data(), f.vram.size(), 0, 0, 256, 256));
}

TEST(DuckCopies, DestinationOverTwoUploadsCapturesNothing)
{
    DuckFixture f("ConvertCopiesToWrites: true\n");
    ASSERT_EQ(f.upload(0, 0, 16, 16), 1);
    ASSERT_EQ(f.upload(16, 0, 16, 16), 1);
    int b = 0, e = 0;
    // Destination columns 8..23 straddle the border at 16, so no single upload contains them; both
    // go, and begin and end still answer 1.
    copy(f, 500, 0, 8, 0, 16, 16, &b, &e);
    EXPECT_EQ(b, 1);
    EXPECT_EQ(e, 1);
    EXPECT_TRUE(f.pack->uploads.empty());
    EXPECT_TRUE(f.pack->sources.empty());
}

TEST(DuckCopies, UntrackedCopies)
{
    DuckFixture f("ConvertCopiesToWrites: true\n");
    ASSERT_EQ(f.upload(100, 0, 16, 16), 1);
    int b = 0, e = 0;
    // Source columns 1020..1027 pass the right edge at 1024, so no copy is left pending and end
    // answers 0, yet the destination is still invalidated.
    copy(f, 1020, 0, 100, 0, 8, 8, &b, &e);
    EXPECT_EQ(b, 0);
    EXPECT_EQ(e, 0);
    EXPECT_TRUE(f.pack->uploads.empty()) << "the destination was invalidated";
    ASSERT_EQ(f.upload(0, 0, 64, 64), 1);
    // Destination 8..23 overlaps source 0..15 within one upload, which must come back whole, 64
    // words wide.
    copy(f, 0, 0, 8, 8, 16, 16, &b, &e);   // into itself
    EXPECT_EQ(b, 1);
    EXPECT_EQ(e, 1);
    ASSERT_EQ(f.pack->uploads.size(), 1u);
    EXPECT_EQ(f.pack->uploads[0].rect.w, 64u);
    EXPECT_EQ(duck_texture_pack_begin_copy(f.pack, 0, 0, 0, 0, 1, 1, nullptr, 0), 0);

    DuckFixture small("ConvertCopiesToWrites: true\nMaxHashCacheVRAMUsageMB: 1\n");
    ASSERT_EQ(small.upload(0, 0, 1024, 256), 1);   // 512 KiB of the 1 MiB
    // 700 x 256 words take 350 KiB, so both snapshots, 862 KiB together, fit the 1 MiB at first.
    ASSERT_EQ(small.upload(0, 256, 700, 256), 1);
    small.pack->snapshot_budget = 600 * 1024;      // the re-capture no longer fits beside the other
    copy(small, 0, 300, 10, 10, 4, 4, &b, &e);
    EXPECT_EQ(b, 1);
    EXPECT_EQ(e, 1) << "the capture evicts the older source to make room";
    // 100 bytes cannot hold the 512 KiB capture even with every other source gone, so evicting
    // cannot help and end fails with a message.
    small.pack->snapshot_budget = 100;
    copy(small, 0, 300, 10, 10, 4, 4, &b, &e);
    EXPECT_EQ(b, 1);
    EXPECT_EQ(e, 0) << "a snapshot over the whole budget";
    EXPECT_EQ(small.pack->last_error, "upload snapshot exceeds bounded authoring budget");
}

TEST(DuckCopies, CarryOver)
{
    DuckFixture a("MaxVRAMWriteSplits: 1\n");
    ASSERT_EQ(a.upload(0, 0, 64, 64), 1);
    // A hole in the middle leaves bands above, below, left and right; with the next upload that
    // makes five uploads but two sources.
    a.write(10, 10, 4, 4);   // four pieces of one source
    ASSERT_EQ(a.upload(300, 0, 8, 8), 1);
    ASSERT_EQ(a.pack->uploads.size(), 5u);
    EXPECT_EQ(duck_texture_pack_copy_tracking(a.pack, a.pack), 1);

    DuckTexturePack* b = nullptr;
    char err[256];
    ASSERT_EQ(duck_texture_pack_create(a.dir.str().c_str(), &b, err, sizeof err), 1);
    const uint64_t revision = b->revision;
    ASSERT_EQ(duck_texture_pack_copy_tracking(b, a.pack), 1);
    ASSERT_EQ(b->uploads.size(), 5u);
    EXPECT_EQ(b->sources.size(), 2u);
    // Pieces 0..3 came from one source, so sharing must survive the cloning; a clone per piece
    // would count the same snapshot four times.
    for (int i = 1; i < 4; ++i) EXPECT_EQ(b->uploads[i].source, b->uploads[0].source) << "pieces share one clone";
    EXPECT_NE(b->uploads[0].source, a.pack->uploads[0].source);
    // The clone has to name its new pack as owner, since the two packs are destroyed separately.
    EXPECT_EQ(b->uploads[0].source->owner, b);
    EXPECT_EQ(b->snapshot_bytes, a.pack->snapshot_bytes);
    EXPECT_EQ(b->dump_history, a.pack->dump_history) << "same root: one history";
    EXPECT_EQ(b->revision, revision + 1);
    duck_texture_pack_destroy(b);

    TexTempDir other;
    // A budget of zero cannot take the carried snapshots, so the call answers 0 and leaves the
    // target without uploads.
    tex_write_text(other.path / "config.yaml", "MaxHashCacheVRAMUsageMB: 0\n");
    ASSERT_EQ(duck_texture_pack_create(other.str().c_str(), &b, err, sizeof err), 1);
    EXPECT_EQ(duck_texture_pack_copy_tracking(b, a.pack), 0) << "over its snapshot budget";
    EXPECT_TRUE(b->uploads.empty());
    EXPECT_EQ(duck_texture_pack_copy_tracking(nullptr, a.pack), 0);
    duck_texture_pack_destroy(b);
}
