// netplay_config.cpp - the netplay configuration record and the front's
// fixed texts: defaults, environment, the --net-* options, the failure text
// of a start, the texts of a match's end, the boot-mismatch hold and the
// Start-button diagnostics that compare offline and online input timelines.
//
// Design notes
//  (1) The record is filled weakest source first: defaults, environment,
//      command line, launcher match. Nothing here validates ranges; numbers
//      take their leading decimal digits (0 when there are none), as the
//      transport would read them.
//  (2) Every text written here is bounded: addresses are cut to 63
//      characters, the failure text cuts each quoted piece (%.5s port,
//      %.15s host, %.60s address) and the system-error text is used only
//      when it is short printable ASCII, so a hostile message cannot carry
//      control characters into the log or the lobby.
//  (3) The diagnostic switches are read once and cached: 0 off, 1 on,
//      -1 not read yet.
// Sections: configuration, failure text, exit texts, Start diagnostics.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/plat_time.h"
#include "psx_mod_netplay.h"
#include "psx_netplay_front.h"
#include "devices/sio.h"

//---- configuration ----------------------------------------------------------------------------------
void psx_netplay_config_defaults(PsxNetplayConfig* cfg)
{
    if (cfg == nullptr) return;
    // Zeroing comes first, so each field not named below starts at 0 or as an empty string; the
    // assignments that follow would be lost if it ran after them.
    std::memset(cfg, 0, sizeof *cfg);
    cfg->slots = 2;
    cfg->input_player = -1;
    cfg->delay = 2;
    cfg->prediction = 4;
    cfg->match_id = 1;
    std::snprintf(cfg->bind, sizeof cfg->bind, "%s", "0.0.0.0:7777");
}

// A variable that is set but empty counts as unset and leaves the weaker source's value standing.
// The text belongs to the environment, so callers parse or copy it at once.
static const char* env_text(const char* name)   // null for unset or empty
{
    const char* v = std::getenv(name);
    return v != nullptr && v[0] != '\0' ? v : nullptr;
}

// Only the first character decides: "1", "yes" and even "no" are on, while "0" and "0x1" are off.
// Null is off, so the result of env_text can go straight in.
static bool env_on(const char* v) { return v != nullptr && v[0] != 0 && v[0] != '0'; }

// dst must hold at least 64 bytes: 63 characters and the terminator. Longer text is cut without
// any report.
static void copy_address(char* dst, const char* src) { std::snprintf(dst, 64, "%.63s", src); }

// strtol also takes leading blanks and a sign, so "12ms" gives 12 and "-1" gives -1, the default
// of input_player.
static int32_t decimal(const char* v) { return static_cast<int32_t>(std::strtol(v, nullptr, 10)); }
static uint32_t decimal_u(const char* v) { return static_cast<uint32_t>(std::strtoul(v, nullptr, 10)); }

// Run this after psx_netplay_config_defaults and before the options. It changes a field only when
// its variable has text, apart from the rollback check at the end.
void psx_netplay_apply_env(PsxNetplayConfig* cfg)
{
    if (cfg == nullptr) return;
    if (env_on(env_text("PSX_NETPLAY"))) cfg->enabled = 1;   // never cleared here
    // Each variable is paired with its field in the caller's record, so the plain signed numbers
    // share one parse. The pointers are good for this call only, which is why the table is not
    // static.
    const struct {
        const char* name;
        int32_t*    field;
    } numbers[] = {{"PSX_NET_SLOT", &cfg->slot},
                   {"PSX_NET_SLOTS", &cfg->slots},
                   {"PSX_NET_INPUT_PLAYER", &cfg->input_player},
                   {"PSX_NET_DELAY", &cfg->delay},
                   {"PSX_NET_PREDICTION", &cfg->prediction}};
    // A set variable overwrites its field even when it holds no digits: PSX_NET_DELAY=abc stores 0
    // and does not keep the default 2.
    for (const auto& n : numbers)
        if (const char* v = env_text(n.name)) *n.field = decimal(v);
    if (const char* v = env_text("PSX_NET_SESSION_ID")) cfg->match_id = decimal_u(v);
    if (const char* v = env_text("PSX_NET_BIND")) copy_address(cfg->bind, v);
    if (const char* v = env_text("PSX_NET_PEER")) copy_address(cfg->peer, v);
    // Only the listed spellings count; "Ice", for instance, leaves the transport as it was.
    if (const char* v = env_text("PSX_NET_TRANSPORT")) {
        if (std::strcmp(v, "ice") == 0 || std::strcmp(v, "ICE") == 0) cfg->transport = NETPLAY_TRANSPORT_ICE;
        else if (std::strcmp(v, "lan") == 0 || std::strcmp(v, "LAN") == 0) cfg->transport = NETPLAY_TRANSPORT_LAN;
    }
    // Like PSX_NETPLAY, this can turn the field on but not off.
    if (env_on(env_text("PSX_NET_FORCE_TURN"))) cfg->force_turn = 1;
    // The mode works in both directions, and an unknown word keeps the earlier choice.
    if (const char* v = env_text("PSX_NET_MODE")) {
        if (std::strcmp(v, "rollback") == 0 || std::strcmp(v, "rb") == 0) cfg->rollback = 1;
        else if (std::strcmp(v, "delay") == 0 || std::strcmp(v, "delay-sync") == 0) cfg->rollback = 0;
    }
    // Unlike the switches that can only turn on, this one and the next also clear: text starting
    // with '0' stores 0, other text stores 1.
    if (const char* v = env_text("PSX_NET_GUEST_MEMCARD")) cfg->guest_memcard = v[0] != '0' ? 1 : 0;
    if (const char* v = env_text("PSX_NET_HOST_SPECTATES")) cfg->host_spectates = v[0] != '0' ? 1 : 0;
    // This must stay after PSX_NET_MODE: whatever asked for rollback, the record leaves here
    // without it when the mod does not support it.
    if (psx_mod_netplay_rollback_supported() == 0) cfg->rollback = 0;
}

