// peer_judge.cpp - judges the VRAM picture a peer test program left behind
// (the PNG written by psx-harness --vram-png) the way each peer suite asks.
//
//   peer-judge screen VRAM.png REF.png [--diff OUT.png]
//       VRAM (0,0) onwards, the size of REF, must equal REF pixel for pixel
//       after each 5-bit channel goes through the suites' fixed 5-to-8-bit
//       curve (the screenshots of the bare-metal CPU/GPU/MDEC tests).
//   peer-judge screen24 VRAM.png REF.png [--diff OUT.png]
//       VRAM (0,0) onwards read as a 24-bit picture (three bytes per pixel,
//       rows 2048 bytes apart) must equal the 24-bit REF.
//   peer-judge text VRAM.png FONT.bin
//       Reads the text back from VRAM by exact 8x8 glyph match against FONT
//       (128 glyphs of 8x8 16-bit pixels, glyph n = ASCII n), prints it, and
//       judges the last "<N> OUT OF <M> TESTS PASS" line: pass when N == M.
//   peer-judge pad VRAM.png FONT.bin VALUES.txt
//       Reads the pad test's text as above and compares the pad type's
//       measured timing ranges (DATA, ACK HIGH, ACK LOW, TOTAL: min, max)
//       with that type's row of the console's value table.
//   peer-judge audio RECORDING.wav
//       A 16-bit PCM recording must not be silent (the SPU tests show a
//       black screen; their result is the sound).
//   peer-judge window WINDOW.png VRAM.png W H [edges]
//       A window picture (psx-harness --present --window-png, internal scale
//       1) must show VRAM (0,0)..(W-1,H-1) of the VRAM picture fitted 4:3 into
//       the window and sampled nearest as the presenter's quad samples it
//       (pixel centres across the rectangle inset by half a pixel; with
//       "edges", across the whole rectangle, edge to edge, as the Vulkan
//       present pass samples, a centre exactly on a pixel boundary taking
//       either side), black around it; each channel compared as its top 5
//       bits.
//   peer-judge pictures REF.png PIC.png exact|edge|lsb
//       Two pictures of one size (window pictures of two renderers), each
//       pixel's channels taken as their top 5 bits, must meet the class
//       against each other (vram_class.h; the pixels written are those not
//       black in either).
//   peer-judge match REF.raw VRAM.raw exact|edge|lsb
//       Two --vram-raw images (1 MiB of little-endian words with the mask
//       bit) must meet the class against each other (vram_class.h); the
//       words written are those non-zero in either image (power-on VRAM).
//   peer-judge known REF.raw VRAM.raw blend|gouraud|line|texpoly
//       The known difference of one rasteriser rule: every word that
//       differs must be one the rule explains (below), and at most the
//       rule's spare share of the differing words may be left unexplained;
//       every other word matches. A blank picture fails every rule.
//         blend    each 5-bit channel equal or one step above the reference
//                  (a semi-transparent draw rounded up), mask bit equal;
//         gouraud  each channel within 2 steps (interpolated gradients);
//         line     each channel within 1 step, or the pixel moved by one:
//                  each side's word is found within 1 step among the other
//                  side's 3 x 3 neighbours; 2 % spare for the far end points
//                  one side leaves out;
//         texpoly  each channel within 3 steps, or a texel one pixel over
//                  (found both ways as for line, within 3 steps); 1 % spare
//                  for texels on a triangle's edge, where both meet.
//   peer-judge blank OUT.raw
//       Writes a blank VRAM image (power-on VRAM: every word 0), the
//       picture a renderer that drew nothing leaves.
//
// Exit status: 0 pass, 1 the picture differs (or the score says fail), 2 the
// inputs cannot be judged (missing or malformed file; the message names it).
//
// The harness PNG drops bit 15 of every VRAM halfword (value >> 3 of a channel
// gives the 5-bit channel back), so bit 15 takes no part in any comparison:
// in the 24-bit compare that is the top bit of every second byte.
#define STB_IMAGE_IMPLEMENTATION
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb/stb_image.h>
#include <stb/stb_image_write.h>

#include "vram_class.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr int k_vram_w = 1024;
constexpr int k_vram_h = 512;

// The screenshots' mapping of a 5-bit channel to 8 bits.
constexpr uint8_t k_curve[32] = {0,   23,  47,  63,  79,  95,  103, 111, 119, 127, 135,
                                 143, 151, 159, 167, 175, 183, 191, 199, 207, 211, 215,
                                 219, 223, 227, 231, 235, 239, 243, 247, 251, 255};

struct Image {
    int w = 0, h = 0;
    std::vector<uint8_t> rgb;  // w * h * 3
    const uint8_t* at(int x, int y) const { return &rgb[(static_cast<size_t>(y) * w + x) * 3]; }
};

