// psx_bios_backend.h - the BIOS backend record: one translated BIOS image with
// its dispatch entry points and kernel tables, and the active backend the
// execution core dispatches through.
//
// Backend records are constant data owned by whoever provides them (the
// generated dispatch glue for the built-in BIOS). Activation copies the
// image description and the kernel tables into the globals below; the core
// reads only those while the guest runs. Activation happens before the guest
// runs, on the emulation thread.
#pragma once
#include <stdint.h>

#include "psx_c_compat.h"

PSX_EXTERN_C_BEGIN

typedef struct CPUState CPUState;

// One kernel function of the BIOS kernel copied to low RAM: its entry and the
// extent [body_start, body_end) of the body that contains it (RAM physical).
typedef struct PsxKernelBody {
    uint32_t entry, body_start, body_end;
} PsxKernelBody;
PSX_STATIC_ASSERT(sizeof(PsxKernelBody) == 12, "kernel body records are 12 bytes");

// Kernel bytes [start, end) that the game may legitimately patch.
typedef struct PsxKernelPatchRange {
    uint32_t start, end;
} PsxKernelPatchRange;

// Description of one BIOS ROM image.
typedef struct PsxBiosImage {
    uint32_t kbless_ram_lo;     // first RAM address of the kernel copy (kernel window start)
    uint32_t kbless_ram_hi;     // end of that window (exclusive)
    uint32_t kbless_rom_off;    // ROM offset the kernel copy is taken from
    uint32_t shell_entry_phys;  // shell entry for the boot skip; 0 = none
    uint32_t deliver_event_ret; // return address of runtime-delivered events; 0 = none
    uint32_t size;              // image size in bytes
    uint32_t crc32;             // CRC-32 of the whole image
    uint32_t image_wordsum;     // wrapping sum of its little-endian words
    const char* sha256;         // 64 lower-case hex digits
    const char* image_id;       // "OPENBIOS" for the built-in image
    uint32_t bundled;           // non-zero for a backend of the program's own generated code
} PsxBiosImage;

typedef void (*PsxGuestFn)(CPUState* ctx);

// One record of a BIOS dispatch table: sorted by key ascending. Keys are ROM
// physical addresses or RAM physical addresses of the kernel copy.
typedef struct PsxBiosDispatchEntry {
    uint32_t key;
    uint32_t reserved;          // always 0
    PsxGuestFn fn;
} PsxBiosDispatchEntry;
PSX_STATIC_ASSERT(sizeof(PsxBiosDispatchEntry) == 16, "BIOS dispatch records are 16 bytes");

// The table a backend's generated dispatch loop searches, with the RAM copy of
// the BIOS shell that the image makes at boot (RAM [shell_ram_lo, +shell_len)
// holds ROM [shell_rom_phys, +shell_len)). The kernel copy window is the
// image's kbless_* fields. A table with no records is valid.
typedef struct PsxBiosDispatchTable {
    const PsxBiosDispatchEntry* entries;
    uint32_t count;
    uint32_t shell_ram_lo;      // RAM physical; 0 with shell_len 0 = no shell copy
    uint32_t shell_len;         // bytes
    uint32_t shell_rom_phys;    // ROM physical address of the copy's source
} PsxBiosDispatchTable;

typedef struct PsxBiosBackend {
    const PsxBiosImage* image;                               // required
    void (*dispatch)(CPUState* ctx, uint32_t address);       // runs until pc hand-off ends the chain
    void (*dispatch_call)(CPUState* ctx, uint32_t address, uint32_t ret);  // runs until control returns to ret
    const PsxKernelBody* kernel_bodies;                      // sorted by entry
    uint32_t kernel_body_count;
    const PsxKernelPatchRange* kernel_patch_ranges;
    uint32_t kernel_patch_range_count;
    char sha256_text[65];
    char image_id_text[16];
    const PsxBiosDispatchTable* dispatch_table;              // the generated loop's table; may be null
} PsxBiosBackend;

