// present_filters.h - what the present step does to a composed picture on the
// processor before it is shown: the 24-bit cut-over's black frames, the 60 FPS
// smoothing of repeated frames, the optional frame blend, and the staging
// buffer's size rule.
//
// Pure code over pixel buffers (0xAARRGGBB, alpha 0xFF) and small state
// records; the software presenter (sw_present.cpp) calls it once per present.
// Emulation thread only.
#pragma once
#include <cstdint>

//---- 24-bit cut-over ----------------------------------------------------------------------------------
// A movie that starts on a 24-bit display shows two black frames first, so the
// half-decoded first pictures never reach the screen.
struct PresentD24State {
    bool    prev_mdec;       // the MDEC was active (3 units) at the last 24-bit present
    bool    saw_gap;         // a pause of 30 units was seen since the last cut-over; initially 1
    int32_t cutover_blank;   // frames still to black out
};
inline constexpr PresentD24State PRESENT_D24_INITIAL = {false, true, 0};
// The per-frame decision, before staging: r3 and r30 are the MDEC's activity
// within 3 and 30 units.
void present_d24_note(PresentD24State* st, bool is_24bit, bool mdec_r3, bool mdec_r30);
// After a successful 24-bit staging of width x lines pixels: blacks the
// picture out while a cut-over frame is due (width at least 8) and counts it.
void present_d24_black_out(PresentD24State* st, uint32_t* dst, uint32_t width, uint32_t lines);

//---- 60 FPS smoothing ---------------------------------------------------------------------------------
// After a frame that repeated the previous picture, the next new picture is
// shown as the 50/50 mix of the two, unless the change looks like a scene cut.
// In place; not eligible (or null pixels, or smoothing off) empties the state.
void smooth_60_present(uint32_t* pixels, unsigned w, unsigned h, bool eligible);
void smooth_60_reset(void);
uint64_t smooth_60_signature(const uint32_t* pixels, uint64_t count);   // the sampled 64-bit signature
bool     smooth_60_repeat_pending(void);                                // the last frame was a repeat (tests)

//---- frame blend ----------------------------------------------------------------------------------------
// PSX_FRAME_BLEND=1: every frame is averaged with the previous one (up to
// 327,680 pixels). Read once; the caller decides eligibility.
bool frame_blend_enabled(void);
// Whether this frame is blended: the software presenter at scale 1, not a
// 24-bit picture, blend on and 60 FPS smoothing off (smoothing wins).
bool frame_blend_wanted(bool software, bool is_24bit, bool scale_one);
void frame_blend_apply(uint32_t* pixels, uint64_t count);
void frame_blend_reset(void);   // forgets the previous frame and the environment read (tests)

//---- staging ------------------------------------------------------------------------------------------------
// Pixels the staging buffer must hold for a frame W wide, height tall and
// presented V lines: f x W x max(height, V), f = 16 above scale 4, s^2 at 2..4, else 1.
uint64_t present_staging_need(int32_t gr_scale, int32_t video_scale, uint32_t W, uint32_t height, uint32_t V);
// The scale a high-resolution composition runs at: min(scale, 4), lowered
// until s^2 x W x V fits capacity; 1 when even that does not fit.
int32_t present_compose_scale(int32_t video_scale, uint64_t capacity, uint32_t W, uint32_t V);
