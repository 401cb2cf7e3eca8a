/*
** disc_boot_exe.h -- the boot EXE of a disc image, read through the disc's
** own file system.
**
** The boot EXE is the file a title names (its last path part) when the disc
** holds it, else the one SYSTEM.CNF's BOOT line names.  No read is sized by
** what the disc claims: at most the cap the caller gives is read, so a
** directory entry claiming a gigabyte costs what the cap allows.  Never
** throws for a disc that cannot be read; any thread, one call at a time per
** image.
*/
#ifndef RUNTIME_DISC_DISC_BOOT_EXE_H
#define RUNTIME_DISC_DISC_BOOT_EXE_H

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

/// A disc's boot EXE as read: its name on the disc, the size its directory
/// entry claims and its first bytes (at most the cap the reader was given).
struct DiscBootExe {
  std::string name;
  uint64_t claimed = 0;
  std::vector<uint8_t> bytes;
};

/// Finds the boot EXE of disc (the file exe_name's last path part names when
/// the disc holds it, else the one SYSTEM.CNF names) and reads at most cap
/// bytes of it. False with the reason (for "the disc cannot be played: ...")
/// when the disc cannot be opened or holds no such file.
bool read_disc_boot_exe(const std::filesystem::path& disc, const std::string& exe_name, uint64_t cap,
                        DiscBootExe* out, std::string* why);

#endif
