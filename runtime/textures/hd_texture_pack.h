// hd_texture_pack.h - the CRC-keyed texture pack: a folder of PNG files
// named "<texture CRC>-<palette CRC>.png" (or "-index" for any palette),
// with an optional Hashes.ini of labels, and the upload tracking that traces
// a textured draw back to the guest upload its texels came from.
//
// Every function accepts a null pack. The key index never changes after
// opening; tracking, matching and the tracking state of one pack must not
// run at the same time (the HD texture session calls them from one thread
// at a time). The decode cache has its own lock and worker thread.
#pragma once
#include <cstddef>
#include <cstdint>

struct HdTexturePack;
struct HdTextureDrawQuery;

//---- opening and the key index ---------------------------------------------------------------------------
// Opens the pack at root (or at VANDROSEL_HD_TEXTURE_ROOT when root is null
// or empty). 1 with *out_pack set; 0 with *out_pack null and the reason in
// error (when error and error_size are non-zero).
int hd_texture_pack_create(const char* root, HdTexturePack** out_pack, char* error, size_t error_size);
// Stops the decode worker and frees the pack; pixel views stay valid.
void hd_texture_pack_destroy(HdTexturePack* pack);

struct HdTexturePackInfo {
    const char* root;              // absolute, lexically normal
    const char* replacement_dir;   // the folder the images are in
    uint64_t png_files;            // numeric PNG files indexed, duplicates included
    uint64_t replacements;         // keys minus ambiguous ones
    uint64_t ambiguous;            // keys more than one file gave
    uint64_t hashes_ini_entries;   // distinct valid keys of Hashes.ini
};
void hd_texture_pack_get_info(const HdTexturePack* pack, HdTexturePackInfo* info);
// FNV-1a-32 of the sorted keys (never 0); 0 for a null pack.
uint32_t hd_texture_pack_identity(const HdTexturePack* pack);
// 1 when some key has this texture hash.
int hd_texture_pack_has_texture(const HdTexturePack* pack, uint32_t texture_hash);

struct HdTexturePackEntry {
    uint32_t texture_hash, clut_hash;
    const char* path;    // the image file
    const char* label;   // its Hashes.ini label, or ""
};
// -1 null pack, 0 no such key, 2 ambiguous (entry cleared), 1 found.
int hd_texture_pack_lookup(const HdTexturePack* pack, uint32_t texture_hash, uint32_t clut_hash,
                           HdTexturePackEntry* entry);

//---- upload tracking ------------------------------------------------------------------------------------
// A guest upload of w x h words at (x, y) (wrapping at the VRAM edges) whose
// texels (w * h words, row by row) are given: its area is invalidated and
// the upload tracked. 1 tracked, 0 refused; *hash_out gets the texels' CRC-32.
int hd_texture_pack_track_upload(HdTexturePack* pack, uint16_t x, uint16_t y, uint16_t w, uint16_t h,
                                 const uint16_t* texels, size_t texel_count, uint32_t* hash_out);
// The area is overwritten: uploads keep only their pixels outside it.
void hd_texture_pack_invalidate(HdTexturePack* pack, uint16_t x, uint16_t y, uint16_t w, uint16_t h);
// Forgets every upload; serials keep counting.
void hd_texture_pack_reset_tracking(HdTexturePack* pack);
size_t hd_texture_pack_tracking_upload_count(const HdTexturePack* pack);
// The uploads holding VRAM pixel (x, y), newest first, as JSON objects
// separated by commas, whole records only; the number of records.
int hd_texture_pack_debug_uploads_at(const HdTexturePack* pack, uint32_t x, uint32_t y, char* text, size_t capacity);

//---- draw matching ------------------------------------------------------------------------------------
struct HdTexturePackMatch {
    uint32_t texture_hash;
    uint32_t clut_hash;        // 0xFFFFFFFF when the "index" key matched
    const char* path;
    const char* label;
    uint64_t upload_serial;
    uint16_t upload_width;     // VRAM words, as uploaded
    uint16_t upload_height;
    uint16_t offset_x;         // where in the uploaded image the draw's first word lies
    uint16_t offset_y;
};
// The one tracked upload with a key that holds every word the draw samples:
// 1 (out filled), 0 none, 2 ambiguous, -1 unusable input.
int hd_texture_pack_match(const HdTexturePack* pack, const HdTextureDrawQuery* query, HdTexturePackMatch* out);
int hd_texture_pack_match_draw(const HdTexturePack* pack, uint16_t texpage, uint16_t clut_x, uint16_t clut_y,
                               uint8_t u_min, uint8_t u_max, uint8_t v_min, uint8_t v_max, const uint16_t* vram,
                               uint64_t vram_words, HdTexturePackMatch* out);
// CRC-32 of count words fed low byte first; 0 for null words or count 0.
uint32_t hd_texture_crc32_words_le(const uint16_t* words, size_t count);
// The palette hash of a draw: 16 (4-bit) or 256 (8-bit) words of row
// clut_y from clut_x on, wrapping within the row; 0 for direct colour.
uint32_t hd_texture_hash_clut(const uint16_t* vram, uint64_t vram_words, uint16_t clut_x, uint16_t clut_y,
                              uint8_t format);

//---- decoded images -------------------------------------------------------------------------------------
struct HdTexturePixels {
    const uint8_t* pixels;   // RGBA8, rows top first
    uint32_t width, height;
    uint32_t pitch;          // width * 4
    void* holder;            // owns one reference to the image
};
// 1 ready, 0 queued or decoding (or the queue is full), -1 refused or failed.
int hd_texture_pack_request_decode(HdTexturePack* pack, uint32_t texture_hash, uint32_t clut_hash);
// 1 with a view in *out (release it), 0 not ready, -1 failed; *out cleared first.
int hd_texture_pack_acquire_decoded(HdTexturePack* pack, uint32_t texture_hash, uint32_t clut_hash,
                                    HdTexturePixels* out);
void hd_texture_pixels_release(HdTexturePixels* view);
void hd_texture_pack_set_decode_budget(HdTexturePack* pack, uint64_t bytes);

//---- the tracking state ("HDT1") ---------------------------------------------------------------------------
// The uploads and the next serial as a self-contained byte string in a
// malloc'd buffer (the caller frees it). 1 written, 0 refused.
int hd_texture_pack_tracking_state_save(const HdTexturePack* pack, void** buffer, size_t* size);
int hd_texture_pack_tracking_state_check(const void* data, size_t size);
// Replaces the pack's tracking by the state's, whole, or changes nothing.
int hd_texture_pack_tracking_state_load(HdTexturePack* pack, const void* data, size_t size);
