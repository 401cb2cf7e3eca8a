// internal_resolution.cpp - parsing internal-resolution codes.
#include "video/internal_resolution.h"

#include "config_loader.h"   // k_psx_ir_presets: the preset keys and their codes

static bool equals_folded(const char* text, const char* key)
{
    for (; *text != '\0' && *key != '\0'; ++text, ++key) {
        char c = *text;
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != *key) return false;
    }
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
    int32_t lines = 0;
    for (const char* s = text; *s != '\0'; ++s) {
        if (*s < '0' || *s > '9') return 0;
        lines = lines * 10 + (*s - '0');
        if (lines > 8640) return 0;   // also keeps the accumulation far from overflow
    }
    if (lines < 2) return 0;
    *code = lines;
    return 1;
}
