// launcher_callbacks.h - the host callbacks the launcher calls to judge a
// picked disc or BIOS, to convert a raw disc dump and to prepare a BIOS
// module, the memory-card summary it shows, and the launcher state they read
// and write.
//
// Start-up places these functions in the launcher's game description before
// the launcher runs (launcher_handoff.cpp). The two checks run on the
// launcher's thread (the main thread); ae_prepare_disc and ae_bios_prepare
// run on the launcher's setup worker, one job at a time. Texts written into
// a caller's buffer are cut to its size and always NUL-terminated; a null
// error buffer or a size of 0 suppresses only the text.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>

#include "psx_launcher.h"

//---- launcher state ------------------------------------------------------------------------------------
// Read here, set by start-up before the launcher runs.
extern bool        g_lnch_netplay_available;   // the launcher offers netplay
extern bool        g_lnch_can_regen;           // the setup host can regenerate and rebuild the program
extern std::string g_lnch_chosen_bios;         // the player's BIOS as the launcher opened on it (a file that
                                               // may be gone: OpenBIOS plays for it, the choice is kept)
// Written by the disc check.
extern std::string g_launcher_disc_path;       // the last disc the launcher asked about
extern std::string g_session_disc_fp;          // its TOC fingerprint with netplay available, else empty
extern bool        g_session_netplay_disc_ok;  // it passed the netplay disc check and has a fingerprint

// Gives the checks the title's expectations (its serial and CRC-32 from the
// title configuration) and the program path they find the executable's
// folder from: start-up calls it before the launcher runs or a disc is
// checked without it.
void launcher_callbacks_set_title(const char* argv0);

// The reference retail dump this build expects by name.
inline constexpr const char* LAUNCHER_BIOS_LABEL = "SCPH1001.BIN";
inline constexpr uint32_t    LAUNCHER_BIOS_CRC32 = 0x37157331u;
inline constexpr uint64_t    LAUNCHER_BIOS_BYTES = 524288;

//---- the callbacks -----------------------------------------------------------------------------------------
// Zeroes and fills *out for the disc at path (UTF-8): 0 for a null or empty
// path or a null record, else 1 (an unreadable image gets verdict 3).
int ae_disc_verify(const char* path, MorvexLauncherCDiscVerify* out);
// Zeroes and fills *out for the BIOS at path (empty: the bundled one): 0
// only for a null record.
int ae_bios_verify(const char* path, MorvexLauncherCBiosVerify* out);
// Makes the BIOS at path ready for this build, reporting progress through
// progress(user, fraction, text) when given; 1 when it is ready.
int ae_bios_prepare(const char* path, char* err, size_t err_size, LauncherJobProgressFn progress, void* user);
// Converts a raw 2,448-byte-per-sector dump with tools/prepare_disc.py of
// the executable's folder; 1 with the image to play in out_path.
int ae_prepare_disc(const char* source, char* out_path, size_t out_size, char* err, size_t err_size);
// The same with the install folder given (ae_prepare_disc passes the
// executable's folder).
int launcher_prepare_disc_in(const std::filesystem::path& exe_dir, const char* source, char* out_path,
                             size_t out_size, char* err, size_t err_size);
// The disc-preparation script of the install in exe_dir
// (exe_dir/tools/prepare_disc.py) when it is a regular file, else empty.
// Only the install's own folder is looked at: a script in a folder above
// it is not the install's and must not run.
std::filesystem::path launcher_prepare_disc_script(const std::filesystem::path& exe_dir);
// Summary of the memory-card image at path: 1 with *out filled (valid 0 for
// a file that is not a 131,072-byte card image), 0 for an empty path, a
// missing record or a file that cannot be read.
int ae_memcard_inspect(const char* path, MorvexLauncherCMemcard* out);

// Forgets the SBI message already shown and the state above (tests).
void launcher_callbacks_reset(void);
