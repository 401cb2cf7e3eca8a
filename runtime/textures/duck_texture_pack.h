// duck_texture_pack.h - the XXH3-named texture pack: a folder with
// replacements/ (images named after XXH3-64 hashes of the texels they
// replace), dumps/ (where dumped textures go) and an optional config.yaml.
//
// Opening builds the replacement index and reads the options; the session
// of HD texture replacement is the pack's only long-lived owner and decides
// which thread calls in (one at a time). Every function takes the pack
// first and accepts a null pack. Results are small integers where a result
// can fail: -1 unusable input or failure, 0 nothing or not yet, 1 done,
// 2 ambiguous.
#pragma once
#include <cstddef>
#include <cstdint>

struct DuckTexturePack;

//---- names ------------------------------------------------------------------------------------------
// The parsed form of a replacement file name (see duck_names.cpp for the
// grammar). Widths and offsets: source_width in VRAM words, offset_x and
// width in texels (4 per word for P4, 2 for P8, 1 for C16).
struct DuckTextureKey {
    uint64_t texture_hash;   // XXH3-64 of the hashed VRAM area
    uint64_t palette_hash;   // of palette_max - palette_min + 1 entries from entry 0; 0 for C16
    uint16_t source_width;   // hashed area, VRAM words, 1..1024
    uint16_t source_height;  // rows, 1..512
    uint16_t offset_x;       // the rectangle the draw used inside the area: texels
    uint16_t offset_y;       // rows
    uint16_t width;          // texels, at least 1
    uint16_t height;         // rows, at least 1
    uint8_t kind;            // 0 "texupload" (one whole upload), 1 "texpage" (a rectangle of a page)
    uint8_t mode;            // 0 P4, 1 P8, 2 C16
    uint8_t semi_transparent;  // 0 or 1: "ST" before the mode
    uint8_t palette_min;     // lowest palette index the texels use
    uint8_t palette_max;     // highest
};

// A file name (no folder part, UTF-8) to its key: true with *key written
// when the name follows the grammar and the key is valid; false with *key
// untouched otherwise. An image extension (.png .jpg .jpeg .webp, any
// letter case) is optional; the name is cut at its first dot.
bool duck_texture_parse_name(const char* name, DuckTextureKey* key);
// The stem (name without extension) of a valid key into buf of size bytes;
// false for an invalid key or a text that does not fit.
bool duck_texture_format_name(const DuckTextureKey* key, char* buf, size_t size);

//---- opening and the record --------------------------------------------------------------------------
// Opens the pack at root (the pack folder, or its replacements folder
// itself; UTF-8, relative to the current folder). 1 with *out set (release
// it with duck_texture_pack_destroy); 0 with *out null and the reason in
// err (when err and err_size are non-zero). Files, lines and aliases it
// cannot use do not fail it: they become the pack's notes.
int duck_texture_pack_create(const char* root, DuckTexturePack** out, char* err, size_t err_size);
// Flushes pending dumps (waits for them), stops the pack's worker and frees
// the record.
void duck_texture_pack_destroy(DuckTexturePack* pack);

struct DuckTexturePackInfo {
    const char* root;                // the pack folder, UTF-8
    const char* diagnostic;          // notes and errors; valid until the next call on the pack
    uint64_t replacement_count;      // index entries
    uint64_t ambiguous_count;        // names more than one file carried
    uint64_t ignored_count;          // notes recorded
    uint64_t dumped_textures;        // textures queued for dumping so far
    uint64_t pending_dump_sources;   // captured sources with draws waiting to be dumped
    uint64_t pending_dump_records;   // their palette records
    uint64_t snapshot_bytes;         // bytes of VRAM snapshots held by the tracking
    uint64_t decoded_images;         // images decoded by the worker or the preload
    uint64_t decode_evictions;       // decoded images evicted
    uint64_t decoded_bytes;          // bytes of decoded images held now
};
static_assert(sizeof(DuckTexturePackInfo) == 12 * 8, "twelve 64-bit slots");
// Zeroes *info, then fills it (nothing more for a null pack; nothing at all
// for a null info). Must not overlap another call on the same pack.
void duck_texture_pack_get_info(DuckTexturePack* pack, DuckTexturePackInfo* info);

