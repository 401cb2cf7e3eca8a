// dbg_cmd_input.cpp - the debug commands that drive the game from outside:
// pad input overrides and scripted input routes (played by the frame
// recorder's queries), the pads as the serial port sees them, host key,
// button and mouse events, host pause, debug keys, the window size, the
// in-game runtime menu and the multi-disc tray.
//
// Every validation runs before anything changes, in a fixed order, so a
// request with several errors reports the first and changes nothing. The
// host's services come through the table its start-up registers
// (debug_server_set_host_services); a service the host did not register
// answers ok false with an error naming what this host lacks (the test
// harness has no mouse, no in-game menu and no debug keys, for example).
// Emulation thread only (inside debug_server_poll).
#include <cstdio>
#include <cstring>
#include <vector>

#include "core/bounded_text.h"
#include "devices/sio.h"
#include "diag/debug_server.h"
#include "diag/frame_recorder.h"
#include "disc/cdrom.h"
#include "psx_diag.h"

// Each handler takes one request line, reads its JSON keys, then changes shared state or calls a
// host service and sends one reply carrying the request's id. Pad commands write s_pad and route
// commands write s_route; starting a route also clears the first pad's overrides, and clearing
// input also stops a route. A route is built by appends while idle and then started. Host, menu
// and tray commands look up their service on every call, because both the table and its entries
// may be null. The table at the end binds command names to handlers.
static void fail(int id, const char* error) { debug_server_send_fmt("{\"id\":%d,\"ok\":false,\"error\":\"%s\"}", id, error); }
static void plain_ok(int id) { debug_server_send_fmt("{\"id\":%d,\"ok\":true}", id); }
static const char* tf(bool v) { return v ? "true" : "false"; }
// May be null when no table is registered, and single entries may be null too, so callers test
// both before a call.
static const PsxDebugHostServices* host(void) { return debug_server_host_services(); }

// What a host without the service lacks, as the errors name it.
static const char NO_KEYBOARD[] = "this host has no keyboard input";
static const char NO_CONTROLLER[] = "this host has no controller input";
static const char NO_MOUSE[] = "this host has no mouse input";
static const char NO_PAUSE[] = "this host has no host pause";
static const char NO_MENU[] = "this host has no in-game menu";
static const char NO_TRAY[] = "this host has no disc tray";

static const char CONNECTED_ERR[] = "connected must be -1 (automatic), 0, or 1";
static const char PAD_TYPE_ERR[] = "pad_type must be -1 (automatic), 0, 1, or 2";

// A stick key: below 0 the centre, above 255 clamped.
static uint8_t stick(int v) { return v < 0 ? 0x80 : v > 255 ? 255 : static_cast<uint8_t>(v); }
// A trigger rests at 0, not at a centre, so an absent key (-1) gives 0 where stick() gives 0x80;
// 300 is clamped to 255.
static uint8_t trigger(int v) { return v < 0 ? 0 : v > 255 ? 255 : static_cast<uint8_t>(v); }

// Holds the raw integers rather than bytes, so that an absent key (-1) can still be told from a
// real position when apply_sticks decides whether the override is on.
struct StickKeys {
    int lx, ly, rx, ry;
};
static StickKeys read_sticks(const char* line)
{
    return {json_get_int(line, "lx", -1), json_get_int(line, "ly", -1), json_get_int(line, "rx", -1),
            json_get_int(line, "ry", -1)};
}
// One key is enough to turn the override on, and the axes not named are centred. With only lx=255
// the axes become 255, 128, 128, 128 and axis_on is 1. With no stick key axis_on becomes 0, so a
// request without sticks also ends an earlier stick override.
static void apply_sticks(const StickKeys& k)
{
    s_pad.axis_on = (k.lx >= 0 || k.ly >= 0 || k.rx >= 0 || k.ry >= 0) ? 1 : 0;
    s_pad.axes[0] = stick(k.lx);
    s_pad.axes[1] = stick(k.ly);
    s_pad.axes[2] = stick(k.rx);
    s_pad.axes[3] = stick(k.ry);
}

