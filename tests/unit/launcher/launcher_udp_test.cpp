// launcher_udp_test.cpp - the netplay screens' UDP port probes (loopback
// only: the probes bind 127.0.0.1 here and nothing is ever sent), the
// endpoint texts and the relay error sentences.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/launcher_udp_port.h"

namespace {

// Holds UDP ports on 127.0.0.1 for the test's length.
class HeldPorts {
public:
    /// False when another program holds one of them already.
    bool hold(int first, int last)
    {
        // Both ends are included. When a port in the middle fails, the ones bound before it stay
        // in fds_ for the destructor to close, so a caller that skips its test has nothing to
        // release.
        for (int port = first; port <= last; port++) {
            const int fd = bound(port);
            if (fd < 0) return false;
            fds_.push_back(fd);
        }
        return true;
    }
    ~HeldPorts()
    {
        for (int fd : fds_) close(fd);
    }
    /// A socket bound at port on 127.0.0.1, or -1.
    static int bound(int port)
    {
        const int fd = socket(AF_INET, SOCK_DGRAM, 0);
        if (fd < 0) return -1;
        sockaddr_in at{};
        at.sin_family = AF_INET;
        at.sin_port = htons(static_cast<uint16_t>(port));
        at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // No address-sharing option is set on the socket, so bind fails while another socket holds
        // the port. The probes meet the held ports in the same way.
        if (bind(fd, reinterpret_cast<const sockaddr*>(&at), sizeof at) != 0) {
            // Closed here because the caller gets only -1 and could not release the descriptor
            // itself.
            close(fd);
            return -1;
        }
        return fd;
    }
    // Binds the port and lets it go at once, so the answer describes that moment only and reserves
    // nothing.
    static bool free_now(int port)
    {
        const int fd = bound(port);
        if (fd >= 0) close(fd);
        return fd >= 0;
    }

private:
    // Open descriptors: a port stays taken just as long as its socket is in here.
    std::vector<int> fds_;
};

class LauncherUdp : public testing::Test {
protected:
    // The probes must use the address HeldPorts binds, or the held ports would not stand in their
    // way. The setting outlives a test, hence the nullptr in TearDown.
    void SetUp() override { launcher_udp_set_probe_address("127.0.0.1"); }
    void TearDown() override { launcher_udp_set_probe_address(nullptr); }
};

}  // namespace

TEST_F(LauncherUdp, FreePortsAfterHeldOnes)
{
    EXPECT_EQ(dod_net_startup(), 0);
    // Starting the network a second time must succeed like the first.
    EXPECT_EQ(dod_net_startup(), 0);
    HeldPorts held;
    // The expected numbers below hold only with 7777 to 7779 taken and 7780 free, so a busy
    // machine skips the test instead of failing it.
    if (!held.hold(7777, 7779) || !HeldPorts::free_now(7780)) GTEST_SKIP() << "another program uses ports 7777..7780";
    EXPECT_EQ(launcher_udp_find_free_port(0, 0), 7780);
    EXPECT_EQ(launcher_udp_find_free_port(70000, -5), 7780);   // both fall back
    // The second argument limits how many ports are tried: three from 7777 are 7777, 7778 and
    // 7779, all held, so the free 7780 is not reached.
    EXPECT_EQ(launcher_udp_find_free_port(7777, 3), -1);
    EXPECT_EQ(launcher_udp_port_available(7779), 0);
    EXPECT_EQ(launcher_udp_port_available(7780), 1);
    // The fixture does not reset the probe counter, so the test compares it with a value read just
    // before.
    const int before = launcher_udp_probe_count();
    EXPECT_EQ(launcher_udp_port_available(0), 0);
    EXPECT_EQ(launcher_udp_port_available(65536), 0);
    EXPECT_EQ(launcher_udp_probe_count(), before);   // no socket for those
}

TEST_F(LauncherUdp, TheSearchStopsAtTheLastPort)
{
    HeldPorts held;
    if (!held.hold(65530, 65535)) GTEST_SKIP() << "another program uses ports 65530..65535";
    const int before = launcher_udp_probe_count();
    EXPECT_EQ(launcher_udp_find_free_port(65530, 32), -1);
    // 65530 to 65535 are six ports. Although 32 were asked for, the search ends there and does not
    // wrap round to low numbers.
    EXPECT_EQ(launcher_udp_probe_count() - before, 6);
}

TEST_F(LauncherUdp, GuestBindAddress)
{
    HeldPorts held;
    // 7777 is not held, yet 7781 is the expected answer: the guest's search has to begin above
    // 7777.
    if (!held.hold(7778, 7780) || !HeldPorts::free_now(7781)) GTEST_SKIP() << "another program uses ports 7778..7781";
    char buf[32] = "unchanged";
    EXPECT_EQ(launcher_udp_prepare_guest_bind(buf, sizeof buf), 0);
    EXPECT_STREQ(buf, "0.0.0.0:7781");
    // The text takes 13 bytes with its end, yet 15 are refused and 16 accepted, so the limit is a
    // fixed minimum and not the length of the text at hand. A refusal leaves the buffer as it was.
    char small[15] = "unchanged";
    EXPECT_EQ(launcher_udp_prepare_guest_bind(small, sizeof small), -1);
    EXPECT_STREQ(small, "unchanged");
    EXPECT_EQ(launcher_udp_prepare_guest_bind(nullptr, 64), -1);
    char exact[16];
    EXPECT_EQ(launcher_udp_prepare_guest_bind(exact, sizeof exact), 0);   // "0.0.0.0:7781" and its end
}

