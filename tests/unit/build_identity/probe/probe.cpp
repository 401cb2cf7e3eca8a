// probe.cpp - prints the build identity it was linked with.
#include <cstdio>

extern const char g_host_build_identity[];

int main()
{
    std::puts(g_host_build_identity);
    return 0;
}
