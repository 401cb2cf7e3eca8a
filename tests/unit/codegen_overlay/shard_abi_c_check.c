/* The shard ABI seen by a C compiler: every slot of the callbacks table at
   its number, and the identity header readable as C. */
#include <stddef.h>

#include "psx_codegen_identity.h"
#include "psx_shard_abi.h"

#define SLOT(field, n) \
    _Static_assert(offsetof(OverlayRuntimeCallbacks, field) == (n) * sizeof(void*), #field " is slot " #n)
SLOT(dispatch_call_probed, 0); SLOT(ci, 1); SLOT(ci_at, 2); SLOT(cpu_charge, 3);
SLOT(gte_execute, 4); SLOT(syscall, 5); SLOT(unknown_dispatch, 6); SLOT(reserved7, 7);
SLOT(restore_state_escape, 8); SLOT(call_bail, 9); SLOT(bail_first, 10); SLOT(bail_resolved, 11);
SLOT(ws_backdrop_x, 12); SLOT(ws_x_margin, 13); SLOT(ws_sprite_tag, 14); SLOT(ws_backdrop_value, 15);
SLOT(native_bad_entry, 16); SLOT(cyc_load_word_slow, 17); SLOT(cyc_load_half_slow, 18);
SLOT(cyc_load_byte, 19); SLOT(cyc_lwc2_read, 20); SLOT(icache_fetch_fn, 21); SLOT(muldiv_set, 22);
SLOT(muldiv_stall, 23); SLOT(mult_latency_s, 24); SLOT(mult_latency_u, 25); SLOT(gte_stall, 26);
SLOT(gte_read, 27); SLOT(slice_block_impl, 28); SLOT(gte_read_data, 29); SLOT(gte_read_ctrl, 30);
SLOT(gte_write_data, 31); SLOT(gte_write_ctrl, 32); SLOT(rfe_mark_escape, 33);
SLOT(ws_player_x_bound, 34); SLOT(gte_precision_store_word, 35); SLOT(ws_depth_bound, 36);
SLOT(ws_plane_nx, 37); SLOT(ws_xclip_bound, 38); SLOT(ws_cull_keep_result, 39);
SLOT(ws_aspect_cone_result, 40); SLOT(ws_angle_widen, 41); SLOT(game_text_native_ok, 42);
SLOT(pgxp, 43); SLOT(ws_screen_x_bound, 44); SLOT(mod_function_entry, 45);
SLOT(debug_last_store_pc, 46); SLOT(ws_masked_reject, 47); SLOT(ws_nclip_branch, 48);
SLOT(ws_cull_scale, 49); SLOT(gte_nclip_exact_sign, 50); SLOT(mod_instruction, 51);
SLOT(mod_memory_address, 52); SLOT(mod_immediate_select, 53); SLOT(reserved, 54);
_Static_assert(sizeof(OverlayPgxpHooks) == 5 * sizeof(void*), "five PGXP hooks");
_Static_assert(PSX_OVERLAY_SHARD_ABI == 34u && PSX_OVERLAY_CODEGEN_VERSION == 18, "shard identity");

/* The hash the C side sees, for the C++ test to compare with its own view. */
unsigned codegen_overlay_c_hash(void);
unsigned codegen_overlay_c_hash(void) { return PSX_OVERLAY_CODEGEN_HASH; }
