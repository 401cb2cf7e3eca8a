// host_overlay_test.cpp - the pause stack, the overlay and HUD callback
// swaps, the input sink, the video-settings bits, command-line quoting and
// the menu registry.
#include <gtest/gtest.h>

#include <SDL3/SDL_events.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "menu/host_overlay.h"
#include "video/internal_resolution.h"

namespace {

// Checks the host overlay's shared state and two groups of helpers beside it. The pause stack,
// draw callbacks, input sink and menu provider are process-wide, so the fixture resets them on
// both sides of each test. Callbacks get their counter through the context pointer, which shows
// whether a call was made and for which registration. The video-settings and command-line helpers
// are plain functions checked from tables.
class HostOverlay : public ::testing::Test {
protected:
    void SetUp() override { host_overlay_reset(); }
    void TearDown() override { host_overlay_reset(); }
};

// A non-zero answer refuses the push. Only the reason "menu" is refused, so a test can see that
// other reasons still pass.
int refuse_menu(const char* reason) { return reason != nullptr && std::strcmp(reason, "menu") == 0; }

}  // namespace

TEST_F(HostOverlay, PauseStackHoldsEightAndAsksTheProbe)
{
    static const char* const reasons[8] = {"a", "b", "c", "d", "e", "f", "g", "h"};
    for (const char* r : reasons) ASSERT_EQ(psx_host_pause_push(r), 1);
    EXPECT_EQ(psx_host_pause_push("ninth"), 0) << "the ninth push is refused";
    EXPECT_EQ(psx_host_pause_depth(), 8);
    // The reason reported is that of the newest push still on the stack.
    EXPECT_STREQ(psx_host_pause_reason(), "h");
    for (int i = 0; i < 8; i++) psx_host_pause_pop();
    psx_host_pause_pop();   // on an empty stack: nothing
    EXPECT_EQ(psx_host_pause_depth(), 0);
    EXPECT_EQ(psx_host_pause_reason(), nullptr);

    // A null reason is accepted and stored as "host".
    ASSERT_EQ(psx_host_pause_push(nullptr), 1);
    EXPECT_STREQ(psx_host_pause_reason(), "host");
    psx_host_pause_set_refuse_probe(refuse_menu);
    EXPECT_EQ(psx_host_pause_push("menu"), 0);
    EXPECT_EQ(psx_host_pause_push("plugin"), 1);
    // The "host" and "plugin" entries; the refused "menu" push took no place.
    EXPECT_EQ(psx_host_pause_depth(), 2);
}

namespace {
int g_draws, g_other_draws;
void other_draw(int32_t, int32_t, void*) { ++g_other_draws; }
// Swaps itself out from inside the draw: the setter must return at once.
void self_swapping_draw(int32_t, int32_t, void* ctx)
{
    ++g_draws;
    psx_host_overlay_set_draw_cb(other_draw, ctx);
}
// Runs on the drawing thread while the test thread reads the counters, so they must be atomic.
void counting_draw(int32_t w, int32_t h, void* ctx)
{
    if (w > 0 && h > 0) static_cast<std::atomic<int>*>(ctx)->fetch_add(1);
}
}  // namespace

TEST_F(HostOverlay, OverlaySwapFromInsideTheCallbackReturnsAtOnce)
{
    g_draws = g_other_draws = 0;
    psx_host_overlay_set_draw_cb(self_swapping_draw, nullptr);
    EXPECT_EQ(psx_host_overlay_has_draw(), 1);
    psx_host_overlay_draw(0, 10);   // below 1 wide: nothing runs
    EXPECT_EQ(g_draws, 0);
    psx_host_overlay_draw(640, 480);   // would deadlock if the setter waited for itself
    EXPECT_EQ(g_draws, 1);
    psx_host_overlay_draw(640, 480);
    EXPECT_EQ(g_other_draws, 1) << "the swap took effect";
    psx_host_overlay_set_draw_cb(nullptr, nullptr);
    EXPECT_EQ(psx_host_overlay_has_draw(), 0);
}

