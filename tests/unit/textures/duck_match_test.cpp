// duck_match_test.cpp - draw matching against uploads and texture pages:
// entries named from synthetic VRAM through add_entry, the caches, the
// merge and order of parts, the budgets and the single-part answer.
#include <gtest/gtest.h>

#include "duck_test_support.h"

using namespace duckpack;

namespace {

// Holds the return value next to the parts, with the vector cut to the count the call reported.
struct Answer {
    int result = 0;
    std::vector<DuckTextureMatch> parts;
};

Answer ask(DuckFixture& f, const HdTextureDrawQuery& q, int semi = 0, size_t capacity = 256)
{
    Answer a;
    a.parts.resize(capacity);
    // Starts at a wrong value, so a call that failed to set the count would show up as 99 parts.
    size_t n = 99;
    // With capacity 0 a null array is passed, the one case in which the matcher accepts null
    // there.
    a.result = duck_texture_pack_match_parts(f.pack, &q, semi, capacity ? a.parts.data() : nullptr, capacity, &n);
    a.parts.resize(n);
    return a;
}

// A C16 upload of w x h at (x, y) with a replacement of the whole upload.
uint64_t c16_upload(DuckFixture& f, uint32_t x, uint32_t y, uint16_t w, uint16_t h, uint8_t st = 0)
{
    // The newest upload is the last in the list, so its source names the replacement even when
    // other uploads are tracked already.
    EXPECT_EQ(f.upload(x, y, w, h), 1);
    return f.add(duck_upload_key(f, *f.pack->uploads.back().source, 2, 0, 0, w, h, 0, 0, 0, 0, st));
}

}  // namespace

TEST(DuckMatch, BoxesOffVramAnswerZeroAndAreNotCached)
{
    DuckFixture f;
    // The page width in words decides: direct colour needs 256 words, and 960 + 256 passes 1024,
    // while an 8-bit page needs 128, and 896 + 128 ends exactly at the edge.
    const HdTextureDrawQuery cases[] = {
        f.query(960, 0, 2, 0, 255, 0, 10),    // direct colour page 256 words wide at 960
        f.query(896, 0, 1, 0, 255, 0, 10),    // 8-bit page at 896 runs to 1024: allowed, see below
        f.query(0, 128, 2, 0, 10, 0, 10),     // page y 128
        f.query(0, 256, 2, 0, 10, 0, 10),
    };
    EXPECT_EQ(ask(f, cases[0]).result, 0);
    // Rows 128..138 lie inside VRAM, but the page position itself is refused.
    EXPECT_EQ(ask(f, cases[2]).result, 0);
    EXPECT_TRUE(f.pack->match_cache.empty());
    EXPECT_EQ(ask(f, cases[1]).result, 0);
    EXPECT_EQ(ask(f, cases[3]).result, 0);
    EXPECT_EQ(f.pack->match_cache.size(), 2u) << "a box inside VRAM is answered and cached, 0 included";
    size_t n = 0;
    // Bad arguments answer -1, which keeps them apart from 0, nothing found: a missing count, pack
    // or query, or a null array with a capacity above zero.
    EXPECT_EQ(duck_texture_pack_match_parts(f.pack, &cases[1], 0, nullptr, 0, nullptr), -1);
    EXPECT_EQ(duck_texture_pack_match_parts(nullptr, &cases[1], 0, nullptr, 0, &n), -1);
    DuckTextureMatch one;
    EXPECT_EQ(duck_texture_pack_match_parts(f.pack, nullptr, 0, &one, 1, &n), -1);
    EXPECT_EQ(duck_texture_pack_match_parts(f.pack, &cases[1], 0, nullptr, 1, &n), -1);
}

