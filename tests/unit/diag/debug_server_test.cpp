// The debug server: the request-key readers, the command table, the phase
// sampler's commands, the hand-over against a fake emulation loop through a
// real loopback socket, and the PNG writer.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
#include <stb/stb_image.h>

#include "diag/debug_server.h"
#include "diag_test_util.h"
#include "platform/plat_fs.h"
#include "platform/plat_time.h"
#include "psx_diag.h"

namespace {

//---- request keys --------------------------------------------------------------------------------
TEST(DebugJson, GetInt)
{
    const struct { const char* why; const char* line; int want; } cases[] = {
        {"quoted hex", "{\"n\":\"0x10\"}", 16},
        {"bare negative after a blank", "{\"n\": -7}", -7},
        {"saturates", "{\"n\":0x80000000}", 2147483647},
        {"saturates low", "{\"n\":-99999999999}", -2147483647 - 1},
        {"bare true", "{\"n\":true}", 42},
        {"absent", "{\"m\":1}", 42},
        {"octal", "{\"n\":010}", 8},
        {"trailing text ignored", "{\"n\":12abc}", 12},
    };
    for (const auto& c : cases) EXPECT_EQ(json_get_int(c.line, "n", 42), c.want) << c.why;
    // The first quoted "lo" wins: "flo" is not it, a value "lo" earlier is.
    EXPECT_EQ(json_get_int("{\"flo\":5,\"lo\":6}", "lo", 0), 6);
    EXPECT_EQ(json_get_int("{\"x\":\"lo\",\"lo\":6}", "lo", 0), 0);
}

TEST(DebugJson, GetStr)
{
    char buf[32];
    const struct { const char* why; const char* line; const char* want; } cases[] = {
        {"bare decimal becomes hex", "{\"a\":2147549184}", "0x80010000"},
        {"quoted stays as written", "{\"a\":\"80010000\"}", "80010000"},
        {"comma after the colon", "{\"a\":,\"b\":1}", ""},
        {"bare token ends at a brace", "{\"a\":abc}", "abc"},
        {"cut at the capacity", "{\"a\":\"0123456789012345678901234567890123456789\"}",
         "0123456789012345678901234567890"},
    };
    for (const auto& c : cases) {
        ASSERT_NE(json_get_str(c.line, "a", buf, sizeof buf), nullptr) << c.why;
        EXPECT_STREQ(buf, c.want) << c.why;
    }
    EXPECT_EQ(json_get_str("{\"b\":1}", "a", buf, sizeof buf), nullptr);
    EXPECT_EQ(json_get_hex("{\"a\":2147549184}", "a", 0), 0x80010000u);
    EXPECT_EQ(json_get_hex("{\"a\":\"80010000\"}", "a", 0), 0x80010000u);
    EXPECT_EQ(json_get_u64("{\"s\":\"0x100000000\"}", "s", 0), 0x100000000ull);
    char esc[32];
    json_escape_string(esc, sizeof esc, "a\"b\\c\n");
    EXPECT_STREQ(esc, "a\\\"b\\\\c\\u000A");
}

TEST(DebugJson, PcProbeListKeepsSixteen)
{
    pc_probe_reset();
    pc_probe_parse_list("0x80010000, 0xA0010000 0x10\t0");   // the second is the first's alias; 0 is skipped
    EXPECT_EQ(pc_probe_count(), 2);
    std::string many;
    for (int i = 1; i <= 20; i++) many += std::to_string(0x1000 * i) + ",";
    pc_probe_parse_list(many.c_str());
    EXPECT_EQ(pc_probe_count(), DBG_PC_PROBE_SLOTS);
    EXPECT_EQ(pc_probe_pc(0), 0x00010000u);
    pc_probe_reset();
}

TEST(DebugCommands, TableMatchesTheListInOrder)
{
    std::ifstream in(std::string(VANDROSEL_SOURCE_DIR) + "/tests/unit/diag/debug_commands_373.txt");
    std::vector<std::string> want;
    for (std::string line; std::getline(in, line);)
        if (!line.empty()) want.push_back(line);
    ASSERT_EQ(want.size(), static_cast<size_t>(DEBUG_SERVER_COMMANDS));
    const DebugServerCommand* t = debug_server_commands();
    for (int i = 0; i < DEBUG_SERVER_COMMANDS; i++) EXPECT_EQ(want[static_cast<size_t>(i)], t[i].name) << "row " << i;
    EXPECT_EQ(t[DEBUG_SERVER_COMMANDS].name, nullptr);
    EXPECT_NE(debug_server_find("phase_profile"), nullptr);
    EXPECT_EQ(debug_server_find("nope"), nullptr);
}

// Every row has its family's handler; four handlers serve two names each and
// every other row has one of its own: 373 - 4 = 369 distinct handlers.
TEST(DebugCommands, OnlyTheFourPairsShareAHandler)
{
    const char* const pairs[][2] = {
        {"read_ram", "dump_ram"}, {"wtrace_arm", "wtrace_add"}, {"wtrace_disarm", "wtrace_del"}, {"wtrace_reset", "wtrace_clear"}};
    for (const auto& p : pairs) {
        ASSERT_NE(debug_server_find(p[0]), nullptr) << p[0];
        EXPECT_EQ(debug_server_find(p[0]), debug_server_find(p[1])) << p[0] << " and " << p[1];
    }
    const DebugServerCommand* t = debug_server_commands();
    std::vector<DebugServerHandler> seen;
    int built = 0;
    for (int i = 0; i < DEBUG_SERVER_COMMANDS; i++) {
        if (t[i].handler == nullptr) continue;
        built++;
        bool again = false;
        for (DebugServerHandler h : seen) again = again || h == t[i].handler;
        if (!again) seen.push_back(t[i].handler);
    }
    EXPECT_EQ(built, DEBUG_SERVER_COMMANDS) << "a row without its handler answers \"unknown command\"";
    EXPECT_EQ(seen.size(), 369u);
    // The geometry, widescreen, VR, stereo, frame-trace and capture families are all built.
    for (const char* name : {"pgxp", "pgxp_shadow", "gte_state", "gte_latch_dump", "ws_aspect", "ws_census", "qel5_freshfix",
                             "openxr_views", "stereo_dump", "frame_trace", "screenshot", "wide_full", "dump_buffer",
                             "host_osd_shot", "screenshot_wide_hires"})
        EXPECT_NE(debug_server_find(name), nullptr) << name;
}

//---- the server through a socket -----------------------------------------------------------------
// A connection to 127.0.0.1:port (a receive buffer of rcvbuf bytes when not
// 0), or -1.
int connect_loopback(int port, int rcvbuf)
{
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    if (rcvbuf != 0) setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &rcvbuf, sizeof rcvbuf);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// The reply to one request line sent to 127.0.0.1:port (the server closes).
std::string roundtrip(int port, const std::string& line)
{
    const int fd = connect_loopback(port, 0);
    if (fd < 0) return "(no connection)";
    size_t off = 0;
    while (off < line.size()) {
        const ssize_t n = send(fd, line.data() + off, line.size() - off, MSG_NOSIGNAL);
        if (n <= 0) break;
        off += static_cast<size_t>(n);
    }
    std::string out;
    char buf[1 << 16];
    for (ssize_t n; (n = recv(fd, buf, sizeof buf, 0)) > 0;) out.append(buf, static_cast<size_t>(n));
    close(fd);
    return out;
}

std::atomic<int> g_test_runs;
size_t g_test_reply_bytes;
void test_reply(int id, const char*)
{
    // The size is taken before the run is counted, so a test that sees the
    // count may change the size for the runs after it.
    const size_t bytes = g_test_reply_bytes;
    g_test_runs++;
    if (bytes == 0) {
        debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"runs\":%d}", id, g_test_runs.load());
        return;
    }
    std::string piece(1 << 20, 'x');
    for (size_t sent = 0; sent < bytes; sent += piece.size()) debug_server_send_line(piece.c_str());
}

