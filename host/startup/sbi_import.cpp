// sbi_import.cpp - the SBI import.
//
// Design notes
//  (1) Inside the import every failure is a std::runtime_error carrying the
//      text the player sees; the callback catches at its boundary and copies
//      the text into the caller's buffer. No exception leaves it.
//  (2) Nothing is written before the folder is claimed: every failure of the
//      checks and of building the cue text leaves the disk as it was. Once
//      the folder is claimed, a failure of the copy, its re-hash or the cue
//      file removes the folder again; a result path too long for the
//      caller's buffer leaves the folder with both files (the setup itself
//      is complete, only its path could not be handed back).
//  (3) The folder is claimed by creating it: an existing numbered folder is
//      skipped, so two imports at once, in two processes, never share one.
//  (4) FILE lines are matched by a hand-written scanner with the same result
//      as the pattern ^(\s*FILE\s+)(?:"([^"]+)"|(\S+))(\s+.*)$ (ECMAScript,
//      case-insensitive): every part of it is decided by the next character
//      alone, so one pass settles the match with no backtracking. A regular
//      expression engine that recurses per character would overflow the
//      stack on a long line of a player's sheet.
//  (5) A sheet larger than k_cue_max_bytes is refused as one that cannot be
//      imported: real sheets are a few kilobytes, and the new sheet is built
//      in memory.
#include "startup/sbi_import.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <stdexcept>
#include <system_error>

#include "disc/disc_path.h"
#include "startup/host_paths.h"
#include "startup/host_state.h"
#include "startup/sbi_check.h"

namespace fs = std::filesystem;

static constexpr uint32_t k_import_folder_max = 99999;
static constexpr uintmax_t k_cue_max_bytes = 1u << 20;   // see (5)

[[noreturn]] static void fail(const char* text) { throw std::runtime_error(text); }

//---- the FILE line scanner, see (4) -------------------------------------------------------------------------
// \s of the pattern: the C locale's white space.
static bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

// (\s+.*)$ from `at`: a run of blanks, then a tail without a line terminator.
static bool rest_matches(std::string_view line, size_t at)
{
    if (at >= line.size() || !is_blank(line[at])) return false;
    while (at < line.size() && is_blank(line[at])) at++;
    return line.find_first_of("\r\n", at) == std::string_view::npos;
}

bool cue_match_file_line(std::string_view line, CueFileLine* out)
{
    size_t i = 0;
    while (i < line.size() && is_blank(line[i])) i++;
    static const char k_keyword[] = "file";
    for (size_t k = 0; k < 4; k++, i++) {
        if (i >= line.size()) return false;
        const char c = line[i] >= 'A' && line[i] <= 'Z' ? static_cast<char>(line[i] - 'A' + 'a') : line[i];
        if (c != k_keyword[k]) return false;
    }
    if (i >= line.size() || !is_blank(line[i])) return false;
    while (i < line.size() && is_blank(line[i])) i++;
    const size_t name_begin = i;
    if (name_begin >= line.size()) return false;
    // A name in quotes: at least one character up to the next quote.
    if (line[name_begin] == '"') {
        const size_t close = line.find('"', name_begin + 1);
        if (close != std::string_view::npos && close > name_begin + 1 && rest_matches(line, close + 1)) {
            if (out != nullptr) {
                out->name_begin = name_begin;
                out->name = std::string(line.substr(name_begin + 1, close - name_begin - 1));
                out->rest_begin = close + 1;
            }
            return true;
        }
    }
    // Otherwise a word: every character up to the next blank (quotes included).
    size_t end = name_begin;
    while (end < line.size() && !is_blank(line[end])) end++;
    if (!rest_matches(line, end)) return false;
    if (out != nullptr) {
        out->name_begin = name_begin;
        out->name = std::string(line.substr(name_begin, end - name_begin));
        out->rest_begin = end;
    }
    return true;
}

//---- building the new sheet ------------------------------------------------------------------------------------
static std::string lower_ascii(std::string s)
{
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
}

std::string cue_rewrite_file_lines(std::istream& in, const fs::path& folder)
{
    std::string text, line;
    bool any_file = false;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        CueFileLine m;
        if (cue_match_file_line(line, &m)) {
            any_file = true;
            const fs::path name(m.name);
            fs::path track = name.has_root_name() && name.has_root_directory() ? name : folder / name;
            track = fs::absolute(track).lexically_normal();
            std::error_code ec;
            if (!fs::is_regular_file(track, ec)) fail("A CUE track file is missing.");
            line = line.substr(0, m.name_begin) + '"' + track.generic_string() + '"' + line.substr(m.rest_begin);
        }
        text += line;
        text += '\n';
        if (text.size() > 2 * k_cue_max_bytes) fail("Cannot import this CUE file.");   // absolute names grow lines
    }
    if (in.bad() || !in.eof() || !any_file) fail("Cannot import this CUE file.");
    return text;
}

