// host_env.cpp - the environment variables host start-up reads, and their parses.
#include "startup/host_env.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "video/internal_resolution.h"

//---- the shared rules -------------------------------------------------------------------------------
bool host_env_flag(const char* name)
{
    const char* v = std::getenv(name);
    // Only the first character is tested: "0", "01" and "0x1" are off, while "false", "no" and "
    // 0" are on.
    return v != nullptr && v[0] != '\0' && v[0] != '0';
}

// Lets read_flag tell an unset variable from an empty one: PSX_DYNRES= supplies an explicit off,
// where an unset PSX_DYNRES supplies nothing.
bool host_env_is_set(const char* name) { return std::getenv(name) != nullptr; }

const char* host_env_value(const char* name)
{
    // The pointer returned leads into the environment itself: callers must not free it, and a
    // later change of the variable may invalidate it.
    const char* v = std::getenv(name);
    return v != nullptr && v[0] != '\0' ? v : nullptr;
}

uint32_t env_u32_or(const char* name, uint32_t def)
{
    const char* v = host_env_value(name);
    // def stands in only for an unset or empty variable; text without a leading number gives 0,
    // not def. Base 0 reads "0x10" as 16 and "010" as 8.
    return v != nullptr ? static_cast<uint32_t>(std::strtoul(v, nullptr, 0)) : def;
}

//---- parses -----------------------------------------------------------------------------------------
int host_parse_fov_scale(const char* text, double* out)
{
    if (text == nullptr || *text == '\0') return 0;
    char* end = nullptr;
    const double v = std::strtod(text, &end);
    // strtod leaves end at the start when it found no number at all.
    if (end == text) return 0;
    while (*end == ' ' || *end == '\t' || *end == '\r' || *end == '\n' || *end == '\f' || *end == '\v') ++end;
    // strtod also accepts "inf" and "nan", hence the finiteness test. "1.5 " passes, since the
    // loop above stepped over the blank; "1.5x" and "8.1" are refused, and 8 itself is allowed.
    if (*end != '\0' || !std::isfinite(v) || !(v > 0.0) || v > 8.0) return 0;
    *out = v;
    return 1;
}

int host_parse_supersample(const char* text, int32_t* milli)
{
    if (text == nullptr) return 0;
    const char* s = text;
    int32_t whole = 0;
    int digits = 0;
    for (; *s >= '0' && *s <= '9'; ++s, ++digits) {
        whole = whole * 10 + (*s - '0');
        // Tested after each digit, so whole cannot overflow however long the text is: it reaches
        // 1009 at most before the refusal.
        if (whole > 100) return 0;
    }
    // At least one integer digit is needed: ".5" is refused, while "2." is accepted as 2000.
    if (digits == 0) return 0;
    int32_t fraction = 0;   // thousandths
    if (*s == '.') {
        ++s;
        // The weight of the next digit runs 100, 10, 1 and then stays 0. "1.2345" adds 200, 30 and
        // 4, and the 5 is consumed without effect.
        int32_t scale = 100;
        for (; *s >= '0' && *s <= '9'; ++s) {
            if (scale > 0) fraction += (*s - '0') * scale;   // digits past the third are skipped
            scale /= 10;
        }
    }
    if (*s == 'x' || *s == 'X') ++s;
    if (*s != '\0') return 0;
    // "1.5x" gives 1 * 1000 + 500 = 1500. The range is tested after the cut to thousandths, so
    // "4.0009" passes as 4000 and "4.001" is refused.
    const int32_t v = whole * 1000 + fraction;
    if (v < 1000 || v > 4000) return 0;
    *milli = v;
    return 1;
}

int host_parse_load_slot(const char* text, int32_t* slot)
{
    if (text == nullptr || *text == '\0') return 0;
    // strtol sets errno on overflow but does not clear it on success, so a value left by an
    // earlier call would make a good slot look refused.
    errno = 0;
    char* end = nullptr;
    const long v = std::strtol(text, &end, 10);
    // strtol skips leading blanks but the end must be exact: " 7" is accepted, "7 " and "7a" are
    // not.
    if (end == text || *end != '\0' || errno != 0 || v < 0 || v > 11) return 0;
    *slot = static_cast<int32_t>(v);
    return 1;
}

