// gl_rt_present.cpp - the present command the emulation thread records for
// the render thread: the present's arguments and, by value, the overlay
// images shown over it (OSD, volume bar, rewind strip, menu overlay), so the
// OSD module may change them before the render thread presents. The menu
// overlay comes through the host's present hooks, as the swap's does.
#include <cstring>

#include "gl_internal.h"
#include "gl_rt.h"
#include "psx_host_frame.h"
#include "psx_render_thread.h"
#include "psx_savestate.h"
#include "psx_widescreen.h"

//---- presents ------------------------------------------------------------------------------------------

// One overlay's source: 1 with a pixel pointer and both sides at least 1.
static int32_t overlay_take(int32_t i, const uint32_t** px, int32_t* w, int32_t* h)
{
    if (rt_on_render_thread() && s_rth_ov.active) {
        *px = s_rth_ov.px[i];
        *w = s_rth_ov.w[i];
        *h = s_rth_ov.h[i];
        return *px != nullptr && *w >= 1 && *h >= 1;
    }
    int iw = 0, ih = 0;
    const uint32_t* p = nullptr;
    int ok = 0;
    switch (i) {
    case 0: ok = host_osd_image(&p, &iw, &ih); break;
    case 1: ok = host_osd_volume_image(&p, &iw, &ih); break;
    case 2: ok = psx_rewind_overlay_image(&p, &iw, &ih); break;
    default:
        ok = s_present_hooks.menu_overlay_image != nullptr ? s_present_hooks.menu_overlay_image(&p, &iw, &ih) : 0;
        break;
    }
    *px = p;
    *w = iw;
    *h = ih;
    if (!ok) return i == 3 ? -1 : 0;   // a failing menu overlay ends the collection
    return p != nullptr && iw >= 1 && ih >= 1;
}

int32_t rth_record_present(int op, int32_t nargs, const uint32_t* args)
{
    GlRthPresent head;
    std::memset(&head, 0, sizeof head);
    head.osd_needs_present = host_osd_needs_present();
    const uint32_t* px[4] = {};
    uint64_t bytes = sizeof head;
    for (int32_t i = 0; i < 4; i++) {
        int32_t w = 0, h = 0;
        const int32_t got = overlay_take(i, &px[i], &w, &h);
        if (got < 0) break;
        if (got == 0) {
            px[i] = nullptr;
            continue;
        }
        head.overlay_mask |= 1 << i;
        head.ov_w[i] = w;
        head.ov_h[i] = h;
        bytes += 4ull * static_cast<uint64_t>(w) * static_cast<uint64_t>(h);
    }
    head.rewind_slide = psx_rewind_slide();
    if (nargs < 0) nargs = 0;
    if (nargs > 8) nargs = 8;
    if (nargs != 0) std::memcpy(head.args, args, 4u * static_cast<uint32_t>(nargs));
    head.nargs = nargs;

    void* p = bytes <= UINT32_MAX ? rt_cmd_begin(op, 0, static_cast<uint32_t>(bytes)) : nullptr;
    if (p == nullptr) return 0;
    uint8_t* out = static_cast<uint8_t*>(p);
    std::memcpy(out, &head, sizeof head);
    out += sizeof head;
    for (int32_t i = 0; i < 4; i++) {
        if (!(head.overlay_mask & (1 << i))) continue;
        const size_t n = 4u * static_cast<size_t>(head.ov_w[i]) * static_cast<size_t>(head.ov_h[i]);
        std::memcpy(out, px[i], n);
        out += n;
    }
    rt_cmd_commit();
    host_osd_present_done();
    psx_ws_dbg_gate_frame_snapshot();
    s_rth_presents++;
    return 1;
}
