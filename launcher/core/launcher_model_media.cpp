// launcher_model_media.cpp - choosing the game's medium: measuring,
// hashing and judging a cartridge ROM, the host's disc check, SBI files
// routed to the host's import, and the disc roster.
//
// Design notes
//  (1) A file's size is taken in 64 bits: images of 2 GiB and more keep a
//      size (and PLAY), and none wraps.
//  (2) An SBI file is never a medium: it goes to the host's import with the
//      current disc, and the import's answer is loaded with no second
//      import, so an answer that is itself an SBI file cannot recurse.
//  (3) A cartridge is read whole to be hashed; one larger than 1 GiB (far
//      beyond any cartridge) is judged unreadable instead of being read.
// Sections: helpers, the cartridge check, loading, the roster.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/launcher_files.h"
#include "core/launcher_hashes.h"
#include "core/launcher_model.h"
#include "core/launcher_model_internal.h"
#include "core/launcher_text.h"
#include "platform/plat_fs.h"

// Turns a chosen path into the model's medium state. set_rom is the centre: it hands SBI paths to
// the host's import, and for other paths clears the previous results, lets measure size the file
// and check_cartridge hash and judge it, brings the roster selection in line and, on a disc
// profile, runs check_disc. The clearing has to come first, because check_cartridge raises its SHA
// match flags without ever lowering them. The roster functions change an entry and reach set_rom
// when the selected disc is concerned.
static constexpr uint64_t LM_CART_MAX_BYTES = 1ull << 30;   // see (3)
static const char kSbiFirst[] = "Select a supported disc first, then select its matching SBI file.";

//---- helpers ------------------------------------------------------------------------------------------------
static bool is_sbi(const char* path)
{
    const size_t n = path != nullptr ? std::strlen(path) : 0;
    // The length test keeps path[n - 4] inside the string, and a null path counts as length 0.
    // "Game.SBI" passes, since case is ignored.
    return n >= 4 && path[n - 4] == '.' && launcher_streq_ci(path + n - 3, "sbi");
}

static const char* file_part(const char* path)
{
    const char* slash = std::strrchr(path, '/');
    const char* back = std::strrchr(path, '\\');
    // The later of the two separators wins, so "C:\roms/a.nes" gives "a.nes". A path that ends in
    // a separator gives an empty name.
    const char* sep = slash == nullptr || (back != nullptr && back > slash) ? back : slash;
    return sep != nullptr ? sep + 1 : path;
}

// out needs room for 2 x n + 1 characters: 65 for a 32-byte digest.
static void hex_bytes(const uint8_t* d, int n, char* out)
{
    static const char kHex[] = "0123456789abcdef";
    for (int i = 0; i < n; i++) {
        out[2 * i] = kHex[d[i] >> 4];
        out[2 * i + 1] = kHex[d[i] & 15];
    }
    out[2 * n] = '\0';
}

//---- the cartridge check ------------------------------------------------------------------------------------
static const char* archive_kind(const uint8_t* d, size_t n)
{
    // Of the three PK signatures the first is a normal ZIP entry, while 5/6 is the end record that
    // an empty archive starts with.
    if (n >= 4 && d[0] == 'P' && d[1] == 'K' &&
        ((d[2] == 3 && d[3] == 4) || (d[2] == 5 && d[3] == 6) || (d[2] == 7 && d[3] == 8)))
        return "ZIP";
    static const uint8_t k7z[6] = {0x37, 0x7A, 0xBC, 0xAF, 0x27, 0x1C};
    static const uint8_t kRar[6] = {0x52, 0x61, 0x72, 0x21, 0x1A, 0x07};
    if (n >= 6 && std::memcmp(d, k7z, 6) == 0) return "7-Zip";
    if (n >= 6 && std::memcmp(d, kRar, 6) == 0) return "RAR";
    if (n >= 2 && d[0] == 0x1F && d[1] == 0x8B) return "gzip";
    return nullptr;
}