// Returns 1 when the argument at *i was used and leaves *i on the last argument consumed, so the
// caller's loop steps on as usual. With "--net-delay" at 3 and "5" at 4, *i becomes 4 and delay
// becomes 5. On 0, neither *i nor the record has changed.
int psx_netplay_apply_option(PsxNetplayConfig* cfg, int argc, char** argv, int* i)
{
    // The range of *i is tested before argv[*i] is read, so the order of these conditions matters.
    if (cfg == nullptr || argv == nullptr || i == nullptr || *i < 0 || *i >= argc || argv[*i] == nullptr) return 0;
    const char* a = argv[*i];
    if (std::strcmp(a, "--netplay") == 0) {
        cfg->enabled = 1;
        return 1;
    }
    // NONE marks an argument that is not one of the options with a value. A new option needs an
    // entry here, a comparison below and a case in the switch.
    enum { SLOT, INPUT_PLAYER, DELAY, SESSION, BIND, PEER, NONE } which = NONE;
    if (std::strcmp(a, "--net-slot") == 0) which = SLOT;
    else if (std::strcmp(a, "--net-input-player") == 0) which = INPUT_PLAYER;
    else if (std::strcmp(a, "--net-delay") == 0) which = DELAY;
    else if (std::strcmp(a, "--net-session-id") == 0) which = SESSION;
    else if (std::strcmp(a, "--net-bind") == 0) which = BIND;
    else if (std::strcmp(a, "--net-peer") == 0) which = PEER;
    // Without a value an option is ignored whole: it does not ask for netplay either.
    if (which == NONE || *i + 1 >= argc || argv[*i + 1] == nullptr) return 0;
    // The check above has proved that a next argument exists. It is taken as the value whatever it
    // looks like, even when it begins with "--".
    const char* v = argv[++*i];
    // Giving any option with its value asks for netplay, so "--netplay" is not needed beside it.
    cfg->enabled = 1;
    switch (which) {
    case SLOT: cfg->slot = std::atoi(v); break;
    case INPUT_PLAYER: cfg->input_player = std::atoi(v); break;
    case DELAY: cfg->delay = std::atoi(v); break;
    // The id is parsed as unsigned, so values above 2147483647 keep all their 32 bits.
    case SESSION: cfg->match_id = decimal_u(v); break;
    case BIND: copy_address(cfg->bind, v); break;
    case PEER: copy_address(cfg->peer, v); break;
    case NONE: break;
    }
    return 1;
}

// The work is done by the sio module; the result is a constant 1 and tells nothing about the pads.
int psx_netplay_release_pads(void)
{
    sio_netplay_canonicalize_session_pads();
    return 1;
}

//---- failure text -----------------------------------------------------------------------------------
static bool printable_ascii(const char* s, size_t len)
{
    // Tabs, line breaks and bytes from 0x80 up, and so all non-ASCII UTF-8, are refused. An empty
    // text passes, so the caller tests the length itself.
    for (size_t k = 0; k < len; k++)
        if (static_cast<unsigned char>(s[k]) < 0x20 || static_cast<unsigned char>(s[k]) > 0x7E) return false;
    return true;
}