TEST(DuckMatch, UploadReplacementAndTheCache)
{
    DuckFixture f;
    const uint64_t id = c16_upload(f, 64, 32, 32, 16);
    const HdTextureDrawQuery q = f.query(64, 0, 2, 0, 31, 32, 47);
    const Answer a = ask(f, q);
    ASSERT_EQ(a.result, 1);
    ASSERT_EQ(a.parts.size(), 1u);
    const DuckTextureMatch& p = a.parts[0];
    EXPECT_EQ(p.id, id);
    // Ids count from 1, so entry id - 1 holds the path.
    EXPECT_STREQ(p.path, f.pack->entries[id - 1].path.c_str());
    // The origin is where the whole replacement starts in page coordinates, and the part is the
    // piece of it that this draw can use. They coincide here because the draw covers the upload
    // exactly.
    EXPECT_EQ(p.origin_u, 0);
    EXPECT_EQ(p.origin_v, 32);
    EXPECT_EQ(p.part_u, 0);
    EXPECT_EQ(p.part_v, 32);
    EXPECT_EQ(p.part_width, 32);
    EXPECT_EQ(p.part_height, 16);
    // Asked again: from the cache, without marking the source used.
    f.pack->uploads[0].source->used = false;
    // The used flag serves as a probe: a real search sets it and an answer from the cache does
    // not, so clearing it first shows which path ran.
    const Answer b = ask(f, q);
    EXPECT_EQ(b.result, 1);
    EXPECT_EQ(b.parts[0].id, id);
    EXPECT_FALSE(f.pack->uploads[0].source->used);
    HdTextureDrawQuery other_count = q;
    other_count.vram_words = 600000;
    EXPECT_EQ(ask(f, other_count).result, 1);
    EXPECT_FALSE(f.pack->uploads[0].source->used) << "the word count is not part of the question";
    EXPECT_EQ(ask(f, q, 1).result, 1);
    EXPECT_TRUE(f.pack->uploads[0].source->used) << "the other flag is another question";
    EXPECT_EQ(f.pack->match_cache.size(), 2u);
}

TEST(DuckMatch, SemiTransparentNamePreference)
{
    DuckFixture f;
    ASSERT_EQ(f.upload(0, 0, 16, 16), 1);
    const Source& s = *f.pack->uploads[0].source;
    // The two keys differ only in the ST flag and cover the same texels, so one part must come
    // back, chosen by the blend flag of the draw.
    const uint64_t plain = f.add(duck_upload_key(f, s, 2, 0, 0, 16, 16));
    const uint64_t st = f.add(duck_upload_key(f, s, 2, 0, 0, 16, 16, 0, 0, 0, 0, 1));
    const HdTextureDrawQuery q = f.query(0, 0, 2, 0, 15, 0, 15);
    const Answer opaque = ask(f, q, 0), blended = ask(f, q, 1);
    ASSERT_EQ(opaque.parts.size(), 1u);
    ASSERT_EQ(blended.parts.size(), 1u);
    EXPECT_EQ(opaque.parts[0].id, plain);
    EXPECT_EQ(blended.parts[0].id, st);

    DuckFixture g;
    ASSERT_EQ(g.upload(0, 0, 16, 16), 1);
    const uint64_t only_st = g.add(duck_upload_key(g, *g.pack->uploads[0].source, 2, 0, 0, 16, 16, 0, 0, 0, 0, 1));
    // The flag is a preference, not a filter: an opaque draw takes the ST name when there is no
    // plain one.
    EXPECT_EQ(ask(g, g.query(0, 0, 2, 0, 15, 0, 15), 0).parts.at(0).id, only_st);
}