static void check_cartridge(LauncherModel* m, const uint8_t* file, size_t size)
{
    const MorvexLauncherCGameInfo& g = m->info;
    // A remainder of 512 is taken as a header in front of the image: a file of 524800 bytes (512 x
    // 1024 + 512) is hashed as the 524288 bytes after it.
    size_t skip = size % 1024 == 512 ? 512 : 0;
    // The iNES mark overrides the 512-byte guess, because that header is 16 bytes long. A file of
    // 40976 bytes is hashed as 40960.
    if ((size > 16 || skip != 0) && size >= 4 && std::memcmp(file, "NES\x1A", 4) == 0) skip = 16;
    const uint8_t* data = file + skip;
    const size_t len = size - skip;

    // The hashes cover the data behind the header, so a dump gives the same values with and
    // without it, and the host's expected hashes must be of headerless data.
    const uint32_t crc = morvexui_crc32_compute(data, len);
    uint8_t sha256[32], sha1[20];
    morvexui_sha256_compute(data, len, sha256);
    morvexui_sha1_compute(data, len, sha1);
    std::snprintf(m->media_crc32, sizeof m->media_crc32, "%08X", crc);
    hex_bytes(sha256, 32, m->media_sha256);
    morvexui_sha1_hex(sha1, m->media_sha1);

    // The separate set flag lets 0 be a real expected CRC.
    m->media_crc_match = g.rom_crc32_set != 0 && g.rom_crc32 == crc;
    // Despite its name, rom_sha256_size counts digests, not bytes: digest i starts at byte 32 x i.
    // One matching digest is enough.
    for (uint64_t i = 0; i < g.rom_sha256_size; i++)
        m->media_sha256_match = m->media_sha256_match || std::memcmp(g.rom_sha256 + 32 * i, sha256, 32) == 0;
    for (uint64_t i = 0; i < g.rom_sha1_count; i++)
        m->media_sha1_match = m->media_sha1_match || launcher_streq_ci(g.rom_sha1[i], m->media_sha1);

    // The known-ROM table: every hash a row gives must match, and it gives one.
    const MorvexLauncherCRomEntry* row = nullptr;
    bool accepted_rows = false;
    for (int i = 0; i < g.accepted_rom_count; i++) {
        const MorvexLauncherCRomEntry& r = g.accepted_roms[i];
        // Counted before the match test: one accepted row anywhere in the table means there is
        // something to verify against, even if this file matches no row.
        accepted_rows = accepted_rows || r.accepted != 0;
        const bool gives = !launcher_empty(r.sha256_hex) || !launcher_empty(r.sha1_hex) || !launcher_empty(r.crc32_hex);
        // A hash the row leaves empty counts as passed, which is why gives is needed: without it a
        // row with no hashes would match any file.
        const bool match = gives && (launcher_empty(r.sha256_hex) || launcher_streq_ci(r.sha256_hex, m->media_sha256)) &&
                           (launcher_empty(r.sha1_hex) || launcher_streq_ci(r.sha1_hex, m->media_sha1)) &&
                           (launcher_empty(r.crc32_hex) || launcher_streq_ci(r.crc32_hex, m->media_crc32));
        if (!match) continue;
        // The first match is kept, but a later accepted row replaces one that is not accepted.
        // Table order therefore cannot turn an accepted ROM into a wrong one.
        if (row == nullptr || (row->accepted == 0 && r.accepted != 0)) row = &r;
    }
    if (row != nullptr) launcher_copy(m->media_known_label, row->label);

    const bool expected = g.rom_crc32_set != 0 || g.rom_sha256_size > 0 || g.rom_sha1_count > 0;
    // Kinds of hash are joined by "and", digests within a kind by "or": with a CRC and two SHA-256
    // digests given, the CRC and either digest must match. With nothing given hold is true, so the
    // verdict tests expected as well.
    const bool hold = (g.rom_crc32_set == 0 || m->media_crc_match) && (g.rom_sha256_size == 0 || m->media_sha256_match) &&
                      (g.rom_sha1_count == 0 || m->media_sha1_match);
    int verdict;
    // An accepted row verifies the ROM on its own, even when the host's separate expected hashes
    // do not match.
    if ((expected && hold) || (row != nullptr && row->accepted != 0)) verdict = MEDIA_VERIFIED;
    else if (row != nullptr) verdict = expected || accepted_rows ? MEDIA_WRONG_KNOWN_ROM : MEDIA_NOTHING_TO_VERIFY;
    else verdict = expected || accepted_rows ? MEDIA_UNKNOWN_DUMP : MEDIA_NOTHING_TO_VERIFY;
    if (row == nullptr && verdict != MEDIA_VERIFIED) {
        // Looks at file, not data: the signature sits in the very first bytes, which a skipped
        // header would hide. A file already recognised by its hashes never gets here.
        if (const char* kind = archive_kind(file, size)) {
            m->media_verdict = MEDIA_ARCHIVE;
            std::snprintf(m->media_message, sizeof m->media_message,
                          "This is a %s archive, not a %s. Extract it first, then select the %s file that was inside.",
                          kind, g.media_noun, g.media_noun);
            return;
        }
    }
    m->media_verdict = verdict;

    char required[640];
    lm_rom_requirement(m, required, sizeof required);
    const char* title = launcher_empty(g.title) ? "This game" : g.title;
    if (verdict == MEDIA_WRONG_KNOWN_ROM) {
        std::snprintf(m->media_message, sizeof m->media_message, "This is %s. %s needs %s.",
                      launcher_empty(row->label) ? "a different ROM" : row->label, title, required);
    } else if (verdict == MEDIA_UNKNOWN_DUMP) {
        char described[256] = "";
        // The host's describer sees the same headerless bytes that were hashed. A zero return or
        // an empty text falls back to the general wording below.
        if (g.describe_rom != nullptr && g.describe_rom(g.describe_rom_user, data, len, described, sizeof described) != 0 &&
            described[0] != '\0') {
            described[sizeof described - 1] = '\0';
            std::snprintf(m->media_message, sizeof m->media_message, "This file matches no known dump. %s %s needs %s.",
                          described, title, required);
        } else {
            std::snprintf(m->media_message, sizeof m->media_message,
                          "This file matches no known dump: it may be another revision or region, a hack, a "
                          "translation or a bad dump. %s needs %s.",
                          title, required);
        }
    }
    if ((verdict == MEDIA_WRONG_KNOWN_ROM || verdict == MEDIA_UNKNOWN_DUMP) && !launcher_empty(g.rom_mismatch_hint))
        lm_appendf(m->media_message, sizeof m->media_message, " %s", g.rom_mismatch_hint);
}

