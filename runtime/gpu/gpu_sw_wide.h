// gpu_sw_wide.h - what the software rasteriser's drawing code and its
// wide-surface module (gpu_sw_wide.cpp) share: the current wide target as a
// raster destination with its coordinate mapping, the backdrop stretch, the
// release of every surface when the scale changes, and the few pieces of
// drawing state the feedback copy and the tile need. Nothing outside the
// rasteriser includes this header. Same threading as the rasteriser.
#pragma once
#include <cstdint>

// The current wide surface as a destination of one primitive.
struct SwWideTarget {
    uint16_t* pixels;
    uint32_t  width;        // wide width * scale
    int32_t   height;       // 512 * scale
    uint32_t  scale;
    int32_t   clip_x1, clip_y1, clip_x2, clip_y2;   // view pads and the draw area's rows
    int32_t   shift;        // VRAM x + shift = surface column in VRAM-pixel units
    int32_t   base;         // key of the target (VRAM x at the left edge of the 4:3 view)
    int32_t   wide_w;       // surface width in VRAM-pixel units
    int32_t   inner;        // width of the 4:3 view (wide_w - 2 * margin)
    bool      stretch;      // the primitive is backdrop and is stretched horizontally
    float     stretch_f;    // the stretch factor
};

// The current target, or false when wide drawing is off or no target is
// selected. clip_y1 / clip_y2 are the draw area's rows in VRAM pixels.
// stretchable: a triangle or rectangle, for which the widescreen layer is
// asked whether it belongs to the backdrop.
bool    sw_wide_current(int32_t clip_y1, int32_t clip_y2, bool stretchable, SwWideTarget* out);
// A VRAM x stretched about the centre of the 4:3 view, rounded half away from zero.
int32_t sw_wide_stretch_x(const SwWideTarget& t, int32_t x);
// Frees every surface and clears the target (the scale changed).
void    sw_wide_release_all(void);

//---- from the rasteriser ------------------------------------------------------------------------
struct SwPixelState {
    int32_t semi_enabled, semi_mode;
    int32_t mask_check;
    int32_t clip_y1, clip_y2;
};
void     sw_pixel_state(SwPixelState* out);
uint16_t sw_blend555(uint16_t back, uint16_t front, int32_t mode);   // bit 15 clear
// A textured rectangle of w x h destination pixels (texels at 1 / scale) into t.
void     sw_raster_textured_rect_into(const SwWideTarget& t, int32_t x, int32_t y, int32_t w, int32_t h, int32_t u,
                                      int32_t v, int32_t clut_x, int32_t clut_y, uint32_t texpage);