TEST_F(HostOverlay, SwapsWhileAnotherThreadDrawsNeverRunAFreedRecord)
{
    // Two counters make every swap a real change of context, and the overlay and the HUD hold
    // opposite ones at each step.
    std::atomic<int> a{0}, b{0};
    std::atomic<bool> stop{false};
    psx_host_overlay_set_draw_cb(counting_draw, &a);
    psx_host_set_hud_draw_cb(counting_draw, &a);
    std::thread drawer([&] {
        while (!stop.load()) {
            psx_host_overlay_draw(64, 64);
            psx_host_hud_draw(64, 64);
        }
    });
    for (int i = 0; i < 2000; i++) {
        psx_host_overlay_set_draw_cb(counting_draw, (i & 1) != 0 ? &a : &b);
        psx_host_set_hud_draw_cb(counting_draw, (i & 1) != 0 ? &b : &a);
    }
    // A setter may return only when no draw with the old callback is still running. That is what
    // allows a caller to free the context afterwards.
    psx_host_overlay_set_draw_cb(nullptr, nullptr);
    psx_host_set_hud_draw_cb(nullptr, nullptr);
    // Read while the other thread is still drawing. Stopping it first would hide a late call,
    // which shows up as a higher sum after the join.
    const int settled = a.load() + b.load();   // no draw may count once both setters returned
    stop.store(true);
    drawer.join();
    EXPECT_EQ(a.load() + b.load(), settled);
}

namespace {
// Counts every event it is handed but claims only key-downs, so being called and consuming can be
// told apart.
int consume_keys(const SDL_Event* e, void* ctx)
{
    ++*static_cast<int*>(ctx);
    return e->type == SDL_EVENT_KEY_DOWN;
}
}  // namespace

TEST_F(HostOverlay, InputSinkConsumesWhatItAnswersFor)
{
    SDL_Event key{}, motion{};
    key.type = SDL_EVENT_KEY_DOWN;
    motion.type = SDL_EVENT_MOUSE_MOTION;
    EXPECT_EQ(psx_host_input_sink_dispatch(&key), 0) << "no sink";
    int seen = 0;
    psx_host_set_input_sink(consume_keys, &seen);
    EXPECT_EQ(psx_host_input_sink_dispatch(nullptr), 0);
    EXPECT_EQ(psx_host_input_sink_dispatch(&key), 1);
    EXPECT_EQ(psx_host_input_sink_dispatch(&motion), 0);
    // The key and the motion event. The null event was answered without calling the sink, and the
    // first dispatch came before it was set.
    EXPECT_EQ(seen, 2);
    // Any non-zero value counts as on and reads back as 1.
    psx_host_set_ui_capture(7);
    EXPECT_EQ(psx_host_ui_capture_active(), 1);
}

TEST_F(HostOverlay, VideoBitsSayWhatAppliesLiveAndWhatNeedsARestart)
{
    const PsxHostVideoSettings base{0, 0, 1, 1080, 4, 0, 0, 1000};
    // The second row changes only the last field, 1000 to 2000. That is a live change with no
    // general restart bit, yet the backend query with a last argument of 0 reports 0x02; with 1 it
    // reports nothing, as checked after the loop.
    const struct {
        const char* why;
        PsxHostVideoSettings b;
        int live, restart, backend;
    } cases[] = {
        {"equal records", base, 0, 0, 0},
        {"supersample only", {0, 0, 1, 1080, 4, 0, 0, 2000}, 0x80, 0, 0x02},
        {"fullscreen and frame generation", {2, 1, 1, 1080, 4, 0, 0, 1000}, 0x41, 0, 0},
        {"renderer, scale and present thread", {0, 0, 2, 1080, 5, 0, 1, 1000}, 0, 0x07, 0x07},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        EXPECT_EQ(psx_host_video_live_changes(&base, &c.b), c.live);
        EXPECT_EQ(psx_host_video_restart_bits(&base, &c.b), c.restart);
        EXPECT_EQ(psx_host_video_restart_bits_backend(&base, &c.b, 0), c.backend);
    }
    EXPECT_EQ(psx_host_video_restart_bits_backend(&base, &cases[1].b, 1), 0) << "resolution applies live";
    // A missing record on either side gives no bits.
    EXPECT_EQ(psx_host_video_live_changes(nullptr, &base), 0);
    EXPECT_EQ(psx_host_video_restart_bits(&base, nullptr), 0);
}