// The pieces are prepared first, then one message is chosen: a missing library wins over any code,
// and kind counts only for NETPLAY_START_LOCAL_FAILED. With a non-null out and a size above 0, out
// ends up terminated, cut if it is too small.
void netplay_start_failure_text(int code, int have_library, const char* bind, const char* peer, int kind,
                                int system_error, const char* system_text, char* out, size_t out_size)
{
    if (out == nullptr || out_size == 0) return;
    out[0] = '\0';
    if (bind == nullptr) bind = "";
    if (peer == nullptr) peer = "";

    // Host and port: split at the last ':' when the host part fits its buffer.
    char host[64] = "", port[64] = "";
    // Searching from the end keeps earlier colons in the host: "[::1]:7777" gives "[::1]" and
    // "7777". Without a colon both pieces stay empty.
    if (const char* colon = std::strrchr(bind, ':')) {
        const size_t host_len = static_cast<size_t>(colon - bind);
        // The strict comparison leaves a byte for the terminator: a host of 63 characters is split
        // off, one of 64 leaves host and port empty.
        if (host_len < sizeof host) {
            std::memcpy(host, bind, host_len);
            host[host_len] = '\0';
            std::snprintf(port, sizeof port, "%.63s", colon + 1);
            if (host[0] == '\0') std::snprintf(host, sizeof host, "%s", "0.0.0.0");
        }
    }

    // Large enough for the longest case: 14 characters before the number, up to 11 for the number,
    // 2 for ": ", 80 of text, the bracket and the terminator make 109.
    char sys[112];
    const size_t sys_len = system_text != nullptr ? std::strlen(system_text) : 0;
    // Text that is too long or not printable is dropped whole, not cut, and the number alone
    // remains.
    if (sys_len > 0 && sys_len <= 80 && printable_ascii(system_text, sys_len))
        std::snprintf(sys, sizeof sys, "(system error %d: %s)", system_error, system_text);
    else
        std::snprintf(sys, sizeof sys, "(system error %d)", system_error);

    if (have_library == 0) {
        std::snprintf(out, out_size, "%s", "This build has no netplay: it was built without the netplay library.");
        return;
    }
    if (code == NETPLAY_START_LOCAL_FAILED) {
        switch (kind) {
        // The three recognised groups of codes get advice and show only the number; any other code
        // falls to the last branch, which adds the system text through sys.
        case NETPLAY_FAIL_KIND_UDP_PORT:
            // Access denied, address in use, address not available: POSIX, the
            // other POSIX family and Windows sockets, so either transport's codes map.
            if (system_error == 13 || system_error == 10013)
                std::snprintf(out, out_size,
                              "Netplay could not open UDP port %.5s on %.15s (system error %d). The operating system "
                              "does not allow this port. Choose another port and start again.",
                              port, host, system_error);
            else if (system_error == 48 || system_error == 98 || system_error == 10048)
                std::snprintf(out, out_size,
                              "Netplay could not open UDP port %.5s on %.15s (system error %d). Another program or the "
                              "operating system holds that port. Choose another port and start again.",
                              port, host, system_error);
            else if (system_error == 49 || system_error == 99 || system_error == 10049)
                std::snprintf(out, out_size,
                              "Netplay could not listen on %.15s (system error %d). That address is not one of this "
                              "computer's addresses. Check the listen address and start again.",
                              host, system_error);
            else
                std::snprintf(out, out_size, "Netplay could not open UDP port %.5s on %.15s %s.", port, host, sys);
            return;
        case NETPLAY_FAIL_KIND_SOCKET:
            std::snprintf(out, out_size, "Netplay could not open a network socket %s.", sys);
            return;
        // The listen address is quoted unsplit, so one without a ':' still appears as it was
        // given.
        case NETPLAY_FAIL_KIND_LISTEN_ADDRESS:
            std::snprintf(out, out_size,
                          "Netplay could not start: \"%.60s\" is not an address and a port to listen on.", bind);
            return;
        case NETPLAY_FAIL_KIND_PEER_ADDRESS:
            std::snprintf(out, out_size,
                          "Netplay could not start: the other player's address \"%.60s\" could not be used.", peer);
            return;
        // Kinds without a case of their own end here, so a new kind still yields a message.
        default:
            std::snprintf(out, out_size, "Netplay could not start its connection on %.60s.", bind);
            return;
        }
    }
    if (code == NETPLAY_START_ONLINE_FAILED)
        std::snprintf(out, out_size, "%s", "Netplay could not start the online connection.");
    else
        std::snprintf(out, out_size, "Netplay could not start (code %d).", code);
}

