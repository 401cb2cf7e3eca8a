// psx_netplay_front.h - the netplay front: the match configuration record,
// its defaults, environment and command-line options, the user texts of a
// failed start and of a match's end, the boot-mismatch hold, the Start-button
// diagnostics, the BIOS agreement, the hub's seat mapping, the transport
// choice and the 8-byte pad record peers exchange.
//
// Host start-up fills PsxNetplayConfig (defaults, environment, command line,
// launcher match) and hands it to psx_netplay_start (psx_netplay.h), which in
// this build always fails. Everything here accepts null pointers and then does
// nothing or answers neutrally. Emulation thread only; times are host ms.
#pragma once
#include <cstddef>
#include <cstdint>

//---- the configuration record ----------------------------------------------------------------------
// One record per process, zero-filled before the defaults, so every text is
// terminated and every unnamed word starts at 0. Fields in this order.
struct PsxNetplayConfig {
    int32_t  enabled;            // netplay requested
    int32_t  slot;               // local slot in the match
    int32_t  launch_flag1;       // launcher match word, read by no one in this build
    int32_t  launch_value2;      // launcher match word, read by no one in this build
    int32_t  host_spectates;
    int32_t  seat_map_valid;     // the seat map came with the launcher match
    int32_t  seat_map[9];        // -1 each when the match carries no seat map
    int32_t  slots;              // slots in the match
    int32_t  seat_total;         // launcher match; its value of 0 or less reads as slots
    int32_t  mask;
    int32_t  input_player;       // -1: the default player
    int32_t  delay;              // frames of input delay
    int32_t  prediction;         // frames of prediction window
    int32_t  launch_flag3;       // launcher match word, read by no one in this build
    int32_t  launch_flag4;       // launcher match word; the ICE hub probe tests it first
    int32_t  ice_hub;
    int32_t  force_turn;         // TURN relay only
    int32_t  transport;          // 0 not chosen, 1 ICE, 2 LAN
    int32_t  rollback;           // 1 rollback, 0 delay-based lockstep
    int32_t  guest_memcard;
    char     match_profile[65];  // empty or 64 lower-case hex digits
    uint32_t match_id;
    char     bind[64];           // "host:port", at most 63 characters
    char     peer[64];           // at most 63 characters
};

enum : int32_t {
    NETPLAY_TRANSPORT_NONE = 0,
    NETPLAY_TRANSPORT_ICE = 1,
    NETPLAY_TRANSPORT_LAN = 2,
};

// Zero-fills, then slots 2, input player -1, delay 2, prediction 4, match 1,
// bind "0.0.0.0:7777".
void psx_netplay_config_defaults(PsxNetplayConfig* cfg);
// PSX_NETPLAY and the PSX_NET_* variables over the record; rollback is forced
// off when the title netplay profile refuses it.
void psx_netplay_apply_env(PsxNetplayConfig* cfg);
// One command-line option at argv[*i]: 1 when it is a netplay option (its
// value consumed, *i advanced past it), 0 when it is not one or its value is
// missing (the option is then ignored and nothing changes).
int  psx_netplay_apply_option(PsxNetplayConfig* cfg, int argc, char** argv, int* i);

//---- start and end texts ---------------------------------------------------------------------------
// Failure codes and kinds a transport reports through psx_netplay_start.
enum : int32_t {
    NETPLAY_START_LOCAL_FAILED = -3,    // bind, socket, addresses
    NETPLAY_START_ONLINE_FAILED = -4,
    NETPLAY_FAIL_KIND_UDP_PORT = 1,
    NETPLAY_FAIL_KIND_LISTEN_ADDRESS = 2,
    NETPLAY_FAIL_KIND_SOCKET = 3,
    NETPLAY_FAIL_KIND_PEER_ADDRESS = 4,
};
// The player's text for a failed start into out (nothing when out is null or
// out_size 0); always terminated.
void netplay_start_failure_text(int code, int have_library, const char* bind, const char* peer, int kind,
                                int system_error, const char* system_text, char* out, size_t out_size);
// The text for a reason a match ended, or null for a null or unknown code.
const char* netplay_exit_reason_text(const char* reason);
// 1 when a boot mismatch first seen at first_ms (0: none) has lasted hold_ms by now_ms.
int netplay_boot_mismatch_final(uint32_t first_ms, uint32_t now_ms, uint32_t hold_ms);
inline constexpr uint32_t NETPLAY_BOOT_MISMATCH_HOLD_MS = 3000;
// Architecture text ("off") into text, both counts 0; returns 0.
// (Declared with the transport in psx_netplay.h.)
// The pads of the session back to their canonical idle state; 1.
int psx_netplay_release_pads(void);

