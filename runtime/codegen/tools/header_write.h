// header_write.h - the tail every build-time header writer shares: the header
// is rewritten only when its text changes, so an unchanged input rebuilds
// nothing that includes it.
#pragma once

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

// Writes text to path unless the file already holds exactly that text.
// Returns 0, or 1 after printing "<tool>: cannot write <path>".
inline int header_write_if_changed(const char* tool, const char* path, const std::string& text)
{
    {
        std::ifstream old(path, std::ios::binary);
        std::stringstream current;
        current << old.rdbuf();
        if (old.is_open() && current.str() == text) return 0;
    }
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    out.close();
    if (!out) {
        std::fprintf(stderr, "%s: cannot write %s\n", tool, path);
        return 1;
    }
    return 0;
}
