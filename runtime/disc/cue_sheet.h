/*
** cue_sheet.h -- reading a cue sheet into a list of track files and tracks.
**
** A cue sheet is the text file that describes a disc image as the files that
** hold its sectors, the tracks inside those files, their index points and
** their gaps.  parse_cue_sheet keeps what it recognises and skips the rest
** without a message; callers judge the result through usable(),
** has_non_binary_file() and data_file_index().  Each FILE name is resolved
** beside the sheet (letter case of the last component ignored when the name
** as written is not found) and its presence recorded at parse time.
**
** Positions are sectors (75 a second) counted from the start of the track's
** own file; PREGAP and POSTGAP are lengths the file does not hold.  Nothing
** here throws on content and nothing is shared: any thread may parse.
*/
#ifndef RUNTIME_DISC_CUE_SHEET_H
#define RUNTIME_DISC_CUE_SHEET_H

#include <cstdint>
#include <filesystem>
#include <istream>
#include <string>
#include <vector>

namespace VandroselV4 {

/// One accepted FILE line.
struct CueFileRef {
  std::string name;            ///< the name as written, without its quotes
  std::filesystem::path path;  ///< where it was found, or where it was expected
  bool binary = false;         ///< the type word is BINARY (any letter case)
  bool exists = false;         ///< at parse time, path named something that is not a folder
};

/// One track whose INDEX 01 line was read.
struct CueTrack {
  int32_t number = 0;        ///< as written on the TRACK line
  bool audio = false;        ///< the mode word contains AUDIO
  uint64_t file_index = 0;   ///< index into CueSheet::files of the track's file
  uint32_t index1 = 0;       ///< INDEX 01, sectors from the start of that file
  uint32_t index0 = 0;       ///< INDEX 00, sectors; meaningful only with has_index0
  bool has_index0 = false;   ///< an INDEX 00 came before INDEX 01
  uint32_t pregap = 0;       ///< PREGAP length in sectors (not in the file)
  uint32_t postgap = 0;      ///< POSTGAP length in sectors (not in the file)
  uint32_t sector_size = 0;  ///< 2352, 2048 or 2336 from the mode; 0 = not said
};

/// A parsed cue sheet: files and tracks in sheet order.  Every file_index is
/// a valid index into files.
struct CueSheet {
  bool opened = false;  ///< the sheet file was opened; both lists are empty when false
  /// Why a sheet that was read is refused (opened is then false): more than
  /// 99 TRACK or FILE lines, or a track number above 99, with its line.
  std::string refusal;
  std::vector<CueFileRef> files;
  std::vector<CueTrack> tracks;

  /// Opened, at least one file, and every file BINARY and present.
  bool usable() const;
  /// Some file's type is not BINARY.
  bool has_non_binary_file() const;
  /// file_index of the first data track; 0 when there is none.
  uint64_t data_file_index() const;
};

/* Reads the sheet at path.  A sheet that cannot be opened (missing, a folder
** or another kind of entry that is not a file, no access) gives opened ==
** false.  A FILE name that is not valid UTF-8 cannot name a file of this
** program's paths: the whole sheet then reads as one that could not be
** opened (opened == false, both lists empty).  A disc has at most 99
** tracks, numbered 1 to 99: a sheet with more TRACK (or FILE) lines, or a
** track number above 99, is refused the same way, with the reason in
** refusal, and is read no further than that line.  Never throws on
** content. */
CueSheet parse_cue_sheet(const std::filesystem::path& path);

/* The parser itself, over text already opened; FILE names resolve against
** folder.  parse_cue_sheet is this over the file's stream; it serves callers
** that hold the text elsewhere.  Sets opened. */
CueSheet parse_cue_stream(std::istream& in, const std::filesystem::path& folder);

/// Where a FILE name was found, as the parser records it in CueFileRef.
struct CueFileLookup {
  std::filesystem::path path;
  bool exists = false;  ///< something that is not a folder is there
};

/// Choices for a caller that parses many sheets of one folder (the search
/// for the sheet that owns an image).
struct CueParseOptions {
  /// Finds a FILE name's file in place of resolve_cue_relative_file and a
  /// status query (for instance from a listing made once); null: those.
  CueFileLookup (*lookup)(const void* context, const std::filesystem::path& folder, const std::string& name) =
      nullptr;
  const void* context = nullptr;
  /// Stop at the first FILE that is missing or not BINARY: the sheet cannot
  /// be usable then, and the lists hold what was read up to it.
  bool stop_when_unusable = false;
};

CueSheet parse_cue_stream(std::istream& in, const std::filesystem::path& folder, const CueParseOptions& options);

/* parse_cue_sheet with those choices. */
CueSheet parse_cue_sheet(const std::filesystem::path& path, const CueParseOptions& options);

/* Where a FILE name points: backslashes become '/', a network name
** ("//server/...") or a name with drive and root stands alone, anything else
** is joined below cue_folder.  When nothing exists there, the candidate's
** folder is listed and the first entry whose name equals the last component
** without regard to ASCII letter case is taken; otherwise the candidate is
** returned as is. */
std::filesystem::path resolve_cue_relative_file(const std::filesystem::path& cue_folder,
                                                const std::string& name);

/* candidate itself when something exists there; else the first entry of its
** folder whose file name matches its file name without regard to ASCII
** letter case; else candidate.  Only the last component is matched so. */
std::filesystem::path find_path_case_insensitive(const std::filesystem::path& candidate);

/* The path's extension (from the last dot of the last component; none for
** ".cue" or "game") equals extension, a leading-dot text such as ".cue",
** without regard to ASCII letter case.  A null extension is a programming
** error and throws std::invalid_argument. */
bool path_has_extension_ci(const std::filesystem::path& path, const char* extension);

}  // namespace VandroselV4

#endif
