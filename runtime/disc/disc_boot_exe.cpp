/*
** disc_boot_exe.cpp -- finding and reading a disc's boot EXE
** (disc_boot_exe.h).
*/
#include "disc/disc_boot_exe.h"

#include <algorithm>

#include "disc/iso_reader.h"

namespace fs = std::filesystem;

// Every refusal returns before out is first written, so on false the caller's DiscBootExe keeps
// its old contents; why may be null.
bool read_disc_boot_exe(const fs::path& disc, const std::string& exe_name, uint64_t cap, DiscBootExe* out,
                        std::string* why) {
  auto refuse = [why](const std::string& text) {
    if (why != nullptr) *why = text;
    return false;
  };
  PS1::ISOReader reader;
  if (disc.empty() || !reader.Open(disc.string()))
    return refuse("the disc image " + disc.string() + " cannot be opened as a disc");
  PS1::ISOFileEntry entry;
  // Either slash separates: "game\MAIN.EXE" gives "MAIN.EXE", while a name ending in a slash gives
  // an empty one and goes straight to SYSTEM.CNF.
  const size_t sep = exe_name.find_last_of("\\/");
  std::string name = sep == std::string::npos ? exe_name : exe_name.substr(sep + 1);
  if (name.empty() || !reader.FindFile(name, entry)) {  // the title's file first, then SYSTEM.CNF's
    const std::string boot = reader.BootFileName();
    if (boot.empty()) {
      return refuse(name.empty() ? "its SYSTEM.CNF names no boot EXE"
                                 : "it holds no file " + name + " and its SYSTEM.CNF names no boot EXE");
    }
    if (!reader.FindFile(boot, entry)) return refuse("its SYSTEM.CNF names the boot EXE " + boot + ", which it does not hold");
    // ReadFile below looks the file up by name again, so name must follow entry to the fallback
    // file.
    name = boot;
  }
  out->name = name;
  out->claimed = entry.size;
  out->bytes.assign(static_cast<size_t>(std::min<uint64_t>(entry.size, cap)), 0);  // bounded by the cap
  const uint64_t got = out->bytes.empty() ? 0 : reader.ReadFile(name, out->bytes.data(), out->bytes.size());
  // A short read still returns true; the cut drops the unread zero fill, so bytes may be shorter
  // than both claimed and cap, even empty.
  out->bytes.resize(static_cast<size_t>(std::min<uint64_t>(got, out->bytes.size())));
  return true;
}
