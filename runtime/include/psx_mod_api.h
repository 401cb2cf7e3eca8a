/* psx_mod_api.h - the flat interface offered to compiled-in plug-ins: plain
 * functions named psx_mod_ plus a verb, taking zero-terminated texts and
 * integers and returning int (1 success, 0 refusal). A null text is refused.
 *
 * Registration: one callback of each kind per plug-in id; a second
 * registration of the same kind is refused and the first stays. Ids are 1 to
 * 96 characters of a-z, 0-9, '.', '-', '_', neither beginning nor ending with
 * '.'. Plain C: this header compiles as C as well as C++.
 */
#ifndef PSX_MOD_API_H
#define PSX_MOD_API_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* ---- plug-in registries ---------------------------------------------------------------------- */
int psx_mod_register_activation_plugin(const char* id, void (*fn)(void));
int psx_mod_register_session_reset_plugin(const char* id, void (*fn)(void));
int psx_mod_register_vblank_plugin(const char* id, void (*fn)(void));
int psx_mod_register_pcm_plugin(const char* id, void (*fn)(int16_t* samples, uint32_t frames));
int psx_mod_register_savestate_plugin(const char* id, void (*fn)(void));

/* ---- guest hooks: addresses are guest addresses, kept by their physical part ------------------- */
struct CPUState;
typedef void (*PsxModEntryFn)(struct CPUState* ctx, uint32_t address);
typedef int32_t (*PsxModFilterFn)(struct CPUState* ctx, uint32_t address);   /* non-zero skips the function */
typedef uint32_t (*PsxModMemoryAddressFn)(const struct CPUState* ctx, uint32_t pc, uint32_t word, uint32_t address);
typedef int (*PsxModOverrideFn)(struct CPUState* ctx);                        /* non-zero: handled the call */
int psx_mod_register_function_entry_plugin(const char* id, uint32_t address, PsxModEntryFn fn);
int psx_mod_register_function_filter_plugin(const char* id, uint32_t address, PsxModFilterFn fn);
int psx_mod_register_guest_function_plugin(const char* id, uint32_t address, PsxModEntryFn fn);
int psx_mod_register_instruction_plugin(const char* id, uint32_t address, uint32_t expected, PsxModEntryFn fn);
int psx_mod_register_memory_address_plugin(const char* id, uint32_t address, uint32_t expected,
                                           PsxModMemoryAddressFn fn);
/* name is "<plug-in id>:<label>" or a bare plug-in id; up to 4 expected words
 * guard the address; cycles > 0 are charged after a handled call, -1 when the
 * override accounts its own time. */
int psx_mod_register_function_override(const char* name, uint32_t address, PsxModOverrideFn fn,
                                       const uint32_t* expected, uint32_t expected_count, int32_t cycles);

/* ---- services for plug-in callbacks -----------------------------------------------------------
 * Guest memory: inside a host-output hook reads are side-effect-free peeks and
 * writes are dropped; a host-output plug-in's writes are dropped in own-view
 * mode. A code write also marks the word as rewritten code. Allocations give a
 * guest address, 0 when refused (always inside a host-output hook). */
uint32_t psx_mod_read_byte(uint32_t address);
void psx_mod_write_byte(uint32_t address, uint32_t value);
void psx_mod_write_code_word(uint32_t address, uint32_t value);
uint32_t psx_mod_alloc_guest_memory(uint32_t size, uint32_t alignment);
uint32_t psx_mod_alloc_gpu_dma_memory(uint32_t size, uint32_t alignment);
/* Named commands (16, names of at most 63 characters): run answers the
 * command's result, or -1 when nothing ran; the output is always terminated. */
typedef int (*PsxModCommandFn)(const char* args, char* out, int32_t out_size);
int psx_mod_register_command(const char* name, PsxModCommandFn fn);
int psx_mod_run_command(const char* name, const char* args, char* out, int32_t out_size);
/* Named counters (128; names are kept, not copied): the snapshot copies up to
 * capacity entries and returns how many exist. */
int psx_mod_counters_snapshot(const char** names, uint64_t* values, uint64_t* last_vblanks, int capacity,
                              uint64_t* overflow);
/* The current plug-in's feature resources: a path as UTF-8 text, or the bytes
 * of loaded media (valid while the plan stays committed). */
