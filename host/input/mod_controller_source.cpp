// mod_controller_source.cpp - a plug-in's controller source for player 1.
//
// Design notes
//  (1) A state from the plug-in is checked field by field; anything out of
//      range becomes the neutral state, so nothing a plug-in returns can put
//      an impossible value into the serial port's pad.
//  (2) Invalid states are logged on the first occurrence and then once every
//      600, so a plug-in that is wrong every frame costs one line per ten
//      seconds; the count restarts with each installation or reset.
//  (3) A removal arms one released state: a game that saw a button held by
//      the plug-in sees it let go before the host's devices take over.
#include "input/mod_controller_source.h"

#include <cstdio>

namespace {

constexpr uint32_t k_log_every = 600;

PSXModControllerSourceFn s_source;      // null: no source installed
bool                     s_connected;   // the source reports a pad plugged in
bool                     s_release;     // deliver one released state next, see (3)
PSXModControllerState    s_cache;       // what this frame delivered
bool                     s_cache_valid;
bool                     s_cache_released;
uint32_t                 s_bad_count;   // invalid states since installation, see (2)

bool state_valid(const PSXModControllerState& s)
{
    return s.struct_size == sizeof(PSXModControllerState) && s.buttons <= 0xFFFF && s.lx <= 255 && s.ly <= 255 &&
           s.rx <= 255 && s.ry <= 255 && s.analog <= 1;
}

int deliver(PSXModControllerState* out, int* released, const PSXModControllerState& s, bool was_released)
{
    s_cache = s;
    s_cache_valid = true;
    s_cache_released = was_released;
    *out = s;
    if (released != nullptr) *released = was_released ? 1 : 0;
    return 1;
}

}  // namespace

PSXModControllerState mod_controller_state_neutral(void)
{
    return PSXModControllerState{sizeof(PSXModControllerState), 0xFFFF, 0x80, 0x80, 0x80, 0x80, 1};
}

int psx_mod_set_controller_source(int slot, PSXModControllerSourceFn callback)
{
    if (slot != 0) return 0;
    if (callback == nullptr) {
        if (s_source != nullptr) s_release = true;
    } else {
        s_release = false;
    }
    s_source = callback;
    s_cache_valid = false;
    s_bad_count = 0;
    s_connected = callback != nullptr;
    return 1;
}

int psx_mod_set_controller_source_connected(int slot, int connected)
{
    if (slot != 0 || s_source == nullptr || connected < 0 || connected > 1) return 0;
    s_connected = connected != 0;
    return 1;
}

int mod_controller_source_present(int slot) { return slot == 0 && s_source != nullptr ? 1 : 0; }

int mod_controller_source_connected(int slot) { return mod_controller_source_present(slot) != 0 && s_connected ? 1 : 0; }

void mod_controller_source_begin_frame(void) { s_cache_valid = false; }

void mod_controller_source_reset(void)
{
    if (s_source != nullptr) s_release = true;
    s_source = nullptr;
    s_connected = false;
    s_cache_valid = false;
    s_bad_count = 0;
}

int mod_controller_source_sample(int slot, PSXModControllerState* out, int* released)
{
    if (released != nullptr) *released = 0;
    if (out == nullptr || slot != 0) return 0;
    if (s_cache_valid) {
        *out = s_cache;
        if (released != nullptr) *released = s_cache_released ? 1 : 0;
        return 1;
    }
    const PSXModControllerState neutral = mod_controller_state_neutral();
    if (s_source == nullptr) {
        if (!s_release) return 0;
        s_release = false;
        return deliver(out, released, neutral, true);
    }
    if (s_release) {
        s_release = false;
        return deliver(out, released, neutral, true);
    }
    PSXModControllerState s = neutral;
    if (s_source(&s) == 0) return deliver(out, released, neutral, false);
    if (!state_valid(s)) {   // see (1)
        const uint32_t before = s_bad_count++;
        if (before % k_log_every == 0)
            std::fprintf(stderr,
                         "vandrosel: mod controller source (player %u) returned an invalid state (struct_size %u, "
                         "expected %u; buttons 0x%x lx %u ly %u rx %u ry %u analog %u); delivering neutral (%u so far)\n",
                         0u, s.struct_size, static_cast<unsigned>(sizeof(PSXModControllerState)), s.buttons, s.lx, s.ly,
                         s.rx, s.ry, s.analog, s_bad_count);
        return deliver(out, released, neutral, false);
    }
    if (s.analog == 0) s.lx = s.ly = s.rx = s.ry = 0x80;
    return deliver(out, released, s, false);
}