//---- loading ------------------------------------------------------------------------------------------------
// Measures the opened medium, and reads and judges a cartridge, see (1) and (3).
static void measure(LauncherModel* m, bool disc)
{
    // Opening is just a test of access; the size comes from plat_file_info. A disc that does not
    // open gets no verdict here, and set_rom still goes on to check_disc.
    std::FILE* f = std::fopen(m->media_path, "rb");
    if (f == nullptr) {
        if (!disc) {
            m->media_verdict = MEDIA_UNREADABLE;
            launcher_copy(m->media_message, "This file could not be opened. It may have been moved or deleted.");
        }
        return;
    }
    std::fclose(f);
    PlatFileInfo fi{};
    // A failed query or something other than a regular file counts as size 0. That ends the check
    // for a cartridge, while a disc merely goes without a size label.
    const uint64_t size = plat_file_info(m->media_path, &fi) && fi.kind == PLAT_FILE_REGULAR ? fi.size : 0;
    if (size > 0) {
        // A shift by 17 turns bytes into whole Mbit (131072 bytes each), rounding down: 4194304
        // bytes show as "4.00 MB (32 Mbit)".
        std::snprintf(m->media_size_label, sizeof m->media_size_label, "%.2f MB (%lld Mbit)",
                      static_cast<double>(size) / 1048576.0, static_cast<long long>(size >> 17));
    } else if (!disc) {
        m->media_verdict = MEDIA_UNREADABLE;
        launcher_copy(m->media_message, "This file is empty.");
        return;
    }
    if (disc || size == 0) return;
    uint8_t* data = nullptr;
    size_t len = 0;
    // The size limit is tested first, so an oversized file is never read into memory.
    if (size > LM_CART_MAX_BYTES || !lm_read_whole_file(m->media_path, &data, &len)) {
        m->media_verdict = MEDIA_UNREADABLE;
        launcher_copy(m->media_message, "This file could not be read.");
        return;
    }
    check_cartridge(m, data, len);
    // The buffer belongs to this function. check_cartridge leaves its results in the model as
    // copies, and its early return for archives also comes back to this free.
    std::free(data);
}

