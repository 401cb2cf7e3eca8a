// osd_sdl.cpp - the on-screen display drawn by the SDL software presenter:
// the text image, the volume bar, the rewind strip and the menu overlay, each
// through a streaming texture that is reused while its size and renderer
// stay the same. Emulation thread (the software presenter's).
#include <SDL3/SDL_render.h>

#include <cstring>

#include "osd/osd.h"
#include "psx_host_frame.h"
#include "psx_savestate.h"

enum { OSD_TEX_TEXT = 0, OSD_TEX_VOLUME, OSD_TEX_REWIND, OSD_TEX_MENU, OSD_TEX_COUNT };
struct OsdTexture {
    SDL_Texture*  tex;
    SDL_Renderer* owner;
    int w, h;
};
static OsdTexture s_osd_tex[OSD_TEX_COUNT];

static void osd_draw_image(SDL_Renderer* r, int slot, const uint32_t* px, int w, int h, float x, float y, float dw,
                           float dh)
{
    OsdTexture& t = s_osd_tex[slot];
    if (t.tex == nullptr || t.w != w || t.h != h || t.owner != r) {
        if (t.tex != nullptr && t.owner == r) SDL_DestroyTexture(t.tex);
        t = OsdTexture{};
        SDL_Texture* tex = SDL_CreateTexture(r, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, w, h);
        if (tex == nullptr) return;
        SDL_SetTextureBlendMode(tex, SDL_BLENDMODE_BLEND);
        t = OsdTexture{tex, r, w, h};
    }
    void* dst = nullptr;
    int pitch = 0;
    if (!SDL_LockTexture(t.tex, nullptr, &dst, &pitch)) return;
    for (int row = 0; row < h; row++)
        std::memcpy(static_cast<uint8_t*>(dst) + static_cast<size_t>(row) * static_cast<size_t>(pitch),
                    px + static_cast<size_t>(row) * static_cast<size_t>(w), static_cast<size_t>(w) * 4u);
    SDL_UnlockTexture(t.tex);
    const SDL_FRect d{x, y, dw > 0 ? dw : static_cast<float>(w), dh > 0 ? dh : static_cast<float>(h)};
    SDL_RenderTexture(r, t.tex, nullptr, &d);
}

void host_osd_draw_sdl(SDL_Renderer* r)
{
    if (r == nullptr) return;
    int W = 0, H = 0;
    SDL_RendererLogicalPresentation mode = SDL_LOGICAL_PRESENTATION_DISABLED;
    if (!SDL_GetRenderLogicalPresentation(r, &W, &H, &mode) || mode == SDL_LOGICAL_PRESENTATION_DISABLED ||
        W <= 0 || H <= 0)
        SDL_GetCurrentRenderOutputSize(r, &W, &H);
    if (W <= 0) W = 640;
    if (H <= 0) H = 480;
    int k, m;
    host_osd_scale_for(H, &k, &m);
    const uint32_t* px = nullptr;
    int w = 0, h = 0;
    if (host_osd_volume_image(&px, &w, &h)) {
        int x = W - w * k - m;
        if (x <= 0) x = m;
        int y = h * k < H ? (H - h * k) / 2 : m;
        osd_draw_image(r, OSD_TEX_VOLUME, px, w, h, static_cast<float>(x), static_cast<float>(y),
                       static_cast<float>(w * k), static_cast<float>(h * k));
    }
    host_osd_present_done();   // nothing shown any more: the erasing present is this one
    if (psx_rewind_overlay_image(&px, &w, &h) && px != nullptr && h > 0) {
        int dh = static_cast<int64_t>(h) * H >= 3840 ? h * H / 480 : h;
        float slide = psx_rewind_slide();
        int y = H - static_cast<int>(static_cast<float>(dh) * slide + 0.5f);
        osd_draw_image(r, OSD_TEX_REWIND, px, w, h, 0.0f, static_cast<float>(y), static_cast<float>(W),
                       static_cast<float>(dh));
    }
    if (psx_host_menu_overlay_image(&px, &w, &h) && px != nullptr)
        osd_draw_image(r, OSD_TEX_MENU, px, w, h, 0.0f, 0.0f, static_cast<float>(W), static_cast<float>(H));
    // The text last: a notice given while a menu covers the window is seen.
    if (host_osd_image(&px, &w, &h))
        osd_draw_image(r, OSD_TEX_TEXT, px, w, h, static_cast<float>(m), static_cast<float>(m),
                       static_cast<float>(w * k), static_cast<float>(h * k));
}
