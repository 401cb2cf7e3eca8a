// psx_mods.h - what the rest of the runtime needs of the mod runtime: the
// dispatcher's guest-function replacements and overrides, the function-entry
// context the scheduler clears at every escape, the per-dispatch and
// per-vblank hooks, text translation, the cycle-scale gate scope, mod texture
// banks and the sectors mods add to the disc; and what host start-up calls:
// the title's guest-code sites, text translation and the C++ entry points
// that initialise the mod runtime and commit a launch's mods.
//
// With nothing armed every hook is a null pointer or a zero count and the
// runtime runs the guest's own code. Emulation thread only.
#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

struct CPUState;

// Non-zero when an override ran the called function (the dispatcher then
// continues at $ra).
extern int (*g_psx_func_override_hook)(CPUState* ctx, uint32_t phys);
extern uint32_t g_psx_mod_guest_functions;   // armed replacements; 0 skips the lookup
// True when a plug-in's host replacement ran for the address (it set pc).
bool psx_mod_dispatch_guest_function(CPUState* ctx, uint32_t address);

// Plug-in hooks the guest core calls only while the matching count is
// non-zero (entry hooks count the game's netplay hooks too).
extern uint32_t g_psx_mod_function_entry_hooks;
extern uint32_t g_psx_mod_instruction_hooks;
extern uint64_t g_mod_vblanks;   // vertical blanks since start-up
// The interpreter's pre-filter of the steps keyed by an instruction's
// address (instruction and memory-address hooks, immediate and clamp sites):
// g_psx_mod_pc_armed is non-zero while any is armed, and a set bit marks a
// 256-byte line of the 8 MiB RAM window where one may act. An address
// outside every marked line is passed by all of them.
inline constexpr uint32_t PSX_MOD_PC_WINDOW = 0x800000;
inline constexpr uint32_t PSX_MOD_PC_LINE_WORDS = PSX_MOD_PC_WINDOW / 256 / 32;
extern uint32_t g_psx_mod_pc_armed;
extern uint32_t g_psx_mod_pc_lines[PSX_MOD_PC_LINE_WORDS];
static inline bool psx_mod_pc_line_armed(uint32_t pc)
{
    const uint32_t phys = pc & 0x1FFFFFFFu;
    return phys < PSX_MOD_PC_WINDOW && ((g_psx_mod_pc_lines[phys >> 13] >> ((phys >> 8) & 31)) & 1u) != 0;
}
// At a guest function's entry: 1 when a hook ended the function (pc holds $ra).
int psx_mod_function_entry(CPUState* ctx, uint32_t address);
// Before an interpreted instruction executes.
void psx_mod_instruction(CPUState* ctx, uint32_t pc, uint32_t word);
// The effective address of a load or store, as the memory-address hooks leave it.
uint32_t psx_mod_memory_address(const CPUState* ctx, uint32_t pc, uint32_t word, uint32_t address);
// From an entry hook, with its own CPU state: skip the guest function. 1 when accepted.
int psx_mod_finish_function(CPUState* ctx);
// Non-zero once the game's entry point has run.
int psx_mod_game_started(void);

// The mod runtime's function-entry context (32 bytes).
struct PsxModFunctionEntryContext {
    uint8_t bytes[32];
};
void mod_runtime_function_entry_context_save(PsxModFunctionEntryContext* out);
void mod_runtime_function_entry_context_restore(const PsxModFunctionEntryContext* in);

// True while a function-entry hook or a function override runs.
bool psx_mod_function_entry_active(void);

// Plug-in services over guest memory (a store made inside a render pass lands
// in the pass's memory image and is rolled back with it).
uint32_t psx_mod_read_half(uint32_t address);
uint32_t psx_mod_read_word(uint32_t address);
void     psx_mod_write_half(uint32_t address, uint32_t value);
void     psx_mod_write_word(uint32_t address, uint32_t value);
// Non-zero when the plug-in option has a value, copied into buffer as text.
int      psx_mod_option_value(const char* package, const char* feature, const char* option, char* buffer,
                              size_t size);
