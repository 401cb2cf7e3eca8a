// launcher_input_views.h - the input screens of the launcher: where input
// goes while a capture runs, the controller panel and the player panels, the
// controller configuration view with its bindings editor, the shortcut
// labels of the assist tools, and the hotkeys and input panels.
// Launcher thread only, like everything drawn with Dear ImGui.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/launcher_input.h"

union SDL_Event;
struct LauncherModel;
struct LauncherPadInfo;
struct LauncherSystemProfile;
struct LauncherTheme;

//---- the gamepads the view loop polled this frame ------------------------------------------------------------
extern LauncherPadInfo g_pads[8];
extern int             g_pad_count;

//---- capture routing -----------------------------------------------------------------------------------------
/// Offers one event to the running binding, hotkey or camera capture; the
/// loop calls it instead of Dear ImGui while launcher_capture_any holds.
void try_capture(LauncherModel* m, const SDL_Event& e);
/// Once a frame after the pads were polled: the wait for a released pad and
/// the held D-pad button that answers a PS1 direction row.
void launcher_capture_dpad_frame(LauncherModel* m);
bool launcher_capture_any(const LauncherModel* m);
/// The release gate: clears the wait for a released pad once the capturing
/// player's pad (instance, as it counts for the capture) is at rest.
void launcher_capture_release_gate(LauncherModel* m, uint32_t instance);
/// The operations a capture calls; tests replace them to record the calls.
struct LauncherCaptureCalls {
    void (*set_button)(LauncherModel*, int player, int row, int32_t value);
    void (*set_button_slot)(LauncherModel*, int player, int row, int slot, int32_t value);
    void (*set_field)(LauncherModel*, int player, int input, int slot, int32_t kind, int32_t value);
    void (*set_pad_button)(LauncherModel*, int player, int row, int kind, int code, int direction);
    void (*set_hotkey)(LauncherModel*, int index, int32_t keycode, uint16_t modifiers);
    void (*set_camera)(LauncherModel*, int camera, int32_t value);
    void (*set_captured_key)(LauncherModel*, int32_t value);
    void (*set_captured_pad)(LauncherModel*, int32_t value);
    void (*map_all_advance)(LauncherModel*);
    void (*cancel_capture)(LauncherModel*);
    void (*cancel_hk_capture)(LauncherModel*);
    void (*cancel_camera_capture)(LauncherModel*);
    int (*gamepad_at_rest)(uint32_t instance);
    uint32_t (*gamepad_button_mask)(uint32_t instance);
};
LauncherCaptureCalls launcher_capture_default_calls(void);
/// Null restores the default calls.
void launcher_capture_set_calls(const LauncherCaptureCalls* calls);
/// Binding slots per button of a profile: 2 for the PS1, N64 and Game Boy
/// rows, 1 for the others (and without a profile).
int launcher_profile_binding_slots(const LauncherSystemProfile* profile);

//---- assist tools and shortcut labels ------------------------------------------------------------------------
/// The platform's name of a gamepad button with the launcher's renames
/// ("select", "l3", "r3", "l1", "r1"); "button" when it has none.
const char* settings_pad_button_label(int button);
/// The label of a gamepad shortcut value (unbound, button, axis direction
/// or chord) into out; always terminated.
void settings_pad_label(int32_t value, char* out, size_t size);
bool assist_pad_column_available(const LauncherModel* m);
void draw_assist_pad_chord_hint(LauncherModel* m, const LauncherTheme* theme);
void draw_assist_tools(LauncherModel* m, const LauncherTheme* theme);
/// The shortcut table both the assist tools and the configuration view
/// draw; compact is the configuration view's form.
void draw_assist_shortcut_table(LauncherModel* m, const LauncherTheme* theme, bool compact);

//---- hotkeys and input panels --------------------------------------------------------------------------------
void panel_hotkeys_draw(LauncherModel* m, const LauncherTheme* theme);
void panel_input_draw(LauncherModel* m, const LauncherTheme* theme);
/// The hotkeys the hotkeys panel lists, bit n for hotkey n.
uint32_t launcher_visible_hotkeys(const LauncherModel* m);

//---- controller panel ----------------------------------------------------------------------------------------
extern int s_player_tab;
void panel_controller_draw(LauncherModel* m, const LauncherTheme* theme);
void draw_player_panel(LauncherModel* m, const LauncherTheme* theme, int player, float width);
void draw_source_selectables(LauncherModel* m, int player);
/// The netplay seat player 1's title names (1 without netplay).
int launcher_netplay_local_seat(const LauncherModel* m);

//---- controller configuration and the bindings editor --------------------------------------------------------
void panel_controller_config_draw(LauncherModel* m, const LauncherTheme* theme);
void draw_controller_config_view(LauncherModel* m, const LauncherTheme* theme);
void draw_bindings_section(LauncherModel* m, const LauncherTheme* theme, int player);
extern int s_automap_player;

//---- test seam: what the input screens drew in the last frame ------------------------------------------------
struct InputViewProbeItem {
    char  label[128];
    bool  enabled;
    bool  selected;
    float x, y, w, h;          // screen rectangle
    uint32_t text_color;       // packed colour the label used (0: the style's)
    uint32_t id;               // Dear ImGui's id of the item
    char     tag[16];          // the draw code's name of a grid cell ("k6_0": button 6, slot 0)
};
struct InputViewProbe {
    InputViewProbeItem items[160];
    int                item_count;
    char               texts[64][192];
    int                text_count;
    char               tooltips[8][256];
    int                tooltip_count;
    int                table_columns;   // of the last table drawn
    int                slider_max;      // of the last integer slider drawn
    char               sections[12][24];
    int                section_count;
};
void                  input_view_probe_start(void);
const InputViewProbe* input_view_probe(void);
/// Records from the screens' draw code (no-ops unless a probe runs).
void input_probe_item(const char* label, bool enabled, bool selected, uint32_t color = 0);
void input_probe_tag(const char* tag);   // names the next item recorded
void input_probe_text(const char* text);
void input_probe_tooltip(const char* text);
void input_probe_section(const char* id);
void input_probe_table(int columns);
void input_probe_slider(int max);
