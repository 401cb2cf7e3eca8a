// machine.h - the machine bring-up's state and the rules it applies that
// tests check on their own: the session's CPU context, the renderer scale
// limits, the controller dead zones, the exit trace.
//
// The stages themselves are host_machine_build, host_front_end_open,
// host_session_prepare and host_enter_guest (psx_host_startup.h). Main
// thread only.
#pragma once
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

struct CPUState;

// The session's CPU context, owned by start-up for the whole run.
extern CPUState g_host_cpu;

// Renderer kinds, as the settings and gr_set_backend number them.
enum : int32_t { HOST_RENDERER_SOFTWARE = 0, HOST_RENDERER_OPENGL = 1, HOST_RENDERER_VULKAN = 2 };
const char* host_renderer_name(int32_t kind);   // "software", "opengl", "vulkan"

// The largest internal scale a renderer draws at: 32 for OpenGL, 4 otherwise.
int32_t host_renderer_max_scale(int32_t kind);
// scale limited to 1..that maximum; above it, one line on standard output:
// "vandrosel: supersampling %dx clamped to %dx (%s maximum)".
int32_t host_clamp_renderer_scale(int32_t scale, int32_t kind);

// The OpenGL renderer's precision-geometry options for the session: depth
// testing, colour perspective, the seam mode and the depth threshold, each
// from its environment variable when that was set (env's has_ flags), else
// from the title's and player's settings.
struct HostSettings;
struct HostRendererEnv;
void host_apply_gl_pgxp_options(const HostSettings& settings, const HostRendererEnv& env);

// The OpenGL renderer's drawing options for the session: accurate blending,
// dithering, movie chroma smoothing, texture level of detail and anisotropy,
// each from its environment variable when that was set, else from the
// title's and player's settings; then post anti-aliasing, texture-window
// batching and the scan lines (on, strength 0..1) from their variables,
// when set.
void host_apply_gl_drawing_options(const HostSettings& settings, const HostRendererEnv& env);

// The render thread, present thread and frame generation the host frame
// starts with: each from its environment variable when that was set, else
// from the title's and player's settings (frames in flight and present slots
// keep their start values without a variable).
void host_apply_render_threads(const HostSettings& settings, const HostRendererEnv& env);

// The controller dead zones from the player's settings: a global setting
// below 0 gives 0xCCD, player 1's below 0 takes the global value; both are
// limited to 0..32767. The global threshold then takes player 1's value.
void host_controller_deadzones(int32_t global_setting, int32_t p1_setting, int32_t* global_out, int32_t* p1_out);

// The disc roster of a title that lists more than one disc: every listed
// image made ready and handed to the drive with the current disc's number
// (its place in the list from 1, or remembered when the session's disc is
// not listed), which is returned; 0 and the drive untouched for one disc or none.
int32_t host_set_up_roster(const std::vector<std::filesystem::path>& discs, const std::string& disc,
                           int32_t remembered);

// The disc tray's host hook for the session's disc (number, image path):
// after a change to another disc, the new number and path are remembered,
// written into the settings file (when one is named; a file that cannot be
// read is left alone) and "Disc %d inserted" is shown for 2.5 s.
void host_install_disc_tray_hook(int32_t disc, const std::string& path, const std::filesystem::path& settings);

// Writes the exit trace of ctx as JSON into path (the file is replaced
// atomically); false with the reason on standard error.
bool host_write_exit_trace(const CPUState* ctx, const char* path);
// The exit trace's text.
std::string host_exit_trace_text(const CPUState* ctx);

// Forgets the sessions counted, the front end's choices and the CPU context (tests).
void host_machine_reset(void);
// Lets shutdown_runtime run once more (tests).
void host_shutdown_reset(void);
