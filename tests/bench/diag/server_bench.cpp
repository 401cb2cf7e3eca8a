// server_bench.cpp - what the debug server costs: the emulation thread's
// poll while no request is posted (the price every build pays at its safe
// points, with and without a listening server), the round trip of a small
// command through a real loopback socket (median of 200), and the time a
// client takes to receive a 16 MiB reply. Prints one line per figure with
// its limit; exit code 1 when any figure passes its limit.
#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "diag/debug_server.h"
#include "platform/plat_time.h"
#include "psx_diag.h"

namespace {

int g_port;

size_t ask(const char* line)
{
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(g_port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    size_t got = 0;
    if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) {
        send(fd, line, std::strlen(line), MSG_NOSIGNAL);
        static char buf[1 << 20];
        for (ssize_t n; (n = recv(fd, buf, sizeof buf, 0)) > 0;) got += static_cast<size_t>(n);
    }
    close(fd);
    return got;
}

void sixteen_mib(int, const char*)
{
    static const std::string piece((1 << 20) - 1, 'x');
    for (int i = 0; i < 16; i++) debug_server_send_line(piece.c_str());
}

double poll_ns(uint32_t calls)
{
    const uint64_t t0 = plat_time_ns();
    for (uint32_t i = 0; i < calls; i++) debug_server_poll();
    return static_cast<double>(plat_time_ns() - t0) / calls;
}

bool report(const char* what, double value, double limit, const char* unit)
{
    std::printf("%s: %.3f %s (limit %.1f)\n", what, value, unit, limit);
    return value <= limit;
}

}  // namespace

int main()
{
    const double idle_off = poll_ns(1u << 24);
    std::FILE* out = std::tmpfile();
    const int saved = dup(1);
    dup2(fileno(out), 1);
    const int ok = debug_server_init(-1);
    std::fflush(stdout);
    dup2(saved, 1);
    std::rewind(out);
    char line[128];
    while (std::fgets(line, sizeof line, out))
        if (const char* p = std::strstr(line, "127.0.0.1:")) g_port = std::atoi(p + 10);
    std::fclose(out);
    if (!ok || g_port == 0) return 2;
    const double idle_on = poll_ns(1u << 24);

    debug_server_set_test_handler(sixteen_mib);
    std::atomic<bool> stop{false};
    std::thread emu([&] {
        while (!stop.load(std::memory_order_relaxed)) {
            debug_server_poll();
            std::this_thread::yield();
        }
    });
    std::vector<double> trips;
    for (int i = 0; i < 200; i++) {
        const uint64_t t0 = plat_time_ns();
        ask("{\"id\":1,\"cmd\":\"phase_profile\"}\n");
        trips.push_back(static_cast<double>(plat_time_ns() - t0) / 1e6);
    }
    std::sort(trips.begin(), trips.end());
    const uint64_t t0 = plat_time_ns();
    const size_t got = ask("__test_reply\n");
    const double big_s = static_cast<double>(plat_time_ns() - t0) / 1e9;
    stop = true;
    emu.join();
    debug_server_shutdown();

    bool pass = got == (16u << 20);
    pass = report("idle poll, server not started", idle_off, 20, "ns") && pass;
    pass = report("idle poll, server listening", idle_on, 20, "ns") && pass;
    pass = report("round trip of phase_profile (median of 200)", trips[100], 2, "ms") && pass;
    pass = report("16 MiB reply received", big_s, 1, "s") && pass;
    return pass ? 0 : 1;
}
