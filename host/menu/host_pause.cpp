// host_pause.cpp - the host pause stack and the comparison of two video
// settings records into live and restart bits.
//
// The stack holds up to eight pause reasons pushed by the in-game menus and
// plug-ins; the host pause loop runs while it is not empty. Emulation thread
// only: no lock. The reason texts are not copied, so a caller's text must
// outlive its entry.
#include "psx_host_frame.h"

//---- pause stack ------------------------------------------------------------------------------------------
static constexpr int HOST_PAUSE_SLOTS = 8;

struct HostPauseState {
    const char* reason[HOST_PAUSE_SLOTS];
    int         depth;                 // 0..HOST_PAUSE_SLOTS
    PsxHostPauseRefuseProbe refuse;    // may refuse a push by its reason
};
static HostPauseState s_pause;

void psx_host_pause_set_refuse_probe(PsxHostPauseRefuseProbe probe) { s_pause.refuse = probe; }

int psx_host_pause_push(const char* reason)
{
    if (reason == nullptr) reason = "host";
    if (s_pause.refuse != nullptr && s_pause.refuse(reason) != 0) return 0;
    if (s_pause.depth >= HOST_PAUSE_SLOTS) return 0;
    s_pause.reason[s_pause.depth++] = reason;
    return 1;
}

void psx_host_pause_pop(void)
{
    if (s_pause.depth <= 0) return;
    s_pause.reason[--s_pause.depth] = nullptr;
}

int         psx_host_pause_depth(void) { return s_pause.depth; }
const char* psx_host_pause_reason(void) { return s_pause.depth > 0 ? s_pause.reason[s_pause.depth - 1] : nullptr; }
void        psx_host_pause_reset(void) { s_pause = HostPauseState{}; }

//---- video settings bits --------------------------------------------------------------------------------------
int psx_host_video_live_changes(const PsxHostVideoSettings* a, const PsxHostVideoSettings* b)
{
    if (a == nullptr || b == nullptr) return 0;
    int bits = 0;
    if (a->fullscreen != b->fullscreen) bits |= 0x01;
    if (a->frame_generation != b->frame_generation) bits |= 0x40;
    if (a->internal_resolution != b->internal_resolution || a->supersample != b->supersample) bits |= 0x80;
    return bits;
}

int psx_host_video_restart_bits(const PsxHostVideoSettings* a, const PsxHostVideoSettings* b)
{
    if (a == nullptr || b == nullptr) return 0;
    int bits = 0;
    if (a->renderer != b->renderer) bits |= 0x01;
    if (a->scale != b->scale) bits |= 0x02;
    if (a->render_thread != b->render_thread || a->present_thread != b->present_thread) bits |= 0x04;
    return bits;
}

int psx_host_video_restart_bits_backend(const PsxHostVideoSettings* a, const PsxHostVideoSettings* b,
                                        int resolution_live)
{
    if (a == nullptr || b == nullptr) return 0;
    int bits = psx_host_video_restart_bits(a, b);
    if (!resolution_live && (a->internal_resolution != b->internal_resolution || a->supersample != b->supersample))
        bits |= 0x02;
    return bits;
}
