/*
** disc_path.cpp -- from the file the player picked to the disc image to mount.
**
** Design notes
**  (1) Every file-system query uses its error_code form; a failed query counts
**      as a missing file or no match, and a folder that cannot be listed holds
**      nothing.  Nothing here throws.
**  (2) A cue sheet owns an image only when it is usable (opened, every FILE
**      present and BINARY) and one of its FILE entries is that image.  The
**      sheet with the image's own stem is asked first, then the folder's
**      other cue sheets in listing order.
**  (3) The explanation texts name files by their last component in double
**      quotes; they are what the player reads, so they are fixed here word
**      for word.
**  (4) The search for an owner costs one listing of the image's folder and
**      at most one parse of each cue sheet in it: FILE names that stay in
**      that folder are looked up in the listing (exact name first, then the
**      first entry equal without regard to ASCII case, as the parser's own
**      lookup would find it), a sheet is read only up to its first FILE that
**      is missing or not BINARY (it cannot own anything then), the owner
**      found is the sheet used, and the search stops there.  It looks at
**      most at OWNER_SCAN_MAX_SHEETS sheets of at most
**      OWNER_SCAN_MAX_SHEET_BYTES each and OWNER_SCAN_MAX_TOTAL_BYTES in all:
**      a folder crafted with thousands of large sheets costs a bounded time,
**      and no real sheet or folder of sheets comes near those sizes.
*/
#include "disc/disc_path.h"

#include <fmt/format.h>

#include <optional>
#include <string>
#include <system_error>
#include <unordered_map>
#include <vector>

#include "disc/cue_sheet.h"

namespace VandroselV4 {

namespace fs = std::filesystem;

namespace {

/// Single-image extensions, in the order a sibling image is looked for.
constexpr const char* kImageExtensions[] = {".bin", ".img", ".iso", ".car"};

/// The bounds of the owner search (4).
constexpr size_t OWNER_SCAN_MAX_SHEETS = 4096;
constexpr uintmax_t OWNER_SCAN_MAX_SHEET_BYTES = 256 * 1024;        // a 99-track, 99-file sheet is about 12 KiB
constexpr uintmax_t OWNER_SCAN_MAX_TOTAL_BYTES = 32u * 1024 * 1024;  // all the sheets read, together

bool has_image_extension(const fs::path& p) {
  for (const char* ext : kImageExtensions)
    if (path_has_extension_ci(p, ext)) return true;
  return false;
}

bool is_network_path(const std::string& s) {
  auto slash = [](char c) { return c == '/' || c == '\\'; };
  return s.size() >= 3 && slash(s[0]) && slash(s[1]) && !slash(s[2]);
}

fs::path absolute_or_self(const fs::path& p) {
  if (is_network_path(p.string()) || (p.has_root_name() && p.has_root_directory())) return p;
  std::error_code ec;
  fs::path abs = fs::absolute(p, ec);
  if (ec || abs.empty()) return p;
  return abs;
}

bool same_file_path(const fs::path& a, const fs::path& b) {
  std::error_code ec;
  if (fs::exists(a, ec) && fs::exists(b, ec)) {
    const bool same = fs::equivalent(a, b, ec);
    if (!ec && same) return true;
  }
  return a.lexically_normal() == b.lexically_normal();
}

bool sheet_names_file(const CueSheet& sheet, const fs::path& image) {
  for (const CueFileRef& f : sheet.files)
    if (same_file_path(f.path, image)) return true;
  return false;
}

char ascii_upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

std::string upper_copy(const std::string& s) {
  std::string u(s);
  for (char& c : u) c = ascii_upper(c);
  return u;
}

/// One folder, listed once (4).
struct FolderListing {
  struct Entry {
    fs::path path;
    bool present = false;      ///< something is there (a link followed)
    bool exists = false;       ///< present, and not a folder
    uintmax_t bytes = 0;       ///< size of a regular file
  };
  fs::path folder;
  std::vector<Entry> entries;                        ///< in listing order
  std::unordered_map<std::string, size_t> by_name;   ///< exact file name
  std::unordered_map<std::string, size_t> by_upper;  ///< upper-cased name: its first entry

