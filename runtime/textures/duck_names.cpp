// duck_names.cpp - the file-name grammar of XXH3-named packs, both ways.
//
// A name is fields joined by "-":
//   texupload|texpage - [ST]P4|[ST]P8 - <hash:16 hex> - <palette hash:16 hex> - <sw>x<sh> - <ox> - <oy> - <w>x<h> - P<min> - <max>
//   texupload|texpage - [ST]C16 - <hash:16 hex> - <sw>x<sh> - <ox> - <oy> - <w>x<h>
// sw x sh is the hashed VRAM area in words and rows; ox, oy, w, h the
// rectangle the draw used inside it, in texels and rows. The dumper writes
// names with duck_texture_format_name and the pack reads them back with
// duck_texture_parse_name, so a dumped file drops into a pack unchanged.
//
// Design notes
//  (1) valid_key is the one rule set: the parser, both formatters and the
//      pack reader apply it, so no name is written that would not be read.
//  (2) Words and letters are case-sensitive except hexadecimal digits and
//      the image extension.
//  (3) On this platform a path's own form is its UTF-8 bytes: converting a
//      name means validating it, and a name that is not UTF-8 is refused.
#include "disc/text_utf8.h"
#include "textures/duck_internal.h"

namespace duckpack {

bool utf8_ok(std::string_view text) { return psx_utf8_valid(text); }

bool valid_key(const DuckTextureKey& k)
{
    if (k.kind > 1 || k.mode > 2 || k.semi_transparent > 1) return false;
    if (k.source_width < 1 || k.source_width > 1024 || k.source_height < 1 || k.source_height > 512) return false;
    if (k.width == 0 || k.height == 0) return false;
    const uint32_t t = texels_per_word(k.mode);
    if (k.mode != 2 && (k.offset_x % t != 0 || k.width % t != 0)) return false;
    if (uint32_t{k.offset_x} + k.width > uint32_t{k.source_width} * t) return false;
    if (uint32_t{k.offset_y} + k.height > k.source_height) return false;
    if (k.kind == 1 && (k.source_height != 256 || k.source_width != 256 / t || uint32_t{k.offset_x} + k.width > 256 ||
                        uint32_t{k.offset_y} + k.height > 256))
        return false;
    if (k.mode == 2) return k.palette_hash == 0 && k.palette_min == 0 && k.palette_max == 0;
    return k.palette_min <= k.palette_max && (k.mode != 0 || k.palette_max <= 15);
}

// Appends text to buf at *at; false when it would not fit with its terminator.
static bool put_text(char* buf, size_t size, size_t* at, const char* text)
{
    for (; *text != '\0'; ++text) {
        if (*at + 1 >= size) return false;
        buf[(*at)++] = *text;
    }
    return true;
}

static bool put_decimal(char* buf, size_t size, size_t* at, uint32_t v)
{
    char digits[12];
    size_t n = 0;
    do {
        digits[n++] = static_cast<char>('0' + v % 10);
        v /= 10;
    } while (v != 0);
    if (*at + n >= size) return false;
    while (n != 0) buf[(*at)++] = digits[--n];
    return true;
}

static bool put_hex16(char* buf, size_t size, size_t* at, uint64_t v)
{
    if (*at + 16 >= size) return false;
    for (int i = 15; i >= 0; --i) buf[(*at)++] = "0123456789ABCDEF"[(v >> (4 * i)) & 15];
    return true;
}

// The stem into buf, as the templates
//   "%s-%s%s-%016llX-%016llX-%ux%u-%u-%u-%ux%u-P%u-%u" (P4, P8) and
//   "%s-%s%s-%016llX-%ux%u-%u-%u-%ux%u" (C16)
// fill it; false when the key is invalid or the text does not fit. Written
// by hand: opening formats the stem of every file it indexes.
static bool format_stem(const DuckTextureKey& k, char* buf, size_t size)
{
    if (buf == nullptr || size == 0 || !valid_key(k)) return false;
    size_t at = 0;
    const bool ok =
        put_text(buf, size, &at, k.kind == 0 ? "texupload-" : "texpage-") &&
        put_text(buf, size, &at, k.semi_transparent ? "ST" : "") &&
        put_text(buf, size, &at, k.mode == 0 ? "P4-" : k.mode == 1 ? "P8-" : "C16-") &&
        put_hex16(buf, size, &at, k.texture_hash) && put_text(buf, size, &at, "-") &&
        (k.mode == 2 || (put_hex16(buf, size, &at, k.palette_hash) && put_text(buf, size, &at, "-"))) &&
        put_decimal(buf, size, &at, k.source_width) && put_text(buf, size, &at, "x") &&
        put_decimal(buf, size, &at, k.source_height) && put_text(buf, size, &at, "-") &&
        put_decimal(buf, size, &at, k.offset_x) && put_text(buf, size, &at, "-") &&
        put_decimal(buf, size, &at, k.offset_y) && put_text(buf, size, &at, "-") &&
        put_decimal(buf, size, &at, k.width) && put_text(buf, size, &at, "x") &&
        put_decimal(buf, size, &at, k.height) &&
        (k.mode == 2 || (put_text(buf, size, &at, "-P") && put_decimal(buf, size, &at, k.palette_min) &&
                         put_text(buf, size, &at, "-") && put_decimal(buf, size, &at, k.palette_max)));
    buf[ok ? at : (at < size ? at : size - 1)] = '\0';
    return ok;
}

std::string stem(const DuckTextureKey& key)
{
    char buf[192];
    return format_stem(key, buf, sizeof buf) ? std::string(buf) : std::string();
}

//---- numbers ---------------------------------------------------------------------------------------
static bool parse_unsigned(std::string_view text, unsigned base, uint64_t max, uint64_t* value)
{
    if (text.empty()) return false;
    uint64_t v = 0;
    for (const char c : text) {
        unsigned d;
        if (c >= '0' && c <= '9')
            d = static_cast<unsigned>(c - '0');
        else if (base == 16 && c >= 'a' && c <= 'f')
            d = static_cast<unsigned>(c - 'a' + 10);
        else if (base == 16 && c >= 'A' && c <= 'F')
            d = static_cast<unsigned>(c - 'A' + 10);
        else
            return false;
        if (v > (max - d) / base) return false;   // v * base + d would pass max
        v = v * base + d;
    }
    *value = v;
    return true;
}

bool number(std::string_view text, uint64_t* value) { return parse_unsigned(text, 16, UINT64_MAX, value); }

bool number(std::string_view text, uint32_t* value)
{
    uint64_t v;
    if (!parse_unsigned(text, 10, UINT32_MAX, &v)) return false;
    *value = static_cast<uint32_t>(v);
    return true;
}

bool number(std::string_view text, uint16_t* value)
{
    uint64_t v;
    if (!parse_unsigned(text, 10, UINT16_MAX, &v)) return false;
    *value = static_cast<uint16_t>(v);
    return true;
}

bool dimensions(std::string_view text, uint16_t* width, uint16_t* height)
{
    const size_t x = text.find('x');
    if (x == std::string_view::npos) return false;
    uint16_t w, h;
    if (!number(text.substr(0, x), &w) || !number(text.substr(x + 1), &h) || w == 0 || h == 0) return false;
    *width = w;
    *height = h;
    return true;
}

bool image_extension(std::string_view path)
{
    const size_t slash = path.find_last_of('/');
    const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    const size_t dot = name.find_last_of('.');
    if (dot == std::string_view::npos || name == "." || name == "..") return false;
    if (dot == 0 && name.find('.', 1) == std::string_view::npos) return false;   // ".png": a name, no extension
    char ext[6];
    const std::string_view e = name.substr(dot);
    if (!utf8_ok(e)) return false;
    if (e.size() > sizeof ext) return false;
    for (size_t i = 0; i < e.size(); ++i)
        ext[i] = e[i] >= 'A' && e[i] <= 'Z' ? static_cast<char>(e[i] - 'A' + 'a') : e[i];
    const std::string_view x(ext, e.size());
    return x == ".png" || x == ".jpg" || x == ".jpeg" || x == ".webp";
}

}  // namespace duckpack