// Non-zero while a host-output scope is open (handed back to plug-ins by the
// cycle-scale gate).
uint32_t psx_mod_host_output_scope(void);

// On every BIOS-side dispatch: the committed executable writes at the game's
// entry, and text translation's capture and replacement step.
void mod_runtime_on_dispatch(uint32_t address);
void text_xlate_on_dispatch(CPUState* ctx, uint32_t address);
// Once per vblank, before IRQ 0 is raised.
void mod_runtime_on_vblank(void);
// Text-translation VRAM patches over a finished upload.
void text_xlate_vram_upload(int32_t x, int32_t y, int32_t w, int32_t h);
// The texture bank of a shaded textured triangle in a mod texture arena, in
// bits 0-15 (0: none).
uint32_t mod_texture_packet_bank(uint32_t source, const uint32_t* words, int32_t count);
// A texture bank's pixels (width x height VRAM-format texels, rows packed,
// owned by the mod runtime); null for bank 0 (low 16 bits), a null output
// pointer or a bank that cannot be resolved.
const uint16_t* mod_texture_bank_pixels(uint32_t bank, int32_t* width, int32_t* height);
// Whether a textured triangle may join a batch: only with a bank selected,
// check-mask off, semi mode 0, 1 or 3 and the mod's bank batching on (an
// opaque draw, mode -1, answers 0; the renderer batches those anyway).
int32_t mod_texture_bank_batchable(int32_t bank_selected, int32_t mask_check, int32_t semi_mode);
// The precision block after a bank packet at source: 1 with three perspective
// weights and six drawing coordinates (before the drawing offset), else 0 and
// nothing written.
int32_t mod_texture_packet_precision(uint32_t source, float weights[3], float coords[6]);

//---- sectors and tracks mods add to the disc -----------------------------------------------------
// Appended sectors are stored as 2,336 bytes each (Mode 2 subheader and data);
// a replacement CD-DA table numbers the data track 1 and its appended audio
// tracks from 2.
uint32_t mod_runtime_disc_extent_start(void);            // first appended LBA, 0 when none
uint32_t mod_runtime_disc_sector_count(uint32_t n);      // n, or the end of the appended sectors
// An appended sector, raw (len >= 2,352) or cooked (len >= 2,048); 0 when no
// appended sector holds lba.
int      mod_runtime_read_disc_extent(uint32_t lba, int raw, uint8_t* dst, uint32_t len);
// Applies the committed disc writes and overlays to a sector just read.
int      mod_runtime_patch_disc_sector(int lba, int raw, uint8_t* buf, int len);
int      mod_runtime_cdda_track_count(void);             // 0 without replacement tracks, else 1 + appended
uint32_t mod_runtime_cdda_track_start(int n);            // track n's first LBA; n = 0: end of the last track
// 1: the 2,352 bytes were copied; 2: play the image's sector *src_lba; 0: none.
int      mod_runtime_read_cdda_sector(uint32_t lba, uint8_t* dst, uint32_t len, uint32_t* src_lba);