TEST(WinCmdlineQuote, FollowsTheSplittingRulesInReverse)
{
    // Quotes are added only for a space, a tab, a double quote or an empty argument, so
    // "back\slash" stays as it is. The backslash at the end of the Program Files path is doubled
    // because it would otherwise escape the closing quote. Null is treated as empty.
    const struct {
        const char* in;
        const char* out;
    } cases[] = {
        {"plain", "plain"},
        {"", "\"\""},
        {nullptr, "\"\""},
        {"C:\\Program Files\\", "\"C:\\Program Files\\\\\""},
        {"a\\\\\"b", "\"a\\\\\\\\\\\"b\""},   // a quote after two backslashes: five and the quote
        {"say \"hi\"", "\"say \\\"hi\\\"\""},
        {"back\\slash", "back\\slash"},
        {"tab\there", "\"tab\there\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.out);
        char buf[64];
        EXPECT_EQ(psx_win_cmdline_quote(c.in, buf, sizeof buf), std::strlen(c.out));
        EXPECT_STREQ(buf, c.out);
        EXPECT_EQ(psx_win_cmdline_quote(c.in, nullptr, 0), std::strlen(c.out)) << "measuring only";
    }
    char one[1] = {'x'};
    // The full length of five is returned even though the buffer has room for the terminator
    // alone.
    EXPECT_EQ(psx_win_cmdline_quote("a b", one, 1), 5u);
    EXPECT_EQ(one[0], '\0');
}

TEST(WinCmdlineQuote, CapacityFourForTenCharactersWritesThree)
{
    char buf[4] = {'x', 'x', 'x', 'x'};
    // Seven characters, one backslash and two quotes make ten. The return value tells a caller how
    // much room is needed, not how much was written.
    EXPECT_EQ(psx_win_cmdline_quote("abc\"efg", buf, sizeof buf), 10u) << "needs \"abc\\\"efg\"";
    EXPECT_STREQ(buf, "\"ab") << "three characters and the zero";
}

TEST(WinCmdlineJoin, QuotesAndJoinsWithSingleSpaces)
{
    const char* const argv[] = {"C:\\games\\vandrosel.exe", "--disc", "My Disc.cue", ""};
    char* joined = psx_win_cmdline_join(4, argv);
    ASSERT_NE(joined, nullptr);
    EXPECT_STREQ(joined, "C:\\games\\vandrosel.exe --disc \"My Disc.cue\" \"\"");
    // The joined string belongs to the caller and is released with free(), including the empty one
    // returned for no arguments.
    std::free(joined);
    char* empty = psx_win_cmdline_join(0, nullptr);
    ASSERT_NE(empty, nullptr);
    EXPECT_STREQ(empty, "");
    std::free(empty);
}

TEST_F(HostOverlay, MenuProviderNeedsTableVersionOne)
{
    // Stands in for the head of a provider table. Only the version matters here, as no operation
    // is called through it.
    struct Table {
        uint32_t version;
        void* op;
    };
    // Static because the registry keeps the pointer it is given and does not copy the table.
    static const Table v1{1, nullptr}, v2{2, nullptr};
    const auto* p1 = reinterpret_cast<const PsxMenuProvider*>(&v1);
    const auto* p2 = reinterpret_cast<const PsxMenuProvider*>(&v2);
    testing::internal::CaptureStderr();
    EXPECT_EQ(psx_menu_set_provider(p2), 0);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("table version 2"), std::string::npos);
    EXPECT_EQ(psx_menu_provider(), nullptr);
    EXPECT_EQ(psx_menu_set_provider(p1), 1);
    EXPECT_EQ(psx_menu_provider(), p1);
    // Null is accepted with any version check left out, and it clears the provider.
    EXPECT_EQ(psx_menu_set_provider(nullptr), 1);
    EXPECT_EQ(psx_menu_provider(), nullptr);
}
