// state_file.cpp - whole-file replacement for the snapshot and save-state
// files (see state_file.h).
#include "state/state_file.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/plat_fs.h"

namespace {
struct StateFill {
    StateFileFill fill;
    void*         user;
};
}  // namespace

static bool call_fill(std::FILE* f, void* user)
{
    const StateFill* sf = static_cast<const StateFill*>(user);
    return sf->fill(f, sf->user) != 0;
}

int state_file_replace(const char* path, StateFileFill fill, void* user, StateFileResult* out)
{
    StateFill sf{fill, user};
    StateFileResult r{STATE_FILE_CREATE, 0, 0};
    PlatReplaceResult pr{PLAT_REPLACE_OK, 0};
    // One temporary per file, "<path>.tmp": whatever an earlier run left there goes first.
    const int ok = path != nullptr && fill != nullptr &&
                   plat_replace_file(path, "%n.tmp", 0666, call_fill, &sf, &pr);
    if (ok) {
        r.step = STATE_FILE_OK;
    } else if (path != nullptr && fill != nullptr) {
        switch (pr.step) {
            case PLAT_REPLACE_WRITE: r.step = STATE_FILE_WRITE; break;
            case PLAT_REPLACE_CLOSE: r.step = STATE_FILE_CLOSE; break;
            case PLAT_REPLACE_MOVE: r.step = STATE_FILE_MOVE; break;
            default: r.step = STATE_FILE_CREATE; break;   // no name, a link loop, a device, no temporary
        }
        r.err_no = pr.err_no;
    }
    if (out != nullptr) *out = r;
    return ok;
}

namespace {
struct StateBytes {
    const void* bytes;
    size_t      n;
    uint64_t    written;
};
}  // namespace

static int fill_bytes(std::FILE* f, void* user)
{
    StateBytes* b = static_cast<StateBytes*>(user);
    b->written = b->n != 0 ? std::fwrite(b->bytes, 1, b->n, f) : 0;
    return b->written == b->n;
}

int state_file_write(const char* path, const void* bytes, size_t n, StateFileResult* out)
{
    if (bytes == nullptr && n != 0) {
        if (out != nullptr) *out = StateFileResult{STATE_FILE_WRITE, EINVAL, 0};
        return 0;
    }
    StateBytes b{bytes, n, 0};
    const int ok = state_file_replace(path, fill_bytes, &b, out);
    if (out != nullptr) out->written = b.written;
    return ok;
}

void state_file_remove(const char* path)
{
    if (path != nullptr && path[0] != '\0') std::remove(path);
}

int state_file_read(const char* path, uint64_t max_bytes, uint8_t** out, size_t* out_len)
{
    if (out != nullptr) *out = nullptr;
    if (out_len != nullptr) *out_len = 0;
    if (out == nullptr || out_len == nullptr) return 0;
    // Only a regular file is opened: a FIFO or a device would block or never end.
    PlatFileInfo info;
    if (!plat_file_info(path, &info) || info.kind != PLAT_FILE_REGULAR) return 0;
    if (info.size == 0 || info.size > max_bytes || info.size > SIZE_MAX) return 0;
    std::FILE* f = std::fopen(path, "rb");
    if (f == nullptr) return 0;
    const size_t n = static_cast<size_t>(info.size);
    uint8_t* buf = static_cast<uint8_t*>(std::malloc(n));
    // One byte more than the size asks whether the file grew since it was measured.
    const bool whole = buf != nullptr && std::fread(buf, 1, n, f) == n && std::fgetc(f) == EOF;
    std::fclose(f);
    if (!whole) {
        std::free(buf);
        return 0;
    }
    *out = buf;
    *out_len = n;
    return 1;
}