TEST(DuckMatch, SourceSizeMustMatchAndSplitsClip)
{
    DuckFixture f("MaxVRAMWriteSplits: 1\n");
    ASSERT_EQ(f.upload(0, 0, 32, 16), 1);
    DuckTextureKey wide = duck_upload_key(f, *f.pack->uploads[0].source, 2, 0, 0, 32, 16);
    // Everything else in the key is right, hashes included, so only the width can reject it.
    wide.source_width = 33;
    f.add(wide);
    const HdTextureDrawQuery q = f.query(0, 0, 2, 0, 31, 0, 15);
    EXPECT_EQ(ask(f, q).result, 0) << "a width one word off never matches";

    const uint64_t id = f.add(duck_upload_key(f, *f.pack->uploads[0].source, 2, 0, 0, 32, 16));
    // Besides cutting the upload, this write touches the area of the draw asked above, so the
    // stored answer of 0 must not survive it.
    f.write(16, 0, 16, 16);   // the right half is overwritten: the left piece stays
    ASSERT_EQ(f.pack->uploads.size(), 1u);
    const Answer a = ask(f, q);
    ASSERT_EQ(a.result, 1);
    ASSERT_EQ(a.parts.size(), 1u);
    EXPECT_EQ(a.parts[0].id, id);
    EXPECT_EQ(a.parts[0].part_u, 0);
    EXPECT_EQ(a.parts[0].part_width, 16) << "clipped to what of the upload is intact";
    // The replacement keeps its full width of 32 while the usable part shrinks to 16, so a caller
    // can still work out where the part sits within the image.
    EXPECT_EQ(a.parts[0].width, 32);
    EXPECT_EQ(ask(f, f.query(0, 0, 2, 16, 31, 0, 15)).result, 0) << "the overwritten half has no part";
}

TEST(DuckMatch, PartOfALargerReplacement)
{
    DuckFixture f;
    ASSERT_EQ(f.upload(0, 0, 16, 64), 1);   // a 4-bit upload: 64 texels wide
    const uint64_t id = f.add(duck_upload_key(f, *f.pack->uploads[0].source, 0, 0, 0, 64, 64, 0, 500));
    const Answer a = ask(f, f.query(0, 0, 0, 16, 31, 0, 63, 0, 500));
    ASSERT_EQ(a.result, 1);
    EXPECT_EQ(a.parts.at(0).id, id);
    // The replacement starts at texel 0 and the draw at 16, so the part lies 16 texels into the
    // image.
    EXPECT_EQ(a.parts[0].origin_u, 0);
    EXPECT_EQ(a.parts[0].part_u, 16);
    EXPECT_EQ(a.parts[0].part_width, 16);
    // The word is changed behind the pack's back, without a write call, so the cached answer is
    // cleared by hand before the palette is hashed again.
    f.at(3, 500) ^= 1;   // a palette word the name hashed
    f.pack->match_cache.clear();
    EXPECT_EQ(ask(f, f.query(0, 0, 0, 16, 31, 0, 63, 0, 500)).result, 0);
}

TEST(DuckMatch, PageRectangleHash)
{
    DuckFixture f;
    // Offset 8 at four texels a word moves the hashed rectangle from column 640 to 642, row offset
    // 4 moves it to 260, and 16 texels make 4 words. The palette range 2..5 hashes 4 entries from
    // the palette's start.
    const DuckTextureKey k = duck_page_key(f, 640, 256, 0, 8, 4, 16, 8, 16, 480, 2, 5);
    EXPECT_EQ(k.texture_hash, duck_texture_hash_rect(f.vram.data(), f.vram.size(), 642, 260, 4, 8));
    EXPECT_EQ(k.palette_hash, duck_texture_hash_words_le(f.vram.data() + 480 * 1024 + 16, 4));
    const uint64_t id = f.add(k);
    // The draw is much larger than the named rectangle; the uncovered rest does not keep it from
    // being returned as a part.
    const Answer a = ask(f, f.query(640, 256, 0, 0, 63, 0, 63, 16, 480));
    ASSERT_EQ(a.result, 1);
    EXPECT_EQ(a.parts.at(0).id, id);
    EXPECT_EQ(a.parts[0].part_u, 8);
    EXPECT_EQ(a.parts[0].part_v, 4);
    EXPECT_EQ(f.pack->rect_hash_cache.size(), 1u);
}