//---- parsing -----------------------------------------------------------------------------------------
using namespace duckpack;

static bool hex16(std::string_view field, uint64_t* value) { return field.size() == 16 && number(field, value); }

static bool parse_stem(std::string_view s, DuckTextureKey* out)
{
    std::string_view f[11];
    size_t n = 0;
    for (size_t start = 0;;) {
        const size_t dash = s.find('-', start);
        if (n == 11) return false;
        f[n++] = s.substr(start, dash == std::string_view::npos ? std::string_view::npos : dash - start);
        if (dash == std::string_view::npos) break;
        start = dash + 1;
    }
    if (n != 7 && n != 10) return false;
    DuckTextureKey k{};
    if (f[0] == "texupload")
        k.kind = 0;
    else if (f[0] == "texpage")
        k.kind = 1;
    else
        return false;
    std::string_view m = f[1];
    if (m.size() > 2 && m.substr(0, 2) == "ST") {
        k.semi_transparent = 1;
        m.remove_prefix(2);
    }
    if (m == "P4")
        k.mode = 0;
    else if (m == "P8")
        k.mode = 1;
    else if (m == "C16")
        k.mode = 2;
    else
        return false;
    if (!hex16(f[2], &k.texture_hash)) return false;
    size_t at = 3;   // first field of the geometry
    if (k.mode == 2) {
        if (n != 7) return false;
    } else {
        if (n != 10 || !hex16(f[3], &k.palette_hash)) return false;
        at = 4;
    }
    if (!dimensions(f[at], &k.source_width, &k.source_height) || !number(f[at + 1], &k.offset_x) ||
        !number(f[at + 2], &k.offset_y) || !dimensions(f[at + 3], &k.width, &k.height))
        return false;
    if (k.mode != 2) {
        const std::string_view pmin = f[8], pmax = f[9];
        uint32_t lo, hi;
        if (pmin.empty() || pmin[0] != 'P' || !number(pmin.substr(1), &lo) || lo > 255 || !number(pmax, &hi) ||
            hi > 255)
            return false;
        k.palette_min = static_cast<uint8_t>(lo);
        k.palette_max = static_cast<uint8_t>(hi);
    }
    if (!valid_key(k)) return false;
    *out = k;
    return true;
}

bool duck_texture_parse_name(const char* name, DuckTextureKey* key)
{
    if (name == nullptr || key == nullptr) return false;
    try {
        std::string_view s(name);
        if (s.size() > 192) return false;
        if (s.find('/') != std::string_view::npos || s.find('\\') != std::string_view::npos) return false;
        const size_t dot = s.find('.');
        if (dot != std::string_view::npos) {
            if (!image_extension(s)) return false;
            s = s.substr(0, dot);
        }
        return parse_stem(s, key);
    } catch (...) {
        return false;
    }
}

bool duck_texture_format_name(const DuckTextureKey* key, char* buf, size_t size)
{
    return key != nullptr && format_stem(*key, buf, size);
}
