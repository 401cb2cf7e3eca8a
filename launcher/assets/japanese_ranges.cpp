// japanese_ranges.cpp - writes the code point ranges the launcher's views
// load from their Japanese font (Dear ImGui's Japanese glyph ranges), one
// hexadecimal range a line, so that the build cuts that font to exactly the
// characters the views ask it for.
#include <imgui.h>

#include <cstdio>

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUT.txt\n", argv[0]);
        return 1;
    }
    std::FILE* out = std::fopen(argv[1], "w");
    if (out == nullptr) {
        std::perror(argv[1]);
        return 1;
    }
    ImFontAtlas atlas;
    for (const ImWchar* r = atlas.GetGlyphRangesJapanese(); r[0] != 0 && r[1] != 0; r += 2)
        std::fprintf(out, "%04X-%04X\n", static_cast<unsigned>(r[0]), static_cast<unsigned>(r[1]));
    const bool ok = std::fflush(out) == 0 && !std::ferror(out);
    if (std::fclose(out) != 0 || !ok) {
        std::fprintf(stderr, "%s: cannot be written\n", argv[1]);
        return 1;
    }
    return 0;
}
