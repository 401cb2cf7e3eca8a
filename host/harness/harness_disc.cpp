// harness_disc.cpp - mounts a disc image for psx-harness (see harness_disc.h).
//
// The reader says only whether an image mounted, so the file itself is
// checked first: a missing or unreadable file, or a directory, gets its own
// message with the system's reason; anything else the reader refuses is
// named as an image it cannot mount.
#include "harness_disc.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "disc/cdrom.h"

bool harness_mount_disc(const char* path, char* err, size_t len)
{
    if (path == nullptr || *path == '\0') {
        std::snprintf(err, len, "no disc image named");
        return false;
    }
    struct stat st;
    if (stat(path, &st) != 0) {
        std::snprintf(err, len, "disc image \"%s\" cannot be read: %s", path, std::strerror(errno));
        return false;
    }
    if (!S_ISREG(st.st_mode)) {
        std::snprintf(err, len, "disc image \"%s\" is not a file", path);
        return false;
    }
    FILE* f = std::fopen(path, "rb");
    if (f == nullptr) {
        std::snprintf(err, len, "disc image \"%s\" cannot be read: %s", path, std::strerror(errno));
        return false;
    }
    std::fclose(f);

    cdrom_init(path);
    if (!cdrom_has_disc()) {
        std::snprintf(err, len,
                      "disc image \"%s\" cannot be mounted (not a cue sheet, CHD or disc image the reader "
                      "knows, or a file it refers to is missing or damaged)",
                      path);
        return false;
    }
    return true;
}
