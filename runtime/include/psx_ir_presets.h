// psx_ir_presets.h - the internal-resolution presets: the keys [video] and
// settings.toml accept, the labels menus show and the codes stored for them.
// One table for the configuration readers, the host's video settings and
// the built-in internal-resolution plug-in.
#pragma once
#include <cstdint>

namespace VandroselV4 {

/// One internal-resolution preset: `name` is what [video] and settings.toml
/// accept (letter case aside), `label` what menus show, `value` the stored
/// code (a line count, 1 native, -1 match the display, -2 automatic).
struct PsxIrPreset {
    const char* name;
    const char* label;
    int32_t     value;
};

/// The presets in the order the readers match them.
inline constexpr PsxIrPreset k_psx_ir_presets[9] = {
    {"native", "Native", 1},     {"720p", "720p", 720},   {"1080p", "1080p", 1080},
    {"1440p", "1440p", 1440},    {"4k", "4K", 2160},      {"5k", "5K", 2880},
    {"8k", "8K", 4320},          {"display", "Match display", -1}, {"auto", "Auto", -2},
};

}  // namespace VandroselV4
