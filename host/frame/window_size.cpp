// window_size.cpp - the game window's initial size from the display.
//
// The automatic width is a whole multiple of the console's 240 lines when
// the display is tall enough for it (720 usable lines or more): usable
// height / 360 times num x 240, divided by den, so a 4:3 window is a
// multiple of 320 x 240; below that num x 480 / den. Every width is at least
// 640, fits the usable width, and is narrowed when den x width / num would
// exceed the usable height.
#include <SDL3/SDL_video.h>

#include "frame/host_frame.h"

void clamp_window_aspect_in(int32_t* width, int32_t* height, int32_t num, int32_t den, int32_t usable_w,
                            int32_t usable_h)
{
    if (num <= 0 || den <= 0) {
        num = 4;
        den = 3;
    }
    int32_t w = *width;
    if (usable_w > 0 && usable_h > 0) {
        if (w <= 0) {
            const int64_t base = usable_h >= 720 ? static_cast<int64_t>(usable_h / 360) * num * 240
                                                 : static_cast<int64_t>(num) * 480;
            w = static_cast<int32_t>(base / den);
            if (w < 640) w = 640;
        } else if (w < 640) {
            w = 640;
        }
        if (w > usable_w) w = usable_w;
        if (static_cast<int64_t>(den) * w / num > usable_h) w = static_cast<int32_t>(static_cast<int64_t>(usable_h) * num / den);
    } else {
        if (w <= 0) {
            w = num * 480 / den;
            if (w < 640) w = 640;
        } else if (w < 640) {
            w = 640;
        }
    }
    *width = w;
    *height = static_cast<int32_t>(static_cast<int64_t>(den) * w / num);
}

void clamp_window_aspect(int32_t* width, int32_t* height, int32_t num, int32_t den)
{
    SDL_Rect r{0, 0, 0, 0};
    const SDL_DisplayID primary = SDL_GetPrimaryDisplay();
    if (primary == 0 || !SDL_GetDisplayUsableBounds(primary, &r)) r = SDL_Rect{0, 0, 0, 0};
    clamp_window_aspect_in(width, height, num, den, r.w, r.h);
}
