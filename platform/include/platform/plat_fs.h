/*
** plat_fs.h -- file-system services the runtime needs beyond the standard
** library: the running executable's path, the process id used in temporary
** names, the durable atomic replacement of one file by another, and the
** steps every atomic writer shares (where a write lands when the name is a
** symbolic link, its temporaries: their names, exclusive creation with the
** kept permissions, and the removal of those a killed writer left behind).
*/
#ifndef PLATFORM_PLAT_FS_H
#define PLATFORM_PLAT_FS_H

#include <cstddef>
#include <cstdint>
#include <cstdio>

/* Writes the absolute path of the running executable, NUL-terminated, into
** buf.  Returns the length in bytes, or 0 when it cannot be read or does not
** fit in cap bytes (buf is then left holding an empty string when cap > 0). */
size_t plat_executable_path(char* buf, size_t cap);

/* Writes the absolute form of path into buf: the file's real path (links,
** "." and ".." resolved) when it exists, else path against the working
** folder with "." and ".." taken lexically.  Returns the length, or 0 (buf
** empty when cap > 0) for an empty path or a result that does not fit. */
size_t plat_full_path(const char* path, char* buf, size_t cap);

/* The name of the character set the process's locale environment selects
** (LC_ALL, LC_CTYPE, LANG), such as "UTF-8" or "ANSI_X3.4-1968", into buf;
** returns its length, or 0 when it cannot be had or does not fit. */
size_t plat_locale_codeset(char* buf, size_t cap);

/* The current process id. */
uint32_t plat_process_id(void);

/* Moves the file at src onto dst, replacing dst if it exists, so that a
** reader sees either the old or the new file and never a mix.  The data of
** src is flushed to the device first and the containing directory after the
** move, so the replacement survives a crash.  Returns true on success; on
** failure src is left where it was and dst is untouched. */
bool plat_atomic_replace(const char* src, const char* dst);

/* A second name dst for the file at src (a hard link; nothing is replaced).
** False when it cannot be made: no file at src, dst taken, a file system
** without links. */
bool plat_link_file(const char* src, const char* dst);

/* Flushes the folder holding path to the device, so that moves into it
** survive a crash; a failure is not reported (what moved stays moved). */
void plat_sync_folder_of(const char* path);

/* Whether this process may create files in the folder at path (the system's
** own check for this user, so a read-only mount counts for every user).
** False, with the reason ("does not exist", "is not a folder", or the
** system's text) written into why (cap bytes, may be null), when it may not. */
bool plat_folder_writable(const char* path, char* why, size_t cap);

/* Longest path the write helpers below handle, NUL included. */
enum { PLAT_PATH_BYTES = 4096 };

/* What a write of a path replaces. */
enum PlatFileKind {
  PLAT_FILE_NONE = 0,  /* nothing there yet: the write creates it */
  PLAT_FILE_REGULAR,   /* a regular file */
  PLAT_FILE_DIRECTORY, /* a folder */
  PLAT_FILE_OTHER,     /* a FIFO, a device or a socket */
};

struct PlatWriteTarget {
  char path[PLAT_PATH_BYTES]; /* path itself, or the last target of its chain of links */
  PlatFileKind kind;
  uint32_t mode;              /* permission bits (0777 at most) of a regular file; else 0 */
};

/* Follows path through every symbolic link it names (a relative link is
** read against the folder of the link) to the file a write must replace, so
** that the link stays a link and its target receives the data.  Only the
** last component is followed; the folders above it are taken as they are.
** Returns false with a sentence in err for a chain longer than 40 links (a
** loop), a link that cannot be read, or a resulting path longer than
** PLAT_PATH_BYTES; *out is then unspecified. */
bool plat_resolve_write_target(const char* path, PlatWriteTarget* out, char* err, size_t err_cap);

/* Temporary names.  A pattern is the temporary's file name with "%n" for the
** target's file name, "%p" for a process id and "%s" for a sequence number,
** all in decimal ("%n.%p.tmp", "%n.tmp.%p.%s"); the temporary lives in the
** target's folder.  plat_temp_path returns false when the name does not fit
** in cap bytes. */
bool plat_temp_path(const char* target, const char* pattern, uint32_t pid, uint32_t seq, char* out,
                    size_t cap);

/* Removes, from the folder of target, the temporaries of pattern that no
** running writer owns: names that match the pattern (with %p and %s one to
** ten digits each) whose process id no longer runs, or is this process's
** and names no temporary a plat_replace_file of this process is writing
** (on any thread).  Folders are never removed, nor target itself; a
** symbolic link is removed as a link.  Returns the number of entries
** removed; a folder that cannot be read removes nothing. */
int plat_remove_stale_temps(const char* target, const char* pattern);

/* What is at a path, symbolic links followed. */
struct PlatFileInfo {
  PlatFileKind kind; /* PLAT_FILE_NONE when nothing is there */
  uint64_t size;     /* bytes of a regular file; else 0 */
  int64_t mtime_s;   /* last modification, seconds since 1970 (UTC) */
};

