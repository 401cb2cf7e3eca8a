// launcher_udp_port.cpp - UDP port probes, endpoint texts and relay error
// texts.
#include "core/launcher_udp_port.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

static bool        s_net_started;
static std::string s_probe_address;   // tests: empty binds 0.0.0.0
static int         s_probes;

int dod_net_startup(void)
{
    s_net_started = true;
    return 0;
}

// The text is copied, so the caller's buffer may go away afterwards. The setting stays in force
// for later probes until it is set again.
void launcher_udp_set_probe_address(const char* ipv4) { s_probe_address = ipv4 != nullptr ? ipv4 : ""; }
int  launcher_udp_probe_count(void) { return s_probes; }

// The answer comes from a real bind on a fresh socket. No address reuse option is set, so a port
// another socket already holds makes the bind fail and counts as taken.
int launcher_udp_port_available(int port)
{
    // Port 0 has to be refused here, since binding it asks the system to pick a port and would
    // succeed. The range also keeps the cast to uint16_t below from losing bits.
    if (port < 1 || port > 65535) return 0;
    (void)dod_net_startup();
    const int fd = socket(AF_INET, SOCK_DGRAM, 0);
    if (fd < 0) return 0;
    // Counts sockets created, not ports found free: a probe whose bind fails is counted, one
    // refused for its range is not.
    s_probes++;
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_port = htons(static_cast<uint16_t>(port));
    at.sin_addr.s_addr = htonl(INADDR_ANY);
    if (!s_probe_address.empty()) inet_pton(AF_INET, s_probe_address.c_str(), &at.sin_addr);
    const bool bound = bind(fd, reinterpret_cast<const sockaddr*>(&at), sizeof at) == 0;
    close(fd);
    return bound ? 1 : 0;
}

int launcher_udp_find_free_port(int start, int count)
{
    if (start < 1 || start > 65535) start = 7777;
    if (count <= 0) count = 32;
    // The second condition ends the scan at the top of the port range: start 65530 with count 32
    // tries only the six ports 65530 to 65535.
    for (int i = 0; i < count && start + i <= 65535; i++)
        if (launcher_udp_port_available(start + i) != 0) return start + i;
    return -1;
}

int launcher_udp_prepare_guest_bind(char* buf, size_t size)
{
    if (buf == nullptr || size < 16) return -1;
    for (int port = 7778; port <= 7809; port++) {
        if (launcher_udp_port_available(port) == 0) continue;
        const int n = std::snprintf(buf, size, "0.0.0.0:%d", port);
        return n > 0 && static_cast<size_t>(n) < size ? 0 : -1;
    }
    return -1;
}

int launcher_endpoint_port(const char* text)
{
    if (text == nullptr || text[0] == '\0') return 7777;
    // The last colon is used, so the colons inside "[::1]:8000" do not matter and the port is
    // 8000.
    const char* colon = std::strrchr(text, ':');
    if (colon == nullptr || colon[1] == '\0') return 7777;
    long port = 0;
    // Stops at the first non-digit, so "host:80abc" gives 80. It also stops once the value passes
    // 65535, which keeps a long digit string from overflowing: "99999999" ends at 99999 and falls
    // back to 7777.
    for (const char* c = colon + 1; *c >= '0' && *c <= '9' && port <= 65535; c++) port = port * 10 + (*c - '0');
    return port >= 1 && port <= 65535 ? static_cast<int>(port) : 7777;
}

int launcher_endpoint_set_port(char* text, size_t size, int port)
{
    if (text == nullptr || size < 4 || port < 1 || port > 65535) return -1;
    const char* colon = std::strrchr(text, ':');
    std::string address(text, colon != nullptr ? static_cast<size_t>(colon - text) : std::strlen(text));
    if (address.size() > 63) address.resize(63);
    if (address.empty()) address = "0.0.0.0";
    // Large enough for the longest result: 63 address characters, a colon, five digits and the
    // terminator make 70 bytes.
    char out[80];
    const int n = std::snprintf(out, sizeof out, "%s:%d", address.c_str(), port);
    // The result is measured against the caller's buffer before anything is written to it, which
    // is what leaves text unchanged on failure.
    if (n < 0 || static_cast<size_t>(n) >= size) return -1;
    std::memcpy(text, out, static_cast<size_t>(n) + 1);
    return 0;
}

// The sentences are string literals, so the caller must not free them and may keep the pointer.
// Codes are matched exactly, case included, and over_ice only matters for "relay_unavailable".
const char* launcher_model_relay_error_text(const char* code, int over_ice)
{
    if (code == nullptr || code[0] == '\0') return nullptr;
    if (std::strcmp(code, "ice_not_connected") == 0)
        return "Couldn't start: not every player has a connection to the host yet. Wait for each seat to show "
               "connected, remove anyone stuck, and press Play again. Spectators can't join a match carried by the host.";
    if (std::strcmp(code, "host_relay_unproven") == 0)
        return "Couldn't start through the host: a guest hasn't proven it can reach you. Wait for every seat to show "
               "connected, then press Play again.";
    if (std::strcmp(code, "host_relay_spectators") == 0)
        return "A match carried by the host can't include spectators. Remove them and press Play again.";
    if (std::strcmp(code, "relay_unavailable") == 0)
        return over_ice != 0 ? "Couldn't start through the host. A guest has no connection to you yet. Wait for each "
                               "seat to show connected and remove any spectators."
                             : "Couldn't start through the host. A guest can't reach your port, or no public endpoint "
                               "was found. Check port forwarding/UPnP and remove any spectators.";
    return nullptr;
}