bool load_rgb(const char* path, Image* img)
{
    int n = 0;
    stbi_uc* p = stbi_load(path, &img->w, &img->h, &n, 3);
    if (!p) {
        std::fprintf(stderr, "peer-judge: %s: cannot read the picture (%s)\n", path, stbi_failure_reason());
        return false;
    }
    img->rgb.assign(p, p + static_cast<size_t>(img->w) * img->h * 3);
    stbi_image_free(p);
    return true;
}

// The 1024x512 VRAM picture as 15-bit halfwords (bit 15 unknown, kept 0).
bool load_vram(const char* path, std::vector<uint16_t>* vram)
{
    Image img;
    if (!load_rgb(path, &img)) return false;
    if (img.w != k_vram_w || img.h != k_vram_h) {
        std::fprintf(stderr, "peer-judge: %s: a VRAM picture is 1024x512, this one is %dx%d\n", path, img.w, img.h);
        return false;
    }
    vram->resize(static_cast<size_t>(k_vram_w) * k_vram_h);
    for (int i = 0; i < k_vram_w * k_vram_h; i++) {
        const uint8_t* c = &img.rgb[static_cast<size_t>(i) * 3];
        (*vram)[i] = static_cast<uint16_t>((c[0] >> 3) | ((c[1] >> 3) << 5) | ((c[2] >> 3) << 10));
    }
    return true;
}

// Side by side: ours | reference | differing pixels in red over a dimmed copy.
void write_diff(const char* path, const Image& ours, const Image& ref)
{
    const int w = ref.w, h = ref.h;
    std::vector<uint8_t> out(static_cast<size_t>(w) * 3 * h * 3);
    for (int y = 0; y < h; y++) {
        for (int x = 0; x < w; x++) {
            const uint8_t* a = ours.at(x, y);
            const uint8_t* b = ref.at(x, y);
            uint8_t* row = &out[(static_cast<size_t>(y) * w * 3) * 3];
            std::memcpy(&row[x * 3], a, 3);
            std::memcpy(&row[(w + x) * 3], b, 3);
            uint8_t* d = &row[(2 * w + x) * 3];
            if (std::memcmp(a, b, 3) != 0) {
                d[0] = 255, d[1] = 0, d[2] = 0;
            } else {
                d[0] = d[1] = d[2] = static_cast<uint8_t>(b[0] / 4 + b[1] / 4 + b[2] / 8);
            }
        }
    }
    if (!stbi_write_png(path, w * 3, h, 3, out.data(), w * 3 * 3))
        std::fprintf(stderr, "peer-judge: %s: cannot write the diff picture\n", path);
}

// Counts the differing pixels of two same-sized pictures and prints a summary.
int report(const Image& ours, const Image& ref, const char* diff_path)
{
    long diffs = 0;
    int x0 = ref.w, y0 = ref.h, x1 = -1, y1 = -1, fx = -1, fy = -1;
    for (int y = 0; y < ref.h; y++) {
        for (int x = 0; x < ref.w; x++) {
            if (std::memcmp(ours.at(x, y), ref.at(x, y), 3) == 0) continue;
            if (diffs++ == 0) fx = x, fy = y;
            if (x < x0) x0 = x;
            if (x > x1) x1 = x;
            if (y < y0) y0 = y;
            if (y > y1) y1 = y;
        }
    }
    if (diff_path && diffs) write_diff(diff_path, ours, ref);
    if (diffs == 0) {
        std::printf("match: %dx%d pixels equal\n", ref.w, ref.h);
        return 0;
    }
    const uint8_t* a = ours.at(fx, fy);
    const uint8_t* b = ref.at(fx, fy);
    std::printf("differ: %ld of %d pixels, within (%d,%d)-(%d,%d); first at (%d,%d): ours %d,%d,%d reference %d,%d,%d\n",
                diffs, ref.w * ref.h, x0, y0, x1, y1, fx, fy, a[0], a[1], a[2], b[0], b[1], b[2]);
    return 1;
}

int judge_screen(const char* vram_path, const char* ref_path, const char* diff_path)
{
    std::vector<uint16_t> vram;
    Image ref;
    if (!load_vram(vram_path, &vram) || !load_rgb(ref_path, &ref)) return 2;
    if (ref.w > k_vram_w || ref.h > k_vram_h) {
        std::fprintf(stderr, "peer-judge: %s: %dx%d is larger than VRAM\n", ref_path, ref.w, ref.h);
        return 2;
    }
    Image ours;
    ours.w = ref.w, ours.h = ref.h;
    ours.rgb.resize(ref.rgb.size());
    for (int y = 0; y < ref.h; y++) {
        for (int x = 0; x < ref.w; x++) {
            const uint16_t v = vram[static_cast<size_t>(y) * k_vram_w + x];
            uint8_t* o = &ours.rgb[(static_cast<size_t>(y) * ref.w + x) * 3];
            o[0] = k_curve[v & 31], o[1] = k_curve[(v >> 5) & 31], o[2] = k_curve[(v >> 10) & 31];
        }
    }
    return report(ours, ref, diff_path);
}