int psx_mod_current_resource_path(const char* id, char* out, size_t out_size);
int psx_mod_current_resource_bytes(const char* id, const uint8_t** data, size_t* size);
/* HD texture replacement on a pack folder resource of the current feature. */
int psx_mod_set_hd_texture_pack(const char* resource_id, int replacements, int dumping);
int psx_mod_set_hd_texture_dump(int on);
int psx_mod_reload_hd_texture_pack(void);
/* Widescreen and HUD forwards. */
int psx_mod_widescreen_x_margin(void);
int32_t psx_mod_widescreen_view_x_margin(void);
void psx_mod_set_widescreen_view_anchor(int32_t enable, int32_t x);
void psx_mod_tag_hud_primitive(uint32_t addr, int32_t anchor);
void psx_mod_anchor_hud_primitive(uint32_t addr, int32_t anchor);
void psx_mod_anchor_hud_primitive_projected(uint32_t addr, int32_t anchor);
int32_t psx_mod_set_gte_sxy_tracking(int32_t flag);
int32_t psx_mod_gte_sxy_recent(int32_t x, int32_t y);
void psx_mod_tag_screen_mask_quad(uint32_t addr);
void psx_mod_tag_radial_screen_mask_quad(uint32_t addr, float scale);
void psx_mod_tag_world_primitive(uint32_t addr, int32_t world);
void psx_mod_tag_feedback_rect(uint32_t addr);
void psx_mod_set_adaptive_backdrop_preload(int32_t on);
/* The internal resolution as a line count: 0 (no request) or 120..8192; 0 refuses any other value. */
int psx_mod_set_internal_resolution(uint32_t lines);
/* The displayed picture's size in pixels. */
int psx_mod_display_width(void);
int psx_mod_display_height(void);

/* ---- options: a callback per plug-in id takes live changes (non-zero: applied); the
 * current plug-in's option value in force, as text (0 and an empty text when none). */
typedef int (*PsxModOptionChangedFn)(const char* option, const char* value);
int psx_mod_register_option_changed_plugin(const char* id, PsxModOptionChangedFn fn);
int psx_mod_current_option_value(const char* option, char* out, size_t out_size);

/* ---- instruction-immediate selectors and the draw-distance clamp -------------------------------
 * A selector (group 0..63, value 0..15; 0 keeps the site's own immediate) may be
 * set only during plug-in activation: 1 when stored and sites exist. In a
 * netplay session a non-zero value is refused and the session becomes invalid.
 * The clamp switch returns 1 when clamp sites exist. */
int psx_mod_set_immediate_selector(uint32_t group, uint32_t value);
uint8_t psx_mod_immediate_select(uint32_t group);     /* 0 for a group of 64 or more */
uint8_t psx_mod_immediate_selector(uint32_t group);   /* the same */
int psx_mod_set_draw_distance_clamp(int on);
int psx_mod_draw_distance_clamp_enabled(void);

/* ---- the game's own netplay entry hooks ------------------------------------------------------ */
int psx_game_register_netplay_function_entry(uint32_t address, PsxModEntryFn fn);
int psx_game_register_netplay_function_filter(uint32_t address, PsxModFilterFn fn);

/* ---- the virtual disc (only from an activation callback, but for the file reads) ------------- */
/* Appends count stored sectors of 2336 bytes (subheader and data of a Mode 2
 * sector) from the current plug-in's resource, starting offset bytes in, as
 * a data extent after the image's last sector; *out_lba gets its first LBA
 * (0 on refusal). */
int psx_mod_append_disc_extent(const char* resource, uint64_t offset, uint32_t count, uint32_t* out_lba);
/* One CD-DA track to append: audio from a resource (resource set, image_track
 * 0) or a copy of an audio track of the image (resource null, offset and
 * sectors 0). */
typedef struct ModCddaTrackSpec {
    const char* resource;
    uint64_t offset;        /* bytes into the resource */
    uint32_t sectors;       /* 2352-byte sectors */
    uint32_t image_track;   /* track number of the image, from 1 */
} ModCddaTrackSpec;
/* Appends count (1..98) tracks, all or none; out_starts and out_counts get
 * each track's first LBA and length (all 0 on refusal). */
int psx_mod_append_cdda_tracks(const ModCddaTrackSpec* specs, uint32_t count, uint32_t* out_starts,
                               uint32_t* out_counts);
/* A file of the mounted disc with the plan applied: with a null buffer and
 * capacity 0 only its size. */
