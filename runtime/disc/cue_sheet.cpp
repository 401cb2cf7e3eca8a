/*
** cue_sheet.cpp -- reading a cue sheet into a list of track files and tracks.
**
** Design notes
**  (1) Keywords, numbers and the TRACK mode word are read from an upper-cased
**      copy of each line, so they match in any letter case; FILE names and the
**      FILE type word come from the line as written, at the same offsets.
**  (2) Lines are matched by a small scanner that behaves like the scan
**      patterns " TRACK %d %31s", " PREGAP %d:%d:%d", " POSTGAP %d:%d:%d" and
**      " INDEX %d %d:%d:%d": a blank matches any run of white space (none
**      included), a number may carry a sign and leading zeros, text after the
**      last item is ignored.  Numbers are parsed here rather than by the C
**      library so that a value outside 32 bits, a negative time field or a
**      time whose sector count does not fit in 32 bits makes the line
**      malformed (skipped) instead of wrapping into a huge position.
**  (3) Time fields are not range-tested otherwise: 00:75:80 is taken as
**      (0 * 60 + 75) * 75 + 80 sectors.
**  (4) Every file_index is the index of the last accepted FILE at the time its
**      track was recorded, and INDEX lines are ignored before the first
**      accepted FILE, so file_index < files.size() always holds.
**  (5) A disc holds at most 99 tracks numbered 1 to 99, so a sheet is refused
**      at its 100th TRACK or FILE line or at a track number above 99: the
**      parse stops there, so a sheet of any length costs at most that much,
**      and nothing later builds a table of thousands of tracks. (TRACK 0 and
**      negative numbers stay what they were: lines whose track is never
**      recorded.)
*/
#include "disc/cue_sheet.h"

#include "disc/text_utf8.h"

#include <fstream>
#include <stdexcept>
#include <system_error>

namespace VandroselV4 {

namespace fs = std::filesystem;

namespace {

constexpr size_t kCueMaxTracks = 99;   // see (5)

//---- text helpers -----------------------------------------------------------

bool is_blank(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

char ascii_upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

std::string upper_copy(const std::string& s) {
  std::string u(s);
  for (char& c : u) c = ascii_upper(c);
  return u;
}

bool equal_ci(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); i++)
    if (ascii_upper(a[i]) != ascii_upper(b[i])) return false;
  return true;
}

//---- the line scanner (2) ---------------------------------------------------

struct Scanner {
  const std::string& s;
  size_t i = 0;

  void skip_blanks() {
    while (i < s.size() && is_blank(s[i])) i++;
  }
  /* A pattern blank then a keyword. */
  bool keyword(const char* word) {
    skip_blanks();
    size_t k = 0;
    while (word[k] != '\0') {
      if (i + k >= s.size() || s[i + k] != word[k]) return false;
      k++;
    }
    i += k;
    return true;
  }
  bool literal(char c) {
    if (i >= s.size() || s[i] != c) return false;
    i++;
    return true;
  }
  /* %d into a 32-bit signed value; a value outside that range fails. */
  bool integer(int64_t* out) {
    skip_blanks();
    bool negative = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
      negative = s[i] == '-';
      i++;
    }
    if (i >= s.size() || s[i] < '0' || s[i] > '9') return false;
    int64_t v = 0;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') {
      v = v * 10 + (s[i] - '0');
      if (v > int64_t{INT32_MAX} + 1) return false;
      i++;
    }
    if (negative) v = -v;
    if (v > INT32_MAX || v < INT32_MIN) return false;
    *out = v;
    return true;
  }
  /* %d:%d:%d as a sector count (3): no negative field, and the count must
  ** fit in 32 bits. */
  bool msf(uint32_t* sectors) {
    int64_t mm, ss, ff;
    if (!integer(&mm) || !literal(':') || !integer(&ss) || !literal(':') || !integer(&ff))
      return false;
    if (mm < 0 || ss < 0 || ff < 0) return false;
    const int64_t total = (mm * 60 + ss) * 75 + ff;
    if (total > int64_t{UINT32_MAX}) return false;
    *sectors = static_cast<uint32_t>(total);
    return true;
  }
  /* %<max>s: a white-space-delimited word, cut to max bytes. */
  bool word(std::string* out, size_t max) {
    skip_blanks();
    const size_t start = i;
    while (i < s.size() && !is_blank(s[i]) && i - start < max) i++;
    if (i == start) return false;
    out->assign(s, start, i - start);
    return true;
  }
};