int judge_screen24(const char* vram_path, const char* ref_path, const char* diff_path)
{
    std::vector<uint16_t> vram;
    Image ref;
    if (!load_vram(vram_path, &vram) || !load_rgb(ref_path, &ref)) return 2;
    if (ref.w * 3 > k_vram_w * 2 || ref.h > k_vram_h) {
        std::fprintf(stderr, "peer-judge: %s: %dx%d at 24 bits does not fit in VRAM\n", ref_path, ref.w, ref.h);
        return 2;
    }
    // Our bytes, with bit 7 of every odd byte (VRAM bit 15, not in the
    // picture) taken from the reference so it never counts as a difference.
    Image ours;
    ours.w = ref.w, ours.h = ref.h;
    ours.rgb.resize(ref.rgb.size());
    for (int y = 0; y < ref.h; y++) {
        const uint16_t* row = &vram[static_cast<size_t>(y) * k_vram_w];
        for (int i = 0; i < ref.w * 3; i++) {
            const uint16_t hw = row[i >> 1];
            uint8_t b = static_cast<uint8_t>((i & 1) ? hw >> 8 : hw & 0xFF);
            const uint8_t r = ref.rgb[static_cast<size_t>(y) * ref.w * 3 + i];
            if (i & 1) b = static_cast<uint8_t>((b & 0x7F) | (r & 0x80));
            ours.rgb[static_cast<size_t>(y) * ref.w * 3 + i] = b;
        }
    }
    return report(ours, ref, diff_path);
}

// Finds "<N> OUT OF <M> TESTS PASS" among the words of a line of text.
static bool parse_score(const std::string& line, long* n, long* total)
{
    std::istringstream in(line);
    std::vector<std::string> w;
    for (std::string t; in >> t;) w.push_back(t);
    auto number = [](const std::string& t, long* out) {
        if (t.empty() || t.size() > 9 || t.find_first_not_of("0123456789") != std::string::npos) return false;
        *out = std::strtol(t.c_str(), nullptr, 10);
        return true;
    };
    for (size_t i = 0; i + 5 < w.size(); i++) {
        if (w[i + 1] == "OUT" && w[i + 2] == "OF" && w[i + 4] == "TESTS" && w[i + 5] == "PASS" &&
            number(w[i], n) && number(w[i + 3], total))
            return true;
    }
    return false;
}

// Reads the text back from VRAM by exact glyph match against FONT, prints each
// line and hands the lines back top to bottom. 0 when read, 2 on bad inputs.
int read_text(const char* vram_path, const char* font_path, std::vector<std::string>* text)
{
    std::vector<uint16_t> vram;
    if (!load_vram(vram_path, &vram)) return 2;
    FILE* f = std::fopen(font_path, "rb");
    if (!f) {
        std::fprintf(stderr, "peer-judge: %s: cannot open the font\n", font_path);
        return 2;
    }
    std::vector<uint8_t> font(128 * 128);
    const size_t got = std::fread(font.data(), 1, font.size(), f);
    std::fclose(f);
    if (got != font.size()) {
        std::fprintf(stderr, "peer-judge: %s: a font is 128 glyphs of 128 bytes (16384 bytes)\n", font_path);
        return 2;
    }
    // Every font pixel is the background or the ink (bit 15 aside).
    auto px = [&](int g, int i) { return static_cast<uint16_t>((font[g * 128 + i * 2] | font[g * 128 + i * 2 + 1] << 8) & 0x7FFF); };
    const uint16_t bg = px(0, 0);
    int ink = -1;
    for (int g = 0; g < 128; g++) {
        for (int i = 0; i < 64; i++) {
            const uint16_t v = px(g, i);
            if (v == bg) continue;
            if (ink >= 0 && v != ink) {
                std::fprintf(stderr, "peer-judge: %s: the font has more than two colours\n", font_path);
                return 2;
            }
            ink = v;
        }
    }
    if (ink < 0) {
        std::fprintf(stderr, "peer-judge: %s: the font is blank\n", font_path);
        return 2;
    }
    // Glyph shapes as 64-bit masks (bit y*8+x); blank glyphs (space) are not
    // searched for. Where two characters share a shape the first one wins.
    std::map<uint64_t, char> shapes;
    for (int g = 127; g >= 33; g--) {
        uint64_t m = 0;
        for (int i = 0; i < 64; i++)
            if (px(g, i) != bg) m |= uint64_t{1} << i;
        if (m) shapes[m] = static_cast<char>(g);
    }

    // Row bytes: for each pixel, the 8 pixels from x rightwards as ink bits,
    // and whether all 8 are ink or background.
    const int W = k_vram_w, H = k_vram_h;
    std::vector<uint8_t> bits(static_cast<size_t>(W) * H), clean(static_cast<size_t>(W) * H);
    for (int y = 0; y < H; y++) {
        for (int x = 0; x + 8 <= W; x++) {
            uint8_t b = 0, ok = 1;
            for (int k = 0; k < 8; k++) {
                const uint16_t v = vram[static_cast<size_t>(y) * W + x + k];
                if (v == ink) b |= static_cast<uint8_t>(1u << k);
                else if (v != bg) ok = 0;
            }
            bits[static_cast<size_t>(y) * W + x] = b;
            clean[static_cast<size_t>(y) * W + x] = ok;
        }
    }
    // Raster order; a match may not overlap a glyph found before it.
    std::vector<uint8_t> taken(static_cast<size_t>(W) * H);
    struct Glyph {
        int x;
        char c;
    };
    std::map<int, std::vector<Glyph>> lines;  // by top row
    for (int y = 0; y + 8 <= H; y++) {
        for (int x = 0; x + 8 <= W; x++) {
            uint64_t m = 0;
            bool ok = true;
            for (int r = 0; r < 8 && ok; r++) {
                const size_t i = static_cast<size_t>(y + r) * W + x;
                ok = clean[i] != 0;
                m |= static_cast<uint64_t>(bits[i]) << (r * 8);
            }
            if (!ok || m == 0) continue;
            const auto it = shapes.find(m);
            if (it == shapes.end()) continue;
            bool free = true;
            for (int r = 0; r < 8 && free; r++)
                for (int k = 0; k < 8 && free; k++) free = !taken[static_cast<size_t>(y + r) * W + x + k];
            if (!free) continue;
            for (int r = 0; r < 8; r++) std::memset(&taken[static_cast<size_t>(y + r) * W + x], 1, 8);
            lines[y].push_back({x, it->second});
        }
    }
    // Text lines: characters 8 pixels apart, a gap of n*8 (give or take) as n spaces.
    for (auto& [y, glyphs] : lines) {
        std::string s;
        int prev = -1;
        for (const Glyph& g : glyphs) {
            if (prev >= 0) {
                const int gap = (g.x - prev - 8 + 4) / 8;
                s.append(static_cast<size_t>(gap > 0 ? gap : 0), ' ');
            }
            s.push_back(g.c);
            prev = g.x;
        }
        std::printf("text y=%3d x=%3d: %s\n", y, glyphs.front().x, s.c_str());
        text->push_back(s);
    }
    return 0;
}