int psx_mod_read_disc_file(const char* path, uint8_t* buffer, uint32_t capacity, uint32_t* out_size);
int psx_mod_disc_file_extent(const char* path, uint32_t* out_lba, uint32_t* out_size);
/* The disc the drive holds, from 1 in the host's roster (0: unknown). */
int psx_mod_mounted_disc(void);
/* Called once a frame after the game started: returns the wanted disc and
 * sets *out_flag non-zero to ask for the change. Null removes it. */
typedef int (*PsxModDiscRequestFn)(int* out_flag);
int psx_mod_set_disc_request_provider(PsxModDiscRequestFn provider);

/* ---- guest calls, RAM, the drive, sound and VRAM (emulation thread) ----------------------------
 * All refuse (0) while host-output hooks run, except the voice mask. A guest
 * call returns the function's v0 and leaves every register as it was; its
 * memory writes stay. An uncharged call leaves the guest clock unchanged
 * when it stays within budget cycles (*overran 0), else keeps the cycles it
 * used (*overran 1). */
uint32_t psx_mod_call_guest(struct CPUState* cpu, uint32_t address, uint32_t return_address, uint32_t a0,
                            uint32_t a1, uint32_t a2, uint32_t a3);
uint32_t psx_mod_call_guest_uncharged(struct CPUState* cpu, uint32_t address, uint32_t return_address, uint32_t a0,
                                      uint32_t a1, uint32_t a2, uint32_t a3, uint64_t budget, int32_t* overran);
uint32_t psx_mod_call_guest_uncharged_counted(struct CPUState* cpu, uint32_t address, uint32_t return_address,
                                              uint32_t a0, uint32_t a1, uint32_t a2, uint32_t a3, uint64_t budget,
                                              int32_t* overran, uint64_t* cycles);
/* Host stores into guest RAM (bytes to word alignment, words, bytes); the
 * whole range must lie inside RAM. */
int psx_mod_host_write_ram(uint32_t address, const uint8_t* bytes, uint32_t length);
/* Words into RAM as a CD-ROM DMA transfer would write them (tag < 0: not logged). */
int psx_mod_dma_write_ram(uint32_t address, const uint8_t* bytes, uint32_t length, int32_t tag);
/* Completes the drive's current read of count sectors from lba at once from
 * bytes (count x 2048), written to the RAM address; 0 when the drive was not
 * in that read. The sector form feeds one sector of a running read. */
int psx_mod_resident_cd_read(uint32_t ram_address, const uint8_t* bytes, uint32_t lba, uint32_t count);
int psx_mod_resident_cd_sector(uint32_t lba, const uint8_t* user_data);
int psx_mod_spu_sample_bank(uint32_t bank, const uint8_t* bytes, uint32_t length);
int psx_mod_spu_bind_voice_bank(uint32_t voice, uint32_t bank);
int psx_mod_spu_private_voice_play(uint32_t voice, uint32_t bank, const uint16_t* params, uint32_t mode);
void psx_mod_spu_private_voice_stop(uint32_t voice_mask);
int psx_mod_spu_private_voice_volume(uint32_t voice, int32_t left, int32_t right);
uint32_t psx_mod_spu_private_voice_active(void);
/* count bytes of guest memory into sound RAM at spu_address (a multiple of 8)
 * in DMA-write mode; restore non-zero clears the transfer mode afterwards. */
int psx_mod_spu_upload(uint32_t spu_address, uint32_t guest_address, uint32_t count, int32_t restore);
/* A width x height rectangle of 16-bit pixels from guest memory into VRAM at (x, y). */
int psx_mod_psyq_load_image(int32_t x, int32_t y, int32_t width, int32_t height, uint32_t guest_address);

/* ---- texture banks (emulation thread) ---------------------------------------------------------
 * A bank is width (1..1024) x height (1..512) VRAM-format texels under a
 * 16-bit id (the low 16 bits of id, not 0); it is never replaced: defining it
 * again succeeds only with identical texels. All banks hold at most 256 MiB.
 * The resolver is asked once for a bank the renderer needs and nobody
 * defined; it is expected to define it. Packet memory (at least 40 bytes, at
 * most 16 arenas) is where bank packets must lie to be recognised. */