class DebugServerSocket : public ::testing::Test {
protected:
    static int port;
    static std::atomic<bool> hold;   // the fake emulation loop stops polling while this is set
    static std::atomic<bool> held;   // and says so here once it has stopped
    static std::atomic<bool> stop;
    static std::thread* emu;
    static void SetUpTestSuite()
    {
        setenv("PSX_DEBUG_EMU_WAIT_MS", "3000", 1);
        debug_server_set_test_handler(test_reply);
        testing::internal::CaptureStdout();
        ASSERT_EQ(debug_server_init(-1), 1);
        const std::string out = testing::internal::GetCapturedStdout();
        const size_t at = out.find("LISTENING on 127.0.0.1:");
        ASSERT_NE(at, std::string::npos) << out;
        port = std::atoi(out.c_str() + at + 23);
        stop = false;
        // The emulation thread of these tests: polls every millisecond.
        emu = new std::thread([] {
            while (!stop.load()) {
                if (hold.load()) {
                    held = true;
                    while (hold.load() && !stop.load()) plat_sleep_ms(1);
                    held = false;
                }
                debug_server_poll();
                plat_sleep_ms(1);
            }
        });
    }
    static void TearDownTestSuite()
    {
        stop = true;
        emu->join();
        delete emu;
        debug_server_shutdown();
        debug_server_set_test_handler(nullptr);
        unsetenv("PSX_DEBUG_EMU_WAIT_MS");
    }
    // Stops the fake emulation loop's polls, or lets it poll again, and
    // waits (within a bound) until the loop has done so.
    static bool silence(bool on)
    {
        hold = on;
        for (int i = 0; i < 3000 && held.load() != on; i++) plat_sleep_ms(10);
        return held.load() == on;
    }
};
int DebugServerSocket::port;
std::atomic<bool> DebugServerSocket::hold;
std::atomic<bool> DebugServerSocket::held;
std::atomic<bool> DebugServerSocket::stop;
std::thread* DebugServerSocket::emu;

