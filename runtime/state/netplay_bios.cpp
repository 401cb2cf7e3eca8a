// netplay_bios.cpp - what a match agrees on before and while it runs: one
// BIOS every player can boot, the hub's mapping of connections to match
// slots, the transport choice, and the normal form of the 8-byte pad record
// peers exchange.
//
// Pure functions: no state, no allocation. Only the pad normal form runs in
// this build (from the admission barrier); the rest waits for a lobby client.
//
// Design notes
//  (1) The agreement records only the first break of unanimity: a missing
//      player or dump names that player alone, a CRC mismatch names the first
//      dump's owner and the player that differs.
//  (2) Stick bytes within 105..151 of the centre snap to 128, so two peers
//      whose pads rest a little off centre send the same record.
// Sections: BIOS agreement, seat mapping, transport, pad record.
#include <cstdio>

#include "psx_bios_backend.h"   // psx_known_bios_images
#include "psx_netplay_front.h"

//---- BIOS agreement -----------------------------------------------------------------------------------
NetplayBiosResult netplay_bios_settle(NetplayBiosResult* out, const NetplayBiosPlayer* players, int count)
{
    NetplayBiosResult r{NETPLAY_BIOS_OPENBIOS, 0, -1, -1};
    if (players != nullptr && count > 0) {
        bool all_openbios = true, any_asks = false, veto = false, unanimous = true;
        int first_dump = -1;
        for (int k = 0; k < count; k++) {
            const NetplayBiosPlayer& p = players[k];
            const bool dump = p.present && p.has_dump && p.dump_crc != 0;
            if (p.present) {
                all_openbios = all_openbios && p.has_openbios;
                any_asks = any_asks || p.asks_openbios;
                veto = veto || (!p.asks_openbios && p.keeps_dump && p.has_dump);
            }
            if (!dump) {
                if (unanimous) {
                    unanimous = false;
                    r.refuse_a = k;
                }
            } else if (first_dump < 0) {
                first_dump = k;
            } else if (p.dump_crc != players[first_dump].dump_crc && unanimous) {
                unanimous = false;
                r.refuse_a = first_dump;
                r.refuse_b = k;
            }
        }
        if (unanimous) {
            r.refuse_a = r.refuse_b = -1;
            if (!(any_asks && !veto && all_openbios)) {
                r.verdict = NETPLAY_BIOS_DUMP;
                r.crc = players[first_dump].dump_crc;
            }
        } else if (all_openbios) {
            r.refuse_a = r.refuse_b = -1;
        } else {
            r.verdict = NETPLAY_BIOS_REFUSED;
        }
    }
    if (out != nullptr) *out = r;
    return r;
}

const char* netplay_bios_token(uint32_t verdict)
{
    return verdict == NETPLAY_BIOS_OPENBIOS ? "openbios" : verdict == NETPLAY_BIOS_DUMP ? "scph1001" : "";
}

void netplay_bios_format_crc(uint32_t crc, char* buf, size_t size)
{
    if (buf == nullptr || size == 0) return;
    if (crc == 0) buf[0] = '\0';
    else std::snprintf(buf, size, "%08x", crc);
}

