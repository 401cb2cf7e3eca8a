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
