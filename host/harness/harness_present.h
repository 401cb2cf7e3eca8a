// harness_present.h - psx-harness --present and --window-png: the OpenGL or
// Vulkan presenter driven by the presenter contract at every vblank (on the
// hidden window, or on Vulkan's offscreen target when there is no display),
// and the window's last picture saved as a PNG after the run.
#pragma once
#include <cstddef>
#include <cstdint>

// The renderer the presents go to (GR_KIND_OPENGL or GR_KIND_VULKAN).
void harness_present_use(int32_t kind);
// The debug server's present shot on the harness's presenter (OpenGL with
// --present only; refused otherwise, as a headless run refuses it): the
// file name in folder (held open since the request was checked; owned
// from an accepted request on) staged for the next present (0 refused, the
// caller keeping the folder), the shots finished and whether the last one
// was written.
struct PlatFolder;
int harness_present_shot_request(PlatFolder* folder, const char* name);
uint32_t harness_present_shot_seq(void);
uint32_t harness_present_shot_ok(void);
// From now on every present draws, also when the picture did not change
// (--serve-presents: the final picture presented while the server serves).
void harness_present_every_frame(void);
// One present for this vblank: blank for a display that is off, the CPU
// composed frame for a 24-bit display, else the displayed area of VRAM.
void harness_present_vblank(void);
// --render-thread: after the first present the render thread starts (a
// refusal is said once), after every later one the frame boundary follows.
void harness_render_thread_frame(int32_t frames_in_flight);
// Shows the last presented picture again and writes it to path (the
// presenter's screenshot, 8-bit RGB); false with a message in err when there
// is no picture or the file cannot be written.
bool harness_window_png(const char* path, char* err, size_t err_len);