int judge_text(const char* vram_path, const char* font_path)
{
    std::vector<std::string> text;
    if (const int rc = read_text(vram_path, font_path, &text)) return rc;
    std::string last_score;
    for (const std::string& s : text)
        if (s.find("TESTS PASS") != std::string::npos) last_score = s;
    if (last_score.empty()) {
        std::printf("no \"<N> OUT OF <M> TESTS PASS\" line in VRAM\n");
        return 1;
    }
    // The font draws zero with a slash; both read back as digits here.
    long n = 0, total = 0;
    if (!parse_score(last_score, &n, &total)) {
        std::printf("score line not understood: %s\n", last_score.c_str());
        return 1;
    }
    std::printf("score: %ld of %ld tests pass\n", n, total);
    return (n == total && total > 0) ? 0 : 1;
}

static std::vector<std::string> words(const std::string& line)
{
    std::istringstream in(line);
    std::vector<std::string> w;
    for (std::string t; in >> t;) w.push_back(t);
    return w;
}

static bool decimal(const std::string& t, long* out)
{
    if (t.empty() || t.size() > 9 || t.find_first_not_of("0123456789") != std::string::npos) return false;
    *out = std::strtol(t.c_str(), nullptr, 10);
    return true;
}

// The pad test prints the pad type ("TYPE: 41   DIGITAL") and, per phase of a
// byte exchange, the least and greatest time it measured ("ACK HIGH  1265
// 1278"). VALUES holds the console's range per pad type and phase as a
// '|'-separated table (type | data min max | ack high min max | ack low min
// max | total min max; an empty cell was not measured). Pass when every
// measured min and max of a phase the table gives lies within its range.
int judge_pad(const char* vram_path, const char* font_path, const char* values_path)
{
    std::vector<std::string> text;
    if (const int rc = read_text(vram_path, font_path, &text)) return rc;
    static const char* const k_phases[4] = {"DATA", "ACK HIGH", "ACK LOW", "TOTAL"};
    std::string type;
    bool have_type = false;
    std::string ours[4][2];  // as printed: a phase never timed shows no number
    bool have[4] = {};
    for (const std::string& line : text) {
        std::vector<std::string> w = words(line);
        if (!w.empty() && w[0] == "TYPE:") {
            size_t i = 1;
            if (i < w.size() && w[i].size() == 2 && w[i].find_first_not_of("0123456789ABCDEF") == std::string::npos) i++;
            type.clear();
            for (; i < w.size(); i++) type += (type.empty() ? "" : " ") + w[i];
            have_type = true;
            continue;
        }
        for (int p = 0; p < 4; p++) {
            const std::vector<std::string> label = words(k_phases[p]);
            if (w.size() != label.size() + 2 || !std::equal(label.begin(), label.end(), w.begin())) continue;
            ours[p][0] = w[label.size()], ours[p][1] = w[label.size() + 1];
            have[p] = true;
        }
    }
    if (!have_type) {
        std::printf("no \"TYPE:\" line in VRAM\n");
        return 1;
    }

    FILE* f = std::fopen(values_path, "r");
    if (!f) {
        std::fprintf(stderr, "peer-judge: %s: cannot open the value table\n", values_path);
        return 2;
    }
    std::vector<std::string> row;
    char buf[1024];
    while (std::fgets(buf, sizeof buf, f)) {
        std::vector<std::string> cells;
        std::string cell;
        for (const char* c = buf; *c && *c != '\n' && *c != '\r'; c++) {
            if (*c == '|') cells.push_back(cell), cell.clear();
            else cell += *c;
        }
        cells.push_back(cell);
        const std::vector<std::string> name = words(cells[0]);
        std::string joined;
        for (const std::string& t : name) joined += (joined.empty() ? "" : " ") + t;
        if (cells.size() >= 2 && joined == type) {
            row = cells;
            break;
        }
    }
    std::fclose(f);
    if (row.empty()) {
        std::fprintf(stderr, "peer-judge: %s: no row for pad type \"%s\"\n", values_path, type.c_str());
        return 2;
    }

    int judged = 0;
    std::string first;
    for (int p = 0; p < 4 && p + 1 < static_cast<int>(row.size()); p++) {
        const std::vector<std::string> range = words(row[static_cast<size_t>(p) + 1]);
        long lo = 0, hi = 0;
        if (range.empty()) continue;
        if (range.size() != 2 || !decimal(range[0], &lo) || !decimal(range[1], &hi)) {
            std::fprintf(stderr, "peer-judge: %s: row \"%s\": %s is not \"MIN MAX\"\n", values_path, type.c_str(), k_phases[p]);
            return 2;
        }
        judged++;
        long mn = 0, mx = 0;
        const bool timed = have[p] && decimal(ours[p][0], &mn) && decimal(ours[p][1], &mx);
        std::string why;
        if (!timed) why = std::string(k_phases[p]) + " not measured (" + (have[p] ? ours[p][0] + " " + ours[p][1] : "no line") + ")";
        else if (mn < lo || mn > hi) why = std::string(k_phases[p]) + " MIN " + ours[p][0];
        else if (mx < lo || mx > hi) why = std::string(k_phases[p]) + " MAX " + ours[p][1];
        if (!why.empty()) why += ", hardware " + std::to_string(lo) + ".." + std::to_string(hi);
        std::printf("pad %s %-8s ours %s..%s hardware %ld..%ld%s\n", type.c_str(), k_phases[p],
                    have[p] ? ours[p][0].c_str() : "-", have[p] ? ours[p][1].c_str() : "-", lo, hi,
                    why.empty() ? "" : " differs");
        if (first.empty()) first = why;
    }
    if (judged == 0) {
        std::fprintf(stderr, "peer-judge: %s: row \"%s\" holds no ranges\n", values_path, type.c_str());
        return 2;
    }
    if (!first.empty()) {
        std::printf("pad %s: first difference %s\n", type.c_str(), first.c_str());
        return 1;
    }
    std::printf("pad %s: %d timings within the hardware ranges\n", type.c_str(), judged);
    return 0;
}