TEST(DuckMatch, OrderOfParts)
{
    DuckFixture f;
    ASSERT_EQ(f.upload(0, 0, 32, 32), 1);
    const Source& s = *f.pack->uploads[0].source;
    const uint64_t small = f.add(duck_upload_key(f, s, 2, 0, 0, 8, 8));
    const uint64_t big = f.add(duck_upload_key(f, s, 2, 0, 0, 32, 32));
    const uint64_t same_size = f.add(duck_upload_key(f, s, 2, 16, 16, 8, 8));
    const uint64_t page = f.add(duck_page_key(f, 0, 0, 2, 0, 0, 4, 4));
    const Answer a = ask(f, f.query(0, 0, 2, 0, 31, 0, 31));
    ASSERT_EQ(a.result, 1);
    std::vector<uint64_t> ids;
    for (const auto& p : a.parts) ids.push_back(p.id);
    // The page part comes first although it is the smallest, then upload parts from large to
    // small. The two 8 x 8 parts tie and come out in the order they were added.
    EXPECT_EQ(ids, (std::vector<uint64_t>{page, big, small, same_size}));
}

TEST(DuckMatch, PartLimitsAmbiguityAndCapacity)
{
    DuckFixture f;
    ASSERT_EQ(f.upload(0, 0, 64, 2), 1);
    const Source& s = *f.pack->uploads[0].source;
    // One name for each texel of row 0, which brings a draw over the row to exactly 64 parts, the
    // most it may have.
    for (uint16_t i = 0; i < 64; ++i) f.add(duck_upload_key(f, s, 2, i, 0, 1, 1));
    const HdTextureDrawQuery row0 = f.query(0, 0, 2, 0, 63, 0, 1);
    EXPECT_EQ(ask(f, row0).parts.size(), 64u);
    f.add(duck_upload_key(f, s, 2, 0, 1, 1, 1));
    // Makes the next question search again instead of repeating the stored answer with 64 parts.
    f.pack->match_cache.clear();
    EXPECT_EQ(ask(f, row0).result, -1) << "65 parts";
    // The limit applies to the parts of one draw, not to the names on the upload, so a draw over a
    // single texel still works.
    EXPECT_EQ(ask(f, f.query(0, 0, 2, 0, 0, 0, 0)).result, 1);
    // capacity 0, null out: -1 when parts were found, the answer cached anyway
    size_t n = 7;
    const HdTextureDrawQuery q1 = f.query(0, 0, 2, 1, 1, 0, 0);
    // No room for a part that exists is an error with the count set to 0; the next call gets the
    // part, and a draw with no parts answers 0 even without room.
    EXPECT_EQ(duck_texture_pack_match_parts(f.pack, &q1, 0, nullptr, 0, &n), -1);
    EXPECT_EQ(n, 0u);
    EXPECT_EQ(ask(f, q1).result, 1);
    const HdTextureDrawQuery none = f.query(0, 256, 2, 0, 3, 0, 3);
    EXPECT_EQ(duck_texture_pack_match_parts(f.pack, &none, 0, nullptr, 0, &n), 0);

    // An ambiguous name gives 2 even next to fine parts.
    f.pack->entries[2].ambiguous = true;
    // Entry 2 is the name of texel (2, 0), which the draw over 0..5 touches; the draw at row 256
    // does not and still answers 0.
    f.pack->match_cache.clear();
    EXPECT_EQ(ask(f, f.query(0, 0, 2, 0, 5, 0, 0)).result, 2);
    EXPECT_EQ(duck_texture_pack_match_parts(f.pack, &none, 0, nullptr, 0, &n), 0);
}

TEST(DuckMatch, CandidateBudgetAndItsNote)
{
    // 4,096 entries with one hash: the 4,096th visit is allowed.
    for (const uint16_t extra : {0, 1}) {
        SCOPED_TRACE(extra);
        DuckFixture f;
        ASSERT_EQ(f.upload(0, 0, 64, 65), 1);
        const Source& s = *f.pack->uploads[0].source;
        // Spread over 64 columns, the 4,097th entry falls at (0, 64), which is why the upload is
        // 65 rows high.
        for (uint32_t i = 0; i < 4096u + extra; ++i)
            f.add(duck_upload_key(f, s, 2, static_cast<uint16_t>(i % 64), static_cast<uint16_t>(i / 64), 1, 1));
        // the draw only covers texel (0, 0): one part, but every candidate is visited
        const Answer a = ask(f, f.query(0, 0, 2, 0, 0, 0, 0));
        EXPECT_EQ(a.result, extra == 0 ? 1 : -1);
        EXPECT_EQ(f.pack->ignored_count, extra);
        // A different texel, so the cache cannot answer and the budget runs out a second time,
        // without a second note.
        ask(f, f.query(0, 0, 2, 1, 1, 0, 0));
        EXPECT_EQ(f.pack->ignored_count, extra) << "noted once per pack";
        if (extra) {
            EXPECT_EQ(f.pack->diagnostic, "page candidate geometry/hash budget exceeded");
        }
    }
}

