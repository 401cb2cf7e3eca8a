// gpu_services.h - what the GPU core and its dispatch layer call in other
// subsystems: the HD texture replacement layer, the OpenGL and Vulkan
// renderers' table getters, the host's present callback, the mod runtime's
// vblank hook, the BIOS module's first-frame hook, the netplay front, the
// developer diagnostics rings and the widescreen layer's per-frame state,
// which a GPU reset starts over.
#pragma once
#include <cstdint>

#include "gpu/gpu_render.h"

// The services themselves are declared by their owners' headers.
#include "psx_diag.h"          // gpu_timeline_note, event_ring_record_aux
#include "psx_gl.h"
#include "psx_hd_textures.h"
#include "psx_host_frame.h"
#include "psx_mods.h"          // mod_runtime_on_vblank
#include "psx_overlay.h"       // psx_native_first_frame
#include "psx_savestate.h"     // psx_netplay_active, psx_netplay_rb_sticky_bb_pc
#include "psx_vk.h"
#include "psx_widescreen.h"

//---- VRAM dirty tracking ------------------------------------------------------------------------------
void gpu_vram_dirty_mark_all(void);
