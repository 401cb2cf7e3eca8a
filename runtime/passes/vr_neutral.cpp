// vr_neutral.cpp - the VR interface as this build has it: no OpenXR runtime
// is linked, so records are checked and stored, the stage reads
// "not_compiled", switching on is refused and every query answers neutrally.
//
// Design notes
//  (1) Every record passed in carries its size in its first word; a wrong
//      size is refused before anything else is read.
//  (2) A surface is copied into the interface's own per-eye buffer, so the
//      caller's pixels need not outlive the call; a buffer only grows, and a
//      failed growth keeps the previous one.
//  (3) Refusals are a 0 result without a message: the mod API above turns
//      them into its own answers.
// Sections: state, session, input and hands, surfaces, frames.
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "psx_openxr.h"

//---- state ------------------------------------------------------------------------------------------
static const char* const XR_STAGE = "not_compiled";

struct XrState {
    PsxOpenXrStats stats;
    PsxOpenXrInput input;
    PsxOpenXrHands hands;
    uint64_t hands_sequence;
    PsxOpenXrSurface surface[2];
    uint8_t* pixels[2];
    uint64_t capacity[2];        // bytes each pixel buffer holds
    uint32_t surface_mask;       // bit per eye holding a surface
    double quad_distance_m;      // 0 = none
};

static XrState s_xr = [] {
    XrState s{};
    s.stats.stage = XR_STAGE;
    s.input.struct_size = sizeof(PsxOpenXrInput);
    s.hands.struct_size = sizeof(PsxOpenXrHands);
    s.hands.age_ms = PSX_OPENXR_NO_DATA_AGE;
    return s;
}();

//---- session ----------------------------------------------------------------------------------------
uint64_t psx_openxr_recenter(void)
{
    s_xr.hands = PsxOpenXrHands{};
    s_xr.hands.struct_size = sizeof(PsxOpenXrHands);
    s_xr.hands.age_ms = PSX_OPENXR_NO_DATA_AGE;
    s_xr.hands.sequence = ++s_xr.hands_sequence;
    return s_xr.hands_sequence;
}

void psx_openxr_shutdown(void)
{
    for (int eye = 0; eye < 2; eye++) {
        std::free(s_xr.pixels[eye]);
        s_xr.pixels[eye] = nullptr;
        s_xr.capacity[eye] = 0;
    }
    s_xr.surface_mask = 0;
    s_xr.stats.enabled = 0;
    s_xr.quad_distance_m = 0;
    s_xr.input = PsxOpenXrInput{};
    s_xr.input.struct_size = sizeof(PsxOpenXrInput);
    psx_openxr_recenter();
}

int psx_openxr_enable(int on)
{
    psx_openxr_shutdown();
    s_xr.stats = PsxOpenXrStats{};
    s_xr.stats.stage = XR_STAGE;
    return on ? 0 : 1;   // there is no runtime to switch on
}

int psx_openxr_session_active(const void*, int)
{
    const PsxOpenXrStats& st = s_xr.stats;
    return st.compiled && st.enabled && st.initialized && st.running ? 1 : 0;
}

void psx_openxr_stats(PsxOpenXrStats* out)
{
    if (out != nullptr) *out = s_xr.stats;
}

//---- input and hands --------------------------------------------------------------------------------
int psx_openxr_input(PsxOpenXrInput* io)
{
    if (io == nullptr || io->struct_size != sizeof(PsxOpenXrInput)) return 0;
    const uint64_t seq = s_xr.input.sequence + 1;
    s_xr.input = PsxOpenXrInput{};
    s_xr.input.struct_size = sizeof(PsxOpenXrInput);
    s_xr.input.sequence = seq;
    psx_openxr_recenter();
    *io = s_xr.input;
    return 1;
}

void psx_openxr_input_snapshot(PsxOpenXrInput* out)
{
    if (out != nullptr) *out = s_xr.input;
}

int psx_openxr_hands(PsxOpenXrHands* io)
{
    if (io == nullptr || io->struct_size != sizeof(PsxOpenXrHands)) return 0;
    *io = s_xr.hands;
    io->struct_size = sizeof(PsxOpenXrHands);
    io->age_ms = PSX_OPENXR_NO_DATA_AGE;
    return 1;
}

//---- surfaces ---------------------------------------------------------------------------------------
static bool finite_within(float v, double limit) { return std::isfinite(v) && std::fabs(v) <= limit; }
static bool extent_ok(float v) { return std::isfinite(v) && v >= 0.001f && v <= 2.0f; }

int psx_openxr_surface_valid(const PsxOpenXrSurface* s)
{
    if (s == nullptr || s->struct_size != sizeof(PsxOpenXrSurface)) return 0;
    if (s->eye > 1 || s->width < 1 || s->width > 1024 || s->height < 1 || s->height > 1024 || s->flag > 1) return 0;
    for (int i = 0; i < 3; i++)
        if (!finite_within(s->pos[i], 100)) return 0;
    double len2 = 0;
    for (int i = 0; i < 4; i++) {
        if (!std::isfinite(s->quat[i])) return 0;
        len2 += static_cast<double>(s->quat[i]) * s->quat[i];
    }
    if (std::fabs(len2 - 1.0) > 0.01) return 0;
    if (!extent_ok(s->extent1) || !extent_ok(s->extent2)) return 0;
    return s->pixels != nullptr;   // the record is copied from: no pixels, no surface
}

int psx_openxr_surface(const PsxOpenXrSurface* s)
{
    if (!psx_openxr_surface_valid(s) || !s_xr.stats.tracking || !s_xr.stats.frame_open || s_xr.quad_distance_m > 0)
        return 0;
    const uint32_t eye = s->eye;
    const uint64_t bytes = static_cast<uint64_t>(s->width) * s->height * 4;
    if (s_xr.capacity[eye] < bytes) {
        uint8_t* grown = static_cast<uint8_t*>(std::realloc(s_xr.pixels[eye], bytes));
        if (grown == nullptr) {
            s_xr.stats.surface_failures++;
            return 0;
        }
        s_xr.pixels[eye] = grown;
        s_xr.capacity[eye] = bytes;
    }
    std::memcpy(s_xr.pixels[eye], s->pixels, bytes);
    s_xr.surface[eye] = *s;
    s_xr.surface[eye].pixels = s_xr.pixels[eye];
    s_xr.stats.surface_uploads++;
    s_xr.surface_mask |= 1u << eye;
    return 1;
}

int psx_openxr_surface_get(uint32_t eye, PsxOpenXrSurface* out)
{
    if (out == nullptr || eye > 1 || (s_xr.surface_mask & (1u << eye)) == 0 || !s_xr.stats.frame_open ||
        s_xr.quad_distance_m > 0)
        return 0;
    *out = s_xr.surface[eye];
    return 1;
}

//---- frames -----------------------------------------------------------------------------------------
int psx_openxr_view(uint32_t, VrPoseView*) { return 0; }
int psx_openxr_begin(int, int) { return 0; }
int psx_openxr_quad(void) { return 0; }
int psx_openxr_end(int, const void*) { return 0; }
void psx_openxr_pair_metadata(const void*) {}
void psx_openxr_native_metadata(const void*) {}
int psx_openxr_interp_gate(int a, int b, int c, int d) { return a && b && c && d ? 1 : 0; }