TEST(DuckMatch, RectangleHashCacheLimitAndStaleness)
{
    DuckFixture none("MaxHashCacheEntries: 0\n");
    none.add(duck_page_key(none, 0, 0, 2, 0, 0, 16, 16));
    EXPECT_EQ(ask(none, none.query(0, 0, 2, 0, 15, 0, 15)).result, 1);
    // A limit of zero stops hashes from being stored but not from being computed, so the match
    // above still succeeds.
    EXPECT_TRUE(none.pack->rect_hash_cache.empty());

    DuckFixture f("MaxHashCacheEntries: 1\n");
    f.add(duck_page_key(f, 0, 0, 2, 0, 0, 16, 16));
    f.add(duck_page_key(f, 0, 0, 2, 16, 0, 16, 16));
    EXPECT_EQ(ask(f, f.query(0, 0, 2, 0, 31, 0, 15)).parts.size(), 2u);
    ASSERT_EQ(f.pack->rect_hash_cache.size(), 1u) << "the oldest hash makes room";
    EXPECT_EQ(f.pack->rect_hash_index.size(), 1u);
    // With room for one hash, the second rectangle pushes out the first; list and index must
    // shrink together or a lookup would find a hash that is gone.
    EXPECT_EQ(f.pack->rect_hash_cache.front().x, 16u);
    // Column 20 lies in the second rectangle, 16..31, so its name no longer fits afterwards and
    // only the first part is found.
    f.write(20, 3, 1, 1);   // the cached rectangle changes: its hash and the answer go
    EXPECT_TRUE(f.pack->rect_hash_cache.empty());
    EXPECT_TRUE(f.pack->rect_hash_index.empty());
    EXPECT_TRUE(f.pack->match_cache.empty());
    EXPECT_EQ(ask(f, f.query(0, 0, 2, 0, 31, 0, 15)).parts.size(), 1u);
}

TEST(DuckMatch, SingleCoveringPart)
{
    DuckFixture f;
    ASSERT_EQ(f.upload(0, 0, 32, 16), 1);
    const Source& s = *f.pack->uploads[0].source;
    const uint64_t half = f.add(duck_upload_key(f, s, 2, 0, 0, 16, 16));
    DuckTextureMatch m;
    const HdTextureDrawQuery whole = f.query(0, 0, 2, 0, 31, 0, 15);
    // A part exists but covers 16 of 32 columns, and this call answers 1 only for a single part
    // that covers the whole draw.
    EXPECT_EQ(duck_texture_pack_match_draw(f.pack, &whole, 0, &m), 0) << "half a cover";
    EXPECT_EQ(duck_texture_pack_match(f.pack, &whole, &m), 0);
    f.add(duck_upload_key(f, s, 2, 0, 0, 32, 16));
    f.add(duck_page_key(f, 0, 0, 2, 0, 0, 32, 16));
    f.pack->match_cache.clear();
    // Two parts that both cover the draw give the ambiguous answer 2 instead of a silent choice,
    // although one is a page name and the other an upload name.
    EXPECT_EQ(duck_texture_pack_match_draw(f.pack, &whole, 0, &m), 2) << "two covering parts";
    const HdTextureDrawQuery left = f.query(0, 0, 2, 16, 31, 0, 15);
    (void)half;
    EXPECT_EQ(duck_texture_pack_match_draw(nullptr, &left, 0, &m), -1);
    EXPECT_EQ(duck_texture_pack_match_draw(f.pack, &left, 0, nullptr), -1);
}