TEST_F(DebugServerSocket, FormsPingAndUnknown)
{
    const std::string json = roundtrip(port, "{\"id\":5,\"cmd\":\"phase_profile\"}\n");
    EXPECT_EQ(json.rfind("{\"id\":5,\"ok\":true,\"window_s\":10,", 0), 0u) << json;
    EXPECT_EQ(json.back(), '\n');
    EXPECT_EQ(roundtrip(port, "phase_profile  \r\n").rfind("{\"id\":0,\"ok\":true,\"window_s\":10,", 0), 0u);
    const std::string pong = "{\"id\":0,\"ok\":true,\"pong\":true,\"io_thread\":true}\n";
    EXPECT_EQ(pong.size(), 48u);
    EXPECT_EQ(roundtrip(port, "{\"id\":9,\"cmd\":\"ping\"}\n"), pong);
    EXPECT_EQ(roundtrip(port, "{\"id\":9,\"cmd\":\"frame\",\"note\":\"ping\"}\n"), pong);
    EXPECT_EQ(roundtrip(port, "{\"id\":3,\"cmd\":\"nope\"}\n"), "{\"id\":3,\"ok\":false,\"error\":\"unknown command\"}\n");
    EXPECT_EQ(roundtrip(port, "\n"), "");
    EXPECT_EQ(roundtrip(port, "GET / HTTP/1.1\r\nHost: x\r\n\r\n"), "");
    EXPECT_EQ(roundtrip(port, "frame HTTP/1.0\n"), "");
    // The longest line, ended by LF or by CR LF (the CR is dropped, not counted); one byte more is refused either way.
    const std::string too_long = "{\"ok\":false,\"error\":\"request line longer than 8191 bytes: nothing was run\"}\n";
    std::string big = "phase_profile";
    big.resize(8191, ' ');
    for (const char* end : {"\n", "\r\n"}) {
        SCOPED_TRACE(end[0] == '\r' ? "CR LF" : "LF");
        EXPECT_EQ(roundtrip(port, big + end).rfind("{\"id\":0,\"ok\":true,\"window_s\":10,", 0), 0u);
        EXPECT_EQ(roundtrip(port, big + " " + end), too_long);
    }
    EXPECT_EQ(roundtrip(port, "phase_prof"), "");   // closed before the LF: nothing
}