// The roster follows the loaded path.
static void follow_roster(LauncherModel* m)
{
    if (m->disc_count < 1) {
        m->disc_selected = -1;
        return;
    }
    // The selection must be a valid index before it is used to write disc_override below.
    if (m->disc_selected < 0 || m->disc_selected >= m->disc_count) m->disc_selected = 0;
    if (m->media_path[0] != '\0') {
        char stem[128], disc_stem[128];
        lm_path_stem(m->media_path, stem);
        int match = -1;
        for (int i = 0; i < m->disc_count && match < 0; i++) {
            const char* p = launcher_model_disc_path(m, i);
            lm_path_stem(p, disc_stem);
            // An entry matches by its full path or by an equal stem, and the first match wins.
            // Empty stems are ruled out, so entries without a path cannot match each other's
            // emptiness.
            if (std::strcmp(p, m->media_path) == 0 || (disc_stem[0] != '\0' && std::strcmp(disc_stem, stem) == 0))
                match = i;
        }
        if (match >= 0) m->disc_selected = match;
        else launcher_copy(m->disc_override[m->disc_selected], m->media_path);
    }
    m->settings.disc_number = launcher_model_disc_number(m, m->disc_selected);
}

// The host's disc check, or the placeholder identity without one.
static void check_disc(LauncherModel* m)
{
    // Cleared before the early return, so unloading a disc leaves nothing of the previous one's
    // identity behind.
    m->disc_serial[0] = m->disc_region[0] = m->disc_fingerprint[0] = m->disc_message[0] = '\0';
    m->disc_identified = false;
    m->disc_verdict = m->disc_track_count = m->disc_netplay_match = m->disc_sbi_state = 0;
    if (!m->media_loaded) return;
    const MorvexLauncherCGameInfo& g = m->info;
    MorvexLauncherCDiscVerify v;
    // Fields the host does not fill in then read as 0 or empty text.
    std::memset(&v, 0, sizeof v);
    if (g.disc_verify != nullptr && g.disc_verify(m->media_path, &v) != 0) {
        // The precision ends the copy after 15 characters even if the host left the text
        // unterminated; the other texts below work the same way.
        std::snprintf(m->disc_serial, sizeof m->disc_serial, "%.15s", v.serial);
        std::snprintf(m->disc_region, sizeof m->disc_region, "%.7s", v.region);
        m->disc_identified = v.identified != 0;
        m->disc_verdict = v.verdict;
        m->disc_track_count = v.track_count;
        m->disc_netplay_match = v.netplay_match;
        std::snprintf(m->disc_fingerprint, sizeof m->disc_fingerprint, "%.64s", v.fingerprint);
        std::snprintf(m->disc_message, sizeof m->disc_message, "%.159s", v.message);
        m->disc_sbi_state = v.sbi_state;
        // A handoff also asks the launcher to close, through exit_action.
        if (v.regional_handoff != 0) {
            m->regional_handoff_pending = true;
            m->exit_action = LAUNCHER_EXIT_CLOSE;
        }
        return;
    }
    launcher_copy(m->disc_serial, "QZVX-30517");
    launcher_copy(m->disc_region, launcher_empty(g.region_label) ? "NTSC-U" : g.region_label);
    m->disc_identified = true;
    m->disc_verdict = 1;
}

