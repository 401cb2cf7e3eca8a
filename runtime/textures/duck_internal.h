// duck_internal.h - the XXH3-named pack's record and the helpers its files
// share (names, index, tracking, matching, dumping, the worker). Private to
// runtime/textures and its tests.
//
// DuckTexturePack is made only by duck_texture_pack_create; its index is
// complete and read-only once opening returns. Afterwards only the
// tracking, match-cache, dump and worker groups change. The worker block is
// the only part touched by two threads: its members are guarded by its
// mutex (see duck_worker.cpp).
#pragma once
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "textures/duck_texture_pack.h"

namespace duckpack {

//---- limits -------------------------------------------------------------------------------------------
// The hard limits of the pack in one block, so that a test can lower one
// and reach it without a quarter of a million files.
struct DuckLimits {
    uint64_t scan_entries;    // directory entries the replacement walk visits
    uint64_t files;           // image files it collects
    uint64_t entries;         // distinct names, aliases included
    uint64_t sources;         // VRAM snapshots held
    uint64_t uploads;         // live uploads
    uint64_t snapshot_bytes;  // the largest snapshot budget (and its default)
};
extern DuckLimits g_duck_limits;
void duck_limits_reset(void);

//---- names (duck_names.cpp) ----------------------------------------------------------------------------
bool valid_key(const DuckTextureKey& key);
// The stem of a valid key; "" for an invalid one.
std::string stem(const DuckTextureKey& key);
// The whole text as one unsigned number of the value's type: 64-bit
// hexadecimal, 32-bit and 16-bit decimal. *value is written only on success.
bool number(std::string_view text, uint64_t* value);
bool number(std::string_view text, uint32_t* value);
bool number(std::string_view text, uint16_t* value);
// "<w>x<h>" split at the first lower-case x, both 16-bit decimals above 0.
bool dimensions(std::string_view text, uint16_t* width, uint16_t* height);
// The extension of the file name (from its last dot, a leading only dot
// not counting) is .png, .jpg, .jpeg or .webp in any ASCII letter case.
bool image_extension(std::string_view path);
// True when text is well-formed UTF-8 (the form every path travels in).
bool utf8_ok(std::string_view text);
// Texels per VRAM word of a mode: 4, 2, 1.
inline uint32_t texels_per_word(uint32_t mode) { return mode == 0 ? 4u : mode == 1 ? 2u : 1u; }

//---- tracking and dump records --------------------------------------------------------------------------
struct Rect {
    uint32_t x, y, w, h;
};

// How draws used a source, for dumping (duck_dump.cpp).
struct PaletteRecord {
    Rect rect;                 // the used rectangle, relative to the source, VRAM words
    uint16_t palette[256];     // the draw's palette row when the record was made; 0 past palette_count
    uint64_t palette_hash;     // of the first palette_count entries; 0 for direct colour
    uint16_t palette_count;    // 16 or 256 cut at the VRAM row end; 0 for direct colour
    uint16_t palette_x, palette_y;
    uint8_t mode;              // 0 4-bit, 1 8-bit, 2 direct colour
    bool semi_transparent;     // some draw of this record blended
};

// A private copy of a VRAM rectangle the guest wrote (an upload) or the
// dumper captured (a texture page). rect, pixels and hash never change.
struct Source {
    Rect rect{};
    uint64_t hash = 0;                       // XXH3-64 of pixels in row order
    std::vector<uint16_t> pixels;            // rect.w * rect.h words, row-major
    std::vector<PaletteRecord> palette_records;
    DuckTexturePack* owner = nullptr;        // the pack that captured (or cloned) it
    uint8_t kind = 0;                        // 0 texupload, 1 texpage
    bool used = false;                       // a draw touched it; never coalesced again
    bool dump_pending = false;               // a record was added or grew since the last dump
};
using SourcePtr = std::shared_ptr<Source>;

struct Upload {
    SourcePtr source;
    Rect rect;          // what of the source's rectangle still holds what the guest wrote
    uint32_t splits;    // splits that produced this entry; 0 for a fresh upload
};

struct PageSource {
    SourcePtr source;   // kind texpage
    uint8_t format;
    uint16_t clut_x, clut_y;
};

struct PendingCopy {
    Rect source_rect, upload_rect;
    uint32_t splits;
};

// Names already queued for dumping, shared by packs that carry tracking
// over on the same root; at most 8192, oldest dropped.
struct DumpHistory {
    std::unordered_set<std::string> names;
    std::deque<std::string> order;
};

//---- match caches ------------------------------------------------------------------------------------
struct RectHash {
    uint32_t x, y, w, h;
    uint64_t hash;
    const uint16_t* vram;
};

// rect_hash_cache's index: a rectangle (x, y, w, h packed in 64 bits) of
// one VRAM image to its position's hash, so a lookup does not walk the list.
struct RectHashKey {
    uint64_t rect;
    const uint16_t* vram;
    bool operator==(const RectHashKey& o) const { return rect == o.rect && vram == o.vram; }
};
struct RectHashKeyHash {
    size_t operator()(const RectHashKey& k) const
    {
        return std::hash<uint64_t>()(k.rect * 0x9E3779B97F4A7C15ull ^ reinterpret_cast<uintptr_t>(k.vram));
    }
};
inline RectHashKey rect_hash_key(uint32_t x, uint32_t y, uint32_t w, uint32_t h, const uint16_t* vram)
{
    return RectHashKey{uint64_t{x} << 48 | uint64_t{y} << 32 | uint64_t{w} << 16 | h, vram};
}

// One answered question: the query's fields, the flag, the result and its parts.
struct MatchCache {
    uint16_t page_x, page_y;
    uint8_t format, u_min, u_max, v_min, v_max;
    uint16_t clut_x, clut_y;
    const uint16_t* vram;
    uint64_t vram_words;       // stored, never compared
    uint32_t semi_transparent;
    int32_t result;
    std::vector<DuckTextureMatch> parts;   // empty unless result is 1
};

//---- worker block ----------------------------------------------------------------------------------------
struct Image {
    std::vector<uint8_t> rgba;
    uint32_t width = 0, height = 0;
};
using ImagePtr = std::shared_ptr<Image>;

enum : uint32_t { DECODE_QUEUED = 0, DECODE_DECODING = 1, DECODE_READY = 2, DECODE_FAILED = 3 };
struct Decode {
    uint32_t state = DECODE_QUEUED;
    std::string path;
    ImagePtr image;
    uint64_t last_use = 0;
    uint8_t preloaded = 0;
};

struct Dump {
    std::string path;   // the final PNG below dumps_dir
    ImagePtr image;
};

struct Worker {
    std::mutex mutex;                         // guards everything below
    std::condition_variable cv;               // new work, a dump taken, a dump finished
    std::map<uint64_t, Decode> decodes;       // by entry id (index + 1)
    std::deque<uint64_t> decode_queue;        // at most 32
    std::deque<Dump> dump_queue;              // at most 8 (or 32 MiB)
    std::thread thread;                       // started on first need
    uint64_t replacement_cache_bytes_limit = 64ull << 20;   // the decode budget
    uint64_t decoded_bytes = 0;               // ready images decoded by the worker
    uint64_t pending_dump_bytes = 0;          // images of queued or running dump jobs
    uint64_t use_clock = 0;
    uint64_t decoded_images = 0;
    uint64_t decode_evictions = 0;
    uint64_t preloaded_count = 0;
    bool stop = false;
    bool busy = false;                        // a dump job is taken and not finished
    std::string worker_error;                 // the last failed dump job's message
};

}  // namespace duckpack