//---- the active backend --------------------------------------------------------------------------
extern const PsxBiosBackend* psx_bios_active;   // null until the first activation
extern PsxBiosImage psx_bios_image;             // copy of the active image description
extern const PsxKernelBody* psx_bios_kernel_bodies;
extern uint32_t psx_bios_kernel_body_count;
extern const PsxKernelPatchRange* psx_bios_kernel_patch_ranges;
extern uint32_t psx_bios_kernel_patch_range_count;

// Makes backend active (0 and no change for a null backend or image; 1
// otherwise): copies its image description and kernel tables into the
// globals above and switches the BIOS call emulation off (start-up applies
// its plan again afterwards). The backend need not be registered.
int psx_bios_activate(const PsxBiosBackend* backend);

// The built-in backend of the generated BIOS dispatch glue.
extern const PsxBiosBackend OpenBIOS_psx_bios_backend;
void OpenBIOS_psx_dispatch(CPUState* ctx, uint32_t address);
void OpenBIOS_psx_dispatch_call(CPUState* ctx, uint32_t address, uint32_t ret);

// The backends this build carries in its own generated code (psx-recomp bios
// --builtin writes them beside the generated BIOS code; the committed
// zero-record glue, psx-recomp bios --empty, lists its backend with no
// translation): the registry is seeded from them.
// Constant; psx_bios_builtin_registry_count entries, then a null pointer.
extern const PsxBiosBackend* const psx_bios_builtin_registry[];
extern const uint32_t psx_bios_builtin_registry_count;

//---- the backend registry ------------------------------------------------------------------------
// The backends this process can run, in registration order: the built-in
// list first (seeded before main and by every operation below), then BIOS
// modules built from retail dumps. Never emptied or reordered; the registry
// holds pointers only. runtime/codegen/psx_bios_backend.cpp owns it. Filled
// before the guest runs, on the emulation thread.
#ifdef __cplusplus
inline constexpr uint32_t PSX_BIOS_REGISTRY_CAP = 8;
#else
#define PSX_BIOS_REGISTRY_CAP 8u
#endif
extern const PsxBiosBackend* psx_bios_registry[PSX_BIOS_REGISTRY_CAP];
extern uint32_t psx_bios_registry_count;
extern int s_registry_seeded;   // 1 once the built-in list was appended; tests clear it to seed again

// 1 when backend is registered afterwards (appended, or already present);
// 0 for a null backend or image, or a full registry.
int psx_bios_register(const PsxBiosBackend* backend);
// Seeds the registry and returns psx_bios_registry_count.
uint32_t psx_bios_registry_seeded_count(void);
// The first registered backend whose image_id equals image_id exactly; null
// for a null text or no match.
const PsxBiosBackend* psx_bios_find(const char* image_id);
// The first registered backend whose image is the program's own (bundled); null when none.
const PsxBiosBackend* psx_bios_bundled(void);
// 1 when a registered backend's image is not the bundled one (a retail module).
int psx_bios_has_selectable(void);
// Seeds the registry; runs before main as a constructor.
void psx_bios_registry_ctor(void);

// The retail BIOS dumps a module can be built from: id (the module's file
// stem), label (what the player sees), CRC-32 and size of the whole image.
typedef struct PsxKnownBiosImage {
    const char* id;
    const char* label;
    uint32_t crc32;
    uint32_t size;
} PsxKnownBiosImage;
#ifdef __cplusplus
inline constexpr uint32_t PSX_KNOWN_BIOS_IMAGE_COUNT = 4;
#else
#define PSX_KNOWN_BIOS_IMAGE_COUNT 4u
#endif
extern const PsxKnownBiosImage psx_known_bios_images[PSX_KNOWN_BIOS_IMAGE_COUNT];

//---- dispatching through the active backend ------------------------------------------------------
// Tail-calls the active backend's slot; returns at once with no backend or an empty slot.
void psx_dispatch(CPUState* ctx, uint32_t address);
void psx_dispatch_call(CPUState* ctx, uint32_t address, uint32_t ret);

PSX_EXTERN_C_END