TEST(LauncherEndpoint, PortOfATextAndANewPort)
{
    // The digits after the last colon count, up to the first other character: "a:1:2" gives 2 and
    // "h:12ab" gives 12. A missing, zero, too large or overflowing number gives 7777.
    const struct {
        const char* text;
        int         port;
    } ports[] = {{"host", 7777},      {"host:", 7777},  {"host:70000", 7777}, {"[::1]:9000", 9000}, {"h:12ab", 12},
                 {"h:ab", 7777},      {"h:0", 7777},    {"h:65535", 65535},   {"", 7777},           {nullptr, 7777},
                 {"a:1:2", 2},        {"h:99999999999999999999", 7777}};
    for (const auto& p : ports) EXPECT_EQ(launcher_endpoint_port(p.text), p.port) << (p.text != nullptr ? p.text : "(null)");

    const struct {
        const char* text;
        size_t      size;
        int         port;
        int         result;
        const char* want;
    } sets[] = {
        {":7777", 64, 7780, 0, "0.0.0.0:7780"},
        {"host", 64, 7780, 0, "host:7780"},
        {"10.0.0.2:7777", 64, 9, 0, "10.0.0.2:9"},
        {"[::1]:7777", 64, 7780, 0, "[::1]:7780"},
        {"host", 3, 7780, -1, "host"},
        {"host", 9, 7780, -1, "host"},        // "host:7780" needs 10 bytes
        {"host", 10, 7780, 0, "host:7780"},
        {"host", 64, 0, -1, "host"},
        {"host", 64, 65536, -1, "host"},
    };
    for (const auto& c : sets) {
        // Larger than any size in the table, so the whole text can be set up and compared even
        // when the call is told of 3 bytes.
        char text[80];
        std::snprintf(text, sizeof text, "%s", c.text);
        EXPECT_EQ(launcher_endpoint_set_port(text, c.size, c.port), c.result) << c.text << " " << c.size;
        EXPECT_STREQ(text, c.want);
    }
    char long_text[128];
    std::snprintf(long_text, sizeof long_text, "%s:1", std::string(70, 'a').c_str());
    // A host of 70 letters is cut to 63 before the port is added, and the call still reports
    // success.
    EXPECT_EQ(launcher_endpoint_set_port(long_text, sizeof long_text, 2), 0);
    EXPECT_EQ(std::string(long_text), std::string(63, 'a') + ":2");
    EXPECT_EQ(launcher_endpoint_set_port(nullptr, 64, 2), -1);
}

TEST(LauncherRelayErrors, Sentences)
{
    // The flag changes the sentence for this code alone; the loop below expects the same text for
    // 0 and 1 from the other codes.
    const char* over_ice = launcher_model_relay_error_text("relay_unavailable", 1);
    const char* direct = launcher_model_relay_error_text("relay_unavailable", 0);
    ASSERT_NE(over_ice, nullptr);
    ASSERT_NE(direct, nullptr);
    EXPECT_STREQ(over_ice, "Couldn't start through the host. A guest has no connection to you yet. Wait for each seat to "
                           "show connected and remove any spectators.");
    EXPECT_STREQ(direct, "Couldn't start through the host. A guest can't reach your port, or no public endpoint was found. "
                         "Check port forwarding/UPnP and remove any spectators.");
    for (int flag = 0; flag < 2; flag++) {
        EXPECT_STREQ(launcher_model_relay_error_text("ice_not_connected", flag),
                     "Couldn't start: not every player has a connection to the host yet. Wait for each seat to show "
                     "connected, remove anyone stuck, and press Play again. Spectators can't join a match carried by the "
                     "host.");
        EXPECT_STREQ(launcher_model_relay_error_text("host_relay_unproven", flag),
                     "Couldn't start through the host: a guest hasn't proven it can reach you. Wait for every seat to "
                     "show connected, then press Play again.");
        EXPECT_STREQ(launcher_model_relay_error_text("host_relay_spectators", flag),
                     "A match carried by the host can't include spectators. Remove them and press Play again.");
    }
    // Codes are matched exactly: another case, a trailing blank, an empty text or null gives
    // nullptr, which tells an unknown code from a sentence.
    EXPECT_EQ(launcher_model_relay_error_text("ICE_NOT_CONNECTED", 0), nullptr);
    EXPECT_EQ(launcher_model_relay_error_text("", 1), nullptr);
    EXPECT_EQ(launcher_model_relay_error_text(nullptr, 1), nullptr);
    EXPECT_EQ(launcher_model_relay_error_text("relay_unavailable ", 1), nullptr);
}