//---- Start-button diagnostics ------------------------------------------------------------------------
// Each switch is read once from its variable and on only for exactly "1".
int      psx_start_bisect_enabled(void);                 // PSX_START_BISECT
int      psx_start_bisect_no_gc_update_in_admit(void);   // PSX_START_BISECT_NO_GC_UPDATE_IN_ADMIT
int      psx_start_bisect_no_tiphold_capture(void);      // PSX_START_BISECT_NO_TIPHOLD_CAPTURE
int      psx_start_bisect_no_catchup(void);              // PSX_START_BISECT_NO_CATCHUP
int      psx_start_bisect_no_replay_produce(void);       // PSX_START_BISECT_NO_REPLAY_PRODUCE
int      psx_start_bisect_spin_log(void);                // PSX_START_BISECT_SPIN
int      psx_start_consumer_enabled(void);               // PSX_START_CONSUMER
// One sample: path, sim tick, the host's, captured, debounced and serial-port
// Start states (1 pressed, 0 released, negative unknown: "na"), then latch,
// tip-hold and resim flags.
void     psx_start_bisect_log(const char* path, uint32_t sim, int sdl, int cap, int deb, int sio, int latch,
                              int tip_hold, int resim);
uint32_t psx_start_consumer_offline_frame(void);   // 1, 2, 3 ... per call while on; 0 when off
// The Start bit (bit 3, active low) of slot 0 or 1 at a sim tick; a line per edge or new tick.
void     psx_start_consumer_note(int slot, uint32_t sim, uint16_t buttons);
// Forgets the cached switches, counters and notes (tests).
void     psx_start_diag_reset(void);

//---- BIOS agreement ------------------------------------------------------------------------------------
// The known retail images (psx_known_bios_images) are psx_bios_backend.h's table.


// One player's BIOS facts, six words in this order.
struct NetplayBiosPlayer {
    uint32_t present;
    uint32_t has_openbios;
    uint32_t has_dump;
    uint32_t asks_openbios;
    uint32_t dump_crc;        // 0 = none
    uint32_t keeps_dump;      // with a dump, vetoes the OpenBIOS choice
};
enum : uint32_t { NETPLAY_BIOS_OPENBIOS = 0, NETPLAY_BIOS_DUMP = 1, NETPLAY_BIOS_REFUSED = 2 };
struct NetplayBiosResult {
    uint32_t verdict;         // NETPLAY_BIOS_*
    uint32_t crc;             // the agreed dump's CRC-32 (verdict 1), else 0
    int32_t  refuse_a;        // first player of the refusal, -1 none
    int32_t  refuse_b;        // second player of the refusal, -1 none
};
// Fills *out (when given) and returns the same result.
NetplayBiosResult netplay_bios_settle(NetplayBiosResult* out, const NetplayBiosPlayer* players, int count);
const char* netplay_bios_token(uint32_t verdict);   // "openbios", "scph1001" or ""
void        netplay_bios_format_crc(uint32_t crc, char* buf, size_t size);   // "%08x", "" for 0
uint32_t    netplay_bios_parse_crc(const char* text);                        // 0 when not eight hex digits
void        netplay_bios_describe_crc(uint32_t crc, char* buf, size_t size);
void        netplay_bios_describe_refusal(const NetplayBiosResult* result, const NetplayBiosPlayer* players,
                                          int count, char* buf, size_t size);

//---- seats and transport -----------------------------------------------------------------------------
enum : int32_t {
    ICE_HUB_MAP_OK = 0,
    ICE_HUB_MAP_BAD_ARGUMENTS = 1,
    ICE_HUB_MAP_NO_SLOT = 2,
    ICE_HUB_MAP_DUPLICATE = 3,
    ICE_HUB_MAP_UNFILLED = 4,
};
// Maps n connected seats to match slots 1..slot_count-1; 0, or -1 with *error set.
int psx_ice_hub_map_seats(const int32_t* seat_ids, int use_table, int slot_count, int offset, const int32_t* connected,
                          int n, int32_t* slots_out, int32_t* error);
const char* psx_ice_hub_map_error_text(int32_t code);
int psx_transport_decide(int32_t requested, int f1, int f2, int f3, int f4, int f5, int f6);

//---- the pad record ------------------------------------------------------------------------------------
enum : uint8_t { NETPAD_DIGITAL = 0, NETPAD_ANALOG = 1, NETPAD_JOGCON = 2, NETPAD_NEGCON = 3 };
// What netplay exchanges and what the host writes into the serial port's pad.
struct PsxNetPad {
    uint16_t buttons;     // the console's pad word, active low; 0xFFFF = nothing pressed
    uint8_t  lx, ly;      // left stick, 0x80 centre (NeGcon: twist, third analog value)
    uint8_t  rx, ry;      // right stick (NeGcon: first and second analog values)
    uint8_t  type;        // NETPAD_*
    uint8_t  connected;   // present: 1 when the record comes from a live device
};
static_assert(sizeof(PsxNetPad) == 8, "the pad record peers exchange is 8 bytes");
void psx_netplay_normalize_pad(PsxNetPad* pad);
