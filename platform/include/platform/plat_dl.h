/*
** plat_dl.h -- loading shared libraries and looking up their symbols.
**
** Libraries are loaded with every symbol resolved at once (a missing
** dependency fails the open, not a later call) and kept private to the
** handle, so two loaded libraries may define the same names.  Errors are
** written as text into a caller-supplied buffer.
*/
#ifndef PLATFORM_PLAT_DL_H
#define PLATFORM_PLAT_DL_H

#include <cstddef>
#include <cstdint>

typedef struct PlatLibrary PlatLibrary;

/* Loads the library at path (a name without a slash is searched for the
** system's way).  Returns null on failure with the reason in err (when
** err_cap > 0; cut to fit, always NUL-terminated). */
PlatLibrary* plat_dl_open(const char* path, char* err, size_t err_cap);

/* The address of the named symbol, or null with the reason in err. */
void* plat_dl_symbol(PlatLibrary* lib, const char* name, char* err, size_t err_cap);

/* The addresses [*lo, *hi) the library's loadable segments occupy, so an
** address can be told to lie in its code without asking the dynamic linker
** (a fatal signal's handler cannot).  False, outputs untouched, when they
** cannot be found. */
bool plat_dl_extent(PlatLibrary* lib, uint64_t* lo, uint64_t* hi);

/* Unloads the library; addresses taken from it are invalid afterwards.  Null
** is ignored. */
void plat_dl_close(PlatLibrary* lib);

#endif
