// boot_marks_main.cpp - a child for the boot-timing tests: marks each
// argument as a label ("-" marks a null label), in a fresh process, since
// the marks decide once per process whether they print.
#include <cstring>

#include "psx_launcher.h"

int main(int argc, char** argv)
{
    for (int i = 1; i < argc; i++) launcher_boot_timing_mark(std::strcmp(argv[i], "-") == 0 ? nullptr : argv[i]);
    return 0;
}
