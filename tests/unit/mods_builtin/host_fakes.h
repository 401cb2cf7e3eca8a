// host_fakes.h - the host's front-end setters as the built-in plug-in tests
// record them.
#pragma once
#include <cstdint>
#include <string>

struct HostFakeCalls {
    std::string log;   // "disc(d,b);load(m,r);bezel(path);aspect(n:d);" in call order
};
extern HostFakeCalls g_host_fake;
