/*
** plat_fs.h -- file-system services the runtime needs beyond the standard
** library: the running executable's path, the process id used in temporary
** names, and the durable atomic replacement of one file by another.
*/
#ifndef PLATFORM_PLAT_FS_H
#define PLATFORM_PLAT_FS_H

#include <cstddef>
#include <cstdint>

/* Writes the absolute path of the running executable, NUL-terminated, into
** buf.  Returns the length in bytes, or 0 when it cannot be read or does not
** fit in cap bytes (buf is then left holding an empty string when cap > 0). */
size_t plat_executable_path(char* buf, size_t cap);

/* The current process id. */
uint32_t plat_process_id(void);

/* Moves the file at src onto dst, replacing dst if it exists, so that a
** reader sees either the old or the new file and never a mix.  The data of
** src is flushed to the device first and the containing directory after the
** move, so the replacement survives a crash.  Returns true on success; on
** failure src is left where it was and dst is untouched. */
bool plat_atomic_replace(const char* src, const char* dst);

#endif