static void set_rom(LauncherModel* m, const char* path, bool allow_import)
{
    const MorvexLauncherCGameInfo& g = m->info;
    // A locked medium accepts just its own path again, which repeats the checks. SBI files are
    // turned away here too, before any import.
    if (m->media_locked && (path == nullptr || std::strcmp(path, m->media_path) != 0)) return;
    if (is_sbi(path)) {   // see (2)
        m->setup_error[0] = '\0';
        // The import needs a loaded medium because media_path is passed to it as the disc the SBI
        // file belongs to.
        if (!allow_import || !m->media_loaded || g.import_sbi == nullptr) {
            launcher_copy(m->setup_error, kSbiFirst);
            return;
        }
        char out[512] = "";
        // The host writes its reason straight into setup_error. On failure the loaded medium and
        // its results stay untouched.
        if (g.import_sbi(m->media_path, path, out, sizeof out, m->setup_error, sizeof m->setup_error) == 0) {
            m->setup_error[sizeof m->setup_error - 1] = '\0';
            return;
        }
        out[sizeof out - 1] = '\0';
        set_rom(m, out, false);
        return;
    }
    m->setup_error[0] = '\0';
    launcher_copy(m->media_path, path);
    // An empty path unloads: the name becomes "(none)", the size "--" and the verdict
    // MEDIA_NOT_CHECKED.
    m->media_loaded = m->media_path[0] != '\0';
    m->media_sha1[0] = m->rom_patch_ready_path[0] = m->rom_patch_ready_sha1[0] = '\0';
    launcher_copy(m->media_display_name, m->media_loaded ? file_part(m->media_path) : "(none)");
    m->media_size_label[0] = '\0';
    m->media_crc_match = m->media_sha256_match = m->media_sha1_match = false;
    m->media_verdict = MEDIA_NOT_CHECKED;
    m->media_sha256[0] = m->media_crc32[0] = m->media_known_label[0] = m->media_message[0] = '\0';
    const bool disc = lm_disc_profile(m);
    if (m->media_loaded) measure(m, disc);
    if (m->media_size_label[0] == '\0') launcher_copy(m->media_size_label, "--");
    follow_roster(m);
    if (disc) check_disc(m);
    // Must follow measure, which sets the CRC match. Discs are not hashed, so the offer stays
    // closed for them.
    m->msu1_offer_open = g.msu1_supported != 0 && !launcher_empty(g.msu1_patch_path) && m->media_loaded &&
                         m->media_crc_match && !m->msu1_offer_answered;
    if (launcher_model_bios_applies(m) && g.bios_verify_ex != nullptr) launcher_model_refresh_bios_status(m);
}

void launcher_model_set_rom(LauncherModel* m, const char* path)
{
    if (m != nullptr) set_rom(m, path, true);
}

//---- the roster ---------------------------------------------------------------------------------------------
void launcher_model_select_disc(LauncherModel* m, int index)
{
    // Choosing the current disc again does nothing, so it does not repeat the checks.
    if (m == nullptr || index < 0 || index >= m->disc_count || index == m->disc_selected) return;
    m->disc_selected = index;
    launcher_model_set_rom(m, launcher_model_disc_path(m, index));
}

void launcher_model_set_disc_path(LauncherModel* m, int index, const char* path)
{
    if (m == nullptr || index < 0 || index >= m->disc_count) return;
    const MorvexLauncherCGameInfo& g = m->info;
    char chosen[512];
    launcher_copy(chosen, path);
    if (is_sbi(chosen)) {
        // The import runs against this entry's own disc, not the loaded medium, so an SBI file can
        // be added for a disc that is not selected.
        const char* target = launcher_model_disc_path(m, index);
        if (g.discs == nullptr || target[0] == '\0' || g.import_sbi == nullptr) {
            launcher_copy(m->setup_error, kSbiFirst);
            return;
        }
        m->setup_error[0] = '\0';
        char out[512] = "";
        if (g.import_sbi(target, chosen, out, sizeof out, m->setup_error, sizeof m->setup_error) == 0) {
            m->setup_error[sizeof m->setup_error - 1] = '\0';
            return;
        }
        out[sizeof out - 1] = '\0';
        // Refused before the store below, so an import's answer cannot put an SBI path into
        // disc_override.
        if (is_sbi(out)) {   // see (2)
            launcher_copy(m->setup_error, kSbiFirst);
            return;
        }
        launcher_copy(chosen, out);
    }
    launcher_copy(m->disc_override[index], chosen);
    // Other entries just keep their new path until they are selected. chosen is no SBI file by
    // now, hence no import.
    if (index == m->disc_selected) set_rom(m, launcher_model_disc_path(m, index), false);
}