//---- pad overrides -------------------------------------------------------------------------------
static void cmd_set_input(int id, const char* line)
{
    // When this returns true the handler leaves at once and sends nothing itself; the command name
    // is passed along for that case.
    if (dbg_guest_gone(id, "set_input")) return;
    const int connected = json_get_int(line, "connected", -1);
    if (connected < -1 || connected > 1) return fail(id, CONNECTED_ERR);
    char layer[16], buttons_text[32];
    // Any other layer text, or none, selects the normal override path below.
    const bool host_layer = json_get_str(line, "layer", layer, sizeof layer) != nullptr && std::strcmp(layer, "host") == 0;
    // Presence is tested apart from the value because the fallback 0xFFFF is also a valid pad
    // word. Pad words are active low, so 0xFFFF means nothing is pressed.
    const bool has_buttons = json_get_str(line, "buttons", buttons_text, sizeof buttons_text) != nullptr;
    const uint16_t buttons = static_cast<uint16_t>(json_get_hex(line, "buttons", 0xFFFF));
    const StickKeys k = read_sticks(line);
    const int lt = json_get_int(line, "lt", -1), rt = json_get_int(line, "rt", -1);
    // The host layer has its own buttons, axes and triggers and leaves the p1 and p2 overrides
    // alone. It needs no buttons key, and port and pad_type are not read on this path, though a
    // bad connected value has already been refused. Every field is rewritten, so keys left out go
    // back to rest.
    if (host_layer) {
        s_pad.host_buttons = has_buttons ? buttons : 0xFFFF;
        s_pad.host_axes[0] = stick(k.lx);
        s_pad.host_axes[1] = stick(k.ly);
        s_pad.host_axes[2] = stick(k.rx);
        s_pad.host_axes[3] = stick(k.ry);
        s_pad.host_lt = trigger(lt);
        s_pad.host_rt = trigger(rt);
        s_pad.host_layer = 1;
        return plain_ok(id);
    }
    if (!has_buttons) return fail(id, "missing buttons");
    const int pad_type = json_get_int(line, "pad_type", -1);
    if (pad_type < -1 || pad_type > 2) return fail(id, PAD_TYPE_ERR);
    // Only 2 selects the second pad; any other port value falls through to the first. The second
    // pad takes just connected, buttons and the frame count, so stick, trigger and pad_type keys
    // have no effect for it.
    if (json_get_int(line, "port", 1) == 2) {
        s_pad.connected[1] = connected;
        s_pad.p2 = buttons;
        s_pad.p2_frames = 0;
        return plain_ok(id);
    }
    s_pad.pad_type = pad_type;
    s_pad.connected[0] = connected;
    s_pad.p1 = buttons;
    // A set_input override is stored with a frame count of 0, where press stores the number of
    // frames it was asked for. Writing 0 here also drops the count of an earlier press.
    s_pad.p1_frames = 0;
    apply_sticks(k);
    s_pad.trigger_on = (lt >= 0 || rt >= 0) ? 1 : 0;
    s_pad.lt = trigger(lt);
    s_pad.rt = trigger(rt);
    plain_ok(id);
}

// Works like set_input on the same p1 and p2 fields, but with a frame count (2 when not given) and
// without the host layer or triggers. The later of the two commands replaces the other's buttons.
static void cmd_press(int id, const char* line)
{
    if (dbg_guest_gone(id, "press")) return;
    const int connected = json_get_int(line, "connected", -1);
    if (connected < -1 || connected > 1) return fail(id, CONNECTED_ERR);
    const int buttons = json_get_int(line, "buttons", -1);
    // Any negative number is treated as a missing key, since -1 is the fallback and also the
    // stored mark for no override.
    if (buttons < 0) return fail(id, "missing buttons");
    const int pad_type = json_get_int(line, "pad_type", -1);
    if (pad_type < -1 || pad_type > 2) return fail(id, PAD_TYPE_ERR);
    const int frames = json_get_int(line, "frames", 2);
    if (json_get_int(line, "port", 1) == 2) {
        s_pad.connected[1] = connected;
        // Keeps the low 16 bits: 0x1BFFF is stored as 0xBFFF. The stored word therefore stays in 0
        // to 0xFFFF and can't be mistaken for the -1 that clear_input writes.
        s_pad.p2 = buttons & 0xFFFF;
        s_pad.p2_frames = frames;
        return plain_ok(id);
    }
    s_pad.connected[0] = connected;
    s_pad.pad_type = pad_type;
    s_pad.p1 = buttons & 0xFFFF;
    s_pad.p1_frames = frames;
    apply_sticks(read_sticks(line));
    plain_ok(id);
}

