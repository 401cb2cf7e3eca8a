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

#include <string>
#include <vector>

#include "core/ps1_exe_parser.h"
#include "disc/cdrom.h"
#include "disc/iso_reader.h"
#include "psx_code_guards.h"
#include "psx_dispatch.h"
#include "psx_memory.h"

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

bool harness_register_disc_text_image(const char* path, char* err, size_t len)
{
    if (g_psx_game_tables->record_count == 0) return true;   // no translation to guard
    PS1::ISOReader reader;
    if (!reader.Open(path)) {
        std::snprintf(err, len, "disc image \"%s\" has no file system the reader knows", path);
        return false;
    }
    const std::string file = reader.BootFileName();
    PS1::ISOFileEntry entry;
    if (file.empty() || !reader.FindFile(file, entry) || entry.directory) {
        std::snprintf(err, len, "disc image \"%s\" names no boot executable the disc holds", path);
        return false;
    }
    // At most the header and the largest RAM: guest memory holds no more.
    if (entry.size > 2048u + PSX_RAM_MAX_BYTES) {
        std::snprintf(err, len, "%s: \"%s\" is larger than any executable", path, file.c_str());
        return false;
    }
    std::vector<uint8_t> bytes(entry.size);
    bytes.resize(static_cast<size_t>(reader.ReadFile(file, bytes.data(), bytes.size())));
    std::string why;
    const auto exe = Vandrosel::PS1ExeParser::parse_buffer(bytes, why);
    if (!exe) {
        std::snprintf(err, len, "%s: %s: %s", path, file.c_str(), why.c_str());
        return false;
    }
    const uint32_t load = exe->header.load_address() & 0x1FFFFFFFu;
    const uint32_t size = static_cast<uint32_t>(exe->payload.size());
    if (load >= g_psx_ram_size || size > g_psx_ram_size - load) {
        std::snprintf(err, len, "%s: %s: its payload (0x%08X, %u bytes) does not fit in RAM", path, file.c_str(),
                      exe->header.load_address(), size);
        return false;
    }
    dirty_ram_register_text_image(load, exe->payload.data(), size);
    psx_game_source_check(bytes.data(), bytes.size(), file.c_str());   // records of another program are withdrawn
    return true;
}
