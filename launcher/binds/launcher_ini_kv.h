// launcher_ini_kv.h - setting one "key = value" line in a section of an INI
// text file while every other line stays as it was.
//
// The one routine through which the launcher edits files of a console's
// game runner key by key (config.ini, the NES keybinds.ini). Launcher thread only.
#pragma once

/// Sets key in section of the file at path (a null value writes an empty
/// one): replaces the key's line, or a commented-out one, else adds it at
/// the end of the section, else adds the section. A file that exists but
/// cannot be read is left alone; a failed write keeps the old file.
void launcher_ini_kv_write(const char* path, const char* section, const char* key, const char* value);
