// local_mouse_policy.h - when a plug-in may steer the game with the mouse:
// capture by a click in the game window, relative motion and a "hold"
// control reported to the plug-in, and the plug-in's right stick at each pad
// poll.
//
// psx::LocalMousePolicy knows nothing of SDL: it is fed times (SDL
// nanoseconds), host facts and controls, and reaches the host through three
// callbacks (capture the mouse, suppress a control's key binding, show a
// notice). The SDL adapter (local_mouse_sdl.h) owns the one instance the
// host uses. Emulation thread only.
//
// States: uninstalled -> installed -> captured (left click) -> hold active
// (hold control held) -> back to installed on a left release (unless
// persistent), Escape, loss of eligibility, an invalid event time or a
// capture failure. With persistent capture and capture across transitions a
// captured policy that is only keepable is suspended instead, and resumes
// when eligible again. clear() returns to uninstalled.
#pragma once
#include <cstdint>

//---- the plug-in's records ----------------------------------------------------------------------------
// Kinds of PSXModMouseEvent.
enum : uint32_t {
    PSX_MOUSE_EVENT_RESET = 0,      // everything released; time and deltas 0
    PSX_MOUSE_EVENT_CAPTURED = 1,   // time of the click
    PSX_MOUSE_EVENT_MOTION = 2,     // time, relative dx and dy
    PSX_MOUSE_EVENT_HOLD_BEGIN = 3, // time
    PSX_MOUSE_EVENT_HOLD_END = 4,   // time 0
};

struct PSXModMouseEvent {
    uint32_t size;   // 32
    uint32_t kind;
    uint64_t time;   // nanoseconds of the SDL clock
    double   dx, dy;
};
static_assert(sizeof(PSXModMouseEvent) == 32, "the mouse event is 32 bytes");

// Filled 16, 0, 128, 128 before the stick callback; valid 1 replaces player 1's right stick.
struct PSXModMouseStick {
    uint32_t size;   // 16
    uint32_t valid;  // 0 or 1
    uint32_t x, y;   // at most 255
};
static_assert(sizeof(PSXModMouseStick) == 16, "the mouse stick record is 16 bytes");

struct PSXModMousePolicy {
    uint32_t struct_size;   // must be 32
    uint32_t hold_mode;     // 0 none, 1 the right mouse button, 2 the left Alt key
    uint32_t (*wants_mouse)(uint32_t buttons);   // non-zero while the game wants mouse control
    void (*event)(const PSXModMouseEvent* event);
    void (*stick)(uint64_t time_ns, PSXModMouseStick* stick);
};
static_assert(sizeof(PSXModMousePolicy) == 32, "the mouse policy record is 32 bytes");

namespace psx {

// 1..5 the mouse buttons (left, middle, right, two side buttons), 6 Escape, 7 left Alt.
enum MouseControl : int {
    MOUSE_CONTROL_NONE = 0,
    MOUSE_CONTROL_LEFT = 1,
    MOUSE_CONTROL_RIGHT = 3,
    MOUSE_CONTROL_ESCAPE = 6,
    MOUSE_CONTROL_LEFT_ALT = 7,
};

inline constexpr uint64_t k_mouse_event_window_ns = 250'000'000;   // how old an event may be
inline constexpr uint64_t k_mouse_no_time = 0;                     // a control without an event time

// What the host knows, refreshed on every call.
struct LocalMouseHost {
    uint16_t buttons = 0xFFFF;       // player 1's pad word, active low
    bool     live = false;           // pad input is live
    bool     focused = false;        // the game window has focus and is shown
    bool     device_connected = false;
    bool     stick_pad = false;      // the pad is not digital
    bool     stick_moved = false;    // the right stick is off centre
    bool     start_pressed = false;
    bool     hold_bound = false;     // the hold control is bound to one of player 1's pad controls
};

struct LocalMouseCallbacks {
    void* context = nullptr;
    bool (*capture)(void* context, bool on) = nullptr;      // true when it worked
    void (*suppress)(void* context, int control) = nullptr; // keep the control's binding from the game
    void (*notice)(void* context, const char* text) = nullptr;
};

class LocalMousePolicy {
public:
    explicit LocalMousePolicy(const LocalMouseCallbacks& callbacks) : cb_(callbacks) {}

    /// Refused when one is installed, null, struct_size is not 32, the hold
    /// mode is above 2 or a callback is null; otherwise copies and resets.
    bool install(const PSXModMousePolicy* policy);
    /// Resets, then forgets the policy, the host facts and every time and flag.
    void clear();
    /// false without a policy; otherwise resets and stores the flag.
    bool persistent_capture(bool on);
    bool capture_across_transitions(bool on);
    /// Sends one event record to the plug-in.
    void dispatch(uint32_t kind, uint64_t time, double dx, double dy);
    /// Releases the mouse when captured and tells the plug-in everything is released.
    void reset();
    /// The hold control: 0, 3 (right button) or 7 (left Alt).
    int  hold_control() const;
    bool allowed();                 // eligible
    bool capture_allowed() const;   // keepable
    /// Ends motion and hold while keeping the mouse captured.
    void suspend();

    void update(uint64_t now, const LocalMouseHost& facts);
    /// Whether t is a valid event time at now; an invalid one resets.
    bool valid_time(uint64_t t, uint64_t now);
    /// One control going down or up; true when the event is consumed.
    bool control(uint64_t t, uint64_t now, int control, bool down, bool repeat);
    void sync_left(uint64_t now, bool left_pressed);
    void motion(uint64_t t, uint64_t now, double dx, double dy);
    /// Asks the plug-in for the right stick; *x and *y change only for a valid answer.
    void sample(uint64_t now, uint8_t* x, uint8_t* y);

    bool installed() const { return installed_; }
    bool captured() const { return captured_; }
    bool suspended() const { return suspended_; }

private:
    bool keepable() const;
    void leave_when_not_eligible();
    bool left_up(uint64_t t, uint64_t now);

    LocalMouseCallbacks cb_;
    PSXModMousePolicy   policy_{};
    bool                installed_ = false;
    LocalMouseHost      host_{};
    uint64_t last_update_ = 0, last_event_ = 0, valid_since_ = 0;
    bool has_time_ = false, update_seen_ = false, captured_ = false, hold_down_ = false, hold_latched_ = false;
    bool left_down_ = false, click_pending_ = false, hold_active_ = false, bound_notice_shown_ = false;
    bool capture_failed_notice_shown_ = false, persistent_ = false, across_ = false, suspended_ = false;
};

}  // namespace psx