// A 16-bit PCM WAV file must hold at least one sample away from silence.
int judge_audio(const char* wav_path)
{
    FILE* f = std::fopen(wav_path, "rb");
    if (!f) {
        std::fprintf(stderr, "peer-judge: %s: cannot open the recording\n", wav_path);
        return 2;
    }
    std::vector<uint8_t> d;
    uint8_t buf[65536];
    size_t got;
    while ((got = std::fread(buf, 1, sizeof buf, f)) > 0) d.insert(d.end(), buf, buf + got);
    std::fclose(f);
    auto u32 = [&](size_t i) { return static_cast<uint32_t>(d[i] | d[i + 1] << 8 | d[i + 2] << 16 | static_cast<uint32_t>(d[i + 3]) << 24); };
    if (d.size() < 12 || std::memcmp(&d[0], "RIFF", 4) != 0 || std::memcmp(&d[8], "WAVE", 4) != 0) {
        std::fprintf(stderr, "peer-judge: %s: not a RIFF WAVE file\n", wav_path);
        return 2;
    }
    int bits = 0;
    for (size_t i = 12; i + 8 <= d.size();) {
        const uint32_t len = u32(i + 4);
        const size_t body = i + 8;
        if (len > d.size() - body) break;
        if (std::memcmp(&d[i], "fmt ", 4) == 0 && len >= 16) bits = d[body + 14] | d[body + 15] << 8;
        if (std::memcmp(&d[i], "data", 4) == 0) {
            if (bits != 16) {
                std::fprintf(stderr, "peer-judge: %s: expected 16-bit PCM\n", wav_path);
                return 2;
            }
            int peak = 0;
            for (size_t k = body; k + 1 < body + len; k += 2) {
                const int v = std::abs(static_cast<int16_t>(d[k] | d[k + 1] << 8));
                if (v > peak) peak = v;
            }
            std::printf("audio: %u samples, peak %d\n", len / 2, peak);
            return peak > 16 ? 0 : 1;
        }
        i = body + len + (len & 1);
    }
    std::fprintf(stderr, "peer-judge: %s: no data chunk\n", wav_path);
    return 2;
}

