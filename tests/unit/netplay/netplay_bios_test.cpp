// netplay_bios_test.cpp - the BIOS agreement with its texts and CRC forms,
// the hub's seat mapping, the transport table and the pad normal form.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "psx_netplay_front.h"

namespace {

constexpr uint32_t kCrcA = 0x37157331u;   // SCPH-1001
constexpr uint32_t kCrcB = 0x8D8CB7E4u;   // SCPH-5501
constexpr uint32_t kCrcC = 0x12345678u;   // not a known image

// present, has OpenBIOS, has dump, asks OpenBIOS, CRC, keeps dump
NetplayBiosPlayer player(uint32_t present, uint32_t openbios, uint32_t crc, uint32_t asks = 0, uint32_t keeps = 0)
{
    // The dump flag follows from the CRC, so a CRC of 0 stands for a player without a dump. The
    // parameters are ordered differently from the record: the CRC comes third here and the request
    // fourth, so player(1, 1, kCrcA, 1) asks for OpenBIOS.
    return {present, openbios, crc != 0 ? 1u : 0u, asks, crc, keeps};
}

TEST(NetplayBios, Agreement)
{
    // A wanted result reads verdict, CRC, then the two refused players. Verdict 0 is OpenBIOS, 1
    // the shared dump and 2 a refusal; -1 means no player is named. With CRCs A, B and C the first
    // break lies between players 0 and 1, so player 2 is not mentioned.
    const struct {
        const char* why;
        std::vector<NetplayBiosPlayer> players;
        NetplayBiosResult want;
    } cases[] = {
        {"equal dumps, no request: the dump", {player(1, 1, kCrcA), player(1, 1, kCrcA)}, {1, kCrcA, -1, -1}},
        {"one request, no veto, all with OpenBIOS", {player(1, 1, kCrcA, 1), player(1, 1, kCrcA)}, {0, 0, -1, -1}},
        {"a veto keeps the dump", {player(1, 1, kCrcA, 1), player(1, 1, kCrcA, 0, 1)}, {1, kCrcA, -1, -1}},
        {"a request without OpenBIOS everywhere keeps the dump", {player(1, 1, kCrcA, 1), player(1, 0, kCrcA)},
         {1, kCrcA, -1, -1}},
        {"player 0 absent", {player(0, 0, 0), player(1, 0, kCrcA)}, {2, 0, 0, -1}},
        {"three CRCs: only the first break", {player(1, 0, kCrcA), player(1, 0, kCrcB), player(1, 0, kCrcC)},
         {2, 0, 0, 1}},
        {"no dump but OpenBIOS everywhere", {player(1, 1, 0), player(1, 1, kCrcA)}, {0, 0, -1, -1}},
        {"no players", {}, {0, 0, -1, -1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        // No expected result contains a 9, so the check on out.verdict below fails if the function
        // only returns its result and leaves the record untouched.
        NetplayBiosResult out{9, 9, 9, 9};
        const NetplayBiosResult r =
            netplay_bios_settle(&out, c.players.empty() ? nullptr : c.players.data(), static_cast<int>(c.players.size()));
        EXPECT_EQ(r.verdict, c.want.verdict);
        EXPECT_EQ(r.crc, c.want.crc);
        EXPECT_EQ(r.refuse_a, c.want.refuse_a);
        EXPECT_EQ(r.refuse_b, c.want.refuse_b);
        EXPECT_EQ(out.verdict, r.verdict);
    }
}

TEST(NetplayBios, TextsAndCrcForms)
{
    EXPECT_STREQ(netplay_bios_token(0), "openbios");
    EXPECT_STREQ(netplay_bios_token(1), "scph1001");
    EXPECT_STREQ(netplay_bios_token(2), "");

    // Eight lowercase digits, except for 0, which means no dump and gives an empty text.
    char buf[96];
    netplay_bios_format_crc(0xABCDEF01u, buf, sizeof buf);
    EXPECT_STREQ(buf, "abcdef01");
    netplay_bios_format_crc(0, buf, sizeof buf);
    EXPECT_STREQ(buf, "");
    // A known CRC is shown by its model name, any other as "BIOS" and its hexadecimal digits.
    netplay_bios_describe_crc(kCrcB, buf, sizeof buf);
    EXPECT_STREQ(buf, "SCPH-5501");
    netplay_bios_describe_crc(kCrcC, buf, sizeof buf);
    EXPECT_STREQ(buf, "BIOS 12345678");

    // Blanks and line ends around the number are skipped and either letter case is read, but
    // exactly eight hexadecimal digits must remain. Failure is reported as 0, so "00000000" gives
    // the same answer as unreadable text.
    const struct {
        const char* text;
        uint32_t want;
    } crcs[] = {{" \t8D8CB7e4 \r\n", 0x8D8CB7E4u}, {"1234567", 0}, {"123456789", 0}, {"1234567g", 0},
                {"12345678 x", 0},                {"00000000", 0}, {"", 0},            {nullptr, 0}};
    for (const auto& c : crcs) {
        SCOPED_TRACE(c.text != nullptr ? c.text : "(null)");
        EXPECT_EQ(netplay_bios_parse_crc(c.text), c.want);
    }

    // Different CRCs and no OpenBIOS make the verdict 2 with players 0 and 1 refused, so the text
    // can name both images. The null output pointer is allowed because the result is also
    // returned.
    const NetplayBiosPlayer mismatch[] = {player(1, 0, kCrcA), player(1, 0, kCrcC)};
    NetplayBiosResult r = netplay_bios_settle(nullptr, mismatch, 2);
    char text[200];
    netplay_bios_describe_refusal(&r, mismatch, 2, text, sizeof text);
    EXPECT_EQ(std::string(text), "Players use different BIOS images (SCPH-1001 and BIOS 12345678), and not everyone "
                                 "has OpenBIOS. Use the same BIOS dump.");
    // Player 0 has no dump, so only refuse_a is set and the text speaks of one player instead of
    // comparing two images.
    const NetplayBiosPlayer missing[] = {player(1, 0, 0), player(1, 0, kCrcA)};
    r = netplay_bios_settle(nullptr, missing, 2);
    netplay_bios_describe_refusal(&r, missing, 2, text, sizeof text);
    EXPECT_EQ(std::string(text), "A player has no usable BIOS dump for this game (or an older build), and not everyone "
                                 "has OpenBIOS.");
    // The same record with its verdict changed to 1 gives an empty text, as there is no refusal to
    // explain.
    r.verdict = 1;
    netplay_bios_describe_refusal(&r, missing, 2, text, sizeof text);
    EXPECT_STREQ(text, "");
}

TEST(NetplaySeats, MappingAndErrors)
{
    // The index is the session slot and the value is the seat that holds it. Connected seats 9, 7
    // and 5 therefore map to slots 3, 1 and 2, and seat 8 is found nowhere.
    const int32_t table[4] = {-1, 7, 5, 9};
    // Without a table the slot is seat plus offset: seats {1, 0} with offset 1 give {2, 1}. Slot 0
    // belongs to the hub, and every other slot needs exactly one connection. For seats {1, 1} the
    // duplicate is reported, although slot 2 is empty as well.
    const struct {
        const char* why;
        const int32_t* seat_ids;
        int use_table, slot_count, offset;
        std::vector<int32_t> connected;
        int n;
        int32_t want_error;
        std::vector<int32_t> want_slots;
    } cases[] = {
        {"seats {1, 2}", nullptr, 0, 3, 0, {1, 2}, 2, ICE_HUB_MAP_OK, {1, 2}},
        {"seats {1, 1}", nullptr, 0, 3, 0, {1, 1}, 2, ICE_HUB_MAP_DUPLICATE, {}},
        {"seats {1}", nullptr, 0, 3, 0, {1}, 1, ICE_HUB_MAP_UNFILLED, {}},
        {"offset", nullptr, 0, 3, 1, {1, 0}, 2, ICE_HUB_MAP_OK, {2, 1}},
        {"seat 0 is the hub", nullptr, 0, 3, 0, {0, 1}, 2, ICE_HUB_MAP_NO_SLOT, {}},
        {"a list that ends early", nullptr, 0, 3, 0, {1, -1}, 2, ICE_HUB_MAP_NO_SLOT, {}},
        {"through the table", table, 1, 4, 0, {9, 7, 5}, 3, ICE_HUB_MAP_OK, {3, 1, 2}},
        {"a seat not in the table", table, 1, 4, 0, {8}, 1, ICE_HUB_MAP_NO_SLOT, {}},
        {"the table flag without a table", nullptr, 1, 3, 0, {1}, 1, ICE_HUB_MAP_BAD_ARGUMENTS, {}},
        {"n of 9", nullptr, 0, 3, 0, {1}, 9, ICE_HUB_MAP_BAD_ARGUMENTS, {}},
        {"slot count 33", nullptr, 0, 33, 0, {1}, 1, ICE_HUB_MAP_BAD_ARGUMENTS, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        int32_t slots[8] = {};
        // -7 is none of the error codes, so the check below also proves that success writes its
        // code.
        int32_t err = -7;
        const int r = psx_ice_hub_map_seats(c.seat_ids, c.use_table, c.slot_count, c.offset, c.connected.data(), c.n,
                                            slots, &err);
        EXPECT_EQ(r, c.want_error == ICE_HUB_MAP_OK ? 0 : -1);
        EXPECT_EQ(err, c.want_error);
        // Only the successful rows list slots; after an error the contents of the array are not
        // checked.
        for (size_t k = 0; k < c.want_slots.size(); k++) EXPECT_EQ(slots[k], c.want_slots[k]);
    }
    EXPECT_EQ(psx_ice_hub_map_seats(nullptr, 0, 3, 0, nullptr, 1, nullptr, nullptr), -1);   // no error pointer

    // The position is the error code. Code 5 lies one past the last known code, and it shares
    // "unknown" with -1.
    const char* texts[] = {"ok", "bad arguments", "a connected seat holds no session slot",
                           "two connections for one seat", "a session slot has no connection", "unknown"};
    for (int32_t code = 0; code <= 5; code++) EXPECT_STREQ(psx_ice_hub_map_error_text(code), texts[code]);
    EXPECT_STREQ(psx_ice_hub_map_error_text(-1), "unknown");
}

TEST(NetplayTransport, DecisionTable)
{
    // The request matters as much as the flags: with only the last flag set, request 1 gives 1 and
    // request 0 gives 0. With the first and last set, request 1 gives 2 while request 2 gives -1.
    const struct {
        int32_t requested;
        int f[6];
        int want;
    } cases[] = {
        {1, {1, 0, 0, 0, 0, 1}, 2},  {2, {1, 0, 0, 0, 0, 1}, -1}, {0, {1, 0, 0, 0, 0, 0}, -1},
        {0, {0, 1, 0, 0, 0, 0}, 0},  {2, {0, 0, 1, 0, 0, 1}, 0},  {0, {0, 0, 1, 0, 0, 0}, -1},
        {0, {0, 0, 0, 1, 1, 0}, 0},  {1, {0, 0, 0, 0, 0, 1}, 1},  {1, {0, 0, 0, 0, 0, 0}, 0},
        {0, {0, 0, 0, 0, 0, 1}, 0},
    };
    for (const auto& c : cases) {
        // The rows carry no description, so the trace prints the request and all six flags to
        // identify a failing one.
        SCOPED_TRACE(testing::Message() << "requested " << c.requested << " flags " << c.f[0] << c.f[1] << c.f[2]
                                        << c.f[3] << c.f[4] << c.f[5]);
        EXPECT_EQ(psx_transport_decide(c.requested, c.f[0], c.f[1], c.f[2], c.f[3], c.f[4], c.f[5]), c.want);
    }
}

TEST(NetplayPad, NormalForm)
{
    // Stick values less than 24 away from 128 become 128: 105 and 151 are 23 away and snap, 104
    // and 152 are 24 away and stay. Type 3 does this for its first axis alone, which is why its
    // other 140s survive.
    const struct {
        const char* why;
        PsxNetPad in, want;
    } cases[] = {
        {"digital sticks centre", {0xFFFE, 0x10, 0x10, 0x10, 0x10, 0, 0}, {0xFFFE, 0x80, 0x80, 0x80, 0x80, 0, 1}},
        {"analog 150 snaps, 152 and 104 stay", {0xFFFF, 150, 152, 104, 105, 1, 0}, {0xFFFF, 128, 152, 104, 128, 1, 1}},
        {"JogCon as analog", {0xFFFF, 151, 0, 255, 120, 2, 1}, {0xFFFF, 128, 0, 255, 128, 2, 1}},
        {"NeGcon snaps only the twist", {0xFFFF, 140, 140, 140, 140, 3, 0}, {0xFFFF, 128, 140, 140, 140, 3, 1}},
        {"unknown type becomes digital", {0xFFFF, 1, 2, 3, 4, 9, 0}, {0xFFFF, 0x80, 0x80, 0x80, 0x80, 0, 1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        PsxNetPad p = c.in;
        psx_netplay_normalize_pad(&p);
        // Comparing whole records also covers the last field, which must come out as 1 even where
        // the input had 0.
        EXPECT_EQ(std::memcmp(&p, &c.want, sizeof p), 0)
            << int(p.lx) << " " << int(p.ly) << " " << int(p.rx) << " " << int(p.ry) << " type " << int(p.type);
    }
    psx_netplay_normalize_pad(nullptr);
}

}  // namespace
