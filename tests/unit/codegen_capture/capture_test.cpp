// The overlay capture store: the capture file for a fixture RAM, the history
// and addendum rules, the DMA hooks and the autocapture's gates and back-off
// on a driven clock.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "psx_autocompile.h"
#include "psx_code_guards.h"
#include "psx_fntrace.h"
#include "psx_interp.h"
#include "psx_memory.h"
#include "psx_overlay_capture.h"

namespace {

std::string read_file(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

std::vector<std::string> list_dir(const std::string& dir)
{
    std::vector<std::string> out;
    if (DIR* d = opendir(dir.c_str())) {
        while (dirent* e = readdir(d))
            if (e->d_name[0] != '.') out.push_back(e->d_name);
        closedir(d);
    }
    return out;
}

int count_lines(const std::string& text)
{
    int n = 0;
    for (char c : text) n += c == '\n';
    return n;
}

void mark_exec(uint32_t phys)
{
    g_dirty_ram_exec_pc_bitmap[phys >> 7] |= 1u << ((phys >> 2) & 31);
    g_dirty_ram_exec_page_bitmap[phys >> 17] |= 1u << ((phys >> 12) & 31);
}

void mark_dispatch(uint32_t phys, int seg)
{
    g_dirty_ram_dispatch_pc_bitmap[phys >> 7] |= 1u << ((phys >> 2) & 31);
    g_dirty_ram_dispatch_seg_bitmap[seg][phys >> 7] |= 1u << ((phys >> 2) & 31);
}

// A provider the tests steer: busy and request answers, requests counted.
std::atomic<int> g_busy{0}, g_accept{1}, g_requests{0};
int fake_busy(void) { return g_busy.load(); }
int fake_request(void)
{
    g_requests++;
    return g_accept.load();
}
const PsxCodeProvider k_fake = {"fake", nullptr, fake_request, fake_busy, nullptr};

class Capture : public ::testing::Test {
protected:
    std::string dir_, path_;

    void SetUp() override
    {
        char tmpl[] = "/tmp/capture_test.XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
        path_ = dir_ + "/overlay_captures.json";
        overlay_capture_reset_for_test();
        g_psx_ram_size = 0x200000;
        g_psx_ram_mask = 0x1FFFFF;
        g_overlay_region_floor = 0x98000;
        std::memset(g_psx_ram, 0, PSX_RAM_MAX_BYTES);
        clear_bits();
        fntrace_restore_game_started(1);
        code_provider_set_active_for_test(&k_fake);
        g_busy = 0;
        g_accept = 1;
        g_requests = 0;
        ASSERT_EQ(overlay_capture_set_path(path_.c_str()), 1);
        overlay_capture_set_enabled(1);
    }
    void TearDown() override
    {
        overlay_autocapture_shutdown();
        overlay_capture_wait_pending();
        overlay_capture_reset_for_test();
        code_provider_set_active_for_test(nullptr);
        clear_bits();
        std::system(("rm -rf " + dir_).c_str());
    }
    static void clear_bits()
    {
        std::memset(g_dirty_ram_exec_pc_bitmap, 0, sizeof g_dirty_ram_exec_pc_bitmap);
        std::memset(g_dirty_ram_exec_page_bitmap, 0, sizeof g_dirty_ram_exec_page_bitmap);
        std::memset(g_dirty_ram_dispatch_pc_bitmap, 0, sizeof g_dirty_ram_dispatch_pc_bitmap);
        std::memset(g_dirty_ram_dispatch_seg_bitmap, 0, sizeof g_dirty_ram_dispatch_seg_bitmap);
    }
    // The first CD-ROM transfer after the game start switches capture on.
    static void activate()
    {
        static const uint8_t sector[16] = {1, 2, 3};
        overlay_capture_on_dma(0x80180000, sizeof sector, sector);
    }
    std::string history_dir() const { return path_ + ".d"; }
    std::string addendum() const { return dir_ + "/overlay_captures.addendum.jsonl"; }
};

// Pages 0x97 and 0x98 form one run split by the region floor; the last page
// of RAM has no room for guard bytes.
TEST_F(Capture, GoldenFileForAFixtureRam)
{
    for (uint32_t i = 0; i < g_psx_ram_size; i++) g_psx_ram[i] = static_cast<uint8_t>(i * 7 + (i >> 12));
    mark_exec(0x97000);
    mark_exec(0x97004);
    mark_dispatch(0x97000, 1);
    mark_exec(0x98010);
    mark_dispatch(0x98010, 0);
    mark_dispatch(0x98010, 2);
    mark_exec(0x1FFFFC);
    activate();
    overlay_capture_write_json();
    const std::string golden = read_file(VANDROSEL_SOURCE_DIR "/tests/unit/codegen_capture/golden_v3.json");
    ASSERT_FALSE(golden.empty());
    EXPECT_EQ(read_file(path_), golden);
}

TEST_F(Capture, NothingCapturedBeforeTheGameStartsAndAnEmptyCaptureIsAnEmptyArray)
{
    fntrace_restore_game_started(0);
    activate();
    overlay_capture_write_json();
    EXPECT_TRUE(read_file(path_).empty());
    EXPECT_EQ(overlay_capture_count(), 0);
    fntrace_restore_game_started(1);
    activate();
    EXPECT_EQ(overlay_capture_count(), 1);
    overlay_capture_write_json();
    EXPECT_EQ(read_file(path_), "[\n\n]\n");
}

TEST_F(Capture, IdenticalSnapshotsGiveOneHistoryFileAndOneAddendumLine)
{
    overlay_capture_configure_history(1, nullptr, "SLUS-000.01");
    mark_exec(0x100000);
    activate();
    overlay_capture_write_json();
    overlay_capture_write_json();
    const auto files = list_dir(history_dir());
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(files[0].size(), 21u) << files[0];   // 16 hex digits + ".json"
    EXPECT_EQ(read_file(history_dir() + "/" + files[0]), read_file(path_));
    const std::string log = read_file(addendum());
    EXPECT_EQ(count_lines(log), 1);
    EXPECT_EQ(log.rfind("{\"schema\":\"vandrosel overlay capture addendum v1\",\"game\":\"SLUS-000_01\",", 0), 0u)
        << log;
    EXPECT_NE(log.find("\"sequence\":1,\"reason\":\"shutdown-or-manual\",\"fnv64\":\"" + files[0].substr(0, 16) +
                       "\",\"captures\":[{\"schema\":\"vandrosel overlay capture v3\","),
              std::string::npos)
        << log;
    EXPECT_EQ(log.substr(log.size() - 3), "]}\n");

    mark_exec(0x101000);   // new content: a second file and line
    overlay_capture_write_json();
    EXPECT_EQ(list_dir(history_dir()).size(), 2u);
    EXPECT_EQ(count_lines(read_file(addendum())), 2);
}

// A window that holds data the game writes has a new byte version in nearly
// every snapshot: the history keeps the 8 newest versions of each region
// (by the newest snapshot holding them) and writes older snapshots again
// without the rest, keeping their age; a snapshot left empty goes. Here
// region 0x100000 changes in every snapshot, 0x120000 in all but one.
TEST_F(Capture, TheHistoryKeepsEightByteVersionsOfARegion)
{
    auto snapshot = [&](int k, int c) {
        clear_bits();
        g_psx_ram[0x100040] = static_cast<uint8_t>(k + 1);
        g_psx_ram[0x120040] = static_cast<uint8_t>(c);
        mark_exec(0x100000);
        mark_exec(0x120000);
        ASSERT_NE(overlay_capture_write_live_for_test("autocap", k + 1), 0u);
        usleep(20000);   // distinct file times
    };
    // The byte at 0x40 of the region's window in each history file holding it, sorted.
    auto versions = [&](const char* load_addr) {
        static const std::string k64 = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
        std::vector<int> out;
        for (const std::string& f : list_dir(history_dir())) {
            const std::string text = read_file(history_dir() + "/" + f);
            EXPECT_EQ(text.rfind("[\n  {\n", 0), 0u) << f;
            EXPECT_EQ(text.substr(text.size() - 7), "\n  }\n]\n") << f;
            const size_t win = text.find(std::string("\"load_addr\": \"") + load_addr + "\"");
            if (win == std::string::npos) continue;
            const size_t at = text.find("\"bytes_b64\": \"", win) + 14 + 84;   // bytes 63..65
            uint32_t v = 0;
            for (int i = 0; i < 4; i++) v = v << 6 | static_cast<uint32_t>(k64.find(text[at + i]));
            out.push_back(static_cast<int>((v >> 8) & 0xFF));
        }
        std::sort(out.begin(), out.end());
        return out;
    };
    for (int k = 0; k < 10; k++) snapshot(k, std::min(k, 8) + 1);
    EXPECT_EQ(versions("0x80100000"), (std::vector<int>{3, 4, 5, 6, 7, 8, 9, 10}));
    EXPECT_EQ(versions("0x80120000"), (std::vector<int>{2, 3, 4, 5, 6, 7, 8, 9, 9}));
    EXPECT_EQ(list_dir(history_dir()).size(), 9u);   // the first snapshot kept no window
    // The second snapshot, written again with 0x120000 only, stayed the
    // older: a new version of that region drops its version.
    snapshot(10, 10);
    EXPECT_EQ(versions("0x80100000"), (std::vector<int>{4, 5, 6, 7, 8, 9, 10, 11}));
    EXPECT_EQ(versions("0x80120000"), (std::vector<int>{3, 4, 5, 6, 7, 8, 9, 9, 10}));
    EXPECT_EQ(list_dir(history_dir()).size(), 9u);
}

TEST_F(Capture, AnOlderSequenceFinishingLastEntersTheHistoryButNotTheLatestFile)
{
    mark_exec(0x100000);
    const uint64_t newer = overlay_capture_write_live_for_test("autocap", 5);
    const std::string latest = read_file(path_);
    mark_exec(0x120000);
    const uint64_t older = overlay_capture_write_live_for_test("autocap", 3);
    ASSERT_NE(newer, 0u);
    ASSERT_NE(older, 0u);
    EXPECT_NE(newer, older);
    EXPECT_EQ(read_file(path_), latest);
    EXPECT_EQ(list_dir(history_dir()).size(), 2u);
    EXPECT_EQ(list_dir(dir_).size(), 2u);   // the latest file and the history: no temporaries left
}

TEST_F(Capture, ATornAddendumGetsANewlineFirstAndAPersistFolderGetsV2Lines)
{
    { std::ofstream(addendum(), std::ios::binary) << "{\"torn"; }
    overlay_capture_configure_history(1, (dir_ + "/keep").c_str(), "");
    mark_exec(0x100000);
    activate();
    overlay_capture_write_json();
    const std::string log = read_file(addendum());
    ASSERT_EQ(log.rfind("{\"torn\n{\"schema\":\"vandrosel overlay capture addendum v2\",\"game\":\"UNKNOWN\",", 0), 0u)
        << log;
    EXPECT_EQ(count_lines(log), 2);
    const auto kept = list_dir(dir_ + "/keep");
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(kept[0].rfind("UNKNOWN_", 0), 0u);
    EXPECT_NE(log.find("\"snapshot\":\"" + dir_ + "/keep/" + kept[0] + "\"}\n"), std::string::npos) << log;
    EXPECT_EQ(read_file(dir_ + "/keep/" + kept[0]), read_file(path_));
}

TEST_F(Capture, ADmaOverPagesWithoutExecutedCodeDoesNothing)
{
    overlay_capture_configure_history(1, nullptr, "G");
    mark_exec(0x100000);
    activate();
    overlay_capture_before_dma(0x80120000, 0x2000);   // pages 0x120-0x121: nothing ran there
    overlay_capture_wait_pending();
    EXPECT_TRUE(list_dir(history_dir()).empty());
    EXPECT_NE(g_dirty_ram_exec_pc_bitmap[0x100000 >> 7], 0u);
}

TEST_F(Capture, ShutdownDrainsThePreserveQueue)
{
    overlay_capture_configure_history(1, nullptr, "G");
    activate();
    for (uint32_t page : {0x100u, 0x110u, 0x120u}) {
        mark_exec(page << 12);
        mark_dispatch(page << 12, 1);
        overlay_capture_before_dma(0x80000000 | (page << 12), 0x800);
        EXPECT_EQ(g_dirty_ram_exec_pc_bitmap[(page << 12) >> 7], 0u);   // the evidence went with the snapshot
        EXPECT_EQ(g_dirty_ram_dispatch_seg_bitmap[1][(page << 12) >> 7], 0u);
    }
    overlay_capture_wait_pending();
    EXPECT_EQ(list_dir(history_dir()).size(), 3u);
    const std::string log = read_file(addendum());
    EXPECT_EQ(count_lines(log), 3);
    EXPECT_NE(log.find("\"reason\":\"preserve-outgoing\""), std::string::npos);
}

TEST_F(Capture, TooLongAPathIsRefused)
{
    testing::internal::CaptureStderr();
    EXPECT_EQ(overlay_capture_set_path(std::string(768, 'a').c_str()), 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "vandrosel: overlay capture path is too long (768 bytes)\n");
    EXPECT_EQ(overlay_capture_set_path(std::string(767, 'a').c_str()), 1);
}

// The tick on a driven clock: each call is one frame at the given time.
class Autocapture : public Capture {
protected:
    uint64_t frame_ = 1000, ms_ = 100000;

    void tick() { overlay_autocapture_tick_at(frame_, ms_); }
    std::string gate() const { return overlay_autocapture_gate_name(); }
    void wait_written()
    {
        int32_t state = 0;
        for (int i = 0; i < 2000; i++) {
            overlay_autocapture_get_gates(nullptr, &state, nullptr, nullptr, nullptr, nullptr);
            if (state == 2) return;
            usleep(1000);
        }
        FAIL() << "the periodic writer never finished";
    }
    // Activity and the same executed words again, then a sampling tick far
    // enough on that no interval or back-off holds it.
    void busy_sample()
    {
        mark_exec(0x100000);
        g_dirty_window_dispatches += 200;
        frame_ += 64 * 300 + 1;
        ms_ += 64 * 5000 + 1;
        tick();
    }
};

TEST_F(Autocapture, GatesInOrder)
{
    tick();
    EXPECT_EQ(gate(), "disabled");
    overlay_autocapture_set_enabled(1);
    tick();
    EXPECT_EQ(gate(), "disabled");   // capture not active yet
    activate();
    frame_ = 0;
    ms_ = 0;
    tick();
    EXPECT_EQ(gate(), "interval");
    frame_ = 120;
    tick();
    EXPECT_EQ(gate(), "none");   // sampled, too little activity
    int32_t state = -1;
    overlay_autocapture_get_gates(nullptr, &state, nullptr, nullptr, nullptr, nullptr);
    EXPECT_EQ(state, 0);

    g_busy = 1;   // a compile running: sampled, no snapshot
    busy_sample();
    EXPECT_EQ(gate(), "none");
    overlay_autocapture_get_gates(nullptr, &state, nullptr, nullptr, nullptr, nullptr);
    EXPECT_EQ(state, 0);
    g_busy = 0;

    busy_sample();
    EXPECT_EQ(g_dirty_ram_exec_pc_bitmap[0x100000 >> 7], 0u);   // the snapshot took the evidence
    wait_written();
    g_busy = 1;
    tick();
    EXPECT_EQ(gate(), "write-join");
    int32_t pending = 0;
    overlay_autocapture_get_gates(nullptr, nullptr, nullptr, nullptr, &pending, nullptr);
    EXPECT_EQ(pending, 1);   // the provider was busy: the request waits
    frame_++;
    tick();
    EXPECT_EQ(gate(), "provider-pending");
    EXPECT_EQ(g_requests, 0);
    g_busy = 0;
    g_accept = 0;   // refused: retried 6 frames later
    frame_++;
    tick();
    EXPECT_EQ(g_requests, 1);
    uint32_t attempts = 0;
    overlay_autocapture_get_gates(nullptr, nullptr, nullptr, nullptr, &pending, &attempts);
    EXPECT_EQ(pending, 1);
    EXPECT_EQ(attempts, 1u);
    frame_ += 5;
    tick();
    EXPECT_EQ(g_requests, 1);
    g_accept = 1;
    frame_ += 1;
    tick();
    EXPECT_EQ(g_requests, 2);
    uint32_t triggers = 0;
    overlay_autocapture_get_status(nullptr, &triggers, nullptr);
    EXPECT_EQ(triggers, 1u);
    EXPECT_EQ(list_dir(history_dir()).size(), 1u);
}

TEST_F(Autocapture, TheSameSnapshotRequestedAgainBacksOffTo64)
{
    overlay_autocapture_set_enabled(1);
    activate();
    busy_sample();
    wait_written();
    tick();   // accepted
    ASSERT_EQ(g_requests, 1);
    std::vector<uint32_t> seen;
    for (int i = 0; i < 7; i++) {
        busy_sample();
        wait_written();
        tick();
        uint32_t backoff = 0, futile = 0;
        overlay_autocapture_get_futility(&backoff, &futile);
        seen.push_back(backoff);
        EXPECT_EQ(futile, static_cast<uint32_t>(i + 1));
    }
    EXPECT_EQ(seen, (std::vector<uint32_t>{2, 4, 8, 16, 32, 64, 64}));
    EXPECT_EQ(g_requests, 1);   // futile requests never reach the provider

    // The back-off holds the next snapshot for 64 x 300 frames and 64 x 5 s.
    mark_exec(0x100000);
    g_dirty_window_dispatches += 200;
    frame_ += 64 * 300 - 1;
    ms_ += 64 * 5000 - 1;
    tick();
    int32_t state = 0;
    overlay_autocapture_get_gates(nullptr, &state, nullptr, nullptr, nullptr, nullptr);
    EXPECT_EQ(state, 0);
    EXPECT_NE(g_dirty_ram_exec_pc_bitmap[0x100000 >> 7], 0u);
}

}  // namespace