//---- the title's guest-code sites (start-up installs them once from game.toml) ----------------------
struct PsxModImmediateSite {
    uint32_t address;        // stored as its physical part
    uint32_t expected;       // instruction word that must be there
    uint32_t group;          // selector group 0..63
    uint32_t value_count;    // 1..15
    uint16_t values[16];
};
struct PsxDrawDistanceClampSite {
    uint32_t address;
    uint32_t expected;
    uint32_t reg;            // general register 1..31
    int32_t  max;
};
int psx_mod_immediate_set_sites(const PsxModImmediateSite* sites, int count);        // the number kept
int psx_draw_distance_set_clamp_sites(const PsxDrawDistanceClampSite* sites, int count);
int psx_mod_immediate_site_count(void);
int psx_draw_distance_clamp_site_count(void);
// What the interpreter applies: while g_psx_mod_immediate_live is set (a site
// and a non-zero selector exist) every fetched word is executed as
// psx_mod_immediate_patch leaves it; while g_psx_draw_distance_clamp_live is
// set (a plug-in switched the clamp on and a site exists) the register of the
// site psx_draw_distance_clamp_find returns is limited before the instruction.
extern uint32_t g_psx_mod_immediate_live;
extern uint32_t g_psx_draw_distance_clamp;
extern uint32_t g_psx_draw_distance_clamp_live;
uint32_t psx_mod_immediate_patch(uint32_t pc, uint32_t word);
const PsxDrawDistanceClampSite* psx_draw_distance_clamp_find(uint32_t pc, uint32_t word);

//---- text translation -------------------------------------------------------------------------------
// Loads the tables of the folder "translations" under base (UTF-8, may be
// null) for lang; PSX_LANG overrides the language.
void text_xlate_init(const char* base, const char* lang);
void text_xlate_set_language(const char* lang);
namespace xlate {
// The translator's two switches, capture and replacement: set by a load,
// which may run on another thread, and read relaxed without its lock.
extern std::atomic<bool> g_capture_on, g_apply_armed;
}  // namespace xlate
// True while capture or replacement is on (the interpreter then dispatches
// every call so that the hook sees it). Inline: the interpreter asks at
// every transfer, where a call out of line made the transfer path save more
// registers on each pass even while both switches were off.
inline bool text_xlate_active(void)
{
    return xlate::g_capture_on.load(std::memory_order_relaxed) || xlate::g_apply_armed.load(std::memory_order_relaxed);
}

//---- what host start-up and the front-end entry points tell the mod runtime -------------------------
void mod_runtime_enable_disc_patches(void);      // the committed plan's disc writes may apply
void mod_runtime_on_savestate_loaded(void);      // per-load state starts over
void mod_runtime_note_vsync_forced_off(void);    // a plug-in setting forced vsync off (mod-owned)
// A pending disc request of the plan (0 when none) and its argument.
int  mod_runtime_disc_request(int* arg);
// The host's answers about the disc in the drive: its image path (null when
// none) and its number in the roster, from 1. Null callbacks clear them.
void mod_runtime_set_mounted_disc_resolver(const char* (*path_fn)(void), int (*index_fn)(void));

//---- what the in-game menu bridge posts (emulation thread) -------------------------------------------
// A feature switched on or off, an option set (stored, then applied live),
// the selection written once after a batch of changes, and what a feature's
// options allow: a live change at all, or one that stays on this host.
// The two changes are the launcher table's feature_enable and
// feature_set_option (same checks, error text and preview): 1 changed, 0
// refused or a null argument; the change takes effect at the next commit.
int  psx_mod_feature_enable(const char* package, const char* feature, int enabled);
int  psx_mod_feature_set_option(const char* package, const char* feature, const char* option, const char* value);
// A live change answers 1 when a plug-in took it, 0 when nothing changed and
// -1 when netplay refuses it; saving answers 1 when state.toml was written.
// The two queries take the option the menu shows but answer for the feature.
int  psx_mod_set_option_live(const char* package, const char* feature, const char* option, const char* value);
int  psx_mod_save_selection(void);
int  psx_mod_option_live_capable(const char* package, const char* feature, const char* option);
int  psx_mod_option_live_host_only(const char* package, const char* feature, const char* option);
//---- a committed plan entering the session (host start-up, after the commit) -------------------------
// Called by long mod operations as a heartbeat; null removes it.
void mod_runtime_set_progress_hook(void (*hook)(void));
// Called with a line for the player when a committed mod does not apply to
// the game (its expected bytes differ), at most once per committed plan, on
// the emulation thread; null removes it.
void mod_runtime_set_notice_hook(void (*hook)(const char* text));
// Installs the function-override hook when any override is registered, else removes it.
void func_override_install(void);