// The player's sheet, rewritten; see (5) for its size.
static std::string rewritten_cue(const fs::path& sheet)
{
    std::error_code ec;
    if (!fs::is_regular_file(sheet, ec)) fail("Cannot read the selected CUE file.");
    const uintmax_t size = fs::file_size(sheet, ec);
    if (ec) fail("Cannot read the selected CUE file.");
    if (size > k_cue_max_bytes) fail("Cannot import this CUE file.");
    std::ifstream in(sheet);
    if (!in.is_open()) fail("Cannot read the selected CUE file.");
    return cue_rewrite_file_lines(in, sheet.parent_path());
}

static std::string cue_text_for(const VandroselV4::DiscPathResolution& res)
{
    const std::string ext = lower_ascii(res.mount_path.extension().string());
    if (ext == ".cue") return rewritten_cue(res.mount_path);
    if (ext == ".bin")
        return "FILE \"" + fs::absolute(res.data_path).generic_string() +
               "\" BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n";
    fail("Select this disc's CUE or BIN file first.");
}

//---- the import ---------------------------------------------------------------------------------------------------
// The first numbered folder this call itself creates, see (3).
static fs::path claim_import_folder(const fs::path& root)
{
    for (uint32_t n = 1; n <= k_import_folder_max; n++) {
        const fs::path folder = root / ("disc-" + std::to_string(n));
        if (fs::create_directory(folder)) return folder;   // throws unless created or already a folder
    }
    fail("Cannot create the SBI input folder.");
}

static void write_cue(const fs::path& file, const std::string& text)
{
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    if (out.is_open()) out.write(text.data(), static_cast<std::streamsize>(text.size()));
    if (out.is_open()) out.close();
    if (!out) fail("Cannot save the imported CUE file.");
}

// The import: the absolute path of the new sheet, or a throw, see (1).
static std::string import_sbi(const fs::path& exe_dir, const char* disc_text, const char* sbi_text)
{
    const VandroselV4::DiscPathResolution res = VandroselV4::resolve_disc_path(fs::path(disc_text));
    const fs::path root = exe_dir / "sbi-input";
    const fs::path sbi(sbi_text);

    std::error_code ec;
    (void)fs::file_size(res.data_path, ec);
    if (res.data_path.empty() || ec) fail("Select a readable disc first.");
    const VandroselV4::SbiRequirement* row =
        VandroselV4::sbi_requirement_for(res.data_path, g_sbi_requirements, g_sbi_requirement_count);
    if (row == nullptr) fail("The selected disc has no supported SBI requirement.");
    if (VandroselV4::sbi_setup_hash(sbi) != row->sbi_sha256)
        fail("This SBI file does not match the selected disc. Select its matching SBI file.");
    const std::string cue = cue_text_for(res);   // nothing is written before this, see (2)

    fs::create_directories(root);
    const fs::path folder = claim_import_folder(root);
    try {
        const fs::path copy = folder / "disc.sbi";
        fs::copy_file(sbi, copy);   // fails when the target exists
        if (VandroselV4::sbi_setup_hash(copy) != row->sbi_sha256)
            fail("The SBI file changed during import. Select it again.");
        write_cue(folder / "disc.cue", cue);
    } catch (...) {
        fs::remove_all(folder, ec);   // errors of the removal are ignored
        throw;
    }
    return fs::absolute(folder / "disc.cue").string();
}

static void put_text(char* buf, uint64_t size, const char* text)
{
    if (buf != nullptr && size > 0) std::snprintf(buf, static_cast<size_t>(size), "%s", text);
}

int32_t host_import_sbi(const fs::path& exe_dir, const char* disc_path, const char* sbi_path, char* out,
                        uint64_t out_size, char* err, uint64_t err_size)
{
    try {
        if (disc_path == nullptr || sbi_path == nullptr) fail("Select a readable disc first.");
        const std::string result = import_sbi(exe_dir, disc_path, sbi_path);
        if (out == nullptr || result.size() >= out_size) fail("The imported disc path is too long.");   // see (2)
        std::memcpy(out, result.c_str(), result.size() + 1);
        return 1;
    } catch (const std::exception& e) {
        put_text(err, err_size, e.what());
    } catch (...) {
        put_text(err, err_size, "The SBI import failed.");
    }
    return 0;
}

int32_t ae_import_sbi(const char* disc_path, const char* sbi_path, char* out, uint64_t out_size, char* err,
                      uint64_t err_size)
{
    fs::path exe_dir;
    try {
        exe_dir = exe_dir_from_argv(g_lnch_argv0.c_str());
    } catch (const std::exception& e) {
        put_text(err, err_size, e.what());
        return 0;
    }
    return host_import_sbi(exe_dir, disc_path, sbi_path, out, out_size, err, err_size);
}