//---- exit texts ---------------------------------------------------------------------------------------
static const struct {
    const char* reason;
    const char* text;
} k_reasons[] = {
    {"netplay_boot_mismatch",
     "The match ended: the players' consoles started differently (different BIOS image or boot settings)."},
    {"netplay_peer_disconnect", "The match ended: the other player left or stopped responding."},
    {"netplay_load_failed", "The match ended: a player could not load the shared save state."},
    {"netplay_load_stall", "The match ended: loading the shared save state timed out."},
    {"netplay_link_stall", "The match ended: could not connect to the other player in time."},
    {"netplay_admit_stall", "The match ended: the players' games stopped running in step."},
};

// The match is exact. The returned text is static and must not be freed; null, for a null or
// unknown reason, lets the caller tell that there is no fixed text.
const char* netplay_exit_reason_text(const char* reason)
{
    if (reason == nullptr) return nullptr;
    for (const auto& r : k_reasons)
        if (std::strcmp(r.reason, reason) == 0) return r.text;
    return nullptr;
}

// A first_ms of 0 means the hold has not begun, so it never becomes final. From 0xFFFFFF00 to
// 0x00000100 the difference is 512, which ends a hold of 500.
int netplay_boot_mismatch_final(uint32_t first_ms, uint32_t now_ms, uint32_t hold_ms)
{
    return first_ms != 0 && now_ms - first_ms >= hold_ms ? 1 : 0;   // unsigned: survives a wrap
}

//---- Start diagnostics ----------------------------------------------------------------------------------
enum StartSwitch {
    // These values index both k_switches and StartDiagState::on, so the order here must match the
    // table's. A new switch also needs one more -1 in the initialiser of s_diag: a missing one
    // would be 0, which reads as already found off.
    SW_BISECT,
    SW_NO_GC_UPDATE,
    SW_NO_TIPHOLD,
    SW_NO_CATCHUP,
    SW_NO_REPLAY,
    SW_SPIN,
    SW_CONSUMER,
    SW_COUNT
};
static const struct {
    const char* name;
    const char* banner;   // written when first found on; null: nothing
} k_switches[SW_COUNT] = {
    {"PSX_START_BISECT",
     "vandrosel: start-bisect ON (PSX_START_BISECT=1 \xE2\x80\x94 every SDL/cap/stage/sio Start sample; hold Start 1s "
     "offline + online; compare streams)\n"},
    {"PSX_START_BISECT_NO_GC_UPDATE_IN_ADMIT", "vandrosel: start-bisect NO GameControllerUpdate in admit spin\n"},
    {"PSX_START_BISECT_NO_TIPHOLD_CAPTURE", "vandrosel: start-bisect NO TipHold capture refresh\n"},
    {"PSX_START_BISECT_NO_CATCHUP", "vandrosel: start-bisect NO catch-up budget\n"},
    {"PSX_START_BISECT_NO_REPLAY_PRODUCE", "vandrosel: start-bisect NO Replay tip produce\n"},
    {"PSX_START_BISECT_SPIN", nullptr},
    {"PSX_START_CONSUMER",
     "vandrosel: start-consumer ON (PSX_START_CONSUMER=1 \xE2\x80\x94 per-sim Start bit at SIO apply; hold Start "
     "offline + online; compare game-visible timelines)\n"},
};

// Shared by all the Start diagnostics below, without a lock. The line counters number the written
// lines, and each slot remembers what its last line reported.
struct StartDiagState {
    int      on[SW_COUNT];        // see (3)
    uint32_t bisect_lines;
    uint32_t consumer_frames;
    uint32_t consumer_lines;
    struct {
        uint32_t last_sim;
        int      last_start;
        // 0 until the slot has written its first line; until then last_sim and last_start mean
        // nothing.
        int      seen;
    } slot[2];
};
static StartDiagState s_diag = {{-1, -1, -1, -1, -1, -1, -1}, 0, 0, 0, {}};

void psx_start_diag_reset(void)
{
    // The fresh value sets every switch to 0, which means off, so the loop must put back -1. The
    // next query then reads the environment again and may repeat its banner, and the line numbers
    // restart at 1.
    s_diag = StartDiagState{};
    for (int& v : s_diag.on) v = -1;
}

