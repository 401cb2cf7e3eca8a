// launcher_model_password.cpp - the game password of cartridge profiles:
// a 22-byte record inside the game's battery save, or a plain text file.
//
// Design notes
//  (1) The record: "KTZPASS" and a zero byte, version 1, twelve digits of
//      value 1..8, and a check byte (0x9A ^ d0, then for each further digit
//      times 33 XOR the digit, low eight bits). It only detects a damaged
//      or missing record.
//  (2) A typed password is parsed before the save is touched: a text that
//      is not exactly twelve digits 1..8 (dashes and blanks aside) leaves the
//      save unopened. The save grows with zero bytes to its size and the
//      record is written in place at its offset: the save's other bytes are
//      the game's and stay as they are.
//  (3) The plain-text file is written whole through the tree's replacement.
#include <cstdio>
#include <cstring>
#include <string>

#include "core/launcher_model.h"
#include "core/launcher_model_saves.h"
#include "core/launcher_text.h"
#include "platform/plat_fs.h"

struct PasswordRecord {
    char    magic[8];   // "KTZPASS\0"
    uint8_t version;    // 1
    uint8_t digits[12];
    uint8_t check;
};
static_assert(sizeof(PasswordRecord) == 22, "the password record is 22 bytes");

static uint8_t check_byte(const uint8_t* d)
{
    uint32_t c = 0x9Au ^ d[0];
    for (int i = 1; i < 12; i++) c = (c * 33u) ^ d[i];
    return static_cast<uint8_t>(c);
}

static long record_offset(const LauncherModel* m) { return m->info.password_record_offset > 0 ? m->info.password_record_offset : 0; }

void launcher_model_password_reload(LauncherModel* m)
{
    if (m == nullptr) return;
    m->password_text[0] = '\0';
    const MorvexLauncherCGameInfo& g = m->info;
    if (!launcher_empty(g.password_record_path)) {
        std::FILE* f = std::fopen(g.password_record_path, "rb");
        if (f == nullptr) return;
        PasswordRecord r;
        const bool got = (record_offset(m) == 0 || std::fseek(f, record_offset(m), SEEK_SET) == 0) &&
                         std::fread(&r, 1, sizeof r, f) == sizeof r;
        std::fclose(f);
        if (!got || std::memcmp(r.magic, "KTZPASS", 8) != 0 || r.version != 1) return;
        for (uint8_t d : r.digits)
            if (d < 1 || d > 8) return;
        if (check_byte(r.digits) != r.check) return;
        const uint8_t* d = r.digits;
        std::snprintf(m->password_text, sizeof m->password_text, "%u%u%u%u-%u%u%u%u-%u%u%u%u", d[0], d[1], d[2], d[3], d[4],
                      d[5], d[6], d[7], d[8], d[9], d[10], d[11]);
        return;
    }
    if (launcher_empty(g.password_text_path)) return;
    std::FILE* f = std::fopen(g.password_text_path, "rb");
    if (f == nullptr) return;
    char line[128];
    if (std::fgets(line, sizeof line, f) != nullptr) {
        size_t n = std::strlen(line);
        while (n > 0 && (line[n - 1] == '\n' || line[n - 1] == '\r')) line[--n] = '\0';
        launcher_copy(m->password_text, line);
    }
    std::fclose(f);
}

// Twelve digits 1..8 with dashes and blanks ignored, see (2).
static bool parse_digits(const char* text, uint8_t out[12])
{
    int n = 0;
    for (const char* p = text; *p != '\0'; p++) {
        if (*p == '\t' || *p == '\n' || *p == '\r' || *p == ' ' || *p == '-') continue;
        if (*p < '1' || *p > '8' || n == 12) return false;
        out[n++] = static_cast<uint8_t>(*p - '0');
    }
    return n == 12;
}

void launcher_model_password_commit(LauncherModel* m, const char* text)
{
    if (m == nullptr) return;
    const MorvexLauncherCGameInfo& g = m->info;
    if (launcher_empty(g.password_record_path)) {
        if (launcher_empty(g.password_text_path)) return;
        std::string line = std::string(text != nullptr ? text : "") + "\n";
        (void)plat_replace_file_bytes(g.password_text_path, line.data(), line.size(), nullptr);   // see (3)
        launcher_model_password_reload(m);
        return;
    }
    PasswordRecord r;
    if (launcher_empty(text) || !parse_digits(text, r.digits)) return;
    std::FILE* f = std::fopen(g.password_record_path, "r+b");
    PlatFileInfo fi{};
    if (f == nullptr && !plat_file_info(g.password_record_path, &fi)) f = std::fopen(g.password_record_path, "w+b");
    if (f == nullptr) return;
    const long size = g.password_file_size > 0 ? g.password_file_size : 2048;
    const long want = size > record_offset(m) + 22 ? size : record_offset(m) + 22;
    bool ok = std::fseek(f, 0, SEEK_END) == 0;
    long end = ok ? std::ftell(f) : -1;
    static const uint8_t zeros[256] = {};
    while (ok && end >= 0 && end < want) {
        const long piece = want - end < 256 ? want - end : 256;
        ok = std::fwrite(zeros, 1, static_cast<size_t>(piece), f) == static_cast<size_t>(piece);
        end += piece;
    }
    std::memcpy(r.magic, "KTZPASS", 8);
    r.version = 1;
    r.check = check_byte(r.digits);
    ok = ok && std::fseek(f, record_offset(m), SEEK_SET) == 0 && std::fwrite(&r, 1, sizeof r, f) == sizeof r;
    std::fclose(f);
    launcher_model_password_reload(m);
}