/* Sector size from a TRACK mode word (already upper-cased). */
uint32_t sector_size_of_mode(const std::string& mode) {
  if (mode.find("AUDIO") != std::string::npos) return 2352;
  const size_t slash = mode.find('/');
  if (slash == std::string::npos) return 0;
  uint32_t v = 0;
  for (size_t k = slash + 1; k < mode.size() && mode[k] >= '0' && mode[k] <= '9'; k++) {
    v = v * 10 + static_cast<uint32_t>(mode[k] - '0');
    if (v > 100000) return 0;  // no valid size is this long
  }
  return (v == 2048 || v == 2336 || v == 2352) ? v : 0;
}

/* Next white-space-delimited word of line from pos; empty when none. */
std::string next_word(const std::string& line, size_t* pos) {
  size_t i = *pos;
  while (i < line.size() && is_blank(line[i])) i++;
  const size_t start = i;
  while (i < line.size() && !is_blank(line[i])) i++;
  *pos = i;
  return line.substr(start, i - start);
}

//---- the parse --------------------------------------------------------------

struct Pending {
  bool has_track = false;      // a TRACK line awaits its INDEX 01
  int32_t track = 0;
  bool has_recorded = false;   // a track was recorded since the last TRACK/FILE line
  int32_t recorded = 0;
  uint32_t pregap = 0;
  uint32_t index0 = 0;
  bool has_index0 = false;
  bool audio = false;               // mode of the last TRACK line
  uint32_t sector_size = 0;

  void end_track() {
    has_track = false;
    has_recorded = false;
    pregap = 0;
    index0 = 0;
    has_index0 = false;
  }
};

enum class FileLine { kAccepted, kDropped, kBadName };

/* A FILE line whose keyword starts at kw.  Appends to files when it yields a
** name; kBadName when that name is not valid UTF-8. */
FileLine read_file_line(const std::string& line, size_t kw, const fs::path& folder, const CueParseOptions& options,
                        std::vector<CueFileRef>* files) {
  size_t pos = kw + 4;
  std::string name;
  const size_t quote = line.find('"', pos);
  if (quote != std::string::npos) {
    const size_t close = line.find('"', quote + 1);
    if (close == std::string::npos || close == quote + 1) return FileLine::kDropped;
    name = line.substr(quote + 1, close - quote - 1);
    pos = close + 1;
  } else {
    name = next_word(line, &pos);
    if (name.empty()) return FileLine::kDropped;
  }
  if (!psx_utf8_valid(name)) return FileLine::kBadName;
  const std::string type = next_word(line, &pos);

  CueFileRef ref;
  ref.name = name;
  ref.binary = equal_ci(type, "BINARY");
  if (options.lookup != nullptr) {
    CueFileLookup found = options.lookup(options.context, folder, name);
    ref.path = std::move(found.path);
    ref.exists = found.exists;
  } else {
    ref.path = resolve_cue_relative_file(folder, name);
    std::error_code ec;
    const fs::file_status st = fs::status(ref.path, ec);
    ref.exists = !ec && fs::exists(st) && !fs::is_directory(st);
  }
  files->push_back(std::move(ref));
  return FileLine::kAccepted;
}

// A sheet refused at line_no, see (5).
CueSheet refused(size_t line_no, const std::string& what) {
  CueSheet sheet;
  sheet.refusal = "line " + std::to_string(line_no) + ": " + what;
  return sheet;
}

}  // namespace

//---- the sheet's judgements -------------------------------------------------

bool CueSheet::usable() const {
  if (!opened || files.empty()) return false;
  for (const CueFileRef& f : files)
    if (!f.binary || !f.exists) return false;
  return true;
}

bool CueSheet::has_non_binary_file() const {
  for (const CueFileRef& f : files)
    if (!f.binary) return true;
  return false;
}

uint64_t CueSheet::data_file_index() const {
  for (const CueTrack& t : tracks)
    if (!t.audio && t.file_index < files.size()) return t.file_index;
  return 0;
}

//---- parsing ----------------------------------------------------------------

CueSheet parse_cue_stream(std::istream& in, const fs::path& folder) {
  return parse_cue_stream(in, folder, CueParseOptions{});
}

