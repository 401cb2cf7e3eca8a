// boot_state_format.h - the bytes of a machine snapshot: the header, the
// section records, the tags and the limits a reader enforces.
//
// A snapshot is a 36-byte header of nine little-endian u32 followed by
// tagged sections, each a 16-byte record (u32 tag, u32 compressed flag, u64
// stored length L) and L bytes of payload. A compressed payload is the raw
// length R as u32 followed by a zlib stream of the R raw bytes (L = 4 + the
// stream's length). Only the writer and reader of this module know the
// layout; everyone else holds snapshots as opaque buffers. Emulation thread
// only.
#pragma once
#include <cstdint>
#include <cstdio>

//---- header -----------------------------------------------------------------------------------------
inline constexpr uint32_t BOOT_STATE_MAGIC = 0x50535842;          // "BXSP" in file order
inline constexpr uint32_t BOOT_STATE_VERSION = 9;                  // written
inline constexpr uint32_t BOOT_STATE_VERSION_OLDEST = 7;           // oldest read
inline constexpr uint32_t BOOT_STATE_CODEGEN_HASH = 0x1BF58ED4;    // the generated code's identity
inline constexpr int32_t  BOOT_STATE_ABI_TAG = 34;
inline constexpr uint32_t BOOT_STATE_CODEGEN_VERSION = 18;
inline constexpr uint32_t BOOT_STATE_COOKIE_BASE = 0xEFC26E8E;     // XORed into every layout cookie
inline constexpr uint32_t BOOT_STATE_COOKIE_8MB = 0x384D4252;      // XORed in while main RAM is 8 MiB

inline constexpr uint32_t BOOT_STATE_HEADER_BYTES = 36;
inline constexpr uint32_t BOOT_STATE_RECORD_BYTES = 16;
inline constexpr uint64_t BOOT_STATE_MAX_BYTES = 0x4000000;        // 64 MiB: whole snapshot, L, R and the sum of R
inline constexpr uint32_t BOOT_STATE_MAX_SECTIONS = 256;
inline constexpr uint32_t BOOT_STATE_COMPRESS_MIN_BYTES = 256;     // smaller payloads are stored as they are
inline constexpr int      BOOT_STATE_ZLIB_LEVEL = 1;

// The header, field by field in file order.
struct PsxBootStateHeader {
    uint32_t magic;
    uint32_t version;
    uint32_t bios_checksum;
    uint32_t entry_pc;
    uint32_t codegen_hash;
    int32_t  abi_tag;
    uint32_t codegen_version;
    uint32_t section_count;   // 1 .. 256
    uint32_t cookie;          // memory-layout cookie of the machine that wrote it
};
static_assert(sizeof(PsxBootStateHeader) == BOOT_STATE_HEADER_BYTES, "nine u32 words");

// One section record as it precedes its payload.
struct PsxBootStateSection {
    uint32_t tag;
    uint32_t compressed;   // 0 or 1; anything else makes the snapshot invalid
    uint64_t length;       // stored length L of the payload
};
static_assert(sizeof(PsxBootStateSection) == BOOT_STATE_RECORD_BYTES, "tag, flag, u64 length");

//---- sections ---------------------------------------------------------------------------------------
// Writer order: 1 2 3 (17) 4 5 6 7 8 9 10 11 12 13 15 16 14 18 21 20 (19).
enum : uint32_t {
    BS_TAG_CPU = 1,           // 131 u32 of the CPU context (LZCR written from LZCS)
    BS_TAG_RAM = 2,           // main RAM, 2 or 8 MiB
    BS_TAG_SCRATCHPAD = 3,    // 1,024 bytes
    BS_TAG_IRQ = 4,           // I_STAT, I_MASK, cycles since vblank (8 or 12 bytes)
    BS_TAG_TIMERS = 5,        // root counters, 48 bytes
    BS_TAG_CYCLES = 6,        // the guest clock, u64
    BS_TAG_GPU = 7,           // GPU registers and command state
    BS_TAG_VRAM = 8,          // 512 rows of 1,024 pixels
    BS_TAG_SPU = 9,           // SPU registers and voices
    BS_TAG_SPU_RAM = 10,      // 512 KiB sound RAM
    BS_TAG_CDROM = 11,
    BS_TAG_DMA = 12,
    BS_TAG_SIO = 13,
    BS_TAG_DIRTY_RAM = 14,    // the dirty-RAM page bitmap words
    BS_TAG_MDEC = 15,
    BS_TAG_ICACHE = 16,       // 1,024 tag words
    BS_TAG_MOD_MEMORY = 17,   // only while the mod arenas are in use
    BS_TAG_GAME_STARTED = 18, // u32 0 or 1
    BS_TAG_CYCLE_SCALE = 19,  // only while the configured scale is not 1
    BS_TAG_CPU_TIMING = 20,   // pipeline timing, 48 bytes
    BS_TAG_SPU_CD = 21,       // u32 count, then count stereo frames of CD audio
    BS_TAG_LAST_KNOWN = 21,   // higher tags are skipped by readers
};

inline constexpr uint32_t BS_VRAM_BYTES = 1024 * 512 * 2;
inline constexpr uint32_t BS_CPU_LZCR_WORD = 67 + 31;   // GTE data register 31 in the CPU section

//---- sinks ------------------------------------------------------------------------------------------
// Where one write goes: a file when file is set, else the growable memory
// buffer data (owned by the sink until handed to the caller). A memory sink
// that runs out doubles its capacity (256 KiB from nothing) until the write
// fits. raw: never compress, and take VRAM from the dirty-row mirror.
struct BootStateSink {
    std::FILE* file;
    uint8_t*   data;
    uint64_t   used;
    uint64_t   capacity;
    uint32_t   raw;
};

inline constexpr uint64_t BOOT_STATE_SINK_FIRST_GROWTH = 256 * 1024;
inline constexpr uint64_t BOOT_STATE_BUFFER_START_BYTES = 2 * 1024 * 1024;   // compressed buffer writer
inline constexpr uint64_t BOOT_STATE_RAW_START_BYTES = 0xC00000;              // raw writer: 12 MiB

//---- shared between the writer and the reader -------------------------------------------------------
// The running machine's memory-layout cookie.
uint32_t boot_state_machine_cookie(void);
// Applies a VRAM section (exactly BS_VRAM_BYTES): uploads it to the renderer
// and, while the GPU keeps a dirty-row map, makes it the valid mirror.
int boot_state_vram_apply(const uint8_t* payload, uint64_t length);
