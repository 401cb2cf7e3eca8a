/*
** plat_lock_posix.h -- what the POSIX files of the platform layer share about
** an advisory lock (plat_fs.h): the descriptor of its open file, which a
** child started with the lock shares (plat_process.h's shared_lock).
*/
#ifndef PLATFORM_PLAT_LOCK_POSIX_H
#define PLATFORM_PLAT_LOCK_POSIX_H

struct PlatLock;

/* The descriptor that holds the lock (close-on-exec); -1 for null. */
int plat_lock_descriptor(const PlatLock* lock);

#endif