TEST_F(DebugServerSocket, SilentClientIsClosedAndTheNextServed)
{
    const int fd = connect_loopback(port, 0);
    ASSERT_GE(fd, 0);
    std::string got;
    std::thread next([&] { got = roundtrip(port, "{\"id\":2,\"cmd\":\"__test_reply\"}\n"); });
    char c;
    EXPECT_EQ(recv(fd, &c, 1, 0), 0);   // closed unanswered after its 2 s
    close(fd);
    next.join();
    EXPECT_EQ(got.rfind("{\"id\":2,\"ok\":true,", 0), 0u) << got;
}

TEST_F(DebugServerSocket, BusyEmulationWithdrawsTheRequest)
{
    g_test_reply_bytes = 0;
    const int runs = g_test_runs.load();
    ASSERT_TRUE(silence(true));
    EXPECT_EQ(roundtrip(port, "{\"id\":7,\"cmd\":\"__test_reply\"}\n"), "{\"ok\":false,\"err\":\"emu busy or frozen\"}\n");
    ASSERT_TRUE(silence(false));
    const std::string next = roundtrip(port, "{\"id\":8,\"cmd\":\"__test_reply\"}\n");
    EXPECT_EQ(next, "{\"id\":8,\"ok\":true,\"runs\":" + std::to_string(runs + 1) + "}\n");   // the stale one never ran
}

TEST_F(DebugServerSocket, OversizedReplyBecomesOneFailure)
{
    g_test_reply_bytes = 65u << 20;
    EXPECT_EQ(roundtrip(port, "{\"id\":6,\"cmd\":\"__test_reply\"}\n"),
              "{\"id\":6,\"ok\":false,\"error\":\"reply too large (64 MiB)\"}\n");
    g_test_reply_bytes = 16u << 20;
    EXPECT_EQ(roundtrip(port, "__test_reply\n").size(), (16u << 20) + 16u);   // 16 lines of 1 MiB + LF
    g_test_reply_bytes = 0;
}

// A connection that sends line and reads nothing (a receive buffer of 4 KiB).
int connect_silent(int port, const char* line)
{
    const int fd = connect_loopback(port, 4096);
    if (fd >= 0 && line != nullptr) send(fd, line, std::strlen(line), MSG_NOSIGNAL);
    return fd;
}

// How long roundtrip takes, in seconds, and its reply.
double timed(int port, const std::string& line, std::string* reply)
{
    const uint64_t t0 = plat_tick_ms();
    *reply = roundtrip(port, line);
    return static_cast<double>(plat_tick_ms() - t0) / 1000.0;
}

TEST_F(DebugServerSocket, PingAndQueuedRequestsWhileTheEmulationIsSilent)
{
    // The emulation polls nothing until the end, and the wait is 3 s: the
    // first request's wait ends 2 s after the second one comes, so a ping
    // behind it would take 2 s and a second wait begun only then would end
    // 5 s after the second came, against 3 s for one begun at once.
    g_test_reply_bytes = 0;
    ASSERT_TRUE(silence(true));
    std::string first, second, pong;
    std::thread a([&] { first = roundtrip(port, "{\"id\":1,\"cmd\":\"__test_reply\"}\n"); });
    plat_sleep_ms(1000);
    const uint64_t t0 = plat_tick_ms();
    std::thread b([&] { second = roundtrip(port, "{\"id\":2,\"cmd\":\"__test_reply\"}\n"); });
    EXPECT_LT(timed(port, "{\"cmd\":\"ping\"}\n", &pong), 1.0) << "a ping waited behind a pending request";
    EXPECT_EQ(pong, "{\"id\":0,\"ok\":true,\"pong\":true,\"io_thread\":true}\n");
    a.join();
    b.join();
    const double waited = static_cast<double>(plat_tick_ms() - t0) / 1000.0;
    EXPECT_EQ(first, "{\"ok\":false,\"err\":\"emu busy or frozen\"}\n");
    EXPECT_EQ(second, "{\"ok\":false,\"err\":\"emu busy or frozen\"}\n");
    EXPECT_LT(waited, 4.0) << "the second request waited out the first one's wait before its own";
    EXPECT_TRUE(silence(false));
}