int host_parse_parity_watch(const char* text, uint32_t out[6])
{
    if (text == nullptr) return 0;
    int n = 0;
    const char* s = text;
    // "0x10,,zz,5" stores 16, passes the empty entry, skips "zz", stores 5 and returns 2. Text
    // after a sixth number is not looked at.
    while (*s != '\0' && n < 6) {
        if (*s == ',') {   // an empty entry
            ++s;
            continue;
        }
        char* end = nullptr;
        const unsigned long v = std::strtoul(s, &end, 0);
        if (end == s) {   // not a number: skip to the next entry
            while (*s != '\0' && *s != ',') ++s;
            continue;
        }
        out[n++] = static_cast<uint32_t>(v);
        // Whatever follows the number up to the comma is dropped, so "12abc" counts as 12.
        // Stopping on the comma leaves it for the next turn of the loop.
        s = end;
        while (*s != '\0' && *s != ',') ++s;
    }
    return n;
}

//---- the renderer's options -------------------------------------------------------------------------
static const char* const k_ir_forms = "native, 720p, 1080p, 1440p, 4k, 5k, 8k, display, or lines";

// Flag variables: has = set (also empty), value = the flag rule.
static void read_flag(const char* name, bool* has, bool* value)
{
    // An unset variable leaves both outputs alone, so the record keeps its default and has stays
    // false.
    if (!host_env_is_set(name)) return;
    *has = true;
    *value = host_env_flag(name);
}

static void read_int(const char* name, bool* has, int32_t* value)
{
    const char* v = host_env_value(name);
    if (v == nullptr) return;
    *has = true;
    *value = std::atoi(v);
}

static void read_ir(const char* name, bool* has, int32_t* value)
{
    const char* v = host_env_value(name);
    if (v == nullptr) return;
    // has is set only on a successful parse; callers must go by it and not by value.
    if (psx_ir_parse(v, value)) *has = true;
    else std::printf("vandrosel: %s=%s not understood (%s)\n", name, v, k_ir_forms);
}

