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
*/
#include "disc/disc_path.h"

#include <fmt/format.h>

#include <system_error>

#include "disc/cue_sheet.h"

namespace VandroselV4 {

namespace fs = std::filesystem;

namespace {

/// Single-image extensions, in the order a sibling image is looked for.
constexpr const char* kImageExtensions[] = {".bin", ".img", ".iso", ".car"};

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

/* The usable cue sheet that names image, or an empty path (2). */
fs::path find_owning_cue(const fs::path& image) {
  fs::path same_stem = image;
  same_stem.replace_extension(".cue");
  std::error_code ec;
  if (fs::exists(same_stem, ec)) {
    const CueSheet sheet = parse_cue_sheet(same_stem);
    if (sheet.usable() && sheet_names_file(sheet, image)) return same_stem;
  }
  const fs::path folder = image.parent_path();
  if (!fs::is_directory(folder, ec)) return {};
  fs::directory_iterator it(folder, ec), end;
  for (; !ec && it != end; it.increment(ec)) {
    const fs::path entry = it->path();
    if (!path_has_extension_ci(entry, ".cue") || same_file_path(entry, same_stem)) continue;
    const CueSheet sheet = parse_cue_sheet(entry);
    if (sheet.usable() && sheet_names_file(sheet, image)) return entry;
  }
  return {};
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
    r.message = fmt::format(
        "The cue sheet {} does not resolve to a usable BINARY payload; falling back to {}. "
        "CD audio tracks described by the cue will not be available.",
        cue, quoted_name(r.mount_path));
    return;
  }

  if (!sheet.opened) {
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
  const fs::path owner = find_owning_cue(r.requested_path);
  if (owner.empty()) return;
  // Parsed again: the sheet may have changed since it was judged.
  const CueSheet sheet = parse_cue_sheet(owner);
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