TEST_F(DebugServerSocket, ClientsThatReadNothingHoldUpNoOther)
{
    g_test_reply_bytes = 16u << 20;
    const uint32_t drops = debug_server_get_tcp_drops();
    const int runs = g_test_runs.load();
    std::vector<int> held;
    for (int i = 0; i < 4; i++) held.push_back(connect_silent(port, "__test_reply\n"));
    // Every held client's request has been taken with the large reply (a
    // sanitizer build takes longer over the four replies than a plain one).
    for (int i = 0; i < 1500 && g_test_runs.load() < runs + 4; i++) plat_sleep_ms(20);
    ASSERT_EQ(g_test_runs.load(), runs + 4);
    g_test_reply_bytes = 0;
    std::string got;
    EXPECT_LT(timed(port, "{\"id\":3,\"cmd\":\"__test_reply\"}\n", &got), 1.0);
    EXPECT_EQ(got.rfind("{\"id\":3,\"ok\":true,", 0), 0u) << got;
    // Stalled while another is connected, a reply is cut after its own short
    // deadline; the last one left alone keeps the long one (2 s without progress).
    for (int i = 0; i < 1500 && debug_server_get_tcp_drops() < drops + 3; i++) plat_sleep_ms(20);
    EXPECT_EQ(debug_server_get_tcp_drops(), drops + 3);
    for (int i = 0; i < 1500 && debug_server_get_tcp_drops() < drops + 4; i++) plat_sleep_ms(20);
    EXPECT_EQ(debug_server_get_tcp_drops(), drops + 4);
    for (int fd : held) close(fd);
}

TEST_F(DebugServerSocket, MoreSilentConnectionsThanSlots)
{
    g_test_reply_bytes = 0;
    std::vector<int> idle;
    for (int i = 0; i < 40; i++) idle.push_back(connect_silent(port, nullptr));
    plat_sleep_ms(100);
    std::string got;
    EXPECT_LT(timed(port, "{\"id\":4,\"cmd\":\"__test_reply\"}\n", &got), 1.0);
    EXPECT_EQ(got.rfind("{\"id\":4,\"ok\":true,", 0), 0u) << got;
    for (int fd : idle) close(fd);
}

//---- phase sampler -------------------------------------------------------------------------------
uint64_t g_sec;
uint64_t fake_sec(void) { return g_sec; }

TEST_F(DebugServerSocket, PhaseSamplerWindowsAndHotTables)
{
    phase_sampler_reset();
    phase_sampler_set_clock(fake_sec);
    for (uint64_t sec = 100; sec < 110; sec++)
        for (int i = 0; i < 10; i++) phase_sampler_sample(sec, static_cast<uint32_t>(i % 5), 0x80020000, 0, i == 0);
    g_sec = 110;
    std::string r = roundtrip(port, std::string("{\"id\":4,\"cmd\":\"phase_profile\",\"window\":0}") + "\n");
    EXPECT_NE(r.find("{\"id\":4,\"ok\":true,\"window_s\":1,\"samples\":10,\"interp_samples\":2,\"interp_share\":0.2000,"),
              std::string::npos)
        << r;
    EXPECT_NE(r.find("\"exc_samples\":1,"), std::string::npos) << r;
    r = roundtrip(port, std::string("{\"cmd\":\"phase_profile\",\"window\":100}") + "\n");
    EXPECT_NE(r.find("\"window_s\":62,\"samples\":100,"), std::string::npos) << r;
    g_sec = 110 + 64;   // the slots now hold seconds 64 ago: not counted
    r = roundtrip(port, std::string("{\"cmd\":\"phase_profile\",\"window\":20}") + "\n");
    EXPECT_NE(r.find("\"samples\":0,"), std::string::npos) << r;

    r = roundtrip(port, std::string("{\"cmd\":\"phase_hot\",\"top\":0}") + "\n");
    EXPECT_NE(r.find("\"set\":\"native\",\"phase_samples_total\":20,\"hash_drops\":0,\"top\":[{\"addr\":\"0x80020000\""),
              std::string::npos)
        << r;
    EXPECT_EQ(r.find("},{"), std::string::npos) << r;   // at most one entry

    // 17 addresses whose hashes start on the same slot: the 17th finds all 16 taken.
    phase_sampler_reset();
    for (uint32_t k = 0; k < 17; k++) phase_sampler_sample(5, 2, 0x80000000u + 4096u * 4u * k, 0, false);
    r = roundtrip(port, std::string("{\"cmd\":\"phase_hot\",\"top\":64}") + "\n");
    EXPECT_NE(r.find("\"hash_drops\":1,"), std::string::npos) << r;
    r = roundtrip(port, std::string() + "{\"cmd\":\"phase_hot\",\"set\":\"static\"}\n");
    EXPECT_NE(r.find("\"set\":\"static\",\"phase_samples_total\":0,\"hash_drops\":0,\"top\":[]}"), std::string::npos)
        << r;
    phase_sampler_set_clock(nullptr);
    phase_sampler_reset();
}

