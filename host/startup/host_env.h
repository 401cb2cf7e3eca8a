// host_env.h - the environment variables host start-up reads, and their parses.
//
// The rules shared by every variable: a flag counts as on when the variable
// is set, not empty and does not begin with '0' (an empty value is off);
// numeric variables are read only when set and not empty, and without a
// stricter parse they read as atoi and atof would (a non-number reads 0). A
// value a stricter parse refuses is ignored with one line naming the
// accepted forms, and the previous value stays. Main thread only.
//
// The variables read while the configuration is copied (idle skipping, the
// cycle scale, the field of view, pacing) are read where they apply; the ones
// the machine bring-up applies are gathered here into two records.
#pragma once

#include <cstdint>

//---- the shared rules -------------------------------------------------------------------------------
bool        host_env_flag(const char* name);      // set, not empty, not starting with '0'
bool        host_env_is_set(const char* name);    // present, even when empty
const char* host_env_value(const char* name);     // the value when set and not empty, else null
// The value read with strtoul in base 0 (decimal, 0x hexadecimal, leading-0
// octal) when set and not empty, else def.
uint32_t    env_u32_or(const char* name, uint32_t def);

//---- parses with their own syntax (text in, result out; 1 = accepted, outputs untouched otherwise) --
// PSX_GTE_FOV_SCALE: a decimal number with only blanks after it, finite, > 0 and <= 8.
int host_parse_fov_scale(const char* text, double* out);
// PSX_SUPERSAMPLE: digits (the integer part at most 100), optionally '.' and
// digits of which the first three count, optionally one 'x' or 'X' at the end;
// kept in thousandths, accepted from 1000 to 4000.
int host_parse_supersample(const char* text, int32_t* milli);
// PSX_LOAD_SLOT: strtol base 10 over the whole text, 0 to 11.
int host_parse_load_slot(const char* text, int32_t* slot);
// PSX_PARITY_WATCH: comma-separated strtoul base 0 numbers, empty entries
// skipped, at most 6 kept; returns the count (0 for a null or empty text).
int host_parse_parity_watch(const char* text, uint32_t out[6]);

//---- what the machine bring-up applies ------------------------------------------------------------
// The renderer's options, read once in table order; each has_ flag tells
// whether the variable supplied the value.
struct HostRendererEnv {
    bool has_internal_resolution = false; int32_t internal_resolution = 0;   // PSX_INTERNAL_RESOLUTION
    bool has_supersample = false;         int32_t supersample_milli = 1000;  // PSX_SUPERSAMPLE
    bool has_aa_mode = false;             int32_t aa_mode = 0;               // PSX_AA_MODE: 0 off, 1 fxaa, 2 fxaa_hq
    bool has_dynres = false;              bool    dynres = false;            // PSX_DYNRES
    bool has_dynres_min = false;          int32_t dynres_min = 0;            // PSX_DYNRES_MIN
    bool has_texture_filter = false;      int32_t texture_filter = 0;        // PSX_TEXTURE_FILTER
    bool has_pgxp_depth = false;          bool    pgxp_depth = false;        // PSX_PGXP_DEPTH
    bool has_pgxp_color = false;          bool    pgxp_color = false;        // PSX_PGXP_COLOR
    bool has_pgxp_seam = false;           int32_t pgxp_seam = 0;             // PSX_PGXP_SEAM
    bool has_fmv_chroma = false;          bool    fmv_chroma = false;        // PSX_FMV_CHROMA
    bool has_texture_lod = false;         int32_t texture_lod = 0;           // PSX_TEXTURE_LOD
    bool has_aniso = false;               int32_t aniso = 0;                 // PSX_ANISO
    bool has_accurate_blending = false;   bool    accurate_blending = false; // PSX_ACCURATE_BLENDING
    bool has_dithering = false;           int32_t dithering = 0;             // PSX_DITHERING
    bool has_pgxp_depth_threshold = false; double pgxp_depth_threshold = 0;  // PSX_PGXP_DEPTH_THRESHOLD
    bool has_texwin_batch = false;        bool    texwin_batch = false;      // PSX_GL_TEXWIN_BATCH
    bool has_render_thread = false;       bool    render_thread = false;     // PSX_RENDER_THREAD
    bool has_present_thread = false;      bool    present_thread = false;    // PSX_PRESENT_THREAD
    bool has_present_thread_slots = false; int32_t present_thread_slots = 3; // PSX_PRESENT_THREAD_SLOTS
    bool has_frame_gen = false;           bool    frame_gen = false;         // PSX_FRAME_GEN
    bool has_frame_gen_method = false;    int32_t frame_gen_method = 0;      // PSX_FRAME_GEN_METHOD: 1 reprojection, 0 redraw
    bool has_render_thread_frames = false; int32_t render_thread_frames = 2; // PSX_RENDER_THREAD_FRAMES
    bool has_scanlines = false;           bool    scanlines = false;         // PSX_SCANLINES
    bool has_scanline_strength = false;   double  scanline_strength = 0;     // PSX_SCANLINE_STRENGTH, 0..1
};
void host_env_read_renderer(HostRendererEnv* out);

// The session's switches: BIOS call emulation, the staged state load, the
// optional traces and the halt at the guest's end.
struct HostSessionEnv {
    bool     has_bios_hle = false;     bool bios_hle = false;                 // PSX_BIOS_HLE
    bool     has_keep_intro = false;   bool keep_intro = false;               // PSX_BIOS_HLE_KEEP_INTRO
    // PSX_LOAD_SLOT: 0 not set (or empty), 1 slot staged, -1 malformed (the
    // bring-up reports it, with load_slot_text).
    int32_t     load_slot_state = 0;
    int32_t     load_slot = 0;
    const char* load_slot_text = nullptr;
    bool     parity_trace = false;                                            // PSX_PARITY_TRACE
    uint32_t parity_tcb = 0xA000E35Cu;                                        // PSX_PARITY_TCB
    uint32_t parity_trigger = 0x800CD3F8u;                                    // PSX_PARITY_TRIGGER
    uint32_t parity_watch[6] = {0x801FEB78u, 0x8006D9ACu, 0x800CD3F8u, 0x800CD3FCu, 0x800CD404u, 0x800200F4u};
    int32_t  parity_watch_count = 6;                                          // PSX_PARITY_WATCH
    bool     devtrace = false;                                                // PSX_DEVTRACE or PSX_PARITY_TRACE
    bool     exit_halt = false;                                               // PSX_EXIT_HALT
};
void host_env_read_session(HostSessionEnv* out);
