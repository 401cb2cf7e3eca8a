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

/* ---- the game's own netplay entry hooks ------------------------------------------------------ */
int psx_game_register_netplay_function_entry(uint32_t address, PsxModEntryFn fn);
int psx_game_register_netplay_function_filter(uint32_t address, PsxModFilterFn fn);

#ifdef __cplusplus
}
#endif

#endif /* PSX_MOD_API_H */