// Port 0, the default, clears both pads; port 2 clears the second and returns early; any other
// value clears the first only. The route and the host layer are cleared along with the first pad,
// so clearing port 2 leaves a running route alone.
static void cmd_clear_input(int id, const char* line)
{
    const int port = json_get_int(line, "port", 0);
    if (port == 0 || port == 2) {
        s_pad.connected[1] = -1;
        s_pad.p2 = -1;
        s_pad.p2_frames = 0;
        if (port == 2) return plain_ok(id);
    }
    s_route.active = 0;
    s_route.index = 0;
    s_route.remaining = 0;
    // -1 lies outside the 16-bit pad words, which is how no override differs from 0xFFFF, an
    // override with nothing pressed.
    s_pad.p1 = -1;
    s_pad.p1_frames = 0;
    s_pad.axis_on = 0;
    s_pad.pad_type = -1;
    s_pad.connected[0] = -1;
    std::memset(s_pad.axes, 0x80, sizeof s_pad.axes);
    s_pad.host_layer = 0;
    s_pad.host_buttons = 0xFFFF;
    std::memset(s_pad.host_axes, 0x80, sizeof s_pad.host_axes);
    s_pad.host_lt = s_pad.host_rt = 0;
    plain_ok(id);
}

// Appends one named object with no comma before or after it, so the caller supplies the
// separators. The port counts from 0 here, whereas the commands call the second pad port 2. Any
// type other than 0 is reported as analog.
static void put_slot(PsxBoundedText* t, const char* name, int port)
{
    uint8_t sticks[4], ni = 0, nii = 0, nl = 0;
    sio_get_pad_sticks(port, sticks);
    sio_get_pad_negcon(port, &ni, &nii, &nl);
    const uint8_t type = sio_get_pad_analog(port);
    psx_text_put(t, "\"%s\":{\"buttons\":\"0x%04X\",\"connected\":%s,\"analog\":%s,\"type\":%d,\"sticks\":[%u,%u,%u,%u],"
                    "\"negcon\":[%u,%u,%u],\"mode_locked\":%s}",
                 name, sio_get_pad_buttons_slot(port), tf(sio_get_pad_connected(port) != 0), tf(type != 0), type,
                 sticks[0], sticks[1], sticks[2], sticks[3], ni, nii, nl, tf(sio_get_pad_mode_locked(port) != 0));
}

// Puts two views side by side: the slots as read back through the sio getters, and the overrides
// as stored in s_pad. The top-level pad value repeats slot 0's buttons. An override of -1 means
// none is set.
static void cmd_pad_status(int id, const char*)
{
    char buf[2048];
    PsxBoundedText t = psx_text_open(buf, sizeof buf);
    psx_text_put(&t, "{\"id\":%d,\"ok\":true,\"pad\":\"0x%04X\",", id, sio_get_pad_buttons_slot(0));
    put_slot(&t, "slot0", 0);
    psx_text_put(&t, ",");
    put_slot(&t, "slot1", 1);
    psx_text_put(&t, ",\"override\":%d,\"override_frames\":%d,\"override_pad_type\":%d,\"override_p2\":%d,"
                     "\"override_p2_frames\":%d,\"override_axes\":[%u,%u,%u,%u],\"override_axes_valid\":%s,"
                     "\"host_layer\":%s,\"host_buttons\":\"0x%04X\",\"host_axes\":[%u,%u,%u,%u],\"host_lt\":%u,"
                     "\"host_rt\":%u}\n",
                 s_pad.p1, s_pad.p1_frames, s_pad.pad_type, s_pad.p2, s_pad.p2_frames, s_pad.axes[0], s_pad.axes[1],
                 s_pad.axes[2], s_pad.axes[3], tf(s_pad.axis_on != 0), tf(s_pad.host_layer != 0), s_pad.host_buttons,
                 s_pad.host_axes[0], s_pad.host_axes[1], s_pad.host_axes[2], s_pad.host_axes[3], s_pad.host_lt,
                 s_pad.host_rt);
    debug_server_send_line(buf);
}