// Only exactly "1" turns a switch on, stricter than env_on. The answer is kept, so a later change
// of the environment shows only after psx_start_diag_reset.
static int start_switch(StartSwitch which)
{
    if (s_diag.on[which] < 0) {
        const char* v = std::getenv(k_switches[which].name);
        s_diag.on[which] = v != nullptr && std::strcmp(v, "1") == 0 ? 1 : 0;
        if (s_diag.on[which] && k_switches[which].banner != nullptr) {
            std::fputs(k_switches[which].banner, stderr);
            std::fflush(stderr);
        }
    }
    return s_diag.on[which];
}

// Each of these queries may write its banner to stderr on the first call that finds the switch on.
int psx_start_bisect_enabled(void) { return start_switch(SW_BISECT); }
int psx_start_bisect_no_gc_update_in_admit(void) { return start_switch(SW_NO_GC_UPDATE); }
int psx_start_bisect_no_tiphold_capture(void) { return start_switch(SW_NO_TIPHOLD); }
int psx_start_bisect_no_catchup(void) { return start_switch(SW_NO_CATCHUP); }
int psx_start_bisect_no_replay_produce(void) { return start_switch(SW_NO_REPLAY); }
int psx_start_bisect_spin_log(void) { return start_switch(SW_SPIN); }
int psx_start_consumer_enabled(void) { return start_switch(SW_CONSUMER); }

// Three states: a negative sample prints as "na", 0 as "0" and any other value as "1".
static const char* tri(int v) { return v < 0 ? "na" : (v != 0 ? "1" : "0"); }

void psx_start_bisect_log(const char* path, uint32_t sim, int sdl, int cap, int deb, int sio, int latch, int tip_hold,
                          int resim)
{
    if (!psx_start_bisect_enabled()) return;
    // Counted only while the switch is on, so the n= numbers in the log have no gaps.
    s_diag.bisect_lines++;
    std::fprintf(stderr,
                 "vandrosel: start-bisect n=%u mode=%s path=%s wall_ms=%u sim=%u sdl=%s cap=%s deb=%s sio=%s latch=%d "
                 "tip_hold=%d resim=%d\n",
                 s_diag.bisect_lines, "offline", path != nullptr ? path : "?", static_cast<uint32_t>(plat_tick_ms()),
                 sim, tri(sdl), tri(cap), tri(deb), tri(sio), latch != 0, tip_hold != 0, resim != 0);
    std::fflush(stderr);
}

// Yields 1, 2, 3 and so on while the switch is on. While it is off the result is 0 and the count
// stands still.
uint32_t psx_start_consumer_offline_frame(void)
{
    return psx_start_consumer_enabled() ? ++s_diag.consumer_frames : 0;
}

// Writes a line when Start changed or sim differs from the slot's last line. Starting fresh: sim
// 10 released writes a line, the same again writes nothing, sim 10 pressed writes a down arrow,
// sim 11 still pressed writes "-".
void psx_start_consumer_note(int slot, uint32_t sim, uint16_t buttons)
{
    // The slot test guards the two-entry array; other slots are ignored without a line.
    if (!psx_start_consumer_enabled() || slot < 0 || slot > 1) return;
    auto& st = s_diag.slot[slot];
    // So 0xFFFF, nothing pressed, gives 0 and 0xFFF7 gives 1.
    const int start = (buttons & 0x0008u) == 0 ? 1 : 0;   // Start is bit 3, active low
    const char* edge = "-";
    // The first note of a slot has nothing to compare with, so it is written with the edge "-"
    // even if Start is already down.
    if (st.seen) {
        if (start != st.last_start) edge = start ? "\xE2\x86\x93" : "\xE2\x86\x91";
        else if (sim == st.last_sim) return;   // nothing new on this tick
    }
    s_diag.consumer_lines++;
    std::fprintf(stderr,
                 "vandrosel: start-consumer n=%u mode=%s sim=%u slot=%d start=%d edge=%s buttons=%04x wall_ms=%u "
                 "resim=%d\n",
                 s_diag.consumer_lines, "offline", sim, slot, start, edge, static_cast<unsigned>(buttons),
                 static_cast<uint32_t>(plat_tick_ms()), 0);
    std::fflush(stderr);
    // Reached only when a line was written. A skipped call carried the same sim and Start state,
    // so nothing is lost by not storing it.
    st.last_sim = sim;
    st.last_start = start;
    st.seen = 1;
}
