// text_xlate.h - the text translator's shared state (internal to mods/ and
// its tests): the language, the table of text replacements keyed by the
// record hash, the fixed-address RAM patches, the VRAM patches and the
// capture inventory. The two switches are declared in psx_mods.h, where the
// interpreter reads them inline.
//
// g_mtx guards everything here except the two switches, the pending counters
// and the call/hit/scratch counters, which the per-dispatch hook reads
// without the lock (relaxed atomics).
#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "psx_mods.h"   // the two switches, g_capture_on and g_apply_armed

namespace xlate {

// Terminator kind of a text record.
enum : int32_t { TERM_NONE = 0, TERM_NUL = 1, TERM_FFFF = 2 };

struct TableEntry {
    std::string text;
    int32_t term;
};
struct GlyphLabel {
    uint32_t addr;
    uint32_t width;
    std::vector<uint8_t> src;
    std::string text;
    bool applied;
};
struct MsgInplace {
    uint32_t ram_addr;
    std::vector<uint8_t> src;
    std::string text;
    int32_t term;
    bool applied;
};
struct VramPatch {
    int32_t x, y, w, h;
    std::vector<uint16_t> src;
    std::vector<uint16_t> replacement;
    uint64_t applied;
};
struct MsgSep {
    uint32_t addr;
    bool done;
};
struct CaptureRecord {
    uint8_t bytes[96];
    uint8_t stored;
    uint16_t length;
    uint32_t addr, pc, ra, frame;
    uint64_t count;
    int32_t term;
    bool in_table;
};

inline constexpr size_t INV_MAX = 60000;
inline constexpr uint32_t SCRATCH_RING = 32;
inline constexpr uint64_t HASH_START = 0x14650fb0739d0383ull;

extern std::mutex g_mtx;
extern std::string g_lang;
extern std::string g_dir;
extern std::unordered_map<uint64_t, TableEntry> g_table;
extern std::vector<GlyphLabel> g_glyph_labels;
extern std::vector<MsgInplace> g_msg_inplace;
extern std::vector<MsgSep> g_msg_seps;
extern std::vector<VramPatch> g_vram_patches;
extern std::atomic<int32_t> g_glyph_pending, g_msg_inplace_pending, g_msg_sep_pending, g_vram_patch_n;
extern std::unordered_map<uint64_t, CaptureRecord> g_inv;
extern std::atomic<uint64_t> g_calls, g_hits;
extern std::atomic<uint32_t> g_scratch_ring[SCRATCH_RING];
extern std::atomic<uint32_t> g_scratch_pos;

// FNV-1a-64 over the bytes with the translator's own start value.
uint64_t record_hash(const uint8_t* bytes, size_t length);
// Pairs of hex digits, a trailing odd digit ignored; any other character
// gives an empty result.
std::vector<uint8_t> hex_to_bytes(const std::string& text);
// The bytes two at a time, low byte first; none or an odd number: empty.
std::vector<uint16_t> hex_to_halfwords(const std::string& text);
// The load; the caller holds g_mtx.
void load_tables_locked(void);

bool sj_first_byte_textish(uint8_t b);
// Reads the record at addr (a guest address) into buffer (512 bytes).
bool sj_read_record(const uint8_t* ram, uint32_t addr, uint8_t* buffer, uint32_t* length, int32_t* term);
bool sj_capture_worthy(const uint8_t* bytes, uint32_t length);
// Appends the table encoding of text (two bytes per character).
void sj_transcode(const std::string& text, std::vector<uint8_t>& out);
// The fixed-address passes (each takes g_mtx).
void sj_label_pass(void);
void sj_message_pass(void);
void sj_separator_pass(void);

// The caller holds g_mtx; the number of patches written.
int32_t vram_patches_apply_locked(int32_t x, int32_t y, int32_t w, int32_t h, bool all);

}  // namespace xlate

// The debug server's "xlate" command: the JSON reply in buffer, its length.
int32_t text_xlate_debug_json(const char* command, char* buffer, int32_t size);
