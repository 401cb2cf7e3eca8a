// config_loader_controller.cpp - the [controller] table of the runtime block:
// the title's default pad mode and device of each console port, their locks,
// dead zones, the multitap, a direct controller shortcut and the JogCon force
// feedback. The player's own settings may override every one of them later.
//
// The six mode keys are applied in table order, so a later key overrides an
// earlier one for the same port: p1_mode wins over default_mode, which wins
// over p2_analog, p1_analog and default_analog.
#include "config_loader.h"
#include "config_readers.h"

namespace VandroselV4 {

using namespace cfg;

namespace {

constexpr int32_t PAD_ANALOG = 1;
constexpr int32_t PAD_DIGITAL = 2;

}  // namespace

int32_t pad_mode_from_string(std::string_view name, int32_t fallback)
{
    const std::string mode = lower_ascii(std::string(name));
    if (mode == "hybrid") fail(msg::pad_hybrid);
    if (mode == "analog") return PAD_ANALOG;
    if (mode == "digital") return PAD_DIGITAL;
    return fallback;
}

namespace cfg {

void read_controller_table(const toml::value& t, RuntimeConfig& rt)
{
    bool analog = false;
    if (opt_bool(t, "default_analog", analog)) {
        rt.p1_pad_mode = rt.p2_pad_mode = analog ? PAD_ANALOG : PAD_DIGITAL;
        rt.has_pad_modes = true;
    }
    if (opt_bool(t, "p1_analog", analog)) {
        rt.p1_pad_mode = analog ? PAD_ANALOG : PAD_DIGITAL;
        rt.has_pad_modes = true;
    }
    if (opt_bool(t, "p2_analog", analog)) {
        rt.p2_pad_mode = analog ? PAD_ANALOG : PAD_DIGITAL;
        rt.has_pad_modes = true;
    }
    std::string name;
    if (opt_string(t, "default_mode", name)) {
        rt.p1_pad_mode = rt.p2_pad_mode = pad_mode_from_string(name, PAD_ANALOG);
        rt.has_pad_modes = true;
    }
    if (opt_string(t, "p1_mode", name)) {
        rt.p1_pad_mode = pad_mode_from_string(name, PAD_ANALOG);
        rt.has_pad_modes = true;
    }
    if (opt_string(t, "p2_mode", name)) {
        rt.p2_pad_mode = pad_mode_from_string(name, PAD_ANALOG);
        rt.has_pad_modes = true;
    }

    if (opt_string(t, "p1_device", rt.p1_device)) rt.has_p1_device = !rt.p1_device.empty();
    if (opt_string(t, "p2_device", rt.p2_device)) rt.has_p2_device = !rt.p2_device.empty();
    opt_bool(t, "lock_mode", rt.lock_mode);
    opt_bool(t, "lock_device", rt.lock_device);
    rt.has_deadzone = opt_int_in(t, "deadzone", 0, 32767, msg::ctl_deadzone, rt.deadzone);
    rt.has_multitap_port = opt_int_in(t, "multitap_port", 1, 2, msg::ctl_multitap, rt.multitap_port);
    rt.has_multitap = opt_bool(t, "multitap", rt.multitap);
    rt.has_multitap_analog = opt_bool(t, "multitap_analog", rt.multitap_analog);
    opt_bool(t, "legacy_pad_config", rt.legacy_pad_config);

    if (opt_string(t, "direct_shortcut", rt.direct_shortcut)) {
        const std::string& s = rt.direct_shortcut;
        if (s != "rewind" && s != "save_state_menu" && s != "fast_forward" && s != "fast_forward_toggle")
            fail(msg::ctl_shortcut, s);
        if (!has(t, "direct_shortcut_button")) fail(msg::ctl_shortcut_btn);
        rt.direct_shortcut_button = get_string(t, "direct_shortcut_button");
    }
    opt_bool(t, "experimental_jogcon_force_feedback", rt.jogcon_force_feedback);
    opt_bool(t, "experimental_jogcon_force_feedback_invert", rt.jogcon_force_feedback_invert);
    rt.has_anti_deadzone = opt_int_in(t, "anti_deadzone", 0, 32767, msg::ctl_deadzone_anti, rt.anti_deadzone);
}

}  // namespace cfg
}  // namespace VandroselV4