// The options config.yaml sets, in its order.
struct DuckTexturePackConfig {
    uint16_t max_vram_write_splits;
    uint16_t max_vram_write_coalesce_width;
    uint16_t max_vram_write_coalesce_height;
    uint16_t dump_texture_width_threshold;
    uint16_t dump_texture_height_threshold;
    uint16_t dump_vram_write_width_threshold;    // kept and reported only
    uint16_t dump_vram_write_height_threshold;   // kept and reported only
    bool dump_texture_pages;
    bool dump_full_texture_pages;
    bool dump_texture_force_alpha_channel;
    bool dump_vram_write_force_alpha_channel;    // kept and reported only
    bool dump_c16_textures;
    bool reduce_palette_range;
    bool convert_copies_to_writes;
    bool replacement_scale_linear_filter;
};
static_assert(sizeof(DuckTexturePackConfig) == 22, "seven 16-bit options, then eight one-byte switches");
// Copies the options (all zero for a null pack; nothing for a null config).
void duck_texture_pack_get_config(const DuckTexturePack* pack, DuckTexturePackConfig* config);
// "ReplacementScaleLinearFilter"; false for a null pack.
bool duck_texture_pack_linear_filter(const DuckTexturePack* pack);
// The tracking revision (1 for a fresh pack, 0 for a null one).
uint64_t duck_texture_pack_revision(const DuckTexturePack* pack);

//---- texel hashes -------------------------------------------------------------------------------------
// XXH3-64 (seed 0) of VRAM words fed low byte first. Pure, allocation-free,
// any thread. 0 for refused arguments.
// The rectangle (x, y, w, h) of the 1024 x 512 VRAM, rows top first; 0 when
// vram is null, vram_words is below 524,288, w or h is 0 or the rectangle
// leaves VRAM (nothing is hashed across an edge).
uint64_t duck_texture_hash_rect(const uint16_t* vram, uint64_t vram_words, uint16_t x, uint16_t y, uint16_t w,
                                uint16_t h);
// count words in order (at most 524,288); null words hash as empty input
// when count is 0 and give 0 otherwise.
uint64_t duck_texture_hash_words_le(const uint16_t* words, uint64_t count);

//---- VRAM source tracking --------------------------------------------------------------------------------
// After a guest upload of (x, y, w, h) (the low 16 bits of each) has landed
// in vram: the area is invalidated, then tracked. 1 when it is tracked now.
int duck_texture_pack_track_upload(DuckTexturePack* pack, uint32_t x, uint32_t y, uint32_t w, uint32_t h,
                                   const uint16_t* vram, uint64_t vram_words);
// The area (x, y, w, h) is written (w and h as 16-bit values); it wraps at
// the VRAM edges, and a size past 1024 x 512 resets the tracking.
void duck_texture_pack_invalidate(DuckTexturePack* pack, uint32_t x, uint32_t y, uint32_t w, uint32_t h);
// Forgets every tracked upload and page snapshot (pending dumps flushed first).
void duck_texture_pack_reset_tracking(DuckTexturePack* pack);

//---- draw matching ------------------------------------------------------------------------------------
struct HdTextureDrawQuery;

// One replacement that covers part of a draw's texel box. Texel coordinates
// are in texels of the draw's colour depth, relative to its texture page.
struct DuckTextureMatch {
    DuckTextureKey key;      // the replacement's name
    uint64_t id;             // its position in the pack plus 1; never 0
    const char* path;        // its file, owned by the pack
    int32_t origin_u;        // where the replacement's top-left texel lies (negative left of the page)
    int32_t origin_v;
    uint16_t width, height;  // the replacement's size in texels (the key's)
    int32_t part_u, part_v;  // top-left texel of the part of the box it covers
    uint16_t part_width, part_height;   // at least 1
};

