// launcher_udp_port.h - the netplay screens' port helpers: whether a local
// UDP port can be bound, the first free one of a range, the bind address of
// a joining guest, the port of an "address:port" text, and the sentences
// for the relay error codes the host reports.
//
// Every probe binds a datagram socket and closes it at once (nothing is
// sent or received), so a port found free is advice only. Any thread.
#pragma once

#include <cstddef>

/// The network start-up: BSD sockets need none, so this only keeps the
/// started flag; always 0.
int dod_net_startup(void);
/// 1 when a UDP socket binds at port (1..65535) on all interfaces.
int launcher_udp_port_available(int port);
/// The first port from start (7777 outside 1..65535) that binds, trying
/// count ports (32 for 0 or less) and never past 65535; -1 when none does.
int launcher_udp_find_free_port(int start, int count);
/// "0.0.0.0:<port>" with the first free port of 7778..7809 into buf: 0, or
/// -1 when none is free, buf is null or under 16 bytes, or it did not fit.
int launcher_udp_prepare_guest_bind(char* buf, size_t size);
/// The port after the last colon when it is 1..65535, else 7777.
int launcher_endpoint_port(const char* text);
/// Replaces the port of text in place (the address part cut to 63
/// characters, "0.0.0.0" when empty): 0, or -1 with text unchanged.
int launcher_endpoint_set_port(char* text, size_t size, int port);
/// The sentence for a relay error code (over_ice: the host's relay runs over
/// ICE); null for an empty or unknown code.
const char* launcher_model_relay_error_text(const char* code, int over_ice);

/// Tests: the IPv4 address the probes bind (null: all interfaces) and the
/// number of sockets the probes have created.
void launcher_udp_set_probe_address(const char* ipv4);
int  launcher_udp_probe_count(void);
