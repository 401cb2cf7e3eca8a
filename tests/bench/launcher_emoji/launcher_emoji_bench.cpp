// launcher_emoji_bench.cpp - how long the colour emoji rasteriser takes for
// 64 distinct emoji at 18 px (label "bench"; exit 1 when the target is
// missed, 77 when the font is missing).
//
//   The font is opened first (one probe, timed apart); then 7 rounds each
//   render the same 64 sequences (the rasteriser keeps no cache, so every
//   round draws all 64). Target: the median round at most 50 ms.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "views/morvex_emoji.h"

int main(int argc, char** argv)
{
    if (argc < 2 || !std::filesystem::exists(argv[1])) return 77;
    morvex_emoji_freetype_set_font_path(argv[1]);
    using clock = std::chrono::steady_clock;
    auto ms = [](clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); };

    const clock::time_point open_start = clock::now();
    if (morvex_emoji_backend_available() == 0) {
        std::fprintf(stderr, "bench.launcher.emoji: the rasteriser does not work\n");
        return 1;
    }
    const double open_ms = ms(clock::now() - open_start);

    std::vector<std::string> seqs;
    for (uint32_t cp = 0x1F600; seqs.size() < 64; cp++)
        seqs.push_back({static_cast<char>(0xF0 | cp >> 18), static_cast<char>(0x80 | (cp >> 12 & 0x3F)),
                        static_cast<char>(0x80 | (cp >> 6 & 0x3F)), static_cast<char>(0x80 | (cp & 0x3F))});
    std::vector<double> rounds;
    for (int r = 0; r < 7; r++) {
        const clock::time_point t0 = clock::now();
        for (const std::string& s : seqs) {
            MorvexEmojiImage img{};
            if (morvex_emoji_render_freetype(s.data(), s.size(), 18, &img) == 0) {
                std::fprintf(stderr, "bench.launcher.emoji: U+%X did not render\n", 0x1F600u + static_cast<unsigned>(&s - &seqs[0]));
                return 1;
            }
            morvex_emoji_free(&img);
        }
        rounds.push_back(ms(clock::now() - t0));
    }
    std::sort(rounds.begin(), rounds.end());
    const double median = rounds[rounds.size() / 2];
    std::printf("bench.launcher.emoji: font open %.1f ms; 64 emoji at 18 px: best %.1f ms, median %.1f ms (target <= 50 ms)\n",
                open_ms, rounds.front(), median);
    return median <= 50.0 ? 0 : 1;
}