  explicit FolderListing(const fs::path& f) : folder(f) {
    std::error_code ec;
    fs::directory_iterator it(folder, ec), end;
    for (; !ec && it != end; it.increment(ec)) {
      Entry e;
      e.path = it->path();
      std::error_code sec;
      const fs::file_status st = it->status(sec);   // a link is followed
      e.present = !sec && fs::exists(st);
      e.exists = e.present && !fs::is_directory(st);
      if (!sec && fs::is_regular_file(st)) e.bytes = it->file_size(sec);
      const std::string name = e.path.filename().string();
      by_name.emplace(name, entries.size());
      by_upper.emplace(upper_copy(name), entries.size());
      entries.push_back(std::move(e));
    }
  }
};

/* The parser's lookup over a listing: what resolve_cue_relative_file and a
** status query give for a name that stays in the listed folder, and those
** themselves for any other. */
CueFileLookup lookup_in_listing(const void* context, const fs::path& sheet_folder, const std::string& name) {
  const FolderListing& l = *static_cast<const FolderListing*>(context);
  const bool plain = name.find_first_of("/\\") == std::string::npos && name != "." && name != "..";
  if (!plain || sheet_folder != l.folder) {
    CueFileLookup out;
    out.path = resolve_cue_relative_file(sheet_folder, name);
    std::error_code ec;
    const fs::file_status st = fs::status(out.path, ec);
    out.exists = !ec && fs::exists(st) && !fs::is_directory(st);
    return out;
  }
  // The name as written when something is there, else the first entry
  // equal to it without regard to ASCII case, else the name as written.
  const auto exact = l.by_name.find(name);
  if (exact != l.by_name.end() && l.entries[exact->second].present) {
    const FolderListing::Entry& e = l.entries[exact->second];
    return CueFileLookup{e.path, e.exists};
  }
  const auto any_case = l.by_upper.find(upper_copy(name));
  if (any_case == l.by_upper.end()) return CueFileLookup{sheet_folder / name, false};
  const FolderListing::Entry& e = l.entries[any_case->second];
  return CueFileLookup{e.path, e.exists};
}

/* The usable cue sheet that names image, with its parse, or nothing (2), (4). */
std::optional<std::pair<fs::path, CueSheet>> find_owning_cue(const fs::path& image) {
  fs::path same_stem = image;
  same_stem.replace_extension(".cue");
  std::error_code ec;
  if (fs::exists(same_stem, ec)) {
    CueSheet sheet = parse_cue_sheet(same_stem);
    if (sheet.usable() && sheet_names_file(sheet, image)) return std::make_pair(same_stem, std::move(sheet));
  }
  const fs::path folder = image.parent_path();
  if (!fs::is_directory(folder, ec)) return std::nullopt;
  const FolderListing listing(folder);
  CueParseOptions options;
  options.lookup = lookup_in_listing;
  options.context = &listing;
  options.stop_when_unusable = true;
  size_t examined = 0;
  uintmax_t budget = OWNER_SCAN_MAX_TOTAL_BYTES;
  for (const FolderListing::Entry& e : listing.entries) {
    if (!path_has_extension_ci(e.path, ".cue") || same_file_path(e.path, same_stem)) continue;
    if (examined++ == OWNER_SCAN_MAX_SHEETS) break;
    if (e.bytes > OWNER_SCAN_MAX_SHEET_BYTES) continue;
    if (e.bytes > budget) break;
    budget -= e.bytes;
    CueSheet sheet = parse_cue_sheet(e.path, options);
    if (sheet.usable() && sheet_names_file(sheet, image)) return std::make_pair(e.path, std::move(sheet));
  }
  return std::nullopt;
}

/* A single image beside the cue sheet, named after it; empty when none. */
fs::path find_sibling_image(const fs::path& cue) {
  std::error_code ec;
  for (const char* ext : kImageExtensions) {
    fs::path p = cue;
    p.replace_extension(ext);
    const fs::file_status st = fs::status(p, ec);
    if (!ec && fs::exists(st) && !fs::is_directory(st)) return p;
  }
  const fs::path folder = cue.parent_path();
  if (!fs::is_directory(folder, ec)) return {};
  const fs::path stem = cue.stem();
  fs::directory_iterator it(folder, ec), end;
  for (; !ec && it != end; it.increment(ec)) {
    const fs::path entry = it->path();
    if (entry.stem() == stem && has_image_extension(entry)) return entry;
  }
  return {};
}

std::string quoted_name(const fs::path& p) { return "\"" + p.filename().string() + "\""; }

void resolve_picked_cue(DiscPathResolution& r) {
  const CueSheet sheet = parse_cue_sheet(r.requested_path);
  if (sheet.usable()) {
    r.uses_cue = true;
    r.data_path = sheet.files[sheet.data_file_index()].path;
    return;
  }

  fs::path fallback;
  const uint64_t data = sheet.data_file_index();
  if (data < sheet.files.size() && sheet.files[data].binary && sheet.files[data].exists)
    fallback = sheet.files[data].path;
  for (size_t i = 0; fallback.empty() && i < sheet.files.size(); i++)
    if (sheet.files[i].binary && sheet.files[i].exists) fallback = sheet.files[i].path;
  if (fallback.empty()) fallback = find_sibling_image(r.requested_path);

  const std::string cue = quoted_name(r.requested_path);
  if (!fallback.empty()) {
    r.mount_path = absolute_or_self(fallback);
    r.data_path = r.mount_path;
    r.cue_fallback = true;
    const std::string why = sheet.refusal.empty() ? std::string("does not resolve to a usable BINARY payload")
                                                  : "is refused (" + sheet.refusal + ")";
    r.message = fmt::format("The cue sheet {} {}; falling back to {}. "
                            "CD audio tracks described by the cue will not be available.",
                            cue, why, quoted_name(r.mount_path));
    return;
  }

  if (!sheet.refusal.empty()) {
    r.message = fmt::format("The cue sheet {} is refused ({}).", cue, sheet.refusal);
  } else if (!sheet.opened) {
    r.message = fmt::format("The cue sheet {} could not be read.", cue);
  } else if (sheet.has_non_binary_file()) {
    r.message = fmt::format(
        "The cue sheet {} references a non-BINARY track payload (WAVE/MP3), which has no fixed "
        "sector geometry and cannot be mounted.",
        cue);
  } else if (!sheet.files.empty()) {
    std::string list;
    for (const CueFileRef& f : sheet.files) {
      if (f.exists) continue;
      if (!list.empty()) list += ", ";
      list += "\"" + f.name + "\"";
    }
    r.message = fmt::format("The cue sheet {} references files that are not next to it: {}.", cue, list);
  } else {
    r.message = fmt::format("The cue sheet {} names no FILE.", cue);
  }
}

void resolve_picked_image(DiscPathResolution& r) {
  const auto found = find_owning_cue(r.requested_path);
  if (!found) return;
  const fs::path& owner = found->first;
  const CueSheet& sheet = found->second;   // the parse that judged it: each sheet is read once (4)
  r.mount_path = absolute_or_self(owner);
  const uint64_t data = sheet.data_file_index();
  r.data_path = data < sheet.files.size() ? sheet.files[data].path : r.requested_path;
  r.uses_cue = true;
  r.switched_to_cue = true;
  if (sheet.tracks.size() >= 2)
    r.message = fmt::format(
        "Mounting {} instead of {} so the disc's {} tracks (including CD audio) are available.",
        quoted_name(r.mount_path), quoted_name(r.requested_path), sheet.tracks.size());
}

}  // namespace

DiscPathResolution resolve_disc_path(const fs::path& picked) {
  DiscPathResolution r;
  r.requested_path = absolute_or_self(picked);
  r.mount_path = r.requested_path;
  r.data_path = r.requested_path;
  if (r.requested_path.empty()) return r;
  if (path_has_extension_ci(r.requested_path, ".chd")) return r;
  if (path_has_extension_ci(r.requested_path, ".cue")) {
    resolve_picked_cue(r);
  } else if (has_image_extension(r.requested_path)) {
    resolve_picked_image(r);
  }
  return r;
}

}  // namespace VandroselV4