struct DuckTextureEntry {
    DuckTextureKey key;
    std::string path;    // UTF-8, the image file
    bool ambiguous;      // another file carried this name; this entry kept it
};

struct DuckPageRecord {
    uint32_t offset_x, offset_y, width, height;
    std::unordered_map<uint64_t, std::vector<uint32_t>> by_hash;   // texture hash to entry indexes
};

struct DuckTexturePack {
    // Texts and paths
    std::string root;               // UTF-8
    std::string diagnostic;         // the notes, "; " between them
    std::string summary;            // rebuilt by duck_texture_pack_get_info
    std::string replacements_dir;
    std::string dumps_dir;

    // The replacement index, filled by add_entry only
    std::vector<DuckTextureEntry> entries;
    std::unordered_map<uint64_t, std::vector<uint32_t>> upload_index[3];   // by mode: texture hash to indexes
    std::map<uint64_t, DuckPageRecord> page_index[3];                     // by mode: packed rectangle to record
    std::unordered_map<std::string, uint32_t> name_index;                 // stem to index

    // VRAM source tracking
    std::vector<duckpack::Upload> uploads;          // oldest first
    std::vector<duckpack::PageSource> page_sources; // oldest first
    std::deque<duckpack::SourcePtr> sources;        // capture order
    std::vector<duckpack::PendingCopy> pending_copies;
    bool copy_pending = false;

    // Match caches
    std::deque<duckpack::RectHash> rect_hash_cache;   // oldest first, at most hash_cache_entries_limit
    std::unordered_map<duckpack::RectHashKey, uint64_t, duckpack::RectHashKeyHash> rect_hash_index;   // of the list
    std::deque<duckpack::MatchCache> match_cache;     // oldest first, at most 256

    // Names already dumped
    std::shared_ptr<duckpack::DumpHistory> dump_history = std::make_shared<duckpack::DumpHistory>();

    // Options from config.yaml
    DuckTexturePackConfig config{0, 0, 0, 16, 16, 128, 128, false, false, false, true, false, true, false, false};