/* Fills *out for path; false (and kind PLAT_FILE_NONE) when nothing is
** there or it cannot be inspected. */
bool plat_file_info(const char* path, PlatFileInfo* out);

/* Creates the folder path; its parent must exist.  True when the folder was
** created or a folder is already there; false with the system's reason in
** errno (ENOTDIR when something other than a folder has that name). */
bool plat_make_folder(const char* path);

/* Moves the file src to dst (in the same file system) without ever
** replacing anything at dst: false when something is there or the move
** fails, and src is then left where it was. */
bool plat_move_no_replace(const char* src, const char* dst);

/* Calls fn with the name of every entry of folder but "." and "..", and
** whether it is a folder itself (symbolic links followed); stops early when
** fn returns 0.  Returns the number of entries passed to fn, or -1 when the
** folder cannot be read. */
typedef int (*PlatFolderEntryFn)(const char* name, bool is_folder, void* user);
int plat_list_folder(const char* folder, PlatFolderEntryFn fn, void* user);

/* Opens path for binary reading without ever waiting (a FIFO with no writer
** opens at once, where a plain open waits for one) and hands the file out
** only when it is a regular file.  Null otherwise, with the reason ("is a
** FIFO, not a regular file", "cannot be opened: <system text>") in why. */
std::FILE* plat_open_regular_read(const char* path, char* why, size_t why_cap);

/* Creates path for binary writing, failing when anything exists at that name
** already (a symbolic link included: nothing is ever written through one).
** The file gets exactly the permission bits mode when exact is set, else
** mode narrowed by the process's umask.  Null on failure. */
std::FILE* plat_create_exclusive(const char* path, uint32_t mode, bool exact);

/* The one whole-file replacement every writer of the tree goes through: the
** bytes fill writes land in a temporary beside the file (named by pattern,
** as above) and move over it only when complete, so a reader sees the old
** file or the new one and a failed write leaves the old one as it was.  A
** symbolic link stays a link (its last target is replaced, keeping that
** file's permission bits); a new file gets new_mode narrowed by the umask.
** Temporaries a killed writer left for this file are removed first; a
** pattern without "%p" names one temporary per file, and whatever an
** earlier run left at that name (not a folder with contents) is removed.
** With "%s" in the pattern a name another writer holds is skipped, up to 32
** tries, so writers in several programs and on several threads replace one
** file at once and the last complete write wins; without it, a call finding
** the one name held by another call of this process fails (CREATE, EEXIST)
** and never takes that temporary.  Returns true on success; else false with
** the failing step and errno in *out (may be null), the temporary removed
** and the file untouched. */
enum PlatReplaceStep {
  PLAT_REPLACE_OK = 0,
  PLAT_REPLACE_NO_NAME,     /* the destination names no file (empty, or ends in '/') */
  PLAT_REPLACE_LINK,        /* its chain of symbolic links could not be followed */
  PLAT_REPLACE_NOT_REGULAR, /* it is a FIFO, a device or a socket */
  PLAT_REPLACE_CREATE,      /* no temporary could be created beside it */
  PLAT_REPLACE_WRITE,       /* fill reported a failure */
  PLAT_REPLACE_CLOSE,       /* flushing or closing the temporary failed */
  PLAT_REPLACE_MOVE,        /* the temporary could not replace the destination */
};
struct PlatReplaceResult {
  PlatReplaceStep step;
  int err_no; /* errno at the failing step; 0 when none was set */
};
typedef bool (*PlatFillFn)(std::FILE* f, void* user);
bool plat_replace_file(const char* dest, const char* pattern, uint32_t new_mode, PlatFillFn fill, void* user,
                       PlatReplaceResult* out);
/* The failed step of r and the system's reason as one phrase into buf
** ("cannot create its temporary file: Permission denied"). */
void plat_replace_describe(const PlatReplaceResult* r, char* buf, size_t cap);

/* plat_replace_file for a writer that moves several files in together.
** With sync_folder clear the folder is not flushed after the move (the
** writer calls plat_sync_folder_of once for all its files).  before_move,
** when set, runs once the temporary is on the device and just before it
** moves: false removes the temporary and leaves the file untouched
** (PLAT_REPLACE_MOVE, ECANCELED).  It may be called from any thread. */
struct PlatReplaceOptions {
  bool sync_folder;
  bool (*before_move)(void* user);
  void* before_move_user;
};
bool plat_replace_file_with(const char* dest, const char* pattern, uint32_t new_mode, PlatFillFn fill, void* user,
                            const PlatReplaceOptions* opt, PlatReplaceResult* out);