//---- input routes --------------------------------------------------------------------------------
static void cmd_route_append(int id, const char* line)
{
    // The steps may not change while a route is being played, so the caller must stop or clear it
    // first.
    if (s_route.active) return fail(id, "input route is active");
    const int frames = json_get_int(line, "frames", -1);
    if (frames <= 0) return fail(id, "frames must be positive");
    const int buttons = json_get_int(line, "buttons", -1);
    if (buttons < 0 || buttons > 0xFFFF) return fail(id, "buttons must be a 16-bit pad word");
    if (s_route.count >= DBG_ROUTE_STEPS) return fail(id, "input route is full");
    // The checks above make both casts lossless: frames is at least 1 and buttons fits in 16 bits.
    // The reply gives the new count, so the first append answers 1.
    s_route.steps[s_route.count++] = {static_cast<uint32_t>(frames), static_cast<uint16_t>(buttons)};
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"steps\":%u}\n", id, s_route.count);
}

// Rewinds to the first step and arms the route. The steps themselves are not touched, so the same
// route can be started again, even while it is active, and it then begins anew.
static void cmd_route_start(int id, const char* line)
{
    if (dbg_guest_gone(id, "input_route_start")) return;
    // This must come before steps[0] is read below, as an empty route has no valid first step.
    if (s_route.count == 0) return fail(id, "input route is empty");
    const int at = json_get_int(line, "at_frame", 0);
    // Removes the first pad's button, stick, type and connection overrides so that none set
    // earlier remains beside the route. The second pad's are left as they are.
    s_pad.p1 = -1;
    s_pad.p1_frames = 0;
    s_pad.axis_on = 0;
    s_pad.pad_type = -1;
    s_pad.connected[0] = -1;
    s_route.index = 0;
    s_route.remaining = s_route.steps[0].frames;
    // Only a frame still ahead counts as a delayed start. At frame 300, at_frame 500 stores 500
    // and replies 500, while at_frame 200, or none, stores 0 and replies 300, the current frame.
    // The test for at > 0 comes first so that a negative value is not cast to a huge unsigned one.
    const bool later = at > 0 && static_cast<uint64_t>(at) > s_frame_count;
    s_route.start_frame = later ? static_cast<uint64_t>(at) : 0;
    s_route.active = 1;
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"steps\":%u,\"start_frame\":%llu}\n", id, s_route.count,
                          static_cast<unsigned long long>(later ? s_route.start_frame : s_frame_count));
}

// Keeps the steps and the index, so a status request still shows how far the route got and a new
// start can replay it. input_route_clear drops the steps as well.
static void cmd_route_stop(int id, const char*)
{
    s_route.active = 0;
    s_route.remaining = 0;
    plain_ok(id);
}

static void cmd_route_clear(int id, const char*)
{
    s_route.active = 0;
    s_route.count = s_route.index = s_route.remaining = 0;
    plain_ok(id);
}

static void cmd_route_status(int id, const char*)
{
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"active\":%s,\"steps\":%u,\"index\":%u,\"remaining\":%u}\n", id,
                          tf(s_route.active != 0), s_route.count, s_route.index, s_route.remaining);
}

//---- host ----------------------------------------------------------------------------------------
static void host_event(int id, const char* line, int (*push)(const char*, bool), const char* lacks,
                       const char* command)
{
    if (push == nullptr) return fail(id, lacks);
    if (dbg_guest_gone(id, command)) return;
    char name[64];
    const bool named = json_get_str(line, "name", name, sizeof name) != nullptr;
    const int down = json_get_int(line, "down", -1);
    int ok = 0;
    if (named) {
        if (down >= 0) {
            ok = push(name, down != 0);
        } else {
            // Without a down key the event is a full tap. The release is sent only if the press
            // was accepted, and ok then reflects the release.
            ok = push(name, true);
            if (ok) ok = push(name, false);
        }
    }
    debug_server_send_fmt("{\"id\":%d,\"ok\":%s}", id, tf(ok != 0));
}
static void cmd_host_key(int id, const char* line)
{
    host_event(id, line, host() ? host()->push_key : nullptr, NO_KEYBOARD, "host_key");
}
static void cmd_host_button(int id, const char* line)
{
    host_event(id, line, host() ? host()->push_button : nullptr, NO_CONTROLLER, "host_button");
}