TEST(DebugServer, SecondListenerOnThePortFails)
{
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    ASSERT_EQ(listen(fd, 1), 0);
    socklen_t len = sizeof a;
    getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    const int taken = ntohs(a.sin_port);
    testing::internal::CaptureStdout();
    EXPECT_EQ(debug_server_init(taken), 0);
    EXPECT_NE(testing::internal::GetCapturedStdout().find("debug server bind(" + std::to_string(taken) + ") FAILED"),
              std::string::npos);
    int listening = 1, error = 0;
    debug_server_get_status(&listening, nullptr, &error);
    EXPECT_EQ(listening, 0);
    EXPECT_NE(error, 0);
    close(fd);
}

//---- PNG -----------------------------------------------------------------------------------------
std::vector<unsigned char> png_of(const std::vector<unsigned char>& rgb, int w, int h)
{
    std::FILE* f = std::tmpfile();
    EXPECT_EQ(png_write_channels(f, rgb.data(), w, h), 1);
    std::vector<unsigned char> out(static_cast<size_t>(std::ftell(f)));
    std::rewind(f);
    EXPECT_EQ(std::fread(out.data(), 1, out.size(), f), out.size());
    std::fclose(f);
    return out;
}

// The stored blocks of the IDAT's zlib stream: their lengths.
std::vector<uint32_t> stored_blocks(const std::vector<unsigned char>& png)
{
    std::vector<uint32_t> lens;
    size_t p = 8;
    while (p + 8 <= png.size()) {
        const uint32_t len = (png[p] << 24) | (png[p + 1] << 16) | (png[p + 2] << 8) | png[p + 3];
        if (std::memcmp(&png[p + 4], "IDAT", 4) == 0) {
            size_t q = p + 8 + 2;   // past the zlib header
            for (;;) {
                const bool last = png[q] & 1;
                lens.push_back(png[q + 1] | (png[q + 2] << 8));
                q += 5 + lens.back();
                if (last) break;
            }
        }
        p += 12 + len;
    }
    return lens;
}

TEST(DebugPng, StoredBlocksChunksAndTheWideRefusal)
{
    const std::vector<unsigned char> one = {0x10, 0x20, 0x30};
    const std::vector<unsigned char> png = png_of(one, 1, 1);
    int w = 0, h = 0, n = 0;
    unsigned char* px = stbi_load_from_memory(png.data(), static_cast<int>(png.size()), &w, &h, &n, 3);
    ASSERT_NE(px, nullptr);
    EXPECT_EQ(w, 1);
    EXPECT_EQ(px[2], 0x30);
    stbi_image_free(px);
    EXPECT_EQ(stored_blocks(png), std::vector<uint32_t>{4});
    // IEND, and its CRC.
    const unsigned char iend[] = {0, 0, 0, 0, 'I', 'E', 'N', 'D', 0xAE, 0x42, 0x60, 0x82};
    ASSERT_GE(png.size(), sizeof iend);
    EXPECT_EQ(std::memcmp(png.data() + png.size() - sizeof iend, iend, sizeof iend), 0);
    std::FILE* f = std::tmpfile();
    png_chunk(f, "IEND", nullptr, 0);
    unsigned char chunk[12];
    std::rewind(f);
    ASSERT_EQ(std::fread(chunk, 1, 12, f), 12u);
    std::fclose(f);
    EXPECT_EQ(std::memcmp(chunk, iend, 12), 0);
    // 771 rows of 28 pixels filter to 65,535 bytes: one block; 16,384 rows of
    // one pixel to 65,536: two, the second of one byte.
    EXPECT_EQ(stored_blocks(png_of(std::vector<unsigned char>(28 * 771 * 3), 28, 771)), std::vector<uint32_t>{65535});
    EXPECT_EQ(stored_blocks(png_of(std::vector<unsigned char>(16384 * 3), 1, 16384)),
              (std::vector<uint32_t>{65535, 1}));

    DiagTempDir dir;
    const std::string out = dir.file("wide.png");
    EXPECT_STREQ(write_wide_png(out.c_str(), nullptr, nullptr),
                 "native-wide not engaged (extra=0; need a wide game frame)");
    EXPECT_FALSE(std::filesystem::exists(out));
}