//---- guest function overrides (runtime/mods/func_override.cpp) -----------------------------------------
// Host code run in place of a guest function at every call of its address
// (any segment; kept by its physical part). Registration codes: 0 registered,
// 1 table full (128), 2 bad arguments, 3 that physical address is taken; a
// refusal changes nothing. `fn` returns non-zero when it handled the call;
// `cycles` > 0 is charged after a handled call, 0 and -1 (accounts its own
// time) charge nothing. A guard of up to 4 words must be at the address for
// the override to act. Emulation thread only.
typedef int (*FuncOverrideWrapper)(CPUState* cpu, int (*fn)(CPUState*), void* context);
int  func_override_add(const char* owner, uint32_t address, int (*fn)(CPUState*), int cycles);
int  func_override_add_guarded(const char* owner, uint32_t address, int (*fn)(CPUState*), const uint32_t* guard,
                               int guard_count, int cycles);
int  func_override_add_package(const char* owner, uint32_t address, int (*fn)(CPUState*), const uint32_t* guard,
                               int guard_count, int cycles);
int  func_override_add_package_scoped(const char* owner, uint32_t address, int (*fn)(CPUState*),
                                      const uint32_t* guard, int guard_count, int cycles,
                                      FuncOverrideWrapper wrapper, void* context);
int  func_override_active(void);   // 1 while an override runs
// From an override: calls guest code with ra = return_address for the call.
void func_override_guest_call(CPUState* cpu, uint32_t address, uint32_t return_address);
// From an override: runs the guest function it replaces, once.
void func_override_call_original(CPUState* cpu);
// Removes every package override; returns how many.
int  func_override_reset_package_armed(void);
int  func_override_count(void);
int  func_override_get(int index, char* owner, size_t owner_size, uint32_t* address, uint64_t* calls);
int  func_override_get_ex(int index, char* owner, size_t owner_size, uint32_t* address, uint64_t* calls,
                          uint64_t* guard_misses, int32_t* guard_count, int32_t* cycles);
// The immediate-selector enhancements of the plan: a session begins for
// every game; it is valid unless an offline-only enhancement meets netplay.
// reset clears the selectors and the netplay mark; begin_session clears the
// selectors and records whether the session is a netplay one (returned);
// plug-in activation brackets its callbacks with begin/end_activation, the
// only time selectors may be set.
void psx_mod_immediate_reset(void);
int  psx_mod_immediate_begin_session(int online);
void psx_mod_immediate_begin_activation(void);
void psx_mod_immediate_end_activation(void);
int  psx_mod_immediate_session_valid(void);
// 1 when a committed plan is in force and one of its plug-ins registered the
// memory cards' extension codec (the cards carry a payload of the mod's).
int  mod_runtime_uses_extended_memcards(void);
// 1 when the plan's netplay local view is active.
int  mod_runtime_netplay_view_active(void);

struct MorvexLauncherCModProvider;   // psx_launcher.h

//---- plug-in counters -------------------------------------------------------------------------------
// Adds n to the plug-in counter of that name (dropped while no plug-in service exists).
void psx_mod_counter_add(const char* name, int64_t n);

//---- plug-in activation (once per session, after the commit, before guest code runs) -----------------
// Resets what earlier sessions' plug-ins left, arms the plan's function
// overrides, runs every plan plug-in's activation callback and builds the
// hook tables. The error is the arming failure's text, null when arming
// succeeded; start-up refuses the session when it is not null.
void        mod_runtime_activate_plugins(void);
const char* mod_runtime_activation_error(void);

