// sbi_import.h - importing the SBI file a disc needs, beside a cue sheet of
// its own that names the player's track files where they are.
//
// The launcher hands a picked ".sbi" file to ae_import_sbi (its SBI import
// callback) with the disc chosen for the slot. When both match a row of the
// requirement table, a fresh folder sbi-input/disc-N beside the executable
// receives a copy of the SBI file as disc.sbi and a cue sheet disc.cue whose
// FILE lines name the disc's track files by absolute path; the new sheet's
// path replaces the slot's disc. The track files are neither copied nor
// moved. Runs on the launcher's thread (the main thread); keeps no state.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <istream>
#include <string>
#include <string_view>

// The launcher's SBI import callback: 1 with the absolute path of the new
// disc.cue in out (NUL-terminated) when the import succeeded; 0 with the
// reason in err (cut to err_size - 1 bytes, NUL-terminated; a null err or a
// size of 0 suppresses only the text), out untouched, otherwise. The import
// folder is the executable's, found from g_lnch_argv0.
int32_t ae_import_sbi(const char* disc_path, const char* sbi_path, char* out, uint64_t out_size, char* err,
                      uint64_t err_size);

// The same import below the executable folder exe_dir.
int32_t host_import_sbi(const std::filesystem::path& exe_dir, const char* disc_path, const char* sbi_path, char* out,
                        uint64_t out_size, char* err, uint64_t err_size);

/// One FILE line of a cue sheet, split as the import rewrites it.
struct CueFileLine {
    size_t      name_begin = 0;   ///< where the name (or its opening quote) starts: the keyword and its blanks end
    std::string name;             ///< the file name, without quotes
    size_t      rest_begin = 0;   ///< where the blanks and the file type after the name start
};

// Whether line (without its line end) is a FILE line: blanks, FILE in any
// letter case, blanks, a name in double quotes (not empty) or a word, then
// at least one blank and the rest of the line (the file type and whatever
// follows, without a carriage return or line feed after the blanks). A line
// of any length is matched in one pass without recursion.
bool cue_match_file_line(std::string_view line, CueFileLine* out);

// The cue sheet read from `sheet` with every FILE line naming its file in
// double quotes by absolute path (generic form; a relative name is read
// against folder), the keyword, its blanks and the file type kept, and every
// line ended by a line feed alone. Throws std::runtime_error "A CUE track
// file is missing." for a FILE line naming no regular file, and "Cannot
// import this CUE file." when reading fails or no FILE line matches.
std::string cue_rewrite_file_lines(std::istream& sheet, const std::filesystem::path& folder);