TEST(DebugPaths, OnlyRelativeNamesUnderTheWorkingDirectory)
{
    char out[300];
    const char* refused = "path refused (relative file name under the working directory)";
    const struct { const char* path; bool ok; } cases[] = {
        {"shot.png", true},     {"caps/shot_1.png", true}, {"/etc/passwd", false}, {"../x.png", false},
        {"a/b/c.png", false},   {"..", false},             {"a/..", false},        {"sp ace.png", false},
        {"semi;colon", false},  {"caps/", false},          {"./x", false},
    };
    for (const auto& c : cases) {
        const char* r = dbg_open_output(c.path, "default.png", out, sizeof out);
        if (c.ok) EXPECT_EQ(r, nullptr) << c.path;
        else EXPECT_STREQ(r, refused) << c.path;
    }
    EXPECT_EQ(dbg_open_output(nullptr, "default.png", out, sizeof out), nullptr);
    EXPECT_STREQ(out, "default.png");
    EXPECT_STREQ(dbg_open_output(std::string(256, 'a').c_str(), "d", out, sizeof out), refused);
}

// The folder of a many-file dump: one name, made when missing; a link to a
// folder outside, or a file, is refused and nothing is made through it.
TEST(DebugPaths, DumpFolderIsARealFolderUnderTheWorkingDirectory)
{
    DiagTempDir dir;
    std::filesystem::create_directories(dir.path / "work");
    std::filesystem::create_directories(dir.path / "outside");
    std::filesystem::create_directory_symlink(dir.path / "outside", dir.path / "work" / "linkdir");
    std::ofstream(dir.path / "work" / "plain") << "x";
    const std::filesystem::path old = std::filesystem::current_path();
    std::filesystem::current_path(dir.path / "work");
    const char* name_refused = "path refused (relative file name under the working directory)";
    const char* not_folder = "path refused (a folder under the working directory, not a link)";
    const struct { const char* path; const char* refused; } cases[] = {
        {"dumps", nullptr},       {"dumps", nullptr},         {"linkdir", not_folder}, {"plain", not_folder},
        {"a/b", name_refused},    {"..", name_refused},       {"", name_refused},      {"/tmp", name_refused},
    };
    char out[300];
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        const char* r = dbg_output_folder(c.path, out, sizeof out);
        if (c.refused == nullptr) EXPECT_EQ(r, nullptr);
        else EXPECT_STREQ(r, c.refused);
    }
    EXPECT_TRUE(std::filesystem::is_directory("dumps"));
    EXPECT_STREQ(out, "dumps");
    // Written into as the renderers write their dumps: through the link, nothing lands outside.
    char err[256] = "";
    EXPECT_TRUE(plat_write_under_cwd("dumps/a.png", "png", 3, err, sizeof err)) << err;
    EXPECT_FALSE(plat_write_under_cwd("linkdir/a.png", "png", 3, err, sizeof err));
    std::filesystem::current_path(old);
    EXPECT_TRUE(std::filesystem::exists(dir.path / "work" / "dumps" / "a.png"));
    EXPECT_TRUE(std::filesystem::is_empty(dir.path / "outside"));
}

}  // namespace

