// host_enhancements.cpp - the host-enhancement request record the built-in
// plug-ins fill during activation and live option changes, the two live
// appliers the host installs at start-up, and the option-text parsers.
//
// Design notes
//  (1) The record is plain data the host copies out; a request only ever
//      sets fields, and the host zeroes the whole record before each
//      activation, so one session's choices never reach the next.
//  (2) Parsers match texts exactly (letter case counts). Numbers are whole
//      decimal integers: strtol must consume the entire text, so "50x" and
//      "" are not numbers; a value outside the accepted set gives the
//      parser's default, never an error.
// Emulation thread only; no locks.
#include "mods/host_enhancements.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "psx_ir_presets.h"

//---- state, see (1) -----------------------------------------------------------------------------------
static PsxHostEnhRequests s_req;
static PsxHostEnhLiveApplier s_applier;                   // the host's look applier, or null
static PsxHostEnhResolutionApplier s_resolution_applier;  // the host's resolution applier, or null

void psx_host_enh_reset(void) { s_req = PsxHostEnhRequests{}; }

void psx_host_enh_request_crt(int32_t screen_kind, int32_t scanlines, int32_t strength)
{
    s_req.crt_requested = 1;
    s_req.screen_kind = screen_kind;
    s_req.scanlines = scanlines;
    s_req.scanline_percent = strength;
}

void psx_host_enh_request_image(int32_t smoothing, int32_t texture_filter, int32_t fmv_filter)
{
    s_req.image_requested = 1;
    s_req.smoothing = smoothing;
    s_req.texture_filter = texture_filter;
    s_req.fmv_filter = fmv_filter;
}

void psx_host_enh_request_audio(void) { s_req.audio_requested = 1; }

void psx_host_enh_request_rewind(int32_t depth, int32_t interval)
{
    s_req.rewind_requested = 1;
    s_req.rewind_depth = depth;
    s_req.rewind_interval = interval;
}

void psx_host_enh_request_resolution(int32_t value)
{
    s_req.resolution_requested = 1;
    s_req.resolution_code = value;
}

void psx_host_enh_requests(PsxHostEnhRequests* out)
{
    if (out != nullptr) *out = s_req;
}

//---- live appliers --------------------------------------------------------------------------------------
void psx_host_enh_set_live_applier(PsxHostEnhLiveApplier fn) { s_applier = fn; }
void psx_host_enh_set_resolution_applier(PsxHostEnhResolutionApplier fn) { s_resolution_applier = fn; }

int psx_host_enh_apply_live(void)
{
    if (s_applier == nullptr) return 0;
    s_applier();
    return 1;
}

// The host's applier takes no value: it reads the plug-in line request, so
// that request carries the new value before the call.
int psx_host_enh_apply_resolution_live(int32_t value)
{
    if (s_resolution_applier == nullptr) return 0;
    psx_mod_internal_resolution_put(value);
    return s_resolution_applier() != 0 ? 1 : 0;
}

//---- parsers, see (2) -----------------------------------------------------------------------------------
bool psx_host_enh_whole_number(const char* text, int* value)
{
    if (text == nullptr || text[0] == '\0') return false;
    char* end = nullptr;
    errno = 0;
    const long v = std::strtol(text, &end, 10);
    if (end == text || *end != '\0' || errno == ERANGE || v < INT_MIN || v > INT_MAX) return false;
    *value = static_cast<int>(v);
    return true;
}

static bool is(const char* text, const char* word) { return text != nullptr && std::strcmp(text, word) == 0; }

int psx_host_enh_parse_screen_kind(const char* text)
{
    if (is(text, "crt")) return 1;
    if (is(text, "composite")) return 2;
    if (is(text, "trinitron")) return 3;
    return -1;
}

int psx_host_enh_parse_tristate(const char* text)
{
    if (is(text, "on")) return 1;
    if (is(text, "off")) return 0;
    return -1;
}

int psx_host_enh_parse_strength(const char* text)
{
    int v = 0;
    return psx_host_enh_whole_number(text, &v) && v >= 1 && v <= 100 ? v : 50;
}

int psx_host_enh_parse_smoothing(const char* text)
{
    if (is(text, "smooth")) return 1;
    if (is(text, "sharp")) return 0;
    return -1;
}

int psx_host_enh_parse_texture_filter(const char* text)
{
    if (is(text, "nearest")) return 0;
    if (is(text, "bilinear")) return 1;
    if (is(text, "xbr")) return 3;
    return -1;
}

int psx_host_enh_parse_fmv_filter(const char* text)
{
    if (is(text, "nearest")) return 0;
    if (is(text, "bilinear")) return 1;
    if (is(text, "sharp")) return 2;
    if (is(text, "bicubic")) return 3;
    return -1;
}

int psx_host_enh_parse_rewind_depth(const char* text)
{
    int v = 0;
    return psx_host_enh_whole_number(text, &v) && (v == 50 || v == 100 || v == 150 || v == 200) ? v : 50;
}

int psx_host_enh_parse_rewind_interval(const char* text)
{
    int v = 0;
    return psx_host_enh_whole_number(text, &v) && (v == 1 || v == 4 || v == 8 || v == 12) ? v : 15;
}

int psx_host_enh_parse_internal_resolution(const char* text)
{
    if (text == nullptr || is(text, "default")) return 0;
    for (const VandroselV4::PsxIrPreset& p : VandroselV4::k_psx_ir_presets)
        if (std::strcmp(text, p.name) == 0) return p.value;
    return 0;
}
