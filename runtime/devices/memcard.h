// memcard.h - the two memory-card images and the card files they live in.
//
// Each slot holds a 131,072-byte card image (1,024 frames of 128 bytes) bound
// to a file, by default "card1.mcd" and "card2.mcd" in the memory-card
// directory. A card file is the image followed by an optional extension
// payload of at most 131,072 bytes that is kept and written back byte for
// byte. A changed image is published atomically: a temporary file beside the
// card, flushed, then moved over it. An inserted card holds an advisory lock
// so that a second program gets it read-only (its writes refused, a message
// naming the file) instead of undoing the first one's saves; the two cards'
// locks are held together or not at all, so programs never split the pair.
// The serial
// port's card protocol reads and writes sectors and flushes after every
// accepted write; the host flushes both slots at exit. Emulation thread only.
#pragma once
#include <cstddef>
#include <cstdint>

inline constexpr uint32_t MEMCARD_IMAGE_BYTES   = 131072;
inline constexpr uint32_t MEMCARD_SECTOR_BYTES  = 128;
inline constexpr uint32_t MEMCARD_SECTORS       = 1024;
inline constexpr uint32_t MEMCARD_PAYLOAD_MAX_BYTES = 131072;   // extension payload limit
// Longest card path accepted, in bytes, counting the temporary name's suffix;
// a longer path is refused at binding time rather than cut short.
inline constexpr size_t   MEMCARD_PATH_MAX_BYTES = 4095;
inline constexpr size_t   MEMCARD_NAME_MAX_BYTES = 255;         // one path component

// Flush results.
enum : int {
    MEMCARD_FLUSH_OK      = 0,
    MEMCARD_FLUSH_IO      = -1,   // temporary file, write, close or replace failed; image stays dirty
    MEMCARD_FLUSH_REFUSED = -2,   // payload unreadable or rejected, or the codec's payload too large
};

// What the host can show for a slot.
enum PsxMemcardSlotState : int {
    MEMCARD_SLOT_UNBOUND = 0,        // no file bound (disabled, or no directory)
    MEMCARD_SLOT_PRESENT,            // card inserted
    MEMCARD_SLOT_ABSENT,             // the file could not be read or created, or is too short
    MEMCARD_SLOT_PAYLOAD_REFUSED,    // the file's extension payload is unreadable or too large: not inserted
    MEMCARD_SLOT_PATH_REFUSED,       // the path is too long to use
    MEMCARD_SLOT_READ_ONLY,          // inserted, but another program holds the card: writes are refused
    MEMCARD_SLOT_HELD_ELSEWHERE,     // not inserted: the file is missing and another program holds the card
};

// Extension codec: both set or neither. _load returns a negative value to
// reject the payload (payload may be null, length 0); _save fills out (capacity
// 131,072 bytes) and returns the payload length.
typedef int     (*PsxMemcardExtLoadFn)(int slot, const uint8_t* image, const uint8_t* payload, int32_t length);
typedef int32_t (*PsxMemcardExtSaveFn)(int slot, const uint8_t* image, uint8_t* out, int32_t capacity);

struct PsxMemcardSlotOptions {
    const char* path;    // null or empty: the default name in the directory
    int         enabled; // 0: the slot stays unbound
};

// Card-file inspection for the launcher, 48 bytes.
struct PsxMemcardSummary {
    int32_t opened;           // the file could be opened
    int32_t image_valid;      // 131,072 bytes read and the image starts with "MC"
    int32_t blocks_used;
    int32_t blocks_total;     // always 15
    uint8_t in_use[15];       // directory frames 1-15 whose first byte has high nibble 0x5
    uint8_t zero;
    int64_t mtime_seconds;    // 0 when the file status cannot be read
    int64_t size_bytes;       // bytes read when the file status cannot be read
};
static_assert(sizeof(PsxMemcardSummary) == 48, "summary layout is 48 bytes");

//---- binding and flushing ------------------------------------------------------------
// Clears both slots, creates dir (with its parents) when it is non-empty, binds
// each enabled slot to its option path or to "<dir>/card<n>.mcd", then loads
// it; a missing file is created holding a formatted image.
void memcard_init_slots(const char* dir, const PsxMemcardSlotOptions* options /* 2 or null */);
void memcard_init(const char* dir);                    // both slots, default names
int  memcard_flush(int slot);                          // writes a dirty bound slot; the result, 0 when clean
void memcard_flush_all(void);
int  memcard_last_flush_result(int slot);              // -1 for a slot above 1
// Why the slot's last flush failed, one phrase ("cannot create its temporary
// file: Permission denied"); empty after a good flush, before any, or for a
// slot above 1.
const char* memcard_last_flush_reason(int slot);

// The slot's state and a sentence on why it is not present (empty when fine).
PsxMemcardSlotState memcard_slot_state(int slot);
const char*         memcard_slot_message(int slot);

void memcard_set_extension_codec(PsxMemcardExtLoadFn load, PsxMemcardExtSaveFn save);
bool memcard_extension_codec_active(void);

//---- sectors ---------------------------------------------------------------------------
bool memcard_is_present(int slot);
int  memcard_read_sector(int slot, uint32_t sector, uint8_t* out128);        // 0 or -1
int  memcard_write_sector(int slot, uint32_t sector, const uint8_t* in128);  // 0 or -1; marks dirty

//---- formatting, inspection, import and export ---------------------------------------------
void memcard_format(uint8_t* image /* 131,072 bytes */);
int  memcard_format_file(const char* path);            // 0 or -1; overwrites
int  memcard_summary_path(const char* path, PsxMemcardSummary* out);   // -1 without out
int  memcard_export_raw(int slot, const char* dst);
int  memcard_import_raw(int slot, const char* src);    // the flush result, or -1

// Creates dir and its parents; '\' counts as a separator and a leading drive
// prefix ("X:") is never created on its own. Existing directories are fine.
void memcard_ensure_dir(const char* dir);

//---- re-binding -------------------------------------------------------------------------------
int  memcard_rebind_dir(const char* dir);              // 0, or -1 for an empty dir
void memcard_rebind_paths(const char* path1, const char* path2);
int  memcard_rebind_path(int slot, const char* path);  // 0, or -1 for a bad slot or a refused path
void memcard_reload_bound(void);

//---- diagnostics ---------------------------------------------------------------------------------
int      memcard_debug_info(int slot, char* path_out, size_t path_cap, uint8_t first2[2], int* present,
                            int* dirty);
uint32_t memcard_debug_read_buffer(int slot, uint32_t offset, uint32_t length, uint8_t* dst);
