// sw_present.h - the SDL software presenter: the displayed area of VRAM
// composed on the processor into the staging pixels, streamed into a
// texture and drawn letterboxed on the logical canvas, and its screenshots.
//
// The objects it draws with (window, renderer, texture, staging pixels)
// and the video state are declared in host_frame.h. Emulation thread only,
// except the screenshot requests, which any thread may make.
#pragma once
#include <cstdint>

struct SDL_Renderer;

// The present step of a host frame: a picture, or one blank for a run of
// disabled-display frames. Returns 1 when the frame counts as presented
// (also when a creation failed and nothing could be shown), 0 when not.
int host_sw_present_frame(void);

// After a state load: the next frame is presented even when the display
// stays disabled (one more blank).
void host_sw_force_present_after_load(void);

// The pause and menu loops' re-present with the software presenter: the last
// picture again (black after a blank), the on-screen display, screenshots
// taken; nothing without a renderer.
void rewind_pause_present(void);

// The destination rectangle of a composed w x h picture on the logical canvas
// (logical_w x scale*480): the whole canvas, or with pillarbox set a 640 x
// scale wide column centred, and for 239 lines or fewer two canvas lines per
// guest line, centred vertically.
struct HostRect {
    int32_t x, y, w, h;
};
HostRect host_sw_destination(int32_t logical_w, int32_t scale, bool pillarbox, uint32_t guest_lines);

// The screenshot and the present of the software presenter, timed: more than
// two presents slower than 250 ms turn the renderer's vsync off for the run.
void software_present_with_telemetry(SDL_Renderer* renderer);
// The clock the slow-present rule reads, in ms (tests); null: the host clock.
typedef double (*HostPresentTimingFn)(void);
void host_present_set_timing(HostPresentTimingFn fn);
extern int32_t g_present_slow_count;
extern int32_t g_video_depth24_trailing_margin;   // initially 8

// Screenshots: the next software present writes the window's output as a PNG.
// A request is refused (0) for a null or empty path, when headless and while
// the Vulkan backend presents; a later request before the shot replaces the
// path (at most 511 characters kept). The _in form writes name in folder,
// held open since the request was checked (plat_fs.h): from an accepted
// request on the shot state owns the folder and closes it once the shot is
// done or replaced; a refused one leaves it to the caller.
struct PlatFolder;
int      present_shot_request(const char* path);
int      present_shot_request_in(PlatFolder* folder, const char* name);
// Takes the pending file, which is then no longer pending, and returns 1:
// its name into buf and its folder into *folder (null: buf is a path), the
// folder valid until present_shot_done. Returns 0 with *folder null when
// none is pending.
int      present_shot_take(char* buf, int size, PlatFolder** folder);
void     present_shot_done(int ok);
uint32_t present_shot_seq(void);                   // finished screenshots, failed ones too
uint32_t present_shot_ok(void);                    // 1 when the last one was written