typedef void (*PsxModTextureBankResolver)(uint32_t bank);
int psx_mod_define_texture_bank(uint32_t id, int32_t width, int32_t height, const uint16_t* pixels);
void psx_mod_set_texture_bank_resolver(PsxModTextureBankResolver resolver);
void psx_mod_set_texture_bank_batching(int32_t on);
uint32_t psx_mod_alloc_texture_packet_memory(uint32_t size, uint32_t alignment);

/* ---- resident packs -------------------------------------------------------------------------
 * A pack holds chosen disc files as whole 2048-byte sectors and the blobs a
 * derive callback makes of them. The pointer prepare returns stays valid until
 * the next prepare of the same title and format, which frees it first: drop
 * every pointer into the old pack before preparing again. */
struct PSXResidentPack;
struct PSXResidentSink;
typedef int (*PSXResidentDeriveFn)(struct PSXResidentSink* sink, uint32_t file, const uint8_t* bytes,
                                   uint32_t length, uint32_t stock, void* user);
typedef struct PSXResidentFile {
    const char* path;      /* on the disc, as the disc file lookup takes it */
    uint32_t size;         /* expected bytes, 0 for any */
    const char* sha256;    /* expected SHA-256 of the whole sectors, 64 lower-case hex digits, or null */
} PSXResidentFile;
typedef struct PSXResidentSpec {
    uint32_t struct_size;              /* sizeof(PSXResidentSpec): at least 72 */
    const char* title;                 /* the cache folder: no '.', '/', ':' or '\' */
    const char* format;                /* the cache files: letters, digits, '_', '-', '.' */
    const PSXResidentFile* files;
    uint32_t file_count;               /* at least 1 */
    uint32_t strict;                   /* 1: a file that is not stock fails the prepare */
    uint32_t max_file_bytes;           /* 0: 737,280,000 */
    PSXResidentDeriveFn derive;        /* or null */
    void* user;                        /* handed to derive */
    uint32_t keep;                     /* older cache files kept beside the current one; 0: 3 */
} PSXResidentSpec;
typedef struct PSXResidentGuestRange {
    uint32_t start, end;               /* guest addresses, end one past the last byte */
} PSXResidentGuestRange;
struct PSXResidentPack* psx_resident_prepare(const PSXResidentSpec* spec);
/* From derive only: one more blob derived from file; tag is 16 bytes or null. */
int psx_resident_emit(struct PSXResidentSink* sink, uint32_t file, uint32_t kind, const uint8_t* tag,
                      const uint8_t* data, uint32_t length);
uint32_t psx_resident_file_count(const struct PSXResidentPack* pack);
const uint8_t* psx_resident_file(const struct PSXResidentPack* pack, uint32_t index, uint32_t* size,
                                 uint32_t* padded_size);
uint32_t psx_resident_file_lba(const struct PSXResidentPack* pack, uint32_t index);
uint32_t psx_resident_file_stock(const struct PSXResidentPack* pack, uint32_t index);
uint32_t psx_resident_modified_files(const struct PSXResidentPack* pack);
/* The bytes of sector lba inside the last file starting at or before it, when
 * at least bytes remain there; null otherwise. */
const uint8_t* psx_resident_find_lba(const struct PSXResidentPack* pack, uint32_t lba, uint32_t bytes,
                                     uint32_t* file_index);
uint32_t psx_resident_derived_count(const struct PSXResidentPack* pack);
const uint8_t* psx_resident_derived(const struct PSXResidentPack* pack, uint32_t index, uint32_t* file,
                                    uint32_t* kind, uint8_t tag[16], uint32_t* blob_size);
/* 1 when the SHA-256 of the guest bytes of the ranges, in order, is expected (lower-case hex). */
int psx_resident_guest_ranges_match(const PSXResidentGuestRange* ranges, uint32_t count, const char* expected);
/* Records a resident read event (op must live for the whole run); returns served. */
uint32_t psx_resident_record(const char* op, int32_t file, uint32_t lba, uint32_t bytes, uint32_t served);
/* The packs' status (a JSON array) and the events of frames first..last (at
 * most `most`, newest kept, written oldest first): 1 when the text and its
 * zero byte fit in capacity, else 0 and the buffer untouched. */
int psx_resident_status_json(char* buffer, uint32_t capacity);
int psx_resident_events_json(char* buffer, uint32_t capacity, uint64_t first_frame, uint64_t last_frame,
                             uint32_t most);

#ifdef __cplusplus
}
#endif

#endif /* PSX_MOD_API_H */