// The anchor path with every "<word><sep><a>" token (not followed by a digit) renumbered to b.
static bool renumber(const char* anchor, const char* word, const char* sep, int a, int b, char* out, size_t size)
{
    char token_digits[16];
    std::snprintf(token_digits, sizeof token_digits, "%d", a);
    const size_t wl = std::strlen(word), sl = std::strlen(sep), dl = std::strlen(token_digits);
    size_t o = 0;
    bool replaced = false;
    for (size_t i = 0; anchor[i] != '\0';) {
        bool hit = true;
        // The comparison stops at the first difference, the terminator included, so the reads
        // further along happen only once the whole word has matched.
        for (size_t k = 0; k < wl && hit; k++) {
            char c = anchor[i + k];
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
            hit = c == word[k];
        }
        hit = hit && std::strncmp(anchor + i + wl, sep, sl) == 0 &&
              std::strncmp(anchor + i + wl + sl, token_digits, dl) == 0;
        // The following digit decides: "disc 1" is not taken out of "disc 10".
        const char after = hit ? anchor[i + wl + sl + dl] : '\0';
        if (hit && !(after >= '0' && after <= '9')) {
            // The word and separator are copied from the anchor, which keeps their case; just the
            // number is new.
            const int n = std::snprintf(out + o, size - o, "%.*s%d", static_cast<int>(wl + sl), anchor + i, b);
            // snprintf returns the length it needed, so reaching the remaining size means the text
            // was cut and has no room for its terminator.
            if (n < 0 || o + static_cast<size_t>(n) >= size) return false;
            o += static_cast<size_t>(n);
            i += wl + sl + dl;
            replaced = true;
            continue;
        }
        if (o + 1 >= size) return false;
        out[o++] = anchor[i++];
    }
    out[o] = '\0';
    return replaced;
}

int launcher_model_autofill_sibling_discs(LauncherModel* m)
{
    if (m == nullptr || m->disc_count < 2 || m->info.discs == nullptr) return 0;
    int anchor = -1;
    // The first ready disc supplies the name pattern for all the others.
    for (int i = 0; i < m->disc_count && anchor < 0; i++)
        if (launcher_model_disc_ready(m, i) != 0) anchor = i;
    if (anchor < 0) return 0;
    char anchor_path[512];
    launcher_copy(anchor_path, launcher_model_disc_path(m, anchor));
    const int a = launcher_model_disc_number(m, anchor);
    static const char* const kWords[] = {"disc", "cd"};
    static const char* const kSeparators[] = {" ", ""};
    int filled = 0;
    for (int i = 0; i < m->disc_count; i++) {
        if (i == anchor || launcher_model_disc_ready(m, i) != 0) continue;
        const int b = launcher_model_disc_number(m, i);
        // An equal number would only rebuild the anchor's own path.
        if (a == b) continue;
        bool done = false;
        // Patterns are tried in the order "disc N", "discN", "cd N", "cdN". The first candidate
        // that opens is taken, and done skips the rest.
        for (const char* word : kWords) {
            for (const char* sep : kSeparators) {
                char candidate[512];
                if (done || !renumber(anchor_path, word, sep, a, b, candidate, sizeof candidate)) continue;
                if (!lm_file_opens(candidate)) continue;
                // If the filled entry is the selected one, this also loads and checks it.
                launcher_model_set_disc_path(m, i, candidate);
                filled++;
                done = true;
            }
        }
    }
    return filled;
}