void host_env_read_renderer(HostRendererEnv* out)
{
    // Filled locally and copied out whole at the end, so nothing from an earlier read survives in
    // *out: a field is either its default or what this call read.
    HostRendererEnv e;
    read_ir("PSX_INTERNAL_RESOLUTION", &e.has_internal_resolution, &e.internal_resolution);
    if (const char* v = host_env_value("PSX_SUPERSAMPLE")) {
        if (host_parse_supersample(v, &e.supersample_milli)) e.has_supersample = true;
        else std::printf("vandrosel: PSX_SUPERSAMPLE=%s not understood (1.0..4.0)\n", v);
    }
    if (const char* v = host_env_value("PSX_AA_MODE")) {
        static const char* const modes[3] = {"off", "fxaa", "fxaa_hq"};
        // The index of the matching name is the stored mode, so the order of the table is part of
        // the meaning of aa_mode. The comparison is case-sensitive.
        for (int32_t i = 0; i < 3; i++)
            if (std::strcmp(v, modes[i]) == 0) {
                e.has_aa_mode = true;
                e.aa_mode = i;
            }
        if (!e.has_aa_mode) std::printf("vandrosel: PSX_AA_MODE=%s not understood (off, fxaa, fxaa_hq)\n", v);
    }
    read_flag("PSX_DYNRES", &e.has_dynres, &e.dynres);
    read_ir("PSX_DYNRES_MIN", &e.has_dynres_min, &e.dynres_min);
    read_int("PSX_TEXTURE_FILTER", &e.has_texture_filter, &e.texture_filter);
    read_flag("PSX_PGXP_DEPTH", &e.has_pgxp_depth, &e.pgxp_depth);
    read_flag("PSX_PGXP_COLOR", &e.has_pgxp_color, &e.pgxp_color);
    read_int("PSX_PGXP_SEAM", &e.has_pgxp_seam, &e.pgxp_seam);
    read_flag("PSX_FMV_CHROMA", &e.has_fmv_chroma, &e.fmv_chroma);
    read_int("PSX_TEXTURE_LOD", &e.has_texture_lod, &e.texture_lod);
    read_int("PSX_ANISO", &e.has_aniso, &e.aniso);
    read_flag("PSX_ACCURATE_BLENDING", &e.has_accurate_blending, &e.accurate_blending);
    read_int("PSX_DITHERING", &e.has_dithering, &e.dithering);
    if (const char* v = host_env_value("PSX_PGXP_DEPTH_THRESHOLD")) {
        e.has_pgxp_depth_threshold = true;
        e.pgxp_depth_threshold = std::atof(v);
    }
    read_flag("PSX_GL_TEXWIN_BATCH", &e.has_texwin_batch, &e.texwin_batch);
    read_flag("PSX_RENDER_THREAD", &e.has_render_thread, &e.render_thread);
    read_flag("PSX_PRESENT_THREAD", &e.has_present_thread, &e.present_thread);
    read_int("PSX_PRESENT_THREAD_SLOTS", &e.has_present_thread_slots, &e.present_thread_slots);
    // Zero, a negative number or a non-number (which atoi reads as 0) becomes 3, and still counts
    // as supplied by the variable.
    if (e.has_present_thread_slots && e.present_thread_slots <= 0) e.present_thread_slots = 3;
    read_flag("PSX_FRAME_GEN", &e.has_frame_gen, &e.frame_gen);
    if (const char* v = host_env_value("PSX_FRAME_GEN_METHOD")) {
        const bool reprojection = std::strcmp(v, "reprojection") == 0;
        if (reprojection || std::strcmp(v, "redraw") == 0) {
            e.has_frame_gen_method = true;
            e.frame_gen_method = reprojection ? 1 : 0;
        } else {
            std::fprintf(stderr, "vandrosel: PSX_FRAME_GEN_METHOD=%s ignored (redraw|reprojection)\n", v);
        }
    }
    read_int("PSX_RENDER_THREAD_FRAMES", &e.has_render_thread_frames, &e.render_thread_frames);
    // The same rule as for the present thread's slots, with 2 as the replacement.
    if (e.has_render_thread_frames && e.render_thread_frames <= 0) e.render_thread_frames = 2;
    read_flag("PSX_SCANLINES", &e.has_scanlines, &e.scanlines);
    if (const char* v = host_env_value("PSX_SCANLINE_STRENGTH")) {
        const double s = std::atof(v);
        // A value out of range is dropped without a message, and NaN fails both comparisons. A
        // non-number reads as 0 and is therefore accepted as strength 0.
        if (s >= 0.0 && s <= 1.0) {
            e.has_scanline_strength = true;
            e.scanline_strength = s;
        }
    }
    *out = e;
}

//---- the session's switches -------------------------------------------------------------------------
void host_env_read_session(HostSessionEnv* out)
{
    HostSessionEnv e;
    read_flag("PSX_BIOS_HLE", &e.has_bios_hle, &e.bios_hle);
    read_flag("PSX_BIOS_HLE_KEEP_INTRO", &e.has_keep_intro, &e.keep_intro);
    if (const char* v = host_env_value("PSX_LOAD_SLOT")) {
        // Kept before the parse so that a malformed value can still be quoted. It points into the
        // environment and is not a copy.
        e.load_slot_text = v;
        // On -1 load_slot still holds its default 0, which is also a valid slot, so
        // load_slot_state has to be checked first.
        e.load_slot_state = host_parse_load_slot(v, &e.load_slot) ? 1 : -1;
    }
    e.parity_trace = host_env_flag("PSX_PARITY_TRACE");
    e.parity_tcb = env_u32_or("PSX_PARITY_TCB", e.parity_tcb);
    e.parity_trigger = env_u32_or("PSX_PARITY_TRIGGER", e.parity_trigger);
    // The numbers overwrite the default list from the front: "0x100" sets entry 0 and a count of
    // 1, while entries 1 to 5 keep their defaults beyond the count. A value without a number gives
    // count 0.
    if (const char* v = host_env_value("PSX_PARITY_WATCH")) e.parity_watch_count = host_parse_parity_watch(v, e.parity_watch);
    // Has to follow the read of parity_trace above, which switches this one on as well.
    e.devtrace = e.parity_trace || host_env_flag("PSX_DEVTRACE");
    e.exit_halt = host_env_flag("PSX_EXIT_HALT");
    *out = e;
}