CueSheet parse_cue_stream(std::istream& in, const fs::path& folder, const CueParseOptions& options) {
  CueSheet sheet;
  sheet.opened = true;
  Pending pend;
  std::string line;
  size_t line_no = 0, track_lines = 0, file_lines = 0;
  while (std::getline(in, line)) {
    line_no++;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const std::string up = upper_copy(line);

    const size_t kw = up.find("FILE");
    if (kw != std::string::npos) {
      if (++file_lines > kCueMaxTracks) return refused(line_no, "more than 99 FILE lines (a disc has at most 99 tracks)");
      const FileLine got = read_file_line(line, kw, folder, options, &sheet.files);
      if (got == FileLine::kBadName) return CueSheet{};
      if (got == FileLine::kAccepted && options.stop_when_unusable &&
          (!sheet.files.back().binary || !sheet.files.back().exists))
        return sheet;
      pend.end_track();
      continue;
    }

    Scanner sc{up};
    int64_t number = 0;
    std::string mode;
    if (sc.keyword("TRACK") && sc.integer(&number) && sc.word(&mode, 31)) {
      if (number > static_cast<int64_t>(kCueMaxTracks))
        return refused(line_no, "TRACK " + std::to_string(number) + ": track numbers run from 1 to 99");
      if (++track_lines > kCueMaxTracks) return refused(line_no, "more than 99 TRACK lines (a disc has at most 99)");
      pend.end_track();
      pend.has_track = true;
      pend.track = static_cast<int32_t>(number);
      pend.audio = mode.find("AUDIO") != std::string::npos;
      pend.sector_size = sector_size_of_mode(mode);
      continue;
    }

    uint32_t len = 0;
    sc.i = 0;
    if (sc.keyword("PREGAP") && sc.msf(&len)) {
      if (pend.has_track && pend.track > 0) pend.pregap = len;
      continue;
    }
    sc.i = 0;
    if (sc.keyword("POSTGAP") && sc.msf(&len)) {
      if (pend.has_recorded && !sheet.tracks.empty() && sheet.tracks.back().number == pend.recorded)
        sheet.tracks.back().postgap = len;
      continue;
    }
    sc.i = 0;
    int64_t index = 0;
    uint32_t at = 0;
    if (sc.keyword("INDEX") && sc.integer(&index) && sc.msf(&at)) {
      if (!pend.has_track || pend.track <= 0 || sheet.files.empty()) continue;
      if (index == 0) {
        pend.index0 = at;
        pend.has_index0 = true;
      } else if (index == 1) {
        CueTrack t;
        t.number = pend.track;
        t.audio = pend.audio;
        t.file_index = sheet.files.size() - 1;
        t.index1 = at;
        t.index0 = pend.index0;
        t.has_index0 = pend.has_index0;
        t.pregap = pend.pregap;
        t.sector_size = pend.sector_size;
        sheet.tracks.push_back(t);
        pend.has_recorded = true;
        pend.recorded = t.number;
        pend.has_track = false;
      }
      continue;
    }
    // REM, CATALOG, FLAGS, ISRC, TITLE, PERFORMER, empty and malformed lines.
  }
  return sheet;
}

CueSheet parse_cue_sheet(const fs::path& path) { return parse_cue_sheet(path, CueParseOptions{}); }

CueSheet parse_cue_sheet(const fs::path& path, const CueParseOptions& options) {
  // An ifstream opens a folder (and blocks on a FIFO) here, so only a regular
  // file, or a link to one, is read.
  std::error_code ec;
  if (!fs::is_regular_file(path, ec)) return CueSheet{};
  std::ifstream in(path);
  if (!in.is_open()) return CueSheet{};
  return parse_cue_stream(in, path.parent_path(), options);
}

//---- resolving names --------------------------------------------------------

fs::path find_path_case_insensitive(const fs::path& candidate) {
  std::error_code ec;
  if (fs::exists(candidate, ec)) return candidate;
  const fs::path parent = candidate.parent_path();
  const fs::path folder = parent.empty() ? fs::path(".") : parent;
  const std::string want = candidate.filename().string();
  if (want.empty() || !fs::is_directory(folder, ec)) return candidate;
  fs::directory_iterator it(folder, ec), end;
  for (; !ec && it != end; it.increment(ec)) {
    const fs::path got = it->path().filename();
    if (equal_ci(got.string(), want)) return parent / got;
  }
  return candidate;
}

fs::path resolve_cue_relative_file(const fs::path& cue_folder, const std::string& name) {
  std::string n(name);
  for (char& c : n)
    if (c == '\\') c = '/';
  const fs::path as_written(n);
  const bool network = n.size() >= 3 && n[0] == '/' && n[1] == '/' && n[2] != '/';
  const bool rooted = as_written.has_root_name() && as_written.has_root_directory();
  const fs::path candidate = (network || rooted) ? as_written : cue_folder / as_written;
  return find_path_case_insensitive(candidate);
}

bool path_has_extension_ci(const fs::path& path, const char* extension) {
  if (extension == nullptr) throw std::invalid_argument("path_has_extension_ci: null extension");
  return equal_ci(path.extension().string(), extension);
}

}  // namespace VandroselV4
