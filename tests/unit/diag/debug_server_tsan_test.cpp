// The debug server under ThreadSanitizer: its I/O thread and phase sampler,
// a fake emulation loop that polls (and now and then falls silent past the
// shortened wait, so requests are withdrawn while running), and two client
// threads. Any data race fails the run. The clients stop after a count of
// requests, however the machine schedules them.
#include <arpa/inet.h>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

#include "diag/debug_server.h"
#include "psx_diag.h"

static int s_port;
static std::atomic<int> s_runs;

static void counted(int id, const char*)
{
    s_runs++;
    debug_server_send_fmt("{\"id\":%d,\"ok\":true}", id);
}

static std::string ask(const char* line)
{
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(s_port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    std::string out;
    if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) {
        send(fd, line, std::strlen(line), MSG_NOSIGNAL);
        char buf[4096];
        for (ssize_t n; (n = recv(fd, buf, sizeof buf, 0)) > 0;) out.append(buf, static_cast<size_t>(n));
    }
    close(fd);
    return out;
}

int main()
{
    setenv("PSX_DEBUG_EMU_WAIT_MS", "50", 1);
    debug_server_set_test_handler(counted);
    char line[128];
    std::FILE* out = std::tmpfile();
    const int saved = dup(1);
    dup2(fileno(out), 1);
    const int ok = debug_server_init(-1);
    std::fflush(stdout);
    dup2(saved, 1);
    std::rewind(out);
    while (std::fgets(line, sizeof line, out))
        if (const char* p = std::strstr(line, "127.0.0.1:")) s_port = std::atoi(p + 10);
    std::fclose(out);
    if (!ok || s_port == 0) return 2;

    std::atomic<bool> stop{false};
    std::thread emu([&] {
        for (int i = 0; !stop.load(); i++) {
            debug_server_poll();
            usleep(i % 50 == 49 ? 80000 : 500);   // now and then silent past the wait
        }
    });
    std::atomic<int> answered{0}, busy{0};
    auto client = [&](const char* req) {
        for (int i = 0; i < 60; i++) {
            const std::string r = ask(req);
            if (r.find("\"ok\":true") != std::string::npos) answered++;
            else if (r.find("busy") != std::string::npos) busy++;
        }
    };
    std::thread a(client, "{\"id\":1,\"cmd\":\"__test_reply\"}\n"), b(client, "phase_profile\n");
    a.join();
    b.join();
    stop = true;
    emu.join();
    debug_server_shutdown();
    std::printf("answered %d, busy %d, handler runs %d\n", answered.load(), busy.load(), s_runs.load());
    return answered.load() > 0 ? 0 : 1;
}