// One --vram-raw file: exactly 1024 x 512 little-endian words.
bool read_raw(const char* path, std::vector<uint16_t>* out)
{
    FILE* f = std::fopen(path, "rb");
    if (f == nullptr) {
        std::fprintf(stderr, "peer-judge: %s: cannot open the VRAM image\n", path);
        return false;
    }
    std::vector<uint8_t> bytes(1024 * 512 * 2 + 1);
    const size_t n = std::fread(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
    if (n != 1024 * 512 * 2) {
        std::fprintf(stderr, "peer-judge: %s: a VRAM image is 1048576 bytes, this one is %s\n", path,
                     n > 1024 * 512 * 2 ? "larger" : std::to_string(n).c_str());
        return false;
    }
    out->resize(1024 * 512);
    for (size_t i = 0; i < out->size(); i++)
        (*out)[i] = static_cast<uint16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8));
    return true;
}

bool parse_class(const char* cls_name, GlSwClass* cls)
{
    if (std::strcmp(cls_name, "exact") == 0) *cls = GlSwClass::exact;
    else if (std::strcmp(cls_name, "edge") == 0) *cls = GlSwClass::edge;
    else if (std::strcmp(cls_name, "lsb") == 0) *cls = GlSwClass::lsb;
    else {
        std::fprintf(stderr, "peer-judge: class \"%s\" is not exact, edge or lsb\n", cls_name);
        return false;
    }
    return true;
}

int judge_match(const char* ref_path, const char* vram_path, const char* cls_name)
{
    GlSwClass cls;
    if (!parse_class(cls_name, &cls)) return 2;
    std::vector<uint16_t> ref, img;
    if (!read_raw(ref_path, &ref) || !read_raw(vram_path, &img)) return 2;
    const std::vector<uint16_t> zero(ref.size(), 0);
    const GlSwVerdict v = vram_class_judge(zero.data(), ref.data(), img.data(), cls);
    std::printf("peer-judge: %s against %s: %lld words differ (%lld by the edge rule) of %lld written: %s%s%s\n",
                vram_path, ref_path, static_cast<long long>(v.differing), static_cast<long long>(v.edge_words),
                static_cast<long long>(v.written), v.ok ? cls_name : "not ", v.ok ? "" : cls_name,
                v.ok ? "" : (" (" + v.why + ")").c_str());
    return v.ok ? 0 : 1;
}

struct KnownRule {
    const char* name;
    int lo, hi;       // admitted channel difference, picture minus reference
    int reach;        // neighbourhood of a moved pixel (0: none)
    int spare_pct;    // share of the differing words left unexplained
};
constexpr KnownRule k_known_rules[] = {
    {"blend", 0, 1, 0, 0}, {"gouraud", -2, 2, 0, 0}, {"line", -1, 1, 1, 2}, {"texpoly", -3, 3, 1, 1}};

bool channels_within(uint16_t ref, uint16_t pic, int lo, int hi)
{
    if ((ref ^ pic) & 0x8000) return false;
    for (int shift = 0; shift <= 10; shift += 5) {
        const int d = static_cast<int>((pic >> shift) & 31) - static_cast<int>((ref >> shift) & 31);
        if (d < lo || d > hi) return false;
    }
    return true;
}

// Whether `word` is found, within `steps` in each channel, among the 3 x 3 (reach 1) words of `img` around (x, y).
bool found_near(const std::vector<uint16_t>& img, int x, int y, uint16_t word, int reach, int steps)
{
    for (int dy = -reach; dy <= reach; dy++)
        for (int dx = -reach; dx <= reach; dx++) {
            const int xx = x + dx, yy = y + dy;
            if (xx < 0 || yy < 0 || xx >= k_vram_w || yy >= k_vram_h) continue;
            if (channels_within(word, img[static_cast<size_t>(yy) * k_vram_w + xx], -steps, steps)) return true;
        }
    return false;
}