// Absent keys count as 0, so a request with only wheel also passes position 0, 0. Unlike host_key,
// this does not ask whether the guest is gone.
static void cmd_host_mouse(int id, const char* line)
{
    const int x = json_get_int(line, "x", 0), y = json_get_int(line, "y", 0), wheel = json_get_int(line, "wheel", 0);
    if (!(host() && host()->push_mouse)) return fail(id, NO_MOUSE);
    const bool ok = host()->push_mouse(static_cast<float>(x), static_cast<float>(y), wheel) != 0;
    debug_server_send_fmt("{\"id\":%d,\"ok\":%s}", id, tf(ok));
}

// on=1 pushes a pause, on=0 pops one, and any other value or none just reports the depth. Push and
// pop must both be registered even for a report; a missing depth service gives 0. Only a push can
// turn ok false.
static void cmd_host_pause(int id, const char* line)
{
    const PsxDebugHostServices* h = host();
    const int on = json_get_int(line, "on", -1);
    if (h == nullptr || h->pause_push == nullptr || h->pause_pop == nullptr) return fail(id, NO_PAUSE);
    if (on == 1 && dbg_guest_gone(id, "host_pause")) return;   // a pop or a report needs no guest
    bool ok = true;
    if (on == 1) ok = h->pause_push("debug") != 0;
    else if (on == 0) h->pause_pop();
    debug_server_send_fmt("{\"id\":%d,\"ok\":%s,\"depth\":%d}", id, tf(ok), h->pause_depth ? h->pause_depth() : 0);
}

static void cmd_menu_host(int id, const char*)
{
    char fields[768];
    // The empty string doubles as the mark for no menu: it stays empty if the service is absent or
    // writes nothing, and both give the same error.
    fields[0] = '\0';
    if (host() && host()->menu_host_json) host()->menu_host_json(fields, sizeof fields);
    if (fields[0] == '\0') return fail(id, NO_MENU);
    // The service's text goes in as it is, so it has to be a list of JSON members without the
    // outer braces.
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,%s}", id, fields);
}

static void cmd_debug_key(int id, const char* line)
{
    const int key = json_get_int(line, "key", -1);
    int code = -1;
    // Keys 0 to 9 become their character codes, so 7 gives 55. Keys 110 to 112 become 98 to 100,
    // so 111 gives 99. Any other key leaves code at -1, and the reply is ok false with an empty
    // state.
    if (key >= 0 && key <= 9) code = '0' + key;
    else if (key >= 110 && key <= 112) code = 98 + (key - 110);
    char state[256];
    state[0] = '\0';
    int ok = 0;
    if (code >= 0) {
        if (host() && host()->toggle_key) ok = host()->toggle_key(code, state, sizeof state);
        else std::snprintf(state, sizeof state, "unavailable (this host has no debug keys)");
        // The state text is placed in a JSON string without escaping, so quotes and backslashes,
        // which would break the reply, are turned into apostrophes.
        for (char* p = state; *p != '\0'; p++)
            if (*p == '"' || *p == '\\') *p = '\'';
    }
    debug_server_send_fmt("{\"id\":%d,\"ok\":%s,\"state\":\"%s\"}", id, tf(ok != 0), state);
}

static void cmd_window_size(int id, const char* line)
{
    const int w = json_get_int(line, "w", -1), h = json_get_int(line, "h", -1);
    // A host without the service and a service that refuses the size share this error. The size is
    // not tested here; absent keys reach the service as -1.
    if (!(host() && host()->window_size && host()->window_size(w, h))) return fail(id, "need a window and 64<=w,h<=16384");
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"w\":%d,\"h\":%d}", id, w, h);
}

//---- runtime menu and disc tray ------------------------------------------------------------------
static uint64_t tray_events(PsxDiscTrayEventView* events, uint32_t* copied)
{
    *copied = 0;
    // The count is zeroed first so that callers can loop over the events even when no log is
    // registered. No array size is passed, so its length is an agreement with the service; both
    // callers use 32.
    return host() && host()->tray_log ? host()->tray_log(events, copied) : 0;
}