// The replacements whose hashes match VRAM now and that overlap the draw's
// texel box, clipped to it and merged (the "ST" name preferred for a
// semi-transparent draw, the plain one otherwise), page parts first, then
// larger replacements, lower ids, top to bottom, left to right. 1 with
// *out_count parts in out; 0 none applies; 2 one carries an ambiguous name;
// -1 bad arguments, a budget or 64 parts exceeded, or capacity too small.
// Answers are cached per question.
int duck_texture_pack_match_parts(DuckTexturePack* pack, const HdTextureDrawQuery* query, int semi_transparent,
                                  DuckTextureMatch* out, size_t capacity, size_t* out_count);
// The one part that covers the whole box: 1 (in *out), 0 none, 2 several,
// or the parts' own -1 / 0 / 2.
int duck_texture_pack_match_draw(DuckTexturePack* pack, const HdTextureDrawQuery* query, int semi_transparent,
                                 DuckTextureMatch* out);
int duck_texture_pack_match(DuckTexturePack* pack, const HdTextureDrawQuery* query, DuckTextureMatch* out);

//---- decoded replacement images -------------------------------------------------------------------------
// A shared, read-only view of a decoded image (RGBA8 rows top first); it
// stays valid after the cache drops the image, until released.
struct DuckTexturePixels {
    const uint8_t* pixels;
    uint32_t width, height;
    uint32_t pitch;   // width * 4
    void* holder;     // null when the record is empty
};

// The image of replacement id (a DuckTextureMatch id): 1 ready; 0 not yet
// (queued now or before, or the queue is full: ask again later); -1 refused
// or failed. Never waits: the pack's worker decodes.
int duck_texture_pack_request_decode(DuckTexturePack* pack, uint64_t id);
// 1 with a view in *pixels that the caller releases; 0 not ready; -1 failed
// or bad arguments. *pixels is cleared first.
int duck_texture_pack_acquire_decoded(DuckTexturePack* pack, uint64_t id, DuckTexturePixels* pixels);
// Gives the view up (any thread) and clears the record; null and cleared records are fine.
void duck_texture_pixels_release(DuckTexturePixels* pixels);
// Sets the decode budget and evicts ready images until it holds.
void duck_texture_pack_set_decode_budget(DuckTexturePack* pack, uint64_t bytes);

//---- dumping -------------------------------------------------------------------------------------------
// Every message buffer (buf, size) may be null or of size 0; a failure
// writes its message there otherwise.
// Records how a textured draw used the tracked textures: 1 when a record
// was added or grew, 0 nothing recorded, -1 failure (dumping must stop).
int duck_texture_pack_dump_draw(DuckTexturePack* pack, const HdTextureDrawQuery* query, int semi_transparent,
                                char* buf, size_t size);
// Queues every pending record as a PNG (records kept): 1 or -1.
int duck_texture_pack_checkpoint_dumps(DuckTexturePack* pack, char* buf, size_t size);
// Queues every record (records dropped) and waits until the worker has
// written them: 1 or -1.
int duck_texture_pack_flush_dumps(DuckTexturePack* pack, char* buf, size_t size);
// Flushes, then forgets the names dumped and clears the error latch.
void duck_texture_pack_reset_dump(DuckTexturePack* pack);

//---- VRAM copies and carry-over ---------------------------------------------------------------------
// Around a VRAM-to-VRAM copy of w x h from (src_x, src_y) to (dst_x, dst_y):
// begin answers 1 when the copy is tracked and end must follow; 0 when it
// is not (the caller invalidates the destination then). end answers 1 when
// a pending copy was completed.
int duck_texture_pack_begin_copy(DuckTexturePack* pack, uint32_t src_x, uint32_t src_y, uint32_t dst_x,
                                 uint32_t dst_y, uint32_t w, uint32_t h, const uint16_t* vram, uint64_t vram_words);
int duck_texture_pack_end_copy(DuckTexturePack* pack, const uint16_t* vram, uint64_t vram_words);
// Carries src's tracking into dst (a reloaded pack): 1 when it now lives
// in dst (or the packs are one), 0 when dst was left as it was.
int duck_texture_pack_copy_tracking(DuckTexturePack* dst, DuckTexturePack* src);
