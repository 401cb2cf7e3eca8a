// Backdrop recognition and backdrop x values: the recogniser on MIPS windows
// assembled here (the divide-by-ten of the camera x and the strip's two
// edges), the adaptive and fixed backdrop margins, the explicit backdrop x
// mapping and the debug ring's JSON.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "ws_test_support.h"

using namespace ws_test;

namespace {

constexpr uint32_t T0 = 8, T1 = 9, T2 = 10, T3 = 11, T4 = 12, A0 = 4, A1 = 5;
constexpr uint32_t START = 0x00100000;   // physical address of word 0

// The title's strip arithmetic: camera x from the scratchpad, divided by ten
// (MULT by 0x66666667, MFHI, SRA by 5), then the left and right edge columns.
struct Window {
    uint32_t constant_lo = 0x6667, shift = 5;
    int32_t left = 2, right = 22;
    std::vector<uint32_t> words() const
    {
        std::vector<uint32_t> w = {
            I(15, 0, T0, 0x1F80),        // LUI t0, 0x1F80
            I(33, T0, T1, 0x0176),       // LH t1, 0x176(t0): the camera x
            I(15, 0, T2, 0x6666),        // LUI t2, 0x6666
            I(13, T2, T2, constant_lo),  // ORI t2, t2, 0x6667
            R(0x18, T2, T1, 0),          // MULT t2, t1
            R(0x10, 0, 0, T3),           // MFHI t3
            R(3, 0, T3, T4, shift),      // SRA t4, t3, 5
            ADDIU(A0, T4, static_cast<uint32_t>(left)),
            ADDIU(A1, T4, static_cast<uint32_t>(right)),
        };
        w.resize(20, 0);
        return w;
    }
};

// The kind at word index i of the window, with its width.
static uint32_t kind_at(const std::vector<uint32_t>& w, uint32_t i, int16_t* width)
{
    std::memcpy(g_interp_ws_bd_window, w.data(), w.size() * 4);
    return psx_ws_backdrop_kind_at(static_cast<uint32_t>(w.size()), START, START + 4 * i, width);
}

TEST(WsBackdropRing, KeepsTheLast512)
{
    char buf[256];
    psx_ws_backdrop_ring_json(buf, sizeof buf);
    unsigned seq = 0;
    ASSERT_EQ(std::sscanf(buf, "\"seq\":%u", &seq), 1);
    if (seq > 88) GTEST_SKIP() << "the ring already holds " << seq << " entries";
    for (unsigned i = seq; i < 600; i++) psx_ws_backdrop_ring_note(i, 1, 20, i, i + 1, 0, 0, 0, 0, 0);
    std::vector<char> big(512 * 220 + 256);
    const int32_t len = psx_ws_backdrop_ring_json(big.data(), static_cast<int32_t>(big.size()));
    const std::string json(big.data(), static_cast<size_t>(len));
    EXPECT_EQ(json.rfind("\"seq\":600,\"n\":512,\"ents\":[{\"f\":", 0), 0u) << json.substr(0, 120);
    EXPECT_EQ(json.find("{"), json.find("{\"f\":"));
    EXPECT_NE(json.find("\"pc\":\"00000058\",\"k\":1,\"wc\":20,\"o\":88,\"fin\":89,"), std::string::npos);
    EXPECT_EQ(json.find("\"pc\":"), json.find("\"pc\":\"00000058\""));   // the oldest kept is entry 88
    EXPECT_EQ(json.find("\"pc\":\"00000057\""), std::string::npos);   // entry 87 was overwritten
    EXPECT_NE(json.find("\"pc\":\"00000257\""), std::string::npos);   // the last, entry 599
    EXPECT_EQ(json.back(), ']');
    // Entries stop once fewer than 200 bytes are left; the list stays whole.
    const int32_t small = psx_ws_backdrop_ring_json(buf, sizeof buf);
    EXPECT_EQ(buf[small - 1], ']');
    const std::string s(buf, static_cast<size_t>(small));
    EXPECT_EQ(std::count(s.begin(), s.end(), '{'), 1);
}

class WsBackdrop : public WsTest {};

TEST_F(WsBackdrop, RecognisesBothEdgesWithTheirWidth)
{
    const std::vector<uint32_t> w = Window{}.words();
    int16_t width = -1;
    EXPECT_EQ(kind_at(w, 7, &width), 1u);   // left edge
    EXPECT_EQ(width, 20);
    EXPECT_EQ(kind_at(w, 8, &width), 2u);   // right edge
    EXPECT_EQ(width, 20);
    EXPECT_EQ(kind_at(w, 6, &width), 0u);
    EXPECT_EQ(width, 0);

    Window swapped;
    swapped.left = 30;
    swapped.right = -10;   // the first edge is the right one
    EXPECT_EQ(kind_at(swapped.words(), 7, &width), 2u);
    EXPECT_EQ(width, 40);
    EXPECT_EQ(kind_at(swapped.words(), 8, &width), 1u);
}

TEST_F(WsBackdrop, NearMissesYieldNothing)
{
    Window constant, shift, equal;
    constant.constant_lo = 0x6668;
    shift.shift = 4;
    equal.right = equal.left;
    for (const Window* win : {&constant, &shift, &equal}) {
        int16_t width = -1;
        EXPECT_EQ(kind_at(win->words(), 7, &width), 0u);
        EXPECT_EQ(kind_at(win->words(), 8, &width), 0u);
    }
    // A branch between the MULT and the SRA ends the candidate.
    std::vector<uint32_t> w = Window{}.words();
    w.insert(w.begin() + 6, I(4, 0, 0, 3));
    int16_t width;
    EXPECT_EQ(kind_at(w, 8, &width), 0u);
}

TEST_F(WsBackdrop, AdaptiveAndFixedMargins)
{
    gpu_ws_configure(16, 9, 0, 0, 2);
    gpu_ws_set_margin_override(64);
    EXPECT_EQ(psx_ws_backdrop_value(40, 0, 320), 40u);   // automatic backdrops off: unchanged
    gpu_ws_set_auto_hooks(0, 1);
    EXPECT_EQ(psx_ws_backdrop_preload(), 1);
    EXPECT_EQ(psx_ws_backdrop_value(40, 0, 320), 40u);   // margin mode off
    gpu_ws_set_adaptive_backdrop_preload(1);
    EXPECT_EQ(g_ws_bd_margin, -2);
    EXPECT_EQ(psx_ws_backdrop_value(40, 0, 320), 0u);     // 40 - 64, clamped
    EXPECT_EQ(psx_ws_backdrop_value(360, 1, 320), 424u);
    EXPECT_EQ(psx_ws_backdrop_value(100, 0, 0), 100u);    // width 0: only clamped
    EXPECT_EQ(psx_ws_backdrop_value(static_cast<uint32_t>(-5), 0, 0), 0u);
    EXPECT_EQ(psx_ws_backdrop_value(40000, 1, 0), 0x7FFFu);
    g_ws_bd_margin = -1;                                  // whole row
    EXPECT_EQ(psx_ws_backdrop_value(100, 0, 20), 0u);
    EXPECT_EQ(psx_ws_backdrop_value(100, 1, 20), 0x7FFFu);
    g_ws_bd_margin = 12;                                  // widen-cols, unclamped
    EXPECT_EQ(psx_ws_backdrop_value(5, 0, 20), static_cast<uint32_t>(-7));
    gpu_ws_configure(16, 9, 0, 0, 1);                     // not native wide
    EXPECT_EQ(psx_ws_backdrop_preload(), 0);
    EXPECT_EQ(psx_ws_backdrop_value(5, 0, 20), 5u);
}

TEST_F(WsBackdrop, ExplicitBackdropX)
{
    gpu_ws_configure(16, 9, 0, 0, 2);
    EXPECT_EQ(psx_ws_backdrop_x(160), 160u);
    EXPECT_EQ(psx_ws_backdrop_x(0), static_cast<uint16_t>(-53));
    EXPECT_EQ(psx_ws_backdrop_x(320), 373u);
    gpu_ws_configure(16, 9, 0, 0, 1);   // stretch: squeezed about the centre
    EXPECT_EQ(psx_ws_backdrop_x(0), 40u);
    EXPECT_EQ(psx_ws_backdrop_x(160), 160u);
    gpu_ws_configure(16, 9, 0, 0, 0);
    EXPECT_EQ(psx_ws_backdrop_x(0), 0u);
}

}  // namespace
