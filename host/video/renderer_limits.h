// renderer_limits.h - what the renderer in use cannot draw of the look and
// the enhancements asked for: scan lines, a screen-colour model, HD texture
// replacements, a post-effect preset and bezel artwork, each drawn by one
// renderer only.
//
// Start-up names each such item once, after the renderer is final (a failed
// context has already given way to the software presenter), so a feature
// that stays without effect is not left looking active. Emulation thread.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

struct RendererLimitsInput {
    int32_t     renderer = 0;          // HOST_RENDERER_* in use
    bool        scanlines = false;     // scan lines asked for
    int32_t     screen_model = 0;      // 1 crt, 2 composite, 3 trinitron; 0 none
    bool        hd_replacements = false;   // an HD texture pack with replacements on
    std::string post_shader;           // the post-effect preset's path; empty for none
    bool        bezel = false;         // bezel artwork a plug-in chose
};

// Whether the renderer draws scan lines (a pass of the OpenGL presenter).
bool renderer_draws_scanlines(int32_t renderer);
// The renderer presenting now (HOST_RENDERER_*), from the host frame's flags.
int32_t renderer_presenting(void);
// One line (without "vandrosel: " and the newline) per item the renderer
// does not draw, in the order of the fields; none when it draws them all.
std::vector<std::string> renderer_limits(const RendererLimitsInput& in);
// Gathers the items from host state for the renderer in use and prints each
// line to standard output.
void renderer_limits_note(int32_t renderer);