static int hex_digit(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

uint32_t netplay_bios_parse_crc(const char* text)
{
    if (text == nullptr) return 0;
    const char* p = text;
    while (*p == ' ' || *p == '\t') p++;
    uint32_t v = 0;
    for (int k = 0; k < 8; k++, p++) {
        const int d = hex_digit(*p);
        if (d < 0) return 0;
        v = v << 4 | static_cast<uint32_t>(d);
    }
    for (; *p != '\0'; p++)
        if (*p != ' ' && *p != '\t' && *p != '\n' && *p != '\r') return 0;
    return v;
}

void netplay_bios_describe_crc(uint32_t crc, char* buf, size_t size)
{
    if (buf == nullptr || size == 0) return;
    for (const auto& img : psx_known_bios_images)
        if (img.crc32 == crc) {
            std::snprintf(buf, size, "%s", img.label);
            return;
        }
    std::snprintf(buf, size, "BIOS %08x", crc);
}

void netplay_bios_describe_refusal(const NetplayBiosResult* result, const NetplayBiosPlayer* players, int count,
                                   char* buf, size_t size)
{
    if (buf == nullptr || size == 0) return;
    buf[0] = '\0';
    if (result == nullptr || result->verdict != NETPLAY_BIOS_REFUSED) return;
    const int a = result->refuse_a, b = result->refuse_b;
    if (players != nullptr && a >= 0 && b >= 0 && a < count && b < count) {
        char name_a[32], name_b[32];
        netplay_bios_describe_crc(players[a].dump_crc, name_a, sizeof name_a);
        netplay_bios_describe_crc(players[b].dump_crc, name_b, sizeof name_b);
        std::snprintf(buf, size,
                      "Players use different BIOS images (%s and %s), and not everyone has OpenBIOS. Use the same "
                      "BIOS dump.",
                      name_a, name_b);
        return;
    }
    std::snprintf(buf, size, "%s",
                  "A player has no usable BIOS dump for this game (or an older build), and not everyone has OpenBIOS.");
}

//---- seat mapping -------------------------------------------------------------------------------------
static int map_fail(int32_t* error, int32_t code)
{
    if (error != nullptr) *error = code;
    return -1;
}

int psx_ice_hub_map_seats(const int32_t* seat_ids, int use_table, int slot_count, int offset, const int32_t* connected,
                          int n, int32_t* slots_out, int32_t* error)
{
    if (connected == nullptr || slots_out == nullptr || n < 1 || n > 8 || slot_count < 2 || slot_count > 32 ||
        (use_table && seat_ids == nullptr))
        return map_fail(error, ICE_HUB_MAP_BAD_ARGUMENTS);
    if (error != nullptr) *error = ICE_HUB_MAP_OK;
    bool taken[32] = {};
    for (int k = 0; k < n; k++) {
        const int32_t seat = connected[k];
        if (seat < 0) return map_fail(error, ICE_HUB_MAP_NO_SLOT);   // the list ended too early
        for (int j = 0; j < k; j++)
            if (connected[j] == seat) return map_fail(error, ICE_HUB_MAP_DUPLICATE);
        int32_t slot = -1;
        if (use_table) {
            for (int s = 1; s < slot_count && slot < 0; s++)
                if (seat_ids[s] == seat) slot = s;
            if (slot < 0) return map_fail(error, ICE_HUB_MAP_NO_SLOT);
        } else {
            slot = offset ? seat + 1 : seat;
        }
        if (slot <= 0 || slot >= slot_count) return map_fail(error, ICE_HUB_MAP_NO_SLOT);
        if (taken[slot]) return map_fail(error, ICE_HUB_MAP_DUPLICATE);
        taken[slot] = true;
        slots_out[k] = slot;
    }
    for (int s = 1; s < slot_count; s++)
        if (!taken[s]) return map_fail(error, ICE_HUB_MAP_UNFILLED);
    return 0;
}

const char* psx_ice_hub_map_error_text(int32_t code)
{
    switch (code) {
    case ICE_HUB_MAP_OK: return "ok";
    case ICE_HUB_MAP_BAD_ARGUMENTS: return "bad arguments";
    case ICE_HUB_MAP_NO_SLOT: return "a connected seat holds no session slot";
    case ICE_HUB_MAP_DUPLICATE: return "two connections for one seat";
    case ICE_HUB_MAP_UNFILLED: return "a session slot has no connection";
    default: return "unknown";
    }
}

//---- transport ------------------------------------------------------------------------------------------
int psx_transport_decide(int32_t requested, int f1, int f2, int f3, int f4, int f5, int f6)
{
    if (f1) return f6 && requested != NETPLAY_TRANSPORT_LAN ? 2 : -1;
    if (f2 || requested == NETPLAY_TRANSPORT_LAN) return 0;
    if (f3 || f4) return f5 ? 0 : -1;
    if (requested == NETPLAY_TRANSPORT_ICE && f6) return 1;
    return 0;
}

//---- pad record -----------------------------------------------------------------------------------------
static uint8_t snap_centre(uint8_t v) { return v >= 105 && v <= 151 ? 128 : v; }   // see (2)

void psx_netplay_normalize_pad(PsxNetPad* pad)
{
    if (pad == nullptr) return;
    pad->connected = 1;
    if (pad->type > NETPAD_NEGCON) pad->type = NETPAD_DIGITAL;
    if (pad->type == NETPAD_DIGITAL) {
        pad->lx = pad->ly = pad->rx = pad->ry = 0x80;
    } else if (pad->type == NETPAD_NEGCON) {
        pad->lx = snap_centre(pad->lx);   // the twist; the analog buttons keep their travel
    } else {
        pad->lx = snap_centre(pad->lx);
        pad->ly = snap_centre(pad->ly);
        pad->rx = snap_centre(pad->rx);
        pad->ry = snap_centre(pad->ry);
    }
}
