// local_mouse_policy.cpp - when a plug-in may steer the game with the mouse.
//
// Design notes
//  (1) Eligible is the strict test (the game wants the mouse, the pad is an
//      untouched analog pad, Start is not held); keepable drops the game's
//      wish and Start. Only eligible may capture; keepable may only keep a
//      capture, and only with persistent capture and capture across
//      transitions both on (suspended: no motion or hold reaches the plug-in).
//  (2) Event times must be monotonic and at most 250 ms old: an event that
//      sat in a queue across a pause, a menu or a load would otherwise move
//      the game's camera long after the player moved the mouse. A bad time
//      resets rather than being passed on.
//  (3) Every reset tells the plug-in (kind 0), so it never keeps a hold or a
//      camera drift that the host has already let go of.
#include "input/local_mouse_policy.h"

#include <cmath>

namespace psx {

namespace {

constexpr double k_max_delta = 1e9;

}  // namespace

bool LocalMousePolicy::install(const PSXModMousePolicy* policy)
{
    if (installed_ || policy == nullptr) return false;
    const PSXModMousePolicy p = *policy;
    if (p.struct_size != sizeof(PSXModMousePolicy) || p.hold_mode > 2) return false;
    if (p.wants_mouse == nullptr || p.event == nullptr || p.stick == nullptr) return false;
    policy_ = p;
    installed_ = true;
    reset();
    return true;
}

void LocalMousePolicy::clear()
{
    reset();
    const LocalMouseCallbacks cb = cb_;
    *this = LocalMousePolicy(cb);
}

bool LocalMousePolicy::persistent_capture(bool on)
{
    if (!installed_) return false;
    reset();
    persistent_ = on;
    return true;
}

bool LocalMousePolicy::capture_across_transitions(bool on)
{
    if (!installed_) return false;
    reset();
    across_ = on;
    return true;
}

void LocalMousePolicy::dispatch(uint32_t kind, uint64_t time, double dx, double dy)
{
    if (!installed_ || policy_.event == nullptr) return;
    const PSXModMouseEvent e{sizeof(PSXModMouseEvent), kind, time, dx, dy};
    policy_.event(&e);
}

void LocalMousePolicy::reset()   // see (3)
{
    if (captured_ && cb_.capture != nullptr) cb_.capture(cb_.context, false);
    valid_since_ = last_update_;
    has_time_ = captured_ = hold_active_ = suspended_ = false;
    hold_latched_ = hold_down_;
    dispatch(PSX_MOUSE_EVENT_RESET, 0, 0.0, 0.0);
}

int LocalMousePolicy::hold_control() const
{
    if (!installed_) return MOUSE_CONTROL_NONE;
    if (policy_.hold_mode == 1) return MOUSE_CONTROL_RIGHT;
    if (policy_.hold_mode == 2) return MOUSE_CONTROL_LEFT_ALT;
    return MOUSE_CONTROL_NONE;
}

bool LocalMousePolicy::keepable() const   // see (1)
{
    return installed_ && policy_.event != nullptr && host_.live && host_.focused && host_.device_connected &&
           host_.stick_pad && !host_.stick_moved;
}

bool LocalMousePolicy::allowed()
{
    return keepable() && !host_.start_pressed && policy_.wants_mouse != nullptr && policy_.wants_mouse(host_.buttons) != 0;
}

bool LocalMousePolicy::capture_allowed() const { return keepable(); }

void LocalMousePolicy::suspend()
{
    valid_since_ = last_update_;
    has_time_ = hold_active_ = false;
    hold_latched_ = hold_down_;
    if (!suspended_) dispatch(PSX_MOUSE_EVENT_RESET, 0, 0.0, 0.0);
    suspended_ = true;
}

// A captured policy that is no longer eligible: suspended when it may be kept, else reset.
void LocalMousePolicy::leave_when_not_eligible()
{
    if (persistent_ && across_ && keepable()) suspend();
    else reset();
}

void LocalMousePolicy::update(uint64_t now, const LocalMouseHost& facts)
{
    host_ = facts;
    const bool gap = update_seen_ && (now < last_update_ || now - last_update_ > k_mouse_event_window_ns);
    last_update_ = now;
    update_seen_ = true;

    if (!(persistent_ && across_) || !captured_) {
        if (gap || !allowed()) reset();
    } else if (!gap || (installed_ && policy_.event != nullptr && host_.live && host_.focused && host_.device_connected)) {
        if (allowed()) {
            if (suspended_) {
                suspended_ = false;
                has_time_ = false;
                valid_since_ = now;
            }
        } else if (keepable()) {
            suspend();
        } else {
            reset();
        }
    } else {
        reset();
    }

    if (host_.hold_bound) {
        if (!bound_notice_shown_ && installed_ && cb_.notice != nullptr)
            cb_.notice(cb_.context, "Mouse hold disabled: control is bound to P1");
        bound_notice_shown_ = true;
        if (captured_ && !hold_latched_) {
            hold_latched_ = true;
            if (hold_active_) {
                hold_active_ = false;
                dispatch(PSX_MOUSE_EVENT_HOLD_END, 0, 0.0, 0.0);
                has_time_ = true;
                if (last_event_ < now) last_event_ = now;
            }
        }
    } else {
        bound_notice_shown_ = false;
    }
}

bool LocalMousePolicy::valid_time(uint64_t t, uint64_t now)   // see (2)
{
    const bool ok = t <= now && now - t <= k_mouse_event_window_ns && t >= valid_since_ && (!has_time_ || t >= last_event_);
    if (!ok) {
        reset();
        return false;
    }
    last_event_ = t;
    has_time_ = true;
    return true;
}

// A left-button release (t is k_mouse_no_time when the release carries no
// event time); true when it ends a capture click.
bool LocalMousePolicy::left_up(uint64_t t, uint64_t now)
{
    left_down_ = false;
    const bool pending = click_pending_;
    click_pending_ = false;
    if (captured_) {
        if (!persistent_) {
            reset();   // capture lasts while the button is held
        } else if (allowed()) {
            if (t != k_mouse_no_time && !(across_ && t < valid_since_)) valid_time(t, now);
        } else if (!(across_ && keepable())) {
            reset();
        }
    } else if (pending) {
        reset();
    }
    return pending;
}

bool LocalMousePolicy::control(uint64_t t, uint64_t now, int control, bool down, bool repeat)
{
    if (control == MOUSE_CONTROL_LEFT) {
        if (!down) return left_up(t, now);
        const bool fresh = !repeat && !left_down_;
        left_down_ = true;
        if (!fresh || captured_ || !allowed()) return false;
        if (!valid_time(t, now)) return false;
        if (cb_.suppress != nullptr) cb_.suppress(cb_.context, MOUSE_CONTROL_LEFT);
        click_pending_ = true;
        const bool ok = cb_.capture != nullptr && cb_.capture(cb_.context, true);
        if (!ok) {
            if (cb_.capture != nullptr) cb_.capture(cb_.context, false);
            reset();
            if (!capture_failed_notice_shown_ && cb_.notice != nullptr)
                cb_.notice(cb_.context, "Mouse capture failed; native controls remain active");
            capture_failed_notice_shown_ = true;
            return true;
        }
        captured_ = true;
        hold_latched_ = hold_down_;
        dispatch(PSX_MOUSE_EVENT_CAPTURED, t, 0.0, 0.0);
        return true;
    }
    const int hold = hold_control();
    if (hold != MOUSE_CONTROL_NONE && control == hold) {
        if (down) {
            const bool fresh = !repeat && !hold_down_;
            hold_down_ = true;
            if (fresh && captured_ && allowed() && !host_.hold_bound && !hold_latched_ && valid_time(t, now)) {
                hold_active_ = true;
                dispatch(PSX_MOUSE_EVENT_HOLD_BEGIN, t, 0.0, 0.0);
            }
            return false;
        }
        hold_down_ = hold_latched_ = false;
        if (captured_ && hold_active_) {
            hold_active_ = false;
            dispatch(PSX_MOUSE_EVENT_HOLD_END, 0, 0.0, 0.0);
            has_time_ = true;
            const bool recent = t != k_mouse_no_time && t <= now && now - t <= k_mouse_event_window_ns;
            const uint64_t at = recent ? t : last_update_;
            if (last_event_ < at) last_event_ = at;
        }
        return false;
    }
    if (control == MOUSE_CONTROL_ESCAPE && down && captured_) {
        if (cb_.suppress != nullptr) cb_.suppress(cb_.context, MOUSE_CONTROL_ESCAPE);
        reset();
        return true;
    }
    return false;
}

void LocalMousePolicy::sync_left(uint64_t now, bool left_pressed)
{
    if (left_down_ && !left_pressed) left_up(k_mouse_no_time, now);
}

void LocalMousePolicy::motion(uint64_t t, uint64_t now, double dx, double dy)
{
    if (!captured_) return;
    if (!allowed()) {
        leave_when_not_eligible();
        return;
    }
    if (across_ && t < valid_since_) return;   // queued before the transition: ignored
    if (!std::isfinite(dx) || !std::isfinite(dy) || std::fabs(dx) > k_max_delta || std::fabs(dy) > k_max_delta) {
        reset();
        return;
    }
    if (!valid_time(t, now)) return;
    if (dx != 0.0 || dy != 0.0) dispatch(PSX_MOUSE_EVENT_MOTION, t, dx, dy);
}

void LocalMousePolicy::sample(uint64_t now, uint8_t* x, uint8_t* y)
{
    if (!captured_) return;
    if (!allowed()) {
        leave_when_not_eligible();
        return;
    }
    PSXModMouseStick s{sizeof(PSXModMouseStick), 0, 128, 128};
    policy_.stick(now, &s);
    if (s.size != sizeof(PSXModMouseStick) || s.valid > 1 || s.x > 255 || s.y > 255) {
        reset();
        return;
    }
    if (s.valid == 1) {
        if (x != nullptr) *x = static_cast<uint8_t>(s.x);
        if (y != nullptr) *y = static_cast<uint8_t>(s.y);
    }
}

}  // namespace psx