/* Advisory locks between programs.  plat_lock_take holds an exclusive lock
** named by path (a small file, created when missing and left in place)
** until plat_lock_release, never waiting for it: PLAT_LOCK_HELD_ELSEWHERE
** when another program (or another lock of this one) holds it,
** PLAT_LOCK_UNAVAILABLE when the lock file cannot be opened (a read-only
** folder, a symbolic link in its place); *out is set only when taken.  A
** program that ends, however it ends, lets its locks go. */
struct PlatLock; /* opaque */
enum PlatLockResult {
  PLAT_LOCK_TAKEN = 0,
  PLAT_LOCK_HELD_ELSEWHERE,
  PLAT_LOCK_UNAVAILABLE,
};
PlatLockResult plat_lock_take(const char* path, PlatLock** out);
void plat_lock_release(PlatLock* lock); /* null is fine */

/* Marks that a program is in the middle of a step that may crash it (the
** dynamic loader mapping a library): a small file at path, there only while
** the mark is held, and held through an advisory lock, so a mark whose
** program ended without releasing it (it crashed, or was killed) is told
** from one a running program holds.  plat_mark_take makes the mark
** (PLAT_MARK_TAKEN, *out set); finds one a program that ended left
** (PLAT_MARK_LEFT: that mark is removed and nothing is taken, so the caller
** can deal with what the step left and take the mark again); finds one
** another program (or another mark of this one) holds now
** (PLAT_MARK_HELD_ELSEWHERE); or cannot make one there (PLAT_MARK_UNAVAILABLE:
** a read-only folder, a full file system, something not a regular file at
** path).  A mark already at a path where none can be made is still told:
** a left one gives PLAT_MARK_LEFT (removed when the folder allows), a held
** one PLAT_MARK_HELD_ELSEWHERE.  The file
** appears already locked (it is made under a temporary name and moved into
** place), so no taker ever sees a mark that is not held yet.
** plat_mark_release removes the file, then lets the lock go. */
struct PlatMark; /* opaque */
enum PlatMarkResult {
  PLAT_MARK_TAKEN = 0,
  PLAT_MARK_LEFT,
  PLAT_MARK_HELD_ELSEWHERE,
  PLAT_MARK_UNAVAILABLE,
};
PlatMarkResult plat_mark_take(const char* path, PlatMark** out);
void plat_mark_release(PlatMark* mark); /* null is fine */
/* Signal-safe: removes the mark's file and nothing else, for a program
** about to die that must not leave that mark (its lock and the record go
** with the process; the mark is not to be used again).  Null is fine. */
void plat_mark_drop(PlatMark* mark);
/* Signal-safe: leaves a mark at path as a program that ended in its step
** does (a file nobody holds), unless something is there already, so the
** next plat_mark_take finds it left.  False when there is none at path
** afterwards (the folder takes no file). */
bool plat_mark_leave(const char* path);

/* The temporary pattern of writers with no convention of their own. */
#define PLAT_TEMP_PATTERN "%n.%p.tmp"

/* plat_replace_file with n bytes (PLAT_TEMP_PATTERN, new files 0666). */
bool plat_replace_file_bytes(const char* dest, const void* bytes, size_t n, PlatReplaceResult* out);

/* Writes len bytes as the whole new content of rel_path, a path relative to
** the working directory of one or two components ("name" or "dir/name"; the
** folder is created when missing).  Neither the folder nor the file may be
** a symbolic link: both are opened without following one.  The bytes go to
** a temporary file beside the target that is renamed onto it, so a reader
** sees the old file or the new one.  False with a sentence in err (when
** err_cap > 0) on any failure; no temporary is left behind.  A symbolic
** link where the folder must be is said as such and leaves errno ELOOP. */
bool plat_write_under_cwd(const char* rel_path, const void* data, size_t len, char* err, size_t err_cap);

/* Creates the folder name (one component relative to the working
** directory, not "." or "..") when missing, and checks that it is a folder
** and no symbolic link: the folder plat_write_under_cwd then writes
** "name/file" into.  False with a sentence in err (when err_cap > 0); errno
** ELOOP when a symbolic link stands there. */
bool plat_folder_under_cwd(const char* name, char* err, size_t err_cap);

/* A folder under the working directory held open from the moment it was
** checked, so that a file written into it later lands in that folder even
** when its name has since been swapped for a link (or the working directory
** changed).  plat_folder_open_under_cwd opens name (one component, made when
** missing, or "." for the working directory itself) without following a
** link: null with a sentence in err, errno ELOOP when a symbolic link stands
** there.  plat_folder_write writes len bytes as the whole new content of
** name (one component) in it, as plat_write_under_cwd writes: a temporary
** created in the folder and renamed onto the name (a link at the name is
** replaced, never followed); false with a sentence in err.  Any thread; one
** folder is not written from two threads at once. */
struct PlatFolder; /* opaque */
PlatFolder* plat_folder_open_under_cwd(const char* name, char* err, size_t err_cap);
bool plat_folder_write(PlatFolder* folder, const char* name, const void* data, size_t len, char* err,
                       size_t err_cap);
void plat_folder_close(PlatFolder* folder); /* null is fine */

#endif