int judge_known(const char* ref_path, const char* vram_path, const char* rule_name)
{
    const KnownRule* rule = nullptr;
    for (const KnownRule& r : k_known_rules)
        if (std::strcmp(r.name, rule_name) == 0) rule = &r;
    if (rule == nullptr) {
        std::fprintf(stderr, "peer-judge: rule \"%s\" is not blend, gouraud, line or texpoly\n", rule_name);
        return 2;
    }
    std::vector<uint16_t> ref, img;
    if (!read_raw(ref_path, &ref) || !read_raw(vram_path, &img)) return 2;
    long long differing = 0, moved = 0, unexplained = 0;
    std::string first;
    for (int y = 0; y < k_vram_h; y++)
        for (int x = 0; x < k_vram_w; x++) {
            const size_t i = static_cast<size_t>(y) * k_vram_w + x;
            if (ref[i] == img[i]) continue;
            differing++;
            if (channels_within(ref[i], img[i], rule->lo, rule->hi)) continue;
            const int steps = rule->hi;
            if (rule->reach > 0 && found_near(ref, x, y, img[i], rule->reach, steps) &&
                found_near(img, x, y, ref[i], rule->reach, steps)) {
                moved++;
                continue;
            }
            if (unexplained++ == 0) {
                char at[96];
                std::snprintf(at, sizeof at, "first at (%d, %d): %04X where the reference has %04X", x, y, img[i],
                              ref[i]);
                first = at;
            }
        }
    const bool ok = differing > 0 && unexplained * 100 <= differing * rule->spare_pct;
    std::printf("peer-judge: %s against %s: %lld words differ, %lld of them moved, %lld outside the %s rule "
                "(%d %% spare)%s%s: %s\n",
                vram_path, ref_path, differing, moved, unexplained, rule->name, rule->spare_pct,
                first.empty() ? "" : "; ", first.c_str(),
                ok ? "the known difference" : differing == 0 ? "no difference" : "not the known difference");
    return ok ? 0 : 1;
}

int write_blank(const char* path)
{
    const std::vector<uint8_t> zero(static_cast<size_t>(k_vram_w) * k_vram_h * 2, 0);
    FILE* f = std::fopen(path, "wb");
    bool ok = f != nullptr && std::fwrite(zero.data(), 1, zero.size(), f) == zero.size();
    if (f != nullptr) ok = std::fclose(f) == 0 && ok;
    if (!ok) {
        std::fprintf(stderr, "peer-judge: %s: cannot write the blank VRAM image\n", path);
        return 2;
    }
    return 0;
}

int usage()
{
    std::fputs("usage: peer-judge screen VRAM.png REF.png [--diff OUT.png]\n"
               "       peer-judge screen24 VRAM.png REF.png [--diff OUT.png]\n"
               "       peer-judge text VRAM.png FONT.bin\n"
               "       peer-judge pad VRAM.png FONT.bin VALUES.txt\n"
               "       peer-judge audio RECORDING.wav\n"
               "       peer-judge match REF.raw VRAM.raw exact|edge|lsb\n"
               "       peer-judge known REF.raw VRAM.raw blend|gouraud|line|texpoly\n"
               "       peer-judge blank OUT.raw\n"
               "       peer-judge window WINDOW.png VRAM.png W H [edges]\n"
               "       peer-judge pictures REF.png PIC.png exact|edge|lsb\n",
               stderr);
    return 2;
}

int judge_window(const char* window_png, const char* vram_png, const char* w_text, const char* h_text, bool edges)
{
    Image win;
    std::vector<uint16_t> vram;
    if (!load_rgb(window_png, &win) || !load_vram(vram_png, &vram)) return 2;
    const int w = std::atoi(w_text), h = std::atoi(h_text);
    if (w < 1 || w > k_vram_w || h < 1 || h > k_vram_h) {
        std::fprintf(stderr, "peer-judge: window: the rectangle %sx%s is outside 1..1024 x 1..512\n", w_text, h_text);
        return 2;
    }
    // The 4:3 fit: letterbox when the window is wider than tall enough, else pillarbox.
    int vx = 0, vy = 0, vw = win.w, vh = win.w * 3 / 4;
    if (vh <= win.h) {
        vy = (win.h - vh) >> 1;
    } else {
        vw = 4 * win.h / 3, vh = win.h;
        vx = (win.w - vw) / 2;
    }
    long bad = 0;
    std::string first;
    for (int y = 0; y < win.h; y++)
        for (int x = 0; x < win.w; x++) {
            uint16_t want = 0, also = 0;
            if (x >= vx && x < vx + vw && y >= vy && y < vy + vh) {
                int col, row, col_tie = -1, row_tie = -1;
                if (edges) {
                    // A pixel centre exactly on a source pixel boundary may
                    // take either side, as the sampler's rounding falls.
                    const long cn = static_cast<long>(w) * (2 * (x - vx) + 1), cd = 2L * vw;
                    const long rn = static_cast<long>(h) * (2 * (y - vy) + 1), rd = 2L * vh;
                    col = static_cast<int>(cn / cd);
                    row = static_cast<int>(rn / rd);
                    if (cn % cd == 0 && col > 0) col_tie = col - 1;
                    if (rn % rd == 0 && row > 0) row_tie = row - 1;
                } else {
                    col = static_cast<int>(0.5 + (w - 1.0) * (x - vx + 0.5) / vw);
                    row = static_cast<int>(0.5 + (h - 1.0) * (y - vy + 0.5) / vh);
                }
                want = vram[static_cast<size_t>(row) * k_vram_w + col] & 0x7FFF;
                also = want;
                if (col_tie >= 0 || row_tie >= 0)
                    also = vram[static_cast<size_t>(row_tie >= 0 ? row_tie : row) * k_vram_w +
                                (col_tie >= 0 ? col_tie : col)] &
                           0x7FFF;
            }
            const uint8_t* c = win.at(x, y);
            const uint16_t got = static_cast<uint16_t>((c[0] >> 3) | ((c[1] >> 3) << 5) | ((c[2] >> 3) << 10));
            if (got != want && got != also && bad++ == 0)
                first = "(" + std::to_string(x) + ", " + std::to_string(y) + "): window " + std::to_string(got) +
                        ", VRAM " + std::to_string(want);
        }
    if (bad != 0) {
        std::printf("window: %ld of %d pixels differ; first %s\n", bad, win.w * win.h, first.c_str());
        return 1;
    }
    std::printf("window: %dx%d shows VRAM %dx%d in (%d, %d, %d, %d)\n", win.w, win.h, w, h, vx, vy, vw, vh);
    return 0;
}

}  // namespace

