// harness_disc.h - mounting a disc image in the harness's CD-ROM drive.
//
// psx-harness --disc FILE puts an image in the drive before the console
// starts, the way the runtime's start-up does: the drive is reset with the
// image's path (cdrom_init), so the BIOS finds the disc at boot. Any image
// the disc reader mounts works: a cue sheet with its bin files, a CHD, or a
// raw or cooked image on its own.
#pragma once

#include <cstddef>

// Resets the drive with the image at path mounted. False, with a message in
// err (at most len bytes, naming the file), when the file cannot be read (the
// drive is left as it was) or the reader cannot mount it (the drive is left
// empty).
bool harness_mount_disc(const char* path, char* err, size_t len);
