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

// Registers the executable the mounted image at path boots (its SYSTEM.CNF's
// BOOT line) as the code guards' text image, as the harness does for an EXE
// it loads itself: a variant linked with a translation of that program then
// runs it wherever RAM still holds the program's bytes. Only a variant with
// translated game records registers one. False, with the reason in err, when
// the image names no readable PS-X EXE (nothing is registered).
bool harness_register_disc_text_image(const char* path, char* err, size_t len);