// Whether the host registered what op needs; a report ("status" or none)
// needs nothing.
static bool menu_op_served(const PsxDebugHostServices* h, const char* op)
{
    if (std::strcmp(op, "open") == 0) return h != nullptr && h->menu_open != nullptr;
    if (std::strcmp(op, "close") == 0) return h != nullptr && h->menu_close != nullptr;
    if (std::strcmp(op, "select") == 0) return h != nullptr && h->menu_select_disc != nullptr;
    if (std::strcmp(op, "insert") == 0) return h != nullptr && h->menu_insert != nullptr;
    if (std::strcmp(op, "input") == 0) return h != nullptr && h->menu_input != nullptr;
    // An unknown op passes too. It is turned down later by cmd_runtime_menu, which answers ok
    // false but still sends the full report.
    return true;
}

static void cmd_runtime_menu(int id, const char* line)
{
    const PsxDebugHostServices* h = host();
    char op[32];
    if (json_get_str(line, "op", op, sizeof op) == nullptr) op[0] = '\0';
    // Past this check the service the op needs is known to exist, so the branches below can call
    // through h without testing it again. The report at the end serves any op, so it does test h.
    if (!menu_op_served(h, op)) return fail(id, NO_MENU);
    bool ok = false;
    if (std::strcmp(op, "open") == 0) {
        ok = h->menu_open() != 0;
    } else if (std::strcmp(op, "close") == 0) {
        h->menu_close();
        ok = true;
    } else if (std::strcmp(op, "select") == 0) {
        ok = h->menu_select_disc(json_get_int(line, "n", 0)) != 0;
    } else if (std::strcmp(op, "insert") == 0) {
        ok = h->menu_insert() != 0;
    } else if (std::strcmp(op, "input") == 0) {
        h->menu_input(json_get_int(line, "button", -1), 0);
        ok = true;
    } else {
        ok = op[0] == '\0' || std::strcmp(op, "status") == 0;
    }
    PsxDiscTrayEventView events[32];
    uint32_t copied = 0;
    const uint64_t total = tray_events(events, &copied);
    // Sent after the op has run, so it shows the state the op left behind. Each value whose
    // service is missing falls back to false or 0. last_result is taken from the last event
    // copied, or is 0 if there was none.
    debug_server_send_fmt("{\"id\":%d,\"ok\":%s,\"open\":%s,\"selected\":%d,\"mounted\":%d,\"tray_events\":%llu,"
                          "\"last_result\":%d}",
                          id, tf(ok), tf(h && h->menu_is_open && h->menu_is_open()),
                          h && h->menu_selected_disc ? h->menu_selected_disc() : 0,
                          h && h->tray_mounted ? h->tray_mounted() : 0, static_cast<unsigned long long>(total),
                          copied > 0 ? events[copied - 1].result : 0);
}

// With n=0 or no n this only reports, and needs neither a tray service nor a guest. Any other n
// cycles the tray first, and the report then shows what is mounted afterwards. A failed cycle
// still gets the full report, with ok false.
static void cmd_disc_select(int id, const char* line)
{
    const int32_t count = cdrom_disc_roster_count();
    if (count == 0) return debug_server_send_fmt("{\"id\":%d,\"ok\":false,\"error\":\"no multi-disc roster registered\"}", id);
    const int n = json_get_int(line, "n", 0);
    bool ok = true;
    if (n != 0 && !(host() && host()->tray_cycle)) return fail(id, NO_TRAY);
    if (n != 0 && dbg_guest_gone(id, "disc_select")) return;
    // tray_cycle returns 0 for success, the reverse of the push and menu services, where nonzero
    // means success.
    if (n != 0) ok = host()->tray_cycle(n, 3) == 0;
    std::vector<char> buf(32768);
    PsxBoundedText t = psx_text_open(buf.data(), buf.size());
    psx_text_put(&t, "{\"id\":%d,\"ok\":%s,\"count\":%d,\"selected\":%d,\"discs\":[", id, tf(ok), count,
                 host() && host()->tray_mounted ? host()->tray_mounted() : 0);
    // Static, so the 2 KB stay off the stack; this relies on the handler running on one thread and
    // not re-entering itself.
    static char esc[2048];
    // Disc numbers start at 1. An escaped path takes at most 2047 characters, plus two quotes and
    // a comma, so 2200 free bytes hold one more entry and still leave about 150 for the closing
    // fields. If room runs out the list ends early, and count then exceeds the number of paths.
    for (int32_t d = 1; d <= count && psx_text_room(&t) > 2200; d++) {
        json_escape_string(esc, sizeof esc, cdrom_disc_roster_path(d));
        psx_text_put(&t, "%s\"%s\"", d > 1 ? "," : "", esc);
    }
    psx_text_put(&t, "],\"has_disc\":%s,\"sectors\":%u,\"tracks\":%d}", tf(cdrom_has_disc() != 0),
                 cdrom_mounted_sector_count(), cdrom_mounted_track_count());
    debug_server_send_line(buf.data());
}

