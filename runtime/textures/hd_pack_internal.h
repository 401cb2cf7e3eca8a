// hd_pack_internal.h - the CRC-keyed pack's record and the helpers its
// files share (key index, upload tracking and its cell index, the decode
// cache). Private to runtime/textures and its tests.
#pragma once
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "textures/hd_texture_pack.h"

namespace hdpack {

struct Rect {
    uint32_t x, y, w, h;
};

// A VRAM rectangle that still holds texels of one upload: VRAM pixel
// (x + i, y + j) holds uploaded texel (src_x + i, src_y + j).
struct Fragment {
    uint32_t x, y, w, h;
    int32_t src_x, src_y;
};

struct Upload;
using UploadList = std::list<std::unique_ptr<Upload>>;

struct Upload {
    uint64_t serial;                   // never 0, never reused
    uint32_t hash;                     // CRC-32 of the uploaded texels
    uint16_t width, height;            // as uploaded
    Rect bounds;                       // of the fragments; all 0 once none is left
    std::vector<Fragment> fragments;   // never overlapping one another
    std::vector<uint16_t> cells;       // index cells the serial is listed in
    UploadList::iterator self;         // its place in the pack's list
};

struct EntryRecord {
    uint32_t texture_hash, clut_hash;
    std::string path;    // the first file (in path order) that gave the key
    std::string label;   // from Hashes.ini, or ""
    bool ambiguous;      // a second file gave the key
};

struct DecodedImage {
    std::vector<uint8_t> pixels;   // RGBA8
    uint32_t width = 0, height = 0;
};
using ImagePtr = std::shared_ptr<DecodedImage>;

enum : uint32_t { ITEM_QUEUED = 0, ITEM_DECODING = 1, ITEM_READY = 2, ITEM_FAILED = 3 };
struct DecodeItem {
    uint32_t state = ITEM_QUEUED;
    std::string path;
    ImagePtr image;
    uint64_t bytes = 0;
    uint64_t last_use = 0;
    bool preloaded = false;   // never evicted, not in used_bytes
};

struct DecodeCache {
    std::mutex mutex;                                  // guards everything below
    std::condition_variable wake;                      // a key queued, or stop
    std::unordered_map<uint64_t, DecodeItem> items;    // by key
    std::deque<uint64_t> queue;                        // at most 32
    std::thread worker;
    uint64_t budget_bytes = 64ull << 20;               // 0 turns background decoding off
    uint64_t used_bytes = 0;                           // ready images that are not preloaded
    uint64_t use_clock = 0;
    bool worker_started = false;
    bool stop = false;
};

// The limits of the tracking state, which tracking keeps to (see hd_tracking.cpp).
constexpr size_t STATE_MAX_UPLOADS = 8192;
constexpr size_t STATE_MAX_FRAGMENTS = 262144;
constexpr size_t STATE_MAX_BYTES = 8u << 20;

inline uint64_t make_key(uint32_t texture_hash, uint32_t clut_hash)
{
    return uint64_t{texture_hash} << 32 | clut_hash;
}

}  // namespace hdpack

struct HdTexturePack {
    std::string root;              // absolute, lexically normal
    std::string replacement_dir;
    std::unordered_map<uint64_t, hdpack::EntryRecord> entries;
    std::unordered_set<uint32_t> texture_hashes;
    uint32_t identity = 1;
    uint64_t png_files = 0;
    uint64_t ambiguous = 0;
    uint64_t hashes_ini_entries = 0;

    // upload tracking (hd_tracking.cpp)
    uint64_t next_serial = 1;
    hdpack::UploadList uploads;   // oldest first; stable records (the index points into them), each knowing its place
    std::vector<uint64_t> upload_cells[512];               // 32 x 16 cells of 32 x 32 pixels
    std::unordered_map<uint64_t, hdpack::Upload*> upload_by_serial;
    hdpack::Rect tracked_bounds{0, 0, 0, 0};               // w or h 0: nothing tracked
    size_t fragment_count = 0;                             // fragments of all uploads

    hdpack::DecodeCache decode;

    ~HdTexturePack();
};

namespace hdpack {

//---- the key text (hd_open.cpp) --------------------------------------------------------------------------
// "A-B": A and B 1 to 8 hexadecimal digits, B possibly "index" (any case).
bool parse_key_text(std::string_view text, uint32_t* texture_hash, uint32_t* clut_hash);

//---- tracking (hd_tracking.cpp) ----------------------------------------------------------------------------
std::vector<Fragment> physical_fragments(uint32_t x, uint32_t y, uint32_t w, uint32_t h);
std::vector<Rect> physical_rects(uint32_t x, uint32_t y, uint32_t w, uint32_t h);
// What of f lies outside r: top band, bottom band, left part, right part.
std::vector<Fragment> subtract_fragment(const Fragment& f, const Rect& r);
inline uint16_t upload_index_cell(uint32_t column, uint32_t row) { return static_cast<uint16_t>(column + 32 * row); }
void upload_index_add(HdTexturePack* pack, Upload* upload);
void upload_index_remove(HdTexturePack* pack, Upload* upload);
void upload_index_clear(HdTexturePack* pack);
void upload_index_rebuild(HdTexturePack* pack);
// Serials under the rectangles, ascending, without repeats.
void upload_index_collect(const HdTexturePack* pack, const std::vector<Rect>& rects, std::vector<uint64_t>* out);
// Union of the fragments' rectangles (all 0 for none).
Rect fragment_bounds(const std::vector<Fragment>& fragments);

//---- the tracking state (hd_state.cpp) ----------------------------------------------------------------
bool take_u32_le(const uint8_t** cursor, const uint8_t* end, uint32_t* value);
void append_u16_le(std::vector<uint8_t>* bytes, uint16_t value);
// Reads a state: its next serial and, when uploads is given, its uploads in order.
bool parse_tracking_state(const void* data, size_t size, uint64_t* next_serial,
                          UploadList* uploads);

//---- the decode cache (hd_decode.cpp) ---------------------------------------------------------------------
// Stops and joins the worker; called by the pack's destruction.
void decode_cache_stop(DecodeCache* cache);
// Evicts ready images that are not preloaded, least recently used first,
// until used_bytes + incoming fits the budget; the caller holds the mutex.
void evict_decode_cache(DecodeCache* cache, uint64_t incoming);

}  // namespace hdpack