// Two pictures of one size by a class of vram_class.h, channels as 5 bits.
int judge_pictures(const char* ref_png, const char* pic_png, const char* cls_text)
{
    GlSwClass cls;
    if (!parse_class(cls_text, &cls)) return 2;
    Image ref, pic;
    if (!load_rgb(ref_png, &ref) || !load_rgb(pic_png, &pic)) return 2;
    if (ref.w != pic.w || ref.h != pic.h) {
        std::fprintf(stderr, "peer-judge: pictures: %s is %dx%d, %s %dx%d\n", ref_png, ref.w, ref.h, pic_png, pic.w,
                     pic.h);
        return 2;
    }
    const size_t n = static_cast<size_t>(ref.w) * static_cast<size_t>(ref.h);
    std::vector<uint16_t> a(n), b(n), zero(n, 0);
    for (int y = 0; y < ref.h; y++)
        for (int x = 0; x < ref.w; x++) {
            const uint8_t* c = ref.at(x, y);
            const uint8_t* d = pic.at(x, y);
            const size_t i = static_cast<size_t>(y) * static_cast<size_t>(ref.w) + static_cast<size_t>(x);
            a[i] = static_cast<uint16_t>((c[0] >> 3) | ((c[1] >> 3) << 5) | ((c[2] >> 3) << 10));
            b[i] = static_cast<uint16_t>((d[0] >> 3) | ((d[1] >> 3) << 5) | ((d[2] >> 3) << 10));
        }
    const GlSwVerdict v = vram_class_judge_image(zero.data(), a.data(), b.data(), ref.w, ref.h, cls);
    std::printf("peer-judge: %s against %s: %lld pixels differ (%lld by the edge rule) of %lld written: %s%s%s\n",
                pic_png, ref_png, static_cast<long long>(v.differing), static_cast<long long>(v.edge_words),
                static_cast<long long>(v.written), v.ok ? cls_text : "not ", v.ok ? "" : cls_text,
                v.ok ? "" : (" (" + v.why + ")").c_str());
    return v.ok ? 0 : 1;
}

int main(int argc, char** argv)
{
    if ((argc == 6 || argc == 7) && std::strcmp(argv[1], "window") == 0) {
        if (argc == 7 && std::strcmp(argv[6], "edges") != 0) return usage();
        return judge_window(argv[2], argv[3], argv[4], argv[5], argc == 7);
    }
    if (argc == 5 && std::strcmp(argv[1], "pictures") == 0) return judge_pictures(argv[2], argv[3], argv[4]);
    if (argc == 3 && std::strcmp(argv[1], "audio") == 0) return judge_audio(argv[2]);
    if (argc == 3 && std::strcmp(argv[1], "blank") == 0) return write_blank(argv[2]);
    if (argc < 4) return usage();
    if (argc == 5 && std::strcmp(argv[1], "pad") == 0) return judge_pad(argv[2], argv[3], argv[4]);
    if (argc == 5 && std::strcmp(argv[1], "match") == 0) return judge_match(argv[2], argv[3], argv[4]);
    if (argc == 5 && std::strcmp(argv[1], "known") == 0) return judge_known(argv[2], argv[3], argv[4]);
    const std::string mode = argv[1];
    const char* diff = nullptr;
    if (argc == 6 && std::strcmp(argv[4], "--diff") == 0) diff = argv[5];
    else if (argc != 4) return usage();
    if (mode == "screen") return judge_screen(argv[2], argv[3], diff);
    if (mode == "screen24") return judge_screen24(argv[2], argv[3], diff);
    if (mode == "text" && !diff) return judge_text(argv[2], argv[3]);
    return usage();
}
