// launcher_files.h - the launcher model's small file and text support: the
// executable's folder, full paths, whole-file reads, the setup sidecar files
// (rom.cfg, disc.cfg, bios.cfg) and the remembered cartridge ROM.
//
// Launcher thread only. Sidecar writes replace a file whole; a failed write
// keeps the old file and is never reported.
#pragma once

#include <cstddef>
#include <cstdint>

struct LauncherModel;

/// The executable's folder (no trailing separator) into buf; 0 when it
/// cannot be had. Tests may point it elsewhere.
int  lm_exe_dir(char* buf, size_t size);
void launcher_files_set_exe_dir(const char* dir);   // null: the real folder again

/// Once per process, a warning when the locale's character set is not UTF-8.
void lm_warn_code_page_once(void);

/// True when path names a file that opens for reading.
bool lm_file_opens(const char* path);
/// The full path of path (cut to size), or path itself when it cannot be
/// expanded.
void lm_full_path(const char* path, char* out, size_t size);

/// Equality of the file-name parts of two paths, ASCII case ignored; false
/// when either is empty.
bool lm_same_cache_name(const char* a, const char* b);
/// name when it holds a separator or a drive colon or dir is empty, else
/// dir "/" name; 1 when it fits in buf, 0 otherwise or for an empty name.
int  lm_cache_candidate_path(const char* dir, const char* name, char* buf, size_t size);
/// Writes "value\n" as dir/name (a "/" added unless dir ends in one), or
/// removes the file for an empty value; a joined path of 1,100 characters
/// or more is skipped.
void lm_write_sidecar_in_dir(const char* dir, const char* name, const char* value);
/// Appends formatted text when at least one byte is free.
void lm_appendf(char* buf, size_t size, const char* fmt, ...) __attribute__((format(printf, 3, 4)));
/// Reads a file whole into a malloc'd buffer (1 byte for an empty file);
/// false on any error, leaving the out-parameters alone.
bool lm_read_whole_file(const char* path, uint8_t** data, size_t* size);
/// The file name without its last extension, lower-cased, at most 127 characters.
void lm_path_stem(const char* path, char out[128]);

/// The remembered path in the sidecar called name (working folder, then the
/// executable's folder) when it names a file that opens: 1 with it in out.
int  lm_try_cached_rom_name(const char* name, char* out, size_t out_size);
/// Writes the sidecars into the working, executable and relaunch folders
/// (unless the host turned them off) and tells the host's persist callbacks.
/// The medium (rom.cfg, disc.cfg) goes with them only when with_media is
/// set and a disc profile's disc check accepted it; otherwise its files stay
/// as they are and the host is told the BIOS alone.
void lm_persist_setup_sidecars(LauncherModel* m, bool with_media = true);
/// Remembers a verified cartridge ROM in the profile's cache file.
void lm_persist_cart_rom(const LauncherModel* m);
