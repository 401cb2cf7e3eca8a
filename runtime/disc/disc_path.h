/*
** disc_path.h -- from the file the player picked to the disc image to mount.
**
** A usable cue sheet keeps every track of a disc, CD audio included, so a
** bare track image that a usable cue sheet beside it names is replaced by
** that sheet; a picked cue sheet that cannot be mounted falls back to a
** single image it names or that lies beside it; CHD images and files of any
** other kind pass through.  The result says what to open, which file holds
** the data track, what was substituted and, in one sentence for the player,
** why.  Nothing is cached: each call reads the file system afresh.  Never
** throws; any thread may call it.
*/
#ifndef RUNTIME_DISC_DISC_PATH_H
#define RUNTIME_DISC_DISC_PATH_H

#include <filesystem>
#include <string>

namespace VandroselV4 {

/// What resolve_disc_path decided for one picked file.
struct DiscPathResolution {
  std::filesystem::path requested_path;  ///< the picked path, made absolute
  std::filesystem::path mount_path;      ///< the image to open
  std::filesystem::path data_path;       ///< the file holding the data track
  bool uses_cue = false;                 ///< a usable cue sheet is mounted (mount_path)
  bool switched_to_cue = false;          ///< a picked single image was replaced by its cue sheet
  bool cue_fallback = false;             ///< a picked unusable cue sheet was replaced by an image
  std::string message;                   ///< UTF-8 sentence for the player; empty when nothing to say
};

/* Resolves the picked path.  An empty path gives an empty result.  Problems
** with a picked cue sheet that leave nothing else to mount are reported only
** through message, with mount_path the sheet and every flag clear. */
DiscPathResolution resolve_disc_path(const std::filesystem::path& picked);

}  // namespace VandroselV4

#endif