    // Counters and limits
    uint64_t snapshot_bytes = 0;
    uint64_t palette_record_count = 0;
    uint64_t dumped_textures = 0;
    uint64_t snapshot_budget = duckpack::g_duck_limits.snapshot_bytes;
    uint64_t hash_cache_entries_limit = 256;
    uint64_t revision = 1;
    std::string last_error;
    uint64_t ignored_count = 0;
    uint64_t ambiguous_count = 0;
    bool budget_noted = false;
    uint32_t dump_calls = 0;
    std::chrono::steady_clock::time_point next_checkpoint = std::chrono::steady_clock::now() + std::chrono::seconds(1);

    // The worker block
    duckpack::Worker worker;
};

namespace duckpack {

//---- the record (duck_pack.cpp) --------------------------------------------------------------------------
// Adds one replacement; false with *error set when the entry limit is
// reached (a name already held is only marked ambiguous, never an error).
bool add_entry(DuckTexturePack* pack, const DuckTextureKey& key, const std::string& path, std::string* error);
// Records one thing opening (or the matcher) had to pass over.
void note(DuckTexturePack* pack, const std::string& message);

//---- hashing (duck_hash.cpp) ---------------------------------------------------------------------------
// The hash of rect (relative to the source) of a source's snapshot; the
// rectangle must lie inside it.
uint64_t snapshot_hash(const Source& source, const Rect& rect);
// Palette words, from entry 0 at palette x, that a name's range hashes: the
// full range (0..15 for mode 0, 0..255 otherwise) is cut at the VRAM row
// end; any other range is max - min + 1 words and only when x + max <= 1023.
// 0 when nothing can be hashed.
uint32_t palette_span(uint32_t mode, uint32_t palette_x, uint32_t palette_min, uint32_t palette_max);

//---- tracking (duck_tracking.cpp) ---------------------------------------------------------------------
inline bool intersects(const Rect& a, const Rect& b)
{
    return a.x < b.x + b.w && b.x < a.x + a.w && a.y < b.y + b.h && b.y < a.y + a.h;
}
inline bool covers(const Rect& a, const Rect& b)
{
    return a.x <= b.x && a.y <= b.y && b.x + b.w <= a.x + a.w && b.y + b.h <= a.y + a.h;
}
// A snapshot of rect (inside VRAM, not empty) of kind 0 (upload) or 1
// (texture page), room made by evicting the oldest sources; null on failure
// (last_error says why when the snapshot alone is over the budget).
SourcePtr capture_source(DuckTexturePack* pack, const Rect& rect, const uint16_t* vram, uint8_t kind);
// Finalises and drops the sources no upload and no page source references.
void retire_unused(DuckTexturePack* pack);

//---- matching (duck_match.cpp) --------------------------------------------------------------------------
// rect_hash_cache with its index: forget the rectangles an area touches, or all.
void rect_hash_forget(DuckTexturePack* pack, const Rect& area);
void rect_hash_clear(DuckTexturePack* pack);
// The VRAM rectangle (words) a draw's texel box occupies; false when it
// cannot be formed inside VRAM.
bool query_rect(const HdTextureDrawQuery* query, Rect* rect);

//---- dumping ------------------------------------------------------------------------------------------
// Hands the source's palette records to the dump pipeline (true with
// nothing done for a source of another pack); on success dump_pending is
// cleared and, unless keep_records, the records are dropped.
bool finalize_source(DuckTexturePack* pack, const SourcePtr& source, bool keep_records);

//---- the worker (duck_worker.cpp) ---------------------------------------------------------------------
// Starts the pack's worker thread unless it runs; the caller holds the
// worker mutex. May throw std::system_error.
void start_worker(DuckTexturePack* pack);
// Evicts ready images that are not preloaded, least recently used first,
// until decoded_bytes + incoming fits limit (or none is left); each counts
// as an eviction. The caller holds the worker mutex. (duck_decode.cpp)
void evict_for(Worker& worker, uint64_t incoming, uint64_t limit);
// Writes one PNG (stored deflate blocks) of w x h pixels of channels (3 or
// 4) bytes to an open binary stream; false when it could not be encoded or
// the stream reports an error. Serialised process-wide.
bool png_write_channels(std::FILE* stream, const uint8_t* pixels, uint32_t w, uint32_t h, int channels);

//---- test seams ---------------------------------------------------------------------------------------
struct DuckTestHooks {
    // When set and answering false, finalize_source fails for that source.
    bool (*finalize)(DuckTexturePack* pack, const Source* source);
    // The steady clock of the dump checkpoints; null reads the real one.
    std::chrono::steady_clock::time_point (*now)(void);
    // Called by a dump job after its temporary is written, before it is
    // moved to the final name.
    void (*before_publish)(const char* final_path);
};
DuckTestHooks* duck_test_hooks(void);
// Stops the worker and frees the record; flush_first runs the dump flush
// before (destroy does, a failed opening does not).
void teardown(DuckTexturePack* pack, bool flush_first);

}  // namespace duckpack
