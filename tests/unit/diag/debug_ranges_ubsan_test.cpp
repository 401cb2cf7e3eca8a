// The debug commands' range checks under UndefinedBehaviorSanitizer: the
// files whose handlers take a client's rectangle or frame range are built
// with signed-overflow checks that end the run, and each request below asks
// for a range at the edge of the int range. A check that adds the client's
// numbers before comparing them ends the run instead of answering.
#include <climits>
#include <cstdio>
#include <cstring>
#include <string>

#include "diag/debug_server.h"

static int s_failed;

static void expect(const char* request, const char* wanted)
{
    size_t len = 0;
    const std::string reply = debug_server_run_line(request, &len);
    if (reply.find(wanted) == std::string::npos) {
        std::printf("FAILED %s\n  reply %s\n  wanted %s\n", request, reply.c_str(), wanted);
        s_failed++;
    }
}

int main()
{
    char line[256];
    // A peek whose right or bottom edge would pass INT_MAX: out of range.
    for (const char* keys : {"\"x\":2147483647,\"w\":8", "\"y\":2147483647,\"h\":128", "\"x\":2147483640,\"w\":128"}) {
        std::snprintf(line, sizeof line, "{\"id\":1,\"cmd\":\"gl_fbo_peek\",%s}", keys);
        expect(line, "{\"id\":1,\"ok\":false,\"error\":\"GL pipeline inactive or rect out of range\"}");
    }
    // A frame range that ends at INT_MAX: every frame listed, none past it.
    std::snprintf(line, sizeof line, "{\"cmd\":\"frame_range\",\"start\":%d,\"end\":%d}", INT_MAX - 2, INT_MAX);
    expect(line, ",{\"frame\":2147483647,\"available\":false}]}");
    std::snprintf(line, sizeof line, "{\"cmd\":\"frame_timeseries\",\"start\":%d,\"end\":%d}", INT_MAX, INT_MAX);
    expect(line, "\"ts\":[null]}");
    // A timeline window ending at INT_MIN: its default start is not computed past it.
    std::snprintf(line, sizeof line, "{\"id\":2,\"cmd\":\"gpu_timeline\",\"to\":%d}", INT_MIN);
    expect(line, "{\"id\":2,\"ok\":false,\"error\":\"to < from\"}");
    if (s_failed == 0) std::printf("PASSED\n");
    return s_failed == 0 ? 0 : 1;
}
