// internal_resolution.cpp - parsing internal-resolution codes.
#include "video/internal_resolution.h"

#include "config_loader.h"   // k_psx_ir_presets: the preset keys and their codes

// Only text is folded, so a key matches only when it is stored in lower case. The folding covers A
// to Z and ignores the locale.
static bool equals_folded(const char* text, const char* key)
{
    for (; *text != '\0' && *key != '\0'; ++text, ++key) {
        char c = *text;
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != *key) return false;
    }
    // Both strings must have ended: "1080" against "1080p" stops with the p left over and is no
    // match.
    return *text == '\0' && *key == '\0';
}

int psx_ir_parse(const char* text, int32_t* code)
{
    if (text == nullptr || *text == '\0' || code == nullptr) return 0;
    for (const VandroselV4::PsxIrPreset& p : VandroselV4::k_psx_ir_presets) {
        if (equals_folded(text, p.name)) {
            *code = p.value;
            return 1;
        }
    }
    // Digits accumulate from the left: "1080" gives 1, 10, 108, 1080. A sign, space or suffix
    // fails the whole text.
    int32_t lines = 0;
    for (const char* s = text; *s != '\0'; ++s) {
        if (*s < '0' || *s > '9') return 0;
        lines = lines * 10 + (*s - '0');
        if (lines > 8640) return 0;   // also keeps the accumulation far from overflow
    }
    // 0 and 1 are codes with their own meaning, so they are refused as line counts.
    if (lines < 2) return 0;
    *code = lines;
    return 1;
}

int32_t psx_resolve_internal_scale_ss_cap(int32_t code, int32_t ref_lines, int32_t display_lines, int32_t max_scale,
                                          int32_t ss_milli, int32_t match_cap)
{
    const int64_t r = ref_lines > 0 ? ref_lines : 240;
    const int64_t s = ss_milli > 1000 ? (ss_milli > 4000 ? 4000 : ss_milli) : 1000;
    const int64_t max = max_scale < 1 ? 1 : max_scale;
    int64_t t;
    if (code == -1) {
        if (display_lines <= 0) return 1;
        // Thousandths are rounded up to whole lines: 1080 lines at 1500 give 1620.
        t = (static_cast<int64_t>(display_lines) * s + 999) / 1000;
    } else if (code <= 1) {
        return 1;
    } else {
        t = (static_cast<int64_t>(code) * s + 999) / 1000;
        if (t > 34560) t = 34560;   // 8640 lines at 4x supersampling
    }
    // Rounded up so the picture has at least the target lines: 1080 over 240 gives 1319 / 240 = 5.
    int64_t scale = t <= r ? 1 : (t + r - 1) / r;
    if (scale > max) scale = max;
    if (code == -1 && match_cap > 0) {
        // The cap also cuts supersampling: a 1080-line display at 2000 asks for scale 9, and a cap
        // of 1080 brings it back to 5.
        int64_t cap = match_cap == 1 || match_cap <= r ? 1 : (match_cap + r - 1) / r;
        if (cap > max) cap = max;
        if (scale > cap) scale = cap;
    }
    return static_cast<int32_t>(scale);
}

const char* psx_ir_preset_label(int32_t code)
{
    for (const VandroselV4::PsxIrPreset& p : VandroselV4::k_psx_ir_presets)
        if (p.value == code) return p.label;
    return nullptr;
}