//---- the C++ entry points start-up calls ------------------------------------------------------------
// (The netplay content plan and its end are in psx_netplay_mods.h.)
namespace VandroselV4 {

/// Activates the committed plan's plug-ins and hooks for the session (the
/// plain entry point above); false with mod_runtime_activation_error() in
/// *err (when given) when arming failed.
bool mod_runtime_activate_plugins(std::string* err);
/// The launcher's mod table (psx_launcher_mods.h): one static record; the
/// quick-toggle member is stored before it is returned.
const MorvexLauncherCModProvider* mod_runtime_launcher_provider(void);

/// Points the catalog at `mods_root`, reads the player's selections for the
/// title; false with the reason in *err (when given) when mods are unavailable.
bool mod_runtime_initialize(const std::filesystem::path& mods_root, const std::string& game_id, uint32_t entry_pc,
                            const std::filesystem::path& exe_image, std::string* err);
/// The title's program as the disc gave it, for a title whose configuration
/// leaves it to the disc: the entry point the executable writes wait for and
/// the SHA-256 (lower-case hex, may be empty) packages are matched against.
/// Start-up, after the disc is chosen and before the commit.
void mod_runtime_set_program(uint32_t entry_pc, const std::string& exe_sha256);
/// Resolves and commits the selected mods for this launch's disc; false with
/// the reason. `offline` is false only for the netplay commits.
bool mod_runtime_commit(const std::filesystem::path& disc_path, std::string* err, bool offline);
/// Stores 1 or 0 in the table's hide_hidden member (start-up, before initialising).
void mod_runtime_set_hide_hidden_features(bool hide);
/// The disc image the mod runtime mounts in place of the player's (a private
/// copy with the committed mods' changes); empty when the player's disc is mounted.
const std::filesystem::path& mod_runtime_effective_disc_path(void);
/// The committed plan's save-state scope into `scope`: empty when no active
/// package isolates save states, else the plan's 64-digit fingerprint; false
/// with the reason in *err (when given) when it cannot be established.
bool mod_runtime_savestate_scope(std::string& scope, std::string* err);
/// The committed plan entering a session, the same for the program and
/// psx-harness: resets what earlier sessions' plug-ins set in the runtime,
/// activates the plan's plug-ins, installs their function overrides and
/// establishes the save-state scope. False after printing the failing
/// step's line, whose reason is also put in *error (when given); the caller
/// then ends the run.
bool mod_runtime_start_session(bool netplay, std::string* error = nullptr);

}  // namespace VandroselV4

//---- host enhancements: what built-in plug-ins ask of the host's look ---------------------------------
// -1 in a choice keeps the title's value.
struct PsxHostEnhRequests {
    int32_t crt_requested, screen_kind, scanlines, scanline_percent;
    int32_t image_requested, smoothing, texture_filter, fmv_filter;
    int32_t audio_requested;
    int32_t rewind_requested, rewind_depth, rewind_interval;
    int32_t resolution_requested, resolution_code;
};
void psx_host_enh_requests(PsxHostEnhRequests* out);   // all zero: nothing requested
void psx_host_enh_reset(void);                         // before every plug-in activation
// The host's live appliers (set once at start-up): the look (CRT filter and
// image filtering) from the record, and the internal resolution from
// psx_mod_internal_resolution_request (non-zero when applied).
typedef void (*PsxHostEnhLiveApplier)(void);
typedef int (*PsxHostEnhResolutionApplier)(void);
void psx_host_enh_set_live_applier(PsxHostEnhLiveApplier fn);
void psx_host_enh_set_resolution_applier(PsxHostEnhResolutionApplier fn);
int32_t psx_mod_internal_resolution_request(void);     // a plug-in's internal-resolution code, 0 for none
void    psx_mod_internal_resolution_reset(void);       // before every plug-in activation
void    psx_mod_internal_resolution_put(int32_t code); // a live change's code, as the applier reads it

//---- what the debug server's mod commands ask of the mod runtime --------------------------------------
// The mod commands and counters, and the resident packs' status and event
// texts, come from the plug-in interface (psx_mod_api.h).
