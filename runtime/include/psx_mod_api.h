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

#ifdef __cplusplus
}
#endif

#endif /* PSX_MOD_API_H */