static void cmd_disc_tray_log(int id, const char*)
{
    if (!(host() && host()->tray_log)) return fail(id, NO_TRAY);
    PsxDiscTrayEventView events[32];
    uint32_t copied = 0;
    // total is what the service returns, while only the copied entries are listed, so the two can
    // differ.
    const uint64_t total = tray_events(events, &copied);
    const PsxDebugHostServices* h = host();
    // Sized for the 32 events the array can hold, at 384 bytes each less the short header and
    // tail.
    char buf[12288];
    PsxBoundedText t = psx_text_open(buf, sizeof buf);
    psx_text_put(&t, "{\"id\":%d,\"ok\":true,\"total\":%llu,\"events\":[", id, static_cast<unsigned long long>(total));
    for (uint32_t i = 0; i < copied; i++) {
        const PsxDiscTrayEventView& e = events[i];
        psx_text_put(&t, "%s{\"seq\":%llu,\"cycle\":%llu,\"origin\":\"%s\",\"requested\":%d,\"from\":%d,\"to\":%d,"
                         "\"result\":\"%s\",\"rewind_dropped\":%d}",
                     i ? "," : "", static_cast<unsigned long long>(e.seq), static_cast<unsigned long long>(e.cycle),
                     h && h->tray_origin_name ? h->tray_origin_name(e.origin) : "unknown", e.requested, e.from, e.to,
                     h && h->tray_result_name ? h->tray_result_name(e.result) : "unknown", e.rewind_dropped);
    }
    psx_text_put(&t, "]}");
    debug_server_send_line(buf);
}

static void cmd_cd_reinsert(int id, const char*)
{
    if (!(host() && host()->tray_cycle)) return fail(id, NO_TRAY);
    if (dbg_guest_gone(id, "cd_reinsert")) return;
    // Passes 0 as the disc number, a value disc_select never sends because it takes 0 as a request
    // for a report. No roster is needed here. has_disc is read after the cycle, so it describes
    // the result.
    const bool ok = host()->tray_cycle(0, 4) == 0;
    debug_server_send_fmt("{\"id\":%d,\"ok\":%s,\"has_disc\":%s}", id, tf(ok), tf(cdrom_has_disc() != 0));
}

// The null row marks the end, so new commands go above it. Handlers that check the guest pass
// their own name as a literal, which has to be kept in step with the name given here.
const DebugServerCommand g_dbg_rows_input[] = {
    {"set_input", cmd_set_input},
    {"press", cmd_press},
    {"clear_input", cmd_clear_input},
    {"pad_status", cmd_pad_status},
    {"input_route_append", cmd_route_append},
    {"input_route_start", cmd_route_start},
    {"input_route_stop", cmd_route_stop},
    {"input_route_clear", cmd_route_clear},
    {"input_route_status", cmd_route_status},
    {"host_key", cmd_host_key},
    {"host_button", cmd_host_button},
    {"host_mouse", cmd_host_mouse},
    {"host_pause", cmd_host_pause},
    {"menu_host", cmd_menu_host},
    {"debug_key", cmd_debug_key},
    {"window_size", cmd_window_size},
    {"runtime_menu", cmd_runtime_menu},
    {"disc_select", cmd_disc_select},
    {"disc_tray_log", cmd_disc_tray_log},
    {"cd_reinsert", cmd_cd_reinsert},
    {nullptr, nullptr},
};
